// Database principals: loading, memberships, statement permissions and the
// scripts of every kind.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLUsers.h"

#include <gtest/gtest.h>

namespace
{

// For tests that load from the fixture over an open connection. TModel below serves those that
// just build principals and compare scripts.
struct TUsersShop {
    TUsersShop(const char *file, int version, const char *database = "Shop")
        : Fixture(QString::fromLatin1(file), QString::fromLatin1(database))
    {
        Fixture.OpenConnection(version);
    }
    TMSUsers &Users() { return *Fixture.Database->Users; }
    // Case-sensitive and by the bare name, independent of the collection's own FindByName, which
    // is itself under test. Null if there is no such principal.
    TMSUser *User(const char *name)
    {
        for (int i = 0; i < Users().Count(); ++i)
            if (Users().GetItems(i)->GetName() == QLatin1String(name))
                return Users().GetItems(i);
        return nullptr;
    }
    int QueryCount() const { return int(Fixture.Batches().size()); }
    TFixtureDatabase Fixture;
};

// A principal of a database of that version, not connected.
struct TModel {
    explicit TModel(int version) : Fixture(QStringLiteral("security2008.fixture"), QStringLiteral("Shop"))
    {
        // Script generation goes by ServerVersion, so setting it is enough and no connection is
        // opened.
        Fixture.Database->ServerVersion = version;
    }
    // A principal as if it were read: nothing recorded.
    TMSUser *Loaded(const QString &name, TMSUserType kind)
    {
        // New uses the ordinary setters, so the resets have to come after it. ClearChanges empties
        // what IsChanged reports but leaves pending members in their list, which the membership
        // test relies on.
        TMSUser *user = New(name, kind);
        user->ResetModifications(false);
        user->ClearChanges();
        return user;
    }
    TMSUser *New(const QString &name, TMSUserType kind)
    {
        // The item is added to the Users collection of the fixture's database, so use the pointer
        // only while the TModel lives.
        TMSUser *user = Fixture.Database->Users->AddItem();
        // The third argument is the object id. All principals get 5 here, which is harmless
        // because the scripts address them by name.
        user->SetIdentity(name, QString(), 5);
        user->SetUserKind(kind);
        return user;
    }
    TFixtureDatabase Fixture;
};

QStringList StPermissionLines(const TMSUser *user)
{
    QStringList lines;
    for (int i = 0; i < user->GetStPermissionCount(); ++i) {
        const TMSStPermissionInfo *p = user->GetStPermission(i);
        // The state prints as its number: 0 for nothing given, 2 for granted, 3 for granted with
        // grant option.
        lines << QStringLiteral("%1=%2:%3").arg(p->Name, p->Key).arg(int(p->State));
    }
    return lines;
}

} // namespace

