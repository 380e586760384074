// Agent proxies, operators with their notifications, and alerts on the
// fixture connection.

#include "mssql/server/MSHostAgent.h"
#include "mssql/server/MSHostSecurity.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLQuoting.h"

#include "MSDatabaseFixture.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <functional>
#include <gtest/gtest.h>

namespace
{

// Loads agent proxies, operators and alerts from in-memory fixture servers and compares the T-SQL
// they send or script, down to line ends. Most tests build a HostObjects, which connects and
// clears its journal, load a collection, then read the batches sent or edit an object and ask for
// its script. GetScript gives a loaded object's pending changes or a new object's creation, while
// GetCreateScript gives the whole definition. The journal keeps growing, so a test clears it
// before checking what one step sends. The last tests put percent markers into names and texts,
// also for grants and a database, and expect them unchanged.
QString scriptInTransaction(TMSBaseHostItem *item)
{
    bool tx = false;
    QString s;
    item->GetScript(tx, s);
    EXPECT_TRUE(tx);
    return s;
}

// Compares only the start of each batch, so one prefix can count queries that differ in the id or
// name at their end.
int countOf(const QStringList &batches, const QString &prefix)
{
    int n = 0;
    for (const QString &b : batches)
        if (b.startsWith(prefix))
            ++n;
    return n;
}

} // namespace

// ---- Proxies -----------------------------------------------------------------------

TEST(MSHostProxies, LoadReadsSubsystemsPrincipalsAndTheCredentialName)
{
    HostObjects f(10, agentFixture());
    // Unapplied edits of the credentials survive the proxies' load.
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    auto *fresh = static_cast<TMSCredential *>(creds->AddItem());
    // This edit exists only in memory. If the proxies' load read the credentials collection again,
    // the new item, its secret and the rename below could be lost.
    fresh->SetName(QStringLiteral("NewCred"));
    fresh->Identity = QStringLiteral("CORP\\new");
    fresh->Secret = QStringLiteral("pending secret");
    auto *renamed = byDisplayName<TMSCredential>(creds, QStringLiteral("BackupCred"));
    ASSERT_NE(renamed, nullptr);
    renamed->SetName(QStringLiteral("BackupCred2"));
    // Drops the batches of the credentials' own load; otherwise the count of zero for SELECT *
    // below would see that load.
    f.Clear();

    TMSProxies *proxies = f.host->Proxies();
    proxies->LoadAll();
    const QStringList batches = f.Batches();
    EXPECT_EQ(batches.first(), "EXEC msdb..sp_help_proxy");
    // One look-up of the credential names for the whole load, and no
    // reload of the credentials collection.
    EXPECT_EQ(countOf(batches, QStringLiteral("SELECT credential_id, name FROM sys.credentials")), 1);
    EXPECT_EQ(countOf(batches, QStringLiteral("SELECT * FROM sys.credentials")), 0);
    // The subsystems are asked for once per proxy, and the fixture has two proxies.
    EXPECT_EQ(countOf(batches,
                      QStringLiteral("SELECT subsystem_id FROM msdb..sysproxysubsystem WHERE proxy_id = ")),
              2);
    EXPECT_EQ(creds->Count(), 3);
    // Compares pointers, not just names: the very item added above must still be in the
    // collection, since a rebuilt one would have lost the secret.
    EXPECT_EQ(byDisplayName<TMSCredential>(creds, QStringLiteral("NewCred")), fresh);
    EXPECT_EQ(fresh->Secret, "pending secret");
    EXPECT_EQ(renamed->GetDisplayName(), "BackupCred2");
    EXPECT_TRUE(renamed->Modified);

    ASSERT_EQ(proxies->Count(), 2);
    auto *batch = static_cast<TMSProxy *>(proxies->GetItem(0));
    EXPECT_EQ(batch->GetDisplayName(), "BatchProxy");
    EXPECT_EQ(batch->ProxyId, 1);
    EXPECT_TRUE(batch->Enabled);
    EXPECT_EQ(batch->CredentialId, 65536);
    EXPECT_EQ(batch->CredentialName, "AgentCred");
    EXPECT_EQ(batch->CredentialIdentity, "CORP\\svc_batch");
    // Ids 3 and 11 are bits 2 and 10; id 1 (Transact-SQL) sets none.
    EXPECT_EQ(batch->Subsystems, quint16((1u << 2) | (1u << 10)));
    ASSERT_EQ(batch->Principals.size(), 3);
    EXPECT_EQ(batch->Principals[0], (TMSProxyPrincipal{QStringLiteral("CORP\\etl"), msppLogin}));
    EXPECT_EQ(batch->Principals[1], (TMSProxyPrincipal{QStringLiteral("sysadmin"), msppFixedServerRole}));
    EXPECT_EQ(batch->Principals[2],
              (TMSProxyPrincipal{QStringLiteral("SQLAgentOperatorRole"), msppMsdbRole}));
    // A proxy that was just loaded has no pending changes and scripts nothing, yet the helper
    // still expects the transaction flag to be raised.
    EXPECT_TRUE(scriptInTransaction(batch).isEmpty());

    // A credential id that matches none keeps the name the proxy had.
    auto *orphan = static_cast<TMSProxy *>(proxies->GetItem(1));
    // This proxy had no name before the load, so the name it keeps is the empty one.
    EXPECT_TRUE(orphan->CredentialName.isEmpty());

    // Re-read on its own, a proxy asks for its one credential.
    batch->CredentialName = QStringLiteral("stale");
    f.Clear();
    batch->Refresh();
    EXPECT_EQ(batch->CredentialName, "AgentCred");
    // The refresh asks by the proxy's own credential id, 65536, instead of reading the names of
    // all credentials as the load of the collection does.
    EXPECT_EQ(
        countOf(f.Batches(), QStringLiteral("SELECT name FROM sys.credentials WHERE credential_id = 65536")),
        1);
}

