// The settings tree in the key store: the default tree against its golden
// text, files written by other writers, the start-up questions, the groups'
// setters and the language and tools files.

#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/CommonServices.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "metadata/ServObjMeta.h"
#include "platform/KeyStore.h"

#include "QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The engine's class factory as far as the settings use it: the SQL
// Server compare options and captions.
class TSettingsTestClasses : public TBaseClasses
{
public:
    // An empty class reference. Just the compare options and the compare constants below return
    // something real, so a tree built here cannot create objects through the other getters.
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        // Returned through the base-class pointer. DefaultCompareOptionsKeepTheirOwnLayout casts
        // back to TnewMsCompareOptions to prove that the tree got its options from this factory.
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

// Held without a root name or a leading backslash. The tests add what each use needs: a backslash
// for opening through TRegistry, and "HKEY_CURRENT_USER\" when matching section headers in the
// stored text.
const QString kProgramKey = QStringLiteral("Software\\Quen\\MS SQL Database Kelvane");

// A file that cannot be opened gives an empty array, the same as an empty file. Comparisons
// between two results therefore need a separate check that there was content at all.
QByteArray ReadSettingsFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed open ends
// this helper and marks the test as failed, but the calling test still runs on.
void WriteAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(data);
}

QString FixturePath(const QString &name)
{
    return QStringLiteral(KV_FIXTURES_DIR) + QLatin1Char('/') + name;
}

// A key store in a temporary folder, the engine's factory and captions,
// fixed machine values and a recording start-up question.
class SettingsTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv gives an empty array both for an unset and for an empty variable, so a flag is
        // kept beside the value. Both must be read before the variable is redirected below.
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // Makes the store forget what an earlier test loaded, so that this test works from the
        // new, still empty folder.
        kv::KeyStoreTesting::ForgetAll();
        // The factory has to be in place before the first tree is made, because the tree creates
        // its compare options through it.
        InstallGlobalClasses(std::make_unique<TSettingsTestClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        // The engine code outlives a single test, so the old one is kept for TearDown to put back.
        m_savedEngine = GetEngineCode();
        SetEngineCode(3);
        TSettingsEnvironment &env = SettingsEnvironment();
        // Fixed values keep the defaults the same on each machine. The tree derives its own from
        // them: "/opt/kelvane/" becomes the languages folder "/opt/kelvane/Languages/", and the
        // two formats below join to "dd.MM.yyyy HH:mm:ss" for the grid.
        env.ProgramFolder = [] { return QStringLiteral("/opt/kelvane/"); };
        env.AppDataFolder = [] { return QStringLiteral("/usr/share/Quen/MS SQL Database Kelvane/"); };
        // Points into a real temporary folder, unlike the two made-up folders above, because the
        // tools import looks for its file beside the program. It captures the fixture, so TearDown
        // must reset the environment before the fixture goes away.
        env.ProgramFile = [this] { return m_programDir.filePath(QStringLiteral("kelvane")); };
        env.VersionText = [] { return QStringLiteral("3.5.0 (build 120)"); };
        env.ShortDateFormat = [] { return QStringLiteral("dd.MM.yyyy"); };
        env.LongTimeFormat = [] { return QStringLiteral("HH:mm:ss"); };
        // Answer is read when the question is asked, not when the handler is installed, so a test
        // can change its reply between two starts.
        SetSettingsStartupQuestion([this](const QString &text) {
            Questions.append(text);
            return Answer;
        });
    }

    void TearDown() override
    {
        // The handler captures this fixture and must not outlive it.
        SetSettingsStartupQuestion({});
        // Frees the global tree that InitializeSettings leaves behind, while the factory and the
        // captions it was built with still exist. Trees from NewTree are locals of the test and
        // are gone by now.
        FreeSettings();
        ResetSettingsEnvironment();
        SetEngineCode(m_savedEngine);
        FreeCompareCaptions();
        ReleaseGlobalClasses();
        // Done before the variable is put back, so that nothing read from the temporary folder
        // stays in memory for the next test.
        kv::KeyStoreTesting::ForgetAll();
        // An unset variable has to be unset again. Writing the saved empty value would leave it
        // defined but empty.
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_savedConfig);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

    // The tree already holds its defaults when it is returned, but nothing has been read from the
    // store; a test calls Load itself. Making a tree can also import an old tools file, so such a
    // file must be in place first.
    std::unique_ptr<TAppSettings> NewTree()
    {
        auto tree = std::make_unique<TAppSettings>();
        tree->SetKeyPath(kProgramKey);
        return tree;
    }

    QString StoreFile() const { return kv::KeyStoreFileName(HKEY_CURRENT_USER); }

    // Puts a key-store file in place, as if the process had just started.
    void PlaceStoreFile(const QByteArray &text)
    {
        // Dropped before writing, so that no earlier state of the store stands beside the new
        // file.
        kv::KeyStoreTesting::ForgetAll();
        // The temporary configuration folder starts empty and QFile creates no folders, so the
        // path has to be made before the file can be written.
        QDir().mkpath(QFileInfo(StoreFile()).absolutePath());
        WriteAll(StoreFile(), text);
        // Dropped once more, so that the next access has to take its content from the file just
        // written.
        kv::KeyStoreTesting::ForgetAll();
    }

    QStringList Questions;
    // True goes on with the defaults after a problem at start-up; false makes InitializeSettings
    // throw EAbort.
    bool Answer = true;
    QTemporaryDir m_programDir;

