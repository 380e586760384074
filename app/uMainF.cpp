/*
 * Builds and runs the program's main window, an MDI area with menus, tool bars and a list of its
 * child windows. One static table yields the actions; the menus, bars and command slots fetch them
 * by index, so the actions have to be created first. Commands act on the project of the current
 * subwindow or on the project container, and UpdateActions recomputes what is enabled after each
 * such change. Start-up reads geometry and bar layout from the registry, and closing writes them
 * back once CloseQuery has agreed. Paths from the command line or handed over later go through one
 * timer to OpenProjectFile.
 */
#include "app/uMainF.h"

#include "app/AboutF.h"
#include "app/CompareProjectModel.h"
#include "app/DesktopIntegration.h"
#include "app/EditorOptionsF.h"
#include "app/ErrorHandler.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/KeyTempltsF.h"
#include "app/OptionsF.h"
#include "app/ProjectContainer.h"
#include "app/ProjectForms.h"
#include "app/ProjectViewF.h"
#include "app/StoredWindowState.h"
#include "app/ProjectWindows.h"
#include "app/SelectLangF.h"
#include "app/SplashF.h"
#include "app/VisualOptsF.h"
#include "common/AppConsts.h"
#include "common/Win7Library.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/VwLocalSource.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QScreen>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

namespace
{

// Set early in the constructor and cleared in the destructor, so MainForm() gives null before and
// after the window's life.
TfmQUENDbKelvaneMain *g_mainForm = nullptr;

// Names of the values kept under FormKey(). Renaming one makes the setting stored under the old
// name be ignored.
const char kBarsValue[] = "Bars";
const char kGeometryValue[] = "Geometry";
const char kBarAgeValue[] = "BarAge";
// The stored tool bars ("Bars"), sealed with this magic and version.
constexpr quint32 kMainBarsMagic = 0x4B564D42; // "KVMB"
// The same number goes into the seal and into saveState and restoreState. Qt refuses a state saved
// under another number, so raising it sends users back to the default bar arrangement once.
constexpr int kMainBarsVersion = 0;

// "Name (*.x)|*.x|All files (*.*)|*.*" in Qt's form.
QString QtFileFilter(const QString &filter)
{
    // For example "Projects (*.abc;*.xyz)|*.abc;*.xyz|All files (*.*)|*.*" splits into four parts
    // and becomes "Projects (*.abc *.xyz);;All files (*)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    // Parts are taken in pairs of description and patterns; a last description without patterns is
    // dropped, and an empty filter gives an empty result.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts.at(i);
        const int paren = description.indexOf(QLatin1Char('('));
        // The patterns in the description are cut off because they are appended again below in
        // Qt's form. A description that begins with the parenthesis is kept whole, as nothing
        // would be left of it.
        if (paren > 0)
            description = description.left(paren).trimmed();
        QStringList patterns = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &p : patterns) {
            // In Qt's wildcard matching "*.*" asks for a dot in the name, so files without an
            // extension would be hidden; "*" shows them too.
            if (p == QLatin1String("*.*"))
                p = QStringLiteral("*");
        }
        out << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out.join(QStringLiteral(";;"));
}

// Returns a null array when the key or the value is missing, when the value is not binary, or when
// the registry throws. Callers therefore treat all of these as nothing stored and fall back to
// defaults.
QByteArray ReadFormBinary(const QString &name)
{
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKeyReadOnly(TfmQUENDbKelvaneMain::FormKey()) && registry.ValueExists(name) &&
            registry.GetDataType(name) == kv::rdBinary)
            return registry.ReadBinaryData(name);
    } catch (const std::exception &) {
    }
    return QByteArray();
}

// A null array deletes the value, while an empty but non-null one is written as an empty value.
// Registry errors are swallowed, so a layout that can't be stored does not stop the program from
// closing.
void WriteFormBinary(const QString &name, const QByteArray &value)
{
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        if (registry.OpenKey(TfmQUENDbKelvaneMain::FormKey(), true)) {
            if (value.isNull())
                registry.DeleteValue(name);
            else
                registry.WriteBinaryData(name, value);
            registry.CloseKey();
        }
    } catch (const std::exception &) {
    }
}

// The leading number of a version part; false when it starts with none.
bool LeadingVersionNumber(const QString &part, qulonglong &number)
{
    // isDigit also accepts digits of other scripts, so the code is limited to ASCII. "12b" counts
    // two digits and gives 12; "b1" counts none and gives false.
    int digits = 0;
    while (digits < part.size() && part.at(digits).isDigit() && part.at(digits).unicode() < 128)
        ++digits;
    if (digits == 0)
        return false;
    bool ok = false;
    // Eighteen decimal digits stay below 10^18 and so fit into 64 bits; a longer run is cut to its
    // first 18 digits instead of overflowing the conversion.
    number = part.left(qMin(digits, 18)).toULongLong(&ok);
    return ok;
}

// Reads the dotted numbers up to the first blank: "2.10.3b beta" is cut to "2.10.3b" and gives 2,
// 10, 3. Reading ends at the first part without a leading digit, so "1.x.5" gives just 1, and an
// empty text gives an empty list.
QList<qulonglong> VersionNumbers(const QString &text)
{
    QList<qulonglong> numbers;
    const QString trimmed = text.trimmed();
    const int blank = trimmed.indexOf(QLatin1Char(' '));
    for (const QString &part : (blank < 0 ? trimmed : trimmed.left(blank)).split(QLatin1Char('.'))) {
        qulonglong n = 0;
        if (!LeadingVersionNumber(part, n))
            break;
        numbers << n;
    }
    return numbers;
}

// The default wording that CloseQuery hands to LocalizedString when a running phase blocks
// closing.
const QString &ScriptExecutingText()
{
    static const QString text =
        QStringLiteral("The operation cannot be performed, because the script is being executed now");
    return text;
}

} // namespace

