/*
 * Builds the project window of a database comparison: a result tree, a property pane, two script
 * lists, a reports pane and two definition views, all docked in a nested main window. FillFromRoot
 * takes a compared database item, loads the script rows for both directions, builds the tree and
 * starts a short timer that leads to the summary dialog. From then on the focused tree node drives
 * the window, since OnFocusedNodeChanged filters the scripts, shows the definitions and updates
 * the actions. m_updateCounter is the shared brake: while it is above zero, the tree's expanded
 * and current-changed handlers do nothing, so code that alters the tree raises it first and lowers
 * it on the way out.
 */
#include "app/ProjectViewF.h"

#include "app/CompareProjectModel.h"
#include "app/ProjectForms.h"
#include "app/ProjectViewReports.h"
#include "app/ProjectViewScripts.h"
#include "app/SummaryInfoF.h"
#include "app/uBaseTree.h"
#include "app/uMainF.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/TextDiffView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// The object name stays the fixed English text while the title is localized. QMainWindow matches
// docks by object name in saveState and restoreState, so a translated name would break layouts
// saved under another language. The dock takes ownership of the content.
QDockWidget *NewProjectDock(QMainWindow *host, const QString &name, const QString &key, QWidget *content)
{
    auto *dock = new QDockWidget(LocalizedString(key, name), host);
    dock->setObjectName(name);
    dock->setWidget(content);
    return dock;
}

// Rows of the information pane whose property differs.
constexpr int kDifferingRole = Qt::UserRole + 1;

} // namespace

// The order matters: the panes come first because later steps use their widgets, the actions exist
// before acShowIdentical is set, and the default dock state is taken once all docks stand in their
// places. RefreshView comes last since it writes into the status labels.
TfmProjectView::TfmProjectView(TCompareProjectModel *project, QWidget *parent)
    : TfmChild(parent, project), m_project(project)
{
    setObjectName(QStringLiteral("fmProjectView"));
    BuildPanes();
    BuildActions();
    BuildToolBars();
    Reports = new TProjectViewReports(this);
    BuildScriptActions();
    // Single shot with 500 ms: starting it again restarts the wait, so two fills 200 ms apart lead
    // to one summary, 500 ms after the second.
    SummaryTimer.setSingleShot(true);
    SummaryTimer.setInterval(500);
    connect(&SummaryTimer, &QTimer::timeout, this, [this] { OnSummaryTimer(); });
    // The caches hold the settings the tree was last arranged for. ApplySettings compares against
    // them to decide whether a rebuild is needed, so they start out equal to the current settings.
    if (AppSettings) {
        m_cacheGroupBySchemas = AppSettings->GetGroupBySchemas();
        m_cacheLevel1 = AppSettings->GetShowGroupsLevel1();
        m_cacheLevel2 = AppSettings->GetShowGroupsLevel2();
        m_cacheAllNode = AppSettings->GetShowAllNode();
        m_cacheHideIdentical = AppSettings->GetHideIdentical();
        acShowIdentical->setChecked(!m_cacheHideIdentical);
    }
    pcScripts->setCurrentIndex(0);
    // Taken before any stored layout can move the docks, so it describes the arrangement
    // BuildPanes made.
    m_defaultState = DockHost->saveState(0);
    FillLayoutBox();
    RefreshView();
}

// Qt deletes the child widgets after this body has run and the members are gone. The timer, the
// tree and the script lists are therefore wound down here, while the members they work with still
// exist.
TfmProjectView::~TfmProjectView()
{
    SummaryTimer.stop();
    TreeModel->ClearTree();
    ReleaseScriptLists();
}

void TfmProjectView::InitHelpContext()
{
    HelpContext = 4000;
    if (dpReports)
        dpReports->setProperty("helpContext", 6000);
}

QString TfmProjectView::GetProjectTitle() const
{
    return m_project ? m_project->GetProjectName() : QString();
}

QString TfmProjectView::GetFormTitle() const
{
    return LocalizedString(QStringLiteral("sProject"), QStringLiteral("Project"));
}

