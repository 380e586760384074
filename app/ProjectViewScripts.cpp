// The script lists of the project view: the two lists with their SQL
// cells, how they follow the focused node and the check boxes of the
// result tree, reordering, joining and running the scripts, handing them
// to the script editor window, and the recompare of what a run touched.

#include "app/ProjectViewScripts.h"

#include "app/CompareProjectModel.h"
#include "app/ErrorHandler.h"
#include "app/ProjectViewF.h"
#include "app/uBaseTree.h"
#include "app/uSyntaxMemo.h"
#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/BaseScriptExecuter.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/ScriptErrorFm.h"
#include "gui/TextDiffView.h"
#include "gui/vtDialogs.h"
#include "metadata/Statements.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <QSet>

#include <algorithm>

// ---- the list model ----------------------------------------------------------------

TScriptListModel::TScriptListModel(TScriptRowStore &store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
}

// Only the invisible root has rows, and the count is read from the store at each call. The model
// keeps no copy of its own that could fall out of step with the store.
int TScriptListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_store.Count();
}

// Gives null for a row outside 0..Count()-1, so callers can pass unchecked numbers. The pointer
// leads into the store itself: use it at once and do not keep it over a reload or a move.
const TScriptRow *TScriptListModel::RowAt(int row) const
{
    return row >= 0 && row < m_store.Count() ? &m_store.Row(row) : nullptr;
}

namespace
{

// The state image and the kind image of a row side by side.
QPixmap ScriptRowImages(const TScriptRow &row)
{
    const TdmImages *images = dmImages();
    if (!images)
        return {};
    // The row's Image is not an index into MenuImages; ObjectImage turns it into one. StateImage
    // is used as an index as it stands.
    const int kind = ObjectImage(row.Image);
    // Either number may lie outside the image list, which means that half has no picture. The
    // bounds test also keeps QList::at below from being called with a bad index.
    const bool hasState = row.StateImage >= 0 && row.StateImage < images->MenuImages.size();
    const bool hasKind = kind >= 0 && kind < images->MenuImages.size();
    if (!hasState && !hasKind)
        return {};
    // Always two images wide, even when one half stays empty, so the kind images of all rows line
    // up. BuildScriptLists gives the list the same icon size.
    QPixmap pixmap(2 * kSmallImageSize, kSmallImageSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    if (hasState)
        painter.drawPixmap(0, 0, images->MenuImages.at(row.StateImage));
    if (hasKind)
        painter.drawPixmap(kSmallImageSize, 0, images->MenuImages.at(kind));
    return pixmap;
}

} // namespace

QVariant TScriptListModel::data(const QModelIndex &index, int role) const
{
    const TScriptRow *row = index.isValid() ? RowAt(index.row()) : nullptr;
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case ScriptRole:
        return row->Script;
    case Qt::DecorationRole: {
        const QPixmap images = ScriptRowImages(*row);
        // A null pixmap becomes an invalid QVariant, so the view sees no decoration at all instead
        // of an empty picture.
        return images.isNull() ? QVariant() : QVariant(images);
    }
    case ImageRole:
        return row->Image;
    case StateImageRole:
        return row->StateImage;
    case ObjectRole:
        // The compare item travels as a bare void pointer, null for a row without one.
        // FocusedScriptItem and BuildScriptText cast it back to TkvlCompareItem, so a change of
        // the pointer's type here must be made there too.
        return QVariant::fromValue(static_cast<void *>(row->Object));
    default:
        return {};
    }
}

Qt::ItemFlags TScriptListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows can be dragged but are not drop targets for Qt: TScriptListView decides about drops in
    // its own event handlers and does not need ItemIsDropEnabled.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

// The store may be refilled only between this call and EndReload, which must follow. The reset
// makes the attached views drop their current row and selection; EndScriptsReload sets a current
// row again.
void TScriptListModel::BeginReload()
{
    beginResetModel();
}

void TScriptListModel::EndReload()
{
    endResetModel();
}

// Moves one row so that it ends at position "to" of the store. Equal or out-of-range positions do
// nothing; beginMoveRows would refuse a move onto itself, and endMoveRows must not be called then.
void TScriptListModel::MoveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_store.Count() || to >= m_store.Count())
        return;
    // Qt wants the row before which the moved one is put, counted before the move. From 1 to 3
    // that is 4, as the gap at 1 closes afterwards; from 3 to 1 it is simply 1.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    m_store.Move(from, to);
    endMoveRows();
}

// ---- the filter --------------------------------------------------------------------

TScriptFilterModel::TScriptFilterModel(TAcceptTest accept, QObject *parent)
    : QSortFilterProxyModel(parent), m_accept(std::move(accept))
{
    // What is accepted depends on the view's focused node and check boxes, which the source model
    // knows nothing about. Filtering anew is therefore asked for explicitly, through SetFiltered.
    setDynamicSortFilter(false);
}

void TScriptFilterModel::SetFiltered(bool on)
{
    // The filter is invalidated even when the switch keeps its value, since the answers of the
    // accept test may have changed in the meantime.
    m_filtered = on;
    invalidateFilter();
}

// With the filter off, or without a test, each row passes. With it on, the decision is left to the
// test given to the constructor, which sees the row's object and not its text.
bool TScriptFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!m_filtered || !m_accept || sourceParent.isValid())
        return true;
    // The cast is unchecked: the source model must be a TScriptListModel, as BuildScriptLists sets
    // it.
    const auto *model = static_cast<const TScriptListModel *>(sourceModel());
    const TScriptRow *row = model ? model->RowAt(sourceRow) : nullptr;
    return row && m_accept(row->Object);
}

// ---- the list ----------------------------------------------------------------------

TScriptListView::TScriptListView(QWidget *parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scripts may take a different number of lines, so each row is measured.
    // ApplyScriptListSettings turns this to uniform heights when the automatic row height is off.
    setUniformRowHeights(false);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // With a move action the view would try to remove the dragged rows itself once the drag ends.
    // As a copy, the drag changes nothing, and the reordering is left to DropRequested.
    setDefaultDropAction(Qt::CopyAction);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(true);
}

