#pragma once

// Dependency ordering of the compare items of one direction: every object
// comes after the objects it depends on. Created and altered objects follow
// the dependencies of the database they come from, dropped ones those of
// the database they are dropped from. Cycles are broken by a fixed
// preference; the item where a cycle was broken gets a note in front of
// its scripts.

#include "compare/DbKelvaneTypes.h"
#include "compare/HashedList.h"
#include "compare/IndexSet.h"

#include <QSet>

#include <deque>
#include <memory>
#include <vector>

class TMetaObject;
class TkvlCompareItem;
class TkvlCompareCollectionsList;
class TkvlDatabaseItem;

// Storage of the ordering's large arrays. A run over many items reads them
// all over: an array of kDepsHugeArrayBytes or more lies on whole 2 MB
// pages, asked of the system as huge pages for that array alone, so that
// its reads miss the address translation far less; a smaller one comes
// from the heap.
constexpr size_t kDepsHugeArrayBytes = size_t(2048) << 10;
void *DepsAllocateArray(size_t bytes);
void DepsFreeArray(void *pointer, size_t bytes);
template <class T> struct TDepsArrayAllocator {
    using value_type = T;
    TDepsArrayAllocator() = default;
    template <class U> TDepsArrayAllocator(const TDepsArrayAllocator<U> &) {}
    T *allocate(size_t n) { return static_cast<T *>(DepsAllocateArray(n * sizeof(T))); }
    void deallocate(T *pointer, size_t n) { DepsFreeArray(pointer, n * sizeof(T)); }
    friend bool operator==(const TDepsArrayAllocator &, const TDepsArrayAllocator &) { return true; }
};
template <class T> using TDepsArray = std::vector<T, TDepsArrayAllocator<T>>;

// An ordered set of compare items, with the items' source and target
// objects kept in parallel, so that the item of an object is found by hash.
class TkvlSortedItems : public THashedListOf<TkvlCompareItem>
{
public:
    TkvlSortedItems();
    void Add(TkvlCompareItem *item);
    // Appends the item with the objects the caller knows it holds.
    void Add(TkvlCompareItem *item, TMetaObject *source, TMetaObject *target);
    void Reserve(int count);
    // The index of the item whose object on that side is `object`; -1 when none.
    int IndexOfObject(int side, const TMetaObject *object) const;
    void Clear();
    // The item at the index. In the ordered items of a direction, a walk
    // through the list (either way) asks for what the emission reads of the
    // items a few steps ahead: their script lists, first scripts and texts.
    TkvlCompareItem *GetItems(int index) const
    {
        if (m_emissionDirection >= 0)
            PrefetchAhead(index);
        return THashedListOf<TkvlCompareItem>::GetItems(index);
    }
    // Makes the list one of a direction's ordered items (-1: none).
    void SetEmissionDirection(int direction) { m_emissionDirection = direction; }

private:
    THashedList m_objects[2];
    int m_emissionDirection = -1;
    mutable int m_lastIndex = -1;
    void PrefetchAhead(int index) const;
};

// Collects the items of the collections (each collection whose type is
// enabled and in `types`, or every one with includeAll), each item followed
// by its own child collections' items.
void CollectItems(const TkvlCompareCollectionsList *collections, TkvlSortedItems &items, bool includeAll,
                  const TkvlObjectTypeSet *types);

// One dependency edge: Dependent depends on DependsOn.
struct TkvlDepsCalculatorItem {
    TkvlObjectType DependentType = otUnknown;
    TkvlObjectType DependsOnType = otUnknown;
    TMetaObject *Dependent = nullptr;
    TMetaObject *DependsOn = nullptr;
    void Assign(const TkvlDepsCalculatorItem &source) { *this = source; }
};

// The edges of one database, indexed by both ends.
class TkvlDepsCalculatorItems
{
public:
    TkvlDepsCalculatorItems();
    int Count() const { return int(m_items.size()); }
    const TkvlDepsCalculatorItem &GetItems(int index) const { return m_items.at(size_t(index)); }
    void AddDependency(TMetaObject *dependent, TkvlObjectType dependentType, TkvlObjectType dependsOnType,
                       TMetaObject *dependsOn);
    // Swap-removal in the edges and both indexes.
    void DeleteEdge(int index);
    // The edge whose Dependent is the object; null when none.
    const TkvlDepsCalculatorItem *FindByObject(const TMetaObject *object) const;
    // The index of an edge whose DependsOn is the object; -1 when none.
    int IndexOfDependency(const TMetaObject *object) const;
    void Assign(const TkvlDepsCalculatorItems &source);
    void Clear();
    void Reserve(int count) { m_items.reserve(size_t(count)); }

private:
    std::vector<TkvlDepsCalculatorItem> m_items;
    // The edges by both ends, made by the first lookup or removal (the
    // ordering reads the edges in their order only) and kept from then on.
    mutable bool m_indexed = false;
    mutable THashedList m_dependents;
    mutable THashedList m_dependsOn;
    void EnsureIndex() const;
};

class TkvlDepsCalculator
{
public:
    explicit TkvlDepsCalculator(TkvlDatabaseItem *root);
    virtual ~TkvlDepsCalculator();

