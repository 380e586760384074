/*
 * Tests how a script is cut into batches at lines that hold nothing but GO. The tables of cases
 * compare the batches of TGoSplitter::Split with expected texts, offsets and line numbers.
 * SplitInWindows drives TGoSplitter::ScanBatch over growing pieces of the same text, starting each
 * batch where the one before ended, and must arrive at the batches of Split. The sample scripts
 * are counted a second way, line by line, so that the splitter is not checked against itself.
 * Offsets count UTF-16 units from 0, lines count from 1.
 */
#include "metadata/GoSplitter.h"
#include "SampleScripts.h"
#include "metadata/uTokenizer.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

// TokenText starts at the first token, so leading comments and blanks are gone already. Trailing
// units up to 32 are cut here, line ends among them, which is why a batch ending in a line comment
// and a blank is expected without that blank.
QStringList BatchTokenTexts(const QString &script)
{
    QStringList out;
    for (const TGoBatch &b : TGoSplitter::Split(script)) {
        QString text = b.TokenText(script).toString();
        while (!text.isEmpty() && text.back().unicode() <= 32)
            text.chop(1);
        out.append(text);
    }
    return out;
}

TEST(GoSplitter, SeparatorLines)
{
    struct Case {
        const char *name;
        QString script;
        QStringList batches;
    };
    // GO separates only when it is alone on its line apart from blanks and comments: GO 2, GO; and
    // GO after code stay in the batch. Inside a string, quoted name, brackets or block comment a
    // GO line is plain text, and block comments nest, so the first closing mark of two opened ones
    // does not end the comment. Batches without code are dropped, so two GO lines in a row add no
    // batch between them. A byte-order mark is skipped only at the start of the text; further on
    // it is code, and the GO behind it separates nothing.
    const std::vector<Case> cases = {
        {"no separator", "SELECT 1\nSELECT 2", {"SELECT 1\nSELECT 2"}},
        {"final GO adds no batch", "SELECT 1\nGO\n", {"SELECT 1"}},
        {"final GO without line end", "SELECT 1\nGO", {"SELECT 1"}},
        {"lower case", "SELECT 1\ngo\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"blanks and trailing comments",
         "SELECT 1\n \tGo  -- done\nSELECT 2\nGO /* a */ /* b */\nSELECT 3",
         {"SELECT 1", "SELECT 2", "SELECT 3"}},
        {"CR LF line ends", "SELECT 1\r\nGO\r\nSELECT 2\r\n", {"SELECT 1", "SELECT 2"}},
        {"two GO lines in a row", "SELECT 1\nGO\nGO\n\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"leading GO", "GO\nSELECT 1", {"SELECT 1"}},
        {"GOTO label", "GOTO done\ndone:\nSELECT 1", {"GOTO done\ndone:\nSELECT 1"}},
        {"GO inside a line", "CREATE TABLE t (go int)", {"CREATE TABLE t (go int)"}},
        {"go as a column on its own line", "CREATE TABLE t (\ngo int)", {"CREATE TABLE t (\ngo int)"}},
        {"GO after code", "SELECT 1 GO\nSELECT 2", {"SELECT 1 GO\nSELECT 2"}},
        {"GO with a count or a semicolon", "SELECT 1\nGO 2\nGO;\n", {"SELECT 1\nGO 2\nGO;"}},
        {"string literal GO", "SELECT 'GO'", {"SELECT 'GO'"}},
        {"GO line inside a string", "SELECT '\nGO\n'", {"SELECT '\nGO\n'"}},
        {"doubled quotes", "SELECT 'it''s\nGO\n'", {"SELECT 'it''s\nGO\n'"}},
        {"GO line inside a quoted name", "SELECT \"a\nGO\n\"", {"SELECT \"a\nGO\n\""}},
        {"GO line inside brackets", "SELECT [a]]\nGO\n]", {"SELECT [a]]\nGO\n]"}},
        {"GO line inside a comment", "/*\nGO\n*/ SELECT 1", {"SELECT 1"}},
        {"nested comments", "/* /* */\nGO\n*/ SELECT 1\nGO\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"GO in a line comment",
         "SELECT 1 -- \nGO\nSELECT 2 --GO\nSELECT 3",
         {"SELECT 1 --", "SELECT 2 --GO\nSELECT 3"}},
        {"comment-only batch", "SELECT 1\nGO\n-- trailing note\n", {"SELECT 1"}},
        {"unterminated string runs to the end", "SELECT 'x\nGO\nSELECT 2", {"SELECT 'x\nGO\nSELECT 2"}},
        // A CR alone ends a line too.
        {"CR line ends", "SELECT 1\rGO\rSELECT 2\r", {"SELECT 1", "SELECT 2"}},
        {"mixed line ends", "A\r\nGO\rB\nGO\n\rC\rgo -- x\rD", {"A", "B", "C", "D"}},
        {"CR after a GO comment", "SELECT 1\rGO /* a */\rSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"CR ends a line comment", "SELECT 1 -- note\rGO\rSELECT 2", {"SELECT 1 -- note", "SELECT 2"}},
        {"CR GO line inside a string", "SELECT '\rGO\r'", {"SELECT '\rGO\r'"}},
        // A byte-order mark at the start of the text is no part of the script.
        {"mark before a GO line", QString(QChar(0xFEFF)) + "GO\nSELECT 1", {"SELECT 1"}},
        {"mark before code", QString(QChar(0xFEFF)) + "SELECT 1\nGO\nSELECT 2", {"SELECT 1", "SELECT 2"}},
        {"mark inside the text stays",
         "SELECT 1\nGO\n" + QString(QChar(0xFEFF)) + "GO\n",
         {"SELECT 1", QString(QChar(0xFEFF)) + "GO"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BatchTokenTexts(c.script), c.batches);
    }
}

TEST(GoSplitter, BatchBoundsAndLines)
{
    const QString script = QStringLiteral("-- header\n\nCREATE TABLE t (a int)\nGO\n  SELECT 1\n go -- x\n");
    const std::vector<TGoBatch> all = TGoSplitter::Split(script, true);
    ASSERT_EQ(all.size(), 2u);
    const TGoBatch &a = all[0];
    EXPECT_EQ(a.Start, 0);
    EXPECT_EQ(a.TokenStart, script.indexOf("CREATE"));
    EXPECT_EQ(a.TokenLine, 3);
    EXPECT_EQ(a.End, script.indexOf("GO\n"));
    EXPECT_EQ(a.SeparatorEnd, script.indexOf("GO\n") + 3);
    EXPECT_TRUE(a.HasSeparator());
    EXPECT_EQ(a.Text(script), QStringLiteral("-- header\n\nCREATE TABLE t (a int)\n"));
    const TGoBatch &b = all[1];
    EXPECT_EQ(b.Start, a.SeparatorEnd);
    EXPECT_EQ(b.StartLine, 5);
    EXPECT_EQ(b.TokenStart, script.indexOf("SELECT"));
    EXPECT_EQ(b.SeparatorEnd, script.size());
    EXPECT_EQ(b.NextLine, 7);
    EXPECT_TRUE(b.Complete);

    EXPECT_TRUE(TGoSplitter::Split(QString()).empty());
    // With true a batch without code is kept; the same text split without it gives nothing.
    const std::vector<TGoBatch> blank = TGoSplitter::Split(QStringLiteral("\n/* x */\nGO\n"), true);
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_TRUE(blank[0].IsBlank());
    EXPECT_TRUE(TGoSplitter::Split(QStringLiteral("\n/* x */\nGO\n")).empty());

    // The string never closes, so the batch runs to the end of the text and is marked as not
    // complete.
    EXPECT_FALSE(TGoSplitter::Split(QStringLiteral("SELECT '")).front().Complete);
}

// A GO line inside a quote or a comment is no separator, and the stop that
// ends a long plain stretch is seen wherever it falls in the text.
TEST(GoSplitter, SeparatorsAfterLongRunsAtEveryOffset)
{
    struct Case {
        const char *name;
        QString middle; // follows the plain run; holds no separator of its own
        int lines;      // line ends in it
    };
    const std::vector<Case> cases = {
        {"string", QStringLiteral("'x\nGO\n''y'"), 2},
        {"quoted name", QStringLiteral("\"x\nGO\n\"\"\""), 2},
        {"bracketed name", QStringLiteral("[x\nGO\n]]]"), 2},
        {"block comment", QStringLiteral("/* /*\nGO\n*/ */"), 2},
        {"line comment", QStringLiteral("-- GO"), 0},
        {"minus and slash", QStringLiteral("1-2/3"), 0},
        {"CR alone", QStringLiteral("a\rb"), 1},
    };
    for (const Case &c : cases) {
        for (int run = 0; run < 40; ++run) {
            // At least one a, so the first token is at 0 even when a comment follows, and the
            // first stop character moves through offsets 1 to 40.
            const QString head = QString(run + 1, u'a') + c.middle;
            const QString script = head + QStringLiteral("\r\nGO\r\nSELECT 2");
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(run));
            const std::vector<TGoBatch> all = TGoSplitter::Split(script);
            ASSERT_EQ(all.size(), 2u);
            EXPECT_EQ(all[0].Text(script), head + QStringLiteral("\r\n"));
            EXPECT_EQ(all[0].TokenStart, 0);
            EXPECT_EQ(all[0].NextLine, c.lines + 3);
            EXPECT_EQ(all[1].TokenText(script), QStringLiteral("SELECT 2"));
            EXPECT_TRUE(all[1].Complete);
        }
    }
}

TEST(GoSplitter, CrLineEndsAndByteOrderMarkInBoundsAndLines)
{
    const QString script =
        QString(QChar(0xFEFF)) + "SELECT 1\rGO\r\r/* a\rb */ SELECT 2\r\ngo\rSELECT '\r\r'\rX";
    const std::vector<TGoBatch> all = TGoSplitter::Split(script, true);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].Start, 1);
    EXPECT_EQ(all[0].TokenStart, 1);
    EXPECT_EQ(all[0].Text(script), QStringLiteral("SELECT 1\r"));
    EXPECT_EQ(all[0].SeparatorEnd, script.indexOf("GO") + 3);
    EXPECT_EQ(all[0].NextLine, 3);
    EXPECT_EQ(all[1].StartLine, 3);
    EXPECT_EQ(all[1].TokenLine, 5);
    EXPECT_EQ(all[1].SeparatorEnd, script.indexOf("go") + 3);
    EXPECT_EQ(all[1].NextLine, 7);
    EXPECT_EQ(all[2].TokenLine, 7);
    EXPECT_EQ(all[2].TokenText(script), QStringLiteral("SELECT '\r\r'\rX"));
}

