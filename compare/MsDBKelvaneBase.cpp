/*
 * Supplies the SQL Server side of comparing and scripting: permissions, module texts, file groups,
 * items with special scripts, and dependency edges. A compare item lets its base class write the
 * script, with file groups blanked when the options ask for it, and then adds a permissions script
 * worked out from both sides' entry lists. Dependency rows are resolved from names to model
 * objects through a cache, completed with edges found from column and parameter types, and only
 * then added to the caller's list. Loading both sides uses one thread and one model per side. The
 * text memo is kept per thread and holds answers only while a TMsTextPairMemo exists.
 */
#include "compare/MsDBKelvaneBase.h"

#include "compare/MsDBKelvaneOptions.h"
#include "metadata/uTokenizer.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLDependencyList.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <QRegularExpression>
#include <functional>
#include <thread>
#include <vector>

// ---- permissions ------------------------------------------------------------------

IMSItemWithGrants *GetItemGrants(TMetaObject *object)
{
    // The cast also gives null for a null object, so callers can pass a missing side straight in
    // and test only the result.
    if (auto *owner = dynamic_cast<IMSHasGrants *>(object))
        return owner->GetItemWithGrants();
    return nullptr;
}

static QString GrantStateWord(TMSGrantState state)
{
    switch (state) {
    case msgsRevoked:
        return QStringLiteral("REVOKE");
    case msgsDenied:
        return QStringLiteral("DENY");
    // Every state other than revoked and denied reads as GRANT.
    default:
        return QStringLiteral("GRANT");
    }
}

void GetGrantsText(IMSItemWithGrants *grants, QString &text)
{
    text.clear();
    if (!grants)
        return;
    QStringList parts;
    for (int i = 0; i < grants->Count(); ++i) {
        const TMSPermissionRect e = grants->GetItem(i);
        // The three values are filled in by one arg call, so a percent sign followed by a digit
        // inside a grantee's name is not taken for a placeholder. An entry reads like "DENY SELECT
        // (bob)"; its column is not shown.
        parts << QStringLiteral("%1 %2 (%3)").arg(GrantStateWord(e.State), PermissionText(e.Permission), e.Grantee);
    }
    text = parts.join(QStringLiteral(", "));
}

// An entry is identified by permission, column and grantee. The state is left out on purpose:
// callers look up the counterpart first and then compare the states, which tells a changed entry
// from a missing one. Returns the index, or -1 when there is no match or no list.
int FindGrantEntry(IMSItemWithGrants *grants, const TMSPermissionRect &entry)
{
    if (!grants)
        return -1;
    for (int i = 0; i < grants->Count(); ++i) {
        const TMSPermissionRect e = grants->GetItem(i);
        if (e.Permission == entry.Permission && e.ColumnId == entry.ColumnId && e.Grantee == entry.Grantee)
            return i;
    }
    return -1;
}

// Order does not matter: with equal counts, it is enough that each entry of the first list has a
// counterpart of the same state in the second. This relies on a list holding an entry only once.
// Two empty lists are equal, but a missing list equals nothing, not even another missing one.
bool GrantsEqual(IMSItemWithGrants *grants1, IMSItemWithGrants *grants2)
{
    if (!grants1 || !grants2 || grants1->Count() != grants2->Count())
        return false;
    for (int i = 0; i < grants1->Count(); ++i) {
        const TMSPermissionRect e = grants1->GetItem(i);
        const int j = FindGrantEntry(grants2, e);
        if (j < 0 || grants2->GetItem(j).State != e.State)
            return false;
    }
    return true;
}

// Turns a column id into the column part of a permission statement. A negative id means the whole
// object and gives an empty text with named left true; an id without a name also gives an empty
// text, but sets named to false. The caller must check named to tell the two apart.
void GetGrantColumnText(IMSItemWithGrants *grants, qint32 columnId, QString &text, bool *named)
{
    text.clear();
    if (named)
        *named = true;
    if (!grants || columnId < 0)
        return;
    // Tables and views both name their columns by column id; an entry on a
    // column that cannot be named must not widen to the whole object.
    QString name;
    if (auto *holder = dynamic_cast<TMSItemWithGrants *>(grants))
        name = holder->GetColumnName(columnId);
    if (name.isEmpty()) {
        if (named)
            *named = false;
        return;
    }
    // The comma and space after the quoted name belong to the result; GetGrantsScript hands it on
    // to GetStatement as it is.
    text = QuoteName(name) + QStringLiteral(", ");
}

// ---- module texts ------------------------------------------------------------------

