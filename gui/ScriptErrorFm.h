#pragma once

// The question asked when a statement of a script fails: the "Script
// error" dialog shows the server's message and the statement, and answers
// the script executer's error action by the button pressed: 0 abort (and
// roll back), 1 abort and commit, 2 ignore this error, 3 ignore all
// further errors. Without transactions in the engine there is nothing to
// commit, so only Abort, Ignore and Ignore All are offered.

#include "gui/BaseF.h"
#include "gui/LocFm.h"

class QFrame;
class QPlainTextEdit;
class QPushButton;
class TEditFrame;

// The buttons of an engine without transactions.
class TErrorButtonsWOTransFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TErrorButtonsWOTransFrame(QWidget *parent = nullptr);
    QString DesignClassName() const override { return QStringLiteral("TErrorButtonsWOTransFrame"); }

    QFrame *pnlButtons = nullptr;
    QPushButton *bAbortAndRollback = nullptr;
    QPushButton *bIgnore = nullptr;
    QPushButton *bIgnoreAll = nullptr;

    // The action of the button pressed; 0 until one is.
    int ErrorAction() const { return FErrorAction; }
    // Sets the action of `sender`; the button's modal result then closes
    // the dialog.
    virtual void ButtonClicked(QPushButton *sender);

    // The modal result a button closes its dialog with.
    static int ButtonModalResult(const QPushButton *button);

protected:
    // Makes a button of the frame with its modal result, handled by
    // ButtonClicked.
    QPushButton *AddButton(const char *name, const QString &caption, int modalResult);

    int FErrorAction = 0;
};

// The buttons of an engine with transactions: also Abort and Commit.
class TErrorButtonsTransFrame : public TErrorButtonsWOTransFrame
{
    Q_OBJECT
public:
    explicit TErrorButtonsTransFrame(QWidget *parent = nullptr);
    QString DesignClassName() const override { return QStringLiteral("TErrorButtonsTransFrame"); }

    QPushButton *bAbortAndCommit = nullptr;

    void ButtonClicked(QPushButton *sender) override;
};

class TfmScriptError : public TBaseForm
{
    Q_OBJECT
public:
    // The size the dialog is designed for, also its smallest.
    static constexpr int DesignedWidth = 560;
    static constexpr int DesignedHeight = 360;

    explicit TfmScriptError(QWidget *owner = nullptr);
    ~TfmScriptError() override;
    QString DesignClassName() const override { return QStringLiteral("TfmScriptError"); }

    QFrame *pnlMsg = nullptr;
    QPlainTextEdit *meWarning = nullptr;
    TEditFrame *frmCurrentSql = nullptr;
    TErrorButtonsWOTransFrame *ButtonsFrame = nullptr;

    void SetStatement(const QString &statement);
    void SetMessage(const QString &message);

protected:
    void showEvent(QShowEvent *e) override;
};

// Asks what to do about a failed statement; `action` gets the answer (0
// when the dialog is closed without a button). Callable from any thread:
// the dialog always opens on the GUI thread, which must be running its
// event loop meanwhile.
void ShowScriptError(const QString &message, int &action, const QString &statement);
