#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace
{

struct TPartsShop {
    explicit TPartsShop(const char *file = "tables2008.fixture", int version = 10)
        : Fixture(QString::fromLatin1(file), QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(version);
        Fixture.Database->Tables->Refresh();
    }
    TMSTable *Table(const char *name)
    {
        TMSTables &tables = *Fixture.Database->Tables;
        for (int i = 0; i < tables.Count(); ++i) {
            if (tables.GetItem(i)->GetName() == QLatin1String(name))
                return tables.GetItem(i);
        }
        return nullptr;
    }
    template <class C> auto *Find(C *collection, const char *name)
    {
        for (int i = 0; i < collection->Count(); ++i) {
            if (collection->GetItem(i)->GetName() == QLatin1String(name))
                return collection->GetItem(i);
        }
        return decltype(collection->GetItem(0))(nullptr);
    }
    TMSCheck *Check(const char *name) { return Find(Table("Orders")->GetChecks(), name); }
    TMSTrigger *Trigger(const char *table, const char *name)
    {
        return Find(Table(table)->GetTriggers(), name);
    }
    void SetVersion(int version) { Fixture.Database->ServerVersion = version; }
    TFixtureDatabase Fixture;
};

// One row of the given columns (all text) for the row readers.
kv::DbResultSet OneRow(std::initializer_list<std::pair<const char *, const char *>> values)
{
    kv::DbResultSet set;
    for (const auto &value : values) {
        kv::DbColumn column;
        column.name = QString::fromLatin1(value.first);
        column.sqlType = kv::DbSqlType::BigInt;
        set.AddColumn(column, kv::DbResultSet::StorageFor(column.sqlType));
    }
    set.AppendRow();
    int c = 0;
    for (const auto &value : values) {
        if (value.second)
            set.SetFromText(c, QString::fromLatin1(value.second));
        ++c;
    }
    return set;
}

} // namespace

// ---- check constraints ----

TEST(MSChecks, LoadAndConditions)
{
    TPartsShop shop;
    TMSCheck *total = shop.Check("CK__Orders__Total__1A2B3C4D");
    ASSERT_TRUE(total);
    // Every pair that encloses the whole expression goes; a condition made
    // of two parenthesised parts stays whole.
    EXPECT_EQ(total->GetCondition(), "[Total]>=(0)");
    EXPECT_TRUE(total->GetWithCheck());
    EXPECT_FALSE(total->GetDisabled());
    TMSCheck *status = shop.Check("CK_Orders_Status");
    EXPECT_EQ(status->GetCondition(), "([Status]>(0)) AND ([Status]<(9))");
    EXPECT_TRUE(status->GetDisabled());
    EXPECT_FALSE(status->GetWithCheck());
    EXPECT_TRUE(status->GetNotForRepl());
    EXPECT_EQ(status->GetComment(), "Known states");
    EXPECT_EQ(status->GetObjectId(), 1002);
    EXPECT_FALSE(shop.Table("Orders")->GetChecks()->IsModified());
}