TEST(MSUsers, FullLoadOf2008Principals)
{
    TUsersShop shop("security2008.fixture", 10);
    // Has to be set before Refresh: the load copies the default schema of the principal with this
    // name to the database's DefaultSchema.
    shop.Fixture.Database->DatabaseUser = "clerk";
    shop.Users().Refresh();
    ASSERT_EQ(shop.Users().Count(), 11);
    // Principals, the built-in permissions, memberships, statement
    // permissions: the same four queries for any number of principals.
    EXPECT_EQ(shop.QueryCount(), 4);

    struct TCase {
        const char *name;
        TMSUserType kind;
        // Empty for both auditor and robot. The next field tells them apart: robot was created
        // without a login, auditor has lost the one it had.
        const char *login;
        bool withoutLogin;
        // The fixed role, guest and public count as system objects; dbo does not.
        bool system;
        TMSUserAuthType auth;
    };
    // Rows are looked up by name, so their order is free. There are eleven, one for each loaded
    // principal.
    const TCase cases[] = {
        {"auditor", msutSSUser, "", false, false, msuaInstance}, // orphaned: a 16-byte sid
        {"certuser", msutCertificate, "", false, false, msuaNone},
        {"clerk", msutSSUser, "clerk", false, false, msuaInstance},
        {"db_owner", msutSqlRole, "", false, true, msuaNone},
        {"dbo", msutSSUser, "sa", false, false, msuaInstance},
        {"guest", msutSSUser, "", false, true, msuaInstance},
        {"public", msutSqlRole, "", false, true, msuaNone},
        {"ReportApp", msutAppRole, "", false, false, msuaNone},
        {"robot", msutSSUser, "", true, false, msuaInstance},
        {"SalesRole", msutSqlRole, "", false, false, msuaNone},
        {"CORP\\Readers", msutNTGroup, "CORP\\Readers", false, false, msuaWindows},
    };
    for (const TCase &c : cases) {
        TMSUser *user = shop.User(c.name);
        // Stops before the null pointer is used, and names the row.
        ASSERT_TRUE(user) << c.name;
        EXPECT_EQ(user->GetUserKind(), c.kind) << c.name;
        EXPECT_EQ(user->GetLogin(), c.login) << c.name;
        EXPECT_EQ(user->GetWithoutLogin(), c.withoutLogin) << c.name;
        EXPECT_EQ(user->IsSystemObject(), c.system) << c.name;
        EXPECT_EQ(user->GetAuthType(), c.auth) << c.name;
        EXPECT_FALSE(user->IsModified()) << c.name;
    }
    TMSUser *clerk = shop.User("clerk");
    EXPECT_EQ(shop.Users().FindByName("clerk"), clerk) << "loaded principals are found by name";
    // FindByName accepts a leading "dbo." although principals belong to no schema.
    EXPECT_EQ(shop.Users().FindByName("dbo.clerk"), clerk);
    EXPECT_EQ(clerk->GetObjectId(), 5);
    EXPECT_EQ(clerk->GetComment(), "Order clerk");
    EXPECT_EQ(clerk->GetDefaultSchema(), "sales");
    EXPECT_EQ(shop.Fixture.Database->DefaultSchema, "sales") << "the connection's user";
    // The server does not hand out passwords. The marker says that the value is unknown, so a
    // script can leave a note in place of a wrong password.
    EXPECT_EQ(clerk->GetPassword(), NoPasswordMarker());
    EXPECT_EQ(shop.User("certuser")->Certificate, "SignCert");

    // A membership is kept on both sides: the role lists its members and the user its roles. Both
    // have to be filled by the one membership query.
    EXPECT_EQ(shop.User("SalesRole")->GetMembers(), QStringList({"auditor", "clerk"}));
    EXPECT_EQ(clerk->GetRoleCount(), 1);
    EXPECT_EQ(clerk->GetRole(0), "SalesRole");
    EXPECT_TRUE(shop.User("dbo")->IsInRole("db_owner"));
    EXPECT_TRUE(shop.User("db_owner")->HasMember("dbo"));

    // Sorted, without CREATE DATABASE outside master.
    EXPECT_EQ(StPermissionLines(clerk), QStringList({"BACKUP DATABASE=BADB:0", "CONNECT=CO:2",
                                                     "CREATE PROCEDURE=CRPR:0", "CREATE TABLE=CRTB:2",
                                                     "CREATE VIEW=CRVW:3"}));
    EXPECT_EQ(shop.User("robot")->FindStPermission("CREATE PROCEDURE")->State, msgsDenied);
    // A permission the database does not offer gives null, not an entry in the revoked state.
    EXPECT_EQ(shop.User("robot")->FindStPermission("CREATE DATABASE"), nullptr);
}

TEST(MSUsers, OnePrincipalReadsItsMembershipsAndStatementPermissions)
{
    TUsersShop shop("security2008.fixture", 10);
    TMSUser *clerk = shop.Users().AddItem();
    // The id is not known yet. Refresh finds the principal by its name and replaces -1 with 5.
    clerk->SetIdentity("clerk", QString(), -1);
    // Clears what the set-up recorded, so the last check speaks for Refresh alone.
    clerk->ResetModifications(false);
    clerk->Refresh();
    EXPECT_EQ(clerk->GetObjectId(), 5);
    EXPECT_EQ(clerk->GetLogin(), "clerk");
    EXPECT_TRUE(clerk->IsInRole("SalesRole"));
    EXPECT_EQ(clerk->FindStPermission("CREATE VIEW")->State, msgsGrantedWG);
    // The state as read is kept beside the current one; the GRANT, REVOKE and DENY scripts come
    // from comparing the two.
    EXPECT_EQ(clerk->FindStPermission("CREATE VIEW")->LoadedState, msgsGrantedWG);
    EXPECT_FALSE(clerk->IsModified());
}

