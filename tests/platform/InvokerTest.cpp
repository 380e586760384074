#include "platform/Invoker.h"
#include "platform/Exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace
{

KV_DECLARE_EXCEPTION(EInvokerTestError, Exception)

// Runs `body` on a worker thread while the main thread keeps its event loop
// going, as the GUI does; gives up after a few seconds so a fault cannot hang.
void RunWorker(const std::function<void()> &body)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        body();
        done = true;
    });
    QElapsedTimer guard;
    guard.start();
    while (!done && guard.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    ASSERT_TRUE(done);
}

} // namespace

TEST(Invoker, WorkerCallRunsOnMainThreadAndCarriesResultAndErrors)
{
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);
    QThread *mainThread = QCoreApplication::instance()->thread();

    QThread *ranOn = nullptr;
    bool workerSawMain = true;
    int answer = 0;
    QString error;
    RunWorker([&] {
        workerSawMain = kv::Invoker::IsMainThread();
        kv::Invoker::RunOnMainThread([&] { ranOn = QThread::currentThread(); });
        answer = kv::Invoker::Call<int>([] { return 42; });
        try {
            kv::Invoker::RunOnMainThread([] { throw EInvokerTestError(QStringLiteral("refused")); });
        } catch (const EInvokerTestError &e) {
            error = e.Message();
        }
    });
    EXPECT_FALSE(workerSawMain);
    EXPECT_EQ(ranOn, mainThread);
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(error, QStringLiteral("refused"));

    // On the main thread the work runs at once.
    bool direct = false;
    kv::Invoker::RunOnMainThread([&] { direct = true; });
    EXPECT_TRUE(direct);
}
