// Connection preferences: their key-store and INI layouts, the password
// kept in the secret store, copying between the sides, and the way into a
// SQL Server database object and back.

#include "AppTestSupport.h"
#include "QStringPrinter.h"

#include "app/ConnectionSecrets.h"
#include "app/MSAssignPrefs.h"
#include "app/uSrvClassesKelvane.h"
#include "common/CryptClasses.h"
#include "common/TempFiles.h"
#include "common/TunnelOptions.h"
#include "compare/BaseClasses.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace
{

// The root for one side, without the hive. The connection itself lies below it in "\Connect\Last"
// and the host history in "\Connect\Hosts".
const QString kSideKey = QStringLiteral("Software\\Quen\\Test\\LastConnection\\Source");

// Works on the key store as text, so a test can state exactly what is stored before a load and see
// exactly what a save has written.
class ConnectionPrefs : public TShellTest
{
protected:
    // Replaces the current user's key store with a text and forgets what
    // the process held.
    void SetKeyStoreText(const QString &body)
    {
        // Forgotten here and again after writing, so that nothing held in memory stands in for the
        // new text and the next read has to come from the file.
        kv::KeyStoreTesting::ForgetAll();
        const QString file = kv::KeyStoreFileName(HKEY_CURRENT_USER);
        // Opening a file for writing does not create its folder, which may not exist yet in a
        // fresh test directory.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The body brings only keys and values; an empty body makes a store with the header and no
        // keys at all.
        f.write(("Windows Registry Editor Version 5.00\n\n" + body).toUtf8());
        f.close();
        kv::KeyStoreTesting::ForgetAll();
    }
    static QString KeyStoreText()
    {
        return QString::fromUtf8(ReadBytes(kv::KeyStoreFileName(HKEY_CURRENT_USER)));
    }
    static QString LastKey()
    {
        // Ends after the key's line, so values can be appended to it directly.
        return QStringLiteral("[HKEY_CURRENT_USER\\") + kSideKey + "\\Connect\\Last]\n";
    }
};

} // namespace

TEST_F(ConnectionPrefs, HistoryLoadsInNumberOrderAndKeepsTheLastTen)
{
    QString body = QStringLiteral("[HKEY_CURRENT_USER\\") + kSideKey + "\\Connect\\Hosts]\n";
    // Written out of order on purpose. Sorting by name would also fail, as "Item_10" comes before
    // "Item_2" in text order.
    for (int i : {7, 0, 11, 2, 10, 5, 1, 9, 3, 8, 6, 4})
        body += QStringLiteral("\"Item_%1\"=\"host%1\"\n").arg(i);
    SetKeyStoreText(body);
    TMsConnectionPrefsKelvane prefs;
    prefs.Hosts.Add("kept until a history is read");
    prefs.LoadFromRegistry(kSideKey, true);
    QStringList expected;
    // Twelve entries are stored, 0 to 11, and ten are kept from the high end, so host0 and host1
    // drop out.
    for (int i = 2; i <= 11; ++i)
        expected << QStringLiteral("host%1").arg(i);
    EXPECT_EQ(prefs.Hosts.Strings(), expected);
}

