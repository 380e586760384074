/*
 * Loads tables through a fixture database and checks two things: what ends up in the table,
 * column, partition and foreign key objects, and which batches were sent to fill them. Every test
 * builds its own TTablesShop, which opens the connection under a chosen server version, then calls
 * Refresh on the whole collection; some go on to refresh or edit a single table. No state passes
 * from one test to the next. Batch counts and positions are compared exactly, so a query added to
 * a load, or moved within it, shows up here.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTables.h"

#include <gtest/gtest.h>

namespace
{

struct TTablesShop {
    // Opens the connection but loads nothing, so a test decides when Refresh runs. Opening adds
    // nothing to QueryCount: the load of the empty database counts one batch in all.
    explicit TTablesShop(const char *file, int version, const char *database = "Shop")
        : Fixture(QString::fromLatin1(file), QString::fromLatin1(database))
    {
        Fixture.OpenConnection(version);
    }
    TMSTables &Tables() { return *Fixture.Database->Tables; }
    // By name and schema (loaded tables are hashed under their object id).
    TMSTable *Table(const char *name, const char *schema = "dbo")
    {
        // A linear search that compares case-sensitively. Both name and schema must match, so a
        // table outside dbo needs its schema passed; without a match the result is null.
        for (int i = 0; i < Tables().Count(); ++i) {
            TMSTable *table = Tables().GetItem(i);
            if (table->GetName() == QLatin1String(name) && table->GetNameSpace() == QLatin1String(schema))
                return table;
        }
        return nullptr;
    }
    // Counts from the start of the fixture, not since the last call. To see the batches of one
    // step, note the count before it and take the rest of the list.
    int QueryCount() const { return int(Fixture.Batches().size()); }
    TFixtureDatabase Fixture;
};

// Expected values of one column right after a load. Absent texts are written as "" and not as
// null, because the loop builds QStrings from them to derive the two HadBound flags.
struct TColumnCase {
    const char *name;
    TMSFieldType type;
    int size;
    // For decimals, size holds the total number of digits and this field the digits after the
    // point: Total is 18 and 4, which is decimal(18, 4).
    int precision;
    bool notNull;
    const char *defaultValue;
    const char *defaultName;
    // A default or a rule bound as an object of its own, unlike a default constraint. Status has
    // such a default and therefore an empty defaultValue and defaultName.
    const char *defaultObject;
    const char *rule;
};

} // namespace

TEST(MSTables, FullLoadReadsEveryColumnOf2008Tables)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    ASSERT_EQ(shop.Tables().Count(), 5);
    // Table query, columns, indexes, index columns, index partitions,
    // table partitions, checks, triggers, foreign keys and their columns,
    // and the schemas that split qualified names once: nothing per table.
    EXPECT_EQ(shop.QueryCount(), 11);
    EXPECT_EQ(shop.Fixture.Batches().filter("FROM sys.schemas s ").size(), 1);
    // The eleven batches less the table query and the schema query leave nine that fill parts of
    // the tables.
    EXPECT_EQ(shop.Tables().PartQueryCount, 9);

    TMSTable *orders = shop.Table("Orders");
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->GetComment(), "Placed orders");
    EXPECT_EQ(orders->GetFileGroup(), "PRIMARY");
    EXPECT_TRUE(orders->GetTableLockOnBulkLoad());
    EXPECT_TRUE(orders->GetLargeValueTypesOutOfRow());
    EXPECT_EQ(orders->GetTextInRowLimit(), 256);
    EXPECT_FALSE(orders->IsSystemObject());
    EXPECT_FALSE(orders->GetIsFileTable());
    EXPECT_FALSE(orders->GetFTNameSpaceEnabled());
    EXPECT_FALSE(orders->IsModified());

    // Rows stand in column id order, because row i is compared with field i and ColumnId i + 1:
    // Total is row 1 and column 2. A new row belongs at its column's position.
    const TColumnCase cases[] = {
        {"OrderId", msftInt, 0, 0, true, "", "", "", ""},
        {"Total", msftDecimal, 18, 4, true, "0", "DF_Orders_Total", "", ""},
        {"Note", msftNVarChar, 50, 0, false, "", "", "", ""},
        {"Body", msftNVarChar, -1, 0, false, "", "", "", ""},
        {"Created", msftDatetime2, 3, 0, true, "getdate()", "DF__Orders__Created__0F975522", "", ""},
        {"TotalTax", msftDecimal, 38, 6, false, "", "", "", ""},
        {"Status", msftUserDefined, 0, 0, false, "", "", "dbo.DefStatus", "dbo.RuleStatus"},
    };
    TMSFields *fields = orders->GetFields();
    // Must stop the test on a mismatch: the loop runs to the field count and would otherwise read
    // past the end of cases.
    ASSERT_EQ(fields->Count(), int(std::size(cases)));
    for (int i = 0; i < fields->Count(); ++i) {
        const TColumnCase &c = cases[i];
        TMSField *field = fields->GetItem(i);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(field->GetName(), c.name);
        EXPECT_EQ(field->ColumnId, i + 1);
        EXPECT_EQ(field->GetFieldType(), c.type);
        EXPECT_EQ(field->GetSize(), c.size);
        EXPECT_EQ(field->GetPrecision(), c.precision);
        EXPECT_EQ(field->GetIsNotNull(), c.notNull);
        EXPECT_EQ(field->GetDefaultValue(), c.defaultValue);
        EXPECT_EQ(field->GetDefaultConstrName(), c.defaultName);
        // The name as read is kept beside the current one, and the two agree until the column is
        // edited.
        EXPECT_EQ(field->LoadedDefaultName, c.defaultName);
        EXPECT_EQ(field->GetDefaultObject(), c.defaultObject);
        // True for Status alone, the one row with a default object. A default constraint, as on
        // Total, does not count as bound.
        EXPECT_EQ(field->HadBoundDefault, QString(c.defaultObject) != "");
        EXPECT_EQ(field->GetRuleObject(), c.rule);
        EXPECT_EQ(field->HadBoundRule, QString(c.rule) != "");
        EXPECT_FALSE(field->IsNewField);
        EXPECT_EQ(field->GetColumnChanges(), 0);
    }
    TMSField *id = fields->FindField("OrderId");
    EXPECT_TRUE(id->GetIsIdentity());
    EXPECT_EQ(id->GetIdentitySeed(), 1);
    EXPECT_EQ(id->GetIdentityInc(), 1);
    TMSField *tax = fields->FindField("TotalTax");
    EXPECT_EQ(tax->GetFormula(), "[Total]*(1.2)");
    EXPECT_TRUE(tax->GetPersisted());
    EXPECT_EQ(fields->FindField("Note")->GetComment(), "Free text");
    EXPECT_EQ(fields->FindField("Note")->GetCollation(), "Latin1_General_CI_AS");
    // For an alias type the field type says just msftUserDefined; the type's own name and its base
    // type are kept as text beside it.
    EXPECT_EQ(fields->FindField("Status")->GetUserType(), "dbo.StatusCode");
    EXPECT_EQ(fields->FindField("Status")->SystemTypeName, "int");

    ASSERT_EQ(orders->GetPartitions()->Count(), 2);
    EXPECT_EQ(orders->GetPartitions()->GetItem(0)->GetCompression(), mscmPage);
    EXPECT_EQ(orders->GetPartitions()->GetItem(1)->GetCompression(), mscmRow);
    EXPECT_FALSE(orders->GetPartitions()->GetItem(0)->IsCompressionChanged());
    // The bulk load marks these lists as loaded although neither was refreshed by itself.
    EXPECT_TRUE(orders->GetFields()->IsListLoaded());
    EXPECT_TRUE(orders->GetIndices()->IsListLoaded());

    // Each foreign key goes to the table that holds it.
    ASSERT_EQ(orders->GetForeignKeys()->Count(), 1);
    EXPECT_EQ(orders->GetForeignKeys()->GetItem(0)->GetName(), "FK__Orders__Status__0F0F0F0F");
    TMSTable *lines = shop.Table("Lines");
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->GetForeignKeys()->Count(), 1);
    const TMSForeignKey *toOrders = lines->GetForeignKeys()->GetItem(0);
    EXPECT_EQ(toOrders->GetName(), "FK_Lines_Orders");
    EXPECT_EQ(toOrders->GetForeignTable(), "Orders");
    EXPECT_EQ(toOrders->GetForeignTableFields(), QStringList{"OrderId"});
}

TEST(MSTables, SystemTablesByTypeAndName)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    EXPECT_TRUE(shop.Table("dtproperties")->IsSystemObject());
    EXPECT_TRUE(shop.Table("sysrscols", "sys")->IsSystemObject());
    EXPECT_FALSE(shop.Table("BigLog")->IsSystemObject());
    // Type S is enough whatever the name is. A table of type U counts as a system table by its
    // name, and that comparison is case-sensitive, as the DTProperties line shows.
    EXPECT_TRUE(IsSystemTableRow("S", "x", false));
    EXPECT_TRUE(IsSystemTableRow("U", "dtproperties", false));
    EXPECT_FALSE(IsSystemTableRow("U", "DTProperties", false));
}

TEST(MSTables, EmptyDatabaseSendsOnlyTheTableQuery)
{
    TTablesShop shop("tables2008.fixture", 10, "Empty");
    shop.Tables().Refresh();
    EXPECT_EQ(shop.Tables().Count(), 0);
    // Without tables there is nothing to fill, so neither the part queries nor the schema query
    // follow; the Shop database needs eleven batches.
    EXPECT_EQ(shop.QueryCount(), 1);
}

TEST(MSTables, OneTableRefreshReloadsItsColumnsAndPartitions)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    TMSTable *orders = shop.Table("Orders");
    // The table object survives its own Refresh and is used again below, but its column objects
    // are replaced, so no TMSField pointer may be kept across the call.
    const int before = shop.QueryCount();
    orders->Refresh();
    // Drops the batches of the full load, so sent[0] is the first one of this refresh. Both loads
    // come to eleven batches, yet differ: this one adds a key column query and does not ask for
    // the schemas again.
    const QStringList sent = shop.Fixture.Batches().mid(before);
    // The table, its columns, its key columns, its indexes with their
    // columns and partitions, its checks, triggers, foreign keys with their
    // columns, and its partitions.
    ASSERT_EQ(sent.size(), 11);
    // The filter is name plus schema, where the full load selects by table type.
    EXPECT_TRUE(sent[1].contains("WHERE tb.name = N'Orders' AND u.name = N'dbo' ORDER BY c.column_id"));
    // Brings the primary key and unique marks per column id, which InPrimaryKey and InUnique
    // report below.
    EXPECT_TRUE(sent[2].startsWith("SELECT i.is_primary_key, i.is_unique, k.column_id"));
    EXPECT_TRUE(sent[3].startsWith("SELECT i.name, i.fill_factor AS OrigFillFactor"));
    EXPECT_TRUE(sent[4].startsWith("SELECT c.name, i.name AS indname, k.is_descending_key"));
    EXPECT_TRUE(sent[5].startsWith("SELECT p.partition_number, p.rows, p.data_compression, i.name AS indname"));
    EXPECT_TRUE(sent[6].startsWith("SELECT o.object_id AS id, o.name, o.definition AS text"));
    EXPECT_TRUE(sent[7].startsWith("SELECT o.object_id AS id, o.name, o.type, o.is_disabled"));
    EXPECT_TRUE(sent[8].startsWith("SELECT o.object_id AS id, o.name, rt.name as ftname"));
    EXPECT_TRUE(sent[9].startsWith("SELECT col.name AS col, fcol.name AS foreign_col, fk.name FROM"));
    // No blank stands between the bracket and WHERE. SQL needs none there, and the comparison is
    // with the text exactly as sent.
    EXPECT_TRUE(sent[10].contains("AND (i.index_id = 0 OR i.index_id = 1)WHERE t.name = N'Orders'"));
    // The column is read again (the collection's reload makes new column
    // objects; an equal address was only the allocator's reuse).
    ASSERT_TRUE(orders->FindField("Total"));
    EXPECT_EQ(orders->FindField("Total")->GetDefaultValue(), "0");
    EXPECT_EQ(orders->GetFields()->Count(), 7);
    EXPECT_TRUE(orders->FindField("OrderId")->InPrimaryKey());
    EXPECT_TRUE(orders->FindField("OrderId")->InUnique());
    EXPECT_FALSE(orders->FindField("Total")->InPrimaryKey());
    ASSERT_EQ(orders->GetPartitions()->Count(), 2);
    EXPECT_EQ(orders->GetPartitions()->GetItem(0)->RowCount, 12);
    EXPECT_EQ(orders->GetPartitions()->GetItem(1)->RowCount, 0); // NULL rows
}

TEST(MSTables, BigintSeedBeyond32BitsIsKeptAndScripted)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    TMSField *id = shop.Table("BigLog")->FindField("Id");
    ASSERT_TRUE(id);
    // The largest 32-bit integer is 2147483647. A seed forced through an int would wrap to
    // 3000000000 - 4294967296 = -1294967296.
    EXPECT_EQ(id->GetIdentitySeed(), Q_INT64_C(3000000000));
    EXPECT_EQ(id->GetIdentityInc(), 1);
    EXPECT_EQ(id->GetColumnDefinition(false), "Id bigint IDENTITY(3000000000, 1) NOT NULL");
}

TEST(MSTables, ColumnQueryCastsIdentityValuesToDecimal)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    // Batch 0 is the table query, so the column query of the full load is at index 1.
    const QString sql = shop.Fixture.Batches().at(1);
    // The catalog stores seed and increment as sql_variant. The cast gives both one fixed type,
    // wide enough for any bigint.
    EXPECT_TRUE(sql.contains("CAST(ic.seed_value AS decimal(38, 0)) AS iseed"));
    EXPECT_TRUE(sql.contains("CAST(ic.increment_value AS decimal(38, 0)) AS iincr"));
    // Sorted by table, schema and column id, so the rows of one table arrive together and in
    // column order.
    EXPECT_TRUE(sql.endsWith(" WHERE tb.type IN ('S', 'U') ORDER BY tb.name, u.name, c.column_id"));
}

TEST(MSTables, PartitionCompressions)
{
    TTablesShop shop("tables2008.fixture", 10);
    shop.Tables().Refresh();
    TMSTable *orders = shop.Table("Orders");
    // Equal to what was loaded, page then row, so no change is recorded.
    orders->SetPartitionCompression({mscmPage, mscmRow});
    EXPECT_FALSE(orders->IsChanged(TMSTable::tcCompression));
    orders->SetPartitionCompression({mscmNone, mscmRow});
    EXPECT_TRUE(orders->IsChanged(TMSTable::tcCompression));
    EXPECT_EQ(orders->GetPartitions()->GetItem(0)->Id, 1);
    EXPECT_TRUE(orders->GetPartitions()->GetItem(0)->IsCompressionChanged());
    // A list longer than the present one adds partitions. Ids count from 1, so the item at index 2
    // gets id 3.
    orders->SetPartitionCompression({mscmRow, mscmRow, mscmPage});
    ASSERT_EQ(orders->GetPartitions()->Count(), 3);
    EXPECT_EQ(orders->GetPartitions()->GetItem(2)->Id, 3);

    TTablesShop old("tables2008.fixture", 9);
    // Declared after old and thus destroyed before the database whose raw pointer it was given.
    TMSIndexPartitions partitions(old.Fixture.Database.get());
    // Starts as true, so the false below proves that the call writes it. Version 9 has no data
    // compression: the list stays empty although one value was passed.
    bool changed = true;
    partitions.SetCompressions({mscmPage}, changed);
    EXPECT_FALSE(changed);
    EXPECT_EQ(partitions.Count(), 0);
}
