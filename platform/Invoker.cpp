#include "platform/Invoker.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <exception>

namespace kv
{

bool Invoker::IsMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

void Invoker::RunOnMainThread(const std::function<void()> &work)
{
    if (!work)
        return;
    if (IsMainThread()) {
        work();
        return;
    }
    std::exception_ptr failure;
    const bool queued = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (!queued) {
        // The application is going away; run here rather than lose the call.
        work();
        return;
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace kv
