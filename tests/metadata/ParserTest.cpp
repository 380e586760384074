#include "SampleScripts.h"
#include "metadata/GoSplitter.h"
#include "metadata/MSSQLParser.h"
#include "metadata/MSStatementKinds.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace
{

struct Parsed {
    qint64 start, end, line;
    int kind;
    QString text;
    bool operator==(const Parsed &o) const
    {
        return start == o.start && end == o.end && line == o.line && kind == o.kind && text == o.text;
    }
};

std::vector<Parsed> Collect(TMSParser &parser)
{
    std::vector<Parsed> out;
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        const TMSStatement *s = parser.GetStatement(i);
        out.push_back({s->StartOffset, s->EndOffset, s->StartLine, s->Kind, s->GetText()});
    }
    return out;
}

std::vector<Parsed> ParseText(const QString &script, qint32 chunk = 102400)
{
    TMSParser parser;
    parser.ChunkSize = chunk;
    parser.ParseText(script);
    EXPECT_TRUE(parser.Completed());
    return Collect(parser);
}

TEST(Parser, StatementsAndTheirTexts)
{
    struct Case {
        const char *name;
        QString script;
        QStringList texts;
    };
    const std::vector<Case> cases = {
        {"no separator", "-- lead\nSELECT 1\nSELECT 2", {"SELECT 1\nSELECT 2"}},
        {"final GO", "SELECT 1\nGO\n", {"SELECT 1\nGO\n"}},
        {"lower-case go, comments after it",
         "SELECT 1\ngo\n-- next\nSELECT 2\n",
         {"SELECT 1\ngo\n-- next\n", "SELECT 2\n"}},
        {"GOTO and a GO string", "GOTO x\nx: SELECT 'GO'\n", {"GOTO x\nx: SELECT 'GO'\n"}},
        {"two GO lines", "SELECT 1\nGO\nGO\nSELECT 2", {"SELECT 1\nGO\nGO\n", "SELECT 2"}},
        {"column named go", "CREATE TABLE t (go int)\nGO", {"CREATE TABLE t (go int)\nGO"}},
        {"blank script", "\n  -- nothing\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts;
        for (const Parsed &p : ParseText(c.script))
            texts.append(p.text);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST(Parser, KindsLinesAndOffsets)
{
    const QString script = QStringLiteral("/* x */\r\nCREATE TABLE dbo.T (a int)\r\nGO\r\n\r\n"
                                          "SELECT * FROM dbo.T\r\nGO\r\nEXEC dbo.p\r\n");
    const std::vector<Parsed> got = ParseText(script);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].kind, 9);
    EXPECT_EQ(got[0].start, script.indexOf("CREATE"));
    EXPECT_EQ(got[0].line, 2);
    EXPECT_EQ(got[1].kind, 36);
    EXPECT_EQ(got[1].line, 5);
    EXPECT_EQ(got[1].end, script.indexOf("EXEC"));
    EXPECT_EQ(got[2].kind, 176);
    EXPECT_EQ(got[2].line, 7);

    TMSParser parser;
    parser.ParseText(script);
    EXPECT_EQ(parser.GetStatement(0)->GetObjectNames(), QStringLiteral("dbo.T"));
    EXPECT_TRUE(parser.GetStatement(1)->MayReturnRows());
    EXPECT_FALSE(parser.GetStatement(0)->MayReturnRows());
    EXPECT_EQ(parser.GetStatementText(2), QStringLiteral("EXEC dbo.p\r\n"));
    EXPECT_EQ(parser.GetStatementLength(0), got[1].start - got[0].start);
    EXPECT_EQ(parser.LastStatementText(), QStringLiteral("EXEC dbo.p\r\n"));

    // a copy outside the parser keeps the text
    TMSStatement copy;
    copy.Assign(*parser.GetStatement(0));
    EXPECT_EQ(copy.Kind, 9);
    EXPECT_EQ(copy.GetText(), got[0].text);
}

// A script held in memory may begin with a byte-order mark and end its
// lines with CR alone, as old editors wrote them.
TEST(Parser, CrLineEndsAndLeadingByteOrderMark)
{
    const QString script = QString(QChar(0xFEFF)) + "CREATE TABLE dbo.T (a int)\rGO\rSELECT * FROM dbo.T\rGO\r";
    for (qint32 chunk : {3, 102400}) {
        SCOPED_TRACE(chunk);
        const std::vector<Parsed> got = ParseText(script, chunk);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].kind, 9);
        EXPECT_EQ(got[0].start, 1);
        EXPECT_EQ(got[0].text, QStringLiteral("CREATE TABLE dbo.T (a int)\rGO\r"));
        EXPECT_EQ(got[1].kind, 36);
        EXPECT_EQ(got[1].line, 3);
    }
}

