#include "mssql/MSSQLSchemas.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

namespace
{

bool HasObjectsColumn(const kv::DbRow &row)
{
    const int column = row.Set().ColumnIndex(QStringLiteral("has_obj"));
    return column >= 0 && !row.IsNull(column);
}

} // namespace

TMSSchema::TMSSchema(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSSchema::~TMSSchema() = default;

bool TMSSchema::IsSystemName(const QString &name)
{
    static const QStringList names = {
        QStringLiteral("public"),           QStringLiteral("db_owner"),          QStringLiteral("db_accessadmin"),
        QStringLiteral("db_securityadmin"), QStringLiteral("db_ddladmin"),       QStringLiteral("db_backupoperator"),
        QStringLiteral("db_datareader"),    QStringLiteral("db_datawriter"),     QStringLiteral("db_denydatareader"),
        QStringLiteral("db_denydatawriter"), QStringLiteral("sys"),              QStringLiteral("guest"),
        QStringLiteral("INFORMATION_SCHEMA")};
    return name != QLatin1String("dbo") && names.contains(name, Qt::CaseSensitive);
}

void TMSSchema::UpdateSystemFlag()
{
    SetSystemObject(IsSystemName(GetName()));
}

void TMSSchema::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSSchema *>(source);
    if (!other || other == this)
        return;
    m_permissions->Assign(*other->m_permissions);
}

void TMSSchema::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const int id = row.Set().ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(ServerVersionOf(GetMSDatabase())))
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
    HasObjects = HasObjectsColumn(row) || IsDbo();
    UpdateSystemFlag();
}

QString TMSSchema::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP SCHEMA %1\r\nGO").arg(QuoteName(name));
}

QString TMSSchema::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'%1', N'%2'").arg(QStringLiteral("schema"), EscapeSingleQuotes(name));
}

QString TMSSchema::GetCreateSQL()
{
    const QString owner = GetPrincipal();
    QString text = QStringLiteral("CREATE SCHEMA %1%2\r\nGO")
                       .arg(QuoteName(GetName()),
                            owner.isEmpty() ? QString() : QStringLiteral("\r\n  AUTHORIZATION ") + BracketQuoteName(owner));
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        text += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return text;
}

QString TMSSchema::GetPropertyChangeSQL(const QString &name)
{
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && IsChanged(0))
        return GetCommentSQL(name, false);
    return QString();
}

QString TMSSchema::GetRenameSQL(const QString &oldName)
{
    Rename(GetNameSpace(), oldName);
    return QString();
}

void TMSSchema::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    const QString name = EscapeSingleQuotes(GetName());
    const QString sql =
        QStringLiteral("SELECT o.name, o.type, s.name AS usrname, '' AS colname, CAST(1 AS bit) AS onobj FROM "
                       "sys.schemas s INNER JOIN sys.objects o ON o.schema_id = s.schema_id WHERE s.name = N'") +
        name +
        QStringLiteral("' AND o.parent_object_id = 0 UNION ALL SELECT t.name, 'T', s.name AS usrname, '' AS colname, "
                       "CAST(1 AS bit) AS onobj FROM sys.schemas s INNER JOIN sys.types t ON t.schema_id = "
                       "s.schema_id WHERE t.user_type_id <> t.system_type_id AND s.name = N'") +
        name + QStringLiteral("'");
    RunDependencyQuery(sql, dependents, references, true);
}

// ---- TMSSchemas ----

QString TMSSchemas::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsSchemas(ServerVersionOf(GetMSDatabase())))
        return QString();
    QString sql = QStringLiteral(
        "SELECT s.schema_id AS id, s.name, pr.name AS principal, CAST(p.[value] AS nvarchar(4000)) AS cmt, "
        "o.schema_id AS has_obj FROM sys.schemas s LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = "
        "s.principal_id LEFT OUTER JOIN sys.extended_properties p ON p.class = 3 AND p.major_id = s.schema_id AND "
        "p.name = 'MS_Description' LEFT OUTER JOIN (SELECT DISTINCT schema_id FROM sys.all_objects WHERE type IN "
        "('S', 'U', 'V', 'PC', 'AF', 'P', 'FN', 'FS', 'FT', 'R', 'RF', 'SN', 'SQ', 'IF', 'TF')) o ON o.schema_id = "
        "s.schema_id");
    if (!name.isEmpty())
        return sql + QStringLiteral(" WHERE s.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
    return sql + QStringLiteral(" ORDER BY s.name");
}

void TMSSchemas::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *schema = static_cast<TMSSchema *>(CurrentItem);
    if (!schema)
        return;
    schema->HasObjects = HasObjectsColumn(row);
    schema->UpdateSystemFlag();
}
