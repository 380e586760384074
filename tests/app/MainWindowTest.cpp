// The main window: which commands are enabled when, the projects it opens,
// its refusal to quit while a script runs anywhere, the exit question,
// its own tiling, the window list's popup, and the tool bars' default
// layout with the version reset of the stored layouts, and the settings'
// style sheets on the project views' tree and script lists.

#include "ProjectFakes.h"
#include "ProjectModelSupport.h"
#include "app/CompareWizardF.h"
#include "app/DesktopIntegration.h"
#include "app/MsShellClasses.h"
#include "app/ProjectContainer.h"
#include "app/ProjectViewF.h"
#include "app/ProjectViewScripts.h"
#include "app/uMainF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "platform/KeyStore.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

using namespace projectfakes;

namespace
{

// Gives each test a shown main window over an empty container, with data folders and settings of
// its own. Project views are added by the tests themselves through ProjectWithView, so the state
// without any window can be checked too.
class TMainWindowTest : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_oldDirs = qgetenv("XDG_DATA_DIRS");
        // Both data variables are redirected before the container and the window are built, so a
        // lookup made while they start already goes to the test's folders.
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Path(QStringLiteral("sysdata"))));
        SetConfirmations(TEnvConfirmations());
        Container = std::make_unique<TCompareProjectModelContainer>();
        Container->SetProjectFolder(Path(QStringLiteral("projects")));
        QDir().mkpath(Container->GetProjectFolder());
        // A raw pointer, because some tests delete the window and build another to play a restart
        // of the program. Such a test must assign the new window to Main, since TearDown deletes
        // whatever Main points to.
        Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
        Main->resize(1000, 700);
        Main->setWindowState(Qt::WindowNoState);
        Main->show();
    }
    void TearDown() override
    {
        // The window was given a plain pointer to the container, so it has to go first. The
        // environment is put back only when both are gone.
        delete Main;
        Container.reset();
        qputenv("XDG_DATA_HOME", m_oldData);
        qputenv("XDG_DATA_DIRS", m_oldDirs);
        TProjectModelTest::TearDown();
    }

    // A project of the container with a view window in the MDI area.
    TCompareProjectModel *ProjectWithView(QWidget **view = nullptr)
    {
        TCompareProjectModel *project = Container->NewProject();
        QWidget *window = project->GetForms()->Add(pfkProjectView)->GetForm();
        Main->AddChildWindow(window);
        // The sub-window list is in creation order by default, so its last entry is the one just
        // added. Activating it makes the newest project the active one, which the tests rely on
        // when they build a background project first.
        Main->MdiArea()->setActiveSubWindow(Main->MdiArea()->subWindowList().last());
        if (view)
            *view = window;
        return project;
    }
    QString ProjectFile(const QString &name)
    {
        const QString path = Container->GetProjectFolder() + QLatin1Char('/') + name;
        // Tests work on a copy, so the shared fixture stays as it is. QFile::copy does not
        // overwrite, so each name can be used once per test.
        EXPECT_TRUE(QFile::copy(QStringLiteral(KV_FIXTURES_DIR "/project-golden.vqx"), path));
        return path;
    }
    bool Enabled(int index) const { return Main->Action(index)->isEnabled(); }

    std::unique_ptr<TCompareProjectModelContainer> Container;
    TfmQUENDbKelvaneMain *Main = nullptr;

private:
    QByteArray m_oldData, m_oldDirs;
};

// The commands that one open window is enough for. Previous and Next are left out because they
// need two windows; the enabling test checks them by themselves.
const int kWindowCommands[] = {maCascade,  maMinimize,    maTileVert,      maTileHor,
                               maCloseAll, maDefaultSize, maDefaultSizeAll};

} // namespace

TEST(MainActionTableTest, ThirtyThreeActionsInTheirOrder)
{
    const auto &table = MainActionTable();
    // The loop below relies on this: row i of the table must carry Index i, because the table is
    // looked up with the ma constants, as in table.at(maAbout). A row put in the middle without
    // its constant would shift all rows after it.
    ASSERT_EQ(int(table.size()), int(MainActionCount));
    for (int i = 0; i < int(table.size()); ++i)
        EXPECT_EQ(table.at(size_t(i)).Index, i) << table.at(size_t(i)).Name;
    EXPECT_STREQ(table.at(maAbout).Name, "aAbout");
    EXPECT_EQ(table.at(maAbout).Index, 18);
    EXPECT_STREQ(table.at(maProjectOptions).Shortcut, "Shift+Ctrl+P");
}