// The list knows nothing about scripts, so it turns these keys into signals that the project view
// answers. Ctrl+Up and Ctrl+Down are consumed, which keeps the base class from moving the current
// row as well; Ctrl+Enter goes to the base class.
void TScriptListView::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers().testFlag(Qt::ControlModifier);
    if (ctrl && e->key() == Qt::Key_Up) {
        emit MoveUpRequested();
        e->accept();
        return;
    }
    if (ctrl && e->key() == Qt::Key_Down) {
        emit MoveDownRequested();
        e->accept();
        return;
    }
    if (!ctrl && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit OpenRequested();
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

// Takes a drag only from this same list and only with exactly one selected row, because
// DropRequested carries a single source row. An unset AcceptsDrops counts as consent.
bool TScriptListView::CanTakeDrop(const QDropEvent *e) const
{
    return e->source() == this && (!AcceptsDrops || AcceptsDrops()) && selectionModel() &&
           selectionModel()->selectedRows().size() == 1;
}

void TScriptListView::dragEnterEvent(QDragEnterEvent *e)
{
    if (CanTakeDrop(e))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TScriptListView::dragMoveEvent(QDragMoveEvent *e)
{
    // The empty space below the last row gives an invalid index and is refused: a drop needs a row
    // whose place it takes. dropEvent makes the same two tests again before it acts.
    if (CanTakeDrop(e) && indexAt(e->position().toPoint()).isValid())
        e->acceptProposedAction();
    else
        e->ignore();
}

void TScriptListView::dropEvent(QDropEvent *e)
{
    const QModelIndex target = indexAt(e->position().toPoint());
    if (!CanTakeDrop(e) || !target.isValid()) {
        e->ignore();
        return;
    }
    // CanTakeDrop has just made sure that there is exactly one selected row, so front() is valid
    // and is the dragged one. Both rows sent on are positions in the filtered list, not in the
    // store.
    const int from = selectionModel()->selectedRows().front().row();
    // Nothing of the model's own drop handling: the row moves.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    emit DropRequested(from, target.row());
}

// ---- the view's part ---------------------------------------------------------------

namespace
{

// csNotClassified serves as the mark for "do not filter by state". It can therefore not be used to
// ask for the scripts of just that state.
constexpr int kAnyState = csNotClassified;

// The cursor while a script runs; the one before it afterwards.
struct TScriptCursor {
    // Qt stacks override cursors, so these objects may be nested: HandleScriptError puts an arrow
    // over the wait cursor of a run, and its end brings the wait cursor back. Copying is forbidden
    // because each push needs exactly one pop.
    explicit TScriptCursor(Qt::CursorShape shape) { QApplication::setOverrideCursor(shape); }
    ~TScriptCursor() { QApplication::restoreOverrideCursor(); }
    TScriptCursor(const TScriptCursor &) = delete;
    TScriptCursor &operator=(const TScriptCursor &) = delete;
};

// Watches the result tree's presses in the check column and the view's
// activation (its own, or its MDI frame's).
class TProjectViewWatcher : public QObject
{
public:
    // The view is the parent, so the watcher is deleted with it and m_view needs no test for null.
    TProjectViewWatcher(TfmProjectView *view) : QObject(view), m_view(view) {}

    bool eventFilter(QObject *watched, QEvent *e) override
    {
        // Mouse events reach the tree's viewport while keys reach the tree itself, hence the two
        // separate branches. The filter is installed on both and on the view.
        if (watched == m_view->tlCompareObjects->viewport())
            return FilterTreeMouse(e);
        if (watched == m_view->tlCompareObjects && e->type() == QEvent::KeyPress) {
            // Space on the check column goes the way of a press.
            const auto *key = static_cast<QKeyEvent *>(e);
            const QModelIndex current = m_view->tlCompareObjects->currentIndex();
            if ((key->key() == Qt::Key_Space || key->key() == Qt::Key_Select) && current.isValid() &&
                current.column() == clmnChecked) {
                // Returning true afterwards keeps the key from the tree, whose own handling could
                // toggle the box once more.
                RunGuarded([&] { m_view->ToggleNodeCheck(m_view->TreeModel->NodeOf(current)); });
                return true;
            }
        }
        // Deferred to the next turn of the event loop, because the activation may lead to a modal
        // question and should be finished by then. With the view as context, the call is dropped
        // if the view is deleted first.
        if (e->type() == QEvent::WindowActivate)
            QTimer::singleShot(0, m_view, [view = m_view] { view->ProjectViewActivated(); });
        return false;
    }

private:
    bool FilterTreeMouse(QEvent *e)
    {
        // Moves, wheel and paint events are none of its concern and go on to the tree.
        const QEvent::Type type = e->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
            type != QEvent::MouseButtonDblClick)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(e);
        const QModelIndex index = m_view->tlCompareObjects->indexAt(mouse->position().toPoint());
        // Presses in other columns, or beside the rows, keep their normal effect of focusing and
        // selecting. A press in the check column does not get that far, so ticking a box leaves
        // the focused row where it was.
        if (!index.isValid() || index.column() != clmnChecked)
            return false;
        // The check column's press is ours alone; its release and double
        // click would toggle the box a second time.
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            RunGuarded([&] { m_view->ToggleNodeCheck(m_view->TreeModel->NodeOf(index)); });
        // Swallows all three event types and the other mouse buttons too; just the left press
        // toggles.
        return true;
    }

    TfmProjectView *m_view;
};

// The item must not be null; ScriptRowAccepted deals with rows without an item before it asks.
bool IsDatabaseScriptItem(const TkvlCompareItem *item)
{
    return item->AsDatabaseItem() || item->GetObjectType() == otDatabase;
}

// The schema an item counts under: its own, or for a part without one
// (a column, an index) that of the nearest owner that has one.
QString ScriptItemSchema(const TkvlCompareItem *item)
{
    // For an index without a schema the loop steps to its collection's Owner, the table, and takes
    // the table's schema. It ends empty at a database item or at an item without a collection, and
    // such scripts are hidden while a schema filter is set.
    for (const TkvlCompareItem *i = item; i && !i->AsDatabaseItem();) {
        const QString schema = i->GetObjectSchema();
        if (!schema.isEmpty())
            return schema;
        const TkvlCompareItemsCollection *collection = i->GetItemsCollection();
        i = collection ? collection->Owner : nullptr;
    }
    return QString();
}

} // namespace

// Builds, for each direction, the chain from the row store through the list model and the filter
// to the list. It needs the pages of pcScripts to exist and must run before BuildScriptActions,
// which connects to the selection models that setModel creates here.
void TfmProjectView::BuildScriptLists()
{
    TScriptListView *lists[2] = {nullptr, nullptr};
    for (int direction = 0; direction < 2; ++direction) {
        auto *list = new TScriptListView;
        list->setObjectName(direction == 0 ? QStringLiteral("tlScriptsM2T") : QStringLiteral("tlScriptsT2M"));
        // The program's fixed-width font, whatever the application font.
        QFont font(QStringLiteral("Courier New"));
        font.setStyleHint(QFont::TypeWriter);
        font.setPointSize(10);
        list->setFont(font);
        list->setProperty(kKeepOwnFontProperty, true);
        ApplyScriptListStyle(list);
        ScriptModels[direction] = new TScriptListModel(ScriptRows[direction], this);
        // The test reads the view's filter fields at the moment of filtering. Changing those
        // fields has no visible effect until RefilterScripts runs.
        ScriptFilters[direction] = new TScriptFilterModel(
            [this](const TkvlCompareItem *item) { return ScriptRowAccepted(item); }, this);
        ScriptFilters[direction]->setSourceModel(ScriptModels[direction]);
        list->setModel(ScriptFilters[direction]);
        ScriptCells[direction] = new TcxCustonSyntaxMemo(list);
        list->setItemDelegate(ScriptCells[direction]);
        list->setIconSize(QSize(2 * kSmallImageSize, kSmallImageSize));
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // A drop is acted on through the current page's list, so the list of the other page must
        // refuse it.
        list->AcceptsDrops = [this, list] { return GetScriptList() == list; };
        // The page index is the direction: 0 for tlScriptsM2T, 1 for tlScriptsT2M. The arrays of
        // stores, models, filters and cells use the same index, so the pages must not be
        // reordered.
        QWidget *page = pcScripts->widget(direction);
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        lists[direction] = list;
    }
    tlScriptsM2T = lists[0];
    tlScriptsT2M = lists[1];
    // The commands act on the list of the current page, so their enabled state is worked out anew
    // when the page changes. Focus follows only when the list is visible and can take it.
    connect(pcScripts, &QTabWidget::currentChanged, this, [this] {
        TScriptListView *list = GetScriptList();
        if (list->isVisible() && list->focusPolicy() != Qt::NoFocus)
            list->setFocus();
        UpdateScriptActions();
    });
    auto *watcher = new TProjectViewWatcher(this);
    tlCompareObjects->viewport()->installEventFilter(watcher);
    tlCompareObjects->installEventFilter(watcher);
    installEventFilter(watcher);
    m_viewWatcher = watcher;
}

// Takes the chain down from its visible end: first the lists, then each filter, then the model
// under it, so that nothing is deleted while something still shows it. The pointers are cleared,
// and a second call does nothing.
void TfmProjectView::ReleaseScriptLists()
{
    delete tlScriptsM2T;
    delete tlScriptsT2M;
    tlScriptsM2T = tlScriptsT2M = nullptr;
    for (int direction = 0; direction < 2; ++direction) {
        delete ScriptFilters[direction];
        delete ScriptModels[direction];
        ScriptFilters[direction] = nullptr;
        ScriptModels[direction] = nullptr;
        ScriptCells[direction] = nullptr;
    }
}

void TfmProjectView::BuildScriptActions()
{
    // Makes one command: the key looks up the translated text, and the English text goes along
    // with it. An image number outside the list, or a missing image module, gives a command
    // without an icon.
    auto action = [this](const char *name, const char *key, const char *text, int image) {
        auto *a = new QAction(LocalizedString(QString::fromLatin1(key), QString::fromLatin1(text)), this);
        a->setObjectName(QString::fromLatin1(name));
        if (dmImages() && image >= 0 && image < dmImages()->MenuImages.size())
            a->setIcon(QIcon(dmImages()->MenuImages.at(image)));
        return a;
    };
    aExecuteScript = action("aExecuteScript", "sExecuteSelectedScripts", "Execute Selected Scripts", 100);
    aExecuteAllScripts = action("aExecuteAllScripts", "sExecuteAllScripts", "Execute All Scripts", 101);
    aOpenAllScripts =
        action("aOpenAllScripts", "sOpenAllScriptsInEditor", "Open All Scripts in SQL Script Editor", 102);
    aOpenSelectedScripts = action("aOpenSelectedScripts", "sOpenSelectedScriptsInEditor",
                                  "Open Selected Scripts in SQL Script Editor", 103);
    aMoveScriptUp = action("aMoveScriptUp", "sMoveScriptUp", "Move Script Up", 104);
    aMoveScriptDown = action("aMoveScriptDown", "sMoveScriptDown", "Move Script Down", 105);
    aMoveScriptFirst = action("aMoveScriptFirst", "sMoveScriptFirst", "Move Script First", 106);
    aMoveScriptLast = action("aMoveScriptLast", "sMoveScriptLast", "Move Script Last", 107);
    aFindInDBTree = action("aFindInDBTree", "sFindInDBTree", "Find in DB Tree", 108);
    aCopy = action("aCopy", "sCopy", "&Copy", 110);
    aForwardNavigation =
        action("aForwardNavigation", "sShowObjectRelatedScriptsOnly", "Show object related scripts only", 109);
    aForwardNavigation->setCheckable(true);
    // The check mark starts from the setting. The slot below hangs on triggered, which setChecked
    // does not emit, so setting the mark here or later never flips the setting.
    aForwardNavigation->setChecked(AppSettings && AppSettings->GetForwardNavigation());

    connect(aExecuteScript, &QAction::triggered, this, GuardedSlot([this] { ExecuteSelectedScripts(); }));
    connect(aExecuteAllScripts, &QAction::triggered, this, GuardedSlot([this] { ExecuteAllScripts(); }));
    connect(aOpenAllScripts, &QAction::triggered, this, GuardedSlot([this] { OpenAllScripts(); }));
    connect(aOpenSelectedScripts, &QAction::triggered, this, GuardedSlot([this] { OpenSelectedScripts(); }));
    connect(aMoveScriptUp, &QAction::triggered, this, GuardedSlot([this] { MoveScripts(smUp); }));
    connect(aMoveScriptDown, &QAction::triggered, this, GuardedSlot([this] { MoveScripts(smDown); }));
    connect(aMoveScriptFirst, &QAction::triggered, this, GuardedSlot([this] { MoveScripts(smFirst); }));
    connect(aMoveScriptLast, &QAction::triggered, this, GuardedSlot([this] { MoveScripts(smLast); }));
    connect(aFindInDBTree, &QAction::triggered, this, GuardedSlot([this] { FindInDBTree(); }));
    connect(aCopy, &QAction::triggered, this, GuardedSlot([this] { CopyScripts(); }));
    connect(aForwardNavigation, &QAction::triggered, this, GuardedSlot([this] { ToggleForwardNavigation(); }));

    // The lists' context menu.
    pmScripts = new QMenu(this);
    pmScripts->addAction(aFindInDBTree);
    pmScripts->addSeparator();
    pmScripts->addActions({aExecuteScript, aExecuteAllScripts});
    pmScripts->addSeparator();
    pmScripts->addActions({aOpenAllScripts, aOpenSelectedScripts});
    pmScripts->addSeparator();
    pmScripts->addActions({aMoveScriptUp, aMoveScriptDown, aMoveScriptFirst, aMoveScriptLast});
    pmScripts->addSeparator();
    pmScripts->addAction(aCopy);
    // The tree's: the scripts into the editor first, the filter switch last.
    if (pmDBTree) {
        // The list of actions is taken before anything is added, so that its front is the menu's
        // old first entry. For an empty menu insertAction gets null and appends.
        const QList<QAction *> treeActions = pmDBTree->actions();
        pmDBTree->insertAction(treeActions.isEmpty() ? nullptr : treeActions.front(), aOpenAllScripts);
        pmDBTree->addSeparator();
        pmDBTree->addAction(aForwardNavigation);
    }
    // The project's tool bar: the open, execute and move commands.
    AddBarCommands(bpScripts, {aOpenAllScripts, aOpenSelectedScripts, aExecuteScript, aExecuteAllScripts,
                               aMoveScriptUp, aMoveScriptDown, aMoveScriptFirst, aMoveScriptLast});

    for (TScriptListView *list : {tlScriptsM2T, tlScriptsT2M}) {
        const int direction = list == tlScriptsM2T ? 0 : 1;
        // The states are refreshed just before the menu opens. The position is relative to the
        // viewport of the scroll area, so it is mapped from there and not from the list.
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint &pos) {
            UpdateScriptActions();
            pmScripts->popup(list->viewport()->mapToGlobal(pos));
        });
        connect(list, &TScriptListView::MoveUpRequested, this, GuardedSlot([this] { MoveScripts(smUp); }));
        connect(list, &TScriptListView::MoveDownRequested, this, GuardedSlot([this] { MoveScripts(smDown); }));
        connect(list, &TScriptListView::OpenRequested, this, GuardedSlot([this] { OpenSelectedScripts(); }));
        connect(list, &QAbstractItemView::doubleClicked, this, GuardedSlot([this] { OpenSelectedScripts(); }));
        connect(list, &TScriptListView::DropRequested, this,
                [this](int from, int to) { RunGuarded([&] { DropScript(from, to); }); });
        // These connections belong to the selection model that exists now. Giving the list another
        // model later would create a new selection model, and they would have to be made again.
        connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, direction] { RunGuarded([&] { OnScriptFocused(direction); }); });
        connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { UpdateScriptActions(); });
        for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(ScriptFilters[direction])}) {
            // The commands depend on whether the filtered list has rows, so each change of its
            // content has to update them. A row moved in the source model reaches the filter's
            // listeners as layoutChanged.
            connect(model, &QAbstractItemModel::modelReset, this, [this] { UpdateScriptActions(); });
            connect(model, &QAbstractItemModel::rowsInserted, this, [this] { UpdateScriptActions(); });
            connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { UpdateScriptActions(); });
            connect(model, &QAbstractItemModel::layoutChanged, this, [this] { UpdateScriptActions(); });
        }
    }
    // Comes last, when lists, cells and actions all exist.
    ApplyScriptListSettings();
    UpdateScriptActions();
}

