// The data-access layer through unixODBC and the FreeTDS driver against
// the fixture server on the loopback address.

#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kv;

namespace
{

// Gives each test its own server and model, so journal entries, injected faults and added rules do
// not carry over to another test. The server is a member and the connections are locals of the
// test body, so the connections are gone before it is destroyed.
class OdbcWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // KV_FIXTURES_DIR has to expand to a string literal, since it is joined to the file name
        // by placing the two side by side.
        server = std::make_unique<FixtureServer>(
            FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/sales.fixture")));
        server->Start();
    }
    // Defaults to the Sales database over TDS 7.4. The result is a plain value, so a test can
    // change one field, such as the password, before it builds a connection.
    DbConnectionSettings Settings(const QString &db = QStringLiteral("Sales"),
                                  const QString &tds = QStringLiteral("7.4"))
    {
        return server->Settings(QStringLiteral("sa"), QStringLiteral("Secret#1"), db, tds);
    }
    // Reduces the journal to the wanted kinds in their order of arrival. A batch appears as its
    // text and other entries as their kind, so begin, UPDATE, rollback becomes a list in which
    // indexOf() and mid() can test what came before or after the UPDATE.
    QStringList JournalKinds(const QStringList &keep)
    {
        QStringList out;
        for (const FixtureJournalEntry &e : server->Model().Journal())
            if (keep.contains(e.kind))
                out << (e.kind == QLatin1String("batch") ? e.text : e.kind);
        return out;
    }
    std::unique_ptr<FixtureServer> server;
};

} // namespace

TEST_F(OdbcWire, WrongPasswordFailsWithTheServersText)
{
    DbConnectionSettings s = Settings();
    s.password = QStringLiteral("wrong-Secret");
    OdbcConnection c(s);
    try {
        c.Open();
        FAIL() << "login accepted";
    } catch (const EDbError &e) {
        // A refused login and a lost connection both end without a session, so the error has to
        // tell them apart: the first flag is set and the second is not.
        EXPECT_TRUE(e.IsLoginFailed());
        EXPECT_FALSE(e.IsConnectionLost());
        EXPECT_EQ(e.NativeError(), 18456);
        // ODBC drivers put bracketed names in front of their texts. startsWith() holds only if the
        // message begins with the server's own words.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Login failed for user 'sa'."))) << e.what();
        // The password that was tried must not turn up in a text that may be shown or logged.
        EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong-Secret")));
    }
    EXPECT_FALSE(c.IsOpen());
}

