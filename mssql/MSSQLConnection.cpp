/*
 * Builds the version-dependent join texts of the catalog queries, runs those queries and executes
 * DDL scripts. ForEachRow and FetchFirstRow read through OpenQueryReconnecting, which repeats a
 * query once after a lost connection. ExecuteDDL runs its script through the batch object instead,
 * without that retry, since statements that already ran must not run twice. The commit question is
 * shared by the whole process and guarded by a mutex, so SetCommitConfirmation has to be called
 * before a script runs in a confirmed transaction.
 */
#include "mssql/MSSQLConnection.h"

#include "metadata/BaseMetaTypes.h"
#include "platform/Invoker.h"

#include <QMutex>
#include <QMutexLocker>

// ---- Catalog query fragments -----------------------------------------------

namespace
{

// Holds the class and type numbers side by side because the two catalogs number the same kind
// differently: an index is class 7 in sys.extended_properties but type 6 in sysproperties.
struct CommentFilter {
    int classCode; // sys.extended_properties.class; -1: none
    int typeCode;  // sysproperties.type; -1: none
};

CommentFilter commentFilter(TMSCommentKind kind)
{
    switch (kind) {
    case mscmObjectClass:
        return {1, 0};
    case mscmColumn:
        return {1, 4};
    case mscmFunctionColumn:
    case mscmParameter:
        return {2, 5};
    case mscmIndex:
        return {7, 6};
    case mscmUserType:
        return {6, 1};
    case mscmPrincipal:
        return {4, 2};
    // With -1 CommentJoinClause leaves the class or type condition out, so the ids and the
    // property name alone select the comment.
    case mscmObject:
    default:
        return {-1, -1};
    }
}

} // namespace

// The text begins with a space so that it can be appended directly to a FROM clause. Aliases s and
// o give " JOIN sys.schemas s ON s.schema_id = o.schema_id" on 2005 or later, and a join on uid
// with sysusers before that.
QString SchemaJoinClause(int serverVersion, const QString &alias, const QString &objectAlias)
{
    if (IsServer2005OrLater(serverVersion))
        return QStringLiteral(" JOIN sys.schemas %1 ON %1.schema_id = %2.schema_id").arg(alias, objectAlias);
    return QStringLiteral(" JOIN sysusers %1 ON %1.uid = %2.uid").arg(alias, objectAlias);
}

QString ObjectJoinClause(int serverVersion, const QString &alias, const QString &idExpression)
{
    // Both values go into one arg call, so a percent sequence inside idExpression is not taken for
    // a placeholder.
    if (IsServer2005OrLater(serverVersion))
        return QStringLiteral(" JOIN sys.objects %1 ON %1.object_id = %2").arg(alias, idExpression);
    return QStringLiteral(" JOIN sysobjects %1 ON %1.id = %2").arg(alias, idExpression);
}

// The join uses the fixed alias p, so the select list has to read the comment as p.[value]. It is
// an outer join with its conditions in ON, not WHERE, so that objects without a comment keep their
// row. selectText is changed only on a server 2000 that has no sysproperties.
QString CommentJoinClause(int serverVersion, bool hasSysProperties, const QString &majorIdExpression,
                          const QString &minorIdExpression, TMSCommentKind commentKind, QString &selectText)
{
    const CommentFilter filter = commentFilter(commentKind);
    if (IsServer2005OrLater(serverVersion)) {
        QString join = QStringLiteral(" LEFT OUTER JOIN sys.extended_properties p ON p.major_id = ") +
                       majorIdExpression;
        // An empty minor id leaves the condition out, so the major id alone ties the property to
        // its owner.
        if (!minorIdExpression.isEmpty())
            join += QStringLiteral(" AND p.minor_id = ") + minorIdExpression;
        if (filter.classCode >= 0)
            join += QStringLiteral(" AND p.class = ") + QString::number(filter.classCode);
        return join + QStringLiteral(" AND p.name = 'MS_Description'");
    }
    if (!IsServer2000OrLater(serverVersion))
        return QString();
    if (!hasSysProperties) {
        // Without the join nothing defines p, so its value becomes an empty string literal. The
        // column stays in the select list and the result keeps its shape.
        selectText.replace(QLatin1String("p.[value]"), QLatin1String("''"), Qt::CaseInsensitive);
        selectText.replace(QLatin1String("p2.[value]"), QLatin1String("''"), Qt::CaseInsensitive);
        return QString();
    }
    QString join = QStringLiteral(" LEFT OUTER JOIN sysproperties p ON p.id = ") + majorIdExpression;
    if (!minorIdExpression.isEmpty())
        join += QStringLiteral(" AND p.smallid = ") + minorIdExpression;
    if (filter.typeCode >= 0)
        join += QStringLiteral(" AND p.type = ") + QString::number(filter.typeCode);
    return join + QStringLiteral(" AND p.name = 'MS_Description'");
}