TEST_F(ConnectionPrefs, SqlServerSavesItsFieldsOnlyAndThePasswordInTheSecretStore)
{
    TMsConnectionPrefsKelvane prefs;
    prefs.Host = "SRV1\\SQL2008";
    prefs.Login = QString::fromUtf8("Jürgen");
    prefs.Password = "s3cret";
    prefs.SavePassword = true;
    prefs.ConnTimeout = 20;
    prefs.CommandTimeout = 45;
    prefs.DataTypeCompatibility = true;
    // Fields SQL Server does not use stay out of the key store.
    prefs.Port = "1433";
    prefs.Database = "Shop";
    prefs.CharSet = "cp1252";
    prefs.FontCharset = "1";
    prefs.ClientCursor = true;
    prefs.Protocol = "tcp";
    prefs.Ports.Add("1433");
    prefs.DBList.Add("Shop");
    prefs.Hosts.Add("srv2");
    // Adds the current host at the end of the list, after "srv2", as the read back below shows.
    // New hosts go last here, which is why a load keeps the last ten.
    prefs.AddToMRU();
    // An empty answer means success; otherwise it is the text of what went wrong.
    EXPECT_EQ(prefs.SaveToRegistry(kSideKey, true), "");
    // The whole file is compared, so a changed value name, order or type shows up here, as does a
    // field that should have stayed out.
    EXPECT_EQ(KeyStoreText(), QString::fromUtf8(ReadBytes(KV_FIXTURES_DIR "/connection-prefs-saved.reg")));
    // The secret is filed under host and login together, and the umlaut has to survive in the key.
    EXPECT_EQ(Secret(ConnectionSecretKey("SRV1\\SQL2008", QString::fromUtf8("Jürgen"))), "s3cret");

    // Read back: the password from the store, the cursor and database
    // untouched because they are not read.
    TMsConnectionPrefsKelvane back;
    // Set before loading, because it decides whether the password is looked up at all.
    back.SavePassword = true;
    back.LoadFromRegistry(kSideKey, true);
    EXPECT_EQ(back.Host, "SRV1\\SQL2008");
    EXPECT_EQ(back.Login, QString::fromUtf8("Jürgen"));
    EXPECT_EQ(back.Password, "s3cret");
    EXPECT_EQ(back.ConnTimeout, 20);
    EXPECT_EQ(back.CommandTimeout, 45);
    EXPECT_TRUE(back.DataTypeCompatibility);
    EXPECT_FALSE(back.NTAuth);
    EXPECT_EQ(back.Hosts.Strings(), QStringList({"srv2", "SRV1\\SQL2008"}));
    EXPECT_EQ(back.Database, "");

    // Without SavePassword nothing reaches the store and nothing is read.
    Secrets->Remove(ConnectionSecretKey("SRV1\\SQL2008", QString::fromUtf8("Jürgen")));
    // The secret saved earlier was removed just before, so a count of 0 after this save means that
    // none was added.
    prefs.SavePassword = false;
    EXPECT_EQ(prefs.SaveToRegistry(kSideKey, true), "");
    EXPECT_EQ(Secrets->Count(), 0);
    back.SavePassword = false;
    // A load without SavePassword has to clear the password, not leave the one already in the
    // object.
    back.Password = "stale";
    back.LoadFromRegistry(kSideKey, true);
    EXPECT_EQ(back.Password, "");
}

