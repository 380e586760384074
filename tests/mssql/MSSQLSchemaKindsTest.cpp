// Schemas, sequences, synonyms, and bound defaults and rules: their catalog
// reading on rows shaped as the server returns them and their scripts.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace
{

struct TKinds {
    explicit TKinds(int version, bool open = true)
        : Fixture(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"))
    {
        if (open)
            Fixture.OpenConnection(version);
        else
            Fixture.Database->ServerVersion = version;
    }
    TMSDatabase &Db() { return *Fixture.Database; }
    int BatchCount() const { return int(Fixture.Batches().size()); }
    template <class T> static T *Loaded(T *item, const char *name, const char *schema)
    {
        item->SetIdentity(QString::fromLatin1(name), QString::fromLatin1(schema), 7);
        item->ResetModifications(false);
        item->ClearChanges();
        return item;
    }
    TFixtureDatabase Fixture;
};

} // namespace

// ---- Schemas ----------------------------------------------------------------

TEST(MSSchemas, LoadOf2012)
{
    TKinds kinds(11);
    kinds.Db().Schemas->Refresh();
    ASSERT_EQ(kinds.Db().Schemas->Count(), 5);
    EXPECT_EQ(kinds.BatchCount(), 1);
    const struct {
        const char *name;
        bool system;
        bool hasObjects;
        const char *owner;
    } cases[] = {{"dbo", false, false, "dbo"},
                 {"guest", true, false, "guest"},
                 {"INFORMATION_SCHEMA", true, true, "INFORMATION_SCHEMA"},
                 {"sales", false, true, "Ow]ner"},
                 {"sys", true, true, "sys"}};
    for (const auto &c : cases) {
        TMSSchema *schema = kinds.Db().Schemas->FindObject(QString::fromLatin1(c.name));
        ASSERT_TRUE(schema) << c.name;
        EXPECT_EQ(schema->IsSystemObject(), c.system) << c.name;
        EXPECT_EQ(schema->HasObjects, c.hasObjects) << c.name << " (a full load counts an empty dbo as empty)";
        EXPECT_EQ(schema->GetPrincipal(), c.owner) << c.name;
    }
    TMSSchema *sales = kinds.Db().Schemas->FindObject("sales");
    EXPECT_TRUE(kinds.Db().Schemas->FindObject("dbo")->IsDbo());
    EXPECT_EQ(sales->GetComment(), "Sales data");
    EXPECT_EQ(sales->GetObjectId(), 5);
    EXPECT_EQ(sales->GetCreateSQL(), "CREATE SCHEMA sales\r\n  AUTHORIZATION [Ow]]ner]\r\nGO\r\n\r\n"
                                     "EXEC sp_addextendedproperty 'MS_Description', N'Sales data', N'schema', "
                                     "N'sales'\r\nGO");
    EXPECT_EQ(sales->Permissions()->SecurableText(), "SCHEMA::sales");
    // The database reads the schema names through the same query.
    QStringList names;
    kinds.Db().FillUserSchemaNames(names);
    EXPECT_TRUE(names.contains("sales"));
    EXPECT_FALSE(names.contains("guest"));
    // Every schema, the built-in ones included, for checks of a mapping.
    QStringList all{"kept"};
    kinds.Db().GetSchemaNames(all);
    EXPECT_EQ(all, QStringList({"kept", "dbo", "guest", "INFORMATION_SCHEMA", "sales", "sys"}));
}

TEST(MSSchemas, Scripts)
{
    TKinds kinds(11, false);
    TMSSchema *schema = TKinds::Loaded(kinds.Db().Schemas->AddItem(), "Old]Name", "");
    EXPECT_EQ(schema->GetCreateSQL(), "CREATE SCHEMA [Old]]Name]\r\nGO");
    EXPECT_EQ(schema->GetDropScript(), "DROP SCHEMA [Old]]Name]\r\nGO");

    // A rename writes nothing and the schema keeps its name.
    schema->SetName("NewName");
    EXPECT_EQ(schema->GetAlterSQL(), "");
    EXPECT_EQ(schema->GetName(), "Old]Name");

    // The owner is written only by CREATE; a comment change alone is scripted.
    TMSSchema *sales = TKinds::Loaded(kinds.Db().Schemas->AddItem(), "sales", "");
    sales->SetPrincipal("clerk");
    sales->SetComment("It's sales");
    EXPECT_EQ(sales->GetAlterSQL(),
              "EXEC sp_addextendedproperty 'MS_Description', N'It''s sales', N'schema', N'sales'\r\nGO");

    const struct {
        const char *name;
        bool system;
    } names[] = {{"guest", true}, {"dbo", false}, {"sys", true}, {"db_owner", true}, {"Guest", false}, {"sales", false}};
    for (const auto &c : names)
        EXPECT_EQ(TMSSchema::IsSystemName(QString::fromLatin1(c.name)), c.system) << c.name;
}

// Before 2005 the schema, sequence and synonym collections have no query.
TEST(MSSchemas, NoQueryBefore2005)
{
    for (int version : {8, 10}) {
        TKinds kinds(version);
        kinds.Db().Schemas->Refresh();
        kinds.Db().Sequences->Refresh();
        kinds.Db().Synonyms->Refresh();
        if (version == 8) {
            EXPECT_EQ(kinds.Db().Schemas->Count(), 0);
            EXPECT_EQ(kinds.Db().Synonyms->Count(), 0);
        }
        EXPECT_EQ(kinds.Db().Sequences->Count(), 0) << version;
        EXPECT_EQ(kinds.BatchCount(), version == 8 ? 0 : 2) << version;
    }
}

// ---- Sequences --------------------------------------------------------------

TEST(MSSequences, LoadAndCreateOf2012)
{
    TKinds kinds(11);
    kinds.Db().Sequences->Refresh();
    ASSERT_EQ(kinds.Db().Sequences->Count(), 3);
    EXPECT_EQ(kinds.BatchCount(), 1);
    TMSSequence *order = kinds.Db().Sequences->FindObject("OrderNo", "dbo");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->GetBuiltInType(), msftBigInt);
    EXPECT_EQ(order->GetCache(), msscDefault);
    EXPECT_EQ(order->CurrentValue, "1000");
    EXPECT_EQ(order->GetCreateSQL(), "CREATE SEQUENCE dbo.OrderNo\r\n  AS bigint\r\n  START WITH 1000\r\n"
                                     "  INCREMENT BY 1\r\n  MINVALUE -9223372036854775808\r\n"
                                     "  MAXVALUE 9223372036854775807\r\n  NO CYCLE\r\n  CACHE\r\nGO");

    TMSSequence *invoice = kinds.Db().Sequences->FindObject("InvoiceNo", "sales");
    ASSERT_TRUE(invoice);
    EXPECT_EQ(invoice->GetCreateSQL(), "CREATE SEQUENCE sales.InvoiceNo\r\n  AS decimal(10, 0)\r\n  START WITH 1\r\n"
                                       "  INCREMENT BY 1\r\n  MINVALUE 1\r\n  MAXVALUE 9999999999\r\n  NO CYCLE\r\n"
                                       "  NO CACHE\r\nGO\r\n\r\n"
                                       "EXEC sp_addextendedproperty 'MS_Description', N'Invoice numbers', "
                                       "N'schema', N'sales', N'sequence', N'InvoiceNo'\r\nGO");

    TMSSequence *ticket = kinds.Db().Sequences->FindObject("Ticket", "dbo");
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->GetBuiltInType(), msftUserDefined);
    EXPECT_EQ(ticket->GetTypeText(), "dbo.TicketNo");
    EXPECT_EQ(ticket->GetCacheSize(), 50);
    EXPECT_EQ(ticket->GetCreateSQL(), "CREATE SEQUENCE dbo.Ticket\r\n  AS dbo.TicketNo\r\n  START WITH 1\r\n"
                                      "  INCREMENT BY 5\r\n  MINVALUE 1\r\n  MAXVALUE 500\r\n  CYCLE\r\n"
                                      "  CACHE 50\r\nGO");
}

