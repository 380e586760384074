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

// A contract cannot be altered: a difference re-creates it. The server
// refuses to drop a contract that a service uses: the target's services
// leave it before the drop and take it again after the create.
class TMsContractItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    bool MustRecreate(int direction) override { return true; }
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;

private:
    // The target's services that leave the contract in the direction's
    // re-creation, between its drop and its create.
    QStringList m_recreatedUsers[2];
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
