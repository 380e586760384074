/*
 * Shows the four steps of a comparison project as wizard pages and leaves each step to the
 * project. A click on Next goes through GoNext and validateCurrentPage to the project's NextStep,
 * and the page then changes through SetActivePage, not through QWizard's own flow. The check trees
 * keep addresses of compare items and renamed pairs in their nodes; these are matched against the
 * project's present contents before use, because a new analysis can replace the objects. Ticks on
 * the summary page go back into the items and the excluded-object lists, ticks on the renamed page
 * into the pairs. InitWizard has to run once after construction, since the connection frames are
 * made there.
 */
#include "app/CompareWizardF.h"

#include "app/BaseProjectOptions.h"
#include "app/CheckFillEditor.h"
#include "app/CompareProjectModel.h"
#include "app/ErrorHandler.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/ProjectForms.h"
#include "app/RenamedPairs.h"
#include "app/SrvClasses.h"
#include "app/uCompareOptionsFrm.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/TextDiffView.h"
#include "gui/vtWInfoPanel.h"
#include "metadata/BaseMeta.h"
#include "mssql/MSSQLDatabase.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{

// The function-local static is made on the first call, so a frame class registered during static
// initialisation of another unit finds it ready.
TWizardConnectionFrameClass &WizardConnectionFrameSlot()
{
    static TWizardConnectionFrameClass frameClass;
    return frameClass;
}

// Page ids run from 0 to 3. The count bounds SetActivePage, ends the sequence in nextId and sizes
// the table of help contexts, so a further page has to be added in those places too.
constexpr int kWizardPageCount = 4;

// A negative or too large index, or a call while the image module does not exist, gives an empty
// icon instead of an error. dmImages() is tested before its list is measured, and that order
// matters.
QIcon WizardImage(int image)
{
    if (image >= 0 && dmImages() && image < dmImages()->ImageList.size())
        return QIcon(dmImages()->ImageList.value(image));
    return QIcon();
}

// The side name of an item; empty where the item has no object.
QString WizardSideName(const TkvlCompareItem *item, int side)
{
    if (!item || !item->GetObjects(side))
        return QString();
    // An item can have a caption that is just the localized word for a missing object. The lists
    // show an empty cell there, so that text is compared in the same localized form.
    const QString name = item->GetSideCaption(side);
    return name == LocalizedString(QStringLiteral("sMissed"), QStringLiteral("Missed")) ? QString() : name;
}

// What a node of an item or a pair stands for, so that a node whose item
// was freed and whose address was taken again by another is not mistaken
// for it.
QString WizardItemIdentity(const TkvlCompareItem *item)
{
    // Needs a live item, as it reads both sides. With an image index of 7 and the name Orders on
    // both sides the result is "7_Orders", a line break and "7_Orders" again.
    return TCompareProjectModel::GetExclusionKey(item, 0) + QLatin1Char('\n') +
           TCompareProjectModel::GetExclusionKey(item, 1);
}

// The line breaks keep the parts apart: without them the names "ab" and "c" would give the same
// text as "a" and "bc".
QString WizardPairIdentity(const TkvlRenamedItem *pair)
{
    return pair->SourceName + QLatin1Char('\n') + pair->TargetName + QLatin1Char('\n') + QString::number(pair->Kind);
}

// The item of a node while it still exists as the node shows it.
TkvlCompareItem *WizardLiveItem(const QStandardItem *node, const QSet<const TkvlCompareItem *> &current)
{
    // The address from the node may point to a freed item. It is therefore first looked up in
    // `current`, which compares addresses without following them, and only an address found there
    // is passed to WizardItemIdentity. Changing the order of the tests would read freed memory.
    TkvlCompareItem *item = TWizardCheckModel::ItemOf(node);
    if (!item || !current.contains(item) || node->data(TWizardCheckModel::IdentityRole).toString() != WizardItemIdentity(item))
        return nullptr;
    return item;
}

TkvlRenamedItem *WizardLivePair(const QStandardItem *node, const QSet<const TkvlRenamedItem *> &current)
{
    // Works as WizardLiveItem does: the address must be known to be current before
    // WizardPairIdentity reads the names through it.
    TkvlRenamedItem *pair = TWizardCheckModel::PairOf(node);
    if (!pair || !current.contains(pair) || node->data(TWizardCheckModel::IdentityRole).toString() != WizardPairIdentity(pair))
        return nullptr;
    return pair;
}

QLabel *WizardHeading(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

} // namespace

// Replaces an earlier registration. Passing an empty function removes it, and
// CreateConnectionFrames then raises EWindowsClassesError.
void SetWizardConnectionFrameClass(TWizardConnectionFrameClass frameClass)
{
    WizardConnectionFrameSlot() = std::move(frameClass);
}

TWizardConnectionFrameClass WizardConnectionFrameClass()
{
    return WizardConnectionFrameSlot();
}

// ---- TWizardCheckModel -----------------------------------------------------------------

TWizardCheckModel::TWizardCheckModel(QObject *parent) : QStandardItemModel(0, 3, parent)
{
    // The third heading is blank because that column holds nothing but the check box. AddNode
    // relies on these three columns and their order.
    setHorizontalHeaderLabels(
        {LocalizedString(QStringLiteral("sNameInSource"), QStringLiteral("Name in Source")),
         LocalizedString(QStringLiteral("sNameInTarget"), QStringLiteral("Name in Target")), QString()});
}

// Groups are told apart by their image index, not by their caption: a second call with the same
// index gives the existing group and ignores the new caption. A new group starts ticked.
QStandardItem *TWizardCheckModel::FindOrAddGroup(int image, const QString &caption)
{
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem *group = item(row, 0);
        if (group && group->data(ImageRole).toInt() == image)
            return group;
    }
    return AddNode(invisibleRootItem(), caption, QString(), true, image);
}

// Returns the item of column 0, which carries the roles for image, item, pair and identity. The
// tick is in another item of the same row, so callers go through CheckOf or CheckItem to reach it.
QStandardItem *TWizardCheckModel::AddNode(QStandardItem *parent, const QString &sourceName,
                                          const QString &targetName, bool checked, int image)
{
    auto *name = new QStandardItem(sourceName);
    name->setEditable(false);
    name->setData(image, ImageRole);
    name->setIcon(WizardImage(image));
    auto *other = new QStandardItem(targetName);
    other->setEditable(false);
    auto *check = new QStandardItem;
    check->setEditable(false);
    check->setCheckable(true);
    check->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // The three cells are filled before they join the model. An item without a model emits no
    // itemChanged, so building a row does not look like a click by the user until this point.
    parent->appendRow({name, other, check});
    return name;
}

// A missing node, or one that is in no model, counts as unchecked. Callers that treat unchecked as
// excluded should therefore pass nodes taken from the model itself.
Qt::CheckState TWizardCheckModel::CheckOf(const QStandardItem *column0)
{
    const QStandardItem *parent = column0 ? column0->parent() : nullptr;
    const QStandardItemModel *model = column0 ? column0->model() : nullptr;
    if (!model)
        return Qt::Unchecked;
    // QStandardItem::parent() is null for a top-level row, so the check cell of such a row has to
    // be fetched from the model and not from a parent.
    const QStandardItem *check =
        parent ? parent->child(column0->row(), CheckColumn) : model->item(column0->row(), CheckColumn);
    return check ? check->checkState() : Qt::Unchecked;
}