// A row's position must equal the value of its ma constant: the constructor looks rows up by
// constant, and CreateActions fills m_actions in this order. Insert or move a row together with
// the constant. An empty shortcut means none, and an image of -1 means no icon. The "%s" in the
// home page caption is filled in by UpdateLocalizedTexts.
const std::vector<TMainActionDef> &MainActionTable()
{
    static const std::vector<TMainActionDef> table = {
        {maPrevWindow, "aPrevWindow", "Windows", "Previous Window", "Ctrl+F6", 9},
        {maNextWindow, "aNextWindow", "Windows", "Next Window", "F6", 10},
        {maCascade, "aCascade", "Windows", "Cascade", "", 69},
        {maMinimize, "aMinimize", "Windows", "Minimize All", "", -1},
        {maTileVert, "aTileVert", "Windows", "Tile Vertical", "", 33},
        {maTileHor, "aTileHor", "Windows", "Tile Horizontal", "", 70},
        {maCloseAll, "aCloseAll", "Windows", "Close All", "", 72},
        {maEnvOpt, "aEnvOpt", "Options", "Environment Options...", "", 59},
        {maEditorOpt, "aEditorOpt", "Options", "Editor Options...", "", 60},
        {maKeyTempl, "aKeyTempl", "Options", "Keyboard Templates...", "", 61},
        {maSelectLanguage, "aSelectLanguage", "Options", "Select Program Language...", "", -1},
        {maVisualOptions, "aVisualOptions", "Options", "Visual Options...", "", 162},
        {maWindowSelect, "aWindowSelect", "Windows", "", "", -1},
        {maExit, "aExit", "Windows", "Exit", "Shift+F10", -1},
        {maDefaultSize, "aDefaultSize", "Windows", "Default Size", "", -1},
        {maDefaultSizeAll, "aDefaultSizeAll", "Windows", "Default Size for All Windows", "", 85},
        {maHomePage, "aHomePage", "Help", "%s Home Page", "", 63},
        {maSQLReference, "aSQLReference", "Help", "Online Reference", "", 62},
        {maAbout, "aAbout", "Help", "&About...", "", 65},
        {maNewProject, "aNewProject", "File", "&New Project...", "Ctrl+N", 30},
        {maSaveProjectAs, "aSaveProjectAs", "File", "Save Project As...", "Ctrl+Alt+S", 157},
        {maOpenProject, "aOpenProject", "File", "Open Project...", "Ctrl+O", 25},
        {maSaveProject, "aSaveProject", "File", "Save Project", "Ctrl+S", 57},
        {maCloseProject, "aCloseProject", "File", "&Close Project", "Ctrl+Alt+X", -1},
        {maNewSQLEditor, "aNewSQLEditor", "Project", "New SQL Editor", "Ctrl+Alt+N", -1},
        {maCut, "aCut", "Editor", "Cu&t", "Ctrl+X", 32},
        {maCopy, "aCopy", "Editor", "&Copy", "Ctrl+C", 30},
        {maPaste, "aPaste", "Editor", "&Paste", "Ctrl+V", 31},
        {maSelectAll, "aSelectAll", "Editor", "Select &All", "Ctrl+A", -1},
        {maFind, "aFind", "Editor", "Find...", "Ctrl+F", 45},
        {maReplace, "aReplace", "Editor", "Replace...", "Ctrl+R", 44},
        {maSearchAgain, "aSearchAgain", "Editor", "Search Again", "F3", 41},
        {maProjectOptions, "aProjectOptions", "Project", "Project Options", "Shift+Ctrl+P", 86},
    };
    return table;
}

// Compares number by number, not as text, so "1.10" is newer than "1.9" because 10 > 9. Returns
// -1, 0 or 1.
int CompareVersionTexts(const QString &a, const QString &b)
{
    const QList<qulonglong> x = VersionNumbers(a);
    const QList<qulonglong> y = VersionNumbers(b);
    for (int i = 0; i < qMax(x.size(), y.size()); ++i) {
        // Missing parts count as zero, which makes "2.1" equal to "2.1.0". A text without any
        // number likewise ranks as zero, below every version with a non-zero part.
        const qulonglong p = i < x.size() ? x.at(i) : 0;
        const qulonglong q = i < y.size() ? y.at(i) : 0;
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

// Null while no main window exists, so callers that may run early or late have to test the result.
TfmQUENDbKelvaneMain *MainForm()
{
    return g_mainForm;
}

// ---- creation -----------------------------------------------------------------

TfmQUENDbKelvaneMain::TfmQUENDbKelvaneMain(TCompareProjectModelContainer *container,
                                           const QStringList &arguments, QWidget *parent)
    : TMainFormBase(parent), m_container(container), m_arguments(arguments)
{
    setObjectName(QStringLiteral("fmQUENDbKelvaneMain"));
    // Set before the rest of the construction, so that code called from here on can already reach
    // the window through MainForm().
    g_mainForm = this;
    StepSplashScreen(QString());

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiArea"));
    setCentralWidget(m_mdi);

    // Created but not started here: showEvent starts it for a command line path and AcceptHandOver
    // for a handed-over one. It is a repeating timer, so its handler has to stop it.
    TimerOpenProject = new QTimer(this);
    TimerOpenProject->setObjectName(QStringLiteral("TimerOpenProject"));
    TimerOpenProject->setInterval(500);
    connect(TimerOpenProject, &QTimer::timeout, this, GuardedSlot([this] { TimerOpenProjectTimer(); }));

    // The order matters: menus and bars place the actions by index, and the commands connect to
    // them. UpdateActions also needs the reopen menu, so no signal that calls it is connected
    // before these four have run.
    CreateActions();
    CreateMenus();
    CreateToolBars();
    ConnectCommands();

    // The container may be null; the commands that need it test for that and then do nothing.
    if (m_container)
        m_container->LoadRecentProjects();
    // Registers this window as the list that child windows report to; the destructor withdraws it
    // again.
    SetChildWindowList(this);

    // Qt sends a null subwindow when none is active any more, and then just the enabling is
    // refreshed. AddToWindowList ignores a window that is already listed, so calling it first
    // merely makes sure that there is an entry to select.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *sub) {
        if (sub) {
            if (auto *child = qobject_cast<TfmChild *>(sub->widget())) {
                AddToWindowList(child);
                SelectWindowListItem(child);
            }
        }
        UpdateActions();
    });
    // Focus can move inside one child window without any subwindow activation, and that too may
    // change which edit commands apply.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });

    // Each button carries the action's index, its image number from the table and its present
    // caption.
    std::vector<TThumbAction> thumbs;
    for (int index : {int(maNewProject), int(maOpenProject), int(maEnvOpt), int(maAbout), int(maHomePage),
                      int(maDefaultSizeAll)})
        thumbs.push_back({index, MainActionTable().at(size_t(index)).Image, Action(index)->text()});
    SetThumbBarButtons(thumbs, 0);

    // The base windows' start-up, with this window's InitForm.
    FormCreate();
    // The forms and settings applied by FormCreate can change what is available, so the states are
    // computed once more before the splash screen goes.
    UpdateActions();
    CloseSplashScreen();
}

// The MDI area and its windows are Qt children and are deleted after this body, when the members
// of this class are already gone. Everything that could call back into the window is therefore cut
// off here first.
TfmQUENDbKelvaneMain::~TfmQUENDbKelvaneMain()
{
    // The MDI area and the application signal while the window goes.
    m_closing = true;
    m_mdi->disconnect(this);
    disconnect(qApp, nullptr, this, nullptr);
    // Tested because another object may have been registered since; its registration must survive.
    if (ChildWindowList() == this)
        SetChildWindowList(nullptr);
    // Windows destroyed after this point no longer reach the list.
    m_windowList.clear();
    if (AppSettings)
        AppSettings->Save();
    if (g_mainForm == this)
        g_mainForm = nullptr;
    // The route installed by InitForm captures this window's pointer and must not outlive it.
    SetHelpRoute(nullptr);
}

