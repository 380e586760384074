/*
 * Checks a per-user temporary folder with the files created in it, and two reversible ways of
 * scrambling a password. The TempRoot fixture points TMPDIR at a fresh folder and restores it
 * afterwards, so Expected() can predict the path. The scramble tests need no fixture, but the
 * project key is shared state that a test must put back.
 */
#include "common/TempFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Points the system temporary folder at a fresh folder for one test.
struct TempRoot : ::testing::Test {
    QTemporaryDir root;
    QByteArray saved;
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        saved = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(root.path()));
    }
    void TearDown() override
    {
        if (saved.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved);
    }
    QString Expected() const
    {
        // The effective user id keeps users of one temporary root apart. The trailing slash is
        // part of the result, so a file name can be appended directly.
        return root.path() + QStringLiteral("/Quen_DatabaseKelvane-%1/").arg(geteuid());
    }
    static mode_t Mode(const QString &path)
    {
        struct stat st;
        // lstat describes a link itself, where stat would report the mode of its target.
        EXPECT_EQ(lstat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 0777;
    }
};

} // namespace

TEST_F(TempRoot, ProgramFolderIsPrivateToTheUser)
{
    QString folder = GetProgramTempFolder();
    EXPECT_EQ(folder, Expected());
    EXPECT_EQ(Mode(folder), mode_t(0700));

    // A folder opened up by someone is made private again.
    chmod(QFile::encodeName(folder).constData(), 0777);
    EXPECT_EQ(GetProgramTempFolder(), folder);
    EXPECT_EQ(Mode(folder), mode_t(0700));
}

TEST_F(TempRoot, PlantedLinkOrFileIsRefused)
{
    QTemporaryDir elsewhere;
    QString name = Expected();
    // The link has to be created under the bare name, without the trailing slash.
    name.chop(1);
    ASSERT_TRUE(QFile::link(elsewhere.path(), name));
    EXPECT_THROW(GetProgramTempFolder(), ETempFileError);
    EXPECT_THROW(CreateProgramTempFile(), ETempFileError);
    // CreateTempFile reports failure with an empty name where CreateProgramTempFile throws, so its
    // callers must test the result.
    EXPECT_EQ(CreateTempFile("sql", ".zsql"), "");
    // Removes the link and not its target, freeing the name for the plain file below.
    QFile::remove(name);

    QFile plain(name);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_THROW(GetProgramTempFolder(), ETempFileError);
}

TEST_F(TempRoot, FilesAreCreatedUniqueAndPrivateWithNoStrayStem)
{
    QString a = CreateProgramTempFile();
    QString b = CreateProgramTempFile();
    EXPECT_NE(a, b);
    for (const QString &path : {a, b}) {
        EXPECT_TRUE(path.startsWith(Expected() + "kvltmp_")) << path.toStdString();
        EXPECT_TRUE(path.endsWith(".tmp"));
        EXPECT_TRUE(QFileInfo(path).isFile());
        // The empty file already exists on return, which is what reserves the name.
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_EQ(Mode(path), mode_t(0600));
    }

    QString z = CreateTempFile("sql", ".zsql");
    EXPECT_TRUE(z.startsWith(Expected() + "sql"));
    EXPECT_TRUE(z.endsWith(".zsql"));
    EXPECT_TRUE(QFileInfo(z).isFile());
    EXPECT_EQ(Mode(z), mode_t(0600));
    QStringList entries = QDir(Expected()).entryList(QDir::Files);
    // Two files from CreateProgramTempFile and one from CreateTempFile; a leftover helper file
    // would make it four.
    EXPECT_EQ(entries.size(), 3) << entries.join(", ").toStdString();
    // A prefix containing a path separator is refused, so the file can't land outside the folder.
    EXPECT_EQ(CreateTempFile("../escape", ".x"), "");
}

TEST(PasswordScramble, CurrentForm)
{
    const TScrambleKey key = DefaultProjectScrambleKey;
    EXPECT_EQ(ScrambleString("", key), "");
    QString five = ScrambleString("abcde", key);
    // Each scrambled byte is written as two hexadecimal digits.
    EXPECT_EQ(five.size(), 10);
    EXPECT_EQ(five, five.toUpper());

    for (const QString &text : {QStringLiteral("secret"), QStringLiteral("p\u00e4ss w\u00f6rd"),
                                QStringLiteral("x"), QString(300, QLatin1Char('z'))}) {
        for (TScrambleKey k : {key, TScrambleKey{0, 1, 0}, TScrambleKey{0xFFFF, 0xFFFF, 0xFFFF}})
            EXPECT_EQ(DescrambleString(ScrambleString(text, k), k), text) << text.toStdString();
    }
    // The key follows the scrambled bytes, so a shared start gives a shared start.
    QString s1 = ScrambleString("password1", key), s2 = ScrambleString("passworX", key);
    // The texts share "passwor", seven bytes or 14 digits; the eighth byte, d against X, is the
    // first to differ.
    EXPECT_EQ(s1.left(14), s2.left(14));
    EXPECT_NE(s1.mid(14, 2), s2.mid(14, 2));
    // Not hexadecimal: no error, just a meaningless text.
    EXPECT_NO_THROW(DescrambleString("not hex at all", key));
    EXPECT_NE(DescrambleString("plain", key), "plain");
}

TEST(PasswordScramble, KeyIsASettingWithTheDefault)
{
    TScrambleKey k = ProjectScrambleKey();
    EXPECT_EQ(k.StartKey, DefaultProjectScrambleKey.StartKey);
    SetProjectScrambleKey({1, 2, 3});
    EXPECT_EQ(ProjectScrambleKey().Addend, 3);
    // The key outlives this test, so the default must be restored. The check above is an EXPECT,
    // which lets this line run even if it fails.
    SetProjectScrambleKey(DefaultProjectScrambleKey);
}

TEST(PasswordScramble, LegacyFormIsItsOwnInverse)
{
    // The length is passed explicitly and counts the last two bytes, 01 and FF, which lie outside
    // printable text.
    QByteArray bytes("old password \x01\xff", 15);
    EXPECT_NE(XorScramble(bytes), bytes);
    EXPECT_EQ(XorScramble(XorScramble(bytes)), bytes);
    QString wide = QStringLiteral("alt \u00fc\u4e2d");
    EXPECT_NE(XorScrambleW(wide), wide);
    EXPECT_EQ(XorScrambleW(XorScrambleW(wide)), wide);
}
