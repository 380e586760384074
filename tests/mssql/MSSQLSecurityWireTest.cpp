// Principals and permissions through the ODBC driver and the fixture server.

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLUsers.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// A database on the fixture server, its connection open.
class TWireShop
{
public:
    TWireShop(const char *fixture, int version)
        : Server(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(fixture)))
    {
        Server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Db = NewMetaObject<TMSDatabase>();
        Db->SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
        Db->SetName("Shop");
        Db->SetWinAuth(false);
        Db->SetLogin("sa");
        Db->SetPassword("Secret#1");
        Db->ResetModifications(false);
        Db->SetupConnectionString();
        Db->Connection()->Open();
        Db->ServerVersion = version;
    }
    ~TWireShop()
    {
        Db->Connection()->Close();
        Db.reset();
        ResetInstalledProviders();
    }
    TMSUser *User(const char *name)
    {
        for (int i = 0; i < Db->Users->Count(); ++i)
            if (Db->Users->GetItems(i)->GetName() == QLatin1String(name))
                return Db->Users->GetItems(i);
        return nullptr;
    }
    TMSTable *AddTable(const QString &name, qint32 id, const std::vector<std::pair<QString, int>> &columns)
    {
        TMSTable *table = Db->Tables->AddItem();
        table->SetIdentity(name, QStringLiteral("dbo"), id);
        for (const auto &[columnName, columnId] : columns) {
            TMSField *field = table->GetFields()->AddField();
            field->SetIdentity(columnName, QString(), -1);
            field->ColumnId = columnId;
        }
        return table;
    }
    int BatchCount() { return int(Server.Model().Batches("Shop").size()); }

    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db;
};

TMSItemWithGrants *HolderOf(TMSTable *table)
{
    return dynamic_cast<TMSItemWithGrants *>(table->GetItemWithGrants());
}

} // namespace

TEST(MSSecurityWire, Principals2008WithMembershipsAndPermissions)
{
    TWireShop shop("security2008.fixture", 10);
    shop.Db->Users->Refresh();
    ASSERT_EQ(shop.Db->Users->Count(), 11);
    TMSUser *clerk = shop.User("clerk");
    ASSERT_TRUE(clerk);
    EXPECT_EQ(clerk->GetLogin(), "clerk");
    EXPECT_EQ(clerk->GetComment(), "Order clerk");
    EXPECT_EQ(clerk->CreateDate, QDateTime(QDate(2011, 5, 2), QTime(10, 0)));
    EXPECT_TRUE(clerk->IsInRole("SalesRole"));
    EXPECT_EQ(shop.User("SalesRole")->GetMembers(), QStringList({"auditor", "clerk"}));
    EXPECT_TRUE(shop.User("robot")->GetWithoutLogin());
    EXPECT_FALSE(shop.User("auditor")->GetWithoutLogin());
    EXPECT_EQ(shop.User("certuser")->GetUserKind(), msutCertificate);
    EXPECT_EQ(clerk->FindStPermission("CREATE VIEW")->State, msgsGrantedWG);
    EXPECT_EQ(clerk->FindStPermission("CREATE TABLE")->State, msgsGranted);
    EXPECT_EQ(shop.BatchCount(), 4);

    TMSTable *orders = shop.AddTable("Orders", 645577338, {{"OrderId", 1}, {"a", 2}, {"b", 4}});
    HolderOf(orders)->Refresh();
    ASSERT_EQ(HolderOf(orders)->Count(), 7);
    EXPECT_EQ(HolderOf(orders)->GetItem(0).Permission, mspmDelete);
    EXPECT_EQ(HolderOf(orders)->GetItem(0).State, msgsDenied);
    EXPECT_EQ(HolderOf(orders)->GetItem(0).Grantee, "clerk") << "the type codes come padded";
    EXPECT_EQ(HolderOf(orders)->GetItem(5).ColumnId, 4);
    EXPECT_TRUE(orders->GetItemWithGrants()->GrantDefinition().contains("ON dbo.Orders (a, b)\r\nTO auditor"));

    // A read the server refuses leaves the holder not loaded; the next
    // RefreshIfNeed asks again.
    TMSTable *locked = shop.AddTable("Locked", 111, {});
    const int before = shop.BatchCount();
    EXPECT_THROW(HolderOf(locked)->RefreshIfNeed(), kv::EDbError);
    EXPECT_FALSE(HolderOf(locked)->IsLoaded());
    EXPECT_THROW(HolderOf(locked)->RefreshIfNeed(), kv::EDbError);
    EXPECT_EQ(shop.BatchCount(), before + 2);
}

TEST(MSSecurityWire, BulkLoadOfAThousandSecurablesIsOneBatch)
{
    TWireShop shop("security2008.fixture", 10);
    for (int id = 1; id <= 1000; ++id)
        shop.AddTable(QStringLiteral("t%1").arg(id), id, {{"c", 2}});
    LoadPermissionHolders(shop.Db.get(), CollectPermissionHolders(shop.Db.get()));
    const QStringList batches = shop.Server.Model().Batches("Shop");
    ASSERT_EQ(batches.size(), 1);
    EXPECT_TRUE(batches.at(0).startsWith("SELECT p.class, p.major_id"));
    TMSItemWithGrants *t3 = HolderOf(shop.Db->Tables->GetItems(2));
    EXPECT_TRUE(t3->IsLoaded());
    ASSERT_EQ(t3->Count(), 2);
    EXPECT_EQ(t3->GetItem(1).Permission, mspmUpdate);
    EXPECT_EQ(t3->GetItem(1).ColumnId, 2);
    EXPECT_TRUE(HolderOf(shop.Db->Tables->GetItems(999))->IsLoaded());
}

TEST(MSSecurityWire, Principals2000WithMembershipsAndPermissions)
{
    TWireShop shop("security2000.fixture", 8);
    shop.Db->Users->Refresh();
    ASSERT_EQ(shop.Db->Users->Count(), 9);
    EXPECT_EQ(shop.User("OldHand")->GetUserKind(), msutAlias);
    EXPECT_EQ(shop.User("SalesRole")->GetMembers(), QStringList({"auditor", "clerk"}));
    EXPECT_EQ(shop.User("clerk")->FindStPermission("CREATE VIEW")->State, msgsDenied);
    EXPECT_EQ(shop.User("SalesRole")->FindStPermission("CREATE PROCEDURE")->State, msgsGrantedWG);
    EXPECT_EQ(shop.BatchCount(), 3);

    // The column bitmaps arrive as binary values.
    TMSTable *orders = shop.AddTable("Orders", 1977058079, {{"OrderId", 1}, {"Price", 2}, {"Note", 3}, {"Qty", 4}});
    HolderOf(orders)->Refresh();
    EXPECT_EQ(orders->GetItemWithGrants()->GrantDefinition(),
              "DENY INSERT\r\nON dbo.Orders\r\nTO auditor\r\nGO\r\n\r\n"
              "GRANT SELECT, UPDATE\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
              "REVOKE SELECT\r\nON dbo.Orders (Note)\r\nFROM clerk\r\nGO\r\n\r\n"
              "GRANT SELECT\r\nON dbo.Orders (OrderId, Price)\r\nTO auditor WITH GRANT OPTION\r\nGO");

    TMSGrants *grants = shop.User("clerk")->GetGrants();
    grants->Load();
    ASSERT_EQ(grants->Count(), 4);
    EXPECT_EQ(grants->GetItem(1)->Columns.Name(0), "Price");
}