// Nests two main windows: the outer one carries the tool bars, the inner one the docks and the
// status bar. Widgets created here without a parent get their owner when they are put into a dock,
// a tab or the central area.
void TfmProjectView::BuildPanes()
{
    // The tool bar "Project" above the docks; the docks' arrangement (the
    // layouts) and the bars' (the stored "Bars") stay apart.
    BarHost = new QMainWindow(this);
    BarHost->setObjectName(QStringLiteral("BarHost"));
    // A QMainWindow is a top-level window by default; the Qt::Widget flag lets it sit inside the
    // layout as an ordinary child.
    BarHost->setWindowFlags(Qt::Widget);
    DockHost = new QMainWindow;
    DockHost->setObjectName(QStringLiteral("DockHost"));
    DockHost->setWindowFlags(Qt::Widget);
    DockHost->setDockNestingEnabled(true);
    BarHost->setCentralWidget(DockHost);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(BarHost);

    tlCompareObjects = new QTreeView;
    tlCompareObjects->setObjectName(QStringLiteral("tlCompareObjects"));
    TreeModel = new TResultTreeModel(this);
    tlCompareObjects->setModel(TreeModel);
    tlCompareObjects->setItemDelegate(new TResultTreeDelegate(tlCompareObjects));
    tlCompareObjects->setSortingEnabled(false);
    tlCompareObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlCompareObjects->setContextMenuPolicy(Qt::CustomContextMenu);
    tlCompareObjects->header()->setSectionsMovable(false);
    // Source and Target share the width; the check column keeps its own.
    tlCompareObjects->header()->setStretchLastSection(false);
    tlCompareObjects->header()->setSectionResizeMode(clmnSource, QHeaderView::Stretch);
    tlCompareObjects->header()->setSectionResizeMode(clmnTarget, QHeaderView::Stretch);
    tlCompareObjects->header()->setSectionResizeMode(clmnChecked, QHeaderView::Fixed);
    tlCompareObjects->header()->resizeSection(clmnChecked, 28);
    // Must follow setModel, because BuildTree connects to the view's selection model and setModel
    // is what creates the one for TreeModel. Giving the view another model later would replace
    // that selection model and lose the connection.
    BuildTree();

    tlProperties = new QTreeWidget;
    tlProperties->setObjectName(QStringLiteral("tlProperties"));
    tlProperties->setColumnCount(3);
    tlProperties->setHeaderLabels({LocalizedString(QStringLiteral("sName"), QStringLiteral("Name")),
                                   LocalizedString(QStringLiteral("sSource"), QStringLiteral("Source")),
                                   LocalizedString(QStringLiteral("sTarget"), QStringLiteral("Target"))});
    tlProperties->setRootIsDecorated(false);
    tlProperties->setWordWrap(true);
    tlProperties->setUniformRowHeights(false);
    tlProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);

    pcScripts = new QTabWidget;
    pcScripts->setObjectName(QStringLiteral("pcScripts"));
    auto *source2Target = new QWidget;
    source2Target->setObjectName(QStringLiteral("tsSource2Target"));
    auto *target2Source = new QWidget;
    target2Source->setObjectName(QStringLiteral("tsTarget2Source"));
    pcScripts->addTab(source2Target, LocalizedString(QStringLiteral("sSource2Target"), QStringLiteral("Source to Target")));
    pcScripts->addTab(target2Source, LocalizedString(QStringLiteral("sTarget2Source"), QStringLiteral("Target to Source")));

    frmSourceTextDiff = new TfrmTextDiff;
    frmSourceTextDiff->setObjectName(QStringLiteral("frmSourceTextDiff"));
    frmTargetTextDiff = new TfrmTextDiff;
    frmTargetTextDiff->setObjectName(QStringLiteral("frmTargetTextDiff"));
    // The two views know each other as partners, so both must exist before either link is set.
    frmSourceTextDiff->Partner = frmTargetTextDiff;
    frmTargetTextDiff->Partner = frmSourceTextDiff;

    BuildScriptLists();

    dpTree = NewProjectDock(DockHost, QStringLiteral("Database Tree"), QStringLiteral("sDatabaseTree"), tlCompareObjects);
    dpInformation = NewProjectDock(DockHost, QStringLiteral("Information"), QStringLiteral("sInformation"), tlProperties);
    dpScripts = NewProjectDock(DockHost, QStringLiteral("Modification scripts"), QStringLiteral("sModificationScripts"),
                               pcScripts);
    dpReports = NewProjectDock(DockHost, QStringLiteral("Reports"), QStringLiteral("sReports"), new QWidget);
    dpSourceDefinition = NewProjectDock(DockHost, QStringLiteral("Source Object Definition"),
                                        QStringLiteral("sSourceObjectDefinition"), frmSourceTextDiff);
    dpTargetDefinition = NewProjectDock(DockHost, QStringLiteral("Target Object Definition"),
                                        QStringLiteral("sTargetObjectDefinition"), frmTargetTextDiff);
    // The default arrangement: the tree over the information on the left,
    // the scripts on the right over the two definitions side by side.
    DockHost->addDockWidget(Qt::LeftDockWidgetArea, dpTree);
    // splitDockWidget needs its first dock already placed in the window, so each split follows the
    // call that placed that dock.
    DockHost->splitDockWidget(dpTree, dpInformation, Qt::Vertical);
    DockHost->addDockWidget(Qt::RightDockWidgetArea, dpScripts);
    DockHost->splitDockWidget(dpScripts, dpSourceDefinition, Qt::Vertical);
    DockHost->splitDockWidget(dpSourceDefinition, dpTargetDefinition, Qt::Horizontal);
    DockHost->addDockWidget(Qt::BottomDockWidgetArea, dpReports);
    // Reports: docked, hidden until its command shows it; never floating,
    // no caption buttons.
    dpReports->setFeatures(QDockWidget::NoDockWidgetFeatures);
    dpReports->setAllowedAreas(Qt::AllDockWidgetAreas);
    dpReports->hide();
    // Sizes passed to resizeDocks are shares rather than fixed pixels when the window has another
    // size: 420 and 600 give the tree about 41 percent of the width the two docks split.
    DockHost->resizeDocks({dpTree, dpScripts}, {420, 600}, Qt::Horizontal);
    DockHost->resizeDocks({dpTree, dpInformation}, {636, 246}, Qt::Vertical);
    DockHost->resizeDocks({dpScripts, dpSourceDefinition}, {636, 246}, Qt::Vertical);

    for (int i = 0; i < 3; ++i) {
        sbPanels[i] = new QLabel;
        sbPanels[i]->setObjectName(QStringLiteral("sbProject%1").arg(i));
        // The stretch factors are 3, 1 and 1, so the first panel, which holds the file path, gets
        // about three fifths of the spare width.
        DockHost->statusBar()->addWidget(sbPanels[i], i == 0 ? 3 : 1);
    }
}

