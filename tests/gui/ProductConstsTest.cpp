#include "common/AppConsts.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/RestIniFile.h"
#include "gui/vtFileInfo.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaRepository.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/KeyStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

TEST(ProductConsts, ProductValues)
{
    TMSDBKelvaneConsts consts;
    const std::pair<QString, QString> values[] = {
        {consts.GetName(), "Database Kelvane"},
        {consts.GetShortName(), "MsKelvane"},
        {consts.GetShortTitle(), "DB Kelvane"},
        {consts.GetTitle(), "MS SQL Database Kelvane"},
        {consts.GetFullTitle(), "Database Kelvane for SQL Server"},
        {consts.GetRegistryKey(), "\\Software\\Quen\\MS SQL Database Kelvane"},
        {consts.GetSettingsKey(), "\\Software\\Quen\\MS SQL Database Kelvane"},
        {consts.GetVisualKey(), "\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\Visual"},
        {consts.GetHelpFileName(), "MsKelvane.chm"},
        {consts.GetManualFileName(), "MsKelvane.pdf"},
        {consts.GetProjectExt(), ".vqx"},
        {consts.GetRecentProjectsKey(), "Forms\\MainForm\\Settings"},
        {consts.GetRecentProjectsValue(), "ProjectList"},
        {consts.GetProductId(), "MsDbKelvane"},
        {consts.GetConsoleName(), "MsKelvaneC"},
        {consts.GetLogSwitch(), "-log"},
        {consts.GetGeneralSectionName(), "#General#"},
        {consts.GetCommentSectionName(), "#Comment#"},
        {consts.GetCommentLineKey(), "Line%d"},
        {consts.GetTemplatesFilter(),
         "Database Kelvane for SQL Server templates (*.vqx)|*.vqx|All files (*.*)|*.*"},
    };
    for (const auto &[actual, expected] : values)
        EXPECT_EQ(actual, expected);
    EXPECT_EQ(consts.GetYear(), 2013);
    EXPECT_TRUE(consts.GetRegistryKey().endsWith("MS SQL Database Kelvane"));
}

