/*
 * Checks a registry-like store kept as a text file below XDG_CONFIG_HOME. The fixture points that
 * variable to a fresh folder and drops whatever the process has loaded, so a test meets only files
 * it made. Inside the tests, ForgetAll forces the next TRegistry to read the file again, as a new
 * process would. Where a second process is needed, RunChild starts the test executable itself with
 * an environment variable set, and the static childRunner does the work and exits before any test
 * runs. A hook just before the file is replaced lets tests interrupt a save.
 */
#include "platform/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace kv;

namespace
{

// Gives empty bytes for a missing file, so callers that depend on the file existing have to check
// for that themselves.
QByteArray ReadStoreFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the folder first, since the store's folder does not exist yet when a test puts a file
// there before using the store. A failed ASSERT ends this helper only, not the test that called
// it.
void WriteStoreFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Child routines: the test executable runs itself with KV_KEYSTORE_CHILD
// set, and one of these runs instead of the tests.
struct TChildRunner {
    // Runs while static objects are set up, thus before main and the tests. Without the variable
    // it returns and the tests run as usual. Otherwise it ends the process through _Exit, which
    // skips destructors and the test run. The exit code tells the parent what happened: 0 for
    // success, 1 for an exception, 2 for a key that did not open, 3 from the hook and 99 for an
    // unknown mode.
    TChildRunner()
    {
        const QByteArray mode = qgetenv("KV_KEYSTORE_CHILD");
        if (mode.isEmpty())
            return;
        const QString id = QString::fromLatin1(qgetenv("KV_KEYSTORE_ID"));
        if (mode == "save-many") {
            try {
                // Opens and closes the keys in every round instead of once, so that there are many
                // separate saves that can collide with those of the other process.
                for (int i = 0; i < 200; ++i) {
                    TRegistry reg;
                    if (!reg.OpenKey(QStringLiteral("Software\\Test\\") + id, true))
                        std::_Exit(2);
                    // Each child writes under a key named after its id, with a new value per
                    // round. A save that overwrote the other's work would leave a gap in K0 to
                    // K199.
                    reg.WriteInteger(QStringLiteral("K%1").arg(i), i);
                    reg.CloseKey();
                    // Both children also write the same value in the same key, so their changes
                    // conflict directly and not only in neighbouring keys.
                    TRegistry shared;
                    shared.OpenKey(QStringLiteral("Software\\Test\\Shared"), true);
                    shared.WriteString(QStringLiteral("Last"), id);
                    shared.CloseKey();
                }
            } catch (const std::exception &e) {
                fprintf(stderr, "%s\n", e.what());
                std::_Exit(1);
            }
            std::_Exit(0);
        }
        if (mode == "die-before-replace") {
            // Ends the process at the point where the new content is written but the old file is
            // still in place. Exit code 3 proves to the parent that the hook was reached; the 0
            // below would mean that no save took place.
            KeyStoreTesting::SetBeforeReplaceHook([](const QString &) { std::_Exit(3); });
            TRegistry reg;
            reg.OpenKey(QStringLiteral("Software\\Test"), true);
            reg.WriteString(QStringLiteral("Value"), QStringLiteral("new"));
            reg.CloseKey();
            std::_Exit(0); // not reached
        }
        std::_Exit(99);
    }
} childRunner;

// Works in two ways. With a process object it only starts the child and returns 0 at once, so the
// caller must wait and read the exit code itself. Without one it waits for up to a minute and
// returns the exit code, or -1 when the child has not finished.
int RunChild(const QString &mode, const QString &id, QProcess *process = nullptr)
{
    QProcess local;
    QProcess &p = process ? *process : local;
    // The child gets a copy of this environment, including the XDG_CONFIG_HOME from SetUp, and
    // therefore works on the same store file as the test.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KV_KEYSTORE_CHILD"), mode);
    env.insert(QStringLiteral("KV_KEYSTORE_ID"), id);
    p.setProcessEnvironment(env);
    // Passes the child's error output through, so that the message of an exception caught in the
    // child shows up in the test log.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // On Linux this link leads to the running executable, so the child is the same program
    // wherever it was built or started from.
    p.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), {});
    if (process)
        return 0;
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