// ---- pages and rows ----------------------------------------------------------------

TScriptListView *TfmProjectView::GetScriptList() const
{
    // Null before the lists are built and after ReleaseScriptLists; several callers test for that.
    return GetDirection() == 0 ? tlScriptsM2T : tlScriptsT2M;
}

TScriptRowStore &TfmProjectView::GetScriptDataSet()
{
    return ScriptRows[GetDirection()];
}

void TfmProjectView::SetDirection(int direction)
{
    pcScripts->setCurrentIndex(direction == 1 ? 1 : 0);
}

// Resets both models, whichever page is shown. The row stores may be changed between this call and
// EndScriptsReload, and each call needs its counterpart, or the models stay in the middle of a
// reset.
void TfmProjectView::BeginScriptsReload()
{
    for (TScriptListModel *model : ScriptModels) {
        if (model)
            model->BeginReload();
    }
}

void TfmProjectView::EndScriptsReload()
{
    for (TScriptListModel *model : ScriptModels) {
        if (model)
            model->EndReload();
    }
    for (TScriptListView *list : {tlScriptsM2T, tlScriptsT2M}) {
        // The reset has cleared the current row, so the first one becomes current, without being
        // selected. SelectedScriptPositions falls back on the current row, so the commands for
        // selected scripts work right after a reload.
        if (list && list->model()->rowCount() > 0)
            list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    }
    UpdateScriptActions();
}

