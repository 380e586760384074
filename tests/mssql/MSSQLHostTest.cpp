// The connection host on the in-memory fixture connection.

#include "mssql/MSSQLHost.h"
#include "metadata/MetaRepository.h"
#include "mssql/server/MSHostMeta.h"

#include "HostFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

} // namespace

// Each row starts a fixture server of one version, connects, and compares what the host learnt
// about itself with the expected columns. The rows are independent, because the fixture and the
// host are built anew in every pass.
TEST(MSSQLHost, VersionAndIdentityPerServer)
{
    // The column named more is extra text for the fixture facts. The version 10 row uses it to
    // give the server an instance name, so machine SRV01 and instance SQL2008 have to come out
    // joined as SRV01\SQL2008. On version 7 the names follow what was typed instead: "srv" stays
    // "srv", while "(local)" and "LocalHost" become CLIENT in any letter case.
    const struct {
        int version;
        const char *hostName;
        const char *more;
        quint32 windows;
        const char *machine;
        const char *instance;
        const char *serverName;
        bool permissions;
    } cases[] = {
        {7, "srv", "", 50, "srv", "", "srv", false},
        {7, "(local)", "", 50, "CLIENT", "", "CLIENT", false}, // HOST_NAME() stays
        {7, "LocalHost", "", 50, "CLIENT", "", "CLIENT", false},
        {8, "srv", "", 52, "SRV01", "", "SRV01", false},
        {9, "srv", "", 52, "SRV01", "", "SRV01", true},
        {10, "srv\\SQL2008", "property InstanceName SQL2008\n", 61, "SRV01", "SQL2008", "SRV01\\SQL2008",
         true},
        {11, "srv", "", 61, "SRV01", "", "SRV01", true},
    };
    for (const auto &c : cases) {
        HostFixture f(facts(c.version, QString::fromLatin1(c.more)));
        auto host = f.Host(QString::fromLatin1(c.hostName));
        // A fatal check, because every later line reads fields that a successful connect fills in.
        // A failure here ends the whole test, not just this row.
        ASSERT_TRUE(host->Connect()) << c.version;
        EXPECT_TRUE(host->GetConnected());
        EXPECT_EQ(host->ServerVersion, c.version);
        EXPECT_EQ(host->WindowsVersion, c.windows) << c.version;
        EXPECT_EQ(host->MachineName, QString::fromLatin1(c.machine)) << c.version;
        EXPECT_EQ(host->InstanceName, QString::fromLatin1(c.instance)) << c.version;
        EXPECT_EQ(host->ServerName, QString::fromLatin1(c.serverName)) << c.version;
        EXPECT_EQ(host->LoginName, "sa");
        EXPECT_EQ(host->DatabaseUser, "dbo");
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductName")), "Microsoft SQL Server");
        // Compares "has permissions" with the flag, not a number of entries: the list has to stay
        // empty on 7 and 8 and be filled from 9 on.
        EXPECT_EQ(host->BuiltinPermissions().Count() > 0, c.permissions) << c.version;
        // Servers before 2005 end on SQLOLEDB: a second login with TDS 7.1.
        EXPECT_EQ(f.LoginVersions(), c.version < 9 ? QStringList({"7.4", "7.1"}) : QStringList{"7.4"})
            << c.version;
        // The index is zero-based, so 6 means seven fixed roles on version 7, and 7 means eight
        // from version 8 on, where bulkadmin was added.
        EXPECT_EQ(host->LastFixedServerRoleIndex(), c.version < 8 ? 6 : 7);
    }
}

