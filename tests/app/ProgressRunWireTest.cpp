// The comparison thread and its progress view under the project model,
// through the ODBC driver and the fixture server, on the road's pair of
// SQL Server 2012 databases: both phases under one view, a stop while the
// catalog answers slowly, errors of the catalog and of a progress handler,
// the close timer, closing refused while a phase runs; and the project view
// such a run fills: the recompare of one kind and the summary after a run.
//
// Every test that runs an event loop has a watchdog: a run that does not
// end in time is stopped and its dialog closed, and the test fails.

#include "ProjectModelSupport.h"
#include "QStringPrinter.h"
#include "compare/RoadTestSupport.h"

#include "app/ProgressViewF.h"
#include "app/ProjectViewF.h"
#include "app/uBaseTree.h"
#include "app/RenamedPairs.h"
#include "app/SummaryInfoF.h"
#include "app/uKelvaneProcessThread.h"
#include "common/Win7Library.h"
#include "compare/MsDBKelvaneOptions.h"
#include "platform/Taskbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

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

// ---- the project view after a run ------------------------------------------

namespace
{

// The project's own view in place of the fake one, over runs of both phases.
class ProjectViewRunWire : public ProgressRunWire
{
protected:
    void SetUp() override
    {
        ProgressRunWire::SetUp();
        RegisterProjectViewClass();
        AppSettings->SetShowGroupsLevel1(true);
        AppSettings->SetShowGroupsLevel2(false);
        AppSettings->SetShowAllNode(true);
        AppSettings->SetHideIdentical(true);
        SetSummary(false);
        SetCloseProgress(true);
    }
    void SetSummary(bool on)
    {
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encSummary, on);
        AppSettings->SetConfirmations(confirmations);
    }
    // Connects and runs both phases; the view the run made.
    TfmProjectView *CompareRoad()
    {
        ConnectWithRoadOptions(true);
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        auto closer = CloseWhenDone();
        Project->NextStep(false);
        EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
        return qobject_cast<TfmProjectView *>(Project->GetViewForm());
    }
    static TResultNode *Find(TResultNode *parent, const QString &text)
    {
        for (auto &child : parent->Children) {
            if (child->SourceText == text)
                return child.get();
            if (TResultNode *found = Find(child.get(), text))
                return found;
        }
        return nullptr;
    }
    // The scripts of one direction as "kind image: text", in list order.
    static QStringList Scripts(const TScriptRowStore &store, bool views)
    {
        QStringList scripts;
        for (const TScriptRow &row : store.Rows()) {
            const auto *kind =
                row.Object ? dynamic_cast<const TkvlCompareItemsCollection *>(row.Object->GetCollection()) : nullptr;
            const bool isView = kind && kind->ObjectType == otViewList;
            if (isView == views)
                scripts << QString::number(row.Image) + QStringLiteral(": ") + row.Script;
        }
        return scripts;
    }
};

} // namespace

TEST_F(ProjectViewRunWire, RecompareOfOneKindKeepsTheOtherKindsAndQueriesOnlyItsCatalog)
{
    TfmProjectView *view = CompareRoad();
    ASSERT_NE(view, nullptr);
    TResultNode *top = view->TreeModel->TopNodes().front().get();
    const QString treeBefore = view->TreeModel->DumpTree();
    const QStringList others[2] = {Scripts(view->ScriptRows[0], false), Scripts(view->ScriptRows[1], false)};
    ASSERT_FALSE(others[0].isEmpty());
    const QStringList viewScripts = Scripts(view->ScriptRows[0], true);
    ASSERT_FALSE(viewScripts.isEmpty());

    TResultNode *different = Find(top, QStringLiteral("Different"));
    ASSERT_NE(different, nullptr);
    TResultNode *viewsKind = Find(different, QStringLiteral("Views"));
    ASSERT_NE(viewsKind, nullptr);
    view->tlCompareObjects->setCurrentIndex(view->TreeModel->IndexOf(viewsKind->Children.front().get()));
    view->UpdateTreePopup();
    ASSERT_TRUE(view->bbRecompareItem->isVisible());
    ASSERT_EQ(view->bbRecompareItem->text(), "Recompare Views");
    const size_t marks[2] = {Source->Model().Journal().size(), Target->Model().Journal().size()};
    {
        auto closer = CloseWhenDone();
        view->bbRecompareItem->trigger();
    }
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(Project->GetViewForm(), view);

    // The same tree, the tables and procedures still in it.
    EXPECT_EQ(view->TreeModel->DumpTree(), treeBefore);
    different = Find(view->TreeModel->TopNodes().front().get(), QStringLiteral("Different"));
    ASSERT_NE(different, nullptr);
    for (const char *kind : {"Tables", "Procedures", "Views"}) {
        TResultNode *node = Find(different, QString::fromLatin1(kind));
        ASSERT_NE(node, nullptr) << kind;
        EXPECT_TRUE(node->Info && node->Info->IsObjectKindNode()) << kind;
        EXPECT_FALSE(node->Children.empty()) << kind;
    }
    // The other kinds' scripts stay in both stores; the views' come anew.
    EXPECT_EQ(Scripts(view->ScriptRows[0], false), others[0]);
    EXPECT_EQ(Scripts(view->ScriptRows[1], false), others[1]);
    EXPECT_EQ(Scripts(view->ScriptRows[0], true), viewScripts);

    // Both servers were asked about the views' catalog and nothing of the
    // other kinds (their first queries name their catalog views).
    kv::FixtureServer *servers[2] = {Source.get(), Target.get()};
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const QStringList batches = BatchesSince(*servers[side], marks[side]);
        for (const char *other : {"o.type in ('U', 'S')", "1 AS number, c.definition", "o.type IN ('FN'",
                                  "sys.synonyms", "sys.fulltext_indexes", "o.start_value"})
            EXPECT_TRUE(batches.filter(QString::fromLatin1(other)).isEmpty()) << other;
        EXPECT_FALSE(batches.filter(QStringLiteral("WHERE o.type = 'V'")).isEmpty());
    }
}