TEST_F(ConnectionPrefs, LastKeyDefaultsAndRules)
{
    // Missing values take defaults: login "sa", timeouts 15 and 30, compatibility on. "Remote" set
    // to 0 discards the stored host but keeps the login.
    struct {
        const char *name;
        QString last; // the text of the "\Last" key, empty for no key
        const char *host;
        const char *login;
        // When "NTAuth" is missing, it follows from the login: an empty login means Windows
        // authentication, any other SQL Server's. With no login stored the default "sa" applies
        // first, so the result is false.
        bool ntAuth;
        // A value of the wrong type counts as missing and is not converted: the text "9" gives the
        // default 15, while the number 0x3c beside it is read as 60.
        int connTimeout;
        int commandTimeout;
        bool dataTypeCompatibility;
    } cases[] = {
        {"no Last key", "", "", "sa", false, 15, 30, true},
        {"remote off", LastKey() + "\"Remote\"=dword:00000000\n\"Host\"=\"far\"\n\"Login\"=\"u\"\n", "", "u",
         false, 15, 30, true},
        {"remote on", LastKey() + "\"Remote\"=dword:00000001\n\"Host\"=\"far\"\n\"Login\"=\"u\"\n", "far",
         "u", false, 15, 30, true},
        {"empty login, no NTAuth", LastKey() + "\"Host\"=\"h\"\n\"Login\"=\"\"\n", "h", "", true, 15, 30,
         true},
        {"login, no NTAuth", LastKey() + "\"Host\"=\"h\"\n\"Login\"=\"x\"\n", "h", "x", false, 15, 30, true},
        {"values of another type",
         LastKey() + "\"Host\"=dword:00000001\n\"ConnTimeout\"=\"9\"\n"
                     "\"CommandTimeout\"=dword:0000003c\n\"DataTypeCompatibility\"=dword:00000000\n",
         "", "sa", false, 15, 60, false},
    };
    for (const auto &c : cases) {
        SetKeyStoreText(c.last);
        TMsConnectionPrefsKelvane prefs;
        // A host set beforehand shows that an expected empty host was cleared by the load and not
        // just left alone.
        prefs.Host = "before";
        prefs.LoadFromRegistry(kSideKey, true);
        EXPECT_EQ(prefs.Host, c.host) << c.name;
        EXPECT_EQ(prefs.Login, c.login) << c.name;
        EXPECT_EQ(prefs.NTAuth, c.ntAuth) << c.name;
        EXPECT_EQ(prefs.ConnTimeout, c.connTimeout) << c.name;
        EXPECT_EQ(prefs.CommandTimeout, c.commandTimeout) << c.name;
        EXPECT_EQ(prefs.DataTypeCompatibility, c.dataTypeCompatibility) << c.name;
    }
    // "Remote" off is removed once read.
    SetKeyStoreText(LastKey() + "\"Remote\"=dword:00000000\n");
    TMsConnectionPrefsKelvane prefs;
    prefs.LoadFromRegistry(kSideKey, true);
    // Looked up in the store itself, as the prefs object does not tell whether the value is still
    // there.
    kv::TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QLatin1Char('\\') + kSideKey + "\\Connect\\Last"));
    EXPECT_FALSE(reg.ValueExists("Remote"));
    // A new object has the compatibility off until it is loaded.
    EXPECT_FALSE(TMsConnectionPrefsKelvane().DataTypeCompatibility);
}

TEST_F(ConnectionPrefs, AnOlderEncipheredPasswordMovesToTheSecretStore)
{
    // The older layout keeps the password enciphered in the key, beside host and login.
    SetKeyStoreText(LastKey() + "\"Host\"=\"srv\"\n\"Login\"=\"sa\"\n\"Password\"=\"" +
                    EncryptPassword("old pass", true) + "\"\n");
    TMsConnectionPrefsKelvane prefs;
    prefs.SavePassword = true;
    prefs.LoadFromRegistry(kSideKey, true);
    // Loading alone already gives the clear password; only the save that follows moves it to the
    // secret store and blanks it in the key.
    EXPECT_EQ(prefs.Password, "old pass");
    EXPECT_EQ(prefs.SaveToRegistry(kSideKey, true), "");
    EXPECT_EQ(Secret(ConnectionSecretKey("srv", "sa")), "old pass");
    kv::TRegistry reg(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(QLatin1Char('\\') + kSideKey + "\\Connect\\Last"));
    EXPECT_EQ(reg.ReadString("Password"), "");

    // A store that cannot be reached: the key is saved all the same, and
    // the answer says why the password was not.
    Secrets->SetUnavailable(true);
    prefs.Password = "newer";
    EXPECT_NE(prefs.SaveToRegistry(kSideKey, true), "");
    // The password must not fall back into the key when the store fails; the caller learns of the
    // failure from the answer alone.
    EXPECT_EQ(reg.ReadString("Password"), "");
}

