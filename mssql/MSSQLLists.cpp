#include "mssql/MSSQLLists.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLVersions.h"
#include "mssql/MSSQLViews.h"

namespace
{

TMSTable *FindTable(TMSDatabase *database, const QString &tableName, const QString &schema)
{
    return database && database->Tables ? database->Tables->FindObject(tableName, schema) : nullptr;
}

// A view of that name among the views read so far (no catalog query).
TMSView *FindView(TMSDatabase *database, const QString &viewName, const QString &schema)
{
    if (!database || !database->Views)
        return nullptr;
    TMSViews *views = database->Views;
    for (int i = 0; i < views->Count(); ++i) {
        TMSView *view = views->GetItem(i);
        if (view->GetName() == viewName && (schema.isEmpty() || view->GetNameSpace() == schema))
            return view;
    }
    return nullptr;
}

} // namespace

TMSTriggers *FindTriggerCollection(TMSDatabase *database, const QString &tableName, const QString &schema)
{
    if (TMSTable *table = FindTable(database, tableName, schema))
        return table->GetTriggers();
    TMSView *view = FindView(database, tableName, schema);
    return view ? view->GetTriggers() : nullptr;
}

TMSIndices *FindIndexCollection(TMSDatabase *database, const QString &tableName, const QString &schema)
{
    if (TMSTable *table = FindTable(database, tableName, schema))
        return table->GetIndices();
    TMSView *view = FindView(database, tableName, schema);
    return view ? view->GetIndices() : nullptr;
}

// ---- entries ----

TMSDatabase *TMSListItem::GetMSDatabase() const
{
    auto *list = dynamic_cast<TMSList *>(GetCollection());
    return list ? list->GetMSDatabase() : nullptr;
}

void TMSListItem::Assign(const TPersistent *source)
{
    TMetaObject::Assign(source);
    auto *other = dynamic_cast<const TMSListItem *>(source);
    if (!other || other == this)
        return;
    Oid = other->Oid;
    TableName = other->TableName;
    System = other->System;
    SetComment(other->GetComment());
    if (auto *trigger = dynamic_cast<TMSTriggerItem *>(this)) {
        if (auto *from = dynamic_cast<const TMSTriggerItem *>(other)) {
            trigger->IsCLR = from->IsCLR;
            trigger->Disabled = from->Disabled;
        }
    } else if (auto *index = dynamic_cast<TMSIndexItem *>(this)) {
        if (auto *from = dynamic_cast<const TMSIndexItem *>(other)) {
            index->TableOid = from->TableOid;
            index->Disabled = from->Disabled;
        }
    }
}

TMetaObject *TMSTriggerItem::GetMetaObject()
{
    TMSTriggers *triggers = FindTriggerCollection(GetMSDatabase(), TableName, GetNameSpace());
    if (!triggers)
        return nullptr;
    TMSTrigger *trigger = triggers->FindObject(GetName());
    if (!trigger) {
        triggers->CheckRefresh();
        trigger = triggers->FindObject(GetName());
    }
    return trigger;
}

TMetaObject *TMSIndexItem::GetMetaObject()
{
    TMSIndices *indices = FindIndexCollection(GetMSDatabase(), TableName, GetNameSpace());
    if (!indices)
        return nullptr;
    TMSIndex *index = indices->FindObject(GetName());
    if (!index) {
        indices->CheckRefresh();
        index = indices->FindObject(GetName());
    }
    return index;
}

// ---- TMSList ----

TMSList::TMSList(TMSDatabase *database, const TMetaNamedItemClass &itemClass)
    : TMetaCollection(database, false, itemClass), m_database(database)
{
}

TMSListItem *TMSList::FindEntry(const QString &name, const QString &tableName, const QString &schema)
{
    for (int i = 0; i < Count(); ++i) {
        TMSListItem *entry = GetItem(i);
        if (entry->GetName() == name && (tableName.isEmpty() || entry->TableName == tableName) &&
            (schema.isEmpty() || entry->GetNameSpace() == schema))
            return entry;
    }
    return nullptr;
}

