/*
 * Builds a group of console options into a save dialog and moves values between its controls and a
 * project's options. The constructor creates the controls, loads the project into them and then
 * sets their enabled state; the base class's accepted-close hook writes them back through
 * StoreToProject. The file name does not go back that way: the callback registered here hands it
 * to the project model.
 */
#include "app/kvlSaveTemplateDlgF.h"

#include "app/BaseProjectOptions.h"
#include "app/CompareProjectModel.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/VwLocalSource.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TfmkvlSaveTemplateDlg::TfmkvlSaveTemplateDlg(QWidget *owner, TCompareProjectModel *project,
                                             TBaseUtilityConsts *consts, TVwCustomLanguageSource *source)
    : TfmSaveTemplateDlg(owner, consts, source), m_project(project)
{
    setWindowTitle(QStringLiteral("Save project options"));
    auto *layout = new QVBoxLayout(paExtra);
    layout->setContentsMargins(0, 0, 0, 0);
    gbConsoleOptions = new QGroupBox(QStringLiteral(" Console Options "), paExtra);
    gbConsoleOptions->setObjectName(QStringLiteral("gbConsoleOptions"));
    auto *grid = new QGridLayout(gbConsoleOptions);
    cbSynchronize = new QCheckBox(QStringLiteral("Synchronize databases after comparing"), gbConsoleOptions);
    cbSynchronize->setObjectName(QStringLiteral("cbSynchronize"));
    laDirection = new QLabel(QStringLiteral("Direction"), gbConsoleOptions);
    laDirection->setObjectName(QStringLiteral("laDirection"));
    cbDirection = new QComboBox(gbConsoleOptions);
    cbDirection->setObjectName(QStringLiteral("cbDirection"));
    laDirection->setBuddy(cbDirection);
    cbAbortOnError = new QCheckBox(QStringLiteral("Abort script executing on error"), gbConsoleOptions);
    cbAbortOnError->setObjectName(QStringLiteral("cbAbortOnError"));
    grid->addWidget(cbSynchronize, 0, 0, 1, 2);
    grid->addWidget(laDirection, 1, 0);
    grid->addWidget(cbDirection, 1, 1);
    grid->addWidget(cbAbortOnError, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(gbConsoleOptions);

    ApplyAppearanceScheme(this, GetActiveScheme());
    // Entry 0 stands for Direction true and entry 1 for false. LoadFromProject and StoreToProject
    // rely on this order, and the entries must exist before LoadFromProject selects one.
    cbDirection->addItem(LocalizedString(QStringLiteral("sDirectionST"), QStringLiteral("From Source to Target")));
    cbDirection->addItem(LocalizedString(QStringLiteral("sDirectionTS"), QStringLiteral("From Target to Source")));
    cbDirection->setCurrentIndex(0);
    // The clicked signal follows user action but not setChecked, so the first state needs the
    // explicit UpdateControls call after loading.
    connect(cbSynchronize, &QCheckBox::clicked, this, &TfmkvlSaveTemplateDlg::UpdateControls);
    LoadFromProject();
    UpdateControls();
}

void TfmkvlSaveTemplateDlg::LoadFromProject()
{
    if (!m_project)
        return;
    const TBaseProjectOptions *options = m_project->GetOptions();
    cbSynchronize->setChecked(options->ExecuteScriptAfterCreating);
    cbDirection->setCurrentIndex(options->Direction ? 0 : 1);
    meComment->setPlainText(options->GetComment().join(QLatin1Char('\n')));
    feFilename->setText(m_project->GetFileName());
    cbAbortOnError->setChecked(options->GetAbortOnError());
}

void TfmkvlSaveTemplateDlg::UpdateControls()
{
    cbAbortOnError->setEnabled(cbSynchronize->isChecked());
    // Reads the state just set on the abort box, so this has to follow the line above.
    laDirection->setEnabled(cbAbortOnError->isEnabled());
    cbDirection->setEnabled(cbAbortOnError->isEnabled());
}

void TfmkvlSaveTemplateDlg::StoreToProject()
{
    if (!m_project)
        return;
    TBaseProjectOptions *options = m_project->GetOptions();
    const QString comment = meComment->toPlainText();
    // Splitting an empty text would give a list with one empty line, so it is stored as an empty
    // list instead. Otherwise this reverses the join in LoadFromProject.
    options->GetComment() = comment.isEmpty() ? QStringList() : comment.split(QLatin1Char('\n'));
    // The direction and abort choices are stored even while their controls are disabled, so they
    // survive unchecking the synchronize box.
    options->ExecuteScriptAfterCreating = cbSynchronize->isChecked();
    options->Direction = cbDirection->currentIndex() == 0;
    options->SetAbortOnError(cbAbortOnError->isChecked());
}

void RegisterSaveProjectDialog()
{
    TCompareProjectModel::SetFileNameQuery([](TCompareProjectModel *project, QString &fileName) {
        TfmkvlSaveTemplateDlg dialog(QApplication::activeWindow(), project, KVLConsts()->GetToolConsts(),
                                     GlobalLangSource());
        // On cancel fileName stays as it was and the model gets false.
        if (dialog.exec() != QDialog::Accepted)
            return false;
        fileName = dialog.GetFileName();
        return true;
    });
}
