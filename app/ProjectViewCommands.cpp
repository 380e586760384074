// The commands of the project view: grouping and visibility, the tree's
// expansion, the recompare commands and the tree's context menu.

#include "app/CompareProjectModel.h"
#include "app/ProjectViewF.h"
#include "app/uBaseTree.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"

#include <QAction>
#include <QActionGroup>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QToolBar>
#include <QTreeView>

#include <functional>

// Makes the commands and fills the tree's context menu, in the order the entries are shown.
// pmDBTree and TreeModel must exist before the call; BuildToolBars later puts several of these
// same actions on the bars, so disabling or hiding one affects both places.
void TfmProjectView::BuildActions()
{
    acProjectOptions =
        new QAction(LocalizedString(QStringLiteral("sProjectOptions"), QStringLiteral("Project Options")), this);
    acProjectOptions->setObjectName(QStringLiteral("acProjectOptions"));
    connect(acProjectOptions, &QAction::triggered, this, [this] { EditProjectOptions(); });
    acFullRecompare =
        new QAction(LocalizedString(QStringLiteral("sFullRecompare"), QStringLiteral("Full &Recompare")), this);
    acFullRecompare->setObjectName(QStringLiteral("acFullRecompare"));
    connect(acFullRecompare, &QAction::triggered, this, [this] { FullRecompare(); });

    auto *view = new QMenu(LocalizedString(QStringLiteral("sView"), QStringLiteral("View")), this);
    acShowIdentical =
        view->addAction(LocalizedString(QStringLiteral("sShowIdenticalObjects"), QStringLiteral("Show Identical Objects")));
    acShowIdentical->setCheckable(true);
    // `triggered` is not sent by setChecked, so code can bring the check mark in line with the
    // settings without storing them again. The other checkable entries rely on this too.
    connect(acShowIdentical, &QAction::triggered, this, [this](bool on) { SetShowIdentical(on); });
    auto *grouping = view->addMenu(LocalizedString(QStringLiteral("sGrouping"), QStringLiteral("Grouping")));
    // An action group is exclusive by default: checking one of the three groupings unchecks the
    // one before.
    auto *groups = new QActionGroup(this);
    acGroupTypeObjects = grouping->addAction(
        LocalizedString(QStringLiteral("sDifferenceTypeObjects"), QStringLiteral("Difference Type - Objects")));
    acGroupObjectsType = grouping->addAction(
        LocalizedString(QStringLiteral("sObjectsDifferenceType"), QStringLiteral("Objects - Difference Type")));
    acGroupOnlyObjects =
        grouping->addAction(LocalizedString(QStringLiteral("sOnlyObjects"), QStringLiteral("Only Objects")));
    for (QAction *action : {acGroupTypeObjects, acGroupObjectsType, acGroupOnlyObjects}) {
        action->setCheckable(true);
        groups->addAction(action);
    }
    // Two flags encode the three choices: the first groups by difference type above the objects,
    // the second below them, and with both off the objects stand alone.
    connect(acGroupTypeObjects, &QAction::triggered, this, [this] { SetGrouping(true, false); });
    connect(acGroupObjectsType, &QAction::triggered, this, [this] { SetGrouping(false, true); });
    connect(acGroupOnlyObjects, &QAction::triggered, this, [this] { SetGrouping(false, false); });
    // These have no effect and stay disabled.
    for (const auto &[key, text] : {std::pair{"sDifferenceTypeObjectsType", "Difference Type - Objects - Difference Type"},
                                    std::pair{"sShowDisabled", "Show Disabled"}}) {
        QAction *action = grouping->addAction(LocalizedString(QString::fromLatin1(key), QString::fromLatin1(text)));
        action->setEnabled(false);
    }
    acShowAllNode = view->addAction(
        LocalizedString(QStringLiteral("sShowAllObjectsNode"), QStringLiteral("Show \"All objects\" node")));
    acShowAllNode->setCheckable(true);
    connect(acShowAllNode, &QAction::triggered, this, [this](bool on) { SetShowAllNode(on); });
    acView = new QAction(view->title(), this);
    acView->setObjectName(QStringLiteral("acView"));
    // The action carries the menu, so the same View menu opens from its tool bar button.
    acView->setMenu(view);
    acEditScript = new QAction(LocalizedString(QStringLiteral("sEditScript"), QStringLiteral("Edit Script")), this);
    acEditScript->setObjectName(QStringLiteral("acEditScript"));
    acEditScript->setEnabled(false);

    acHideIdenticalProperties = new QAction(
        LocalizedString(QStringLiteral("sHideIdenticalProperties"), QStringLiteral("Hide Identical Properties")), this);
    acHideIdenticalProperties->setObjectName(QStringLiteral("acHideIdenticalProperties"));
    acHideIdenticalProperties->setCheckable(true);
    acHideIdenticalProperties->setEnabled(false);
    connect(acHideIdenticalProperties, &QAction::triggered, this, [this] { ShowObjectInfo(FocusedNode()); });

    bbRecompareItem = pmDBTree->addAction(LocalizedString(QStringLiteral("sRecompare"), QStringLiteral("Recompare")));
    bbRecompareItem->setObjectName(QStringLiteral("bbRecompareItem"));
    // Stays hidden until UpdateTreePopup finds an object kind at the focused node.
    bbRecompareItem->setVisible(false);
    connect(bbRecompareItem, &QAction::triggered, this, [this] {
        // The node is the one UpdateTreePopup remembered, not the focus at the time of the click.
        // It is null when no kind was found or after a recompare has used it.
        if (m_recompareNode)
            RecompareKindOf(m_recompareNode);
    });
    acQuickReport =
        pmDBTree->addAction(LocalizedString(QStringLiteral("sShowQuickReport"), QStringLiteral("Show quick report")));
    acQuickReport->setObjectName(QStringLiteral("acQuickReport"));
    connect(acQuickReport, &QAction::triggered, this, [this] { ShowQuickReport(); });
    acExpandNode = pmDBTree->addAction(LocalizedString(QStringLiteral("sExpandNode"), QStringLiteral("Expand Node")));
    acExpandNode->setObjectName(QStringLiteral("acExpandNode"));
    connect(acExpandNode, &QAction::triggered, this, [this] { ExpandNode(); });
    acCollapseNode =
        pmDBTree->addAction(LocalizedString(QStringLiteral("sCollapseNode"), QStringLiteral("Collapse Node")));
    acCollapseNode->setObjectName(QStringLiteral("acCollapseNode"));
    connect(acCollapseNode, &QAction::triggered, this, [this] { CollapseNode(); });
    acFullExpand = pmDBTree->addAction(LocalizedString(QStringLiteral("sFullExpand"), QStringLiteral("Full Expand")));
    acFullExpand->setObjectName(QStringLiteral("acFullExpand"));
    connect(acFullExpand, &QAction::triggered, this, [this] { ExpandNode(); });
    acFullCollapse =
        pmDBTree->addAction(LocalizedString(QStringLiteral("sFullCollapse"), QStringLiteral("Full Collapse")));
    acFullCollapse->setObjectName(QStringLiteral("acFullCollapse"));
    connect(acFullCollapse, &QAction::triggered, this, [this] { FullCollapse(); });
    // The tree's own events change what these can do.
    connect(TreeModel, &QAbstractItemModel::modelReset, this, [this] { UpdateActions(); });
    connect(TreeModel, &QAbstractItemModel::rowsInserted, this, [this] { UpdateActions(); });
    connect(TreeModel, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateActions(); });
    // Sets the first state of the commands, as no model signal may have come yet. It has to follow
    // the creation of every action that UpdateActions touches.
    UpdateActions();
}

