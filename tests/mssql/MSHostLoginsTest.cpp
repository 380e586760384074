// Logins on the fixture connection: create scripts per version and login
// type, masked and not, the change script in the order of its marks, the
// drop forms, the loads of each version, and the password's lifetime.

#include "mssql/server/MSHostLogins.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// A new login of the given type on the fixture's host.
TMSLogin *newLogin(HostObjects &f, const QString &name, qint16 type)
{
    // AddItem hands back the collection's base item type, hence the cast. The item stays in its
    // new state here, so script() will give a create script for it and not a change script.
    auto *login = static_cast<TMSLogin *>(f.host->Logins()->AddItem());
    login->SetName(name);
    login->LoginType = type;
    // Both fields carry the kind: type 1 is a Windows login, so IsNtName is true for it, while
    // types 0, 2 and 3 leave it false.
    login->IsNtName = type == 1;
    return login;
}

// A login as loaded (not new, nothing changed), of the given type.
TMSLogin *loadedLogin(HostObjects &f, const QString &name, qint16 type)
{
    // The name and type are set first, so that they count as the loaded state. After
    // SetModified(false) a further SetName is held as a rename, and script() gives the change
    // script.
    TMSLogin *login = newLogin(f, name, type);
    login->SetModified(false);
    return login;
}

} // namespace

