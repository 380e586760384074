#pragma once

// A list of pointers with a hash index, for constant-time membership tests.
// Deletion is a swap-removal: the last entry moves into the freed place, so
// indexes above the deleted one are not kept. Lookups answer the first
// index (in insertion order of the entries holding the pointer) that is not
// below a start index. The index is built by the first lookup (a list that
// is only filled, walked and emptied never pays for it) and then grows with
// the list; building it lazily makes a const lookup write, so one list is
// not looked up from two threads at once.

#include "platform/Exception.h"

#include <cstdint>
#include <vector>

KV_DECLARE_EXCEPTION(EHashedListError, Exception)

class THashedList
{
public:
    THashedList() = default;
    // The bucket count is a sizing hint; the index grows as needed.
    explicit THashedList(int bucketCount);
    virtual ~THashedList() = default;

    // Duplicates (and null pointers) are kept only when allowed.
    bool AllowDuplicates = false;

    // Without duplicates a null pointer answers -1 and a pointer already
    // present its index; otherwise the new index.
    int Add(const void *pointer);
    // Appends a pointer the caller knows is not in the list (not null), with
    // or without duplicates allowed, without a lookup; the new index.
    int AddAbsent(const void *pointer);
    // -1 for null; otherwise the first index holding the pointer that is not
    // below startIndex (-1: no limit), or -1.
    int IndexOf(const void *pointer, int startIndex = -1) const;
    bool Contains(const void *pointer) const { return IndexOf(pointer) >= 0; }
    // Removes one entry; EHashedListError "Index out of bounds" when the
    // index is outside 0..Count-1.
    void Delete(int index);
    // Removes the first entry holding the pointer; false when none does.
    bool Remove(const void *pointer);
    void Clear();
    void Assign(const THashedList &other);
    int GetCount() const { return int(m_items.size()); }
    int Count() const { return GetCount(); }
    void *GetItems(int index) const
    {
        if (index < 0 || index >= int(m_items.size()))
            OutOfBounds();
        return m_items[size_t(index)];
    }
    void Reserve(int count);

protected:
    // The entries, unchecked.
    void *const *Entries() const { return m_items.data(); }

private:
    [[noreturn]] static void OutOfBounds();
    std::vector<void *> m_items;
    // Until the index is built: each entry's place in the order of the Adds,
    // so that the chains built later keep that order after swap-removals;
    // empty until the first removal, while each entry's place is its index.
    std::vector<int> m_order;
    int m_added = 0;
    mutable bool m_indexed = false;
    // For each pointer the first and the last index that hold it; the
    // entries of one pointer are chained through m_next and m_prev in
    // insertion order (-1 ends a chain). Null entries are never looked up
    // and stay out of the chains. The chains live in one open-addressing
    // table (linear probing, a null key marks a free slot), so that a
    // lookup touches one slot and copying the list copies arrays.
    struct TChain {
        const void *key;
        int head;
        int tail;
    };
    mutable std::vector<TChain> m_chains; // a power of two slots, or none
    mutable int m_chainCount = 0;
    mutable std::vector<int> m_next;
    mutable std::vector<int> m_prev;

    void EnsureIndex() const { if (!m_indexed) BuildIndex(); }
    void BuildIndex() const;
    int AppendIndexed(const void *pointer);
    void LinkIntoChain(const void *pointer, int index) const;
    size_t SlotOf(const void *pointer) const;
    // The slot holding the pointer's chain; -1 when it has none.
    qsizetype FindChain(const void *pointer) const;
    // The slot of a new chain for the pointer, which has none yet.
    TChain &AddChain(const void *pointer) const;
    void EraseChain(qsizetype slot);
    void GrowChains(size_t wanted) const;
};

// A hashed list of one pointer type.
template <class T> class THashedListOf : public THashedList
{
public:
    using THashedList::THashedList;
    T *GetItems(int index) const { return static_cast<T *>(THashedList::GetItems(index)); }
};