// Appends to m_actions in table order, which is what lets Action(index) and the table use the same
// constants.
void TfmQUENDbKelvaneMain::CreateActions()
{
    // Without the image module the actions are still created, just without icons.
    const TImageList *images = dmImages() ? &dmImages()->MenuImages : nullptr;
    for (const TMainActionDef &def : MainActionTable()) {
        auto *action = new QAction(QString::fromLatin1(def.Caption), this);
        action->setObjectName(QString::fromLatin1(def.Name));
        action->setProperty("category", QString::fromLatin1(def.Category));
        if (*def.Shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
        // Rejects -1 as well as a number beyond the end of the loaded image list.
        if (images && def.Image >= 0 && def.Image < images->size())
            action->setIcon(QIcon(images->at(def.Image)));
        // Adding the action to the window itself lets its shortcut work without depending on a
        // menu or tool bar that shows it.
        addAction(action);
        m_actions.push_back(action);
    }
}

// Fills the menus from the shared actions, so a menu entry and a tool button have one enabled
// state. Submenus whose contents vary are left empty here and filled when they are about to open.
void TfmQUENDbKelvaneMain::CreateMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *project = bar->addMenu(QStringLiteral("&Project"));
    project->setObjectName(QStringLiteral("mnProject"));
    project->addAction(Action(maNewProject));
    project->addAction(Action(maOpenProject));
    project->addSeparator();
    project->addAction(Action(maSaveProject));
    project->addAction(Action(maSaveProjectAs));
    project->addSeparator();
    project->addAction(Action(maProjectOptions));
    project->addSeparator();
    project->addAction(Action(maCloseProject));
    project->addSeparator();
    project->addAction(Action(maExit));
    project->addSeparator();
    m_reopenMenu = project->addMenu(QStringLiteral("Reopen Project"));
    m_reopenMenu->setObjectName(QStringLiteral("mnReopen"));
    // Filled on opening, so the list is current without anyone having to report a change of the
    // recent projects. Whether the submenu can be opened at all is decided by UpdateActions.
    connect(m_reopenMenu, &QMenu::aboutToShow, this, [this] { RebuildReopenMenu(); });
    connect(project, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    QMenu *edit = bar->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("mnEdit"));
    for (int index : {int(maCut), int(maCopy), int(maPaste), int(maSelectAll)})
        edit->addAction(Action(index));
    edit->addSeparator();
    for (int index : {int(maFind), int(maReplace), int(maSearchAgain)})
        edit->addAction(Action(index));
    edit->addSeparator();
    edit->addAction(Action(maNewSQLEditor));
    // An editor can change its own actions, for instance with the selection, without telling this
    // window, so the states are fetched again just before the menu shows.
    connect(edit, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    QMenu *view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnView"));
    m_toolbarsMenu = view->addMenu(QStringLiteral("Toolbars"));
    m_toolbarsMenu->setObjectName(QStringLiteral("mnToolbars"));
    connect(m_toolbarsMenu, &QMenu::aboutToShow, this, [this] { BuildToolbarsMenu(); });
    m_resetToolbars = view->addAction(QStringLiteral("Reset Toolbars"));
    m_resetToolbars->setObjectName(QStringLiteral("aResetToolbars"));
    connect(m_resetToolbars, &QAction::triggered, this, GuardedSlot([this] { ResetToolbarsCommand(); }));

    QMenu *options = bar->addMenu(QStringLiteral("&Options"));
    options->setObjectName(QStringLiteral("mnOptions"));
    for (int index : {int(maEnvOpt), int(maEditorOpt), int(maVisualOptions)})
        options->addAction(Action(index));
    options->addSeparator();
    options->addAction(Action(maKeyTempl));
    options->addSeparator();
    options->addAction(Action(maSelectLanguage));

    m_windowsMenu = bar->addMenu(QStringLiteral("&Windows"));
    m_windowsMenu->setObjectName(QStringLiteral("mnWindows"));
    for (int index : {int(maCascade), int(maMinimize), int(maTileHor), int(maTileVert)})
        m_windowsMenu->addAction(Action(index));
    m_windowsMenu->addSeparator();
    m_windowsMenu->addAction(Action(maCloseAll));
    m_windowsMenu->addSeparator();
    m_windowsMenu->addAction(Action(maPrevWindow));
    m_windowsMenu->addAction(Action(maNextWindow));
    m_windowsMenu->addSeparator();
    m_windowsMenu->addAction(Action(maDefaultSize));
    m_windowsMenu->addAction(Action(maDefaultSizeAll));
    // This has to stay the last fixed entry, because AddToWindowList appends the open windows
    // after it. It is hidden while that list is empty.
    m_windowListSeparator = m_windowsMenu->addSeparator();
    m_windowListSeparator->setVisible(false);

    QMenu *help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("mnHelp"));
    QAction *whatsNew = help->addAction(QStringLiteral("What's New?"));
    whatsNew->setObjectName(QStringLiteral("aWhatsNew"));
    connect(whatsNew, &QAction::triggered, this, [this] { ShowHelp(1100); });
    QAction *contents = help->addAction(QStringLiteral("Contents"));
    contents->setObjectName(QStringLiteral("aContents"));
    contents->setShortcut(QKeySequence(Qt::Key_F1));
    // With the application context F1 also works while another window of the program is active,
    // not just this one.
    contents->setShortcutContext(Qt::ApplicationShortcut);
    connect(contents, &QAction::triggered, this, [this] { ShowHelp(1500); });
    help->addSeparator();
    help->addAction(Action(maHomePage));
    help->addAction(Action(maSQLReference));
    QAction *bugReport = help->addAction(QStringLiteral("&Send Bug Report"));
    bugReport->setObjectName(QStringLiteral("aSendBugReport"));
    connect(bugReport, &QAction::triggered, this, [this] { OpenLink(KVLConsts()->GetSupportUrl()); });
    help->addSeparator();
    help->addAction(Action(maAbout));
}

// Creates the bars in the order that m_bars keeps; ResetToolbars docks them and BuildToolbarsMenu
// lists them in that same order.
void TfmQUENDbKelvaneMain::CreateToolBars()
{
    auto makeBar = [this](const char *name, const QString &caption, Qt::ToolBarArea area) {
        auto *bar = new QToolBar(caption, this);
        // saveState and restoreState identify bars by object name, so a bar that is renamed no
        // longer finds its stored place.
        bar->setObjectName(QString::fromLatin1(name));
        bar->setIconSize(QSize(kSmallImageSize, kSmallImageSize));
        addToolBar(area, bar);
        m_bars << bar;
        return bar;
    };
    QToolBar *file = makeBar("tbFile", QStringLiteral("File"), Qt::TopToolBarArea);
    file->addAction(Action(maNewProject));
    file->addSeparator();
    file->addAction(Action(maOpenProject));
    file->addSeparator();
    file->addAction(Action(maSaveProject));
    QToolBar *options = makeBar("tbOptions", QStringLiteral("Options"), Qt::TopToolBarArea);
    for (int index : {int(maEnvOpt), int(maEditorOpt), int(maVisualOptions), int(maKeyTempl)})
        options->addAction(Action(index));
    QToolBar *windows = makeBar("tbWindows", QStringLiteral("Windows"), Qt::TopToolBarArea);
    for (int index : {int(maCascade), int(maTileHor), int(maTileVert)})
        windows->addAction(Action(index));
    windows->addSeparator();
    windows->addAction(Action(maCloseAll));
    windows->addSeparator();
    for (int index : {int(maPrevWindow), int(maNextWindow), int(maDefaultSizeAll)})
        windows->addAction(Action(index));
    QToolBar *edit = makeBar("tbEdit", QStringLiteral("Edit"), Qt::TopToolBarArea);
    for (int index : {int(maCut), int(maCopy), int(maPaste)})
        edit->addAction(Action(index));
    edit->addSeparator();
    for (int index : {int(maFind), int(maReplace), int(maSearchAgain)})
        edit->addAction(Action(index));
    m_windowListBar = makeBar("tbWindowList", QStringLiteral("Window List"), Qt::BottomToolBarArea);
    // The entries for windows are given a title but no icon, so the buttons show text.
    m_windowListBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The exclusive group releases the previous window's button when another one is checked, so
    // SelectWindowListItem sets just one button.
    m_windowListGroup = new QActionGroup(this);
    m_windowListGroup->setExclusive(true);
}