// Walks through the ways the version is found when xp_msver gives no answer or answers in another
// language. Each block has its own fixture, so a fault injected in one cannot reach the next.
TEST(MSSQLHost, VersionProbeFallbacks)
{
    {
        // xp_msver refused: @@VERSION, and SERVERPROPERTY fails on 7.0.
        HostFixture f(facts(
            7, QStringLiteral("version-text Microsoft SQL Server  7.00 - 7.00.623 (Intel X86) \\n\\tNov 27 "
                              "1998 22:20:07\\n")));
        FixtureFault fault;
        fault.match = QRegularExpression(QStringLiteral("xp_msver"));
        // The refusal has to hold for the whole connect. A version 7 server is logged in to twice,
        // once per provider, and a fault that ran out after the first probe would let xp_msver
        // answer on the second login.
        fault.remaining = -1;
        fault.number = 229;
        fault.severity = 14;
        fault.text = QStringLiteral("EXECUTE permission denied on object 'xp_msver'.");
        f.model->InjectFault(fault);
        auto host = f.Host();
        ASSERT_TRUE(host->Connect());
        // The version text holds two candidates, "7.00" and "7.00.623". The expected value is the
        // full build after the dash, not the shorter number in front of it.
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductVersion")), "7.00.623");
        EXPECT_TRUE(NameValue(host->VersionInfo, QStringLiteral("FullVersionInfo"))
                        .startsWith("Microsoft SQL Server  7.00"));
        EXPECT_EQ(host->ServerVersion, 7);
        // The same server version reports Windows 50 when xp_msver answers. On the @@VERSION path
        // nothing supplies that value, so it has to be 0 and not a guess.
        EXPECT_EQ(host->WindowsVersion, 0u);
    }
    {
        // xp_msver refused on 2008: SERVERPROPERTY answers.
        HostFixture f(facts(10));
        FixtureFault fault;
        fault.match = QRegularExpression(QStringLiteral("xp_msver"));
        // No number or text is set for this fault, since the test needs the probe to fail and does
        // not look at the error itself.
        fault.remaining = -1;
        f.model->InjectFault(fault);
        auto host = f.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductVersion")), "10.50.1600.1");
        // ServerVersion is the leading part of the product version, so 10.50.1600.1 gives 10.
        EXPECT_EQ(host->ServerVersion, 10);
    }
    {
        // French column names; the value is the last text column.
        HostFixture f(facts(10), ReadFixtureText("msver-french.fixture"));
        auto host = f.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("ProductVersion")), "10.50.1600.1");
        // The value has a letter beyond ASCII, so this also shows that the text survives the probe
        // undamaged.
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("Language")), "Français (France)");
        EXPECT_EQ(host->ServerVersion, 10);
        EXPECT_EQ(host->WindowsVersion, 61u);
        // An empty entry shows that xp_msver was enough. In the first block FullVersionInfo came
        // from the version text, which is not needed here.
        EXPECT_EQ(NameValue(host->VersionInfo, QStringLiteral("FullVersionInfo")), "");
    }
}

// Calls ReadServerVersionInfo on a bare connection, without a host, so that just the reading of
// the version text is tested and no provider choice or second login gets in between.
TEST(MSSQLHost, VersionTextsWithoutServerProperty)
{
    // Each pair is a version text and the product version expected from it. A text without a
    // usable number does not raise an error: it gives either its first word, as in "Something", or
    // the default 7.00.000.
    const std::pair<const char *, const char *> texts[] = {
        {"Microsoft SQL Server  7.00 - 7.00.623 (Intel X86)", "7.00.623"},
        {"SQL Server 7.00.1063 (Intel X86)", "7.00.1063"},
        {"Something without a version", "Something"},
        {"7.00.961", "7.00.000"}, // no blank before the first dot
        {"Microsoft SQL Server -", "7.00.000"},
    };
    for (const auto &[text, version] : texts) {
        // The version-text entry has to come last, because the text of the current row is appended
        // directly to it.
        auto model = FixtureModel::FromText(QStringLiteral("version 7\nlogin sa pw\nversion-text ") +
                                            QString::fromLatin1(text));
        FixtureFault fault;
        fault.match = QRegularExpression(QStringLiteral("xp_msver"));
        fault.remaining = -1;
        model->InjectFault(fault);
        DbConnectionSettings s;
        s.login = QStringLiteral("sa");
        s.password = QStringLiteral("pw");
        FixtureConnection c(model, s);
        c.Open();
        QStringList info;
        ReadServerVersionInfo(c, info);
        EXPECT_EQ(NameValue(info, QStringLiteral("ProductVersion")), QString::fromLatin1(version)) << text;
    }
}

