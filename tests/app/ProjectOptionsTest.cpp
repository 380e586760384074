// Project options and the project file: the file's layout against a golden
// file, the read defaults, the old password forms, the passwords kept in
// the secret store, and a save that fails without harming the old file.

#include "AppTestSupport.h"
#include "QStringPrinter.h"

#include "app/ConnectionSecrets.h"
#include "app/MsProjectOptions.h"
#include "common/TempFiles.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/MsDBKelvaneOptions.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/IniFile.h"

#include <QDir>

namespace
{

// Options of a program whose version the test fixes.
class TVersionedOptions : public TMsProjectOptions
{
public:
    // These are the numbers a save writes into the file, so they have to stay at 3 and 5 for the
    // golden file to match.
    int Major = 3;
    int Minor = 5;

protected:
    int GetProgramMajorVersion() const override { return Major; }
    int GetProgramMinorVersion() const override { return Minor; }
};

// Side 0 is the source and any other number the target, the same order as the indexes of the
// excluded lists.
TMSDatabase *Side(TBaseProjectOptions &options, int side)
{
    return dynamic_cast<TMSDatabase *>(side == 0 ? options.GetSourceDatabase() : options.GetTargetDatabase());
}

// Ends with the line break, so keys appended to it belong to this section until the next header.
// Test texts therefore put version keys directly behind it.
const QByteArray kProductSection = "[MS SQL Database Kelvane Project]\r\n";

// The escaped form of files of version 2.1 and older, written out here
// from its description rather than taken from the reader.
QString LegacyStoredPassword(const QString &password)
{
    // Scrambling can produce control characters, and a line feed would end the line in the file.
    // Units below 48 are therefore written as a backslash and the unit plus 48: 10 becomes a
    // backslash and a colon (58), 15 a backslash and a question mark (63). A backslash is doubled.
    // UnescapeLegacyProjectPassword has to turn this back.
    QString stored;
    for (QChar c : XorScrambleW(password)) {
        if (c == QLatin1Char('\\'))
            stored += QStringLiteral("\\\\");
        else if (c.unicode() < 48)
            stored += QLatin1Char('\\') + QChar(char16_t(c.unicode() + 48));
        else
            stored += c;
    }
    return stored;
}

class ProjectFile : public TShellTest
{
protected:
    // The options the golden file describes.
    static void Fill(TVersionedOptions &options)
    {
        // The two sides differ in host, login, password, name and authentication, so values
        // written to the wrong side cannot go unnoticed. The logins hold letters outside ASCII to
        // pin down the file's encoding.
        TMSDatabase *source = Side(options, 0);
        source->SetHost("SRV1\\SQL2008");
        source->SetLogin(QString::fromUtf8("Jürgen"));
        source->SetPassword("source pw");
        source->SetName("Shop");
        source->SetWinAuth(false);
        TMSDatabase *target = Side(options, 1);
        target->SetHost("srv2\\INST");
        target->SetLogin(QString::fromUtf8("Søren"));
        target->SetPassword("target pw");
        target->SetName("Shop_Copy");
        target->SetWinAuth(true);
        options.GetComment() = QStringList({"Nightly check", QString::fromUtf8("zweite Zeile: Größe")});
        options.WindowLeft = 10;
        options.WindowTop = 20;
        // Right and bottom are edges, not sizes: with left 10 and top 20 the window is 800 wide
        // and 600 high.
        options.WindowRight = 810;
        options.WindowBottom = 620;
        options.Layout = "Wide";
        options.SplitterPosition = 300;
        options.Direction = false;
        options.ExecuteScriptAfterCreating = true;
        options.SetAbortOnError(true);
        // Roll-back is read back as on only together with abort-on-error, so the golden file needs
        // both.
        options.SetRollBackOnAbort(true);
        auto *compare = dynamic_cast<TnewMsCompareOptions *>(options.GetCompareOptions());
        // A failed ASSERT leaves only Fill, not the test that called it, and it compiles only
        // because Fill returns void.
        ASSERT_TRUE(compare);
        compare->SetSourceSchema("sales");
        compare->SetTargetSchema("sales_v2");
        compare->SetAnalyzeRenamedObjects(true);
        compare->SetUseDependency(false);
        compare->SetIgnoreAutoGen(true);
        TkvlCompareOptionsCollection *kind = compare->GetItems(1);
        kind->Enabled = false;
        kind->Filter.SetText("tmp*");
        options.GetExcludedObjects(0) = QStringList({"1_dbo.Orders", "3_sales.GetTotals"});
        options.GetExcludedObjects(1) = QStringList({"1_dbo.Old", "2_dbo.Report"});
    }
    // Read as raw bytes, so line endings and encoding count in the comparison.
    static QByteArray Golden() { return ReadBytes(KV_FIXTURES_DIR "/project-golden.vqx"); }
};

} // namespace

