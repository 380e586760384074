// Views loaded through the ODBC driver and the fixture server: a full load
// sends one query per part kind whatever the number of views, and what the
// model reads from those rows.

#include "FixtureQueries.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLViews.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostFixture.h"
#include "QStringPrinter.h"

#include <QRegularExpression>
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

// The catalog queries among `batches` (the schemas, read once to split
// qualified names, are not a view query).
QStringList ViewQueries(const QStringList &batches)
{
    QStringList queries;
    for (const QString &batch : batches) {
        if (batch.startsWith(QLatin1String("SELECT")) &&
            !batch.startsWith(QLatin1String("SELECT s.schema_id")))
            queries << batch;
    }
    return queries;
}

// A query that names one view, in any of the forms of the view, column,
// index and trigger queries.
const QRegularExpression kOneViewFilter(QStringLiteral("\\b(o|tb|t|po)\\.name = N'"));

QStringList LoadViews(kv::FixtureServer &server, TMSDatabase &db)
{
    const qsizetype before = kv::test::SentQueries(server.Model().Batches(db.GetName())).size();
    db.Views->Refresh();
    return ViewQueries(kv::test::SentQueries(server.Model().Batches(db.GetName())).mid(before));
}

} // namespace

// 2008: the views, their columns, indexes, index columns and triggers in
// five queries, the rows of each matched to the view of that name and
// schema.
TEST(MSViewsWire, Load2008InFiveQueriesWithoutAQueryPerView)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/views-types-2008.fixture")));
    server.Start();
    TWireDatabase wire(server, "ViewsTypes", 10);
    TMSDatabase &db = *wire.Database;

    const QStringList queries = LoadViews(server, db);
    EXPECT_EQ(queries.size(), 5) << queries.join(QLatin1String("\n")).toStdString();
    for (const QString &query : queries)
        EXPECT_FALSE(query.contains(kOneViewFilter)) << query.toStdString();

    TMSViews *views = db.Views;
    ASSERT_EQ(views->Count(), 4);
    TMSView *editable = views->FindObject("vEditable", "dbo");
    TMSView *secret = views->FindObject("vSecret", "dbo");
    TMSView *totals = views->FindObject("vTotals", "dbo");
    TMSView *regions = views->FindObject("vTotals", "sales");
    ASSERT_TRUE(editable && secret && totals && regions);

    // The indexed view: its columns with their comment, and both indexes.
    EXPECT_TRUE(totals->IsIndexed);
    EXPECT_EQ(totals->GetComment(), "Totals per customer");
    ASSERT_EQ(totals->GetFields()->Count(), 3);
    EXPECT_EQ(totals->GetFields()->GetItem(1)->GetComment(), "Sum of the order totals");
    ASSERT_EQ(totals->GetIndices()->Count(), 2);
    EXPECT_TRUE(totals->GetIndices()->GetItem(0)->GetClustered());
    EXPECT_EQ(totals->GetIndices()->GetItem(1)->GetParts()->Count(), 1);
    // The view of the same name in another schema got only its own rows.
    EXPECT_FALSE(regions->IsIndexed);
    ASSERT_EQ(regions->GetFields()->Count(), 1);
    EXPECT_EQ(regions->GetFields()->GetItem(0)->GetName(), "Region");
    EXPECT_EQ(regions->GetIndices()->Count(), 0);
    EXPECT_FALSE(regions->GetQuotedIdentifierOn());

    // The INSTEAD OF trigger, and the view's text without its leading line
    // break.
    ASSERT_EQ(editable->GetTriggers()->Count(), 1);
    EXPECT_TRUE(editable->GetTriggers()->GetItem(0)->GetTrigType() == msttInsteadOf);
    EXPECT_TRUE(editable->GetDef().startsWith("CREATE VIEW [dbo].[vEditable]\r\nAS\r\n"))
        << editable->GetDef().toStdString();
    EXPECT_EQ(editable->GetFields()->Count(), 3);
    EXPECT_EQ(totals->GetTriggers()->Count(), 0);

    EXPECT_TRUE(secret->Encrypted);
    EXPECT_TRUE(
        secret->GetCreateSQL().startsWith("-- The CREATE VIEW statement of view dbo.vSecret is left out"));

    // The view, its comments, then the clustered index before the other.
    EXPECT_EQ(totals->GetCreateSQL(), Crlf(R"(SET ANSI_NULLS ON
SET QUOTED_IDENTIFIER ON
GO

CREATE VIEW dbo.vTotals WITH SCHEMABINDING
AS
SELECT CustomerId, SUM(Total) AS Total, COUNT_BIG(*) AS Lines
FROM dbo.Orders
GROUP BY CustomerId
GO

EXEC sp_addextendedproperty 'MS_Description', N'Totals per customer', N'schema', N'dbo', N'view', N'vTotals'
GO

EXEC sp_addextendedproperty 'MS_Description', N'Sum of the order totals', N'schema', N'dbo', N'view', N'vTotals', N'column', N'Total'
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE UNIQUE CLUSTERED INDEX CX_vTotals ON dbo.vTotals
  (CustomerId)
WITH (
  PAD_INDEX = OFF,
  IGNORE_DUP_KEY = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
ON [PRIMARY]
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE NONCLUSTERED INDEX IX_vTotals_Total ON dbo.vTotals
  (Total DESC)
WITH (
  PAD_INDEX = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
ON [PRIMARY]
GO)"));
    EXPECT_FALSE(views->IsModified());
    EXPECT_TRUE(views->LastLoadWarnings.isEmpty());
}

// 2000: the first two syscomments rows of every view come with the view
// query, the others with one query for all views, in colid order, so the
// rows of different views arrive interleaved; seven queries in all.
TEST(MSViewsWire, Load2000AppendsTheRemainingTextRowsInSevenQueries)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/views-types-2000.fixture")));
    server.Start();
    TWireDatabase wire(server, "ViewsTypes", 8);
    TMSDatabase &db = *wire.Database;

    const QStringList queries = LoadViews(server, db);
    EXPECT_EQ(queries.size(), 7) << queries.join(QLatin1String("\n")).toStdString();
    for (const QString &query : queries)
        EXPECT_FALSE(query.contains(kOneViewFilter)) << query.toStdString();

    TMSViews *views = db.Views;
    ASSERT_EQ(views->Count(), 4);
    TMSView *items = views->FindObject("vItems", "dbo");
    TMSView *longer = views->FindObject("vLong", "dbo");
    TMSView *secret = views->FindObject("vSecret", "dbo");
    TMSView *shorter = views->FindObject("vShort", "dbo");
    ASSERT_TRUE(items && longer && secret && shorter);

    EXPECT_EQ(longer->GetDef(), "CREATE VIEW dbo.vLong\r\nAS\r\nSELECT 'one, two, three, four' AS words");
    EXPECT_EQ(shorter->GetDef(), "CREATE VIEW vShort AS SELECT 'alpha-beta-gamma' AS word");
    EXPECT_TRUE(shorter->GetAnsiNullsOn());
    EXPECT_FALSE(shorter->GetQuotedIdentifierOn());

    // The encrypted view keeps none of its stored text.
    EXPECT_TRUE(secret->Encrypted);
    EXPECT_FALSE(secret->GetDef().contains("garbled")) << secret->GetDef().toStdString();

    // Schema-bound and indexed, with its INSTEAD OF trigger read from three
    // rows; the comments of the view and of a column.
    EXPECT_EQ(items->ViewOptions, TMSView::voSchemaBound);
    EXPECT_TRUE(items->IsIndexed);
    EXPECT_EQ(items->GetComment(), "Items for sale");
    ASSERT_EQ(items->GetFields()->Count(), 2);
    EXPECT_EQ(items->GetFields()->GetItem(1)->GetComment(), "The item's name");
    ASSERT_EQ(items->GetIndices()->Count(), 1);
    EXPECT_TRUE(items->GetIndices()->GetItem(0)->GetClustered());
    ASSERT_EQ(items->GetTriggers()->Count(), 1);
    TMSTrigger *trigger = items->GetTriggers()->GetItem(0);
    EXPECT_TRUE(trigger->GetTrigType() == msttInsteadOf);
    EXPECT_EQ(trigger->GetSQL(), "INSERT INTO dbo.Items (ItemId, Name)\r\nSELECT ItemId, Name FROM inserted");
    // On 2000 the triggers come after the comments and before the indexes;
    // an index without options keeps the line break of its empty option
    // list.
    EXPECT_EQ(items->GetCreateSQL(), Crlf(R"(SET ANSI_NULLS ON
SET QUOTED_IDENTIFIER ON
GO

CREATE VIEW dbo.vItems WITH SCHEMABINDING
AS
SELECT ItemId, Name FROM dbo.Items
GO

EXEC sp_addextendedproperty 'MS_Description', N'Items for sale', N'user', N'dbo', N'view', N'vItems'
GO

EXEC sp_addextendedproperty 'MS_Description', N'The item''s name', N'user', N'dbo', N'view', N'vItems', N'column', N'Name'
GO

SET ANSI_NULLS ON
SET QUOTED_IDENTIFIER ON
GO

CREATE TRIGGER dbo.trItemsInsert ON dbo.vItems
INSTEAD OF INSERT
AS
INSERT INTO dbo.Items (ItemId, Name)
SELECT ItemId, Name FROM inserted
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE UNIQUE CLUSTERED INDEX CX_vItems ON dbo.vItems
  (ItemId)

ON [PRIMARY]
GO)"));
    EXPECT_FALSE(views->IsModified());
}
