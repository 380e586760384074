/*
 * Builds and runs the find dialog around a TSearchInfo record that the dialog edits but does not
 * own. Loading copies the record into the controls; OK and Show All go through Close, which stores
 * the controls back before closing, while cancelling skips the store. Signals from the check boxes
 * and radio groups trigger small rules that enable or change other controls, so the order in which
 * values are loaded matters. The constructors build and load, FormCreate runs once before the
 * first show, and showEvent reapplies the rules on every show.
 */
#include "gui/FindTextFm.h"

#include "common/StringListStorage.h"
#include "gui/BaseF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/SearchEngine.h"
#include "gui/VwLocalSource.h"
#include "gui/vtDialogs.h"
#include "platform/Exception.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

// ---- TRadioGroup -------------------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, QWidget *parent)
    : QGroupBox(title, parent)
{
    new QVBoxLayout(this);
    SetItems(items);
}

int TRadioGroup::ItemIndex() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    return -1;
}

// Setting the index already chosen does nothing and emits nothing. An index outside the list
// clears the choice, after which ItemIndex answers -1.
void TRadioGroup::SetItemIndex(int index)
{
    if (index == ItemIndex())
        return;
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
    } else {
        // Qt does not let the checked button of an exclusive group be unchecked, so exclusivity is
        // lifted around the change and then restored.
        for (QRadioButton *b : m_buttons) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    }
    emit Changed();
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (QRadioButton *b : m_buttons)
        items << b->text();
    return items;
}

void TRadioGroup::SetItems(const QStringList &items)
{
    // Texts only change when the count stays (a translation); otherwise
    // the buttons are made again and the choice is lost.
    if (items.size() == m_buttons.size()) {
        for (int i = 0; i < items.size(); ++i)
            m_buttons[i]->setText(items[i]);
        return;
    }
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const QString &text : items) {
        auto *b = new QRadioButton(text, this);
        layout()->addWidget(b);
        // The clicked signal comes from the user and not from setChecked, so SetItemIndex emits
        // Changed itself and one change is not reported twice. Clicking the button already chosen
        // also emits Changed.
        connect(b, &QRadioButton::clicked, this, [this] { emit Changed(); });
        m_buttons << b;
    }
}

QRadioButton *TRadioGroup::Button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

kv::TLocProp TRadioGroup::LocalizedProperty(const QString &name)
{
    // Names are compared without case, and an unknown name gives an empty property. The accessors
    // capture this, so they must not be called after the group is gone.
    if (name.compare(QLatin1String("Items"), Qt::CaseInsensitive) == 0)
        return kv::TLocProp::List([this] { return Items(); }, [this](const QStringList &l) { SetItems(l); });
    if (name.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0)
        return kv::TLocProp::String([this] { return title(); }, [this](const QString &t) { setTitle(t); });
    return {};
}

// ---- histories ---------------------------------------------------------------------------------

QString SearchHistoryKey(const QString &name)
{
    return KVLConsts()->GetMRUKey() + name;
}

void LoadSearchHistory(QComboBox *edit, const QString &name)
{
    QStringList list;
    try {
        // The list is read before the combo box is touched, so a failed read changes nothing on
        // screen.
        LoadMRUListFromRegistry(list, SearchHistoryKey(name));
    } catch (const Exception &) {
        return;
    }
    // Clearing an editable combo box also empties its edit field, and adding items to an empty one
    // selects the first. The typed text is therefore saved, the selection dropped, and the text
    // put back last.
    const QString text = edit->currentText();
    edit->clear();
    edit->addItems(list);
    edit->setCurrentIndex(-1);
    edit->setEditText(text);
}

