/*
 * Loads the endpoints of a SQL Server host from its catalog views and writes their CREATE, ALTER
 * and DROP scripts. TMSEndpoint reads a row of sys.endpoints and picks from its protocol and type
 * codes up to two settings objects, which then query their own views by endpoint name. Edits are
 * kept as numbered change marks in the endpoint and in its settings. GetScript turns them into one
 * ALTER statement, to which the protocol adds an AS clause and the payload a FOR clause. Apply
 * then clears the marks and makes the wanted web methods the current ones.
 */
#include "mssql/server/MSHostEndpoints.h"

#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLStatementNotes.h"
#include "platform/Reflection.h"

#include <QRegularExpression>

// The SOAP settings hold this procedure as the word DEFAULT once loaded, and isDefaultWsdl accepts
// either form, so the long name itself does not get into a script.
const char kMSDefaultWsdlGenerator[] = "[master].[sys].[sp_http_generate_wsdl_defaultcomplexorsimple]";
// A loaded namespace equal to this, with or without a closing slash and in any letter case, is
// held as DEFAULT.
const char kMSDefaultSoapNamespace[] = "http://tempuri.org";

namespace
{

// These words are written into statements and also compared, case-sensitively, with loaded fields
// to decide whether an item can be left out, so both uses depend on the same spelling.
const QString kNegotiate = QStringLiteral("NEGOTIATE");
const QString kRequired = QStringLiteral("REQUIRED");
const QString kDisabled = QStringLiteral("DISABLED");
const QString kRc4 = QStringLiteral("RC4");
// Begins with the line break, so a separator put before it stays at the end of the previous line.
const QString kItem = QStringLiteral("\r\n  ");
const QString kClose = QStringLiteral("\r\n)");

QString enabledText(bool on)
{
    return on ? QStringLiteral("ENABLED") : QStringLiteral("DISABLED");
}

bool sameWord(const QString &a, const char *b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Appends separator, a new item line and the item; the separator is ", "
// from then on.
void addItem(QString &clause, QString &separator, const QString &item)
{
    // An empty separator gives the first item no comma: items A and B then come out as a line with
    // A, a comma, and a line with B. A caller that has already written items must start with a
    // comma instead.
    clause += separator + kItem + item;
    separator = QStringLiteral(", ");
}

QString encryptionItem(const QString &encryption, const QString &algorithm)
{
    // ALGORITHM belongs to the ENCRYPTION item, so it follows on a new line without a comma.
    // DISABLED takes no algorithm, and an empty one, which FromCode leaves for codes outside 1 to
    // 8, is skipped too.
    QString item = QStringLiteral("ENCRYPTION = ") + encryption;
    if (encryption != kDisabled && !algorithm.isEmpty())
        item += kItem + QStringLiteral("ALGORITHM ") + algorithm;
    return item;
}

// Gives null for a null source as well as for an object of another class, so the Assign methods
// need one test for both cases.
template <class T> const T *sameClass(const TMSEnpointConnection *self, const TMSEnpointConnection *source)
{
    return dynamic_cast<const T *>(source);
}

// ChangeMarks are left out here; the Assign methods copy them together with the fields they
// describe.
void copyBase(TMSEnpointConnection &to, const TMSEnpointConnection &from)
{
    to.IsNew = from.IsNew;
    to.EndpointName = from.EndpointName;
    to.EndpointId = from.EndpointId;
}

} // namespace

// ---- Settings objects ------------------------------------------------------

TMSEnpointConnection::~TMSEnpointConnection() = default;

// Must throw in every case: the Assign methods use the cast pointer right after this call, so if
// it returned they would dereference null. A null source appears as nil in the message.
void TMSEnpointConnection::RefuseAssign(const TMSEnpointConnection *source) const
{
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2")
                            .arg(source ? source->ClassName() : QStringLiteral("nil"), ClassName()));
}

void TMSEnpointConnection::Load(TMSHost &host, const QString &name, qint32 id)
{
    // The name has to be set before GetSelectSQL runs, because the derived classes build their
    // WHERE condition from EndpointName. With IsNew cleared, GetAlterClause goes by the change
    // marks instead of falling back on the CREATE clause.
    EndpointName = name;
    EndpointId = id;
    IsNew = false;
    // Query and row handler both come from the derived class, so this one Load serves the
    // different kinds of settings. Their fields are filled only from a row that arrives.
    ForEachRow(host.Connection(), GetSelectSQL(), [this](const kv::DbRow &row) { LoadFromDataSet(row); });
}

// ---- HTTP ------------------------------------------------------------------

std::unique_ptr<TMSEnpointConnection> TMSEndpointHttp::NewOfSameClass() const
{
    return std::make_unique<TMSEndpointHttp>();
}

void TMSEndpointHttp::Assign(const TMSEnpointConnection *source)
{
    const auto *s = sameClass<TMSEndpointHttp>(this, source);
    if (!s)
        RefuseAssign(source);
    copyBase(*this, *s);
    Path = s->Path;
    AuthBasic = s->AuthBasic;
    AuthDigest = s->AuthDigest;
    AuthIntegrated = s->AuthIntegrated;
    AuthNtlm = s->AuthNtlm;
    AuthKerberos = s->AuthKerberos;
    ClearPortEnabled = s->ClearPortEnabled;
    SslPortEnabled = s->SslPortEnabled;
    ClearPort = s->ClearPort;
    SslPort = s->SslPort;
    AuthRealm = s->AuthRealm;
    DefaultLogonDomain = s->DefaultLogonDomain;
    CompressionEnabled = s->CompressionEnabled;
    Site = s->Site;
    // The marks go along, so a copy of an edited object writes the same ALTER items as its source.
    ChangeMarks = s->ChangeMarks;
}

QString TMSEndpointHttp::GetSelectSQL() const
{
    // LoadFromDataSet reads these columns by name, so a column renamed or removed here has to be
    // changed there too.
    return QStringLiteral(
               "SELECT site, url_path, is_clear_port_enabled, clear_port, is_ssl_port_enabled, ssl_port, "
               "is_anonymous_enabled, is_basic_auth_enabled, is_digest_auth_enabled, "
               "is_kerberos_auth_enabled, is_ntlm_auth_enabled, is_integrated_auth_enabled, "
               "authorization_realm, default_logon_domain, is_compression_enabled "
               "FROM sys.http_endpoints WHERE name = %1 ")
        .arg(QuoteStringLiteralW(EndpointName));
}