// Node commands follow the focused node, while the full ones need just a first row. With a filled
// tree and no focus, for example, Full Collapse is enabled and Collapse Node is not.
void TfmProjectView::UpdateActions()
{
    TResultNode *node = FocusedNode();
    const bool hasFirst = TreeModel->index(0, 0).isValid();
    acExpandNode->setEnabled(node != nullptr);
    acCollapseNode->setEnabled(node != nullptr);
    acFullExpand->setEnabled(hasFirst);
    acFullCollapse->setEnabled(hasFirst);
    // A focused node may lack Info, and grouping or kind nodes have no properties to hide, so all
    // three conditions are needed.
    acHideIdenticalProperties->setEnabled(node && node->Info && node->Info->IsObjectNode());
}

void TfmProjectView::EditProjectOptions()
{
    if (m_project)
        m_project->EditProjectOptions();
}

// The search starts at the node itself and climbs through the parents: a kind node answers itself,
// an object below it answers that kind, and a node above the kinds answers nullptr. Info is
// checked on the way, so callers may use the result's Info without a test.
TResultNode *TfmProjectView::KindNodeOf(TResultNode *node)
{
    for (TResultNode *n = node; n; n = n->Parent) {
        if (n->Info && n->Info->IsObjectKindNode())
            return n;
    }
    return nullptr;
}

