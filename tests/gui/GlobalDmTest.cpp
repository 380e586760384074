// The global data module and the base windows: texts through the language
// source in UTF-16, translations that do not fit their arguments, the help
// folder per language, F1 help, the language list, language changes
// reaching the open windows, and the captions of project windows.

#include "gui/GlobalDm.h"
#include "common/QuenCommonFunx.h"
#include "compare/BaseClasses.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/BaseF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/ComponentTexts.h"
#include "gui/FindTextFm.h"
#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"
#include "metadata/BaseMetaTypes.h"
#include "platform/KeyStore.h"

#include "QStringPrinter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <clocale>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace
{

// Stands in for a server family. It has real answers where the tests need them, the compare
// options and the compare constants; the other class getters return empty values, and both yes/no
// questions are answered with true.
class TDmTestClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        // Each call builds a new options object and hands its ownership to the caller.
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    // The same shared instance is given to InitCompareCaptions in SetUp, so captions and constants
    // agree.
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

// Writes the bytes unchanged, without text mode, so line ends and Windows-1251 letters arrive as
// given. A failed ASSERT leaves this helper but not the test that called it. The file is closed
// when f goes out of scope.
void WriteDataFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// A settings tree and the data module over a temporary key store and data
// folder.
class GlobalDm : public ::testing::Test
{
protected:
    // Builds the program's global state from the bottom up: private configuration folder, empty
    // key store, class registry and captions, folder callbacks, settings, GUI layer, and the data
    // module last. TearDown takes it apart again, starting with the hooks and the module.
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Points the configuration at a temporary folder, so a test neither reads nor changes the
        // settings of the user who runs it. It is set before the key store is emptied and the
        // settings are created.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        kv::KeyStoreTesting::ForgetAll();
        InstallGlobalClasses(std::make_unique<TDmTestClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        // The path ends with a slash. Both callbacks capture the fixture, so
        // ResetSettingsEnvironment must drop them before the fixture is destroyed.
        SettingsEnvironment().AppDataFolder = [this] { return m_data.path() + QLatin1Char('/'); };
        SettingsEnvironment().ProgramFile = [this] { return m_data.filePath(QStringLiteral("kelvane")); };
        // Ownership passes to the data module created below, which frees the settings when it is
        // deleted.
        AppSettings = new TAppSettings();
        InitializeGuiLayer();
        m_dm = new TdmGlobal();
    }
    void TearDown() override
    {
        // The hooks go first, since tests install lambdas that refer to their own local variables,
        // and those are gone once the test body has returned.
        SetHelpRoute({});
        SetHelpOpenHook({});
        delete m_dm; // frees AppSettings too
        EXPECT_EQ(AppSettings, nullptr);
        SetMetaLocalizer(nullptr);
        ShowHelpHook = nullptr;
        // Put back to -1 so that a later test which finds real numbers in the table knows its own
        // SetUp filled it.
        DifferenceImageTable = {-1, -1, -1, -1};
        FreeKVLConsts();
        // The constants may already be gone at this point, so they are freed only if there are
        // some.
        if (TBaseQuenAppConsts *family = GetAppConsts())
            FreeAppConsts(family);
        ResetSettingsEnvironment();
        FreeCompareCaptions();
        ReleaseGlobalClasses();
        // Done once more after the module and settings are gone, so that nothing they stored is
        // still there for the next test.
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    // A Russian language file in Windows-1251.
    QString RussianFile()
    {
        // The file carries what several tests look for: the message sDefault, the message sOf and
        // a caption for the probe form. Keys it lacks, such as sMissing, fall back to the caller's
        // default.
        const QString path = m_data.filePath(QStringLiteral("Russian.lng"));
        QByteArray text = "[General Settings]\r\nLanguageName=";
        text += QByteArray("\xD0\xF3\xF1\xF1\xEA\xE8\xE9"); // Русский
        // RUSSIAN_CHARSET goes with the Windows-1251 bytes written around it; the tests expect
        // them back as proper Cyrillic text.
        text += "\r\nFontCharSet=RUSSIAN_CHARSET\r\n\r\n[Message Strings]\r\nsDefault=";
        text += QByteArray("\xCF\xEE \xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE"); // По умолчанию
        // Two placeholders on purpose. A caller that passes just "5" cannot fill both, so its
        // default "%s objects" is used instead and gives "5 objects".
        text += "\r\nsOf=%s ";
        text += QByteArray("\xE8\xE7"); // из
        // The section is the probe form's class name, "TfmProbe", without its leading T.
        text += " %s\r\n\r\n[fmProbe]\r\nCaption=";
        text += QByteArray("\xCF\xF0\xEE\xE1\xE0"); // Проба
        text += "\r\n";
        WriteDataFile(path, text);
        return path;
    }

    // The folder is removed when the fixture is destroyed, after TearDown, so the files exist for
    // as long as the settings and the module may read them.
    QTemporaryDir m_data;
    TdmGlobal *m_dm = nullptr;

private:
    QTemporaryDir m_config;
    QByteArray m_savedConfig;
};

// The text that RussianFile writes for sDefault, spelled with Unicode escapes so that the expected
// value doesn't depend on the encoding of the source file.
const QString kByDefault =
    QStringLiteral("\u041F\u043E \u0443\u043C\u043E\u043B\u0447\u0430\u043D\u0438\u044E");

// Logs the order in which the base form calls its virtual methods. Language changes are counted
// apart, so a test can tell one notice from two even when the steps look alike.
class TProbeForm : public TBaseForm
{
public:
    using TBaseForm::TBaseForm;
    // Decides where the form finds its texts: "TfmProbe" leads to the section "fmProbe" of the
    // language file.
    QString DesignClassName() const override { return QStringLiteral("TfmProbe"); }
    void InitForm() override { Steps << QStringLiteral("InitForm"); }
    void ApplySettings() override { Steps << QStringLiteral("ApplySettings"); }
    void UpdateLocalizedTexts() override { Steps << QStringLiteral("UpdateLocalizedTexts"); }
    void LanguageChanged() override { ++LanguageChanges; }
    QStringList Steps;
    int LanguageChanges = 0;
};

} // namespace

TEST_F(GlobalDm, TextsStayUtf16FromTheLanguageFile)
{
    // Creating the module also publishes it through the global pointer, which is how other code
    // reaches it.
    EXPECT_EQ(dmGlobal, m_dm);
    // No language: the defaults.
    EXPECT_EQ(LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), "Default");
    EXPECT_EQ(m_dm->LangSource()->OriginalName, "Default");

    // setlocale returns a pointer to storage that the next call may overwrite, so the name is
    // copied into a string before the locale is changed.
    const char *savedLocale = std::setlocale(LC_ALL, nullptr);
    const std::string saved = savedLocale ? savedLocale : "C";
    // Under the "C" locale, a detour through 8-bit text would lose the Cyrillic letters. Getting
    // them back intact shows that the texts stay in UTF-16.
    std::setlocale(LC_ALL, "C");
    AppSettings->GetLanguages()->Add()->Name = QStringLiteral("Russian");
    AppSettings->GetLanguages()->GetItem(0)->FileName = RussianFile();
    // The last argument is the index to activate, here the one entry just added.
    FillLanguageSource(m_dm->LangSource(), AppSettings->GetLanguages(), 0);
    ASSERT_EQ(m_dm->LangSource()->ActiveLanguage(), 0);

    // Three functions lead to the same text; the last is the route of the metadata layer, which
    // TearDown cuts with SetMetaLocalizer(nullptr).
    EXPECT_EQ(LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), kByDefault);
    EXPECT_EQ(GetLocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), kByDefault);
    EXPECT_EQ(GetMetaLocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), kByDefault);
    // A translation that wants two arguments where the caller gives one.
    EXPECT_EQ(LocalizedFormat(QStringLiteral("sOf"), QStringLiteral("%s objects"), {QStringLiteral("5")}),
              "5 objects");
    // A default with "%s" and one argument.
    EXPECT_EQ(LocalizedFormat(QStringLiteral("sMissing"), QStringLiteral("Table %s"), {QStringLiteral("T1")}),
              "Table T1");
    // A default that does not fit either is the caller's fault: it fails.
    EXPECT_THROW(LocalizedFormat(QStringLiteral("sMissing"), QStringLiteral("%s %s"), {QStringLiteral("a")}),
                 EFormatError);

    // Without a language the caller's default must come back, not the last translation.
    m_dm->LangSource()->SetActiveLanguage(-1);
    EXPECT_EQ(LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), "Default");
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(GlobalDm, HelpFolderFollowsTheLanguage)
{
    QString opened;
    // Records the path instead of opening a viewer and reports success.
    SetHelpOpenHook([&](const QString &path) {
        opened = path;
        return true;
    });
    // The two dots matter: the folder expected below is "MsKelvane_Deutsch", so ".old" must not
    // become part of it.
    const QString lng = m_data.filePath(QStringLiteral("Deutsch.old.lng"));
    WriteDataFile(lng, "[General Settings]\r\nLanguageName=Deutsch\r\n");
    // No folder for the language exists yet, so the plain one is the answer.
    EXPECT_EQ(ChooseHelpFolder(lng), m_data.path() + QStringLiteral("/MsKelvane/"));
    ASSERT_TRUE(QDir(m_data.path()).mkdir(QStringLiteral("MsKelvane_Deutsch")));
    // The same call now gives another result, because creating the folder was enough to make it
    // the choice.
    EXPECT_EQ(ChooseHelpFolder(lng), m_data.path() + QStringLiteral("/MsKelvane_Deutsch/"));

    // Entries have the form "name=path", with the path after the equals sign.
    m_dm->LangSource()->SetLanguages({QStringLiteral("Deutsch=") + lng});
    m_dm->LangSource()->SetActiveLanguage(0);
    EXPECT_EQ(m_dm->HelpFolder(), m_data.path() + QStringLiteral("/MsKelvane_Deutsch/"));
    ShowHelpTopic(1500);
    // The topic number becomes part of the file name: 1500 opens hs1500.htm in the folder of the
    // active language.
    EXPECT_EQ(opened, m_data.path() + QStringLiteral("/MsKelvane_Deutsch/hs1500.htm"));
    m_dm->LangSource()->SetActiveLanguage(-1);
    EXPECT_EQ(m_dm->HelpFolder(), m_data.path() + QStringLiteral("/MsKelvane/"));
}

