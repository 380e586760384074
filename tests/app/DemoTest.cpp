// The demo comparison: the start rules; the demo itself in this process
// with the real wizard, project view and a fixture-server child (every row
// of its Source-to-Target list runs through "Execute Selected Scripts" on
// the strict target, and the recompare it offers finds the same
// differences; the last connections stay as they were); a missing
// fixture-server; and the program itself, started as a process with empty
// home and XDG folders, killed with SIGKILL and started again (offscreen,
// and on a real X server under xvfb-run as the CTest entry DemoUnderXvfb).

#include "AppTestSupport.h"

#include "app/CompareProjectModel.h"
#include "app/CompareWizardF.h"
#include "app/Demo.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "app/ProgressViewF.h"
#include "app/ProjectContainer.h"
#include "app/ProjectViewF.h"
#include "app/ProjectViewScripts.h"
#include "app/SrvClasses.h"
#include "app/kvlSaveTemplateDlgF.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseScriptExecuter.h"
#include "compare/BaseClasses.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/OptClasses.h"
#include "gui/ScriptErrorFm.h"
#include "gui/vtDialogs.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

// KV_BINARY_DIR and KV_FIXTURES_DIR have to expand to string literals, because they are joined to
// the rest of the path at compile time. The tests therefore run the binaries of the build tree
// they were configured for.
const QString kDemoProgram = QStringLiteral(KV_BINARY_DIR "/kelvane");
const QString kDemoServerProgram = QStringLiteral(KV_BINARY_DIR "/fixture-server");
const QString kDemoFixtureFile = QStringLiteral(KV_FIXTURES_DIR "/../../resources/demo/demo.fixture");