// The positions are rows of the filtered list in rising order. MoveScripts relies on that order
// when it takes front() and back() as the ends of the block.
QList<int> TfmProjectView::SelectedScriptPositions() const
{
    QList<int> positions;
    TScriptListView *list = GetScriptList();
    if (!list || !list->selectionModel())
        return positions;
    for (const QModelIndex &index : list->selectionModel()->selectedRows())
        positions << index.row();
    // Without a selection the current row stands for it, so a command can work on the focused
    // script alone.
    if (positions.isEmpty() && list->currentIndex().isValid())
        positions << list->currentIndex().row();
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Makes the first given position the current row and selects exactly the given ones; an empty list
// clears the selection. The positions must be valid rows of the shown list.
void TfmProjectView::SelectScriptPositions(const QList<int> &positions)
{
    TScriptListView *list = GetScriptList();
    QItemSelectionModel *selection = list->selectionModel();
    QItemSelection rows;
    for (int position : positions) {
        const QModelIndex index = list->model()->index(position, 0);
        rows.select(index, index);
    }
    // NoUpdate keeps this step from touching the selection, which the next statement replaces as a
    // whole.
    if (!positions.isEmpty())
        selection->setCurrentIndex(list->model()->index(positions.front(), 0), QItemSelectionModel::NoUpdate);
    selection->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!positions.isEmpty())
        list->scrollTo(list->model()->index(positions.front(), 0));
}

// Null without a current row, and also for a row that has no object behind it. Callers have to be
// ready for both.
const TkvlCompareItem *TfmProjectView::FocusedScriptItem() const
{
    TScriptListView *list = GetScriptList();
    const QModelIndex index = list ? list->currentIndex() : QModelIndex();
    if (!index.isValid())
        return nullptr;
    return static_cast<const TkvlCompareItem *>(index.data(TScriptListModel::ObjectRole).value<void *>());
}

void TfmProjectView::UpdateScriptActions()
{
    // The page and model signals can arrive before BuildScriptActions has made the actions.
    if (!aExecuteScript)
        return;
    TScriptListView *list = GetScriptList();
    const bool hasRow = list && list->model()->rowCount() > 0;
    const bool focused = list && list->currentIndex().isValid();
    // Because of the fallback in SelectedScriptPositions, this is true whenever there is a current
    // row, even if nothing is selected.
    const bool selected = !SelectedScriptPositions().isEmpty();
    aExecuteScript->setEnabled(selected);
    aOpenSelectedScripts->setEnabled(selected);
    aExecuteAllScripts->setEnabled(hasRow);
    aOpenAllScripts->setEnabled(hasRow);
    // The move commands stay enabled at the ends of the list. MoveScripts finds a distance of 0
    // there and does nothing.
    for (QAction *a : {aMoveScriptUp, aMoveScriptDown, aMoveScriptFirst, aMoveScriptLast, aFindInDBTree})
        a->setEnabled(focused);
}

void TfmProjectView::ApplyScriptListSettings()
{
    if (!AppSettings)
        return;
    for (int direction = 0; direction < 2; ++direction) {
        if (!ScriptCells[direction])
            continue;
        ScriptCells[direction]->Properties.MaxRowCount = AppSettings->GetMaxRowCount();
        ScriptCells[direction]->Properties.RowAutoHeight = AppSettings->GetRowAutoHeight();
        TScriptListView *list = direction == 0 ? tlScriptsM2T : tlScriptsT2M;
        // With automatic heights off the rows need no separate measuring, so the view may use one
        // height for all. The layout is then done anew, as the heights already worked out belong
        // to the old settings.
        list->setUniformRowHeights(!AppSettings->GetRowAutoHeight());
        list->doItemsLayout();
    }
}