// Gives each test its own store folder. QTemporaryDir removes it together with the fixture object.
class KeyStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        // Must come after the variable is changed: from here on the store has nothing loaded and
        // takes its file from the new folder.
        KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave its hook in place, and the next test's
        // saves would then run into it.
        KeyStoreTesting::SetBeforeReplaceHook({});
        KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    QString FileName() const { return KeyStoreFileName(HKEY_CURRENT_USER); }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

} // namespace

TEST_F(KeyStore, TypedValuesSurviveTheFile)
{
    EXPECT_EQ(FileName(), m_dir.path() + "/kelvane/HKEY_CURRENT_USER.reg");
    {
        TRegistry reg;
        // The leading backslash makes the path start at the root, and true creates the missing
        // keys on the way.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quen\\Test", true));
        reg.WriteString("Plain", "a \"quoted\" c:\\path");
        reg.WriteString("Unicode", QString::fromUtf8("Grüße, Привет, 日本"));
        reg.WriteString("Lines", "first\r\nsecond");
        reg.WriteString("", "default");
        reg.WriteExpandString("Expand", "%HOME%/x");
        reg.WriteInteger("Number", -2);
        reg.WriteBool("Flag", true);
        // A hundred bytes are too long for one line of the file, which brings the wrapping checked
        // below into play.
        reg.WriteBinaryData("Blob", QByteArray(100, '\x5a'));
        reg.WriteMultiString("Multi", {"one", "", "three"});
        reg.WriteFloat("Ratio", 0.1);
        reg.CloseKey();
    }
    const QByteArray text = ReadStoreFile(FileName());
    // The parent key Software gets a header of its own, although only a key two levels below it
    // was opened and given values.
    EXPECT_TRUE(text.startsWith("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n"));
    EXPECT_TRUE(text.contains("\n\"Plain\"=\"a \\\"quoted\\\" c:\\\\path\"\n"));
    // -2 is stored as its 32-bit two's complement pattern, fffffffe, and has to come back as a
    // negative number below.
    EXPECT_TRUE(text.contains("\n\"Number\"=dword:fffffffe\n"));
    // The value with the empty name is written as "@", without quotes.
    EXPECT_TRUE(text.contains("\n@=\"default\"\n"));
    EXPECT_TRUE(text.contains("\"Lines\"=hex(1):")); // a line break cannot stand in quotes
    EXPECT_TRUE(text.contains(",\\\n  5a,"));        // long binary values are wrapped
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(FileName()).constData(), &st), 0);
    // Only the owner may read and write the file; group and others get no access.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    KeyStoreTesting::ForgetAll(); // as a new process would see it
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("software\\QUEN\\test", false)); // names ignore case
    EXPECT_EQ(reg.ReadString("plain"), "a \"quoted\" c:\\path");
    EXPECT_EQ(reg.ReadString("Unicode"), QString::fromUtf8("Grüße, Привет, 日本"));
    EXPECT_EQ(reg.ReadString("Lines"), "first\r\nsecond");
    EXPECT_EQ(reg.ReadString(""), "default");
    EXPECT_EQ(reg.GetDataType("Expand"), rdExpandString);
    EXPECT_EQ(reg.ReadString("Expand"), "%HOME%/x");
    EXPECT_EQ(reg.GetDataType("Number"), rdInteger);
    EXPECT_EQ(reg.ReadInteger("Number"), -2);
    EXPECT_TRUE(reg.ReadBool("Flag"));
    EXPECT_EQ(reg.ReadBinaryData("Blob"), QByteArray(100, '\x5a'));
    EXPECT_EQ(reg.ReadMultiString("Multi"), QStringList({"one", "", "three"}));
    // Compared exactly, so the stored form must keep every bit of the double; a rounded decimal
    // text could fail here.
    EXPECT_EQ(reg.ReadFloat("Ratio"), 0.1);
    // The size counts UTF-16 bytes with the terminator: the text has 18 characters, so (18 + 1) *
    // 2 = 38.
    EXPECT_EQ(reg.GetDataSize("Plain"), (18 + 1) * 2);
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    // Values are listed in the order they were written, not sorted, and the default value appears
    // as an empty name. The order has survived the file.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Plain", "Unicode", "Lines", "", "Expand", "Number", "Flag",
                                                "Blob", "Multi", "Ratio"}));
}