// Whether the process runs (a zombie has ended; only its parent has not
// read its status yet).
bool DemoProcessAlive(qint64 pid)
{
    // The file disappears once the process has been reaped, so a failed open means that it has
    // ended.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself contain spaces or ")", so the search
    // runs from the end. In "812 (fixture-server) Z 1" the last ")" is at 19 and the state letter
    // at 21.
    const qsizetype close = text.lastIndexOf(')');
    // Text without a ")" counts as running. If the process vanishes between the open and the read,
    // a polling caller simply asks once more and then finds no file.
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// Whether the process has ended within 10 s.
bool DemoProcessGone(qint64 pid)
{
    // qWaitFor keeps the event loop turning between the checks, so a QProcess of this test can
    // notice meanwhile that its own child has ended.
    return QTest::qWaitFor([pid] { return !DemoProcessAlive(pid); }, 10000);
}

// ---- the start rules -------------------------------------------------------

TEST(DemoStartRules, WhichStartsOpenTheDemo)
{
    struct Case {
        const char *name;
        TDemoStartFacts facts;
        bool demo;
    };
    // A null variable leaves DemoVariable null, which stands for "not set". An empty string gives
    // an empty but non-null value, so the table can tell the two apart.
    const auto facts = [](bool demoSwitch, bool file, bool recent, bool sourceHost, bool targetHost,
                          const char *variable) {
        TDemoStartFacts f;
        f.DemoSwitch = demoSwitch;
        f.ProjectFile = file;
        f.RecentProjects = recent;
        f.SourceHost = sourceHost;
        f.TargetHost = targetHost;
        if (variable)
            f.DemoVariable = QString::fromLatin1(variable);
        return f;
    };
    // The rows fix the precedence. The switch wins over a configured machine and over the variable
    // set to "0". Without the switch, a project file, a recent project or a host on either side is
    // enough by itself to decline. Of the values tried for the variable, "0" declines, while "1"
    // and the empty string behave as if it were not set.
    const Case cases[] = {
        {"nothing configured", facts(false, false, false, false, false, nullptr), true},
        {"--demo", facts(true, false, false, false, false, nullptr), true},
        {"--demo on a configured machine", facts(true, false, true, true, true, nullptr), true},
        {"--demo with KELVANE_DEMO=0", facts(true, false, false, false, false, "0"), true},
        {"a recent project", facts(false, false, true, false, false, nullptr), false},
        {"a host in the source's last connection", facts(false, false, false, true, false, nullptr), false},
        {"a host in the target's last connection", facts(false, false, false, false, true, nullptr), false},
        {"a project file", facts(false, true, false, false, false, nullptr), false},
        {"KELVANE_DEMO=0", facts(false, false, false, false, false, "0"), false},
        {"KELVANE_DEMO=1", facts(false, false, false, false, false, "1"), true},
        {"KELVANE_DEMO empty", facts(false, false, false, false, false, ""), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DemoWanted(c.facts), c.demo) << c.name;
}

// The switch is taken out and the other arguments keep their order. Left in, it would reach the
// main window beside "p.vqx".
TEST(DemoStartRules, TheMainWindowNeverSeesTheSwitch)
{
    EXPECT_EQ(WithoutDemoSwitch({"kelvane", "--demo", "p.vqx"}), QStringList({"kelvane", "p.vqx"}));
    EXPECT_EQ(WithoutDemoSwitch({"kelvane"}), QStringList({"kelvane"}));
}

// There are three kinds of answer: the port, -1 while the line is still incomplete, and 0 for a
// line that can give no port. "4123" without a line end is -1, because a further "4" may still
// arrive and make it 41234.
TEST(DemoStartRules, ThePortIsTheServersFirstLine)
{
    const std::pair<const char *, int> cases[] = {
        {"41234\n", 41234}, {" 1433 \r\n", 1433}, {"41234\nmore", 41234}, {"4123", -1}, {"", -1},
        {"0\n", 0},         {"65536\n", 0},        {"-1\n", 0},           {"port\n", 0},
    };
    for (const auto &[output, port] : cases)
        EXPECT_EQ(ParseDemoServerPort(QByteArray(output)), port) << output;
    // 65 digits without a line end give 0 and not -1, so a caller does not wait forever for a
    // server that writes one endless line.
    EXPECT_EQ(ParseDemoServerPort(QByteArray(65, '1')), 0);
}

// Fixture for reading the start facts. It gives each test its own settings object and an
// environment without KELVANE_DEMO, so that a value set on the developer's machine cannot decide
// the result.
class TDemoFactsTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        m_oldVariable = qgetenv("KELVANE_DEMO");
        // Presence is kept apart from the value, because a variable that is set but empty has to
        // come back as set but empty.
        m_hadVariable = qEnvironmentVariableIsSet("KELVANE_DEMO");
        qunsetenv("KELVANE_DEMO");
        AppSettings = new TAppSettings();
    }
    void TearDown() override
    {
        delete AppSettings;
        AppSettings = nullptr;
        // A variable that was not there before is not removed here, so a test that sets it has to
        // clear it again itself.
        if (m_hadVariable)
            qputenv("KELVANE_DEMO", m_oldVariable);
        TShellTest::TearDown();
    }
    // Stores a last connection of a side with that host.
    static void StoreLastHost(int side, const QString &host)
    {
        // A throwaway project model does the writing. The side is chosen by which of its two prefs
        // objects is passed to SaveLastConnection. The database name is filled in even when the
        // host is empty, so an entry without a host still has some content.
        TCompareProjectModel project;
        TConnectionPrefs *prefs = side == 0 ? project.GetSourcePrefs() : project.GetTargetPrefs();
        prefs->Host = host;
        prefs->Database = QStringLiteral("Db");
        project.SaveLastConnection(prefs);
    }

private:
    QByteArray m_oldVariable;
    bool m_hadVariable = false;
};