TEST(MSChecks, GeneratedNamesAndCreateScripts)
{
    TPartsShop shop;
    TMSCheck *total = shop.Check("CK__Orders__Total__1A2B3C4D");
    EXPECT_EQ(total->GetCreateSQL(), "ALTER TABLE dbo.Orders\r\nADD CHECK ([Total]>=(0))\r\nGO");
    EXPECT_EQ(total->GetConstraintClause(), "CHECK ([Total]>=(0))");
    EXPECT_EQ(total->GetStateSQL(), "");
    // Disabled, the name stays: the NOCHECK statement after it needs it.
    total->SetDisabled(true);
    EXPECT_EQ(total->GetCreateSQL(),
              "ALTER TABLE dbo.Orders\r\nWITH NOCHECK ADD CONSTRAINT CK__Orders__Total__1A2B3C4D "
              "CHECK ([Total]>=(0))\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nNOCHECK CONSTRAINT CK__Orders__Total__1A2B3C4D\r\nGO");
    EXPECT_EQ(total->GetConstraintClause(), "CONSTRAINT CK__Orders__Total__1A2B3C4D CHECK ([Total]>=(0))");
    EXPECT_EQ(total->GetStateSQL(),
              "ALTER TABLE dbo.Orders\r\nNOCHECK CONSTRAINT CK__Orders__Total__1A2B3C4D\r\nGO");

    TMSCheck *status = shop.Check("CK_Orders_Status");
    EXPECT_EQ(
        status->GetCreateSQL(),
        "ALTER TABLE dbo.Orders\r\nWITH NOCHECK ADD CONSTRAINT CK_Orders_Status CHECK NOT FOR REPLICATION "
        "(([Status]>(0)) AND ([Status]<(9)))\r\nGO\r\n\r\n"
        "ALTER TABLE dbo.Orders\r\nNOCHECK CONSTRAINT CK_Orders_Status\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Known states', N'schema', N'dbo', N'table', "
        "N'Orders', "
        "N'constraint', N'CK_Orders_Status'\r\nGO");
    EXPECT_EQ(status->GetTypeCheckClause(), "CHECK (([Status]>(0)) AND ([Status]<(9)))");
    status->SetCondition("[Status]>(1)");
    EXPECT_TRUE(status->GetPropertyChangeSQL("CK_Orders_Status")
                    .startsWith("ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT CK_Orders_Status\r\nGO\r\n\r\n"
                                "ALTER TABLE dbo.Orders\r\nWITH NOCHECK ADD CONSTRAINT CK_Orders_Status"));
}

TEST(MSChecks, EnabledStateAndTrust)
{
    TPartsShop shop;
    // Enabling an untrusted check: CHECK CONSTRAINT alone.
    TMSCheck *status = shop.Check("CK_Orders_Status");
    status->SetDisabled(false);
    EXPECT_EQ(status->GetPropertyChangeSQL("CK_Orders_Status"),
              "ALTER TABLE dbo.Orders\r\nCHECK CONSTRAINT CK_Orders_Status\r\nGO");
    // Trusted again: WITH CHECK CHECK CONSTRAINT.
    status->SetWithCheck(true);
    EXPECT_TRUE(status->IsChanged(TMSCheck::ccTrust));
    EXPECT_EQ(status->GetPropertyChangeSQL("CK_Orders_Status"),
              "ALTER TABLE dbo.Orders\r\nWITH CHECK CHECK CONSTRAINT CK_Orders_Status\r\nGO");

    // Turning trust off records nothing outside the engine's databases...
    TMSCheck *total = shop.Check("CK__Orders__Total__1A2B3C4D");
    total->SetWithCheck(false);
    EXPECT_FALSE(total->IsModified());
    EXPECT_EQ(total->GetPropertyChangeSQL("CK__Orders__Total__1A2B3C4D"), "");
    // ... and in one of them gives NOCHECK.
    shop.Fixture.Database->ForDBKelvane = true;
    total->SetWithCheck(true);
    total->SetWithCheck(false);
    EXPECT_EQ(total->GetPropertyChangeSQL("CK__Orders__Total__1A2B3C4D"),
              "ALTER TABLE dbo.Orders\r\nNOCHECK CONSTRAINT CK__Orders__Total__1A2B3C4D\r\nGO");
}

TEST(MSChecks, Server2000QueryAndLoad)
{
    TPartsShop shop("tables2000.fixture", 8);
    TMSChecks *checks = shop.Table("Items")->GetChecks();
    ASSERT_EQ(checks->Count(), 1);
    TMSCheck *check = checks->GetItem(0);
    EXPECT_EQ(check->GetCondition(), "[Price] >= 0");
    EXPECT_FALSE(check->GetWithCheck()); // status 0x800
    // One check asked for by name needs no kind filter; all of a table do.
    EXPECT_TRUE(
        checks->GetSelectSQL("", "").endsWith("WHERE t.name = N'Items' AND u.name = N'dbo' AND o.xtype = 'C' "
                                              "OPTION (ROBUST PLAN)"));
    EXPECT_TRUE(checks->GetSelectSQL("CK_x", "").endsWith("AND o.name = N'CK_x' OPTION (ROBUST PLAN)"));
    EXPECT_TRUE(
        shop.Fixture.Batches()[4].contains(" WHERE t.type in ('U', 'S') AND o.xtype = 'C' ORDER BY t.name, "
                                           "u.name, o.name"));
}

