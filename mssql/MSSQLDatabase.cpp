/*
 * Models one SQL Server database on top of a single connection: it opens the connection, finds the
 * server version and owns the collections of tables, views and other objects. Connecting sets
 * ServerVersion, and that value then decides which catalog queries are sent and which collections
 * count as present. ExecQuery first looks for an answer fetched by a query group, then for a kept
 * one, and goes to the server last. Scripts run through m_batch on the same connection.
 * Disconnecting empties the collections but does not destroy them, so pointers to them stay valid.
 * Copying settings from another database closes an open connection first and reopens it at the
 * end.
 */
#include "mssql/MSSQLDatabase.h"

#include "metadata/BaseMetaTypes.h"
#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"

#include <QSet>
#include <algorithm>
#include <atomic>

namespace
{

// The command timeout of catalog and property queries; nothing changes it.
constexpr int kCommandTimeoutSec = 30;
// The floor that GetRefreshInterval applies and the value DoDisconnect puts back. DoConnect raises
// RefreshInterval above it for slow servers.
constexpr qint32 kBaseRefreshInterval = 50000000;

// The provider has no member of its own. It lives under this key in the connection settings, so
// whatever builds new settings has to carry it over, as SetupConnectionString does.
const QString kProviderKey = QStringLiteral("Provider");

// Compares without regard to case. DoConnect uses it to avoid taking such a host text as the
// machine's name, since it names no particular machine.
bool IsLocalHostName(const QString &host)
{
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0;
}

// Whether a probe query can be read.
bool CanOpen(kv::DbConnection &connection, const QString &sql)
{
    // A database error alone counts as "no"; another kind of exception passes through to the
    // caller. The rows are thrown away, so the query should be cheap, such as a SELECT TOP 1.
    try {
        OpenQueryReconnecting(connection, sql);
        return true;
    } catch (const kv::EDbError &) {
        return false;
    }
}

// Restores the connection's command timeout at the end of a scope.
class TCommandTimeoutScope
{
public:
    // The old timeout is read in the initializer list, before the body sets the new one. The
    // destructor then restores it on a normal return and when a query throws.
    TCommandTimeoutScope(kv::DbConnection &connection, int seconds)
        : m_connection(connection), m_saved(connection.CommandTimeout())
    {
        m_connection.SetCommandTimeout(seconds);
    }
    ~TCommandTimeoutScope() { m_connection.SetCommandTimeout(m_saved); }
    // A copy would restore the timeout a second time, at the end of its own scope, so copying is
    // ruled out.
    TCommandTimeoutScope(const TCommandTimeoutScope &) = delete;
    TCommandTimeoutScope &operator=(const TCommandTimeoutScope &) = delete;

private:
    kv::DbConnection &m_connection;
    int m_saved;
};

// Shared by all databases of the process and atomic, so two threads cannot draw the same number.
// The first name is DataSet1.
std::atomic<int> g_dataSetCounter{0};

} // namespace

// Maps ten level names onto the four statements used here, so several names share one statement:
// ilChaos and ilBrowse both give READ UNCOMMITTED, ilIsolated gives SERIALIZABLE. ilUnspecified
// gives an empty string, which ApplyIsolationLevel takes as "leave the session as it is".
QString IsolationLevelStatement(TIsolationLevel level)
{
    switch (level) {
    case ilChaos:
    case ilReadUncommitted:
    case ilBrowse:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
    case ilCursorStability:
    case ilReadCommitted:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
    case ilRepeatableRead:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    case ilSerializable:
    case ilIsolated:
        return QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
    case ilUnspecified:
        break;
    }
    return QString();
}

// Returns the first database of the list on the same host with the same kind of login, or master.
// Host names compare without case, logins and skippedName exactly. For login "sa", an entry with
// Windows authentication is passed over and one with login "sa" is taken; for an empty login, an
// entry with Windows authentication matches.
QString FindProbeDatabaseName(const TMetaCollection *databases, const QString &host, const QString &login,
                              const QString &skippedName)
{
    if (!databases)
        return QStringLiteral("master");
    for (int i = 0; i < databases->Count(); ++i) {
        auto *database = dynamic_cast<const TMSDatabase *>(databases->GetItem(i));
        if (!database || database->GetHost().compare(host, Qt::CaseInsensitive) != 0 ||
            database->GetName() == skippedName || database->GetName().isEmpty())
            continue;
        const bool matches = database->GetWinAuth() ? login.isEmpty() : database->GetLogin() == login;
        if (matches)
            return database->GetName();
    }
    return QStringLiteral("master");
}

// ---- TMSDatabase: construction ----

TMSDatabase::TMSDatabase(TCollection *collection) : TServObjDatabase(collection)
{
    // The connection object exists from construction on, though closed, so the provider can be
    // read and set before the first connect.
    kv::DbConnectionSettings settings;
    settings.commandTimeoutSec = kCommandTimeoutSec;
    SetConnectionStringValue(settings, kProviderKey, DefaultOleDbProvider());
    m_connection = kv::CreateDbConnection(settings);
    m_connection->SetCommandTimeout(kCommandTimeoutSec);
    m_batch = std::make_unique<TZADOBatchSql>();
    // The batch runs on the database's own connection, so scripts share its session and its
    // isolation level.
    m_batch->SetConnection(m_connection.get());
    m_extractDefProps = std::make_unique<TMSExtractDefinitionProperties>();
    m_options = std::make_unique<TMSDBOptions>(this);
}

TMSDatabase::~TMSDatabase()
{
    // Hosts are detached while the connection and the collections still exist. After that an open
    // connection is closed explicitly.
    DetachHosts();
    if (m_connection && m_connection->IsOpen())
        CloseConnectionToMaster(*m_connection);
}

// Ownership goes to m_collections while the named member keeps a plain pointer. The order of the
// calls becomes the order of ModelCollections, which Assign relies on to pair the collections of
// two databases.
template <class T> T *TMSDatabase::Own(std::unique_ptr<T> collection)
{
    T *raw = collection.get();
    m_collections.push_back(std::move(collection));
    return raw;
}

// Creates every collection whatever the server version, since the version is not known before a
// connect; BuildCollectionList later picks the ones in use. Keep the order the same for all
// databases: Assign pairs collections by position.
void TMSDatabase::CreateSubCollections()
{
    TServObjDatabase::CreateSubCollections();
    Tables = Own(std::make_unique<TMSTables>(this));
    Views = Own(std::make_unique<TMSViews>(this));
    Procedures = Own(std::make_unique<TMSProcedures>(this));
    UDFs = Own(std::make_unique<TMSUDFs>(this));
    Domains = Own(std::make_unique<TMSDomains>(this));
    TriggerList = Own(std::make_unique<TMSTriggerList>(this));
    IndexList = Own(std::make_unique<TMSIndexList>(this));
    Sequences = Own(std::make_unique<TMSSequences>(this));
    Users = Own(std::make_unique<TMSUsers>(this));
    Assemblies = Own(std::make_unique<TMSAssemblies>(this));
    Schemas = Own(std::make_unique<TMSSchemas>(this));
    DDLTriggers = Own(std::make_unique<TMSDDLTriggers>(this));
    Synonyms = Own(std::make_unique<TMSSynonyms>(this));
    PartitionFuncs = Own(std::make_unique<TMSPartitionFuncs>(this));
    PartitionSchemes = Own(std::make_unique<TMSPartitionSchemes>(this));
    FullTextCatalogs = Own(std::make_unique<TMsFullTextCatalogs>(this));
    Aggregates = Own(std::make_unique<TMSAggregates>(this));
    XMLSchemaColls = Own(std::make_unique<TMSXMLSchemaColls>(this));
    SymmetricKeys = Own(std::make_unique<TMSSymmetricKeys>(this));
    AsymmetricKeys = Own(std::make_unique<TMSAsymmetricKeys>(this));
    Certificates = Own(std::make_unique<TMSCertificates>(this));
    Defaults = Own(std::make_unique<TMSDefaults>(this));
    Rules = Own(std::make_unique<TMSRules>(this));
    MessageTypes = Own(std::make_unique<TMSMessageTypes>(this));
    Contracts = Own(std::make_unique<TMSContracts>(this));
    Queues = Own(std::make_unique<TMSQueues>(this));
    Routes = Own(std::make_unique<TMSRoutes>(this));
    Services = Own(std::make_unique<TMSServices>(this));
    RemoteServiceBindings = Own(std::make_unique<TMSRemoteServiceBindings>(this));
    Files = Own(std::make_unique<TMSFiles>(this));
    FileGroups = Own(std::make_unique<TMSFileGroups>(this));
    // These four are owned like the others but are not registered as subcollections with the base
    // class. Code that must reach them too has to go through ModelCollections or name them.
    for (const auto &collection : m_collections) {
        TMetaCollection *c = collection.get();
        if (c != TriggerList && c != IndexList && c != Files && c != FileGroups)
            AddSubCollection(c);
    }
    // UsesSchemaNamespace tells the collections made here apart.
    ChangedNameSpaceRules();
}