TEST_F(ProjectFile, SavesTheGoldenFileAndReadsItBack)
{
    TVersionedOptions options;
    Fill(options);
    const QString path = Path("new/sub/golden.vqx");
    // An empty answer means that the passwords reached the store too; a file that cannot be
    // written raises an exception instead.
    EXPECT_EQ(options.SaveToFile(path, true), "");
    const QByteArray written = ReadBytes(path);
    // The text comparison comes first because its failure message is readable. The byte comparison
    // is still needed, since different invalid UTF-8 bytes can decode to the same replacement
    // character.
    EXPECT_EQ(QString::fromUtf8(written), QString::fromUtf8(Golden()));
    EXPECT_EQ(written, Golden());
    // The store's key is made of host and login, so a connection's password is found again only
    // while both stay the same.
    EXPECT_EQ(Secret(ConnectionSecretKey("SRV1\\SQL2008", QString::fromUtf8("Jürgen"))), "source pw");
    EXPECT_EQ(Secret(ConnectionSecretKey("srv2\\INST", QString::fromUtf8("Søren"))), "target pw");
    EXPECT_EQ(Secrets->Count(), 2);

    // The golden file loads into the same options and saves to the same bytes.
    TVersionedOptions loaded;
    // A value the load has to overwrite; if it were left alone, the check for "sales" below would
    // fail.
    loaded.GetCompareOptions()->SetSourceSchema("stale");
    loaded.LoadFromFile(WriteFile("copy.vqx", Golden()));
    // The file itself holds no password. Both come from the store, where the first save of this
    // test put them, so this part depends on that save.
    EXPECT_EQ(Side(loaded, 0)->GetPassword(), "source pw");
    EXPECT_EQ(Side(loaded, 1)->GetPassword(), "target pw");
    EXPECT_TRUE(Side(loaded, 1)->GetWinAuth());
    EXPECT_FALSE(Side(loaded, 0)->GetWinAuth());
    EXPECT_EQ(Side(loaded, 1)->GetLogin(), QString::fromUtf8("Søren"));
    EXPECT_EQ(loaded.GetComment(), options.GetComment());
    EXPECT_EQ(loaded.GetExcludedObjects(0), options.GetExcludedObjects(0));
    EXPECT_EQ(loaded.GetExcludedObjects(1), options.GetExcludedObjects(1));
    EXPECT_EQ(loaded.GetCompareOptions()->GetSourceSchema(), "sales");
    EXPECT_EQ(loaded.GetCompareOptions()->GetTargetSchema(), "sales_v2");
    EXPECT_TRUE(loaded.GetRollBackOnAbort());
    EXPECT_EQ(loaded.SaveToFile(Path("again.vqx"), true), "");
    EXPECT_EQ(ReadBytes(Path("again.vqx")), Golden());

    // Without saved passwords nothing reaches the store.
    kv::SetSecretStore(std::make_unique<kv::TMemorySecretStore>());
    // The cast holds because the line above has just installed a store of this type.
    auto *empty = static_cast<kv::TMemorySecretStore *>(&kv::SecretStore());
    EXPECT_EQ(options.SaveToFile(Path("nopw.vqx"), false), "");
    // The same bytes as with saved passwords: the choice affects only the store, never the content
    // of the file.
    EXPECT_EQ(ReadBytes(Path("nopw.vqx")), Golden());
    EXPECT_EQ(empty->Count(), 0);
}

