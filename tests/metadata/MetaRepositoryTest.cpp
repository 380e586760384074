/*
 * Saves and loads database registrations through a key store kept in a file, while passwords go to
 * a separate secret store. The fixture gives each of its tests a fresh configuration folder and
 * in-memory secrets. The round-trip tests save with one repository, drop what the process still
 * holds of the key store, and load with a second repository, so that the result must come from the
 * file. The last two tests work as a pair: one starts this same executable again as a child
 * process, and both processes then save into one folder under a shared lock.
 */
#include "RepositoryFixture.h"

#include "common/CryptClasses.h"
#include "platform/KeyStore.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// Being set marks the process as the child, and the value is the alias the child registers. An
// empty value counts as not set.
const char *const kChildVariable = "KV_REPOSITORY_SAVE_CHILD";
// Number of saves each process makes. The last round number is also the value both registrations
// must hold at the end.
constexpr int kRounds = 50;

// A private configuration folder and an in-memory secret store.
class RepositoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // The key store file is looked up below this folder, so the variable has to be set before
        // a test touches the store.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        kv::KeyStoreTesting::ForgetAll();
        auto store = std::make_unique<kv::TMemorySecretStore>();
        // The plain pointer is taken before the move, because ownership passes to SetSecretStore.
        // It is for use only until TearDown replaces the store.
        m_secrets = store.get();
        kv::SetSecretStore(std::move(store));
    }
    void TearDown() override
    {
        kv::SetSecretStore(nullptr);
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    // Reads the raw file instead of going through the registry classes, so a test can tell whether
    // a text reached the disk at all. A file that can't be opened gives an empty string, in which
    // no text is found.
    QString StoreText() const
    {
        QFile file(kv::KeyStoreFileName(HKEY_CURRENT_USER));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
    kv::TMemorySecretStore *m_secrets = nullptr;
};

// One round of a process that keeps its own registration in the shared key.
void SaveRound(const QString &alias, int round)
{
    // A new repository in every round, so that each round starts from what the store holds and not
    // from the previous round's objects.
    TTestRepository repository;
    // The lock covers the load and the save together. Without it the other process could save
    // between the two, and this save would then write back a list that lacks the other's
    // registration. Being declared after the repository, the lock is released before the
    // repository is destroyed.
    TMetaRepository::TLockScope lock(repository);
    // A failed ASSERT leaves only this function; the caller's loop goes on to the next round.
    ASSERT_TRUE(repository.LoadFlagged()) << repository.GetLastError().toStdString();
    TRegDatabase *mine = repository.FindAlias(alias);
    // Only the first round of a process finds no entry and adds one. Later rounds must find it
    // again, otherwise the final count would exceed two.
    if (!mine) {
        mine = static_cast<TRegDatabase *>(repository.AddDatabase());
        mine->SetAlias(alias);
        mine->SetHost(QStringLiteral("host-") + alias);
    }
    mine->StrFldsWidth = round;
    ASSERT_TRUE(repository.Save()) << repository.GetLastError().toStdString();
}

} // namespace

TEST(MetaRepository, LockNameAndFile)
{
    // Each backslash of the key path becomes an underscore, so the name can also serve as the file
    // name checked below.
    EXPECT_EQ(RegistryLockName("Software\\Tools\\Repository"),
              "QUEN_REGISTRY_LOCK_Software_Tools_Repository");
    TTestRepository repository;
    // Only the end of the path is compared, as the folder depends on the environment.
    EXPECT_TRUE(repository.LockFileName().endsWith("/QUEN_REGISTRY_LOCK_Software_Tools_Repository.lock"));
}

