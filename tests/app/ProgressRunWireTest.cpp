// The comparison thread and its progress view under the project model,
// through the ODBC driver and the fixture server, on the road's pair of
// SQL Server 2012 databases: both phases under one view, a stop while the
// catalog answers slowly, errors of the catalog and of a progress handler,
// the close timer, and closing refused while a phase runs.
//
// Every test that runs an event loop has a watchdog: a run that does not
// end in time is stopped and its dialog closed, and the test fails.

#include "ProjectModelSupport.h"
#include "compare/RoadTestSupport.h"

#include "app/ProgressViewF.h"
#include "app/RenamedPairs.h"
#include "app/uKelvaneProcessThread.h"
#include "common/Win7Library.h"
#include "compare/MsDBKelvaneOptions.h"
#include "platform/Taskbar.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <stdexcept>

namespace
{

using namespace projectfakes;

struct TBarRecord {
    std::vector<std::pair<quint64, quint64>> Values;
    std::vector<quint32> States;
};

class TRecordingBar : public kv::TaskbarBackend
{
public:
    explicit TRecordingBar(TBarRecord &record) : m_record(record) {}
    bool IsAvailable() const override { return true; }
    bool ChangeMessageFilter(quint32, quint32) override { return true; }
    void SetProgressValue(quintptr, quint64 completed, quint64 total) override
    {
        m_record.Values.emplace_back(completed, total);
    }
    void SetProgressState(quintptr, quint32 flags) override { m_record.States.push_back(flags); }
    bool ThumbBarSetImageList(quintptr, quintptr) override { return true; }
    bool ThumbBarAddButtons(quintptr, const std::vector<kv::ThumbButton> &) override { return true; }
    bool ApplyJumpList(const std::vector<kv::JumpLink> &) override { return true; }

private:
    TBarRecord &m_record;
};

// Calls `tick` on the GUI thread every `ms` while it lives.
class TGuiTicker
{
public:
    TGuiTicker(int ms, std::function<void()> tick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, tick = std::move(tick)] {
            ++Ticks;
            tick();
        });
        m_timer.start(ms);
    }
    int Ticks = 0;

private:
    QTimer m_timer;
};

class ProgressRunWire : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        Project.reset();
        RegisterProgressViewClasses();
        RegisterMsKelvaneProcessThread();
        TfmProgressView::SetMainWindowMinimizedQuery([this] { return Minimized; });
        kv::SetTaskbarBackend(std::make_unique<TRecordingBar>(Bar));
        SetTaskbarMainWindow(0x60a);
        Project = std::make_unique<TCompareProjectModel>();
        const QString road = road::ReadText(QStringLiteral("road-2012.fixture"));
        Serve(road, QStringLiteral("RoadA"), road, QStringLiteral("RoadB"));
        Wizard = AddWizard();
        ASSERT_NE(Wizard, nullptr);
        // No run may outlive its time: stop it, close the dialog and fail.
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            if (TfmProgressView *view = View()) {
                if (!m_watchdogFired)
                    ADD_FAILURE() << "the run did not end in time";
                m_watchdogFired = true;
                if (view->IsRunning() && !view->IsStopRequested() && view->CanStop())
                    view->aStopExecute();
                if (view->WaitsForClose() || !view->IsRunning())
                    view->close();
            }
        });
        m_watchdog.start(120000);
    }
    void TearDown() override
    {
        m_watchdog.stop();
        TProjectModelTest::TearDown();
        SetProjectFormClass(pfkProgressView, {});
        TfmProgressView::SetMainWindowMinimizedQuery({});
        SetTaskbarMainWindow(0);
        kv::SetTaskbarBackend(nullptr);
    }

    TfmProgressView *View() const
    {
        return Project ? dynamic_cast<TfmProgressView *>(Project->GetProgressView()) : nullptr;
    }
    TnewMsCompareOptions *Options() const
    {
        return dynamic_cast<TnewMsCompareOptions *>(Project->GetCompareOptions());
    }
    void SetCloseProgress(bool on)
    {
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encCloseProgress, on);
        AppSettings->SetConfirmations(confirmations);
    }
    // Connects on page 0; page 1 then runs phase 0 only, or both phases
    // when it is the last step.
    void ConnectWithRoadOptions(bool bothPhasesOnPage1)
    {
        road::SetUpRoadOptions(*Options());
        Options()->SetShowObjectsList(!bothPhasesOnPage1);
        Options()->SetAnalyzeRenamedObjects(false);
        Wizard->Page = 0;
        Project->NextStep(false);
        ASSERT_EQ(Wizard->Page, 1) << Asked(mtError).join(QLatin1Char('|')).toStdString();
    }
    // Presses Close whenever the dialog waits for it.
    std::unique_ptr<TGuiTicker> CloseWhenDone()
    {
        return std::make_unique<TGuiTicker>(20, [this] {
            if (TfmProgressView *view = View(); view && view->WaitsForClose()) {
                CloseTimerWasOn = view->tmClose->isActive();
                SawCloseWait = true;
                view->btAction->click();
            }
        });
    }
    QStringList LogLines() const { return View()->LogText().split(QLatin1Char('\n')); }
    // The non-empty lines of the log that are red.
    QStringList RedLines() const
    {
        QStringList lines;
        for (QTextBlock block = View()->reLog->document()->begin(); block.isValid(); block = block.next()) {
            if (block.text().isEmpty())
                continue;
            const QTextCharFormat format = block.begin().fragment().charFormat();
            if (format.foreground().color() == QColor(Qt::red))
                lines << block.text();
        }
        return lines;
    }
    static void PumpFor(int ms)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    static bool PumpUntil(const std::function<bool()> &done, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
    void InjectInto(kv::FixtureServer &server, kv::FixtureFault fault) { server.Model().InjectFault(fault); }

    TFakeWizard *Wizard = nullptr;
    TBarRecord Bar;
    bool Minimized = false;
    bool CloseTimerWasOn = false;
    bool SawCloseWait = false;

private:
    QTimer m_watchdog;
    bool m_watchdogFired = false;
};

