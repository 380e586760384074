#pragma once

// Endpoints of the server-level model (2005 and later): a transport (HTTP,
// TCP or one of the built-in transports) with a payload (SOAP, T-SQL,
// Service Broker, database mirroring). The endpoint hands what depends on
// its protocol and its payload to two settings objects, each of which reads
// itself with a query of its own on the host's connection and writes its
// clause of CREATE ENDPOINT and ALTER ENDPOINT.
//
// Change marks: no setter sets them; a caller that edits a setting sets its
// mark (SetChanged). Main thread only; nothing is locked.

#include "mssql/server/MSHostMeta.h"

#include <QStringList>
#include <memory>
#include <vector>

// ---- Settings objects ------------------------------------------------------

// Base of the protocol and payload settings of an endpoint.
class TMSEnpointConnection
{
public:
    TMSEnpointConnection() = default;
    TMSEnpointConnection(const TMSEnpointConnection &) = delete;
    TMSEnpointConnection &operator=(const TMSEnpointConnection &) = delete;
    virtual ~TMSEnpointConnection();

    // True until the object is loaded; a new object answers its create
    // clause also when asked for its alter clause.
    bool IsNew = true;
    QString EndpointName;
    qint32 EndpointId = -1;

    virtual QString ClassName() const = 0;
    // A new, unloaded object of the same class.
    virtual std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const = 0;
    // Copies every setting of a source of the same class; another class is
    // refused with EConvertError.
    virtual void Assign(const TMSEnpointConnection *source) = 0;

    // The object's part of CREATE ENDPOINT.
    virtual void GetCreateClause(QString &clause) = 0;
    // The object's part of ALTER ENDPOINT (the create clause while IsNew).
    virtual void GetAlterClause(QString &clause) = 0;
    virtual void LoadFromDataSet(const kv::DbRow &row) = 0;
    // The object's query, filtered by EndpointName.
    virtual QString GetSelectSQL() const = 0;
    // Reads the object on a query of its own over the host's connection,
    // reconnecting once when the connection was lost.
    virtual void Load(TMSHost &host, const QString &name, qint32 id);
    // Whether any change mark is set.
    virtual bool HasChanges() const = 0;
    virtual void ClearChanges() = 0;

protected:
    [[noreturn]] void RefuseAssign(const TMSEnpointConnection *source) const;
};

// A settings object that keeps its changes as marks of the width `TMarks`.
template <class TMarks> class TMSMarkedEndpointConnection : public TMSEnpointConnection
{
public:
    TMarks ChangeMarks = 0;

    void SetChanged(int mark) { ChangeMarks |= TMarks(1u << mark); }
    bool IsChanged(int mark) const { return ChangeMarks & (1u << mark); }
    bool HasChanges() const override { return ChangeMarks != 0; }
    void ClearChanges() override { ChangeMarks = 0; }
};

// Change marks: 1 authentication, 3 clear port, 4 SSL port, 5 site, 6 realm,
// 7 default logon domain, 8 compression.
class TMSEndpointHttp : public TMSMarkedEndpointConnection<quint16>
{
public:
    QString Path;
    bool AuthBasic = false;
    bool AuthDigest = false;
    bool AuthIntegrated = false;
    bool AuthNtlm = false;
    bool AuthKerberos = false;
    bool ClearPortEnabled = false;
    bool SslPortEnabled = false;
    qint32 ClearPort = 80;
    qint32 SslPort = 443;
    QString AuthRealm;
    QString DefaultLogonDomain;
    bool CompressionEnabled = false;
    QString Site;

    QString ClassName() const override { return QStringLiteral("TMSEndpointHttp"); }
    std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const override;
    void Assign(const TMSEnpointConnection *source) override;
    void GetCreateClause(QString &clause) override;
    void GetAlterClause(QString &clause) override;
    void LoadFromDataSet(const kv::DbRow &row) override;
    QString GetSelectSQL() const override;

    // "BASIC, DIGEST, ..." of the enabled methods.
    QString AuthenticationList() const;
    // "CLEAR, SSL", "CLEAR" or "SSL".
    QString PortsList() const;
};

// Change marks: 1 listener IP.
class TMSEndpointTcp : public TMSMarkedEndpointConnection<quint8>
{
public:
    qint32 ListenerPort = 0;
    // An IPv4 or IPv6 address; empty listens on all addresses.
    QString ListenerIp;

    QString ClassName() const override { return QStringLiteral("TMSEndpointTcp"); }
    std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const override;
    void Assign(const TMSEnpointConnection *source) override;
    // EMSHostObjectError for a listener IP that is no IP address.
    void GetCreateClause(QString &clause) override;
    void GetAlterClause(QString &clause) override;
    void LoadFromDataSet(const kv::DbRow &row) override;
    QString GetSelectSQL() const override;

