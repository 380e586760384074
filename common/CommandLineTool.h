#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The command named does not exist.
class EFileNotFound : public Exception
{
public:
    explicit EFileNotFound(const QString &fileName);
    const QString &FileName() const { return m_fileName; }

private:
    QString m_fileName;
};

// The command could not be started.
class EExecutionError : public Exception
{
public:
    EExecutionError(const QString &commandLine, const QString &systemMessage);
    const QString &CommandLine() const { return m_commandLine; }
    // The system's reason, empty when it gave none.
    const QString &SystemMessage() const { return m_systemMessage; }

private:
    QString m_commandLine;
    QString m_systemMessage;
};

KV_DECLARE_EXCEPTION(EExitCodeFail, Exception)

// Runs an external program and collects what it writes.
class ICommandLineTool
{
public:
    using TTextHandler = std::function<void(const QString &chunk)>;

    virtual ~ICommandLineTool() = default;

    // Runs `command` with `parameters`, one argument each (no shell is
    // involved, so no character of an argument has a meaning of its own),
    // in `workingFolder` (trimmed; the command's own folder when empty), and
    // returns when the program has ended.
    virtual void Execute(const QString &command, const QStringList &parameters,
                         const QString &workingFolder = QString()) = 0;
    // The same, feeding `inputText` to the program's standard input.
    virtual void ExecuteWithInput(const QString &command, const QStringList &parameters,
                                  const QString &inputText, const QString &workingFolder = QString()) = 0;

    virtual int GetExitCode() const = 0;
    virtual QString GetOutputText() const = 0;
    virtual QString GetErrorText() const = 0;
    virtual QString GetUnreadInput() const = 0;

    virtual TTextHandler GetOnOutput() const = 0;
    virtual void SetOnOutput(TTextHandler handler) = 0;
    virtual TTextHandler GetOnError() const = 0;
    virtual void SetOnError(TTextHandler handler) = 0;
};

// The runner: standard output and standard error are drained while the
// program runs, so a program that writes more than a pipe holds never
// blocks; each piece is handed to the handlers on the calling thread as it
// arrives. Every byte is kept (zero bytes included); the texts are the bytes
// decoded as UTF-8, sequences split between pieces included.
class TCommandLineTool : public ICommandLineTool
{
public:
    TCommandLineTool();

    void Execute(const QString &command, const QStringList &parameters,
                 const QString &workingFolder = QString()) override;
    void ExecuteWithInput(const QString &command, const QStringList &parameters, const QString &inputText,
                          const QString &workingFolder = QString()) override;

    int GetExitCode() const override { return ExitCode; }
    QString GetOutputText() const override { return OutputText; }
    QString GetErrorText() const override { return ErrorText; }
    QString GetUnreadInput() const override { return UnreadInput; }
    // The raw bytes behind the two texts.
    const QByteArray &GetOutputData() const { return OutputData; }
    const QByteArray &GetErrorData() const { return ErrorData; }

    TTextHandler GetOnOutput() const override { return OnOutput; }
    void SetOnOutput(TTextHandler handler) override { OnOutput = std::move(handler); }
    TTextHandler GetOnError() const override { return OnError; }
    void SetOnError(TTextHandler handler) override { OnError = std::move(handler); }

    // Whether the command must name an existing file: a path as given, or a
    // bare name found on the search path. On by default.
    bool CheckFileExists = true;

    // The command and its arguments as one line, for messages and logs:
    // arguments holding blanks, quotes or control characters are quoted.
    static QString DisplayCommandLine(const QString &command, const QStringList &parameters);

private:
    void Run(const QString &command, const QStringList &parameters, const QString &workingFolder);

    QString OutputText;
    QString ErrorText;
    QByteArray OutputData;
    QByteArray ErrorData;
    QString UnreadInput;
    int ExitCode = 0;
    QString InputText;
    TTextHandler OnOutput;
    TTextHandler OnError;
};
