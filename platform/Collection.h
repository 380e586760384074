#pragma once

// Owned collections of items that know their collection and their index,
// with change notifications: the base of the metadata model's collections.
//
// Ownership: a collection owns its items (std::unique_ptr in a vector). An
// item is constructed detached, with the collection it is meant for, and
// joins the collection through Add() or AddItem(). Items are freed by their
// collection (Delete, Clear, or the collection's destructor); before Delete
// and Clear free an item they call its BeforeDestroy(), while the item is
// still in the collection and fully alive. An item deleted directly leaves
// the list without BeforeDestroy and without notifications. The collection's
// destructor frees the remaining items without BeforeDestroy and without
// notifications, since the derived parts of the collection are already gone
// by then; an owner that needs per-item teardown calls Clear() first.

#include "platform/Reflection.h"

#include <QString>
#include <memory>
#include <typeinfo>
#include <vector>

// The list index error: "List index out of bounds (%d)".
KV_DECLARE_EXCEPTION(EListError, Exception)

class TCollection;
class TCollectionItem;

namespace kv
{

// The readable (demangled) name of a C++ type, for messages.
QString ClassNameOf(const std::type_info &type);

// Raises EListError for the index.
[[noreturn]] void RaiseListIndexError(int index);

} // namespace kv

enum TCollectionNotification { cnAdded, cnExtracting, cnDeleting };

// What a class reference to an item class stands for: it creates items for a
// collection and tells whether an item is of its class.
class TCollectionItemClass
{
public:
    virtual ~TCollectionItemClass() = default;

    // A new, detached item meant for `collection`; the caller adds it.
    virtual std::unique_ptr<TCollectionItem> CreateItem(TCollection *collection) const = 0;
    // Whether `item` is of this class or a descendant.
    virtual bool IsInstance(const TCollectionItem *item) const = 0;
    virtual QString ClassName() const = 0;
    // The meta-object of the class (that of its nearest published ancestor),
    // through which the property walk reads and writes new items.
    virtual const QMetaObject *MetaObject() const = 0;
};

// The item class of T; T needs a constructor taking `TCollection *`.
template <class T> class TCollectionItemClassOf : public TCollectionItemClass
{
public:
    static const TCollectionItemClassOf &Get()
    {
        static const TCollectionItemClassOf instance;
        return instance;
    }
    std::unique_ptr<TCollectionItem> CreateItem(TCollection *collection) const override
    {
        return std::make_unique<T>(collection);
    }
    bool IsInstance(const TCollectionItem *item) const override { return dynamic_cast<const T *>(item); }
    QString ClassName() const override { return kv::ClassNameOf(typeid(T)); }
    const QMetaObject *MetaObject() const override { return &T::staticMetaObject; }
};

// An item of a collection. Items are published objects, so collections of
// settings items can be stored through the property walk.
class TCollectionItem : public TPersistent
{
public:
    // `collection` is the collection the item is made for (may be null); the
    // item is not in its list until the collection adds it, but
    // GetCollection() already answers it, so constructors of derived classes
    // can ask their collection.
    explicit TCollectionItem(TCollection *collection = nullptr);
    ~TCollectionItem() override;

    TCollection *GetCollection() const { return m_collection; }
    // Position in the collection's list; -1 while not in a list.
    int GetIndex() const { return m_index; }
    // Moves the item to another position of its collection and signals a
    // change of the whole collection. Fails with EListError for a position
    // outside 0..Count-1.
    virtual void SetIndex(int value);

    // Called by the collection right before it frees the item, while the item
    // is still in the collection: drop notifications, records of the drop.
    virtual void BeforeDestroy() {}

protected:
    // Called by the collection when the item has joined it (`value` is the
    // collection) and when it is about to leave it for good (`value` is
    // null, the item is still in the list). The base stores the pointer.
    virtual void SetCollection(TCollection *value);

    // Signals a change of this item, or of the whole collection, unless the
    // collection's updates are suspended.
    void Changed(bool allItems);

private:
    friend class TCollection;
    TCollection *m_collection;
    int m_index = -1;
};

class TCollectionEnumerator
{
public:
    explicit TCollectionEnumerator(TCollection *collection) : m_collection(collection) {}
    virtual ~TCollectionEnumerator() = default;

