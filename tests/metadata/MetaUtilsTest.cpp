/*
 * Pins down the text helpers for quoting, trimming, backward search, list comparison, file
 * extensions, tokens and number padding. The tests share no state; each feeds fixed input to free
 * functions and compares the results. Most of them are about edge cases: empty input, lone line
 * feeds, positions out of range, repeated strings, and a result list that is also the source.
 */
#include "metadata/MetaUtils.h"

#include <gtest/gtest.h>

namespace
{
// Decodes UTF-8, so that literals with accented letters compare correctly.
const QString S(const char *text)
{
    return QString::fromUtf8(text);
}
} // namespace

TEST(MetaUtils, QuotingAndSpaces)
{
    EXPECT_EQ(EscapeSingleQuotes(S("O'Brien")), S("O''Brien"));
    EXPECT_EQ(EscapeSingleQuotes(S("''")), S("''''"));
    EXPECT_EQ(EscapeSingleQuotes(QString()), QString());
    EXPECT_EQ(EscapeSingleQuotesW(S("l'été")), S("l''été"));

    // Control characters count as blanks, and a run of them shrinks to one space: the \x01 and the
    // space after the comma become a single space. Blanks at both ends go.
    EXPECT_EQ(NormalizeSpaces(S("\t select \r\n  1,\x01 2  ")), S("select 1, 2"));
    EXPECT_EQ(NormalizeSpaces(S(" \r\n\t")), QString());
    EXPECT_EQ(TrimText(S("\x02 a b \t\n")), S("a b"));
}