// Every value kind the model reads, over each TDS version the driver speaks.
TEST_F(OdbcWire, ValuesOfEveryTypeOverEachTdsVersion)
{
    for (const char *tds : {"7.0", "7.1", "7.2", "7.3", "7.4"}) {
        SCOPED_TRACE(tds);
        OdbcConnection c(Settings(QStringLiteral("Sales"), QString::fromLatin1(tds)));
        c.Open();
        // The rule decides which columns come back, not the select list: the query names id and
        // name, yet code, created, balance and active are read from the same set below.
        const DbResultSet t = c.Query(QStringLiteral("SELECT id, name FROM dbo.Customers"));
        ASSERT_EQ(t.RowCount(), 3);
        EXPECT_EQ(t.Column(0).sqlType, DbSqlType::Integer);
        EXPECT_FALSE(t.Column(0).nullable);
        // Column names are found without regard to case: "NAME" gives the index of "name".
        EXPECT_EQ(t.ColumnIndex(QStringLiteral("NAME")), 1);
        DbRow r0(t, 0), r1(t, 1), r2(t, 2);
        EXPECT_EQ(r0.AsInteger("id"), 1);
        EXPECT_EQ(r0.AsString("name"), QStringLiteral("Ådne Øst"));
        // AsString() keeps the padding, two letters and three blanks; AsTrimmedString() takes it
        // off. Code that compares such values has to pick one of the two.
        EXPECT_EQ(r0.AsString("code"), QStringLiteral("AB   "));
        EXPECT_EQ(r0.AsTrimmedString("code"), QStringLiteral("AB"));
        EXPECT_EQ(r0.AsDateTime("created"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
        // Decimals are compared as text, which keeps the scale: 12.50 does not shrink to 12.5, and
        // -0.01 below keeps its sign although its whole part is zero.
        EXPECT_EQ(r0.AsDecimal("balance"), QStringLiteral("12.50"));
        EXPECT_TRUE(r0.AsBool("active"));
        // Starts at 1 because column 0, the id, is not nullable and has a value in this row too.
        for (int col = 1; col < t.ColumnCount(); ++col)
            EXPECT_TRUE(r1.IsNull(col)) << col;
        // Outer blanks belong to the value and must survive, and so must the "|" that separates
        // cells in a fixture row.
        EXPECT_EQ(r2.AsString("name"), QStringLiteral("  padded | pipe  "));
        EXPECT_EQ(r2.AsDecimal("balance"), QStringLiteral("-0.01"));
        EXPECT_FALSE(r2.AsBool("active"));

        const DbResultSet a = c.Query(QStringLiteral("SELECT * FROM dbo.AllTypes"));
        ASSERT_EQ(a.RowCount(), 2);
        DbRow v(a, 0);
        // The integers sit at the ends of their ranges, where a wrong width or sign shows: 255
        // read as a signed byte would be -1, and the lowest bigint has no positive counterpart.
        EXPECT_EQ(v.AsInt64("i"), 2147483647);
        EXPECT_EQ(v.AsInt64("b"), std::numeric_limits<qint64>::min());
        EXPECT_EQ(v.AsInteger("s"), -32768);
        EXPECT_EQ(v.AsInteger("t"), 255);
        // 3.5 and 0.25 are exact in binary, so neither float width adds a rounding error.
        EXPECT_DOUBLE_EQ(v.AsFloat("f"), 3.5);
        EXPECT_DOUBLE_EQ(v.AsFloat("r"), 0.25);
        EXPECT_EQ(v.AsString("nt"), QStringLiteral("long\ntext"));
        EXPECT_EQ(v.AsString("tx"), QStringLiteral("plain"));
        // The value starts with a zero byte, which would end it at once if it were read as a C
        // string.
        EXPECT_EQ(v.AsBytes("vb"), QByteArray::fromHex("00FF10"));
        // Upper-cased first, because the test does not depend on the case in which the driver
        // writes a GUID.
        EXPECT_EQ(v.AsString("g").toUpper(), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
        EXPECT_EQ(v.AsString("v"), QStringLiteral("variant"));
        EXPECT_EQ(v.AsString("nc"), QStringLiteral("ab  "));
        EXPECT_EQ(v.AsString("vc"), QStringLiteral("Grüße"));
        EXPECT_EQ(v.AsString("nm"), QStringLiteral("CREATE VIEW v\r\nAS SELECT N'Ω'"));
        EXPECT_EQ(v.AsString("vm"), QStringLiteral("max"));
        EXPECT_EQ(v.AsBytes("bm"), QByteArray::fromHex("0102"));
        // nm holds Ω, which the 8-bit code page lacks, so its column has to be reported as wide
        // text at TDS 7.0 as well as at 7.4.
        EXPECT_TRUE(DbSqlType::IsWideText(a.Column(a.ColumnIndex("nm")).sqlType));
        for (int col = 0; col < a.ColumnCount(); ++col)
            EXPECT_TRUE(a.IsNull(1, col)) << col;
        c.Close();
    }
}

TEST_F(OdbcWire, BatchYieldsResultsMessagesCountsAndLaterErrors)
{
    OdbcConnection c(Settings());
    c.Open();
    const DbBatchResult u = c.Execute(QStringLiteral("UPDATE dbo.Customers SET name = name"));
    // An UPDATE leaves a count and no result set, so resultSets stays empty and does not gain an
    // entry without columns.
    EXPECT_EQ(u.rowsAffected, 3);
    EXPECT_TRUE(u.resultSets.empty());
    const DbBatchResult p = c.Execute(QStringLiteral("PRINT 'x'"));
    // ASSERT ends the test here if the message is missing; the next line would otherwise index an
    // empty list.
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0].text, QStringLiteral("Hello from the server"));

    // Result, message, count, then an error in a later statement: it
    // surfaces once the whole batch is read, and the connection stays usable.
    try {
        c.Execute(QStringLiteral("SELECT name FROM dbo.Orders"));
        FAIL() << "the error of the later statement was lost";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.NativeError(), 208);
        // Tested for equality, so neither the earlier message of the batch nor a driver prefix may
        // be mixed into the text of the error.
        EXPECT_EQ(e.Message(), QStringLiteral("Invalid object name 'dbo.Missing'."));
        EXPECT_FALSE(e.IsConnectionLost());
    }
    EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);

    // A batch no rule knows fails with a text that quotes it.
    try {
        c.Execute(QStringLiteral("SELECT nothing FROM nowhere"));
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("SELECT nothing FROM nowhere"))) << e.what();
    }
}

// Everything a batch produces arrives, in order per kind, and a request
// that spans many packets reaches the server whole.
TEST_F(OdbcWire, EveryPartOfALongBatchArrives)
{
    // A separate server keeps this rule out of the sales model. The pattern is anchored at its
    // start alone, so it matches a batch of any length that begins with "-- long". Messages stand
    // before, between and after the results and counts, to show a loss at any of these places.
    FixtureServer mixed(FixtureModel::FromText(QStringLiteral("login sa pw\n"
                                                              "rule ^-- long\n"
                                                              "  message 0 0 1 first\n"
                                                              "  result\n"
                                                              "    column a int\n"
                                                              "    row 1\n"
                                                              "  message 0 0 1 second\n"
                                                              "  rowcount 2\n"
                                                              "  message 0 0 1 third\n"
                                                              "  result\n"
                                                              "    column b nvarchar(5)\n"
                                                              "    row x\n"
                                                              "    row y\n"
                                                              "  rowcount 5\n"
                                                              "  message 0 0 1 last\n"
                                                              "end\n")));
    mixed.Start();
    // Adds lines until the text has at least 40,000 characters, which is 80,000 bytes in UTF-16
    // and more than one TDS packet can hold. Each line carries the length reached so far, so no
    // two are alike and a lost or swapped piece changes the text.
    QString batch = QStringLiteral("-- long\n");
    while (batch.size() < 40000)
        batch += QStringLiteral("UPDATE t SET c = N'Ω' WHERE id = %1;\n").arg(batch.size());
    // The two versions lie on either side of TDS 7.2, which brought the (max) types and headers in
    // front of a batch.
    for (const char *tds : {"7.4", "7.1"}) {
        SCOPED_TRACE(tds);
        OdbcConnection c(
            mixed.Settings(QStringLiteral("sa"), QStringLiteral("pw"), QString(), QString::fromLatin1(tds)));
        c.Open();
        const DbBatchResult r = c.Execute(batch);
        ASSERT_EQ(r.resultSets.size(), 2u);
        EXPECT_EQ(r.resultSets[1].RowCount(), 2);
        QStringList texts;
        for (const DbDiagnostic &m : r.messages)
            texts << m.text;
        EXPECT_EQ(texts, (QStringList{"first", "second", "third", "last"}));
        // Adds up the rowcount entries, 2 + 5. The one and two rows of the result sets do not
        // count.
        EXPECT_EQ(r.rowsAffected, 7);
        // Compares the whole text as the server put it together again, and shows that no further
        // batch was sent after it.
        EXPECT_EQ(mixed.Model().Batches().last(), batch);
    }
}

