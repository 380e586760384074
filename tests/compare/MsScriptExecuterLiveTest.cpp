// The SQL Server script executer of the class factory on a real server
// (KELVANE_TEST_SERVER), in a database of its own that the test creates and
// drops: a table rebuild whose copy fails, answered with Ignore, keeps the
// source rows and what ran before it, and the run commits; a full-text
// catalog statement runs with no transaction open between a table and a
// view; ALTER DATABASE statements leave no transaction open. The
// executer's own connection is asked for @@TRANCOUNT after every statement
// and once more just before the executer disconnects, after its final
// commit. Skipped without a server.

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/Statements.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"
#include "platform/OdbcConnection.h"

#include "LiveDatabase.h"
#include "QStringPrinter.h"
#include "TestServer.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace
{

// "a|b" per row of the first result set of `sql`.
QStringList Rows(kv::DbConnection &connection, const QString &sql)
{
    QStringList rows;
    const kv::DbResultSet set = connection.Query(sql);
    for (qsizetype r = 0; r < set.RowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < set.ColumnCount(); ++c)
            values << (set.IsNull(r, c) ? QStringLiteral("NULL") : set.AsTrimmedString(r, c));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

int TranCount(kv::DbConnection &connection)
{
    const kv::DbResultSet set = connection.Query(QStringLiteral("SELECT @@TRANCOUNT"));
    return set.RowCount() == 1 ? set.AsInteger(0, 0) : -1;
}

// What one run showed: every statement handed to the server, the errors,
// @@TRANCOUNT on the executer's connection after each successful statement
// and before it disconnects, and the rows of a query asked there then.
struct TRunRecord {
    QStringList Statements;
    QStringList Errors;
    int FailedStatement = -1;
    std::vector<int> TranCounts;
    int TranCountAtEnd = -1;
    QStringList EndRows;
};

class MsScriptExecuterLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::optional<kv::test::TestServer> server = kv::test::TestServer::FromEnvironment();
        if (!server)
            GTEST_SKIP() << "KELVANE_TEST_SERVER is not set";
        m_live = std::make_unique<kv::test::LiveDatabase>(*server, QStringLiteral("kv_executer"));
        // Source and target are both the test's database, connected as a
        // project connects them; direction 0 runs on the target.
        for (auto &database : m_db) {
            database = NewMetaObject<TMSDatabase>();
            database->SetHost(server->DataSource());
            database->SetName(m_live->Name);
            database->SetWinAuth(false);
            database->SetLogin(server->login);
            database->SetPassword(server->password);
            database->ResetModifications(false);
        }
    }
    void TearDown() override
    {
        m_executer.reset();
        m_root.reset();
        for (auto &database : m_db) {
            if (database && database->IsConnected())
                database->Disconnect();
            database.reset();
        }
        m_live.reset();
    }

    // Connects both databases and makes the root and the factory's executer.
    void MakeExecuter()
    {
        for (auto &database : m_db)
            ASSERT_TRUE(database->Connect());
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
        m_executer = RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
        ASSERT_NE(dynamic_cast<TMsScriptExecuter *>(m_executer.get()), nullptr);
        ASSERT_NE(ExecuterDatabase(), nullptr);
    }

    TMSDatabase *ExecuterDatabase() const
    {
        return m_executer ? dynamic_cast<TMSDatabase *>(m_executer->GetDatabaseObject()) : nullptr;
    }

    // Runs the script, answering every error with `action`; `endQuery`, when
    // given, is asked on the executer's connection just before it closes.
    TRunRecord Run(const QString &script, int action, const QString &endQuery = QString())
    {
        TRunRecord run;
        TMSDatabase *database = ExecuterDatabase();
        auto probe = [&](const char *what, const std::function<void(kv::DbConnection &)> &ask) {
            kv::DbConnection *connection = database->Connection();
            if (!connection || !connection->IsOpen()) {
                ADD_FAILURE() << "the executer's connection is not open " << what;
                return;
            }
            try {
                ask(*connection);
            } catch (const Exception &e) {
                ADD_FAILURE() << "asking the executer's connection " << what << ": "
                              << e.Message().toStdString();
            }
        };
        m_executer->OnStatement = [&](TScriptExecuter *, TBaseStatement *statement) {
            run.Statements << statement->GetText();
        };
        m_executer->OnError = [&](TScriptExecuter *, const QString &error, int &answer,
                                  TBaseStatement *statement) {
            run.Errors << error;
            if (statement)
                run.FailedStatement = int(run.Statements.size()) - 1;
            answer = action;
        };
        m_executer->OnAfterStatement = [&](TScriptExecuter *, TBaseStatement *, bool &, const QString &) {
            probe("after a statement", [&](kv::DbConnection &c) { run.TranCounts.push_back(TranCount(c)); });
        };
        database->OnBeforeDisconnect = [&](TMetaDatabase *) {
            probe("before it disconnects", [&](kv::DbConnection &c) {
                run.TranCountAtEnd = TranCount(c);
                if (!endQuery.isEmpty())
                    run.EndRows = Rows(c, endQuery);
            });
        };
        try {
            m_executer->ExecuteText(script);
        } catch (const Exception &e) {
            ADD_FAILURE() << "the run ended with " << e.Message().toStdString();
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the run ended with " << e.what();
        }
        // The handlers refer to this call's locals.
        m_executer->OnStatement = nullptr;
        m_executer->OnError = nullptr;
        m_executer->OnAfterStatement = nullptr;
        database->OnBeforeDisconnect = nullptr;
        return run;
    }

    std::unique_ptr<kv::test::LiveDatabase> m_live;
    TMsClassesScope m_classes;
    TnewMsCompareOptions m_options;
    TMetaObjectPtr<TMSDatabase> m_db[2];
    std::unique_ptr<TMsDatabaseItem> m_root;
    std::unique_ptr<TScriptExecuter> m_executer;
};

