// The server-level objects through the ODBC driver and the fixture server:
// every kind loads and applies, and the server receives exactly the batches
// the model means to send.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

QStringList journal(FixtureModel &model)
{
    QStringList out;
    for (const FixtureJournalEntry &e : model.Journal()) {
        if (e.kind == QLatin1String("batch"))
            out << e.text;
        else if (e.kind != QLatin1String("login"))
            out << e.kind;
    }
    return out;
}

} // namespace

TEST(MSHostObjectsWire, EveryKindLoadsAndApplies)
{
    FixtureServer server(FixtureModel::FromText(ReadFixtureText("host-objects-10.fixture"),
                                                QStringLiteral("host-objects-10.fixture")));
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    SetCommitConfirmation([](const QString &) { return true; });
    SetSnapshotDateSource([] { return QDate(2024, 2, 29); });
    struct Restore {
        ~Restore()
        {
            ResetInstalledProviders();
            SetCommitConfirmation({});
            SetSnapshotDateSource({});
        }
    } restore;

    TMSHost host;
    host.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
    host.SetUserName(QStringLiteral("sa"));
    host.SetPassword(QStringLiteral("Secret#1"));
    ASSERT_TRUE(host.Connect());
    FixtureModel &model = server.Model();
    model.ClearJournal();

    TMSBaseHostCol *kinds[] = {host.Categories(),        host.Credentials(),    host.TargetServers(),
                               host.DatabaseSnapshots(), host.GetDTSPackages(), host.GetLinkedServers()};
    for (TMSBaseHostCol *c : kinds)
        c->LoadAll();
    EXPECT_EQ(
        journal(model),
        (QStringList{
            "SELECT * FROM msdb.dbo.syscategories ORDER BY name",
            "SELECT * FROM sys.credentials WHERE name is not null ORDER BY name",
            "EXEC msdb..sp_help_targetserver",
            "SELECT a.name, a.create_date, b.name source_database FROM master.sys.databases a , "
            "master.sys.databases b WHERE a.source_database_id is not null and a.source_database_id = "
            "b.database_id ",
            "SELECT low / 1024 FROM master.dbo.spt_values WHERE number = 1 AND type = 'E'",
            "SELECT SUM(used_pages) FROM [Sales_Snapshot].sys.allocation_units",
            "SELECT SUM(used_pages) FROM [Sales].sys.allocation_units",
            "SELECT low / 1024 FROM master.dbo.spt_values WHERE number = 1 AND type = 'E'",
            "SELECT SUM(used_pages) FROM [Locked_Snapshot].sys.allocation_units",
            "SELECT CASE WHEN EXISTS(SELECT id FROM msdb.dbo.sysobjects WHERE name = 'sp_enum_dtspackages') "
            "THEN '1' ELSE '0' END",
            "EXEC msdb..sp_enum_dtspackages",
            "SELECT * FROM master.sys.servers WHERE server_id != 0 ORDER BY name",
        }));
    EXPECT_EQ(host.Categories()->Count(), 7);
    EXPECT_EQ(host.Credentials()->Count(), 2);
    EXPECT_EQ(host.TargetServers()->Count(), 2);
    EXPECT_EQ(host.DatabaseSnapshots()->Count(), 2);
    EXPECT_EQ(host.GetDTSPackages()->Count(), 3);
    EXPECT_EQ(host.GetLinkedServers()->Count(), 2);
    auto *snapshot = static_cast<TMSDatabaseSnapshot *>(host.DatabaseSnapshots()->FindItem("Sales_Snapshot"));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_DOUBLE_EQ(snapshot->SourceSizeMB, 100.0);
    auto *ora = static_cast<TMSLinkedServer *>(host.GetLinkedServers()->GetItem(1));
    EXPECT_EQ(ora->Provider, "OraOLEDB.Oracle");
    EXPECT_EQ(ora->QueryTimeout, 600);

    // One apply of each kind.
    model.ClearJournal();
    auto *old = static_cast<TMSCategory *>(host.Categories()->GetItem(4));
    old->SetName(QStringLiteral("New"));
    old->Apply();
    auto *cred = static_cast<TMSCredential *>(host.Credentials()->GetItem(0));
    cred->Identity = QStringLiteral("CORP\\agent2");
    cred->Secret = QStringLiteral("Ключ'9");
    cred->Modified = true;
    cred->Apply();
    host.TargetServers()->GetItem(0)->Apply(); // unchanged: nothing
    auto *fresh = static_cast<TMSDatabaseSnapshot *>(host.DatabaseSnapshots()->AddItem());
    fresh->SetName(QStringLiteral("Sales_Snap2"));
    fresh->SourceDatabase = QStringLiteral("Sales");
    fresh->Apply();
    host.GetDTSPackages()->GetItem(0)->Apply(); // no script
    ora->RpcOut = true;
    ora->Modified = true;
    ora->Apply();

    QStringList expected{
        "begin",
        "EXEC msdb..sp_update_category N'JOB', N'Old', N'New'",
        "commit",
        // The driver begins the next transaction with the commit; the plain
        // run that follows ends it.
        "begin",
        "rollback",
        "ALTER CREDENTIAL AgentCred\r\n  WITH IDENTITY = N'CORP\\agent2', SECRET = N'Ключ''9'",
        "SELECT fileid, name, filename, status FROM [Sales].dbo.sysfiles ORDER BY fileid",
        "CREATE DATABASE Sales_Snap2 ON\r\n"
        "( NAME = Sales,\r\n  FILENAME = N'D:\\Data\\Sales_20240229.ss' ),\r\n"
        "( NAME = Sales_1,\r\n  FILENAME = N'D:\\Data\\Sales_1_20240229.ss' ),\r\n"
        "( NAME = Sales_2,\r\n  FILENAME = N'E:\\Data.ss\\Sales_2_20240229.ss' )\r\n"
        "AS SNAPSHOT OF Sales",
    };
    const struct {
        const char *name, *value;
    } options[] = {{"collation compatible", "false"},
                   {"collation name", "null"},
                   {"data access", "true"},
                   {"connect timeout", "30"},
                   {"query timeout", "600"},
                   {"rpc", "true"},
                   {"rpc out", "true"},
                   {"use remote collation", "false"}};
    for (const auto &o : options)
        // The collation name call keeps the blank that leads it in the script.
        expected << QString::fromLatin1(qstrcmp(o.name, "collation name") ? "" : " ") +
                        QStringLiteral(
                            "EXEC master.dbo.sp_serveroption @server = N'ORA',\r\n  @optname = '%1',\r\n  "
                            "@optvalue = '%2'")
                            .arg(QString::fromLatin1(o.name), QString::fromLatin1(o.value));
    EXPECT_EQ(journal(model), expected);
    EXPECT_EQ(old->CategoryName, "New");
    EXPECT_TRUE(cred->Secret.isEmpty());
    EXPECT_FALSE(host.LastScript.contains(QStringLiteral("Ключ")));
    host.Disconnect();
}
