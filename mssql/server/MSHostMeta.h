#pragma once

// Server-level objects under a SQL Server connection host: logins, server
// roles, credentials, linked servers, Agent jobs and their kin, endpoints,
// resource governor objects, backup devices, snapshots and DTS packages. For
// now the classes carry their identity and the collections the host keeps;
// their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"

#include <QStringList>
#include <QtGlobal>
#include <memory>

class TMSHost;

// ---- Objects ---------------------------------------------------------------

// A SQL Server Agent job.
class TMSJob : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Job)

public:
    virtual ~TMSJob() = default;
};

// A login.
class TMSLogin : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Login)

public:
    virtual ~TMSLogin() = default;
};

// An Agent proxy.
class TMSProxy : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Proxy)

public:
    virtual ~TMSProxy() = default;
};

// An Agent alert.
class TMSAlert : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Alert)

public:
    virtual ~TMSAlert() = default;
};

// An endpoint.
class TMSEndpoint : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Endpoint)

public:
    virtual ~TMSEndpoint() = default;
};

// A credential.
class TMSCredential : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Credential)

public:
    virtual ~TMSCredential() = default;
};

// A shared Agent schedule.
class TMSSharedSchedule : public IMSClassIdentity
{
    KV_MS_CLASS_ID(SharedSchedule)

public:
    virtual ~TMSSharedSchedule() = default;
};

// A server role.
class TMSServerRole : public IMSClassIdentity
{
    KV_MS_CLASS_ID(ServerRole)

public:
    virtual ~TMSServerRole() = default;
};

// An Agent category.
class TMSCategory : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Category)

public:
    virtual ~TMSCategory() = default;
};

// An Agent operator.
class TMSOperator : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Operator)

public:
    virtual ~TMSOperator() = default;
};

// A backup device.
class TMSBackupDevice : public IMSClassIdentity
{
    KV_MS_CLASS_ID(BackupDevice)

public:
    virtual ~TMSBackupDevice() = default;
};

// A server DDL trigger.
class TMSServerTrigger : public IMSClassIdentity
{
    KV_MS_CLASS_ID(ServerTrigger)

public:
    virtual ~TMSServerTrigger() = default;
};

// An Agent target server.
class TMSTargetServer : public IMSClassIdentity
{
    KV_MS_CLASS_ID(TargetServer)

public:
    virtual ~TMSTargetServer() = default;
};

// A database snapshot.
class TMSDatabaseSnapshot : public IMSClassIdentity
{
    KV_MS_CLASS_ID(DatabaseSnapshot)

public:
    virtual ~TMSDatabaseSnapshot() = default;
};

// A resource governor workload group.
class TMSWorkloadGroup : public IMSClassIdentity
{
    KV_MS_CLASS_ID(WorkloadGroup)

public:
    virtual ~TMSWorkloadGroup() = default;
};

// A resource pool.
class TMSResourcePool : public IMSClassIdentity
{
    KV_MS_CLASS_ID(ResourcePool)

public:
    virtual ~TMSResourcePool() = default;
};

// A DTS package.
class TMSDTSPackage : public IMSClassIdentity
{
    KV_MS_CLASS_ID(DTSPackage)

public:
    virtual ~TMSDTSPackage() = default;
};

// A linked server.
class TMSLinkedServer : public IMSClassIdentity
{
    KV_MS_CLASS_ID(LinkedServer)

public:
    virtual ~TMSLinkedServer() = default;
};

// The history of the Agent jobs, kept by the job collection.
class TMSJobHistory
{
public:
    virtual ~TMSJobHistory() = default;
};

// ---- Collections -----------------------------------------------------------

// Base of the server-level collections: the class of its items, the host it
// belongs to, and the time stamps of its last load (tick counts, 0 = not
// loaded).
class TMSBaseHostCol
{
public:
    TMSBaseHostCol(TMSClassId itemClass, TMSHost *host) : m_itemClass(itemClass), m_host(host) {}
    virtual ~TMSBaseHostCol() = default;
    TMSBaseHostCol(const TMSBaseHostCol &) = delete;
    TMSBaseHostCol &operator=(const TMSBaseHostCol &) = delete;

    TMSClassId ItemClass() const { return m_itemClass; }
    TMSHost *Host() const { return m_host; }

    quint32 LoadedAt() const { return m_loadedAt; }
    quint32 NamesLoadedAt() const { return m_namesLoadedAt; }
    // Stamps both load times with the current tick when loaded, else clears
    // them, which marks the collection as not loaded.
    void SetLoadTick(bool loaded);

private:
    TMSClassId m_itemClass;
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
    TMSJobs(TMSClassId itemClass, TMSHost *host);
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
