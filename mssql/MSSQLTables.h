#pragma once

// Tables of a SQL Server database: their storage and table options, their
// FileTable settings, their five part collections (columns, indexes, check
// constraints, DML triggers, foreign keys), the data compression of their
// partitions and their permissions. The collection reads every table with
// one query and then every part kind of all tables with one query each.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLTypes.h"

#include <QList>
#include <functional>
#include <memory>

class TMSFields;
class TMSField;
class TMSIndices;
class TMSChecks;
class TMSTriggers;
class TMSForeignKeys;
class TMSIndexPartitions;
class TMSTable;

// The permission holder of a table: it also names the table's columns by
// their server column id (positions shift after dropped columns).
class TMSTableWithGrants : public TMSItemWithGrants
{
public:
    explicit TMSTableWithGrants(TMSTable *table);
    QString GetColumnName(int columnId) override;

private:
    TMSTable *m_table;
};

class TMSTable : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Table)

public:
    explicit TMSTable(TCollection *collection = nullptr);
    ~TMSTable() override;

    // Change bits of a table.
    enum : int {
        tcComment = 0,
        tcParts = 1,
        tcLargeValues = 2,
        tcTableLock = 3,
        tcTextInRow = 4,
        tcCompression = 5,
        tcFileStream = 6,
        tcFTDirectory = 7,
        tcFTNameSpace = 8
    };

    // ---- published properties ----
    QString GetFileGroup() const { return m_fileGroup; }
    void SetFileGroup(const QString &value) { m_fileGroup = value; }
    QString GetPartitionColumn() const { return m_partitionColumn; }
    void SetPartitionColumn(const QString &value) { m_partitionColumn = value; }
    QString GetTextFileGroup() const { return m_textFileGroup; }
    void SetTextFileGroup(const QString &value) { m_textFileGroup = value; }
    QString GetFileStreamGroup() const { return m_fileStreamGroup; }
    void SetFileStreamGroup(const QString &value);
    bool GetLargeValueTypesOutOfRow() const { return m_largeValueTypesOutOfRow; }
    void SetLargeValueTypesOutOfRow(bool value);
    bool GetTableLockOnBulkLoad() const { return m_tableLockOnBulkLoad; }
    void SetTableLockOnBulkLoad(bool value);
    int GetTextInRowLimit() const { return m_textInRowLimit; }
    void SetTextInRowLimit(int value);
    bool GetIsFileTable() const { return m_isFileTable; }
    void SetIsFileTable(bool value) { m_isFileTable = value; }
    QString GetFTDirectory() const { return m_ftDirectory; }
    void SetFTDirectory(const QString &value);
    bool GetFTNameSpaceEnabled() const { return m_ftNameSpaceEnabled; }
    void SetFTNameSpaceEnabled(bool value);

    TMSFields *GetFields() const { return m_fields.get(); }
    void SetFields(const TMSFields *value);
    TMSIndices *GetIndices() const { return m_indices.get(); }
    void SetIndices(const TMSIndices *value);
    TMSChecks *GetChecks() const { return m_checks.get(); }
    void SetChecks(const TMSChecks *value);
    TMSTriggers *GetTriggers() const { return m_triggers.get(); }
    void SetTriggers(const TMSTriggers *value);
    TMSForeignKeys *GetForeignKeys() const { return m_foreignKeys.get(); }
    void SetForeignKeys(const TMSForeignKeys *value);
    TMSIndexPartitions *GetPartitions() const { return m_partitions.get(); }

    // FileTable constraint names and collation (filled by Assign only).
    QString FTPrimaryKeyName;
    QString FTStreamIdUniqueName;
    QString FTFullPathUniqueName;
    QString FTCollation;

    TMSTableWithGrants *Grants() const { return m_grants.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_grants.get(); }

    TMSField *FindField(const QString &name);
    // The name of the column with that server column id; asked from the
    // server when no loaded column has it; empty when none.
    QString GetColumnNameById(int columnId);
    void SetPartitionCompression(const QList<TMSTableCompression> &list);

    // ---- scripts ----
    // The CREATE TABLE script with every part inline.
    QString GetCreateSQL() override;
    // The CREATE TABLE script without foreign keys, separate indexes and
    // triggers, which come as three texts of their own (each statement ending
    // in GO, one empty line between statements, empty when there is none).
    void GetCreateSQLParts(QString &script, QString &foreignKeys, QString &indexes, QString &triggers);
    void BuildTableScript(bool separateForeignKeys, bool separateIndexes, bool separateTriggers,
                          QString &foreignKeys, QString &indexes, QString &triggers, QString &script);
    QString GetDropStatement(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    // The table's own changes; only when there are none, the parts' scripts
    // (a clustered index before the other indexes).
    QString GetAlterSQL() override;
    QString GetExtPropertyLevels(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    // Records the statement that copies the rows of `source` into this table
    // (the columns both have, computed ones left out).
    void AddDataCopyFrom(TMSTable *source);
    // The quoted columns a copy of the rows of `source` into this table
    // lists: neither computed columns nor a column set (written through its
    // sparse columns, and a list may not name both), nor a column whose values
    // cannot be converted to its type here, which starts empty.
    QStringList DataCopyColumns(TMSTable *source) const;
    QString GetFileTableNameCollation() const;
    QString GetFileTablePrimaryKeyName() const;
    QString GetFileTableStreamIdUniqueName() const;
    QString GetFileTablePathUniqueName() const;

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    void CreateSubCollections() override;
    void FreeSubCollections() override;
    TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const override;
    using TMSBaseItem::GetSubCollection;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    bool UseTransaction() const override;

private:
    QString m_fileGroup;
    QString m_partitionColumn;
    QString m_textFileGroup;
    QString m_fileStreamGroup;
    bool m_largeValueTypesOutOfRow = false;
    bool m_tableLockOnBulkLoad = false;
    int m_textInRowLimit = 0;
    bool m_isFileTable = false;
    QString m_ftDirectory;
    bool m_ftNameSpaceEnabled = true;

    std::unique_ptr<TMSFields> m_fields;
    std::unique_ptr<TMSIndices> m_indices;
    std::unique_ptr<TMSChecks> m_checks;
    std::unique_ptr<TMSTriggers> m_triggers;
    std::unique_ptr<TMSForeignKeys> m_foreignKeys;
    std::unique_ptr<TMSIndexPartitions> m_partitions;
    std::unique_ptr<TMSTableWithGrants> m_grants;
};

// The tables of a database.
class TMSTables : public TMSCollectionOf<TMSBaseObjCollection, TMSTable>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSTable *GetItem(int index) const { return GetItems(index); }
    TMSTable *FindByQualifiedName(const QString &text);

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;

    // Number of part queries the last full load ran (the table query not
    // counted).
    int PartQueryCount = 0;

private:
    // Runs an all-tables part query and hands each row to its table, found
    // by position from the row's tblname and uname.
    void MergeRows(const QString &sql, const std::function<void(TMSTable *, const kv::DbRow &)> &handler);
};

// The partition query of one table, or of all tables with an empty name.
QString TablePartitionsSQL(const QString &name, const QString &schema);
// Whether a table row names a system table.
bool IsSystemTableRow(const QString &type, const QString &name, bool msShipped);
