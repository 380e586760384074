/*
 * Reads Service Broker objects from the SQL Server catalog and writes their CREATE, ALTER, DROP
 * and comment scripts. A collection's select supplies rows to FillFromRow, which sets the fields
 * directly; contracts and services then run a second query for their member lists. Setters raise
 * change bits, and GetPropertyChangeSQL turns those into ALTER statements, or into a drop and
 * create where ALTER cannot make the change. Queues keep a second, finer set of bits that has to
 * be cleared together with the base ones. The column aliases of each select and the names read in
 * the fill methods must stay in step.
 */
#include "mssql/MSSQLServiceBroker.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

namespace
{

using ScriptText::kBlankLine;
using ScriptText::kGo;

// Relies on every select here naming its description column cmt; the column is looked up by that
// name, so its place in the select list does not matter.
void LoadCommentColumn(TMSBaseItem *item, const kv::DbRow &row)
{
    item->LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
}

// "  AUTHORIZATION [owner]" of a CREATE statement.
QString AuthorizationLine(const QString &owner)
{
    return QStringLiteral("  AUTHORIZATION ") + BracketQuoteName(owner);
}

// Decides by the server version of the owning database. When it answers false, the GetSelectSQL
// methods return an empty text, so there is no statement to run.
bool SupportsBroker(const TMSBaseCollection *collection)
{
    return SupportsServiceBroker(ServerVersionOf(collection->GetMSDatabase()));
}

bool SupportsBroker(const TMSBaseObject *item)
{
    return SupportsServiceBroker(ServerVersionOf(item->GetMSDatabase()));
}

// The comment part of a CREATE script.
QString CreateComment(TMSBaseItem *item)
{
    // A comment made only of spaces counts as none, so the CREATE script ends without a comment
    // block.
    if (item->GetComment().trimmed().isEmpty())
        return QString();
    // The text can still be empty here, and then the blank line is left out too, so the script
    // gets no trailing gap.
    const QString comment = item->GetCommentSQL(item->GetName(), true);
    return comment.isEmpty() ? QString() : kBlankLine + comment;
}

// The comment part of a change script.
void AppendCommentChange(TMSBaseItem *item, QString &text, const QString &name)
{
    // Bit 0 is the comment bit in all the classes that call this. There is no test for an empty
    // comment as in CreateComment, because clearing a comment is a change as well and has to reach
    // GetCommentSQL.
    if (item->IsChanged(0))
        AppendScriptBlock(text, item->GetCommentSQL(name, false));
}

// Levels of a database-level Broker object's extended property.
QString NonSchemaLevels(const char *levelWord, const QString &name)
{
    // Both values go into a single arg call, so a percent sign followed by a digit inside the name
    // is not taken for a placeholder. The route R1 gives N'route', N'R1': one level type and one
    // level name, with no schema in front.
    return QStringLiteral("N'%1', N'%2'").arg(QLatin1String(levelWord), EscapeSingleQuotes(name));
}

// Before 2005 a Broker object has no dependencies: empties both lists and
// answers true, without querying.
bool ClearWithoutBroker(const TMSBaseObject *item, TMSDependencyInfoList *dependents,
                        TMSDependencyInfoList *references)
{
    if (SupportsBroker(item))
        return false;
    // The lists may still hold entries from an earlier call, so they are emptied rather than left
    // alone.
    dependents->Clear();
    references->Clear();
    return true;
}

// The script that drops the object under `name` and creates it again.
QString DropAndCreate(TMSBaseItem *item, const QString &name)
{
    // The drop statements end with their own batch separator, so the CREATE starts a new batch.
    // Dropping an object also removes its extended properties, which is why the comment has to
    // come back through GetCreateSQL.
    return item->GetDropStatement(name) + kBlankLine + item->GetCreateSQL();
}

// A collection's select: every object in order when `name` is empty, else
// the one whose `nameColumn` is `name`.
QString SelectAllOrOne(const QString &sql, const QString &orderBy, const QString &nameColumn,
                       const QString &name)
{
    // The order clause is used only for the full list. For one name a WHERE is appended straight
    // to the text, so the select passed in must not have a WHERE of its own.
    if (name.isEmpty())
        return sql + orderBy;
    return sql + QStringLiteral(" WHERE ") + nameColumn + QStringLiteral(" = ") + QuoteStringLiteralW(name);
}

// Searches from the front and ignores letter case; the result is the index of the first match, or
// -1 when the list is empty or has no such name. Callers must test for a negative index before
// using it.
int FindEntry(const TMSBrokerList &list, const QString &name)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace

// Builds the statement without a batch separator, so that each caller decides where the batch
// ends. The class word goes in unquoted and must be the keyword for the object's class, such as
// MESSAGE TYPE or ROUTE; for route R1 and owner dbo the text reads ON ROUTE::R1 TO dbo, with the
// two names quoted by QuoteName.
QString BrokerAlterAuthorizationSQL(const QString &classWord, const QString &name, const QString &owner)
{
    return QStringLiteral("ALTER AUTHORIZATION\r\n  ON %1::%2 \r\n  TO %3")
        .arg(classWord, QuoteName(name), QuoteName(owner));
}

// ---- TMSMessageType ----

const QStringList &TMSMessageType::BuiltinMessageTypeNames()
{
    // The select for message types brings no flag for system objects, so they are recognised by
    // these names. The list is built at the first call and shared afterwards, which is why callers
    // get a constant reference.
    static const QStringList names = {
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/EventNotification"),
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/QueryNotification"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/BrokerConfigurationNotice/"
                       "MissingRemoteServiceBinding"),
        QStringLiteral(
            "http://schemas.microsoft.com/SQL/ServiceBroker/BrokerConfigurationNotice/MissingRoute"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/DialogTimer"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/EndDialog"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/Error"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceDiagnostic/Description"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceDiagnostic/Query"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceDiagnostic/Status"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceEcho/Echo"),
        QStringLiteral("DEFAULT"),
    };
    return names;
}

// As in the other setters, the change bit is raised only when TakeValue answers true. Assigning
// the value already held therefore leads to no ALTER statement.
void TMSMessageType::SetValidation(TMSValidationType value)
{
    if (TakeValue(m_validation, value))
        SetChanged(scValidation);
}

void TMSMessageType::SetXMLCollName(const QString &value)
{
    if (TakeValue(m_xmlCollName, value))
        SetChanged(scXMLCollName);
}

void TMSMessageType::SetAuthorization(const QString &value)
{
    if (TakeValue(m_authorization, value))
        SetChanged(scAuthorization);
}

// Gives the text that follows VALIDATION = in both the CREATE and the ALTER statement. Any value
// outside the named ones falls to WELL_FORMED_XML, so the clause is never left without a word.
QString TMSMessageType::ValidationText() const
{
    switch (m_validation) {
    case msvtNone:
        return QStringLiteral("NONE");
    case msvtEmpty:
        return QStringLiteral("EMPTY");
    // This is the only form that uses the collection name, so m_xmlCollName has to be filled when
    // the validation is msvtValidXml.
    case msvtValidXml:
        return QStringLiteral("VALID_XML WITH SCHEMA COLLECTION %1")
            .arg(QuoteQualifiedName(m_xmlCollName, GetMSDatabase()));
    case msvtWellFormed:
    default:
        return QStringLiteral("WELL_FORMED_XML");
    }
}

// The base part is copied for any source, the rest only from another message type. Fields are
// copied directly and not through the setters, so this part raises no change bits of its own.
void TMSMessageType::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSMessageType *>(source);
    if (!other || other == this)
        return;
    m_authorization = other->m_authorization;
    m_validation = other->m_validation;
    m_xmlCollName = other->m_xmlCollName;
}

// The owner line is optional, but VALIDATION is written each time, so the script states the rule
// even where it equals the server's default. The comment block follows in a batch after the
// statement.
QString TMSMessageType::GetCreateSQL()
{
    QString text = QStringLiteral("CREATE MESSAGE TYPE %1 ").arg(QuoteName(GetName()));
    if (!m_authorization.isEmpty())
        text += QStringLiteral("\r\n") + AuthorizationLine(m_authorization);
    text += QStringLiteral("\r\n  VALIDATION = ") + ValidationText() + kGo;
    return text + CreateComment(this);
}

