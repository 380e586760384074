#pragma once

// Service Broker objects of a SQL Server database. For now the classes carry
// their identity; their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"

// A message type.
class TMSMessageType : public IMSClassIdentity
{
    KV_MS_CLASS_ID(MessageType)

public:
    virtual ~TMSMessageType() = default;
};

// A contract.
class TMSContract : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Contract)

public:
    virtual ~TMSContract() = default;
};

// A queue.
class TMSQueue : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Queue)

public:
    virtual ~TMSQueue() = default;
};

// A service.
class TMSService : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Service)

public:
    virtual ~TMSService() = default;
};

// A route.
class TMSRoute : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Route)

public:
    virtual ~TMSRoute() = default;
};

// A remote service binding.
class TMSRemoteServiceBinding : public IMSClassIdentity
{
    KV_MS_CLASS_ID(RemoteServiceBinding)

public:
    virtual ~TMSRemoteServiceBinding() = default;
};
