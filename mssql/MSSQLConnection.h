#pragma once

// What the SQL Server model shares for talking to a server: the join
// clauses of the catalog queries, running a query row by row, executing a
// DDL script with its transaction modes, the connection-string view of a
// connection's settings, the provider choice (an ODBC driver and a TDS
// version per provider), reopening a lost connection, and the probes of the
// server's version and of the connection's identity.
//
// A "query" here is one batch run on a kv::DbConnection: every result set
// is read in full before the first row is handed on, so a query run inside
// another query's row callback needs no second connection.

#include "metadata/ADOBatchSql.h"
#include "mssql/MSSQLVersions.h"
#include "platform/DataAccess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

// The user refused to commit a script run in a confirmed transaction; the
// transaction was rolled back.
KV_DECLARE_EXCEPTION(ETransactionRollback, Exception)
// A connection-string key or value that the settings record cannot take.
KV_DECLARE_EXCEPTION(EMSConnectionStringError, Exception)

// ---- Catalog query fragments -----------------------------------------------

// What a comment join looks for: the kind decides the class filter on
// sys.extended_properties (2005 on) and the type filter on sysproperties
// (2000).
enum TMSCommentKind : int {
    mscmObject = 0,         // objects, without a class filter
    mscmObjectClass = 1,    // objects, with a class filter
    mscmColumn = 2,         // columns of tables and views
    mscmFunctionColumn = 3, // result columns of functions
    mscmParameter = 4,      // parameters
    mscmIndex = 5,          // indexes
    mscmUserType = 6,       // user data types
    mscmPrincipal = 7,      // database principals
};

// Each text starts with a blank, so it can follow a join type (" INNER",
// " LEFT OUTER") in a FROM clause.
// " JOIN sys.schemas a ON a.schema_id = o.schema_id" from 2005 on, else
// " JOIN sysusers a ON a.uid = o.uid" (a = alias, o = objectAlias).
QString SchemaJoinClause(int serverVersion, const QString &alias, const QString &objectAlias);
// " JOIN sys.objects a ON a.object_id = <id>" from 2005 on, else
// " JOIN sysobjects a ON a.id = <id>".
QString ObjectJoinClause(int serverVersion, const QString &alias, const QString &idExpression);
// The LEFT OUTER JOIN that brings the MS_Description property under the
// alias p. The select list carries CAST(p.[value] AS ...) AS cmt; on a 2000
// server whose sysproperties cannot be read (hasSysProperties false) the
// join is empty and every p.[value] and p2.[value] of selectText becomes ''
// so the column stays and is empty. 7.0 has no comments: empty. An empty
// minorIdExpression leaves the minor-id condition out.
QString CommentJoinClause(int serverVersion, bool hasSysProperties, const QString &majorIdExpression,
                          const QString &minorIdExpression, TMSCommentKind commentKind, QString &selectText);

inline QString SchemaJoinClause(const IMSDatabaseContext *database, const QString &alias,
                                const QString &objectAlias)
{
    return SchemaJoinClause(ServerVersionOf(database), alias, objectAlias);
}
inline QString ObjectJoinClause(const IMSDatabaseContext *database, const QString &alias,
                                const QString &idExpression)
{
    return ObjectJoinClause(ServerVersionOf(database), alias, idExpression);
}
// Takes HasSysProperties from the database (true without one).
inline QString CommentJoinClause(const IMSDatabaseContext *database, const QString &majorIdExpression,
                                 const QString &minorIdExpression, TMSCommentKind commentKind,
                                 QString &selectText)
{
    return CommentJoinClause(ServerVersionOf(database), database ? database->HasSysProperties() : true,
                             majorIdExpression, minorIdExpression, commentKind, selectText);
}

// ---- Queries ---------------------------------------------------------------

// The command timeout of catalog and property queries, in seconds; a
// program-wide setting that nothing changes.
constexpr int kMSCommandTimeoutSec = 30;

using TMSRowCallback = std::function<void(const kv::DbRow &row)>;

// Runs the query (through OpenQueryReconnecting) and calls the callback for
// each row of its first result set; answers the number of rows. Errors of
// the query and of the callback propagate.
int ForEachRow(kv::DbConnection &connection, const QString &sql, const TMSRowCallback &callback);