// Writes the fields without the setters, so loading does not look like an edit. The name must
// already be set, since the system flag is derived from it.
void TMSMessageType::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    // The match is case sensitive: DEFAULT is a built-in type, while a user's type named Default
    // is not.
    SetSystemObject(BuiltinMessageTypeNames().contains(GetName(), Qt::CaseSensitive));
    m_authorization = RowText(row, "auth");
    LoadCommentColumn(this, row);
    const QString collection = RowText(row, "xml_name");
    // Schema and collection are joined with a dot, as in dbo.Orders, and ValidationText quotes the
    // parts later. Without a collection the whole name stays empty instead of becoming a lone dot,
    // and the test for X below depends on that.
    m_xmlCollName =
        collection.isEmpty() ? QString() : RowText(row, "xml_schema") + QLatin1Char('.') + collection;
    // The catalog has one letter, X, for both XML forms, so the collection name tells them apart:
    // X with dbo.Orders becomes msvtValidXml, X without a collection becomes msvtWellFormed. That
    // is why m_xmlCollName is set before this step.
    const QString validation = RowText(row, "validation");
    if (validation == QLatin1String("N"))
        m_validation = msvtNone;
    else if (validation == QLatin1String("E"))
        m_validation = msvtEmpty;
    else if (validation == QLatin1String("X") && !m_xmlCollName.isEmpty())
        m_validation = msvtValidXml;
    else
        m_validation = msvtWellFormed;
}

QString TMSMessageType::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP MESSAGE TYPE %1 ").arg(QuoteName(name)) + kGo;
}

// One query collects both directions. Its onobj column is 0 for what the message type needs, the
// owner and the XML schema collection, and 1 for the contracts that use it.
void TMSMessageType::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    // The name goes between quotes that are already part of the SQL text, so its own quotes must
    // be doubled here, once for all three branches.
    const QString name = EscapeSingleQuotes(GetName());
    // COLLATE database_default brings the name columns of the branches to one collation; UNION ALL
    // cannot combine columns whose collations conflict. The branches must also keep the same five
    // columns in the same order.
    const QString sql =
        QStringLiteral(
            " SELECT dbp.name COLLATE database_default as name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) "
            "AS onobj,  CAST('' AS sysname) AS colname  FROM sys.service_message_types mt  INNER JOIN "
            "sys.database_principals dbp ON mt.principal_id = dbp.principal_id  WHERE mt.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT xc.name COLLATE database_default as name, 'XC' as type, sc.name AS "
            "usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM "
            "sys.service_message_types mt  INNER JOIN sys.xml_schema_collections xc ON mt.xml_collection_id "
            "= xc.xml_collection_id  INNER JOIN sys.schemas sc ON xc.schema_id = sc.schema_id  WHERE mt.name "
            "= N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT sc.name COLLATE database_default as name, 'CONTRACT' as type, '' as "
            "usrname,  CAST(1 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM "
            "sys.service_contract_message_usages scm  INNER JOIN sys.service_contracts sc ON "
            "scm.service_contract_id = sc.service_contract_id  INNER JOIN sys.service_message_types smt ON "
            "scm.message_type_id = smt.message_type_id  WHERE smt.name = N'") +
        name + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

QString TMSMessageType::GetExtPropertyLevels(const QString &name)
{
    return NonSchemaLevels("message type", name);
}

// Collects the edits of an existing type into separate statements, in the order validation, owner,
// comment. A type that is new on the server gets the full CREATE instead, which already holds all
// of these.
QString TMSMessageType::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkCreated))
        return GetCreateSQL();
    QString text;
    // The schema collection is part of the VALIDATION clause, so a change of either one writes the
    // whole clause again. Changing only the collection from dbo.A to dbo.B still repeats VALID_XML
    // WITH SCHEMA COLLECTION.
    if (IsChanged(scValidation) || IsChanged(scXMLCollName))
        text = QStringLiteral("ALTER MESSAGE TYPE %1 \r\n  VALIDATION = ").arg(QuoteName(GetName())) +
               ValidationText() + kGo;
    // ALTER MESSAGE TYPE has no clause for the owner, so a new owner needs a statement of its own.
    if (IsChanged(scAuthorization))
        AppendScriptBlock(
            text,
            BrokerAlterAuthorizationSQL(QStringLiteral("MESSAGE TYPE"), GetName(), m_authorization) + kGo);
    AppendCommentChange(this, text, name);
    return text;
}

// Message types have no rename statement. The drop uses the old name, which the server still
// knows, while GetCreateSQL uses the current one.
QString TMSMessageType::GetRenameSQL(const QString &oldName)
{
    return DropAndCreate(this, oldName);
}

// ---- TMSContract ----

const QStringList &TMSContract::BuiltinContractNames()
{
    static const QStringList names = {
        QStringLiteral("DEFAULT"),
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/PostEventNotification"),
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/PostQueryNotification"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/BrokerConfigurationNotice"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceDiagnostic"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceEcho"),
    };
    return names;
}

// Takes the new list only when it differs in content. Order and letter case do not count: Order by
// initiator and Reply by target equal reply by target and order by initiator. This matters because
// a change costs a drop and create of the whole contract.
void TMSContract::SetMessageTypeList(const TMSBrokerList &value)
{
    if (value.size() == m_messageTypes.size()) {
        bool same = true;
        // With equal sizes, finding each new entry among the old ones is enough to call the lists
        // equal. This relies on the names within a list being unique.
        for (const TMSBrokerListEntry &entry : value) {
            const int own = FindEntry(m_messageTypes, entry.Name);
            // A message type that is kept but sent by another side counts as a change too, so the
            // tag is compared along with the name.
            if (own < 0 || m_messageTypes[own].Tag != entry.Tag) {
                same = false;
                break;
            }
        }
        if (same)
            return;
    }
    m_messageTypes = value;
    SetChanged(scMessageTypeList);
}

void TMSContract::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSContract *>(source);
    if (!other || other == this)
        return;
    Authorization = other->Authorization;
    m_messageTypes = other->m_messageTypes;
}

// An empty answer means that the contract can be scripted. The methods that create, change or
// rename the contract all ask here first, so the rule stands in one place.
QString TMSContract::NotScriptableReason() const
{
    return m_messageTypes.empty()
               ? QStringLiteral("it has no message types, and a contract needs at least one")
               : QString();
}

// Without message types the server would reject the statement, so the result is then a note that
// carries the reason and no CREATE at all. Callers that would drop first must therefore check
// NotScriptableReason themselves, or they would drop a contract that nothing creates again.
QString TMSContract::GetCreateSQL()
{
    const QString reason = NotScriptableReason();
    if (!reason.isEmpty())
        return MSStatementNote::Note(QStringLiteral("CREATE CONTRACT"), QStringLiteral("contract"), GetName(),
                                     reason);
    QString text = QStringLiteral("CREATE CONTRACT %1 ").arg(QuoteName(GetName()));
    if (!Authorization.isEmpty())
        text += QStringLiteral("\r\n") + AuthorizationLine(Authorization);
    if (!m_messageTypes.empty()) {
        text += QStringLiteral("\r\n  (");
        for (size_t i = 0; i < m_messageTypes.size(); ++i) {
            if (i > 0)
                text += QStringLiteral(",\r\n  ");
            // The tag holds the sending side. A tag that is neither sbInitiator nor sbTarget is
            // written as ANY.
            const int sender = m_messageTypes[i].Tag;
            text += QuoteName(m_messageTypes[i].Name) + QStringLiteral(" SENT BY ") +
                    (sender == sbInitiator ? QStringLiteral("INITIATOR")
                     : sender == sbTarget  ? QStringLiteral("TARGET")
                                           : QStringLiteral("ANY"));
        }
        text += QLatin1Char(')');
    }
    text += kGo;
    return text + CreateComment(this);
}

