#pragma once

// Indexes of tables, views and table types (relational, XML, spatial and
// columnstore indexes, PRIMARY KEY and UNIQUE constraints and user-created
// statistics), their key and included columns, and the per-partition data
// compression of a table or an index. The catalog reading of indexes, their
// columns and partitions serves one index, one parent's collection and, for
// the table collection's full load, all parents at once.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLTypes.h"

#include <QList>
#include <memory>
#include <vector>

class TMSIndexPartitions;
class TMSIndex;
class TMSIndices;

// One partition of a heap, a clustered index or an index.
class TMSIndexPartition
{
public:
    int GetId() const { return Id; }
    TMSTableCompression GetCompression() const { return Compression; }
    void SetCompression(TMSTableCompression value) { Compression = value; }

    // Unless skip, the loaded compression becomes the current one.
    void Accept(bool skip = false)
    {
        if (!skip)
            LoadedCompression = Compression;
    }
    bool IsCompressionChanged() const { return Compression != LoadedCompression; }
    void Assign(const TMSIndexPartition &source)
    {
        Id = source.Id;
        Compression = source.Compression;
        LoadedCompression = source.LoadedCompression;
        RowCount = source.RowCount;
    }

    int Id = 0;
    TMSTableCompression Compression = mscmNone;
    TMSTableCompression LoadedCompression = mscmNone;
    qint64 RowCount = 0;
};

// The partitions of a table or an index, in partition order.
class TMSIndexPartitions
{
public:
    explicit TMSIndexPartitions(TMetaObject *owner) : m_owner(owner) {}

    TMetaObject *GetOwner() const { return m_owner; }
    int Count() const { return int(m_items.size()); }
    TMSIndexPartition *GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    TMSIndexPartition *Add();
    void Clear() { m_items.clear(); }
    void Assign(const TMSIndexPartitions &source);

    // One row of a partition query: partition_number, data_compression and
    // rows (0 when NULL); the compression is accepted.
    void LoadRow(const kv::DbRow &row);
    void AcceptAll(bool skip = false);
    // Takes the compressions in partition order; `changed` tells whether
    // anything differed. Servers without data compression take nothing.
    void SetCompressions(const QList<TMSTableCompression> &list, bool &changed);
    QList<TMSTableCompression> Compressions() const;

private:
    TMetaObject *m_owner;
    std::vector<std::unique_ptr<TMSIndexPartition>> m_items;
};

enum TMSIndexOrder : quint8 { msioAscending, msioDescending };

// One key or included column of an index. The setters mark the part as
// modified; the index asks its parts instead of recording a change bit.
class TMSIndexPart
{
public:
    QString GetFieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value);
    TMSIndexOrder GetOrder() const { return m_order; }
    void SetOrder(TMSIndexOrder value);
    bool GetIsIncluded() const { return m_isIncluded; }
    void SetIsIncluded(bool value);

    bool Modified = false;

    void Assign(const TMSIndexPart &source);

private:
    QString m_fieldName;
    TMSIndexOrder m_order = msioAscending;
    bool m_isIncluded = false;
};

// The columns of one index, in order.
class TMSIndexParts
{
public:
    explicit TMSIndexParts(TMSIndex *owner = nullptr) : m_owner(owner) {}

    TMSIndex *GetOwner() const { return m_owner; }
    int Count() const { return int(m_items.size()); }
    TMSIndexPart *GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    TMSIndexPart *Add();
    void Clear() { m_items.clear(); }
    // Replaces the parts by copies of the source's.
    void Assign(const TMSIndexParts &source);

    bool IsModified() const;
    // Unless skip, clears every part's modified flag.
    void ClearModified(bool skip = false);
    // The first part of that column (case-sensitive), or -1.
    int IndexOfField(const QString &name) const;

private:
    TMSIndex *m_owner;
    std::vector<std::unique_ptr<TMSIndexPart>> m_items;
};

// Same columns in the same order with the same order marks and included
// flags; names compare case-sensitively, modified flags not at all.
bool IndexPartsEqual(const TMSIndexParts &a, const TMSIndexParts &b);

class TMSIndex : public TMSBaseSubItem
{
public:
    explicit TMSIndex(TCollection *collection = nullptr);
    ~TMSIndex() override;

    // Change bits of an index.
    enum : int { icComment = 0, icRecreate = 1, icState = 2, icOptions = 3, icIgnoreDupKey = 9 };