TEST(MSHostProxies, CreateScriptGrantsEverySubsystemAndPrincipal)
{
    HostObjects f(10, agentFixture());
    TMSProxies *proxies = f.host->Proxies();
    proxies->LoadAll();
    auto *batch = static_cast<TMSProxy *>(proxies->GetItem(0));
    QString create;
    // The proxy is unmodified, which makes GetScript empty, but the create script still writes
    // everything: first the proxy, then its subsystems by rising id, then its principals in list
    // order. The kind of principal picks the parameter: @login_name, @fixed_server_role or
    // @msdb_role. GO and an empty line part the calls, and the last GO has no line end.
    batch->GetCreateScript(create);
    EXPECT_EQ(create,
              "EXEC msdb..sp_add_proxy @proxy_name = N'BatchProxy',\r\n  @enabled = 1,\r\n"
              "  @description = N'Runs the file clean-up',\r\n  @credential_name = N'AgentCred'\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_proxy_to_subsystem @proxy_name = N'BatchProxy',\r\n  @subsystem_id = "
              "3\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_proxy_to_subsystem @proxy_name = N'BatchProxy',\r\n  @subsystem_id = "
              "11\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_login_to_proxy  @login_name = N'CORP\\etl', \r\n"
              "  @proxy_name = N'BatchProxy'\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_login_to_proxy  @fixed_server_role = N'sysadmin', \r\n"
              "  @proxy_name = N'BatchProxy'\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_login_to_proxy  @msdb_role = N'SQLAgentOperatorRole', \r\n"
              "  @proxy_name = N'BatchProxy'\r\nGO");

    // A new proxy scripts the same calls.
    auto *fresh = static_cast<TMSProxy *>(proxies->AddItem());
    fresh->SetName(QStringLiteral("O'Proxy"));
    fresh->CredentialName = QStringLiteral("AgentCred");
    // Id 12 becomes bit 11, and the script has to turn that bit back into @subsystem_id = 12.
    fresh->Subsystems = ProxySubsystemBit(12);
    // Fields left alone are written too: @enabled as 0 and the description as an empty literal.
    // The quote in the name is doubled in both calls, and with no principals there is no login
    // grant.
    EXPECT_EQ(scriptInTransaction(fresh),
              "EXEC msdb..sp_add_proxy @proxy_name = N'O''Proxy',\r\n  @enabled = 0,\r\n"
              "  @description = N'',\r\n  @credential_name = N'AgentCred'\r\nGO\r\n\r\n"
              "EXEC msdb..sp_grant_proxy_to_subsystem @proxy_name = N'O''Proxy',\r\n"
              "  @subsystem_id = 12\r\nGO");
    // Ids outside the range give no bit at all: 1 is Transact-SQL, which needs no grant, and 13 is
    // one past the last id that the script above can write.
    EXPECT_EQ(ProxySubsystemBit(1), 0);
    EXPECT_EQ(ProxySubsystemBit(13), 0);
}

TEST(MSHostProxies, TogglesAndRename)
{
    HostObjects f(10, agentFixture());
    TMSProxies *proxies = f.host->Proxies();
    proxies->LoadAll();
    auto *batch = static_cast<TMSProxy *>(proxies->GetItem(0));
    batch->SetName(QStringLiteral("Batch2"));
    // The changes are toggles against what was loaded, not a new set. Subsystem 3 was granted, so
    // its bit means revoke; 4 was not, so its bit means grant. The principals below work the same
    // way: CORP\etl is on the loaded list and is revoked, Readers is not and is granted.
    batch->SubsystemChanges = ProxySubsystemBit(3) | ProxySubsystemBit(4);
    batch->PrincipalChanges = {{QStringLiteral("CORP\\etl"), msppLogin},
                               {QStringLiteral("Readers"), msppMsdbRole}};
    // Order matters here: the update finds the proxy by its old name and renames it, so each call
    // after it has to use Batch2, the only name the server knows by then.
    EXPECT_EQ(
        scriptInTransaction(batch),
        "EXEC msdb..sp_update_proxy @proxy_name = N'BatchProxy',\r\n @new_name = N'Batch2',\r\n  @enabled = "
        "1,\r\n"
        "  @description = N'Runs the file clean-up',\r\n  @credential_name = N'AgentCred'\r\nGO\r\n\r\n"
        "EXEC msdb..sp_revoke_proxy_from_subsystem @proxy_name = N'Batch2',\r\n  @subsystem_id = "
        "3\r\nGO\r\n\r\n"
        "EXEC msdb..sp_grant_proxy_to_subsystem @proxy_name = N'Batch2',\r\n  @subsystem_id = 4\r\nGO\r\n\r\n"
        "EXEC msdb..sp_revoke_login_from_proxy @name = N'CORP\\etl',\r\n  @proxy_name = "
        "N'Batch2'\r\nGO\r\n\r\n"
        "EXEC msdb..sp_grant_login_to_proxy  @msdb_role = N'Readers', \r\n  @proxy_name = N'Batch2'\r\nGO");

    f.Clear();
    proxies->DeleteItem(1, true, true);
    // The delete goes to the server at once and alone; the pending rename and toggles of the other
    // proxy are not sent with it.
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_delete_proxy @proxy_name = N'Orphan'"});
}

