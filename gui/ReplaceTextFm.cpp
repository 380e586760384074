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
} // namespace

TfmBaseReplaceText::TfmBaseReplaceText(QWidget *owner, TSearchInfo *info)
    : TfmBaseReplaceText(owner, info, TNoLoad{})
{
    FormLoaded();
}

TfmBaseReplaceText::TfmBaseReplaceText(QWidget *owner, TSearchInfo *info, TNoLoad)
    : TSearchDialogForm(
          owner, info ? info : (GlobalSearchInfos() ? &GlobalSearchInfos()->Replace : &FallbackReplaceInfo()))
{
    Build();
}

TfmBaseReplaceText::~TfmBaseReplaceText() = default;

void TfmBaseReplaceText::Build()
{
    BuildWindow(QStringLiteral("Replace Text"), QStringLiteral("Replace &All"));

    auto *root = new QVBoxLayout(this);
    auto *grid = new QGridLayout();
    root->addLayout(grid);
    BuildFindEdit(this);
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

    QLayout *options = BuildOptions(this);
    chPrompt = MakeCheck(gbOptions, "chPrompt", QStringLiteral("&Prompt on replace"));
    cbReplaceWithTempl = MakeCheck(gbOptions, "cbReplaceWithTempl", QStringLiteral("Replace w&ith template"));
    options->addWidget(chPrompt);
    options->addWidget(cbReplaceWithTempl);

    BuildChoices(this);
    auto *choices = new QVBoxLayout();
    choices->addWidget(rgDirection);
    choices->addWidget(rgOrigin);
    choices->addWidget(rgScope);
    grid->addWidget(gbOptions, 3, 0);
    grid->addLayout(choices, 3, 1);

    root->addLayout(BuildButtons());

    ConnectControls();
    connect(chCase, &QCheckBox::toggled, this, [this] { CaseRule(); });
    connect(chReg, &QCheckBox::toggled, this, [this] { RegularExpressionRule(); });
    UpdateButtons();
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

TSearchDialogForm::TOptionChecks TfmBaseReplaceText::OptionChecks() const
{
    return {{chCase, soCaseSensitive},
            {chWhole, soWholeWords},
            {chReg, soRegularExpr},
            {chPrompt, soPromptOnReplace},
            {cbReplaceWithTempl, soReplaceWithTemplate},
            {chDropMarkers, soStackMarker}};
}

void TfmBaseReplaceText::LoadSearchOptions()
{
    FInfo->ModalResult = 0;
    SetFindText(FInfo->FindText);
    SetReplaceText(FInfo->ReplaceText);
    LoadOptionChecks(OptionChecks());
    LoadChoices();
}

void TfmBaseReplaceText::StoreSearchOptions()
{
    FInfo->FindText = GetFindText();
    FInfo->ReplaceText = GetReplaceText();
    FInfo->ModalResult = FModalResult;
    FInfo->Options = CheckedOptions(OptionChecks());
    StoreChoices();
}

void TfmBaseReplaceText::UpdateButtons()
{
    aOK->setEnabled(!GetFindText().isEmpty());
    aReplaceAll->setEnabled(aOK->isEnabled());
}

void TfmBaseReplaceText::FormCreate()
{
    InitHelpContext();
    InitDialog();
    cbReplaceWithTempl->setEnabled(false);
    RegularExpressionRule();
}

void TfmBaseReplaceText::showEvent(QShowEvent *e)
{
    TQuenBaseForm::showEvent(e);
    CaseRule();
    RegularExpressionRule();
    ScopeRule();
    UpdateButtons();
    FocusFindText();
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
