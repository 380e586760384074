// Backup devices, shared schedules and the schedule frequency model on the
// fixture connection.

#include "mssql/server/MSHostAgent.h"
#include "mssql/server/MSHostServerObjects.h"

#include "mssql/MSSQLBase.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

} // namespace

// ---- Backup devices ----------------------------------------------------------

TEST(MSHostBackupDevices, LoadReadsPathsAndTypes)
{
    HostObjects f(10, agentFixture());
    TMSBackupDevices *devices = f.host->BackupDevices();
    devices->LoadAll();
    EXPECT_EQ(
        f.Batches(),
        QStringList{
            "SELECT name, cntrltype, phyname FROM master.dbo.sysdevices WHERE cntrltype > 0 ORDER BY name"});
    const struct {
        const char *name;
        const char *path;
        TMSBackupDeviceType type;
    } cases[] = {
        {"Old", "D:\\Backup\\old.bak", msbdDisk}, // cntrltype 2
        {"Pipe1", "\\\\.\\pipe\\backup", msbdPipe},
        {"Tape0", "\\\\.\\Tape0", msbdTape},
    };
    ASSERT_EQ(devices->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        auto *d = static_cast<TMSBackupDevice *>(devices->GetItem(i));
        EXPECT_EQ(d->Name, QString::fromLatin1(cases[i].name));
        EXPECT_EQ(d->PhysicalName, QString::fromLatin1(cases[i].path));
        EXPECT_EQ(d->DeviceType, cases[i].type) << cases[i].name;
        EXPECT_TRUE(script(d).isEmpty());
    }
    EXPECT_EQ(devices->GetSelectSQL(QStringLiteral("O'Brien"), false),
              "SELECT name, cntrltype, phyname FROM master.dbo.sysdevices WHERE cntrltype > 0 AND name = "
              "N'O''Brien'");
}

TEST(MSHostBackupDevices, RenameAndChangesDropAndAddOutsideTransactions)
{
    HostObjects f(10, agentFixture());
    TMSBackupDevices *devices = f.host->BackupDevices();
    devices->LoadAll();
    auto *old = byDisplayName<TMSBackupDevice>(devices, QStringLiteral("Old"));
    ASSERT_NE(old, nullptr);

    old->SetName(QStringLiteral("New"));
    bool tx = true;
    EXPECT_EQ(script(old, &tx),
              "EXEC master..sp_dropdevice N'Old'\r\nGO\r\n\r\n"
              "EXEC master..sp_addumpdevice @devtype = 'disk',\r\n  @logicalname = N'New',\r\n"
              "  @physicalname = N'D:\\Backup\\old.bak'\r\nGO");
    EXPECT_FALSE(tx);

    // A changed path under the same name is not lost: drop and add again.
    auto *tape = byDisplayName<TMSBackupDevice>(devices, QStringLiteral("Tape0"));
    tape->PhysicalName = QStringLiteral("\\\\.\\Tape1");
    tape->Modified = true;
    EXPECT_EQ(script(tape),
              "EXEC master..sp_dropdevice N'Tape0'\r\nGO\r\n\r\n"
              "EXEC master..sp_addumpdevice @devtype = 'tape',\r\n  @logicalname = N'Tape0',\r\n"
              "  @physicalname = N'\\\\.\\Tape1'\r\nGO");
    f.Clear();
    tape->Apply();
    EXPECT_EQ(f.Journal(),
              (QStringList{"EXEC master..sp_dropdevice N'Tape0'",
                           "EXEC master..sp_addumpdevice @devtype = 'tape',\r\n  @logicalname = N'Tape0',\r\n"
                           "  @physicalname = N'\\\\.\\Tape1'"}));
    EXPECT_FALSE(tape->Modified);
    EXPECT_TRUE(script(tape).isEmpty()); // applied: the path on the server is the new one

    // A changed type alone also re-creates the device.
    auto *pipe = byDisplayName<TMSBackupDevice>(devices, QStringLiteral("Pipe1"));
    pipe->DeviceType = msbdDisk;
    EXPECT_TRUE(script(pipe).startsWith("EXEC master..sp_dropdevice N'Pipe1'\r\nGO\r\n\r\n"
                                        "EXEC master..sp_addumpdevice @devtype = 'disk'"));

    auto *fresh = static_cast<TMSBackupDevice *>(devices->AddItem());
    fresh->SetName(QStringLiteral("Q'uote"));
    fresh->PhysicalName = QStringLiteral("C:\\it's.bak");
    EXPECT_EQ(script(fresh),
              "EXEC master..sp_addumpdevice @devtype = 'disk',\r\n  @logicalname = N'Q''uote',\r\n"
              "  @physicalname = N'C:\\it''s.bak'\r\nGO");

    f.Clear();
    devices->DeleteItem(old->GetIndex(), true, true);
    EXPECT_EQ(f.Journal(), QStringList{"EXEC master..sp_dropdevice N'Old'"});
}

