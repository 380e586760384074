#pragma once

// The "Replace Text" dialog of the SQL editor: the find dialog's choices
// plus the replacement text, "Prompt on replace" and "Replace with
// template" (a regular-expression replacement template), on the search
// record of replacing. TfmReplaceText adds the histories of search and
// replacement texts, the help topic and the program's appearance and
// language.
//
// exec() answers 1 (Replace), 8 (Replace All) or 2 (Cancel, Escape or the
// close box); the record's ModalResult keeps 1 or 8, and 0 when cancelled.

#include "gui/FindTextFm.h"

class TfmBaseReplaceText : public TSearchDialogForm
{
    Q_OBJECT
public:
    // Works on `info` (not owned); nullptr stands for the program's replace
    // record. Loads the dialog's controls from the record.
    explicit TfmBaseReplaceText(QWidget *owner = nullptr, TSearchInfo *info = nullptr);
    ~TfmBaseReplaceText() override;

    QString DesignClassName() const override { return QStringLiteral("TfmBaseReplaceText"); }

    QLabel *lbReplace = nullptr;
    QComboBox *cbReplace = nullptr;
    QCheckBox *chPrompt = nullptr;
    QCheckBox *cbReplaceWithTempl = nullptr;

    QString GetReplaceText() const;
    void SetReplaceText(const QString &text);

    virtual void LoadSearchOptions();
    void StoreSearchOptions() override;
    virtual void InitDialog() {}
    // Enables Replace and Replace All by the find text.
    virtual void UpdateButtons();

protected:
    struct TNoLoad {
    };
    TfmBaseReplaceText(QWidget *owner, TSearchInfo *info, TNoLoad);
    virtual void FormLoaded();
    void FormCreate() override;
    void UpdateCloseActions() override { UpdateButtons(); }
    void showEvent(QShowEvent *e) override;

    void CaseRule();
    void RegularExpressionRule();

private:
    void Build();
    // The dialog's option check boxes in loading order.
    TOptionChecks OptionChecks() const;
};

class TfmReplaceText : public TfmBaseReplaceText
{
    Q_OBJECT
public:
    explicit TfmReplaceText(QWidget *owner = nullptr, TSearchInfo *info = nullptr);

    QString DesignClassName() const override { return QStringLiteral("TfmReplaceText"); }
    void InitHelpContext() override { HelpContext = 9200; }
    void done(int result) override;

protected:
    void FormLoaded() override;
};
