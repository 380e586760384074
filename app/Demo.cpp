/*
 * Decides whether the program opens a demo comparison and runs it. A child server is started on a
 * fixture file and prints its port; a new project is then opened and its wizard driven by clicks
 * on Next. Start, ReadPort, OpenProject, DriveWizard and CompareInWizard follow one another
 * through process signals and timers, because the modal wizard blocks whoever opens it. m_port
 * stays 0 until the server has reported, which separates a failed start from a later end, and
 * m_process is null while no child is held.
 */
#include "app/Demo.h"

#include "app/BaseAddOptionsFrm.h"
#include "app/CompareProjectModel.h"
#include "app/CompareWizardF.h"
#include "app/ConnectFrame.h"
#include "app/ErrorHandler.h"
#include "app/ProjectContainer.h"
#include "app/SrvClasses.h"
#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/BaseClasses.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/DataAccessFixture.h"
#include "platform/Exception.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcKelvaneStartup)

namespace
{

const QString kDemoSwitch = QStringLiteral("--demo");

// Where a side's last connection is kept (as the project model keeps it).
QString DemoLastConnectionKey(int side)
{
    return KVLConsts()->GetRegistryKey() +
           (side == 0 ? QStringLiteral("\\LastConnection\\Source\\") : QStringLiteral("\\LastConnection\\Target\\"));
}

// Loads the settings into a temporary object, so no project's preferences are touched. A host of
// blanks counts as none, and so does a missing preferences class.
bool LastConnectionNamesHost(int side)
{
    const TConnectionPrefsClass prefsClass = RequireGlobalClasses().GetConnectionPrefsClass();
    if (!prefsClass)
        return false;
    const std::unique_ptr<TConnectionPrefs> prefs = prefsClass();
    prefs->SavePassword = false;
    prefs->LoadFromRegistry(DemoLastConnectionKey(side), false);
    return !prefs->Host.trimmed().isEmpty();
}

// No objects list and no renamed-object analysis: Next on the compare
// options page runs both phases. The options frames show it, so that what
// they store back says the same.
void LeaveOutListAndRenamed(TCompareProjectModel *project, QWidget *wizard)
{
    TkvlCompareOptions *options = project->GetCompareOptions();
    options->SetShowObjectsList(false);
    options->SetAnalyzeRenamedObjects(false);
    for (TBaseAddOptionsFrame *frame : wizard->findChildren<TBaseAddOptionsFrame *>())
        frame->LoadFromOptions();
}

} // namespace

// The switch wins over everything, even over a variable of "0". Other values of the variable force
// nothing: with "1" and a recent project the answer is still false. Without either, the demo is
// for a start with no project file, no recent projects and no known host on either side.
bool DemoWanted(const TDemoStartFacts &facts)
{
    if (facts.DemoSwitch)
        return true;
    if (facts.DemoVariable.trimmed() == QLatin1String("0"))
        return false;
    return !facts.ProjectFile && !facts.RecentProjects && !facts.SourceHost && !facts.TargetHost;
}

QStringList WithoutDemoSwitch(const QStringList &arguments)
{
    QStringList rest;
    for (int i = 0; i < arguments.size(); ++i) {
        // Entry 0 is the program itself and is kept whatever it says. {app, --demo, x} becomes
        // {app, x}, so x takes the place of the first parameter.
        if (i == 0 || arguments.at(i) != kDemoSwitch)
            rest << arguments.at(i);
    }
    return rest;
}

TDemoStartFacts ReadDemoStartFacts(const QStringList &arguments, const TCompareProjectModelContainer &container)
{
    TDemoStartFacts facts;
    // The search begins at 1 to pass over the program's own name.
    facts.DemoSwitch = arguments.indexOf(kDemoSwitch, 1) >= 0;
    // The main window opens the first parameter as a project file, unless
    // it is the jump list's switch.
    const QStringList rest = WithoutDemoSwitch(arguments);
    facts.ProjectFile = rest.size() > 1 && rest.at(1) != QLatin1String("--fromjumplist");
    facts.RecentProjects = !container.GetRecentProjects().isEmpty();
    facts.SourceHost = LastConnectionNamesHost(0);
    facts.TargetHost = LastConnectionNamesHost(1);
    if (qEnvironmentVariableIsSet("KELVANE_DEMO"))
        facts.DemoVariable = qEnvironmentVariable("KELVANE_DEMO");
    return facts;
}

