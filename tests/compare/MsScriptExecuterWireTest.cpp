// The SQL Server script executer through the ODBC driver and the fixture
// server: the server's journal shows every batch and every transaction
// request (begin, commit, rollback) in the order they arrived.

#include "CompareTestSupport.h"
#include "mssql/MSDatabaseFixture.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

QString ReadFixture(const char *name)
{
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// What the database object sends while it connects: its queries, session
// settings and the driver's own transaction checks.
const QRegularExpression &ConnectSequence()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The server of the database model tests, which answers the connect
// sequence, and beside it every statement of a script, accepted with no
// rows (the server does not evaluate T-SQL).
std::shared_ptr<kv::FixtureModel> ScriptServer()
{
    return kv::FixtureModel::FromText(
        ReadFixture("mssql2008.fixture") +
        QStringLiteral("\ndatabase Kelvane\n"
                       "rule ^(?!SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)\n"
                       "  rowcount 0\n"
                       "end\n"));
}

// The identity rebuild of the BigLog table of the table fixtures, written
// at a fixed time so that the names of its temporary tables are known.
QString BigLogRebuildScript()
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
    TFixtureDatabase fixture(kv::FixtureModel::FromText(ReadFixture("tables2008.fixture") +
                                                        ReadFixture("table-rebuild-2008.fixture")),
                             QStringLiteral("Shop"));
    fixture.OpenConnection(10);
    fixture.Database->Tables->Refresh();
    TMSTableIdentityChanger changer(
        fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.BigLog")));
    changer.FieldName = QStringLiteral("Id");
    changer.IsIdentity = true;
    changer.IdentitySeed = 10;
    changer.IdentityInc = 1;
    return changer.GetRecreateScript(false);
}

class MsExecuterWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<kv::FixtureServer>(ScriptServer());
        m_server->Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        for (auto &database : m_db) {
            database = NewMetaObject<TMSDatabase>();
            database->SetHost(QStringLiteral("127.0.0.1,%1").arg(m_server->Port()));
            database->SetName(QStringLiteral("Kelvane"));
            database->SetWinAuth(false);
            database->SetLogin(QStringLiteral("sa"));
            database->SetPassword(QStringLiteral("Secret#1"));
            database->ResetModifications(false);
        }
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
        Executer = RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    }
    void TearDown() override
    {
        Executer.reset();
        m_root.reset();
        for (auto &database : m_db)
            database.reset();
        ResetInstalledProviders();
        m_server.reset();
    }

    // Runs the script, answering every error with `action`; the steps of
    // the run as the server saw them.
    QStringList Run(const QString &script, int action = eaAbort)
    {
        Errors.clear();
        Executer->OnError = [this, action](TScriptExecuter *, const QString &error, int &answer,
                                           TBaseStatement *) {
            Errors << error;
            answer = action;
        };
        m_server->Model().ClearJournal();
        Executer->ExecuteText(script);
        return Steps();
    }

    // The batches of the script (their first line) and the transaction
    // requests, in order; the connect sequence left out. Transactions that
    // hold no batch are left out too: the driver's commit asks the server to
    // begin the next transaction at once, and its return to autocommit
    // rolls that empty one back.
    QStringList Steps() const
    {
        QStringList steps;
        for (const kv::FixtureJournalEntry &entry : m_server->Model().Journal()) {
            if (entry.kind == QLatin1String("batch")) {
                if (!ConnectSequence().match(entry.text).hasMatch())
                    steps << entry.text.section(QStringLiteral("\r\n"), 0, 0);
            } else if (entry.kind == QLatin1String("begin")) {
                steps << entry.kind;
            } else if (entry.kind == QLatin1String("commit") || entry.kind == QLatin1String("rollback")) {
                if (!steps.isEmpty() && steps.last() == QLatin1String("begin"))
                    steps.removeLast();
                else
                    steps << entry.kind;
            }
        }
        return steps;
    }

    // The whole text of every batch of the script, in order.
    QStringList ScriptBatches() const
    {
        QStringList batches;
        for (const QString &batch : m_server->Model().Batches(QStringLiteral("Kelvane"))) {
            if (!ConnectSequence().match(batch).hasMatch())
                batches << batch;
        }
        return batches;
    }

    void FailOnce(const QString &pattern)
    {
        kv::FixtureFault fault;
        fault.match = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        fault.text = QStringLiteral("Injected failure.");
        m_server->Model().InjectFault(fault);
    }

    TMsClassesScope m_classes;
    TnewMsCompareOptions m_options;
    std::unique_ptr<kv::FixtureServer> m_server;
    TMetaObjectPtr<TMSDatabase> m_db[2];
    std::unique_ptr<TMsDatabaseItem> m_root;
    std::unique_ptr<TScriptExecuter> Executer;
    QStringList Errors;
};

const QString kThreeTables = QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                            "CREATE TABLE dbo.b (id int)\r\nGO\r\n"
                                            "CREATE TABLE dbo.c (id int)\r\nGO\r\n");

} // namespace

