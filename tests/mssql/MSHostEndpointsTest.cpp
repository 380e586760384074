// Endpoints on the fixture connection: the load with the settings queries,
// the create and alter texts of every protocol and payload, and the refused
// rename.

#include "mssql/server/MSHostEndpoints.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Loads the endpoints and then clears the journal, so a test sees just the statements it causes
// itself. The extra text is appended to the endpoint fixture after a line break.
struct Endpoints : HostObjects {
    explicit Endpoints(const QString &extra = QString())
        : HostObjects(10, ReadFixtureText("host-endpoints.fixture") + QLatin1Char('\n') + extra)
    {
        host->Endpoints()->LoadAll();
        Clear();
    }
    // A missing name marks the test as failed but still returns nullptr, since an ASSERT cannot
    // return from a function with a result. Callers use the pointer without a check, so the name
    // has to be one from the fixture.
    TMSEndpoint *Get(const char *name) const
    {
        auto *e = static_cast<TMSEndpoint *>(host->Endpoints()->FindItem(QString::fromUtf8(name)));
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
};

QString create(TMSBaseHostItem *item)
{
    QString s;
    item->GetCreateScript(s);
    return s;
}

// Returns the payload as the wanted class and fails the test if it is another class or absent, as
// it is for TSQL endpoints. The endpoint keeps ownership, so the pointer is good only as long as
// its Payload is not replaced.
template <class T> T *payload(TMSEndpoint *e)
{
    auto *p = dynamic_cast<T *>(e->Payload.get());
    EXPECT_NE(p, nullptr);
    return p;
}

// The counterpart of payload for the transport side. TSQL Local Machine has no Protocol object, so
// a call for it would fail.
template <class T> T *protocol(TMSEndpoint *e)
{
    auto *p = dynamic_cast<T *>(e->Protocol.get());
    EXPECT_NE(p, nullptr);
    return p;
}

} // namespace