// ---- the filter state --------------------------------------------------------------

void TfmProjectView::SetScriptFilter(const void *object, bool isCollection, TResultNode *node, int stateFilter)
{
    // The object is kept as a bare pointer, and isCollection tells ScriptRowAccepted which type to
    // cast it back to. The two must be set together.
    m_filterObject = object;
    m_filterIsCollection = isCollection;
    m_stateFilter = stateFilter;
    // Each call drops the schema filter, so FilterScriptsByNode sets the schema only after its
    // last call to this method.
    m_schemaFilter.clear();
    // The tree's invisible root holds the top-level nodes: they are at 0.
    int level = -1;
    // Counts the steps up to the invisible root. A top-level node gives 0, its child 1, and a null
    // node leaves -1.
    for (TResultNode *n = node; n && n->Parent; n = n->Parent)
        ++level;
    m_focusedLevel = level;
}

void TfmProjectView::RefilterScripts()
{
    // Unchecked objects hide their scripts even when the switch for related scripts is off, so one
    // of them is enough to turn the filter on.
    const bool filtered = (AppSettings && AppSettings->GetForwardNavigation()) || !m_unchecked.isEmpty();
    for (int direction = 0; direction < 2; ++direction) {
        if (!ScriptFilters[direction])
            continue;
        TScriptListView *list = direction == 0 ? tlScriptsM2T : tlScriptsT2M;
        list->setUpdatesEnabled(false);
        // The first call brings all rows back, the second filters from the full list. Painting is
        // off in between, so the full list does not flash up.
        ScriptFilters[direction]->SetFiltered(false);
        ScriptFilters[direction]->SetFiltered(filtered);
        list->setUpdatesEnabled(true);
    }
    UpdateScriptActions();
}

bool TfmProjectView::ScriptRowAccepted(const TkvlCompareItem *item) const
{
    // Comes before the test of the switch: the scripts of an unchecked object are hidden in either
    // mode.
    if (m_unchecked.contains(item))
        return false;
    if (!(AppSettings && AppSettings->GetForwardNavigation()))
        return true;
    // A script without an object is shown with the scripts of the whole database, that is, while a
    // top-level node is focused.
    if (!item)
        return m_focusedLevel == 0;
    bool shown = false;
    TkvlCompareItemsCollection *collection = item->GetItemsCollection();
    TkvlCompareItem *owner = collection ? collection->Owner : nullptr;
    const bool anyState = m_stateFilter == kAnyState;
    if (IsDatabaseScriptItem(item)) {
        // The database's own scripts go by the depth of the focused node or by a direct match.
        // They leave the state filter aside.
        shown = m_focusedLevel == 0 || m_filterObject == static_cast<const void *>(item);
    } else if (!m_filterObject) {
        // A part goes with its owner's state; the root's own state says
        // nothing about the top-level objects.
        shown = anyState || (owner && owner->AsDatabaseItem() && item->State == m_stateFilter) ||
                (owner && !owner->AsDatabaseItem() && owner->State == m_stateFilter);
    } else if (m_filterIsCollection) {
        const auto *filter = static_cast<const TkvlCompareItemsCollection *>(m_filterObject);
        // With a collection of tables focused, a table passes by being a member of it, with its
        // own state. A part whose parent collection is that one passes too, but with the state of
        // its owner.
        shown = (collection == filter && (anyState || item->State == m_stateFilter)) ||
                (owner && item->GetParentCollection() == filter && (anyState || owner->State == m_stateFilter));
    } else {
        const auto *filter = static_cast<const TkvlCompareItem *>(m_filterObject);
        // The object itself and the parts it owns directly; a part of a part is not reached. The
        // state filter plays no role here.
        shown = item == filter || (owner && owner == filter);
    }
    // The schema can only narrow what the branches above let through. An empty schema filter means
    // any schema.
    return shown && (m_schemaFilter.isEmpty() || ScriptItemSchema(item) == m_schemaFilter);
}

// Works out which scripts belong to the focused node of the result tree and refilters both lists.
// It first sets a filter that lets all states pass, then narrows it by the node's record, then by
// the schema and group nodes above it.
void TfmProjectView::FilterScriptsByNode(TResultNode *node)
{
    // The lists take no input while the filter is put together. The guard below enables them again
    // on each way out, an exception included.
    for (TScriptListView *list : {tlScriptsM2T, tlScriptsT2M})
        list->setEnabled(false);
    struct TEnableLists {
        TfmProjectView *view;
        ~TEnableLists()
        {
            for (TScriptListView *list : {view->tlScriptsM2T, view->tlScriptsT2M})
                list->setEnabled(true);
        }
    } enableLists{this};
    // 1. Nothing chosen, at the node's depth.
    SetScriptFilter(nullptr, false, node, kAnyState);
    // The depth of the focused node stays what the filter of the
    // database's own scripts goes by, whichever filter the node gives.
    const int level = m_focusedLevel;
    // Without a node no object is chosen and the depth is -1. With the switch on, the scripts of
    // ordinary objects then pass, while those of the database itself are hidden.
    if (node) {
        ShowObjectInfo(node);
        // 2. The filter the node's record gives.
        TDbTreeInfo *info = node->Info.get();
        // The invisible root does not count as a parent, so a top-level node has none here.
        TResultNode *parent = node->Parent && node->Parent->Parent ? node->Parent : nullptr;
        TDbTreeInfo *parentInfo = parent ? parent->Info.get() : nullptr;
        // Gives the state of a real group. A schema node, a node of another kind or a missing
        // record gives no state filter.
        auto groupState = [](const TDbTreeInfo *record) {
            return record && record->IsGroupNode() && !record->IsSchemaNode() ? GroupToStateFilter(record->Group)
                                                                              : kAnyState;
        };
        if (!info || info->NodeKind == nkGroup) {
            const bool parentIsGroup = parentInfo && parentInfo->IsGroupNode();
            // Under a group, or at the top level, no collection is chosen and just the state
            // counts, with the parent group's state taking precedence over the node's own. A group
            // below an object kind node filters that node's collection by the group's state
            // instead.
            if ((info && parent && !parentInfo) || !parent || parentIsGroup)
                SetScriptFilter(nullptr, true, nullptr, parentIsGroup ? groupState(parentInfo) : groupState(info));
            else if (parentInfo && parentInfo->IsObjectKindNode())
                SetScriptFilter(parentInfo->GetCollection(), true, node, groupState(info));
        } else if (info->IsObjectNode()) {
            // The walk in step 3 may still set a state for an object node. That has no effect,
            // because ScriptRowAccepted does not look at the state when one object is the filter.
            SetScriptFilter(info->GetItem(), false, nullptr, kAnyState);
        } else if (info->IsObjectKindNode() || info->IsChildCollectionNode()) {
            // Here only the direct parent is asked for a state. Groups farther up are found by the
            // walk in step 3.
            int state = kAnyState;
            if (parentInfo && parentInfo->NodeKind == nkGroup && parentInfo->Group != grAllObjects)
                state = GroupToStateFilter(parentInfo->Group);
            SetScriptFilter(info->GetCollection(), true, nullptr, state);
        }
        // 3. The schema and the state of the groups above. The groups
        // above an object classify that object, not its parts: their state
        // does not filter the parts' collections below it.
        bool schemaFound = false;
        bool belowObject = false;
        for (TResultNode *n = node; n; n = n->Parent) {
            if (!n->Info)
                continue;
            if (n->Info->IsSchemaNode()) {
                if (!schemaFound) {
                    // The schema node nearest to the focused one wins. When its record has no
                    // schema name, the node's own text is used.
                    m_schemaFilter = n->Info->Schema.isEmpty() ? n->SourceText : n->Info->Schema;
                    schemaFound = true;
                }
            } else if (n->Info->NodeKind == nkGroup && !belowObject) {
                m_stateFilter = GroupToStateFilter(n->Info->Group);
            } else if (n->Info->IsObjectNode() && n != node) {
                // The focused node itself is left out of this test; only an object above it cuts
                // off the groups. For the columns of a table inside a state group, that group's
                // state therefore does not filter the columns.
                belowObject = true;
            }
            if (m_stateFilter != kAnyState && schemaFound)
                break;
        }
    } else {
        ShowObjectInfo(nullptr);
    }
    // The calls of SetScriptFilter with a null node have set the depth to -1. It must be back
    // before the lists are filtered, as the database's scripts and those without an object go by
    // it.
    m_focusedLevel = level;
    // 4. Filtering anew.
    RefilterScripts();
}

