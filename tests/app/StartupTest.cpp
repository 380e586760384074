// The single-instance hand-over (its message reader and a real socket),
// the desktop entry and MIME package of the project file type, the check
// of the program file's age, and the splash screen's steps.

#include "AppTestSupport.h"
#include "app/DesktopIntegration.h"
#include "app/SingleInstance.h"
#include "app/SplashF.h"
#include "platform/KeyStore.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Builds a message as it travels over the socket: a four-byte big-endian length, then the body.
// The length counts the body alone, so "activate" gets the prefix 00 00 00 08 and makes a frame of
// 12 bytes. The body is not checked, which lets the tests send commands and paths that must be
// refused.
QByteArray RawFrame(const QByteArray &body)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

// Missing parent folders are made first, since QFile does not create them when it opens a file. A
// failed open is reported with EXPECT because gtest's ASSERT macros return without a value and do
// not compile in a function that returns one.
QString WriteTestFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

// The value of a desktop entry's key with the file's escapes undone, and
// the first Exec argument with its quoting undone.
QString DesktopKey(const QString &entry, const QString &key)
{
    // Splitting comes before unescaping, so a line break written as \n inside a value does not cut
    // that value short.
    for (const QString &line : entry.split(QLatin1Char('\n'))) {
        // The equals sign belongs to the match, so a search for Exec does not stop at a longer key
        // that begins with the same letters.
        if (!line.startsWith(key + QLatin1Char('=')))
            continue;
        const QString raw = line.mid(key.size() + 1);
        QString out;
        for (int i = 0; i < raw.size(); ++i) {
            // A backslash takes the next character with it: four backslashes in the file come out
            // as two here, and FirstExecArgument turns those into one. A backslash at the very end
            // has nothing to escape and is kept.
            if (raw.at(i) == u'\\' && i + 1 < raw.size()) {
                const QChar next = raw.at(++i);
                out += next == u'n'   ? QChar(u'\n')
                       : next == u't' ? QChar(u'\t')
                       : next == u'r' ? QChar(u'\r')
                                      : next;
            } else {
                out += raw.at(i);
            }
        }
        return out;
    }
    return QString();
}

// Expects text that DesktopKey has already unescaped. From "100%%" %f, with its quotes, it returns
// 100% and puts the remaining " %f" in rest. Text that does not begin with a quote gives a null
// string and leaves rest as it was.
QString FirstExecArgument(const QString &exec, QString *rest)
{
    if (!exec.startsWith(u'"'))
        return QString();
    QString out;
    int i = 1;
    // For an escape or a doubled percent, i moves on to the second character, which is then copied
    // below. That is why an escaped quote does not end the loop.
    for (; i < exec.size() && exec.at(i) != u'"'; ++i) {
        if (exec.at(i) == u'\\' && i + 1 < exec.size())
            ++i;
        else if (exec.at(i) == u'%' && i + 1 < exec.size() && exec.at(i + 1) == u'%')
            ++i;
        out += exec.at(i);
    }
    *rest = exec.mid(i + 1);
    return out;
}

// Points both XDG data variables at paths of the test, so that registering a file type works on
// the test's own desktop entry and MIME packages instead of the user's.
class TStartupTest : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        m_oldData = qgetenv("XDG_DATA_HOME");
        m_oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", QFile::encodeName(Path(QStringLiteral("data"))));
        // No system package takes part in the tests.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(Path(QStringLiteral("sysdata"))));
    }
    void TearDown() override
    {
        // A variable that was unset before comes back as an empty string, which the XDG base
        // directory rules treat the same way.
        qputenv("XDG_DATA_HOME", m_oldData);
        qputenv("XDG_DATA_DIRS", m_oldDirs);
        TShellTest::TearDown();
    }
    QString Entry() const { return QString::fromUtf8(ReadBytes(Path("data/applications/kelvane.desktop"))); }

private:
    QByteArray m_oldData, m_oldDirs;
};

} // namespace

// ---- the message reader ----