TEST_F(TDemoFactsTest, TheFactsComeFromTheArgumentsTheRecentListTheLastConnectionsAndTheEnvironment)
{
    {
        // Each stage builds a new container after the stored connections have changed, so that
        // nothing an earlier container holds can answer for the new state.
        TCompareProjectModelContainer container;
        const TDemoStartFacts facts = ReadDemoStartFacts({"kelvane"}, container);
        EXPECT_FALSE(facts.DemoSwitch || facts.ProjectFile || facts.RecentProjects || facts.SourceHost ||
                     facts.TargetHost);
        EXPECT_TRUE(facts.DemoVariable.isNull());
        EXPECT_TRUE(DemoWanted(facts));
        EXPECT_TRUE(ReadDemoStartFacts({"kelvane", "--demo"}, container).DemoSwitch);
        EXPECT_TRUE(ReadDemoStartFacts({"kelvane", "p.vqx"}, container).ProjectFile);
        // With both arguments given, both facts are reported. Reading does not settle which one
        // wins; that is left to DemoWanted.
        EXPECT_TRUE(ReadDemoStartFacts({"kelvane", "--demo", "p.vqx"}, container).ProjectFile);
        // Another switch must not be taken for a project file, or a start from the jump list would
        // lose the demo.
        EXPECT_FALSE(ReadDemoStartFacts({"kelvane", "--fromjumplist"}, container).ProjectFile);
        qputenv("KELVANE_DEMO", "0");
        EXPECT_FALSE(DemoWanted(ReadDemoStartFacts({"kelvane"}, container)));
        qunsetenv("KELVANE_DEMO");
    }
    // A last connection without a host counts as none.
    StoreLastHost(0, QString());
    {
        TCompareProjectModelContainer container;
        EXPECT_FALSE(ReadDemoStartFacts({"kelvane"}, container).SourceHost);
    }
    // A host for the target alone must leave SourceHost false, which shows that the sides are not
    // mixed up. It is still enough to decline the demo.
    StoreLastHost(1, QStringLiteral("db.example"));
    {
        TCompareProjectModelContainer container;
        const TDemoStartFacts facts = ReadDemoStartFacts({"kelvane"}, container);
        EXPECT_FALSE(facts.SourceHost);
        EXPECT_TRUE(facts.TargetHost);
        EXPECT_FALSE(DemoWanted(facts));
    }
    StoreLastHost(0, QStringLiteral("db.example"));
    {
        TCompareProjectModelContainer container;
        EXPECT_TRUE(ReadDemoStartFacts({"kelvane"}, container).SourceHost);
    }
}

TEST_F(TDemoFactsTest, ARecentProjectCounts)
{
    const QString file = WriteFile(QStringLiteral("p.vqx"), QByteArray("x"));
    {
        // The inner scope ends this container before the next one is made, so the recent list seen
        // below must have been kept outside it.
        TCompareProjectModelContainer container;
        container.AddToRecent(file);
    }
    TCompareProjectModelContainer container;
    // Checked first, so that a list that was not stored is reported as that and not as a wrong
    // fact.
    ASSERT_FALSE(container.GetRecentProjects().isEmpty());
    EXPECT_TRUE(ReadDemoStartFacts({"kelvane"}, container).RecentProjects);
}

// ---- the demo in this process ----------------------------------------------

class TDemoRunTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        // A fixed set of providers keeps the run independent of what the machine has installed.
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        InitializeGuiLayer();
        RegisterProgressViewClasses();
        RegisterCompareWizardClass();
        RegisterSaveProjectDialog();
        RegisterProjectViewClass();
        AppSettings = new TAppSettings();
        // No summary box over the project view; the progress is left to the
        // demo.
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        // The flags are changed in a local copy and take effect with SetConfirmations.
        confirmations.setFlag(encSummary, false);
        confirmations.setFlag(encCloseProgress, false);
        AppSettings->SetConfirmations(confirmations);
        // Message boxes are answered here instead of waiting for a user, which would block the
        // test. Text and kind are recorded in the order asked. A confirmation gets
        // ConfirmationAnswer, which a test may change between its steps; the other kinds get OK.
        SetDialogAnswerer([this](TDialogQuestion &question) {
            Questions << question.Message;
            QuestionTypes << int(question.DlgType);
            return question.DlgType == mtConfirmation ? ConfirmationAnswer : int(mrOk);
        });
    }
    void TearDown() override
    {
        // The answerer holds a pointer to this fixture, so it has to be gone before the fixture
        // is.
        SetDialogAnswerer({});
        delete AppSettings;
        AppSettings = nullptr;
        ResetInstalledProviders();
        TShellTest::TearDown();
    }
    // The last connection of a side as stored.
    static QString StoredLastHost(int side)
    {
        // The connection is loaded into a new model, so the answer is what was stored and not what
        // the demo's own project holds in memory.
        TCompareProjectModel project;
        TConnectionPrefs *prefs = side == 0 ? project.GetSourcePrefs() : project.GetTargetPrefs();
        project.LoadLastConnection(prefs);
        return prefs->Host;
    }

    QStringList Questions;
    QList<int> QuestionTypes;
    int ConfirmationAnswer = int(mrOk);
};

