#pragma once

// Service Broker objects of a SQL Server database. For now the classes carry
// their identity and their collections; their loading and scripts come with
// their own units.

#include "mssql/MSNamedCollections.h"
#include "mssql/MSObjectKinds.h"

// A message type.
class TMSMessageType : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(MessageType)

public:
    explicit TMSMessageType(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A contract.
class TMSContract : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Contract)

public:
    explicit TMSContract(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A queue.
class TMSQueue : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Queue)

public:
    explicit TMSQueue(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A service.
class TMSService : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Service)

public:
    explicit TMSService(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A route.
class TMSRoute : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Route)

public:
    explicit TMSRoute(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A remote service binding.
class TMSRemoteServiceBinding : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(RemoteServiceBinding)

public:
    explicit TMSRemoteServiceBinding(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// ---- Collections -----------------------------------------------------------

class TMSMessageTypes : public TMSNamedCollection<TMSMessageType, false>
{
};

class TMSContracts : public TMSNamedCollection<TMSContract, false>
{
};

class TMSQueues : public TMSNamedCollection<TMSQueue, true>
{
};

class TMSServices : public TMSNamedCollection<TMSService, false>
{
};

class TMSRoutes : public TMSNamedCollection<TMSRoute, false>
{
};

class TMSRemoteServiceBindings : public TMSNamedCollection<TMSRemoteServiceBinding, false>
{
};