TEST_F(KeyStore, KeysAndValuesBehaveAsInTheRegistry)
{
    TRegistry reg;
    // With false as second argument a missing key is not created, which the next line confirms.
    EXPECT_FALSE(reg.OpenKey("Software\\Missing", false));
    EXPECT_FALSE(reg.KeyExists("Software\\Missing"));
    ASSERT_TRUE(reg.OpenKey("Software\\App", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\App");
    // Relative paths start at the current key.
    EXPECT_TRUE(reg.CreateKey("Item10"));
    // Creates both levels at once; the key test two lines below finds them from the root and in
    // other case.
    EXPECT_TRUE(reg.CreateKey("item2\\Deep"));
    EXPECT_TRUE(reg.CreateKey("Extra"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\App\\Item2\\deep"));
    // Key names come sorted without regard to case, unlike value names. They compare as text, so
    // "Item10" stands before "item2" because "1" sorts before "2".
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Extra", "Item10", "item2"}));
    EXPECT_TRUE(reg.HasSubKeys());
    // A name with a line break could not stand in a header line of the file. The refusal is a
    // false result, not an exception.
    EXPECT_FALSE(reg.CreateKey("bad\nname"));

    reg.WriteString("S", "text");
    reg.WriteInteger("N", 5);
    EXPECT_TRUE(reg.ValueExists("s"));
    EXPECT_EQ(reg.ReadString("Missing"), QString()); // a missing text reads empty
    try {
        // Unlike a missing text, a missing number has no neutral value to return, so the read
        // throws.
        reg.ReadInteger("Missing");
        FAIL();
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), "Failed to get data for 'Missing'");
    }
    try {
        // The value exists but holds a number; it is not converted to text, and the message
        // differs from that for a missing value.
        reg.ReadString("N");
        FAIL();
    } catch (const ERegistryException &e) {
        EXPECT_EQ(e.Message(), "Invalid data type for 'N'");
    }
    EXPECT_THROW(reg.ReadInteger("S"), ERegistryException);
    reg.WriteString("N", "now text"); // a write replaces the type
    EXPECT_EQ(reg.GetDataType("N"), rdString);
    EXPECT_TRUE(reg.DeleteValue("n"));
    // The second attempt finds nothing to delete and reports this as false rather than by an
    // exception.
    EXPECT_FALSE(reg.DeleteValue("n"));

    // Deletes the key together with its subkey Deep, in contrast to the refusal a non-empty key
    // might be expected to give.
    EXPECT_TRUE(reg.DeleteKey("Item2"));
    EXPECT_FALSE(reg.KeyExists("Item2\\Deep"));
    EXPECT_FALSE(reg.DeleteKey("Item2"));
    reg.CloseKey();
    EXPECT_EQ(reg.CurrentPath(), QString());

    // A second registry object of the same process sees the changes at once.
    TRegistry other;
    ASSERT_TRUE(other.OpenKeyReadOnly("Software\\App"));
    EXPECT_EQ(other.ReadString("S"), "text");
    EXPECT_EQ(other.GetKeyNames(), QStringList({"Extra", "Item10"}));
}

TEST_F(KeyStore, ReadsARegistryEditorExport)
{
    // UTF-16 with byte-order mark, CR LF, a comment, a continued hex(2)
    // value ("%A%" with its terminator) and a deleted value.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n"
                                        "; exported\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Quen]\r\n"
                                        "@=\"root\"\r\n"
                                        "\"Path\"=hex(2):25,00,41,00,\\\r\n"
                                        "  25,00,00,00\r\n"
                                        "\"Gone\"=\"x\"\r\n"
                                        "\"Gone\"=-\r\n"
                                        "\"Count\"=dword:0000000A\r\n\r\n"
                                        "[HKEY_CURRENT_USER\\Software\\Quen\\Sub]\r\n");
    // FF FE marks little-endian UTF-16. The bytes appended next are copied from memory in the
    // machine's own order, so the two fit together on a little-endian machine. The size is doubled
    // because each unit takes two bytes.
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    WriteStoreFile(FileName(), bytes);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Quen", false));
    EXPECT_EQ(reg.ReadString(""), "root");
    EXPECT_EQ(reg.GetDataType("Path"), rdExpandString);
    // The continued line joins up to 25 00 41 00 25 00 00 00, which is "%A%" and a terminator. The
    // terminator is not part of the text returned.
    EXPECT_EQ(reg.ReadString("Path"), "%A%");
    // "Gone" is first set and then removed by the line with "=-", so lines take effect in the
    // order of the file.
    EXPECT_FALSE(reg.ValueExists("Gone"));
    EXPECT_EQ(reg.ReadInteger("Count"), 10);
    // The Sub header has no values below it and still creates the key.
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Sub"}));
}

TEST_F(KeyStore, ReadsAnOlderEightBitExport)
{
    // REGEDIT4 files hold the texts of hex(2) and hex(7) values as 8-bit
    // bytes, not as UTF-16.
    WriteStoreFile(FileName(), "REGEDIT4\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Quen]\r\n"
                               "\"Path\"=hex(2):25,41,25,00\r\n"
                               "\"Names\"=hex(7):61,62,00,63,00,00\r\n"
                               "\"Plain\"=\"text\"\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Quen", false));
    EXPECT_EQ(reg.GetDataType("Path"), rdExpandString);
    // One byte per character here: 25 41 25 is "%A%" and 00 ends it. Read as UTF-16 the same four
    // bytes would be two unrelated characters.
    EXPECT_EQ(reg.ReadString("Path"), "%A%");
    // 61 62 00 is "ab", 63 00 is "c", and the last 00 ends the list without adding an empty entry.
    EXPECT_EQ(reg.ReadMultiString("Names"), QStringList({"ab", "c"}));
    EXPECT_EQ(reg.ReadString("Plain"), "text");
}

