#include "compare/BaseDbKelvaneDeps.h"

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"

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
    THashedList::Add(item);
    m_objects[0].Add(item->GetObjects(0));
    m_objects[1].Add(item->GetObjects(1));
}

int TkvlSortedItems::IndexOfObject(int side, const TMetaObject *object) const
{
    return m_objects[side & 1].IndexOf(object);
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
        for (int i = 0; i < collection->Count(); ++i) {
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
    m_dependents.Add(dependent);
    m_dependsOn.Add(dependsOn);
}

void TkvlDepsCalculatorItems::DeleteEdge(int index)
{
    if (index < 0 || index >= Count())
        throw EHashedListError(QStringLiteral("Index out of bounds"));
    m_dependents.Delete(index);
    m_dependsOn.Delete(index);
    if (index != Count() - 1)
        m_items[size_t(index)] = m_items.back();
    m_items.pop_back();
}

const TkvlDepsCalculatorItem *TkvlDepsCalculatorItems::FindByObject(const TMetaObject *object) const
{
    const int index = m_dependents.IndexOf(object);
    return index >= 0 ? &m_items[size_t(index)] : nullptr;
}

int TkvlDepsCalculatorItems::IndexOfDependency(const TMetaObject *object) const
{
    return m_dependsOn.IndexOf(object);
}

void TkvlDepsCalculatorItems::Assign(const TkvlDepsCalculatorItems &source)
{
    if (&source == this)
        return;
    m_items = source.m_items;
    m_dependents.Assign(source.m_dependents);
    m_dependsOn.Assign(source.m_dependsOn);
}

void TkvlDepsCalculatorItems::Clear()
{
    m_items.clear();
    m_dependents.Clear();
    m_dependsOn.Clear();
}

// ---------------------------------------------------------------------------
// The calculator

TkvlDepsCalculator::TkvlDepsCalculator(TkvlDatabaseItem *root) : m_root(root)
{
    m_sorted[0] = std::make_unique<TkvlSortedItems>();
    m_sorted[1] = std::make_unique<TkvlSortedItems>();
}

TkvlDepsCalculator::~TkvlDepsCalculator() = default;

void TkvlDepsCalculator::CalculateAll()
{
    TkvlDepsCalculatorItems sourceEdges;
    TkvlDepsCalculatorItems targetEdges;
    LoadDependencies(targetEdges, 1);
    LoadDependencies(sourceEdges, 0);
    // Both directions order the same items: collect them once.
    TkvlSortedItems candidates;
    m_root->CollectCandidates(candidates, true);
    for (int direction = 0; direction < 2; ++direction) {
        GetSortedItems(direction).Clear();
        OrderByDependencies(direction, candidates, sourceEdges, targetEdges, GetSortedItems(direction));
    }
}

void TkvlDepsCalculator::Calculate(int direction, TkvlDepsCalculatorItems *sourceEdges,
                                   TkvlDepsCalculatorItems *targetEdges)
{
    TkvlDepsCalculatorItems ownSource;
    TkvlDepsCalculatorItems ownTarget;
    if (!sourceEdges || !targetEdges) {
        LoadDependencies(ownTarget, 1);
        LoadDependencies(ownSource, 0);
        sourceEdges = &ownSource;
        targetEdges = &ownTarget;
    }
    TkvlSortedItems candidates;
    m_root->CollectCandidates(candidates, true);
    GetSortedItems(direction).Clear();
    OrderByDependencies(direction & 1, candidates, *sourceEdges, *targetEdges, GetSortedItems(direction));
}

TkvlDepsCalculatorItems *TkvlDepsCalculator::SelectEdges(TkvlCompareItem *item) const
{
    if (!item->GetDirectionObject(0, m_direction))
        return m_removal;
    const TkvlItemScriptList &scripts = item->GetScripts(m_direction);
    if (scripts.Count() > 0 && scripts.GetItems(0)->Kind > skChange)
        return m_removal;
    return m_creation;
}

TMetaObject *TkvlDepsCalculator::SelectObject(TkvlCompareItem *item) const
{
    return SelectEdges(item) == m_removal ? item->GetDirectionObject(1, m_direction)
                                          : item->GetDirectionObject(0, m_direction);
}

bool TkvlDepsCalculator::HasPendingDependency(TkvlCompareItem *item)
{
    TMetaObject *object = SelectObject(item);
    return object && SelectEdges(item)->FindByObject(MapObject(object)) != nullptr;
}

TkvlCompareItem *TkvlDepsCalculator::FindCandidate(const TMetaObject *object) const
{
    if (!object)
        return nullptr;
    int index = m_candidates->IndexOfObject(0, object);
    if (index < 0)
        index = m_candidates->IndexOfObject(1, object);
    return index >= 0 ? m_candidates->GetItems(index) : nullptr;
}

void TkvlDepsCalculator::DropEdgesOfMissingItems(TkvlDepsCalculatorItems &edges) const
{
    int i = 0;
    while (i < edges.Count()) {
        const TkvlDepsCalculatorItem &edge = edges.GetItems(i);
        if (!FindCandidate(edge.DependsOn) || !FindCandidate(edge.Dependent))
            edges.DeleteEdge(i); // the last edge moved here: look at it next
        else
            ++i;
    }
}

void TkvlDepsCalculator::MakeReady(TkvlCompareItem *item)
{
    if (m_readySet.contains(item))
        return;
    m_ready.push_back(item);
    m_readySet.insert(item);
}

void TkvlDepsCalculator::MakeChildrenReady(TkvlCompareItem *item, bool onlyFree)
{
    if (!item->Collections)
        return;
    for (int c = 0; c < item->Collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *collection = item->Collections->GetItems(c);
        for (int i = 0; i < collection->Count(); ++i) {
            TkvlCompareItem *child = collection->GetItems(i);
            if (m_pending->Contains(child) && !m_readySet.contains(child) &&
                !(onlyFree && HasPendingDependency(child)))
                MakeReady(child);
            MakeChildrenReady(child, onlyFree);
        }
    }
}

void TkvlDepsCalculator::ReleaseEdge(TkvlCompareItem *released, TMetaObject *dependent)
{
    TkvlCompareItem *holder = FindCandidate(dependent);
    if (!holder)
        return;
    // A part that follows the other database's edges than its holder (a
    // column or key dropped from a table that is only changed) stands for
    // the holder there and waits on this edge too. When the holder is out
    // or on its way out already, nothing else releases such a part.
    if (!m_pending->Contains(holder)) {
        MakeChildrenReady(holder, true);
        OnMissingDependency(dependent, m_direction);
        return;
    }
    if (holder == released || m_readySet.contains(holder)) {
        MakeChildrenReady(holder, true);
        return;
    }
    if (HasPendingDependency(holder))
        return;
    MakeReady(holder);
    MakeChildrenReady(holder);
}

void TkvlDepsCalculator::ReleaseDependents(TkvlDepsCalculatorItems &edges, TkvlCompareItem *item,
                                           TMetaObject *object)
{
    if (!object)
        return;
    TMetaObject *mapped = MapObject(object);
    for (int index = edges.IndexOfDependency(mapped); index >= 0; index = edges.IndexOfDependency(mapped)) {
        TMetaObject *dependent = edges.GetItems(index).Dependent;
        edges.DeleteEdge(index);
        ReleaseEdge(item, dependent);
    }
}

void TkvlDepsCalculator::ReleaseItem(TkvlCompareItem *item)
{
    TkvlDepsCalculatorItems *selected = SelectEdges(item);
    ReleaseDependents(*selected, item, SelectObject(item));
    if (item->HasBothObjects()) {
        TkvlDepsCalculatorItems *other = selected == m_creation ? m_removal : m_creation;
        ReleaseDependents(*other, item, item->GetObjects(0));
        ReleaseDependents(*other, item, item->GetObjects(1));
    }
}

int TkvlDepsCalculator::BreakRank(TkvlCompareItem *item, int direction)
{
    if (!CanBreakCycleAt(item))
        return kBreakRanks;
    const TkvlItemScriptList &scripts = item->GetScripts(direction);
    if (scripts.Count() == 0)
        return 0;
    const quint8 kind = scripts.GetItems(0)->Kind;
    if (kind == skChange || kind == skDrop)
        return 1;
    if (item->GetDirectionObject(0, direction))
        return 2;
    if (item->GetDirectionObject(1, direction))
        return 3;
    return kBreakRanks;
}

void TkvlDepsCalculator::AddPending(TkvlCompareItem *item)
{
    const int index = m_pending->Count();
    if (m_pending->Add(item) != index)
        return; // already pending
    const int rank = BreakRank(item, m_direction);
    m_pendingRanks.push_back(quint8(rank));
    if (rank < kBreakRanks)
        m_breakers[rank].Insert(index);
}

void TkvlDepsCalculator::RemovePending(TkvlCompareItem *item)
{
    const int index = m_pending->IndexOf(item);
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
    }
    m_pendingRanks.pop_back();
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

void TkvlDepsCalculator::OrderByDependencies(int direction, TkvlSortedItems &candidates,
                                             TkvlDepsCalculatorItems &sourceEdges,
                                             TkvlDepsCalculatorItems &targetEdges, TkvlSortedItems &output)
{
    TkvlDepsCalculatorItems creation;
    TkvlDepsCalculatorItems removal;
    creation.Assign(direction == 0 ? sourceEdges : targetEdges);
    removal.Assign(direction == 0 ? targetEdges : sourceEdges);
    THashedListOf<TkvlCompareItem> pending(candidates.Count());
    m_direction = direction;
    m_creation = &creation;
    m_removal = &removal;
    m_candidates = &candidates;
    m_pending = &pending;
    m_ready.clear();
    m_readySet.clear();
    m_pendingRanks.clear();
    m_pendingRanks.reserve(size_t(candidates.Count()));
    for (TIndexSet &ranked : m_breakers)
        ranked.Reset(candidates.Count());
    struct TReset {
        TkvlDepsCalculator *self;
        ~TReset()
        {
            self->m_creation = self->m_removal = nullptr;
            self->m_candidates = nullptr;
            self->m_pending = nullptr;
            self->m_ready.clear();
            self->m_readySet.clear();
            self->m_pendingRanks.clear();
        }
    } reset{this};

    DropEdgesOfMissingItems(creation);
    DropEdgesOfMissingItems(removal);

    for (int i = 0; i < candidates.Count(); ++i) {
        TkvlCompareItem *item = candidates.GetItems(i);
        AddPending(item);
        if (!HasPendingDependency(item))
            MakeReady(item);
    }

    while (pending.Count() > 0) {
        while (!m_ready.empty()) {
            TkvlCompareItem *item = m_ready.front();
            m_ready.pop_front();
            m_readySet.remove(item);
            if (item->GetScripts(direction).Count() > 0)
                output.Add(item);
            RemovePending(item);
            ReleaseItem(item);
        }
        if (pending.Count() == 0)
            break;
        TkvlCompareItem *breaker = PickCycleBreaker(pending, direction);
        if (breaker)
            breaker->AddCircularNote(direction, &pending, SelectEdges(breaker));
        else
            breaker = pending.GetItems(0);
        TMetaObject *object = breaker->GetObjects(direction) ? breaker->GetObjects(direction)
                                                             : breaker->GetObjects(1 - direction);
        TkvlDepsCalculatorItems *edges = SelectEdges(breaker);
        output.Add(breaker);
        RemovePending(breaker);
        ReleaseDependents(*edges, breaker, object);
    }
}
