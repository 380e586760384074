// Schemas, sequences, filegroups and files, defaults and rules and synonyms
// through the ODBC driver and the fixture server.

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

class TWireDatabase
{
public:
    TWireDatabase(const char *fixture, int version, const QString &name)
        : Server(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(fixture))), m_name(name)
    {
        Server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        Db = NewMetaObject<TMSDatabase>();
        Db->SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
        Db->SetName(name);
        Db->SetWinAuth(false);
        Db->SetLogin("sa");
        Db->SetPassword("Secret#1");
        Db->ResetModifications(false);
        Db->SetupConnectionString();
        Db->Connection()->Open();
        Db->ServerVersion = version;
    }
    ~TWireDatabase()
    {
        Db->Connection()->Close();
        Db.reset();
        ResetInstalledProviders();
    }
    int BatchCount() { return int(Server.Model().Batches(m_name).size()); }

    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db;

private:
    QString m_name;
};

} // namespace

TEST(MSSchemaKindsWire, Database2012LoadsEveryKind)
{
    TWireDatabase shop("kinds2012.fixture", 11, "Shop");
    kv::ManualClock clock(100000);
    shop.Db->Schemas->Refresh();
    shop.Db->Sequences->Refresh();
    shop.Db->FileGroups->Refresh();
    shop.Db->Files->Refresh();
    shop.Db->Defaults->Refresh();
    shop.Db->Rules->Refresh();
    shop.Db->Synonyms->Refresh();
    EXPECT_EQ(shop.BatchCount(), 7);

    ASSERT_EQ(shop.Db->Schemas->Count(), 5);
    EXPECT_EQ(shop.Db->Schemas->FindObject("sales")->GetPrincipal(), "Ow]ner");
    EXPECT_TRUE(shop.Db->Schemas->FindObject("guest")->IsSystemObject());

    ASSERT_EQ(shop.Db->Sequences->Count(), 3);
    TMSSequence *order = shop.Db->Sequences->FindObject("OrderNo", "dbo");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->GetMinValue(), "-9223372036854775808") << "sql_variant values read as their text";
    EXPECT_EQ(order->GetMaxValue(), "9223372036854775807");
    EXPECT_EQ(shop.Db->Sequences->FindObject("InvoiceNo", "sales")->GetCache(), msscNone);
    EXPECT_EQ(shop.Db->Sequences->FindObject("Ticket", "dbo")->GetCacheSize(), 50);

    ASSERT_EQ(shop.Db->FileGroups->Count(), 3);
    EXPECT_EQ(shop.Db->FileGroups->GetItems(2)->FileGroupType, msfgtFileStream);
    EXPECT_EQ(shop.Db->FileGroups->GetDefaultFileGroupName(), "PRIMARY");
    ASSERT_EQ(shop.Db->Files->Count(), 4);
    EXPECT_EQ(shop.Db->Files->FindByName("Shop_arch")->GetFileName(), "C:\\Data\\it's arch.ndf");
    EXPECT_TRUE(shop.Db->Files->FindByName("Shop_log")->IsLogFile());
    EXPECT_EQ(shop.Db->Files->FindByName("Shop_log")->FileGroupName, "");

    ASSERT_EQ(shop.Db->Defaults->Count(), 2);
    ASSERT_EQ(shop.Db->Rules->Count(), 1);
    TMSDefault *zero = shop.Db->Defaults->FindObject("DF_Zero", "dbo");
    ASSERT_TRUE(zero);
    zero->LoadBindings();
    EXPECT_EQ(shop.BatchCount(), 9);
    ASSERT_EQ(zero->Bindings().size(), 4);
    EXPECT_EQ(zero->Bindings()[2].Text, "Amount");
    EXPECT_EQ(zero->Bindings()[3].Text, "dbo.Lines.Amount");
    EXPECT_EQ(zero->Bindings()[3].Tag, TMSBinding::bkUnboundColumn);

    ASSERT_EQ(shop.Db->Synonyms->Count(), 2);
    EXPECT_EQ(shop.Db->Synonyms->FindObject("Customers", "dbo")->GetObjectName(), "[CRM01].[Crm].[dbo].[Customers]");
}

TEST(MSSchemaKindsWire, StorageOf2005And2008ForABracketedName)
{
    for (const auto &[fixture, version, files] :
         {std::tuple{"filegroups2005.fixture", 9, 3}, std::tuple{"filegroups2008.fixture", 10, 4}}) {
        TWireDatabase shop(fixture, version, "Sh]op");
        shop.Db->FileGroups->Refresh();
        shop.Db->Files->Refresh();
        EXPECT_EQ(shop.BatchCount(), 2) << fixture;
        EXPECT_GE(shop.Db->FileGroups->Count(), 2) << fixture;
        EXPECT_EQ(shop.Db->Files->Count(), files) << fixture;
        TMSFile *data = shop.Db->Files->FindByName("Shop");
        ASSERT_TRUE(data) << fixture;
        EXPECT_TRUE(data->IsPercentGrowth) << fixture;
        EXPECT_EQ(data->GetFileSpecText(), "    NAME = Shop,\r\n    FILENAME = N'D:\\Data\\Shop.mdf',\r\n"
                                           "    SIZE = 10 MB,\r\n    MAXSIZE = UNLIMITED,\r\n    FILEGROWTH = 10 %");
        EXPECT_TRUE(shop.Db->Files->FindByName("Shop_log")->IsLogFile()) << fixture;
    }
}

TEST(MSSchemaKindsWire, NoQueriesOn2000)
{
    TWireDatabase shop("security2000.fixture", 8, "Shop");
    shop.Db->Schemas->Refresh();
    shop.Db->Sequences->Refresh();
    shop.Db->Synonyms->Refresh();
    EXPECT_EQ(shop.Db->Schemas->Count(), 0);
    EXPECT_EQ(shop.Db->Sequences->Count(), 0);
    EXPECT_EQ(shop.Db->Synonyms->Count(), 0);
    EXPECT_EQ(shop.BatchCount(), 0);
}
