// The database object through the ODBC driver and the fixture server.

#include "mssql/MSSQLDatabase.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

// Takes a database name with a quote, a closing bracket and a non-ASCII letter through connect,
// query and script, then searches the journal for places where it was sent bare.
TEST(MSDatabaseWire, OddDatabaseNameReachesTheServerOnlyQuoted)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/mssql2008.fixture")));
    // Must come before server.Port() is read for the host setting below.
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    // Answers yes for the script run below, whose commit is checked at the end.
    SetCommitConfirmation([](const QString &) { return true; });
    const QString name = QStringLiteral("Kel'van]ø");
    {
        TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
        db->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        db->SetName(name);
        db->SetWinAuth(false);
        db->SetLogin("sa");
        db->SetPassword("Secret#1");
        db->ResetModifications(false);

        ASSERT_TRUE(db->Connect());
        EXPECT_EQ(db->ServerVersion, 10);
        EXPECT_EQ(db->MachineName, "SQL08");
        EXPECT_EQ(db->Connection()->CurrentDatabase(), name);

        QStringList tables;
        const int rows =
            db->ExecQuery("SELECT o.name, s.name AS owner FROM sys.objects o INNER JOIN sys.schemas s "
                          "ON s.schema_id = o.schema_id WHERE o.type = 'U'",
                          [&](const kv::DbRow &row) { tables << row.AsTrimmedString(0); });
        EXPECT_EQ(rows, 1);
        EXPECT_EQ(tables, QStringList({"Orders"}));
        db->ExecuteScript("UPDATE dbo.Orders SET Note = N'checked'\r\nGO\r\n");
        db->Disconnect();
    }
    // Both settings are made through free functions and would outlast this test, so they are put
    // back.
    SetCommitConfirmation({});
    ResetInstalledProviders();

    bool committed = false;
    // Matches a complete N'...' literal with doubled quotes or a bracketed name with doubled
    // closing brackets. From USE [Kel'van]]ø] only USE remains, so a Kel left after the removal
    // stood outside any quoting.
    static const QRegularExpression literalOrBracketed(
        QStringLiteral("N'(?:[^']|'')*'|\\[(?:[^\\]]|\\]\\])*\\]"));
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        committed = committed || entry.kind == QLatin1String("commit");
        if (entry.kind != QLatin1String("batch"))
            continue;
        QString rest = entry.text;
        rest.remove(literalOrBracketed);
        EXPECT_FALSE(rest.contains(QStringLiteral("Kel"))) << entry.text.toStdString();
    }
    EXPECT_TRUE(committed);
    // Batches(name) picks those run in the named database, which shows that the session really was
    // in it.
    const QStringList inDatabase = server.Model().Batches(name);
    EXPECT_TRUE(inDatabase.contains("UPDATE dbo.Orders SET Note = N'checked'"))
        << inDatabase.join(" | ").toStdString();
    EXPECT_TRUE(
        inDatabase.contains("SELECT o.name, s.name AS owner FROM sys.objects o INNER JOIN sys.schemas s ON "
                            "s.schema_id = o.schema_id WHERE o.type = 'U'"));
}