TEST_F(GlobalDm, F1ReachesTheNearestHelpContext)
{
    QList<int> contexts;
    // Collects the contexts instead of showing help, so both the value and the number of calls can
    // be checked.
    SetHelpRoute([&](int context, const QString &) { contexts << context; });
    TProbeForm form;
    form.show();
    auto *panel = new QWidget(&form);
    // The context sits on the panel while the line edit inside has none, so the search has to
    // climb to the parent.
    panel->setProperty("helpContext", 7100);
    auto *edit = new QLineEdit(panel);
    auto *outside = new QLineEdit(&form);
    auto *layout = new QVBoxLayout(&form);
    layout->addWidget(panel);
    layout->addWidget(outside);
    form.activateWindow();
    // The checks need an active window, because keyboard focus set on an inactive one doesn't take
    // effect yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_EQ(contexts.size(), 1);
    // The nearest context wins: from the edit up to the panel gives 7100, before the form's own
    // 1500 is reached.
    EXPECT_EQ(contexts[0], 7100);
    // The window itself answers 1500 until it has no help either.
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_F1);
    ASSERT_EQ(contexts.size(), 2);
    EXPECT_EQ(contexts[1], 1500);
    // Zero means that the form has no help. The next F1 finds nothing on its way up and must not
    // call the route, so the count stays at 2.
    form.HelpContext = 0;
    QTest::keyClick(outside, Qt::Key_F1);
    EXPECT_EQ(contexts.size(), 2);
}