// Answers the port, -1 while the first line is still incomplete, or 0 when the output can't be a
// port. "51234" gives -1, "51234\n" gives 51234, "70000\n" gives 0.
int ParseDemoServerPort(const QByteArray &output)
{
    const qsizetype end = output.indexOf('\n');
    // The limit of 64 bytes ends the waiting when a child prints a lot without a line break;
    // without it the answer would stay -1 until the start timer ran out.
    if (end < 0 || end > 64)
        return end < 0 && output.size() <= 64 ? -1 : 0;
    bool ok = false;
    const uint port = output.left(end).trimmed().toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? int(port) : 0;
}

// ---- the demo comparison ---------------------------------------------------

TDemoComparison::TDemoComparison(TCompareProjectModelContainer *container, QObject *parent)
    : QObject(parent), m_container(container)
{
    const QString folder = QCoreApplication::applicationDirPath();
    m_serverProgram = folder + QStringLiteral("/fixture-server");
    m_fixtureFile = folder + QStringLiteral("/demo.fixture");
}

TDemoComparison::~TDemoComparison()
{
    Stop();
}

TCompareProjectModel *TDemoComparison::Project() const
{
    // The stored pointer is only looked up in the container, not followed, so a project that has
    // been closed in the meantime gives null instead of a dangling pointer. Callers must ask again
    // after each return to the event loop.
    return m_project && m_container && m_container->IndexOf(m_project) >= 0 ? m_project : nullptr;
}

// True means that the start is under way, not that the server is ready; that shows later in
// ReadPort. A call while a child is held changes nothing and answers true.
bool TDemoComparison::Start()
{
    if (m_process)
        return true;
    // Cleared for each attempt, since Fail stays silent while an earlier reason is still stored.
    m_failure.clear();
    m_port = 0;
    m_output.clear();
    if (!QFileInfo(m_serverProgram).isExecutable()) {
        Fail(QStringLiteral("The program \"%1\" is missing.").arg(m_serverProgram));
        return false;
    }
    // The login comes from the fixture the server reads; it stays in memory.
    try {
        // The fixture is read here before a process exists, so a file without a login or without
        // one of the two databases fails at once with a clear reason. The first login declared is
        // used for both sides.
        const std::shared_ptr<kv::FixtureModel> model = kv::FixtureModel::FromFile(m_fixtureFile);
        if (model->Logins().empty())
            throw Exception(QStringLiteral("The fixture \"%1\" declares no login.").arg(m_fixtureFile));
        m_login = model->Logins().front().name;
        m_password = model->Logins().front().password;
        for (const char *database : {DemoSourceDatabase, DemoTargetDatabase}) {
            if (!model->HasDatabase(QString::fromLatin1(database)))
                throw Exception(QStringLiteral("The fixture \"%1\" has no database %2.")
                                    .arg(m_fixtureFile, QString::fromLatin1(database)));
        }
    } catch (const std::exception &e) {
        Fail(QString::fromUtf8(e.what()));
        return false;
    }

    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // The standard input stays a pipe from this program: its end tells the
    // child to end.
    m_process->setInputChannelMode(QProcess::ManagedInputChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, [this] { ReadPort(); });
    connect(m_process, &QProcess::finished, this, [this] { ChildEnded(); });
    // QProcess does not emit finished for a program that never started, so that one error is led
    // to ChildEnded here. A crash emits finished as well and must not be handled twice.
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            ChildEnded();
    });
    // One timer serves all attempts. On timeout it acts only while a child is held that has
    // reported no port.
    if (!m_startTimer) {
        m_startTimer = new QTimer(this);
        m_startTimer->setSingleShot(true);
        connect(m_startTimer, &QTimer::timeout, this, [this] {
            if (m_port == 0 && m_process) {
                // Stopping comes first, so the child is gone before the error dialog shows.
                Stop();
                Fail(QStringLiteral("The fixture server did not report its port in time."));
            }
        });
    }
    // Port 0 names no fixed port; the one in use comes back through the standard output.
    m_process->start(m_serverProgram, {QStringLiteral("--fixture"), m_fixtureFile, QStringLiteral("--port"),
                                       QStringLiteral("0")});
    m_startTimer->start(m_startTimeoutMs);
    return true;
}