void TMSDatabase::FreeSubCollections()
{
    // Empties the collections; they themselves go with the database.
    TServObjDatabase::FreeSubCollections();
    // Clearing instead of destroying keeps Tables, Views and the other plain pointers usable
    // afterwards.
    for (const auto &collection : m_collections)
        collection->Clear();
}

// Gives all owned collections in creation order, whatever the server supports.
// GetCollection(index) differs: it covers the collections in use for the current version and
// leaves out Files and FileGroups.
std::vector<TMetaCollection *> TMSDatabase::ModelCollections() const
{
    std::vector<TMetaCollection *> result;
    result.reserve(m_collections.size());
    for (const auto &collection : m_collections)
        result.push_back(collection.get());
    return result;
}

// ---- connection ----

void TMSDatabase::SetupConnectionString()
{
    SetupConnectionString(GetName());
}

// Builds the settings anew from host, login and the given name, then carries over what those do
// not contain: provider, both timeouts and application name. A login typed at the prompt is
// overwritten by this, so DoConnect calls it before asking. Passing another name lets
// OpenThroughProbeDatabase reach the server without renaming this database.
void TMSDatabase::SetupConnectionString(const QString &databaseName)
{
    const kv::DbConnectionSettings &current = m_connection->Settings();
    kv::DbConnectionSettings settings =
        BuildConnectionString(m_winAuth, GetHost(), databaseName, GetLogin(), GetPassword());
    SetConnectionStringValue(settings, kProviderKey, GetConnectionStringValue(current, kProviderKey));
    settings.connectTimeoutSec = current.connectTimeoutSec;
    settings.commandTimeoutSec = current.commandTimeoutSec;
    settings.applicationName = current.applicationName;
    m_connection->SetSettings(settings);
}

QString TMSDatabase::ProviderText() const
{
    return GetConnectionStringValue(*m_connection, kProviderKey);
}

void TMSDatabase::SetProviderText(const QString &provider)
{
    SetConnectionStringValue(*m_connection, kProviderKey, provider);
}

// Tells whether the connection itself is open. The base class keeps its own connected state, which
// can differ, and DoDisconnect asks for that one by its qualified name.
bool TMSDatabase::IsConnected() const
{
    return m_connection && m_connection->IsOpen();
}

// The isolation level belongs to the server session and is gone once the connection closes, so it
// has to be set again after each opening. Nothing is sent for an unspecified level or on a closed
// connection.
void TMSDatabase::ApplyIsolationLevel()
{
    const QString statement = IsolationLevelStatement(m_isolationLevel);
    if (!statement.isEmpty() && m_connection->IsOpen())
        m_connection->Execute(statement);
}

// False means that the connection could not be opened without an exception being raised;
// exceptions pass through. On success the isolation level is already applied.
bool TMSDatabase::OpenConnection()
{
    if (!OpenWithProviderFallback(*m_connection))
        return false;
    ApplyIsolationLevel();
    return true;
}

void TMSDatabase::CloseConnection()
{
    CloseConnectionToMaster(*m_connection);
}

// Fills VersionInfo and takes the major version from it; without a ProductVersion the result is 0.
// With check set, majors 1 to 6 are refused: 6 throws, 7 passes. 0 passes as well, since it means
// the version is unknown and not that it is old.
void TMSDatabase::ReadVersion(bool check)
{
    ReadServerVersionInfo(*m_connection, VersionInfo);
    const QString productVersion = NameValue(VersionInfo, QStringLiteral("ProductVersion"));
    ServerVersion = productVersion.isEmpty() ? 0 : MajorVersionOf(productVersion);
    if (check && ServerVersion > 0 && ServerVersion < 7)
        throw EVersionNotSupported(FormatMetaLocalizedString(QStringLiteral("SVersionNotSupported"),
                                                             QStringLiteral("Version %s is not supported."),
                                                             {productVersion}));
}

// The steps build on each other: settings, optional login prompt, opening, version, then
// everything that depends on the version. False means no connection was made, because the base
// class declined, the login dialog was not confirmed or opening failed. An unsupported version is
// reported by exception.
bool TMSDatabase::DoConnect()
{
    if (!TServObjDatabase::DoConnect())
        return false;
    // A leftover open connection is closed before its settings are replaced.
    CloseConnection();
    SetupConnectionString();
    if (GetLoginPrompt() && !m_winAuth) {
        // The connection asks for the login as it opens; what the user
        // types goes to the connection only, not into the settings.
        QString user = GetLogin();
        QString password;
        if (!ExecuteLoginDialog(GetHost(), user, password))
            return false;
        kv::DbConnectionSettings settings = m_connection->Settings();
        settings.login = user;
        settings.password = password;
        m_connection->SetSettings(settings);
    }
    if (!OpenConnection())
        return false;
    try {
        ReadVersion(true);
    } catch (const EVersionNotSupported &) {
        // ReadVersion needs an open connection to find out that the server is too old, so the
        // connection has to be closed again before the error goes on to the caller.
        CloseConnection();
        throw;
    }
    // The list of collections in use depends on the version just read. Emptying it makes the next
    // GetCollection or GetCollectionCount build it again.
    m_collectionsInUse.clear();
    // sysproperties is a system table of SQL Server 2000, version 8, so other versions are not
    // asked for it.
    if (ServerVersion == 8)
        m_hasSysProperties = CanOpen(*m_connection, QStringLiteral("SELECT TOP 1 name FROM sysproperties"));
    m_canReadLogins = CanOpen(*m_connection, QStringLiteral("SELECT TOP 1 name FROM master.dbo.syslogins"));

    // A server of another version than last time may want another provider.
    if (ServerVersion != m_savedServerVersion && GetOleDBProvider2() == msodpDefault) {
        const QString provider = ProviderForServerVersion(ServerVersion);
        if (provider.compare(ProviderText(), Qt::CaseInsensitive) != 0) {
            CloseConnection();
            SetProviderText(provider);
            try {
                // Opened directly, so that exactly the new provider is tried first. When that
                // fails, OpenConnection tries again with the provider fallback. Either way the
                // session is new, and the isolation level has to be applied again.
                m_connection->Open();
                ApplyIsolationLevel();
            } catch (const kv::EDbError &) {
                OpenConnection();
            }
        }
    }
    m_savedServerVersion = ServerVersion;

    // The two durations measured from here on are used below to choose RefreshInterval.
    quint64 started = kv::Clock::NowMs();
    ReadConnectionInfo(*m_connection, ServerVersion, LoginName, DatabaseUser, MachineName, InstanceName,
                       DefaultSchema);
    ConnectionInfoMs = qint64(kv::Clock::NowMs() - started);
    // Such a server cannot be asked for its machine name through SERVERPROPERTY, so the host from
    // the settings stands in, unless it is just a name for the local machine.
    if (!SupportsServerProperty(ServerVersion) && !IsLocalHostName(GetHost()))
        MachineName = GetHost();
    // For example, machine SRV1 with instance DEV gives SRV1\DEV, and without an instance just
    // SRV1.
    ServerName = InstanceName.isEmpty() ? MachineName : MachineName + QLatin1Char('\\') + InstanceName;

    started = kv::Clock::NowMs();
    ReadDatabaseProperties();
    PropertyReadMs = qint64(kv::Clock::NowMs() - started);

    // Slow answers lead to a longer interval, and both times must stay under their limits for the
    // shorter one. With 1200 ms for the connection info and 1000 ms for the properties, a 2005 or
    // later server gets 100000000, the shorter of its two values; an older server also gets
    // 100000000, but as its longer one, because 1200 is over its limit of 1000.
    if (RefreshOnConnect) {
        if (IsServer2005OrLater(ServerVersion))
            RefreshInterval = ConnectionInfoMs < 1900 && PropertyReadMs < 4500 ? 100000000 : 250000000;
        else
            RefreshInterval = ConnectionInfoMs < 1000 && PropertyReadMs < 1500 ? 50000000 : 100000000;
    }
    if (SupportsCollations(ServerVersion))
        GetCollations();
    return true;
}

