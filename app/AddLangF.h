#pragma once

// The "Add Language" dialog: one entry of the language-file list, a display
// name and a file. When only a file is given, the name is read from the
// file's "General Settings" section.

#include "gui/BaseF.h"

class QLineEdit;
class QPushButton;
class QToolButton;
class TAppLanguage;

class TfmAddLang : public TBaseForm
{
    Q_OBJECT
public:
    explicit TfmAddLang(QWidget *owner = nullptr);
    ~TfmAddLang() override;
    QString DesignClassName() const override { return QStringLiteral("TfmAddLang"); }
    void InitHelpContext() override { HelpContext = 0; }

    QLineEdit *edLangName = nullptr;
    QLineEdit *edLangFile = nullptr;
    QToolButton *buBrowse = nullptr;
    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;

    // Where the file dialog starts.
    QString InitialDir;

    // OK is enabled exactly when neither the name nor the file is blank.
    void UpdateOkState();
    // Leaving the file field: an empty name is read from an existing file.
    void LangFileExit();
    // The browse button's file dialog; replaceable by tests.
    std::function<QString(QWidget *parent, const QString &title, const QString &folder)> ChooseFile;

    // Shows the entry, runs the dialog and, on OK, stores the texts as typed.
    bool Execute(TAppLanguage *language, const QString &initialDir);

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Browse();
};

// The value "LanguageName" of the section "General Settings" of a language
// file; empty when the file lacks it or cannot be read as one.
QString ReadLanguageFileName(const QString &fileName);

// Adds a language: the entry is emptied and edited under the caption "Add
// Language". False without an entry and on Cancel.
bool AddLanguageDialog(TAppLanguage *language, const QString &initialDir);
// Edits an entry under the caption "Edit "<name>" Language". False without
// an entry and on Cancel.
bool EditLanguageDialog(TAppLanguage *language, const QString &initialDir);
