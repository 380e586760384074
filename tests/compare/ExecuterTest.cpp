/*
 * Checks how a script run is carried through its transaction, with a fake dialect that logs
 * connection and statement calls instead of reaching a server. The script text is split at GO, the
 * statements run between begin and commit, and errors go to a handler whose answer decides whether
 * the run goes on, commits or rolls back. The tests compare whole logs, so the order of calls
 * counts as much as their presence. The last test runs the executer inside a thread, where events
 * must reach the main thread and their answers must come back to the worker.
 */
#include "CompareModelFixture.h"
#include "CompareTestSupport.h"

#include "compare/BaseClasses.h"
#include "compare/BaseScriptExecuter.h"
#include "metadata/MSSQLParser.h"

#include <QCoreApplication>
#include <QThread>

namespace
{

// A dialect that logs its calls. A statement holding FAIL fails; one
// holding THROW throws; ALL touches every type, VIEW and TABLE their types.
class TFakeExecuter : public TScriptExecuter
{
public:
    using TScriptExecuter::TScriptExecuter;
    QStringList Log;
    bool FailCommit = false;

protected:
    std::unique_ptr<TBaseParser> CreateParser() override { return std::make_unique<TMSParser>(); }
    void ExecuteStatement(TBaseStatement *statement, QString &errorText, QString &messageText) override
    {
        const QString text = statement->GetText().section(u'\n', 0, 0).trimmed();
        Log << QStringLiteral("exec ") + text;
        // A thrown exception ends the run and reaches the caller, while a filled errorText is
        // reported to OnError and can be ignored.
        if (text.contains(QLatin1String("THROW")))
            throw Exception(QStringLiteral("driver failure"));
        if (text.contains(QLatin1String("FAIL")))
            errorText = QStringLiteral("Invalid object name");
        else
            messageText = QStringLiteral("done");
    }
    void GetTouchedTypes(TBaseStatement *statement, TkvlObjectTypeArr &types) override
    {
        const QString text = statement->GetText();
        // The tests are not exclusive: a text with both VIEW and TABLE adds two types. otUnknown
        // stands for every type and is expanded by the executer.
        if (text.contains(QLatin1String("ALL")))
            AddTouchedType(types, otUnknown);
        if (text.contains(QLatin1String("VIEW")))
            AddTouchedType(types, otViewList);
        if (text.contains(QLatin1String("TABLE")))
            AddTouchedType(types, otTableList);
    }
    void Rollback() override { Log << QStringLiteral("rollback"); }
    void Commit() override
    {
        // Logged before the throw, so a failing commit still shows in the log ahead of its
        // rollback.
        Log << QStringLiteral("commit");
        if (FailCommit)
            throw Exception(QStringLiteral("commit failed"));
    }
    void BeginTransaction() override { Log << QStringLiteral("begin"); }
    void Connect() override { Log << QStringLiteral("connect"); }
    void Disconnect() override { Log << QStringLiteral("disconnect"); }
};

// The middle statement fails, so the log shows whether the run reached the third one.
const QString kScript = QStringLiteral("CREATE VIEW v1\nGO\nALTER TABLE FAIL\nGO\nCREATE VIEW v3\nGO\n");

class Executer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.SetDefaults();
        source = MakeCmpDatabase(QStringLiteral("src"));
        target = MakeCmpDatabase(QStringLiteral("tgt"));
        root = NewDatabaseItem<TCmpRoot>(source.get(), &options, target.get());
        executer = std::make_unique<TFakeExecuter>(root.get(), 0);
    }

    // Answers every error with `action`.
    void AnswerWith(int action)
    {
        // The answer goes back through the reference a; a null statement marks an error that
        // belongs to none, such as a failed commit.
        executer->OnError = [this, action](TScriptExecuter *, const QString &error, int &a, TBaseStatement *s) {
            errors << error + (s ? QString() : QStringLiteral(" (no statement)"));
            a = action;
        };
    }

    // Members are destroyed in reverse order, so the executer goes before the root it was made
    // from, and the root before its databases and options.
    TCaptionsInstalled captions;
    TCmpOptions options;
    TMetaObjectPtr<TCmpDatabase> source;
    TMetaObjectPtr<TCmpDatabase> target;
    std::unique_ptr<TCmpRoot> root;
    std::unique_ptr<TFakeExecuter> executer;
    QStringList errors;
};