TEST(MSSequences, CreateWithoutStartValueWritesOnlyWhatIsGiven)
{
    const struct {
        const char *min;
        const char *max;
        bool cycle;
        TMSSequeceCache cache;
        const char *expected;
    } cases[] = {
        {"", "", false, msscDefault, "CREATE SEQUENCE s.q\r\n  AS int\r\n  INCREMENT BY 2\r\nGO"},
        {"0", "", true, msscNone,
         "CREATE SEQUENCE s.q\r\n  AS int\r\n  INCREMENT BY 2\r\n  MINVALUE 0\r\n  NO MAXVALUE\r\n  CYCLE\r\n"
         "  NO CACHE\r\nGO"},
        {"", "9", false, msscSpecified,
         "CREATE SEQUENCE s.q\r\n  AS int\r\n  INCREMENT BY 2\r\n  MAXVALUE 9\r\n  CACHE 3\r\nGO"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMSSequences::BuildCreateSQL("q", "s", 3, c.cache, c.cycle, c.max, c.min, "2", "", 10, "sys", "int",
                                               msftInt),
                  c.expected);
}

TEST(MSSequences, AlterAndRecreate)
{
    TKinds kinds(11, false);
    auto sequence = [&] {
        TMSSequence *s = kinds.Db().Sequences->AddItem();
        s->SetBuiltInType(msftBigInt);
        s->SetBuiltInTypeName("bigint");
        s->SetBuiltInTypeSchema("sys");
        s->SetStartValue("1");
        s->SetIncrement("1");
        s->SetMaxValue("100");
        return TKinds::Loaded(s, "Seq", "dbo");
    };
    const struct {
        std::function<void(TMSSequence *)> change;
        const char *expected;
    } cases[] = {
        {[](TMSSequence *s) { s->SetCache(msscDefault); }, ""},
        {[](TMSSequence *s) { s->SetCacheSize(20); s->SetCache(msscSpecified); },
         "ALTER SEQUENCE dbo.Seq\r\n  CACHE 20\r\nGO"},
        {[](TMSSequence *s) { s->SetCache(msscNone); }, "ALTER SEQUENCE dbo.Seq\r\n  NO CACHE\r\nGO"},
        {[](TMSSequence *s) { s->SetCache(msscNone); s->ClearChanges(); s->SetCache(msscDefault); },
         "ALTER SEQUENCE dbo.Seq\r\n  CACHE\r\nGO"},
        {[](TMSSequence *s) { s->SetMaxValue(""); }, "ALTER SEQUENCE dbo.Seq\r\n  NO MAXVALUE\r\nGO"},
        {[](TMSSequence *s) {
             s->SetIncrement("10");
             s->SetMinValue("-5");
             s->SetCycle(true);
             s->SetComment("Numbers");
         },
         "ALTER SEQUENCE dbo.Seq\r\n  INCREMENT BY 10\r\n  MINVALUE -5\r\n  CYCLE\r\nGO\r\n\r\n"
         "EXEC sp_addextendedproperty 'MS_Description', N'Numbers', N'schema', N'dbo', N'sequence', N'Seq'\r\nGO"},
        {[](TMSSequence *s) { s->SetStartValue("50"); },
         "-- The sequence is dropped and created again: its current value restarts at the start value\r\n"
         "-- The tables were not read: a column default that calls the sequence dbo.Seq must be "
         "dropped before this and added again after it\r\n"
         "DROP SEQUENCE dbo.Seq\r\nGO\r\n\r\n"
         "CREATE SEQUENCE dbo.Seq\r\n  AS bigint\r\n  START WITH 50\r\n  INCREMENT BY 1\r\n  NO MINVALUE\r\n"
         "  MAXVALUE 100\r\n  NO CYCLE\r\n  CACHE\r\nGO"},
        {[](TMSSequence *s) { s->SetBuiltInType(msftInt); s->SetBuiltInTypeName("int"); s->SetIncrement("3"); },
         "-- The sequence is dropped and created again: its current value restarts at the start value\r\n"
         "-- The tables were not read: a column default that calls the sequence dbo.Seq must be "
         "dropped before this and added again after it\r\n"
         "DROP SEQUENCE dbo.Seq\r\nGO\r\n\r\n"
         "CREATE SEQUENCE dbo.Seq\r\n  AS int\r\n  START WITH 1\r\n  INCREMENT BY 3\r\n  NO MINVALUE\r\n"
         "  MAXVALUE 100\r\n  NO CYCLE\r\n  CACHE\r\nGO"},
    };
    for (const auto &c : cases) {
        TMSSequence *s = sequence();
        c.change(s);
        EXPECT_EQ(s->GetAlterSQL(), c.expected);
    }
    // The type name of a system type records nothing on its own.
    TMSSequence *s = sequence();
    s->SetBuiltInTypeName("other");
    EXPECT_FALSE(s->IsModified());
    EXPECT_EQ(s->GetDropScript(), "DROP SEQUENCE dbo.Seq\r\nGO");
}

// ---- Synonyms ---------------------------------------------------------------

TEST(MSSynonyms, LoadAndScripts)
{
    TKinds kinds(11);
    kinds.Db().Synonyms->Refresh();
    ASSERT_EQ(kinds.Db().Synonyms->Count(), 2);
    TMSSynonym *customers = kinds.Db().Synonyms->FindObject("Customers", "dbo");
    ASSERT_TRUE(customers);
    EXPECT_FALSE(customers->IsSystemObject());
    EXPECT_EQ(customers->GetObjectName(), "[CRM01].[Crm].[dbo].[Customers]");
    const QString comment = "EXEC sp_addextendedproperty 'MS_Description', N'Remote customers', N'schema', N'dbo', "
                            "N'synonym', N'Customers'\r\nGO";
    EXPECT_EQ(customers->GetCreateSQL(),
              "CREATE SYNONYM dbo.Customers FOR [CRM01].[Crm].[dbo].[Customers]\r\nGO\r\n\r\n" + comment);

    customers->SetObjectName("[CRM02].[Crm].[dbo].[Customers]");
    EXPECT_EQ(customers->GetAlterSQL(), "DROP SYNONYM dbo.Customers\r\nGO\r\n\r\n"
                                        "CREATE SYNONYM dbo.Customers FOR [CRM02].[Crm].[dbo].[Customers]\r\nGO"
                                        "\r\n\r\n" +
                                            comment);

    // A comment change of a renamed synonym writes no comment statement of
    // its own.
    TMSSynonym *prices = kinds.Db().Synonyms->FindObject("Prices", "sales");
    ASSERT_TRUE(prices);
    prices->ResetModifications(false);
    prices->SetName("PriceList");
    prices->SetComment("Prices");
    EXPECT_EQ(prices->GetAlterSQL(), "EXEC sp_rename N'sales.Prices', N'PriceList', 'OBJECT'\r\nGO");
}

// ---- Defaults and rules -----------------------------------------------------

TEST(MSDefaultsRules, LoadOf2012)
{
    TKinds kinds(11);
    kinds.Db().Defaults->Refresh();
    kinds.Db().Rules->Refresh();
    ASSERT_EQ(kinds.Db().Defaults->Count(), 2);
    ASSERT_EQ(kinds.Db().Rules->Count(), 1);
    TMSDefault *zero = kinds.Db().Defaults->FindObject("DF_Zero", "dbo");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->GetBody(), "0");
    EXPECT_EQ(zero->FullText, "CREATE DEFAULT DF_Zero AS 0");
    EXPECT_EQ(zero->GetCreateSQL(), "CREATE DEFAULT dbo.DF_Zero AS 0\r\nGO\r\n\r\n"
                                    "EXEC sp_addextendedproperty 'MS_Description', N'Zero by default', N'schema', "
                                    "N'dbo', N'default', N'DF_Zero'\r\nGO");
    // A stored text without AS is written as it stands.
    TMSDefault *odd = kinds.Db().Defaults->FindObject("DF_Odd", "sales");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->GetBody(), "");
    EXPECT_EQ(odd->GetCreateSQL(), "create default sales.DF_Odd");
    TMSRule *positive = kinds.Db().Rules->GetItems(0);
    EXPECT_EQ(positive->GetBody(), "@value > 0");
    EXPECT_EQ(positive->GetCreateSQL(), "CREATE RULE dbo.R_Positive\r\nAS\r\n@value > 0\r\nGO");
    EXPECT_EQ(positive->GetDropScript(), "DROP RULE dbo.R_Positive\r\nGO");
}

