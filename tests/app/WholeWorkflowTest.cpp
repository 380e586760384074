// The whole workflow as a user goes through it, offscreen, through the ODBC
// driver and the fixture server, on the road's pair with a renamed table:
// a project file opened through the main window (the file its Open command
// chooses), the wizard's pages from the Connection page to "&Compare" (a
// first analysis stopped while a catalog query answers slowly, the second
// one filling Object Summary and Renamed Objects), the project view the
// comparison fills, and the project saved and opened again; then the
// Source-to-Target script run in the script editor window against the
// strict target, and the recompare of the kinds it touched once the target
// answers as the script left it.
//
// The wizard and the progress view are modal: the steps run from a timer
// inside the wizard's own event loop, and every wait has its limit, after
// which the test fails and the windows are closed.

#include "ProjectModelSupport.h"
#include "QStringPrinter.h"
#include "compare/RoadTestSupport.h"

#include "app/CompareWizardF.h"
#include "app/ConnectFrame.h"
#include "app/BaseAddOptionsFrm.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/MsShellClasses.h"
#include "app/ProgressViewF.h"
#include "app/ProjectContainer.h"
#include "app/ProjectViewF.h"
#include "app/ScriptEditorF.h"
#include "app/fruMsSrvConnectKelvane.h"
#include "app/uBaseTree.h"
#include "app/uCompareOptionsFrm.h"
#include "app/uKelvaneProcessThread.h"
#include "app/uMainF.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/EditFrame.h"
#include "gui/GuiHooks.h"
#include "gui/ImagesDm.h"
#include "gui/KeyMapping.h"
#include "gui/SQLUniMemo.h"
#include "gui/ScriptErrorFm.h"
#include "gui/TextDiffView.h"
#include "metadata/MSSQLParser.h"
#include "metadata/MSStatementKinds.h"
#include "platform/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

using namespace projectfakes;

namespace
{

// Calls `tick` on the GUI thread every `ms` while it lives.
class TWorkflowTicker
{
public:
    TWorkflowTicker(int ms, std::function<void()> tick)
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

bool PumpUntilDone(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The lines of a definition pane that carry a diff format.
int DiffLines(const TfrmTextDiff *pane)
{
    int count = 0;
    for (int line = 0; line < pane->meObjectDef->lines(); ++line)
        count += pane->LineFormat(line).isEmpty() ? 0 : 1;
    return count;
}

// The first line of a statement or batch that is not blank and not a
// `--` comment, trimmed.
QString WorkflowCodeLine(const QString &text)
{
    for (const QString &line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1String("--")))
            return trimmed;
    }
    return QString();
}

TResultNode *FindNode(TResultNode *parent, const QString &text)
{
    for (auto &child : parent->Children) {
        if (child->SourceText == text)
            return child.get();
        if (TResultNode *found = FindNode(child.get(), text))
            return found;
    }
    return nullptr;
}

class WholeWorkflow : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        Project.reset();
        m_oldData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        // The classes the start-up registers.
        InstallMsShellClasses();
        RegisterProgressViewClasses();
        RegisterCompareWizardClass();
        RegisterProjectViewClass();
        RegisterScriptEditorClass();
        BuildEditorCommands(m_commands);
        SetEditorCommands(&m_commands);
        m_images = std::make_unique<TdmImages>();
        AppSettings->SetLoadLastConnectInfo(false);
        AppSettings->SetSavePasswords(true);
        AppSettings->SetHighlightDefinitions(true);
        AppSettings->SetShowGroupsLevel1(true);
        AppSettings->SetShowGroupsLevel2(false);
        AppSettings->SetShowAllNode(true);
        AppSettings->SetHideIdentical(true);
        TEnvConfirmations confirmations;
        confirmations.setFlag(encCloseProgress, true);
        SetConfirmations(confirmations);

        const QString pair = FixtureText(QStringLiteral("wizard-renamed-2012.fixture"));
        ASSERT_FALSE(pair.isEmpty());
        Source = std::make_unique<kv::FixtureServer>(kv::FixtureModel::FromText(pair));
        Target = std::make_unique<kv::FixtureServer>(kv::FixtureModel::FromText(pair));
        Source->Start();
        Target->Start();