// The connection is closed in every case. The model is emptied only if the base class still counts
// as connected, so a second call ends early with true.
bool TMSDatabase::DoDisconnect()
{
    RefreshInterval = kBaseRefreshInterval;
    CloseConnection();
    if (!TServObjDatabase::IsConnected())
        return true;
    // Goes through ModelCollections so that Files, FileGroups and collections the version does not
    // use are emptied too. Clearing the loaded mark makes the next access after a connect read the
    // lists again.
    for (TMetaCollection *collection : ModelCollections()) {
        collection->ClearItems();
        collection->SetLoaded(false);
    }
    if (m_builtinPermissions)
        m_builtinPermissions->Clear();
    VersionInfo.clear();
    // m_savedServerVersion keeps the last version on purpose: the next DoConnect compares it with
    // the server's answer to decide about the provider.
    ServerVersion = 0;
    return TServObjDatabase::DoDisconnect();
}

// An open connection is closed and reopened, which gives a new session while the loaded model
// stays. A closed one is either connected in full or, with connect false, opened once with fresh
// settings and closed again, which reads nothing into the model.
void TMSDatabase::EnsureConnected(bool connect)
{
    if (IsConnected()) {
        CloseConnection();
        OpenConnection();
    } else if (connect) {
        Connect();
    } else {
        SetupConnectionString();
        OpenWithProviderFallback(*m_connection);
        CloseConnection();
    }
}

// A connected or already existing database answers from memory. A new one has no database to open
// yet, so each call asks its server through another database; this can throw when the server is
// unreachable or too old.
int TMSDatabase::GetServerVersion()
{
    if (IsConnected() || !IsNew())
        return ServerVersion;
    // Created before the probe opens, so it also runs when the probe or ReadVersion throws. It
    // closes the probe connection and puts this database's own name back into the settings, which
    // would otherwise still point to the probe database.
    struct TRestore {
        TMSDatabase *database;
        ~TRestore()
        {
            database->CloseConnection();
            database->SetupConnectionString();
        }
    } restore{this};
    OpenThroughProbeDatabase();
    ReadVersion(true);
    return ServerVersion;
}

// Tries the database FindProbeDatabaseName picks and then master, unless the pick was master
// already. On success the connection is left open with the probe's name in its settings, and the
// caller has to undo both.
void TMSDatabase::OpenThroughProbeDatabase()
{
    // A database that is yet to be created: its server answers through
    // another database of it, the connection's own name left as it was.
    QString probe = QStringLiteral("master");
    if (auto *databases = dynamic_cast<TMetaCollection *>(GetCollection()))
        // Not through itself: a database yet to be created cannot be opened.
        probe = FindProbeDatabaseName(databases, GetHost(), GetLogin(), GetName());
    // Turns both kinds of failure into false. The text of an exception is kept for the final
    // message; a plain false clears it, so the message never shows the error of an earlier
    // attempt.
    auto tryOpen = [&](const QString &name, QString &error) {
        SetupConnectionString(name);
        try {
            if (OpenWithProviderFallback(*m_connection))
                return true;
            error.clear();
        } catch (const Exception &e) {
            error = e.Message();
        }
        return false;
    };
    QString error;
    bool opened = tryOpen(probe, error);
    if (!opened && probe.compare(QLatin1String("master"), Qt::CaseInsensitive) != 0) {
        probe = QStringLiteral("master");
        opened = tryOpen(probe, error);
    }
    if (!opened)
        throw Exception(FormatMetaLocalizedString(QStringLiteral("SCannotConnectToServer"),
                                                  QStringLiteral("Cannot connect to server '%s' by using "
                                                                 "database '%s'."),
                                                  {GetHost(), probe}) +
                        QStringLiteral("\r\n") + error);
}

// ---- queries ----

int TMSDatabase::ExecQuery(const QString &sql, const TMSRowCallback &callback, bool useClientCursor)
{
    // Returns the number of rows, and calls the callback once for each row if there is one. Empty
    // text, which the SQL builders can return for something the server does not have, counts as
    // zero rows.
    if (sql.isEmpty())
        return 0;
    // An answer is found by its exact text, so the query has to be built the same way for
    // BeginQueryGroup and here.
    for (auto it = m_groupAnswers.begin(); it != m_groupAnswers.end(); ++it) {
        if (it->sql != sql)
            continue;
        // The answer is taken out before it is used, for two reasons: it serves one call only, so
        // a repeated query reads fresh data, and the callback may itself run queries that change
        // m_groupAnswers.
        TGroupAnswer answer = std::move(*it);
        m_groupAnswers.erase(it);
        if (answer.error)
            throw *answer.error;
        if (!answer.set)
            return 0;
        const kv::DbResultSet &set = *answer.set;
        for (qsizetype row = 0; row < set.RowCount(); ++row)
            if (callback)
                callback(kv::DbRow(set, row));
        return int(set.RowCount());
    }
    // Comes after the group lookup: rows already fetched are still handed out after a cancel, but
    // nothing new is sent.
    CheckQueriesAllowed();
    // A query named in KeepAnswers runs at its first use, and later calls replay the stored rows
    // until KeepAnswers is called again. A query without a result set is stored as an empty one,
    // so it is not sent again either.
    if (m_keptQueries.contains(sql)) {
        auto kept = std::find_if(m_keptAnswers.begin(), m_keptAnswers.end(),
                                 [&sql](const auto &answer) { return answer.first == sql; });
        if (kept == m_keptAnswers.end()) {
            kv::DbBatchResult result = RunQuery(sql);
            m_keptAnswers.emplace_back(sql, result.resultSets.empty() ? kv::DbResultSet()
                                                                       : std::move(result.resultSets.front()));
            kept = m_keptAnswers.end() - 1;
        }
        const kv::DbResultSet &set = kept->second;
        for (qsizetype row = 0; row < set.RowCount(); ++row)
            if (callback)
                callback(kv::DbRow(set, row));
        return int(set.RowCount());
    }
    // Puts the usual timeout in force for this one query and restores the previous one afterwards,
    // also on an exception.
    TCommandTimeoutScope timeout(*m_connection, kCommandTimeoutSec);
    return ForEachRow(*m_connection, sql, callback);
}

// Names the queries whose answers may be reused but runs none of them. Earlier answers are
// dropped, so an empty list switches the reuse off, and a repeated list forces fresh reads.
void TMSDatabase::KeepAnswers(const QStringList &queries)
{
    m_keptQueries = queries;
    m_keptAnswers.clear();
}