// Connects the table's commands to their work, each through GuardedSlot. A command that changes
// the active project or its windows calls UpdateActions afterwards.
void TfmQUENDbKelvaneMain::ConnectCommands()
{
    auto on = [this](int index, auto command) {
        connect(Action(index), &QAction::triggered, this, GuardedSlot(command));
    };
    on(maSelectLanguage, [this] { SelectProgramLanguageCommand(this); });
    on(maEnvOpt, [] { ShowEnvironmentOptions(0); });
    on(maVisualOptions, [] { ShowVisualOptions(); });
    on(maAbout, [this] { ShowAboutBox(this); });
    on(maEditorOpt, [] {
        TEditorController controller;
        controller.Execute();
    });
    on(maKeyTempl, [] { ShowKeyTemplates(); });
    on(maPrevWindow, [this] { m_mdi->activatePreviousSubWindow(); });
    on(maNextWindow, [this] { m_mdi->activateNextSubWindow(); });
    on(maCascade, [this] { m_mdi->cascadeSubWindows(); });
    on(maMinimize, [this] {
        const QList<QMdiSubWindow *> subs = m_mdi->subWindowList();
        for (int i = subs.size() - 1; i >= 0; --i)
            subs.at(i)->showMinimized();
    });
    on(maTileVert, [this] { TileVertical(); });
    on(maTileHor, [this] { TileHorizontal(); });
    on(maCloseAll, [this] {
        // Walks a copy of the window list from the end, since closing windows changes the MDI
        // area's own list.
        const QList<QMdiSubWindow *> subs = m_mdi->subWindowList();
        for (int i = subs.size() - 1; i >= 0; --i) {
            QWidget *window = subs.at(i)->widget();
            auto *child = qobject_cast<TfmChild *>(window);
            auto *project = child ? dynamic_cast<TCompareProjectModel *>(child->ProjectModel()) : nullptr;
            // Just the view window that stands for a project is asked to close. A script editor or
            // another child of the same project is passed over here.
            if (project && project->GetViewForm() == window)
                window->close();
        }
    });
    on(maExit, [this] { close(); });
    // With force set, a minimized or maximized window is restored and resized too; SetDefaultSize
    // itself ignores a null current window.
    on(maDefaultSize, [this] { SetDefaultSize(m_mdi->currentSubWindow(), true); });
    on(maDefaultSizeAll, [this] {
        for (QMdiSubWindow *sub : m_mdi->subWindowList())
            if (qobject_cast<TfmChild *>(sub->widget()))
                SetDefaultSize(sub, true);
    });
    on(maHomePage, [this] { OpenLink(KVLConsts()->GetHomePageUrl()); });
    on(maSQLReference, [this] { OpenLink(KVLConsts()->GetOnlineReferenceUrl()); });
    on(maNewProject, [this] {
        // The empty path is what distinguishes a new project from opening a stored one.
        if (m_container)
            m_container->OpenProject(QString(), nullptr, QString());
        UpdateActions();
    });
    on(maOpenProject, [this] {
        const QString path = QFileDialog::getOpenFileName(
            this, LocalizedString(QStringLiteral("sOpenProject"), QStringLiteral("Open Project")),
            m_container ? m_container->GetProjectFolder() : QString(),
            QtFileFilter(KVLConsts()->GetToolConsts()->GetTemplatesFilter()));
        // The dialog returns an empty path when it is cancelled, and then nothing happens.
        if (!path.isEmpty())
            OpenProjectFile(path);
    });
    on(maSaveProject, [this] { SaveProjectCommand(false); });
    on(maSaveProjectAs, [this] { SaveProjectCommand(true); });
    on(maCloseProject, [this] {
        TCompareProjectModel *project = GetActiveProject();
        if (!project)
            return;
        // A project with a view is closed by closing that view, so the window can refuse; one
        // without a view is closed directly in the container.
        if (QWidget *view = project->GetViewForm())
            view->close();
        else if (m_container)
            m_container->CloseProject(project, nullptr);
        UpdateActions();
    });
    on(maProjectOptions, [this] {
        if (TCompareProjectModel *project = GetActiveProject())
            project->EditProjectOptions();
        UpdateActions();
    });
    on(maNewSQLEditor, [this] {
        if (TCompareProjectModel *project = GetActiveProject())
            project->OpenInScriptEditor(QString(), false);
    });
    // Pairs each menu command with the object name of the QAction inside the script editor that
    // does the work. UpdateActions holds the same pairs for enabling, so change both together.
    const std::pair<int, const char *> editor[] = {
        {maCut, "sqlCut"},
        {maCopy, "sqlCopy"},
        {maPaste, "sqlPaste"},
        {maSelectAll, "sqlSelectAll"},
        {maFind, "sqlSearch"},
        {maReplace, "sqlReplace"},
        {maSearchAgain, "sqlSearchNext"},
    };
    // The copy of name points to a string literal, which outlives this local array, so the slot
    // can keep the pointer.
    for (const auto &[index, name] : editor)
        on(index, [this, name = name] { ForwardEditorCommand(name); });
}

// Runs as part of FormCreate. ResetLayoutsForVersion has to come before LoadToolbars, because it
// deletes the stored bars that LoadToolbars would otherwise restore.
void TfmQUENDbKelvaneMain::InitForm()
{
    const QByteArray geometry = ReadFormBinary(QString::fromLatin1(kGeometryValue));
    // restoreGeometry returns false for bytes it can't use, so a damaged value is treated like a
    // first start.
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        // A first start fills the screen: maximized where a window manager
        // honours it, and at the screen's size where none runs (a bare X
        // server such as Xvfb keeps the window at its size hint).
        if (QScreen *shown = screen())
            setGeometry(shown->availableGeometry());
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // A context of zero or less means that no particular topic is known, and it leads to 1500, the
    // topic that the Contents entry opens.
    SetHelpRoute([this](int context, const QString &) { ShowHelp(context > 0 ? context : 1500); });
    if (dmGlobal && AppSettings)
        dmGlobal->ApplyEditStyles(AppSettings->GetActiveScheme());
    // Compares the version kept in the settings with that of the running program; without settings
    // there is nothing to compare, and the layouts stay.
    if (AppSettings)
        ResetLayoutsForVersion(AppSettings->Version, KVLConsts()->GetVersionText());
    LoadToolbars();
    setWindowTitle(KVLConsts()->GetFullTitle());
    // The window works without the file type being registered, so any failure here is dropped
    // instead of ending the start-up. The extension is passed without its dot: ".abc" becomes
    // "abc".
    try {
        const QString ext = KVLConsts()->GetToolConsts()->GetProjectExt();
        RegisterProjectFileType(QCoreApplication::applicationFilePath(), QStringLiteral("MsKelvane.Project"),
                                KVLConsts()->GetFullTitle() + QStringLiteral(" Project"), false, 0,
                                ext.startsWith(QLatin1Char('.')) ? ext.mid(1) : ext);
    } catch (...) {
    }
}

