// The SQL tokenizers over any text: scanning, peeking and going back to a
// saved position never leave the text and always reach its end, and every
// token is the text at its position. Each input goes through the T-SQL
// tokenizer and one more dialect, chosen by the input's length.
//
// fuzz-seeds: samples/*.sql tests/fuzz/seeds/sql/* tests/fixtures/*.fixture
// fuzz-options: -runs=6000

#include "FuzzSupport.h"
#include "metadata/uTokenizer.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{

void Fail(const char *what, const TTokenizer &t)
{
    std::fprintf(stderr, "tokenizer (dialect %d): %s at position %lld\n", t.DialectCode(), what,
                 static_cast<long long>(t.Token().Position));
    std::abort();
}

void Check(const TTokenizer &t, const QString &text)
{
    const TToken &token = t.Token();
    if (token.Position < 0 || token.Position > text.size())
        Fail("token position outside the text", t);
    if (QStringView(text).mid(token.Position, token.Text.size()) != token.Text)
        Fail("token text differs from the text at its position", t);
    if (token.Has(tknEnd) && !token.Text.isEmpty())
        Fail("end token with text", t);
}

void Scan(TTokenizer &t, const QString &text)
{
    t.FirstToken(text);
    Check(t, text);
    // Every token but the end takes at least one character.
    const qsizetype limit = text.size() + 2;
    qsizetype count = 0;
    while (!t.IsEndOfText()) {
        if (++count > limit)
            Fail("no end of text after as many tokens as characters", t);
        switch (count % 7) {
        case 3: {
            const QString current = t.Token().Text;
            const qsizetype position = t.Token().Position;
            t.PeekToken();
            if (t.Token().Text != current || t.Token().Position != position)
                Fail("peeking moved the current token", t);
            break;
        }
        case 5: {
            t.SavePosition();
            const QString saved = t.Token().Text;
            const qsizetype position = t.Token().Position;
            t.NextToken();
            t.NextToken();
            t.RestorePosition();
            if (t.Token().Text != saved || t.Token().Position != position)
                Fail("restoring the saved position gave another token", t);
            break;
        }
        default:
            break;
        }
        t.NextToken();
        Check(t, text);
    }
}

void RunInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        InitGlobalKeywordList();
        return true;
    }();
    (void)ready;
    fuzz::SilenceQt();
    const QString text = fuzz::Text(data, size);

    static std::unique_ptr<TTokenizer> tokenizers[] = {
        std::make_unique<TMSSQLTokenizer>(), std::make_unique<TMSSQLTokenizerEx>(),
        std::make_unique<TMySQLTokenizer>(), std::make_unique<TPgSQLTokenizer>(),
        std::make_unique<TIBTokenizer>(),    std::make_unique<TDB2Tokenizer>(),
        std::make_unique<TOraTokenizer>(),   std::make_unique<TOraTokenizerEx>(),
    };
    constexpr size_t count = sizeof(tokenizers) / sizeof(tokenizers[0]);
    for (TTokenizer *t : {tokenizers[0].get(), tokenizers[1 + size % (count - 1)].get()}) {
        t->SkipComments = size % 3 == 1;
        Scan(*t, text);
    }
}

} // namespace

KV_FUZZ_TARGET(TokenizerFuzz, "sql", RunInput)
