#include "mssql/MSSQLHost.h"

#include "metadata/MetaRepository.h"
#include "mssql/MSSQLVersions.h"

namespace
{

const QString kDataSource = QStringLiteral("Data Source");
const QString kInitialCatalog = QStringLiteral("Initial Catalog");
const QString kUserId = QStringLiteral("User ID");
const QString kPassword = QStringLiteral("Password");
const QString kIntegratedSecurity = QStringLiteral("Integrated Security");
const QString kProvider = QStringLiteral("Provider");

template <class C, class I> std::unique_ptr<C> makeCollection(TMSHost *host)
{
    return std::make_unique<C>(TCollectionItemClassOf<I>::Get(), host);
}

} // namespace

TMSHost::TMSHost()
{
    kv::DbConnectionSettings settings;
    settings.commandTimeoutSec = kMSCommandTimeoutSec;
    SetConnectionStringValue(settings, kProvider, DefaultOleDbProvider());
    m_connection = kv::CreateDbConnection(settings);
    m_batch = std::make_unique<TZADOBatchSql>();
    m_batch->SetConnection(m_connection.get());

    m_logins = makeCollection<TMSLogins, TMSLogin>(this);
    m_jobs = makeCollection<TMSJobs, TMSJob>(this);
    m_categories = makeCollection<TMSCategories, TMSCategory>(this);
    m_operators = makeCollection<TMSOperators, TMSOperator>(this);
    m_alerts = makeCollection<TMSAlerts, TMSAlert>(this);
    m_backupDevices = makeCollection<TMSBackupDevices, TMSBackupDevice>(this);
    m_builtinPermissions = std::make_unique<TMSBuiltinPermissions>(m_connection.get());
    m_sharedSchedules = makeCollection<TMSSharedSchedules, TMSSharedSchedule>(this);
    m_serverTriggers = makeCollection<TMSServerTriggers, TMSServerTrigger>(this);
    m_credentials = makeCollection<TMSCredentials, TMSCredential>(this);
    m_proxies = makeCollection<TMSProxies, TMSProxy>(this);
    m_serverRoles = makeCollection<TMSServerRoles, TMSServerRole>(this);
    m_targetServers = makeCollection<TMSTargetServers, TMSTargetServer>(this);
    m_databaseSnapshots = makeCollection<TMSDatabaseSnapshots, TMSDatabaseSnapshot>(this);
    m_endpoints = makeCollection<TMSEndpoints, TMSEndpoint>(this);
    m_resourcePools = makeCollection<TMSResourcePools, TMSResourcePool>(this);
    m_workloadGroups = makeCollection<TMSWorkloadGroups, TMSWorkloadGroup>(this);
    m_resourceGovernorProps = std::make_unique<TMSResourceGovernorProps>(this);
}

TMSHost::~TMSHost()
{
    m_collectionsInUse.clear();
    m_logins.reset();
    m_backupDevices.reset();
    m_operators.reset();
    m_alerts.reset();
    m_categories.reset();
    m_jobs.reset();
    m_sharedSchedules.reset();
    m_serverTriggers.reset();
    m_credentials.reset();
    m_targetServers.reset();
    m_proxies.reset();
    m_databaseSnapshots.reset();
    m_endpoints.reset();
    m_serverRoles.reset();
    m_resourcePools.reset();
    m_workloadGroups.reset();
    m_linkedServers.reset();
    m_dtsPackages.reset();
    m_resourceGovernorProps.reset();
    CloseConnectionToMaster(*m_connection);
    m_builtinPermissions.reset();
    m_batch.reset();
    m_connection.reset();
}

// ---- Settings fields -------------------------------------------------------

QString TMSHost::GetUserName() const
{
    return GetConnectionStringValue(*m_connection, kUserId);
}

QString TMSHost::GetHostName() const
{
    return GetConnectionStringValue(*m_connection, kDataSource);
}

QString TMSHost::GetPassword() const
{
    return GetConnectionStringValue(*m_connection, kPassword);
}

QString TMSHost::GetDatabaseName() const
{
    return GetConnectionStringValue(*m_connection, kInitialCatalog);
}

bool TMSHost::GetWindowsAuth() const
{
    return GetConnectionStringValue(*m_connection, kIntegratedSecurity) == QLatin1String("SSPI");
}

