/*
 * Checks the T-SQL text produced for SQL Server indexes and the loading of index models from
 * scripted fixture databases. The first tests pass a plain argument record to IndexCreateSQL with
 * just a server version. Later ones build a TIndexShop, which opens a fixture, reads its tables
 * and hands out live index objects whose scripts, change flags and recorded query batches are
 * compared with exact text. Server version is the main variable throughout: 8, 9 and 10 stand for
 * SQL Server 2000, 2005 and 2008. The last test goes further and runs a generated script against a
 * strict fixture server to see whether it is accepted.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include "metadata/ADOBatchSql.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "tools/fixture-server/FixtureServer.h"
#include "tools/fixture-server/StrictEvaluator.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// The 2008 shop with its tables read; the server version can be changed
// afterwards to script the same model for older servers.
struct TIndexShop {
    // The default arguments give the 2008 fixture at version 10. Another fixture file needs its
    // matching version passed as well, as the test for server 2000 does with 8.
    explicit TIndexShop(const char *file = "tables2008.fixture", int version = 10)
        : Fixture(QString::fromLatin1(file), QStringLiteral("Shop"))
    {
        // The version has to be given before Refresh, because the catalog queries differ by
        // server. Refresh also loads the indexes of the tables, so their batches are already
        // recorded when the constructor returns.
        Fixture.OpenConnection(version);
        Fixture.Database->Tables->Refresh();
    }
    // Looks the table up by its exact name and returns nullptr when it is not there. The pointer
    // belongs to the database model and lives no longer than the shop.
    TMSTable *Table(const char *name)
    {
        TMSTables &tables = *Fixture.Database->Tables;
        for (int i = 0; i < tables.Count(); ++i) {
            if (tables.GetItem(i)->GetName() == QLatin1String(name))
                return tables.GetItem(i);
        }
        return nullptr;
    }
    // The table must exist in the fixture, since its result is used at once. An unknown index name
    // gives nullptr, which the tests check with ASSERT_TRUE where it matters.
    TMSIndex *Index(const char *table, const char *name)
    {
        TMSIndices *indices = Table(table)->GetIndices();
        for (int i = 0; i < indices->Count(); ++i) {
            if (indices->GetItem(i)->GetName() == QLatin1String(name))
                return indices->GetItem(i);
        }
        return nullptr;
    }
    // A new index of Orders on the given columns ("Col" or "Col-" for DESC).
    TMSIndex *NewIndex(const char *name, std::initializer_list<const char *> columns)
    {
        // AddItem puts the new index into the list of Orders itself, so it scripts with dbo.Orders
        // as its table and nothing has to be freed by the caller.
        TMSIndex *index = Table("Orders")->GetIndices()->AddItem();
        index->SetName(QString::fromLatin1(name));
        for (const char *column : columns) {
            QString text = QString::fromLatin1(column);
            TMSIndexPart *part = index->GetParts()->Add();
            // The trailing minus is cut off before the name is stored: "TotalTax-" becomes field
            // TotalTax with descending order, while "Status" keeps the order a new part starts
            // with.
            if (text.endsWith('-')) {
                text.chop(1);
                part->SetOrder(msioDescending);
            }
            part->SetFieldName(text);
        }
        // Adding parts and setting their fields marks the list as modified. Clearing it here makes
        // the columns count as the starting state, not as a change; the flags of the index itself
        // are left as they are.
        index->GetParts()->ClearModified();
        return index;
    }
    // Changes just the version number that the script code asks for. Nothing is read again, so the
    // loaded options, parts and partitions stay those of the original fixture.
    void SetVersion(int version) { Fixture.Database->ServerVersion = version; }
    TFixtureDatabase Fixture;
};

// Each setting here is picked to show up, or to be left out, in at least one version's text. Tests
// that need less take a copy and clear fields from it.
TMSIndexTextArgs RelationalArgs()
{
    TMSIndexTextArgs args;
    args.Name = "IX_Orders_Date";
    args.Schema = "dbo";
    args.TableName = "Orders";
    args.KeyColumns = "Created DESC";
    args.IncludedColumns = "Note, Total";
    // The blanks around the filter are deliberate: the expected 2008 text has WHERE ([Total]>(0))
    // with the outer blanks trimmed off.
    args.Filter = "  ([Total]>(0)) ";
    args.FileGroup = "PRIMARY";
    // Only these two options are set, so the 2005 form must print PAD_INDEX and ALLOW_ROW_LOCKS as
    // ON and the other switches as OFF. The form for 2000 lists no OFF switches and prints
    // PAD_INDEX as a bare word.
    args.Options = TMSIndexOptions{msiopPadIndex, msiopRowLock};
    args.FillFactor = 80;
    return args;
}

} // namespace

// ---- statement texts ----

TEST(MSIndexTexts, RelationalIndexPerVersion)
{
    const TMSIndexTextArgs args = RelationalArgs();
    struct TCase {
        int version;
        const char *expected;
    } cases[] = {
        // Neither INCLUDE nor WHERE before 2005/2008; only the set options,
        // as bare names.
        {8, "CREATE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\n"
            "WITH\r\n  PAD_INDEX,\r\n  FILLFACTOR = 80\r\nON [PRIMARY]\r\nGO"},
        // Every applicable option with its value, INCLUDE but no filter.
        {9, "CREATE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\n"
            "INCLUDE (Note, Total)\r\nWITH (\r\n  PAD_INDEX = ON,\r\n  FILLFACTOR = 80,\r\n  DROP_EXISTING = "
            "OFF,\r\n"
            "  STATISTICS_NORECOMPUTE = OFF,\r\n  SORT_IN_TEMPDB = OFF,\r\n  ONLINE = OFF,\r\n  "
            "ALLOW_ROW_LOCKS = ON,\r\n"
            "  ALLOW_PAGE_LOCKS = OFF)\r\nON [PRIMARY]\r\nGO"},
        {10, "CREATE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\n"
             "INCLUDE (Note, Total)\r\nWHERE ([Total]>(0))\r\nWITH (\r\n  PAD_INDEX = ON,\r\n  FILLFACTOR = "
             "80,\r\n"
             "  DROP_EXISTING = OFF,\r\n  STATISTICS_NORECOMPUTE = OFF,\r\n  SORT_IN_TEMPDB = OFF,\r\n  "
             "ONLINE = OFF,\r\n"
             "  ALLOW_ROW_LOCKS = ON,\r\n  ALLOW_PAGE_LOCKS = OFF)\r\nON [PRIMARY]\r\nGO"},
    };
    // The same arguments go through all three versions, so a difference between the texts can come
    // only from the version. The version is streamed into the failure message to tell the cases
    // apart.
    for (const TCase &c : cases) {
        TestDatabaseContext database(c.version);
        EXPECT_EQ(IndexCreateSQL(&database, args), QString::fromLatin1(c.expected)) << c.version;
    }
}

TEST(MSIndexTexts, OptionListRules)
{
    // Starts from the full argument set and strips it, so that what remains in the text is due to
    // the option rules and not to columns, filter or file group.
    TMSIndexTextArgs args = RelationalArgs();
    args.IncludedColumns.clear();
    args.Filter.clear();
    args.FileGroup.clear();
    args.Options = TMSIndexOptions();
    args.FillFactor = 0;
    args.Unique = true;
    TestDatabaseContext v2000(8), v2005(9);
    // 2000 with nothing set: the option line break stays, nothing else.
    EXPECT_EQ(IndexCreateSQL(&v2000, args),
              "CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\n\r\nGO");
    // 2005 lists every option of a unique index, IGNORE_DUP_KEY and
    // PAD_INDEX = OFF included; no FILLFACTOR for 0, no MAXDOP for -1.
    EXPECT_EQ(
        IndexCreateSQL(&v2005, args),
        "CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\nWITH (\r\n"
        "  PAD_INDEX = OFF,\r\n  IGNORE_DUP_KEY = OFF,\r\n  DROP_EXISTING = OFF,\r\n  STATISTICS_NORECOMPUTE "
        "= OFF,\r\n"
        "  SORT_IN_TEMPDB = OFF,\r\n  ONLINE = OFF,\r\n  ALLOW_ROW_LOCKS = OFF,\r\n  ALLOW_PAGE_LOCKS = "
        "OFF)\r\nGO");
    // Zero is a real value for MaxDop and is written out, unlike a fill factor of 0, which is
    // dropped. Only a test against -1 can therefore decide whether the item is listed.
    args.MaxDop = 0;
    EXPECT_TRUE(IndexCreateSQL(&v2005, args).contains("  ALLOW_PAGE_LOCKS = OFF,\r\n  MAXDOP = 0)"));
    // Default options suppress the whole WITH clause, even though MaxDop is still 0 from the step
    // above and would otherwise be listed.
    args.UseDefaultOptions = true;
    EXPECT_EQ(IndexCreateSQL(&v2005, args),
              "CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Date ON dbo.Orders\r\n  (Created DESC)\r\nGO");

    // A table type's index admits IGNORE_DUP_KEY alone, whatever its kind.
    for (TMSIndexOption option :
         {msiopPadIndex, msiopFillFactor, msiopDropExisting, msiopRowLock, msiopMaxDOP})
        EXPECT_FALSE(IndexOptionApplies(option, &v2005, true, true, true, msitRelational)) << int(option);
    // The flag after the database marks the table type. With it set, IGNORE_DUP_KEY applies
    // although the two flags behind it are false, while the same call without it is refused for a
    // plain non-unique index.
    EXPECT_TRUE(IndexOptionApplies(msiopIgnoreDupKey, &v2005, true, false, false, msitRelational));
    // A non-unique relational index never lists IGNORE_DUP_KEY; a
    // constraint only from 2005 on.
    EXPECT_FALSE(IndexOptionApplies(msiopIgnoreDupKey, &v2005, false, false, false, msitRelational));
    // Differs from the next check in the server alone: for the same unique constraint the answer
    // turns from false at version 8 to true at version 9.
    EXPECT_FALSE(IndexOptionApplies(msiopIgnoreDupKey, &v2000, false, true, true, msitRelational));
    EXPECT_TRUE(IndexOptionApplies(msiopIgnoreDupKey, &v2005, false, true, true, msitRelational));
}

TEST(MSIndexTexts, ConstraintsAndOtherKinds)
{
    // One case builds on another by copying or changing its record, so the order of the steps
    // matters: fields set earlier stay in force until they are overwritten.
    TestDatabaseContext v2005(9), v2008(10), v2000(8);
    TMSIndexTextArgs unique;
    unique.Schema = "dbo";
    unique.TableName = "Orders";
    unique.KeyColumns = "Note";
    unique.Unique = true;
    unique.UseDefaultOptions = true;
    // A nameless unique index becomes an unnamed UNIQUE constraint.
    EXPECT_EQ(IndexCreateSQL(&v2005, unique),
              "ALTER TABLE dbo.Orders\r\nADD UNIQUE NONCLUSTERED (Note)\r\nGO");
    // Before 2005 a constraint carries its fill factor alone; the partition
    // column is bracketed with its ] doubled.
    TMSIndexTextArgs primary = unique;
    // The copy still has Unique set and Note as its key. Primary wins over Unique, so the text
    // says PRIMARY KEY, and having a name adds the CONSTRAINT part that the nameless case lacks.
    primary.Name = "PK_Orders";
    primary.Primary = true;
    primary.Clustered = true;
    primary.UseDefaultOptions = false;
    primary.FillFactor = 90;
    // The file group gets the same treatment as the partition column: ps]Orders is written as
    // [ps]]Orders]. An undoubled bracket would end the quoted name early.
    primary.FileGroup = "ps]Orders";
    primary.PartitionColumn = "Cre]ated";
    EXPECT_EQ(IndexCreateSQL(&v2000, primary), "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK_Orders \r\n"
                                               "PRIMARY KEY CLUSTERED (Note)\r\nWITH FILLFACTOR = 90\r\n"
                                               "ON [ps]]Orders]([Cre]]ated])\r\nGO");

    TMSIndexTextArgs xml;
    xml.Name = "PX_Doc";
    xml.Schema = "dbo";
    xml.TableName = "Docs";
    xml.KeyColumns = "Body";
    // With no PrimaryXmlIndex given, an XML index is scripted as the primary one. The record needs
    // no flag of its own for that.
    xml.IndexType = msitXML;
    xml.UseDefaultOptions = true;
    EXPECT_EQ(IndexCreateSQL(&v2005, xml), "CREATE PRIMARY XML INDEX PX_Doc ON dbo.Docs\r\n  (Body)\r\nGO");
    xml.Name = "SX_Path";
    // Naming the primary index is what turns the same record into a secondary index. The USING XML
    // INDEX clause then takes its FOR word from SecondaryXmlType.
    xml.PrimaryXmlIndex = "PX_Doc";
    xml.SecondaryXmlType = sxtPath;
    EXPECT_EQ(IndexCreateSQL(&v2005, xml),
              "CREATE XML INDEX SX_Path ON dbo.Docs\r\n  (Body)\r\nUSING XML INDEX PX_Doc FOR PATH\r\nGO");

    TMSIndexTextArgs spatial;
    spatial.Name = "SP_Shape";
    spatial.Schema = "geo";
    spatial.TableName = "Shapes";
    spatial.KeyColumns = "Shape";
    spatial.IndexType = msitSpatial;
    spatial.UseDefaultOptions = true;
    spatial.TessellationScheme = mstsGeographyAuto;
    // No BOUNDING_BOX and no GRIDS for the automatic geography grid.
    EXPECT_EQ(IndexCreateSQL(&v2008, spatial),
              "CREATE SPATIAL INDEX SP_Shape ON geo.Shapes\r\n  (Shape)\r\nUSING GEOGRAPHY_AUTO_GRID\r\nGO");
    spatial.TessellationScheme = mstsGeometry2008;
    // The four values are read in the order XMIN, YMIN, XMAX, YMAX. The fractions -1.5 and 200.25
    // check that numbers are written with a point and without padding zeros.
    spatial.BoundingBox = {0, -1.5, 100, 200.25};
    // Levels left at the default are skipped but the others keep their number, so low, default,
    // high, default gives LEVEL_1 and LEVEL_3, not LEVEL_1 and LEVEL_2.
    spatial.LevelGrids = {mslgLow, mslgDefault, mslgHigh, mslgDefault};
    // UseDefaultOptions is still true here. It holds back the relational options only; the
    // bounding box, grids and cell count are listed regardless.
    spatial.CellsPerObject = 16;
    spatial.FileGroup = "PRIMARY";
    EXPECT_EQ(
        IndexCreateSQL(&v2008, spatial),
        "CREATE SPATIAL INDEX SP_Shape ON geo.Shapes\r\n  (Shape)\r\nUSING GEOMETRY_GRID\r\nWITH (\r\n"
        "  BOUNDING_BOX = ( XMIN = 0, YMIN = -1.5, XMAX = 100, YMAX = 200.25 ),\r\n"
        "  GRIDS = ( LEVEL_1 = LOW, LEVEL_3 = HIGH ),\r\n  CELLS_PER_OBJECT = 16)\r\nON [PRIMARY]\r\nGO");
    // Without any WITH item the file group still goes on a line of its own.
    spatial.TessellationScheme = mstsGeographyAuto;
    // Zero leaves CELLS_PER_OBJECT out. The bounding box and level grids are still filled from the
    // step before, but the automatic geography scheme does not use them, so no WITH clause
    // remains.
    spatial.CellsPerObject = 0;
    EXPECT_EQ(IndexCreateSQL(&v2008, spatial), "CREATE SPATIAL INDEX SP_Shape ON geo.Shapes\r\n  (Shape)\r\n"
                                               "USING GEOGRAPHY_AUTO_GRID\r\nON [PRIMARY]\r\nGO");
}

TEST(MSIndexTexts, ViewPrologueAndDisabledIndex)
{
    TMSIndexTextArgs args;
    args.Name = "IX_V";
    args.Schema = "dbo";
    args.TableName = "vOrders";
    args.KeyColumns = "OrderId";
    args.Unique = true;
    args.Clustered = true;
    args.UseDefaultOptions = true;
    args.OnView = true;
    // Disabling needs ALTER INDEX, which came with SQL Server 2005. The expected text for version
    // 8 therefore ends after the CREATE batch, and version 9 adds a DISABLE batch.
    args.Disabled = true;
    TestDatabaseContext v2000(8), v2005(9);
    const QString statement = "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.vOrders\r\n  (OrderId)\r\nGO";
    // SQL Server accepts an index on a view only under these session settings. Each SET is closed
    // by its own GO, and all of them stand before the CREATE, so they are in force when that batch
    // is compiled.
    const QString prologue =
        "SET ARITHABORT ON\r\nGO\r\nSET CONCAT_NULL_YIELDS_NULL ON\r\nGO\r\nSET QUOTED_IDENTIFIER ON\r\n"
        "GO\r\nSET ANSI_NULLS ON\r\nGO\r\nSET ANSI_PADDING ON\r\nGO\r\nSET ANSI_WARNINGS ON\r\nGO\r\n"
        "SET NUMERIC_ROUNDABORT OFF\r\nGO\r\n";
    EXPECT_EQ(IndexCreateSQL(&v2000, args), prologue + statement);
    EXPECT_EQ(IndexCreateSQL(&v2005, args),
              prologue + statement + "\r\n\r\nALTER INDEX IX_V\r\n  ON dbo.vOrders\r\n  DISABLE\r\nGO");
}

TEST(MSIndexTexts, EnumerationTexts)
{
    // The bits are combined with delete first, yet INSERT is printed first: the text follows a
    // fixed order of events. An empty mask gives an empty string.
    EXPECT_EQ(TriggerEventsText(TriggerEventBit(msteDelete) | TriggerEventBit(msteInsert)), "INSERT, DELETE");
    EXPECT_EQ(TriggerEventsText(0), "");
    EXPECT_EQ(FKActionText(msfkaSetDefault), "SET DEFAULT");
    // Lower-case input is matched here, so the scheme names are compared without regard to case.
    EXPECT_EQ(TessellationSchemeFromText("geography_grid"), mstsGeography2008);
    // An unknown scheme name is no error; it falls back to the automatic geometry grid.
    EXPECT_EQ(TessellationSchemeFromText("other"), mstsGeometryAuto);
    EXPECT_EQ(GeoLevelGridFromText("medium"), mslgMedium);
    EXPECT_EQ(SecondaryXMLTypeFromCode("R"), sxtProperty);
    // Codes, unlike the scheme names, depend on case: SQL Server's code for PATH is a capital P,
    // and the small letter ends up as sxtValue.
    EXPECT_EQ(SecondaryXMLTypeFromCode("p"), sxtValue);
    EXPECT_EQ(IndexTypeFromCatalogType(6), msitColumnstore);
}

// ---- parts ----

TEST(MSIndexParts, EqualityComparesNamesOrderAndInclusion)
{
    // Builds a free-standing part list, with no index or database behind it. The unique_ptr lets
    // the temporary lists in the comparisons below go away by themselves.
    auto make = [](std::initializer_list<std::tuple<const char *, TMSIndexOrder, bool>> parts) {
        auto list = std::make_unique<TMSIndexParts>();
        for (const auto &[name, order, included] : parts) {
            TMSIndexPart *part = list->Add();
            part->SetFieldName(QString::fromLatin1(name));
            part->SetOrder(order);
            part->SetIsIncluded(included);
        }
        return list;
    };
    const auto base = make({{"A", msioAscending, false}, {"B", msioAscending, false}});
    EXPECT_TRUE(IndexPartsEqual(*base, *make({{"A", msioAscending, false}, {"B", msioAscending, false}})));
    // From here on each list differs from base in a single respect: column order, sort direction,
    // inclusion, letter case and finally length. A comparison that skips one of them fails exactly
    // one line.
    EXPECT_FALSE(IndexPartsEqual(*base, *make({{"B", msioAscending, false}, {"A", msioAscending, false}})));
    EXPECT_FALSE(IndexPartsEqual(*base, *make({{"A", msioAscending, false}, {"B", msioDescending, false}})));
    EXPECT_FALSE(IndexPartsEqual(*base, *make({{"A", msioAscending, false}, {"B", msioAscending, true}})));
    EXPECT_FALSE(IndexPartsEqual(*base, *make({{"a", msioAscending, false}, {"B", msioAscending, false}})));
    EXPECT_FALSE(IndexPartsEqual(*base, *make({{"A", msioAscending, false}})));
    // The lists are built through Add and the setters, which count as changes, so a new list is
    // modified until ClearModified is called.
    EXPECT_TRUE(base->IsModified());
    base->ClearModified();
    EXPECT_FALSE(base->IsModified());
    EXPECT_EQ(base->IndexOfField("B"), 1);
    // The lookup is case-sensitive like the comparison above, and a missing field is reported as
    // -1.
    EXPECT_EQ(base->IndexOfField("b"), -1);
}

// ---- loading ----

TEST(MSIndexes, FullLoadOf2008Tables)
{
    TIndexShop shop;
    TMSIndices *indices = shop.Table("Orders")->GetIndices();
    ASSERT_EQ(indices->Count(), 4);

    // Included columns arrive first and are no key columns.
    TMSIndex *created = shop.Index("Orders", "IX_Orders_Created");
    // Two included columns, Note and Total, and the key Created. Code that takes the first part
    // for the first key column would be wrong here, hence the check on item 0.
    ASSERT_EQ(created->GetParts()->Count(), 3);
    EXPECT_TRUE(created->GetParts()->GetItem(0)->GetIsIncluded());
    EXPECT_EQ(created->GetKeyColumnsText(), "Created DESC");
    EXPECT_EQ(created->GetIncludedColumnsText(), "Note, Total");
    EXPECT_EQ(created->GetComment(), "Recent orders first");
    EXPECT_EQ(created->GetFillFactor(), 80);
    EXPECT_EQ(created->GetFilter(), "([Total]>(0))");
    EXPECT_TRUE(created->GetOptions().Contains(msiopPadIndex));
    EXPECT_TRUE(created->GetOptions().Contains(msiopStatisticsNoRecompute));
    // Page locks are off in the fixture, so the option must be missing from the set. Checking an
    // absent option guards against a loader that simply sets them all.
    EXPECT_FALSE(created->GetOptions().Contains(msiopPageLock));
    EXPECT_FALSE(created->GetClustered());
    ASSERT_EQ(created->GetPartitions()->Count(), 1);
    EXPECT_EQ(created->GetPartitions()->GetItem(0)->GetCompression(), mscmRow);

    // A partitioning column that is not a key is a part and the
    // partition column.
    TMSIndex *part = shop.Index("Orders", "IX_Orders_Part");
    // The partition column is kept apart from the parts because the ON clause needs it: file group
    // psOrders and column Created together give ON psOrders([Created]).
    EXPECT_EQ(part->GetPartitionColumn(), "Created");
    EXPECT_EQ(part->GetParts()->Count(), 2);
    EXPECT_EQ(part->GetFileGroup(), "psOrders");

    TMSIndex *pk = indices->GetPrimaryKey();
    ASSERT_TRUE(pk);
    EXPECT_EQ(pk->GetName(), "PK_Orders");
    EXPECT_EQ(pk->GetComment(), "Order key"); // from the constraint object
    // LoadedAsConstraint records how the index was read from the server, separately from the
    // editable constraint property next to it.
    EXPECT_TRUE(pk->GetClustered() && pk->GetIsConstraint() && pk->LoadedAsConstraint);
    EXPECT_EQ(pk->GetPartitions()->Count(), 2);
    EXPECT_TRUE(shop.Index("Orders", "IX_Orders_Disabled")->GetDisabled());

    // One-column keys mark their columns; nothing was recorded.
    TMSFields *fields = shop.Table("Orders")->GetFields();
    // The mark sits on the field, not on the index, so the loader has to carry key information
    // over to the table's columns after both are read.
    EXPECT_TRUE(fields->FindField("OrderId")->InPrimaryKey());
    EXPECT_FALSE(fields->FindField("Status")->InPrimaryKey());
    // Status is the only key column of the unique index IX_Orders_Disabled. The mark is set even
    // though that index is disabled; Created belongs to non-unique indexes and gets none.
    EXPECT_TRUE(fields->FindField("Status")->InUnique());
    EXPECT_FALSE(fields->FindField("Created")->InUnique());
    EXPECT_TRUE(shop.Table("BigLog")->FindField("Id")->InPrimaryKey());
    // Loading goes through the same objects that record edits. If it left a flag behind, an
    // untouched index would look changed and could produce a script.
    for (int i = 0; i < indices->Count(); ++i)
        EXPECT_FALSE(indices->GetItem(i)->IsModified()) << i;
    EXPECT_FALSE(shop.Fixture.Database->Tables->IsModified());

    // One query each for indexes, their columns and their partitions.
    int indexQueries = 0;
    // Each matching batch adds one, as true counts as 1. The total stays at three although several
    // tables have indexes, which shows that the queries are not repeated per table.
    for (const QString &batch : shop.Fixture.Batches())
        indexQueries += batch.startsWith("SELECT i.name,") || batch.contains("i.name AS indname");
    EXPECT_EQ(indexQueries, 3);
}

TEST(MSIndexes, OneIndexRefreshReadsItsOwnColumnsAndPartitions)
{
    TIndexShop shop;
    TMSIndex *created = shop.Index("Orders", "IX_Orders_Created");
    // Remembers how many batches the shop's own loading sent, so that mid(before) holds only what
    // Refresh sends.
    const int before = int(shop.Fixture.Batches().size());
    created->Refresh();
    const QStringList sent = shop.Fixture.Batches().mid(before);
    ASSERT_EQ(sent.size(), 3);
    EXPECT_TRUE(
        sent[0].endsWith("AND t.name = N'Orders' AND u.name = N'dbo' AND i.name = N'IX_Orders_Created' ORDER "
                         "BY i.name OPTION (ROBUST PLAN)"));
    // The three batches have a fixed order: the index row, then its columns, then its partitions.
    EXPECT_TRUE(sent[1].startsWith("SELECT c.name, k.is_descending_key"));
    EXPECT_TRUE(sent[2].endsWith("AND i.name = N'IX_Orders_Created' ORDER BY p.partition_number"));
    // A refresh has to replace the parts, not add to them: a list that was not emptied first would
    // now hold six.
    EXPECT_EQ(created->GetParts()->Count(), 3);
    EXPECT_EQ(created->GetKeyColumnsText(), "Created DESC");
    EXPECT_FALSE(created->IsModified());
}

TEST(MSIndexes, Server2000LoadLeavesOutStatisticsAndHeaps)
{
    TIndexShop shop("tables2000.fixture", 8);
    // Taken before any index is asked for, so the index queries at positions 2 and 3 come from the
    // refresh of the tables.
    const QStringList sent = shop.Fixture.Batches();
    ASSERT_EQ(sent.size(), 8);
    // In sysindexes a heap has indid 0, and automatic statistics carry names starting with
    // _WA_Sys_. Without these conditions both would show up as indexes of the table.
    const QString &query = sent[2];
    EXPECT_TRUE(
        query.contains(" WHERE i.indid < 255 AND i.indid > 0 AND LEFT(i.name, 8) <> '_WA_Sys_' AND "
                       "(i.status & 96) = 0 AND t.type in ('U', 'S') ORDER BY t.name, u.name, i.name"));
    // The constraint object is the index's own table's.
    EXPECT_TRUE(query.contains(
        "LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND c.parent_obj = i.id"));
    EXPECT_TRUE(sent[3].contains("indexkey_property(k.id, k.indid, k.keyno, 'isdescending') AS dsc"));

    TMSIndex *pk = shop.Index("Items", "PK_Items");
    ASSERT_TRUE(pk);
    EXPECT_TRUE(pk->GetPrimary() && pk->GetUnique() && pk->GetIsConstraint() && pk->GetClustered());
    EXPECT_EQ(pk->GetComment(), "Item key");
    TMSIndex *byName = shop.Index("Items", "IX_Items_Name");
    // Key order and direction come from the query on the key columns: Name is descending, and
    // ascending Price gets no word of its own.
    EXPECT_EQ(byName->GetKeyColumnsText(), "Name DESC, Price");
    EXPECT_FALSE(byName->GetIsConstraint());
    EXPECT_EQ(byName->GetComment(), "By name");
    TMSIndex *unique = shop.Index("Items", "UQ_Items_Price");
    // A unique constraint must be told from a plain unique index, because it is dropped and
    // renamed by other statements.
    EXPECT_TRUE(unique->GetUnique() && unique->GetIsConstraint() && !unique->GetPrimary());
    TMSFields *fields = shop.Table("Items")->GetFields();
    EXPECT_TRUE(fields->FindField("ItemId")->InPrimaryKey());
    EXPECT_TRUE(fields->FindField("Price")->InUnique());
    // IX_Items_Name is not unique, so its leading column gets no mark. Price is marked through
    // UQ_Items_Price, not through its place in this index.
    EXPECT_FALSE(fields->FindField("Name")->InUnique());
}

TEST(MSIndexes, DependenciesNameTheTable)
{
    TIndexShop shop;
    TMSDependencyInfoList dependents, references;
    const int before = int(shop.Fixture.Batches().size());
    // Fills two lists in one call: dependents receives what relies on the index, references what
    // the index itself relies on.
    shop.Index("Orders", "PK_Orders")->GetDependencies(&dependents, &references);
    const QStringList sent = shop.Fixture.Batches().mid(before);
    ASSERT_EQ(sent.size(), 3);
    // Index names are unique only within a table, so the query must name Orders too, or it could
    // pick up an index of the same name elsewhere.
    EXPECT_TRUE(sent[1].endsWith("WHERE u.name = N'dbo' AND si.name = N'PK_Orders' AND o.name = N'Orders'"));
    EXPECT_TRUE(sent[2].endsWith("AND u.name = N'dbo' AND o.name = N'Orders'"));
    // The foreign key of Lines points at the primary key of Orders. Dropping PK_Orders would fail
    // while that constraint exists.
    ASSERT_EQ(dependents.Count(), 1);
    EXPECT_EQ(dependents.GetItem(0)->ObjectName, "FK_Lines_Orders");
    EXPECT_EQ(dependents.GetItem(0)->ParentName, "Lines");
    EXPECT_EQ(dependents.GetItem(0)->OwnColumn, "OrderId");
    ASSERT_EQ(references.Count(), 1);
    EXPECT_EQ(references.GetItem(0)->ObjectName, "Orders");
    EXPECT_EQ(references.GetItem(0)->ObjectType, "U");

    // The lists are passed again without being cleared. Zero dependents now proves that
    // GetDependencies empties them itself; otherwise the foreign key from the first call would
    // remain.
    shop.Index("Orders", "IX_Orders_Part")->GetDependencies(&dependents, &references);
    EXPECT_EQ(dependents.Count(), 0);
    ASSERT_EQ(references.Count(), 2);
    EXPECT_EQ(references.GetItem(1)->ObjectName, "psOrders");
    EXPECT_EQ(references.GetItem(1)->ObjectType, "PS");
}

// ---- scripts of the model ----

TEST(MSIndexScripts, GeneratedConstraintNames)
{
    // The first script also shows the shorter option list of a constraint: DROP_EXISTING,
    // SORT_IN_TEMPDB and ONLINE, which a plain index lists, are left out.
    TIndexShop shop;
    // A generated name is left to the server; a user-given PK__Orders and a
    // commented constraint keep theirs.
    EXPECT_EQ(shop.Index("BigLog", "PK__BigLog__3214EC07A1B2C3D4")->GetCreateSQL(),
              "ALTER TABLE dbo.BigLog\r\nADD PRIMARY KEY CLUSTERED (Id)\r\nWITH (\r\n  PAD_INDEX = OFF,\r\n"
              "  IGNORE_DUP_KEY = OFF,\r\n  STATISTICS_NORECOMPUTE = OFF,\r\n  ALLOW_ROW_LOCKS = ON,\r\n"
              "  ALLOW_PAGE_LOCKS = ON)\r\nON [PRIMARY]\r\nGO");
    // PK__Orders has the generated prefix but no hexadecimal tail, so it counts as given by the
    // user. The rename to PK__Orders__0A1B2C3D below completes the pattern and the name disappears
    // from the script.
    TMSIndex *named = shop.NewIndex("PK__Orders", {"OrderId"});
    named->SetPrimary(true);
    named->UseDefaultOptions = true;
    EXPECT_EQ(
        named->GetCreateSQL(),
        "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK__Orders \r\nPRIMARY KEY CLUSTERED (OrderId)\r\nGO");
    named->SetName("PK__Orders__0A1B2C3D");
    EXPECT_EQ(named->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD PRIMARY KEY CLUSTERED (OrderId)\r\nGO");
    // Passing true keeps even a generated name in the statement, for callers that must refer to
    // the constraint afterwards.
    EXPECT_EQ(named->BuildCreateSQL(true), "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK__Orders__0A1B2C3D "
                                           "\r\nPRIMARY KEY CLUSTERED (OrderId)\r\nGO");
    // A plain index cannot leave its name to the server, whatever it is called.
    TMSIndex *plain = shop.NewIndex("PK__Orders__0A1B2C3D", {"Created"});
    plain->UseDefaultOptions = true;
    EXPECT_EQ(plain->GetCreateSQL(),
              "CREATE NONCLUSTERED INDEX PK__Orders__0A1B2C3D ON dbo.Orders\r\n  (Created)\r\nGO");
    // The comment is attached by a statement that addresses the object by name. With the name left
    // to the server that statement would miss its target, so the constraint is now created under
    // its own name.
    named->SetComment("Key");
    EXPECT_EQ(named->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK__Orders__0A1B2C3D "
                                     "\r\nPRIMARY KEY CLUSTERED (OrderId)\r\nGO"
                                     "\r\n\r\nEXEC sp_addextendedproperty 'MS_Description', N'Key', "
                                     "N'schema', N'dbo', N'table', N'Orders', "
                                     "N'index', N'PK__Orders__0A1B2C3D'\r\nGO");
    // The clause of CREATE TABLE: no name for a generated one, no kind word
    // for a nonclustered unique constraint.
    TMSIndex *unique = shop.NewIndex("UQ__Orders__0A1B2C3D", {"Note"});
    unique->SetUnique(true);
    unique->SetIsConstraint(true);
    unique->UseDefaultOptions = true;
    // PRIMARY is left out of the clause as the usual file group, while Other further down is
    // written as ON Other.
    unique->SetFileGroup("PRIMARY");
    EXPECT_EQ(unique->GetConstraintClause(), "UNIQUE (Note)");
    unique->SetName("UQ_Note");
    unique->SetFileGroup("Other");
    EXPECT_EQ(unique->GetConstraintClause(), "CONSTRAINT UQ_Note UNIQUE (Note)\r\n    ON Other");
    // A primary key is clustered by default in SQL Server, so NONCLUSTERED must be spelled out
    // here. The clause still omits the generated name although a comment is set by now.
    named->SetClustered(false);
    EXPECT_EQ(named->GetConstraintClause(), "PRIMARY KEY NONCLUSTERED (OrderId)");
}

TEST(MSIndexScripts, DropAndRenamePerVersion)
{
    TIndexShop shop;
    TMSIndex *index = shop.Index("Orders", "IX_Orders_Created");
    TMSIndex *pk = shop.Index("Orders", "PK_Orders");
    EXPECT_EQ(index->GetDropStatement("IX_Orders_Created"),
              "DROP INDEX IX_Orders_Created ON dbo.Orders\r\nGO");
    EXPECT_EQ(pk->GetDropStatement("PK_Orders"), "ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT PK_Orders\r\nGO");
    // The same object now scripts as statistics. CREATE STATISTICS takes only the key column
    // Created and NORECOMPUTE; the included columns, fill factor and other options have no place
    // in it.
    index->IsStatistics = true;
    EXPECT_EQ(index->GetDropStatement("IX_Orders_Created"),
              "DROP STATISTICS dbo.Orders.IX_Orders_Created\r\nGO");
    EXPECT_EQ(index->GetIndexSQL("ST_Created"),
              "CREATE STATISTICS ST_Created ON dbo.Orders\r\n  (Created)\r\n"
              "  WITH NORECOMPUTE\r\nGO");
    index->IsStatistics = false;
    // Before 2005 the table is part of the index name, dbo.Orders.IX_Orders_Created, where later
    // servers use an ON clause.
    shop.SetVersion(8);
    EXPECT_EQ(index->GetDropStatement("IX_Orders_Created"), "DROP INDEX dbo.Orders.IX_Orders_Created\r\nGO");
    // Before 2005 an index has no INCLUDE list: every part is a key.
    EXPECT_EQ(index->GetKeyColumnsText(), "Note, Total, Created DESC");
    shop.SetVersion(10);

    // The object already holds the new name, so the old one is passed in as an argument. The quote
    // is doubled because the name stands inside a string literal.
    index->SetName("IX_O'Brien");
    EXPECT_EQ(index->GetRenameSQL("IX_Orders_Created"),
              "EXEC sp_rename N'dbo.Orders.IX_Orders_Created', N'IX_O''Brien', 'INDEX'\r\nGO");
    pk->SetName("PK_New");
    // A constraint is an object of the schema, so it is renamed as dbo.PK_Orders without its table
    // and with type OBJECT. An index needs the table in front and type INDEX.
    EXPECT_EQ(pk->GetRenameSQL("PK_Orders"), "EXEC sp_rename N'dbo.PK_Orders', N'PK_New', 'OBJECT'\r\nGO");
    EXPECT_EQ(pk->GetExtPropertyLevels("PK_New"),
              "N'schema', N'dbo', N'table', N'Orders', N'constraint', N'PK_New'");
}

TEST(MSIndexScripts, ChangeRecordingAndScripts)
{
    TIndexShop shop;
    TMSIndex *index = shop.Index("Orders", "IX_Orders_Created");
    // Creation-time switches alone record nothing.
    for (TMSIndexOption option : {msiopSortInTempDB, msiopOnline, msiopDropExisting}) {
        // Reads the options back before adding one, so the switches pile up over the loop and the
        // last check covers all three together.
        TMSIndexOptions options = index->GetOptions();
        options.Include(option);
        index->SetOptions(options);
        EXPECT_FALSE(index->IsModified()) << int(option);
    }
    // The same lasting options as loaded, now without the three switches. Taking the switches away
    // records no change either.
    index->SetOptions(TMSIndexOptions{msiopPadIndex, msiopStatisticsNoRecompute, msiopRowLock});
    EXPECT_FALSE(index->IsModified());

    // Options alone on 2005 and later: a rebuild (IGNORE_DUP_KEY does not
    // apply to a non-unique index).
    index->SetOptions(TMSIndexOptions{msiopStatisticsNoRecompute});
    EXPECT_TRUE(index->IsChanged(TMSIndex::icOptions));
    EXPECT_EQ(
        index->GetPropertyChangeSQL("IX_Orders_Created"),
        "ALTER INDEX IX_Orders_Created\r\n  ON dbo.Orders\r\n  REBUILD WITH (\r\n    PAD_INDEX = OFF,\r\n"
        "    FILLFACTOR = 80,\r\n    STATISTICS_NORECOMPUTE = ON,\r\n"
        "    SORT_IN_TEMPDB = OFF,\r\n    ONLINE = OFF,\r\n    ALLOW_ROW_LOCKS = OFF,\r\n"
        "    ALLOW_PAGE_LOCKS = OFF)\r\nGO");
    // A unique index lists IGNORE_DUP_KEY only when it changed.
    TMSIndex *unique = shop.Index("Orders", "IX_Orders_Disabled");
    // Changes the fill factor only, which is enough for a rebuild but must not bring
    // IGNORE_DUP_KEY into the list.
    unique->SetFillFactor(70);
    EXPECT_FALSE(unique->GetPropertyChangeSQL("IX_Orders_Disabled").contains("IGNORE_DUP_KEY"));
    // The new set leaves out msiopIgnoreDupKey, which counts as turning it off. It has a change
    // flag of its own so that the script can tell this from other option changes.
    unique->SetOptions(TMSIndexOptions{msiopRowLock, msiopPageLock});
    EXPECT_TRUE(unique->IsChanged(TMSIndex::icIgnoreDupKey));
    EXPECT_TRUE(unique->GetPropertyChangeSQL("IX_Orders_Disabled").contains("IGNORE_DUP_KEY = OFF"));

    // The enabled state and a comment changed with the options are kept.
    index->SetDisabled(true);
    // The index was loaded with a comment, so the script updates the property. Adding one that
    // already exists would be an error on the server.
    index->SetComment("Changed");
    const QString script = index->GetPropertyChangeSQL("IX_Orders_Created");
    EXPECT_TRUE(script.contains("REBUILD WITH ("));
    EXPECT_TRUE(
        script.contains("\r\nGO\r\n\r\nALTER INDEX IX_Orders_Created\r\n  ON dbo.Orders\r\n  DISABLE\r\nGO"));
    EXPECT_TRUE(
        script.endsWith("EXEC sp_updateextendedproperty 'MS_Description', N'Changed', N'schema', N'dbo', "
                        "N'table', N'Orders', N'index', N'IX_Orders_Created'\r\nGO"));

    // Re-creation: DROP_EXISTING under the same name needs no DROP.
    TMSIndex *part = shop.Index("Orders", "IX_Orders_Part");
    // A filter cannot be altered in place, so the index is dropped and created anew. Being
    // filtered now, it also needs the SET options in front of the CREATE.
    part->SetFilter("([Status]>(0))");
    const QString setOptions = SetOptionsForIndexedData() + "\r\n\r\n";
    EXPECT_TRUE(
        part->GetPropertyChangeSQL("IX_Orders_Part")
            .startsWith("DROP INDEX IX_Orders_Part ON dbo.Orders\r\nGO\r\n\r\n" + setOptions + "CREATE"));
    TMSIndexOptions options = part->GetOptions();
    // The switch records no change itself, but it alters how the pending re-creation is scripted:
    // the server replaces the old index in one statement and the DROP goes away.
    options.Include(msiopDropExisting);
    part->SetOptions(options);
    const QString recreate = part->GetPropertyChangeSQL("IX_Orders_Part");
    EXPECT_TRUE(recreate.startsWith(setOptions + "CREATE NONCLUSTERED INDEX IX_Orders_Part ON dbo.Orders"));
    EXPECT_TRUE(recreate.contains("DROP_EXISTING = ON"));
    EXPECT_TRUE(recreate.contains("ON psOrders([Created])"));

    // Before 2005 the enabled state has no statement.
    TMSIndex *pk = shop.Index("Orders", "PK_Orders");
    // Only the enabled state changes, so no rebuild is expected. The same pending change gives an
    // empty script at version 8 and a lone DISABLE at version 9.
    pk->SetDisabled(true);
    shop.SetVersion(8);
    EXPECT_EQ(pk->GetPropertyChangeSQL("PK_Orders"), "");
    shop.SetVersion(9);
    EXPECT_EQ(pk->GetPropertyChangeSQL("PK_Orders"),
              "ALTER INDEX PK_Orders\r\n  ON dbo.Orders\r\n  DISABLE\r\nGO");
}

TEST(MSIndexScripts, PrimaryTurnsClusteredUnlessClusteredWasSet)
{
    TIndexShop shop;
    TMSIndex *a = shop.NewIndex("PK_A", {"OrderId"});
    a->SetPrimary(true);
    EXPECT_TRUE(a->GetClustered());
    TMSIndex *b = shop.NewIndex("PK_B", {"OrderId"});
    // The explicit call counts even when it sets false: it raises ClusteredSet, and SetPrimary
    // then leaves the choice alone. Calling the two in the other order would not test this.
    b->SetClustered(false);
    b->SetPrimary(true);
    EXPECT_FALSE(b->GetClustered());
    EXPECT_TRUE(b->ClusteredSet);
    // Unique on a primary key records nothing more.
    TMSIndex *pk = shop.Index("Orders", "PK_Orders");
    // A primary key is unique by nature, so switching the property off asks for nothing the server
    // could do and must not lead to a drop and re-creation.
    pk->SetUnique(false);
    EXPECT_FALSE(pk->IsChanged(TMSIndex::icRecreate));
}

TEST(MSIndexScripts, DisabledIndexIsCreatedUnderItsNameAndDisabled)
{
    TIndexShop shop;
    TMSIndex *disabled = shop.Index("Orders", "IX_Orders_Disabled");
    // Keeps the WITH clause out of the expected text. The file group is not one of the options and
    // is still written.
    disabled->UseDefaultOptions = true;
    EXPECT_EQ(disabled->GetCreateSQL(),
              "CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Disabled ON dbo.Orders\r\n"
              "  (Status)\r\nON [PRIMARY]\r\nGO\r\n\r\n"
              "ALTER INDEX IX_Orders_Disabled\r\n  ON dbo.Orders\r\n  DISABLE\r\nGO");
    // The model still says disabled, but version 8 has no statement for it, so only the CREATE
    // batch remains.
    shop.SetVersion(8);
    EXPECT_EQ(disabled->GetCreateSQL(), "CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Disabled ON "
                                        "dbo.Orders\r\n  (Status)\r\nON [PRIMARY]\r\nGO");
}

// Filtered indexes and indexes over a computed column are created under the
// SET options SQL Server needs for them, whatever the batch before left;
// other indexes are not.
TEST(MSIndexScripts, IndexedDataOptionsComeBeforeTheIndexesThatNeedThem)
{
    const QString options = SetOptionsForIndexedData() + QStringLiteral("\r\n\r\n");
    struct Case {
        const char *kind;
        // A function and not a pointer, since each case gets its own shop and the index can be
        // made only after that shop exists.
        std::function<TMSIndex *(TIndexShop &)> index;
        bool needsOptions;
    };
    const Case cases[] = {
        {"plain, partitioned", [](TIndexShop &s) { return s.Index("Orders", "IX_Orders_Part"); }, false},
        {"plain, new",
         [](TIndexShop &s) {
             return s.NewIndex("IX_New", {"Created", "Status"});
         },
         false},
        {"filtered", [](TIndexShop &s) { return s.Index("Orders", "IX_Orders_Created"); }, true},
        {"blank filter",
         [](TIndexShop &s) {
             TMSIndex *index = s.NewIndex("IX_New", {"Created"});
             // A filter of blanks counts as no filter, in line with the trimming of filter texts,
             // so it must not bring in the options.
             index->SetFilter(QStringLiteral("  "));
             return index;
         },
         false},
        {"computed key column",
         [](TIndexShop &s) {
             return s.NewIndex("IX_New", {"Status", "TotalTax-"});
         },
         true},
        {"computed included column",
         [](TIndexShop &s) {
             TMSIndex *index = s.NewIndex("IX_New", {"Created", "TotalTax"});
             // Item 1 is TotalTax, the computed column. Moving it from the key to the included
             // columns must not hide it from the check.
             index->GetParts()->GetItem(1)->SetIsIncluded(true);
             return index;
         },
         true},
        {"statistics on a computed column",
         [](TIndexShop &s) {
             TMSIndex *index = s.NewIndex("ST_New", {"TotalTax"});
             // Statistics are exempt: the same computed column that requires the options as an
             // index column does not require them here.
             index->IsStatistics = true;
             return index;
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // A new shop per case keeps the indexes of one case out of the next; several of them add
        // one called IX_New to Orders.
        TIndexShop shop;
        TMSIndex *index = c.index(shop);
        ASSERT_TRUE(index);
        EXPECT_EQ(index->NeedsIndexedDataOptions(), c.needsOptions);
        const QString create = index->GetCreateSQL();
        EXPECT_EQ(create.startsWith(options), c.needsOptions) << create.toStdString();
        // The options are one batch of their own, once, and nowhere else.
        EXPECT_EQ(create.count(QStringLiteral("SET QUOTED_IDENTIFIER ON")), c.needsOptions ? 1 : 0);
        // Cuts off the options block so that what follows can be checked alone: it must begin with
        // CREATE and hold no further SET.
        const QString statement = c.needsOptions ? create.mid(options.size()) : create;
        EXPECT_TRUE(statement.startsWith(QLatin1String("CREATE "))) << statement.toStdString();
        EXPECT_FALSE(statement.contains(QLatin1String("SET ")));
    }
}

// After a batch that leaves QUOTED_IDENTIFIER OFF (as a trigger's does), a
// strict target refuses the filtered index without the options and takes
// it with them.
TEST(MSIndexScripts, FilteredIndexAfterALeakedSetRunsOnAStrictTarget)
{
    TIndexShop shop;
    TMSIndex *index = shop.Index("Orders", "IX_Orders_Created");
    const QString create = index->GetIndexSQL(index->GetName());
    const QString options = SetOptionsForIndexedData() + QStringLiteral("\r\n\r\n");
    ASSERT_TRUE(create.startsWith(options));
    // The GO ends the batch but not the session, so QUOTED_IDENTIFIER stays OFF for the batches
    // that follow. That is the state the scripted options have to overcome.
    const QString leak = QStringLiteral("SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n");
    // The table declares the columns used by the index, Created, Note and Total, so a refusal can
    // only be due to the session settings and not to a missing column.
    const QString state = QStringLiteral("login sa Secret#1\nversion 10\ndatabase Shop\n  state\n"
                                         "    schema dbo\n"
                                         "    table dbo.Orders rows 1\n"
                                         "      column OrderId int not null\n"
                                         "      column Total int\n"
                                         "      column Note nvarchar(100)\n"
                                         "      column Created datetime2\n"
                                         "  end\n");
    // Both runs share the leaking batch and the CREATE statement. The first has the options block
    // cut out by its length, so the options are the one difference.
    const struct {
        const char *form;
        QString script;
        bool refused;
    } runs[] = {
        {"without the options", leak + create.mid(options.size()), true},
        {"as scripted", leak + create, false},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.form);
        // Each run parses the state again and gets its own model, so an index created in one run
        // cannot affect the other.
        auto model = kv::FixtureModel::FromText(state);
        // Switches the model to the strict evaluator before a connection is opened on it, so that
        // the whole script is judged by the strict rules.
        kv::UseStrictEvaluator(*model);
        kv::DbConnectionSettings settings;
        settings.login = QStringLiteral("sa");
        settings.password = QStringLiteral("Secret#1");
        settings.database = QStringLiteral("Shop");
        kv::FixtureConnection connection(model, settings);
        connection.Open();
        QStringList errors;
        TZADOBatchSql batch;
        batch.SetConnection(&connection);
        batch.SetSqlText(run.script);
        // Leaving stop false lets the script run on after an error. All errors are collected, so a
        // count of one proves that no other statement failed.
        batch.OnStatementError = [&errors](TZADOBatchSql &, const Exception &e, bool &stop) {
            errors << e.Message();
            stop = false;
        };
        batch.ExecuteBatch();
        connection.Close();
        if (run.refused) {
            // One error that mentions QUOTED_IDENTIFIER shows that the CREATE failed for the
            // expected reason and not by accident.
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors.first().contains(QLatin1String("QUOTED_IDENTIFIER")))
                << errors.first().toStdString();
        } else {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
            // Absence of errors alone would not prove that the index was made, so the final state
            // is compared with a fresh parse of the starting text.
            const kv::FixtureObjectState after = model->ObjectState(QStringLiteral("Shop"));
            const QStringList changed = kv::CompareFixtureStates(
                kv::FixtureModel::FromText(state)->ObjectState(QStringLiteral("Shop")), after);
            // The new index must be the only difference: the SET statements and the leaking batch
            // leave no trace in the stored objects.
            ASSERT_EQ(changed.size(), 1) << changed.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(changed.first().contains(QLatin1String("IX_Orders_Created")));
        }
    }
}
