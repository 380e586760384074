/*
 * Builds and runs the modal question shown when a statement of a script fails. A button frame
 * turns the button pressed into an error action, and the form puts the message and the statement
 * above that frame. A click first stores the action in the frame and then ends the dialog, so
 * ShowScriptError reads the answer from the frame after exec() and ignores the dialog's own
 * result. Calls from other threads are passed to the GUI thread first.
 */
#include "gui/ScriptErrorFm.h"

#include "compare/BaseClasses.h"
#include "gui/EditFrame.h"
#include "gui/GuiHooks.h"
#include "gui/SQLUniMemo.h"
#include "gui/vtDialogs.h"
#include "platform/Invoker.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariant>

namespace
{
// Dynamic property of a button that holds the result its dialog is closed with. AddButton writes
// it and ButtonModalResult reads it, so both must use this one name.
const char *const kModalResult = "modalResult";
}

// ---- TErrorButtonsWOTransFrame -----------------------------------------------------------------

TErrorButtonsWOTransFrame::TErrorButtonsWOTransFrame(QWidget *parent) : TLocalizedFrame(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pnlButtons = new QFrame(this);
    pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
    outer->addWidget(pnlButtons);
    // AddButton casts this panel's layout to QHBoxLayout, so the row must exist before the first
    // button is added.
    auto *row = new QHBoxLayout(pnlButtons);
    row->addStretch(1);
    bAbortAndRollback = AddButton("bAbortAndRollback", QStringLiteral("Abort"), mrAbort);
    bIgnore = AddButton("bIgnore", QStringLiteral("Ignore"), mrIgnore);
    bIgnoreAll = AddButton("bIgnoreAll", QStringLiteral("Ignore All"), mrAll);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Appends the button at the right end of the row. The click handler calls the virtual
// ButtonClicked at click time, so buttons made in the base constructor still reach the override of
// a derived frame.
QPushButton *TErrorButtonsWOTransFrame::AddButton(const char *name, const QString &caption, int modalResult)
{
    auto *b = new QPushButton(caption, pnlButtons);
    b->setObjectName(QLatin1String(name));
    // A push button in a QDialog is otherwise auto-default, and Enter could then answer the
    // question by accident.
    b->setAutoDefault(false);
    b->setProperty(kModalResult, modalResult);
    static_cast<QHBoxLayout *>(pnlButtons->layout())->addWidget(b);
    connect(b, &QPushButton::clicked, this, [this, b] {
        ButtonClicked(b);
        // The button's modal result closes the dialog.
        if (auto *dialog = qobject_cast<QDialog *>(window()))
            dialog->done(ButtonModalResult(b));
    });
    return b;
}

// Gives 0 for a null button and for one without the property, because an invalid QVariant converts
// to 0.
int TErrorButtonsWOTransFrame::ButtonModalResult(const QPushButton *button)
{
    return button ? button->property(kModalResult).toInt() : 0;
}

// A sender that is none of the three leaves the action as it was, so the starting value 0 (abort)
// stands.
void TErrorButtonsWOTransFrame::ButtonClicked(QPushButton *sender)
{
    if (sender == bAbortAndRollback)
        FErrorAction = 0;
    else if (sender == bIgnore)
        FErrorAction = 2;
    else if (sender == bIgnoreAll)
        FErrorAction = 3;
}

// ---- TErrorButtonsTransFrame -------------------------------------------------------------------

TErrorButtonsTransFrame::TErrorButtonsTransFrame(QWidget *parent) : TErrorButtonsWOTransFrame(parent)
{
    // The base constructor has already made this button. Only its caption changes; its modal
    // result and its action 0 stay.
    bAbortAndRollback->setText(QStringLiteral("Abort and Rollback"));
    bAbortAndCommit = AddButton("bAbortAndCommit", QStringLiteral("Abort and Commit"), mrOk);
    // Commit stands next to Rollback, before the two Ignore buttons.
    auto *row = static_cast<QHBoxLayout *>(pnlButtons->layout());
    row->removeWidget(bAbortAndCommit);
    // The stretch is item 0 and Rollback item 1, so Commit goes in at 2 and pushes Ignore to 3 and
    // Ignore All to 4.
    row->insertWidget(row->indexOf(bAbortAndRollback) + 1, bAbortAndCommit);
    bIgnore->setText(LocalizedString(QStringLiteral("sIgnore"), QStringLiteral("Ignore")));
    bIgnoreAll->setText(LocalizedString(QStringLiteral("sIgnoreAll"), QStringLiteral("Ignore All")));
}

// Handles only the button this frame adds and leaves the others to the base, so their actions are
// defined in one place.
void TErrorButtonsTransFrame::ButtonClicked(QPushButton *sender)
{
    if (sender == bAbortAndCommit)
        FErrorAction = 1;
    else
        TErrorButtonsWOTransFrame::ButtonClicked(sender);
}

// ---- TfmScriptError ----------------------------------------------------------------------------

TfmScriptError::TfmScriptError(QWidget *owner) : TBaseForm(owner)
{
    setWindowTitle(QStringLiteral("Script error"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    Localizer->SetExcluded({QStringLiteral("BaseActions"), QStringLiteral("Localizer"),
                            QStringLiteral("aLocalize"), QStringLiteral("pnlButtons"),
                            QStringLiteral("pnlMsg"), QStringLiteral("meWarning")});

    auto *root = new QVBoxLayout(this);
    pnlMsg = new QFrame(this);
    pnlMsg->setObjectName(QStringLiteral("pnlMsg"));
    auto *msg = new QVBoxLayout(pnlMsg);
    msg->setContentsMargins(0, 0, 0, 0);
    meWarning = new QPlainTextEdit(pnlMsg);
    meWarning->setObjectName(QStringLiteral("meWarning"));
    meWarning->setReadOnly(true);
    meWarning->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The message box stays low. The statement editor has the stretch factor and takes the height
    // gained when the dialog grows.
    meWarning->setMaximumHeight(90);
    QPalette palette = meWarning->palette();
    // Painting the text background in the button colour shows that the message cannot be edited.
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    meWarning->setPalette(palette);
    msg->addWidget(meWarning);
    frmCurrentSql = new TEditFrame(pnlMsg);
    frmCurrentSql->setObjectName(QStringLiteral("frmCurrentSql"));
    msg->addWidget(frmCurrentSql, 1);
    root->addWidget(pnlMsg, 1);

    // The engine that has transactions can also stop and commit. Without
    // a factory the program's engine (SQL Server) is meant, which has.
    const TBaseClasses *classes = GlobalClasses();
    // Both frames share a base class, so the rest of the form uses ButtonsFrame without knowing
    // which one was made.
    if (!classes || classes->HasTransactions())
        ButtonsFrame = new TErrorButtonsTransFrame(this);
    else
        ButtonsFrame = new TErrorButtonsWOTransFrame(this);
    ButtonsFrame->setObjectName(QStringLiteral("ButtonsFrame"));
    root->addWidget(ButtonsFrame);

    frmCurrentSql->SetReadOnly(true);
    resize(DesignedWidth, DesignedHeight);
    setMinimumSize(DesignedWidth, DesignedHeight);
}

TfmScriptError::~TfmScriptError() = default;

void TfmScriptError::SetStatement(const QString &statement)
{
    // Read-only for the user, not for the dialog.
    frmCurrentSql->smmEdit->setReadOnly(false);
    frmCurrentSql->SetText(statement);
    frmCurrentSql->smmEdit->setReadOnly(true);
}

// The line ends are changed after formatting, so that those inside the server's message are
// converted as well as the one in the template.
void TfmScriptError::SetMessage(const QString &message)
{
    QString text =
        LocalizedFormat(QStringLiteral("sWarningString"),
                        QStringLiteral("Warning!  Error occurred during script executing.\r\n%s"), {message});
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    meWarning->setPlainText(text);
}

// Placing waits for the show event because the size is settled by then. An owner that is hidden
// gives way to the screen, and without a valid area the dialog stays where it is.
void TfmScriptError::showEvent(QShowEvent *e)
{
    TBaseForm::showEvent(e);
    // Centred on the owner, or on the main window when it has none.
    QWidget *owner = parentWidget() ? parentWidget()->window() : ApplicationMainForm();
    QRect area;
    if (owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen *screen = this->screen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect frame = frameGeometry();
        frame.moveCenter(area.center());
        move(frame.topLeft());
    }
}

void ShowScriptError(const QString &message, int &action, const QString &statement)
{
    // The lambda captures local variables by reference, so this relies on RunOnMainThread
    // returning only after the dialog has been answered. The nested call then takes the path
    // below.
    if (!kv::Invoker::IsMainThread()) {
        int answer = 0;
        kv::Invoker::RunOnMainThread([&] { ShowScriptError(message, answer, statement); });
        action = answer;
        return;
    }
    TfmScriptError dialog(nullptr);
    dialog.SetStatement(statement);
    dialog.SetMessage(message);
    dialog.exec();
    // The frame belongs to the dialog, so its action must be read before the dialog goes out of
    // scope.
    action = dialog.ButtonsFrame->ErrorAction();
}