    // Advances to the next item; false when there is none.
    bool MoveNext();
    TCollectionItem *GetCurrent() const;

protected:
    int m_index = -1;
    TCollection *m_collection;
};

// Descendants assign items through TPersistent::Assign, handling the
// classes they understand and passing the rest to the inherited Assign.
class TCollection : public TPersistent, public kv::IPublishedCollection
{
public:
    explicit TCollection(const TCollectionItemClass &itemClass);
    virtual ~TCollection();

    const TCollectionItemClass &ItemClass() const { return *m_itemClass; }
    int Count() const { return int(m_items.size()); }
    // The item at `index`; EListError outside 0..Count-1.
    TCollectionItem *GetItem(int index) const
    {
        if (index < 0 || index >= Count())
            kv::RaiseListIndexError(index);
        return m_items[size_t(index)].get();
    }
    // Position of `item` in this collection, -1 when it is not here.
    int IndexOf(const TCollectionItem *item) const;

    // A new item of the item class, added at the end.
    TCollectionItem *Add();
    // Adds an item of the item class (EListError "Invalid property value"
    // for another class), made for this collection or for none, at the end: the
    // item joins, the addition is announced (Notify cnAdded) and the
    // collection signals a change. Returns the item.
    TCollectionItem *AddItem(std::unique_ptr<TCollectionItem> item);
    // Frees the item at `index` (Notify cnDeleting, BeforeDestroy, then it
    // leaves with cnExtracting and a change). EListError outside the range.
    void Delete(int index);
    // Frees every item, last first, inside BeginUpdate/EndUpdate.
    void Clear();

    // From a collection: copies it item by item (Clear, then one
    // Add()->Assign per item) inside BeginUpdate/EndUpdate; from itself it
    // changes nothing. Other sources fail with EConvertError.
    void Assign(const TPersistent *source) override;

    // The property walk's view of the items.
    kv::IPublishedCollection *PublishedCollection() override { return this; }
    int PublishedCount() const override { return Count(); }
    TPersistent *PublishedItem(int index) const override { return GetItem(index); }
    const QMetaObject *PublishedItemClass() const override { return m_itemClass->MetaObject(); }
    void PublishedClear() override { Clear(); }
    // A new item at `index` (0..Count): added at the end, then moved there.
    TPersistent *PublishedInsert(int index) override;
    void PublishedBeginUpdate() override { BeginUpdate(); }
    void PublishedEndUpdate() override { EndUpdate(); }

    // Suspends change signals; EndUpdate signals one change of the whole
    // collection when the last suspension ends.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // Range-for over the items in index order.
    class Iterator
    {
    public:
        Iterator(const TCollection *c, int i) : m_c(c), m_i(i) {}
        TCollectionItem *operator*() const { return m_c->m_items[size_t(m_i)].get(); }
        Iterator &operator++()
        {
            ++m_i;
            return *this;
        }
        bool operator!=(const Iterator &o) const { return m_i != o.m_i; }

    private:
        const TCollection *m_c;
        int m_i;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, Count()); }

protected:
    // An item was added, is about to leave (cnExtracting) or is about to be
    // freed (cnDeleting).
    virtual void Notify(TCollectionItem *item, TCollectionNotification action) {}
    // The item changed, or the whole collection when `item` is null. Called
    // only while updates are not suspended.
    virtual void Update(TCollectionItem *item) {}
    // Signals a change of the whole collection unless updates are suspended.
    void Changed();
    // Moves an item within the list, shifting those between; no signal.
    // EListError when either index is outside 0..Count-1.
    void MoveInList(int curIndex, int newIndex);
    // Clear, then one new item per source item assigned from it; no
    // BeginUpdate of its own. Nothing happens when `source` is this one.
    void AssignItemsOneByOne(const TCollection &source);

private:
    friend class TCollectionItem;
    void DestroyItemAt(int index, bool announceDeleting);
    // Takes an item that is being deleted directly out of the list; nothing
    // is announced, since the item is half destroyed.
    void ForgetItem(TCollectionItem *item);
    void Renumber(int from, int to);

    const TCollectionItemClass *m_itemClass;
    std::vector<std::unique_ptr<TCollectionItem>> m_items;
    int m_updateCount = 0;
};