static QString NormalizeModuleText(const QString &source, bool bodyOnly)
{
    QString text = source;
    // All line ends become CR LF in three steps whose order matters. Pairs are first reduced to LF
    // and lone CRs follow; expanding LF straight away would turn an existing CR LF into CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));

    TMSSQLTokenizer tokenizer;
    // Comments come through as tokens, so a changed comment makes the texts differ. With CR and LF
    // counted as blanks, a different line layout between tokens does not.
    tokenizer.SkipComments = false;
    tokenizer.BlankChars.Add(13);
    tokenizer.BlankChars.Add(10);
    QStringList pieces;
    // With bodyOnly, everything before the first keyword AS is dropped and the AS itself is kept.
    // A text without one gives an empty result.
    bool started = !bodyOnly;
    for (const TToken *token = &tokenizer.FirstToken(text); !token->Has(tknEnd); token = &tokenizer.NextToken()) {
        if (!started) {
            // The word must be a plain keyword: a quoted name or a string that reads "as" does not
            // start the body.
            if (token->Has(tknKeyword) && !token->Has(tknIdentifier) && !token->Has(tknString) &&
                token->Text.compare(QLatin1String("as"), Qt::CaseInsensitive) == 0)
                started = true;
            else
                continue;
        }
        if (token->Has(tknBlank))
            continue;
        QString piece = token->Text.trimmed();
        if (piece.isEmpty())
            continue;
        // Only keywords are put in upper case; names keep their spelling. So "select  Id" and
        // "SELECT Id" both become "SELECT Id", while "select id" stays different.
        if (token->Has(tknKeyword))
            piece = piece.toUpper();
        pieces << piece;
    }
    return pieces.join(QLatin1Char(' '));
}

// Compares what is left after layout and keyword case are evened out. With bodyOnly, two modules
// whose headers differ are equal when their texts match from AS onwards.
bool ModuleTextEquals(const QString &text1, const QString &text2, bool bodyOnly)
{
    const QString a = NormalizeModuleText(text1, bodyOnly).trimmed();
    const QString b = NormalizeModuleText(text2, bodyOnly).trimmed();
    // The user locale's case-sensitive comparison.
    return QString::localeAwareCompare(a, b) == 0;
}

// ---- file groups -------------------------------------------------------------------

TFileGroupBlanker::TFileGroupBlanker(TMetaObject *object)
{
    {
        // An index is blanked alone, a table together with its indexes, and a queue alone. For
        // other objects nothing is changed and the restore list stays empty.
        if (auto *index = dynamic_cast<TMSIndex *>(object)) {
            BlankIndex(index);
        } else if (auto *table = dynamic_cast<TMSTable *>(object)) {
            // The capture reads the current file group while the entry is being made, so this has
            // to come before the line that clears it.
            m_restore.push_back([table, value = table->GetFileGroup()] { table->SetFileGroup(value); });
            table->SetFileGroup(QString());
            if (TMSIndices *indices = table->GetIndices()) {
                for (int i = 0; i < indices->Count(); ++i)
                    BlankIndex(indices->GetItems(i));
            }
        } else if (auto *queue = dynamic_cast<TMSQueue *>(object)) {
            BlankItem(queue, [queue] { return queue->GetFileGroup(); },
                      [queue](const QString &value) { queue->SetFileGroup(value); });
        }
    }
}

// Puts the values back in the reverse order of blanking. The entries hold plain pointers to the
// objects, so these must outlive the blanker.
TFileGroupBlanker::~TFileGroupBlanker()
{
    for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it)
        (*it)();
}

void TFileGroupBlanker::BlankIndex(TMSIndex *index)
{
    BlankItem(index, [index] { return index->GetFileGroup(); },
              [index](const QString &value) { index->SetFileGroup(value); });
}

void TFileGroupBlanker::BlankItem(TMSBaseItem *item, const std::function<QString()> &get,
                                  const std::function<void(const QString &)> &set)
{
    const QString value = get();
    // An item without a file group has nothing to hide, so it gets no restore entry.
    if (value.isEmpty())
        return;
    // The change flags and the length of the modification list are noted before the setter runs,
    // so that whatever the setter records can be taken back. Otherwise a mere comparison would
    // leave the item looking edited.
    const quint16 changes = item->GetChanges();
    const int modifications = item->ModifyList().Count();
    set(QString());
    UndoRecords(item, changes, modifications);
    m_restore.push_back([item, set, value, changes] {
        // The length is counted again at restore time, so entries added while the item was blanked
        // survive and only those of this last set call are removed. The flags go back to what they
        // were before the blanking.
        const int count = item->ModifyList().Count();
        set(value);
        UndoRecords(item, changes, count);
    });
}

// Cuts the list back from its end, leaving older entries in place. If it held 2 entries and the
// setter added a third, the one at index 2 is deleted and the loop stops.
void TFileGroupBlanker::UndoRecords(TMSBaseItem *item, quint16 changes, int modifications)
{
    item->SetChanges(changes);
    while (item->ModifyList().Count() > modifications)
        item->ModifyList().Delete(item->ModifyList().Count() - 1);
}

std::unique_ptr<TFileGroupBlanker> BlankFileGroups(TMetaObject *object)
{
    // The file groups stay blank for as long as the caller keeps the returned pointer; letting it
    // go restores them.
    return std::make_unique<TFileGroupBlanker>(object);
}

// ---- TMsCompareItem ------------------------------------------------------------------

