// The single-instance hand-over between real processes of the program:
// a later start hands its project over to the running one and ends
// without a window, also while the first is still starting; a second
// plain start only activates the first unless several instances are
// allowed; a lock left by a killed instance does not stop the next start;
// with ShowSplash off the start-up shows no splash and still completes.

#include "AppTestSupport.h"
#include "common/AppConsts.h"
#include "common/StringListStorage.h"
#include "gui/OptClasses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace
{

const QString kProgram = QStringLiteral(KV_BINARY_DIR "/kelvane");
const QString kShown = QStringLiteral("kelvane.startup: main window shown");

class TProgramHandOverTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        if (!QFileInfo(kProgram).isExecutable())
            GTEST_SKIP() << "the program is not built";
        QDir().mkpath(Path("runtime"));
        QFile::setPermissions(Path("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(Path("other/sub"));
        // A project file the receiving instance opens.
        ASSERT_TRUE(QFile::copy(QStringLiteral(KV_FIXTURES_DIR "/project-golden.vqx"), Path("other/sub/p.vqx")));
    }
    void TearDown() override
    {
        for (auto &process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        TShellTest::TearDown();
    }

    void SetMultiInstances(bool value)
    {
        InitializeSettings();
        AppSettings->SetMultiInstances(value);
        ASSERT_TRUE(AppSettings->Save());
        FreeSettings();
        kv::KeyStoreTesting::ForgetAll();
    }

    void SetShowSplash(bool value)
    {
        InitializeSettings();
        AppSettings->SetShowSplash(value);
        ASSERT_TRUE(AppSettings->Save());
        FreeSettings();
        kv::KeyStoreTesting::ForgetAll();
    }

    QProcess *Start(const QStringList &arguments, const QString &folder)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", Path("config"));
        env.insert("XDG_DATA_HOME", Path("data"));
        env.insert("XDG_DATA_DIRS", Path("sysdata"));
        env.insert("XDG_RUNTIME_DIR", Path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "kelvane.startup.info=true");
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(folder);
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(kProgram, arguments);
        EXPECT_TRUE(process->waitForStarted(10000));
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    // Waits up to 30 s for the text in the process's diagnostics.
    static bool WaitForOutput(QProcess *process, const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const QString seen = QString::fromUtf8(Output(process));
            if (seen.contains(text))
                return true;
            if (timer.elapsed() > 30000 || process->state() == QProcess::NotRunning)
                return QString::fromUtf8(Output(process)).contains(text);
            process->waitForReadyRead(100);
        }
    }
    // Waits up to 30 s for the path on the recent list that the running
    // instance keeps in the key store.
    static bool WaitForRecent(const QString &path)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            kv::KeyStoreTesting::ForgetAll();
            QStringList stored;
            LoadStoredListFromRegistry(UtilityConsts(), stored);
            if (stored.contains(path))
                return true;
            if (timer.elapsed() > 30000)
                return false;
            QTest::qWait(100);
        }
    }
    static QByteArray Output(QProcess *process)
    {
        QByteArray &all = s_output[process];
        all += process->readAllStandardError();
        return all;
    }
    // Waits for a later start to end: its exit code, -1 when it ran on.
    static int Finished(QProcess *process)
    {
        if (!process->waitForFinished(30000))
            return -1;
        return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2;
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
    static inline std::map<QProcess *, QByteArray> s_output;
};

} // namespace

TEST_F(TProgramHandOverTest, LaterStartsHandOverTheAbsolutePathAndEndWithoutAWindow)
{
    SetMultiInstances(false);
    QProcess *first = Start({}, Path(""));
    ASSERT_TRUE(WaitForOutput(first, kShown)) << Output(first).toStdString();
    const QString expected = QStringLiteral("hand-over received: \"%1\"").arg(Path("other/sub/p.vqx"));

    QProcess *jump = Start({"sub/p.vqx", "--fromjumplist"}, Path("other"));
    EXPECT_EQ(Finished(jump), 0);
    EXPECT_FALSE(QString::fromUtf8(Output(jump)).contains(kShown));
    EXPECT_TRUE(WaitForOutput(first, expected)) << Output(first).toStdString();
    // The project is opened: its file is on the recent list while its
    // compare wizard is up.
    EXPECT_TRUE(WaitForRecent(Path("other/sub/p.vqx"))) << Output(first).toStdString();

    // The switch counts anywhere; the path is always the first parameter.
    s_output[first].clear();
    QProcess *more = Start({"sub/p.vqx", "other.vqx", "--fromjumplist"}, Path("other"));
    EXPECT_EQ(Finished(more), 0);
    EXPECT_TRUE(WaitForOutput(first, expected)) << Output(first).toStdString();

    // Several instances not allowed: a plain second start only activates.
    QProcess *plain = Start({}, Path("other"));
    EXPECT_EQ(Finished(plain), 0);
    EXPECT_FALSE(QString::fromUtf8(Output(plain)).contains(kShown));
    EXPECT_TRUE(WaitForOutput(first, "hand-over received: \"activate\""));
    EXPECT_EQ(first->state(), QProcess::Running);
}

TEST_F(TProgramHandOverTest, StartJustAfterTheFirstStillHandsOver)
{
    SetMultiInstances(false);
    QProcess *first = Start({}, Path(""));
    QTest::qWait(100);
    QProcess *jump = Start({"sub/p.vqx", "--fromjumplist"}, Path("other"));
    EXPECT_EQ(Finished(jump), 0) << Output(jump).toStdString();
    EXPECT_TRUE(
        WaitForOutput(first, QStringLiteral("hand-over received: \"%1\"").arg(Path("other/sub/p.vqx"))))
        << Output(first).toStdString();
    EXPECT_FALSE(QString::fromUtf8(Output(jump)).contains(kShown));
}

TEST_F(TProgramHandOverTest, SeveralInstancesAllowedRunOnAndAKilledOneLeavesNoLock)
{
    SetMultiInstances(true);
    QProcess *first = Start({}, Path(""));
    ASSERT_TRUE(WaitForOutput(first, kShown)) << Output(first).toStdString();
    QProcess *second = Start({}, Path("other"));
    EXPECT_TRUE(WaitForOutput(second, kShown)) << Output(second).toStdString();
    EXPECT_EQ(second->state(), QProcess::Running);
    second->kill();
    second->waitForFinished(10000);

    // After SIGKILL the next start is the first instance and takes
    // hand-overs itself.
    first->kill();
    first->waitForFinished(10000);
    QProcess *next = Start({}, Path(""));
    ASSERT_TRUE(WaitForOutput(next, kShown)) << Output(next).toStdString();
    QProcess *jump = Start({"sub/p.vqx", "--fromjumplist"}, Path("other"));
    EXPECT_EQ(Finished(jump), 0) << Output(jump).toStdString();
    EXPECT_TRUE(
        WaitForOutput(next, QStringLiteral("hand-over received: \"%1\"").arg(Path("other/sub/p.vqx"))))
        << Output(next).toStdString();
}

TEST_F(TProgramHandOverTest, WithoutTheSplashTheStartUpShowsNoneAndCompletes)
{
    for (bool splash : {true, false}) {
        SetShowSplash(splash);
        QProcess *program = Start({}, Path(""));
        ASSERT_TRUE(WaitForOutput(program, kShown)) << splash << Output(program).toStdString();
        EXPECT_EQ(QString::fromUtf8(Output(program)).contains(QStringLiteral("kelvane.startup: splash shown")), splash)
            << Output(program).toStdString();
        EXPECT_EQ(program->state(), QProcess::Running);
        program->kill();
        program->waitForFinished(10000);
    }
}
