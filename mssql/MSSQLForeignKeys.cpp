#include "mssql/MSSQLForeignKeys.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTableConstraints.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

TMSFKAction ActionFromCode(qint64 code)
{
    return code >= msfkaNo && code <= msfkaSetDefault ? TMSFKAction(code) : msfkaNo;
}

QString JoinColumns(const QStringList &columns, bool quoted, const QString &separator)
{
    QStringList list;
    for (const QString &column : columns)
        list << (quoted ? QuoteName(column) : column);
    return list.join(separator);
}

} // namespace

// ---- setters ----

void TMSForeignKey::SetDeleteAction(TMSFKAction value)
{
    if (TakeValue(m_deleteAction, value))
        SetChanged(fcDefinition);
}

void TMSForeignKey::SetUpdateAction(TMSFKAction value)
{
    if (TakeValue(m_updateAction, value))
        SetChanged(fcDefinition);
}

void TMSForeignKey::SetDisabled(bool value)
{
    if (TakeValue(m_disabled, value))
        SetChanged(fcState);
}

void TMSForeignKey::SetForeignTable(const QString &value)
{
    if (TakeValue(m_foreignTable, value))
        SetChanged(fcDefinition);
}

void TMSForeignKey::SetForeignTableOwner(const QString &value)
{
    if (TakeValue(m_foreignTableOwner, value))
        SetChanged(fcDefinition);
}

void TMSForeignKey::SetForeignTableFields(const QStringList &value)
{
    if (&value == &m_foreignTableFields || StringListsEqualText(value, m_foreignTableFields))
        return;
    m_foreignTableFields = value;
    ForeignTableFieldIds.clear();
    SetChanged(fcDefinition);
}

void TMSForeignKey::SetTableFields(const QStringList &value)
{
    if (&value == &m_tableFields || StringListsEqualText(value, m_tableFields))
        return;
    m_tableFields = value;
    TableFieldIds.clear();
    SetChanged(fcDefinition);
}

void TMSForeignKey::SetNotForRepl(bool value)
{
    if (TakeValue(m_notForRepl, value))
        SetChanged(fcDefinition);
}

void TMSForeignKey::SetWithCheck(bool value)
{
    if (m_withCheck == value)
        return;
    m_withCheck = value;
    if (value || ConstraintServesEngine(this))
        SetChanged(fcTrust);
}

void TMSForeignKey::Assign(const TPersistent *source)
{
    TMSBaseSubItem::Assign(source);
    auto *other = dynamic_cast<const TMSForeignKey *>(source);
    if (!other || other == this)
        return;
    m_foreignTable = other->m_foreignTable;
    m_foreignTableOwner = other->m_foreignTableOwner;
    m_updateAction = other->m_updateAction;
    m_deleteAction = other->m_deleteAction;
    m_notForRepl = other->m_notForRepl;
    m_disabled = other->m_disabled;
    m_tableFields = other->m_tableFields;
    m_foreignTableFields = other->m_foreignTableFields;
    TableFieldIds = other->TableFieldIds;
    ForeignTableFieldIds = other->ForeignTableFieldIds;
    m_withCheck = other->m_withCheck;
}

// ---- scripts ----

bool TMSForeignKey::HasGeneratedName() const
{
    return IsGeneratedName(GetName(), QStringLiteral("FK__"));
}

QString TMSForeignKey::GetColumnsText(bool quoted, const QString &separator) const
{
    return JoinColumns(m_tableFields, quoted, separator);
}

QString TMSForeignKey::GetReferencedColumnsText(bool quoted, const QString &separator) const
{
    return JoinColumns(m_foreignTableFields, quoted, separator);
}