TEST(ProductConsts, FamilyIsInstalledForEveryLayerAndFreedAgain)
{
    TBaseUtilityConsts *before = UtilityConsts();
    ASSERT_EQ(GetAppConsts(), nullptr);
    TBaseQuenAppConsts *family = CreateAppConsts<TMSQuenAppConsts>();
    ASSERT_EQ(GetAppConsts(), family);
    EXPECT_EQ(AppConsts(), family);
    ASSERT_NE(family->GetDBKelvaneConsts(), nullptr);
    EXPECT_EQ(UtilityConsts(), family->GetDBKelvaneConsts());
    EXPECT_EQ(family->GetDBKelvaneConsts()->GetFamily(), family);
    for (int slot = 0; slot < TBaseQuenAppConsts::ProductSlotCount; ++slot)
        EXPECT_EQ(family->GetProduct(slot) != nullptr, slot == TBaseQuenAppConsts::DBKelvaneSlot) << slot;
    EXPECT_FALSE(family->SupportsSSHTunneling());
    EXPECT_FALSE(family->SupportsHTTPTunneling());
    const QString familyKey = family->GetFamilyKey();
    EXPECT_TRUE(familyKey.startsWith("\\Software\\Quen\\"));
    EXPECT_EQ(family->GetFamilyMRUKey(), familyKey + "\\MRU");
    EXPECT_EQ(family->GetRepositoryKey(), familyKey + "\\Repository");
    EXPECT_EQ(family->GetSSHKey(), familyKey + "\\SSH");

    // A second family is not the global one.
    TBaseQuenAppConsts *second = CreateAppConsts<TMSQuenAppConsts>();
    EXPECT_EQ(GetAppConsts(), family);
    FreeAppConsts(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(GetAppConsts(), family);

    TBaseKVLConsts front;
    EXPECT_EQ(front.GetToolConsts(), family->GetDBKelvaneConsts());
    EXPECT_EQ(
        front.GetCompareOptionsKey(),
        "\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\Environment\\SQLKelvaneOpt\\CompareOptions");
    EXPECT_EQ(front.GetLayoutsKey(), "\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\Layouts\\");
    EXPECT_EQ(front.GetMRUKey(), "\\Software\\Quen\\MS SQL Database Kelvane\\MRU\\");
    EXPECT_EQ(front.GetFormsKey(), "\\Software\\Quen\\MS SQL Database Kelvane\\Forms");
    EXPECT_EQ(front.GetProductFullTitle(), "Database Kelvane for SQL Server");
    EXPECT_FALSE(front.GetHomePageUrl().isEmpty());
    EXPECT_TRUE(front.GetDevelopers().isEmpty());

    FreeAppConsts(family);
    EXPECT_EQ(GetAppConsts(), nullptr);
    EXPECT_EQ(UtilityConsts(), before);
}

class VersionInfo : public ::testing::Test
{
protected:
    void TearDown() override { SetFileVersionInfo(BuiltInFileVersionInfo()); }
    static void Use(quint32 major, quint32 minor, quint32 release, quint32 build, const QString &fileVersion)
    {
        TFileVersionInfo info = BuiltInFileVersionInfo();
        info.Major = major;
        info.Minor = minor;
        info.Release = release;
        info.Build = build;
        info.Strings["FileVersion"] = fileVersion;
        SetFileVersionInfo(info);
    }
};

TEST_F(VersionInfo, VersionTextByBuildNumber)
{
    TBaseKVLConsts consts;
    struct Case {
        quint32 major, minor, release, build;
        QString fileVersion, text;
        int majorVersion, minorVersion;
    } cases[] = {
        {3, 5, 0, 99, "3.5.0.99", "3.5.0.99", 3, 5},
        {3, 5, 0, 120, "3.5.0.120", "3.5.0 (build 120)", 3, 5},
        {3, 5, 0, 100, "x", "3.5.0 (build 100)", 3, 5},
        {12, 0, 1, 7, "12", "12", 12, 0},
        {1, 2, 0, 7, "1.2", "1.2", 1, 2},
        {1, 2, 0, 7, "v1.x.2", "v1.x.2", 0, 0},
    };
    for (const Case &c : cases) {
        Use(c.major, c.minor, c.release, c.build, c.fileVersion);
        EXPECT_EQ(consts.GetVersionText(), c.text);
        EXPECT_EQ(consts.GetMajorVersion(), c.majorVersion) << c.text.toStdString();
        EXPECT_EQ(consts.GetMinorVersion(), c.minorVersion) << c.text.toStdString();
    }
}

TEST_F(VersionInfo, BuiltInInformationAndNone)
{
    EXPECT_EQ(GetTranslationText(), "040904E4");
    quint32 major, minor, release, build;
    GetVersionNumbers(major, minor, release, build);
    EXPECT_EQ(GetFileVersionString(),
              QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build));
    EXPECT_EQ(GetShortVersionText(), QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(release));

    SetFileVersionInfo(TFileVersionInfo());
    EXPECT_EQ(GetTranslationText(), "");
    EXPECT_EQ(GetFileVersionString(), "");
    EXPECT_EQ(GetBuildNumber(), 0u);
    EXPECT_EQ(GetShortVersionText(), "0.0.0");
    TBaseKVLConsts consts;
    EXPECT_EQ(consts.GetVersionText(), "");
    EXPECT_EQ(consts.GetMajorVersion(), 0);
}

