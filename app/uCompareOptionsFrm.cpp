/*
 * Lets the user choose what a comparison covers: a checkable tree of object kinds on the left, and
 * on the right the scripts, properties, name filter and excluded names of the current kind.
 * SetCompareOptions hands in the options, RebuildKindTree fills the tree model between BeginBuild
 * and EndBuild, and a change of the current row leads to ShowKindOptions, which loads the controls
 * and sets m_shownKind. The handlers of those controls write straight into the collection behind
 * m_shownKind and do nothing while it is null. The model's nodes point into the options as well,
 * so the tree has to be rebuilt whenever the options are replaced.
 */
#include "app/uCompareOptionsFrm.h"

#include "app/BaseAddOptionsFrm.h"
#include "app/BaseWindowsClasses.h"
#include "app/ErrorHandler.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <functional>

namespace
{

// The property that names the object; it is always compared.
constexpr quint16 kNamePropertyId = 120;

// The kinds `kind` depends on, nearest first; a chain that loops ends.
QVector<TkvlCompareOptionsCollection *> ParentKinds(const TkvlCompareOptions &options,
                                                    const TkvlCompareOptionsCollection *kind)
{
    // With A below B and B below C, the result for A is B, C. The walk ends at a kind without a
    // parent type, at a type the options hold no collection for, or at a repeat.
    QVector<TkvlCompareOptionsCollection *> parents;
    const TkvlCompareOptionsCollection *current = kind;
    // The depth limit is a second stop: a chain without repeats cannot be longer than the number
    // of object types.
    for (int depth = 0; current && current->ParentType != otUnknown && depth < kvlObjectTypeCount; ++depth) {
        TkvlCompareOptionsCollection *parent = options.GetOptionsByType(current->ParentType);
        // Testing against the start as well as the collected parents catches both a loop back to
        // the start and one that closes further up.
        if (!parent || parent == kind || parents.contains(parent))
            break;
        parents.append(parent);
        current = parent;
    }
    return parents;
}

// Tells whether the schema kind is somewhere above this kind. The kind itself is not tested, so
// the schema kind, when it has no parent type, yields false. Loops are not detected here; the
// depth limit alone ends them.
bool ReachesSchemaKind(const TkvlCompareOptions &options, const TkvlCompareOptionsCollection *kind)
{
    const TkvlCompareOptionsCollection *current = kind;
    for (int depth = 0; current && current->ParentType != otUnknown && depth < kvlObjectTypeCount; ++depth) {
        // The type is compared before the lookup, so the answer is true even if the options hold
        // no collection for the schema kind.
        if (current->ParentType == otSchemaList)
            return true;
        current = options.GetOptionsByType(current->ParentType);
    }
    return false;
}

// A kind counts as filtered by its filter text or by at least one excluded name. The case and
// regular expression flags alone do not count, and null gives false.
bool KindIsFiltered(const TkvlCompareOptionsCollection *kind)
{
    return kind && (kind->Filter.HasText() || !kind->ExcludedNames.isEmpty());
}

// The memo's lines as excluded names; blank lines name nothing.
QStringList ExclusionLines(const QString &text)
{
    // For example "a\r\n\r\n b " gives the two names "a" and " b ": the blank line is dropped, the
    // spaces around b stay.
    QStringList names;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Trimming serves only the test for a blank line; the name itself is stored with its
        // spaces.
        if (!line.trimmed().isEmpty())
            names.append(line);
    }
    return names;
}

} // namespace

// ---------------------------------------------------------------------------
// The kind tree

TCompareKindModel::TCompareKindModel(QObject *parent) : QAbstractItemModel(parent) {}
TCompareKindModel::~TCompareKindModel() = default;

// Starts a build in lists of its own and drops what an earlier, unfinished build left there. The
// tree on show stays as it is until EndBuild swaps the new one in.
void TCompareKindModel::BeginBuild()
{
    m_building.clear();
    m_buildingByType.clear();
}

// Appends a kind below its parent, or at the top level when parent is null or not yet part of this
// build. Parents therefore have to be added before their children.
void TCompareKindModel::AddKind(TkvlCompareOptionsCollection *kind, TkvlCompareOptionsCollection *parent)
{
    if (!kind)
        return;
    auto node = std::make_unique<TNode>();
    node->Kind = kind;
    node->Caption = kind->GetTypeCaption();
    node->Image = EnsureObjectInfo(kind->ObjectType).TreeImageIndex;
    // The parent is found by its type and not by its pointer, so with two collections of one type
    // the children gather under the first.
    TNode *parentNode = parent ? m_buildingByType.value(int(parent->ObjectType)) : nullptr;
    auto &siblings = parentNode ? parentNode->Children : m_building;
    node->Parent = parentNode;
    // The row is the count of siblings before this one is appended: the third child gets row 2.
    // IndexOfNode relies on it, so nodes must not be reordered or removed one by one.
    node->Row = int(siblings.size());
    // A second collection of a type is listed, but lookups find the first.
    if (!m_buildingByType.contains(int(kind->ObjectType)))
        m_buildingByType.insert(int(kind->ObjectType), node.get());
    // Each node is a heap object of its own, so the raw pointers in the type map and in the
    // children's Parent stay valid when this vector grows or is moved.
    siblings.push_back(std::move(node));
}