namespace
{

// Watches for the summary dialog; each time it shows, records its rows and
// closes it with OK, its box ticked when `Tick`.
struct TSummaryWatch {
    explicit TSummaryWatch(bool tick)
        : Tick(tick), Ticker(10, [this] {
              auto *form = qobject_cast<TfmSummary *>(QApplication::activeModalWidget());
              if (!form || form == Last)
                  return;
              Last = form;
              ++Shown;
              Rows.clear();
              for (int c = 0; c < form->tlProperties->topLevelItemCount(); ++c) {
                  const QTreeWidgetItem *category = form->tlProperties->topLevelItem(c);
                  QStringList values;
                  for (int i = 0; i < category->childCount(); ++i)
                      values << category->child(i)->text(0) + QStringLiteral(" = ") + category->child(i)->text(1);
                  Rows << values;
              }
              form->cbDontShow->setChecked(Tick);
              form->buOK->click();
          })
    {
    }
    bool Tick;
    TGuiTicker Ticker;
    TfmSummary *Last = nullptr;
    int Shown = 0;
    QList<QStringList> Rows;
};

} // namespace

TEST_F(ProjectViewRunWire, TheSummaryShowsOnceAfterAComparisonUntilItIsTurnedOff)
{
    SetSummary(true);
    TSummaryWatch watch(true);
    TfmProjectView *view = CompareRoad();
    ASSERT_NE(view, nullptr);
    // Not yet when the run ends: a one-shot timer of half a second shows it.
    EXPECT_EQ(watch.Shown, 0);
    EXPECT_TRUE(view->SummaryTimer.isActive());
    EXPECT_TRUE(view->SummaryTimer.isSingleShot());
    EXPECT_EQ(view->SummaryTimer.interval(), 500);
    EXPECT_TRUE(PumpUntil([&] { return watch.Shown > 0; }));
    PumpFor(800);
    EXPECT_EQ(watch.Shown, 1);
    ASSERT_EQ(watch.Rows.size(), 2);
    TkvlDatabaseItem *root = Project->GetRootItem();
    EXPECT_EQ(watch.Rows[0].first(), QStringLiteral("Total count = %1").arg(root->GetObjectCount()));
    EXPECT_GT(root->GetObjectCount(), 0);
    // Ticked and OK: the setting is off and the next comparison shows none.
    EXPECT_FALSE(AppSettings->GetConfirmations().testFlag(encSummary));
    {
        auto closer = CloseWhenDone();
        view->FullRecompare();
    }
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
    PumpFor(800);
    EXPECT_EQ(watch.Shown, 1);
}

TEST_F(ProjectViewRunWire, TheSummaryOfAComparisonWithoutEnabledKindsShowsZeros)
{
    SetSummary(true);
    TSummaryWatch watch(false);
    ConnectWithRoadOptions(false);
    for (int i = 0; i < Options()->GetCount(); ++i)
        Options()->GetItems(i)->SetEnabled(false);
    {
        auto closer = CloseWhenDone();
        Project->NextStep(false);
        if (Wizard->Page == 2)
            Project->NextStep(false);
    }
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
    TfmProjectView *view = qobject_cast<TfmProjectView *>(Project->GetViewForm());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return watch.Shown > 0; }));
    ASSERT_EQ(watch.Rows.size(), 2);
    for (const QString &row : watch.Rows[0])
        EXPECT_TRUE(row.endsWith(QLatin1String(" = 0"))) << row.toStdString();
    // Every kind's row is there without figures.
    ASSERT_EQ(watch.Rows[1].size(), Project->GetRootItem()->Collections->GetCount());
    for (const QString &row : watch.Rows[1])
        EXPECT_TRUE(row.endsWith(QLatin1String(" = "))) << row.toStdString();
    // Left unticked: the summary stays on.
    EXPECT_TRUE(AppSettings->GetConfirmations().testFlag(encSummary));
}
