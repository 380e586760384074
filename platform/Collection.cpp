#include "platform/Collection.h"

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>

namespace kv
{

QString ClassNameOf(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return result;
}

void RaiseListIndexError(int index)
{
    throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

} // namespace kv

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection *collection) : m_collection(collection) {}

TCollectionItem::~TCollectionItem()
{
    // A listed item deleted directly leaves its collection's list, so that
    // the list holds no dangling pointer.
    if (m_collection && m_index >= 0)
        m_collection->ForgetItem(this);
}

void TCollectionItem::SetCollection(TCollection *value)
{
    m_collection = value;
}

void TCollectionItem::SetIndex(int value)
{
    if (!m_collection || m_index < 0 || m_index == value)
        return;
    m_collection->MoveInList(m_index, value);
    Changed(true);
}

void TCollectionItem::Changed(bool allItems)
{
    if (m_collection && m_index >= 0 && m_collection->m_updateCount == 0)
        m_collection->Update(allItems ? nullptr : this);
}

// ---- TCollectionEnumerator ----

bool TCollectionEnumerator::MoveNext()
{
    if (m_index >= m_collection->Count() - 1)
        return false;
    ++m_index;
    return true;
}

TCollectionItem *TCollectionEnumerator::GetCurrent() const
{
    return m_collection->GetItem(m_index);
}

// ---- TCollection ----

TCollection::TCollection(const TCollectionItemClass &itemClass) : m_itemClass(&itemClass) {}

TCollection::~TCollection()
{
    // The derived parts of this collection are gone: free the items without
    // calling back into the collection.
    while (!m_items.empty()) {
        std::unique_ptr<TCollectionItem> item = std::move(m_items.back());
        m_items.pop_back();
        item->m_collection = nullptr;
        item->m_index = -1;
    }
}

int TCollection::IndexOf(const TCollectionItem *item) const
{
    return item && item->m_collection == this ? item->m_index : -1;
}

TCollectionItem *TCollection::Add()
{
    return AddItem(m_itemClass->CreateItem(this));
}

TCollectionItem *TCollection::AddItem(std::unique_ptr<TCollectionItem> item)
{
    if (!item)
        throw Exception(QStringLiteral("Cannot add a null item to a collection"));
    if (item->m_index >= 0 || (item->m_collection && item->m_collection != this))
        throw Exception(QStringLiteral("The item belongs to another collection"));
    if (!m_itemClass->IsInstance(item.get()))
        throw EListError(QStringLiteral("Invalid property value"));
    TCollectionItem *raw = item.get();
    raw->m_collection = this;
    raw->m_index = Count();
    m_items.push_back(std::move(item));
    raw->SetCollection(this);
    Notify(raw, cnAdded);
    Changed();
    return raw;
}

void TCollection::DestroyItemAt(int index, bool announceDeleting)
{
    TCollectionItem *raw = GetItem(index);
    if (announceDeleting)
        Notify(raw, cnDeleting);
    raw->BeforeDestroy();
    Notify(raw, cnExtracting);
    raw->SetCollection(nullptr);
    // The hooks above may have moved items; find the item again.
    index = raw->m_index;
    std::unique_ptr<TCollectionItem> owned = std::move(m_items[size_t(index)]);
    m_items.erase(m_items.begin() + index);
    Renumber(index, Count() - 1);
    owned->m_collection = nullptr;
    owned->m_index = -1;
    Changed();
    owned.reset();
}

void TCollection::ForgetItem(TCollectionItem *item)
{
    const int index = item->m_index;
    m_items[size_t(index)].release();
    m_items.erase(m_items.begin() + index);
    Renumber(index, Count() - 1);
    item->m_collection = nullptr;
    item->m_index = -1;
}

void TCollection::Delete(int index)
{
    DestroyItemAt(index, true);
}

void TCollection::Clear()
{
    if (m_items.empty())
        return;
    BeginUpdate();
    try {
        while (!m_items.empty())
            DestroyItemAt(Count() - 1, false);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TCollection::AssignItemsOneByOne(const TCollection &source)
{
    // Clearing would empty the source too.
    if (&source == this)
        return;
    Clear();
    for (int i = 0; i < source.Count(); ++i)
        Add()->Assign(source.GetItem(i));
}

void TCollection::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TCollection *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    if (other == this)
        return;
    BeginUpdate();
    try {
        AssignItemsOneByOne(*other);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

TPersistent *TCollection::PublishedInsert(int index)
{
    TCollectionItem *item = Add();
    if (index >= 0 && index < Count() - 1)
        MoveInList(item->GetIndex(), index);
    return item;
}

void TCollection::BeginUpdate()
{
    ++m_updateCount;
}

void TCollection::EndUpdate()
{
    if (m_updateCount > 0)
        --m_updateCount;
    Changed();
}

void TCollection::Changed()
{
    if (m_updateCount == 0)
        Update(nullptr);
}

void TCollection::MoveInList(int curIndex, int newIndex)
{
    if (curIndex == newIndex)
        return;
    if (newIndex < 0 || newIndex >= Count())
        kv::RaiseListIndexError(newIndex);
    if (curIndex < 0 || curIndex >= Count())
        kv::RaiseListIndexError(curIndex);
    std::unique_ptr<TCollectionItem> moving = std::move(m_items[size_t(curIndex)]);
    if (curIndex < newIndex) {
        for (int i = curIndex; i < newIndex; ++i)
            m_items[size_t(i)] = std::move(m_items[size_t(i + 1)]);
    } else {
        for (int i = curIndex; i > newIndex; --i)
            m_items[size_t(i)] = std::move(m_items[size_t(i - 1)]);
    }
    m_items[size_t(newIndex)] = std::move(moving);
    Renumber(std::min(curIndex, newIndex), std::max(curIndex, newIndex));
}

void TCollection::Renumber(int from, int to)
{
    for (int i = from; i <= to && i < Count(); ++i)
        m_items[size_t(i)]->m_index = i;
}
