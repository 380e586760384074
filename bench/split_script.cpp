// Splitting and tokenizing a large T-SQL script: the Northwind install script
// repeated to at least 64 MB. Reports MB/s of script text on wall time (one
// byte per character of the ASCII sample) and the peak resident memory against the
// script's UTF-16 size. Run by hand: build/bench/bench_split_script
// (KV_SAMPLES_DIR in the environment overrides the samples folder).

#include "metadata/GoSplitter.h"
#include "metadata/MSSQLParser.h"
#include "metadata/uTokenizer.h"

#include <QDir>
#include <QFile>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace
{

constexpr qsizetype kTargetChars = 64 * 1024 * 1024;

using bench::PeakMegabytes;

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
    for (auto _ : state) {
        std::vector<TGoBatch> all = TGoSplitter::Split(script);
        batches = all.size();
        benchmark::DoNotOptimize(all.data());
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
    for (auto _ : state) {
        TMSSQLTokenizer t;
        t.SetText(script);
        tokens = 0;
        while (!t.NextToken().Has(tknEnd))
            ++tokens;
        benchmark::DoNotOptimize(tokens);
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

} // namespace

BENCHMARK_MAIN();
