#include "compare/MsScriptExecuter.h"

#include "metadata/ADOBatchSql.h"
#include "metadata/MSSQLParser.h"
#include "metadata/MSStatementKinds.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTableRebuild.h"
#include "platform/DataAccess.h"

#include <QRegularExpression>

namespace
{

// Statement kinds of the T-SQL parser that decide transactions and the
// touched object types (the parser's own names cover a few of them).
enum : int {
    kAlterTable = 10,
    kDropTable = 11,
    kCreateView = 12,
    kDropView = 14,
    kDropIndex = 18,
    kCreateRule = 19,
    kDropRule = 20,
    kCreateFunction = 21,
    kDropFunction = 23,
    kCreateSchema = 45,
    kDropSchema = 74,
    kCreateAggregate = 89,
    kDropAggregate = 90,
    kDropFulltextIndex = 109,
};

} // namespace

bool MsStatementRunsOutsideTransaction(int statementKind)
{
    return statementKind == skAlterDatabase ||
           (statementKind >= skCreateFulltextCatalog && statementKind <= kDropFulltextIndex);
}

bool MsStatementRunsOutsideTransaction(int statementKind, const QString &text)
{
    if (MsStatementRunsOutsideTransaction(statementKind))
        return true;
    // Leading blanks and comments, then EXEC of one of the procedures, with
    // or without its owner. A `--` comment ends at CR or LF, as SQL Server
    // ends it.
    static const QRegularExpression procedure(
        QStringLiteral(
            "^(?:\\s+|--[^\\r\\n]*(?:\\r\\n|\\r|\\n|$)|/\\*.*?\\*/"
            ")*EXEC(?:UTE)?\\s+(?:(?:\\[?dbo\\]?|\\[?sys\\]?)\\.)?"
            "\\[?(?:sp_addrole|sp_droprole|sp_addrolemember|sp_droprolemember|sp_grantdbaccess|"
            "sp_revokedbaccess|sp_adduser|sp_dropuser|sp_addapprole|sp_dropapprole|sp_addalias|"
            "sp_dropalias|sp_addlogin|sp_droplogin|sp_grantlogin|sp_revokelogin|sp_denylogin|sp_dbcmptlevel)"
            "\\]?(?![\\w$#@])"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return procedure.match(text).hasMatch();
}

void AddMsTouchedTypes(int statementKind, TkvlObjectTypeArr &types)
{
    switch (statementKind) {
    case skCreateTable:
    case kAlterTable:
    case kDropTable:
        AddTouchedType(types, otTableList);
        break;
    // Indexes and DML triggers belong to tables or to views; the statement
    // text alone does not tell which, so both kinds are compared again.
    case skCreateIndex:
    case kDropIndex:
    case skCreateTrigger:
    case skDropTrigger:
        AddTouchedType(types, otTableList);
        AddTouchedType(types, otViewList);
        break;
    case kCreateView:
    case kDropView:
        AddTouchedType(types, otViewList);
        break;
    case kCreateRule:
    case kDropRule:
        AddTouchedType(types, otRuleList);
        break;
    case kCreateFunction:
    case kDropFunction:
        AddTouchedType(types, otUDFList);
        break;
    case kCreateAggregate:
    case kDropAggregate:
        AddTouchedType(types, otAggregateList);
        break;
    case kCreateSchema:
    case kDropSchema:
        AddTouchedType(types, otSchemaList);
        break;
    default:
        AddTouchedType(types, otUnknown);
        break;
    }
}

void AddMsTouchedTypes(int statementKind, const QString &text, TkvlObjectTypeArr &types)
{
    if (statementKind == kCreateSchema) {
        // CREATE SCHEMA name [AUTHORIZATION owner] [element ...]: an element
        // begins with CREATE, GRANT, REVOKE or DENY after the statement's
        // own first word. A bracketed name that holds such a word only
        // widens the recompare.
        static const QRegularExpression element(QStringLiteral("\\b(?:CREATE|GRANT|REVOKE|DENY)\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        const QString clean = CleanStatementText(text);
        const qsizetype first = clean.indexOf(QLatin1String("SCHEMA"), 0, Qt::CaseInsensitive);
        if (first >= 0 && element.match(clean, first).hasMatch()) {
            AddTouchedType(types, otUnknown);
            return;
        }
    }
    AddMsTouchedTypes(statementKind, types);
}

TMsScriptExecuter::TMsScriptExecuter(TkvlCompareItem *item, int direction)
    : TScriptExecuter(item, direction), m_batchSql(std::make_unique<TZADOBatchSql>())
{
}

TMsScriptExecuter::~TMsScriptExecuter()
{
    // The batch runner points at the database's connection: it goes first.
    m_batchSql.reset();
}

TMSDatabase *TMsScriptExecuter::Database() const
{
    return dynamic_cast<TMSDatabase *>(m_database.get());
}

void TMsScriptExecuter::CreateDatabase(TMetaObject *targetDatabase)
{
    TScriptExecuter::CreateDatabase(targetDatabase);
    TMSDatabase *database = Database();
    m_batchSql->SetConnection(database ? database->Connection() : nullptr);
}

kv::DbConnection *TMsScriptExecuter::Connection()
{
    AfterConstruction();
    TMSDatabase *database = Database();
    kv::DbConnection *connection = database ? database->Connection() : nullptr;
    m_batchSql->SetConnection(connection);
    return connection;
}

std::unique_ptr<TBaseParser> TMsScriptExecuter::CreateParser()
{
    return std::make_unique<TMSParser>();
}

void TMsScriptExecuter::ExecuteStatement(TBaseStatement *statement, QString &errorText, QString &messageText)
{
    errorText.clear();
    messageText.clear();
    if (!statement)
        return;
    try {
        Connection();
        m_batchSql->SetSqlText(statement->GetText());
        m_batchSql->ExecuteBatch();
    } catch (const Exception &e) {
        errorText = e.Message();
        // An empty text would read as success.
        if (errorText.isEmpty())
            errorText = QStringLiteral("The statement failed without a message from the server.");
    }
}

void TMsScriptExecuter::GetTouchedTypes(TBaseStatement *statement, TkvlObjectTypeArr &types)
{
    AddMsTouchedTypes(statement ? statement->GetKind() : 0, statement ? statement->GetText() : QString(), types);
}

void TMsScriptExecuter::Rollback()
{
    m_began = false;
    kv::DbConnection *connection = Connection();
    if (connection && connection->InTransaction())
        connection->Rollback();
}

void TMsScriptExecuter::Commit()
{
    kv::DbConnection *connection = Connection();
    const bool began = m_began;
    m_began = false;
    if (connection && connection->InTransaction()) {
        connection->Commit();
        return;
    }
    // The transaction this executer began is gone without a commit: the
    // server rolled it back when the connection ended.
    if (began)
        throw kv::EDbError(QStringLiteral("The connection to the server was lost: the open transaction was "
                                          "rolled back by the server, and nothing of it is committed."));
}

void TMsScriptExecuter::BeginTransaction()
{
    kv::DbConnection *connection = Connection();
    if (connection && !connection->InTransaction()) {
        connection->BeginTransaction();
        m_began = true;
    }
}

void TMsScriptExecuter::HandleErrorAction(int action)
{
    kv::DbConnection *connection = Connection();
    if (action == eaAbortAndCommit && connection && connection->InTransaction()) {
        // A table rebuild between the drop of its table and the check of
        // its copied rows is rolled back to its savepoint before anything
        // commits.
        try {
            const kv::DbBatchResult result = connection->Execute(TableRebuildRollbackSql());
            for (const kv::DbDiagnostic &message : result.messages)
                if (message.text.contains(TableRebuildRolledBackMessage()))
                    Notices << TableRebuildRolledBackMessage();
        } catch (const Exception &e) {
            // The commit must not go: nothing is committed.
            Notices << e.Message();
            ++ErrorCount;
            TScriptExecuter::HandleErrorAction(eaAbort);
            return;
        }
    }
    TScriptExecuter::HandleErrorAction(action);
}

void TMsScriptExecuter::BeforeStatement(TBaseStatement *statement)
{
    const int kind = statement ? statement->GetKind() : 0;
    kv::DbConnection *connection = Connection();
    if (!connection)
        return;
    if (MsStatementRunsOutsideTransaction(kind, statement ? statement->GetText() : QString())) {
        // SQL Server refuses these inside a user transaction: what ran
        // before is committed, and the statement runs on its own.
        if (connection->InTransaction())
            connection->Commit();
        m_began = false;
    } else if (!connection->InTransaction()) {
        connection->BeginTransaction();
        m_began = true;
    }
}
