// The connection host through the ODBC driver and the fixture server.

#include "mssql/MSSQLHost.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Runs a fixture server on a real port for one test and makes hosts that reach it through the
// driver. In the tests the host is declared after this object, so it is destroyed first, while the
// server still exists. The list of installed providers is shared state outside the object, set
// here and reset in the destructor.
struct WireHost {
    // The facts of the version come first, then the common fixture text, then the extra text of
    // the test. The line breaks between them keep the last line of one part from running into the
    // first of the next.
    explicit WireHost(const QString &facts, const QString &extra = QString())
        : server(FixtureModel::FromText(facts + QLatin1Char('\n') + ReadFixtureText("host.fixture") +
                                            QLatin1Char('\n') + extra,
                                        QStringLiteral("host.fixture")))
    {
        server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    }
    // Some tests narrow the provider list after construction, and without the reset that choice
    // would carry over into the next test.
    ~WireHost() { ResetInstalledProviders(); }

    std::unique_ptr<TMSHost> Host(const QString &login = QStringLiteral("sa"),
                                  const QString &password = QStringLiteral("Secret#1"))
    {
        auto host = std::make_unique<TMSHost>();
        // The port is taken from the running server and written after a comma, the form
        // SetHostName splits into name and port.
        host->SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        host->SetUserName(login);
        host->SetPassword(password);
        return host;
    }
    // Gives the TDS version of each login since the journal was last cleared, in order of arrival.
    // Refused logins count too, which PasswordsAndRefusals relies on.
    QStringList LoginVersions()
    {
        QStringList out;
        for (const FixtureJournalEntry &e : server.Model().Journal())
            if (e.kind == QLatin1String("login"))
                out << e.tdsVersion;
        return out;
    }

    FixtureServer server;
};

} // namespace

TEST(MSSQLHostWire, VersionAndIdentityPerServer)
{
    // On version 7 the machine and server name come from the address the client used, without the
    // port, hence 127.0.0.1. Later versions report SRV01 themselves. The logins column shows the
    // second login with 7.1 that servers before version 9 need.
    const struct {
        int version;
        const char *more;
        const char *machine;
        const char *instance;
        const char *serverName;
        const char *logins;
    } cases[] = {
        {7, "", "127.0.0.1", "", "127.0.0.1", "7.4 7.1"},
        {8, "", "SRV01", "", "SRV01", "7.4 7.1"},
        {9, "", "SRV01", "", "SRV01", "7.4"},
        {10, "property InstanceName SQL2008\n", "SRV01", "SQL2008", "SRV01\\SQL2008", "7.4"},
        {11, "", "SRV01", "", "SRV01", "7.4"},
    };
    for (const auto &c : cases) {
        WireHost w(facts(c.version, QString::fromLatin1(c.more)));
        auto host = w.Host();
        ASSERT_TRUE(host->Connect()) << c.version;
        EXPECT_EQ(host->ServerVersion, c.version);
        EXPECT_EQ(host->MachineName, QString::fromLatin1(c.machine)) << c.version;
        EXPECT_EQ(host->InstanceName, QString::fromLatin1(c.instance)) << c.version;
        EXPECT_EQ(host->ServerName, QString::fromLatin1(c.serverName)) << c.version;
        EXPECT_EQ(w.LoginVersions().join(' '), QString::fromLatin1(c.logins)) << c.version;
        // The built-in permissions are expected from version 9 on, and the list has to be empty
        // below that.
        EXPECT_EQ(host->BuiltinPermissions().Count() > 0, c.version >= 9);
        host->Disconnect();
    }
}

TEST(MSSQLHostWire, VersionProbeFallbacksAndFrenchNames)
{
    {
        WireHost w(facts(
            7, QStringLiteral("version-text Microsoft SQL Server  7.00 - 7.00.623 (Intel X86) \\n\\tNov "
                              "27 1998 22:20:07\\n")));
        FixtureFault fault;
        fault.match = QRegularExpression(QStringLiteral("xp_msver"));
        // Keeps xp_msver refused for both logins a version 7 server gets, so the version has to
        // come from the text above.
        fault.remaining = -1;
        w.server.Model().InjectFault(fault);
        auto host = w.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductVersion")), "7.00.623");
        EXPECT_EQ(host->ServerVersion, 7);
    }
    {
        WireHost w(facts(10), ReadFixtureText("msver-french.fixture"));
        auto host = w.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductVersion")), "10.50.1600.1");
        // Over the wire this also checks that a letter beyond ASCII passes through the driver
        // unchanged.
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("Language")), "Français (France)");
        EXPECT_EQ(host->WindowsVersion, 61u);
    }
}

