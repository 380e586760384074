// Fetches 1,000,000 rows of 5 columns (int, nvarchar(50), datetime,
// decimal(18,2) and a column of NULLs) from the fixture server, run as a
// process of its own, through unixODBC and the FreeTDS driver, each result
// read fully into memory as the data-access layer does; and, alternately in
// the same run, the same query through FreeTDS's own tsql client
// (TDSVER=7.4, output to the null device). Both wait on the same server, so
// the CPU time of the client is the fairer ratio; the wall time is printed
// too. Goal: ours at most 1.1x the time of tsql.
// Run by hand: build/bench/bench_fetch_rows (tsql on the PATH).

#include "platform/OdbcConnection.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#ifndef KV_FIXTURE_SERVER
#define KV_FIXTURE_SERVER ""
#endif

namespace
{

// The check in runOurs compares the last row's id with this number, so {n} in the fixture has to
// count from 1.
constexpr qint64 kRows = 1000000;
constexpr int kPairs = 5;

using bench::PeakMegabytes;

// Sent unchanged by both clients. The rule in the fixture text repeats it as an anchored pattern
// with the dot escaped, so a change here needs the same change there and in the column list below
// the rule.
const QString kQuery = QStringLiteral("SELECT id, name, created, amount, note FROM dbo.Big");

// The CPU seconds (user and system) of this process or of its waited-for
// children so far.
double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Takes a copy, so the caller's samples keep the order they were measured in. An even count
// answers the upper middle: {4, 1, 3, 2} gives 3. An empty list gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The fixture server as a child process serving one fixture file.
class TServerProcess
{
public:
    // Writes the fixture to a file, launches the server on it and takes the port from the first
    // line it prints. False when the file, the launch or the port line fails; a process left
    // running then is stopped by the destructor.
    bool Start(const QString &fixture)
    {
        const QString path = m_dir.filePath(QStringLiteral("rows.fixture"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(fixture.toUtf8()) < 0)
            return false;
        // Closing flushes QFile's buffer; without it the child could read a fixture cut short.
        f.close();
        if (QStringLiteral(KV_FIXTURE_SERVER).isEmpty())
            return false;
        m_process.start(QStringLiteral(KV_FIXTURE_SERVER), {QStringLiteral("--fixture"), path});
        if (!m_process.waitForStarted(10000))
            return false;
        // Output may arrive in pieces, so this waits for a whole line. The 60 s limit holds for
        // each wait, not in total, and a server that exits without a line ends the loop with
        // false.
        while (!m_process.canReadLine())
            if (!m_process.waitForReadyRead(60000))
                return false;
        bool ok = false;
        m_port = m_process.readLine().trimmed().toInt(&ok);
        return ok && m_port > 0;
    }
    // Asks first, kills after 10 s, then waits again so that the process has ended before m_dir
    // removes the fixture file.
    ~TServerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    int Port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

// A wall time of 0 marks a failed run: both lambdas return an empty sample for it, and the loop
// tests for that.
struct TSample {
    double wall = 0;
    double cpu = 0;
};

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
                       "    repeat ") +
        QString::number(kRows) +
        QStringLiteral(" | {n} | customer number {n} | 2024-05-06 07:08:09.123 | {n}.25 | NULL\n"
                       "end\n");
    // Waited for only in its destructor, after the last tsql run, so its CPU time stays out of the
    // RUSAGE_CHILDREN differences below.
    TServerProcess server;
    if (!server.Start(fixture)) {
        state.SkipWithError("the fixture server did not start");
        return;
    }
    const QString tsql = QStandardPaths::findExecutable(QStringLiteral("tsql"));
    if (tsql.isEmpty()) {
        state.SkipWithError("tsql is not on the PATH");
        return;
    }
    kv::DbConnectionSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = server.Port();
    settings.login = QStringLiteral("bench");
    settings.password = QStringLiteral("pw");
    settings.commandTimeoutSec = 600;