// Wires the tree's signals. Nodes are filled on demand: a kind or group node that isn't loaded yet
// gets its children when it is expanded, and focus then moves to the expanded node.
void TfmProjectView::BuildTree()
{
    connect(TreeModel, &TResultTreeModel::ExpandRequested, tlCompareObjects,
            [this](const QModelIndex &index) { tlCompareObjects->expand(index); });
    connect(tlCompareObjects, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        // Expansions made by code while the counter is raised neither fill nodes nor move the
        // focus.
        if (m_updateCounter > 0)
            return;
        TResultNode *node = TreeModel->NodeOf(index);
        if (!node || !node->Info)
            return;
        if ((node->Info->IsObjectKindNode() || node->Info->IsGroupNode()) && !node->Info->IsLoaded()) {
            // The counter is raised so that signals sent during the fill don't come back into
            // these handlers. It must be lowered on the exception path too, or the tree would stop
            // reacting to focus and expansion for good.
            ++m_updateCounter;
            try {
                TreeModel->FillPendingNode(node);
            } catch (...) {
                --m_updateCounter;
                throw;
            }
            --m_updateCounter;
        }
        // Focusing a node inside expands its parents: the focus stays there.
        for (QModelIndex i = tlCompareObjects->currentIndex(); i.isValid(); i = i.parent()) {
            if (i.siblingAtColumn(0) == index.siblingAtColumn(0) && i != tlCompareObjects->currentIndex())
                return;
        }
        // Runs with the counter back at its former value of zero, so this change of focus does
        // reach OnFocusedNodeChanged.
        tlCompareObjects->setCurrentIndex(TreeModel->IndexOf(node));
    });
    // Collapsing can hide the focused row, so focus goes to the collapsed node, in column 0
    // whichever column the signal named.
    connect(tlCompareObjects, &QTreeView::collapsed, this,
            [this](const QModelIndex &index) { tlCompareObjects->setCurrentIndex(index.siblingAtColumn(0)); });
    connect(tlCompareObjects, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        TreeModel->FillPendingNode(TreeModel->NodeOf(index.isValid() ? index : tlCompareObjects->currentIndex()));
    });
    connect(tlCompareObjects->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (m_updateCounter == 0)
            OnFocusedNodeChanged();
    });
    pmDBTree = new QMenu(this);
    connect(tlCompareObjects, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The menu is brought up to date for the current node just before it opens.
        UpdateTreePopup();
        pmDBTree->popup(tlCompareObjects->viewport()->mapToGlobal(pos));
    });
}

