// Service Broker kinds through the ODBC driver and the fixture server.

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLServiceBroker.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

class TWireBroker
{
public:
    TWireBroker(const char *fixture, int version, const QString &name)
        : Server(kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(fixture))),
          m_name(name)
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
    ~TWireBroker()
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

TEST(MSServiceBrokerWire, Database2008LoadsBuiltinsAndOneObjectOfEachKind)
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    TWireBroker broker("broker2008.fixture", 10, "Broker");
    TMSDatabase &db = *broker.Db;
    db.MessageTypes->Refresh();
    db.Contracts->Refresh();
    db.Queues->Refresh();
    db.Services->Refresh();
    db.Routes->Refresh();
    db.RemoteServiceBindings->Refresh();
    // One query per collection, one per contract and one per service.
    EXPECT_EQ(broker.BatchCount(), 6 + 3 + 4);

    EXPECT_TRUE(db.MessageTypes->FindObject("http://schemas.microsoft.com/SQL/ServiceBroker/Error")
                    ->IsSystemObject());
    EXPECT_FALSE(db.MessageTypes->FindObject("http://schemas.microsoft.com/sql/servicebroker/error")
                     ->IsSystemObject());
    EXPECT_EQ(db.MessageTypes->FindObject("//Kelvane/Order")->GetValidation(), msvtValidXml);
    EXPECT_EQ(db.MessageTypes->FindObject("//Kelvane/Ping")->GetValidation(), msvtWellFormed)
        << "X without a collection";
    EXPECT_TRUE(db.Contracts->FindObject("DEFAULT")->IsSystemObject());
    EXPECT_EQ(db.Contracts->FindObject("//Kelvane/OrderContract")->MessageTypeList().size(), 3u);
    EXPECT_TRUE(db.Queues->FindObject("ServiceBrokerQueue", "sys")->IsSystemObject());
    EXPECT_TRUE(db.Services->FindObject("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceBroker")
                    ->IsSystemObject());
    EXPECT_EQ(db.Services->FindObject("//Kelvane/OrderService")->ContractNames().size(), 2);
    EXPECT_TRUE(db.Routes->FindObject("AutoCreatedLocal")->IsSystemObject());
    EXPECT_EQ(db.Routes->FindObject("ToWarehouse")->GetLifeTime(), "3600")
        << "the lifetime read as a datetime";
    EXPECT_TRUE(db.Routes->FindObject("OldRoute")->GetLifeTime().startsWith(TMSRoute::ExpiredMarker()));
    EXPECT_EQ(db.RemoteServiceBindings->GetItems(0)->GetUserName(), "WarehouseUser");

    // Two queues of one name in two schemas each re-read their own row.
    TMSQueue *dboQueue = db.Queues->FindObject("OrderQueue", "dbo");
    TMSQueue *salesQueue = db.Queues->FindObject("OrderQueue", "sales");
    salesQueue->Refresh();
    dboQueue->Refresh();
    EXPECT_EQ(salesQueue->GetComment(), "Sales orders, refreshed");
    EXPECT_TRUE(salesQueue->GetEnabled());
    EXPECT_EQ(dboQueue->GetMaxReaders(), 7);
    EXPECT_EQ(dboQueue->GetExecuteAs(), QString::fromUtf8("Wörker")) << "a name outside the code page";
}

TEST(MSServiceBrokerWire, Database2000SendsNoBrokerQuery)
{
    TWireBroker broker("mssql2000.fixture", 8, "Kelvane");
    const int before = broker.BatchCount();
    broker.Db->MessageTypes->Refresh();
    broker.Db->Contracts->Refresh();
    broker.Db->Queues->Refresh();
    broker.Db->Services->Refresh();
    broker.Db->Routes->Refresh();
    broker.Db->RemoteServiceBindings->Refresh();
    EXPECT_EQ(broker.BatchCount(), before);
}
