// Procedures and functions loaded through the ODBC driver and the fixture
// server: the batches the server receives and what the model reads.

#include "FixtureQueries.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLProgrammability.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// Runs the model against a fixture server over a real connection and checks both the number of
// SELECT batches the server received and the values that arrived. The server must be started
// before a TWireDatabase is built, since the constructor reads its port and connects at once. The
// wire object is declared after the server, so it is destroyed first and closes its connection
// while the server still exists. The server's list of batches keeps growing, so the tests count
// before and after a Refresh and compare the difference.
struct TWireDatabase {
    TWireDatabase(kv::FixtureServer &server, const QString &name, int version)
    {
        // The provider list is set by a free function and would outlast this object, so the
        // destructor resets it. It has to be in place before SetupConnectionString runs.
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Database = NewMetaObject<TMSDatabase>();
        // SQL Server takes the port after a comma, not a colon.
        Database->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        Database->SetName(name);
        Database->SetWinAuth(false);
        Database->SetLogin("sa");
        Database->SetPassword("Secret#1");
        Database->ResetModifications(false);
        Database->SetupConnectionString();
        Database->Connection()->Open();
        // Set after Open, so the version the test passes in is the one in force when the
        // collections load: 8 for the older catalog, 10 for the newer.
        Database->ServerVersion = version;
    }
    ~TWireDatabase()
    {
        // The connection is closed while the database that owns it still exists; after the reset
        // it could no longer be reached.
        Database->Connection()->Close();
        Database.reset();
        ResetInstalledProviders();
    }
    TMetaObjectPtr<TMSDatabase> Database;
};

// Leaves out the schema query because it is sent once, on first need: counted, it would make the
// first Refresh look one query dearer than later ones.
int SelectCount(const QStringList &batches)
{
    int count = 0;
    for (const QString &batch : batches)
        // The schemas, read once to split qualified names, are no module query.
        count += batch.startsWith(QLatin1String("SELECT")) &&
                         !batch.startsWith(QLatin1String("SELECT s.schema_id"))
                     ? 1
                     : 0;
    return count;
}

} // namespace

TEST(MSModulesWire, Load2008InTwoProcedureAndFiveFunctionQueries)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/programmability2008.fixture")));
    server.Start();
    TWireDatabase wire(server, "Prog", 10);
    TMSDatabase &db = *wire.Database;

    // Taken before the Refresh, so SELECTs sent while the connection was opened do not count
    // towards the two.
    const int before = SelectCount(kv::test::SentQueries(server.Model().Batches("Prog")));
    db.Procedures->Refresh();
    const int afterProcedures = SelectCount(kv::test::SentQueries(server.Model().Batches("Prog")));
    EXPECT_EQ(afterProcedures - before, 2);
    ASSERT_EQ(db.Procedures->Count(), 6);
    auto *p2 = static_cast<TMSProcedure *>(db.Procedures->FindItem("p;2", "dbo", -1));
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->GetArguments()->GetItem(0)->Size, -1);
    auto *clr = static_cast<TMSProcedure *>(db.Procedures->FindItem("clrp", "dbo", -1));
    ASSERT_TRUE(clr);
    EXPECT_EQ(clr->GetArguments()->GetItem(1)->Size, 10);
    // Five line breaks make the six lines of the built definition: the CREATE line, two
    // parameters, the WITH line, AS and EXTERNAL NAME.
    EXPECT_EQ(clr->GetDef().count("\r\n"), 5);
    auto *p1 = static_cast<TMSProcedure *>(db.Procedures->FindItem("p", "dbo", -1));
    ASSERT_TRUE(p1);
    EXPECT_EQ(p1->GetArguments()->GetItem(1)->DefaultValue, "'a,b'");
    EXPECT_TRUE(static_cast<TMSProcedure *>(db.Procedures->FindItem("encp", "dbo", -1))->GetEncrypted());

    db.UDFs->Refresh();
    // Subtracting the count taken after the procedures leaves the functions' own five queries.
    EXPECT_EQ(SelectCount(kv::test::SentQueries(server.Model().Batches("Prog"))) - afterProcedures, 5);
    ASSERT_EQ(db.UDFs->Count(), 6);
    TMSUDF *ft = db.UDFs->FindObject("ft", "dbo");
    ASSERT_TRUE(ft);
    ASSERT_EQ(ft->GetRetConstraints()->Count(), 3);
    EXPECT_EQ(ft->GetRetConstraints()->GetItem(1)->GetDef(), "PRIMARY KEY (a)");
    EXPECT_EQ(ft->GetRetFields()->Count(), 2);
    TMSUDF *clrf = db.UDFs->FindObject("clrf", "dbo");
    ASSERT_TRUE(clrf);
    EXPECT_EQ(clrf->GetArguments()->GetItem(0)->DefaultValue, "'x''y'");
    EXPECT_EQ(db.UDFs->FindObject("fs", "dbo")->GetReturnTypeText(), "decimal(10, 2)");
}

