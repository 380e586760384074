/*
 * Drives the comparison of two SQL Server databases at the top level. After a load, AfterLoad
 * rereads storage and schema names from both sides; CompareAll then loads permissions and runs the
 * comparison, with the database's own properties going through CompareProperty and, for a copy,
 * through the filegroup and file sync functions. The resulting change script is split so that file
 * and filegroup removals carry an order of their own. Emission then writes the scripts of both
 * databases' items by stage and order number, creations forward through the sorted items and drops
 * backward. State that lives across these calls is kept in members such as the type change index
 * names and the unmodified target, which have to be cleared before the next run.
 */
#include "compare/MsDBKelvaneRoot.h"

#include "compare/MsDBKelvaneOptions.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDatabaseProps.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLVersions.h"

#include <algorithm>
#include <exception>
#include <thread>

namespace {

// The index is the bit position in the option set that CompareProperty tests, so the entries must
// stay in the order of those bits. There is no range check: option has to lie from 0 to
// kMSOptionCount - 1, as the display loop ensures.
const QString &OptionName(int option)
{
    static const QString names[kMSOptionCount] = {
        QStringLiteral("AutoClose"), QStringLiteral("AutoCreateStatistics"), QStringLiteral("AutoUpdateStatistics"),
        QStringLiteral("AutoShrink"), QStringLiteral("CursorDefaultLocal"), QStringLiteral("CursorCloseOnCommit"),
        QStringLiteral("TornPageDetection"), QStringLiteral("AnsiNullDefault"), QStringLiteral("AnsiNulls"),
        QStringLiteral("AnsiPadding"), QStringLiteral("AnsiWarnings"), QStringLiteral("ArithAbort"),
        QStringLiteral("NumericRoundAbort"), QStringLiteral("ConcatNullYieldsNull"),
        QStringLiteral("QuotedIdentifier"), QStringLiteral("RecursiveTriggers"), QStringLiteral("Offline"),
        QStringLiteral("ReadOnly"), QStringLiteral("TruncLogOnChkpt"), QStringLiteral("SelectIntoBulkCopy"),
        QStringLiteral("SingleUser"), QStringLiteral("DboUseOnly"), QStringLiteral("Subscribed"),
        QStringLiteral("Published"), QStringLiteral("MergePublish"), QStringLiteral("Emergency"),
        QStringLiteral("DBChaining"), QStringLiteral("TrustWorthy"), QStringLiteral("AutoUpdateStatAsync"),
        QStringLiteral("CheckSum"), QStringLiteral("AllowSnapshotIsolation"),
        QStringLiteral("ReadCommittedSnapshot"), QStringLiteral("SupplementalLoggingEnabled"),
        QStringLiteral("DateCorrelation"), QStringLiteral("ForsedParameterization"), QStringLiteral("Encrypted"),
    };
    return names[option];
}

QString CmptLevelName(TMSCmptLevel level)
{
    switch (level) {
    case mscl2012: return QStringLiteral("2012");
    case mscl2008: return QStringLiteral("2008");
    case mscl2005: return QStringLiteral("2005");
    case mscl2000: return QStringLiteral("2000");
    case mscl70: return QStringLiteral("70");
    case mscl65: return QStringLiteral("65");
    case mscl60: return QStringLiteral("60");
    }
    // A level without a case above is shown as its plain number instead of an empty text.
    return QString::number(int(level));
}

// The key joins the table object's address in hexadecimal with the case-folded index name: a table
// at 0x1a2b with index IX_A gives "1a2b|ix_a". It identifies the object in memory, not the table's
// name, so a key means something just as long as that table object lives.
QString TypeChangeKey(const TMetaObject *table, const QString &indexName)
{
    return QString::number(quintptr(table), 16) + QLatin1Char('|') + indexName.toCaseFolded();
}

// SyncFiles leaves these files alone on both sides: they are neither changed, removed nor added.
// The group name counts in any letter case.
bool IsPrimaryOrLog(const TMSFile *file)
{
    return file->IsLogFile() || file->FileGroupName.compare(QLatin1String("PRIMARY"), Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- filegroups and files ---------------------------------------------------------

bool FileGroupsEqual(TMSFileGroups *a, TMSFileGroups *b)
{
    // Two absent collections are equal, one absent collection differs from a present one, even
    // from an empty one.
    if (!a || !b)
        return a == b;
    if (a->Count() != b->Count())
        return false;
    // Groups pair by position, not by name, so the same groups in another order count as
    // different. Names are compared with letter case.
    for (int i = 0; i < a->Count(); ++i) {
        TMSFileGroup *x = a->GetItems(i);
        TMSFileGroup *y = b->GetItems(i);
        if (x->GetName() != y->GetName() || x->GetFileCount() != y->GetFileCount() ||
            x->GetIsReadOnly() != y->GetIsReadOnly() || x->GetIsDefault() != y->GetIsDefault() ||
            x->FileGroupType != y->FileGroupType)
            return false;
    }
    return true;
}

// Works by position like FileGroupsEqual. With comparePaths false the physical file names are left
// out, and two files that differ in nothing but their path are equal; CompareProperty asks for
// this when both databases are on one server.
bool FilesEqual(TMSFiles *a, TMSFiles *b, bool comparePaths)
{
    if (!a || !b)
        return a == b;
    if (a->Count() != b->Count())
        return false;
    for (int i = 0; i < a->Count(); ++i) {
        TMSFile *x = a->GetItems(i);
        TMSFile *y = b->GetItems(i);
        if (x->GetName() != y->GetName() || x->FileGroupName != y->FileGroupName || x->GetSize() != y->GetSize() ||
            (comparePaths && x->GetFileName() != y->GetFileName()) || x->FileType != y->FileType)
            return false;
    }
    return true;
}

// Gives the first exact match, letter case included, or -1. To the sync functions a name that
// differs in case alone is therefore a different object: the old one is deleted and the new one
// added.
template <class C> static int IndexOfName(C *collection, const QString &name)
{
    for (int i = 0; i < collection->Count(); ++i) {
        if (collection->GetItems(i)->GetName() == name)
            return i;
    }
    return -1;
}

// Brings target to source's groups in three passes, paired by name: update the groups both sides
// have, delete those the source lacks, add those the target lacks. With source A, B and target B,
// C, B is updated, C deleted and A added. Nothing happens when either collection is null.
void SyncFileGroups(TMSFileGroups *target, TMSFileGroups *source)
{
    if (!target || !source)
        return;
    for (int i = target->Count() - 1; i >= 0; --i) {
        TMSFileGroup *t = target->GetItems(i);
        const int j = IndexOfName(source, t->GetName());
        if (j < 0)
            continue;
        TMSFileGroup *s = source->GetItems(j);
        // Each setter runs for a differing value alone, so a group that already matches is not
        // touched.
        if (t->GetIsDefault() != s->GetIsDefault())
            t->SetIsDefault(s->GetIsDefault());
        if (t->GetIsReadOnly() != s->GetIsReadOnly())
            t->SetIsReadOnly(s->GetIsReadOnly());
    }
    // Going backward keeps the indexes still to be visited valid when an item leaves the
    // collection.
    for (int i = target->Count() - 1; i >= 0; --i) {
        if (IndexOfName(source, target->GetItems(i)->GetName()) < 0)
            target->DeleteItem(i, true);
    }
    for (int i = 0; i < source->Count(); ++i) {
        TMSFileGroup *s = source->GetItems(i);
        if (IndexOfName(target, s->GetName()) >= 0)
            continue;
        TMSFileGroup *copy = target->AddItem();
        copy->Assign(s);
        // The copy has to count as a new group of the target. When Assign leaves it without that
        // state, the creation is recorded here, and the check avoids recording it twice.
        if (!copy->IsNew())
            copy->AddModification(mkCreated);
    }
}

// Same three passes as SyncFileGroups, but log files and files of the PRIMARY group are skipped in
// each of them. movePaths decides whether a file found on both sides also takes over the source's
// physical name; size, growth and maximum size are carried over either way.
void SyncFiles(TMSFiles *target, TMSFiles *source, bool movePaths)
{
    if (!target || !source)
        return;
    for (int i = target->Count() - 1; i >= 0; --i) {
        TMSFile *t = target->GetItems(i);
        if (IsPrimaryOrLog(t))
            continue;
        const int j = IndexOfName(source, t->GetName());
        if (j < 0)
            continue;
        TMSFile *s = source->GetItems(j);
        // A name can belong to an ordinary file in the target and to a PRIMARY or log file in the
        // source. Such a file keeps its values here, and the next pass does not delete it either,
        // since its name is found in the source.
        if (IsPrimaryOrLog(s))
            continue;
        if (movePaths && t->GetFileName() != s->GetFileName())
            t->SetFileName(s->GetFileName());
        if (t->GetSize() != s->GetSize())
            t->SetSize(s->GetSize());
        if (t->GetGrowth() != s->GetGrowth())
            t->SetGrowth(s->GetGrowth());
        if (t->GetMaxSize() != s->GetMaxSize())
            t->SetMaxSize(s->GetMaxSize());
    }
    for (int i = target->Count() - 1; i >= 0; --i) {
        TMSFile *t = target->GetItems(i);
        if (!IsPrimaryOrLog(t) && IndexOfName(source, t->GetName()) < 0)
            target->DeleteItem(i, true);
    }
    for (int i = 0; i < source->Count(); ++i) {
        TMSFile *s = source->GetItems(i);
        // The name is looked up among all the target's files, PRIMARY and log files included, so
        // no second file of the same logical name is added.
        if (IsPrimaryOrLog(s) || IndexOfName(target, s->GetName()) >= 0)
            continue;
        TMSFile *copy = target->AddItem();
        copy->Assign(s);
        if (!copy->IsNew())
            copy->AddModification(mkCreated);
    }
}

// Server names match in any letter case. An empty name matches nothing, not even another empty
// name, so two databases without a known server count as being on different ones.
bool SameServerInstance(const TMSDatabase *a, const TMSDatabase *b)
{
    return a && b && !a->ServerName.isEmpty() && a->ServerName.compare(b->ServerName, Qt::CaseInsensitive) == 0;
}

// ---- TMsDatabaseItem ------------------------------------------------------------------

TMsDatabaseItem::TMsDatabaseItem(TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target)
    : TkvlDatabaseItem(source, options, target)
{
}

TMsDatabaseItem::~TMsDatabaseItem() = default;

TMSDatabase *TMsDatabaseItem::GetSourceDatabase() const
{
    return dynamic_cast<TMSDatabase *>(GetObjects(0));
}

TMSDatabase *TMsDatabaseItem::GetTargetDatabase() const
{
    return dynamic_cast<TMSDatabase *>(GetObjects(1));
}

// The lowest bit of direction picks one of two separate sets, so a mark made for one direction is
// not seen in the other. AddTypeChangeIndex builds its key the same way, which makes the lookup
// independent of the index name's letter case.
bool TMsDatabaseItem::IsTypeChangeIndex(int direction, const TMetaObject *table, const QString &indexName) const
{
    return m_typeChangeIndexNames[direction & 1].contains(TypeChangeKey(table, indexName));
}

void TMsDatabaseItem::AddTypeChangeIndex(int direction, const TMetaObject *table, const QString &indexName)
{
    m_typeChangeIndexNames[direction & 1].insert(TypeChangeKey(table, indexName));
}

void TMsDatabaseItem::ClearTypeChangeIndexNames()
{
    m_typeChangeIndexNames[0].clear();
    m_typeChangeIndexNames[1].clear();
}

// The base class's caption wins when it has one. Otherwise the text is built from name and host,
// as in "Sales (SRV1)"; a side without a database keeps the empty caption.
QString TMsDatabaseItem::GetSideCaption(int side) const
{
    QString caption = TkvlDatabaseItem::GetSideCaption(side);
    if (!caption.isEmpty())
        return caption;
    TMetaObject *object = GetObjects(side);
    auto *database = dynamic_cast<TMetaDatabase *>(object);
    if (!database)
        return caption;
    return database->GetName() + QStringLiteral(" (") + database->GetHost() + QLatin1Char(')');
}

std::unique_ptr<TkvlCompareCollectionsList> TMsDatabaseItem::CreateCollectionsList()
{
    return std::make_unique<TkvlMsCompareCollectionsList>(this);
}

// The base class answers first for every id. The cases below then replace that answer, most by
// clearing text before they set it, so in compare mode an empty text means different and "T" means
// equal. An id without a case keeps the base's answer.
void TMsDatabaseItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                      QString &text)
{
    TkvlDatabaseItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *db1 = dynamic_cast<TMSDatabase *>(object1);
    auto *db2 = dynamic_cast<TMSDatabase *>(object2);
    switch (propertyId) {
    // This property counts as equal whatever the two values are; for display and copy the base
    // class's result stands.
    case 120:
        if (mode == cpmCompare)
            text = QStringLiteral("T");
        return;
    case msFileGroupsPropertyId:
        text.clear();
        if (mode == cpmDisplay && db1 && db1->FileGroups) {
            QStringList names;
            for (int i = 0; i < db1->FileGroups->Count(); ++i)
                names << db1->FileGroups->GetItems(i)->GetName();
            text = names.join(QStringLiteral(", "));
        } else if (mode == cpmCompare && db1 && db2) {
            if (FileGroupsEqual(db1->FileGroups, db2->FileGroups))
                text = QStringLiteral("T");
        } else if (mode == cpmCopy && db1 && db2) {
            SyncFileGroups(db2->FileGroups, db1->FileGroups);
        }
        return;
    case msFilesPropertyId:
        text.clear();
        if (mode == cpmDisplay && db1 && db1->Files) {
            QStringList names;
            for (int i = 0; i < db1->Files->Count(); ++i)
                names << db1->Files->GetItems(i)->GetName();
            text = names.join(QStringLiteral(", "));
        } else if (mode == cpmCompare && db1 && db2) {
            // Two databases of one server keep files of their own: the
            // source's physical name would point the target at a file that
            // the source holds, and the target would not start again.
            if (FilesEqual(db1->Files, db2->Files, !SameServerInstance(db1, db2)))
                text = QStringLiteral("T");
        } else if (mode == cpmCopy && db1 && db2) {
            SyncFiles(db2->Files, db1->Files, !SameServerInstance(db1, db2));
        }
        return;
    // Both option objects are needed to compare or copy. The set is compared and written as a
    // whole, so one differing option makes the property different and a copy replaces all the
    // options at once.
    case msDatabaseOptionsPropertyId:
        text.clear();
        if (!db1 || !db1->Options())
            return;
        if (mode == cpmDisplay) {
            QStringList names;
            for (int i = 0; i < kMSOptionCount; ++i) {
                if (db1->Options()->Options.test(size_t(i)))
                    names << OptionName(i);
            }
            text = names.join(QStringLiteral(", "));
        } else if (mode == cpmCompare && db2 && db2->Options()) {
            if (db1->Options()->Options == db2->Options()->Options)
                text = QStringLiteral("T");
        } else if (mode == cpmCopy && db2 && db2->Options()) {
            db2->Options()->SetOptions(db1->Options()->Options);
        }
        return;
    case msCmptLevelPropertyId:
        text.clear();
        if (!db1)
            return;
        if (mode == cpmDisplay)
            text = CmptLevelName(db1->GetCmptLevel());
        else if (mode == cpmCompare && db2 && db1->GetCmptLevel() == db2->GetCmptLevel())
            text = QStringLiteral("T");
        else if (mode == cpmCopy && db2)
            db2->SetCmptLevel(db1->GetCmptLevel());
        return;
    default:
        return;
    }
}

// Splits a script into statements at its GO lines and sorts them into two scripts: removals gets
// the ALTER DATABASE statements that remove files or filegroups, rest gets the others in their old
// order. A script made of one REMOVE FILE statement leaves rest empty and moves entirely to
// removals.
void SplitStorageRemovals(const QString &script, QString &rest, QString &removals)
{
    static const QString go = QStringLiteral("\r\nGO");
    static const QString separator = QStringLiteral("\r\nGO\r\n\r\n");
    rest = script;
    removals.clear();
    // The statements can be cut apart just when the script ends in GO. Any other text, an empty
    // one too, stays whole in rest.
    if (!script.endsWith(go))
        return;
    // The last GO is cut off first because no separator follows it: "A GO B GO" becomes the
    // statements A and B, and a GO is put back at the end of each part below.
    const QStringList statements = script.left(script.size() - go.size()).split(separator);
    QStringList kept, files, groups;
    for (const QString &statement : statements) {
        const bool alterDatabase = statement.startsWith(QLatin1String("ALTER DATABASE "));
        // Both searches begin at a line break, so the clause has to start a line of its own. The
        // blank after FILE keeps REMOVE FILEGROUP out of the second test.
        if (alterDatabase && statement.contains(QLatin1String("\r\nREMOVE FILEGROUP ")))
            groups << statement;
        else if (alterDatabase && statement.contains(QLatin1String("\r\nREMOVE FILE ")))
            files << statement;
        else
            kept << statement;
    }
    if (files.isEmpty() && groups.isEmpty())
        return;
    rest = kept.isEmpty() ? QString() : kept.join(separator) + go;
    // Files go before groups whatever order they had in the script, since a filegroup must be
    // empty before it can be removed.
    removals = (files + groups).join(separator) + go;
}

// Remembers the target when ResetAllModifications reports success, which lets AddChangeScript ask
// for the database's own changes alone. The pointer is cleared first, so a failed reset or a
// database of another class leaves none behind.
void TMsDatabaseItem::ResetComparedDatabase(TMetaDatabase *target)
{
    m_unmodifiedTarget = nullptr;
    auto *database = dynamic_cast<TMSDatabase *>(target);
    if (!database) {
        TkvlDatabaseItem::ResetComparedDatabase(target);
        return;
    }
    if (database->ResetAllModifications())
        m_unmodifiedTarget = database;
}

void TMsDatabaseItem::CompareDatabaseProperties(int direction)
{
    // The destructor clears the pointer on every way out, an exception included. It is therefore
    // valid just during this one call, and AddChangeScript can't mistake a later state of the
    // database for the freshly reset one.
    struct TForget {
        TMSDatabase *&target;
        ~TForget() { target = nullptr; }
    } forget{m_unmodifiedTarget};
    m_unmodifiedTarget = nullptr;
    TkvlDatabaseItem::CompareDatabaseProperties(direction);
}

void TMsDatabaseItem::AddChangeScript(TMetaObject *object, int direction)
{
    // Files and filegroups are removed after everything else, when no
    // object lives on them any more, and the files of a filegroup before
    // it: SQL Server refuses to remove a file that holds data or a
    // filegroup that has files.
    QString text, removals;
    QString script;
    // With all modifications reset beforehand, the database's own SQL is enough; any other object
    // is asked for its full modification SQL. A null object gives two empty texts.
    if (object && object == m_unmodifiedTarget)
        script = m_unmodifiedTarget->GetOwnModificationSQL();
    else if (object)
        script = object->GetModificationSQL();
    SplitStorageRemovals(script, text, removals);
    GetScripts(direction).AddScript(text, skChange, 1, GetChangeOrder());
    GetScripts(direction).AddScript(removals, skChange, 1, kStorageRemovalOrder);
}

// The base class's spare is kept if it is already a TMSDatabase. Otherwise a new one is made,
// because the cast in AssignSpareDatabase needs that class to copy the SQL Server properties.
// Ownership passes to the returned pointer.
TMetaObjectPtr<TMetaDatabase> TMsDatabaseItem::CreateSpareDatabase(TMetaDatabase *target)
{
    TMetaObjectPtr<TMetaDatabase> spare = TkvlDatabaseItem::CreateSpareDatabase(target);
    if (dynamic_cast<TMSDatabase *>(spare.get()))
        return spare;
    return TMetaObjectPtr<TMetaDatabase>(NewMetaObject<TMSDatabase>().release());
}

void TMsDatabaseItem::AssignSpareDatabase(TMetaDatabase *spare, TMetaDatabase *source)
{
    auto *to = dynamic_cast<TMSDatabase *>(spare);
    auto *from = dynamic_cast<TMSDatabase *>(source);
    if (to && from)
        to->AssignDatabaseProperties(*from);
    else
        TkvlDatabaseItem::AssignSpareDatabase(spare, source);
}

void TMsDatabaseItem::ResetCopiedProperties(TMetaDatabase *target)
{
    auto *database = dynamic_cast<TMSDatabase *>(target);
    if (!database) {
        TkvlDatabaseItem::ResetCopiedProperties(target);
        return;
    }
    // What TMSDatabase::ResetModifications does, for the parts a copy of
    // the database's properties can change.
    database->TServObjDatabase::ResetModifications(false);
    for (TMetaCollection *collection : {static_cast<TMetaCollection *>(database->FileGroups),
                                        static_cast<TMetaCollection *>(database->Files)}) {
        if (!collection)
            continue;
        for (int i = 0; i < collection->Count(); ++i) {
            if (collection->GetItem(i)->IsModified())
                collection->GetItem(i)->ResetModifications(false);
        }
    }
}

// The order comes from the calculator's sorted list for this direction, not from the items passed
// in.
void TMsDatabaseItem::EmitOrderedScripts(int direction, TkvlSortedItems &items, TkvlDepsCalculator &calculator)
{
    Q_UNUSED(items);
    EmitInOrder(direction, calculator.GetSortedItems(direction));
}

// Fills items with the compare items in emission order: collections sorted by the rank of their
// kind, and within them each item followed by what its child collections hold. Without includeAll,
// the kinds switched off are left out.
void TMsDatabaseItem::CollectCandidates(TkvlSortedItems &items, bool includeAll) const
{
    if (!Collections)
        return;
    const QVector<TkvlObjectType> &order = MsEmissionKinds();
    std::vector<TkvlCompareItemsCollection *> collections;
    for (int c = 0; c < Collections->GetCount(); ++c)
        collections.push_back(Collections->GetItems(c));
    // Kinds the order does not name keep their place among themselves, last.
    auto rank = [&order](const TkvlCompareItemsCollection *collection) {
        // A missing kind gives -1, which would sort first; it is turned into the size of the
        // order. With three named kinds, these have ranks 0 to 2 and every other kind has 3. The
        // stable sort keeps collections of equal rank in their former order.
        const qsizetype at = order.indexOf(collection->ObjectType);
        return at < 0 ? order.size() : at;
    };
    std::stable_sort(collections.begin(), collections.end(),
                     [&rank](const TkvlCompareItemsCollection *a, const TkvlCompareItemsCollection *b) {
                         return rank(a) < rank(b);
                     });
    for (TkvlCompareItemsCollection *collection : collections) {
        if (!includeAll && !collection->IsTypeEnabled())
            continue;
        for (int i = 0; i < collection->Count(); ++i) {
            TkvlCompareItem *item = collection->GetItems(i);
            items.Add(item);
            CollectItems(item->Collections.get(), items, includeAll, nullptr);
        }
    }
}

// Used without dependency sorting: the order by kind from CollectCandidates takes its place. Stage
// 0 goes before the body and stage 2 after it, while EmitInOrder writes stage 1.
void TMsDatabaseItem::EmitUnorderedScripts(int direction, TkvlSortedItems &items)
{
    Q_UNUSED(items);
    TkvlSortedItems ordered;
    CollectCandidates(ordered, false);
    EmitStage(ordered, 0, direction);
    EmitInOrder(direction, ordered);
    EmitStage(ordered, 2, direction);
}

// Must be kept in step with EmitInOrder: the orders listed here are the ones it emits ahead of its
// loop over the sorted items. A nonzero order decides alone, whatever the stage; with order 0 the
// stage does, and just stage 0 comes before the body.
bool TMsDatabaseItem::EmitsBeforeBody(quint8 stage, qint32 order) const
{
    // As EmitInOrder places them: the root's changes, the foreign key drops,
    // the new schemas and the drops of sub-items go first.
    if (order != 0)
        return order == 2147483647 || order == kForeignKeyDropOrder || order == 4 || order == 2;
    return stage == 0;
}

// Writes numbered orders first, then the order 0 scripts of the items, then the remaining numbered
// orders. For sorted items A, B, the creations and changes of A come before those of B, then the
// drops run B, A, so that an object goes before the one it was sorted behind.
void TMsDatabaseItem::EmitInOrder(int direction, TkvlSortedItems &sorted)
{
    EmitScriptsWithOrder(direction, 2147483647);
    EmitScriptsWithOrder(direction, kForeignKeyDropOrder);
    EmitScriptsWithOrder(direction, 4);
    EmitScriptsWithOrder(direction, 2);
    for (int i = 0; i < sorted.Count(); ++i) {
        TkvlItemScriptList &list = sorted.GetItems(i)->GetScripts(direction);
        for (int s = 0; s < list.Count(); ++s) {
            TkvlItemScript *script = list.GetItems(s);
            if (script->Stage == 1 && script->Order == 0 && script->Kind != skDrop)
                EmitScript(script, direction);
        }
    }
    for (int i = sorted.Count() - 1; i >= 0; --i) {
        TkvlItemScriptList &list = sorted.GetItems(i)->GetScripts(direction);
        for (int s = 0; s < list.Count(); ++s) {
            TkvlItemScript *script = list.GetItems(s);
            if (script->Stage == 1 && script->Order == 0 && script->Kind == skDrop)
                EmitScript(script, direction);
        }
    }
    EmitScriptsWithOrder(direction, 1);
    // The new foreign keys before the changes: a changed key moves the
    // foreign keys that reference it, the new ones too.
    EmitScriptsWithOrder(direction, kForeignKeyCreateOrder);
    EmitScriptsWithOrder(direction, 3);
    EmitScriptsWithOrder(direction, 5);
}

std::unique_ptr<TkvlDepsCalculator> TMsDatabaseItem::CreateDepsCalculator()
{
    return std::make_unique<TMsDepsCalculator>(this);
}

// Brings both sides' storage up to date after a load and fills SchemaNames. Nothing but the
// clearing of the old names happens when a side is missing or is not a SQL Server database.
void TMsDatabaseItem::AfterLoad()
{
    TkvlDatabaseItem::AfterLoad();
    SchemaNames.clear();
    TMSDatabase *source = GetSourceDatabase();
    TMSDatabase *target = GetTargetDatabase();
    if (!source || !target)
        return;
    // Schemas are read when both servers support them and both collections exist; otherwise
    // SchemaNames stays empty.
    const bool schemas = SupportsSchemas(source->GetServerVersion()) &&
                         SupportsSchemas(target->GetServerVersion()) && source->Schemas && target->Schemas;
    // A side's schema names (when not yet read) and its storage, reloaded
    // in one batch.
    auto reload = [schemas](TMSDatabase *database) {
        if (schemas)
            database->Schemas->RefreshIfStale();
        QStringList storage;
        if (database->FileGroups && database->Files)
            storage << database->FileGroups->GetSelectSQL(QString(), QString())
                    << database->Files->GetSelectSQL(QString(), QString());
        // The group has to live until both Refresh calls are done, so it is a named local of the
        // lambda. With one of the two collections missing its list is empty and the other is
        // refreshed by itself.
        TMSQueryGroup group(database, storage);
        if (database->FileGroups)
            database->FileGroups->Refresh();
        if (database->Files)
            database->Files->Refresh();
    };
    // One object on both sides is reloaded once, since two threads would otherwise work on the
    // same database and connection.
    if (source == target) {
        reload(source);
    } else {
        // Each side on its own connection: the two reload at once. The
        // source's error is the one reported when both fail.
        std::exception_ptr targetError;
        std::thread other([&] {
            try {
                reload(target);
            } catch (...) {
                // An exception that leaves a thread's function ends the program, so it is stored
                // and thrown again on the calling thread.
                targetError = std::current_exception();
            }
        });
        std::exception_ptr sourceError;
        try {
            reload(source);
        } catch (...) {
            // The source's error must not leave this block before join: destroying a thread that
            // is still joinable ends the program too.
            sourceError = std::current_exception();
        }
        other.join();
        if (sourceError)
            std::rethrow_exception(sourceError);
        if (targetError)
            std::rethrow_exception(targetError);
    }
    // Collects the names of both sides without system schemas and duplicates, the source's first.
    // Source app, log and target log, web give app, log, web.
    if (schemas) {
        for (TMSDatabase *database : {source, target}) {
            for (int i = 0; i < database->Schemas->Count(); ++i) {
                TMSSchema *schema = database->Schemas->GetItems(i);
                if (!schema->IsSystemObject() && !SchemaNames.contains(schema->GetName()))
                    SchemaNames << schema->GetName();
            }
        }
    }
}

// The answers to the schema query are kept for the length of the analysis. The empty list passed
// afterwards ends that on both sides, and it is passed on the error path as well, before the
// exception goes on unchanged.
void TMsDatabaseItem::Analyze(const TkvlObjectTypeSet *types, const TAnalyzeCallback &callback)
{
    TMSDatabase *sides[2] = {GetSourceDatabase(), GetTargetDatabase()};
    for (TMSDatabase *database : sides)
        if (database && database->Schemas)
            database->KeepAnswers({database->Schemas->GetSelectSQL(QString(), QString())});
    try {
        TkvlDatabaseItem::Analyze(types, callback);
    } catch (...) {
        for (TMSDatabase *database : sides)
            if (database)
                database->KeepAnswers({});
        throw;
    }
    for (TMSDatabase *database : sides)
        if (database)
            database->KeepAnswers({});
}

void TMsDatabaseItem::CancelQueries(TMetaDatabase *database)
{
    if (auto *ms = dynamic_cast<TMSDatabase *>(database))
        ms->CancelRunningQuery();
}

void TMsDatabaseItem::RefuseQueries(TMetaDatabase *database)
{
    if (auto *ms = dynamic_cast<TMSDatabase *>(database))
        ms->RefuseQueries();
}

void TMsDatabaseItem::AllowQueries(TMetaDatabase *database)
{
    if (auto *ms = dynamic_cast<TMSDatabase *>(database))
        ms->ClearQueryCancel();
}

// Loads the permissions of a whole database at once before the items are compared. It is skipped
// unless at least one enabled kind compares its grants; the search stops at the first such kind. A
// side that is missing or not connected is passed over.
void TMsDatabaseItem::PreloadPermissions()
{
    TkvlCompareOptions *options = GetOptions();
    if (!options || !Collections)
        return;
    bool grants = false;
    for (int i = 0; i < Collections->GetCount() && !grants; ++i) {
        TkvlCompareItemsCollection *collection = Collections->GetItems(i);
        TkvlCompareOptionsCollection *typeOptions = collection->GetTypeOptions();
        grants = collection->IsTypeEnabled() && typeOptions && typeOptions->IsPropertyCompared(msGrantsPropertyId);
    }
    if (!grants)
        return;
    for (TMSDatabase *database : {GetSourceDatabase(), GetTargetDatabase()}) {
        if (!database || !database->IsConnected())
            continue;
        std::vector<TMSItemWithGrants *> holders = CollectPermissionHolders(database);
        if (!holders.empty())
            LoadPermissionHolders(database, holders);
    }
}

// The steps before the base call matter: marks from an earlier run hold addresses of table objects
// that may no longer exist, and the permissions have to be there when the items compare them. The
// memo is a named local so that it lives through the whole comparison; an unnamed one would end at
// once.
void TMsDatabaseItem::CompareAll(const TkvlObjectTypeSet *types)
{
    ClearTypeChangeIndexNames();
    PreloadPermissions();
    const TMsTextPairMemo memo;
    TkvlDatabaseItem::CompareAll(types);
}

// Moves the scripts of table columns whose identity setting differs between the two sides to the
// front of each direction's final list. Just items that are different and exist on both sides
// qualify; entries without an item are passed over.
void TMsDatabaseItem::AfterBuildScripts()
{
    TkvlDatabaseItem::AfterBuildScripts();
    for (int direction = 0; direction < 2; ++direction) {
        TkvlFinalScriptList &list = GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i) {
            TkvlCompareItem *item = list.GetScriptListItem(i)->Item;
            if (!item || item->State != csDifferent || item->GetObjectType() != otFieldList || !item->HasBothObjects())
                continue;
            auto *f0 = dynamic_cast<TMSField *>(item->GetObjects(0));
            auto *f1 = dynamic_cast<TMSField *>(item->GetObjects(1));
            // Moving entry i to the front leaves the entries behind it at their index, so the loop
            // can go on. Of several such columns the last one found ends up first.
            if (f0 && f1 && f0->GetIsIdentity() != f1->GetIsIdentity())
                list.MoveToFront(i);
        }
    }
}
