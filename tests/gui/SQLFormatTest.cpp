// The statement recognizer and the SQL formatter: the recognizer's tokens,
// the output builder's wrapping, golden layouts of every dialect, and the
// sample scripts keeping their tokens.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <climits>

#include "QStringPrinter.h"
#include "SampleScripts.h"
#include "gui/SQLFormatDialects.h"
#include "metadata/GoSplitter.h"
#include "metadata/uTokenizer.h"

namespace
{

// Holds the expected kind and code as plain numbers instead of enumerators, so the table in
// ClassifiesAndJoinsTokens also pins the numeric values. Renumbering an enumerator breaks the rows
// that use it.
struct TExpectedToken {
    quint8 kind;
    quint8 code;
    // The token's text as the recognizer gives it after joining words: the input "group  siblings
    // by", with two blanks, is expected as "group siblings by", with one.
    const char *text;
};

// Maps the short dialect names used in the tables to recognizers. There is no error result:
// "mssql" and every name not compared here get the SQL Server recognizer, so a new dialect needs
// its own branch before a table can use its name.
std::unique_ptr<TSimpleSqlParser> MakeParser(const QString &dialect)
{
    if (dialect == QLatin1String("mysql"))
        return std::make_unique<TSimpleMySQLParser>();
    if (dialect == QLatin1String("ib"))
        return std::make_unique<TSimpleIBParser>();
    if (dialect == QLatin1String("pg"))
        return std::make_unique<TSimplePgSQlParser>();
    if (dialect == QLatin1String("ora"))
        return std::make_unique<TSimpleOraSQlParser>();
    if (dialect == QLatin1String("db2"))
        return std::make_unique<TSimpleDB2SQLParser>();
    return std::make_unique<TSimpleMSSQLParser>();
}

// Collects the whole token stream, end token included, which is why even the empty text yields one
// token. SetText alone does not make the first token current; the loop has to call Advance before
// it reads CurToken.
std::vector<TBigToken> ReadAll(TSimpleSqlParser &parser, const QString &text)
{
    parser.Reset();
    parser.SetText(text);
    std::vector<TBigToken> tokens;
    // The bound keeps a recognizer that never reaches btkEnd from hanging the test. The list then
    // has 1000 entries and the size check in the caller fails.
    for (int guard = 0; guard < 1000; ++guard) {
        parser.Advance();
        // Stores a copy, because the next Advance puts another token into CurToken.
        tokens.push_back(parser.CurToken);
        if (parser.CurToken.Kind == btkEnd)
            break;
    }
    return tokens;
}

// Turns CR LF into LF so that expected layouts can be written with a plain \n. A CR without an LF
// after it is left alone and still shows up as a difference.
QString Visible(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

TEST(SimpleSqlParser, ClassifiesAndJoinsTokens)
{
    // Each row lists the full stream and so closes with the end token. The rows also fix where
    // joining stops: "db..t" is one token, while "1. FROM" gives "1." and "FROM", so a dot after a
    // number does not draw in the next word.
    const struct {
        const char *dialect;
        const char *text;
        std::vector<TExpectedToken> tokens;
    } cases[] = {
        {"mssql", "group  siblings by x", {{0, 21, "group siblings by"}, {7, 44, "x"}, {14, 44, ""}}},
        {"mssql",
         "GROUP\r\n BY a ORDER BY b",
         {{0, 21, "GROUP BY"}, {7, 44, "a"}, {0, 22, "ORDER BY"}, {7, 44, "b"}, {14, 44, ""}}},
        {"mssql", "Left Outer JOIN t", {{2, 44, "Left Outer JOIN"}, {7, 44, "t"}, {14, 44, ""}}},
        {"mssql", "join t", {{2, 44, "join"}, {7, 44, "t"}, {14, 44, ""}}},
        {"mssql",
         "sales.orders.id = [dbo].[t]",
         {{7, 44, "sales.orders.id"}, {7, 44, "="}, {7, 44, "[dbo].[t]"}, {14, 44, ""}}},
        {"mssql", "#tmp.c, t.*", {{7, 44, "#tmp.c"}, {3, 44, ","}, {7, 44, "t.*"}, {14, 44, ""}}},
        {"mssql", "db..t", {{7, 44, "db..t"}, {14, 44, ""}}},
        {"mssql", "1. FROM", {{7, 44, "1."}, {0, 19, "FROM"}, {14, 44, ""}}},
        {"mssql", "UNION SELECT", {{0, 32, "UNION"}, {0, 18, "SELECT"}, {14, 44, ""}}},
        {"mssql", "union all select", {{0, 32, "union all"}, {0, 18, "select"}, {14, 44, ""}}},
        {"mssql",
         "INSERT INTO t EXEC p",
         {{0, 24, "INSERT INTO"}, {7, 44, "t"}, {0, 44, "EXEC"}, {7, 44, "p"}, {14, 44, ""}}},
        {"mssql",
         "a AND b or c",
         {{7, 44, "a"}, {6, 44, "AND"}, {7, 44, "b"}, {6, 44, "or"}, {7, 44, "c"}, {14, 44, ""}}},
        {"mssql", "(,);", {{4, 44, "("}, {3, 44, ","}, {5, 44, ")"}, {13, 44, ";"}, {14, 44, ""}}},
        {"mssql",
         "N'x' -- c\n/* d */",
         {{16, 44, "N'x'"}, {10, 44, "-- c\n"}, {11, 44, "/* d */"}, {14, 44, ""}}},
        {"mssql",
         "CASE WHEN ELSE END BEGIN",
         {{33, 44, "CASE"},
          {34, 44, "WHEN"},
          {39, 44, "ELSE"},
          {35, 44, "END"},
          {1, 44, "BEGIN"},
          {14, 44, ""}}},
        {"mssql", "", {{14, 44, ""}}},
        {"mysql",
         "END IF; end loop",
         {{37, 44, "END IF"}, {13, 44, ";"}, {36, 44, "end loop"}, {14, 44, ""}}},
        {"mysql", "LIMIT 1", {{0, 44, "LIMIT"}, {7, 44, "1"}, {14, 44, ""}}},
        {"ib", "PLAN", {{0, 44, "PLAN"}, {14, 44, ""}}},
        {"pg", "v t.c%type;", {{7, 44, "v"}, {7, 44, "t.c%type"}, {13, 44, ";"}, {14, 44, ""}}},
        {"pg", "EXCEPT ALL SELECT INTO", {{0, 32, "EXCEPT ALL"}, {0, 18, "SELECT INTO"}, {14, 44, ""}}},
        {"ora",
         "CONNECT BY x START WITH y",
         {{0, 31, "CONNECT BY"}, {7, 44, "x"}, {0, 31, "START WITH"}, {7, 44, "y"}, {14, 44, ""}}},
        {"ora", "connect by nocycle", {{0, 31, "connect by nocycle"}, {14, 44, ""}}},
        {"ora",
         "natural left outer join t",
         {{2, 43, "natural left outer join"}, {7, 44, "t"}, {14, 44, ""}}},
        {"ora", "MINUS FOR UPDATE", {{0, 32, "MINUS"}, {0, 43, "FOR UPDATE"}, {14, 44, ""}}},
        {"db2",
         "FETCH FIRST 1 left join",
         {{0, 43, "FETCH FIRST"}, {7, 44, "1"}, {2, 43, "left join"}, {14, 44, ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.dialect) + ": " + c.text);
        auto parser = MakeParser(QLatin1String(c.dialect));
        const std::vector<TBigToken> tokens = ReadAll(*parser, QString::fromUtf8(c.text));
        // The loop below indexes the expected list with the positions of the actual one, so the
        // sizes must agree first. The assertion leaves the whole test, and the rows after a
        // mismatch are not run.
        ASSERT_EQ(tokens.size(), c.tokens.size());
        for (size_t i = 0; i < tokens.size(); ++i) {
            // The casts make a failure print numbers; a quint8 would be printed as a character.
            EXPECT_EQ(int(tokens[i].Kind), int(c.tokens[i].kind)) << "token " << i;
            EXPECT_EQ(int(tokens[i].Code), int(c.tokens[i].code)) << "token " << i;
            EXPECT_EQ(tokens[i].Text, QString::fromUtf8(c.tokens[i].text)) << "token " << i;
        }
    }
}

// Walks one text by hand to check the three-token window (PrevToken, CurToken, NextToken) and the
// positions. The calls to Advance and the checks between them depend on each other's order.
TEST(SimpleSqlParser, WindowOffsetsAndLineStarts)
{
    TSimpleMSSQLParser parser;
    parser.SetText(QStringLiteral("SELECT a -- c\nFROM\r\n  t"));
    parser.Advance();
    EXPECT_EQ(parser.CurToken.Text, QStringLiteral("SELECT"));
    EXPECT_TRUE(parser.CurToken.AtLineStart);
    EXPECT_EQ(parser.NextToken.Text, QStringLiteral("a"));
    // NextToken already holds "a" here, but the count covers only tokens up to the current one.
    EXPECT_EQ(parser.TokenCount(), 1);
    parser.Advance();
    parser.Advance(); // the comment
    EXPECT_EQ(parser.CurToken.Kind, btkLineComment);
    EXPECT_EQ(parser.PrevToken.Text, QStringLiteral("a"));
    EXPECT_EQ(parser.TokenCount(), 2); // comments do not count
    // The line comment's own text includes its line break, so no break is left in front of FROM.
    // AtLineStart therefore cannot be worked out from the leading text alone.
    EXPECT_TRUE(parser.NextToken.AtLineStart) << "the token after a line comment starts a line";
    parser.Advance();
    parser.Advance();
    // This is a reference to the current token and not a copy, so all checks on "t" have to stand
    // before the next Advance.
    const TBigToken &t = parser.CurToken;
    EXPECT_EQ(t.Text, QStringLiteral("t"));
    EXPECT_EQ(t.LeadingText, QStringLiteral("\r\n  "));
    EXPECT_EQ(t.FullText, QStringLiteral("\r\n  t"));
    EXPECT_TRUE(t.AtLineStart);
    // Start counts the leading whitespace and End is exclusive. FROM ends at offset 18, the CR LF
    // and two blanks take 18 to 21, and the letter is at 22, so the token spans 18 to 23, the five
    // characters of FullText.
    EXPECT_EQ(t.Start, 18);
    EXPECT_EQ(t.End, 23);
    EXPECT_EQ(t.EndLine, 3);
    parser.Advance();
    EXPECT_EQ(parser.CurToken.Kind, btkEnd);

    // The reference now shows the end token, since the parser has advanced. The copy lets Reset be
    // checked without touching the parser's window, and its StartLine must go back to 1, not 0.
    TBigToken reset = t;
    reset.Reset();
    EXPECT_EQ(reset.Kind, btkEmpty);
    EXPECT_EQ(reset.Code, ccNone);
    EXPECT_EQ(reset.StartLine, 1);
    EXPECT_TRUE(reset.FullText.isEmpty());
}

// Tabs become blanks only where they are whitespace between tokens: quoted
// text, names in brackets and comments keep theirs.
TEST(SimpleSqlParser, TabsBetweenTokensBecomeBlanks)
{
    // Each tab turns into a fixed number of blanks and is not filled up to a tab stop: "SELECT\ta"
    // gets four blanks in the mssql rows, although the tab stands at column 6. In the pg row the
    // brackets hold a subscript and not a quoted name, so the tab inside them is replaced too.
    const struct {
        const char *dialect;
        int tabWidth; // 0: the recognizer's own
        const char *text;
        const char *read;
    } cases[] = {
        {"mssql", 0, "SELECT\ta\t'x\ty' \"q\tq\" [b\tc]", "SELECT    a    'x\ty' \"q\tq\" [b\tc]"},
        {"mssql", 0, "SELECT [a]]\tb]\t-- c\td\n/*\te /* f\t*/ g\t*/\tx",
         "SELECT [a]]\tb]    -- c\td\n/*\te /* f\t*/ g\t*/    x"},
        {"pg", 0, "SELECT a[\t1]", "SELECT a[    1]"},
        {"ora", 0, "SELECT\ta", "SELECT a"},
        {"mssql", 2, "\t\ta", "    a"},
        {"mssql", -3, "SELECT\ta", "SELECT a"}, // never joins the words
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto parser = MakeParser(QLatin1String(c.dialect));
        // With 0 the recognizer's default stays in force, which the rows show as four blanks for
        // mssql and pg and one for ora. A negative width has to leave one blank, or "SELECT\ta"
        // would become a single word.
        if (c.tabWidth != 0)
            parser->TabWidth = c.tabWidth;
        parser->SetText(QString::fromUtf8(c.text));
        parser->Advance();
        EXPECT_EQ(parser->Text(), QString::fromUtf8(c.read));
    }
}

// ---------------------------------------------------------------------------

namespace
{
// A formatter whose line width a test chooses.
class TWidthFormat : public TMSSQLFormat
{
public:
    int Width = 20;
    // The builder is handed this formatter and takes its limit from this call, so the tests can
    // work with short lines instead of the default width.
    int GetLineWidth() override { return Width; }
};
} // namespace

TEST(StringBuilder, WrapsBeforeThePieceThatCrossesTheWidth)
{
    TWidthFormat f;
    f.Width = 20;
    struct TCase {
        const char *name;
        std::vector<const char *> pieces;
        const char *text;
    };
    // The limit itself still fits. In the comma row the first two pieces reach exactly 20 columns
    // and stay on one line; the comma would be column 21, so the piece before it moves down with
    // it. In the first row " delta" would bring 18 columns to 24 and opens a new line at indent 4.
    // The third line starts at 4 again, not deeper.
    const TCase cases[] = {
        {"wrap with continuation indent once per group",
         {"  alpha", " beta", " gamma", " delta", " epsilon", " zeta", " eta"},
         "  alpha beta gamma\n    delta epsilon\n    zeta eta"},
        {"a comma moves with the piece before it",
         {"  aaaaaaaa", " bbbbbbbbb", ","},
         "  aaaaaaaa\n    bbbbbbbbb,"},
        {"a dot moves with the piece before it",
         {"  aaaaaaaaaaaaaaaa", " x", ".", "y"},
         "  aaaaaaaaaaaaaaaa\n    x.y"},
        {"no wrap when the piece before a comma starts the line",
         {"  aaaaaaaaaaaaaaaaaa", ","},
         "  aaaaaaaaaaaaaaaaaa,"},
        {"a blank line never wraps",
         {"                  ", "abcdefghijkl"},
         "                  abcdefghijkl"},
        {"line breaks inside a piece", {"a\r\nb\rc\nd", "\u2028e\u2029f"}, "a\nb\nc\nd\ne\nf"},
        {"a piece ending with a break breaks before the next", {"x -- c\n", "y"}, "x -- c\ny"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new builder for each row, so no open line or continuation indent carries over from the
        // row before.
        TStringBuilder b(&f);
        for (const char *p : c.pieces)
            b.Add(QString::fromUtf8(p));
        const QString text = b.GetText();
        // Both counts agree only if every LF has a CR before it. This must be checked on the raw
        // text, because Visible removes the difference in the comparison below.
        EXPECT_EQ(text.count(QLatin1Char('\n')), text.count(QLatin1String("\r\n")))
            << "lines are joined by CR LF";
        EXPECT_EQ(Visible(text), QString::fromUtf8(c.text));
    }
}

TEST(StringBuilder, TracksOpenParentheses)
{
    // The builder also works without a formatter; here only its bookkeeping of columns and lines
    // matters.
    TStringBuilder b(nullptr);
    EXPECT_EQ(b.LastOpenParenColumn(), -1);
    b.Add(QStringLiteral("ab"));
    b.Add(QStringLiteral(" ("));
    // Columns are zero-based: in "ab (" the parenthesis is at 3. The one added after "x" is at 5,
    // and closing it brings back the column of the outer one, so the open ones are kept as a
    // stack.
    EXPECT_EQ(b.LastOpenParenColumn(), 3);
    b.Add(QStringLiteral("x"));
    b.Add(QStringLiteral("("));
    EXPECT_EQ(b.LastOpenParenColumn(), 5);
    b.Add(QStringLiteral(")"));
    EXPECT_EQ(b.LastOpenParenColumn(), 3);
    b.Add(QStringLiteral(")"));
    // One more closing parenthesis than was opened. From here on the builder reports -1 even after
    // a new opening one, so a caller must treat -1 as "no column to align to".
    b.Add(QStringLiteral(")"));
    EXPECT_EQ(b.LastOpenParenColumn(), -1) << "unbalanced";
    b.Add(QStringLiteral("("));
    EXPECT_EQ(b.LastOpenParenColumn(), -1) << "stays unbalanced";
    // A break is only noted here. The line count goes from 1 to 2 when the next piece arrives, so
    // a break at the very end adds no empty line.
    b.BreakLine();
    EXPECT_EQ(b.LineCount(), 1);
    b.Add(QStringLiteral("z"));
    EXPECT_EQ(b.LineCount(), 2);
    b.Clear();
    // An empty string compares equal to QString() whether or not it is null, so this checks only
    // that no text is left.
    EXPECT_EQ(b.GetText(), QString());
    EXPECT_EQ(b.LastOpenParenColumn(), -1);
}

// ---------------------------------------------------------------------------

TEST(SQLFormat, FactoryByServerType)
{
    // Rows with 0x80 added must give the same formatter as the plain type. An empty class name
    // means that the factory returns a null pointer, which callers have to handle.
    const struct {
        int type;
        const char *cls; // empty: no formatter
    } cases[] = {
        {sqlStandard, ""},         {sqlInterbase6, "ib"}, {sqlFirebird21, "ib"}, {sqlMSSQL7, "ms"},
        {sqlMSSQL2K, "ms"},        {sqlMSSQL_CS, "ms"},   {sqlMSSQL_CI, "ms"},   {sqlMSSQL2K | 0x80, "ms"},
        {sqlMySQL, "my"},          {sqlMySQL5, "my"},     {sqlOracle, "ora"},    {sqlPostgreSQL, "pg"},
        {sqlDB2, "db2"},           {sqlSybase, ""},       {sqlIngres, ""},       {sqlDBISAM, ""},
        {sqlOracle | 0x80, "ora"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const std::unique_ptr<TSQLFormat> f = CreateSQLFormatter(c.type);
        const std::string cls = c.cls;
        if (cls.empty()) {
            EXPECT_EQ(f, nullptr);
            continue;
        }
        ASSERT_NE(f, nullptr);
        // ServerType holds the type without the 0x80 bit, so code that compares it with the sql
        // constants need not mask it again.
        EXPECT_EQ(int(f->ServerType), c.type & 0x7F);
        if (cls == "ms") {
            // A cast to the concrete class tells the formatters apart. It would also accept a
            // class derived from the one named.
            EXPECT_NE(dynamic_cast<TMSSQLFormat *>(f.get()), nullptr);
        } else if (cls == "ib") {
            EXPECT_NE(dynamic_cast<TIBSQLFormat *>(f.get()), nullptr);
        } else if (cls == "my") {
            EXPECT_NE(dynamic_cast<TMySQLFormat *>(f.get()), nullptr);
        } else if (cls == "ora") {
            EXPECT_NE(dynamic_cast<TOraSQLFormat *>(f.get()), nullptr);
        } else if (cls == "pg") {
            EXPECT_NE(dynamic_cast<TPgSQLFormat *>(f.get()), nullptr);
        } else if (cls == "db2") {
            EXPECT_NE(dynamic_cast<TDB2SQLFormat *>(f.get()), nullptr);
        }
        // These defaults are what the golden layouts and the sample script tests are formatted
        // with, and LayoutOptions changes single settings starting from them. 8191 has the
        // thirteen lowest bits set. Changing a default here means checking those expectations too.
        EXPECT_EQ(f->LineWidth, 150);
        EXPECT_EQ(f->ClauseBreaks, 8191);
        EXPECT_EQ(f->FormatOptions, 5);
        EXPECT_EQ(f->TabWidth, 0);
    }
}

TEST(SQLFormat, BlankInputStaysAsItIs)
{
    for (const char *text : {"", " ", "  \r\n\t\r\n   "}) {
        SCOPED_TRACE(text);
        TMSSQLFormat f;
        f.SetText(QString::fromUtf8(text));
        // The old value shows that Format writes the result even when it returns false: the caller
        // gets the input back and not what the variable held before.
        QString result = QStringLiteral("stale");
        EXPECT_FALSE(f.Format(result));
        EXPECT_EQ(result, QString::fromUtf8(text));
        result = QStringLiteral("stale");
        // Formatting from a starting column has to treat blank input the same way. It sets a bit
        // in FormatOptions while it works, and the check below makes sure that the early return
        // also restores the value.
        EXPECT_FALSE(f.FormatAt(8, result));
        EXPECT_EQ(result, QString::fromUtf8(text));
        EXPECT_EQ(f.FormatOptions, 5) << "the selection bit is cleared again";
    }
}

TEST(SQLFormat, TabWidthUnsetKeepsWordsApart)
{
    // A width of 0 means the dialect's own: four blanks for SQL Server, one for Oracle. The tab
    // inside the string literal stays. In the last row the tab disappears because the SELECT
    // layout puts a line break there.
    const struct {
        int type;
        int tabWidth;
        const char *text;
        const char *expected;
    } cases[] = {
        {sqlMSSQL2K, 0, "PRINT\t'a\tb'", "PRINT    'a\tb'"},
        {sqlOracle, 0, "GRANT\tx", "GRANT x"},
        {sqlMSSQL2K, 2, "PRINT\t1", "PRINT  1"},
        {sqlMSSQL2K, 0, "SELECT\ta", "SELECT\r\n  a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto f = CreateSQLFormatter(c.type);
        f->TabWidth = c.tabWidth;
        f->SetText(QString::fromUtf8(c.text));
        QString result;
        ASSERT_TRUE(f->Format(result));
        EXPECT_EQ(result, QString::fromUtf8(c.expected));
    }
}

TEST(SQLFormat, StateChangesAreReported)
{
    // The callback writes to a local vector by reference, so the vector must live until Format
    // returns.
    TMSSQLFormat f;
    std::vector<std::pair<int, int>> changes;
    f.OnStateChange = [&](quint8 from, quint8 to) { changes.emplace_back(from, to); };
    f.SetText(QStringLiteral("CREATE TABLE t (a int)\r\nGO\r\n"));
    QString result;
    ASSERT_TRUE(f.Format(result));
    // The pairs form a chain: each change starts in the state where the one before ended, and the
    // last returns to 0, where the first began. Both a missing and a repeated report break the
    // comparison.
    const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 6}, {6, 0}};
    EXPECT_EQ(changes, expected);
}

// ---------------------------------------------------------------------------
// Golden layouts: tests/fixtures/format/NAME.sql and NAME.expected.sql. The
// first line of the input names the dialect and the starting column
// ("-- mssql 0") and is not part of the text. Files hold LF line breaks; the
// test gives the formatter CR LF, as the editor does.

namespace
{
// Translates the dialect name in a golden file's header. Unlike MakeParser it returns -1 for an
// unknown name, so a misspelt header fails the test instead of running as SQL Server.
int ServerTypeByName(const QString &name)
{
    if (name == QLatin1String("mssql"))
        return sqlMSSQL2K;
    if (name == QLatin1String("mysql"))
        return sqlMySQL5;
    if (name == QLatin1String("pg"))
        return sqlPostgreSQL;
    if (name == QLatin1String("ora"))
        return sqlOracle;
    if (name == QLatin1String("ib"))
        return sqlFirebird21;
    if (name == QLatin1String("db2"))
        return sqlDB2;
    return -1;
}

// Gives an empty string for a file that cannot be opened, the same as for an empty file, so
// callers that care have to check for it. The file is opened without text mode and its line breaks
// arrive as stored.
QString ReadText(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

QString ToCrLf(QString text)
{
    // Existing CR LF pairs are reduced first; replacing LF directly would turn "\r\n" into
    // "\r\r\n". The order makes the function harmless on text that already has CR LF.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}
} // namespace

TEST(SQLFormat, GoldenLayouts)
{
    const QDir dir(QStringLiteral(KV_FIXTURES_DIR "/format"));
    // The pattern *.sql also matches NAME.expected.sql, so the filter's negative lookahead drops
    // the expected files. Otherwise they would be taken for inputs and looked up under a doubled
    // suffix.
    const QStringList inputs = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)
                                   .filter(QRegularExpression(QStringLiteral("^(?!.*\\.expected\\.sql$)")));
    // Without this check a wrong fixture path would leave the loop empty and the test would pass
    // without comparing anything.
    ASSERT_FALSE(inputs.isEmpty());
    for (const QString &name : inputs) {
        SCOPED_TRACE(name.toStdString());
        const QString input = ReadText(dir.filePath(name));
        // completeBaseName removes only the last suffix, so an input "a.b.sql" is paired with
        // "a.b.expected.sql".
        const QString expectedPath =
            dir.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".expected.sql"));
        ASSERT_TRUE(QFile::exists(expectedPath));
        const qsizetype eol = input.indexOf(QLatin1Char('\n'));
        // Rejects both a text without a line break, where indexOf gives -1, and an empty first
        // line, where it gives 0. An unreadable input file fails here as well.
        ASSERT_GT(eol, 0);
        const QStringList header = input.left(eol).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The header "-- mssql 0" splits into three parts, the comment dashes being the first, so
        // the dialect is at index 1 and the column at index 2.
        ASSERT_EQ(header.size(), 3);
        const int type = ServerTypeByName(header[1]);
        ASSERT_GE(type, 0);
        // A word that is not a number becomes 0 and selects the plain Format call below.
        const int column = header[2].toInt();

        auto f = CreateSQLFormatter(type);
        ASSERT_NE(f, nullptr);
        // Starts after the header's line break, so the formatter sees neither the header nor a
        // blank line in its place.
        f->SetText(ToCrLf(input.mid(eol + 1)));
        QString result;
        if (column > 0)
            f->FormatAt(column, result);
        else
            f->Format(result);
        const QString expected = ToCrLf(ReadText(expectedPath));
        EXPECT_EQ(result, expected) << "got:\n"
                                    << Visible(result).toStdString() << "<<<\nwanted:\n"
                                    << Visible(expected).toStdString() << "<<<";
    }
}

// ---------------------------------------------------------------------------
// The sample scripts: every batch, formatted with the defaults, keeps its
// tokens, comments byte for byte.

namespace
{
// Lists the token texts of a SQL Server batch. Comments are tokens too, so comparing two lists
// also compares comments. The loop has no bound of its own and relies on the tokenizer delivering
// tknEnd.
QStringList NonBlankTokens(const QString &text)
{
    TMSSQLTokenizer tz;
    tz.SetText(text);
    QStringList tokens;
    for (;;) {
        const TToken &t = tz.NextToken();
        if (t.Has(tknEnd))
            break;
        tokens.append(t.Text);
    }
    return tokens;
}
} // namespace

TEST(SQLFormat, SampleScriptsKeepTheirTokens)
{
    int batches = 0;
    for (const char *name : {"instnwnd.sql", "instpubs.sql"}) {
        const QString script = ToCrLf(ReadSampleScript(name));
        // A missing script reads as empty and is passed over, so the test works with whichever of
        // the two is present.
        if (script.isEmpty())
            continue;
        for (const QString &batch : TGoSplitter::SplitTexts(script)) {
            TMSSQLFormat f;
            f.SetText(batch);
            QString result;
            f.Format(result);
            const QStringList before = NonBlankTokens(batch);
            const QStringList after = NonBlankTokens(result);
            ++batches;
            if (before != after) {
                qsizetype i = 0;
                // Stops at the first difference or at the end of the shorter list. value(i) in the
                // message gives an empty string past the end, where operator[] would be out of
                // range.
                while (i < before.size() && i < after.size() && before[i] == after[i])
                    ++i;
                ADD_FAILURE() << name << ": batch changed at token " << i << ": '"
                              << before.value(i).toStdString() << "' became '" << after.value(i).toStdString()
                              << "'\n"
                              << Visible(batch).left(400).toStdString();
            }
        }
    }
    // Reports a skipped test when neither script was found, as passing would suggest that batches
    // had been compared.
    if (batches == 0)
        GTEST_SKIP() << "the sample scripts are not there";
}

// ---------------------------------------------------------------------------
// Whatever the input, the formatter changes blanks and line breaks only:
// the dialect's tokens stay the same, and so does the text without its
// whitespace.

namespace
{
// Picks the tokenizer that judges a formatter's output. Types without a case are read as SQL
// Server, so a new dialect in the tables below needs a case here to be compared by its own rules.
std::unique_ptr<TTokenizer> MakeTokenizer(int type)
{
    switch (type) {
    case sqlMySQL5:
        return std::make_unique<TMySQLTokenizer>();
    case sqlPostgreSQL:
        return std::make_unique<TPgSQLTokenizer>();
    case sqlOracle:
        return std::make_unique<TOraTokenizer>();
    case sqlFirebird21:
        return std::make_unique<TIBTokenizer>();
    case sqlDB2:
        return std::make_unique<TDB2Tokenizer>();
    default:
        return std::make_unique<TMSSQLTokenizerEx>();
    }
}

QStringList DialectTokens(int type, const QString &text)
{
    auto tz = MakeTokenizer(type);
    tz->SetText(text);
    QStringList tokens;
    // Bounds the loop in case the end token never comes. At the limit the list is simply cut off.
    for (int guard = 0; guard < 100000; ++guard) {
        const TToken &t = tz->NextToken();
        if (t.Has(tknEnd))
            break;
        // A copy, because the text may be changed below. A dollar-quoted body is one token to the
        // tokenizer, but the formatter changes the whitespace inside it, so an unmodified
        // comparison would fail on every body that it lays out.
        QString s = t.Text;
        // the function bodies that the PostgreSQL formatter lays out
        if (type == sqlPostgreSQL && s.startsWith(u'$'))
            s.remove(QRegularExpression(QStringLiteral("\\s")));
        tokens.append(s);
    }
    return tokens;
}

QString WithoutWhitespace(QString text)
{
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}
} // namespace

TEST(SQLFormat, ChangesOnlyBlanksAndLineBreaks)
{
    // Many rows are deliberately not valid SQL: surplus parentheses, END without BEGIN, clause
    // words in a row. The formatter has to pass such text through without losing or adding
    // anything. Rows with line comments check that the code after a comment does not slide into
    // it.
    const struct {
        int type;
        const char *text;
    } cases[] = {
        {sqlMSSQL2K, "UPDATE t SET a += 1, b -= 2, c *= 3 WHERE d = 1"},
        {sqlMSSQL2K, "SELECT .5, 1.e3, a..b, x.*, #t.c, ##g, $1, N'it''s', [a]]b] FROM #tmp"},
        {sqlMSSQL2K, "SELECT a -- c\r\nFROM t WHERE (b = 1 -- d\r\n) AND e IN (SELECT f FROM g -- h\r\n)"},
        {sqlMSSQL2K, "SELECT ((a)) FROM t WHERE x = (SELECT 1) ) ) ("},
        {sqlMSSQL2K, "SELECT CASE END END ELSE WHEN FROM ) , ; WHERE AND OR"},
        {sqlMSSQL2K, "INSERT INTO t VALUES (1); DELETE FROM t; EXECUTE p 1, 2; EXEC q"},
        {sqlMSSQL2K,
         "SELECT @@ROWCOUNT, @x=-1, a<>b, a!=b, a>=b, a&b, a|b, ~a, a%b, a^b, geography::Point(1, 2, 3)"},
        {sqlMSSQL2K,
         "CREATE TABLE #t (a int /* x */, b AS a + 1) ON [PRIMARY]\r\nDECLARE @x int = (SELECT 1)\r\n"
         "SET @x = CASE WHEN @x > 0 THEN 1 ELSE 0 END"},
        {sqlMSSQL2K, "BEGIN SELECT 1 END END END GO GO BEGIN BEGIN"},
        {sqlPostgreSQL, "SELECT a::int, b ->> 'k', $1, x FROM t WHERE c ~* 'x' AND d <@ e"},
        {sqlPostgreSQL,
         "CREATE FUNCTION f() RETURNS int AS $body$ BEGIN RETURN 1; END; $body$ LANGUAGE plpgsql"},
        {sqlPostgreSQL, "CREATE FUNCTION f() RETURNS int AS $$ $$ LANGUAGE plpgsql; SELECT $$x$$"},
        {sqlMySQL5, "SELECT @a := 1, COUNT(*), `a b`, 'x\\'y' FROM t # c\r\nWHERE a <=> b"},
        {sqlMySQL5,
         "CREATE PROCEDURE p() BEGIN WHILE x DO REPEAT SET x = x - 1; UNTIL x END REPEAT; END WHILE; "
         "CASE x WHEN 1 THEN SET y = 1; END CASE; l: LOOP LEAVE l; END LOOP l; END"},
        {sqlFirebird21, "SELECT :a, b || c FROM rdb$database WHERE d = ?"},
        {sqlOracle, "SELECT a FROM t WHERE b = :new.c AND d(+) = e CONNECT BY PRIOR a = b START WITH c = 1"},
        {sqlOracle, "DECLARE x NUMBER := 1; BEGIN x := x + 1; END; /"},
        {sqlDB2, "SELECT a FROM t FETCH FIRST 1 ROWS ONLY"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto f = CreateSQLFormatter(c.type);
        const QString text = QString::fromUtf8(c.text);
        f->SetText(text);
        QString result;
        f->Format(result);
        // The two comparisons cover different errors. Splitting "+=" into "+ =" leaves the text
        // without whitespace unchanged but alters the tokens; the second comparison needs no
        // tokenizer and so does not depend on how one reads the input.
        EXPECT_EQ(DialectTokens(c.type, result), DialectTokens(c.type, text))
            << Visible(result).toStdString();
        EXPECT_EQ(WithoutWhitespace(result), WithoutWhitespace(text));
    }
}

TEST(SQLFormat, TouchingTokensKeepTouching)
{
    // A blank in these places can change the meaning or break the statement, as in "+ =", ": a" or
    // "# tmp"; MySQL by default takes SUM for the built-in function only if the parenthesis
    // follows directly. The PostgreSQL row goes further: the blanks around "::" in the input are
    // removed.
    const struct {
        int type;
        const char *text;
        const char *kept; // must stand in the result as it is
    } cases[] = {
        {sqlMSSQL2K, "UPDATE t SET a += 1", "a += 1"},
        {sqlMSSQL2K, "SELECT c FROM #tmp", "#tmp"},
        {sqlMSSQL2K, "SELECT x = .5", "x = .5"},
        {sqlMSSQL2K, "SELECT a FROM srv.db.dbo.t", "srv.db.dbo.t"},
        {sqlFirebird21, "SELECT a FROM t INTO :a", ":a"},
        {sqlMySQL5, "SELECT COUNT (*), SUM(b) FROM t", "SUM(b)"},
        {sqlMySQL5, "SELECT @a := 1", "@a := 1"},
        {sqlPostgreSQL, "SELECT a :: int", "a::int"},
        {sqlOracle, "SELECT a FROM t WHERE d(+) = e", "d(+) = e"},
        {sqlOracle, "DECLARE x NUMBER := 1; BEGIN NULL; END;", "x NUMBER := 1;"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto f = CreateSQLFormatter(c.type);
        f->SetText(QString::fromUtf8(c.text));
        QString result;
        f->Format(result);
        EXPECT_TRUE(result.contains(QString::fromUtf8(c.kept))) << Visible(result).toStdString();
    }
}

TEST(SQLFormat, MySQLBlockStackHasALimit)
{
    // more nested blocks than the stack holds: the layout stays whole
    QString text = QStringLiteral("CREATE PROCEDURE p() BEGIN ");
    // Together with the outer BEGIN this opens 251 blocks, and the second loop closes the 250 IF
    // blocks again. Blocks beyond the limit must still be matched with their END IF, or the final
    // END would be taken for the end of an inner block.
    for (int i = 0; i < 250; ++i)
        text += QStringLiteral("IF a THEN ");
    text += QStringLiteral("SET a = 1; ");
    for (int i = 0; i < 250; ++i)
        text += QStringLiteral("END IF; ");
    text += QStringLiteral("END; SELECT 1;");
    TMySQLFormat f;
    f.SetText(text);
    QString result;
    ASSERT_TRUE(f.Format(result));
    EXPECT_EQ(DialectTokens(sqlMySQL5, result), DialectTokens(sqlMySQL5, text));
    // Looks for END directly after a line break, that is at column 0, and for the next SELECT laid
    // out as a statement of its own. Both fail if the nesting count is off after the overflow.
    EXPECT_TRUE(result.contains(QStringLiteral("\r\nEND;\r\nSELECT\r\n  1;"))) << "the definition ends";
}

TEST(SQLFormat, LayoutOptions)
{
    const QString query = QStringLiteral("select a, b from t where x = 1 and y = 2");
    // Each row starts from a new formatter with the defaults, and its function changes only the
    // settings under test. The row for capitalized keywords brings its own upper-case query, so
    // that it shows letters being lowered: GROUP BY becomes "Group by", with one capital for the
    // joined keyword.
    const struct {
        const char *name;
        std::function<void(TSQLFormat &)> set;
        const char *query; // empty: the common one
        const char *expected;
    } cases[] = {
        {"keywords upper", [](TSQLFormat &f) { f.KeywordCase = 1; }, "",
         "SELECT\n  a,\n  b\nFROM\n  t\nWHERE\n  x = 1 AND\n  y = 2"},
        {"keywords capitalized", [](TSQLFormat &f) { f.KeywordCase = 3; }, "SELECT A FROM T GROUP BY A",
         "Select\n  A\nFrom\n  T\nGroup by\n  A"},
        {"names upper", [](TSQLFormat &f) { f.IdentifierCase = 1; }, "",
         "select\n  A,\n  B\nfrom\n  T\nwhere\n  X = 1 and\n  Y = 2"},
        {"logical operator on its own line", [](TSQLFormat &f) { f.LogicalOperatorStyle = 0; }, "",
         "select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1\n  and\n  y = 2"},
        {"logical operator starts the line", [](TSQLFormat &f) { f.LogicalOperatorStyle = 1; }, "",
         "select\n  a,\n  b\nfrom\n  t\nwhere\n  x = 1\n  and y = 2"},
        {"select aligned after its word", [](TSQLFormat &f) { f.ClauseBreaks &= ~1u; }, "",
         "select a,\n       b\nfrom\n  t\nwhere\n  x = 1 and\n  y = 2"},
        {"select on one line",
         [](TSQLFormat &f) {
             // Bit 0 stands for the SELECT clause in both masks. Clearing it in ClauseBreaks alone
             // aligns the second column under the first, seven columns in, after "select ";
             // setting it in ClauseInline as well keeps the list on one line.
             f.ClauseBreaks &= ~1u;
             f.ClauseInline = 1;
         },
         "", "select a, b\nfrom\n  t\nwhere\n  x = 1 and\n  y = 2"},
        {"blank before a parenthesis", [](TSQLFormat &f) { f.FormatOptions |= foBlankBeforeParen; },
         "select count(*) from t", "select\n  count (*)\nfrom\n  t"},
        {"subquery without lines of its own", [](TSQLFormat &f) { f.FormatOptions &= ~foSubqueryLines; },
         "select a from (select a from t) x", "select\n  a\nfrom\n  (select\n      a\n    from\n      t) x"},
        {"no DML layout", [](TSQLFormat &f) { f.FormatOptions &= ~foFormatDML; }, "",
         "select a, b from t where x = 1 and y = 2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TMSSQLFormat f;
        c.set(f);
        // Tests the first character: a row with an empty query uses the common one.
        f.SetText(*c.query ? QString::fromUtf8(c.query) : query);
        QString result;
        // Format returns true even for the row without DML layout, whose text comes back
        // unchanged. The result says that there was something to format, not that the text
        // differs.
        ASSERT_TRUE(f.Format(result));
        EXPECT_EQ(Visible(result), QString::fromUtf8(c.expected));
    }
}

// ---------------------------------------------------------------------------
// Properties of the SQL Server formatter over real scripts, the golden
// scripts and small scripts that once went wrong: a second pass gives the
// text of the first, every comment and string literal stays byte for byte,
// and the tokens other than whitespace stay the same.

namespace
{
// Comments and string literals appear in both lists, so Verbatim is a subset of Tokens in the same
// order.
struct TFormatPieces {
    QStringList Tokens;   // all but whitespace
    QStringList Verbatim; // comments and string literals
};

TFormatPieces PiecesOf(const QString &text)
{
    TMSSQLTokenizer tz;
    tz.SetText(text);
    TFormatPieces pieces;
    for (;;) {
        const TToken &t = tz.NextToken();
        if (t.Has(tknEnd))
            break;
        pieces.Tokens.append(t.Text);
        if (t.Has(tknComment) || t.Has(tknString))
            pieces.Verbatim.append(t.Text);
    }
    return pieces;
}

QString FormatWithDefaults(const QString &text)
{
    TMSSQLFormat f;
    f.SetText(text);
    QString result;
    // Format returns false for blank input; the text itself then stands as the result, so a second
    // pass can be compared in the same way.
    if (!f.Format(result))
        result = text;
    return result;
}

// Empty when the batch keeps the properties, else what went wrong.
std::string FormatPropertyFault(const QString &batch)
{
    // The second pass runs on the output of the first and not on the batch, since a layout that is
    // stable must be its own result when formatted again.
    const QString once = FormatWithDefaults(batch);
    const QString twice = FormatWithDefaults(once);
    const TFormatPieces in = PiecesOf(batch);
    const TFormatPieces out = PiecesOf(once);
    // Describes the first position where the lists part. If one list is shorter, value(i) gives an
    // empty string, and the message reads "'x' became ''".
    auto firstDifference = [](const QStringList &a, const QStringList &b) {
        qsizetype i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i])
            ++i;
        return "'" + Visible(a.value(i)).toStdString() + "' became '" + Visible(b.value(i)).toStdString() +
               "'";
    };
    // Changed tokens are reported first, as they mean altered SQL; a text that merely moves on the
    // second pass comes last. Only the first fault found is returned.
    if (out.Tokens != in.Tokens)
        return "tokens changed: " + firstDifference(in.Tokens, out.Tokens);
    // Reached only when the token texts agree, so a difference here means that a token changed its
    // class, such as text that is now read as part of a comment or string.
    if (out.Verbatim != in.Verbatim)
        return "a comment or string changed: " + firstDifference(in.Verbatim, out.Verbatim);
    if (twice != once)
        return "a second pass moved the text:\n" + Visible(once).toStdString() + "<<<\nbecame\n" +
               Visible(twice).toStdString() + "<<<";
    return std::string();
}
} // namespace

TEST(SQLFormat, FormattingIsStableAndKeepsCommentsStringsAndTokens)
{
    // On one line this statement has 154 characters, more than the default LineWidth of 150. It is
    // tried alone and inside a procedure, where indentation makes it longer still.
    const QString exec = QStringLiteral(
        "EXEC dbo.RebuildCounterBeyondTableValues @CounterName = 'ShipmentNumber', @SchemaName = 'Sales', "
        "@TableName = 'Shipments', @ColumnName = 'ShipmentNumber';");
    // The checks after the loop refer to entries 4 and 5 by index, the two made up of :r lines.
    // Add new scripts at the end, or those checks will look at the wrong text.
    const QString small[] = {
        QStringLiteral("CREATE PROCEDURE dbo.RebuildAllCounters\r\nAS BEGIN\r\n") + exec +
            QStringLiteral("\r\nEND"),
        exec,
        QStringLiteral("/*\r\n\tDELETE FROM dbo.Archive\r\n\tWHERE Stamp < '20000101'\r\n*/\r\nSELECT 1"),
        QStringLiteral("SELECT [Order\tNote] FROM dbo.[Ship\tments] -- keep\ttab"),
        QStringLiteral(
            ":r .\\step410-update-archive-tables.sql\r\n:r .\\step400-insert-unknown-lines.sql\r\nSELECT 1"),
        QStringLiteral(":r .\\load-base-data.sql"),
        QStringLiteral("  :setvar Target \"Sales-DB\"\r\n:on error exit\r\nSELECT * FROM [$(Target)].dbo.t"),
        QStringLiteral(
            "CREATE PROCEDURE dbo.Log AS\r\nBEGIN\r\n  SET @s = 'The first part of a long message ' + "
            "@Name + ' and its second part, ' + CONVERT(varchar(20), @Count) + ' rows, ' + "
            "@Rest + ' and the end';\r\n  IF @x = 1 BEGIN EXEC dbo.Other @A = 1, @B = 'a long "
            "value here', @C = 'another long value', @D = 'and one more value'; END\r\nEND"),
        QStringLiteral("CREATE TABLE dbo.Shipments (ShipmentNumber nvarchar(40) COLLATE Latin1_General_CI_AS "
                       "NOT NULL CONSTRAINT DF_Shipments_Number DEFAULT (N'unknown shipment number') CHECK "
                       "(ShipmentNumber <> N''), Stamp datetime NOT NULL)"),
    };
    // The sample scripts are not split out for their faults: they name the
    // batch.
    int batches = 0;
    for (const QString &text : small) {
        SCOPED_TRACE(Visible(text).toStdString());
        // Comparing with an empty string makes the failure print the description of the fault,
        // which a plain true or false would not.
        EXPECT_EQ(FormatPropertyFault(text), std::string());
        ++batches;
    }
    // SQLCMD lines stay whole, each on its line.
    EXPECT_TRUE(FormatWithDefaults(small[4]).startsWith(QStringLiteral(
        ":r .\\step410-update-archive-tables.sql\r\n:r .\\step400-insert-unknown-lines.sql\r\n")))
        << Visible(FormatWithDefaults(small[4])).toStdString();
    // A script that is only a :r line must come back exactly as it was, with no break inside the
    // path and no line break added at the end.
    EXPECT_EQ(FormatWithDefaults(small[5]), small[5]);

    QStringList files;
    const QDir fixtures(QStringLiteral(KV_FIXTURES_DIR));
    for (const QString &name : fixtures.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        files.append(fixtures.filePath(name));
    const QDir format(QStringLiteral(KV_FIXTURES_DIR "/format"));
    // Takes the expected layouts of every dialect, not only SQL Server's, and runs them all
    // through the SQL Server formatter. They need not come back unchanged on the first pass; only
    // the properties have to hold.
    for (const QString &name : format.entryList({QStringLiteral("*.expected.sql")}, QDir::Files, QDir::Name))
        files.append(format.filePath(name));
    ASSERT_FALSE(files.isEmpty());
    QList<QPair<QString, QString>> scripts;
    for (const QString &path : files)
        scripts.append({QFileInfo(path).fileName(), ToCrLf(ReadText(path))});
    for (const char *name : {"instnwnd.sql", "instpubs.sql"}) {
        const QString text = ToCrLf(ReadSampleScript(name));
        // A sample script that is not there is left out without a failure; the fixtures and the
        // small scripts are still checked.
        if (!text.isEmpty())
            scripts.append({QString::fromLatin1(name), text});
    }
    for (const auto &[name, script] : scripts) {
        int index = 0;
        for (const QString &batch : TGoSplitter::SplitTexts(script)) {
            // Counts before use, so the batch numbers in a failure start at 1 and begin again for
            // each script, while "batches" runs on over all of them.
            ++index;
            ++batches;
            const std::string fault = FormatPropertyFault(batch);
            // ADD_FAILURE lets the loop go on, so one run lists every faulty batch, each with the
            // first 600 characters of its text.
            if (!fault.empty())
                ADD_FAILURE() << name.toStdString() << ", batch " << index << ": " << fault << "\n"
                              << Visible(batch).left(600).toStdString();
        }
    }
    EXPECT_GT(batches, 0);
}