// ---- Operators and notifications --------------------------------------------------

TEST(MSHostOperators, LoadSortedAndGoldenScripts)
{
    HostObjects f(10, agentFixture());
    TMSOperators *ops = f.host->Operators();
    ops->LoadAll();
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_help_operator"}); // notifications are not loaded
    ASSERT_EQ(ops->Count(), 2);
    auto *dba = static_cast<TMSOperator *>(ops->GetItem(0));
    auto *onCall = static_cast<TMSOperator *>(ops->GetItem(1));
    EXPECT_EQ(dba->Name, "DBA Team");
    EXPECT_EQ(onCall->Name, "On Call");
    // The pager days arrive as a bit mask that the load turns into a set of weekdays; the same
    // five days go back out as 62 in the create script below.
    EXPECT_EQ(onCall->PagerDays,
              (TMSWeekDays{mswdMonday, mswdTuesday, mswdWednesday, mswdThursday, mswdFriday}));
    // Times are packed as HHMMSS, so 80000 is 08:00:00, and a date of 0 means there is only a
    // time.
    EXPECT_EQ(onCall->WeekdayPagerStart, PackedToDateTime(0, 80000));
    EXPECT_EQ(onCall->LastPager, PackedToDateTime(20100601, 231500));
    EXPECT_EQ(dba->NetSendAddress, "DBAHOST");
    EXPECT_TRUE(scriptInTransaction(dba).isEmpty());

    QString create;
    dba->GetCreateScript(create);
    // This operator has no pager address, so the parameters for pager times and pager days are
    // left out altogether. The next script, for an operator with a pager, has them all, even where
    // a time is 0.
    EXPECT_EQ(create, "EXEC msdb..sp_add_operator @name = N'DBA Team',\r\n  @enabled = 1,\r\n"
                      "  @email_address = N'dba@example.com',\r\n  @pager_address = N'',\r\n"
                      "  @netsend_address = N'DBAHOST',\r\n  @category_name = N'[Uncategorized]'\r\nGO");
    onCall->GetCreateScript(create);
    // Sunday is the lowest bit, so Monday to Friday is 2 + 4 + 8 + 16 + 32 = 62.
    EXPECT_EQ(
        create,
        "EXEC msdb..sp_add_operator @name = N'On Call',\r\n  @enabled = 1,\r\n"
        "  @email_address = N'oncall@example.com',\r\n  @pager_address = N'5550100@pager.example.com',\r\n"
        "  @weekday_pager_start_time = 80000,\r\n  @weekday_pager_end_time = 180000,\r\n"
        "  @saturday_pager_start_time = 0,\r\n  @saturday_pager_end_time = 0,\r\n"
        "  @sunday_pager_start_time = 0,\r\n  @sunday_pager_end_time = 0,\r\n  @pager_days = 62,\r\n"
        "  @netsend_address = N'',\r\n  @category_name = N'[Uncategorized]'\r\nGO");

    // A new operator, without category: NULL.
    auto *fresh = static_cast<TMSOperator *>(ops->AddItem());
    fresh->SetName(QStringLiteral("Night'Shift"));
    fresh->Enabled = true;
    // A category of blanks counts as none and is written as NULL, not as a literal holding two
    // spaces.
    fresh->CategoryName = QStringLiteral("  ");
    EXPECT_EQ(scriptInTransaction(fresh),
              "EXEC msdb..sp_add_operator @name = N'Night''Shift',\r\n  @enabled = 1,\r\n"
              "  @email_address = N'',\r\n  @pager_address = N'',\r\n  @netsend_address = N'',\r\n"
              "  @category_name = NULL\r\nGO");

    // A rename updates under the old name; the changed notifications follow.
    dba->SetName(QStringLiteral("DBAs"));
    // Loading the operators does not load their notifications, so they have to be asked for here.
    // For an operator each item stands for one alert, and OtherName is the name of that alert.
    dba->Notifications()->Load();
    ASSERT_EQ(dba->Notifications()->Count(), 2);
    TMSNotification *deadlocks = dba->Notifications()->GetItem(0);
    EXPECT_EQ(deadlocks->OtherName, "Deadlocks");
    EXPECT_FALSE(deadlocks->Exists);
    deadlocks->UsePager = true;
    // Setting a method field does not mark the item as changed; without this line the notification
    // would add nothing to the script.
    deadlocks->Modified = true;
    // The notification did not exist, so it is added rather than updated, with method 2 for the
    // pager alone. It names the operator DBAs because the update before it has already made the
    // rename.
    EXPECT_EQ(scriptInTransaction(dba),
              "EXEC msdb..sp_update_operator @name = N'DBA Team',\r\n  @new_name = N'DBAs',\r\n"
              "  @enabled = 1,\r\n  @email_address = N'dba@example.com',\r\n  @pager_address = N'',\r\n"
              "  @netsend_address = N'DBAHOST',\r\n  @category_name = N'[Uncategorized]'\r\nGO\r\n\r\n"
              "EXEC msdb..sp_add_notification @alert_name = N'Deadlocks',\r\n"
              "  @operator_name = N'DBAs',\r\n  @notification_method = 2\r\nGO\r\n");

    f.Clear();
    // The index is taken from the item itself, since the collection now also holds the operator
    // added above. Only the delete is sent; the new operator and the pending rename stay unsent.
    ops->DeleteItem(onCall->GetIndex(), true, true);
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_delete_operator @name = N'On Call'"});
}

