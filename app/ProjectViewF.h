#pragma once

// The window of a comparison project: an MDI child whose panes are dock
// widgets of fixed object names (the result tree, the information grid,
// the synchronization scripts of both directions, the reports and the two
// definition panes), with the tree commands, the grouping commands, the
// recompare commands, the script commands and the status bar. The script
// lists live in ProjectViewScripts.cpp.

#include "app/BaseProjectOptions.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/ProjectWindows.h"
#include "gui/BaseF.h"

#include <QPointer>
#include <QSet>
#include <QComboBox>
#include <QTimer>

#include <functional>

class QDockWidget;
class QLabel;
class QMainWindow;
class QMdiSubWindow;
class QMenu;
class QPrinter;
class QTabWidget;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QAction;
class TBaseStatement;
class QAbstractItemView;
class TCompareProjectModel;
class TProjectViewReports;
class TcxCustonSyntaxMemo;
class TScriptExecuter;
class TScriptFilterModel;
class TScriptListModel;
class TScriptListView;
class TResultTreeModel;
class TfrmTextDiff;
class TkvlCompareItem;
class TkvlCompareItemsCollection;
class TkvlCompareOptions;
class TkvlDatabaseItem;
struct TResultNode;

// The layout box of the project view: its list is refilled each time it
// drops down.
class TLayoutComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

class TfmProjectView : public TfmChild, public IProjectView, public IProjectWindowPlacement
{
    Q_OBJECT

public:
    TfmProjectView(TCompareProjectModel *project, QWidget *parent = nullptr);
    ~TfmProjectView() override;
    QString DesignClassName() const override { return QStringLiteral("TfmProjectView"); }
    // 4000; the Reports pane 6000.
    void InitHelpContext() override;
    QString GetProjectTitle() const override;
    QString GetFormTitle() const override;

    // ---- the project's view interface ----
    void ClearResults() override;
    void FillFromProject() override;
    // Fills the whole window from a root item and its compare options
    // (those of the project, for FillFromProject).
    void FillFromRoot(TkvlDatabaseItem *root, TkvlCompareOptions *options);
    const IProjectWindowPlacement *GetPlacement() const override { return this; }
    int GetDirection() const override;

    // ---- the placement the project options store ----
    QRect WindowGeometry() const override;
    void SetWindowGeometry(const QRect &geometry) override;
    bool IsNormalState() const override;
    int TreePanelWidth() const override;
    void SetTreePanelWidth(int width) override;
    QString LayoutName() const override { return m_layoutName; }
    void SetLayoutName(const QString &name) override { m_layoutName = name; }
    // Takes the placement stored with the project when it is sound.
    void ApplyProjectOptions();

    void ApplySettings() override;
    void RefreshView() override;
    // The settings' grid style sheet on the tree and their script style
    // sheet on every list of the script pages.
    void ApplyViewStyles();
    // The script style sheet on one script list (for lists made later).
    static void ApplyScriptListStyle(QAbstractItemView *list);

    // ---- the information pane ----
    void ShowObjectInfo(TResultNode *node);
    void ShowItemProperties(TkvlCompareItem *item);
    void ShowCollectionInfo(TkvlCompareItemsCollection *collection);
    void ShowProjectInfo(TResultNode *node);
    void AddCountRow(const QString &caption, int sourceCount, int targetCount = -1);
    // The definition panes for a node (an object node's DDL, else empty).
    void ShowDefinitions(TResultNode *node);

    // ---- commands ----
    void FullRecompare();
    // Recompare of the object kind of the node (or of the nearest kind
    // above it), without rebuilding the other kinds' collections.
    void RecompareKindOf(TResultNode *node);
    // The nearest object-kind node at or above the node; null when none.
    static TResultNode *KindNodeOf(TResultNode *node);
    void SetGrouping(bool level1, bool level2);
    void SetShowAllNode(bool on);
    void SetShowIdentical(bool on);
    void ExpandNode();
    void CollapseNode();
    void FullCollapse();
    // Project Options: the project's options dialog.
    void EditProjectOptions();
    // The enabling of the tree commands: Expand and Collapse Node need a
    // focused node, Full Expand and Full Collapse a first top-level node;
    // Hide Identical Properties a focused object node.
    void UpdateActions();
    // Show quick report: the tree in a print preview, printed through the
    // printer the preview offers.
    void ShowQuickReport();
    // Prints the tree as the quick report's table.
    void PrintQuickReport(QPrinter *printer);