// Runs the query and reads its first row: 0 without a row (values and nulls
// untouched); otherwise both lists get one entry per column (the text
// without trailing blanks, and whether it is NULL) and the answer is the
// number of rows with useClientCursor, else 1.
int FetchFirstRow(kv::DbConnection &connection, const QString &sql, QStringList &values, QList<bool> &nulls,
                  bool useClientCursor = false);

// ---- Script execution ------------------------------------------------------

// Asks the user whether to commit; `text` is the question, a blank line and
// the script. Answers true for Yes.
using TConfirmCommitProc = std::function<bool(const QString &text)>;
// Installs the process-wide question (the GUI does at start-up); an empty
// callback removes it. Without one the answer is No: nothing is committed
// unasked.
void SetCommitConfirmation(TConfirmCommitProc proc);

// Runs a DDL script (batches separated by GO lines) through the batch
// executor on its connection. A script of blanks does nothing.
// Confirmed mode: commits an open transaction, begins one, runs the script
// (rolling back on failure), asks on the main thread whether to commit, and
// on any answer but Yes rolls back and raises ETransactionRollback.
// Plain mode: commits an open transaction and runs the script; a failure
// raises the error again with its message made of the failed statement, a
// blank line, the error and the list of statements already executed.
void ExecuteDDL(TZADOBatchSql &batch, const QString &script, bool inConfirmedTransaction);

// Tracks the statements of a script run: before each one, the previous one
// joins the executed list.
class TBatchEventer
{
public:
    void BeforeStatement(const QString &sql);
    const QString &Executed() const { return m_executed; }
    const QString &Current() const { return m_current; }

private:
    QString m_executed;
    QString m_current;
};

// ---- Connection routines ---------------------------------------------------

// When the connection is open: "USE master" (errors ignored), then closes
// it, so the closed connection leaves the user database free.
void CloseConnectionToMaster(kv::DbConnection &connection);

// The OLE DB provider choice of a connection, mapped onto the FreeTDS ODBC
// driver and a TDS version.
enum TMSOleDBProvider : quint8 {
    msodpDefault = 0, // chosen automatically
    msodpSQLOLEDB = 1,
    msodpNativeClient = 2,
    msodpNativeClient10 = 3,
    msodpNativeClient11 = 4,
};
constexpr int kMSOleDBProviderCount = 5;

// Whether two connections reach the same server the same way: the same Data
// Source (case-sensitive), the same Windows authentication, without it the
// same login and password, and the same provider setting.
bool SameConnectionSettings(const kv::DbConnectionSettings &a, TMSOleDBProvider providerA,
                            const kv::DbConnectionSettings &b, TMSOleDBProvider providerB);

// True when the text starts with "{stored procedure}" (case-sensitive); rest
// is then the text after it, else empty.
bool IsStoredProcedureCall(const QString &text, QString &rest);

// ---- Connection-string keys ------------------------------------------------
//
// The model speaks of connection-string keys; they are fields of the
// settings record, matched by whole key name without regard to case:
// "Data Source" (host, "host\instance", "host,port"), "Initial Catalog",
// "User ID", "Password" (kept as typed), "Integrated Security" ("SSPI" or
// empty) and "Provider" (a provider name: driver and TDS version). An empty
// value clears the field. "Persist Security Info" and
// "DataTypeCompatibility" belong to another client library: they are
// neither kept nor rendered. Any other key is refused with
// EMSConnectionStringError. No connection string is built or parsed here.

// The settings of a database connection: SQL Server authentication with a
// login (and a password only with a login), or Windows authentication
// without either. Driver and TDS version are the record's defaults.
kv::DbConnectionSettings BuildConnectionString(bool winAuth, const QString &host, const QString &database,
                                               const QString &login, const QString &password);

// The value of one key; '' when the field is empty or the key is not kept.
QString GetConnectionStringValue(const kv::DbConnectionSettings &settings, const QString &key);
QString GetConnectionStringValue(const kv::DbConnection &connection, const QString &key);
// Sets (or with an empty value clears) one key; the connection takes the
// new settings at its next open.
void SetConnectionStringValue(kv::DbConnectionSettings &settings, const QString &key, const QString &value);
void SetConnectionStringValue(kv::DbConnection &connection, const QString &key, const QString &value);

// ---- Providers -------------------------------------------------------------

