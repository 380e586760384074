#pragma once

// The OK / Cancel / Help button row of the options dialogs. The frame sits
// at the bottom of its dialog; OK is the default button (Enter), Cancel the
// cancel button (Escape), and each closes the dialog with its modal result.
// Help opens the help topic of the dialog the frame stands on; a dialog may
// bind buHelp to a handler of its own instead (UseOwnHelpHandler).

#include "gui/LocFm.h"

class QPushButton;

class TOkCancelFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TOkCancelFrame(QWidget *parent = nullptr);
    ~TOkCancelFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TOkCancelFrame"); }

    QPushButton *buOK = nullptr;
    QPushButton *buCancel = nullptr;
    QPushButton *buHelp = nullptr;

    // The frame's own Help handler: the help topic of the window the frame
    // stands on when that window has a help context; nothing for 0.
    void buHelpClick();
    // Unbinds the frame's Help handler, so that the dialog can bind its own.
    void UseOwnHelpHandler();

protected:
    bool event(QEvent *e) override;
};

// What both button frames share.
namespace ButtonFrames
{
// A push button of a button frame that closes its dialog with `modalResult`
// (0: the button closes nothing).
QPushButton *MakeButton(QWidget *frame, const char *name, const QString &caption, int modalResult);
// Routes the help of `frame`'s window: its help context when that window is
// one of ours and has one; nothing otherwise.
void ShowOwnerHelp(QWidget *frame);
// The frame's localizer leaves out the frame itself and the localizer.
void ExcludeFrameItself(TLocalizedFrame *frame);
} // namespace ButtonFrames