TEST(MSHostNotifications, ScriptTable)
{
    // Methods as loaded (exists) and as set -> the call.
    const struct {
        // Whether the server has the notification and whether a method is set together choose the
        // call: a missing one with a method is added, an existing one with a method is updated, an
        // existing one without is deleted, and a missing one without gives no call.
        bool exists;
        // The methods add up to @notification_method: email 1, pager 2 and net send 4. Email with
        // net send gives 5, email with pager gives 3.
        bool email, pager, netsend;
        const char *expected;
    } cases[] = {
        {false, true, false, true,
         "EXEC msdb..sp_add_notification @alert_name = N'Disk full',\r\n  @operator_name = N'Ops',\r\n"
         "  @notification_method = 5\r\nGO\r\n"},
        {true, true, true, false,
         "EXEC msdb..sp_update_notification @alert_name = N'Disk full',\r\n  @operator_name = N'Ops',\r\n"
         "  @notification_method = 3\r\nGO\r\n"},
        {true, false, false, false,
         "EXEC msdb..sp_delete_notification @alert_name = N'Disk full',\r\n  @operator_name = "
         "N'Ops'\r\nGO\r\n"},
        {false, false, false, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // The alert stands alone, without a host or connection: the notification script needs only
        // the alert's name, reached through the owning list, and the operator's name in OtherName.
        TMSAlert alert;
        alert.Name = QStringLiteral("Disk full");
        auto *n = static_cast<TMSNotification *>(alert.Notifications()->Add());
        n->OtherName = QStringLiteral("Ops");
        n->Exists = c.exists;
        n->UseEmail = c.email;
        n->UsePager = c.pager;
        n->UseNetSend = c.netsend;
        EXPECT_TRUE(n->NotificationScript().isEmpty()); // not modified yet
        n->Modified = true;
        EXPECT_EQ(n->NotificationScript(), QString::fromLatin1(c.expected));
        // The list's script is that of its items put together, so with one item both are equal,
        // including the line end after GO.
        EXPECT_EQ(alert.Notifications()->GetScript(), QString::fromLatin1(c.expected));
    }
}

// ---- Alerts --------------------------------------------------------------------------

TEST(MSHostAlerts, LoadKindsAndNotifications)
{
    HostObjects f(10, agentFixture());
    TMSAlerts *alerts = f.host->Alerts();
    alerts->LoadAll();
    ASSERT_EQ(alerts->Count(), 3);
    const struct {
        const char *name;
        TMSAlertKind kind;
    } kinds[] = {{"Deadlocks", msakPerformance}, {"Disk full", msakEvent}, {"File growth", msakWmi}};
    // The table above is in the order of the loaded list, which is by name, so position i must
    // hold both the name and the kind of row i.
    for (int i = 0; i < 3; ++i) {
        auto *a = static_cast<TMSAlert *>(alerts->GetItem(i));
        EXPECT_EQ(a->Name, QString::fromLatin1(kinds[i].name));
        EXPECT_EQ(a->AlertKind, kinds[i].kind) << kinds[i].name;
    }
    auto *wmi = static_cast<TMSAlert *>(alerts->GetItem(2));
    EXPECT_EQ(wmi->WmiNamespace, "\\\\.\\root\\Microsoft\\SqlServer\\ServerEvents\\MSSQLSERVER");
    EXPECT_EQ(wmi->WmiQuery, "SELECT * FROM DATA_FILE_AUTO_GROW");
    // Every alert loaded its notifications, one item per operator.
    auto *disk = static_cast<TMSAlert *>(alerts->GetItem(1));
    EXPECT_EQ(disk->MessageId, 50001);
    EXPECT_EQ(disk->JobName, "Nightly");
    EXPECT_EQ(disk->HasNotification, 2);
    EXPECT_EQ(disk->LastOccurrence, PackedToDateTime(20100601, 231000));
    ASSERT_EQ(disk->Notifications()->Count(), 3);
    EXPECT_EQ(disk->Notifications()->GetItem(0)->OtherName, "DBA Team");
    EXPECT_EQ(disk->Notifications()->GetItem(1)->OtherName, "Night Shift");
    EXPECT_EQ(disk->Notifications()->GetItem(2)->OtherName, "On Call");
    // An operator that is not notified has an item as well; Exists tells the two apart. This is
    // what later decides between adding and updating.
    EXPECT_TRUE(disk->Notifications()->GetItem(0)->Exists);
    EXPECT_FALSE(disk->Notifications()->GetItem(2)->Exists);
    // One query per alert. The journal has not been cleared since the alerts were loaded, so the
    // count covers that whole load.
    EXPECT_EQ(
        countOf(f.Batches(), QStringLiteral("EXEC msdb..sp_help_notification @object_type = 'OPERATORS'")),
        3);

    // A reload drops the notification of an operator that is gone.
    f.Answer(
        QStringLiteral(
            "^EXEC msdb\\.\\.sp_help_notification @object_type = 'OPERATORS', @name = N'Disk full'"),
        QStringLiteral("result\n source msdb.dbo.sp_help_notification#OPERATORS\n column operator_id int\n"
                       " column operator_name sysname\n column use_email int\n column use_pager int\n"
                       " column use_netsend int\n column has_email int\n column has_pager int\n"
                       " column has_netsend int\n row 1 | DBA Team | 1 | 0 | 0 | 1 | 0 | 0\n"
                       " row 2 | On Call | 0 | 0 | 0 | 1 | 1 | 0\n"));
    // The pointer is held across the reload to show that an operator still present keeps its item,
    // while the item of the missing one is removed.
    TMSNotification *kept = disk->Notifications()->GetItem(0);
    disk->Notifications()->Load();
    ASSERT_EQ(disk->Notifications()->Count(), 2);
    EXPECT_EQ(disk->Notifications()->GetItem(0), kept);
    EXPECT_EQ(disk->Notifications()->FindByOtherName(QStringLiteral("Night Shift")), nullptr);

    // A load with the context that says so leaves the list alone.
    f.Clear();
    // The context is handed over as a pointer to this int, so the variable has to live until the
    // query below has run.
    int skip = TMSAlert::kSkipNotifications;
    // The callback runs for each row of the result, and the name check picks the row that belongs
    // to this alert; without it the other alerts' rows would be loaded into the same object.
    f.host->ExecQuery(QStringLiteral("EXEC msdb..sp_help_alert"), [&](const kv::DbRow &row) {
        if (row.AsTrimmedString(QStringLiteral("name")) == QLatin1String("Disk full"))
            disk->LoadFromDataSet(row, &skip);
    });
    // Only the query made here is in the journal, so loading the row asked for no notifications.
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_help_alert"});
    EXPECT_EQ(disk->Notifications()->Count(), 2);
}

TEST(MSHostAlerts, KindEdgeCasesAndNoWmiColumnsOn2000)
{
    const char *columns =
        "result\n source msdb.dbo.sp_help_alert\n column id int\n column name sysname\n"
        " column event_source nvarchar(100)\n column message_id int\n column severity int\n"
        " column enabled tinyint\n column delay_between_responses int\n"
        " column last_occurrence_date int\n column last_occurrence_time int\n"
        " column last_response_date int\n column last_response_time int\n"
        " column notification_message nvarchar(512)\n column include_event_description tinyint\n"
        " column database_name sysname\n column event_description_keyword nvarchar(100)\n"
        " column occurrence_count int\n column count_reset_date int\n column count_reset_time int\n"
        " column job_name sysname\n column has_notification int\n"
        " column performance_condition nvarchar(512)\n column category_name sysname\n"
        " column type int\n";
    // type and performance_condition -> kind, on a 2000 server without the
    // WMI columns.
    const struct {
        // The type alone does not settle the kind. Type 2 is a performance alert only when it has
        // a condition: with NULL it is an event alert. Type 1 with an empty condition is an event
        // alert too, and type 4 is a WMI alert even when the server sends no WMI columns.
        int type;
        const char *condition;
        TMSAlertKind kind;
    } cases[] = {
        {2, "NULL", msakEvent},
        {2, "\"SQLServer:Locks|Lock Waits/sec|_Total|>|10\"", msakPerformance},
        {1, "\"\"", msakEvent},
        {4, "\"\"", msakWmi},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets its own host and model, so the answers added for one case cannot serve
        // the next.
        HostObjects f(8);
        // The condition goes into %1 and the type into %2. The condition is in quotes because it
        // contains the | that otherwise parts the columns of a row.
        f.Answer(
            QStringLiteral("^EXEC msdb\\.\\.sp_help_alert$"),
            QString::fromLatin1(columns) +
                QStringLiteral(
                    " row 1 | A | MSSQLServer | 0 | 0 | 1 | 0 | 0 | 0 | 0 | 0 | \"\" | 0 | NULL | \"\" | 0 |"
                    " 0 | 0 | NULL | 0 | %1 | \"[Uncategorized]\" | %2\n")
                    .arg(QString::fromLatin1(c.condition))
                    .arg(c.type));
        // Columns without rows: the load of each alert asks for notifications, and this answers
        // with an empty list.
        f.Answer(QStringLiteral("^EXEC msdb\\.\\.sp_help_notification "),
                 QStringLiteral("result\n column operator_id int\n column operator_name sysname\n"));
        TMSAlerts *alerts = f.host->Alerts();
        // Reading a column the result does not have must not end the load; the namespace is then
        // simply empty, as checked below.
        ASSERT_NO_THROW(alerts->LoadAll());
        ASSERT_EQ(alerts->Count(), 1);
        auto *a = static_cast<TMSAlert *>(alerts->GetItem(0));
        EXPECT_EQ(a->AlertKind, c.kind);
        EXPECT_TRUE(a->WmiNamespace.isEmpty());
    }
}

TEST(MSHostAlerts, GoldenScripts)
{
    HostObjects f(10, agentFixture());
    TMSAlerts *alerts = f.host->Alerts();
    alerts->LoadAll();
    auto *disk = static_cast<TMSAlert *>(alerts->GetItem(1));
    // Two of the three operators are notified.
    QString create;
    disk->GetCreateScript(create);
    // Quotes inside the message are doubled. The performance condition does not apply to an event
    // alert and is written as a plain '', whereas the keyword does apply and is an empty Unicode
    // literal, N''.
    const QString add =
        "EXEC msdb..sp_add_alert @name = N'Disk full',\r\n  @message_id = 50001,\r\n  @severity = 0,\r\n"
        "  @enabled = 1,\r\n  @delay_between_responses = 300,\r\n"
        "  @notification_message = N'Disk full on ''data''',\r\n"
        "  @include_event_description_in = 1,\r\n  @database_name = N'Sales',\r\n"
        "  @event_description_keyword = N'',\r\n  @job_name = N'Nightly',\r\n"
        "  @performance_condition = '',\r\n  @category_name = N'[Uncategorized]'\r\nGO";
    // The operator that is not notified gets no call. The list's own script ends with a line end
    // after GO, but the whole create script does not.
    EXPECT_EQ(create, add + "\r\n\r\n"
                            "EXEC msdb..sp_add_notification @alert_name = N'Disk full',\r\n"
                            "  @operator_name = N'DBA Team',\r\n  @notification_method = 1\r\nGO\r\n\r\n"
                            "EXEC msdb..sp_add_notification @alert_name = N'Disk full',\r\n"
                            "  @operator_name = N'Night Shift',\r\n  @notification_method = 1\r\nGO");
    EXPECT_TRUE(scriptInTransaction(disk).isEmpty());

    // The category is a Unicode literal: characters outside any code page
    // stay as they are.
    disk->CategoryName = QStringLiteral("Диски");
    // CategoryName is a plain field, so the change has to be marked by hand. SetName, used further
    // down, is enough by itself to get an update.
    disk->Modified = true;
    const QString update = scriptInTransaction(disk);
    // The name did not change, so @message_id follows @name directly, with no @new_name between
    // them.
    EXPECT_TRUE(
        update.startsWith("EXEC msdb..sp_update_alert @name = N'Disk full',\r\n  @message_id = 50001,"));
    EXPECT_TRUE(update.endsWith("  @category_name = N'Диски'\r\nGO")) << update.toStdString();

    QString perf;
    static_cast<TMSAlert *>(alerts->GetItem(0))->GetCreateScript(perf);
    // Here it is the other way round from the event alert: the condition is a Unicode literal,
    // while the database name and the keyword do not apply and are written as a plain ''.
    EXPECT_EQ(perf,
              "EXEC msdb..sp_add_alert @name = N'Deadlocks',\r\n  @message_id = 0,\r\n  @severity = 0,\r\n"
              "  @enabled = 1,\r\n  @delay_between_responses = 60,\r\n  @notification_message = N'',\r\n"
              "  @include_event_description_in = 0,\r\n  @database_name = '',\r\n"
              "  @event_description_keyword = '',\r\n  @job_name = N'',\r\n"
              "  @performance_condition = N'SQLServer:Locks|Number of Deadlocks/sec|_Total|>|0',\r\n"
              "  @category_name = N'[Uncategorized]'\r\nGO");

    auto *wmi = static_cast<TMSAlert *>(alerts->GetItem(2));
    wmi->SetName(QStringLiteral("Growth"));
    const QString renamed = scriptInTransaction(wmi);
    // The server still knows the alert by its old name, so that goes into @name and the new one
    // into @new_name.
    EXPECT_TRUE(renamed.startsWith(
        "EXEC msdb..sp_update_alert @name = N'File growth',\r\n  @new_name = N'Growth',\r\n"
        "  @message_id = 0,\r\n"));
    // The WMI parameters come last, after the category, and only the WMI alert has them.
    // Backslashes are not escaped in T-SQL, so the namespace is sent just as it was loaded.
    EXPECT_TRUE(renamed.endsWith(
        ",\r\n  @wmi_namespace = N'\\\\.\\root\\Microsoft\\SqlServer\\ServerEvents\\MSSQLSERVER',"
        "\r\n  @wmi_query = N'SELECT * FROM DATA_FILE_AUTO_GROW'\r\nGO"));

    f.Clear();
    alerts->DeleteItem(0, true, true);
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_delete_alert @name = N'Deadlocks'"});
}

// ---- Texts holding %1, %2 or %9 reach the scripts unchanged ----

namespace
{

// A distinct value per field that holds every placeholder a template of
// up to nine arguments uses.
QString PercentValue(const char *field)
{
    // QString::arg replaces the lowest marker it finds, also inside text put in by an earlier
    // call. With chained calls a name holding %2 would swallow the next value, so these markers
    // show whether a script is built that way. The field name at the end tells which text was
    // damaged.
    return QStringLiteral("%1 %2 %9 ") + QLatin1String(field);
}

// One object to script. The builder gets a connected host and an empty list, which it fills while
// it sets the fields.
struct TPercentAgentCase {
    const char *kind;
    // Makes the object with every text field set by `value` and answers its
    // script and the values it expects in it (as they stand in N'...').
    std::function<QString(HostObjects &, QStringList &)> script;
};

// Unlike scriptInTransaction, this does not check the transaction flag, so a failure here is about
// the text alone.
QString PercentScriptOf(TMSBaseHostItem *item)
{
    bool tx = false;
    QString text;
    item->GetScript(tx, text);
    return text;
}

} // namespace

TEST(PercentInTexts, AgentScriptsKeepEveryTextField)
{
    // Gives the raw value for the object and notes its escaped form as expected in the same step,
    // so a field set through this helper cannot be left out of the check.
    auto field = [](QStringList &expected, const char *name) {
        const QString value = PercentValue(name);
        expected << EscapeSingleQuotesW(value);
        return value;
    };
    const TPercentAgentCase cases[] = {
        {"operator",
         [&](HostObjects &f, QStringList &expected) {
             auto *op = static_cast<TMSOperator *>(f.host->Operators()->AddItem());
             op->SetName(field(expected, "name"));
             op->Enabled = true;
             op->EmailAddress = field(expected, "email");
             // The address brings the pager parameters into the script, and so a longer text than
             // in the next case, which leaves the address empty.
             op->PagerAddress = field(expected, "pager");
             op->NetSendAddress = field(expected, "netsend");
             op->CategoryName = field(expected, "category");
             return PercentScriptOf(op);
         }},
        {"operator without pager",
         [&](HostObjects &f, QStringList &expected) {
             auto *op = static_cast<TMSOperator *>(f.host->Operators()->AddItem());
             op->SetName(field(expected, "name"));
             op->EmailAddress = field(expected, "email");
             op->NetSendAddress = field(expected, "netsend");
             op->CategoryName = field(expected, "category");
             return PercentScriptOf(op);
         }},
        {"event alert",
         [&](HostObjects &f, QStringList &expected) {
             auto *alert = static_cast<TMSAlert *>(f.host->Alerts()->AddItem());
             alert->SetName(field(expected, "name"));
             alert->AlertKind = msakEvent;
             alert->MessageId = 9002;
             alert->NotificationMessage = field(expected, "message");
             alert->DatabaseName = field(expected, "database");
             alert->EventDescriptionKeyword = field(expected, "keyword");
             alert->JobName = field(expected, "job");
             alert->CategoryName = field(expected, "category");
             return PercentScriptOf(alert);
         }},
        {"performance alert",
         [&](HostObjects &f, QStringList &expected) {
             auto *alert = static_cast<TMSAlert *>(f.host->Alerts()->AddItem());
             alert->SetName(field(expected, "name"));
             // This kind does not write the database name or the keyword, so neither is set here;
             // a value noted for them would never be found in the script.
             alert->AlertKind = msakPerformance;
             alert->NotificationMessage = field(expected, "message");
             alert->JobName = field(expected, "job");
             alert->PerformanceCondition = field(expected, "condition");
             alert->CategoryName = field(expected, "category");
             return PercentScriptOf(alert);
         }},
        {"proxy",
         [&](HostObjects &f, QStringList &expected) {
             auto *proxy = static_cast<TMSProxy *>(f.host->Proxies()->AddItem());
             proxy->SetName(field(expected, "name"));
             proxy->Description = field(expected, "description");
             proxy->CredentialName = field(expected, "credential");
             // One subsystem makes the script hold a grant call as well, which repeats the proxy's
             // name.
             proxy->Subsystems = ProxySubsystemBit(3);
             return PercentScriptOf(proxy);
         }},
        {"job with step and schedule",
         [&](HostObjects &f, QStringList &expected) {
             auto *job = static_cast<TMSJob *>(f.host->Jobs()->AddItem());
             job->SetName(field(expected, "job"));
             job->Description = field(expected, "description");
             job->CategoryName = field(expected, "category");
             job->OwnerLoginName = field(expected, "owner");
             job->EmailOperator = field(expected, "email operator");
             job->NetSendOperator = field(expected, "netsend operator");
             job->PageOperator = field(expected, "page operator");
             // The step and the schedule are scripted as part of the job, so their texts are
             // looked for in the job's one script.
             auto *step = static_cast<TMSJobStep *>(job->Steps()->AddItem());
             step->SetName(field(expected, "step"));
             step->Subsystem = msjsTSQL;
             step->Command = field(expected, "command");
             // A fixed name without markers, which is not among the expected values.
             step->DatabaseName = QStringLiteral("master");
             step->Server = field(expected, "server");
             step->DatabaseUserName = field(expected, "user");
             step->OutputFileName = field(expected, "output");
             step->ProxyName = field(expected, "proxy");
             step->SetStepId(1);
             auto *schedule = static_cast<TMSSchedule *>(job->Schedules()->AddItem());
             schedule->SetName(field(expected, "schedule"));
             schedule->Recurrence = msrcDaily;
             schedule->Interval = 1;
             return PercentScriptOf(job);
         }},
        {"shared schedule",
         [&](HostObjects &f, QStringList &expected) {
             auto *schedule = static_cast<TMSSharedSchedule *>(f.host->SharedSchedules()->AddItem());
             schedule->SetName(field(expected, "name"));
             schedule->Recurrence = msrcDaily;
             schedule->Interval = 1;
             return PercentScriptOf(schedule);
         }},
    };
    for (const TPercentAgentCase &c : cases) {
        SCOPED_TRACE(c.kind);
        HostObjects f(10, agentFixture());
        QStringList expected;
        const QString text = c.script(f, expected);
        // Stops the case here, since an empty script would otherwise fail once for every expected
        // value.
        ASSERT_FALSE(text.isEmpty());
        for (const QString &value : expected)
            EXPECT_TRUE(text.contains(value)) << value.toStdString() << "\n" << text.toStdString();
    }
}

TEST(PercentInTexts, GrantsKeepObjectPrincipalAndGrantorNames)
{
    struct TCase {
        const char *object, *principal, *grantor, *column;
        const char *expected;
    };
    // Names holding a percent sign come out in brackets, plain ones such as boss or T do not. An
    // empty grantor leaves out the AS part. In the second case object and principal both hold %1,
    // and neither may take the other's place.
    const TCase cases[] = {
        {"T%4", "a%4", "", "", "GRANT SELECT\r\nON dbo.[T%4]\r\nTO [a%4]\r\nGO"},
        {"T%1", "u%1", "boss", "", "GRANT SELECT\r\nON dbo.[T%1]\r\nTO [u%1] AS boss\r\nGO"},
        {"T", "u%2", "g%1", "", "GRANT SELECT\r\nON dbo.T\r\nTO [u%2] AS [g%1]\r\nGO"},
        {"T%9", "p", "", "c%3", "GRANT SELECT\r\nON dbo.[T%9] ([c%3])\r\nTO p\r\nGO"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.expected);
        TMSGrant grant;
        grant.ObjectName = QString::fromUtf8(c.object);
        grant.SchemaName = QStringLiteral("dbo");
        // A column name moves the permission from the object to that one column, which the script
        // then lists in brackets after the object. The state is set in one place only, so a single
        // GRANT is expected.
        if (*c.column) {
            // The list of column permissions takes over ownership, so the info has to be filled in
            // before it is moved.
            auto info = std::make_unique<TMSColPermissionInfo>();
            info->States[mspmSelect] = msgsGranted;
            info->AppliedAs[mspmSelect] = QString::fromUtf8(c.grantor);
            grant.ColumnPermissions().Add(QString::fromUtf8(c.column), std::move(info));
        } else {
            grant.States[mspmSelect] = msgsGranted;
            grant.Grantors[mspmSelect] = QString::fromUtf8(c.grantor);
        }
        EXPECT_EQ(grant.GetScript(QString::fromUtf8(c.principal)), QString::fromUtf8(c.expected));
    }
}

TEST(PercentInTexts, DatabaseNameInTheCompatibilityLevelCall)
{
    for (const char *name : {"Sales%2", "%1%9", "a%1b"}) {
        SCOPED_TRACE(name);
        TFixtureDatabase fixture("mssql2008.fixture", QString::fromUtf8(name));
        TMSDatabase &db = *fixture.Database;
        // No connection is opened in this test, so the version that a connect would supply is set
        // by hand.
        db.ServerVersion = 8;
        // The fixture resets the modification marks once the name and login are set, so the level
        // is the only pending change and the whole alter script is this one call.
        db.SetCmptLevel(mscl70);
        // The expected text is joined with + rather than arg, so markers in the name cannot
        // disturb the expectation itself.
        EXPECT_EQ(db.GetAlterSQL(), QStringLiteral("EXEC sp_dbcmptlevel ") +
                                        QuoteStringLiteralW(QString::fromUtf8(name)) +
                                        QStringLiteral(", 70\r\nGO"));
    }
}
