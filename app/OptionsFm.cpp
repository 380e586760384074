/*
 * Builds a category tree beside a stack of pages and keeps the two in step. AddCategory stores a
 * page index in each node, and the tree's selection signal leads to CategoryChanged, which reads
 * that index back, switches the stack and passes on the help context. The constructor only creates
 * the widgets; Initialize has to be called afterwards, because it runs virtual methods that
 * descendants implement.
 */
#include "app/OptionsFm.h"

#include "gui/QuenBaseF.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTreeWidget>

namespace
{
// Data role under which a node keeps its page index; writer and readers must use the same one.
constexpr int kCategoryPageRole = Qt::UserRole + 1;
} // namespace

TOptionsFrame::TOptionsFrame(QWidget *parent) : TLocalizedFrame(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tlCategories = new QTreeWidget(this);
    tlCategories->setObjectName(QStringLiteral("tlCategories"));
    tlCategories->setColumnCount(1);
    tlCategories->setHeaderHidden(true);
    tlCategories->setRootIsDecorated(false);
    tlCategories->setSortingEnabled(false);
    tlCategories->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlCategories->setUniformRowHeights(true);
    tlCategories->setFixedWidth(150);
    layout->addWidget(tlCategories);
    bvLeft = new QFrame(this);
    bvLeft->setObjectName(QStringLiteral("bvLeft"));
    bvLeft->setFrameShape(QFrame::VLine);
    bvLeft->setFrameShadow(QFrame::Sunken);
    layout->addWidget(bvLeft);
    pcOptions = new QStackedWidget(this);
    pcOptions->setObjectName(QStringLiteral("pcOptions"));
    layout->addWidget(pcOptions, 1);
    connect(tlCategories, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { CategoryChanged(current); });
}

TOptionsFrame::~TOptionsFrame() = default;

void TOptionsFrame::Initialize()
{
    {
        // Clearing and refilling would otherwise emit selection changes for a half-built tree.
        const QSignalBlocker blocker(tlCategories);
        tlCategories->clear();
        FillCategories();
        AfterFillCategories();
    }
    if (QTreeWidgetItem *first = tlCategories->topLevelItem(0)) {
        tlCategories->setCurrentItem(first);
        // The explicit call shows the page even if the node was already current and no signal
        // came.
        CategoryChanged(first);
    }
    LoadOptions();
}

QTreeWidgetItem *TOptionsFrame::AddCategory(const QString &text, int pageIndex, QTreeWidgetItem *parent)
{
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tlCategories);
    node->setText(0, text);
    node->setToolTip(0, text);
    node->setSizeHint(0, QSize(0, 18));
    node->setData(0, kCategoryPageRole, pageIndex);
    return node;
}

int TOptionsFrame::ActivePage() const
{
    QTreeWidgetItem *current = tlCategories->currentItem();
    // Unlike the page really on show, this is the focused node's stored index, which
    // CategoryChanged may have refused.
    return current ? current->data(0, kCategoryPageRole).toInt() : -1;
}

void TOptionsFrame::CategoryChanged(QTreeWidgetItem *current)
{
    if (!current)
        return;
    const int page = current->data(0, kCategoryPageRole).toInt();
    int position = tlCategories->indexOfTopLevelItem(current);
    if (position < 0 && current->parent())
        position = current->parent()->indexOfChild(current);
    // A refused index leaves page and help context as they were: with three pages, a node holding
    // -1 or 3 stops here.
    if (page < 0 || position >= pcOptions->count() || page >= pcOptions->count())
        return;
    pcOptions->setCurrentIndex(page);
    const int context = PageHelpContext(page);
    if (auto *form = dynamic_cast<TQuenFormCore *>(window()); form && context != 0)
        form->HelpContext = context;
}