const QRegularExpression &TimedLine(const QString &text)
{
    static QHash<QString, QRegularExpression> patterns;
    auto it = patterns.find(text);
    if (it == patterns.end())
        it = patterns.insert(text, QRegularExpression(QStringLiteral("^\\[[^\\]]+\\] - ") +
                                                      QRegularExpression::escape(text) + QLatin1Char('$')));
    return *it;
}

} // namespace

TEST_F(ProgressRunWire, OneNextRunsBothPhasesUnderOneViewAndClosesItself)
{
    ConnectWithRoadOptions(true);
    SetCloseProgress(true);
    Minimized = true;
    bool sawRunning = false;
    TGuiTicker during(10, [&] {
        TfmProgressView *view = View();
        if (!view || !view->IsRunning() || sawRunning)
            return;
        sawRunning = true;
        EXPECT_TRUE(Project->IsPhaseRunning());
        EXPECT_EQ(view->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(view->isVisible());
        // Closing the project is refused while the phase runs.
        EXPECT_FALSE(Project->QueryCloseProject(nullptr));
    });

    // A load handler the root had is its own again afterwards.
    Project->GetRootItem()->OnLoadProgress = [](TkvlCompareItemsCollection *, int, int) {};

    Project->NextStep(false);
    EXPECT_TRUE(Project->GetRootItem()->OnLoadProgress);
    Project->GetRootItem()->OnLoadProgress = nullptr;
    EXPECT_TRUE(sawRunning);
    EXPECT_GT(during.Ticks, 0);
    EXPECT_FALSE(Project->IsPhaseRunning());
    EXPECT_EQ(Project->GetThread(), nullptr);
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();

    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(TimedLine(QStringLiteral("Connecting to source database...")).match(lines.first()).hasMatch())
        << lines.first().toStdString();
    EXPECT_TRUE(TimedLine(QStringLiteral("Done!")).match(lines.last()).hasMatch())
        << lines.last().toStdString();
    // One log for both phases: the dialog stayed open in between.
    EXPECT_EQ(lines.filter(QStringLiteral("Done!")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("Connecting to source database...")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("Creating list of synchronization scripts...")).size(), 1);
    EXPECT_TRUE(RedLines().isEmpty()) << RedLines().join(QLatin1Char('|')).toStdString();
    // The load's progress goes to the status label only.
    EXPECT_TRUE(lines.filter(QStringLiteral("Refreshing")).isEmpty());

    // The bar ran once from 0 to 2k + 8.
    const int k = Project->GetTouchedTypes().Count();
    ASSERT_GT(k, 0);
    const quint64 total = quint64(2 * k + 8);
    ASSERT_GE(Bar.Values.size(), 3u);
    EXPECT_EQ(Bar.Values.front(), std::make_pair(quint64(0), quint64(100)));
    quint64 last = 0;
    for (size_t i = 1; i < Bar.Values.size(); ++i) {
        EXPECT_EQ(Bar.Values[i].second, total) << i;
        EXPECT_GE(Bar.Values[i].first, last) << i;
        last = Bar.Values[i].first;
    }
    EXPECT_EQ(Bar.Values.back(), std::make_pair(total, total));
    EXPECT_EQ(View()->GetPosition(), int(total));

    // Both final script lists, the project view made, the wizard closed.
    EXPECT_GT(Project->GetRootItem()->GetFinalScripts(0).Count(), 0);
    EXPECT_GT(Project->GetRootItem()->GetFinalScripts(1).Count(), 0);
    EXPECT_NE(Project->GetForms()->FindForm(pfkProjectView), nullptr);
    EXPECT_TRUE(Log().events.contains(QStringLiteral("wizard closed")));

    // The dialog closes itself, but not while the main window is minimized.
    EXPECT_TRUE(View()->isVisible());
    EXPECT_TRUE(View()->tmClose->isActive());
    PumpFor(1200);
    EXPECT_TRUE(View()->isVisible());
    Minimized = false;
    EXPECT_TRUE(PumpUntil([this] { return !View()->isVisible(); }));
    EXPECT_EQ(Bar.States.back(), kv::TBPF_NOPROGRESS);
}

TEST_F(ProgressRunWire, StopDuringTheAnalysisEndsItAsInterrupted)
{
    ConnectWithRoadOptions(false);
    SetCloseProgress(true);
    // One catalog query of the target answers slowly, long past the press of
    // Stop even on a loaded machine; the cancel cuts the wait short.
    kv::FixtureFault delay;
    delay.kind = kv::FixtureFault::Delay;
    delay.match = QRegularExpression(QStringLiteral("sys\\.all_sql_modules"));
    delay.remaining = -1;
    delay.delayMs = 10000;
    InjectInto(*Target, delay);

    int pressed = 0;
    bool refusedClose = false;
    bool buttonDisabledAfterStop = false;
    int ticksWhileRunning = 0;
    TGuiTicker stopper(10, [&] {
        TfmProgressView *view = View();
        if (!view || !view->IsRunning() || view->WaitsForClose())
            return;
        ++ticksWhileRunning;
        // The GUI keeps running while the catalog answers slowly; Stop
        // once it has seen that for a while and the slow query is waiting
        // on the server (on a loaded machine the phase may not have reached
        // it after 30 ticks).
        if (pressed == 0 && ticksWhileRunning >= 30 &&
            !Target->Model().Batches().filter(QStringLiteral("sys.all_sql_modules")).isEmpty()) {
            refusedClose = !Project->QueryCloseProject(nullptr) && Project->IsPhaseRunning();
            view->btAction->click();
            ++pressed;
            buttonDisabledAfterStop = !view->btAction->isEnabled() && !view->aStop->isEnabled();
            // The second press does nothing.
            view->btAction->click();
            view->aStopExecute();
        }
    });
    auto closer = CloseWhenDone();

    Project->NextStep(false);
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(refusedClose);
    EXPECT_TRUE(buttonDisabledAfterStop);
    EXPECT_GE(ticksWhileRunning, 30);
    EXPECT_TRUE(SawCloseWait);
    EXPECT_FALSE(CloseTimerWasOn);

    const QStringList lines = LogLines();
    const int terminating = int(lines.indexOf(TimedLine(QStringLiteral("Terminating..."))));
    ASSERT_GE(terminating, 0) << View()->LogText().toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("Terminating...")).size(), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("Interrupted by user!")) << View()->LogText().toStdString();
    EXPECT_GT(int(lines.size()) - 1, terminating);
    EXPECT_EQ(RedLines(), QStringList{QStringLiteral("Interrupted by user!")});
    EXPECT_TRUE(lines.filter(QStringLiteral("Done!")).isEmpty());

    // Stop is set: the wizard stays on its page, nothing counts as analysed,
    // and the project is whole.
    EXPECT_TRUE(View()->IsErrorState());
    EXPECT_TRUE(Project->IsStopRequested());
    EXPECT_EQ(Wizard->Page, 1);
    EXPECT_FALSE(Project->IsAnalyzed());
    EXPECT_EQ(Project->GetForms()->FindForm(pfkCompareWizard), Wizard);
    EXPECT_NE(Project->GetRootItem(), nullptr);
    EXPECT_EQ(Bar.States.back(), kv::TBPF_NOPROGRESS);
}