// The provider decides which TDS version the login carries, so the test checks both ends: the
// versions the server saw and the provider left in the connection string.
TEST(MSSQLHost, ProviderChoiceReachesTheServer)
{
    // logins lists the TDS versions in the order they arrived. In the row with "7.2 7.1", SQLNCLI
    // logs in first, the server turns out to be version 8, and SQLOLEDB logs in again, so the
    // provider column names the second one. With nothing installed the host still falls back on
    // SQLOLEDB.
    const struct {
        std::initializer_list<TMSOleDBProvider> installed;
        int version;
        const char *logins;
        const char *provider;
    } cases[] = {
        {{msodpSQLOLEDB}, 10, "7.1", "SQLOLEDB"},
        {{msodpSQLOLEDB, msodpNativeClient}, 10, "7.2", "SQLNCLI"},
        {{msodpSQLOLEDB, msodpNativeClient10}, 10, "7.3", "SQLNCLI10"},
        {{msodpNativeClient, msodpNativeClient11}, 11, "7.4", "SQLNCLI11"},
        {{msodpSQLOLEDB, msodpNativeClient}, 8, "7.2 7.1", "SQLOLEDB"},
        {{msodpNativeClient}, 8, "7.2", "SQLNCLI"}, // no SQLOLEDB to fall back on
        {{}, 10, "7.1", "SQLOLEDB"},
    };
    for (const auto &c : cases) {
        HostFixture f(facts(c.version));
        // Has to come before Connect, which makes the choice from this list.
        SetInstalledProviders(c.installed);
        auto host = f.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(f.LoginVersions().join(' '), QString::fromLatin1(c.logins)) << c.provider;
        EXPECT_EQ(GetConnectionStringValue(host->Connection(), QStringLiteral("Provider")),
                  QString::fromLatin1(c.provider));
    }
}

// Separates two kinds of failure: one that another provider might get past, which moves on to the
// next, and one where the server has already given its answer, which ends the tries at once.
TEST(MSSQLHost, ProviderFallbackStopsAtARefusedLogin)
{
    {
        // A provider that cannot connect is passed over.
        HostFixture f(facts(10));
        // The newest provider, the one with TDS 7.4, cannot connect, so the next in line succeeds
        // with 7.3. That makes two opens in total.
        f.brokenTds = QStringList{"7.4"};
        auto host = f.Host();
        ASSERT_TRUE(host->Connect());
        EXPECT_EQ(GetConnectionStringValue(host->Connection(), QStringLiteral("Provider")), "SQLNCLI10");
        ASSERT_EQ(f.opens.size(), 2u);
    }
    {
        // None can: the last one's error, and the provider is restored.
        HostFixture f(facts(10));
        // With all four broken, the tries go down from 7.4 to 7.1. That is why four opens are
        // counted and the last one carries 7.1.
        f.brokenTds = QStringList{"7.1", "7.2", "7.3", "7.4"};
        auto host = f.Host();
        EXPECT_THROW(host->Connect(), EDbError);
        EXPECT_EQ(f.opens.size(), 4u);
        EXPECT_EQ(f.opens.back().tdsVersion, "7.1");
        // The connection string has to name the first choice again and not SQLOLEDB, the provider
        // that was tried last.
        EXPECT_EQ(GetConnectionStringValue(host->Connection(), QStringLiteral("Provider")), "SQLNCLI11");
    }
    {
        // A wrong password is tried once, not once per provider.
        HostFixture f(facts(10));
        auto host = f.Host();
        host->SetPassword(QStringLiteral("wrong"));
        try {
            host->Connect();
            // Without this line a connect that wrongly succeeded would skip the handler and pass
            // unnoticed.
            FAIL() << "the login is refused";
        } catch (const EDbError &e) {
            EXPECT_TRUE(e.IsLoginFailed());
            // The message may end up on screen or in a log, so it must not repeat the password
            // that was typed.
            EXPECT_FALSE(e.Message().contains(QStringLiteral("wrong")));
        }
        // Counted from both sides: one open attempted by the client and one login recorded by the
        // server. Repeated tries with a wrong password could lock an account on a real server.
        EXPECT_EQ(f.opens.size(), 1u);
        EXPECT_EQ(f.Count(QStringLiteral("login")), 1);
    }
    {
        // A login that reaches the server but cannot open its database is
        // refused by every provider alike: one attempt, the server's text.
        HostFixture f(facts(10));
        auto host = f.Host();
        host->SetDatabaseName(QStringLiteral("Nowhere"));
        try {
            host->Connect();
            FAIL() << "the database cannot be opened";
        } catch (const EDbError &e) {
            // The server's own number has to survive, so that a caller can tell a database that
            // cannot be opened from a refused login.
            EXPECT_EQ(e.NativeError(), 4060);
            EXPECT_TRUE(e.Message().contains(
                QStringLiteral("Cannot open database \"Nowhere\" requested by the login.")))
                << e.Message().toStdString();
        }
        EXPECT_EQ(f.opens.size(), 1u);
        EXPECT_EQ(f.Count(QStringLiteral("login")), 1);
        EXPECT_FALSE(host->GetConnected());
    }
}

