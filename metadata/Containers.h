#pragma once

// Intrusive doubly linked lists, an array of them, and a chained hash table
// on top whose hashing and key comparison come from a traits object. Stored
// objects bring their own nodes, so adding and removing allocates nothing.

#include "platform/Exception.h"

#include <QtGlobal>
#include <vector>

KV_DECLARE_EXCEPTION(EContainerException, Exception)

class IDLListItemAdapter;

// A list node. `Item` is the object the node carries (not owned).
class TDLListItem
{
public:
    explicit TDLListItem(IDLListItemAdapter *item = nullptr) : Item(item) {}
    TDLListItem(const TDLListItem &) = delete;
    TDLListItem &operator=(const TDLListItem &) = delete;

    // Makes `node` the head of the list; returns it.
    static TDLListItem *InsertFirst(TDLListItem *&head, TDLListItem *node);
    // Unlinks `node` from the list and clears its links; returns it.
    static TDLListItem *Remove(TDLListItem *&head, TDLListItem *node);

    TDLListItem *Next = nullptr;
    TDLListItem *Prior = nullptr;
    IDLListItemAdapter *Item;
    // The hash code the node was filed under by a hash table, so that the
    // table finds its bucket again on removal and when it grows.
    quint32 HashCode = 0;
    // Whether a hash table holds the node.
    bool Linked = false;
};

// Implemented by objects that can sit in these lists: one node per list index.
class IDLListItemAdapter
{
public:
    // The object's node for the list with that index, or null.
    virtual TDLListItem *GetTDLListItem(int listIndex) = 0;

protected:
    ~IDLListItemAdapter() = default;
};

// An array of list heads, sized at creation.
class TDLListTableBase
{
public:
    explicit TDLListTableBase(int count);

    int Count() const { return int(Heads.size()); }
    // InsertFirst or Remove on list `index`; EContainerException "Index out
    // of bounds" outside 0..Count-1.
    void Add(int index, TDLListItem *node);
    void Remove(int index, TDLListItem *node);

    std::vector<TDLListItem *> Heads;
};

// Hashing and comparison for a hash table. Keys are untyped references that
// only the traits interpret. The hashes are 32-bit codes; the table maps them
// onto its buckets (code mod bucket count). A key and an item that match must
// have equal codes: the table compares codes before it asks Matches.
class THashTraitsBase
{
public:
    virtual ~THashTraitsBase() = default;
    virtual bool Matches(const void *key, IDLListItemAdapter *item) const = 0;
    virtual quint32 KeyHash(const void *key) const = 0;
    virtual quint32 ItemHash(IDLListItemAdapter *item) const = 0;
};

// A chained hash table over the nodes of list index `listIndex` of its
// objects. Items are found newest first within a bucket. Unless created with
// `grows` false, the table doubles its buckets (to the next prime) whenever
// it holds more objects than buckets, keeping the order of equal objects.
class THashTableBase
{
public:
    THashTableBase(int bucketCount, THashTraitsBase *traits, int listIndex, bool ownsTraits,
                   bool grows = true);
    ~THashTableBase();
    THashTableBase(const THashTableBase &) = delete;
    THashTableBase &operator=(const THashTableBase &) = delete;

    // Files the object under its ItemHash. A null object stands for one that
    // does not implement the adapter and fails with EContainerException.
    void Add(IDLListItemAdapter *object);
    // Takes the object out of the bucket it was filed under; nothing when the
    // table does not hold it.
    void Remove(IDLListItemAdapter *object);
    // Convenience for polymorphic objects: fails with EContainerException
    // when the object does not implement the adapter.
    template <class T> void AddObject(T *object) { Add(dynamic_cast<IDLListItemAdapter *>(object)); }

    // The first (newest) object of the key's bucket that matches the key.
    bool Find(const void *key, IDLListItemAdapter *&item) const;
    // Every matching object of the key's bucket, newest first.
    bool FindAll(const void *key, std::vector<IDLListItemAdapter *> &items) const;

    int BucketCount() const { return m_table.Count(); }
    int ItemCount() const { return m_count; }
    int ListIndex() const { return m_listIndex; }
    const THashTraitsBase &Traits() const { return *m_traits; }
    // Files every held object again under its current ItemHash (for owners
    // whose hashing rule changed).
    void Rehash();

private:
    TDLListItem *NodeOf(IDLListItemAdapter *object) const;
    int BucketOf(quint32 code) const { return int(code % quint32(m_table.Count())); }
    void Resize(int bucketCount, bool recompute);

    TDLListTableBase m_table;
    THashTraitsBase *m_traits;
    int m_listIndex;
    bool m_ownsTraits;
    bool m_grows;
    int m_count = 0;
};