// A script of about 250,000 UTF-16 units with characters outside the BMP,
// CR LF line ends and one batch longer than a window.
QString LargeScript()
{
    const QString smile = QString::fromUcs4(U"\U0001F600");
    QString script;
    int n = 0;
    while (script.size() < 250000) {
        ++n;
        if (n == 40) {
            script += QStringLiteral("INSERT INTO t VALUES (N'");
            for (int i = 0; i < 30000; ++i)
                script += smile + u'x';
            script += QStringLiteral("')\r\nGO\r\n");
            continue;
        }
        script += QStringLiteral("-- %1 %2\r\nCREATE TABLE t%1 (a int, b nvarchar(10) DEFAULT N'%2')\r\n")
                      .arg(n)
                      .arg(smile.repeated(n % 5));
        script += (n % 7 == 0) ? QStringLiteral("GO\r\nGO\r\n") : QStringLiteral("go\r\n");
    }
    script += QStringLiteral("SELECT 1");
    return script;
}

TEST(Parser, OffsetsDoNotDependOnTheWindow)
{
    const QString script = LargeScript();
    ASSERT_GE(script.size(), 250000);
    const std::vector<Parsed> one = ParseText(script, 1 << 20);
    ASSERT_GT(one.size(), 100u);

    // the offsets are those of a whole-text split, the lines those of the text
    const std::vector<TGoBatch> batches = TGoSplitter::Split(script);
    ASSERT_EQ(one.size(), batches.size());
    for (size_t i = 0; i < one.size(); ++i) {
        ASSERT_EQ(one[i].start, batches[i].TokenStart);
        ASSERT_EQ(one[i].line, script.left(qsizetype(one[i].start)).count(u'\n') + 1);
    }
    EXPECT_EQ(one.back().end, script.size());

    for (qint32 chunk : {102400, 4096, 97}) {
        SCOPED_TRACE(chunk);
        EXPECT_TRUE(ParseText(script, chunk) == one);
    }

    // read as UTF-8 bytes the offsets are still UTF-16 units
    TMSParser parser;
    parser.Charset = CharsetUtf8;
    kv::TMemoryByteStream stream(script.toUtf8());
    parser.Parse(&stream);
    EXPECT_TRUE(Collect(parser) == one);
}

class CountingWorker : public TParseWorker
{
public:
    bool IsCancelRequested() const override { return cancel; }
    void SetTotalSize(qint64 size) override { total = size; }
    bool cancel = false;
    qint64 total = -1;
};

TEST(Parser, HandlersWorkersAndCancellation)
{
    const QString script = QStringLiteral("SELECT 1\nGO\nSELECT 2\nGO\nSELECT 3\nGO\n-- tail\n");
    TMSParser parser;
    parser.ParseText(script);
    ASSERT_EQ(parser.GetStatementCount(), 3);
    EXPECT_EQ(parser.GetStatement(-1), nullptr);
    EXPECT_EQ(parser.GetStatement(3), nullptr);
    EXPECT_EQ(parser.GetStatementLength(3), -1);
    EXPECT_EQ(parser.GetStatement(2)->GetText(), QStringLiteral("SELECT 3\nGO\n-- tail\n"));

    // a null stream leaves the previous statements alone
    parser.Parse(nullptr);
    EXPECT_EQ(parser.GetStatementCount(), 3);

    // without a worker the handler takes each statement and the list stays empty
    QStringList seen;
    parser.OnStatement = [&](TBaseParser *, TBaseStatement *s, bool &) { seen.append(s->GetText()); };
    parser.ParseText(script);
    EXPECT_EQ(seen.size(), 3);
    EXPECT_EQ(parser.GetStatementCount(), 0);

    // stopping after the second statement: not completed, and the last
    // statement ends at its own end (its GO line), not at the script's end
    parser.OnStatement = [](TBaseParser *p, TBaseStatement *, bool &stop) {
        stop = p->GetStatementCount() == 2;
    };
    CountingWorker worker;
    parser.ParseText(script, &worker);
    EXPECT_FALSE(parser.Completed());
    ASSERT_EQ(parser.GetStatementCount(), 2);
    EXPECT_EQ(parser.GetStatement(1)->GetText(), QStringLiteral("SELECT 2\nGO\n"));
    EXPECT_EQ(worker.total, script.size());

    // with a worker every statement is counted on the semaphore while it runs
    std::shared_ptr<QSemaphore> semaphore;
    int available = 0;
    parser.OnStatement = [&](TBaseParser *p, TBaseStatement *, bool &) {
        semaphore = p->Semaphore();
        available = semaphore ? semaphore->available() : -1;
    };
    parser.ParseText(script, &worker);
    EXPECT_TRUE(parser.Completed());
    EXPECT_EQ(available, 3);
    EXPECT_EQ(parser.Semaphore(), nullptr);

    worker.cancel = true;
    parser.OnStatement = nullptr;
    parser.ParseText(script, &worker);
    EXPECT_FALSE(parser.Completed());
    EXPECT_EQ(parser.GetStatementCount(), 0);
}

