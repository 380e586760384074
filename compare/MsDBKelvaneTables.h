#pragma once

// The compare items of tables and their columns, indexes, foreign keys,
// checks and DML triggers.

#include "compare/MsDBKelvaneBase.h"

#include <QList>
#include <QStringList>

#include <utility>

class TMSTable;
class TMSField;
class TMSIndex;

// fromTable's column names in their order that toTable also has; true when
// they are all of toTable's columns and some position differs.
bool ColumnOrderDiffers(TMSTable *fromTable, TMSTable *toTable, QStringList &list);
bool PartitionsEqual(TMSTable *a, TMSTable *b);

// What one rebuild of a table changes: its columns into a new order (empty:
// kept) and new IDENTITY settings of columns.
struct TMsIdentityChange {
    QString FieldName;
    bool IsIdentity = false;
    bool NotForRepl = false;
    qint64 IdentitySeed = 1;
    qint64 IdentityInc = 1;
};
struct TMsTableRebuild {
    QStringList ColumnOrder;
    QList<TMsIdentityChange> Identities;
    bool IsEmpty() const { return ColumnOrder.isEmpty() && Identities.isEmpty(); }
};

// The script that rebuilds the table through the table model's rebuild
// editors. The model is left as it was: column order, identity settings,
// the enabled state of constraints and triggers, change bits, and no
// temporary table in the database. When the rebuild would have to re-create
// encrypted objects, a commented note names them and the rebuild to make;
// empty when the editor declines for any other reason.
QString TableRebuildScript(TMSTable *table, const TMsTableRebuild &rebuild);

class TMsFieldItem;

class TMsTableItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;

    // 0 nothing to do, 1 a column found a different order, 2 its scripts were made.
    quint8 ColumnOrderState = 0;
    // The rebuild of each direction was added (a direction's scripts are
    // made afresh by its own classification, so each adds its own).
    bool ColumnOrderScripted[2] = {false, false};

    // Called by a column's change script: the table's columns must be put in
    // the other side's order, or the column's identity changes. The rebuild
    // is built once all columns of the direction were compared, from the
    // model as loaded, and added to the scripts of the first column that
    // asked.
    void RequestColumnOrderRebuild(int direction, TMsFieldItem *column);
    void RequestIdentityRebuild(int direction, TMsFieldItem *column, const TMsIdentityChange &change);
    void AfterClassify(int direction) override;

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
    // Drops of the foreign keys on table of the other tables that are dropped too.
    void AddReferencingKeyDrops(int direction, TMSTable *table);

    struct TRebuildRequest {
        TMsFieldItem *OrderColumn = nullptr;
        QList<std::pair<TMsFieldItem *, TMsIdentityChange>> Identities;
    };
    TRebuildRequest m_rebuild[2];
};

class TMsFieldItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddChangeScript(TMetaObject *object, int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
    bool PropertyValuesEqual(TMetaObject *object1, TMetaObject *object2, quint16 propertyId) override;
    TMsTableItem *GetTableItem() const;

private:
    // The indexes over the column that the direction drops (target only).
    QStringList DroppedIndexesOver(TMSField *column, int direction) const;
    // Whether the direction drops a check of the table by itself (target only).
    bool DropsCheck(const QString &name, int direction) const;
};

class TMsIndexItem : public TMsSubItem
{
public:
    using TMsSubItem::TMsSubItem;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddChangeScript(TMetaObject *object, int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;

private:
    // The drops and creates of the foreign keys that reference a key the
    // change drops and creates again.
    void ReferencingKeyScripts(TMSIndex *index, int direction, QString &drops, QString &creates) const;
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
    qint32 GetCreateOrder() const override { return kForeignKeyCreateOrder; }
    qint32 GetDropOrder() const override { return kForeignKeyDropOrder; }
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
