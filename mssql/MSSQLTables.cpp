/*
 * Loads the tables of a SQL Server database from its catalog and keeps each table's options, parts
 * and change bits. TMSTables::GetSelectSQL picks a query by server version and load mode, and
 * FillRow and FillFromRow turn its rows into table values. In a full load, LoadItems then runs one
 * query per part kind for all tables and deals the rows out by name, while a table read on its own
 * refreshes its own parts. IsLoading tells the two cases apart, and the RunningPosition cursors
 * rely on rows arriving in list order. Setters raise change bits, whereas loading and Assign
 * mostly write the members directly.
 */
#include "mssql/MSSQLTables.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

namespace
{

// A negative index means the result set has no such column. FillFromRow uses this to keep the
// value it has instead of overwriting it from a column that was not selected.
bool HasColumn(const kv::DbRow &row, const QString &name)
{
    return row.Set().ColumnIndex(name) >= 0;
}

// A null source or the collection itself leaves the target untouched and raises no change bit. Any
// other source raises tcParts, even when its contents equal what was there before.
template <class C> void CopyCollection(C *target, const C *source, TMSTable *table)
{
    if (!source || source == target)
        return;
    target->Assign(source);
    table->SetChanged(TMSTable::tcParts);
}

} // namespace

// One hit is enough: type U with the name dtproperties and msShipped false still counts as a
// system table. The name comparison is case-sensitive. Callers pass msShipped as false for servers
// before 2005, whose query has no such column.
bool IsSystemTableRow(const QString &type, const QString &name, bool msShipped)
{
    return type == QLatin1String("S") || name == QLatin1String("dtproperties") || msShipped;
}

