#pragma once

// Storage of a SQL Server database: filegroups and database files here (for
// now their identity and collections; their loading and scripts come with
// their own unit), partition functions and schemes (MSSQLPartitions) and
// full-text catalogs (MSSQLFullText).

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLPartitions.h"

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