// Makes the built tree the shown one. The type map has to move together with the nodes, as it
// points into them.
void TCompareKindModel::EndBuild()
{
    // Existing indexes carry pointers to nodes that the next assignment destroys; the reset tells
    // the views to drop them.
    beginResetModel();
    m_roots = std::move(m_building);
    m_byType = std::move(m_buildingByType);
    // A moved-from container is valid but its content is not specified, so both are emptied
    // explicitly.
    m_building.clear();
    m_buildingByType.clear();
    endResetModel();
}

// An empty build swapped in: the old nodes go, and the views are reset.
void TCompareKindModel::Clear()
{
    BeginBuild();
    EndBuild();
}

// Returns the node that createIndex stored in the index. An invalid index gives null, which index
// and rowCount take as the invisible root above the top-level kinds.
TCompareKindModel::TNode *TCompareKindModel::NodeAt(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<TNode *>(index.internalPointer()) : nullptr;
}

// Null gives the invalid index, which is also how parent reports that a node is at the top level.
QModelIndex TCompareKindModel::IndexOfNode(const TNode *node, int column) const
{
    return node ? createIndex(node->Row, column, const_cast<TNode *>(node)) : QModelIndex();
}

TkvlCompareOptionsCollection *TCompareKindModel::KindAt(const QModelIndex &index) const
{
    const TNode *node = NodeAt(index);
    return node ? node->Kind : nullptr;
}

// A type that is not in the tree is looked up as null and so gives an invalid index; callers have
// to test for it.
QModelIndex TCompareKindModel::IndexOfKind(TkvlObjectType type, int column) const
{
    return IndexOfNode(m_byType.value(int(type)), column);
}

// Adds the node first and then its children, so the list comes out in the order the rows have in a
// fully expanded tree.
void TCompareKindModel::CollectSubtree(const TNode *node, QVector<TkvlCompareOptionsCollection *> &kinds) const
{
    kinds.append(node->Kind);
    for (const auto &child : node->Children)
        CollectSubtree(child.get(), kinds);
}

// The kind at the index comes first, followed by everything below it; an invalid index gives an
// empty list, not the whole tree.
QVector<TkvlCompareOptionsCollection *> TCompareKindModel::Subtree(const QModelIndex &index) const
{
    QVector<TkvlCompareOptionsCollection *> kinds;
    if (const TNode *node = NodeAt(index))
        CollectSubtree(node, kinds);
    return kinds;
}

QVector<TkvlCompareOptionsCollection *> TCompareKindModel::AllKinds() const
{
    QVector<TkvlCompareOptionsCollection *> kinds;
    for (const auto &root : m_roots)
        CollectSubtree(root.get(), kinds);
    return kinds;
}

// Announces new checks and filter marks for the whole tree after Enabled was written directly into
// the collections. No reset is used, so the expanded nodes and the current row survive.
void TCompareKindModel::RefreshChecks()
{
    // One change per level: a range must share its parent.
    std::function<void(const QModelIndex &, const std::vector<std::unique_ptr<TNode>> &)> refresh =
        [&](const QModelIndex &parent, const std::vector<std::unique_ptr<TNode>> &nodes) {
            if (nodes.empty())
                return;
            emit dataChanged(index(0, 0, parent), index(int(nodes.size()) - 1, 1, parent),
                             {Qt::CheckStateRole, KindFilteredRole});
            // Children hang below column 0, so the index passed down as parent has to be the one
            // of that column.
            for (const auto &node : nodes)
                refresh(IndexOfNode(node.get(), 0), node->Children);
        };
    refresh(QModelIndex(), m_roots);
}

// Repaints both cells of one kind, for instance after its filter changed and the mark has to
// appear or go. A kind that is not listed raises no signal.
void TCompareKindModel::RefreshKind(TkvlCompareOptionsCollection *kind)
{
    if (!kind)
        return;
    const QModelIndex first = IndexOfKind(kind->ObjectType, 0);
    if (first.isValid())
        emit dataChanged(first, IndexOfKind(kind->ObjectType, 1));
}

QModelIndex TCompareKindModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column < 0 || column > 1 || row < 0)
        return QModelIndex();
    // An invalid parent has no node, and its children are the top-level kinds.
    const TNode *parentNode = NodeAt(parent);
    const auto &nodes = parentNode ? parentNode->Children : m_roots;
    if (row >= int(nodes.size()))
        return QModelIndex();
    return createIndex(row, column, nodes[size_t(row)].get());
}

// The parent is always reported in column 0, whatever column the child is in, to match rowCount,
// which gives children to that column only.
QModelIndex TCompareKindModel::parent(const QModelIndex &child) const
{
    const TNode *node = NodeAt(child);
    return node ? IndexOfNode(node->Parent, 0) : QModelIndex();
}

int TCompareKindModel::rowCount(const QModelIndex &parent) const
{
    // By the convention of Qt's tree models only the first column has children; without this test
    // the Compare cell would claim the same subtree a second time.
    if (parent.isValid() && parent.column() != 0)
        return 0;
    const TNode *node = NodeAt(parent);
    return int(node ? node->Children.size() : m_roots.size());
}

int TCompareKindModel::columnCount(const QModelIndex &) const
{
    return 2;
}