    // Both clocks start before the connection is built, so connecting counts here as it does for
    // tsql. The sample is made before the locals are destroyed, so freeing the result set does not
    // count.
    const auto runOurs = [&]() -> TSample {
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        const auto t0 = std::chrono::steady_clock::now();
        kv::OdbcConnection connection(settings);
        connection.Open();
        const kv::DbResultSet set = connection.Query(kQuery);
        // Checks the row count, the last id and a NULL in the note column, so that a short or
        // misread result is not taken for a fast one.
        if (set.RowCount() != kRows || set.AsInteger(kRows - 1, 0) != kRows || !set.IsNull(0, 4))
            return {};
        benchmark::DoNotOptimize(set);
        return {Seconds(t0), CpuSeconds(RUSAGE_SELF) - cpu0};
    };
    const auto runTsql = [&]() -> TSample {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TDSVER"), QStringLiteral("7.4"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        // The children's total grows only once a child has been waited for, so the second reading
        // has to come after waitForFinished.
        const double cpu0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto t0 = std::chrono::steady_clock::now();
        p.start(tsql,
                {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                 QString::number(server.Port()), QStringLiteral("-U"), QStringLiteral("bench"),
                 QStringLiteral("-P"), QStringLiteral("pw"), QStringLiteral("-o"), QStringLiteral("q")});
        p.write((kQuery + QStringLiteral("\ngo\n")).toUtf8());
        // The end of input lets tsql leave after the batch; the wait without a limit below relies
        // on it.
        p.closeWriteChannel();
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return {};
        return {Seconds(t0), CpuSeconds(RUSAGE_CHILDREN) - cpu0};
    };

    std::vector<double> oursWall, oursCpu, tsqlWall, tsqlCpu;
    qint64 rows = 0;
    for (auto _ : state) {
        for (int r = 0; r < kPairs; ++r) {
            TSample o, t;
            // Ours goes first in pairs 0, 2 and 4, tsql in 1 and 3, so a warm-up does not fall on
            // one side only.
            if (r % 2 == 0) {
                o = runOurs();
                t = runTsql();
            } else {
                t = runTsql();
                o = runOurs();
            }
            if (o.wall <= 0 || t.wall <= 0) {
                state.SkipWithError(o.wall <= 0 ? "wrong rows through ODBC" : "tsql failed");
                return;
            }
            oursWall.push_back(o.wall);
            oursCpu.push_back(o.cpu);
            tsqlWall.push_back(t.wall);
            tsqlCpu.push_back(t.cpu);
            rows += kRows;
        }
        // Stands for five fetches at the median time, without the tsql runs: a median of 2 s is
        // reported as 10 s, and with 5,000,000 rows counted the rate is 500,000 rows/s.
        state.SetIterationTime(Median(oursWall) * kPairs);
    }
    const double ow = Median(oursWall), oc = Median(oursCpu), tw = Median(tsqlWall), tc = Median(tsqlCpu);
    std::printf(
        "\n%lld rows, medians of %d alternated pairs: ours %.3f s wall, %.3f s CPU; tsql %.3f s wall, "
        "%.3f s CPU\n",
        static_cast<long long>(kRows), kPairs, ow, oc, tw, tc);
    // Only the CPU ratio decides the verdict: 2.0 s against 1.9 s is 1.05x and met. A tsql CPU
    // time of 0 prints 0.00x and counts as missed.
    std::printf("ours against tsql: %.2fx the CPU time, %.2fx the wall time; goal <= 1.1x: %s\n",
                tc > 0 ? oc / tc : 0.0, tw > 0 ? ow / tw : 0.0, tc > 0 && oc <= 1.1 * tc ? "met" : "MISSED");
    state.counters["rows/s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
    state.counters["ours_wall_s"] = ow;
    state.counters["ours_cpu_s"] = oc;
    state.counters["tsql_wall_s"] = tw;
    state.counters["tsql_cpu_s"] = tc;
    state.counters["cpu_ratio"] = tc > 0 ? oc / tc : 0;
    state.counters["wall_ratio"] = tw > 0 ? ow / tw : 0;
    state.counters["peak_MB"] = PeakMegabytes();
}

} // namespace

// One iteration already holds all the pairs. UseManualTime takes the value given to
// SetIterationTime, as the loop itself also contains the tsql runs.
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

BENCHMARK_MAIN();
