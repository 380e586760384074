// The object kinds that the root of a SQL Server comparison compares: one
// line per kind, in the order of the comparison.

#include "compare/MsDBKelvaneRoot.h"

#include "compare/MsDBKelvaneBroker.h"
#include "compare/MsDBKelvaneProgrammability.h"
#include "compare/MsDBKelvaneSecurity.h"
#include "compare/MsDBKelvaneStorage.h"
#include "compare/MsDBKelvaneTables.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLUsers.h"
#include "mssql/MSSQLVersions.h"
#include "mssql/MSSQLViews.h"
#include "mssql/MSSQLXmlSchemas.h"

namespace
{

// The table holds the address of what Get() returns and no copy of it, so that object must live as
// long as the static table. A pointer is used because a row may also carry null, which
// CreateChildren takes as a kind without a compare item.
template <class T> const TCollectionItemClass *ItemClass()
{
    return &TCollectionItemClassOf<T>::Get();
}

// Wraps the construction of T in a callable, so a row can name a collection class without any
// collection being built yet. T must derive from TkvlCompareItemsCollection and be constructible
// from an item class and an owner.
template <class T> TkvlCompareItemsCollectionClass CollectionClass()
{
    return [](const TCollectionItemClass &itemClass, TkvlCompareItem *owner) {
        return std::unique_ptr<TkvlCompareItemsCollection>(std::make_unique<T>(itemClass, owner));
    };
}

// Makes a row's accessor from a member name. The lambda captures nothing, so it converts to the
// plain function pointer of MetaCollection, and it reads the member only when called: building the
// table touches no database.
#define KV_META(member) [](TMSDatabase &database) -> TMetaCollection * { return database.member; }

} // namespace

// Built on the first call and shared by reference from then on. Row order is part of the
// behaviour, since MsRootObjectTypes and CreateChildren both walk it front to back. Only
// procedures name a collection class of their own; the empty braces of the other rows select the
// default. A new kind needs a row here and an entry in MsEmissionKinds, as neither list is derived
// from the other.
const std::vector<TMsRootKind> &MsRootKinds()
{
    // clang-format off
    static const std::vector<TMsRootKind> kinds{
        {mrgAlways, otTableList, ItemClass<TMsTableItem>(), KV_META(Tables), {}},
        {mrgAlways, otViewList, ItemClass<TMsViewItem>(), KV_META(Views), {}},
        {mrgAlways, otProcedureList, ItemClass<TMsProcedureItem>(), KV_META(Procedures), CollectionClass<TMSProceduresCollection>()},
        {mrgUserFunctions, otUDFList, ItemClass<TMsUDFItem>(), KV_META(UDFs), {}},
        {mrgAlways, otUDTList, ItemClass<TMsUDTItem>(), KV_META(Domains), {}},
        {mrgAlways, otUserList, ItemClass<TMsUserItem>(), KV_META(Users), {}},
        {mrgAlways, otDefaultList, ItemClass<TMsDefaultItem>(), KV_META(Defaults), {}},
        {mrgAlways, otRuleList, ItemClass<TMsRuleItem>(), KV_META(Rules), {}},
        {mrgSchemas, otSchemaList, ItemClass<TMsSchemaItem>(), KV_META(Schemas), {}},
        {mrgSchemas, otXMLSchemaCollList, ItemClass<TMsXMLSchemaCollsItem>(), KV_META(XMLSchemaColls), {}},
        {mrgSynonyms, otSynonymList, ItemClass<TMsSynonymItem>(), KV_META(Synonyms), {}},
        {mrgAlways, otAggregateList, ItemClass<TMSAggregateItem>(), KV_META(Aggregates), {}},
        {mrgAlways, otFullTextCatalogList, ItemClass<TMsFullTextCatalogItem>(), KV_META(FullTextCatalogs), {}},
        {mrgServer2005, otDDLTriggerList, ItemClass<TMSDDLTriggerItem>(), KV_META(DDLTriggers), {}},
        {mrgServer2005, otAssemblyList, ItemClass<TMSAssemblyItem>(), KV_META(Assemblies), {}},
        {mrgServer2005, otPartitionFuncList, ItemClass<TMSPartitionFuncItem>(), KV_META(PartitionFuncs), {}},
        {mrgServer2005, otPartitionSchemaList, ItemClass<TMSPartitionSchemeItem>(), KV_META(PartitionSchemes), {}},
        {mrgServer2005, otQueueList, ItemClass<TMsQueueItem>(), KV_META(Queues), {}},
        {mrgServer2005, otSymmetricKeyList, ItemClass<TMSSymmetricKeyItem>(), KV_META(SymmetricKeys), {}},
        {mrgServer2005, otAsymmetricKeyList, ItemClass<TMSAsymmetricKeyItem>(), KV_META(AsymmetricKeys), {}},
        {mrgServer2005, otCertificateList, ItemClass<TMSCertificateItem>(), KV_META(Certificates), {}},
        {mrgServer2005, otContractList, ItemClass<TMsContractItem>(), KV_META(Contracts), {}},
        {mrgServer2005, otServiceList, ItemClass<TMsServiceItem>(), KV_META(Services), {}},
        {mrgServer2005, otRouteList, ItemClass<TMsRouteItem>(), KV_META(Routes), {}},
        {mrgServer2005, otRemoteServiceBindingList, ItemClass<TMsRemoteServiceBindingItem>(), KV_META(RemoteServiceBindings), {}},
        {mrgServer2005, otMessageTypeList, ItemClass<TMsMessageTypeItem>(), KV_META(MessageTypes), {}},
        {mrgServer2012, otSequenceList, ItemClass<TMsSequenceItem>(), KV_META(Sequences), {}},
    };
    // clang-format on
    return kinds;
}

