/*
 * Loads, looks up and scripts the objects of a SQL Server model. A load runs the collection's
 * catalog query and hands the rows to FillRow, which places items at RunningPosition; that shared
 * counter then tells LoadNames which items no row reached. Lookups try the identity first, then
 * the name table, then other ways of splitting a dotted name. Edits are collected as a
 * modification list plus change bits, and GetAlterSQL turns them into one script. ApplyChanges
 * builds and runs that script before it clears the records, so the order of those steps matters.
 */
#include "mssql/MSSQLBase.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/CachedCast.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLVersions.h"

namespace
{

// A negative index stands for a column the query does not return. It reads as an empty text, so
// one row reader serves catalog queries with different column sets.
QString TrimmedColumn(const kv::DbRow &row, int column)
{
    return column >= 0 ? row.AsTrimmedString(column) : QString();
}

} // namespace

// ---- TMSBaseCollection ----

TMSDatabase *TMSBaseCollection::GetMSDatabase() const
{
    // Asked per lookup and per row (the case rule of every name match).
    return CachedDynamicCast<TMSDatabase>(GetDatabase());
}

// Without a database there is no collation to ask, so the framework's own rule applies.
bool TMSBaseCollection::IsCaseSensitive() const
{
    TMSDatabase *database = GetMSDatabase();
    return database ? database->IsCaseSensitive() : TMetaItemsCollection::IsCaseSensitive();
}

// The cast is unchecked: it relies on the collection's item class deriving from TMSBaseObject.
TMSBaseObject *TMSBaseCollection::GetItem(int index) const
{
    return static_cast<TMSBaseObject *>(TCollection::GetItem(index));
}

// The qualified call bypasses this class's FindItem override, so neither the name table search of
// LookUp nor the split at another dot takes place.
TMSBaseObject *TMSBaseCollection::Find(const QString &name, const QString &nameSpace)
{
    return static_cast<TMSBaseObject *>(TMetaItemsCollection::FindItem(name, nameSpace, -1));
}

// Keeps existing items alive across a reload by moving them into row order. With items A, B, C and
// rows A, C, the second row asks for position 1, finds C at index 2 and moves it, which gives A,
// C, B. B ends up behind the last placed row, where LoadNames deletes it.
TMSBaseObject *TMSBaseCollection::FindOrInsertAt(int position, const QString &name, const QString &nameSpace)
{
    position = qBound(0, position, Count());
    const bool compareNameSpace = UsesNameSpaces();
    // The comparison is exact even when the collection ignores case. A name that comes back in
    // another spelling therefore gets a new item, and the old one drifts behind the placed rows.
    auto matches = [&](const TMetaNamedItem *item) {
        return item->GetName() == name && (!compareNameSpace || item->GetNameSpace() == nameSpace);
    };
    TMetaNamedItem *found = nullptr;
    // A reload that returns the rows in the order already held ends here for each row, without a
    // search of the name table.
    if (position < Count() && matches(GetItem(position))) {
        found = GetItem(position);
    } else if (position < Count()) {
        // (When appending, as a load into an empty collection does, no item
        // lies at or after the position: there is nothing to look for.)
        // The name table holds every item whatever its object id; of the
        // exact matches not yet placed by this load, the first in order.
        std::vector<TMetaNamedItem *> candidates;
        FindAllNamed(name, candidates);
        for (TMetaNamedItem *candidate : candidates) {
            // An item before the position belongs to an earlier row of this load; taking it again
            // would let two rows share one item. The candidates need not come in index order,
            // hence the search for the lowest index.
            if (candidate->GetIndex() >= position && matches(candidate) &&
                (!found || candidate->GetIndex() < found->GetIndex()))
                found = candidate;
        }
    }
    if (found) {
        if (found->GetIndex() != position)
            Move(found->GetIndex(), position);
        return static_cast<TMSBaseObject *>(found);
    }
    auto *item = static_cast<TMSBaseObject *>(position >= Count() ? TCollection::Add() : Insert(position));
    // The item starts with the id -1; FillRow sets the real one afterwards if the row has it. A
    // collection without namespaces files its items under an empty one, which LookUp counts on
    // when it builds its key.
    item->SetIdentity(name, compareNameSpace ? nameSpace : QString(), -1);
    return item;
}

