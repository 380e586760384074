#pragma once

// Filegroups, database files, partition functions and schemes, and full-text
// catalogs of a SQL Server database. For now the classes carry their
// identity and their collections; their loading and scripts come with their
// own units.

#include "mssql/MSNamedCollections.h"
#include "mssql/MSObjectKinds.h"

// A database file.
class TMSFile : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(File)

public:
    explicit TMSFile(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A filegroup.
class TMSFileGroup : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(FileGroup)

public:
    explicit TMSFileGroup(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A partition function.
class TMSPartitionFunc : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionFunc)

public:
    explicit TMSPartitionFunc(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A partition scheme.
class TMSPartitionScheme : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionScheme)

public:
    explicit TMSPartitionScheme(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// A full-text catalog.
class TMSFullTextCatalog : public TMetaNamedItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(FullTextCatalog)

public:
    explicit TMSFullTextCatalog(TCollection *collection = nullptr) : TMetaNamedItem(collection) {}
};

// ---- Collections -----------------------------------------------------------

class TMSFiles : public TMSNamedCollection<TMSFile, false>
{
};

class TMSFileGroups : public TMSNamedCollection<TMSFileGroup, false>
{
};

class TMSPartitionFuncs : public TMSNamedCollection<TMSPartitionFunc, false>
{
};

class TMSPartitionSchemes : public TMSNamedCollection<TMSPartitionScheme, false>
{
};

class TMsFullTextCatalogs : public TMSNamedCollection<TMSFullTextCatalog, false>
{
};
