// Decoding 64 MB of UTF-8 and of Windows-1252 text through TEncoderStream,
// against glibc iconv alone on the same bytes into the same 64K-unit
// buffer, the two timed alternately on wall time. Reports MB/s of source
// bytes through ours, the peak resident memory, and at the end the ratio of
// the median times of ours and iconv (the aim: 1.0x, no slower than iconv).
// Under --benchmark_repetitions the ratio takes the pairs of every
// repetition.
// Run by hand: build/bench/bench_charset_decode

#include "common/CharsetEncoding.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// One decode of the whole text through the converting stream; the units read.
qint64 DecodeThroughEncoderStream(const QByteArray &bytes, int charset, std::vector<char16_t> &buffer)
{
    kv::TMemoryByteStream source(bytes);
    TEncoderStream stream(&source, nullptr, charset);
    qint64 units = 0;
    for (qint64 n; (n = stream.Read(buffer.data(), kChunkUnits)) > 0;)
        units += n;
    benchmark::DoNotOptimize(buffer.data());
    return units;
}

// One decode of the whole text by iconv alone into the same buffer.
qint64 DecodeThroughIconv(const QByteArray &bytes, const char *name, std::vector<char16_t> &buffer)
{
    iconv_t cd = iconv_open("UTF-16LE", name);
    char *in = const_cast<char *>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    qint64 units = 0;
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
    return units;
}

// The wall times of every pair of one charset, over all repetitions of
// the run, for the ratio printed at the end.
struct TSamples {
    std::vector<double> ours, iconv;
};
std::map<std::string, TSamples> &Samples()
{
    static std::map<std::string, TSamples> samples;
    return samples;
}

// Each iteration decodes the text once through ours and once through
// iconv, in alternating order, so that a change in the machine's load
// falls on both. The reported time is ours; the counters give both.
void DecodePairs(benchmark::State &state, const char *label, const QByteArray &bytes, int charset,
                 const char *iconvName)
{
    std::vector<char16_t> buffer(kChunkUnits);
    TSamples &samples = Samples()[label];
    qint64 oursUnits = 0, iconvUnits = 0;
    int pair = 0;
    for (auto _ : state) {
        double o = 0, i = 0;
        for (int side = 0; side < 2; ++side) {
            const auto t0 = std::chrono::steady_clock::now();
            if ((side == 0) == (pair % 2 == 0)) {
                oursUnits = DecodeThroughEncoderStream(bytes, charset, buffer);
                o = Seconds(t0);
            } else {
                iconvUnits = DecodeThroughIconv(bytes, iconvName, buffer);
                i = Seconds(t0);
            }
        }
        ++pair;
        samples.ours.push_back(o);
        samples.iconv.push_back(i);
        state.SetIterationTime(o);
    }
    if (oursUnits != iconvUnits)
        state.SkipWithError("the two decoders read a different number of UTF-16 units");
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    state.counters["units"] = double(oursUnits);
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_Utf8(benchmark::State &state)
{
    DecodePairs(state, "UTF-8", Utf8Text(), CharsetUtf8, "UTF-8");
}
void BM_Cp1252(benchmark::State &state)
{
    DecodePairs(state, "Windows-1252", Cp1252Text(), 62, "CP1252");
}

BENCHMARK(BM_Utf8)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_Cp1252)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Prints, after the usual table, the median wall time of ours and of iconv
// over every pair of the run (all repetitions) and their ratio against the
// aim of 1.0x, whatever the reporting flags.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[label, samples] : Samples()) {
            const double o = Median(samples.ours), i = Median(samples.iconv);
            if (o > 0 && i > 0)
                std::printf("%s: ours %.1f ms, iconv %.1f ms (medians of %zu alternated pairs): %.2fx the "
                            "time of iconv, aim <= 1.0x %s\n",
                            label.c_str(), o * 1e3, i * 1e3, samples.ours.size(), o / i,
                            o <= i ? "met" : "MISSED");
        }
        std::printf("peak resident memory: %.1f MB\n", PeakMegabytes());
    }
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