TMetaNamedItem *TMSBaseCollection::FindNamed(const QString &name, const QString &nameSpace)
{
    std::vector<TMetaNamedItem *> candidates;
    if (!FindAllNamed(name, candidates))
        return nullptr;
    return PickNamed(candidates, nameSpace);
}

// Returns the first match in the order of the candidates, so that order decides between items of
// the same name. Items without an id are passed over, because LookUp deals with them separately.
TMetaNamedItem *TMSBaseCollection::PickNamed(const std::vector<TMetaNamedItem *> &candidates,
                                             const QString &nameSpace) const
{
    // An empty namespace switches the comparison off, so a bare name finds an item in any schema.
    const bool compareNameSpace = UsesNameSpaces() && HashesNameSpaces() && !nameSpace.isEmpty();
    const Qt::CaseSensitivity cs = IsCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (TMetaNamedItem *candidate : candidates) {
        if (candidate->GetObjectId() >= 0 &&
            (!compareNameSpace || candidate->GetNameSpace().compare(nameSpace, cs) == 0))
            return candidate;
    }
    return nullptr;
}

// A given id goes straight to the identity lookup. Without one there are three outcomes: no
// matching item lacks an id, and PickNamed chooses among those that have one; exactly one lacks it
// and is spelt as asked, and it is returned; otherwise the identity lookup decides, with FindNamed
// as the fallback.
TMetaNamedItem *TMSBaseCollection::LookUp(const QString &name, const QString &nameSpace, int objectId)
{
    if (objectId >= 0)
        return TMetaItemsCollection::FindItem(name, nameSpace, objectId);
    // Every item is filed in the name table as well, so one walk of it
    // answers both the identity lookup without an id (which can only find
    // an item without one) and the search among the items with an id that
    // follows a miss. The collection is brought up to date first, as the
    // identity lookup does.
    TMetaObject *owner = GetOwnerObject();
    // While the owner is loading or new no refresh is started, and the lookup answers from the
    // items already held.
    if (AutoRefresh() && owner && !owner->IsLoading() && !owner->IsNew())
        RefreshIfStale();
    // Reused: a pairing looks up every sub-object of both models.
    thread_local std::vector<TMetaNamedItem *> candidates;
    // The shared vector is filled only after the refresh. Lookups that a refresh sets off on this
    // thread use the same vector and would otherwise overwrite candidates still needed here.
    if (!FindAllNamed(name, candidates))
        return nullptr;
    const bool withNameSpace = HashesNameSpaces();
    // Has to match how items are filed: where namespaces are hashed but not used, the key is the
    // empty namespace, whatever the caller passed.
    const QString keyNameSpace = UsesNameSpaces() && withNameSpace ? nameSpace : QString();
    const Qt::CaseSensitivity cs = IsCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    TMetaNamedItem *withoutId = nullptr;
    int withoutIdCount = 0;
    for (TMetaNamedItem *candidate : candidates) {
        if (candidate->GetObjectId() != -1 ||
            (withNameSpace && candidate->GetNameSpace().compare(keyNameSpace, cs) != 0))
            continue;
        withoutId = candidate;
        ++withoutIdCount;
    }
    if (withoutIdCount == 0)
        return PickNamed(candidates, nameSpace);
    // One item without an id, spelt exactly as asked: the one the identity
    // lookup finds. Anything else (several, or a match only by case
    // folding) is left to the identity lookup itself.
    if (withoutIdCount == 1 && withoutId->GetName() == name &&
        (!withNameSpace || withoutId->GetNameSpace() == keyNameSpace))
        return withoutId;
    TMetaNamedItem *found = TMetaItemsCollection::FindItem(name, nameSpace, objectId);
    return found ? found : FindNamed(name, nameSpace);
}

// Adds a second try to LookUp for dotted names. The name 'c' with the namespace 'a.b' is joined to
// 'a.b.c' and split by the database; if that yields 'b.c' in 'a', this pair is looked up too. A
// namespace without a dot gets no second try.
TMetaNamedItem *TMSBaseCollection::FindItem(const QString &name, const QString &nameSpace, int objectId)
{
    TMetaNamedItem *found = LookUp(name, nameSpace, objectId);
    if (found || !nameSpace.contains(QLatin1Char('.')))
        return found;
    // The caller may have split a name or schema holding a dot at the wrong dot.
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return nullptr;
    QString splitName, splitSchema;
    database->SplitQualifiedName(nameSpace + QLatin1Char('.') + name, splitName, splitSchema,
                                 QStringLiteral("."));
    // An unchanged name means the database split at the same dot, and the lookup would only repeat
    // the first one.
    if (splitName != name)
        found = LookUp(splitName, splitSchema, objectId);
    return found;
}