// Runs each kind of login against two versions before 2005 and three from it on, and compares
// three texts: the masked create script, the display script and the unmasked script. The unmasked
// expectation is derived from the masked one by swapping the mask literal for N'Pa''ss1', so the
// two may differ in the password alone.
TEST(MSHostLogins, CreateScriptsPerVersionAndTypeMaskedAndNot)
{
    // Per kind: the text before 2005 and from 2005 on (null: refused), with
    // the password masked; unmasked the password stands in its place.
    const struct {
        // Used in the trace message, to tell which row and version failed.
        const char *kind;
        // Also the index into names below: 0 is the SQL Server login, 1 Windows, 2 certificate, 3
        // asymmetric key.
        qint16 type;
        bool denied;
        // A null old text means that versions 7 and 8 have no way to create this kind, so the
        // builder must throw instead of returning some text.
        const char *old, *modern;
    } kinds[] = {
        // MUST_CHANGE needs both checks; CREATE LOGIN checks expiration only
        // when told to.
        {"SQL Server login", 0, false,
         "EXEC sp_addlogin N'app''s', @passwd = N'******', @defdb = N'Sales', @deflanguage = "
         "N'English'\r\nGO",
         "CREATE LOGIN [app's] WITH PASSWORD = N'******' \r\n  MUST_CHANGE,\r\n  DEFAULT_DATABASE = "
         "Sales,\r\n"
         "  DEFAULT_LANGUAGE = English,\r\n  CHECK_EXPIRATION = ON,\r\n  CREDENTIAL = AppCred \r\nGO"},
        {"Windows login", 1, false,
         "EXEC sp_grantlogin N'CORP\\dev'\r\nGO\r\n\r\nEXEC sp_defaultdb N'CORP\\dev', N'Sales'\r\nGO\r\n\r\n"
         "EXEC sp_defaultlanguage N'CORP\\dev', N'English'\r\nGO",
         "CREATE LOGIN [CORP\\dev]\r\n  FROM WINDOWS WITH\r\n  DEFAULT_DATABASE = Sales,\r\n  "
         "DEFAULT_LANGUAGE = "
         "English\r\nGO"},
        // From 2005 on the denial is its own statement of the change script.
        {"denied Windows login", 1, true,
         "EXEC sp_grantlogin N'CORP\\dev'\r\nGO\r\n\r\nEXEC sp_denylogin N'CORP\\dev'\r\nGO\r\n\r\n"
         "EXEC sp_defaultdb N'CORP\\dev', N'Sales'\r\nGO\r\n\r\nEXEC sp_defaultlanguage N'CORP\\dev', "
         "N'English'\r\nGO",
         "CREATE LOGIN [CORP\\dev]\r\n  FROM WINDOWS WITH\r\n  DEFAULT_DATABASE = Sales,\r\n  "
         "DEFAULT_LANGUAGE = "
         "English\r\nGO"},
        {"certificate", 2, false, nullptr, "CREATE LOGIN certlogin FROM CERTIFICATE [Login Cert]\r\nGO"},
        {"asymmetric key", 3, false, nullptr, "CREATE LOGIN keylogin FROM ASYMMETRIC KEY LoginKey\r\nGO"},
    };
    // Indexed by login type and not by row, so both Windows rows share CORP\dev. The names
    // exercise quoting as well: app's becomes N'app''s' as a literal but [app's] as an identifier,
    // the backslash needs brackets, and certlogin stays bare.
    const char *names[] = {"app's", "CORP\\dev", "certlogin", "keylogin"};
    // The syntax switches at 9: versions 7 and 8 expect the procedure calls, while 9, 10 and 11
    // share one CREATE LOGIN text.
    for (int version : {7, 8, 9, 10, 11}) {
        for (const auto &k : kinds) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(version).arg(QLatin1String(k.kind)).toStdString());
            // Each combination gets its own host, so no login from an earlier round is left in the
            // collection.
            HostObjects f(version);
            TMSLogin *login = newLogin(f, QString::fromLatin1(names[k.type]), k.type);
            login->DenyLogin = k.denied;
            // Certificate and key logins get no defaults, and their expected text has no option
            // list at all.
            login->DefaultDatabase = k.type <= 1 ? QStringLiteral("Sales") : QString();
            login->DefaultLanguage = k.type <= 1 ? QStringLiteral("English") : QString();
            // The checks are on for each type, but they may show up in a SQL Server login alone.
            // Even there the policy leaves no trace when on, since that is the server's default
            // for CREATE LOGIN.
            login->CheckPolicy = true;
            login->CheckExpiration = true;
            login->MustChange = k.type == 0;
            login->CredentialName = k.type == 0 ? QStringLiteral("AppCred") : QString();
            // Both names are set whatever the type, so the text must pick its source by LoginType
            // and not by which field happens to be filled.
            login->CertificateName = QStringLiteral("Login Cert");
            login->AsymmetricKeyName = QStringLiteral("LoginKey");
            if (k.type == 0)
                login->SetPassword(QStringLiteral("Pa'ss1"));
            const char *expected = version >= 9 ? k.modern : k.old;
            if (!expected) {
                // The refusal has to come from the builder itself and also reach the caller
                // through script(), so neither path can give out a partial text.
                EXPECT_THROW(login->BuildCreateLogin(true), EMSHostObjectError);
                EXPECT_THROW(script(login), EMSHostObjectError);
                continue;
            }
            const QString masked = login->BuildCreateLogin(true);
            EXPECT_EQ(masked, QString::fromUtf8(expected));
            // No masked text holds the password the caller set.
            EXPECT_FALSE(masked.contains(QStringLiteral("Pa'ss1")));
            // Inside a literal the quote is doubled, so the password could also appear in this
            // spelling. Both have to be looked for.
            EXPECT_FALSE(masked.contains(QStringLiteral("Pa''ss1")));
            QString display;
            // The text meant for display takes the masked path, although this login does have a
            // password set.
            login->GetCreateScript(display);
            EXPECT_EQ(display, masked);
            // Replacing the mask in the masked text gives the whole expected script, which also
            // proves that the rest of the text does not depend on masking.
            EXPECT_EQ(login->BuildCreateLogin(false),
                      QString(masked).replace(QStringLiteral("N'******'"), QStringLiteral("N'Pa''ss1'")));
        }
    }
    // A Windows login with only a default language gets WITH before it.
    HostObjects f(9);
    // DefaultDatabase stays empty, so the language is the first option and must follow WITH
    // directly, without a leading comma.
    TMSLogin *login = newLogin(f, QStringLiteral("CORP\\dev"), 1);
    login->DefaultLanguage = QStringLiteral("English");
    EXPECT_EQ(login->BuildCreateLogin(false),
              "CREATE LOGIN [CORP\\dev]\r\n  FROM WINDOWS WITH\r\n  DEFAULT_LANGUAGE = English\r\nGO");
    // A new denied Windows login on 2005: the create, then the denial,
    // outside a transaction.
    login->DenyLogin = true;
    // Mark 1 goes with DenyLogin. With it set, the script has a second batch, whereas
    // BuildCreateLogin alone gives only the CREATE LOGIN part.
    login->SetChanged(1);
    // Starts as the opposite of the expected value, so the check below fails if script() leaves
    // the flag untouched.
    bool tx = true;
    EXPECT_EQ(script(login, &tx), "CREATE LOGIN [CORP\\dev]\r\n  FROM WINDOWS WITH\r\n  DEFAULT_LANGUAGE = "
                                  "English\r\nGO\r\n\r\nEXEC sp_denylogin N'CORP\\dev'\r\nGO");
    EXPECT_FALSE(tx);
}