        Container = std::make_unique<TCompareProjectModelContainer>();
        Container->SetProjectFolder(Path(QStringLiteral("projects")));
        QDir().mkpath(Container->GetProjectFolder());
        Main = new TfmQUENDbKelvaneMain(Container.get(), {QStringLiteral("kelvane")});
        Main->resize(1100, 800);
        Main->show();
        // As the start-up does: the project's windows go into its MDI area.
        SetApplicationMainForm(Main);

        // No step may wait forever: close whatever is modal and fail.
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] {
            ADD_FAILURE() << "the workflow did not go on in time";
            CloseModalWindows();
        });
        m_watchdog.setSingleShot(true);
        m_watchdog.start(120000);
    }
    void TearDown() override
    {
        m_watchdog.stop();
        if (Container)
            Container->CloseAll();
        SetApplicationMainForm(nullptr);
        delete Main;
        Container.reset();
        qputenv("XDG_DATA_HOME", m_oldData);
        TProjectModelTest::TearDown();
        SetProjectFormClass(pfkProgressView, {});
        SetProjectFormClass(pfkScriptEditor, {});
        m_images.reset();
        SetEditorCommands(nullptr);
    }

    static void CloseModalWindows()
    {
        for (int i = 0; i < 10; ++i) {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            if (auto *view = qobject_cast<TfmProgressView *>(modal)) {
                if (view->IsRunning() && !view->IsStopRequested() && view->CanStop())
                    view->aStopExecute();
                if (!view->WaitsForClose() && view->IsRunning())
                    return;
            }
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    // The project file the test starts from: both sides at the servers'
    // ports, the road's options, no objects list and no renamed analysis.
    QString WriteProjectFile()
    {
        TCompareProjectModel maker;
        PointAt(maker.GetSourcePrefs(), *Source, QStringLiteral("RoadA"));
        PointAt(maker.GetTargetPrefs(), *Target, QStringLiteral("RoadB"));
        auto *options = dynamic_cast<TnewMsCompareOptions *>(maker.GetCompareOptions());
        EXPECT_NE(options, nullptr);
        if (options) {
            road::SetUpRoadOptions(*options);
            options->SetShowObjectsList(false);
            options->SetAnalyzeRenamedObjects(false);
        }
        maker.ApplyConnectionPrefs();
        const QString path = Container->GetProjectFolder() + QStringLiteral("/road.vqx");
        EXPECT_TRUE(maker.GetOptions()->SaveToFile(path, true).isEmpty());
        return path;
    }

    // Runs `steps` inside the modal wizard that `open` shows; `open`
    // returns when the wizard has closed.
    void InWizard(const std::function<void()> &open, const std::function<void(TfmCompareWizard *)> &steps)
    {
        bool ran = false;
        QTimer poll;
        poll.setInterval(20);
        QElapsedTimer waited;
        waited.start();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *wizard = qobject_cast<TfmCompareWizard *>(modal);
            if (!wizard && waited.elapsed() < 20000)
                return;
            poll.stop();
            ran = true;
            if (!wizard) {
                ADD_FAILURE() << "no wizard came up";
                CloseModalWindows();
                return;
            }
            QPointer<TfmCompareWizard> guard = wizard;
            steps(wizard);
            // A step that failed leaves the wizard open: it goes.
            if (guard && guard->isVisible()) {
                Answer = mrNo;
                CloseModalWindows();
            }
        });
        poll.start();
        open();
        poll.stop();
        EXPECT_TRUE(ran);
    }

    TfmProgressView *View(TCompareProjectModel *project) const
    {
        return project ? dynamic_cast<TfmProgressView *>(project->GetProgressView()) : nullptr;
    }
    // Presses Close whenever a progress view waits for it.
    std::unique_ptr<TWorkflowTicker> CloseWhenDone()
    {
        return std::make_unique<TWorkflowTicker>(20, [] {
            if (auto *view = qobject_cast<TfmProgressView *>(QApplication::activeModalWidget());
                view && view->WaitsForClose())
                view->btAction->click();
        });
    }

    static TfrMsSrvConnectKelvane *ConnectFrameOf(TfmCompareWizard *wizard, int side)
    {
        auto *frame = dynamic_cast<TfrmConnection *>(side == 0 ? wizard->SourceConnection : wizard->TargetConnection);
        return frame ? qobject_cast<TfrMsSrvConnectKelvane *>(frame->ConnectFrame()) : nullptr;
    }
    static QStringList SummaryNames(TfmCompareWizard *wizard)
    {
        QStringList names;
        for (TWizardCheckModel *model : {wizard->IdentModel, wizard->OnlySourceModel, wizard->OnlyTargetModel})
            for (QStandardItem *node : model->AllNodes())
                if (node->parent())
                    names << node->text() + QLatin1Char('|') +
                                 node->parent()->child(node->row(), 1)->text();
        return names;
    }

    std::unique_ptr<TCompareProjectModelContainer> Container;
    TfmQUENDbKelvaneMain *Main = nullptr;
    QString m_fileToOpen;

