#pragma once

// A small metadata model and compare items for the engine's tests: objects
// with a definition (property 37), a size (property 10) and a comment
// (property 1) whose setters record changes, and whose ALTER text lists
// them; tables own columns of the same kind. Collections load rows the test
// gives and report their progress.

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "metadata/MetaDatabase.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// Called by every recording setter of the model with the property id;
// a test may throw from it.
extern std::function<void(quint16 propertyId)> g_modelSetterHook;

class TCmpObject : public TMetaItem
{
public:
    using TMetaItem::TMetaItem;

    const QString &Definition() const { return m_definition; }
    void SetDefinition(const QString &value);
    int Size() const { return m_size; }
    void SetSize(int value);
    void SetComment(const QString &value) override;
    // Without recording, for loading.
    void LoadValues(const QString &definition, int size, const QString &comment);

    QString GetCreateSQL() override;
    QString GetAlterSQL() override;
    void Assign(const TPersistent *source) override;
    using TMetaItem::Assign;

private:
    QString m_definition;
    int m_size = 0;
};

struct TCmpRow {
    QString nameSpace;
    QString name;
    QString definition;
    int size = 0;
    QString comment;
    bool system = false;
    QStringList columns; // "name:definition"
};

class TCmpObjects : public TMetaItemsCollection
{
public:
    TCmpObjects(TMetaObject *owner, const TMetaNamedItemClass &itemClass);

    bool CaseSensitive = true;
    bool NameSpaces = true;
    bool HashNameSpaces = true;
    std::vector<TCmpRow> Rows;
    // "name|namespace" of every lookup.
    QStringList Lookups;

    bool IsCaseSensitive() const override { return CaseSensitive; }
    bool UsesNameSpaces() const override { return NameSpaces; }
    bool HashesNameSpaces() const override { return NameSpaces && HashNameSpaces; }
    TMetaNamedItem *FindItem(const QString &name, const QString &nameSpace, int objectId) override
    {
        Lookups << name + QLatin1Char('|') + nameSpace;
        return TMetaItemsCollection::FindItem(name, nameSpace, objectId);
    }
    void LoadItems() override;
    void LoadNames() override { LoadItems(); }
    TCmpObject *Object(int index) const { return static_cast<TCmpObject *>(GetItem(index)); }
    TCmpObject *FindObject(const QString &name) const;
};

class TCmpTable : public TCmpObject
{
public:
    using TCmpObject::TCmpObject;
    TCmpObjects *Columns() const { return m_columns.get(); }
    void CreateSubCollections() override;

private:
    std::unique_ptr<TCmpObjects> m_columns;
};

class TCmpDatabase : public TMetaDatabase
{
public:
    explicit TCmpDatabase(TCollection *collection = nullptr);
    // The comment is the database's one compared property; its changes are recorded.
    void SetComment(const QString &value) override;
    QString GetAlterSQL() override;
    void Assign(const TPersistent *source) override;
    using TMetaDatabase::Assign;
    TCmpObjects *Views() const { return m_views.get(); }
    TCmpObjects *TablesList() const { return static_cast<TCmpObjects *>(Tables()); }
    bool UsesSchemaNamespace(const TMetaCollection *collection) const override { return true; }
    void CreateSubCollections() override;

protected:
    std::unique_ptr<TMetaCollection> CreateTables() override;

private:
    std::unique_ptr<TCmpObjects> m_views;
};

TMetaObjectPtr<TCmpDatabase> MakeCmpDatabase(const QString &name);

// Compare items of the model.
class TCmpItem : public TkvlCompareItem
{
public:
    using TkvlCompareItem::TkvlCompareItem;
    bool HasChildCollections() const override { return false; }
    int GetScriptStage() const override { return 2; }
    qint32 GetCreateOrder() const override { return 11; }
    qint32 GetDropOrder() const override { return 12; }
    qint32 GetChangeOrder() const override { return 13; }
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TCmpColumnItem : public TCmpItem
{
public:
    using TCmpItem::TCmpItem;
    int GetScriptStage() const override { return 1; }
    qint32 GetCreateOrder() const override { return 0; }
    qint32 GetDropOrder() const override { return 0; }
    qint32 GetChangeOrder() const override { return 0; }
};

class TCmpTableItem : public TCmpItem
{
public:
    using TCmpItem::TCmpItem;
    bool HasChildCollections() const override { return true; }
    int GetScriptStage() const override { return 1; }
    qint32 GetCreateOrder() const override { return 0; }
    qint32 GetDropOrder() const override { return 0; }
    qint32 GetChangeOrder() const override { return 0; }
    void CreateChildren() override;
};

// Edges given by the test: (dependent, depends on) per side.
class TCmpDeps : public TkvlDepsCalculator
{
public:
    explicit TCmpDeps(TkvlDatabaseItem *root, const std::vector<std::pair<TMetaObject *, TMetaObject *>> *edges)
        : TkvlDepsCalculator(root), m_edges(edges)
    {
    }
    void LoadDependencies(TkvlDepsCalculatorItems &edges, int side) override;

private:
    const std::vector<std::pair<TMetaObject *, TMetaObject *>> *m_edges;
};

class TCmpRoot : public TkvlDatabaseItem
{
public:
    using TkvlDatabaseItem::TkvlDatabaseItem;
    void CreateChildren() override;
    TkvlCompareItemsCollection *Views() const { return Collections->GetItems(0); }
    TkvlCompareItemsCollection *Tables() const { return Collections->GetItems(1); }

    std::vector<std::pair<TMetaObject *, TMetaObject *>> Edges[2];
    int AfterAnalyzeCalls = 0;
    // The order codes EmitOrderedScripts emits, in this order.
    QVector<qint32> OrderCodes{13, 11, 12};

    void AfterAnalyze() override { ++AfterAnalyzeCalls; }
    // The root's own scripts, then the dependency-ordered body (stage 1,
    // no order code), then the scripts of each order code.
    void EmitOrderedScripts(int direction, TkvlSortedItems &items, TkvlDepsCalculator &calculator) override;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TCmpDeps>(this, Edges);
    }
    TMetaObjectPtr<TMetaDatabase> CreateSpareDatabase(TMetaDatabase *) override;
    // Database names never count as a difference here.
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// The final scripts of a direction, one text per script.
QStringList FinalTexts(const TkvlDatabaseItem *root, int direction);

// Options of the model's types: schemas (49), views (7: 1, 37, 10 with 10
// compare-only), tables (2: 1) and columns (3: 37), views and tables under
// schemas, columns under tables.
class TCmpOptions : public TkvlCompareOptions
{
public:
    TCmpOptions();
};

// The scripts of a direction as "kind/stage/order:text" lines.
QStringList ScriptLines(const TkvlCompareItem *item, int direction);