TEST(MSHostLogins, NewSqlLoginWithoutPasswordIsRefused)
{
    // One version on each side of the syntax switch, since the password goes into sp_addlogin on 8
    // and into CREATE LOGIN on 9.
    for (int version : {8, 9}) {
        HostObjects f(version);
        TMSLogin *login = newLogin(f, QStringLiteral("nopass"), 0);
        EXPECT_THROW(script(login), EMSHostObjectError);
        // A null string does not count as a password, so the login is refused just as if
        // SetPassword had not been called.
        login->SetPassword(QString());
        EXPECT_THROW(script(login), EMSHostObjectError);
        EXPECT_THROW(login->Apply(), EMSHostObjectError);
        // The refusal comes before any batch is sent, so the server is left as it was.
        EXPECT_TRUE(f.Journal().isEmpty());
        // The display text still shows the login, masked.
        QString display;
        // GetCreateScript does not ask for a password: the mask stands in its place either way.
        // Loaded logins depend on this, because they have no password value and still need a
        // create text.
        login->GetCreateScript(display);
        EXPECT_TRUE(display.contains(QStringLiteral("******")));
    }
}

TEST(MSHostLogins, ChangeScriptOf2005InTheOrderOfItsMarks)
{
    // All changes are made on one login and compared as one text, so moving any statement fails
    // the test. The rename comes first and is the one statement that uses the old name for the
    // login; each later statement naming the login must use [app user].
    HostObjects f(9, loginsFixture(9));
    TMSLogin *login = loadedLogin(f, QStringLiteral("appuser"), 0);
    // These two equal lists form the loaded state of the roles, against which the later assignment
    // is compared.
    login->ServerRoles = QStringList{QStringLiteral("dbcreator")};
    login->LoadedServerRoles = login->ServerRoles;
    login->SetName(QStringLiteral("app user"));
    login->CheckPolicy = true;
    login->CheckExpiration = true;
    login->MustChange = true;
    // An empty credential together with its mark means removal, which gives WITH NO CREDENTIAL
    // rather than no statement.
    login->CredentialName.clear();
    // Unlocking has no statement of its own here: it ends up as the UNLOCK option of the password
    // statement, next to MUST_CHANGE.
    login->Locked = false;
    login->Disabled = true;
    login->DefaultDatabase = QStringLiteral("Sales");
    login->DefaultLanguage = QStringLiteral("English");
    login->SetPassword(QStringLiteral("N3w'pw"));
    // The marks tell the change script which properties to write. The login was cleared of changes
    // when it was made, so they are set by hand for the fields assigned above.
    for (int mark : {2, 3, 5, 6, 7, 8, 9, 10})
        login->SetChanged(mark);
    // Roles need no mark. The script compares this list with LoadedServerRoles: dbcreator is
    // missing now and gets dropped, sysadmin is new and gets added, in that order.
    login->ServerRoles = QStringList{QStringLiteral("sysadmin")};
    // One user-mapping change, one database and one server permission.
    TMSLoginUserMappingItem *item = login->UserMapping->Add();
    item->DatabaseName = QStringLiteral("Sales");
    item->UserName = QStringLiteral("appuser");
    item->DefaultSchema = QStringLiteral("sales");
    // The user exists and its item counts as loaded, so a changed schema gives ALTER USER and not
    // the creation of a user.
    item->Mapped = true;
    item->NotLoaded = false;
    // The marks of a mapping item are numbered apart from those of the login: 2 is the default
    // schema here, but the default database on a login.
    item->SetChanged(2);
    TMSBaseGrant *db = login->DatabaseGrants->AddEntry();
    db->SecurableClass = 6;
    db->SecurableName = QStringLiteral("Sales");
    TMSBaseGrant *server = login->ServerGrants->AddEntry();
    // A server entry needs no securable name. Its pending pair of CL and G comes out as GRANT
    // CONTROL SERVER.
    server->SecurableClass = 16;
    TMSBaseGrant::SetPair(server->PendingStates, QStringLiteral("CL"), QStringLiteral("G"));
    // The builtin list of this fixture has no database permissions: the
    // database entry's pending state is skipped.
    TMSBaseGrant::SetPair(db->PendingStates, QStringLiteral("CO"), QStringLiteral("G"));
    // The mapping batch switches to Sales and the server permission to master, so the script has
    // to end with USE Sales to leave the connection in the database it started from.
    f.host->SetDatabaseName(QStringLiteral("Sales"));

    bool tx = true;
    const QString s = script(login, &tx);
    EXPECT_EQ(s, "ALTER LOGIN appuser\r\n WITH NAME = [app user] \r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user]\r\nWITH CHECK_POLICY = ON\r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user]\r\nWITH CHECK_EXPIRATION = ON\r\nGO\r\n\r\n"
                 // One statement sets the password, with its options.
                 "ALTER LOGIN [app user] WITH PASSWORD = N'N3w''pw' MUST_CHANGE UNLOCK\r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user]\r\nWITH NO CREDENTIAL\r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user] DISABLE\r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user]\r\nWITH DEFAULT_DATABASE = Sales\r\nGO\r\n\r\n"
                 "ALTER LOGIN [app user]\r\nWITH DEFAULT_LANGUAGE = English\r\nGO\r\n\r\n"
                 "EXEC sp_dropsrvrolemember N'app user', N'dbcreator'\r\nGO\r\n\r\n"
                 "EXEC sp_addsrvrolemember N'app user', N'sysadmin'\r\nGO\r\n\r\n"
                 "USE Sales\r\nGO\r\n\r\n"
                 "ALTER USER appuser\r\n  WITH DEFAULT_SCHEMA = sales\r\nGO\r\n\r\n"
                 "USE master\r\nGO\r\n\r\n"
                 "GRANT CONTROL SERVER\r\nTO [app user]\r\nGO\r\n\r\n"
                 "USE Sales\r\nGO");
    // Roles before 2012 and the password both keep it out of a transaction.
    EXPECT_FALSE(tx);
}