TResultNode *TfmProjectView::FocusedNode() const
{
    const QModelIndex index = tlCompareObjects->currentIndex();
    return index.isValid() ? TreeModel->NodeOf(index) : nullptr;
}

// Brings the panes in line with the focused node, which may be null. The raised counter keeps
// focus changes caused by these steps from starting the method again.
void TfmProjectView::OnFocusedNodeChanged()
{
    TResultNode *node = FocusedNode();
    ++m_updateCounter;
    // Lowers the counter in its destructor, so it is restored even when one of the calls below
    // throws.
    struct TEndUpdate {
        int &counter;
        ~TEndUpdate() { --counter; }
    } endUpdate{m_updateCounter};
    FilterScriptsByNode(node);
    ShowDefinitions(node);
    UpdateActions();
    Reports->RenewRangeEnds();
}

// ---- the information pane ----------------------------------------------------------

void TfmProjectView::ShowObjectInfo(TResultNode *node)
{
    if (!node) {
        tlProperties->clear();
        return;
    }
    TDbTreeInfo *info = node->Info.get();
    if (!info || info->IsGroupNode())
        ShowProjectInfo(node);
    else if (info->IsObjectNode())
        ShowItemProperties(info->GetItem());
    else if (info->IsObjectKindNode() || info->IsChildCollectionNode())
        ShowCollectionInfo(info->GetCollection());
    // The schemas node and a placeholder keep the rows shown.
}

// Lists the compare options for the item's type, one row each, with the property's text on both
// sides. If no options are found the method returns after setting the title, and the former rows
// stay.
void TfmProjectView::ShowItemProperties(TkvlCompareItem *item)
{
    if (!item)
        return;
    // ShowProjectInfo hides the target column, so it has to be shown again here.
    tlProperties->setColumnHidden(2, false);
    dpInformation->setWindowTitle(item->GetSideCaption(0) + QStringLiteral(" [") + item->GetSideCaption(1) +
                                  QStringLiteral("]") + QStringLiteral(" ") + item->GetStateText());
    // The options the view was filled with take precedence; the item's own root options serve when
    // the view has none.
    TkvlCompareOptions *options = m_options ? m_options : item->GetRootOptions();
    if (!options)
        return;
    TkvlCompareOptionsCollection *typeOptions = nullptr;
    // A database item takes its options by the database type directly; other items take the type
    // from the collection they belong to.
    if (item->GetObjectType() == otDatabase)
        typeOptions = options->GetOptionsByType(otDatabase);
    else if (TkvlCompareItemsCollection *collection = item->GetItemsCollection())
        typeOptions = options->GetOptionsByType(collection->ObjectType);
    if (!typeOptions)
        return;
    tlProperties->setUpdatesEnabled(false);
    tlProperties->clear();
    const bool hideIdentical = acHideIdenticalProperties->isChecked();
    for (int i = 0; i < typeOptions->Count(); ++i) {
        const TkvlCompareOption *option = typeOptions->GetItems(i);
        const bool equal = item->ComparePropertyById(option->PropertyId);
        // Equal properties are dropped only while the hide action is checked; differing ones are
        // listed either way.
        if (equal && hideIdentical)
            continue;
        QString name = option->GetCaption();
        if (option->CompareOnly)
            name += QLatin1Char(' ') + LocalizedString(QStringLiteral("sCompareOnly"), QStringLiteral("(compare only)"));
        auto *row = new QTreeWidgetItem(tlProperties);
        row->setText(0, name);
        row->setText(1, item->GetPropertyText(option->PropertyId, 0));
        row->setText(2, item->GetPropertyText(option->PropertyId, 1));
        if (!equal) {
            row->setData(0, kDifferingRole, true);
            row->setForeground(0, QColor(Qt::red));
        }
    }
    tlProperties->setUpdatesEnabled(true);
}