TEST_F(TStartupTest, ReaderAcceptsActivateAndOpensOnlyExistingRegularFilesByAbsolutePath)
{
    const QString project = WriteTestFile(Path("projects/p.vqx"));
    // The folder carries the project extension, so its refusal cannot come from its name.
    QDir().mkpath(Path("folder.vqx"));
    // Frames with NUL bytes give the length explicitly, because a plain literal would end at the
    // first one. The appended "x" makes nine body bytes against a prefix of 8, and the long path
    // makes a body of 6 + 4100 = 4106 bytes.
    struct Case {
        const char *what;
        QByteArray frame;
        THandOverKind kind;
    } cases[] = {
        {"activate", RawFrame("activate"), hoActivate},
        {"open of an existing file", RawFrame("open " + project.toUtf8()), hoOpen},
        {"open of a relative path", RawFrame("open projects/p.vqx"), hoInvalid},
        {"open of a folder", RawFrame("open " + Path("folder.vqx").toUtf8()), hoInvalid},
        {"open of a missing file", RawFrame("open " + Path("missing.vqx").toUtf8()), hoInvalid},
        {"open without a path", RawFrame("open "), hoInvalid},
        {"an unknown command", RawFrame("close " + project.toUtf8()), hoInvalid},
        {"text that is not UTF-8", RawFrame("open " + Path("").toUtf8() + "\xff.vqx"), hoInvalid},
        {"a NUL inside the path", RawFrame("open " + project.toUtf8() + QByteArray(1, '\0') + "x"),
         hoInvalid},
        {"a length that does not match", RawFrame("activate") + "x", hoInvalid},
        {"a truncated prefix", QByteArray("\0\0", 2), hoInvalid},
        {"a message over 4096 bytes", RawFrame("open /" + QByteArray(4100, 'a')), hoInvalid},
    };
    for (const Case &c : cases) {
        const THandOverMessage message = ParseHandOverMessage(c.frame);
        EXPECT_EQ(message.Kind, c.kind) << c.what;
        if (c.kind == hoOpen)
            EXPECT_EQ(message.Path, project) << c.what;
    }
}

// Feed returns true once the message is finished, whether it is good or bad, so the caller has to
// look at the kind as well. Here the frame arrives one byte at a time, and just the last byte may
// finish it.
TEST_F(TStartupTest, ReaderCollectsPiecesAndStopsAtTheSizeLimit)
{
    const QString project = WriteTestFile(Path("p.vqx"));
    const QByteArray frame = EncodeHandOverMessage(project);
    THandOverReader reader;
    for (qsizetype i = 0; i + 1 < frame.size(); ++i)
        EXPECT_FALSE(reader.Feed(frame.mid(i, 1)));
    EXPECT_TRUE(reader.Feed(frame.right(1)));
    EXPECT_EQ(reader.Message().Kind, hoOpen);
    EXPECT_EQ(reader.Message().Path, project);

    // A length prefix over the limit ends the message at once.
    THandOverReader tooLong;
    QByteArray prefix(4, '\0');
    // No body follows this prefix. The reader has to decide from the four length bytes, without
    // waiting for 5000 bytes to arrive.
    qToBigEndian<quint32>(5000, prefix.data());
    EXPECT_TRUE(tooLong.Feed(prefix));
    EXPECT_EQ(tooLong.Message().Kind, hoInvalid);
}

// Only the argument right after the program name counts. A switch in that place is taken for a
// relative path, and a path behind it is ignored. Dot segments are resolved, and without a
// parameter the result is empty.
TEST_F(TStartupTest, HandOverPathIsTheFirstParameterMadeAbsolute)
{
    EXPECT_EQ(HandOverPath({"kelvane", "sub/p.vqx", "--fromjumplist"}, "/w/start"), "/w/start/sub/p.vqx");
    EXPECT_EQ(HandOverPath({"kelvane", "--fromjumplist", "sub/p.vqx"}, "/w"), "/w/--fromjumplist");
    EXPECT_EQ(HandOverPath({"kelvane", "/abs/../p.vqx"}, "/w"), "/p.vqx");
    EXPECT_EQ(HandOverPath({"kelvane"}, "/w"), QString());
}

// ---- the socket ----