TEST(VersionCompareTest, NumbersCompareOneByOne)
{
    // Parts compare as numbers: in 1.9.0 against 1.10.0 the second parts give 9 < 10, although as
    // text "9" comes after "1". Missing parts count as zero, so 1.10 equals 1.10.0 and an empty
    // text equals 0.0, while 3.5.0 is below 3.5.0.1. A build note after the numbers does not
    // count, and a part that is no number puts x.1 below 0.1.
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.9.0", "1.10.0", -1},
        {"1.10.0", "1.9.0", 1},
        {"1.10", "1.10.0", 0},
        {"2.0", "10.0", -1},
        {"", "0.1.0", -1},
        {"0.0", "", 0},
        {"0.1.0 (build 120)", "0.1.0", 0},
        {"3.5.0", "3.5.0.1", -1},
        {"x.1", "0.1", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersionTexts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST_F(TMainWindowTest, TakesTheBaseWindowsStartUpOnce)
{
    // The main window's own help topic, the settings' application font and
    // the texts it builds itself, each applied by the one start-up.
    EXPECT_TRUE(Main->IsFormCreated());
    EXPECT_EQ(Main->HelpContext, 2100);
    EXPECT_TRUE(Main->Action(maHomePage)->text().contains(KVLConsts()->GetShortTitle()));

    QList<QWidget *> fonted;
    const TApplyAppFontHook oldHook = ApplyAppFontHook;
    // The fixture's window has already started, so a second one is made under this hook to see a
    // whole start-up. The hook holds a reference to a local list and must be replaced by the old
    // one before the test ends.
    ApplyAppFontHook = [&fonted](QWidget *form) { fonted << form; };
    auto *other = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
    other->show();
    // Handles what show() left in the event queue, so that a start-up run a second time from there
    // would be counted too.
    QCoreApplication::processEvents();
    ApplyAppFontHook = oldHook;
    // Zero would mean that the font was never applied to the window, two that the start-up ran
    // twice. The count is for this window only, as the hook may be called for other forms.
    EXPECT_EQ(fonted.count(other), 1);
    EXPECT_EQ(other->HelpContext, 2100);
    EXPECT_EQ(other->windowTitle(), KVLConsts()->GetFullTitle());
    delete other;
}

TEST_F(TMainWindowTest, EnablingFollowsTheWindowsTheActiveProjectAndTheRecentList)
{
    // No window: every window command is off; exit, help and the project
    // commands that need no project stay on.
    for (int index : kWindowCommands)
        EXPECT_FALSE(Enabled(index)) << Main->Action(index)->objectName().toStdString();
    EXPECT_FALSE(Enabled(maPrevWindow));
    EXPECT_FALSE(Enabled(maNextWindow));
    for (int index :
         {int(maExit), int(maHomePage), int(maSQLReference), int(maNewProject), int(maOpenProject)})
        EXPECT_TRUE(Enabled(index)) << Main->Action(index)->objectName().toStdString();
    for (int index : {int(maCloseProject), int(maSaveProject), int(maSaveProjectAs), int(maProjectOptions),
                      int(maNewSQLEditor), int(maCut), int(maFind)})
        EXPECT_FALSE(Enabled(index)) << Main->Action(index)->objectName().toStdString();
    // Reopen is a submenu, not an entry of the action table, so its state is read from the action
    // that stands for the menu.
    EXPECT_FALSE(Main->ReopenMenu()->menuAction()->isEnabled());

    // One window: Previous and Next stay off.
    TCompareProjectModel *project = ProjectWithView();
    for (int index : kWindowCommands)
        EXPECT_TRUE(Enabled(index)) << Main->Action(index)->objectName().toStdString();
    EXPECT_FALSE(Enabled(maPrevWindow));
    EXPECT_FALSE(Enabled(maNextWindow));
    EXPECT_TRUE(Enabled(maCloseProject));
    EXPECT_TRUE(Enabled(maNewSQLEditor));
    EXPECT_EQ(Main->WindowListCount(), 1);

    // Save follows the modified mark, Reopen the recent list.
    EXPECT_FALSE(Enabled(maSaveProject));
    // The commands are checked only after a refresh has followed the mark: here RefreshCaptions,
    // and SetFileName when the mark is taken away again.
    project->SetModified(true);
    project->RefreshCaptions();
    EXPECT_TRUE(Enabled(maSaveProject));
    project->SetModified(false);
    project->SetFileName(ProjectFile("a.vqx"));
    EXPECT_FALSE(Enabled(maSaveProject));
    // No file was opened through a command: giving the project a file name is enough to fill the
    // recent list.
    EXPECT_TRUE(Main->ReopenMenu()->menuAction()->isEnabled());

    ProjectWithView();
    EXPECT_TRUE(Enabled(maPrevWindow));
    EXPECT_TRUE(Enabled(maNextWindow));
    EXPECT_EQ(Main->WindowListCount(), 2);
}

TEST_F(TMainWindowTest, OpenProjectAgainAsksToSwitchAndOpensNothing)
{
    int wizards = 0;
    // The fake wizard counts how often an opening really starts. Its zero timer closes it as soon
    // as an event loop runs, so a wizard shown modally does not wait for a user.
    SetProjectFormClass(pfkCompareWizard, {[&wizards](TCompareProjectModel *, QWidget *) -> QWidget * {
                                               ++wizards;
                                               auto *wizard = new TFakeWizard(QStringLiteral("wizard"));
                                               QTimer::singleShot(0, wizard, [wizard] { wizard->close(); });
                                               return wizard;
                                           },
                                           {}});
    const QString path = ProjectFile("p.vqx");
    QWidget *view = nullptr;
    TCompareProjectModel *open = ProjectWithView(&view);
    open->SetFileName(path);
    // The second view takes the activation, so the switch back to the first one can be seen. The
    // assertion below makes sure of that starting point.
    ProjectWithView();
    ASSERT_NE(Main->MdiArea()->currentSubWindow()->widget(), view);

    Answer = mrYes;
    Main->OpenProjectFile(path);
    EXPECT_EQ(Asked(mtConfirmation), QStringList{"The project is already open. Switch to it?"});
    EXPECT_EQ(wizards, 0);
    // Still the two projects from above: the answer Yes only changes the current window.
    EXPECT_EQ(Container->Count(), 2);
    EXPECT_EQ(Main->MdiArea()->currentSubWindow()->widget(), view);

    // Another letter case is another file on Linux.
    Questions.clear();
    const QString other = ProjectFile("P.vqx");
    Main->OpenProjectFile(other);
    EXPECT_TRUE(Asked(mtConfirmation).isEmpty());
    EXPECT_EQ(wizards, 1);
}

TEST_F(TMainWindowTest, ExitIsRefusedWhileAnyProjectRunsAScript)
{
    SetConfirmations(encAppExit);
    TCompareProjectModel *running = ProjectWithView();
    // The second view becomes active, which leaves the script running in a background project. The
    // refusal must therefore look at all projects of the container and not just at the active one.
    TCompareProjectModel *active = ProjectWithView();
    ASSERT_EQ(Main->GetActiveProject(), active);
    running->SetScriptExecuting(true);
    EXPECT_FALSE(Main->close());
    EXPECT_TRUE(Main->isVisible());
    EXPECT_EQ(Container->Count(), 2);
    // Exactly one message: the exit question is switched on above, yet it must not come in
    // addition to the refusal.
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions.front().Message,
              "The operation cannot be performed, because the script is being executed now");
    // Taken back so that TearDown does not destroy a project still marked as executing.
    running->SetScriptExecuting(false);
}

TEST_F(TMainWindowTest, QuitWithoutConfirmationStopsTheExitQuestion)
{
    SetConfirmations(encAppExit);
    Answer = mrOk;
    // Tick is the state of the check box in the faked question. Ticked together with OK, it
    // removes encAppExit from the settings, so the second CloseQuery agrees and the number of
    // questions stays at one.
    Tick = true;
    EXPECT_TRUE(Main->CloseQuery());
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions.front().Message,
              QStringLiteral("Are you sure you wish to quit %1?").arg(KVLConsts()->GetFullTitle()));
    EXPECT_EQ(Questions.front().CheckText, "Quit without confirmation");
    EXPECT_FALSE(AppSettings->GetConfirmations() & encAppExit);
    EXPECT_TRUE(Main->CloseQuery());
    EXPECT_EQ(Questions.size(), 1u);

    // Cancel keeps the program.
    SetConfirmations(encAppExit);
    Answer = mrCancel;
    Tick = false;
    EXPECT_FALSE(Main->CloseQuery());
}

