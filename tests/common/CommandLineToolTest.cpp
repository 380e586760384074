/*
 * Runs real programs such as sh, printf and cat through one tool class and checks the exit code,
 * both output channels, the callbacks and the errors raised when a program cannot be started.
 * Results stay on the tool object after Execute returns, and the next run replaces them. The tests
 * need a POSIX system with these programs on its path.
 */
#include "common/CommandLineTool.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(CommandLineTool, CollectsOutputAndExitCode)
{
    TCommandLineTool tool;
    QString received;
    tool.SetOnOutput([&](const QString &chunk) { received += chunk; });
    bool errorCalled = false;
    tool.SetOnError([&](const QString &) { errorCalled = true; });

    tool.Execute("sh", {"-c", "printf abc; exit 3"});
    EXPECT_EQ(tool.GetExitCode(), 3);
    EXPECT_EQ(tool.GetOutputText(), "abc");
    EXPECT_EQ(received, "abc");
    EXPECT_EQ(tool.GetErrorText(), "");
    EXPECT_FALSE(errorCalled);

    // The tool is reused on purpose: the exit code 3 and the text of the first run must not show
    // through in the second.
    tool.Execute("sh", {"-c", "printf oops >&2"});
    EXPECT_EQ(tool.GetExitCode(), 0);
    EXPECT_EQ(tool.GetOutputText(), "");
    EXPECT_EQ(tool.GetErrorText(), "oops");
    EXPECT_TRUE(errorCalled);
}

TEST(CommandLineTool, LargeOutputOnBothPipesNeverBlocksAndKeepsEveryByte)
{
    // Far more than a pipe buffers, on both channels at once, zero bytes included.
    TCommandLineTool tool;
    qint64 chunks = 0;
    tool.SetOnOutput([&](const QString &) { ++chunks; });
    // The shell waits for both writers. If the tool drained one pipe to its end before the other,
    // the second writer would block on a full pipe and the run would hang.
    tool.Execute("sh", {"-c", "head -c 3000000 /dev/zero >&2 & head -c 2000000 /dev/zero; wait"});
    EXPECT_EQ(tool.GetExitCode(), 0);
    EXPECT_EQ(tool.GetOutputData().size(), 2000000);
    EXPECT_EQ(tool.GetErrorData().size(), 3000000);
    EXPECT_EQ(tool.GetOutputText().size(), 2000000);
    EXPECT_EQ(tool.GetOutputData().count('\0'), 2000000);
    EXPECT_GT(chunks, 0);
}

TEST(CommandLineTool, ZeroBytesAndSplitUtf8SequencesSurvive)
{
    TCommandLineTool tool;
    // The doubled backslashes hand the octal escapes to printf itself. It writes five bytes, the
    // last two being C3 A9, which decode to one character.
    tool.Execute("printf", {"a\\000b\\303\\251"});
    EXPECT_EQ(tool.GetOutputData(), QByteArray("a\0b\xc3\xa9", 5));
    EXPECT_EQ(tool.GetOutputText(), QString::fromUtf8("a\0b\xc3\xa9", 5));
}

TEST(CommandLineTool, ArgumentsAreNeverInterpretedByAShell)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCommandLineTool tool;
    // Each of the three touch commands would leave a file in the working folder if a shell saw the
    // text, so an empty folder afterwards shows that none ran.
    const QString hostile = QStringLiteral("a\"; touch pwned; \"$(touch pwned2)`touch pwned3`");
    tool.Execute("printf", {"%s", hostile}, dir.path());
    EXPECT_EQ(tool.GetOutputText(), hostile);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(CommandLineTool, InputAndWorkingFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCommandLineTool tool;
    tool.ExecuteWithInput("cat", {}, QStringLiteral("line one\nzweite Zeile \u00e4\n"));
    EXPECT_EQ(tool.GetOutputText(), QStringLiteral("line one\nzweite Zeile \u00e4\n"));
    EXPECT_EQ(tool.GetUnreadInput(), "");

    // Blanks around the folder must be trimmed. The canonical path is compared because pwd may
    // print the folder with symbolic links resolved.
    tool.Execute("pwd", {}, "  " + dir.path() + "  ");
    EXPECT_EQ(tool.GetOutputText().trimmed(), QFileInfo(dir.path()).canonicalFilePath());
}

TEST(CommandLineTool, RelativeCommandIsTheFileThatWasChecked)
{
    // A relative command names a file below the current folder, whatever
    // working folder the program gets.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("bin/elsewhere"));
    QFile script(dir.filePath("bin/tool"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nprintf ran\n");
    // The script has to be closed before it runs, since Linux refuses to execute a file that is
    // open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    TCommandLineTool tool;
    // Failures are collected instead of asserted in the loop, so the current folder, which the
    // whole process shares, is restored before the test can end.
    QString failure;
    for (const QString &folder : {QString(), dir.filePath("bin/elsewhere")}) {
        try {
            tool.Execute("bin/tool", {}, folder);
            if (tool.GetOutputText() != "ran")
                failure += folder + ": " + tool.GetOutputText() + "; ";
        } catch (const Exception &e) {
            failure += folder + ": " + e.Message() + "; ";
        }
    }
    QDir::setCurrent(saved);
    EXPECT_EQ(failure, "");
}

TEST(CommandLineTool, MissingProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("no-such-program");
    TCommandLineTool tool;
    try {
        tool.Execute(missing, {});
        FAIL() << "no error";
    } catch (const EFileNotFound &e) {
        EXPECT_EQ(e.Message(), "File not found: " + missing);
        EXPECT_EQ(e.FileName(), missing);
    }
    EXPECT_THROW(tool.Execute("kv-no-such-program-on-path", {}), EFileNotFound);

    // With the check switched off, the failure comes from starting the program and arrives as a
    // different exception, which carries the command line.
    tool.CheckFileExists = false;
    try {
        tool.Execute(missing, {"x"});
        FAIL() << "no error";
    } catch (const EExecutionError &e) {
        EXPECT_TRUE(e.Message().startsWith("Error executing command: ")) << e.what();
        EXPECT_EQ(e.CommandLine(), missing + " x");
    }
}

TEST(CommandLineTool, DisplayCommandLineQuotesWhatNeedsIt)
{
    EXPECT_EQ(TCommandLineTool::DisplayCommandLine("addfile", {"my table.sql"}), "addfile 'my table.sql'");
    // A quote inside a quoted argument closes the quoting, adds an escaped quote and opens it
    // again. An empty argument is shown as two quotes so that it stays visible.
    EXPECT_EQ(TCommandLineTool::DisplayCommandLine("a", {"it's", ""}), "a 'it'\\''s' ''");
    EXPECT_EQ(TCommandLineTool::DisplayCommandLine("a", {"plain"}), "a plain");
}

TEST(CommandLineTool, KilledProgramIsNoSuccess)
{
    TCommandLineTool tool;
    // The shell kills itself, so it ends by a signal and never returns an exit code of its own.
    tool.Execute("sh", {"-c", "kill -9 $$"});
    EXPECT_NE(tool.GetExitCode(), 0);
}
