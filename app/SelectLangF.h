#pragma once

// The "Select Language" dialog: the program language is picked from the
// registered language files or the built-in English texts, and made active
// at once.

#include "app/DialogF.h"

class QListWidget;
class TOkCancelFrame;

class TfmSelectLanguage : public TfmDialog
{
    Q_OBJECT
public:
    explicit TfmSelectLanguage(QWidget *owner = nullptr);
    ~TfmSelectLanguage() override;
    QString DesignClassName() const override { return QStringLiteral("TfmSelectLanguage"); }
    void InitHelpContext() override { HelpContext = 2300; }

    QListWidget *lbLangs = nullptr;
    TOkCancelFrame *frmOkCancel = nullptr;

    // Row 0 the built-in texts, then one row per registered language; the
    // active one selected (row 0 for an index outside the list).
    void FillLanguages();
    // The chosen language index: the selected row minus 1 (-2 for none).
    int ChosenIndex() const;
};

// Runs the dialog; on OK makes the chosen language active in the settings
// and in the application's language source. Answers whether a language was
// chosen. The settings are not saved here.
bool SelectProgramLanguage(QWidget *owner = nullptr);
// The main window's command: SelectProgramLanguage, and the settings'
// LangSelected becomes its answer or stays set.
void SelectProgramLanguageCommand(QWidget *owner = nullptr);