TEST_F(ProjectFile, ReadDefaultsAndSwitches)
{
    // Each body is appended to the product section, and the other fields hold what the load must
    // give. Abort-on-error is on when its key is missing, and a value of 7 reads as on. Roll-back
    // is dropped when abort-on-error is off. In the last case Item_1 is missing although the count
    // is 3; the load skips it and gives two entries, with no empty one between them.
    struct {
        const char *name;
        QByteArray body;
        bool abortOnError;
        bool rollBack;
        QStringList target;
    } cases[] = {
        {"product section only", "", true, false, {}},
        {"roll-back without abort", "RollBackOnAbort=1\r\nAbortOnError=0\r\n", false, false, {}},
        {"roll-back with abort", "RollBackOnAbort=1\r\nAbortOnError=7\r\n", true, true, {}},
        {"gap in the excluded list",
         "[TargetExludedObjects]\r\nItem_Count=3\r\nItem_0=1_dbo.A\r\nItem_2=1_dbo.C\r\n",
         true,
         false,
         {"1_dbo.A", "1_dbo.C"}},
    };
    for (const auto &c : cases) {
        TVersionedOptions options;
        // Shows that a load replaces the list: the first three files have no such section, and the
        // list still has to end up empty.
        options.GetExcludedObjects(1) = QStringList{"stale"};
        options.LoadFromFile(WriteFile("d.vqx", kProductSection + c.body));
        EXPECT_TRUE(options.Direction) << c.name;
        EXPECT_TRUE(options.EncryptPassword) << c.name;
        EXPECT_FALSE(options.ExecuteScriptAfterCreating) << c.name;
        // 420 and "(none)" are also what TakeWindowPlacement stores for a window that is not in
        // its normal state.
        EXPECT_EQ(options.SplitterPosition, 420) << c.name;
        EXPECT_EQ(options.Layout, "(none)") << c.name;
        EXPECT_EQ(options.GetAbortOnError(), c.abortOnError) << c.name;
        EXPECT_EQ(options.GetRollBackOnAbort(), c.rollBack) << c.name;
        EXPECT_EQ(options.GetExcludedObjects(1), c.target) << c.name;
        // Zero stands for a file without version keys; its password is then read in the oldest
        // form.
        EXPECT_EQ(options.MajorVersion, 0) << c.name;
    }

    // A file of version 1.0 is written with the program's version.
    TVersionedOptions options;
    options.LoadFromFile(WriteFile("old.vqx", kProductSection + "Major Version=1\r\nMinor Version=0\r\n"));
    EXPECT_EQ(options.MajorVersion, 1);
    options.SaveToFile(Path("old.vqx"), false);
    kv::TMemIniFile saved(Path("old.vqx"));
    // The save takes the numbers from the program, not the 1 and 0 that were loaded, because it
    // writes the current layout.
    EXPECT_EQ(saved.ReadInteger("MS SQL Database Kelvane Project", "Major Version", 0), 3);
    EXPECT_EQ(saved.ReadInteger("MS SQL Database Kelvane Project", "Minor Version", 0), 5);
    EXPECT_EQ(saved.ReadInteger("#General#", "Version", 0), 3);

    // Copying options with both console switches on onto options with
    // abort-on-error off sets both; the excluded lists stay.
    TVersionedOptions source, dest;
    source.SetAbortOnError(true);
    source.SetRollBackOnAbort(true);
    source.GetExcludedObjects(0) = QStringList{"1_dbo.X"};
    // Turned off explicitly, so the value seen after Assign can only have come from the source.
    dest.SetAbortOnError(false);
    dest.Assign(&source);
    EXPECT_TRUE(dest.GetAbortOnError());
    EXPECT_TRUE(dest.GetRollBackOnAbort());
    EXPECT_TRUE(dest.GetExcludedObjects(0).isEmpty());
}