TEST(MSUsers, FullLoadOf2000Principals)
{
    TUsersShop shop("security2000.fixture", 8);
    shop.Users().Refresh();
    ASSERT_EQ(shop.Users().Count(), 9);
    // One query fewer than on 2008: the list of statement permissions is built in for this version
    // and not asked from the server.
    EXPECT_EQ(shop.QueryCount(), 3);
    EXPECT_EQ(shop.User("OldHand")->GetUserKind(), msutAlias);
    // An alias has a login of its own, here differing from the alias name in case.
    EXPECT_EQ(shop.User("OldHand")->GetLogin(), "oldhand");
    EXPECT_EQ(shop.User("ReportApp")->GetUserKind(), msutAppRole);
    EXPECT_EQ(shop.User("SalesRole")->GetUserKind(), msutSqlRole);
    EXPECT_EQ(shop.User("SalesRole")->GetLogin(), "");
    EXPECT_EQ(shop.User("SalesRole")->GetComment(), "Sales staff");
    EXPECT_EQ(shop.User("CORP\\Readers")->GetUserKind(), msutNTGroup);
    EXPECT_EQ(shop.User("clerk")->GetComment(), "Order clerk");
    EXPECT_EQ(shop.User("SalesRole")->GetMembers(), QStringList({"auditor", "clerk"}));
    // Index order, CREATE FUNCTION on 2000, no CREATE DATABASE outside master.
    EXPECT_EQ(StPermissionLines(shop.User("clerk")),
              QStringList({"CREATE DEFAULT=1:0", "CREATE FUNCTION=2:0", "CREATE PROCEDURE=3:0", "CREATE RULE=4:0",
                           "CREATE TABLE=5:2", "CREATE VIEW=6:1", "BACKUP DATABASE=7:0", "BACKUP LOG=8:0"}));
    // The role has the grant option here, while the clerk above has no CREATE PROCEDURE entry
    // beyond the revoked state.
    EXPECT_EQ(shop.User("SalesRole")->FindStPermission("CREATE PROCEDURE")->State, msgsGrantedWG);
}

TEST(MSUsers, StatementPermissionsListedPerVersionAndDatabase)
{
    struct TCase {
        int version;
        const char *database;
        bool createDatabase;
        bool createFunction;
    };
    // The two flags vary independently: CREATE DATABASE depends on the database being master,
    // CREATE FUNCTION on version 8.
    const TCase cases[] = {{7, "Shop", false, false}, {7, "master", true, false}, {8, "Shop", false, true},
                           {8, "master", true, true}};
    for (const TCase &c : cases) {
        // No connection is opened, so the list must come from the version and the database name
        // alone.
        TFixtureDatabase fixture(QStringLiteral("security2000.fixture"), QString::fromLatin1(c.database));
        fixture.Database->ServerVersion = c.version;
        QStringList list;
        fixture.Database->GetStatementPermissionList(list);
        EXPECT_EQ(list.contains("CREATE DATABASE=0"), c.createDatabase) << c.version << c.database;
        EXPECT_EQ(list.contains("CREATE FUNCTION=2"), c.createFunction) << c.version << c.database;
        // The number belongs to the permission and is not its place in the list: BACKUP LOG stays
        // 8 even for version 7 in Shop, where two entries are left out.
        EXPECT_TRUE(list.contains("BACKUP LOG=8"));
    }
}

TEST(MSUsers, MembershipEditLists)
{
    TModel model(10);
    TMSUser *role = model.Loaded("Staff", msutSqlRole);
    // LoadMember enters a membership the server already has and so records no change, unlike
    // AddMember.
    role->LoadMember("ann");
    role->LoadMember("bob");
    role->LoadMember("cy");

    role->RemoveMember("bob");
    EXPECT_TRUE(role->IsChanged(TMSUser::ucMembership));
    // The count and the indexes pass over the removed entry, so cy moves from index 2 to 1. The
    // entry has to be remembered all the same, or no drop could be written for it.
    EXPECT_EQ(role->GetMemberCount(), 2);
    EXPECT_EQ(role->GetMember(0), "ann");
    EXPECT_EQ(role->GetMember(1), "cy");
    EXPECT_FALSE(role->HasMember("bob"));

    // Adding a removed member makes it loaded again: nothing to write.
    role->ClearChanges();
    // Names match without regard to case, so this finds the removed bob.
    role->AddMember("BOB");
    EXPECT_FALSE(role->IsChanged(TMSUser::ucMembership));
    EXPECT_EQ(role->GetMemberCount(), 3);
    // Removing a member added since the last apply forgets it.
    role->AddMember("dee");
    EXPECT_TRUE(role->IsChanged(TMSUser::ucMembership));
    // Clears the flag set by adding dee, so the check below shows what RemoveMember does by
    // itself.
    role->ClearChanges();
    role->RemoveMember("dee");
    EXPECT_FALSE(role->IsChanged(TMSUser::ucMembership));
    // The raw count includes entries marked as removed. It is back to ann, bob and cy, so dee left
    // no trace.
    EXPECT_EQ(role->MemberList().RawCount(), 3);
    // Absent names change nothing.
    role->RemoveMember("zed");
    EXPECT_FALSE(role->IsChanged(TMSUser::ucMembership));

    // Works as a difference against the present list: cy is kept in its loaded spelling, ann and
    // bob are marked as removed, eve is added. The script then writes the drops before the adds.
    role->SetMembers({"CY", "eve"});
    EXPECT_EQ(role->GetMembers(), QStringList({"cy", "eve"}));
    EXPECT_EQ(role->GetAlterSQL(), "EXEC sp_droprolemember N'Staff', N'ann'\r\nGO\r\n\r\n"
                                   "EXEC sp_droprolemember N'Staff', N'bob'\r\nGO\r\n\r\n"
                                   "EXEC sp_addrolemember N'Staff', N'eve'\r\nGO");
}

