// Agent jobs with their steps, schedules and target servers on the fixture
// connection: the full load from sp_help_job's four result sets and
// sp_help_jobschedule, the step list's renumbering, and the job scripts.

#include "mssql/server/MSHostAgent.h"

#include "mssql/MSSQLBase.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// The index counts from 0 while step ids count from 1, so step(job, 0) is the step with id 1 in a
// freshly loaded job. The cast is unchecked, and tests assert the count or the job pointer before
// they index.
TMSJobStep *step(TMSJob *job, int index)
{
    return static_cast<TMSJobStep *>(job->Steps()->GetItem(index));
}

// Indexes follow the order the schedules were loaded in: for Nightly, 0 is Weeknights (id 7) and 1
// is Month end (id 9). The index is not the schedule id.
TMSSchedule *schedule(TMSJob *job, int index)
{
    return static_cast<TMSSchedule *>(job->Schedules()->GetItem(index));
}

// The Nightly job of the fixture, read in full.
TMSJob *loadNightly(HostObjects &f)
{
    TMSJobs *jobs = f.host->Jobs();
    // Load brings in the job list without steps. The steps, schedules and target servers come from
    // the Refresh below, so a test that skipped it would see an empty step list.
    jobs->Load();
    auto *job = static_cast<TMSJob *>(jobs->FindItem(QStringLiteral("Nightly")));
    // A missing job gives a null result instead of a crash here, which is why callers put
    // ASSERT_NE on the returned pointer before using it.
    if (job)
        job->Refresh();
    return job;
}

// A new job on the host with one new T-SQL step.
TMSJob *newJob(HostObjects &f, const QString &name)
{
    // The job starts with no steps or schedules; tests add what they need. The host's job list
    // creates the job and keeps it, so the returned pointer is not for the caller to delete.
    auto *job = static_cast<TMSJob *>(f.host->Jobs()->AddItem());
    job->SetName(name);
    job->OwnerLoginName = QStringLiteral("sa");
    return job;
}

// Adds a step that does not exist on the server yet and fills the fields that make it scriptable.
// SetName, SetStepId and the AddItem of the list do the bookkeeping; the remaining fields are
// plain assignments.
TMSJobStep *newStep(TMSJob *job, const QString &name)
{
    auto *s = static_cast<TMSJobStep *>(job->Steps()->AddItem());
    s->SetName(name);
    s->Subsystem = msjsTSQL;
    s->Command = QStringLiteral("SELECT 1");
    s->DatabaseName = QStringLiteral("master");
    // Count already includes the step just added, so the id is its 1-based position at the end: 1
    // in an empty job, 4 after Nightly's three loaded steps.
    s->SetStepId(job->Steps()->Count());
    return s;
}

// Backup as it must be scripted after Check was deleted. Its success action stays 4 (go to a
// step), but the target is 2 where the loaded job said 3, because Cleanup moved up one place.
// Quotes inside the command are doubled for the T-SQL literal, while the doubled backslashes are
// C++ escapes for single ones.
const char *const kBackupStepAdd =
    "EXEC msdb..sp_add_jobstep @job_name = N'Nightly',\r\n"
    "  @step_id = 1,\r\n"
    "  @step_name = N'Backup',\r\n"
    "  @subsystem = 'TSQL',\r\n"
    "  @command = N'BACKUP DATABASE [Sales] TO DISK = N''D:\\Backup\\sales.bak''',\r\n"
    "  @additional_parameters = NULL,\r\n"
    "  @cmdexec_success_code = 0,\r\n"
    "  @on_success_action = 4,\r\n"
    "  @on_success_step_id = 2,\r\n"
    "  @on_fail_action = 2,\r\n"
    "  @on_fail_step_id = 0,\r\n"
    "  @server = NULL,\r\n"
    "  @database_name = [Sales],\r\n"
    "  @database_user_name = NULL,\r\n"
    "  @retry_attempts = 0,\r\n"
    "  @retry_interval = 0,\r\n"
    "  @output_file_name = NULL,\r\n"
    "  @flags = 0,\r\n"
    "  @proxy_name = N''\r\n"
    "GO\r\n";

// Cleanup after the same deletion: its id is 2 instead of the loaded 3. The flags value 2 stands
// for appending to the output file, and the proxy is written by name. The text ends after one GO
// line; the blank line between two steps is added by the test that joins them.
const char *const kCleanupStepAdd = "EXEC msdb..sp_add_jobstep @job_name = N'Nightly',\r\n"
                                    "  @step_id = 2,\r\n"
                                    "  @step_name = N'Cleanup',\r\n"
                                    "  @subsystem = 'CMDEXEC',\r\n"
                                    "  @command = N'del D:\\Backup\\old\\*.bak',\r\n"
                                    "  @additional_parameters = NULL,\r\n"
                                    "  @cmdexec_success_code = 1,\r\n"
                                    "  @on_success_action = 1,\r\n"
                                    "  @on_success_step_id = 0,\r\n"
                                    "  @on_fail_action = 2,\r\n"
                                    "  @on_fail_step_id = 0,\r\n"
                                    "  @server = NULL,\r\n"
                                    "  @database_name = NULL,\r\n"
                                    "  @database_user_name = NULL,\r\n"
                                    "  @retry_attempts = 0,\r\n"
                                    "  @retry_interval = 0,\r\n"
                                    "  @output_file_name = N'D:\\Logs\\cleanup.txt',\r\n"
                                    "  @flags = 2,\r\n"
                                    "  @proxy_name = N'BatchProxy'\r\n"
                                    "GO\r\n";

