#include "gui/ReplaceTextFm.h"

#include "gui/BaseF.h"
#include "gui/GuiHooks.h"
#include "gui/SearchEngine.h"
#include "gui/VwLocalSource.h"
#include "gui/vtDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
TSearchInfo &FallbackReplaceInfo()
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

TfmBaseReplaceText::TfmBaseReplaceText(QWidget *owner, TSearchInfo *info)
    : TfmBaseReplaceText(owner, info, TNoLoad{})
{
    FormLoaded();
}

TfmBaseReplaceText::TfmBaseReplaceText(QWidget *owner, TSearchInfo *info, TNoLoad) : TQuenBaseForm(owner)
{
    FInfo = info ? info : (GlobalSearchInfos() ? &GlobalSearchInfos()->Replace : &FallbackReplaceInfo());
    Build();
}

TfmBaseReplaceText::~TfmBaseReplaceText() = default;

void TfmBaseReplaceText::Build()
{
    setWindowTitle(QStringLiteral("Replace Text"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);

    ActionList = new QObject(this);
    ActionList->setObjectName(QStringLiteral("ActionList"));
    aOK = new QAction(QStringLiteral("OK"), ActionList);
    aOK->setObjectName(QStringLiteral("aOK"));
    aReplaceAll = new QAction(QStringLiteral("Replace &All"), ActionList);
    aReplaceAll->setObjectName(QStringLiteral("aReplaceAll"));

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    root->addLayout(grid);
    lbFind = new QLabel(QStringLiteral("&Text to find"), this);
    lbFind->setObjectName(QStringLiteral("lbFind"));
    cbFind = MakeHistoryEdit(this, "cbFind");
    lbFind->setBuddy(cbFind);
    lbReplace = new QLabel(QStringLiteral("Text to rep&lace"), this);
    lbReplace->setObjectName(QStringLiteral("lbReplace"));
    cbReplace = MakeHistoryEdit(this, "cbReplace");
    lbReplace->setBuddy(cbReplace);
    grid->addWidget(lbFind, 0, 0);
    grid->addWidget(cbFind, 0, 1);
    grid->addWidget(lbReplace, 1, 0);
    grid->addWidget(cbReplace, 1, 1);
    chDropMarkers = MakeCheck(this, "chDropMarkers", QStringLiteral("Mark search result with stack &marker"));
    grid->addWidget(chDropMarkers, 2, 0, 1, 2);

    gbOptions = new QGroupBox(QStringLiteral(" Options "), this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    auto *options = new QVBoxLayout(gbOptions);
    chCase = MakeCheck(gbOptions, "chCase", QStringLiteral("&Case sensitive"));
    chWhole = MakeCheck(gbOptions, "chWhole", QStringLiteral("&Whole words only"));
    chReg = MakeCheck(gbOptions, "chReg", QStringLiteral("&Regular expressions"));
    chPrompt = MakeCheck(gbOptions, "chPrompt", QStringLiteral("&Prompt on replace"));
    cbReplaceWithTempl = MakeCheck(gbOptions, "cbReplaceWithTempl", QStringLiteral("Replace w&ith template"));
    for (QCheckBox *c : {chCase, chWhole, chReg, chPrompt, cbReplaceWithTempl})
        options->addWidget(c);

    rgDirection = new TRadioGroup(QStringLiteral(" Direction "),
                                  {QStringLiteral("&Forward"), QStringLiteral("&Backward")}, this);
    rgDirection->setObjectName(QStringLiteral("rgDirection"));
    rgOrigin = new TRadioGroup(QStringLiteral(" Origin "),
                               {QStringLiteral("From c&ursor"), QStringLiteral("&Entire scope")}, this);
    rgOrigin->setObjectName(QStringLiteral("rgOrigin"));
    rgScope = new TRadioGroup(QStringLiteral(" Scope "),
                              {QStringLiteral("&Global"), QStringLiteral("&Selected text")}, this);
    rgScope->setObjectName(QStringLiteral("rgScope"));
    auto *choices = new QVBoxLayout();
    choices->addWidget(rgDirection);
    choices->addWidget(rgOrigin);
    choices->addWidget(rgScope);
    grid->addWidget(gbOptions, 3, 0);
    grid->addLayout(choices, 3, 1);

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
    connect(cbFind, &QComboBox::editTextChanged, this, [this] { UpdateButtons(); });
    connect(chCase, &QCheckBox::toggled, this, [this] { CaseRule(); });
    connect(chReg, &QCheckBox::toggled, this, [this] { RegularExpressionRule(); });
    connect(rgScope, &TRadioGroup::Changed, this, [this] { ScopeRule(); });
    UpdateButtons();
}

QString TfmBaseReplaceText::GetFindText() const
{
    return cbFind->currentText();
}

void TfmBaseReplaceText::SetFindText(const QString &text)
{
    cbFind->setEditText(text);
}

QString TfmBaseReplaceText::GetReplaceText() const
{
    return cbReplace->currentText();
}

void TfmBaseReplaceText::SetReplaceText(const QString &text)
{
    cbReplace->setEditText(text);
}

void TfmBaseReplaceText::FormLoaded()
{
    LoadSearchOptions();
}

void TfmBaseReplaceText::LoadSearchOptions()
{
    FInfo->ModalResult = 0;
    SetFindText(FInfo->FindText);
    SetReplaceText(FInfo->ReplaceText);
    chCase->setChecked(FInfo->Options & soCaseSensitive);
    chWhole->setChecked(FInfo->Options & soWholeWords);
    chReg->setChecked(FInfo->Options & soRegularExpr);
    chPrompt->setChecked(FInfo->Options & soPromptOnReplace);
    cbReplaceWithTempl->setChecked(FInfo->Options & soReplaceWithTemplate);
    chDropMarkers->setChecked(FInfo->Options & soStackMarker);
    rgDirection->SetItemIndex(FInfo->Direction ? 1 : 0);
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
    rgScope->SetItemIndex(FInfo->Scope ? 1 : 0);
    // The scope may have moved the origin.
    rgOrigin->SetItemIndex(FInfo->Origin ? 1 : 0);
}

void TfmBaseReplaceText::StoreSearchOptions()
{
    FInfo->FindText = GetFindText();
    FInfo->ReplaceText = GetReplaceText();
    FInfo->ModalResult = FModalResult;
    quint8 options = 0;
    if (chCase->isChecked())
        options |= soCaseSensitive;
    if (chWhole->isChecked())
        options |= soWholeWords;
    if (chReg->isChecked())
        options |= soRegularExpr;
    if (chPrompt->isChecked())
        options |= soPromptOnReplace;
    if (cbReplaceWithTempl->isChecked())
        options |= soReplaceWithTemplate;
    if (chDropMarkers->isChecked())
        options |= soStackMarker;
    FInfo->Options = options;
    FInfo->Direction = rgDirection->ItemIndex() == 1;
    FInfo->Origin = rgOrigin->ItemIndex() == 1;
    FInfo->Scope = rgScope->ItemIndex() == 1;
}

void TfmBaseReplaceText::UpdateButtons()
{
    aOK->setEnabled(!GetFindText().isEmpty());
    aReplaceAll->setEnabled(aOK->isEnabled());
}

void TfmBaseReplaceText::Close(int result)
{
    UpdateButtons();
    if (!aOK->isEnabled())
        return;
    FModalResult = result;
    StoreSearchOptions();
    done(result);
}

void TfmBaseReplaceText::reject()
{
    done(mrCancel);
}

void TfmBaseReplaceText::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        done(mrCancel);
        e->accept();
        return;
    }
    TQuenBaseForm::keyPressEvent(e);
}