TEST_F(GlobalDm, FillLanguageSourceKeepsOneEntryPerName)
{
    TAppLanguages *languages = AppSettings->GetLanguages();
    const QString ru = RussianFile();
    // Three entries cover three cases: a name whose file doesn't exist, the same name again with a
    // real file, and a name with no file at all.
    TAppLanguage *a = languages->Add();
    a->Name = QStringLiteral("Russian");
    a->FileName = QStringLiteral("/old/ru.lng");
    TAppLanguage *b = languages->Add();
    b->Name = QStringLiteral("Russian");
    b->FileName = ru;
    TAppLanguage *c = languages->Add();
    c->Name = QStringLiteral("Gone");
    // Index 5 lies past the end of the list, so no language may become active and ActiveLanguage
    // stays -1.
    FillLanguageSource(m_dm->LangSource(), languages, 5);
    EXPECT_EQ(m_dm->LangSource()->Languages(), QStringList{QStringLiteral("Russian=") + ru});
    EXPECT_EQ(m_dm->LangSource()->ActiveLanguage(), -1);
    // The settings' own list is cleaned along with the source. Two of a, b and c have left it, so
    // the remaining entry is read through GetItem and not through those pointers.
    ASSERT_EQ(languages->Count(), 1);
    EXPECT_EQ(languages->GetItem(0)->FileName, ru);
}

TEST_F(GlobalDm, LanguageChangeReachesEveryOpenForm)
{
    TProbeForm form;
    form.show();
    // Lets the events that follow show() run before the start-up steps are checked.
    QApplication::processEvents();
    EXPECT_TRUE(form.IsFormCreated());
    EXPECT_EQ(form.HelpContext, 1500);
    // The order is part of the contract: the form is initialised, then gets its settings, then its
    // texts.
    EXPECT_EQ(form.Steps, (QStringList{QStringLiteral("InitForm"), QStringLiteral("ApplySettings"),
                                       QStringLiteral("UpdateLocalizedTexts")}));
    // The title gives the form localizer a caption to replace; it is looked up under the form's
    // section.
    form.setWindowTitle(QStringLiteral("Probe"));

    AppSettings->GetLanguages()->Add()->Name = QStringLiteral("Russian");
    AppSettings->GetLanguages()->GetItem(0)->FileName = RussianFile();
    FillLanguageSource(m_dm->LangSource(), AppSettings->GetLanguages(), 0);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("\u041F\u0440\u043E\u0431\u0430")); // under "fmProbe"
    // Filling the source and activating an index must reach the form as one change, not as one for
    // each step.
    EXPECT_EQ(form.LanguageChanges, 1);
    EXPECT_EQ(form.Steps.last(), "UpdateLocalizedTexts");
    // A wait cursor shown during the switch must not be left behind.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(GlobalDm, StartUpFillsTheTablesAndFormats)
{
    // The four image indexes must be in place after SetUp alone; the test calls nothing to load
    // them.
    EXPECT_EQ(DifferenceImageTable, (std::array<int, 4>{750, 749, 748, 751}));
    EXPECT_EQ(m_dm->LineFormatNames(),
              (QStringList{QStringLiteral("DiffLinesFormat"), QStringLiteral("AddedLinesFormat"),
                           QStringLiteral("AdditionalLinesFormat"), QStringLiteral("DeletedLinesFormat")}));
    EXPECT_EQ(m_dm->LineFormatColor(QStringLiteral("DiffLinesFormat")), QColor(202, 255, 203));
    EXPECT_EQ(m_dm->LineFormatColor(QStringLiteral("AddedLinesFormat")), QColor(210, 225, 255));
    EXPECT_EQ(m_dm->LineFormatColor(QStringLiteral("AdditionalLinesFormat")), QColor(238, 238, 238));
    EXPECT_EQ(m_dm->LineFormatColor(QStringLiteral("DeletedLinesFormat")), QColor(255, 230, 230));
    EXPECT_EQ(m_dm->SQLPars()->ServerType(), KvMetaTypes::sqlMSSQL2K);

    // Only active templates, with the case mode of the settings.
    AppSettings->FillDefaultKeyTemplates();
    // Changes three things before loading: the case mode, one entry switched off and one marked as
    // not old style. The checks below look for each of them in the module.
    AppSettings->SetTemplateCase(2);
    AppSettings->GetKeyTemplates()->GetItem(1)->Active = false;
    AppSettings->GetKeyTemplates()->GetItem(0)->OldStyle = false;
    m_dm->LoadCodeTemplates();
    EXPECT_EQ(m_dm->CodeTemplatesCase(), 2);
    // With one template switched off, 8 are loaded.
    ASSERT_EQ(m_dm->CodeTemplates().size(), 8);
    EXPECT_EQ(m_dm->CodeTemplates()[0].Name, "--");
    EXPECT_EQ(m_dm->CodeTemplates()[0].Code, "# = # - 1");
    // Advanced is the reverse of OldStyle: the first entry had OldStyle cleared and comes out as
    // advanced, while "DEL" was not touched and does not.
    EXPECT_TRUE(m_dm->CodeTemplates()[0].Advanced);
    // The entry switched off held index 1 in the settings. It leaves no gap, so "DEL" now stands
    // there.
    EXPECT_EQ(m_dm->CodeTemplates()[1].Name, "DEL");
    EXPECT_FALSE(m_dm->CodeTemplates()[1].Advanced);
}

