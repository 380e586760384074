#pragma once

// The connection to one SQL Server instance as a whole: it owns its own
// connection, learns the server's version and identity when it connects,
// runs server-level queries and scripts, and owns the collections of the
// server-level objects.
//
// Host name, user, password, database name and Windows authentication live
// only in the connection's settings record and are read from it every
// time; a setter that changes one of them closes the connection (through
// "USE master"), writes the field and reopens the connection when it was
// open.

#include "metadata/ADOBatchSql.h"
#include "metadata/ServObjMeta.h"
#include "mssql/MSBuiltinPermissions.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/server/MSHostMeta.h"
#include "platform/DataAccess.h"

#include <QStringList>
#include <memory>
#include <vector>

class TMSDatabase;

class TMSHost : public TServObjHost
{
public:
    TMSHost();
    ~TMSHost() override;

    // ---- THost slots
    QString GetUserName() const override;
    // The Data Source: host, "host\instance" or "host,port".
    QString GetHostName() const override;
    QString GetPassword() const override;
    void SetUserName(const QString &value) override;
    void SetHostName(const QString &value) override;
    void SetPassword(const QString &value) override;
    // The host keeps no database list of its own.
    std::unique_ptr<TMetaCollection> CreateDatabases() override { return nullptr; }
    bool GetConnected() const override;
    void SetConnected(bool value) override;
    void SetDatabaseName(const QString &name) override;
    // The port is part of the host name ("host,port").
    void SetPort(const QString &value) override {}
    QString GetDatabaseName() const override;
    void Assign(const THost *source) override;
    // Logs in (asking the user when the login prompt is on), opens the
    // connection with the provider fallback, detects the server's version
    // and identity and, from 2005 on, loads the built-in permissions.
    // False when the user cancelled or no provider opened the connection.
    bool Connect() override;
    void Disconnect() override;
    // The server's databases, snapshots included; connects for the time of
    // the call when closed.
    void GetDatabases(QStringList &list) override;
    // Asks for user and password (EAbort when cancelled) and tries them: an
    // open connection is reopened, a closed one opened and closed again.
    void AskLogin() override;

    // ---- Queries and scripts
    // Runs a query and calls the callback per row; answers the row count.
    // A lost connection is reopened once.
    int ExecQuery(const QString &sql, const TMSRowCallback &callback, bool useClientCursor = false);
    int QueryFirstRow(const QString &sql, QStringList &values, QList<bool> &nulls, bool useClientCursor = false);
    void ExecuteScript(const QString &script, bool inConfirmedTransaction);
    // ExecuteScript between the commit events of the repository that holds
    // Database; OnBeforeCommit may refuse.
    // Runs the script between the repository's commit hooks. LastScript
    // holds shownScript (the script with its secrets masked) when one is
    // given, already while the hooks run, else the script itself.
    void ExecuteScriptWithEvents(const QString &script, bool inConfirmedTransaction,
                                 const QString &shownScript = QString());
    // The databases of the server, sorted by name: only those that are
    // online, and with or without database snapshots (2005 on).
    void ListDatabases(QStringList &list, bool onlineOnly, bool withSnapshots);

    bool GetWindowsAuth() const;
    void SetWindowsAuth(bool value);
    void SetServerVersion(int value) { ServerVersion = value; }
    // Fills VersionInfo, ServerVersion and WindowsVersion from the server.
    void DetectServerVersion();
    void ReadHostConnectionInfo(QString &loginName, QString &databaseUser, QString &machineName,
                                QString &instanceName);

    // ---- Server-level collections
    // The collections this server's version has, in display order.
    void BuildHostCollections();
    int GetCollectionCount();
    TMSBaseHostCol *GetCollection(int index);
    TMSDTSPackages *GetDTSPackages();
    TMSLinkedServers *GetLinkedServers();
    // 7 when the server has the bulkadmin role (2000 on), else 6.
    int LastFixedServerRoleIndex() const { return ::LastFixedServerRoleIndex(ServerVersion); }