// ---- Schedule frequency --------------------------------------------------------

namespace
{

// One schedule row with the frequency columns in the fixture's order.
QString scheduleRow(const char *values)
{
    return QStringLiteral(
               "  result\n    source msdb.dbo.sysschedules\n"
               "    column schedule_id int\n    column name sysname\n    column enabled int\n"
               "    column freq_type int\n    column freq_interval int\n    column freq_subday_type int\n"
               "    column freq_subday_interval int\n    column freq_relative_interval int\n"
               "    column freq_recurrence_factor int\n    column active_start_date int\n"
               "    column active_end_date int\n    column active_start_time int\n"
               "    column active_end_time int\n    column date_created datetime\n    row 5 | S | 1 | ") +
           QString::fromLatin1(values) + QStringLiteral(" | 2010-01-01 10:00:00.000\n");
}

} // namespace

TEST(MSScheduleFrequency, RoundTripTable)
{
    // freq_type .. active_end_time as the server gives them, what loads, and
    // the clause written back.
    const struct {
        const char *row;
        std::function<void(const TMSScheduleFrequency &)> check;
        int freqType;
        const char *clause;
    } cases[] = {
        {"8 | 62 | 8 | 2 | 0 | 1 | 20100104 | 20121231 | 80000 | 180000",
         [](const TMSScheduleFrequency &s) {
             EXPECT_EQ(s.Recurrence, msrcWeekly);
             EXPECT_EQ(s.Interval, 1);
             EXPECT_EQ(s.WeekDays,
                       (TMSWeekDays{mswdMonday, mswdTuesday, mswdWednesday, mswdThursday, mswdFriday}));
             EXPECT_EQ(s.SubdayKind, mssdHours);
         },
         8,
         ",\r\n  @freq_interval = 62,\r\n  @freq_subday_type = 8,\r\n  @freq_subday_interval = 2,"
         "\r\n  @freq_relative_interval = 0,\r\n  @freq_recurrence_factor = 1,\r\n  @active_start_date = "
         "20100104,"
         "\r\n  @active_end_date = 20121231,\r\n  @active_start_time = 80000,\r\n  @active_end_time = "
         "180000"},
        // The last weekend day of every second month, never ending.
        {"32 | 10 | 1 | 0 | 16 | 2 | 20100101 | 99991231 | 230000 | 235959",
         [](const TMSScheduleFrequency &s) {
             EXPECT_EQ(s.Recurrence, msrcMonthly);
             EXPECT_EQ(s.RelativeDay, 9);
             EXPECT_EQ(s.RelativeWeek, 4);
             EXPECT_EQ(s.MonthDay, 0);
             EXPECT_TRUE(s.EndDate.IsNone());
         },
         32,
         ",\r\n  @freq_interval = 10,\r\n  @freq_subday_type = 1,\r\n  @freq_subday_interval = 0,"
         "\r\n  @freq_relative_interval = 16,\r\n  @freq_recurrence_factor = 2,\r\n  @active_start_date = "
         "20100101,"
         "\r\n  @active_end_date = 99991231,\r\n  @active_start_time = 230000,\r\n  @active_end_time = 0"},
        // Daily, once a day: the end time is written as 0.
        {"4 | 3 | 1 | 0 | 0 | 0 | 20100101 | 20101231 | 10000 | 235959",
         [](const TMSScheduleFrequency &s) {
             EXPECT_EQ(s.Recurrence, msrcDaily);
             EXPECT_EQ(s.Interval, 3);
             EXPECT_TRUE(s.WeekDays.IsEmpty());
         },
         4,
         ",\r\n  @freq_interval = 3,\r\n  @freq_subday_type = 1,\r\n  @freq_subday_interval = 0,"
         "\r\n  @freq_relative_interval = 0,\r\n  @freq_recurrence_factor = 0,\r\n  @active_start_date = "
         "20100101,"
         "\r\n  @active_end_date = 20101231,\r\n  @active_start_time = 10000,\r\n  @active_end_time = 0"},
        // Subday type 2 (seconds) loads as once a day.
        {"4 | 1 | 2 | 30 | 0 | 0 | 20100101 | 99991231 | 0 | 235959",
         [](const TMSScheduleFrequency &s) { EXPECT_EQ(s.SubdayKind, mssdOnce); }, 4,
         ",\r\n  @freq_interval = 1,\r\n  @freq_subday_type = 1,\r\n  @freq_subday_interval = 0,"
         "\r\n  @freq_relative_interval = 0,\r\n  @freq_recurrence_factor = 0,\r\n  @active_start_date = "
         "20100101,"
         "\r\n  @active_end_date = 99991231,\r\n  @active_start_time = 0,\r\n  @active_end_time = 0"},
        // The 15th of every month, every 10 minutes.
        {"16 | 15 | 4 | 10 | 0 | 1 | 20100101 | 99991231 | 0 | 235959",
         [](const TMSScheduleFrequency &s) { EXPECT_EQ(s.MonthDay, 15); }, 16,
         ",\r\n  @freq_interval = 15,\r\n  @freq_subday_type = 4,\r\n  @freq_subday_interval = 10,"
         "\r\n  @freq_relative_interval = 0,\r\n  @freq_recurrence_factor = 1,\r\n  @active_start_date = "
         "20100101,"
         "\r\n  @active_end_date = 99991231,\r\n  @active_start_time = 0,\r\n  @active_end_time = 235959"},
        {"1 | 0 | 0 | 0 | 0 | 0 | 20110505 | 99991231 | 123000 | 0",
         [](const TMSScheduleFrequency &s) { EXPECT_EQ(s.ScheduleKind, msskOnce); }, 1,
         ",\r\n  @active_start_date = 20110505,\r\n  @active_start_time = 123000"},
        {"64 | 0 | 0 | 0 | 0 | 0 | 20110505 | 99991231 | 0 | 0",
         [](const TMSScheduleFrequency &s) { EXPECT_EQ(s.ScheduleKind, msskAgentStart); }, 64, ""},
        {"128 | 0 | 0 | 0 | 0 | 0 | 20110505 | 99991231 | 0 | 0",
         [](const TMSScheduleFrequency &s) { EXPECT_EQ(s.ScheduleKind, msskIdle); }, 128, ""},
    };
    for (const auto &c : cases) {
        HostObjects f(10);
        f.Answer(QStringLiteral("^SELECT \\* FROM msdb\\.\\.sysschedules"), scheduleRow(c.row));
        TMSSharedSchedules *schedules = f.host->SharedSchedules();
        schedules->LoadAll();
        ASSERT_EQ(schedules->Count(), 1) << c.row;
        auto *s = static_cast<TMSSharedSchedule *>(schedules->GetItem(0));
        SCOPED_TRACE(c.row);
        c.check(*s);
        int freqType = 0;
        EXPECT_EQ(ScheduleFrequencyClause(*s, freqType), QString::fromLatin1(c.clause));
        EXPECT_EQ(freqType, c.freqType);
    }
}

