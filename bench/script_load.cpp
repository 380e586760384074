// Reading a 50 MB script file as the SQL editor does, on its loading
// thread: plain UTF-8 with the charset given, plain UTF-8 detected, and
// the same script compressed as UTF-16 (inflated into a temporary file,
// then decoded). Reports MB/s of the file's bytes on wall time (the work
// runs on the loading thread, not the timed one) and the peak resident
// memory; the text is built in one QString without further copies.
// Run by hand: build/bench/bench_script_load

#include "common/CharsetEncoding.h"
#include "gui/CompressedFileStream.h"
#include "gui/EncodeThread.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace
{

constexpr qsizetype kTargetBytes = 50 * 1024 * 1024;

struct TFiles {
    QTemporaryDir dir;
    QString plain;
    QString packed;
    qint64 plainSize = 0;
};

const TFiles &Files()
{
    static TFiles *files = [] {
        auto *f = new TFiles;
        const QByteArray line =
            QString::fromUtf8("INSERT INTO [dbo].[Customers] ([Name], [City]) VALUES (N'Café "
                              "Müller', N'Zürich') -- клиент\r\n")
                .toUtf8();
        QByteArray all;
        all.reserve(kTargetBytes + line.size());
        while (all.size() < kTargetBytes)
            all += line;
        f->plain = f->dir.filePath(QStringLiteral("script.sql"));
        QFile out(f->plain);
        if (out.open(QIODevice::WriteOnly))
            out.write(all);
        out.close();
        f->plainSize = all.size();
        f->packed = f->dir.filePath(QStringLiteral("script.zsql"));
        const QString text = QString::fromUtf8(all);
        TCompressedFileStream stream(zclFastest, 0xFFFFFFFFLL, f->packed);
        stream.Write("\xFF\xFE", 2);
        stream.Write(text.utf16(), qint64(text.size()) * 2);
        stream.Finish();
        return f;
    }();
    return *files;
}

void Run(benchmark::State &state, const QString &path, int charset)
{
    const qint64 bytes = Files().plainSize;
    for (auto _ : state) {
        TEncodeThread thread(nullptr, charset, false, path);
        thread.start();
        thread.WaitFor();
        if (!thread.TextComplete()) {
            state.SkipWithError("the load did not complete");
            break;
        }
        benchmark::DoNotOptimize(thread.TakeText());
        if (!thread.TempFileName().isEmpty())
            QFile::remove(thread.TempFileName());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_MB"] = bench::PeakMegabytes();
}

void BM_LoadUtf8Given(benchmark::State &state)
{
    Run(state, Files().plain, CharsetUtf8);
}
void BM_LoadUtf8Detected(benchmark::State &state)
{
    Run(state, Files().plain, 0);
}
void BM_LoadCompressed(benchmark::State &state)
{
    Run(state, Files().packed, 0);
}

BENCHMARK(BM_LoadUtf8Given)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadUtf8Detected)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadCompressed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
