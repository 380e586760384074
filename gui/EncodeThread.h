#pragma once

// The worker thread that reads a script file for the SQL editor frame: it
// inflates a compressed script (".zsql" and its volumes) into a temporary
// file, finds the character set (the one chosen, detected, or asked of the
// user on the GUI thread) and decodes the whole file into one QString.
// The memo itself is touched only on the GUI thread, by the frame, once
// the whole text is there.
//
// The thread reports to its frame through the queued signal EncodeMessage:
//   1 at the start (value 0);
//   2 a position of the work (throttled by ProgressStep of the total);
//   3 a text for the message panel, or an empty text to clear it;
//   7 the total of the next stage (a volume's size, the file's size).
// 1, 2, 7 and the texts of 3 are sent only when the frame has a progress
// bar; the clearing 3 after inflating is sent always. How the load ended
// is read from the thread's results by the frame's completion handler.

#include "common/ReportedThread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <utility>

class TBaseEditFrame;
class TMetaDatabase;

namespace kv
{
class TByteStream;
}

// Decodes `source` from its position to its end as text in `charset`,
// reading `chunk` UTF-16 units at a time, and checks `stop` between the
// reads; `progress` receives the source position after each read. True and
// the whole text in `text` when the end was reached; false (and `text`
// left empty) when stopped. Errors of the stream or the conversion raise.
bool DecodeScriptStream(kv::TByteStream &source, int charset, const std::atomic<bool> *stop,
                        const std::function<void(qint64 sourcePosition)> &progress, QString &text,
                        qint64 chunk = 1 << 20);

class TEncodeThread : public TSafeThread
{
    Q_OBJECT

public:
    enum : int { emStart = 1, emPosition = 2, emText = 3, emTotal = 7, emEnd = 8 };

    // Made on the GUI thread, before start(): what the load needs of the
    // frame (the progress bar, the open dialog's choice, the remembered
    // temporary file, the database) is taken here. `charset` 0 means not
    // known yet.
    TEncodeThread(TBaseEditFrame *frame, int charset, bool dialogShown, const QString &fileName);
    ~TEncodeThread() override;

    // Asks the run to stop: between inflated blocks, between volumes,
    // before the file is opened and between decoded chunks.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    // ---- results, read once the run has ended ----
    // The charset decoded with (0 when none was found or chosen).
    int Charset() const { return FCharset; }
    // Whether the user accepted the conversion dialog (asked only when
    // the open dialog's choice was "- Select character set manually -").
    bool UserAccepted() const { return FUserAccepted; }
    bool Failed() const { return FFailed; }
    const QString &ErrorMessage() const { return FErrorMessage; }
    // No character set fits the file.
    bool DetectionFailed() const { return FDetectionFailed; }
    // The whole file decoded; TakeText() hands the text over.
    bool TextComplete() const { return FTextComplete; }
    QString TakeText() { return std::exchange(FText, QString()); }
    // The temporary file of an inflated script (empty when none was made).
    const QString &TempFileName() const { return FTempFileName; }
    const QString &FileName() const { return FFileName; }

    // The number of bytes between two position reports for a total.
    static qint64 StepFor(qint64 total);

signals:
    void EncodeMessage(int what, qint64 value, const QString &text);

protected:
    void Execute() override;

private:
    void Post(int what, qint64 value = 0, const QString &text = QString());
    void StartStage(const QString &text, qint64 total);
    void Progress(qint64 position);
    void Run();

    TBaseEditFrame *FFrame;
    int FCharset;
    bool FUserAccepted = false;
    bool FDialogShown;
    QString FFileName;
    qint64 FStep = 10;
    qint64 FAccumulated = 0;
    qint64 FLastPosition = 0;
    bool FFailed = false;
    QString FErrorMessage;
    bool FDetectionFailed = false;
    bool FTextComplete = false;
    QString FText;
    QString FTempFileName;
    std::atomic<bool> FTerminated{false};

    // Taken from the frame at creation.
    bool m_hasProgressBar = false;
    bool m_manualCharset = false;
    QString m_previousTempFile;
    TMetaDatabase *m_database = nullptr;
    QString m_decompressText;
    QString m_convertText;
};