TEST_F(ConnectionPrefs, IniSectionKeysAndPasswordForms)
{
    const TScrambleKey key = ProjectScrambleKey();
    struct {
        const char *name;
        QString stored;
        // These two flags tell the reader which forms to expect. When a text expected to be
        // ciphered is not, it is unscrambled if the first flag is set and otherwise taken as it
        // stands, so all five rows end in "pw1".
        bool legacyScrambled;
        bool ciphered;
    } cases[] = {
        {"ciphered", EncryptPassword("pw1", true), false, true},
        {"scrambled", ScrambleString("pw1", key), true, false},
        {"scrambled, not a cipher", ScrambleString("pw1", key), true, true},
        {"plain", "pw1", false, false},
        {"plain, not a cipher", "pw1", false, true},
    };
    for (const auto &c : cases) {
        // Made without a file name; its content is only the text set next.
        kv::TMemIniFile ini{QString()};
        ini.SetText("[S]\r\nHost=h\r\nLogin=u\r\nPassword=" + c.stored + "\r\n");
        TMsConnectionPrefs prefs;
        prefs.SavePassword = true;
        prefs.ReadFromIni(ini, "S", c.legacyScrambled, c.ciphered);
        EXPECT_EQ(prefs.Password, "pw1") << c.name;
        // The section has no "NTAuth", and the login "u" is not empty, so SQL Server
        // authentication follows.
        EXPECT_FALSE(prefs.NTAuth) << c.name;
    }

    // Written: SQL Server's keys in order, "Password" only with SavePassword
    // and then empty, the password in the store; an empty one found there.
    TMsConnectionPrefs prefs;
    prefs.Host = "h";
    prefs.Login = "u";
    prefs.Password = "pw2";
    prefs.Port = "1";
    prefs.ClientCursor = true;
    kv::TMemIniFile ini{QString()};
    EXPECT_EQ(prefs.WriteToIni(ini, "S", true), "");
    // Port and cursor were set above and are missing here, as they are not among the keys written.
    EXPECT_EQ(ini.ReadSectionValues("S"), QStringList({"Host=h", "Login=u", "DataTypeCompatibility=0",
                                                       "NTAuth=0", "ConnTimeout=15", "CommandTimeout=30"}));
    EXPECT_EQ(Secrets->Count(), 0);
    prefs.SavePassword = true;
    // A second, empty file, so the order of its keys is not shaped by those written before.
    kv::TMemIniFile withPassword{QString()};
    EXPECT_EQ(prefs.WriteToIni(withPassword, "S", true), "");
    // Skips Host and Login and takes the next three, which shows where "Password" is placed.
    EXPECT_EQ(withPassword.ReadSectionValues("S").mid(2, 3),
              QStringList({"DataTypeCompatibility=0", "Password=", "NTAuth=0"}));
    EXPECT_EQ(Secret(ConnectionSecretKey("h", "u")), "pw2");
    TMsConnectionPrefs back;
    back.SavePassword = true;
    // The key is present but empty, so neither form applies and the password comes from the store
    // under "h" and "u".
    back.ReadFromIni(withPassword, "S", true, true);
    EXPECT_EQ(back.Password, "pw2");
}

TEST_F(ConnectionPrefs, KelvaneSideCopiesAndComparesConnections)
{
    TMsConnectionPrefsKelvane source;
    source.Host = "other";
    source.Login = "theirs";
    source.Password = "their pw";
    // The opposite of the side's own setting, so the check after the copy can tell that it was not
    // taken over.
    source.NTAuth = true;
    source.Database = "TheirDb";
    source.ConnTimeout = 5;
    source.CommandTimeout = 6;
    source.Hosts.Add("h1");
    TMsConnectionPrefsKelvane side;
    side.Host = "mine";
    side.Login = "me";
    side.Password = "my pw";
    side.Database = "MyDb";
    // Takes over what describes the server: host, timeouts and host history. Login, password,
    // authentication and database remain the side's own.
    side.Assign(&source);
    EXPECT_EQ(side.Host, "other");
    EXPECT_EQ(side.ConnTimeout, 5);
    EXPECT_EQ(side.CommandTimeout, 6);
    EXPECT_EQ(side.Hosts.Strings(), QStringList{"h1"});
    EXPECT_EQ(side.Login, "me");
    EXPECT_EQ(side.Password, "my pw");
    EXPECT_EQ(side.Database, "MyDb");
    EXPECT_FALSE(side.NTAuth);
    EXPECT_EQ(side.GetConnectionName(), "other:MyDb");
    TTunnelOptions notPrefs;
    // The argument may be another kind of object by type, so a wrong one is refused at run time.
    EXPECT_THROW(side.Assign(&notPrefs), Exception);

    // Host names match regardless of case. For this class the command timeout counts too: 6
    // against 7 makes two connections of one server.
    struct {
        const char *host1, *host2;
        int command2;
        bool same;
    } cases[] = {{"SRV1", "srv1", 6, true}, {"SRV1", "srv2", 6, false}, {"SRV1", "SRV1", 7, false}};
    for (const auto &c : cases) {
        TMsConnectionPrefsKelvane a, b;
        a.Host = c.host1;
        b.Host = c.host2;
        a.CommandTimeout = 6;
        b.CommandTimeout = c.command2;
        EXPECT_EQ(a.IsSameConnection(&b), c.same) << c.host1 << " " << c.host2 << " " << c.command2;
    }
    // Without the client settings the timeouts do not matter.
    TMsConnectionPrefs plain1, plain2;
    plain1.Host = "SRV1";
    plain2.Host = "srv1";
    plain2.CommandTimeout = 99;
    EXPECT_TRUE(plain1.IsSameConnection(&plain2));

    TMsConnectionPrefsKelvane empty;
    // Cleared outright, so the check does not depend on what host a new object starts with.
    empty.Host.clear();
    EXPECT_FALSE(empty.IsComplete());
    empty.Host = "h";
    EXPECT_FALSE(empty.IsComplete()); // no database
    empty.Database = "d";
    EXPECT_TRUE(empty.IsComplete()); // login "sa"
    TMsConnectionPrefs local;
    EXPECT_EQ(local.GetConnectionName(), "local");
}