// Turns a style sheet's colours and fonts into the palette and font of a view; a colour of
// clDefault means not set and leaves the application's own. Does nothing when either pointer is
// null.
void ApplyStyleSheetToView(QAbstractItemView *view, const TStyleSheet *sheet)
{
    if (!view || !sheet)
        return;
    auto isSet = [](const TStyle *style) { return style->Color != clDefault; };
    auto colour = [](TColor c) { return kv::ColorToQColor(c); };
    // Family and size replace those of the base font just where the style gives them. The four
    // flags are taken from the style in each case, so a bold base font turns regular under a style
    // without fsBold.
    auto font = [](const TStyle *style, QFont f) {
        if (!style->FontName.isEmpty())
            f.setFamily(style->FontName);
        if (style->FontSize > 0)
            f.setPointSize(style->FontSize);
        f.setBold(style->FontStyle.testFlag(fsBold));
        f.setItalic(style->FontStyle.testFlag(fsItalic));
        f.setUnderline(style->FontStyle.testFlag(fsUnderline));
        f.setStrikeOut(style->FontStyle.testFlag(fsStrikeOut));
        return f;
    };
    // The first style of the list whose colour is set.
    auto firstSet = [&](std::initializer_list<const TStyle *> styles) -> const TStyle * {
        for (const TStyle *style : styles)
            if (isSet(style))
                return style;
        return nullptr;
    };
    // Starts from the application's palette and not from the view's present one, so colours from
    // an earlier sheet do not linger when the new sheet leaves them unset.
    QPalette palette = QApplication::palette(view);
    // Each row colour falls back from its own style to the general content and then to the
    // background. If just the content colour is set, both rows get it and no stripes are drawn.
    const TStyle *even = firstSet({sheet->GetContentEven(), sheet->GetContent(), sheet->GetBackground()});
    const TStyle *odd = firstSet({sheet->GetContentOdd(), sheet->GetContent(), sheet->GetBackground()});
    if (even)
        palette.setColor(QPalette::Base, colour(even->Color));
    if (odd)
        palette.setColor(QPalette::AlternateBase, colour(odd->Color));
    // Stripes are switched on when both colours are known and differ; otherwise a previous sheet's
    // stripes are switched off again.
    view->setAlternatingRowColors(even && odd && even->Color != odd->Color);
    if (sheet->GetContent()->TextColor != clDefault)
        palette.setColor(QPalette::Text, colour(sheet->GetContent()->TextColor));
    // The selection style applies while the view's window is active, the inactive style when it is
    // not. Each pair writes to its own palette group, so neither overwrites the other.
    for (const auto &[style, group] : {std::pair{sheet->GetSelection(), QPalette::Active},
                                       std::pair{sheet->GetInactive(), QPalette::Inactive}}) {
        if (isSet(style))
            palette.setColor(group, QPalette::Highlight, colour(style->Color));
        if (style->TextColor != clDefault)
            palette.setColor(group, QPalette::HighlightedText, colour(style->TextColor));
    }
    view->setPalette(palette);
    // A view that keeps a font of its own (the script lists' fixed-width
    // font) takes only what the sheet sets over it.
    view->setFont(font(sheet->GetContent(), view->property(kKeepOwnFontProperty).toBool() ? view->font()
                                                                                          : QApplication::font(view)));
    // The header is a widget of its own and takes its palette and font separately. Button and
    // Window roles get the same colours, since Qt styles differ in the role they draw a header
    // with.
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        QHeaderView *header = tree->header();
        QPalette headerPalette = QApplication::palette(header);
        const TStyle *style = sheet->GetHeader();
        if (isSet(style)) {
            headerPalette.setColor(QPalette::Button, colour(style->Color));
            headerPalette.setColor(QPalette::Window, colour(style->Color));
        }
        if (style->TextColor != clDefault) {
            headerPalette.setColor(QPalette::ButtonText, colour(style->TextColor));
            headerPalette.setColor(QPalette::WindowText, colour(style->TextColor));
        }
        header->setPalette(headerPalette);
        header->setFont(font(style, QApplication::font(header)));
    }
}

// The base class applies its part first. Open project views are restyled from here, because a
// changed scheme does not reach their view styles by itself.
void TfmQUENDbKelvaneMain::ApplySettings()
{
    TMainFormBase::ApplySettings();
    if (!AppSettings)
        return;
    // UpdateActions does not touch this action, so its state is settled here: a missing or empty
    // language list disables the choice.
    Action(maSelectLanguage)->setEnabled(AppSettings->GetLanguages() && AppSettings->GetLanguages()->Count() > 0);
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (auto *view = qobject_cast<TfmProjectView *>(sub->widget()))
            view->ApplyViewStyles();
}

// Puts the short title in place of "%s" in the caption. It has to run again after each
// localization, which brings the bare pattern back.
void TfmQUENDbKelvaneMain::UpdateLocalizedTexts()
{
    Action(maHomePage)
        ->setText(LocalizedFormat(QStringLiteral("sHomePage"), QStringLiteral("%s Home Page"),
                                  {KVLConsts()->GetShortTitle()}));
}

void TfmQUENDbKelvaneMain::Localized()
{
    // The localizer leaves the title alone.
    setWindowTitle(KVLConsts()->GetFullTitle());
    UpdateLocalizedTexts();
}

// The registry key that holds the geometry, the bars and the bar age; static, so the helper
// functions above can use it without a window.
QString TfmQUENDbKelvaneMain::FormKey()
{
    return KVLConsts()->GetFormsKey() + QStringLiteral("\\MainForm");
}

// Drops stored layouts when the settings come from an older program: "3.9" against "3.10" resets,
// because 9 < 10. Equal or newer settings return false and keep their layouts.
bool TfmQUENDbKelvaneMain::ResetLayoutsForVersion(const QString &storedVersion, const QString &programVersion)
{
    if (CompareVersionTexts(storedVersion, programVersion) >= 0)
        return false;
    try {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        // The key is opened without being created, since there is nothing to delete where it
        // doesn't exist.
        if (registry.OpenKey(FormKey(), false)) {
            registry.DeleteValue(QString::fromLatin1(kBarsValue));
            registry.CloseKey();
        }
        QString layouts = KVLConsts()->GetLayoutsKey();
        // DeleteKey gets the name of the key itself, so trailing separators are removed, however
        // many there are.
        while (layouts.endsWith(QLatin1Char('\\')))
            layouts.chop(1);
        registry.DeleteKey(layouts);
        registry.Flush();
    } catch (const std::exception &) {
    }
    // Reports that the versions called for a reset, even if the registry refused the deletion.
    return true;
}

// ---- tool bars ------------------------------------------------------------------

QToolBar *TfmQUENDbKelvaneMain::ToolBar(const QString &objectName) const
{
    for (QToolBar *bar : m_bars)
        if (bar->objectName() == objectName)
            return bar;
    return nullptr;
}

void TfmQUENDbKelvaneMain::LoadToolbars()
{
    // When ExeChangedSince reports a change, the stored bars are not even read, as the set of bars
    // may differ from the one they were saved for.
    if (ExeChangedSince(FormKey(), QString::fromLatin1(kBarAgeValue))) {
        ResetToolbars();
        return;
    }
    // Qt's reader of a window state trusts its bytes: only bars this
    // window stored, whole, reach it.
    QByteArray state;
    // The evaluation order counts: OpenWindowState fills state, and restoreState runs just when
    // that succeeded. A missing value arrives as an empty array and ends in the default
    // arrangement as well.
    if (!OpenWindowState(ReadFormBinary(QString::fromLatin1(kBarsValue)), kMainBarsMagic, kMainBarsVersion, state) ||
        !restoreState(state, kMainBarsVersion))
        ResetToolbars();
}