QStandardItem *TWizardCheckModel::CheckItem(const QStandardItem *column0) const
{
    if (!column0)
        return nullptr;
    QStandardItem *parent = column0->parent();
    return parent ? parent->child(column0->row(), CheckColumn) : item(column0->row(), CheckColumn);
}

TkvlCompareItem *TWizardCheckModel::ItemOf(const QStandardItem *column0)
{
    // Nodes without the role, such as the groups, give null, because an empty QVariant converts to
    // 0. A non-null result may be the address of an item already freed; pass the node through
    // WizardLiveItem before following it.
    return column0 ? reinterpret_cast<TkvlCompareItem *>(column0->data(ItemRole).value<quintptr>()) : nullptr;
}

TkvlRenamedItem *TWizardCheckModel::PairOf(const QStandardItem *column0)
{
    return column0 ? reinterpret_cast<TkvlRenamedItem *>(column0->data(PairRole).value<quintptr>()) : nullptr;
}

// Lists the nodes from top to bottom, a parent before its children, with a stack instead of
// recursion. Rows are pushed in reverse so that takeLast gets the first one next: with group A
// holding a1 and a2, followed by group B, the result is A, a1, a2, B.
QList<QStandardItem *> TWizardCheckModel::AllNodes() const
{
    QList<QStandardItem *> nodes;
    QList<QStandardItem *> pending;
    for (int row = rowCount() - 1; row >= 0; --row)
        pending.push_back(item(row, 0));
    while (!pending.isEmpty()) {
        QStandardItem *node = pending.takeLast();
        if (!node)
            continue;
        nodes.push_back(node);
        for (int row = node->rowCount() - 1; row >= 0; --row)
            pending.push_back(node->child(row, 0));
    }
    return nodes;
}

void TWizardCheckModel::ClearNodes()
{
    // Removing the rows keeps the columns and their headings, which QStandardItemModel::clear
    // would drop as well.
    removeRows(0, rowCount());
}

// ---- TWizardGroupDelegate --------------------------------------------------------------

QString TWizardGroupDelegate::CountMark(const QModelIndex &index)
{
    // Rows without children and cells outside column 0 get no mark, and paint takes an empty mark
    // as the sign for ordinary drawing. A group with 12 direct children gets " (12)";
    // grandchildren are not counted.
    if (index.column() != 0 || !index.model() || !index.model()->hasChildren(index))
        return QString();
    return QStringLiteral(" (%1)").arg(index.model()->rowCount(index));
}

void TWizardGroupDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const
{
    const QString mark = CountMark(index);
    if (mark.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString caption = opt.text;
    // With the text removed the style draws the background, the selection and the icon. The
    // caption and the count follow by hand, since one style call could not give them two colours.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget);
    // The view uses the same painter for the other cells, so the font and pen set below have to be
    // put back by the restore at the end.
    painter->save();
    painter->setFont(opt.font);
    const bool selected = opt.state & QStyle::State_Selected;
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
    const QRect area = textRect.adjusted(2, 0, 0, 0);
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
    const int captionWidth = opt.fontMetrics.horizontalAdvance(caption);
    painter->setPen(QColor(Qt::blue));
    // The count starts where the caption ends. A caption 40 pixels wide puts it 42 pixels from the
    // left of the text area, the 2 pixels being the inset applied to `area`.
    painter->drawText(area.adjusted(captionWidth, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      mark);
    painter->restore();
}

QSize TWizardGroupDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString mark = CountMark(index);
    if (!mark.isEmpty())
        size.rwidth() += option.fontMetrics.horizontalAdvance(mark) + 2;
    return size;
}

// ---- TCompareWizardPage ----------------------------------------------------------------

TCompareWizardPage::TCompareWizardPage(int index, QWidget *parent) : QWizardPage(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    InfoPanel = new TWizardInfoPanel(this);
    InfoPanel->setObjectName(QStringLiteral("wipWizard"));
    InfoPanel->SetCaption(LocalizedString(QStringLiteral("sCompareProjectWizard"),
                                          QStringLiteral("Compare Project Wizard")));
    QStringList comments;
    // A page's panel is given the comments of all the pages, followed by the index of its own one.
    // PageComment is static, so it can be called here while the wizard is still being constructed.
    for (int page = 0; page < kWizardPageCount; ++page)
        comments << TfmCompareWizard::PageComment(page);
    InfoPanel->SetComments(comments);
    InfoPanel->SetPageIndex(index);
    InfoPanel->setMinimumHeight(56);
    layout->addWidget(InfoPanel);
    Content = new QWidget(this);
    // Content stays empty here; the wizard's Build methods put their layouts and controls into it.
    // The object names run from paPage0 to paPage3.
    Content->setObjectName(QStringLiteral("paPage%1").arg(index));
    layout->addWidget(Content, 1);
}

// ---- TfmCompareWizard ------------------------------------------------------------------

TfmCompareWizard::TfmCompareWizard(QWidget *owner, TCompareProjectModel *project)
    : TCompareWizardBase(owner), m_project(project)
{
    setObjectName(QStringLiteral("fmCompareWizard"));
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::HaveHelpButton, true);
    setOption(QWizard::HaveCustomButton1, true);
    setOption(QWizard::HaveCustomButton2, true);
    setOption(QWizard::HaveCustomButton3, true);
    // The default button is the wizard's own Next, which is not shown.
    setOption(QWizard::NoDefaultButton, true);
    setButtonText(QWizard::CustomButton1, LocalizedString(QStringLiteral("sSaveProject"), QStringLiteral("Save Project")));
    setButtonText(QWizard::CustomButton2, LocalizedString(QStringLiteral("sBack"), QStringLiteral("< &Back")));
    setButtonText(QWizard::CustomButton3, LocalizedString(QStringLiteral("sNext"), QStringLiteral("&Next >")));
    setButtonText(QWizard::CancelButton, LocalizedString(QStringLiteral("sCancel"), QStringLiteral("Cancel")));
    setButtonText(QWizard::HelpButton, LocalizedString(QStringLiteral("sHelp"), QStringLiteral("&Help")));
    // The project decides each step: the wizard's own Back, Next and
    // Finish buttons are not shown.
    setButtonLayout({QWizard::CustomButton1, QWizard::Stretch, QWizard::CustomButton2, QWizard::CustomButton3,
                     QWizard::CancelButton, QWizard::HelpButton});
    // The first two actions are wrapped in RunGuarded here. GoNext does that itself around the
    // step, because it still has to refresh the buttons once the step has ended, whatever its
    // outcome.
    connect(this, &QWizard::customButtonClicked, this, [this](int which) {
        if (which == QWizard::CustomButton1)
            RunGuarded([this] { SaveProjectClicked(); });
        else if (which == QWizard::CustomButton2)
            RunGuarded([this] { GoBack(); });
        else if (which == QWizard::CustomButton3)
            GoNext();
    });
    // HelpContext is read when help is asked for, not now. PageChanged sets it to the number of
    // the page on show.
    connect(this, &QWizard::helpRequested, this, [this] { RouteHelp(HelpContext, QString()); });
    setMinimumWidth(835);
    resize(835, 600);

    // The order counts: PageChanged is connected once the pages exist, and restart comes last so
    // that entering page 0 already sets the caption, the help number and the buttons. The
    // connection frames do not exist yet at that time.
    BuildPages();
    BuildSidePicture();
    connect(this, &QWizard::currentIdChanged, this, [this](int page) { PageChanged(page); });
    restart();
}

