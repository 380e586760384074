// User types: how their catalog rows decode, their create, drop and binding
// scripts, the re-creation of a changed table type, and the bound-default
// lookup of the column scripts.

#include "mssql/MSSQLDomains.h"
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLIndexes.h"

#include <gtest/gtest.h>

namespace
{

// Opens the type fixture under a chosen server version, which decides the queries and the script
// dialect. Tests either load the types through Domains().Refresh() or add single ones by hand with
// Add.
struct TTypeShop {
    explicit TTypeShop(int version = 10)
        : Fixture(QStringLiteral("views-types-2008.fixture"), QStringLiteral("ViewsTypes"))
    {
        Fixture.OpenConnection(version);
    }
    TMSDomains &Domains() { return *Fixture.Database->Domains; }
    // A type as if read: no change recorded.
    TMSDomain *Add(const QString &name, const QString &schema)
    {
        TMSDomain *domain = Domains().AddItem();
        // The schema is passed on as given and may be empty, which the cases for version 8 use,
        // where types have no schema of their own.
        domain->SetIdentity(name, schema, -1);
        return domain;
    }
    // Counts the queries sent so far but leaves out the one that lists the schemas, so that
    // reading the schemas does not shift the numbers the tests compare.
    int Selects() const
    {
        int count = 0;
        for (const QString &batch : Fixture.Batches())
            count += batch.startsWith(QLatin1String("SELECT")) &&
                     !batch.startsWith(QLatin1String("SELECT s.schema_id"));
        return count;
    }
    TFixtureDatabase Fixture;
};

// One catalog row of the type query, from column names and text values
// ("NULL" for a null).
struct TRow {
    TRow(const QStringList &names, const QStringList &values)
    {
        for (const QString &name : names) {
            kv::DbColumn column;
            column.name = name;
            // Every column is text, whatever its type on a server, so the numbers and flags in the
            // cases also pass through the conversion of the row reader.
            column.sqlType = kv::DbSqlType::WVarChar;
            Set.AddColumn(column, kv::DbResultSet::StorageFor(column.sqlType));
        }
        Set.AppendRow();
        for (int i = 0; i < values.size(); ++i) {
            // A cell that is not set stays null, so the word NULL is skipped rather than stored as
            // four letters.
            if (values[i] != QLatin1String("NULL"))
                Set.SetFromText(i, values[i]);
        }
    }
    kv::DbRow Row() const { return kv::DbRow(Set, 0); }
    kv::DbResultSet Set;
};

} // namespace

TEST(MSDomains, CatalogRowsDecodeSizeAndScale)
{
    struct Case {
        int version;
        const char *baseName;
        const char *length;
        const char *prec;
        const char *scale;
        int size;
        int precision;
    };
    // The reader has to choose among three catalog numbers by base type. For nvarchar the 100
    // bytes are halved to 50 characters, but -1 stays as it is. For decimal the size comes from
    // prec and the precision from scale, so 18 and 4 become (18, 4). For time the scale 3 becomes
    // the size and the precision stays 0.
    const Case cases[] = {
        {10, "nvarchar", "100", "0", "0", 50, 0},   // max_length counts bytes
        {10, "nvarchar", "-1", "0", "0", -1, 0},    // max
        {10, "varbinary", "-1", "0", "0", -1, 0},   //
        {10, "char", "10", "0", "0", 10, 0},        //
        {10, "decimal", "9", "18", "4", 18, 4},     //
        {10, "time", "4", "12", "3", 3, 0},         // the scale is the size
        {10, "time", "3", "8", "0", 0, 0},          // time(0) stays time(0)
        {10, "datetime2", "6", "19", "0", 0, 0},    //
        {8, "nvarchar", "100", "50", "NULL", 50, 0} // systypes give the length as precision
    };
    for (const Case &c : cases) {
        TTypeShop shop(c.version);
        // The identity has to fit the server: below version 9 the type gets no schema, although
        // the row itself names an owner.
        TMSDomain *domain = shop.Add("T", c.version >= 9 ? "dbo" : "");
        const TRow row({"xusertype", "name", "is_user_defined", "basename", "length", "prec", "scale",
                        "owner", "allownulls", "is_assembly_type", "is_table_type"},
                       {"300", "T", "1", c.baseName, c.length, c.prec, c.scale, "dbo", "1", "0", "0"});
        domain->FillFromRow(row.Row(), false);
        const std::string label = std::string(c.baseName) + " " + c.length + " " + c.scale;
        EXPECT_EQ(domain->Size(), c.size) << label;
        EXPECT_EQ(domain->Precision(), c.precision) << label;
        // The id comes from the xusertype column and replaces the -1 given by Add. With both the
        // assembly and the table flag at 0, the kind is an alias.
        EXPECT_EQ(domain->GetObjectId(), 300) << label;
        EXPECT_EQ(domain->TypeKind(), mstkAlias) << label;
    }
}

