#pragma once

// The "Visual Options" dialog: the appearance schemes editor with the
// dialog's own sample bars. OK stores the shown values in a scheme, makes
// it active, applies it to every open window and saves the settings; any
// other way out clears the deletion marks.

#include "app/DialogF.h"

class QMenuBar;
class QToolBar;
class TAppearFrame;
class TOkCancelFrame;

class TfmVisualOpts : public TfmDialog
{
    Q_OBJECT
public:
    explicit TfmVisualOpts(QWidget *owner = nullptr);
    ~TfmVisualOpts() override;
    QString DesignClassName() const override { return QStringLiteral("TfmVisualOpts"); }
    // 7300; the shown page's context stands in for it.
    void InitHelpContext() override;

    TAppearFrame *frmAppearance = nullptr;
    TOkCancelFrame *frmBtns = nullptr;
    // The sample bars docked in the frame's dcSample: "Main menu" and
    // "Tools".
    QMenuBar *MainMenuBar = nullptr;
    QToolBar *ToolsBar = nullptr;

    void done(int result) override;
    // The samples show the shown values again after the window's own
    // start-up applied the active scheme to everything in it.
    void InitForm() override;

    // The help of the shown page.
    void ShowHelp();

private:
    // The desktop's menu effects, which the bar preview changes for the
    // whole application, as they were before the dialog.
    bool m_effects[3] = {false, false, false};
};

// Runs the dialog; true exactly on OK.
bool ShowVisualOptions();
