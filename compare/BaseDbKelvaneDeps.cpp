#include "compare/BaseDbKelvaneDeps.h"

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"

#include <atomic>
#include <new>

#include <sys/mman.h>

// ---------------------------------------------------------------------------
// Sorted items

TkvlSortedItems::TkvlSortedItems()
{
    AllowDuplicates = true;
    m_objects[0].AllowDuplicates = true;
    m_objects[1].AllowDuplicates = true;
}

void TkvlSortedItems::Add(TkvlCompareItem *item)
{
    Add(item, item->GetObjects(0), item->GetObjects(1));
}

void TkvlSortedItems::Add(TkvlCompareItem *item, TMetaObject *source, TMetaObject *target)
{
    THashedList::Add(item);
    m_objects[0].Add(source);
    m_objects[1].Add(target);
}

void TkvlSortedItems::Reserve(int count)
{
    THashedList::Reserve(count);
    m_objects[0].Reserve(count);
    m_objects[1].Reserve(count);
}

int TkvlSortedItems::IndexOfObject(int side, const TMetaObject *object) const
{
    return m_objects[side & 1].IndexOf(object);
}

void TkvlSortedItems::PrefetchAhead(int index) const
{
    // The emission reads an item's list, then its first script, then that
    // script's text: each is asked for once the one before it has had
    // time to arrive.
    const int step = index < m_lastIndex ? -1 : 1;
    m_lastIndex = index;
    const int count = Count();
    const int direction = m_emissionDirection;
    auto ahead = [&](int steps) -> const TkvlCompareItem * {
        const int at = index + step * steps;
        return at >= 0 && at < count ? static_cast<const TkvlCompareItem *>(Entries()[at]) : nullptr;
    };
    if (const TkvlCompareItem *item = ahead(16))
        __builtin_prefetch(&item->GetScripts(direction));
    if (const TkvlCompareItem *item = ahead(8)) {
        const TkvlItemScriptList &list = item->GetScripts(direction);
        if (list.Count() > 0)
            __builtin_prefetch(list.GetItems(0));
    }
    if (const TkvlCompareItem *item = ahead(4)) {
        const TkvlItemScriptList &list = item->GetScripts(direction);
        if (list.Count() > 0)
            __builtin_prefetch(list.GetItems(0)->Text.data_ptr().d_ptr(), 1);
    }
}

void TkvlSortedItems::Clear()
{
    THashedList::Clear();
    m_objects[0].Clear();
    m_objects[1].Clear();
}

void CollectItems(const TkvlCompareCollectionsList *collections, TkvlSortedItems &items, bool includeAll,
                  const TkvlObjectTypeSet *types)
{
    if (!collections)
        return;
    for (int c = 0; c < collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *collection = collections->GetItems(c);
        const bool wanted = (!types || types->IsEmpty() || types->Contains(collection->ObjectType)) &&
                            collection->IsTypeEnabled();
        if (!wanted && !includeAll)
            continue;
        const int count = collection->Count();
        for (int i = 0; i < count; ++i) {
            // The items lie apart in memory: ask for one a few steps ahead.
            if (i + 8 < count)
                __builtin_prefetch(collection->GetItems(i + 8));
            TkvlCompareItem *item = collection->GetItems(i);
            items.Add(item);
            CollectItems(item->Collections.get(), items, includeAll, types);
        }
    }
}

// ---------------------------------------------------------------------------
// Edges

TkvlDepsCalculatorItems::TkvlDepsCalculatorItems()
{
    m_dependents.AllowDuplicates = true;
    m_dependsOn.AllowDuplicates = true;
}

void TkvlDepsCalculatorItems::AddDependency(TMetaObject *dependent, TkvlObjectType dependentType,
                                            TkvlObjectType dependsOnType, TMetaObject *dependsOn)
{
    m_items.push_back({dependentType, dependsOnType, dependent, dependsOn});
    if (m_indexed) {
        m_dependents.Add(dependent);
        m_dependsOn.Add(dependsOn);
    }
}

