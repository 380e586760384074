#include "mssql/MSObjectKinds.h"

#include <QHash>

TMSObjectKind ClassToObjectKind(TMSClassId classId)
{
    switch (classId) {
    case TMSClassId::Table:
        return msokTable;
    case TMSClassId::View:
        return msokView;
    case TMSClassId::Procedure:
        return msokProcedure;
    case TMSClassId::UDF:
        return msokUDF;
    case TMSClassId::Domain:
        return msokDomain;
    case TMSClassId::Default:
        return msokDefault;
    case TMSClassId::Rule:
        return msokRule;
    case TMSClassId::User:
        return msokUser;
    case TMSClassId::Schema:
        return msokSchema;
    case TMSClassId::Assembly:
        return msokAssembly;
    case TMSClassId::Trigger:
    case TMSClassId::TriggerItem:
        return msokTrigger;
    case TMSClassId::Index:
    case TMSClassId::IndexItem:
        return msokIndex;
    case TMSClassId::File:
        return msokFile;
    case TMSClassId::FileGroup:
        return msokFileGroup;
    case TMSClassId::XMLSchemaColl:
        return msokXMLSchemaColl;
    case TMSClassId::PartitionFunc:
        return msokPartitionFunc;
    case TMSClassId::PartitionScheme:
        return msokPartitionScheme;
    case TMSClassId::Synonym:
        return msokSynonym;
    case TMSClassId::DDLTrigger:
        return msokDDLTrigger;
    case TMSClassId::Aggregate:
        return msokAggregate;
    case TMSClassId::Database:
        return msokDatabase;
    case TMSClassId::Role:
        return msokRole;
    case TMSClassId::FullTextCatalog:
        return msokFullTextCatalog;
    case TMSClassId::SymmetricKey:
        return msokSymmetricKey;
    case TMSClassId::AsymmetricKey:
        return msokAsymmetricKey;
    case TMSClassId::Certificate:
        return msokCertificate;
    case TMSClassId::MessageType:
        return msokMessageType;
    case TMSClassId::Contract:
        return msokContract;
    case TMSClassId::Queue:
        return msokQueue;
    case TMSClassId::Service:
        return msokService;
    case TMSClassId::Route:
        return msokRoute;
    case TMSClassId::RemoteServiceBinding:
        return msokRemoteServiceBinding;
    case TMSClassId::Sequence:
        return msokSequence;
    case TMSClassId::Field:
        return msokField;
    case TMSClassId::Check:
        return msokCheck;
    case TMSClassId::ForeignKey:
        return msokForeignKey;
    case TMSClassId::Job:
        return msokJob;
    case TMSClassId::Login:
        return msokLogin;
    case TMSClassId::Proxy:
        return msokProxy;
    case TMSClassId::Alert:
        return msokAlert;
    case TMSClassId::None:
    case TMSClassId::Endpoint:
    case TMSClassId::Credential:
    case TMSClassId::SharedSchedule:
    case TMSClassId::ServerRole:
    case TMSClassId::Category:
    case TMSClassId::Operator:
    case TMSClassId::BackupDevice:
    case TMSClassId::ServerTrigger:
    case TMSClassId::TargetServer:
    case TMSClassId::DatabaseSnapshot:
    case TMSClassId::WorkloadGroup:
    case TMSClassId::ResourcePool:
    case TMSClassId::DTSPackage:
    case TMSClassId::LinkedServer:
        break;
    }
    return msokDatabase;
}

TMSObjectKind ClassToObjectKind(const IMSClassIdentity *object)
{
    return ClassToObjectKind(object ? object->ClassId() : TMSClassId::None);
}

TMSClassId ObjectTypeToClass(const QString &typeCode)
{
    // Every code maps to one class, so a hash gives the same answer as
    // trying the codes in turn.
    static const QHash<QString, TMSClassId> classes = [] {
        const struct {
            const char *codes;
            TMSClassId classId;
        } table[] = {
            {"ASY", TMSClassId::AsymmetricKey},
            {"SYM", TMSClassId::SymmetricKey},
            {"CER", TMSClassId::Certificate},
            {"SH", TMSClassId::Schema},
            {"A", TMSClassId::Assembly},
            {"PF", TMSClassId::PartitionFunc},
            {"PS", TMSClassId::PartitionScheme},
            {"AF", TMSClassId::Aggregate},
            {"XC", TMSClassId::XMLSchemaColl},
            {"D", TMSClassId::Default},
            {"T", TMSClassId::Domain},
            {"S U IT", TMSClassId::Table},
            {"FN IF TF FS FT", TMSClassId::UDF},
            {"V", TMSClassId::View},
            {"P PC RF", TMSClassId::Procedure},
            {"TR TA", TMSClassId::Trigger},
            {"IX PK UQ K", TMSClassId::Index},
            {"SN", TMSClassId::Synonym},
            {"TD", TMSClassId::DDLTrigger},
            {"C", TMSClassId::Check},
            {"F", TMSClassId::ForeignKey},
            {"R", TMSClassId::Rule},
            {"UR", TMSClassId::User},
            {"CONTRACT", TMSClassId::Contract},
            {"QUEUE", TMSClassId::Queue},
            {"SERVICE", TMSClassId::Service},
            {"MESSAGE_TYPE", TMSClassId::MessageType},
            {"REMOTE_SERVICE_BINDING", TMSClassId::RemoteServiceBinding},
            {"ROUTE", TMSClassId::Route},
            {"SO", TMSClassId::Sequence},
            {"LOGIN", TMSClassId::Login},
            {"ENDPOINT", TMSClassId::Endpoint},
            {"CRED", TMSClassId::Credential},
            {"PROXY", TMSClassId::Proxy},
            {"JOB", TMSClassId::Job},
            {"SCHEDULE", TMSClassId::SharedSchedule},
            {"SERVER_ROLE", TMSClassId::ServerRole},
            {"ALERT", TMSClassId::Alert},
        };
        QHash<QString, TMSClassId> hash;
        for (const auto &entry : table)
            for (const QString &code : QString::fromLatin1(entry.codes).split(QLatin1Char(' ')))
                hash.insert(code, entry.classId);
        return hash;
    }();
    return classes.value(typeCode, TMSClassId::None);
}

TMSObjectKind ObjectTypeToKind(const QString &typeCode)
{
    return ClassToObjectKind(ObjectTypeToClass(typeCode));
}

TMSUserType UserTypeFromPrincipalType(const QString &principalType)
{
    if (principalType.isEmpty())
        return msutSSUser;
    switch (principalType.at(0).unicode()) {
    case 'A':
        return msutAppRole;
    case 'C':
        return msutCertificate;
    case 'G':
        return msutNTGroup;
    case 'K':
        return msutAssymKey;
    case 'R':
        return msutSqlRole;
    case 'U':
        return msutNTUser;
    default:
        return msutSSUser;
    }
}