TEST_F(RepositoryTest, RegistrationsRoundTripWithoutPasswordsInTheStore)
{
    {
        TTestRepository repository;
        TRegDatabase *prod = static_cast<TRegDatabase *>(repository.AddDatabase());
        // Adding a registration leaves it neither new nor modified.
        EXPECT_FALSE(prod->IsNew());
        EXPECT_FALSE(prod->IsModified());
        prod->SetAlias("Prod");
        prod->SetHost("srv");
        prod->SetLogin("sa");
        prod->SetPassword("Secret-1");
        prod->SetVCPassword("vc-secret");
        TRegDatabase *asking = static_cast<TRegDatabase *>(repository.AddDatabase());
        asking->SetAlias("Asking");
        asking->SetPassword("never-stored");
        // A registration that asks for the login keeps no password: the one set just before must
        // reach neither the file nor the secret store.
        asking->SetLoginPrompt(true);
        ASSERT_TRUE(repository.Save()) << repository.GetLastError().toStdString();
        // Save can return true and still leave a message, as when the secret store is unavailable,
        // so the message is checked on its own.
        EXPECT_TRUE(repository.GetLastError().isEmpty());
    }
    const QString text = StoreText();
    EXPECT_TRUE(text.contains("Prod"));
    EXPECT_FALSE(text.contains("Secret-1"));
    EXPECT_FALSE(text.contains("vc-secret"));
    EXPECT_FALSE(text.contains("never-stored"));
    EXPECT_FALSE(text.contains("Keywords"));
    // Both secrets belong to Prod, its password and its VC password. Asking adds none.
    EXPECT_EQ(m_secrets->Count(), 2);

    kv::KeyStoreTesting::ForgetAll();
    TTestRepository loaded;
    ASSERT_TRUE(loaded.LoadFlagged());
    ASSERT_EQ(loaded.GetDatabases()->Count(), 2);
    TRegDatabase *prod = loaded.FindAlias("Prod");
    ASSERT_NE(prod, nullptr);
    EXPECT_EQ(prod->GetHost(), "srv");
    EXPECT_EQ(prod->GetLogin(), "sa");
    EXPECT_EQ(prod->GetPassword(), "Secret-1");
    EXPECT_EQ(prod->GetVCPassword(), "vc-secret");
    // Filling the fields during a load must not count as a change by the user.
    EXPECT_FALSE(prod->IsModified());
    TRegDatabase *asking = loaded.FindAlias("Asking");
    ASSERT_NE(asking, nullptr);
    EXPECT_TRUE(asking->GetLoginPrompt());
    EXPECT_TRUE(asking->GetPassword().isEmpty());
}

// The VC password is filed under the password key plus "/vc". If slashes in an alias were left as
// they are, the password of "Prod/vc" would land on the VC password of "Prod".
TEST_F(RepositoryTest, PasswordsOfRegistrationsWithSlashesInTheirNamesStayApart)
{
    {
        TTestRepository repository;
        auto *prod = static_cast<TRegDatabase *>(repository.AddDatabase());
        prod->SetAlias("Prod");
        prod->SetPassword("db-pw");
        prod->SetVCPassword("vc-pw");
        auto *slashed = static_cast<TRegDatabase *>(repository.AddDatabase());
        slashed->SetAlias("Prod/vc");
        slashed->SetPassword("other-pw");
        // This alias spells out the escaped form of a slash. The percent sign needs escaping too,
        // or this key would equal that of "Prod/vc".
        auto *escaped = static_cast<TRegDatabase *>(repository.AddDatabase());
        escaped->SetAlias("Prod%2Fvc");
        escaped->SetPassword("third-pw");
        ASSERT_TRUE(repository.Save()) << repository.GetLastError().toStdString();
    }
    kv::KeyStoreTesting::ForgetAll();
    TTestRepository loaded;
    ASSERT_TRUE(loaded.LoadFlagged());
    ASSERT_NE(loaded.FindAlias("Prod"), nullptr);
    ASSERT_NE(loaded.FindAlias("Prod/vc"), nullptr);
    ASSERT_NE(loaded.FindAlias("Prod%2Fvc"), nullptr);
    EXPECT_EQ(loaded.FindAlias("Prod")->GetPassword(), "db-pw");
    EXPECT_EQ(loaded.FindAlias("Prod")->GetVCPassword(), "vc-pw");
    EXPECT_EQ(loaded.FindAlias("Prod/vc")->GetPassword(), "other-pw");
    EXPECT_EQ(loaded.FindAlias("Prod%2Fvc")->GetPassword(), "third-pw");
}