TfmCompareWizard::~TfmCompareWizard()
{
    // The connection frames and the pages go with their widgets; nothing
    // of the project is touched here.
    SourceConnection = nullptr;
    TargetConnection = nullptr;
}

QString TfmCompareWizard::PageComment(int page)
{
    switch (page) {
    case 0:
        return LocalizedString(QStringLiteral("sWizardConnectionComment"),
                               QStringLiteral("Specify source and target database properties."));
    case 1:
        return LocalizedString(QStringLiteral("sWizardOptionsComment"),
                               QStringLiteral("Choose the objects to be compared and synchronized and set their "
                                              "properties. Specify the direction for comparison and filter "
                                              "options."));
    case 2:
        return LocalizedString(QStringLiteral("sWizardSummaryComment"),
                               QStringLiteral("Choose the objects for comparison."));
    case 3:
        return LocalizedString(QStringLiteral("sWizardRenamedComment"),
                               QStringLiteral("Choose the objects to be treated as renamed."));
    default:
        return QString();
    }
}

int TfmCompareWizard::PageHelpContext(int page)
{
    static const int contexts[kWizardPageCount] = {3610, 3620, 3630, 3640};
    // An index outside 0 to 3 falls back to the number of the first page, so the -1 that QWizard
    // has before it starts does no harm.
    return page >= 0 && page < kWizardPageCount ? contexts[page] : 3610;
}

void TfmCompareWizard::BuildPages()
{
    tsConnection = new TCompareWizardPage(0, this);
    tsConnection->setObjectName(QStringLiteral("tsConnection"));
    tsCompareOptions = new TCompareWizardPage(1, this);
    tsCompareOptions->setObjectName(QStringLiteral("tsCompareOptions"));
    tsObjectSummary = new TCompareWizardPage(2, this);
    tsObjectSummary->setObjectName(QStringLiteral("tsObjectSummary"));
    tsRenamedObjects = new TCompareWizardPage(3, this);
    tsRenamedObjects->setObjectName(QStringLiteral("tsRenamedObjects"));
    // The ids equal the position of the pages. nextId, SetActivePage and the tests for page 2 and
    // page 3 calculate with them, so the ids must stay consecutive and start at 0.
    setPage(0, tsConnection);
    setPage(1, tsCompareOptions);
    setPage(2, tsObjectSummary);
    setPage(3, tsRenamedObjects);
    setStartId(0);

    BuildConnectionPage();

    auto *optionsLayout = new QVBoxLayout(tsCompareOptions->Content);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    CompareOptionsFrm = new TCompareOptionsFrm(tsCompareOptions->Content);
    CompareOptionsFrm->setObjectName(QStringLiteral("CompareOptionsFrm"));
    optionsLayout->addWidget(CompareOptionsFrm);

    BuildSummaryPage();
    BuildRenamedPage();
}