private:
    QByteArray m_oldData;
    QTimer m_watchdog;
    TsqlCommands m_commands;
    std::unique_ptr<TdmImages> m_images;
};

// The scripts of one direction, in list order, as the golden file holds
// them: each row's text after a line naming its object.
QString ScriptsText(const TScriptRowStore &store)
{
    QStringList parts;
    for (int i = 0; i < store.Count(); ++i) {
        const TScriptRow &row = store.Row(i);
        const QString object = row.Object ? row.Object->GetFullName() : QStringLiteral("(database)");
        parts << QStringLiteral("-- [") + QString::number(i) + QStringLiteral("] ") + object + QLatin1Char('\n') +
                     row.Script;
    }
    return parts.join(QLatin1Char('\n'));
}

// The target of the pair as it is once the Source-to-Target script has run:
// rules for RoadB, ahead of the file's, answering every catalog query as
// RoadA's rules do, the rows naming one of `leftOut` (objects the script
// did not create, or whose statement failed and was ignored) left out.
// Answers the number of rules added.
int AddPostScriptRules(kv::FixtureModel &target, const QString &pair, const QStringList &leftOut)
{
    const QStringList lines = pair.split(QLatin1Char('\n'));
    // The RoadA block: from its own "database" line (the second one naming
    // it; the first lists the server's databases) to RoadB's.
    int start = -1, end = int(lines.size());
    int seen = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == QLatin1String("database RoadA") && ++seen == 2)
            start = i;
        else if (start >= 0 && lines[i].startsWith(QLatin1String("database "))) {
            end = i;
            break;
        }
    }
    if (start < 0)
        return 0;
    const QString header = QStringLiteral("server\nversion 11\nlogin sa Secret#1\n\ndatabase RoadB\n");
    int added = 0;
    for (int i = start; i < end; ++i) {
        if (!lines[i].startsWith(QLatin1String("rule ")))
            continue;
        QStringList rule;
        int j = i;
        for (; j < end; ++j) {
            QString line = lines[j];
            line.replace(QLatin1String("RoadA"), QLatin1String("RoadB"));
            bool named = false;
            if (line.trimmed().startsWith(QLatin1String("row "))) {
                const QStringList cells = line.trimmed().mid(4).split(QStringLiteral(" | "));
                for (const QString &name : leftOut)
                    named = named || cells.contains(name);
            }
            if (!named)
                rule << line;
            if (lines[j] == QLatin1String("end"))
                break;
        }
        i = j;
        std::shared_ptr<kv::FixtureModel> parsed;
        try {
            parsed = kv::FixtureModel::FromText(header + rule.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        } catch (const std::exception &) {
            continue;
        }
        std::vector<kv::FixtureItem> items;
        for (const auto &set : parsed->ResultSets()) {
            kv::FixtureItem item;
            item.kind = kv::FixtureItem::ResultSet;
            item.resultSet = set;
            items.push_back(item);
        }
        // Rules that answer an error stand for no object: the file's own
        // rule stays in force.
        if (items.empty())
            continue;
        target.AddRule(QStringLiteral("RoadB"), rule.first().mid(5), std::move(items));
        ++added;
    }
    return added;
}

} // namespace