TEST(MSHostLogins, DefaultDatabaseRolesAndTransactions)
{
    {
        // Before 2005 the default database is set by a procedure call. Both arguments are
        // literals, so the quotes in app'user and Sales'db are doubled, and the call stays outside
        // a transaction.
        HostObjects f(8);
        TMSLogin *login = loadedLogin(f, QStringLiteral("app'user"), 0);
        login->DefaultDatabase = QStringLiteral("Sales'db");
        login->SetChanged(2);
        bool tx = true;
        EXPECT_EQ(script(login, &tx), "EXEC sp_defaultdb N'app''user', N'Sales''db'\r\nGO");
        EXPECT_FALSE(tx);
    }
    {
        // The same mark on 2005 gives an ALTER LOGIN, which may run inside a transaction. The flag
        // starts as false here, so the true must come from script().
        HostObjects f(9);
        TMSLogin *login = loadedLogin(f, QStringLiteral("appuser"), 0);
        login->DefaultDatabase = QStringLiteral("Sales");
        login->SetChanged(2);
        bool tx = false;
        EXPECT_EQ(script(login, &tx), "ALTER LOGIN appuser\r\nWITH DEFAULT_DATABASE = Sales\r\nGO");
        EXPECT_TRUE(tx);
    }
    // The same role change in its two forms. SQL Server does not run the role procedures inside a
    // user transaction, while ALTER SERVER ROLE can take part in one, so the flag changes along
    // with the syntax.
    const struct {
        int version;
        const char *script;
        bool transaction;
    } roles[] = {
        {9,
         "EXEC sp_dropsrvrolemember N'appuser', N'dbcreator'\r\nGO\r\n\r\n"
         "EXEC sp_addsrvrolemember N'appuser', N'sysadmin'\r\nGO",
         false},
        {11,
         "ALTER SERVER ROLE dbcreator\r\n  DROP MEMBER appuser\r\nGO\r\n\r\n"
         "ALTER SERVER ROLE sysadmin\r\n  ADD MEMBER appuser\r\nGO",
         true},
    };
    for (const auto &c : roles) {
        HostObjects f(c.version);
        TMSLogin *login = loadedLogin(f, QStringLiteral("appuser"), 0);
        login->ServerRoles = QStringList{QStringLiteral("dbcreator")};
        // While the two lists are equal there is nothing to script. The next assignment alone
        // makes the difference.
        login->LoadedServerRoles = login->ServerRoles;
        login->ServerRoles = QStringList{QStringLiteral("sysadmin")};
        // No SetChanged was called, so GetModified has to notice the changed role list by itself;
        // otherwise a login with only new roles would look untouched.
        EXPECT_TRUE(login->GetModified());
        // Seeded with the wrong answer, so that a flag script() does not write is caught in both
        // cases.
        bool tx = !c.transaction;
        EXPECT_EQ(script(login, &tx), QString::fromUtf8(c.script));
        EXPECT_EQ(tx, c.transaction);
    }
}