#undef KV_META

// Holds the same 27 types as MsRootKinds in a different order, so an added kind has to be placed
// here too. For partitioned storage the order works out as function, scheme, table when creating,
// and as table, scheme, function when dropping, because drops walk the list backwards.
const QVector<TkvlObjectType> &MsEmissionKinds()
{
    // Users before the schemas, keys and Service Broker objects they own;
    // assemblies before the types and modules made of them; the parts of
    // tables (types, collections, sequences, data spaces) before tables;
    // defaults and rules after the types and columns they are bound to;
    // modules after the tables they read; the Service Broker kinds in the
    // order of what each names.
    static const QVector<TkvlObjectType> kinds{otSchemaList,
                                               otUserList,
                                               otAssemblyList,
                                               otXMLSchemaCollList,
                                               otUDTList,
                                               otPartitionFuncList,
                                               otPartitionSchemaList,
                                               otSequenceList,
                                               otTableList,
                                               otDefaultList,
                                               otRuleList,
                                               otUDFList,
                                               otViewList,
                                               otProcedureList,
                                               otAggregateList,
                                               otSynonymList,
                                               otDDLTriggerList,
                                               otFullTextCatalogList,
                                               otCertificateList,
                                               otAsymmetricKeyList,
                                               otSymmetricKeyList,
                                               otMessageTypeList,
                                               otContractList,
                                               otQueueList,
                                               otServiceList,
                                               otRouteList,
                                               otRemoteServiceBindingList};
    return kinds;
}

// Answers for one server only, so callers ask twice and need both answers. With a source of
// version 10 and a target of 11, mrgServer2012 fails for the source and sequences stay out of the
// comparison on both sides.
bool MsRootGateHolds(TMsRootGate gate, int serverVersion)
{
    switch (gate) {
    case mrgAlways:
        return true;
    case mrgUserFunctions:
        return SupportsUserFunctions(serverVersion);
    case mrgSchemas:
        return SupportsSchemas(serverVersion);
    case mrgSynonyms:
        return SupportsSynonyms(serverVersion);
    case mrgServer2005:
        return IsServer2005OrLater(serverVersion);
    case mrgServer2012:
        return IsServer2012OrLater(serverVersion);
    }
    // Reached only by a value outside the enumerators above; such a kind is kept out. With no
    // default label, a compiler can warn when a new gate has no case.
    return false;
}

// Works from the version numbers alone and needs no connected database. It does not look at
// ItemClass, while CreateChildren skips a kind whose item class is null; the two agree as long as
// each row has one, as now.
QVector<TkvlObjectType> MsRootObjectTypes(int sourceVersion, int targetVersion)
{
    QVector<TkvlObjectType> types;
    for (const TMsRootKind &kind : MsRootKinds()) {
        if (MsRootGateHolds(kind.Gate, sourceVersion) && MsRootGateHolds(kind.Gate, targetVersion))
            types << kind.ObjectType;
    }
    return types;
}

void TMsDatabaseItem::CreateChildren()
{
    TkvlDatabaseItem::CreateChildren();
    TMSDatabase *source = GetSourceDatabase();
    TMSDatabase *target = GetTargetDatabase();
    // The gates need the versions of two connected servers, so a missing or unconnected side
    // leaves the root without any collection from the table.
    if (!source || !target || !source->IsConnected() || !target->IsConnected())
        return;
    const int sourceVersion = source->GetServerVersion();
    const int targetVersion = target->GetServerVersion();
    for (const TMsRootKind &kind : MsRootKinds()) {
        // The same double gate as in MsRootObjectTypes; the two must change together, or the
        // listed types and the created collections drift apart.
        if (!kind.ItemClass || !MsRootGateHolds(kind.Gate, sourceVersion) ||
            !MsRootGateHolds(kind.Gate, targetVersion))
            continue;
        Collections->AddCollection(*kind.ItemClass, kind.ObjectType, kind.MetaCollection(*source),
                                   kind.MetaCollection(*target), kind.CollectionClass);
    }
}
