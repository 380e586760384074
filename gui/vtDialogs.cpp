#include "gui/vtDialogs.h"

#include "gui/GuiHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>

namespace
{
TDialogAnswerer g_answerer;

struct TButtonKind {
    const char *name;
    const char *key; // of the caption in "Message Strings"
    const char *caption;
    int modalResult;
};

const TButtonKind kButtons[12] = {
    {"Yes", "SMsgDlgYes", "&Yes", mrYes},
    {"No", "SMsgDlgNo", "&No", mrNo},
    {"OK", "SMsgDlgOK", "OK", mrOk},
    {"Cancel", "SMsgDlgCancel", "Cancel", mrCancel},
    {"Abort", "SMsgDlgAbort", "A&bort", mrAbort},
    {"Retry", "SMsgDlgRetry", "&Repeat", mrRetry},
    {"Ignore", "SMsgDlgIgnore", "S&kip", mrIgnore},
    {"All", "SMsgDlgAll", "&All", mrAll},
    {"NoToAll", "SMsgDlgNoToAll", "No &for all", mrNoToAll},
    {"YesToAll", "SMsgDlgYesToAll", "Yes for a&ll", mrYesToAll},
    {"Help", "SMsgDlgHelp", "&Help", mrNone},
    {"Details", "SMsgDlgDetails", "&Details >>", mrNone},
};

// Widths the button captions need, measured once per run.
int g_buttonWidths[12] = {};

QString ButtonCaption(int kind)
{
    return LocalizedString(QLatin1String(kButtons[kind].key), QLatin1String(kButtons[kind].caption));
}

QString TypeCaption(TMsgDlgType type)
{
    switch (type) {
    case mtWarning: return LocalizedString(QStringLiteral("SMsgDlgWarning"), QStringLiteral("Warning"));
    case mtError: return LocalizedString(QStringLiteral("SMsgDlgError"), QStringLiteral("Error"));
    case mtInformation: return LocalizedString(QStringLiteral("SMsgDlgInformation"), QStringLiteral("Information"));
    case mtConfirmation: return LocalizedString(QStringLiteral("SMsgDlgConfirm"), QStringLiteral("Question"));
    default:
        return QApplication::applicationDisplayName();
    }
}

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const qint64 p = qint64(number) * numerator;
    const qint64 half = denominator / 2;
    return int(p >= 0 ? (p + half) / denominator : (p - half) / denominator);
}

QRect ScreenRect()
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        return s->availableGeometry();
    return QRect(0, 0, 1024, 768);
}

QString WithoutMnemonic(QString s)
{
    s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    s.remove(QLatin1Char('&'));
    s.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return s;
}

QStringList Lines(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t.split(QLatin1Char('\n'));
}

// The widest line of a text, each line measured alone.
int WidestLine(const QFontMetrics &fm, const QString &text)
{
    int w = 0;
    for (const QString &line : Lines(text))
        w = qMax(w, fm.boundingRect(QRect(), Qt::TextExpandTabs | Qt::TextSingleLine, line).width());
    return w;
}

QSize TextSize(const QFontMetrics &fm, const QString &text, int wrapWidth)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QRect r = fm.boundingRect(QRect(0, 0, wrapWidth, 0), Qt::TextWordWrap | Qt::TextExpandTabs, t);
    return r.size();
}

QStyle::StandardPixmap TypeIcon(TMsgDlgType type, bool &has)
{
    has = true;
    switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    default:
        has = false;
        return QStyle::SP_CustomBase;
    }
}

QFont DialogFont()
{
    if (QWidget *main = ApplicationMainForm())
        return main->font();
    return QApplication::font("QMessageBox");
}

void Beep()
{
    QApplication::beep();
}
} // namespace

void SetDialogAnswerer(TDialogAnswerer answerer)
{
    g_answerer = std::move(answerer);
}

QSize GetAveCharSize(const QFontMetrics &metrics)
{
    QString letters;
    for (char c = 'A'; c <= 'Z'; ++c)
        letters += QLatin1Char(c);
    for (char c = 'a'; c <= 'z'; ++c)
        letters += QLatin1Char(c);
    return QSize(metrics.horizontalAdvance(letters) / 52, metrics.height());
}

// --- TMessageForm ------------------------------------------------------------