// Returns one row for each message type of the contract, with two flags for the sides that may
// send it. FillMessageRow reads the columns by the aliases given here.
QString TMSContract::GetMessagesSQL(const QString &contractName)
{
    return QStringLiteral(
               "SELECT smt.name as message_name, scm.is_sent_by_initiator as initiator,  "
               "scm.is_sent_by_target as target FROM sys.service_contract_message_usages scm  INNER JOIN "
               "sys.service_contracts sc ON scm.service_contract_id = sc.service_contract_id  INNER JOIN "
               "sys.service_message_types smt ON scm.message_type_id = smt.message_type_id WHERE sc.name "
               "= ") +
           QuoteStringLiteralW(contractName);
}

// Appends one entry to the list, so the caller must have emptied the list before the first row.
void TMSContract::FillMessageRow(const kv::DbRow &row)
{
    const bool initiator = RowBool(row, "initiator");
    const bool target = RowBool(row, "target");
    // The two flags become one tag: initiator 1 and target 0 give sbInitiator, 0 and 1 give
    // sbTarget, and equal flags give sbAny.
    m_messageTypes.push_back({RowText(row, "message_name"), initiator && !target   ? sbInitiator
                                                            : target && !initiator ? sbTarget
                                                                                   : sbAny});
}

// Reads the contract's own columns first, then runs a further query for its message types. Loading
// a list of contracts this way costs one extra query for each of them.
void TMSContract::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    SetSystemObject(BuiltinContractNames().contains(GetName(), Qt::CaseSensitive));
    Authorization = RowText(row, "auth");
    LoadCommentColumn(this, row);
    // The rows below are appended, so a second load without this step would list every message
    // type twice.
    m_messageTypes.clear();
    // Without a database the list stays empty, and NotScriptableReason then reports the contract
    // as one that cannot be created.
    if (TMSDatabase *database = GetMSDatabase())
        database->ExecQuery(GetMessagesSQL(GetName()),
                            [this](const kv::DbRow &message) { FillMessageRow(message); });
}

QString TMSContract::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP CONTRACT %1 ").arg(QuoteName(name)) + kGo;
}

// The owner and the message types of the contract come with onobj 0, the services that offer the
// contract with onobj 1. A message type is thus listed among what the contract needs, the mirror
// image of the query for message types.
void TMSContract::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    const QString name = EscapeSingleQuotes(GetName());
    const QString sql =
        QStringLiteral(
            " SELECT dbp.name COLLATE database_default as name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) "
            "AS onobj,  CAST('' AS sysname) AS colname  FROM sys.service_contracts sc  INNER JOIN "
            "sys.database_principals dbp ON sc.principal_id = dbp.principal_id  WHERE sc.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT smt.name COLLATE database_default as name, 'MESSAGE_TYPE' as type, '' as "
            "usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM "
            "sys.service_contract_message_usages scm  INNER JOIN sys.service_contracts sc ON "
            "scm.service_contract_id = sc.service_contract_id  INNER JOIN sys.service_message_types smt ON "
            "scm.message_type_id = smt.message_type_id  WHERE sc.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT ss.name COLLATE database_default as name, 'SERVICE' as type, '' as "
            "usrname,  CAST(1 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.services ss  "
            "INNER JOIN sys.service_contract_usages scu ON ss.service_id = scu.service_id  INNER JOIN "
            "sys.service_contracts sc ON  scu.service_contract_id = sc.service_contract_id  WHERE sc.name = "
            "N'") +
        name + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

QString TMSContract::GetExtPropertyLevels(const QString &name)
{
    return NonSchemaLevels("contract", name);
}

// A new contract gets its CREATE, or the note when it has no message types. For an existing one
// only the message list and the comment lead to output.
QString TMSContract::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkCreated))
        return GetCreateSQL();
    QString text;
    // A contract has no ALTER: a new message list (and with it the owner)
    // comes with a new contract.
    // One that cannot be created again is left as it is, under the note.
    if (IsChanged(scMessageTypeList))
        text = NotScriptableReason().isEmpty() ? DropAndCreate(this, GetName()) : GetCreateSQL();
    AppendCommentChange(this, text, name);
    return text;
}

// The check stands before the drop so that a contract without message types is not removed: the
// result is then only the note from GetCreateSQL, and the old contract stays.
QString TMSContract::GetRenameSQL(const QString &oldName)
{
    return NotScriptableReason().isEmpty() ? DropAndCreate(this, oldName) : GetCreateSQL();
}

// ---- TMSQueue ----

void TMSQueue::SetQueueChanged(int bit)
{
    // The bits are kept in a quint8, so only numbers 0 to 7 fit. Bit 3 sets the value 8; a number
    // outside the range leaves the mask as it was.
    if (bit >= 0 && bit < 8)
        m_queueChanged |= quint8(1u << bit);
    // The base bit 1 stands for any queue setting. It is raised for an out-of-range number as
    // well, so the queue still counts as changed.
    SetChanged(1);
}

// The queue setters raise the finer bit through SetQueueChanged instead of SetChanged, because
// ALTER QUEUE has to know which single settings were edited.
void TMSQueue::SetEnabled(bool value)
{
    if (TakeValue(m_enabled, value))
        SetQueueChanged(qcEnabled);
}

void TMSQueue::SetRetention(bool value)
{
    if (TakeValue(m_retention, value))
        SetQueueChanged(qcRetention);
}

void TMSQueue::SetActivationEnabled(bool value)
{
    if (TakeValue(m_activationEnabled, value))
        SetQueueChanged(qcActivationEnabled);
}

void TMSQueue::SetProcedureName(const QString &value)
{
    if (TakeValue(m_procedureName, value))
        SetQueueChanged(qcProcedureName);
}

void TMSQueue::SetMaxReaders(int value)
{
    if (TakeValue(m_maxReaders, value))
        SetQueueChanged(qcMaxReaders);
}

void TMSQueue::SetExecuteAs(const QString &value)
{
    if (TakeValue(m_executeAs, value))
        SetQueueChanged(qcExecuteAs);
}

void TMSQueue::SetFileGroup(const QString &value)
{
    if (TakeValue(m_fileGroup, value))
        SetQueueChanged(qcFileGroup);
}

// SELF and OWNER are keywords of EXECUTE AS and stay bare, in the letter case in which they were
// given. Any other text is a user name and becomes a string literal: owner stays owner, while
// queue_user becomes N'queue_user'.
QString TMSQueue::ExecuteAsText() const
{
    if (m_executeAs.compare(QLatin1String("SELF"), Qt::CaseInsensitive) == 0 ||
        m_executeAs.compare(QLatin1String("OWNER"), Qt::CaseInsensitive) == 0)
        return m_executeAs;
    return QuoteStringLiteralW(m_executeAs);
}

// Copies the settings past the setters. Another kind of source leaves them as they were once the
// base part has been copied.
void TMSQueue::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSQueue *>(source);
    if (!other || other == this)
        return;
    m_enabled = other->m_enabled;
    m_retention = other->m_retention;
    m_activationEnabled = other->m_activationEnabled;
    m_procedureName = other->m_procedureName;
    m_maxReaders = other->m_maxReaders;
    m_executeAs = other->m_executeAs;
    m_fileGroup = other->m_fileGroup;
    // The finer change bits go along with the values, so the copy can write the same ALTER QUEUE
    // options as its source.
    m_queueChanged = other->m_queueChanged;
}