// A step whose renumbering fails once it reaches a chosen id.
class RefusingStep : public TMSJobStep
{
public:
    using TMSJobStep::TMSJobStep;
    // Ids start at 1, so -1 matches no step and the class behaves like a plain step until a test
    // sets another value.
    qint32 RefusedId = -1;
    // The check runs before the base class is called, so a refused step keeps its old id.
    // Overriding the setter lets a test stop the step list's own renumbering at a chosen point.
    void SetStepId(qint32 value) override
    {
        if (value == RefusedId)
            throw EMSHostObjectError(QStringLiteral("refused"));
        TMSJobStep::SetStepId(value);
    }
};

} // namespace

// ---- Loading ---------------------------------------------------------------------

TEST(MSHostJobs, ListLoadsSortedAndRefreshReadsTheWholeJob)
{
    HostObjects f(10, agentFixture());
    TMSJobs *jobs = f.host->Jobs();
    jobs->Load();
    ASSERT_EQ(jobs->Count(), 2);
    EXPECT_EQ(jobs->GetItem(0)->Name, "Nightly"); // the server listed Partial first
    EXPECT_EQ(jobs->GetItem(1)->Name, "Partial");
    auto *job = static_cast<TMSJob *>(jobs->GetItem(0));
    // After Load a job is known by name but not read. The flag and the empty step list are the
    // baseline for the checks after Refresh.
    EXPECT_FALSE(job->IsLoaded());
    EXPECT_EQ(job->Steps()->Count(), 0);

    // Forgets the batches sent by the list load, so that first() below is the first call made by
    // Refresh itself.
    f.Clear();
    job->Refresh();
    const QStringList batches = f.Batches();
    // An assertion rather than an expectation, because first() and last() on an empty QStringList
    // are undefined.
    ASSERT_GE(batches.size(), 2);
    EXPECT_EQ(batches.first(), "EXEC msdb..sp_help_job @job_name = N'Nightly'");
    EXPECT_EQ(batches.last(),
              "EXEC msdb..sp_help_jobschedule @job_name = N'Nightly', @include_description = 1");
    // The step with a proxy loaded the host's proxies, which were not loaded.
    EXPECT_TRUE(batches.contains("EXEC msdb..sp_help_proxy"));
    EXPECT_TRUE(f.host->Proxies()->IsLoaded());

    EXPECT_TRUE(job->IsLoaded());
    EXPECT_FALSE(job->IsNew);
    EXPECT_FALSE(job->Modified);
    EXPECT_EQ(job->JobId, "5A6F1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B");
    EXPECT_TRUE(job->Enabled);
    EXPECT_EQ(job->Description, "Nightly backup and cleanup");
    EXPECT_EQ(job->CategoryName, "Database Maintenance");
    EXPECT_EQ(job->OwnerLoginName, "sa");
    // The owner as read is kept beside the editable one. Update scripts name the owner just when
    // it was changed, as the tests of the update call show.
    EXPECT_EQ(job->LoadedOwnerLoginName, "sa");
    EXPECT_EQ(job->StartStepId(), 1);
    EXPECT_EQ(job->NotifyLevelEventLog, 2);
    EXPECT_EQ(job->NotifyLevelPage, 0);        // 5 is no level: never
    EXPECT_TRUE(job->EmailOperator.isEmpty()); // "(unknown)"
    EXPECT_TRUE(job->NetSendOperator.isEmpty());
    EXPECT_EQ(job->PageOperator, "DBA Team");
    // The server sends date and time as two packed integers: 20100601 and 230000 are 1 June 2010,
    // 23:00:00.
    EXPECT_EQ(job->LastRun, PackedToDateTime(20100601, 230000));
    EXPECT_EQ(job->LastRunOutcome, 1);
    EXPECT_EQ(job->JobType, 1);

    ASSERT_EQ(job->Steps()->Count(), 3);
    // One row per step in step order, since the loop compares row i with item i and with id i + 1.
    // Output is overwritten unless flag 2 is set, so Backup expects true without any flag. For
    // Check, 20 is 16 + 4: 16 logs to the table without overwriting it, and 4 puts the output in
    // the history.
    const struct {
        const char *name;
        TMSJobStepSubsystem subsystem;
        TMSJobStepAction onSuccess;
        qint32 onSuccessStep;
        bool overwriteOutput, logToTable, overwriteTableLog, history;
        const char *proxy, *user;
    } steps[] = {
        {"Backup", msjsTSQL, msjaGoToStep, 3, true, false, false, false, "", ""},
        // flags 20: append to the table log, output in the history.
        {"Check", msjsTSQL, msjaNextStep, 0, true, true, false, true, "", "dbo"},
        // flags 2: append to the output file.
        {"Cleanup", msjsCmdExec, msjaQuitSuccess, 0, false, false, false, false, "BatchProxy", ""},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(steps[i].name);
        TMSJobStep *s = step(job, i);
        EXPECT_EQ(s->Name, QString::fromLatin1(steps[i].name));
        EXPECT_EQ(s->StepId(), i + 1);
        // The loaded id must match the current one after a load. They are separate fields, so that
        // a later move can be told from the number the server knows.
        EXPECT_EQ(s->LoadedStepId, i + 1);
        EXPECT_EQ(s->Subsystem, steps[i].subsystem);
        EXPECT_EQ(s->OnSuccessAction, steps[i].onSuccess);
        EXPECT_EQ(s->OnSuccessStepId(), steps[i].onSuccessStep);
        EXPECT_EQ(s->OnFailAction, msjaQuitFailure);
        EXPECT_EQ(s->OverwriteOutputFile, steps[i].overwriteOutput);
        EXPECT_EQ(s->LogToTable, steps[i].logToTable);
        EXPECT_EQ(s->OverwriteTableLog, steps[i].overwriteTableLog);
        EXPECT_EQ(s->IncludeStepOutputInHistory, steps[i].history);
        EXPECT_EQ(s->ProxyName, QString::fromLatin1(steps[i].proxy));
        EXPECT_EQ(s->DatabaseUserName, QString::fromLatin1(steps[i].user));
        EXPECT_FALSE(s->IsNew);
        EXPECT_FALSE(s->Modified);
    }

    // The schedules come from sp_help_jobschedule, with their descriptions,
    // not from the job's own (shorter) schedule set.
    ASSERT_EQ(job->Schedules()->Count(), 2);
    EXPECT_EQ(schedule(job, 0)->Name, "Weeknights");
    EXPECT_EQ(schedule(job, 0)->ScheduleId, 7);
    EXPECT_EQ(schedule(job, 0)->Recurrence, msrcWeekly);
    // An open end is held as no date at all; the update script writes it back as 99991231.
    EXPECT_TRUE(schedule(job, 0)->EndDate.IsNone());
    EXPECT_TRUE(schedule(job, 0)->Description.startsWith("Occurs every week"));
    EXPECT_EQ(schedule(job, 1)->Name, "Month end");
    EXPECT_EQ(schedule(job, 1)->ScheduleId, 9);
    // The model value is one below the server's: this schedule has freq_interval 10 in the
    // scripts, which is held as 9.
    EXPECT_EQ(schedule(job, 1)->RelativeDay, 9);

    ASSERT_EQ(job->JobServers()->Count(), 1);
    auto *server = static_cast<TMSJobServer *>(job->JobServers()->GetItem(0));
    EXPECT_EQ(server->Name, "(local)");
    EXPECT_EQ(server->LastRunOutcome, 1);
    EXPECT_EQ(server->LastRunDuration, 43);

    // Loaded: nothing to script.
    EXPECT_TRUE(script(job).isEmpty());
}

