#include "compare/HashedList.h"


THashedList::THashedList(int bucketCount)
{
    if (bucketCount > 0)
        m_chains.reserve(bucketCount);
}

int THashedList::Add(const void *pointer)
{
    if (!AllowDuplicates) {
        if (!pointer)
            return -1;
        const int existing = IndexOf(pointer);
        if (existing >= 0)
            return existing;
    }
    const int index = int(m_items.size());
    m_items.push_back(const_cast<void *>(pointer));
    m_next.push_back(-1);
    m_prev.push_back(-1);
    if (!pointer)
        return index;
    // One lookup: a new pointer's chain is made by operator[].
    const qsizetype chains = m_chains.size();
    TChain &chain = m_chains[pointer];
    if (m_chains.size() != chains) {
        chain = TChain{index, index};
    } else {
        m_next[size_t(chain.tail)] = index;
        m_prev[size_t(index)] = chain.tail;
        chain.tail = index;
    }
    return index;
}

int THashedList::IndexOf(const void *pointer, int startIndex) const
{
    if (!pointer)
        return -1;
    auto it = m_chains.constFind(pointer);
    if (it == m_chains.constEnd())
        return -1;
    for (int index = it->head; index >= 0; index = m_next[size_t(index)]) {
        if (startIndex < 0 || index >= startIndex)
            return index;
    }
    return -1;
}

void THashedList::Delete(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        throw EHashedListError(QStringLiteral("Index out of bounds"));
    // Unlink the entry from its pointer's chain.
    if (const void *pointer = m_items[size_t(index)]) {
        auto it = m_chains.find(pointer);
        const int prev = m_prev[size_t(index)];
        const int next = m_next[size_t(index)];
        if (prev >= 0)
            m_next[size_t(prev)] = next;
        else
            it->head = next;
        if (next >= 0)
            m_prev[size_t(next)] = prev;
        else
            it->tail = prev;
        if (it->head < 0)
            m_chains.erase(it);
    }
    // The last entry takes the freed place, keeping its place in its chain.
    const int last = int(m_items.size()) - 1;
    if (index != last) {
        const void *moved = m_items[size_t(last)];
        const int prev = m_prev[size_t(last)];
        const int next = m_next[size_t(last)];
        m_items[size_t(index)] = m_items[size_t(last)];
        m_prev[size_t(index)] = prev;
        m_next[size_t(index)] = next;
        if (moved) {
            auto it = m_chains.find(moved);
            if (prev >= 0)
                m_next[size_t(prev)] = index;
            else
                it->head = index;
            if (next >= 0)
                m_prev[size_t(next)] = index;
            else
                it->tail = index;
        }
    }
    m_items.pop_back();
    m_next.pop_back();
    m_prev.pop_back();
}

bool THashedList::Remove(const void *pointer)
{
    const int index = IndexOf(pointer);
    if (index < 0)
        return false;
    Delete(index);
    return true;
}

void THashedList::Clear()
{
    m_items.clear();
    m_next.clear();
    m_prev.clear();
    m_chains.clear();
}

void THashedList::Assign(const THashedList &other)
{
    if (&other == this)
        return;
    AllowDuplicates = other.AllowDuplicates;
    m_items = other.m_items;
    m_next = other.m_next;
    m_prev = other.m_prev;
    m_chains = other.m_chains;
}

void *THashedList::GetItems(int index) const
{
    if (index < 0 || index >= int(m_items.size()))
        throw EHashedListError(QStringLiteral("Index out of bounds"));
    return m_items[size_t(index)];
}

void THashedList::Reserve(int count)
{
    m_items.reserve(size_t(count));
    m_next.reserve(size_t(count));
    m_prev.reserve(size_t(count));
    m_chains.reserve(count);
}