// Without namespaces or a database the whole text is taken as the name. Otherwise the database's
// split is tried first and then the next dot: 'a.b.c' split into schema 'a' and name 'b.c' is
// tried again as 'c' in 'a.b'. Only that one dot further is tried.
TMSBaseObject *TMSBaseCollection::FindByName(const QString &qualifiedName)
{
    TMSDatabase *database = GetMSDatabase();
    if (!UsesNameSpaces() || !database)
        return static_cast<TMSBaseObject *>(FindItem(qualifiedName, QString(), -1));
    const QString separator = GetSeparator();
    QString name, schema;
    database->SplitQualifiedName(qualifiedName, name, schema, separator);
    if (TMetaNamedItem *found = FindItem(name, schema, -1))
        return static_cast<TMSBaseObject *>(found);
    const qsizetype dot = name.indexOf(separator);
    if (dot < 0)
        return nullptr;
    const QString movedSchema = schema + separator + name.left(dot);
    return static_cast<TMSBaseObject *>(FindItem(name.mid(dot + separator.size()), movedSchema, -1));
}

void TMSBaseCollection::FillRow(const kv::DbRow &row, bool namesOnly)
{
    const kv::DbResultSet &set = row.Set();
    const QString owner = TrimmedColumn(row, set.ColumnIndex(QStringLiteral("owner")));
    const QString name = TrimmedColumn(row, set.ColumnIndex(QStringLiteral("Name")));
    // The item is matched by name before its id is read. An object dropped and created again under
    // the same name thus keeps its item and takes over the new id below.
    TMSBaseObject *item = FindOrInsertAt(RunningPosition, name, RowNameSpace(owner));
    CurrentItem = item;
    ++RunningPosition;
    const int id = set.ColumnIndex(QStringLiteral("id"));
    // A null id becomes -1, the mark of an item without one; a query without the column leaves the
    // id untouched.
    if (id >= 0)
        item->SetObjectId(row.IsNull(id) ? -1 : row.AsInteger(id));
    const int comment = set.ColumnIndex(QStringLiteral("cmt"));
    if (comment >= 0) {
        if (auto *withComment = dynamic_cast<TMSBaseItem *>(item))
            withComment->LoadComment(row, comment);
    }
    // A names-only load leaves the class's own columns unread, while id, comment and principal are
    // still taken from the row.
    if (!namesOnly)
        item->FillFromRow(row, namesOnly);
    item->SetPrincipal(TrimmedColumn(row, set.ColumnIndex(QStringLiteral("principal"))));
}

// The two empty arguments ask the class for the query of all items. With `clear` false the items
// stay and FindOrInsertAt pairs them with the rows; afterwards RunningPosition equals the number
// of rows placed.
void TMSBaseCollection::RunLoadQuery(bool namesOnly, bool clientCursor, bool clear)
{
    RunningPosition = 0;
    CurrentItem = nullptr;
    TMSDatabase *database = GetMSDatabase();
    TCollectionUpdateScope bracket(this);
    if (clear)
        ClearItems();
    const QString sql = GetSelectSQL(QString(), QString());
    if (!database)
        return;
    database->ExecQuery(
        sql, [&](const kv::DbRow &row) { FillRow(row, namesOnly); }, clientCursor);
}

// AfterLoad runs once all rows are in. For a TMSBaseItem it clears the change bits that property
// setters may have recorded while the row was read, so a freshly loaded item has none set.
void TMSBaseCollection::LoadItems()
{
    TMetaItemsCollection::LoadItems();
    RunLoadQuery(false, ClientCursor, true);
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->AfterLoad();
}