    // ---- published properties ----
    TMSIndexPartitions *GetPartitions() const { return m_partitions.get(); }
    QString GetFileGroup() const { return m_fileGroup; }
    void SetFileGroup(const QString &value);
    QString GetFileStreamGroup() const { return m_fileStreamGroup; }
    void SetFileStreamGroup(const QString &value);
    quint16 GetFillFactor() const { return m_fillFactor; }
    void SetFillFactor(quint16 value);
    bool GetClustered() const { return m_clustered; }
    void SetClustered(bool value);
    bool GetIsConstraint() const { return m_isConstraint; }
    void SetIsConstraint(bool value);
    // The stored options: the ones read from the catalog and LOB
    // compaction and data compression; writing keeps the creation-time
    // switches (DROP_EXISTING, SORT_IN_TEMPDB, ONLINE) and the valued ones.
    TMSIndexOptions GetOptionsForDef() const;
    void SetOptionsForDef(TMSIndexOptions value);
    bool UseDefaultOptions = false;
    TMSIndexParts *GetParts() const { return m_parts.get(); }
    void SetParts(const TMSIndexParts *value);
    bool GetPrimary() const { return m_primary; }
    void SetPrimary(bool value);
    bool GetUnique() const { return m_unique; }
    void SetUnique(bool value);
    TMSIndexType GetIndexType() const { return m_indexType; }
    void SetIndexType(TMSIndexType value);
    QString GetPrimaryXMLIndex() const { return m_primaryXMLIndex; }
    void SetPrimaryXMLIndex(const QString &value);
    TMSSecondaryXMLIndexType GetSecondaryXMLType() const { return m_secondaryXMLType; }
    void SetSecondaryXMLType(TMSSecondaryXMLIndexType value);
    QString GetPartitionColumn() const { return m_partitionColumn; }
    void SetPartitionColumn(const QString &value);
    bool GetDisabled() const { return m_disabled; }
    void SetDisabled(bool value);
    QString GetFilter() const { return m_filter; }
    void SetFilter(const QString &value);
    TMSGeoTessellationScheme GetGeoTessellationScheme() const { return m_geoScheme; }
    void SetGeoTessellationScheme(TMSGeoTessellationScheme value);
    double GetGeoXMin() const { return m_geoBox[0]; }
    void SetGeoXMin(double value) { SetGeoBox(0, value); }
    double GetGeoYMin() const { return m_geoBox[1]; }
    void SetGeoYMin(double value) { SetGeoBox(1, value); }
    double GetGeoXMax() const { return m_geoBox[2]; }
    void SetGeoXMax(double value) { SetGeoBox(2, value); }
    double GetGeoYMax() const { return m_geoBox[3]; }
    void SetGeoYMax(double value) { SetGeoBox(3, value); }
    // Level 1 to 4.
    TMSGeoLevelGrid GetGeoLevelGrid(int level) const { return m_geoGrids[size_t(level - 1)]; }
    void SetGeoLevelGrid(int level, TMSGeoLevelGrid value);
    TMSGeoLevelGrid GetGeoLevel1Grid() const { return GetGeoLevelGrid(1); }
    void SetGeoLevel1Grid(TMSGeoLevelGrid value) { SetGeoLevelGrid(1, value); }
    TMSGeoLevelGrid GetGeoLevel2Grid() const { return GetGeoLevelGrid(2); }
    void SetGeoLevel2Grid(TMSGeoLevelGrid value) { SetGeoLevelGrid(2, value); }
    TMSGeoLevelGrid GetGeoLevel3Grid() const { return GetGeoLevelGrid(3); }
    void SetGeoLevel3Grid(TMSGeoLevelGrid value) { SetGeoLevelGrid(3, value); }
    TMSGeoLevelGrid GetGeoLevel4Grid() const { return GetGeoLevelGrid(4); }
    void SetGeoLevel4Grid(TMSGeoLevelGrid value) { SetGeoLevelGrid(4, value); }
    int GetGeoCellsPerObject() const { return m_geoCellsPerObject; }
    void SetGeoCellsPerObject(int value);