// ---- check boxes -------------------------------------------------------------------

bool TfmProjectView::IsUnchecked(const TkvlCompareItem *item) const
{
    // Only unchecked items are recorded, so an item that was never touched counts as checked.
    return m_unchecked.contains(item);
}

void TfmProjectView::SetNodeChecked(TResultNode *node, bool checked)
{
    // Group, schema and collection nodes carry no object, so nothing is recorded for them.
    TkvlCompareItem *item = node && node->Info && node->Info->IsObjectNode() ? node->Info->GetItem() : nullptr;
    if (!item)
        return;
    if (checked)
        m_unchecked.remove(item);
    else
        m_unchecked.insert(item);
    // The tree can show the same object under several nodes. Their boxes are kept alike, because
    // the scripts are hidden by object and not by node.
    for (TResultNode *twin : TreeModel->NodesOfObject(item))
        TreeModel->setData(TreeModel->IndexOf(twin, clmnChecked), checked ? Qt::Checked : Qt::Unchecked,
                           Qt::CheckStateRole);
}

void TfmProjectView::ToggleNodeCheck(TResultNode *node)
{
    if (!node)
        return;
    // The new state is taken from the pressed node and given to its whole subtree. Children that
    // differed are made equal to it, not inverted one by one.
    const bool checked = !node->Checked;
    {
        // While the counter is above 0, OnScriptFocused does nothing. The guard lowers it again
        // and turns painting back on even if a step throws.
        ++m_updateCounter;
        struct TEndUpdate {
            TfmProjectView *view;
            ~TEndUpdate()
            {
                view->tlCompareObjects->setUpdatesEnabled(true);
                --view->m_updateCounter;
            }
        } endUpdate{this};
        tlCompareObjects->setUpdatesEnabled(false);
        std::vector<TResultNode *> stack{node};
        while (!stack.empty()) {
            TResultNode *n = stack.back();
            stack.pop_back();
            // Sets the node's own box directly, because SetNodeChecked returns at once for a node
            // without an object. Group and collection nodes get their check mark only here.
            TreeModel->setData(TreeModel->IndexOf(n, clmnChecked), checked ? Qt::Checked : Qt::Unchecked,
                               Qt::CheckStateRole);
            SetNodeChecked(n, checked);
            for (auto &child : n->Children)
                stack.push_back(child.get());
        }
    }
    // The lists follow.
    OnFocusedNodeChanged();
}

// ---- the focused script ------------------------------------------------------------

void TfmProjectView::OnScriptFocused(int direction)
{
    // A change of the current row in the list of the other page, or one made while the view
    // updates itself, must not replace the shown definitions.
    if (m_updateCounter > 0 || direction != GetDirection())
        return;
    TScriptListView *list = GetScriptList();
    QWidget *window = list->window();
    // Also goes on when the list is its window's focus widget without having the keyboard focus,
    // as in a window that is not active. Otherwise moves of the current row made by the program
    // leave the definitions as they are.
    if (!list->hasFocus() && !(window && window->focusWidget() == list))
        return;
    ++m_updateCounter;
    struct TEndUpdate {
        int &counter;
        ~TEndUpdate() { --counter; }
    } endUpdate{m_updateCounter};
    auto *item = const_cast<TkvlCompareItem *>(FocusedScriptItem());
    if (!item) {
        frmSourceTextDiff->Clear();
        frmTargetTextDiff->Clear();
        return;
    }
    // Index 0 is the source side, 1 the target. An object missing on one side leaves that pane
    // empty, so no text of the previous script stays behind.
    frmSourceTextDiff->SetText(item->GetObjects(0) ? item->GetObjectDDL(0) : QString());
    frmTargetTextDiff->SetText(item->GetObjects(1) ? item->GetObjectDDL(1) : QString());
    HighlightDefinitionDiff(frmSourceTextDiff, frmTargetTextDiff, m_options && m_options->GetCaseSensitive());
}

// ---- joining and moving ------------------------------------------------------------

QString TfmProjectView::BuildScriptText(bool selectedOnly) const
{
    // Joins the scripts in the order shown, so moves made by the user count, and scripts hidden by
    // the filter are left out even when all are asked for. For rows A and B the result is header
    // A, A, blank line, header B, B, blank line.
    QString text;
    TScriptListView *list = GetScriptList();
    if (!list)
        return text;
    QAbstractItemModel *model = list->model();
    QSet<int> selected;
    if (selectedOnly) {
        const QList<int> positions = SelectedScriptPositions();
        selected = QSet<int>(positions.begin(), positions.end());
    }
    for (int row = 0; row < model->rowCount(); ++row) {
        if (selectedOnly && !selected.contains(row))
            continue;
        const QModelIndex index = model->index(row, 0);
        const auto *item = static_cast<const TkvlCompareItem *>(index.data(TScriptListModel::ObjectRole).value<void *>());
        text += ScriptHeaderComment(item);
        text += index.data(TScriptListModel::ScriptRole).toString();
        text += QStringLiteral("\r\n\r\n");
    }
    return text;
}

// Turns positions of the filtered list into store rows. If store rows 0, 3 and 5 are shown, moving
// position 2 to 1 moves store row 5 to 3, just before the row that stood there. Hidden rows keep
// their order among themselves.
void TfmProjectView::MoveShownScript(int from, int to)
{
    const int direction = GetDirection();
    TScriptFilterModel *filter = ScriptFilters[direction];
    const int source = filter->mapToSource(filter->index(from, 0)).row();
    const int target = filter->mapToSource(filter->index(to, 0)).row();
    if (source >= 0 && target >= 0)
        ScriptModels[direction]->MoveRow(source, target);
}

