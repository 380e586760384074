#include "compare/HashedList.h"

#include <algorithm>

THashedList::THashedList(int bucketCount)
{
    if (bucketCount > 0)
        m_items.reserve(size_t(bucketCount));
}

size_t THashedList::SlotOf(const void *pointer) const
{
    // Fibonacci hashing of the address; the low bits of aligned pointers
    // carry nothing.
    const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull;
    return size_t(h >> 32) & (m_chains.size() - 1);
}

qsizetype THashedList::FindChain(const void *pointer) const
{
    if (m_chains.empty())
        return -1;
    const size_t mask = m_chains.size() - 1;
    for (size_t slot = SlotOf(pointer);; slot = (slot + 1) & mask) {
        const void *key = m_chains[slot].key;
        if (key == pointer)
            return qsizetype(slot);
        if (!key)
            return -1;
    }
}

THashedList::TChain &THashedList::AddChain(const void *pointer) const
{
    // At most half the slots in use.
    if (size_t(m_chainCount + 1) * 2 > m_chains.size())
        GrowChains(size_t(m_chainCount + 1));
    const size_t mask = m_chains.size() - 1;
    size_t slot = SlotOf(pointer);
    while (m_chains[slot].key)
        slot = (slot + 1) & mask;
    ++m_chainCount;
    m_chains[slot].key = pointer;
    return m_chains[slot];
}

void THashedList::EraseChain(qsizetype at)
{
    // Backward-shift deletion: later entries of the probe run move up, so
    // that no lookup stops at the freed slot too early.
    const size_t mask = m_chains.size() - 1;
    size_t hole = size_t(at);
    for (size_t slot = (hole + 1) & mask; m_chains[slot].key; slot = (slot + 1) & mask) {
        const size_t home = SlotOf(m_chains[slot].key);
        // The entry may fill the hole when its home is not in (hole, slot].
        const bool stays = hole <= slot ? (home > hole && home <= slot) : (home > hole || home <= slot);
        if (!stays) {
            m_chains[hole] = m_chains[slot];
            hole = slot;
        }
    }
    m_chains[hole] = TChain{nullptr, -1, -1};
    --m_chainCount;
}

void THashedList::GrowChains(size_t wanted) const
{
    size_t capacity = 16;
    while (capacity < wanted * 2)
        capacity *= 2;
    if (capacity <= m_chains.size())
        return;
    std::vector<TChain> old(capacity, TChain{nullptr, -1, -1});
    old.swap(m_chains);
    const size_t mask = m_chains.size() - 1;
    for (const TChain &chain : old) {
        if (!chain.key)
            continue;
        size_t slot = SlotOf(chain.key);
        while (m_chains[slot].key)
            slot = (slot + 1) & mask;
        m_chains[slot] = chain;
    }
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
    return AddAbsent(pointer);
}

int THashedList::AddAbsent(const void *pointer)
{
    if (!m_indexed) {
        m_items.push_back(const_cast<void *>(pointer));
        // Until the first removal the places are the order.
        if (!m_order.empty())
            m_order.push_back(m_added);
        ++m_added;
        return int(m_items.size()) - 1;
    }
    return AppendIndexed(pointer);
}

int THashedList::AppendIndexed(const void *pointer)
{
    const int index = int(m_items.size());
    m_items.push_back(const_cast<void *>(pointer));
    m_next.push_back(-1);
    m_prev.push_back(-1);
    if (pointer)
        LinkIntoChain(pointer, index);
    return index;
}

// Puts entry `index` at the tail of its pointer's chain.
void THashedList::LinkIntoChain(const void *pointer, int index) const
{
    const qsizetype slot = FindChain(pointer);
    if (slot < 0) {
        TChain &chain = AddChain(pointer);
        chain.head = chain.tail = index;
    } else {
        TChain &chain = m_chains[size_t(slot)];
        m_next[size_t(chain.tail)] = index;
        m_prev[size_t(index)] = chain.tail;
        chain.tail = index;
    }
}