void TMSEndpointHttp::LoadFromDataSet(const kv::DbRow &row)
{
    Site = row.AsTrimmedString(QStringLiteral("site"));
    Path = row.AsTrimmedString(QStringLiteral("url_path"));
    ClearPortEnabled = row.AsBool(QStringLiteral("is_clear_port_enabled"));
    ClearPort = row.AsInteger(QStringLiteral("clear_port"));
    SslPortEnabled = row.AsBool(QStringLiteral("is_ssl_port_enabled"));
    SslPort = row.AsInteger(QStringLiteral("ssl_port"));
    AuthBasic = row.AsBool(QStringLiteral("is_basic_auth_enabled"));
    AuthDigest = row.AsBool(QStringLiteral("is_digest_auth_enabled"));
    AuthKerberos = row.AsBool(QStringLiteral("is_kerberos_auth_enabled"));
    AuthNtlm = row.AsBool(QStringLiteral("is_ntlm_auth_enabled"));
    AuthIntegrated = row.AsBool(QStringLiteral("is_integrated_auth_enabled"));
    AuthRealm = row.AsTrimmedString(QStringLiteral("authorization_realm"));
    DefaultLogonDomain = row.AsTrimmedString(QStringLiteral("default_logon_domain"));
    CompressionEnabled = row.AsBool(QStringLiteral("is_compression_enabled"));
    // Cleared once the fields are filled, so values that came from the server do not count as
    // edits.
    ChangeMarks = 0;
}

// Names come out in this fixed order, so basic and NTLM give "BASIC, NTLM". With no flag set the
// text is empty; the callers add the parentheses.
QString TMSEndpointHttp::AuthenticationList() const
{
    QStringList names;
    if (AuthBasic)
        names << QStringLiteral("BASIC");
    if (AuthDigest)
        names << QStringLiteral("DIGEST");
    if (AuthKerberos)
        names << QStringLiteral("KERBEROS");
    if (AuthNtlm)
        names << QStringLiteral("NTLM");
    if (AuthIntegrated)
        names << QStringLiteral("INTEGRATED");
    return names.join(QStringLiteral(", "));
}