TEST_F(TMainWindowTest, TilesPutWindowsSideBySideOrOneAboveTheOther)
{
    for (int i = 0; i < 3; ++i)
        ProjectWithView();
    // The viewport is the space the sub-windows are laid out in, and their positions count from
    // its corner.
    const QSize area = Main->MdiArea()->viewport()->size();
    ASSERT_GT(area.width(), 300);
    const QList<QMdiSubWindow *> subs = Main->MdiArea()->subWindowList();
    ASSERT_EQ(subs.size(), 3);

    Main->TileVertical();
    // The running sum demands that each window starts where the one before it ends and that the
    // last one ends at the edge. A width of 1000, for example, gives three windows 333 each with 1
    // left over; that pixel has to go to some window or the final sum is short.
    int x = 0;
    for (QMdiSubWindow *sub : subs) {
        EXPECT_EQ(sub->geometry().top(), 0);
        EXPECT_EQ(sub->height(), area.height());
        EXPECT_EQ(sub->x(), x);
        x += sub->width();
    }
    EXPECT_EQ(x, area.width());

    Main->TileHorizontal();
    // The same rule turned round: full width for each window, and heights that add up to the whole
    // area without a gap or an overlap.
    int y = 0;
    for (QMdiSubWindow *sub : subs) {
        EXPECT_EQ(sub->x(), 0);
        EXPECT_EQ(sub->width(), area.width());
        EXPECT_EQ(sub->y(), y);
        y += sub->height();
    }
    EXPECT_EQ(y, area.height());
}