// Setting the host, user or database on an open connection reconnects, but just when the value
// really differs. The journal, cleared after the first connect, shows whether anything was sent.
TEST(MSSQLHost, KeySettersReopenOnlyOnAChange)
{
    HostFixture f(facts(10));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());
    f.model->ClearJournal();

    host->SetHostName(QStringLiteral("srv"));
    host->SetUserName(QStringLiteral("sa"));
    // No database was chosen before, so a null string equals the current value and counts as no
    // change.
    host->SetDatabaseName(QString());
    EXPECT_TRUE(f.model->Journal().empty());

    host->SetHostName(QStringLiteral("srv2,1500"));
    EXPECT_TRUE(host->GetConnected());
    // The two entries are the halves of a reopen, in order: "USE master" belongs to closing the
    // old connection, and the login opens the new one.
    ASSERT_EQ(f.model->Journal().size(), 2u);
    EXPECT_EQ(f.model->Journal()[0].text, "USE master");
    EXPECT_EQ(f.model->Journal()[1].kind, "login");
    EXPECT_EQ(host->GetHostName(), "srv2,1500");
    // The host name is kept in the form "srv2,1500", but the open receives it split into the name
    // srv2 and the port 1500.
    EXPECT_EQ(f.opens.back().host, "srv2");
    EXPECT_EQ(f.opens.back().port, 1500);

    host->SetDatabaseName(QStringLiteral("Sales"));
    EXPECT_EQ(host->Connection().CurrentDatabase(), "Sales");
    EXPECT_EQ(host->GetDatabaseName(), "Sales");

    // A value the record cannot take changes nothing and leaves the
    // connection open; the same value written otherwise is no change.
    f.model->ClearJournal();
    // "port" is not a number, so the new value is refused before the old connection is touched.
    // Closing first would leave the host disconnected after a simple typing mistake.
    EXPECT_THROW(host->SetHostName(QStringLiteral("srv,port")), EMSConnectionStringError);
    // The blanks around the name and the port are dropped before the comparison, so this equals
    // "srv2,1500" and causes no traffic.
    host->SetHostName(QStringLiteral(" srv2 , 1500 "));
    EXPECT_TRUE(host->GetConnected());
    EXPECT_EQ(host->GetHostName(), "srv2,1500");
    EXPECT_TRUE(f.model->Journal().empty());

    // Passwords are kept exactly as typed.
    const QString odd = QStringLiteral("a\"b;c}d\"\"e=");
    TMSHost closed;
    closed.SetPassword(odd);
    EXPECT_EQ(closed.GetPassword(), odd);
}

// Follows the user name and password through a switch to Windows authentication and back. Turning
// it on leaves both readable, and it is the connect that sends them empty.
TEST(MSSQLHost, WindowsAuthentication)
{
    HostFixture f(facts(10));
    auto host = f.Host();
    host->SetWindowsAuth(true);
    EXPECT_TRUE(host->GetWindowsAuth());
    EXPECT_EQ(host->GetUserName(), "sa");
    EXPECT_EQ(host->GetPassword(), "Secret#1");
    // The fixture only knows logins with passwords: the open is refused,
    // but shows what was sent.
    EXPECT_THROW(host->Connect(), EDbError);
    ASSERT_EQ(f.opens.size(), 1u);
    EXPECT_TRUE(f.opens[0].integratedSecurity);
    EXPECT_EQ(f.opens[0].login, "");
    EXPECT_EQ(f.opens[0].password, "");
    // Before the connect this was still "sa". After the attempt the stored user name is gone as
    // well, so a later login with a password needs the name again, which the prompt below
    // supplies.
    EXPECT_EQ(host->GetUserName(), "");

    // The login prompt switches Windows authentication off.
    SetLoginDialog([](const QString &, QString &user, QString &password) {
        user = QStringLiteral("sa");
        password = QStringLiteral("Secret#1");
        return true;
    });
    host->SetLoginPrompt(true);
    // The result is kept in a variable so that the dialog hook can be removed before anything is
    // checked.
    const bool connected = host->Connect();
    SetLoginDialog({});
    EXPECT_TRUE(connected);
    EXPECT_FALSE(host->GetWindowsAuth());
    EXPECT_FALSE(f.opens.back().integratedSecurity);

    // A cancelled dialog answers false and sends nothing.
    host->Disconnect();
    // The prompt is still switched on but no dialog is set any more, which counts as a cancelled
    // question. The number of opens is noted first, to show that the next Connect adds none.
    const size_t opens = f.opens.size();
    EXPECT_FALSE(host->Connect());
    EXPECT_EQ(f.opens.size(), opens);
    // Connect turns the cancellation into false, while a direct call to AskLogin raises EAbort, so
    // callers of the two have to handle it differently.
    EXPECT_THROW(host->AskLogin(), EAbort);
}