// Runs in stages that build on each other: start the demo and check its project, check that
// nothing was stored, execute the whole list, take the recompare offer and compare the scripts,
// then close the project and see the server end.
TEST_F(TDemoRunTest, TheDemoOpensItsProjectViewRunsItsScriptAndFindsTheSameDifferencesAgain)
{
    if (!QFileInfo(kDemoServerProgram).isExecutable())
        GTEST_SKIP() << "fixture-server is not built";
    TCompareProjectModelContainer container;
    TDemoComparison demo(&container);
    demo.SetServerProgram(kDemoServerProgram);
    demo.SetFixtureFile(kDemoFixtureFile);
    // The spy is attached before Start, so a signal sent during the start is counted too.
    QSignalSpy shown(&demo, &TDemoComparison::DemoShown);
    ASSERT_TRUE(demo.Start());
    // The wait also ends on a failure, so the next check prints the demo's own message at once
    // instead of running into the two-minute limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() > 0 || !demo.Failure().isEmpty(); }, 120000));
    ASSERT_EQ(demo.Failure(), QString());
    // SetUp switched this flag off. It must still be off, whatever the demo did with its own
    // progress window.
    EXPECT_FALSE(AppSettings->GetConfirmations().testFlag(encCloseProgress));
    EXPECT_TRUE(Questions.isEmpty()) << Questions.join(QLatin1Char('\n')).toStdString();

    TCompareProjectModel *project = demo.Project();
    ASSERT_NE(project, nullptr);
    EXPECT_TRUE(project->IsNewProject());
    EXPECT_FALSE(project->GetWizard());
    EXPECT_EQ(project->GetSourceDatabase()->GetName(), QStringLiteral("KelvaneDemoSource"));
    EXPECT_EQ(project->GetTargetDatabase()->GetName(), QStringLiteral("KelvaneDemoTarget"));
    EXPECT_EQ(project->GetSourcePrefs()->Host, QStringLiteral("127.0.0.1,%1").arg(demo.Port()));
    EXPECT_FALSE(project->GetCompareOptions()->GetShowObjectsList());
    EXPECT_FALSE(project->GetCompareOptions()->GetAnalyzeRenamedObjects());
    auto *view = dynamic_cast<TfmProjectView *>(project->GetViewForm());
    ASSERT_NE(view, nullptr);
    // An empty list would make the final comparison worthless, since two empty lists are equal.
    ASSERT_GT(view->ScriptRows[0].Count(), 0);

    // The connections are the demo's alone: nothing was stored.
    EXPECT_EQ(StoredLastHost(0), QString());
    EXPECT_EQ(StoredLastHost(1), QString());
    const TDemoStartFacts facts = ReadDemoStartFacts({"kelvane"}, container);
    EXPECT_FALSE(facts.SourceHost || facts.TargetHost || facts.RecentProjects);

    // Source to Target through the list's own command: every row selected,
    // "Execute Selected Scripts", "Done!" and the recompare offer answered.
    // The strict target takes every statement.
    QStringList texts;
    // The texts are copied before the run, because the recompare fills the rows anew.
    for (const TScriptRow &row : view->ScriptRows[0].Rows())
        texts << row.Script;
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    confirmations.setFlag(encSuccessfulExecuted, true);
    confirmations.setFlag(encRefreshDatabase, true);
    // The recompare's progress closes by itself.
    confirmations.setFlag(encCloseProgress, true);
    AppSettings->SetConfirmations(confirmations);
    view->SetDirection(0);
    QList<int> all;
    for (int row = 0; row < view->tlScriptsM2T->model()->rowCount(); ++row)
        all << row;
    view->SelectScriptPositions(all);
    ASSERT_EQ(view->SelectedScriptPositions(), all);
    // Triggering a disabled action does nothing, so without this check a disabled command would
    // show up later as missing messages.
    ASSERT_TRUE(view->aExecuteScript->isEnabled());
    // A statement the target refuses would stop the run in its dialog:
    // answered "Abort" and reported.
    QStringList refused;
    // trigger() does not return while a dialog is open, so the answer has to come from within the
    // dialog's own event loop. The timer fires there every 20 ms.
    QTimer errorAnswerer;
    QObject::connect(&errorAnswerer, &QTimer::timeout, [&refused] {
        auto *dialog = qobject_cast<TfmScriptError *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        // The mark stops a later tick from answering, and recording, the same dialog twice while
        // it is closing.
        dialog->setProperty("answered", true);
        refused << dialog->meWarning->toPlainText();
        // If the button is not found the dialog is rejected, so that the run ends and does not
        // hang.
        if (auto *abort = dialog->ButtonsFrame->findChild<QPushButton *>(QStringLiteral("bAbortAndRollback")))
            abort->click();
        else
            dialog->reject();
    });
    errorAnswerer.start(20);
    // Cleared so that positions 0 and 1 below are the first two messages of this run. From here on
    // confirmations are answered "Yes", which accepts the recompare.
    Questions.clear();
    QuestionTypes.clear();
    ConfirmationAnswer = mrYes;
    view->aExecuteScript->trigger();
    errorAnswerer.stop();
    EXPECT_TRUE(refused.isEmpty()) << refused.join(QLatin1Char('\n')).toStdString();
    // This has to stop the test when it fails, because the lines below read the entries 0 and 1.
    ASSERT_GE(Questions.size(), 2) << Questions.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Questions.at(0), QStringLiteral("Done!"));
    EXPECT_EQ(QuestionTypes.at(0), int(mtInformation));
    EXPECT_TRUE(Questions.at(1).startsWith(QStringLiteral("The following database objects have been changed.")))
        << Questions.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QuestionTypes.contains(int(mtError))) << Questions.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Questions.join(QLatin1Char('\n')).contains(QStringLiteral("Error(s)")));
    // The offer was taken: the run's kinds were compared again.
    EXPECT_FALSE(project->GetScriptsExecuted());
    EXPECT_TRUE(project->GetTouchedTypes().IsEmpty());
    // The recompare must keep the same form. The view pointer is used again right below and would
    // dangle if the form had been replaced.
    ASSERT_EQ(project->GetViewForm(), view);
    QStringList again;
    for (const TScriptRow &row : view->ScriptRows[0].Rows())
        again << row.Script;
    // Compared text for text and in order, so a script that is missing, added or moved fails the
    // test.
    EXPECT_EQ(again, texts);

    // The child ends with the demo; the run's changes are not saved.
    const qint64 pid = demo.ServerProcessId();
    ASSERT_GT(pid, 0);
    // Closing a changed project asks whether to save it; "No" lets it close without a file. The
    // project goes before the server, so its connections are not cut off while it is still open.
    ConfirmationAnswer = int(mrNo);
    container.CloseAll();
    demo.Stop();
    EXPECT_FALSE(demo.IsServerRunning());
    EXPECT_TRUE(DemoProcessGone(pid));
}

