// Dependency ordering and emission of the scripts of 1,000, 10,000 and
// 100,000 compare items in both directions. Each object depends on four
// others (wrapping around, so the edges form rings that the ordering must
// break). The time per item should stay flat as the count grows: the verdict
// holds the median time per item at 100,000 against at most twice that at
// 1,000. Prints seconds and the peak resident memory after each size.

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "metadata/MetaDatabase.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <vector>

namespace
{

// A leaf item: it reports no child collections, so the model holds no columns, indexes or other
// parts beneath a table.
class TBenchItem : public TkvlCompareItem
{
public:
    using TkvlCompareItem::TkvlCompareItem;
    bool HasChildCollections() const override { return false; }
};

// Answers the calculator's request for dependencies from edge lists built beforehand, so no
// catalog is read while the scripts are built. The lists are borrowed from TBenchRoot, which must
// outlive the calculator it creates.
class TBenchDeps : public TkvlDepsCalculator
{
public:
    TBenchDeps(TkvlDatabaseItem *root, const std::vector<std::pair<TMetaObject *, TMetaObject *>> *edges)
        : TkvlDepsCalculator(root), m_edges(edges)
    {
    }
    void LoadDependencies(TkvlDepsCalculatorItems &edges, int side) override
    {
        // m_edges points at an array of two vectors, so the side, 0 or 1, picks a whole list. Both
        // ends of an edge are tables, hence otTableList twice.
        for (const auto &[dependent, dependsOn] : m_edges[side])
            edges.AddDependency(dependent, otTableList, otTableList, dependsOn);
    }

private:
    const std::vector<std::pair<TMetaObject *, TMetaObject *>> *m_edges;
};

class TBenchRoot : public TkvlDatabaseItem
{
public:
    using TkvlDatabaseItem::TkvlDatabaseItem;
    std::vector<std::pair<TMetaObject *, TMetaObject *>> Edges[2];

    // Adds the table collection without any pairs; TModel later fetches it by index 0 and fills it
    // through AddPair.
    void CreateChildren() override
    {
        TkvlDatabaseItem::CreateChildren();
        // The casts hold because TModel passes a TMetaDatabase for both sides.
        auto *s = static_cast<TMetaDatabase *>(GetObjects(0));
        auto *t = static_cast<TMetaDatabase *>(GetObjects(1));
        Collections->AddCollection(TCollectionItemClassOf<TBenchItem>::Get(), otTableList, s->Tables(),
                                   t->Tables());
    }
    void EmitOrderedScripts(int direction, TkvlSortedItems &, TkvlDepsCalculator &calculator) override
    {
        // The order comes from the calculator; the TkvlSortedItems argument is left unnamed and
        // unused. The scripts of one item go out in the order of its own list.
        TkvlSortedItems &sorted = calculator.GetSortedItems(direction);
        for (int i = 0; i < sorted.Count(); ++i) {
            TkvlItemScriptList &list = sorted.GetItems(i)->GetScripts(direction);
            for (int s = 0; s < list.Count(); ++s)
                EmitScript(list.GetItems(s), direction);
        }
    }
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TBenchDeps>(this, Edges);
    }
};

// The order of the members matters: root is given pointers to options, source and target, so it is
// declared last and destroyed first.
struct TModel {
    TkvlCompareOptions options;
    TMetaObjectPtr<TMetaDatabase> source = NewMetaObject<TMetaDatabase>();
    TMetaObjectPtr<TMetaDatabase> target = NewMetaObject<TMetaDatabase>();
    std::unique_ptr<TBenchRoot> root;

