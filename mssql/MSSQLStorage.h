#pragma once

// Filegroups, database files, partition functions and schemes, and full-text
// catalogs of a SQL Server database. For now the classes carry their
// identity and their collections; their loading and scripts come with their
// own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"

// A database file.
class TMSFile : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(File)

public:
    explicit TMSFile(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}
};

// A filegroup.
class TMSFileGroup : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(FileGroup)

public:
    explicit TMSFileGroup(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}

    // The parts of the database's storage script for this filegroup: `main`
    // its modification script, `deferred` what runs once its files exist.
    // Nothing yet.
    virtual void GetDatabaseAlterSQL(QString &deferred, QString &main)
    {
        deferred.clear();
        main.clear();
    }
};

// A partition function.
class TMSPartitionFunc : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionFunc)

public:
    explicit TMSPartitionFunc(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A partition scheme.
class TMSPartitionScheme : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionScheme)

public:
    explicit TMSPartitionScheme(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A full-text catalog.
class TMSFullTextCatalog : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(FullTextCatalog)

public:
    explicit TMSFullTextCatalog(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}
};

// ---- Collections -----------------------------------------------------------

class TMSFiles : public TMSCollectionOf<TMSBaseCollection, TMSFile>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSFileGroups : public TMSCollectionOf<TMSBaseCollection, TMSFileGroup>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    // The ON part of CREATE DATABASE (PRIMARY first) in `fileSpecs`, and in
    // `statements` what runs after the creation. Nothing yet.
    virtual void GetCreateDatabaseText(QString &statements, QString &fileSpecs)
    {
        statements.clear();
        fileSpecs.clear();
    }
    // The LOG ON part of CREATE DATABASE. Nothing yet.
    virtual QString GetLogFilesText() { return QString(); }
};

class TMSPartitionFuncs : public TMSCollectionOf<TMSNonSchemaCollection, TMSPartitionFunc>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSPartitionSchemes : public TMSCollectionOf<TMSNonSchemaCollection, TMSPartitionScheme>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMsFullTextCatalogs : public TMSCollectionOf<TMSNonSchemaCollection, TMSFullTextCatalog>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