TEST_F(TStartupTest, SecondInstanceHandsOverThroughTheSocketAndDroppedMessagesOpenNothing)
{
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(Path("")));
    // The process id in the name keeps test programs that run at the same time from taking each
    // other for the first instance.
    TSingleInstance first(QStringLiteral("Kelvane test %1").arg(QCoreApplication::applicationPid()));
    ASSERT_FALSE(first.CheckSingleInstance());
    ASSERT_TRUE(first.IsFirstInstance());
    ASSERT_TRUE(first.Listen());
    EXPECT_TRUE(first.SocketPath().startsWith(Path("")));
    // The socket is this user's alone.
    struct stat info {
    };
    ASSERT_EQ(::stat(QFile::encodeName(first.SocketPath()).constData(), &info), 0);
    // The mask 077 covers the permission bits of the group and of others; none of them may be set.
    EXPECT_EQ(info.st_mode & 077, 0u);

    // The same name as above, so the second object meets the lock that the first one holds,
    // although both live in one process.
    TSingleInstance second(QStringLiteral("Kelvane test %1").arg(QCoreApplication::applicationPid()));
    EXPECT_TRUE(second.CheckSingleInstance());
    EXPECT_FALSE(second.IsFirstInstance());

    const QString project = WriteTestFile(Path("p.vqx"));
    // The sender blocks: the first instance answers from this thread's
    // event loop, so it runs on a thread of its own.
    auto send = [&](const QByteArray &message) {
        bool accepted = false;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { accepted = SendHandOver(first.SocketPath(), message, 2000, 5000); }));
        thread->start();
        QElapsedTimer timer;
        timer.start();
        // qWait runs the event loop, in which the first instance reads the message and answers it.
        // A plain wait here would leave the sender without an answer.
        while (!thread->isFinished() && timer.elapsed() < 20000)
            QTest::qWait(10);
        // After this wait the thread has ended, so accepted can be read without a race and the
        // QThread may be deleted; deleting one that still runs aborts the program.
        thread->wait();
        return accepted;
    };
    EXPECT_TRUE(send(EncodeHandOverMessage(project)));
    // The sender learns of a refusal through the false result, and the message must not reach the
    // pending list either.
    EXPECT_FALSE(send(RawFrame("open relative.vqx")));
    EXPECT_FALSE(send(RawFrame("open " + Path("missing.vqx").toUtf8())));
    EXPECT_FALSE(send(RawFrame("open /" + QByteArray(4200, 'a'))));
    EXPECT_TRUE(send(EncodeHandOverMessage(QString())));
    // Five messages were sent and three of them refused, which leaves the open and the activate in
    // the order they came. An empty path is encoded as an activate.
    const QList<THandOverMessage> pending = first.TakePending();
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending.at(0).Kind, hoOpen);
    EXPECT_EQ(pending.at(0).Path, project);
    EXPECT_EQ(pending.at(1).Kind, hoActivate);

    // Nobody listens once the first has gone: its lock is free again and the
    // second becomes the first.
    first.Release();
    bool becameFirst = false;
    // True here does not mean that a running instance was reached; becameFirst tells the two
    // outcomes apart.
    EXPECT_TRUE(second.ActivateRunningInstance(QString(), &becameFirst));
    EXPECT_TRUE(becameFirst);
    EXPECT_TRUE(second.IsFirstInstance());
    qunsetenv("XDG_RUNTIME_DIR");
}

// ---- desktop integration ----

TEST_F(TStartupTest, DesktopEntryQuotesTheProgramPathSoThatItReadsBack)
{
    // The second path holds the characters that need care inside a quoted Exec argument: space,
    // double quote, backtick, dollar, backslash and percent. Its registration replaces the entry
    // written for the first path.
    for (const QString &program : {Path("bin/kelvane"), Path("my bin/kel\"va`n$e\\x%y")}) {
        WriteTestFile(program);
        ASSERT_TRUE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", true, 0, "vqx"));
        const QString exec = DesktopKey(Entry(), "Exec");
        QString rest;
        EXPECT_EQ(FirstExecArgument(exec, &rest), QFileInfo(program).absoluteFilePath())
            << exec.toStdString();
        // The field code stays outside the quotes, because the desktop entry format does not
        // expand it within a quoted argument.
        EXPECT_EQ(rest, " %f");
        EXPECT_EQ(DesktopKey(Entry(), "MimeType"), QStringLiteral("application/x-mskelvane-project;"));
    }
    EXPECT_EQ(DesktopExecArgument("a b"), "\"a b\"");
    EXPECT_EQ(DesktopExecArgument("100%"), "\"100%%\"");
}

TEST_F(TStartupTest, MimePackageMapsTheExtensionAndAnotherProgramsMappingStays)
{
    const QString program = WriteTestFile(Path("bin/kelvane"));
    ASSERT_TRUE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", true, 0, "vqx"));
    const QString package = QString::fromUtf8(ReadBytes(Path("data/mime/packages/kelvane-project.xml")));
    EXPECT_TRUE(package.contains("<mime-type type=\"application/x-mskelvane-project\">"));
    EXPECT_TRUE(package.contains("<glob pattern=\"*.vqx\"/>"));
    EXPECT_TRUE(package.contains("<comment>Kelvane Project</comment>"));

    // Another program's package for *.vqx: nothing is written, forced or not.
    QDir(Path("data")).removeRecursively();
    WriteTestFile(Path("data/mime/packages/other.xml"),
                  "<mime-info><mime-type type=\"application/x-other\"><glob pattern=\"*.vqx\"/></mime-type>"
                  "</mime-info>");
    EXPECT_FALSE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", false, 0, "vqx"));
    EXPECT_FALSE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", true, 0, "vqx"));
    EXPECT_FALSE(QFile::exists(Path("data/applications/kelvane.desktop")));
    EXPECT_FALSE(QFile::exists(Path("data/mime/packages/kelvane-project.xml")));
}

