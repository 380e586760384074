#pragma once

// Service Broker objects of a SQL Server database (2005 and later): message
// types, contracts, queues, services, routes and remote service bindings.
//
// Every kind but the queue is database-level and holds its owner itself
// (`Authorization`, scripted as AUTHORIZATION and changed with ALTER
// AUTHORIZATION). The server's built-in objects carry no system flag in the
// catalog; they are told by their exact, case-sensitive names. Queues are
// schema-scoped and keep a change set of their own, so that ALTER QUEUE
// names exactly the changed options.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"

#include <QString>
#include <QStringList>
#include <vector>

// One entry of a named list with a small number beside it (who may send a
// message type; whether a contract is kept, added or dropped).
struct TMSBrokerListEntry {
    QString Name;
    int Tag = 0;
    bool operator==(const TMSBrokerListEntry &other) const = default;
};
using TMSBrokerList = std::vector<TMSBrokerListEntry>;

// The ALTER AUTHORIZATION statement of a Broker object, without GO.
QString BrokerAlterAuthorizationSQL(const QString &classWord, const QString &name, const QString &owner);

// ---- Message types ---------------------------------------------------------

enum TMSValidationType { msvtNone, msvtEmpty, msvtWellFormed, msvtValidXml };

class TMSMessageType : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(MessageType)

public:
    explicit TMSMessageType(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    enum : int { scComment = 0, scValidation = 1, scXMLCollName = 2, scAuthorization = 3 };

    // The built-in message types and DEFAULT.
    static const QStringList &BuiltinMessageTypeNames();

    TMSValidationType GetValidation() const { return m_validation; }
    void SetValidation(TMSValidationType value);
    // 'schema.collection' for VALID_XML, else empty.
    QString GetXMLCollName() const { return m_xmlCollName; }
    void SetXMLCollName(const QString &value);
    QString GetAuthorization() const { return m_authorization; }
    void SetAuthorization(const QString &value);
    // The VALIDATION value as written in the scripts.
    QString ValidationText() const;

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;

private:
    TMSValidationType m_validation = msvtNone;
    QString m_authorization;
    QString m_xmlCollName;
};

// ---- Contracts -------------------------------------------------------------

class TMSContract : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Contract)

public:
    explicit TMSContract(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    enum : int { scComment = 0, scMessageTypeList = 3 };
    // Who may send a message type.
    enum : int { sbAny = 0, sbInitiator = 1, sbTarget = 2 };

    // DEFAULT and the 5 built-in contracts.
    static const QStringList &BuiltinContractNames();

    // The owner has no setter of its own: a contract whose owner differs is
    // re-created by the comparison.
    QString Authorization;

    // The message types in catalog order, each with its sender.
    const TMSBrokerList &MessageTypeList() const { return m_messageTypes; }
    // Takes the list when it differs by more than order (names compared
    // ignoring case) and records the change.
    void SetMessageTypeList(const TMSBrokerList &value);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;
    // CREATE CONTRACT needs at least one message type.
    QString NotScriptableReason() const override;

    // The message types of one contract: rows message_name, initiator, target.
    static QString GetMessagesSQL(const QString &contractName);
    void FillMessageRow(const kv::DbRow &row);

private:
    TMSBrokerList m_messageTypes;
};

// ---- Queues ----------------------------------------------------------------

class TMSQueue : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Queue)

public:
    explicit TMSQueue(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    // Bits of the queue's own change set.
    enum : int {
        qcEnabled = 0,
        qcRetention = 1,
        qcActivationEnabled = 2,
        qcProcedureName = 3,
        qcExecuteAs = 4,
        qcMaxReaders = 5,
        qcFileGroup = 6
    };

    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool value);
    // Sets the flag as read from the catalog, recording no change.
    void LoadEnabled(bool value) { m_enabled = value; }
    bool GetRetention() const { return m_retention; }
    void SetRetention(bool value);
    bool GetActivationEnabled() const { return m_activationEnabled; }
    void SetActivationEnabled(bool value);
    QString GetProcedureName() const { return m_procedureName; }
    void SetProcedureName(const QString &value);
    int GetMaxReaders() const { return m_maxReaders; }
    void SetMaxReaders(int value);
    // "OWNER", "SELF" or a user name; empty for none.
    QString GetExecuteAs() const { return m_executeAs; }
    void SetExecuteAs(const QString &value);
    QString GetFileGroup() const { return m_fileGroup; }
    void SetFileGroup(const QString &value);

    quint8 GetQueueChanged() const { return m_queueChanged; }
    bool IsQueueChanged(int bit) const { return (m_queueChanged & (1u << bit)) != 0; }
    // Records a change of option `bit` (and the definition bit 1).
    void SetQueueChanged(int bit);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void ApplyChanges() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    void AfterLoad() override;