// Returns all result sets of the text at once, which BeginQueryGroup needs to split a joined
// batch. It bypasses the group and kept answers.
kv::DbBatchResult TMSDatabase::RunQuery(const QString &sql)
{
    CheckQueriesAllowed();
    TCommandTimeoutScope timeout(*m_connection, kCommandTimeoutSec);
    return OpenQueryReconnecting(*m_connection, sql, true);
}

// Sends several queries in one round trip and stores the answers for the ExecQuery calls that
// follow. It is purely a shortcut: a query without a stored answer is sent by ExecQuery as usual.
// EndQueryGroup should follow, to drop what was not asked for.
void TMSDatabase::BeginQueryGroup(const QStringList &queries)
{
    m_groupAnswers.clear();
    QStringList texts;
    // Empty texts would give no result set and upset the count below. A duplicate is sent once,
    // and its answer serves the first ExecQuery with that text; the second one goes to the server.
    for (const QString &sql : queries)
        if (!sql.isEmpty() && !texts.contains(sql))
            texts << sql;
    if (texts.size() < 2 || !m_connection)
        return; // a single query goes alone, as without a group
    // These errors concern the connection or the whole run and not one query's text, so running
    // the queries singly would not find a culprit. They go straight to the caller.
    auto mustRaise = [](const kv::EDbError &e) {
        return e.IsConnectionLost() || e.IsCancelled() || e.IsTimeout();
    };
    std::optional<kv::EDbError> batchError;
    try {
        // The line break after the semicolon ends a -- comment in the last line of a query, which
        // would otherwise swallow the start of the next one.
        kv::DbBatchResult result = RunQuery(texts.join(QStringLiteral(";\r\n")));
        // Answers are matched to queries by position. A query that returns no result set or two of
        // them would shift those after it, so a wrong count gives up the whole group.
        if (result.resultSets.size() != size_t(texts.size()))
            return; // not one result per query: each goes alone
        for (qsizetype i = 0; i < texts.size(); ++i)
            m_groupAnswers.push_back({texts.at(i), std::move(result.resultSets[size_t(i)]), std::nullopt});
        return;
    } catch (const kv::EDbError &e) {
        if (mustRaise(e))
            throw;
        batchError = e;
    }
    // Find the query that fails: the ones before it keep their answers.
    for (const QString &sql : texts) {
        try {
            kv::DbBatchResult result = RunQuery(sql);
            // A query without a result set is stored without one, which ExecQuery reports as zero
            // rows.
            std::optional<kv::DbResultSet> set;
            if (!result.resultSets.empty())
                set = std::move(result.resultSets.front());
            m_groupAnswers.push_back({sql, std::move(set), std::nullopt});
        } catch (const kv::EDbError &e) {
            if (mustRaise(e))
                throw;
            // The error is stored and is thrown when ExecQuery is asked for this very query, as if
            // it had been sent then. With queries A, B and C where B fails, A has its rows, B has
            // its error, and C was not run and goes to the server when asked for.
            m_groupAnswers.push_back({sql, std::nullopt, e});
            return;
        }
    }
    // Each query passed alone: the batch's failure is not lost, the first
    // query asked for raises it.
    m_groupAnswers.clear();
    m_groupAnswers.push_back({texts.first(), std::nullopt, batchError});
}

// The flag is set before the running query is cancelled. In the other order, a new query could
// start between the two steps and escape both.
void TMSDatabase::CancelRunningQuery()
{
    m_queriesCancelled = true;
    if (m_connection)
        m_connection->Cancel();
}

// Raises the same kind of error as a query cancelled on the way, with the ODBC state HY008, so
// callers need no separate handling for a query that was refused before it was sent.
void TMSDatabase::CheckQueriesAllowed() const
{
    if (m_queriesCancelled.load()) {
        kv::DbDiagnostic cancelled;
        cancelled.sqlState = QStringLiteral("HY008");
        cancelled.text = QStringLiteral("Operation canceled");
        throw kv::EDbError({cancelled});
    }
}

// Without this, an unused answer would wait for a later query with the same text and hand it old
// rows.
void TMSDatabase::EndQueryGroup()
{
    m_groupAnswers.clear();
}

// Asks the server directly, without the group and kept answers and without the cancel check. With
// empty text it returns 0 and leaves both output lists as they were.
int TMSDatabase::QueryFirstRow(const QString &sql, QStringList &values, QList<bool> &nulls)
{
    if (sql.isEmpty())
        return 0;
    TCommandTimeoutScope timeout(*m_connection, kCommandTimeoutSec);
    return FetchFirstRow(*m_connection, sql, values, nulls, false);
}

QString TMSDatabase::NextDataSetName()
{
    return QStringLiteral("DataSet%1").arg(++g_dataSetCounter);
}

// The result is never null: a text without a result set gives an empty one with no columns.
// Callers that read a column by position therefore check ColumnCount first.
std::unique_ptr<kv::DbResultSet> TMSDatabase::CreateDataSet(const QString &sql)
{
    QString procedure;
    // The layer sends batches only: a procedure runs as an EXEC batch.
    const QString text = IsStoredProcedureCall(sql, procedure) ? QStringLiteral("EXEC ") + procedure : sql;
    NextDataSetName();
    kv::DbBatchResult result = OpenQueryReconnecting(*m_connection, text);
    if (result.resultSets.empty())
        return std::make_unique<kv::DbResultSet>();
    return std::make_unique<kv::DbResultSet>(std::move(result.resultSets.front()));
}

void TMSDatabase::ExecSQL(const QString &text)
{
    // Sent as it is: a -- comment ends at its line end, not at the
    // statement's end.
    OpenQueryReconnecting(*m_connection, text);
}

// Unlike ExecSQL, which sends its text as one batch, a script goes through ExecuteDDL and m_batch.
void TMSDatabase::ExecuteScript(const QString &text)
{
    ExecuteDDL(*m_batch, text, true);
}

// ---- collections ----

void TMSDatabase::BuildCollectionList()
{
    // The order here is the index order that GetCollection gives out. With user functions but
    // without schemas and sequences the list has 11 entries; with all three it has 29. Files and
    // FileGroups are not part of it.
    const int v = ServerVersion;
    std::vector<TMetaCollection *> &list = m_collectionsInUse;
    list.clear();
    const bool schemas = SupportsSchemas(v);
    list.insert(list.end(), {Tables, Views, Procedures});
    if (SupportsUserFunctions(v))
        list.push_back(UDFs);
    list.insert(list.end(), {Domains, TriggerList, IndexList});
    if (SupportsSequences(v))
        list.push_back(Sequences);
    list.push_back(Users);
    if (schemas)
        list.insert(list.end(),
                    {Assemblies, Schemas, DDLTriggers, Synonyms, PartitionFuncs, PartitionSchemes});
    list.push_back(FullTextCatalogs);
    if (schemas)
        list.insert(list.end(), {Aggregates, XMLSchemaColls, SymmetricKeys, AsymmetricKeys, Certificates});
    list.insert(list.end(), {Defaults, Rules});
    if (schemas)
        list.insert(list.end(), {MessageTypes, Contracts, Queues, Routes, Services, RemoteServiceBindings});
}

int TMSDatabase::GetCollectionCount() const
{
    // An empty list means "not built yet", since a built one holds at least Tables, Views and
    // Procedures. It is a cache, hence the const_cast in a const method. DoConnect and
    // AssignOwnState empty it when the version may have changed.
    if (m_collectionsInUse.empty())
        const_cast<TMSDatabase *>(this)->BuildCollectionList();
    return int(m_collectionsInUse.size());
}

// An index out of range gives null, so callers can test the result instead of the count.
TMetaCollection *TMSDatabase::GetCollection(int index) const
{
    if (m_collectionsInUse.empty())
        const_cast<TMSDatabase *>(this)->BuildCollectionList();
    if (index < 0 || index >= int(m_collectionsInUse.size()))
        return nullptr;
    return m_collectionsInUse[size_t(index)];
}