TEST_F(ProgressRunWire, ErrorsEndThePhaseInRedAndKeepTheDialogOpen)
{
    enum TFailure { fCatalogQuery, fCompareHandler, fLostTarget };
    struct TCase {
        const char *Name;
        TFailure Failure;
        QString Message;
    };
    // The lost server comes last: the target is gone afterwards.
    const TCase cases[] = {
        {"catalog query", fCatalogQuery, QStringLiteral("Injected failure.")},
        {"compare progress handler", fCompareHandler, QStringLiteral("the handler failed")},
        {"reconnecting a lost target", fLostTarget, QString()},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ConnectWithRoadOptions(false);
        if (c.Failure == fCatalogQuery) {
            kv::FixtureFault error;
            error.kind = kv::FixtureFault::Error;
            error.match = QRegularExpression(QStringLiteral("sys\\.all_sql_modules"));
            error.remaining = -1;
            InjectInto(*Source, error);
        } else if (c.Failure == fCompareHandler) {
            // A clean analysis first, then a comparison whose progress
            // handler throws.
            SetCloseProgress(false);
            auto closer = CloseWhenDone();
            Project->NextStep(false);
            ASSERT_EQ(Wizard->Page, 2);
            Project->GetRootItem()->OnCompareProgress = [](TkvlObjectType) {
                throw std::runtime_error("the handler failed");
            };
            Wizard->Page = 2;
        } else {
            // The thread connects a side that is not connected; its server
            // is gone.
            Project->GetTargetDatabase()->Disconnect();
            Target->Stop();
        }
        SetCloseProgress(true);
        SawCloseWait = false;
        CloseTimerWasOn = true;
        auto closer = CloseWhenDone();
        bool stop = false;
        if (c.Failure != fCompareHandler)
            Project->AnalyzeObjects(stop, true);
        else
            Project->CompareObjects(stop);
        EXPECT_TRUE(stop);
        EXPECT_TRUE(View()->IsErrorState());
        // No automatic close: the dialog waited for Close.
        EXPECT_TRUE(SawCloseWait);
        EXPECT_FALSE(CloseTimerWasOn);
        // The error is the last thing in the log, all of it red (a message
        // of several lines too).
        const QStringList red = RedLines();
        ASSERT_FALSE(red.isEmpty()) << View()->LogText().toStdString();
        EXPECT_TRUE(red.first().startsWith(QStringLiteral("Error: "))) << red.first().toStdString();
        EXPECT_GT(red.first().size(), 7);
        EXPECT_TRUE(red.join(QLatin1Char('\n')).contains(c.Message)) << red.first().toStdString();
        const QStringList lines = LogLines();
        EXPECT_EQ(lines.mid(lines.size() - red.size()), red);
        EXPECT_EQ(Bar.States.back(), kv::TBPF_NOPROGRESS);
        Project->GetRootItem()->OnCompareProgress = nullptr;
        Source->Model().ClearFaults();
    }
    EXPECT_TRUE(LogLines().contains(TimedLine(QStringLiteral("Connecting to target database..."))));
}

