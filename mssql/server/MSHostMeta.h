#pragma once

// Server-level objects under a SQL Server connection host: logins, server
// roles, credentials, linked servers, Agent jobs and their kin, endpoints,
// resource governor objects, backup devices, snapshots and DTS packages. For
// now the classes carry their identity and the collections the host keeps;
// their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"
#include "platform/Collection.h"

#include <QStringList>
#include <QtGlobal>
#include <memory>

class TMSHost;

// ---- Objects ---------------------------------------------------------------

// A SQL Server Agent job.
class TMSJob : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Job)

public:
    explicit TMSJob(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A login.
class TMSLogin : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Login)

public:
    explicit TMSLogin(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An Agent proxy.
class TMSProxy : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Proxy)

public:
    explicit TMSProxy(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An Agent alert.
class TMSAlert : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Alert)

public:
    explicit TMSAlert(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An endpoint.
class TMSEndpoint : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Endpoint)

public:
    explicit TMSEndpoint(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A credential.
class TMSCredential : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Credential)

public:
    explicit TMSCredential(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A shared Agent schedule.
class TMSSharedSchedule : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(SharedSchedule)

public:
    explicit TMSSharedSchedule(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A server role.
class TMSServerRole : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(ServerRole)

public:
    explicit TMSServerRole(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An Agent category.
class TMSCategory : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Category)

public:
    explicit TMSCategory(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An Agent operator.
class TMSOperator : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Operator)

public:
    explicit TMSOperator(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A backup device.
class TMSBackupDevice : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(BackupDevice)

public:
    explicit TMSBackupDevice(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A server DDL trigger.
class TMSServerTrigger : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(ServerTrigger)

public:
    explicit TMSServerTrigger(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// An Agent target server.
class TMSTargetServer : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(TargetServer)

public:
    explicit TMSTargetServer(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A database snapshot.
class TMSDatabaseSnapshot : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(DatabaseSnapshot)

public:
    explicit TMSDatabaseSnapshot(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A resource governor workload group.
class TMSWorkloadGroup : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(WorkloadGroup)

public:
    explicit TMSWorkloadGroup(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A resource pool.
class TMSResourcePool : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(ResourcePool)

public:
    explicit TMSResourcePool(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A DTS package.
class TMSDTSPackage : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(DTSPackage)

public:
    explicit TMSDTSPackage(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// A linked server.
class TMSLinkedServer : public TCollectionItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(LinkedServer)

public:
    explicit TMSLinkedServer(TCollection *collection = nullptr) : TCollectionItem(collection) {}
};

// The history of the Agent jobs, kept by the job collection.
class TMSJobHistory
{
public:
    virtual ~TMSJobHistory() = default;
};

// ---- Collections -----------------------------------------------------------

// Base of the server-level collections: a collection of one item class that
// keeps the host it belongs to and the time stamps of its last load (tick
// counts, 0 = not loaded).
class TMSBaseHostCol : public TCollection
{
public:
    TMSBaseHostCol(const TCollectionItemClass &itemClass, TMSHost *host)
        : TCollection(itemClass), m_host(host)
    {
    }

    TMSHost *Host() const { return m_host; }

    quint32 LoadedAt() const { return m_loadedAt; }
    quint32 NamesLoadedAt() const { return m_namesLoadedAt; }
    // Stamps both load times with the current tick when loaded, else clears
    // them, which marks the collection as not loaded.
    void SetLoadTick(bool loaded);

private:
    TMSHost *m_host;
    quint32 m_loadedAt = 0;
    quint32 m_namesLoadedAt = 0;
};

class TMSLogins : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSCategories : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSOperators : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSAlerts : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSBackupDevices : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSSharedSchedules : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSServerTriggers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSCredentials : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSProxies : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSServerRoles : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSTargetServers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSDatabaseSnapshots : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSEndpoints : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSWorkloadGroups : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSDTSPackages : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

class TMSLinkedServers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

// The Agent jobs; the collection owns the job history.
class TMSJobs : public TMSBaseHostCol
{
public:
    TMSJobs(const TCollectionItemClass &itemClass, TMSHost *host);
    TMSJobHistory *JobHistory() const { return m_history.get(); }

private:
    std::unique_ptr<TMSJobHistory> m_history;
};

// The resource pools, with a list of texts that the collection owns.
class TMSResourcePools : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
    QStringList &Strings() { return m_strings; }

private:
    QStringList m_strings;
};

// The resource governor settings of a server; keeps its host.
class TMSResourceGovernorProps
{
public:
    explicit TMSResourceGovernorProps(TMSHost *host) : m_host(host) {}
    virtual ~TMSResourceGovernorProps() = default;
    TMSHost *Host() const { return m_host; }

private:
    TMSHost *m_host;
};

// ---- Fixed server roles ----------------------------------------------------

// The fixed server roles, by index: sysadmin, securityadmin, serveradmin,
// setupadmin, processadmin, diskadmin, dbcreator, bulkadmin.
constexpr int kMSFixedServerRoleCount = 8;
QString FixedServerRoleName(int index);
// Index of the last fixed server role a server has: 7 from 2000 on, else 6
// (bulkadmin came with 2000).
int LastFixedServerRoleIndex(int serverVersion);
