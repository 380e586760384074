#pragma once

// The "Progress" dialog of a project: shows one comparison phase while its
// thread runs. The status label and the bar show where the phase is, the
// log keeps one line per step (errors in red), and the one button stops
// the phase or, once it has ended, closes the dialog. The dialog is
// application-modal while a phase runs: the project, its options and its
// root item belong to the thread until the phase has ended.
//
// The log is plain text: the lines (server messages among them) are never
// read as markup.

#include "app/ProjectWindows.h"
#include "app/uKelvaneProcessThread.h"
#include "gui/BaseF.h"

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTimer;

class TfmProgressView : public TBaseForm, public IProgressView, public IProcessProgress
{
    Q_OBJECT
public:
    TfmProgressView(QWidget *owner, TCompareProjectModel *project);
    ~TfmProgressView() override;
    QString DesignClassName() const override { return QStringLiteral("TfmProgressView"); }
    void InitHelpContext() override { HelpContext = 4100; }

    // ---- IProgressView ----
    // Shows the dialog (clearing the log when it was hidden), starts the
    // thread and runs events until it has ended. After the last phase of a
    // run it closes itself about half a second later (when the settings ask
    // and the phase ended well) or waits until the user closes it; after
    // phase 0 of a run over chosen kinds it stays open for phase 1. Then
    // frees the thread.
    void RunThread(std::unique_ptr<IProcessThread> &thread, bool canStop) override;
    bool IsErrorState() const override { return FErrorState; }
    // An empty text clears the error state.
    void SetErrorState(const QString &errorText) override;

    // ---- IProcessProgress ----
    void AddLogLine(const QString &text, bool isError) override;
    void SetStatusText(const QString &text) override;
    void SetPosition(int position) override;
    void SetMax(int maximum) override;
    int GetPosition() const override;
    int GetMax() const override;

    TCompareProjectModel *GetProject() const { return FProject; }
    // A phase's thread runs now, or the dialog waits for Close after it.
    bool IsRunning() const { return m_running; }
    // The phase has ended and the dialog waits for the user's Close.
    bool WaitsForClose() const { return m_running && m_showsClose && (!m_thread || m_thread->IsFinished()); }
    bool CanStop() const { return FCanStop; }
    bool IsStopRequested() const { return FStopRequested; }
    // The log as plain text, one line per block.
    QString LogText() const;

    // Whether the main window is minimized; the close timer waits while it
    // is. The default asks the application's main window.
    using TMinimizedQuery = std::function<bool()>;
    static void SetMainWindowMinimizedQuery(TMinimizedQuery query);
    static bool IsMainWindowMinimized();

    QLabel *lbStatus = nullptr;
    QProgressBar *pbProgress = nullptr;
    QTextEdit *reLog = nullptr;
    QPushButton *btAction = nullptr;
    QCheckBox *cbCloseProgressDlg = nullptr;
    QAction *aStop = nullptr;
    QAction *aClose = nullptr;
    QTimer *tmClose = nullptr;

public slots:
    void aStopExecute();
    void aCloseExecute();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void reject() override;

private:
    void ShowStopButton();
    void ShowCloseButton();
    void ActionListUpdate();
    void cbCloseProgressDlgClick(bool checked);
    void tmCloseTimer();

    TCompareProjectModel *FProject = nullptr;
    bool FErrorState = false;
    bool FCanStop = false;
    bool FStopRequested = false;
    bool m_running = false;
    bool m_showsClose = false;
    IProcessThread *m_thread = nullptr;
};

// Registers the progress view as the projects' progress view and as the
// window class of kind 3.
void RegisterProgressViewClasses();
