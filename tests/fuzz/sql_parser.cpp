// The T-SQL script parser with statement classification, over a text in
// memory and over UTF-8 bytes from a stream: the statements lie in order
// inside the script, and they are the same whatever the size of the window
// the parser reads the script through.
//
// fuzz-seeds: samples/*.sql tests/fuzz/seeds/sql/*
// fuzz-options: -runs=1500

#include "FuzzSupport.h"
#include "metadata/MSSQLParser.h"
#include "metadata/MSStatementKinds.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

struct Parsed {
    qint64 start, end, line;
    int kind;
    QString text, names;
    bool operator==(const Parsed &o) const
    {
        return start == o.start && end == o.end && line == o.line && kind == o.kind && text == o.text &&
               names == o.names;
    }
};

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "sql parser: %s\n", what);
    std::abort();
}

std::vector<Parsed> Collect(TMSParser &parser, qint64 size)
{
    std::vector<Parsed> out;
    qint64 previousEnd = 0;
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        const TMSStatement *s = parser.GetStatement(i);
        if (s->StartOffset < previousEnd || s->EndOffset < s->StartOffset || s->EndOffset > size)
            Fail("statement offsets out of order or outside the script");
        previousEnd = s->EndOffset;
        out.push_back(
            {s->StartOffset, s->EndOffset, s->StartLine, s->Kind, s->GetText(), s->GetObjectNames()});
        // What the script runner and the comparison do with a statement.
        QString names;
        const int kind = TMSStatement::ClassifyStatement(out.back().text, names);
        if (kind < 0 || kind > kStatementKindCount)
            Fail("statement kind out of range");
        CleanStatementText(out.back().text, 200);
        if (kind == skSelect || kind == skSelectInto)
            ExtractSelectTables(out.back().text);
    }
    return out;
}

std::vector<Parsed> ParseText(const QString &text, qint32 chunk)
{
    TMSParser parser;
    parser.ChunkSize = chunk;
    parser.ParseText(text);
    if (!parser.Completed())
        Fail("parse of a text not completed");
    return Collect(parser, text.size());
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size);

    const std::vector<Parsed> whole = ParseText(text, 1 << 20);
    if (ParseText(text, qint32(16) << (size % 4)) != whole)
        Fail("statements depend on the window size");

    // The same script read as UTF-8 from a stream, through a small window.
    const QByteArray bytes = fuzz::Bytes(data, size);
    TMSParser parser;
    parser.Charset = CharsetUtf8;
    parser.ChunkSize = 32;
    kv::TMemoryByteStream stream(bytes);
    try {
        parser.Parse(&stream);
    } catch (const Exception &) {
        return;
    }
    const std::vector<Parsed> streamed = Collect(parser, parser.Reader() ? parser.Reader()->GetSize() : 0);
    // Valid UTF-8 without a byte-order mark reads as the same text.
    const bool plain = !text.startsWith(QChar(0xFEFF)) && text.toUtf8() == bytes;
    if (plain && streamed != whole)
        Fail("statements read from a stream differ from those of the text");
}

} // namespace

KV_FUZZ_TARGET(SqlParserFuzz, "sql", RunInput)