TEST(MSDomains, AliasTypeCreateAndDropPerServerVersion)
{
    struct Case {
        int version;
        const char *schema;
        const char *rule;
        const char *create;
        const char *drop;
    };
    // The two rows differ in dialect and in bindings. Version 8 goes through sp_addtype and
    // sp_droptype, version 10 through CREATE TYPE and DROP TYPE. The empty rule of the first row
    // gives no bind statement at all, while the second binds its default first and then its rule.
    const Case cases[] = {
        {8, "", "", // 2000: no namespace, the type bound by its bare name
         "EXEC sp_addtype N'Phone', N'nvarchar(50)', N'NOT NULL'\r\nGO\r\n\r\n"
         "EXEC sp_bindefault N'dbo.DF_Phone', N'Phone'\r\nGO",
         "EXEC sp_droptype N'Phone'\r\nGO"},
        {10, "sales", "sales.R_Phone",
         "CREATE TYPE sales.Phone\r\nFROM nvarchar(50) NOT NULL\r\nGO\r\n\r\n"
         "EXEC sp_bindefault N'dbo.DF_Phone', N'sales.Phone'\r\nGO\r\n\r\n"
         "EXEC sp_bindrule N'sales.R_Phone', N'sales.Phone'\r\nGO",
         "DROP TYPE sales.Phone\r\nGO"},
    };
    for (const Case &c : cases) {
        TTypeShop shop(c.version);
        TMSDomain *phone = shop.Add("Phone", c.schema);
        phone->SetBaseType(msftNVarChar);
        phone->SetSize(50);
        phone->SetIsNotNull(true);
        phone->SetDefObject("dbo.DF_Phone");
        phone->SetRuleObject(c.rule);
        EXPECT_EQ(phone->GetCreateSQL(), c.create) << c.version;
        // The caller passes the bare name, and the schema is added from the object where the
        // version has one: "Phone" becomes sales.Phone on version 10 and stays as it is on 8.
        EXPECT_EQ(phone->GetDropStatement("Phone"), c.drop) << c.version;
    }
}

// ALTER binds and unbinds under the name that CREATE binds by: the
// schema-qualified name from 2005 on, so that a type of another schema with
// the same name is never the one bound.
TEST(MSDomains, BindingChangesAloneAreBindStatementsUnderTheCreateName)
{
    struct Case {
        int version;
        const char *schema;
        const char *name;
        const char *newDefault; // null: the default stays
        const char *newRule;    // null: the rule stays
        bool futureOnly;
        const char *expected;
    };
    // Null and empty mean different things here: null leaves a binding alone, an empty text
    // removes it. The last row does both kinds of change at once, unbinding the default before it
    // binds the new rule, and doubles the apostrophe of O'Hara inside each literal.
    const Case cases[] = {
        {10, "sales", "Phone", nullptr, "", false, "EXEC sp_unbindrule N'sales.Phone'\r\nGO"},
        {10, "sales", "Phone", nullptr, "", true, "EXEC sp_unbindrule N'sales.Phone', 'futureonly'\r\nGO"},
        {8, "", "Phone", nullptr, "", false, "EXEC sp_unbindrule N'Phone'\r\nGO"},
        {10, "sales", "Phone", "sales.DF_New", nullptr, true,
         "EXEC sp_bindefault N'sales.DF_New', N'sales.Phone', 'futureonly'\r\nGO"},
        {10, "dbo", "O'Hara", "", "dbo.R_Other", false,
         "EXEC sp_unbindefault N'dbo.O''Hara'\r\nGO\r\n\r\nEXEC sp_bindrule N'dbo.R_Other', "
         "N'dbo.O''Hara'\r\nGO"},
    };
    for (const Case &c : cases) {
        TTypeShop shop(c.version);
        TMSDomain *phone = shop.Add(c.name, c.schema);
        phone->SetBaseType(msftVarChar);
        phone->SetSize(20);
        phone->SetDefObject("dbo.DF_Phone");
        phone->SetRuleObject("dbo.R_Phone");
        // The bindings set above become the starting state, as if they had been read. This must
        // come before the new values are set, or the old ones would count as changes too and the
        // script would not be limited to the binding under test.
        phone->ResetModifications(false);
        phone->AfterLoad();
        // Both flags are set whichever binding changes, so the expected texts also show that a
        // flag alone produces no statement for the binding that stays.
        phone->RuleFutureOnly = c.futureOnly;
        phone->DefFutureOnly = c.futureOnly;
        if (c.newDefault)
            phone->SetDefObject(c.newDefault);
        if (c.newRule)
            phone->SetRuleObject(c.newRule);
        // The definition must not count as changed, because that would drop and create the type
        // instead of just binding it anew.
        EXPECT_FALSE(phone->IsChanged(TMSDomain::dcDefinition));
        EXPECT_EQ(phone->GetAlterSQL(), c.expected) << c.version << " " << c.name;
    }
}

