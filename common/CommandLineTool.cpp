#include "common/CommandLineTool.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>

EFileNotFound::EFileNotFound(const QString &fileName)
    : Exception(QStringLiteral("File not found: %1").arg(fileName)), m_fileName(fileName)
{
}

EExecutionError::EExecutionError(const QString &commandLine, const QString &systemMessage)
    : Exception(QStringLiteral("Error executing command: %1").arg(commandLine) +
                (systemMessage.isEmpty() ? QString() : QStringLiteral("\r\n") + systemMessage)),
      m_commandLine(commandLine), m_systemMessage(systemMessage)
{
}

TCommandLineTool::TCommandLineTool() = default;

void TCommandLineTool::Execute(const QString &command, const QStringList &parameters,
                               const QString &workingFolder)
{
    OutputText.clear();
    ErrorText.clear();
    OutputData.clear();
    ErrorData.clear();
    UnreadInput.clear();
    InputText.clear();
    ExitCode = 0;
    Run(command, parameters, workingFolder);
}

void TCommandLineTool::ExecuteWithInput(const QString &command, const QStringList &parameters,
                                        const QString &inputText, const QString &workingFolder)
{
    OutputText.clear();
    ErrorText.clear();
    OutputData.clear();
    ErrorData.clear();
    UnreadInput.clear();
    ExitCode = 0;
    InputText = inputText;
    Run(command, parameters, workingFolder);
}

QString TCommandLineTool::DisplayCommandLine(const QString &command, const QStringList &parameters)
{
    auto quote = [](const QString &arg) {
        bool needs = arg.isEmpty();
        for (QChar c : arg)
            if (c.unicode() <= 32 || c == QLatin1Char('"') || c == QLatin1Char('\'') ||
                c == QLatin1Char('\\'))
                needs = true;
        if (!needs)
            return arg;
        QString quoted = arg;
        quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        return QLatin1Char('\'') + quoted + QLatin1Char('\'');
    };
    QStringList parts{quote(command)};
    for (const QString &p : parameters)
        parts << quote(p);
    return parts.join(QLatin1Char(' '));
}

namespace
{

// Where the program file lies: the path as given, or a bare name looked up on
// the search path; empty when there is none.
QString LocateProgram(const QString &command)
{
    if (command.contains(QLatin1Char('/')))
        return QFileInfo(command).isFile() ? command : QString();
    if (command.isEmpty())
        return QString();
    return QStandardPaths::findExecutable(command);
}

} // namespace

void TCommandLineTool::Run(const QString &command, const QStringList &parameters,
                           const QString &workingFolder)
{
    const QString commandLine = DisplayCommandLine(command, parameters);
    QString located = LocateProgram(command);
    if (CheckFileExists && located.isEmpty())
        throw EFileNotFound(command);

    QProcess process;
    // The file found is the one run: the child resolves a relative path
    // against its own working folder, not against ours.
    const bool isPath = command.contains(QLatin1Char('/'));
    process.setProgram(isPath && !located.isEmpty() ? QFileInfo(located).absoluteFilePath() : command);
    process.setArguments(parameters);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QString folder = workingFolder.trimmed();
    if (folder.isEmpty() && !located.isEmpty())
        folder = QFileInfo(located).absolutePath();
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    if (InputText.isEmpty())
        process.setInputChannelMode(QProcess::ForwardedInputChannel);

    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        throw EExecutionError(commandLine, process.errorString());

    QByteArray input;
    if (!InputText.isEmpty()) {
        input = InputText.toUtf8();
        if (process.write(input) != input.size())
            throw Exception(QStringLiteral("WriteFile error"));
        process.closeWriteChannel();
    }

    QStringDecoder outDecoder(QStringDecoder::Utf8);
    QStringDecoder errDecoder(QStringDecoder::Utf8);
    auto drain = [&](QProcess::ProcessChannel channel, QByteArray &data, QString &text,
                     QStringDecoder &decoder, const TTextHandler &handler) {
        process.setReadChannel(channel);
        QByteArray chunk = process.readAll();
        if (chunk.isEmpty())
            return;
        data += chunk;
        QString piece = decoder.decode(chunk);
        text += piece;
        if (handler && !piece.isEmpty())
            handler(piece);
    };
    auto drainBoth = [&] {
        drain(QProcess::StandardError, ErrorData, ErrorText, errDecoder, OnError);
        drain(QProcess::StandardOutput, OutputData, OutputText, outDecoder, OnOutput);
    };

    // waitForFinished keeps reading both pipes into the process object's
    // buffers, so the program never blocks on a full pipe.
    while (process.state() != QProcess::NotRunning && !process.waitForFinished(10))
        drainBoth();
    drainBoth();
    // The whole texts are decoded once more from all bytes, so that a
    // sequence cut off at the very end is kept as well.
    OutputText = QString::fromUtf8(OutputData);
    ErrorText = QString::fromUtf8(ErrorData);

    if (!input.isEmpty()) {
        qint64 pending = process.bytesToWrite();
        if (pending > 0)
            UnreadInput = QString::fromUtf8(input.right(pending));
    }

    if (process.exitStatus() == QProcess::CrashExit) {
        // A program killed by a signal has no exit code of its own; report
        // it as a failure rather than as a successful 0.
        ExitCode = -1;
        return;
    }
    ExitCode = process.exitCode();
}