// Runs a query on the connection whose rows are still being handed out. The inner query must
// neither end the outer loop nor disturb its current row: the callback reads the id after the
// inner query is done, and "2:1" is outer id 2 with inner value 1.
TEST_F(OdbcWire, QueryInsideRowCallback)
{
    OdbcConnection c(Settings());
    c.Open();
    QStringList seen;
    const qsizetype rows =
        c.ForEachRow(QStringLiteral("SELECT id, name FROM dbo.Customers"), [&](const DbRow &row) {
            const DbResultSet inner = c.Query(QStringLiteral("SELECT 1"));
            seen << QStringLiteral("%1:%2").arg(row.AsInteger(0)).arg(inner.AsInteger(0, 0));
        });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(seen, (QStringList{"1:1", "2:1", "3:1"}));
}

// In an ODBC connection string ";" ends an attribute and "}" closes a braced value, so a name
// holding both must be braced and its "}" doubled, as in {we;ird}}db}. Passed on raw, it would be
// cut at the semicolon.
TEST_F(OdbcWire, OddDatabaseNameReachesTheServerAsOneValue)
{
    OdbcConnection c(Settings(QStringLiteral("we;ird}db")));
    c.Open();
    EXPECT_EQ(c.CurrentDatabase(), QStringLiteral("we;ird}db"));
    c.Execute(QStringLiteral("SELECT 1"));
    // Asks the server's side as well, which knows the database only by the name that really
    // arrived.
    const QStringList batches = server->Model().Batches(QStringLiteral("we;ird}db"));
    EXPECT_TRUE(batches.contains(QStringLiteral("SELECT 1"))) << batches.join('|').toStdString();
}

TEST_F(OdbcWire, UseSwitchesTheDatabase)
{
    OdbcConnection c(Settings(QStringLiteral("master")));
    c.Open();
    const DbBatchResult r = c.Execute(QStringLiteral("USE [Sales]"));
    // The connection follows a switch made by a plain batch, so the name given in the settings is
    // no more than the starting value.
    EXPECT_EQ(c.CurrentDatabase(), QStringLiteral("Sales"));
    ASSERT_FALSE(r.messages.empty());
    // 5701 is the server's notice that the database context changed. It is information and not an
    // error, so it arrives in messages and nothing is thrown.
    EXPECT_EQ(r.messages[0].nativeError, 5701);
    EXPECT_EQ(c.Query(QStringLiteral("SELECT id, name FROM dbo.Customers")).RowCount(), 3);
}

TEST_F(OdbcWire, DroppedConnectionIsReportedAsLost)
{
    OdbcConnection c(Settings());
    c.Open();
    // The fault waits for a batch that matches "Customers" and then cuts the connection. It is
    // spent by that one batch: the same query succeeds at the end of the test without the fault
    // being removed.
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    drop.match = QRegularExpression(QStringLiteral("Customers"));
    server->Model().InjectFault(drop);
    try {
        c.Execute(QStringLiteral("SELECT id, name FROM dbo.Customers"));
        FAIL() << "no error";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsConnectionLost()) << e.SqlState().toStdString() << " " << e.what();
    }
    // The connection has to notice the loss by itself. IsOpen() is already false before Close() is
    // called, and the Close() that follows must cope with a session that is gone.
    EXPECT_FALSE(c.IsOpen());
    // The connection opens again.
    c.Close();
    c.Open();
    EXPECT_EQ(c.Query(QStringLiteral("SELECT id, name FROM dbo.Customers")).RowCount(), 3);
}