TEST(MSSQLHostWire, ProvidersSendTheirTdsVersions)
{
    const struct {
        TMSOleDBProvider provider;
        const char *tds;
    } cases[] = {{msodpSQLOLEDB, "7.1"},
                 {msodpNativeClient, "7.2"},
                 {msodpNativeClient10, "7.3"},
                 {msodpNativeClient11, "7.4"}};
    for (const auto &c : cases) {
        WireHost w(facts(10));
        // Has to follow the construction of the WireHost, whose constructor installs all four
        // providers. With a single one left there is no other to switch to, so exactly one login
        // is expected.
        SetInstalledProviders({c.provider});
        auto host = w.Host();
        ASSERT_TRUE(host->Connect()) << c.tds;
        EXPECT_EQ(w.LoginVersions(), QStringList{QString::fromLatin1(c.tds)});
    }
    // A 2000 server reached through SQLNCLI ends on SQLOLEDB.
    WireHost w(facts(8));
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient});
    auto host = w.Host();
    ASSERT_TRUE(host->Connect());
    // SQLNCLI logs in with 7.2 and learns that the server is version 8, then SQLOLEDB logs in
    // again with 7.1 and stays in the connection string.
    EXPECT_EQ(w.LoginVersions(), QStringList({"7.2", "7.1"}));
    EXPECT_EQ(GetConnectionStringValue(host->Connection(), QStringLiteral("Provider")), "SQLOLEDB");
    QStringList list;
    host->ListDatabases(list, false, false);
    EXPECT_EQ(list.join(' '), "Archive master Sales");
}

// Follows passwords on their way through the connection string and the driver: one with special
// characters that must arrive intact, one that cannot be sent, and one that the server refuses.
TEST(MSSQLHostWire, PasswordsAndRefusals)
{
    WireHost w(facts(10));
    // Quotes, semicolons and equals signs reach the server as typed.
    auto odd = w.Host(QStringLiteral("odd"), QStringLiteral("pa\"s;w=1"));
    ASSERT_TRUE(odd->Connect());
    // The name is the server's answer after the login, so it shows that the odd password was
    // accepted for this very account.
    EXPECT_EQ(odd->LoginName, "odd");
    odd->Disconnect();

    // A "}" cannot reach FreeTDS: refused before any login, naming the
    // field and not the value.
    w.server.Model().ClearJournal();
    auto brace = w.Host(QStringLiteral("sa"), QStringLiteral("Sec}ret"));
    try {
        brace->Connect();
        FAIL() << "the password cannot be sent";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("password")));
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Sec}ret")));
    }
    EXPECT_TRUE(w.server.Model().Journal().empty());

    // A wrong password is one refused login.
    auto wrong = w.Host(QStringLiteral("sa"), QStringLiteral("wrong"));
    EXPECT_THROW(wrong->Connect(), EDbError);
    // The journal was empty before this connect, so the one entry is the refused login. A second
    // one would mean that the next provider had been tried with the same wrong password.
    EXPECT_EQ(w.LoginVersions().size(), 1);
}

TEST(MSSQLHostWire, LostConnectionsAndDatabaseLists)
{
    WireHost w(facts(10));
    auto host = w.Host();
    ASSERT_TRUE(host->Connect());
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    drop.match = QRegularExpression(QStringLiteral("sys\\.databases"));
    // Drops the connection once, at the list query. The host logs in again and repeats the query,
    // so the list below is complete for online databases without snapshots.
    w.server.Model().InjectFault(drop);
    QStringList list;
    host->ListDatabases(list, true, false);
    EXPECT_EQ(list.join(' '), "master Sales");

    drop.remaining = 2;
    // Two drops use up the query and its one repetition, so this time the error reaches the
    // caller.
    w.server.Model().InjectFault(drop);
    try {
        host->ListDatabases(list, false, true);
        FAIL() << "a second drop raises";
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsConnectionLost());
        // Both failures are told.
        EXPECT_EQ(e.Message().count(QStringLiteral("Communication link failure")), 2)
            << e.Message().toStdString();
    }
    // The failed call must not leave the host unusable: with both drops spent, the next query
    // works again without an explicit Connect.
    host->ListDatabases(list, false, true);
    EXPECT_EQ(list.join(' '), "Archive master Sales Sales_Snapshot");
    host->ListDatabases(list, true, true);
    EXPECT_EQ(list.join(' '), "master Sales Sales_Snapshot");
}

