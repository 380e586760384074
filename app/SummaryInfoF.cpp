/*
 * Shows comparison results in a modal, read-only list of two blocks: five overall counts, then a
 * row for each collection of the database item. ShowSummaryInfo makes a new form, lets Fill build
 * the rows, runs the dialog and reads the check box back. The constructor builds only the empty
 * layout, so Fill has to run before the form is shown. Fill copies texts and numbers and keeps no
 * pointer to the item.
 */
#include "app/SummaryInfoF.h"

#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "gui/GuiHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

TfmSummary::TfmSummary(QWidget *parent) : TBaseForm(parent)
{
    setObjectName(QStringLiteral("fmSummary"));
    setWindowTitle(LocalizedString(QStringLiteral("sSummaryInfo"), QStringLiteral("Summary Info")));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    tlProperties = new QTreeWidget(this);
    tlProperties->setObjectName(QStringLiteral("tlProperties"));
    tlProperties->setColumnCount(2);
    tlProperties->setHeaderLabels({LocalizedString(QStringLiteral("sName"), QStringLiteral("Name")),
                                   LocalizedString(QStringLiteral("sValue"), QStringLiteral("Value"))});
    tlProperties->setHeaderHidden(true);
    tlProperties->setRootIsDecorated(false);
    // This stops only the user from folding rows. Fill opens both blocks with setExpanded, and
    // without that their rows would stay hidden with no way to reach them.
    tlProperties->setItemsExpandable(false);
    tlProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlProperties->setFocusPolicy(Qt::NoFocus);
    tlProperties->setSelectionMode(QAbstractItemView::NoSelection);
    // Grid lines both ways.
    tlProperties->setStyleSheet(QStringLiteral("QTreeView::item { border: 1px solid palette(mid); }"));
    tlProperties->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tlProperties->header()->setStretchLastSection(true);
    buOK = new QPushButton(LocalizedString(QStringLiteral("sOK"), QStringLiteral("OK")), this);
    buOK->setObjectName(QStringLiteral("buOK"));
    buOK->setDefault(true);
    connect(buOK, &QPushButton::clicked, this, &QDialog::accept);
    cbDontShow = new QCheckBox(
        LocalizedString(QStringLiteral("sDontShowSummary"), QStringLiteral("Do not show summary ")), this);
    cbDontShow->setObjectName(QStringLiteral("cbDontShow"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cbDontShow);
    buttons->addStretch(1);
    buttons->addWidget(buOK);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tlProperties, 1);
    layout->addLayout(buttons);
    resize(420, 360);
}

TfmSummary::~TfmSummary() = default;

void AddSummaryRow(QTreeWidgetItem *row, const QString &name, const QString &value)
{
    row->setText(0, name);
    row->setText(1, value);
}

void TfmSummary::Fill(const TkvlDatabaseItem *root)
{
    // Painting is held back while the rows are replaced and must be turned on again at the end; an
    // early return added in between would leave the list frozen.
    tlProperties->setUpdatesEnabled(false);
    tlProperties->clear();
    // Appends a bold top-level row that the tree owns, so the clear() of a later Fill deletes it
    // with its children. The row has to be in the tree before setFirstColumnSpanned, which does
    // nothing for an item without a view.
    auto category = [this](const QString &key, const QString &text) {
        auto *row = new QTreeWidgetItem(tlProperties);
        row->setText(0, LocalizedString(key, text));
        row->setFirstColumnSpanned(true);
        QFont font = row->font(0);
        font.setBold(true);
        row->setFont(0, font);
        return row;
    };
    QTreeWidgetItem *general = category(QStringLiteral("sGeneralInformation"), QStringLiteral("General information:"));
    struct TCount {
        const char *key;
        const char *text;
        int value;
    };
    // Without a root the five rows still appear, each with the value 0. The texts are Latin-1
    // literals that serve as the fallback for their localization key.
    const TCount counts[] = {
        {"sTotalCount", "Total count", root ? root->GetObjectCount() : 0},
        {"sDifferentCount", "Different count", root ? root->GetDifferentCount() : 0},
        {"sUniqueSourceCount", "Unique source", root ? root->GetSourceOnlyCount() : 0},
        {"sUniqueTargetCount", "Unique target", root ? root->GetTargetOnlyCount() : 0},
        {"sIdenticalCount", "Identical count", root ? root->GetIdenticalCount() : 0},
    };
    for (const TCount &count : counts)
        AddSummaryRow(new QTreeWidgetItem(general),
                      LocalizedString(QString::fromLatin1(count.key), QString::fromLatin1(count.text)),
                      QString::number(count.value));
    general->setExpanded(true);
    QTreeWidgetItem *byType =
        category(QStringLiteral("sByTypeInformation"), QStringLiteral("Information by object types:"));
    // Without a root or its collections the second heading stays, with no rows below it. Otherwise
    // the rows follow the order of the collection list, and a collection with nothing to report is
    // not skipped.
    if (root && root->Collections) {
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            const TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            AddSummaryRow(new QTreeWidgetItem(byType), collection->GetCaption(), collection->GetSummaryText());
        }
    }
    byType->setExpanded(true);
    tlProperties->setUpdatesEnabled(true);
}

// The flag is output only: the box starts unticked whatever the caller passes in, and it is read
// after exec() however the dialog was closed, so a tick counts without OK too. With no active
// window the form keeps its default place. For a window at (100, 100) of 1000 by 800 the centre is
// (599, 499); a form of 420 by 360 has its own centre at (209, 179) and moves to (390, 320).
void ShowSummaryInfo(bool &dontShow, const TkvlDatabaseItem *root)
{
    auto form = std::make_unique<TfmSummary>();
    form->Fill(root);
    // Centred on the main window.
    if (QWidget *main = QApplication::activeWindow())
        form->move(main->geometry().center() - form->rect().center());
    form->exec();
    dontShow = form->cbDontShow->isChecked();
}