void TMSHost::WriteKey(const QString &key, const QString &value)
{
    // A value the record cannot take fails here, before anything is closed.
    kv::DbConnectionSettings next = m_connection->Settings();
    SetConnectionStringValue(next, key, value);
    if (GetConnectionStringValue(next, key) == GetConnectionStringValue(*m_connection, key))
        return;
    const bool wasOpen = m_connection->IsOpen();
    try {
        CloseConnectionToMaster(*m_connection);
        m_connection->SetSettings(next);
    } catch (...) {
        if (wasOpen) {
            try {
                m_connection->Open();
            } catch (const Exception &) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (wasOpen)
        m_connection->Open();
}

void TMSHost::SetUserName(const QString &value)
{
    TServObjHost::SetUserName(value);
    WriteKey(kUserId, value);
}

void TMSHost::SetHostName(const QString &value)
{
    TServObjHost::SetHostName(value);
    WriteKey(kDataSource, value);
}

void TMSHost::SetPassword(const QString &value)
{
    TServObjHost::SetPassword(value);
    WriteKey(kPassword, value);
}

void TMSHost::SetDatabaseName(const QString &name)
{
    WriteKey(kInitialCatalog, name);
}

void TMSHost::SetWindowsAuth(bool value)
{
    if (value == GetWindowsAuth())
        return;
    WriteKey(kIntegratedSecurity, value ? QStringLiteral("SSPI") : QString());
}

bool TMSHost::GetConnected() const
{
    return m_connection->IsOpen();
}

void TMSHost::SetConnected(bool value)
{
    if (value == GetConnected())
        return;
    if (value)
        Connect();
    else
        Disconnect();
}

void TMSHost::Assign(const THost *source)
{
    TServObjHost::Assign(source);
    const auto *host = dynamic_cast<const TMSHost *>(source);
    if (!host || host == this)
        return;
    SetWindowsAuth(host->GetWindowsAuth());
    ServerVersion = host->ServerVersion;
    WindowsVersion = host->WindowsVersion;
    VersionInfo = host->VersionInfo;
    DatabaseUser = host->DatabaseUser;
    LoginName = host->LoginName;
    MachineName = host->MachineName;
    ServerName = host->ServerName;
    InstanceName = host->InstanceName;
}

// ---- Connecting ------------------------------------------------------------

void TMSHost::PrepareLogin()
{
    // The login dialog asked for a SQL Server login.
    if (GetLoginPrompt())
        SetWindowsAuth(false);
    if (GetWindowsAuth()) {
        SetConnectionStringValue(*m_connection, kPassword, QString());
        SetConnectionStringValue(*m_connection, kUserId, QString());
    }
    SetConnectionStringValue(*m_connection, kProvider, DefaultOleDbProvider());
}

bool TMSHost::Connect()
{
    SyncWithHostList();
    if (!TServObjHost::Connect())
        return false;
    PrepareLogin();
    if (!OpenWithProviderFallback(*m_connection))
        return false;
    DetectServerVersion();
    m_collectionsInUse.clear();
    UseSqlOledbForOldServer(*m_connection, ServerVersion);
    ReadHostConnectionInfo(LoginName, DatabaseUser, MachineName, InstanceName);
    ServerName = MachineName;
    if (!InstanceName.isEmpty())
        ServerName += QLatin1Char('\\') + InstanceName;
    if (IsServer2005OrLater(ServerVersion))
        m_builtinPermissions->Load();
    return true;
}

void TMSHost::Disconnect()
{
    TServObjHost::Disconnect();
    CloseConnectionToMaster(*m_connection);
    if (m_collectionsInUse.empty())
        BuildHostCollections();
    for (TMSBaseHostCol *collection : m_collectionsInUse) {
        collection->Clear();
        collection->SetLoadTick(false);
    }
    m_builtinPermissions->Clear();
}

void TMSHost::AskLogin()
{
    TServObjHost::AskLogin();
    if (m_connection->IsOpen()) {
        CloseConnectionToMaster(*m_connection);
        m_connection->Open();
        return;
    }
    PrepareLogin();
    OpenWithProviderFallback(*m_connection);
    CloseConnectionToMaster(*m_connection);
}

void TMSHost::DetectServerVersion()
{
    ReadServerVersionInfo(*m_connection, VersionInfo);
    ServerVersion = MajorVersionOf(NameValue(VersionInfo, QStringLiteral("ProductVersion")));
    WindowsVersion = WindowsVersionOf(NameValue(VersionInfo, QStringLiteral("WindowsVersion")));
}

void TMSHost::ReadHostConnectionInfo(QString &loginName, QString &databaseUser, QString &machineName,
                                     QString &instanceName)
{
    QString defaultSchema;
    ReadConnectionInfo(*m_connection, ServerVersion, loginName, databaseUser, machineName, instanceName,
                       defaultSchema);
    if (!SupportsServerProperty(ServerVersion)) {
        // HOST_NAME() names the client's machine: the server is the host
        // we connected to, unless that is the local machine.
        const QString host = m_connection->Settings().host;
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0 &&
            host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) != 0)
            machineName = host;
    }
}

void TMSHost::GetDatabases(QStringList &list)
{
    list.clear();
    const bool wasConnected = GetConnected();
    if (!wasConnected)
        Connect();
    try {
        ListDatabases(list, false, true);
    } catch (...) {
        if (!wasConnected)
            Disconnect();
        throw;
    }
    if (!wasConnected)
        Disconnect();
}