void TfmQUENDbKelvaneMain::SaveToolbars()
{
    // A minimized window is brought back before its state is taken. FormClose relies on this too,
    // since it saves the geometry right after this method.
    if (isMinimized())
        showNormal();
    WriteFormBinary(QString::fromLatin1(kBarsValue), SealWindowState(kMainBarsMagic, kMainBarsVersion,
                                                                     saveState(kMainBarsVersion)));
}

void TfmQUENDbKelvaneMain::ResetToolbars()
{
    // Painting is held back while the bars are taken out and docked again, so the steps in between
    // don't flicker.
    setUpdatesEnabled(false);
    for (QToolBar *bar : m_bars) {
        removeToolBar(bar);
        if (bar == m_windowListBar) {
            addToolBar(Qt::BottomToolBarArea, bar);
        } else {
            addToolBar(Qt::TopToolBarArea, bar);
        }
        // removeToolBar hides the bar without deleting it, so it must be shown again after
        // docking. This also brings back bars the user had hidden.
        bar->setVisible(true);
    }
    setUpdatesEnabled(true);
}

void TfmQUENDbKelvaneMain::ResetToolbarsCommand()
{
    // The null array deletes the stored value. The arrangement in force at closing is stored anew
    // by SaveToolbars.
    WriteFormBinary(QString::fromLatin1(kBarsValue), QByteArray());
    ResetToolbars();
}

// Rebuilt each time the submenu opens, because a bar can also be hidden from Qt's own context
// menu. clear() deletes the earlier entries, which belong to this menu.
void TfmQUENDbKelvaneMain::BuildToolbarsMenu()
{
    m_toolbarsMenu->clear();
    for (QToolBar *bar : m_bars) {
        QAction *entry = m_toolbarsMenu->addAction(bar->windowTitle());
        entry->setCheckable(true);
        // The check mark is set before the connection is made, so building the menu does not
        // itself switch any bar.
        entry->setChecked(bar->isVisible());
        connect(entry, &QAction::toggled, bar, &QToolBar::setVisible);
    }
}

// ---- projects ---------------------------------------------------------------------

TCompareProjectModel *TfmQUENDbKelvaneMain::GetActiveProject() const
{
    // currentSubWindow keeps its answer while another program has the focus, unlike
    // activeSubWindow. Any child window of a project counts here, not just its view, so project
    // commands also work from a script editor.
    QMdiSubWindow *sub = m_mdi->currentSubWindow();
    auto *child = sub ? qobject_cast<TfmChild *>(sub->widget()) : nullptr;
    return child ? dynamic_cast<TCompareProjectModel *>(child->ProjectModel()) : nullptr;
}

// Narrower than GetActiveProject: the result is null when another window of the project is
// current.
TfmProjectView *TfmQUENDbKelvaneMain::GetActiveProjectView() const
{
    QMdiSubWindow *sub = m_mdi->currentSubWindow();
    return sub ? qobject_cast<TfmProjectView *>(sub->widget()) : nullptr;
}

// True means that the file is open already, whatever the user answers, so the caller must not open
// it again. The question just decides whether to switch to it.
bool TfmQUENDbKelvaneMain::IsProjectOpen(const QString &path)
{
    if (!m_container)
        return false;
    bool found = false;
    for (int i = 0; i < m_container->Count(); ++i) {
        TCompareProjectModel *project = m_container->GetProject(i);
        // A project that was never saved has no file name and can't match any path.
        if (project->GetFileName().isEmpty() || !SameProjectFile(project->GetFileName(), path))
            continue;
        found = true;
        const QString question = LocalizedString(
            QStringLiteral("sAlreadyOpened"), QStringLiteral("The project is already open. Switch to it?"));
        if (MessageDlgEx(question, mtConfirmation, mbYesNo) == mrYes) {
            if (QMdiSubWindow *sub = SubWindowOf(project->GetViewForm()))
                m_mdi->setActiveSubWindow(sub);
        }
    }
    return found;
}

void TfmQUENDbKelvaneMain::OpenProjectFile(const QString &path)
{
    // IsProjectOpen comes last in the test because it may ask the user a question. The open
    // dialog, the reopen menu and the timer all come through here, so each gets this check.
    if (path.isEmpty() || !m_container || IsProjectOpen(path))
        return;
    m_container->OpenProject(path, nullptr, QString());
    UpdateActions();
}

void TfmQUENDbKelvaneMain::SaveProjectCommand(bool askName)
{
    TCompareProjectModel *project = GetActiveProject();
    if (!project)
        return;
    // A project without a file name has nowhere to go, so plain Save asks for a name just as Save
    // As does.
    project->SaveProject(askName || project->GetFileName().isEmpty());
    UpdateActions();
}

void TfmQUENDbKelvaneMain::RefreshReports()
{
    for (QMdiSubWindow *sub : m_mdi->subWindowList()) {
        QWidget *window = sub->widget();
        // Looks the slot up by its signature, so windows of any class can take part without a
        // common base, and those without the slot are skipped. indexOfMethod wants the
        // parentheses, invokeMethod the bare name.
        if (window && window->metaObject()->indexOfMethod("RefreshReports()") >= 0)
            QMetaObject::invokeMethod(window, "RefreshReports");
    }
}

void TfmQUENDbKelvaneMain::RebuildReopenMenu()
{
    m_reopenMenu->clear();
    if (!m_container)
        return;
    for (const QString &path : m_container->GetRecentProjects()) {
        QAction *entry = m_reopenMenu->addAction(path);
        // Each slot keeps its own copy of the path, so it does not depend on the container's list,
        // which may change when a project opens.
        connect(entry, &QAction::triggered, this, GuardedSlot([this, path] { OpenProjectFile(path); }));
    }
}

void TfmQUENDbKelvaneMain::AcceptHandOver(const QString &path)
{
    // The window is brought to the front even without a path, so a second start of the program at
    // least shows the running one.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (path.isEmpty())
        return;
    // Opening is left to the timer, so this call returns before a question or a long load can hold
    // up its caller.
    FPendingPath = path;
    TimerOpenProject->start();
}

void TfmQUENDbKelvaneMain::TimerOpenProjectTimer()
{
    QString path = FPendingPath;
    FPendingPath.clear();
    // The first argument is the program itself, so {"app", "a.abc"} opens "a.abc". A handed-over
    // path goes first, and the jump list switch is not taken for a file.
    if (path.isEmpty() && m_arguments.size() > 1 && m_arguments.at(1) != QLatin1String("--fromjumplist"))
        path = m_arguments.at(1);
    // A normal start opens its own parameter once.
    m_arguments = m_arguments.mid(0, 1);
    // Stopped before opening, because OpenProjectFile can show a dialog whose event loop would let
    // the repeating timer fire again.
    TimerOpenProject->stop();
    if (!path.isEmpty())
        OpenProjectFile(path);
}

// Leaves passphrase untouched when the dialog is cancelled or nothing is entered; the caller sees
// an answer just when there is one. The asterisk hides the typed characters.
void TfmQUENDbKelvaneMain::AskPassphrase(const QString &keyFile, QString &passphrase)
{
    QString phrase;
    if (!InputQueryEx(QStringLiteral(" Passphrase dialog"),
                      LocalizedString(QStringLiteral("sSSHKeyFilePassPhrase"),
                                      QStringLiteral("Please enter the passphrase for the key")),
                      phrase, QLatin1Char('*')) ||
        phrase.isEmpty())
        return;
    (void)keyFile;
    passphrase = phrase;
}

