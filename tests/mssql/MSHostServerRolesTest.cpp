// Server roles on the fixture connection: fixed roles from the login table's
// role flags before 2012, user-defined roles with owners and nesting after.

#include "mssql/server/MSHostSecurity.h"

#include "mssql/MSSQLBase.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Keeps the order of the collection, so comparing the result checks the sorting as well as the
// names.
QStringList names(const TMSServerRoles &roles)
{
    QStringList out;
    for (int i = 0; i < roles.Count(); ++i)
        out << roles.GetRole(i)->GetDisplayName();
    return out;
}

} // namespace

TEST(MSHostServerRoles, FixedRolesFromTheLoginFlags)
{
    // In alphabetical order, with bulkadmin first, so that mid(1) gives the seven roles of version
    // 7, which does not have it.
    const QStringList eight{"bulkadmin",     "dbcreator",   "diskadmin",  "processadmin",
                            "securityadmin", "serveradmin", "setupadmin", "sysadmin"};
    struct Case {
        int version;
        QStringList roles;
        QStringList dbcreator;
    } cases[] = {
        {7, eight.mid(1), {"loader"}},
        {8, eight, {"loader"}},
        {9, eight, {"loader"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        HostObjects f(c.version);
        TMSServerRoles *roles = f.host->ServerRoles();
        roles->LoadAll();
        // One query over the logins fills all the roles, with no further query for each role.
        ASSERT_EQ(f.Batches().size(), 1);
        // The query must not name the bulkadmin column on version 7, where it does not exist and
        // the whole load would fail.
        EXPECT_EQ(f.Batches()[0].contains(QStringLiteral("bulkadmin")), c.version >= 8);
        EXPECT_EQ(names(*roles), c.roles);
        EXPECT_EQ(roles->FindRole("sysadmin")->Members, (QStringList{"BUILTIN\\Administrators", "sa"}));
        EXPECT_EQ(roles->FindRole("dbcreator")->Members, c.dbcreator);
        EXPECT_EQ(roles->FindRole("diskadmin")->Members, QStringList{"CORP\\ops"});
        EXPECT_EQ(roles->FindRole("securityadmin")->Members, QStringList{"sec"});
        if (c.version >= 8)
            EXPECT_EQ(roles->FindRole("bulkadmin")->Members, QStringList{"loader"});
        for (int i = 0; i < roles->Count(); ++i) {
            TMSServerRole *role = roles->GetRole(i);
            // Loaded roles must come out clean: a fixed role that counted as new or modified would
            // be scripted without any change by the user.
            EXPECT_TRUE(role->IsFixedRole);
            EXPECT_TRUE(role->IsSystemObject());
            EXPECT_FALSE(role->GetModified());
            EXPECT_FALSE(role->IsNew);
        }
    }
}

TEST(MSHostServerRoles, FixedRoleRefreshAndUnknownNames)
{
    HostObjects f(9);
    TMSServerRoles *roles = f.host->ServerRoles();
    roles->LoadAll();
    TMSServerRole *sysadmin = roles->FindRole("sysadmin");
    f.Clear();
    sysadmin->Refresh();
    // The second call shows that a refresh replaces the members. If it appended them, each login
    // would be listed twice.
    sysadmin->Refresh();
    EXPECT_EQ(sysadmin->Members, (QStringList{"BUILTIN\\Administrators", "sa"}));
    EXPECT_FALSE(sysadmin->GetModified());
    EXPECT_EQ(f.Batches().size(), 2);
    // The role name is used as a column name in this text, which is why a refresh accepts only
    // names of known fixed roles. Logins whose names are framed in ## are left out.
    EXPECT_EQ(f.Batches()[0], "SELECT l.loginname, l.sysadmin FROM master.dbo.syslogins l "
                              "WHERE l.name NOT LIKE '##%##' AND l.sysadmin = 1 ORDER BY l.name");

    // A name that is not a fixed role never reaches the query text.
    for (const char *name : {"sysadmin = 1 OR 1", "sysadmin--", "owner", "bulkadmin"}) {
        SCOPED_TRACE(name);
        // bulkadmin is a fixed role from version 8 on, so it is tried on version 7, where it has
        // to be refused like the other names.
        HostObjects g(name == QLatin1String("bulkadmin") ? 7 : 9);
        auto *role = static_cast<TMSServerRole *>(g.host->ServerRoles()->AddItem());
        role->SetName(QString::fromUtf8(name));
        // The name is checked before anything is sent, so the exception comes with no batch at
        // all.
        EXPECT_THROW(role->Refresh(), ENoItem);
        EXPECT_TRUE(g.Batches().isEmpty());
    }

    // The collection refresh loads only an empty list.
    HostObjects e(8);
    // The first refresh finds the list empty and loads the eight roles. The second finds them
    // there and sends nothing.
    e.host->ServerRoles()->Refresh();
    EXPECT_EQ(e.host->ServerRoles()->Count(), 8);
    e.Clear();
    e.host->ServerRoles()->Refresh();
    EXPECT_TRUE(e.Batches().isEmpty());
}

TEST(MSHostServerRoles, MemberStatementPerVersion)
{
    // Version 10 calls procedures, which take names as N'' literals with doubled quotes. Version
    // 11 uses ALTER SERVER ROLE, where names are identifiers, bracketed only when needed:
    // AppAdmins stays plain, App Admins gets brackets, and a]b becomes [a]]b].
    HostObjects old(10);
    EXPECT_EQ(TMSServerRole::MemberStatement(*old.host, true, "CORP\\o'neil", "sysadmin"),
              "EXEC sp_addsrvrolemember N'CORP\\o''neil', N'sysadmin'\r\nGO");
    EXPECT_EQ(TMSServerRole::MemberStatement(*old.host, false, "sa", "diskadmin"),
              "EXEC sp_dropsrvrolemember N'sa', N'diskadmin'\r\nGO");
    HostObjects now(11);
    EXPECT_EQ(TMSServerRole::MemberStatement(*now.host, true, "CORP\\dev", "App Admins"),
              "ALTER SERVER ROLE [App Admins]\r\n  ADD MEMBER [CORP\\dev]\r\nGO");
    EXPECT_EQ(TMSServerRole::MemberStatement(*now.host, false, "a]b", "AppAdmins"),
              "ALTER SERVER ROLE AppAdmins\r\n  DROP MEMBER [a]]b]\r\nGO");

    // Before 2012 a change of a fixed role's members scripts the procedures,
    // outside a transaction, and a new role yields only its members.
    old.host->ServerRoles()->LoadAll();
    TMSServerRole *disk = old.host->ServerRoles()->FindRole("diskadmin");
    // The script comes from the difference to the loaded members: CORP\ops is gone and is dropped,
    // loader is new and is added.
    disk->Members = QStringList{"loader"};
    bool tx = true;
    // sp_addsrvrolemember and sp_dropsrvrolemember refuse to run inside a user transaction, so the
    // flag has to come back false.
    EXPECT_EQ(script(disk, &tx), "EXEC sp_dropsrvrolemember N'CORP\\ops', N'diskadmin'\r\nGO\r\n\r\n"
                                 "EXEC sp_addsrvrolemember N'loader', N'diskadmin'\r\nGO");
    EXPECT_FALSE(tx);
    auto *fresh = static_cast<TMSServerRole *>(old.host->ServerRoles()->AddItem());
    fresh->SetName("mine");
    fresh->Members = QStringList{"sa"};
    EXPECT_EQ(script(fresh), "EXEC sp_addsrvrolemember N'sa', N'mine'\r\nGO");
}

TEST(MSHostServerRoles, UserRolesWithOwnersAndNesting)
{
    HostObjects f(11);
    TMSServerRoles *roles = f.host->ServerRoles();
    roles->LoadAll();
    EXPECT_EQ(f.Batches().size(), 2); // the roles and one membership query for all
    EXPECT_EQ(names(*roles), (QStringList{"AppAdmins", "Auditors", "bulkadmin", "public", "sysadmin"}));
    TMSServerRole *app = roles->FindRole("AppAdmins");
    TMSServerRole *auditors = roles->FindRole("Auditors");
    // The same membership is seen from both ends: Auditors is listed in Members here and AppAdmins
    // in the MemberOf of Auditors below.
    EXPECT_EQ(app->Members, (QStringList{"Auditors", "CORP\\dev"}));
    EXPECT_TRUE(app->MemberOf.isEmpty());
    EXPECT_EQ(auditors->Members, QStringList{"audit1"});
    EXPECT_EQ(auditors->MemberOf, QStringList{"AppAdmins"});
    EXPECT_EQ(auditors->OwnLogin, "CORP\\boss");
    EXPECT_EQ(app->Sid, "0C1A2B3C");
    EXPECT_EQ(app->PrincipalId, 267);
    EXPECT_FALSE(app->IsSystemObject());
    EXPECT_TRUE(roles->FindRole("public")->IsSystemObject());
    EXPECT_TRUE(roles->FindRole("sysadmin")->IsSystemObject());
    // public is a system object without being a fixed role, so the two checks cannot replace each
    // other.
    EXPECT_FALSE(roles->FindRole("public")->IsFixedRole);
    for (int i = 0; i < roles->Count(); ++i)
        EXPECT_FALSE(roles->GetRole(i)->GetModified());

    // Its own refresh reads the same.
    TMSServerRole copy;
    // The copy keeps the lists as they were loaded, so that the refreshed role can be compared
    // with them.
    copy.Assign(auditors);
    auditors->Refresh();
    EXPECT_EQ(auditors->Members, copy.Members);
    EXPECT_EQ(auditors->MemberOf, copy.MemberOf);
    // The baseline lists are renewed by a refresh too; otherwise the next script would see changes
    // that nobody made.
    EXPECT_EQ(auditors->LoadedMemberOf, QStringList{"AppAdmins"});

    // Fixed roles and public get no CREATE SERVER ROLE.
    QString create;
    roles->FindRole("sysadmin")->GetCreateScript(create);
    EXPECT_EQ(create, "ALTER SERVER ROLE sysadmin\r\n  ADD MEMBER sa\r\nGO");
    // The string still holds the script of sysadmin, and GetCreateScript replaces it instead of
    // adding to it.
    app->GetCreateScript(create);
    EXPECT_EQ(create, "CREATE SERVER ROLE AppAdmins AUTHORIZATION sa\r\nGO\r\n\r\n"
                      "ALTER SERVER ROLE AppAdmins\r\n  ADD MEMBER Auditors\r\nGO\r\n\r\n"
                      "ALTER SERVER ROLE AppAdmins\r\n  ADD MEMBER [CORP\\dev]\r\nGO");
}

TEST(MSHostServerRoles, ChangeAndDropScripts)
{
    HostObjects f(11);
    TMSServerRoles *roles = f.host->ServerRoles();
    roles->LoadAll();
    TMSServerRole *app = roles->FindRole("AppAdmins");
    // The drop of a role with two members.
    EXPECT_EQ(roles->GetDropScript(app->GetIndex()),
              "ALTER SERVER ROLE AppAdmins\r\n  DROP MEMBER Auditors\r\nGO\r\n\r\n"
              "ALTER SERVER ROLE AppAdmins\r\n  DROP MEMBER [CORP\\dev]\r\nGO\r\n\r\n"
              "DROP SERVER ROLE AppAdmins\r\nGO");

    app->SetOwnLogin("sa"); // same owner: no mark
    EXPECT_FALSE(app->GetModified());
    app->SetOwnLogin("CORP\\boss");
    // The list is edited directly, with no setter to note it. The change is found by comparing
    // Members with LoadedMembers when the script is built.
    app->Members.removeAll("CORP\\dev");
    bool tx = false;
    EXPECT_EQ(script(app, &tx), "ALTER AUTHORIZATION ON SERVER ROLE::AppAdmins TO [CORP\\boss]\r\nGO\r\n\r\n"
                                "ALTER SERVER ROLE AppAdmins\r\n  DROP MEMBER [CORP\\dev]\r\nGO");
    // ALTER SERVER ROLE may run in a transaction, so the flag is turned on here, unlike with the
    // procedures before version 11.
    EXPECT_TRUE(tx);

    // A rename, and membership both ways: drops before adds.
    TMSServerRole *auditors = roles->FindRole("Auditors");
    // The rename is the first statement and the only one that uses the old name. Those after it
    // must say Audit Team, because Auditors no longer exists by then.
    auditors->SetName("Audit Team");
    auditors->MemberOf.clear();
    auditors->Members << "CORP\\new";
    // AppAdmins was cleared and sysadmin put in, which gives one drop and one add. Both statements
    // alter the containing role, with this role as the member.
    auditors->MemberOf << "sysadmin";
    EXPECT_EQ(script(auditors), "ALTER SERVER ROLE Auditors\r\n  WITH NAME = [Audit Team]\r\nGO\r\n\r\n"
                                "ALTER SERVER ROLE AppAdmins\r\n  DROP MEMBER [Audit Team]\r\nGO\r\n\r\n"
                                "ALTER SERVER ROLE [Audit Team]\r\n  ADD MEMBER [CORP\\new]\r\nGO\r\n\r\n"
                                "ALTER SERVER ROLE sysadmin\r\n  ADD MEMBER [Audit Team]\r\nGO");

    // A new role with its containers.
    auto *fresh = static_cast<TMSServerRole *>(roles->AddItem());
    // No owner is set, so CREATE SERVER ROLE gets no AUTHORIZATION clause. The role must exist
    // before it can be added to AppAdmins, so that statement comes second.
    fresh->SetName("Ops");
    fresh->MemberOf << "AppAdmins";
    EXPECT_EQ(script(fresh),
              "CREATE SERVER ROLE Ops\r\nGO\r\n\r\nALTER SERVER ROLE AppAdmins\r\n  ADD MEMBER Ops\r\nGO");

    // A successful apply makes the changes the new baseline.
    f.Clear();
    // The owner change and the removed member from above are still pending and are sent here,
    // inside a transaction. LoadedMembers then takes over the current members, so a script built
    // right after is empty.
    app->Apply();
    EXPECT_FALSE(app->GetModified());
    EXPECT_EQ(app->LoadedMembers, QStringList{"Auditors"});
    EXPECT_EQ(script(app), "");
    EXPECT_EQ(f.Journal().first(), "begin");
}
