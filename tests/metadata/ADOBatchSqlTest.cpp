// The batch executor on the in-memory fixture connection and, for the
// cases that concern the wire, through the ODBC driver and the fixture
// server.

#include "metadata/ADOBatchSql.h"
#include "platform/DataAccessFixture.h"
#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// The tests compare the complete list of batches a model has recorded, so each run that needs an
// empty list asks for a model of its own.
std::shared_ptr<FixtureModel> shopModel()
{
    return FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/batches.fixture"));
}

// The database name matters beyond the login: the in-memory tests read the recorded batches back
// under the same name, Shop.
DbConnectionSettings shopSettings()
{
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("Secret#1");
    s.database = QStringLiteral("Shop");
    return s;
}

// A connection to something that is not a SQL Server.
class OtherServerConnection : public FixtureConnection
{
public:
    using FixtureConnection::FixtureConnection;
    // This answer alone sets the class apart from its base; it changes the dialect the executor
    // reports and makes it refuse to run a script.
    bool IsSqlServer() const override { return false; }
};

// The separators differ on purpose: a plain GO, a lower-case one followed by blanks and a comment,
// and a last one without a line end. The column name ingo contains the same two letters and must
// not split anything.
const QString kThreeBatches = QStringLiteral("CREATE TABLE dbo.T1 (ingo int)\r\n"
                                             "GO\r\n"
                                             "INSERT INTO dbo.T1 VALUES (1), (2)\r\n"
                                             "go  -- end of the insert\r\n"
                                             "UPDATE dbo.T1 SET ingo = ingo + 1\r\n"
                                             "GO");

} // namespace

TEST(ADOBatchSql, ThreeBatchesRunInOrderWithoutGo)
{
    auto model = shopModel();
    FixtureConnection c(model, shopSettings());
    // The batch is given the plain address of the connection, so it is declared after the
    // connection and destroyed before it.
    TZADOBatchSql batch;
    batch.SetConnection(&c);
    batch.SetSqlText(kThreeBatches);
    QStringList events;
    batch.OnBeforeExecute = [&](TZADOBatchSql &) { events << QStringLiteral("before"); };
    batch.OnAfterExecute = [&](TZADOBatchSql &b) {
        events << QStringLiteral("after");
        EXPECT_TRUE(b.CurrentSql().isEmpty());
    };
    // While a statement event runs, CurrentSql() equals the text passed to the handler; by the
    // time OnAfterExecute is called it is empty again.
    batch.OnBeforeStatementExec = [&](TZADOBatchSql &b, const QString &sql, bool &, int &) {
        events << QStringLiteral("stmt:") + sql;
        EXPECT_EQ(b.CurrentSql(), sql);
    };
    batch.OnAfterStatementExec = [&](TZADOBatchSql &, const QString &, int &res) {
        events << QStringLiteral("done:%1").arg(res);
    };
    batch.ExecuteBatch(); // opens the connection itself
    EXPECT_EQ(model->Batches(QStringLiteral("Shop")),
              (QStringList{"CREATE TABLE dbo.T1 (ingo int)", "INSERT INTO dbo.T1 VALUES (1), (2)",
                           "UPDATE dbo.T1 SET ingo = ingo + 1"}));
    // The counts come from the fixture: 0 for CREATE, 2 for INSERT and 5 for UPDATE. The UPDATE
    // reports 5 although the INSERT lists two rows, so the sum of 7 shows that the reported counts
    // are added up.
    EXPECT_EQ(batch.RowsAffected(), 7);
    // The outer events enclose the whole run once, and each batch contributes a stmt and done pair
    // before the next batch begins.
    EXPECT_EQ(events, (QStringList{"before", "stmt:CREATE TABLE dbo.T1 (ingo int)", "done:0",
                                   "stmt:INSERT INTO dbo.T1 VALUES (1), (2)", "done:2",
                                   "stmt:UPDATE dbo.T1 SET ingo = ingo + 1", "done:5", "after"}));
}