TEST(MSSQLHost, QueriesAndDatabaseLists)
{
    HostFixture f(facts(10));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());

    // A query inside a row callback gets its own answer.
    QStringList seen;
    // The inner query runs on the same host while the outer rows are still being delivered. Each
    // outer row adds one entry, such as "Archive@master", and the return value 4 is the number of
    // rows. If the two shared a result, names would be missing or mixed up.
    EXPECT_EQ(host->ExecQuery(QStringLiteral("SELECT name FROM sys.databases ORDER BY name"),
                              [&](const DbRow &row) {
                                  QStringList values;
                                  QList<bool> nulls;
                                  host->QueryFirstRow(QStringLiteral("SELECT DB_NAME()"), values, nulls);
                                  // value(0) gives an empty string when the list is empty, so a
                                  // missing inner answer shows up as "Archive@" in the comparison
                                  // and does not end the program.
                                  seen << row.AsString(0) + QLatin1Char('@') + values.value(0);
                              }),
              4);
    EXPECT_EQ(seen,
              QStringList({"Archive@master", "master@master", "Sales@master", "Sales_Snapshot@master"}));
    EXPECT_EQ(host->Connection().CommandTimeout(), kMSCommandTimeoutSec);

    // Archive disappears when just online databases are wanted, and Sales_Snapshot disappears
    // without withSnapshots. On 8 the snapshot is missing even when asked for, because database
    // snapshots came with SQL Server 2005.
    const struct {
        int version;
        bool onlineOnly;
        bool withSnapshots;
        const char *names;
    } cases[] = {
        {10, false, true, "Archive master Sales Sales_Snapshot"},
        {10, false, false, "Archive master Sales"},
        {10, true, true, "master Sales Sales_Snapshot"},
        {9, true, false, "master Sales"},
        {8, false, false, "Archive master Sales"},
        {8, true, true, "master Sales"},
        {7, true, false, "master Sales"},
    };
    for (const auto &c : cases) {
        // Overrides the version on the live connection. The fixture server stays the same, so a
        // difference between rows comes from the version and the two flags.
        host->SetServerVersion(c.version);
        // The old entry must be gone afterwards: the call replaces the list and does not append to
        // it.
        QStringList list{"old"};
        host->ListDatabases(list, c.onlineOnly, c.withSnapshots);
        EXPECT_EQ(list.join(' '), QString::fromLatin1(c.names))
            << c.version << c.onlineOnly << c.withSnapshots;
    }
    host->SetServerVersion(10);

    // GetDatabases connects for the time of the call.
    host->Disconnect();
    QStringList all;
    host->GetDatabases(all);
    EXPECT_EQ(all.join(' '), "Archive master Sales Sales_Snapshot");
    EXPECT_FALSE(host->GetConnected());
}