// A negative targetCount means the count holds for both sides: 7 with a negative target shows 7
// and 7, while 3 with 5 shows 3 and 5. A target count of 0 is a real value and is shown as 0.
void TfmProjectView::AddCountRow(const QString &caption, int sourceCount, int targetCount)
{
    auto *row = new QTreeWidgetItem(tlProperties);
    row->setText(0, caption);
    row->setText(1, QString::number(sourceCount));
    row->setText(2, QString::number(targetCount < 0 ? sourceCount : targetCount));
}

void TfmProjectView::ShowCollectionInfo(TkvlCompareItemsCollection *collection)
{
    if (!collection)
        return;
    tlProperties->setColumnHidden(2, false);
    dpInformation->setWindowTitle(collection->GetCaption() + QStringLiteral(" ") + collection->GetSummaryText());
    tlProperties->setUpdatesEnabled(false);
    tlProperties->clear();
    AddCountRow(LocalizedString(QStringLiteral("sTotalCount"), QStringLiteral("Total count")),
                collection->GetTotalCount());
    AddCountRow(LocalizedString(QStringLiteral("sDifferentCount"), QStringLiteral("Different count")),
                collection->DifferentCount);
    // Objects found on one side only can differ in number between the sides, so this row passes
    // two counts.
    AddCountRow(LocalizedString(QStringLiteral("sUniqueCount"), QStringLiteral("Unique count")),
                collection->SourceOnlyCount, collection->TargetOnlyCount);
    AddCountRow(LocalizedString(QStringLiteral("sIdenticalCount"), QStringLiteral("Identical count")),
                collection->IdenticalCount);
    tlProperties->setUpdatesEnabled(true);
}

// Shows one summary row per collection of the database, except for a node directly under a kind
// node: such a group gets the counts of the whole kind instead.
void TfmProjectView::ShowProjectInfo(TResultNode *node)
{
    tlProperties->clear();
    dpInformation->setWindowTitle(LocalizedString(QStringLiteral("sInformation"), QStringLiteral("Information")));
    if (node && node->Parent && node->Parent->Info && node->Parent->Info->IsObjectKindNode()) {
        ShowCollectionInfo(node->Parent->Info->GetCollection());
        return;
    }
    // A collection's summary is one text covering both sides, so the target column has nothing to
    // show.
    tlProperties->setColumnHidden(2, true);
    TkvlDatabaseItem *root = m_root;
    if (!root || !root->Collections)
        return;
    for (int i = 0; i < root->Collections->GetCount(); ++i) {
        const TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
        auto *row = new QTreeWidgetItem(tlProperties);
        row->setText(0, collection->GetCaption());
        row->setText(1, collection->GetSummaryText());
    }
}

// A side that lacks the object gets an empty text: for one that exists only in the source, the
// source view shows its DDL and the target view is blank. Nodes that aren't objects clear both
// views.
void TfmProjectView::ShowDefinitions(TResultNode *node)
{
    TkvlCompareItem *item = node && node->Info && node->Info->IsObjectNode() ? node->Info->GetItem() : nullptr;
    if (!item) {
        frmSourceTextDiff->Clear();
        frmTargetTextDiff->Clear();
        return;
    }
    frmSourceTextDiff->SetText(item->GetObjects(0) ? item->GetObjectDDL(0) : QString());
    frmTargetTextDiff->SetText(item->GetObjects(1) ? item->GetObjectDDL(1) : QString());
    if (AppSettings && AppSettings->GetHighlightDefinitions()) {
        // Needs both texts in place, since it works on the two views together. Without options the
        // comparison ignores case.
        HighlightDefinitionDiff(frmSourceTextDiff, frmTargetTextDiff, m_options && m_options->GetCaseSensitive());
    }
}

// ---- filling -----------------------------------------------------------------------

void TfmProjectView::ClearResults()
{
    ++m_updateCounter;
    TreeModel->ClearTree();
    tlProperties->clear();
    frmSourceTextDiff->Clear();
    frmTargetTextDiff->Clear();
    BeginScriptsReload();
    ScriptRows[0].Clear();
    ScriptRows[1].Clear();
    EndScriptsReload();
    m_unchecked.clear();
    m_root = nullptr;
    --m_updateCounter;
}

