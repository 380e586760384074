// The progress dialog on its own: its log lines (plain text, errors red
// after two empty lines), its bar, the box bound to the settings, the
// window of kind 3, and a run of a thread that is not a QThread.

#include "AppTestSupport.h"

#include "app/BaseWindowsClasses.h"
#include "app/CompareProjectModel.h"
#include "app/ProgressViewF.h"
#include "app/ProjectForms.h"
#include "app/uKelvaneProcessThread.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/MsDBKelvaneBase.h"
#include "gui/OptClasses.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

namespace
{

// Each test gets its own settings object and its own view, so log, bar position and error state
// never carry over from one test to the next.
class ProgressView : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
        View = std::make_unique<TfmProgressView>(nullptr, nullptr);
    }
    void TearDown() override
    {
        // The view goes first because its check box is bound to AppSettings; the global is then
        // reset so that the base teardown doesn't see a dangling pointer.
        View.reset();
        delete AppSettings;
        AppSettings = nullptr;
        TShellTest::TearDown();
    }
    // Each block of the log as "text" or "red:text".
    QStringList Blocks() const
    {
        QStringList blocks;
        for (QTextBlock block = View->reLog->document()->begin(); block.isValid(); block = block.next()) {
            // An empty block has no fragment to take a colour from, so its red shows only in the
            // block's own char format. A block with text may carry the colour on its first
            // fragment instead. The begin/end test keeps the code from reading a fragment that
            // isn't there.
            const bool red = block.charFormat().foreground().color() == QColor(Qt::red) ||
                             (block.begin() != block.end() &&
                              block.begin().fragment().charFormat().foreground().color() == QColor(Qt::red));
            blocks << (red ? QStringLiteral("red:") : QString()) + block.text();
        }
        return blocks;
    }

    std::unique_ptr<TfmProgressView> View;
};

// A phase that ends on a timer of the main thread.
class TTimedThread : public IProcessThread
{
public:
    TTimedThread(TfmProgressView *view, QString error) : m_view(view), m_error(std::move(error)) {}
    void Start() override
    {
        // Start returns at once and the work follows 50 ms later from the event loop, so whoever
        // runs this phase must keep processing events. The lambda holds a bare this: the object
        // has to live until the timer has fired.
        QTimer::singleShot(50, [this] {
            m_view->AddLogLine(QStringLiteral("working"), false);
            if (!m_error.isEmpty())
                m_view->SetErrorState(m_error);
            // Set last, so that a caller who sees the phase finished also finds its log line and
            // error state in place.
            m_finished = true;
        });
    }
    void Stop() override { ++Stops; }
    // Must not block: the phase ends on a timer of this same thread, which could not fire during a
    // wait.
    void WaitFor() override {}
    bool IsFinished() const override { return m_finished; }
    QString GetErrorText() const override { return m_error; }
    int Stops = 0;

private:
    TfmProgressView *m_view;
    QString m_error;
    bool m_finished = false;
};

TEST_F(ProgressView, LogLinesArePlainTextAndErrorsRedAfterTwoEmptyLines)
{
    EXPECT_EQ(View->windowTitle(), "Progress");
    EXPECT_EQ(View->size(), QSize(552, 439));
    View->FormCreate();
    EXPECT_EQ(View->HelpContext, 4100);
    EXPECT_TRUE(View->reLog->isReadOnly());

    // A range of 10 leaves room for the three steps below; a smaller maximum than 3 would cut the
    // position off.
    View->SetMax(10);
    View->AddLogLine(QStringLiteral("Connecting to source database..."), false);
    // A server's message goes in as it stands, markup and all.
    View->AddLogLine(QStringLiteral("<b>Msg 208</b> &amp; <font color=red>x</font>"), false);
    View->AddLogLine(QStringLiteral("Error: Invalid object name 'dbo.<T>'."), true);
    const QStringList blocks = Blocks();
    // Three calls make five blocks: two timed lines, two empty ones and the error.
    ASSERT_EQ(blocks.size(), 5) << blocks.join(QLatin1Char('|')).toStdString();
    const QRegularExpression timed(QStringLiteral("^\\[[^\\]]+\\] - "));
    EXPECT_TRUE(timed.match(blocks[0]).hasMatch());
    EXPECT_TRUE(blocks[0].endsWith(QStringLiteral("] - Connecting to source database...")));
    // Read as HTML, the tags would vanish and &amp; would turn into &, so this ending matches only
    // if the text went in literally.
    EXPECT_TRUE(blocks[1].endsWith(QStringLiteral("] - <b>Msg 208</b> &amp; <font color=red>x</font>")))
        << blocks[1].toStdString();
    EXPECT_EQ(blocks[2], "red:");
    EXPECT_EQ(blocks[3], "red:");
    // Compared whole, which also shows that an error line has no time in front, unlike the two
    // lines before it.
    EXPECT_EQ(blocks[4], "red:Error: Invalid object name 'dbo.<T>'.");
    // One step per call.
    EXPECT_EQ(View->GetPosition(), 3);
}

TEST_F(ProgressView, TheBarStaysInsideItsRangeAndTheBoxWritesTheSetting)
{
    View->SetMax(4);
    // With a maximum of 4, a position of 9 ends at 4, and -2 below ends at 0.
    View->SetPosition(9);
    EXPECT_EQ(View->GetPosition(), 4);
    View->SetPosition(-2);
    EXPECT_EQ(View->GetPosition(), 0);

    for (bool on : {true, false}) {
        // A click toggles, so it is made only when the box differs from the wanted state. If the
        // box starts ticked, the first pass checks that the setting already agrees with it.
        if (View->cbCloseProgressDlg->isChecked() != on)
            View->cbCloseProgressDlg->click();
        EXPECT_EQ(AppSettings->GetConfirmations().testFlag(encCloseProgress), on);
    }
}

