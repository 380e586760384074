#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLStatementNotes.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kEncryptedBody;

QString StateStatement(bool disabled, const QString &name)
{
    return QStringLiteral("EXECUTE(N'%1 TRIGGER %2 ON DATABASE')\r\nGO")
        .arg(disabled ? QStringLiteral("DISABLE") : QStringLiteral("ENABLE"),
             EscapeSingleQuotes(QuoteName(name)));
}

} // namespace

#define KV_DDL_SETTER(Setter, Type, field, bit)                                                              \
    void TMSDDLTrigger::Setter(Type value)                                                                   \
    {                                                                                                        \
        if (field == value)                                                                                  \
            return;                                                                                          \
        field = value;                                                                                       \
        SetChanged(bit);                                                                                     \
    }

KV_DDL_SETTER(SetWithEncryption, bool, m_withEncryption, dtDefinition)
KV_DDL_SETTER(SetDisabled, bool, m_disabled, dtState)
KV_DDL_SETTER(SetIsCLR, bool, m_isCLR, dtDefinition)
KV_DDL_SETTER(SetNotForRepl, bool, m_notForRepl, dtDefinition)
KV_DDL_SETTER(SetSQL, const QString &, m_sql, dtDefinition)
KV_DDL_SETTER(SetExecAsUser, const QString &, m_execAsUser, dtDefinition)
KV_DDL_SETTER(SetExecAs, TMSExecContext, m_execAs, dtDefinition)
KV_DDL_SETTER(SetEvents, const QStringList &, m_events, dtDefinition)
KV_DDL_SETTER(SetCommentInSQL, const QString &, m_commentInSQL, dtDefinition)

#undef KV_DDL_SETTER

void TMSDDLTrigger::Assign(const TPersistent *source)
{
    TMSItemWSql::Assign(source);
    auto *other = dynamic_cast<const TMSDDLTrigger *>(source);
    if (!other || other == this)
        return;
    m_withEncryption = other->m_withEncryption;
    m_disabled = other->m_disabled;
    m_isCLR = other->m_isCLR;
    m_notForRepl = other->m_notForRepl;
    m_sql = other->m_sql;
    AssemblyClass = other->AssemblyClass;
    AssemblyName = other->AssemblyName;
    AssemblyMethod = other->AssemblyMethod;
    m_execAsUser = other->m_execAsUser;
    m_execAs = other->m_execAs;
    m_events = other->m_events;
    DefinitionUnavailable = other->DefinitionUnavailable;
}

void TMSDDLTrigger::ParseSQL()
{
    m_commentInSQL.clear();
    if (m_isCLR)
        return;
    m_sql.clear();
    if (IsBodyUnknown()) {
        if (m_withEncryption)
            m_sql = kEncryptedBody;
        return;
    }
    const TMSModuleParts parts = SplitModuleDefinition(GetDef());
    m_commentInSQL = parts.Header;
    m_sql = parts.Body;
}

void TMSDDLTrigger::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const int id = row.Set().ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    m_disabled = RowBool(row, QStringLiteral("is_disabled"));
    m_notForRepl = RowBool(row, QStringLiteral("is_not_for_replication"));
    const int definition = row.Set().ColumnIndex(QStringLiteral("definition"));
    const bool noDefinition = definition < 0 || row.IsNull(definition);
    SetDef(noDefinition ? QString()
                        : TrimLeadingLineBreaks(TrimTrailingWhitespaceW(row.AsString(definition))));
    m_commentInSQL.clear();
    DefinitionUnavailable = false;
    qint64 principal = 0;
    if (RowText(row, QStringLiteral("type")).compare(QLatin1String("TA"), Qt::CaseInsensitive) != 0) {
        m_isCLR = false;
        AssemblyName.clear();
        AssemblyClass.clear();
        AssemblyMethod.clear();
        principal = RowInt(row, QStringLiteral("execute_as_principal_id"));
        // A missing text is encryption or a missing VIEW DEFINITION
        // permission; the server tells which.
        const int encrypted = row.Set().ColumnIndex(QStringLiteral("is_encrypted"));
        m_withEncryption = encrypted >= 0 ? RowInt(row, QStringLiteral("is_encrypted")) == 1 : noDefinition;
        DefinitionUnavailable = noDefinition && !m_withEncryption;
        m_sql = m_withEncryption ? kEncryptedBody : QString();
    } else {
        m_isCLR = true;
        AssemblyName = RowText(row, QStringLiteral("assembly"));
        AssemblyClass = RowText(row, QStringLiteral("assembly_class"));
        AssemblyMethod = RowText(row, QStringLiteral("assembly_method"));
        principal = RowInt(row, QStringLiteral("aexecasid"));
        m_withEncryption = false;
        m_sql = QuoteMultiPartName(AssemblyName, AssemblyClass, AssemblyMethod);
    }
    m_execAsUser.clear();
    if (principal == -2) {
        m_execAs = msecOwner;
    } else if (principal != 0) {
        m_execAs = msecUser;
        m_execAsUser = RowText(row, m_isCLR ? QStringLiteral("aexecas") : QStringLiteral("execas"));
    } else {
        m_execAs = msecCaller;
    }
    LoadSetOptions(row);
    m_events.clear();
    TMSDatabase *database = GetMSDatabase();
    if (IsInLoad(this) || !database)
        return;
    database->ExecQuery(TMSDDLTriggers::GetEventsSQL(GetName()), [this](const kv::DbRow &eventRow) {
        LoadEvent(RowText(eventRow, QStringLiteral("type_desc")));
    });
    if (!m_isCLR && !IsBodyUnknown())
        ParseSQL();
}