TEST_F(MsExecuterWire, EveryStatementInScriptOrderAndOneCommit)
{
    const QStringList steps = Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                                 "-- the view over it\r\n"
                                                 "CREATE VIEW dbo.v AS SELECT id FROM dbo.a\r\nGO\r\n"
                                                 "CREATE UNIQUE CLUSTERED INDEX ix ON dbo.v (id)\r\nGO\r\n"));
    EXPECT_EQ(steps, (QStringList{"begin", "CREATE TABLE dbo.a (id int)",
                                  "CREATE VIEW dbo.v AS SELECT id FROM dbo.a",
                                  "CREATE UNIQUE CLUSTERED INDEX ix ON dbo.v (id)", "commit"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Executer->ErrorCount, 0);
    EXPECT_EQ(Executer->SuccessCount, 3);
    EXPECT_EQ(Executer->TouchedTypes, (TkvlObjectTypeSet{otTableList, otViewList}));
}

// A failure injected into the second of three statements under each error
// action: abort rolls back and stops, abort and commit commits and stops,
// ignore and ignore all go on in the same transaction and commit at the end.
TEST_F(MsExecuterWire, ErrorActions)
{
    struct TCase {
        int action;
        QStringList steps;
        int successes;
    } cases[] = {
        {eaAbort, {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)", "rollback"}, 1},
        {eaAbortAndCommit,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)", "commit"},
         1},
        {eaIgnore,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)",
          "CREATE TABLE dbo.c (id int)", "commit"},
         2},
        {eaIgnoreAll,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)",
          "CREATE TABLE dbo.c (id int)", "commit"},
         2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.action);
        FailOnce(QStringLiteral("^CREATE TABLE dbo\\.b "));
        EXPECT_EQ(Run(kThreeTables, c.action), c.steps);
        EXPECT_EQ(Errors, QStringList{"Injected failure."});
        EXPECT_EQ(Executer->ErrorCount, 1);
        EXPECT_EQ(Executer->SuccessCount, c.successes);
    }
}

// The table is committed before the catalog statement, which runs with no
// transaction open; the view runs in a new one that the end commits.
TEST_F(MsExecuterWire, FullTextCatalogRunsOutsideTheTransaction)
{
    const QStringList steps = Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                                 "CREATE FULLTEXT CATALOG ftc\r\nGO\r\n"
                                                 "CREATE VIEW dbo.v AS SELECT id FROM dbo.a\r\nGO\r\n"));
    EXPECT_EQ(steps,
              (QStringList{"begin", "CREATE TABLE dbo.a (id int)", "commit", "CREATE FULLTEXT CATALOG ftc",
                           "begin", "CREATE VIEW dbo.v AS SELECT id FROM dbo.a", "commit"}));
    EXPECT_EQ(Executer->SuccessCount, 3);
}

// A script of ALTER DATABASE statements opens no transaction, and the final
// commit has nothing to do.
TEST_F(MsExecuterWire, AlterDatabaseLeavesNoTransactionOpen)
{
    const QStringList steps = Run(QStringLiteral("ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE\r\nGO\r\n"
                                                 "ALTER DATABASE [Kelvane] SET AUTO_CLOSE OFF\r\nGO\r\n"));
    EXPECT_EQ(steps, (QStringList{"ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE",
                                  "ALTER DATABASE [Kelvane] SET AUTO_CLOSE OFF"}));
    EXPECT_EQ(Executer->SuccessCount, 2);
    EXPECT_TRUE(Errors.isEmpty());
}

// An ALTER DATABASE that fails under Ignore: what ran before it stays
// committed, and the statements after it form a new transaction.
TEST_F(MsExecuterWire, FailedAlterDatabaseUnderIgnore)
{
    FailOnce(QStringLiteral("^ALTER DATABASE"));
    const QStringList steps = Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                                 "ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE\r\nGO\r\n"
                                                 "CREATE TABLE dbo.b (id int)\r\nGO\r\n"),
                                  eaIgnore);
    EXPECT_EQ(steps, (QStringList{"begin", "CREATE TABLE dbo.a (id int)", "commit",
                                  "ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE", "begin",
                                  "CREATE TABLE dbo.b (id int)", "commit"}));
    EXPECT_EQ(Executer->ErrorCount, 1);
}

// A rebuild whose copy into the temporary table fails, run with Ignore:
// the statements before it stay in the one transaction, which commits, and
// every later batch reaches the server behind the guard that keeps the
// source table and its rows.
TEST_F(MsExecuterWire, RebuildWithAFailedCopyKeepsTheSourceUnderIgnore)
{
    const QString script = BigLogRebuildScript();
    ASSERT_FALSE(script.isEmpty());
    // The script was made over an in-memory database; this run goes to the wire.
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    FailOnce(QStringLiteral("INSERT INTO dbo\\.#BigLog0907"));
    const QStringList steps = Run(script, eaIgnore);
    ASSERT_EQ(Errors, QStringList{"Injected failure."});
    EXPECT_EQ(steps.count(QStringLiteral("begin")), 1) << steps.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(steps.first(), "begin");
    EXPECT_EQ(steps.last(), "commit");
    EXPECT_FALSE(steps.contains(QStringLiteral("rollback")));

    const QStringList batches = ScriptBatches();
    int failed = -1;
    for (int i = 0; i < batches.size() && failed < 0; ++i) {
        if (batches[i].contains(QLatin1String("INSERT INTO dbo.#BigLog0907")))
            failed = i;
    }
    ASSERT_GT(failed, 0) << "the statements before the copy ran first";
    EXPECT_EQ(Executer->SuccessCount, batches.size() - 1);
    bool droppedBehindTheCount = false;
    for (int i = failed + 1; i < batches.size(); ++i) {
        const QString &batch = batches[i];
        EXPECT_TRUE(batch.contains(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907")))
            << batch.toStdString();
        droppedBehindTheCount |=
            batch.contains(
                QLatin1String("IF (SELECT COUNT_BIG(*) FROM [#BigLog0907]) = (SELECT COUNT_BIG(*) FROM "
                              "dbo.BigLog)")) &&
            batch.contains(QLatin1String("DROP TABLE dbo.BigLog"));
    }
    EXPECT_TRUE(droppedBehindTheCount);
}
