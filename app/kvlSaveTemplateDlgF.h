#pragma once

// "Save project options": the save dialog of a comparison project. Besides
// the file name and the comment it edits, in the project's options, the
// console options that a command-line synchronization reads from the
// project file.

#include "app/SaveTemplateDlgF.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class TCompareProjectModel;

class TfmkvlSaveTemplateDlg : public TfmSaveTemplateDlg
{
    Q_OBJECT
public:
    // `project` is not owned; its options are edited when the dialog
    // closes with OK.
    TfmkvlSaveTemplateDlg(QWidget *owner, TCompareProjectModel *project, TBaseUtilityConsts *consts,
                          TVwCustomLanguageSource *source);
    QString DesignClassName() const override { return QStringLiteral("TfmkvlSaveTemplateDlg"); }

    void LoadFromProject();
    // The abort box is enabled exactly when "Synchronize databases after
    // comparing" is checked, the direction label and box exactly when the
    // abort box is.
    void UpdateControls();
    void StoreToProject();

    QGroupBox *gbConsoleOptions = nullptr;
    QCheckBox *cbSynchronize = nullptr;
    QLabel *laDirection = nullptr;
    QComboBox *cbDirection = nullptr;
    QCheckBox *cbAbortOnError = nullptr;

protected:
    void AcceptedClose() override { StoreToProject(); }

private:
    TCompareProjectModel *m_project = nullptr;
};

// Makes the project model ask for the file name of a project through the
// dialog.
void RegisterSaveProjectDialog();
