#pragma once

// The application's main window: the frame of every project window (an
// MDI area), its menus and tool bars, the list of open windows, the
// project and window commands, help and links, the hand-over of project
// paths from later starts and the orderly shutdown of all projects.

#include "gui/BaseF.h"
#include "gui/QuenBaseF.h"

#include <QPointer>
#include <QStringList>

#include <vector>

class QActionGroup;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QToolBar;
class TCompareProjectModel;
class TCompareProjectModelContainer;
class TfmProjectView;

// The indexes of the main window's actions (also the thumbnail button ids).
enum TMainActionIndex : int {
    maPrevWindow = 0,
    maNextWindow,
    maCascade,
    maMinimize,
    maTileVert,
    maTileHor,
    maCloseAll,
    maEnvOpt,
    maEditorOpt,
    maKeyTempl,
    maSelectLanguage,
    maVisualOptions,
    maWindowSelect,
    maExit,
    maDefaultSize,
    maDefaultSizeAll,
    maHomePage,
    maSQLReference,
    maAbout,
    maNewProject,
    maSaveProjectAs,
    maOpenProject,
    maSaveProject,
    maCloseProject,
    maNewSQLEditor,
    maCut,
    maCopy,
    maPaste,
    maSelectAll,
    maFind,
    maReplace,
    maSearchAgain,
    maProjectOptions,
    MainActionCount
};

// One action of the main window.
struct TMainActionDef {
    int Index;
    const char *Name;
    const char *Category;
    const char *Caption;
    const char *Shortcut;
    int Image;
};
const std::vector<TMainActionDef> &MainActionTable();

// -1, 0 or 1 as version text `a` is lower than, equal to or higher than
// `b`, comparing the dot-separated numbers one by one as numbers (a
// missing number counts as 0; the text stops at the first part that does
// not start with a digit).
int CompareVersionTexts(const QString &a, const QString &b);

class QAbstractItemView;
class TStyleSheet;

// Gives an item view the look of a style sheet of the settings: the
// content's colours (even and odd rows apart when they differ), text colour
// and font, the selection's colours while the view is active and the
// inactive ones otherwise, the header's colours and font. Colours left at
// clDefault keep the application's. The styles of a filter box, footer,
// group rows, grouping box and row indicator have no part in these views.
void ApplyStyleSheetToView(QAbstractItemView *view, const TStyleSheet *sheet);

// The main window class with the start-up of the program's base windows.
using TMainFormBase = TBaseFormOn<TQuenBaseMainForm>;

class TfmQUENDbKelvaneMain : public TMainFormBase, public IChildWindowList
{
    Q_OBJECT

public:
    // `container` (not owned) opens and closes the projects; `arguments`
    // are the program's command line (its first parameter is opened once
    // the window shows).
    explicit TfmQUENDbKelvaneMain(TCompareProjectModelContainer *container, const QStringList &arguments = {},
                                  QWidget *parent = nullptr);
    ~TfmQUENDbKelvaneMain() override;
    QString DesignClassName() const override { return QStringLiteral("TfmQUENDbKelvaneMain"); }
    void InitHelpContext() override { HelpContext = 2100; }
    void Localized() override;
    // The Home Page command's caption with the product's short title.
    void UpdateLocalizedTexts() override;
    // The settings' grid and script style sheets go to the project views'
    // tree and script lists; Select Program Language is enabled only when
    // the settings list a language.
    void ApplySettings() override;

    QAction *Action(int index) const { return m_actions.at(size_t(index)); }
    QMdiArea *MdiArea() const { return m_mdi; }
    QToolBar *ToolBar(const QString &objectName) const;
    QList<QToolBar *> ToolBars() const { return m_bars; }
    QMenu *ReopenMenu() const { return m_reopenMenu; }
    QMenu *ToolbarsMenu() const { return m_toolbarsMenu; }
    QAction *ResetToolbarsAction() const { return m_resetToolbars; }

    // Shows a project window in the MDI area (once); its sub-window goes
    // when the window is destroyed.
    QMdiSubWindow *AddChildWindow(QWidget *window);