// Without an alias the key is made from name, host and login. In the first pair, "a@b" with host
// "c" and "a" with host "b@c" would both read "a@b@c" if joined by a plain "@". The last pair
// shows that a literal "%40" must not equal an escaped "@".
TEST_F(RepositoryTest, RegistrationsWithoutAliasKeepTheirPasswordsApart)
{
    struct TRegistration {
        const char *name, *host, *login, *password;
    };
    // Pairs that differ only in where a separator of the key stands.
    const TRegistration pairs[][2] = {
        {{"a@b", "c", "sa", "first"}, {"a", "b@c", "sa", "second"}},
        {{"a:b@c", "d", "sa", "first"}, {"a:b", "c@d", "sa", "second"}},
        {{"db", "h", "x/y", "first"}, {"db", "h/x", "y", "second"}},
        {{"db", "h%40x", "sa", "first"}, {"db", "h@x", "sa", "second"}},
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(std::string(pair[0].host) + " / " + pair[1].host);
        TTestRepository repository;
        TRegDatabase *databases[2];
        for (int i = 0; i < 2; ++i) {
            databases[i] = static_cast<TRegDatabase *>(repository.AddDatabase());
            databases[i]->SetName(pair[i].name);
            databases[i]->SetHost(pair[i].host);
            databases[i]->SetLogin(pair[i].login);
            databases[i]->SetPassword(pair[i].password);
        }
        EXPECT_NE(repository.PasswordKey(databases[0]), repository.PasswordKey(databases[1]));
        ASSERT_TRUE(repository.Save()) << repository.GetLastError().toStdString();
        // Reading both secrets back directly shows that the second password did not overwrite the
        // first.
        for (int i = 0; i < 2; ++i) {
            QString secret;
            EXPECT_TRUE(m_secrets->Read(repository.PasswordKey(databases[i]), &secret).IsOk());
            EXPECT_EQ(secret, pair[i].password);
        }
    }
}

TEST_F(RepositoryTest, RenamedAndDeletedRegistrationsTakeTheirSecretsAlong)
{
    // Keys from before the changes, kept to prove later that nothing is left under them.
    QString oldKeys[3];
    {
        TTestRepository repository;
        // The third registration has no alias, so its key depends on its host, which is "host-"
        // here.
        const char *aliases[] = {"Prod", "Test", ""};
        for (const char *alias : aliases) {
            auto *db = static_cast<TRegDatabase *>(repository.AddDatabase());
            db->SetAlias(alias);
            db->SetHost(QStringLiteral("host-%1").arg(alias));
            db->SetPassword(QStringLiteral("pw-%1").arg(alias));
        }
        repository.Db(0)->SetVCPassword("vc-Prod");
        ASSERT_TRUE(repository.Save());
        for (int i = 0; i < 3; ++i)
            oldKeys[i] = repository.PasswordKey(repository.Db(i));
    }
    // Three passwords and the one VC password.
    EXPECT_EQ(m_secrets->Count(), 4);

    kv::KeyStoreTesting::ForgetAll();
    {
        TTestRepository repository;
        ASSERT_TRUE(repository.LoadFlagged());
        ASSERT_EQ(repository.GetDatabases()->Count(), 3);
        // Three ways a key goes out of use: a new alias, a new host where there is no alias, and
        // deletion. The host is changed before Delete(1), because the deletion moves the third
        // registration to index 1.
        repository.FindAlias("Prod")->SetAlias("Production");
        repository.Db(2)->SetHost("elsewhere"); // a registration without alias is known by its host
        repository.GetDatabases()->Delete(1);
        ASSERT_TRUE(repository.Save());
    }
    // Production keeps two secrets and the registration without alias one; the secret of Test is
    // gone.
    EXPECT_EQ(m_secrets->Count(), 3);
    for (const QString &key : oldKeys) {
        QString secret;
        EXPECT_EQ(m_secrets->Read(key, &secret).status, kv::TSecretResult::NotFound) << key.toStdString();
        // Only Prod had a VC password; for the other two this holds from the start.
        EXPECT_EQ(m_secrets->Read(key + "/vc", &secret).status, kv::TSecretResult::NotFound);
    }

    kv::KeyStoreTesting::ForgetAll();
    TTestRepository loaded;
    ASSERT_TRUE(loaded.LoadFlagged());
    ASSERT_EQ(loaded.GetDatabases()->Count(), 2);
    ASSERT_NE(loaded.FindAlias("Production"), nullptr);
    EXPECT_EQ(loaded.FindAlias("Production")->GetPassword(), "pw-Prod");
    EXPECT_EQ(loaded.FindAlias("Production")->GetVCPassword(), "vc-Prod");
    EXPECT_EQ(loaded.FindAlias("Test"), nullptr);
    // The registration without alias has moved up to index 1. Its password is "pw-", since the
    // empty alias filled the placeholder.
    EXPECT_EQ(loaded.Db(1)->GetHost(), "elsewhere");
    EXPECT_EQ(loaded.Db(1)->GetPassword(), "pw-");
}