QString TMSDDLTrigger::UnscriptableNote(const QString &statement) const
{
    return MSStatementNote::Note(statement + QStringLiteral(" TRIGGER"), QStringLiteral("database trigger"),
                                 QuoteNameForNote(GetName()),
                                 m_withEncryption ? MSStatementNote::EncryptedReason()
                                                  : MSStatementNote::UnreadableReason());
}

QString TMSDDLTrigger::GetCreateSQL()
{
    if (IsBodyUnknown())
        return UnscriptableNote(QStringLiteral("CREATE"));
    QString script = m_isCLR ? QString() : GetSetOptionsSQL() + QStringLiteral("\r\n\r\n");
    script += TMSDDLTriggers::BuildTriggerSQL(GetName(), GetEventsText(QStringLiteral(",\r\n  ")), false,
                                              m_execAs, m_isCLR, m_disabled, m_withEncryption, m_commentInSQL,
                                              m_execAsUser, m_sql);
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSDDLTrigger::GetAlterText(const QString &name)
{
    if (IsBodyUnknown())
        return UnscriptableNote(QStringLiteral("ALTER"));
    QString script = m_isCLR ? QString() : GetSetOptionsSQL() + QStringLiteral("\r\n\r\n");
    return script + TMSDDLTriggers::BuildTriggerSQL(name, GetEventsText(QStringLiteral(",\r\n  ")), true,
                                                    m_execAs, m_isCLR, m_disabled, m_withEncryption,
                                                    m_commentInSQL, m_execAsUser, m_sql);
}

QString TMSDDLTrigger::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkRename))
        return QString();
    QString script;
    if (IsChanged(dtDefinition))
        script = GetAlterText(name);
    // The ALTER text of a disabled trigger already ends with its DISABLE.
    if (IsChanged(dtState) && !(IsChanged(dtDefinition) && m_disabled))
        AppendScriptBlock(script, StateStatement(m_disabled, name));
    if (IsChanged(dtComment))
        AppendScriptBlock(script, GetCommentSQL(name, false));
    return script;
}

QString TMSDDLTrigger::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP TRIGGER %1 ON DATABASE\r\nGO").arg(QuoteName(name));
}

QString TMSDDLTrigger::GetRenameSQL(const QString &oldName)
{
    return GetDropStatement(oldName) + QStringLiteral("\r\n\r\n") + GetCreateSQL();
}

QString TMSDDLTrigger::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'trigger', N'%1'").arg(EscapeSingleQuotes(name));
}

void TMSDDLTrigger::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    dependents->Clear();
    references->Clear();
    if (!SupportsDependencies() || !GetMSDatabase())
        return;
    const QString sql =
        QStringLiteral(
            "SELECT o.name, '' AS usrname, o.type, CASE d.class WHEN 0 THEN ro.name WHEN 1 THEN ro.name WHEN "
            "2 THEN "
            "t.name WHEN 3 THEN x.name WHEN 4 THEN f.name END AS depname, CASE d.class WHEN 0 THEN ros.name "
            "WHEN 1 "
            "THEN ros.name WHEN 2 THEN ts.name WHEN 3 THEN '' WHEN 4 THEN '' END AS depusrname, CASE d.class "
            "WHEN 0 "
            "THEN ro.type WHEN 1 THEN ro.type WHEN 2 THEN 'T' WHEN 3 THEN 'XC' WHEN 4 THEN 'PF' END AS "
            "deptype, NULL "
            "AS parname, NULL AS partype, pod.name AS depparname, pod.type AS deppartype, NULL AS colname, "
            "NULL AS "
            "depcolname, d.is_selected AS readobj, is_updated AS resultobj, is_select_all AS selall FROM "
            "sys.sql_dependencies d INNER JOIN sys.triggers o ON o.object_id = d.object_id LEFT OUTER JOIN "
            "sys.objects ro ON ro.object_id = d.referenced_major_id AND d.class IN (0, 1) LEFT OUTER JOIN "
            "sys.schemas ros ON ros.schema_id = ro.schema_id LEFT OUTER JOIN sys.types t ON t.user_type_id = "
            "d.referenced_major_id AND d.class = 2 LEFT OUTER JOIN sys.schemas ts ON ts.schema_id = "
            "t.schema_id "
            "LEFT OUTER JOIN sys.xml_schema_collections x ON x.schema_id = d.referenced_major_id AND d.class "
            "= 3 "
            "LEFT OUTER JOIN sys.partition_functions f ON f.function_id = d.referenced_major_id AND d.class "
            "= 4 "
            "LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id WHERE o.parent_class = 0 "
            "AND "
            "o.name = N'") +
        EscapeSingleQuotes(GetName()) + QStringLiteral("'");
    RunDependencyQuery(sql, dependents, references, false);
}