// Checks which text reaches the server for one script per case. GO splits only when it stands on
// its own line outside strings and comments. Of a generated header, the definition line and the
// bare comment lines after it are removed, but a comment with words of its own stays with its
// statement.
TEST(ADOBatchSql, SeparatorsAndHeaderComments)
{
    struct Case {
        const char *name;
        QString script;
        QStringList sent;
    } cases[] = {
        {"a column named INGO keeps its name",
         QStringLiteral("SELECT ingo FROM dbo.T1 ORDER BY INGO"),
         {QStringLiteral("SELECT ingo FROM dbo.T1 ORDER BY INGO")}},
        {"two GO lines in a row send no empty batch",
         QStringLiteral("INSERT INTO dbo.T1 VALUES (1)\nGO\n\nGO\nDELETE FROM dbo.T1\nGO\n"),
         {QStringLiteral("INSERT INTO dbo.T1 VALUES (1)"), QStringLiteral("DELETE FROM dbo.T1")}},
        {"the generator's header is not sent",
         QStringLiteral(
             "-- Definition for view dbo.V\r\n--\r\n--\r\nCREATE VIEW dbo.V AS SELECT 1\r\nGO\r\n"),
         {QStringLiteral("CREATE VIEW dbo.V AS SELECT 1")}},
        {"a free comment after the header is sent",
         QStringLiteral(
             "-- Definition for procedure dbo.P\r\n--\r\n-- keeps the totals\r\nCREATE PROCEDURE dbo.P AS "
             "SELECT 1\r\nGO\r\n"),
         {QStringLiteral("-- keeps the totals\r\nCREATE PROCEDURE dbo.P AS SELECT 1")}},
        {"a free comment alone is sent with its statement",
         QStringLiteral("-- my note\nCREATE VIEW dbo.W AS SELECT 2\nGO"),
         {QStringLiteral("-- my note\nCREATE VIEW dbo.W AS SELECT 2")}},
        {"GO inside a string or a comment does not split",
         QStringLiteral("PRINT 'a\nGO\nb' /*\nGO\n*/\nGO"),
         {QStringLiteral("PRINT 'a\nGO\nb' /*\nGO\n*/")}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // A new model for each case keeps the batches of earlier scripts out of the comparison.
        auto model = shopModel();
        FixtureConnection c(model, shopSettings());
        TZADOBatchSql batch;
        batch.SetConnection(&c);
        batch.SetSqlText(k.script);
        batch.ExecuteBatch();
        QStringList sent = model->Batches(QStringLiteral("Shop"));
        // Line ends are reduced to LF on both sides, so the cases test where a script is split and
        // what is stripped, not which line end the executor writes.
        for (QString &s : sent)
            s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QStringList expected = k.sent;
        for (QString &s : expected)
            s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        EXPECT_EQ(sent, expected);
    }
}

TEST(ADOBatchSql, SkippedBatchAddsOnlyWhatItsHandlerSets)
{
    // A skipped batch used to add the count of the batch before it again.
    auto model = shopModel();
    FixtureConnection c(model, shopSettings());
    TZADOBatchSql batch;
    batch.SetConnection(&c);
    batch.SetSqlText(
        QStringLiteral("UPDATE dbo.T1 SET x = 1\nGO\nDELETE FROM dbo.T1\nGO\nINSERT INTO dbo.T1 VALUES (1)"));
    // Both later batches are skipped, but only the INSERT assigns a result. The DELETE leaves res
    // alone and so has to add 0, even though the UPDATE before it counted 5.
    batch.OnBeforeStatementExec = [](TZADOBatchSql &, const QString &sql, bool &skip, int &res) {
        if (sql.startsWith(QLatin1String("DELETE")))
            skip = true;
        if (sql.startsWith(QLatin1String("INSERT"))) {
            skip = true;
            res = 40;
        }
    };
    batch.ExecuteBatch();
    EXPECT_EQ(model->Batches(QStringLiteral("Shop")), (QStringList{"UPDATE dbo.T1 SET x = 1"}));
    // The sum is 45, of which only the 5 comes from a batch that was sent.
    EXPECT_EQ(batch.RowsAffected(), 5 + 0 + 40);
}

// Runs the same script twice, once with a handler that clears stop and once with one that leaves
// it as it was passed in. Since the second run ends at the error, stop must be true on entry:
// carrying on is something a handler has to ask for.
TEST(ADOBatchSql, ErrorInTheSecondBatch)
{
    const QString script =
        QStringLiteral("INSERT INTO dbo.T1 VALUES (1)\nGO\nINSERT INTO dbo.Missing VALUES (1)\nGO\n"
                       "UPDATE dbo.T1 SET x = 1\nGO\n");
    for (bool clearStop : {true, false}) {
        SCOPED_TRACE(clearStop);
        auto model = shopModel();
        FixtureConnection c(model, shopSettings());
        TZADOBatchSql batch;
        batch.SetConnection(&c);
        batch.SetSqlText(script);
        QStringList errors;
        bool after = false;
        batch.OnAfterExecute = [&](TZADOBatchSql &) { after = true; };
        batch.OnStatementError = [&](TZADOBatchSql &b, const Exception &e, bool &stop) {
            errors << e.Message();
            // The failing batch is still the current one inside the handler, so a handler can show
            // the text that caused the error.
            EXPECT_EQ(b.CurrentSql(), QStringLiteral("INSERT INTO dbo.Missing VALUES (1)"));
            if (clearStop)
                stop = false;
        };
        if (clearStop) {
            batch.ExecuteBatch();
            EXPECT_EQ(batch.RowsAffected(), 2 + 5);
            // The failed batch is recorded as well because it did reach the model, so all three
            // are listed here and two in the other branch.
            EXPECT_EQ(model->Batches().size(), 3);
            EXPECT_TRUE(after);
        } else {
            // With stop left set, the database error goes on to the caller after the handler has
            // seen it, and OnAfterExecute is not called.
            EXPECT_THROW(batch.ExecuteBatch(), EDbError);
            EXPECT_EQ(model->Batches().size(), 2);
            EXPECT_FALSE(after);
            EXPECT_EQ(batch.RowsAffected(), 2); // the batches that ran
            // The current text is cleared on the error path too, so no failed statement is left
            // behind for a later reader.
            EXPECT_TRUE(batch.CurrentSql().isEmpty());
        }
        EXPECT_EQ(errors, (QStringList{"Invalid object name 'dbo.Missing'."}));
    }
}

TEST(ADOBatchSql, OtherFailuresPassOn)
{
    auto model = shopModel();
    FixtureConnection c(model, shopSettings());
    TZADOBatchSql batch;
    batch.Name = QStringLiteral("Batch");
    bool before = false;
    batch.OnBeforeExecute = [&](TZADOBatchSql &) { before = true; };
    try {
        batch.ExecuteBatch();
        FAIL();
    } catch (const EDbError &e) {
        // The component's Name is the prefix of the message, which tells the user which batch
        // object failed.
        EXPECT_EQ(e.Message(), QStringLiteral("Batch: Connection component not defined."));
    }
    // A missing connection is detected before OnBeforeExecute, so handlers do not see a run that
    // cannot start.
    EXPECT_FALSE(before);

    OtherServerConnection other(model, shopSettings());
    batch.SetConnection(&other);
    EXPECT_EQ(batch.GetDialect(), 7);
    // No script has been set at this point, so the refusal depends on the connection and not on a
    // statement.
    try {
        batch.ExecuteBatch();
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Batch: Unknown OLE DB Provider name."));
    }
    // Unlike the missing connection, this failure comes after OnBeforeExecute and after the
    // connection was opened, and the connection stays open.
    EXPECT_TRUE(before);
    EXPECT_TRUE(other.IsOpen());

    // An error that is not the database's passes on even with a handler.
    batch.SetConnection(&c);
    EXPECT_EQ(batch.GetDialect(), 3);
    batch.SetSqlText(QStringLiteral("UPDATE dbo.T1 SET x = 1"));
    // The local type derives from Exception and not from EDbError, which is the difference that
    // counts here. It is thrown from OnAfterStatementExec, once the batch itself has worked.
    KV_DECLARE_EXCEPTION(EOwnError, Exception)
    batch.OnAfterStatementExec = [](TZADOBatchSql &, const QString &, int &) { throw EOwnError("own"); };
    int handled = 0;
    batch.OnStatementError = [&](TZADOBatchSql &, const Exception &, bool &stop) {
        ++handled;
        stop = false;
    };
    EXPECT_THROW(batch.ExecuteBatch(), EOwnError);
    // The error handler is not consulted at all, so its cleared stop flag cannot swallow the
    // exception.
    EXPECT_EQ(handled, 0);
}

TEST(ADOBatchSql, EventsCarryTheWideText)
{
    // The texts used to pass through an 8-bit code page.
    auto model = shopModel();
    FixtureConnection c(model, shopSettings());
    TZADOBatchSql batch;
    batch.SetConnection(&c);
    batch.SetSqlText(QStringLiteral("  PRINT N'Ωμέγα 東京'  \n"));
    QString seen;
    batch.OnBeforeStatementExec = [&](TZADOBatchSql &, const QString &sql, bool &, int &) { seen = sql; };
    batch.ExecuteBatch();
    // The event gets the text trimmed at both ends, whereas the connection below gets it with its
    // two leading blanks and only the end trimmed.
    EXPECT_EQ(seen, QStringLiteral("PRINT N'Ωμέγα 東京'"));
    EXPECT_EQ(model->Batches().value(0), QStringLiteral("  PRINT N'Ωμέγα 東京'"));
}

// Calls the header stripper directly, without a connection. Blank lines within a header go with
// it, consecutive headers are both removed, and a text without a header comes back unchanged. The
// header has to start its line: after CREATE the same words are an ordinary comment. Behind 600
// empty lines it is no longer recognized, and then the blank lines stay as well.
TEST(ADOBatchSql, StripDefinitionComments)
{
    struct Case {
        QString in, out;
    } cases[] = {
        // A statement on the last line used to count as a blank line and vanish.
        {QStringLiteral("-- Definition for table dbo.T\n--\nCREATE TABLE t"),
         QStringLiteral("CREATE TABLE t")},
        {QStringLiteral("-- Definition for table dbo.T\n--\n--"), QString()},
        {QStringLiteral("\n-- Definition for x\n\n--\n-- mine\nCREATE"), QStringLiteral("-- mine\nCREATE")},
        {QStringLiteral("-- mine\nCREATE"), QStringLiteral("-- mine\nCREATE")},
        {QStringLiteral("CREATE -- Definition for x\n"), QStringLiteral("CREATE -- Definition for x\n")},
        {QStringLiteral("-- Definition for a\n--\n-- Definition for b\n--\nCREATE"),
         QStringLiteral("CREATE")},
        {QString(600, QLatin1Char('\n')) + QStringLiteral("-- Definition for x\nCREATE"),
         QString(600, QLatin1Char('\n')) + QStringLiteral("-- Definition for x\nCREATE")},
    };
    for (const Case &k : cases)
        EXPECT_EQ(TZADOBatchSql::StripDefinitionComments(k.in), k.out) << k.in.toStdString();
}

// Through the ODBC driver: the server records three batches without GO and
// the run sums the counts of the batches that worked.
TEST(ADOBatchSqlWire, ScriptRunsThroughTheDriver)
{
    // The server is declared before the connection, so it outlives the connection when the test
    // ends.
    FixtureServer server(shopModel());
    server.Start();
    OdbcConnection c(
        server.Settings(QStringLiteral("sa"), QStringLiteral("Secret#1"), QStringLiteral("Shop")));
    TZADOBatchSql batch;
    batch.SetConnection(&c);
    batch.SetSqlText(kThreeBatches);
    batch.ExecuteBatch();
    EXPECT_EQ(server.Model().Batches(QStringLiteral("Shop")),
              (QStringList{"CREATE TABLE dbo.T1 (ingo int)", "INSERT INTO dbo.T1 VALUES (1), (2)",
                           "UPDATE dbo.T1 SET ingo = ingo + 1"}));
    EXPECT_EQ(batch.RowsAffected(), 7);

    // Without this the three batches of the first run would still be in the journal and the later
    // count would be 6.
    server.Model().ClearJournal();
    batch.SetSqlText(
        QStringLiteral("INSERT INTO dbo.T1 VALUES (1)\nGO\nINSERT INTO dbo.Missing VALUES (1)\nGO\n"
                       "UPDATE dbo.T1 SET x = 1\nGO\n"));
    QString error;
    batch.OnStatementError = [&](TZADOBatchSql &, const Exception &e, bool &stop) {
        error = e.Message();
        stop = false;
    };
    batch.ExecuteBatch();
    EXPECT_EQ(error, QStringLiteral("Invalid object name 'dbo.Missing'."));
    EXPECT_EQ(server.Model().Batches(QStringLiteral("Shop")).size(), 3);
    // The total starts again with each run: it is 7 here, not 14, although the same batch object
    // ran before.
    EXPECT_EQ(batch.RowsAffected(), 2 + 5);
}
