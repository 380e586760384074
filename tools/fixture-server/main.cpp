// fixture-server: serves a fixture file over TDS on 127.0.0.1.
//   fixture-server --fixture FILE [--port N] [--journal FILE]
// Port 0 (the default) picks a free port; the port is printed on stdout.
// Started with its standard input as a pipe (a child of a program), it
// ends at the end of that input and when its parent dies.

#include "tools/fixture-server/FixtureServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

// Without SA_RESTART, so that a signal ends a wait at once.
void catchSignal(int number)
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(number, &action, nullptr);
}

// A pipe or socket on standard input: a program started the server and
// holds the other end.
bool stdinIsPipe()
{
    struct stat st = {};
    return fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// Waits for a stop signal, or with `watchStdin` also for the end of
// standard input (what arrives on it is read and dropped).
void waitForStop(bool watchStdin)
{
    while (!g_stop) {
        if (!watchStdin) {
            pause();
            continue;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&input, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (input.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char buffer[512];
            const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return;
        }
    }
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A scripted SQL Server (TDS) for tests and demonstrations."));
    parser.addHelpOption();
    QCommandLineOption fixture(QStringLiteral("fixture"), QStringLiteral("The fixture file to serve."),
                               QStringLiteral("FILE"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1 (0: a free port)."),
                            QStringLiteral("N"), QStringLiteral("0"));
    QCommandLineOption journal(QStringLiteral("journal"),
                               QStringLiteral("Append every request to this file."), QStringLiteral("FILE"));
    parser.addOption(fixture);
    parser.addOption(port);
    parser.addOption(journal);
    parser.process(app);
    if (!parser.isSet(fixture)) {
        std::fprintf(stderr, "fixture-server: --fixture FILE is required\n");
        return 2;
    }
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!ok || portNumber > 65535) {
        std::fprintf(stderr, "fixture-server: bad port '%s'\n", qPrintable(parser.value(port)));
        return 2;
    }
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    // A child of a program lives no longer than the program: the parent's
    // death sends SIGTERM (and a parent already gone before this ends the
    // server at once).
    const bool tied = stdinIsPipe();
    if (tied) {
        const pid_t parent = getppid();
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }
    try {
        auto model = kv::FixtureModel::FromFile(parser.value(fixture));
        if (parser.isSet(journal))
            model->SetJournalFile(parser.value(journal));
        kv::FixtureServer server(model);
        const quint16 p = server.Start(quint16(portNumber));
        std::printf("%u\n", unsigned(p));
        std::fflush(stdout);
        waitForStop(tied);
        server.Stop();
    } catch (const Exception &e) {
        std::fprintf(stderr, "fixture-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