// Column 0 supplies the caption, the image and the filter flag, column 1 nothing but the check.
// The type role is answered for both columns.
QVariant TCompareKindModel::data(const QModelIndex &index, int role) const
{
    const TNode *node = NodeAt(index);
    if (!node)
        return QVariant();
    if (role == KindTypeRole)
        return int(node->Kind->ObjectType);
    if (index.column() == 0) {
        switch (role) {
        case Qt::DisplayRole:
            return node->Caption;
        case Qt::DecorationRole:
            // Without an image number or a loaded image module the kind is listed without an icon.
            if (node->Image >= 0 && dmImages())
                return QIcon(dmImages()->ImageList.value(node->Image));
            return QVariant();
        case KindFilteredRole:
            return KindIsFiltered(node->Kind);
        default:
            return QVariant();
        }
    }
    // The check is read from the collection each time and not kept in the node. Code that changes
    // Enabled has to call RefreshChecks, or the view keeps showing the old state.
    if (role == Qt::CheckStateRole)
        return node->Kind->IsEnabled() ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

QVariant TCompareKindModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    if (section == 0)
        return QStringLiteral("Database object");
    if (section == 1)
        return QStringLiteral("Compare");
    return QVariant();
}

Qt::ItemFlags TCompareKindModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 1)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// Takes the click on a check box but changes nothing itself: it passes the wish on as a signal,
// because one click can also affect the kinds above and below. The page's KindCheckEdited writes
// the states and refreshes the view.
bool TCompareKindModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!NodeAt(index) || index.column() != 1 || role != Qt::CheckStateRole)
        return false;
    emit KindCheckEdited(index, value.toInt() == int(Qt::Checked));
    return true;
}

// ---------------------------------------------------------------------------
// The filter mark

QString TKindTreeDelegate::FilteredMark()
{
    // The leading space separates the mark from the caption. Painting and sizeHint both take the
    // text from here, so the measured width fits what is drawn.
    return QStringLiteral(" (") + LocalizedString(QStringLiteral("sFiltered"), QStringLiteral("Filtered")) +
           QLatin1Char(')');
}

// Unfiltered kinds and the Compare column are left to the standard delegate. For a filtered kind
// the caption and the mark are drawn here, because the two need different colours in one cell.
void TKindTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.column() != 0 || !index.data(TCompareKindModel::KindFilteredRole).toBool()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The caption has to be saved before the option's text is emptied for the style.
    const QString caption = opt.text;
    // The style draws the background, the focus and the image; the texts
    // come after.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The style insets item text by the focus margin plus one pixel; the same inset keeps filtered
    // captions aligned with the other rows.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    textRect.adjust(margin, 0, -margin, 0);
    const QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const bool selected = opt.state & QStyle::State_Selected;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(textRect, int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, caption);
    // The mark begins where the caption ends: with the text at 20 and a caption 80 pixels wide it
    // starts at 100.
    const int markLeft = textRect.left() + QFontMetrics(opt.font).horizontalAdvance(caption);
    painter->setPen(QColor(Qt::blue));
    // QRect::right is the last pixel inside, hence the + 1: from 100 to a right edge of 149 leaves
    // a width of 50. A caption that fills the cell would make the width negative, so it stops at
    // 0.
    painter->drawText(QRect(markLeft, textRect.top(), qMax(0, textRect.right() - markLeft + 1), textRect.height()),
                      int(Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine, FilteredMark());
    painter->restore();
}

// Adds the width of the mark to the standard hint, which knows only the caption.
QSize TKindTreeDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == 0 && index.data(TCompareKindModel::KindFilteredRole).toBool())
        size.rwidth() += QFontMetrics(option.font).horizontalAdvance(FilteredMark());
    return size;
}

// ---------------------------------------------------------------------------
// The page

TCompareOptionsFrm::TCompareOptionsFrm(QWidget *owner) : TLocalizedFrame(owner)
{
    setObjectName(QStringLiteral("CompareOptionsFrm"));
    BuildControls();
    BuildActions();
    pcOpts->setCurrentWidget(tsCompareOpts);

    // The additional options come from the registered frame class and may be absent. The panel is
    // then hidden, and the code that asks AddOptionsFrame for the scope has to allow for null.
    QWidget *frame = GetWindowsClasses()->GetAddOptionsFrameClass()(paAddOptions);
    if (frame) {
        paAddOptions->layout()->addWidget(frame);
        // A frame of another class is still shown, but the cast gives null and it is not
        // connected.
        AddOptionsFrame = qobject_cast<TBaseAddOptionsFrame *>(frame);
    }
    paAddOptions->setVisible(frame != nullptr);
    if (AddOptionsFrame) {
        // An edit of the frame is an edit of the comparison's settings.
        connect(AddOptionsFrame, &TBaseAddOptionsFrame::PageChange, this,
                [this](QObject *sender, bool) { emit OnChange(sender, true); });
        // A change of the scope changes which kinds are listed.
        connect(AddOptionsFrame, &TBaseAddOptionsFrame::OnChange, this, GuardedSlot([this] { RebuildKindTree(); }));
    }
    // No kind is current yet, so this empties the right side and disables it.
    ShowKindOptions();
}

TCompareOptionsFrm::~TCompareOptionsFrm()
{
    // The controls go after this part of the page; a focus change while
    // they go must not reach the handlers.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
    m_shownKind = nullptr;
    m_options = nullptr;
}

