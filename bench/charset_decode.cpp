// Decoding 64 MB of UTF-8 and of Windows-1252 text through TEncoderStream,
// against glibc iconv alone on the same bytes into the same 64K-unit
// buffer. Reports MB/s of source bytes, the peak resident memory, and at the
// end the ratio of each of ours to iconv (the aim: at most 2x slower).
// Run by hand: build/bench/bench_charset_decode

#include "common/CharsetEncoding.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr qsizetype kTargetBytes = 64 * 1024 * 1024;
constexpr qint64 kChunkUnits = 64 * 1024;

using bench::PeakMegabytes;

// Script-like text: mostly ASCII with accented Latin, Cyrillic, CJK and the
// odd character outside the BMP in comments and literals.
const QByteArray &Utf8Text()
{
    static const QByteArray bytes = [] {
        const QByteArray line =
            QString::fromUtf8("INSERT INTO [dbo].[Customers] ([Name], [City]) VALUES (N'Café Müller', "
                              "N'Zürich') -- клиент 顧客 😀\r\n")
                .toUtf8();
        QByteArray all;
        all.reserve(kTargetBytes + line.size());
        while (all.size() < kTargetBytes)
            all += line;
        return all;
    }();
    return bytes;
}

const QByteArray &Cp1252Text()
{
    static const QByteArray bytes = [] {
        const QByteArray line =
            EncodeString(QString::fromUtf8("INSERT INTO [dbo].[Orders] ([Note]) VALUES "
                                           "('Crème brûlée – “special” €5') -- façade\r\n"),
                         62);
        QByteArray all;
        all.reserve(kTargetBytes + line.size());
        while (all.size() < kTargetBytes)
            all += line;
        return all;
    }();
    return bytes;
}

void Report(benchmark::State &state, qint64 bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["peak_MB"] = PeakMegabytes();
}

void DecodeThroughEncoderStream(benchmark::State &state, const QByteArray &bytes, int charset)
{
    std::vector<char16_t> buffer(kChunkUnits);
    qint64 units = 0;
    for (auto _ : state) {
        kv::TMemoryByteStream source(bytes);
        TEncoderStream stream(&source, nullptr, charset);
        units = 0;
        for (qint64 n; (n = stream.Read(buffer.data(), kChunkUnits)) > 0;)
            units += n;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["units"] = double(units);
    Report(state, bytes.size());
}

void DecodeThroughIconv(benchmark::State &state, const QByteArray &bytes, const char *name)
{
    std::vector<char16_t> buffer(kChunkUnits);
    qint64 units = 0;
    for (auto _ : state) {
        iconv_t cd = iconv_open("UTF-16LE", name);
        char *in = const_cast<char *>(bytes.constData());
        size_t inLeft = size_t(bytes.size());
        units = 0;
        while (inLeft > 0) {
            char *out = reinterpret_cast<char *>(buffer.data());
            size_t outLeft = buffer.size() * 2;
            const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
            units += qint64(buffer.size()) - qint64(outLeft / 2);
            if (r == size_t(-1) && errno != E2BIG)
                break;
            benchmark::DoNotOptimize(buffer.data());
        }
        iconv_close(cd);
    }
    state.counters["units"] = double(units);
    Report(state, bytes.size());
}

void BM_EncoderStreamUtf8(benchmark::State &state)
{
    DecodeThroughEncoderStream(state, Utf8Text(), CharsetUtf8);
}
void BM_IconvUtf8(benchmark::State &state)
{
    DecodeThroughIconv(state, Utf8Text(), "UTF-8");
}
void BM_EncoderStreamCp1252(benchmark::State &state)
{
    DecodeThroughEncoderStream(state, Cp1252Text(), 62);
}
void BM_IconvCp1252(benchmark::State &state)
{
    DecodeThroughIconv(state, Cp1252Text(), "CP1252");
}

BENCHMARK(BM_EncoderStreamUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncoderStreamCp1252)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IconvCp1252)->Unit(benchmark::kMillisecond);

// Prints, after the usual table, how much slower each of ours is than iconv.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                m_rates[run.benchmark_name()] = it->second.value;
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ratio = [this](const char *ours, const char *theirs) {
            const double a = m_rates[ours];
            const double b = m_rates[theirs];
            if (a > 0 && b > 0)
                std::printf("%s: %.2fx the time of %s (%.0f vs %.0f MB/s)\n", ours, b / a, theirs, a / 1e6,
                            b / 1e6);
        };
        ratio("BM_EncoderStreamUtf8", "BM_IconvUtf8");
        ratio("BM_EncoderStreamCp1252", "BM_IconvCp1252");
        std::printf("peak resident memory: %.1f MB\n", PeakMegabytes());
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
