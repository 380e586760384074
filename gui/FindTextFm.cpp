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

void TRadioGroup::SetItemIndex(int index)
{
    if (index == ItemIndex())
        return;
    if (index >= 0 && index < m_buttons.size()) {
        m_buttons[index]->setChecked(true);
    } else {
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
        LoadMRUListFromRegistry(list, SearchHistoryKey(name));
    } catch (const Exception &) {
        return;
    }
    const QString text = edit->currentText();
    edit->clear();
    edit->addItems(list);
    edit->setCurrentIndex(-1);
    edit->setEditText(text);
}

void AddToSearchHistory(QComboBox *edit, const QString &name, const QString &text)
{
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

// ---- TfmBaseFindText ---------------------------------------------------------------------------

namespace
{
TSearchInfo &FallbackFindInfo()
{
    static TSearchInfo info;
    return info;
}

QComboBox *MakeHistoryEdit(QWidget *parent, const char *name)
{
    auto *edit = new QComboBox(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setEditable(true);
    edit->setInsertPolicy(QComboBox::NoInsert);
    edit->setMaxVisibleItems(SearchHistoryLimit);
    edit->setMinimumContentsLength(30);
    edit->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return edit;
}

QCheckBox *MakeCheck(QWidget *parent, const char *name, const QString &text)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

TfmBaseFindText::TfmBaseFindText(QWidget *owner, TSearchInfo *info) : TfmBaseFindText(owner, info, TNoLoad{})
{
    FormLoaded();
}

TfmBaseFindText::TfmBaseFindText(QWidget *owner, TSearchInfo *info, TNoLoad) : TQuenBaseForm(owner)
{
    FInfo = info ? info : (GlobalSearchInfos() ? &GlobalSearchInfos()->Find : &FallbackFindInfo());
    Build();
}

TfmBaseFindText::~TfmBaseFindText() = default;

void TfmBaseFindText::Build()
{
    setWindowTitle(QStringLiteral("Find Text"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);

    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    aOK = new QAction(QStringLiteral("OK"), ActionList);
    aOK->setObjectName(QStringLiteral("aOK"));
    aReplaceAll = new QAction(QStringLiteral("Show &All"), ActionList);
    aReplaceAll->setObjectName(QStringLiteral("aReplaceAll"));

    auto *root = new QVBoxLayout(this);
    pcFind = new QTabWidget(this);
    pcFind->setObjectName(QStringLiteral("pcFind"));
    tsFind = new QWidget();
    tsFind->setObjectName(QStringLiteral("tsFind"));
    pcFind->addTab(tsFind, QStringLiteral(" Find "));
    root->addWidget(pcFind);

    auto *grid = new QGridLayout(tsFind);
    lbFind = new QLabel(QStringLiteral("&Text to find"), tsFind);
    lbFind->setObjectName(QStringLiteral("lbFind"));
    cbFind = MakeHistoryEdit(tsFind, "cbFind");
    lbFind->setBuddy(cbFind);
    grid->addWidget(lbFind, 0, 0);
    grid->addWidget(cbFind, 0, 1);
    chDropMarkers =
        MakeCheck(tsFind, "chDropMarkers", QStringLiteral("Mark search result with stack &marker"));
    grid->addWidget(chDropMarkers, 1, 0, 1, 2);

    gbOptions = new QGroupBox(QStringLiteral(" Options "), tsFind);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto *options = new QVBoxLayout(gbOptions);
    chCase = MakeCheck(gbOptions, "chCase", QStringLiteral("&Case sensitive"));
    chWhole = MakeCheck(gbOptions, "chWhole", QStringLiteral("&Whole words only"));
    chReg = MakeCheck(gbOptions, "chReg", QStringLiteral("&Regular expressions"));
    options->addWidget(chCase);
    options->addWidget(chWhole);
    options->addWidget(chReg);

    rgDirection = new TRadioGroup(QStringLiteral(" Direction "),
                                  {QStringLiteral("&Forward"), QStringLiteral("&Backward")}, tsFind);
    rgDirection->setObjectName(QStringLiteral("rgDirection"));
    rgOrigin = new TRadioGroup(QStringLiteral(" Origin "),
                               {QStringLiteral("From c&ursor"), QStringLiteral("&Entire scope")}, tsFind);
    rgOrigin->setObjectName(QStringLiteral("rgOrigin"));
    rgScope = new TRadioGroup(QStringLiteral(" Scope "),
                              {QStringLiteral("&Global"), QStringLiteral("&Selected text")}, tsFind);
    rgScope->setObjectName(QStringLiteral("rgScope"));
    grid->addWidget(gbOptions, 2, 0);
    grid->addWidget(rgDirection, 2, 1);
    grid->addWidget(rgOrigin, 3, 0);
    grid->addWidget(rgScope, 3, 1);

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
    root->addLayout(buttons);

    connect(aOK, &QAction::triggered, this, [this] { Close(mrOk); });
    connect(aReplaceAll, &QAction::triggered, this, [this] { Close(mrAll); });
    connect(buCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(buHelp, &QPushButton::clicked, this, [this] {
        if (HelpContext != 0)
            RouteHelp(HelpContext, QString());
    });
    connect(cbFind, &QComboBox::editTextChanged, this, [this] { UpdateActions(); });
    connect(chCase, &QCheckBox::toggled, this, [this] { CaseRule(); });
    connect(chReg, &QCheckBox::toggled, this, [this] { RegularExpressionRule(); });
    connect(rgScope, &TRadioGroup::Changed, this, [this] { ScopeRule(); });
    UpdateActions();
}

QString TfmBaseFindText::GetFindText() const
{
    return cbFind->currentText();
}

void TfmBaseFindText::SetFindText(const QString &text)
{
    cbFind->setEditText(text);
}

void TfmBaseFindText::FormLoaded()
{
    LoadSearchOptions();
}

void TfmBaseFindText::LoadSearchOptions()
{
    FInfo->ModalResult = 0;
    SetFindText(FInfo->FindText);
    chCase->setChecked(FInfo->Options & soCaseSensitive);
    chWhole->setChecked(FInfo->Options & soWholeWords);
    chReg->setChecked(FInfo->Options & soRegularExpr);
    chDropMarkers->setChecked(FInfo->Options & soStackMarker);
    rgDirection->SetItemIndex(FInfo->Direction ? 1 : 0);
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
    rgScope->SetItemIndex(FInfo->Scope ? 1 : 0);
    // The scope may have moved the origin.
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
}

void TfmBaseFindText::StoreSearchOptions()
{
    FInfo->FindText = GetFindText();
    FInfo->ModalResult = FModalResult;
    quint8 options = FInfo->Options & ~quint8(soCaseSensitive | soWholeWords | soRegularExpr | soStackMarker);
    if (chCase->isChecked())
        options |= soCaseSensitive;
    if (chWhole->isChecked())
        options |= soWholeWords;
    if (chReg->isChecked())
        options |= soRegularExpr;
    if (chDropMarkers->isChecked())
        options |= soStackMarker;
    FInfo->Options = options;
    FInfo->Direction = rgDirection->ItemIndex() == 1;
    FInfo->Origin = rgOrigin->ItemIndex() == 1;
    FInfo->Scope = rgScope->ItemIndex() == 1;
}

void TfmBaseFindText::UpdateActions()
{
    aOK->setEnabled(!GetFindText().isEmpty());
    aReplaceAll->setEnabled(aOK->isEnabled());
}

void TfmBaseFindText::Close(int result)
{
    UpdateActions();
    if (!aOK->isEnabled())
        return;
    FModalResult = result;
    StoreSearchOptions();
    done(result);
}

void TfmBaseFindText::reject()
{
    // Escape and the close box cancel.
    done(mrCancel);
}

void TfmBaseFindText::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(mrCancel);
        e->accept();
        return;
    }
    TQuenBaseForm::keyPressEvent(e);
}

void TfmBaseFindText::FormCreate()
{
    RegularExpressionRule();
    pcFind->setCurrentWidget(tsFind);
    InitHelpContext();
    InitDialog();
}

void TfmBaseFindText::setVisible(bool visible)
{
    if (visible && !m_created) {
        m_created = true;
        FormCreate();
    }
    TQuenBaseForm::setVisible(visible);
}

void TfmBaseFindText::showEvent(QShowEvent *e)
{
    TQuenBaseForm::showEvent(e);
    CaseRule();
    ScopeRule();
    UpdateActions();
    cbFind->setFocus();
    if (QLineEdit *edit = cbFind->lineEdit())
        edit->selectAll();
}

void TfmBaseFindText::CaseRule()
{
    SetHistoryCase(cbFind, chCase->isChecked());
}

void TfmBaseFindText::RegularExpressionRule()
{
    const bool regular = chReg->isChecked();
    chWhole->setEnabled(!regular);
    if (regular)
        chWhole->setChecked(false);
}

void TfmBaseFindText::ScopeRule()
{
    const bool selected = rgScope->ItemIndex() == 1;
    rgOrigin->setEnabled(!selected);
    if (selected)
        rgOrigin->SetItemIndex(1);
}

// ---- TfmFindText -------------------------------------------------------------------------------

TfmFindText::TfmFindText(QWidget *owner, TSearchInfo *info) : TfmBaseFindText(owner, info, TNoLoad{})
{
    ApplyAppearanceScheme(this, GetActiveScheme());
    HelpContext = 9100;
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
    FormLoaded();
}

void TfmFindText::FormLoaded()
{
    LoadSearchHistory(cbFind, QStringLiteral("FindText"));
    TfmBaseFindText::FormLoaded();
}

void TfmFindText::done(int result)
{
    if (result == mrOk)
        AddToSearchHistory(cbFind, QStringLiteral("FindText"), GetFindText());
    TfmBaseFindText::done(result);
}
