/*
 * Turns catalog rows into trigger objects and turns these back into T-SQL. TMSTriggers builds the
 * query for one parent or for every parent at once, and FillFromRow loads a row into a TMSTrigger,
 * with different columns before and from SQL Server 2005. Older servers store the text in chunks,
 * so the text must be complete before ParseSQL cuts the body from it: LoadItems sees to this for a
 * whole collection, FillFromRow for a trigger refreshed alone. The setters record a change bit,
 * and GetPropertyChangeSQL chooses its statements by these bits. Scripts are rebuilt from the
 * parsed fields, not copied from the server's text.
 */
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kEncryptedBody;

} // namespace

// ---- setters ----

void TMSTrigger::SetDisabled(bool value)
{
    // The state has its own bit, so that switching a trigger on or off can be scripted as a short
    // ENABLE or DISABLE statement. A value equal to the current one leaves the bits alone.
    if (TakeValue(m_disabled, value))
        SetChanged(tcState);
}

void TMSTrigger::SetEvents(TMSTriggerEvents value)
{
    // tcDefinition makes GetPropertyChangeSQL write the whole trigger as an ALTER, whichever part
    // of the definition differs.
    if (TakeValue(m_events, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetNotForRepl(bool value)
{
    if (TakeValue(m_notForRepl, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetSQL(const QString &value)
{
    if (TakeValue(m_sql, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetTrigType(TMSTriggerType value)
{
    if (TakeValue(m_trigType, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetWithEncryption(bool value)
{
    if (TakeValue(m_withEncryption, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetIsCLR(bool value)
{
    if (TakeValue(m_isCLR, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetExecAs(TMSExecContext value)
{
    if (TakeValue(m_execAs, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::SetExecAsUser(const QString &value)
{
    if (TakeValue(m_execAsUser, value))
        SetChanged(tcDefinition);
}

void TMSTrigger::Assign(const TPersistent *source)
{
    TMSSubItemWSql::Assign(source);
    auto *other = dynamic_cast<const TMSTrigger *>(source);
    // A source of another class, or the object itself, ends the copy here, after the base part has
    // been handled.
    if (!other || other == this)
        return;
    // The fields are written directly, not through the setters, so these lines record no change
    // bits.
    m_disabled = other->m_disabled;
    m_events = other->m_events;
    m_trigType = other->m_trigType;
    m_notForRepl = other->m_notForRepl;
    m_sql = other->m_sql;
    WithAppend = other->WithAppend;
    m_withEncryption = other->m_withEncryption;
    DefinitionUnavailable = other->DefinitionUnavailable;
    AssemblyName = other->AssemblyName;
    ClassName = other->ClassName;
    MethodName = other->MethodName;
}

// ---- text ----

bool TMSTrigger::ParentIsTable() const
{
    // False for a view and also when there is no parent. The result chooses between the table and
    // view forms of the scripts.
    return dynamic_cast<TMSTable *>(GetParentObject()) != nullptr;
}

bool TMSTrigger::InsteadOf() const
{
    // A stored msttInsteadOf counts only where the server supports such triggers. On an older
    // server the same trigger is captioned and scripted as AFTER, while m_trigType keeps its
    // value.
    return SupportsInsteadOfTriggers(ServerVersionOf(GetMSDatabase())) && m_trigType == msttInsteadOf;
}

QString TMSTrigger::GetTrigTypeText() const
{
    return TriggerTypeCaption(InsteadOf());
}

// Adds one further text chunk to the definition. The chunks are joined in the order of the calls,
// so the rows must arrive sorted by colid, as TriggerTextSQL asks for them.
void TMSTrigger::AppendTextRow(const kv::DbRow &row)
{
    if (m_withEncryption)
        return;
    const int column = row.Set().ColumnIndex(QStringLiteral("text"));
    // A NULL chunk adds nothing. No trimming is done here, because spaces at the edge of a chunk
    // may lie in the middle of the trigger's text.
    if (column >= 0 && !row.IsNull(column))
        SetDef(GetDef() + row.AsString(column));
}

// Splits the definition into Header, the text before CREATE, and m_sql, the body after AS. It
// needs the full definition and can be repeated, since it rebuilds both from GetDef().
void TMSTrigger::ParseSQL()
{
    // These triggers have no text to split. Returning before the clear below keeps what
    // FillFromRow put into m_sql: the quoted assembly path of a CLR trigger or the marker of an
    // encrypted one.
    if (m_isCLR || IsBodyUnknown())
        return;
    m_sql.clear();
    const QString def = GetDef();
    const qsizetype create = FindSqlWord(def, u"CREATE", true, true);
    Header = create >= 0 ? DeleteLeadingBlankLines(def.left(create)) : QString();
    const qsizetype as = FindSqlWord(def, u"AS", true, true);
    // Without an AS the body stays empty, though Header has already been set.
    if (as < 0)
        return;
    // The first AS may belong to an EXECUTE AS clause instead of opening the body. In "WITH
    // EXECUTE AS OWNER FOR INSERT AS SELECT 1" the first AS follows EXECUTE, so the body starts
    // after the second one and becomes "SELECT 1".
    if (SupportsExecuteAs(ServerVersionOf(GetMSDatabase()))) {
        qsizetype end = as;
        // Steps back over blanks, line breaks and other control characters, so that EXECUTE is
        // found even when AS stands on the next line. Afterwards `end` is the position just past
        // the preceding word.
        while (end > 0 && def.at(end - 1).unicode() <= 32)
            --end;
        // EXECUTE has seven letters, so `end` must be at least 7 for the slice to start inside the
        // string.
        if (end > 6 && def.mid(end - 7, 7).compare(QLatin1String("EXECUTE"), Qt::CaseInsensitive) == 0) {
            const QStringView rest = QStringView(def).mid(as + 2);
            const qsizetype second = FindSqlWord(rest, u"AS", true, true);
            if (second >= 0)
                m_sql = TrimBlankLinesW(rest.mid(second + 2).toString());
        }
    }
    // Reached with an empty body when the first AS was not part of EXECUTE AS, or when no second
    // AS followed it. The body is then everything after the first AS.
    if (m_sql.isEmpty())
        m_sql = TrimBlankLinesW(def.mid(as + 2));
}

void TMSTrigger::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const int id = row.Set().ColumnIndex(QStringLiteral("id"));
    // A missing or NULL id leaves the object id as it was.
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version))
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
    // An object can be filled again on a refresh, so values of the earlier read are cleared first.
    // m_events has to start at 0 because the event bits below are only ever added.
    m_events = 0;
    m_isCLR = false;
    m_execAsUser.clear();
    AssemblyName.clear();
    ClassName.clear();
    MethodName.clear();
    m_sql.clear();
    Header.clear();
    DefinitionUnavailable = false;
    HasMoreChunks = false;
    if (IsServer2005OrLater(version)) {
        m_disabled = RowBool(row, QStringLiteral("is_disabled"));
        // The query joins sys.trigger_events once per event and selects is_first. NULL means there
        // is no such event row, while 0 still means that the trigger fires on it, only not as the
        // first. Hence the test for NULL instead of for the value.
        if (!RowIsNull(row, QStringLiteral("ins")))
            m_events |= TriggerEventBit(msteInsert);
        if (!RowIsNull(row, QStringLiteral("upd")))
            m_events |= TriggerEventBit(msteUpdate);
        if (!RowIsNull(row, QStringLiteral("dlt")))
            m_events |= TriggerEventBit(msteDelete);
        m_notForRepl = RowBool(row, QStringLiteral("is_not_for_replication"));
        const int definition = row.Set().ColumnIndex(QStringLiteral("definition"));
        const bool noDefinition = definition < 0 || row.IsNull(definition);
        // The definition is trimmed at both ends here because it arrives in one piece, unlike the
        // chunked text of older servers.
        SetDef(noDefinition ? QString()
                            : TrimLeadingLineBreaks(TrimTrailingWhitespaceW(row.AsString(definition))));
        m_trigType = RowBool(row, QStringLiteral("is_instead_of_trigger")) ? msttInsteadOf : msttAfter;
        qint64 principal = 0;
        if (RowText(row, QStringLiteral("type")).compare(QLatin1String("TA"), Qt::CaseInsensitive) == 0) {
            m_isCLR = true;
            AssemblyName = RowText(row, QStringLiteral("assembly"));
            ClassName = RowText(row, QStringLiteral("assembly_class"));
            MethodName = RowText(row, QStringLiteral("assembly_method"));
            principal = RowInt(row, QStringLiteral("aexecasid"));
            m_withEncryption = false;
            // A CLR trigger has no T-SQL body. Its quoted assembly, class and method name takes
            // that place, and TriggerText passes it on as the body.
            m_sql = QuoteMultiPartName(AssemblyName, ClassName, MethodName);
        } else {
            // A missing text is either encryption or a missing VIEW
            // DEFINITION permission: the server tells which.
            const int encrypted = row.Set().ColumnIndex(QStringLiteral("is_encrypted"));
            // Without an is_encrypted column, a missing definition counts as encryption. With the
            // column, NULL text and a value of 1 give an encrypted trigger, while NULL text and 0
            // give DefinitionUnavailable. Either way IsBodyUnknown() becomes true.
            m_withEncryption =
                encrypted >= 0 ? RowInt(row, QStringLiteral("is_encrypted")) == 1 : noDefinition;
            DefinitionUnavailable = noDefinition && !m_withEncryption;
            principal = RowInt(row, QStringLiteral("execute_as_principal_id"));
        }
        // The principal id encodes the context: -2 is the owner, 0 the caller, and another value a
        // named user. An id of 5, for example, gives msecUser, and the name is then read from the
        // column that belongs to the CLR or the T-SQL join.
        m_execAs = principal == -2 ? msecOwner : principal != 0 ? msecUser : msecCaller;
        if (m_execAs == msecUser)
            m_execAsUser = RowText(row, m_isCLR ? QStringLiteral("aexecas") : QStringLiteral("execas"));
    } else {
        m_disabled = RowInt(row, QStringLiteral("dsbl")) == 1;
        if (RowInt(row, QStringLiteral("ins")) == 1)
            m_events |= TriggerEventBit(msteInsert);
        if (RowInt(row, QStringLiteral("upd")) == 1)
            m_events |= TriggerEventBit(msteUpdate);
        if (RowInt(row, QStringLiteral("dlt")) == 1)
            m_events |= TriggerEventBit(msteDelete);
        m_notForRepl = RowInt(row, QStringLiteral("nrpl")) == 1;
        m_withEncryption = RowBool(row, QStringLiteral("encrypted"));
        const int sql = row.Set().ColumnIndex(QStringLiteral("sql"));
        const int sql2 = row.Set().ColumnIndex(QStringLiteral("sql2"));
        // A second chunk is the sign that a third may exist. The query returns an empty string,
        // not NULL, as sql2 of an encrypted trigger, so the flag can be set there too; the
        // IsBodyUnknown() return below comes before its use.
        HasMoreChunks = sql2 >= 0 && !row.IsNull(sql2);
        QString text = sql >= 0 && !row.IsNull(sql) ? TrimLeadingLineBreaks(row.AsString(sql)) : QString();
        // Trailing blanks are cut only when the first chunk is the whole text. With a second chunk
        // they may be spaces between two words that the chunk border happened to separate.
        if (!HasMoreChunks)
            text = TrimTrailingWhitespaceW(text);
        else if (!m_withEncryption)
            text += row.AsString(sql2);
        SetDef(text);
        m_trigType = SupportsInsteadOfTriggers(version) && RowInt(row, QStringLiteral("instead")) == 1
                         ? msttInsteadOf
                         : msttAfter;
        m_execAs = msecCaller;
    }
    WithAppend = false;
    LoadSetOptions(row);
    // The marker stands in for the body. It is set after both branches, so it applies to every
    // server version.
    if (m_withEncryption)
        m_sql = kEncryptedBody;
    // During a collection load the work stops here: LoadItems fetches the later chunks of all its
    // triggers with one query and then parses them. Parsing now could work on a text that is still
    // cut off.
    if (IsInLoad(this) || IsBodyUnknown())
        return;
    // A trigger refreshed alone fetches its own later chunks, and must do so before ParseSQL reads
    // the definition. From 2005 on HasMoreChunks is false and no query runs.
    if (HasMoreChunks && database) {
        database->ExecQuery(TriggerTextSQL(dynamic_cast<TMSTriggers *>(GetCollection()), GetName()),
                            [this](const kv::DbRow &textRow) { AppendTextRow(textRow); });
    }
    ParseSQL();
}

// ---- scripts ----

QString TMSTrigger::UnscriptableNote(const QString &statement) const
{
    TMetaObject *parent = GetParentObject();
    return MSStatementNote::Note(statement + QStringLiteral(" TRIGGER"), QStringLiteral("trigger"),
                                 QuoteSchemaAndName(GetName(), parent ? parent->GetNameSpace() : QString()),
                                 m_withEncryption ? MSStatementNote::EncryptedReason()
                                                  : MSStatementNote::UnreadableReason());
}

// The common source of the CREATE and ALTER scripts. It passes InsteadOf() instead of the stored
// type, so the text suits the connected server. Without a parent the schema and table names are
// empty.
QString TMSTrigger::TriggerText(bool withAppend, const QString &header)
{
    TMetaObject *parent = GetParentObject();
    return TriggerCreateSQL(GetMSDatabase(), GetName(), parent ? parent->GetNameSpace() : QString(),
                            parent ? parent->GetName() : QString(), m_execAs, m_execAsUser, ParentIsTable(),
                            m_isCLR, m_notForRepl, withAppend, m_disabled, m_withEncryption, InsteadOf(),
                            header, GetEventsText(), m_sql);
}

QString TMSTrigger::GetCreateSQL()
{
    if (IsBodyUnknown())
        return UnscriptableNote(QStringLiteral("CREATE"));
    // The SET options stand before the trigger because the server stores the session's ANSI_NULLS
    // and QUOTED_IDENTIFIER settings with a T-SQL module when it is created. A CLR trigger gets
    // none.
    QString script = m_isCLR ? QString() : GetSetOptionsSQL() + QStringLiteral("\r\n\r\n");
    script += TriggerText(WithAppend, Header);
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSTrigger::GetAlterTriggerSQL()
{
    if (IsBodyUnknown())
        return UnscriptableNote(QStringLiteral("ALTER"));
    const QString text = TriggerText(false, QString());
    // mid(7) drops "CREATE " with its space, so "CREATE TRIGGER ..." becomes "ALTER TRIGGER ...".
    // This works only if the text begins with CREATE, which is why the header is passed as empty
    // above and put back in front here.
    QString script = Header + QStringLiteral("ALTER ") + text.mid(7);
    if (!m_isCLR)
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n") + script;
    return script;
}

QString TMSTrigger::GetDropStatement(const QString &name)
{
    (void)name;
    // A DML trigger lives in the schema of its table or view, so the qualifier comes from the
    // parent.
    TMetaObject *parent = GetParentObject();
    return QStringLiteral("DROP TRIGGER %1.%2\r\nGO")
        .arg(QuoteName(parent ? parent->GetNameSpace() : QString()), QuoteName(GetName()));
}

QString TMSTrigger::GetStateSQL()
{
    // A new trigger starts out enabled, so only a disabled one needs a statement.
    if (!m_disabled)
        return QString();
    TMetaObject *parent = GetParentObject();
    return QStringLiteral("ALTER TABLE %1.%2\r\nDISABLE TRIGGER %3\r\nGO")
        .arg(QuoteName(parent ? parent->GetNameSpace() : QString()),
             QuoteName(parent ? parent->GetName() : QString()), QuoteName(GetName()));
}

// Builds the level arguments that address the trigger for an extended property, from the outside
// in. For trigger trg on table dbo.Orders they are the literals schema, dbo, table, Orders,
// trigger, trg; the first depends on what the database reports as its schema level type.
QString TMSTrigger::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    TMetaObject *parent = GetParentObject();
    return QStringLiteral("%1, %2, %3, %4, N'trigger', %5")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(parent ? parent->GetNameSpace() : QString()),
             QuoteStringLiteralW(ParentIsTable() ? QStringLiteral("table") : QStringLiteral("view")),
             QuoteStringLiteralW(parent ? parent->GetName() : QString()), QuoteStringLiteralW(name));
}

QString TMSTrigger::GetPropertyChangeSQL(const QString &name)
{
    const int version = ServerVersionOf(GetMSDatabase());
    TMetaObject *parent = GetParentObject();
    const QString schema = parent ? parent->GetNameSpace() : QString();
    const QString table = parent ? parent->GetName() : QString();
    QString script;
    // A changed definition takes precedence: if the state changed as well, only the ALTER is
    // written here, and TriggerText hands m_disabled to the text builder.
    if (IsChanged(tcDefinition)) {
        script = GetAlterTriggerSQL();
    } else if (IsChanged(tcState)) {
        const QString verb = m_disabled ? QStringLiteral("DISABLE") : QStringLiteral("ENABLE");
        // Tables, and all parents before 2005, use ALTER TABLE with the trigger clause. From 2005
        // on a view's trigger uses the separate statement, such as DISABLE TRIGGER [trg] ON the
        // view.
        if (!IsServer2005OrLater(version) || ParentIsTable())
            script = QStringLiteral("ALTER TABLE %1.%2\r\n%3 TRIGGER %4\r\nGO")
                         .arg(QuoteName(schema), QuoteName(table), verb, QuoteName(name));
        else
            script = QStringLiteral("%1 TRIGGER %2 ON %3\r\nGO")
                         .arg(verb, QuoteName(name), QuoteSchemaAndName(table, schema));
    }
    if (SupportsExtendedProperties(version) && IsChanged(tcComment)) {
        const QString comment = GetCommentSQL(name, false);
        // GetCommentSQL may return nothing. The check keeps the blank separator from being added
        // without a comment behind it.
        if (!comment.isEmpty()) {
            if (!script.isEmpty())
                script += QStringLiteral("\r\n\r\n");
            script += comment;
        }
    }
    return script;
}

void TMSTrigger::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSSubItemWSql::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    const int version = ServerVersionOf(database);
    TMetaObject *parent = GetParentObject();
    // Adds the link from the trigger to its own table or view to what the base class has found.
    // `so` is the trigger and `o` its parent; both report the owner name `u`, as they share a
    // schema. The constant columns complete the row that AddDependencyRow reads.
    const QString sql =
        QStringLiteral(
            "SELECT so.name, u.name AS usrname, so.type as type, o.name as depname, o.type as deptype, 0 as "
            "number, 0 as depnumber,  u.name AS depusrname, o.name AS parname, o.type AS partype, o.name as "
            "depparname, o.type as deppartype,  '' AS colname, '' AS depcolname,  CAST(0 as bit) AS readobj, "
            "CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM sysobjects so INNER") +
        ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("so.parent_obj")) +
        QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) +
        QStringLiteral(" WHERE u.name = ") +
        QuoteStringLiteralW(parent ? parent->GetNameSpace() : QString()) + QStringLiteral(" AND so.name = ") +
        QuoteStringLiteralW(GetName()) + QStringLiteral(" AND so.type = 'TR' ");
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddDependencyRow(row); });
    });
}

// ---- TMSTriggers ----

TMSTrigger *TMSTriggers::FindByName(const QString &name)
{
    return static_cast<TMSTrigger *>(FindItemByQualifiedName(this, name));
}

// True while the collection that holds the owning table or view is itself loading. The queries
// then cover the triggers of all parents instead of running once per parent. Refreshing a single
// view is the exception and reads only that view's triggers.
bool TMSTriggers::IsAllParentsMode() const
{
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    if (!ownerCollection || !ownerCollection->IsLoading())
        return false;
    if (auto *views = dynamic_cast<TMSViews *>(ownerCollection))
        return !views->SingleViewRefresh;
    return true;
}

QString TMSTriggers::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool v2005 = IsServer2005OrLater(version);
    const bool allParents = IsAllParentsMode();
    TMetaObject *owner = GetCollectionOwner(this);
    QString sql;
    // Each event has its own outer join, so a trigger on INSERT and UPDATE still gives one row,
    // with dlt as NULL. The inner join on parent_id leaves out database-level DDL triggers, which
    // have no parent object. T-SQL and CLR details come from separate joins, chosen by type TR or
    // TA.
    if (v2005) {
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, o.is_disabled, o.is_not_for_replication, "
            "o.is_instead_of_trigger, c.definition, c.execute_as_principal_id, c.uses_ansi_nulls, "
            "c.uses_quoted_identifier, ue.name AS execas, ei.is_first AS ins, eu.is_first AS upd, "
            "ed.is_first AS dlt, CAST(p.[value] AS nvarchar(4000)) AS cmt, a.name AS assembly, "
            "am.assembly_class, am.assembly_method, am.execute_as_principal_id AS aexecasid, ue2.name "
            "AS aexecas, OBJECTPROPERTY(o.object_id, 'IsEncrypted') AS is_encrypted");
        if (allParents)
            sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql += QStringLiteral(
            " FROM sys.triggers o "
            "INNER JOIN sys.objects t ON t.object_id = o.parent_id "
            "INNER JOIN sys.schemas u ON t.schema_id = u.schema_id "
            "LEFT OUTER JOIN sys.trigger_events ei ON ei.object_id = o.object_id AND ei.type = 1 "
            "LEFT OUTER JOIN sys.trigger_events eu ON eu.object_id = o.object_id AND eu.type = 2 "
            "LEFT OUTER JOIN sys.trigger_events ed ON ed.object_id = o.object_id AND ed.type = 3 "
            "LEFT OUTER JOIN sys.sql_modules c ON o.type = 'TR' AND o.object_id = c.object_id "
            "LEFT OUTER JOIN sys.database_principals ue ON ue.principal_id = c.execute_as_principal_id "
            "LEFT OUTER JOIN sys.assembly_modules am ON o.type = 'TA' AND o.object_id = am.object_id "
            "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
            "LEFT OUTER JOIN sys.database_principals ue2 ON ue2.principal_id = "
            "am.execute_as_principal_id "
            "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND "
            "p.name = 'MS_Description'");
    } else {
        // Only chunks 1 and 2 are joined in, each as its own column, to keep one row per trigger.
        // TriggerTextSQL reads the rest. Encrypted text is replaced by an empty string.
        sql = QStringLiteral(
            "SELECT o.id, o.name, ObjectProperty(o.id, 'ExecIsUpdateTrigger') AS upd, "
            "ObjectProperty(o.id, 'ExecIsDeleteTrigger') AS dlt, ObjectProperty(o.id, "
            "'ExecIsInsertTrigger') AS ins, ObjectProperty(o.id, 'ExecIsAfterTrigger') AS after, "
            "ObjectProperty(o.id, 'ExecIsTriggerDisabled') AS dsbl, o.status, c.encrypted, CASE WHEN "
            "(o.status & 4096) <> 0 THEN 1 ELSE 0 END AS nrpl, CASE WHEN c.encrypted = '1' THEN '' "
            "ELSE c.text END AS sql, CASE WHEN c.encrypted = '1' THEN '' ELSE c2.text END AS sql2");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comment =
                QStringLiteral(", CAST(p.[value] AS nvarchar(4000)) AS cmt, ObjectProperty(o.id, "
                               "'ExecIsInsteadOfTrigger') AS instead");
            commentJoin =
                CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment);
            sql += comment;
        }
        if (allParents)
            sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql +=
            QStringLiteral(" FROM sysobjects o LEFT OUTER JOIN syscomments c ON o.id = c.id AND c.colid = 1"
                           " LEFT OUTER JOIN syscomments c2 ON o.id = c2.id AND c2.colid = 2 AND"
                           " c.number = c2.number"
                           " INNER JOIN sysobjects t ON t.id = o.parent_obj"
                           " INNER JOIN sysusers u ON t.uid = u.uid") +
            commentJoin;
    }
    // With all parents, the owner serves only to tell whether views or tables are being loaded;
    // its name is not used. The parent name columns added above show to which parent a row
    // belongs.
    if (allParents) {
        sql += dynamic_cast<TMSView *>(owner) ? QStringLiteral(" WHERE t.type = 'V'")
                                              : QStringLiteral(" WHERE t.type in ('U', 'S')");
        // sysobjects also lists other children of a table, such as constraints, so they must be
        // filtered out. sys.triggers holds triggers only and needs no such test.
        if (!v2005)
            sql += QStringLiteral(" AND o.xtype = 'TR'");
        sql += QStringLiteral(" ORDER BY t.name, u.name, o.name");
    } else {
        sql += QStringLiteral(" WHERE t.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
               QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
        // An empty name selects all triggers of the parent.
        if (!name.isEmpty())
            sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        else if (!v2005)
            sql += QStringLiteral(" AND o.xtype = 'TR'");
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSTriggers::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *trigger = static_cast<TMSTrigger *>(CurrentItem);
    // A names-only read still takes the disabled and CLR flags from the row. The Load functions
    // set them without marking the trigger as changed.
    if (!trigger || !namesOnly)
        return;
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        trigger->LoadDisabled(RowBool(row, QStringLiteral("is_disabled")));
        trigger->LoadIsCLR(
            RowText(row, QStringLiteral("type")).compare(QLatin1String("TA"), Qt::CaseInsensitive) == 0);
    } else {
        trigger->LoadDisabled(RowInt(row, QStringLiteral("dsbl")) == 1);
        trigger->LoadIsCLR(false);
    }
}

void TMSTriggers::LoadItems()
{
    TMSCollectionOf::LoadItems();
    if (Count() == 0)
        return;
    TMSDatabase *database = GetMSDatabase();
    // From 2005 on the definition came whole with the main query. Older servers need this second
    // pass, which serves the whole collection with one query.
    if (database && !IsServer2005OrLater(ServerVersionOf(database))) {
        int position = 0;
        database->ExecQuery(TriggerTextSQL(this, QString()), [&](const kv::DbRow &row) {
            // The search is given the index of the last match as its starting point. A row whose
            // name matches no item is skipped and leaves that index unchanged.
            const int index =
                FindItemIndexFrom(this, RowText(row, QStringLiteral("name")), QString(), position);
            if (index < 0)
                return;
            position = index;
            GetItem(index)->AppendTextRow(row);
        });
    }
    // Comes last because a body can be cut correctly only from a complete definition. ParseSQL
    // itself passes over CLR, encrypted and unreadable triggers.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->ParseSQL();
}

QString TriggerTextSQL(TMSTriggers *collection, const QString &name)
{
    TMSDatabase *database = collection ? collection->GetMSDatabase() : nullptr;
    if (IsServer2005OrLater(ServerVersionOf(database)))
        return QString();
    TMetaObject *owner = collection ? GetCollectionOwner(collection) : nullptr;
    const bool tableLoad = collection && collection->IsAllParentsMode();
    QString sql = QStringLiteral("SELECT c.text");
    // Name columns are added only when the caller must match rows to triggers. A query for one
    // trigger outside a load needs just the text, a collection load also the trigger's name, and a
    // load of all parents the parent's name and owner as well.
    if (tableLoad)
        sql += QStringLiteral(", o.name, po.name AS tbl, u.name AS owner");
    else if (collection && collection->IsLoading())
        sql += QStringLiteral(", o.name");
    // Chunks 1 and 2 already came with GetSelectSQL, so reading starts at colid 3; including them
    // would double the start of the text.
    sql += QStringLiteral(" FROM syscomments c"
                          " INNER JOIN sysobjects o ON o.id = c.id"
                          " INNER JOIN sysobjects po ON po.id = o.parent_obj"
                          " INNER JOIN sysusers u ON u.uid = po.uid"
                          " WHERE c.colid > 2");
    if (!tableLoad)
        sql += QStringLiteral(" AND po.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
               QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
    // Sorting by colid alone is enough for several triggers too. Rows may come as A3, B3, A4, but
    // each trigger still receives its own chunks in ascending order.
    if (!name.isEmpty())
        sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' ORDER BY c.colid");
    else
        sql += QStringLiteral(" AND o.type = 'TR' ORDER BY c.colid");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}