TEST(MSSQLHost, DisconnectClearsWhatWasLoaded)
{
    HostFixture f(facts(10));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());
    // Puts a login and a load tick in place by hand, so that the disconnect has something to clear
    // and the zeros below prove something.
    host->Logins()->Add();
    host->Logins()->SetLoadTick(true);
    EXPECT_GT(host->BuiltinPermissions().Count(), 0);
    f.model->ClearJournal();
    host->SetConnected(false);
    EXPECT_FALSE(host->GetConnected());
    // Closing sends this one batch. KeySettersReopenOnlyOnAChange expects the same line in front
    // of its new login.
    EXPECT_EQ(f.model->Batches(), QStringList{"USE master"});
    EXPECT_EQ(host->Logins()->Count(), 0);
    EXPECT_EQ(host->Logins()->LoadTick, 0u);
    EXPECT_EQ(host->BuiltinPermissions().Count(), 0);
    // The identity stays.
    EXPECT_EQ(host->ServerVersion, 10);
    EXPECT_EQ(host->ServerName, "SRV01");
    host->SetConnected(true);
    EXPECT_TRUE(host->GetConnected());

    // Assign copies the settings and what was learnt.
    TMSHost copy;
    // The source is connected at this moment, but the copy has to start closed: settings and
    // identity are copied, the open connection is not.
    copy.Assign(host.get());
    EXPECT_EQ(copy.GetHostName(), "srv");
    EXPECT_EQ(copy.GetUserName(), "sa");
    EXPECT_EQ(copy.GetPassword(), "Secret#1");
    EXPECT_EQ(copy.ServerVersion, 10);
    EXPECT_EQ(copy.ServerName, "SRV01");
    EXPECT_FALSE(copy.GetConnected());
}

// The set and order of the collections depend on ServerVersion alone, so no connection is opened.
// Comparing pointers shows that the list holds the same objects the accessors return.
TEST(MSSQLHost, CollectionsPerVersion)
{
    HostFixture f;
    TMSHost host;
    auto order = [&] {
        std::vector<TMSBaseHostCol *> out;
        for (int i = 0; i < host.GetCollectionCount(); ++i)
            out.push_back(host.GetCollection(i));
        return out;
    };
    host.SetServerVersion(8);
    host.BuildHostCollections();
    EXPECT_EQ(order(), (std::vector<TMSBaseHostCol *>{
                           host.Logins(), host.BackupDevices(), host.Jobs(), host.Alerts(), host.Operators(),
                           host.GetLinkedServers(), host.ServerRoles(), host.GetDTSPackages(),
                           host.Categories(), host.TargetServers()}));
    host.SetServerVersion(10);
    // Building again has to replace the first list. Appending would give 28 entries, the ten of
    // version 8 followed by the eighteen of version 10.
    host.BuildHostCollections();
    EXPECT_EQ(
        order(),
        (std::vector<TMSBaseHostCol *>{
            host.Logins(), host.BackupDevices(), host.Jobs(), host.SharedSchedules(), host.Alerts(),
            host.Operators(), host.Proxies(), host.Credentials(), host.GetLinkedServers(), host.Endpoints(),
            host.ServerTriggers(), host.ServerRoles(), host.GetDTSPackages(), host.Categories(),
            host.DatabaseSnapshots(), host.TargetServers(), host.ResourcePools(), host.WorkloadGroups()}));
    // The valid indexes are 0 to 17, so 18 is the first one past the end. Both out-of-range calls
    // have to give null and not read outside the list.
    EXPECT_EQ(host.GetCollection(18), nullptr);
    EXPECT_EQ(host.GetCollection(-1), nullptr);
    EXPECT_EQ(host.Logins()->Host(), &host);
    EXPECT_EQ(host.ResourceGovernorProps()->Host(), &host);
}

// The repository can veto a script: its before event decides through accept whether anything is
// sent, and the after event follows a script that was run.
TEST(MSSQLHost, ScriptsRunBetweenTheRepositoryEvents)
{
    HostFixture f(facts(10), QStringLiteral("database master\nrule ^CREATE LOGIN\nend\n"));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());
    TMetaRepository repository;
    TMetaDatabase *database = repository.AddDatabase();
    // Links the host to the repository through one of its databases. The events set below are
    // reached by this link.
    host->SetRepositoryDatabase(database);
    QStringList events;
    bool allow = false;
    repository.OnBeforeCommit = [&](TMetaRepository *sender, bool &accept) {
        EXPECT_EQ(sender, &repository);
        events << QStringLiteral("before");
        accept = allow;
    };
    repository.OnAfterCommit = [&](TMetaRepository *) { events << QStringLiteral("after"); };

    f.model->ClearJournal();
    host->ExecuteScriptWithEvents(QStringLiteral("  CREATE LOGIN x WITH PASSWORD = N'p'\r\nGO\r\n  "), false);
    // The blanks at both ends are trimmed and GO is kept. The script is recorded even though the
    // handler refused it, and no batch was sent.
    EXPECT_EQ(host->LastScript, "CREATE LOGIN x WITH PASSWORD = N'p'\r\nGO");
    EXPECT_EQ(events, QStringList{"before"});
    EXPECT_TRUE(f.model->Batches().isEmpty());

    allow = true;
    host->ExecuteScriptWithEvents(QStringLiteral("CREATE LOGIN x WITH PASSWORD = N'p'\r\nGO\r\n"), false);
    // The list was not cleared, so the first "before" is from the refused run and the other two
    // entries are from the accepted one.
    EXPECT_EQ(events, QStringList({"before", "before", "after"}));
    // GO separates batches for the client and is not part of the SQL sent to the server.
    EXPECT_EQ(f.model->Batches(), QStringList{"CREATE LOGIN x WITH PASSWORD = N'p'"});

    // Blanks do nothing at all.
    host->ExecuteScriptWithEvents(QStringLiteral(" \r\n "), false);
    EXPECT_EQ(events.size(), 3);
}