void AddToSearchHistory(QComboBox *edit, const QString &name, const QString &text)
{
    // The new history starts from the combo box's entries, not from a fresh read of the key store,
    // so the box must have been filled by LoadSearchHistory beforehand or the older entries are
    // not carried over.
    QStringList list;
    for (int i = 0; i < edit->count(); ++i)
        list << edit->itemText(i);
    try {
        AddToMRUList(list, text, SearchHistoryKey(name), QString(), SearchHistoryLimit);
    } catch (const Exception &) {
        return;
    }
    const QString current = edit->currentText();
    edit->clear();
    edit->addItems(list);
    edit->setCurrentIndex(-1);
    edit->setEditText(current);
}

void SetHistoryCase(QComboBox *edit, bool caseSensitive)
{
    if (QCompleter *c = edit->completer())
        c->setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
}

// ---- TSearchDialogForm -------------------------------------------------------------------------

namespace
{
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Buttons in a dialog are auto-default in Qt, so Enter would press whichever has the focus.
    // Turning this off leaves Enter to the one button set as default in BuildButtons.
    b->setAutoDefault(false);
    return b;
}
} // namespace

QComboBox *TSearchDialogForm::MakeHistoryEdit(QWidget *parent, const char *name)
{
    auto *edit = new QComboBox(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEditable(true);
    // Without this, pressing Enter would add the typed text to the list; entries are meant to
    // arrive through AddToSearchHistory alone.
    edit->setInsertPolicy(QComboBox::NoInsert);
    edit->setMaxVisibleItems(SearchHistoryLimit);
    edit->setMinimumContentsLength(30);
    edit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return edit;
}

QCheckBox *TSearchDialogForm::MakeCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

TSearchDialogForm::TSearchDialogForm(QWidget *owner, TSearchInfo *info) : TQuenBaseForm(owner), FInfo(info) {}

TSearchDialogForm::~TSearchDialogForm() = default;

void TSearchDialogForm::BuildWindow(const QString &title, const QString &allText)
{
    setWindowTitle(title);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);

    // The actions belong to this object, which belongs to the form, so they are deleted along with
    // it.
    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    aOK = new QAction(QStringLiteral("OK"), ActionList);
    aOK->setObjectName(QStringLiteral("aOK"));
    aReplaceAll = new QAction(allText, ActionList);
    aReplaceAll->setObjectName(QStringLiteral("aReplaceAll"));
}

void TSearchDialogForm::BuildFindEdit(QWidget *parent)
{
    lbFind = new QLabel(QStringLiteral("&Text to find"), parent);
    lbFind->setObjectName(QStringLiteral("lbFind"));
    cbFind = MakeHistoryEdit(parent, "cbFind");
    // The buddy makes the label's & shortcut move the focus to the combo box.
    lbFind->setBuddy(cbFind);
}

QLayout *TSearchDialogForm::BuildOptions(QWidget *parent)
{
    gbOptions = new QGroupBox(QStringLiteral(" Options "), parent);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto *options = new QVBoxLayout(gbOptions);
    chCase = MakeCheck(gbOptions, "chCase", QStringLiteral("&Case sensitive"));
    chWhole = MakeCheck(gbOptions, "chWhole", QStringLiteral("&Whole words only"));
    chReg = MakeCheck(gbOptions, "chReg", QStringLiteral("&Regular expressions"));
    for (QCheckBox *c : {chCase, chWhole, chReg})
        options->addWidget(c);
    return options;
}

void TSearchDialogForm::BuildChoices(QWidget *parent)
{
    rgDirection = new TRadioGroup(QStringLiteral(" Direction "),
                                  {QStringLiteral("&Forward"), QStringLiteral("&Backward")}, parent);
    rgDirection->setObjectName(QStringLiteral("rgDirection"));
    rgOrigin = new TRadioGroup(QStringLiteral(" Origin "),
                               {QStringLiteral("From c&ursor"), QStringLiteral("&Entire scope")}, parent);
    rgOrigin->setObjectName(QStringLiteral("rgOrigin"));
    rgScope = new TRadioGroup(QStringLiteral(" Scope "),
                              {QStringLiteral("&Global"), QStringLiteral("&Selected text")}, parent);
    rgScope->setObjectName(QStringLiteral("rgScope"));
}