void TkvlDepsCalculatorItems::EnsureIndex() const
{
    if (m_indexed)
        return;
    // The edges are still in the order of their Adds: the lists are filled
    // as the Adds would have filled them.
    m_dependents.Reserve(Count());
    m_dependsOn.Reserve(Count());
    for (const TkvlDepsCalculatorItem &edge : m_items) {
        m_dependents.Add(edge.Dependent);
        m_dependsOn.Add(edge.DependsOn);
    }
    m_indexed = true;
}

void TkvlDepsCalculatorItems::DeleteEdge(int index)
{
    if (index < 0 || index >= Count())
        throw EHashedListError(QStringLiteral("Index out of bounds"));
    EnsureIndex();
    m_dependents.Delete(index);
    m_dependsOn.Delete(index);
    if (index != Count() - 1)
        m_items[size_t(index)] = m_items.back();
    m_items.pop_back();
}

const TkvlDepsCalculatorItem *TkvlDepsCalculatorItems::FindByObject(const TMetaObject *object) const
{
    EnsureIndex();
    const int index = m_dependents.IndexOf(object);
    return index >= 0 ? &m_items[size_t(index)] : nullptr;
}

int TkvlDepsCalculatorItems::IndexOfDependency(const TMetaObject *object) const
{
    EnsureIndex();
    return m_dependsOn.IndexOf(object);
}

void TkvlDepsCalculatorItems::Assign(const TkvlDepsCalculatorItems &source)
{
    if (&source == this)
        return;
    m_items = source.m_items;
    m_indexed = source.m_indexed;
    m_dependents.Assign(source.m_dependents);
    m_dependsOn.Assign(source.m_dependsOn);
}

void TkvlDepsCalculatorItems::Clear()
{
    m_items.clear();
    m_indexed = false;
    m_dependents.Clear();
    m_dependsOn.Clear();
}

// ---------------------------------------------------------------------------
// The calculator's arrays

namespace
{
constexpr size_t kDepsHugePage = size_t(2) << 20;
size_t DepsHugeRounded(size_t bytes)
{
    return (bytes + kDepsHugePage - 1) & ~(kDepsHugePage - 1);
}
} // namespace

void *DepsAllocateArray(size_t bytes)
{
    if (bytes < kDepsHugeArrayBytes)
        return ::operator new(bytes);
    // Mapped with room to start on a 2 MB boundary, the rest given back.
    const size_t size = DepsHugeRounded(bytes);
    void *mapped = mmap(nullptr, size + kDepsHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kDepsHugePage - 1) & ~std::uintptr_t(kDepsHugePage - 1);
    if (aligned > start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + size + kDepsHugePage;
    if (end > aligned + size)
        munmap(reinterpret_cast<void *>(aligned + size), end - (aligned + size));
    madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void *>(aligned);
}

void DepsFreeArray(void *pointer, size_t bytes)
{
    if (bytes < kDepsHugeArrayBytes)
        ::operator delete(pointer);
    else
        munmap(pointer, DepsHugeRounded(bytes));
}

// ---------------------------------------------------------------------------
// The calculator

namespace
{

// Numbers for pointers, in the order they were first met: an open-addressing
// table (linear probing) that is filled once and then only read.
class TDepsPointerNumbers
{
public:
    explicit TDepsPointerNumbers(size_t expected)
    {
        size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.assign(capacity, TSlot{nullptr, -1});
    }
    // The pointer's number, given the next one when new; -1 for null.
    int Insert(const void *pointer)
    {
        if (!pointer)
            return -1;
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        TSlot &slot = m_slots[Probe(pointer)];
        if (!slot.key) {
            slot.key = pointer;
            slot.number = int(m_count++);
        }
        return slot.number;
    }
    // -1 for null and for a pointer never inserted.
    int Find(const void *pointer) const
    {
        return pointer ? m_slots[Probe(pointer)].number : -1;
    }
    // Brings the pointer's slot into the cache ahead of its lookup.
    void Prefetch(const void *pointer) const { __builtin_prefetch(&m_slots[SlotOf(pointer)]); }
    int Count() const { return int(m_count); }

private:
    struct TSlot {
        const void *key;
        int number;
    };
    TDepsArray<TSlot> m_slots;
    size_t m_count = 0;

    size_t SlotOf(const void *pointer) const
    {
        const std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(pointer)) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (m_slots.size() - 1);
    }
    size_t Probe(const void *pointer) const
    {
        const size_t mask = m_slots.size() - 1;
        size_t at = SlotOf(pointer);
        while (m_slots[at].key && m_slots[at].key != pointer)
            at = (at + 1) & mask;
        return at;
    }
    void Grow()
    {
        TDepsArray<TSlot> old(m_slots.size() * 2, TSlot{nullptr, -1});
        old.swap(m_slots);
        for (const TSlot &slot : old)
            if (slot.key)
                m_slots[Probe(slot.key)] = slot;
    }
};

} // namespace