// ---- DML triggers ----

TEST(MSTriggers, ParsingPerVersion)
{
    TPartsShop shop;
    TMSTrigger *audit = shop.Trigger("Orders", "trOrdersAudit");
    ASSERT_TRUE(audit);
    // 2005 and later: WITH EXECUTE AS OWNER AS; the body starts after the
    // second AS, and the AS words of the comment, the literal and the
    // bracketed name do not count.
    EXPECT_EQ(audit->Header, "-- keeps the audit AS it was\r\n");
    EXPECT_EQ(audit->GetSQL(), "/* AS */ SELECT 'AS' AS [AS]");
    EXPECT_EQ(audit->GetExecAs(), msecOwner);
    EXPECT_EQ(audit->GetEventsText(), "INSERT, UPDATE");
    EXPECT_EQ(audit->GetTrigTypeText(), "After");
    EXPECT_TRUE(audit->GetAnsiNullsOn());
    EXPECT_FALSE(audit->GetQuotedIdentifierOn());
    // Before 2005 there is no EXECUTE AS: the body starts after the first AS.
    shop.SetVersion(8);
    audit->ParseSQL();
    EXPECT_EQ(audit->GetSQL(), " OWNER AS\r\n/* AS */ SELECT 'AS' AS [AS]");
    EXPECT_FALSE(shop.Table("Orders")->GetTriggers()->IsModified());
}

TEST(MSTriggers, CreateAlterStateAndDrop)
{
    TPartsShop shop;
    TMSTrigger *audit = shop.Trigger("Orders", "trOrdersAudit");
    EXPECT_EQ(
        audit->GetCreateSQL(),
        "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
        "-- keeps the audit AS it was\r\nCREATE TRIGGER dbo.trOrdersAudit ON dbo.Orders\r\n"
        "WITH EXECUTE AS OWNER\r\nFOR INSERT, UPDATE\r\nAS\r\n/* AS */ SELECT 'AS' AS [AS]\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Audit', N'schema', N'dbo', N'table', N'Orders', "
        "N'trigger', N'trOrdersAudit'\r\nGO");
    audit->SetSQL("RETURN");
    EXPECT_EQ(audit->GetPropertyChangeSQL("trOrdersAudit"),
              "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
              "-- keeps the audit AS it was\r\nALTER TRIGGER dbo.trOrdersAudit ON dbo.Orders\r\n"
              "WITH EXECUTE AS OWNER\r\nFOR INSERT, UPDATE\r\nAS\r\nRETURN\r\nGO");
    // The drop names the current name, whatever it is given.
    EXPECT_EQ(audit->GetDropStatement("other"), "DROP TRIGGER dbo.trOrdersAudit\r\nGO");

    TMSTrigger *off = shop.Trigger("Orders", "trOrdersOff");
    EXPECT_EQ(off->GetEventsText(), "INSERT, DELETE");
    EXPECT_TRUE(off->GetNotForRepl());
    EXPECT_TRUE(off->GetCreateSQL().endsWith(
        "\r\nGO\r\n\r\nALTER TABLE dbo.Orders\r\nDISABLE TRIGGER trOrdersOff\r\nGO"));
    EXPECT_EQ(off->GetStateSQL(), "ALTER TABLE dbo.Orders\r\nDISABLE TRIGGER trOrdersOff\r\nGO");
    off->SetDisabled(false);
    EXPECT_EQ(off->GetPropertyChangeSQL("trOrdersOff"),
              "ALTER TABLE dbo.Orders\r\nENABLE TRIGGER trOrdersOff\r\nGO");

    // A disabled trigger on a view from 2005 on, on a table, and before 2005.
    auto disabledText = [](int version, bool onTable) {
        TestDatabaseContext context(version);
        return TriggerCreateSQL(&context, "t", "dbo", onTable ? "T" : "v", msecCaller, "", onTable, false,
                                false, false, true, false, false, "", "INSERT", "RETURN");
    };
    EXPECT_TRUE(disabledText(10, false).endsWith("\r\nGO\r\n\r\nDISABLE TRIGGER t ON dbo.v\r\nGO"));
    EXPECT_TRUE(
        disabledText(10, true).endsWith("\r\nGO\r\n\r\nALTER TABLE dbo.T\r\nDISABLE TRIGGER t\r\nGO"));
    EXPECT_TRUE(disabledText(10, true).contains("\r\nWITH EXECUTE AS CALLER\r\nFOR INSERT\r\n"));
    EXPECT_EQ(disabledText(8, false),
              "CREATE TRIGGER dbo.t ON dbo.v\r\nFOR INSERT\r\nAS\r\nRETURN\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.v\r\nDISABLE TRIGGER t\r\nGO");
}