    // Loads the edges of both databases and orders both directions.
    void CalculateAll();
    // Orders one direction; loads the edges itself when either is missing.
    void Calculate(int direction, TkvlDepsCalculatorItems *sourceEdges, TkvlDepsCalculatorItems *targetEdges);
    // The ordered items of a direction.
    TkvlSortedItems &GetSortedItems(int direction) { return *m_sorted[direction & 1]; }
    TkvlDatabaseItem *Root() const { return m_root; }

    // ---- extension points ----
    // Asked once per item, when the ordering of a direction takes it in.
    virtual bool CanBreakCycleAt(TkvlCompareItem *item) { return true; }
    // Fills the edges of a side's database (0 source, 1 target).
    virtual void LoadDependencies(TkvlDepsCalculatorItems &edges, int side) = 0;
    // Fills the edges of both databases: the target's, then the source's.
    // A calculator whose sides can be read at once overrides it; the edges
    // and the error reported stay those of the two loads one by one.
    virtual void LoadBothDependencies(TkvlDepsCalculatorItems &sourceEdges, TkvlDepsCalculatorItems &targetEdges);
    // The object that stands for this one in the edges. Asked for the
    // candidates' objects before the ordering starts: the answer may not
    // change while it runs.
    virtual TMetaObject *MapObject(TMetaObject *object) { return object; }
    // The first pending item, in the pending list's order, of the most
    // preferred kind: one without scripts, one changed or dropped, one from
    // the direction's source, one from its target.
    virtual TkvlCompareItem *PickCycleBreaker(const THashedListOf<TkvlCompareItem> &pending, int direction);
    // A released edge led to an item that is no longer pending.
    virtual void OnMissingDependency(TMetaObject *object, int direction) {}

protected:
    // Orders a direction by the edges, taken in their list order. The
    // cycle note of an item is told the edges of the database the item is
    // ordered by, as loaded.
    void OrderByDependencies(int direction, TkvlSortedItems &candidates, TkvlDepsCalculatorItems &sourceEdges,
                             TkvlDepsCalculatorItems &targetEdges, TkvlSortedItems &output);

private:
    // The candidates and their edges by number: an item by its first place
    // among the candidates, an object in the order first met. Built once
    // for the directions ordered over the same candidates and edges.
    struct TGraph;
    void BuildGraph(TkvlSortedItems &candidates, const TkvlDepsCalculatorItems &sourceEdges,
                    const TkvlDepsCalculatorItems &targetEdges);
    void Order(int direction, TkvlSortedItems &candidates, const TkvlDepsCalculatorItems &sourceEdges,
               const TkvlDepsCalculatorItems &targetEdges, TkvlSortedItems &output);

    // Whether the item follows the edges of the database it is dropped
    // from (else those it is created or changed from) in this direction.
    bool FollowsRemoval(TkvlCompareItem *item) const;
    // The database side (0 source, 1 target) whose edges order the item.
    int EdgeSideOf(TkvlCompareItem *item) const;
    bool HasPendingDependency(int id) const;
    void ReleaseItem(int id);
    // Releases the edges of a side on the object number, in their order.
    void ReleaseDependents(int side, int releasedId, int object);
    void ReleaseEdge(int releasedId, int dependent);
    void MakeReady(int id);
    // The pending parts of an item, with onlyFree those that no longer wait
    // on any edge.
    void MakeChildrenReady(TkvlCompareItem *item, bool onlyFree = false);
    // The item number of a candidate; -1 for another item.
    int IdOf(const TkvlCompareItem *item) const;
    // IdOf for an item the run has not numbered (or another run numbered
    // since): by a table of the candidates, made when first needed.
    int IdOfUnnumbered(const TkvlCompareItem *item) const;
    // The preference rank of an item as a cycle breaker (0 first);
    // kBreakRanks when it breaks none.
    int BreakRank(TkvlCompareItem *item, int direction);
    // BreakRank from what is known of the item: its scripts' count and
    // first kind, and its objects.
    int BreakRank(TkvlCompareItem *item, int scriptCount, quint8 firstKind, int id);
    void AddPending(int id);
    // Removes the item from the pending list (the last item takes its
    // place) and from the breaker indexes.
    void RemovePending(int id);

    TkvlDatabaseItem *m_root;
    std::unique_ptr<TkvlSortedItems> m_sorted[2];
    std::unique_ptr<TGraph> m_graph;

    // State of the direction being ordered; items and objects by number.
    int m_direction = 0;
    const TkvlDepsCalculatorItems *m_edges[2] = {nullptr, nullptr}; // by side, as loaded
    TkvlSortedItems *m_candidates = nullptr;
    THashedListOf<TkvlCompareItem> *m_pending = nullptr;
    TDepsArray<int> m_pendingIds;  // by pending index
    TDepsArray<int> m_pendingAt;   // by item; -1 when not pending
    TDepsArray<quint8> m_readyMark; // by item
    std::deque<int> m_ready;
    TDepsArray<quint8> m_hasScripts;  // by item: it had scripts when taken in
    TDepsArray<qint8> m_edgeSide;     // by item: the side whose edges order it
    TDepsArray<int> m_orderingObject; // by item: its object there
    TDepsArray<int> m_waiting[2];     // by object: edges left on the side whose Dependent it is
    TDepsArray<quint8> m_released[2]; // by object: its edges on the side were released
    // The pending items that can break a cycle, one set of their pending
    // indexes per rank, so that the breaker is found without a scan.
    static constexpr int kBreakRanks = 4;
    TIndexSet m_breakers[kBreakRanks];
    TDepsArray<quint8> m_pendingRanks; // by pending index
};
