// Fuzz target of the login readers: rows of any content (as text, with
// NULLs) answer the login query (2000 and 2005 forms), the database list,
// the user-mapping queries (the nested-membership batch of 2000 included)
// and the permission queries. A load either succeeds or raises an
// Exception, the collection is never left marked as loading, and every
// login that loaded can produce its scripts, with every change mark set,
// or refuse with an Exception.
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

struct Query {
    QString pattern;
    QStringList columns;
    std::shared_ptr<kv::FixtureResultSet> rows = std::make_shared<kv::FixtureResultSet>();
};

QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '));
}

struct Server {
    explicit Server(int version)
    {
        queries = {
            {QStringLiteral("FROM master\\.\\.syslogins l "),
             words("name createdate updatedate dbname denylogin isntname isntuser sysadmin securityadmin "
                   "serveradmin "
                   "setupadmin processadmin diskadmin dbcreator loginname alias lang alias2 lang2 bulkadmin "
                   "type "
                   "is_disabled is_policy_checked is_expiration_checked certname asymmkeyname credentialname "
                   "locked")},
            {QStringLiteral("DATABASEPROPERTYEX"), words("name status")},
            {QStringLiteral("AS Mapped"), words("Name Mapped DefaultSchema")},
            {QStringLiteral("AS \\[HasDBAccess\\]"), words("Name HasDBAccess")},
            {QStringLiteral("AS \\[RoleName\\]"), words("Name RoleName")},
            {QStringLiteral("^set NOCOUNT OFF"), words("Name")},
            {QStringLiteral("FROM sys\\.server_permissions"),
             words("class major_id type state prname prtype grprname endpointid endpointname")},
            {QStringLiteral("AS dbname"), words("dbname prid permtype permstate prname")},
            {QStringLiteral("^SELECT (rl\\.name|name|  u\\.name) "), words("name")},
            {QStringLiteral("FROM sys\\.server_role_members"), words("role member")},
        };
        model = kv::FixtureModel::FromText(fixtureText(version));
        for (Query &q : queries) {
            for (const QString &c : q.columns) {
                bool ok = false;
                q.rows->columns.emplace_back(c,
                                             kv::FixtureType::Parse(QStringLiteral("nvarchar(4000)"), &ok));
            }
            kv::FixtureItem item;
            item.kind = kv::FixtureItem::ResultSet;
            item.resultSet = q.rows;
            model->AddRule(QString(), q.pattern, {item});
        }
        model->AddRule(QString(), QStringLiteral("^(CREATE|ALTER|DROP|USE|EXEC|GRANT|REVOKE|DENY) "), {});
    }
    std::vector<Query> queries;
    std::shared_ptr<kv::FixtureModel> model;
    std::unique_ptr<TMSHost> host;
};

struct Servers {
    Servers()
    {
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &s) {
            return std::unique_ptr<kv::DbConnection>(std::make_unique<kv::FixtureConnection>(current, s));
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        SetCommitConfirmation([](const QString &) { return true; });
        for (int version : {8, 9, 11}) {
            list.push_back(std::make_unique<Server>(version));
            Server &s = *list.back();
            current = s.model;
            s.host = std::make_unique<TMSHost>();
            s.host->SetHostName(QStringLiteral("srv"));
            s.host->SetUserName(QStringLiteral("sa"));
            s.host->SetPassword(QStringLiteral("Secret#1"));
            Check(s.host->Connect());
        }
    }
    std::vector<std::unique_ptr<Server>> list;
    std::shared_ptr<kv::FixtureModel> current;
    kv::DbConnectionFactory previous;
};

Servers &TheServers()
{
    static Servers servers;
    return servers;
}

void RunInput(const QByteArray &bytes)
{
    Servers &servers = TheServers();
    const QStringList lines = QString::fromUtf8(bytes).left(8000).split(QLatin1Char('\n'));
    for (auto &server : servers.list) {
        servers.current = server->model;
        // The models live for the whole run: keep their journals from
        // growing with every input.
        server->model->ClearJournal();
        // Every query reads the same lines, cut to its number of columns.
        for (Query &q : server->queries) {
            q.rows->rows.clear();
            for (const QString &line : lines) {
                kv::FixtureRow row;
                const QStringList values = line.split(QLatin1Char('|'));
                for (int i = 0; i < q.columns.size(); ++i) {
                    const QString v = values.value(i);
                    row.values.push_back(v == QLatin1String("NULL") ? std::nullopt
                                                                    : std::optional<QString>(v));
                }
                q.rows->rows.push_back(std::move(row));
            }
        }
        TMSLogins *logins = server->host->Logins();
        try {
            logins->LoadAll();
        } catch (const Exception &) {
        }
        Check(!logins->LoadingAll);
        for (int i = 0; i < logins->Count() && i < 5; ++i) {
            TMSLogin *login = logins->GetLogin(i);
            try {
                login->LoadUserMapping();
                login->SyncParts();
                login->ServerGrants->Reload();
                login->DatabaseGrants->Reload();
            } catch (const Exception &) {
            }
            try {
                QString script;
                bool tx = false;
                login->GetCreateScript(script);
                Check(!script.contains(QStringLiteral("pw'1")));
                login->SetPassword(QStringLiteral("pw'1"));
                login->ChangeMarks = 0xFFFF;
                for (const auto &item : login->UserMapping->Items) {
                    item->ChangeMarks = 0xFF;
                    for (TMSMemberRole &r : item->MemberRoles)
                        r.Marker = 2;
                }
                for (TMSBaseGrants *g : {static_cast<TMSBaseGrants *>(login->ServerGrants.get()),
                                         static_cast<TMSBaseGrants *>(login->DatabaseGrants.get())})
                    for (const auto &e : g->Entries)
                        e->PendingStates = e->States;
                login->GetScript(tx, script);
                QString again;
                login->GetScript(tx, again);
                Check(again == script);
                logins->GetDropScript(i);
                login->Apply();
                Check(!login->Password.has_value());
            } catch (const Exception &) {
            }
            Check(!server->host->LastScript.contains(QStringLiteral("pw''1")));
        }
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

TEST(LoginRowsFuzz, SeedsAndMutationsLoadOrFailCleanly)
{
    const QByteArray seeds[] = {
        QByteArray("app|2020-01-02|2020-01-02|Sales|0|0|0|1|0|0|0|0|0|1|app|us_english|us_english|NULL|NULL|"
                   "1|S|0|1|0|"
                   "NULL|NULL|NULL|0\n"),
        QByteArray(
            "CORP\\dev|2020-01-02|2020-01-02|master|1|1|1|0|0|0|0|0|0|0|CORP\\dev|NULL|NULL|x|???|0|U|1|NULL|"
            "NULL|c|k|cr|1\n"),
        QByteArray("NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n|||\nabc|-1|99999999999|]]'|N'x'\n"),
    };
    RunInput(seeds[0]);
    EXPECT_GE(TheServers().list.front()->host->Logins()->Count(), 1);
    QRandomGenerator random(20261217);
    for (const QByteArray &s : seeds) {
        RunInput(s);
        for (int round = 0; round < 30; ++round) {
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