// Opening again after a lost connection, without a Close between, keeps
// no handle or socket of the lost one.
TEST_F(OdbcWire, ReopenAfterALostConnectionKeepsNothingOfIt)
{
    // Lists /proc/self/fd, where Linux shows the descriptors of the running process. The fixture
    // server runs in this process too, so its ends of the connections are found there as well.
    auto openFiles = [] {
        return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size();
    };
    OdbcConnection c(Settings());
    c.Open();
    // One query runs before the first count, so that what the connection opens on first use is
    // already part of the baseline.
    c.Query(QStringLiteral("SELECT 1"));
    const qsizetype before = openFiles();
    // Four rounds make a leak add up: one descriptor left behind in each would end at before + 4.
    for (int i = 0; i < 4; ++i) {
        FixtureFault drop;
        drop.kind = FixtureFault::Drop;
        drop.match = QRegularExpression(QStringLiteral("Customers"));
        server->Model().InjectFault(drop);
        EXPECT_THROW(c.Execute(QStringLiteral("SELECT id, name FROM dbo.Customers")), EDbError);
        // Stops the test if the loss went unnoticed, since the Open() that follows is meant to
        // start from a lost connection.
        ASSERT_FALSE(c.IsOpen());
        c.Open();
        EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
    }
    // At most, not exactly, the earlier number: having fewer descriptors open is no leak.
    EXPECT_LE(openFiles(), before);
}

TEST_F(OdbcWire, InjectedErrorFailsTheChosenBatchOnly)
{
    OdbcConnection c(Settings());
    c.Open();
    // kind is left at its default, which here makes the batch fail with the number, severity and
    // text given. The pattern is anchored at both ends, so a longer batch that merely contains
    // SELECT 1 does not set it off.
    FixtureFault f;
    f.match = QRegularExpression(QStringLiteral("^SELECT 1$"));
    f.number = 1205;
    f.severity = 13;
    f.text = QStringLiteral("Transaction was deadlocked.");
    server->Model().InjectFault(f);
    // EXPECT_THROW checks the type and drops the exception. The inner catch therefore looks at the
    // number first and then rethrows, so that the outer check still sees it.
    EXPECT_THROW(
        {
            try {
                c.Execute(QStringLiteral("SELECT 1"));
            } catch (const EDbError &e) {
                EXPECT_EQ(e.NativeError(), 1205);
                throw;
            }
        },
        EDbError);
    // The same text succeeds now: the fault was used up, and an error reported by the server did
    // not cost the connection.
    EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
}

TEST_F(OdbcWire, RolledBackTransactionLeavesTheRollbackInTheJournal)
{
    const QStringList kinds = {"begin", "commit", "rollback", "batch"};
    for (const char *tds : {"7.4", "7.1"}) {
        SCOPED_TRACE(tds);
        // Both versions share one server, so the journal is emptied before each part; otherwise
        // entries of an earlier round could satisfy or spoil the checks.
        server->Model().ClearJournal();
        OdbcConnection c(Settings(QStringLiteral("Sales"), QString::fromLatin1(tds)));
        c.Open();
        c.BeginTransaction();
        EXPECT_TRUE(c.InTransaction());
        EXPECT_EQ(c.ExecuteNoRecords(QStringLiteral("UPDATE dbo.Customers SET name = name")), 3);
        c.Rollback();
        EXPECT_FALSE(c.InTransaction());
        const QStringList j = JournalKinds(kinds);
        // Splits the journal at the UPDATE: mid(0, update) is what came before it and mid(update)
        // is the statement and what followed.
        const qsizetype update = j.indexOf(QStringLiteral("UPDATE dbo.Customers SET name = name"));
        ASSERT_GE(update, 0) << j.join('|').toStdString();
        // The start of a transaction may be journaled as a begin entry or as the batch BEGIN
        // TRANSACTION; either is accepted as long as it precedes the UPDATE.
        EXPECT_TRUE(j.mid(0, update).contains(QStringLiteral("begin")) ||
                    j.mid(0, update).contains(QStringLiteral("BEGIN TRANSACTION")))
            << j.join('|').toStdString();
        EXPECT_TRUE(j.mid(update).contains(QStringLiteral("rollback"))) << j.join('|').toStdString();
        // A commit after the UPDATE would have made the change permanent, even with a rollback
        // behind it.
        EXPECT_FALSE(j.mid(update).contains(QStringLiteral("commit"))) << j.join('|').toStdString();

        // A commit reaches the server as a commit.
        server->Model().ClearJournal();
        c.BeginTransaction();
        c.Execute(QStringLiteral("UPDATE dbo.Customers SET name = name"));
        c.Commit();
        const QStringList jc = JournalKinds(kinds);
        const qsizetype uc = jc.indexOf(QStringLiteral("UPDATE dbo.Customers SET name = name"));
        ASSERT_GE(uc, 0);
        // (The driver then ends the empty transaction it began after the
        // commit with a rollback.)
        const qsizetype commit = jc.indexOf(QStringLiteral("commit"), uc);
        // Both searches start at the UPDATE and give -1 when nothing is found. A missing commit
        // therefore fails the first check, while a missing rollback passes the second.
        const qsizetype rollback = jc.indexOf(QStringLiteral("rollback"), uc);
        EXPECT_GT(commit, uc) << jc.join('|').toStdString();
        EXPECT_TRUE(rollback < 0 || rollback > commit) << jc.join('|').toStdString();

        // An open transaction is rolled back before the connection closes.
        server->Model().ClearJournal();
        c.BeginTransaction();
        c.Execute(QStringLiteral("UPDATE dbo.Customers SET name = name"));
        // Close() is called with the transaction still open and no Rollback() before it; the
        // rollback expected below has to come from closing.
        c.Close();
        const QStringList j2 = JournalKinds(kinds);
        const qsizetype u2 = j2.indexOf(QStringLiteral("UPDATE dbo.Customers SET name = name"));
        ASSERT_GE(u2, 0);
        EXPECT_TRUE(j2.mid(u2).contains(QStringLiteral("rollback"))) << j2.join('|').toStdString();
    }
}

