// Agent jobs on a real server (KELVANE_TEST_SERVER, with SQL Server Agent's
// msdb): a job made from its create script and loaded again gives the same
// create script. Skipped without a server.

#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"

#include "QStringPrinter.h"
#include "TestServer.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{

// The local target server is written as the server knows it: its name in a
// model made here, "(local)" or the name in one the server lists.
QString withoutLocalServerName(QString script)
{
    static const QRegularExpression server(QStringLiteral("@server_name = N'[^']*'"));
    return script.replace(server, QStringLiteral("@server_name = N'<local>'"));
}

} // namespace

TEST(MSHostAgentLive, JobCreateScriptSurvivesARoundTrip)
{
    KV_REQUIRE_TEST_SERVER(server);
    SetCommitConfirmation([](const QString &) { return true; });
    struct Restore {
        ~Restore() { SetCommitConfirmation({}); }
    } restore;
    TMSHost host;
    host.SetHostName(server.DataSource());
    host.SetUserName(server.login);
    host.SetPassword(server.password);
    ASSERT_TRUE(host.Connect());
    try {
        host.ExecQuery(QStringLiteral("EXEC msdb..sp_help_job @job_name = N'kv_no_such_job'"),
                       [](const kv::DbRow &) {});
    } catch (const kv::EDbError &e) {
        // 14262: the job does not exist, so the Agent's procedures answer.
        if (e.NativeError() != 14262)
            GTEST_SKIP() << "the server has no SQL Server Agent procedures";
    }

    const QString name = kv::test::TestObjectName(QStringLiteral("kv_job"));
    struct Drop {
        TMSHost &host;
        QString name;
        ~Drop()
        {
            try {
                host.ExecuteScript(QStringLiteral("IF EXISTS (SELECT * FROM msdb.dbo.sysjobs WHERE name = N'%1') "
                                                  "EXEC msdb..sp_delete_job @job_name = N'%1'")
                                       .arg(name),
                                   false);
            } catch (const Exception &) {
            }
        }
    } drop{host, name};

    TMSJobs *jobs = host.Jobs();
    auto *job = static_cast<TMSJob *>(jobs->AddItem());
    job->SetName(name);
    job->Enabled = true;
    job->Description = QStringLiteral("Made by the Agent round-trip test");
    job->CategoryName = QStringLiteral("[Uncategorized (Local)]");
    job->SetStartStepId(1);
    auto *step = static_cast<TMSJobStep *>(job->Steps()->AddItem());
    step->SetName(QStringLiteral("Select"));
    step->Command = QStringLiteral("SELECT N'it''s'");
    step->DatabaseName = QStringLiteral("master");
    step->SetStepId(1);
    auto *schedule = static_cast<TMSSchedule *>(job->Schedules()->AddItem());
    schedule->SetName(QStringLiteral("Weeknights"));
    schedule->Enabled = true;
    schedule->Recurrence = msrcWeekly;
    schedule->Interval = 1;
    schedule->WeekDays = TMSWeekDays{mswdMonday, mswdTuesday, mswdWednesday, mswdThursday, mswdFriday};
    schedule->StartDate = PackedToDateTime(20240101, 0);
    schedule->StartTime = PackedToDateTime(0, 230000);
    QString create;
    job->GetCreateScript(create);
    host.ExecuteScript(create, false);

    jobs->Load();
    auto *loaded = static_cast<TMSJob *>(jobs->FindItem(name));
    ASSERT_NE(loaded, nullptr);
    loaded->Refresh();
    ASSERT_TRUE(loaded->IsLoaded());
    QString again;
    loaded->GetCreateScript(again);
    EXPECT_EQ(withoutLocalServerName(again), withoutLocalServerName(create));
}