TEST_F(TDemoRunTest, AMissingFixtureServerSaysSoAndOpensNothing)
{
    TCompareProjectModelContainer container;
    TDemoComparison demo(&container);
    demo.SetServerProgram(Path(QStringLiteral("no-such-fixture-server")));
    demo.SetFixtureFile(kDemoFixtureFile);
    QSignalSpy failed(&demo, &TDemoComparison::DemoFailed);
    // The failure is known before Start returns, so the signal, the message and the empty
    // container can be checked without waiting.
    EXPECT_FALSE(demo.Start());
    ASSERT_EQ(failed.count(), 1);
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions.front().startsWith(QStringLiteral("The demo comparison cannot start.")))
        << Questions.front().toStdString();
    // The message has to name the path that was tried, so that the user can see what is missing.
    EXPECT_TRUE(Questions.front().contains(QStringLiteral("no-such-fixture-server")));
    EXPECT_EQ(container.Count(), 0);
}

TEST_F(TDemoRunTest, AServerThatCannotServeTheFixtureSaysSo)
{
    if (!QFileInfo(kDemoServerProgram).isExecutable())
        GTEST_SKIP() << "fixture-server is not built";
    // A fixture the program can read but whose port is taken is not
    // needed: a broken fixture fails in the program before the child.
    const QString broken = WriteFile(QStringLiteral("broken.fixture"), QByteArray("login demo pw\nrule (\n"));
    TCompareProjectModelContainer container;
    TDemoComparison demo(&container);
    demo.SetServerProgram(kDemoServerProgram);
    demo.SetFixtureFile(broken);
    EXPECT_FALSE(demo.Start());
    ASSERT_EQ(Questions.size(), 1);
    EXPECT_TRUE(Questions.front().contains(QStringLiteral("broken.fixture"))) << Questions.front().toStdString();
    // No child may be left running when the fixture is refused.
    EXPECT_FALSE(demo.IsServerRunning());
    EXPECT_EQ(container.Count(), 0);
}