bool TMsCompareItem::IgnoreFileGroup() const
{
    // Missing options, or options of another engine's class, mean that file groups are not
    // ignored.
    auto *options = dynamic_cast<TnewMsCompareOptions *>(GetRootOptions());
    return options && options->GetIgnoreFileGroup();
}

// An item outside a collection, or in one without type options, has no permissions compared and so
// gets no permissions script.
bool TMsCompareItem::GrantsCompared() const
{
    TkvlCompareItemsCollection *collection = GetItemsCollection();
    TkvlCompareOptionsCollection *options = collection ? collection->GetTypeOptions() : nullptr;
    return options && options->IsPropertyCompared(msGrantsPropertyId);
}

void TMsCompareItem::AddGrantsScript(TMetaObject *object, int direction)
{
    if (!GrantsCompared())
        return;
    QString text;
    GetGrantsScript(object, direction, text);
    // The permissions go in as a change script of their own, at stage 2 with order 0, separate
    // from the script of the object's definition.
    GetScripts(direction).AddScript(text, skChange, 2, 0);
}

// Collects the notes found in the direction's scripts into LeftOutNotes. The check for a note
// already listed keeps each one single, also when several scripts carry it or this runs again.
void TMsCompareItem::AfterClassify(int direction)
{
    TkvlItemScriptList &scripts = GetScripts(direction);
    for (int i = 0; i < scripts.Count(); ++i)
        for (const QString &note : MSStatementNote::NotesInScript(scripts.GetItems(i)->Text))
            if (!scripts.LeftOutNotes.contains(note))
                scripts.LeftOutNotes << note;
}

// The base class writes the change script while the object's file groups read as empty. The inner
// block ends the blanking before the permissions are scripted.
void TMsCompareItem::AddChangeScript(TMetaObject *object, int direction)
{
    {
        std::unique_ptr<TFileGroupBlanker> blanker;
        if (IgnoreFileGroup())
            blanker = std::make_unique<TFileGroupBlanker>(object);
        TkvlCompareItem::AddChangeScript(object, direction);
    }
    AddGrantsScript(object, direction);
}

void TMsCompareItem::AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                                     const QString &schema, bool recreate)
{
    {
        // The source object is blanked only while its create scripts are
        // made: the grid, the reports and later comparisons keep its values.
        std::unique_ptr<TFileGroupBlanker> blanker;
        if (IgnoreFileGroup())
            blanker = std::make_unique<TFileGroupBlanker>(object);
        TkvlCompareItem::AddCopyToTarget(targetCollection, object, direction, schema, recreate);
    }
    // When the direction's target has no such object, there is no list to compare with, and every
    // entry of the source is scripted.
    AddGrantsScript(object, direction);
}

// One system object on either side is enough to make the pair a system pair; a missing side is
// passed over.
bool TMsCompareItem::IsSystemPair() const
{
    for (int side = 0; side < 2; ++side) {
        if (TMetaObject *object = GetObjects(side); object && object->AsMetaItem() && object->IsSystemObject())
            return true;
    }
    return false;
}

std::unique_ptr<TkvlCompareCollectionsList> TMsCompareItem::CreateCollectionsList()
{
    return std::make_unique<TkvlMsCompareCollectionsList>(this);
}

// The base class handles every property first; for permissions its text is then thrown away and
// worked out here. Display lists the entries of object1 alone. Compare answers "T" for equal lists
// and an empty text otherwise, also when a side has no list.
void TMsCompareItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                     QString &text)
{
    TkvlCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    if (propertyId != msGrantsPropertyId)
        return;
    text.clear();
    IMSItemWithGrants *g1 = GetItemGrants(object1);
    IMSItemWithGrants *g2 = GetItemGrants(object2);
    // Both lists are brought up to date before they are read, as the entries may not have been
    // loaded yet.
    if (g1)
        g1->RefreshIfNeed();
    if (g2)
        g2->RefreshIfNeed();
    switch (mode) {
    case cpmDisplay:
        GetGrantsText(g1, text);
        break;
    case cpmCompare:
        if (g1 && g2 && GrantsEqual(g1, g2))
            text = QStringLiteral("T");
        break;
    default:
        break; // permissions are never copied: the Grants script carries the difference
    }
}