private:
    // EXECUTE AS's value: SELF and OWNER bare, a user as N'...'.
    QString ExecuteAsText() const;

    bool m_enabled = true;
    bool m_retention = false;
    bool m_activationEnabled = false;
    QString m_procedureName;
    int m_maxReaders = 0;
    QString m_executeAs;
    QString m_fileGroup;
    quint8 m_queueChanged = 0;
};

// ---- Services --------------------------------------------------------------

class TMSService : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Service)

public:
    explicit TMSService(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    enum : int { scComment = 0, scQueueName = 1, scAuthorization = 2, scContarctList = 4 };
    // States of a contract entry.
    enum : int { csPresent = 0, csAdded = 1, csDropped = 2 };

    // The 3 built-in services.
    static const QStringList &BuiltinServiceNames();

    // 'schema.queue', unquoted.
    QString GetQueueName() const { return m_queueName; }
    void SetQueueName(const QString &value);
    QString GetAuthorization() const { return m_authorization; }
    void SetAuthorization(const QString &value);
    // The contracts with their states.
    const TMSBrokerList &ContarctList() const { return m_contracts; }
    // Marks the own contracts missing from `value` dropped and appends those
    // only `value` names as added (names compared ignoring case).
    void SetContarctList(const QStringList &value);
    // The names of the list entries not marked dropped.
    QStringList ContractNames() const;

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;

    // The contracts of one service: rows contract_name.
    static QString GetContractsSQL(const QString &serviceName);
    void FillContractRow(const kv::DbRow &row);

private:
    QString m_queueName;
    QString m_authorization;
    TMSBrokerList m_contracts;
};

// ---- Routes ----------------------------------------------------------------

class TMSRoute : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Route)

public:
    explicit TMSRoute(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    enum : int {
        scComment = 0,
        scAddress = 1,
        scRemoteServiceName = 2,
        scBrokerInstance = 3,
        scLifeTime = 4,
        scMirrorAddress = 5,
        scAuthorization = 6
    };

    // The marker that replaces the lifetime of a route that has expired.
    static QString ExpiredMarker() { return QStringLiteral(" --expired at "); }
    // The lifetime text of an expiry: the remaining whole seconds, or the
    // expiry marker followed by the expiry time when it is not in the future.
    static QString LifeTimeText(const QDateTime &expiresUtc, const QDateTime &nowUtc);
    // Whether a LifeTime value is a note rather than a number of seconds.
    static bool IsLifeTimeNote(const QString &lifeTime);

    QString GetAuthorization() const { return m_authorization; }
    void SetAuthorization(const QString &value);
    QString GetRemoteServiceName() const { return m_remoteServiceName; }
    void SetRemoteServiceName(const QString &value);
    QString GetBrokerInstance() const { return m_brokerInstance; }
    void SetBrokerInstance(const QString &value);
    // Remaining seconds, an expiry marker, or empty (unlimited).
    QString GetLifeTime() const { return m_lifeTime; }
    void SetLifeTime(const QString &value);
    QString GetAddress() const { return m_address; }
    void SetAddress(const QString &value);
    QString GetMirrorAddress() const { return m_mirrorAddress; }
    void SetMirrorAddress(const QString &value);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;

private:
    // The comment line that stands in for a lifetime note.
    QString LifeTimeNoteLine() const;

    QString m_authorization;
    QString m_remoteServiceName;
    QString m_brokerInstance;
    QString m_lifeTime;
    QString m_address;
    QString m_mirrorAddress;
};

// ---- Remote service bindings -----------------------------------------------

class TMSRemoteServiceBinding : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(RemoteServiceBinding)

public:
    explicit TMSRemoteServiceBinding(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    enum : int { scComment = 0, scServiceName = 1, scAuthorization = 2, scIsAnonymous = 3, scUserName = 4 };

    QString GetServiceName() const { return m_serviceName; }
    void SetServiceName(const QString &value);
    QString GetAuthorization() const { return m_authorization; }
    void SetAuthorization(const QString &value);
    QString GetUserName() const { return m_userName; }
    void SetUserName(const QString &value);
    bool GetIsAnonymous() const { return m_isAnonymous; }
    void SetIsAnonymous(bool value);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;

private:
    QString m_serviceName;
    QString m_authorization;
    QString m_userName;
    bool m_isAnonymous = false;
};

// ---- Collections -----------------------------------------------------------

class TMSMessageTypes : public TMSCollectionOf<TMSNonSchemaCollection, TMSMessageType>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSContracts : public TMSCollectionOf<TMSNonSchemaCollection, TMSContract>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSQueues : public TMSCollectionOf<TMSBaseObjCollection, TMSQueue>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    // A load of names only still reads whether each queue is enabled.
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    // One queue is selected by its schema as well as its name.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSServices : public TMSCollectionOf<TMSNonSchemaCollection, TMSService>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSRoutes : public TMSCollectionOf<TMSNonSchemaCollection, TMSRoute>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSRemoteServiceBindings : public TMSCollectionOf<TMSNonSchemaCollection, TMSRemoteServiceBinding>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};