TEST_F(TMainWindowTest, RightClickOnAWindowButtonOffersCloseForThatWindow)
{
    QWidget *first = nullptr;
    ProjectWithView(&first);
    ProjectWithView();
    // Becomes null when the view is destroyed, which tells a real close from a window that is
    // merely hidden.
    QPointer<QWidget> closing(first);
    QToolBar *bar = Main->WindowListBar();
    // The first button belongs to the first window, while the second window is the active one.
    // Close must act on the clicked button's window.
    QWidget *button = bar->widgetForAction(bar->actions().first());
    ASSERT_NE(button, nullptr);
    QString offered;
    // Set up before the click, because a popup menu may run its own event loop inside mouseClick
    // and nothing after the click would run until it closes. If no popup is up, the text stays
    // empty and the check below fails.
    QTimer::singleShot(50, [&offered] {
        auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!popup)
            return;
        offered = popup->actions().first()->text();
        popup->actions().first()->trigger();
        popup->close();
    });
    QTest::mouseClick(button, Qt::RightButton);
    QTest::qWait(50);
    EXPECT_EQ(offered, "Close");
    // The view may be deleted later from the event loop, so the check repeats while events are
    // handled instead of looking once.
    QTRY_VERIFY(closing.isNull());
    EXPECT_EQ(Main->WindowListCount(), 1);
    EXPECT_EQ(Main->MdiArea()->subWindowList().size(), 1);
}