    explicit TModel(int count)
    {
        options.RegisterType(otTableList, {}, {});
        root = NewDatabaseItem<TBenchRoot>(source.get(), &options, target.get());
        TkvlCompareItemsCollection *tables = root->Collections->GetItems(0);
        std::vector<TMetaObject *> sourceObjects(size_t(count), nullptr);
        std::vector<TMetaObject *> targetObjects(size_t(count), nullptr);
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("T%1").arg(i);
            // A third only in the source, a third only in the target, a third altered.
            TMetaObject *s = i % 3 != 1 ? source->Tables()->Add(name) : nullptr;
            TMetaObject *t = i % 3 != 0 ? target->Tables()->Add(name) : nullptr;
            sourceObjects[size_t(i)] = s;
            targetObjects[size_t(i)] = t;
            TkvlCompareItem *item = tables->AddPair(s, t);
            if (s && t) {
                item->State = csDifferent;
                item->GetScripts(0).AddScript(QStringLiteral("ALTER TABLE ") + name, skChange, 1, 0);
                item->GetScripts(1).AddScript(QStringLiteral("ALTER TABLE ") + name, skChange, 1, 0);
            } else {
                // A table only in the source is created in direction 0 and dropped in direction 1,
                // one only in the target the other way round. Together with the altered tables
                // above, each item carries exactly one script per direction.
                item->State = s ? csSourceOnly : csTargetOnly;
                item->GetScripts(s ? 0 : 1).AddScript(QStringLiteral("CREATE TABLE ") + name, skCreate, 1, 0);
                item->GetScripts(s ? 1 : 0).AddScript(QStringLiteral("DROP TABLE ") + name, skDrop, 1, 0);
            }
        }
        const int steps[4] = {1, 2, 7, 13};
        for (int side = 0; side < 2; ++side) {
            const std::vector<TMetaObject *> &objects = side == 0 ? sourceObjects : targetObjects;
            for (int i = 0; i < count; ++i) {
                if (!objects[size_t(i)])
                    continue;
                for (int step : steps) {
                    // Adding count before the modulo lets early items wrap: item 0 with step 13 of
                    // 1000 gives 987. An edge needs both tables on this side, so source item 15
                    // gets edges to 14, 8 and 2 but none to 13, which exists only in the target.
                    TMetaObject *on = objects[size_t((i + count - step) % count)];
                    if (on)
                        root->Edges[side].emplace_back(objects[size_t(i)], on);
                }
            }
        }
    }
};

// The median time per item of each size, in microseconds: wall time and
// processor time (the fairer figure on a machine that other work keeps busy).
std::map<int, double> &MicrosecondsPerItem()
{
    // A function-local static outlives the benchmark runs, so main can still read the figures
    // after the last of them.
    static std::map<int, double> figures;
    return figures;
}
std::map<int, double> &CpuMicrosecondsPerItem()
{
    static std::map<int, double> figures;
    return figures;
}

double Median(std::vector<double> values)
{
    // The vector is a copy, so the caller's order survives. It must not be empty. With the odd
    // iteration counts registered below, size / 2 is the true middle: 101 runs give index 50.
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void PrintVerdict(const char *what, const std::map<int, double> &figures)
{
    // find, unlike operator[], adds no entry, so a size that was filtered out is noticed instead
    // of being read as 0.
    const auto small = figures.find(1000);
    const auto large = figures.find(100000);
    if (small == figures.end() || large == figures.end()) {
        std::printf("target: %s per item at 100000 <= 2x that at 1000: not measured (run both sizes)\n",
                    what);
        return;
    }
    const double ratio = large->second / small->second;
    std::printf("target: %s per item at 100000 <= 2x that at 1000: %.2f us / %.2f us = %.2fx %s\n", what,
                large->second, small->second, ratio, ratio <= 2.0 ? "met" : "MISSED");
}

void BM_OrderAndEmit(benchmark::State &state)
{
    const int count = int(state.range(0));
    // The model is built once, outside the timed loop; BuildScripts then runs again and again on
    // the same items.
    TModel model(count);
    std::vector<double> runs, cpuRuns;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        model.root->BuildScripts();
        cpuRuns.push_back(double(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(model.root->GetFinalScripts(0).Count());
    }
    const double seconds = Median(runs);
    // Seconds become microseconds per item: a median of 0.005 s at 1000 items is 5 us. A further
    // run of the same size overwrites the entry.
    MicrosecondsPerItem()[count] = seconds * 1e6 / count;
    CpuMicrosecondsPerItem()[count] = Median(cpuRuns) * 1e6 / count;
    state.counters["items/s"] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate);
    std::printf("%d items, both directions: median %.4f s of %zu runs (%.2f us per item, processor %.2f us), "
                "peak memory %.1f MB, %d + %d scripts\n",
                count, seconds, runs.size(), seconds * 1e6 / count, CpuMicrosecondsPerItem()[count],
                bench::PeakMegabytes(), model.root->GetFinalScripts(0).Count(),
                model.root->GetFinalScripts(1).Count());
}

} // namespace

// Small sizes run more often, so that each median stands on enough runs.
BENCHMARK(BM_OrderAndEmit)->Arg(1000)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderAndEmit)->Arg(10000)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrderAndEmit)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The maps are filled by the benchmark runs, so the verdicts can only follow them.
    PrintVerdict("time", MicrosecondsPerItem());
    PrintVerdict("processor time", CpuMicrosecondsPerItem());
    return 0;
}