private:
    QTemporaryDir m_config;
    QByteArray m_savedConfig;
    bool m_hadConfig = false;
    int m_savedEngine = 0;
};

// Splits a key-store text into its kind subkeys of the compare options
// (returned) and the rest (left in `text`).
QByteArray TakeCompareKindSections(QByteArray &text, const QByteArray &optionsKey)
{
    // The trailing backslash limits the match to subkeys. A header "[...\CompareOptions\3]"
    // matches, while the section "[...\CompareOptions]" itself stays with the rest.
    const QByteArray header = "[HKEY_CURRENT_USER\\" + optionsKey + "\\";
    QByteArray kinds;
    QByteArray rest;
    // Starts as false, so the file's heading and the blank line before the first section go to the
    // rest.
    bool inKind = false;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        // The state changes at section headers only. Value lines and the blank line closing a
        // section follow the header before them.
        if (line.startsWith('['))
            inKind = line.startsWith(header);
        (inKind ? kinds : rest) += i + 1 < lines.size() ? line + '\n' : line;
    }
    // The caller's text is overwritten here, so whoever still needs the whole file must keep a
    // copy or read it again.
    text = rest;
    return kinds;
}

// Runs in step with kKeyTemplateValues: entry i of both arrays describes template i in the default
// order. A new default template needs an entry in each, and the count of nine in the tests changes
// with it.
const char *const kKeyTemplateNames[] = {"--", "++", "DEL", "(*", "TT", "SEL", "IV", "IS", "UP"};
const char *const kKeyTemplateValues[] = {
    "# = # - 1",        "# = # + 1",       "DELETE FROM # WHERE |",    "/* | */",
    "TRUNCATE TABLE |", "SELECT | FROM #", "INSERT INTO # VALUES (|)", "INSERT INTO # SELECT | FROM",
    "UPDATE # SET |"};

// Used on a fresh tree and again on one loaded from its own saved file, so each value here must
// also survive the way through the store. The ASSERT checks end only this helper, not the calling
// test.
void ExpectDefaults(const TAppSettings &s)
{
    EXPECT_TRUE(s.ShowTipsOnStartup);
    EXPECT_EQ(s.LastTip, 0);
    EXPECT_TRUE(s.LangSelected);
    EXPECT_FALSE(s.SaveLastPassword);
    EXPECT_FALSE(s.GetLoadLastConnectInfo());
    EXPECT_TRUE(s.GetSavePasswords());
    EXPECT_EQ(s.GetConfirmations(), TEnvConfirmations(encAppExit | encRefreshDatabase | encSummary |
                                                      encSuccessfulExecuted | encConfirmCloseProject));
    EXPECT_TRUE(s.GetShowSplash());
    EXPECT_TRUE(s.GetMultiInstances());
    EXPECT_TRUE(s.GetForwardNavigation());
    EXPECT_TRUE(s.GetDefSynchronization());
    // The application data folder set in SetUp with "Reports/" added.
    EXPECT_EQ(s.GetReportsDirectory(), "/usr/share/Quen/MS SQL Database Kelvane/Reports/");
    EXPECT_FALSE(s.GetHideIdentical());
    EXPECT_EQ(s.GetNonIdenticalLinesColor(), 13369290);
    EXPECT_EQ(s.GetDeletedLinesColor(), 15132415);
    EXPECT_EQ(s.GetAddedLinesColor(), 16769490);
    EXPECT_EQ(s.GetAdditionalLinesColor(), 15658734);
    EXPECT_TRUE(s.GetHighlightDefinitions());
    EXPECT_TRUE(s.GetShowGroupsLevel1());
    EXPECT_FALSE(s.GetShowGroupsLevel2());
    EXPECT_FALSE(s.GetShowAllNode());
    EXPECT_EQ(s.GetSysFontName(), "MS Sans Serif");
    EXPECT_EQ(s.GetSysFontSize(), 8);
    // An index into the language list; with no languages in the list it is -1, not 0.
    EXPECT_EQ(s.GetActiveLanguage(), -1);
    EXPECT_EQ(s.GetLanguages()->Count(), 0);
    EXPECT_EQ(s.GetLanguagesDir(), "/opt/kelvane/Languages/");
    EXPECT_TRUE(s.GetGroupBySchemas());
    EXPECT_EQ(s.GetNotEqualPropColor(), 255);
    EXPECT_EQ(s.GetEqualObjectsColor(), clWindowText);
    EXPECT_EQ(s.GetNotEqualObjectsColor(), 16711680);
    EXPECT_EQ(s.GetNewObjectsInEtalonColor(), 32768);
    EXPECT_EQ(s.GetNewObjectsInTargetColor(), 32896);
    EXPECT_TRUE(s.GetRowAutoHeight());
    EXPECT_EQ(s.GetMaxRowCount(), 10);
    EXPECT_EQ(s.GetTemplateCase(), 0);
    EXPECT_EQ(s.GetActiveSchemeIndex(), 0);
    ASSERT_NE(s.GetActiveScheme(), nullptr);
    EXPECT_EQ(s.GetPreferences()->GetVisual()->GetSchemes()->Count(), BuiltInSchemeCount);
    EXPECT_FALSE(s.GetEditorColors()->GetCurLineAttri()->Enabled);
    EXPECT_EQ(s.GetEditorColors()->ServerType, KvMetaTypes::sqlMSSQL2K);
    const TEnvGrid *grid = s.GetPreferences()->GetEnvironment()->GetGrid();
    EXPECT_EQ(grid->GridColor, clWindow);
    EXPECT_EQ(grid->RowColor, clHighlight);
    EXPECT_EQ(grid->GetIntFormat(), "#,###,##0");
    EXPECT_EQ(grid->GetFloatFormat(), "#,###,##0.000");
    // Short date format, a space and long time format, as fixed in SetUp.
    EXPECT_EQ(grid->GetDateTimeFormat(), "dd.MM.yyyy HH:mm:ss");
    EXPECT_EQ(grid->GetDateFormat(), "dd.MM.yyyy");
    EXPECT_EQ(grid->GetTimeFormat(), "HH:mm:ss");
    EXPECT_TRUE(grid->GetSaveGridView());
    EXPECT_FALSE(grid->GetFitWidths());
    EXPECT_EQ(grid->NullText, "Null");
    EXPECT_EQ(grid->LimitRecords, 1000);
    const TStyle *style = s.GetPreferences()->GetScriptStyleSheet()->GetHeader();
    EXPECT_EQ(style->FontName, "Tahoma");
    EXPECT_EQ(style->FontSize, 8);
    EXPECT_EQ(style->Color, clDefault);
    const TKeyTemplates *templates = s.GetKeyTemplates();
    // Must stop here on a wrong count, since the loop below reads nine items by index.
    ASSERT_EQ(templates->Count(), 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(templates->GetItem(i)->Name, QLatin1String(kKeyTemplateNames[i]));
        EXPECT_EQ(templates->GetItem(i)->Value, QLatin1String(kKeyTemplateValues[i]));
        EXPECT_TRUE(templates->GetItem(i)->Active);
    }
}

} // namespace