const QStringList kRows = {QStringLiteral("1|one"), QStringLiteral("2|two"), QStringLiteral("3|drei ü")};

} // namespace

// Two statements, then the rebuild of a table with rows and a schema-bound
// view for an identity change, whose copy into the temporary table fails.
// Under Ignore the run goes on in the same transaction: every later batch
// is skipped by its guard, the source table keeps its rows and its view,
// nothing is set aside, and the final commit keeps the two statements.
TEST_F(MsScriptExecuterLive, RebuildWithAFailedCopyKeepsTheSourceAndWhatRanBefore)
{
    {
        std::unique_ptr<kv::OdbcConnection> setup = m_live->Connect();
        setup->Execute(QStringLiteral(
            "CREATE TABLE dbo.Rebuilt (Id int NOT NULL PRIMARY KEY, Label nvarchar(20) NOT NULL)"));
        setup->Execute(QStringLiteral(
            "INSERT INTO dbo.Rebuilt (Id, Label) VALUES (1, N'one'); INSERT INTO dbo.Rebuilt (Id, Label) "
            "VALUES (2, N'two'); INSERT INTO dbo.Rebuilt (Id, Label) VALUES (3, N'drei ü')"));
        setup->Execute(QStringLiteral(
            "CREATE VIEW dbo.vRebuilt WITH SCHEMABINDING AS SELECT Id, Label FROM dbo.Rebuilt"));
        setup->Close();
    }
    MakeExecuter();
    if (HasFatalFailure())
        return;

    // The rebuild as the model writes it over the project's source
    // database, at a fixed time: the temporary table is #Rebuilt0907.
    QString rebuild;
    {
        kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
        m_db[0]->Tables->Refresh();
        TMSTableIdentityChanger changer(m_db[0]->Tables->FindByQualifiedName(QStringLiteral("dbo.Rebuilt")));
        ASSERT_NE(changer.Table(), nullptr);
        changer.FieldName = QStringLiteral("Id");
        changer.IsIdentity = true;
        changer.IdentitySeed = 100;
        changer.IdentityInc = 1;
        changer.OnConfirm = [](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &) {};
        rebuild = changer.GetRecreateScript(false);
    }
    ASSERT_FALSE(rebuild.isEmpty());
    // The copy fails for a reason the server really refuses: a CHECK that
    // no row meets, added to the temporary table just before the copy. The
    // INSERT ... SELECT leaves no row behind, and the CHECK violation ends
    // only that statement, not the transaction.
    const QString copySection =
        QStringLiteral("\r\n\r\n-- Copy the source table's data to the temporary table");
    ASSERT_EQ(rebuild.count(copySection), 1);
    rebuild.replace(copySection,
                    QStringLiteral("\r\n\r\nALTER TABLE [#Rebuilt0907] ADD CHECK (Id < 0)\r\nGO") +
                        copySection);
    const QString script = QStringLiteral("CREATE TABLE dbo.RanBefore (Id int NOT NULL)\r\nGO\r\n"
                                          "INSERT INTO dbo.RanBefore (Id) VALUES (1)\r\nGO\r\n\r\n") +
                           rebuild;

    const TRunRecord run =
        Run(script, eaIgnore,
            QStringLiteral("SELECT CASE WHEN OBJECT_ID(N'tempdb..[#Rebuilt0907_state]') IS NULL "
                           "THEN 0 ELSE 1 END"));

    // One error, the copy's; every statement after it succeeded behind the
    // guard on the complete copy or on the moved source.
    ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(run.FailedStatement, 3) << "the two statements and the temporary table went first";
    const QString &failed = run.Statements.at(run.FailedStatement);
    EXPECT_TRUE(failed.contains(QLatin1String("INSERT INTO")) &&
                failed.contains(QLatin1String("#Rebuilt0907")))
        << failed.toStdString();
    EXPECT_EQ(m_executer->ErrorCount, 1);
    EXPECT_EQ(m_executer->SuccessCount, run.Statements.size() - 1);
    ASSERT_LT(run.FailedStatement + 1, run.Statements.size());
    for (qsizetype i = run.FailedStatement + 1; i < run.Statements.size(); ++i)
        EXPECT_TRUE(run.Statements[i].contains(QLatin1String("IF OBJECT_ID(N'tempdb..[#Rebuilt0907")))
            << run.Statements[i].toStdString();
    // One transaction from the first statement to the last, committed at
    // the end; the source was never marked as moved.
    EXPECT_EQ(run.TranCounts, std::vector<int>(run.Statements.size() - 1, 1));
    EXPECT_EQ(run.TranCountAtEnd, 0);
    EXPECT_EQ(run.EndRows, QStringList{QStringLiteral("0")});

    std::unique_ptr<kv::OdbcConnection> check = m_live->Connect();
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id FROM dbo.RanBefore")), QStringList{QStringLiteral("1")});
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id, Label FROM dbo.Rebuilt ORDER BY Id")), kRows);
    EXPECT_EQ(
        Rows(*check, QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.Rebuilt'), 'Id', 'IsIdentity')")),
        QStringList{QStringLiteral("0")});
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM dbo.vRebuilt")),
              QStringList{QStringLiteral("3")});
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT name FROM sys.tables WHERE name LIKE N'%[_]saved'")),
              QStringList());
    check->Close();
}