TEST_F(TMainWindowTest, ToolbarsComeUpInTheDefaultLayoutAfterTheProgramChangedAndOnReset)
{
    auto isDefault = [](TfmQUENDbKelvaneMain *main) {
        for (QToolBar *bar : main->ToolBars()) {
            const Qt::ToolBarArea expected =
                bar == main->WindowListBar() ? Qt::BottomToolBarArea : Qt::TopToolBarArea;
            // isHidden is used rather than isVisible because the windows rebuilt below are never
            // shown. Their bars would all count as not visible, although none was hidden on
            // purpose.
            if (bar->isHidden() || main->toolBarArea(bar) != expected)
                return false;
        }
        return true;
    };
    // Makes two differences, a hidden bar and a moved one, and stores them explicitly, since the
    // test deletes the window without closing it.
    auto rearrange = [](TfmQUENDbKelvaneMain *main) {
        main->ToolBar("tbOptions")->hide();
        main->addToolBar(Qt::LeftToolBarArea, main->ToolBar("tbEdit"));
        main->SaveToolbars();
    };
    EXPECT_TRUE(isDefault(Main));
    rearrange(Main);
    ASSERT_FALSE(isDefault(Main));

    // The stored age is missing, as after a new program file: default layout.
    delete Main;
    Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
    EXPECT_TRUE(isDefault(Main));
    rearrange(Main);
    // The same program file: the stored layout.
    delete Main;
    Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
    EXPECT_FALSE(isDefault(Main));
    // Names the stored place itself: "not the default" alone would also be true of some other
    // wrong layout.
    EXPECT_EQ(Main->toolBarArea(Main->ToolBar("tbEdit")), Qt::LeftToolBarArea);
    // Reset Toolbars: the default layout, and the stored one is gone.
    Main->ResetToolbarsCommand();
    EXPECT_TRUE(isDefault(Main));
    kv::TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly(TfmQUENDbKelvaneMain::FormKey()));
    // Reads the key store directly, because the window on the screen cannot tell whether the old
    // layout is still stored for the next start.
    EXPECT_FALSE(registry.ValueExists("Bars"));
    EXPECT_TRUE(registry.ValueExists("BarAge"));
}

TEST_F(TMainWindowTest, StoredVersionLowerByNumberDeletesTheStoredLayouts)
{
    QString layouts = KVLConsts()->GetLayoutsKey();
    // The key text is used without its last character. Both lambdas below share the shortened
    // text, so they write and look up the same key.
    layouts.chop(1);
    // Leaves one trace in each of the two places a reset has to clear: the bars' state under the
    // form's key and a value under the layouts key.
    auto store = [&] {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(TfmQUENDbKelvaneMain::FormKey(), true));
        registry.WriteBinaryData("Bars", QByteArray("state"));
        ASSERT_TRUE(registry.OpenKey(layouts, true));
        registry.WriteString("Layout", "x");
        registry.CloseKey();
    };
    auto stored = [&] {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        const bool layoutKey = registry.KeyExists(layouts);
        return layoutKey && registry.OpenKeyReadOnly(TfmQUENDbKelvaneMain::FormKey()) &&
               registry.ValueExists("Bars");
    };
    store();
    // The stored version comes first, the program's second. Compared as text, 1.9.0 would be the
    // higher one and nothing would be deleted.
    EXPECT_TRUE(TfmQUENDbKelvaneMain::ResetLayoutsForVersion("1.9.0", "1.10.0"));
    EXPECT_FALSE(stored());
    // The reset above removed both traces, so they are written again before the case in which they
    // must stay.
    store();
    EXPECT_FALSE(TfmQUENDbKelvaneMain::ResetLayoutsForVersion("1.10.0", "1.9.0"));
    EXPECT_TRUE(stored());
}

TEST_F(TMainWindowTest, NewAndOpenProjectShowTheCompareWizardOfTheRealClasses)
{
    // The classes the start-up registers.
    InstallMsShellClasses();
    RegisterCompareWizardClass();
    const QString file = ProjectFile(QStringLiteral("opened.vqx"));
    struct Case {
        const char *name;
        std::function<void()> run;
        QString fileName;
    } cases[] = {
        {"New Project", [this] { Main->Action(maNewProject)->trigger(); }, QString()},
        {"Open", [this, file] { Main->OpenProjectFile(file); }, file},
    };
    for (const Case &c : cases) {
        QPointer<TfmCompareWizard> shown;
        int projects = -1;
        // This value and the -1 above are results no case expects. If the poll never reads the
        // container, the checks fail instead of passing by accident; an empty file name, for one,
        // is the right result for New Project.
        QString fileName = QStringLiteral("-");
        bool sawWizard = false;
        // Opening may run the event loop before the wizard's own one
        // starts: the check waits for the modal wizard.
        QTimer poll;
        poll.setInterval(10);
        int tries = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            shown = qobject_cast<TfmCompareWizard *>(QApplication::activeModalWidget());
            // Gives up at the 200th try, about 2 seconds at 10 ms each, and then goes on with no
            // wizard found, so the test reports a failure instead of polling for ever.
            if (!shown && ++tries < 200)
                return;
            poll.stop();
            // The container is read while the wizard is still open, because rejecting the wizard
            // may change what it holds.
            projects = Container->Count();
            if (projects == 1)
                fileName = Container->GetProject(0)->GetFileName();
            sawWizard = shown != nullptr;
            // Ends the wizard's modal loop, which lets c.run() below return.
            if (shown)
                shown->reject();
        });
        poll.start();
        c.run();
        poll.stop();
        // The wizard goes with its closing.
        EXPECT_TRUE(sawWizard) << c.name;
        EXPECT_EQ(projects, 1) << c.name;
        EXPECT_EQ(fileName, c.fileName) << c.name;
        // Each case expects exactly one project, so the container is emptied before the next.
        Container->CloseAll();
    }
}

