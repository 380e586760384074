/*
 * Builds the button row and ties it to whatever dialog it stands on. The buttons look up their
 * window when they are clicked, not when they are made, so the frame may be placed on its dialog
 * later. The helpers in ButtonFrames work on a plain frame pointer, which lets another button
 * frame use them as well.
 */
#include "app/OkCancelFr.h"

#include "gui/BaseF.h"
#include "gui/vtDialogs.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>

namespace ButtonFrames
{

QPushButton *MakeButton(QWidget *frame, const char *name, const QString &caption, int modalResult)
{
    auto *button = new QPushButton(caption, frame);
    button->setObjectName(QLatin1String(name));
    // The frame is the context of the connection, so the connection ends with the frame. A result
    // of 0 makes no connection and leaves the click to the caller.
    if (modalResult != 0)
        QObject::connect(button, &QPushButton::clicked, frame, [frame, modalResult] {
            if (auto *dialog = qobject_cast<QDialog *>(frame->window()))
                dialog->done(modalResult);
        });
    return button;
}

void ShowOwnerHelp(QWidget *frame)
{
    QWidget *owner = frame->window();
    auto *form = dynamic_cast<TQuenFormCore *>(owner);
    // A window that is not a TQuenFormCore gives a null cast and is treated like one without a
    // help context.
    if (!form || form->HelpContext == 0)
        return;
    RouteHelp(form->HelpContext, QString());
}

void ExcludeFrameItself(TLocalizedFrame *frame)
{
    QStringList excluded{QStringLiteral("Localizer")};
    // An unnamed frame has nothing to exclude by, so only the localizer is listed.
    if (!frame->objectName().isEmpty())
        excluded.prepend(frame->objectName());
    frame->Localizer->SetExcluded(excluded);
}

} // namespace ButtonFrames

TOkCancelFrame::TOkCancelFrame(QWidget *parent) : TLocalizedFrame(parent)
{
    setObjectName(QStringLiteral("OkCancelFrame"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    buOK = ButtonFrames::MakeButton(this, "buOK", QStringLiteral("&OK"), mrOk);
    buOK->setDefault(true);
    buCancel = ButtonFrames::MakeButton(this, "buCancel", QStringLiteral("&Cancel"), mrCancel);
    buHelp = ButtonFrames::MakeButton(this, "buHelp", QStringLiteral("&Help"), 0);
    row->addWidget(buOK);
    row->addWidget(buCancel);
    row->addWidget(buHelp);
    connect(buHelp, &QPushButton::clicked, this, &TOkCancelFrame::buHelpClick);
    // The cancel button: Escape anywhere in the dialog presses it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setObjectName(QStringLiteral("CancelShortcut"));
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // click() also works on a hidden button, so visibility is tested: a dialog that hides
        // Cancel turns Escape off too.
        if (buCancel->isVisible() && buCancel->isEnabled())
            buCancel->click();
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TOkCancelFrame::~TOkCancelFrame() = default;

void TOkCancelFrame::buHelpClick()
{
    ButtonFrames::ShowOwnerHelp(this);
}

void TOkCancelFrame::UseOwnHelpHandler()
{
    disconnect(buHelp, &QPushButton::clicked, this, &TOkCancelFrame::buHelpClick);
}

bool TOkCancelFrame::event(QEvent *e)
{
    // Polish comes before the first show, when the owner has had time to rename the frame. In the
    // constructor the exclusion would still hold the name OkCancelFrame.
    if (e->type() == QEvent::Polish)
        ButtonFrames::ExcludeFrameItself(this);
    return TLocalizedFrame::event(e);
}