// Writes only what departs from the server's defaults: an enabled queue without retention and
// activation needs no WITH at all. A disabled queue with a procedure, 5 readers and OWNER gives
// STATUS = OFF and an ACTIVATION block with PROCEDURE_NAME, MAX_QUEUE_READERS = 5 and EXECUTE AS
// OWNER.
QString TMSQueue::GetCreateSQL()
{
    QString text = QStringLiteral("CREATE QUEUE %1.%2 ").arg(QuoteName(GetNameSpace()), QuoteName(GetName()));
    QStringList options;
    if (!m_enabled)
        options << QStringLiteral("STATUS = OFF");
    if (m_retention)
        options << QStringLiteral("RETENTION = ON");
    // A queue without procedure, user and readers has no activation to describe. The STATUS inside
    // ACTIVATION is then not written either, even when m_activationEnabled is false.
    if (!m_procedureName.isEmpty() || !m_executeAs.isEmpty() || m_maxReaders != 0) {
        QStringList lines;
        // This STATUS belongs to the activation block and switches the starting of the procedure;
        // the one above it switches the queue itself. The two are independent.
        if (!m_activationEnabled)
            lines << QStringLiteral("STATUS = OFF");
        // The procedure name is written as it is held, without any quoting, so the text must
        // already be a complete, ready-quoted name.
        if (!m_procedureName.isEmpty())
            lines << QStringLiteral("PROCEDURE_NAME = %1").arg(m_procedureName);
        if (m_maxReaders >= 0)
            lines << QStringLiteral("MAX_QUEUE_READERS = %1").arg(m_maxReaders);
        if (!m_executeAs.isEmpty())
            lines << QStringLiteral("EXECUTE AS %1").arg(ExecuteAsText());
        QString activation = QStringLiteral("ACTIVATION (\r\n");
        // Commas stand after all lines but the last. The block is then added to options as one
        // item, so that the join below separates it from STATUS and RETENTION.
        for (int i = 0; i < lines.size(); ++i)
            activation += QStringLiteral("    ") + lines[i] +
                          (i + 1 < lines.size() ? QStringLiteral(",") : QString()) + QStringLiteral("\r\n");
        options << activation + QStringLiteral("  )");
    }
    if (!options.isEmpty())
        text += QStringLiteral("\r\n  WITH ") + options.join(QStringLiteral(",\r\n  "));
    if (!m_fileGroup.isEmpty()) {
        // A queue in the default file group is written without ON.
        TMSDatabase *database = GetMSDatabase();
        // Stays empty when there is no database or no file group list. A named file group is then
        // written out, since nothing shows that it is the default one.
        QString defaultGroup;
        if (database && database->FileGroups) {
            // The default group can only be found in a loaded list, so scripting a queue may first
            // have to read the file groups from the server.
            if (!database->FileGroups->IsListLoaded())
                database->FileGroups->Refresh();
            defaultGroup = database->FileGroups->GetDefaultFileGroupName();
        }
        if (m_fileGroup != defaultGroup)
            text += QStringLiteral("\r\n  ON %1").arg(QuoteName(m_fileGroup));
    }
    text += kGo;
    return text + CreateComment(this);
}

// The finer bits are reset together with the base ones. If they stayed, the next change script
// would write options again that the server already has.
void TMSQueue::ApplyChanges()
{
    TMSBaseItem::ApplyChanges();
    m_queueChanged = 0;
}

// A freshly loaded queue equals the server's state, so no option may be marked as edited.
void TMSQueue::AfterLoad()
{
    TMSBaseItem::AfterLoad();
    m_queueChanged = 0;
}

// Fills the settings from the row without the setters. Besides the columns themselves it has to
// tell apart two sources for the activation user, the principal id and the joined principal name.
void TMSQueue::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    m_enabled = RowBool(row, "is_enqueue_enabled");
    m_retention = RowBool(row, "is_retention_enabled");
    m_activationEnabled = RowBool(row, "is_activation_enabled");
    m_procedureName = RowText(row, "activation_procedure");
    // A missing column and a NULL both give 0, which GetCreateSQL reads as no reader limit to
    // write when procedure and user are empty too.
    const int readers = row.Set().ColumnIndex(QStringLiteral("max_readers"));
    m_maxReaders = readers >= 0 && !row.IsNull(readers) ? row.AsInteger(readers) : 0;
    const int executeAs = row.Set().ColumnIndex(QStringLiteral("execute_as_principal_id"));
    // The id -2 means OWNER and matches no row in the principals, so the joined name cannot supply
    // it. Any other id takes the name that the join found.
    if (executeAs >= 0 && !row.IsNull(executeAs) && row.AsInteger(executeAs) == -2)
        m_executeAs = QStringLiteral("OWNER");
    else
        m_executeAs = RowText(row, "execute_as");
    m_fileGroup = RowText(row, "filegroup");
    LoadCommentColumn(this, row);
    // Unlike message types, contracts and services, queues have a flag in the catalog for system
    // objects, so no list of names is needed.
    SetSystemObject(RowBool(row, "is_ms_shipped"));
    m_queueChanged = 0;
}

// The drop takes the former schema, while GetCreateSQL takes the current one. After a move to
// another schema the statement still has to name the place where the server holds the queue.
QString TMSQueue::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP QUEUE %1.%2").arg(QuoteName(GetFormerNameSpace()), QuoteName(name)) + kGo;
}

// The activation user comes with onobj 0 and the services placed on the queue with onobj 1. Both
// branches filter by schema as well as by name, because queues are schema objects and one name can
// occur in several schemas.
void TMSQueue::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    const QString name = EscapeSingleQuotes(GetName());
    const QString schema = EscapeSingleQuotes(GetNameSpace());
    const QString sql =
        QStringLiteral(
            " SELECT sdp.name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) "
            "AS colname  FROM sys.service_queues sq  INNER JOIN sys.objects so ON sq.object_id = "
            "so.object_id  INNER JOIN sys.schemas sc ON so.schema_id = sc.schema_id  LEFT OUTER JOIN "
            "sys.database_principals sdp ON sq.execute_as_principal_id = sdp.principal_id  WHERE sq.name = "
            "N'") +
        name + QStringLiteral("'  AND sc.name = N'") + schema +
        QStringLiteral(
            "'  UNION ALL  SELECT ss.name COLLATE database_default as name, 'SERVICE' as type, '' AS "
            "usrname,  CAST(1 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.services ss  "
            "INNER JOIN sys.service_queues sq ON ss.service_queue_id = sq.object_id  INNER JOIN sys.schemas "
            "sc ON  sq.schema_id = sc.schema_id  WHERE sq.name = N'") +
        name + QStringLiteral("'  AND sc.name = N'") + schema + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

// A queue sits below a schema, so there are two levels instead of the one in NonSchemaLevels: Q1
// in dbo gives N'schema', N'dbo', N'queue', N'Q1' when the level word is schema. That word is
// asked from the database, with schema as the choice when there is none.
QString TMSQueue::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'queue', N'%3'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), EscapeSingleQuotes(name));
}

// Puts the edited settings into one ALTER QUEUE. With only the readers changed to 5 on an enabled
// queue, the options are STATUS = ON and ACTIVATION with the single line MAX_QUEUE_READERS = 5.
QString TMSQueue::GetPropertyChangeSQL(const QString &name)
{
    QString text;
    if (m_queueChanged != 0 || IsChanged(1)) {
        text = QStringLiteral("ALTER QUEUE %1.%2 WITH").arg(QuoteName(GetNameSpace()), QuoteName(GetName()));
        auto onOff = [](bool value) { return value ? QStringLiteral("ON") : QStringLiteral("OFF"); };
        // STATUS is written even when it did not change. WITH needs at least one option, and the
        // parts below can then all begin with a comma.
        text += QStringLiteral("\r\n  STATUS = ") + onOff(m_enabled);
        if (IsQueueChanged(qcRetention))
            text += QStringLiteral(",\r\n  RETENTION = ") + onOff(m_retention);
        QString lines;
        // Collects the activation lines, with a comma before each one but the first. Whether lines
        // is still empty at the end decides if an ACTIVATION block is written.
        auto addLine = [&lines](const QString &line) {
            lines += (lines.isEmpty() ? QString() : QStringLiteral(",")) + QStringLiteral("\r\n    ") + line;
        };
        QString note;
        // Removing the procedure takes precedence over the other activation edits: readers, user
        // and activation status are not written then, as they would belong to an activation that
        // no longer exists.
        if (IsQueueChanged(qcProcedureName) && m_procedureName.isEmpty()) {
            // Without a procedure the queue keeps no activation at all.
            text += QStringLiteral(",\r\n  ACTIVATION (DROP)");
        } else {
            if (IsQueueChanged(qcActivationEnabled))
                addLine(QStringLiteral("STATUS = ") + onOff(m_activationEnabled));
            if (IsQueueChanged(qcProcedureName))
                addLine(QStringLiteral("PROCEDURE_NAME = ") + m_procedureName);
            if (IsQueueChanged(qcMaxReaders))
                addLine(QStringLiteral("MAX_QUEUE_READERS = %1").arg(m_maxReaders));
            // A cleared user has no clause that could express it, so the branch below leaves a
            // note and adds no line.
            if (IsQueueChanged(qcExecuteAs) && !m_executeAs.isEmpty())
                addLine(QStringLiteral("EXECUTE AS ") + ExecuteAsText());
            else if (IsQueueChanged(qcExecuteAs))
                note = QStringLiteral(
                           "-- The activation of the queue %1.%2 keeps its EXECUTE AS: ALTER QUEUE cannot "
                           "remove it; drop the activation and add it again without EXECUTE AS.")
                           .arg(QuoteNameForNote(GetNameSpace()), QuoteNameForNote(GetName()));
            // When clearing the user was the only activation edit, there are no lines, and an
            // empty ACTIVATION block is avoided.
            if (!lines.isEmpty())
                text += QStringLiteral(",\r\n  ACTIVATION (") + lines + QStringLiteral("\r\n  )");
        }
        // The statement is closed before the note is added, so the note stands outside the batch
        // of the ALTER.
        text += kGo;
        if (!note.isEmpty())
            text += QStringLiteral("\r\n\r\n") + note;
    }
    AppendCommentChange(this, text, name);
    return text;
}