TEST_F(ProgressRunWire, AComparisonWithARenamedPairToApplyShowsStopDisabled)
{
    ConnectWithRoadOptions(false);
    SetCloseProgress(true);
    Project->NextStep(false);
    ASSERT_EQ(Wizard->Page, 2);
    TkvlCompareItemsCollection *tables = nullptr;
    TkvlCompareCollectionsList *collections = Project->GetRootItem()->Collections.get();
    for (int i = 0; i < collections->GetCount(); ++i) {
        if (collections->GetItems(i)->ObjectType == otTableList)
            tables = collections->GetItems(i);
    }
    ASSERT_NE(tables, nullptr);
    TkvlCompareItem *items[2] = {nullptr, nullptr};
    for (int i = 0; i < tables->Count(); ++i) {
        TkvlCompareItem *item = tables->GetItems(i);
        if (!items[0] && item->IsSourceOnly() && !item->IsExcluded())
            items[0] = item;
        if (!items[1] && item->IsTargetOnly() && !item->IsExcluded())
            items[1] = item;
    }
    ASSERT_TRUE(items[0] && items[1]);
    Project->GetRenamedPairs()->AddPair(items[0], items[1]);
    ASSERT_EQ(Project->CountRenamedPairs(), 1);
    const int tableItems = tables->Count();

    bool checked = false;
    TGuiTicker during(10, [&] {
        TfmProgressView *view = View();
        if (!view || !view->IsRunning() || checked || view->WaitsForClose())
            return;
        checked = true;
        EXPECT_FALSE(view->CanStop());
        EXPECT_FALSE(view->btAction->isEnabled());
        EXPECT_FALSE(view->aStop->isEnabled());
        // Pressing it anyway stops nothing.
        view->aStopExecute();
    });
    auto closer = CloseWhenDone();
    bool stop = true;
    Project->CompareObjects(stop);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(stop) << View()->LogText().toStdString();
    EXPECT_FALSE(Project->IsStopRequested());
    EXPECT_TRUE(TimedLine(QStringLiteral("Done!")).match(LogLines().last()).hasMatch());
    // The pair became one compare item.
    EXPECT_EQ(Project->GetRenamedPairs()->Count(), 0);
    EXPECT_TRUE(items[0]->HasBothObjects());
    EXPECT_EQ(tables->Count(), tableItems - 1);
}