namespace
{

// A project whose answers a test sets through plain fields. Changing a field tells nobody, so a
// window shows the change only after RefreshView.
class TProject : public IProjectCaption
{
public:
    QString GetProjectName() const override { return Name; }
    bool IsNewProject() const override { return New; }
    bool IsModified() const override { return Modified; }
    QString Name = QStringLiteral("Sales");
    bool New = false;
    bool Modified = false;
};

class TChild : public TfmChild
{
public:
    using TfmChild::TfmChild;
    QString GetFormTitle() const override { return QStringLiteral("Project View"); }
};

// Records what child windows report to the list. Adding a window twice keeps one entry, and a
// caption is the title at the moment of the report, not a live value.
class TWindowList : public IChildWindowList
{
public:
    void AddToWindowList(TfmChild *w) override
    {
        if (!Windows.contains(w))
            Windows << w;
    }
    void SelectWindowListItem(TfmChild *w) override { Selected = w; }
    void RemoveFromWindowList(TfmChild *w) override { Windows.removeAll(w); }
    void UpdateWindowListCaption(TfmChild *w) override { Captions[w] = w->windowTitle(); }
    QList<TfmChild *> Windows;
    TfmChild *Selected = nullptr;
    QHash<TfmChild *, QString> Captions;
};

} // namespace

TEST_F(GlobalDm, ProjectWindowCaptions)
{
    TWindowList list;
    // The list is a local variable behind a global pointer, so the pointer is cleared at the end
    // of the test, before the list goes.
    SetChildWindowList(&list);
    TProject project;
    // Declared after the list and the project, so the area and the windows in it are destroyed
    // first and can still reach both.
    QMdiArea area;
    auto *child = new TChild(nullptr, nullptr);
    QMdiSubWindow *sub = area.addSubWindow(child);
    area.show();
    sub->show();
    QApplication::processEvents();
    EXPECT_EQ(child->windowTitle(), "Project View");

    // Setting the project rebuilds the title at once, without a call to RefreshView.
    child->SetProjectModel(&project);
    EXPECT_EQ(child->windowTitle(), "Project View -[Sales]");
    project.Modified = true;
    // The title is a stored text, not computed on demand: the flag has changed, but the star
    // appears only after the refresh below.
    EXPECT_EQ(child->windowTitle(), "Project View -[Sales]");
    child->RefreshView();
    EXPECT_EQ(child->windowTitle(), "Project View -[Sales]*");
    EXPECT_EQ(list.Captions.value(child), "Project View -[Sales]*");
    // A new project shows a fixed text instead of its name, so "Sales" disappears; with Modified
    // cleared, the star goes too.
    project.New = true;
    project.Modified = false;
    child->RefreshView();
    EXPECT_EQ(child->windowTitle(), "Project View -[New Project]");
    // The frame around the child has a title of its own, which must follow the child's.
    EXPECT_EQ(sub->windowTitle(), "Project View -[New Project]");

    // Closing frees the window and takes it off the list.
    QPointer<TChild> guard(child);
    // Makes sure that the window is on the list, so its absence later proves a removal. If it was
    // there already, the call changes nothing.
    list.AddToWindowList(child);
    sub->close();
    QApplication::processEvents();
    // The window is deleted through a deferred event, which processEvents leaves in the queue when
    // no event loop is running. It has to be sent explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    // Here child serves only as a value to look up; the object behind it no longer exists.
    EXPECT_FALSE(list.Windows.contains(child));
    SetChildWindowList(nullptr);
}