// Two failures that must stay distinct: an incomplete answer leaves the job quietly unloaded,
// while an answer without the job itself raises ENoItem.
TEST(MSHostJobs, AMissingResultSetLeavesTheJobNotLoaded)
{
    HostObjects f(10, agentFixture());
    TMSJobs *jobs = f.host->Jobs();
    jobs->Load();
    auto *job = static_cast<TMSJob *>(jobs->FindItem(QStringLiteral("Partial")));
    ASSERT_NE(job, nullptr);
    f.Clear();
    EXPECT_NO_THROW(job->Refresh());
    EXPECT_FALSE(job->IsLoaded());
    EXPECT_EQ(job->Steps()->Count(), 0);
    // It stopped before the schedules were asked for.
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_help_job @job_name = N'Partial'"});

    // A job the server no longer has.
    f.Answer(QStringLiteral("^EXEC msdb\\.\\.sp_help_job @job_name = N'Gone'$"),
             QStringLiteral("result\n column name sysname\n"));
    auto *gone = static_cast<TMSJob *>(jobs->AddItem());
    gone->Name = QStringLiteral("Gone");
    // Marks the job as one the server should know. AddItem made it as a new job, and the case here
    // is an existing one that has vanished.
    gone->IsNew = false;
    EXPECT_THROW(gone->Refresh(), ENoItem);
}

TEST(MSHostJobs, LoadAllRefreshesEveryJobAndReadsItsTargets)
{
    HostObjects f(10, agentFixture());
    TMSJobs *jobs = f.host->Jobs();
    jobs->LoadAll();
    ASSERT_EQ(jobs->Count(), 2);
    auto *job = static_cast<TMSJob *>(jobs->GetItem(0));
    EXPECT_EQ(job->Steps()->Count(), 3);
    EXPECT_EQ(job->Schedules()->Count(), 2);
    // The fixture's job has no multi-server targets. The query below still has to be sent, and it
    // contains the job id, so a job must be refreshed before its targets can be read.
    EXPECT_TRUE(job->TargetServers.isEmpty());
    EXPECT_TRUE(
        f.Batches().contains("SELECT server_name FROM msdb..systargetservers a, msdb..sysjobservers b "
                             "WHERE a.server_id = b.server_id AND b.job_id = "
                             "N'5A6F1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B'"));
}

// ---- Step scripts ------------------------------------------------------------------

TEST(MSHostJobSteps, DeletingAMiddleStepRenumbersAndKeepsTheLinks)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    // The start step is pointed at Cleanup, the step that will move, so the test can tell a link
    // that follows its step from a number left unchanged.
    job->SetStartStepId(3);
    // SetStartStepId may have marked the job. Clearing the flag makes the last check prove that
    // the renumbering itself marks the job as changed.
    job->Modified = false;
    // Removes Check, leaving Backup with id 1 and Cleanup with id 3, a gap that the script has to
    // close.
    job->Steps()->DeleteItem(1, true);
    ASSERT_EQ(job->Steps()->Count(), 2);

    const QString s = job->Steps()->GetScript();
    // When ids shift, the steps are not patched one by one: step id 0 tells sp_delete_jobstep to
    // remove all steps, and the remaining ones are then added again as 1 and 2. The deletion has
    // to come first, or the new steps would join the old ones.
    EXPECT_EQ(s, QStringLiteral(
                     "EXEC msdb..sp_delete_jobstep @job_name = N'Nightly',\r\n  @step_id = 0\r\nGO\r\n\r\n") +
                     QString::fromLatin1(kBackupStepAdd) + QStringLiteral("\r\n") +
                     QString::fromLatin1(kCleanupStepAdd));
    // The go-to link and the start step still name Cleanup, now step 2.
    EXPECT_EQ(step(job, 0)->OnSuccessStepId(), 2);
    // GetScript is more than a query: it has written the new numbers back to the steps and to the
    // job.
    EXPECT_EQ(step(job, 1)->StepId(), 2);
    EXPECT_EQ(job->StartStepId(), 2);
    EXPECT_TRUE(job->Modified);
}

