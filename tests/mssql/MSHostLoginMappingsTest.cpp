// A login's user mappings and its server and database permissions on the
// fixture connection: loads of 2000 and 2005, their scripts, and the
// permission statements from requested and current states.

#include "mssql/server/MSHostLogins.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

TMSLogin *loaded(HostObjects &f, const char *name)
{
    f.host->Logins()->LoadAll();
    auto *login = f.host->Logins()->FindLogin(QString::fromUtf8(name));
    EXPECT_NE(login, nullptr) << name;
    f.Clear();
    return login;
}

TMSLoginUserMappingItem *mappingItem(TMSLogin *login, const char *database)
{
    auto *item = login->UserMapping->FindByDatabase(QString::fromUtf8(database));
    EXPECT_NE(item, nullptr) << database;
    return item;
}

QStringList names(const std::vector<TMSMemberRole> &roles)
{
    QStringList out;
    for (const TMSMemberRole &r : roles)
        out << r.Name;
    return out;
}

} // namespace

TEST(MSHostLoginMappings, Load2005MarksAnUnreadableDatabaseAndLeavesTheConnectionWhereItWas)
{
    HostObjects f(9, loginsFixture(9));
    TMSLogin *login = loaded(f, "appuser");
    const QString before = f.host->Connection().CurrentDatabase();
    login->LoadUserMapping();
    EXPECT_EQ(f.host->Connection().CurrentDatabase(), before);
    for (const QString &batch : f.Batches())
        EXPECT_FALSE(batch.trimmed().startsWith(QLatin1String("USE"), Qt::CaseInsensitive))
            << batch.toStdString();

    TMSLoginUserMapping &m = *login->UserMapping;
    ASSERT_EQ(m.Count(), 4); // the offline database is left out
    TMSLoginUserMappingItem *locked = mappingItem(login, "Locked");
    EXPECT_TRUE(locked->LoadFailed);
    EXPECT_TRUE(locked->LoadError.contains(QStringLiteral("not able to access")));
    EXPECT_TRUE(locked->HasChanges()); // not taken for a database without a user

    TMSLoginUserMappingItem *master = mappingItem(login, "master");
    EXPECT_FALSE(master->LoadFailed);
    EXPECT_FALSE(master->Mapped);
    EXPECT_TRUE(master->UserName.isEmpty());
    EXPECT_EQ(master->DatabaseRoles, QStringList{"db_owner"}); // kept without a user
    EXPECT_TRUE(master->GuestExists);
    EXPECT_TRUE(master->GuestHasAccess);

    TMSLoginUserMappingItem *sales = mappingItem(login, "Sales");
    EXPECT_TRUE(sales->Mapped);
    EXPECT_EQ(sales->UserName, "appuser");
    EXPECT_EQ(sales->DefaultSchema, "dbo");
    EXPECT_EQ(sales->DatabaseRoles, (QStringList{"Auditors", "Readers", "db_owner"}));
    EXPECT_EQ(names(sales->MemberRoles), QStringList{"Readers"});
    EXPECT_FALSE(sales->GuestHasAccess);
    EXPECT_FALSE(sales->HasChanges());
    EXPECT_FALSE(mappingItem(login, "Ωmega")->LoadFailed);
}

TEST(MSHostLoginMappings, Load2000FindsMembershipThroughNestedRoles)
{
    HostObjects f(8, loginsFixture(8));
    TMSLogin *login = loaded(f, "appuser");
    login->LoadUserMapping();
    TMSLoginUserMappingItem *sales = mappingItem(login, "Sales");
    EXPECT_TRUE(sales->Mapped);
    EXPECT_EQ(sales->DatabaseRoles, (QStringList{"RoleA", "RoleB", "db_owner"}));
    // RoleB directly, RoleA through RoleB.
    EXPECT_EQ(names(sales->MemberRoles), (QStringList{"RoleA", "RoleB"}));
    EXPECT_TRUE(sales->GuestExists);
    EXPECT_FALSE(sales->GuestHasAccess);
    TMSLoginUserMappingItem *master = mappingItem(login, "master");
    EXPECT_FALSE(master->Mapped);
    EXPECT_TRUE(master->GuestHasAccess);
    const QStringList batches = f.Batches();
    const auto nested = std::count_if(batches.begin(), batches.end(), [](const QString &b) {
        return b.startsWith(QLatin1String("set NOCOUNT OFF"));
    });
    EXPECT_EQ(nested, 3); // one per role of Sales
}