TEST_F(WholeWorkflow, FromAProjectFileThroughTheWizardToTheProjectViewAndBack)
{
    const QString file = WriteProjectFile();
    m_fileToOpen = file;
    const QString hosts[2] = {QStringLiteral("127.0.0.1,") + QString::number(Source->Port()),
                              QStringLiteral("127.0.0.1,") + QString::number(Target->Port())};
    const QString databases[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
    // The object unchecked on Object Summary: a view only in the source.
    const QString unchecked = QStringLiteral("dbo.vNew");
    TCompareProjectModel *project = nullptr;
    QString exclusionKey;

    InWizard([this] { Main->OpenProjectFile(m_fileToOpen); },
             [&](TfmCompareWizard *wizard) {
        ASSERT_EQ(Container->Count(), 1);
        project = Container->GetProject(0);
        ASSERT_EQ(wizard->Project(), project);
        EXPECT_EQ(project->GetFileName(), file);

        // ---- Connection: the file's values; Next logs in to both ----
        ASSERT_EQ(wizard->GetActivePage(), 0);
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            TfrMsSrvConnectKelvane *frame = ConnectFrameOf(wizard, side);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->cbConnectionHost->currentText(), hosts[side]);
            EXPECT_EQ(frame->edLogin->text(), QStringLiteral("sa"));
            EXPECT_EQ(frame->beDatabase->text(), databases[side]);
            EXPECT_FALSE(frame->edPassword->text().isEmpty());
        }
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(CountJournal(*Source, QStringLiteral("login")), 0);
        EXPECT_GT(CountJournal(*Target, QStringLiteral("login")), 0);

        // ---- Compare Options: the objects list and the renamed analysis ----
        TBaseAddOptionsFrame *more = wizard->CompareOptionsFrm->AddOptionsFrame;
        ASSERT_NE(more, nullptr);
        EXPECT_FALSE(more->chShowObjectList->isChecked());
        EXPECT_FALSE(more->cbAnalyzeRename->isChecked());
        more->chShowObjectList->click();
        more->cbAnalyzeRename->click();
        EXPECT_TRUE(project->GetCompareOptions()->GetShowObjectsList());
        EXPECT_TRUE(project->GetCompareOptions()->GetAnalyzeRenamedObjects());

        // ---- the first analysis, stopped while a catalog query is slow ----
        kv::FixtureFault delay;
        delay.kind = kv::FixtureFault::Delay;
        delay.match = QRegularExpression(QStringLiteral("sys\\.all_sql_modules"));
        delay.remaining = -1;
        delay.delayMs = 20000;
        Target->Model().InjectFault(delay);
        bool onWorker = false, stoppedOutsideThePhase = false;
        std::vector<int> positions;
        int pressed = 0;
        TWorkflowTicker stopper(10, [&] {
            TfmProgressView *view = View(project);
            if (!view || !view->IsRunning() || view->WaitsForClose())
                return;
            auto *thread = dynamic_cast<QThread *>(project->GetThread());
            onWorker = onWorker || (thread && thread->isRunning() && thread != QThread::currentThread());
            if (positions.empty() || positions.back() != view->GetPosition())
                positions.push_back(view->GetPosition());
            if (pressed == 0 && !Target->Model().Batches().filter(QStringLiteral("sys.all_sql_modules")).isEmpty()) {
                stoppedOutsideThePhase = !project->IsPhaseRunning();
                view->btAction->click();
                ++pressed;
            }
        });
        {
            auto closer = CloseWhenDone();
            wizard->NextButton()->click();
        }
        EXPECT_EQ(pressed, 1);
        EXPECT_TRUE(onWorker);
        EXPECT_FALSE(stoppedOutsideThePhase);
        // The bar counted up before the stop.
        ASSERT_GE(positions.size(), 2u);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_GT(positions.back(), positions.front());
        TfmProgressView *view = View(project);
        ASSERT_NE(view, nullptr);
        const QStringList lines = view->LogText().split(QLatin1Char('\n'));
        const int terminating = int(lines.indexOf(QRegularExpression(QStringLiteral("^\\[[^\\]]+\\] - Terminating\\.\\.\\.$"))));
        EXPECT_GE(terminating, 0) << view->LogText().toStdString();
        EXPECT_EQ(lines.last(), QStringLiteral("Interrupted by user!")) << view->LogText().toStdString();
        EXPECT_EQ(wizard->GetActivePage(), 1);
        EXPECT_FALSE(project->IsAnalyzed());
        EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('\n')).toStdString();

        // ---- the second analysis fills Object Summary ----
        Target->Model().ClearFaults();
        {
            auto closer = CloseWhenDone();
            wizard->NextButton()->click();
        }
        ASSERT_EQ(wizard->GetActivePage(), 2) << Asked(mtError).join(QLatin1Char('\n')).toStdString()
                                              << View(project)->LogText().toStdString();
        ASSERT_TRUE(wizard->IsSummaryFilled());
        QStandardItem *node = nullptr;
        for (QStandardItem *candidate : wizard->OnlySourceModel->AllNodes())
            if (candidate->parent() && candidate->text() == unchecked)
                node = candidate;
        ASSERT_NE(node, nullptr) << SummaryNames(wizard).join(QLatin1Char('\n')).toStdString();
        TkvlCompareItem *item = TWizardCheckModel::ItemOf(node);
        ASSERT_NE(item, nullptr);
        exclusionKey = TCompareProjectModel::GetExclusionKey(item, 0);
        wizard->OnlySourceModel->CheckItem(node)->setCheckState(Qt::Unchecked);
        EXPECT_TRUE(item->IsExcluded());

        // ---- Renamed Objects: the renamed table, both definitions marked ----
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 3) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(project->GetOptions()->GetExcludedObjects(0).contains(exclusionKey));
        QStandardItem *tables = nullptr;
        for (int row = 0; row < wizard->RenamedModel->rowCount(); ++row)
            if (wizard->RenamedModel->item(row, 0)->text().startsWith(QStringLiteral("Tables")))
                tables = wizard->RenamedModel->item(row, 0);
        ASSERT_NE(tables, nullptr);
        QStandardItem *renamed = nullptr;
        for (int row = 0; row < tables->rowCount(); ++row)
            if (tables->child(row, 0)->text().contains(QStringLiteral("Invoices")))
                renamed = tables->child(row, 0);
        ASSERT_NE(renamed, nullptr);
        EXPECT_TRUE(tables->child(renamed->row(), 1)->text().contains(QStringLiteral("Bills")));
        wizard->tlRenamed->setCurrentIndex(renamed->index());
        ASSERT_TRUE(PumpUntilDone([&] { return !DefinitionDiffPending(wizard->frmSourceTextDiff); }));
        EXPECT_TRUE(wizard->frmSourceTextDiff->meObjectDef->WholeText().contains(QStringLiteral("Invoices")));
        EXPECT_TRUE(wizard->frmTargetTextDiff->meObjectDef->WholeText().contains(QStringLiteral("Bills")));
        EXPECT_GT(DiffLines(wizard->frmSourceTextDiff), 0);
        EXPECT_GT(DiffLines(wizard->frmTargetTextDiff), 0);

        // ---- "&Compare": the second phase, and the wizard closes ----
        ASSERT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));
        QPointer<TfmCompareWizard> guard = wizard;
        Questions.clear();
        {
            auto closer = CloseWhenDone();
            wizard->NextButton()->click();
        }
        EXPECT_TRUE(Questions.empty()) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(!guard || guard->ClosingAfterCompare);
    });
    if (HasFatalFailure())
        return;

    // ---- the project view ----
    ASSERT_EQ(Container->Count(), 1);
    ASSERT_EQ(Container->GetProject(0), project);
    auto *view = qobject_cast<TfmProjectView *>(project->GetViewForm());
    ASSERT_NE(view, nullptr);
    bool inArea = false;
    for (QMdiSubWindow *sub : Main->MdiArea()->subWindowList())
        inArea = inArea || sub->widget() == view;
    EXPECT_TRUE(inArea);
    road::ExpectGolden(view->TreeModel->DumpTree(), QStringLiteral("workflow-renamed-tree.txt"));

    // A changed view shows its changed lines in both definition panes.
    TResultNode *top = view->TreeModel->TopNodes().front().get();
    TResultNode *different = FindNode(top, QStringLiteral("Different"));
    ASSERT_NE(different, nullptr);
    TResultNode *views = FindNode(different, QStringLiteral("Views"));
    ASSERT_NE(views, nullptr);
    ASSERT_FALSE(views->Children.empty());
    view->tlCompareObjects->setCurrentIndex(view->TreeModel->IndexOf(views->Children.front().get()));
    ASSERT_TRUE(PumpUntilDone([&] { return !DefinitionDiffPending(view->frmSourceTextDiff); }));
    EXPECT_FALSE(view->frmSourceTextDiff->meObjectDef->WholeText().isEmpty());
    EXPECT_GT(DiffLines(view->frmSourceTextDiff), 0);
    EXPECT_GT(DiffLines(view->frmTargetTextDiff), 0);

    // The Source-to-Target scripts, none of them for the unchecked view.
    const QString scripts = ScriptsText(view->ScriptRows[0]);
    EXPECT_FALSE(scripts.contains(QStringLiteral("vNew"))) << scripts.toStdString();
    road::ExpectGolden(scripts, QStringLiteral("workflow-renamed.0.txt"));

    // ---- saved and opened again: the view stays excluded ----
    ASSERT_TRUE(project->SaveProject(false));
    EXPECT_EQ(project->GetFileName(), file);
    {
        kv::TMemIniFile saved(file);
        EXPECT_EQ(saved.ReadString(QStringLiteral("SourceExludedObjects"), QStringLiteral("Item_0"), QString()),
                  exclusionKey);
    }
    ASSERT_TRUE(Container->CloseAll());
    ASSERT_EQ(Container->Count(), 0);
    InWizard([this, file] { Main->OpenProjectFile(file); }, [&](TfmCompareWizard *wizard) {
        TCompareProjectModel *again = wizard->Project();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->GetOptions()->GetExcludedObjects(0).contains(exclusionKey));
        EXPECT_TRUE(again->GetCompareOptions()->GetShowObjectsList());
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        {
            auto closer = CloseWhenDone();
            wizard->NextButton()->click();
        }
        ASSERT_EQ(wizard->GetActivePage(), 2) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        // The excluded view is not offered again, and its item stays out.
        EXPECT_FALSE(SummaryNames(wizard).join(QLatin1Char('\n')).contains(unchecked));
        bool found = false;
        TkvlCompareCollectionsList *collections = again->GetRootItem()->Collections.get();
        for (int i = 0; i < collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = collections->GetItems(i);
            for (int j = 0; j < collection->Count(); ++j) {
                TkvlCompareItem *item = collection->GetItems(j);
                if (TCompareProjectModel::GetExclusionKey(item, 0) == exclusionKey) {
                    found = true;
                    EXPECT_TRUE(item->IsExcluded());
                }
            }
        }
        EXPECT_TRUE(found);
        Answer = mrNo;
        wizard->reject();
    });
}