// Index id 0 is the heap and 1 the clustered index, and a table has one or the other, so each
// partition yields one row. A table with 4 partitions and two nonclustered indexes gives 4 rows
// here, not 12.
QString TablePartitionsSQL(const QString &name, const QString &schema)
{
    QString sql = QStringLiteral("SELECT p.partition_number, p.rows, p.data_compression");
    // Only the all-tables form needs the table and schema names in its rows, because MergeRows
    // finds the owner by them. The one-table caller already knows whose rows it gets.
    if (name.isEmpty())
        sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
    sql += QStringLiteral(" FROM sys.partitions p "
                          "INNER JOIN sys.all_objects t ON t.object_id = p.object_id "
                          "INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
                          "INNER JOIN sys.indexes i ON i.object_id = p.object_id AND i.index_id = p.index_id "
                          "AND (i.index_id = 0 OR i.index_id = 1)");
    // The all-tables form sorts by table, then schema, as the table query does, so MergeRows can
    // move forward through the list. Both forms end on the partition number, which keeps a table's
    // partitions in order.
    if (!name.isEmpty())
        sql += QStringLiteral("WHERE t.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(schema) + QStringLiteral("' ORDER BY p.partition_number");
    else
        sql += QStringLiteral(" ORDER BY t.name, u.name, p.partition_number");
    return sql;
}

// ---- TMSTableWithGrants ----

TMSTableWithGrants::TMSTableWithGrants(TMSTable *table) : TMSItemWithGrants(table), m_table(table)
{
}

// The answer can cost a server query, since the table falls back to one when no loaded column has
// the id. The table owns this object, so m_table stays valid as long as it is used from within the
// table's lifetime.
QString TMSTableWithGrants::GetColumnName(int columnId)
{
    return m_table->GetColumnNameById(columnId);
}

// ---- TMSTable ----

TMSTable::TMSTable(TCollection *collection) : TMSBaseItem(collection)
{
    // These two are not registered as sub-collections, so GetSubCollection cannot return them and
    // IsModified does not ask them. A compression change is tracked through the table's own
    // tcCompression bit.
    m_grants = std::make_unique<TMSTableWithGrants>(this);
    m_partitions = std::make_unique<TMSIndexPartitions>(this);
    m_ftNameSpaceEnabled = true;
}

// Defined here and not in the header because the unique_ptr members need complete types to delete,
// and the header only forward-declares most of them.
TMSTable::~TMSTable() = default;

// The unique_ptr members own the collections, and the base is handed plain pointers to them.
// Methods such as Assign, IsModified and FindField dereference the collections without a check, so
// this has to run before them.
void TMSTable::CreateSubCollections()
{
    TMSBaseItem::CreateSubCollections();
    m_fields = std::make_unique<TMSFields>(this);
    m_indices = std::make_unique<TMSIndices>(this);
    m_checks = std::make_unique<TMSChecks>(this);
    m_triggers = std::make_unique<TMSTriggers>(this);
    m_foreignKeys = std::make_unique<TMSForeignKeys>(this);
    AddSubCollection(m_fields.get());
    AddSubCollection(m_indices.get());
    AddSubCollection(m_checks.get());
    AddSubCollection(m_triggers.get());
    AddSubCollection(m_foreignKeys.get());
}

void TMSTable::FreeSubCollections()
{
    // The collections live as long as the table; their items go here.
    TMSBaseItem::FreeSubCollections();
}

TMetaCollection *TMSTable::GetSubCollection(const TCollectionItemClass &itemClass) const
{
    return SubCollectionOfClass(
        itemClass, {m_fields.get(), m_indices.get(), m_checks.get(), m_foreignKeys.get(), m_triggers.get()});
}

void TMSTable::SetFileStreamGroup(const QString &value)
{
    if (TakeValue(m_fileStreamGroup, value))
        SetChanged(tcFileStream);
}

// The value is stored on every server version, but the change bit is raised only where the option
// exists. On an older server the property therefore reads back as set while no change is recorded
// for it.
void TMSTable::SetLargeValueTypesOutOfRow(bool value)
{
    if (m_largeValueTypesOutOfRow == value)
        return;
    m_largeValueTypesOutOfRow = value;
    if (SupportsLargeValueTypesOption(ServerVersionOf(GetMSDatabase())))
        SetChanged(tcLargeValues);
}

void TMSTable::SetTableLockOnBulkLoad(bool value)
{
    if (TakeValue(m_tableLockOnBulkLoad, value))
        SetChanged(tcTableLock);
}

// Works like SetLargeValueTypesOutOfRow: the limit is kept in any case, and tcTextInRow is raised
// only if the server version supports the option.
void TMSTable::SetTextInRowLimit(int value)
{
    if (m_textInRowLimit == value)
        return;
    m_textInRowLimit = value;
    if (SupportsTextInRow(ServerVersionOf(GetMSDatabase())))
        SetChanged(tcTextInRow);
}

void TMSTable::SetFTDirectory(const QString &value)
{
    if (TakeValue(m_ftDirectory, value))
        SetChanged(tcFTDirectory);
}

void TMSTable::SetFTNameSpaceEnabled(bool value)
{
    if (TakeValue(m_ftNameSpaceEnabled, value))
        SetChanged(tcFTNameSpace);
}

// This and the next four setters copy the contents into the table's existing collection. The
// argument stays with its owner, and a pointer obtained earlier from the matching getter still
// points to the table's collection.
void TMSTable::SetFields(const TMSFields *value)
{
    CopyCollection(m_fields.get(), value, this);
}
void TMSTable::SetIndices(const TMSIndices *value)
{
    CopyCollection(m_indices.get(), value, this);
}
void TMSTable::SetChecks(const TMSChecks *value)
{
    CopyCollection(m_checks.get(), value, this);
}
void TMSTable::SetTriggers(const TMSTriggers *value)
{
    CopyCollection(m_triggers.get(), value, this);
}
void TMSTable::SetForeignKeys(const TMSForeignKeys *value)
{
    CopyCollection(m_foreignKeys.get(), value, this);
}

TMSField *TMSTable::FindField(const QString &name)
{
    return m_fields->FindField(name);
}

// Searches the loaded columns first and asks the server only if none has the id. The id is
// compared with ColumnId and never used as a list position: after the second of three columns is
// dropped, id 3 sits at position 1.
QString TMSTable::GetColumnNameById(int columnId)
{
    // While the whole collection is loading, LoadItems fills the columns itself, so a refresh here
    // would start a separate read for one table in the middle of that load.
    auto *tables = dynamic_cast<TMSTables *>(GetOwnerCollection());
    if (!(tables && tables->IsLoading()))
        m_fields->RefreshIfStale();
    for (int i = 0; i < m_fields->Count(); ++i) {
        if (m_fields->GetItem(i)->ColumnId == columnId)
            return m_fields->GetItem(i)->GetName();
    }
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return QString();
    const int version = ServerVersionOf(database);
    // The arg calls bind to the last literal only, so a percent sign in the join clauses is left
    // alone. Both names go into one arg call, which replaces them together; with two calls, a
    // table name containing %3 would have the schema name put inside it.
    const QString sql = QStringLiteral("SELECT c.name FROM syscolumns c INNER") +
                        ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("c.id")) + QStringLiteral(" INNER") +
                        SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t")) +
                        QStringLiteral(" WHERE c.colid = %1 AND t.name = %2 AND u.name = %3")
                            .arg(columnId)
                            .arg(QuoteStringLiteralW(GetName()), QuoteStringLiteralW(GetNameSpace()));
    QStringList values;
    QList<bool> nulls;
    // Any return other than 1, a row without exactly one value, or a null value gives an empty
    // name. The default of true makes a missing null flag count as null.
    if (database->QueryFirstRow(sql, values, nulls) != 1 || values.size() != 1 || nulls.value(0, true))
        return QString();
    return values.first().trimmed();
}

