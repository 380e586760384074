#pragma once

#include <QString>
#include <QThread>
#include <exception>
#include <functional>

// A worker thread whose completion handler runs on the main thread. An
// exception escaping from that handler is shown to the user (through the
// display the GUI installs, or on standard error without one) instead of
// ending the process; the thread then ends normally.
class TSafeThread : public QThread
{
    Q_OBJECT
public:
    explicit TSafeThread(QObject *parent = nullptr);
    ~TSafeThread() override;

    // Runs on the main thread when Execute has returned. Set it before start().
    std::function<void(TSafeThread *thread)> OnTerminate;

    // Waits until the thread has ended. On the main thread it keeps running
    // the calls the thread makes to the main thread meanwhile (the completion
    // handler, the error display), which a plain wait() would block forever.
    void WaitFor();

    // The exception that escaped from Execute, if any.
    std::exception_ptr FatalException() const { return m_fatalException; }

    // Shows a thread's error to the user: (message, caption). Installed by
    // the GUI; without one, errors are written to standard error.
    using TErrorDisplay = std::function<void(const QString &message, const QString &caption)>;
    static void SetErrorDisplay(TErrorDisplay display);

    // The caption of the shown error.
    static QString ApplicationErrorCaption();

protected:
    // The thread's work.
    virtual void Execute() = 0;
    // Runs OnTerminate on the main thread and reports its failure.
    virtual void DoTerminate();
    // Shows the remembered error; runs on the main thread.
    virtual void ShowThreadException();

    // Runs `call` on the main thread and waits for it; runs it directly when
    // the caller is the main thread or there is no application object.
    static void RunOnMainThread(const std::function<void()> &call);

private:
    void run() final;

    std::exception_ptr m_fatalException;
    // The message of the error being reported; set only while it is shown.
    const QString *m_reportedMessage = nullptr;
};

// Writes an error message the way a process without a user interface
// reports a thread's error: standard output is flushed, the message is cut to
// 1,023 characters and written to standard error with a line end.
void WriteThreadErrorToConsole(const QString &message);