struct TkvlDepsCalculator::TGraph {
    TkvlSortedItems *candidates = nullptr;
    const TkvlDepsCalculatorItems *edges[2] = {nullptr, nullptr};
    // The run's mark on the items it numbers.
    quint32 run = 0;
    // By place among the candidates: the item's number (its first place).
    TDepsArray<int> itemOf;
    // By item: its objects, and whether it has parts that the ordering walks.
    TDepsArray<TMetaObject *> held[2];
    TDepsArray<quint8> hasParts;
    // By item and side: the number of MapObject of its object there.
    TDepsArray<int> mapped[2];
    // By object: the objects of the candidates, numbered in the order first met.
    TDepsArray<TMetaObject *> objects;
    TDepsArray<int> holder; // the first candidate holding it, source objects first
    // The edges of a side whose two ends have a candidate, in their order.
    struct TSide {
        TDepsArray<int> dependent;     // by edge: the object number of Dependent
        TDepsArray<int> firstEdge;     // by object: where its edges as DependsOn start
        TDepsArray<int> byDependsOn;   // edge numbers, grouped by DependsOn, in order
        TDepsArray<int> waitingCount;  // by object: edges whose Dependent it is
    } sides[2];
    TDepsPointerNumbers numbers{0};
    // The first place of each candidate by pointer, for IdOfUnnumbered.
    std::unique_ptr<TDepsPointerNumbers> places;
    TDepsArray<int> placeOf;
};

namespace
{

// A mark for each ordering run, never 0, so that the marks a run leaves on
// the items tell its own numbers from those of an earlier run.
quint32 NextOrderingRun()
{
    static std::atomic<quint32> runs{0};
    quint32 run = ++runs;
    while (run == 0)
        run = ++runs;
    return run;
}

} // namespace

TkvlDepsCalculator::TkvlDepsCalculator(TkvlDatabaseItem *root) : m_root(root)
{
    m_sorted[0] = std::make_unique<TkvlSortedItems>();
    m_sorted[1] = std::make_unique<TkvlSortedItems>();
    m_sorted[0]->SetEmissionDirection(0);
    m_sorted[1]->SetEmissionDirection(1);
}

TkvlDepsCalculator::~TkvlDepsCalculator() = default;

void TkvlDepsCalculator::CalculateAll()
{
    TkvlDepsCalculatorItems sourceEdges;
    TkvlDepsCalculatorItems targetEdges;
    LoadBothDependencies(sourceEdges, targetEdges);
    // Both directions order the same items: collect them once.
    TkvlSortedItems candidates;
    m_root->CollectCandidates(candidates, true);
    BuildGraph(candidates, sourceEdges, targetEdges);
    for (int direction = 0; direction < 2; ++direction) {
        GetSortedItems(direction).Clear();
        Order(direction, candidates, sourceEdges, targetEdges, GetSortedItems(direction));
    }
    m_graph.reset();
}