TEST(MSUsers, CreateScripts)
{
    struct TCase {
        const char *title;
        // The version picks the syntax: system procedures on 8, CREATE statements from 9 on, and
        // ALTER ROLE for members from 11 on.
        int version;
        TMSUserType kind;
        // Runs on a new principal named ann, so everything it sets belongs to the CREATE script.
        std::function<void(TMSUser *)> setup;
        const char *expected;
    };
    const TCase cases[] = {
        {"contained user", 11, msutSSUser,
         [](TMSUser *u) {
             // Authentication by the database makes this a contained user, with a password in
             // place of a login. The quote in the password is doubled inside the literal.
             u->SetAuthType(msuaDatabase);
             u->SetPassword("pa'ss");
             u->SetDefaultSchema("sales");
         },
         "CREATE USER ann\r\n  WITH PASSWORD = N'pa''ss',\r\n       DEFAULT_SCHEMA = sales\r\nGO"},
        {"contained user, password unknown", 11, msutSSUser,
         [](TMSUser *u) {
             // With no password set the script writes NULL and a note. The note follows the last
             // option, since a line comment right after NULL would swallow the comma and break the
             // statement.
             u->SetAuthType(msuaDatabase);
             u->SetDefaultSchema("sales");
             u->SetDefaultLanguage("us_english");
         },
         "CREATE USER ann\r\n  WITH PASSWORD = NULL,\r\n       DEFAULT_SCHEMA = sales,\r\n       DEFAULT_LANGUAGE = "
         "us_english -- set password here\r\nGO"},
        {"contained user, password unknown, no options", 11, msutSSUser,
         [](TMSUser *u) { u->SetAuthType(msuaDatabase); },
         "CREATE USER ann\r\n  WITH PASSWORD = NULL -- set password here\r\nGO"},
        {"without login", 9, msutSSUser, [](TMSUser *u) { u->SetWithoutLogin(true); },
         "CREATE USER ann\r\n  WITHOUT LOGIN \r\nGO"},
        {"for certificate", 10, msutCertificate,
         [](TMSUser *u) {
             // A closing bracket inside a bracketed name is doubled. Names after FOR are bracketed
             // even when they are plain, as with Key1, whereas the user name is bracketed only if
             // it needs it.
             u->Certificate = "Sign]Cert";
             u->SetDefaultSchema("dbo");
         },
         "CREATE USER ann\r\n  FOR CERTIFICATE [Sign]]Cert]\r\n  WITH DEFAULT_SCHEMA = dbo\r\nGO"},
        {"for asymmetric key", 10, msutAssymKey, [](TMSUser *u) { u->AsymmetricKey = "Key1"; },
         "CREATE USER ann\r\n  FOR ASYMMETRIC KEY [Key1]\r\nGO"},
        {"for login", 10, msutSSUser,
         [](TMSUser *u) {
             u->SetLogin("ann");
             u->SetDefaultSchema("sales");
         },
         "CREATE USER ann\r\n  FOR LOGIN [ann]\r\n  WITH DEFAULT_SCHEMA = sales\r\nGO"},
        {"2000", 8, msutSSUser, [](TMSUser *u) { u->SetLogin("o'ann"); },
         "EXEC sp_grantdbaccess N'o''ann', N'ann'\r\nGO"},
        {"alias", 8, msutAlias, [](TMSUser *u) { u->SetLogin("boss"); }, "EXEC sp_addalias N'boss', N'ann'\r\nGO"},
        {"role with members", 10, msutSqlRole,
         [](TMSUser *u) {
             // Each member gets a batch of its own after the role is created, in the order of
             // adding.
             u->AddMember("bob");
             u->AddMember("cy");
         },
         "CREATE ROLE ann\r\nGO\r\n\r\nEXEC sp_addrolemember N'ann', N'bob'\r\nGO\r\n\r\n"
         "EXEC sp_addrolemember N'ann', N'cy'\r\nGO"},
        {"role on 2012", 11, msutSqlRole, [](TMSUser *u) { u->AddMember("bob"); },
         "CREATE ROLE ann\r\nGO\r\n\r\nALTER ROLE ann\r\n  ADD MEMBER bob\r\nGO"},
        {"role on 2000", 8, msutSqlRole, [](TMSUser *u) {}, "EXEC sp_addrole N'ann'\r\nGO"},
        {"application role", 9, msutAppRole,
         [](TMSUser *u) {
             u->SetPassword("x");
             u->SetDefaultSchema("sales");
         },
         "CREATE APPLICATION ROLE ann\r\n  WITH PASSWORD = N'x',\r\n       DEFAULT_SCHEMA = sales\r\nGO"},
        {"application role, password unknown", 9, msutAppRole, [](TMSUser *u) { u->SetDefaultSchema("sales"); },
         "CREATE APPLICATION ROLE ann\r\n  WITH PASSWORD = NULL,\r\n       DEFAULT_SCHEMA = sales -- set password "
         "here\r\nGO"},
        {"application role on 2000", 8, msutAppRole, [](TMSUser *u) {},
         "EXEC sp_addapprole N'ann', NULL -- set password here\r\nGO"},
        {"new user in roles, with comment", 10, msutSSUser,
         [](TMSUser *u) {
             u->SetLogin("ann");
             // Written from the user's side, yet the procedure takes the role first. The order is
             // fixed: create the user, then its comment, then its roles, because the later steps
             // need the user to exist.
             u->AddToRole("SalesRole");
             u->SetComment("Ann's");
         },
         "CREATE USER ann\r\n  FOR LOGIN [ann]\r\nGO\r\n\r\nEXEC sp_addextendedproperty 'MS_Description', N'Ann''s', "
         "N'user', N'ann'\r\nGO\r\n\r\nEXEC sp_addrolemember N'SalesRole', N'ann'\r\nGO"},
    };
    for (const TCase &c : cases) {
        // A fresh model per row, so neither the version nor the principal ann carries over.
        TModel model(c.version);
        TMSUser *user = model.New("ann", c.kind);
        c.setup(user);
        EXPECT_EQ(user->GetCreateSQL(), c.expected) << c.title;
    }
}