// Creates all controls and connects them at the very end, so that filling the script list here
// does not run the change handlers.
void TCompareOptionsFrm::BuildControls()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);

    // The additional options; its height follows the frame's.
    paAddOptions = new QWidget(this);
    paAddOptions->setObjectName(QStringLiteral("paAddOptions"));
    paAddOptions->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *addLayout = new QVBoxLayout(paAddOptions);
    addLayout->setContentsMargins(1, 1, 1, 1);
    root->addWidget(paAddOptions);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("spKinds"));
    splitter->setChildrenCollapsible(false);
    root->addWidget(splitter, 1);

    KindModel = new TCompareKindModel(this);
    tlDbObjects = new QTreeView(splitter);
    tlDbObjects->setObjectName(QStringLiteral("tlDbObjects"));
    tlDbObjects->setModel(KindModel);
    tlDbObjects->setItemDelegate(new TKindTreeDelegate(tlDbObjects));
    // This rules out text editors only; a click on a check box goes through the delegate to
    // setData and still works.
    tlDbObjects->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlDbObjects->setSelectionMode(QAbstractItemView::SingleSelection);
    tlDbObjects->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlDbObjects->setContextMenuPolicy(Qt::CustomContextMenu);
    tlDbObjects->header()->setStretchLastSection(false);
    tlDbObjects->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tlDbObjects->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);

    auto *right = new QWidget(splitter);
    right->setObjectName(QStringLiteral("paKindOptions"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(4, 0, 0, 0);
    laCompareItem = new QLabel(right);
    laCompareItem->setObjectName(QStringLiteral("laCompareItem"));
    rightLayout->addWidget(laCompareItem);
    pcOpts = new QTabWidget(right);
    pcOpts->setObjectName(QStringLiteral("pcOpts"));
    rightLayout->addWidget(pcOpts, 1);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    // "Compare Options": the scripts and the properties.
    tsCompareOpts = new QWidget();
    tsCompareOpts->setObjectName(QStringLiteral("tsCompareOpts"));
    auto *compareLayout = new QVBoxLayout(tsCompareOpts);
    gbScripts = new QGroupBox(QStringLiteral("Script generation"), tsCompareOpts);
    gbScripts->setObjectName(QStringLiteral("gbScripts"));
    auto *scriptsLayout = new QVBoxLayout(gbScripts);
    clbScripts = new QListWidget(gbScripts);
    clbScripts->setObjectName(QStringLiteral("clbScripts"));
    // The order of these captions matters: the row of an item is the number passed to
    // GetScriptFlag and SetScriptFlag.
    for (const char *caption : {"Generate create script", "Generate alter script", "Generate drop script"}) {
        auto *item = new QListWidgetItem(QString::fromLatin1(caption), clbScripts);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The list takes the height of its rows and is fixed there, which is why it can do without a
    // scroll bar.
    clbScripts->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    clbScripts->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clbScripts->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    scriptsLayout->addWidget(clbScripts);
    compareLayout->addWidget(gbScripts);
    gbProperties = new QGroupBox(QStringLiteral("Compare properties"), tsCompareOpts);
    gbProperties->setObjectName(QStringLiteral("gbProperties"));
    auto *propertiesLayout = new QVBoxLayout(gbProperties);
    clbProperties = new QListWidget(gbProperties);
    clbProperties->setObjectName(QStringLiteral("clbProperties"));
    // Two columns, filled row by row.
    clbProperties->setViewMode(QListView::ListMode);
    // Items run from left to right and wrap; UpdatePropertyColumns makes each grid cell half the
    // list's width, which gives the two columns.
    clbProperties->setFlow(QListView::LeftToRight);
    clbProperties->setWrapping(true);
    clbProperties->setResizeMode(QListView::Adjust);
    clbProperties->setContextMenuPolicy(Qt::CustomContextMenu);
    // The size that counts for the columns is the viewport's, and its resize events go to the
    // viewport, not to the list; eventFilter picks them up.
    clbProperties->viewport()->installEventFilter(this);
    propertiesLayout->addWidget(clbProperties);
    compareLayout->addWidget(gbProperties, 1);
    pcOpts->addTab(tsCompareOpts, QStringLiteral("Compare Options"));

    // "Filter Options": the name filter and the names always left out.
    tsFilterOpts = new QWidget();
    tsFilterOpts->setObjectName(QStringLiteral("tsFilterOpts"));
    auto *filterLayout = new QVBoxLayout(tsFilterOpts);
    gbFilter = new QGroupBox(QStringLiteral("Filter"), tsFilterOpts);
    gbFilter->setObjectName(QStringLiteral("gbFilter"));
    auto *filterBox = new QVBoxLayout(gbFilter);
    teFilter = new QLineEdit(gbFilter);
    teFilter->setObjectName(QStringLiteral("teFilter"));
    filterBox->addWidget(teFilter);
    auto *flags = new QHBoxLayout();
    chRegExp = new QCheckBox(QStringLiteral("Regular expression"), gbFilter);
    chRegExp->setObjectName(QStringLiteral("chRegExp"));
    chCaseSense = new QCheckBox(QStringLiteral("Case sensitive"), gbFilter);
    chCaseSense->setObjectName(QStringLiteral("chCaseSense"));
    // Case sensitivity can be chosen only for a regular expression; RegExpToggled and
    // ShowKindOptions enable the box accordingly.
    chCaseSense->setEnabled(false);
    flags->addWidget(chRegExp);
    flags->addWidget(chCaseSense);
    flags->addStretch(1);
    filterBox->addLayout(flags);
    filterLayout->addWidget(gbFilter);
    laAlwaysExclude = new QLabel(QStringLiteral("Always exclude following objects:"), tsFilterOpts);
    laAlwaysExclude->setObjectName(QStringLiteral("laAlwaysExclude"));
    mAlwaysExclude = new QPlainTextEdit(tsFilterOpts);
    mAlwaysExclude->setObjectName(QStringLiteral("mAlwaysExclude"));
    mAlwaysExclude->setLineWrapMode(QPlainTextEdit::NoWrap);
    laAlwaysExclude->setBuddy(mAlwaysExclude);
    filterLayout->addWidget(laAlwaysExclude);
    filterLayout->addWidget(mAlwaysExclude, 1);
    pcOpts->addTab(tsFilterOpts, QStringLiteral("Filter Options"));

    // The selection model belongs to the model set above, so this connection has to come after
    // setModel.
    connect(tlDbObjects->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { RunGuarded([&] { CurrentKindChanged(current); }); });
    connect(KindModel, &TCompareKindModel::KindCheckEdited, this,
            [this](const QModelIndex &index, bool checked) { KindCheckEdited(index, checked); });
    connect(clbScripts, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { ScriptItemChanged(item); });
    connect(clbProperties, &QListWidget::itemChanged, this, [this] { StoreProperties(); });
    // textEdited reports typing only and not setText, while editingFinished comes with Enter or
    // the loss of focus. The mark on the tab follows each key, the filter itself is stored on
    // finishing.
    connect(teFilter, &QLineEdit::textEdited, this, [this] { FilterEdited(); });
    connect(teFilter, &QLineEdit::editingFinished, this, [this] { CommitFilterText(); });
    connect(chCaseSense, &QCheckBox::toggled, this, [this](bool on) { CaseSenseToggled(on); });
    connect(chRegExp, &QCheckBox::toggled, this, [this](bool on) { RegExpToggled(on); });
    connect(mAlwaysExclude, &QPlainTextEdit::textChanged, this, [this] { ExclusionsEdited(); });
}

void TCompareOptionsFrm::BuildActions()
{
    auto makeAction = [this](const char *name, const char *caption) {
        auto *action = new QAction(QString::fromLatin1(caption), this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    actSelectAllKinds = makeAction("actSelectAllKinds", "Select All");
    actUnselectAllKinds = makeAction("actUnselectAllKinds", "Unselect All");
    actClearFilter = makeAction("actClearFilter", "Clear Filter");
    actSelectAllProperties = makeAction("actSelectAllProperties", "Select All");
    actUnselectAllProperties = makeAction("actUnselectAllProperties", "Unselect All");
    actInvertProperties = makeAction("actInvertProperties", "Invert Selection");

    pmDbObjects = new QMenu(this);
    pmDbObjects->setObjectName(QStringLiteral("pmDbObjects"));
    pmDbObjects->addAction(actSelectAllKinds);
    pmDbObjects->addAction(actUnselectAllKinds);
    pmDbObjects->addSeparator();
    pmDbObjects->addAction(actClearFilter);
    pmProperties = new QMenu(this);
    pmProperties->setObjectName(QStringLiteral("pmProperties"));
    pmProperties->addAction(actSelectAllProperties);
    pmProperties->addAction(actUnselectAllProperties);
    pmProperties->addAction(actInvertProperties);

    connect(actSelectAllKinds, &QAction::triggered, this, [this] { SetAllKinds(true); });
    connect(actUnselectAllKinds, &QAction::triggered, this, [this] { SetAllKinds(false); });
    connect(actClearFilter, &QAction::triggered, this, GuardedSlot([this] { ClearFilter(); }));
    // The numbers are the actions of ApplyToProperties: 0 checks all, 1 unchecks all, 2 inverts.
    connect(actSelectAllProperties, &QAction::triggered, this, [this] { ApplyToProperties(0); });
    connect(actUnselectAllProperties, &QAction::triggered, this, [this] { ApplyToProperties(1); });
    connect(actInvertProperties, &QAction::triggered, this, [this] { ApplyToProperties(2); });

    connect(tlDbObjects, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The menu works on the node it was opened on.
        const QModelIndex at = tlDbObjects->indexAt(pos);
        if (at.isValid())
            tlDbObjects->setCurrentIndex(at.siblingAtColumn(0));
        pmDbObjects->popup(tlDbObjects->viewport()->mapToGlobal(pos));
    });
    connect(clbProperties, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pmProperties->popup(clbProperties->viewport()->mapToGlobal(pos));
    });
}

// Switches the page to other options; null leaves an empty tree and a disabled right side. The
// shown kind is dropped first, so that no handler running during the switch writes into the former
// options.
void TCompareOptionsFrm::SetCompareOptions(TkvlCompareOptions *options)
{
    m_shownKind = nullptr;
    m_options = options;
    // The frame first: the kind tree asks it for the comparison's scope.
    if (AddOptionsFrame)
        AddOptionsFrame->SetCompareOptions(options);
    RebuildKindTree();
    UpdateFilterTabCaption();
}

// Fills the tree anew for the current options and scope, opens it fully and makes the first kind
// current. It runs when the options are set and whenever the additional options report a change.
void TCompareOptionsFrm::RebuildKindTree()
{
    // The shown kind may belong to options that are gone.
    m_shownKind = nullptr;
    tlDbObjects->setUpdatesEnabled(false);
    // Turns the view's updates back on at every way out, including the rethrow below.
    struct TResume {
        QWidget *view;
        ~TResume() { view->setUpdatesEnabled(true); }
    } resume{tlDbObjects};

    KindModel->BeginBuild();
    try {
        BuildKindNodes();
    } catch (...) {
        // No tree of half the kinds, nor one of options that may be gone.
        KindModel->Clear();
        ShowKindOptions();
        throw;
    }
    KindModel->EndBuild();
    // The model reset has closed all nodes and cleared the current row, so both are set again
    // here.
    tlDbObjects->expandAll();
    const QModelIndex first = KindModel->index(0, 0);
    if (first.isValid())
        tlDbObjects->setCurrentIndex(first);
    // Making the first row current normally loads its options through CurrentKindChanged, and a
    // second load is skipped. In an empty tree no row changes and both kinds compared are null;
    // the test of the index then makes sure the controls are emptied.
    if (m_shownKind != KindModel->KindAt(first) || !first.isValid())
        ShowKindOptions();
}

// Adds the kinds in two passes, so that the top-level nodes exist before anything is hung below
// them. With a schema mapping it also writes Enabled, so building the tree changes the options and
// not just the view.
void TCompareOptionsFrm::BuildKindNodes()
{
    if (m_options) {
        TkvlCompareOptions &options = *m_options;
        const bool schemaMode = AddOptionsFrame && AddOptionsFrame->IsSchemaToSchema();
        const bool disablesHidden = AddOptionsFrame && AddOptionsFrame->DisablesHiddenKinds();
        const int count = options.GetCount();
        // The top-level kinds; with a schema mapping only the first, the
        // schema kind.
        for (int i = 0; i < count; ++i) {
            TkvlCompareOptionsCollection *kind = options.GetItems(i);
            if (kind->ParentType == otUnknown && (!schemaMode || i == 0))
                KindModel->AddKind(kind, nullptr);
        }
        // The kinds below them; with a schema mapping the kinds outside
        // the schema kind are switched off.
        for (int i = 0; i < count; ++i) {
            TkvlCompareOptionsCollection *kind = options.GetItems(i);
            if (kind->ParentType == otUnknown) {
                // The schema kind is switched on here and the other top-level kinds off, whatever
                // was checked before.
                if (schemaMode)
                    kind->Enabled = kind->ObjectType == otSchemaList;
            } else if (!schemaMode || ReachesSchemaKind(options, kind)) {
                // The collection of the parent type may be missing; the null that comes back puts
                // the kind at the top level.
                KindModel->AddKind(kind, options.GetOptionsByType(kind->ParentType));
            } else if (disablesHidden) {
                kind->Enabled = kind->ObjectType == otSchemaList;
            }
        }
    }
}

// Stores pending filter text before the controls are loaded for the new kind. The order matters:
// ShowKindOptions overwrites the text and moves m_shownKind on.
void TCompareOptionsFrm::CurrentKindChanged(const QModelIndex &current)
{
    // Text typed into the filter belongs to the kind it was typed for.
    if (m_shownKind && teFilter->text() != m_shownKind->Filter.GetText())
        CommitFilterText();
    // A move to the other column of the same row keeps the kind, so nothing is reloaded.
    if (KindModel->KindAt(current) != m_shownKind)
        ShowKindOptions();
}

// Loads all controls on the right from the current kind, or empties and disables them when there
// is none.
void TCompareOptionsFrm::ShowKindOptions()
{
    TkvlCompareOptionsCollection *kind = KindModel->KindAt(tlDbObjects->currentIndex());
    // The handlers return while this is null, so it is set only at the end. Together with the
    // blocked signals this keeps half-loaded controls from being written back into a kind.
    m_shownKind = nullptr;
    const QSignalBlocker blockFilter(teFilter);
    const QSignalBlocker blockCase(chCaseSense);
    const QSignalBlocker blockRegExp(chRegExp);
    const QSignalBlocker blockMemo(mAlwaysExclude);
    const QSignalBlocker blockScripts(clbScripts);
    const QSignalBlocker blockProperties(clbProperties);

    // Both ways out of this method have to turn the updates back on.
    clbProperties->setUpdatesEnabled(false);
    clbProperties->clear();
    pcOpts->setEnabled(kind != nullptr);
    if (!kind) {
        laCompareItem->clear();
        teFilter->clear();
        chCaseSense->setChecked(false);
        chRegExp->setChecked(false);
        chCaseSense->setEnabled(false);
        mAlwaysExclude->clear();
        for (int i = 0; i < clbScripts->count(); ++i)
            clbScripts->item(i)->setCheckState(Qt::Unchecked);
        clbProperties->setUpdatesEnabled(true);
        UpdateFilterTabCaption();
        return;
    }

    laCompareItem->setText(kind->GetOptionsTitle());
    teFilter->setText(kind->Filter.GetText());
    chCaseSense->setChecked(kind->Filter.GetFilterCaseSensitive());
    chRegExp->setChecked(kind->Filter.GetRegExp());
    chCaseSense->setEnabled(kind->Filter.GetRegExp());
    for (int i = 0; i < clbScripts->count(); ++i)
        clbScripts->item(i)->setCheckState(kind->GetScriptFlag(i) ? Qt::Checked : Qt::Unchecked);
    // One name per line; ExclusionLines splits the text at the same character when it is edited.
    mAlwaysExclude->setPlainText(kind->ExcludedNames.join(QLatin1Char('\n')));

    const QString compareOnly =
        QLatin1Char(' ') + LocalizedString(QStringLiteral("sCompareOnly"), QStringLiteral("(compare only)"));
    for (int i = 0; i < kind->Count(); ++i) {
        const TkvlCompareOption *option = kind->GetItems(i);
        // The name is always compared, so the list does not offer it as a choice.
        if (option->PropertyId == kNamePropertyId)
            continue;
        QString caption = option->GetCaption();
        if (option->CompareOnly)
            caption += compareOnly;
        auto *item = new QListWidgetItem(caption, clbProperties);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(option->Compared ? Qt::Checked : Qt::Unchecked);
        // As the name is left out, rows and option positions can differ; the stored id lets
        // StoreProperties find the right option.
        item->setData(PropertyIdRole, int(option->PropertyId));
    }
    clbProperties->setUpdatesEnabled(true);
    UpdatePropertyColumns();
    m_shownKind = kind;
    // With the signals blocked no handler has updated the star on the tab, so it is done here.
    UpdateFilterTabCaption();
}

void TCompareOptionsFrm::FitControls()
{
    // The layouts fit widths and heights; the property columns follow the
    // list's width.
    UpdatePropertyColumns();
    pcOpts->setCurrentWidget(tsCompareOpts);
}

// Makes the kind current, which loads its options as a click would. Returns false for a kind that
// is not listed, for instance one hidden by a schema mapping.
bool TCompareOptionsFrm::FocusKind(TkvlObjectType type)
{
    const QModelIndex index = KindModel->IndexOfKind(type);
    if (!index.isValid())
        return false;
    tlDbObjects->setCurrentIndex(index);
    return true;
}

bool TCompareOptionsFrm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == clbProperties->viewport() && event->type() == QEvent::Resize)
        UpdatePropertyColumns();
    // The event is only observed: the viewport still has to handle its own resize.
    return TLocalizedFrame::eventFilter(watched, event);
}