void TfmCompareWizard::BuildConnectionPage()
{
    auto *layout = new QVBoxLayout(tsConnection->Content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Both panels get an empty layout now. CreateConnectionFrames later adds the frames through
    // panel->layout(), which would be null without this.
    paConnectionSource = new QWidget(tsConnection->Content);
    paConnectionSource->setObjectName(QStringLiteral("paConnectionSource"));
    (new QVBoxLayout(paConnectionSource))->setContentsMargins(0, 0, 0, 0);
    paConnectionTarget = new QWidget(tsConnection->Content);
    paConnectionTarget->setObjectName(QStringLiteral("paConnectionTarget"));
    (new QVBoxLayout(paConnectionTarget))->setContentsMargins(0, 0, 0, 0);
    paBothConnect = new QWidget(tsConnection->Content);
    paBothConnect->setObjectName(QStringLiteral("paBothConnect"));
    auto *bothLayout = new QHBoxLayout(paBothConnect);
    bothLayout->setContentsMargins(8, 4, 8, 4);
    cbBothDbsSameServer = new QCheckBox(
        LocalizedString(QStringLiteral("sBothDbsSameServer"), QStringLiteral("Both databases on the same server")),
        paBothConnect);
    cbBothDbsSameServer->setObjectName(QStringLiteral("cbBothDbsSameServer"));
    bothLayout->addWidget(cbBothDbsSameServer);
    bothLayout->addStretch(1);
    layout->addWidget(paConnectionSource);
    // The stretch gives the target panel the height that is left once the source panel has the
    // fixed height set in eventFilter and the check box its own row.
    layout->addWidget(paConnectionTarget, 1);
    layout->addWidget(paBothConnect);
    // The source panel takes half of the sheet less 21 pixels.
    tsConnection->Content->installEventFilter(this);
    // This runs for ticking and for unticking. In both cases the target takes over the source's
    // preferences and tunnel options; after unticking its frame can be edited again, starting from
    // those values.
    connect(cbBothDbsSameServer, &QCheckBox::toggled, this, [this] {
        RunGuarded([this] {
            ApplySameServer(true);
            // The target's preferences may have changed: the project is
            // modified and connects again on the next step.
            if (m_project) {
                m_project->MarkModified(false);
                if (TMetaDatabase *source = m_project->GetSourceDatabase())
                    source->Disconnect();
                if (TMetaDatabase *target = m_project->GetTargetDatabase())
                    target->Disconnect();
            }
            UpdateActions();
        });
    });
}

QTreeView *TfmCompareWizard::MakeCheckTree(TWizardCheckModel *model, QWidget *parent)
{
    auto *tree = new QTreeView(parent);
    tree->setModel(model);
    // A view does not take ownership of its delegate, so the tree is made its parent and frees it.
    tree->setItemDelegate(new TWizardGroupDelegate(tree));
    tree->setUniformRowHeights(true);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    tree->header()->setSectionResizeMode(TWizardCheckModel::CheckColumn, QHeaderView::Fixed);
    tree->header()->resizeSection(TWizardCheckModel::CheckColumn, 24);
    // itemChanged also reports changes made by code, not just clicks. The fill methods set
    // m_checkBusy for that reason, and CheckChanged ignores what arrives meanwhile.
    connect(model, &QStandardItemModel::itemChanged, this,
            [this, model](QStandardItem *item) { CheckChanged(model, item); });
    return tree;
}

void TfmCompareWizard::BuildSummaryPage()
{
    auto *layout = new QVBoxLayout(tsObjectSummary->Content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(Qt::Vertical, tsObjectSummary->Content);
    splitter->setObjectName(QStringLiteral("spSummary"));
    layout->addWidget(splitter);
    // The model and the tree are passed as references to the member pointers, so each call also
    // sets the two members that the fill and store methods use later.
    const auto addList = [&](const QString &panelName, const QString &headingKey, const QString &heading,
                             TWizardCheckModel *&model, QTreeView *&tree, const QString &treeName) {
        auto *panel = new QWidget(splitter);
        panel->setObjectName(panelName);
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->addWidget(WizardHeading(panelName + QStringLiteral("Caption"),
                                             LocalizedString(headingKey, heading), panel));
        model = new TWizardCheckModel(this);
        tree = MakeCheckTree(model, panel);
        tree->setObjectName(treeName);
        panelLayout->addWidget(tree, 1);
        splitter->addWidget(panel);
    };
    addList(QStringLiteral("paIdent"), QStringLiteral("sOnSourceAndTarget"), QStringLiteral("On Source and Target"),
            IdentModel, tlIdent, QStringLiteral("tlIdent"));
    addList(QStringLiteral("paOnlyTarget"), QStringLiteral("sOnTargetOnly"), QStringLiteral("On Target Only"),
            OnlyTargetModel, tlOnlyTarget, QStringLiteral("tlOnlyTarget"));
    addList(QStringLiteral("paOnlySource"), QStringLiteral("sOnSourceOnly"), QStringLiteral("On Source Only"),
            OnlySourceModel, tlOnlySource, QStringLiteral("tlOnlySource"));
    // The factors go by position, that is by the order of the addList calls above: the list of
    // objects on both sides has the bigger factor. Reordering the calls means reordering these as
    // well.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(2, 1);
}

void TfmCompareWizard::BuildRenamedPage()
{
    auto *layout = new QVBoxLayout(tsRenamedObjects->Content);
    layout->setContentsMargins(0, 0, 0, 0);
    spRenamed = new QSplitter(Qt::Vertical, tsRenamedObjects->Content);
    spRenamed->setObjectName(QStringLiteral("spRenamed"));
    layout->addWidget(spRenamed);
    auto *top = new QWidget(spRenamed);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(WizardHeading(QStringLiteral("laRenamed"),
                                       LocalizedString(QStringLiteral("sRenamedObjects"),
                                                       QStringLiteral("Renamed objects")),
                                       top));
    RenamedModel = new TWizardCheckModel(this);
    tlRenamed = MakeCheckTree(RenamedModel, top);
    tlRenamed->setObjectName(QStringLiteral("tlRenamed"));
    topLayout->addWidget(tlRenamed, 1);
    spRenamed->addWidget(top);
    spDefinitions = new QSplitter(Qt::Horizontal, spRenamed);
    spDefinitions->setObjectName(QStringLiteral("spDefinitions"));
    frmSourceTextDiff = new TfrmTextDiff(spDefinitions);
    frmSourceTextDiff->setObjectName(QStringLiteral("frmSourceTextDiff"));
    frmTargetTextDiff = new TfrmTextDiff(spDefinitions);
    frmTargetTextDiff->setObjectName(QStringLiteral("frmTargetTextDiff"));
    spDefinitions->addWidget(frmSourceTextDiff);
    spDefinitions->addWidget(frmTargetTextDiff);
    spRenamed->addWidget(spDefinitions);
    // A view gets its selection model together with its model, and setModel would replace it.
    // MakeCheckTree has already set the model, so this connection stays valid.
    connect(tlRenamed->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { RunGuarded([&] { RenamedFocusChanged(current); }); });
}

void TfmCompareWizard::BuildSidePicture()
{
    const QImage picture(QStringLiteral(":/images/wizard-pic.png"));
    paWizardPic = new QWidget(this);
    paWizardPic->setObjectName(QStringLiteral("paWizardPic"));
    auto *layout = new QVBoxLayout(paWizardPic);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *image = new QLabel(paWizardPic);
    image->setObjectName(QStringLiteral("imWizardPic"));
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    // If the picture cannot be loaded, the panel stays empty in the normal background colour, and
    // no pixel is read from an image without size.
    if (!picture.isNull()) {
        image->setPixmap(QPixmap::fromImage(picture));
        // The panel continues the picture's own background.
        QPalette palette = paWizardPic->palette();
        // The colour comes from the bottom right pixel. The panel also needs
        // setAutoFillBackground, because a plain child widget does not paint its palette colour by
        // itself.
        palette.setColor(QPalette::Window, picture.pixelColor(picture.width() - 1, picture.height() - 1));
        paWizardPic->setPalette(palette);
        paWizardPic->setAutoFillBackground(true);
    }
    layout->addWidget(image);
    layout->addStretch(1);
    setSideWidget(paWizardPic);
}

void TfmCompareWizard::CreateConnectionFrames()
{
    const TWizardConnectionFrameClass frameClass = WizardConnectionFrameClass();
    // A wizard cannot work without connection frames, so a missing registration raises an error
    // here instead of leaving two empty panels that InitWizard would then access through null
    // pointers.
    if (!frameClass)
        throw EWindowsClassesError(QStringLiteral("The connection frame of the wizard is not registered"));
    const auto make = [&](QWidget *panel, int side) {
        IWizardConnectionFrame *frame = frameClass(panel, side, m_project);
        if (!frame || !frame->GetFrameWidget())
            throw EWindowsClassesError(QStringLiteral("The connection frame of the wizard is not registered"));
        QWidget *widget = frame->GetFrameWidget();
        widget->setObjectName(panel->objectName() + QStringLiteral("_ConnectFrame"));
        // Adding the widget to the panel's layout makes the panel its parent. SourceConnection and
        // TargetConnection are therefore plain pointers that nobody deletes through.
        panel->layout()->addWidget(widget);
        frame->PrefixConnectOptionsCaption(
            (side == 0 ? LocalizedString(QStringLiteral("sSourceDB"), QStringLiteral("Source Database"))
                       : LocalizedString(QStringLiteral("sTargetDB"), QStringLiteral("Target Database"))) +
            QLatin1Char(' '));
        frame->SetOnChange([this](QObject *sender) { RunGuarded([&] { OnConnectionChanged(sender); }); });
        frame->SetOnBeforeSelectDatabase([this](QObject *) {
            {
                // Choosing a database by hand ends the coupling of the two sides. The blocker
                // holds back the toggled signal, whose handler would copy the source's preferences
                // over the target; the part of it that is still wanted, enabling the target frame,
                // is done below.
                const QSignalBlocker blocker(cbBothDbsSameServer);
                cbBothDbsSameServer->setChecked(false);
            }
            if (TargetConnection)
                TargetConnection->SetFrameEnabled(true);
        });
        return frame;
    };
    SourceConnection = make(paConnectionSource, 0);
    TargetConnection = make(paConnectionTarget, 1);
}

// Second half of the construction, to be run once: a second run would add further connection
// frames to the panels and connect OnChange again.
void TfmCompareWizard::InitWizard()
{
    UpdateCaption();
    if (m_project)
        m_project->ResetWizardPage();
    else
        SetActivePage(0);
    CreateConnectionFrames();
    // Equal values at the start mean that OnConnectionChanged may copy an edit on one side to the
    // other while both are on the same server. Where they differ, both frames are marked as
    // changed, so that neither value is overwritten.
    const bool passwordsDiffer = SourceConnection->GetPassword() != TargetConnection->GetPassword();
    const bool loginsDiffer = SourceConnection->GetLogin() != TargetConnection->GetLogin();
    for (IWizardConnectionFrame *frame : {SourceConnection, TargetConnection}) {
        frame->SetPasswordChanged(passwordsDiffer);
        frame->SetLoginChanged(loginsDiffer);
    }
    if (m_project) {
        // The options are bound before OnChange is connected, so a signal raised while the page
        // takes them over cannot mark a project as modified that was just opened.
        CompareOptionsFrm->SetCompareOptions(m_project->GetCompareOptions());
        connect(CompareOptionsFrm, &TCompareOptionsFrm::OnChange, this, [this](QObject *, bool changed) {
            if (m_project)
                m_project->MarkModified(changed);
            UpdateActions();
        });
    }
    frmSourceTextDiff->Partner = frmTargetTextDiff;
    frmTargetTextDiff->Partner = frmSourceTextDiff;
    FormCreate();
    UpdateActions();
}

void TfmCompareWizard::UpdateCaption()
{
    // The title is built from the bare text each time. Appending to the present title would repeat
    // the project's name and its modified mark.
    QString caption =
        LocalizedString(QStringLiteral("sCompareProjectWizard"), QStringLiteral("Compare Project Wizard"));
    TCompareProjectModel::AppendProjectCaption(m_project, false, caption);
    setWindowTitle(caption);
}

void TfmCompareWizard::RefreshView()
{
    UpdateCaption();
    UpdateActions();
}

void TfmCompareWizard::InitHelpContext()
{
    HelpContext = PageHelpContext(qMax(currentId(), 0));
}

// ---- pages -----------------------------------------------------------------------------

int TfmCompareWizard::GetActivePage() const
{
    // Before the wizard has started, currentId is -1; callers get page 0 for it and can use the
    // result as an index.
    return qMax(currentId(), 0);
}

// Moves without asking or running a step. A page outside the range is brought to the nearest valid
// one, so -1 means page 0.
void TfmCompareWizard::SetActivePage(int page)
{
    page = qBound(0, page, kWizardPageCount - 1);
    if (currentId() == page)
        return;
    // QWizard::next calls validateCurrentPage, which would start the project's next step. The flag
    // makes it answer true while the page is just being changed, and the guard object clears the
    // flag even if an exception passes.
    m_navigating = true;
    struct TNavigation {
        bool &flag;
        ~TNavigation() { flag = false; }
    } navigation{m_navigating};
    // Backwards through the pages visited; forwards straight to the page.
    while (currentId() > page && visitedIds().size() > 1 && visitedIds().contains(page))
        back();
    // Covers a page that back() cannot reach because it was skipped. After a jump from 0 to 3 the
    // history is 0 and 3; going to 2 restarts at 0 and then moves forward to 2.
    if (currentId() > page || currentId() < 0)
        restart();
    if (currentId() < page) {
        // nextId answers with this target during the call to next(), which is how several pages
        // can be skipped at once. It goes back to -1 afterwards so that the plain order applies
        // again.
        m_navigationTarget = page;
        next();
        m_navigationTarget = -1;
    }
}

int TfmCompareWizard::nextId() const
{
    // The target set by SetActivePage goes first. Otherwise the pages follow one another, and page
    // 3 gives -1, by which QWizard knows that no page follows.
    if (m_navigationTarget >= 0)
        return m_navigationTarget;
    const int page = currentId();
    return page >= 0 && page < kWizardPageCount - 1 ? page + 1 : -1;
}

bool TfmCompareWizard::validateCurrentPage()
{
    // The project moves the wizard while it is in the middle of a step.
    if (m_navigating)
        return true;
    if (!m_project)
        return false;
    const int page = GetActivePage();
    // The choices have to be in the items and the exclusion lists before NextStep, because the
    // comparison it may start works with them.
    if (page == 2)
        StoreSummaryChoices();
    // True from CheckRequiredFields means that the step must not run, so the wizard stays on its
    // page.
    if (CheckRequiredFields(currentPage()))
        return false;
    // The answer is false even when the step succeeds: the project has then changed the page
    // itself, and a true would make QWizard move on once more.
    m_project->NextStep(true);
    return false;
}

void TfmCompareWizard::GoNext()
{
    // The enabled state is checked here as well, so that a call that does not come from the button
    // cannot start a step that UpdateActions has barred.
    if (!NextButton() || !NextButton()->isEnabled())
        return;
    RunGuarded([this] {
        if (validateCurrentPage())
            next();
    });
    UpdateActions();
}

void TfmCompareWizard::GoBack()
{
    if (m_project)
        m_project->PreviousStep();
    else
        SetActivePage(GetActivePage() - 1);
    // PreviousStep may leave the page as it is, in which case PageChanged does not run; the
    // buttons are therefore refreshed here in any case.
    UpdateActions();
}

void TfmCompareWizard::SaveProjectClicked()
{
    if (!m_project)
        return;
    // A project without a file name is asked for one, others are written to their file at once.
    // The refresh that follows disables the button if the project no longer counts as modified.
    m_project->SaveProject(m_project->IsNewProject());
    UpdateActions();
}

void TfmCompareWizard::PageChanged(int page)
{
    // QWizard reports -1 while it resets itself in restart. No page is shown then, so there is
    // nothing to update.
    if (page < 0)
        return;
    if (auto *shown = qobject_cast<TCompareWizardPage *>(currentPage()))
        shown->InfoPanel->SetPageIndex(page);
    HelpContext = PageHelpContext(page);
    UpdateCaption();
    if (page == 3)
        DivideDefinitions();
    UpdateActions();
}

// Brings the buttons in line with the page and the project. It asks the project afresh each time,
// so it can be called after any change and in any order.
void TfmCompareWizard::UpdateActions()
{
    const int page = GetActivePage();
    if (QAbstractButton *save = SaveProjectButton())
        save->setEnabled(m_project && m_project->IsModified());
    if (QAbstractButton *back = BackButton()) {
        back->setEnabled(page > 0);
        // On the first page the button is shown disabled instead of hidden, which keeps the others
        // in their place.
        back->setVisible(true);
    }
    QAbstractButton *next = NextButton();
    if (!next)
        return;
    const bool last = m_project && m_project->IsLastWizardStep();
    if (QWizardPage *shown = currentPage())
        shown->setFinalPage(last);
    next->setText(last ? LocalizedString(QStringLiteral("sCompare"), QStringLiteral("&Compare"))
                       : LocalizedString(QStringLiteral("sNext"), QStringLiteral("&Next >")));
    bool enabled = true;
    // When the comparison would start from the object page, there must be something to compare: at
    // least one object, or the database's own options switched on. With an object count of 0 and
    // those options off the button is disabled.
    if (last && page == 2 && m_project) {
        const TkvlDatabaseItem *root = m_project->GetRootItem();
        const TkvlCompareOptionsCollection *database = m_project->GetCompareOptions()->GetOptionsByType(otDatabase);
        enabled = (root && root->GetObjectCount() > 0) || (database && database->IsEnabled());
    }
    next->setEnabled(enabled);
    // The wizard was set up without a default button, so Enter would do nothing unless the Next
    // button is made the default. QAbstractButton has no setDefault, hence the cast.
    if (auto *push = qobject_cast<QPushButton *>(next))
        push->setDefault(true);
}

void TfmCompareWizard::DivideDefinitions()
{
    if (!spDefinitions)
        return;
    // Halves the width that remains beside the handle. At a width of 605 and a handle of 5 the
    // left side gets 302 - 2 = 300 and the right side 605 - 5 - 300 = 300. qMax keeps the right
    // side from going below zero.
    const int width = spDefinitions->width();
    const int handle = spDefinitions->handleWidth();
    const int left = width / 2 - handle / 2;
    spDefinitions->setSizes({left, qMax(0, width - handle - left)});
}

bool TfmCompareWizard::eventFilter(QObject *watched, QEvent *event)
{
    // A page 400 pixels high gives the source panel 400 / 2 - 21 = 179. From 42 pixels downwards
    // the result is held at 0. The event is passed on afterwards, as the page still has to lay
    // itself out.
    if (tsConnection && watched == tsConnection->Content && event->type() == QEvent::Resize)
        paConnectionSource->setFixedHeight(qMax(0, tsConnection->Content->height() / 2 - 21));
    return TCompareWizardBase::eventFilter(watched, event);
}

// The taller frame counts twice, because the two panels share the page about equally. With a panel
// of 56, a check box row of 30, a button of 24 + 16 and a taller frame of 180 the result is 56 +
// 30 + 40 + 360 + 100 = 586.
int TfmCompareWizard::ComputeMinimumHeight() const
{
    int frames = 0;
    for (const IWizardConnectionFrame *frame : {SourceConnection, TargetConnection}) {
        if (frame)
            frames = qMax(frames, frame->GetContentHeight());
    }
    int buttons = 0;
    if (QAbstractButton *next = NextButton())
        buttons = next->sizeHint().height() + 16;
    return tsConnection->InfoPanel->minimumHeight() + paBothConnect->sizeHint().height() + buttons + 2 * frames +
           100;
}

void TfmCompareWizard::showEvent(QShowEvent *e)
{
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. The size and position chosen by the user are left alone then.
    if (!e->spontaneous()) {
        const int height = ComputeMinimumHeight();
        setMinimumHeight(height);
        // The width may stay larger than 835, but the height goes to the computed minimum. The
        // frames exist by now if InitWizard has run; before that they would count as 0.
        resize(qMax(width(), 835), height);
        if (QWidget *main = ApplicationMainForm(); main && main != this) {
            QRect frame = geometry();
            frame.moveCenter(main->geometry().center());
            move(frame.topLeft());
        }
    }
    TCompareWizardBase::showEvent(e);
}

// Cancelling and closing the window both end up here. Unless the comparison has just finished, the
// project is closed along with its wizard, and the window stays open if the project refuses.
void TfmCompareWizard::done(int result)
{
    if (!ClosingAfterCompare && m_project) {
        // The project is kept in a local variable and the result starts as false, so a guarded
        // call that ends with an error counts as a refusal.
        TCompareProjectModel *project = m_project;
        bool closed = false;
        // The options page lets go of the options, which a closed project
        // frees; a refusal binds them again.
        CompareOptionsFrm->SetCompareOptions(nullptr);
        // Binding again happens in a destructor so that it covers the early return and an
        // exception alike. After a successful close it does nothing, as the options may already be
        // freed.
        struct TRebind {
            TfmCompareWizard *wizard;
            bool &closed;
            ~TRebind()
            {
                if (!closed && wizard->m_project)
                    wizard->CompareOptionsFrm->SetCompareOptions(wizard->m_project->GetCompareOptions());
            }
        } rebind{this, closed};
        RunGuarded([&] {
            // The wizard passes itself as the closing window. The project then leaves this window
            // out when it frees the others, and the code after the call still has an object to run
            // on.
            if (IProjectContainer *container = ProjectContainer())
                closed = container->CloseProject(project, this);
            else
                closed = project->QueryCloseProject(this);
        });
        if (!closed)
            return;
        // A project the container closed is freed.
        if (ProjectContainer())
            m_project = nullptr;
    }
    // QWizard's own done would run the page's validation, which is the
    // next step of the project, again.
    QDialog::done(result);
}

void TfmCompareWizard::CloseAfterComparison()
{
    // With the flag set, done skips the question and the closing of the project, which lives on
    // after its comparison. The flag is not cleared again, so the call is meant for a wizard that
    // ends here.
    ClosingAfterCompare = true;
    done(QDialog::Accepted);
}

bool TfmCompareWizard::IsBothOnSameServer() const
{
    return cbBothDbsSameServer->isChecked();
}

// ---- the Connection page ---------------------------------------------------------------

void TfmCompareWizard::LoadTunnelSettings(TMetaDatabase *source, TMetaDatabase *target)
{
    // The frames are missing until InitWizard has made them; a call before that leaves the
    // settings unloaded without an error.
    if (SourceConnection)
        SourceConnection->LoadTunnelSettings(source);
    if (TargetConnection)
        TargetConnection->LoadTunnelSettings(target);
}

void TfmCompareWizard::OnConnectionChanged(QObject *sender)
{
    if (!m_project || !SourceConnection || !TargetConnection)
        return;
    for (int side = 0; side < 2; ++side) {
        IWizardConnectionFrame *frame = side == 0 ? SourceConnection : TargetConnection;
        // A frame may have no tunnelling part, and then its pointer is null. The test of `sender`
        // keeps a call without a sender from matching such a null.
        if (sender && sender == frame->GetTunnelingFrame()) {
            if (const TTunnelOptions *options = frame->GetTunnelOptions())
                m_project->AssignTunnelOptions(options, side);
            frame->UpdateTunnelingCaption();
        }
    }
    m_project->MarkModified(true);
    // Copying goes from source to target alone: an edit in the source's connect frame takes its
    // preferences along, while any other change renews just the tunnel options and the disabled
    // state.
    if (IsBothOnSameServer())
        ApplySameServer(sender && sender == SourceConnection->GetConnectFrame());
    IWizardConnectionFrame *edited = nullptr;
    IWizardConnectionFrame *other = nullptr;
    if (sender && sender == SourceConnection->GetConnectFrame()) {
        edited = SourceConnection;
        other = TargetConnection;
    } else if (sender && sender == TargetConnection->GetConnectFrame()) {
        edited = TargetConnection;
        other = SourceConnection;
    }
    if (edited && IsBothOnSameServer()) {
        // The login and password follow the edited side until the other side has been changed on
        // its own, which the two flags record. A setter that reported the change would lead back
        // into this method with the roles swapped, hence the silent ones.
        if (!other->GetPasswordChanged() && other->IsPasswordEditEnabled())
            other->SetPasswordSilently(edited->GetPassword());
        if (!other->GetLoginChanged() && other->IsLoginEditEnabled())
            other->SetLoginSilently(edited->GetLogin());
    }
    // Open connections still use the old values. Dropping both makes the next step connect with
    // what the page shows now.
    if (TMetaDatabase *source = m_project->GetSourceDatabase())
        source->Disconnect();
    if (TMetaDatabase *target = m_project->GetTargetDatabase())
        target->Disconnect();
    UpdateActions();
}

void TfmCompareWizard::ApplySameServer(bool copyFromSource)
{
    if (!TargetConnection || !SourceConnection)
        return;
    // The target frame is locked while the box is ticked. This also happens without a project; the
    // copying below needs one.
    TargetConnection->SetFrameEnabled(!IsBothOnSameServer());
    if (!m_project)
        return;
    if (copyFromSource)
        TargetConnection->AssignPrefs(m_project->GetSourcePrefs());
    // Side 1 is the target. Its tunnel options follow the source's on every call that gets this
    // far, whether or not the preferences were copied.
    m_project->AssignTunnelOptions(m_project->GetSourceTunnel(), 1);
}

// ---- the Object Summary page -----------------------------------------------------------

bool TfmCompareWizard::IsSummaryModel(const TWizardCheckModel *model) const
{
    return model == IdentModel || model == OnlyTargetModel || model == OnlySourceModel;
}

// Collects the addresses of the items the project holds at this moment. The set is good for one
// operation: a later analysis may replace the items, so callers fetch it anew. It covers the same
// collections as FillObjectSummary, so a listed item that still exists is found.
QSet<const TkvlCompareItem *> TfmCompareWizard::CurrentItems() const
{
    QSet<const TkvlCompareItem *> items;
    const TkvlDatabaseItem *root = m_project ? m_project->GetRootItem() : nullptr;
    if (!root || !root->Collections)
        return items;
    for (int i = 0; i < root->Collections->GetCount(); ++i) {
        const TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j)
            items.insert(collection->GetItems(j));
    }
    return items;
}

QSet<const TkvlRenamedItem *> TfmCompareWizard::CurrentPairs() const
{
    QSet<const TkvlRenamedItem *> pairs;
    if (const TkvlRenamedCollection *renamed = m_project ? m_project->GetRenamedPairs() : nullptr) {
        for (int i = 0; i < renamed->Count(); ++i)
            pairs.insert(renamed->GetItems(i));
    }
    return pairs;
}

void TfmCompareWizard::FillSummaryPage()
{
    FillObjectSummary(m_project ? m_project->GetRootItem() : nullptr);
}

void TfmCompareWizard::FillObjectSummary(TkvlDatabaseItem *root)
{
    // Adding roles and spreading ticks raises itemChanged. Without the flag, CheckChanged would
    // write half-filled lists into the items and mark the project modified just for showing the
    // page.
    m_checkBusy = true;
    struct TDone {
        bool &busy;
        ~TDone() { busy = false; }
    } done{m_checkBusy};
    for (TWizardCheckModel *model : {IdentModel, OnlyTargetModel, OnlySourceModel})
        model->ClearNodes();
    // StoreSummaryChoices tests this. Filling with a null root empties the lists and turns storing
    // off, so empty lists do not alter the exclusions.
    m_summaryFilled = root != nullptr;
    if (!root || !root->Collections)
        return;
    for (int i = 0; i < root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j) {
            TkvlCompareItem *item = collection->GetItems(j);
            // Excluded items are left out, so an item unticked earlier no longer appears after a
            // refill. StoreSummaryChoices allows for that by leaving the keys of unlisted items
            // untouched.
            if (item->IsExcluded())
                continue;
            TWizardCheckModel *model =
                item->IsSourceOnly() ? OnlySourceModel : item->IsTargetOnly() ? OnlyTargetModel : IdentModel;
            QStandardItem *group = model->FindOrAddGroup(collection->GetImageKind(), collection->GetCaption());
            QStandardItem *node = model->AddNode(group, WizardSideName(item, 0), WizardSideName(item, 1),
                                                 !item->IsExcluded(), item->GetImageIndex());
            // The address is stored as a number, together with the identity text in the next line.
            // WizardLiveItem needs both to recognise a node whose item has gone.
            node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(item)), TWizardCheckModel::ItemRole);
            node->setData(WizardItemIdentity(item), TWizardCheckModel::IdentityRole);
            // m_checkBusy is already true during the whole fill, so PropagateCheckValue gets a
            // flag of its own that starts as false.
            bool busy = false;
            QStandardItem *check = model->CheckItem(node);
            PropagateCheckValue(model, check->index(), TWizardCheckModel::CheckColumn, check->checkState(), busy);
        }
    }
    for (QTreeView *tree : {tlIdent, tlOnlyTarget, tlOnlySource})
        tree->expandAll();
}

