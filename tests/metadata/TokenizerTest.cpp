/*
 * Feeds short SQL texts to the tokenizers of several dialects and compares the resulting tokens
 * with hand-written lists. Table-driven tests create a fresh tokenizer per case, set its text and
 * call NextToken until the end token. One table checks text and kind, another adds offsets, lines,
 * columns and completeness. The remaining tests cover options, peeking, saved positions, settings
 * changed in the middle of a scan and the lifetime of token texts.
 */
#include "metadata/uTokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

// Turns a kind into its bit, so that expectations can combine kinds with |. The tests compare
// whole flag sets, so a token with one kind too many fails just like one with a kind missing.
constexpr TTokenKinds K(TTokenKind k)
{
    return TokenKindBit(k);
}
// Word and Ident are separate outcomes: abc and 1 are expected as Ident, while 1E+10, @p and #tmp
// are expected as Word without the Ident bit.
constexpr TTokenKinds Word = K(tknWord), Ident = K(tknIdentifier), Str = K(tknString), Op = K(tknOperator),
                      Comment = K(tknComment), Quoted = K(tknQuoted), Keyword = K(tknKeyword),
                      Delim = K(tknDelimiter);

// Holds only text and kinds. Offsets, lines and completeness are checked by the stream test
// further down.
struct Tok {
    QString text;
    TTokenKinds flags;
};

// Collects the tokens of a text up to the end token, which is not stored. Text and flags are
// copied out of the returned reference before the next call.
std::vector<Tok> Scan(TTokenizer &t, const QString &text)
{
    std::vector<Tok> out;
    t.SetText(text);
    // Caps the scan at 1000 tokens, so a tokenizer that stops advancing shows up as a wrong token
    // count instead of a hanging test.
    for (int guard = 0; guard < 1000; ++guard) {
        const TToken &tok = t.NextToken();
        if (tok.Has(tknEnd))
            break;
        out.push_back({tok.Text, tok.Flags});
    }
    return out;
}

using Factory = std::function<std::unique_ptr<TTokenizer>()>;
// Gives each case its own new tokenizer, so no scan position or setting carries over from the case
// before.
template <class T> Factory MakeFactory()
{
    return [] { return std::make_unique<T>(); };
}

struct Case {
    const char *name;
    Factory dialect;
    QString text;
    std::vector<Tok> expected;
};

