#pragma once

// Filegroups, database files, partition functions and schemes, and full-text
// catalogs of a SQL Server database. For now the classes carry their
// identity; their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"

// A database file.
class TMSFile : public IMSClassIdentity
{
    KV_MS_CLASS_ID(File)

public:
    virtual ~TMSFile() = default;
};

// A filegroup.
class TMSFileGroup : public IMSClassIdentity
{
    KV_MS_CLASS_ID(FileGroup)

public:
    virtual ~TMSFileGroup() = default;
};

// A partition function.
class TMSPartitionFunc : public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionFunc)

public:
    virtual ~TMSPartitionFunc() = default;
};

// A partition scheme.
class TMSPartitionScheme : public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionScheme)

public:
    virtual ~TMSPartitionScheme() = default;
};

// A full-text catalog.
class TMSFullTextCatalog : public IMSClassIdentity
{
    KV_MS_CLASS_ID(FullTextCatalog)

public:
    virtual ~TMSFullTextCatalog() = default;
};