// ---- TMSService ----

const QStringList &TMSService::BuiltinServiceNames()
{
    static const QStringList names = {
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/EventNotificationService"),
        QStringLiteral("http://schemas.microsoft.com/SQL/Notifications/QueryNotificationService"),
        QStringLiteral("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceBroker"),
    };
    return names;
}

void TMSService::SetQueueName(const QString &value)
{
    if (TakeValue(m_queueName, value))
        SetChanged(scQueueName);
}

void TMSService::SetAuthorization(const QString &value)
{
    if (TakeValue(m_authorization, value))
        SetChanged(scAuthorization);
}

// Compares the wanted names with the held entries and marks the difference in the tags. With A and
// B held as present and B and C wanted, A becomes csDropped, B stays csPresent and C is appended
// as csAdded; the change script then drops A and adds C.
void TMSService::SetContarctList(const QStringList &value)
{
    bool changed = false;
    for (TMSBrokerListEntry &entry : m_contracts) {
        // A contract that is no longer wanted stays in the list under its mark, because the ALTER
        // statement still needs its name to drop it.
        entry.Tag = value.contains(entry.Name, Qt::CaseInsensitive) ? csPresent : csDropped;
        changed = changed || entry.Tag != csPresent;
    }
    for (const QString &name : value) {
        // New entries are visible to the next search, so a name that occurs twice in the value, in
        // any letter case, is added only once.
        if (FindEntry(m_contracts, name) < 0) {
            m_contracts.push_back({name, csAdded});
            changed = true;
        }
    }
    if (changed)
        SetChanged(scContarctList);
}

// The contracts that the service has after the edits: dropped entries stay in m_contracts but are
// left out here. Code that wants the current set should ask this method and not read the entries
// directly.
QStringList TMSService::ContractNames() const
{
    QStringList names;
    for (const TMSBrokerListEntry &entry : m_contracts) {
        if (entry.Tag != csDropped)
            names << entry.Name;
    }
    return names;
}

// The contracts are copied with their tags, so pending additions and removals pass to the copy
// too.
void TMSService::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSService *>(source);
    if (!other || other == this)
        return;
    m_authorization = other->m_authorization;
    m_queueName = other->m_queueName;
    m_contracts = other->m_contracts;
}

// Describes the service in its edited state, without any trace of pending changes. The queue is
// written each time, since a service cannot exist without one, while owner and contracts are
// optional.
QString TMSService::GetCreateSQL()
{
    QString text = QStringLiteral("CREATE SERVICE %1 \r\n").arg(QuoteName(GetName()));
    if (!m_authorization.isEmpty())
        text += AuthorizationLine(m_authorization) + QStringLiteral("\r\n");
    text += QStringLiteral("  ON QUEUE %1 ").arg(QuoteQualifiedName(m_queueName, GetMSDatabase()));
    // Takes the filtered names, so a contract marked as dropped does not return when the service
    // is created again after a rename.
    const QStringList contracts = ContractNames();
    if (!contracts.isEmpty()) {
        QStringList quoted;
        for (const QString &contract : contracts)
            quoted << QuoteName(contract);
        text += QStringLiteral("\r\n  (") + quoted.join(QStringLiteral(",\r\n  ")) + QLatin1Char(')');
    }
    text += kGo;
    return text + CreateComment(this);
}

QString TMSService::GetContractsSQL(const QString &serviceName)
{
    return QStringLiteral("SELECT sc.name as contract_name  FROM sys.services ss  INNER JOIN "
                          "sys.service_contract_usages "
                          "scu ON ss.service_id = scu.service_id  INNER JOIN sys.service_contracts sc ON  "
                          "scu.service_contract_id = sc.service_contract_id WHERE ss.name = ") +
           QuoteStringLiteralW(serviceName);
}

// Contracts read from the server start as csPresent, the one state that the change script passes
// over.
void TMSService::FillContractRow(const kv::DbRow &row)
{
    m_contracts.push_back({RowText(row, "contract_name"), csPresent});
}

// Fills the service's own fields, then reads its contracts with a second query. The name has to be
// set before, as both the system flag and that query depend on it.
void TMSService::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    SetSystemObject(BuiltinServiceNames().contains(GetName(), Qt::CaseSensitive));
    // Held as one qualified name such as dbo.Q1; the scripts pass it to QuoteQualifiedName, which
    // takes care of quoting the parts.
    m_queueName = RowText(row, "queue_schema") + QLatin1Char('.') + RowText(row, "queue");
    LoadCommentColumn(this, row);
    m_authorization = RowText(row, "auth");
    // Clearing also removes the marks of unsaved edits, and it keeps a repeated load from
    // appending the same contracts again.
    m_contracts.clear();
    if (TMSDatabase *database = GetMSDatabase())
        database->ExecQuery(GetContractsSQL(GetName()),
                            [this](const kv::DbRow &contract) { FillContractRow(contract); });
}

QString TMSService::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP SERVICE %1 ").arg(QuoteName(name)) + kGo;
}

// The rows for the owner, the queue and the contracts all carry onobj 0, since the service needs
// each of them. No branch looks for objects that depend on a service.
void TMSService::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    const QString name = EscapeSingleQuotes(GetName());
    const QString sql =
        QStringLiteral(
            " SELECT dbp.name COLLATE database_default as name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) "
            "AS onobj,  CAST('' AS sysname) AS colname  FROM sys.services ss  INNER JOIN "
            "sys.database_principals dbp ON ss.principal_id = dbp.principal_id  WHERE ss.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT sq.name COLLATE database_default as name, 'QUEUE' as type, sc.name AS "
            "usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.services ss  "
            "INNER JOIN sys.service_queues sq ON ss.service_queue_id = sq.object_id  INNER JOIN sys.schemas "
            "sc ON  sq.schema_id = sc.schema_id  WHERE ss.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT sc.name COLLATE database_default as name, 'CONTRACT' as type, '' as "
            "usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.services ss  "
            "INNER JOIN sys.service_contract_usages scu ON ss.service_id = scu.service_id  INNER JOIN "
            "sys.service_contracts sc ON  scu.service_contract_id = sc.service_contract_id  WHERE ss.name = "
            "N'") +
        name + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

QString TMSService::GetExtPropertyLevels(const QString &name)
{
    return NonSchemaLevels("service", name);
}

