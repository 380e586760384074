#pragma once

// Indexes of tables, views and table types, and the per-partition data
// compression of a table or an index.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLTypes.h"

#include <QList>
#include <memory>
#include <vector>

class TMSIndexPartitions;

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

// An index of a table, a view or a table type.
class TMSIndex : public TMSBaseSubItem
{
public:
    explicit TMSIndex(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}
};

// The indexes of a table, a view or a table type. Their catalog reading
// comes with the index unit; until then the collection has no query.
class TMSIndices : public TMSCollectionOf<TMSBaseSubObjCollection, TMSIndex>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