TEST(MSTriggers, EncryptedAndUnreadableTriggersAreNeverScripted)
{
    TPartsShop shop;
    TMSTrigger *secret = shop.Trigger("Orders", "trOrdersSecret");
    ASSERT_TRUE(secret);
    EXPECT_TRUE(secret->GetWithEncryption());
    EXPECT_TRUE(secret->IsEncrypted());
    EXPECT_EQ(secret->GetSQL(), "/* encrypted */");
    EXPECT_EQ(secret->GetExecAs(), msecUser);
    EXPECT_EQ(secret->GetExecAsUser(), "auditor");
    EXPECT_EQ(secret->GetTrigType(), msttInsteadOf);
    EXPECT_EQ(secret->GetCreateSQL(),
              "-- The CREATE TRIGGER statement of trigger dbo.trOrdersSecret is left out: it is "
              "encrypted, so its text cannot be read.\r\nGO");
    secret->SetEvents(TriggerEventBit(msteDelete));
    EXPECT_TRUE(secret->GetPropertyChangeSQL("trOrdersSecret").startsWith("-- The ALTER TRIGGER statement"));
    // Its state is still scripted.
    secret->ResetModifications(false);
    secret->ClearChanges();
    secret->SetDisabled(true);
    EXPECT_EQ(secret->GetPropertyChangeSQL("trOrdersSecret"),
              "ALTER TABLE dbo.Orders\r\nDISABLE TRIGGER trOrdersSecret\r\nGO");

    // No text and not encrypted: the login may not see the definition.
    TMSTrigger *hidden = shop.Trigger("Orders", "trOrdersHidden");
    EXPECT_FALSE(hidden->IsEncrypted());
    EXPECT_TRUE(hidden->DefinitionUnavailable);
    EXPECT_TRUE(hidden->GetCreateSQL().contains("VIEW DEFINITION"));
    EXPECT_FALSE(hidden->GetCreateSQL().contains("CREATE TRIGGER dbo"));
}

TEST(MSTriggers, Server2000TextChunksAndEncryption)
{
    TPartsShop shop("tables2000.fixture", 8);
    TMSTrigger *items = shop.Trigger("Items", "trItems");
    ASSERT_TRUE(items);
    // Three syscomments rows joined in colid order, the blanks at the
    // boundaries kept.
    EXPECT_EQ(items->GetDef(),
              "CREATE TRIGGER trItems ON dbo.Items FOR INSERT, UPDATE\r\nWITH EXECUTE AS OWNER\r\nAS\r\n"
              "  UPDATE Items SET Price = Price WHERE 1 = 0\r\n");
    EXPECT_EQ(items->GetSQL(), " OWNER\r\nAS\r\n  UPDATE Items SET Price = Price WHERE 1 = 0");
    EXPECT_TRUE(items->GetAnsiNullsOn() && items->GetQuotedIdentifierOn());
    EXPECT_EQ(items->GetEventsText(), "INSERT, UPDATE");
    TMSTrigger *secret = shop.Trigger("Items", "trItemsSecret");
    EXPECT_TRUE(secret->IsEncrypted());
    EXPECT_EQ(secret->GetSQL(), "/* encrypted */");
    EXPECT_FALSE(secret->GetAnsiNullsOn());
    EXPECT_TRUE(
        shop.Fixture.Batches()[6].startsWith("SELECT c.text, o.name, po.name AS tbl, u.name AS owner FROM"));
}