TEST(MSHostEndpoints, LoadReadsEveryEndpointWithItsSettings)
{
    // Uses HostObjects directly, because Endpoints clears the journal after its load and this test
    // counts the batches of that load.
    HostObjects f(10, ReadFixtureText("host-endpoints.fixture"));
    ASSERT_TRUE(f.connected);
    TMSEndpoints *endpoints = f.host->Endpoints();
    endpoints->LoadAll();
    // The checks below index the list up to 6, so a shorter list has to end the test here.
    ASSERT_EQ(endpoints->Count(), 7);
    const QStringList batches = f.Batches();
    EXPECT_EQ(batches.first(), "SELECT name, endpoint_id as id, protocol, type, state, is_admin_endpoint "
                               "FROM sys.endpoints  ORDER BY "
                               "name ");
    // One query per settings object (the SOAP payload also reads its web
    // methods); the built-in transports and TSQL have none.
    EXPECT_EQ(batches.size(), 1 + 4 /*TCP*/ + 2 /*HTTP*/ + 2 * 2 /*SOAP*/ + 1 /*SB*/ + 1 /*mirroring*/);

    // The codes as the scripts below show them: protocol 0 is HTTP and 1 is TCP; payload 0 is
    // SOAP, 1 is TSQL, 2 is Service Broker and 3 is mirroring; state 0 is STARTED, 1 is STOPPED
    // and 2 is DISABLED. The rows follow the order of the load.
    const struct {
        const char *name;
        qint16 protocol, payload, state;
        bool system, admin;
    } rows[] = {
        {"Dedicated Admin Connection", 1, 1, 0, true, true},
        {"http_port80", 0, 0, 2, false, false},
        {"Mirroring", 1, 3, 0, false, false},
        {"sb_endpoint", 1, 2, 0, false, false},
        {"sql_http", 0, 0, 1, false, false},
        {"TSQL Default TCP", 1, 1, 0, true, false},
        {"TSQL Local Machine", 3, 1, 0, true, false},
    };
    for (int i = 0; i < 7; ++i) {
        TMSEndpoint *e = endpoints->GetEndpoint(i);
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(e->Name, rows[i].name);
        EXPECT_EQ(e->ProtocolKind, rows[i].protocol);
        EXPECT_EQ(e->PayloadKind, rows[i].payload);
        EXPECT_EQ(e->State, rows[i].state);
        EXPECT_EQ(e->IsSystemObject(), rows[i].system);
        EXPECT_EQ(e->IsAdminEndpoint, rows[i].admin);
        // Settings objects exist only where there are settings to hold: protocol 3 leaves Protocol
        // null and payload 1 leaves Payload null, so code that walks the endpoints must check
        // both.
        EXPECT_EQ(e->Protocol != nullptr, rows[i].protocol <= 1);
        EXPECT_EQ(e->Payload != nullptr, rows[i].payload != 1);
        EXPECT_FALSE(e->GetModified());
        if (e->Protocol) {
            EXPECT_FALSE(e->Protocol->IsNew);
            EXPECT_EQ(e->Protocol->EndpointName, e->Name);
            EXPECT_EQ(e->Protocol->EndpointId, e->EndpointId);
        }
    }

    // The fixed indexes from here on follow the rows above: 1 is http_port80, 2 is Mirroring, 3 is
    // sb_endpoint and 4 is sql_http.
    TMSEndpoint *http = endpoints->GetEndpoint(4);
    auto *h = protocol<TMSEndpointHttp>(http);
    EXPECT_EQ(h->Path, "/sql/");
    EXPECT_EQ(h->Site, "SRV01");
    EXPECT_EQ(h->ClearPort, 8080);
    EXPECT_EQ(h->AuthenticationList(), "KERBEROS, NTLM, INTEGRATED");
    EXPECT_EQ(h->DefaultLogonDomain, "CORP");
    EXPECT_TRUE(h->AuthRealm.isEmpty());
    auto *soap = payload<TMSEndpointSoap>(http);
    // DEFAULT and NONE are marker words here and not quoted text. For the namespace, DEFAULT is
    // scripted as NAMESPACE = DEFAULT, while urn:reports becomes N'urn:reports'.
    EXPECT_EQ(soap->Wsdl, "DEFAULT");
    EXPECT_EQ(soap->DefaultNamespace, "DEFAULT");
    EXPECT_EQ(soap->DefaultDatabase, "Sales");
    EXPECT_FALSE(soap->CharsetSql);
    EXPECT_TRUE(soap->SchemaStandard);
    EXPECT_EQ(soap->HeaderLimit, 8192);
    ASSERT_EQ(soap->WebMethods.Count(), 2);
    EXPECT_EQ(soap->WebMethods.GetItem(1)->Namespace, "urn:sales");
    EXPECT_EQ(soap->WebMethods.GetItem(1)->LoadedAlias, "GetCustomer");
    auto *other = payload<TMSEndpointSoap>(endpoints->GetEndpoint(1));
    EXPECT_EQ(other->Wsdl, "NONE");
    EXPECT_TRUE(other->LoginTypeMixed);
    EXPECT_EQ(other->DefaultNamespace, "urn:reports");

    // The certificates are read by name.
    auto *sb = payload<TMSEndpointServiceBroker>(endpoints->GetEndpoint(3));
    EXPECT_EQ(sb->CertificateName, "SbCert");
    // AuthKind 3 means the certificate first, then Windows: the create script of this endpoint
    // writes CERTIFICATE SbCert before WINDOWS KERBEROS. AuthKind 0, set in the alter test, writes
    // WINDOWS alone.
    EXPECT_EQ(sb->AuthKind, 3);
    EXPECT_EQ(sb->WindowsMethod, "KERBEROS");
    EXPECT_EQ(sb->Algorithm, "AES RC4");
    EXPECT_EQ(sb->Encryption, "REQUIRED");
    auto *dm = payload<TMSEndpointDatabaseMirroring>(endpoints->GetEndpoint(2));
    EXPECT_EQ(dm->CertificateName, "Mirror Cert");
    EXPECT_EQ(dm->Role, "PARTNER");
    EXPECT_EQ(protocol<TMSEndpointTcp>(endpoints->GetEndpoint(2))->ListenerIp, "10.0.0.5");
}