// Fits the Recompare entry to the node focused now, so it must run before the menu is shown. It
// first goes back to the hidden, plain entry; the early return then cannot leave the kind of an
// earlier node behind.
void TfmProjectView::UpdateTreePopup()
{
    bbRecompareItem->setVisible(false);
    bbRecompareItem->setText(LocalizedString(QStringLiteral("sRecompare"), QStringLiteral("Recompare")));
    m_recompareNode = nullptr;
    TResultNode *node = FocusedNode();
    if (!node || !node->Info)
        return;
    if (TResultNode *kind = KindNodeOf(node); kind && kind->Info->GetCollection()) {
        m_recompareNode = kind;
        // The text is built from the plain word again and not appended to the present one, so
        // captions do not pile up. A collection captioned "Tables" gives "Recompare Tables".
        bbRecompareItem->setText(LocalizedString(QStringLiteral("sRecompare"), QStringLiteral("Recompare")) +
                                 QStringLiteral(" ") + kind->Info->GetCollection()->GetCaption());
        bbRecompareItem->setVisible(true);
    }
}

// Takes a kind node or any node below one. Without a project, a kind or its collection nothing
// happens, and the project's touched types stay as they were.
void TfmProjectView::RecompareKindOf(TResultNode *node)
{
    TResultNode *kind = KindNodeOf(node);
    if (!m_project || !kind || !kind->Info->GetCollection())
        return;
    // Copied before the recompare starts, so nothing after this point reads the node again.
    const TkvlObjectType type = kind->Info->GetCollection()->ObjectType;
    // Forgets the remembered node, so another trigger does nothing until UpdateTreePopup has
    // picked one anew.
    m_recompareNode = nullptr;
    // The set still holds every kind of the comparison that filled the
    // view: only this kind is loaded again.
    m_project->GetTouchedTypes().Clear();
    m_project->GetTouchedTypes().Add(type);
    // Rebuilding would make every collection anew and load only this kind:
    // the kind is recompared in its collection, the others stay.
    m_project->Recompare(false);
}

void TfmProjectView::FullRecompare()
{
    if (!m_project || !m_project->GetRootItem())
        return;
    TkvlObjectTypeSet types;
    // RecompareKindOf may have cut the touched types down to one kind. Adding the types found
    // below the root brings the rest back: a set holding just tables, over a tree with tables and
    // views, becomes both. Nothing is cleared first, so types already in the set stay.
    m_project->GetRootItem()->GetChildObjectTypes(types);
    m_project->GetTouchedTypes().Add(types);
    // Unlike the recompare of a single kind, this one has the collections made anew, which is
    // right here because all the kinds are loaded again.
    m_project->Recompare(true);
}

// Both flags are stored before the view is updated once, so it does not pass through a mixture of
// the old and the new grouping. Without settings the command has no effect.
void TfmProjectView::SetGrouping(bool level1, bool level2)
{
    if (!AppSettings)
        return;
    AppSettings->SetShowGroupsLevel1(level1);
    AppSettings->SetShowGroupsLevel2(level2);
    ApplySettings();
}