    // ---- the script lists ----
    // The list and the rows of the active page.
    TScriptListView *GetScriptList() const;
    TScriptRowStore &GetScriptDataSet();
    // Activates the page of the direction (0 "Source to Target").
    void SetDirection(int direction);
    // The filter of the lists: the object (a compare item, or with
    // `isCollection` a compare collection; null for none), the state
    // filter (a compare state, csNotClassified for any), no schema, and
    // the node's depth (-1 without node).
    void SetScriptFilter(const void *object, bool isCollection, TResultNode *node, int stateFilter);
    // Both lists apply the filter anew.
    void RefilterScripts();
    // Whether a script row of the item passes the filter.
    bool ScriptRowAccepted(const TkvlCompareItem *item) const;
    // The filter state a focused node gives, and the lists filtered by it.
    void FilterScriptsByNode(TResultNode *node);
    const void *ScriptFilterObject() const { return m_filterObject; }
    int ScriptStateFilter() const { return m_stateFilter; }
    int FocusedLevel() const { return m_focusedLevel; }
    const QString &SchemaFilter() const { return m_schemaFilter; }
    // The active list's rows in the order shown, each the item's header
    // comment, its script and two line breaks; only the selected rows when
    // `selectedOnly`.
    QString BuildScriptText(bool selectedOnly) const;
    // The shown positions of the active list's selected rows, ascending
    // (the focused row when none is selected).
    QList<int> SelectedScriptPositions() const;
    void SelectScriptPositions(const QList<int> &positions);
    // The compare item of the active list's focused row.
    const TkvlCompareItem *FocusedScriptItem() const;
    enum TScriptMove { smUp, smDown, smFirst, smLast };
    void MoveScripts(TScriptMove move);
    // A dragged row (shown position) takes the place of the row it was
    // dropped on.
    void DropScript(int from, int to);
    void ExecuteSelectedScripts();
    void ExecuteAllScripts();
    void OpenAllScripts();
    void OpenSelectedScripts();
    void CopyScripts();
    void FindInDBTree();
    // The first object node of the item in node order from `from` on, then
    // from the first node.
    TResultNode *FindItemNode(const TkvlCompareItem *item, TResultNode *from) const;
    void ToggleForwardNavigation();
    // After scripts ran: the recompare of the touched kinds, asked for
    // unless the confirmation is off.
    void OfferRecompare();
    void HandleScriptError(TScriptExecuter *executer, const QString &message, int &action,
                           TBaseStatement *statement);
    bool IgnoreAll() const { return m_ignoreAll; }
    // A press in the check column: the node, its subtree and every other
    // node of the same objects take the inverted check, and the lists
    // follow.
    void ToggleNodeCheck(TResultNode *node);
    // An object node's item joins or leaves the unchecked set and every
    // node of the item takes the check.
    void SetNodeChecked(TResultNode *node, bool checked);
    bool IsUnchecked(const TkvlCompareItem *item) const;
    void UpdateScriptActions();
    // The view was activated (its frame or itself).
    void ProjectViewActivated();