void TCompareOptionsFrm::UpdatePropertyColumns()
{
    // The view keeps room for a scroll bar when it lays out rows.
    const int width = clbProperties->viewport()->width() -
                      clbProperties->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, clbProperties);
    // The first row gives the height for all cells. An empty list has no row to ask, so the font
    // height plus 4 stands in.
    int height = clbProperties->count() > 0 ? clbProperties->sizeHintForRow(0) : 0;
    if (height <= 0)
        height = clbProperties->fontMetrics().height() + 4;
    // With a viewport of 417 and a scroll bar of 17 pixels each cell is 200 wide, two to a row.
    // The lower limit of 1 covers a list narrower than its scroll bar.
    const QSize grid(qMax(1, width / 2), height);
    // Setting the grid lays the list out again, so it is left alone when nothing changed.
    if (clbProperties->gridSize() != grid)
        clbProperties->setGridSize(grid);
}

// Passes the check on to everything below the kind. Unchecking leaves the kinds above as they are;
// checking also switches those on.
void TCompareOptionsFrm::KindCheckEdited(const QModelIndex &index, bool checked)
{
    TkvlCompareOptionsCollection *kind = KindModel->KindAt(index);
    if (!kind || !m_options)
        return;
    for (TkvlCompareOptionsCollection *below : KindModel->Subtree(index))
        below->Enabled = checked;
    // With C below B and B below A, checking C also enables A and B, but not the other kinds below
    // them.
    if (checked) {
        // A kind is compared only with the kinds it depends on.
        const QVector<TkvlCompareOptionsCollection *> parents = ParentKinds(*m_options, kind);
        for (auto it = parents.crbegin(); it != parents.crend(); ++it)
            (*it)->Enabled = true;
    }
    // Rows above and below the clicked one may have changed, so the whole tree is refreshed.
    KindModel->RefreshChecks();
    emit OnChange(this, true);
}

