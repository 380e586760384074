// The permission holders of securables and the grant lists of principals.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLUsers.h"

#include <gtest/gtest.h>

namespace
{

struct TGrantsShop {
    TGrantsShop(const char *file, int version) : Fixture(QString::fromLatin1(file), QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(version);
    }
    TMSDatabase &Db() { return *Fixture.Database; }
    int QueryCount() const { return int(Fixture.Batches().size()); }

    // A table made in the model, with columns by server column id.
    TMSTable *AddTable(const QString &name, qint32 id, const std::vector<std::pair<QString, int>> &columns)
    {
        TMSTable *table = Db().Tables->AddItem();
        table->SetIdentity(name, QStringLiteral("dbo"), id);
        for (const auto &[columnName, columnId] : columns) {
            TMSField *field = table->GetFields()->AddField();
            field->SetIdentity(columnName, QString(), -1);
            field->ColumnId = columnId;
        }
        return table;
    }
    template <class TCollection> auto *AddNamed(TCollection &collection, const QString &name, qint32 id)
    {
        auto *item = collection.AddItem();
        item->SetIdentity(name, QString(), id);
        return item;
    }

    TFixtureDatabase Fixture;
};

TMSItemWithGrants *HolderOf(TMetaObject *object)
{
    auto *owner = dynamic_cast<IMSHasGrants *>(object);
    return owner ? dynamic_cast<TMSItemWithGrants *>(owner->GetItemWithGrants()) : nullptr;
}

} // namespace

TEST(MSGrants, TableScriptGroupsByStateGranteeAndColumn)
{
    TGrantsShop shop("security2008.fixture", 10);
    // Column 3 was dropped: the permission rows name columns by id.
    TMSTable *orders = shop.AddTable("Orders", 645577338, {{"OrderId", 1}, {"a", 2}, {"b", 4}});
    IMSItemWithGrants *grants = orders->GetItemWithGrants();
    EXPECT_EQ(grants->OwnerObject(), orders);
    EXPECT_EQ(grants->GrantDefinition(),
              "DENY DELETE\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
              "GRANT SELECT, INSERT, VIEW DEFINITION\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
              "GRANT SELECT\r\nON dbo.Orders (a, b)\r\nTO auditor\r\nGO\r\n\r\n"
              "-- GRANT UPDATE on the column of id 9 of dbo.Orders to auditor is not scripted: the column is not "
              "found");
    // The unknown type code is left out; the flag stays as it was.
    EXPECT_EQ(grants->Count(), 7);
    EXPECT_FALSE(HolderOf(orders)->IsLoaded());
    const TMSPermissionRect column = grants->GetItem(4);
    EXPECT_EQ(column.Permission, mspmSelect);
    EXPECT_EQ(column.State, msgsGranted);
    EXPECT_EQ(column.ColumnId, 2);
    EXPECT_EQ(column.Grantee, "auditor");
}

