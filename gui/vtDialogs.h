#pragma once

// Modal message boxes with an optional folding details text, an optional
// check box, an icon per message type and up to twelve buttons, and the two
// one-line input prompts. Each box is built, shown and freed within one
// call. An installed answerer (scripted runs, tests) gives the answer
// without showing a window.

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

enum TMsgDlgType : int { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum TMsgDlgBtn : int {
    mbYes = 0,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbDetails,
};

// A set of buttons: bit i for kind i.
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgBtn(TMsgDlgBtn b) { return 1u << unsigned(b); }
constexpr TMsgDlgButtons mbYesNo = MsgBtn(mbYes) | MsgBtn(mbNo);
constexpr TMsgDlgButtons mbOKCancel = MsgBtn(mbOK) | MsgBtn(mbCancel);
constexpr TMsgDlgButtons mbAbortRetryIgnore = MsgBtn(mbAbort) | MsgBtn(mbRetry) | MsgBtn(mbIgnore);

// Modal results.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// What a box would ask; an answerer fills in the check box and the input
// value and returns the modal result.
struct TDialogQuestion {
    enum TKind { dkMessage, dkInput };
    TKind Kind = dkMessage;
    QString Caption;
    QString Message; // the prompt of an input box
    QString Details;
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons = 0;
    QString CheckText;
    bool CheckState = false;
    QString Value; // input boxes
};
using TDialogAnswerer = std::function<int(TDialogQuestion &question)>;
// Installs the answerer; an empty one shows the boxes again.
void SetDialogAnswerer(TDialogAnswerer answerer);

class TMessageForm : public QDialog
{
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *parent = nullptr);

    QLabel *Message = nullptr;
    int DetailsHeight = 0;
    bool WordWrap = false;
    bool DetailsShown = false;
    int HelpCtx = 0;
    QString HelpFile;

    QPushButton *Button(TMsgDlgBtn kind) const;
    QPushButton *CancelButton = nullptr;
    QCheckBox *CheckBox() const;
    QPlainTextEdit *DetailsMemo() const;

    // Folds or unfolds the details.
    void ToggleDetails();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void reject() override;
};

// The average character width and the height of the dialog font.
QSize GetAveCharSize(const QFontMetrics &metrics);

// Builds the box (unshown): the caller owns it.
TMessageForm *CreateMessageDialog(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                  const QString &details, const QString &checkText = QString());

int ShowMessageDialog(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, bool expandDetails,
                      const QString &details, const QString &helpFile, int top, int left, int helpCtx);
int MessageDlgEx(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, bool expandDetails = false,
                 const QString &details = QString(), int helpCtx = 0);
int MessageDlgPosEx(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QString &details,
                    int top, int left, int helpCtx = 0);
void ShowMessageEx(const QString &msg, const QString &details = QString());
void ShowMessagePosEx(const QString &msg, int left, int top, const QString &details = QString());
void ShowErrorDlg(const QString &msg, const QString &details = QString(), bool expandDetails = false);
void ShowInfoDlg(const QString &msg, const QString &details = QString());
void ShowWarningDlg(const QString &msg, const QString &details = QString());
bool ConfirmDlg(const QString &msg);
// `state` starts the check box and receives its state after the box
// closes, however it was closed.
int MessageDlgWithCheck(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QString &details,
                        bool &state, const QString &checkText, int helpCtx = 0);

// Input kinds of ShowInputDialog.
enum : int { ikSpinEdit = 0, ikTextEdit = 4 };
// A one-line prompt; true and the edited value on OK. A text edit takes at
// most 255 characters and shows `passwordChar` (when not 0, or the style's
// when `isPassword`) in place of each; a spin edit edits an integer.
bool ShowInputDialog(const QString &caption, const QString &prompt, bool isPassword, int kind, QChar passwordChar,
                     QString &value);
bool InputQueryEx(const QString &caption, const QString &prompt, QString &value, QChar passwordChar = QChar());
QString InputBoxEx(const QString &caption, const QString &prompt, const QString &defaultValue,
                   QChar passwordChar = QChar());