void TfmProjectView::FillFromProject()
{
    FillFromRoot(m_project ? m_project->GetRootItem() : nullptr, m_project ? m_project->GetCompareOptions() : nullptr);
}

// Replaces everything shown with the results under root. A null root leaves an empty tree and
// starts no summary. The view keeps plain pointers to root and options, so both must stay valid
// until the next fill or until the view stops using them.
void TfmProjectView::FillFromRoot(TkvlDatabaseItem *root, TkvlCompareOptions *options)
{
    ShowObjectInfo(nullptr);
    frmSourceTextDiff->Clear();
    frmTargetTextDiff->Clear();
    m_root = root;
    m_options = options;
    m_rebuildGuard = true;
    ++m_updateCounter;
    // Undoes the guard and the counter on every way out, including the early return for a null
    // root.
    struct TEndFill {
        TfmProjectView *view;
        ~TEndFill()
        {
            --view->m_updateCounter;
            view->m_rebuildGuard = false;
        }
    } endFill{this};
    TreeModel->ClearTree();
    if (!root)
        return;
    const QString source = root->GetSideCaptionWithSchema(0);
    const QString target = root->GetSideCaptionWithSchema(1);
    TreeModel->SetColumnCaptions(source, target);
    // The tabs name the direction of change: for source A and target B, the first reads "A -> B"
    // and the second "B -> A".
    pcScripts->setTabText(0, source + QStringLiteral(" -> ") + target);
    pcScripts->setTabText(1, target + QStringLiteral(" -> ") + source);
    BeginScriptsReload();
    // Declared after endFill and so destroyed before it: the script reload ends while the tree
    // handlers are still held back.
    struct TEndReload {
        TfmProjectView *view;
        ~TEndReload() { view->EndScriptsReload(); }
    } endReload{this};
    FillScriptDataSet(root, 0, ScriptRows[0]);
    FillScriptDataSet(root, 1, ScriptRows[1]);
    // The new tree starts with no object unchecked, so exclusions from the former results must not
    // carry over to the script filter.
    m_unchecked.clear();
    const bool level1 = AppSettings && AppSettings->GetShowGroupsLevel1();
    const bool level2 = AppSettings && AppSettings->GetShowGroupsLevel2();
    const bool all = AppSettings && AppSettings->GetShowAllNode();
    const bool identical = !(AppSettings && AppSettings->GetHideIdentical());
    TreeModel->BuildResultTree(root, level1, level2, all, identical, options);
    // Filtering waits until the rows, the cleared unchecked set and the tree are all in place; the
    // range ends of the reports are renewed after it.
    RefilterScripts();
    Reports->RenewRangeEnds();
    SummaryTimer.start();
}

// Shows the summary if the user still wants it. Ticking "don't show" clears the matching
// confirmation flag in the settings, which holds for later projects as well.
void TfmProjectView::OnSummaryTimer()
{
    SummaryTimer.stop();
    if (!AppSettings || !m_root)
        return;
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    if (!confirmations.testFlag(encSummary))
        return;
    bool dontShow = false;
    ShowSummaryInfo(dontShow, m_root);
    if (dontShow) {
        confirmations.setFlag(encSummary, false);
        AppSettings->SetConfirmations(confirmations);
    }
}