QLayout *TSearchDialogForm::BuildButtons()
{
    // The row is created without a parent; the caller must add it to a layout, which then takes
    // ownership.
    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    buNext = MakeButton(this, "buNext", QString());
    buNext->setDefault(true);
    kv::BindAction(buNext, aOK);
    buAll = MakeButton(this, "buAll", QString());
    kv::BindAction(buAll, aReplaceAll);
    buCancel = MakeButton(this, "buCancel", QStringLiteral("Cancel"));
    buHelp = MakeButton(this, "buHelp", QStringLiteral("&Help"));
    for (QPushButton *b : {buNext, buAll, buCancel, buHelp})
        buttons->addWidget(b);
    return buttons;
}

// Must run after the other Build steps, since it uses the actions, the buttons, cbFind and rgScope
// without checking them. OK and the All button go through Close, which can refuse; Cancel calls
// done directly and leaves the record's text and options untouched.
void TSearchDialogForm::ConnectControls()
{
    connect(aOK, &QAction::triggered, this, [this] { Close(mrOk); });
    connect(aReplaceAll, &QAction::triggered, this, [this] { Close(mrAll); });
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(buHelp, &QPushButton::clicked, this, [this] {
        if (HelpContext != 0)
            RouteHelp(HelpContext, QString());
    });
    connect(cbFind, &QComboBox::editTextChanged, this, [this] { UpdateCloseActions(); });
    connect(rgScope, &TRadioGroup::Changed, this, [this] { ScopeRule(); });
}

QString TSearchDialogForm::GetFindText() const
{
    return cbFind->currentText();
}

void TSearchDialogForm::SetFindText(const QString &text)
{
    cbFind->setEditText(text);
}

void TSearchDialogForm::LoadOptionChecks(const TOptionChecks &checks)
{
    // Each setChecked that changes a box fires its toggled signal, and with it any rule connected
    // to it. The order of the list therefore decides which setting wins when two exclude each
    // other.
    for (const TOptionCheck &c : checks)
        c.Check->setChecked(FInfo->Options & c.Option);
}

quint8 TSearchDialogForm::CheckedOptions(const TOptionChecks &checks)
{
    quint8 options = 0;
    for (const TOptionCheck &c : checks) {
        if (c.Check->isChecked())
            options |= c.Option;
    }
    return options;
}

// Covers every bit the dialog has a box for, ticked or not, so that a store can clear the unticked
// ones and leave foreign bits alone.
quint8 TSearchDialogForm::OptionMask(const TOptionChecks &checks)
{
    quint8 mask = 0;
    for (const TOptionCheck &c : checks)
        mask |= c.Option;
    return mask;
}

void TSearchDialogForm::LoadChoices()
{
    rgDirection->SetItemIndex(FInfo->Direction ? 1 : 0);
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
    // Choosing the selected-text scope emits Changed, and ScopeRule then sets the origin to 1.
    // With Origin false and Scope true the origin goes 0, 1 and back to 0 with the next call;
    // showEvent applies the rule again when the dialog appears.
    rgScope->SetItemIndex(FInfo->Scope ? 1 : 0);
    // The scope may have moved the origin.
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
}

// A group with no choice answers -1, which is stored as false, the same as its first item.
void TSearchDialogForm::StoreChoices()
{
    FInfo->Direction = rgDirection->ItemIndex() == 1;
    FInfo->Origin = rgOrigin->ItemIndex() == 1;
    FInfo->Scope = rgScope->ItemIndex() == 1;
}

void TSearchDialogForm::Close(int result)
{
    // The enabled state is worked out afresh, so the dialog stays open and the record unchanged if
    // the find text is empty.
    UpdateCloseActions();
    if (!aOK->isEnabled())
        return;
    // Set before the store, because StoreSearchOptions copies it into the record's ModalResult.
    FModalResult = result;
    StoreSearchOptions();
    done(result);
}

