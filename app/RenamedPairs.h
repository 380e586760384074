#pragma once

// The renamed-object pairs of a project: objects that exist only in the
// source and only in the target and that the renamed-object search proposes
// as one renamed object. The user accepts or refuses each pair in the
// wizard; a new search keeps the refusals of the pairs it finds again.
//
// A pair points to its two compare items and does not own them; the pairs
// are cleared before the root item rebuilds its collections.

#include <QString>

#include <memory>
#include <vector>

class TkvlCompareItem;
class TkvlDatabaseItem;

// A pair as its names, accept flag and kind (the image index of the
// pair's object kind, which identifies the kind).
class TRenamedItem
{
public:
    virtual ~TRenamedItem() = default;

    bool Accepted = true;
    // The full names (schema, "." and name, unquoted) of the two objects.
    QString SourceName;
    QString TargetName;
    int Kind = -1;
};

class TkvlRenamedItem : public TRenamedItem
{
public:
    // The source-only compare item.
    TkvlCompareItem *SourceItem = nullptr;
    // The target-only compare item.
    TkvlCompareItem *TargetItem = nullptr;

    // Side 0 is the source, 1 the target.
    TkvlCompareItem *GetItem(int side) const { return side == 0 ? SourceItem : TargetItem; }
    const QString &GetName(int side) const { return side == 0 ? SourceName : TargetName; }
    // The compare item that owns the collection of that side's item (the
    // table of a column pair, the root for a top-level item).
    TkvlCompareItem *GetParentItem(int side) const;
};

class TkvlRenamedCollection
{
public:
    explicit TkvlRenamedCollection(TkvlDatabaseItem *rootItem);
    ~TkvlRenamedCollection();
    TkvlRenamedCollection(const TkvlRenamedCollection &) = delete;
    TkvlRenamedCollection &operator=(const TkvlRenamedCollection &) = delete;

    TkvlDatabaseItem *GetRootItem() const { return m_rootItem; }

    // Appends an accepted pair of a source-only and a target-only item;
    // the names are those of the items' objects, the kind that of the
    // source item.
    TkvlRenamedItem *AddPair(TkvlCompareItem *sourceItem, TkvlCompareItem *targetItem);
    // Whether some pair has the item on that side (0 source, 1 target).
    bool Contains(const TkvlCompareItem *item, int side) const;

    int Count() const { return static_cast<int>(m_items.size()); }
    TkvlRenamedItem *GetItems(int index) const;
    void Clear();

    // Keeps the names, accept flags and kinds of the current pairs, unless
    // a backup is kept already.
    void BackupChoices();
    // Refuses again every pair found again whose backup was refused (same
    // source name, target name and kind); pairs not found again drop out
    // of the backup, which is freed.
    void RestoreChoices();
    bool HasBackup() const { return m_backup != nullptr; }

private:
    TkvlDatabaseItem *m_rootItem;
    std::vector<std::unique_ptr<TkvlRenamedItem>> m_items;
    std::unique_ptr<std::vector<TRenamedItem>> m_backup;
};
