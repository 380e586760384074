// Fuzz target of the server-level object readers: catalog rows of any
// content (as text, with NULLs) reach the loaders of categories,
// credentials, target servers, database snapshots, DTS packages and linked
// servers (2008 and 7.0 forms), server roles (7.0 and 2012 forms), resource
// pools, workload groups, server triggers, backup devices, shared
// schedules, and the Agent's jobs (with their steps, schedules and target
// servers), proxies, operators and alerts (with their notifications). A
// load either succeeds or raises an Exception, the collection is never left
// marked as loading, and every item that loaded can produce its scripts or
// refuse with an Exception.
// Built as a libFuzzer target with -DKV_FUZZING; otherwise a test replays
// seeds and mutations of them.

#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLHost.h"
#include "mssql/server/MSHostMeta.h"
#include "platform/DataAccessFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

QString fixtureText(int version)
{
    QFile f(QStringLiteral(KV_FIXTURES_DIR "/host-objects-%1.fixture").arg(version));
    Check(f.open(QIODevice::ReadOnly));
    return QString::fromUtf8(f.readAll());
}

// One kind: the query its collection sends, the columns of its rows, the
// collection on the host.
struct Kind {
    QString pattern;
    QStringList columns;
    std::function<TMSBaseHostCol *(TMSHost &)> collection;
    std::shared_ptr<kv::FixtureResultSet> rows = std::make_shared<kv::FixtureResultSet>();
};

struct Server {
    Server(int version, std::vector<Kind> kindList) : kinds(std::move(kindList))
    {
        model = kv::FixtureModel::FromText(fixtureText(version));
        for (Kind &k : kinds) {
            for (const QString &c : k.columns) {
                bool ok = false;
                k.rows->columns.emplace_back(c,
                                             kv::FixtureType::Parse(QStringLiteral("nvarchar(4000)"), &ok));
            }
            kv::FixtureItem item;
            item.kind = kv::FixtureItem::ResultSet;
            item.resultSet = k.rows;
            model->AddRule(QString(), k.pattern, {item});
        }
    }
    std::shared_ptr<kv::FixtureModel> model;
    std::vector<Kind> kinds;
    std::unique_ptr<TMSHost> host;
};

const char *const kJobColumns =
    "job_id originating_server name enabled description start_step_id category owner notify_level_eventlog "
    "notify_level_email notify_level_netsend notify_level_page notify_email_operator notify_netsend_operator "
    "notify_page_operator delete_level date_created date_modified version_number last_run_date last_run_time "
    "last_run_outcome next_run_date next_run_time next_run_schedule_id current_execution_status "
    "current_execution_step current_retry_attempt has_step has_schedule has_target type";

QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