TEST(MSHostLogins, ChangesWithoutAStatementBefore2005AreRefusedBeforeAnythingRuns)
{
    for (int version : {7, 8}) {
        // The value -1 stands for a rename, which is made through SetName and not through a mark.
        for (int mark : {-1, 5, 6, 7, 8, 9, 10}) {
            SCOPED_TRACE(QStringLiteral("%1/%2").arg(version).arg(mark).toStdString());
            // Both versions use the fixture text of version 8, so the host's version is what
            // differs between the two rounds.
            HostObjects f(version, loginsFixture(8));
            TMSLogin *login = loadedLogin(f, QStringLiteral("appuser"), 0);
            login->DefaultDatabase = QStringLiteral("Sales");
            // The default database does have a statement on 7 and 8. It is pending next to the
            // refused change to show that Apply checks the whole set first: running changes one by
            // one would leave sp_defaultdb in the journal.
            login->SetChanged(2);
            if (mark < 0)
                login->SetName(QStringLiteral("renamed"));
            else
                login->SetChanged(mark);
            login->SetPassword(QStringLiteral("x"));
            // Starting from an empty journal lets the last check speak about Apply alone.
            f.Clear();
            EXPECT_THROW(login->Apply(), EMSHostObjectError);
            EXPECT_TRUE(f.Journal().isEmpty());
        }
    }
}

TEST(MSHostLogins, RenameOfAWindowsLoginIsRefused)
{
    HostObjects f(9);
    TMSLogin *login = loadedLogin(f, QStringLiteral("CORP\\dev"), 1);
    // The version is 9, where a SQL Server login may be renamed with ALTER LOGIN, so the refusal
    // here depends on the login's type and not on the server.
    login->SetName(QStringLiteral("CORP\\dev2"));
    EXPECT_THROW(login->Apply(), EMSHostObjectError);
    EXPECT_TRUE(f.Journal().isEmpty());
}