// Ends the child in three steps, each harder than the last: closed input for 3 seconds, terminate
// for 2, kill for 2. The caller can therefore be blocked for about 7 seconds.
void TDemoComparison::Stop()
{
    if (m_startTimer)
        m_startTimer->stop();
    if (!m_process)
        return;
    // waitForFinished can emit finished from within this function; the flag keeps ChildEnded from
    // taking the wanted end for a failure and releasing the same process.
    m_stopping = true;
    QProcess *process = m_process;
    if (process->state() != QProcess::NotRunning) {
        process->closeWriteChannel();
        if (!process->waitForFinished(3000)) {
            process->terminate();
            if (!process->waitForFinished(2000)) {
                process->kill();
                process->waitForFinished(2000);
            }
        }
    }
    qCInfo(lcKelvaneStartup) << "demo: fixture server stopped";
    m_process = nullptr;
    process->disconnect(this);
    // Deleted later and not at once, because Stop can run inside a signal of this very process, as
    // when ReadPort rejects the output.
    process->deleteLater();
    m_stopping = false;
}

void TDemoComparison::ReadPort()
{
    if (!m_process)
        return;
    // Output can arrive in pieces, so it is collected until a whole line is there. Later output is
    // still read, which keeps the pipe from filling up.
    m_output += m_process->readAllStandardOutput();
    if (m_port != 0)
        return;
    const int port = ParseDemoServerPort(m_output);
    if (port < 0)
        return;
    if (port == 0) {
        Stop();
        Fail(QStringLiteral("The fixture server printed no port."));
        return;
    }
    m_port = quint16(port);
    m_startTimer->stop();
    qCInfo(lcKelvaneStartup).noquote() << QStringLiteral("demo: fixture server %1 listens on port %2")
                                              .arg(m_process->processId())
                                              .arg(m_port);
    // Out of this slot: the wizard runs modally.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { OpenProject(); }); });
}

void TDemoComparison::ChildEnded()
{
    // Covers a wanted stop and a child that has already been let go.
    if (m_stopping || !m_process)
        return;
    QString reason = m_process->error() == QProcess::FailedToStart
                         ? QStringLiteral("The program \"%1\" cannot be started: %2")
                               .arg(m_serverProgram, m_process->errorString())
                         : QStringLiteral("The fixture server ended (exit code %1).").arg(m_process->exitCode());
    const QString errors = QString::fromLocal8Bit(m_process->readAllStandardError()).trimmed();
    // Only the last 2000 characters are kept, so that a long log does not flood the message.
    if (!errors.isEmpty())
        reason += QLatin1Char('\n') + errors.right(2000);
    m_startTimer->stop();
    QProcess *process = m_process;
    // Released before Fail is called, so Start can begin a new child afterwards.
    m_process = nullptr;
    process->disconnect(this);
    process->deleteLater();
    // A server that ends after the demo opened leaves the project without
    // its databases; only a failed start is the demo's failure.
    if (m_port == 0)
        Fail(reason);
    else
        qCWarning(lcKelvaneStartup).noquote() << "demo:" << reason;
}

void TDemoComparison::Fail(const QString &reason)
{
    // The first reason is the one reported; failures that follow from it add no second dialog.
    if (!m_failure.isEmpty())
        return;
    m_failure = reason;
    const QString message = QStringLiteral("The demo comparison cannot start.\n%1").arg(reason);
    qCWarning(lcKelvaneStartup).noquote() << "demo:" << message;
    emit DemoFailed(message);
    ShowErrorDlg(message);
}

