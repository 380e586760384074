// Fetches 1,000,000 rows of 5 columns (int, nvarchar(50), datetime,
// decimal(18,2) and a column of NULLs) from the fixture server through
// unixODBC and the FreeTDS driver, each result read fully into memory as
// the data-access layer does. Reports rows per second and the peak
// resident memory (target: at least 300,000 rows/s).
// Run by hand: build/bench/bench_fetch_rows

#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr qint64 kRows = 1000000;

using bench::PeakMegabytes;

void BM_FetchRows(benchmark::State &state)
{
    const QString fixture =
        QStringLiteral("login bench pw\n"
                       "rule ^SELECT id, name, created, amount, note FROM dbo\\.Big$\n"
                       "  result\n"
                       "    column id int not null\n"
                       "    column name nvarchar(50)\n"
                       "    column created datetime\n"
                       "    column amount decimal(18,2)\n"
                       "    column note nvarchar(20) null\n"
                       "    repeat %1 | {n} | customer number {n} | 2024-05-06 07:08:09.123 | "
                       "{n}.25 | NULL\n"
                       "end\n")
            .arg(kRows);
    kv::FixtureServer server(kv::FixtureModel::FromText(fixture));
    server.Start();
    kv::DbConnectionSettings settings = server.Settings(QStringLiteral("bench"), QStringLiteral("pw"));
    settings.commandTimeoutSec = 600;
    kv::OdbcConnection connection(settings);
    connection.Open();
    qint64 rows = 0;
    for (auto _ : state) {
        const kv::DbResultSet set =
            connection.Query(QStringLiteral("SELECT id, name, created, amount, note FROM dbo.Big"));
        if (set.RowCount() != kRows || set.AsInteger(kRows - 1, 0) != kRows || !set.IsNull(0, 4)) {
            state.SkipWithError("wrong rows");
            break;
        }
        rows += set.RowCount();
        benchmark::DoNotOptimize(set);
    }
    state.SetItemsProcessed(rows);
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = PeakMegabytes();
}

} // namespace

BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