struct TMSProviderInfo {
    const char *name;   // "" for msodpDefault
    int nativeVersion;  // the server major version the provider belongs to; -1 for msodpDefault
    const char *driver; // the ODBC driver it maps onto
    const char *tdsVersion;
};
const TMSProviderInfo &ProviderInfo(TMSOleDBProvider provider);
QString ProviderName(TMSOleDBProvider provider);

// Detects once per process which providers are installed: all of them when
// the FreeTDS driver is registered with unixODBC, none otherwise.
void DetectInstalledProviders();
// Replaces the detected set (tests); ResetInstalledProviders goes back to
// what detection found.
void SetInstalledProviders(std::initializer_list<TMSOleDBProvider> providers);
void ResetInstalledProviders();
// True for msodpDefault; for the others whether the provider is installed.
bool IsProviderInstalled(TMSOleDBProvider provider);
// The newest installed provider's name, "SQLOLEDB" when none is installed.
QString DefaultOleDbProvider();
// The provider of a name as reported, possibly with a version suffix after a
// dot ("SQLNCLI10.1"); msodpDefault for an unknown name.
TMSOleDBProvider ProviderIndex(const QString &providerText);
// The oldest installed provider that is at least as new as the server; the
// newest installed one for an unknown (0) or newer server; "SQLOLEDB" when
// nothing is installed.
QString ProviderForServerVersion(int serverVersion);
// A Native Client provider on a server before 2005 is replaced by SQLOLEDB
// when that is installed: closes, switches and reopens the connection.
void UseSqlOledbForOldServer(kv::DbConnection &connection, int serverVersion);
// The providers OpenWithProviderFallback tries for a connection's provider,
// in order.
QList<TMSOleDBProvider> ProviderTryOrder(const QString &currentProvider);
// Opens the connection, trying the installed providers from the current one
// (newer ones first, then older ones). A refused login, a login whose
// database cannot be opened, or a setting that the driver cannot take, ends
// the tries at once; the last provider's error propagates. The provider set before is restored when nothing opened.
bool OpenWithProviderFallback(kv::DbConnection &connection);

// ---- Lost connections ------------------------------------------------------

// Whether an error text reports a lost or impossible connection.
bool IsConnectionLostMessage(const QString &text);
// Whether an exception reports a lost connection (by SQLSTATE or text).
bool IsConnectionLostError(const Exception &e);

// Runs a query, opening the connection first when it is closed and
// connectIfClosed is set. When the run fails because the connection was
// lost, the connection is closed and reopened and the query run once more;
// a second failure raises kv::EDbError with both messages joined by CR LF.
kv::DbBatchResult OpenQueryReconnecting(kv::DbConnection &connection, const QString &sql,
                                        bool connectIfClosed = true);

// ---- Probes ----------------------------------------------------------------

// The value of a name=value entry of a list ('' when absent) and its
// replacement (a new entry at the end when absent).
QString NameValue(const QStringList &list, const QString &name);
void SetNameValue(QStringList &list, const QString &name, const QString &value);

// The server's version facts as name=value entries: xp_msver, else
// @@VERSION ("FullVersionInfo") and SERVERPROPERTY('ProductVersion'), else
// the version parsed from the @@VERSION text ("7.00.000" at worst).
void ReadServerVersionInfo(kv::DbConnection &connection, QStringList &list);
// The name and value columns of an xp_msver result; -1 when none.
int FindVersionNameField(const kv::DbResultSet &set);
int FindVersionValueField(const kv::DbResultSet &set);
// The ProductVersion text up to its first "." as a number (0 for an empty
// text); EConvertError for a text that is not a number.
int MajorVersionOf(const QString &productVersion);
// "5.2 (3790)" gives 52; 0 for an empty or unreadable text.
quint32 WindowsVersionOf(const QString &text);

// Login (SYSTEM_USER), database user (USER), machine and instance of the
// server, and the default schema (2005 on). Before 2000 the machine is
// HOST_NAME(), the client's machine. An empty answer leaves the first four
// untouched.
void ReadConnectionInfo(kv::DbConnection &connection, int serverVersion, QString &login, QString &user,
                        QString &host, QString &instance, QString &defaultSchema);

// Same count and every item equal to its counterpart without regard to case.
bool StringListsEqualText(const QStringList &a, const QStringList &b);
