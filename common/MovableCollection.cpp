/*
 * Hands out enumerators through a factory that descendants can replace, and builds insertion at a
 * position from an append followed by a move.
 */
#include "common/MovableCollection.h"

namespace
{

std::unique_ptr<TMovableCollectionEnumerator> newMovableEnumerator(TMovableCollection *collection)
{
    return std::make_unique<TMovableCollectionEnumerator>(collection);
}

} // namespace

TMovableCollection::TEnumeratorFactory TMovableCollection::GetEnumeratorClass() const
{
    return &newMovableEnumerator;
}

std::unique_ptr<TMovableCollectionEnumerator> TMovableCollection::GetEnumerator()
{
    return GetEnumeratorClass()(this);
}

void TMovableCollection::Move(int curIndex, int newIndex)
{
    if (curIndex < 0 || curIndex == newIndex)
        return;
    MoveInList(curIndex, newIndex);
    Changed();
}

TCollectionItem *TMovableCollection::Insert(int index)
{
    TCollectionItem *item = Add();
    // With three old items Count() is 4 after Add(), so just an index below 3 needs a move.
    if (index < Count() - 1)
        Move(item->GetIndex(), index);
    return item;
}