TEST(MSDomains, DefinitionChangesRecreateAndPrecisionBetweenZeroAndNegativeIsNone)
{
    TTypeShop shop;
    TMSDomain *amount = shop.Add("Amount", "dbo");
    amount->SetBaseType(msftDecimal);
    amount->SetSize(18);
    amount->ResetModifications(false);
    amount->AfterLoad();

    // Negative and zero both mean that no precision is given, so moving between them must leave no
    // change behind. Otherwise a type would be dropped and created again with the same text.
    amount->SetPrecision(-1);
    amount->SetPrecision(0);
    EXPECT_EQ(amount->GetChanges(), 0);
    EXPECT_FALSE(amount->IsModified());
    EXPECT_EQ(amount->GetAlterSQL(), "");

    // A real value changes the definition. The server has no ALTER for an alias type, so the
    // script drops it and creates it with size 18 and precision 4, as decimal(18, 4).
    amount->SetPrecision(4);
    EXPECT_TRUE(amount->IsChanged(TMSDomain::dcDefinition));
    EXPECT_EQ(amount->GetAlterSQL(),
              "DROP TYPE dbo.Amount\r\nGO\r\n\r\nCREATE TYPE dbo.Amount\r\nFROM decimal(18, 4) NULL\r\nGO");
}

TEST(MSDomains, ClrTypeNamesItsAssemblyAndClassWhenThereIsOne)
{
    TTypeShop shop;
    TMSDomain *point = shop.Add("Point", "dbo");
    point->SetTypeKind(mstkCLR);
    point->SetAssemblyName("Geo");
    // Without a class the external name is just the assembly. With one, the class follows in
    // brackets, since the dot in Geo.Point would otherwise split it into two parts of the name.
    EXPECT_EQ(point->GetCreateSQL(), "CREATE TYPE dbo.Point\r\nEXTERNAL NAME Geo\r\nGO");
    point->SetAssemblyClass("Geo.Point");
    EXPECT_EQ(point->GetCreateSQL(), "CREATE TYPE dbo.Point\r\nEXTERNAL NAME Geo.[Geo.Point]\r\nGO");
}

