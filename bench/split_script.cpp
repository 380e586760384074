// Splitting and tokenizing a large T-SQL script: the Northwind install script
// repeated to at least 64 MiB of characters. Reports the rate of script text
// on wall time (one byte per character: the sample is ASCII but for a few
// accented letters, which make its UTF-8 0.06% longer) and the peak resident
// memory against the script's UTF-16 size. At the end it prints, for the
// splitter and the tokenizer, the median wall time of a pass over the script
// (every pass of the run, repetitions included) as a rate against its goal:
// at least 1 GB/s for BM_SplitBatches, 150 MB/s for BM_TokenizeAll. The goals
// are decimal (10^6 and 10^9 bytes a second); the line gives the rate in
// those units and in the binary ones of the table's bytes_per_second.
// Run by hand: build/bench/bench_split_script (KV_SAMPLES_DIR in the
// environment overrides the samples folder).

#include "metadata/GoSplitter.h"
#include "metadata/MSSQLParser.h"
#include "metadata/uTokenizer.h"

#include <QDir>
#include <QFile>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{

constexpr qsizetype kTargetChars = 64 * 1024 * 1024;

using bench::PeakMegabytes;

// The wall time of every pass of a goal's benchmark, for the verdict.
std::map<std::string, std::vector<double>> &PassSeconds()
{
    static std::map<std::string, std::vector<double>> passes;
    return passes;
}

double SecondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

const QString &Script()
{
    static const QString script = [] {
        const QString dir = qEnvironmentVariable("KV_SAMPLES_DIR", QStringLiteral(KV_SAMPLES_DIR));
        QFile f(QDir(dir).filePath(QStringLiteral("instnwnd.sql")));
        QString one;
        if (f.open(QIODevice::ReadOnly))
            one = QString::fromUtf8(f.readAll());
        QString all;
        if (one.isEmpty())
            return all;
        if (!one.endsWith(u'\n'))
            one += u'\n';
        all.reserve(kTargetChars + one.size());
        while (all.size() < kTargetChars)
            all += one;
        return all;
    }();
    return script;
}

void Report(benchmark::State &state, qsizetype chars)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * chars);
    const double peak = PeakMegabytes();
    const double utf16 = double(chars) * 2 / (1024.0 * 1024.0);
    state.counters["script_MB"] = double(chars) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak;
    state.counters["peak_per_utf16"] = peak / utf16;
}

void BM_SplitBatches(benchmark::State &state)
{
    const QString &script = Script();
    if (script.isEmpty()) {
        state.SkipWithError("instnwnd.sql not found");
        return;
    }
    size_t batches = 0;
    std::vector<double> &passes = PassSeconds()["BM_SplitBatches"];
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<TGoBatch> all = TGoSplitter::Split(script);
        batches = all.size();
        benchmark::DoNotOptimize(all.data());
        passes.push_back(SecondsSince(t0));
    }
    state.counters["batches"] = double(batches);
    Report(state, script.size());
}
BENCHMARK(BM_SplitBatches)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_TokenizeAll(benchmark::State &state)
{
    const QString &script = Script();
    if (script.isEmpty()) {
        state.SkipWithError("instnwnd.sql not found");
        return;
    }
    size_t tokens = 0;
    std::vector<double> &passes = PassSeconds()["BM_TokenizeAll"];
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        TMSSQLTokenizer t;
        t.SetText(script);
        tokens = 0;
        while (!t.NextToken().Has(tknEnd))
            ++tokens;
        benchmark::DoNotOptimize(tokens);
        passes.push_back(SecondsSince(t0));
    }
    state.counters["tokens"] = double(tokens);
    Report(state, script.size());
}
BENCHMARK(BM_TokenizeAll)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Decoding alone, in the window-sized reads of the parser: the share of the
// converting stream in a parse.
void BM_DecodeScript(benchmark::State &state)
{
    const QString &script = Script();
    if (script.isEmpty()) {
        state.SkipWithError("instnwnd.sql not found");
        return;
    }
    const QByteArray bytes = script.toUtf8();
    for (auto _ : state) {
        kv::TMemoryByteStream stream(bytes);
        TEncoderStream reader(&stream, nullptr, CharsetUtf8);
        QString chunk;
        qint64 total = 0;
        while (reader.ReadText(102400, chunk) > 0)
            total += chunk.size();
        benchmark::DoNotOptimize(total);
    }
    Report(state, script.size());
}
BENCHMARK(BM_DecodeScript)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The whole road of a script run: UTF-8 bytes decoded by the converting
// stream, cut into statements in windows and every statement classified.
void BM_ParseScript(benchmark::State &state)
{
    const QString &script = Script();
    if (script.isEmpty()) {
        state.SkipWithError("instnwnd.sql not found");
        return;
    }
    const QByteArray bytes = script.toUtf8();
    int statements = 0;
    for (auto _ : state) {
        kv::TMemoryByteStream stream(bytes);
        TMSParser parser;
        parser.Charset = CharsetUtf8;
        parser.Parse(&stream);
        statements = parser.GetStatementCount();
        benchmark::DoNotOptimize(statements);
    }
    state.counters["statements"] = statements;
    Report(state, script.size());
}
BENCHMARK(BM_ParseScript)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Prints, after the usual table, the rate of the median pass of each goal's
// benchmark against the goal, whatever the reporting flags.
class TGoalReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so that the lines stay plain in a file.
    TGoalReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_None) {}

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double bytes = double(Script().size());
        const struct {
            const char *name;
            double goal; // bytes a second
            const char *goalText;
        } goals[] = {{"BM_SplitBatches", 1e9, "1 GB/s"}, {"BM_TokenizeAll", 150e6, "150 MB/s"}};
        for (const auto &g : goals) {
            auto it = PassSeconds().find(g.name);
            if (it == PassSeconds().end() || it->second.empty() || bytes <= 0)
                continue;
            std::vector<double> v = it->second;
            std::sort(v.begin(), v.end());
            const double median = v[v.size() / 2];
            const double rate = bytes / median;
            std::printf("%s: median pass %.1f ms over %.1f MB (%.1f MiB) of script (%zu passes): %.0f MB/s "
                        "(%.0f MiB/s) on wall time, goal >= %s %s\n",
                        g.name, median * 1e3, bytes / 1e6, bytes / (1024.0 * 1024.0), v.size(), rate / 1e6,
                        rate / (1024.0 * 1024.0), g.goalText, rate >= g.goal ? "met" : "MISSED");
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TGoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
