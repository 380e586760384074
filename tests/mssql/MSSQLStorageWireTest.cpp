// Partitions, full-text catalogs and keys through the ODBC driver and the
// fixture server.

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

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
    int BatchCount() { return int(Server.Model().Batches("Shop").size()); }

    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db;
};

} // namespace

TEST(MSStorageWire, Objects2008LoadThroughTheDriver)
{
    TWireShop shop("storage2008.fixture", 10);
    TMSDatabase &db = *shop.Db;
    db.PartitionFuncs->Refresh();
    db.PartitionSchemes->Refresh();
    ASSERT_EQ(db.PartitionFuncs->Count(), 2);
    TMSPartitionFunc *byDate = db.PartitionFuncs->GetItems(0);
    EXPECT_EQ(byDate->GetParamType(), msftDatetime2);
    EXPECT_EQ(byDate->GetRanges(), QStringList({"'2024-01-01T00:00:00'", "'2025-01-01T00:00:00'"}));
    EXPECT_EQ(db.PartitionFuncs->GetItems(1)->GetRanges(), QStringList({"N'M'", "N'O''Neil'"}));
    ASSERT_EQ(db.PartitionSchemes->Count(), 1);
    EXPECT_EQ(db.PartitionSchemes->GetItems(0)->GetFilegroups(), QStringList({"FG2023", "FG2024", "FG2025"}));

    db.FullTextCatalogs->Refresh();
    ASSERT_EQ(db.FullTextCatalogs->Count(), 1);
    TMSFullTextCatalog *catalog = db.FullTextCatalogs->GetItems(0);
    EXPECT_TRUE(catalog->GetIsDefault());
    ASSERT_EQ(catalog->GetIndices()->Count(), 2);
    EXPECT_EQ(catalog->GetIndices()->GetItems(1)->ChangeTracking, 2);
    EXPECT_EQ(catalog->GetColumns()->Count(), 3);

    db.Certificates->Refresh();
    db.AsymmetricKeys->Refresh();
    db.SymmetricKeys->Refresh();
    EXPECT_EQ(db.Certificates->Count(), 2);
    EXPECT_EQ(db.AsymmetricKeys->Count(), 1);
    ASSERT_EQ(db.SymmetricKeys->Count(), 3);
    EXPECT_TRUE(db.SymmetricKeys->GetItems(0)->IsMasterKey);
    const TMSKeyEncryptions &data = db.SymmetricKeys->GetItems(1)->GetEncryptionList();
    ASSERT_EQ(data.size(), 2);
    EXPECT_EQ(data.at(0).Line, "SignCert");
    EXPECT_EQ(data.at(1).Kind, mskePassword);
    EXPECT_EQ(shop.BatchCount(), 4 + 3 + 4);
}

TEST(MSStorageWire, FullText2000ThroughTheSystemTables)
{
    TWireShop shop("storage2000.fixture", 8);
    TMSDatabase &db = *shop.Db;
    db.FullTextCatalogs->Refresh();
    ASSERT_EQ(db.FullTextCatalogs->Count(), 1);
    TMSFullTextCatalog *catalog = db.FullTextCatalogs->GetItems(0);
    EXPECT_EQ(catalog->GetPath(), "D:\\FT\\Data");
    ASSERT_EQ(catalog->GetIndices()->Count(), 1);
    EXPECT_TRUE(catalog->GetIndices()->GetItems(0)->IsEnabled);
    ASSERT_EQ(catalog->GetColumns()->Count(), 2);
    EXPECT_EQ(catalog->GetColumns()->GetItems(0)->TypeColumnName, "Ext");
    EXPECT_EQ(shop.BatchCount(), 3);
    for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
             db.PartitionFuncs, db.PartitionSchemes, db.Certificates, db.AsymmetricKeys, db.SymmetricKeys})
        collection->Refresh();
    EXPECT_EQ(shop.BatchCount(), 3) << "no partition or key query on 2000";
}