void TMSBaseCollection::LoadNames()
{
    TMetaItemsCollection::LoadNames();
    RunLoadQuery(true, false, false);
    // Whatever the rows did not reach is gone from the server.
    TCollectionUpdateScope bracket(this);
    // Runs from the end so that a deletion does not shift the indexes still to be visited. With
    // five items and three rows, items 4 and 3 go.
    for (int i = Count() - 1; i >= RunningPosition; --i)
        Delete(i);
}

// ---- TMSBaseSubObjCollection ----

TMSBaseObject *TMSBaseSubObjCollection::Add()
{
    return static_cast<TMSBaseObject *>(TCollection::Add());
}

// Passing an empty namespace also means that the retry at another dot in the base lookup does not
// happen here.
TMetaNamedItem *TMSBaseSubObjCollection::FindItem(const QString &name, const QString &nameSpace, int objectId)
{
    return TMSBaseOwnedCollection::FindItem(name, QString(), objectId);
}

// ---- TMSBaseObjCollection ----

void TMSBaseObjCollection::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSBaseOwnedCollection::FillRow(row, namesOnly);
    if (!CurrentItem)
        return;
    const kv::DbResultSet &set = row.Set();
    const int shipped = set.ColumnIndex(QStringLiteral("is_ms_shipped"));
    // Both the column and the server version must fit; otherwise the sign of status decides. A
    // null in either column means not a system object, and a row with neither column leaves the
    // flag as it was.
    if (shipped >= 0 && IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        CurrentItem->SetSystemObject(!row.IsNull(shipped) && row.AsBool(shipped));
        return;
    }
    const int status = set.ColumnIndex(QStringLiteral("status"));
    if (status >= 0)
        CurrentItem->SetSystemObject(!row.IsNull(status) && row.AsInt64(status) < 0);
}

// ---- TMSBaseObject ----

TMSDatabase *TMSBaseObject::GetMSDatabase() const
{
    return CachedDynamicCast<TMSDatabase>(GetDatabase());
}

// Null when the object sits in another kind of collection or in none; Refresh then stops after the
// framework's part.
TMSBaseCollection *TMSBaseObject::GetMSCollection() const
{
    return dynamic_cast<TMSBaseCollection *>(GetCollection());
}

// The framework's former namespace is empty while no move is pending. Callers can thus use the
// result as the schema the object still has on the server.
QString TMSBaseObject::GetFormerNameSpace() const
{
    const QString &former = TMetaItem::GetFormerNameSpace();
    return former.isEmpty() ? GetNameSpace() : former;
}

void TMSBaseObject::Assign(const TPersistent *source)
{
    TMetaItem::Assign(source);
    if (auto *object = dynamic_cast<const TMSBaseObject *>(source))
        m_principal = object->m_principal;
}

// Rows go straight to FillFromRow and not through the collection's FillRow. The id, comment and
// principal are therefore not taken from this query unless the subclass's reader does so.
void TMSBaseObject::Refresh()
{
    TMetaItem::Refresh();
    TMSBaseCollection *collection = GetMSCollection();
    TMSDatabase *database = GetMSDatabase();
    if (!collection || !database)
        return;
    const QString sql = collection->GetSelectSQL(GetName(), GetNameSpace());
    // A class without a catalog query has nothing to re-read.
    if (sql.isEmpty())
        return;
    const int rows = database->ExecQuery(
        sql, [&](const kv::DbRow &row) { FillFromRow(row, false); }, false);
    // The row count is the only sign that the object is gone. The exception leaves before
    // AfterLoad, so change bits are not cleared for an object that was not read.
    if (rows == 0) {
        const QString name =
            GetNameSpace().isEmpty() ? GetName() : GetNameSpace() + QLatin1Char('.') + GetName();
        throw ENoItem(FormatMetaLocalizedString(
            QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {name}));
    }
    AfterLoad();
}

// The script is built and run before the base marks the changes applied, because it is made from
// those very records. An exception from the execution skips the base call, so the changes stay
// pending and can be applied again. Without a database nothing runs and the changes are only
// marked applied.
void TMSBaseObject::ApplyChanges()
{
    TMSDatabase *database = GetMSDatabase();
    const QString script = GetModificationSQL();
    if (database)
        ExecuteDDL(*database->Batch(), script, UseTransaction());
    TMetaItem::ApplyChanges();
}

void TMSBaseObject::SetRefreshed(bool value)
{
    TMetaItem::SetRefreshed(value);
    TMetaObject::SetSubTreeRefreshed(this, value);
}