    TMSLogins *Logins() const { return m_logins.get(); }
    TMSJobs *Jobs() const { return m_jobs.get(); }
    TMSCategories *Categories() const { return m_categories.get(); }
    TMSOperators *Operators() const { return m_operators.get(); }
    TMSAlerts *Alerts() const { return m_alerts.get(); }
    TMSBackupDevices *BackupDevices() const { return m_backupDevices.get(); }
    TMSSharedSchedules *SharedSchedules() const { return m_sharedSchedules.get(); }
    TMSServerTriggers *ServerTriggers() const { return m_serverTriggers.get(); }
    TMSCredentials *Credentials() const { return m_credentials.get(); }
    TMSProxies *Proxies() const { return m_proxies.get(); }
    TMSServerRoles *ServerRoles() const { return m_serverRoles.get(); }
    TMSTargetServers *TargetServers() const { return m_targetServers.get(); }
    TMSDatabaseSnapshots *DatabaseSnapshots() const { return m_databaseSnapshots.get(); }
    TMSEndpoints *Endpoints() const { return m_endpoints.get(); }
    TMSResourcePools *ResourcePools() const { return m_resourcePools.get(); }
    TMSWorkloadGroups *WorkloadGroups() const { return m_workloadGroups.get(); }
    TMSResourceGovernorProps *ResourceGovernorProps() const { return m_resourceGovernorProps.get(); }

    // ---- Owned parts
    kv::DbConnection &Connection() const { return *m_connection; }
    TZADOBatchSql &Batch() const { return *m_batch; }
    TMSBuiltinPermissions &BuiltinPermissions() const { return *m_builtinPermissions; }

    // The database that assigned its settings to this host, or null; its
    // repository supplies the commit events.
    TMSDatabase *Database() const { return m_database; }
    // A template so that the conversion to TMetaDatabase is made where the
    // database class is complete.
    template <class D = TMSDatabase> void SetDatabase(D *database)
    {
        m_database = database;
        SetRepositoryDatabase(database);
    }
    // The database whose repository supplies the commit events (SetDatabase
    // sets it too).
    void SetRepositoryDatabase(TMetaDatabase *database) { m_metaDatabase = database; }

    int ServerVersion = 0;     // the server's major version; 0 until detected
    quint32 WindowsVersion = 0; // of the server's machine, times 10 (52 for 5.2); 0 when unknown
    QStringList VersionInfo;   // name=value pairs of the version probe
    QString LastScript;        // the last script of ExecuteScriptWithEvents, trimmed
    QString DatabaseUser;      // USER of the connection
    QString LoginName;         // SYSTEM_USER of the connection
    QString MachineName;
    QString ServerName;   // MachineName, plus "\" and InstanceName for a named instance
    QString InstanceName; // '' for a default instance

private:
    // Writes one settings field when it differs, closing the connection
    // first and reopening it afterwards when it was open.
    void WriteKey(const QString &key, const QString &value);
    void PrepareLogin();

    std::unique_ptr<kv::DbConnection> m_connection;
    std::unique_ptr<TZADOBatchSql> m_batch;
    std::unique_ptr<TMSBuiltinPermissions> m_builtinPermissions;
    TMSDatabase *m_database = nullptr;
    TMetaDatabase *m_metaDatabase = nullptr;
    std::vector<TMSBaseHostCol *> m_collectionsInUse;

    std::unique_ptr<TMSLogins> m_logins;
    std::unique_ptr<TMSJobs> m_jobs;
    std::unique_ptr<TMSCategories> m_categories;
    std::unique_ptr<TMSOperators> m_operators;
    std::unique_ptr<TMSAlerts> m_alerts;
    std::unique_ptr<TMSBackupDevices> m_backupDevices;
    std::unique_ptr<TMSSharedSchedules> m_sharedSchedules;
    std::unique_ptr<TMSServerTriggers> m_serverTriggers;
    std::unique_ptr<TMSCredentials> m_credentials;
    std::unique_ptr<TMSProxies> m_proxies;
    std::unique_ptr<TMSServerRoles> m_serverRoles;
    std::unique_ptr<TMSTargetServers> m_targetServers;
    std::unique_ptr<TMSDatabaseSnapshots> m_databaseSnapshots;
    std::unique_ptr<TMSEndpoints> m_endpoints;
    std::unique_ptr<TMSResourcePools> m_resourcePools;
    std::unique_ptr<TMSWorkloadGroups> m_workloadGroups;
    std::unique_ptr<TMSResourceGovernorProps> m_resourceGovernorProps;
    std::unique_ptr<TMSDTSPackages> m_dtsPackages;
    std::unique_ptr<TMSLinkedServers> m_linkedServers;
};