// Whether the direction's script drops the principal: its permissions go
// with it, and a REVOKE after the drop would name a principal that no
// longer exists. The principals may not be classified yet, but they are
// paired: a principal of the direction's target alone is dropped unless it
// is left out or drops are not scripted.
static bool PrincipalDroppedBy(const TkvlCompareItem &item, const QString &grantee, int direction)
{
    const TkvlDatabaseItem *root = item.GetRoot();
    if (!root || !root->Collections)
        return false;
    for (int i = 0; i < root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *principals = root->Collections->GetItems(i);
        // Principals of a type that is switched off are not scripted, so none of them counts as
        // dropped.
        if (principals->ObjectType != otUserList || !principals->IsTypeEnabled())
            continue;
        TkvlCompareOptionsCollection *typeOptions = principals->GetTypeOptions();
        if (!typeOptions || !typeOptions->GetScriptFlag(sfDrop))
            continue;
        for (int j = 0; j < principals->Count(); ++j) {
            TkvlCompareItem *principal = principals->GetItems(j);
            // Index 0 is the direction's source and 1 its target. A principal with a source object
            // stays, and an excluded one is left alone, so in both cases its permissions still
            // need their REVOKE.
            if (principal->GetDirectionObject(0, direction) || principals->IsItemExcluded(principal))
                continue;
            auto *user = dynamic_cast<TMetaItem *>(principal->GetDirectionObject(1, direction));
            if (user && user->GetName() == grantee)
                return true;
        }
    }
    return false;
}

// Works out the statements that bring the target's permissions in line with the source's, in two
// passes. Say the source has GRANT SELECT for bob, and the target has DENY SELECT for bob and
// GRANT INSERT for eve. The first pass writes the GRANT SELECT for bob, as the states differ; the
// second writes a REVOKE INSERT for eve, unless the script drops eve.
void TMsCompareItem::GetGrantsScript(TMetaObject *object, int direction, QString &text)
{
    Q_UNUSED(object);
    text.clear();
    IMSItemWithGrants *from = GetItemGrants(GetDirectionObject(0, direction));
    IMSItemWithGrants *to = GetItemGrants(GetDirectionObject(1, direction));
    if (from)
        from->RefreshIfNeed();
    if (to)
        to->RefreshIfNeed();
    // Without a permission list on the source side nothing is written, not even a REVOKE.
    if (!from)
        return;

    // The holder must be the list the entry came from, because a column id can be turned into a
    // name only by its own object.
    auto statement = [&text](IMSItemWithGrants *holder, TMSGrantState state, const TMSPermissionRect &e) {
        QString columns;
        bool named = true;
        GetGrantColumnText(holder, e.ColumnId, columns, &named);
        if (!named) {
            // Without its column the statement would apply to the whole object.
            text += QStringLiteral(
                        "-- Note: %1 %2 to %3 on column id %4 not scripted: the column cannot be named\r\n")
                        .arg(GrantStateWord(state), PermissionText(e.Permission), QuoteNameForNote(e.Grantee),
                             QString::number(e.ColumnId));
            return;
        }
        text += holder->GetStatement(state, e.Grantee, TMSPermissions{e.Permission}, columns);
    };

    for (int i = 0; i < from->Count(); ++i) {
        const TMSPermissionRect e = from->GetItem(i);
        if (to) {
            const int j = FindGrantEntry(to, e);
            // An entry the target holds in the same state needs no statement.
            if (j >= 0 && to->GetItem(j).State == e.State)
                continue;
        }
        statement(from, e.State, e);
    }
    if (!to)
        return;
    for (int i = 0; i < to->Count(); ++i) {
        const TMSPermissionRect e = to->GetItem(i);
        // The lookup ignores the state: an entry that exists on both sides with different states
        // was already settled by the first pass and must not be revoked here.
        if (FindGrantEntry(from, e) < 0 && !PrincipalDroppedBy(*this, e.Grantee, direction))
            statement(to, msgsRevoked, e);
    }
}

// ---- TMsSchemaItem / TMSSecurityItem --------------------------------------------------

void TMsSchemaItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    // When one schema is compared with another, the schemas themselves are only the frame of the
    // comparison, so they are neither dropped here nor created in AddApplyScript. Missing options
    // count as an ordinary comparison.
    TkvlCompareOptions *options = GetRootOptions();
    if (options && options->Schema2Schema())
        return;
    TMsCompareItem::AddDropScript(object, direction, recreate);
}

void TMsSchemaItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    TkvlCompareOptions *options = GetRootOptions();
    if (options && options->Schema2Schema())
        return;
    TMsCompareItem::AddApplyScript(object, direction, recreate);
}

void TMSSecurityItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    QString text;
    if (object) {
        // A re-created key or certificate cannot be created while the old
        // one exists: the create is left commented with the drop, and this
        // one note stands for both.
        text = recreate
                   ? QStringLiteral("-- Note: this object is re-created, and the server refuses to create "
                                    "it while it exists: its drop and its create are left commented. Its "
                                    "definition is incomplete due security reason: correct it, then "
                                    "uncomment the code if you sure.\r\n")
                   : QStringLiteral("-- Note: drop of this object may cause of problems. Uncomment the "
                                    "code if you sure.\r\n");
        // The drop uses the name from before a rename, the one the server still knows, and all its
        // lines are commented out.
        text += CommentOutLines(object->GetDropScript(object->GetNameBeforeRename()));
    }
    const int stage = GetScriptStage();
    // Drops mirror the creates: what is created at stage 0 is dropped at stage 2 and the other way
    // round, and any other stage becomes 1.
    const quint8 dropStage = stage == 0 ? 2 : stage == 2 ? 0 : 1;
    GetScripts(direction).AddScript(text, ScriptKind(skDrop, recreate), dropStage, GetDropOrder());
}

