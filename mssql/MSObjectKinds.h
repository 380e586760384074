#pragma once

#include <QString>

// The three vocabularies of object kinds in the SQL Server model: the model
// classes (by class id), the type codes the server's catalogs return (U, V,
// P, FN, ...) and the small integer object kind used where a kind is stored
// or passed as a number.

// Object kind of the SQL Server model. 20 (database) is also the answer for
// any class without a kind of its own; 21 is never produced.
enum TMSObjectKind : int {
    msokTable = 0,
    msokView = 1,
    msokProcedure = 2,
    msokUDF = 3,
    msokDomain = 4,
    msokDefault = 5,
    msokRule = 6,
    msokUser = 7,
    msokSchema = 8,
    msokAssembly = 9,
    msokTrigger = 10,
    msokIndex = 11,
    msokFile = 12,
    msokFileGroup = 13,
    msokXMLSchemaColl = 14,
    msokPartitionFunc = 15,
    msokPartitionScheme = 16,
    msokSynonym = 17,
    msokDDLTrigger = 18,
    msokAggregate = 19,
    msokDatabase = 20,
    msokUnused21 = 21,
    msokRole = 22,
    msokFullTextCatalog = 23,
    msokSymmetricKey = 24,
    msokAsymmetricKey = 25,
    msokCertificate = 26,
    msokMessageType = 27,
    msokContract = 28,
    msokQueue = 29,
    msokService = 30,
    msokRoute = 31,
    msokRemoteServiceBinding = 32,
    msokSequence = 33,
    msokField = 34,
    msokCheck = 35,
    msokForeignKey = 36,
    msokJob = 37,
    msokLogin = 38,
    msokProxy = 39,
    msokAlert = 40,
};

// Identity of a class of the SQL Server model. Every concrete model class
// answers its own id through ClassId(), so a subclass is never mistaken for
// its parent; a class that none of the mappings below knows answers None.
enum class TMSClassId : quint8 {
    None,
    // database, connection and tables
    Database,
    Table,
    Field,
    Index,
    IndexItem,
    Check,
    Trigger,
    TriggerItem,
    ForeignKey,
    // programmability
    View,
    Procedure,
    UDF,
    Domain,
    Default,
    Rule,
    Assembly,
    XMLSchemaColl,
    Synonym,
    DDLTrigger,
    Aggregate,
    Sequence,
    // security
    User,
    Role,
    Schema,
    SymmetricKey,
    AsymmetricKey,
    Certificate,
    // storage
    File,
    FileGroup,
    PartitionFunc,
    PartitionScheme,
    FullTextCatalog,
    // Service Broker
    MessageType,
    Contract,
    Queue,
    Service,
    Route,
    RemoteServiceBinding,
    // server level
    Job,
    Login,
    Proxy,
    Alert,
    Endpoint,
    Credential,
    SharedSchedule,
    ServerRole,
    Category,
    Operator,
    BackupDevice,
    ServerTrigger,
    TargetServer,
    DatabaseSnapshot,
    WorkloadGroup,
    ResourcePool,
    DTSPackage,
    LinkedServer,
};

// Implemented by every class of the SQL Server model: which class the object
// is, exactly.
class IMSClassIdentity
{
public:
    virtual TMSClassId ClassId() const = 0;

protected:
    ~IMSClassIdentity() = default;
};

// Declares the class id of a model class: StaticClassId for code that names
// the class, ClassId() for code that holds an object.
#define KV_MS_CLASS_ID(Id)                                                                                   \
public:                                                                                                      \
    static constexpr TMSClassId StaticClassId = TMSClassId::Id;                                              \
    TMSClassId ClassId() const override                                                                      \
    {                                                                                                        \
        return StaticClassId;                                                                                \
    }

// The object kind of a class; 20 for a class without one and for None.
TMSObjectKind ClassToObjectKind(TMSClassId classId);
// The object kind of an object's exact class; 20 for a null object.
TMSObjectKind ClassToObjectKind(const IMSClassIdentity *object);

// The class of a catalog type code or of one of the program's own codes for
// objects without one (CONTRACT, LOGIN, JOB, ...). The code is compared
// exactly: 'u' or 'U ' give None.
TMSClassId ObjectTypeToClass(const QString &typeCode);

// ClassToObjectKind(ObjectTypeToClass(typeCode)): 20 for an unknown code and
// for the server-level classes without a kind (ENDPOINT, CRED, ...).
TMSObjectKind ObjectTypeToKind(const QString &typeCode);

// Kind of database principal.
enum TMSUserType {
    msutNTUser,
    msutNTGroup,
    msutSSUser,
    msutAlias,
    msutSqlRole,
    msutAppRole,
    msutCertificate,
    msutAssymKey,
};

// The user type of a database principal type (its first character): A
// application role, C certificate, G Windows group, K asymmetric key, R role,
// U Windows user; anything else (the catalog's S, an empty text) a SQL user.
TMSUserType UserTypeFromPrincipalType(const QString &principalType);