// Reaches the kinds listed in the tree; those hidden by a schema mapping keep their state.
void TCompareOptionsFrm::SetAllKinds(bool enabled)
{
    if (!m_options)
        return;
    emit OnChange(this, true);
    for (TkvlCompareOptionsCollection *kind : KindModel->AllKinds())
        kind->Enabled = enabled;
    KindModel->RefreshChecks();
}

// Gives the script flag to the shown kind and to all kinds below it, so a change on a parent
// overwrites what its children had.
void TCompareOptionsFrm::ScriptItemChanged(QListWidgetItem *item)
{
    if (!m_shownKind)
        return;
    const int flag = clbScripts->row(item);
    const bool on = item->checkState() == Qt::Checked;
    // Script flags are reported with false, unlike the page's other edits, which pass true.
    emit OnChange(this, false);
    QVector<TkvlCompareOptionsCollection *> kinds = KindModel->Subtree(KindModel->IndexOfKind(m_shownKind->ObjectType));
    // IndexOfKind finds the first collection of a type. If the shown kind is a second one of that
    // type, the subtree does not contain it and it is added by hand.
    if (!kinds.contains(m_shownKind))
        kinds.prepend(m_shownKind);
    for (TkvlCompareOptionsCollection *kind : kinds)
        kind->SetScriptFlag(flag, on);
}

