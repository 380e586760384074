#pragma once

// The light database-wide lists that name every DML trigger and every index
// together with the table or view it belongs to, so that code meeting one by
// name finds it without loading every table; an entry hands out the full
// model object from its table's collection.

#include "metadata/BaseMeta.h"
#include "mssql/MSObjectKinds.h"
#include "platform/DataAccess.h"

class TMSDatabase;
class TMSTrigger;
class TMSTriggers;
class TMSIndex;
class TMSIndices;

// One entry: the name of a trigger or index, the schema of its table.
class TMSListItem : public TMetaObject
{
public:
    explicit TMSListItem(TCollection *collection = nullptr) : TMetaObject(collection) {}

    TMSDatabase *GetMSDatabase() const;
    // The catalog id: the trigger's object id, or the index id in its table.
    qint32 Oid = 0;
    QString TableName;
    bool System = false;
    virtual bool GetSystem() const { return System; }
    // The model object of the entry, from its table's collection; null when
    // the table is not in the model or has no item of that name.
    virtual TMetaObject *GetMetaObject() = 0;

    void Assign(const TPersistent *source) override;
    using TMetaObject::Assign;
};

// A trigger of a table or view.
class TMSTriggerItem : public TMSListItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(TriggerItem)

public:
    explicit TMSTriggerItem(TCollection *collection = nullptr) : TMSListItem(collection) {}

    bool IsCLR = false;
    bool Disabled = false;
    TMetaObject *GetMetaObject() override;
};

// An index of a table or view.
class TMSIndexItem : public TMSListItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(IndexItem)

public:
    explicit TMSIndexItem(TCollection *collection = nullptr) : TMSListItem(collection) {}

    // The object id of the index's table.
    qint32 TableOid = 0;
    bool Disabled = false;
    TMetaObject *GetMetaObject() override;
};

// A list of entries of one database; it keeps the entries per schema.
class TMSList : public TMetaCollection
{
public:
    TMSList(TMSDatabase *database, const TMetaNamedItemClass &itemClass);

    TMSDatabase *GetMSDatabase() const { return m_database; }
    TMSListItem *GetItem(int index) const { return static_cast<TMSListItem *>(TCollection::GetItem(index)); }
    bool UsesNameSpaces() const override { return true; }
    // The first entry of that name (exact), on that table and in that schema
    // when they are given.
    TMSListItem *FindEntry(const QString &name, const QString &tableName, const QString &schema);
    // "table.item" in that schema.
    TMetaNamedItem *FindItem(const QString &qualifiedName, const QString &schema, int objectId) override;
    void LoadItems() override;
    void LoadNames() override { LoadItems(); }
    void Assign(const TPersistent *source) override;

    virtual void FillRow(const kv::DbRow &row);
    virtual QString GetSelectSQL() = 0;

private:
    TMSDatabase *m_database;
};

class TMSTriggerList : public TMSList
{
public:
    explicit TMSTriggerList(TMSDatabase *database);
    void FillRow(const kv::DbRow &row) override;
    QString GetSelectSQL() override;
};

class TMSIndexList : public TMSList
{
public:
    explicit TMSIndexList(TMSDatabase *database);
    void FillRow(const kv::DbRow &row) override;
    QString GetSelectSQL() override;
};

// The trigger and index collections of a table (or view) of the database.
TMSTriggers *FindTriggerCollection(TMSDatabase *database, const QString &tableName, const QString &schema);
TMSIndices *FindIndexCollection(TMSDatabase *database, const QString &tableName, const QString &schema);