void TkvlDepsCalculator::LoadBothDependencies(TkvlDepsCalculatorItems &sourceEdges,
                                              TkvlDepsCalculatorItems &targetEdges)
{
    LoadDependencies(targetEdges, 1);
    LoadDependencies(sourceEdges, 0);
}

void TkvlDepsCalculator::Calculate(int direction, TkvlDepsCalculatorItems *sourceEdges,
                                   TkvlDepsCalculatorItems *targetEdges)
{
    TkvlDepsCalculatorItems ownSource;
    TkvlDepsCalculatorItems ownTarget;
    if (!sourceEdges || !targetEdges) {
        LoadBothDependencies(ownSource, ownTarget);
        sourceEdges = &ownSource;
        targetEdges = &ownTarget;
    }
    TkvlSortedItems candidates;
    m_root->CollectCandidates(candidates, true);
    GetSortedItems(direction).Clear();
    OrderByDependencies(direction & 1, candidates, *sourceEdges, *targetEdges, GetSortedItems(direction));
}

void TkvlDepsCalculator::OrderByDependencies(int direction, TkvlSortedItems &candidates,
                                             TkvlDepsCalculatorItems &sourceEdges,
                                             TkvlDepsCalculatorItems &targetEdges, TkvlSortedItems &output)
{
    BuildGraph(candidates, sourceEdges, targetEdges);
    Order(direction, candidates, sourceEdges, targetEdges, output);
    m_graph.reset();
}