// Moves the selected rows as a block: one distance is worked out for all of them, so gaps in the
// selection stay as they are.
void TfmProjectView::MoveScripts(TScriptMove move)
{
    const QList<int> positions = SelectedScriptPositions();
    if (positions.isEmpty())
        return;
    TScriptListView *list = GetScriptList();
    const int count = list->model()->rowCount();
    int distance = 0;
    switch (move) {
    case smUp:
        // If the topmost selected row is already first, the whole block stays put and the others
        // do not close up to it.
        distance = positions.front() > 0 ? -1 : 0;
        break;
    case smDown:
        distance = positions.back() < count - 1 ? 1 : 0;
        break;
    case smFirst:
        // With 2 and 4 selected the distance is -2, and the rows end at 0 and 2.
        distance = -positions.front();
        break;
    case smLast:
        // With six rows and 1 and 3 selected the distance is 6 - 1 - 3 = 2, and the rows end at 3
        // and 5.
        distance = count - 1 - positions.back();
        break;
    }
    if (distance == 0)
        return;
    list->setUpdatesEnabled(false);
    QList<int> moved;
    if (distance < 0) {
        // Upwards the rows go from the top. Moving 2 to 0 first leaves row 4 in place for its own
        // move to 2; the other way round, moving 4 to 2 would push the row at 2 down to 3.
        for (int position : positions) {
            MoveShownScript(position, position + distance);
            moved << position + distance;
        }
    } else {
        // Downwards the order is reversed for the same reason. Prepending keeps the new positions
        // rising, so the topmost row becomes the current one.
        for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
            MoveShownScript(*it, *it + distance);
            moved.prepend(*it + distance);
        }
    }
    list->setUpdatesEnabled(true);
    SelectScriptPositions(moved);
    UpdateScriptActions();
}

// The dropped row takes the position of the row it was dropped on. On the way down that row slides
// up by one, on the way up it slides down.
void TfmProjectView::DropScript(int from, int to)
{
    TScriptListView *list = GetScriptList();
    const int count = list->model()->rowCount();
    if (from == to || from < 0 || to < 0 || from >= count || to >= count)
        return;
    MoveShownScript(from, to);
    SelectScriptPositions({to});
}

// ---- running -----------------------------------------------------------------------

void TfmProjectView::HandleScriptError(TScriptExecuter *, const QString &message, int &action,
                                       TBaseStatement *statement)
{
    // Once "Ignore All" has been chosen, later errors of the same run are answered without a
    // dialog.
    if (m_ignoreAll) {
        action = eaIgnoreAll;
        return;
    }
    {
        // The question is answered with the usual pointer.
        TScriptCursor cursor(Qt::ArrowCursor);
        // An error may come without a statement; the dialog then gets an empty text.
        ShowScriptError(message, action, statement ? statement->GetText() : QString());
    }
    m_ignoreAll = action == eaIgnoreAll;
}

// Runs the joined text of the selected scripts on the spot, against the current direction, unlike
// the other commands, which hand their text to the script editor. It does nothing while the
// project is already executing a script.
void TfmProjectView::ExecuteSelectedScripts()
{
    if (m_project && TCompareProjectModel::IsScriptExecuting(m_project))
        return;
    if (!m_root || SelectedScriptPositions().isEmpty())
        return;
    const QString text = BuildScriptText(true);
    int errors = 0;
    {
        // The inner block ends the wait cursor and deletes the executer before any message is
        // shown. The number of errors is the one thing carried out of it.
        TScriptCursor cursor(Qt::WaitCursor);
        std::unique_ptr<TScriptExecuter> executer =
            RequireGlobalClasses().GetScriptExecuterClass()(m_root, GetDirection());
        if (!executer)
            return;
        // An earlier run's "Ignore All" does not answer this run's errors.
        m_ignoreAll = false;
        executer->OnError = [this](TScriptExecuter *sender, const QString &message, int &action,
                                   TBaseStatement *statement) { HandleScriptError(sender, message, action, statement); };
        executer->ExecuteText(text);
        // Must come while the executer still exists. It is done after a run with errors as well,
        // since some statements may have taken effect by then.
        if (m_project)
            AssignExecutedObjectTypes(*executer, *m_project);
        errors = executer->ErrorCount;
    }
    if (errors == 0) {
        // Without settings the confirmations are empty, so the branch with the dialog is not
        // entered. That is why AppSettings needs no further test inside it.
        TEnvConfirmations confirmations = AppSettings ? AppSettings->GetConfirmations() : TEnvConfirmations();
        if (confirmations.testFlag(encSuccessfulExecuted)) {
            bool dontShow = false;
            MessageDlgWithCheck(LocalizedString(QStringLiteral("sDone"), QStringLiteral("Done!")), mtInformation,
                                MsgBtn(mbOK), QString(), dontShow,
                                LocalizedString(QStringLiteral("sDoNotShowDlg"),
                                                QStringLiteral("Do not show this dialog again")));
            if (dontShow) {
                confirmations.setFlag(encSuccessfulExecuted, false);
                AppSettings->SetConfirmations(confirmations);
            }
        } else {
            QApplication::beep();
        }
        // After a run with errors the recompare is not offered here; the next activation of the
        // view can still bring the offer.
        OfferRecompare();
    } else {
        ShowMessageEx(LocalizedFormat(QStringLiteral("sScriptExecutedWithErrorFrm"),
                                      QStringLiteral("Script Executed with %d Error(s)"), {errors}));
    }
}

void TfmProjectView::ExecuteAllScripts()
{
    if (m_project && TCompareProjectModel::IsScriptExecuting(m_project))
        return;
    if (!m_project || GetScriptList()->model()->rowCount() == 0)
        return;
    // Differs from OpenAllScripts only in the last argument, true here and false there. Both pass
    // on the scripts that are shown.
    m_project->OpenInScriptEditor(BuildScriptText(false), true);
}

void TfmProjectView::OpenAllScripts()
{
    if (!m_project || GetScriptList()->model()->rowCount() == 0)
        return;
    m_project->OpenInScriptEditor(BuildScriptText(false), false);
}

void TfmProjectView::OpenSelectedScripts()
{
    if (!m_project || SelectedScriptPositions().isEmpty())
        return;
    const QString text = BuildScriptText(true);
    // No editor is opened for a selection whose joined text is blank.
    if (text.trimmed().isEmpty())
        return;
    m_project->OpenInScriptEditor(text, false);
}

// ---- copy, find, the filter switch -------------------------------------------------

bool TfmProjectView::IsActiveProjectWindow() const
{
    // Inside an MDI frame the frame must be the area's active one, since several project views
    // share the same main window. A view of its own is tested as a plain window.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget())) {
        QMdiArea *area = frame->mdiArea();
        return area && area->activeSubWindow() == frame;
    }
    return isActiveWindow();
}

