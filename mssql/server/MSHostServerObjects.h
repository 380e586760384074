#pragma once

// Instance objects of the server-level model: database snapshots, stored
// DTS packages, linked servers, backup devices, server triggers
// and the resource governor. Main thread only; nothing is locked.

#include "mssql/server/MSHostMeta.h"

// ---- Database snapshots ----------------------------------------------------

// Today's date for the names of new snapshot files; tests install a fixed
// one. An empty source restores the system date.
using TMSTodaySource = std::function<QDate()>;
void SetSnapshotDateSource(TMSTodaySource source);
QDate SnapshotToday();

// A database snapshot (2005 and later). NewName holds its current name.
class TMSDatabaseSnapshot : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(DatabaseSnapshot)

public:
    explicit TMSDatabaseSnapshot(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QString SourceDatabase;
    QDateTime CreateDate;
    // Logical names of the source's data files, and the sparse file path of
    // each (same index).
    QStringList FileNames;
    QStringList FilePaths;
    // Set by callers that fill the lists themselves; while false, every
    // script derives them anew.
    bool FilesPrepared = false;
    // Used space in megabytes, two decimals; 0 when it could not be measured.
    double SourceSizeMB = 0;
    double SizeMB = 0;

    void Assign(const TPersistent *source) override;
    // CREATE DATABASE ... AS SNAPSHOT OF, outside a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // One sparse file per data file of the source (log files left out),
    // named after the data file with today's date before ".ss".
    void PrepareSnapshotFiles();

protected:
    bool KeepsNameInNewName() const override { return true; }
};

class TMSDatabaseSnapshots : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    // DROP DATABASE, without a GO line.
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool DropInTransaction() const override { return false; }
};

// ---- DTS packages ----------------------------------------------------------

// A DTS package stored in msdb; it has no script of its own.
class TMSDTSPackageBase : public TMSBaseHostItem
{
public:
    explicit TMSDTSPackageBase(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QString PackageName;
    QString Description;
    QString PackageId;
    QString VersionId;
    QDateTime CreateDate;
    QString Owner;
    qint32 Size = 0;
    qint32 IsOwner = 0;
    // Read from 2000 on.
    qint32 PackageType = 0;

    void Assign(const TPersistent *source) override;
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    QString GetDisplayName() const override { return PackageName; }
};

class TMSDTSPackage : public TMSDTSPackageBase
{
    KV_MS_CLASS_ID(DTSPackage)

public:
    explicit TMSDTSPackage(TCollection *collection = nullptr) : TMSDTSPackageBase(collection) {}

    void GetCreateScript(QString &script) override { script.clear(); }
    // Re-reads the package by its name.
    void Refresh() override;
};

// The packages, sorted by id; empty on a server without the DTS procedures.
class TMSDTSPackages : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    // sp_drop_dtspackage by id, without a GO line.
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    void Load() override;
    void Refresh() override;
    bool IsSorted() const override { return true; }
    // Whether msdb has sp_enum_dtspackages (also when the probe gives no row).
    bool HasDtsPackageProcedures();
};

// ---- Linked servers --------------------------------------------------------

// One login mapping of a linked server.
enum TLinkedServerMappingField : quint32 {
    lsmfLocalLogin = 1,
    lsmfRemoteUser = 2,
    lsmfRemotePassword = 4,
    lsmfUseSelf = 8,
};

struct TLinkedServerLoginMapping {
    quint32 MappingFields = 0; // TLinkedServerMappingField bits given
    QString LocalLogin;
    QString RemoteUser;
    QString RemotePassword;
    bool UseSelf = false;
    bool LocalLoginIsNull = false;
};

// A linked (or remote) server. Name is the server's name as loaded (the row
// key: option calls and the drop use it); ServerName the name shown and
// added. A rename is a re-creation under the new name. Remote passwords of
// login mappings are sent once: a successful apply clears them, and the
// texts kept and shown carry them masked.
class TMSLinkedServer : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(LinkedServer)