void TfmBaseReplaceText::FormCreate()
{
    InitHelpContext();
    InitDialog();
    cbReplaceWithTempl->setEnabled(false);
    RegularExpressionRule();
}

void TfmBaseReplaceText::setVisible(bool visible)
{
    if (visible && !m_created) {
        m_created = true;
        FormCreate();
    }
    TQuenBaseForm::setVisible(visible);
}

void TfmBaseReplaceText::showEvent(QShowEvent *e)
{
    TQuenBaseForm::showEvent(e);
    CaseRule();
    RegularExpressionRule();
    ScopeRule();
    UpdateButtons();
    cbFind->setFocus();
    if (QLineEdit *edit = cbFind->lineEdit())
        edit->selectAll();
}

void TfmBaseReplaceText::CaseRule()
{
    SetHistoryCase(cbFind, chCase->isChecked());
    SetHistoryCase(cbReplace, chCase->isChecked());
}

void TfmBaseReplaceText::RegularExpressionRule()
{
    const bool regular = chReg->isChecked();
    chWhole->setEnabled(!regular);
    if (regular)
        chWhole->setChecked(false);
    cbReplaceWithTempl->setEnabled(regular);
    if (!regular)
        cbReplaceWithTempl->setChecked(false);
}

void TfmBaseReplaceText::ScopeRule()
{
    const bool selected = rgScope->ItemIndex() == 1;
    rgOrigin->setEnabled(!selected);
    if (selected)
        rgOrigin->SetItemIndex(1);
}

// ---- TfmReplaceText ----------------------------------------------------------------------------

TfmReplaceText::TfmReplaceText(QWidget *owner, TSearchInfo *info) : TfmBaseReplaceText(owner, info, TNoLoad{})
{
    ApplyAppearanceScheme(this, GetActiveScheme());
    HelpContext = 9200;
    if (TVwLanguageSource *source = GlobalLangSource())
        Localizer->SetSource(source);
    FormLoaded();
}

void TfmReplaceText::FormLoaded()
{
    LoadSearchHistory(cbFind, QStringLiteral("FindText"));
    LoadSearchHistory(cbReplace, QStringLiteral("ReplaceText"));
    TfmBaseReplaceText::FormLoaded();
}

void TfmReplaceText::done(int result)
{
    if (result == mrOk) {
        AddToSearchHistory(cbFind, QStringLiteral("FindText"), GetFindText());
        AddToSearchHistory(cbReplace, QStringLiteral("ReplaceText"), GetReplaceText());
    }
    TfmBaseReplaceText::done(result);
}