// ---- foreign keys ----

TEST(MSForeignKeys, LoadAndScripts2008)
{
    TPartsShop shop;
    TMSForeignKeys *keys = shop.Table("Orders")->GetForeignKeys();
    ASSERT_EQ(keys->Count(), 1);
    TMSForeignKey *key = keys->GetItem(0);
    EXPECT_EQ(key->GetTableFields(), QStringList{"Status"});
    EXPECT_EQ(key->GetForeignTableFields(), QStringList{"Id"});
    EXPECT_EQ(key->GetForeignTable(), "BigLog");
    EXPECT_EQ(key->GetDeleteAction(), msfkaSetNull);
    EXPECT_EQ(key->GetUpdateAction(), msfkaCascade);
    // A generated name is left to the server while the key is enabled.
    EXPECT_EQ(key->GetCreateSQL(),
              "ALTER TABLE dbo.Orders\r\nADD FOREIGN KEY (Status) \r\n  REFERENCES dbo.BigLog (Id) "
              "\r\n  ON UPDATE CASCADE\r\n  ON DELETE SET NULL\r\nGO");
    EXPECT_EQ(key->GetConstraintClause(), "FOREIGN KEY (Status) \r\n  REFERENCES dbo.BigLog (Id) \r\n  ON "
                                          "UPDATE CASCADE\r\n  ON DELETE SET NULL");
    key->SetDisabled(true);
    EXPECT_EQ(key->GetCreateSQL(),
              "ALTER TABLE dbo.Orders\r\nWITH NOCHECK ADD CONSTRAINT FK__Orders__Status__0F0F0F0F "
              "FOREIGN KEY (Status) \r\n  REFERENCES dbo.BigLog (Id) \r\n  ON UPDATE CASCADE\r\n"
              "  ON DELETE SET NULL\r\nGO\r\n\r\nALTER TABLE dbo.Orders\r\n"
              "NOCHECK CONSTRAINT FK__Orders__Status__0F0F0F0F\r\nGO");
    key->SetDisabled(false);
    key->ResetModifications(false);
    key->ClearChanges();
    // A case-only change of a referenced column records nothing; another
    // column re-creates the key.
    key->SetForeignTableFields({"ID"});
    EXPECT_FALSE(key->IsChanged(TMSForeignKey::fcDefinition));
    key->SetForeignTableFields({"Other"});
    EXPECT_TRUE(
        key->GetPropertyChangeSQL("FK__Orders__Status__0F0F0F0F")
            .startsWith("ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT FK__Orders__Status__0F0F0F0F\r\nGO\r\n\r\n"
                        "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT FK__Orders__Status__0F0F0F0F FOREIGN KEY"));
    // Trust: off records nothing; back on re-validates.
    key->SetForeignTableFields({"Id"});
    key->ResetModifications(false);
    key->ClearChanges();
    key->SetWithCheck(false);
    EXPECT_FALSE(key->IsModified());
    key->LoadDisabled(true);
    key->SetDisabled(false);
    EXPECT_EQ(key->GetPropertyChangeSQL("FK__Orders__Status__0F0F0F0F"),
              "ALTER TABLE dbo.Orders\r\nCHECK CONSTRAINT FK__Orders__Status__0F0F0F0F\r\nGO");
    key->SetWithCheck(true);
    EXPECT_EQ(key->GetPropertyChangeSQL("FK__Orders__Status__0F0F0F0F"),
              "ALTER TABLE dbo.Orders\r\nWITH CHECK CHECK CONSTRAINT FK__Orders__Status__0F0F0F0F\r\nGO");
}

