/*
 * Builds a right-aligned row with an OK and a Help button and sends Help to the owner's help
 * topic. A dialog with its own help calls UseOwnHelpHandler before connecting its handler, or both
 * would run.
 */
#include "app/CloseBtnF.h"

#include "app/OkCancelFr.h"
#include "gui/vtDialogs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

TCloseBtnFrame::TCloseBtnFrame(QWidget *parent) : TLocalizedFrame(parent)
{
    setObjectName(QStringLiteral("CloseBtnFrame"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    buOK = ButtonFrames::MakeButton(this, "buOK", QStringLiteral("&OK"), mrOk);
    buOK->setDefault(true);
    buHelp = ButtonFrames::MakeButton(this, "buHelp", QStringLiteral("&Help"), 0);
    row->addWidget(buOK);
    row->addWidget(buHelp);
    connect(buHelp, &QPushButton::clicked, this, &TCloseBtnFrame::buHelpClick);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TCloseBtnFrame::~TCloseBtnFrame() = default;

void TCloseBtnFrame::buHelpClick()
{
    ButtonFrames::ShowOwnerHelp(this);
}

void TCloseBtnFrame::UseOwnHelpHandler()
{
    // Names the same signal, receiver and slot as the connect in the constructor, so other
    // handlers on the button stay connected.
    disconnect(buHelp, &QPushButton::clicked, this, &TCloseBtnFrame::buHelpClick);
}

bool TCloseBtnFrame::event(QEvent *e)
{
    if (e->type() == QEvent::Polish)
        ButtonFrames::ExcludeFrameItself(this);
    return TLocalizedFrame::event(e);
}