TMessageForm::TMessageForm(QWidget *parent) : QDialog(parent)
{
    setFont(QApplication::font("QMessageBox"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QPushButton *TMessageForm::Button(TMsgDlgBtn kind) const
{
    return findChild<QPushButton *>(QLatin1String(kButtons[kind].name), Qt::FindDirectChildrenOnly);
}

QCheckBox *TMessageForm::CheckBox() const
{
    return findChild<QCheckBox *>(QStringLiteral("chBox"), Qt::FindDirectChildrenOnly);
}

QPlainTextEdit *TMessageForm::DetailsMemo() const
{
    return findChild<QPlainTextEdit *>(QStringLiteral("Memo"), Qt::FindDirectChildrenOnly);
}

void TMessageForm::ToggleDetails()
{
    const int h = DetailsShown ? height() - DetailsHeight : height() + DetailsHeight;
    setFixedSize(width(), h);
    DetailsShown = !DetailsShown;
}

void TMessageForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Esc answers with the cancel button; without one the box stays.
        if (CancelButton)
            CancelButton->click();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TMessageForm::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (DialogShowHook)
        DialogShowHook(this);
}

void TMessageForm::reject()
{
    // Closing the window answers as Cancel does.
    done(mrCancel);
}

// --- CreateMessageDialog -----------------------------------------------------

TMessageForm *CreateMessageDialog(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                                  const QString &details, const QString &checkText)
{
    auto *form = new TMessageForm;
    form->setLayoutDirection(QApplication::layoutDirection());
    form->setFont(DialogFont());
    const QFontMetrics fm(form->font());
    const QSize du = GetAveCharSize(fm);
    const QRect screen = ScreenRect();
    const int halfWidth = screen.width() / 2;

    const int hMargin = MulDiv(8, du.width(), 4);
    const int vMargin = MulDiv(8, du.height(), 8);
    const int hSpacing = MulDiv(10, du.width(), 4);
    const int vSpacing = MulDiv(10, du.height(), 8);
    int buttonWidth = MulDiv(55, du.width(), 4);
    for (int b = 0; b < 12; ++b)
        if (buttons & MsgBtn(TMsgDlgBtn(b))) {
            if (g_buttonWidths[b] == 0)
                g_buttonWidths[b] = fm.horizontalAdvance(WithoutMnemonic(ButtonCaption(b))) + 8;
            buttonWidth = qMax(buttonWidth, g_buttonWidths[b]);
        }
    const int buttonHeight = MulDiv(14, du.height(), 8);
    const int buttonSpacing = MulDiv(8, du.width(), 4);

    // The message: wrapped at half the screen when its widest line needs
    // more, else as wide as that line.
    const QSize wrapped = TextSize(fm, msg, halfWidth);
    const int widest = WidestLine(fm, msg);
    form->WordWrap = widest > halfWidth;
    QSize textRect(form->WordWrap ? wrapped.width() : widest, wrapped.height());
    const bool hasDetails = (buttons & MsgBtn(mbDetails)) && !details.isEmpty();
    if (!checkText.isEmpty())
        textRect.setWidth(qMax(textRect.width(), qMin(WidestLine(fm, checkText) + 18, halfWidth)));
    if (hasDetails)
        textRect.setWidth(qMax(textRect.width(), qMin(WidestLine(fm, details) + 18, screen.width() / 4)));

    bool hasIcon = false;
    const QStyle::StandardPixmap iconKind = TypeIcon(dlgType, hasIcon);
    int blockWidth = textRect.width();
    int blockHeight = textRect.height();
    if (hasIcon) {
        blockWidth += 32 + hSpacing;
        blockHeight = qMax(blockHeight, 32);
    }

    int count = 0;
    for (int b = 0; b < 12; ++b)
        if (buttons & MsgBtn(TMsgDlgBtn(b)))
            ++count;
    const int groupWidth = count > 0 ? count * buttonWidth + (count - 1) * buttonSpacing : 0;
    const int clientWidth = qMax(blockWidth, groupWidth) + 2 * hMargin;

    int checkHeight = 0;
    if (!checkText.isEmpty()) {
        auto *check = new QCheckBox(checkText, form);
        check->setObjectName(QStringLiteral("chBox"));
        check->setGeometry(2 * hMargin + 32, textRect.height() + vSpacing + 5, textRect.width(), 21);
        checkHeight = 21;
    }
    const int clientHeight =
        qMax(blockHeight, textRect.height() + checkHeight) + buttonHeight + vSpacing + 2 * vMargin;

    if (hasDetails) {
        auto *memo = new QPlainTextEdit(form);
        memo->setObjectName(QStringLiteral("Memo"));
        memo->setReadOnly(true);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        memo->setPlainText(details);
        const int memoWidth = clientWidth - 2 * hMargin;
        const int detailsHeight = qMin(TextSize(fm, details, memoWidth).height(), screen.height() / 4);
        const int scrollBar = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form);
        memo->setGeometry(hMargin, clientHeight, memoWidth, detailsHeight + 2 * scrollBar);
        form->DetailsHeight = memo->height() + vMargin;
    }

    form->setFixedSize(clientWidth, clientHeight);
    form->move(screen.x() + screen.width() / 2 - clientWidth / 2, screen.y() + screen.height() / 2 - clientHeight / 2);
    form->setWindowTitle(dlgType == mtCustom ? QApplication::applicationDisplayName() : TypeCaption(dlgType));

    const bool rightToLeft = form->layoutDirection() == Qt::RightToLeft;
    if (hasIcon) {
        auto *image = new QLabel(form);
        image->setObjectName(QStringLiteral("Image"));
        image->setPixmap(form->style()->standardIcon(iconKind, nullptr, form).pixmap(32, 32));
        int left = hMargin;
        if (rightToLeft)
            left = clientWidth - left - 32;
        image->setGeometry(left, vMargin, 32, 32);
    }

    auto *label = new QLabel(form);
    label->setObjectName(QStringLiteral("ALabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(form->WordWrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(msg);
    int labelLeft = blockWidth + hMargin - textRect.width();
    if (rightToLeft)
        labelLeft = clientWidth - labelLeft - textRect.width();
    label->setGeometry(labelLeft, vMargin, textRect.width(), textRect.height());
    form->Message = label;

    const TMsgDlgBtn defaultKind = (buttons & MsgBtn(mbOK)) ? mbOK : (buttons & MsgBtn(mbYes)) ? mbYes : mbRetry;
    const TMsgDlgBtn cancelKind = (buttons & MsgBtn(mbCancel)) ? mbCancel : (buttons & MsgBtn(mbNo)) ? mbNo : mbOK;
    const int buttonTop = qMax(textRect.height() + checkHeight, blockHeight) + vMargin + vSpacing;
    int x = (clientWidth - groupWidth) / 2;
    QWidget *previous = nullptr;
    for (int b = 0; b < 12; ++b) {
        if (!(buttons & MsgBtn(TMsgDlgBtn(b))))
            continue;
        auto *button = new QPushButton(ButtonCaption(b), form);
        button->setObjectName(QLatin1String(kButtons[b].name));
        button->setGeometry(x, buttonTop, buttonWidth, buttonHeight);
        x += buttonWidth + buttonSpacing;
        if (previous)
            QWidget::setTabOrder(previous, button);
        previous = button;
        const int result = kButtons[b].modalResult;
        if (b == defaultKind) {
            button->setDefault(true);
            button->setFocus();
        }
        if (b == cancelKind)
            form->CancelButton = button;
        if (b == mbHelp) {
            QObject::connect(button, &QPushButton::clicked, form, [form] {
                if (ShowHelpHook)
                    ShowHelpHook(form->HelpCtx, form->HelpFile);
            });
        } else if (b == mbDetails) {
            button->setEnabled(!details.isEmpty());
            QObject::connect(button, &QPushButton::clicked, form, [form] { form->ToggleDetails(); });
        } else {
            QObject::connect(button, &QPushButton::clicked, form, [form, result] { form->done(result); });
        }
    }
    if (DialogCreatedHook) {
        const QList<QObject *> components = form->findChildren<QObject *>();
        for (QObject *component : components)
            DialogCreatedHook(form, component);
    }
    return form;
}

// --- Entry points ------------------------------------------------------------

namespace
{
int RunMessageForm(TMessageForm *form, const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons,
                   const QString &details, const QString &checkText, bool *checkState)
{
    if (g_answerer) {
        TDialogQuestion q;
        q.Kind = TDialogQuestion::dkMessage;
        q.Caption = form->windowTitle();
        q.Message = msg;
        q.Details = details;
        q.DlgType = dlgType;
        q.Buttons = buttons;
        q.CheckText = checkText;
        q.CheckState = checkState && *checkState;
        const int result = g_answerer(q);
        if (checkState)
            *checkState = q.CheckState;
        return result;
    }
    const int result = form->exec();
    if (checkState && form->CheckBox())
        *checkState = form->CheckBox()->isChecked();
    return result;
}
} // namespace

int ShowMessageDialog(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, bool expandDetails,
                      const QString &details, const QString &helpFile, int top, int left, int helpCtx)
{
    std::unique_ptr<TMessageForm> form(CreateMessageDialog(msg, dlgType, buttons, details));
    form->HelpCtx = helpCtx;
    form->HelpFile = helpFile;
    QPoint pos = form->pos();
    if (left >= 0)
        pos.setX(left);
    if (top >= 0)
        pos.setY(top);
    form->move(pos);
    if (!details.isEmpty() && expandDetails && form->DetailsMemo())
        form->ToggleDetails();
    return RunMessageForm(form.get(), msg, dlgType, buttons, details, QString(), nullptr);
}

int MessageDlgEx(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, bool expandDetails,
                 const QString &details, int helpCtx)
{
    return ShowMessageDialog(msg, dlgType, buttons, expandDetails, details, QString(), -1, -1, helpCtx);
}

int MessageDlgPosEx(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QString &details,
                    int top, int left, int helpCtx)
{
    return ShowMessageDialog(msg, dlgType, buttons, false, details, QString(), top, left, helpCtx);
}

void ShowMessageEx(const QString &msg, const QString &details)
{
    ShowMessagePosEx(msg, -1, -1, details);
}

void ShowMessagePosEx(const QString &msg, int left, int top, const QString &details)
{
    const TMsgDlgButtons buttons = MsgBtn(mbOK) | (details.isEmpty() ? 0 : MsgBtn(mbDetails));
    MessageDlgPosEx(msg, mtCustom, buttons, details, top, left, 0);
}

static TMsgDlgButtons OkWithDetails(const QString &details)
{
    return MsgBtn(mbOK) | (details.isEmpty() ? 0 : MsgBtn(mbDetails));
}

void ShowErrorDlg(const QString &msg, const QString &details, bool expandDetails)
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    Beep();
    MessageDlgEx(msg, mtError, OkWithDetails(details), expandDetails, details, 0);
}

void ShowInfoDlg(const QString &msg, const QString &details)
{
    Beep();
    MessageDlgEx(msg, mtInformation, OkWithDetails(details), false, details, 0);
}

void ShowWarningDlg(const QString &msg, const QString &details)
{
    Beep();
    MessageDlgEx(msg, mtWarning, OkWithDetails(details), false, details, 0);
}

bool ConfirmDlg(const QString &msg)
{
    Beep();
    return MessageDlgEx(msg, mtConfirmation, mbYesNo, false, QString(), 0) == mrYes;
}

int MessageDlgWithCheck(const QString &msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, const QString &details,
                        bool &state, const QString &checkText, int helpCtx)
{
    std::unique_ptr<TMessageForm> form(CreateMessageDialog(msg, dlgType, buttons, details, checkText));
    form->HelpCtx = helpCtx;
    if (QCheckBox *check = form->CheckBox())
        check->setChecked(state);
    return RunMessageForm(form.get(), msg, dlgType, buttons, details, checkText, &state);
}

// --- Input boxes ---------------------------------------------------------------

namespace
{
class TInputForm : public QDialog
{
public:
    using QDialog::QDialog;

protected:
    void showEvent(QShowEvent *e) override
    {
        QDialog::showEvent(e);
        if (DialogShowHook)
            DialogShowHook(this);
    }
};
} // namespace

bool ShowInputDialog(const QString &caption, const QString &prompt, bool isPassword, int kind, QChar passwordChar,
                     QString &value)
{
    if (g_answerer) {
        TDialogQuestion q;
        q.Kind = TDialogQuestion::dkInput;
        q.Caption = caption;
        q.Message = prompt;
        q.Buttons = mbOKCancel;
        q.Value = value;
        if (g_answerer(q) != mrOk)
            return false;
        value = kind == ikSpinEdit ? QString::number(q.Value.trimmed().toInt()) : q.Value.left(255);
        return true;
    }

    TInputForm form;
    form.setFont(DialogFont());
    form.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    form.setWindowTitle(caption);
    const QFontMetrics fm(form.font());
    const QSize du = GetAveCharSize(fm);
    const QRect screen = ScreenRect();
    const int halfWidth = screen.width() / 2;
    int clientWidth = MulDiv(180, du.width(), 4);
    const int baseWidth = clientWidth;

    auto *label = new QLabel(&form);
    label->setObjectName(QStringLiteral("Prompt"));
    label->setTextFormat(Qt::PlainText);
    label->setText(prompt);
    const QPoint labelPos(MulDiv(4, du.width(), 4), MulDiv(4, du.height(), 8));
    const int promptWidth = WidestLine(fm, prompt);
    const bool wrapped = promptWidth >= halfWidth || prompt.contains(QLatin1Char('\r'));
    QRect labelRect;
    if (wrapped) {
        label->setWordWrap(true);
        const QSize s = TextSize(fm, prompt, halfWidth);
        labelRect = QRect(labelPos, s);
        labelRect.adjust(10, 5, -5, 5);
        clientWidth = labelRect.right() + 1 + 5;
    } else {
        labelRect = QRect(labelPos, QSize(promptWidth, fm.height()));
        if (promptWidth > clientWidth)
            clientWidth = promptWidth + 10;
    }
    label->setGeometry(labelRect);
    const int growth = clientWidth - baseWidth;

    QWidget *edit = nullptr;
    QLineEdit *line = nullptr;
    QSpinBox *spin = nullptr;
    if (kind == ikSpinEdit) {
        spin = new QSpinBox(&form);
        spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        spin->setValue(value.trimmed().toInt());
        spin->selectAll();
        edit = spin;
    } else {
        line = new QLineEdit(&form);
        line->setMaxLength(255);
        line->setText(value);
        if (isPassword || !passwordChar.isNull()) {
            line->setEchoMode(QLineEdit::Password);
            if (!passwordChar.isNull())
                line->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(passwordChar.unicode()));
        }
        line->selectAll();
        edit = line;
    }
    edit->setObjectName(QStringLiteral("Edit"));
    const int editTop = wrapped ? labelRect.bottom() + 1 + 10 : MulDiv(15, du.height(), 8);
    edit->setGeometry(labelRect.left(), editTop, MulDiv(172, du.width(), 4) + growth, edit->sizeHint().height());

    const int buttonTop = wrapped ? edit->height() + labelRect.bottom() + 1 + 20 : MulDiv(37, du.height(), 8);
    const int buttonWidth = MulDiv(50, du.width(), 4);
    const int buttonHeight = MulDiv(14, du.height(), 8);
    const int offset = qRound(growth / 2.0);
    auto *ok = new QPushButton(ButtonCaption(mbOK), &form);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setGeometry(MulDiv(38, du.width(), 4) + offset, buttonTop, buttonWidth, buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &form, [&form] { form.done(mrOk); });
    auto *cancel = new QPushButton(ButtonCaption(mbCancel), &form);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    cancel->setGeometry(MulDiv(92, du.width(), 4) + offset, buttonTop, buttonWidth, buttonHeight);
    QObject::connect(cancel, &QPushButton::clicked, &form, [&form] { form.done(mrCancel); });

    form.setFixedSize(clientWidth, buttonTop + buttonHeight + 10);
    form.move(screen.x() + screen.width() / 2 - form.width() / 2, screen.y() + screen.height() / 2 - form.height() / 2);
    edit->setFocus();

    if (form.exec() != mrOk)
        return false;
    value = line ? line->text() : QString::number(spin->value());
    return true;
}

bool InputQueryEx(const QString &caption, const QString &prompt, QString &value, QChar passwordChar)
{
    return ShowInputDialog(caption, prompt, false, ikTextEdit, passwordChar, value);
}

QString InputBoxEx(const QString &caption, const QString &prompt, const QString &defaultValue, QChar passwordChar)
{
    QString value = defaultValue;
    return InputQueryEx(caption, prompt, value, passwordChar) ? value : defaultValue;
}
