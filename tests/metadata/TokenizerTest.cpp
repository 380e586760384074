#include "metadata/uTokenizer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

constexpr TTokenKinds K(TTokenKind k)
{
    return TokenKindBit(k);
}
constexpr TTokenKinds Word = K(tknWord), Ident = K(tknIdentifier), Str = K(tknString), Op = K(tknOperator),
                      Comment = K(tknComment), Quoted = K(tknQuoted), Keyword = K(tknKeyword),
                      Delim = K(tknDelimiter);

struct Tok {
    QString text;
    TTokenKinds flags;
};

std::vector<Tok> Scan(TTokenizer &t, const QString &text)
{
    std::vector<Tok> out;
    t.SetText(text);
    for (int guard = 0; guard < 1000; ++guard) {
        const TToken &tok = t.NextToken();
        if (tok.Has(tknEnd))
            break;
        out.push_back({tok.Text, tok.Flags});
    }
    return out;
}

using Factory = std::function<std::unique_ptr<TTokenizer>()>;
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

    t.KeepBlanks = false;
    EXPECT_TRUE(t.FirstToken(QStringLiteral("   x")).Blanks.isEmpty());
}

TEST(Tokenizer, OptionsChangeClassification)
{
    TMSSQLTokenizer t;
    t.SkipComments = true;
    t.SetText(QStringLiteral("/* c */ select -- d\n x"));
    EXPECT_EQ(t.NextToken().Flags, Keyword);
    EXPECT_EQ(t.NextToken().Text, "x");

    TMSSQLTokenizer plain;
    plain.DetectKeywords = false;
    EXPECT_EQ(plain.FirstToken(QStringLiteral("select")).Flags, Ident);
    plain.DetectIdentifiers = false;
    EXPECT_EQ(plain.FirstToken(QStringLiteral("select")).Flags, Word);

    TMSSQLTokenizer custom;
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
    EXPECT_EQ(t.PeekToken().Text, "b");
    EXPECT_EQ(t.Token().Text, "a");
    EXPECT_EQ(t.NextToken().Text, "b");

    t.SavePosition();
    EXPECT_EQ(t.NextToken().Text, "c");
    EXPECT_EQ(t.NextToken().Text, "d");
    t.RestorePosition();
    EXPECT_EQ(t.Token().Text, "b");
    EXPECT_EQ(t.Token().Position, 2);
    EXPECT_EQ(t.NextToken().Text, "c");

    // ReplaceText keeps the scan position
    t.ReplaceText(QStringLiteral("a b c X"));
    EXPECT_EQ(t.NextToken().Text, "X");
}

TEST(Tokenizer, CodeUnitsAboveLatin1AreWordCharacters)
{
    TMSSQLTokenizer t;
    EXPECT_FALSE(t.IsIdentChar(QChar(0x100)));
    EXPECT_FALSE(t.IsIdentifier(u"\u0100"));
    // a surrogate pair stays inside one word and offsets count UTF-16 units
    const QString text = QStringLiteral("x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral(" y");
    t.SetText(text);
    EXPECT_EQ(t.NextToken().Text.size(), 3);
    const TToken &y = t.NextToken();
    EXPECT_EQ(y.Text, "y");
    EXPECT_EQ(y.Position, 4);
}

} // namespace
