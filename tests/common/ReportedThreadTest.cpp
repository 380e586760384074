/*
 * Tests a thread class that runs its completion handler on the main thread once the work has
 * ended. An exception from that handler goes to a replaceable error display, while one from the
 * work itself is kept in the thread object for the caller. The handler needs the main thread to
 * take part, so a test either runs an event loop or calls WaitFor.
 */
#include "common/ReportedThread.h"

#include "platform/Exception.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryFile>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace
{

// Runs whatever function is stored in Work; with none, the thread ends at once. Work has to be set
// before the start, since Execute reads it on the new thread without a lock.
class WorkThread : public TSafeThread
{
public:
    std::function<void()> Work;
    QThread *terminateThread = nullptr;

protected:
    void Execute() override
    {
        if (Work)
            Work();
    }
};

// Makes sure an application object exists for queued calls to the main thread.
std::unique_ptr<QCoreApplication> EnsureApplication()
{
    // Null means that an application exists already and belongs to someone else, so the caller's
    // pointer will not destroy it.
    if (QCoreApplication::instance())
        return nullptr;
    // These are static because QCoreApplication keeps referring to them for as long as it lives.
    static int argc = 1;
    static char name[] = "test_common";
    static char *argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

void RunToEnd(TSafeThread &thread)
{
    QEventLoop loop;
    // Connected before the start so the signal cannot be missed. Being queued, the quit waits in
    // the event queue even if the thread finishes before exec is entered.
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread.start();
    loop.exec();
    // The finished signal comes slightly before the thread has really ended, and the object must
    // not be destroyed until then.
    thread.wait();
}

// Collects what would be shown to the user. The installed function holds a pointer to this object,
// so the destructor must remove it from the thread class.
struct DisplayRecorder {
    QStringList messages, captions;
    DisplayRecorder()
    {
        TSafeThread::SetErrorDisplay([this](const QString &message, const QString &caption) {
            messages << message;
            captions << caption;
        });
    }
    ~DisplayRecorder() { TSafeThread::SetErrorDisplay(nullptr); }
};

} // namespace

TEST(SafeThread, FailingCompletionHandlerIsShownOnTheMainThread)
{
    auto app = EnsureApplication();
    DisplayRecorder recorder;
    WorkThread thread;
    QThread *handlerThread = nullptr;
    thread.OnTerminate = [&](TSafeThread *) {
        handlerThread = QThread::currentThread();
        throw Exception(QStringLiteral("x"));
    };
    RunToEnd(thread);
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(recorder.messages, QStringList{"x"});
    EXPECT_EQ(recorder.captions, QStringList{"Application Error"});
}

TEST(SafeThread, NothingShownWithoutHandlerOrWithoutFailure)
{
    auto app = EnsureApplication();
    DisplayRecorder recorder;
    WorkThread silent;
    RunToEnd(silent);

    WorkThread succeeding;
    bool called = false;
    succeeding.OnTerminate = [&](TSafeThread *) { called = true; };
    RunToEnd(succeeding);
    EXPECT_TRUE(called);
    EXPECT_TRUE(recorder.messages.isEmpty());
}

TEST(SafeThread, ErrorOfTheWorkIsKeptAndOtherExceptionKindsAreReported)
{
    auto app = EnsureApplication();
    DisplayRecorder recorder;
    WorkThread thread;
    thread.Work = [] { throw Exception(QStringLiteral("work failed")); };
    // An exception from outside the Exception family is shown by its what() text. The work's own
    // error is not displayed, so "plain" is the only message.
    thread.OnTerminate = [](TSafeThread *) { throw std::runtime_error("plain"); };
    RunToEnd(thread);
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "work failed");
    }
    EXPECT_EQ(recorder.messages, QStringList{"plain"});
}

TEST(SafeThread, WaitingOnTheMainThreadStillRunsTheCompletionHandler)
{
    // No event loop runs here: the wait itself must deliver the handler and
    // the display of its error, or both threads would wait for each other.
    auto app = EnsureApplication();
    DisplayRecorder recorder;
    WorkThread thread;
    // The pause makes it likely that the main thread is already waiting when the work ends.
    thread.Work = [] { QThread::msleep(20); };
    QThread *handlerThread = nullptr;
    thread.OnTerminate = [&](TSafeThread *) {
        handlerThread = QThread::currentThread();
        throw Exception(QStringLiteral("late"));
    };
    thread.start();
    thread.WaitFor();
    EXPECT_TRUE(thread.isFinished());
    EXPECT_EQ(handlerThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(recorder.messages, QStringList{"late"});
}

TEST(SafeThread, ConsoleFormCutsLongMessages)
{
    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    fflush(stderr);
    // Descriptor 2 is pointed at the file and restored from its copy afterwards. Flushing on both
    // sides keeps earlier output out of the file and gets the tested output into it.
    int saved = dup(2);
    dup2(capture.handle(), 2);
    WriteThreadErrorToConsole(QString(2000, QLatin1Char('m')));
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    capture.seek(0);
    QByteArray written = capture.readAll();
    // Of the 2000 characters 1023 are written, followed by the line end.
    EXPECT_EQ(written, QByteArray(1023, 'm') + "\r\n");
}