// ---- the program -----------------------------------------------------------

class TDemoProgramTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        // A skip in SetUp leaves out the test body, but TearDown still runs and then finds no
        // processes.
        if (!QFileInfo(kDemoProgram).isExecutable() || !QFileInfo(kDemoServerProgram).isExecutable())
            GTEST_SKIP() << "the program is not built";
        QDir().mkpath(Path("runtime"));
        // The XDG rules want the runtime folder open to its owner alone, and Qt warns about other
        // permissions.
        QFile::setPermissions(Path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The home folder is also the working directory of the program, so it has to exist before
        // the start.
        QDir().mkpath(Path("home"));
    }
    void TearDown() override
    {
        // A test may leave its program running. Those processes are killed and waited for before
        // the base class tears down what they were using.
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        TShellTest::TearDown();
    }
    // The fixture owns the returned process, so the caller must not delete it. Starts within one
    // test share the same home and XDG folders, which is how a second start sees what the first
    // one stored.
    QProcess *Start(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited "0" would keep the demo from opening.
        env.remove("KELVANE_DEMO");
        env.insert("HOME", Path("home"));
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("data"));
        env.insert("XDG_CACHE_HOME", Path("cache"));
        env.insert("XDG_DATA_DIRS", Path("sysdata"));
        env.insert("XDG_RUNTIME_DIR", Path("runtime"));
        // Under an X server (the DemoUnderXvfb entry of CTest) the program
        // draws on it; otherwise offscreen.
        env.insert("QT_QPA_PLATFORM",
                   QGuiApplication::platformName() == QLatin1String("xcb") ? "xcb" : "offscreen");
        // The tests follow the program through its start-up log lines, so that category has to be
        // switched on.
        env.insert("QT_LOGGING_RULES", "kelvane.startup.info=true");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(Path("home"));
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(program, arguments);
        // An EXPECT is used because gtest's ASSERT macros need a function that returns nothing.
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }
    // Waits up to two minutes for the text in the process's diagnostics.
    bool WaitForOutput(QProcess *process, const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (Output(process).contains(text))
                return true;
            // The output is read once more when the time is up or the process has ended, since the
            // text may have come in after the check above.
            if (timer.elapsed() > 120000 || process->state() == QProcess::NotRunning)
                return Output(process).contains(text);
            process->waitForReadyRead(100);
        }
    }
    QString Output(QProcess *process)
    {
        QByteArray &all = m_output[process];
        // Reading drains the channel, so the text is collected per process and stays available to
        // later calls. The whole buffer is decoded each time, which keeps a character intact that
        // was split between two reads.
        all += process->readAllStandardError();
        return QString::fromUtf8(all);
    }
    // The child's process id as the start-up logged it; 0 when not logged.
    qint64 ServerPid(QProcess *process)
    {
        const QString text = Output(process);
        // From "demo: fixture server 4711 listens on port 41234" this takes 4711.
        static const QRegularExpression line(QStringLiteral("demo: fixture server (\\d+) listens on port"));
        const QRegularExpressionMatch m = line.match(text);
        return m.hasMatch() ? m.captured(1).toLongLong() : 0;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::map<QProcess *, QByteArray> m_output;
};