// A script with secrets: the hook that runs before the commit, the last
// script and every part of the error the server answers with see them
// masked, also where the server quotes one back bare.
TEST(MSSQLHost, SecretsAreMaskedForTheHookAndInEveryErrorRecord)
{
    HostFixture f(facts(10), QStringLiteral("database master\nrule ^CREATE LOGIN\nend\n"));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());
    TMetaRepository repository;
    host->SetRepositoryDatabase(repository.AddDatabase());
    QStringList seen;
    repository.OnBeforeCommit = [&](TMetaRepository *, bool &accept) {
        // Read inside the handler on purpose: the script has to be masked already at this moment,
        // not just after the run.
        seen << host->LastScript;
        accept = true;
    };
    const QString script = QStringLiteral("CREATE LOGIN x WITH PASSWORD = N'Hidden#2'\r\nGO");
    f.model->ClearJournal();
    ExecuteScriptMasked(*host, script, {QStringLiteral("Hidden#2")}, false);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.at(0), "CREATE LOGIN x WITH PASSWORD = N'********'\r\nGO");
    // The server must receive the real password. If the masked text were sent, the login would be
    // created with the asterisks as its password.
    EXPECT_EQ(f.model->Batches(), QStringList{"CREATE LOGIN x WITH PASSWORD = N'Hidden#2'"});

    FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^CREATE LOGIN"));
    // The secret appears twice, once in plain quotes and once in the N'...' form of the script, so
    // masking just the first hit or just the quoted form of the script would leave one behind.
    fault.text = QStringLiteral("Password validation failed for 'Hidden#2' near N'Hidden#2'.");
    f.model->InjectFault(fault);
    try {
        ExecuteScriptMasked(*host, script, {QStringLiteral("Hidden#2")}, false);
        // Not a fatal failure, so the checks on LastScript and on the recorded scripts below still
        // run.
        ADD_FAILURE() << "no error";
    } catch (const EDbError &e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Hidden#2"))) << e.Message().toStdString();
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(e.Diagnostics().empty());
        for (const kv::DbDiagnostic &d : e.Diagnostics())
            EXPECT_FALSE(d.text.contains(QStringLiteral("Hidden#2"))) << d.text.toStdString();
    }
    EXPECT_FALSE(host->LastScript.contains(QStringLiteral("Hidden#2")));
    for (const QString &text : seen)
        EXPECT_FALSE(text.contains(QStringLiteral("Hidden#2")));
}

TEST(MSSQLHost, QueriesReopenALostConnection)
{
    HostFixture f(facts(10));
    auto host = f.Host();
    ASSERT_TRUE(host->Connect());
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    // The pattern matches the list query and not the login, so the reopening itself can succeed.
    drop.match = QRegularExpression(QStringLiteral("sys\\.databases"));
    f.model->InjectFault(drop);
    QStringList list;
    // The fault drops the connection once. The host opens it again and repeats the query, so the
    // caller gets all four names and no error.
    host->ListDatabases(list, false, true);
    EXPECT_EQ(list.size(), 4);

    // Two drops outlast the single repeat: the first hits the query, the second hits its
    // repetition. The error then carries both messages, joined by a line break.
    drop.remaining = 2;
    f.model->InjectFault(drop);
    try {
        host->ListDatabases(list, false, true);
        FAIL() << "a second drop raises";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), "Communication link failure\r\nCommunication link failure");
    }
}
