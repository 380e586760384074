#pragma once

// The compare items of tables and their columns, indexes, foreign keys,
// checks and DML triggers.

#include "compare/MsDBKelvaneBase.h"

#include <QStringList>

class TMSTable;
class TMSField;

// fromTable's column names in their order that toTable also has; true when
// they are all of toTable's columns and some position differs.
bool ColumnOrderDiffers(TMSTable *fromTable, TMSTable *toTable, QStringList &list);
bool PartitionsEqual(TMSTable *a, TMSTable *b);

// The table rebuild scripts of a different column order and of an identity
// change. The rebuild editors of the table model are not present yet: this
// answers a note that names the rebuild the user has to make.
QString TableColumnOrderRebuildScript(TMSTable *table, const QStringList &order);
QString TableIdentityRebuildScript(TMSTable *table, TMSField *column);

class TMsTableItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    // 0 nothing to do, 1 a column found a different order, 2 its scripts were made.
    quint8 ColumnOrderState = 0;
    // The rebuild of each direction was added (a direction's scripts are
    // made afresh by its own classification, so each adds its own).
    bool ColumnOrderScripted[2] = {false, false};

    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
    void AddCircularNote(int direction, const THashedList *pending = nullptr,
                         const TkvlDepsCalculatorItems *edges = nullptr) override;
    bool HasChildCollections() const override { return true; }
    void CreateChildren() override;
    void BeforeCompareProperties(int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;

private:
    void AddCreationScripts(int direction, quint8 kind);
};

class TMsFieldItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddChangeScript(TMetaObject *object, int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
    TMsTableItem *GetTableItem() const;
};

class TMsIndexItem : public TMsSubItem
{
public:
    using TMsSubItem::TMsSubItem;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// Indexes pair by their columns: two indexes of different names over the
// same columns are compared, not dropped and re-created.
class TMsIndexItemCollection : public TMsCompareItemsCollection
{
public:
    using TMsCompareItemsCollection::TMsCompareItemsCollection;
    std::unique_ptr<TkvlCompareItemsCollection> NewInstance(const TCollectionItemClass &itemClass,
                                                            TkvlCompareItem *owner) const override;
    TMetaObject *FindPartner(TMetaObject *object, TMetaCollection *otherCollection, const QString &schema) override;
};

class TMsForeignKeyItem : public TMsSubItem
{
public:
    using TMsSubItem::TMsSubItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsCheckItem : public TMsSubItem
{
public:
    using TMsSubItem::TMsSubItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsTriggerItem : public TMsSubItem
{
public:
    using TMsSubItem::TMsSubItem;
    void AddChangeScript(TMetaObject *object, int direction) override;
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