// The inherited version would end with QDialog's Rejected, which is 0, whereas callers of exec
// expect 2 for a cancel.
void TSearchDialogForm::reject()
{
    // Escape and the close box cancel.
    done(mrCancel);
}

void TSearchDialogForm::keyPressEvent(QKeyEvent *e)
{
    // Only a plain Escape is handled here; combined with a modifier it goes on to the base class.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(mrCancel);
        e->accept();
        return;
    }
    TQuenBaseForm::keyPressEvent(e);
}

void TSearchDialogForm::setVisible(bool visible)
{
    // The create step waits for the first show because it is virtual and needs the complete
    // object, which a constructor does not have yet. The flag is set before the call, so a nested
    // show cannot run it again; hiding and showing later skips it.
    if (visible && !m_created) {
        m_created = true;
        FormCreate();
    }
    TQuenBaseForm::setVisible(visible);
}

void TSearchDialogForm::FocusFindText()
{
    cbFind->setFocus();
    if (QLineEdit *edit = cbFind->lineEdit())
        edit->selectAll();
}

// A search in the selected text covers all of it, so the origin is forced to the entire scope and
// locked. Going back to the global scope unlocks the group but does not bring back the earlier
// origin.
void TSearchDialogForm::ScopeRule()
{
    const bool selected = rgScope->ItemIndex() == 1;
    rgOrigin->setEnabled(!selected);
    if (selected)
        rgOrigin->SetItemIndex(1);
}

// ---- TfmBaseFindText ---------------------------------------------------------------------------

namespace
{
TSearchInfo &FallbackFindInfo()
{
    // Created on first use and shared by each dialog that gets neither a record nor the program's
    // global ones, so their settings carry over from one to the next.
    static TSearchInfo info;
    return info;
}
} // namespace

TfmBaseFindText::TfmBaseFindText(QWidget *owner, TSearchInfo *info) : TfmBaseFindText(owner, info, TNoLoad{})
{
    // During this constructor the virtual call reaches this class's FormLoaded, not an override.
    // That is why a descendant uses the TNoLoad constructor and calls FormLoaded itself.
    FormLoaded();
}

TfmBaseFindText::TfmBaseFindText(QWidget *owner, TSearchInfo *info, TNoLoad)
    : TSearchDialogForm(
          owner, info ? info : (GlobalSearchInfos() ? &GlobalSearchInfos()->Find : &FallbackFindInfo()))
{
    Build();
}

TfmBaseFindText::~TfmBaseFindText() = default;

void TfmBaseFindText::Build()
{
    BuildWindow(QStringLiteral("Find Text"), QStringLiteral("Show &All"));

    auto *root = new QVBoxLayout(this);
    pcFind = new QTabWidget(this);
    pcFind->setObjectName(QStringLiteral("pcFind"));
    tsFind = new QWidget();
    tsFind->setObjectName(QStringLiteral("tsFind"));
    pcFind->addTab(tsFind, QStringLiteral(" Find "));
    root->addWidget(pcFind);

    auto *grid = new QGridLayout(tsFind);
    BuildFindEdit(tsFind);
    grid->addWidget(lbFind, 0, 0);
    grid->addWidget(cbFind, 0, 1);
    chDropMarkers =
        MakeCheck(tsFind, "chDropMarkers", QStringLiteral("Mark search result with stack &marker"));
    grid->addWidget(chDropMarkers, 1, 0, 1, 2);

    BuildOptions(tsFind);
    BuildChoices(tsFind);
    grid->addWidget(gbOptions, 2, 0);
    grid->addWidget(rgDirection, 2, 1);
    grid->addWidget(rgOrigin, 3, 0);
    grid->addWidget(rgScope, 3, 1);

    root->addLayout(BuildButtons());

    // Signals are connected only once every control exists, since the rules reach across several
    // of them. Loading comes later still, so the values it sets already pass through the rules.
    ConnectControls();
    connect(chCase, &QCheckBox::toggled, this, [this] { CaseRule(); });
    connect(chReg, &QCheckBox::toggled, this, [this] { RegularExpressionRule(); });
    UpdateActions();
}