void TfmCompareWizard::CheckChanged(TWizardCheckModel *model, QStandardItem *item)
{
    // itemChanged arrives for every cell and role of the model. Just the check column is a choice
    // by the user, and while the flag is set the change comes from code.
    if (m_checkBusy || !item || item->column() != TWizardCheckModel::CheckColumn)
        return;
    const Qt::CheckState state = item->checkState();
    // m_checkBusy is handed over as the busy flag, so that ticks changed in other rows during the
    // call are not handled as further clicks.
    if (!PropagateCheckValue(model, item->index(), TWizardCheckModel::CheckColumn, state, m_checkBusy))
        return;
    // Ticks in the three summary lists take effect on the items at once. Ticks in the renamed list
    // stay in the model until StoreRenamedChoices and do not mark the project modified.
    if (IsSummaryModel(model)) {
        ApplySummaryFlags();
        if (m_project)
            m_project->MarkModified(true);
    }
    UpdateActions();
}

void TfmCompareWizard::ApplySummaryFlags()
{
    // Fetched once for the three lists, since walking through the whole project for each node
    // would be slow. Group rows carry no item and drop out in WizardLiveItem.
    const QSet<const TkvlCompareItem *> current = CurrentItems();
    for (TWizardCheckModel *model : {IdentModel, OnlyTargetModel, OnlySourceModel}) {
        for (QStandardItem *node : model->AllNodes()) {
            TkvlCompareItem *item = WizardLiveItem(node, current);
            if (item)
                item->SetExcluded(TWizardCheckModel::CheckOf(node) == Qt::Unchecked);
        }
    }
}