TEST_F(Executer, ErrorActions)
{
    struct TCase {
        int action;
        QStringList log;
        int errors, successes;
    } cases[] = {
        {eaIgnore,
         {"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "exec CREATE VIEW v3", "commit",
          "disconnect"},
         1,
         2},
        {eaIgnoreAll,
         {"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "exec CREATE VIEW v3", "commit",
          "disconnect"},
         1,
         2},
        {eaAbort, {"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "rollback", "disconnect"}, 1, 1},
        {eaAbortAndCommit,
         {"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "commit", "disconnect"},
         1,
         1},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.action);
        executer->Log.clear();
        errors.clear();
        AnswerWith(c.action);
        executer->ExecuteText(kScript);
        EXPECT_EQ(executer->Log, c.log);
        // The same executer runs all four cases, so counts of 1 show that ErrorCount and
        // SuccessCount start from zero in each run.
        EXPECT_EQ(executer->ErrorCount, c.errors);
        EXPECT_EQ(executer->SuccessCount, c.successes);
        EXPECT_EQ(errors, QStringList{"Invalid object name"});
    }
    // ALTER TABLE FAIL names a table but failed in each run, and a failed statement touches
    // nothing; the views are what remains.
    EXPECT_EQ(executer->TouchedTypes, TkvlObjectTypeSet{otViewList});

    // Without a handler the first failure rolls back and stops.
    executer->OnError = nullptr;
    executer->Log.clear();
    executer->ExecuteText(kScript);
    EXPECT_EQ(executer->Log,
              (QStringList{"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "rollback", "disconnect"}));
}

TEST_F(Executer, FailuresOutsideStatementsRollBackAndReachTheCaller)
{
    // A handler that throws.
    executer->OnError = [](TScriptExecuter *, const QString &, int &, TBaseStatement *) {
        throw Exception(QStringLiteral("dialog failed"));
    };
    EXPECT_THROW(executer->ExecuteText(kScript), Exception);
    EXPECT_EQ(executer->Log,
              (QStringList{"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL", "rollback", "disconnect"}));

    // A statement call that throws.
    executer->OnError = nullptr;
    executer->Log.clear();
    EXPECT_THROW(executer->ExecuteText(QStringLiteral("SELECT 1\nGO\nTHROW\nGO\nSELECT 3\nGO\n")), Exception);
    EXPECT_EQ(executer->Log,
              (QStringList{"connect", "begin", "exec SELECT 1", "exec THROW", "rollback", "disconnect"}));

    // A stop from the after-statement event rolls back explicitly.
    executer->Log.clear();
    executer->OnAfterStatement = [](TScriptExecuter *, TBaseStatement *, bool &stop, const QString &message) {
        EXPECT_EQ(message, "done");
        stop = true;
    };
    executer->ExecuteText(kScript);
    EXPECT_EQ(executer->Log, (QStringList{"connect", "begin", "exec CREATE VIEW v1", "rollback", "disconnect"}));
    executer->OnAfterStatement = nullptr;

    // A failing commit is reported without a statement and rolled back.
    executer->Log.clear();
    executer->FailCommit = true;
    AnswerWith(eaIgnore);
    executer->ExecuteText(QStringLiteral("SELECT 1\nGO\n"));
    // Ignoring does not rescue a failed commit: the answer is eaIgnore and the log still ends in a
    // rollback.
    EXPECT_EQ(errors, QStringList{"commit failed (no statement)"});
    EXPECT_EQ(executer->Log, (QStringList{"connect", "begin", "exec SELECT 1", "commit", "rollback", "disconnect"}));

    // An empty script still connects, begins, commits and disconnects.
    executer->FailCommit = false;
    executer->Log.clear();
    executer->ExecuteText(QString());
    EXPECT_EQ(executer->Log, (QStringList{"connect", "begin", "commit", "disconnect"}));
    EXPECT_EQ(executer->SuccessCount, 0);
}

TEST_F(Executer, TouchingEveryTypeTakesTheItemsChildTypes)
{
    AnswerWith(eaIgnore);
    // EXEC ALL makes the fake report otUnknown, which must be replaced by the root's child types
    // and not be kept in the set beside them.
    executer->ExecuteText(QStringLiteral("CREATE TABLE t\nGO\nEXEC ALL\nGO\nCREATE VIEW v\nGO\n"));
    // The child collections of the root are views and tables, in that order.
    EXPECT_EQ(executer->TouchedTypes, (TkvlObjectTypeSet{otViewList, otTableList}));
    EXPECT_EQ(executer->SuccessCount, 3);
    // The set accumulates until its owner clears it.
    executer->ExecuteText(QStringLiteral("SELECT 1\nGO\n"));
    EXPECT_EQ(executer->TouchedTypes.Count(), 2);
}

TEST_F(Executer, TheThreadAsksTheMainThreadAndWaits)
{
    // QCoreApplication keeps a reference to argc and uses argv while it lives, so both are locals
    // declared before it. Qt's event delivery between threads expects such an application object.
    int argc = 1;
    char name[] = "test_compare";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QThread *mainThread = QThread::currentThread();

    kv::TMemoryByteStream stream;
    const QString text = kScript;
    QByteArray bytes;
    // The stream gets UTF-16 with its byte order mark, low byte first: FF FE, then for C, code
    // 0043, the bytes 43 00.
    bytes.append(char(0xFF)).append(char(0xFE));
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    stream.Write(bytes.constData(), bytes.size());

    // The thread owns the executer; the plain pointer stays valid until thread is destroyed at the
    // end of the test.
    auto *fake = new TFakeExecuter(root.get(), 0);
    TScriptExecuterThread thread(&stream, std::unique_ptr<TScriptExecuter>(fake));
    QStringList seen;
    bool offMainThread = false;
    thread.OnStatement = [&](TScriptExecuterThread *, TBaseStatement *statement) {
        // The worker waits while a handler runs on the main thread, so seen and this flag need no
        // lock.
        offMainThread |= QThread::currentThread() != mainThread;
        seen << QStringLiteral("statement ") + statement->GetText().section(u'\n', 0, 0).trimmed();
    };
    thread.OnError = [&](TScriptExecuterThread *sender, const QString &error, int &action,
                         TBaseStatement *statement) {
        offMainThread |= QThread::currentThread() != mainThread;
        EXPECT_EQ(sender, &thread);
        seen << QStringLiteral("error ") + error + QStringLiteral(" at ") +
                    statement->GetText().section(u'\n', 0, 0).trimmed();
        action = eaIgnore;
    };
    thread.OnAfterStatement = [&](TScriptExecuterThread *, TBaseStatement *, bool &stop, const QString &) {
        offMainThread |= QThread::currentThread() != mainThread;
        seen << QStringLiteral("after");
        // At the first call seen holds 2 entries, so the run goes on; the failed statement has no
        // after event, and at the third statement the count is 6, which is above 4.
        stop = seen.size() > 4; // stops after the third statement's run
    };
    thread.start();
    // Waiting here must keep serving the worker's events: they run on this very thread, so a plain
    // block would leave both waiting for each other.
    thread.WaitFor();
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(seen, (QStringList{"statement CREATE VIEW v1", "after", "statement ALTER TABLE FAIL",
                                 "error Invalid object name at ALTER TABLE FAIL", "statement CREATE VIEW v3",
                                 "after"}));
    // The answers reached the worker: the error was ignored, the stop rolled back.
    EXPECT_EQ(fake->Log, (QStringList{"connect", "begin", "exec CREATE VIEW v1", "exec ALTER TABLE FAIL",
                                      "exec CREATE VIEW v3", "rollback", "disconnect"}));
    EXPECT_EQ(fake->ErrorCount, 1);
    // The third statement counts as a success although the stop rolled its work back.
    EXPECT_EQ(fake->SuccessCount, 2);
    EXPECT_EQ(thread.FatalException(), nullptr);
}

} // namespace