// A comment that ends in a backslash continues nothing, and quoted texts
// unescape only what the registry editor escapes.
TEST_F(KeyStore, CommentsEndAtTheirLineAndOnlyBackslashAndQuoteAreEscaped)
{
    WriteStoreFile(FileName(), "Windows Registry Editor Version 5.00\r\n\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Quen]\r\n"
                               "; files go to C:\\\r\n"
                               "[HKEY_CURRENT_USER\\Software\\Quen\\Sub]\r\n"
                               "  ; indented note \\\r\n"
                               "\"Tab\"=\"a\\tb\\n\"\r\n"
                               "\"Path\"=\"C:\\\\temp\\\\\"\r\n"
                               "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
                               "\"Odd\\name\"=\"x\"\r\n");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Quen", false));
    // If the first comment ran on into the next line, the header of Sub would be swallowed and its
    // values would land in this key.
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Sub"}));
    reg.CloseKey();
    ASSERT_TRUE(reg.OpenKey("Software\\Quen\\Sub", false));
    // "Tab" follows directly after the second comment, so its presence shows that the indented
    // comment ended at its line as well. In "Odd\name" the single backslash is kept, as neither a
    // backslash nor a quote follows it.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"Tab", "Path", "Quote", "Odd\\name"}));
    // The text consists of six characters, with a real backslash before the "t" and the "n"; no
    // tab or line break may result.
    EXPECT_EQ(reg.ReadString("Tab"), "a\\tb\\n");
    EXPECT_EQ(reg.ReadString("Path"), "C:\\temp\\");
    EXPECT_EQ(reg.ReadString("Quote"), "say \"hi\"");
    EXPECT_EQ(reg.ReadString("Odd\\name"), "x");
    // What the store writes reads back the same.
    reg.WriteString("Tab", "a\\tb\\n");
    reg.CloseKey();
    // Without this, the new object could be served from memory and the written file would not be
    // tested.
    KeyStoreTesting::ForgetAll();
    TRegistry again;
    ASSERT_TRUE(again.OpenKey("Software\\Quen\\Sub", false));
    EXPECT_EQ(again.ReadString("Tab"), "a\\tb\\n");
    EXPECT_EQ(again.ReadString("Path"), "C:\\temp\\");
}