void TfmCompareWizard::StoreSummaryChoices()
{
    // Before the lists were filled in this run they show nothing of the
    // project: its exclusions stay as they are.
    if (!m_summaryFilled || !m_project)
        return;
    const QSet<const TkvlCompareItem *> current = CurrentItems();
    struct TShown {
        TkvlCompareItem *Item;
        bool Excluded;
    };
    // The choices are gathered first because the keys are then removed in one pass and added in
    // another; both passes need the same set of live items.
    std::vector<TShown> shown;
    for (TWizardCheckModel *model : {IdentModel, OnlyTargetModel, OnlySourceModel}) {
        for (QStandardItem *node : model->AllNodes()) {
            if (TkvlCompareItem *item = WizardLiveItem(node, current))
                shown.push_back({item, TWizardCheckModel::CheckOf(node) == Qt::Unchecked});
        }
    }
    TBaseProjectOptions *options = m_project->GetOptions();
    // These are references to the project's own lists, so the changes below go straight into its
    // options.
    QStringList &sourceList = options->GetExcludedObjects(0);
    QStringList &targetList = options->GetExcludedObjects(1);
    // The lists show only the objects that were not excluded already: the
    // keys of what they show are set anew, every other key is kept.
    for (const TShown &entry : shown) {
        if (entry.Item->GetObjects(0))
            sourceList.removeAll(TCompareProjectModel::GetExclusionKey(entry.Item, 0));
        if (entry.Item->GetObjects(1))
            targetList.removeAll(TCompareProjectModel::GetExclusionKey(entry.Item, 1));
    }
    // Adding needs a pass of its own, because keys leave out the schema. If dbo.Orders is unticked
    // and sales.Orders ticked, both have a key such as "7_Orders"; in a single pass the removal
    // for the second would delete the key just added for the first.
    for (const TShown &entry : shown) {
        entry.Item->SetExcluded(entry.Excluded);
        if (!entry.Excluded)
            continue;
        if (entry.Item->GetObjects(0)) {
            const QString key = TCompareProjectModel::GetExclusionKey(entry.Item, 0);
            // Several items can share a key, and it is stored once for them. Sides without an
            // object add nothing to their list.
            if (!sourceList.contains(key))
                sourceList << key;
        }
        if (entry.Item->GetObjects(1)) {
            const QString key = TCompareProjectModel::GetExclusionKey(entry.Item, 1);
            if (!targetList.contains(key))
                targetList << key;
        }
    }
}