void TfmProjectView::CopyScripts()
{
    if (!IsActiveProjectWindow())
        return;
    QWidget *focus = QApplication::focusWidget();
    TScriptListView *list = GetScriptList();
    // What is copied depends on the focus: in the list the selected scripts with their headers, in
    // a definition pane that memo's own selection. With the focus elsewhere the clipboard is left
    // alone.
    if (focus == list) {
        if (!SelectedScriptPositions().isEmpty())
            QApplication::clipboard()->setText(BuildScriptText(true));
        return;
    }
    for (TfrmTextDiff *pane : {frmSourceTextDiff, frmTargetTextDiff}) {
        // The focus may sit on a child widget inside the memo, so its descendants count as well.
        if (focus && (focus == pane->meObjectDef || pane->meObjectDef->isAncestorOf(focus))) {
            pane->meObjectDef->copy();
            return;
        }
    }
}

namespace
{

// Puts a node before its children, which gives the order of the fully opened tree from top to
// bottom. FindItemNode depends on this order for its search from the focused node onwards.
void CollectResultNodes(TResultNode *node, std::vector<TResultNode *> &nodes)
{
    nodes.push_back(node);
    for (auto &child : node->Children)
        CollectResultNodes(child.get(), nodes);
}

} // namespace

TResultNode *TfmProjectView::FindItemNode(const TkvlCompareItem *item, TResultNode *from) const
{
    if (!item)
        return nullptr;
    std::vector<TResultNode *> nodes;
    for (auto &top : TreeModel->TopNodes())
        CollectResultNodes(top.get(), nodes);
    auto shows = [item](const TResultNode *node) {
        return node->Info && node->Info->IsObjectNode() && node->Info->GetItem() == item;
    };
    // Searches from the given node to the end, then from the top. As the start is included, a
    // focused node that already shows the item is the one returned. A null or unknown start goes
    // straight to the second search.
    const auto start = std::find(nodes.begin(), nodes.end(), from);
    if (start != nodes.end()) {
        const auto found = std::find_if(start, nodes.end(), shows);
        if (found != nodes.end())
            return *found;
    }
    const auto found = std::find_if(nodes.begin(), nodes.end(), shows);
    return found != nodes.end() ? *found : nullptr;
}

void TfmProjectView::FindInDBTree()
{
    TResultNode *node = FindItemNode(FocusedScriptItem(), FocusedNode());
    // Nothing is opened or scrolled when the script's object is not in the tree or the tree cannot
    // take the focus.
    if (!node || !tlCompareObjects->isEnabled() || tlCompareObjects->focusPolicy() == Qt::NoFocus)
        return;
    {
        // Opening the ancestors moves no focus.
        ++m_updateCounter;
        struct TEndUpdate {
            int &counter;
            ~TEndUpdate() { --counter; }
        } endUpdate{m_updateCounter};
        for (TResultNode *n = node->Parent; n; n = n->Parent) {
            const QModelIndex index = TreeModel->IndexOf(n);
            if (!tlCompareObjects->isExpanded(index))
                tlCompareObjects->expand(index);
        }
    }
    // The counter is down again at this point, so the change of the current row is not made under
    // the guard that covered the opening of the ancestors.
    tlCompareObjects->setFocus();
    const QModelIndex index = TreeModel->IndexOf(node);
    tlCompareObjects->setCurrentIndex(index);
    tlCompareObjects->scrollTo(index);
}

void TfmProjectView::ToggleForwardNavigation()
{
    if (AppSettings)
        AppSettings->SetForwardNavigation(!AppSettings->GetForwardNavigation());
    // The check mark is taken from the setting and not the other way round. Without settings it
    // goes back to unchecked.
    aForwardNavigation->setChecked(AppSettings && AppSettings->GetForwardNavigation());
    RefilterScripts();
}

// ---- the recompare of what a run touched -------------------------------------------

void TfmProjectView::OfferRecompare()
{
    // The question below is modal and runs its own event loop, in which the view can be activated
    // again. The flag stops such a nested call, and its guard clears it on each way out.
    if (m_rebuildGuard || m_offeringRecompare || !m_project)
        return;
    m_offeringRecompare = true;
    struct TEndOffer {
        bool &flag;
        ~TEndOffer() { flag = false; }
    } endOffer{m_offeringRecompare};
    if (!m_project->GetScriptsExecuted())
        return;
    TkvlObjectTypeSet &touched = m_project->GetTouchedTypes();
    // A run that touched no object types is settled without a question and without a recompare.
    bool recompare = !touched.IsEmpty();
    if (recompare && AppSettings && AppSettings->GetConfirmations().testFlag(encRefreshDatabase)) {
        TScriptCursor cursor(Qt::ArrowCursor);
        bool withoutQuestion = false;
        const int answer = MessageDlgWithCheck(
            LocalizedString(QStringLiteral("sRecompareModifidObjects"),
                            QStringLiteral("The following database objects have been changed.\r\nDo you wish to "
                                           "recompare these objects?")),
            mtConfirmation, mbYesNo,
            LocalizedFormat(QStringLiteral("sModifiedObjects"), QStringLiteral("Modified objects: %s"),
                            {touched.GetDisplayText()}),
            withoutQuestion,
            LocalizedString(QStringLiteral("sRecompareWoQuestions"), QStringLiteral("Recompare without confirmation")));
        // Any answer but Yes drops the recompare for this run, and the check box is then ignored.
        // The flag and the touched types are still cleared below, so the same run is not asked
        // about twice.
        if (answer != mrYes) {
            recompare = false;
        } else if (withoutQuestion) {
            TEnvConfirmations confirmations = AppSettings->GetConfirmations();
            confirmations.setFlag(encRefreshDatabase, false);
            AppSettings->SetConfirmations(confirmations);
        }
    }
    // The flag goes first: the recompare's own windows activate this one
    // again, and a second offer of the same run must not come.
    m_project->SetScriptsExecuted(false);
    if (recompare)
        m_project->Recompare(false);
    // Cleared only after Recompare has returned, so the set is still filled while it runs.
    m_project->GetTouchedTypes().Clear();
}

void TfmProjectView::ProjectViewActivated()
{
    // While the main window closes all its projects, each closing view may activate the next one;
    // no question should come up then.
    if (IProjectContainer *container = ProjectContainer(); container && container->IsClosingAll())
        return;
    RunGuarded([this] { OfferRecompare(); });
}

// Can be called repeatedly: the same frame is not connected twice, and a view that has moved to
// another frame lets go of the old one first.
void TfmProjectView::WatchFrameActivation()
{
    auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget());
    if (!frame || frame == m_watchedFrame)
        return;
    if (m_watchedFrame)
        disconnect(m_watchedFrame, &QMdiSubWindow::aboutToActivate, this, nullptr);
    m_watchedFrame = frame;
    // The signal comes before the frame is actually activated, so the work waits for the next turn
    // of the event loop.
    connect(frame, &QMdiSubWindow::aboutToActivate, this,
            [this] { QTimer::singleShot(0, this, [this] { ProjectViewActivated(); }); });
}