TEST_F(KeyStore, MalformedFileNamesFileAndLineAndIsNeverOverwritten)
{
    struct TCase {
        const char *text;
        int line;
    };
    const TCase cases[] = {
        {"not a registry file\n", 1},
        {"Windows Registry Editor Version 5.00\n\n\"Early\"=\"x\"\n", 3},
        {"Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n\"V\"=dword:xyz\n", 4},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"V\"=\"unclosed\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"V\"=hex:01,zz\n", 3},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n", 2},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\nV=1\n", 3},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        // Drops the content of the previous case before the new file is written, so that opening
        // the key has to parse this one.
        KeyStoreTesting::ForgetAll();
        WriteStoreFile(FileName(), c.text);
        TRegistry reg;
        try {
            reg.OpenKey("Software", true);
            FAIL() << "no error";
        } catch (const ERegistryException &e) {
            EXPECT_TRUE(e.Message().contains(FileName())) << e.what();
            EXPECT_TRUE(e.Message().contains(QStringLiteral("line %1:").arg(c.line))) << e.what();
        }
        // The error must not wear off. If the store went on as empty after the first failure, a
        // later save could replace the user's file.
        EXPECT_THROW(reg.KeyExists("A"), ERegistryException);
        EXPECT_EQ(ReadStoreFile(FileName()), QByteArray(c.text));
    }

    // Changes made before the file went bad are kept, not written over it,
    // and reach the file once it is mended.
    KeyStoreTesting::ForgetAll();
    // The store starts from no file at all here, which is not an error, unlike a file it cannot
    // parse.
    QFile::remove(FileName());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software", true));
    reg.WriteString("Kept", "yes");
    // Replaces the file while the change to "Kept" is still only in memory.
    WriteStoreFile(FileName(), "garbage\n");
    // The save reads the current file before replacing it, so the parse error stops it before
    // anything is written.
    EXPECT_THROW(reg.Flush(), ERegistryException);
    EXPECT_EQ(ReadStoreFile(FileName()), QByteArray("garbage\n"));
    WriteStoreFile(
        FileName(),
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\"Other\"=\"o\"\n");
    // The pending change outlived the failed save and is now merged into the mended file, next to
    // the value "Other" that this process had not seen.
    reg.Flush();
    KeyStoreTesting::ForgetAll();
    TRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey("Software", false));
    EXPECT_EQ(fresh.ReadString("Kept"), "yes");
    EXPECT_EQ(fresh.ReadString("Other"), "o");
}

TEST_F(KeyStore, SaveMergesWhatAnotherWriterSavedMeanwhile)
{
    TRegistry first;
    ASSERT_TRUE(first.OpenKey("Software\\A", true));
    first.WriteString("Mine", "1");
    // Opened only to create the key, so that the second writer has something to delete.
    ASSERT_TRUE(first.OpenKey("\\Software\\Doomed", true));
    // Puts both keys in the file, so the second writer starts from a state that contains them.
    first.Flush();

    // A second writer with its own copy of the file, as another process has.
    KeyStoreTesting::ForgetAll();
    {
        TRegistry second;
        ASSERT_TRUE(second.OpenKey("Software\\B", true));
        second.WriteString("Theirs", "2");
        // Deletes by absolute path while the current key is Software\B.
        second.DeleteKey("\\Software\\Doomed");
        ASSERT_TRUE(second.OpenKey("\\Software\\A", false));
        second.WriteString("Shared", "from second");
    }

    ASSERT_TRUE(first.OpenKey("\\Software\\A", false));
    // The copy behind this object predates the other writer: it lacks "Shared" and still has
    // Doomed. The save may therefore apply only its own change to the file as it is now. Writing
    // out the whole copy would lose the new values and bring the deleted key back.
    first.WriteString("Later", "3");
    first.CloseKey();

    KeyStoreTesting::ForgetAll();
    TRegistry check;
    ASSERT_TRUE(check.OpenKey("Software\\A", false));
    EXPECT_EQ(check.ReadString("Mine"), "1");
    EXPECT_EQ(check.ReadString("Shared"), "from second");
    EXPECT_EQ(check.ReadString("Later"), "3");
    EXPECT_TRUE(check.KeyExists("\\Software\\B"));
    EXPECT_FALSE(check.KeyExists("\\Software\\Doomed"));
}

TEST_F(KeyStore, TwoProcessesSavingAtOnceLoseNothing)
{
    QProcess a, b;
    // Returns as soon as the child is started, so both children run at the same time.
    RunChild("save-many", "P1", &a);
    RunChild("save-many", "P2", &b);
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);

    // This process has not touched the store since SetUp, so it loads the file as the children
    // left it.
    TRegistry reg;
    for (const QString id : {"P1", "P2"}) {
        ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\" + id, false)) << id.toStdString();
        // The exact count catches lost values, and the loop below catches wrong ones.
        EXPECT_EQ(reg.GetValueNames().size(), 200);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(reg.ReadInteger(QStringLiteral("K%1").arg(i)), i);
    }
    ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Shared", false));
    // For the contested value either writer may have been last; only a missing or mixed text would
    // be wrong.
    EXPECT_TRUE(reg.ReadString("Last") == "P1" || reg.ReadString("Last") == "P2");
    EXPECT_TRUE(QDir(m_dir.path() + "/kelvane").entryList({"*.tmp-*"}, QDir::Files).isEmpty());
}

