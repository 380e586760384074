/*
 * Lets the user pick one string from a list supplied by the caller. SelectItem sets the public
 * fields of a dialog on the stack, exec builds the rows from them through FillList and then runs
 * the dialog, and FocusedText reads the answer from the current index. The fields must therefore
 * be set before exec, since later changes don't reach the rows.
 */
#include "app/SelectItemF.h"

#include "gui/ImagesDm.h"
#include "gui/vtDialogs.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

TfmSelectItem::TfmSelectItem(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("fmSelectItem"));
    setWindowTitle(QStringLiteral("Select"));
    resize(320, 400);
    auto *root = new QVBoxLayout(this);
    m_model = new QStandardItemModel(0, 1, this);
    tlObjectList = new QTreeView(this);
    tlObjectList->setObjectName(QStringLiteral("tlObjectList"));
    tlObjectList->setModel(m_model);
    tlObjectList->setRootIsDecorated(false);
    tlObjectList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlObjectList->setSelectionMode(QAbstractItemView::SingleSelection);
    // Typing moves to the first row that starts with what was typed.
    tlObjectList->setAllColumnsShowFocus(true);
    tlObjectList->installEventFilter(this);
    root->addWidget(tlObjectList, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buOK = new QPushButton(QStringLiteral("&OK"), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    buCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buttons->addWidget(buOK);
    buttons->addWidget(buCancel);
    root->addLayout(buttons);
    connect(buOK, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(tlObjectList, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            done(mrOk);
    });
}

TfmSelectItem::~TfmSelectItem() = default;

bool TfmSelectItem::FillList()
{
    // Clearing the model drops its column and header as well as the rows, so both are set up
    // again, even when there turns out to be no list.
    m_model->clear();
    m_model->setColumnCount(1);
    m_model->setHorizontalHeaderLabels({ColumnCaption});
    if (!Items)
        return false;
    QPixmap image;
    // Without a valid index or the image module the pixmap stays null, and the rows are then added
    // without an icon.
    if (ImageIndex >= 0 && dmImages())
        image = dmImages()->ImageList.value(ImageIndex);
    for (const QString &text : *Items) {
        auto *row = new QStandardItem(text);
        if (!image.isNull())
            row->setIcon(QIcon(image));
        m_model->appendRow(row);
    }
    // Starting on the first row lets OK or Enter answer at once: with the items A, B and C, an
    // immediate Enter gives A. An empty list has no current row, so OK then yields an empty
    // string.
    if (m_model->rowCount() > 0) {
        const QModelIndex first = m_model->index(0, 0);
        tlObjectList->setCurrentIndex(first);
        tlObjectList->selectionModel()->select(first, QItemSelectionModel::ClearAndSelect);
    }
    return true;
}

QString TfmSelectItem::FocusedText() const
{
    const QModelIndex index = tlObjectList->currentIndex();
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
}

// Rebuilds the rows on each run. A missing list ends in mrCancel without showing anything, whereas
// an empty list still opens the dialog.
int TfmSelectItem::exec()
{
    if (!FillList())
        return mrCancel;
    return TBaseForm::exec();
}

bool TfmSelectItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tlObjectList && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Only the keypad flag is ignored; Enter with Shift, Ctrl or Alt is left to the base
        // class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            done(mrOk);
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}

QString SelectItem(QWidget *owner, const QString &title, const QString &columnCaption,
                   const QStringList &items, int imageIndex)
{
    TfmSelectItem dialog(owner);
    // The start-up applies the active appearance scheme.
    dialog.FormCreate();
    dialog.setWindowTitle(title);
    dialog.ColumnCaption = columnCaption;
    // Only the address is stored, which is enough because the dialog runs modally and is destroyed
    // before this function returns, while the caller's list is still alive.
    dialog.Items = &items;
    dialog.ImageIndex = imageIndex;
    if (dialog.exec() != mrOk)
        return QString();
    return dialog.FocusedText();
}