TEST(MSModulesWire, Load2000InThreeQueriesWhateverTheCount)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/programmability2000.fixture")));
    server.Start();
    {
        // The inner block ends the first connection before the second database is opened on the
        // same server.
        TWireDatabase wire(server, "Prog", 8);
        TMSDatabase &db = *wire.Database;
        const int before = SelectCount(kv::test::SentQueries(server.Model().Batches("Prog")));
        db.Procedures->Refresh();
        EXPECT_EQ(SelectCount(kv::test::SentQueries(server.Model().Batches("Prog"))) - before, 3);
        ASSERT_EQ(db.Procedures->Count(), 5);
        // A definition of three syscomments rows reads back exactly.
        TMSProcedure *big = db.Procedures->GetItem(0);
        EXPECT_EQ(big->GetDef(),
                  "CREATE PROCEDURE big @a int = 1\r\nAS\r\nSELECT 'part one, part two, part three'");
        EXPECT_EQ(big->GetArguments()->GetItem(0)->DefaultValue, "1");
        // The items are taken by position here, so these checks also rely on the load order: big
        // at 0, enc at 1 and q at 4.
        TMSProcedure *encrypted = db.Procedures->GetItem(1);
        EXPECT_TRUE(encrypted->GetEncrypted());
        EXPECT_TRUE(encrypted->GetDef().isEmpty());
        EXPECT_TRUE(
            encrypted->GetCreateSQL().startsWith("-- The CREATE PROCEDURE statement of procedure dbo.enc"));
        auto *p = static_cast<TMSProcedure *>(db.Procedures->FindItem("p", "dbo", -1));
        auto *p2 = static_cast<TMSProcedure *>(db.Procedures->FindItem("p;2", "dbo", -1));
        // Besides being found, the two must be different objects; a lookup that ignored the number
        // would return the same one twice.
        ASSERT_TRUE(p && p2 && p != p2);
        EXPECT_TRUE(p->GetArguments()->GetItem(0)->IsOutput);
        EXPECT_EQ(p->GetArguments()->GetItem(0)->GetComment(), "The result");
        EXPECT_EQ(p->GetComment(), "Head");
        EXPECT_EQ(p2->GetArguments()->GetItem(0)->DefaultValue, "2");
        TMSProcedure *q = db.Procedures->GetItem(4);
        EXPECT_EQ(q->GetArguments()->GetItem(0)->DefaultValue, "'x,y'");
        EXPECT_FALSE(q->GetQuotedIdentifierOn());
        EXPECT_TRUE(q->GetAnsiNullsOn());
    }
    {
        TWireDatabase wire(server, "Big", 8);
        TMSDatabase &db = *wire.Database;
        const int before = SelectCount(kv::test::SentQueries(server.Model().Batches("Big")));
        db.Procedures->Refresh();
        // The same three queries as for the five procedures above, now for 500: the cost of a load
        // does not grow with the number of procedures.
        EXPECT_EQ(SelectCount(kv::test::SentQueries(server.Model().Batches("Big"))) - before, 3);
        ASSERT_EQ(db.Procedures->Count(), 500);
        for (int i = 0; i < db.Procedures->Count(); ++i) {
            TMSProcedure *procedure = db.Procedures->GetItem(i);
            // Stops the test when a parameter is missing, before the next line reads item 0.
            ASSERT_EQ(procedure->GetArguments()->Count(), 1) << i;
            // mid(4) drops the first four characters of the name, so a name ending in 17 after
            // them needs the default 17. A default given to the wrong procedure would show here.
            EXPECT_EQ(procedure->GetArguments()->GetItem(0)->DefaultValue, procedure->GetName().mid(4)) << i;
        }
    }
}