TEST_F(SettingsTree, FirstSaveWritesTheGoldenTreeAndReadsBack)
{
    auto tree = NewTree();
    ASSERT_TRUE(tree->Load()); // no program key yet: the defaults stay
    ExpectDefaults(*tree);
    ASSERT_TRUE(tree->Save());
    // The text comes from the VersionText hook of SetUp, which keeps the stored version
    // independent of the real build.
    EXPECT_EQ(tree->Version, "3.5.0 (build 120)");
    // The built-in schemes are back after the save.
    EXPECT_EQ(tree->GetPreferences()->GetVisual()->GetSchemes()->Count(), BuiltInSchemeCount);

    QByteArray written = ReadSettingsFile(StoreFile());
    const QByteArray optionsKey =
        (kProgramKey + "\\Preferences\\Environment\\SQLKelvaneOpt\\CompareOptions").toUtf8();
    // From here on `written` lacks the kind subkeys, which are compared on their own further down.
    QByteArray kinds = TakeCompareKindSections(written, optionsKey);
    const QByteArray golden = ReadSettingsFile(FixturePath(QStringLiteral("settings-default.reg")));
    // On a mismatch the whole text goes to the build folder, where it can be compared with the
    // golden file. The check uses EXPECT_TRUE on the comparison, so that a failure does not print
    // both texts in full.
    if (written != golden)
        WriteAll(QStringLiteral(KV_BINARY_DIR "/settings-default.reg.actual"), written);
    EXPECT_TRUE(written == golden) << "see settings-default.reg.actual in the build folder";

    // The kind subkeys are the compare options' own layout, as their golden
    // text pins it under the key of the options.
    const QByteArray ownKey = (kProgramKey + "\\Preferences\\CompareOptions").toUtf8();
    QByteArray expectedKinds = ReadSettingsFile(FixturePath(QStringLiteral("compare-default-options.reg")));
    // The call strips its argument, but the assignment then replaces that remainder with the
    // returned kind sections, which are the part wanted here.
    expectedKinds = TakeCompareKindSections(expectedKinds, ownKey);
    // The golden text has the options directly under Preferences, while the tree keeps them under
    // Environment\SQLKelvaneOpt. Swapping the key path makes the section headers comparable.
    expectedKinds.replace(ownKey, optionsKey);
    // Two empty texts would compare as equal, for example if no kind had been saved and the
    // fixture could not be read.
    EXPECT_FALSE(kinds.isEmpty());
    if (kinds != expectedKinds)
        WriteAll(QStringLiteral(KV_BINARY_DIR "/settings-compare-kinds.actual"), kinds);
    EXPECT_TRUE(kinds == expectedKinds) << "see settings-compare-kinds.actual in the build folder";

    // A fresh tree loads the file and writes the same bytes again.
    const QByteArray first = ReadSettingsFile(StoreFile());
    kv::KeyStoreTesting::ForgetAll();
    auto again = NewTree();
    ASSERT_TRUE(again->Load());
    ExpectDefaults(*again);
    // The file and the store's memory are both cleared, so equal bytes can come only from a full
    // new save and not from the first file left in place.
    QFile::remove(StoreFile());
    kv::KeyStoreTesting::ForgetAll();
    ASSERT_TRUE(again->Save());
    EXPECT_TRUE(ReadSettingsFile(StoreFile()) == first);
}