QString TMSBaseObject::GetDropScript(const QString &name)
{
    return GetDropStatement(name.isEmpty() ? GetName() : name);
}

// ---- TMSBaseItem ----

void TMSBaseItem::SetChanged(int bit)
{
    // The list entry makes the object count as modified; the bit only tells the statement writer
    // which property it was.
    AddModification(mkChanged);
    // The mask has 16 bits, so bit 3 sets the value 8, while bit 16 would not fit and is not
    // stored.
    if (bit >= 0 && bit < 16)
        m_changes |= quint16(1u << bit);
}

// Calls the framework's setter directly, since this class's SetComment would record a change. An
// empty text that is not null still sets m_hadComment: the property exists on the server, and a
// later comment must update it rather than add it.
void TMSBaseItem::LoadComment(const kv::DbRow &row, int column)
{
    if (column < 0)
        return;
    const bool isNull = row.IsNull(column);
    TMetaObject::SetComment(isNull ? QString() : row.AsString(column));
    if (!isNull)
        m_hadComment = true;
}

void TMSBaseItem::SetComment(const QString &value)
{
    // Trimming only serves the test for blanks; any other text keeps its outer spaces.
    const QString text = TrimText(value).isEmpty() ? QString() : value;
    // Setting the same text again must leave no modification behind, or the object would be
    // scripted for nothing.
    if (text == GetComment())
        return;
    TMetaObject::SetComment(text);
    SetChanged(0);
}

QString TMSBaseItem::GetCommentSQL(const QString &levelsArgument, bool forceAdd)
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    if (!SupportsExtendedProperties(version))
        return QString();
    // This step has a side effect: it writes the default schema into the item and its parent. It
    // has to come before GetExtPropertyLevels below, so that a subclass building the levels from
    // the namespace finds one there.
    if (database && ModifyList().HasModification(mkCreated)) {
        // A new object written without a schema lands in the connection's
        // default schema (the user's name before 2005).
        const QString defaultSchema =
            IsServer2005OrLater(version) ? database->GetDefaultSchema() : database->DatabaseUser;
        // Only an empty namespace is filled, and only where the collection's objects live in a
        // schema; other items are left alone.
        auto fill = [&](TMetaObject *object) {
            auto *item = dynamic_cast<TMetaItem *>(object);
            if (item && item->GetNameSpace().isEmpty() &&
                database->UsesSchemaNamespace(dynamic_cast<TMetaCollection *>(item->GetCollection())))
                item->SetNameSpace(defaultSchema);
        };
        fill(this);
        if (GetParentObject())
            fill(GetParentObject());
    }
    return DescriptionPropertySQL(GetComment(), GetExtPropertyLevels(levelsArgument), m_hadComment, forceAdd);
}

// The stored state and the new text choose the procedure. No comment before and 'x' now adds, a
// comment before and 'x' now updates, and a comment before and an empty text now drops. With
// forceAdd the stored state is ignored, so 'x' adds and an empty text gives no statement.
QString DescriptionPropertySQL(const QString &comment, const QString &levels, bool hadComment, bool forceAdd)
{
    if (!hadComment || forceAdd) {
        if (comment.isEmpty())
            return QString();
        // Both values go in through a single arg call. With chained calls a '%2' inside the
        // comment text would itself be replaced by the levels.
        return QStringLiteral("EXEC sp_addextendedproperty 'MS_Description', %1, %2\r\nGO")
            .arg(QuoteStringLiteralW(comment), levels);
    }
    if (!comment.isEmpty())
        return QStringLiteral("EXEC sp_updateextendedproperty 'MS_Description', %1, %2\r\nGO")
            .arg(QuoteStringLiteralW(comment), levels);
    return QStringLiteral("EXEC sp_dropextendedproperty 'MS_Description', %1\r\nGO").arg(levels);
}