QString TMSService::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkCreated))
        return GetCreateSQL();
    // A renamed service is created again with everything it has.
    if (ModifyList().HasModification(mkRename))
        return QString();
    QString text;
    // ALTER SERVICE can change the queue and the contracts but not the owner, so the owner gets
    // its own statement, ahead of the other.
    if (IsChanged(scAuthorization))
        text = BrokerAlterAuthorizationSQL(QStringLiteral("SERVICE"), GetName(), m_authorization) + kGo;
    // Queue and contract edits share one ALTER SERVICE, the queue first and the contract list in
    // parentheses after it, as the syntax demands.
    if (IsChanged(scQueueName) || IsChanged(scContarctList)) {
        QString statement = QStringLiteral("ALTER SERVICE %1 ").arg(QuoteName(GetName()));
        if (IsChanged(scQueueName))
            statement +=
                QStringLiteral("\r\n  ON QUEUE %1 ").arg(QuoteQualifiedName(m_queueName, GetMSDatabase()));
        if (IsChanged(scContarctList)) {
            statement += QLatin1Char('(');
            // Empty for the first written entry and a comma from then on. It is set only after an
            // entry was written, so the skipped csPresent ones leave no stray commas.
            QString separator;
            for (const TMSBrokerListEntry &entry : m_contracts) {
                if (entry.Tag == csPresent)
                    continue;
                statement += separator + QStringLiteral("\r\n  ") +
                             (entry.Tag == csAdded ? QStringLiteral("ADD CONTRACT %1")
                                                   : QStringLiteral("DROP CONTRACT %1"))
                                 .arg(QuoteName(entry.Name));
                separator = QStringLiteral(",");
            }
            statement += QLatin1Char(')');
        }
        AppendScriptBlock(text, statement + kGo);
    }
    AppendCommentChange(this, text, name);
    return text;
}

// A service cannot be renamed in place. GetPropertyChangeSQL stays silent during a rename because
// this script already carries queue, owner, contracts and comment.
QString TMSService::GetRenameSQL(const QString &oldName)
{
    return DropAndCreate(this, oldName);
}

// ---- TMSRoute ----

QString TMSRoute::LifeTimeText(const QDateTime &expiresUtc, const QDateTime &nowUtc)
{
    // LIFETIME takes a number of seconds from now, while the catalog keeps a point in time. An
    // expiry at 10:10:00 seen at 10:00:00 gives 600. With no whole second left, the result is a
    // note with the expiry time, which IsLifeTimeNote must be able to recognise by its leading
    // dashes.
    const qint64 seconds = nowUtc.secsTo(expiresUtc);
    if (seconds > 0)
        return QString::number(seconds);
    return ExpiredMarker() + expiresUtc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool TMSRoute::IsLifeTimeNote(const QString &lifeTime)
{
    // The lifetime field holds either a number of seconds or a note, and the two dashes tell them
    // apart. Leading spaces are ignored, as the notes may start with one.
    return lifeTime.trimmed().startsWith(QLatin1String("--"));
}

QString TMSRoute::LifeTimeNoteLine() const
{
    // Takes the dashes off and puts them back in front of the word LIFETIME: " --unreadable
    // lifetime x" becomes "-- LIFETIME unreadable lifetime x". The text goes through OneLine
    // because a line break would leave the rest of it outside the comment.
    return QStringLiteral("-- LIFETIME ") + OneLine(m_lifeTime.trimmed().mid(2).trimmed());
}

void TMSRoute::SetAuthorization(const QString &value)
{
    if (TakeValue(m_authorization, value))
        SetChanged(scAuthorization);
}

void TMSRoute::SetRemoteServiceName(const QString &value)
{
    if (TakeValue(m_remoteServiceName, value))
        SetChanged(scRemoteServiceName);
}

void TMSRoute::SetBrokerInstance(const QString &value)
{
    if (TakeValue(m_brokerInstance, value))
        SetChanged(scBrokerInstance);
}

// The text is later written after LIFETIME = without quotes, so it should be a plain number of
// seconds, or a note that starts with two dashes.
void TMSRoute::SetLifeTime(const QString &value)
{
    if (TakeValue(m_lifeTime, value))
        SetChanged(scLifeTime);
}

void TMSRoute::SetAddress(const QString &value)
{
    if (TakeValue(m_address, value))
        SetChanged(scAddress);
}

void TMSRoute::SetMirrorAddress(const QString &value)
{
    if (TakeValue(m_mirrorAddress, value))
        SetChanged(scMirrorAddress);
}

// The lifetime is copied as text. A copy keeps the seconds worked out when the source was loaded
// and does not count them anew.
void TMSRoute::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSRoute *>(source);
    if (!other || other == this)
        return;
    m_authorization = other->m_authorization;
    m_remoteServiceName = other->m_remoteServiceName;
    m_brokerInstance = other->m_brokerInstance;
    m_lifeTime = other->m_lifeTime;
    m_address = other->m_address;
    m_mirrorAddress = other->m_mirrorAddress;
}

// Places the options so that the commas come out right: each optional one before ADDRESS ends with
// a comma, and MIRROR_ADDRESS after it brings its own in front.
QString TMSRoute::GetCreateSQL()
{
    QString text = QStringLiteral("CREATE ROUTE %1 \r\n").arg(QuoteName(GetName()));
    if (!m_authorization.isEmpty())
        text += QStringLiteral("  AUTHORIZATION ") + QuoteName(m_authorization) + QStringLiteral("\r\n");
    text += QStringLiteral("  WITH\r\n");
    if (!m_remoteServiceName.isEmpty())
        text += QStringLiteral("  SERVICE_NAME = ") + QuoteStringLiteralW(m_remoteServiceName) +
                QStringLiteral(",\r\n");
    if (!m_brokerInstance.isEmpty())
        text += QStringLiteral("  BROKER_INSTANCE = ") + QuoteStringLiteralW(m_brokerInstance) +
                QStringLiteral(",\r\n");
    // A lifetime that has run out has no value to write: the note stands on
    // a comment line of its own, so that the option list still parses.
    if (IsLifeTimeNote(m_lifeTime))
        text += QStringLiteral("  ") + LifeTimeNoteLine() + QStringLiteral("\r\n");
    else if (!m_lifeTime.isEmpty())
        text += QStringLiteral("  LIFETIME = ") + m_lifeTime + QStringLiteral(",\r\n");
    // ADDRESS is written even when it is empty. It closes the chain of commas from the options
    // above and makes sure that WITH has at least one option.
    text += QStringLiteral("  ADDRESS = ") + QuoteStringLiteralW(m_address);
    if (!m_mirrorAddress.isEmpty())
        text += QStringLiteral(",\r\n  MIRROR_ADDRESS = ") + QuoteStringLiteralW(m_mirrorAddress);
    text += kGo;
    return text + CreateComment(this);
}

// Loads the route and turns its expiry time into seconds left at this moment, so loading the same
// route later gives a smaller number. The lifetime comes last because two of its cases end the
// method early.
void TMSRoute::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    // AutoCreatedLocal is the route that SQL Server itself puts into a new database; the catalog
    // has no flag for it, so the name decides.
    SetSystemObject(GetName() == QLatin1String("AutoCreatedLocal"));
    m_authorization = RowText(row, "auth");
    m_remoteServiceName = RowText(row, "remote_service_name");
    m_brokerInstance = RowText(row, "broker_instance");
    m_address = RowText(row, "address");
    m_mirrorAddress = RowText(row, "mirror_address");
    LoadCommentColumn(this, row);
    // Emptied first so that a route without an expiry does not keep the text of an earlier load.
    m_lifeTime.clear();
    const int lifetime = row.Set().ColumnIndex(QStringLiteral("lifetime"));
    // NULL means that the route never expires; the field stays empty and the scripts leave
    // LIFETIME out.
    if (lifetime < 0 || row.IsNull(lifetime))
        return;
    // The server keeps the expiry in UTC.
    const QDateTime value = row.AsDateTime(lifetime);
    // A value that cannot be read as a time is kept as a note with its raw text. The scripts then
    // show it in a comment line instead of inventing a number.
    if (!value.isValid()) {
        m_lifeTime = QStringLiteral(" --unreadable lifetime ") + row.AsTrimmedString(lifetime);
        return;
    }
    // Date and time are taken over unchanged and only labelled as UTC. Converting from local time
    // would shift the remaining seconds by the offset of the time zone.
    const QDateTime expires(value.date(), value.time(), Qt::UTC);
    m_lifeTime = LifeTimeText(expires, kv::Clock::NowUtc());
}

QString TMSRoute::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP ROUTE %1").arg(QuoteName(name)) + kGo;
}

// A route refers to nothing but its owner, and the query has no branch for dependents.
void TMSRoute::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    const QString sql =
        QStringLiteral(
            " SELECT dp.name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS "
            "colname  FROM sys.routes sr  INNER JOIN sys.database_principals dp ON sr.principal_id = "
            "dp.principal_id  WHERE sr.name = N'") +
        EscapeSingleQuotes(GetName()) + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