// For a re-created object the create is commented out and carries no note, because the note
// written by AddDropScript covers both. Otherwise the create stays active below its own note.
void TMSSecurityItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    const QString create = object ? object->GetModificationSQL() : QString();
    const QString text =
        recreate ? CommentOutLines(create)
                 : QStringLiteral("-- Note: definition of this object is incomplete due security reason. "
                                  "You must correct it manually.\r\n") +
                       create;
    GetScripts(direction).AddScript(text, ScriptKind(skCreate, recreate), quint8(GetScriptStage()),
                                    GetCreateOrder());
}

// ---- collections ------------------------------------------------------------------------

std::unique_ptr<TkvlCompareItemsCollection>
TMsCompareItemsCollection::NewInstance(const TCollectionItemClass &itemClass, TkvlCompareItem *owner) const
{
    // A collection made from this one is again of the SQL Server class, so it keeps the schema
    // test below.
    return std::make_unique<TMsCompareItemsCollection>(itemClass, owner);
}

bool TMsCompareItemsCollection::IsSchemaObject(TMetaObject *object)
{
    return dynamic_cast<TMSSchema *>(object) != nullptr;
}

TkvlCompareItemsCollection *TkvlMsCompareCollectionsList::AddCollection(
    const TCollectionItemClass &itemClass, TkvlObjectType objectType, TMetaCollection *source,
    TMetaCollection *target, const TkvlCompareItemsCollectionClass &collectionClass)
{
    // A class named by the caller wins; without one the collection becomes a
    // TMsCompareItemsCollection rather than the base class's default.
    if (collectionClass)
        return TkvlCompareCollectionsList::AddCollection(itemClass, objectType, source, target, collectionClass);
    return TkvlCompareCollectionsList::AddCollection(
        itemClass, objectType, source, target, [](const TCollectionItemClass &cls, TkvlCompareItem *owner) {
            return std::unique_ptr<TkvlCompareItemsCollection>(std::make_unique<TMsCompareItemsCollection>(cls, owner));
        });
}

// ---- dependencies -------------------------------------------------------------------------

TkvlObjectType MapKind(TMSObjectKind kind)
{
    // A kind without a compared type gives otUnknown, for which TMsDependencyResolver finds no
    // options and so makes no edge.
    switch (kind) {
    case msokTable: return otTableList;
    case msokView: return otViewList;
    case msokProcedure: return otProcedureList;
    case msokUDF: return otUDFList;
    case msokDomain: return otUDTList;
    case msokDefault: return otDefaultList;
    case msokRule: return otRuleList;
    case msokUser: return otUserList;
    case msokSchema: return otSchemaList;
    case msokAssembly: return otAssemblyList;
    case msokTrigger: return otTriggerList;
    case msokIndex: return otIndexList;
    case msokXMLSchemaColl: return otXMLSchemaCollList;
    case msokPartitionFunc: return otPartitionFuncList;
    case msokPartitionScheme: return otPartitionSchemaList;
    case msokSynonym: return otSynonymList;
    case msokDDLTrigger: return otDDLTriggerList;
    case msokAggregate: return otAggregateList;
    case msokDatabase: return otDatabase;
    // Roles live in the users' collection and options.
    case msokRole: return otUserList;
    case msokFullTextCatalog: return otFullTextCatalogList;
    case msokSymmetricKey: return otSymmetricKeyList;
    case msokAsymmetricKey: return otAsymmetricKeyList;
    case msokCertificate: return otCertificateList;
    case msokMessageType: return otMessageTypeList;
    case msokContract: return otContractList;
    case msokQueue: return otQueueList;
    case msokService: return otServiceList;
    case msokRoute: return otRouteList;
    case msokRemoteServiceBinding: return otRemoteServiceBindingList;
    case msokSequence: return otSequenceList;
    default: return otUnknown;
    }
}

// The leading colons pick the free function; without them the name would find this class's own
// LoadDependencies, which takes other arguments.
void TMsDepsCalculator::ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list)
{
    ::LoadDependencies(database, list, false, /*excludeServerLevel=*/true);
}

namespace
{

// Finds the objects that a side's dependency rows name, in that side's
// model: what a type code stands for is worked out once per code, and each
// name as spelt in the rows is looked up once.
class TMsDependencyResolver
{
public:
    TMsDependencyResolver(TMSDatabase &database, TkvlCompareOptions *options)
        : m_database(database), m_options(options)
    {
    }