TEST(MSHostLoginMappings, Scripts)
{
    const struct {
        const char *title;
        int version;
        std::function<void(TMSLoginUserMappingItem &)> change;
        const char *script;
        bool transaction;
    } cases[] = {
        {"grant access on 2000", 8,
         [](TMSLoginUserMappingItem &i) {
             i.Mapped = true;
             i.UserName = QStringLiteral("app_user");
             i.SetChanged(0);
         },
         "USE Sales\r\nGO\r\n\r\nEXEC sp_grantdbaccess N'appuser', N'app_user'\r\nGO", true},
        {"revoke access on 2000", 8,
         [](TMSLoginUserMappingItem &i) {
             i.UserName = QStringLiteral("app'user");
             i.SetChanged(0);
         },
         "USE Sales\r\nGO\r\n\r\nEXEC sp_revokedbaccess N'app''user'\r\nGO", true},
        {"rename on 2000", 8,
         [](TMSLoginUserMappingItem &i) {
             i.Mapped = true;
             i.OldUserName = QStringLiteral("Old");
             i.UserName = QStringLiteral("New");
             i.SetChanged(1);
         },
         "USE Sales\r\nGO\r\n\r\nEXEC sp_revokedbaccess N'Old'\r\nGO\r\n\r\n"
         "EXEC sp_grantdbaccess N'appuser', N'New'\r\nGO",
         true},
        {"create user on 2005", 9,
         [](TMSLoginUserMappingItem &i) {
             i.Mapped = true;
             i.UserName = QStringLiteral("app user");
             i.SetChanged(0);
         },
         "USE Sales\r\nGO\r\n\r\nCREATE USER [app user] FOR LOGIN appuser \r\nGO", true},
        {"rename on 2005", 9,
         [](TMSLoginUserMappingItem &i) {
             i.Mapped = true;
             i.OldUserName = QStringLiteral("Old");
             i.UserName = QStringLiteral("New]x");
             i.SetChanged(1);
         },
         "USE Sales\r\nGO\r\n\r\nALTER USER Old\r\n  WITH NAME = [New]]x]\r\nGO", true},
        {"one role added, one removed", 9,
         [](TMSLoginUserMappingItem &i) {
             i.Mapped = true;
             i.UserName = QStringLiteral("appuser");
             i.MemberRoles = {
                 {QStringLiteral("Readers"), 1}, {QStringLiteral("Kept"), 0}, {QStringLiteral("Writers"), 2}};
             i.Changed = true;
         },
         "USE Sales\r\nGO\r\n\r\nEXEC sp_droprolemember N'Writers', N'appuser'\r\nGO\r\n\r\n"
         "EXEC sp_addrolemember N'Readers', N'appuser'\r\nGO",
         false},
        {"a database name with a bracket", 9,
         [](TMSLoginUserMappingItem &i) {
             i.DatabaseName = QStringLiteral("Sa]les");
             i.UserName = QStringLiteral("appuser");
             i.SetChanged(0);
         },
         "USE [Sa]]les]\r\nGO\r\n\r\nDROP USER appuser\r\nGO", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        TMSLoginUserMapping m;
        m.LoginName = QStringLiteral("appuser");
        TMSLoginUserMappingItem *unchanged = m.Add();
        unchanged->DatabaseName = QStringLiteral("master");
        unchanged->NotLoaded = false;
        TMSLoginUserMappingItem *item = m.Add();
        item->DatabaseName = QStringLiteral("Sales");
        item->NotLoaded = false;
        c.change(*item);
        bool tx = true;
        const QString first = m.GetScript(c.version, tx);
        EXPECT_EQ(first, QString::fromUtf8(c.script));
        EXPECT_EQ(tx, c.transaction);
        // Built again (shown, then applied): the same text.
        tx = true;
        EXPECT_EQ(m.GetScript(c.version, tx), first);
        m.ResetChanges();
        tx = true;
        EXPECT_TRUE(m.GetScript(c.version, tx).isEmpty());
    }
    // After the apply the markers are consumed: added entries stay, removed
    // ones leave.
    TMSLoginUserMappingItem item;
    item.MemberRoles = {{QStringLiteral("Readers"), 1}, {QStringLiteral("Writers"), 2}};
    item.CommitChanges();
    EXPECT_EQ(item.MemberRoles, (std::vector<TMSMemberRole>{{QStringLiteral("Readers"), 0}}));
}

TEST(MSHostLoginMappings, PermissionStatementsFromRequestedAndCurrentState)
{
    HostObjects f(9);
    TMSLoginServerGrants grants(f.host.get(), nullptr);
    grants.Grantee = QStringLiteral("appuser");
    const struct {
        const char *wanted, *current;
        const char *script;
    } cases[] = {
        {"G", "R", "GRANT CONTROL SERVER\r\nTO appuser\r\nGO"},
        {"G", nullptr, "GRANT CONTROL SERVER\r\nTO appuser\r\nGO"},
        {"W", "G", "GRANT CONTROL SERVER\r\nTO appuser WITH GRANT OPTION\r\nGO"},
        {"G", "W", "REVOKE GRANT OPTION FOR CONTROL SERVER\r\nFROM appuser CASCADE\r\nGO"},
        {"R", "G", "REVOKE CONTROL SERVER\r\nFROM appuser\r\nGO"},
        {"R", "W", "REVOKE CONTROL SERVER\r\nFROM appuser CASCADE\r\nGO"},
        {"D", "G", "DENY CONTROL SERVER\r\nTO appuser\r\nGO"},
        {"D", "W", "DENY CONTROL SERVER\r\nTO appuser CASCADE\r\nGO"},
        {"X", "G", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.wanted) + (c.current ? c.current : "-"));
        grants.Entries.clear();
        TMSBaseGrant *e = grants.AddEntry();
        e->SecurableClass = 16;
        e->MajorId = 0;
        if (c.current)
            TMSBaseGrant::SetPair(e->States, QStringLiteral("CL"), QString::fromLatin1(c.current));
        TMSBaseGrant::SetPair(e->PendingStates, QStringLiteral("CL"), QString::fromLatin1(c.wanted));
        // An unknown type code is skipped.
        TMSBaseGrant::SetPair(e->PendingStates, QStringLiteral("ZZZZ"), QStringLiteral("G"));
        EXPECT_EQ(e->GetScript(), QString::fromUtf8(c.script));
    }
}

