// The line diff of two 100,000-line SQL-like files against GNU diff
// --minimal -i -w on the same files, in three seeded cases: 1% of the lines
// edited at scattered places, 10% replaced in blocks of 1 to 50 lines, a
// block of 5,000 lines moved from the start to the end. Both sides do the
// same work: read the two files, fold case and blanks, find the changes and
// hand them on (ours reads its change records, GNU diff writes its output to
// the null device). The runs alternate, ours first in one pair and GNU diff
// first in the next, so that a change in the machine's load falls on both;
// the counters give the median time of each side, the median of the
// per-pair ratios, and the peak resident memory.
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
// Alternated pairs of runs per case; the ratio is their median.
constexpr int kPairs = 7;

QString RandomLine(std::mt19937 &rng)
{
    static const char *const common[] = {"GO",   "BEGIN",           "END",          "",
                                         "  AS", "SET NOCOUNT ON;", "    RETURN 0;"};
    if (rng() % 10 < 2)
        return QString::fromLatin1(common[rng() % 7]);
    switch (rng() % 4) {
    case 0:
        return QStringLiteral("    SELECT col_%1, col_%2 FROM dbo.Table_%3 WHERE id = %4;")
            .arg(rng() % 100)
            .arg(rng() % 100)
            .arg(rng() % 500)
            .arg(rng() % 1000000);
    case 1:
        return QStringLiteral("    UPDATE dbo.Table_%1 SET col_%2 = N'value %3' WHERE id = %4;")
            .arg(rng() % 500)
            .arg(rng() % 100)
            .arg(rng() % 100000)
            .arg(rng() % 1000000);
    case 2:
        return QStringLiteral("CREATE PROCEDURE dbo.proc_%1 @p%2 int").arg(rng() % 1000000).arg(rng() % 10);
    default:
        return QStringLiteral("    INSERT INTO dbo.Log_%1 (a, b) VALUES (%2, %3);")
            .arg(rng() % 200)
            .arg(rng() % 1000000)
            .arg(rng() % 1000000);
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

QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

// Reads the two files, hashes their lines folding case and blanks, and
// reads the change records: the number of changed lines, -1 on failure.
int OurDiff(const QString &pathA, const QString &pathB)
{
    const QString a = ReadText(pathA), b = ReadText(pathB);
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

    if (diffExe.isEmpty()) {
        state.SkipWithError("GNU diff is not on the PATH");
        return;
    }
    const auto runGnu = [&] {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        const auto t0 = std::chrono::steady_clock::now();
        p.start(diffExe, {QStringLiteral("--minimal"), QStringLiteral("-i"), QStringLiteral("-w"), fa, fb});
        p.waitForFinished(-1);
        return Seconds(t0);
    };
    int changed = 0;
    const auto runOurs = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        changed = OurDiff(fa, fb);
        benchmark::DoNotOptimize(changed);
        return Seconds(t0);
    };
    for (auto _ : state) {
        std::vector<double> ours, gnu, ratios;
        for (int r = 0; r < kPairs; ++r) {
            double o, g;
            if (r % 2 == 0) {
                o = runOurs();
                g = runGnu();
            } else {
                g = runGnu();
                o = runOurs();
            }
            ours.push_back(o);
            gnu.push_back(g);
            ratios.push_back(o / g);
        }
        if (changed < 0) {
            state.SkipWithError("the diff failed");
            return;
        }
        const double o = Median(ours);
        state.SetIterationTime(o);
        state.counters["ours_s"] = o;
        state.counters["gnu_s"] = Median(gnu);
        state.counters["ratio"] = Median(ratios);
        state.counters["pairs"] = kPairs;
        state.counters["changed_lines"] = changed;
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