// Earlier versions left "@" and ":" unescaped in the keys; their secrets
// are still found and move to the new key on the next save.
TEST_F(RepositoryTest, SecretsUnderKeysOfEarlierVersionsAreReadAndMoved)
{
    // The alias has both characters in it, "@" and ":", and stands unescaped at the end of the
    // key.
    const QString legacy = QStringLiteral("registrations/Software\\Tools\\Repository/Mail@Home:2");
    ASSERT_TRUE(m_secrets->Write(legacy, "old-pw").IsOk());
    ASSERT_TRUE(m_secrets->Write(legacy + "/vc", "old-vc").IsOk());
    {
        // The registration is written by hand, because a save through the repository would file
        // its secrets under the new key.
        kv::TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Tools\\Repository\\Databases\\Item0", true));
        registry.WriteString("Alias", "Mail@Home:2");
        registry.CloseKey();
    }
    TTestRepository repository;
    ASSERT_TRUE(repository.LoadFlagged());
    TRegDatabase *db = repository.FindAlias("Mail@Home:2");
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetPassword(), "old-pw");
    EXPECT_EQ(db->GetVCPassword(), "old-vc");
    // The keys must differ, or the check for a missing legacy secret below could not tell a move
    // from a plain save.
    EXPECT_NE(repository.PasswordKey(db), legacy);

    ASSERT_TRUE(repository.Save());
    // Still two secrets: they were moved, not copied.
    EXPECT_EQ(m_secrets->Count(), 2);
    QString secret;
    EXPECT_EQ(m_secrets->Read(legacy, &secret).status, kv::TSecretResult::NotFound);
    EXPECT_TRUE(m_secrets->Read(repository.PasswordKey(db), &secret).IsOk());
    EXPECT_EQ(secret, "old-pw");
}

TEST_F(RepositoryTest, EncipheredPasswordOfOlderFilesStaysPendingDuringTheLoad)
{
    {
        kv::TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("\\Software\\Tools\\Repository\\Databases\\Item0", true));
        registry.WriteString("Alias", "Old");
        registry.WriteString("EncryptedPassword", EncryptPassword("legacy-pw", true));
        registry.WriteString("VCEncryptedPassword", EncryptPassword("legacy-vc", true));
        registry.WriteString("Probe", "x");
        registry.CloseKey();
    }
    TTestRepository repository;
    ASSERT_TRUE(repository.LoadFlagged()) << repository.GetLastError().toStdString();
    TRegDatabase *old = repository.FindAlias("Old");
    ASSERT_NE(old, nullptr);
    // The probe fields hold the state during the load: the deciphered password waits in
    // ProbePending while ProbePassword is still empty. GetPassword, called after the load, returns
    // it.
    EXPECT_TRUE(old->ProbeLoading);
    EXPECT_TRUE(old->ProbePassword.isEmpty());
    EXPECT_EQ(old->ProbePending, "legacy-pw");
    EXPECT_EQ(old->GetPassword(), "legacy-pw");
    EXPECT_EQ(old->GetVCPassword(), "legacy-vc");
    // Taking over the old password must not be recorded as a change to the registration.
    EXPECT_FALSE(old->ModifyList().HasModification(mkChanged));

    // The next save moves the password out of the key store.
    ASSERT_TRUE(repository.Save());
    EXPECT_FALSE(StoreText().contains(EncryptPassword("legacy-pw", true)));
    EXPECT_FALSE(StoreText().contains(EncryptPassword("legacy-vc", true)));
    EXPECT_EQ(m_secrets->Count(), 2);
}