QString TMSForeignKey::BuildCreateSQL(bool untrustDisabled, bool forRecreate)
{
    TMetaObject *parent = GetParentObject();
    const bool v2000 = SupportsExtendedProperties(ServerVersionOf(GetMSDatabase()));
    const bool commented = !GetComment().trimmed().isEmpty();
    const bool leaveName = (!v2000 || !commented) && HasGeneratedName() && !m_disabled && !forRecreate;
    QString script = ForeignKeyCreateSQL(
        leaveName ? QString() : GetName(), parent ? parent->GetNameSpace() : QString(),
        parent ? parent->GetName() : QString(), GetColumnsText(true, QStringLiteral(", ")),
        m_foreignTableOwner, m_foreignTable, GetReferencedColumnsText(true, QStringLiteral(", ")),
        SupportsCascadeActions(ServerVersionOf(GetMSDatabase())),
        m_withCheck && !(m_disabled && untrustDisabled), m_disabled, m_notForRepl, m_deleteAction,
        m_updateAction);
    if (v2000 && commented)
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSForeignKey::GetConstraintClause() const
{
    const bool v2000 = SupportsExtendedProperties(ServerVersionOf(GetMSDatabase()));
    QString name = GetName();
    if (!(v2000 && !GetComment().trimmed().isEmpty()) && HasGeneratedName() && !m_disabled)
        name.clear();
    return ForeignKeyClause(name, GetColumnsText(true, QStringLiteral(", ")), m_foreignTable,
                            GetReferencedColumnsText(true, QStringLiteral(", ")), m_foreignTableOwner,
                            SupportsCascadeActions(ServerVersionOf(GetMSDatabase())), m_notForRepl,
                            m_deleteAction, m_updateAction);
}

QString TMSForeignKey::GetDropStatement(const QString &name)
{
    return ConstraintDropSQL(this, name);
}

QString TMSForeignKey::GetStateSQL()
{
    return ConstraintStateSQL(this, m_disabled);
}

QString TMSForeignKey::GetExtPropertyLevels(const QString &name)
{
    return ConstraintLevels(this, name);
}

QString TMSForeignKey::GetPropertyChangeSQL(const QString &name)
{
    if (IsChanged(fcDefinition))
        return GetDropStatement(name) + QStringLiteral("\r\n\r\n") + BuildCreateSQL(false, true);
    return ConstraintChangeSQL(this, name, ConstraintServesEngine(this) && IsChanged(fcTrust),
                               IsChanged(fcState), IsChanged(fcComment), m_disabled, m_withCheck);
}

// ---- loading ----

TMSTable *TMSForeignKey::FindReferencedTable() const
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || !database->Tables)
        return nullptr;
    return database->Tables->FindObject(m_foreignTable, m_foreignTableOwner);
}

void TMSForeignKey::ReadColumnRow(const kv::DbRow &row)
{
    if (row.Set().ColumnCount() < 2)
        return;
    m_tableFields << (row.IsNull(0) ? QString() : row.AsTrimmedString(0));
    m_foreignTableFields << (row.IsNull(1) ? QString() : row.AsTrimmedString(1));
}

void TMSForeignKey::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const int id = row.Set().ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version))
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
    if (IsServer2005OrLater(version)) {
        m_disabled = RowBool(row, QStringLiteral("dsbl"));
        m_notForRepl = RowBool(row, QStringLiteral("nrepl"));
        m_withCheck = !RowBool(row, QStringLiteral("is_not_trusted"));
    } else {
        m_disabled = RowInt(row, QStringLiteral("dsbl")) == 1;
        m_notForRepl = RowInt(row, QStringLiteral("nrepl")) == 1;
        m_withCheck = !(RowInt(row, QStringLiteral("status")) & 0x800);
    }
    m_deleteAction = msfkaNo;
    m_updateAction = msfkaNo;
    if (IsServer2005OrLater(version)) {
        m_deleteAction = ActionFromCode(RowInt(row, QStringLiteral("delete_referential_action")));
        m_updateAction = ActionFromCode(RowInt(row, QStringLiteral("update_referential_action")));
    } else if (IsServer2000OrLater(version)) {
        if (RowInt(row, QStringLiteral("dcsc")) == 1)
            m_deleteAction = msfkaCascade;
        if (RowInt(row, QStringLiteral("ucsc")) == 1)
            m_updateAction = msfkaCascade;
    }
    m_foreignTable = RowText(row, QStringLiteral("ftname"));
    m_foreignTableOwner = RowText(row, QStringLiteral("rtown"));

    TMetaObject *parent = GetParentObject();
    TMetaCollection *parentCollection = parent ? parent->GetOwnerCollection() : nullptr;
    const bool tablesLoading = parentCollection && parentCollection->IsLoading();
    TMSTable *referenced = nullptr;
    if (!tablesLoading) {
        referenced = FindReferencedTable();
        if (referenced && !referenced->GetFields()->IsListLoaded())
            referenced->GetFields()->Refresh();
    }
    m_tableFields.clear();
    m_foreignTableFields.clear();
    TableFieldIds.clear();
    ForeignTableFieldIds.clear();
    if (IsServer2005OrLater(version)) {
        if (!IsInLoad(this) && database)
            database->ExecQuery(
                ForeignKeyColumnsSQL(dynamic_cast<TMSForeignKeys *>(GetCollection()), GetName()),
                [this](const kv::DbRow &columnRow) { ReadColumnRow(columnRow); });
        return;
    }
    auto *table = dynamic_cast<TMSTable *>(parent);
    const qint64 count = qBound(qint64(0), RowInt(row, QStringLiteral("keycnt")), qint64(16));
    for (int n = 1; n <= count; ++n) {
        const int columnId = int(RowInt(row, QStringLiteral("fkey%1").arg(n)));
        const int referencedId = int(RowInt(row, QStringLiteral("rkey%1").arg(n)));
        m_tableFields << (table ? table->GetColumnNameById(columnId) : QString());
        TableFieldIds << columnId;
        m_foreignTableFields << (referenced ? referenced->GetColumnNameById(referencedId) : QString());
        ForeignTableFieldIds << referencedId;
    }
}