// ---- windows ---------------------------------------------------------------------

QMdiSubWindow *TfmQUENDbKelvaneMain::AddChildWindow(QWidget *window)
{
    if (!window)
        return nullptr;
    // Adding a window twice is harmless: the second call returns the frame it already has.
    if (QMdiSubWindow *existing = SubWindowOf(window))
        return existing;
    QMdiSubWindow *sub = m_mdi->addSubWindow(window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    // A window may be destroyed without its frame being closed, which would leave an empty frame
    // behind. The frame is also the connection's context, so the slot disappears with it.
    connect(window, &QObject::destroyed, sub, [sub] { sub->close(); });
    window->show();
    if (auto *child = qobject_cast<TfmChild *>(window))
        AddToWindowList(child);
    UpdateActions();
    return sub;
}

QMdiSubWindow *TfmQUENDbKelvaneMain::SubWindowOf(const QWidget *window) const
{
    if (!window)
        return nullptr;
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (sub->widget() == window)
            return sub;
    return nullptr;
}

// Without force, a minimized or maximized window keeps its state; with force it is restored and
// made to fill the visible part of the area.
void TfmQUENDbKelvaneMain::SetDefaultSize(QMdiSubWindow *window, bool force)
{
    if (!window || (!force && (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))))
        return;
    // Restored first, so that the geometry set below applies to a normal window.
    window->showNormal();
    const QSize area = m_mdi->viewport()->size();
    window->setGeometry(0, 0, area.width(), area.height());
}

// Vertical here refers to the dividing lines: the windows stand side by side, which is a
// horizontal row for Tile. TileHorizontal is the reverse.
void TfmQUENDbKelvaneMain::TileVertical()
{
    Tile(Qt::Horizontal);
}

void TfmQUENDbKelvaneMain::TileHorizontal()
{
    Tile(Qt::Vertical);
}

// Lays the shown, not minimized windows out in one row (Qt::Horizontal: side
// by side at full height) or one column (Qt::Vertical: one above the other
// at full width); the last takes what the division leaves.
void TfmQUENDbKelvaneMain::Tile(Qt::Orientation along)
{
    QList<QMdiSubWindow *> subs;
    for (QMdiSubWindow *sub : m_mdi->subWindowList())
        if (!sub->isMinimized() && sub->isVisible())
            subs << sub;
    // Also keeps the division below from having a zero divisor.
    if (subs.isEmpty())
        return;
    const QSize area = m_mdi->viewport()->size();
    const int total = along == Qt::Horizontal ? area.width() : area.height();
    const int step = total / int(subs.size());
    for (int i = 0; i < subs.size(); ++i) {
        subs.at(i)->showNormal();
        // With a width of 1000 and three windows the step is 333, the windows start at 0, 333 and
        // 666, and the last gets 334, so no gap remains at the edge.
        const int size = i + 1 == subs.size() ? total - step * i : step;
        if (along == Qt::Horizontal)
            subs.at(i)->setGeometry(step * i, 0, size, area.height());
        else
            subs.at(i)->setGeometry(0, step * i, area.width(), size);
    }
}

// The pointer leads into m_windowList, so don't keep it across a call that adds or removes
// entries.
TfmQUENDbKelvaneMain::TWindowListEntry *TfmQUENDbKelvaneMain::FindEntry(const TfmChild *window)
{
    for (TWindowListEntry &entry : m_windowList)
        if (entry.Window == window)
            return &entry;
    return nullptr;
}

// Gives a window its two entries, one in the Windows menu and one on the window list bar. Null and
// already listed windows are ignored, so both AddChildWindow and the activation signal may call
// it.
void TfmQUENDbKelvaneMain::AddToWindowList(TfmChild *window)
{
    if (!window || FindEntry(window))
        return;
    TWindowListEntry entry;
    entry.Window = window;
    entry.MenuAction = new QAction(window->windowTitle(), m_windowsMenu);
    entry.MenuAction->setCheckable(true);
    m_windowsMenu->addAction(entry.MenuAction);
    m_windowListSeparator->setVisible(true);
    entry.Button = new QAction(window->windowTitle(), m_windowListBar);
    entry.Button->setCheckable(true);
    entry.Button->setActionGroup(m_windowListGroup);
    m_windowListBar->addAction(entry.Button);
    if (m_windowList.empty())
        entry.Button->setChecked(true);
    // The slots hold a guarded pointer, so an entry triggered after its window has been destroyed
    // does nothing.
    QPointer<TfmChild> target(window);
    auto activate = [this, target] {
        if (target)
            ActivateListedWindow(target);
    };
    connect(entry.MenuAction, &QAction::triggered, this, activate);
    connect(entry.Button, &QAction::triggered, this, activate);
    // The bar makes a widget for the action, and that widget receives the mouse. The property
    // tells eventFilter which window the button stands for.
    if (QWidget *button = m_windowListBar->widgetForAction(entry.Button)) {
        button->setProperty("kvListedWindow", QVariant::fromValue<QObject *>(window));
        button->installEventFilter(this);
    }
    m_windowList.push_back(entry);
    UpdateActions();
}

void TfmQUENDbKelvaneMain::SelectWindowListItem(TfmChild *window)
{
    TWindowListEntry *entry = FindEntry(window);
    if (!entry)
        return;
    // The menu entries belong to no exclusive group, so the others are unchecked by hand here; the
    // buttons leave that to their group.
    for (TWindowListEntry &other : m_windowList)
        other.MenuAction->setChecked(&other == entry);
    entry->Button->setChecked(true);
    // Just script editors are remembered. The last one stays in FCurrentEditor while another kind
    // of window is active, which is why EditorAction compares it with the current subwindow.
    if (dynamic_cast<IScriptEditorWindow *>(window))
        FCurrentEditor = window;
    UpdateActions();
}

void TfmQUENDbKelvaneMain::RemoveFromWindowList(TfmChild *window)
{
    for (auto it = m_windowList.begin(); it != m_windowList.end(); ++it) {
        // An entry whose window is already null counts as a match as well, since its window can no
        // longer be compared.
        if (it->Window != window && it->Window)
            continue;
        // Deleting an action takes it out of its menu, bar and group, so no separate removal is
        // needed.
        delete it->MenuAction;
        delete it->Button;
        m_windowList.erase(it);
        break;
    }
    if (FCurrentEditor == window || !FCurrentEditor)
        FCurrentEditor = nullptr;
    m_windowListSeparator->setVisible(!m_windowList.empty());
    UpdateActions();
}

void TfmQUENDbKelvaneMain::UpdateWindowListCaption(TfmChild *window)
{
    if (TWindowListEntry *entry = FindEntry(window)) {
        entry->MenuAction->setText(window->windowTitle());
        entry->Button->setText(window->windowTitle());
    }
    UpdateActions();
}

// Selects the entry explicitly as well, because activating the subwindow that is already active
// sends no signal.
void TfmQUENDbKelvaneMain::ActivateListedWindow(TfmChild *window)
{
    if (QMdiSubWindow *sub = SubWindowOf(window)) {
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
    }
    SelectWindowListItem(window);
}