// ---- Queries ---------------------------------------------------------------

int ForEachRow(kv::DbConnection &connection, const QString &sql, const TMSRowCallback &callback)
{
    const kv::DbBatchResult result = OpenQueryReconnecting(connection, sql, true);
    if (result.resultSets.empty())
        return 0;
    // Only the first result set is read; the rows of further sets are neither passed on nor
    // counted.
    const kv::DbResultSet &set = result.resultSets.front();
    for (qsizetype row = 0; row < set.RowCount(); ++row)
        if (callback)
            callback(kv::DbRow(set, row));
    // The count covers the whole set even when no callback was given, so the function can also
    // just count.
    return int(set.RowCount());
}

int FetchFirstRow(kv::DbConnection &connection, const QString &sql, QStringList &values, QList<bool> &nulls,
                  bool useClientCursor)
{
    const kv::DbBatchResult result = OpenQueryReconnecting(connection, sql, true);
    // With no row the function returns before the clear calls, so values and nulls keep what the
    // caller had in them.
    if (result.resultSets.empty() || result.resultSets.front().RowCount() == 0)
        return 0;
    const kv::DbResultSet &set = result.resultSets.front();
    values.clear();
    nulls.clear();
    for (int column = 0; column < set.ColumnCount(); ++column) {
        const bool isNull = set.IsNull(0, column);
        // nulls runs parallel to values: a NULL and an empty string both give empty text, and only
        // this flag tells them apart.
        nulls << isNull;
        values << (isNull ? QString() : set.AsTrimmedString(0, column));
    }
    // For a result of five rows this returns 5 with useClientCursor and 1 without; the values are
    // those of the first row either way.
    return useClientCursor ? int(set.RowCount()) : 1;
}

// ---- Script execution ------------------------------------------------------