void TMSForeignKey::ResolveReferencedColumnNames()
{
    if (m_foreignTableFields.isEmpty())
        return;
    TMSTable *referenced = FindReferencedTable();
    if (!referenced)
        return;
    TMetaObject *parent = GetParentObject();
    TMetaCollection *parentCollection = parent ? parent->GetOwnerCollection() : nullptr;
    if (!(parentCollection && parentCollection->IsLoading()))
        referenced->GetFields()->CheckRefresh();
    for (int i = 0; i < m_foreignTableFields.size() && i < ForeignTableFieldIds.size(); ++i)
        m_foreignTableFields[i] = referenced->GetColumnNameById(ForeignTableFieldIds[i]);
}

// ---- TMSForeignKeys ----

bool TMSForeignKeys::IsAllParentsMode() const
{
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    return ownerCollection && ownerCollection->IsLoading();
}

QString TMSForeignKeys::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool v2005 = IsServer2005OrLater(version);
    const bool allParents = IsAllParentsMode();
    TMetaObject *owner = GetCollectionOwner(this);
    QString sql, typeColumn;
    if (v2005) {
        QString select =
            QStringLiteral("SELECT o.object_id AS id, o.name, rt.name as ftname, o.is_not_trusted, "
                           "o.delete_referential_action, o.update_referential_action, ru.name AS rtown, "
                           "CAST(p.[value] AS nvarchar(4000)) AS cmt, o.is_disabled AS dsbl, "
                           "o.is_not_for_replication AS nrepl");
        const QString commentJoin = CommentJoinClause(database, QStringLiteral("o.object_id"),
                                                      QStringLiteral("0"), mscmObject, select);
        if (allParents)
            select += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql = select +
              QStringLiteral(" FROM sys.foreign_keys o"
                             " INNER JOIN sys.objects rt ON rt.object_id = o.referenced_object_id"
                             " INNER JOIN sys.schemas ru ON rt.schema_id = ru.schema_id"
                             " INNER JOIN sys.objects t ON t.object_id = o.parent_object_id"
                             " INNER JOIN sys.schemas u ON t.schema_id = u.schema_id") +
              commentJoin;
        typeColumn = QStringLiteral("type");
    } else {
        QString select =
            QStringLiteral("SELECT o.id, o.name, o.status, rt.name as ftname, ru.name AS rtown, r.keycnt");
        for (int n = 1; n <= 16; ++n)
            select += QStringLiteral(", r.fkey%1").arg(n);
        for (int n = 1; n <= 16; ++n)
            select += QStringLiteral(", r.rkey%1").arg(n);
        select += QStringLiteral(", ObjectProperty(o.id, 'CnstIsDisabled') AS dsbl, ObjectProperty(o.id, "
                                 "'CnstIsNotRepl') AS nrepl");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString extra = QStringLiteral(", CAST(p.[value] AS nvarchar(4000)) AS cmt, ObjectProperty(o.id, "
                                           "'CnstIsDeleteCascade') AS dcsc, ObjectProperty(o.id, "
                                           "'CnstIsUpdateCascade') AS ucsc");
            commentJoin =
                CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, extra);
            select += extra;
        }
        if (allParents)
            select += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql = select +
              QStringLiteral(" FROM sysobjects o"
                             " INNER JOIN sysreferences r ON o.id = r.constid"
                             " INNER JOIN sysobjects rt ON rt.id = r.rkeyid"
                             " INNER JOIN sysusers ru ON rt.uid = ru.uid"
                             " INNER JOIN sysobjects t ON t.id = o.parent_obj"
                             " INNER JOIN sysusers u ON t.uid = u.uid") +
              commentJoin;
        typeColumn = QStringLiteral("xtype");
    }
    if (allParents) {
        sql += QStringLiteral(" WHERE o.") + typeColumn +
               QStringLiteral(" = 'F' ORDER BY t.name, u.name, o.name");
    } else {
        sql += QStringLiteral(" WHERE t.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
               QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
        if (!name.isEmpty())
            sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        else
            sql += QStringLiteral(" AND o.") + typeColumn + QStringLiteral(" = 'F' ORDER BY o.name");
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSForeignKeys::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *key = static_cast<TMSForeignKey *>(CurrentItem);
    if (!key || !namesOnly)
        return;
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        key->LoadDisabled(RowBool(row, QStringLiteral("dsbl")));
    else
        key->LoadDisabled(RowInt(row, QStringLiteral("dsbl")) == 1);
}

void TMSForeignKeys::LoadItems()
{
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database || !IsServer2005OrLater(ServerVersionOf(database)))
        return;
    int position = 0;
    database->ExecQuery(ForeignKeyColumnsSQL(this, QString()), [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, QStringLiteral("name")), QString(), position);
        if (index < 0)
            return;
        position = index;
        GetItem(index)->ReadColumnRow(row);
    });
}

