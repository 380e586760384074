// A rebuild script run by the batch executer through the ODBC driver and a
// strict fixture server, inside one transaction, with an error handler that
// goes on: every batch after a failed step reaches the server behind its
// guard, and the server's state shows where the rows are.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "HostFixture.h"
#include "metadata/ADOBatchSql.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"
#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

QString BigLogRebuildScript()
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
    TFixtureDatabase fixture(kv::FixtureModel::FromText(ReadFixtureText("tables2008.fixture") +
                                                        ReadFixtureText("table-rebuild-2008.fixture")),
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

// Shop as the rebuild finds it, strict: every batch is evaluated against
// its objects and refused where SQL Server refuses it.
std::shared_ptr<kv::FixtureModel> StrictShopServer()
{
    return kv::FixtureModel::FromText(
        QStringLiteral("server\nversion 10\nlogin sa Secret#1\ndatabase Shop\n"
                       "  state\n"
                       "    schema dbo\n"
                       "    user reporter\n"
                       "      grant dbo.BigLog (SELECT)\n"
                       "    type dbo.StatusCode int\n"
                       "    table dbo.BigLog rows 3 on PRIMARY\n"
                       "      column Id bigint not null\n"
                       "      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n"
                       "    table dbo.Orders rows 2\n"
                       "      column OrderId int not null\n"
                       "      column Status dbo.StatusCode\n"
                       "      key FK__Orders__Status__0F0F0F0F foreign (Status) references dbo.BigLog (Id)\n"
                       "  end\n"));
}

struct TRun {
    QStringList Batches;  // as the server received them, in order
    QStringList Errors;   // as the handler saw them
    QStringList Requests; // transaction requests
    QStringList Changes;  // the strict state's differences from the one before
};

TRun RunGoingOn(const QString &script, const std::vector<QString> &failing)
{
    kv::FixtureServer server(StrictShopServer());
    for (const QString &pattern : failing) {
        kv::FixtureFault fault;
        fault.match = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        fault.text = QStringLiteral("Injected failure of a rebuild step.");
        server.Model().InjectFault(fault);
    }
    server.Start();
    const kv::FixtureObjectState before = server.Model().ObjectState(QStringLiteral("Shop"));
    kv::OdbcConnection connection(
        server.Settings(QStringLiteral("sa"), QStringLiteral("Secret#1"), QStringLiteral("Shop")));
    connection.Open();
    server.Model().ClearJournal();
    TRun run;
    TZADOBatchSql batch;
    batch.SetConnection(&connection);
    batch.SetSqlText(script);
    batch.OnStatementError = [&](TZADOBatchSql &, const Exception &e, bool &stop) {
        run.Errors << e.Message();
        stop = false;
    };
    connection.BeginTransaction();
    batch.ExecuteBatch();
    connection.Commit();
    run.Changes = kv::CompareFixtureStates(before, server.Model().ObjectState(QStringLiteral("Shop")));
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        if (entry.kind == QLatin1String("batch"))
            run.Batches << entry.text;
        else if (entry.kind != QLatin1String("login"))
            run.Requests << entry.kind;
    }
    return run;
}

int IndexOf(const QStringList &batches, const QString &part)
{
    for (int i = 0; i < batches.size(); ++i)
        if (batches[i].contains(part))
            return i;
    return -1;
}