TEST(MSDomains, FullLoadReadsEveryKindAndTheTableTypePartsInBulk)
{
    TTypeShop shop;
    TMSDomains &domains = shop.Domains();
    domains.Refresh();
    // Five queries serve all types together, parts of table types included. The count must not
    // grow with the number of types, and the loop below checks that no batch asks for a single
    // type by name.
    EXPECT_EQ(domains.LoadQueryCount, 5);
    EXPECT_EQ(shop.Selects(), 5);
    for (const QString &batch : shop.Fixture.Batches())
        EXPECT_FALSE(batch.contains("WHERE t.name = N'")) << batch.toStdString();
    // Four alias types in dbo, Stamp0 in sales, one CLR type and one table type make the seven.
    // The lookups below need the full load.
    ASSERT_EQ(domains.Count(), 7);

    TMSDomain *phone = domains.FindObject("Phone", "dbo");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->BaseType(), msftNVarChar);
    EXPECT_EQ(phone->Size(), 50);
    EXPECT_TRUE(phone->IsNotNull());
    EXPECT_EQ(phone->DefObject(), "dbo.DF_Phone");
    EXPECT_EQ(phone->RuleObject(), "dbo.R_Phone");
    EXPECT_EQ(phone->GetComment(), "Phone number");
    EXPECT_EQ(phone->Collation(), "Latin1_General_CI_AS");
    EXPECT_FALSE(phone->IsSystemObject());
    // Filling an object from its rows must not mark it as changed, or a freshly loaded type would
    // already produce an alter script.
    EXPECT_FALSE(phone->IsModified());

    TMSDomain *point = domains.FindObject("Point", "dbo");
    ASSERT_TRUE(point);
    EXPECT_EQ(point->TypeKind(), mstkCLR);
    EXPECT_EQ(point->GetCreateSQL(), "CREATE TYPE dbo.Point\r\nEXTERNAL NAME Geo.[Geo.Point]\r\nGO");

    TMSDomain *stamp = domains.FindObject("Stamp0", "sales");
    ASSERT_TRUE(stamp);
    // Scale 0 is written out. Leaving it away would give plain time, which has the server's
    // default scale of 7 and is another type.
    EXPECT_EQ(stamp->GetCreateSQL(), "CREATE TYPE sales.Stamp0\r\nFROM time(0) NULL\r\nGO");

    TMSDomain *lines = domains.FindObject("OrderLines", "dbo");
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->TypeKind(), mstkTable);
    ASSERT_EQ(lines->GetFields()->Count(), 3);
    ASSERT_EQ(lines->GetConstraints()->Count(), 1);
    ASSERT_EQ(lines->GetChecks()->Count(), 1);
    EXPECT_EQ(lines->GetConstraints()->GetItem(0)->GetParts()->Count(), 1);
    EXPECT_FALSE(lines->IsModified());
    // Columns, key and check stand inside the one CREATE, as a table type cannot be altered
    // afterwards. The descriptions follow as batches of their own, the column's before the type's,
    // because they need the type to exist.
    EXPECT_EQ(
        lines->GetCreateSQL(),
        "CREATE TYPE dbo.OrderLines AS TABLE (\r\n"
        "  LineId int NOT NULL,\r\n"
        "  Qty int NULL,\r\n"
        "  Note nvarchar(20) COLLATE Latin1_General_CI_AS NULL,\r\n"
        "  PRIMARY KEY CLUSTERED (LineId)\r\n"
        "    WITH (\r\n"
        "      IGNORE_DUP_KEY = OFF),\r\n"
        "  CHECK ([Qty]>(0))\r\n"
        ")\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Free text', N'schema', N'dbo', N'type', "
        "N'OrderLines', N'column', N'Note'\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Lines of an order', N'schema', N'dbo', N'type', "
        "N'OrderLines'\r\nGO");
    for (const char *alias : {"Memo", "Money4", "Phone", "Stamp3"})
        EXPECT_EQ(domains.FindObject(alias, "dbo")->TypeKind(), mstkAlias) << alias;
    EXPECT_EQ(domains.FindObject("Memo", "dbo")->Size(), -1);
}

TEST(MSDomains, TableTypeWithANewColumnIsDroppedAndCreatedWithoutItsOwnStatements)
{
    TTypeShop shop;
    shop.Domains().Refresh();
    TMSDomain *lines = shop.Domains().FindObject("OrderLines", "dbo");
    ASSERT_TRUE(lines);
    TMSFields *fields = lines->GetFields();
    // The dropped column hands its ALTER TABLE to the type as literal SQL.
    fields->DeleteItem(2, true);
    TMSField *price = fields->AddField();
    price->SetName("Price");
    price->SetFieldType(msftDecimal);
    price->SetSize(10);
    price->SetPrecision(2);
    ASSERT_TRUE(lines->IsModified());

    const QString script = lines->GetAlterSQL();
    // The changed parts are not scripted one by one: the whole type is written anew from its
    // present columns, with Price in the place of Note and the untouched key and check repeated,
    // since the drop removes them as well.
    EXPECT_EQ(script,
              "DROP TYPE dbo.OrderLines\r\nGO\r\n\r\n"
              "CREATE TYPE dbo.OrderLines AS TABLE (\r\n"
              "  LineId int NOT NULL,\r\n"
              "  Qty int NULL,\r\n"
              "  Price decimal(10, 2) NULL,\r\n"
              "  PRIMARY KEY CLUSTERED (LineId)\r\n"
              "    WITH (\r\n"
              "      IGNORE_DUP_KEY = OFF),\r\n"
              "  CHECK ([Qty]>(0))\r\n"
              ")\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'Lines of an order', N'schema', N'dbo', "
              "N'type', N'OrderLines'\r\nGO");
    EXPECT_FALSE(script.contains("ALTER TABLE"));
}

