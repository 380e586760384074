// The GO splitter over any script: the batches and their separator lines
// cover the script in order, and a batch scanned from a part of the script
// that is still growing (as the parser reads it) is the batch of the whole.
//
// fuzz-seeds: samples/*.sql tests/fuzz/seeds/sql/*
// fuzz-options: -runs=30000

#include "FuzzSupport.h"
#include "metadata/GoSplitter.h"

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what, qsizetype at)
{
    std::fprintf(stderr, "go splitter: %s (batch at %lld)\n", what, static_cast<long long>(at));
    std::abort();
}

bool Same(const TGoBatch &a, const TGoBatch &b)
{
    return a.Start == b.Start && a.End == b.End && a.TokenStart == b.TokenStart &&
           a.SeparatorEnd == b.SeparatorEnd && a.StartLine == b.StartLine && a.TokenLine == b.TokenLine &&
           a.NextLine == b.NextLine && a.Complete == b.Complete;
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size);
    const QStringView script(text);
    const qsizetype n = script.size();

    const std::vector<TGoBatch> all = TGoSplitter::Split(script, true);
    // A byte-order mark that starts the script belongs to no batch.
    qsizetype from = n > 0 && script[0] == QChar(0xFEFF) ? 1 : 0;
    for (const TGoBatch &b : all) {
        if (b.Start != from)
            Fail("batch does not start where the previous one ended", b.Start);
        if (b.End < b.Start || b.SeparatorEnd < b.End || b.SeparatorEnd > n)
            Fail("batch bounds out of order", b.Start);
        if (b.TokenStart != -1 && (b.TokenStart < b.Start || b.TokenStart >= b.End))
            Fail("first token outside its batch", b.Start);
        if (b.NextLine < b.StartLine || b.TokenLine < b.StartLine)
            Fail("lines go backwards", b.Start);
        b.Text(script);
        b.TokenText(script);
        from = b.SeparatorEnd;
    }
    if (from != n)
        Fail("batches end before the script does", from);

    qsizetype nonBlank = 0;
    for (const TGoBatch &b : all)
        nonBlank += b.IsBlank() ? 0 : 1;
    if (TGoSplitter::SplitTexts(script).size() != nonBlank)
        Fail("texts and non-blank batches differ in number", 0);

    // Scanned as the parser does: from a window that grows until the batch
    // can be told.
    from = 0;
    qsizetype line = 1;
    qsizetype window = 1 + qsizetype(size % 13);
    for (const TGoBatch &expected : all) {
        qsizetype length = qMin(n, from + window);
        TGoBatch got;
        while (!TGoSplitter::ScanBatch(script.left(length), from, line, length == n, got)) {
            if (length == n)
                Fail("scan at the end of the script asks for more", from);
            length = qMin(n, length + qMax<qsizetype>(window, length - from));
        }
        if (!Same(got, expected))
            Fail("batch from a growing window differs from the batch of the whole script", from);
        from = got.SeparatorEnd;
        line = got.NextLine;
    }
}

} // namespace

KV_FUZZ_TARGET(GoSplitterFuzz, "sql", RunInput)