// Chooses by kind alone and ignores the server version, so a collection may be returned that the
// server has no objects for. Roles share the Users collection. A kind without a collection gives
// null.
TMetaCollection *TMSDatabase::GetCollectionOfKind(TMSObjectKind kind) const
{
    switch (kind) {
    case msokTable:
        return Tables;
    case msokView:
        return Views;
    case msokProcedure:
        return Procedures;
    case msokUDF:
        return UDFs;
    case msokDomain:
        return Domains;
    case msokDefault:
        return Defaults;
    case msokRule:
        return Rules;
    case msokUser:
    case msokRole:
        return Users;
    case msokSchema:
        return Schemas;
    case msokAssembly:
        return Assemblies;
    case msokTrigger:
        return TriggerList;
    case msokIndex:
        return IndexList;
    case msokFile:
        return Files;
    case msokFileGroup:
        return FileGroups;
    case msokXMLSchemaColl:
        return XMLSchemaColls;
    case msokPartitionFunc:
        return PartitionFuncs;
    case msokPartitionScheme:
        return PartitionSchemes;
    case msokSynonym:
        return Synonyms;
    case msokDDLTrigger:
        return DDLTriggers;
    case msokAggregate:
        return Aggregates;
    case msokFullTextCatalog:
        return FullTextCatalogs;
    case msokSymmetricKey:
        return SymmetricKeys;
    case msokAsymmetricKey:
        return AsymmetricKeys;
    case msokCertificate:
        return Certificates;
    case msokMessageType:
        return MessageTypes;
    case msokContract:
        return Contracts;
    case msokQueue:
        return Queues;
    case msokService:
        return Services;
    case msokRoute:
        return Routes;
    case msokRemoteServiceBinding:
        return RemoteServiceBindings;
    case msokSequence:
        return Sequences;
    default:
        return nullptr;
    }
}

// Returns a subcollection, such as the columns, of the table or view with this name, and null if
// the loaded lists hold neither. Tables are looked up first; the order does not matter on the
// server, where a table and a view in one schema cannot share a name.
TMetaCollection *TMSDatabase::FindTableOrViewCollection(const TCollectionItemClass &itemClass,
                                                        const QString &name, const QString &schema,
                                                        bool reload)
{
    TMetaCollection *collection = nullptr;
    if (TMSTable *table = Tables->FindObject(name, schema))
        collection = table->GetSubCollection(itemClass);
    else if (TMSView *view = Views->FindObject(name, schema))
        collection = view->GetSubCollection(itemClass);
    // A list that is already loaded is left alone unless the caller asks for a reload.
    if (collection && (reload || !collection->IsListLoaded()))
        collection->CheckRefresh();
    return collection;
}

// ---- related objects ----