    // The object, with the compared type it counts as; null for a code of
    // no compared kind or a name the model does not hold.
    TMetaObject *Resolve(const QString &typeCode, const QString &name, const QString &schema,
                         TkvlObjectType &type)
    {
        // The reference points into m_kinds, which may move when a new code is added, so it must
        // not be kept beyond the next KindOf call.
        const TKind &kind = KindOf(typeCode);
        type = kind.Type;
        if (!kind.Collection)
            return nullptr;
        TNameKey key{kind.Collection, name, schema};
        if (const auto found = m_objects.constFind(key); found != m_objects.cend())
            return *found;
        // A name that is not found is stored as null too, so repeated rows naming it do not search
        // the collection again.
        auto *object = dynamic_cast<TMetaObject *>(kind.Collection->FindItem(name, schema, -1));
        m_objects.insert(std::move(key), object);
        return object;
    }

private:
    struct TKind {
        QString Code;
        TkvlObjectType Type = otUnknown;
        // Null when the rows of the code give no edge.
        TMetaItemsCollection *Collection = nullptr;
    };
    // The collection is part of the key because objects of different kinds may carry the same name
    // and schema. Names are compared exactly as spelt, so two spellings of one object take two
    // entries that lead to the same object.
    struct TNameKey {
        const TMetaItemsCollection *Collection;
        QString Name;
        QString Schema;
        bool operator==(const TNameKey &other) const
        {
            return Collection == other.Collection && Name == other.Name && Schema == other.Schema;
        }
        // Hashes the same three fields that the equality compares; a field added to one must be
        // added to the other.
        friend size_t qHash(const TNameKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, quintptr(key.Collection), key.Name, key.Schema);
        }
    };

    const TKind &KindOf(const QString &typeCode)
    {
        // A list holds a handful of codes, mostly one after the other.
        if (m_last < m_kinds.size() && m_kinds[m_last].Code == typeCode)
            return m_kinds[m_last];
        for (size_t i = 0; i < m_kinds.size(); ++i) {
            if (m_kinds[i].Code == typeCode) {
                m_last = i;
                return m_kinds[i];
            }
        }
        TKind kind;
        kind.Code = typeCode;
        const TMSObjectKind objectKind = ObjectTypeToKind(typeCode);
        // Rows about the database itself keep a null collection and therefore give no edge.
        if (objectKind != msokDatabase) {
            kind.Type = MapKind(objectKind);
            TkvlCompareOptionsCollection *typeOptions =
                m_options && kind.Type != otUnknown ? m_options->GetOptionsByType(kind.Type) : nullptr;
            // A type that is switched off in the options keeps a null collection, so its rows are
            // skipped without any lookup.
            if (typeOptions && typeOptions->IsEnabled())
                kind.Collection = dynamic_cast<TMetaItemsCollection *>(m_database.GetCollectionOfKind(objectKind));
        }
        m_kinds.push_back(std::move(kind));
        m_last = m_kinds.size() - 1;
        return m_kinds.back();
    }

    TMSDatabase &m_database;
    TkvlCompareOptions *m_options;
    std::vector<TKind> m_kinds;
    // An index rather than a pointer, because it stays valid when m_kinds grows.
    size_t m_last = 0;
    // Plain pointers into the model, which owns the objects; the resolver lives only for one list.
    QHash<TNameKey, TMetaObject *> m_objects;
};

void AppendResolvedEdges(TkvlDepsCalculatorItems &edges, const std::vector<TkvlDepsCalculatorItem> &resolved)
{
    // The arguments are picked by name because AddDependency takes them in another order than the
    // structure holds them.
    for (const TkvlDepsCalculatorItem &edge : resolved)
        edges.AddDependency(edge.Dependent, edge.DependentType, edge.DependsOnType, edge.DependsOn);
}

} // namespace

// Loads one side on the calling thread. The edges are gathered in a local list first, so an error
// while reading or resolving leaves the caller's list untouched. A side without a SQL Server
// database adds nothing.
void TMsDepsCalculator::LoadDependencies(TkvlDepsCalculatorItems &edges, int side)
{
    TkvlDatabaseItem *root = Root();
    auto *database = dynamic_cast<TMSDatabase *>(root ? root->GetObjects(side) : nullptr);
    if (!database)
        return;
    TMSDepInfoList list;
    ++LoadCount;
    ReadDependencyList(*database, list);
    std::vector<TkvlDepsCalculatorItem> resolved;
    ResolveListEdges(*database, list, resolved);
    AppendResolvedEdges(edges, resolved);
}

