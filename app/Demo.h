#pragma once

// The demo comparison. A start with --demo, or a start without a project
// file on a machine where no server is configured yet (an empty recent
// list and no host in either side's last connection), serves the two demo
// databases of demo.fixture with the fixture server, a child process of
// the program, and takes a new, unsaved project through the compare
// wizard into its project view. KELVANE_DEMO=0 turns the start without a
// project file off; --demo always asks for the demo.
//
// The demo's login lives in memory only, and its connections leave the
// last connections as they were, so the next start on that machine opens
// the demo again. The child ends with the program: it is stopped when the
// program ends, and it ends by itself at the end of its standard input
// (the pipe from the program) or when the program dies.

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

class QTimer;
class TCompareProjectModel;
class TCompareProjectModelContainer;

// What decides whether a start opens the demo.
struct TDemoStartFacts {
    bool DemoSwitch = false;     // --demo among the arguments
    bool ProjectFile = false;    // a project file to open
    bool RecentProjects = false; // the recent list holds an entry
    bool SourceHost = false;     // the source's last connection names a host
    bool TargetHost = false;     // the target's last connection names a host
    QString DemoVariable;        // KELVANE_DEMO; null when it is not set
};

// --demo opens the demo; otherwise a start with no project file, no recent
// project and no host in either last connection does, unless KELVANE_DEMO
// is "0".
bool DemoWanted(const TDemoStartFacts &facts);

// The facts of this start: the program's arguments (without the program
// itself at 0 they would name no file), the container's recent list, the
// stored last connections and the environment.
TDemoStartFacts ReadDemoStartFacts(const QStringList &arguments, const TCompareProjectModelContainer &container);

// The arguments without --demo, for the main window, which opens the first
// parameter as a project file.
QStringList WithoutDemoSwitch(const QStringList &arguments);

// The port the fixture server prints on its first line: 1 to 65535 once a
// whole line naming one has arrived; 0 for a line that names no port (or
// more than 64 bytes without a line end); -1 while the line is not
// complete.
int ParseDemoServerPort(const QByteArray &output);

// The databases the demo compares.
inline const char *const DemoSourceDatabase = "KelvaneDemoSource";
inline const char *const DemoTargetDatabase = "KelvaneDemoTarget";

class TDemoComparison : public QObject
{
    Q_OBJECT
public:
    // The fixture server and the fixture beside the program file.
    explicit TDemoComparison(TCompareProjectModelContainer *container, QObject *parent = nullptr);
    // Stops the child (Stop).
    ~TDemoComparison() override;

    void SetServerProgram(const QString &path) { m_serverProgram = path; }
    void SetFixtureFile(const QString &path) { m_fixtureFile = path; }
    const QString &ServerProgram() const { return m_serverProgram; }
    const QString &FixtureFile() const { return m_fixtureFile; }
    // How long the child may take to print its port (milliseconds).
    void SetStartTimeout(int ms) { m_startTimeoutMs = ms; }

    // Starts the fixture server; the demo project opens once it has printed
    // its port. What keeps the demo from starting is said in a message
    // (ShowErrorDlg) and in the start-up log, and the program goes on
    // without it. Answers false when the child could not even be started.
    bool Start();
    // Ends the child: its standard input is closed, which ends it; one that
    // does not end within a few seconds is terminated, then killed.
    void Stop();

    // The port the child listens on; 0 before it printed one.
    quint16 Port() const { return m_port; }
    qint64 ServerProcessId() const { return m_process ? m_process->processId() : 0; }
    bool IsServerRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }
    // The demo project once it was opened; nullptr when it was closed.
    TCompareProjectModel *Project() const;
    // The text of the last failure; empty while none.
    const QString &Failure() const { return m_failure; }

signals:
    // The demo project's comparison ended in its project view.
    void DemoShown();
    // The demo could not start; the message has been shown.
    void DemoFailed(const QString &message);

private:
    void ReadPort();
    void ChildEnded();
    void Fail(const QString &reason);
    void OpenProject();
    // Fills the wizard's connection page and moves it on: Next connects,
    // Next runs both phases of the comparison.
    void DriveWizard();
    void CompareInWizard();

    TCompareProjectModelContainer *m_container = nullptr;
    QString m_serverProgram;
    QString m_fixtureFile;
    QString m_login;
    QString m_password;
    QProcess *m_process = nullptr;
    QTimer *m_startTimer = nullptr;
    QByteArray m_output;
    quint16 m_port = 0;
    int m_startTimeoutMs = 20000;
    bool m_stopping = false;
    bool m_opened = false;
    QString m_failure;
    TCompareProjectModel *m_project = nullptr;
};