// ---- TMSDDLTriggers ----

QString TMSDDLTriggers::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsDdlTriggers(ServerVersionOf(GetMSDatabase())))
        return QString();
    QString sql = QStringLiteral(
        "SELECT o.object_id AS id, o.name, o.type, o.is_disabled, o.is_not_for_replication, c.definition, "
        "c.execute_as_principal_id, c.uses_ansi_nulls, c.uses_quoted_identifier, ue.name AS execas, "
        "CAST(p.[value] AS nvarchar(4000)) AS cmt, a.name AS assembly, am.assembly_class, "
        "am.assembly_method, "
        "am.execute_as_principal_id AS aexecasid, ue2.name AS aexecas, "
        "OBJECTPROPERTY(o.object_id, 'IsEncrypted') AS is_encrypted FROM sys.triggers o "
        "LEFT OUTER JOIN sys.sql_modules c ON o.type = 'TR' AND o.object_id = c.object_id "
        "LEFT OUTER JOIN sys.database_principals ue ON ue.principal_id = c.execute_as_principal_id "
        "LEFT OUTER JOIN sys.assembly_modules am ON o.type = 'TA' AND o.object_id = am.object_id "
        "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
        "LEFT OUTER JOIN sys.database_principals ue2 ON ue2.principal_id = am.execute_as_principal_id "
        "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.name = 'MS_Description' "
        "WHERE o.parent_class = 0");
    if (!name.isEmpty())
        sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
    else
        sql += QStringLiteral(" ORDER BY o.name");
    return sql;
}

QString TMSDDLTriggers::GetEventsSQL(const QString &name)
{
    QString sql =
        QStringLiteral("SELECT e.type, e.type_desc, t.name FROM sys.events e INNER JOIN sys.triggers t ON "
                       "t.object_id = e.object_id WHERE t.parent_class = 0");
    if (!name.isEmpty())
        sql += QStringLiteral(" AND t.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
    else
        sql += QStringLiteral(" ORDER BY t.name");
    return sql;
}

void TMSDDLTriggers::LoadItems()
{
    // Observers hear of the new contents once, with the parts read.
    TCollectionUpdateScope bracket(this);
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database)
        return;
    int position = 0;
    database->ExecQuery(GetEventsSQL(QString()), [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, QStringLiteral("name")), QString(), position);
        if (index < 0)
            return;
        position = index;
        GetItems(index)->LoadEvent(RowText(row, QStringLiteral("type_desc")));
    });
    for (int i = 0; i < Count(); ++i) {
        TMSDDLTrigger *trigger = GetItems(i);
        if (!trigger->GetIsCLR() && !trigger->IsBodyUnknown())
            trigger->ParseSQL();
    }
}

QString TMSDDLTriggers::BuildTriggerSQL(const QString &name, const QString &eventsText, bool forAlter,
                                        TMSExecContext execAs, bool isCLR, bool disabled, bool withEncryption,
                                        const QString &commentInSQL, const QString &execAsUser,
                                        const QString &sql)
{
    const QString onText =
        QStringLiteral("DATABASE\r\n") +
        (withEncryption ? QStringLiteral("WITH ENCRYPTION, ") : QStringLiteral("WITH ")) +
        QStringLiteral("EXECUTE AS ") + ExecuteAsText(execAs, execAsUser) + QStringLiteral("\r\nFOR") +
        (eventsText.contains(QLatin1Char('\n')) ? QStringLiteral("\r\n  ") : QStringLiteral(" ")) +
        eventsText;
    const QString body = (isCLR ? QStringLiteral("EXTERNAL NAME ") : QString()) + sql;
    QString text = commentInSQL + (forAlter ? QStringLiteral("ALTER") : QStringLiteral("CREATE")) +
                   QStringLiteral(" TRIGGER %1 ON %2\r\nAS\r\n%3\r\nGO").arg(QuoteName(name), onText, body);
    if (disabled)
        text += QStringLiteral("\r\n\r\n") + StateStatement(true, name);
    return text;
}
