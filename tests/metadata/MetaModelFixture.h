#pragma once

// A small metadata model for the tests: a database whose tables and
// columns write a readable script of their modification lists, and whose
// collections load from a loader the test supplies.

#include "metadata/MetaDatabase.h"

#include <functional>

// "CREATE t", "DROP t", "RENAME a TO b", "ALTER t" or the literal SQL, one per line.
QString DescribeModifications(const TMetaObject &object);

template <class Base> class TScripted : public Base
{
public:
    using Base::Base;
    QString GetAlterSQL() override { return DescribeModifications(*this); }
};

using TTestColumn = TScripted<TMetaField>;

class TTestColumns : public TMetaFields
{
public:
    explicit TTestColumns(TMetaObject *owner)
        : TMetaFields(owner, false, TMetaNamedItemClassOf<TTestColumn>::Get())
    {
    }
    std::function<void(TTestColumns &)> Loader;
    void LoadItems() override
    {
        if (Loader)
            Loader(*this);
    }
    void LoadNames() override { LoadItems(); }
    TTestColumn *AddColumn(const QString &name)
    {
        return static_cast<TTestColumn *>(TMetaCollection::Add(name));
    }
};

class TTestTable : public TScripted<TMetaTable>
{
public:
    using TScripted<TMetaTable>::TScripted;
    TTestColumns *Columns() const { return static_cast<TTestColumns *>(Fields()); }

protected:
    std::unique_ptr<TMetaFields> CreateFields() override { return std::make_unique<TTestColumns>(this); }
};

class TTestTables : public TMetaTables
{
public:
    explicit TTestTables(TMetaObject *owner)
        : TMetaTables(owner, false, TMetaNamedItemClassOf<TTestTable>::Get())
    {
    }
    std::function<void(TTestTables &)> Loader;
    void LoadItems() override
    {
        if (Loader)
            Loader(*this);
    }
    void LoadNames() override { LoadItems(); }
    TTestTable *GetTable(int index) const { return static_cast<TTestTable *>(TCollection::GetItem(index)); }
    TTestTable *AddTable(const QString &name)
    {
        return static_cast<TTestTable *>(TMetaCollection::Add(name));
    }
};

class TTestDatabase : public TMetaDatabase
{
public:
    using TMetaDatabase::TMetaDatabase;
    TTestTables *TestTables() const { return static_cast<TTestTables *>(Tables()); }
    bool UsesSchemaNamespace(const TMetaCollection *collection) const override { return UseSchemas; }
    QString GetPort() const override { return m_port; }
    void SetPort(const QString &value) override { m_port = value; }
    bool CanChangeNameSpace() const override { return MoveSchemas; }
    void SetUseSchemas(bool value)
    {
        UseSchemas = value;
        ChangedNameSpaceRules();
    }
    bool UseSchemas = false;
    bool MoveSchemas = false;

protected:
    std::unique_ptr<TMetaCollection> CreateTables() override { return std::make_unique<TTestTables>(this); }

private:
    QString m_port;
};

// A database that is not new, with the tables `names` loaded (each with
// the columns `columns`).
TMetaObjectPtr<TTestDatabase> MakeLoadedDatabase(const QStringList &tables, const QStringList &columns = {});