TEST(MSDomains, SchemaTransferNamesTheTypeClass)
{
    TTypeShop shop;
    shop.Domains().Refresh();
    TMSDomain *phone = shop.Domains().FindObject("Phone", "dbo");
    ASSERT_TRUE(phone);
    phone->SetNameSpace("sales");
    // The source is named by the old schema, dbo, and the target by the new one. The class TYPE::
    // is needed because ALTER SCHEMA otherwise looks the name up among objects, where types are
    // not found.
    EXPECT_EQ(phone->GetAlterSQL(), "ALTER SCHEMA sales\r\n  TRANSFER TYPE::dbo.Phone\r\nGO");
    // The old name is looked up in the present schema, sales by now, so the rename has to run
    // after the transfer. The new name stays unqualified, as sp_rename would take a dot as part of
    // the name.
    EXPECT_EQ(phone->GetRenameSQL("Old"), "EXEC sp_rename N'sales.Old', N'Phone', 'USERDATATYPE'\r\nGO");
}

TEST(MSDomains, HasDefaultObjectRereadsAStaleTypeAndSwallowsOnlyAVanishedOne)
{
    TTypeShop shop;
    TMSDatabase *db = shop.Fixture.Database.get();
    // Loaded, so that lookups do not load it; the types below are not read.
    shop.Domains().SetLoaded(true);
    TMSDomain *phone = shop.Add("Phone", "dbo");
    TMSDomain *gone = shop.Add("Gone", "dbo");
    // This default exists in memory alone. The server no longer knows the type, so a positive
    // answer for Gone can come from nowhere else.
    gone->SetDefObject("dbo.DF_Old");
    shop.Add("Broken", "dbo");
    shop.Domains().ResetModifications(false);
    for (int i = 0; i < shop.Domains().Count(); ++i)
        shop.Domains().GetItem(i)->ResetModifications(false);

    // Never read: the re-read finds the bound default.
    EXPECT_TRUE(phone->DefObject().isEmpty());
    EXPECT_TRUE(TMSDomain::HasDefaultObject(db, "dbo.Phone"));
    EXPECT_EQ(phone->DefObject(), "dbo.DF_Phone");
    // Taken after the first lookup, which has sent its query. An unchanged count after the second
    // shows that the type is no longer treated as stale.
    const int afterPhone = shop.Selects();
    // Read now: no second query.
    EXPECT_TRUE(TMSDomain::HasDefaultObject(db, "dbo.Phone"));
    EXPECT_EQ(shop.Selects(), afterPhone);
    // Gone from the server: answered from what was read.
    EXPECT_TRUE(TMSDomain::HasDefaultObject(db, "dbo.Gone"));
    // A name that the collection does not hold and a missing database both give false rather than
    // an error, so a column script can ask without checking first.
    EXPECT_FALSE(TMSDomain::HasDefaultObject(db, "dbo.Nowhere"));
    EXPECT_FALSE(TMSDomain::HasDefaultObject(nullptr, "dbo.Phone"));
    // Any other failure reaches the caller.
    try {
        TMSDomain::HasDefaultObject(db, "dbo.Broken");
        ADD_FAILURE() << "no error";
    } catch (const ENoItem &) {
        ADD_FAILURE() << "swallowed as a vanished type";
    } catch (const Exception &error) {
        EXPECT_TRUE(error.Message().contains("SELECT permission was denied"))
            << error.Message().toStdString();
    }
}

TEST(MSDomains, DependenciesNameTheAssemblyOfAClrTypeAndTheColumnsOfTheType)
{
    TTypeShop shop;
    shop.Domains().Refresh();
    TMSDomain *point = shop.Domains().FindObject("Point", "dbo");
    ASSERT_TRUE(point);
    TMSDependencyInfoList dependents, references;
    // The two directions name different things: the assembly Geo, with type A, is what the type is
    // built on, while the table Places uses the type through its column Location.
    point->GetDependencies(&dependents, &references);
    ASSERT_EQ(references.Count(), 1);
    EXPECT_EQ(references.GetItem(0)->ObjectName, "Geo");
    EXPECT_EQ(references.GetItem(0)->ObjectType, "A");
    ASSERT_EQ(dependents.Count(), 1);
    EXPECT_EQ(dependents.GetItem(0)->ObjectName, "Places");
    EXPECT_EQ(dependents.GetItem(0)->OtherColumn, "Location");
    // Sequences exist from 2012 on.
    EXPECT_FALSE(shop.Fixture.Batches().last().contains("sys.sequences"));

    // A failing query leaves both lists empty and reaches the caller.
    TMSDomain *phone = shop.Domains().FindObject("Phone", "dbo");
    ASSERT_TRUE(phone);
    // The lists still hold Geo and Places from the call before, so their being empty afterwards
    // shows that a failure does not leave another type's entries behind.
    EXPECT_THROW(phone->GetDependencies(&dependents, &references), Exception);
    EXPECT_TRUE(dependents.IsEmpty());
    EXPECT_TRUE(references.IsEmpty());
}
