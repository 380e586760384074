#pragma once

// The storage layout of a database: its filegroups (data and, from 2008 on,
// FILESTREAM groups) and its data and log files. Their DDL is ALTER DATABASE
// and runs outside a transaction. Besides their own ADD, REMOVE, MODIFY and
// rename statements they give the file clauses of CREATE DATABASE and the
// filegroup part of the database's change script.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"

#include <QString>

enum TMSFileGroupType : int { msfgtFile = 0, msfgtFileStream = 1 };

// The size text of a number of 8-KB pages: "0", "<n> MB" when it is a whole
// number of megabytes, else "<n> KB".
QString PagesToSizeText(qint64 pages);

// A database file (its name is the logical file name).
class TMSFile : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(File)

public:
    explicit TMSFile(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}

    // Change bits.
    enum : int { fcSize = 1, fcMaxSize = 2, fcGrowth = 3, fcFileName = 4 };
    // Values of FileType.
    enum : quint8 { ftRows = 0, ftLog = 1, ftFileStream = 2 };

    bool IsPercentGrowth = false;
    // Read and copied only.
    int State = 0;
    // Empty for log files.
    QString FileGroupName;
    // 0 data, 1 log, 2 FILESTREAM, 3 and 4 as the catalog numbers them.
    quint8 FileType = ftRows;

    // In 8-KB pages.
    int GetSize() const { return m_size; }
    void SetSize(int pages);
    // In 8-KB pages; 0 and negative values mean unlimited, so a change
    // between them records nothing.
    int GetMaxSize() const { return m_maxSize; }
    void SetMaxSize(int pages);
    // Pages, or a percentage with IsPercentGrowth; 0 = no growth. A change
    // between 0 and a negative value records nothing.
    int GetGrowth() const { return m_growth; }
    void SetGrowth(int value);
    // The physical file name; a change is recorded only where the server
    // can move a file (2005 on).
    QString GetFileName() const { return m_fileName; }
    void SetFileName(const QString &value);

    bool IsLogFile() const { return FileType == ftLog; }
    // The file clause of ADD FILE and CREATE DATABASE.
    QString GetFileSpecText() const;

    void Assign(const TPersistent *source) override;
    using TMSItemWOTran::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;
    bool SupportsDependencies() const override { return false; }

private:
    QString GrowthText() const;
    QString MaxSizeText() const;

    int m_size = 0;
    int m_growth = 0;
    int m_maxSize = 0;
    QString m_fileName;
};

// A filegroup.
class TMSFileGroup : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(FileGroup)

public:
    explicit TMSFileGroup(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}

    // Change bits.
    enum : int { gcDefault = 1, gcReadOnly = 2 };

    bool GetIsDefault() const { return m_isDefault; }
    void SetIsDefault(bool value);
    bool GetIsReadOnly() const { return m_isReadOnly; }
    void SetIsReadOnly(bool value);
    // Not a recorded property.
    TMSFileGroupType FileGroupType = msfgtFile;

    // The files of the database in this group (names compared ignoring
    // case); the files are read again when stale.
    int GetFileCount();

    // The parts of the database's change script for this group: `main` its
    // modification script, `deferred` what must wait until the files of the
    // script exist. A new group is made DEFAULT or READONLY only in
    // `deferred`: the server refuses both on a group without files. The
    // group's flags and change bits are as before afterwards, also when the
    // script fails.
    virtual void GetDatabaseAlterSQL(QString &deferred, QString &main);

    void Assign(const TPersistent *source) override;
    using TMSItemWOTran::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;
    bool SupportsDependencies() const override { return false; }

private:
    QString ModifyStatement(const QString &name, const QString &action) const;

    bool m_isDefault = false;
    bool m_isReadOnly = false;
};

// ---- Collections -----------------------------------------------------------

class TMSFiles : public TMSCollectionOf<TMSBaseCollection, TMSFile>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSFile *FindByName(const QString &name) { return FindObject(name); }
    // "  ( clause )," lines of the files of that group (ignoring case), the
    // last separator cut; an empty name selects the files without a group
    // (the log files).
    QString GetGroupFileSpecs(const QString &groupName) const;

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};

class TMSFileGroups : public TMSCollectionOf<TMSBaseCollection, TMSFileGroup>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSFileGroup *FindByName(const QString &name) { return FindObject(name); }
    // The first data group that is the default; empty when none.
    QString GetDefaultFileGroupName() const;

    // The ON part of CREATE DATABASE (PRIMARY first) in `fileSpecs`, and in
    // `statements` what runs after the creation: groups without files and
    // the read-only settings.
    virtual void GetCreateDatabaseText(QString &statements, QString &fileSpecs);
    // The LOG ON part of CREATE DATABASE.
    virtual QString GetLogFilesText();

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
};