void TMsDepsCalculator::LoadBothDependencies(TkvlDepsCalculatorItems &sourceEdges,
                                             TkvlDepsCalculatorItems &targetEdges)
{
    TkvlDatabaseItem *root = Root();
    auto *source = dynamic_cast<TMSDatabase *>(root ? root->GetObjects(0) : nullptr);
    auto *target = dynamic_cast<TMSDatabase *>(root ? root->GetObjects(1) : nullptr);
    // Two threads need two separate models. When a side is missing, or both sides are the same
    // database, the base class does the loading instead.
    if (!source || !target || source == target) {
        TkvlDepsCalculator::LoadBothDependencies(sourceEdges, targetEdges);
        return;
    }
    // Each side reads its list and finds the objects of its edges on a
    // thread of its own, touching only its own model; the edges are added
    // on this thread, in the order of the loads one by one, and the first
    // error of the target wins over the source's, as there.
    std::vector<TkvlDepsCalculatorItem> resolved[2];
    // Counted here, before the second thread starts, so the threads do not both write the counter.
    LoadCount += 2;
    auto readSide = [this, &resolved](TMSDatabase &database, int side) {
        TMSDepInfoList list;
        ReadDependencyList(database, list);
        ResolveListEdges(database, list, resolved[side]);
    };
    // An exception that left the thread function would end the program, so it is carried over to
    // this thread and thrown again after the join.
    std::exception_ptr sourceError;
    std::thread other([&] {
        try {
            readSide(*source, 0);
        } catch (...) {
            sourceError = std::current_exception();
        }
    });
    std::exception_ptr targetError;
    // The target's error is caught as well: leaving this function while the other thread is still
    // joinable would also end the program.
    try {
        readSide(*target, 1);
    } catch (...) {
        targetError = std::current_exception();
    }
    other.join();
    // An error of the target is thrown before any edge is added. An error of the source is thrown
    // only after the target's edges are in.
    if (targetError)
        std::rethrow_exception(targetError);
    AppendResolvedEdges(targetEdges, resolved[1]);
    if (sourceError)
        std::rethrow_exception(sourceError);
    AppendResolvedEdges(sourceEdges, resolved[0]);
}

// Turns rows of names into edges between model objects. The root is used without a check, since
// the callers got the database from it. It runs on either thread of LoadBothDependencies, so it
// may touch only the model it was given and the list it fills.
void TMsDepsCalculator::ResolveListEdges(TMSDatabase &database, const TMSDepInfoList &list,
                                         std::vector<TkvlDepsCalculatorItem> &edges)
{
    TkvlDatabaseItem *root = Root();
    TMsDependencyResolver resolver(database, root->GetOptions());
    // A row gives one edge at most, so this is room enough for the rows; the type-use edges may
    // still make the list grow.
    edges.reserve(edges.size() + size_t(list.Count()));
    for (const auto &entry : list) {
        if (root->Cancelled)
            break;
        TkvlObjectType type1 = otUnknown, type2 = otUnknown;
        TMetaObject *object1 = resolver.Resolve(entry->Type, entry->Name, entry->Schema, type1);
        // An edge needs both ends: a row is dropped when either object is of a type left out or is
        // not in the model.
        if (!object1)
            continue;
        TMetaObject *object2 = resolver.Resolve(entry->DepType, entry->DepName, entry->DepSchema, type2);
        if (!object2)
            continue;
        edges.push_back({type1, type2, object1, object2});
    }
    // After a cancel the edges found so far are kept, but the walk through the whole model is
    // spared.
    if (!root->Cancelled)
        AddTypeUseEdges(edges, database);
}

void TMsDepsCalculator::AddTypeUseEdges(std::vector<TkvlDepsCalculatorItem> &edges, TMSDatabase &database)
{
    TkvlCompareOptions *options = Root()->GetOptions();
    auto enabled = [options](TkvlObjectType type) {
        TkvlCompareOptionsCollection *typeOptions = options ? options->GetOptionsByType(type) : nullptr;
        return typeOptions && typeOptions->IsEnabled();
    };
    // An edge is wanted only when its far end is compared and loaded. With neither user types nor
    // XML schema collections there is nothing to look for.
    const bool types = enabled(otUDTList) && database.Domains;
    const bool collections = enabled(otXMLSchemaCollList) && database.XMLSchemaColls;
    if (!types && !collections)
        return;
    auto addEdge = [&edges](TMetaObject *dependent, TkvlObjectType dependentType, TkvlObjectType dependsOnType,
                            TMetaObject *dependsOn) {
        edges.push_back({dependentType, dependsOnType, dependent, dependsOn});
    };
    // The catalog's rows miss some uses (parameters, table-type columns)
    // and a side may answer none: what the model read of each column and
    // parameter is the surer source. An edge the rows gave already only
    // repeats one.
    auto useType = [&](TMetaObject *user, TkvlObjectType userType, const QString &typeName) {
        if (!types || typeName.isEmpty())
            return;
        // A domain is not made to depend on itself. For other uses, say a table column of type
        // dbo.Phone, the edge runs from the table to that domain.
        if (TMSDomain *domain = database.Domains->FindItemByQualifiedName(typeName); domain && domain != user)
            addEdge(user, userType, otUDTList, domain);
    };
    auto useCollection = [&](TMetaObject *user, TkvlObjectType userType, const QString &collectionName) {
        if (!collections || collectionName.isEmpty())
            return;
        if (auto *collection =
                dynamic_cast<TMetaObject *>(FindItemByQualifiedName(database.XMLSchemaColls, collectionName)))
            addEdge(user, userType, otXMLSchemaCollList, collection);
    };
    auto useColumns = [&](TMetaObject *user, TkvlObjectType userType, TMSFields *fields) {
        // A missing field list ends the loop at once, so callers pass it without a check;
        // useArguments does the same.
        for (int i = 0; fields && i < fields->Count(); ++i) {
            TMSField *field = fields->GetItems(i);
            // The edge belongs to the whole table or table type, not to the column, and two
            // columns of one type give the same edge twice.
            if (field->GetFieldType() == msftUserDefined)
                useType(user, userType, field->GetUserType());
            else if (field->GetFieldType() == msftXML)
                useCollection(user, userType, field->GetXMLSchemaColl());
        }
    };
    auto useArguments = [&](TMetaObject *user, TkvlObjectType userType, TMSArguments *arguments) {
        for (int i = 0; arguments && i < arguments->Count(); ++i) {
            const TMSArgument *argument = arguments->GetItem(i);
            if (argument->DataType == msftUserDefined)
                useType(user, userType, argument->TypeName);
        }
    };
    if (enabled(otTableList) && database.Tables) {
        for (int i = 0; i < database.Tables->Count(); ++i) {
            TMSTable *table = database.Tables->GetItems(i);
            useColumns(table, otTableList, table->GetFields());
        }
    }
    // Only table types have columns to look through. The flag already says that the types are
    // enabled and the list exists.
    if (types) {
        for (int i = 0; i < database.Domains->Count(); ++i) {
            TMSDomain *domain = database.Domains->GetItems(i);
            if (domain->TypeKind() == mstkTable)
                useColumns(domain, otUDTList, domain->GetFields());
        }
    }
    if (enabled(otProcedureList) && database.Procedures) {
        for (int i = 0; i < database.Procedures->Count(); ++i) {
            TMSProcedure *procedure = database.Procedures->GetItems(i);
            useArguments(procedure, otProcedureList, procedure->GetArguments());
        }
    }
    if (enabled(otUDFList) && database.UDFs) {
        for (int i = 0; i < database.UDFs->Count(); ++i) {
            TMSUDF *function = database.UDFs->GetItems(i);
            useArguments(function, otUDFList, function->GetArguments());
            // The return type is not among the arguments, so it is looked at separately.
            if (function->GetReturnType() == msftUserDefined)
                useType(function, otUDFList, function->GetReturnUserType());
        }
    }
}