// The partition list reports through the changed flag whether anything differed, so setting the
// same compressions again raises no bit. Loading goes through LoadRow instead and does not pass
// here.
void TMSTable::SetPartitionCompression(const QList<TMSTableCompression> &list)
{
    bool changed = false;
    m_partitions->SetCompressions(list, changed);
    if (changed)
        SetChanged(tcCompression);
}

// The base part is copied for any source. A source that is not a table, or the table itself, ends
// the method there with the table's options and parts untouched.
void TMSTable::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSTable *>(source);
    if (!other || other == this)
        return;
    // These are direct member writes that bypass the setters, so copying the options raises none
    // of their change bits. An option added to the class has to be added here too, or copies lose
    // it.
    m_fileGroup = other->m_fileGroup;
    m_partitionColumn = other->m_partitionColumn;
    m_textFileGroup = other->m_textFileGroup;
    m_fileStreamGroup = other->m_fileStreamGroup;
    m_largeValueTypesOutOfRow = other->m_largeValueTypesOutOfRow;
    m_tableLockOnBulkLoad = other->m_tableLockOnBulkLoad;
    m_textInRowLimit = other->m_textInRowLimit;
    m_isFileTable = other->m_isFileTable;
    m_ftDirectory = other->m_ftDirectory;
    m_ftNameSpaceEnabled = other->m_ftNameSpaceEnabled;
    // The source's derived values: for a FileTable they come from its
    // columns and indexes.
    FTPrimaryKeyName = other->GetFileTablePrimaryKeyName();
    FTStreamIdUniqueName = other->GetFileTableStreamIdUniqueName();
    FTFullPathUniqueName = other->GetFileTablePathUniqueName();
    FTCollation = other->GetFileTableNameCollation();
    m_fields->Assign(other->m_fields.get());
    m_indices->Assign(other->m_indices.get());
    m_checks->Assign(other->m_checks.get());
    m_triggers->Assign(other->m_triggers.get());
    m_foreignKeys->Assign(other->m_foreignKeys.get());
    m_partitions->Assign(*other->m_partitions);
    m_grants->Assign(*other->m_grants);
}

// A change in any part makes the table count as modified, even when its own options are unchanged.
bool TMSTable::IsModified() const
{
    return TMSBaseItem::IsModified() || m_fields->IsModified() || m_indices->IsModified() ||
           m_foreignKeys->IsModified() || m_checks->IsModified() || m_triggers->IsModified();
}

// The keep flag goes unchanged to the table and to the same five collections that IsModified asks,
// so the two lists have to stay in step. A collection missing here would leave the table modified
// after a reset.
void TMSTable::ResetModifications(bool keep)
{
    TMSBaseItem::ResetModifications(keep);
    m_fields->ResetModifications(keep);
    m_foreignKeys->ResetModifications(keep);
    m_checks->ResetModifications(keep);
    m_indices->ResetModifications(keep);
    m_triggers->ResetModifications(keep);
}

// One of these three bits is enough to turn the transaction off for the whole change: with
// tcComment and tcTableLock both set, the result is false.
bool TMSTable::UseTransaction() const
{
    return !(IsChanged(tcLargeValues) || IsChanged(tcTableLock) || IsChanged(tcTextInRow));
}