public:
    explicit TMSLinkedServer(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QString ServerName;
    QString ServerId;
    QString Product;
    QString Provider;
    QString DataSource;
    QString Location;
    QString ProviderString;
    QString Catalog;
    qint32 ConnectTimeout = 0;
    qint32 QueryTimeout = 0;
    bool IsLinked = false;
    bool Rpc = false;
    bool RpcOut = false;
    bool DataAccess = false;
    bool CollationCompatible = false;
    bool UseRemoteCollation = false;
    bool LazySchemaValidation = false;
    bool IsSystem = false;
    bool IsPublisher = false;
    bool IsSubscriber = false;
    bool IsDistributor = false;
    bool IsNonSqlSubscriber = false;
    QString CollationName;
    QDateTime ModifyDate;
    // The change script drops the server and adds it again.
    bool Recreate = false;
    // Login-mapping statements for the next script, each followed by GO;
    // remote passwords appear here masked.
    QStringList LoginMappingScripts;

    void Assign(const TPersistent *source) override;
    // The add script for a new server, the change script otherwise; outside
    // a transaction. A re-creation whose login mappings on the server carry
    // remote users (whose passwords the server never returns) is refused,
    // unless the caller supplied the mappings.
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    QString GetDisplayName() const override { return ServerName; }
    QString GetKey() const override { return Name; }
    // A new server takes the name; a loaded one is renamed by re-creation.
    void SetName(const QString &value) override;
    // The add script; login mappings read from the server appear without
    // their passwords.
    void GetCreateScript(QString &script) override;
    bool IsSystemObject() const override { return IsSystem; }
    void ApplyRename() override;
    void AfterApplyFailed() override;
    // The base apply; a successful one forgets the mapping statements and
    // their passwords and the re-creation mark.
    void Apply() override;

    // Reads the server's login mappings (by the name it has on the server):
    // as statements into LoginMappingScripts, or handed to the callback,
    // whose false ends the reading. Answers the callback's last answer
    // (true when none was asked).
    bool ReadLoginMappings(bool asScripts,
                           const std::function<bool(const TLinkedServerLoginMapping &)> &callback);
    // The sp_addlinkedsrvlogin statement of a mapping: kept for the next
    // script, or run at once. Nothing for a mapping without fields.
    void AddLoginMappingScript(const TLinkedServerLoginMapping &mapping, bool toList);

    // The sp_serveroption calls for the server named `name`.
    QString LinkedServerOptionScripts(const QString &name) const;
    // The sp_addlinkedserver call, the options and the login mappings.
    QString LinkedServerAddScript(bool forApply);

protected:
    QStringList ScriptSecrets() const override;

private:
    // LoginMappingScripts as one text, with the real statements in place of
    // the masked ones when `real`.
    QString LoginMappingText(bool real) const;
    QString MappingStatement(const TLinkedServerLoginMapping &mapping, bool masked) const;
    void ForgetMappings();

    struct SecretStatement {
        QString masked;
        QString real;
        QString password;
    };
    std::vector<SecretStatement> m_secretStatements;
};

class TMSLinkedServers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool DropInTransaction() const override { return false; }
};

// ---- Backup devices, server triggers, resource governor -------------------

// What a backup device writes to.
enum TMSBackupDeviceType : quint8 {
    msbdDisk = 0,
    msbdTape = 1,
    msbdPipe = 2,
};

// "disk", "tape" or "pipe".
QString BackupDeviceTypeWord(TMSBackupDeviceType type);

// A backup device of master: a named disk file, tape or pipe. A device
// cannot be changed in place; a renamed device, or one whose path or type
// changed, is dropped and added again (dropping without delfile keeps the
// file).
class TMSBackupDevice : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(BackupDevice)

public:
    explicit TMSBackupDevice(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QString PhysicalName;
    TMSBackupDeviceType DeviceType = msbdDisk;
    // Path and type as on the server (of the last load or apply).
    QString LoadedPhysicalName;
    TMSBackupDeviceType LoadedDeviceType = msbdDisk;

    void Assign(const TPersistent *source) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // Outside a transaction: the drop of the server's name (for a rename
    // or a changed path or type), an empty line and the add call.
    void GetScript(bool &useTransaction, QString &script) override;
    void GetCreateScript(QString &script) override;
    void ApplyRename() override;
};

class TMSBackupDevices : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    // sp_dropdevice with the device's name on the server.
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    // sp_dropdevice and sp_addumpdevice refuse to run in a transaction.
    bool DropInTransaction() const override { return false; }
};

// A server DDL trigger (2005 and later), T-SQL or CLR. Change mark 0: the
// definition or the events changed (the script is an ALTER); mark 1: the
// enabled state changed. A change of Events counts as mark 0. The body of
// an encrypted trigger is unknown, so it can be enabled and disabled but not
// altered or renamed.
class TMSServerTrigger : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(ServerTrigger)

