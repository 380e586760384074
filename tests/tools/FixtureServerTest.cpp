// The fixture server as a program and as a server of several sessions.

#include "tools/fixture-server/FixtureServer.h"
#include "platform/OdbcConnection.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace kv;

namespace
{

const QString kProgram = QStringLiteral(KV_BINARY_DIR "/fixture-server");
const QString kSales = QStringLiteral(KV_FIXTURES_DIR "/sales.fixture");

DbConnectionSettings salesAt(quint16 port)
{
    DbConnectionSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("Secret#1");
    s.database = QStringLiteral("Sales");
    s.connectTimeoutSec = 5;
    s.commandTimeoutSec = 5;
    return s;
}

} // namespace

TEST(FixtureServerProgram, ServesAFixtureOnTheReportedPortAndJournals)
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("journal.txt"));
    QProcess p;
    p.start(kProgram, {QStringLiteral("--fixture"), kSales, QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--journal"), journal});
    ASSERT_TRUE(p.waitForStarted(5000));
    ASSERT_TRUE(p.waitForReadyRead(5000)) << p.readAllStandardError().toStdString();
    bool ok = false;
    const quint16 port = quint16(QString::fromUtf8(p.readLine()).trimmed().toUInt(&ok));
    ASSERT_TRUE(ok && port > 0);
    {
        OdbcConnection c(salesAt(port));
        c.Open();
        EXPECT_EQ(c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
    }
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 0);
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\tSales\tbatch\tSELECT 1\n"))) << text.toStdString();
}

TEST(FixtureServerProgram, RefusesABadFixtureWithItsLine)
{
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad.fixture"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("login sa pw\nrule ^x\n  rowcount many\nend\n");
    f.close();
    QProcess p;
    p.start(kProgram, {QStringLiteral("--fixture"), bad});
    ASSERT_TRUE(p.waitForFinished(5000));
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains(":3: expected: rowcount N"));
}

TEST(FixtureServer, SessionsAreServedAndRecordedApart)
{
    FixtureServer server(FixtureModel::FromFile(kSales));
    const quint16 port = server.Start();
    // A second server cannot take the same port.
    FixtureServer other(FixtureModel::FromFile(kSales));
    EXPECT_THROW(other.Start(port), EFixtureError);

    std::vector<std::thread> clients;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i) {
        clients.emplace_back([&, i] {
            try {
                OdbcConnection c(salesAt(port));
                c.Open();
                for (int k = 0; k < 5; ++k)
                    if (c.Query(QStringLiteral("SELECT id, name FROM dbo.Customers")).RowCount() != 3)
                        ++failures;
                c.Execute(QStringLiteral("PRINT %1").arg(i));
            } catch (const Exception &) {
                ++failures;
            }
        });
    }
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int> sessions;
    int batches = 0;
    for (const FixtureJournalEntry &e : server.Model().Journal()) {
        if (e.kind == QLatin1String("batch") && e.text.startsWith(QLatin1String("SELECT id"))) {
            sessions.insert(e.session);
            ++batches;
            EXPECT_EQ(e.database, QStringLiteral("Sales"));
        }
    }
    EXPECT_EQ(sessions.size(), 4u);
    EXPECT_EQ(batches, 20);
    server.Stop();
    // Stopped: nobody answers any more.
    OdbcConnection late(salesAt(port));
    EXPECT_THROW(late.Open(), EDbError);
}
