// What crosses the wire whole between the data-access layer (unixODBC and
// the FreeTDS driver) and the fixture server: names beyond Latin-1, 8-bit
// text in the announced code page, every part of a batch.

#include "platform/DataAccessFixture.h"
#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Handed to Settings() as text, one connection per entry. The tests that loop over this list
// expect the same outcome at each version; the date and time test keeps its own list, because
// there the outcome changes at 7.3.
const char *const kTdsVersions[] = {"7.0", "7.1", "7.2", "7.3", "7.4"};

// Parses the fixture text and returns a server that has already been started, so a caller can ask
// it for Settings() at once. The text is decoded as UTF-8 because the fixtures hold characters
// such as Ω that Latin-1 lacks. The caller owns the server and declares it before its connections,
// so that it is destroyed after them.
std::unique_ptr<FixtureServer> startServer(const char *fixture)
{
    auto server = std::make_unique<FixtureServer>(FixtureModel::FromText(QString::fromUtf8(fixture)));
    server->Start();
    return server;
}

} // namespace

// Opens each name and checks it from both ends. The names differ in what they strain: one mixes
// Latin-1 letters with Ω, one stays within Latin-1, and one holds "]" and ";", which end a
// bracketed identifier and separate the parts of a connection string.
TEST(OdbcWireFidelity, DatabaseNamesBeyondLatin1OpenWhole)
{
    // No rule here covers SELECT 1, though the loop runs it; the test counts on the model
    // answering that batch by itself.
    auto server = startServer("login sa pw\n"
                              "database \"Bäckerei Ω\"\n"
                              "rule ^SELECT 2$\n  result\n    column n int\n    row 2\nend\n"
                              "database \"Grüße\"\n"
                              "database \"Ω]; DROP x\"\n");
    for (const char *tds : kTdsVersions) {
        for (const QString &db :
             {QStringLiteral("Bäckerei Ω"), QStringLiteral("Grüße"), QStringLiteral("Ω]; DROP x")}) {
            SCOPED_TRACE(std::string(tds) + " " + db.toStdString());
            OdbcConnection c(server->Settings(QStringLiteral("sa"), QStringLiteral("pw"), db,
                                              QString::fromLatin1(tds)));
            c.Open();
            EXPECT_EQ(c.CurrentDatabase(), db);
            c.Execute(QStringLiteral("SELECT 1"));
            // The model keeps batches by database, so finding the batch under this name shows that
            // the session ran there and that CurrentDatabase() did not merely repeat the setting.
            EXPECT_TRUE(server->Model().Batches(db).contains(QStringLiteral("SELECT 1")));
        }
    }
    // An unknown name still fails the opening, with the server's text.
    OdbcConnection c(server->Settings(QStringLiteral("sa"), QStringLiteral("pw"), QStringLiteral("Nirgendwo Ω")));
    // FAIL() returns from the test at once, so the check after the block is reached only when
    // Open() threw an EDbError.
    try {
        c.Open();
        FAIL() << "opened an unknown database";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Nirgendwo Ω"))) << e.what();
    }
    EXPECT_FALSE(c.IsOpen());
}

// A batch whose first statement fails goes on; everything it produces
// after the error reaches the caller, in memory as on the wire.
TEST(OdbcWireFidelity, WhatFollowsAFailingFirstStatementArrives)
{
    // The two errors enclose a row count, a message and a result, so a reader that stops at the
    // first error loses the rest, and one that collects errors but no messages loses "after" and
    // "last".
    const char *fixture = "login sa pw\n"
                          "rule ^BATCH$\n"
                          "  error 208 16 1 Invalid object name 'a'.\n"
                          "  rowcount 2\n"
                          "  message 0 0 1 after\n"
                          "  result\n    column n int\n    row 7\n"
                          "  error 207 16 1 Invalid column name 'b'.\n"
                          "  message 0 0 1 last\n"
                          "end\n";
    auto server = startServer(fixture);
    // Base class pointers let one loop put the same demands on the in-memory connection and the
    // ODBC ones; the string names the connection in a failure.
    std::vector<std::pair<std::string, std::unique_ptr<DbConnection>>> connections;
    // The in-memory connection takes the model itself from ModelPtr(), so a login and a password
    // are enough; there is no address to fill in.
    DbConnectionSettings memory;
    memory.login = QStringLiteral("sa");
    memory.password = QStringLiteral("pw");
    connections.emplace_back("memory", std::make_unique<FixtureConnection>(server->ModelPtr(), memory));
    for (const char *tds : kTdsVersions)
        connections.emplace_back(tds, std::make_unique<OdbcConnection>(server->Settings(
                                          QStringLiteral("sa"), QStringLiteral("pw"), QString(),
                                          QString::fromLatin1(tds))));
    for (auto &[name, c] : connections) {
        SCOPED_TRACE(name);
        c->Open();
        try {
            c->Execute(QStringLiteral("BATCH"));
            // ADD_FAILURE() does not return, so the remaining connections are still tried after
            // one of them misses the error.
            ADD_FAILURE() << "no error";
        } catch (const EDbError &e) {
            // Flattens the diagnostics to "number text" pieces joined by "|". Messages sent with
            // number 0 stand between the errors, as in "208 ...|0 after|207 ...", so the
            // comparison checks the order across both kinds. The row count and the result leave no
            // entry.
            QStringList got;
            for (const DbDiagnostic &d : e.Diagnostics())
                got << QStringLiteral("%1 %2").arg(d.nativeError).arg(d.text);
            EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(),
                      "208 Invalid object name 'a'.|0 after|207 Invalid column name 'b'.|0 last");
            // The exception as a whole takes the number of the first error, 208, and not that of
            // the later 207.
            EXPECT_EQ(e.NativeError(), 208);
        }
        // The answer to a new query must not be mixed up with leftovers of the failed batch.
        EXPECT_EQ(c->Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
    }
}