// Names the object by its former schema and former name, because GetAlterSQL puts this statement
// first: when it runs, no rename of the same script has happened yet.
QString TMSBaseItem::GetSchemaTransferSQL()
{
    if (!ModifyList().HasModification(mkNameSpaceChanged))
        return QString();
    const int version = ServerVersionOf(GetMSDatabase());
    if (IsServer2005OrLater(version))
        return QStringLiteral("ALTER SCHEMA %1\r\n  TRANSFER %2.%3\r\nGO")
            .arg(QuoteName(GetNameSpace()), QuoteName(GetFormerNameSpace()), QuoteName(GetFormerName()));
    // Each part bracketed inside the literal, so that a dot or a bracket in
    // a name cannot make it name another object.
    const QString objectName =
        BracketQuoteName(GetFormerNameSpace()) + QLatin1Char('.') + BracketQuoteName(GetFormerName());
    return QStringLiteral("EXEC sp_changeobjectowner %1, %2\r\nGO")
        .arg(QuoteStringLiteralW(objectName), QuoteStringLiteralW(GetNameSpace()));
}

// Uses the current namespace, since the transfer has already moved the object when this runs. The
// old name is quoted as part of a qualified name, but the new one is passed bare: sp_rename takes
// it literally, and brackets would become part of the name.
QString TMSBaseItem::GetRenameSQL(const QString &oldName)
{
    return QStringLiteral("EXEC sp_rename %1, %2, 'OBJECT'\r\nGO")
        .arg(QuoteStringLiteralW(QuoteName(GetNameSpace()) + QLatin1Char('.') + QuoteName(oldName)),
             QuoteStringLiteralW(GetName()));
}

QString TMSBaseItem::GetAlterSQL()
{
    QString script = GetSchemaTransferSQL();
    const TModifyList &list = ModifyList();
    for (int i = 0; i < list.Count(); ++i) {
        const TModifyItem entry = list.Item(i);
        // The transfer already stands at the head of the script; handling the entry here would
        // move the object twice.
        if (entry.Kind == mkNameSpaceChanged)
            continue;
        // Lets a statement writer learn through CurrentModificationIndex which entry it is
        // writing; -1 means that no script is being built.
        m_curModIndex = i;
        QString statement;
        switch (entry.Kind) {
        case mkCreated:
            statement = GetRecreateSQL();
            break;
        case mkDropped:
            statement = GetDropStatement(entry.Text);
            break;
        case mkRename:
            statement = GetRenameSQL(entry.Text);
            break;
        case mkChanged:
            statement = GetPropertyChangeSQL(entry.Text);
            break;
        case mkScript:
            statement = entry.Text;
            break;
        default:
            break;
        }
        AppendScriptBlock(script, statement);
    }
    m_curModIndex = -1;
    return script;
}

// Runs the base first, so a failing script leaves the bits in place for another try. A comment
// present now exists on the server, and its next change has to be an update.
void TMSBaseItem::ApplyChanges()
{
    TMSBaseDpndObject::ApplyChanges();
    m_changes = 0;
    if (!GetComment().isEmpty())
        m_hadComment = true;
}

QString TMSBaseItem::GetChangeScript()
{
    AddModification(mkChanged);
    // Assigned and not added, so bits recorded earlier do not get into this script: the mask is
    // exactly 2.
    m_changes = quint16(1u << 1);
    QString script = GetModificationSQL();
    ResetModifications(false);
    return script;
}

void TMSBaseItem::Assign(const TPersistent *source)
{
    TMSBaseDpndObject::Assign(source);
    auto *item = dynamic_cast<const TMSBaseItem *>(source);
    if (!item)
        return;
    // SetComment may record bit 0 on this item, so the source's flags are copied after it. In the
    // reverse order the copy could show a changed comment where the source has none.
    SetComment(item->GetComment());
    m_hadComment = item->m_hadComment;
    m_changes = item->m_changes;
    SetSystemObject(item->IsSystemObject());
}

// ---- TMSBaseSubItem ----

bool TMSBaseSubItem::IsSystemObject() const
{
    if (TMetaObject *parent = GetParentObject())
        return parent->IsSystemObject();
    return TMSBaseItem::IsSystemObject();
}

// A sub-object has no namespace of its own, so the qualified old name needs the parent's schema.
QString TMSBaseSubItem::GetRenameSQL(const QString &oldName)
{
    TMetaObject *parent = GetParentObject();
    const QString schema = parent ? parent->GetNameSpace() : GetNameSpace();
    return QStringLiteral("EXEC sp_rename %1, %2, 'OBJECT'\r\nGO")
        .arg(QuoteStringLiteralW(QuoteName(schema) + QLatin1Char('.') + QuoteName(oldName)),
             QuoteStringLiteralW(GetName()));
}