// The loader must accept what another program wrote, put it in order, and write it back in the
// tree's own numbering. The test loads the foreign text, checks the result, saves it and loads it
// a second time.
TEST_F(SettingsTree, ForeignWriterFileLoads)
{
    // A file in the form of a Windows export: Booleans as DWORDs, template
    // items out of order with a stranger among them, an active scheme
    // beyond the list and two user schemes, a tab width that is no number.
    const QByteArray file =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane]\r\n"
        "\"ShowTipsOnStartup\"=dword:00000000\r\n"
        "\"LangSelected\"=dword:00000001\r\n"
        "\"LoadLastConnectInfo\"=dword:00000001\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\KeyTemplates]\r\n"
        "\"TemplateCase\"=dword:00000002\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\KeyTemplates\\Item10]\r\n"
        "\"Name\"=\"ten\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\KeyTemplates\\Item2]\r\n"
        "\"Name\"=\"two\"\r\n\"Active\"=dword:00000001\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\KeyTemplates\\Item0]\r\n"
        "\"Name\"=\"zero\"\r\n\"Active\"=dword:00000000\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\KeyTemplates\\Other]\r\n"
        "\"Name\"=\"other\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\NewEditor\\General]\r\n"
        "\"TabStops\"=\"x\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database "
        "Kelvane\\Preferences\\Environment\\Preferences]\r\n"
        "\"ShowSplash\"=dword:00000000\r\n\"HideIdentical\"=dword:00000001\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\Visual]\r\n"
        "\"ActiveScheme\"=dword:00000009\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane\\Preferences\\Visual\\Schemes]\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database "
        "Kelvane\\Preferences\\Visual\\Schemes\\Item0]\r\n"
        "\"SchemeName\"=\"Mine\"\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database "
        "Kelvane\\Preferences\\Visual\\Schemes\\Item1]\r\n"
        "\"SchemeName\"=\"Yours\"\r\n\r\n";
    PlaceStoreFile(file);
    auto tree = NewTree();
    ASSERT_TRUE(tree->Load()) << tree->GetLastErrorMessage().toStdString();
    EXPECT_FALSE(tree->ShowTipsOnStartup);
    EXPECT_TRUE(tree->LangSelected);
    EXPECT_TRUE(tree->GetLoadLastConnectInfo());
    EXPECT_FALSE(tree->GetShowSplash());
    EXPECT_TRUE(tree->GetHideIdentical());
    EXPECT_EQ(tree->GetTemplateCase(), 2);
    const TKeyTemplates *templates = tree->GetKeyTemplates();
    // Three items are stored, so the nine defaults are replaced and not merged. The key "Other"
    // does not have the form of an item and is skipped.
    ASSERT_EQ(templates->Count(), 3);
    EXPECT_EQ(templates->GetItem(0)->Name, "zero");
    EXPECT_FALSE(templates->GetItem(0)->Active);
    EXPECT_EQ(templates->GetItem(1)->Name, "two");
    EXPECT_TRUE(templates->GetItem(1)->Active);
    // Items follow their numbers: 0, 2, 10. Sorted as text, Item10 would come before Item2 and
    // "ten" would be in the middle.
    EXPECT_EQ(templates->GetItem(2)->Name, "ten");
    // The stored "x" is no number, so the getter falls back to 4.
    EXPECT_EQ(tree->GetTabStops(), 4);

    const TAppearanceSchemes *schemes = tree->GetPreferences()->GetVisual()->GetSchemes();
    ASSERT_EQ(schemes->Count(), BuiltInSchemeCount + 2);
    // The stored index 9 lies beyond the seven schemes in the list, so the first one becomes
    // active.
    EXPECT_EQ(tree->GetActiveSchemeIndex(), 0);
    // User schemes follow the built-in ones. The literal indexes 5 and 6 here and below rest on
    // BuiltInSchemeCount being 5 and must move with it.
    EXPECT_EQ(schemes->GetItem(5)->GetSchemeName(), "Mine");
    EXPECT_EQ(schemes->GetItem(6)->GetSchemeName(), "Yours");

    ASSERT_TRUE(tree->Save());
    kv::TRegistry reg(HKEY_CURRENT_USER);
    // The leading backslash makes the path count from the root key. The next open relies on this
    // too, as it comes while this key is still open.
    ASSERT_TRUE(reg.OpenKeyReadOnly(QLatin1Char('\\') + kProgramKey + "\\Preferences\\Visual\\Schemes"));
    // Built-in schemes are not written, and the user schemes are numbered from zero: "Mine" sits
    // at index 5 in memory and is stored as Item0.
    EXPECT_EQ(reg.GetKeyNames(), (QStringList{QStringLiteral("Item0"), QStringLiteral("Item1")}));
    ASSERT_TRUE(
        reg.OpenKeyReadOnly(QLatin1Char('\\') + kProgramKey + "\\Preferences\\Visual\\Schemes\\Item0"));
    EXPECT_EQ(reg.ReadString(QStringLiteral("SchemeName")), "Mine");
    reg.CloseKey();

    kv::KeyStoreTesting::ForgetAll();
    auto next = NewTree();
    ASSERT_TRUE(next->Load());
    const TAppearanceSchemes *loaded = next->GetPreferences()->GetVisual()->GetSchemes();
    ASSERT_EQ(loaded->Count(), BuiltInSchemeCount + 2);
    // A separate set of defaults serves as the reference. It shows that the built-in schemes still
    // stand in front, in their order, after a save and a load.
    auto builtIn = std::make_unique<TAppearanceOptions>();
    builtIn->SetDefaults();
    for (int i = 0; i < BuiltInSchemeCount; ++i)
        EXPECT_EQ(loaded->GetItem(i)->GetSchemeName(), builtIn->GetSchemes()->GetItem(i)->GetSchemeName());
    EXPECT_EQ(loaded->GetItem(5)->GetSchemeName(), "Mine");
    EXPECT_EQ(loaded->GetItem(6)->GetSchemeName(), "Yours");
}