TEST(MSHostJobSteps, AStepAddedAtTheEndIsAddedAlone)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    TMSJobStep *report = newStep(job, QStringLiteral("Report"));
    // The helper never assigns LoadedStepId, so this value comes from the step and its list. With
    // it equal to the position 4, the list sees no shift.
    EXPECT_EQ(report->LoadedStepId, 4);
    const QString s = job->Steps()->GetScript();
    EXPECT_TRUE(s.startsWith("EXEC msdb..sp_add_jobstep @job_name = N'Nightly',\r\n  @step_id = 4,\r\n"
                             "  @step_name = N'Report',\r\n"))
        << s.toStdString();
    // One call in all: the three loaded steps are neither deleted nor written again, since their
    // numbers still fit.
    EXPECT_EQ(s.count(QStringLiteral("EXEC ")), 1);
    // No step moved, so the start step is untouched and the job needs no update of its own.
    EXPECT_FALSE(job->Modified);

    // A loaded step that changed is updated in place; its empty user is
    // written as N'', a new step's as NULL.
    step(job, 0)->RetryAttempts = 3;
    step(job, 0)->Modified = true;
    // Report appears in this second script too: producing a script does not turn a new step into
    // an existing one.
    const QString both = job->Steps()->GetScript();
    EXPECT_TRUE(
        both.startsWith("EXEC msdb..sp_update_jobstep @job_name = N'Nightly',\r\n  @step_id = 1,\r\n"))
        << both.toStdString();
    EXPECT_TRUE(both.contains("  @database_user_name = N'',\r\n  @retry_attempts = 3,\r\n"));
    EXPECT_TRUE(
        both.contains("@step_name = N'Report',\r\n  @subsystem = 'TSQL',\r\n  @command = N'SELECT 1',\r\n"));
    // The search for NULL starts at Report's name, so that text belonging to the updated Backup
    // step cannot satisfy it.
    const int reportAt = int(both.indexOf(QStringLiteral("@step_name = N'Report'")));
    EXPECT_TRUE(both.mid(reportAt).contains("  @database_user_name = NULL,\r\n"));
}