// A handler that raises ends the parse with its error; the statements kept so
// far can still be read back from the text given to ParseText.
TEST(Parser, HandlerErrorsKeepTheTextReadable)
{
    const QString script = QStringLiteral("SELECT 1\nGO\nSELECT 2\nGO\nSELECT 3");
    CountingWorker worker;
    TMSParser parser;
    parser.OnStatement = [](TBaseParser *p, TBaseStatement *, bool &) {
        if (p->GetStatementCount() == 2)
            throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(parser.ParseText(script, &worker), std::runtime_error);
    ASSERT_EQ(parser.GetStatementCount(), 2);
    EXPECT_EQ(parser.GetStatement(0)->GetText(), QStringLiteral("SELECT 1\nGO\n"));
    EXPECT_EQ(parser.GetStatementText(1), QStringLiteral("SELECT 2\nGO\nSELECT 3"));
}

// A stream that cannot be decoded fails the parse with the stream's error;
// the parser is finished and usable again afterwards.
TEST(Parser, StreamErrorsReachTheCaller)
{
    TMSParser parser;
    parser.Charset = CharsetUtf16; // has no decoder
    kv::TMemoryByteStream stream(QByteArrayLiteral("S\0E\0L\0"));
    EXPECT_THROW(parser.Parse(&stream), EConversionError);
    EXPECT_EQ(parser.GetStatementCount(), 0);
    parser.ParseText(QStringLiteral("SELECT 1"));
    EXPECT_EQ(parser.GetStatementCount(), 1);
}

// Every batch of the sample scripts becomes one statement, and statements
// that begin with a statement word are classified.
TEST(Parser, SampleScripts)
{
    for (const char *name : {"instnwnd.sql", "instpubs.sql"}) {
        SCOPED_TRACE(name);
        const QString script = ReadSampleScript(name);
        if (script.isEmpty())
            GTEST_SKIP() << "sample scripts not present";
        TMSParser parser;
        parser.Charset = CharsetUtf8;
        kv::TMemoryByteStream stream(script.toUtf8());
        parser.Parse(&stream);
        ASSERT_TRUE(parser.Completed());
        EXPECT_EQ(size_t(parser.GetStatementCount()), TGoSplitter::Split(script).size());
        int creates = 0, inserts = 0;
        for (int i = 0; i < parser.GetStatementCount(); ++i) {
            const TMSStatement *s = parser.GetStatement(i);
            const QString text = s->GetText();
            const QString first =
                text.section(QRegularExpression(QStringLiteral("[\\s(]")), 0, 0, QString::SectionSkipEmpty)
                    .toUpper();
            static const QStringList words = {"CREATE", "ALTER",  "DROP", "INSERT",  "UPDATE",
                                              "DELETE", "SELECT", "EXEC", "EXECUTE", "GRANT"};
            if (words.contains(first)) {
                EXPECT_NE(s->Kind, 0) << text.left(80).toStdString();
            }
            EXPECT_EQ(text, script.mid(qsizetype(s->StartOffset), text.size()));
            creates += s->Kind == 9;
            inserts += s->Kind == 37;
        }
        EXPECT_GT(creates, 5);
        EXPECT_GT(inserts + creates, 10);
    }
}

} // namespace