TEST_F(KeyStore, SaveInterruptedBeforeTheRenameLeavesThePreviousFile)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
        reg.WriteString("Value", "old");
    }
    // The object above was neither closed nor flushed by hand, so the change must have been saved
    // by the time it was destroyed.
    const QByteArray before = ReadStoreFile(FileName());
    ASSERT_FALSE(before.isEmpty());

    // A process that dies between writing its temporary file and the rename.
    EXPECT_EQ(RunChild("die-before-replace", "X"), 3);
    EXPECT_EQ(ReadStoreFile(FileName()), before);
    const QString folder = m_dir.path() + "/kelvane";
    // The dead child could not clean up, so its temporary file remains. This also confirms that it
    // died after creating that file.
    EXPECT_EQ(QDir(folder).entryList({"*.tmp-*"}, QDir::Files).size(), 1);

    // A save that fails in this process keeps its change for the next try.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Test", false));
    reg.WriteString("Value", "newer");
    // Fails at the same point as the child did, but by an exception in a process that goes on.
    KeyStoreTesting::SetBeforeReplaceHook([](const QString &) { throw ERegistryException("disk full"); });
    EXPECT_THROW(reg.Flush(), ERegistryException);
    EXPECT_EQ(ReadStoreFile(FileName()), before);
    KeyStoreTesting::SetBeforeReplaceHook({});
    // Nothing is written to the key again: the change from before the failed save has to be still
    // pending.
    reg.Flush();
    EXPECT_TRUE(ReadStoreFile(FileName()).contains("\"Value\"=\"newer\""));
    // The save that succeeded swept the dead process's temporary file away.
    EXPECT_TRUE(QDir(folder).entryList({"*.tmp-*"}, QDir::Files).isEmpty());
}

// A UTF-16 key-store file whose names or texts hold an unpaired surrogate
// reads it as U+FFFD, and what the store saves reads back the same.
TEST_F(KeyStore, UnpairedSurrogatesInAWideFileReadAsReplacementCharacters)
{
    // The last high and the first low surrogate, the two ends of their ranges that meet in the
    // middle.
    const QChar high(0xDBFF), low(0xDC00), fffd(QChar::ReplacementCharacter);
    // Puts an unpaired surrogate in each place a text can stand: a high one ending a key name, a
    // low one as a value name and a high one ending a value. "Pair" holds the same two in the
    // right order, which is a valid character and must not be replaced.
    const QString text = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") +
                         "[HKEY_CURRENT_USER\\Software\\Quen\\A" + high + "]\r\n" + "\"" + low + "\"=\"x" +
                         high + "\"\r\n" + "\"Pair\"=\"" + high + low + "\"\r\n";
    QByteArray bytes("\xFF\xFE");
    bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    WriteStoreFile(FileName(), bytes);

    // The first round reads the UTF-16 file and then saves; the second reads the UTF-8 file which
    // that save produced. Both must show the same names and texts, apart from the value added in
    // between.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Quen", false));
        EXPECT_EQ(reg.GetKeyNames(), QStringList{QString("A") + fffd});
        ASSERT_TRUE(reg.OpenKey(QString("\\Software\\Quen\\A") + fffd, false));
        const QStringList names =
            round == 0 ? QStringList{QString(fffd), "Pair"} : QStringList{QString(fffd), "Pair", "Saved"};
        EXPECT_EQ(reg.GetValueNames(), names);
        EXPECT_EQ(reg.ReadString(QString(fffd)), QString("x") + fffd);
        EXPECT_EQ(reg.ReadString("Pair"), QString(high) + low);
        if (round == 0) {
            // A change is needed to make the store write the file, and "Saved" also shows in the
            // second round that it did.
            reg.WriteInteger("Saved", 1);
            reg.CloseKey();
        }
        KeyStoreTesting::ForgetAll();
    }
    EXPECT_TRUE(ReadStoreFile(FileName()).startsWith("Windows Registry Editor Version 5.00"))
        << "the store saves UTF-8";
}