TEST(MSSQLHostWire, ScriptsInBothModes)
{
    WireHost w(facts(10));
    auto host = w.Host();
    ASSERT_TRUE(host->Connect());
    const QString three =
        QStringLiteral("CREATE TABLE dbo.A (i int)\r\nGO\r\nCREATE TABLE dbo.B (i int)\r\nGO\r\n"
                       "CREATE TABLE dbo.C (i int)\r\nGO\r\n");
    // The third batch fails, which also undoes the two before it. The message starts with the
    // failed batch and the server's text, and ends with the batches that had run and were
    // canceled, A before B.
    try {
        host->ExecuteScript(three, false);
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(
            e.Message().startsWith(QStringLiteral("CREATE TABLE dbo.C (i int)\r\n\r\nThere is already")));
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("canceled:\r\n\r\nCREATE TABLE dbo.A (i int)\r\n\r\n"
                                                        "CREATE TABLE dbo.B (i int)")));
    }

    // Confirmed mode without a question: rolled back.
    w.server.Model().ClearJournal();
    // With the second argument true the script runs in a transaction that needs a confirmation.
    // Nobody is there to give it, so the work is undone and the caller learns of it through
    // ETransactionRollback.
    EXPECT_THROW(host->ExecuteScript(QStringLiteral("CREATE TABLE dbo.A (i int)\r\nGO\r\n"), true),
                 ETransactionRollback);
    QStringList kinds;
    for (const FixtureJournalEntry &e : w.server.Model().Journal())
        kinds << e.kind;
    // (The driver's rollback asks for the next transaction at once; the
    // layer ends that one too.)
    EXPECT_EQ(kinds.mid(0, 3), QStringList({"begin", "batch", "rollback"}));
    EXPECT_FALSE(kinds.contains(QStringLiteral("commit")));

    w.server.Model().ClearJournal();
    // A script of blanks has to return before a transaction is begun, otherwise the journal would
    // show a begin and a rollback for nothing.
    host->ExecuteScript(QStringLiteral(" \r\n\t "), true);
    EXPECT_TRUE(w.server.Model().Journal().empty());
}

// A database that cannot be opened ends the provider tries after one login,
// whether the driver names it at the login (4060) or sets it after the
// connect, as it does for names beyond ASCII (911).
TEST(MSSQLHostWire, DatabaseThatCannotBeOpenedIsTriedOnce)
{
    const struct {
        const char *database;
        int error;
    } cases[] = {
        {"Nowhere", 4060},
        {"Nirgendwo Ω", 911},
    };
    for (const auto &c : cases) {
        // Read as UTF-8, because the second name ends in a letter beyond ASCII that has to come
        // back unchanged in the error message.
        const QString database = QString::fromUtf8(c.database);
        SCOPED_TRACE(c.database);
        WireHost w(facts(10));
        auto host = w.Host();
        host->SetDatabaseName(database);
        try {
            host->Connect();
            // Not fatal, so the login count and the connection state after the handler are still
            // checked for this row.
            ADD_FAILURE() << "the database cannot be opened";
        } catch (const EDbError &e) {
            EXPECT_EQ(e.NativeError(), c.error) << e.Message().toStdString();
            EXPECT_TRUE(e.Message().contains(database)) << e.Message().toStdString();
        }
        // In the 911 row the login itself succeeds and the failure comes afterwards. Even then no
        // other provider is tried, as it would meet the same missing database.
        EXPECT_EQ(w.LoginVersions(), QStringList{"7.4"});
        // The session that was already open in the 911 row has to be closed again, so the host
        // does not count as connected to the wrong database.
        EXPECT_FALSE(host->GetConnected());
    }
}