// Both ports give "CLEAR, SSL", SSL alone gives "SSL" without a leading comma, and neither gives
// empty text.
QString TMSEndpointHttp::PortsList() const
{
    QString list;
    if (ClearPortEnabled)
        list = QStringLiteral("CLEAR");
    if (SslPortEnabled)
        list += (list.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("SSL");
    return list;
}

// Replaces whatever clause held, which lets TMSEndpoint pass one string for the protocol and then
// for the payload. PATH, AUTHENTICATION and PORTS are written in any case, the other items only
// when they hold something other than the default.
void TMSEndpointHttp::GetCreateClause(QString &clause)
{
    clause = QStringLiteral("AS HTTP (") + kItem + QStringLiteral("PATH = ") + QuoteStringLiteralW(Path);
    // The arg() call works on the new literal alone, before it is appended, so a percent sign in
    // the path already in clause is not taken for a place marker.
    clause += QStringLiteral(",") + kItem + QStringLiteral("AUTHENTICATION = (%1)").arg(AuthenticationList());
    clause += QStringLiteral(", ") + kItem + QStringLiteral("PORTS = (%1)").arg(PortsList());
    // Three items are already in place, so the separator starts as a comma here, while the FOR
    // clauses start with an empty one.
    QString separator = QStringLiteral(", ");
    if (!Site.isEmpty())
        addItem(clause, separator, QStringLiteral("SITE = ") + QuoteStringLiteralW(Site));
    // 80 and 443 are the default ports for clear and SSL traffic and need no item. An enabled
    // clear port of 8080 gives CLEAR_PORT = 8080; for a disabled port the number is not written,
    // whatever it is.
    if (ClearPortEnabled && ClearPort != 80)
        addItem(clause, separator, QStringLiteral("CLEAR_PORT = %1 ").arg(ClearPort));
    if (SslPortEnabled && SslPort != 443)
        addItem(clause, separator, QStringLiteral("SSL_PORT = %1 ").arg(SslPort));
    if (!AuthRealm.isEmpty())
        addItem(clause, separator, QStringLiteral("AUTH_REALM = ") + QuoteStringLiteralW(AuthRealm));
    if (!DefaultLogonDomain.isEmpty())
        addItem(clause, separator,
                QStringLiteral("DEFAULT_LOGON_DOMAIN = ") + QuoteStringLiteralW(DefaultLogonDomain));
    if (CompressionEnabled)
        addItem(clause, separator, QStringLiteral("COMPRESSION = ENABLED"));
    clause += kClose;
}

void TMSEndpointHttp::GetAlterClause(QString &clause)
{
    // Settings that are new within an existing endpoint have no loaded values that marks could
    // refer to, so the ALTER statement carries their whole CREATE clause.
    if (IsNew) {
        GetCreateClause(clause);
        return;
    }
    // PATH and PORTS are written whether or not they changed; the marks decide about the rest.
    // With only mark 8 set the clause holds PATH, PORTS and COMPRESSION. The numbers must agree
    // with those set where the fields are edited.
    clause = QStringLiteral("AS HTTP (") + kItem + QStringLiteral("PATH = ") + QuoteStringLiteralW(Path);
    clause += QStringLiteral(", ") + kItem + QStringLiteral("PORTS = (%1)").arg(PortsList());
    QString separator = QStringLiteral(", ");
    if (IsChanged(5))
        addItem(clause, separator, QStringLiteral("SITE = ") + QuoteStringLiteralW(Site));
    if (IsChanged(3))
        addItem(clause, separator, QStringLiteral("CLEAR_PORT = %1 ").arg(ClearPort));
    if (IsChanged(4))
        addItem(clause, separator, QStringLiteral("SSL_PORT = %1 ").arg(SslPort));
    if (IsChanged(1))
        addItem(clause, separator, QStringLiteral("AUTHENTICATION = (%1)").arg(AuthenticationList()));
    if (IsChanged(6) && !AuthRealm.isEmpty())
        addItem(clause, separator, QStringLiteral("AUTH_REALM = ") + QuoteStringLiteralW(AuthRealm));
    if (IsChanged(7))
        addItem(clause, separator,
                QStringLiteral("DEFAULT_LOGON_DOMAIN = ") + QuoteStringLiteralW(DefaultLogonDomain));
    // CREATE only ever needs ENABLED, but a change must also be able to turn compression off, so
    // here both words can appear.
    if (IsChanged(8))
        addItem(clause, separator, QStringLiteral("COMPRESSION = ") + enabledText(CompressionEnabled));
    clause += kClose;
}

// ---- TCP -------------------------------------------------------------------

std::unique_ptr<TMSEnpointConnection> TMSEndpointTcp::NewOfSameClass() const
{
    return std::make_unique<TMSEndpointTcp>();
}

void TMSEndpointTcp::Assign(const TMSEnpointConnection *source)
{
    const auto *s = sameClass<TMSEndpointTcp>(this, source);
    if (!s)
        RefuseAssign(source);
    copyBase(*this, *s);
    ListenerPort = s->ListenerPort;
    ListenerIp = s->ListenerIp;
    ChangeMarks = s->ChangeMarks;
}

QString TMSEndpointTcp::GetSelectSQL() const
{
    return QStringLiteral("SELECT port, is_dynamic_port, ip_address FROM sys.tcp_endpoints WHERE name = %1 ")
        .arg(QuoteStringLiteralW(EndpointName));
}

void TMSEndpointTcp::LoadFromDataSet(const kv::DbRow &row)
{
    ListenerPort = row.AsInteger(QStringLiteral("port"));
    ListenerIp = row.AsString(QStringLiteral("ip_address")).trimmed();
    ChangeMarks = 0;
}

QString TMSEndpointTcp::ListenerIpItem() const
{
    // The address goes into the statement as it stands, so only an address
    // is taken: IPv4 in parentheses, IPv6 in parentheses and double quotes.
    static const QRegularExpression v4(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    // Needs at least one colon, which keeps host names and plain numbers out. Dots are allowed for
    // IPv6 addresses that end in IPv4 form, such as ::ffff:10.0.0.1.
    static const QRegularExpression v6(QStringLiteral("^[0-9A-Fa-f:.]*:[0-9A-Fa-f:.]*$"));
    // GetCreateClause skips the item for an empty address, so this answer serves GetAlterClause,
    // where an address that was removed has to be set back to ALL explicitly.
    if (ListenerIp.isEmpty())
        return QStringLiteral("ALL");
    if (v4.match(ListenerIp).hasMatch())
        return QStringLiteral("(%1)").arg(ListenerIp);
    if (v6.match(ListenerIp).hasMatch())
        return QStringLiteral("(\"%1\")").arg(ListenerIp);
    throw EMSHostObjectError(QStringLiteral("The listener IP '%1' of endpoint '%2' is not an IP address.")
                                 .arg(ListenerIp, EndpointName));
}

void TMSEndpointTcp::GetCreateClause(QString &clause)
{
    clause = QStringLiteral("AS TCP (") + kItem + QStringLiteral("LISTENER_PORT = %1").arg(ListenerPort);
    if (!ListenerIp.isEmpty())
        clause += QStringLiteral(",") + kItem + QStringLiteral("LISTENER_IP = ") + ListenerIpItem();
    clause += kClose;
}

void TMSEndpointTcp::GetAlterClause(QString &clause)
{
    if (IsNew) {
        GetCreateClause(clause);
        return;
    }
    // The port is part of every ALTER clause, marked or not; LISTENER_IP joins it only with mark
    // 1.
    clause = QStringLiteral("AS TCP (") + kItem + QStringLiteral("LISTENER_PORT = %1").arg(ListenerPort);
    if (IsChanged(1))
        clause += QStringLiteral(", ") + kItem + QStringLiteral("LISTENER_IP = ") + ListenerIpItem();
    clause += kClose;
}

// ---- Web methods -----------------------------------------------------------

void TMSEndpointWebmethod::Assign(const TMSEndpointWebmethod &source)
{
    // ChangeState is not copied here, because the two callers need different values: the list's
    // Assign takes over the state of the source, CommitTarget sets it to 0.
    LoadedAlias = source.LoadedAlias;
    ObjectName = source.ObjectName;
    Alias = source.Alias;
    Namespace = source.Namespace;
    ResultSchema = source.ResultSchema;
    ResultFormat = source.ResultFormat;
}

// The namespace and the alias are quoted separately and joined by a dot outside the quotes;
// without a namespace only the alias literal remains.
QString TMSEndpointWebmethod::QualifiedAlias() const
{
    QString text;
    if (!Namespace.isEmpty())
        text = QuoteStringLiteralW(Namespace) + QLatin1Char('.');
    return text + QuoteStringLiteralW(Alias);
}

// The object name is a quoted literal, but SCHEMA and FORMAT take keywords, so the words that Load
// read from the description columns go in unquoted. Empty ones are left out.
QString TMSEndpointWebmethod::ArgumentsPart() const
{
    QString text = QStringLiteral("(NAME = ") + QuoteStringLiteralW(ObjectName);
    if (!ResultSchema.isEmpty())
        text += QStringLiteral(",\r\n    SCHEMA = ") + ResultSchema;
    if (!ResultFormat.isEmpty())
        text += QStringLiteral(",\r\n    FORMAT = ") + ResultFormat;
    return text + QLatin1Char(')');
}

// The list owns the method. The returned pointer stays valid while the list grows, since only the
// unique_ptr moves, and ends when Items is cleared.
TMSEndpointWebmethod *TMSEndpointWebmethods::Add()
{
    Items.push_back(std::make_unique<TMSEndpointWebmethod>());
    return Items.back().get();
}

void TMSEndpointWebmethods::Assign(const TMSEndpointWebmethods &source)
{
    // Without this test, Items.clear() would destroy the source's methods before they are copied.
    if (&source == this)
        return;
    Items.clear();
    for (const auto &item : source.Items) {
        TMSEndpointWebmethod *copy = Add();
        copy->Assign(*item);
        copy->ChangeState = item->ChangeState;
    }
    // Target is a list of the same class, so its copy runs through this method again. Pending
    // edits thereby reach the copy, which can still write its own ALTER list; a source without a
    // Target leaves none here either.
    Target.reset();
    if (source.Target) {
        Target = std::make_unique<TMSEndpointWebmethods>();
        Target->Assign(*source.Target);
    }
}

// Compares case-sensitively and returns the first match, or null when there is none. The list
// keeps ownership of the result.
TMSEndpointWebmethod *TMSEndpointWebmethods::FindByAlias(const QString &alias) const
{
    for (const auto &item : Items)
        if (item->Alias == alias)
            return item.get();
    return nullptr;
}

QString TMSEndpointWebmethods::GetSelectSQL(qint32 endpointId)
{
    return QStringLiteral(
               "SELECT namespace, method_alias, object_name, result_schema_desc, result_format_desc "
               "FROM sys.endpoint_webmethods WHERE endpoint_id = '%1' ")
        .arg(endpointId);
}

void TMSEndpointWebmethods::Load(TMSHost &host, qint32 endpointId)
{
    // Emptied first, so loading again replaces the methods instead of doubling them.
    Items.clear();
    ForEachRow(host.Connection(), GetSelectSQL(endpointId), [this](const kv::DbRow &row) {
        TMSEndpointWebmethod *m = Add();
        m->Namespace = row.AsTrimmedString(QStringLiteral("namespace"));
        m->Alias = row.AsTrimmedString(QStringLiteral("method_alias"));
        m->LoadedAlias = m->Alias;
        m->ObjectName = row.AsTrimmedString(QStringLiteral("object_name"));
        m->ResultSchema = row.AsTrimmedString(QStringLiteral("result_schema_desc"));
        m->ResultFormat = row.AsTrimmedString(QStringLiteral("result_format_desc"));
        m->ChangeState = 0;
    });
}

// Two methods give two WEBMETHOD lines with a comma between them. An empty list gives empty text,
// so GetCreateClause asks Count first and does not start its next item with a stray comma.
QString TMSEndpointWebmethods::GetCreateList() const
{
    QString list;
    for (size_t i = 0; i < Items.size(); ++i) {
        if (i > 0)
            list += QStringLiteral(",\r\n");
        const TMSEndpointWebmethod &m = *Items[i];
        list += QStringLiteral("  WEBMETHOD ") + m.QualifiedAlias() + m.ArgumentsPart();
    }
    return list;
}

// Compares the current methods in Items with the wanted ones in Target by alias and sets
// ChangeState on the way: 4 for dropped, 3 for altered, 1 for added and 0 for unchanged. The
// definitions in Items stay as they are until CommitTarget, so the script can be asked for
// repeatedly.
QString TMSEndpointWebmethods::GetAlterList()
{
    // No Target means no pending edit; the empty text tells the SOAP clause to write no method
    // actions.
    if (!Target)
        return QString();
    QStringList actions;
    // Take a and b as current, and as wanted b with another object name plus a new c. This loop
    // writes DROP for a and ALTER for b, and the loop over Target then writes ADD for c.
    for (const auto &current : Items) {
        TMSEndpointWebmethod *wanted = Target->FindByAlias(current->Alias);
        if (!wanted) {
            current->ChangeState = 4;
            actions << QStringLiteral("DROP WEBMETHOD ") + current->QualifiedAlias();
        } else if (wanted->ObjectName == current->ObjectName &&
                   wanted->ResultSchema == current->ResultSchema &&
                   wanted->ResultFormat == current->ResultFormat) {
            // Has to be reset, because the second loop adds every wanted method whose state is 1;
            // an old 1 would add a method that already exists.
            wanted->ChangeState = 0;
        } else {
            wanted->ChangeState = 3;
            actions << QStringLiteral("ALTER WEBMETHOD ") + wanted->QualifiedAlias() +
                           wanted->ArgumentsPart();
        }
    }
    for (const auto &wanted : Target->Items) {
        // A wanted method without a current one of its alias is added.
        if (!FindByAlias(wanted->Alias))
            wanted->ChangeState = 1;
        if (wanted->ChangeState == 1)
            actions << QStringLiteral("ADD WEBMETHOD ") + wanted->QualifiedAlias() + wanted->ArgumentsPart();
    }
    QString list;
    for (int i = 0; i < actions.size(); ++i)
        list += (i > 0 ? QStringLiteral(",") : QString()) + kItem + actions[i];
    return list;
}

void TMSEndpointWebmethods::CommitTarget()
{
    if (!Target)
        return;
    // Target is moved out first, so the wanted methods stay alive in the local list while Items is
    // rebuilt. It also leaves Target null, and the next GetAlterList finds nothing pending.
    std::unique_ptr<TMSEndpointWebmethods> target = std::move(Target);
    Items.clear();
    for (const auto &wanted : target->Items) {
        TMSEndpointWebmethod *m = Add();
        m->Assign(*wanted);
        m->LoadedAlias = m->Alias;
        m->ChangeState = 0;
    }
}

// ---- SOAP ------------------------------------------------------------------

std::unique_ptr<TMSEnpointConnection> TMSEndpointSoap::NewOfSameClass() const
{
    return std::make_unique<TMSEndpointSoap>();
}

void TMSEndpointSoap::Assign(const TMSEnpointConnection *source)
{
    const auto *s = sameClass<TMSEndpointSoap>(this, source);
    if (!s)
        RefuseAssign(source);
    copyBase(*this, *s);
    WebMethods.Assign(s->WebMethods);
    BatchesEnabled = s->BatchesEnabled;
    SessionsEnabled = s->SessionsEnabled;
    Wsdl = s->Wsdl;
    LoginTypeMixed = s->LoginTypeMixed;
    SessionTimeout = s->SessionTimeout;
    DefaultDatabase = s->DefaultDatabase;
    DefaultNamespace = s->DefaultNamespace;
    SchemaStandard = s->SchemaStandard;
    CharsetSql = s->CharsetSql;
    HeaderLimit = s->HeaderLimit;
    ChangeMarks = s->ChangeMarks;
}

QString TMSEndpointSoap::GetSelectSQL() const
{
    return QStringLiteral(
               "SELECT is_sql_language_enabled, wsdl_generator_procedure, default_database, "
               "default_namespace, default_result_schema, is_xml_charset_enforced, is_session_enabled, "
               "session_timeout, login_type, header_limit FROM sys.soap_endpoints WHERE name = %1 ")
        .arg(QuoteStringLiteralW(EndpointName));
}

void TMSEndpointSoap::LoadFromDataSet(const kv::DbRow &row)
{
    BatchesEnabled = row.AsBool(QStringLiteral("is_sql_language_enabled"));
    // Wsdl takes one of three forms: NONE when there is no procedure, DEFAULT for the built-in
    // generator, or else the procedure's name. isDefaultWsdl and wsdlItem rely on them.
    const QString generator = row.AsTrimmedString(QStringLiteral("wsdl_generator_procedure"));
    if (generator.isEmpty())
        Wsdl = QStringLiteral("NONE");
    else if (generator.compare(QLatin1String(kMSDefaultWsdlGenerator), Qt::CaseInsensitive) == 0)
        Wsdl = QStringLiteral("DEFAULT");
    else
        Wsdl = generator;
    DefaultDatabase = row.AsTrimmedString(QStringLiteral("default_database"));
    const QString ns = row.AsTrimmedString(QStringLiteral("default_namespace"));
    const QString defaultNs = QLatin1String(kMSDefaultSoapNamespace);
    if (ns.compare(defaultNs, Qt::CaseInsensitive) == 0 ||
        ns.compare(defaultNs + QLatin1Char('/'), Qt::CaseInsensitive) == 0)
        DefaultNamespace = QStringLiteral("DEFAULT");
    else
        DefaultNamespace = ns;
    SchemaStandard = row.AsInteger(QStringLiteral("default_result_schema")) == 1;
    // The column tells whether the XML character rules are enforced, and CharsetSql is the
    // opposite. A column value of 0 therefore gives true and the script word SQL.
    CharsetSql = !row.AsBool(QStringLiteral("is_xml_charset_enforced"));
    SessionsEnabled = row.AsBool(QStringLiteral("is_session_enabled"));
    SessionTimeout = row.AsInteger(QStringLiteral("session_timeout"));
    LoginTypeMixed = sameWord(row.AsTrimmedString(QStringLiteral("login_type")), "MIXED");
    HeaderLimit = row.AsInteger(QStringLiteral("header_limit"));
    ChangeMarks = 0;
}

void TMSEndpointSoap::Load(TMSHost &host, const QString &name, qint32 id)
{
    // The base Load comes first because it sets EndpointId, by which the web methods are selected;
    // their query does not use the endpoint's name.
    TMSEnpointConnection::Load(host, name, id);
    WebMethods.Load(host, EndpointId);
}

namespace
{

bool isDefaultWsdl(const QString &wsdl)
{
    return sameWord(wsdl, "DEFAULT") ||
           wsdl.compare(QLatin1String(kMSDefaultWsdlGenerator), Qt::CaseInsensitive) == 0;
}

// NONE as the keyword, a procedure as a literal of its name.
QString wsdlItem(const QString &wsdl)
{
    if (wsdl.isEmpty() || sameWord(wsdl, "NONE"))
        return QStringLiteral("WSDL = NONE");
    return QStringLiteral("WSDL = ") + QuoteStringLiteralW(wsdl);
}

} // namespace

void TMSEndpointSoap::GetCreateClause(QString &clause)
{
    clause = QStringLiteral("FOR SOAP (");
    // Stays empty until something follows the opening parenthesis. Web methods bring their own
    // commas between them, so the separator is set by hand after the list.
    QString separator;
    if (WebMethods.Count() > 0) {
        clause += QStringLiteral("\r\n") + WebMethods.GetCreateList();
        separator = QStringLiteral(", ");
    }
    if (BatchesEnabled)
        addItem(clause, separator, QStringLiteral("BATCHES = ENABLED "));
    // The built-in generator is the default and needs no item. An empty Wsdl does not count as
    // default: wsdlItem turns it into WSDL = NONE.
    if (!isDefaultWsdl(Wsdl))
        addItem(clause, separator, wsdlItem(Wsdl));
    if (SessionsEnabled)
        addItem(clause, separator, QStringLiteral("SESSIONS = ENABLED "));
    if (LoginTypeMixed)
        addItem(clause, separator, QStringLiteral("LOGIN_TYPE = MIXED "));
    // 60 is treated as the default and not written, while 300 gives SESSION_TIMEOUT = 300.
    if (SessionTimeout != 60)
        addItem(clause, separator, QStringLiteral("SESSION_TIMEOUT = %1").arg(SessionTimeout));
    if (!DefaultDatabase.isEmpty())
        addItem(clause, separator, QStringLiteral("DATABASE = ") + QuoteStringLiteralW(DefaultDatabase));
    if (!DefaultNamespace.isEmpty())
        addItem(clause, separator,
                sameWord(DefaultNamespace, "DEFAULT")
                    ? QStringLiteral("NAMESPACE = DEFAULT")
                    : QStringLiteral("NAMESPACE = ") + QuoteStringLiteralW(DefaultNamespace));
    if (SchemaStandard)
        addItem(clause, separator, QStringLiteral("SCHEMA = STANDARD"));
    if (CharsetSql)
        addItem(clause, separator, QStringLiteral("CHARACTER_SET = SQL"));
    if (HeaderLimit != 0)
        addItem(clause, separator, QStringLiteral("HEADER_LIMIT = %1").arg(HeaderLimit));
    clause += kClose;
}

void TMSEndpointSoap::GetAlterClause(QString &clause)
{
    if (IsNew) {
        GetCreateClause(clause);
        return;
    }
    clause = QStringLiteral("FOR SOAP (");
    QString separator;
    // This call also sets the ChangeState of the methods, so producing a script is not free of
    // side effects on the object; GetAlterClause cannot be const for the same reason.
    const QString methods = WebMethods.GetAlterList();
    if (!methods.isEmpty()) {
        clause += methods;
        separator = QStringLiteral(", ");
    }
    if (IsChanged(0))
        addItem(clause, separator, QStringLiteral("BATCHES = %1 ").arg(enabledText(BatchesEnabled)));
    if (IsChanged(2)) {
        if (Wsdl.isEmpty()) {
            clause += separator + QStringLiteral("\r\nWSDL = NONE");
            separator = QStringLiteral(", ");
        } else if (!isDefaultWsdl(Wsdl)) {
            addItem(clause, separator, wsdlItem(Wsdl));
        } else {
            addItem(clause, separator, QStringLiteral("WSDL = DEFAULT"));
            // Puts the short word in place of the procedure's long name, the same form that a
            // fresh load would leave in the field.
            Wsdl = QStringLiteral("DEFAULT");
        }
    }
    if (IsChanged(1))
        addItem(clause, separator, QStringLiteral("SESSIONS = %1 ").arg(enabledText(SessionsEnabled)));
    // A timeout of -1 writes no item, even when its mark is set.
    if (IsChanged(3) && SessionTimeout != -1)
        addItem(clause, separator, QStringLiteral("SESSION_TIMEOUT = %1").arg(SessionTimeout));
    // CREATE can leave out an empty database, but here that would keep the old one in force, so
    // DEFAULT is written explicitly. The namespace below works the same way.
    if (IsChanged(4))
        addItem(clause, separator,
                DefaultDatabase.isEmpty()
                    ? QStringLiteral("DATABASE = DEFAULT")
                    : QStringLiteral("DATABASE = ") + QuoteStringLiteralW(DefaultDatabase));
    if (IsChanged(5))
        addItem(clause, separator,
                DefaultNamespace.isEmpty() || sameWord(DefaultNamespace, "DEFAULT")
                    ? QStringLiteral("NAMESPACE = DEFAULT")
                    : QStringLiteral("NAMESPACE = ") + QuoteStringLiteralW(DefaultNamespace));
    if (IsChanged(6))
        addItem(clause, separator,
                QStringLiteral("SCHEMA = %1")
                    .arg(SchemaStandard ? QStringLiteral("STANDARD") : QStringLiteral("NONE")));
    if (IsChanged(7))
        addItem(clause, separator,
                QStringLiteral("CHARACTER_SET = %1")
                    .arg(CharsetSql ? QStringLiteral("SQL") : QStringLiteral("XML")));
    clause += kClose;
}

// ---- Service Broker and mirroring ------------------------------------------

void TMSEndpointEncryption::FromCode(int code)
{
    // One code carries both the algorithm and how strict the encryption is, so two switches each
    // take their half. Code 6 gives "AES RC4" with REQUIRED, and code 8 the same algorithms with
    // SUPPORTED. The order of the two names is kept as the order of preference.
    AlgorithmCode = code;
    switch (code) {
    case 1:
    case 3:
        Algorithm = kRc4;
        break;
    case 2:
    case 4:
        Algorithm = QStringLiteral("AES");
        break;
    case 5:
    case 7:
        Algorithm = QStringLiteral("RC4 AES");
        break;
    case 6:
    case 8:
        Algorithm = QStringLiteral("AES RC4");
        break;
    default:
        Algorithm.clear();
        break;
    }
    switch (code) {
    case 0:
        Encryption = kDisabled;
        break;
    case 1:
    case 2:
    case 5:
    case 6:
        Encryption = kRequired;
        break;
    // Codes 3, 4, 7 and 8 arrive here, and so does a code outside 0 to 8, which then has SUPPORTED
    // with an empty algorithm.
    default:
        Encryption = QStringLiteral("SUPPORTED");
        break;
    }
}

namespace
{

// Joins master's certificates, so that the certificate of the endpoint's
// authentication is known by name.
QString certificateJoin(const char *alias)
{
    // The outer join keeps the endpoint's row when it uses no certificate; certificate_name is
    // NULL then. The closing space matters, since the callers put WHERE directly after this text.
    return QStringLiteral(
               "LEFT OUTER JOIN master.sys.certificates c ON c.certificate_id = %1.certificate_id ")
        .arg(QLatin1String(alias));
}

QString windowsMethodOf(int code)
{
    // The three methods repeat in three ranges: 1 to 3 for Windows alone, 5 to 7 for Windows
    // before a certificate, 8 to 10 for a certificate before Windows. Code 4 is the certificate
    // alone and so gives an empty name.
    switch (code) {
    case 1:
    case 5:
    case 8:
        return QStringLiteral("NTLM");
    case 2:
    case 6:
    case 9:
        return QStringLiteral("KERBEROS");
    case 3:
    case 7:
    case 10:
        return kNegotiate;
    default:
        return QString();
    }
}

// The certificate is a part of the AUTHENTICATION item and not an item of its own, so it starts a
// new line but brings no comma.
QString certificateLine(const QString &name)
{
    return kItem + QStringLiteral("CERTIFICATE ") + QuoteName(name);
}

} // namespace

std::unique_ptr<TMSEnpointConnection> TMSEndpointServiceBroker::NewOfSameClass() const
{
    return std::make_unique<TMSEndpointServiceBroker>();
}

void TMSEndpointServiceBroker::Assign(const TMSEnpointConnection *source)
{
    const auto *s = sameClass<TMSEndpointServiceBroker>(this, source);
    if (!s)
        RefuseAssign(source);
    copyBase(*this, *s);
    AuthKind = s->AuthKind;
    CertificateName = s->CertificateName;
    WindowsMethod = s->WindowsMethod;
    Encryption = s->Encryption;
    AlgorithmCode = s->AlgorithmCode;
    Algorithm = s->Algorithm;
    ForwardingEnabled = s->ForwardingEnabled;
    ForwardSize = s->ForwardSize;
    ChangeMarks = s->ChangeMarks;
}

QString TMSEndpointServiceBroker::GetSelectSQL() const
{
    // Both joined views have a name column, so the columns carry their table alias, and the
    // certificate's name is returned as certificate_name for LoadFromDataSet.
    return QStringLiteral(
               "SELECT sbe.is_message_forwarding_enabled, sbe.message_forwarding_size, sbe.certificate_id, "
               "sbe.encryption_algorithm, sbe.connection_auth, c.name AS certificate_name "
               "FROM sys.service_broker_endpoints sbe %1WHERE sbe.name = %2 ")
        .arg(certificateJoin("sbe"), QuoteStringLiteralW(EndpointName));
}

void TMSEndpointServiceBroker::LoadFromDataSet(const kv::DbRow &row)
{
    const int auth = row.AsInteger(QStringLiteral("connection_auth"));
    // AuthKind records which methods are used and in what order: 0 Windows, 1 certificate, 2
    // Windows then certificate, 3 certificate then Windows. Code 9 gives kind 3 with KERBEROS,
    // which AuthenticationPart writes as CERTIFICATE followed by WINDOWS KERBEROS. A code outside
    // 1 to 10 leaves the kind as it was.
    if (auth >= 1 && auth <= 3)
        AuthKind = 0;
    else if (auth == 4)
        AuthKind = 1;
    else if (auth >= 5 && auth <= 7)
        AuthKind = 2;
    else if (auth >= 8 && auth <= 10)
        AuthKind = 3;
    WindowsMethod = windowsMethodOf(auth);
    TMSEndpointEncryption e;
    e.FromCode(row.AsInteger(QStringLiteral("encryption_algorithm")));
    Encryption = e.Encryption;
    AlgorithmCode = e.AlgorithmCode;
    Algorithm = e.Algorithm;
    ForwardingEnabled = row.AsBool(QStringLiteral("is_message_forwarding_enabled"));
    ForwardSize = row.AsInteger(QStringLiteral("message_forwarding_size"));
    CertificateName = row.AsTrimmedString(QStringLiteral("certificate_name"));
    ChangeMarks = 0;
}

QString TMSEndpointServiceBroker::AuthenticationPart(bool forCreate) const
{
    const QString windows = kItem + QStringLiteral("WINDOWS ") + WindowsMethod;
    const QString certificate = certificateLine(CertificateName);
    switch (AuthKind) {
    case 1:
        return certificate;
    case 2:
        return windows + certificate;
    case 3:
        return certificate + windows;
    default:
        // Windows with NEGOTIATE is the default, so a CREATE can do without it. An ALTER has to
        // spell it out, or a change back to it would have no effect.
        return forCreate && WindowsMethod == kNegotiate ? QString() : windows;
    }
}

void TMSEndpointServiceBroker::GetCreateClause(QString &clause)
{
    clause = QStringLiteral("FOR SERVICE_BROKER (");
    QString separator;
    if (!CertificateName.isEmpty() || (!WindowsMethod.isEmpty() && WindowsMethod != kNegotiate)) {
        const QString part = AuthenticationPart(true);
        // The part is empty for kind 0 with NEGOTIATE, a case that gets this far when a
        // certificate name is set. Without the test the clause would contain AUTHENTICATION = with
        // nothing after it.
        if (!part.isEmpty()) {
            clause += QStringLiteral("AUTHENTICATION = ") + part;
            separator = QStringLiteral(", ");
        }
    }
    // REQUIRED with RC4 is the one pair treated as the default. Encryption code 1 thus writes
    // nothing, and code 2 writes ENCRYPTION = REQUIRED with ALGORITHM AES.
    if (Encryption != kRequired || Algorithm != kRc4)
        addItem(clause, separator, encryptionItem(Encryption, Algorithm));
    if (ForwardingEnabled) {
        addItem(clause, separator, QStringLiteral("MESSAGE_FORWARDING = ENABLED"));
        // The size is written only together with enabled forwarding, and 0 leaves it to the
        // server.
        if (ForwardSize != 0)
            addItem(clause, separator, QStringLiteral("MESSAGE_FORWARD_SIZE = %1").arg(ForwardSize));
    }
    clause += kClose;
}

void TMSEndpointServiceBroker::GetAlterClause(QString &clause)
{
    if (IsNew) {
        GetCreateClause(clause);
        return;
    }
    clause = QStringLiteral("FOR SERVICE_BROKER (");
    QString separator;
    // Three marks lead to the same item: a change in one part of the authentication restates all
    // of it from the current fields.
    if (IsChanged(0) || IsChanged(1) || IsChanged(2)) {
        clause += QStringLiteral("AUTHENTICATION = ") + AuthenticationPart(false);
        separator = QStringLiteral(", ");
    }
    if (IsChanged(6))
        addItem(clause, separator, encryptionItem(Encryption, Algorithm));
    if (IsChanged(4))
        addItem(clause, separator, QStringLiteral("MESSAGE_FORWARDING = ") + enabledText(ForwardingEnabled));
    if (IsChanged(5) && ForwardSize != -1)
        addItem(clause, separator, QStringLiteral("MESSAGE_FORWARD_SIZE = %1").arg(ForwardSize));
    clause += kClose;
}

std::unique_ptr<TMSEnpointConnection> TMSEndpointDatabaseMirroring::NewOfSameClass() const
{
    return std::make_unique<TMSEndpointDatabaseMirroring>();
}

void TMSEndpointDatabaseMirroring::Assign(const TMSEnpointConnection *source)
{
    const auto *s = sameClass<TMSEndpointDatabaseMirroring>(this, source);
    if (!s)
        RefuseAssign(source);
    copyBase(*this, *s);
    ConnectionAuth = s->ConnectionAuth;
    WindowsMethod = s->WindowsMethod;
    CertificateName = s->CertificateName;
    Encryption = s->Encryption;
    AlgorithmCode = s->AlgorithmCode;
    Algorithm = s->Algorithm;
    Role = s->Role;
    ChangeMarks = s->ChangeMarks;
}

QString TMSEndpointDatabaseMirroring::GetSelectSQL() const
{
    // Both values go in through one arg() call, which fills the markers in a single pass, so an
    // endpoint name that happens to contain %1 is left as it is.
    return QStringLiteral(
               "SELECT sdm.role_desc, sdm.is_encryption_enabled, sdm.connection_auth, sdm.certificate_id, "
               "sdm.encryption_algorithm, c.name AS certificate_name "
               "FROM sys.database_mirroring_endpoints sdm %1WHERE sdm.name = %2 ")
        .arg(certificateJoin("sdm"), QuoteStringLiteralW(EndpointName));
}

void TMSEndpointDatabaseMirroring::LoadFromDataSet(const kv::DbRow &row)
{
    ConnectionAuth = row.AsInteger(QStringLiteral("connection_auth"));
    if (ConnectionAuth >= 1 && ConnectionAuth <= 3)
        WindowsMethod = windowsMethodOf(ConnectionAuth);
    TMSEndpointEncryption e;
    e.FromCode(row.AsInteger(QStringLiteral("encryption_algorithm")));
    Encryption = e.Encryption;
    AlgorithmCode = e.AlgorithmCode;
    Algorithm = e.Algorithm;
    Role = row.AsTrimmedString(QStringLiteral("role_desc"));
    CertificateName = row.AsTrimmedString(QStringLiteral("certificate_name"));
    ChangeMarks = 0;
}

void TMSEndpointDatabaseMirroring::GetCreateClause(QString &clause)
{
    clause = QStringLiteral("FOR DATABASE_MIRRORING  (");
    QString separator;
    // Without a certificate and with NEGOTIATE the default authentication applies, and the item is
    // left out.
    if (!CertificateName.isEmpty() || WindowsMethod != kNegotiate) {
        clause += QStringLiteral("AUTHENTICATION = ");
        clause += CertificateName.isEmpty() ? kItem + QStringLiteral("WINDOWS ") + WindowsMethod
                                            : certificateLine(CertificateName);
        separator = QStringLiteral(", ");
    }
    if (Encryption != kRequired || Algorithm != kRc4)
        addItem(clause, separator, encryptionItem(Encryption, Algorithm));
    // ROLE has no condition, so this clause always holds at least one item.
    addItem(clause, separator, QStringLiteral("ROLE = %1 ").arg(Role));
    clause += kClose;
}

void TMSEndpointDatabaseMirroring::GetAlterClause(QString &clause)
{
    if (IsNew) {
        GetCreateClause(clause);
        return;
    }
    clause = QStringLiteral("FOR DATABASE_MIRRORING  ( ");
    QString separator;
    const QString windows = kItem + QStringLiteral("WINDOWS ") + QLatin1Char(' ') + WindowsMethod;
    if (IsChanged(0) || IsChanged(1)) {
        // One AUTHENTICATION item; with both marks Windows first, then the
        // certificate, which the server takes as one clause.
        clause += QStringLiteral("AUTHENTICATION = ");
        if (IsChanged(0) && IsChanged(1))
            clause += windows + QStringLiteral(" CERTIFICATE ") + QuoteName(CertificateName);
        else if (IsChanged(0))
            clause += windows;
        else
            clause += certificateLine(CertificateName);
        separator = QStringLiteral(", ");
    }
    // Two marks share one item, because the algorithm can only be written as a part of ENCRYPTION.
    if (IsChanged(2) || IsChanged(3))
        addItem(clause, separator, encryptionItem(Encryption, Algorithm));
    if (IsChanged(4))
        addItem(clause, separator, QStringLiteral("ROLE = %1 ").arg(Role));
    clause += kClose;
}

// ---- Endpoints -------------------------------------------------------------

namespace
{

// SetName uses this to stop a rename as it is made, and GetScript to stop one that is pending in
// NewName.
[[noreturn]] void refuseRename(const QString &name)
{
    throw EMSHostObjectError(
        QStringLiteral(
            "The endpoint '%1' cannot be renamed: ALTER ENDPOINT cannot rename, and a drop would take "
            "its permissions with it.")
            .arg(name));
}

// NewOfSameClass picks the class of the source, so the copy's Assign passes its class test. The
// result is a separate object, and two endpoints do not share settings.
std::unique_ptr<TMSEnpointConnection> copyOf(const std::unique_ptr<TMSEnpointConnection> &source)
{
    if (!source)
        return nullptr;
    std::unique_ptr<TMSEnpointConnection> copy = source->NewOfSameClass();
    copy->Assign(source.get());
    return copy;
}

// A T-SQL payload has no settings object to write its clause, so this fixed text with an empty
// option list is added wherever PayloadKind is 1.
const QString kTsqlPayload = QStringLiteral("\r\nFOR TSQL (\r\n)");

} // namespace

QString TMSEndpoint::StateName(int state)
{
    switch (state) {
    case 1:
        return QStringLiteral("STOPPED");
    case 2:
        return QStringLiteral("DISABLED");
    default:
        return QStringLiteral("STARTED");
    }
}

void TMSEndpoint::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *e = dynamic_cast<const TMSEndpoint *>(source)) {
        // Assigning an endpoint to itself would otherwise replace its settings objects with copies
        // and leave pointers to the old ones dangling.
        if (e == this)
            return;
        State = e->State;
        EndpointId = e->EndpointId;
        ProtocolKind = e->ProtocolKind;
        PayloadKind = e->PayloadKind;
        IsAdminEndpoint = e->IsAdminEndpoint;
        ChangeMarks = e->ChangeMarks;
        Protocol = copyOf(e->Protocol);
        Payload = copyOf(e->Payload);
    }
}