TEST(Tokenizer, TokensByDialect)
{
    const auto ms = MakeFactory<TMSSQLTokenizer>(), msEx = MakeFactory<TMSSQLTokenizerEx>(),
               my = MakeFactory<TMySQLTokenizer>(), pg = MakeFactory<TPgSQLTokenizer>(),
               ora = MakeFactory<TOraTokenizer>(), ib = MakeFactory<TIBTokenizer>(),
               db2 = MakeFactory<TDB2Tokenizer>();
    // Most cases isolate one rule, often beside its opposite. 1E+10 is one word, but 1E+x splits
    // into three tokens because no digit follows the sign. #tmp is two tokens in the base T-SQL
    // dialect and one in the editor dialect. In the pg case a*-1 yields * and - separately, while
    // b@-1 keeps @- together.
    const std::vector<Case> cases = {
        {"exponent number", ms, "1E+10 2e-3", {{"1E+10", Word}, {"2e-3", Word}}},
        {"exponent needs a digit", ms, "1E+x", {{"1E", Ident}, {"+", Op}, {"x", Ident}}},
        {"minus splits words", ms, "abc-1", {{"abc", Ident}, {"-", Op}, {"1", Ident}}},
        {"unicode string prefix", ms, "N'O''Brien'", {{"N'O''Brien'", Quoted | Str}}},
        {"bracketed name",
         ms,
         "[dbo].[My Table]",
         {{"[dbo]", Quoted | Ident}, {".", Op | Delim}, {"[My Table]", Quoted | Ident}}},
        // the quoting helper doubles ] inside brackets; a [ inside does not nest
        {"bracket escapes",
         ms,
         "[a]]b] [x[y] z",
         {{"[a]]b]", Quoted | Ident}, {"[x[y]", Quoted | Ident}, {"z", Ident}}},
        {"double quotes are strings", ms, "\"a b\"", {{"\"a b\"", Quoted | Str}}},
        {"nested comment", ms, "/* a /* b */ c */x", {{"/* a /* b */ c */", Comment}, {"x", Ident}}},
        {"slash star slash is not closed", ms, "/*/ x */y", {{"/*/ x */", Comment}, {"y", Ident}}},
        {"line comment keeps its line feed", ms, "--c\ny", {{"--c\n", Comment}, {"y", Ident}}},
        // The server ends a -- comment at a CR alone too, and runs what follows.
        {"line comment ends at a lone CR",
         ms,
         "--c\rSELECT 3",
         {{"--c\r", Comment}, {"SELECT", Keyword}, {"3", Ident}}},
        {"line comment keeps CR LF", ms, "--c\r\ny", {{"--c\r\n", Comment}, {"y", Ident}}},
        {"lone CR at the end", ms, "--c\r", {{"--c\r", Comment}}},
        {"keyword", ms, "select GO goto", {{"select", Keyword}, {"GO", Keyword}, {"goto", Keyword}}},
        {"temp table in base dialect", ms, "#tmp", {{"#", Op}, {"tmp", Ident}}},
        {"temp table in editor dialect", msEx, "#tmp", {{"#tmp", Word}}},
        {"operators",
         ms,
         "a<>b(c)",
         {{"a", Ident}, {"<>", Op}, {"b", Ident}, {"(", Op | Delim}, {"c", Ident}, {")", Op | Delim}}},
        {"variable", ms, "@p=1", {{"@p", Word}, {"=", Op}, {"1", Ident}}},
        {"non-latin letters are word characters",
         ms,
         QString::fromUtf8("\u0416\u0438\u0437\u043d\u044c x"),
         {{QString::fromUtf8("\u0416\u0438\u0437\u043d\u044c"), Word}, {"x", Ident}}},
        {"mysql hash comment and backquotes",
         my,
         "`t` # note\nx",
         {{"`t`", Quoted | Ident}, {"# note\n", Comment}, {"x", Ident}}},
        {"mysql backslash escape",
         my,
         "'a\\'b' 'c\\\\'",
         {{"'a\\'b'", Quoted | Str}, {"'c\\\\'", Quoted | Str}}},
        {"mysql word ends before a quote", my, "x'a'", {{"x", Ident}, {"'a'", Quoted | Str}}},
        {"mysql keyword list", my, "straight_join", {{"straight_join", Keyword}}},
        {"pg dollar quoting",
         pg,
         "$$a 'b' $$ $f$ x $f$ $1",
         {{"$$a 'b' $$", Quoted | Str}, {"$f$ x $f$", Quoted | Str}, {"$1", Word}}},
        {"pg empty dollar body", pg, "$$$$ y", {{"$$$$", Quoted | Str}, {"y", Ident}}},
        {"pg cast and type reference",
         pg,
         "a::int x%type y%rowtype",
         {{"a", Ident},
          {"::", Op},
          {"int", Keyword},
          {"x", Ident},
          {"%type", Op},
          {"y", Ident},
          {"%rowtype", Op}}},
        {"pg operator may not end in minus",
         pg,
         "a*-1 b@-1",
         {{"a", Ident}, {"*", Op}, {"-", Op}, {"1", Ident}, {"b", Ident}, {"@-", Op}, {"1", Ident}}},
        {"pg string prefix", pg, "E'x'", {{"E'x'", Quoted | Str}}},
        {"pg double quotes name", pg, "\"T\"", {{"\"T\"", Quoted | Ident | Str}}},
        {"oracle hash and dollar in names", ora, "v$session a#b", {{"v$session", Ident}, {"a#b", Ident}}},
        {"interbase double quotes", ib, "\"T\"", {{"\"T\"", Quoted | Ident | Str}}},
        {"db2 one-character operators first",
         db2,
         "a<>b",
         {{"a", Ident}, {"<", Op}, {">", Op}, {"b", Ident}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto t = c.dialect();
        const std::vector<Tok> got = Scan(*t, c.text);
        // Has to be a fatal check, since the loop below indexes both vectors by the size of got.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << "token " << i;
            EXPECT_EQ(got[i].flags, c.expected[i].flags) << "token " << i << " " << got[i].text.toStdString();
        }
    }
}

TEST(Tokenizer, EndOfTextAndUnterminatedTokens)
{
    TMSSQLTokenizer t;
    // A null text yields the end token at once, empty and marked complete. Asking again at the end
    // returns the end token again.
    const TToken &empty = t.FirstToken(QString());
    EXPECT_TRUE(empty.Has(tknEnd));
    EXPECT_TRUE(empty.Text.isEmpty());
    EXPECT_TRUE(empty.Complete);
    EXPECT_TRUE(t.NextToken().Has(tknEnd));

    for (const QString &text :
         {QStringLiteral("'abc"), QStringLiteral("/* x /* y */"), QStringLiteral("[a")}) {
        SCOPED_TRACE(text.toStdString());
        const TToken &tok = t.FirstToken(text);
        EXPECT_EQ(tok.Text, text);
        EXPECT_FALSE(tok.Complete);
        EXPECT_TRUE(t.NextToken().Has(tknEnd));
        EXPECT_TRUE(t.IsEndOfText());
    }
}

// Every token of texts whose quotes, comments and line ends run across
// lines or up to the text end: text, kind, where it starts and whether it
// ended, then the scanner's line and column at the end.
TEST(Tokenizer, StreamsOfQuotesCommentsAndLineEnds)
{
    // Position is a zero-based offset in UTF-16 units, while line and column start at 1. A token
    // at the very start of the text is therefore 0, 1, 1.
    struct Expected {
        const char16_t *text;
        TTokenKinds flags;
        qsizetype position, line, column;
        bool complete;
    };
    // The end values are what the scanner itself reports after the last token. The end column is
    // that of the last character read, not one past it: a 13-character line ends at column 13.
    struct StreamCase {
        const char *dialectName;
        Factory dialect;
        const char16_t *text;
        std::vector<Expected> tokens;
        qsizetype endLine, endColumn;
    };
    // The end token carries this bit alone. It closes each expected list, so a missing or surplus
    // token shows up as a mismatch.
    const TTokenKinds End = K(tknEnd);
    const auto ms = MakeFactory<TMSSQLTokenizer>(), my = MakeFactory<TMySQLTokenizer>(),
               pg = MakeFactory<TPgSQLTokenizer>(), db2 = MakeFactory<TDB2Tokenizer>(),
               ora = MakeFactory<TOraTokenizer>();
    const std::vector<StreamCase> cases = {
        {"ms",
         ms,
         u"-- a\rSELECT 1",
         {{u"-- a\r", Comment, 0, 1, 1, true},
          {u"SELECT", Keyword, 5, 1, 6, true},
          {u"1", Ident, 12, 1, 13, true},
          {u"", End, 13, 1, 13, true}},
         1,
         13},
        {"ms",
         ms,
         u"-- a\r\nx",
         {{u"-- a\r\n", Comment, 0, 1, 1, true}, {u"x", Ident, 6, 2, 1, true}, {u"", End, 7, 2, 1, true}},
         2,
         1},
        {"ms",
         ms,
         u"-- a\nx -- b\r",
         {{u"-- a\n", Comment, 0, 1, 1, true},
          {u"x", Ident, 5, 2, 1, true},
          {u"-- b\r", Comment, 7, 2, 3, true},
          {u"", End, 12, 2, 7, true}},
         2,
         7},
        {"ms",
         ms,
         u"--\r\n--",
         {{u"--\r\n", Comment, 0, 1, 1, true}, {u"--", Comment, 4, 2, 1, false}, {u"", End, 6, 2, 2, true}},
         2,
         2},
        {"ms",
         ms,
         u"x--y\r\r\n z",
         {{u"x", Ident, 0, 1, 1, true},
          {u"--y\r", Comment, 1, 1, 2, true},
          {u"z", Ident, 8, 2, 2, true},
          {u"", End, 9, 2, 2, true}},
         2,
         2},
        {"ms",
         ms,
         u"'a\nb''c'\n  d",
         {{u"'a\nb''c'", Quoted | Str, 0, 1, 1, true},
          {u"d", Ident, 11, 3, 3, true},
          {u"", End, 12, 3, 3, true}},
         3,
         3},
        {"ms", ms, u"N'x''", {{u"N'x''", Quoted | Str, 0, 1, 1, false}, {u"", End, 5, 1, 5, true}}, 1, 5},
        {"ms",
         ms,
         u"N'\u00e9\r\n' + ''''",
         {{u"N'\u00e9\r\n'", Quoted | Str, 0, 1, 1, true},
          {u"+", Op, 7, 2, 3, true},
          {u"''''", Quoted | Str, 9, 2, 5, true},
          {u"", End, 13, 2, 8, true}},
         2,
         8},
        {"ms",
         ms,
         u"[a]]b]c [a\n]\n[x",
         {{u"[a]]b]", Quoted | Ident, 0, 1, 1, true},
          {u"c", Ident, 6, 1, 7, true},
          {u"[a\n]", Quoted | Ident, 8, 1, 9, true},
          {u"[x", Quoted | Ident, 13, 3, 1, false},
          {u"", End, 15, 3, 2, true}},
         3,
         2},
        {"ms",
         ms,
         u"\"q\"\"x\" \"\"",
         {{u"\"q\"\"x\"", Quoted | Str, 0, 1, 1, true},
          {u"\"\"", Quoted | Str, 7, 1, 8, true},
          {u"", End, 9, 1, 9, true}},
         1,
         9},
        {"ms",
         ms,
         u"a<=b<>c!=d!<e||f>=g=h",
         {{u"a", Ident, 0, 1, 1, true},
          {u"<=", Op, 1, 1, 2, true},
          {u"b", Ident, 3, 1, 4, true},
          {u"<>", Op, 4, 1, 5, true},
          {u"c", Ident, 6, 1, 7, true},
          {u"!=", Op, 7, 1, 8, true},
          {u"d", Ident, 9, 1, 10, true},
          {u"!<", Op, 10, 1, 11, true},
          {u"e", Ident, 12, 1, 13, true},
          {u"||", Op, 13, 1, 14, true},
          {u"f", Ident, 15, 1, 16, true},
          {u">=", Op, 16, 1, 17, true},
          {u"g", Ident, 18, 1, 19, true},
          {u"=", Op, 19, 1, 20, true},
          {u"h", Ident, 20, 1, 21, true},
          {u"", End, 21, 1, 21, true}},
         1,
         21},
        {"ms",
         ms,
         u"/* a /* b */ c */x/**/y/*/",
         {{u"/* a /* b */ c */", Comment, 0, 1, 1, true},
          {u"x", Ident, 17, 1, 18, true},
          {u"/**/", Comment, 18, 1, 19, true},
          {u"y", Ident, 22, 1, 23, true},
          {u"/*/", Comment, 23, 1, 24, false},
          {u"", End, 26, 1, 26, true}},
         1,
         26},
        {"ms",
         ms,
         u"1E+10,2e-3;@v=#t.c",
         {{u"1E+10", Word, 0, 1, 1, true},
          {u",", Op | Delim, 5, 1, 6, true},
          {u"2e-3", Word, 6, 1, 7, true},
          {u";", Op | Delim, 10, 1, 11, true},
          {u"@v", Word, 11, 1, 12, true},
          {u"=", Op, 13, 1, 14, true},
          {u"#", Op, 14, 1, 15, true},
          {u"t", Ident, 15, 1, 16, true},
          {u".", Op | Delim, 16, 1, 17, true},
          {u"c", Ident, 17, 1, 18, true},
          {u"", End, 18, 1, 18, true}},
         1,
         18},
        {"ms",
         ms,
         u"a\n\n  'x\ny'  z\r\nw",
         {{u"a", Ident, 0, 1, 1, true},
          {u"'x\ny'", Quoted | Str, 5, 3, 3, true},
          {u"z", Ident, 12, 4, 5, true},
          {u"w", Ident, 15, 5, 1, true},
          {u"", End, 16, 5, 1, true}},
         5,
         1},
        {"my",
         my,
         u"'a\\'b' `c``d` \"e\\\"\" # note\r\nx",
         {{u"'a\\'b'", Quoted | Str, 0, 1, 1, true},
          {u"`c``d`", Quoted | Ident, 7, 1, 8, true},
          {u"\"e\\\"\" # note\r\nx", Quoted | Str, 14, 1, 15, false},
          {u"", End, 29, 2, 1, true}},
         2,
         1},
        {"my", my, u"#\nx<=>y", {{u"#\nx<=>y", Comment, 0, 1, 1, false}, {u"", End, 7, 2, 5, true}}, 2, 5},
        {"pg",
         pg,
         u"$tag$ x $tag$ E'a\\'b' -- c\r d",
         {{u"$tag$ x $tag$", Quoted | Str, 0, 1, 1, true},
          {u"E'a\\'b'", Quoted | Str, 14, 1, 15, true},
          {u"-- c\r d", Comment, 22, 1, 23, false},
          {u"", End, 29, 1, 29, true}},
         1,
         29},
        {"db2",
         db2,
         u"-- a\r\nb -- c\rd",
         {{u"-- a\r\n", Comment, 0, 1, 1, true},
          {u"b", Ident, 6, 2, 1, true},
          {u"-- c\rd", Comment, 8, 2, 3, false},
          {u"", End, 14, 2, 8, true}},
         2,
         8},
        {"ora",
         ora,
         u"a~b -- c\rd 'e''",
         {{u"a~b", Word, 0, 1, 1, true},
          {u"-- c\rd 'e''", Comment, 4, 1, 5, false},
          {u"", End, 15, 1, 15, true}},
         1,
         15},
    };
    for (const StreamCase &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(std::string(c.dialectName) + ": " + text.toStdString());
        std::unique_ptr<TTokenizer> t = c.dialect();
        t->SetText(text);
        for (const Expected &e : c.tokens) {
            const TToken &tok = t->NextToken();
            // Names the expected token in failure messages, inside the trace that names the
            // dialect and the text.
            SCOPED_TRACE(QString::fromUtf16(e.text).toStdString());
            EXPECT_EQ(tok.Text, QString::fromUtf16(e.text));
            EXPECT_EQ(tok.Flags, e.flags);
            EXPECT_EQ(tok.Position, e.position);
            EXPECT_EQ(tok.Line, e.line);
            EXPECT_EQ(tok.Column, e.column);
            EXPECT_EQ(tok.Complete, e.complete);
        }
        // Checked after the end token has been read, so these are the scanner's own final values
        // and not those of a token.
        EXPECT_TRUE(t->IsEndOfText());
        EXPECT_EQ(t->Line(), c.endLine);
        EXPECT_EQ(t->Column(), c.endColumn);
    }
}

TEST(Tokenizer, PositionsLinesAndBlanks)
{
    TMSSQLTokenizer t;
    t.SetText(QStringLiteral("  a -- note\r\n\tbc\n/*\n*/ d"));
    const TToken &a = t.NextToken();
    EXPECT_EQ(a.Text, "a");
    EXPECT_EQ(a.Blanks, "  ");
    EXPECT_EQ(a.Position, 2);
    EXPECT_EQ(a.Line, 1);
    EXPECT_EQ(a.Column, 3);
    EXPECT_EQ(t.NextToken().Text, "-- note\r\n");
    // The line end belongs to the comment token, so only the tab is left as blanks. A tab counts
    // as one column, which puts bc at column 2.
    const TToken &bc = t.NextToken();
    EXPECT_EQ(bc.Text, "bc");
    EXPECT_EQ(bc.Blanks, "\t");
    EXPECT_EQ(bc.Line, 2);
    EXPECT_EQ(bc.Column, 2);
    EXPECT_EQ(bc.Position, 14);
    EXPECT_TRUE(t.NextToken().Has(tknComment));
    const TToken &d = t.NextToken();
    EXPECT_EQ(d.Text, "d");
    EXPECT_EQ(d.Line, 4);
    EXPECT_EQ(d.Column, 4);

    // The setting applies to an existing tokenizer, and FirstToken starts over with the new text.
    t.KeepBlanks = false;
    EXPECT_TRUE(t.FirstToken(QStringLiteral("   x")).Blanks.isEmpty());
}

TEST(Tokenizer, OptionsChangeClassification)
{
    TMSSQLTokenizer t;
    // Both comments disappear from the stream, so the keyword is the first token and x follows it
    // directly.
    t.SkipComments = true;
    t.SetText(QStringLiteral("/* c */ select -- d\n x"));
    EXPECT_EQ(t.NextToken().Flags, Keyword);
    EXPECT_EQ(t.NextToken().Text, "x");

    // Classification falls back step by step: with keywords off, select becomes an identifier.
    // With identifiers off as well, it is a plain word.
    TMSSQLTokenizer plain;
    plain.DetectKeywords = false;
    EXPECT_EQ(plain.FirstToken(QStringLiteral("select")).Flags, Ident);
    plain.DetectIdentifiers = false;
    EXPECT_EQ(plain.FirstToken(QStringLiteral("select")).Flags, Word);

    TMSSQLTokenizer custom;
    // The loaded list replaces the dialect's own, which is why select is no longer a keyword.
    // Blanks around entries are trimmed, quotes protect the comma in al,pha, and the stored list
    // comes out sorted. Lookup ignores case.
    custom.LoadKeywords(QStringLiteral(" zeta , \"al,pha\" ,beta"));
    EXPECT_EQ(custom.Keywords, QStringList({"al,pha", "beta", "zeta"}));
    EXPECT_TRUE(custom.IsKeyword(u"BETA"));
    EXPECT_FALSE(custom.IsKeyword(u"select"));
}

TEST(Tokenizer, PeekAndSavedPositions)
{
    TMSSQLTokenizer t;
    t.SetText(QStringLiteral("a b c d"));
    EXPECT_EQ(t.NextToken().Text, "a");
    // Peeking shows b without making it current: Token still returns a, and the next NextToken
    // delivers b.
    EXPECT_EQ(t.PeekToken().Text, "b");
    EXPECT_EQ(t.Token().Text, "a");
    EXPECT_EQ(t.NextToken().Text, "b");

    // Saves the state with b as the current token. Restoring brings back b itself, at offset 2,
    // and the scan goes on with c.
    t.SavePosition();
    EXPECT_EQ(t.NextToken().Text, "c");
    EXPECT_EQ(t.NextToken().Text, "d");
    t.RestorePosition();
    EXPECT_EQ(t.Token().Text, "b");
    EXPECT_EQ(t.Token().Position, 2);
    EXPECT_EQ(t.NextToken().Text, "c");

    // ReplaceText keeps the scan position
    t.ReplaceText(QStringLiteral("a b c X"));
    // The scan stood just after c, at offset 5. The new text has the same first five characters,
    // so the next token is the X that took the place of d.
    EXPECT_EQ(t.NextToken().Text, "X");
}

TEST(Tokenizer, CodeUnitsAboveLatin1AreWordCharacters)
{
    TMSSQLTokenizer t;
    // Units above Latin-1 can be part of a word but are not identifier characters. That is why the
    // Cyrillic word in the dialect table is expected as Word and not as Ident.
    EXPECT_FALSE(t.IsIdentChar(QChar(0x100)));
    EXPECT_FALSE(t.IsIdentifier(u"\u0100"));
    // a surrogate pair stays inside one word and offsets count UTF-16 units
    const QString text = QStringLiteral("x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" y");
    t.SetText(text);
    // One unit for x and two for the surrogate pair. The space is then at offset 3 and y at offset
    // 4.
    EXPECT_EQ(t.NextToken().Text.size(), 3);
    const TToken &y = t.NextToken();
    EXPECT_EQ(y.Text, "y");
    EXPECT_EQ(y.Position, 4);
}

} // namespace

// The scan looks characters up in a table made from the sets and lists; a
// change to any of them between two tokens of one text, or a list copied in
// from another tokenizer, counts from the next token on.
TEST(Tokenizer, SettingsChangedBetweenTokensCountAtTheNextToken)
{
    // A setting change, applied after the first token, together with the tokens expected from
    // there on.
    struct Change {
        const char *name;
        std::function<void(TTokenizer &)> apply;
        std::vector<Tok> after; // the tokens of "a~b `c` #x" once changed
    };
    // The first case is the baseline for the others. Making ~ a symbol splits a~b into three
    // tokens, and making it a blank leaves only a and b. Adding the operator ~b changes nothing
    // here, because the scan of the word a~b does not stop at the ~.
    const std::vector<Change> changes = {
        {"no change", [](TTokenizer &) {}, {{"a~b", Word}, {"`c`", Word}, {"#", Op}, {"x", Ident}}},
        {"a symbol character",
         [](TTokenizer &t) { t.SymbolChars.Add(u'~'); },
         {{"a", Ident}, {"~", Op}, {"b", Ident}, {"`c`", Word}, {"#", Op}, {"x", Ident}}},
        {"a blank",
         [](TTokenizer &t) { t.BlankChars.Add(u'~'); },
         {{"a", Ident}, {"b", Ident}, {"`c`", Word}, {"#", Op}, {"x", Ident}}},
        {"a quote", [](TTokenizer &t) { t.IdentifierQuotes.AddQuote(u'`', u'`', true, TIdentifierQuote::qkIdentifier); },
         {{"a~b", Word}, {"`c`", Quoted | Ident}, {"#", Op}, {"x", Ident}}},
        {"a comment", [](TTokenizer &t) { t.CommentStrings.AddComment(QStringLiteral("#"), QStringLiteral("\n"), false); },
         {{"a~b", Word}, {"`c`", Word}, {"#x", Comment}}},
        {"an operator", [](TTokenizer &t) { t.Operators.AddOperator(QStringLiteral("~b")); },
         {{"a~b", Word}, {"`c`", Word}, {"#", Op}, {"x", Ident}}},
        {"a delimiter",
         [](TTokenizer &t) { t.DelimiterChars.Add(u'#'); },
         {{"a~b", Word}, {"`c`", Word}, {"#", Op | Delim}, {"x", Ident}}},
        {"lists of another tokenizer",
         [](TTokenizer &t) {
             // This tokenizer is destroyed when the lambda returns, while the scan under test goes
             // on. The assigned lists must therefore stay usable without it.
             TMySQLTokenizer other;
             t.IdentifierQuotes = other.IdentifierQuotes;
             t.CommentStrings = other.CommentStrings;
         },
         {{"a~b", Word}, {"`c`", Quoted | Ident}, {"#x", Comment}}},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        TMSSQLTokenizer t;
        t.SetText(QStringLiteral("x a~b `c` #x"));
        // Reads one token under the old settings first, so that the change meets a scan already
        // under way.
        EXPECT_EQ(t.NextToken().Text, "x");
        c.apply(t);
        std::vector<Tok> got;
        // Token returns what NextToken has just read, so the loop condition advances and the body
        // collects.
        while (!t.NextToken().Has(tknEnd))
            got.push_back({t.Token().Text, t.Token().Flags});
        ASSERT_EQ(got.size(), c.after.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.after[i].text) << i;
            EXPECT_EQ(got[i].flags, c.after[i].flags) << got[i].text.toStdString();
        }
    }
}

