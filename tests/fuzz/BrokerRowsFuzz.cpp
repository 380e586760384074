// Fuzz target of the rows a load reads from the server for the Service
// Broker kinds (message types, contracts, queues, services, routes, remote
// service bindings): rows of any shape (the columns their readers look for,
// under any type, with any values and NULLs) read into each collection,
// then every item writes its scripts after a change of each kind. A value
// that does not read as its column's kind may raise an error, never more;
// every row places one item, and every create and change script is empty
// or ends with a GO line.
// Input: the first line names the columns ("name:type" separated by '|',
// type one of int, text, bit, float), each further line is a row of values
// separated by '|' ("NULL" is a null).
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "FuzzRows.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLServiceBroker.h"
#include "platform/DataAccessFixture.h"

#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

using fuzz::ParseRows;

// Queries the objects send on their own (message and contract lists, file
// groups) reach a fixture server without rules, which fails them.
struct TNoServer {
    TNoServer()
    {
        model = kv::FixtureModel::FromText(QStringLiteral("version 10\nlogin sa pw\ndatabase Fuzz\n"));
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
    }
    ~TNoServer() { kv::SetDbConnectionFactory(previous); }
    TNoServer(const TNoServer &) = delete;
    TNoServer &operator=(const TNoServer &) = delete;
    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
};

template <class C> void FillAll(C &collection, const kv::DbResultSet &set)
{
    collection.RunningPosition = 0;
    for (qsizetype row = 0; row < set.RowCount(); ++row) {
        const int before = collection.RunningPosition;
        try {
            collection.FillRow(kv::DbRow(set, row), false);
        } catch (const Exception &) {
        }
        Check(collection.RunningPosition == before + 1);
    }
}

bool EndsWithGo(const QString &script)
{
    return script.isEmpty() || script.endsWith(QStringLiteral("\r\nGO"));
}

template <class C> void ScriptAll(C &collection)
{
    for (int i = 0; i < collection.Count(); ++i) {
        TMSBaseItem *item = collection.GetItems(i);
        const QString name = item->GetName();
        try {
            Check(EndsWithGo(item->GetCreateSQL()));
            (void)item->GetDropStatement(name);
            (void)item->GetExtPropertyLevels(name);
            item->SetComment(item->GetComment() + QStringLiteral("x"));
            Check(EndsWithGo(item->GetAlterSQL()));
        } catch (const Exception &) {
            // A query of the object's own (file groups) fails here.
        }
    }
}

void RunInput(const QByteArray &bytes)
{
    TNoServer noServer;
    const kv::DbResultSet set = ParseRows(QString::fromUtf8(bytes));
    TMetaObjectPtr<TMSDatabase> database = NewMetaObject<TMSDatabase>();
    database->SetName(QStringLiteral("Fu]zz"));
    database->SetWinAuth(false);
    database->SetLogin(QStringLiteral("sa"));
    database->SetPassword(QStringLiteral("pw"));
    database->ServerVersion = 7 + int(bytes.size() % 5);
    FillAll(*database->MessageTypes, set);
    FillAll(*database->Contracts, set);
    FillAll(*database->Queues, set);
    FillAll(*database->Services, set);
    FillAll(*database->Routes, set);
    FillAll(*database->RemoteServiceBindings, set);
    for (int i = 0; i < database->MessageTypes->Count(); ++i) {
        TMSMessageType *type = database->MessageTypes->GetItems(i);
        type->SetValidation(TMSValidationType((int(type->GetValidation()) + 1) % 4));
        type->SetAuthorization(type->GetAuthorization() + QStringLiteral("]"));
    }
    for (int i = 0; i < database->Contracts->Count(); ++i) {
        TMSContract *contract = database->Contracts->GetItems(i);
        TMSBrokerList list = contract->MessageTypeList();
        list.push_back({contract->GetName(), int(i % 3)});
        contract->SetMessageTypeList(list);
    }
    for (int i = 0; i < database->Queues->Count(); ++i) {
        TMSQueue *queue = database->Queues->GetItems(i);
        queue->SetMaxReaders(queue->GetMaxReaders() - 1);
        queue->SetExecuteAs(queue->GetExecuteAs() + QStringLiteral("'"));
        queue->SetRetention(!queue->GetRetention());
    }
    for (int i = 0; i < database->Services->Count(); ++i) {
        TMSService *service = database->Services->GetItems(i);
        QStringList contracts = service->ContractNames().mid(1);
        contracts << service->GetQueueName();
        service->SetContarctList(contracts);
        service->SetQueueName(service->GetQueueName() + QStringLiteral(".x"));
    }
    for (int i = 0; i < database->Routes->Count(); ++i) {
        TMSRoute *route = database->Routes->GetItems(i);
        route->SetAddress(route->GetAddress() + QStringLiteral("'"));
        route->SetLifeTime(route->GetLifeTime().isEmpty() ? QStringLiteral("60") : QString());
        route->SetAuthorization(route->GetAuthorization() + QStringLiteral("]"));
    }
    for (int i = 0; i < database->RemoteServiceBindings->Count(); ++i) {
        TMSRemoteServiceBinding *binding = database->RemoteServiceBindings->GetItems(i);
        binding->SetIsAnonymous(!binding->GetIsAnonymous());
        binding->SetUserName(binding->GetUserName() + QStringLiteral("]"));
    }
    ScriptAll(*database->MessageTypes);
    ScriptAll(*database->Contracts);
    ScriptAll(*database->Queues);
    ScriptAll(*database->Services);
    ScriptAll(*database->Routes);
    ScriptAll(*database->RemoteServiceBindings);
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(BrokerRowsFuzz, SeedsAndMutationsReadWithoutHarm)
{
    const QByteArray seeds[] = {
        QByteArray(
            "name:text|owner:text|auth:text|autorization:text|validation:text|xml_name:text|xml_schema:text|"
            "cmt:text|max_readers:int|activation_procedure:text|execute_as_principal_id:int|execute_as:text|"
            "is_activation_enabled:bit|is_receive_enabled:bit|is_enqueue_enabled:bit|is_retention_enabled:"
            "bit|"
            "filegroup:text|is_ms_shipped:bit|queue:text|queue_schema:text|remote_service_name:text|"
            "broker_instance:text|lifetime:text|address:text|mirror_address:text|is_anonymous_on:bit|"
            "remote_user:text\n"
            "DEFAULT|dbo|dbo|dbo|N |NULL|NULL|NULL|0|NULL|-2|NULL|0|1|1|0|PRIMARY|1|q|dbo|NULL|NULL|NULL|"
            "LOCAL|NULL|0|NULL\n"
            "//K/O'x|s]x|O]w|o'w|X |Sch]emas|sa'les|c'mt|-1|[dbo].[P]|5|W'r|1|0|0|1|Q]D|0|Q'|s]c|//K/S'|"
            "8D1A|2026-01-01 00:00:00.000|TCP://a'b:4022|TCP://c|1|U]s\n"
            "AutoCreatedLocal|NULL|NULL|NULL|E |NULL|NULL|NULL|32767|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|"
            "NULL|NULL|NULL|NULL|NULL|not a date|NULL|NULL|NULL|NULL\n"),
        QByteArray(
            "name:int|lifetime:int|validation:float|max_readers:text|is_anonymous_on:text\n1|2|3.5|x|y\n"
            "NULL|NULL|NULL|NULL|NULL\n"),
    };
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "|\nNULL:-1 ");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
