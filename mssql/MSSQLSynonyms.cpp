#include "mssql/MSSQLSynonyms.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

TMSSynonym::TMSSynonym(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSSynonym::~TMSSynonym() = default;

void TMSSynonym::SetObjectName(const QString &value)
{
    if (TakeValue(m_objectName, value))
        SetChanged(scObjectName);
}

QString TMSSynonym::GetCreateText(const QString &name) const
{
    return TMSSynonyms::BuildCreateSQL(name, GetNameSpace(), m_objectName);
}

void TMSSynonym::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSSynonym *>(source);
    if (!other || other == this)
        return;
    m_objectName = other->m_objectName;
    m_permissions->Assign(*other->m_permissions);
}

QString TMSSynonym::GetCreateSQL()
{
    QString text = GetCreateText(GetName());
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        text += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return text;
}

void TMSSynonym::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const kv::DbResultSet &set = row.Set();
    const int id = set.ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    LoadComment(row, set.ColumnIndex(QStringLiteral("cmt")));
    const int target = set.ColumnIndex(QStringLiteral("base_object_name"));
    m_objectName = target >= 0 && !row.IsNull(target) ? row.AsTrimmedString(target) : QString();
}

QString TMSSynonym::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP SYNONYM %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

QString TMSSynonym::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'%3', N'%4'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), QStringLiteral("synonym"), EscapeSingleQuotes(name));
}

QString TMSSynonym::GetPropertyChangeSQL(const QString &name)
{
    if (IsChanged(scObjectName)) {
        QString text = GetDropStatement(name) + QStringLiteral("\r\n\r\n") + GetCreateText(GetName());
        if (!GetComment().isEmpty())
            text += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
        return text;
    }
    if (IsChanged(scComment) && !ModifyList().HasModification(mkRename))
        return GetCommentSQL(name, false);
    return QString();
}

// ---- TMSSynonyms ----

QString TMSSynonyms::BuildCreateSQL(const QString &name, const QString &schema, const QString &objectName)
{
    return QStringLiteral("CREATE SYNONYM %1%2 FOR %3\r\nGO").arg(SchemaPrefix(schema), QuoteName(name), objectName);
}

QString TMSSynonyms::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    if (!SupportsSynonyms(ServerVersionOf(GetMSDatabase())))
        return QString();
    const QString sql = QStringLiteral(
        "SELECT o.object_id AS id, o.name, u.name AS owner, o.base_object_name, CAST(p.[value] AS nvarchar(4000)) AS "
        "cmt FROM sys.synonyms o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN "
        "sys.extended_properties p ON p.class = 1 AND p.major_id = o.object_id AND p.name = 'MS_Description' ");
    if (!name.isEmpty())
        return sql + QStringLiteral("WHERE o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
    return sql + QStringLiteral("ORDER BY o.name, u.name");
}
