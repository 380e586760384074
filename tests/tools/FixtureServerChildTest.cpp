// The fixture-server program as the child of another program, with its
// standard input as a pipe: it ends at the end of that input, and when its parent
// dies while the pipe stays open.

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>

namespace
{

const QString kServerProgramPath = QStringLiteral(KV_BINARY_DIR "/fixture-server");
const QString kServerFixturePath = QStringLiteral(KV_FIXTURES_DIR "/sales.fixture");

// Whether /proc shows the process running (not ended, not a zombie).
bool ServerProgramAlive(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

bool ServerGoneWithin10s(qint64 pid)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (!ServerProgramAlive(pid))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The first line the process prints, waiting up to 10 s.
QByteArray ServerFirstLine(QProcess &process)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (!out.contains('\n') && timer.elapsed() < 10000) {
        process.waitForReadyRead(100);
        out += process.readAllStandardOutput();
    }
    return out.left(out.indexOf('\n')).trimmed();
}

class FixtureServerChild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(kServerProgramPath).isExecutable())
            GTEST_SKIP() << "fixture-server is not built";
    }
};

} // namespace

TEST_F(FixtureServerChild, EndsAtTheEndOfItsInputPipe)
{
    QProcess server;
    server.start(kServerProgramPath, {QStringLiteral("--fixture"), kServerFixturePath, QStringLiteral("--port"), QStringLiteral("0")});
    ASSERT_TRUE(server.waitForStarted(10000));
    bool ok = false;
    EXPECT_GT(ServerFirstLine(server).toUInt(&ok), 0u);
    EXPECT_TRUE(ok);
    // Input is read and dropped; the server serves on.
    server.write("anything\n");
    server.waitForBytesWritten(1000);
    EXPECT_FALSE(server.waitForFinished(300));
    server.closeWriteChannel();
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

TEST_F(FixtureServerChild, EndsWhenItsParentDiesThoughThePipeStaysOpen)
{
    // A shell starts the server on the shell's own input (named explicitly:
    // a background command would get /dev/null), which this test keeps
    // open, prints the server's id and waits; killing the shell
    // leaves the pipe open, so only the parent-death signal ends the server.
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec 3<&0; \"$0\" --fixture \"$1\" --port 0 <&3 >/dev/null & echo $!; wait"),
                 kServerProgramPath, kServerFixturePath});
    ASSERT_TRUE(shell.waitForStarted(10000));
    bool ok = false;
    const qint64 pid = ServerFirstLine(shell).toLongLong(&ok);
    ASSERT_TRUE(ok);
    QThread::msleep(300);
    ASSERT_TRUE(ServerProgramAlive(pid));
    ::kill(pid_t(shell.processId()), SIGKILL);
    shell.waitForFinished(10000);
    EXPECT_TRUE(ServerGoneWithin10s(pid));
    if (ServerProgramAlive(pid))
        ::kill(pid_t(pid), SIGKILL);
}