TEST(MSHostLogins, DropForms)
{
    // From 2005 on one statement drops both kinds. Before that the kind picks the procedure:
    // sp_revokelogin for a Windows login, sp_droplogin for the other.
    const struct {
        int version;
        bool windows;
        const char *script;
        bool transaction;
    } cases[] = {
        {9, false, "DROP LOGIN [app user]\r\nGO", true},
        {9, true, "DROP LOGIN [app user]\r\nGO", true},
        {8, true, "EXEC sp_revokelogin N'app user'\r\nGO", false},
        {8, false, "EXEC sp_droplogin N'app user'\r\nGO", false},
    };
    for (const auto &c : cases) {
        HostObjects f(c.version);
        TMSLogin *login = loadedLogin(f, QStringLiteral("app user"), c.windows ? 1 : 0);
        // The drop script is asked of the collection by index, so the index is taken from the item
        // at the time of the call.
        EXPECT_EQ(f.host->Logins()->GetDropScript(login->GetIndex()), c.script);
        // The transaction answer belongs to the collection and follows the version alone: both
        // rows of 8 give false and both rows of 9 give true.
        EXPECT_EQ(f.host->Logins()->DropInTransaction(), c.transaction);
    }
}

TEST(MSHostLogins, LoginsOfEachVersionLoad)
{
    {
        HostObjects f(8, loginsFixture(8));
        TMSLogins *logins = f.host->Logins();
        logins->LoadAll();
        // The count is asserted before the lookups, so a failed load stops here and does not go on
        // to use logins that were not found.
        ASSERT_EQ(logins->Count(), 2);
        TMSLogin *app = logins->FindLogin(QStringLiteral("appuser"));
        ASSERT_NE(app, nullptr);
        // Before 2012 the roles come from one flag column per fixed role, so the list follows the
        // order of the roles and not the alphabet: dbcreator stands before bulkadmin.
        EXPECT_EQ(app->ServerRoles, (QStringList{"dbcreator", "bulkadmin"}));
        EXPECT_EQ(app->LoginType, 0);
        // A loaded login has no password value at all, which keeps it apart from one whose
        // password was set by the user.
        EXPECT_FALSE(app->Password.has_value());
        TMSLogin *dev = logins->FindLogin(QStringLiteral("CORP\\dev"));
        EXPECT_EQ(dev->ServerRoles, (QStringList{"sysadmin", "securityadmin"}));
        EXPECT_EQ(dev->LoginType, 1);
        EXPECT_TRUE(dev->DenyLogin);
        // No language matched by name: the alias match serves.
        EXPECT_EQ(dev->DefaultLanguage, "Deutsch");
        EXPECT_EQ(dev->LanguageName, "German");
        // Filling the fields and roles from the server must not count as a change.
        EXPECT_FALSE(app->GetModified());
    }
    {
        HostObjects f(9, loginsFixture(9));
        TMSLogins *logins = f.host->Logins();
        logins->LoadAll();
        ASSERT_EQ(logins->Count(), 5);
        const struct {
            const char *name;
            qint16 type;
        } types[] = {{"appuser", 0}, {"certlogin", 2}, {"CORP\\dev", 1}, {"CORP\\devs", 1}, {"keylogin", 3}};
        // Five logins cover all four types, with two Windows logins sharing type 1.
        for (const auto &t : types)
            EXPECT_EQ(logins->FindLogin(QString::fromUtf8(t.name))->LoginType, t.type) << t.name;
        TMSLogin *app = logins->FindLogin(QStringLiteral("appuser"));
        EXPECT_TRUE(app->CheckPolicy);
        EXPECT_FALSE(app->CheckExpiration);
        EXPECT_TRUE(app->Locked);
        EXPECT_EQ(app->CredentialName, "AppCred");
        EXPECT_EQ(app->DefaultLanguage, "us_english");
        EXPECT_EQ(logins->FindLogin(QStringLiteral("certlogin"))->CertificateName, "LoginCert");
        EXPECT_EQ(logins->FindLogin(QStringLiteral("keylogin"))->AsymmetricKeyName, "LoginKey");
        // A language whose name reads "???" shows its alias.
        EXPECT_EQ(logins->FindLogin(QStringLiteral("CORP\\dev"))->LanguageName, "Deutsch");
        TMSLogin *devs = logins->FindLogin(QStringLiteral("CORP\\devs"));
        EXPECT_TRUE(devs->Disabled);
        // The two language fields may differ: DefaultLanguage holds Français, the name set for the
        // login, while LanguageName holds French for the reader.
        EXPECT_EQ(devs->LanguageName, "French");
        EXPECT_EQ(devs->DefaultLanguage, "Français");
        // One login re-read by name.
        app->Refresh();
        // Refresh works on the item already held by the caller, so the same pointer is used to
        // check the values read again.
        EXPECT_EQ(app->DefaultDatabase, "Sales");
    }
}

