#include "mssql/MSSQLIndexes.h"

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLVersions.h"

TMSIndexPartition *TMSIndexPartitions::Add()
{
    m_items.push_back(std::make_unique<TMSIndexPartition>());
    return m_items.back().get();
}

void TMSIndexPartitions::Assign(const TMSIndexPartitions &source)
{
    if (&source == this)
        return;
    m_items.clear();
    for (const auto &item : source.m_items)
        Add()->Assign(*item);
}

void TMSIndexPartitions::LoadRow(const kv::DbRow &row)
{
    const kv::DbResultSet &set = row.Set();
    TMSIndexPartition *partition = Add();
    const int number = set.ColumnIndex(QStringLiteral("partition_number"));
    const int compression = set.ColumnIndex(QStringLiteral("data_compression"));
    const int rows = set.ColumnIndex(QStringLiteral("rows"));
    if (number >= 0 && !row.IsNull(number))
        partition->Id = row.AsInteger(number);
    if (compression >= 0 && !row.IsNull(compression)) {
        const int code = row.AsInteger(compression);
        partition->Compression = code >= mscmNone && code <= mscmPage ? TMSTableCompression(code) : mscmNone;
    }
    if (rows >= 0 && !row.IsNull(rows))
        partition->RowCount = row.AsInt64(rows);
    partition->Accept();
}

void TMSIndexPartitions::AcceptAll(bool skip)
{
    if (skip)
        return;
    for (const auto &item : m_items)
        item->Accept();
}

void TMSIndexPartitions::SetCompressions(const QList<TMSTableCompression> &list, bool &changed)
{
    changed = false;
    TMSDatabase *database = dynamic_cast<TMSDatabase *>(m_owner);
    if (auto *owner = dynamic_cast<TMSBaseObject *>(m_owner))
        database = owner->GetMSDatabase();
    if (!SupportsDataCompression(ServerVersionOf(database)))
        return;
    const bool sameCount = list.size() == Count();
    changed = !sameCount;
    for (int i = 0; sameCount && i < Count(); ++i) {
        if (m_items[size_t(i)]->Compression != list[i])
            changed = true;
    }
    if (!changed)
        return;
    if (sameCount) {
        for (int i = 0; i < Count(); ++i)
            m_items[size_t(i)]->Compression = list[i];
        return;
    }
    m_items.clear();
    for (int i = 0; i < list.size(); ++i) {
        TMSIndexPartition *partition = Add();
        partition->Id = i + 1;
        partition->Compression = list[i];
    }
}

QList<TMSTableCompression> TMSIndexPartitions::Compressions() const
{
    QList<TMSTableCompression> list;
    for (const auto &item : m_items)
        list.append(item->Compression);
    return list;
}