TEST(ProductConsts, ProjectDescriptionOfBothConnections)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("p.vqx");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Etalon]\r\nHost=remote.example\r\n[Target]\r\nRemote=1\r\nHost=srv\r\nPort=1433\r\n"
               "DBFile=Sales\r\nTunnelType=ttSSH\r\nSSHHostName=gate\r\n");
    file.close();
    TMSDBKelvaneConsts consts;
    EXPECT_EQ(consts.GetHostDescription(name, "Etalon"), "Host: localhost");
    EXPECT_EQ(consts.GetHostDescription(name, "Target"), "Host: srv\r\nPort: 1433\r\nDatabase: Sales");
    // This family offers no tunnels, so none is described.
    EXPECT_EQ(consts.GetTunnelDescription(name, "Target"), "");
    EXPECT_EQ(consts.GetProjectDescription(name),
              "Source connection: \r\nHost: localhost\r\n\r\n"
              "Target connection: \r\nHost: srv\r\nPort: 1433\r\nDatabase: Sales");
    EXPECT_EQ(consts.GetHostDescription(dir.filePath("missing.vqx"), "Etalon"), "Host: localhost");
}

TEST(ProductConsts, RegisteredAliasByBestScore)
{
    TMetaRepository repository;
    TMetaDatabases *databases = repository.GetDatabases();
    struct Entry {
        const char *alias, *host, *name, *login, *password;
        bool windows;
    } entries[] = {
        {"other host", "elsewhere", "db", "sa", "pw", true},
        {"bare", "SRV", "", "", "", false},
        {"login", "srv", "", "sa", "", false},
        {"login and password", "Srv", "", "sa", "pw", false},
        {"windows", "srv", "", "", "", true},
        {"named", "srv", "Sales", "", "", false},
        {"named too", "srv", "Sales2", "", "", false},
        {"named windows", "SRV", "Sales3", "", "", true},
        {"named windows second", "srv", "Sales4", "", "", true},
    };
    auto add = [&](const Entry &e) {
        auto database = std::make_unique<TMSDatabase>(databases);
        database->SetAliasUnchecked(e.alias);
        database->SetHost(e.host);
        database->SetName(e.name);
        database->SetLogin(e.login);
        database->SetPassword(e.password);
        database->SetWinAuth(e.windows);
        databases->AddItem(std::move(database));
    };
    QString alias = "unchanged";
    EXPECT_FALSE(FindRegisteredAlias(&repository, "srv", alias));
    // Each added entry outscores those before it, except equal scores,
    // where the first stays.
    const char *best[] = {"unchanged", "bare",  "login",         "login and password", "windows",
                          "named",     "named", "named windows", "named windows"};
    for (int i = 0; i < int(std::size(entries)); ++i) {
        add(entries[i]);
        alias = "unchanged";
        FindRegisteredAlias(&repository, "srv", alias);
        EXPECT_EQ(alias, best[i]) << i;
    }
    alias = "unchanged";
    EXPECT_FALSE(FindRegisteredAlias(&repository, "nowhere", alias));
    EXPECT_EQ(alias, "unchanged");
}

TEST(ProductConsts, RepositoryOfTheFamilyKey)
{
    QTemporaryDir dir;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    kv::KeyStoreTesting::ForgetAll();
    TMSQuenAppConsts family;
    family.CreateProducts();
    std::unique_ptr<TMetaRepository> repository;
    EXPECT_TRUE(OpenRepository(&family, repository));
    ASSERT_NE(repository, nullptr);
    EXPECT_EQ(repository->GetKeyPath(), family.GetRepositoryKey());
    EXPECT_EQ(repository->GetRootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(repository->GetDatabases()->Count(), 0);
    FreeRepository(repository);
    EXPECT_EQ(repository, nullptr);
    kv::KeyStoreTesting::ForgetAll();
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST(ProductConsts, RestIniFileShowsFiveKeys)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("r.ini");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Long]\na=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\n[Short]\nx=9\n");
    file.close();
    TRestIniFile ini(name);
    EXPECT_EQ(ini.ReadSection("Long"), QStringList({"a", "b", "c", "d", "e", "..."}));
    EXPECT_EQ(ini.ReadSectionValues("Long"), QStringList({"a=1", "b=2", "c=3", "d=4", "e=5", "..."}));
    EXPECT_EQ(ini.ReadSectionValues("Short"), QStringList({"x=9"}));
    EXPECT_EQ(ini.ReadSection("None"), QStringList());
}

} // namespace
