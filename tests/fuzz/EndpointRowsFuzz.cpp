// Fuzz target of the endpoint readers: rows of any content (as text, with
// NULLs) answer the endpoint query and every settings query (HTTP, TCP,
// SOAP with its web methods, Service Broker, mirroring). A load either
// succeeds or raises an Exception, the collection is never left marked as
// loading, and every endpoint that loaded can produce its scripts, alter
// scripts with every change mark set included, or refuse with an Exception.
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

QString fixtureText()
{
    QFile f(QStringLiteral(KV_FIXTURES_DIR "/host-objects-10.fixture"));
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
    Server()
    {
        queries = {
            {QStringLiteral("FROM sys\\.endpoints "), words("name id protocol type state is_admin_endpoint")},
            {QStringLiteral("FROM sys\\.http_endpoints "),
             words(
                 "site url_path is_clear_port_enabled clear_port is_ssl_port_enabled ssl_port "
                 "is_anonymous_enabled is_basic_auth_enabled is_digest_auth_enabled is_kerberos_auth_enabled "
                 "is_ntlm_auth_enabled is_integrated_auth_enabled authorization_realm default_logon_domain "
                 "is_compression_enabled")},
            {QStringLiteral("FROM sys\\.tcp_endpoints "), words("port is_dynamic_port ip_address")},
            {QStringLiteral("FROM sys\\.soap_endpoints "),
             words("is_sql_language_enabled wsdl_generator_procedure default_database default_namespace "
                   "default_result_schema is_xml_charset_enforced is_session_enabled session_timeout "
                   "login_type "
                   "header_limit")},
            {QStringLiteral("FROM sys\\.endpoint_webmethods "),
             words("namespace method_alias object_name result_schema_desc result_format_desc")},
            {QStringLiteral("FROM sys\\.service_broker_endpoints "),
             words(
                 "is_message_forwarding_enabled message_forwarding_size certificate_id encryption_algorithm "
                 "connection_auth certificate_name")},
            {QStringLiteral("FROM sys\\.database_mirroring_endpoints "),
             words("role_desc is_encryption_enabled connection_auth certificate_id encryption_algorithm "
                   "certificate_name")},
        };
        model = kv::FixtureModel::FromText(fixtureText());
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
        model->AddRule(QString(), QStringLiteral("^(CREATE|ALTER|DROP) ENDPOINT "), {});
        previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &s) {
            return std::unique_ptr<kv::DbConnection>(std::make_unique<kv::FixtureConnection>(model, s));
        });
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        host = std::make_unique<TMSHost>();
        host->SetHostName(QStringLiteral("srv"));
        host->SetUserName(QStringLiteral("sa"));
        host->SetPassword(QStringLiteral("Secret#1"));
        Check(host->Connect());
    }
    std::vector<Query> queries;
    std::shared_ptr<kv::FixtureModel> model;
    kv::DbConnectionFactory previous;
    std::unique_ptr<TMSHost> host;
};

Server &TheServer()
{
    static Server server;
    return server;
}

void MarkEverything(TMSEndpoint *e)
{
    e->SetChanged(0);
    for (TMSEnpointConnection *settings : {e->Protocol.get(), e->Payload.get()}) {
        if (auto *h = dynamic_cast<TMSEndpointHttp *>(settings))
            h->ChangeMarks = 0xFFFF;
        else if (auto *t = dynamic_cast<TMSEndpointTcp *>(settings))
            t->ChangeMarks = 0xFF;
        else if (auto *s = dynamic_cast<TMSEndpointSoap *>(settings)) {
            s->ChangeMarks = 0xFF;
            auto target = std::make_unique<TMSEndpointWebmethods>();
            for (int i = 0; i < s->WebMethods.Count(); i += 2)
                target->Add()->Assign(*s->WebMethods.GetItem(i));
            target->Add()->Alias = QStringLiteral("added");
            s->WebMethods.Target = std::move(target);
        } else if (auto *b = dynamic_cast<TMSEndpointServiceBroker *>(settings))
            b->ChangeMarks = 0xFF;
        else if (auto *m = dynamic_cast<TMSEndpointDatabaseMirroring *>(settings))
            m->ChangeMarks = 0xFF;
    }
}

void RunInput(const QByteArray &bytes)
{
    Server &server = TheServer();
    // The model lives for the whole run: keep its journal from growing
    // with every input.
    server.model->ClearJournal();
    const QStringList lines = QString::fromUtf8(bytes).left(8000).split(QLatin1Char('\n'));
    // Every query reads the same lines, cut to its number of columns.
    for (Query &q : server.queries) {
        q.rows->rows.clear();
        for (const QString &line : lines) {
            kv::FixtureRow row;
            const QStringList values = line.split(QLatin1Char('|'));
            for (int i = 0; i < q.columns.size(); ++i) {
                const QString v = values.value(i);
                row.values.push_back(v == QLatin1String("NULL") ? std::nullopt : std::optional<QString>(v));
            }
            q.rows->rows.push_back(std::move(row));
        }
    }
    TMSEndpoints *endpoints = server.host->Endpoints();
    try {
        endpoints->LoadAll();
    } catch (const Exception &) {
    }
    Check(!endpoints->LoadingAll);
    for (int i = 0; i < endpoints->Count() && i < 20; ++i) {
        TMSEndpoint *e = endpoints->GetEndpoint(i);
        try {
            bool tx = true;
            QString script;
            e->GetCreateScript(script);
            MarkEverything(e);
            e->GetScript(tx, script);
            Check(!tx);
            QString again;
            e->GetScript(tx, again);
            Check(again == script);
            endpoints->GetDropScript(i);
            TMSEndpoint copy;
            copy.Assign(e);
            e->Apply();
        } catch (const Exception &) {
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

TEST(EndpointRowsFuzz, SeedsAndMutationsLoadOrFailCleanly)
{
    const QByteArray seeds[] = {
        // Rows that every query can read: HTTP with SOAP, TCP with TSQL.
        QByteArray("ep1|65536|1|1|0|0|1|1|1|1|0\nep2|65537|2|2|1|0|8080|0|0|0|0\n"),
        QByteArray("sb|65540|2|3|2|0|1|10|5|6|9|Cert'1\nmir|65541|2|4|0|0|1|1|4|2|1|x]y\n"),
        QByteArray("NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL\n|||\nabc|-1|99999999999|]]'|N'x'\n"),
    };
    RunInput(seeds[0]);
    // The rows reach the loader (the TCP query then fails on "ep1" as a port).
    EXPECT_GE(TheServer().host->Endpoints()->Count(), 1);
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