TEST_F(ProjectFile, FilesThatAreNoProjectsFailWithTheirMessages)
{
    // A readable ini file that lacks only the product section, which is what identifies a project.
    const QString notProject = WriteFile("other.vqx", "[Something]\r\nA=1\r\n");
    // The second file has a list section without Item_Count. Unlike a missing item, which is
    // skipped, a missing count makes the whole load fail.
    struct {
        QString path;
        QString message;
    } cases[] = {
        {notProject, "<" + notProject + "> is not a valid Database Kelvane for SQL Server Project file"},
        {WriteFile("broken.vqx", kProductSection + "[SourceExludedObjects]\r\nItem_0=1_dbo.A\r\n"),
         "QuenCommonFunx.LoadListFromIni: Invalid format"},
    };
    for (const auto &c : cases) {
        TVersionedOptions options;
        try {
            options.LoadFromFile(c.path);
            // Reached only if the load raised nothing. The try block is used because the message
            // is compared, not just the type of the exception.
            ADD_FAILURE() << "no error for " << c.path.toStdString();
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

TEST_F(ProjectFile, OlderPasswordFormsReadAndMoveToTheSecretStore)
{
    const QString password = QString::fromUtf8("p\u00a7w\u00fbd!");
    // The version keys decide how the stored text is read: up to 2.1, or without any version, as
    // escaped and scrambled text; in 3.0 EncryptPassword tells scrambled text from plain text.
    struct {
        const char *name;
        QByteArray versionKeys;
        QString stored;
    } cases[] = {
        {"2.1, escaped and XOR-scrambled", "Major Version=2\r\nMinor Version=1\r\n",
         LegacyStoredPassword(password)},
        {"no version keys", "", LegacyStoredPassword(password)},
        {"3.0, scrambled", "Major Version=3\r\nMinor Version=0\r\nEncryptPassword=1\r\n",
         ScrambleString(password, ProjectScrambleKey())},
        {"3.0, plain", "Major Version=3\r\nMinor Version=0\r\nEncryptPassword=0\r\n", password},
    };
    for (const auto &c : cases) {
        // The version keys have to stand before the Etalon header, or they would belong to that
        // section. Etalon holds the source side's connection.
        const QByteArray text = kProductSection + c.versionKeys +
                                "[Etalon]\r\nServer=srv\r\nUser=sa\r\nPassword=" + c.stored.toUtf8() +
                                "\r\nDBName=Shop\r\n";
        const QString path = WriteFile("pw.vqx", text);
        TVersionedOptions options;
        options.LoadFromFile(path);
        EXPECT_EQ(options.GetSourceDatabase()->GetPassword(), password) << c.name;
        // Every case uses the same host and login, so an entry left by an earlier turn would
        // satisfy the check below even if this save stored nothing.
        Secrets->Remove(ConnectionSecretKey("srv", "sa"));
        EXPECT_EQ(options.SaveToFile(path, true), "") << c.name;
        kv::TMemIniFile saved(path);
        // The fallback "missing" tells an absent key from an empty one: the key stays in the file,
        // but with no value.
        EXPECT_EQ(saved.ReadString("Etalon", "Password", "missing"), "") << c.name;
        EXPECT_EQ(Secret(ConnectionSecretKey("srv", "sa")), password) << c.name;
    }
    // The escaping, on a text written out by hand.
    EXPECT_EQ(UnescapeLegacyProjectPassword("a\\\\b\\0c\\?\\zd\\"),
              QString("a\\b") + QChar(0) + "c" + QChar(15) + "\\zd\\");

    // A store that cannot be reached: the file is saved without the
    // password, and the answer says why.
    Secrets->SetUnavailable(true);
    TVersionedOptions options;
    options.GetSourceDatabase()->SetHost("srv");
    options.GetSourceDatabase()->SetPassword("lost");
    const QString path = Path("unavailable.vqx");
    // An unreachable store is reported through the answer and not by an exception, because the
    // file itself was saved.
    const QString answer = options.SaveToFile(path, true);
    EXPECT_FALSE(answer.isEmpty());
    kv::TMemIniFile saved(path);
    EXPECT_TRUE(saved.SectionExists("MS SQL Database Kelvane Project"));
    EXPECT_EQ(saved.ReadString("Etalon", "Password", "missing"), "");
    // Searches the raw bytes, so the password would be found under any key or section, not only
    // under the one checked above.
    EXPECT_FALSE(QString::fromUtf8(ReadBytes(path)).contains("lost"));
}

TEST_F(ProjectFile, AFailedSaveNamesTheFileAndKeepsThePreviousOne)
{
    // A name the folder takes, but not the save's temporary file beside it.
    const QString longName = Path(QString(250, u'p') + ".vqx");
    // An ordinary file used as if it were a folder, so nothing can be created below it.
    const QString blocked = Path("plain-file");
    WriteFile("plain-file", "not a folder");
    // The long name has 254 characters, just within the 255 that common file systems allow, so the
    // file itself can exist while a longer temporary name beside it cannot. The second path fails
    // earlier, at its folder.
    for (const QString &path : {longName, blocked + "/inside.vqx"}) {
        const QByteArray previous = kProductSection + "Layout=Previous\r\n";
        // Only the long path can have an earlier version; below a plain file there is nothing to
        // keep.
        if (path == longName)
            WriteFile(QFileInfo(path).fileName(), previous);
        TVersionedOptions options;
        options.GetExcludedObjects(0) = QStringList{"1_dbo.A"};
        try {
            options.SaveToFile(path, false);
            ADD_FAILURE() << "saved " << path.toStdString();
        } catch (const EProjectFileError &e) {
            EXPECT_TRUE(e.Message().contains(path)) << e.Message().toStdString();
        }
        // The old bytes survive because the save writes a temporary file first and never gets as
        // far as replacing the target.
        if (path == longName)
            EXPECT_EQ(ReadBytes(path), previous);
    }
    // The pattern needs something after ".vqx.", so it matches leftover temporary files but not
    // the project file itself.
    EXPECT_TRUE(QDir(Path("")).entryList({"*.vqx.*"}, QDir::Files).isEmpty());
}

TEST_F(ProjectFile, WindowPlacementOfTheProjectView)
{
    // A window held in plain fields, so the test can set what is taken from it and see what is
    // written back.
    struct TView : IProjectWindowPlacement {
        QRect geometry{5, 6, 700, 500};
        bool normal = true;
        int tree = 333;
        QString layout = "Tall";
        QRect WindowGeometry() const override { return geometry; }
        void SetWindowGeometry(const QRect &g) override { geometry = g; }
        bool IsNormalState() const override { return normal; }
        int TreePanelWidth() const override { return tree; }
        void SetTreePanelWidth(int w) override { tree = w; }
        QString LayoutName() const override { return layout; }
        void SetLayoutName(const QString &n) override { layout = n; }
    } view;
    TVersionedOptions options;
    options.TakeWindowPlacement(&view);
    // The edges are stored as position plus size: 5 + 700 = 705 and 6 + 500 = 506. Both rectangles
    // are built from corner points in the same way, so the comparison is one of the four stored
    // numbers.
    EXPECT_EQ(QRect(QPoint(options.WindowLeft, options.WindowTop),
                    QPoint(options.WindowRight, options.WindowBottom)),
              QRect(QPoint(5, 6), QPoint(705, 506)));
    EXPECT_EQ(options.SplitterPosition, 333);
    EXPECT_EQ(options.Layout, "Tall");
    TView other;
    options.ApplyWindowPlacement(&other);
    EXPECT_EQ(other.geometry, QRect(5, 6, 700, 499));
    EXPECT_EQ(other.tree, 333);

    // A window that is not in its normal state has no placement worth keeping, so taking it resets
    // the stored values and does not leave those of the first call.
    view.normal = false;
    options.TakeWindowPlacement(&view);
    EXPECT_EQ(options.WindowRight, 0);
    EXPECT_EQ(options.SplitterPosition, 420);
    EXPECT_EQ(options.Layout, "(none)");
    // Neither 333 nor the default 420, so any write by the call below would show.
    other.tree = 1;
    options.ApplyWindowPlacement(&other); // an empty placement changes nothing
    EXPECT_EQ(other.tree, 1);
}
