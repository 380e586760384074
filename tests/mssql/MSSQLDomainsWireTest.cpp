// User types loaded through the ODBC driver and the fixture server, next to
// the views of the same database: the batches the server receives and what
// the model reads.

#include "FixtureQueries.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLViews.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

struct TWireDatabase {
    TWireDatabase(kv::FixtureServer &server, const QString &name, int version)
    {
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Database = NewMetaObject<TMSDatabase>();
        Database->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        Database->SetName(name);
        Database->SetWinAuth(false);
        Database->SetLogin("sa");
        Database->SetPassword("Secret#1");
        Database->ResetModifications(false);
        Database->SetupConnectionString();
        Database->Connection()->Open();
        Database->ServerVersion = version;
    }
    ~TWireDatabase()
    {
        Database->Connection()->Close();
        Database.reset();
        ResetInstalledProviders();
    }
    TMetaObjectPtr<TMSDatabase> Database;
};

QStringList TypeQueries(const QStringList &batches)
{
    QStringList selects;
    for (const QString &batch : batches) {
        // The schemas, read once to split qualified names, are no type query.
        if (batch.startsWith(QLatin1String("SELECT")) &&
            !batch.startsWith(QLatin1String("SELECT s.schema_id")))
            selects << batch;
    }
    return selects;
}

} // namespace

TEST(MSDomainsWire, Load2008ReadsEveryTypeAndTheTableTypePartsInFiveQueries)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/views-types-2008.fixture")));
    server.Start();
    TWireDatabase wire(server, "ViewsTypes", 10);
    TMSDomains &domains = *wire.Database->Domains;

    // The views of the same database first, in their own five queries.
    TMSViews &views = *wire.Database->Views;
    views.Refresh();
    const int before = int(TypeQueries(kv::test::SentQueries(server.Model().Batches("ViewsTypes"))).size());
    EXPECT_EQ(before, 5);
    TMSView *editable = views.FindObject("vEditable", "dbo");
    ASSERT_TRUE(editable);
    EXPECT_EQ(editable->GetTriggers()->Count(), 1);
    TMSView *totals = views.FindObject("vTotals", "dbo");
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->GetIndices()->Count(), 2);

    domains.Refresh();
    const QStringList queries = TypeQueries(kv::test::SentQueries(server.Model().Batches("ViewsTypes"))).mid(before);
    ASSERT_EQ(queries.size(), 5) << queries.join("\n").toStdString();
    for (const QString &query : queries)
        EXPECT_FALSE(query.contains("WHERE t.name = N'") || query.contains("tb.name = N'"))
            << query.toStdString();

    ASSERT_EQ(domains.Count(), 7);
    TMSDomain *phone = domains.FindObject("Phone", "dbo");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->Size(), 50);
    EXPECT_EQ(phone->DefObject(), "dbo.DF_Phone");
    EXPECT_EQ(phone->RuleObject(), "dbo.R_Phone");
    EXPECT_EQ(phone->GetCreateSQL(),
              "CREATE TYPE dbo.Phone\r\nFROM nvarchar(50) NOT NULL\r\nGO\r\n\r\n"
              "EXEC sp_bindefault N'dbo.DF_Phone', N'dbo.Phone'\r\nGO\r\n\r\n"
              "EXEC sp_bindrule N'dbo.R_Phone', N'dbo.Phone'\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Phone number', N'schema', "
              "N'dbo', N'type', N'Phone'\r\nGO");
    EXPECT_EQ(domains.FindObject("Money4", "dbo")->Precision(), 4);
    EXPECT_EQ(domains.FindObject("Stamp3", "dbo")->Size(), 3);

    TMSDomain *point = domains.FindObject("Point", "dbo");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->TypeKind(), mstkCLR);
    EXPECT_EQ(point->AssemblyName(), "Geo");
    EXPECT_EQ(point->AssemblyClass(), "Geo.Point");

    TMSDomain *lines = domains.FindObject("OrderLines", "dbo");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->TypeKind(), mstkTable);
    ASSERT_EQ(lines->GetFields()->Count(), 3);
    EXPECT_EQ(lines->GetFields()->GetItem(2)->GetComment(), "Free text");
    ASSERT_EQ(lines->GetConstraints()->Count(), 1);
    EXPECT_TRUE(lines->GetConstraints()->GetItem(0)->GetPrimary());
    EXPECT_EQ(lines->GetConstraints()->GetItem(0)->GetKeyColumnsText(), "LineId");
    ASSERT_EQ(lines->GetChecks()->Count(), 1);
    EXPECT_EQ(lines->GetChecks()->GetItem(0)->GetCondition(), "[Qty]>(0)");
    EXPECT_FALSE(lines->IsModified());
    // The other kinds have no parts.
    EXPECT_EQ(phone->GetFields()->Count(), 0);
    EXPECT_EQ(point->GetChecks()->Count(), 0);
}