// Execute() blocks this thread, so Cancel() has to be called from a second one on the same
// connection object.
TEST_F(OdbcWire, CancelStopsARunningStatement)
{
    OdbcConnection c(Settings());
    c.Open();
    // Cancel once the server has the statement (bounded wait).
    std::thread canceller([&] {
        // Polls at most 300 times 10 ms, about 3 seconds. If the batch never shows up, the loop
        // still ends and cancels, so join() cannot wait forever.
        for (int i = 0;
             i < 300 && !server->Model().Batches().contains(QStringLiteral("WAITFOR DELAY '00:00:05'")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The journal shows when the batch reached the server, not what the client is doing; the
        // pause gives the driver time to be waiting for the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        c.Execute(QStringLiteral("WAITFOR DELAY '00:00:05'"));
        // Not FAIL(), which would return past join(): destroying a std::thread that is still
        // joinable terminates the program.
        ADD_FAILURE() << "not cancelled";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsCancelled()) << e.SqlState().toStdString() << " " << e.what();
    }
    canceller.join();
    // Left alone, the statement would take 5 seconds. The latest cancel comes after about 3, so
    // finishing within 4 shows that it was cut short and did not simply run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
}

TEST_F(OdbcWire, CommandTimeoutFailsAsTimeout)
{
    OdbcConnection c(Settings());
    c.Open();
    // One second against a delay of five, so the client gives up long before the server would
    // answer.
    c.SetCommandTimeout(1);
    try {
        c.Execute(QStringLiteral("WAITFOR DELAY '00:00:05'"));
        FAIL() << "no timeout";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsTimeout()) << e.SqlState().toStdString() << " " << e.what();
    }
    // The timeout ends the statement and not the session; the same connection answers again, still
    // under the limit of one second.
    EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
}

TEST_F(OdbcWire, VersionProbesAnswerPerMajorVersion)
{
    OdbcConnection c(Settings());
    c.Open();
    const DbResultSet msver = c.Query(QStringLiteral("EXEC master..xp_msver"));
    const int name = msver.ColumnIndex(QStringLiteral("Name"));
    const int value = msver.ColumnIndex(QStringLiteral("Character_Value"));
    // A column that is not found gives a negative index, so the test stops here before the loop
    // reads a cell with it.
    ASSERT_GE(name, 0);
    ASSERT_GE(value, 0);
    QString product;
    // Looks the property up by its name and not by its row number. If it is missing, product stays
    // empty and the comparison below fails.
    for (qsizetype r = 0; r < msver.RowCount(); ++r)
        if (msver.AsTrimmedString(r, name) == QLatin1String("ProductVersion"))
            product = msver.AsTrimmedString(r, value);
    EXPECT_EQ(product, QStringLiteral("10.50.1600.1"));
    // The two probes have to agree: 10.50 is the version number of SQL Server 2008 R2.
    EXPECT_TRUE(c.Query(QStringLiteral("SELECT @@VERSION"))
                    .AsString(0, 0)
                    .startsWith("Microsoft SQL Server 2008 R2"));
    const DbResultSet info = c.Query(
        QStringLiteral("SELECT USER AS usr, SYSTEM_USER AS lgn, SERVERPROPERTY('MachineName') AS host, "
                       "SERVERPROPERTY('InstanceName') AS instance"));
    DbRow row(info, 0);
    EXPECT_EQ(row.AsString("usr"), QStringLiteral("dbo"));
    EXPECT_EQ(row.AsString("lgn"), QStringLiteral("sa"));
    EXPECT_EQ(row.AsString("host"), QStringLiteral("FIXTURE"));
    // A default instance has no name, and the server reports that as NULL and not as an empty
    // text.
    EXPECT_TRUE(row.IsNull("instance"));
}

// Values far longer than one read of the driver come back whole.
TEST_F(OdbcWire, LongValuesComeBackWhole)
{
    // Every line carries its own number, so a chunk that is lost, repeated or out of place changes
    // the text. The Greek letters take two bytes in UTF-16, as the ASCII ones do, but would not
    // survive an 8-bit detour.
    QString text;
    for (int i = 0; text.size() < 100000; ++i)
        text += QStringLiteral("line %1 Ωμέγα\r\n").arg(i);
    // Steps of 7 modulo 256 go through all 256 byte values before they repeat (0, 7, 14, ... 252,
    // 3, ...), so zero bytes and bytes above 127 fall at many places within the 70,000.
    QByteArray bytes(70000, '\0');
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    auto set = std::make_shared<FixtureResultSet>();
    bool ok = false;
    set->columns = {{QStringLiteral("m"), FixtureType::Parse(QStringLiteral("nvarchar(max)"), &ok), true},
                    {QStringLiteral("n"), FixtureType::Parse(QStringLiteral("ntext"), &ok), true},
                    {QStringLiteral("b"), FixtureType::Parse(QStringLiteral("varbinary(max)"), &ok), true}};
    // The model holds cells as text, so the binary value is given as hex digits, two for each
    // byte.
    set->rows.push_back({{text, text, QString::fromLatin1(bytes.toHex())}, 0});
    // A cell without a value is std::nullopt; a QString() is an empty text. The checks below
    // depend on this difference: column 0 must be empty but not NULL, and column 1 must be NULL.
    set->rows.push_back({{QString(), std::nullopt, QString()}, 0});
    FixtureItem item;
    item.kind = FixtureItem::ResultSet;
    item.resultSet = set;
    // Adds the rule while the server is running. It has to be in place before the query is sent,
    // since a batch that no rule knows fails.
    server->Model().AddRule(QString(), QStringLiteral("^SELECT long$"), {item});
    for (const char *tds : {"7.4", "7.1"}) {
        SCOPED_TRACE(tds);
        OdbcConnection c(Settings(QStringLiteral("Sales"), QString::fromLatin1(tds)));
        c.Open();
        const DbResultSet r = c.Query(QStringLiteral("SELECT long"));
        ASSERT_EQ(r.RowCount(), 2);
        EXPECT_EQ(r.AsString(0, 0), text);
        EXPECT_EQ(r.AsString(0, 1), text);
        EXPECT_EQ(r.AsBytes(0, 2), bytes);
        EXPECT_FALSE(r.IsNull(1, 0));
        EXPECT_EQ(r.AsString(1, 0), QString());
        EXPECT_TRUE(r.IsNull(1, 1));
    }
}

// Long columns between short ones: the short ones come from bound buffers,
// the long ones from SQLGetData after each fetch; every row keeps its own
// values and NULLs.
TEST_F(OdbcWire, ShortAndLongColumnsInterleavedKeepEachRowsValues)
{
    auto set = std::make_shared<FixtureResultSet>();
    bool ok = false;
    auto type = [&ok](const char *text) { return FixtureType::Parse(QString::fromLatin1(text), &ok); };
    // The columns alternate: id, name and flag are short, while body, blob and note are long. A
    // mix-up between the two ways of reading would put a value under its neighbour.
    set->columns = {{QStringLiteral("id"), type("int"), true},
                    {QStringLiteral("body"), type("nvarchar(max)"), true},
                    {QStringLiteral("name"), type("nvarchar(20)"), true},
                    {QStringLiteral("blob"), type("varbinary(max)"), true},
                    {QStringLiteral("flag"), type("bit"), true},
                    {QStringLiteral("note"), type("nvarchar(max)"), true}};
    // 40,001 characters with Ω at the very end, so a value that is cut short loses a character
    // that is easy to recognise.
    const QString longText = QString(40000, QLatin1Char('x')) + QStringLiteral("Ω");
    set->rows.push_back({{QStringLiteral("1"), longText, QStringLiteral("first"), QStringLiteral("0A0B"),
                          QStringLiteral("1"), std::nullopt},
                         0});
    // The NULLs move from row to row. Here body is NULL right after a row that filled it with
    // 40,001 characters, so a buffer or length left over from that row would show as a value.
    set->rows.push_back({{std::nullopt, std::nullopt, QStringLiteral("second"), std::nullopt,
                          QStringLiteral("0"), QStringLiteral("n2")},
                         0});
    set->rows.push_back({{QStringLiteral("3"), QStringLiteral("b3"), std::nullopt, QStringLiteral("FF"),
                          std::nullopt, QStringLiteral("n3")},
                         0});
    FixtureItem item;
    item.kind = FixtureItem::ResultSet;
    item.resultSet = set;
    server->Model().AddRule(QString(), QStringLiteral("^SELECT mixed$"), {item});
    OdbcConnection c(Settings());
    c.Open();
    const DbResultSet r = c.Query(QStringLiteral("SELECT mixed"));
    ASSERT_EQ(r.RowCount(), 3);
    ASSERT_EQ(r.ColumnCount(), 6);
    EXPECT_EQ(r.AsInteger(0, 0), 1);
    EXPECT_EQ(r.AsString(0, 1), longText);
    EXPECT_EQ(r.AsString(0, 2), QStringLiteral("first"));
    EXPECT_EQ(r.AsBytes(0, 3), QByteArray::fromHex("0A0B"));
    EXPECT_TRUE(r.AsBool(0, 4));
    EXPECT_TRUE(r.IsNull(0, 5));
    // These cells had values in the row before, and an old indicator would report them as present.
    // The reverse is checked in column 5, which goes from NULL to "n2".
    EXPECT_TRUE(r.IsNull(1, 0));
    EXPECT_TRUE(r.IsNull(1, 1));
    EXPECT_EQ(r.AsString(1, 2), QStringLiteral("second"));
    EXPECT_TRUE(r.IsNull(1, 3));
    EXPECT_FALSE(r.AsBool(1, 4));
    EXPECT_EQ(r.AsString(1, 5), QStringLiteral("n2"));
    EXPECT_EQ(r.AsInteger(2, 0), 3);
    EXPECT_EQ(r.AsString(2, 1), QStringLiteral("b3"));
    EXPECT_TRUE(r.IsNull(2, 2));
    EXPECT_EQ(r.AsBytes(2, 3), QByteArray::fromHex("FF"));
    EXPECT_TRUE(r.IsNull(2, 4));
    EXPECT_EQ(r.AsString(2, 5), QStringLiteral("n3"));
}

// The cell texts the server reads on its quick paths (plain digits, one
// character bits, nvarchar and nvarchar(max) without a copy) and those it
// leaves to the general reading arrive as the general reading gives them.
TEST(OdbcWireCells, CellTextsArriveAsTheGeneralReadingGivesThem)
{
    // One fixture row and what the client should read from it. The first text of each pair is
    // written into the fixture as it stands, quotes included; a null shortValue or bodyValue means
    // that a NULL is expected.
    struct Case {
        const char *id;
        qint64 idValue;
        const char *flag;
        bool flagValue;
        const char *shortText; // nvarchar(4)
        const char *shortValue;
        const char *body; // nvarchar(max)
        const char *bodyValue;
    };
    // Plain cells stand next to their awkward forms. Quoted blanks around 12 still give 12,
    // "abcdef" is cut to the four characters of its column, a quoted empty text is empty while a
    // bare NULL is NULL, and 𝄞 takes two of the four units. The numbers with 18 and 19 digits
    // matter because 19 digits are where a qint64 can overflow.
    const Case cases[] = {
        {"12", 12, "1", true, "abcd", "abcd", "x", "x"},
        {"\" 12 \"", 12, "0", false, "abcdef", "abcd", "\"\"", ""},
        {"-5", -5, "\" 0 \"", false, "\"\"", "", "NULL", nullptr},
        {"+7", 7, "false", false, "NULL", nullptr, "\"𝄞 line | pipe \"", "𝄞 line | pipe "},
        {"-0", 0, "FALSE", false, "Ω", "Ω", "ab", "ab"},
        {"123456789012345678", 123456789012345678LL, "true", true, "𝄞", "𝄞", "z", "z"},
        {"1234567890123456789", 1234567890123456789LL, "\" 1 \"", true, "a", "a", "z", "z"},
        {"NULL", 0, "NULL", false, "a", "a", "z", "z"},
    };
    QString text = QStringLiteral("login sa pw\ndatabase D\nrule ^SELECT cells$\n  result\n"
                                  "    column id bigint\n    column flag bit\n"
                                  "    column short nvarchar(4)\n    column body nvarchar(max)\n");
    for (const Case &c : cases)
        text += QStringLiteral("    row %1 | %2 | %3 | %4\n")
                    .arg(QString::fromUtf8(c.id), QString::fromUtf8(c.flag), QString::fromUtf8(c.shortText),
                         QString::fromUtf8(c.body));
    text += QStringLiteral("end\n");
    FixtureServer server(FixtureModel::FromText(text, QStringLiteral("<cells>")));
    server.Start();
    for (const char *tds : {"7.4", "7.1"}) {
        SCOPED_TRACE(tds);
        OdbcConnection c(server.Settings(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("D"),
                                         QString::fromLatin1(tds)));
        c.Open();
        const DbResultSet set = c.Query(QStringLiteral("SELECT cells"));
        // Row i belongs to cases[i], so a missing row has to stop the test before the wrong pairs
        // are compared.
        ASSERT_EQ(set.RowCount(), qsizetype(std::size(cases)));
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case &k = cases[i];
            SCOPED_TRACE(i);
            const qsizetype row = qsizetype(i);
            // Made a QByteArray to compare the characters; two char pointers would compare as
            // addresses. In this case id and flag are both NULL, and idValue and flagValue are not
            // looked at.
            if (QByteArray(k.id) == "NULL") {
                EXPECT_TRUE(set.IsNull(row, 0));
                EXPECT_TRUE(set.IsNull(row, 1));
            } else {
                EXPECT_EQ(set.AsInt64(row, 0), k.idValue);
                EXPECT_EQ(set.AsBool(row, 1), k.flagValue);
            }
            // Tests both directions: a NULL that arrives as a value fails, and so does an empty
            // text that arrives as NULL.
            EXPECT_EQ(set.IsNull(row, 2), k.shortValue == nullptr);
            if (k.shortValue) {
                EXPECT_EQ(set.AsString(row, 2), QString::fromUtf8(k.shortValue));
            }
            EXPECT_EQ(set.IsNull(row, 3), k.bodyValue == nullptr);
            if (k.bodyValue) {
                EXPECT_EQ(set.AsString(row, 3), QString::fromUtf8(k.bodyValue));
            }
        }
    }
}