TEST(MSHostJobSteps, FlagsAndProxyClauseByServerVersion)
{
    // The same step settings are scripted for both versions, so the difference in the endings
    // comes from the version alone. In version 8 the flags are the last parameter and carry no
    // comma.
    const struct {
        int version;
        const char *tail;
    } cases[] = {
        // No table log and no proxy before 2005.
        {8, "  @output_file_name = NULL,\r\n  @flags = 0\r\nGO\r\n"},
        // Table log overwritten, output file overwritten, no history: 8.
        {9, "  @output_file_name = NULL,\r\n  @flags = 8,\r\n  @proxy_name = N''\r\nGO\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        HostObjects f(c.version);
        TMSJob *job = newJob(f, QStringLiteral("J"));
        TMSJobStep *s = newStep(job, QStringLiteral("Log"));
        // All four options are set explicitly. For version 9 they give 8 and nothing more: 2 is
        // left out because the output file is overwritten, 4 because there is no history, and 16
        // because the table log is overwritten instead of appended to.
        s->SetLogToTable(true);
        s->OverwriteTableLog = true;
        s->OverwriteOutputFile = true;
        s->IncludeStepOutputInHistory = false;
        const QString text = s->GetScript();
        EXPECT_TRUE(text.endsWith(QString::fromLatin1(c.tail))) << text.toStdString();
        EXPECT_TRUE(text.startsWith("EXEC msdb..sp_add_jobstep @job_name = N'J',\r\n  @step_id = 1,\r\n"));
    }
}

TEST(MSHostJobSteps, RowValuesOfActionsAndFlags)
{
    // on_success_action and flags as the server writes them -> action,
    // overwrite output, log to table, overwrite the table log.
    const struct {
        const char *action;
        const char *flags;
        TMSJobStepAction expected;
        bool overwrite, logToTable, overwriteTableLog;
    } cases[] = {
        {"4 (Go to step 2)", "2 (append output)", msjaGoToStep, false, false, false},
        {"9", "0", msjaQuitSuccess, true, false, false},
        {"x", "normal", msjaQuitSuccess, true, false, false},
        {"2 (Quit with failure)", "8 (overwrite table log)", msjaQuitFailure, true, true, true},
        {"3 (Go to the next step)", "16", msjaNextStep, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        // The host is version 8, yet the flags 8 and 16 are still expected to set the table log
        // options: the version limits what is scripted, not how a row is read.
        HostObjects f(8);
        // In the row, %1 is the flags and %2 the action, the reverse of the order in the table
        // above. Both go into one arg call, which replaces them in a single pass, so inserted text
        // is not searched for further place markers.
        f.Answer(QStringLiteral("^SELECT step$"),
                 QStringLiteral(
                     "result\n source msdb.dbo.sp_help_job#2_steps\n column step_id int\n"
                     " column step_name sysname\n column subsystem nvarchar(40)\n"
                     " column command nvarchar(3200)\n column flags nvarchar(4000)\n"
                     " column cmdexec_success_code int\n column on_success_action nvarchar(4000)\n"
                     " column on_success_step_id int\n column on_fail_action nvarchar(4000)\n"
                     " column on_fail_step_id int\n column server sysname\n"
                     " column database_name sysname\n column database_user_name sysname\n"
                     " column retry_attempts int\n column retry_interval int\n"
                     " column os_run_priority varchar(4000)\n column output_file_name varchar(200)\n"
                     " column last_run_outcome int\n column last_run_duration int\n"
                     " column last_run_retries int\n column last_run_date int\n"
                     " column last_run_time int\n"
                     " row 1 | S | SSIS | x | \"%1\" | 0 | \"%2\" | 2 | 1 | 0 | NULL | NULL | NULL | 0 | 0 |"
                     " \"0 (normal)\" | NULL | 7 | 0 | 0 | 0 | 0\n")
                     .arg(QString::fromLatin1(c.flags), QString::fromLatin1(c.action)));
        TMSJob *job = newJob(f, QStringLiteral("J"));
        auto *s = static_cast<TMSJobStep *>(job->Steps()->AddItem());
        // The result of 1 confirms that the one row was delivered. Without that check, a query
        // that matched no answer would leave the step at its defaults, and some of the rows expect
        // what may be defaults.
        EXPECT_EQ(f.host->ExecQuery(QStringLiteral("SELECT step"),
                                    [s](const kv::DbRow &row) { s->LoadFromDataSet(row, nullptr); }),
                  1);
        EXPECT_EQ(s->Subsystem, msjsSSIS);
        EXPECT_EQ(s->OnSuccessAction, c.expected);
        EXPECT_EQ(s->OverwriteOutputFile, c.overwrite);
        EXPECT_EQ(s->LogToTable, c.logToTable);
        EXPECT_EQ(s->OverwriteTableLog, c.overwriteTableLog);
        EXPECT_EQ(s->LastRunOutcome, 0); // 7 is no outcome
        // AddItem made the step new; reading a row turns it into one that exists on the server.
        EXPECT_FALSE(s->IsNew);
    }
}

TEST(MSHostJobSteps, LinksAndStartStepSurviveARenumberingThatFails)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    // A step placed first that refuses the id 1: the renumbering fails at
    // once, before any step got a new number.
    auto refusing = std::make_unique<RefusingStep>(job->Steps());
    // The list takes over ownership in the next line, so the raw pointer is saved first. It stays
    // valid as long as the step is in the list.
    RefusingStep *r = refusing.get();
    // The qualified call reaches the base collection's overload that accepts a ready-made item.
    // The list's own AddItem takes no argument and creates the step itself, so it could not supply
    // a RefusingStep.
    job->Steps()->TCollection::AddItem(std::move(refusing));
    r->SetName(QStringLiteral("Prelude"));
    // The id 9 lies outside the loaded ids 1 to 3, so the step clashes with none of them. Together
    // with IsNew and LoadedStepId below it passes for a step the server already has.
    r->SetStepId(9);
    r->IsNew = false;
    r->LoadedStepId = 9;
    // Set after the step got its own id, so that the setup is not refused.
    r->RefusedId = 1;
    // The order is now Prelude, Backup, Check, Cleanup. Prelude's place calls for id 1, exactly
    // the one it refuses.
    r->SetIndex(0);
    job->SetStartStepId(3);
    job->Modified = false;

    // The exception must reach the caller, and the model must look as it did before the call.
    // Backup is now item 1 and Cleanup item 3, with their old ids 1 and 3.
    EXPECT_THROW(job->Steps()->GetScript(), EMSHostObjectError);
    EXPECT_EQ(step(job, 1)->StepId(), 1);
    EXPECT_EQ(step(job, 1)->OnSuccessStepId(), 3); // still Cleanup
    EXPECT_EQ(step(job, 3)->StepId(), 3);
    EXPECT_EQ(job->StartStepId(), 3);

    // Failing half-way: the steps renumbered before the failure go back.
    r->RefusedId = -1;
    r->SetIndex(2); // Backup, Check, Prelude, Cleanup
    // In the third place Prelude needs id 3, so the steps before it are handled first and the
    // failure comes in the middle.
    r->RefusedId = 3;
    EXPECT_THROW(job->Steps()->GetScript(), EMSHostObjectError);
    // Each loaded step has its old id again, and both the link from Backup and the start step
    // still use Cleanup's number 3. A partial rollback would leave them pointing at another step.
    EXPECT_EQ(step(job, 0)->StepId(), 1);
    EXPECT_EQ(step(job, 1)->StepId(), 2);
    EXPECT_EQ(step(job, 3)->StepId(), 3);
    EXPECT_EQ(step(job, 0)->OnSuccessStepId(), 3);
    EXPECT_EQ(job->StartStepId(), 3);
}

// ---- Schedule scripts --------------------------------------------------------------

TEST(MSHostJobSchedules, NewScheduleWithAnIdAttachesFrom2005AndAddsBefore)
{
    // A name in the comment can neither end it nor open a nested one.
    const struct {
        int version;
        const char *name;
        const char *expected;
    } cases[] = {
        {9, "a*/b",
         "EXEC msdb..sp_attach_schedule @job_name = N'J',\r\n  @schedule_id = 7 /* a* /b */\r\nGO"},
        {9, "a/*b",
         "EXEC msdb..sp_attach_schedule @job_name = N'J',\r\n  @schedule_id = 7 /* a/ *b */\r\nGO"},
        {8, "a*/b",
         "EXEC msdb..sp_add_jobschedule @job_name = N'J',\r\n  @name = N'a*/b',\r\n  @enabled = 1,\r\n"
         "  @freq_type = 64\r\nGO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HostObjects f(c.version);
        TMSJob *job = newJob(f, QStringLiteral("J"));
        auto *s = static_cast<TMSSchedule *>(job->Schedules()->AddItem());
        s->SetName(QString::fromLatin1(c.name));
        // The id is what turns a new schedule into a reference to one already on the server.
        // Version 8 ignores it and adds the schedule by name.
        s->ScheduleId = 7;
        s->Enabled = true;
        // Starting with the agent needs no dates or intervals, so the version 8 text ends after
        // freq_type 64.
        s->ScheduleKind = msskAgentStart;
        EXPECT_EQ(s->GetScript(), QString::fromLatin1(c.expected));
    }
}

TEST(MSHostJobSchedules, ChangesAndDropsOfLoadedSchedules)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    TMSSchedule *weeknights = schedule(job, 0);
    // On a loaded schedule the new name is held beside the old one. The script finds the schedule
    // by @name and renames it with @new_name; SetName alone is enough to get it scripted.
    weeknights->SetName(QStringLiteral("Week'nights"));
    EXPECT_EQ(
        weeknights->GetScript(),
        "EXEC msdb..sp_update_jobschedule @job_name = N'Nightly',\r\n  @name = N'Weeknights',\r\n"
        "  @new_name = N'Week''nights',\r\n  @enabled = 1,\r\n  @freq_type = 8,\r\n  @freq_interval = 62,\r\n"
        "  @freq_subday_type = 1,\r\n  @freq_subday_interval = 0,\r\n  @freq_relative_interval = 0,\r\n"
        "  @freq_recurrence_factor = 1,\r\n  @active_start_date = 20100104,\r\n"
        "  @active_end_date = 99991231,\r\n  @active_start_time = 230000,\r\n  @active_end_time = 0\r\nGO");
    // The drop is recorded at the time of deletion, because the item and its id are no longer in
    // the list when the script is made. From version 9 the schedule is detached by id.
    job->Schedules()->DeleteItem(1, true);
    EXPECT_EQ(job->Schedules()->PendingDropScript,
              "EXEC msdb..sp_detach_schedule @job_name = N'Nightly',\r\n  @schedule_id = 9\r\nGO\r\n");

    HostObjects old(8);
    TMSJob *oldJob = newJob(old, QStringLiteral("J"));
    auto *s = static_cast<TMSSchedule *>(oldJob->Schedules()->AddItem());
    s->SetName(QStringLiteral("It's"));
    // Cleared after SetName, so that the name counts as the server's and not as a pending rename.
    // An existing schedule is needed here, as a new one would have nothing to drop.
    s->IsNew = false;
    oldJob->Schedules()->DeleteItem(0, true);
    // Version 8 drops by name instead of by id, so the quote in the name has to be doubled.
    EXPECT_EQ(oldJob->Schedules()->PendingDropScript,
              "EXEC msdb..sp_delete_jobschedule @job_name = N'J', @name = N'It''s'\r\nGO");
}

TEST(MSHostJobSchedules, ReloadFreesSchedulesTheServerDropped)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->Schedules()->Count(), 2);
    // The later answer takes the place of the fixture's for the same call. The pattern has no end
    // anchor, so it also matches the @include_description argument that follows the job name.
    // Weeknights is missing from the new rows.
    f.Answer(
        QStringLiteral("^EXEC msdb\\.\\.sp_help_jobschedule @job_name = N'Nightly'"),
        QStringLiteral("result\n source msdb.dbo.sp_help_jobschedule\n column schedule_id int\n"
                       " column schedule_name sysname\n column enabled int\n column freq_type int\n"
                       " column freq_interval int\n column freq_subday_type int\n"
                       " column freq_subday_interval int\n column freq_relative_interval int\n"
                       " column freq_recurrence_factor int\n column active_start_date int\n"
                       " column active_end_date int\n column active_start_time int\n"
                       " column active_end_time int\n column date_created datetime\n"
                       " column schedule_description nvarchar(4000)\n column next_run_date int\n"
                       " column next_run_time int\n"
                       " row 9 | Month end | 1 | 32 | 10 | 1 | 0 | 16 | 2 | 20100101 | 99991231 | 230000 |"
                       " 235959 | 2010-01-01 10:00:00.000 | x | 0 | 0\n"));
    job->Refresh();
    // Month end moves from index 1 to 0. Had the reload merely updated and added, Weeknights would
    // still be in the list.
    ASSERT_EQ(job->Schedules()->Count(), 1);
    EXPECT_EQ(schedule(job, 0)->Name, "Month end");
}