void TkvlDepsCalculator::BuildGraph(TkvlSortedItems &candidates, const TkvlDepsCalculatorItems &sourceEdges,
                                    const TkvlDepsCalculatorItems &targetEdges)
{
    auto graph = std::make_unique<TGraph>();
    TGraph &g = *graph;
    g.candidates = &candidates;
    g.edges[0] = &sourceEdges;
    g.edges[1] = &targetEdges;
    g.run = NextOrderingRun();
    const int count = candidates.Count();

    // Items: a candidate listed twice is one item, numbered by its first
    // place. The mark on the item tells the places apart without a lookup.
    // Its objects are read on the way: the objects of the candidates are
    // numbered first, so that the item of an object is the first candidate
    // holding it as its source object, else as its target object, as a
    // lookup of the lists would find.
    g.itemOf.resize(size_t(count));
    g.held[0].assign(size_t(count), nullptr);
    g.held[1].assign(size_t(count), nullptr);
    g.hasParts.assign(size_t(count), 0);
    size_t heldCount = 0;
    for (int i = 0; i < count; ++i) {
        if (i + 8 < count) {
            // The item's child collections and its mark and objects, a few
            // items ahead.
            const TkvlCompareItem *ahead = candidates.GetItems(i + 8);
            __builtin_prefetch(ahead);
            __builtin_prefetch(&ahead->OrderingRun);
        }
        TkvlCompareItem *item = candidates.GetItems(i);
        if (item->OrderingRun == g.run) {
            g.itemOf[size_t(i)] = item->OrderingId;
            continue;
        }
        item->OrderingRun = g.run;
        item->OrderingId = i;
        g.itemOf[size_t(i)] = i;
        g.hasParts[size_t(i)] = item->Collections && item->Collections->GetCount() > 0;
        for (int side = 0; side < 2; ++side) {
            TMetaObject *object = item->GetObjects(side);
            g.held[side][size_t(i)] = object;
            heldCount += object != nullptr;
        }
    }

    // The objects numbered from the arrays, in the same order, their
    // slots asked for a few items ahead; what stands for them in the edges
    // is the object itself unless MapObject says otherwise.
    g.numbers = TDepsPointerNumbers(heldCount);
    g.objects.reserve(heldCount);
    TDepsArray<int> firstAs[2];
    firstAs[0].reserve(heldCount);
    firstAs[1].reserve(heldCount);
    g.mapped[0].assign(size_t(count), -1);
    g.mapped[1].assign(size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        if (i + 8 < count) {
            g.numbers.Prefetch(g.held[0][size_t(i) + 8]);
            g.numbers.Prefetch(g.held[1][size_t(i) + 8]);
        }
        if (g.itemOf[size_t(i)] != i)
            continue;
        for (int side = 0; side < 2; ++side) {
            TMetaObject *object = g.held[side][size_t(i)];
            const int n = g.numbers.Insert(object);
            if (n >= int(g.objects.size())) {
                g.objects.push_back(object);
                firstAs[0].push_back(-1);
                firstAs[1].push_back(-1);
            }
            if (n >= 0 && firstAs[side][size_t(n)] < 0)
                firstAs[side][size_t(n)] = i;
            g.mapped[side][size_t(i)] = n;
        }
    }
    const size_t objectCount = g.objects.size();
    g.holder.assign(objectCount, -1);
    for (size_t n = 0; n < objectCount; ++n)
        g.holder[n] = firstAs[0][n] >= 0 ? firstAs[0][n] : firstAs[1][n];
    for (int i = 0; i < count; ++i) {
        if (g.itemOf[size_t(i)] != i)
            continue;
        for (int side = 0; side < 2; ++side) {
            if (TMetaObject *object = g.held[side][size_t(i)]) {
                TMetaObject *mapped = MapObject(object);
                if (mapped != object)
                    g.mapped[side][size_t(i)] = g.numbers.Find(mapped);
            }
        }
    }

    // Edges: those whose ends are both objects of candidates, grouped by
    // DependsOn in their order; the lookups a few edges ahead.
    for (int side = 0; side < 2; ++side) {
        const TkvlDepsCalculatorItems &edges = *g.edges[side];
        const int edgeCount = edges.Count();
        TGraph::TSide &s = g.sides[side];
        TDepsArray<int> dependsOn;
        s.dependent.reserve(size_t(edgeCount));
        dependsOn.reserve(size_t(edgeCount));
        s.waitingCount.assign(objectCount, 0);
        s.firstEdge.assign(objectCount + 1, 0);
        constexpr int kAhead = 8;
        for (int e = 0; e < edgeCount; ++e) {
            if (e + kAhead < edgeCount) {
                const TkvlDepsCalculatorItem &ahead = edges.GetItems(e + kAhead);
                g.numbers.Prefetch(ahead.Dependent);
                g.numbers.Prefetch(ahead.DependsOn);
            }
            const TkvlDepsCalculatorItem &edge = edges.GetItems(e);
            const int dependent = g.numbers.Find(edge.Dependent);
            const int on = g.numbers.Find(edge.DependsOn);
            if (dependent < 0 || on < 0)
                continue;
            s.dependent.push_back(dependent);
            dependsOn.push_back(on);
            ++s.waitingCount[size_t(dependent)];
            ++s.firstEdge[size_t(on) + 1];
        }
        for (size_t n = 0; n < objectCount; ++n)
            s.firstEdge[n + 1] += s.firstEdge[n];
        s.byDependsOn.resize(dependsOn.size());
        TDepsArray<int> fill(s.firstEdge.begin(), s.firstEdge.end() - 1);
        for (size_t e = 0; e < dependsOn.size(); ++e)
            s.byDependsOn[size_t(fill[size_t(dependsOn[e])]++)] = int(e);
    }
    m_graph = std::move(graph);
}

bool TkvlDepsCalculator::FollowsRemoval(TkvlCompareItem *item) const
{
    if (!item->GetDirectionObject(0, m_direction))
        return true;
    const TkvlItemScriptList &scripts = item->GetScripts(m_direction);
    return scripts.Count() > 0 && scripts.FirstKind() > skChange;
}

int TkvlDepsCalculator::EdgeSideOf(TkvlCompareItem *item) const
{
    // The direction's source database gives the creation edges.
    return FollowsRemoval(item) ? 1 - m_direction : m_direction;
}