namespace
{

QMutex g_confirmMutex;
TConfirmCommitProc g_confirmCommit;

// Returns a copy, so the lock is released before the question is asked. A handler may then take
// its time or call SetCommitConfirmation without a deadlock.
TConfirmCommitProc confirmCommit()
{
    QMutexLocker lock(&g_confirmMutex);
    return g_confirmCommit;
}

// Strips only CR and LF at both ends and keeps spaces, so the indentation of a first line
// survives. Text made of line breaks alone becomes empty.
QString trimLineBreaks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isBreak = [](QChar c) { return c == QLatin1Char('\r') || c == QLatin1Char('\n'); };
    while (start < end && isBreak(text.at(start)))
        ++start;
    while (end > start && isBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// Called while another exception is being handled, so a failing rollback must not replace that
// one.
void rollbackQuietly(kv::DbConnection &connection)
{
    try {
        if (connection.InTransaction())
            connection.Rollback();
    } catch (const Exception &) {
        // The script's own error is the one to report.
    }
}

kv::DbConnection &batchConnection(TZADOBatchSql &batch)
{
    if (!batch.Connection())
        throw Exception(QStringLiteral("The script has no connection to run on."));
    return *batch.Connection();
}

} // namespace

void SetCommitConfirmation(TConfirmCommitProc proc)
{
    QMutexLocker lock(&g_confirmMutex);
    g_confirmCommit = std::move(proc);
}

// Called before a statement runs, so the previous one counts as done only when the next arrives.
// After A, B and C, Executed is A and B separated by a blank line and Current is C; if C fails,
// the two texts are exactly what the error message needs.
void TBatchEventer::BeforeStatement(const QString &sql)
{
    if (!m_current.isEmpty()) {
        if (!m_executed.isEmpty())
            m_executed += QLatin1String("\r\n\r\n");
        m_executed += m_current;
    }
    m_current = sql;
}

// A blank script does nothing. In a confirmed transaction the script is kept only if the user
// agrees; otherwise it runs without a surrounding transaction, and a failure reports which
// statements had already run.
void ExecuteDDL(TZADOBatchSql &batch, const QString &script, bool inConfirmedTransaction)
{
    if (script.trimmed().isEmpty())
        return;
    kv::DbConnection &connection = batchConnection(batch);

    if (inConfirmedTransaction) {
        // Commits earlier pending work first, so that a rollback below undoes this script alone.
        if (connection.InTransaction())
            connection.Commit();
        connection.BeginTransaction();
        // Stays false when no confirmation handler is set, so the script is then rolled back.
        bool commit = false;
        try {
            batch.SetSqlText(script);
            batch.ExecuteBatch();
            const QString question =
                GetMetaLocalizedString(QStringLiteral("sCommitTransaction"), QStringLiteral("Commit transaction?")) +
                QLatin1String("\r\n\r\n") + script;
            // The lambda writes to the local commit by reference, and the code below reads it
            // right after the call, so the handler must have finished by then.
            if (const TConfirmCommitProc ask = confirmCommit())
                kv::Invoker::RunOnMainThread([&] { commit = ask(question); });
        } catch (...) {
            rollbackQuietly(connection);
            throw;
        }
        if (!commit) {
            connection.Rollback();
            // Declining is reported as an exception, so that callers do not go on as if the script
            // had been applied.
            throw ETransactionRollback(QStringLiteral("The transaction has been rolled back."));
        }
        connection.Commit();
        return;
    }

    if (connection.InTransaction())
        connection.Commit();
    TBatchEventer eventer;
    const TOnBeforeStatementExec previous = batch.OnBeforeStatementExec;
    batch.OnBeforeStatementExec = [&eventer, previous](TZADOBatchSql &sender, const QString &sql, bool &skip,
                                                        int &res) {
        // The earlier handler runs first because it may set skip; a skipped statement must not be
        // listed as executed.
        if (previous)
            previous(sender, sql, skip, res);
        if (!skip)
            eventer.BeforeStatement(sql);
    };
    // Puts the earlier handler back on return and on exceptions alike. The lambda refers to the
    // local eventer, so it must not stay in the batch after this function.
    struct Detach {
        TZADOBatchSql &batch;
        const TOnBeforeStatementExec &previous;
        ~Detach() { batch.OnBeforeStatementExec = previous; }
    } detach{batch, previous};
    try {
        batch.SetSqlText(script);
        batch.ExecuteBatch();
    } catch (Exception &e) {
        const QString current = trimLineBreaks(eventer.Current());
        // No statement had started, so there is nothing to add and the error passes unchanged.
        if (current.isEmpty())
            throw;
        const QString executed = trimLineBreaks(eventer.Executed());
        QString message = current + QLatin1String("\r\n\r\n") + e.Message();
        if (!executed.isEmpty())
            message += GetMetaLocalizedString(
                           QStringLiteral("sStatementsExecutedNotCanceled"),
                           QStringLiteral("\r\n\r\nThe following SQL statements have been executed and cannot be "
                                          "canceled:\r\n\r\n")) +
                       executed;
        e.SetMessage(message);
        // Rethrows the same object with its new message, so its exact exception type is kept for
        // callers.
        throw;
    }
}

// ---- Connection routines ---------------------------------------------------

void CloseConnectionToMaster(kv::DbConnection &connection)
{
    if (!connection.IsOpen())
        return;
    try {
        // A session keeps its current database in use, which can block dropping it, so the session
        // moves to master before the close.
        connection.Execute(QStringLiteral("USE master"));
    } catch (const Exception &) {
        // The connection is closed anyway.
    }
    connection.Close();
}

// Compares server, authentication and provider, but not the database. Login and password count
// only without integrated security.
bool SameConnectionSettings(const kv::DbConnectionSettings &a, TMSOleDBProvider providerA,
                            const kv::DbConnectionSettings &b, TMSOleDBProvider providerB)
{
    if (GetConnectionStringValue(a, QStringLiteral("Data Source")) !=
        GetConnectionStringValue(b, QStringLiteral("Data Source")))
        return false;
    if (a.integratedSecurity != b.integratedSecurity)
        return false;
    if (!a.integratedSecurity && (a.login != b.login || a.password != b.password))
        return false;
    return providerA == providerB;
}

// The prefix must stand at the very start in this exact case. "{stored procedure}dbo.p" gives
// "dbo.p" in rest; other text gives false and an empty rest.
bool IsStoredProcedureCall(const QString &text, QString &rest)
{
    static const QString prefix = QStringLiteral("{stored procedure}");
    if (text.startsWith(prefix)) {
        rest = text.mid(prefix.size());
        return true;
    }
    rest.clear();
    return false;
}

// ---- Lost connections ------------------------------------------------------

bool IsConnectionLostMessage(const QString &text)
{
    // The text is lowercased before the search, so a phrase added here must be in lower case.
    static const char *const phrases[] = {
        "connection failure",
        "no connection to the server",
        "server closed the connection unexpectedly",
        "could not connect to server",
        "communication link failure",
        "existing connection was forcibly closed by the remote host",
        "no process is on the other end",
    };
    const QString lower = text.toLower();
    for (const char *phrase : phrases)
        if (lower.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool IsConnectionLostError(const Exception &e)
{
    // The error's own flag decides first; the message text is the fallback for other exception
    // types and for errors without the flag.
    if (const auto *db = dynamic_cast<const kv::EDbError *>(&e); db && db->IsConnectionLost())
        return true;
    return IsConnectionLostMessage(e.Message());
}

// The retry sends the whole text again in a new session, so the SQL must be repeatable and must
// not rely on temporary tables, settings or a transaction of the old one.
kv::DbBatchResult OpenQueryReconnecting(kv::DbConnection &connection, const QString &sql, bool connectIfClosed)
{
    // A failure to open or execute here goes straight to the caller, without a second attempt.
    if (connectIfClosed && !connection.IsOpen()) {
        connection.Open();
        return connection.Execute(sql);
    }
    QString firstMessage;
    try {
        return connection.Execute(sql);
    } catch (const Exception &first) {
        if (!IsConnectionLostError(first))
            throw;
        firstMessage = first.Message();
    }
    try {
        connection.Close();
        connection.Open();
        return connection.Execute(sql);
    } catch (const Exception &second) {
        std::vector<kv::DbDiagnostic> diagnostics;
        if (const auto *db = dynamic_cast<const kv::EDbError *>(&second))
            diagnostics = db->Diagnostics();
        kv::EDbError error(std::move(diagnostics));
        // Keeps both messages, since the first tells how the connection was lost and the second
        // why the retry failed. The diagnostics come from the second error alone.
        error.SetMessage(firstMessage + QLatin1String("\r\n") + second.Message());
        throw error;
    }
}