void TMSDatabase::GetReferencingTables(const QString &tableName, const QString &schema,
                                       QList<TMetaItem *> &list, QStringList *unloadedKeys)
{
    // Both outputs are cleared first, so nothing from an earlier call remains even if the query
    // fails. The tables in list still belong to the Tables collection.
    list.clear();
    if (unloadedKeys)
        unloadedKeys->clear();
    QString sql;
    // Newer servers are asked through the sys views and schemas. Older ones have no schemas apart
    // from users, so the object's owner takes the schema's place, under the same column name sch,
    // and the row code below serves both.
    if (IsServer2005OrLater(ServerVersion))
        sql = QStringLiteral("SELECT DISTINCT tbl.name, sch.name AS sch FROM sys.foreign_keys fks INNER JOIN "
                             "sys.objects tbl ON "
                             "(fks.parent_object_id = tbl.object_id) INNER JOIN sys.schemas sch ON "
                             "(tbl.schema_id = sch.schema_id) "
                             "INNER JOIN sys.objects reftbl ON (fks.referenced_object_id = reftbl.object_id) "
                             "INNER JOIN sys.schemas "
                             "refsch ON (reftbl.schema_id = refsch.schema_id) WHERE (reftbl.name = %1) AND "
                             "(refsch.name = %2)");
    else
        sql = QStringLiteral(
            "SELECT DISTINCT tbl.name, usr.name AS sch FROM sysreferences ref INNER JOIN sysobjects fks ON "
            "(ref.constid = fks.id) INNER JOIN sysobjects tbl ON (fks.parent_obj = tbl.id) INNER JOIN "
            "sysusers usr "
            "ON (tbl.uid = usr.uid) INNER JOIN sysobjects reftbl ON (ref.rkeyid = reftbl.id) INNER JOIN "
            "sysusers "
            "refusr ON (reftbl.uid = refusr.uid) WHERE (reftbl.name = %1) AND (refusr.name = %2)");
    // Both values go in with a single arg call, which replaces the two markers in one pass. With
    // two chained calls, a table name containing "%2" would have the schema put into it.
    sql = sql.arg(QuoteStringLiteralW(tableName), QuoteStringLiteralW(schema));
    bool namesLoaded = false;
    // Schema and name of each referencing table the model does not hold.
    QList<QPair<QString, QString>> unloaded;
    // Compares without case, because the catalog's spelling may differ from the one stored
    // earlier. It keeps unloaded free of duplicates and later picks the key rows that belong to
    // those tables.
    const auto isUnloaded = [&unloaded](const QString &sch, const QString &name) {
        for (const auto &t : unloaded)
            if (t.first.compare(sch, Qt::CaseInsensitive) == 0 &&
                t.second.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    ExecQuery(sql, [&](const kv::DbRow &row) {
        // Names are read when the list is not loaded; a loaded list stays as
        // it is, since a reload drops every table the catalog no longer
        // lists, also one a caller holds.
        if (!namesLoaded) {
            Tables->RefreshIfStale();
            namesLoaded = true;
        }
        const QString name = row.AsTrimmedString(QStringLiteral("name"));
        const QString sch = row.AsTrimmedString(QStringLiteral("sch"));
        if (TMSTable *table = Tables->FindObject(name, sch))
            list.append(table);
        else if (!isUnloaded(sch, name))
            unloaded.append({sch, name});
    });
    // The second query is sent only when the caller wants the keys and at least one table was
    // missing from the model.
    if (!unloadedKeys || unloaded.isEmpty())
        return;
    // The keys of the tables left out, so that a caller can name them.
    const QString keys =
        IsServer2005OrLater(ServerVersion)
            ? QStringLiteral("SELECT fks.name, tbl.name AS tbl, sch.name AS sch FROM sys.foreign_keys fks "
                             "INNER JOIN sys.objects tbl ON (fks.parent_object_id = tbl.object_id) "
                             "INNER JOIN sys.schemas sch ON (tbl.schema_id = sch.schema_id) "
                             "INNER JOIN sys.objects reftbl ON (fks.referenced_object_id = reftbl.object_id) "
                             "INNER JOIN sys.schemas refsch ON (reftbl.schema_id = refsch.schema_id) "
                             "WHERE (reftbl.name = ") +
                  QuoteStringLiteralW(tableName) + QStringLiteral(") AND (refsch.name = ") +
                  QuoteStringLiteralW(schema) + QStringLiteral(") ORDER BY sch.name, tbl.name, fks.name")
            : QStringLiteral("SELECT fks.name, tbl.name AS tbl, usr.name AS sch FROM sysreferences ref "
                             "INNER JOIN sysobjects fks ON (ref.constid = fks.id) "
                             "INNER JOIN sysobjects tbl ON (fks.parent_obj = tbl.id) "
                             "INNER JOIN sysusers usr ON (tbl.uid = usr.uid) "
                             "INNER JOIN sysobjects reftbl ON (ref.rkeyid = reftbl.id) "
                             "INNER JOIN sysusers refusr ON (reftbl.uid = refusr.uid) "
                             "WHERE (reftbl.name = ") +
                  QuoteStringLiteralW(tableName) + QStringLiteral(") AND (refusr.name = ") +
                  QuoteStringLiteralW(schema) + QStringLiteral(") ORDER BY usr.name, tbl.name, fks.name");
    // Schema and table of each reported key, case folded so that the final contains test ignores
    // case as isUnloaded does.
    QList<QPair<QString, QString>> named;
    ExecQuery(keys, [&](const kv::DbRow &row) {
        const QString table = row.AsTrimmedString(QStringLiteral("tbl"));
        const QString sch = row.AsTrimmedString(QStringLiteral("sch"));
        // The query lists the keys of every referencing table, so those the caller already has in
        // list are skipped. A key FK_1 of an unloaded table sales.Orders is reported as
        // sales.Orders.FK_1, and the table without key rows as sales.Orders.
        if (!isUnloaded(sch, table))
            return;
        *unloadedKeys << sch + QLatin1Char('.') + table + QLatin1Char('.') +
                             row.AsTrimmedString(QStringLiteral("name"));
        named.append({sch.toCaseFolded(), table.toCaseFolded()});
    });
    // A table whose keys the catalog no longer lists is still named.
    for (const auto &t : unloaded)
        if (!named.contains(QPair<QString, QString>(t.first.toCaseFolded(), t.second.toCaseFolded())))
            *unloadedKeys << t.first + QLatin1Char('.') + t.second;
}

void TMSDatabase::GetDependentObjects(const QString &name, const QString &schema, QList<TMetaItem *> &list)
{
    // Finds the views, functions and tables that refer to the named object. The queries leave out
    // references of an object to itself and check constraints, which have type C. The items in
    // list still belong to their collections.
    list.clear();
    QString sql;
    if (IsServer2005OrLater(ServerVersion))
        sql = QStringLiteral(
            "SELECT DISTINCT obj.name, usr.name AS sch, obj.type FROM sys.sql_dependencies d INNER JOIN "
            "sys.objects "
            "obj ON (d.object_id = obj.object_id) INNER JOIN sys.objects dep ON (d.referenced_major_id = "
            "dep.object_id) INNER JOIN sys.schemas usr ON (obj.schema_id = usr.schema_id) INNER JOIN "
            "sys.schemas "
            "depusr ON (dep.schema_id = depusr.schema_id) WHERE d.object_id <> d.referenced_major_id AND "
            "d.class = "
            "1 AND dep.name = %1 AND depusr.name = %2 AND obj.type <> 'C'");
    else
        sql = QStringLiteral("SELECT DISTINCT obj.name, usr.name AS sch, obj.xtype AS type FROM sysdepends d "
                             "INNER JOIN sysobjects "
                             "obj ON (d.id = obj.id) INNER JOIN sysobjects dep ON (d.depid = dep.id) INNER "
                             "JOIN sysusers usr ON "
                             "(obj.uid = usr.uid) INNER JOIN sysusers depusr ON (dep.uid = depusr.uid) WHERE "
                             "d.id <> d.depid AND "
                             "d.deptype > 0 AND dep.name = %1 AND depusr.name = %2 AND obj.xtype <> 'C'");
    sql = sql.arg(QuoteStringLiteralW(name), QuoteStringLiteralW(schema));
    // Remembers which collections had their names refreshed, so each one is refreshed once at its
    // first row, however many rows follow. A collection without rows is not touched.
    QSet<TMetaCollection *> loaded;
    ExecQuery(sql, [&](const kv::DbRow &row) {
        const QString type = row.AsTrimmedString(QStringLiteral("type"));
        TMetaItemsCollection *collection = nullptr;
        // The type column is padded to two characters in the catalog, which is why it was read
        // trimmed. FN, IF and TF are scalar, inline and table-valued functions. Other types, such
        // as procedures and triggers, are skipped.
        if (type == QLatin1String("V"))
            collection = Views;
        else if (type == QLatin1String("FN") || type == QLatin1String("IF") || type == QLatin1String("TF"))
            collection = UDFs;
        else if (type == QLatin1String("U"))
            collection = Tables;
        if (!collection)
            return;
        if (!loaded.contains(collection)) {
            collection->RefreshNames();
            loaded.insert(collection);
        }
        if (TMetaItem *item = collection->Find(row.AsTrimmedString(QStringLiteral("name")),
                                               row.AsTrimmedString(QStringLiteral("sch"))))
            list.append(item);
    });
}

// ---- names ----

void TMSDatabase::SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                                     const QString &separator) const
{
    // Splits a text such as a.b.c, where the schema or the object may contain the separator
    // itself. Without a separator the whole text is the object name, and the schema stays empty.
    objectName.clear();
    schemaName.clear();
    qsizetype at = text.lastIndexOf(separator);
    if (at < 0 || separator.isEmpty()) {
        objectName = text;
        return;
    }
    auto splitAt = [&](qsizetype p) {
        schemaName = text.left(p).trimmed();
        objectName = text.mid(p + separator.size()).trimmed();
    };
    // Without a connection there is nothing to check against, so the last separator decides: a.b.c
    // becomes schema a.b and object c.
    if (!IsConnected()) {
        splitAt(at);
        return;
    }
    const bool bySchema = IsServer2005OrLater(ServerVersion);
    // Tries the longest schema first: for a.b.c that is a.b and then a, and the first one found in
    // the model wins. The test for p above 0 ends the loop, because lastIndexOf takes a start of
    // -1 as the end of the text and would begin again.
    for (qsizetype p = at; p >= 0; p = p > 0 ? text.lastIndexOf(separator, p - 1) : -1) {
        const QString candidate = text.left(p).trimmed();
        const bool known =
            bySchema ? Schemas->FindObject(candidate) != nullptr : Users->FindByName(candidate) != nullptr;
        if (known) {
            splitAt(p);
            return;
        }
    }
    // No part is a known schema, so the first separator decides: a.b.c becomes schema a and object
    // b.c.
    splitAt(text.indexOf(separator));
}

// Adds the server's schemas to what the base class gives, without the fixed ones and those that
// carry the names of fixed database roles. Names compare with case.
void TMSDatabase::FillUserSchemaNames(QStringList &list)
{
    TServObjDatabase::FillUserSchemaNames(list);
    const QString sql = Schemas->GetSelectSQL(QString(), QString());
    if (sql.isEmpty())
        return;
    static const QStringList builtIn = {QStringLiteral("dbo"),
                                        QStringLiteral("public"),
                                        QStringLiteral("db_owner"),
                                        QStringLiteral("db_accessadmin"),
                                        QStringLiteral("db_securityadmin"),
                                        QStringLiteral("db_ddladmin"),
                                        QStringLiteral("db_backupoperator"),
                                        QStringLiteral("db_datareader"),
                                        QStringLiteral("db_datawriter"),
                                        QStringLiteral("db_denydatareader"),
                                        QStringLiteral("db_denydatawriter"),
                                        QStringLiteral("sys"),
                                        QStringLiteral("guest"),
                                        QStringLiteral("INFORMATION_SCHEMA")};
    std::unique_ptr<kv::DbResultSet> dataSet = CreateDataSet(sql);
    // The name is the second column, so a narrower result, such as the empty one without columns,
    // cannot be read.
    if (dataSet->ColumnCount() < 2)
        return;
    for (qsizetype row = 0; row < dataSet->RowCount(); ++row) {
        const QString name = dataSet->AsString(row, 1);
        if (!builtIn.contains(name, Qt::CaseSensitive))
            list.append(name);
    }
}

// Appends every schema the query returns, including the built-in ones that FillUserSchemaNames
// leaves out. The list is not cleared first.
void TMSDatabase::GetSchemaNames(QStringList &list)
{
    const QString sql = Schemas->GetSelectSQL(QString(), QString());
    if (sql.isEmpty())
        return;
    std::unique_ptr<kv::DbResultSet> dataSet = CreateDataSet(sql);
    if (dataSet->ColumnCount() < 2)
        return;
    for (qsizetype row = 0; row < dataSet->RowCount(); ++row)
        list.append(dataSet->AsString(row, 1));
}

// Tells whether names in a collection are qualified by a schema. Null counts as yes. A collection
// owned by something other than a database, such as one below a table, counts as no. Users, Files
// and FileGroups are recognized by pointer, so the answer is right for them only once
// CreateSubCollections has set those members.
bool TMSDatabase::UsesSchemaNamespace(const TMetaCollection *collection) const
{
    if (!collection)
        return true;
    if (!dynamic_cast<const TMetaDatabase *>(collection->GetOwnerObject()))
        return false;
    if (dynamic_cast<const TMSNonSchemaCollection *>(collection))
        return false;
    return collection != Users && collection != Files && collection != FileGroups;
}

bool TMSDatabase::IsSystemDatabase() const
{
    static const QStringList names = {QStringLiteral("master"), QStringLiteral("model"),
                                      QStringLiteral("msdb"), QStringLiteral("tempdb")};
    return names.contains(GetName(), Qt::CaseInsensitive);
}

bool TMSDatabase::IsCaseSensitive() const
{
    // Looks for the mark of case-insensitive collations: SQL_Latin1_General_CP1_CI_AS contains _CI
    // and gives false, while Latin1_General_CS_AS and binary collations give true. Servers without
    // collation support count as not case sensitive.
    return SupportsCollations(ServerVersion) && !Collation.contains(QLatin1String("_CI"));
}

QString TMSDatabase::GetSchemaLevelType() const
{
    // Before schemas were introduced, objects belonged directly to a user, so the level above an
    // object has a different name on those servers.
    return SupportsSchemas(ServerVersion) ? QStringLiteral("schema") : QStringLiteral("user");
}

void TMSDatabase::GetCollations()
{
    Collations.clear();
    try {
        ExecQuery(QStringLiteral("SELECT * FROM ::fn_helpcollations()"), [&](const kv::DbRow &row) {
            Collations.append(row.AsTrimmedString(QStringLiteral("name")));
        });
    } catch (const kv::EDbError &) {
        // A server that cannot list them leaves the list empty.
    }
}

bool TMSDatabase::ScriptsColumnCollation() const
{
    return m_scriptsColumnCollation;
}

// ---- settings ----

TMSOleDBProvider TMSDatabase::GetOleDBProvider2() const
{
    // In automatic mode this gives msodpDefault even though a real provider is set in the
    // connection. Callers can thus tell "chosen by the program" from "chosen by the user";
    // ProviderText gives the name in use.
    return m_providerIsAutomatic ? msodpDefault : ProviderIndex(ProviderText());
}

// A provider that is not installed is not accepted; the setting falls back to automatic instead.
// In automatic mode the provider is then derived again from the last known server version.
void TMSDatabase::SetOleDBProvider2(TMSOleDBProvider value)
{
    if (value == GetOleDBProvider2())
        return;
    m_providerIsAutomatic = value == msodpDefault;
    if (!m_providerIsAutomatic) {
        if (IsProviderInstalled(value))
            SetProviderText(ProviderName(value));
        else
            m_providerIsAutomatic = true;
    }
    if (m_providerIsAutomatic)
        SetSavedServerVersion(m_savedServerVersion);
}

// For values that come as plain numbers: one outside the known range is taken as automatic, so the
// cast below yields a valid value.
void TMSDatabase::SetOleDBProvider2Value(int value)
{
    if (value < 0 || value >= kMSOleDBProviderCount)
        value = msodpDefault;
    SetOleDBProvider2(TMSOleDBProvider(value));
}

// In automatic mode this also sets the provider that suits the version, so the first attempt to
// connect already uses a likely one. A provider chosen by the user is not changed.
void TMSDatabase::SetSavedServerVersion(int version)
{
    m_savedServerVersion = version;
    if (m_providerIsAutomatic)
        SetProviderText(ProviderForServerVersion(version));
}

std::unique_ptr<TPersistent> TMSDatabase::CreateDDLToFilesConfig()
{
    // The configuration receives a function and not a converter, so it can make SQL Server
    // converters itself when it needs them.
    return std::make_unique<TDDLToFilesConfig>(
        [] { return std::unique_ptr<TDTFObjTypeConverter>(std::make_unique<TMSDTFObjTypeConverter>()); });
}

// ---- hosts ----

void TMSDatabase::AssignConnectionWithName(const TMetaDatabase *source)
{
    auto *database = dynamic_cast<const TMSDatabase *>(source);
    if (!database) {
        TServObjDatabase::AssignConnectionWithName(source);
        return;
    }
    // Must be worked out before the assignment below, since afterwards both sides would look the
    // same. Equal settings keep the open connection and the loaded model.
    const bool reconnect =
        IsConnected() &&
        !SameConnectionSettings(
            BuildConnectionString(m_winAuth, GetHost(), GetName(), GetLogin(), GetPassword()),
            GetOleDBProvider2(),
            BuildConnectionString(database->m_winAuth, database->GetHost(), database->GetName(),
                                  database->GetLogin(), database->GetPassword()),
            database->GetOleDBProvider2());
    if (reconnect)
        Disconnect();
    // Connects again at the end of the scope, after all settings below have been taken over, and
    // also if one of the assignments throws. Exceptions must not leave a destructor, so a failed
    // connect leaves the database disconnected without an error.
    struct TReconnect {
        TMSDatabase *database;
        bool active;
        ~TReconnect()
        {
            if (active) {
                try {
                    database->Connect();
                } catch (...) {
                    // The assignment's own error, if any, is the one to report.
                }
            }
        }
    } again{this, reconnect};
    TServObjDatabase::AssignConnectionWithName(source);
    SetPort(database->GetPort());
    m_winAuth = database->m_winAuth;
    ShowSysObjects = database->ShowSysObjects;
    UseClientCursorInQueries = database->UseClientCursorInQueries;
    ClientCursorLocation = database->ClientCursorLocation;
    SetOleDBProvider2(database->GetOleDBProvider2());
}

// ---- state ----

void TMSDatabase::Assign(const TPersistent *source)
{
    // The base part comes first, also for a source that is not a TMSDatabase; the rest needs one.
    // Assigning a database to itself stops after that.
    TServObjDatabase::Assign(source);
    auto *database = dynamic_cast<const TMSDatabase *>(source);
    if (!database || database == this)
        return;
    const std::vector<TMetaCollection *> mine = ModelCollections();
    const std::vector<TMetaCollection *> theirs = database->ModelCollections();
    // Position i holds the same kind of collection on both sides, because both lists come from
    // CreateSubCollections. Going by the shorter list covers a side whose collections were not
    // created yet.
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i)
        mine[i]->Assign(theirs[i]);
    AssignOwnState(*database);
}