// Carries changed settings into the view, rebuilding the tree only when one of the cached tree
// settings has changed and the view is visible.
void TfmProjectView::ApplySettings()
{
    TfmChild::ApplySettings();
    if (!AppSettings)
        return;
    const bool visible = isVisible();
    bool rebuild = false;
    // A hidden view leaves its cache untouched. The difference thus remains, and the next call
    // made while the view is visible picks it up and rebuilds.
    auto take = [&](bool &cache, bool value) {
        if (value != cache && visible) {
            cache = value;
            rebuild = true;
        }
    };
    take(m_cacheGroupBySchemas, AppSettings->GetGroupBySchemas());
    take(m_cacheLevel1, AppSettings->GetShowGroupsLevel1());
    take(m_cacheAllNode, AppSettings->GetShowAllNode());
    take(m_cacheLevel2, AppSettings->GetShowGroupsLevel2());
    const bool hideBefore = m_cacheHideIdentical;
    take(m_cacheHideIdentical, AppSettings->GetHideIdentical());
    // The action states the opposite of the setting: hiding identical objects means the show
    // action is unchecked.
    if (hideBefore != m_cacheHideIdentical)
        acShowIdentical->setChecked(!m_cacheHideIdentical);
    if (aForwardNavigation && AppSettings->GetForwardNavigation() != aForwardNavigation->isChecked()) {
        aForwardNavigation->setChecked(AppSettings->GetForwardNavigation());
        if (visible)
            RefilterScripts();
    }
    // One rebuild serves however many settings changed. The counter keeps the handlers quiet while
    // the nodes are replaced.
    if (rebuild && m_root) {
        ++m_updateCounter;
        m_unchecked.clear();
        TreeModel->BuildResultTree(m_root, m_cacheLevel1, m_cacheLevel2, m_cacheAllNode, !m_cacheHideIdentical,
                                   m_options);
        --m_updateCounter;
        // Every box is checked again: the scripts of every object are back.
        RefilterScripts();
    }
    ApplyViewStyles();
    acShowAllNode->setChecked(AppSettings->GetShowAllNode());
    // Level 1 wins if both grouping settings are on; with neither, objects are listed without
    // groups.
    if (AppSettings->GetShowGroupsLevel1())
        acGroupTypeObjects->setChecked(true);
    else if (AppSettings->GetShowGroupsLevel2())
        acGroupObjectsType->setChecked(true);
    else
        acGroupOnlyObjects->setChecked(true);
    ApplyScriptListSettings();
}

void TfmProjectView::ApplyViewStyles()
{
    if (!AppSettings || !AppSettings->GetPreferences())
        return;
    ApplyStyleSheetToView(tlCompareObjects, AppSettings->GetPreferences()->GetGridStyleSheet());
    // QHeaderView also derives from QAbstractItemView, so the search finds the headers too; they
    // are left out to keep the script style off them.
    for (QAbstractItemView *list : pcScripts->findChildren<QAbstractItemView *>())
        if (!qobject_cast<QHeaderView *>(list))
            ApplyScriptListStyle(list);
}

void TfmProjectView::ApplyScriptListStyle(QAbstractItemView *list)
{
    if (AppSettings && AppSettings->GetPreferences())
        ApplyStyleSheetToView(list, AppSettings->GetPreferences()->GetScriptStyleSheet());
}

// Updates the status bar from the project: the first panel shows the file path, or "Unsaved" if
// there is none, and the second shows whether the project is modified.
void TfmProjectView::RefreshView()
{
    TfmChild::RefreshView();
    if (!sbPanels[0])
        return;
    const QString fileName = m_project ? m_project->GetFileName() : QString();
    // The path is cut to the label's present width less 10 pixels, so a 300-pixel label gives it
    // 290.
    sbPanels[0]->setText(fileName.isEmpty()
                             ? LocalizedString(QStringLiteral("sUnsaved"), QStringLiteral("Unsaved"))
                             : ShortenPathToWidth(fileName, sbPanels[0], sbPanels[0]->width() - 10));
    sbPanels[1]->setText(m_project && m_project->IsModified()
                             ? LocalizedString(QStringLiteral("sModified"), QStringLiteral("Modified"))
                             : QString());
}

// Returns 1 for the second script tab and 0 in all other cases, including no tab at all. The
// result serves as index into the per-direction arrays.
int TfmProjectView::GetDirection() const
{
    return pcScripts && pcScripts->currentIndex() == 1 ? 1 : 0;
}

void TfmProjectView::RefreshReports()
{
    Reports->RefreshReports();
}

int TfmProjectView::ReportScriptRowCount() const
{
    const TScriptFilterModel *filter = ScriptFilters[GetDirection() == 1 ? 1 : 0];
    return filter ? filter->rowCount() : 0;
}

// Takes a row number as shown in the filtered list and returns null when it is out of range. The
// filter maps it back to the model: if the first two model rows are filtered out and the order is
// kept, shown row 0 reads model row 2.
const TScriptRow *TfmProjectView::ReportScriptRow(int shown) const
{
    const int direction = GetDirection() == 1 ? 1 : 0;
    const TScriptFilterModel *filter = ScriptFilters[direction];
    if (!filter || !ScriptModels[direction] || shown < 0 || shown >= filter->rowCount())
        return nullptr;
    return ScriptModels[direction]->RowAt(filter->mapToSource(filter->index(shown, 0)).row());
}

