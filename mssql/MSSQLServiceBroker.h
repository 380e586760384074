#pragma once

// Service Broker objects of a SQL Server database. For now the classes carry
// their identity and their collections; their loading and scripts come with
// their own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"

// A message type.
class TMSMessageType : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(MessageType)

public:
    explicit TMSMessageType(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A contract.
class TMSContract : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Contract)

public:
    explicit TMSContract(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A queue.
class TMSQueue : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Queue)

public:
    explicit TMSQueue(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A service.
class TMSService : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Service)

public:
    explicit TMSService(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A route.
class TMSRoute : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Route)

public:
    explicit TMSRoute(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A remote service binding.
class TMSRemoteServiceBinding : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(RemoteServiceBinding)

public:
    explicit TMSRemoteServiceBinding(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// ---- Collections -----------------------------------------------------------

class TMSMessageTypes : public TMSCollectionOf<TMSNonSchemaCollection, TMSMessageType>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSContracts : public TMSCollectionOf<TMSNonSchemaCollection, TMSContract>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSQueues : public TMSCollectionOf<TMSBaseObjCollection, TMSQueue>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSServices : public TMSCollectionOf<TMSNonSchemaCollection, TMSService>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSRoutes : public TMSCollectionOf<TMSNonSchemaCollection, TMSRoute>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSRemoteServiceBindings : public TMSCollectionOf<TMSNonSchemaCollection, TMSRemoteServiceBinding>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