// Feeds the scanner growing prefixes of the script, as a windowed reader does,
// and checks that it finds exactly the batches of a whole-text split.
std::vector<TGoBatch> SplitInWindows(const QString &script, qsizetype window)
{
    std::vector<TGoBatch> out;
    qsizetype from = 0, line = 1;
    while (from < script.size()) {
        qsizetype size = window;
        TGoBatch b;
        for (;;) {
            const qsizetype available = std::min(script.size() - from, size);
            // Tells the scanner that no more text will come. It must then return a batch, since a
            // larger window would bring nothing new and the inner loop would go on.
            const bool atEnd = from + available >= script.size();
            // the window holds only the text from the batch start on
            const QStringView view = QStringView(script).mid(from, available);
            // False means that the view ended before the batch was decided; the scan is then
            // repeated from the batch start with twice the window.
            if (TGoSplitter::ScanBatch(view, 0, line, atEnd, b))
                break;
            size *= 2;
        }
        // Offsets come back relative to the view and are moved to the whole script. Lines need no
        // shift, as the scan was told the line it starts on. A negative TokenStart means no token
        // was found and must stay as it is.
        b.Start += from;
        b.End += from;
        b.SeparatorEnd += from;
        if (b.TokenStart >= 0)
            b.TokenStart += from;
        if (!b.IsBlank())
            out.push_back(b);
        // Each batch must end past from, or the outer loop would not finish.
        from = b.SeparatorEnd;
        line = b.NextLine;
    }
    return out;
}