QString TMSRoute::GetExtPropertyLevels(const QString &name)
{
    return NonSchemaLevels("route", name);
}

// Gathers the owner change, a possible lifetime note and the changed options, and closes them with
// one batch separator at the end. The comment block is added after that and is not covered by it.
QString TMSRoute::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkCreated))
        return GetCreateSQL();
    QString text;
    // Added without a separator, unlike in the other classes, because the common one below ends
    // this statement too.
    if (IsChanged(scAuthorization))
        text = BrokerAlterAuthorizationSQL(QStringLiteral("ROUTE"), GetName(), m_authorization);
    QStringList options;
    // The note is kept apart from the options: joined into the list, it would turn the comma after
    // it into part of the comment.
    QString note;
    if (IsChanged(scRemoteServiceName))
        options << QStringLiteral("SERVICE_NAME = ") + QuoteStringLiteralW(m_remoteServiceName);
    if (IsChanged(scBrokerInstance))
        options << QStringLiteral("BROKER_INSTANCE = ") + QuoteStringLiteralW(m_brokerInstance);
    if (IsChanged(scLifeTime) && IsLifeTimeNote(m_lifeTime))
        note = LifeTimeNoteLine();
    else if (IsChanged(scLifeTime) && !m_lifeTime.isEmpty())
        options << QStringLiteral("LIFETIME = ") + m_lifeTime;
    if (IsChanged(scAddress))
        options << QStringLiteral("ADDRESS = ") + QuoteStringLiteralW(m_address);
    if (IsChanged(scMirrorAddress))
        options << QStringLiteral("MIRROR_ADDRESS = ") + QuoteStringLiteralW(m_mirrorAddress);
    if (!note.isEmpty())
        AppendScriptBlock(text, note);
    // When the lifetime note is the only result, options is empty and no ALTER ROUTE is written,
    // as WITH may not stand without an option.
    if (!options.isEmpty())
        AppendScriptBlock(text, QStringLiteral("ALTER ROUTE %1\r\n  WITH\r\n").arg(QuoteName(GetName())) +
                                    options.join(QStringLiteral(",\r\n")));
    // With neither owner, note nor options the text stays empty, and a separator alone would be a
    // script without content.
    if (!text.isEmpty())
        text += kGo;
    AppendCommentChange(this, text, name);
    return text;
}

// The route is created again with the lifetime worked out when it was loaded, so its expiry then
// counts from the time the script runs.
QString TMSRoute::GetRenameSQL(const QString &oldName)
{
    return DropAndCreate(this, oldName);
}

// ---- TMSRemoteServiceBinding ----

void TMSRemoteServiceBinding::SetServiceName(const QString &value)
{
    if (TakeValue(m_serviceName, value))
        SetChanged(scServiceName);
}

void TMSRemoteServiceBinding::SetAuthorization(const QString &value)
{
    if (TakeValue(m_authorization, value))
        SetChanged(scAuthorization);
}

void TMSRemoteServiceBinding::SetUserName(const QString &value)
{
    if (TakeValue(m_userName, value))
        SetChanged(scUserName);
}

void TMSRemoteServiceBinding::SetIsAnonymous(bool value)
{
    if (TakeValue(m_isAnonymous, value))
        SetChanged(scIsAnonymous);
}

// Copies the binding's own four fields directly, so the edits already marked on this object are
// not added to by the setters.
void TMSRemoteServiceBinding::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSRemoteServiceBinding *>(source);
    if (!other || other == this)
        return;
    m_serviceName = other->m_serviceName;
    m_authorization = other->m_authorization;
    m_userName = other->m_userName;
    m_isAnonymous = other->m_isAnonymous;
}

QString TMSRemoteServiceBinding::GetCreateSQL()
{
    QString text = QStringLiteral("CREATE REMOTE SERVICE BINDING %1 \r\n").arg(QuoteName(GetName()));
    if (!m_authorization.isEmpty())
        text += AuthorizationLine(m_authorization) + QStringLiteral("\r\n");
    // The remote service is given as a string literal and not as a quoted identifier, because it
    // is the name of a service elsewhere and no object of this database.
    text += QStringLiteral("  TO SERVICE N'%1' \r\n").arg(EscapeSingleQuotes(m_serviceName));
    if (!m_userName.isEmpty())
        text += QStringLiteral("  WITH USER = %1").arg(QuoteName(m_userName));
    if (m_isAnonymous)
        text += QStringLiteral(", ANONYMOUS = ON");
    text += kGo;
    return text + CreateComment(this);
}

// The six fields come straight from the select of the collection; no second query is needed as for
// contracts and services.
void TMSRemoteServiceBinding::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    m_serviceName = RowText(row, "remote_service_name");
    // The column alias is spelled autorization in the select too. Both places have to change
    // together, or the owner is no longer found.
    m_authorization = RowText(row, "autorization");
    m_userName = RowText(row, "remote_user");
    m_isAnonymous = RowBool(row, "is_anonymous_on");
    LoadCommentColumn(this, row);
    // There are no built-in bindings, so neither a name nor a flag is looked at.
    SetSystemObject(false);
}

QString TMSRemoteServiceBinding::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP REMOTE SERVICE BINDING %1 ").arg(QuoteName(name)) + kGo;
}

// Both branches return database users with onobj 0: the first the owner of the binding, the second
// the user that stands for the remote service. When one user fills both roles, UNION ALL returns
// it twice.
void TMSRemoteServiceBinding::GetDependencies(TMSDependencyInfoList *dependents,
                                              TMSDependencyInfoList *references)
{
    if (ClearWithoutBroker(this, dependents, references))
        return;
    const QString name = EscapeSingleQuotes(GetName());
    const QString sql =
        QStringLiteral(
            " SELECT dbp.name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  CAST('' AS sysname) "
            "AS colname  FROM sys.remote_service_bindings rsd  INNER JOIN sys.database_principals dbp ON "
            "rsd.principal_id = dbp.principal_id  WHERE rsd.name = N'") +
        name +
        QStringLiteral(
            "'  UNION ALL  SELECT dbpr.name, 'UR' as type, '' AS usrname,  CAST(0 AS bit) AS onobj,  "
            "CAST('' AS sysname) AS colname  FROM sys.remote_service_bindings rsd  INNER JOIN "
            "sys.database_principals dbpr ON rsd.remote_principal_id = dbpr.principal_id  WHERE rsd.name = "
            "N'") +
        name + QStringLiteral("' ");
    RunDependencyQuery(sql, dependents, references, false);
}

QString TMSRemoteServiceBinding::GetExtPropertyLevels(const QString &name)
{
    return NonSchemaLevels("remote service binding", name);
}

// Moving the binding to another service replaces it completely and returns at once, since the new
// CREATE already holds the user, the owner and the comment. Otherwise each changed setting gets
// its own statement.
QString TMSRemoteServiceBinding::GetPropertyChangeSQL(const QString &name)
{
    if (ModifyList().HasModification(mkCreated))
        return GetCreateSQL();
    // ALTER cannot move a binding to another service.
    if (IsChanged(scServiceName))
        return DropAndCreate(this, GetName());
    QString text;
    // The shared beginning of the two ALTER statements, up to WITH. A change of both user and
    // anonymity gives two complete statements, each in its own batch.
    const QString head =
        QStringLiteral("ALTER REMOTE SERVICE BINDING %1 \r\n  WITH").arg(QuoteName(GetName()));
    if (IsChanged(scUserName))
        AppendScriptBlock(text, head + QStringLiteral(" USER = %1").arg(QuoteName(m_userName)) + kGo);
    if (IsChanged(scIsAnonymous))
        AppendScriptBlock(text, head + QStringLiteral(" ANONYMOUS = ") +
                                    (m_isAnonymous ? QStringLiteral("ON") : QStringLiteral("OFF")) + kGo);
    if (IsChanged(scAuthorization))
        AppendScriptBlock(text, BrokerAlterAuthorizationSQL(QStringLiteral("REMOTE SERVICE BINDING"),
                                                            GetName(), m_authorization) +
                                    kGo);
    AppendCommentChange(this, text, name);
    return text;
}

