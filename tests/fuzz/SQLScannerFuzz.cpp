// Fuzz target of the SQL scanner: any bytes scan into ordered tokens inside
// the text, and a scan that restarts at every line from the state the
// previous line ended with gives the same tokens as one scan of the whole
// text. Built as a libFuzzer target with -DKV_FUZZING; otherwise a test
// replays seeds and mutations of them.

#include "gui/SQLScanner.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{

struct TRecord : TSQLScanSink {
    struct TLine {
        qint64 end;
        TSQLScanState state;
    };
    std::vector<TSQLToken> tokens;
    std::vector<TLine> lines;
    void Token(const TSQLToken &token, const TSQLScanState &) override { tokens.push_back(token); }
    void LineEnd(qint64 end, const TSQLScanState &state, int, int) override { lines.push_back({end, state}); }
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void ScanBoth(const QByteArray &bytes)
{
    static const TSQLScanner scanner;
    const qint64 length = bytes.size();
    TSQLScanState state;
    TRecord whole;
    scanner.Scan(bytes.constData(), length, 0, state, whole, true);

    qint64 previousEnd = 0;
    for (const TSQLToken &t : whole.tokens) {
        Check(t.Start >= previousEnd && t.Length >= 0 && t.Start + t.Length <= length);
        Check(int(t.Type) < SQLTokenTypeCount && int(t.Style) < SQLStyleCount);
        previousEnd = t.Start + t.Length;
    }

    TRecord pieces;
    TSQLScanState lineState;
    qint64 from = 0;
    for (const TRecord::TLine &line : whole.lines) {
        Check(line.end > from && line.end <= length);
        TRecord one;
        TSQLScanState restarted = lineState;
        scanner.Scan(bytes.constData() + from, line.end - from, from, restarted, one, line.end == length);
        Check(restarted == line.state);
        pieces.tokens.insert(pieces.tokens.end(), one.tokens.begin(), one.tokens.end());
        lineState = line.state;
        from = line.end;
    }
    if (from < length) {
        TRecord rest;
        scanner.Scan(bytes.constData() + from, length - from, from, lineState, rest, true);
        pieces.tokens.insert(pieces.tokens.end(), rest.tokens.begin(), rest.tokens.end());
    }
    Check(pieces.tokens.size() == whole.tokens.size());
    for (size_t i = 0; i < whole.tokens.size(); ++i) {
        const TSQLToken &a = whole.tokens[i], &b = pieces.tokens[i];
        Check(a.Start == b.Start && a.Length == b.Length && a.Type == b.Type && a.Style == b.Style &&
              a.Rule == b.Rule && a.StartsStatement == b.StartsStatement);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScanBoth(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}

#ifndef KV_FUZZING
#include <QFile>
#include <gtest/gtest.h>

TEST(SQLScannerFuzz, SeedsAndMutationsScanAlike)
{
    std::vector<QByteArray> seeds = {
        "SELECT a, b AS c FROM dbo.t x JOIN (SELECT 1 z) d ON x.k = d.z WHERE y = N'it''s' -- c\r\nGO\r\n",
        "CREATE PROCEDURE p AS\nBEGIN\n /* a\n b */ SET NOCOUNT ON; CASE WHEN 1 THEN 0x1F END\nEND\nGO",
        "'open\n\n[x\n\"y\n/* c\r\r\n@@ERROR 1.5e+3 12.e 0x| $BODY$ \xc3\xa9\xff\x80",
        QByteArray(40, '(') + QByteArray(40, ')') + "BEGIN BEGIN END",
    };
    QFile sample(QStringLiteral(KV_SAMPLES_DIR "/instnwnd.sql"));
    if (sample.open(QIODevice::ReadOnly))
        seeds.push_back(sample.read(64 * 1024));
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        ScanBoth(s);
        for (int round = 0; round < 60; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "/*'\"[\n*/)(");
                }
            }
            ScanBoth(mutated);
        }
    }
    SUCCEED();
}
#endif