struct Servers {
    Servers()
    {
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &s) {
            return std::unique_ptr<kv::DbConnection>(std::make_unique<kv::FixtureConnection>(current, s));
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        SetSnapshotDateSource([] { return QDate(2024, 2, 29); });
        modern = std::make_unique<Server>(
            10,
            std::vector<Kind>{
                {QStringLiteral("^SELECT \\* FROM msdb\\.dbo\\.syscategories"),
                 words("category_id category_class category_type name"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Categories(); }},
                {QStringLiteral("^SELECT \\* FROM sys\\.credentials"),
                 words("credential_id name credential_identity create_date modify_date"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Credentials(); }},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_targetserver"),
                 words(
                     "server_id server_name location time_zone_adjustment enlist_date last_poll_date status "
                     "unread_instructions local_time enlisted_by_nt_user poll_interval"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.TargetServers(); }},
                {QStringLiteral("^SELECT a\\.name, a\\.create_date"),
                 words("name create_date source_database"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.DatabaseSnapshots(); }},
                {QStringLiteral("^EXEC msdb\\.\\.sp_enum_dtspackages"),
                 words("name id versionid description createdate owner size isowner packagetype"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.GetDTSPackages(); }},
                {QStringLiteral("^SELECT \\* FROM master\\.sys\\.servers"),
                 words("server_id name product provider data_source location provider_string catalog "
                       "connect_timeout query_timeout is_linked is_remote_login_enabled is_rpc_out_enabled "
                       "is_data_access_enabled is_collation_compatible uses_remote_collation collation_name "
                       "lazy_schema_validation is_system is_publisher is_subscriber is_distributor "
                       "is_nonsql_subscriber modify_date"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.GetLinkedServers(); }},
                {QStringLiteral("^SELECT name, cntrltype, phyname FROM master\\.dbo\\.sysdevices"),
                 words("name cntrltype phyname"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.BackupDevices(); }},
                {QStringLiteral("^SELECT \\* FROM msdb\\.\\.sysschedules"),
                 words(
                     "schedule_id name enabled freq_type freq_interval freq_subday_type freq_subday_interval "
                     "freq_relative_interval freq_recurrence_factor active_start_date active_end_date "
                     "active_start_time active_end_time date_created"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.SharedSchedules(); }},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_job$"), words(kJobColumns),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Jobs(); }},
                // The sets of one job's answer, put together below.
                {QStringLiteral("^kv job rows$"), words(kJobColumns), nullptr},
                {QStringLiteral("^kv step rows$"),
                 words("step_id step_name subsystem command flags cmdexec_success_code on_success_action "
                       "on_success_step_id on_fail_action on_fail_step_id server database_name "
                       "database_user_name "
                       "retry_attempts retry_interval os_run_priority output_file_name last_run_outcome "
                       "last_run_duration last_run_retries last_run_date last_run_time proxy_id"),
                 nullptr},
                {QStringLiteral("^kv target rows$"),
                 words("server_id server_name enlist_date last_poll_date last_run_date last_run_time "
                       "last_run_duration last_run_outcome last_outcome_message"),
                 nullptr},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_jobschedule "),
                 words("schedule_id schedule_name enabled freq_type freq_interval freq_subday_type "
                       "freq_subday_interval freq_relative_interval freq_recurrence_factor active_start_date "
                       "active_end_date active_start_time active_end_time date_created schedule_description "
                       "next_run_date next_run_time"),
                 nullptr},
                {QStringLiteral("^SELECT server_name FROM msdb\\.\\.systargetservers "), words("server_name"),
                 nullptr},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_proxy"),
                 words("proxy_id name credential_identity enabled description user_sid credential_id "
                       "credential_identity_exists"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Proxies(); }},
                {QStringLiteral("^SELECT subsystem_id FROM msdb\\.\\.sysproxysubsystem "),
                 words("subsystem_id"), nullptr},
                {QStringLiteral("^EXEC msdb\\.\\.sp_enum_login_for_proxy "),
                 words("proxy_id proxy_name name flags"), nullptr},
                {QStringLiteral("^SELECT (credential_id, )?name FROM sys\\.credentials"),
                 words("credential_id name"), nullptr},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_operator"),
                 words("id name enabled email_address last_email_date last_email_time pager_address "
                       "last_pager_date last_pager_time weekday_pager_start_time weekday_pager_end_time "
                       "saturday_pager_start_time saturday_pager_end_time sunday_pager_start_time "
                       "sunday_pager_end_time pager_days netsend_address last_netsend_date last_netsend_time "
                       "category_name"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Operators(); }},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_notification "),
                 words("operator_id operator_name use_email use_pager use_netsend has_email has_pager "
                       "has_netsend"),
                 nullptr},
                {QStringLiteral("^EXEC msdb\\.\\.sp_help_alert"),
                 words("id name event_source event_category_id event_id message_id severity enabled "
                       "delay_between_responses last_occurrence_date last_occurrence_time last_response_date "
                       "last_response_time notification_message include_event_description database_name "
                       "event_description_keyword occurrence_count count_reset_date count_reset_time job_id "
                       "job_name has_notification flags performance_condition category_name wmi_namespace "
                       "wmi_query type"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.Alerts(); }},
            });
        // One job's answer: the job, its steps, its schedules (not read) and
        // its target servers.
        {
            std::vector<kv::FixtureItem> sets;
            for (const char *name :
                 {"^kv job rows$", "^kv step rows$", "^kv target rows$", "^kv target rows$"}) {
                for (Kind &k : modern->kinds)
                    if (k.pattern == QLatin1String(name)) {
                        kv::FixtureItem item;
                        item.kind = kv::FixtureItem::ResultSet;
                        item.resultSet = k.rows;
                        sets.push_back(item);
                    }
            }
            modern->model->AddRule(QString(), QStringLiteral("^EXEC msdb\\.\\.sp_help_job @job_name = "),
                                   std::move(sets));
        }
        old = std::make_unique<Server>(
            7,
            std::vector<Kind>{
                {QStringLiteral("^EXEC master\\.dbo\\.sp_serveroption N'"), words("option"), nullptr},
                {QStringLiteral("^SELECT \\* FROM master\\.dbo\\.sysservers"),
                 words("srvid srvstatus srvname srvproduct providername datasource location providerstring "
                       "schemadate catalog"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.GetLinkedServers(); }},
                {QStringLiteral("^SELECT l\\.loginname"),
                 words("loginname sysadmin securityadmin serveradmin setupadmin processadmin diskadmin "
                       "dbcreator"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.ServerRoles(); }},
            });
        newest = std::make_unique<Server>(
            11,
            std::vector<Kind>{
                {QStringLiteral("^SELECT r\\.name, m\\.name AS member"), words("name member type"), nullptr},
                {QStringLiteral("^SELECT p\\.name, p\\.principal_id"),
                 words("name principal_id sid create_date modify_date is_fixed_role owner"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.ServerRoles(); }},
                {QStringLiteral("^SELECT g\\.name AS \\[group\\]"), words("group pool"), nullptr},
                {QStringLiteral("^SELECT p\\.pool_id AS id"),
                 words("id name min_cpu_percent max_cpu_percent min_memory_percent max_memory_percent"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.ResourcePools(); }},
                {QStringLiteral("^SELECT g\\.group_id AS id"),
                 words("id name importance request_max_memory_grant_percent request_max_cpu_time_sec "
                       "request_memory_grant_timeout_sec max_dop group_max_requests pool"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.WorkloadGroups(); }},
                {QStringLiteral("^SELECT e\\.type, e\\.type_desc"), words("type type_desc name"), nullptr},
                {QStringLiteral("^SELECT o\\.object_id AS id"),
                 words("id name type is_disabled definition execute_as_principal_id execas assembly "
                       "uses_ansi_nulls uses_quoted_identifier assembly_class assembly_method aexecasid "
                       "aexecas"),
                 [](TMSHost &h) -> TMSBaseHostCol * { return h.ServerTriggers(); }},
            });
        for (Server *s : {modern.get(), old.get(), newest.get()}) {
            // A host makes its connection when it is created.
            current = s->model;
            s->host = std::make_unique<TMSHost>();
            s->host->SetHostName(QStringLiteral("srv"));
            s->host->SetUserName(QStringLiteral("sa"));
            s->host->SetPassword(QStringLiteral("Secret#1"));
            Check(s->host->Connect());
        }
    }
    std::unique_ptr<Server> modern, old, newest;
    std::shared_ptr<kv::FixtureModel> current;
    kv::DbConnectionFactory previous;
};