TEST_F(RepositoryTest, WithoutSecretStoreThePasswordIsNotSavedAndTheUserIsTold)
{
    m_secrets->SetUnavailable(true);
    TTestRepository repository;
    TRegDatabase *db = static_cast<TRegDatabase *>(repository.AddDatabase());
    db->SetAlias("Prod");
    db->SetPassword("Secret-2");
    // An unavailable secret store does not fail the save. The registration itself is written, the
    // password is left out, and the message names the registration concerned.
    EXPECT_TRUE(repository.Save());
    EXPECT_TRUE(repository.GetLastError().contains("Prod"));
    EXPECT_FALSE(StoreText().contains("Secret-2"));
    EXPECT_TRUE(StoreText().contains("Prod"));
}

TEST_F(RepositoryTest, BrokenStoreFailsTheLoadWithAMessage)
{
    QFile file(kv::KeyStoreFileName(HKEY_CURRENT_USER));
    // The folder is fresh, so the path to the file has to be made before the file can be opened
    // for writing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three faults in one file: a first line that is no header, a section without its closing
    // bracket and a value name without its closing quote.
    file.write("this is no registry file\n[HKEY_CURRENT_USER\\Software\n\"broken");
    file.close();
    TTestRepository repository;
    EXPECT_FALSE(repository.LoadFlagged());
    EXPECT_FALSE(repository.GetLastError().isEmpty());
    // The failing path has to reset the flag as well, or the repository would go on reporting a
    // load in progress.
    EXPECT_FALSE(repository.GetLoadInProgress());
}

// The child half of the two-process test; skipped unless started by it.
TEST(MetaRepositoryChild, SaveRounds)
{
    const QByteArray alias = qgetenv(kChildVariable);
    if (alias.isEmpty())
        GTEST_SKIP() << "runs only as the child of the two-process save test";
    // This store exists in the child alone. That is enough here, as SaveRound sets no passwords.
    kv::SetSecretStore(std::make_unique<kv::TMemorySecretStore>());
    for (int round = 1; round <= kRounds; ++round)
        SaveRound(QString::fromUtf8(alias), round);
}

TEST_F(RepositoryTest, TwoProcessesSavingKeepBothRegistrations)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildVariable, "child");
    environment.insert("XDG_CONFIG_HOME", m_dir.path());
    child.setProcessEnvironment(environment);
    // Merged channels let a single readAll return everything the child printed, for use in the
    // failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // On Linux this link leads to the running executable, so the child is the same test program,
    // limited to one test.
    child.start(QFile::symLinkTarget("/proc/self/exe"), {"--gtest_filter=MetaRepositoryChild.SaveRounds"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The parent starts its rounds without waiting for the child to end, so that the saves of both
    // can interleave.
    for (int round = 1; round <= kRounds; ++round)
        SaveRound("parent", round);
    ASSERT_TRUE(child.waitForFinished(60000)) << "child did not finish";
    const QString output = QString::fromUtf8(child.readAll());
    ASSERT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: a skipped test, or a filter that matches nothing, also ends with
    // 0 but does not report one passed test.
    ASSERT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    kv::KeyStoreTesting::ForgetAll();
    TTestRepository repository;
    ASSERT_TRUE(repository.LoadFlagged()) << repository.GetLastError().toStdString();
    // A lost update would leave one registration, and a failed lookup in SaveRound would leave
    // more than two.
    EXPECT_EQ(repository.GetDatabases()->Count(), 2);
    ASSERT_NE(repository.FindAlias("parent"), nullptr);
    ASSERT_NE(repository.FindAlias("child"), nullptr);
    EXPECT_EQ(repository.FindAlias("parent")->StrFldsWidth, kRounds);
    EXPECT_EQ(repository.FindAlias("child")->StrFldsWidth, kRounds);
}