// Copies the database's own properties with its files and file groups, but none of its tables,
// views or other objects. That is the difference from Assign.
void TMSDatabase::AssignDatabaseProperties(const TMSDatabase &source)
{
    TServObjDatabase::Assign(&source);
    if (&source == this)
        return;
    if (FileGroups && source.FileGroups)
        FileGroups->Assign(source.FileGroups);
    if (Files && source.Files)
        Files->Assign(source.Files);
    AssignOwnState(source);
}

void TMSDatabase::AssignOwnState(const TMSDatabase &source)
{
    const TMSDatabase *database = &source;
    m_winAuth = database->m_winAuth;
    ShowSysObjects = database->ShowSysObjects;
    SetAutoCommit(database->GetAutoCommit());
    ServerVersion = database->ServerVersion;
    VersionInfo = database->VersionInfo;
    Status = database->Status;
    Status2 = database->Status2;
    PropertyBits = database->PropertyBits;
    DatabaseId = database->DatabaseId;
    PrimaryFileName = database->PrimaryFileName;
    CreateDate = database->CreateDate;
    Category = database->Category;
    CompatibilityLevel = database->CompatibilityLevel;
    DatabaseUser = database->DatabaseUser;
    LoginName = database->LoginName;
    ChangedParts = database->ChangedParts;
    m_options->Assign(database->m_options.get());
    Collation = database->Collation;
    UseClientCursorInQueries = database->UseClientCursorInQueries;
    // A database that belongs to a collection keeps its own value; a free-standing copy takes over
    // the source's.
    if (!GetCollection())
        m_scriptsColumnCollation = database->ScriptsColumnCollation();
    // Both are set directly and not through their setters, which would choose a provider. The
    // provider arrives with the connection settings copied below.
    m_providerIsAutomatic = database->m_providerIsAutomatic;
    m_savedServerVersion = database->m_savedServerVersion;

    // Settings are exchanged on a closed connection. If it was open, it is opened again at the end
    // of the method, with the new settings and the isolation level; a failure there leaves it
    // closed, as a destructor must not throw.
    const bool wasOpen = m_connection->IsOpen();
    if (wasOpen)
        CloseConnection();
    struct TReopen {
        TMSDatabase *database;
        bool active;
        ~TReopen()
        {
            if (active) {
                try {
                    database->OpenConnection();
                } catch (...) {
                }
            }
        }
    } reopen{this, wasOpen};
    m_connection->SetSettings(database->m_connection->Settings());
    SetLoginPrompt(database->GetLoginPrompt());
    // ServerVersion has been taken over from the source, so the list of collections in use has to
    // be built anew.
    m_collectionsInUse.clear();
}

