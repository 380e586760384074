#pragma once

// Full-text catalogs with their indexes and indexed columns: the catalog
// views and FULLTEXT statements of 2005 and later, the system tables and
// sp_fulltext_* procedures of 7.0 and 2000. The indexes and columns of a
// catalog are scripted as part of it; copying another catalog's indexes
// keeps the previous ones in a snapshot, and the catalog's change script is
// the difference between the two.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <memory>

class TMSFullTextCatalog;

class TMSFTSubCollection : public TMSBaseObjCollection
{
public:
    using TMSBaseObjCollection::TMSBaseObjCollection;
    TMSDatabase *GetMSDatabase() const override;
    TMSFullTextCatalog *Catalog() const;
};

// The full-text index of one table; its name and namespace are the table's.
class TMSFullTextIndex : public TMSBaseItem
{
public:
    explicit TMSFullTextIndex(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    quint8 ChangeTracking = 0; // 0 AUTO, 1 MANUAL, 2 OFF
    qint32 CatalogId = 0;
    QString KeyIndexName;
    bool IsEnabled = false;
    qint32 ObjectId = 0;
    qint32 UniqueIndexId = 0;

    TMSFullTextCatalog *Catalog() const;
    // The statements that make `old` (the index as it was) into this one.
    QString GetAlterScript(TMSFullTextIndex *old);

    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;

private:
    QString TableText() const;
};

// One indexed column; its name is the column's.
class TMSFullTextIndexColumn : public TMSBaseItem
{
public:
    explicit TMSFullTextIndexColumn(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    qint32 ColumnId = 0;
    qint32 ObjectId = 0;
    qint32 TypeColumnId = 0;
    QString TypeColumnName;
    qint32 LanguageId = 0;
    QString LanguageName;
    // The matching column of the snapshot while an alter text is built.
    TMSFullTextIndexColumn *OldColumn = nullptr;

    // The column as CREATE and ALTER FULLTEXT INDEX list it.
    QString DefinitionText() const;
    bool IsUnchanged() const;

    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
};

class TMSFullTextIndices : public TMSCollectionOf<TMSFTSubCollection, TMSFullTextIndex>
{
public:
    explicit TMSFullTextIndices(TMetaObject *owner, bool withSnapshot = true);
    ~TMSFullTextIndices() override;

    bool UsesNameSpaces() const override { return true; }
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // Copies of the other catalog's indexes; the current ones go to the
    // snapshot first.
    void Assign(const TPersistent *source) override;
    using TMSCollectionOf::Assign;
    QString GetCreateSQL();
    QString GetAlterScript();
    // The drops of the snapshot's indexes on tables the copies no longer
    // index, taken out of the snapshot so that the alter text leaves them
    // out: a caller runs them before the keys they use may change.
    QString TakeDropScript();
    TMSFullTextIndices *Snapshot() const { return m_snapshot.get(); }
    // Set by Assign, cleared by the alter text and by loads.
    bool IsModified() const override { return m_modified; }
    void ResetModified() { m_modified = false; }

private:
    // The snapshot's index on the same table as `index`, or -1.
    int SnapshotPartner(const TMSFullTextIndex *index) const;

    std::unique_ptr<TMSFullTextIndices> m_snapshot;
    bool m_modified = false;
};

class TMSFullTextIndexColumns : public TMSCollectionOf<TMSFTSubCollection, TMSFullTextIndexColumn>
{
public:
    explicit TMSFullTextIndexColumns(TMetaObject *owner, bool withSnapshot = true);
    ~TMSFullTextIndexColumns() override;

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void Assign(const TPersistent *source) override;
    using TMSCollectionOf::Assign;
    // The object ids of the catalog's indexes, joined by ",".
    QString GetObjectIdList() const;
    TMSFullTextIndexColumns *Snapshot() const { return m_snapshot.get(); }

private:
    std::unique_ptr<TMSFullTextIndexColumns> m_snapshot;
};

class TMSFullTextCatalog : public TMSItemWOTran, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(FullTextCatalog)

public:
    explicit TMSFullTextCatalog(TCollection *collection = nullptr);
    ~TMSFullTextCatalog() override;

    QString FileGroup;
    qint32 CatalogId = 0;
    bool GetAccentSensitive() const { return m_accentSensitive; }
    void SetAccentSensitive(bool value);
    bool GetIsDefault() const { return m_isDefault; }
    void SetIsDefault(bool value);
    QString GetPath() const { return m_path; }
    void SetPath(const QString &value);
    // A changed owner records bit 3 (the accent sensitivity bit 2): both are
    // altered in place.
    void SetPrincipal(const QString &value) override;
    bool AppliedIsDefault = false;

    TMSFullTextIndices *GetIndices() const { return m_indices.get(); }
    TMSFullTextIndexColumns *GetColumns() const { return m_columns.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    void CreateSubCollections() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &parameter) override;
    // A catalog is no object and has no rename: a note stands for it.
    QString GetRenameSQL(const QString &oldName) override;
    void Assign(const TPersistent *source) override;
    using TMSItemWOTran::Assign;
    TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const override;
    using TMSItemWOTran::GetSubCollection;

private:
    bool m_accentSensitive = false;
    bool m_isDefault = false;
    QString m_path;
    std::unique_ptr<TMSFullTextIndices> m_indices;
    std::unique_ptr<TMSFullTextIndexColumns> m_columns;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMsFullTextCatalogs : public TMSCollectionOf<TMSNonSchemaCollection, TMSFullTextCatalog>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
};