int TkvlDepsCalculator::IdOf(const TkvlCompareItem *item) const
{
    if (item->OrderingRun == m_graph->run)
        return item->OrderingId;
    return IdOfUnnumbered(item);
}

int TkvlDepsCalculator::IdOfUnnumbered(const TkvlCompareItem *item) const
{
    TGraph &g = *m_graph;
    if (!g.places) {
        const int count = g.candidates->Count();
        g.places = std::make_unique<TDepsPointerNumbers>(size_t(count));
        for (int i = 0; i < count; ++i) {
            const int n = g.places->Insert(g.candidates->GetItems(i));
            if (n == int(g.placeOf.size()))
                g.placeOf.push_back(i);
        }
    }
    const int n = g.places->Find(item);
    return n >= 0 ? g.placeOf[size_t(n)] : -1;
}

bool TkvlDepsCalculator::HasPendingDependency(int id) const
{
    const int object = m_orderingObject[size_t(id)];
    return object >= 0 && m_waiting[m_edgeSide[size_t(id)]][size_t(object)] > 0;
}

void TkvlDepsCalculator::MakeReady(int id)
{
    if (m_readyMark[size_t(id)])
        return;
    m_ready.push_back(id);
    m_readyMark[size_t(id)] = 1;
}

void TkvlDepsCalculator::MakeChildrenReady(TkvlCompareItem *item, bool onlyFree)
{
    if (!item->Collections)
        return;
    for (int c = 0; c < item->Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *collection = item->Collections->GetItems(c);
        for (int i = 0; i < collection->Count(); ++i) {
            TkvlCompareItem *child = collection->GetItems(i);
            const int id = IdOf(child);
            if (id >= 0 && m_pendingAt[size_t(id)] >= 0 && !m_readyMark[size_t(id)] &&
                !(onlyFree && HasPendingDependency(id)))
                MakeReady(id);
            MakeChildrenReady(child, onlyFree);
        }
    }
}

void TkvlDepsCalculator::ReleaseEdge(int releasedId, int dependent)
{
    const TGraph &g = *m_graph;
    const int holder = g.holder[size_t(dependent)];
    if (holder < 0)
        return;
    TkvlCompareItem *item = m_candidates->GetItems(holder);
    const bool parts = g.hasParts[size_t(holder)] != 0;
    // A part that follows the other database's edges than its holder (a
    // column or key dropped from a table that is only changed) stands for
    // the holder there and waits on this edge too. When the holder is out
    // or on its way out already, nothing else releases such a part.
    if (m_pendingAt[size_t(holder)] < 0) {
        if (parts)
            MakeChildrenReady(item, true);
        OnMissingDependency(g.objects[size_t(dependent)], m_direction);
        return;
    }
    if (holder == releasedId || m_readyMark[size_t(holder)]) {
        if (parts)
            MakeChildrenReady(item, true);
        return;
    }
    if (HasPendingDependency(holder))
        return;
    MakeReady(holder);
    if (parts)
        MakeChildrenReady(item);
}

void TkvlDepsCalculator::ReleaseDependents(int side, int releasedId, int object)
{
    if (object < 0 || m_released[side][size_t(object)])
        return;
    // Every edge on the object goes now, one after the other in their order.
    m_released[side][size_t(object)] = 1;
    const TGraph::TSide &s = m_graph->sides[side];
    for (int at = s.firstEdge[size_t(object)]; at < s.firstEdge[size_t(object) + 1]; ++at) {
        const int dependent = s.dependent[size_t(s.byDependsOn[size_t(at)])];
        --m_waiting[side][size_t(dependent)];
        ReleaseEdge(releasedId, dependent);
    }
}

void TkvlDepsCalculator::ReleaseItem(int id)
{
    const int side = m_edgeSide[size_t(id)];
    ReleaseDependents(side, id, m_orderingObject[size_t(id)]);
    const int source = m_graph->mapped[0][size_t(id)];
    const int target = m_graph->mapped[1][size_t(id)];
    if (m_graph->held[0][size_t(id)] && m_graph->held[1][size_t(id)]) {
        ReleaseDependents(1 - side, id, source);
        ReleaseDependents(1 - side, id, target);
    }
}