// 8-bit text travels in the code page the server announces (1252): the
// euro sign and the curly quotes arrive, what 1252 lacks is "?", in memory
// as on the wire.
TEST(OdbcWireFidelity, EightBitTextIsInTheAnnouncedCodePage)
{
    auto server = startServer("login sa pw\n"
                              "rule ^SELECT t$\n"
                              "  result\n"
                              "    column vc varchar(20)\n"
                              "    column c char(12)\n"
                              "    column tx text\n"
                              "    column vm varchar(max)\n"
                              "    column nv nvarchar(20)\n"
                              "    row “€uro” | ‘Œ’ Ω | Grüße € — ™ | š…ž 𝄞 | “€” Ω\n"
                              "end\n");
    // In the char(12) column ‘Œ’ and a blank make four characters, Ω becomes "?" as the fifth, and
    // seven blanks fill the rest. 𝄞 takes two UTF-16 units but yields one "?". The last column is
    // nvarchar, so its Ω survives.
    const QStringList expected = {QStringLiteral("“€uro”"), QStringLiteral("‘Œ’ ?       "),
                                  QStringLiteral("Grüße € — ™"), QStringLiteral("š…ž ?"),
                                  QStringLiteral("“€” Ω")};
    std::vector<std::pair<std::string, std::unique_ptr<DbConnection>>> connections;
    DbConnectionSettings memory;
    memory.login = QStringLiteral("sa");
    memory.password = QStringLiteral("pw");
    connections.emplace_back("memory", std::make_unique<FixtureConnection>(server->ModelPtr(), memory));
    for (const char *tds : kTdsVersions)
        connections.emplace_back(tds, std::make_unique<OdbcConnection>(server->Settings(
                                          QStringLiteral("sa"), QStringLiteral("pw"), QString(),
                                          QString::fromLatin1(tds))));
    for (auto &[name, c] : connections) {
        SCOPED_TRACE(name);
        c->Open();
        const DbResultSet r = c->Query(QStringLiteral("SELECT t"));
        ASSERT_EQ(r.RowCount(), 1);
        // Joining the cells gives one comparison per connection, and a failure then prints the
        // whole row.
        QStringList got;
        for (int col = 0; col < r.ColumnCount(); ++col)
            got << r.AsString(0, col);
        EXPECT_EQ(got.join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    }
}

// The date and time types of 2008 reach the caller as the server sends
// them: from TDS 7.3 on in their own types, before as nvarchar text.
TEST(OdbcWireFidelity, DateAndTimeTypesOfEachTdsVersion)
{
    // The first offset value is 23:30:05 of the previous day in UTC, and the last one would pass
    // the year 9999 there, so both show whether the local time and the offset are kept as sent.
    // The second row holds a NULL of each type.
    auto server = startServer("login sa pw\n"
                              "rule ^SELECT d$\n"
                              "  result\n"
                              "    column d date\n"
                              "    column t time\n"
                              "    column t0 time(0)\n"
                              "    column t3 time(3)\n"
                              "    column d2 datetime2\n"
                              "    column d20 datetime2(0)\n"
                              "    column o datetimeoffset\n"
                              "    column o2 datetimeoffset(2)\n"
                              "    row 2020-01-02 | 03:04:05.1234567 | 23:59:59 | 12:00:00.5 | "
                              "2020-01-02 03:04:05.1234567 | 0001-01-01 00:00:00 | "
                              "2020-01-02 00:30:05.1234567 +01:00 | 9999-12-31 23:59:59.99 -07:30\n"
                              "    row NULL | NULL | NULL | NULL | NULL | NULL | NULL | NULL\n"
                              "end\n");
    // Indexed by column. The fraction follows the declared scale: 12:00:00.5 in a time(3) column
    // reads 12:00:00.500, and scale 0 leaves no point at all.
    const QStringList asText = {QStringLiteral("2020-01-02"),
                                QStringLiteral("03:04:05.1234567"),
                                QStringLiteral("23:59:59"),
                                QStringLiteral("12:00:00.500"),
                                QStringLiteral("2020-01-02 03:04:05.1234567"),
                                QStringLiteral("0001-01-01 00:00:00"),
                                QStringLiteral("2020-01-02 00:30:05.1234567 +01:00"),
                                QStringLiteral("9999-12-31 23:59:59.99 -07:30")};
    // From TDS 7.3: date and datetime2 read as date-times.
    const QDateTime d(QDate(2020, 1, 2), QTime(0, 0), Qt::UTC);
    // QTime holds milliseconds, so of the fraction .1234567 just 123 remains.
    const QDateTime d2(QDate(2020, 1, 2), QTime(3, 4, 5, 123), Qt::UTC);
    const QDateTime d20(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    struct Version {
        const char *tds;
        bool native;
    } versions[] = {{"7.0", false}, {"7.1", false}, {"7.2", false}, {"7.3", true}, {"7.4", true}};
    for (const Version &v : versions) {
        DbConnectionSettings memory;
        memory.login = QStringLiteral("sa");
        memory.password = QStringLiteral("pw");
        // The in-memory connection gets the version too, since it has to change its types at 7.3
        // just as the wire does.
        memory.tdsVersion = QString::fromLatin1(v.tds);
        FixtureConnection inMemory(server->ModelPtr(), memory);
        OdbcConnection wire(server->Settings(QStringLiteral("sa"), QStringLiteral("pw"), QString(),
                                             QString::fromLatin1(v.tds)));
        // The casts give both pointers one type, without which the braced list could not be
        // deduced.
        for (DbConnection *c : {static_cast<DbConnection *>(&inMemory), static_cast<DbConnection *>(&wire)}) {
            SCOPED_TRACE(std::string(v.tds) + (c == &inMemory ? " memory" : " wire"));
            c->Open();
            const DbResultSet r = c->Query(QStringLiteral("SELECT d"));
            ASSERT_EQ(r.RowCount(), 2);
            ASSERT_EQ(r.ColumnCount(), asText.size());
            for (int col = 0; col < r.ColumnCount(); ++col) {
                SCOPED_TRACE(r.Column(col).name.toStdString());
                EXPECT_TRUE(r.IsNull(1, col));
                // Columns 0, 4 and 5 are the date and the two datetime2 columns. With native types
                // they are compared as date-times after the loop, so the text check leaves them
                // out.
                const bool dateTime = v.native && (col == 0 || col == 4 || col == 5);
                if (!dateTime) {
                    EXPECT_EQ(r.AsString(0, col).toStdString(), asText[col].toStdString());
                    // Accepts a text type or a type code below -150, because time and
                    // datetimeoffset keep types of their own when v.native is set; the checks
                    // after the loop then name them for columns 1 and 6.
                    EXPECT_TRUE(DbSqlType::IsText(r.Column(col).sqlType) || r.Column(col).sqlType < -150)
                        << r.Column(col).sqlType;
                }
                if (!v.native) {
                    EXPECT_EQ(r.Column(col).sqlType, DbSqlType::WVarChar);
                }
            }
            if (v.native) {
                EXPECT_EQ(r.AsDateTime(0, 0), d);
                EXPECT_EQ(r.AsDateTime(0, 4), d2);
                EXPECT_EQ(r.AsDateTime(0, 5), d20);
                EXPECT_EQ(r.Column(0).sqlType, DbSqlType::Date);
                EXPECT_EQ(r.Column(4).sqlType, DbSqlType::DateTime);
                EXPECT_EQ(r.Column(1).sqlType, DbSqlType::Time2);
                EXPECT_EQ(r.Column(6).sqlType, DbSqlType::DateTimeOffset);
            }
        }
    }
}
