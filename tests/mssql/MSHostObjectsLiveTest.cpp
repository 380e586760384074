// Credentials and linked servers on a real server (KELVANE_TEST_SERVER):
// their create, change and drop scripts run there with their transaction
// flags. Skipped without a server.

#include "mssql/MSSQLHost.h"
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

TEST(MSHostObjectsLive, CredentialCreateChangeDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    LiveHost live(server);
    ASSERT_TRUE(live.host.Connect());
    if (!SupportsCredentials(live.host.ServerVersion))
        GTEST_SKIP() << "the server has no credentials";
    const QString name = kv::test::TestObjectName(QStringLiteral("kv_cred"));
    live.cleanup << QStringLiteral(
                        "IF EXISTS (SELECT * FROM sys.credentials WHERE name = N'%1') DROP CREDENTIAL [%1]")
                        .arg(name);

    TMSCredentials *creds = live.host.Credentials();
    auto *cred = static_cast<TMSCredential *>(creds->AddItem());
    cred->SetName(name);
    cred->Identity = QStringLiteral("kv_identity");
    cred->Secret = QStringLiteral("Пароль'1");
    cred->Apply();
    EXPECT_TRUE(cred->Secret.isEmpty());

    creds->LoadAll();
    auto *loaded = static_cast<TMSCredential *>(creds->FindItem(name));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Identity, "kv_identity");
    loaded->Identity = QStringLiteral("kv_identity2");
    loaded->Secret = QStringLiteral("next'secret");
    loaded->Modified = true;
    loaded->Apply();
    loaded->Refresh();
    EXPECT_EQ(loaded->Identity, "kv_identity2");

    creds->DeleteItem(loaded->GetIndex(), true, true);
    creds->LoadAll();
    EXPECT_EQ(creds->FindItem(name), nullptr);
}

TEST(MSHostObjectsLive, LinkedServerCreateChangeDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    LiveHost live(server);
    ASSERT_TRUE(live.host.Connect());
    const QString name = kv::test::TestObjectName(QStringLiteral("KV_LINK"));
    live.cleanup << QStringLiteral(
                        "IF EXISTS (SELECT * FROM master.dbo.sysservers WHERE srvname = N'%1') EXEC "
                        "master.dbo.sp_dropserver @server = N'%1', @droplogins = 'droplogins'")
                        .arg(name);

    TMSLinkedServers *servers = live.host.GetLinkedServers();
    auto *link = static_cast<TMSLinkedServer *>(servers->AddItem());
    link->SetName(name);
    link->Product = QStringLiteral("SQL Server");
    link->DataAccess = true;
    link->CollationCompatible = true;
    TLinkedServerLoginMapping mapping;
    mapping.MappingFields = lsmfLocalLogin | lsmfUseSelf | lsmfRemoteUser | lsmfRemotePassword;
    mapping.LocalLogin = server.login;
    mapping.RemoteUser = QStringLiteral("kv_remote");
    mapping.RemotePassword = QStringLiteral("Pä'ss");
    link->AddLoginMappingScript(mapping, true);
    link->Apply();
    EXPECT_TRUE(link->LoginMappingScripts.isEmpty());
    EXPECT_FALSE(live.host.LastScript.contains(QStringLiteral("Pä'ss")));

    servers->LoadAll();
    auto *loaded = static_cast<TMSLinkedServer *>(servers->FindItem(name));
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->DataAccess);
    EXPECT_TRUE(loaded->CollationCompatible);
    loaded->RpcOut = true;
    loaded->Modified = true;
    loaded->Apply();
    loaded->Refresh();
    EXPECT_TRUE(loaded->RpcOut);

    // Its remote-user mapping cannot be read back with its password.
    loaded->Recreate = true;
    EXPECT_THROW(loaded->Apply(), EMSHostObjectError);

    servers->DeleteItem(loaded->GetIndex(), true, true);
    servers->LoadAll();
    EXPECT_EQ(servers->FindItem(name), nullptr);
}