    // The project of the active MDI window when that is a project window.
    TCompareProjectModel *GetActiveProject() const;
    // The active MDI window when that is a project view.
    TfmProjectView *GetActiveProjectView() const;
    // Opens the project unless it is open already (IsProjectOpen).
    void OpenProjectFile(const QString &path);
    // Whether a project of that file (same canonical path, letter case
    // counting) is open; asks whether to switch to it and on Yes brings its
    // window to the front.
    bool IsProjectOpen(const QString &path);
    // Every project view refills its list of reports.
    void RefreshReports();

    // The window commands.
    void SetDefaultSize(QMdiSubWindow *window, bool force);
    void TileVertical();
    void TileHorizontal();
    void Tile(Qt::Orientation along);

    // The tool bars: the stored layout, or the default one when the program
    // file changed; the layout saved; the default layout.
    void LoadToolbars();
    void SaveToolbars();
    void ResetToolbars();
    // What "Reset Toolbars" does: the stored layout is deleted, then the
    // default one applied.
    void ResetToolbarsCommand();

    // The version reset of the start: when `storedVersion` is lower than
    // `programVersion`, the stored tool bar layout and the dock layouts are
    // deleted. True when it deleted them.
    static bool ResetLayoutsForVersion(const QString &storedVersion, const QString &programVersion);
    // The key of the window's placement and tool bars.
    static QString FormKey();

    // A project path handed over by another start: opened by the open timer.
    void AcceptHandOver(const QString &path);
    QString PendingPath() const { return FPendingPath; }
    QTimer *OpenProjectTimer() const { return TimerOpenProject; }

    // Asks for the pass phrase of an SSH key file and hands it to the open
    // projects' databases that use it. Nothing calls it: SQL Server offers
    // no tunnel.
    void AskPassphrase(const QString &keyFile, QString &passphrase);

    // The enabling rules of the actions.
    void UpdateActions();

    // IChildWindowList
    void AddToWindowList(TfmChild *window) override;
    void SelectWindowListItem(TfmChild *window) override;
    void RemoveFromWindowList(TfmChild *window) override;
    void UpdateWindowListCaption(TfmChild *window) override;
    int WindowListCount() const { return int(m_windowList.size()); }
    QToolBar *WindowListBar() const { return m_windowListBar; }
    QWidget *CurrentEditor() const { return FCurrentEditor.data(); }

    // Whether closing may go on: no project runs a script or a comparison
    // phase, the exit question (when asked) was answered OK, and every
    // project closed.
    bool CloseQuery();

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    struct TWindowListEntry {
        QPointer<TfmChild> Window;
        QAction *MenuAction = nullptr;
        QAction *Button = nullptr;
    };

    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    // The window's own part of the start-up: placement, help route, edit
    // styles, version reset, tool bars, title and the project file type.
    void InitForm() override;
    void FormClose();
    void ConnectCommands();
    void RebuildReopenMenu();
    void BuildToolbarsMenu();
    void ForwardEditorCommand(const char *editorAction);
    QAction *EditorAction(const char *editorAction) const;
    void ActivateListedWindow(TfmChild *window);
    QMdiSubWindow *SubWindowOf(const QWidget *window) const;
    TWindowListEntry *FindEntry(const TfmChild *window);
    void ShowWindowListPopup(TfmChild *window, const QPoint &globalPos);
    void TimerOpenProjectTimer();
    void SaveProjectCommand(bool askName);
    void ShowHelp(int topic);
    void OpenLink(const QString &url);
    QByteArray DefaultToolbarState();

    TCompareProjectModelContainer *m_container;
    QStringList m_arguments;
    bool FFirstShow = true;
    QString FPendingPath;
    QPointer<QWidget> FCurrentEditor;
    QTimer *TimerOpenProject = nullptr;
    QMdiArea *m_mdi = nullptr;
    std::vector<QAction *> m_actions;
    QList<QToolBar *> m_bars;
    QToolBar *m_windowListBar = nullptr;
    QActionGroup *m_windowListGroup = nullptr;
    QMenu *m_windowsMenu = nullptr;
    QAction *m_windowListSeparator = nullptr;
    QMenu *m_reopenMenu = nullptr;
    QMenu *m_toolbarsMenu = nullptr;
    QAction *m_resetToolbars = nullptr;
    std::vector<TWindowListEntry> m_windowList;
    QByteArray m_defaultState;
    bool m_closing = false;
};

// The main window while it exists.
TfmQUENDbKelvaneMain *MainForm();
