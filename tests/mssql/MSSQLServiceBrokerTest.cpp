// Service Broker kinds: their catalog reading on rows shaped as the server
// returns them, and their create, change, drop and rename scripts.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLServiceBroker.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace
{

const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

struct TBroker {
    explicit TBroker(int version = 10)
        : Fixture(QStringLiteral("broker2008.fixture"), QStringLiteral("Broker"))
    {
        Fixture.OpenConnection(version);
    }
    TMSDatabase &Db() { return *Fixture.Database; }
    int BatchCount() const { return int(Fixture.Batches().size()); }
    // A new item that looks loaded: identity set, no recorded change.
    template <class T> static T *Loaded(T *item, const char *name, const char *schema = "")
    {
        item->SetIdentity(QString::fromUtf8(name), QString::fromUtf8(schema), 7);
        item->ResetModifications(false);
        item->ClearChanges();
        return item;
    }
    template <class T> static void Settle(T *item)
    {
        item->ResetModifications(false);
        item->ClearChanges();
    }
    kv::ManualUtcClock Clock{kNow};
    TFixtureDatabase Fixture;
};

} // namespace

// ---- Loading ----------------------------------------------------------------

TEST(MSServiceBroker, LoadsBuiltinsAsSystemObjectsByExactName)
{
    TBroker broker;
    TMSDatabase &db = broker.Db();
    db.MessageTypes->Refresh();
    db.Contracts->Refresh();
    db.Queues->Refresh();
    db.Services->Refresh();
    db.Routes->Refresh();
    db.RemoteServiceBindings->Refresh();

    ASSERT_EQ(db.MessageTypes->Count(), 9);
    const struct {
        const char *name;
        bool system;
        TMSValidationType validation;
    } types[] = {{"//Kelvane/Order", false, msvtValidXml},
                 {"//Kelvane/Ping", false, msvtWellFormed},
                 {"DEFAULT", true, msvtNone},
                 {"http://schemas.microsoft.com/SQL/ServiceBroker/DialogTimer", true, msvtEmpty},
                 {"http://schemas.microsoft.com/SQL/ServiceBroker/Error", true, msvtWellFormed},
                 {"http://schemas.microsoft.com/sql/servicebroker/error", false, msvtNone}};
    for (const auto &t : types) {
        TMSMessageType *type = db.MessageTypes->FindObject(QString::fromLatin1(t.name));
        ASSERT_TRUE(type) << t.name;
        EXPECT_EQ(type->IsSystemObject(), t.system) << t.name;
        EXPECT_EQ(type->GetValidation(), t.validation) << t.name;
    }
    TMSMessageType *order = db.MessageTypes->FindObject("//Kelvane/Order");
    EXPECT_EQ(order->GetXMLCollName(), "sales.OrderSchemas");
    EXPECT_EQ(order->GetAuthorization(), "dbo");
    EXPECT_EQ(order->GetComment(), "Order message");

    ASSERT_EQ(db.Contracts->Count(), 3);
    EXPECT_TRUE(db.Contracts->FindObject("DEFAULT")->IsSystemObject());
    EXPECT_TRUE(db.Contracts->FindObject("http://schemas.microsoft.com/SQL/ServiceBroker/ServiceEcho")
                    ->IsSystemObject());
    TMSContract *contract = db.Contracts->FindObject("//Kelvane/OrderContract");
    EXPECT_FALSE(contract->IsSystemObject());
    EXPECT_EQ(contract->Authorization, "Ow]ner");
    const TMSBrokerList expectedMessages = {
        {"//Kelvane/Order", TMSContract::sbInitiator},
        {"//Kelvane/Ping", TMSContract::sbAny},
        {"http://schemas.microsoft.com/SQL/ServiceBroker/Error", TMSContract::sbTarget}};
    EXPECT_EQ(contract->MessageTypeList(), expectedMessages);

    ASSERT_EQ(db.Queues->Count(), 5);
    TMSQueue *dboQueue = db.Queues->FindObject("OrderQueue", "dbo");
    TMSQueue *salesQueue = db.Queues->FindObject("OrderQueue", "sales");
    ASSERT_TRUE(dboQueue && salesQueue);
    EXPECT_TRUE(db.Queues->FindObject("ServiceBrokerQueue", "sys")->IsSystemObject());
    EXPECT_FALSE(dboQueue->IsSystemObject());
    EXPECT_EQ(dboQueue->GetExecuteAs(), "OWNER") << "principal id -2 is the owner";
    EXPECT_EQ(dboQueue->GetMaxReaders(), 5);
    EXPECT_EQ(dboQueue->GetProcedureName(), "[dbo].[ProcessOrders]");
    EXPECT_FALSE(salesQueue->GetEnabled());
    EXPECT_TRUE(salesQueue->GetRetention());
    EXPECT_EQ(salesQueue->GetFileGroup(), "QueueData");
    EXPECT_EQ(salesQueue->GetQueueChanged(), 0);

    ASSERT_EQ(db.Services->Count(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(db.Services->GetItems(i)->IsSystemObject())
            << qPrintable(db.Services->GetItems(i)->GetName());
    TMSService *service = db.Services->FindObject("//Kelvane/OrderService");
    EXPECT_FALSE(service->IsSystemObject());
    EXPECT_EQ(service->GetQueueName(), "dbo.OrderQueue");
    EXPECT_EQ(service->ContractNames(), QStringList({"//Kelvane/OrderContract", "DEFAULT"}));

    ASSERT_EQ(db.Routes->Count(), 3);
    EXPECT_TRUE(db.Routes->FindObject("AutoCreatedLocal")->IsSystemObject());
    EXPECT_EQ(db.Routes->FindObject("AutoCreatedLocal")->GetLifeTime(), "");
    EXPECT_EQ(db.Routes->FindObject("ToWarehouse")->GetLifeTime(), "3600")
        << "an hour after the clock's time";
    EXPECT_EQ(db.Routes->FindObject("OldRoute")->GetLifeTime(), " --expired at 2026-01-01 00:00:00.000");

    ASSERT_EQ(db.RemoteServiceBindings->Count(), 1);
    TMSRemoteServiceBinding *binding = db.RemoteServiceBindings->GetItems(0);
    EXPECT_FALSE(binding->IsSystemObject());
    EXPECT_EQ(binding->GetAuthorization(), "dbo") << "read from the column alias autorization";
    EXPECT_EQ(binding->GetUserName(), "WarehouseUser");
    EXPECT_EQ(binding->GetServiceName(), "//Kelvane/Warehouse");
}

TEST(MSServiceBroker, QueueRefreshMatchesTheSchema)
{
    TBroker broker;
    broker.Db().Queues->Refresh();
    TMSQueue *dboQueue = broker.Db().Queues->FindObject("OrderQueue", "dbo");
    TMSQueue *salesQueue = broker.Db().Queues->FindObject("OrderQueue", "sales");
    salesQueue->Refresh();
    EXPECT_TRUE(
        broker.Fixture.Batches().last().endsWith("WHERE sq.name = N'OrderQueue' AND sc.name = N'sales'"));
    EXPECT_EQ(salesQueue->GetComment(), "Sales orders, refreshed");
    EXPECT_TRUE(salesQueue->GetEnabled());
    EXPECT_EQ(dboQueue->GetMaxReaders(), 5) << "the other schema's queue is left alone";
    dboQueue->Refresh();
    EXPECT_EQ(dboQueue->GetMaxReaders(), 7);
    EXPECT_EQ(dboQueue->GetExecuteAs(), QString::fromUtf8("Wörker"));
    EXPECT_EQ(salesQueue->GetComment(), "Sales orders, refreshed");
}

TEST(MSServiceBroker, NothingIsQueriedBefore2005)
{
    TFixtureDatabase fixture(QStringLiteral("mssql2000.fixture"));
    fixture.OpenConnection(8);
    TMSDatabase &db = *fixture.Database;
    const int before = int(fixture.Batches().size());
    db.MessageTypes->Refresh();
    db.Contracts->Refresh();
    db.Queues->Refresh();
    db.Services->Refresh();
    db.Routes->Refresh();
    db.RemoteServiceBindings->Refresh();
    EXPECT_EQ(int(fixture.Batches().size()), before);
    EXPECT_EQ(db.Queues->Count() + db.MessageTypes->Count() + db.RemoteServiceBindings->Count(), 0);
}

// ---- Message types and contracts ---------------------------------------------

TEST(MSServiceBroker, MessageTypeScripts)
{
    TBroker broker;
    TMSMessageType *type = TBroker::Loaded(broker.Db().MessageTypes->AddItem(), "//K/Ping");
    type->SetValidation(msvtWellFormed);
    type->SetAuthorization("Ow]ner");
    TBroker::Settle(type);
    EXPECT_EQ(type->GetCreateSQL(), "CREATE MESSAGE TYPE [//K/Ping] \r\n  AUTHORIZATION [Ow]]ner]\r\n"
                                    "  VALIDATION = WELL_FORMED_XML\r\nGO");

    type->SetValidation(msvtValidXml);
    type->SetXMLCollName("sales.Order Schemas");
    type->SetAuthorization("dbo");
    EXPECT_EQ(type->GetAlterSQL(),
              "ALTER MESSAGE TYPE [//K/Ping] \r\n"
              "  VALIDATION = VALID_XML WITH SCHEMA COLLECTION sales.[Order Schemas]\r\nGO\r\n\r\n"
              "ALTER AUTHORIZATION\r\n  ON MESSAGE TYPE::[//K/Ping] \r\n  TO dbo\r\nGO");
    TBroker::Settle(type);
    type->SetName("//K/Pong");
    EXPECT_EQ(type->GetAlterSQL(),
              "DROP MESSAGE TYPE [//K/Ping] \r\nGO\r\n\r\n"
              "CREATE MESSAGE TYPE [//K/Pong] \r\n  AUTHORIZATION [dbo]\r\n"
              "  VALIDATION = VALID_XML WITH SCHEMA COLLECTION sales.[Order Schemas]\r\nGO");
}

TEST(MSServiceBroker, ContractChangeIsDropAndCreate)
{
    TBroker broker;
    TMSContract *contract = TBroker::Loaded(broker.Db().Contracts->AddItem(), "//K/Contract");
    contract->Authorization = "dbo";
    contract->SetMessageTypeList({{"//K/A", TMSContract::sbInitiator}, {"//K/B", TMSContract::sbTarget}});
    TBroker::Settle(contract);
    // The same names and senders in another order are no change.
    contract->SetMessageTypeList({{"//k/b", TMSContract::sbTarget}, {"//K/A", TMSContract::sbInitiator}});
    EXPECT_FALSE(contract->IsModified());
    EXPECT_EQ(contract->GetCreateSQL(), "CREATE CONTRACT [//K/Contract] \r\n  AUTHORIZATION [dbo]\r\n"
                                        "  ([//K/A] SENT BY INITIATOR,\r\n  [//K/B] SENT BY TARGET)\r\nGO");

    contract->Authorization = "Sales";
    contract->SetMessageTypeList({{"//K/A", TMSContract::sbAny}});
    EXPECT_EQ(contract->GetAlterSQL(), "DROP CONTRACT [//K/Contract] \r\nGO\r\n\r\n"
                                       "CREATE CONTRACT [//K/Contract] \r\n  AUTHORIZATION [Sales]\r\n"
                                       "  ([//K/A] SENT BY ANY)\r\nGO");

    // CREATE CONTRACT needs a message type: without one a note stands in,
    // and the contract on the server is not dropped.
    contract->SetMessageTypeList({});
    const QString note = "-- The CREATE CONTRACT statement of contract //K/Contract is left out: it has no "
                         "message types, and a contract needs at least one.\r\nGO";
    EXPECT_EQ(contract->GetCreateSQL(), note);
    EXPECT_EQ(contract->GetAlterSQL(), note);
}

// ---- Queues -----------------------------------------------------------------

TEST(MSServiceBroker, QueueCreateScripts)
{
    TBroker broker;
    broker.Db().FileGroups->Refresh();
    TMSQueue *queue = TBroker::Loaded(broker.Db().Queues->AddItem(), "Inbox", "dbo");
    EXPECT_EQ(queue->GetCreateSQL(), "CREATE QUEUE dbo.Inbox \r\nGO")
        << "a plain queue has no WITH and no ON";
    queue->SetFileGroup("PRIMARY");
    EXPECT_EQ(queue->GetCreateSQL(), "CREATE QUEUE dbo.Inbox \r\nGO") << "the default file group needs no ON";
    queue->SetFileGroup("QueueData");
    EXPECT_EQ(queue->GetCreateSQL(), "CREATE QUEUE dbo.Inbox \r\n  ON QueueData\r\nGO");
    queue->SetFileGroup("");

    queue->SetEnabled(false);
    queue->SetRetention(true);
    queue->SetProcedureName("[dbo].[Handle]");
    queue->SetMaxReaders(-1);
    queue->SetExecuteAs("self");
    EXPECT_EQ(queue->GetCreateSQL(),
              "CREATE QUEUE dbo.Inbox \r\n  WITH STATUS = OFF,\r\n  RETENTION = ON,\r\n"
              "  ACTIVATION (\r\n    STATUS = OFF,\r\n    PROCEDURE_NAME = [dbo].[Handle],\r\n"
              "    EXECUTE AS self\r\n  )\r\nGO")
        << "MAX_QUEUE_READERS -1 is left out; self is bare";

    queue->SetEnabled(true);
    queue->SetRetention(false);
    queue->SetActivationEnabled(true);
    queue->SetMaxReaders(2);
    queue->SetExecuteAs(QString::fromUtf8("Jürgen's"));
    EXPECT_EQ(queue->GetCreateSQL(), QString::fromUtf8("CREATE QUEUE dbo.Inbox \r\n  WITH ACTIVATION (\r\n"
                                                       "    PROCEDURE_NAME = [dbo].[Handle],\r\n"
                                                       "    MAX_QUEUE_READERS = 2,\r\n"
                                                       "    EXECUTE AS N'Jürgen''s'\r\n  )\r\nGO"));
}

TEST(MSServiceBroker, QueueAlterNamesTheChangedOptions)
{
    TBroker broker;
    TMSQueue *queue = TBroker::Loaded(broker.Db().Queues->AddItem(), "Inbox", "sales");
    queue->SetActivationEnabled(true);
    queue->SetProcedureName("[sales].[Handle]");
    queue->SetMaxReaders(1);
    TBroker::Settle(queue);
    queue->ApplyChanges();
    EXPECT_EQ(queue->GetQueueChanged(), 0);

    queue->SetMaxReaders(4);
    EXPECT_EQ(queue->GetAlterSQL(), "ALTER QUEUE sales.Inbox WITH\r\n  STATUS = ON,\r\n  ACTIVATION (\r\n"
                                    "    MAX_QUEUE_READERS = 4\r\n  )\r\nGO");
    TBroker::Settle(queue);
    queue->ApplyChanges();

    queue->SetRetention(true);
    queue->SetActivationEnabled(false);
    queue->SetExecuteAs("Worker");
    EXPECT_EQ(queue->GetAlterSQL(),
              "ALTER QUEUE sales.Inbox WITH\r\n  STATUS = ON,\r\n  RETENTION = ON,\r\n"
              "  ACTIVATION (\r\n    STATUS = OFF,\r\n    EXECUTE AS N'Worker'\r\n  )\r\nGO");
    TBroker::Settle(queue);
    queue->ApplyChanges();

    queue->SetFileGroup("QueueData");
    EXPECT_EQ(queue->GetAlterSQL(), "ALTER QUEUE sales.Inbox WITH\r\n  STATUS = ON\r\nGO")
        << "a file group is not altered";
}

// ---- Services ---------------------------------------------------------------

TEST(MSServiceBroker, ServiceScripts)
{
    TBroker broker;
    TMSService *service = TBroker::Loaded(broker.Db().Services->AddItem(), "//K/Service");
    service->SetQueueName("dbo.Inbox");
    service->SetAuthorization("dbo");
    service->SetContarctList({"//K/A", "//K/B"});
    TBroker::Settle(service);
    EXPECT_EQ(service->GetCreateSQL(), "CREATE SERVICE [//K/Service] \r\n  AUTHORIZATION [dbo]\r\n"
                                       "  ON QUEUE dbo.Inbox \r\n  ([//K/A],\r\n  [//K/B])\r\nGO");

    service->SetContarctList({"//K/C", "//k/b", "//K/D"});
    EXPECT_EQ(service->GetAlterSQL(), "ALTER SERVICE [//K/Service] (\r\n  DROP CONTRACT [//K/A],\r\n"
                                      "  ADD CONTRACT [//K/C],\r\n  ADD CONTRACT [//K/D])\r\nGO");
    EXPECT_EQ(service->GetCreateSQL(),
              "CREATE SERVICE [//K/Service] \r\n  AUTHORIZATION [dbo]\r\n"
              "  ON QUEUE dbo.Inbox \r\n  ([//K/B],\r\n  [//K/C],\r\n  [//K/D])\r\nGO")
        << "dropped contracts stay out of CREATE";

    service->SetName("//K/Renamed");
    EXPECT_EQ(service->GetAlterSQL(),
              "DROP SERVICE [//K/Service] \r\nGO\r\n\r\n"
              "CREATE SERVICE [//K/Renamed] \r\n  AUTHORIZATION [dbo]\r\n"
              "  ON QUEUE dbo.Inbox \r\n  ([//K/B],\r\n  [//K/C],\r\n  [//K/D])\r\nGO");
}

TEST(MSServiceBroker, RenamedServiceIsOnlyDropAndCreate)
{
    TBroker broker;
    TMSService *service = TBroker::Loaded(broker.Db().Services->AddItem(), "//K/Service");
    service->SetQueueName("dbo.Inbox");
    TBroker::Settle(service);
    service->SetName("//K/Renamed");
    service->SetAuthorization("Sales");
    EXPECT_EQ(service->GetAlterSQL(), "DROP SERVICE [//K/Service] \r\nGO\r\n\r\n"
                                      "CREATE SERVICE [//K/Renamed] \r\n  AUTHORIZATION [Sales]\r\n"
                                      "  ON QUEUE dbo.Inbox \r\nGO");
}

// ---- Routes -----------------------------------------------------------------

TEST(MSServiceBroker, RouteLifetimeAgainstTheWallClock)
{
    const struct {
        QDateTime expires;
        const char *text;
    } cases[] = {{kNow.addSecs(3600), "3600"},
                 {kNow.addMSecs(1500), "1"},
                 {kNow, " --expired at 2026-06-01 12:00:00.000"},
                 {kNow.addSecs(-60), " --expired at 2026-06-01 11:59:00.000"}};
    for (const auto &c : cases)
        EXPECT_EQ(TMSRoute::LifeTimeText(c.expires, kNow), c.text) << c.text;
}

TEST(MSServiceBroker, RouteCreateScripts)
{
    TBroker broker;
    broker.Db().Routes->Refresh();
    EXPECT_EQ(
        broker.Db().Routes->FindObject("ToWarehouse")->GetCreateSQL(),
        "CREATE ROUTE ToWarehouse \r\n  AUTHORIZATION dbo\r\n  WITH\r\n"
        "  SERVICE_NAME = N'//Kelvane/Warehouse',\r\n"
        "  BROKER_INSTANCE = N'8D1A6E5C-0D6C-4A2E-9F42-3A2B1C0D9E8F',\r\n"
        "  LIFETIME = 3600,\r\n  ADDRESS = N'TCP://wh.example:4022',\r\n"
        "  MIRROR_ADDRESS = N'TCP://wh2.example:4022'\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Warehouse route', N'route', N'ToWarehouse'\r\nGO");
    // The expired lifetime is a note on a line of its own; the options
    // around it still parse.
    EXPECT_EQ(broker.Db().Routes->FindObject("OldRoute")->GetCreateSQL(),
              "CREATE ROUTE OldRoute \r\n  AUTHORIZATION dbo\r\n  WITH\r\n"
              "  SERVICE_NAME = N'//Kelvane/Archive',\r\n"
              "  -- LIFETIME expired at 2026-01-01 00:00:00.000\r\n"
              "  ADDRESS = N'TCP://old.example:4022'\r\nGO");

    TMSRoute *plain = TBroker::Loaded(broker.Db().Routes->AddItem(), "It's");
    plain->SetAddress("TCP://it's:4022");
    EXPECT_EQ(plain->GetCreateSQL(),
              "CREATE ROUTE [It's] \r\n  WITH\r\n  ADDRESS = N'TCP://it''s:4022'\r\nGO");
}

TEST(MSServiceBroker, RouteAlterScripts)
{
    TBroker broker;
    TMSRoute *route = TBroker::Loaded(broker.Db().Routes->AddItem(), "Remote");
    route->SetAuthorization("dbo");
    route->SetAddress("TCP://a:4022");
    TBroker::Settle(route);

    route->SetAuthorization("Sales");
    EXPECT_EQ(route->GetAlterSQL(), "ALTER AUTHORIZATION\r\n  ON ROUTE::Remote \r\n  TO Sales\r\nGO");
    route->SetAddress("TCP://b:4022");
    EXPECT_EQ(route->GetAlterSQL(), "ALTER AUTHORIZATION\r\n  ON ROUTE::Remote \r\n  TO Sales\r\n\r\n"
                                    "ALTER ROUTE Remote\r\n  WITH\r\nADDRESS = N'TCP://b:4022'\r\nGO");
    TBroker::Settle(route);

    route->SetLifeTime("600");
    route->SetRemoteServiceName("//K/S");
    EXPECT_EQ(route->GetAlterSQL(),
              "ALTER ROUTE Remote\r\n  WITH\r\nSERVICE_NAME = N'//K/S',\r\nLIFETIME = 600\r\nGO");
    TBroker::Settle(route);

    route->SetLifeTime(TMSRoute::ExpiredMarker() + "2026-01-01 00:00:00.000");
    EXPECT_EQ(route->GetAlterSQL(), "-- LIFETIME expired at 2026-01-01 00:00:00.000\r\nGO")
        << "an expired lifetime writes no LIFETIME option";
}

// ---- Remote service bindings ------------------------------------------------

TEST(MSServiceBroker, BindingScripts)
{
    TBroker broker;
    TMSRemoteServiceBinding *binding = TBroker::Loaded(broker.Db().RemoteServiceBindings->AddItem(), "ToWh");
    binding->SetServiceName("//K/Wh'1");
    binding->SetAuthorization("dbo");
    binding->SetUserName("WhUser");
    TBroker::Settle(binding);
    const QString create = "CREATE REMOTE SERVICE BINDING ToWh \r\n  AUTHORIZATION [dbo]\r\n"
                           "  TO SERVICE N'//K/Wh''1' \r\n  WITH USER = WhUser\r\nGO";
    EXPECT_EQ(binding->GetCreateSQL(), create);

    binding->SetIsAnonymous(true);
    EXPECT_EQ(binding->GetAlterSQL(), "ALTER REMOTE SERVICE BINDING ToWh \r\n  WITH ANONYMOUS = ON\r\nGO");
    binding->SetUserName("Other");
    binding->SetServiceName("//K/Wh2");
    EXPECT_EQ(binding->GetAlterSQL(), "DROP REMOTE SERVICE BINDING ToWh \r\nGO\r\n\r\n"
                                      "CREATE REMOTE SERVICE BINDING ToWh \r\n  AUTHORIZATION [dbo]\r\n"
                                      "  TO SERVICE N'//K/Wh2' \r\n  WITH USER = Other, ANONYMOUS = ON\r\nGO")
        << "a changed service is dropped and created, whatever else changed";
}

// ---- Comments and dependencies ----------------------------------------------

TEST(MSServiceBroker, CommentLevelsAndDependencyQueriesQuoteNames)
{
    TBroker broker;
    TMSContract *contract = TBroker::Loaded(broker.Db().Contracts->AddItem(), "O'Brien");
    contract->SetComment("Note");
    EXPECT_EQ(contract->GetAlterSQL(),
              "EXEC sp_addextendedproperty 'MS_Description', N'Note', N'contract', N'O''Brien'\r\nGO");
    TMSQueue *queue = TBroker::Loaded(broker.Db().Queues->AddItem(), "Q", "sa'les");
    EXPECT_EQ(queue->GetExtPropertyLevels("Q"), "N'schema', N'sa''les', N'queue', N'Q'");

    // No rule answers the dependency queries: the error propagates and the
    // lists stay empty.
    TMSDependencyInfoList dependents, references;
    EXPECT_THROW(queue->GetDependencies(&dependents, &references), Exception);
    EXPECT_TRUE(dependents.IsEmpty());
    EXPECT_TRUE(references.IsEmpty());
    EXPECT_TRUE(broker.Fixture.Batches().last().contains("WHERE sq.name = N'Q'  AND sc.name = N'sa''les'"));
    EXPECT_THROW(contract->GetDependencies(&dependents, &references), Exception);
    EXPECT_TRUE(broker.Fixture.Batches().last().contains("WHERE sc.name = N'O''Brien'"));
}

TEST(MSServiceBroker, DependenciesBefore2005AreEmptyWithoutAQuery)
{
    TBroker broker(8);
    TMSDatabase &db = broker.Db();
    const std::vector<TMSBaseItem *> items = {
        TBroker::Loaded(db.MessageTypes->AddItem(), "//K/M"),
        TBroker::Loaded(db.Contracts->AddItem(), "//K/C"),
        TBroker::Loaded(db.Queues->AddItem(), "Q", "dbo"),
        TBroker::Loaded(db.Services->AddItem(), "//K/S"),
        TBroker::Loaded(db.Routes->AddItem(), "R"),
        TBroker::Loaded(db.RemoteServiceBindings->AddItem(), "B"),
    };
    for (TMSBaseItem *item : items) {
        TMSDependencyInfoList dependents, references;
        dependents.Add();
        references.Add();
        const int before = broker.BatchCount();
        item->GetDependencies(&dependents, &references);
        EXPECT_EQ(broker.BatchCount(), before) << item->GetName().toStdString();
        EXPECT_TRUE(dependents.IsEmpty()) << item->GetName().toStdString();
        EXPECT_TRUE(references.IsEmpty()) << item->GetName().toStdString();
    }
}

TEST(MSServiceBroker, RenameDropsTheOldNameAndCreatesTheNew)
{
    TBroker broker;
    TMSDatabase &db = broker.Db();
    // A contract needs a message type to be created again.
    TMSContract *contract = db.Contracts->AddItem();
    contract->SetMessageTypeList({{"//K/A", TMSContract::sbAny}});
    TBroker::Loaded(contract, "//K/New");
    TMSRoute *route = TBroker::Loaded(db.Routes->AddItem(), "NewRoute");
    route->SetAddress("LOCAL");
    TMSRemoteServiceBinding *binding = TBroker::Loaded(db.RemoteServiceBindings->AddItem(), "NewBinding");
    binding->SetServiceName("//K/S");
    const struct {
        TMSBaseItem *item;
        const char *oldName;
        const char *script;
    } cases[] = {
        {contract, "//K/Old",
         "DROP CONTRACT [//K/Old] \r\nGO\r\n\r\nCREATE CONTRACT [//K/New] \r\n  ([//K/A] SENT BY ANY)\r\nGO"},
        {route, "OldRoute",
         "DROP ROUTE OldRoute\r\nGO\r\n\r\nCREATE ROUTE NewRoute \r\n  WITH\r\n  ADDRESS = N'LOCAL'\r\nGO"},
        {binding, "OldBinding",
         "DROP REMOTE SERVICE BINDING OldBinding \r\nGO\r\n\r\n"
         "CREATE REMOTE SERVICE BINDING NewBinding \r\n  TO SERVICE N'//K/S' \r\n\r\nGO"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.item->GetRenameSQL(QString::fromUtf8(c.oldName)), QString::fromUtf8(c.script));
}

TEST(MSServiceBroker, CollectionsSelectAllInOrderOrOneByName)
{
    TBroker broker;
    TMSDatabase &db = broker.Db();
    const struct {
        TMSBaseCollection *collection;
        const char *orderBy;
        const char *byName;
    } cases[] = {
        {db.MessageTypes, " ORDER BY name ", " WHERE mt.name = N'O''Brien'"},
        {db.Contracts, " ORDER BY sc.name", " WHERE sc.name = N'O''Brien'"},
        {db.Queues, " ORDER BY name ", " WHERE sq.name = N'O''Brien' AND sc.name = N'dbo'"},
        {db.Services, " ORDER BY name ", " WHERE ss.name = N'O''Brien'"},
        {db.Routes, " ORDER BY sr.name ", " WHERE sr.name = N'O''Brien'"},
        {db.RemoteServiceBindings, " ORDER BY name ", " WHERE rsd.name = N'O''Brien'"},
    };
    for (const auto &c : cases) {
        const QString all = c.collection->GetSelectSQL(QString(), QString());
        const QString one = c.collection->GetSelectSQL(QStringLiteral("O'Brien"), QStringLiteral("dbo"));
        EXPECT_TRUE(all.endsWith(QLatin1String(c.orderBy))) << all.toStdString();
        EXPECT_TRUE(one.endsWith(QLatin1String(c.byName))) << one.toStdString();
        EXPECT_EQ(all.left(all.size() - int(strlen(c.orderBy))),
                  one.left(one.size() - int(strlen(c.byName))));
    }
}
