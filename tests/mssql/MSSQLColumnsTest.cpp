/*
 * Checks the SQL that table columns produce for creating, altering, renaming and dropping
 * themselves, and the properties they get when read from a server. Most tests load the Orders
 * table through TLoadedShop, take a loaded column or append one with NewField, change a property
 * and compare the resulting script. The loaded values are the old side that a change script is
 * measured against, so edits within one test add up, while a new shop starts afresh. Scripts are
 * compared as exact text, including CRLF line ends and GO separators. The last two tests need no
 * database.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLTables.h"

#include <gtest/gtest.h>

namespace
{

// A loaded database of the table fixtures, with its tables read.
struct TLoadedShop {
    TLoadedShop(const char *file, int version) : Fixture(QString::fromLatin1(file), QStringLiteral("Shop"))
    {
        // The connection has to be open before Refresh, which reads the tables over it.
        Fixture.OpenConnection(version);
        Fixture.Database->Tables->Refresh();
    }
    // Compares names exactly, including case, and returns null when no table matches.
    TMSTable *Table(const char *name)
    {
        TMSTables &tables = *Fixture.Database->Tables;
        for (int i = 0; i < tables.Count(); ++i) {
            if (tables.GetItem(i)->GetName() == QLatin1String(name))
                return tables.GetItem(i);
        }
        return nullptr;
    }
    // The table must be one the fixture holds, since the result of Table is used directly. The
    // returned field belongs to the loaded database and is valid only while the shop lives.
    TMSField *Field(const char *table, const char *name) { return Table(table)->FindField(QString::fromLatin1(name)); }
    TFixtureDatabase Fixture;
};

// Appends the field to the table without resetting its modifications, so it stands for a column
// the server doesn't have yet.
TMSField *NewField(TMSTable *table, const char *name, TMSFieldType type)
{
    TMSField *field = table->GetFields()->AddField();
    field->SetName(QString::fromLatin1(name));
    field->SetFieldType(type);
    return field;
}

} // namespace

TEST(MSColumnScripts, NewColumnsAddedNullThenAlteredOrWithTheirDefault)
{
    TLoadedShop shop("tables2008.fixture", 10);
    TMSTable *orders = shop.Table("Orders");
    TMSField *qty = NewField(orders, "Qty", msftInt);
    qty->SetIsNotNull(true);
    // SQL Server refuses to add a NOT NULL column without a default to a table that has rows. The
    // column is therefore added as NULL and tightened in a second batch.
    EXPECT_EQ(qty->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD Qty int NULL\r\nGO\r\n\r\n"
                                   "ALTER TABLE dbo.Orders\r\nALTER COLUMN Qty int NOT NULL\r\nGO");
    qty->SetDefaultValue("0");
    // With a default one batch is enough, as WITH VALUES fills the existing rows.
    EXPECT_EQ(qty->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD Qty int DEFAULT 0 WITH VALUES NOT NULL\r\nGO");
    qty->SetDefaultConstrName("DF_Orders_Qty");
    // WITH VALUES is legal only when adding a column to an existing table, so the plain definition
    // leaves it out.
    EXPECT_EQ(qty->GetColumnDefinition(false), "Qty int CONSTRAINT DF_Orders_Qty DEFAULT 0 NOT NULL");

    // An identity column needs no default to be added NOT NULL at once.
    TMSField *seq = NewField(orders, "Seq", msftBigInt);
    seq->SetIsIdentity(true);
    // Above 2147483647, so the seed must be held and printed as a 64-bit number.
    seq->SetIdentitySeed(Q_INT64_C(3000000000));
    seq->SetIdentityInc(10);
    seq->SetIsNotNull(true);
    EXPECT_EQ(seq->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD Seq bigint IDENTITY(3000000000, 10) NOT NULL\r\nGO");
    // T-SQL takes seed and increment together or not at all. Clearing the increment therefore
    // drops the seed from the text as well, although it is still set.
    seq->ClearIdentityInc();
    EXPECT_EQ(seq->GetColumnDefinition(false), "Seq bigint IDENTITY NOT NULL");
}

TEST(MSColumnScripts, LoadedColumnDefinitions)
{
    TLoadedShop shop("tables2008.fixture", 10);
    // A computed column shows only its expression and PERSISTED, with no type or nullability. The
    // character columns also carry their collation.
    const struct {
        const char *column;
        const char *definition;
    } cases[] = {
        {"OrderId", "OrderId int IDENTITY(1, 1) NOT NULL"},
        {"Total", "Total decimal(18, 4) CONSTRAINT DF_Orders_Total DEFAULT 0 NOT NULL"},
        // A generated default name is left to the server.
        {"Created", "Created datetime2(3) DEFAULT getdate() NOT NULL"},
        {"Note", "Note nvarchar(50) COLLATE Latin1_General_CI_AS NULL"},
        {"Body", "Body nvarchar(max) COLLATE Latin1_General_CI_AS NULL"},
        {"TotalTax", "TotalTax AS [Total]*(1.2) PERSISTED"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shop.Field("Orders", c.column)->GetColumnDefinition(false), c.definition) << c.column;

    // T-SQL lets a timestamp column go without a name, so the definition must start with the type
    // and have no leading space.
    TMSField *stamp = NewField(shop.Table("Orders"), "", msftTimestamp);
    EXPECT_EQ(stamp->GetColumnDefinition(false), "timestamp NULL");
}

TEST(MSColumnScripts, GeneratedDefaultNameIsKeptInTheChangeScript)
{
    TLoadedShop shop("tables2008.fixture", 10);
    TMSField *created = shop.Field("Orders", "Created");
    created->SetDefaultValue("sysdatetime()");
    // A default can't be altered in place: it is dropped by name and added again. The generated
    // name, left out of the column definition, is needed here for the DROP and is reused for the
    // ADD.
    EXPECT_EQ(created->GetPropertyChangeSQL("Created"),
              "ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT DF__Orders__Created__0F975522\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT DF__Orders__Created__0F975522 DEFAULT sysdatetime() FOR "
              "Created\r\nGO");
}

TEST(MSColumnScripts, IdentityChangeAloneGivesNoChangeScript)
{
    TLoadedShop shop("tables2008.fixture", 10);
    TMSField *id = shop.Field("Orders", "OrderId");
    // The loaded seed is 1. ALTER COLUMN can't change the identity property, so the change is
    // reported by IsIdentityChanged but yields an empty script, and it must not count as a type
    // change.
    id->SetIdentitySeed(100);
    EXPECT_TRUE(id->IsIdentityChanged());
    EXPECT_FALSE(id->IsTypeChanged());
    EXPECT_EQ(id->GetPropertyChangeSQL("OrderId"), "");
}

TEST(MSColumnScripts, TypeWithBoundDefaultGetsTheColumnConstraintAfterwards)
{
    TLoadedShop shop("tables2008.fixture", 10);
    TMSDomains *domains = shop.Fixture.Database->Domains;
    // Marks the list as already read, so that it holds the type added by hand below.
    domains->SetLoaded(true);
    TMSDomain *status = domains->AddItem();
    status->SetName("StatusCode");
    status->SetNameSpace("dbo");
    // Makes the type look loaded rather than newly created.
    status->ResetModifications(false);
    // Never read yet: read from the server on first use.
    ASSERT_TRUE(TMSDomain::HasDefaultObject(shop.Fixture.Database.get(), "dbo.StatusCode"));

    TMSField *field = NewField(shop.Table("Orders"), "State", msftUserDefined);
    field->SetUserType("dbo.StatusCode");
    field->SetDefaultValue("2");
    // The type brings its own bound default, which would clash with a DEFAULT in the definition.
    // The definition leaves it out and GetStateSQL supplies it, unbinding the inherited default
    // first.
    EXPECT_EQ(field->GetColumnDefinition(false), "State dbo.StatusCode NULL");
    EXPECT_EQ(field->GetStateSQL(), "EXEC sp_unbindefault N'dbo.Orders.State'\r\nGO\r\n\r\n"
                                    "ALTER TABLE dbo.Orders\r\nADD DEFAULT 2 FOR State\r\nGO");
}

TEST(MSColumnScripts, DropRenameAndBindings)
{
    TLoadedShop shop("tables2008.fixture", 10);
    // SQL Server won't drop a column while a constraint depends on it, so the default goes first.
    EXPECT_EQ(shop.Field("Orders", "Total")->GetDropStatement("Total"),
              "ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT DF_Orders_Total\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nDROP COLUMN Total\r\nGO");
    TMSField *status = shop.Field("Orders", "Status");
    // Bound defaults and rules hold the column in the same way, but they are unbound rather than
    // dropped because they are separate objects.
    EXPECT_EQ(status->GetDropStatement("Status"),
              "EXEC sp_unbindefault N'dbo.Orders.Status'\r\nGO\r\n\r\n"
              "EXEC sp_unbindrule N'dbo.Orders.Status'\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nDROP COLUMN Status\r\nGO");
    EXPECT_EQ(status->GetStateSQL(), "EXEC sp_bindefault N'dbo.DefStatus', N'dbo.Orders.Status'\r\nGO\r\n\r\n"
                                     "EXEC sp_bindrule N'dbo.RuleStatus', N'dbo.Orders.Status'\r\nGO");
    TMSField *note = shop.Field("Orders", "Note");
    note->SetName("O'Brien note");
    // The old name comes from the argument and the new one from the field. The new name is a
    // string value, so its quote is doubled and it gets no brackets, which would become part of
    // the name.
    EXPECT_EQ(note->GetRenameSQL("Note"), "EXEC sp_rename N'dbo.Orders.Note', N'O''Brien note', 'COLUMN'\r\nGO");
    // Here the name is an identifier, so it is bracketed and its quote stays single.
    EXPECT_EQ(note->GetDropStatement("O'Brien note"), "ALTER TABLE dbo.Orders\r\nDROP COLUMN [O'Brien note]\r\nGO");
    EXPECT_EQ(note->GetExtPropertyLevels("O'Brien note"),
              "N'schema', N'dbo', N'table', N'Orders', N'column', N'O''Brien note'");

    // Only the rule is cleared, so the script must leave the bound default alone.
    status->SetRuleObject(QString());
    EXPECT_EQ(status->GetPropertyChangeSQL("Status"), "EXEC sp_unbindrule N'dbo.Orders.Status'\r\nGO");
}

TEST(MSColumnScripts, TypeChangeAltersTheColumnAroundItsDefault)
{
    TLoadedShop shop("tables2008.fixture", 10);
    TMSField *total = shop.Field("Orders", "Total");
    // Size is the first number of the decimal type: decimal(18, 4) becomes decimal(20, 4).
    total->SetSize(20);
    // IX_Orders_Created uses Total in its INCLUDE list and filter, so it has to go before the
    // ALTER along with the default, and both return afterwards. NOT NULL is repeated because ALTER
    // COLUMN would otherwise not keep it. The SET options are those a filtered index requires, and
    // the description is added again because it vanished with the index.
    EXPECT_EQ(total->GetPropertyChangeSQL("Total"),
              "ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT DF_Orders_Total\r\nGO\r\n\r\n"
              "DROP INDEX IX_Orders_Created ON dbo.Orders\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nALTER COLUMN Total decimal(20, 4) NOT NULL\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT DF_Orders_Total DEFAULT 0 FOR Total\r\nGO\r\n\r\n"
              "SET ARITHABORT ON\r\nSET CONCAT_NULL_YIELDS_NULL ON\r\nSET QUOTED_IDENTIFIER ON\r\n"
              "SET ANSI_NULLS ON\r\nSET ANSI_PADDING ON\r\nSET ANSI_WARNINGS ON\r\n"
              "SET NUMERIC_ROUNDABORT OFF\r\nGO\r\n\r\n"
              "CREATE NONCLUSTERED INDEX IX_Orders_Created ON dbo.Orders\r\n  (Created DESC)\r\n"
              "INCLUDE (Note, Total)\r\nWHERE ([Total]>(0))\r\nWITH (\r\n  PAD_INDEX = ON,\r\n  FILLFACTOR = 80,\r\n"
              "  DROP_EXISTING = OFF,\r\n  STATISTICS_NORECOMPUTE = ON,\r\n  SORT_IN_TEMPDB = OFF,\r\n  ONLINE = OFF,\r\n"
              "  ALLOW_ROW_LOCKS = ON,\r\n  ALLOW_PAGE_LOCKS = OFF,\r\n    DATA_COMPRESSION = ROW)\r\nON [PRIMARY]\r\nGO"
              "\r\n\r\nEXEC sp_addextendedproperty 'MS_Description', N'Recent orders first', N'schema', N'dbo', "
              "N'table', N'Orders', N'index', N'IX_Orders_Created'\r\nGO");
}

TEST(MSColumnScripts, TypeChangeDropsAndRecreatesTheOneColumnKeys)
{
    // The primary key on OrderId and the disabled unique index on Status go
    // around the ALTER COLUMN too; an index on other columns stays.
    TLoadedShop shop("tables2008.fixture", 10);
    TMSField *id = shop.Field("Orders", "OrderId");
    id->SetFieldType(msftBigInt);
    // A primary key is dropped and added as a constraint, not as an index, and its description is
    // attached at the constraint level. The per-partition compression has to survive the round
    // trip.
    EXPECT_EQ(id->GetPropertyChangeSQL("OrderId"),
              "ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT PK_Orders\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nALTER COLUMN OrderId bigint NOT NULL\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK_Orders \r\nPRIMARY KEY CLUSTERED (OrderId)\r\nWITH (\r\n"
              "  PAD_INDEX = OFF,\r\n  IGNORE_DUP_KEY = OFF,\r\n  STATISTICS_NORECOMPUTE = OFF,\r\n"
              "  ALLOW_ROW_LOCKS = ON,\r\n  ALLOW_PAGE_LOCKS = ON,\r\n    DATA_COMPRESSION = ROW ON PARTITIONS (2),\r\n"
              "  DATA_COMPRESSION = PAGE ON PARTITIONS (1))\r\nON [PRIMARY]\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Order key', N'schema', N'dbo', N'table', N'Orders', "
              "N'constraint', N'PK_Orders'\r\nGO");
    // The change to OrderId is still pending in this shop, yet the script asked for here concerns
    // Status only.
    TMSField *status = shop.Field("Orders", "Status");
    status->SetFieldType(msftSmallInt);
    const QString script = status->GetPropertyChangeSQL("Status");
    const qsizetype alter = script.indexOf("ALTER COLUMN Status");
    // The position is the reference for the order checks below, so they make sense only if the
    // ALTER was found.
    ASSERT_GE(alter, 0);
    EXPECT_LT(script.indexOf("DROP INDEX IX_Orders_Disabled ON dbo.Orders"), alter);
    EXPECT_LT(script.indexOf("DROP INDEX IX_Orders_Part ON dbo.Orders"), alter);
    // A missing CREATE would give -1 and fail here, so this checks presence as well as order.
    EXPECT_GT(script.indexOf("CREATE UNIQUE NONCLUSTERED INDEX IX_Orders_Disabled"), alter);
    EXPECT_GT(script.indexOf("CREATE NONCLUSTERED INDEX IX_Orders_Part"), alter);
    EXPECT_EQ(script.indexOf("IX_Orders_Created"), -1);
}

TEST(MSColumns, Server2000ColumnsAndFormulaChunks)
{
    TLoadedShop shop("tables2000.fixture", 8);
    EXPECT_EQ(shop.Fixture.Batches().size(), 8); // tables, then one query per part kind
    EXPECT_TRUE(shop.Table("dtproperties")->IsSystemObject());
    EXPECT_TRUE(shop.Table("sysobjects")->IsSystemObject());
    EXPECT_FALSE(shop.Table("Items")->IsSystemObject());
    EXPECT_TRUE(shop.Table("Items")->GetTableLockOnBulkLoad());
    TMSFields *fields = shop.Table("Items")->GetFields();
    ASSERT_EQ(fields->Count(), 5);

    TMSField *id = fields->FindField("ItemId");
    EXPECT_TRUE(id->GetIsIdentity());
    EXPECT_TRUE(id->GetIsNotNull());
    EXPECT_EQ(id->GetIdentitySeed(), 1);
    TMSField *price = fields->FindField("Price");
    EXPECT_EQ(price->GetSize(), 18);
    EXPECT_EQ(price->GetPrecision(), 4);
    EXPECT_EQ(price->GetDefaultValue(), "0");
    EXPECT_EQ(price->GetDefaultConstrName(), "DF_Items_Price");
    TMSField *name = fields->FindField("Name");
    EXPECT_EQ(name->GetSize(), 50);
    EXPECT_FALSE(name->GetIsNotNull());
    EXPECT_EQ(name->GetCollation(), "SQL_Latin1_General_CP1_CI_AS");

    const QString formula = fields->FindField("Total")->GetFormula();
    // The text is "(", then 1285 times the eight characters "[Qty] + ", then "0)", which makes
    // 10283 characters. That is more than two chunks of 4000, so three have to be joined.
    EXPECT_EQ(formula.size(), 1 + 8 * 1285 + 2);
    EXPECT_TRUE(formula.startsWith("([Qty] + [Qty]"));
    EXPECT_TRUE(formula.endsWith("[Qty] + 0)"));
    // Cut at 4000 characters, the first two chunks end in "+" and the next ones begin with a
    // space. A lost space would show in the length above, and a doubled one shows here.
    EXPECT_FALSE(formula.contains("  "));
    EXPECT_TRUE(fields->FindField("Total")->IsComputed);

    TMSField *status = fields->FindField("Status");
    EXPECT_EQ(status->GetDefaultObject(), "dbo.DefStatus");
    EXPECT_EQ(status->GetRuleObject(), "dbo.RuleStatus");
    EXPECT_EQ(status->GetUserType(), "StatusCode");
    // The default comes from a bound object, which is not a constraint, so there is no constraint
    // name.
    EXPECT_EQ(status->GetDefaultConstrName(), "");
}

TEST(MSColumns, FormulaChunksPadAndOverwrite)
{
    TMSField field;
    field.AddFormulaChunk(2, "b");
    // Chunk numbers start at 1, so chunk 2 begins at offset 4000. The gap before it is padded,
    // giving 4000 + 1 characters.
    EXPECT_EQ(field.GetFormula().size(), 4001);
    EXPECT_EQ(field.GetFormula().right(1), "b");
    field.AddFormulaChunk(1, "a");
    // Writing a chunk cuts off whatever followed its offset, so chunks have to arrive in ascending
    // order.
    EXPECT_EQ(field.GetFormula(), "a");
    // Number 0 and empty text are both ignored. Otherwise the empty chunk 3 would pad the formula
    // to 8000 characters.
    field.AddFormulaChunk(0, "x");
    field.AddFormulaChunk(3, "");
    EXPECT_EQ(field.GetFormula(), "a");
}

TEST(MSColumns, StripOuterParentheses)
{
    // A pair is removed only if the first parenthesis closes at the very end. "(a)+(b)" therefore
    // stays whole, "((0))" loses two layers and "((a)+(b))" just one. In the last case the
    // parenthesis inside the quoted string must not count as the closing one.
    const struct {
        const char *text, *expected;
    } cases[] = {{"((0))", "0"}, {"(a)+(b)", "(a)+(b)"}, {"((a)+(b))", "(a)+(b)"}, {"", ""}, {"(N')')", "N')'"}};
    for (const auto &c : cases)
        EXPECT_EQ(StripOuterParentheses(c.text), c.expected) << c.text;
}