public:
    explicit TMSServerTrigger(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    bool IsClr = false;
    bool IsEncrypted = false;
    bool Enabled = true;
    qint32 ObjectId = 0;
    // What follows AS: the module body, "/* encrypted */", or the quoted
    // assembly.class.method of a CLR trigger.
    QString Body;
    QString AssemblyClass;
    QString ExecuteAsName;
    QString AssemblyName;
    QString Definition;
    QString AssemblyMethod;
    // 0 CALLER, 1 SELF, 2 OWNER, 3 ExecuteAsName.
    qint16 ExecuteAsKind = 0;
    quint8 ChangeMarks = 0;
    // The events the trigger fires on, in catalog order.
    QStringList Events;
    // Events as last loaded or applied.
    QStringList LoadedEvents;
    // The comment lines ahead of CREATE in the definition.
    QString CommentBlock;
    bool QuotedIdentifier = true;
    bool AnsiNulls = true;

    void SetChanged(int mark);
    bool IsChanged(int mark) const;
    // Replaces the events; a different list sets mark 0.
    void SetEvents(const QStringList &events);
    QString GetEventsText(const QString &separator) const;
    QString GetSetPrologue() const;
    QString BuildTriggerScript(const QString &name, bool alter) const;
    // Body and comment block from the definition (T-SQL, not encrypted).
    void SplitDefinition();

    void Assign(const TPersistent *source) override;
    // Inside a transaction: a rename (drop and create) never leaves the
    // trigger dropped. EMSHostObjectError for a rename or a definition change
    // of an encrypted trigger.
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void GetCreateScript(QString &script) override;
    bool GetModified() const override;
    void SetModified(bool value) override;
};

class TMSServerTriggers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    // The triggers, then one events query for all of them.
    void Load() override;
    // For all triggers (empty name) or one.
    static QString GetEventsSQL(const QString &name);

    TMSServerTrigger *GetTrigger(int index) const { return static_cast<TMSServerTrigger *>(GetItem(index)); }
};

// A resource governor workload group (2008 and later). Its modified state
// is its own: OptionsModified and a pool that differs from the loaded one.
// ALTER WORKLOAD GROUP cannot rename, so a loaded group keeps its name.
class TMSWorkloadGroup : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(WorkloadGroup)

public:
    explicit TMSWorkloadGroup(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    // Limits; -1 means "not set" and leaves the option out.
    qint32 RequestMemoryGrantTimeoutSec = -1;
    qint32 RequestMaxMemoryGrantPercent = -1;
    qint32 GroupId = 0;
    qint32 RequestMaxCpuTimeSec = -1;
    qint32 GroupMaxRequests = -1;
    qint32 MaxDop = -1;
    QString PoolName;
    // 0 LOW, 1 MEDIUM, 2 HIGH.
    qint16 Importance = 1;
    bool OptionsModified = false;
    QString LoadedPoolName;

    void Assign(const TPersistent *source) override;
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    bool GetModified() const override;
    void SetModified(bool value) override;
    // A loaded group cannot be renamed: EMSHostObjectError.
    void SetName(const QString &value) override;
    void GetCreateScript(QString &script) override;
    bool IsSystemObject() const override;

    // "WITH (IMPORTANCE = ... and the limits set)".
    QString OptionsClause() const;
    // "USING pool".
    QString PoolClause() const;
};

class TMSWorkloadGroups : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;

    TMSWorkloadGroup *GetGroup(int index) const { return static_cast<TMSWorkloadGroup *>(GetItem(index)); }
};

// A resource pool (2008 and later), with the names of the workload groups
// that use it. ALTER RESOURCE POOL cannot rename, so a loaded pool keeps its
// name.
class TMSResourcePool : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(ResourcePool)

public:
    explicit TMSResourcePool(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    // Percentages; -1 means "not set" and leaves the option out.
    qint32 MaxCpuPercent = -1;
    qint32 MaxMemoryPercent = -1;
    qint32 MinCpuPercent = -1;
    qint32 MinMemoryPercent = -1;
    qint32 PoolId = 0;
    // The groups that use the pool, in name order.
    QStringList Groups;

    void Assign(const TPersistent *source) override;
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // A loaded pool cannot be renamed: EMSHostObjectError.
    void SetName(const QString &value) override;
    void GetCreateScript(QString &script) override;
    bool IsSystemObject() const override;
    // Reads Groups from the server.
    void LoadGroups();
    // " RESOURCE POOL name" with the options set, and GO.
    QString BuildPoolScript(const QString &name) const;
};

// The resource pools. The list of texts is owned for the callers that keep
// names with the collection; the collection itself does not use it.
class TMSResourcePools : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
    QStringList &Strings() { return m_strings; }

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    // The pools, then one group query for all of them.
    void Load() override;

    TMSResourcePool *GetPool(int index) const { return static_cast<TMSResourcePool *>(GetItem(index)); }

private:
    QStringList m_strings;
};

// The query for the workload groups of one pool (by name) or of all pools
// (empty name).
QString ResourcePoolGroupsSQL(const QString &poolName);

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