// ---- Job scripts ---------------------------------------------------------------------

TEST(MSHostJobs, NewJobGolden)
{
    HostObjects f(10);
    TMSJob *job = newJob(f, QStringLiteral("Tidy"));
    job->Enabled = true;
    job->CategoryName = QStringLiteral("Database Maintenance");
    job->NotifyLevelEventLog = 2;
    TMSJobStep *s = newStep(job, QStringLiteral("Purge"));
    s->Command = QStringLiteral("EXEC dbo.purge N'old'");
    job->SetStartStepId(1);
    auto *sch = static_cast<TMSSchedule *>(job->Schedules()->AddItem());
    sch->SetName(QStringLiteral("Daily"));
    sch->Enabled = true;
    sch->Recurrence = msrcDaily;
    sch->Interval = 1;
    sch->StartDate = PackedToDateTime(20240101, 0);
    // Times are packed as hours, minutes and seconds without leading zeros: 10000 is 01:00:00, and
    // the script writes the same number back. No end date is set, so 99991231 is expected.
    sch->StartTime = PackedToDateTime(0, 10000);

    // Starts as false so that the check below proves GetScript sets it.
    bool tx = false;
    QString text;
    job->GetScript(tx, text);
    EXPECT_TRUE(tx);
    // The job comes first because the step, schedule and server calls refer to it by name. No
    // target server was given, so the last call names the host's own server, filled in for %1.
    EXPECT_EQ(text, QStringLiteral("EXEC msdb..sp_add_job @job_name = N'Tidy',\r\n"
                                   "  @enabled = 1,\r\n"
                                   "  @description = NULL,\r\n"
                                   "  @start_step_id = 1,\r\n"
                                   "  @category_name = N'Database Maintenance',\r\n"
                                   "  @owner_login_name = N'sa',\r\n"
                                   "  @notify_level_eventlog = 2,\r\n"
                                   "  @notify_level_email = 0,\r\n"
                                   "  @notify_level_netsend = 0,\r\n"
                                   "  @notify_level_page = 0,\r\n"
                                   "  @notify_email_operator_name = NULL,\r\n"
                                   "  @notify_netsend_operator_name = NULL,\r\n"
                                   "  @notify_page_operator_name = NULL,\r\n"
                                   "  @delete_level = 0\r\n"
                                   "GO\r\n"
                                   "\r\n"
                                   "EXEC msdb..sp_add_jobstep @job_name = N'Tidy',\r\n"
                                   "  @step_id = 1,\r\n"
                                   "  @step_name = N'Purge',\r\n"
                                   "  @subsystem = 'TSQL',\r\n"
                                   "  @command = N'EXEC dbo.purge N''old''',\r\n"
                                   "  @additional_parameters = NULL,\r\n"
                                   "  @cmdexec_success_code = 0,\r\n"
                                   "  @on_success_action = 1,\r\n"
                                   "  @on_success_step_id = 0,\r\n"
                                   "  @on_fail_action = 2,\r\n"
                                   "  @on_fail_step_id = 0,\r\n"
                                   "  @server = NULL,\r\n"
                                   "  @database_name = [master],\r\n"
                                   "  @database_user_name = NULL,\r\n"
                                   "  @retry_attempts = 0,\r\n"
                                   "  @retry_interval = 0,\r\n"
                                   "  @output_file_name = NULL,\r\n"
                                   "  @flags = 0,\r\n"
                                   "  @proxy_name = N''\r\n"
                                   "GO\r\n"
                                   "\r\n"
                                   "EXEC msdb..sp_add_jobschedule @job_name = N'Tidy',\r\n"
                                   "  @name = N'Daily',\r\n"
                                   "  @enabled = 1,\r\n"
                                   "  @freq_type = 4,\r\n"
                                   "  @freq_interval = 1,\r\n"
                                   "  @freq_subday_type = 1,\r\n"
                                   "  @freq_subday_interval = 0,\r\n"
                                   "  @freq_relative_interval = 0,\r\n"
                                   "  @freq_recurrence_factor = 0,\r\n"
                                   "  @active_start_date = 20240101,\r\n"
                                   "  @active_end_date = 99991231,\r\n"
                                   "  @active_start_time = 10000,\r\n"
                                   "  @active_end_time = 0\r\n"
                                   "GO\r\n"
                                   "\r\n"
                                   "EXEC msdb..sp_add_jobserver @job_name = N'Tidy',\r\n"
                                   "  @server_name = N'%1'\r\n"
                                   "GO")
                        .arg(f.host->ServerName));
    // With an empty name the comparison above could still pass, as both sides would contain N''.
    EXPECT_FALSE(f.host->ServerName.isEmpty());
}