// The editor keeps the tab width as text and GetTabStops turns it into a number. Spaces around it
// are ignored, so " 2 " gives 2. Empty text, zero, negative, fractional and non-numeric text give
// 4, and so does 99999999999, which does not fit an int.
TEST_F(SettingsTree, TabStopsReadAsAPositiveWholeNumber)
{
    auto tree = NewTree();
    const struct {
        const char *stored;
        int expected;
    } cases[] = {{"8", 8}, {" 2 ", 2}, {"x", 4},   {"", 4},
                 {"0", 4}, {"-3", 4},  {"2.5", 4}, {"99999999999", 4}};
    for (const auto &c : cases) {
        tree->GetEditorProperties()->GetGeneral()->TabStops = QString::fromLatin1(c.stored);
        EXPECT_EQ(tree->GetTabStops(), c.expected) << c.stored;
    }
    // The setter writes the number back as plain text into the same field that the getter reads.
    tree->SetTabStops(6);
    EXPECT_EQ(tree->GetEditorProperties()->GetGeneral()->TabStops, "6");
}

// A saved password makes sense only while the last connection is loaded, so switching that off
// clears the password flag. Switching it on leaves the flag as it is.
TEST_F(SettingsTree, LoadLastConnectInfoOffClearsTheSavedPassword)
{
    auto tree = NewTree();
    tree->SaveLastPassword = true;
    tree->SetLoadLastConnectInfo(true);
    EXPECT_TRUE(tree->SaveLastPassword);
    tree->SetLoadLastConnectInfo(false);
    EXPECT_FALSE(tree->SaveLastPassword);
    // A reset keeps no saved password either, even with the keep flag.
    tree->SaveLastPassword = true;
    tree->LastTip = 7;
    // With true, the reset keeps values such as LastTip, which stays at 7, but the password flag
    // is cleared all the same.
    tree->ResetDefaults(true);
    EXPECT_FALSE(tree->SaveLastPassword);
    EXPECT_EQ(tree->LastTip, 7);
}

TEST_F(SettingsTree, InitializeSettingsAsksAboutAnUnreadableFile)
{
    PlaceStoreFile("Windows Registry Editor Version 5.00\r\n\r\n"
                   "[HKEY_CURRENT_USER\\Software\\Quen\\MS SQL Database Kelvane]\r\n"
                   "\"Broken\r\n");
    Answer = false;
    EXPECT_THROW(InitializeSettings(), EAbort);
    // Stops the test here if nothing was asked, because the checks below read the first question.
    ASSERT_EQ(Questions.size(), 1);
    // The number in front tells the failures apart: "03 " for a store that cannot be read, "01 "
    // for a tree that cannot be made, as the next test shows.
    EXPECT_TRUE(Questions[0].startsWith(QStringLiteral("03 "))) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("HKEY_CURRENT_USER.reg"))) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].contains(QStringLiteral("line 4"))) << Questions[0].toStdString();
    EXPECT_TRUE(Questions[0].endsWith(QStringLiteral("\r\nContinue?")));

    // Yes goes on with the defaults.
    Questions.clear();
    Answer = true;
    // A start that ended in EAbort must not block a second one. The file is still broken, so the
    // same question comes up once more.
    EXPECT_NO_THROW(InitializeSettings());
    EXPECT_EQ(Questions.size(), 1);
    ASSERT_NE(AppSettings, nullptr);
    // InitializeSettings sets the key path itself, while the other tests get theirs from NewTree.
    EXPECT_EQ(AppSettings->GetKeyPath(), kProgramKey);
    EXPECT_EQ(ApplicationHelpFile(), "MsKelvane.chm");
    // Nothing could be read from the broken file, so these are the nine default templates.
    EXPECT_EQ(AppSettings->GetKeyTemplates()->Count(), 9);
}

