// Server triggers, user-defined server roles and the resource governor on a
// real server (KELVANE_TEST_SERVER): created, changed and dropped through
// their scripts with their transaction flags, and read back as scripted.
// Skipped without a server.

#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLVersions.h"
#include "mssql/server/MSHostMeta.h"

#include "QStringPrinter.h"
#include "TestServer.h"

#include <gtest/gtest.h>

namespace
{

struct LiveHost {
    explicit LiveHost(const kv::test::TestServer &server)
    {
        SetCommitConfirmation([](const QString &) { return true; });
        host.SetHostName(server.DataSource());
        host.SetUserName(server.login);
        host.SetPassword(server.password);
    }
    ~LiveHost()
    {
        for (const QString &sql : cleanup) {
            try {
                host.ExecuteScript(sql, false);
            } catch (const Exception &) {
            }
        }
        SetCommitConfirmation({});
    }
    TMSHost host;
    QStringList cleanup;
};

} // namespace

TEST(MSHostServerKindsLive, ServerTriggerCreateRenameDisableDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    LiveHost live(server);
    ASSERT_TRUE(live.host.Connect());
    if (!SupportsEndpoints(live.host.ServerVersion))
        GTEST_SKIP() << "the server has no server triggers";
    const QString name = kv::test::TestObjectName(QStringLiteral("kv_trg"));
    const QString renamed = name + QStringLiteral("_2");
    for (const QString &n : {name, renamed})
        live.cleanup << QStringLiteral("IF EXISTS (SELECT * FROM sys.server_triggers WHERE name = N'%1') "
                                       "DROP TRIGGER [%1] ON ALL SERVER")
                            .arg(n);

    TMSServerTriggers *triggers = live.host.ServerTriggers();
    auto *t = static_cast<TMSServerTrigger *>(triggers->AddItem());
    t->SetName(name);
    t->Events = QStringList{QStringLiteral("CREATE_LOGIN"), QStringLiteral("DROP_LOGIN")};
    t->Body = QStringLiteral("PRINT 'login change'");
    t->Apply();

    triggers->LoadAll();
    auto *loaded = static_cast<TMSServerTrigger *>(triggers->FindItem(name));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Events, (QStringList{"CREATE_LOGIN", "DROP_LOGIN"}));
    EXPECT_EQ(loaded->Body, "PRINT 'login change'");
    // A rename drops and creates inside one transaction.
    loaded->SetName(renamed);
    bool tx = false;
    QString s;
    loaded->GetScript(tx, s);
    EXPECT_TRUE(tx);
    loaded->Apply();
    loaded->Enabled = false;
    loaded->SetChanged(1);
    loaded->Apply();
    loaded->Refresh();
    EXPECT_EQ(loaded->Name, renamed);
    EXPECT_FALSE(loaded->Enabled);
    EXPECT_EQ(loaded->Events, (QStringList{"CREATE_LOGIN", "DROP_LOGIN"}));

    triggers->DeleteItem(loaded->GetIndex(), true, true);
    triggers->LoadAll();
    EXPECT_EQ(triggers->FindItem(renamed), nullptr);
}

TEST(MSHostServerKindsLive, UserServerRoleCreateAddMemberDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    LiveHost live(server);
    ASSERT_TRUE(live.host.Connect());
    if (!SupportsUserServerRoles(live.host.ServerVersion))
        GTEST_SKIP() << "the server has no user-defined server roles";
    const QString name = kv::test::TestObjectName(QStringLiteral("kv_role"));
    live.cleanup << QStringLiteral(
                        "IF EXISTS (SELECT * FROM sys.server_principals WHERE name = N'%1' AND type = 'R') "
                        "DROP SERVER ROLE [%1]")
                        .arg(name);

    TMSServerRoles *roles = live.host.ServerRoles();
    auto *role = static_cast<TMSServerRole *>(roles->AddItem());
    role->SetName(name);
    role->Apply();

    roles->LoadAll();
    auto *loaded = roles->FindRole(name);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->Members.isEmpty());
    loaded->Members << live.host.LoginName;
    bool tx = false;
    QString s;
    loaded->GetScript(tx, s);
    EXPECT_TRUE(tx);
    loaded->Apply();
    loaded->Refresh();
    EXPECT_EQ(loaded->Members, QStringList{live.host.LoginName});

    roles->DeleteItem(loaded->GetIndex(), true, true);
    roles->LoadAll();
    EXPECT_EQ(roles->FindRole(name), nullptr);
}

TEST(MSHostServerKindsLive, ResourcePoolAndWorkloadGroupCreateChangeDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    LiveHost live(server);
    ASSERT_TRUE(live.host.Connect());
    if (!SupportsResourceGovernor(live.host.ServerVersion))
        GTEST_SKIP() << "the server has no resource governor";
    const QString pool = kv::test::TestObjectName(QStringLiteral("kv_pool"));
    const QString group = kv::test::TestObjectName(QStringLiteral("kv_group"));
    live.cleanup << QStringLiteral(
                        "IF EXISTS (SELECT * FROM sys.resource_governor_workload_groups WHERE name = "
                        "N'%1') DROP WORKLOAD GROUP [%1]")
                        .arg(group)
                 << QStringLiteral(
                        "IF EXISTS (SELECT * FROM sys.resource_governor_resource_pools WHERE name = "
                        "N'%1') DROP RESOURCE POOL [%1]")
                        .arg(pool);

    TMSResourcePools *pools = live.host.ResourcePools();
    auto *p = static_cast<TMSResourcePool *>(pools->AddItem());
    p->SetName(pool);
    p->MaxCpuPercent = 50;
    try {
        p->Apply();
    } catch (const Exception &e) {
        // The resource governor needs an edition that has it.
        GTEST_SKIP() << e.Message().toStdString();
    }
    TMSWorkloadGroups *groups = live.host.WorkloadGroups();
    auto *g = static_cast<TMSWorkloadGroup *>(groups->AddItem());
    g->SetName(group);
    g->PoolName = pool;
    g->Importance = 2;
    g->Apply();
    EXPECT_FALSE(g->IsNew);
    EXPECT_FALSE(g->GetModified());

    pools->LoadAll();
    auto *loaded = pools->GetPool(pools->FindItem(pool)->GetIndex());
    EXPECT_EQ(loaded->MaxCpuPercent, 50);
    EXPECT_EQ(loaded->Groups, QStringList{group});
    loaded->MaxCpuPercent = 40;
    loaded->Modified = true;
    loaded->Apply();
    loaded->Refresh();
    EXPECT_EQ(loaded->MaxCpuPercent, 40);

    groups->LoadAll();
    auto *lg = groups->GetGroup(groups->FindItem(group)->GetIndex());
    EXPECT_EQ(lg->Importance, 2);
    EXPECT_EQ(lg->PoolName, pool);
    lg->PoolName = QStringLiteral("default");
    lg->Apply();
    lg->Refresh();
    EXPECT_EQ(lg->PoolName, "default");

    groups->DeleteItem(lg->GetIndex(), true, true);
    pools->DeleteItem(loaded->GetIndex(), true, true);
    pools->LoadAll();
    EXPECT_EQ(pools->FindItem(pool), nullptr);
}