void TDemoComparison::OpenProject()
{
    // Once opened, the demo is not opened again by this object. A port of 0 means that the server
    // has not reported yet.
    if (m_opened || !m_container || m_port == 0)
        return;
    if (m_container->IsOpening()) {
        // Another project shows its wizard: the demo waits for it.
        QTimer::singleShot(200, this, [this] { RunGuarded([this] { OpenProject(); }); });
        return;
    }
    // Set only after the wait above, since the retry calls this function again and would otherwise
    // return at the first check.
    m_opened = true;
    // The wizard shows modally from here on; the next turn of its event
    // loop fills and moves it.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { DriveWizard(); }); });
    m_container->OpenProject(QString(), nullptr, QString());
    // Reached after the wizard has closed. Project() is null when DriveWizard never took a project
    // or the project is gone, and a project without a view was not completed, so neither counts as
    // shown.
    if (TCompareProjectModel *project = Project(); project && project->GetProjectView()) {
        qCInfo(lcKelvaneStartup) << "demo shown";
        emit DemoShown();
    }
}

void TDemoComparison::DriveWizard()
{
    // By the time this runs the wizard may already be closed, in which case nothing is driven.
    if (!m_container || !m_container->IsOpening() || m_container->Count() == 0)
        return;
    // The project being opened is taken to be the last one in the container; the cast below makes
    // sure that it has a compare wizard.
    TCompareProjectModel *project = m_container->GetProject(m_container->Count() - 1);
    auto *wizard = dynamic_cast<TfmCompareWizard *>(project->GetWizard());
    if (!wizard)
        return;
    m_project = project;
    // Must come before Next connects, so the demo's server and login do not replace the
    // connections remembered for the user.
    project->SetStoresLastConnections(false);
    LeaveOutListAndRenamed(project, wizard);

    const QString databases[2] = {QString::fromLatin1(DemoSourceDatabase), QString::fromLatin1(DemoTargetDatabase)};
    IWizardConnectionFrame *frames[2] = {wizard->SourceConnection, wizard->TargetConnection};
    TConnectionPrefs *prefs[2] = {project->GetSourcePrefs(), project->GetTargetPrefs()};
    for (int side = 0; side < 2; ++side) {
        // The port follows the host after a comma, the form SQL Server clients use, so the
        // separate Port field has to be empty.
        prefs[side]->Host = QStringLiteral("127.0.0.1,%1").arg(m_port);
        prefs[side]->Port.clear();
        prefs[side]->Database = databases[side];
        prefs[side]->NTAuth = false;
        prefs[side]->Login = m_login;
        prefs[side]->Password = m_password;
        prefs[side]->SavePassword = false;
        if (auto *frame = dynamic_cast<TfrmConnection *>(frames[side])) {
            // The preferences were set behind the frame's back; without this the edits would still
            // show the old values. The marks are then cleared because nobody typed them.
            frame->LoadFromPrefs();
            frame->SetLoginChanged(false);
            frame->SetPasswordChanged(false);
        }
    }
    // Next connects both sides; an error stays on the connection page with
    // its message, as it would for the user.
    wizard->NextButton()->click();
    // Page 1 is Compare Options. Still being on another page means that the connecting did not
    // succeed, and the wizard is left to the user.
    if (wizard->GetActivePage() != 1)
        return;
    // The comparison starts from a new turn of the event loop, after this click and its page
    // change are done.
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { CompareInWizard(); }); });
}

void TDemoComparison::CompareInWizard()
{
    // Everything is checked again, because the user could have closed the wizard or changed the
    // page since DriveWizard queued this call.
    TCompareProjectModel *project = Project();
    if (!project)
        return;
    auto *wizard = dynamic_cast<TfmCompareWizard *>(project->GetWizard());
    if (!wizard || wizard->GetActivePage() != 1)
        return;
    // The last step: Next runs both phases, and the project view follows.
    // The progress closes by itself when the run ends without an error, so
    // that the demo ends in its project view; the setting stays as it was.
    LeaveOutListAndRenamed(project, wizard);
    const TEnvConfirmations confirmations = AppSettings ? AppSettings->GetConfirmations() : TEnvConfirmations();
    // The flag is added to the user's confirmations with an or, so the others keep their values
    // during the run.
    if (AppSettings)
        AppSettings->SetConfirmations(confirmations | encCloseProgress);
    // A destructor puts the old confirmations back, so they return even when the click below
    // throws. It runs at the end of this function, after the click has returned.
    struct TRestore {
        TEnvConfirmations confirmations;
        ~TRestore()
        {
            if (AppSettings)
                AppSettings->SetConfirmations(confirmations);
        }
    } restore{confirmations};
    wizard->NextButton()->click();
}