TEST_F(ProgressView, ARunWaitsForCloseAfterAnErrorAndClosesItselfAfterSuccess)
{
    // The failing run comes first and the good one reuses the same view, so the second pass also
    // proves that a new run clears the old error state.
    for (const QString &error : {QStringLiteral("boom"), QString()}) {
        SCOPED_TRACE(error.toStdString());
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        // On in both passes: the close timer's absence after the error is then due to the error,
        // not to the setting.
        confirmations.setFlag(encCloseProgress, true);
        AppSettings->SetConfirmations(confirmations);
        std::unique_ptr<IProcessThread> thread = std::make_unique<TTimedThread>(View.get(), error);
        bool waited = false;
        QTimer closer;
        // Fires inside the event loop of RunThread, which returns after a failed run only once
        // Close is pressed. After a success WaitsForClose stays false and so does waited.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (View->WaitsForClose()) {
                waited = true;
                EXPECT_FALSE(View->tmClose->isActive());
                EXPECT_EQ(View->btAction->text(), "Close");
                View->btAction->click();
            }
        });
        closer.start(10);
        // A watchdog: no run outlives its time.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [&] {
            ADD_FAILURE() << "the run did not end";
            View->close();
        });
        watchdog.start(30000);
        View->RunThread(thread, true);
        // RunThread takes the thread over and leaves the caller's pointer empty.
        EXPECT_EQ(thread, nullptr);
        EXPECT_EQ(waited, !error.isEmpty());
        EXPECT_EQ(View->IsErrorState(), !error.isEmpty());
        if (error.isEmpty()) {
            EXPECT_TRUE(View->tmClose->isActive());
            QElapsedTimer timer;
            timer.start();
            // RunThread has returned with the close timer still pending, and the timer needs
            // events to fire. The loop gives it up to 10 seconds.
            while (View->isVisible() && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        EXPECT_FALSE(View->isVisible());
    }
}

// The thread's reports, made from the main thread.
class TReportingThread : public TMsKelvaneProcessThread
{
public:
    using TKelvaneProcessThread::ReportCompareProgress;
    using TKelvaneProcessThread::ReportLoadProgress;
    using TMsKelvaneProcessThread::TMsKelvaneProcessThread;
};

TEST_F(ProgressView, TheLoadShowsOnTheStatusLabelOnlyAndEachComparedKindInTheLog)
{
    TProcessThreadParams params;
    params.ProgressView = View.get();
    // Never started: the reports below are plain calls on the main thread, so their effect on the
    // view can be checked right after each one.
    TReportingThread thread(params);
    TkvlCompareItemsCollection tables(TCollectionItemClassOf<TMsCompareItem>::Get(), nullptr);
    tables.ObjectType = otTableList;
    const QString caption = tables.GetCaption();
    ASSERT_FALSE(caption.isEmpty());

    thread.ReportLoadProgress(&tables, 20, 1);
    // The last argument picks the side, 1 for target and 0 for source, and the count goes in
    // brackets. Everything after "Refreshing " is lower-cased, so the expected text ends in
    // "target database... (20)".
    EXPECT_EQ(View->lbStatus->text(), QStringLiteral("Refreshing ") +
                                          (caption + QStringLiteral(": Target Database... (20)")).toLower());
    thread.ReportLoadProgress(&tables, 7, 0);
    EXPECT_EQ(View->lbStatus->text(), QStringLiteral("Refreshing ") +
                                          (caption + QStringLiteral(": Source Database... (7)")).toLower());
    EXPECT_TRUE(View->LogText().isEmpty());
    // Two load reports have not moved the bar; the one compare report below adds a log line and
    // with it one step.
    EXPECT_EQ(View->GetPosition(), 0);

    thread.ReportCompareProgress(otTableList);
    EXPECT_TRUE(
        View->LogText().endsWith(QStringLiteral("] - Comparing objects: ") + caption + QStringLiteral("...")))
        << View->LogText().toStdString();
    EXPECT_EQ(View->GetPosition(), 1);
}

TEST_F(ProgressView, IsTheWindowClassOfKindThree)
{
    RegisterProgressViewClasses();
    // This factory hands back a bare pointer that the test deletes itself, while the one below
    // returns an owner that frees its view at the end of the statement.
    QWidget *window = GetProjectFormClass(pfkProgressView).Create(nullptr, nullptr);
    EXPECT_NE(dynamic_cast<TfmProgressView *>(window), nullptr);
    delete window;
    ASSERT_TRUE(ProgressViewClass());
    EXPECT_NE(dynamic_cast<TfmProgressView *>(ProgressViewClass()(nullptr).get()), nullptr);
    // Both registrations are global, so they are emptied again to keep them from reaching later
    // tests.
    SetProjectFormClass(pfkProgressView, {});
    SetProgressViewClass({});
}

} // namespace

namespace
{

TEST_F(ProgressView, TheSqlServerWindowClassesMakeTheSqlServerThread)
{
    TProcessThreadParams params;
    params.Mode = 1;
    std::unique_ptr<IProcessThread> thread = GetWindowsClasses()->GetProcessThreadClass()(params);
    // The factory returns only the interface; the cast shows which class stands behind it and
    // gives access to the mode and state.
    auto *ms = dynamic_cast<TMsKelvaneProcessThread *>(thread.get());
    ASSERT_NE(ms, nullptr);
    EXPECT_EQ(ms->GetMode(), 1);
    // Made stopped: nothing runs before Start.
    EXPECT_EQ(ms->GetState(), int(TKelvaneProcessThread::tsCreated));
    EXPECT_FALSE(ms->isRunning());
}

} // namespace