Servers &TheServers()
{
    static Servers servers;
    return servers;
}

void Exercise(TMSBaseHostCol *c)
{
    try {
        c->LoadAll();
    } catch (const Exception &) {
    }
    Check(!c->LoadingAll);
    for (int i = 0; i < c->Count(); ++i) {
        TMSBaseHostItem *item = c->GetItem(i);
        try {
            bool tx = false;
            QString script;
            item->SetName(item->GetDisplayName() + QStringLiteral("x"));
            item->GetScript(tx, script);
            item->GetCreateScript(script);
            c->GetDropScript(i);
        } catch (const Exception &) {
        }
    }
    try {
        c->Refresh();
    } catch (const Exception &) {
    }
}

void RunInput(const QByteArray &bytes)
{
    Servers &servers = TheServers();
    const QStringList lines = QString::fromUtf8(bytes).left(8000).split(QLatin1Char('\n'));
    for (Server *s : {servers.modern.get(), servers.old.get(), servers.newest.get()}) {
        servers.current = s->model;
        // The models live for the whole run: keep their journals from
        // growing with every input.
        s->model->ClearJournal();
        // Every kind reads the same lines, cut to its number of columns.
        for (Kind &k : s->kinds) {
            k.rows->rows.clear();
            for (const QString &line : lines) {
                kv::FixtureRow row;
                const QStringList values = line.split(QLatin1Char('|'));
                for (int i = 0; i < k.columns.size(); ++i) {
                    const QString v = values.value(i);
                    row.values.push_back(v == QLatin1String("NULL") ? std::nullopt
                                                                    : std::optional<QString>(v));
                }
                k.rows->rows.push_back(std::move(row));
            }
        }
        for (Kind &k : s->kinds)
            if (k.collection)
                Exercise(k.collection(*s->host));
    }
}

} // namespace

#ifdef KV_FUZZING
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RunInput(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
#else
#include <gtest/gtest.h>

TEST(HostObjectRowsFuzz, SeedsAndMutationsLoadOrFailCleanly)
{
    const QByteArray seeds[] = {
        QByteArray("123|1|2|Old|x|2012-01-02 03:04:05.000|1|0|2012-01-02|Ä'b|60|1|0|1|0|1|NULL|0|0|0|0|0|0|"
                   "2012-01-02 03:04:05.000\n98|2|3|[Uncategorized]|Sales\n"),
        QByteArray("NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n|||\nabc|-1|99999999999|]]'|N'x'\n"),
        QByteArray("1|1|1|dup\n1|1|1|dup\n2|2|2|DUP\n"),
    };
    // The rows reach the loaders (the empty last line is a row of empty
    // texts).
    RunInput(seeds[0]);
    EXPECT_EQ(TheServers().modern->host->Categories()->Count(), 3);
    EXPECT_EQ(TheServers().old->host->GetLinkedServers()->Count(), 3);
    EXPECT_GT(TheServers().modern->host->Jobs()->Count(), 0);
    EXPECT_GT(TheServers().modern->host->Alerts()->Count(), 0);
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 40; ++round) {
            QByteArray mutated = s;
            const int edits = 1 + int(random.bounded(8));
            for (int e = 0; e < edits && !mutated.isEmpty(); ++e) {
                const int pos = int(random.bounded(quint32(mutated.size())));
                switch (random.bounded(3)) {
                case 0:
                    mutated[pos] = char(random.bounded(256));
                    break;
                case 1:
                    mutated.remove(pos, int(random.bounded(16)));
                    break;
                default:
                    mutated.insert(pos, "|\n'0.]");
                }
            }
            RunInput(mutated);
        }
    }
}
#endif