// ---- Queries and scripts ---------------------------------------------------

int TMSHost::ExecQuery(const QString &sql, const TMSRowCallback &callback, bool useClientCursor)
{
    SyncWithHostList();
    m_connection->SetCommandTimeout(kMSCommandTimeoutSec);
    return ForEachRow(*m_connection, sql, callback);
}

int TMSHost::QueryFirstRow(const QString &sql, QStringList &values, QList<bool> &nulls, bool useClientCursor)
{
    SyncWithHostList();
    m_connection->SetCommandTimeout(kMSCommandTimeoutSec);
    return FetchFirstRow(*m_connection, sql, values, nulls, useClientCursor);
}

void TMSHost::ExecuteScript(const QString &script, bool inConfirmedTransaction)
{
    SyncWithHostList();
    ExecuteDDL(*m_batch, script, inConfirmedTransaction);
}

void TMSHost::ExecuteScriptWithEvents(const QString &script, bool inConfirmedTransaction,
                                      const QString &shownScript)
{
    const QString text = script.trimmed();
    LastScript = shownScript.isEmpty() ? text : shownScript.trimmed();
    if (text.isEmpty())
        return;
    TMetaRepository *repository =
        m_metaDatabase ? dynamic_cast<TMetaRepository *>(m_metaDatabase->GetRepository()) : nullptr;
    bool allow = true;
    if (repository && repository->OnBeforeCommit)
        repository->OnBeforeCommit(repository, allow);
    if (!allow)
        return;
    ExecuteScript(text, inConfirmedTransaction);
    if (repository && repository->OnAfterCommit)
        repository->OnAfterCommit(repository);
}

void TMSHost::ListDatabases(QStringList &list, bool onlineOnly, bool withSnapshots)
{
    list.clear();
    QString source;
    QString filter;
    if (IsServer2005OrLater(ServerVersion)) {
        source = QStringLiteral("sys.databases");
        if (!withSnapshots)
            filter = QStringLiteral("WHERE source_database_id IS NULL ");
    } else {
        source = QStringLiteral("master..sysdatabases");
    }
    const QString status = onlineOnly ? QStringLiteral(", DATABASEPROPERTYEX(name, 'Status') AS status") : QString();
    const QString sql = QStringLiteral("SELECT name%1 FROM %2 %3ORDER BY name").arg(status, source, filter);
    ExecQuery(sql, [&](const kv::DbRow &row) {
        if (onlineOnly && row.AsTrimmedString(QStringLiteral("status"))
                                  .compare(QLatin1String("ONLINE"), Qt::CaseInsensitive) != 0)
            return;
        list << row.AsTrimmedString(0);
    });
}

// ---- Server-level collections ----------------------------------------------

TMSDTSPackages *TMSHost::GetDTSPackages()
{
    if (!m_dtsPackages)
        m_dtsPackages = makeCollection<TMSDTSPackages, TMSDTSPackage>(this);
    return m_dtsPackages.get();
}

TMSLinkedServers *TMSHost::GetLinkedServers()
{
    if (!m_linkedServers)
        m_linkedServers = makeCollection<TMSLinkedServers, TMSLinkedServer>(this);
    return m_linkedServers.get();
}

void TMSHost::BuildHostCollections()
{
    const int v = ServerVersion;
    std::vector<TMSBaseHostCol *> &list = m_collectionsInUse;
    list.clear();
    list.push_back(m_logins.get());
    list.push_back(m_backupDevices.get());
    list.push_back(m_jobs.get());
    if (SupportsSharedSchedules(v))
        list.push_back(m_sharedSchedules.get());
    list.push_back(m_alerts.get());
    list.push_back(m_operators.get());
    if (SupportsAgentProxies(v))
        list.push_back(m_proxies.get());
    if (SupportsCredentials(v))
        list.push_back(m_credentials.get());
    list.push_back(GetLinkedServers());
    if (SupportsEndpoints(v)) {
        list.push_back(m_endpoints.get());
        list.push_back(m_serverTriggers.get());
    }
    list.push_back(m_serverRoles.get());
    list.push_back(GetDTSPackages());
    list.push_back(m_categories.get());
    if (SupportsSchemas(v))
        list.push_back(m_databaseSnapshots.get());
    list.push_back(m_targetServers.get());
    if (SupportsResourceGovernor(v)) {
        list.push_back(m_resourcePools.get());
        list.push_back(m_workloadGroups.get());
    }
}

int TMSHost::GetCollectionCount()
{
    if (m_collectionsInUse.empty())
        BuildHostCollections();
    return int(m_collectionsInUse.size());
}

TMSBaseHostCol *TMSHost::GetCollection(int index)
{
    if (m_collectionsInUse.empty())
        BuildHostCollections();
    if (index < 0 || index >= int(m_collectionsInUse.size()))
        return nullptr;
    return m_collectionsInUse[size_t(index)];
}