// Integers and national text are read as the bytes the server sent: each
// integer width keeps its sign (tinyint and bit have none), nchar keeps its
// padding, and a surrogate pair survives at the end of a bounded column
// and across the chunks of a long one.
TEST(OdbcWireCells, IntegersAndNationalTextKeepEveryValueAsSent)
{
    // A column type, the cell as written in the fixture, and the number the client must read back.
    struct Case {
        const char *type;
        const char *cell;
        qint64 value;
    };
    // Both ends of the signed types and of tinyint. The LL suffix is there because 2147483648 does
    // not fit an int, and the lowest bigint comes from numeric_limits because its digits without
    // the sign exceed the largest signed literal.
    const Case integers[] = {
        {"tinyint", "0", 0},
        {"tinyint", "255", 255},
        {"smallint", "-32768", -32768},
        {"smallint", "32767", 32767},
        {"int", "-2147483648", -2147483648LL},
        {"int", "-1", -1},
        {"int", "2147483647", 2147483647},
        {"bigint", "-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"bigint", "9223372036854775807", std::numeric_limits<qint64>::max()},
        {"bit", "1", 1},
        {"bit", "0", 0},
    };
    // 16,383 units, then a pair that the first 32 KB chunk of a long value
    // cuts in two.
    const QString pair = QStringLiteral("𝄞");
    // 16,383 units are 32,766 bytes. The first half of the pair fills bytes 32,767 and 32,768, and
    // the second half opens the next chunk. Joining the chunks must not treat either half as a
    // character of its own.
    const QString longText = QString(16383, QLatin1Char('x')) + pair + QStringLiteral("Ω end");
    QString text = QStringLiteral("login sa pw\ndatabase D\n");
    // One rule per integer, told apart by its index. The closing "$" matters: with eleven rules,
    // the pattern for i1 would otherwise match SELECT i10 as well.
    for (size_t i = 0; i < std::size(integers); ++i)
        text += QStringLiteral("rule ^SELECT i%1$\n  result\n    column v %2\n    row %3\n    row NULL\nend\n")
                    .arg(i)
                    .arg(QString::fromLatin1(integers[i].type), QString::fromLatin1(integers[i].cell));
    // "a" and the pair make exactly the three units of nvarchar(3), so a limit that counts too few
    // would split the pair. The second row sets NULL beside empty texts.
    text += QStringLiteral("rule ^SELECT texts$\n  result\n    column fixed nchar(4)\n    column short nvarchar(3)\n"
                           "    column body nvarchar(max)\n    column old ntext\n"
                           "    row \"Ω\" | \"a") +
            pair + QStringLiteral("\" | ") + longText + QStringLiteral(" | ") + longText +
            QStringLiteral("\n    row NULL | \"\" | \"\" | NULL\nend\n");
    // Long values around 8 KB, the start that a fetch reads with the row.
    const int lengths[] = {4095, 4096, 4097, 12289};
    text += QStringLiteral("rule ^SELECT edges$\n  result\n    column t nvarchar(max)\n    column b varbinary(max)\n");
    // The texts take 8,190, 8,192, 8,194 and 24,578 bytes: just under, exactly at and just over 8
    // KB, then two bytes past three times that. The binary cell gets 2 * n hex digits, hence n
    // bytes of AA. Ω comes last, so a lost end shows.
    for (int n : lengths)
        text += QStringLiteral("    row %1%2 | 0x%3\n")
                    .arg(QString(n - 1, QLatin1Char('y')), QStringLiteral("Ω"), QString(2 * n, QLatin1Char('A')));
    text += QStringLiteral("end\n");
    FixtureServer server(FixtureModel::FromText(text, QStringLiteral("<bytes>")));
    server.Start();
    for (const char *tds : {"7.4", "7.1"}) {
        SCOPED_TRACE(tds);
        OdbcConnection c(server.Settings(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("D"),
                                         QString::fromLatin1(tds)));
        c.Open();
        for (size_t i = 0; i < std::size(integers); ++i) {
            SCOPED_TRACE(integers[i].cell);
            SCOPED_TRACE(integers[i].type);
            const DbResultSet set = c.Query(QStringLiteral("SELECT i%1").arg(i));
            ASSERT_EQ(set.RowCount(), 2);
            EXPECT_EQ(set.AsInt64(0, 0), integers[i].value);
            // The text form has to agree with the number, which guards the sign and all 19 digits
            // of the bigint limits.
            EXPECT_EQ(set.AsString(0, 0), QString::number(integers[i].value));
            EXPECT_TRUE(set.IsNull(1, 0));
        }
        const DbResultSet t = c.Query(QStringLiteral("SELECT texts"));
        ASSERT_EQ(t.RowCount(), 2);
        // nchar(4) pads one character with three blanks, and AsString() leaves them in place.
        EXPECT_EQ(t.AsString(0, 0), QStringLiteral("Ω   "));
        EXPECT_EQ(t.AsString(0, 1), QStringLiteral("a") + pair);
        EXPECT_EQ(t.AsString(0, 2), longText);
        EXPECT_EQ(t.AsString(0, 3), longText);
        EXPECT_TRUE(t.IsNull(1, 0));
        EXPECT_FALSE(t.IsNull(1, 1));
        EXPECT_EQ(t.AsString(1, 1), QString());
        EXPECT_EQ(t.AsString(1, 2), QString());
        EXPECT_TRUE(t.IsNull(1, 3));

        // Execute() and not Query(), because the messages are checked as well. The rule sends
        // none, so anything found there, such as a notice of cut data, would come from reading the
        // long values in pieces.
        const DbBatchResult edges = c.Execute(QStringLiteral("SELECT edges"));
        EXPECT_TRUE(edges.messages.empty());
        ASSERT_EQ(edges.resultSets.size(), 1u);
        const DbResultSet &e = edges.resultSets.front();
        ASSERT_EQ(e.RowCount(), qsizetype(std::size(lengths)));
        for (size_t i = 0; i < std::size(lengths); ++i) {
            SCOPED_TRACE(lengths[i]);
            EXPECT_EQ(e.AsString(qsizetype(i), 0), QString(lengths[i] - 1, QLatin1Char('y')) + QStringLiteral("Ω"));
            EXPECT_EQ(e.AsBytes(qsizetype(i), 1), QByteArray(lengths[i], char(0xAA)));
        }
    }
}