    TScriptListView *tlScriptsM2T = nullptr;
    TScriptListView *tlScriptsT2M = nullptr;
    TScriptListModel *ScriptModels[2] = {nullptr, nullptr};
    TScriptFilterModel *ScriptFilters[2] = {nullptr, nullptr};
    TcxCustonSyntaxMemo *ScriptCells[2] = {nullptr, nullptr};
    QMenu *pmScripts = nullptr;
    QAction *aExecuteScript = nullptr;
    QAction *aExecuteAllScripts = nullptr;
    QAction *aOpenAllScripts = nullptr;
    QAction *aOpenSelectedScripts = nullptr;
    QAction *aMoveScriptUp = nullptr;
    QAction *aMoveScriptDown = nullptr;
    QAction *aMoveScriptFirst = nullptr;
    QAction *aMoveScriptLast = nullptr;
    QAction *aFindInDBTree = nullptr;
    QAction *aCopy = nullptr;
    QAction *aForwardNavigation = nullptr;

    // ---- layouts ----
    // The layout box: "(none)", then the names of the settings' Layouts.
    void FillLayoutBox();
    // Restores the named layout ("(none)": the default arrangement).
    void ApplyLayout(const QString &name);
    void ApplyDefaultLayout() { ApplyLayout(NoneLayoutName()); }
    // The arrangement of the panes as a layout stores it, and its reader:
    // false, leaving the panes as they are, unless the bytes are a whole
    // arrangement that a view stored.
    QByteArray StoredLayout() const;
    bool RestoreStoredLayout(const QByteArray &stored);
    // Save Layout: asks for a name, then SaveLayoutAs.
    void SaveLayout();
    // Stores the arrangement under the name; nothing for an empty name or
    // "(none)", a refusal for a name holding the key separator, a question
    // before an existing one is replaced. False when nothing was stored.
    bool SaveLayoutAs(const QString &name);
    void RemoveLayout();
    static QString NoneLayoutName();
    TLayoutComboBox *bcLayout = nullptr;
    QAction *acSaveLayout = nullptr;
    QAction *acRemoveLayout = nullptr;

    // ---- tool bars ----
    // Where the commands of the script lists and the reports join the bars.
    enum TBarPlace { bpScripts, bpBuiltInReports, bpReports };
    // Adds commands to a bar (the built-in reports to the "Reports"
    // sub-menu of the "Project" bar).
    void AddBarCommands(TBarPlace place, const QList<QAction *> &actions);
    // Puts the content of the Information or the Reports pane below the
    // pane's tool bar.
    void SetPaneContent(QDockWidget *pane, QWidget *content);
    // The key of the view's tool bars, "Forms\Project", and its values.
    static QString BarsKey();
    // The tool bars as stored ("Bars"), and their reader: false, leaving
    // the bars as they are, unless the bytes are a whole state of these
    // bars that a view stored.
    QByteArray SaveBarsState() const;
    bool RestoreBarsState(const QByteArray &state);
    // The stored bars unless the program file changed since; else the
    // default arrangement. "Project" and "Reports" are shown after.
    void LoadToolbars();
    void SaveToolbars();
    void ResetToolbars();
    QMainWindow *BarHost = nullptr;
    QMainWindow *InformationHost = nullptr;
    QMainWindow *ReportsHost = nullptr;
    QToolBar *tbProject = nullptr;
    QToolBar *tbReports = nullptr;
    QToolBar *tbProperties = nullptr;
    QMenu *pmBuiltInReports = nullptr;
    QAction *acBuiltInReports = nullptr;
    QAction *acProjectOptions = nullptr;
    QAction *acFullRecompare = nullptr;
    QAction *acView = nullptr;
    QAction *acEditScript = nullptr;
    QAction *acExpandNode = nullptr;
    QAction *acCollapseNode = nullptr;
    QAction *acFullExpand = nullptr;
    QAction *acFullCollapse = nullptr;

    // The one-shot timer that shows the summary after a fill.
    QTimer SummaryTimer;