// The old binding is removed under the name the server knows, then created under the new one with
// all its current settings.
QString TMSRemoteServiceBinding::GetRenameSQL(const QString &oldName)
{
    return DropAndCreate(this, oldName);
}

// ---- Collections ----

QString TMSMessageTypes::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsBroker(this))
        return QString();
    // The XML collection is optional, so it and its schema are joined with LEFT JOIN; an inner
    // join would hide each type without one. The test on p.class is needed because major_id is
    // unique only within a class, and a contract could have the same number.
    const QString sql = QStringLiteral(
        " SELECT mt.name as name, dp.name as auth, mt.validation as validation,  xc.name as xml_name, "
        "sc.name as "
        "xml_schema, CAST(p.[value] AS nvarchar(4000)) AS cmt  FROM sys.service_message_types mt  LEFT JOIN "
        "sys.xml_schema_collections xc ON mt.xml_collection_id = xc.xml_collection_id  INNER JOIN "
        "sys.database_principals\tdp ON mt.principal_id = dp.principal_id  LEFT JOIN sys.schemas sc ON "
        "xc.schema_id = "
        "sc.schema_id  LEFT OUTER JOIN sys.extended_properties p ON p.major_id = mt.message_type_id AND  "
        "p.class = 15 "
        "AND p.name = 'MS_Description'");
    // The name column is passed with its table alias, since several of the joined tables have a
    // column called name and a bare one in WHERE would be ambiguous.
    return SelectAllOrOne(sql, QStringLiteral(" ORDER BY name "), QStringLiteral("mt.name"), name);
}

QString TMSContracts::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsBroker(this))
        return QString();
    // Reads only the contract's own columns; the message types come from GetMessagesSQL, as
    // joining them here would return a contract once for each of them.
    const QString sql = QStringLiteral(
        "SELECT sc.name, dp.name as auth, CAST(p.[value] AS nvarchar(4000)) AS cmt  FROM "
        "sys.service_contracts sc  "
        "INNER JOIN sys.database_principals dp ON sc.principal_id = dp.principal_id  LEFT OUTER JOIN "
        "sys.extended_properties p ON p.major_id = sc.service_contract_id AND  p.class = 16 AND p.name = "
        "'MS_Description'");
    return SelectAllOrOne(sql, QStringLiteral(" ORDER BY sc.name"), QStringLiteral("sc.name"), name);
}

// Adds the enabled state when only names are listed, so that it is known before the full settings
// of a queue are read. The base call has to come first, because CurrentItem is read after it.
void TMSQueues::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSBaseObjCollection::FillRow(row, namesOnly);
    if (namesOnly) {
        // The cast gives null when there is no current item or it is no queue, and the row is then
        // passed over.
        if (auto *queue = dynamic_cast<TMSQueue *>(CurrentItem))
            queue->LoadEnabled(RowBool(row, "is_enqueue_enabled"));
    }
}

// Unlike the other selects here, this one uses the schema argument: a single queue is found by
// name and schema together.
QString TMSQueues::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    if (!SupportsBroker(this))
        return QString();
    // A queue stores its messages in an internal table, so the file group is found through that
    // table's index. The limit of index_id to below 2 keeps only the heap or the clustered index,
    // which gives one row for each queue instead of one for each index.
    const QString sql = QStringLiteral(" SELECT sq.name AS name, sc.name As owner, max_readers,  "
                                       "activation_procedure, sq.execute_as_principal_id, "
                                       "sdp.name as execute_as, is_activation_enabled,  is_receive_enabled, "
                                       "is_enqueue_enabled, is_retention_enabled, "
                                       "fg.name AS filegroup,  sq.is_ms_shipped as is_ms_shipped, "
                                       "CAST(p.[value] AS nvarchar(4000)) AS cmt  FROM "
                                       "sys.service_queues sq  INNER JOIN sys.objects so ON sq.object_id = "
                                       "so.object_id  INNER JOIN sys.schemas sc ON "
                                       "so.schema_id = sc.schema_id  LEFT OUTER JOIN sys.database_principals "
                                       "sdp ON sq.execute_as_principal_id = "
                                       "sdp.principal_id  INNER JOIN sys.internal_tables AS it ON "
                                       "sq.object_id = it.parent_object_id  INNER JOIN "
                                       "sys.indexes AS ind ON ind.object_id = it.object_id and ind.index_id "
                                       "< 2  INNER JOIN sys.filegroups AS fg ON "
                                       "fg.data_space_id = ind.data_space_id  LEFT OUTER JOIN "
                                       "sys.extended_properties p ON p.major_id = sq.object_id "
                                       "AND  p.class = 1 AND p.name = 'MS_Description'");
    // The full list ignores nameSpace and returns the queues of all schemas.
    if (name.isEmpty())
        return sql + QStringLiteral(" ORDER BY name ");
    // Two schemas can hold queues of one name.
    return sql + QStringLiteral(" WHERE sq.name = ") + QuoteStringLiteralW(name) +
           QStringLiteral(" AND sc.name = ") + QuoteStringLiteralW(nameSpace);
}

QString TMSServices::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsBroker(this))
        return QString();
    // Queue and schema come as two columns, which FillFromRow joins to one qualified name. The
    // inner joins lose no service, since each has a queue and an owner.
    const QString sql = QStringLiteral("SELECT ss.name as name, sq.name as queue, sc.name as queue_schema,  "
                                       "dp.name AS auth, CAST(p.[value] AS "
                                       "nvarchar(4000)) AS cmt  FROM sys.services ss  INNER JOIN "
                                       "sys.service_queues sq ON ss.service_queue_id = "
                                       "sq.object_id  INNER JOIN sys.schemas sc ON  sq.schema_id = "
                                       "sc.schema_id  INNER JOIN sys.database_principals dp "
                                       "ON ss.principal_id = dp.principal_id  LEFT OUTER JOIN "
                                       "sys.extended_properties p ON p.major_id = ss.service_id "
                                       "AND  p.class = 17 AND p.name = 'MS_Description'");
    return SelectAllOrOne(sql, QStringLiteral(" ORDER BY name "), QStringLiteral("ss.name"), name);
}

QString TMSRoutes::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    if (!SupportsBroker(this))
        return QString();
    // The lifetime is selected as the stored time; the seconds for the script are worked out in
    // FillFromRow and not by the server.
    const QString sql = QStringLiteral("SELECT sr.name, remote_service_name, broker_instance, lifetime,  "
                                       "address, mirror_address, dp.name AS auth, "
                                       "CAST(p.[value] AS nvarchar(4000)) AS cmt  FROM sys.routes sr  INNER "
                                       "JOIN sys.database_principals dp ON "
                                       "sr.principal_id = dp.principal_id  LEFT OUTER JOIN "
                                       "sys.extended_properties p ON p.major_id = sr.route_id AND  "
                                       "p.class = 19 AND p.name = 'MS_Description'");
    return SelectAllOrOne(sql, QStringLiteral(" ORDER BY sr.name "), QStringLiteral("sr.name"), name);
}

QString TMSRemoteServiceBindings::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    // The database lists bindings from 2005 on; a direct load before that
    // reads nothing either.
    if (!SupportsBroker(this))
        return QString();
    // The principals are joined twice under different aliases, once for the owner and once for the
    // remote user. The class test on the description keeps out properties of other kinds of
    // objects with the same number.
    const QString sql =
        QStringLiteral(" SELECT rsd.name as name , remote_service_name,  is_anonymous_on, dbp.name as "
                       "autorization, dbpr.name as "
                       "remote_user,  CAST(p.[value] AS nvarchar(4000)) AS cmt  FROM "
                       "sys.remote_service_bindings rsd  INNER JOIN "
                       "sys.database_principals dbp ON rsd.principal_id = dbp.principal_id  INNER JOIN "
                       "sys.database_principals dbpr ON "
                       "rsd.remote_principal_id = dbpr.principal_id  LEFT OUTER JOIN sys.extended_properties "
                       "p ON p.major_id = "
                       "rsd.remote_service_binding_id AND  p.class = 18 AND p.name = 'MS_Description'");
    // Binding names are unique within the database, so the name alone is enough to pick one.
    return SelectAllOrOne(sql, QStringLiteral(" ORDER BY name "), QStringLiteral("rsd.name"), name);
}