TEST(MSHostLoginMappings, ServerPermissionsReloadAndEndpointGrants)
{
    HostObjects f(9, loginsFixture(9));
    f.Answer(QStringLiteral("FROM sys\\.fn_builtin_permissions"),
             QStringLiteral("result\n column class_desc nvarchar(60)\n column permission_name nvarchar(60)\n"
                            " column type varchar(4)\n column covering_permission_name nvarchar(60)\n"
                            " column parent_class_desc nvarchar(60)\n column parent_covering_permission_name "
                            "nvarchar(60)\n"
                            " row ENDPOINT | ALTER | AL | CONTROL | SERVER | ALTER ANY ENDPOINT\n"
                            " row ENDPOINT | CONNECT | CO | CONTROL | SERVER | CONTROL SERVER\n"
                            " row SERVER | CONTROL SERVER | CL | NULL | NULL | NULL\n"
                            " row DATABASE | CONNECT | CO | CONTROL | SERVER | CONTROL SERVER\n"
                            " row DATABASE | CREATE TABLE | CRTB | ALTER | SERVER | CONTROL SERVER\n"));
    f.host->BuiltinPermissions().Load();
    TMSLogin *login = loaded(f, "appuser");
    login->SyncParts();
    login->ServerGrants->Reload();
    TMSLoginServerGrants &grants = *login->ServerGrants;
    ASSERT_EQ(grants.Count(), 3); // the server, a login, an endpoint; class 102 is skipped
    EXPECT_EQ(grants.GetEntry(0)->SecurableClass, 16);
    EXPECT_EQ(grants.GetEntry(0)->GetState(QStringLiteral("CL")), msgsGrantedWG);
    EXPECT_EQ(grants.GetEntry(0)->GetState(QStringLiteral("COSQ")), msgsGranted);
    EXPECT_EQ(grants.GetEntry(1)->SecurableClass, 9);
    EXPECT_EQ(grants.GetEntry(1)->SecurableName, "CORP\\dev");
    TMSBaseGrant *endpoint = grants.FindById(7, 65536);
    ASSERT_NE(endpoint, nullptr);
    EXPECT_EQ(endpoint->SecurableName, "sql_http");
    endpoint->SecurableName = QStringLiteral("sql http");
    TMSBaseGrant::SetPair(endpoint->PendingStates, QStringLiteral("AL"), QStringLiteral("G"));
    TMSBaseGrant::SetPair(endpoint->PendingStates, QStringLiteral("CO"), QStringLiteral("G"));
    // The host's database is master: no USE around the script.
    f.host->SetDatabaseName(QStringLiteral("master"));
    EXPECT_EQ(grants.GetScript(), "GRANT ALTER, CONNECT ON ENDPOINT::[sql http]\r\nTO appuser\r\nGO");
    f.host->SetDatabaseName(QStringLiteral("Sales"));
    EXPECT_EQ(grants.GetScript(),
              "USE master\r\nGO\r\n\r\nGRANT ALTER, CONNECT ON ENDPOINT::[sql http]\r\nTO "
              "appuser\r\nGO\r\n\r\nUSE Sales\r\nGO");
    login->SetModified(false);
    EXPECT_FALSE(grants.HasChanges());
}

