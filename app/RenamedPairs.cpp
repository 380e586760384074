/*
 * Keeps the source/target pairs proposed as renames and carries the user's refusals over to a
 * rebuilt list. The collection owns its pairs, while the compare items behind them are plain
 * pointers. AddPair copies the names and the kind into the pair, so BackupChoices can save them by
 * value and RestoreChoices can match them after the pointers have changed. The order is
 * BackupChoices, Clear, AddPair for the new finds, then RestoreChoices.
 */
#include "app/RenamedPairs.h"

#include "compare/BaseDbKelvaneItems.h"
#include "metadata/BaseMeta.h"
#include "platform/Exception.h"

namespace
{

// The unquoted "schema.name" of the item's object on that side.
QString RenamedObjectName(const TkvlCompareItem *item, int side)
{
    const TMetaObject *object = item->GetObjects(side);
    return object ? object->GetFullName(false, false) : QString();
}

} // namespace

TkvlCompareItem *TkvlRenamedItem::GetParentItem(int side) const
{
    const TkvlCompareItem *item = GetItem(side);
    if (!item)
        return nullptr;
    const TkvlCompareItemsCollection *collection = item->GetItemsCollection();
    return collection ? collection->Owner : nullptr;
}

TkvlRenamedCollection::TkvlRenamedCollection(TkvlDatabaseItem *rootItem) : m_rootItem(rootItem) {}

TkvlRenamedCollection::~TkvlRenamedCollection() = default;

TkvlRenamedItem *TkvlRenamedCollection::AddPair(TkvlCompareItem *sourceItem, TkvlCompareItem *targetItem)
{
    if (!sourceItem || !targetItem)
        throw Exception(QStringLiteral("A renamed pair needs a source item and a target item."));
    auto pair = std::make_unique<TkvlRenamedItem>();
    pair->SourceItem = sourceItem;
    pair->SourceName = RenamedObjectName(sourceItem, 0);
    pair->TargetItem = targetItem;
    pair->TargetName = RenamedObjectName(targetItem, 1);
    pair->Kind = sourceItem->GetImageIndex();
    pair->Accepted = true;
    m_items.push_back(std::move(pair));
    // The pointer stays valid while the list grows, because the vector moves the owning pointers
    // and not the pairs. Clear ends its life.
    return m_items.back().get();
}

bool TkvlRenamedCollection::Contains(const TkvlCompareItem *item, int side) const
{
    if (!item)
        return false;
    for (const auto &pair : m_items) {
        if (pair->GetItem(side) == item)
            return true;
    }
    return false;
}

TkvlRenamedItem *TkvlRenamedCollection::GetItems(int index) const
{
    // The range is checked before the cast below, which would turn -1 into a huge index.
    if (index < 0 || index >= Count())
        kv::RaiseListIndexError(index);
    return m_items[static_cast<size_t>(index)].get();
}

void TkvlRenamedCollection::Clear()
{
    m_items.clear();
}

void TkvlRenamedCollection::BackupChoices()
{
    // The first backup wins: a second one could read a list already cleared or refilled with
    // accepted pairs, and the refusals would be lost.
    if (m_backup)
        return;
    auto backup = std::make_unique<std::vector<TRenamedItem>>();
    backup->reserve(m_items.size());
    for (const auto &pair : m_items) {
        TRenamedItem entry;
        entry.Accepted = pair->Accepted;
        entry.SourceName = pair->SourceName;
        entry.TargetName = pair->TargetName;
        entry.Kind = pair->Kind;
        backup->push_back(std::move(entry));
    }
    m_backup = std::move(backup);
}

void TkvlRenamedCollection::RestoreChoices()
{
    if (!m_backup)
        return;
    for (const TRenamedItem &entry : *m_backup) {
        // New pairs start out accepted, so an accepted entry has nothing to carry over.
        if (entry.Accepted)
            continue;
        for (const auto &pair : m_items) {
            if (pair->Kind == entry.Kind && pair->SourceName == entry.SourceName &&
                pair->TargetName == entry.TargetName) {
                pair->Accepted = false;
                break;
            }
        }
    }
    // Entries without a match go too, which lets the next BackupChoices take a fresh copy.
    m_backup.reset();
}