TMetaNamedItem *TMSList::FindItem(const QString &qualifiedName, const QString &schema, int objectId)
{
    (void)objectId;
    CheckDetailRefresh();
    const QString tableName = ExtractSchemaPart(qualifiedName, m_database);
    const QString itemName = m_database ? m_database->ExtractObjectName(qualifiedName, QStringLiteral("."))
                                        : qualifiedName.section(QLatin1Char('.'), -1);
    return FindEntry(itemName, tableName, schema);
}

void TMSList::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TMSList *>(source);
    if (!other) {
        TMetaCollection::Assign(source);
        return;
    }
    if (other == this)
        return;
    TCollectionUpdateScope bracket(this);
    ClearItems();
    for (int i = 0; i < other->Count(); ++i)
        static_cast<TMSListItem *>(Add())->Assign(other->GetItem(i));
}

void TMSList::LoadItems()
{
    TCollectionUpdateScope bracket(this);
    ClearItems();
    if (!m_database)
        return;
    m_database->ExecQuery(GetSelectSQL(), [this](const kv::DbRow &row) { FillRow(row); });
}

void TMSList::FillRow(const kv::DbRow &row)
{
    auto *entry = static_cast<TMSListItem *>(Add());
    entry->SetIdentity(RowText(row, QStringLiteral("name")), RowText(row, QStringLiteral("owner")), -1);
    entry->Oid = qint32(RowInt(row, QStringLiteral("id")));
    entry->TableName = RowText(row, QStringLiteral("tblname"));
    const int version = ServerVersionOf(m_database);
    if (IsServer2000OrLater(version))
        entry->SetComment(RowText(row, QStringLiteral("cmt")));
    const QString type = RowText(row, QStringLiteral("type"));
    if (type == QLatin1String("S"))
        entry->System = true;
    else if (type == QLatin1String("U") && entry->TableName == QLatin1String("dtproperties"))
        entry->System = true;
    else if (SupportsSchemas(version) && row.Set().ColumnIndex(QStringLiteral("is_ms_shipped")) >= 0)
        entry->System = RowBool(row, QStringLiteral("is_ms_shipped"));
    else if (row.Set().ColumnIndex(QStringLiteral("status")) >= 0)
        entry->System = RowInt(row, QStringLiteral("status")) < 0;
    else
        entry->System = false;
}

// ---- TMSTriggerList ----

TMSTriggerList::TMSTriggerList(TMSDatabase *database)
    : TMSList(database, TMetaNamedItemClassOf<TMSTriggerItem>::Get())
{
}

void TMSTriggerList::FillRow(const kv::DbRow &row)
{
    TMSList::FillRow(row);
    auto *entry = static_cast<TMSTriggerItem *>(GetItem(Count() - 1));
    entry->IsCLR =
        RowText(row, QStringLiteral("trigtype")).compare(QLatin1String("TA"), Qt::CaseInsensitive) == 0;
    entry->Disabled = IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))
                          ? RowBool(row, QStringLiteral("dsbl"))
                          : RowInt(row, QStringLiteral("dsbl")) == 1;
}

QString TMSTriggerList::GetSelectSQL()
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString sql;
    if (IsServer2005OrLater(version)) {
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, t.name AS tblname, u.name AS owner, t.type, "
            "t.is_ms_shipped, o.is_disabled AS dsbl, o.type AS trigtype, CAST(p.[value] AS "
            "nvarchar(4000)) AS cmt FROM sys.triggers o INNER JOIN sys.objects t ON t.object_id = "
            "o.parent_id INNER JOIN sys.schemas u ON u.schema_id = t.schema_id LEFT OUTER JOIN "
            "sys.extended_properties p ON p.major_id = o.object_id AND p.name = 'MS_Description' "
            "WHERE o.type IN ('TR', 'TA') AND o.parent_id <> 0 ORDER BY o.name, t.name, u.name");
    } else {
        QString select =
            QStringLiteral("SELECT o.id, o.name, t.name AS tblname, u.name AS owner, t.type, "
                           "ObjectProperty(o.id, 'ExecIsTriggerDisabled') AS dsbl, o.type AS trigtype, "
                           "t.status");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
            commentJoin =
                CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment);
            select += comment;
        }
        sql = select + QStringLiteral(" FROM sysobjects o INNER") +
              ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("o.parent_obj")) +
              QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t")) +
              commentJoin +
              QStringLiteral(
                  " WHERE o.type IN ('TR', 'TA') AND t.type IN ('U', 'S', 'V') ORDER BY o.name, t.name, "
                  "u.name");
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// ---- TMSIndexList ----