TEST(MSUsers, AlterScripts)
{
    {
        // One ALTER USER with the rename, the login and the schema.
        TModel model(10);
        TMSUser *user = model.Loaded("ann", msutSSUser);
        user->SetLogin("annl");
        user->SetDefaultSchema("sales");
        // The statement addresses the user by the old name and gives the new one in NAME. Options
        // follow a fixed order, not the order of the setters.
        user->SetName("anna");
        EXPECT_EQ(user->GetAlterSQL(),
                  "ALTER USER ann\r\n  WITH NAME = anna,\r\n       LOGIN = annl,\r\n       DEFAULT_SCHEMA = sales\r\nGO");
        EXPECT_TRUE(user->UseTransaction());
    }
    {
        // A rename alone.
        TModel model(9);
        TMSUser *role = model.Loaded("Staff", msutSqlRole);
        // The name known to the server stays in front here too; a script that began with Crew
        // would not find the role.
        role->SetName("Crew");
        EXPECT_EQ(role->GetAlterSQL(), "ALTER ROLE Staff\r\n  WITH NAME = Crew\r\nGO");
    }
    {
        // Before 2008 the login changes through sp_change_users_login; 2000
        // writes no rename.
        TModel model(8);
        TMSUser *user = model.Loaded("ann", msutSSUser);
        user->SetLogin("o'l");
        // Version 8 has no default schema for users, so this change is accepted but leaves nothing
        // in the script.
        user->SetDefaultSchema("sales");
        EXPECT_EQ(user->GetAlterSQL(), "EXEC sp_change_users_login 'Update_One', N'ann', N'o''l'\r\nGO");
        // sp_change_users_login refuses to run inside a user transaction.
        EXPECT_FALSE(user->UseTransaction());
    }
    {
        // An unknown password is never written: a note says what is left.
        TModel model(11);
        TMSUser *user = model.Loaded("ann", msutSSUser);
        // Setting a password and then the marker leaves a recorded change whose value is unknown.
        user->SetPassword("x");
        user->SetPassword(NoPasswordMarker());
        user->SetDefaultLanguage("");
        user->SetDefaultLanguage("Deutsch");
        const QString script = user->GetAlterSQL();
        EXPECT_FALSE(script.contains(QChar(0)));
        // The language change is still written; the password becomes a comment after the last
        // batch, so the rest of the script can run.
        EXPECT_EQ(script, "ALTER USER ann\r\n  WITH DEFAULT_LANGUAGE = Deutsch\r\nGO\r\n\r\n"
                          "-- The password of ann is not known: set it with ALTER USER ... WITH PASSWORD");
    }
    {
        TModel model(9);
        TMSUser *app = model.Loaded("App", msutAppRole);
        // From 2005 on an ALTER statement sets the password; version 8, in the next block, calls
        // sp_approlepassword.
        app->SetPassword("n'ew");
        EXPECT_EQ(app->GetAlterSQL(), "ALTER APPLICATION ROLE App\r\n  WITH PASSWORD = N'n''ew'\r\nGO");
    }
    {
        TModel model(8);
        TMSUser *app = model.Loaded("App", msutAppRole);
        app->SetPassword("new");
        EXPECT_EQ(app->GetAlterSQL(), "EXEC sp_approlepassword N'App', N'new'\r\nGO");
    }
    {
        // A Windows group's schema from 2012 on, NULL when emptied.
        TModel model(11);
        TMSUser *group = model.Loaded("CORP\\G", msutNTGroup);
        // A value first and then an empty one, so that an emptied schema counts as a change. The
        // backslash in the group's name calls for brackets.
        group->SetDefaultSchema("x");
        group->SetDefaultSchema("");
        EXPECT_EQ(group->GetAlterSQL(), "ALTER USER [CORP\\G]\r\n  WITH DEFAULT_SCHEMA = NULL\r\nGO");
        TModel older(10);
        TMSUser *old = older.Loaded("CORP\\G", msutNTGroup);
        // The change is recorded on version 10 as well, but the script stays empty.
        old->SetDefaultSchema("x");
        EXPECT_EQ(old->GetAlterSQL(), "");
    }
}

