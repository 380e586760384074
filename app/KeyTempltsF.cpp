/*
 * Edits the key templates of the settings in a modal dialog, where a list row and its template are
 * tied together by position alone. Adding, renaming, deleting, ticking and typing change the
 * settings at once, so InitForm takes a copy first and done puts it back unless the result is OK;
 * the case choice alone waits for OK. Moving to another row loads its text into the expansion
 * editor. Two flags tell the handlers when the code itself, not the user, changes the list or the
 * text, and UpdateActions keeps the commands in step with the current row and the focus.
 */
#include "app/KeyTempltsF.h"

#include "app/CloseBtnF.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "gui/CommonClasses.h"
#include "gui/EditFrame.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/vtDialogs.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

// Asked again by each caller instead of being kept; null while there are no settings.
TKeyTemplates *SettingsTemplates()
{
    return AppSettings ? AppSettings->GetKeyTemplates() : nullptr;
}

QString ShortcutNamePrompt()
{
    return LocalizedString(QStringLiteral("sShortCutName"), QStringLiteral("Shortcut Name"));
}

QString TemplateExistsText()
{
    return LocalizedString(QStringLiteral("sTemplateExists"),
                           QStringLiteral("Template with the same name already exists!"));
}

QPushButton *TemplateButton(QWidget *parent, const char *name, const QString &caption)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

// A button that runs an action and follows its caption and enabled state.
QPushButton *ActionButton(QWidget *parent, const char *name, QAction *action)
{
    QPushButton *button = TemplateButton(parent, name, action->text());
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    // The button is the receiver, so the link ends with it. Only later changes of the action are
    // copied: a button starts enabled and gets its real state from the first UpdateActions.
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

// Adding the action to the owner makes its key work in the whole window without a menu or button;
// aExitFromEdit has neither and depends on this.
QAction *TemplateAction(QWidget *owner, const char *name, const QString &caption, const QKeySequence &key)
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    if (!key.isEmpty())
        action->setShortcut(key);
    owner->addAction(action);
    return action;
}

} // namespace

