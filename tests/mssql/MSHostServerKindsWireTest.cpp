// Server triggers, server roles and the resource governor through the ODBC
// driver and the fixture server give the same models as the in-memory
// fixture connection.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "tools/fixture-server/FixtureServer.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// One line per item with what the model read.
QStringList describeServerKinds(TMSHost &host)
{
    QStringList out;
    TMSServerTriggers *triggers = host.ServerTriggers();
    triggers->LoadAll();
    for (int i = 0; i < triggers->Count(); ++i) {
        TMSServerTrigger *t = triggers->GetTrigger(i);
        QString create;
        t->GetCreateScript(create);
        out << QStringLiteral("trigger %1 %2 %3|%4")
                   .arg(t->Name, t->Events.join(','), create)
                   .arg(t->GetModified());
    }
    TMSServerRoles *roles = host.ServerRoles();
    roles->LoadAll();
    for (int i = 0; i < roles->Count(); ++i)
        out << QStringLiteral("role %1 %2")
                   .arg(roles->GetRole(i)->Name, roles->GetRole(i)->Members.join(','));
    TMSResourcePools *pools = host.ResourcePools();
    pools->LoadAll();
    for (int i = 0; i < pools->Count(); ++i) {
        TMSResourcePool *p = pools->GetPool(i);
        out << QStringLiteral("pool %1 %2 %3").arg(p->Name, p->Groups.join(','), p->BuildPoolScript(p->Name));
    }
    TMSWorkloadGroups *groups = host.WorkloadGroups();
    groups->LoadAll();
    for (int i = 0; i < groups->Count(); ++i) {
        QString create;
        groups->GetGroup(i)->GetCreateScript(create);
        out << create;
    }
    return out;
}

} // namespace

// The same listing is taken twice, first over the in-memory connection and then through a real
// TMSHost connected to a FixtureServer, and the two lists must match line by line.
TEST(MSHostServerKindsWire, LoadsGiveTheModelsOfTheFixtureConnection)
{
    // The list is kept outside the inner block, so the in-memory host is destroyed before the
    // server is started.
    QStringList expected;
    {
        HostObjects f(10);
        ASSERT_TRUE(f.connected);
        expected = describeServerKinds(*f.host);
    }
    // Two empty lists would compare equal, so at least 11 lines are required before the comparison
    // means anything.
    ASSERT_GT(expected.size(), 10);

    FixtureServer server(FixtureModel::FromText(ReadFixtureText("host-objects-10.fixture"),
                                                QStringLiteral("host-objects-10.fixture")));
    // The server has to be started before its port is read for the host name below.
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    // The destructor puts the provider list back even when a failed ASSERT leaves the test early.
    // It is declared before host, so host is destroyed first, while the list set above still
    // holds.
    struct Restore {
        ~Restore() { ResetInstalledProviders(); }
    } restore;
    TMSHost host;
    // A comma, not a colon, separates address and port in a SQL Server host name.
    host.SetHostName(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
    host.SetUserName(QStringLiteral("sa"));
    host.SetPassword(QStringLiteral("Secret#1"));
    ASSERT_TRUE(host.Connect());
    EXPECT_EQ(describeServerKinds(host), expected);
}