TEST_F(WholeWorkflow, TheScriptsRunInTheScriptEditorAndTheRecompareFollowsTheTarget)
{
    const QString pair = FixtureText(QStringLiteral("wizard-renamed-2012.fixture"));
    const QString unchecked = QStringLiteral("dbo.vNew");
    m_fileToOpen = WriteProjectFile();
    TCompareProjectModel *project = nullptr;
    // The comparison as the first test makes it: the renamed table taken
    // for one, the view only in the source unchecked.
    InWizard([this] { Main->OpenProjectFile(m_fileToOpen); }, [&](TfmCompareWizard *wizard) {
        project = wizard->Project();
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        TBaseAddOptionsFrame *more = wizard->CompareOptionsFrm->AddOptionsFrame;
        ASSERT_NE(more, nullptr);
        more->chShowObjectList->click();
        more->cbAnalyzeRename->click();
        auto closer = CloseWhenDone();
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 2) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        QStandardItem *node = nullptr;
        for (QStandardItem *candidate : wizard->OnlySourceModel->AllNodes())
            if (candidate->parent() && candidate->text() == unchecked)
                node = candidate;
        ASSERT_NE(node, nullptr);
        wizard->OnlySourceModel->CheckItem(node)->setCheckState(Qt::Unchecked);
        wizard->NextButton()->click();
        ASSERT_EQ(wizard->GetActivePage(), 3) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(wizard->NextButton()->text(), QStringLiteral("&Compare"));
        wizard->NextButton()->click();
    });
    if (HasFatalFailure())
        return;
    ASSERT_NE(project, nullptr);
    auto *view = qobject_cast<TfmProjectView *>(project->GetViewForm());
    ASSERT_NE(view, nullptr);
    road::ExpectGolden(ScriptsText(view->ScriptRows[0]), QStringLiteral("workflow-renamed.0.txt"));

    // The statements the editor runs, and the grant whose failure is
    // injected: the first one, on which no later statement depends.
    view->SetDirection(0);
    const QString script = view->BuildScriptText(false);
    TMSParser parser;
    parser.ParseText(script);
    QStringList others;
    int grantIndex = -1;
    for (int i = 0; i < parser.GetStatementCount(); ++i) {
        const TBaseStatement *statement = parser.GetStatement(i);
        if (!statement || statement->SkipExecution())
            continue;
        const QString line = WorkflowCodeLine(statement->GetText());
        if (grantIndex < 0 && line.startsWith(QLatin1String("GRANT ")))
            grantIndex = statement->GetIndex();
        else
            others << line;
    }
    ASSERT_GE(grantIndex, 0);
    kv::FixtureFault grant;
    grant.kind = kv::FixtureFault::Error;
    grant.database = QStringLiteral("RoadB");
    grant.match = QRegularExpression(QStringLiteral("^GRANT "));
    grant.number = 4604;
    grant.text = QStringLiteral("There is no such user or group 'diff_user'.");
    Target->Model().InjectFault(grant);
    TEnvConfirmations confirmations;
    confirmations.setFlag(encCloseProgress, true);
    confirmations.setFlag(encRefreshDatabase, true);
    SetConfirmations(confirmations);

    // ---- "Execute All Scripts": the grant's error answered "Ignore" ----
    // Any other error is a refusal of the strict target, which no answer
    // may hide: it fails the test and aborts the run.
    QStringList asked;
    TWorkflowTicker presser(10, [&] {
        auto *dialog = qobject_cast<TfmScriptError *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        const QString statement = dialog->frmCurrentSql->GetText();
        asked << statement;
        const bool isGrant = WorkflowCodeLine(statement).startsWith(QLatin1String("GRANT "));
        if (!isGrant)
            ADD_FAILURE() << "the target refused: " << statement.toStdString() << "\n"
                          << dialog->meWarning->toPlainText().toStdString();
        if (auto *button = dialog->ButtonsFrame->findChild<QPushButton *>(
                QLatin1String(isGrant ? "bIgnore" : "bAbortAndRollback")))
            button->click();
        else
            dialog->reject();
    });
    Target->Model().ClearJournal();
    Questions.clear();
    ASSERT_TRUE(view->aExecuteAllScripts->isEnabled());
    view->aExecuteAllScripts->trigger();
    EXPECT_FALSE(project->GetScriptExecuting());
    EXPECT_EQ(asked.size(), 1) << asked.join(QLatin1Char('\n')).toStdString();

    // Every other statement went to the target, in order, and the run
    // committed: the full-text statements at the end run outside a
    // transaction, after the commit of what came before them.
    QStringList batches;
    for (const QString &batch : BatchesSince(*Target, 0))
        batches << WorkflowCodeLine(batch);
    int found = 0;
    for (const QString &batch : batches)
        if (found < others.size() && batch == others[found])
            ++found;
    EXPECT_EQ(found, others.size()) << "missing from the journal: " << others.value(found).toStdString();
    const QStringList journal = road::Journal(*Target, QStringLiteral("RoadB"));
    const int commit = int(journal.lastIndexOf(QStringLiteral("commit")));
    ASSERT_GE(commit, 0) << journal.join(QLatin1Char('\n')).toStdString();
    for (const QString &after : journal.mid(commit + 1))
        EXPECT_TRUE(WorkflowCodeLine(after).contains(QLatin1String(" FULLTEXT "))) << after.toStdString();
    EXPECT_FALSE(journal.contains(QStringLiteral("rollback")));
    EXPECT_TRUE(Asked(mtCustom).contains(QStringLiteral("Script Executed with 1 Error(s)")) ||
                Asked(mtInformation).contains(QStringLiteral("Script Executed with 1 Error(s)")));

    // The window stays open with the grant's message, named by its index.
    auto *editor = qobject_cast<TfmScriptEditor *>(project->GetForms()->FindForm(pfkScriptEditor));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->HasExecutionMessages());
    EXPECT_EQ(editor->stScript->PanelText(2), QStringLiteral("Script Executed with 1 Error(s)"));
    const QAbstractItemModel *messages = editor->tlMessages->model();
    ASSERT_EQ(messages->rowCount(), 1);
    EXPECT_EQ(messages->index(0, 0).data().toString(), QString::number(grantIndex));
    EXPECT_EQ(messages->index(0, 1).data().toString(), QStringLiteral("Error"));
    EXPECT_TRUE(messages->index(0, 2).data().toString().contains(QStringLiteral("diff_user")));

    // ---- the target as the script left it; the view offers the recompare ----
    // The script holds statements of kinds that no one object kind stands
    // for (users, types, sequences, keys, Service Broker objects, SET
    // options): every kind of the comparison counts as touched.
    ASSERT_TRUE(project->GetScriptsExecuted());
    const TkvlObjectTypeSet touched = project->GetTouchedTypes();
    TkvlObjectTypeSet every;
    project->GetRootItem()->GetChildObjectTypes(every);
    EXPECT_FALSE(touched.IsEmpty());
    EXPECT_EQ(touched.GetDisplayText(), every.GetDisplayText());
    const size_t mark = Target->Model().Journal().size();
    EXPECT_GT(AddPostScriptRules(Target->Model(), pair, {QStringLiteral("vNew")}), 50);
    Questions.clear();
    Answer = mrYes;
    {
        auto closer = CloseWhenDone();
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(view, &activate);
        EXPECT_TRUE(PumpUntilDone([&] {
            return !Questions.empty() && !project->GetScriptsExecuted() && project->GetTouchedTypes().IsEmpty() &&
                   !QApplication::activeModalWidget();
        }));
    }
    ASSERT_EQ(Asked(mtConfirmation).size(), 1) << Asked(mtError).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Asked(mtConfirmation).first().startsWith(
        QStringLiteral("The following database objects have been changed.")));
    EXPECT_EQ(Questions.front().Details, QStringLiteral("Modified objects: ") + touched.GetDisplayText());
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('\n')).toStdString();

    // The catalogs read again are those of the touched kinds.
    const QStringList reread = BatchesSince(*Target, mark);
    const std::pair<TkvlObjectType, const char *> catalogs[] = {
        {otTableList, "o.type in ('U', 'S')"}, {otViewList, "WHERE o.type = 'V'"},
        {otProcedureList, "1 AS number, c.definition"}, {otUDFList, "o.type IN ('FN'"},
        {otRuleList, "o.type = 'R'"}, {otSynonymList, "sys.synonyms"}, {otSequenceList, "o.start_value"},
        {otSchemaList, "sys.schemas"}};
    for (const auto &[kind, text] : catalogs)
        EXPECT_EQ(!reread.filter(QString::fromLatin1(text)).isEmpty(), touched.Contains(kind)) << text;

    // Their objects are now identical; the unchecked view stays out.
    ASSERT_EQ(project->GetViewForm(), view);
    QStringList differing;
    bool viewExcluded = false;
    TkvlCompareCollectionsList *collections = project->GetRootItem()->Collections.get();
    for (int i = 0; i < collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j) {
            TkvlCompareItem *item = collection->GetItems(j);
            if (item->State == csDifferent || item->State == csSourceOnly || item->State == csTargetOnly)
                differing << item->GetFullName() + QStringLiteral(" ") + item->GetStateCaption();
            viewExcluded = viewExcluded || (item->GetFullName() == unchecked && item->IsExcluded());
        }
    }
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(viewExcluded);
    TResultNode *top = view->TreeModel->TopNodes().front().get();
    for (const char *group : {"Different", "Only source", "Only target"}) {
        TResultNode *node = FindNode(top, QString::fromLatin1(group));
        ASSERT_NE(node, nullptr) << group;
        EXPECT_TRUE(node->Children.empty()) << group << "\n" << view->TreeModel->DumpTree().toStdString();
    }
}