TEST(MSForeignKeys, Server2000SixteenPairsAndActionsPerVersion)
{
    TPartsShop shop("tables2000.fixture", 8);
    TMSForeignKeys *keys = shop.Table("Items")->GetForeignKeys();
    ASSERT_EQ(keys->Count(), 1);
    TMSForeignKey *key = keys->GetItem(0);
    const QStringList five = {"ItemId", "Price", "Name", "Total", "Status"};
    QStringList expected;
    for (int n = 0; n < 16; ++n)
        expected << five[n % 5];
    EXPECT_EQ(key->GetTableFields(), expected);
    // Resolved after the load, when the referenced table was read.
    EXPECT_EQ(key->GetForeignTableFields(), expected);
    EXPECT_EQ(key->GetDeleteAction(), msfkaCascade);
    EXPECT_EQ(key->GetUpdateAction(), msfkaNo);
    EXPECT_TRUE(key->GetCreateSQL().contains("\r\n  ON UPDATE NO ACTION\r\n  ON DELETE CASCADE\r\nGO"));
    EXPECT_TRUE(shop.Fixture.Batches()[7].endsWith(
        "WHERE o.xtype = 'F' ORDER BY t.name, u.name, o.name OPTION (ROBUST "
        "PLAN)"));

    // The actions a row gives per version: none on 7.0, CASCADE on 2000,
    // every action from 2005 on.
    const kv::DbResultSet set = OneRow({{"dcsc", "1"},
                                        {"ucsc", "1"},
                                        {"delete_referential_action", "2"},
                                        {"update_referential_action", "3"},
                                        {"keycnt", "0"}});
    struct TCase {
        int version;
        TMSFKAction del, upd;
    } cases[] = {{7, msfkaNo, msfkaNo}, {8, msfkaCascade, msfkaCascade}};
    for (const TCase &c : cases) {
        shop.SetVersion(c.version);
        key->FillFromRow(kv::DbRow(set, 0), false);
        EXPECT_EQ(key->GetDeleteAction(), c.del) << c.version;
        EXPECT_EQ(key->GetUpdateAction(), c.upd) << c.version;
    }
    shop.SetVersion(7);
    key->SetTableFields({"Price"});
    key->SetForeignTableFields({"Price"});
    EXPECT_FALSE(key->GetConstraintClause().contains("ON DELETE"));
}

// ---- module bases ----

TEST(MSModuleBases, SetOptions)
{
    TPartsShop shop;
    TMSProcedure *procedure = shop.Fixture.Database->Procedures->AddItem();
    EXPECT_EQ(procedure->GetSetOptionsSQL(), "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER ON\r\nGO");
    procedure->ResetModifications(false);
    procedure->SetAnsiNullsOn(true);
    EXPECT_FALSE(procedure->IsModified());
    procedure->SetQuotedIdentifierOn(false);
    EXPECT_TRUE(procedure->IsChanged(1));

    // Before 2005 bit 30 is QUOTED_IDENTIFIER and bit 29 ANSI_NULLS.
    shop.SetVersion(8);
    const kv::DbResultSet set = OneRow({{"status", "1073741824"}});
    procedure->LoadSetOptions(kv::DbRow(set, 0));
    EXPECT_TRUE(procedure->GetQuotedIdentifierOn());
    EXPECT_FALSE(procedure->GetAnsiNullsOn());
    EXPECT_EQ(TMSItemWSql::MakeAlterText("create proc p as select 1"), "ALTER proc p as select 1\r\nGO");
}