TEST_F(ConnectionPrefs, ApplyToDatabaseAndReadBack)
{
    // Objects are made through the registered classes, each getter returning a function that
    // creates one. The test thus also covers which classes are registered.
    TBaseClasses &classes = RequireGlobalClasses();
    std::unique_ptr<TAssignPrefs> assign = classes.GetAssignPrefsClass()();
    std::unique_ptr<TConnectionPrefs> prefs = classes.GetConnectionPrefsClass()();
    ASSERT_TRUE(dynamic_cast<TMsConnectionPrefsKelvane *>(prefs.get()));
    auto database = classes.GetDatabaseClass()();
    auto *ms = dynamic_cast<TMSDatabase *>(database.get());
    ASSERT_TRUE(ms);

    // The same database and prefs serve both passes, so the second has to overwrite what the first
    // has set.
    for (bool winAuth : {false, true}) {
        prefs->Host = "SRV\\INST";
        prefs->Login = "user";
        prefs->Password = "pass";
        prefs->NTAuth = winAuth;
        prefs->ConnTimeout = 7;
        prefs->CommandTimeout = 77;
        // Cursor and compatibility always take opposite values, so mixing up the two flags would
        // show in either pass.
        prefs->ClientCursor = !winAuth;
        prefs->DataTypeCompatibility = winAuth;
        // The database name is passed separately and not set in the prefs, so the "Sales" read
        // back below can only come from this argument.
        assign->ApplyToDatabase(ms, prefs.get(), "Sales");
        EXPECT_EQ(ms->Connection()->Settings().connectTimeoutSec, 7);
        EXPECT_EQ(ms->Connection()->Settings().commandTimeoutSec, 77);

        // New for each pass, so that a field which is not read shows its default and not the value
        // of the pass before.
        TMsConnectionPrefsKelvane back;
        assign->ReadFromDatabase(ms, &back);
        EXPECT_EQ(back.Host, "SRV\\INST");
        // Login and password come back under Windows authentication as well, so switching the
        // authentication does not lose them.
        EXPECT_EQ(back.Login, "user");
        EXPECT_EQ(back.Password, "pass");
        EXPECT_EQ(back.Database, "Sales");
        EXPECT_EQ(back.NTAuth, winAuth);
        EXPECT_EQ(back.ConnTimeout, 7);
        EXPECT_EQ(back.CommandTimeout, 77);
        EXPECT_EQ(back.ClientCursor, !winAuth);
        EXPECT_EQ(back.DataTypeCompatibility, winAuth);
        // The connection string built from it keeps the timeouts.
        ms->SetupConnectionString();
        EXPECT_EQ(ms->Connection()->Settings().connectTimeoutSec, 7);
        EXPECT_EQ(ms->Connection()->Settings().commandTimeoutSec, 77);
    }
}