TEST(MSHostJobs, UpdateCallPlacedByTheKindOfChange)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);

    // A rename goes first, so that the children already use the new name.
    job->SetName(QStringLiteral("Nightly2"));
    // A changed child is needed to see which job name the calls after the rename use.
    step(job, 1)->RetryAttempts = 2;
    step(job, 1)->Modified = true;
    QString text = script(job);
    // The update call finds the job by its old name, and the step call after it already says
    // Nightly2. The e-mail level stays 2 although its operator is NULL: the two are written
    // independently. @new_name comes last and closes the call.
    EXPECT_TRUE(
        text.startsWith("EXEC msdb..sp_update_job @job_name = N'Nightly',\r\n  @enabled = 1,\r\n"
                        "  @description = N'Nightly backup and cleanup',\r\n  @start_step_id = 1,\r\n"
                        "  @category_name = N'Database Maintenance',\r\n  @notify_level_eventlog = 2,\r\n"
                        "  @notify_level_email = 2,\r\n  @notify_level_netsend = 0,\r\n"
                        "  @notify_level_page = 0,\r\n  @notify_email_operator_name = NULL,\r\n"
                        "  @notify_netsend_operator_name = NULL,\r\n"
                        "  @notify_page_operator_name = N'DBA Team',\r\n  @delete_level = 0,\r\n"
                        "  @new_name = N'Nightly2'\r\nGO\r\n\r\n"
                        "EXEC msdb..sp_update_jobstep @job_name = N'Nightly2',\r\n  @step_id = 2,\r\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("@owner_login_name")); // the owner did not change

    // Any other change: the children first, so that a new start step exists
    // before the job names it.
    TMSJob *other = loadNightly(f);
    other->Description = QStringLiteral("Backup");
    other->Modified = true;
    // Differs from the loaded owner sa, so @owner_login_name is now expected in the update call.
    other->OwnerLoginName = QStringLiteral("CORP\\dba");
    newStep(other, QStringLiteral("Report"));
    other->SetStartStepId(4);
    text = script(other);
    const qsizetype stepAt = text.indexOf(QStringLiteral("EXEC msdb..sp_add_jobstep @job_name = N'Nightly'"));
    const qsizetype jobAt = text.indexOf(QStringLiteral("EXEC msdb..sp_update_job @job_name = N'Nightly'"));
    // indexOf gives -1 for a missing text, and the comparison below would then pass with any
    // position. This has to be asserted first.
    ASSERT_GE(stepAt, 0);
    ASSERT_GT(jobAt, stepAt);
    EXPECT_TRUE(
        text.mid(jobAt).contains("  @start_step_id = 4,\r\n  @category_name = N'Database Maintenance',\r\n"
                                 "  @owner_login_name = N'CORP\\dba',\r\n"));
    // Without a rename, @delete_level is the last parameter and no @new_name follows.
    EXPECT_TRUE(text.endsWith("@delete_level = 0\r\nGO"));
}

TEST(MSHostJobs, TargetServerCallsEndWithGo)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    // The job is not marked as modified: targets waiting for removal are enough to produce a
    // script. They are joined into one literal, in which the quote of T'2 is doubled.
    job->TargetsToRemove = QStringList{QStringLiteral("T1"), QStringLiteral("T'2")};
    const QString text = script(job);
    EXPECT_EQ(text, "EXEC msdb..sp_remove_job_from_targets @job_name = N'Nightly',\r\n"
                    "  @target_servers = N'T1, T''2'\r\nGO");

    // A changed multi-server job: the targets it lacks on the server are
    // added, then it is updated, removed from and applied to its targets.
    job->JobType = 2;
    job->TargetServers = QStringList{QStringLiteral("T3")};
    job->Modified = true;
    // Leaves just the batches sent while scripting, which shows that GetScript asks the server for
    // the current targets itself.
    f.Clear();
    const QString multi = script(job);
    EXPECT_TRUE(
        f.Batches().contains("SELECT server_name FROM msdb..systargetservers a, msdb..sysjobservers b "
                             "WHERE a.server_id = b.server_id AND b.job_id = "
                             "N'5A6F1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B'"));
    EXPECT_TRUE(
        multi.startsWith("EXEC msdb..sp_add_jobserver @job_name = N'Nightly',\r\n  @server_name = N'T3'\r\n"
                         "GO\r\n\r\nEXEC msdb..sp_update_job @job_name = N'Nightly',"))
        << multi.toStdString();
    // The removal is scripted again, as producing the first script did not empty TargetsToRemove.
    // The apply call comes last and names T3, the wanted target, and not the removed ones.
    EXPECT_TRUE(multi.endsWith("@delete_level = 0\r\nGO\r\n\r\n"
                               "EXEC msdb..sp_remove_job_from_targets @job_name = N'Nightly',\r\n"
                               "  @target_servers = N'T1, T''2'\r\nGO\r\n\r\n"
                               "EXEC msdb..sp_apply_job_to_targets @job_name = N'Nightly',\r\n"
                               "  @target_servers = N'T3'\r\nGO"))
        << multi.toStdString();
}