void THashedList::BuildIndex() const
{
    m_indexed = true;
    const size_t count = m_items.size();
    m_next.assign(count, -1);
    m_prev.assign(count, -1);
    m_chains.clear();
    m_chainCount = 0;
    if (count > 0)
        GrowChains(count);
    // The entries in the order of their Adds: swap-removals moved some.
    std::vector<int> byOrder;
    bool inOrder = true; // always so before the first removal (m_order empty)
    for (size_t i = 1; i < m_order.size() && inOrder; ++i)
        inOrder = m_order[i - 1] < m_order[i];
    if (!inOrder) {
        byOrder.resize(count);
        for (size_t i = 0; i < count; ++i)
            byOrder[i] = int(i);
        std::sort(byOrder.begin(), byOrder.end(), [this](int a, int b) {
            return m_order[size_t(a)] < m_order[size_t(b)];
        });
    }
    for (size_t k = 0; k < count; ++k) {
        const int index = inOrder ? int(k) : byOrder[k];
        if (const void *pointer = m_items[size_t(index)])
            LinkIntoChain(pointer, index);
    }
    std::vector<int>().swap(const_cast<THashedList *>(this)->m_order);
}

int THashedList::IndexOf(const void *pointer, int startIndex) const
{
    if (!pointer || m_items.empty())
        return -1;
    EnsureIndex();
    const qsizetype slot = FindChain(pointer);
    if (slot < 0)
        return -1;
    for (int index = m_chains[size_t(slot)].head; index >= 0; index = m_next[size_t(index)]) {
        if (startIndex < 0 || index >= startIndex)
            return index;
    }
    return -1;
}

void THashedList::Delete(int index)
{
    if (index < 0 || index >= int(m_items.size()))
        throw EHashedListError(QStringLiteral("Index out of bounds"));
    if (!m_indexed) {
        // The last entry takes the freed place with its place in the order.
        if (m_order.empty()) {
            m_order.resize(m_items.size());
            for (size_t i = 0; i < m_order.size(); ++i)
                m_order[i] = int(i);
        }
        const size_t last = m_items.size() - 1;
        m_items[size_t(index)] = m_items[last];
        m_order[size_t(index)] = m_order[last];
        m_items.pop_back();
        m_order.pop_back();
        return;
    }
    // Unlink the entry from its pointer's chain.
    if (const void *pointer = m_items[size_t(index)]) {
        const qsizetype slot = FindChain(pointer);
        TChain &chain = m_chains[size_t(slot)];
        const int prev = m_prev[size_t(index)];
        const int next = m_next[size_t(index)];
        if (prev >= 0)
            m_next[size_t(prev)] = next;
        else
            chain.head = next;
        if (next >= 0)
            m_prev[size_t(next)] = prev;
        else
            chain.tail = prev;
        if (chain.head < 0)
            EraseChain(slot);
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
            TChain &chain = m_chains[size_t(FindChain(moved))];
            if (prev >= 0)
                m_next[size_t(prev)] = index;
            else
                chain.head = index;
            if (next >= 0)
                m_prev[size_t(next)] = index;
            else
                chain.tail = index;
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
    m_order.clear();
    m_added = 0;
    m_indexed = false;
    m_next.clear();
    m_prev.clear();
    m_chains.clear();
    m_chainCount = 0;
}

void THashedList::Assign(const THashedList &other)
{
    if (&other == this)
        return;
    AllowDuplicates = other.AllowDuplicates;
    m_items = other.m_items;
    m_order = other.m_order;
    m_added = other.m_added;
    m_indexed = other.m_indexed;
    m_next = other.m_next;
    m_prev = other.m_prev;
    m_chains = other.m_chains;
    m_chainCount = other.m_chainCount;
}

void THashedList::OutOfBounds()
{
    throw EHashedListError(QStringLiteral("Index out of bounds"));
}

void THashedList::Reserve(int count)
{
    m_items.reserve(size_t(count));
    if (!m_indexed) {
        if (!m_order.empty())
            m_order.reserve(size_t(count));
        return;
    }
    m_next.reserve(size_t(count));
    m_prev.reserve(size_t(count));
    if (count > 0)
        GrowChains(size_t(count));
}