TEST(GoSplitter, WindowedScanMatchesWholeText)
{
    const QStringList pieces = {"SELECT 1",    "GO",          "go -- c",
                                "'a''\nGO\n'", "[x]]\nGO\n]", "/* /*\nGO\n*/ */",
                                "-- GO",       "GOTO x",      QString::fromUcs4(U"N'\U0001F600'"),
                                "\"q\"",       "  ",          "-",
                                "/",           "*",           "G",
                                "O",           "\r",          "GO\r",
                                "'\r'",        "-- c\r",      QString(QChar(0xFEFF))};
    QRandomGenerator rng(42);
    for (int round = 0; round < 200; ++round) {
        QString script;
        const int parts = int(rng.bounded(40));
        for (int i = 0; i < parts; ++i) {
            script += pieces[rng.bounded(pieces.size())];
            // Four times in six a piece is followed by LF, so many pieces stand on their own line
            // and GO often does separate. A CR piece followed by LF makes a CR LF pair.
            const quint32 end = rng.bounded(6);
            script += end == 0 ? QStringLiteral(" ") : end == 1 ? QStringLiteral("\r") : QStringLiteral("\n");
        }
        const std::vector<TGoBatch> whole = TGoSplitter::Split(script);
        // Small windows cut the text at awkward places, for instance between GO with its CR and an
        // LF that still belongs to the line end, inside a comment opener or between the two units
        // of the emoji. The scanner must not decide early there.
        for (qsizetype window : {1, 2, 3, 7, 64}) {
            const std::vector<TGoBatch> windowed = SplitInWindows(script, window);
            ASSERT_EQ(windowed.size(), whole.size()) << script.toStdString() << " window " << window;
            for (size_t i = 0; i < whole.size(); ++i) {
                EXPECT_EQ(windowed[i].TokenStart, whole[i].TokenStart);
                EXPECT_EQ(windowed[i].End, whole[i].End);
                EXPECT_EQ(windowed[i].SeparatorEnd, whole[i].SeparatorEnd);
                EXPECT_EQ(windowed[i].TokenLine, whole[i].TokenLine);
            }
        }
    }
}