// ---- Shared schedules ------------------------------------------------------------

TEST(MSHostSharedSchedules, LoadRenameAddAndDrop)
{
    HostObjects f(10, agentFixture());
    TMSSharedSchedules *schedules = f.host->SharedSchedules();
    schedules->LoadAll();
    EXPECT_EQ(f.Batches(),
              QStringList{"SELECT * FROM msdb..sysschedules WHERE schedule_id is not null ORDER BY name"});
    ASSERT_EQ(schedules->Count(), 2);
    auto *weekdays = byDisplayName<TMSSharedSchedule>(schedules, QStringLiteral("Weekdays"));
    ASSERT_NE(weekdays, nullptr);
    EXPECT_EQ(weekdays->ScheduleId, 7);
    EXPECT_EQ(weekdays->GetName(), "7");
    EXPECT_TRUE(script(weekdays).isEmpty());

    weekdays->SetName(QStringLiteral("Work'days"));
    bool tx = false;
    EXPECT_EQ(script(weekdays, &tx), "EXEC msdb..sp_update_schedule\r\n  @schedule_id = 7,\r\n  @new_name = "
                                     "N'Work''days',\r\n  @enabled = 1,"
                                     "\r\n  @freq_type = 8,\r\n  @freq_interval = 62,\r\n  @freq_subday_type "
                                     "= 8,\r\n  @freq_subday_interval = 2,"
                                     "\r\n  @freq_relative_interval = 0,\r\n  @freq_recurrence_factor = "
                                     "1,\r\n  @active_start_date = 20100104,"
                                     "\r\n  @active_end_date = 20121231,\r\n  @active_start_time = "
                                     "80000,\r\n  @active_end_time = 180000\r\nGO");
    EXPECT_TRUE(tx);

    f.Clear();
    auto *fresh = static_cast<TMSSharedSchedule *>(schedules->AddItem());
    fresh->SetName(QStringLiteral("Nightly"));
    fresh->Enabled = true;
    fresh->Recurrence = msrcDaily;
    fresh->Interval = 1;
    fresh->StartDate = PackedToDateTime(20240101, 0);
    fresh->StartTime = PackedToDateTime(0, 230000);
    const QString add =
        "EXEC msdb..sp_add_schedule\r\n  @schedule_name = N'Nightly',\r\n  @enabled = 1,\r\n"
        "  @freq_type = 4,\r\n  @freq_interval = 1,\r\n  @freq_subday_type = 1,\r\n"
        "  @freq_subday_interval = 0,\r\n  @freq_relative_interval = 0,\r\n"
        "  @freq_recurrence_factor = 0,\r\n  @active_start_date = 20240101,\r\n"
        "  @active_end_date = 99991231,\r\n  @active_start_time = 230000,\r\n  @active_end_time = 0\r\nGO";
    EXPECT_EQ(script(fresh), add);
    QString create;
    fresh->GetCreateScript(create);
    EXPECT_EQ(create, add);

    // Not on the server yet: re-reading it sends nothing.
    fresh->Refresh();
    EXPECT_TRUE(f.Batches().isEmpty());

    fresh->Apply();
    EXPECT_EQ(fresh->ScheduleName, "Nightly");
    EXPECT_EQ(fresh->GetDisplayName(), "Nightly");
    EXPECT_EQ(fresh->ScheduleId, 0);
    EXPECT_FALSE(fresh->IsNew);

    f.Clear();
    schedules->DeleteItem(weekdays->GetIndex(), true, true);
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_delete_schedule @schedule_id = 7"});
}