TEST(MSGrants, SecurableTextsAndStatements)
{
    TGrantsShop shop("security2008.fixture", 10);
    TMSSchema *sales = shop.AddNamed(*shop.Db().Schemas, "sales", 10);
    TMSUser *app = shop.AddNamed(*shop.Db().Users, "ReportApp", 10);
    app->SetUserKind(msutAppRole);
    TMSUser *role = shop.AddNamed(*shop.Db().Users, "Sales Role", 9);
    role->SetUserKind(msutSqlRole);

    // Schemas get their own holder with their unit; any holder of a schema
    // files its permissions under the schema class.
    TMSItemWithGrants schemaGrants(sales);
    EXPECT_EQ(schemaGrants.GrantDefinition(),
              "GRANT SELECT\r\nON SCHEMA::sales\r\nTO clerk WITH GRANT OPTION\r\nGO");
    EXPECT_EQ(app->GetItemWithGrants()->GrantDefinition(),
              "GRANT ALTER\r\nON APPLICATION ROLE::ReportApp\r\nTO clerk\r\nGO");
    EXPECT_TRUE(shop.Fixture.Batches().at(0).contains("p.major_id = 10 AND p.class = 3"));
    EXPECT_TRUE(shop.Fixture.Batches().at(1).contains("p.major_id = 10 AND p.class = 4"));

    struct TCase {
        TMSGrantState state;
        TMSPermissions permissions;
        const char *columns;
        const char *expected;
    };
    const TCase cases[] = {
        {msgsRevoked, {mspmControl, mspmAlter}, "", "REVOKE CONTROL, ALTER\r\nON ROLE::[Sales Role]\r\nFROM [o'ne]\r\nGO\r\n\r\n"},
        {msgsDenied, {mspmAlter}, "", "DENY ALTER\r\nON ROLE::[Sales Role]\r\nTO [o'ne]\r\nGO\r\n\r\n"},
        {msgsGrantedWG, {mspmViewDefinition}, "",
         "GRANT VIEW DEFINITION\r\nON ROLE::[Sales Role]\r\nTO [o'ne] WITH GRANT OPTION\r\nGO\r\n\r\n"},
        {msgsGranted, {mspmSelect}, "[x], y, ", "GRANT SELECT\r\nON ROLE::[Sales Role] ([x], y)\r\nTO [o'ne]\r\nGO\r\n\r\n"},
        {msgsGranted, {}, "", ""},
        {msgsGranted, {mspmUnknown}, "", ""},
        {TMSGrantState(7), {mspmSelect}, "", ""},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(role->GetItemWithGrants()->GetStatement(c.state, "o'ne", c.permissions, c.columns), c.expected);
}

TEST(MSGrants, AllowedPermissionsByOwnerKindAndVersion)
{
    struct TCase {
        int version;
        const char *owner;
        const char *expected;
    };
    const TCase cases[] = {
        {9, "table", "SELECT, INSERT, DELETE, REFERENCES, UPDATE, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {8, "table", "SELECT, INSERT, DELETE, REFERENCES, UPDATE"},
        {7, "table", "SELECT, INSERT, DELETE, REFERENCES, UPDATE"},
        {9, "view", "SELECT, INSERT, DELETE, REFERENCES, UPDATE, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {8, "view", "SELECT, INSERT, DELETE, REFERENCES, UPDATE"},
        {7, "view", "SELECT, INSERT, DELETE, UPDATE"},
        {9, "procedure", "EXECUTE, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {8, "procedure", "EXECUTE"},
        {7, "procedure", "EXECUTE"},
        {9, "function", "REFERENCES, EXECUTE, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {8, "function", ""},
        {9, "user", "CONTROL, ALTER, VIEW DEFINITION, IMPERSONATE"},
        {9, "role", "CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {9, "approle", "CONTROL, ALTER, VIEW DEFINITION"},
        {8, "user", ""},
        {9, "schema", "SELECT, INSERT, DELETE, REFERENCES, UPDATE, EXECUTE, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {9, "certificate", "REFERENCES, CONTROL, TAKE OWNERSHIP, ALTER, VIEW DEFINITION"},
        {9, "domain", "EXECUTE, CONTROL, TAKE OWNERSHIP, VIEW DEFINITION"},
    };
    for (const TCase &c : cases) {
        TFixtureDatabase fixture("security2008.fixture", "Shop");
        TMSDatabase &db = *fixture.Database;
        db.ServerVersion = c.version;
        const QString owner = QLatin1String(c.owner);
        TMSBaseItem *item = nullptr;
        if (owner == "table")
            item = db.Tables->AddItem();
        else if (owner == "view")
            item = db.Views->AddItem();
        else if (owner == "procedure")
            item = db.Procedures->AddItem();
        else if (owner == "function")
            item = db.UDFs->AddItem();
        else if (owner == "schema")
            item = db.Schemas->AddItem();
        else if (owner == "certificate")
            item = db.Certificates->AddItem();
        else if (owner == "domain")
            item = db.Domains->AddItem();
        else {
            TMSUser *user = db.Users->AddItem();
            user->SetUserKind(owner == "role" ? msutSqlRole : owner == "approle" ? msutAppRole : msutNTUser);
            item = user;
        }
        // Owners that have no holder yet get one here: the table decides by
        // the owner's class, not by who holds it.
        TMSItemWithGrants own(item);
        TMSItemWithGrants *holder = HolderOf(item) ? HolderOf(item) : &own;
        EXPECT_EQ(PermissionsToText(holder->GetAllPriveleges()), c.expected) << c.version << " " << c.owner;
    }
}

TEST(MSGrants, LegacyColumnBitmaps)
{
    struct TCase {
        QByteArray columns;
        int highest;
        std::vector<TMSPermissionRect> expected;
    };
    const TCase cases[] = {
        // Bit 0 with column 3: the object, then column 3 taken back.
        {QByteArray("\x09", 1), 4, {{mspmSelect, msgsGranted, -1, "u"}, {mspmSelect, msgsRevoked, 3, "u"}}},
        // The single byte 1: the object alone.
        {QByteArray("\x01", 1), 4, {{mspmSelect, msgsGranted, -1, "u"}}},
        // Columns only.
        {QByteArray("\x06", 1), 4, {{mspmSelect, msgsGranted, 1, "u"}, {mspmSelect, msgsGranted, 2, "u"}}},
        // The bitmap is read only as far as the highest column id: column 9
        // of a second byte is past a table of four columns.
        {QByteArray("\x04\x02", 2), 4, {{mspmSelect, msgsGranted, 2, "u"}}},
        {QByteArray("\x04\x02", 2), 9, {{mspmSelect, msgsGranted, 2, "u"}, {mspmSelect, msgsGranted, 9, "u"}}},
        {QByteArray(), 4, {}},
    };
    for (const TCase &c : cases) {
        std::vector<TMSPermissionRect> entries;
        TMSItemWithGrants::DecodeColumnBitmap(c.columns, c.highest, mspmSelect, msgsGranted, "u", entries);
        EXPECT_EQ(entries, c.expected) << c.columns.toHex().constData() << " " << c.highest;
    }
}

TEST(MSGrants, LegacyTableScript)
{
    TGrantsShop shop("security2000.fixture", 8);
    TMSTable *orders = shop.AddTable("Orders", 1977058079, {{"OrderId", 1}, {"Price", 2}, {"Note", 3}, {"Qty", 4}});
    EXPECT_EQ(orders->GetItemWithGrants()->GrantDefinition(),
              "DENY INSERT\r\nON dbo.Orders\r\nTO auditor\r\nGO\r\n\r\n"
              "GRANT SELECT, UPDATE\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
              "REVOKE SELECT\r\nON dbo.Orders (Note)\r\nFROM clerk\r\nGO\r\n\r\n"
              "GRANT SELECT\r\nON dbo.Orders (OrderId, Price)\r\nTO auditor WITH GRANT OPTION\r\nGO");
    EXPECT_TRUE(shop.Fixture.Batches().at(0).contains("FROM sysprotects p"));
}

TEST(MSGrants, FailedReadLeavesTheHolderNotLoaded)
{
    TGrantsShop shop("security2008.fixture", 10);
    TMSTable *locked = shop.AddTable("Locked", 111, {});
    TMSItemWithGrants *holder = HolderOf(locked);
    EXPECT_THROW(holder->RefreshIfNeed(), kv::EDbError);
    EXPECT_FALSE(holder->IsLoaded());
    EXPECT_EQ(holder->Count(), 0);
    EXPECT_THROW(holder->RefreshIfNeed(), kv::EDbError);
    EXPECT_EQ(shop.QueryCount(), 2) << "the next RefreshIfNeed asks again";

    TMSTable *orders = shop.AddTable("Orders", 645577338, {{"OrderId", 1}, {"a", 2}, {"b", 4}});
    HolderOf(orders)->RefreshIfNeed();
    EXPECT_TRUE(HolderOf(orders)->IsLoaded());
    EXPECT_EQ(HolderOf(orders)->Count(), 7);
    HolderOf(orders)->RefreshIfNeed();
    EXPECT_EQ(shop.QueryCount(), 3);

    // A copy takes the entries and the flag.
    TMSTable *copy = shop.AddTable("Copy", 1, {});
    copy->Assign(orders);
    EXPECT_TRUE(HolderOf(copy)->IsLoaded());
    EXPECT_EQ(HolderOf(copy)->Count(), 7);
}

TEST(MSGrants, BulkLoadSendsOneQueryWhateverTheNumberOfSecurables)
{
    for (int tables : {1, 1000}) {
        TGrantsShop shop("security2008.fixture", 10);
        for (int id = 1; id <= tables; ++id)
            shop.AddTable(QStringLiteral("t%1").arg(id), id, {{"c", 2}});
        TMSSchema *schema = shop.AddNamed(*shop.Db().Schemas, "s500", 500);
        TMSItemWithGrants &schemaGrants = *schema->Permissions();
        std::vector<TMSItemWithGrants *> holders = CollectPermissionHolders(&shop.Db());
        EXPECT_EQ(int(holders.size()), tables + 1);
        LoadPermissionHolders(&shop.Db(), holders);
        EXPECT_EQ(shop.QueryCount(), 1) << tables;
        for (TMSItemWithGrants *holder : holders)
            EXPECT_TRUE(holder->IsLoaded());
        // Rows go by class and id: object 500 and schema 500 are apart.
        EXPECT_EQ(schemaGrants.Count(), 1);
        EXPECT_EQ(schemaGrants.GetItem(0).Permission, mspmSelect);
        if (tables == 1000) {
            TMSItemWithGrants *t3 = HolderOf(shop.Db().Tables->GetItems(2));
            ASSERT_EQ(t3->Count(), 2);
            EXPECT_EQ(t3->GetItem(1).ColumnId, 2);
            EXPECT_EQ(HolderOf(shop.Db().Tables->GetItems(499))->GetItem(0).State, msgsDenied);
            EXPECT_EQ(HolderOf(shop.Db().Tables->GetItems(0))->Count(), 0);
        }
        // Loaded: nothing more is asked.
        schemaGrants.RefreshIfNeed();
        EXPECT_EQ(shop.QueryCount(), 1);
    }
}

TEST(MSGrants, LegacyBulkLoad)
{
    TGrantsShop shop("security2000.fixture", 8);
    TMSTable *t3 = shop.AddTable("t3", 3, {{"a", 1}, {"b", 2}, {"c", 3}});
    TMSTable *t4 = shop.AddTable("t4", 4, {});
    LoadPermissionHolders(&shop.Db(), CollectPermissionHolders(&shop.Db()));
    EXPECT_EQ(shop.QueryCount(), 1);
    EXPECT_EQ(HolderOf(t3)->Count(), 2);
    EXPECT_EQ(HolderOf(t3)->GetItem(1).ColumnId, 2);
    EXPECT_EQ(HolderOf(t3)->GetItem(1).State, msgsRevoked);
    EXPECT_TRUE(HolderOf(t4)->IsLoaded());
    EXPECT_EQ(HolderOf(t4)->Count(), 0);
}

// ---- Grant lists ----

TEST(MSGrants, GrantListOf2008Principal)
{
    TGrantsShop shop("security2008.fixture", 10);
    TMSUser *clerk = shop.AddNamed(*shop.Db().Users, "clerk", 5);
    TMSGrants *grants = clerk->GetGrants();
    grants->Load();
    EXPECT_EQ(shop.QueryCount(), 1);
    ASSERT_EQ(grants->Count(), 4);
    // Sorted by object name, then class.
    EXPECT_EQ(grants->GetItem(0)->ObjectName, "CORP\\Readers");
    EXPECT_EQ(grants->GetItem(0)->SecurableText(), "USER::[CORP\\Readers]") << "a Windows group is a user";
    TMSGrant *orders = grants->GetItem(1);
    EXPECT_EQ(orders->ObjectName, "Orders");
    EXPECT_EQ(orders->SchemaName, "dbo");
    EXPECT_EQ(orders->SecurableText(), "dbo.Orders");
    EXPECT_EQ(orders->GetState(mspmDelete), msgsDenied);
    EXPECT_EQ(orders->GetState(mspmSelect), msgsGranted);
    ASSERT_EQ(orders->Columns.Count(), 1);
    EXPECT_EQ(orders->Columns.Name(0), "a");
    const TMSColPermissionInfo *a = orders->Columns.Info(0);
    EXPECT_EQ(a->States[mspmUpdate], msgsGranted);
    EXPECT_FALSE(a->Inherited[mspmUpdate]);
    EXPECT_EQ(a->States[mspmSelect], msgsGranted) << "inherited from the object";
    EXPECT_EQ(a->States[mspmReferences], msgsRevoked);
    EXPECT_EQ(grants->GetItem(2)->SecurableText(), "APPLICATION ROLE::ReportApp");
    EXPECT_EQ(grants->GetItem(3)->SecurableText(), "SCHEMA::sales");
    EXPECT_EQ(grants->GetItem(3)->MajorId, grants->GetItem(2)->MajorId);
    EXPECT_TRUE(grants->IsLoaded());
    EXPECT_TRUE(grants->GetScript().isEmpty());
}

TEST(MSGrants, GrantListOf2000PrincipalNamesItsColumns)
{
    TGrantsShop shop("security2000.fixture", 8);
    TMSUser *clerk = shop.AddNamed(*shop.Db().Users, "clerk", 5);
    TMSGrants *grants = clerk->GetGrants();
    grants->Load();
    // The grants, then one column-name batch.
    ASSERT_EQ(shop.QueryCount(), 2);
    EXPECT_TRUE(shop.Fixture.Batches().at(1).contains("id in (1977058079, 2009058193, 2073058421)"));
    ASSERT_EQ(grants->Count(), 4);
    EXPECT_EQ(grants->GetItem(0)->ObjectName, "ListOrders");
    EXPECT_EQ(grants->GetItem(0)->GetState(mspmExecute), msgsGranted);
    TMSGrant *orders = grants->GetItem(1);
    EXPECT_EQ(orders->GetState(mspmSelect), msgsGranted);
    EXPECT_EQ(orders->GetState(mspmDelete), msgsDenied);
    ASSERT_EQ(orders->Columns.Count(), 1);
    EXPECT_EQ(orders->Columns.Name(0), "Price") << "named after the column, not its id";
    EXPECT_EQ(orders->Columns.Info(0)->States[mspmSelect], msgsRevoked);
    EXPECT_EQ(orders->Columns.Info(0)->ColumnLevel, 0u);
    // Columns only: 0x0A is columns 1 and 3.
    TMSGrant *prices = grants->GetItem(2);
    EXPECT_EQ(prices->GetState(mspmUpdate), msgsRevoked);
    ASSERT_EQ(prices->Columns.Count(), 2);
    EXPECT_EQ(prices->Columns.Name(0), "Id");
    EXPECT_EQ(prices->Columns.Name(1), "Amount");
    EXPECT_EQ(prices->Columns.Info(1)->States[mspmUpdate], msgsGranted);
    // Granted on the object, taken back on column 1; columns 8 and 9 came
    // after the bitmap was written and take the row's state.
    TMSGrant *wide = grants->GetItem(3);
    EXPECT_EQ(wide->GetState(mspmSelect), msgsGranted);
    ASSERT_EQ(wide->Columns.Count(), 3);
    EXPECT_EQ(wide->Columns.Name(0), "Id");
    EXPECT_EQ(wide->Columns.Info(0)->States[mspmSelect], msgsRevoked);
    EXPECT_EQ(wide->Columns.Name(1), "H");
    EXPECT_EQ(wide->Columns.Info(1)->States[mspmSelect], msgsGranted);
    EXPECT_FALSE(wide->Columns.Info(1)->Inherited[mspmSelect]);
    EXPECT_EQ(wide->Columns.Name(2), "I");
}

TEST(MSGrants, GrantChangeScriptWithTwoGrantors)
{
    TGrantsShop shop("security2008.fixture", 10);
    TMSUser *clerk = shop.AddNamed(*shop.Db().Users, "clerk", 5);
    TMSGrants *grants = clerk->GetGrants();
    TMSGrant *grant = grants->Add();
    grant->ObjectName = "Orders";
    grant->SchemaName = "dbo";
    grant->LoadedStates[mspmSelect] = msgsGrantedWG;
    grant->States[mspmSelect] = msgsGranted;
    grant->States[mspmInsert] = msgsGranted;
    grant->Grantors[mspmInsert] = "boss";
    grant->States[mspmUpdate] = msgsGranted;
    grant->Grantors[mspmUpdate] = "admin";
    grant->States[mspmDelete] = msgsGranted;
    grant->LoadedStates[mspmAlter] = msgsGranted;
    grant->States[mspmAlter] = msgsRevoked;
    const int line = AddColumnPermissionInfo(*grant, "Note");
    grant->Columns.Info(line)->States[mspmReferences] = msgsDenied;
    EXPECT_TRUE(grants->GetScript().isEmpty()) << "only modified grants are scripted";
    grant->Modified = true;
    EXPECT_EQ(grants->GetScript(),
              "REVOKE GRANT OPTION FOR SELECT\r\nON dbo.Orders\r\nFROM clerk CASCADE\r\nGO\r\n\r\n"
              "GRANT SELECT, DELETE\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
              "GRANT UPDATE\r\nON dbo.Orders\r\nTO clerk AS admin\r\nGO\r\n\r\n"
              "GRANT INSERT\r\nON dbo.Orders\r\nTO clerk AS boss\r\nGO\r\n\r\n"
              "REVOKE ALTER\r\nON dbo.Orders\r\nFROM clerk CASCADE\r\nGO\r\n\r\n"
              "DENY REFERENCES\r\nON dbo.Orders (Note)\r\nTO clerk CASCADE\r\nGO");
    grants->AcceptChanges();
    EXPECT_TRUE(grants->GetScript().isEmpty());
}