TEST_F(SettingsTree, InitializeSettingsAsksWhenTheTreeCannotBeMade)
{
    // Without a class factory there are no compare options to make.
    ReleaseGlobalClasses();
    Answer = false;
    EXPECT_THROW(InitializeSettings(), EAbort);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions[0].startsWith(QStringLiteral("01 ")));
    EXPECT_TRUE(Questions[0].endsWith(QStringLiteral("\r\nContinue?")));
    // The factory goes back in, so that the second start can make its tree. The missing store file
    // is no reason for a question.
    InstallGlobalClasses(std::make_unique<TSettingsTestClasses>());

    // A clean start asks nothing.
    Questions.clear();
    EXPECT_NO_THROW(InitializeSettings());
    EXPECT_TRUE(Questions.isEmpty());
}

TEST_F(SettingsTree, DefaultCompareOptionsKeepTheirOwnLayout)
{
    auto tree = NewTree();
    TkvlCompareOptions *options =
        tree->GetPreferences()->GetEnvironment()->GetSQLKelvaneOpt()->GetCompareOptions();
    // Checks the concrete class that the test factory makes, and stops before the pointer is used
    // if the cast fails.
    ASSERT_NE(dynamic_cast<TnewMsCompareOptions *>(options), nullptr);
    options->GetOptionsByType(otTableList)->SetEnabled(false);
    options->GetOptionsByType(otTableList)->Filter.SetText(QStringLiteral("Ord*"));
    ASSERT_TRUE(tree->Save());

    kv::TRegistry reg(HKEY_CURRENT_USER);
    // Each kind has its own subkey, named by the number of its enum value. Renumbering the enum
    // would therefore detach the options already stored.
    const QString key = QLatin1Char('\\') + tree->GetCompareOptionsKey() + QLatin1Char('\\') +
                        QString::number(int(otTableList));
    ASSERT_TRUE(reg.OpenKeyReadOnly(key));
    // The leading space is part of the value name. The raw type is checked as well as the value,
    // because reading the number alone does not pin how it is stored.
    EXPECT_EQ(reg.GetRawType(QStringLiteral(" Enabled")), quint32(REG_DWORD));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral(" Enabled")), 0);
    EXPECT_EQ(reg.GetRawType(QStringLiteral("GenerateCreateScripts")), quint32(REG_DWORD));
    EXPECT_EQ(reg.GetRawType(QStringLiteral("Excludes")), quint32(REG_SZ));
    EXPECT_EQ(reg.ReadString(QStringLiteral("Filter")), "Ord*");
    // A kind whose subkey is gone keeps its defaults on load.
    reg.CloseKey();
    ASSERT_TRUE(reg.DeleteKey(key));
    // Writes the deletion to the file before the store's memory is dropped; otherwise the next
    // tree could still find the subkey on disk.
    reg.Flush();
    kv::KeyStoreTesting::ForgetAll();
    auto next = NewTree();
    // The view options are switched off before loading, while the file holds them as enabled. The
    // last check can thus pass only if Load really overwrites them.
    next->GetPreferences()
        ->GetEnvironment()
        ->GetSQLKelvaneOpt()
        ->GetCompareOptions()
        ->GetOptionsByType(otViewList)
        ->SetEnabled(false);
    ASSERT_TRUE(next->Load());
    TkvlCompareOptions *loaded =
        next->GetPreferences()->GetEnvironment()->GetSQLKelvaneOpt()->GetCompareOptions();
    // The first tree had saved this as false with the filter "Ord*". With the subkey deleted, the
    // new tree's defaults remain: enabled, with an empty filter.
    EXPECT_TRUE(loaded->GetOptionsByType(otTableList)->Enabled);
    EXPECT_TRUE(loaded->GetOptionsByType(otTableList)->Filter.GetText().isEmpty());
    EXPECT_TRUE(loaded->GetOptionsByType(otViewList)->Enabled);
}

// ---- groups ----------------------------------------------------------------------

TEST_F(SettingsTree, GridSettersKeepTheirRules)
{
    TEnvGrid grid;
    grid.SetDefaults();
    // Fitting widths and saving the grid view exclude each other: turning one on turns the other
    // off. Turning one off does not bring the other back, so both may be off together.
    grid.SetFitWidths(true);
    EXPECT_TRUE(grid.GetFitWidths());
    EXPECT_FALSE(grid.GetSaveGridView());
    grid.SetSaveGridView(true);
    EXPECT_FALSE(grid.GetFitWidths());
    grid.SetSaveGridView(false);
    EXPECT_FALSE(grid.GetFitWidths());
    EXPECT_FALSE(grid.GetSaveGridView());

    grid.DateFormats = {QStringLiteral("yyyy-MM-dd")};
    grid.SetDateFormat(QStringLiteral("d/M/yy"));
    // Setting the same format again must not add a second entry to the history.
    grid.SetDateFormat(QStringLiteral("d/M/yy"));
    EXPECT_EQ(grid.DateFormats, (QStringList{QStringLiteral("yyyy-MM-dd"), QStringLiteral("d/M/yy")}));
    // A blank format is stored as the current one but is kept out of the history.
    grid.SetDateFormat(QStringLiteral("  "));
    EXPECT_EQ(grid.GetDateFormat(), "  ");
    EXPECT_EQ(grid.DateFormats.size(), 2);
    // Back to a value the list already holds: stored, not added again.
    grid.SetDateFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(grid.DateFormats.size(), 2);
    // Defaults keep the histories.
    grid.SetDefaults();
    EXPECT_EQ(grid.DateFormats.size(), 2);
}