// Writes the checks of all rows and not just the one that changed, so the same method serves a
// single click and ApplyToProperties.
void TCompareOptionsFrm::StoreProperties()
{
    if (!m_shownKind)
        return;
    emit OnChange(this, true);
    for (int i = 0; i < clbProperties->count(); ++i) {
        const QListWidgetItem *item = clbProperties->item(i);
        const auto id = quint16(item->data(PropertyIdRole).toInt());
        if (id == kNamePropertyId)
            continue;
        if (TkvlCompareOption *option = m_shownKind->FindOption(id))
            option->Compared = item->checkState() == Qt::Checked;
    }
}

// Applies action 0 (check), 1 (uncheck) or 2 (invert) to every property in the list.
void TCompareOptionsFrm::ApplyToProperties(int action)
{
    if (!m_shownKind)
        return;
    {
        // Each check would otherwise run StoreProperties, which goes over the whole list: 30
        // properties could mean 30 passes and 30 change signals. It is called once afterwards
        // instead.
        const QSignalBlocker block(clbProperties);
        for (int i = 0; i < clbProperties->count(); ++i) {
            QListWidgetItem *item = clbProperties->item(i);
            const bool on = action == 0 || (action == 2 && item->checkState() != Qt::Checked);
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        }
    }
    StoreProperties();
}

