/*
 * Runs a thread body, keeps an exception that escapes it, and announces the thread's end on the
 * main thread. run() calls Execute and then DoTerminate, which invokes OnTerminate; if that
 * handler throws, its message goes through ShowThreadException to the installed display or to
 * stderr. The display is shared by all threads under a lock, while the kept exception and the
 * reported message belong to each thread object.
 */
#include "common/ReportedThread.h"

#include "platform/Exception.h"
#include "platform/Invoker.h"

#include <QCoreApplication>
#include <QMutex>
#include <cstdio>

namespace
{
QMutex g_displayLock;
TSafeThread::TErrorDisplay g_display;
} // namespace

TSafeThread::TSafeThread(QObject *parent) : QThread(parent) {}

TSafeThread::~TSafeThread()
{
    // Destroying a QThread that is still running aborts the program.
    WaitFor();
}

void TSafeThread::WaitFor()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        wait();
        return;
    }
    // The thread's calls to the main thread are queued on the application
    // object; deliver them while waiting.
    while (!wait(10))
        QCoreApplication::sendPostedEvents(app, QEvent::MetaCall);
}

void TSafeThread::SetErrorDisplay(TErrorDisplay display)
{
    QMutexLocker lock(&g_displayLock);
    g_display = std::move(display);
}

QString TSafeThread::ApplicationErrorCaption()
{
    return QStringLiteral("Application Error").left(64);
}

void TSafeThread::RunOnMainThread(const std::function<void()> &call)
{
    kv::Invoker::RunOnMainThread(call);
}

void TSafeThread::run()
{
    try {
        Execute();
    } catch (...) {
        // An escaping exception is stored, not rethrown, so DoTerminate runs after a failure too.
        m_fatalException = std::current_exception();
    }
    DoTerminate();
}

void TSafeThread::DoTerminate()
{
    if (!OnTerminate)
        return;
    QString message;
    bool failed = false;
    RunOnMainThread([&] {
        try {
            OnTerminate(this);
        } catch (const Exception &e) {
            message = e.Message();
            failed = true;
        } catch (const std::exception &e) {
            message = QString::fromLocal8Bit(e.what());
            failed = true;
        } catch (...) {
            message = QStringLiteral("Unknown exception");
            failed = true;
        }
    });
    if (!failed)
        return;
    // This points to a local text, so it must be cleared before the method returns.
    m_reportedMessage = &message;
    RunOnMainThread([this] {
        try {
            ShowThreadException();
        } catch (...) {
            // The display itself failed; nothing more can be shown.
        }
    });
    m_reportedMessage = nullptr;
}

void TSafeThread::ShowThreadException()
{
    if (!m_reportedMessage)
        return;
    TErrorDisplay display;
    {
        // The display is copied under the lock but called after its release, so it may itself call
        // SetErrorDisplay without a deadlock.
        QMutexLocker lock(&g_displayLock);
        display = g_display;
    }
    if (display)
        display(*m_reportedMessage, ApplicationErrorCaption());
    else
        WriteThreadErrorToConsole(*m_reportedMessage);
}

void WriteThreadErrorToConsole(const QString &message)
{
    // Flushing stdout first keeps earlier output ahead of the error text.
    std::fflush(stdout);
    QByteArray text = message.left(1023).toLocal8Bit();
    text += "\r\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
