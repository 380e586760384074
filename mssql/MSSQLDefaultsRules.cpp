#include "mssql/MSSQLDefaultsRules.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

const TMSBoundKindTexts kDefaultTexts = {false, "DROP DEFAULT %1.%2\r\nGO", "default",
                                         "EXEC sp_bindefault N'%1', N'%2'\r\nGO",
                                         "EXEC sp_unbindefault N'%1'\r\nGO"};
const TMSBoundKindTexts kRuleTexts = {true, "DROP RULE %1.%2\r\nGO", "rule", "EXEC sp_bindrule N'%1', N'%2'\r\nGO",
                                      "EXEC sp_unbindrule N'%1'\r\nGO"};

QString OneObjectCondition(const QString &name, const QString &nameSpace)
{
    return QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("' AND u.name = N'") +
           EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
}

QString NameCondition(const QString &name, const QString &nameSpace)
{
    return QStringLiteral(" WHERE u.name = N'") + EscapeSingleQuotes(nameSpace) + QStringLiteral("' AND o.name = N'") +
           EscapeSingleQuotes(name) + QStringLiteral("'");
}

} // namespace

QString BoundObjectsSelectSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                              const QString &nameSpace)
{
    const int version = ServerVersionOf(database);
    QString sql;
    if (IsServer2005OrLater(version)) {
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, c.definition AS text, u.name AS owner, pr.name AS principal, "
            "CAST(p.[value] AS nvarchar(4000)) AS cmt FROM sys.objects o INNER JOIN sys.sql_modules c ON c.object_id "
            "= o.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN "
            "sys.database_principals pr ON pr.principal_id = o.principal_id LEFT OUTER JOIN sys.extended_properties p "
            "ON p.major_id = o.object_id AND p.name = 'MS_Description'");
    } else {
        QString select = QStringLiteral("SELECT o.id, o.name, c.text, u.name AS owner");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
            commentJoin = CommentJoinClause(database, QStringLiteral("o.id"), QString(), mscmObject, comment);
            select += comment;
        }
        sql = select + QStringLiteral(" FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id") +
              QStringLiteral(" INNER JOIN sysusers u ON u.uid = o.uid") + commentJoin;
    }
    if (!name.isEmpty())
        sql += OneObjectCondition(name, nameSpace);
    else if (isRule)
        sql += QStringLiteral(" WHERE o.type = 'R' ORDER BY o.name, u.name");
    else
        sql += QStringLiteral(" WHERE o.type = 'D' AND o.") +
               (IsServer2005OrLater(version) ? QStringLiteral("parent_object_id") : QStringLiteral("parent_obj")) +
               QStringLiteral(" = 0 ORDER BY o.name, u.name");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString BoundObjectBindingsSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                               const QString &nameSpace)
{
    const int version = ServerVersionOf(database);
    const bool v2005 = IsServer2005OrLater(version);
    const QString column = isRule ? QStringLiteral("c.domain") : QStringLiteral("c.cdefault");
    QString typeColumn;
    if (isRule)
        typeColumn = v2005 ? QStringLiteral("t.rule_object_id") : QStringLiteral("t.domain");
    else
        typeColumn = v2005 ? QStringLiteral("t.default_object_id") : QStringLiteral("t.tdefault");
    const QString o = QStringLiteral("o");
    const QString u = QStringLiteral("u");
    return QStringLiteral("SELECT do.name, do.type, du.name AS usrname, c.name AS colname, CAST(1 AS bit) AS onobj "
                          "FROM syscolumns c INNER") +
           ObjectJoinClause(version, o, column) + QStringLiteral(" INNER") + SchemaJoinClause(version, u, o) +
           QStringLiteral(" INNER") + ObjectJoinClause(version, QStringLiteral("do"), QStringLiteral("c.id")) +
           QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("du"), QStringLiteral("do")) +
           NameCondition(name, nameSpace) + QStringLiteral(" UNION SELECT t.name, CAST('T' AS char(2)) AS type, ") +
           (v2005 ? QStringLiteral("tu.name") : QStringLiteral("CAST('dbo' AS sysname)")) +
           QStringLiteral(" AS usrname, CAST('' AS sysname) AS colname, CAST(1 AS bit) AS onobj FROM ") +
           (v2005 ? QStringLiteral("sys.types t INNER JOIN sys.schemas tu ON t.schema_id = tu.schema_id")
                  : QStringLiteral("systypes t")) +
           QStringLiteral(" INNER") + ObjectJoinClause(version, o, typeColumn) + QStringLiteral(" INNER") +
           SchemaJoinClause(version, u, o) + NameCondition(name, nameSpace);
}

QString BoundObjectTypeColumnsSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                                  const QString &nameSpace)
{
    const int version = ServerVersionOf(database);
    const QString o = QStringLiteral("o");
    return QStringLiteral("SELECT tb.name, tbu.name AS usrname, c.name AS colname FROM systypes t INNER") +
           ObjectJoinClause(version, o, isRule ? QStringLiteral("t.domain") : QStringLiteral("t.tdefault")) +
           QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), o) +
           QStringLiteral(" INNER JOIN syscolumns c ON t.xusertype = c.xusertype INNER") +
           ObjectJoinClause(version, QStringLiteral("tb"), QStringLiteral("c.id")) + QStringLiteral(" INNER") +
           SchemaJoinClause(version, QStringLiteral("tbu"), QStringLiteral("tb")) +
           (isRule ? QStringLiteral(" WHERE c.domain = 0 AND tb.type = 'U' AND u.name = N'")
                   : QStringLiteral(" WHERE c.cdefault = 0 AND tb.type = 'U' AND u.name = N'")) +
           EscapeSingleQuotes(nameSpace) + QStringLiteral("' AND o.name = N'") + EscapeSingleQuotes(name) +
           QStringLiteral("' OPTION (ROBUST PLAN)");
}

// ---- TMSBoundObject ----

void TMSBoundObject::SetBody(const QString &value)
{
    if (TakeValue(m_body, value))
        SetChanged(bcBody);
}

void TMSBoundObject::Assign(const TPersistent *source)
{
    TMSItemWithBinds::Assign(source);
    auto *other = dynamic_cast<const TMSBoundObject *>(source);
    if (!other || other == this)
        return;
    FullText = other->FullText;
    m_body = other->m_body;
}

void TMSBoundObject::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const kv::DbResultSet &set = row.Set();
    const int id = set.ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(ServerVersionOf(GetMSDatabase())))
        LoadComment(row, set.ColumnIndex(QStringLiteral("cmt")));
    const int text = set.ColumnIndex(QStringLiteral("text"));
    FullText = text >= 0 && !row.IsNull(text) ? row.AsTrimmedString(text) : QString();
    const qsizetype as = FindSqlWord(FullText, u"AS", true, true);
    m_body = as < 0 ? QString() : FullText.mid(as + 2).trimmed();
}

QString TMSBoundObject::GetCreateSQL()
{
    QString text;
    if (m_body.isEmpty())
        text = FullText;
    else if (m_texts.IsRule)
        text = QStringLiteral("CREATE RULE %1%2\r\nAS\r\n%3\r\nGO").arg(SchemaPrefix(GetNameSpace()), QuoteName(GetName()),
                                                                        m_body);
    else
        text = QStringLiteral("CREATE DEFAULT %1%2 AS %3\r\nGO").arg(SchemaPrefix(GetNameSpace()), QuoteName(GetName()),
                                                                     m_body);
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        text += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return text;
}

QString TMSBoundObject::GetDropStatement(const QString &name)
{
    return QString::fromLatin1(m_texts.DropFormat).arg(QuoteName(GetNameSpace()), QuoteName(name));
}

QString TMSBoundObject::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'%3', N'%4'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), QString::fromLatin1(m_texts.LevelType), EscapeSingleQuotes(name));
}

QString TMSBoundObject::GetPropertyChangeSQL(const QString &name)
{
    if (IsChanged(bcBody))
        return GetRecreateWithBindingsSQL(name, QString::fromLatin1(m_texts.BindFormat),
                                          QString::fromLatin1(m_texts.UnbindFormat));
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && IsChanged(bcComment))
        return GetCommentSQL(name, false);
    return QString();
}

void TMSBoundObject::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSItemWithBinds::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    auto *collection = dynamic_cast<TMSItemsWithBindsCollection *>(GetCollection());
    if (!database || !collection)
        return;
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(collection->GetBoundObjectsSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

TMSDefault::TMSDefault(TCollection *collection) : TMSBoundObject(collection, kDefaultTexts) {}

TMSRule::TMSRule(TCollection *collection) : TMSBoundObject(collection, kRuleTexts) {}

// ---- Collections ----

QString TMSDefaults::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectsSelectSQL(GetMSDatabase(), false, name, nameSpace);
}

QString TMSDefaults::GetBoundObjectsSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectBindingsSQL(GetMSDatabase(), false, name, nameSpace);
}

QString TMSDefaults::GetBoundColumnsSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectTypeColumnsSQL(GetMSDatabase(), false, name, nameSpace);
}

QString TMSRules::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectsSelectSQL(GetMSDatabase(), true, name, nameSpace);
}

QString TMSRules::GetBoundObjectsSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectBindingsSQL(GetMSDatabase(), true, name, nameSpace);
}

QString TMSRules::GetBoundColumnsSQL(const QString &name, const QString &nameSpace)
{
    return BoundObjectTypeColumnsSQL(GetMSDatabase(), true, name, nameSpace);
}
