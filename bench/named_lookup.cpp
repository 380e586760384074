// Lookups by qualified name ('schema.name') in a named collection of 10^3,
// 10^5 and 10^6 items. The time per lookup should stay flat as the
// collection grows. Prints the peak resident memory at the end.

#include "metadata/NamedItems.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace
{

class TBenchItem : public TMetaNamedItem
{
public:
    explicit TBenchItem(TCollection *collection) : TMetaNamedItem(collection) {}
};

// Like a SQL Server collection: schemas as namespaces, names ignore case.
class TBenchCollection : public TMetaNamedItemCollection
{
public:
    TBenchCollection() : TMetaNamedItemCollection(TMetaNamedItemClassOf<TBenchItem>::Get()) {}
    bool UsesNameSpaces() const override { return true; }
    bool IsCaseSensitive() const override { return false; }
};

QString schemaOf(int i)
{
    return QStringLiteral("schema%1").arg(i % 16);
}
QString nameOf(int i)
{
    return QStringLiteral("OrderDetailColumn_%1").arg(i);
}

TBenchCollection &collectionOf(int size)
{
    static std::map<int, std::unique_ptr<TBenchCollection>> built;
    auto &c = built[size];
    if (!c) {
        c = std::make_unique<TBenchCollection>();
        for (int i = 0; i < size; ++i)
            static_cast<TMetaNamedItem *>(c->Add())->SetIdentity(nameOf(i), schemaOf(i), -1);
    }
    return *c;
}

// The same number of distinct queries at every size, in mixed case; one in
// eight misses. `inOrder` takes them in the order the items were created
// (how loading and comparing walk a catalog); otherwise at random over the
// whole collection.
std::vector<QString> makeQueries(int size, bool inOrder)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, size - 1);
    const int start = pick(rng);
    std::vector<QString> queries;
    for (int q = 0; q < 4096; ++q) {
        const int i = inOrder ? (start + q) % size : pick(rng);
        QString text = schemaOf(i) + u'.' + nameOf(i);
        if (q % 8 == 7)
            text += QStringLiteral("_missing");
        if (q % 2)
            text = text.toUpper();
        queries.push_back(text);
    }
    return queries;
}

void runLookups(benchmark::State &state, bool inOrder)
{
    const int size = int(state.range(0));
    TBenchCollection &c = collectionOf(size);
    const std::vector<QString> queries = makeQueries(size, inOrder);
    size_t q = 0;
    int found = 0;
    for (auto _ : state) {
        found += c.FindByQualifiedName(queries[q]) != nullptr;
        q = (q + 1) & 4095;
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations());
    state.counters["buckets"] = c.HashTable()->BucketCount();
    state.counters["peak_MB"] = bench::PeakMegabytes();
}

void BM_FindByQualifiedName_Random(benchmark::State &state)
{
    runLookups(state, false);
}
void BM_FindByQualifiedName_InOrder(benchmark::State &state)
{
    runLookups(state, true);
}

BENCHMARK(BM_FindByQualifiedName_Random)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_FindByQualifiedName_InOrder)->Arg(1000)->Arg(100000)->Arg(1000000);

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak memory (VmHWM): %.1f MB\n", bench::PeakMegabytes());
    return 0;
}