TEST_F(TStartupTest, DataFolderThatCannotBeWrittenIsIgnored)
{
    const QString program = WriteTestFile(Path("bin/kelvane"));
    // A file where the data folder should be: no folder can be made in it.
    WriteTestFile(Path("data"));
    EXPECT_FALSE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", true, 0, "vqx"));
}

TEST_F(TStartupTest, FolderInPlaceOfTheFileIsIgnored)
{
    // A folder where the desktop entry goes cannot be replaced by a file.
    const QString program = WriteTestFile(Path("bin/kelvane"));
    // The parent folders are fine here, so the failure has to come from writing the entry itself.
    QDir().mkpath(Path("data/applications/kelvane.desktop"));
    EXPECT_FALSE(RegisterProjectFileType(program, "MsKelvane.Project", "Kelvane Project", true, 0, "vqx"));
}

// ---- the program file's age ----

TEST_F(TStartupTest, ExeChangedSinceComparesTheProgramFileAgeWithTheStoredOne)
{
    const QString program = WriteTestFile(Path("bin/kelvane"));
    // The key has to exist before an age can be stored under it, which is why the test creates it
    // by hand after the first call.
    const QString key = QStringLiteral("\\Software\\Test\\Forms\\MainForm");
    // A missing key: true, and nothing is written.
    EXPECT_TRUE(ExeChangedSince(key, "BarAge", program));
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        EXPECT_FALSE(registry.KeyExists(key));
        ASSERT_TRUE(registry.OpenKey(key, true));
        registry.CloseKey();
    }
    // The first call with the key writes the age; the next finds it equal.
    EXPECT_TRUE(ExeChangedSince(key, "BarAge", program));
    EXPECT_FALSE(ExeChangedSince(key, "BarAge", program));
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(key));
        // The cast to unsigned keeps an age with its top bit set from widening to a negative
        // number, which would not match the 64-bit age.
        EXPECT_EQ(qint64(quint32(registry.ReadInteger("BarAge"))), ProgramFileAge(program));
    }
    // A changed time: true, and the new age is stored.
    QFile file(program);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The new time lies an hour in the past, so an older file must count as changed just as a
    // newer one would.
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(ExeChangedSince(key, "BarAge", program));
    EXPECT_FALSE(ExeChangedSince(key, "BarAge", program));
    // An unreadable program file: false.
    EXPECT_FALSE(ExeChangedSince(key, "BarAge", Path("missing")));
    EXPECT_EQ(ProgramFileAge(Path("missing")), -1);
}

// ---- the splash ----

TEST_F(TStartupTest, SplashStepsAdvanceItsGaugeAndDoNothingWithoutIt)
{
    ASSERT_EQ(SplashScreen(), nullptr);
    // Without a splash screen both calls must return quietly and must not create one.
    StepSplashScreen("ignored");
    CloseSplashScreen();
    EXPECT_EQ(SplashScreen(), nullptr);

    ShowSplashScreen();
    ASSERT_NE(SplashScreen(), nullptr);
    EXPECT_TRUE(SplashScreen()->isVisible());
    EXPECT_FALSE(SplashScreen()->imSplash->pixmap().isNull());
    EXPECT_TRUE(SplashScreen()->laVersion->text().startsWith("Version: "));
    EXPECT_TRUE(SplashScreen()->laFirm->text().endsWith(
        QStringLiteral("%1 Quen Software.  All rights reserved.").arg(QDate::currentDate().year())));
    // Six steps are more than the gauge takes: it stays at 4 while the label goes on to the last
    // text, "step 5".
    for (int i = 0; i < 6; ++i)
        StepSplashScreen(QStringLiteral("step %1").arg(i));
    EXPECT_EQ(SplashScreen()->gaCaption->value(), 4);
    EXPECT_EQ(SplashScreen()->laGauge->text(), "step 5");
    CloseSplashScreen();
    EXPECT_EQ(SplashScreen(), nullptr);
}
