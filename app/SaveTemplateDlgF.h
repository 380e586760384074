#pragma once

// The generic dialog that asks for the name of a file to save a template
// (a project) under: the file name with a browse button, a default folder
// and extension, a comment, and the window's placement kept in the
// settings.

#include "gui/QuenBaseF.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class TBaseUtilityConsts;
class TVwCustomLanguageSource;

class TfmSaveTemplateDlg : public TQuenBaseForm
{
    Q_OBJECT
public:
    // `consts` (not owned) give the filter, the default extension, the
    // product title and the settings key; `source` (not owned, may be
    // nullptr) the texts.
    TfmSaveTemplateDlg(QWidget *owner, TBaseUtilityConsts *consts, TVwCustomLanguageSource *source);
    ~TfmSaveTemplateDlg() override;
    QString DesignClassName() const override { return QStringLiteral("TfmSaveTemplateDlg"); }
    void InitHelpContext() override { HelpContext = 3500; }

    // The editor's file name, with the default extension appended when it
    // has none.
    QString GetFileName() const;
    // ".vqx" for projects.
    QString GetDefaultExt() const { return m_defaultExt; }
    // The text of `key` in the section "Additional" of the language; the
    // default without a language source.
    QString GetAdditionalText(const QString &key, const QString &defaultText) const;
    // The templates filter ("A|*.x|B|*.*") in Qt's form ("A (*.x);;B (*.*)").
    static QString QtFileFilter(const QString &filter);
    QString GetFilter() const { return m_filter; }
    // Where the placement is kept: the program's key + "\Forms\Tools".
    QString PlacementKey() const { return m_placementKey; }

    QLabel *laFileName = nullptr;
    QLineEdit *feFilename = nullptr;
    QToolButton *buBrowse = nullptr;
    QLabel *laComment = nullptr;
    QPlainTextEdit *meComment = nullptr;
    QPushButton *buSave = nullptr;
    QPushButton *buCancel = nullptr;
    QPushButton *buHelp = nullptr;
    // Where the controls of descendants go, between the comment and the
    // buttons.
    QWidget *paExtra = nullptr;

    // The Save button: an empty name keeps the dialog open; a name gets
    // the extension and, without a folder, the product's folder under the
    // documents folder. Then the dialog closes with OK.
    void buSaveClick();

protected:
    void done(int result) override;
    void showEvent(QShowEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    // Runs when the dialog closes with OK, after the name got its extension.
    virtual void AcceptedClose() {}

private:
    void BrowseClick();
    void RestorePlacement();
    void StorePlacement();

    TBaseUtilityConsts *m_consts = nullptr;
    TVwCustomLanguageSource *m_source = nullptr;
    QString m_filter;
    QString m_defaultExt;
    QString m_placementKey;
    bool m_placementRestored = false;
};
