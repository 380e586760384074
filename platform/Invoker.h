#pragma once

#include <functional>

namespace kv
{

// Runs work on the application's main (GUI) thread and waits for it: the
// blocking queued call that stands in for a thread's Synchronize. Models
// that need the user (a login, a confirmation) call an injected callback
// through it, so the dialog always opens on the main thread.
//
// When the caller already is the main thread, or no application object
// exists (tests, command-line use), the work runs at once on the calling
// thread. An exception thrown by the work is carried back and rethrown in
// the caller. The main thread must keep running its event loop while a
// worker waits here, or both wait for ever.
class Invoker
{
public:
    static void RunOnMainThread(const std::function<void()> &work);

    // Whether the calling thread is the application's main thread (true
    // when there is no application object).
    static bool IsMainThread();

    // Convenience for work with a result.
    template <class R> static R Call(const std::function<R()> &work)
    {
        R result{};
        RunOnMainThread([&] { result = work(); });
        return result;
    }
};

} // namespace kv