// ---- Helpers ----

TMetaObject *GetCollectionOwner(const TCollection *collection)
{
    // A null collection and one of another kind both end as null here.
    auto *meta = dynamic_cast<const TMetaCollection *>(collection);
    return meta ? meta->GetOwnerObject() : nullptr;
}

QString GetObjectNameSpace(const TMetaNamedItem *item)
{
    return item ? item->GetNameSpace() : QString();
}

void SetObjectNameSpace(TMetaNamedItem *item, const QString &nameSpace)
{
    if (item)
        item->SetNameSpace(nameSpace);
}

TMetaNamedItem *FindObject(TMetaNamedItemCollection *collection, const QString &name,
                           const QString &nameSpace)
{
    return collection ? collection->Find(name, nameSpace) : nullptr;
}

// Tries the database's split first, then other dots, and the display form only when the split gave
// no schema. The first hit wins, so the order decides when several readings of a text name
// existing items.
TMetaNamedItem *FindItemByQualifiedName(TMetaItemsCollection *collection, const QString &qualifiedName)
{
    if (!collection)
        return nullptr;
    auto *database = dynamic_cast<TMSDatabase *>(collection->GetDatabase());
    QString name = qualifiedName;
    QString schema;
    const QString separator = collection->GetSeparator();
    if (database && database->UsesSchemaNamespace(collection))
        database->SplitQualifiedName(qualifiedName, name, schema, separator);
    if (TMetaNamedItem *found = collection->FindItem(name, schema, -1))
        return found;
    if (!schema.isEmpty()) {
        const qsizetype dot = name.indexOf(separator);
        if (dot >= 0) {
            if (TMetaNamedItem *found = collection->FindItem(name.mid(dot + separator.size()),
                                                             schema + separator + name.left(dot), -1))
                return found;
        }
        // Split at a later dot than the one that ends the schema (a
        // disconnected database splits at the last one): the schema's tail
        // belongs to the name.
        for (qsizetype at = schema.lastIndexOf(separator); at > 0;
             at = schema.lastIndexOf(separator, at - 1)) {
            // Moves the split leftwards one dot at a time. 'a.b.c.d' split into schema 'a.b.c' and
            // name 'd' is tried as 'c.d' in 'a.b', then as 'b.c.d' in 'a'. The loop ends before
            // the schema would become empty.
            if (TMetaNamedItem *found = collection->FindItem(
                    schema.mid(at + separator.size()) + separator + name, schema.left(at), -1))
                return found;
        }
        return nullptr;
    }
    if (dynamic_cast<TMSBaseSubObjCollection *>(collection))
        return nullptr;
    // The display form of older tools: 'name (owner)'.
    QString owner = QStringLiteral("dbo");
    QString bareName = qualifiedName;
    const qsizetype open = qualifiedName.lastIndexOf(QLatin1String(" ("));
    if (qualifiedName.endsWith(QLatin1Char(')')) && open >= 0) {
        bareName = qualifiedName.left(open);
        // For 'T1 (joe)' the ' (' is at 2 and the size is 8, so three characters from index 4 give
        // 'joe' and the bare name is 'T1'.
        owner = qualifiedName.mid(open + 2, qualifiedName.size() - open - 3);
    }
    // A plain name without the owner part would repeat the first lookup's name, so it is not tried
    // again under dbo. 'T1 (dbo)' does pass, as its bare name differs from the text.
    if (owner != QLatin1String("dbo") || bareName != name)
        return collection->FindItem(bareName, owner, -1);
    return nullptr;
}

// Looks one level up, as sub-objects are filled while their parent or the parent's collection
// loads: a column counts as loading while the list of tables does. Owners further up are not
// asked.
bool IsInLoad(const TMetaObject *item)
{
    if (!item)
        return false;
    if (auto *collection = item->GetOwnerCollection(); collection && collection->IsLoading())
        return true;
    TMetaObject *parent = item->GetOwner();
    if (!parent)
        return false;
    if (parent->IsLoading())
        return true;
    TMetaCollection *parentCollection = parent->GetOwnerCollection();
    return parentCollection && parentCollection->IsLoading();
}
