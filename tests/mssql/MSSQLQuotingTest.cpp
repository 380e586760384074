/*
 * Checks the text helpers that build and take apart T-SQL: quoting names and literals, finding
 * words outside comments and strings, splitting and rewriting module definitions, and handling GO
 * lines. Most tests run a table of inputs through one function and print the failing input.
 * Several feed one helper's output to another, such as quoted names to TGoSplitter, because a name
 * must neither end a batch nor leave its quotes. Offsets are zero-based and -1 means not found.
 * The tests share no state, and the sample script test is skipped when its files are absent.
 */
#include "mssql/MSSQLQuoting.h"
#include "SampleScripts.h"
#include "metadata/GoSplitter.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "HostileNames.h"
#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{

// Takes a UTF-16 literal, so text outside ASCII does not depend on how narrow literals are
// encoded. It reads up to the terminating null, so it cannot carry text with a null inside.
QString S(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// One table row for a function that maps text to text. Plain char literals convert to QString
// implicitly.
struct TextCase {
    QString input;
    QString expected;
};

} // namespace

TEST(MSSQLQuoting, QuoteNameBracketsOnlyWhatNeedsIt)
{
    // A name stays bare only if it is a plain ASCII identifier that is not reserved. Reserved
    // words are matched in any case, a closing bracket is doubled, and a leading digit or $ forces
    // brackets although $ is fine further on. Letters outside ASCII are bracketed too. An empty
    // name stays empty instead of becoming [].
    const TextCase cases[] = {
        {"Orders", "Orders"},
        {"Order", "[Order]"},
        {"order", "[order]"},
        {"GoTo", "[GoTo]"},
        {"My Table", "[My Table]"},
        {"a]b", "[a]]b]"},
        {"_x1$", "_x1$"},
        {"#tmp", "#tmp"},
        {"1abc", "[1abc]"},
        {"$x", "[$x]"},
        {"a.b", "[a.b]"},
        // A bare name that begins with @ is a variable to the server: an
        // object so named is always bracketed. @ further on is plain.
        {"@p", "[@p]"},
        {"@@x", "[@@x]"},
        {"@", "[@]"},
        {"@p q", "[@p q]"},
        {"@t; DROP TABLE dbo.x --", "[@t; DROP TABLE dbo.x --]"},
        {"@a]b", "[@a]]b]"},
        {"a@b", "a@b"},
        // GO alone on a line would end a batch of the script it stands in.
        {"GO", "[GO]"},
        {"go", "[go]"},
        {"Go", "[Go]"},
        {"gO", "[gO]"},
        {"GOO", "GOO"},
        {"", ""},
        {S(u"Müller"), S(u"[Müller]")},
        {S(u"Заказы"), S(u"[Заказы]")},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(QuoteName(c.input), c.expected) << c.input.toStdString();
}

// A quoted name that stands alone on a line of a generated script never
// splits the script there.
TEST(MSSQLQuoting, QuotedNamesAloneOnALineKeepTheScriptWhole)
{
    // The third name carries a GO line of its own. Inside brackets that line belongs to the name,
    // so the splitter must still see a single batch.
    for (const QString &name : {QString("go"), QString("GO"), QString("@x\r\nGO\r\n--")}) {
        SCOPED_TRACE(name.toStdString());
        const QString script = "SELECT\r\n  " + QuoteName(name) + "\r\nFROM " + QuoteSchemaAndName(name, name);
        EXPECT_EQ(TGoSplitter::Split(script).size(), 1u);
    }
}

TEST(MSSQLQuoting, QuoteNameIfNeededOptions)
{
    // The second argument turns on the check for reserved words, and the third chooses double
    // quotes instead of brackets. Unlike QuoteName, this function leaves "@p" bare.
    EXPECT_EQ(QuoteNameIfNeeded("say \"hi\"", true, true), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(QuoteNameIfNeeded("Select", false, false), "Select");
    EXPECT_EQ(QuoteNameIfNeeded("Select", true, false), "[Select]");
    EXPECT_EQ(QuoteNameIfNeeded("@p", true, false), "@p");
    EXPECT_EQ(QuoteNameIfNeeded("", true, true), "");
    // This variant brackets without asking whether it is needed, so even an empty name gives "[]".
    EXPECT_EQ(BracketQuoteName("plain"), "[plain]");
    EXPECT_EQ(BracketQuoteName(""), "[]");
}

TEST(MSSQLQuoting, UnquoteNameUndoesQuoting)
{
    // Quotes are removed only as a complete pair. The lone "[" matters because one character must
    // not serve as both the opening and the closing mark.
    const TextCase cases[] = {
        {"[a]]b]", "a]b"}, {"\"x\"", "x"}, {"\"a\"\"b\"", "a\"b"}, {"[x", "[x"}, {"[", "["},
        {"x", "x"},        {"[]", ""},     {"plain", "plain"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(UnquoteName(c.input), c.expected) << c.input.toStdString();
    // Quoting and unquoting give the name back.
    for (const QString &name : {QString("a]b"), QString("]]"), QString("x y")})
        EXPECT_EQ(UnquoteName(BracketQuoteName(name)), name);
}

TEST(MSSQLQuoting, QualifiedNames)
{
    // Without a schema there is no leading dot, and without a name the result is empty even when a
    // schema is given.
    EXPECT_EQ(QuoteSchemaAndName("t", ""), "t");
    EXPECT_EQ(QuoteSchemaAndName("", "dbo"), "");
    EXPECT_EQ(QuoteSchemaAndName("My Table", "dbo"), "dbo.[My Table]");
    EXPECT_EQ(QuoteSchemaAndName("t", "user"), "[user].t");

    // With no database context the text is split at the first dot, so "a.b.c" becomes schema "a"
    // and name "b.c". "dbo." has nothing after its dot and is therefore quoted whole as one name.
    EXPECT_EQ(QuoteQualifiedName("dbo.My Table", nullptr), "dbo.[My Table]");
    EXPECT_EQ(QuoteQualifiedName("t", nullptr), "t");
    EXPECT_EQ(QuoteQualifiedName("dbo.", nullptr), "[dbo.]");
    EXPECT_EQ(QuoteQualifiedName("a.b.c", nullptr), "a.[b.c]");

    // A context decides where the split falls, here at the last dot of "a.b.c". The counter shows
    // that both calls given the context really asked it.
    TestDatabaseContext database(9);
    EXPECT_EQ(QuoteQualifiedName("a.b.c", &database), "[a.b].c");
    EXPECT_EQ(ExtractSchemaPart("a.b.c", &database), "a.b");
    EXPECT_EQ(ExtractSchemaPart("a.b.c", nullptr), "a");
    EXPECT_EQ(ExtractSchemaPart("t", nullptr), "");
    EXPECT_EQ(database.SplitCalls, 2);

    EXPECT_EQ(QuoteMultiPartName("db", "dbo", "t"), "db.dbo.t");
    // Joining stops at the first empty part. With the schema missing, the table is left out too,
    // instead of being attached directly to the database.
    EXPECT_EQ(QuoteMultiPartName("db", "", "t"), "db");
    EXPECT_EQ(QuoteMultiPartName("my db", "dbo", ""), "[my db].dbo");
    // The dot is part of the result, so callers can put the prefix straight before a name. An
    // empty schema adds nothing.
    EXPECT_EQ(SchemaPrefix("dbo"), "dbo.");
    EXPECT_EQ(SchemaPrefix("my schema"), "[my schema].");
    EXPECT_EQ(SchemaPrefix(""), "");
}

TEST(MSSQLQuoting, StringLiterals)
{
    // EscapeStringLiteralW only doubles the quotes, whereas QuoteStringLiteralW also adds N and
    // the outer quotes. In N'''; the first quote opens the literal and the next two stand for one
    // quote inside it.
    EXPECT_EQ(EscapeStringLiteralW("O'Brien"), "O''Brien");
    EXPECT_EQ(EscapeStringLiteralW(""), "");
    EXPECT_EQ(QuoteStringLiteralW("O'Brien"), "N'O''Brien'");
    EXPECT_EQ(QuoteStringLiteralW("'; DROP TABLE t --"), "N'''; DROP TABLE t --'");
    EXPECT_EQ(QuoteStringLiteralW(S(u"Łódź")), S(u"N'Łódź'"));
}

TEST(MSSQLQuoting, GeneratedConstraintNames)
{
    // A generated name starts with the exact prefix and ends in eight hex digits. "1A2B3C4G" fails
    // on the G and "1A2B3C4" has only seven digits. The prefix is case-sensitive, while the digits
    // may be in either case.
    struct {
        const char *name;
        const char *prefix;
        bool generated;
    } cases[] = {
        {"PK__Orders__1A2B3C4D", "PK__", true},
        {"PK__1a2b3c4d", "PK__", true},
        {"PK__Orders__1A2B3C4G", "PK__", false},
        {"PK__1A2B3C4", "PK__", false},
        {"pk__Orders__1A2B3C4D", "PK__", false},
        {"PK_Orders", "PK__", false},
        {"UQ__TestFile__0123ABCD", "UQ__TestFile__", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsGeneratedName(c.name, c.prefix), c.generated) << c.name;
}

TEST(MSSQLQuoting, FindSqlWordSkipsLiteralsQuotedNamesAndComments)
{
    // Skipped text still counts towards the offset. In "SELECT -- AS\r\nx AS y" the comment starts
    // at 7, the line end is at 12 and 13, x is at 14 and the match at 16. Without the whole-word
    // option "AS" is found inside "CAST" at 1. An opening bracket that is never closed hides the
    // rest of the text.
    struct {
        const char *text;
        const char *word;
        bool wholeWord;
        bool ignoreCase;
        qsizetype expected;
    } cases[] = {
        {"SELECT 'AS' x", "AS", false, false, -1},
        {"SELECT [AS] x", "AS", false, false, -1},
        {"SELECT \"AS\" x", "AS", false, false, -1},
        {"SELECT /* AS */ x", "AS", false, false, -1},
        {"SELECT -- AS\nx", "AS", false, false, -1},
        {"SELECT -- AS\r\nx AS y", "AS", true, false, 16},
        {"-- AS\nAS", "AS", true, false, 6},
        {"SELECT 'it''s' AS y", "AS", true, false, 15},
        {"CAST(x) BASE", "AS", true, false, -1},
        {"CAST(x) BASE", "AS", false, false, 1},
        {"x AS(", "AS", true, false, 2},
        {"x AS", "AS", true, false, 2},
        {"x as y", "AS", true, false, -1},
        {"x as y", "AS", true, true, 2},
        {"create view v", "CREATE", true, true, 0},
        {"abc", "", false, false, -1},
        {"a", "abc", false, false, -1},
        {"[unterminated AS", "AS", false, false, -1},
        {"SELECT [a]]/*b] AS x", "AS", true, false, 16},
        // Block comments nest.
        {"/* a /* b */ AS */ x AS y", "AS", true, false, 21},
        {"SELECT [a]]'b] AS x", "AS", true, false, 15},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindSqlWord(QString(c.text), QString(c.word), c.wholeWord, c.ignoreCase), c.expected)
            << c.text;
    // Case folding is Unicode's, not an 8-bit code page's.
    EXPECT_EQ(FindSqlWord(S(u"x ÄBC y"), S(u"äbc"), true, true), 2);
}

TEST(MSSQLQuoting, FindClosingParenthesis)
{
    // Returns the first closing parenthesis that brings the depth to zero or below, so the text
    // may start before the opening one or already inside it. "a, (b), c) x" therefore gives 5, the
    // end of "(b)", and "x) y" gives 1. Parentheses in literals and comments are not counted, and
    // a group left open gives -1.
    struct {
        const char *text;
        qsizetype expected;
    } cases[] = {
        {"f(@a int, @b varchar(10)) RETURNS int", 24},
        {"a, (b), c) x", 5},
        {"(')') x)", 4},
        {"x) y", 1},
        {"(a /* ) */ b)", 12},
        {"(a -- )\r\n b)", 11},
        // A -- comment ends at a bare line feed as well.
        {"(a -- )\n b)", 10},
        {"(a (b)", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindClosingParenthesis(QString(c.text)), c.expected) << c.text;
}

TEST(MSSQLQuoting, RemoveSqlComments)
{
    const TextCase cases[] = {
        {"SELECT 1\r\n-- whole line\r\nSELECT 2", "SELECT 1\r\nSELECT 2"},
        {"SELECT 1 -- trailing\r\nSELECT 2", "SELECT 1 \r\nSELECT 2"},
        {"SELECT 1 /* unterminated", "SELECT 1 "},
        {"SELECT /* a */1/*b*/", "SELECT 1"},
        {"SELECT 'x' -- c\r\n", "SELECT 'x' \r\n"},
        {"SELECT '--not', '/*not*/', [--x], \"/*y\"", "SELECT '--not', '/*not*/', [--x], \"/*y\""},
        {"SELECT 'it''s' /* c */", "SELECT 'it''s' "},
        // A doubled ] stays inside the bracketed name.
        {"SELECT [a]]--b] FROM t -- c", "SELECT [a]]--b] FROM t "},
        {"SELECT [x]]/*y] FROM t", "SELECT [x]]/*y] FROM t"},
        {"SELECT 1 /* old: /* note */ SELECT 2 */ FROM t", "SELECT 1  FROM t"},
        {"SELECT 1 /* a /* b */", "SELECT 1 "},
        {"SELECT 1 -- no line end", "SELECT 1 "},
        {"-- first\r\nSELECT 1", "\r\nSELECT 1"},
        // LF-only text: a comment ends at its line feed and the rest stays.
        {"CREATE PROC p AS\n-- note\nSELECT 1 -- one\nSELECT 2\n", "CREATE PROC p AS\nSELECT 1 \nSELECT 2\n"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(RemoveSqlComments(c.input), c.expected) << c.input.toStdString();
}

TEST(MSSQLQuoting, FindNameInDefinition)
{
    // Unlike FindSqlWord, this search looks inside brackets and returns the offset of the name
    // itself, so "[p1]" at 17 gives 18. Comments and string literals are still skipped. The match
    // is case-sensitive and covers the whole name, so "p10" does not match "p1".
    struct {
        const char *text;
        const char *name;
        qsizetype expected;
    } cases[] = {
        {"CREATE PROCEDURE dbo.p1 AS SELECT 1", "p1", 21},
        {"CREATE PROCEDURE [p1] AS", "p1", 18},
        {"CREATE PROCEDURE p10 AS", "p1", -1},
        {"-- p1\nCREATE PROCEDURE p1", "p1", 23},
        {"/* p1 */ CREATE VIEW 'p1' p1", "p1", 26},
        {"CREATE VIEW P1", "p1", -1},
        {"x", "", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindNameInDefinition(QString(c.text), QString(c.name)), c.expected) << c.text;
}

TEST(MSSQLQuoting, StripEnclosingPairs)
{
    // A pair is removed only if the first parenthesis is closed by the last character, and this
    // repeats until it no longer holds. Looking at the two ends alone would turn "(1)+(2)" into
    // the broken "1)+(2". Unbalanced text comes back unchanged.
    const TextCase cases[] = {
        {"((0))", "0"},
        {"(((1)))", "1"},
        {"((1)+(2))", "(1)+(2)"},
        {"((a)+(b))", "(a)+(b)"},
        {"(1)+(2)", "(1)+(2)"},
        {"1", "1"},
        {"((a))+((b))", "((a))+((b))"},
        {"()", ""},
        {"", ""},
        {"(x", "(x"},
        // Parentheses inside literals and quoted names do not count.
        {"(a='(') OR (b=1)", "(a='(') OR (b=1)"},
        {"([x(]=1) OR ([y]=2)", "([x(]=1) OR ([y]=2)"},
        {"((a=')'))", "a=')'"},
        {"([a]='(' OR [b]=(1))", "[a]='(' OR [b]=(1)"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(StripEnclosingPairs(c.input, u'(', u')'), c.expected) << c.input.toStdString();
}

TEST(MSSQLQuoting, SplitModuleDefinition)
{
    // Header is the text before CREATE, without leading blank lines, and Body is the text after
    // the AS that opens the module. The line break after that AS is dropped, as is trailing white
    // space, but the indent of the first body line stays.
    TMSModuleParts parts =
        SplitModuleDefinition("\r\n\r\n-- Orders\r\ncreate procedure p as\r\n  select 1\r\n\r\n");
    EXPECT_EQ(parts.Header, "-- Orders\r\n");
    EXPECT_EQ(parts.Body, "  select 1");

    // The AS of an EXECUTE AS clause must not be taken for the start of the body, even when a line
    // break separates the two words.
    parts = SplitModuleDefinition("CREATE PROCEDURE p WITH EXECUTE AS 'dbo' AS\r\nSELECT 1");
    EXPECT_EQ(parts.Header, "");
    EXPECT_EQ(parts.Body, "SELECT 1");

    parts = SplitModuleDefinition("CREATE PROCEDURE p WITH EXECUTE\r\n AS OWNER AS SELECT 'AS'");
    // When the body follows AS on the same line, the space between them is kept as part of the
    // body.
    EXPECT_EQ(parts.Body, " SELECT 'AS'");

    parts = SplitModuleDefinition("CREATE PROCEDURE [AS] /* AS */ AS RETURN");
    EXPECT_EQ(parts.Body, " RETURN");

    // EXEC is the short form of EXECUTE in an EXECUTE AS clause.
    parts = SplitModuleDefinition("CREATE PROCEDURE p WITH EXEC AS OWNER\r\nAS\r\nSELECT 1");
    EXPECT_EQ(parts.Body, "SELECT 1");
    parts =
        SplitModuleDefinition("CREATE FUNCTION f() RETURNS int WITH exec\r\nAS CALLER AS BEGIN RETURN 1 END");
    EXPECT_EQ(parts.Body, " BEGIN RETURN 1 END");

    // With no AS at all the body is empty and no error is raised.
    parts = SplitModuleDefinition("CREATE RULE r");
    EXPECT_EQ(parts.Body, "");
}

TEST(MSSQLQuoting, CreateToAlterText)
{
    // The text is trimmed, the first CREATE outside comments becomes ALTER, and a GO line is added
    // unless one already ends the text. The CREATE inside the leading comment stays as it is.
    EXPECT_EQ(CreateToAlterText("  /* CREATE */ create PROCEDURE p AS SELECT 1 \r\n"),
              "/* CREATE */ ALTER PROCEDURE p AS SELECT 1\r\nGO");
    EXPECT_EQ(CreateToAlterText("CREATE VIEW v AS SELECT 1\r\nGO"), "ALTER VIEW v AS SELECT 1\r\nGO");
    // Without a CREATE the statement itself is left alone and only gets its terminator.
    EXPECT_EQ(CreateToAlterText("SELECT 1"), "SELECT 1\r\nGO");
    EXPECT_EQ(CreateToAlterText("/* was: /* v1 */ CREATE TABLE t */ CREATE PROC p AS RETURN"),
              "/* was: /* v1 */ CREATE TABLE t */ ALTER PROC p AS RETURN\r\nGO");
    // A definition written as CREATE OR ALTER becomes a plain ALTER.
    EXPECT_EQ(CreateToAlterText("CREATE OR ALTER PROCEDURE p AS SELECT 1"),
              "ALTER PROCEDURE p AS SELECT 1\r\nGO");
    EXPECT_EQ(CreateToAlterText("create  or\r\nalter view v as select 1"), "ALTER view v as select 1\r\nGO");
    // OR has to be a whole word here. A looser match would take the first letters of "ORDERS_VIEW"
    // for the start of CREATE OR ALTER.
    EXPECT_EQ(CreateToAlterText("CREATE ORDERS_VIEW"), "ALTER ORDERS_VIEW\r\nGO");
}

TEST(MSSQLQuoting, EnsureGoTerminator)
{
    // A GO counts only when it stands alone on the last line, in any case, with at most a comment
    // after it. Trailing white space is cut first, so blank lines after GO do not hide it. A lone
    // carriage return counts as a line end, and empty text still receives a separator.
    const TextCase cases[] = {
        {"SELECT 1  ", "SELECT 1\r\nGO"},
        {"SELECT 1\r\ngo", "SELECT 1\r\ngo"},
        {"SELECT 1\r\nGO\r\n\r\n", "SELECT 1\r\nGO"},
        {"SELECT 1\r\n  GO  -- end", "SELECT 1\r\n  GO  -- end"},
        // A last word that merely ends in "go" is no separator.
        {"SELECT * FROM dbo.Chicago", "SELECT * FROM dbo.Chicago\r\nGO"},
        {"SELECT 1\r\nGOTO x", "SELECT 1\r\nGOTO x\r\nGO"},
        // The last line of a string literal, a quoted name or a comment is no separator.
        {"SELECT 'a\r\nGO --'", "SELECT 'a\r\nGO --'\r\nGO"},
        {"SELECT [a\r\ngo]", "SELECT [a\r\ngo]\r\nGO"},
        {"/* x\r\nGO", "/* x\r\nGO\r\nGO"},
        {"SELECT 1 -- x\r\nGO /* done */", "SELECT 1 -- x\r\nGO /* done */"},
        {"SELECT 1\rGO", "SELECT 1\rGO"},
        {"SELECT 1 GO", "SELECT 1 GO\r\nGO"},
        {"GO", "GO"},
        {"", "\r\nGO"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(EnsureGoTerminator(c.input), c.expected) << c.input.toStdString();
}

TEST(MSSQLQuoting, NormalizeGoSeparators)
{
    // The separators here are followed by differing numbers of blank lines, from none upwards, and
    // each must end up with exactly one. After the last GO nothing is left.
    const QString script = "A\r\nGO\r\nB\r\nGO\r\n\r\nC\r\nGO\r\n\r\n\r\nD\r\nGO\r\n\r\n\r\n\r\n"
                           "E\r\nGO\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nF\r\nGO\r\n\r\n";
    EXPECT_EQ(NormalizeGoSeparators(script), "A\r\nGO\r\n\r\nB\r\nGO\r\n\r\nC\r\nGO\r\n\r\nD\r\nGO\r\n\r\n"
                                             "E\r\nGO\r\n\r\nF\r\nGO");
    // Only an upper-case GO alone on its line is treated as a separator. "GOTO" and lower-case
    // "go" leave the spacing around them untouched.
    EXPECT_EQ(NormalizeGoSeparators("A\r\nGOTO done\r\nB"), "A\r\nGOTO done\r\nB");
    EXPECT_EQ(NormalizeGoSeparators("A\r\ngo\r\n\r\n\r\nB"), "A\r\ngo\r\n\r\n\r\nB");
    EXPECT_EQ(NormalizeGoSeparators("A\r\nGO\r\nGO\r\n"), "A\r\nGO\r\n\r\nGO");
    EXPECT_EQ(NormalizeGoSeparators(""), "");
}

TEST(MSSQLQuoting, CollapseWhitespaceAndWrappedLists)
{
    EXPECT_EQ(CollapseWhitespace("  a\r\n\tb    c  "), "a b c");

    // The caller owns both the list and the counter, and the counter decides where lines break.
    // With a width of 2 the breaks come before the second and fourth items, so the first line
    // holds one item and the later ones two.
    QString list;
    int counter = 0;
    for (const char *item : {"a", "b", "c", "d", "e"})
        AppendWrappedListItem(list, item, counter, 2, "  ", ", ");
    EXPECT_EQ(list, "  a, \r\n  b, c, \r\n  d, e");
    EXPECT_EQ(counter, 5);

    // List and counter must be cleared together, since an old counter would misplace the first
    // item. A width of 0 turns wrapping off.
    list.clear();
    counter = 0;
    for (const char *item : {"a", "b", "c"})
        AppendWrappedListItem(list, item, counter, 0, "", ",");
    EXPECT_EQ(list, "a,b,c");
}

TEST(MSSQLQuoting, DelimitersAndCharSets)
{
    for (QChar ch : QStringView(u"\t\n\r \"'(),-/;[]"))
        EXPECT_TRUE(IsSqlDelimiterChar(ch)) << int(ch.unicode());
    // The dot, @, # and _ belong to names and do not separate words. The no-break space and U+2028
    // are not delimiters either, although Unicode treats them as white space.
    for (QChar ch : QStringView(u"a.@#_\u00a0\u2028"))
        EXPECT_FALSE(IsSqlDelimiterChar(ch)) << int(ch.unicode());

    const TSqlCharSet set = MakeSqlCharSet(u".[");
    EXPECT_EQ(FindCharInSet(u"abc.d", set), 3);
    EXPECT_EQ(FindCharInSet(u"abc", set), -1);
    // U+012E has the same low byte as the dot, 0x2E. A lookup that cut characters down to eight
    // bits would wrongly report index 0 instead of 1.
    EXPECT_EQ(FindCharInSet(u"\u012e.", set), 1);
}

TEST(MSSQLQuoting, ReplaceObjectNameInModule)
{
    // Only a definition whose object type is in this list is changed, so the view in the table
    // comes back as written.
    const QStringList proc = {"PROC", "PROCEDURE"};
    // A schema is replaced only where one is already written and is never added, so "[p1]" with
    // schema "dbo" stays without one. A part that already has the wanted name keeps its original
    // brackets, and a procedure number such as ";2" is preserved. If no name follows the keyword
    // or the dot, the text is returned unchanged.
    const struct {
        const char *definition;
        const char *name;
        const char *schema;
        const char *expected;
    } cases[] = {
        {"CREATE PROC dbo.p1 AS SELECT 1", "p2", "s", "CREATE PROC s.p2 AS SELECT 1"},
        {"CREATE PROCEDURE [p1] AS", "p 2", "dbo", "CREATE PROCEDURE [p 2] AS"},
        {"/* CREATE PROC x */\r\ncreate procedure p1 as", "p2", "",
         "/* CREATE PROC x */\r\ncreate procedure p2 as"},
        {"-- head\nALTER PROC [dbo].[p1] AS", "p1", "dbo", "-- head\nALTER PROC [dbo].[p1] AS"},
        {"CREATE PROC [dbo].[p1] AS", "Order", "my s", "CREATE PROC [my s].[Order] AS"},
        {"CREATE PROC dbo . p1 AS", "p2", "dbo", "CREATE PROC dbo . p2 AS"},
        // $ and # may follow the first character of a plain name.
        {"CREATE PROC dbo.p$1 AS", "p2", "s", "CREATE PROC s.p2 AS"},
        {"CREATE PROC my$schema.p#1;2 AS", "p2", "s", "CREATE PROC s.p2;2 AS"},
        {"CREATE PROC dbo.get$data AS", "get$data", "dbo", "CREATE PROC dbo.get$data AS"},
        {"CREATE OR ALTER PROCEDURE p1 AS", "p2", "", "CREATE OR ALTER PROCEDURE p2 AS"},
        // An empty schema leaves the written one alone rather than leaving a bare dot.
        {"CREATE PROC dbo.p1 AS", "p2", "", "CREATE PROC dbo.p2 AS"},
        {"CREATE PROC dbo.", "p2", "s", "CREATE PROC dbo."},
        {"CREATE PROC", "p2", "s", "CREATE PROC"},
        {"SELECT 1", "p2", "s", "SELECT 1"},
        {"CREATE VIEW v AS SELECT 1", "v2", "s", "CREATE VIEW v AS SELECT 1"},
        {"", "p2", "s", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplaceObjectNameInModule(c.definition, c.name, c.schema, proc), c.expected)
            << c.definition;
    // The same view text is rewritten once its keyword is in the list.
    EXPECT_EQ(ReplaceObjectNameInModule("CREATE VIEW v AS SELECT 1", "v2", "s", {"VIEW"}),
              "CREATE VIEW v2 AS SELECT 1");
}

// The public sample scripts have LF line ends and a few -- comments before
// thousands of statements: removing the comments must keep every statement
// and every GO line.
TEST(MSSQLQuoting, RemoveSqlCommentsKeepsEveryStatementOfSampleScripts)
{
    for (const char *fileName : {"instnwnd.sql", "instpubs.sql"}) {
        const QString script = ReadSampleScript(fileName);
        // An empty result is taken as a missing file. The skip leaves the whole test, so the
        // second script is not checked either.
        if (script.isEmpty())
            GTEST_SKIP() << "sample scripts not present";
        const QString stripped = RemoveSqlComments(script);

        // Splitting at the line feed works for both kinds of line end, because trimming removes a
        // leftover carriage return.
        auto countGoLines = [](const QString &text) {
            int count = 0;
            for (const QString &line : text.split(u'\n'))
                count += line.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0;
            return count;
        };
        EXPECT_EQ(countGoLines(stripped), countGoLines(script)) << fileName;
        // Equal counts alone would also pass if neither text held a GO line, so this demands a
        // sizeable number.
        EXPECT_GT(countGoLines(stripped), 50) << fileName;
        EXPECT_EQ(stripped.count(QLatin1String("INSERT")), script.count(QLatin1String("INSERT"))) << fileName;
        EXPECT_FALSE(stripped.contains(QLatin1String("/*"))) << fileName;
        EXPECT_FALSE(stripped.contains(QLatin1String("--Get the range"))) << fileName;
        EXPECT_FALSE(stripped.contains(QLatin1String("-- The following adds data"))) << fileName;
    }
}

TEST(MSSQLQuoting, ParameterNamesAreWrittenBareOrRefused)
{
    struct TCase {
        QString name;
        bool valid;
    };
    // Object names can be rescued by brackets, but a parameter name is written bare, so anything
    // outside the plain form has to be refused. It needs an @ and at least one more character, and
    // may hold letters, digits, _, $ and #.
    const TCase cases[] = {
        {"@p", true},   {"@Order_1$#", true}, {"@@x", true},       {S(u"@M\u00fcller"), true},
        {"@", false},   {"p", false},         {"", false},         {"@p q", false},
        {"@p]", false}, {"@p;--", false},     {"@p\r\nGO", false}, {"@p'", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(IsParameterName(c.name), c.valid);
        if (c.valid) {
            EXPECT_EQ(ParameterName(c.name), c.name);
        } else {
            // EXPECT_THROW would check only the type. Catching by hand also lets the test see that
            // the message holds the refused name as a quoted literal.
            try {
                ParameterName(c.name);
                ADD_FAILURE() << "accepted";
            } catch (const EMSParameterNameError &e) {
                EXPECT_TRUE(e.Message().contains(QuoteStringLiteralW(c.name)));
            }
        }
    }
}

// Every way a script holds a name: quoted in a statement, in a -- note or a
// /* */ note, and in a statement left commented for the user. No piece of a
// name runs, and removing the comment markers gives the statement back.
TEST(MSSQLQuoting, NamesInScriptsAndCommentsNeverRun)
{
    // Removes one comment marker at the start of each line and nothing more, so a line that began
    // with "-- " before it was commented out gets its own marker back. In a CR LF pair only the LF
    // starts a new line, while a lone CR does so by itself.
    auto uncomment = [](const QString &text) {
        QString out;
        bool lineStart = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (lineStart && text.mid(i, 3) == QLatin1String("-- "))
                i += 3;
            // A marker can be the last thing in the text, in which case skipping it moves the
            // index past the end.
            if (i >= text.size())
                break;
            out += text.at(i);
            lineStart =
                text.at(i) == u'\n' || (text.at(i) == u'\r' && text.mid(i + 1, 1) != QLatin1String("\n"));
        }
        return out;
    };
    for (const QString &name : HostileNames()) {
        SCOPED_TRACE(name.toStdString());
        const QString statement =
            QStringLiteral("DROP CERTIFICATE ") + QuoteName(name) + QStringLiteral("\r\nGO");
        const QString schemaAndName =
            QStringLiteral("DROP TABLE ") + QuoteSchemaAndName(name, name) + QStringLiteral("\r\nGO");
        const QString lineNote = QStringLiteral("-- The key ") + QuoteNameForNote(name) +
                                 QStringLiteral(" is left out\r\nSELECT 1\r\nGO");
        const QString blockNote = QStringLiteral("EXEC p /* ") + OneLine(name) + QStringLiteral(" */\r\nGO");
        const QString commented = CommentOutLines(statement + QStringLiteral("\r\n\r\n") + schemaAndName);
        for (const QString &script : {statement, schemaAndName, lineNote, blockNote, commented})
            EXPECT_EQ(EscapedNameToken(script), QString()) << script.toStdString();
        EXPECT_FALSE(QuoteNameForNote(name).contains(u'\r') || QuoteNameForNote(name).contains(u'\n'));
        // The commented statements run nothing and keep their own batches.
        EXPECT_TRUE(TGoSplitter::SplitTexts(commented).isEmpty()) << commented.toStdString();
        // One separator belongs to each of the two statements. GO lines must therefore stay active
        // while the statements are commented out, and a GO inside a name must not add a third.
        int separators = 0;
        for (const TGoBatch &batch : TGoSplitter::Split(commented, true))
            separators += batch.HasSeparator() ? 1 : 0;
        EXPECT_EQ(separators, 2) << commented.toStdString();
        // The round trip has to be exact, because a user who removes the markers expects to run
        // the original statements.
        EXPECT_EQ(uncomment(commented), statement + QStringLiteral("\r\n\r\n") + schemaAndName);
    }
}

TEST(MSSQLQuoting, OneLineBreaksLinesAndBlockCommentMarks)
{
    const TextCase cases[] = {
        {"a\r\nb\rc\nd", "a  b c d"},
        {"x/*y", "x/ *y"},
        {"x*/y", "x* /y"},
        {"/*/", "/ * /"},
        {"*/*", "* / *"},
        {"**//", "** //"},
        {S(u"a\u2028b\u0085c"), "a b c"},
        {"plain", "plain"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(OneLine(c.input), c.expected) << c.input.toStdString();
}