TEST(MSHostJobs, CreateScriptAddsSchedulesWithTheirFrequency)
{
    HostObjects f(10, agentFixture());
    TMSJob *job = loadNightly(f);
    ASSERT_NE(job, nullptr);
    QString text;
    // Scripts a loaded, unchanged job as if it were new, where the ordinary script would be empty.
    job->GetCreateScript(text);
    // The ids are this server's: elsewhere, or once the job was dropped,
    // they name another schedule or none.
    EXPECT_FALSE(text.contains("sp_attach_schedule"));
    EXPECT_EQ(text.count(QStringLiteral("EXEC msdb..sp_add_jobschedule @job_name = N'Nightly',")), 2);
    EXPECT_TRUE(
        text.contains("EXEC msdb..sp_add_jobschedule @job_name = N'Nightly',\r\n  @name = N'Month end',\r\n"
                      "  @enabled = 1,\r\n  @freq_type = 32,\r\n  @freq_interval = 10,\r\n"));
    EXPECT_TRUE(text.startsWith("EXEC msdb..sp_add_job @job_name = N'Nightly',\r\n"));
    EXPECT_FALSE(text.contains("@owner_login_name"));
    // Steps, then schedules, then the target server, each as new.
    const qsizetype stepAt = text.indexOf(QStringLiteral("sp_add_jobstep"));
    const qsizetype scheduleAt = text.indexOf(QStringLiteral("sp_add_jobschedule"));
    // The search includes the server name, so it also shows that the loaded target "(local)" is
    // used and not the host's name.
    const qsizetype serverAt = text.indexOf(QStringLiteral("sp_add_jobserver @job_name = N'Nightly',\r\n"
                                                           "  @server_name = N'(local)'"));
    EXPECT_GT(scheduleAt, stepAt);
    EXPECT_GT(serverAt, scheduleAt);
    EXPECT_EQ(text.count(QStringLiteral("sp_add_jobstep")), 3);
    // Producing it changed nothing in the model.
    EXPECT_FALSE(schedule(job, 0)->IsNew);
    EXPECT_FALSE(step(job, 0)->IsNew);
    // Had the create script left an item marked as new or modified, it would turn up in this
    // ordinary script.
    EXPECT_TRUE(script(job).isEmpty());

    // Without target servers the job goes to the host's server, and the
    // model gains no target server that a later change would add again.
    job->JobServers()->Clear();
    job->GetCreateScript(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral("EXEC msdb..sp_add_jobserver @job_name = N'Nightly',\r\n"
                                             "  @server_name = N'%1'\r\nGO")
                                  .arg(f.host->ServerName)))
        << text.toStdString();
    EXPECT_EQ(job->JobServers()->Count(), 0);
    EXPECT_TRUE(script(job).isEmpty());
}

TEST(MSHostJobSteps, LookUpsByNameFoldCase)
{
    HostObjects f(10);
    TMSJob *job = newJob(f, QStringLiteral("J"));
    // The umlaut checks that folding goes beyond ASCII: "ÄRGER" finds "Ärger". Case is folded but
    // accents are not, so "Arger" finds nothing and gives null.
    TMSJobStep *first = newStep(job, QStringLiteral("Ärger"));
    TMSJobStep *second = newStep(job, QStringLiteral("Backup"));
    EXPECT_EQ(job->Steps()->FindByName(QStringLiteral("ÄRGER")), first);
    EXPECT_EQ(job->Steps()->FindByDisplayName(QStringLiteral("bAcKuP")), second);
    EXPECT_EQ(job->Steps()->FindByName(QStringLiteral("Arger")), nullptr);
    // A loaded step with a pending new name is found by it as shown.
    second->IsNew = false;
    second->SetName(QStringLiteral("Sicherung"));
    EXPECT_EQ(job->Steps()->FindByDisplayName(QStringLiteral("SICHERUNG")), second);
    // The old name still finds the step by FindByName, so both names lead to the same step until
    // the rename is done.
    EXPECT_EQ(job->Steps()->FindByName(QStringLiteral("backup")), second);
}

TEST(MSHostJobs, TargetServersAreNotReadBefore2000)
{
    HostObjects f(7);
    TMSJob *job = newJob(f, QStringLiteral("J"));
    // A job id is present, so a missing id cannot be the reason why no query is sent.
    job->JobId = QStringLiteral("5A6F1B2C-3D4E-4F50-8A9B-0C1D2E3F4A5B");
    job->TargetServers = QStringList{QStringLiteral("T1")};
    job->ReadTargetServers();
    // The preset target must survive: the call returns without clearing the list, and no batch at
    // all has reached the server.
    EXPECT_EQ(job->TargetServers, QStringList{QStringLiteral("T1")});
    EXPECT_TRUE(f.Batches().isEmpty());
}