// The table is committed before the catalog statement, which runs with no
// transaction open (the server refuses it inside one); the view runs in a
// new transaction that the final commit ends.
TEST_F(MsScriptExecuterLive, FullTextCatalogRunsBetweenTwoTransactions)
{
    MakeExecuter();
    if (HasFatalFailure())
        return;
    bool fullText = false;
    {
        std::unique_ptr<kv::OdbcConnection> check = m_live->Connect();
        fullText =
            Rows(*check,
                 QStringLiteral("SELECT CAST(FULLTEXTSERVICEPROPERTY('IsFullTextInstalled') AS int)")) ==
            QStringList{QStringLiteral("1")};
        check->Close();
    }
    const QString table =
        QStringLiteral("CREATE TABLE dbo.Notes (Id int NOT NULL CONSTRAINT PK_Notes PRIMARY KEY, Body "
                       "nvarchar(200) NULL)\r\nGO\r\n");
    const QString catalog = QStringLiteral("CREATE FULLTEXT CATALOG ftNotes\r\nGO\r\n");
    const QString view = QStringLiteral("CREATE VIEW dbo.vNotes AS SELECT Id, Body FROM dbo.Notes\r\nGO\r\n");

    const TRunRecord run = Run(table + (fullText ? catalog : QString()) + view, eaAbort);

    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.TranCounts, (fullText ? std::vector<int>{1, 0, 1} : std::vector<int>{1, 1}));
    EXPECT_EQ(run.TranCountAtEnd, 0);
    std::unique_ptr<kv::OdbcConnection> check = m_live->Connect();
    EXPECT_EQ(Rows(*check,
                   QStringLiteral("SELECT CASE WHEN OBJECT_ID(N'dbo.Notes', N'U') IS NULL THEN 0 ELSE 1 END, "
                                  "CASE WHEN OBJECT_ID(N'dbo.vNotes', N'V') IS NULL THEN 0 ELSE 1 END")),
              QStringList{QStringLiteral("1|1")});
    if (fullText) {
        EXPECT_EQ(Rows(*check, QStringLiteral("SELECT name FROM sys.fulltext_catalogs")),
                  QStringList{QStringLiteral("ftNotes")});
    }
    check->Close();
    if (!fullText)
        GTEST_SKIP() << "Full-text search is not installed on the test server: the table and the view ran, "
                        "the catalog statement between them was left out";
}

// ALTER DATABASE statements on the executer's own database: none of them
// runs inside a transaction (the server refuses it there), each takes
// effect, and the final commit has nothing left to do.
TEST_F(MsScriptExecuterLive, AlterDatabaseLeavesNoTransactionOpen)
{
    MakeExecuter();
    if (HasFatalFailure())
        return;
    const QString name = BracketQuoteName(m_live->Name);
    const TRunRecord run = Run(QStringLiteral("ALTER DATABASE %1 SET RECOVERY BULK_LOGGED\r\nGO\r\n"
                                              "ALTER DATABASE %1 SET ANSI_NULL_DEFAULT ON\r\nGO\r\n")
                                   .arg(name),
                               eaAbort);

    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_executer->SuccessCount, 2);
    EXPECT_EQ(run.TranCounts, (std::vector<int>{0, 0}));
    EXPECT_EQ(run.TranCountAtEnd, 0);
    EXPECT_EQ(
        Rows(m_live->Master, QStringLiteral("SELECT recovery_model_desc, CAST(is_ansi_null_default_on AS "
                                            "int) FROM sys.databases WHERE name = %1")
                                 .arg(QuoteStringLiteralW(m_live->Name))),
        QStringList{QStringLiteral("BULK_LOGGED|1")});
}
