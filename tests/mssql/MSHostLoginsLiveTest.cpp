// Logins on a real server (KELVANE_TEST_SERVER): a SQL Server login with a
// password, a server-role membership and a user in one database is created,
// changed and dropped through the login's scripts, and read back as
// scripted after each step. Skipped without a server.

#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLVersions.h"
#include "mssql/server/MSHostMeta.h"

#include "QStringPrinter.h"
#include "TestServer.h"

#include <gtest/gtest.h>

TEST(MSHostLoginsLive, SqlLoginWithRoleAndUserCreateChangeDrop)
{
    KV_REQUIRE_TEST_SERVER(server);
    SetCommitConfirmation([](const QString &) { return true; });
    struct Restore {
        ~Restore() { SetCommitConfirmation({}); }
    } restore;
    TMSHost host;
    host.SetHostName(server.DataSource());
    host.SetUserName(server.login);
    host.SetPassword(server.password);
    ASSERT_TRUE(host.Connect());
    const QString name = kv::test::TestObjectName(QStringLiteral("kv_login"));
    const QString database = QStringLiteral("tempdb");
    struct Cleanup {
        TMSHost &host;
        QString name, database;
        bool modern;
        ~Cleanup()
        {
            const QStringList sql =
                modern
                    ? QStringList{QStringLiteral("IF USER_ID(N'%1') IS NOT NULL DROP USER [%1]").arg(name),
                                  QStringLiteral("IF SUSER_ID(N'%1') IS NOT NULL DROP LOGIN [%1]").arg(name)}
                    : QStringList{QStringLiteral("IF USER_ID(N'%1') IS NOT NULL EXEC sp_revokedbaccess N'%1'")
                                      .arg(name),
                                  QStringLiteral("IF SUSER_SID(N'%1') IS NOT NULL EXEC sp_droplogin N'%1'")
                                      .arg(name)};
            try {
                host.ExecuteScript(QStringLiteral("USE [%1]").arg(database), false);
            } catch (const Exception &) {
            }
            for (const QString &s : sql) {
                try {
                    host.ExecuteScript(s, false);
                } catch (const Exception &) {
                }
            }
        }
    } cleanup{host, name, database, SupportsLoginStatements(host.ServerVersion)};

    TMSLogins *logins = host.Logins();
    auto *login = static_cast<TMSLogin *>(logins->AddItem());
    login->SetName(name);
    login->SetPassword(QStringLiteral("Kv#Login'1"));
    login->CheckPolicy = false;
    login->ServerRoles << QStringLiteral("dbcreator");
    login->Apply();
    EXPECT_FALSE(login->Password.has_value());
    EXPECT_FALSE(host.LastScript.contains(QStringLiteral("Kv#Login")));

    logins->LoadAll();
    TMSLogin *loaded = logins->FindLogin(name);
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->ServerRoles.contains(QStringLiteral("dbcreator")));

    // A user in one database, a role change and a new password.
    loaded->LoadUserMapping();
    TMSLoginUserMappingItem *item = loaded->UserMapping->FindByDatabase(database);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->Mapped);
    item->Mapped = true;
    item->UserName = name;
    item->SetChanged(0);
    loaded->ServerRoles = QStringList{QStringLiteral("securityadmin")};
    loaded->SetPassword(QStringLiteral("Kv#Login'2"));
    loaded->Apply();
    loaded->Refresh();
    EXPECT_EQ(loaded->ServerRoles, QStringList{QStringLiteral("securityadmin")});
    loaded->LoadUserMapping();
    item = loaded->UserMapping->FindByDatabase(database);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->Mapped);
    EXPECT_EQ(item->UserName, name);

    // Drop the user, then the login.
    item->Mapped = false;
    item->SetChanged(0);
    loaded->Modified = true;
    loaded->Apply();
    logins->DeleteItem(loaded->GetIndex(), true, true);
    logins->LoadAll();
    EXPECT_EQ(logins->FindLogin(name), nullptr);
}