TEST(MSHostLogins, RolesOf2012ComeFromTheMembershipQueryWalkedAcrossLogins)
{
    // The repeated row gives 80 logins, each with the sysadmin flag set to 1, so a loader that
    // still read the flags would give all of them that role. The memberships come in text order of
    // the member, with l70 ahead of l9, while the login rows run by number; the lookup must
    // therefore cope with a jump forward and then one back.
    const QString logins = QStringLiteral(R"(
rule ^SELECT l\.name, l\.createdate, .* FROM master\.\.syslogins l .*ORDER BY l\.name$
  result
    column name sysname
    column createdate datetime
    column updatedate datetime
    column dbname sysname
    column denylogin int
    column isntname int
    column isntuser int
    column sysadmin int
    column securityadmin int
    column serveradmin int
    column setupadmin int
    column processadmin int
    column diskadmin int
    column dbcreator int
    column loginname nvarchar(128)
    column alias sysname
    column lang sysname
    column alias2 sysname
    column lang2 sysname
    column bulkadmin int
    column type char(1)
    column is_disabled int
    column is_policy_checked bit
    column is_expiration_checked bit
    column certname sysname
    column asymmkeyname sysname
    column credentialname sysname
    column locked bit
    repeat 80 | l{n} | 2020-01-01 | 2020-01-01 | master | 0 | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 0 | 0 | l{n} | us_english | us_english | NULL | NULL | 0 | S | 0 | 1 | 1 | NULL | NULL | NULL | 0
end
rule ^SELECT r\.name AS role, m\.name AS member FROM sys\.server_role_members t .* WHERE m\.type <> 'R' ORDER BY m\.name, r\.name$
  result
    column role sysname
    column member sysname
    row Auditors | l1
    row sysadmin | l1
    row Auditors | l70
    row dbcreator | l9
end
)");
    HostObjects f(11, logins);
    f.host->Logins()->LoadAll();
    // One batch for the logins and one for the memberships. The number of batches must not grow
    // with the 80 logins.
    EXPECT_EQ(f.Batches().size(), 2);
    // Two neighbouring rows name the same member, so the second role must be added to the list and
    // not replace the first.
    EXPECT_EQ(f.host->Logins()->FindLogin(QStringLiteral("l1"))->ServerRoles,
              (QStringList{"Auditors", "sysadmin"}));
    EXPECT_EQ(f.host->Logins()->FindLogin(QStringLiteral("l70"))->ServerRoles, QStringList{"Auditors"});
    EXPECT_EQ(f.host->Logins()->FindLogin(QStringLiteral("l9"))->ServerRoles, QStringList{"dbcreator"});
    // The flag columns do not count from 2012 on.
    EXPECT_TRUE(f.host->Logins()->FindLogin(QStringLiteral("l2"))->ServerRoles.isEmpty());
    // The memberships arrive after the login rows, so the loaded role list has to receive them
    // too. Otherwise each login with a role would look changed right after loading.
    EXPECT_FALSE(f.host->Logins()->FindLogin(QStringLiteral("l1"))->GetModified());
}