// ---- the Renamed Objects page ----------------------------------------------------------

void TfmCompareWizard::FillRenamedObjects()
{
    // Same protection as in FillObjectSummary: the ticks set while filling must not reach
    // CheckChanged as clicks.
    m_checkBusy = true;
    struct TDone {
        bool &busy;
        ~TDone() { busy = false; }
    } done{m_checkBusy};
    RenamedModel->ClearNodes();
    // The definitions belong to the row that had the focus, and that row has just been removed.
    frmSourceTextDiff->Clear();
    frmTargetTextDiff->Clear();
    TkvlRenamedCollection *pairs = m_project ? m_project->GetRenamedPairs() : nullptr;
    if (!pairs)
        return;
    const TkvlDatabaseItem *root = m_project->GetRootItem();
    for (int i = 0; i < pairs->Count(); ++i) {
        TkvlRenamedItem *pair = pairs->GetItems(i);
        TkvlCompareItem *source = pair->SourceItem;
        TkvlCompareItem *target = pair->TargetItem;
        // A pair is listed when both items are there and neither is excluded, so excluding one on
        // the summary page takes the pair off this page.
        if (!source || !target || source->IsExcluded() || target->IsExcluded())
            continue;
        TkvlCompareItemsCollection *collection = source->GetItemsCollection();
        if (!collection)
            continue;
        QStandardItem *parent = RenamedModel->FindOrAddGroup(collection->GetImageKind(), collection->GetCaption());
        TkvlCompareItem *owner = collection->Owner;
        // Items whose collection belongs to another object get a node for that owner between group
        // and pair. A new owner node is made for each pair, so two pairs with the same owner
        // appear under two nodes, each with a single child.
        if (owner && static_cast<const TkvlCompareItem *>(owner) != root) {
            QStandardItem *ownerNode =
                RenamedModel->AddNode(parent, WizardSideName(owner, 0), WizardSideName(owner, 1), true,
                                      owner->GetImageIndex());
            // An owner without a name on the source side would show an empty first column; its
            // full name stands in.
            if (ownerNode->text().isEmpty())
                ownerNode->setText(owner->GetFullName());
            parent = ownerNode;
        }
        // The pair consists of two separate items, so the first column takes the source side of
        // one and the second column the target side of the other.
        QStandardItem *node = RenamedModel->AddNode(parent, WizardSideName(source, 0), WizardSideName(target, 1),
                                                    pair->Accepted, source->GetImageIndex());
        node->setData(QVariant::fromValue(reinterpret_cast<quintptr>(pair)), TWizardCheckModel::PairRole);
        node->setData(WizardPairIdentity(pair), TWizardCheckModel::IdentityRole);
        bool busy = false;
        QStandardItem *check = RenamedModel->CheckItem(node);
        PropagateCheckValue(RenamedModel, check->index(), TWizardCheckModel::CheckColumn, check->checkState(), busy);
    }
    tlRenamed->expandAll();
}