    // "(a.b.c.d)" or "("v6")".
    QString ListenerIpItem() const;
};

// One web method of a SOAP endpoint. ChangeState: 0 unchanged, 1 to be
// added, 3 altered, 4 dropped.
class TMSEndpointWebmethod
{
public:
    QString LoadedAlias;
    QString ObjectName;
    QString Alias;
    QString Namespace;
    QString ResultSchema;
    QString ResultFormat;
    qint16 ChangeState = 0;

    // Every field but ChangeState.
    void Assign(const TMSEndpointWebmethod &source);
    // "N'ns'.N'alias'" (the namespace part only when there is one).
    QString QualifiedAlias() const;
    // "(NAME = N'...'" with the SCHEMA and FORMAT parts ")".
    QString ArgumentsPart() const;
};

// The web methods of a SOAP endpoint, with the wanted set (Target) that the
// next alter clause scripts against. Target stays until a successful apply
// takes it over (CommitTarget), so the alter clause can be built again.
class TMSEndpointWebmethods
{
public:
    TMSEndpointWebmethods() = default;
    TMSEndpointWebmethods(const TMSEndpointWebmethods &) = delete;
    TMSEndpointWebmethods &operator=(const TMSEndpointWebmethods &) = delete;

    std::vector<std::unique_ptr<TMSEndpointWebmethod>> Items;
    std::unique_ptr<TMSEndpointWebmethods> Target;

    int Count() const { return int(Items.size()); }
    TMSEndpointWebmethod *GetItem(int index) const { return Items[size_t(index)].get(); }
    TMSEndpointWebmethod *Add();
    void Clear() { Items.clear(); }
    // Items and Target as copies of the source's.
    void Assign(const TMSEndpointWebmethods &source);
    // The first item whose Alias equals the text exactly, or null.
    TMSEndpointWebmethod *FindByAlias(const QString &alias) const;
    // Replaces the items by the rows of the endpoint's web methods.
    void Load(TMSHost &host, qint32 endpointId);
    static QString GetSelectSQL(qint32 endpointId);

    // The WEBMETHOD items of CREATE ENDPOINT.
    QString GetCreateList() const;
    // The DROP, ALTER and ADD WEBMETHOD actions towards Target; empty
    // without a Target. Marks the items' ChangeState; keeps Target.
    QString GetAlterList();
    // After a successful apply: the items become those of Target, unchanged,
    // and Target is released.
    void CommitTarget();
};

// Change marks: 0 batches, 1 sessions, 2 WSDL, 3 session timeout, 4 database,
// 5 namespace, 6 schema, 7 character set.
class TMSEndpointSoap : public TMSMarkedEndpointConnection<quint8>
{
public:
    TMSEndpointWebmethods WebMethods;
    bool BatchesEnabled = false;
    bool SessionsEnabled = false;
    // "DEFAULT" (the server's generator), "NONE" or a procedure's name.
    QString Wsdl;
    bool LoginTypeMixed = false;
    qint32 SessionTimeout = 60;
    QString DefaultDatabase;
    // "DEFAULT" (the server's default namespace) or the namespace.
    QString DefaultNamespace;
    bool SchemaStandard = false;
    bool CharsetSql = false;
    qint32 HeaderLimit = 0;

    QString ClassName() const override { return QStringLiteral("TMSEndpointSoap"); }
    std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const override;
    void Assign(const TMSEnpointConnection *source) override;
    void GetCreateClause(QString &clause) override;
    void GetAlterClause(QString &clause) override;
    void LoadFromDataSet(const kv::DbRow &row) override;
    QString GetSelectSQL() const override;
    // The base load, then the web methods.
    void Load(TMSHost &host, const QString &name, qint32 id) override;
    bool HasChanges() const override { return ChangeMarks != 0 || WebMethods.Target != nullptr; }
};

// The server's own WSDL generator and default SOAP namespace, as the
// catalog reports them.
extern const char kMSDefaultWsdlGenerator[];
extern const char kMSDefaultSoapNamespace[];

// "ENCRYPTION = ..." with the ALGORITHM line unless disabled; shared by the
// Service Broker and mirroring payloads.
struct TMSEndpointEncryption {
    QString Encryption; // DISABLED, REQUIRED or SUPPORTED
    qint32 AlgorithmCode = 0;
    QString Algorithm; // RC4, AES, "RC4 AES" or "AES RC4"
    void FromCode(int code);
};

