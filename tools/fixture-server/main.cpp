// fixture-server: serves a fixture file over TDS on 127.0.0.1.
//   fixture-server --fixture FILE [--port N] [--journal FILE]
// Port 0 (the default) picks a free port; the port is printed on stdout.

#include "tools/fixture-server/FixtureServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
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
    try {
        auto model = kv::FixtureModel::FromFile(parser.value(fixture));
        if (parser.isSet(journal))
            model->SetJournalFile(parser.value(journal));
        kv::FixtureServer server(model);
        const quint16 p = server.Start(quint16(portNumber));
        std::printf("%u\n", unsigned(p));
        std::fflush(stdout);
        std::signal(SIGINT, onSignal);
        std::signal(SIGTERM, onSignal);
        while (!g_stop)
            pause();
        server.Stop();
    } catch (const Exception &e) {
        std::fprintf(stderr, "fixture-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
