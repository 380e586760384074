// A rebuild script run by the batch executer through the ODBC driver and the
// fixture server, inside one transaction, with an error handler that goes
// on: the server does not evaluate T-SQL, so what the journal shows is that
// every batch after a failed step reaches the server behind its guard.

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

// A server that accepts every batch.
std::shared_ptr<kv::FixtureModel> AcceptingServer()
{
    return kv::FixtureModel::FromText(QStringLiteral("server\nversion 10\nlogin sa Secret#1\ndatabase Shop\n"
                                                     "rule .\n  rowcount 0\nend\n"));
}

struct TRun {
    QStringList Batches;  // as the server received them, in order
    QStringList Errors;   // as the handler saw them
    QStringList Requests; // transaction requests
};

TRun RunGoingOn(const QString &script, const std::vector<QString> &failing)
{
    kv::FixtureServer server(AcceptingServer());
    for (const QString &pattern : failing) {
        kv::FixtureFault fault;
        fault.match = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        fault.text = QStringLiteral("Injected failure of a rebuild step.");
        server.Model().InjectFault(fault);
    }
    server.Start();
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
    const TRun run = RunGoingOn(script, {QStringLiteral("INSERT INTO dbo\\.#BigLog0907")});
    ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // One transaction around the whole run (the driver's own requests at
    // the disconnect follow).
    EXPECT_EQ(run.Requests.mid(0, 2), (QStringList{QStringLiteral("begin"), QStringLiteral("commit")}));
    const int failed = IndexOf(run.Batches, QStringLiteral("INSERT INTO dbo.#BigLog0907"));
    ASSERT_GE(failed, 0);
    const int drop = IndexOf(run.Batches, QStringLiteral("EXEC (N'DROP TABLE dbo.BigLog')"));
    const int copyBack = IndexOf(run.Batches, QStringLiteral("EXEC (N'INSERT INTO dbo.BigLog (Id)"));
    ASSERT_GT(drop, failed);
    ASSERT_GT(copyBack, drop);
    // Every batch of the script reached the server.
    EXPECT_EQ(run.Batches.size(),
              script.count(QLatin1String("\r\nGO")) - 1); // the section line "GO" opens none
    for (int i = failed + 1; i < run.Batches.size(); ++i) {
        EXPECT_TRUE(WithoutLeadingComments(run.Batches[i])
                        .startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907")))
            << run.Batches[i].toStdString();
        for (const char *absent : {"BEGIN TRAN", "XACT_ABORT", "NOEXEC"})
            EXPECT_FALSE(run.Batches[i].contains(QLatin1String(absent), Qt::CaseInsensitive))
                << run.Batches[i].toStdString();
    }
    // The source goes only when the copy holds every row.
    EXPECT_TRUE(WithoutLeadingComments(run.Batches[drop])
                    .startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907]') IS NOT NULL\r\n"
                                              "  IF (SELECT COUNT_BIG(*) FROM [#BigLog0907]) = (SELECT "
                                              "COUNT_BIG(*) FROM dbo.BigLog)\r\n")));
    // The copy back only when the source went after a complete copy.
    EXPECT_TRUE(
        WithoutLeadingComments(run.Batches[copyBack])
            .startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL\r\n")));
}

// The copy back fails and the executer goes on: the batch after it saves
// the rows of the session copy into a permanent table behind its guard,
// raises an error naming that table, and drops the copy only when the rows
// arrived.
TEST(MSTableRebuildWire, FailedCopyBackIsFollowedByTheGuardedRescue)
{
    const QString script = BigLogRebuildScript();
    const TRun run = RunGoingOn(script, {QStringLiteral("EXEC \\(N'INSERT INTO dbo\\.BigLog")});
    ASSERT_EQ(run.Errors.size(), 1);
    const int copyBack = IndexOf(run.Batches, QStringLiteral("EXEC (N'INSERT INTO dbo.BigLog (Id)"));
    ASSERT_GE(copyBack, 0);
    // IDENTITY_INSERT OFF still goes, behind the same guard, then the rescue.
    EXPECT_EQ(run.Batches[copyBack + 1], "IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL\r\n  SET "
                                         "IDENTITY_INSERT [dbo].[BigLog] OFF");
    const QString rescue = run.Batches[copyBack + 2];
    EXPECT_TRUE(WithoutLeadingComments(rescue).startsWith(
        QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL\r\nBEGIN")))
        << rescue.toStdString();
    EXPECT_TRUE(
        rescue.contains(QLatin1String("  IF @copied = @kept\r\n    DROP TABLE [#BigLog0907]\r\n  ELSE")));
    EXPECT_TRUE(rescue.contains(QLatin1String("SELECT * INTO [dbo].[BigLog0907_saved] FROM [#BigLog0907]")));
    EXPECT_TRUE(rescue.contains(QLatin1String("16, 1, N'[dbo].[BigLog]', N'[dbo].[BigLog0907_saved]')")));
}