// Counted line by line, every line that is GO alone and closes some code
// (two GO lines in a row close nothing the second time) is a cut, and text
// after the last GO line makes one more batch. Each cut is a GO token alone on
// its line for the tokenizer.
TEST(GoSplitter, SampleScripts)
{
    for (const char *name : {"instnwnd.sql", "instpubs.sql"}) {
        SCOPED_TRACE(name);
        const QString script = ReadSampleScript(name);
        if (script.isEmpty())
            GTEST_SKIP() << "sample scripts not present";
        QString code = script;
        code.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                       QRegularExpression::DotMatchesEverythingOption));
        qsizetype expected = 0, goLines = 0;
        // True while code has been seen since the last GO line. A GO line counts only then, which
        // mirrors how Split drops blank batches.
        bool pending = false;
        for (const QString &line : code.split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (trimmed.compare(u"GO", Qt::CaseInsensitive) == 0) {
                ++goLines;
                expected += pending ? 1 : 0;
                pending = false;
            } else if (!trimmed.isEmpty() && !trimmed.startsWith(u"--")) {
                pending = true;
            }
        }
        expected += pending ? 1 : 0;
        // Guards against a script with hardly any GO lines, for which the comparison would prove
        // little.
        ASSERT_GT(goLines, 50);

        const std::vector<TGoBatch> batches = TGoSplitter::Split(script);
        EXPECT_EQ(qsizetype(batches.size()), expected);

        TMSSQLTokenizer t;
        for (const TGoBatch &b : batches) {
            if (!b.HasSeparator())
                continue;
            // Just the separator, from End to SeparatorEnd. A comment behind GO is skipped, so the
            // token after it must be the end.
            t.SetText(script.mid(b.End, b.SeparatorEnd - b.End));
            t.SkipComments = true;
            EXPECT_EQ(t.NextToken().Text.compare(u"GO", Qt::CaseInsensitive), 0);
            EXPECT_TRUE(t.NextToken().Has(tknEnd));
        }
    }
}

} // namespace