// Gives the current row in filtered numbering, the same that ReportScriptRow expects, or -1 if
// there is none. A list showing another model also gives -1, because its row numbers wouldn't fit
// the filter.
int TfmProjectView::ReportCurrentScriptRow() const
{
    const int direction = GetDirection() == 1 ? 1 : 0;
    const TScriptListView *list = GetScriptList();
    const TScriptFilterModel *filter = ScriptFilters[direction];
    if (!list || !filter || list->model() != filter)
        return -1;
    const QModelIndex current = list->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// ---- the placement -----------------------------------------------------------------

namespace
{

// The frame of the view: its MDI sub-window, or the view itself.
QWidget *ProjectViewFrame(const TfmProjectView *view)
{
    // Inside an MDI area the sub-window has the geometry and the minimized or maximized state that
    // the user sees, so placement goes through it.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(view->parentWidget()))
        return sub;
    return const_cast<TfmProjectView *>(view);
}

} // namespace

QRect TfmProjectView::WindowGeometry() const
{
    return ProjectViewFrame(this)->geometry();
}

void TfmProjectView::SetWindowGeometry(const QRect &geometry)
{
    ProjectViewFrame(this)->setGeometry(geometry);
}

bool TfmProjectView::IsNormalState() const
{
    const QWidget *frame = ProjectViewFrame(this);
    return !frame->isMinimized() && !frame->isMaximized();
}

// A hidden dock has no useful width, so the width last set through SetTreePanelWidth is returned
// instead.
int TfmProjectView::TreePanelWidth() const
{
    return dpTree->isVisible() ? dpTree->width() : m_treePanelWidth;
}

void TfmProjectView::SetTreePanelWidth(int width)
{
    m_treePanelWidth = width;
    DockHost->resizeDocks({dpTree}, {width}, Qt::Horizontal);
}

void TfmProjectView::ApplyProjectOptions()
{
    if (m_project && m_project->GetOptions())
        m_project->GetOptions()->ApplyWindowPlacement(this);
}

// Either check can veto the close: a script still running for this project, or a container that
// declines to close it. Saving the tool bars and stopping the summary timer come after both, so a
// refused close leaves the view as it was.
void TfmProjectView::closeEvent(QCloseEvent *e)
{
    if (m_project && TCompareProjectModel::IsScriptExecuting(m_project)) {
        e->ignore();
        return;
    }
    if (m_project && ProjectContainer() && !ProjectContainer()->CloseProject(m_project, this)) {
        e->ignore();
        return;
    }
    SummaryTimer.stop();
    SaveToolbars();
    TfmChild::closeEvent(e);
}

// The frame is watched from here rather than from the constructor, because the view is put into
// its MDI sub-window after it has been constructed.
void TfmProjectView::showEvent(QShowEvent *e)
{
    TfmChild::showEvent(e);
    WatchFrameActivation();
}

// ---- registration ------------------------------------------------------------------

void RegisterProjectViewClass()
{
    TProjectFormClass formClass;
    formClass.Create = [](TCompareProjectModel *project, QWidget *owner) -> QWidget * {
        // The owner may be the MDI area itself or a window that contains one. Without an area the
        // view stays a top-level window, and ProjectViewFrame then returns the view itself.
        QMdiArea *area = qobject_cast<QMdiArea *>(owner);
        if (!area && owner)
            area = owner->findChild<QMdiArea *>();
        auto *view = new TfmProjectView(project);
        if (area)
            area->addSubWindow(view);
        return view;
    };
    formClass.Prepare = [](QWidget *window, TCompareProjectModel *) {
        auto *view = qobject_cast<TfmProjectView *>(window);
        if (!view)
            return;
        // The project's placement is applied before the frame is maximized, and the view is shown
        // before it is filled.
        view->ApplyProjectOptions();
        view->pcScripts->setCurrentIndex(0);
        ProjectViewFrame(view)->showMaximized();
        view->show();
        view->FillFromProject();
        view->RefreshView();
    };
    SetProjectFormClass(pfkProjectView, std::move(formClass));
}