void TMSEndpoint::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    IsAdminEndpoint = row.AsBool(QStringLiteral("is_admin_endpoint"));
    // Has to be set before the settings are loaded below, since they are given this id and the web
    // methods are selected by it.
    EndpointId = row.AsInteger(QStringLiteral("id"));
    ChangeMarks = 0;
    TMSHost &host = RequireHost();

    const int protocol = row.AsInteger(QStringLiteral("protocol"));
    // Dropped before the code is examined, so a reload that finds a protocol without settings does
    // not keep the old object.
    Protocol.reset();
    // The kinds count from 0 and the server's codes from 1: code 2 gives kind 1 and TCP settings.
    // Codes 3 to 5 set a kind but get no settings object, and a code outside 1 to 5 leaves the
    // kind unchanged.
    if (protocol >= 1 && protocol <= 5)
        ProtocolKind = qint16(protocol - 1);
    if (protocol == 1)
        Protocol = std::make_unique<TMSEndpointHttp>();
    else if (protocol == 2)
        Protocol = std::make_unique<TMSEndpointTcp>();
    if (Protocol)
        Protocol->Load(host, GetDisplayName(), EndpointId);

    const int type = row.AsInteger(QStringLiteral("type"));
    Payload.reset();
    // The same shift applies here: type 2 becomes PayloadKind 1, the T-SQL payload, which has no
    // settings object and is scripted from kTsqlPayload.
    if (type >= 1 && type <= 4)
        PayloadKind = qint16(type - 1);
    if (type == 1)
        Payload = std::make_unique<TMSEndpointSoap>();
    else if (type == 3)
        Payload = std::make_unique<TMSEndpointServiceBroker>();
    else if (type == 4)
        Payload = std::make_unique<TMSEndpointDatabaseMirroring>();
    if (Payload)
        Payload->Load(host, GetDisplayName(), EndpointId);

    const int state = row.AsInteger(QStringLiteral("state"));
    if (state >= 0 && state <= 2)
        State = qint16(state);
}