// A names-only row is left to TMSTables::FillRow, which sets the system and FileTable flags in
// both modes. A full row sets the options here; whether the parts are read as well depends on
// whether the whole collection is loading.
void TMSTable::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    if (namesOnly)
        return;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool is2005 = IsServer2005OrLater(version);
    if (HasColumn(row, QStringLiteral("owner")))
        SetNameSpace(RowText(row, QStringLiteral("owner")));
    if (HasColumn(row, QStringLiteral("id")))
        SetObjectId(RowInteger(row, QStringLiteral("id")));
    if (IsServer2000OrLater(version))
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
    // The version test comes first so that is_ms_shipped is read only from queries that select it.
    // The same guard protects partcol and the large value option below.
    SetSystemObject(IsSystemTableRow(RowText(row, QStringLiteral("type")), GetName(),
                                     is2005 && RowBool(row, QStringLiteral("is_ms_shipped"))));
    m_fileGroup = RowText(row, QStringLiteral("groupname"));
    m_partitionColumn = is2005 ? RowText(row, QStringLiteral("partcol")) : QString();
    m_largeValueTypesOutOfRow = is2005 && RowBool(row, QStringLiteral("large_value_types_out_of_row"));
    // From 2005 on the value is a bit column of sys.tables. Before that it comes from
    // OBJECTPROPERTY, which yields an integer, so it is compared with 1.
    m_tableLockOnBulkLoad = is2005 ? RowBool(row, QStringLiteral("lock_on_bulk_load"))
                                   : RowInteger(row, QStringLiteral("lock_on_bulk_load")) == 1;
    m_textFileGroup = RowText(row, QStringLiteral("textgroup"));
    m_textInRowLimit = RowInteger(row, QStringLiteral("text_in_row_limit"));
    m_fileStreamGroup = SupportsFileStream(version) ? RowText(row, QStringLiteral("fsgroup")) : QString();
    // The column comes from an outer join to sys.filetables, so null means the table has no row
    // there and is an ordinary table. A value of 0 is a FileTable with its namespace off, and 1 is
    // one with it on. A negative index means the query did not select the column.
    const int enabled = row.Set().ColumnIndex(QStringLiteral("is_enabled"));
    if (SupportsFileTables(version) && enabled >= 0) {
        m_isFileTable = !row.IsNull(enabled);
        m_ftNameSpaceEnabled = m_isFileTable && row.AsBool(enabled);
        m_ftDirectory = RowText(row, QStringLiteral("directory_name"));
    } else {
        m_isFileTable = false;
        m_ftNameSpaceEnabled = false;
        m_ftDirectory.clear();
    }
    // These names are filled by Assign, so clearing them keeps a table that is read again from
    // carrying names left by an earlier copy.
    FTPrimaryKeyName.clear();
    FTStreamIdUniqueName.clear();
    FTFullPathUniqueName.clear();
    FTCollation.clear();

    // RunningPosition is where the next search by name begins. A position left by an earlier load
    // would start that search in the middle of the new list.
    for (TMSBaseCollection *collection : std::initializer_list<TMSBaseCollection *>{
             m_fields.get(), m_indices.get(), m_checks.get(), m_triggers.get(), m_foreignKeys.get()})
        collection->RunningPosition = 0;
    // Emptied before either path adds rows: the query below for a single table, or the merge in
    // TMSTables::LoadItems for all of them.
    m_partitions->Clear();
    auto *tables = dynamic_cast<TMSTables *>(GetOwnerCollection());
    // In a collection load the parts arrive later through one query per kind. Refreshing them here
    // as well would, for 200 tables, mean 1000 collection refreshes.
    if (!(tables && tables->IsLoading())) {
        // This table alone is read again: its parts follow at once.
        for (TMSBaseCollection *collection : std::initializer_list<TMSBaseCollection *>{
                 m_fields.get(), m_indices.get(), m_checks.get(), m_triggers.get(), m_foreignKeys.get()})
            collection->Refresh();
        if (SupportsDataCompression(version) && database)
            database->ExecQuery(TablePartitionsSQL(GetName(), GetNameSpace()),
                                [this](const kv::DbRow &partitionRow) { m_partitions->LoadRow(partitionRow); });
        for (TMSBaseCollection *collection : std::initializer_list<TMSBaseCollection *>{
                 m_fields.get(), m_indices.get(), m_checks.get(), m_triggers.get(), m_foreignKeys.get()})
            collection->SetLoaded(true);
    }
    m_partitions->AcceptAll();
}