int TkvlDepsCalculator::BreakRank(TkvlCompareItem *item, int direction)
{
    if (!CanBreakCycleAt(item))
        return kBreakRanks;
    const TkvlItemScriptList &scripts = item->GetScripts(direction);
    if (scripts.Count() == 0)
        return 0;
    const quint8 kind = scripts.FirstKind();
    if (kind == skChange || kind == skDrop)
        return 1;
    if (item->GetDirectionObject(0, direction))
        return 2;
    if (item->GetDirectionObject(1, direction))
        return 3;
    return kBreakRanks;
}

int TkvlDepsCalculator::BreakRank(TkvlCompareItem *item, int scriptCount, quint8 firstKind, int id)
{
    if (!CanBreakCycleAt(item))
        return kBreakRanks;
    if (scriptCount == 0)
        return 0;
    if (firstKind == skChange || firstKind == skDrop)
        return 1;
    // The direction's source object, then its target object.
    if (m_graph->held[m_direction][size_t(id)])
        return 2;
    if (m_graph->held[1 - m_direction][size_t(id)])
        return 3;
    return kBreakRanks;
}

void TkvlDepsCalculator::AddPending(int id)
{
    if (m_pendingAt[size_t(id)] >= 0)
        return; // already pending
    TkvlCompareItem *item = m_candidates->GetItems(id);
    const int index = m_pending->AddAbsent(item);
    m_pendingAt[size_t(id)] = index;
    m_pendingIds.push_back(id);
    // What orders the item: its scripts change only when it breaks a cycle,
    // and then it leaves the pending list. It follows the edges of the
    // database it is dropped from when the direction has no source object
    // for it or its first script drops.
    const TkvlItemScriptList &scripts = item->GetScripts(m_direction);
    const int scriptCount = scripts.Count();
    const quint8 firstKind = scripts.FirstKind();
    const bool removal = !m_graph->held[m_direction][size_t(id)] || (scriptCount > 0 && firstKind > skChange);
    const int side = removal ? 1 - m_direction : m_direction;
    m_hasScripts[size_t(id)] = scriptCount > 0;
    m_edgeSide[size_t(id)] = qint8(side);
    m_orderingObject[size_t(id)] = m_graph->mapped[side][size_t(id)];
    const int rank = BreakRank(item, scriptCount, firstKind, id);
    m_pendingRanks.push_back(quint8(rank));
    if (rank < kBreakRanks)
        m_breakers[rank].Insert(index);
}

void TkvlDepsCalculator::RemovePending(int id)
{
    const int index = m_pendingAt[size_t(id)];
    if (index < 0)
        return;
    const int last = m_pending->Count() - 1;
    const int rank = m_pendingRanks[size_t(index)];
    if (rank < kBreakRanks)
        m_breakers[rank].Erase(index);
    if (index != last) {
        const int movedRank = m_pendingRanks[size_t(last)];
        if (movedRank < kBreakRanks) {
            m_breakers[movedRank].Erase(last);
            m_breakers[movedRank].Insert(index);
        }
        m_pendingRanks[size_t(index)] = quint8(movedRank);
        const int moved = m_pendingIds[size_t(last)];
        m_pendingIds[size_t(index)] = moved;
        m_pendingAt[size_t(moved)] = index;
    }
    m_pendingRanks.pop_back();
    m_pendingIds.pop_back();
    m_pendingAt[size_t(id)] = -1;
    m_pending->Delete(index);
}

