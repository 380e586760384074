// The table load through the ODBC driver and the fixture server.

#include "FixtureQueries.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTables.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

TEST(MSTablesWire, FullLoadThroughTheDriverReadsAlike)
{
    kv::FixtureServer server(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/tables2008.fixture")));
    server.Start();
    // Stays in force for the process until ResetInstalledProviders at the end, so later tests get
    // their own provider list back.
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    {
        // The inner block releases the database while the server is still running, and before the
        // batches are counted.
        TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
        // SQL Server takes the port after a comma, not a colon. The port is known once Start has
        // run.
        db->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        db->SetName("Shop");
        db->SetWinAuth(false);
        db->SetLogin("sa");
        db->SetPassword("Secret#1");
        db->ResetModifications(false);
        db->SetupConnectionString();
        db->Connection()->Open();
        // Set by hand between Open and the load, to the same 10 the fixture tests use, so the
        // batch count can be compared with theirs.
        db->ServerVersion = 10;

        db->Tables->Refresh();
        ASSERT_EQ(db->Tables->Count(), 5);
        // Tables are taken by position here. The order ignores case: BigLog comes first, Lines
        // third, Orders fourth, and the assertion on the Orders name guards the reads that follow.
        TMSTable *big = db->Tables->GetItem(0);
        TMSTable *orders = db->Tables->GetItem(3);
        ASSERT_EQ(orders->GetName(), "Orders");
        EXPECT_EQ(db->Tables->GetItem(2)->GetName(), "Lines");
        EXPECT_EQ(big->FindField("Id")->GetIdentitySeed(), Q_INT64_C(3000000000));
        EXPECT_EQ(big->FindField("Id")->GetColumnDefinition(false), "Id bigint IDENTITY(3000000000, 1) NOT NULL");
        TMSFields *fields = orders->GetFields();
        ASSERT_EQ(fields->Count(), 7);
        EXPECT_EQ(fields->FindField("Note")->GetSize(), 50);
        EXPECT_EQ(fields->FindField("Body")->GetSize(), -1);
        EXPECT_EQ(fields->FindField("Created")->GetSize(), 3);
        EXPECT_EQ(fields->FindField("Total")->GetDefaultValue(), "0");
        EXPECT_EQ(fields->FindField("TotalTax")->GetFormula(), "[Total]*(1.2)");
        EXPECT_EQ(orders->GetPartitions()->Count(), 2);
        EXPECT_TRUE(db->Tables->GetItem(1)->IsSystemObject());
        db->Connection()->Close();
    }
    ResetInstalledProviders();
    // The ten load queries and the schemas once.
    EXPECT_EQ(kv::test::SentQueries(server.Model().Batches("Shop")).size(), 11);
}
