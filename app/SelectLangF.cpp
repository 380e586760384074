/*
 * Shows a modal list of program languages and puts the chosen one into effect. Row 0 stands for
 * the built-in English texts and the registered languages follow, so a row is the language index
 * plus one and index -1 means the built-in texts. SelectProgramLanguage runs the dialog, takes the
 * index from it and sets it first in AppSettings, then in the language source of dmGlobal.
 */
#include "app/SelectLangF.h"

#include "app/OkCancelFr.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/vtDialogs.h"

#include <QListWidget>
#include <QVBoxLayout>

TfmSelectLanguage::TfmSelectLanguage(QWidget *owner) : TfmDialog(owner)
{
    setObjectName(QStringLiteral("fmSelectLanguage"));
    setWindowTitle(QStringLiteral("Select Language"));
    auto *root = new QVBoxLayout(this);
    lbLangs = new QListWidget(this);
    lbLangs->setObjectName(QStringLiteral("lbLangs"));
    lbLangs->setSelectionMode(QAbstractItemView::SingleSelection);
    lbLangs->setMinimumSize(300, 180);
    root->addWidget(lbLangs, 1);
    frmOkCancel = new TOkCancelFrame(this);
    frmOkCancel->setObjectName(QStringLiteral("frmOkCancel"));
    root->addWidget(frmOkCancel);
    Localizer->SetExcluded(
        {QStringLiteral("lbLangs"), QStringLiteral("frmOkCancel"), QStringLiteral("Localizer")});
    // A double click ends the dialog with mrOk, so SelectProgramLanguage takes it as a confirmed
    // choice.
    connect(lbLangs, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *) { done(mrOk); });
    FillLanguages();
}

TfmSelectLanguage::~TfmSelectLanguage() = default;

void TfmSelectLanguage::FillLanguages()
{
    // The list emits no signals until this method returns, so refilling it and setting the row
    // reach no slot.
    const QSignalBlocker blocker(lbLangs);
    lbLangs->setUpdatesEnabled(false);
    lbLangs->clear();
    lbLangs->addItem(
        LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")) + QStringLiteral(" - ") +
        LocalizedString(QStringLiteral("sNoLocalApplied"), QStringLiteral("no localization (English)")));
    int count = 0;
    int active = -1;
    if (AppSettings) {
        const TAppLanguages *languages = AppSettings->GetLanguages();
        count = languages->Count();
        for (int i = 0; i < count; ++i)
            lbLangs->addItem(languages->GetItem(i)->Name);
        active = AppSettings->GetActiveLanguage();
    }
    // With three languages, active 1 selects row 2 and -1 selects row 0, while 3 or -5 falls back
    // to row 0. Without AppSettings, count 0 and active -1 also give row 0.
    lbLangs->setCurrentRow(active < -1 || active >= count ? 0 : active + 1);
    lbLangs->setUpdatesEnabled(true);
}

int TfmSelectLanguage::ChosenIndex() const
{
    const QList<QListWidgetItem *> selected = lbLangs->selectedItems();
    if (selected.isEmpty())
        return -2;
    return lbLangs->row(selected.first()) - 1;
}

bool SelectProgramLanguage(QWidget *owner)
{
    // The inner block destroys the dialog before the language changes; only the index outlives it.
    int chosen = -2;
    {
        TfmSelectLanguage dialog(owner);
        if (dialog.exec() != mrOk)
            return false;
        chosen = dialog.ChosenIndex();
    }
    const int count = AppSettings ? AppSettings->GetLanguages()->Count() : 0;
    // Without a selected row there is nothing to make active.
    if (!AppSettings || chosen < -1 || chosen >= count)
        return false;
    const int previous = AppSettings->GetActiveLanguage();
    AppSettings->SetActiveLanguage(chosen);
    if (dmGlobal) {
        try {
            dmGlobal->LangSource()->SetActiveLanguage(chosen);
        } catch (...) {
            // A language that cannot be read leaves the settings as they were.
            AppSettings->SetActiveLanguage(previous);
            throw;
        }
    }
    return true;
}

void SelectProgramLanguageCommand(QWidget *owner)
{
    const bool chosen = SelectProgramLanguage(owner);
    // A cancelled dialog does not reset the flag set by an earlier choice.
    if (AppSettings)
        AppSettings->LangSelected = chosen || AppSettings->LangSelected;
}