TEST(MSModuleBases, RenameRewritesTheDefinition)
{
    TPartsShop shop;
    struct TCase {
        const char *definition;
        const char *newName;
        const char *expected;
    } cases[] = {
        // Quoted where the new name needs it; comments and literals stay.
        {"CREATE PROCEDURE dbo.p1 AS\r\n-- p1 here\r\nSELECT 'p1'", "p 2",
         "CREATE PROCEDURE dbo.[p 2] AS\r\n-- p1 here\r\nSELECT 'p1'"},
        // A bracketed name stays bracketed.
        {"CREATE PROC [p1] AS SELECT 1", "p2", "CREATE PROC [p2] AS SELECT 1"},
        // A schema of the same name is not the object's name.
        {"/* p1 */ CREATE PROC p1.p1 AS SELECT 1", "p2", "/* p1 */ CREATE PROC p1.p2 AS SELECT 1"},
    };
    for (const TCase &c : cases) {
        TMSProcedure *procedure = shop.Fixture.Database->Procedures->AddItem();
        procedure->SetName("p1");
        procedure->SetDef(QString::fromLatin1(c.definition));
        procedure->SetName(QString::fromLatin1(c.newName));
        EXPECT_EQ(procedure->GetDef(), QString::fromLatin1(c.expected)) << c.definition;
    }
}

TEST(MSModuleBases, Arguments)
{
    TPartsShop shop;
    TMSProcedure *procedure = shop.Fixture.Database->Procedures->AddItem();
    TMSArguments arguments(procedure);
    TMSArgument *a = arguments.AddArgument();
    arguments.AddArgument();
    arguments.SetModified(false);
    EXPECT_FALSE(arguments.IsModified());
    a->SetName("@a");
    EXPECT_TRUE(arguments.IsModified());
    arguments.SetModified(false);
    EXPECT_FALSE(arguments.IsModified());
    EXPECT_FALSE(a->Modified);
    procedure->ResetModifications(false);
    a->SetComment("   ");
    EXPECT_FALSE(procedure->IsModified());
    a->SetComment("first");
    EXPECT_TRUE(procedure->IsChanged(2));
    TMSArguments copy(procedure);
    copy.Assign(arguments);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.GetItem(0)->GetName(), "@a");
    EXPECT_TRUE(copy.IsModified());
}

// ---- bound defaults and rules ----

namespace
{

// A default object with the statements the recreate script wraps.
class TTestDefault : public TMSItemWithBinds
{
public:
    explicit TTestDefault(TCollection *collection = nullptr) : TMSItemWithBinds(collection) {}
    QString GetDropStatement(const QString &name) override
    {
        return "DROP DEFAULT " + QuoteSchemaAndName(name, GetNameSpace()) + "\r\nGO";
    }
    QString GetCreateSQL() override
    {
        return "CREATE DEFAULT " + QuoteSchemaAndName(GetName(), GetNameSpace()) + " AS 0\r\nGO";
    }
    QString GetPropertyChangeSQL(const QString &name) override
    {
        return IsChanged(1) ? GetRecreateWithBindingsSQL(name, "EXEC sp_bindefault N'%1', N'%2'\r\nGO",
                                                         "EXEC sp_unbindefault N'%1'\r\nGO")
                            : QString();
    }
};

class TTestDefaults : public TMSCollectionOf<TMSItemsWithBindsCollection, TTestDefault>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetBoundObjectsSQL(const QString &name, const QString &) override
    {
        return "SELECT bound FOR " + name;
    }
    QString GetBoundColumnsSQL(const QString &name, const QString &) override
    {
        return "SELECT unbound FOR " + name;
    }
};

const char *kBindsFixture = R"(version 10
login sa Secret#1
database Binds
rule ^SELECT bound FOR DefZero$
  result
    column name sysname
    column type char(2)
    column usrname sysname
    column colname sysname
    column onobj bit
    row Orders | "U " | dbo | Total | 1
    row O'Lines | "U " | dbo | Qty | 1
    row Money | "T " | dbo | "" | 1
end
rule ^SELECT unbound FOR DefZero$
  result
    column name sysname
    column usrname sysname
    column colname sysname
    row Invoices | dbo | Amount
end
rule ^SELECT (bound|unbound) FOR
  result
    column name sysname
end
)";

} // namespace