// ---- TMSTables ----

TMSTable *TMSTables::FindByQualifiedName(const QString &text)
{
    return static_cast<TMSTable *>(FindItemByQualifiedName(this, text));
}

// Builds one of three queries: the old system tables before 2005, a short form while names are
// loading, and the full form. All of them use the aliases o and u, so the filter and sort at the
// end fit each one. The column aliases are the names that FillFromRow and FillRow look up, so
// renaming one means changing both sides.
QString TMSTables::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString sql;
    if (!IsServer2005OrLater(version)) {
        sql = QStringLiteral("SELECT o.id, o.name, g.groupname, tg.groupname AS textgroup, u.name AS owner, "
                             "OBJECTPROPERTY(o.id, 'IsAnsiNullsOn') AS uses_ansi_nulls, OBJECTPROPERTY(o.id, "
                             "'IsQuotedIdentOn') AS quotedident, OBJECTPROPERTY(o.id, 'TableIsLockedOnBulkLoad') AS "
                             "lock_on_bulk_load, OBJECTPROPERTY(o.id, 'TableTextInRowLimit') AS text_in_row_limit, "
                             "o.type");
        // Both texts stay empty before 2000, so the result then has no cmt column; FillFromRow
        // reads the comment only from 2000 on.
        QString commentColumn, commentJoin;
        if (IsServer2000OrLater(version)) {
            commentColumn = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
            commentJoin = CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject,
                                            commentColumn);
        }
        sql += commentColumn;
        // Index ids below 2 are the heap or the clustered index and give the table's file group.
        // Id 255 is the entry for text and image data and gives textgroup. Outer joins keep tables
        // that have no such data.
        sql += QStringLiteral(" FROM sysobjects o LEFT OUTER JOIN sysindexes i ON o.id = i.id AND i.indid < 2"
                              " LEFT OUTER JOIN sysfilegroups g ON g.groupid = i.groupid"
                              " LEFT OUTER JOIN sysindexes ti ON o.id = ti.id AND ti.indid = 255"
                              " LEFT OUTER JOIN sysfilegroups tg ON tg.groupid = ti.groupid"
                              " INNER JOIN sysusers u ON u.uid = o.uid") +
               commentJoin;
    } else if (IsLoadingNames()) {
        // The names form leaves out the storage joins but still selects type, is_ms_shipped and
        // is_enabled, because FillRow reads them in this mode too.
        const bool fileTables = SupportsFileTables(version);
        sql = QStringLiteral("SELECT o.object_id AS id, o.name, u.name AS owner, o.type, o.is_ms_shipped, "
                             "CAST(p.[value] AS nvarchar(4000)) AS cmt");
        if (fileTables)
            sql += QStringLiteral(", ft.is_enabled");
        sql += QStringLiteral(" FROM sys.all_objects o "
                              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
                              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND "
                              "p.minor_id = 0 AND p.name = 'MS_Description'");
        if (fileTables)
            sql += QStringLiteral(" LEFT OUTER JOIN sys.filetables ft ON ft.object_id = o.object_id ");
    } else {
        sql = QStringLiteral("SELECT o.object_id AS id, o.name, g.name AS groupname, tg.name AS textgroup, u.name AS "
                             "owner, o.type, CAST(p.[value] AS nvarchar(4000)) AS cmt, pr.name AS principal, "
                             "COL_NAME(o.object_id, ic.column_id) AS partcol, o2.uses_ansi_nulls, o2.is_replicated, "
                             "o2.lock_on_bulk_load, o2.text_in_row_limit, o2.large_value_types_out_of_row, "
                             "o.is_ms_shipped, OBJECTPROPERTY(o.object_id, 'IsQuotedIdentOn') AS quotedident");
        if (SupportsFileStream(version))
            sql += QStringLiteral(", fsg.name AS fsgroup");
        if (SupportsFileTables(version))
            sql += QStringLiteral(", ft.directory_name, ft.is_enabled");
        // The join to sys.tables is an outer one because system tables from sys.all_objects have
        // no row there. The test on partition_ordinal keeps only the partitioning column: an
        // unpartitioned table with a three-column clustered key still gives one row, with partcol
        // null, and not three.
        sql += QStringLiteral(" FROM sys.all_objects o "
                              "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
                              "LEFT OUTER JOIN sys.tables o2 ON o.object_id = o2.object_id "
                              "LEFT OUTER JOIN sys.indexes i ON i.object_id = o.object_id AND i.index_id <= 1 "
                              "LEFT OUTER JOIN sys.data_spaces g ON g.data_space_id = i.data_space_id "
                              "LEFT OUTER JOIN sys.data_spaces tg ON tg.data_space_id = o2.lob_data_space_id "
                              "LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id "
                              "LEFT OUTER JOIN sys.index_columns ic ON ic.object_id = o.object_id AND ic.index_id <= 1 "
                              "AND ic.partition_ordinal > 0 "
                              "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND "
                              "p.minor_id = 0 AND p.name = 'MS_Description'");
        // The joins below follow the comment join's last condition, so each
        // starts with a blank of its own.
        if (SupportsFileStream(version))
            sql += QStringLiteral(" LEFT OUTER JOIN sys.data_spaces fsg ON fsg.data_space_id = o2.filestream_data_space_id ");
        if (SupportsFileTables(version))
            sql += QStringLiteral(" LEFT OUTER JOIN sys.filetables ft ON ft.object_id = o.object_id ");
    }
    // A lookup by name does not test the object type. The sort of the full list is what the part
    // queries match, so changing it here affects how MergeRows finds its tables.
    if (!name.isEmpty())
        sql += QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
    else
        sql += QStringLiteral(" WHERE o.type in ('U', 'S') ORDER BY o.name, u.name");
    // The hint is added last because T-SQL accepts OPTION only after WHERE and ORDER BY.
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// Lets the base handle the row, then sets the system and FileTable flags on the current item. This
// is needed for names-only loads, where FillFromRow returns at once.
void TMSTables::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *table = static_cast<TMSTable *>(CurrentItem);
    if (!table)
        return;
    const int version = ServerVersionOf(GetMSDatabase());
    table->SetSystemObject(
        IsSystemTableRow(RowText(row, QStringLiteral("type")), table->GetName(),
                         IsServer2005OrLater(version) && RowBool(row, QStringLiteral("is_ms_shipped"))));
    const int enabled = row.Set().ColumnIndex(QStringLiteral("is_enabled"));
    if (!SupportsFileTables(version) || enabled < 0) {
        table->SetIsFileTable(false);
        table->SetFTNameSpaceEnabled(false);
    } else {
        table->SetIsFileTable(!row.IsNull(enabled));
        table->SetFTNameSpaceEnabled(!row.IsNull(enabled) && row.AsBool(enabled));
    }
}

