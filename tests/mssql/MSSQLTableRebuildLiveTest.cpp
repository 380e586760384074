// Table rebuilds on a real server (KELVANE_TEST_SERVER): the rebuild script
// of an identity change runs through the batch executer inside one
// transaction, as the script executer runs it. When its copy into the
// parking table fails, or the copy back after the drop, every row is kept
// under each error action: in the source table, or (going on after the
// drop) in the parking table; when nothing fails, the rebuilt table holds
// every row. Skipped without a server.

#include "metadata/ADOBatchSql.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"
#include "platform/OdbcConnection.h"

#include "LiveDatabase.h"
#include "QStringPrinter.h"
#include "TestServer.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

const QStringList kRows = {QStringLiteral("1|one"), QStringLiteral("2|two"), QStringLiteral("3|drei ü")};

// "a|b" per row of the first result set of `sql`.
QStringList Rows(kv::DbConnection &connection, const QString &sql)
{
    QStringList rows;
    const kv::DbBatchResult result = connection.Execute(sql);
    if (result.resultSets.empty())
        return rows;
    const kv::DbResultSet &set = result.resultSets.front();
    for (qsizetype r = 0; r < set.RowCount(); ++r) {
        QStringList values;
        for (int c = 0; c < set.ColumnCount(); ++c)
            values << (set.IsNull(r, c) ? QStringLiteral("NULL") : set.AsTrimmedString(r, c));
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

// The script executer's error actions: Abort, Abort and commit, Ignore,
// Ignore all.
enum class TErrorAction { StopAndRollBack, StopAndCommit, GoOn, GoOnWithAll };

struct TRunResult {
    QStringList Errors;
    bool Stopped = false;
};

// Runs `script` as the script executer does: one transaction around the
// batch executer, whose error handler goes on or stops; after a stop the
// transaction is rolled back, or committed after an unfinished rebuild was
// rolled back to its savepoint.
TRunResult RunInTransaction(const kv::test::LiveDatabase &database, const QString &script,
                            TErrorAction action)
{
    TRunResult run;
    std::unique_ptr<kv::OdbcConnection> connection = database.Connect();
    TZADOBatchSql batch;
    batch.SetConnection(connection.get());
    batch.SetSqlText(script);
    batch.OnStatementError = [&](TZADOBatchSql &, const Exception &e, bool &stop) {
        run.Errors << e.Message();
        stop = action == TErrorAction::StopAndRollBack || action == TErrorAction::StopAndCommit;
    };
    connection->BeginTransaction();
    try {
        batch.ExecuteBatch();
    } catch (const Exception &) {
        run.Stopped = true;
    }
    if (action == TErrorAction::StopAndRollBack && run.Stopped) {
        connection->Rollback();
    } else {
        if (run.Stopped)
            connection->Execute(TableRebuildRollbackSql());
        connection->Commit();
    }
    connection->Close();
    return run;
}

} // namespace

TEST(MSTableRebuildLive, FailedCopyKeepsEveryRowUnderEachErrorAction)
{
    KV_REQUIRE_TEST_SERVER(server);
    kv::test::LiveDatabase database(server, QStringLiteral("kv_rebuild"));
    {
        std::unique_ptr<kv::OdbcConnection> setup = database.Connect();
        setup->Execute(
            QStringLiteral("CREATE TABLE dbo.Rebuilt (Id int NOT NULL PRIMARY KEY, Label nvarchar(20) "
                           "NOT NULL)"));
        setup->Execute(QStringLiteral(
            "INSERT INTO dbo.Rebuilt (Id, Label) VALUES (1, N'one'); INSERT INTO dbo.Rebuilt (Id, Label) "
            "VALUES (2, N'two'); INSERT INTO dbo.Rebuilt (Id, Label) VALUES (3, N'drei ü')"));
        // A schema-bound view must go before the table and come back after.
        setup->Execute(QStringLiteral(
            "CREATE VIEW dbo.vRebuilt WITH SCHEMABINDING AS SELECT Id, Label FROM dbo.Rebuilt"));
        setup->Close();
    }

    // The script of switching IDENTITY on for Id, written by the model as
    // the comparison writes it (no refresh); the parking table is
    // dbo.Rebuilt0907.
    QString script;
    {
        kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
        TMetaObjectPtr<TMSDatabase> model = NewMetaObject<TMSDatabase>();
        model->SetHost(server.DataSource());
        model->SetName(database.Name);
        model->SetWinAuth(false);
        model->SetLogin(server.login);
        model->SetPassword(server.password);
        model->ResetModifications(false);
        ASSERT_TRUE(model->Connect());
        model->Tables->Refresh();
        TMSTableIdentityChanger changer(model->Tables->FindByQualifiedName(QStringLiteral("dbo.Rebuilt")));
        ASSERT_NE(changer.Table(), nullptr);
        changer.FieldName = QStringLiteral("Id");
        changer.IsIdentity = true;
        changer.IdentitySeed = 100;
        changer.IdentityInc = 1;
        QStringList confirmed;
        changer.OnConfirm = [&](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &names) {
            confirmed = names;
        };
        script = changer.GetRecreateScript(false);
        model->Disconnect();
        ASSERT_FALSE(script.isEmpty());
        EXPECT_TRUE(confirmed.contains(QStringLiteral("dbo.vRebuilt")))
            << confirmed.join(QLatin1Char(',')).toStdString();
    }

    // The copy fails for a reason the server really refuses: a CHECK that
    // no row meets, added to the parking table just before the copy.
    // INSERT ... SELECT is one statement, so none of its rows stays in the
    // copy, and a CHECK violation (error 547) ends only that statement:
    // the transaction goes on, as it does on any statement error while
    // XACT_ABORT is off (the rebuild never sets it). Every later batch must
    // then do nothing.
    const QString copySection =
        QStringLiteral("\r\n\r\n-- Copy the source table's data to the temporary table");
    ASSERT_EQ(script.count(copySection), 1);
    QString failing = script;
    failing.replace(copySection,
                    QStringLiteral("\r\n\r\nIF OBJECT_ID(N'dbo.Rebuilt0907', N'U') IS NOT NULL\r\n"
                                   "  ALTER TABLE dbo.Rebuilt0907 ADD CHECK (Id < 0)\r\nGO") +
                        copySection);

    const struct {
        TErrorAction action;
        const char *label;
    } actions[] = {{TErrorAction::StopAndRollBack, "abort"},
                   {TErrorAction::StopAndCommit, "abort and commit"},
                   {TErrorAction::GoOn, "ignore"},
                   {TErrorAction::GoOnWithAll, "ignore all"}};
    for (const auto &c : actions) {
        SCOPED_TRACE(c.label);
        const TRunResult run = RunInTransaction(database, failing, c.action);
        // The copy is the one batch that fails: every batch after it is
        // skipped by its guard, so no other error arises.
        ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(run.Stopped,
                  c.action == TErrorAction::StopAndRollBack || c.action == TErrorAction::StopAndCommit);
        std::unique_ptr<kv::OdbcConnection> check = database.Connect();
        EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id, Label FROM dbo.Rebuilt ORDER BY Id")), kRows);
        // Neither the table nor its view was touched.
        EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.Rebuilt'), 'Id', "
                                              "'IsIdentity')")),
                  QStringList{QStringLiteral("0")});
        EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM dbo.vRebuilt")), QStringList{"3"});
        EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM sys.tables WHERE name = N'Rebuilt0907'")),
                  QStringList{"0"});
        check->Close();
    }

    // The copy back fails after the drop, refused by a CHECK on the rebuilt
    // table that no row meets: stopping rolls the rebuild back (to its
    // savepoint before a commit), going on keeps every row in the parking
    // table, which the error names.
    const QString backSection =
        QStringLiteral("\r\n\r\n-- Copy the temporary table's data to the destination table");
    ASSERT_EQ(script.count(backSection), 1);
    QString failingBack = script;
    failingBack.replace(
        backSection,
        QStringLiteral("\r\n\r\nIF OBJECT_ID(N'tempdb..[#Rebuilt0907_state]') IS NOT NULL\r\n"
                       "  ALTER TABLE dbo.Rebuilt ADD CONSTRAINT CK_NoRows CHECK (Id < 0)\r\nGO") +
            backSection);
    for (const auto &c : actions) {
        SCOPED_TRACE(std::string("after the drop: ") + c.label);
        const TRunResult run = RunInTransaction(database, failingBack, c.action);
        const bool stopped =
            c.action == TErrorAction::StopAndRollBack || c.action == TErrorAction::StopAndCommit;
        EXPECT_EQ(run.Stopped, stopped);
        std::unique_ptr<kv::OdbcConnection> check = database.Connect();
        if (stopped) {
            ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id, Label FROM dbo.Rebuilt ORDER BY Id")), kRows);
            EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.Rebuilt'), 'Id', "
                                                  "'IsIdentity')")),
                      QStringList{QStringLiteral("0")});
            EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM dbo.vRebuilt")), QStringList{"3"});
            EXPECT_EQ(
                Rows(*check, QStringLiteral("SELECT COUNT(*) FROM sys.tables WHERE name = N'Rebuilt0907'")),
                QStringList{"0"});
        } else {
            ASSERT_GE(run.Errors.size(), 2) << run.Errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(run.Errors.last().contains(QLatin1String("they are kept in [dbo].[Rebuilt0907]")) ||
                        run.Errors.join(QLatin1Char('\n')).contains(QLatin1String("[dbo].[Rebuilt0907]")));
            EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id, Label FROM dbo.Rebuilt0907 ORDER BY Id")),
                      kRows);
            // Put the table back as it was for the next case.
            check->Execute(
                QStringLiteral("IF OBJECT_ID(N'dbo.vRebuilt') IS NOT NULL DROP VIEW dbo.vRebuilt"));
            check->Execute(QStringLiteral("IF OBJECT_ID(N'dbo.Rebuilt') IS NOT NULL DROP TABLE dbo.Rebuilt"));
            check->Execute(QStringLiteral("EXEC sp_rename N'dbo.Rebuilt0907', N'Rebuilt'"));
            check->Execute(QStringLiteral("ALTER TABLE dbo.Rebuilt ADD PRIMARY KEY (Id)"));
            check->Execute(QStringLiteral(
                "CREATE VIEW dbo.vRebuilt WITH SCHEMABINDING AS SELECT Id, Label FROM dbo.Rebuilt"));
        }
        check->Close();
    }

    // The script as written: the rebuilt table holds every row, Id is an
    // identity column now, the view is back and nothing was set aside.
    const TRunResult run = RunInTransaction(database, script, TErrorAction::StopAndRollBack);
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(run.Stopped);
    std::unique_ptr<kv::OdbcConnection> check = database.Connect();
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT Id, Label FROM dbo.Rebuilt ORDER BY Id")), kRows);
    EXPECT_EQ(
        Rows(*check, QStringLiteral("SELECT COLUMNPROPERTY(OBJECT_ID(N'dbo.Rebuilt'), 'Id', 'IsIdentity'), "
                                    "IDENT_SEED(N'dbo.Rebuilt')")),
        QStringList{QStringLiteral("1|100")});
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM dbo.vRebuilt")), QStringList{"3"});
    EXPECT_EQ(Rows(*check, QStringLiteral("SELECT COUNT(*) FROM sys.tables WHERE name = N'Rebuilt0907'")),
              QStringList{"0"});
    check->Close();
}