TEST(MSUsers, DropScripts)
{
    TModel model(8);
    TMSUser *role = model.Loaded("Staff", msutSqlRole);
    role->LoadMember("ann");
    role->LoadMember("bob");
    role->AddMember("cy"); // not on the server yet
    // The server refuses to drop a role that has members, so they go first. Just the loaded ones
    // are listed, since dropping cy, whom the server does not know, would fail.
    EXPECT_EQ(role->GetDropStatement("Staff"), "EXEC sp_droprolemember N'Staff', N'ann'\r\nGO\r\n\r\n"
                                               "EXEC sp_droprolemember N'Staff', N'bob'\r\nGO\r\n\r\n"
                                               "EXEC sp_droprole N'Staff'\r\nGO");
    struct TCase {
        int version;
        TMSUserType kind;
        const char *expected;
    };
    const TCase cases[] = {
        {9, msutSqlRole, "DROP ROLE Staff\r\nGO"},
        {9, msutAppRole, "DROP APPLICATION ROLE Staff\r\nGO"},
        {8, msutAppRole, "EXEC sp_dropapprole N'Staff'\r\nGO"},
        {9, msutNTUser, "DROP USER Staff\r\nGO"},
        {8, msutNTUser, "EXEC sp_revokedbaccess N'Staff'\r\nGO"},
        {8, msutAlias, "EXEC sp_dropalias N'boss'\r\nGO"},
    };
    for (const TCase &c : cases) {
        TModel m(c.version);
        TMSUser *user = m.Loaded("Staff", c.kind);
        // Set on every row but used by the alias alone: sp_dropalias takes the login, not the name
        // passed to GetDropStatement.
        user->SetLogin("boss");
        EXPECT_EQ(user->GetDropStatement("Staff"), c.expected) << c.version << " " << c.kind;
    }
}

