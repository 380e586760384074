#pragma once

// The light database-wide lists that name every DML trigger and every index
// together with the table or view it belongs to. For now they carry their
// identity and their place among the database's collections; their queries
// come with their own unit.

#include "metadata/BaseMeta.h"
#include "mssql/MSObjectKinds.h"

class TMSDatabase;

// One entry: the name of a trigger or index, the schema of its table.
class TMSListItem : public TMetaObject
{
public:
    explicit TMSListItem(TCollection *collection = nullptr) : TMetaObject(collection) {}

    qint32 Oid = 0;
    QString TableName;
};

// A trigger of a table or view.
class TMSTriggerItem : public TMSListItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(TriggerItem)

public:
    explicit TMSTriggerItem(TCollection *collection = nullptr) : TMSListItem(collection) {}
};

// An index of a table or view.
class TMSIndexItem : public TMSListItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(IndexItem)

public:
    explicit TMSIndexItem(TCollection *collection = nullptr) : TMSListItem(collection) {}
};

// A list of entries of one database; it keeps the entries per schema.
class TMSList : public TMetaCollection
{
public:
    TMSList(TMSDatabase *database, const TMetaNamedItemClass &itemClass);

    TMSDatabase *GetMSDatabase() const { return m_database; }
    bool UsesNameSpaces() const override { return true; }
    // Nothing to read until the lists get their queries.
    void LoadItems() override {}
    void LoadNames() override {}

private:
    TMSDatabase *m_database;
};

class TMSTriggerList : public TMSList
{
public:
    explicit TMSTriggerList(TMSDatabase *database);
};

class TMSIndexList : public TMSList
{
public:
    explicit TMSIndexList(TMSDatabase *database);
};