bool TMSDatabase::IsModified() const
{
    if (TServObjDatabase::IsModified())
        return true;
    // Collections of newer object kinds join the check from the version on that has them. The
    // first modified collection ends the search.
    std::vector<TMetaCollection *> checked = {Tables, Views, Procedures, Users, Domains,
                                              UDFs,   Rules, Defaults,   Files, FileGroups};
    if (IsServer2005OrLater(ServerVersion))
        checked.insert(checked.end(),
                       {Schemas, Assemblies, XMLSchemaColls, PartitionFuncs, PartitionSchemes, Synonyms,
                        DDLTriggers, Aggregates, FullTextCatalogs, Queues, Services, MessageTypes, Contracts,
                        Routes, RemoteServiceBindings, SymmetricKeys, AsymmetricKeys, Certificates});
    if (IsServer2012OrLater(ServerVersion))
        checked.push_back(Sequences);
    for (TMetaCollection *collection : checked) {
        if (collection->IsModified())
            return true;
    }
    return false;
}

// Reads again from the server, and the version decides which collections are asked, since older
// servers lack the newer object kinds. The properties of the database itself come last.
void TMSDatabase::Refresh()
{
    TServObjDatabase::Refresh();
    std::vector<TMetaCollection *> list = {Defaults, Domains,     IndexList, Rules, Procedures,
                                           Tables,   TriggerList, UDFs,      Users, Views};
    if (IsServer2005OrLater(ServerVersion))
        list.insert(list.end(), {Schemas, Assemblies, PartitionFuncs, PartitionSchemes, Synonyms, DDLTriggers,
                                 Aggregates, XMLSchemaColls, SymmetricKeys, AsymmetricKeys, Certificates,
                                 MessageTypes, Contracts, Queues, Services, Routes, RemoteServiceBindings});
    if (IsServer2012OrLater(ServerVersion))
        list.push_back(Sequences);
    list.insert(list.end(), {Files, FileGroups, FullTextCatalogs});
    for (TMetaCollection *collection : list)
        collection->Refresh();
    ReadDatabaseProperties();
}

void TMSDatabase::CancelChanges()
{
    // A new database has nothing on the server to go back to, so the entered files and collation
    // are simply dropped.
    if (IsNew()) {
        Files->ClearItems();
        Collation.clear();
        return;
    }
    const std::vector<TMetaCollection *> list = {Tables,         Views,
                                                 Procedures,     Users,
                                                 Domains,        UDFs,
                                                 Rules,          Defaults,
                                                 Schemas,        Assemblies,
                                                 PartitionFuncs, PartitionSchemes,
                                                 Synonyms,       DDLTriggers,
                                                 Aggregates,     Files,
                                                 FileGroups,     XMLSchemaColls,
                                                 Certificates,   SymmetricKeys,
                                                 AsymmetricKeys, FullTextCatalogs,
                                                 MessageTypes,   Queues,
                                                 Routes,         Services,
                                                 Contracts,      RemoteServiceBindings,
                                                 Sequences};
    for (TMetaCollection *collection : list) {
        if (!collection->IsModified())
            continue;
        // The modified items are gathered first, so that cancelling them, which reads them again,
        // does not happen while the collection is being walked.
        std::vector<TMetaObject *> modified;
        for (int i = 0; i < collection->Count(); ++i) {
            if (collection->GetItem(i)->IsModified())
                modified.push_back(collection->GetItem(i));
        }
        // The collection can be modified though none of its items is; then reading the names again
        // is enough. Up to three modified items are cancelled one by one. From four on, or when
        // something was dropped and has no item left to cancel, the whole collection is read
        // again.
        if (modified.empty())
            collection->RefreshNames();
        else if (modified.size() > 3 || collection->Dropped())
            collection->Refresh();
        else
            // Each one takes back its rename and namespace move, re-reads
            // itself under its old name and forgets what it recorded.
            for (TMetaObject *item : modified)
                item->CancelChanges();
    }
    // The options and properties go back to the server's state before ChangedParts is zeroed, so
    // nothing these steps might mark remains. The cancel itself is recorded last.
    m_options->CancelOptions();
    ReadDatabaseProperties();
    ChangedParts = 0;
    AddModification(mkCancelled);
}

// With keep set, the objects in the collections hold on to their recorded changes as well;
// otherwise theirs are dropped along with the database's own.
void TMSDatabase::ResetModifications(bool keep)
{
    TServObjDatabase::ResetModifications(keep);
    if (!keep)
        ResetObjectModifications();
}

// Returns true if no object still counts as modified afterwards. ResetModifications does the same
// work for keep false but drops that result.
bool TMSDatabase::ResetAllModifications()
{
    TServObjDatabase::ResetModifications(false);
    return ResetObjectModifications();
}

// Makes the objects forget their recorded changes without reading anything from the server, unlike
// CancelChanges. Each item is asked again after its reset, because it may still report itself as
// modified, and a single such item makes the result false.
bool TMSDatabase::ResetObjectModifications()
{
    bool unmodified = true;
    const std::vector<TMetaCollection *> list = {Tables,         Views,          Procedures,
                                                 Domains,        UDFs,           Users,
                                                 Defaults,       Rules,          Schemas,
                                                 Assemblies,     PartitionFuncs, PartitionSchemes,
                                                 Synonyms,       DDLTriggers,    Aggregates,
                                                 XMLSchemaColls, Files,          FileGroups,
                                                 Certificates,   SymmetricKeys,  AsymmetricKeys,
                                                 MessageTypes,   Contracts,      Services,
                                                 Queues,         Routes,         RemoteServiceBindings,
                                                 Sequences};
    for (TMetaCollection *collection : list) {
        for (int i = 0; i < collection->Count(); ++i) {
            TMetaObject *item = collection->GetItem(i);
            if (!item->IsModified())
                continue;
            item->ResetModifications(false);
            if (item->IsModified())
                unmodified = false;
        }
    }
    return unmodified;
}

qint32 TMSDatabase::GetRefreshInterval() const
{
    // A smaller RefreshInterval, such as 0, has no effect; the base value is then returned.
    return qMax(RefreshInterval, kBaseRefreshInterval);
}