TfmKeyTemplate::TfmKeyTemplate(QWidget *owner) : TfmDialog(owner)
{
    setObjectName(QStringLiteral("fmKeyTemplate"));
    setWindowTitle(QStringLiteral("Keyboard Templates"));

    aAddTemplate = TemplateAction(this, "aAddTemplate", QStringLiteral("Add Template..."), QKeySequence());
    aEditTemplate =
        TemplateAction(this, "aEditTemplate", QStringLiteral("Edit Template..."), QKeySequence(Qt::Key_F2));
    aDelTemplate =
        TemplateAction(this, "aDelTemplate", QStringLiteral("Delele Template"), QKeySequence(Qt::Key_Delete));
    aExitFromEdit = TemplateAction(this, "aExitFromEdit", QString(), QKeySequence(Qt::CTRL | Qt::Key_Tab));

    auto *root = new QVBoxLayout(this);
    auto *top = new QHBoxLayout();
    tlTemplates = new QTreeWidget(this);
    tlTemplates->setObjectName(QStringLiteral("tlTemplates"));
    tlTemplates->setColumnCount(2);
    tlTemplates->setHeaderLabels({QStringLiteral("Active"), QStringLiteral("Template")});
    tlTemplates->setRootIsDecorated(false);
    tlTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tlTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    tlTemplates->header()->setStretchLastSection(true);
    tlTemplates->setColumnWidth(0, 60);
    tlTemplates->setMinimumSize(260, 200);
    tlTemplates->setContextMenuPolicy(Qt::CustomContextMenu);
    pmActions = new QMenu(this);
    pmActions->setObjectName(QStringLiteral("pmActions"));
    pmActions->addAction(aAddTemplate);
    pmActions->addAction(aEditTemplate);
    pmActions->addAction(aDelTemplate);
    top->addWidget(tlTemplates, 1);

    auto *side = new QVBoxLayout();
    buAdd = ActionButton(this, "buAdd", aAddTemplate);
    buEdit = ActionButton(this, "buEdit", aEditTemplate);
    buDelete = ActionButton(this, "buDelete", aDelTemplate);
    side->addWidget(buAdd);
    side->addWidget(buEdit);
    side->addWidget(buDelete);
    rgCases = new QGroupBox(QStringLiteral(" Case of Templates "), this);
    rgCases->setObjectName(QStringLiteral("rgCases"));
    auto *cases = new QVBoxLayout(rgCases);
    CaseButtons = new QButtonGroup(this);
    const char *const caseTexts[] = {"As is", "Uppercase", "Lowercase", "First upper"};
    // The button id is the stored TemplateCase value, 0 to 3 in the order of the texts, so 2 is
    // "Lowercase". Reordering the texts would change what a stored value means.
    for (int i = 0; i < 4; ++i) {
        auto *radio = new QRadioButton(QLatin1String(caseTexts[i]), rgCases);
        radio->setObjectName(QStringLiteral("rgCases%1").arg(i));
        CaseButtons->addButton(radio, i);
        cases->addWidget(radio);
    }
    side->addWidget(rgCases);
    side->addStretch(1);
    top->addLayout(side);
    root->addLayout(top);

    paExpansion = new QLabel(QStringLiteral(" Expansion"), this);
    paExpansion->setObjectName(QStringLiteral("paExpansion"));
    root->addWidget(paExpansion);
    frmExpansion = new TEditFrame(this);
    frmExpansion->setObjectName(QStringLiteral("frmExpansion"));
    frmExpansion->setMinimumSize(420, 140);
    root->addWidget(frmExpansion, 1);

    auto *markers = new QHBoxLayout();
    buSymbols = new QToolButton(this);
    buSymbols->setObjectName(QStringLiteral("buSymbols"));
    buSymbols->setText(QStringLiteral("&Symbols"));
    buSymbols->setPopupMode(QToolButton::InstantPopup);
    pmExpansion = new QMenu(buSymbols);
    pmExpansion->setObjectName(QStringLiteral("pmExpansion"));
    miCursorPosition = pmExpansion->addAction(QStringLiteral("&Cursor Position"));
    miCursorPosition->setObjectName(QStringLiteral("miCursorPosition"));
    buSymbols->setMenu(pmExpansion);
    buAuthor = TemplateButton(this, "buAuthor", QStringLiteral("A&uthor"));
    buTime = TemplateButton(this, "buTime", QStringLiteral("&Time"));
    buDate = TemplateButton(this, "buDate", QStringLiteral("&Date"));
    markers->addWidget(buSymbols);
    markers->addWidget(buAuthor);
    markers->addWidget(buTime);
    markers->addWidget(buDate);
    markers->addStretch(1);
    root->addLayout(markers);

    auto *bottom = new QHBoxLayout();
    btnDefault = TemplateButton(this, "btnDefault", QStringLiteral("&Default"));
    bottom->addWidget(btnDefault);
    bottom->addStretch(1);
    frmClose = new TCloseBtnFrame(this);
    frmClose->setObjectName(QStringLiteral("frmClose"));
    bottom->addWidget(frmClose);
    btnCancel = TemplateButton(this, "btnCancel", QStringLiteral("&Cancel"));
    bottom->addWidget(btnCancel);
    root->addLayout(bottom);
    root->setSizeConstraint(QLayout::SetFixedSize);

    frmClose->UseOwnHelpHandler();
    connect(frmClose->buHelp, &QPushButton::clicked, this, [] { ShowHelpTopic(7400); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(btnDefault, &QPushButton::clicked, this, [this] {
        if (ConfirmDlg(LocalizedString(QStringLiteral("sResetToDefault"),
                                       QStringLiteral("Do you wish to apply default settings?"))))
            ResetToDefaults();
    });
    connect(aAddTemplate, &QAction::triggered, this, [this] { AddTemplate(); });
    connect(aEditTemplate, &QAction::triggered, this, [this] { EditTemplate(); });
    connect(aDelTemplate, &QAction::triggered, this, [this] { DeleteTemplate(); });
    connect(aExitFromEdit, &QAction::triggered, this, [this] {
        if (ExpansionFocused())
            frmClose->buOK->setFocus(Qt::TabFocusReason);
        UpdateActions();
    });
    connect(buAuthor, &QPushButton::clicked, this, [this] { InsertMarker(QStringLiteral("#Author")); });
    connect(buTime, &QPushButton::clicked, this, [this] { InsertMarker(QStringLiteral("#Time")); });
    connect(buDate, &QPushButton::clicked, this, [this] { InsertMarker(QStringLiteral("#Date")); });
    connect(miCursorPosition, &QAction::triggered, this, [this] { InsertMarker(QStringLiteral("|")); });
    connect(tlTemplates, &QTreeWidget::currentItemChanged, this, [this] {
        ShowExpansion();
        UpdateActions();
    });
    connect(tlTemplates, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *row, int column) {
        // Only a tick by the user is stored: m_filling keeps out the check state set by AddRow,
        // and the column test the name that EditTemplate writes to column 1.
        if (m_filling || column != 0)
            return;
        const int index = RowIndex(row);
        if (TKeyTemplates *templates = SettingsTemplates();
            templates && index >= 0 && index < templates->Count())
            templates->GetItem(index)->Active = row->checkState(0) == Qt::Checked;
    });
    connect(tlTemplates, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateActions();
        // The position arrives in viewport coordinates, so the viewport has to map it; the tree
        // itself would be off by the height of the header.
        pmActions->popup(tlTemplates->viewport()->mapToGlobal(at));
    });
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

// The child widgets are destroyed later, by the base class. A focus change or text report they
// cause then would reach a dialog whose own members are gone, so both links are cut here.
TfmKeyTemplate::~TfmKeyTemplate()
{
    disconnect(qApp, nullptr, this, nullptr);
    frmExpansion->OnChange = nullptr;
}

// The copy has to be taken before the first edit, as done restores from it. A TemplateCase outside
// 0 to 3 has no button and checks none; unless the user then picks one, done leaves the stored
// value alone.
void TfmKeyTemplate::InitForm()
{
    ApplyAppFont(this);
    TKeyTemplates *templates = SettingsTemplates();
    if (templates) {
        if (QAbstractButton *radio = CaseButtons->button(templates->TemplateCase))
            radio->setChecked(true);
        m_backup = std::make_unique<TKeyTemplates>();
        m_backup->Assign(templates);
    }
    frmExpansion->OnChange = [this](TBaseEditFrame *) { ExpansionChanged(); };
}

// The row stands at the end of the tree as soon as it is constructed, so setting its check state
// already fires itemChanged; callers hold m_filling around the call. The flags leave out editing,
// so a name cannot be typed in place.
QTreeWidgetItem *TfmKeyTemplate::AddRow(bool active, const QString &name)
{
    auto *row = new QTreeWidgetItem(tlTemplates);
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    row->setCheckState(0, active ? Qt::Checked : Qt::Unchecked);
    row->setText(1, name);
    return row;
}

// Rebuilds the rows so that row i is template i again. When no row is current afterwards, the last
// two calls empty and disable the editor until one is focused.
void TfmKeyTemplate::FillTemplates()
{
    m_filling = true;
    tlTemplates->setUpdatesEnabled(false);
    tlTemplates->clear();
    if (TKeyTemplates *templates = SettingsTemplates())
        for (int i = 0; i < templates->Count(); ++i) {
            const TKeyTemplate *t = templates->GetItem(i);
            AddRow(t->Active, t->Name);
        }
    tlTemplates->setUpdatesEnabled(true);
    m_filling = false;
    ShowExpansion();
    UpdateActions();
}

// The position doubles as the template's index. Without a row it is -1, which the callers' range
// tests turn away.
int TfmKeyTemplate::RowIndex(QTreeWidgetItem *row) const
{
    return row ? tlTemplates->indexOfTopLevelItem(row) : -1;
}

QTreeWidgetItem *TfmKeyTemplate::FocusedRow() const
{
    return tlTemplates->currentItem();
}

void TfmKeyTemplate::FocusRow(QTreeWidgetItem *row)
{
    if (!row)
        return;
    tlTemplates->setCurrentItem(row);
    tlTemplates->scrollToItem(row);
}

// The first row becomes current only when none is, so showing the dialog again keeps the user's
// place. The two calls at the end cover the cases without a row change, such as an empty list,
// where no signal refreshes the editor.
void TfmKeyTemplate::showEvent(QShowEvent *e)
{
    TfmDialog::showEvent(e);
    tlTemplates->setFocus(Qt::OtherFocusReason);
    if (tlTemplates->topLevelItemCount() > 0 && !FocusedRow())
        FocusRow(tlTemplates->topLevelItem(0));
    ShowExpansion();
    UpdateActions();
}

void TfmKeyTemplate::ShowExpansion()
{
    QTreeWidgetItem *row = FocusedRow();
    TKeyTemplates *templates = SettingsTemplates();
    const int index = RowIndex(row);
    const bool known = templates && index >= 0 && index < templates->Count();
    // Showing a template's text is no edit of it.
    m_loadingExpansion = true;
    frmExpansion->SetText(known ? templates->GetItem(index)->Value : QString());
    m_loadingExpansion = false;
}

void TfmKeyTemplate::ExpansionChanged()
{
    if (m_loadingExpansion)
        return;
    TKeyTemplates *templates = SettingsTemplates();
    const int index = RowIndex(FocusedRow());
    if (!templates || index < 0 || index >= templates->Count())
        return;
    QString text = frmExpansion->GetText();
    // The editor may report the text it was given to show later on.
    if (text == templates->GetItem(index)->Value)
        return;
    // Line breaks at the end are cut before storing, so "a" followed by CR LF LF becomes "a";
    // blanks stay. Because the equality test comes first, a stored text that ends in a line break
    // is not altered by merely being shown.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    templates->GetItem(index)->Value = text;
}

// The name " sel " becomes the key "SEL" and is compared with the row texts as they stand. A match
// also moves the current row, and with it the editor's text, to the row found.
bool TfmKeyTemplate::IsDuplicate(const QString &name)
{
    const QString key = name.trimmed().toUpper();
    for (int i = 0; i < tlTemplates->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = tlTemplates->topLevelItem(i);
        if (row->text(1) != key)
            continue;
        FocusRow(row);
        ShowInfoDlg(TemplateExistsText());
        tlTemplates->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TfmKeyTemplate::AddTemplate()
{
    TKeyTemplates *templates = SettingsTemplates();
    if (!templates)
        return;
    QString value;
    if (!InputQueryEx(
            LocalizedString(QStringLiteral("sAddKeyTemplate"), QStringLiteral("Add Keyboard Template")),
            ShortcutNamePrompt(), value))
        return;
    const QString name = value.trimmed();
    if (name.isEmpty() || IsDuplicate(name))
        return;
    // The new row goes to the end of the list, so Add must put the template last too, or positions
    // would no longer match. Focusing the row then loads its empty text, ready for typing.
    TKeyTemplate *t = templates->Add();
    t->Name = name.toUpper();
    t->Active = true;
    t->Value.clear();
    m_filling = true;
    QTreeWidgetItem *row = AddRow(true, t->Name);
    m_filling = false;
    FocusRow(row);
    tlTemplates->viewport()->update();
    UpdateActions();
}

void TfmKeyTemplate::EditTemplate()
{
    TKeyTemplates *templates = SettingsTemplates();
    QTreeWidgetItem *row = FocusedRow();
    if (!templates || !row)
        return;
    QString value = row->text(1);
    if (!InputQueryEx(
            LocalizedString(QStringLiteral("sEditKeyTemplate"), QStringLiteral("Edit Keyboard Template")),
            ShortcutNamePrompt(), value))
        return;
    // The name is stored as Add stores it: without the blanks around it.
    const QString name = value.trimmed().toUpper();
    if (name.isEmpty() || IsDuplicate(name))
        return;
    const int index = RowIndex(row);
    // IsDuplicate looked at the rows; this asks the templates themselves. The rename goes ahead
    // when the name is free there or belongs to this very template.
    const int existing = templates->IndexOfName(name);
    tlTemplates->setUpdatesEnabled(false);
    if (index >= 0 && index < templates->Count() && (existing < 0 || existing == index)) {
        templates->GetItem(index)->Name = name;
        row->setText(1, name);
    } else {
        ShowInfoDlg(TemplateExistsText());
    }
    tlTemplates->setUpdatesEnabled(true);
    tlTemplates->viewport()->update();
}

void TfmKeyTemplate::DeleteTemplate()
{
    TKeyTemplates *templates = SettingsTemplates();
    QTreeWidgetItem *row = FocusedRow();
    if (!templates || !row || ExpansionFocused())
        return;
    if (!ConfirmDlg(LocalizedFormat(QStringLiteral("sDeleteTemplate"),
                                    QStringLiteral("Remove template \"%s\"?"), {row->text(1)})))
        return;
    const int index = RowIndex(row);
    if (index < 0 || index >= templates->Count())
        return;
    // The template goes before its row, so for a moment the positions disagree, and a row change
    // fired meanwhile could load another template's text. The ShowExpansion at the end settles
    // what the editor shows.
    templates->Delete(index);
    m_filling = true;
    delete row;
    m_filling = false;
    const int count = tlTemplates->topLevelItemCount();
    // The row that moved up gets the focus, or else the last one: deleting index 2 of 3 rows
    // leaves 2 and gives min(2, 1) = 1, while deleting index 0 gives 0.
    if (count > 0)
        FocusRow(tlTemplates->topLevelItem(qMin(index, count - 1)));
    else
        tlTemplates->setCurrentItem(nullptr);
    ShowExpansion();
    UpdateActions();
}

// Inserts at the cursor and then sets the cursor behind the marker: "#Date" at column 4 leaves it
// at column 9. Without a current row the editor is disabled and nothing is inserted, since the
// text would belong to no template.
void TfmKeyTemplate::InsertMarker(const QString &marker)
{
    if (!frmExpansion->isEnabled())
        return;
    TSQLUniMemo *memo = frmExpansion->smmEdit;
    int line = 0;
    int column = 0;
    memo->getCursorPosition(&line, &column);
    memo->insertAt(marker, line, column);
    memo->setCursorPosition(line, column + int(marker.size()));
    memo->FlushTextChange();
    memo->setFocus(Qt::OtherFocusReason);
}

// The defaults go straight into the settings, yet Cancel still undoes them, because m_backup is
// not touched here. The rows are rebuilt at once, as their positions must refer to the new
// templates.
void TfmKeyTemplate::ResetToDefaults()
{
    if (!AppSettings)
        return;
    AppSettings->FillDefaultKeyTemplates();
    FillTemplates();
    if (tlTemplates->topLevelItemCount() > 0)
        FocusRow(tlTemplates->topLevelItem(0));
}

bool TfmKeyTemplate::ExpansionFocused() const
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == frmExpansion || frmExpansion->isAncestorOf(focus));
}

void TfmKeyTemplate::UpdateActions()
{
    const bool focused = FocusedRow() != nullptr;
    const bool inEditor = ExpansionFocused();
    aEditTemplate->setEnabled(focused);
    // While the editor has the focus this action is off, which also releases its Delete shortcut,
    // so that the key reaches the text.
    aDelTemplate->setEnabled(focused && !inEditor);
    aExitFromEdit->setEnabled(inEditor);
    frmExpansion->setEnabled(focused);
    for (QWidget *w : std::initializer_list<QWidget *>{buSymbols, buAuthor, buTime, buDate})
        w->setEnabled(focused);
}

// The templates are settled first, by restoring the copy or storing the case, so that
// LoadCodeTemplates runs on the final state. With the copy dropped afterwards, a second call has
// nothing to restore. A checked id of -1 means no case is chosen and keeps the stored one.
void TfmKeyTemplate::done(int result)
{
    if (TKeyTemplates *templates = SettingsTemplates()) {
        if (result != mrOk) {
            if (m_backup)
                templates->Assign(m_backup.get());
        } else if (CaseButtons->checkedId() >= 0) {
            templates->TemplateCase = CaseButtons->checkedId();
        }
    }
    m_backup.reset();
    if (dmGlobal)
        dmGlobal->LoadCodeTemplates();
    TfmDialog::done(result);
}

// The result of exec is not needed, because done has by then kept or undone the changes.
void ShowKeyTemplates()
{
    TfmKeyTemplate dialog;
    dialog.FormCreate();
    dialog.FillTemplates();
    dialog.exec();
}