TkvlCompareItem *TkvlDepsCalculator::PickCycleBreaker(const THashedListOf<TkvlCompareItem> &pending,
                                                      int direction)
{
    if (&pending == m_pending && direction == m_direction) {
        for (const TIndexSet &ranked : m_breakers) {
            const int index = ranked.First();
            if (index >= 0)
                return pending.GetItems(index);
        }
        return nullptr;
    }
    // A list of the caller's own: the same preference by a scan.
    TkvlCompareItem *best = nullptr;
    int bestRank = kBreakRanks;
    for (int i = 0; i < pending.Count() && bestRank > 0; ++i) {
        TkvlCompareItem *item = pending.GetItems(i);
        const int rank = BreakRank(item, direction);
        if (rank < bestRank) {
            best = item;
            bestRank = rank;
        }
    }
    return best;
}

void TkvlDepsCalculator::Order(int direction, TkvlSortedItems &candidates,
                               const TkvlDepsCalculatorItems &sourceEdges,
                               const TkvlDepsCalculatorItems &targetEdges, TkvlSortedItems &output)
{
    const TGraph &g = *m_graph;
    const int count = candidates.Count();
    const size_t objectCount = g.objects.size();
    THashedListOf<TkvlCompareItem> pending(count);
    m_direction = direction;
    m_edges[0] = &sourceEdges;
    m_edges[1] = &targetEdges;
    m_candidates = &candidates;
    m_pending = &pending;
    m_ready.clear();
    m_pendingIds.clear();
    m_pendingIds.reserve(size_t(count));
    m_pendingAt.assign(size_t(count), -1);
    m_readyMark.assign(size_t(count), 0);
    m_hasScripts.assign(size_t(count), 0);
    output.Reserve(output.Count() + count);
    m_edgeSide.assign(size_t(count), 0);
    m_orderingObject.assign(size_t(count), -1);
    for (int side = 0; side < 2; ++side) {
        m_waiting[side] = g.sides[side].waitingCount;
        m_released[side].assign(objectCount, 0);
    }
    m_pendingRanks.clear();
    m_pendingRanks.reserve(size_t(count));
    for (TIndexSet &ranked : m_breakers)
        ranked.Reset(count);
    struct TReset {
        TkvlDepsCalculator *self;
        ~TReset()
        {
            self->m_edges[0] = self->m_edges[1] = nullptr;
            self->m_candidates = nullptr;
            self->m_pending = nullptr;
            self->m_ready.clear();
            self->m_pendingRanks.clear();
            self->m_pendingIds.clear();
        }
    } reset{this};

    for (int i = 0; i < count; ++i) {
        // What orders an item is held in its script list, in the item: it is
        // asked for a few steps ahead of its use.
        if (i + 8 < count)
            __builtin_prefetch(&candidates.GetItems(i + 8)->GetScripts(direction));
        const int id = g.itemOf[size_t(i)];
        AddPending(id);
        if (!HasPendingDependency(id))
            MakeReady(id);
    }

    while (pending.Count() > 0) {
        while (!m_ready.empty()) {
            const int id = m_ready.front();
            m_ready.pop_front();
            m_readyMark[size_t(id)] = 0;
            if (m_hasScripts[size_t(id)])
                output.Add(candidates.GetItems(id), g.held[0][size_t(id)], g.held[1][size_t(id)]);
            RemovePending(id);
            ReleaseItem(id);
        }
        if (pending.Count() == 0)
            break;
        TkvlCompareItem *breaker = PickCycleBreaker(pending, direction);
        if (breaker)
            breaker->AddCircularNote(direction, &pending, m_edges[EdgeSideOf(breaker)]);
        else
            breaker = pending.GetItems(0);
        // The note may have changed the breaker's scripts: what orders it
        // is asked again.
        const int id = IdOf(breaker);
        TMetaObject *object = breaker->GetObjects(direction) ? breaker->GetObjects(direction)
                                                             : breaker->GetObjects(1 - direction);
        const int side = EdgeSideOf(breaker);
        const int mapped = object ? g.numbers.Find(MapObject(object)) : -1;
        output.Add(breaker);
        if (id >= 0)
            RemovePending(id); // an item of the caller's own is never pending
        ReleaseDependents(side, id, mapped);
    }
}