// The token's texts are written into their own buffers where that is safe:
// copies taken by callers keep their characters, and tokens of every length
// up to the end of the text come out whole, with their blanks.
TEST(Tokenizer, TokenTextsOfEveryLengthAndTheCopiesOfThem)
{
    QString text;
    std::vector<QString> words, blanks;
    // Word n is one letter repeated n times followed by the number n, with n % 5 spaces before it
    // and a CR LF after those spaces when n is a multiple of 3. For n = 3 that is three spaces, CR
    // LF and ddd3. The lengths run from 2 to 42 characters, and some words have no blanks at all.
    for (int n = 1; n <= 40; ++n) {
        const QString blank = QString(n % 5, u' ') + (n % 3 == 0 ? QStringLiteral("\r\n") : QString());
        const QString word = QString(n, QChar(u'a' + n % 26)) + QString::number(n);
        text += blank + word + QStringLiteral(",");
        words.push_back(word);
        blanks.push_back(blank);
    }
    // The first pass keeps no copies, so the token's strings are not shared with the test. In the
    // second pass the copies share their data with the token through QString's implicit sharing,
    // and writing in place would alter them.
    for (const bool keepCopies : {false, true}) {
        SCOPED_TRACE(keepCopies);
        TMSSQLTokenizer t;
        t.SetText(text);
        std::vector<QString> copies;
        for (size_t i = 0; i < words.size(); ++i) {
            const TToken &word = t.NextToken();
            EXPECT_EQ(word.Text, words[i]);
            EXPECT_EQ(word.Blanks, blanks[i]);
            EXPECT_EQ(word.Flags, Ident);
            if (keepCopies)
                copies.push_back(word.Text);
            // The word's checks are finished before this call, because the reference above may no
            // longer describe that word afterwards.
            const TToken &comma = t.NextToken();
            EXPECT_EQ(comma.Text, ",");
            EXPECT_TRUE(comma.Blanks.isEmpty());
            if (keepCopies)
                copies.push_back(comma.Blanks + comma.Text);
        }
        EXPECT_TRUE(t.NextToken().Has(tknEnd));
        // Copies alternate between word and comma, so an even i belongs to words[i / 2]: copy 6 is
        // words[3] and copy 7 is a comma. They are compared only after the whole scan, when any
        // later overwriting would show.
        for (size_t i = 0; i < copies.size(); ++i)
            EXPECT_EQ(copies[i], i % 2 == 0 ? words[i / 2] : QStringLiteral(",")) << i;
    }
    // A saved token keeps its texts while the scan goes on.
    TMSSQLTokenizer t;
    t.SetText(QStringLiteral("alpha  beta gamma"));
    t.NextToken();
    // The saved token is independent of the current one. It still reads alpha after beta has been
    // scanned, and restoring does not discard it, as the last check shows after two more tokens.
    t.SavePosition();
    EXPECT_EQ(t.NextToken().Text, "beta");
    EXPECT_EQ(t.Token().Blanks, "  ");
    EXPECT_EQ(t.SavedToken().Text, "alpha");
    t.RestorePosition();
    EXPECT_EQ(t.Token().Text, "alpha");
    EXPECT_EQ(t.NextToken().Text, "beta");
    EXPECT_EQ(t.NextToken().Text, "gamma");
    EXPECT_EQ(t.SavedToken().Text, "alpha");
}