TEST(MSHostEndpoints, GoldenCreateScripts)
{
    Endpoints f;
    // The texts are compared character by character, so trailing blanks, blanks before commas and
    // the CR LF line ends are part of the expected result.
    const struct {
        const char *name;
        const char *script;
    } cases[] = {
        // Stopped (the server's default): no STATE line. Port 8080 is
        // written with its trailing blank; the logon domain, not the realm;
        // the default WSDL generator writes no WSDL item.
        {"sql_http", "CREATE ENDPOINT sql_http \r\n"
                     "AS HTTP (\r\n"
                     "  PATH = N'/sql/',\r\n"
                     "  AUTHENTICATION = (KERBEROS, NTLM, INTEGRATED), \r\n"
                     "  PORTS = (CLEAR), \r\n"
                     "  SITE = N'SRV01', \r\n"
                     "  CLEAR_PORT = 8080 , \r\n"
                     "  DEFAULT_LOGON_DOMAIN = N'CORP', \r\n"
                     "  COMPRESSION = ENABLED\r\n"
                     ")\r\n"
                     "FOR SOAP (\r\n"
                     "  WEBMETHOD N'GetOrders'(NAME = N'[Sales].[dbo].[GetOrders]',\r\n"
                     "    SCHEMA = STANDARD,\r\n"
                     "    FORMAT = ALL_RESULTS),\r\n"
                     "  WEBMETHOD N'urn:sales'.N'GetCustomer'(NAME = N'[Sales].[dbo].[GetCustomer]',\r\n"
                     "    SCHEMA = NONE,\r\n"
                     "    FORMAT = ROWSETS_ONLY), \r\n"
                     "  BATCHES = ENABLED , \r\n"
                     "  DATABASE = N'Sales', \r\n"
                     "  NAMESPACE = DEFAULT, \r\n"
                     "  SCHEMA = STANDARD, \r\n"
                     "  HEADER_LIMIT = 8192\r\n"
                     ")\r\n"
                     "GO"},
        // Port 80 writes no CLEAR_PORT; no generator writes WSDL = NONE.
        {"http_port80", "CREATE ENDPOINT http_port80 \r\n"
                        "  STATE = DISABLED\r\n"
                        "AS HTTP (\r\n"
                        "  PATH = N'/reports/',\r\n"
                        "  AUTHENTICATION = (BASIC), \r\n"
                        "  PORTS = (CLEAR), \r\n"
                        "  AUTH_REALM = N'Reports'\r\n"
                        ")\r\n"
                        "FOR SOAP (\r\n"
                        "  WSDL = NONE, \r\n"
                        "  SESSIONS = ENABLED , \r\n"
                        "  LOGIN_TYPE = MIXED , \r\n"
                        "  SESSION_TIMEOUT = 120, \r\n"
                        "  NAMESPACE = N'urn:reports', \r\n"
                        "  CHARACTER_SET = SQL\r\n"
                        ")\r\n"
                        "GO"},
        {"sb_endpoint", "CREATE ENDPOINT sb_endpoint \r\n"
                        "  STATE = STARTED\r\n"
                        "AS TCP (\r\n"
                        "  LISTENER_PORT = 4022\r\n"
                        ")\r\n"
                        "FOR SERVICE_BROKER (AUTHENTICATION = \r\n"
                        "  CERTIFICATE SbCert\r\n"
                        "  WINDOWS KERBEROS, \r\n"
                        "  ENCRYPTION = REQUIRED\r\n"
                        "  ALGORITHM AES RC4, \r\n"
                        "  MESSAGE_FORWARDING = ENABLED, \r\n"
                        "  MESSAGE_FORWARD_SIZE = 10\r\n"
                        ")\r\n"
                        "GO"},
        // The certificate's name from master's certificates, quoted.
        {"Mirroring", "CREATE ENDPOINT Mirroring \r\n"
                      "  STATE = STARTED\r\n"
                      "AS TCP (\r\n"
                      "  LISTENER_PORT = 5022,\r\n"
                      "  LISTENER_IP = (10.0.0.5)\r\n"
                      ")\r\n"
                      "FOR DATABASE_MIRRORING  (AUTHENTICATION = \r\n"
                      "  CERTIFICATE [Mirror Cert], \r\n"
                      "  ENCRYPTION = REQUIRED\r\n"
                      "  ALGORITHM AES, \r\n"
                      "  ROLE = PARTNER \r\n"
                      ")\r\n"
                      "GO"},
        // The built-in endpoints cannot be created: a note stands in.
        {"TSQL Default TCP", "-- The CREATE ENDPOINT statement of built-in endpoint TSQL Default TCP is left "
                             "out: the server makes its built-in endpoints, which cannot be created or "
                             "dropped.\r\nGO"},
        {"TSQL Local Machine",
         "-- The CREATE ENDPOINT statement of built-in endpoint TSQL Local Machine is "
         "left out: the server makes its built-in endpoints, which cannot be created or "
         "dropped.\r\nGO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(f.Get(c.name)), QString::fromUtf8(c.script));
    }
    // Unchanged endpoints have no script; a new one gets its create script,
    // outside a transaction.
    EXPECT_TRUE(scriptWithTransactionPreset(f.Get("sql_http")).isEmpty());
    // This endpoint belongs to no collection. Assign gives it the settings, and IsNew makes the
    // script a CREATE; without it the copy would not stand for an endpoint that still has to be
    // made.
    TMSEndpoint fresh;
    fresh.Assign(f.Get("Mirroring"));
    fresh.IsNew = true;
    // Starts as true so that the check for false proves the call cleared it. The category scripts
    // are the opposite case and ask for a transaction.
    bool tx = true;
    EXPECT_EQ(scriptWithTransactionPreset(&fresh, &tx), create(f.Get("Mirroring")));
    EXPECT_FALSE(tx);
    EXPECT_EQ(
        f.host->Endpoints()->GetDropScript(f.Get("TSQL Local Machine")->GetIndex()),
        "-- The DROP ENDPOINT statement of built-in endpoint TSQL Local Machine is left out: the server "
        "makes its built-in endpoints, which cannot be created or dropped.\r\nGO");
    EXPECT_EQ(f.host->Endpoints()->GetDropScript(f.Get("Mirroring")->GetIndex()),
              "DROP ENDPOINT Mirroring \r\nGO");
}

TEST(MSHostEndpoints, GoldenAlterScripts)
{
    // Each change edits fields and then marks them with SetChanged, as the script writes marked
    // settings. Some parts come without a mark: the TCP port, the HTTP path and ports, and the FOR
    // clause, which stays empty when no payload setting is marked.
    const struct {
        const char *title;
        const char *name;
        std::function<void(TMSEndpoint *)> change;
        const char *script;
    } cases[] = {
        {"state to STOPPED", "sb_endpoint",
         [](TMSEndpoint *e) {
             // State 1 is written as STOPPED in an ALTER, although the create script leaves it out
             // as the default: here it is a change from the STARTED the server has.
             e->State = 1;
             e->SetChanged(0);
         },
         "ALTER ENDPOINT sb_endpoint \r\n"
         "  STATE = STOPPED\r\n"
         "AS TCP (\r\n"
         "  LISTENER_PORT = 4022\r\n"
         ")\r\n"
         "FOR SERVICE_BROKER (\r\n"
         ")\r\n"
         "GO"},
        {"HTTP: ports, authentication, realm, domain, compression", "sql_http",
         [](TMSEndpoint *e) {
             auto *h = static_cast<TMSEndpointHttp *>(e->Protocol.get());
             // The new port adds SSL to the PORTS list and an SSL_PORT line, and AuthBasic puts
             // BASIC in front of the methods already loaded.
             h->SslPortEnabled = true;
             h->SslPort = 8443;
             h->AuthBasic = true;
             h->AuthRealm = QStringLiteral("Corp's");
             h->CompressionEnabled = false;
             // The marks decide what is written, not a comparison of values: DEFAULT_LOGON_DOMAIN
             // appears with its loaded value CORP, while SITE, which has a value but no mark,
             // stays out.
             for (int mark : {1, 3, 4, 6, 7, 8})
                 h->SetChanged(mark);
         },
         "ALTER ENDPOINT sql_http \r\n"
         "AS HTTP (\r\n"
         "  PATH = N'/sql/', \r\n"
         "  PORTS = (CLEAR, SSL), \r\n"
         "  CLEAR_PORT = 8080 , \r\n"
         "  SSL_PORT = 8443 , \r\n"
         "  AUTHENTICATION = (BASIC, KERBEROS, NTLM, INTEGRATED), \r\n"
         "  AUTH_REALM = N'Corp''s', \r\n"
         "  DEFAULT_LOGON_DOMAIN = N'CORP', \r\n"
         "  COMPRESSION = DISABLED\r\n"
         ")\r\n"
         "FOR SOAP (\r\n"
         ")\r\n"
         "GO"},
        {"SOAP: one web method dropped, one added, options", "sql_http",
         [](TMSEndpoint *e) {
             auto *soap = static_cast<TMSEndpointSoap *>(e->Payload.get());
             // Target is the wanted set of web methods, and the script is the difference between
             // it and the loaded set. GetCustomer is not copied over, so it is dropped; GetInvoice
             // is in the target alone, so it is added.
             auto target = std::make_unique<TMSEndpointWebmethods>();
             target->Add()->Assign(*soap->WebMethods.GetItem(0));
             TMSEndpointWebmethod *added = target->Add();
             // Schema and format are left unset, so the ADD item has only its NAME.
             added->Alias = QStringLiteral("GetInvoice");
             added->ObjectName = QStringLiteral("[Sales].[dbo].[GetInvoice]");
             soap->WebMethods.Target = std::move(target);
             soap->BatchesEnabled = false;
             // Cleared values still produce text once marked: an empty Wsdl becomes WSDL = NONE
             // and an empty DefaultDatabase becomes DATABASE = DEFAULT. A SessionTimeout of -1
             // writes no SESSION_TIMEOUT line.
             soap->Wsdl.clear();
             soap->DefaultDatabase.clear();
             soap->SessionTimeout = -1;
             for (int mark : {0, 2, 3, 4, 7})
                 soap->SetChanged(mark);
         },
         "ALTER ENDPOINT sql_http \r\n"
         "AS HTTP (\r\n"
         "  PATH = N'/sql/', \r\n"
         "  PORTS = (CLEAR)\r\n"
         ")\r\n"
         "FOR SOAP (\r\n"
         "  DROP WEBMETHOD N'urn:sales'.N'GetCustomer',\r\n"
         "  ADD WEBMETHOD N'GetInvoice'(NAME = N'[Sales].[dbo].[GetInvoice]'), \r\n"
         "  BATCHES = DISABLED , \r\n"
         "WSDL = NONE, \r\n"
         "  DATABASE = DEFAULT, \r\n"
         "  CHARACTER_SET = XML\r\n"
         ")\r\n"
         "GO"},
        {"SOAP: a web method altered", "sql_http",
         [](TMSEndpoint *e) {
             auto *soap = static_cast<TMSEndpointSoap *>(e->Payload.get());
             // Both methods are copied and only the first is edited. GetOrders is therefore
             // altered, written out again without its FORMAT line, and the unchanged GetCustomer
             // does not appear. No mark is set: the Target is enough to make the endpoint count as
             // modified.
             auto target = std::make_unique<TMSEndpointWebmethods>();
             for (int i = 0; i < 2; ++i)
                 target->Add()->Assign(*soap->WebMethods.GetItem(i));
             target->GetItem(0)->ResultFormat.clear();
             soap->WebMethods.Target = std::move(target);
         },
         "ALTER ENDPOINT sql_http \r\n"
         "AS HTTP (\r\n"
         "  PATH = N'/sql/', \r\n"
         "  PORTS = (CLEAR)\r\n"
         ")\r\n"
         "FOR SOAP (\r\n"
         "  ALTER WEBMETHOD N'GetOrders'(NAME = N'[Sales].[dbo].[GetOrders]',\r\n"
         "    SCHEMA = STANDARD)\r\n"
         ")\r\n"
         "GO"},
        {"TCP: listener IPv6 address, Service Broker: authentication, encryption, forwarding", "sb_endpoint",
         [](TMSEndpoint *e) {
             auto *tcp = static_cast<TMSEndpointTcp *>(e->Protocol.get());
             tcp->ListenerIp = QStringLiteral("fe80::1");
             tcp->SetChanged(1);
             auto *sb = static_cast<TMSEndpointServiceBroker *>(e->Payload.get());
             // The certificate name and the algorithm keep their loaded values, yet neither is
             // written: AuthKind 0 names Windows alone, and DISABLED encryption takes no
             // ALGORITHM. The forward size is written even though forwarding is switched off.
             sb->AuthKind = 0;
             sb->WindowsMethod = QStringLiteral("NEGOTIATE");
             sb->Encryption = QStringLiteral("DISABLED");
             sb->ForwardingEnabled = false;
             sb->ForwardSize = 20;
             for (int mark : {0, 4, 5, 6})
                 sb->SetChanged(mark);
         },
         "ALTER ENDPOINT sb_endpoint \r\n"
         "AS TCP (\r\n"
         "  LISTENER_PORT = 4022, \r\n"
         "  LISTENER_IP = (\"fe80::1\")\r\n"
         ")\r\n"
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n"
         "  WINDOWS NEGOTIATE, \r\n"
         "  ENCRYPTION = DISABLED, \r\n"
         "  MESSAGE_FORWARDING = DISABLED, \r\n"
         "  MESSAGE_FORWARD_SIZE = 20\r\n"
         ")\r\n"
         "GO"},
        {"mirroring: marks 0 and 1 give one AUTHENTICATION", "Mirroring",
         [](TMSEndpoint *e) {
             auto *dm = static_cast<TMSEndpointDatabaseMirroring *>(e->Payload.get());
             // The certificate is not touched, so the clause combines the new Windows method with
             // the loaded Mirror Cert. The method and the certificate must share a single
             // AUTHENTICATION item even when both are marked.
             dm->WindowsMethod = QStringLiteral("KERBEROS");
             dm->Role = QStringLiteral("WITNESS");
             for (int mark : {0, 1, 4})
                 dm->SetChanged(mark);
         },
         "ALTER ENDPOINT Mirroring \r\n"
         "AS TCP (\r\n"
         "  LISTENER_PORT = 5022\r\n"
         ")\r\n"
         "FOR DATABASE_MIRRORING  ( AUTHENTICATION = \r\n"
         "  WINDOWS  KERBEROS CERTIFICATE [Mirror Cert], \r\n"
         "  ROLE = WITNESS \r\n"
         ")\r\n"
         "GO"},
        {"mirroring: certificate alone, encryption", "Mirroring",
         [](TMSEndpoint *e) {
             auto *dm = static_cast<TMSEndpointDatabaseMirroring *>(e->Payload.get());
             // The closing bracket is doubled inside the bracketed name: New]Cert becomes
             // [New]]Cert].
             dm->CertificateName = QStringLiteral("New]Cert");
             dm->Encryption = QStringLiteral("SUPPORTED");
             // Needs no mark of its own: the two marks below cover the certificate and the
             // encryption, and the algorithm is written along with the encryption.
             dm->Algorithm = QStringLiteral("RC4 AES");
             for (int mark : {1, 2})
                 dm->SetChanged(mark);
         },
         "ALTER ENDPOINT Mirroring \r\n"
         "AS TCP (\r\n"
         "  LISTENER_PORT = 5022\r\n"
         ")\r\n"
         "FOR DATABASE_MIRRORING  ( AUTHENTICATION = \r\n"
         "  CERTIFICATE [New]]Cert], \r\n"
         "  ENCRYPTION = SUPPORTED\r\n"
         "  ALGORITHM RC4 AES\r\n"
         ")\r\n"
         "GO"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        // Every case gets its own fixture, because the change stays in the model and two cases on
        // the same endpoint would otherwise add up.
        Endpoints f;
        TMSEndpoint *e = f.Get(c.name);
        c.change(e);
        EXPECT_TRUE(e->GetModified());
        bool tx = true;
        const QString first = scriptWithTransactionPreset(e, &tx);
        EXPECT_EQ(first, QString::fromUtf8(c.script));
        EXPECT_FALSE(tx);
        // Built again (shown, then applied): the same text.
        EXPECT_EQ(scriptWithTransactionPreset(e), first);
    }
}

TEST(MSHostEndpoints, ServiceBrokerAndMirroringCodes)
{
    // Rules are regular expressions matched against the query text, which is why the dots are
    // escaped.
    const QString sbRule = QStringLiteral("FROM sys\\.service_broker_endpoints sbe ");
    // The head of a fixture result. The values of the row appended later must follow the order of
    // these columns, separated by bars.
    const QString sbColumns = QStringLiteral(
        "result\n column is_message_forwarding_enabled bit\n column message_forwarding_size int\n"
        " column certificate_id int\n column encryption_algorithm tinyint\n column connection_auth tinyint\n"
        " column certificate_name sysname\n");
    // The auth codes 1, 2 and 3 give NTLM, KERBEROS and NEGOTIATE, and 4 the certificate alone.
    // Codes 6 and 7 put Windows before the certificate, 10 puts the certificate first. The
    // encryption codes 2 and 5 are REQUIRED with AES and RC4 AES; 3, 4 and 8 are SUPPORTED with
    // RC4, AES and AES RC4.
    const struct {
        int auth, encryption;
        const char *clause;
    } broker[] = {
        // Windows NEGOTIATE with RC4 required are the defaults: nothing.
        {3, 1, "FOR SERVICE_BROKER (\r\n)"},
        {1, 0, "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  WINDOWS NTLM, \r\n  ENCRYPTION = DISABLED\r\n)"},
        {2, 3,
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  WINDOWS KERBEROS, \r\n  ENCRYPTION = SUPPORTED\r\n"
         "  ALGORITHM RC4\r\n)"},
        {4, 2,
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  CERTIFICATE C1, \r\n  ENCRYPTION = REQUIRED\r\n"
         "  ALGORITHM AES\r\n)"},
        {6, 5,
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  WINDOWS KERBEROS\r\n  CERTIFICATE C1, \r\n"
         "  ENCRYPTION = REQUIRED\r\n  ALGORITHM RC4 AES\r\n)"},
        {10, 8,
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  CERTIFICATE C1\r\n  WINDOWS NEGOTIATE, \r\n"
         "  ENCRYPTION = SUPPORTED\r\n  ALGORITHM AES RC4\r\n)"},
        {7, 4,
         "FOR SERVICE_BROKER (AUTHENTICATION = \r\n  WINDOWS NEGOTIATE\r\n  CERTIFICATE C1, \r\n"
         "  ENCRYPTION = SUPPORTED\r\n  ALGORITHM AES\r\n)"},
    };
    for (const auto &c : broker) {
        SCOPED_TRACE(c.auth);
        // The codes below 4 use Windows alone, so their row has no certificate name.
        const QString cert = c.auth >= 4 ? QStringLiteral("C1") : QStringLiteral("NULL");
        Endpoints f;
        // The new answer has to be in place before Refresh, because the endpoint was already
        // loaded with the fixture's own values. For auth 4 and encryption 2 the row reads 0 | 0 |
        // 1 | 2 | 4 | C1; forwarding is 0, so the clause has no MESSAGE_FORWARDING line.
        f.Answer(
            sbRule,
            sbColumns +
                QStringLiteral(" row 0 | 0 | 1 | %1 | %2 | %3\n").arg(c.encryption).arg(c.auth).arg(cert));
        TMSEndpoint *e = f.Get("sb_endpoint");
        e->Refresh();
        QString clause;
        e->Payload->GetCreateClause(clause);
        EXPECT_EQ(clause, QString::fromUtf8(c.clause));
    }

    const QString dmRule = QStringLiteral("FROM sys\\.database_mirroring_endpoints sdm ");
    const QString dmColumns = QStringLiteral("result\n column role_desc nvarchar(60)\n column "
                                             "is_encryption_enabled bit\n column connection_auth tinyint\n"
                                             " column certificate_id int\n column encryption_algorithm "
                                             "tinyint\n column certificate_name sysname\n");
    // Unlike the authentication and encryption, which are left out at their defaults, the role is
    // written in each of these cases, ALL included.
    const struct {
        int auth, encryption;
        const char *role, *clause;
    } mirroring[] = {
        {3, 1, "ALL", "FOR DATABASE_MIRRORING  (\r\n  ROLE = ALL \r\n)"},
        {1, 7, "WITNESS",
         "FOR DATABASE_MIRRORING  (AUTHENTICATION = \r\n  WINDOWS NTLM, \r\n  ENCRYPTION = SUPPORTED\r\n"
         "  ALGORITHM RC4 AES, \r\n  ROLE = WITNESS \r\n)"},
        {4, 0, "PARTNER",
         "FOR DATABASE_MIRRORING  (AUTHENTICATION = \r\n  CERTIFICATE C1, \r\n  ENCRYPTION = DISABLED, \r\n"
         "  ROLE = PARTNER \r\n)"},
    };
    for (const auto &c : mirroring) {
        SCOPED_TRACE(c.auth);
        const QString cert = c.auth >= 4 ? QStringLiteral("C1") : QStringLiteral("NULL");
        Endpoints f;
        // Here connection_auth comes before the algorithm, the reverse of the Service Broker row.
        // is_encryption_enabled stays 1 throughout, so the DISABLED of the last case comes from
        // the algorithm code 0 and not from that column.
        f.Answer(dmRule, dmColumns + QStringLiteral(" row %1 | 1 | %2 | 1 | %3 | %4\n")
                                         .arg(QString::fromLatin1(c.role))
                                         .arg(c.auth)
                                         .arg(c.encryption)
                                         .arg(cert));
        TMSEndpoint *e = f.Get("Mirroring");
        e->Refresh();
        QString clause;
        e->Payload->GetCreateClause(clause);
        EXPECT_EQ(clause, QString::fromUtf8(c.clause));
    }
}

TEST(MSHostEndpoints, ApplyAltersByNameOutsideATransactionAndKeepsWebMethodsUntilThen)
{
    Endpoints f;
    TMSEndpoint *e = f.Get("sql_http");
    auto *soap = static_cast<TMSEndpointSoap *>(e->Payload.get());
    // The wanted set keeps only the second method, GetCustomer, so the ALTER has to drop
    // GetOrders.
    auto target = std::make_unique<TMSEndpointWebmethods>();
    target->Add()->Assign(*soap->WebMethods.GetItem(1));
    soap->WebMethods.Target = std::move(target);
    QString shown;
    bool tx = true;
    // Taken before Apply, because afterwards the endpoint is unchanged and has no script.
    e->GetScript(tx, shown);
    e->Apply();
    // The four characters cut off are CR, LF, G and O. The journal holds this one statement
    // without begin or commit, so it ran outside a transaction.
    EXPECT_EQ(f.Journal(), QStringList{shown.chopped(4)}); // without the GO line
    EXPECT_TRUE(shown.contains(QStringLiteral("DROP WEBMETHOD N'GetOrders'")));
    // The wanted set is now the current one.
    EXPECT_EQ(soap->WebMethods.Target, nullptr);
    ASSERT_EQ(soap->WebMethods.Count(), 1);
    EXPECT_EQ(soap->WebMethods.GetItem(0)->Alias, "GetCustomer");
    EXPECT_FALSE(e->GetModified());
    EXPECT_TRUE(scriptWithTransactionPreset(e).isEmpty());

    // A failed apply re-reads the endpoint and raises the server's error.
    f.Clear();
    // The rule fails the ALTER only, so the query that re-reads the endpoint afterwards still gets
    // its answer. State goes from the attempted 2 back to the loaded 1.
    f.Fail(QStringLiteral("^ALTER ENDPOINT"), 7850, QStringLiteral("The endpoint is in use."));
    e->State = 2;
    e->SetChanged(0);
    EXPECT_THROW(e->Apply(), Exception);
    EXPECT_EQ(e->State, 1);
    EXPECT_FALSE(e->GetModified());
}

TEST(MSHostEndpoints, RenameIsRefusedAndSendsNothing)
{
    Endpoints f;
    TMSEndpoint *e = f.Get("Mirroring");
    // The refusal comes from SetName itself, before anything is stored: the display name is still
    // the loaded one.
    EXPECT_THROW(e->SetName(QStringLiteral("Mirror2")), EMSHostObjectError);
    EXPECT_EQ(e->GetDisplayName(), "Mirroring");
    e->SetName(QStringLiteral("Mirroring")); // the same name is no rename
    // A pending name set past SetName is refused as well, before anything runs.
    e->NewName = QStringLiteral("Mirror2");
    e->Modified = true;
    EXPECT_THROW(e->Apply(), EMSHostObjectError);
    // Covers both refusals above: neither SetName nor Apply may have sent a statement or opened a
    // transaction.
    EXPECT_TRUE(f.Journal().isEmpty());
    // A new endpoint takes any name.
    TMSEndpoint *fresh = static_cast<TMSEndpoint *>(f.host->Endpoints()->AddItem());
    // With no server name to keep, SetName on a new item writes straight to Name.
    fresh->SetName(QStringLiteral("New EP"));
    EXPECT_EQ(fresh->Name, "New EP");
}

TEST(MSHostEndpoints, AssignCopiesSettingsOfTheSameClassOnly)
{
    Endpoints f;
    TMSEndpoint copy;
    copy.Assign(f.Get("sql_http"));
    // Equal create scripts show that Assign carried over every setting the text contains, web
    // methods included.
    EXPECT_EQ(create(&copy), create(f.Get("sql_http")));
    ASSERT_NE(copy.Payload, nullptr);
    // The copy owns a payload of its own, so a later change to one endpoint does not reach the
    // other.
    EXPECT_NE(copy.Payload.get(), f.Get("sql_http")->Payload.get());
    // The source has neither protocol nor payload settings, so Assign must remove the HTTP and
    // SOAP objects left from sql_http; otherwise the copy would mix two endpoints.
    copy.Assign(f.Get("TSQL Local Machine"));
    EXPECT_EQ(copy.Protocol, nullptr);
    EXPECT_EQ(copy.Payload, nullptr);

    TMSEndpointTcp tcp;
    TMSEndpointHttp http;
    // Protocol settings can be assigned only within their class: TCP has no place for the HTTP
    // values, so the call throws instead of copying a part.
    EXPECT_THROW(tcp.Assign(&http), EConvertError);
    // An IPv4 address goes into LISTENER_IP = (...) without quotes, so this closing parenthesis
    // would end the clause early and turn the rest into statement text. GetCreateClause raises an
    // error instead of writing it.
    tcp.ListenerIp = QStringLiteral("10.0.0.1) FOR TSQL (");
    QString clause;
    EXPECT_THROW(tcp.GetCreateClause(clause), EMSHostObjectError);
}
