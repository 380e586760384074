/*
 * Asks the user to pick one database of a server. ChooseDatabase gets the names from the
 * subclass's ReadDatabaseNames, puts them in the model and runs the dialog modally. The OK button
 * and the Enter key go through Accept, which needs a current row, while a double click brings its
 * own. The answer is read from the tree's current index after the dialog has closed.
 */
#include "app/SelectDatabasesF.h"

#include "gui/vtDialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace
{
// The wait cursor while the server is asked.
class TWaitCursor
{
public:
    // Qt keeps override cursors on a stack, so each push here needs the one pop in the destructor,
    // which also runs when the name query throws.
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time and could remove one set elsewhere.
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;
};
} // namespace

TfmSelectDatabases::TfmSelectDatabases(QWidget *owner) : TBaseForm(owner)
{
    setWindowTitle(QStringLiteral("Select database"));
    resize(320, 400);
    auto *root = new QVBoxLayout(this);
    m_model = new QStandardItemModel(0, 1, this);
    m_model->setHorizontalHeaderLabels({QStringLiteral("Database")});
    lvDatabases = new QTreeView(this);
    lvDatabases->setObjectName(QStringLiteral("lvDatabases"));
    lvDatabases->setModel(m_model);
    lvDatabases->setRootIsDecorated(false);
    lvDatabases->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvDatabases->setSelectionMode(QAbstractItemView::SingleSelection);
    lvDatabases->setAllColumnsShowFocus(true);
    lvDatabases->installEventFilter(this);
    root->addWidget(lvDatabases, 1);
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buOK = new QPushButton(QStringLiteral("OK"), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    buCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    buttons->addWidget(buOK);
    buttons->addWidget(buCancel);
    root->addLayout(buttons);
    connect(buOK, &QPushButton::clicked, this, &TfmSelectDatabases::Accept);
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(lvDatabases, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            done(mrOk);
    });
}

TfmSelectDatabases::~TfmSelectDatabases() = default;

// The old rows go first, so a query that throws leaves an empty list, not the names of the
// previous server. The inner block ends the wait cursor before exec starts; otherwise it would
// stay on for as long as the dialog is open. An empty result means that nothing was chosen.
QString TfmSelectDatabases::ChooseDatabase(const TConnectionPrefs *prefs)
{
    m_model->removeRows(0, m_model->rowCount());
    QStringList names;
    {
        const TWaitCursor wait;
        names = ReadDatabaseNames(prefs);
    }
    SetDatabaseNames(names);
    if (exec() != mrOk)
        return QString();
    return FocusedText();
}

void TfmSelectDatabases::SetDatabaseNames(const QStringList &names)
{
    m_model->removeRows(0, m_model->rowCount());
    for (const QString &name : names)
        m_model->appendRow(new QStandardItem(name));
}

QStringList TfmSelectDatabases::DatabaseNames() const
{
    QStringList names;
    for (int row = 0; row < m_model->rowCount(); ++row)
        names << m_model->item(row)->text();
    return names;
}

QString TfmSelectDatabases::FocusedText() const
{
    const QModelIndex index = lvDatabases->currentIndex();
    return index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
}

void TfmSelectDatabases::Accept()
{
    if (lvDatabases->currentIndex().isValid())
        done(mrOk);
}

bool TfmSelectDatabases::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvDatabases && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the numeric keypad carries KeypadModifier, which is masked out: keypad Enter
        // alone leaves no modifier and accepts, while Ctrl with it leaves Ctrl and goes to the
        // base class.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Accept();
            // The key is consumed even when Accept found no row and left the dialog open.
            return true;
        }
    }
    return TBaseForm::eventFilter(watched, event);
}
