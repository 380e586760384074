/*
 * Chains objects into hash buckets through nodes that the objects supply themselves, so the table
 * never owns or allocates an entry. Adding stores the object's hash code in its node and pushes
 * the node at the head of the bucket given by code mod bucket count. Removal and growth reuse that
 * stored code, while lookups hash the key and compare codes before asking the traits. The Linked
 * flag tells whether a node is currently filed.
 */
#include "metadata/Containers.h"

#include <algorithm>

namespace
{

bool isPrime(quint32 n)
{
    if (n < 2)
        return false;
    for (quint32 d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}

int nextPrimeAtLeast(qint64 n)
{
    // The cap keeps the result inside int: the search from there ends at 0x7FFFFFFF at the latest,
    // which is itself prime.
    quint32 candidate = quint32(std::min<qint64>(n, 0x7FFFFF00));
    while (!isPrime(candidate))
        ++candidate;
    return int(candidate);
}

} // namespace

// ---- TDLListItem ----

TDLListItem *TDLListItem::InsertFirst(TDLListItem *&head, TDLListItem *node)
{
    node->Prior = nullptr;
    node->Next = head;
    if (head)
        head->Prior = node;
    head = node;
    return node;
}

// A node that is not the head is unlinked through its neighbours alone, so the caller must pass
// the head of the list that really holds it.
TDLListItem *TDLListItem::Remove(TDLListItem *&head, TDLListItem *node)
{
    if (node == head) {
        head = node->Next;
        if (head)
            head->Prior = nullptr;
    } else {
        if (node->Prior)
            node->Prior->Next = node->Next;
        if (node->Next)
            node->Next->Prior = node->Prior;
    }
    node->Next = nullptr;
    node->Prior = nullptr;
    return node;
}

// ---- TDLListTableBase ----

TDLListTableBase::TDLListTableBase(int count) : Heads(size_t(std::max(count, 0)), nullptr) {}

void TDLListTableBase::Add(int index, TDLListItem *node)
{
    if (index < 0 || index >= Count())
        throw EContainerException(QStringLiteral("Index out of bounds"));
    TDLListItem::InsertFirst(Heads[size_t(index)], node);
}

void TDLListTableBase::Remove(int index, TDLListItem *node)
{
    if (index < 0 || index >= Count())
        throw EContainerException(QStringLiteral("Index out of bounds"));
    TDLListItem::Remove(Heads[size_t(index)], node);
}

// ---- THashTableBase ----

THashTableBase::THashTableBase(int bucketCount, THashTraitsBase *traits, int listIndex, bool ownsTraits,
                               bool grows)
    : m_table(std::max(bucketCount, 1)), m_traits(traits), m_listIndex(listIndex), m_ownsTraits(ownsTraits),
      m_grows(grows)
{
    if (!traits)
        throw EContainerException(QStringLiteral("Hash traits object can not be nil"));
}

// Writes to every node still filed, so held objects must be alive at this point.
THashTableBase::~THashTableBase()
{
    // The nodes belong to the objects, which may outlive the table.
    for (TDLListItem *head : m_table.Heads) {
        while (head) {
            TDLListItem *next = head->Next;
            head->Next = head->Prior = nullptr;
            head->Linked = false;
            head = next;
        }
    }
    if (m_ownsTraits)
        delete m_traits;
}

TDLListItem *THashTableBase::NodeOf(IDLListItemAdapter *object) const
{
    if (!object)
        throw EContainerException(QStringLiteral("Object must implement IDLListItemAdapter interface"));
    TDLListItem *node = object->GetTDLListItem(m_listIndex);
    if (!node)
        throw EContainerException(QStringLiteral("IDLListItemAdapter.GetTDLListItem returns nil"));
    return node;
}

void THashTableBase::Add(IDLListItemAdapter *object)
{
    TDLListItem *node = NodeOf(object);
    // Adding a held object again refiles it as the newest under its current hash, without counting
    // it twice.
    if (node->Linked)
        Remove(object);
    node->Item = object;
    node->HashCode = m_traits->ItemHash(object);
    m_table.Add(BucketOf(node->HashCode), node);
    node->Linked = true;
    ++m_count;
    // With 3 buckets, the fourth object makes 4 > 3 and asks for a prime from 7 up, giving 7
    // buckets.
    if (m_grows && m_count > m_table.Count())
        Resize(nextPrimeAtLeast(qint64(m_table.Count()) * 2 + 1), false);
}

void THashTableBase::Remove(IDLListItemAdapter *object)
{
    TDLListItem *node = NodeOf(object);
    if (!node->Linked)
        return;
    // Uses the stored code, so the right bucket is found even if the object's key has changed
    // since it was added.
    m_table.Remove(BucketOf(node->HashCode), node);
    node->Linked = false;
    --m_count;
}

bool THashTableBase::Find(const void *key, IDLListItemAdapter *&item) const
{
    const quint32 code = m_traits->KeyHash(key);
    for (TDLListItem *node = m_table.Heads[size_t(BucketOf(code))]; node; node = node->Next) {
        // Different codes can share a bucket: with 7 buckets, 3 and 10 both land in bucket 3.
        if (node->HashCode == code && m_traits->Matches(key, node->Item)) {
            item = node->Item;
            return true;
        }
    }
    item = nullptr;
    return false;
}

bool THashTableBase::FindAll(const void *key, std::vector<IDLListItemAdapter *> &items) const
{
    items.clear();
    const quint32 code = m_traits->KeyHash(key);
    for (TDLListItem *node = m_table.Heads[size_t(BucketOf(code))]; node; node = node->Next)
        if (node->HashCode == code && m_traits->Matches(key, node->Item))
            items.push_back(node->Item);
    return !items.empty();
}

// Until this runs after a change of the hashing rule, lookups use new key codes against the old
// stored ones and can miss.
void THashTableBase::Rehash()
{
    Resize(m_table.Count(), true);
}

void THashTableBase::Resize(int bucketCount, bool recompute)
{
    TDLListTableBase old(0);
    std::swap(old.Heads, m_table.Heads);
    // The new size must be in place before refiling, because BucketOf divides by the current
    // bucket count.
    m_table.Heads.assign(size_t(bucketCount), nullptr);
    // Walk each old bucket from its tail, so that nodes landing in one new
    // bucket keep their newest-first order.
    for (TDLListItem *head : old.Heads) {
        TDLListItem *tail = head;
        while (tail && tail->Next)
            tail = tail->Next;
        while (tail) {
            // Saved first, since InsertFirst overwrites both links of the node.
            TDLListItem *prior = tail->Prior;
            if (recompute)
                tail->HashCode = m_traits->ItemHash(tail->Item);
            TDLListItem::InsertFirst(m_table.Heads[size_t(BucketOf(tail->HashCode))], tail);
            tail = prior;
        }
    }
}