TEST_F(TMainWindowTest, EnvironmentAndVisualOptionsOpenTheirDialogs)
{
    const struct {
        int Command;
        const char *Dialog;
    } cases[] = {{maEnvOpt, "fmOptions"}, {maVisualOptions, "fmVisualOpts"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Dialog);
        ASSERT_TRUE(Enabled(c.Command));
        QString shown;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // A dialog can be the active modal widget shortly before it is visible, so both are
            // asked for. If no dialog comes up, trigger() returns and the name stays empty, which
            // fails the comparison below.
            if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
                poll.stop();
                shown = modal->objectName();
                // The dialog blocks trigger() until it is closed. The cast takes every modal
                // widget met here to be a QDialog.
                static_cast<QDialog *>(modal)->reject();
            }
        });
        poll.start();
        Main->Action(c.Command)->trigger();
        poll.stop();
        EXPECT_EQ(shown, QString::fromLatin1(c.Dialog));
    }
}

TEST_F(TMainWindowTest, StyleSheetsGoToTheProjectViewsTreeAndScriptLists)
{
    auto *view = new TfmProjectView(nullptr);
    QTreeView *list = view->tlScriptsM2T;
    Main->AddChildWindow(view);
    QTreeView *tree = view->tlCompareObjects;
    // Taken for this very widget, since Qt can keep a palette per widget class. It is the
    // reference for "no colour set", both before the sheets are changed and after the defaults are
    // back.
    const QPalette application = QApplication::palette(tree);
    Main->ApplySettings();
    // Colours left at their default keep the application's.
    EXPECT_EQ(tree->palette().color(QPalette::Base), application.color(QPalette::Base));
    EXPECT_EQ(tree->palette().color(QPalette::Highlight), application.color(QPalette::Highlight));
    EXPECT_FALSE(tree->alternatingRowColors());

    // These are the live settings, but the views take up changes only with the next ApplySettings.
    // Each part gets a colour of its own, so a mix-up between parts or between the two sheets
    // shows in the checks.
    TStyleSheet *grid = AppSettings->GetPreferences()->GetGridStyleSheet();
    grid->GetContent()->Color = 0xF0FFFF;
    grid->GetContent()->TextColor = 0x000080;
    grid->GetContent()->FontName = QStringLiteral("DejaVu Sans Mono");
    grid->GetContent()->FontSize = 11;
    grid->GetContent()->FontStyle = TFontStyles(fsBold);
    grid->GetContentOdd()->Color = 0xE0E0E0;
    grid->GetSelection()->Color = 0x800000;
    grid->GetSelection()->TextColor = 0xFFFFFF;
    grid->GetInactive()->Color = 0x808080;
    grid->GetHeader()->Color = 0x00C0C0;
    grid->GetHeader()->FontStyle = TFontStyles(fsItalic);
    TStyleSheet *script = AppSettings->GetPreferences()->GetScriptStyleSheet();
    script->GetContent()->Color = 0xFFF0F0;
    script->GetContent()->FontSize = 13;
    Main->ApplySettings();

    const QPalette p = tree->palette();
    EXPECT_EQ(p.color(QPalette::Base), kv::ColorToQColor(0xF0FFFF));
    EXPECT_EQ(p.color(QPalette::AlternateBase), kv::ColorToQColor(0xE0E0E0));
    // Alternating rows go with the odd content colour: off while it is at its default, on once it
    // is set, and off again after SetDefaults.
    EXPECT_TRUE(tree->alternatingRowColors());
    EXPECT_EQ(p.color(QPalette::Text), kv::ColorToQColor(0x000080));
    // One palette role has two sources: the Selection part fills the active group, the Inactive
    // part the inactive one. The group is therefore named in each check.
    EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), kv::ColorToQColor(0x800000));
    EXPECT_EQ(p.color(QPalette::Active, QPalette::HighlightedText), kv::ColorToQColor(0xFFFFFF));
    EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), kv::ColorToQColor(0x808080));
    EXPECT_EQ(tree->font().family(), "DejaVu Sans Mono");
    EXPECT_EQ(tree->font().pointSize(), 11);
    EXPECT_TRUE(tree->font().bold());
    EXPECT_EQ(tree->header()->palette().color(QPalette::Button), kv::ColorToQColor(0x00C0C0));
    EXPECT_TRUE(tree->header()->font().italic());
    // The script list takes the script sheet, not the grid's.
    EXPECT_EQ(list->palette().color(QPalette::Base), kv::ColorToQColor(0xFFF0F0));
    EXPECT_EQ(list->font().pointSize(), 13);
    EXPECT_FALSE(list->alternatingRowColors());
    // A list made later takes it through the view.
    QListView later;
    TfmProjectView::ApplyScriptListStyle(&later);
    EXPECT_EQ(later.palette().color(QPalette::Base), kv::ColorToQColor(0xFFF0F0));

    // Back at the defaults, the application's colours return.
    grid->SetDefaults();
    Main->ApplySettings();
    EXPECT_EQ(tree->palette().color(QPalette::Base), application.color(QPalette::Base));
    EXPECT_FALSE(tree->alternatingRowColors());
}