void TfmQUENDbKelvaneMain::ShowWindowListPopup(TfmChild *window, const QPoint &globalPos)
{
    QMenu popup(this);
    popup.setObjectName(QStringLiteral("pmWindowList"));
    QAction *closeEntry = popup.addAction(LocalizedString(QStringLiteral("sClose"), QStringLiteral("Close")));
    // The popup runs its own event loop, in which the window may go away, so the pointer is
    // checked before closing.
    QPointer<TfmChild> target(window);
    connect(closeEntry, &QAction::triggered, this, [target] {
        if (target)
            target->close();
    });
    popup.exec(globalPos);
}

// Handles mouse presses on the window list buttons. A handled press is not passed on, so the
// button never toggles itself and its check mark follows SelectWindowListItem. Objects without the
// property give a null child and go to the base class.
bool TfmQUENDbKelvaneMain::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress) {
        auto *child = qobject_cast<TfmChild *>(watched->property("kvListedWindow").value<QObject *>());
        auto *mouse = static_cast<QMouseEvent *>(e);
        if (child && mouse->button() == Qt::RightButton) {
            ShowWindowListPopup(child, mouse->globalPosition().toPoint());
            return true;
        }
        if (child && mouse->button() == Qt::LeftButton) {
            ActivateListedWindow(child);
            return true;
        }
    }
    return TMainFormBase::eventFilter(watched, e);
}

// ---- editor commands ---------------------------------------------------------------

QAction *TfmQUENDbKelvaneMain::EditorAction(const char *editorAction) const
{
    QWidget *editor = FCurrentEditor.data();
    // The remembered editor counts just while it is the current window; otherwise Copy in another
    // window would act on an editor in the background.
    if (!editor || !m_mdi->currentSubWindow() || m_mdi->currentSubWindow()->widget() != editor)
        return nullptr;
    return editor->findChild<QAction *>(QString::fromLatin1(editorAction));
}

void TfmQUENDbKelvaneMain::ForwardEditorCommand(const char *editorAction)
{
    // The state is asked again at the moment of the command, as it may have changed since
    // UpdateActions last ran.
    if (QAction *action = EditorAction(editorAction); action && action->isEnabled())
        action->trigger();
}

// ---- enabling --------------------------------------------------------------------

void TfmQUENDbKelvaneMain::UpdateActions()
{
    // Subwindows that go during closing still send signals, and by then the objects used below may
    // be half gone.
    if (m_closing)
        return;
    const int n = int(m_mdi->subWindowList().size());
    for (int index : {int(maDefaultSize), int(maDefaultSizeAll), int(maMinimize), int(maCascade),
                      int(maTileHor), int(maTileVert), int(maCloseAll)})
        Action(index)->setEnabled(n > 0);
    // Stepping to another window needs at least two of them.
    Action(maPrevWindow)->setEnabled(n > 1);
    Action(maNextWindow)->setEnabled(n > 1);

    const std::pair<int, const char *> editor[] = {
        {maCut, "sqlCut"},
        {maCopy, "sqlCopy"},
        {maPaste, "sqlPaste"},
        {maSelectAll, "sqlSelectAll"},
        {maFind, "sqlSearch"},
        {maReplace, "sqlReplace"},
        {maSearchAgain, "sqlSearchNext"},
    };
    for (const auto &[index, name] : editor) {
        QAction *target = EditorAction(name);
        // Mirrors the editor's own action, so without a current script editor all seven are
        // disabled.
        Action(index)->setEnabled(target && target->isEnabled());
    }

    TCompareProjectModel *project = GetActiveProject();
    Action(maCloseProject)->setEnabled(project != nullptr);
    Action(maProjectOptions)->setEnabled(project != nullptr);
    Action(maSaveProjectAs)->setEnabled(project != nullptr);
    Action(maNewSQLEditor)->setEnabled(project != nullptr && HasProjectFormClass(pfkScriptEditor));
    // Plain Save needs unsaved changes, while Save As above is open to any active project.
    Action(maSaveProject)->setEnabled(project != nullptr && project->IsModified());
    m_reopenMenu->menuAction()->setEnabled(m_container && !m_container->GetRecentProjects().isEmpty());
}

// ---- help and links -------------------------------------------------------------------

void TfmQUENDbKelvaneMain::ShowHelp(int topic)
{
    ShowHelpTopic(topic);
}

void TfmQUENDbKelvaneMain::OpenLink(const QString &url)
{
    if (!url.isEmpty())
        QDesktopServices::openUrl(QUrl(url));
}

// ---- showing and closing ------------------------------------------------------------

void TfmQUENDbKelvaneMain::showEvent(QShowEvent *e)
{
    TMainFormBase::showEvent(e);
    // The timer lets the window appear before the project from the command line is loaded. The
    // flag keeps later shows, such as after hiding, from starting it again.
    if (FFirstShow && m_arguments.size() > 1)
        TimerOpenProject->start();
    FFirstShow = false;
}

// Returns true when the window may close. The checks run from the one that changes nothing to the
// one that closes projects, so an early refusal leaves everything as it was.
bool TfmQUENDbKelvaneMain::CloseQuery()
{
    // No project, window or database may go while a script or a comparison
    // phase of any project still runs on its thread.
    if (m_container) {
        // Running work is looked for before the confirmation, so the user isn't asked to confirm
        // something that would then be refused.
        for (int i = 0; i < m_container->Count(); ++i) {
            TCompareProjectModel *project = m_container->GetProject(i);
            if (TCompareProjectModel::IsScriptExecuting(project))
                return false;
            if (project->IsPhaseRunning()) {
                ShowMessageEx(
                    LocalizedString(QStringLiteral("sScriptExecutingMessage"), ScriptExecutingText()));
                return false;
            }
        }
    }
    if (AppSettings && (AppSettings->GetConfirmations() & encAppExit)) {
        bool quietNextTime = false;
        const int answer = MessageDlgWithCheck(
            LocalizedFormat(QStringLiteral("sQuit"), QStringLiteral("Are you sure you wish to quit %s?"),
                            {KVLConsts()->GetFullTitle()}),
            mtConfirmation, mbOKCancel, QString(), quietNextTime,
            LocalizedString(QStringLiteral("sQuitWoQuestions"), QStringLiteral("Quit without confirmation")));
        if (answer != mrOk)
            return false;
        // Clears just this one flag and leaves the other confirmations alone. It is reached after
        // OK, so ticking the box and cancelling changes nothing; FormClose saves the result.
        if (quietNextTime)
            AppSettings->SetConfirmations(AppSettings->GetConfirmations() & ~TEnvConfirmations(encAppExit));
    }
    // Comes last because it closes projects; if it returns false, the main window stays open.
    return !m_container || m_container->CloseAll();
}

// SaveToolbars must precede the geometry, since it may first restore a minimized window.
void TfmQUENDbKelvaneMain::FormClose()
{
    if (AppSettings)
        AppSettings->Save();
    SaveToolbars();
    WriteFormBinary(QString::fromLatin1(kGeometryValue), saveGeometry());
}

void TfmQUENDbKelvaneMain::closeEvent(QCloseEvent *e)
{
    // Starts as false, so if CloseQuery is left by an exception that RunGuarded catches, the
    // window stays open.
    bool canClose = false;
    RunGuarded([&] { canClose = CloseQuery(); });
    if (!canClose) {
        e->ignore();
        return;
    }
    FormClose();
    // Set after the state has been stored; from here on UpdateActions does nothing while the child
    // windows go.
    m_closing = true;
    e->accept();
}
