#pragma once

// A collection whose items can also be inserted at a position and moved,
// with an enumerator that tells the position of the current item.

#include "platform/Collection.h"

#include <memory>

class TMovableCollection;

class TMovableCollectionEnumerator : public TCollectionEnumerator
{
public:
    explicit TMovableCollectionEnumerator(TCollection *collection) : TCollectionEnumerator(collection) {}

    // Position of the current item; -1 before the first MoveNext.
    int GetIndex() const { return m_index; }
};

class TMovableCollection : public TCollection
{
public:
    using TEnumeratorFactory = std::unique_ptr<TMovableCollectionEnumerator> (*)(TMovableCollection *);

    explicit TMovableCollection(const TCollectionItemClass &itemClass) : TCollection(itemClass) {}

    // The factory of the enumerator GetEnumerator creates; descendants that
    // need their own enumerator override this one method.
    virtual TEnumeratorFactory GetEnumeratorClass() const;
    // A new enumerator over this collection, owned by the caller.
    std::unique_ptr<TMovableCollectionEnumerator> GetEnumerator();

    // Moves the item at `curIndex` to `newIndex` and signals a change of the
    // whole collection. Nothing happens when `curIndex` is negative or equals
    // `newIndex`. EListError when `newIndex` (or `curIndex`) is outside
    // 0..Count-1.
    virtual void Move(int curIndex, int newIndex);

    // Adds a new item at the end (announced there), then moves it to `index`
    // when that lies before the end. An index at or beyond the old count
    // appends. A negative index fails with EListError after the item was
    // added at the end.
    TCollectionItem *Insert(int index);
};
