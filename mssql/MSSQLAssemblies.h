#pragma once

// CLR assemblies of a database (2005 and later) with their files: the main
// file, which carries the code, and further files (symbols, sources). File
// contents are read from the catalog as bytes and scripted as hexadecimal
// literals; a file list can be made equal to another and turned into the
// ALTER ASSEMBLY statements that drop, replace and add files.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TMSAssemblyFile
{
public:
    QString GetFileName() const { return m_fileName; }
    // A different name marks the file changed unless it is the main file.
    void SetFileName(const QString &value);
    const QByteArray &GetContent() const { return m_content; }
    // Marks the content loaded; a different content marks the file changed.
    void SetContent(const QByteArray &value);
    QString GetSourcePath() const { return m_sourcePath; }
    void SetSourcePath(const QString &value);
    // Clearing accepts the current state as the one in the database.
    void SetChangedState(bool changed);

    bool IsNew() const { return StoredFileName.isEmpty(); }
    bool IsModified() const { return Changed || IsNew(); }
    bool ContentLoaded() const { return m_contentLoaded; }

    // The file as a FROM or ADD FILE clause writes it: the source path, the
    // name alone when no content was read, or the content in hex, in
    // 64-byte pieces behind prefix; withName adds the AS N'name' part.
    QString GetSourceText(const QString &prefix, bool withName) const;
    // Copies name, content and main flag; the copy is modified when the
    // source is.
    void Assign(const TMSAssemblyFile &source);

    QString StoredFileName;
    bool IsMain = false;
    bool Changed = false;

private:
    QString m_fileName;
    QByteArray m_content;
    bool m_contentLoaded = false;
    QString m_sourcePath;
};

class TMSAssemblyFiles
{
public:
    int Count() const { return int(m_files.size()); }
    TMSAssemblyFile *GetItem(int index) const { return m_files.at(size_t(index)).get(); }
    TMSAssemblyFile *AddNewFile(const QString &name);
    TMSAssemblyFile *AddLoadedFile(const QString &name, const QByteArray &content, bool isMain);
    void DeleteFile(int index, bool remember);
    void Clear();
    // Names compare without regard to case.
    int IndexOfName(const QString &name, bool skipMain) const;
    TMSAssemblyFile *GetMainFile() const;
    bool IsModified() const;
    void ResetStates(bool keep);
    QString GetFileNamesText(const QString &separator) const;
    // Makes this list like the source's: its main file, its other files by
    // name, without the files the source does not have (their stored names
    // are remembered for the next ALTER).
    void UpdateFrom(const TMSAssemblyFiles &source, bool copyContent);
    bool IsEqual(const TMSAssemblyFiles &other, bool compareContent) const;
    QString GetAlterSQL(const QString &name, const QString &withClause) const;
    void Assign(const TMSAssemblyFiles &source);

    QStringList DeletedNames;

private:
    std::vector<std::unique_ptr<TMSAssemblyFile>> m_files;
};

class TMSAssembly : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Assembly)

public:
    explicit TMSAssembly(TCollection *collection = nullptr);

    enum : int { acComment = 0, acPermission = 2, acVisible = 3, acFiles = 8 };

    TMSAssemblyFiles *Files() const { return m_files.get(); }
    bool GetVisible() const { return m_visible; }
    void SetVisible(bool value);
    TMSAssemblyPermission GetPermission() const { return m_permission; }
    void SetPermission(TMSAssemblyPermission value);
    QDateTime CreateDate;
    QString ClrName;

    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }
    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }

    // One row of the file query.
    void LoadFileRow(const kv::DbRow &row);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    bool IsModified() const override;
    QString GetAlterSQL() override;
    void ResetModifications(bool keep) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    // ALTER ASSEMBLY cannot rename: the old name is taken back.
    QString GetRenameSQL(const QString &oldName) override;

private:
    std::unique_ptr<TMSAssemblyFiles> m_files;
    bool m_visible = true;
    TMSAssemblyPermission m_permission = msapSafe;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMSAssemblies : public TMSCollectionOf<TMSNonSchemaCollection, TMSAssembly>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSAssembly *GetAssembly(int index) const { return GetItems(index); }
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // The files of one assembly, or of all with an empty name.
    static QString GetFilesSQL(const QString &name);
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;
};