    // ---- further state ----
    // The full option set.
    TMSIndexOptions GetOptions() const { return m_options; }
    void SetOptions(TMSIndexOptions value);
    int IndexId = 0;
    // MAXDOP to write; -1 writes none.
    int MaxDop = -1;
    // Clustered was written through its setter since the last load or apply.
    bool ClusteredSet = false;
    // IsConstraint as loaded: decides how the index is dropped and renamed.
    bool LoadedAsConstraint = false;
    // A user-created statistics object.
    bool IsStatistics = false;

    // ---- scripts ----
    QString BuildCreateSQL(bool forRecreate);
    // The creation statement under `name`; an empty name leaves the
    // constraint name to the server.
    QString GetIndexSQL(const QString &name);
    // Filtered indexes and indexes with a computed key or included column
    // need the SET options of indexed data in the session that creates them.
    bool NeedsIndexedDataOptions();
    // The PRIMARY KEY / UNIQUE clause of a CREATE TABLE or CREATE TYPE.
    QString GetConstraintClause();
    QString GetTypeIndexClause() { return GetConstraintClause(); }
    QString GetTypeIndexCommentSQL() { return QString(); }
    QString KeyColumnList(bool quoted) const;
    QString GetKeyColumnsText() const { return KeyColumnList(false); }
    QString GetIncludedColumnsText(bool quoted = false) const;
    bool HasGeneratedName() const;

    // ---- loading ----
    void LoadPartFromRow(const kv::DbRow &row);
    void MarkKeyColumn();
    // Sets the enabled state as read from the catalog: no change bit.
    void LoadDisabled(bool value) { m_disabled = value; }

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseSubItem::Assign;
    QString GetCreateSQL() override { return BuildCreateSQL(false); }
    bool IsModified() const override;
    void ApplyChanges() override;
    void ResetModifications(bool keep) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    bool SupportsDependencies() const override { return true; }
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;
    QString GetStateSQL() override { return QString(); }
    // An index dropped from its collection and never read is read first,
    // so that its recorded drop knows whether it is a constraint or a
    // statistics object.
    void BeforeDestroy() override;

private:
    void SetGeoBox(int index, double value);
    TMSIndices *Indices() const;
    QString ParentSchema() const;
    QString ParentName() const;
    bool ParentIsTable() const;
    bool ParentIsView() const;
    bool ParentIsTableType() const;
    QList<TMSTableCompression> PartitionCompressions() const;
    TMSIndexOptionsArgs OptionArgs() const;

    QString m_fileGroup;
    QString m_fileStreamGroup;
    quint16 m_fillFactor = 0;
    bool m_clustered = false;
    bool m_isConstraint = false;
    TMSIndexOptions m_options;
    bool m_primary = false;
    bool m_unique = false;
    TMSIndexType m_indexType = msitRelational;
    QString m_primaryXMLIndex;
    TMSSecondaryXMLIndexType m_secondaryXMLType = sxtValue;
    QString m_partitionColumn;
    bool m_disabled = false;
    QString m_filter;
    TMSGeoTessellationScheme m_geoScheme = mstsGeometryAuto;
    std::array<double, 4> m_geoBox{};
    std::array<TMSGeoLevelGrid, 4> m_geoGrids{};
    int m_geoCellsPerObject = 0;
    std::unique_ptr<TMSIndexParts> m_parts;
    std::unique_ptr<TMSIndexPartitions> m_partitions;
};

// The indexes of a table, a view or a table type.
class TMSIndices : public TMSCollectionOf<TMSBaseSubObjCollection, TMSIndex>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSIndex *GetItem(int index) const { return GetItems(index); }
    TMSIndex *FindByName(const QString &name);
    // The first primary key, or null.
    TMSIndex *GetPrimaryKey() const;

    // The index query: every index of the parent (an empty name) or one;
    // while the parent's collection runs its full load, every parent's.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;
    // The columns of every index of the collection, in one query.
    void LoadParts();
    // The partitions of every index of the collection, in one query.
    void LoadPartitions();
    // The in-primary-key and in-unique marks of the parent table's columns
    // from its one-column primary keys and unique indexes.
    void MarkKeyColumns();
    // Whether the queries select every parent's indexes at once.
    bool IsAllParentsMode() const;
};

// The index column query of one index, of the collection's indexes (an
// empty name) or of every parent of its kind (allParents).
QString IndexColumnsSQL(TMSIndices *collection, const QString &indexName, bool allParents);
// The partition query of indexes (2008 on), in the same three forms.
QString IndexPartitionsSQL(TMSIndices *collection, const QString &indexName, bool allParents);