// Until this runs, the ticks of the page exist in RenamedModel alone. Group and owner rows carry
// no pair and are passed over, as are pairs the project no longer holds.
void TfmCompareWizard::StoreRenamedChoices()
{
    const QSet<const TkvlRenamedItem *> current = CurrentPairs();
    for (QStandardItem *node : RenamedModel->AllNodes()) {
        if (TkvlRenamedItem *pair = WizardLivePair(node, current))
            pair->Accepted = TWizardCheckModel::CheckOf(node) == Qt::Checked;
    }
}

void TfmCompareWizard::RenamedFocusChanged(const QModelIndex &current)
{
    frmSourceTextDiff->Clear();
    frmTargetTextDiff->Clear();
    // Top-level rows are the groups of a kind. They have no definition, so both text views stay
    // empty.
    if (!current.isValid() || !current.parent().isValid())
        return;
    // The focus may be in any column, but the roles are stored in column 0 of the row.
    const QModelIndex first = current.sibling(current.row(), 0);
    QStandardItem *node = RenamedModel->itemFromIndex(first);
    if (!node)
        return;
    const QSet<const TkvlRenamedItem *> pairs = CurrentPairs();
    TkvlCompareItem *source = nullptr;
    TkvlCompareItem *target = nullptr;
    // A row with a pair shows the definitions of its two items. If the pair has gone since the
    // page was filled, the method returns and the views stay empty.
    if (TWizardCheckModel::PairOf(node)) {
        TkvlRenamedItem *pair = WizardLivePair(node, pairs);
        if (!pair)
            return;
        source = pair->SourceItem;
        target = pair->TargetItem;
    } else if (node->rowCount() > 0) {
        // An owner row has no pair of its own. Its first child leads to one, and the parents of
        // that pair's items supply the two definitions.
        TkvlRenamedItem *pair = WizardLivePair(node->child(0, 0), pairs);
        if (!pair)
            return;
        source = pair->GetParentItem(0);
        target = pair->GetParentItem(1);
    }
    if (!source || !target)
        return;
    frmSourceTextDiff->SetText(source->GetObjectDDL(0));
    frmTargetTextDiff->SetText(target->GetObjectDDL(1));
    // The comparison's own case setting is used, so that the highlighting does not mark
    // differences in case that the project ignores.
    const bool caseSensitive = m_project && m_project->GetCompareOptions()->GetCaseSensitive();
    HighlightDefinitionDiff(frmSourceTextDiff, frmTargetTextDiff, caseSensitive);
}

// ---- registration ----------------------------------------------------------------------

void RegisterCompareWizardClass()
{
    // Two functions are registered: one makes the window, the other runs InitWizard on it
    // afterwards. The cast makes the second do nothing for a window of another class.
    SetProjectFormClass(pfkCompareWizard,
                        {[](TCompareProjectModel *project, QWidget *owner) -> QWidget * {
                             return new TfmCompareWizard(owner, project);
                         },
                         [](QWidget *window, TCompareProjectModel *) {
                             if (auto *wizard = qobject_cast<TfmCompareWizard *>(window))
                                 wizard->InitWizard();
                         }});
}