// A part of another object is replaced by its owner, so a dependency on the part counts for the
// whole. A part without an owner is handled by the base class, like any other object; null stays
// null.
TMetaObject *TMsDepsCalculator::MapObject(TMetaObject *object)
{
    if (!object)
        return nullptr;
    if (object->IsSubObject()) {
        if (TMetaObject *owner = object->GetOwner())
            return owner;
    }
    return TkvlDepsCalculator::MapObject(object);
}

// ---- remembered text comparisons ---------------------------------------------------

namespace
{

// The pair is ordered: the same texts the other way round are a separate entry. The kind keeps the
// answers of different sorts of comparison apart for the same texts.
struct TMsTextPair {
    int kind;
    QString first;
    QString second;
    bool operator==(const TMsTextPair &other) const
    {
        return kind == other.kind && first == other.first && second == other.second;
    }
};

size_t qHash(const TMsTextPair &pair, size_t seed = 0)
{
    return qHashMulti(seed, pair.kind, pair.first, pair.second);
}

struct TMsTextPairAnswers {
    // The number of open TMsTextPairMemo scopes on this thread; answers are stored only while it
    // is above zero.
    int scopes = 0;
    QHash<TMsTextPair, bool> answers;
};

TMsTextPairAnswers &TextPairAnswers()
{
    // Each thread has its own memo, so no lock is needed. A scope opened on one thread does not
    // make another thread remember anything.
    thread_local TMsTextPairAnswers answers;
    return answers;
}

} // namespace

TMsTextPairMemo::TMsTextPairMemo()
{
    ++TextPairAnswers().scopes;
}

TMsTextPairMemo::~TMsTextPairMemo()
{
    // Scopes may nest: with two open, the inner one only lowers the count to 1, and the outer one
    // empties the memo. A scope must end on the thread that opened it, or the wrong count is
    // lowered.
    TMsTextPairAnswers &memo = TextPairAnswers();
    if (--memo.scopes == 0)
        memo.answers = {};
}

// Answers from the memo when the same kind and texts were compared before, and otherwise calls
// equal and stores its answer. So equal must depend on nothing but the kind and the two texts.
// Outside any scope it is called every time.
bool RememberedTextsEqual(int kind, const QString &text1, const QString &text2,
                          const std::function<bool()> &equal)
{
    TMsTextPairAnswers &memo = TextPairAnswers();
    if (memo.scopes == 0)
        return equal();
    // The keys share the texts' data with the model: they cost no copy.
    TMsTextPair key{kind, text1, text2};
    if (const auto found = memo.answers.constFind(key); found != memo.answers.cend())
        return found.value();
    // Nothing is stored until equal has returned, so a comparison that throws leaves no answer
    // behind.
    const bool answer = equal();
    memo.answers.insert(std::move(key), answer);
    return answer;
}
