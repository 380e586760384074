// The line diff of two 100,000-line SQL-like texts against GNU diff
// --minimal on the same texts written to files, in three seeded cases: 1% of
// the lines edited at scattered places, 10% replaced in blocks of 1 to 50
// lines, a block of 5,000 lines moved from the start to the end. Ours runs
// from the texts in memory: line split, HashLine (ignore blanks and case),
// Execute and reading the records. Each side is the median of 5 runs; the
// counters give both times, their ratio and the peak resident memory.
// Run by hand: build/bench/bench_text_diff (GNU diff on the PATH).

#include "gui/TextDiff.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace
{

constexpr int kLines = 100000;
constexpr int kRuns = 5;

QString RandomLine(std::mt19937 &rng)
{
    static const char *const common[] = {"GO", "BEGIN", "END", "", "  AS", "SET NOCOUNT ON;", "    RETURN 0;"};
    if (rng() % 10 < 2)
        return QString::fromLatin1(common[rng() % 7]);
    switch (rng() % 4) {
    case 0:
        return QStringLiteral("    SELECT col_%1, col_%2 FROM dbo.Table_%3 WHERE id = %4;")
            .arg(rng() % 100).arg(rng() % 100).arg(rng() % 500).arg(rng() % 1000000);
    case 1:
        return QStringLiteral("    UPDATE dbo.Table_%1 SET col_%2 = N'value %3' WHERE id = %4;")
            .arg(rng() % 500).arg(rng() % 100).arg(rng() % 100000).arg(rng() % 1000000);
    case 2:
        return QStringLiteral("CREATE PROCEDURE dbo.proc_%1 @p%2 int").arg(rng() % 1000000).arg(rng() % 10);
    default:
        return QStringLiteral("    INSERT INTO dbo.Log_%1 (a, b) VALUES (%2, %3);")
            .arg(rng() % 200).arg(rng() % 1000000).arg(rng() % 1000000);
    }
}

struct TPair {
    QStringList a, b;
};

TPair MakeCase(int kind)
{
    std::mt19937 rng(1000u + unsigned(kind));
    TPair p;
    for (int i = 0; i < kLines; ++i)
        p.a << RandomLine(rng);
    p.b = p.a;
    if (kind == 0) {
        for (int i = 0; i < kLines / 100; ++i)
            p.b[int(rng() % kLines)] = RandomLine(rng);
    } else if (kind == 1) {
        int replaced = 0;
        while (replaced < kLines / 10) {
            const int len = 1 + int(rng() % 50);
            const int at = int(rng() % unsigned(kLines - len));
            for (int i = 0; i < len; ++i)
                p.b[at + i] = RandomLine(rng);
            replaced += len;
        }
    } else {
        const QStringList block = p.b.mid(0, 5000);
        p.b.remove(0, 5000);
        p.b += block;
    }
    return p;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

int OurDiff(const QString &a, const QString &b)
{
    auto hashes = [](const QString &text) {
        std::vector<int32_t> h;
        h.reserve(size_t(text.size() / 40));
        qsizetype start = 0;
        while (start < text.size()) {
            qsizetype end = text.indexOf(u'\n', start);
            if (end < 0)
                end = text.size();
            h.push_back(int32_t(HashLine(QStringView(text).mid(start, end - start), true, true)));
            start = end + 1;
        }
        return h;
    };
    const std::vector<int32_t> ha = hashes(a), hb = hashes(b);
    TDiff diff;
    if (!diff.Execute(ha.data(), hb.data(), int(ha.size()), int(hb.size())))
        return -1;
    int lines = 0;
    for (int i = 0; i < diff.GetChangeCount(); ++i)
        lines += diff.GetChange(i).Range;
    return lines;
}

void BM_TextDiff(benchmark::State &state)
{
    const TPair pair = MakeCase(int(state.range(0)));
    const QString a = pair.a.join(u'\n') + u'\n';
    const QString b = pair.b.join(u'\n') + u'\n';
    QTemporaryDir dir;
    const QString fa = dir.filePath(QStringLiteral("a.sql")), fb = dir.filePath(QStringLiteral("b.sql"));
    for (const auto &[path, text] : {std::pair{fa, a}, std::pair{fb, b}}) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the temporary files");
            return;
        }
        f.write(text.toUtf8());
    }
    const QString diffExe = QStandardPaths::findExecutable(QStringLiteral("diff"));

    for (auto _ : state) {
        std::vector<double> ours, gnu;
        int changed = 0;
        for (int r = 0; r < kRuns; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            changed = OurDiff(a, b);
            ours.push_back(Seconds(t0));
            benchmark::DoNotOptimize(changed);
        }
        if (!diffExe.isEmpty())
            for (int r = 0; r < kRuns; ++r) {
                QProcess p;
                p.setStandardOutputFile(QProcess::nullDevice());
                const auto t0 = std::chrono::steady_clock::now();
                p.start(diffExe, {QStringLiteral("--minimal"), fa, fb});
                p.waitForFinished(-1);
                gnu.push_back(Seconds(t0));
            }
        const double o = Median(ours);
        state.SetIterationTime(o);
        state.counters["ours_s"] = o;
        state.counters["changed_lines"] = changed;
        if (!gnu.empty()) {
            const double g = Median(gnu);
            state.counters["gnu_s"] = g;
            state.counters["ratio"] = o / g;
        }
    }
    state.counters["peak_MB"] = bench::PeakMegabytes();
}

} // namespace

BENCHMARK(BM_TextDiff)
    ->ArgName("case") // 0 scattered edits, 1 replaced blocks, 2 moved block
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
