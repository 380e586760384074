#pragma once

// The OK / Help button row of the dialogs that only show or apply at once:
// OK is the default button and closes the dialog with OK; Help opens the
// help topic of the dialog the frame stands on.

#include "gui/LocFm.h"

class QPushButton;

class TCloseBtnFrame : public TLocalizedFrame
{
    Q_OBJECT
public:
    explicit TCloseBtnFrame(QWidget *parent = nullptr);
    ~TCloseBtnFrame() override;
    QString DesignClassName() const override { return QStringLiteral("TCloseBtnFrame"); }

    QPushButton *buOK = nullptr;
    QPushButton *buHelp = nullptr;

    // The frame's own Help handler, as TOkCancelFrame's.
    void buHelpClick();
    void UseOwnHelpHandler();

protected:
    bool event(QEvent *e) override;
};