void TfmProjectView::SetShowAllNode(bool on)
{
    if (!AppSettings)
        return;
    AppSettings->SetShowAllNode(on);
    ApplySettings();
}

void TfmProjectView::SetShowIdentical(bool on)
{
    if (!AppSettings)
        return;
    // The menu entry says "show" while the setting says "hide", so the value is turned round:
    // checking the entry stores false.
    AppSettings->SetHideIdentical(!on);
    ApplySettings();
}

namespace
{

// Opens or closes `index` with everything below it. The index must be in column 0, as the rows of
// a node hang below that column. The closing branch blocks the tree's own signals for its whole
// run, so the caller sets the focus afterwards.
void ExpandWithDescendants(QTreeView *tree, const QModelIndex &index, bool expand)
{
    if (expand) {
        tree->expandRecursively(index);
        return;
    }
    // Each collapsing node would take the focus, and a focused node inside
    // a closed one opens it again: the focus moves once, at the end.
    const QSignalBlocker blocker(tree);
    // A std::function, because the lambda has to call itself through a name it captures.
    std::function<void(const QModelIndex &)> collapse = [&](const QModelIndex &node) {
        tree->collapse(node);
        // The rows below are visited although their parent is closed by now: QTreeView remembers
        // which hidden nodes were open and would show them open again when the parent is next
        // expanded.
        const int rows = tree->model()->rowCount(node);
        for (int i = 0; i < rows; ++i)
            collapse(tree->model()->index(i, 0, node));
    };
    collapse(index);
}

} // namespace

void TfmProjectView::ExpandNode()
{
    // The focus can be in any column of the row, but children belong to column 0. Without a
    // focused row the index is invalid and the command ends.
    const QModelIndex index = tlCompareObjects->currentIndex().siblingAtColumn(0);
    if (!index.isValid())
        return;
    // The node is kept across the expansion instead of its index, and the index is asked for again
    // afterwards.
    TResultNode *node = TreeModel->NodeOf(index);
    ExpandWithDescendants(tlCompareObjects, index, true);
    // Each node that opens takes the focus: it goes back to the node the
    // command expanded.
    tlCompareObjects->setCurrentIndex(TreeModel->IndexOf(node));
}

void TfmProjectView::CollapseNode()
{
    const QModelIndex index = tlCompareObjects->currentIndex().siblingAtColumn(0);
    if (!index.isValid())
        return;
    ExpandWithDescendants(tlCompareObjects, index, false);
    // Done after the signals are unblocked again, so the tree reports the focus in the normal way,
    // on the first column of the closed node.
    tlCompareObjects->setCurrentIndex(index);
}

void TfmProjectView::FullCollapse()
{
    const QModelIndex first = TreeModel->index(0, 0);
    if (!first.isValid())
        return;
    // Keeps the steps in between from being painted. The early return stands before this line, so
    // it cannot leave the tree with updates switched off.
    tlCompareObjects->setUpdatesEnabled(false);
    ExpandWithDescendants(tlCompareObjects, first, false);
    tlCompareObjects->setCurrentIndex(first);
    // Opens the first row again after everything below it was closed, so its direct children stay
    // visible. A first row with three kinds ends up as four lines, however deep the tree was open
    // before.
    tlCompareObjects->expand(first);
    tlCompareObjects->setUpdatesEnabled(true);
}

// Builds the document from the tree as it is at the time of the call, in the tree's own font. With
// no page size set, QTextDocument divides the text into pages to suit the printer.
void TfmProjectView::PrintQuickReport(QPrinter *printer)
{
    QTextDocument document;
    document.setDefaultFont(tlCompareObjects->font());
    document.setHtml(ResultTreeHtml(*TreeModel));
    document.print(printer);
}

void TfmProjectView::ShowQuickReport()
{
    // Declared before the preview, which keeps a pointer to it: locals are destroyed in reverse
    // order, so the printer outlives the dialog.
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The dialog sends this when it first needs its pages and again when the page setup changes,
    // so PrintQuickReport can run several times for one preview and must not depend on earlier
    // runs.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *target) { PrintQuickReport(target); });
    preview.exec();
}
