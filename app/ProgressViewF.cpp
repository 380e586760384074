/*
 * Runs a worker thread behind a dialog so that the caller sees one blocking call while the window
 * stays responsive. RunThread starts the thread and spins a nested event loop until it has
 * finished, then either arms the close timer, waits for the user or returns at once for a
 * following phase. Meanwhile log lines, status and position arrive through the progress methods
 * and move the bar and the taskbar together. m_thread decides whether the dialog may close, and
 * m_showsClose which action the single button triggers.
 */
#include "app/ProgressViewF.h"

#include "app/CompareProjectModel.h"
#include "app/ProjectForms.h"
#include "common/Win7Library.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "platform/Clock.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace
{

// Shared by all progress dialogs; while it is empty, the application's main window is asked
// instead.
TfmProgressView::TMinimizedQuery g_minimizedQuery;

// The time of a log line in the locale's long time format, without the
// time zone that Qt's long format adds.
QString ProgressLogTime()
{
    const QDateTime now = kv::Clock::NowUtc().toLocalTime();
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // A format such as "HH:mm:ss t" becomes "HH:mm:ss ", and the trimming below drops the space
    // left over.
    format.remove(QLatin1Char('t'));
    return QLocale().toString(now.time(), format.trimmed());
}

bool CloseProgressSetting()
{
    // Without settings the answer is no, so the dialog then waits for the user.
    return AppSettings && AppSettings->GetConfirmations().testFlag(encCloseProgress);
}

} // namespace