TEST(MSItemsWithBinds, RecreateRestoresEveryBinding)
{
    TFixtureDatabase fixture(kv::FixtureModel::FromText(QString::fromLatin1(kBindsFixture)), "Binds");
    fixture.OpenConnection(10);
    kv::ManualClock clock(100000);
    TTestDefaults defaults(fixture.Database.get());
    TTestDefault *def = defaults.AddItem();
    def->SetIdentity("DefZero", "dbo", -1);
    def->ResetModifications(false);
    def->SetChanged(1);
    const QString expected = "EXEC sp_unbindefault N'dbo.[O''Lines].Qty'\r\nGO\r\n\r\n"
                             "EXEC sp_unbindefault N'dbo.Orders.Total'\r\nGO\r\n\r\n"
                             "EXEC sp_unbindefault N'Money'\r\nGO\r\n\r\n"
                             "DROP DEFAULT dbo.DefZero\r\nGO\r\n\r\n"
                             "CREATE DEFAULT dbo.DefZero AS 0\r\nGO\r\n\r\n"
                             "EXEC sp_bindefault N'dbo.DefZero', N'dbo.[O''Lines].Qty'\r\nGO\r\n\r\n"
                             "EXEC sp_bindefault N'dbo.DefZero', N'dbo.Orders.Total'\r\nGO\r\n\r\n"
                             "EXEC sp_bindefault N'dbo.DefZero', N'Money'\r\nGO\r\n\r\n"
                             "EXEC sp_unbindefault N'dbo.Invoices.Amount'\r\nGO";
    EXPECT_EQ(def->GetPropertyChangeSQL("DefZero"), expected);
    ASSERT_EQ(def->Bindings().size(), 4);
    EXPECT_EQ(def->Bindings()[2].Tag, TMSBinding::bkType);
    EXPECT_EQ(def->Bindings()[3].Tag, TMSBinding::bkUnboundColumn);
    // A second script within a second reads nothing; later the bindings are
    // read again.
    const qsizetype reads = fixture.Batches().size();
    clock.Advance(900);
    EXPECT_EQ(def->GetPropertyChangeSQL("DefZero"), expected);
    EXPECT_EQ(fixture.Batches().size(), reads);
    clock.Advance(1500);
    def->GetPropertyChangeSQL("DefZero");
    EXPECT_EQ(fixture.Batches().size(), reads + 2);
}

TEST(MSItemsWithBinds, RenamedAndChangedDropsTheOldNameAndBindsTheNew)
{
    TFixtureDatabase fixture(kv::FixtureModel::FromText(QString::fromLatin1(kBindsFixture)), "Binds");
    fixture.OpenConnection(10);
    kv::ManualClock clock(100000);
    TTestDefaults defaults(fixture.Database.get());
    TTestDefault *def = defaults.AddItem();
    def->SetIdentity("DefZero", "dbo", -1);
    def->ResetModifications(false);
    def->SetName("DefOne");
    def->SetChanged(1);
    EXPECT_EQ(def->GetRenameSQL("DefZero"), "");
    const QString script = def->GetAlterSQL();
    EXPECT_TRUE(script.contains("DROP DEFAULT dbo.DefZero\r\nGO"));
    EXPECT_TRUE(script.contains("CREATE DEFAULT dbo.DefOne AS 0\r\nGO"));
    EXPECT_TRUE(script.contains("EXEC sp_bindefault N'dbo.DefOne', N'dbo.Orders.Total'"));
    EXPECT_FALSE(script.contains("sp_rename"));
    EXPECT_TRUE(fixture.Batches().contains("SELECT bound FOR DefZero"));

    // Without bindings: the drop and the create alone.
    TTestDefault *plain = defaults.AddItem();
    plain->SetIdentity("DefNone", "dbo", -1);
    plain->ResetModifications(false);
    plain->SetChanged(1);
    EXPECT_EQ(plain->GetPropertyChangeSQL("DefNone"),
              "DROP DEFAULT dbo.DefNone\r\nGO\r\n\r\nCREATE DEFAULT dbo.DefNone AS 0\r\nGO");
}