TEST_F(SettingsTree, DefaultDirGainsItsSeparator)
{
    TEnvLocalization loc;
    loc.SetDefaultDir(QStringLiteral("/usr/share/kelvane/lang"));
    EXPECT_EQ(loc.GetDefaultDir(), "/usr/share/kelvane/lang/");
    loc.SetDefaultDir(QStringLiteral("/tmp/x/"));
    EXPECT_EQ(loc.GetDefaultDir(), "/tmp/x/");
    // An empty folder stays empty. Adding a separator to it would turn it into "/", the root of
    // the file system.
    loc.SetDefaultDir(QString());
    EXPECT_TRUE(loc.GetDefaultDir().isEmpty());
}

TEST_F(SettingsTree, ScanLanguageFilesNamesEachFile)
{
    // The second language file's text is split after \xE7 because the "a" that follows would
    // otherwise be read as a further hex digit of the escape.
    QTemporaryDir dir;
    // This file has no LanguageName, so its name comes from the file name with a capital first
    // letter: "deutsch.lng" gives "Deutsch".
    WriteAll(dir.filePath(QStringLiteral("deutsch.lng")), "[General Settings]\r\nFontCharSet=0\r\n");
    // Windows-1252 "Français", as older language files are written.
    WriteAll(dir.filePath(QStringLiteral("fr.lng")), "[General Settings]\r\nLanguageName=Fran\xE7"
                                                     "ais\r\nFontCharSet=0\r\n");
    // Neither this file, with its other extension, nor the folder named like a language file may
    // be listed, so the scan has to find two.
    WriteAll(dir.filePath(QStringLiteral("notes.txt")), "x");
    QDir(dir.path()).mkdir(QStringLiteral("sub.lng"));

    TEnvLocalization loc;
    loc.SetDefaults();
    // An entry from before the scan. It must be gone afterwards, because the scan rebuilds the
    // list and does not add to it.
    TAppLanguage *stale = loc.GetLanguages()->Add();
    stale->Name = QStringLiteral("Old");
    stale->FileName = QStringLiteral("/gone/old.lng");
    loc.SetDefaultDir(dir.path());
    loc.ScanLanguageFiles();
    ASSERT_EQ(loc.GetLanguages()->Count(), 2);
    QStringList names;
    for (int i = 0; i < 2; ++i)
        names << loc.GetLanguages()->GetItem(i)->Name;
    // Sorted so that the test does not depend on the order in which the scan lists the files.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Deutsch"), QStringLiteral("Fran\u00E7ais")}));
    EXPECT_GE(loc.GetLanguages()->IndexOfFileName(dir.path() + QStringLiteral("/fr.lng")), 0);
}

TEST_F(SettingsTree, OldToolsFileIsImportedOnceAndDeleted)
{
    const QString tls = m_programDir.filePath(QStringLiteral("kelvane.tls"));
    // Each section is one tool and its heading becomes the tool's name. The second tool leaves out
    // the parameters and the folder and has a hot key that cannot be parsed.
    WriteAll(tls,
             "[Editor]\r\nProgram File=/usr/bin/gedit\r\nParameters=$file\r\nWorking Dir=/tmp\r\n"
             "Hot Key=Ctrl+Shift+T\r\n\r\n[Diff]\r\nProgram File=/usr/bin/meld\r\nHot Key=bogus key\r\n");
    EXPECT_EQ(TExternalTools::ToolsFileName(), tls);
    auto tree = NewTree(); // the defaults import the file
    const TExtTools *items = tree->GetPreferences()->GetExtTools()->GetItems();
    ASSERT_EQ(items->Count(), 2);
    EXPECT_EQ(items->GetItem(0)->Name, "Editor");
    EXPECT_EQ(items->GetItem(0)->ProgramFile, "/usr/bin/gedit");
    EXPECT_EQ(items->GetItem(0)->Params, "$file");
    EXPECT_EQ(items->GetItem(0)->WorkDir, "/tmp");
    EXPECT_EQ(items->GetItem(0)->ShortCut, TShortCut(scCtrl | scShift | 'T'));
    EXPECT_EQ(items->GetItem(1)->Name, "Diff");
    // A hot key that cannot be parsed gives 0, meaning no shortcut, and the tool itself is still
    // imported.
    EXPECT_EQ(items->GetItem(1)->ShortCut, 0);
    EXPECT_TRUE(items->GetItem(1)->WorkDir.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tls));

    // The tools survive a save and load; a later reset finds no file.
    ASSERT_TRUE(tree->Save());
    kv::KeyStoreTesting::ForgetAll();
    auto next = NewTree();
    // The old file was deleted by the first import, so the new tree starts without tools. The two
    // found after Load must then come from the store.
    EXPECT_EQ(next->GetPreferences()->GetExtTools()->GetItems()->Count(), 0);
    ASSERT_TRUE(next->Load());
    ASSERT_EQ(next->GetPreferences()->GetExtTools()->GetItems()->Count(), 2);
    EXPECT_EQ(next->GetPreferences()->GetExtTools()->GetItems()->GetItem(0)->ShortCut,
              TShortCut(scCtrl | scShift | 'T'));
}

