#pragma once

// The compare items of the Service Broker objects: queues, contracts,
// services, routes, remote service bindings and message types.

#include "compare/MsDBKelvaneBase.h"

// "None", "Empty", "Well Formed XML", "Valid XML".
QString ValidationTypeText(int validation);

// A queue is always altered in place: a re-created queue would lose the
// messages waiting in it, and cannot be dropped while a service uses it.
class TMsQueueItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    bool MustRecreate(int direction) override { return false; }
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// A contract cannot be altered: a difference re-creates it.
class TMsContractItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    bool MustRecreate(int direction) override { return true; }
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsServiceItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsRouteItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsRemoteServiceBindingItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsMessageTypeItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