TEST(MetaUtils, LineBreakTrimming)
{
    // One input and the expected result of four trimmers, in the order in which the loop calls
    // them.
    struct Case {
        const char *input, *trailing, *leading, *blankLines, *trailingWhitespace;
    };
    const Case cases[] = {
        {"\r\n\r\nA\r\n\r\n", "\r\n\r\nA", "A\r\n\r\n", "A", "\r\n\r\nA"},
        // A lone LF is no CR LF pair for the line-break trimmers.
        {"A\n", "A\n", "A\n", "A", "A"},
        // A blank, then CR LF and a tab: the blank before the break stays.
        {"A \r\n\t", "A \r\n\t", "A \r\n\t", "A ", "A "},
        // Trailing blanks without a line break are kept.
        {"A  ", "A  ", "A  ", "A  ", "A  "},
        {"  \r\n \t\r\nB\r\nC", "  \r\n \t\r\nB\r\nC", "  \r\n \t\r\nB\r\nC", "B\r\nC",
         "  \r\n \t\r\nB\r\nC"},
        {"", "", "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(TrimTrailingLineBreaks(S(c.input)), S(c.trailing));
        EXPECT_EQ(TrimLeadingLineBreaks(S(c.input)), S(c.leading));
        // Works on both ends, but drops whole blank lines only: the indentation-only lines before
        // "B" go, while the break between "B" and "C" stays.
        EXPECT_EQ(TrimBlankLinesW(S(c.input)), S(c.blankLines));
        EXPECT_EQ(TrimTrailingWhitespaceW(S(c.input)), S(c.trailingWhitespace));
    }
    EXPECT_EQ(TrimLineBreaks(S("\r\nA\r\n")), S("A"));
    // Blank lines may hold tabs and end in a lone LF; the line feed after the text is kept.
    EXPECT_EQ(DeleteLeadingBlankLines(S(" \n\t\nX\n")), S("X\n"));
}

TEST(MetaUtils, BackwardSearchIsZeroBased)
{
    // "ab" starts at 0, 3 and 6.
    const QString text = S("abcabcab");
    EXPECT_EQ(BackPos(S("ab"), text), 6);
    // The third argument is the last position at which a match may start. The match at 6 lies
    // beyond 5, so 3 is found; a start of exactly 3 still counts, and 100 is cut back to the text.
    EXPECT_EQ(BackPos(S("ab"), text, 5), 3);
    EXPECT_EQ(BackPos(S("ab"), text, 3), 3);
    EXPECT_EQ(BackPos(S("ab"), text, 2), 0);
    EXPECT_EQ(BackPos(S("ab"), text, 100), 6);
    EXPECT_EQ(BackPos(S("zz"), text), -1);
    EXPECT_EQ(BackPos(QString(), text), -1);
    EXPECT_EQ(LastPosW(S("ca"), text), 5);
    EXPECT_EQ(LastPosW(QString(), text), -1);
    // The pattern is one character longer than the text.
    EXPECT_EQ(LastPosW(S("abcabcabc"), text), -1);
}

TEST(MetaUtils, StringListDifferenceLeavesBothListsAlone)
{
    // Twenty names in falling order, N20 to N1, so that a sort of the caller's list would show.
    QStringList other;
    for (int i = 20; i > 0; --i)
        other << QStringLiteral("N%1").arg(i);
    const QStringList otherBefore = other;
    const QStringList source = {S("n3"), S("X"), S("N7"), S("Y"), S("N20")};
    // Old content of the result must be replaced, not added to.
    QStringList result = {S("stale")};

    // Case is ignored by default, so "n3" matches "N3" and is left out.
    StringListDifference(source, other, result);
    EXPECT_EQ(result, (QStringList{S("X"), S("Y")}));
    // The caller's unsorted long list keeps its order.
    EXPECT_EQ(other, otherBefore);

    StringListDifference(source, other, result, Qt::CaseSensitive);
    EXPECT_EQ(result, (QStringList{S("n3"), S("X"), S("Y")}));
    // The result may be the source itself.
    QStringList inPlace = source;
    // Source and result are one object here, so the result must not be cleared before the source
    // has been read.
    StringListDifference(inPlace, other, inPlace);
    EXPECT_EQ(inPlace, (QStringList{S("X"), S("Y")}));
}

TEST(MetaUtils, SameStringLists)
{
    const QStringList ab = {S("a"), S("b")};
    EXPECT_TRUE(SameWideStringLists(ab, ab));
    // Compares position by position and respects case, unlike SameStringLists with its defaults.
    EXPECT_FALSE(SameWideStringLists(ab, {S("a"), S("B")}));
    // The third argument tells whether the order matters.
    EXPECT_TRUE(SameStringLists(ab, {S("b"), S("a")}, false));
    EXPECT_FALSE(SameStringLists(ab, {S("b"), S("a")}, true));
    EXPECT_TRUE(SameStringLists(ab, {S("B"), S("A")}, false));
    EXPECT_FALSE(SameStringLists(ab, {S("B"), S("A")}, false, Qt::CaseSensitive));
    EXPECT_FALSE(SameStringLists(ab, {S("a")}, false));
    // Repeated strings are matched one by one.
    EXPECT_TRUE(SameStringLists({S("x"), S("x"), S("y")}, {S("y"), S("x"), S("x")}, false));
    // Both lists have three entries and the same distinct strings; only the number of repeats
    // differs.
    EXPECT_FALSE(SameStringLists({S("x"), S("x"), S("y")}, {S("y"), S("y"), S("x")}, false));
}

TEST(MetaUtils, FileExtensionsTokensAndNumbers)
{
    struct Case {
        const char *name, *ext, *expected;
    };
    // Only a dot after the last slash or backslash starts an extension, so "dir.x" stays whole. An
    // empty extension removes just the last one: "a.b.c" gives "a.b".
    const Case cases[] = {
        {"/tmp/script.sql", ".zsql", "/tmp/script.zsql"},
        {"/tmp/my.folder/script", ".sql", "/tmp/my.folder/script.sql"},
        {"C:\\dir.x\\file", ".sql", "C:\\dir.x\\file.sql"},
        {"a.b.c", "", "a.b"},
        {"noext", ".txt", "noext.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ChangeFileExtW(S(c.name), S(c.ext)), S(c.expected)) << c.name;

    QString text = S("a,b,");
    // Returns the text before the separator and removes both from the input. Without a separator
    // the whole text is the token and the input ends up empty.
    EXPECT_EQ(ExtractToken(text, S(",")), S("a"));
    EXPECT_EQ(text, S("b,"));
    EXPECT_EQ(ExtractToken(text, S(",")), S("b"));
    EXPECT_TRUE(text.isEmpty());
    text = S("whole");
    EXPECT_EQ(ExtractToken(text, S(";")), S("whole"));
    EXPECT_TRUE(text.isEmpty());

    EXPECT_EQ(PadNumber(7, 3), S("007"));
    // The width is a minimum; longer numbers are not cut.
    EXPECT_EQ(PadNumber(12345, 3), S("12345"));
    EXPECT_EQ(PadNumber(5, 4, QLatin1Char(' ')), S("   5"));
}