TEST_F(SettingsTree, AssignRulesOfTheGroups)
{
    auto tree = NewTree();
    TExternalTools copy;
    TExtTool *tool = copy.GetItems()->Add();
    tool->Name = QStringLiteral("Copy");
    // Taken before the assignment and still used after it, since SetExtTools copies into the
    // existing group and does not replace the object.
    TExternalTools *own = tree->GetPreferences()->GetExtTools();
    own->GetItems()->Add()->Name = QStringLiteral("Own1");
    own->GetItems()->Add()->Name = QStringLiteral("Own2");
    tree->GetPreferences()->SetExtTools(&copy);
    // The two own tools are replaced by the one from the copy, not joined with it. The item is a
    // new object, and the source keeps its own.
    ASSERT_EQ(own->GetItems()->Count(), 1);
    EXPECT_EQ(own->GetItems()->GetItem(0)->Name, "Copy");
    EXPECT_NE(own->GetItems()->GetItem(0), tool);
    ASSERT_EQ(copy.GetItems()->Count(), 1);
    EXPECT_EQ(copy.GetItems()->GetItem(0), tool);

    // Preferences copy everything but the editor and the layouts.
    TPreferences other;
    other.SetDefaults();
    other.Layouts = {QStringLiteral("L1")};
    other.GetNewEditor()->GetGeneral()->UndoLimit = 5;
    other.GetEnvironment()->GetFonts()->SysFontSize = 11;
    other.GetGridStyleSheet()->GetHeader()->FontSize = 14;
    tree->GetPreferences()->Assign(&other);
    EXPECT_EQ(tree->GetSysFontSize(), 11);
    EXPECT_EQ(tree->GetPreferences()->GetGridStyleSheet()->GetHeader()->FontSize, 14);
    // Relies on 5 not being the default undo limit; if that default became 5, this check would
    // fail although nothing had been copied.
    EXPECT_NE(tree->GetUndoLimit(), 5);
    EXPECT_TRUE(tree->GetPreferences()->Layouts.isEmpty());

    // From a group of another class nothing happens; from no group, an error.
    TEnvFonts fonts;
    fonts.SetDefaults();
    TEnvGrid grid;
    fonts.Assign(&grid);
    EXPECT_EQ(fonts.SysFontName, "MS Sans Serif");
    // Not a settings group, so Assign raises a conversion error here, whereas the grid above, a
    // group of the wrong class, was silently ignored.
    TKeyTemplates notAGroup;
    EXPECT_THROW(fonts.Assign(&notAGroup), EConvertError);

    // The tree copies the preferences and two root values only.
    auto source = NewTree();
    source->ShowTipsOnStartup = false;
    source->LastTip = 3;
    source->LangSelected = false;
    source->SetSysFontName(QStringLiteral("DejaVu Sans"));
    tree->Assign(source.get());
    EXPECT_FALSE(tree->ShowTipsOnStartup);
    EXPECT_EQ(tree->LastTip, 3);
    // Still true although the source has false, since LangSelected is not among the root values
    // copied.
    EXPECT_TRUE(tree->LangSelected);
    EXPECT_EQ(tree->GetSysFontName(), "DejaVu Sans");
}

TEST_F(SettingsTree, CharsetsOfferedForSqlServerScripts)
{
    QList<TCharsetListItem> list;
    // An entry that the call has to clear; if it only appended, the list would hold 27 items.
    list.append(TCharsetListItem{QStringLiteral("stale"), 1});
    LoadTextByCodePageSetting(list);
    ASSERT_EQ(list.size(), 26);
    QStringList names;
    for (const TCharsetListItem &item : list) {
        // Each item's index has to lead back to the same name, so that a stored index can later be
        // shown as text.
        EXPECT_EQ(GetCharsetName(item.Index), item.Name);
        names << item.Name;
    }
    for (const char *name : {"Unicode (UTF-8)", "Unicode (UCS-2)", "cp1251 (Windows Cyrillic)",
                             "Codepage 1252 - Western Europe, America", "Japanese", "Big5"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_FALSE(names.contains(QStringLiteral("koi8r (KOI8-R Relcom Russian)")));
    // These two calls must do nothing here: the hook reports the message as not handled, and the
    // message number is 0.
    EXPECT_FALSE(CallTaskbarHook(1025, 1));
    EXPECT_EQ(TaskbarButtonCreated(), 0u);
}