TEST_F(TDemoProgramTest, AFreshStartOpensTheDemoAndItsServerDiesWithTheProgram)
{
    QProcess *first = Start(kDemoProgram, {});
    ASSERT_TRUE(WaitForOutput(first, QStringLiteral("kelvane.startup: demo shown"))) << Output(first).toStdString();
    const qint64 server = ServerPid(first);
    ASSERT_GT(server, 0) << Output(first).toStdString();
    EXPECT_TRUE(DemoProcessAlive(server));

    ::kill(pid_t(first->processId()), SIGKILL);
    first->waitForFinished(10000);
    // The server is not a child of this test, so the test cannot reap it. That is why a zombie
    // counts as gone.
    EXPECT_TRUE(DemoProcessGone(server)) << "fixture-server " << server << " outlived the program";

    // Nothing was stored that would count as a configured server: the next
    // start opens the demo again.
    QProcess *second = Start(kDemoProgram, {});
    EXPECT_TRUE(WaitForOutput(second, QStringLiteral("kelvane.startup: demo shown"))) << Output(second).toStdString();
    const qint64 secondServer = ServerPid(second);
    // This time the program is asked to end with SIGTERM, and its server has to go as well.
    second->terminate();
    second->waitForFinished(10000);
    // With no id logged there is no process to look for, and a check for 0 would pass without
    // showing anything.
    if (secondServer > 0) {
        EXPECT_TRUE(DemoProcessGone(secondServer));
    }
}

TEST_F(TDemoProgramTest, WithoutFixtureServerTheMainWindowComesUpWithAMessage)
{
    // The program alone in a folder of its own (fixture-server is looked
    // for beside it), with the demo's fixture.
    QTemporaryDir folder(QStringLiteral(KV_BINARY_DIR "/demo-test-XXXXXX"));
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.path() + QStringLiteral("/kelvane");
    // A hard link is enough and saves the copy; the copy serves where linking fails. A symbolic
    // link would not do, because the running program's path would resolve to the build folder,
    // where fixture-server is.
    if (::link(QFile::encodeName(kDemoProgram).constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(kDemoProgram, program));
    }
    // With the fixture in place, the server is the one thing the demo lacks.
    ASSERT_TRUE(QFile::copy(kDemoFixtureFile, folder.path() + QStringLiteral("/demo.fixture")));
    QProcess *process = Start(program, {QStringLiteral("--demo")});
    ASSERT_TRUE(WaitForOutput(process, QStringLiteral("The demo comparison cannot start.")))
        << Output(process).toStdString();
    EXPECT_TRUE(WaitForOutput(process, QStringLiteral("kelvane.startup: main window shown")));
    EXPECT_TRUE(Output(process).contains(QStringLiteral("fixture-server")));
    EXPECT_FALSE(Output(process).contains(QStringLiteral("demo shown")));
    // The message must not end the program. TearDown stops it.
    EXPECT_EQ(process->state(), QProcess::Running);
}

} // namespace