TEST_F(GlobalDm, AppearanceSchemesReachEveryControl)
{
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *area = new QScrollArea(&form);
    auto *inner = new QWidget;
    auto *innerLayout = new QVBoxLayout(inner);
    // The group box sits two levels down, inside the scroll area's content, to show that a scheme
    // reaches nested controls and not just direct children.
    auto *box = new QGroupBox(QStringLiteral("Options"));
    innerLayout->addWidget(box);
    area->setWidget(inner);
    auto *tree = new QTreeWidget(&form);
    auto *tabs = new QTabWidget(&form);
    tabs->addTab(new QWidget, QStringLiteral("One"));
    auto *splitter = new QSplitter(&form);
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    auto *button = new QPushButton(QStringLiteral("OK"), &form);
    for (QWidget *w : std::initializer_list<QWidget *>{area, tree, tabs, splitter, button})
        layout->addWidget(w);
    form.show();

    const TAppearanceSchemes *schemes = AppSettings->GetPreferences()->GetVisual()->GetSchemes();
    const TAppearanceScheme *office = schemes->GetItem(0);
    const TAppearanceScheme *classic = schemes->GetItem(4);
    // The test relies on positions 0 and 4, so the names are checked first; a reordered list stops
    // it here with a clear message.
    ASSERT_EQ(office->GetSchemeName(), "Office 11 style");
    ASSERT_EQ(classic->GetSchemeName(), "Classic style");
    // Both schemes go over the same controls in turn, so the second pass also shows that flat
    // looks are taken back and not only added.
    for (const TAppearanceScheme *scheme : {office, classic}) {
        SCOPED_TRACE(scheme->GetSchemeName().toStdString());
        // The function takes a pointer to a scheme that may be changed, hence the cast.
        ApplyAppearanceScheme(&form, const_cast<TAppearanceScheme *>(scheme));
        const bool flat = scheme == office;
        EXPECT_EQ(box->isFlat(), flat); // inside the scroll area
        EXPECT_EQ(button->isFlat(), flat);
        EXPECT_EQ(tabs->documentMode(), flat);
        // The option is inverted: tabs allowed on several lines need no scroll buttons, tabs kept
        // on one line do.
        EXPECT_EQ(tabs->usesScrollButtons(), !scheme->GetTabCtrlOptions()->Multiline);
        EXPECT_EQ(tabs->tabBar()->testAttribute(Qt::WA_Hover), scheme->GetTabCtrlOptions()->HotTrack);
        EXPECT_EQ(area->frameShape(), flat ? QFrame::NoFrame : QFrame::StyledPanel);
        EXPECT_EQ(splitter->opaqueResize(), scheme->GetSplitterOptions()->HotZoneDrag);
        // Hiding the focus frame is done through a style sheet rule, so the word "outline" shows
        // up exactly when the option is on.
        EXPECT_EQ(tree->styleSheet().contains(QLatin1String("outline")),
                  scheme->GetTreeListOptions()->HideFocus);
        const QPalette app = QApplication::palette(tree);
        // A hidden selection is one painted in the base colour once the tree is inactive. The
        // comparison yields true or false, and that must equal the option.
        EXPECT_EQ(tree->palette().color(QPalette::Inactive, QPalette::Highlight) ==
                      app.color(QPalette::Inactive, QPalette::Base),
                  scheme->GetTreeListOptions()->HideSelection);
    }
    // The active scheme of the settings through the form's own route.
    AppSettings->SetActiveSchemeIndex(4);
    // The last pass already left the box not flat. Setting it flat first means that a false result
    // can only come from the call below.
    box->setFlat(true);
    ApplyFormAppearance(&form);
    EXPECT_FALSE(box->isFlat());
}

TEST_F(GlobalDm, MessageBoxesGetTheActiveLooks)
{
    AppSettings->SetActiveSchemeIndex(0); // flat buttons
    // The box is created after the scheme is chosen, because it takes its looks while being built
    // and no scheme is applied here by hand.
    std::unique_ptr<TMessageForm> box(
        CreateMessageDialog(QStringLiteral("Go on?"), mtConfirmation, mbYesNo, QString()));
    const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
    // An empty list would let the loop below pass without checking a button.
    ASSERT_FALSE(buttons.isEmpty());
    for (QPushButton *b : buttons)
        EXPECT_TRUE(b->isFlat());
}