QString ForeignKeyColumnsSQL(TMSForeignKeys *collection, const QString &name)
{
    TMSDatabase *database = collection ? collection->GetMSDatabase() : nullptr;
    if (!IsServer2005OrLater(ServerVersionOf(database)))
        return QString();
    TMetaObject *owner = collection ? GetCollectionOwner(collection) : nullptr;
    const bool tableLoad = collection && collection->IsAllParentsMode();
    QString sql = QStringLiteral("SELECT col.name AS col, fcol.name AS foreign_col");
    if (tableLoad)
        sql += QStringLiteral(", fk.name, t.name AS tblname, s.name AS schname ");
    else if (collection && collection->IsLoading())
        sql += QStringLiteral(", fk.name ");
    else
        sql += QStringLiteral(" ");
    sql += QStringLiteral("FROM sys.foreign_keys fk "
                          "INNER JOIN sys.foreign_key_columns fkc ON fkc.constraint_object_id = fk.object_id "
                          "INNER JOIN sys.all_columns col ON col.object_id = fk.parent_object_id AND "
                          "col.column_id = fkc.parent_column_id "
                          "INNER JOIN sys.all_columns fcol ON fcol.object_id = fkc.referenced_object_id AND "
                          "fcol.column_id = fkc.referenced_column_id "
                          "INNER JOIN sys.objects t ON t.object_id = fk.parent_object_id "
                          "INNER JOIN sys.schemas s ON s.schema_id = t.schema_id");
    if (tableLoad)
        return sql + QStringLiteral(" ORDER BY s.name, t.name, fk.name, fkc.constraint_column_id");
    sql += QStringLiteral(" WHERE t.name = N'") + EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
           QStringLiteral("' AND s.name = N'") +
           EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
    if (!name.isEmpty())
        return sql + QStringLiteral(" AND fk.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' ORDER BY fkc.constraint_column_id");
    return sql + QStringLiteral(" ORDER BY fk.name, fkc.constraint_column_id");
}