// Change marks: 0, 1 and 2 authentication, 4 message forwarding, 5 forward
// size, 6 encryption.
class TMSEndpointServiceBroker : public TMSMarkedEndpointConnection<quint8>
{
public:
    // 0 Windows only, 1 certificate only, 2 Windows then certificate,
    // 3 certificate then Windows.
    qint32 AuthKind = 0;
    QString CertificateName;
    QString WindowsMethod = QStringLiteral("NEGOTIATE"); // NTLM, KERBEROS or NEGOTIATE
    QString Encryption = QStringLiteral("REQUIRED");
    qint32 AlgorithmCode = 1;
    QString Algorithm = QStringLiteral("RC4");
    bool ForwardingEnabled = false;
    qint32 ForwardSize = 0;

    QString ClassName() const override { return QStringLiteral("TMSEndpointServiceBroker"); }
    std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const override;
    void Assign(const TMSEnpointConnection *source) override;
    void GetCreateClause(QString &clause) override;
    void GetAlterClause(QString &clause) override;
    void LoadFromDataSet(const kv::DbRow &row) override;
    QString GetSelectSQL() const override;

    // The WINDOWS and CERTIFICATE lines after "AUTHENTICATION = ".
    QString AuthenticationPart(bool forCreate) const;
};

// Change marks: 0 Windows authentication, 1 certificate authentication, 2 and
// 3 encryption, 4 role.
class TMSEndpointDatabaseMirroring : public TMSMarkedEndpointConnection<quint8>
{
public:
    qint32 ConnectionAuth = 3;
    QString WindowsMethod = QStringLiteral("NEGOTIATE");
    QString CertificateName;
    QString Encryption = QStringLiteral("REQUIRED");
    qint32 AlgorithmCode = 1;
    QString Algorithm = QStringLiteral("RC4");
    QString Role = QStringLiteral("ALL"); // NONE, PARTNER, WITNESS or ALL

    QString ClassName() const override { return QStringLiteral("TMSEndpointDatabaseMirroring"); }
    std::unique_ptr<TMSEnpointConnection> NewOfSameClass() const override;
    void Assign(const TMSEnpointConnection *source) override;
    void GetCreateClause(QString &clause) override;
    // Marks 0 and 1 together give one AUTHENTICATION = WINDOWS ...
    // CERTIFICATE ... item.
    void GetAlterClause(QString &clause) override;
    void LoadFromDataSet(const kv::DbRow &row) override;
    QString GetSelectSQL() const override;
};

// ---- Endpoints -------------------------------------------------------------

// An endpoint. State: 0 STARTED, 1 STOPPED, 2 DISABLED. ProtocolKind:
// 0 HTTP, 1 TCP, 2 named pipes, 3 shared memory, 4 VIA. PayloadKind: 0 SOAP,
// 1 TSQL, 2 SERVICE_BROKER, 3 DATABASE_MIRRORING. Change mark 0: state.
// ALTER ENDPOINT cannot rename and a drop would take the endpoint's
// permissions with it, so a loaded endpoint keeps its name.
class TMSEndpoint : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Endpoint)

public:
    explicit TMSEndpoint(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    qint16 State = 0;
    qint32 EndpointId = 0;
    qint16 ProtocolKind = 0;
    qint16 PayloadKind = 1;
    bool IsAdminEndpoint = false;
    // HTTP or TCP settings; none for the built-in transports.
    std::unique_ptr<TMSEnpointConnection> Protocol;
    // SOAP, Service Broker or mirroring settings; none for TSQL.
    std::unique_ptr<TMSEnpointConnection> Payload;
    quint8 ChangeMarks = 0;

    void SetChanged(int mark) { ChangeMarks |= quint8(1u << mark); }
    bool IsChanged(int mark) const { return ChangeMarks & (1u << mark); }

    void Assign(const TPersistent *source) override;
    // The create script of a new endpoint, else the ALTER of a changed one;
    // both outside a transaction. EMSHostObjectError for a rename.
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void GetCreateScript(QString &script) override;
    // The built-in endpoints have ids below 65536.
    bool IsSystemObject() const override { return EndpointId < 65536; }
    // A loaded endpoint cannot be renamed: EMSHostObjectError.
    void SetName(const QString &value) override;
    bool GetModified() const override;
    // False also clears the change marks of the endpoint and its settings.
    void SetModified(bool value) override;
    // The base apply; a successful one makes the settings objects loaded
    // ones and the wanted web methods the current ones.
    void Apply() override;

    static QString StateName(int state);
    // The note that stands for a create or drop of a built-in endpoint.
    static QString BuiltInNote(const QString &statement, const QString &name);
};

class TMSEndpoints : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool DropInTransaction() const override { return false; }

    TMSEndpoint *GetEndpoint(int index) const { return static_cast<TMSEndpoint *>(GetItem(index)); }
};
