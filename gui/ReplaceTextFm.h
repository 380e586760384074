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

class TfmBaseReplaceText : public TQuenBaseForm
{
    Q_OBJECT
public:
    // Works on `info` (not owned); nullptr stands for the program's replace
    // record. Loads the dialog's controls from the record.
    explicit TfmBaseReplaceText(QWidget *owner = nullptr, TSearchInfo *info = nullptr);
    ~TfmBaseReplaceText() override;

    QString DesignClassName() const override { return QStringLiteral("TfmBaseReplaceText"); }

    QLabel *lbFind = nullptr;
    QComboBox *cbFind = nullptr;
    QLabel *lbReplace = nullptr;
    QComboBox *cbReplace = nullptr;
    QCheckBox *chDropMarkers = nullptr;
    QGroupBox *gbOptions = nullptr;
    QCheckBox *chCase = nullptr;
    QCheckBox *chWhole = nullptr;
    QCheckBox *chReg = nullptr;
    QCheckBox *chPrompt = nullptr;
    QCheckBox *cbReplaceWithTempl = nullptr;
    TRadioGroup *rgDirection = nullptr;
    TRadioGroup *rgOrigin = nullptr;
    TRadioGroup *rgScope = nullptr;
    QPushButton *buNext = nullptr;
    QPushButton *buAll = nullptr;
    QPushButton *buCancel = nullptr;
    QPushButton *buHelp = nullptr;
    QObject *ActionList = nullptr;
    QAction *aOK = nullptr;
    QAction *aReplaceAll = nullptr;

    QString GetFindText() const;
    void SetFindText(const QString &text);
    QString GetReplaceText() const;
    void SetReplaceText(const QString &text);
    TSearchInfo *SearchInfo() const { return FInfo; }

    virtual void LoadSearchOptions();
    virtual void StoreSearchOptions();
    virtual void InitDialog() {}
    // Enables Replace and Replace All by the find text.
    virtual void UpdateButtons();

    void reject() override;
    void setVisible(bool visible) override;

protected:
    struct TNoLoad {
    };
    TfmBaseReplaceText(QWidget *owner, TSearchInfo *info, TNoLoad);
    virtual void FormLoaded();
    virtual void FormCreate();
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

    void CaseRule();
    void RegularExpressionRule();
    void ScopeRule();

    TSearchInfo *FInfo = nullptr;
    int FModalResult = 0;

private:
    void Build();
    void Close(int result);
    bool m_created = false;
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