void TfmBaseFindText::FormLoaded()
{
    LoadSearchOptions();
}

// Whole words stands before regular expressions on purpose: if a record has both bits, ticking the
// second fires RegularExpressionRule, which unticks and disables the first. The other way round,
// both would end up ticked.
TSearchDialogForm::TOptionChecks TfmBaseFindText::OptionChecks() const
{
    return {{chCase, soCaseSensitive},
            {chWhole, soWholeWords},
            {chReg, soRegularExpr},
            {chDropMarkers, soStackMarker}};
}

void TfmBaseFindText::LoadSearchOptions()
{
    // Reset at loading, so a cancelled dialog, which stores nothing, leaves 0 here.
    FInfo->ModalResult = 0;
    SetFindText(FInfo->FindText);
    LoadOptionChecks(OptionChecks());
    LoadChoices();
}

void TfmBaseFindText::StoreSearchOptions()
{
    FInfo->FindText = GetFindText();
    FInfo->ModalResult = FModalResult;
    // The replace-only options of the record stay as they are.
    const TOptionChecks checks = OptionChecks();
    // The dialog's own bits are cleared, then the ticked ones are set. For example, with a mask of
    // 0x0F, a record of 0x21 and ticked bits of 0x02, the result is 0x22: 0x20 survives and 0x01
    // goes.
    FInfo->Options = (FInfo->Options & ~OptionMask(checks)) | CheckedOptions(checks);
    StoreChoices();
}

void TfmBaseFindText::UpdateActions()
{
    // The text is not trimmed, so a single space is a valid search text.
    aOK->setEnabled(!GetFindText().isEmpty());
    aReplaceAll->setEnabled(aOK->isEnabled());
}

void TfmBaseFindText::FormCreate()
{
    // The toggled signal comes only on a change, so the rule is run once here to match the box's
    // loaded state, whatever it is.
    RegularExpressionRule();
    pcFind->setCurrentWidget(tsFind);
    InitHelpContext();
    InitDialog();
}

void TfmBaseFindText::showEvent(QShowEvent *e)
{
    TQuenBaseForm::showEvent(e);
    // The rules are applied again on each show because the controls or the record's values may
    // have been set while the dialog was hidden. The focus comes last, with the text selected so
    // that typing replaces it.
    CaseRule();
    ScopeRule();
    UpdateActions();
    FocusFindText();
}

void TfmBaseFindText::CaseRule()
{
    SetHistoryCase(cbFind, chCase->isChecked());
}

void TfmBaseFindText::RegularExpressionRule()
{
    const bool regular = chReg->isChecked();
    chWhole->setEnabled(!regular);
    // Unticking regular expressions later enables the box again but does not tick it, so the
    // earlier whole-words choice is lost.
    if (regular)
        chWhole->setChecked(false);
}

// ---- TfmFindText -------------------------------------------------------------------------------

TfmFindText::TfmFindText(QWidget *owner, TSearchInfo *info) : TfmBaseFindText(owner, info, TNoLoad{})
{
    ApplyAppearanceScheme(this, GetActiveScheme());
    HelpContext = 9100;
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
    // Comes last, when the scheme and the language source are set. Called from this constructor it
    // reaches this class's version, which also loads the history.
    FormLoaded();
}

void TfmFindText::FormLoaded()
{
    // The history goes in before the record, so the record's find text is what finally stands in
    // the edit field.
    LoadSearchHistory(cbFind, QStringLiteral("FindText"));
    TfmBaseFindText::FormLoaded();
}

void TfmFindText::done(int result)
{
    // Only OK adds the text to the history; Show All and cancelling leave it alone. Close has
    // already stored the record by this point, so the history is not needed for the search itself.
    if (result == mrOk)
        AddToSearchHistory(cbFind, QStringLiteral("FindText"), GetFindText());
    TfmBaseFindText::done(result);
}