TEST(MSHostLogins, PasswordIsSentOnceAndKeptNowhere)
{
    HostObjects f(9, loginsFixture(9));
    TMSLogin *login = newLogin(f, QStringLiteral("newuser"), 0);
    login->SetPassword(QStringLiteral("S3cret'pw"));
    bool tx = true;
    // The text to be run must hold the real password, with its quote doubled, unlike the display
    // text.
    EXPECT_TRUE(script(login, &tx).contains(QStringLiteral("N'S3cret''pw'")));
    EXPECT_FALSE(tx); // no commit question shows it
    login->Apply();
    // The journal holds batches without the GO separator, so it is stripped from the expected
    // text. No begin or commit surrounds the batch, which agrees with the flag above. CheckPolicy
    // was not turned on, so the OFF has to be spelled out.
    EXPECT_EQ(
        f.Journal(),
        QStringList{"CREATE LOGIN newuser WITH PASSWORD = N'S3cret''pw' ,\r\n  CHECK_POLICY = OFF\r\nGO"}
            .replaceInStrings(QStringLiteral("\r\nGO"), QString()));
    // A successful Apply takes the password out of the object, so a second Apply cannot send it
    // again.
    EXPECT_FALSE(login->Password.has_value());
    // The search uses the part before the quote, which would match the password both with a plain
    // and with a doubled quote.
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("S3cret")));
    EXPECT_FALSE(login->GetModified());

    // A failed apply: the error text and the last script hold no password.
    f.Fail(QStringLiteral("^ALTER LOGIN"), 15118,
           QStringLiteral("Password validation failed: N'Another''1'"));
    // The first Apply made this an existing login, so the new password goes out as ALTER LOGIN and
    // meets the fault. The fault's message repeats the password with its quote doubled, so
    // cleaning the message must deal with that spelling too.
    login->SetPassword(QStringLiteral("Another'1"));
    try {
        login->Apply();
        FAIL() << "no error";
    } catch (const Exception &e) {
        // Only the password part is checked. The error itself must still reach the caller.
        EXPECT_FALSE(e.Message().contains(QStringLiteral("Another")));
    }
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("Another")));
}

TEST(MSHostLogins, FailedApplyReloadsTheUserMappingAndThePermissions)
{
    HostObjects f(9, loginsFixture(9));
    TMSLogins *logins = f.host->Logins();
    logins->LoadAll();
    TMSLogin *login = logins->FindLogin(QStringLiteral("appuser"));
    // The mapping and both permission lists are loaded by their own calls, apart from the logins.
    // They must be filled here for the failure to have something to reload.
    login->LoadUserMapping();
    login->ServerGrants->Reload();
    login->DatabaseGrants->Reload();
    TMSLoginUserMappingItem *sales = login->UserMapping->FindByDatabase(QStringLiteral("Sales"));
    ASSERT_NE(sales, nullptr);
    sales->DefaultSchema = QStringLiteral("app");
    // From here on each of the three lists gets one pending change, so that a list left out of the
    // reload shows up below.
    sales->SetChanged(2);
    TMSBaseGrant::SetPair(login->ServerGrants->GetEntry(0)->PendingStates, QStringLiteral("CL"),
                          QStringLiteral("R"));
    // Entry 0 is changed next, so an empty list has to stop the test first.
    ASSERT_GT(login->DatabaseGrants->Count(), 0);
    TMSBaseGrant::SetPair(login->DatabaseGrants->GetEntry(0)->PendingStates, QStringLiteral("CO"),
                          QStringLiteral("D"));
    // This mark gives the ALTER LOGIN that the fault matches.
    login->SetChanged(2);
    f.Fail(QStringLiteral("^ALTER LOGIN"));
    // Drops the batches of the loads above, which contain the same queries. What the journal holds
    // afterwards comes from Apply. The fault itself survives this call.
    f.Clear();
    EXPECT_THROW(login->Apply(), Exception);
    const QString journal = f.Journal().join(QLatin1Char('\n'));
    // One typical fragment is looked for in each of the three re-reads, so the test does not
    // depend on their full text or order.
    EXPECT_TRUE(journal.contains(QStringLiteral("FROM sys.databases WHERE source_database_id IS NULL")));
    EXPECT_TRUE(journal.contains(QStringLiteral("FROM sys.server_permissions as sp")));
    EXPECT_TRUE(journal.contains(QStringLiteral("\r\nUNION\r\n")));
    // The item is looked up again and the earlier pointer is not used, because a reload may
    // replace the items. The pending app is gone and the server's dbo is back.
    EXPECT_EQ(login->UserMapping->FindByDatabase(QStringLiteral("Sales"))->DefaultSchema, "dbo");
    EXPECT_FALSE(login->ServerGrants->HasChanges());
    EXPECT_FALSE(login->DatabaseGrants->HasChanges());
}