TEST(EditStyles, StyleSheetFollowsTheOptions)
{
    // One row of the table: set changes a default style, then the sheet must include the texts in
    // contains and none of those in lacks.
    struct Case {
        const char *name;
        std::function<void(TEditStyle &)> set;
        QStringList contains;
        QStringList lacks;
    };
    const std::vector<Case> cases = {
        {"defaults: transparent until focused or hovered",
         [](TEditStyle &) {},
         {"border-width: 1px 1px 1px 1px", "border-color: transparent", "QLineEdit:focus", "QComboBox:hover",
          "QComboBox QAbstractItemView { border: 1px solid"},
         {"inset"}},
        {"no border",
         [](TEditStyle &s) { s.BorderStyle = ebsNone; },
         {"QLineEdit, ", "{ border: none; }"},
         {"border-width", ":focus"}},
        {"thick, top and left only, always shown",
         [](TEditStyle &s) {
             s.BorderStyle = ebsThick;
             // Widths are written in the style sheet order top, right, bottom, left. Left and top
             // at the thick 2 pixels therefore give "2px 0px 0px 2px".
             s.Edges = TBorders(bLeft | bTop);
             // A border that is shown all the time needs no rules to make it appear, so the sheet
             // has neither ":focus" nor ":hover".
             s.TransparentBorder = false;
             s.BorderColor = 0x0000FF; // red as a TColor
         },
         {"border-width: 2px 0px 0px 2px", "border-color: #ff0000"},
         {"transparent", ":focus", ":hover"}},
        {"3D, no hot tracking, 3D popup",
         [](TEditStyle &s) {
             s.BorderStyle = ebs3D;
             // Without hot tracking the hover rule goes, but the focus rule must stay, since the
             // border is still transparent until then.
             s.HotTrack = false;
             s.PopupBorderStyle = epbsFrame3D;
         },
         {"border-style: inset", ":focus", "QAbstractItemView { border: 2px outset"},
         {":hover"}},
        {"default popup",
         [](TEditStyle &s) { s.PopupBorderStyle = epbsDefault; },
         {"QPlainTextEdit"},
         {"QAbstractItemView"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh style for each row, so settings from one case don't carry over into the next.
        TEditStyle style;
        c.set(style);
        const QString sheet = EditStyleSheet(style);
        for (const QString &text : c.contains)
            EXPECT_TRUE(sheet.contains(text)) << sheet.toStdString() << "\n  lacks " << text.toStdString();
        for (const QString &text : c.lacks)
            EXPECT_FALSE(sheet.contains(text)) << sheet.toStdString() << "\n  has " << text.toStdString();
    }
    // A native style gives an empty sheet, which leaves the drawing to the platform.
    TEditStyle native;
    native.NativeStyle = true;
    EXPECT_TRUE(EditStyleSheet(native).isEmpty());
}

TEST_F(GlobalDm, EditStylesComeFromTheSchemeAndReachTheControls)
{
    TAppearanceSchemes *schemes = AppSettings->GetPreferences()->GetVisual()->GetSchemes();
    // The built-in schemes force the edit style's kind.
    const TLookAndFeelKind kinds[] = {lfOffice11, lfFlat, lfStandard, lfFlat, lfStandard};
    // Built-in schemes fill positions 0 to 4 and the expected kinds are listed in that order; a
    // change of order in either place breaks the match.
    for (int i = 0; i < 5; ++i) {
        m_dm->ApplyEditStyles(schemes->GetItem(i));
        EXPECT_EQ(m_dm->escGlobal4().Kind, kinds[i]) << i;
    }
    // A scheme of the user's keeps the kind; its options reach both styles,
    // and the check-box style takes the edit controls' edges.
    auto *own = static_cast<TAppearanceScheme *>(schemes->Add());
    // A scheme of the user's comes after the five built-in ones, and that position is what sets it
    // apart.
    ASSERT_GE(own->GetIndex(), 5);
    own->GetEditCtrlOptions()->BorderStyle = ebsThick;
    own->GetEditCtrlOptions()->Edges = TBorders(bBottom);
    own->GetEditCtrlOptions()->ButtonStyle = bts3D;
    own->GetCheckBoxOptions()->HotTrack = false;
    own->GetCheckBoxOptions()->BorderStyle = ebsSingle;
    m_dm->ApplyEditStyles(own);
    // The loop ended with scheme 4, which left lfStandard. The user's scheme doesn't touch the
    // kind, so that value is still there.
    EXPECT_EQ(m_dm->escGlobal4().Kind, lfStandard);
    EXPECT_EQ(m_dm->escGlobal4().BorderStyle, ebsThick);
    EXPECT_EQ(m_dm->escGlobal4().ButtonStyle, bts3D);
    EXPECT_EQ(m_dm->cscGlobal4().BorderStyle, ebsSingle);
    EXPECT_FALSE(m_dm->cscGlobal4().HotTrack);
    // The bottom edge was set in the edit options only; the check-box style takes it over while
    // keeping its own single border.
    EXPECT_EQ(m_dm->cscGlobal4().Edges, TBorders(bBottom));

    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *edit = new QLineEdit(&form);
    auto *ownSheet = new QLineEdit(&form);
    // This edit has a sheet of its own, which the scheme must leave alone. The rich edit below has
    // one as well, but there it is replaced.
    ownSheet->setStyleSheet(QStringLiteral("QLineEdit { color: green; }"));
    auto *rich = new QTextEdit(&form);
    rich->setStyleSheet(QStringLiteral("QTextEdit { color: green; }"));
    auto *combo = new QComboBox(&form);
    combo->setEditable(true);
    auto *check = new QCheckBox(QStringLiteral("Check"), &form);
    auto *status = new QStatusBar(&form);
    for (QWidget *w : std::initializer_list<QWidget *>{edit, ownSheet, rich, combo, check, status})
        layout->addWidget(w);
    form.show();
    ApplyAppearanceScheme(&form, own);
    EXPECT_EQ(edit->styleSheet(), EditStyleSheet(m_dm->escGlobal4()));
    // Thick gives 2 pixels and only the bottom edge is set: top 0, right 0, bottom 2, left 0.
    EXPECT_TRUE(edit->styleSheet().contains(QLatin1String("border-width: 0px 0px 2px 0px")));
    EXPECT_EQ(ownSheet->styleSheet(), QStringLiteral("QLineEdit { color: green; }"));
    EXPECT_EQ(rich->styleSheet(), edit->styleSheet()); // a rich edit always takes it
    EXPECT_EQ(combo->styleSheet(), edit->styleSheet());
    EXPECT_TRUE(combo->lineEdit()->styleSheet().isEmpty()); // the box's own part
    // Hover tracking on the check box follows HotTrack, which was switched off for this scheme.
    EXPECT_FALSE(check->testAttribute(Qt::WA_Hover));
    // Only the flat bar style gives the status bar a sheet. Written as a comparison, the check
    // holds whichever bar style a new scheme starts with.
    EXPECT_EQ(status->styleSheet().isEmpty(), own->GetBarOptions()->BarStyle != bmsFlat);

    // Styles taken again: the controls that took ours follow; a native
    // style hands them back to the platform.
    own->GetEditCtrlOptions()->NativeStyle = true;
    own->GetCheckBoxOptions()->HotTrack = true;
    // Turns the bar style to the other side, flat to XP or the reverse, so the two passes together
    // cover a status bar with and without a sheet.
    own->GetBarOptions()->BarStyle = own->GetBarOptions()->BarStyle == bmsFlat ? bmsXP : bmsFlat;
    // The order matters: this call brings the shared styles up to date, and the next one hands
    // them to the controls.
    m_dm->ApplyEditStyles(own);
    ApplyAppearanceScheme(&form, own);
    EXPECT_TRUE(edit->styleSheet().isEmpty());
    // The rich edit ends up with an empty sheet; the green one it had before the first pass isn't
    // brought back.
    EXPECT_TRUE(rich->styleSheet().isEmpty());
    EXPECT_EQ(ownSheet->styleSheet(), QStringLiteral("QLineEdit { color: green; }"));
    EXPECT_TRUE(check->testAttribute(Qt::WA_Hover));
    EXPECT_EQ(status->styleSheet().isEmpty(), own->GetBarOptions()->BarStyle != bmsFlat);
}

TEST_F(GlobalDm, MenuBarTakesF10AndTheMenuAnimation)
{
    // Effects are a setting of the whole application, so all three used here are saved and put
    // back at the end of the test.
    const bool general = QApplication::isEffectEnabled(Qt::UI_General);
    const bool animate = QApplication::isEffectEnabled(Qt::UI_AnimateMenu);
    const bool fade = QApplication::isEffectEnabled(Qt::UI_FadeMenu);
    TAppearanceScheme *scheme = AppSettings->GetPreferences()->GetVisual()->GetSchemes()->GetItem(0);
    QMainWindow window;
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Open"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Case {
        TMenuAnimations animation;
        bool animate, fade;
    };
    // Sliding is menu animation without fading, and fading needs both effects on, which is why the
    // last case expects true twice.
    for (const Case &c : {Case{maNone, false, false}, Case{maSlide, true, false}, Case{maFade, true, true}}) {
        scheme->GetBarOptions()->MenuAnimations = c.animation;
        ApplyAppearanceScheme(&window, scheme);
        EXPECT_EQ(QApplication::isEffectEnabled(Qt::UI_AnimateMenu), c.animate) << c.animation;
        EXPECT_EQ(QApplication::isEffectEnabled(Qt::UI_FadeMenu), c.fade) << c.animation;
    }
    // Animation is off again for the F10 part, where a menu entry becomes active.
    scheme->GetBarOptions()->MenuAnimations = maNone;

    scheme->GetBarOptions()->UseF10 = true;
    ApplyAppearanceScheme(&window, scheme);
    ApplyAppearanceScheme(&window, scheme); // once is enough: one shortcut
    // The shortcut is found by its object name, so a second one added by the repeated call would
    // be counted here.
    const auto shortcuts = window.menuBar()->findChildren<QShortcut *>(QStringLiteral("kvMenuF10"));
    ASSERT_EQ(shortcuts.size(), 1);
    EXPECT_TRUE(shortcuts[0]->isEnabled());
    QTest::keyClick(&window, Qt::Key_F10);
    // F10 goes to the window, and the menu bar answers by making its first entry active.
    EXPECT_EQ(window.menuBar()->activeAction(), file->menuAction());
    scheme->GetBarOptions()->UseF10 = false;
    ApplyAppearanceScheme(&window, scheme);
    // The shortcut is switched off and not deleted, so the pointer found earlier may still be used
    // here.
    EXPECT_FALSE(shortcuts[0]->isEnabled());

    QApplication::setEffectEnabled(Qt::UI_General, general);
    QApplication::setEffectEnabled(Qt::UI_AnimateMenu, animate);
    QApplication::setEffectEnabled(Qt::UI_FadeMenu, fade);
}

TEST_F(GlobalDm, StandardButtonsSpeakTheActiveLanguage)
{
    // Created before a language is chosen and kept through the test, to show that a box already
    // built takes new texts.
    QDialogButtonBox open(QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel |
                          QDialogButtonBox::Help | QDialogButtonBox::YesToAll);
    auto text = [](QDialogButtonBox &box, QDialogButtonBox::StandardButton b) {
        return box.button(b)->text();
    };
    // No language: the program's defaults, not the toolkit's "&Yes".
    EXPECT_EQ(text(open, QDialogButtonBox::Yes), "Yes");
    EXPECT_EQ(text(open, QDialogButtonBox::Help), "&Help");
    EXPECT_EQ(text(open, QDialogButtonBox::YesToAll), "Yes &for all");
    EXPECT_EQ(ComponentText(QStringLiteral("sNo")), "No");

    // The file translates only sYes and sCancel. The "No" button has no text in it and must fall
    // back to the program's default instead of going blank.
    const QString path = m_data.filePath(QStringLiteral("Buttons.lng"));
    QByteArray lng = "[General Settings]\r\nLanguageName=Russian\r\nFontCharSet=RUSSIAN_CHARSET\r\n\r\n"
                     "[Message Strings]\r\nsYes=";
    lng += QByteArray("\xC4\xE0"); // Да
    lng += "\r\nsCancel=";
    lng += QByteArray("\xCE\xF2\xEC\xE5\xED\xE0"); // Отмена
    lng += "\r\n";
    WriteDataFile(path, lng);
    AppSettings->GetLanguages()->Add()->Name = QStringLiteral("Russian");
    AppSettings->GetLanguages()->GetItem(0)->FileName = path;
    FillLanguageSource(m_dm->LangSource(), AppSettings->GetLanguages(), 0);
    // Runs pending events, so that a language change which travels through the event queue has
    // reached the open box.
    QApplication::processEvents();

    const QString da = QStringLiteral("\u0414\u0430");
    const QString cancel = QStringLiteral("\u041E\u0442\u043C\u0435\u043D\u0430");
    // The open box takes the new texts, a new box has them from the start.
    EXPECT_EQ(text(open, QDialogButtonBox::Yes), da);
    EXPECT_EQ(text(open, QDialogButtonBox::Cancel), cancel);
    EXPECT_EQ(text(open, QDialogButtonBox::No), "No");
    // Built while Russian is active; its texts must be right without a further change event.
    QDialogButtonBox later(QDialogButtonBox::Yes | QDialogButtonBox::Cancel);
    EXPECT_EQ(text(later, QDialogButtonBox::Yes), da);
    EXPECT_EQ(text(later, QDialogButtonBox::Cancel), cancel);

    m_dm->LangSource()->SetActiveLanguage(-1);
    QApplication::processEvents();
    EXPECT_EQ(text(open, QDialogButtonBox::Yes), "Yes");

    // Without the translator the toolkit's own English comes back.
    RemoveComponentTexts();
    QApplication::processEvents();
    // A new box is used because it asks for its text now: "&Yes" with the ampersand is the
    // toolkit's, plain "Yes" was the program's.
    QDialogButtonBox plain(QDialogButtonBox::Yes);
    EXPECT_EQ(text(plain, QDialogButtonBox::Yes), "&Yes");
    EXPECT_TRUE(ComponentText(QStringLiteral("sYes")).isEmpty());
}

// Under Fusion, the push buttons of the default (flat) scheme draw a frame
// apart from the dialog's background, and the default button looks unlike
// the others.
TEST_F(GlobalDm, FlatPushButtonsDrawAFrameAndMarkTheDefault)
{
    // Saved as a name and not as a pointer, because setting another style deletes the current
    // style object.
    const QString savedStyle = QApplication::style()->name();
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Takes a picture of the dialog and compares pixel colours. A failed ASSERT inside leaves this
    // lambda only, and the style is still put back at the end of the test.
    auto check = [](QWidget *dialog, QPushButton *defaultButton) {
        dialog->show();
        QApplication::processEvents();
        const QImage shot = dialog->grab().toImage();
        // Reads the pixel at half the button's height, with x counted from the button's left edge.
        // So 0 is the frame itself and -3 lies three pixels outside, on the dialog's background.
        auto at = [&](QPushButton *b, int x) {
            return shot.pixelColor(b->mapTo(dialog, QPoint(x, b->height() / 2)));
        };
        const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
        ASSERT_GE(buttons.size(), 2);
        QPushButton *other = nullptr;
        for (QPushButton *b : buttons) {
            // Hidden buttons don't appear in the picture, so their positions would give the colour
            // of something else.
            if (!b->isVisible())
                continue;
            SCOPED_TRACE(b->text().toStdString());
            EXPECT_NE(at(b, 0), at(b, -3)) << "no frame";
            if (b != defaultButton && !other)
                other = b;
        }
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(defaultButton->isDefault());
        // Both pixels come from the same place on two buttons, the left edge, so a difference in
        // colour means that the default button is drawn differently.
        EXPECT_NE(at(defaultButton, 0), at(other, 0)) << "the default button is not marked";
        dialog->hide();
    };
    {
        // The block destroys the window before the message box is made, and both are gone before
        // the style is changed back.
        TfmFindText find;
        find.show();
        find.SetFindText(QStringLiteral("Orders"));
        check(&find, find.buNext);
    }
    {
        std::unique_ptr<TMessageForm> box(CreateMessageDialog(QStringLiteral("Replace this occurence?"),
                                                              mtConfirmation, mbYesNo | MsgBtn(mbCancel),
                                                              QString()));
        QPushButton *yes = nullptr;
        // The default button is found by its flag, so the test doesn't depend on the order or the
        // text of the buttons.
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->isDefault())
                yes = b;
        ASSERT_NE(yes, nullptr);
        check(box.get(), yes);
    }
    QApplication::setStyle(savedStyle);
}