TEST(MSHostLoginMappings, DatabasePermissionsComeFromOneUnion)
{
    HostObjects f(9, loginsFixture(9));
    f.Answer(QStringLiteral("FROM sys\\.fn_builtin_permissions"),
             QStringLiteral("result\n column class_desc nvarchar(60)\n column permission_name nvarchar(60)\n"
                            " column type varchar(4)\n column covering_permission_name nvarchar(60)\n"
                            " column parent_class_desc nvarchar(60)\n column parent_covering_permission_name "
                            "nvarchar(60)\n"
                            " row DATABASE | CONNECT | CO | CONTROL | SERVER | CONTROL SERVER\n"
                            " row DATABASE | CREATE TABLE | CRTB | ALTER | SERVER | CONTROL SERVER\n"));
    f.host->BuiltinPermissions().Load();
    TMSLogin *login = loaded(f, "appuser");
    login->LoadUserMapping();
    f.Clear();
    login->DatabaseGrants->Reload();
    const QStringList batches = f.Batches();
    ASSERT_EQ(batches.size(), 2); // the databases, then one UNION
    const QString &sql = batches[1];
    EXPECT_EQ(sql.count(QStringLiteral("\r\nUNION\r\n")), 3);
    EXPECT_TRUE(sql.contains(QStringLiteral("SELECT N'Ωmega' AS dbname")));
    EXPECT_TRUE(
        sql.contains(QStringLiteral("FROM [Sales].sys.database_permissions AS dp INNER JOIN "
                                    "[Sales].sys.database_principals AS pr ON dp.grantee_principal_id = "
                                    "pr.principal_id WHERE dp.class = 0 AND pr.name = N'appuser'")));
    // Without a user the login is matched through its sid.
    EXPECT_TRUE(
        sql.contains(QStringLiteral("[master].sys.database_principals AS pr ON dp.grantee_principal_id = "
                                    "pr.principal_id INNER JOIN sys.server_principals spr ON spr.sid = "
                                    "pr.sid WHERE dp.class = 0 AND spr.name = N'appuser'")));
    TMSLoginDatabaseGrants &grants = *login->DatabaseGrants;
    ASSERT_EQ(grants.Count(), 2);
    TMSBaseGrant *omega = grants.FindByName(6, QStringLiteral("Ωmega"));
    ASSERT_NE(omega, nullptr);
    EXPECT_EQ(omega->GetState(QStringLiteral("CO")), msgsGranted);
    TMSBaseGrant *sales = grants.FindByName(6, QStringLiteral("Sales"));
    EXPECT_EQ(sales->GetState(QStringLiteral("CRTB")), msgsGrantedWG);
    TMSBaseGrant::SetPair(sales->PendingStates, QStringLiteral("CRTB"), QStringLiteral("D"));
    // Ωmega has no user of the login: nothing is written for it.
    TMSBaseGrant::SetPair(omega->PendingStates, QStringLiteral("CO"), QStringLiteral("R"));
    EXPECT_EQ(grants.GetScript(),
              "USE Sales\r\nGO\r\n\r\nDENY CREATE TABLE ON DATABASE::[Sales]\r\nTO appuser "
              "CASCADE\r\nGO");
    // Names holding ":" are not queried.
    EXPECT_FALSE(grants.GetSelectSQL({QStringLiteral("a:b"), QStringLiteral("Sales")})
                     .contains(QStringLiteral("a:b")));
    EXPECT_TRUE(grants.GetSelectSQL({QStringLiteral("a:b")}).isEmpty());
}