TEST(MSDefaultsRules, RecreateOverEveryBinding)
{
    TKinds kinds(11);
    kv::ManualClock clock(100000);
    kinds.Db().Defaults->Refresh();
    TMSDefault *zero = kinds.Db().Defaults->FindObject("DF_Zero", "dbo");
    ASSERT_TRUE(zero);
    zero->SetComment("");
    zero->ClearChanges();
    zero->ResetModifications(false);
    zero->SetBody("1");
    const QString script = zero->GetAlterSQL();
    EXPECT_EQ(script, "EXEC sp_unbindefault N'dbo.Orders.Qty'\r\nGO\r\n\r\n"
                      "EXEC sp_unbindefault N'dbo.Orders.Price'\r\nGO\r\n\r\n"
                      "EXEC sp_unbindefault N'Amount'\r\nGO\r\n\r\n"
                      "DROP DEFAULT dbo.DF_Zero\r\nGO\r\n\r\n"
                      "CREATE DEFAULT dbo.DF_Zero AS 1\r\nGO\r\n\r\n"
                      "EXEC sp_bindefault N'dbo.DF_Zero', N'dbo.Orders.Qty'\r\nGO\r\n\r\n"
                      "EXEC sp_bindefault N'dbo.DF_Zero', N'dbo.Orders.Price'\r\nGO\r\n\r\n"
                      "EXEC sp_bindefault N'dbo.DF_Zero', N'Amount'\r\nGO\r\n\r\n"
                      "EXEC sp_unbindefault N'dbo.Lines.Amount'\r\nGO");

    // The bindings are dependents of the default.
    TMSDependencyInfoList dependents, references;
    zero->GetDependencies(&dependents, &references);
    int bound = 0;
    for (const auto &entry : dependents)
        bound += entry->ObjectName == QLatin1String("Orders") || entry->ObjectName == QLatin1String("Amount");
    EXPECT_EQ(bound, 3);

    // A rename together with a new body drops the old name and binds the
    // new one, without sp_rename.
    zero->ResetModifications(false);
    zero->ClearChanges();
    zero->SetName("DF_One");
    zero->SetBody("2");
    const QString renamed = zero->GetAlterSQL();
    EXPECT_FALSE(renamed.contains("sp_rename")) << renamed.toStdString();
    EXPECT_TRUE(renamed.contains("DROP DEFAULT dbo.DF_Zero\r\nGO\r\n\r\nCREATE DEFAULT dbo.DF_One AS 2\r\nGO"));
    EXPECT_TRUE(renamed.contains("EXEC sp_bindefault N'dbo.DF_One', N'Amount'"));

}