QString TMSEndpoint::BuiltInNote(const QString &statement, const QString &name)
{
    return MSStatementNote::Note(statement, QStringLiteral("built-in endpoint"), name,
                                 QStringLiteral("the server makes its built-in endpoints, which cannot be "
                                                "created or dropped"));
}

void TMSEndpoint::GetCreateScript(QString &script)
{
    if (IsSystemObject()) {
        script = BuiltInNote(QStringLiteral("CREATE ENDPOINT"), GetDisplayName());
        return;
    }
    script = QStringLiteral("CREATE ENDPOINT %1 ").arg(QuoteName(GetDisplayName()));
    // The server creates an endpoint as STOPPED when STATE is missing, so only the other two
    // states are written.
    if (State != 1)
        script += kItem + QStringLiteral("STATE = ") + StateName(State);
    QString clause;
    if (Protocol) {
        Protocol->GetCreateClause(clause);
        script += QStringLiteral("\r\n") + clause;
    }
    if (Payload) {
        Payload->GetCreateClause(clause);
        script += QStringLiteral("\r\n") + clause;
    } else if (PayloadKind == 1) {
        script += kTsqlPayload;
    }
    script += QStringLiteral("\r\nGO");
}

void TMSEndpoint::GetScript(bool &useTransaction, QString &script)
{
    // CREATE and ALTER ENDPOINT reconfigure the server's listeners; they
    // run outside a transaction.
    useTransaction = false;
    script.clear();
    if (IsNew) {
        GetCreateScript(script);
        return;
    }
    // The script was cleared above, so an endpoint without changes yields empty text.
    if (!GetModified())
        return;
    // The ALTER statement names the endpoint by Name and has no place for a new one, so a pending
    // rename must be refused here; otherwise it would be lost without notice.
    if (!NewName.isEmpty() && NewName != Name)
        refuseRename(Name);
    // Bit 0 of ChangeMarks stands for the state, and masking it out shows whether anything else is
    // marked: 1 leaves 0 and passes, 3 leaves 2 and is refused. Changes in the settings objects
    // are refused as well, before any text is written.
    if (IsSystemObject()) {
        // Of a built-in endpoint only the state changes.
        if ((Protocol && Protocol->HasChanges()) || (Payload && Payload->HasChanges()) ||
            (ChangeMarks & ~1u) != 0)
            throw EMSHostObjectError(
                QStringLiteral("The endpoint '%1' is built into the server: only its state can be changed.")
                    .arg(Name));
        if (IsChanged(0))
            script = QStringLiteral("ALTER ENDPOINT %1 ").arg(QuoteName(Name)) + kItem +
                     QStringLiteral("STATE = ") + StateName(State) + QStringLiteral("\r\nGO");
        return;
    }
    script = QStringLiteral("ALTER ENDPOINT %1 ").arg(QuoteName(Name));
    if (IsChanged(0))
        script += kItem + QStringLiteral("STATE = ") + StateName(State);
    QString clause;
    // The protocol clause is added even if only the state changed; for TCP it then restates the
    // port.
    if (Protocol) {
        Protocol->GetAlterClause(clause);
        script += QStringLiteral("\r\n") + clause;
    }
    if (Payload) {
        Payload->GetAlterClause(clause);
        script += QStringLiteral("\r\n") + clause;
    } else if (PayloadKind == 1) {
        script += kTsqlPayload;
    }
    script += QStringLiteral("\r\nGO");
}