    QMainWindow *DockHost = nullptr;
    QDockWidget *dpTree = nullptr;
    QDockWidget *dpInformation = nullptr;
    QDockWidget *dpScripts = nullptr;
    QDockWidget *dpReports = nullptr;
    QDockWidget *dpSourceDefinition = nullptr;
    QDockWidget *dpTargetDefinition = nullptr;
    QTreeView *tlCompareObjects = nullptr;
    TResultTreeModel *TreeModel = nullptr;
    QTreeWidget *tlProperties = nullptr;
    QTabWidget *pcScripts = nullptr;
    TfrmTextDiff *frmSourceTextDiff = nullptr;
    TfrmTextDiff *frmTargetTextDiff = nullptr;
    QLabel *sbPanels[3] = {nullptr, nullptr, nullptr};
    QMenu *pmDBTree = nullptr;
    QAction *bbRecompareItem = nullptr;
    QAction *acQuickReport = nullptr;
    QAction *acHideIdenticalProperties = nullptr;
    QAction *acShowIdentical = nullptr;
    QAction *acShowAllNode = nullptr;
    QAction *acGroupTypeObjects = nullptr;
    QAction *acGroupObjectsType = nullptr;
    QAction *acGroupOnlyObjects = nullptr;
    TScriptRowStore ScriptRows[2];

    // ---- reports ----
    // The reports list, its commands and the runs of reports.
    TProjectViewReports *Reports = nullptr;
    // Refills the reports list (the main window calls it on every view).
    Q_INVOKABLE void RefreshReports();
    // The rows the report datasets read: the active direction's script
    // rows in the order the script list shows them, and the current one
    // (-1 for none).
    int ReportScriptRowCount() const;
    const TScriptRow *ReportScriptRow(int shown) const;
    int ReportCurrentScriptRow() const;
    TkvlDatabaseItem *GetRootItem() const { return m_root; }
    TkvlCompareOptions *GetCompareOptions() const { return m_options; }

    // Prepares the context menu for the focused node (the Recompare item's
    // caption and visibility).
    void UpdateTreePopup();
    TResultNode *FocusedNode() const;
    TCompareProjectModel *Project() const { return m_project; }

protected:
    void closeEvent(QCloseEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void BuildPanes();
    void BuildActions();
    void BuildLayoutActions(QToolBar *bar);
    void BuildToolBars();
    void InitForm() override;
    // Restores an arrangement that Qt saved (the Reports pane stays docked
    // and without caption buttons); false when Qt refuses it.
    bool RestoreDockState(const QByteArray &state, int version);
    void BuildTree();
    void OnSummaryTimer();
    void OnFocusedNodeChanged();
    void BuildScriptLists();
    // The lists and their models go before the rows they show.
    void ReleaseScriptLists();
    void BuildScriptActions();
    void ApplyScriptListSettings();
    void BeginScriptsReload();
    void EndScriptsReload();
    void MoveShownScript(int from, int to);
    void OnScriptFocused(int direction);
    bool IsActiveProjectWindow() const;
    void WatchFrameActivation();

    TCompareProjectModel *m_project;
    TkvlDatabaseItem *m_root = nullptr;
    TkvlCompareOptions *m_options = nullptr;
    QString m_layoutName;
    // The arrangement right after the panes were built.
    QByteArray m_defaultState;
    // Where AddBarCommands inserts.
    QAction *m_scriptsPlace = nullptr;
    QAction *m_reportsPlace = nullptr;
    int m_treePanelWidth = 420;
    bool m_rebuildGuard = false;
    int m_updateCounter = 0;
    TResultNode *m_recompareNode = nullptr;
    // The filter of the script lists.
    const void *m_filterObject = nullptr;
    bool m_filterIsCollection = false;
    int m_stateFilter = 4;
    int m_focusedLevel = -1;
    QString m_schemaFilter;
    // The items whose check box is cleared.
    QSet<const TkvlCompareItem *> m_unchecked;
    bool m_ignoreAll = false;
    bool m_offeringRecompare = false;
    QObject *m_viewWatcher = nullptr;
    QPointer<QMdiSubWindow> m_watchedFrame;
    // The grouping settings the tree was last built with.
    bool m_cacheGroupBySchemas = false, m_cacheLevel1 = false, m_cacheAllNode = false, m_cacheLevel2 = false,
         m_cacheHideIdentical = false;
};

// Registers the project view as the window of kind 0.
void RegisterProjectViewClass();