// Each search starts at the table that took the previous row, so sorted rows need a single pass:
// for tables A, B, C, the rows A, B, B, C land at 0, 1, 1, 2. A row whose table is not in the list
// is dropped and leaves the position where it was. Handlers must not add or remove tables.
void TMSTables::MergeRows(const QString &sql, const std::function<void(TMSTable *, const kv::DbRow &)> &handler)
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || sql.isEmpty())
        return;
    // Counted after the guard, so a call without a database or SQL text does not add to
    // PartQueryCount.
    ++PartQueryCount;
    int position = 0;
    database->ExecQuery(sql, [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, QStringLiteral("tblname")),
                                            RowText(row, QStringLiteral("uname")), position);
        if (index < 0)
            return;
        position = index;
        handler(GetItem(index), row);
    });
}

// Loads the tables, empties their parts, merges each part kind from its own query, and only then
// marks the collections loaded and runs the finishing passes. The order matters, since later steps
// look up items that earlier ones created.
void TMSTables::LoadItems()
{
    PartQueryCount = 0;
    TMSCollectionOf::LoadItems();
    if (Count() == 0)
        return;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    // Rows are merged into whatever the collections hold, so old items have to go first or a
    // second load would add to them.
    for (int i = 0; i < Count(); ++i) {
        TMSTable *table = GetItem(i);
        for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
                 table->GetFields(), table->GetIndices(), table->GetChecks(), table->GetForeignKeys(),
                 table->GetTriggers()}) {
            collection->ClearItems();
            collection->SetLoaded(false);
        }
    }
    // The part queries are built through a table's collections, so the first table lends its own.
    // The empty name arguments ask for the rows of all tables.
    TMSTable *first = GetItem(0);
    // The part queries do not depend on one another: one batch.
    QStringList parts{first->GetFields()->GetSelectSQL(QString(), QString()),
                      first->GetIndices()->GetSelectSQL(QString(), QString()),
                      IndexColumnsSQL(first->GetIndices(), QString(), true)};
    if (SupportsDataCompression(version))
        parts << IndexPartitionsSQL(first->GetIndices(), QString(), true)
              << TablePartitionsSQL(QString(), QString());
    parts << first->GetChecks()->GetSelectSQL(QString(), QString())
          << first->GetTriggers()->GetSelectSQL(QString(), QString());
    if (database && !IsServer2005OrLater(version))
        parts << TriggerTextSQL(first->GetTriggers(), QString());
    parts << first->GetForeignKeys()->GetSelectSQL(QString(), QString());
    if (database && IsServer2005OrLater(version))
        parts << ForeignKeyColumnsSQL(first->GetForeignKeys(), QString());
    // The list repeats the builder calls and version tests used for the queries below, so a query
    // added or changed there needs the same change here. The group stays alive until the method
    // returns and so spans all of them.
    TMSQueryGroup group(database, parts);
    // Columns of every table.
    MergeRows(first->GetFields()->GetSelectSQL(QString(), QString()),
              [](TMSTable *table, const kv::DbRow &row) { table->GetFields()->FillRow(row, false); });
    // Indexes, their columns and the key marks of one-column keys.
    MergeRows(first->GetIndices()->GetSelectSQL(QString(), QString()),
              [](TMSTable *table, const kv::DbRow &row) { table->GetIndices()->FillRow(row, false); });
    // Finds the index a row belongs to, using a cursor kept in each table's index collection. Rows
    // for PK, PK, IX give 0, 0, 1 when the indexes are listed in that order. An unknown index
    // gives null, and the callers skip the row.
    auto indexOfRow = [](TMSTable *table, const kv::DbRow &row) -> TMSIndex * {
        TMSIndices *indices = table->GetIndices();
        const int index = FindItemIndexFrom(indices, RowText(row, QStringLiteral("indname")), QString(),
                                            indices->RunningPosition);
        if (index < 0)
            return nullptr;
        indices->RunningPosition = index;
        return indices->GetItem(index);
    };
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetIndices()->RunningPosition = 0;
    MergeRows(IndexColumnsSQL(first->GetIndices(), QString(), true), [&](TMSTable *table, const kv::DbRow &row) {
        if (TMSIndex *index = indexOfRow(table, row))
            index->LoadPartFromRow(row);
    });
    // Runs after the index columns of all tables are merged, because whether a key has one column
    // is not known before that.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetIndices()->MarkKeyColumns();
    if (SupportsDataCompression(version)) {
        // The index column pass left each cursor at the last index it matched, so the cursors go
        // back to the start before a second pass over the same indexes.
        for (int i = 0; i < Count(); ++i)
            GetItem(i)->GetIndices()->RunningPosition = 0;
        MergeRows(IndexPartitionsSQL(first->GetIndices(), QString(), true), [&](TMSTable *table, const kv::DbRow &row) {
            if (TMSIndex *index = indexOfRow(table, row))
                index->GetPartitions()->LoadRow(row);
        });
        MergeRows(TablePartitionsSQL(QString(), QString()),
                  [](TMSTable *table, const kv::DbRow &row) { table->GetPartitions()->LoadRow(row); });
    }
    // Check constraints, triggers with their further text chunks, foreign
    // keys with their column pairs.
    MergeRows(first->GetChecks()->GetSelectSQL(QString(), QString()),
              [](TMSTable *table, const kv::DbRow &row) { table->GetChecks()->FillRow(row, false); });
    MergeRows(first->GetTriggers()->GetSelectSQL(QString(), QString()),
              [](TMSTable *table, const kv::DbRow &row) { table->GetTriggers()->FillRow(row, false); });
    // These rows name their table in tbl and owner and not in tblname and uname, so they cannot go
    // through MergeRows. Table and trigger are looked up by name, and the query is counted by
    // hand. The triggers must already be loaded, since a row without one is skipped.
    if (database && !IsServer2005OrLater(version)) {
        ++PartQueryCount;
        database->ExecQuery(TriggerTextSQL(first->GetTriggers(), QString()), [this](const kv::DbRow &row) {
            TMSTable *table =
                FindObject(RowText(row, QStringLiteral("tbl")), RowText(row, QStringLiteral("owner")));
            TMSTrigger *trigger =
                table ? table->GetTriggers()->FindObject(RowText(row, QStringLiteral("name"))) : nullptr;
            if (trigger)
                trigger->AppendTextRow(row);
        });
    }
    MergeRows(first->GetForeignKeys()->GetSelectSQL(QString(), QString()),
              [](TMSTable *table, const kv::DbRow &row) { table->GetForeignKeys()->FillRow(row, false); });
    // The schema comes as schname here, so this query also finds its table by name and counts
    // itself. The keys merged just above have to exist first, because a column row for an unknown
    // key is ignored.
    if (database && IsServer2005OrLater(version)) {
        ++PartQueryCount;
        database->ExecQuery(
            ForeignKeyColumnsSQL(first->GetForeignKeys(), QString()), [this](const kv::DbRow &row) {
                TMSTable *table = FindObject(RowText(row, QStringLiteral("tblname")),
                                             RowText(row, QStringLiteral("schname")));
                TMSForeignKey *key =
                    table ? table->GetForeignKeys()->FindObject(RowText(row, QStringLiteral("name")))
                          : nullptr;
                if (key)
                    key->ReadColumnRow(row);
            });
    }

    {
        // The stamp object lives for this block only, so it covers just the SetLoaded calls. They
        // come after the last merge, when no collection is still waiting for rows.
        TTickStampScope stamp;
        for (int i = 0; i < Count(); ++i) {
            TMSTable *table = GetItem(i);
            for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
                     table->GetFields(), table->GetIndices(), table->GetChecks(), table->GetTriggers(),
                     table->GetForeignKeys()})
                collection->SetLoaded(true);
        }
    }
    // Index parts and partitions were filled row by row, so their loaded state is accepted here as
    // the starting point for later changes.
    for (int i = 0; i < Count(); ++i) {
        TMSIndices *indices = GetItem(i)->GetIndices();
        for (int x = 0; x < indices->Count(); ++x) {
            indices->GetItem(x)->GetParts()->ClearModified();
            indices->GetItem(x)->GetPartitions()->AcceptAll();
        }
    }
    // Parsing waits until the further text chunks are appended; before that, a long trigger on a
    // server before 2005 would be parsed from a partial text.
    for (int i = 0; i < Count(); ++i) {
        TMSTriggers *triggers = GetItem(i)->GetTriggers();
        for (int t = 0; t < triggers->Count(); ++t)
            triggers->GetItem(t)->ParseSQL();
    }
    // A key may refer to a table further down the list, so the names are resolved only when the
    // columns of all tables are present. From 2005 on the column pairs come from their own query.
    if (!IsServer2005OrLater(version)) {
        for (int i = 0; i < Count(); ++i) {
            TMSForeignKeys *keys = GetItem(i)->GetForeignKeys();
            for (int k = 0; k < keys->Count(); ++k)
                keys->GetItem(k)->ResolveReferencedColumnNames();
        }
    }
    // Each kind gets its own loop over all tables, so the columns of every table are finished
    // before the first index is handled, and the indexes before the checks and triggers.
    for (int i = 0; i < Count(); ++i) {
        TMSFields *fields = GetItem(i)->GetFields();
        for (int f = 0; f < fields->Count(); ++f)
            fields->GetItem(f)->AfterLoad();
    }
    for (int i = 0; i < Count(); ++i) {
        TMSIndices *indices = GetItem(i)->GetIndices();
        for (int x = 0; x < indices->Count(); ++x)
            indices->GetItem(x)->AfterLoad();
    }
    for (int i = 0; i < Count(); ++i) {
        TMSChecks *checks = GetItem(i)->GetChecks();
        for (int c = 0; c < checks->Count(); ++c)
            checks->GetItem(c)->AfterLoad();
    }
    for (int i = 0; i < Count(); ++i) {
        TMSTriggers *triggers = GetItem(i)->GetTriggers();
        for (int t = 0; t < triggers->Count(); ++t)
            triggers->GetItem(t)->AfterLoad();
    }
    // Comes last, because filling and finishing the items can raise change bits, and a freshly
    // loaded table must not count as modified.
    ResetModifications(false);
}