TEST(MSUsers, StatementPermissionChangeFillsFiveLists)
{
    TUsersShop shop("security2008.fixture", 10);
    shop.Users().Refresh();
    TMSUser *clerk = shop.User("clerk");
    clerk->ResetModifications(false);
    clerk->ClearChanges();
    // Loaded: CONNECT G, CREATE TABLE G, CREATE VIEW W, the others revoked.
    clerk->SetStPermissionState("BADB", msgsGrantedWG);
    // From nothing to granted gives a plain GRANT; BADB above goes to its own statement because of
    // the grant option.
    clerk->SetStPermissionState("CRPR", msgsGranted);
    // From grant option to plain grant takes just the option away and needs CASCADE, as the clerk
    // may have passed the right on.
    clerk->SetStPermissionState("CRVW", msgsGranted);
    clerk->SetStPermissionState("CRTB", msgsRevoked);
    // The loaded CONNECT had no grant option, so this DENY needs no CASCADE.
    clerk->SetStPermissionState("CO", msgsDenied);
    // An unknown key is ignored and leaves nothing in the script.
    clerk->SetStPermissionState("NONE", msgsDenied);
    EXPECT_TRUE(clerk->IsModified());
    // One change per list, in a fixed order: grants with option, grants, revoked options, revokes,
    // denials.
    EXPECT_EQ(clerk->GetAlterSQL(), "GRANT BACKUP DATABASE\r\nTO clerk WITH GRANT OPTION\r\nGO\r\n\r\n"
                                    "GRANT CREATE PROCEDURE\r\nTO clerk\r\nGO\r\n\r\n"
                                    "REVOKE GRANT OPTION FOR CREATE VIEW\r\nFROM clerk CASCADE\r\nGO\r\n\r\n"
                                    "REVOKE CREATE TABLE\r\nFROM clerk\r\nGO\r\n\r\n"
                                    "DENY CONNECT\r\nTO clerk\r\nGO");
    // Taking a grant option away cascades.
    TMSUser *other = shop.User("clerk");
    // This is the same object as clerk with its edits still pending. CREATE VIEW moves from the
    // revoked options to the denials and joins CONNECT; because it was loaded with grant option,
    // the whole statement now gets CASCADE.
    other->SetStPermissionState("CRVW", msgsDenied);
    EXPECT_TRUE(other->GetStPermissionsSQL().endsWith("DENY CONNECT, CREATE VIEW\r\nTO clerk CASCADE\r\nGO"));
}

TEST(MSUsers, TransactionsByVersionAndChanges)
{
    struct TCase {
        int version;
        std::function<void(TMSUser *)> change;
        // Chooses between New and Loaded: creating a principal can use other statements than
        // changing it, as the two login rows of version 9 show.
        bool isNew;
        bool expected;
    };
    // On 8 a change of login, password or role, or a new user, goes through procedures that refuse
    // a transaction, while a comment does not. On 9 that is left to the login change of an
    // existing user; from 10 on ALTER USER covers it.
    const TCase cases[] = {
        {8, [](TMSUser *u) { u->SetComment("c"); }, false, true},
        {8, [](TMSUser *u) { u->SetLogin("l"); }, false, false},
        {8, [](TMSUser *u) { u->SetPassword("p"); }, false, false},
        {8, [](TMSUser *u) { u->AddToRole("r"); }, false, false},
        {8, [](TMSUser *u) {}, true, false},
        {7, [](TMSUser *u) { u->SetDefaultSchema("s"); }, false, true},
        {9, [](TMSUser *u) { u->SetLogin("l"); }, false, false},
        {9, [](TMSUser *u) { u->SetLogin("l"); }, true, true},
        {9, [](TMSUser *u) { u->AddToRole("r"); }, false, true},
        {10, [](TMSUser *u) { u->SetLogin("l"); }, false, true},
        {11, [](TMSUser *u) {}, true, true},
    };
    // Names the failing row, counted from 0, because several rows share version and kind.
    int row = 0;
    for (const TCase &c : cases) {
        TModel model(c.version);
        TMSUser *user = c.isNew ? model.New("ann", msutSSUser) : model.Loaded("ann", msutSSUser);
        c.change(user);
        EXPECT_EQ(user->UseTransaction(), c.expected) << "row " << row;
        ++row;
    }
}