TfmProgressView::TfmProgressView(QWidget *owner, TCompareProjectModel *project)
    : TBaseForm(owner), FProject(project)
{
    setObjectName(QStringLiteral("fmProgressView"));
    setWindowTitle(QStringLiteral("Progress"));
    // A single border without system buttons: the dialog closes through
    // its button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(552, 439);

    auto *root = new QVBoxLayout(this);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setAlignment(Qt::AlignCenter);
    lbStatus->setTextFormat(Qt::PlainText);
    root->addWidget(lbStatus);
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setMinimum(0);
    pbProgress->setMaximum(100);
    pbProgress->setValue(0);
    root->addWidget(pbProgress);
    reLog = new QTextEdit(this);
    reLog->setObjectName(QStringLiteral("reLog"));
    reLog->setReadOnly(true);
    reLog->setAcceptRichText(false);
    reLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    root->addWidget(reLog, 1);

    auto *bottom = new QHBoxLayout();
    cbCloseProgressDlg =
        new QCheckBox(QStringLiteral("Close progress dialog after successful completion"), this);
    cbCloseProgressDlg->setObjectName(QStringLiteral("cbCloseProgressDlg"));
    bottom->addWidget(cbCloseProgressDlg, 1);
    btAction = new QPushButton(this);
    btAction->setObjectName(QStringLiteral("btAction"));
    bottom->addWidget(btAction);
    root->addLayout(bottom);

    aStop = new QAction(QStringLiteral("&Stop"), this);
    aStop->setObjectName(QStringLiteral("aStop"));
    aClose = new QAction(QStringLiteral("Close"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    connect(aStop, &QAction::triggered, this, &TfmProgressView::aStopExecute);
    connect(aClose, &QAction::triggered, this, &TfmProgressView::aCloseExecute);
    connect(btAction, &QPushButton::clicked, this, [this] {
        // The action is chosen at click time, so one connection serves both roles of the button.
        QAction *action = m_showsClose ? aClose : aStop;
        if (action->isEnabled())
            action->trigger();
    });
    // The clicked signal comes from the user's clicks and not from setChecked, so loading the box
    // does not write the settings back.
    connect(cbCloseProgressDlg, &QCheckBox::clicked, this, &TfmProgressView::cbCloseProgressDlgClick);

    tmClose = new QTimer(this);
    tmClose->setObjectName(QStringLiteral("tmClose"));
    // The timer repeats, which lets tmCloseTimer put off closing from one tick to the next.
    tmClose->setInterval(500);
    connect(tmClose, &QTimer::timeout, this, &TfmProgressView::tmCloseTimer);

    ShowStopButton();
}

TfmProgressView::~TfmProgressView() = default;

void TfmProgressView::SetMainWindowMinimizedQuery(TMinimizedQuery query)
{
    g_minimizedQuery = std::move(query);
}

bool TfmProgressView::IsMainWindowMinimized()
{
    if (g_minimizedQuery)
        return g_minimizedQuery();
    QWidget *main = ApplicationMainForm();
    return main && main->isMinimized();
}

// ---- the run ---------------------------------------------------------------

void TfmProgressView::RunThread(std::unique_ptr<IProcessThread> &thread, bool canStop)
{
    // A null thread returns before any state of the dialog changes.
    if (!thread)
        return;
    FCanStop = canStop;
    FStopRequested = false;
    SetTaskbarProgressState(2);
    {
        // Shows the stored setting without signalling a change.
        const QSignalBlocker silent(cbCloseProgressDlg);
        cbCloseProgressDlg->setChecked(CloseProgressSetting());
    }
    // Clearing the error does not touch the button, so ShowStopButton has to follow; it also needs
    // FCanStop and FStopRequested set above.
    SetErrorState(QString());
    // A close still pending from an earlier phase would otherwise shut the dialog during this one.
    tmClose->stop();
    ShowStopButton();
    // Only a borrowed pointer; the caller's unique_ptr keeps ownership until runEnd resets it.
    m_thread = thread.get();
    m_running = true;
    // However the run ends, the dialog lets the thread go and frees it.
    struct TRunEnd {
        TfmProgressView *view;
        std::unique_ptr<IProcessThread> &thread;
        ~TRunEnd()
        {
            // The borrowed pointer is cleared before the thread is freed, so the close checks
            // cannot reach a dead object. The reset goes through the caller's own reference, which
            // is therefore null after the run, also when an exception ends it.
            view->m_running = false;
            view->m_thread = nullptr;
            thread.reset();
        }
    } runEnd{this, thread};
    // A dialog still open from the previous phase keeps its log and status. For a hidden one the
    // modality has to be set before show, since Qt does not apply it to a window already visible.
    if (!isVisible()) {
        reLog->clear();
        lbStatus->clear();
        // Nothing else of the program takes input while the phase runs.
        setWindowModality(Qt::ApplicationModal);
        show();
    }

    // Events keep flowing while the thread runs: its reports reach the
    // dialog through the main thread, which never waits on the thread.
    {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(20);
        // Polling works for every IProcessThread; one that is also a QThread additionally ends the
        // loop through its finished signal, without waiting for the next 20 ms tick.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, &thread] {
            if (thread->IsFinished())
                loop.quit();
        });
        if (auto *qthread = dynamic_cast<QThread *>(thread.get()))
            QObject::connect(qthread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        poll.start();
        thread->Start();
        // The loop is entered again if something else made it quit early, and not at all if the
        // thread finished at once.
        while (!thread->IsFinished())
            loop.exec();
    }

    const auto *process = dynamic_cast<const TKelvaneProcessThread *>(thread.get());
    // A further phase is expected only when the project has touched types and the thread is a
    // TKelvaneProcessThread in a mode other than 1. In that case the function returns with the
    // dialog left open.
    const bool lastPhase =
        !FProject || FProject->GetTouchedTypes().IsEmpty() || !process || process->GetMode() == 1;
    if (lastPhase) {
        // The setting is read afresh here, so a click on the box during the run still counts.
        if (CloseProgressSetting() && !FErrorState) {
            // Closing happens later from the timer; RunThread itself returns right away.
            tmClose->start();
        } else {
            // The caller stays blocked until the dialog is hidden, which the poll notices within
            // about 20 ms. m_running remains true meanwhile, so WaitsForClose can report this
            // stage.
            ShowCloseButton();
            QPointer<TfmProgressView> self(this);
            QEventLoop wait;
            QTimer poll;
            poll.setInterval(20);
            QObject::connect(&poll, &QTimer::timeout, &wait, [&wait, self] {
                if (!self || !self->isVisible())
                    wait.quit();
            });
            poll.start();
            if (isVisible())
                wait.exec();
        }
    }
}

void TfmProgressView::SetErrorState(const QString &errorText)
{
    // An error may arrive while the thread still runs. The button then already reads Close, but
    // aCloseExecute does nothing until the thread has finished.
    FErrorState = !errorText.isEmpty();
    if (FErrorState) {
        ShowCloseButton();
        SetTaskbarProgressState(3);
    }
}

// ---- what the thread shows -------------------------------------------------

void TfmProgressView::AddLogLine(const QString &text, bool isError)
{
    QTextDocument *document = reLog->document();
    // A cursor of its own appends at the end wherever the user has placed the one in the view.
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (isError)
        format.setForeground(QColor(Qt::red));
    else
        format.setForeground(reLog->palette().text());
    // An empty document already has one block, so the first line fills it instead of opening
    // another.
    bool first = document->isEmpty();
    const auto addLine = [&](const QString &line) {
        if (!first)
            cursor.insertBlock(QTextBlockFormat(), format);
        first = false;
        cursor.setCharFormat(format);
        // insertText takes the text as it stands: never markup.
        cursor.insertText(line, format);
    };
    // An error is set off by two blank lines and gets no time. In an empty log it makes three
    // blocks: blank, blank, text.
    if (isError) {
        addLine(QString());
        addLine(QString());
        addLine(text);
    } else {
        addLine(QStringLiteral("[%1] - ").arg(ProgressLogTime()) + text);
    }
    // Each call counts as one step, even an error with its three lines; at the maximum the bar
    // stays put.
    SetPosition(GetPosition() + 1);
    reLog->verticalScrollBar()->setValue(reLog->verticalScrollBar()->maximum());
}

void TfmProgressView::SetStatusText(const QString &text)
{
    lbStatus->setText(text);
}

void TfmProgressView::SetPosition(int position)
{
    // With a range of 0 to 100, a position of 120 becomes 100 and -5 becomes 0; the taskbar gets
    // the same clamped value.
    const int value = qBound(pbProgress->minimum(), position, pbProgress->maximum());
    pbProgress->setValue(value);
    SetTaskbarProgressValue(quint64(value), quint64(pbProgress->maximum()));
}

void TfmProgressView::SetMax(int maximum)
{
    // A negative maximum becomes 0, and a range of 0 to 0 makes Qt show a busy bar.
    pbProgress->setMaximum(qMax(maximum, 0));
}

int TfmProgressView::GetPosition() const
{
    // Qt resets the bar to one below its minimum when a new maximum falls under the value. With
    // the bar at 80, SetMax(50) leaves -1, which is reported here as 0, so the next log line moves
    // it to 1.
    return pbProgress->value() < pbProgress->minimum() ? pbProgress->minimum() : pbProgress->value();
}

int TfmProgressView::GetMax() const
{
    return pbProgress->maximum();
}

QString TfmProgressView::LogText() const
{
    return reLog->toPlainText();
}

// ---- the button, the box and the timer --------------------------------------

void TfmProgressView::ShowStopButton()
{
    m_showsClose = false;
    btAction->setText(aStop->text());
    ActionListUpdate();
}

void TfmProgressView::ShowCloseButton()
{
    m_showsClose = true;
    btAction->setText(aClose->text());
    ActionListUpdate();
}

void TfmProgressView::ActionListUpdate()
{
    aStop->setEnabled(FCanStop && !FStopRequested);
    aClose->setEnabled(true);
    // The button follows the action it stands for: greyed after a stop request, enabled again once
    // it shows Close.
    btAction->setEnabled((m_showsClose ? aClose : aStop)->isEnabled());
}

void TfmProgressView::aStopExecute()
{
    if (!FCanStop || FStopRequested)
        return;
    // Set before the stop is passed on, so a second press returns above. RunThread clears it for
    // the next phase.
    FStopRequested = true;
    ActionListUpdate();
    // With a project the request goes through the project; only a dialog without one stops the
    // thread directly.
    if (FProject)
        FProject->StopProcessThread(false);
    else if (m_thread && !m_thread->IsFinished())
        m_thread->Stop();
}

void TfmProgressView::aCloseExecute()
{
    // A phase that still runs keeps its dialog.
    if (m_thread && !m_thread->IsFinished())
        return;
    close();
}

void TfmProgressView::cbCloseProgressDlgClick(bool checked)
{
    if (!AppSettings)
        return;
    // Reads the whole set and changes one flag, so the other confirmations keep their values.
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    confirmations.setFlag(encCloseProgress, checked);
    AppSettings->SetConfirmations(confirmations);
}

void TfmProgressView::tmCloseTimer()
{
    // The timer keeps ticking while the main window is minimized, so the dialog closes at the
    // first tick after it is restored.
    if (IsMainWindowMinimized())
        return;
    // The tick that closes the dialog does not stop the timer; the next one, about 500 ms later,
    // finds it hidden and does.
    if (isVisible())
        close();
    else
        tmClose->stop();
}

void TfmProgressView::closeEvent(QCloseEvent *event)
{
    // Covers every close request sent to the window, including those from the button and the
    // timer. After the thread has finished the event passes, even while RunThread still waits.
    if (m_thread && !m_thread->IsFinished()) {
        event->ignore();
        return;
    }
    TBaseForm::closeEvent(event);
}

void TfmProgressView::hideEvent(QHideEvent *event)
{
    // Done on hiding, so the taskbar is reset whichever way the dialog went away.
    SetTaskbarProgressState(0);
    TBaseForm::hideEvent(event);
}

void TfmProgressView::reject()
{
    // Escape closes the dialog only once the phase has ended.
    if (m_thread && !m_thread->IsFinished())
        return;
    TBaseForm::reject();
}

void RegisterProgressViewClasses()
{
    SetProgressViewClass([](TCompareProjectModel *project) -> std::unique_ptr<IProgressView> {
        // Here the dialog has no owner widget and belongs to the returned unique_ptr, while the
        // form factory below passes its owner on and returns a plain pointer.
        return std::make_unique<TfmProgressView>(nullptr, project);
    });
    SetProjectFormClass(pfkProgressView, {[](TCompareProjectModel *project, QWidget *owner) -> QWidget * {
                                              return new TfmProgressView(owner, project);
                                          },
                                          {}});
}