TMSIndexList::TMSIndexList(TMSDatabase *database)
    : TMSList(database, TMetaNamedItemClassOf<TMSIndexItem>::Get())
{
}

void TMSIndexList::FillRow(const kv::DbRow &row)
{
    TMSList::FillRow(row);
    auto *entry = static_cast<TMSIndexItem *>(GetItem(Count() - 1));
    const int version = ServerVersionOf(GetMSDatabase());
    entry->TableOid = qint32(RowInt(row, QStringLiteral("oid")));
    if (IsServer2000OrLater(version) && entry->GetComment().isEmpty())
        entry->SetComment(RowText(row, QStringLiteral("cmt2")));
    entry->Disabled = SupportsAlterIndex(version) && RowBool(row, QStringLiteral("is_disabled"));
}

QString TMSIndexList::GetSelectSQL()
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString sql;
    // The constraint object that lends its comment is the index's own
    // PRIMARY KEY or UNIQUE constraint, never another object of that name.
    if (IsServer2005OrLater(version)) {
        sql = QStringLiteral(
            "SELECT i.name, i.index_id AS id, i.object_id AS oid, t.name AS tblname, t.is_ms_shipped, "
            "u.name AS owner, t.type, i.is_disabled, CAST(p.[value] AS nvarchar(4000)) AS cmt, "
            "CAST(p2.[value] AS nvarchar(4000)) AS cmt2 FROM sys.indexes i INNER JOIN sys.objects t ON "
            "t.object_id = i.object_id INNER JOIN sys.schemas u ON t.schema_id = u.schema_id LEFT "
            "OUTER JOIN sys.objects c ON c.parent_object_id = i.object_id AND c.name = i.name AND "
            "c.type IN ('PK', 'UQ') LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
            "i.object_id AND p.minor_id = i.index_id AND p.class = 7 AND p.name = 'MS_Description' "
            "LEFT OUTER JOIN sys.extended_properties p2 ON c.object_id = p2.major_id AND p2.name = "
            "'MS_Description' WHERE i.index_id > 0 ");
    } else {
        QString select =
            QStringLiteral("SELECT i.name, i.indid AS id, i.id AS oid, t.name AS tblname, u.name AS owner, "
                           "t.type, t.status");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comments = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt, CAST(p2.[value] AS "
                                              "varchar(8000)) AS cmt2");
            commentJoin = CommentJoinClause(database, QStringLiteral("i.id"), QStringLiteral("i.indid"),
                                            mscmIndex, comments);
            if (database ? database->HasSysProperties() : true)
                commentJoin +=
                    QStringLiteral(" LEFT OUTER JOIN sysproperties p2 ON c.id = p2.id AND p2.name = "
                                   "'MS_Description'");
            select += comments;
        }
        sql = select +
              QStringLiteral(
                  " FROM sysindexes i INNER JOIN sysobjects t ON t.id = i.id INNER JOIN sysusers u ON "
                  "t.uid = u.uid LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.parent_obj = i.id") +
              commentJoin + QStringLiteral(" WHERE i.indid > 0 AND i.indid < 255 AND (i.status & 96) = 0 ");
    }
    return sql + QStringLiteral(
                     "AND t.type IN ('U', 'S', 'V') ORDER BY i.name, t.name, u.name OPTION (ROBUST PLAN)");
}