TEST(MSUsers, CopiesKeepWhatCreatingThemNeeds)
{
    TModel model(10);
    TMSUser *robot = model.Loaded("robot", msutSSUser);
    robot->SetWithoutLogin(true);
    // Already on the server for robot, but the copy is a new principal, so its CREATE script has
    // to write the membership again.
    robot->LoadRole("SalesRole");
    // Starts as another kind on purpose: the script below comes out right only if Assign brings
    // over what creation needs.
    TMSUser *copy = model.New("robot", msutNTUser);
    copy->Assign(robot);
    EXPECT_TRUE(copy->GetWithoutLogin());
    EXPECT_EQ(copy->GetCreateSQL(), "CREATE USER robot\r\n  WITHOUT LOGIN \r\nGO\r\n\r\n"
                                    "EXEC sp_addrolemember N'SalesRole', N'robot'\r\nGO");
    EXPECT_EQ(copy->GetExtPropertyLevels("robot"), "N'user', N'robot'");

    // A copy of a role whose members were edited is created with the
    // members it has now, not with those it lost.
    TMSUser *staff = model.Loaded("Staff", msutSqlRole);
    // carl and bob are loaded, carl is then removed and ann added. The copy gets bob and ann as
    // members to add, and no drop for carl.
    staff->LoadMember("carl");
    staff->LoadMember("bob");
    staff->RemoveMember("carl");
    staff->AddMember("ann");
    TMSUser *staffCopy = model.New("Staff", msutSqlRole);
    staffCopy->Assign(staff);
    EXPECT_EQ(staffCopy->GetCreateSQL(), "CREATE ROLE Staff\r\nGO\r\n\r\n"
                                         "EXEC sp_addrolemember N'Staff', N'bob'\r\nGO\r\n\r\n"
                                         "EXEC sp_addrolemember N'Staff', N'ann'\r\nGO");

    // Roles carry the class of a role in their identity.
    TMSUser *role = model.New("Staff", msutSqlRole);
    // Users and roles share the class TMSUser, so the kind decides which class the identity
    // reports.
    EXPECT_EQ(role->GetIdentifyingInfo()->GetObjectClass(), TMetaClassRef(typeid(TMSRole), false));
    EXPECT_EQ(copy->GetIdentifyingInfo()->GetObjectClass(), TMetaClassRef(typeid(TMSUser), false));
    TModel old(8);
    // On version 8 a role has no property levels, so the result is empty.
    EXPECT_EQ(old.New("Staff", msutSqlRole)->GetExtPropertyLevels("Staff"), "");
}

TEST(MSUsers, AppliedMembershipChangesBecomeLoaded)
{
    // ApplyChanges sends batches, so this test needs the open connection. The principals are not
    // loaded; the role is built by hand.
    TUsersShop shop("security2008.fixture", 10);
    TMSUser *role = shop.Users().AddItem();
    role->SetIdentity("Staff", QString(), 9);
    role->SetUserKind(msutSqlRole);
    // Comes before the member calls, so the removal of ann and the addition of cy are the changes
    // left to apply.
    role->ResetModifications(false);
    role->LoadMember("ann");
    role->LoadMember("bob");
    role->RemoveMember("ann");
    role->AddMember("cy");
    // The change runs in a transaction the user confirms.
    SetCommitConfirmation([](const QString &) { return true; });
    role->ApplyChanges();
    // The handler is shared by the whole process and is taken out again, or it would confirm the
    // commits of later tests.
    SetCommitConfirmation(nullptr);
    QStringList statements;
    // Apply sends more than the membership statements, such as those of the transaction, so just
    // the EXEC batches are compared.
    for (const QString &batch : shop.Fixture.Batches())
        if (batch.startsWith("EXEC"))
            statements << batch;
    // The GO lines of the script are absent: they separate batches and are not sent to the server.
    EXPECT_EQ(statements, QStringList({"EXEC sp_droprolemember N'Staff', N'ann'",
                                       "EXEC sp_addrolemember N'Staff', N'cy'"}));
    // After the apply ann's entry is gone and cy counts as loaded. If the old states stayed, the
    // next apply would repeat both statements.
    ASSERT_EQ(role->MemberList().RawCount(), 2);
    EXPECT_EQ(role->MemberList().RawEntry(0).State, msmsLoaded);
    EXPECT_EQ(role->MemberList().RawEntry(1).State, msmsLoaded);
    EXPECT_EQ(role->GetMembers(), QStringList({"bob", "cy"}));
    EXPECT_FALSE(role->IsModified());
    // Nothing is left to write, so applying twice is the same as applying once.
    EXPECT_EQ(role->GetAlterSQL(), "");
}