void TMSEndpoint::SetName(const QString &value)
{
    // A new endpoint does not exist on the server yet and can take any name. For an existing one
    // only setting the name it already has goes through.
    if (!IsNew && value != Name)
        refuseRename(Name);
    TMSBaseHostItem::SetName(value);
}

bool TMSEndpoint::GetModified() const
{
    // Edits to the settings leave their marks there and not in the endpoint, so both objects are
    // asked. If they were not, GetScript would return early with an empty script.
    return TMSBaseHostItem::GetModified() || ChangeMarks != 0 || (Protocol && Protocol->HasChanges()) ||
           (Payload && Payload->HasChanges());
}

void TMSEndpoint::SetModified(bool value)
{
    TMSBaseHostItem::SetModified(value);
    // Setting true cannot tell which item changed, so it marks nothing here. Setting false must
    // clear all three sets of marks, or GetModified would go on answering true.
    if (value)
        return;
    ChangeMarks = 0;
    if (Protocol)
        Protocol->ClearChanges();
    if (Payload)
        Payload->ClearChanges();
}

void TMSEndpoint::Apply()
{
    TMSBaseHostItem::Apply();
    for (TMSEnpointConnection *settings : {Protocol.get(), Payload.get()}) {
        if (!settings)
            continue;
        // From now on the settings count as existing on the server, and the next GetAlterClause
        // goes by marks instead of writing the CREATE clause. The name is passed on because their
        // queries select by it.
        settings->IsNew = false;
        settings->EndpointName = Name;
        settings->EndpointId = EndpointId;
        settings->ClearChanges();
    }
    // The cast gives null for the other payloads and for none at all. Without the commit, the next
    // ALTER script would repeat the same web method actions.
    if (auto *soap = dynamic_cast<TMSEndpointSoap *>(Payload.get()))
        soap->WebMethods.CommitTarget();
}

QString TMSEndpoints::GetSelectSQL(const QString &name, bool refresh)
{
    // The alias id has to stay, since LoadFromDataSet reads the endpoint's id under that name.
    const QString sql = QStringLiteral(
        "SELECT name, endpoint_id as id, protocol, type, state, is_admin_endpoint FROM sys.endpoints ");
    // An empty name selects all endpoints in name order; otherwise only the named one is read.
    if (name.isEmpty())
        return sql + QStringLiteral(" ORDER BY name ");
    return sql + QStringLiteral(" WHERE name = ") + QuoteStringLiteralW(name);
}

QString TMSEndpoints::GetDropScript(int index)
{
    // A built-in endpoint cannot be dropped, so a note takes the place of the statement. Both
    // texts use Name, the name known to the server, and not a pending NewName.
    if (GetItem(index)->IsSystemObject())
        return TMSEndpoint::BuiltInNote(QStringLiteral("DROP ENDPOINT"), GetItem(index)->Name);
    return QStringLiteral("DROP ENDPOINT %1 \r\nGO").arg(QuoteName(GetItem(index)->Name));
}

QString TMSEndpoints::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}