// A batch without the section comment lines that open it.
QString WithoutLeadingComments(const QString &batch)
{
    QStringList lines = batch.split(QStringLiteral("\r\n"));
    while (!lines.isEmpty() && (lines.first().startsWith(QLatin1String("--")) || lines.first().isEmpty()))
        lines.removeFirst();
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// The copy into the temporary table fails and the executer goes on: every
// later batch, the DROP of the source and the copy back among them, opens
// with the guard that SQL Server evaluates first.
TEST(MSTableRebuildWire, FailedCopyLeavesEveryLaterBatchBehindItsGuard)
{
    const QString script = BigLogRebuildScript();
    ASSERT_FALSE(script.isEmpty());
    const TRun run = RunGoingOn(script, {QStringLiteral("EXEC \\(N'INSERT INTO dbo\\.BigLog0907")});
    ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // One transaction around the whole run (the driver's own requests at
    // the disconnect follow).
    EXPECT_EQ(run.Requests.mid(0, 2), (QStringList{QStringLiteral("begin"), QStringLiteral("commit")}));
    const int failed = IndexOf(run.Batches, QStringLiteral("INSERT INTO dbo.BigLog0907"));
    ASSERT_GE(failed, 0);
    const int drop = IndexOf(run.Batches, QStringLiteral("EXEC (N'DROP TABLE dbo.BigLog')"));
    const int copyBack = IndexOf(run.Batches, QStringLiteral("EXEC (N'INSERT INTO dbo.BigLog (Id)"));
    ASSERT_GT(drop, failed);
    ASSERT_GT(copyBack, drop);
    // Every batch of the script reached the server.
    EXPECT_EQ(run.Batches.size(),
              script.count(QLatin1String("\r\nGO")) - 1); // the section line "GO" opens none
    for (int i = failed + 1; i < run.Batches.size(); ++i) {
        const QString batch = WithoutLeadingComments(run.Batches[i]);
        if (batch.startsWith(QLatin1String("SET ARITHABORT ON"))) // session options only
            continue;
        EXPECT_TRUE(batch.startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907")))
            << run.Batches[i].toStdString();
        for (const char *absent : {"BEGIN TRAN", "XACT_ABORT", "NOEXEC"})
            EXPECT_FALSE(run.Batches[i].contains(QLatin1String(absent), Qt::CaseInsensitive))
                << run.Batches[i].toStdString();
    }
    // The source goes only when the copy holds every row.
    EXPECT_TRUE(WithoutLeadingComments(run.Batches[drop])
                    .startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND "
                                              "OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL\r\n"
                                              "  IF (SELECT COUNT_BIG(*) FROM dbo.BigLog0907) = (SELECT "
                                              "COUNT_BIG(*) FROM dbo.BigLog)\r\n")));
    // The copy back only when the source went after a complete copy.
    EXPECT_TRUE(
        WithoutLeadingComments(run.Batches[copyBack])
            .startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL\r\n")));
}

// The copy back fails and the executer goes on: the batch after it finds
// the rows missing in the rebuilt table, keeps the parking table and raises
// an error naming it; the rows are there when the transaction commits.
TEST(MSTableRebuildWire, FailedCopyBackKeepsTheRowsInTheParkingTable)
{
    const QString script = BigLogRebuildScript();
    const TRun run = RunGoingOn(script, {QStringLiteral("EXEC \\(N'INSERT INTO dbo\\.BigLog \\(")});
    ASSERT_EQ(run.Errors.size(), 2) << run.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(run.Errors.at(1),
              "The rows of [dbo].[BigLog] were not copied back into the rebuilt table; they "
              "are kept in [dbo].[BigLog0907].");
    const int copyBack = IndexOf(run.Batches, QStringLiteral("EXEC (N'INSERT INTO dbo.BigLog (Id)"));
    ASSERT_GE(copyBack, 0);
    // IDENTITY_INSERT OFF still goes, behind the same guard, then the
    // identity value is set on the table that stands, then the check.
    EXPECT_EQ(run.Batches[copyBack + 1], "IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL\r\n  SET "
                                         "IDENTITY_INSERT dbo.BigLog OFF");
    EXPECT_TRUE(run.Batches[copyBack + 2].contains(QLatin1String("DECLARE @last decimal(38, 0)")));
    EXPECT_TRUE(run.Batches[copyBack + 3].contains(QLatin1String("DECLARE @kept bigint, @copied bigint")));
    EXPECT_TRUE(run.Changes.contains(QStringLiteral("extra table dbo.BigLog0907")))
        << run.Changes.join(QLatin1Char('\n')).toStdString();
}