TEST_F(TMainWindowTest, SelectProgramLanguageNeedsALanguage)
{
    // The command depends on the number of languages in the settings, and ApplySettings is what
    // carries a change of that list to the action.
    AppSettings->GetLanguages()->Clear();
    Main->ApplySettings();
    EXPECT_FALSE(Enabled(maSelectLanguage));
    AppSettings->GetLanguages()->Add();
    Main->ApplySettings();
    EXPECT_TRUE(Enabled(maSelectLanguage));
}

TEST_F(TMainWindowTest, StoredBarsThatTheWindowDidNotStoreWholeGiveTheDefaultLayout)
{
    // Moves a bar to the left so that a restored layout can be told from the default one, where
    // this bar is at the top.
    Main->addToolBar(Qt::LeftToolBarArea, Main->ToolBar("tbEdit"));
    Main->SaveToolbars();
    // The same layout in two forms: raw is what Qt's saveState returns, sealed below is what
    // SaveToolbars put into the key store. Only the second may be restored.
    const QByteArray raw = Main->saveState();
    QByteArray sealed;
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(TfmQUENDbKelvaneMain::FormKey()));
        sealed = registry.ReadBinaryData("Bars");
    }
    const QByteArray crash =
        ReadBytes(QStringLiteral(KV_FIXTURES_DIR "/../fuzz/seeds/project_view_state/qt-restore-crash.bin"));
    // An empty file would test a missing state rather than a harmful one.
    ASSERT_FALSE(crash.isEmpty());
    // Qt's own state, a damaged one and bytes that crash Qt's reader; then
    // the window's own.
    for (const QByteArray &bars : {raw, sealed.chopped(1), crash, sealed}) {
        {
            kv::TRegistry registry(HKEY_CURRENT_USER);
            ASSERT_TRUE(registry.OpenKey(TfmQUENDbKelvaneMain::FormKey(), true));
            registry.WriteBinaryData("Bars", bars);
            // The age must match the running program. Otherwise the default layout would come from
            // the age check, and the refused states would prove nothing about their content.
            registry.WriteInteger("BarAge", int(ProgramFileAge(QCoreApplication::applicationFilePath())));
            registry.CloseKey();
        }
        delete Main;
        // The layout is read while the window is built, so each stored state needs a new window.
        Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
        // Only the complete sealed state brings the bar back to the left. Coming last, it also
        // shows that states written by this loop can be restored at all, so the three before it
        // were refused for their bytes.
        EXPECT_EQ(Main->toolBarArea(Main->ToolBar("tbEdit")), bars == sealed ? Qt::LeftToolBarArea : Qt::TopToolBarArea);
    }
}
