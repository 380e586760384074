/*
 * Loads a script file into one QString on a worker thread. Run inflates a ZSQL file into a
 * temporary file where needed, settles the charset, and passes the open file to
 * DecodeScriptStream; Execute turns exceptions into result fields. The results are plain members
 * written by the worker, so they may be read only after the run has ended, while the stop flag is
 * atomic and can be set at any time. A stop, a refused charset and a failed detection all end as
 * ordinary returns with the text not marked complete.
 */
#include "gui/EncodeThread.h"

#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"
#include "common/QuenCommonFunx.h"
#include "common/TempFiles.h"
#include "gui/CompressedFileStream.h"
#include "gui/EditFrame.h"
#include "gui/GuiHooks.h"
#include "gui/QuenDialogs.h"
#include "platform/Invoker.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

bool DecodeScriptStream(kv::TByteStream &source, int charset, const std::atomic<bool> *stop,
                        const std::function<void(qint64 sourcePosition)> &progress, QString &text,
                        qint64 chunk)
{
    // Cleared first and assigned only at the end, so a stop or an exception leaves the caller with
    // an empty text, not half of one.
    text.clear();
    if (chunk <= 0)
        chunk = 1 << 20;
    TEncoderStream stream(&source, stop, charset);
    // Room for the text at once: one unit per byte at most, two bytes per
    // unit in the UTF-16 sets, four in UTF-32.
    qint64 units = qMax<qint64>(0, source.GetSize() - source.Position());
    if (charset == CharsetUtf16 || charset == CharsetUcs2)
        units /= 2;
    else if (charset == CharsetUtf32)
        units /= 4;
    QString result;
    // Only a reservation, capped at 2^30 units: 1000 bytes of UTF-16 reserve 501 units. If the
    // estimate is too low, append still grows the string.
    result.reserve(qsizetype(qMin<qint64>(units + 1, qint64(1) << 30)));
    std::vector<char16_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        if (stop && stop->load())
            return false;
        const qint64 n = stream.Read(buffer.data(), chunk);
        // The stream watches the same flag, so after a stop a short or zero count must not pass
        // for the end of the text.
        if (stop && stop->load())
            return false;
        if (n <= 0)
            break;
        result.append(reinterpret_cast<const QChar *>(buffer.data()), qsizetype(n));
        if (progress)
            progress(source.Position());
    }
    text = std::move(result);
    return true;
}

TEncodeThread::TEncodeThread(TBaseEditFrame *frame, int charset, bool dialogShown, const QString &fileName)
    : FFrame(frame), FCharset(charset), FDialogShown(dialogShown), FFileName(fileName)
{
    if (frame) {
        m_hasProgressBar = frame->HasProgressBar();
        m_manualCharset = dialogShown && frame->dlgOpen && frame->dlgOpen->GetCharsetMode() == 2;
        m_database = frame->Database();
    }
    m_previousTempFile = frame ? frame->CompressedHeader().TempFileName : QString();
    // Texts are looked up here, on the GUI thread.
    m_decompressText =
        LocalizedString(QStringLiteral("sDecompressScript"), QStringLiteral("Decompessing script file..."));
    m_convertText =
        LocalizedString(QStringLiteral("sConvertScript"), QStringLiteral("Converting script charset..."));
}

// The run uses this object's members, so it is asked to stop and waited for before they are
// destroyed.
TEncodeThread::~TEncodeThread()
{
    Terminate();
    WaitFor();
}

qint64 TEncodeThread::StepFor(qint64 total)
{
    if (total <= 0)
        return 1;
    qint64 step = 0;
    try {
        step = qint64(ProgressStep(total));
    } catch (const Exception &) {
        // The fallback reports about ten times per stage. A total of 5 gives 0 here, which the
        // final qMax raises to 1.
        step = total / 10;
    }
    return qMax<qint64>(1, step);
}

void TEncodeThread::Post(int what, qint64 value, const QString &text)
{
    emit EncodeMessage(what, value, text);
}

void TEncodeThread::StartStage(const QString &text, qint64 total)
{
    if (!m_hasProgressBar)
        return;
    Post(emText, 0, text);
    Post(emTotal, total);
    FStep = StepFor(total);
    FAccumulated = 0;
    FLastPosition = 0;
}

void TEncodeThread::Progress(qint64 position)
{
    if (!m_hasProgressBar)
        return;
    // Distance is summed without sign, so moving backwards counts too. With a step of 100,
    // positions 60 and 120 give 60, then 120, which posts 120 and restarts the sum at 0.
    FAccumulated += qAbs(position - FLastPosition);
    FLastPosition = position;
    if (FAccumulated >= FStep) {
        FAccumulated = 0;
        Post(emPosition, position);
    }
}

void TEncodeThread::Execute()
{
    FFailed = false;
    try {
        Run();
    } catch (const Exception &e) {
        FFailed = true;
        FErrorMessage = e.Message();
    } catch (const std::exception &e) {
        FFailed = true;
        FErrorMessage = QString::fromLocal8Bit(e.what());
    }
    // A failure drops any text but keeps FTempFileName, which the frame still needs to delete the
    // file.
    if (FFailed) {
        FText.clear();
        FTextComplete = false;
    }
}

void TEncodeThread::Run()
{
    if (m_hasProgressBar)
        Post(emStart);
    const QString name = FFileName.trimmed();
    if (name.isEmpty())
        return;

    QString path = name;
    if (QFileInfo(name).suffix().toUpper() == QLatin1String("ZSQL")) {
        if (!m_previousTempFile.isEmpty())
            QFile::remove(m_previousTempFile);
        FTempFileName = CreateTempFile(QStringLiteral("zsq"), QStringLiteral(".tmp"));
        if (FTempFileName.isEmpty())
            throw Exception(QStringLiteral("Cannot create a temporary file"));
        TDecompressor decompressor(name, &FTerminated, FTempFileName);
        decompressor.OnProgress = [this](TDecompressor *, const QString &, qint64 size, qint64 position) {
            // A negative position announces a new volume and restarts the counters with its size;
            // other positions are progress within it.
            if (position < 0)
                StartStage(m_decompressText, size);
            else
                Progress(position);
        };
        // The temporary file is the frame's to delete, also after a failure.
        decompressor.Decompress();
        path = FTempFileName;
    }
    Post(emText);

    // A stop can end the inflating early; this check keeps a partly written file from being
    // decoded.
    if (Terminated())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    kv::TDeviceByteStream stream(&file);

    if (FCharset == 0) {
        if (m_manualCharset) {
            if (Terminated())
                return;
            int chosen = 0;
            // The worker waits here for the GUI thread's answer, which is why the lambda can
            // capture locals by reference.
            FUserAccepted = kv::Invoker::Call<bool>([&] {
                // A stop may have come while the call waited in the queue.
                return FFrame && !Terminated() && FFrame->SelectCodePage(&stream, m_database, false, chosen);
            });
            if (!FUserAccepted)
                return;
            FCharset = chosen;
        } else {
            int detected = 0;
            if (!DetectCharset(&stream, detected) || detected <= 0) {
                FDetectionFailed = true;
                return;
            }
            FCharset = detected;
        }
        // Detection or the dialog may have moved the position, and decoding starts from wherever
        // the stream stands.
        stream.SetPosition(0);
    }

    StartStage(m_convertText, file.size());
    QString text;
    if (!DecodeScriptStream(
            stream, FCharset, &FTerminated, [this](qint64 position) { Progress(position); }, text))
        return;
    file.close();
    FText = std::move(text);
    FTextComplete = true;
}