// Runs with each key typed: it marks the tab and reports the change, but leaves storing the text
// to CommitFilterText.
void TCompareOptionsFrm::FilterEdited()
{
    if (!m_shownKind)
        return;
    UpdateFilterTabCaption();
    emit OnChange(this, true);
}

// Stores the typed filter text in the shown kind. It can be reached twice for one edit, by the
// loss of focus and by the change of kind; the second call finds equal texts and returns.
void TCompareOptionsFrm::CommitFilterText()
{
    if (!m_shownKind || !m_options)
        return;
    const QString text = teFilter->text();
    if (text == m_shownKind->Filter.GetText())
        return;
    emit OnChange(this, true);
    // A new text starts with the case sensitivity of the comparison; a choice made in the box for
    // the former text is replaced.
    m_shownKind->Filter.SetFilterCaseSensitive(m_options->GetCaseSensitive());
    m_shownKind->Filter.SetText(text);
    // The box shows what the filter now has.
    if (KindModel->KindAt(tlDbObjects->currentIndex()) == m_shownKind) {
        // During a change of kind the tree already stands on the next one, and the box is left for
        // ShowKindOptions to load. The signal is blocked because the value comes from the filter
        // itself.
        const QSignalBlocker block(chCaseSense);
        chCaseSense->setChecked(m_shownKind->Filter.GetFilterCaseSensitive());
    }
    KindModel->RefreshKind(m_shownKind);
}

void TCompareOptionsFrm::CaseSenseToggled(bool checked)
{
    // A value the filter already has is no edit and raises no change signal.
    if (!m_shownKind || checked == m_shownKind->Filter.GetFilterCaseSensitive())
        return;
    emit OnChange(this, true);
    m_shownKind->Filter.SetFilterCaseSensitive(checked);
}

// Stores the flag and ties the case box to it: without a regular expression the box is disabled
// and case sensitivity is cleared.
void TCompareOptionsFrm::RegExpToggled(bool checked)
{
    if (!m_shownKind)
        return;
    if (checked != m_shownKind->Filter.GetRegExp()) {
        emit OnChange(this, true);
        m_shownKind->Filter.SetRegExp(checked);
    }
    chCaseSense->setEnabled(checked);
    if (!checked) {
        {
            const QSignalBlocker block(chCaseSense);
            chCaseSense->setChecked(false);
        }
        // Stored even when the box showed it cleared already.
        CaseSenseToggled(false);
    }
}

// Unlike the filter text, the excluded names are stored with every change of the memo, and the
// mark in the tree follows at once.
void TCompareOptionsFrm::ExclusionsEdited()
{
    if (!m_shownKind)
        return;
    UpdateFilterTabCaption();
    emit OnChange(this, true);
    m_shownKind->ExcludedNames = ExclusionLines(mAlwaysExclude->toPlainText());
    KindModel->RefreshKind(m_shownKind);
}

void TCompareOptionsFrm::ClearFilter()
{
    TkvlCompareOptionsCollection *kind = KindModel->KindAt(tlDbObjects->currentIndex());
    if (!kind)
        return;
    // Has to be asked before the filter is emptied; afterwards the answer would be false and the
    // change would go unreported.
    const bool changed = KindIsFiltered(kind);
    kind->Filter.SetText(QString());
    kind->ExcludedNames.clear();
    // Loads the controls again so that they show the emptied filter; their signals are blocked
    // meanwhile, so nothing is written back.
    ShowKindOptions();
    KindModel->RefreshKind(kind);
    // Like every other edit of the filter: the project is modified and
    // the result no longer matches the options.
    if (changed)
        emit OnChange(this, true);
}

// Puts a star on the filter tab while something is filtered. It reads the controls and not the
// stored filter, so the star appears while the text is still being typed.
void TCompareOptionsFrm::UpdateFilterTabCaption()
{
    const int tab = pcOpts->indexOf(tsFilterOpts);
    if (tab < 0)
        return;
    QString caption = pcOpts->tabText(tab);
    // Old stars go first, so repeated calls do not pile them up: "Filter Options*" becomes "Filter
    // Options" and then gets a single star again.
    while (caption.endsWith(QLatin1Char('*')))
        caption.chop(1);
    // A filter of spaces alone counts as text here, whereas blank lines in the memo do not count
    // as names.
    const bool filtered =
        !teFilter->text().isEmpty() || !ExclusionLines(mAlwaysExclude->toPlainText()).isEmpty();
    if (filtered)
        caption += QLatin1Char('*');
    pcOpts->setTabText(tab, caption);
}