TEST(MSDefaultsRules, QueriesOf2000)
{
    TKinds kinds(8, false);
    EXPECT_EQ(kinds.Db().Rules->GetSelectSQL(QString(), QString()),
              "SELECT o.id, o.name, c.text, u.name AS owner, CAST(p.[value] AS varchar(8000)) AS cmt FROM sysobjects "
              "o INNER JOIN syscomments c ON c.id = o.id INNER JOIN sysusers u ON u.uid = o.uid LEFT OUTER JOIN "
              "sysproperties p ON p.id = o.id AND p.name = 'MS_Description' WHERE o.type = 'R' ORDER BY o.name, "
              "u.name OPTION (ROBUST PLAN)");
    EXPECT_EQ(kinds.Db().Defaults->GetBoundObjectsSQL("D'x", "dbo"),
              "SELECT do.name, do.type, du.name AS usrname, c.name AS colname, CAST(1 AS bit) AS onobj FROM "
              "syscolumns c INNER JOIN sysobjects o ON o.id = c.cdefault INNER JOIN sysusers u ON u.uid = o.uid "
              "INNER JOIN sysobjects do ON do.id = c.id INNER JOIN sysusers du ON du.uid = do.uid WHERE u.name = "
              "N'dbo' AND o.name = N'D''x' UNION SELECT t.name, CAST('T' AS char(2)) AS type, CAST('dbo' AS "
              "sysname) AS usrname, CAST('' AS sysname) AS colname, CAST(1 AS bit) AS onobj FROM systypes t INNER "
              "JOIN sysobjects o ON o.id = t.tdefault INNER JOIN sysusers u ON u.uid = o.uid WHERE u.name = N'dbo' "
              "AND o.name = N'D''x'");
    EXPECT_EQ(kinds.Db().Rules->GetBoundColumnsSQL("R", "dbo"),
              "SELECT tb.name, tbu.name AS usrname, c.name AS colname FROM systypes t INNER JOIN sysobjects o ON "
              "o.id = t.domain INNER JOIN sysusers u ON u.uid = o.uid INNER JOIN syscolumns c ON t.xusertype = "
              "c.xusertype INNER JOIN sysobjects tb ON tb.id = c.id INNER JOIN sysusers tbu ON tbu.uid = tb.uid "
              "WHERE c.domain = 0 AND tb.type = 'U' AND u.name = N'dbo' AND o.name = N'R' OPTION (ROBUST PLAN)");
}
