// Connection-string keys over the settings record, the provider table and
// choice, and the probes of the server's version and identity.

#include "mssql/MSSQLConnection.h"

#include "platform/OdbcConnection.h"
#include "platform/Reflection.h"

#include <QLocale>
#include <QRegularExpression>
#include <atomic>
#include <mutex>

// ---- Connection-string keys ------------------------------------------------

namespace
{

enum class Key {
    DataSource,
    InitialCatalog,
    UserId,
    Password,
    IntegratedSecurity,
    Provider,
    Ignored,
    Unknown
};

Key keyOf(const QString &key)
{
    static const std::pair<const char *, Key> keys[] = {
        {"Data Source", Key::DataSource},
        {"Initial Catalog", Key::InitialCatalog},
        {"User ID", Key::UserId},
        {"Password", Key::Password},
        {"Integrated Security", Key::IntegratedSecurity},
        {"Provider", Key::Provider},
        {"Persist Security Info", Key::Ignored},
        {"DataTypeCompatibility", Key::Ignored},
    };
    const QString k = key.trimmed();
    for (const auto &[name, value] : keys)
        if (k.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return value;
    return Key::Unknown;
}

QString dataSourceOf(const kv::DbConnectionSettings &s)
{
    QString text = s.host;
    if (!s.instance.isEmpty())
        text += QLatin1Char('\\') + s.instance;
    if (s.port > 0)
        text += QLatin1Char(',') + QString::number(s.port);
    return text;
}

void setDataSource(kv::DbConnectionSettings &s, const QString &value)
{
    QString text = value.trimmed();
    int port = 0;
    const qsizetype comma = text.lastIndexOf(QLatin1Char(','));
    if (comma >= 0) {
        bool ok = false;
        port = text.mid(comma + 1).trimmed().toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            throw EMSConnectionStringError(
                QStringLiteral("The server name \"%1\" has no valid port number after the comma.").arg(text));
        text = text.left(comma).trimmed();
    }
    QString instance;
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        instance = text.mid(slash + 1).trimmed();
        text = text.left(slash).trimmed();
    }
    s.host = text;
    s.instance = instance;
    s.port = port;
}

QString providerOf(const kv::DbConnectionSettings &s)
{
    for (int p = 1; p < kMSOleDBProviderCount; ++p) {
        const TMSProviderInfo &info = ProviderInfo(TMSOleDBProvider(p));
        if (s.tdsVersion == QLatin1String(info.tdsVersion))
            return QString::fromLatin1(info.name);
    }
    return QString();
}

} // namespace

kv::DbConnectionSettings BuildConnectionString(bool winAuth, const QString &host, const QString &database,
                                               const QString &login, const QString &password)
{
    kv::DbConnectionSettings s;
    setDataSource(s, host);
    s.database = database;
    if (winAuth) {
        s.integratedSecurity = true;
    } else if (!login.isEmpty()) {
        s.login = login;
        s.password = password;
    }
    return s;
}

QString GetConnectionStringValue(const kv::DbConnectionSettings &s, const QString &key)
{
    switch (keyOf(key)) {
    case Key::DataSource:
        return dataSourceOf(s);
    case Key::InitialCatalog:
        return s.database;
    case Key::UserId:
        return s.login;
    case Key::Password:
        return s.password;
    case Key::IntegratedSecurity:
        return s.integratedSecurity ? QStringLiteral("SSPI") : QString();
    case Key::Provider:
        return providerOf(s);
    case Key::Ignored:
    case Key::Unknown:
        break;
    }
    return QString();
}

QString GetConnectionStringValue(const kv::DbConnection &connection, const QString &key)
{
    return GetConnectionStringValue(connection.Settings(), key);
}

void SetConnectionStringValue(kv::DbConnectionSettings &s, const QString &key, const QString &value)
{
    switch (keyOf(key)) {
    case Key::DataSource:
        setDataSource(s, value);
        break;
    case Key::InitialCatalog:
        s.database = value;
        break;
    case Key::UserId:
        s.login = value;
        break;
    case Key::Password:
        s.password = value;
        break;
    case Key::IntegratedSecurity:
        if (!value.isEmpty() && value != QLatin1String("SSPI"))
            throw EMSConnectionStringError(
                QStringLiteral("Integrated Security takes only the value SSPI, not \"%1\".").arg(value));
        s.integratedSecurity = !value.isEmpty();
        break;
    case Key::Provider: {
        if (value.isEmpty()) {
            s.tdsVersion.clear();
            break;
        }
        const TMSOleDBProvider provider = ProviderIndex(value.trimmed());
        if (provider == msodpDefault)
            throw EMSConnectionStringError(QStringLiteral("Unknown provider \"%1\".").arg(value));
        const TMSProviderInfo &info = ProviderInfo(provider);
        s.driver = QString::fromLatin1(info.driver);
        s.tdsVersion = QString::fromLatin1(info.tdsVersion);
        break;
    }
    case Key::Ignored:
        break;
    case Key::Unknown:
        // The key is not shown: it may be part of a value typed in the wrong place.
        throw EMSConnectionStringError(QStringLiteral("The connection setting key is not supported."));
    }
}

void SetConnectionStringValue(kv::DbConnection &connection, const QString &key, const QString &value)
{
    kv::DbConnectionSettings s = connection.Settings();
    SetConnectionStringValue(s, key, value);
    connection.SetSettings(s);
}

// ---- Providers -------------------------------------------------------------

namespace
{

const TMSProviderInfo kProviders[kMSOleDBProviderCount] = {
    {"", -1, "FreeTDS", ""},
    {"SQLOLEDB", 8, "FreeTDS", "7.1"},
    {"SQLNCLI", 9, "FreeTDS", "7.2"},
    {"SQLNCLI10", 10, "FreeTDS", "7.3"},
    {"SQLNCLI11", 11, "FreeTDS", "7.4"},
};

std::once_flag g_detectOnce;
quint8 g_detected = 0;           // bit n: provider n installed
std::atomic<int> g_override{-1}; // a set given by SetInstalledProviders, -1: none

quint8 installedMask()
{
    const int forced = g_override.load();
    if (forced >= 0)
        return quint8(forced);
    DetectInstalledProviders();
    return g_detected;
}

quint8 bitOf(TMSOleDBProvider p)
{
    return quint8(1u << p);
}

} // namespace

const TMSProviderInfo &ProviderInfo(TMSOleDBProvider provider)
{
    const int index = int(provider);
    return kProviders[index >= 0 && index < kMSOleDBProviderCount ? index : 0];
}

QString ProviderName(TMSOleDBProvider provider)
{
    return QString::fromLatin1(ProviderInfo(provider).name);
}

void DetectInstalledProviders()
{
    std::call_once(g_detectOnce, [] {
        quint8 mask = 0;
        try {
            const QStringList drivers = kv::RegisteredOdbcDrivers();
            for (int p = 1; p < kMSOleDBProviderCount; ++p)
                if (drivers.contains(QLatin1String(kProviders[p].driver), Qt::CaseInsensitive))
                    mask |= bitOf(TMSOleDBProvider(p));
        } catch (...) {
            mask = 0;
        }
        g_detected = mask;
    });
}

void SetInstalledProviders(std::initializer_list<TMSOleDBProvider> providers)
{
    quint8 mask = 0;
    for (TMSOleDBProvider p : providers)
        if (p != msodpDefault)
            mask |= bitOf(p);
    g_override.store(mask);
}

void ResetInstalledProviders()
{
    g_override.store(-1);
}

bool IsProviderInstalled(TMSOleDBProvider provider)
{
    if (provider == msodpDefault)
        return true;
    return (installedMask() & bitOf(provider)) != 0;
}

QString DefaultOleDbProvider()
{
    for (int p = msodpNativeClient11; p >= msodpSQLOLEDB; --p)
        if (IsProviderInstalled(TMSOleDBProvider(p)))
            return ProviderName(TMSOleDBProvider(p));
    return ProviderName(msodpSQLOLEDB);
}

TMSOleDBProvider ProviderIndex(const QString &providerText)
{
    const qsizetype dot = providerText.lastIndexOf(QLatin1Char('.'));
    const QString prefix = dot >= 1 ? providerText.left(dot) : QString();
    TMSOleDBProvider result = msodpDefault;
    for (int p = 0; p < kMSOleDBProviderCount; ++p) {
        const QString name = ProviderName(TMSOleDBProvider(p));
        if (name.compare(providerText, Qt::CaseInsensitive) == 0)
            return TMSOleDBProvider(p);
        if (!prefix.isEmpty() && name.compare(prefix, Qt::CaseInsensitive) == 0)
            result = TMSOleDBProvider(p);
    }
    return result;
}

QString ProviderForServerVersion(int serverVersion)
{
    QString result;
    for (int p = msodpNativeClient11; p >= msodpSQLOLEDB; --p) {
        if (!result.isEmpty() && (serverVersion == 0 || serverVersion > kProviders[p].nativeVersion))
            break;
        if (IsProviderInstalled(TMSOleDBProvider(p)))
            result = ProviderName(TMSOleDBProvider(p));
    }
    return result.isEmpty() ? ProviderName(msodpSQLOLEDB) : result;
}

void UseSqlOledbForOldServer(kv::DbConnection &connection, int serverVersion)
{
    const QString provider = GetConnectionStringValue(connection, QStringLiteral("Provider"));
    if (!provider.left(7).startsWith(QLatin1String("SQLNCLI"), Qt::CaseInsensitive) ||
        IsServer2005OrLater(serverVersion) || !IsProviderInstalled(msodpSQLOLEDB))
        return;
    CloseConnectionToMaster(connection);
    SetConnectionStringValue(connection, QStringLiteral("Provider"), ProviderName(msodpSQLOLEDB));
    connection.Open();
}

QList<TMSOleDBProvider> ProviderTryOrder(const QString &currentProvider)
{
    const TMSOleDBProvider a = ProviderIndex(currentProvider);
    QList<TMSOleDBProvider> order;
    auto add = [&](int p) {
        if (IsProviderInstalled(TMSOleDBProvider(p)))
            order << TMSOleDBProvider(p);
    };
    if (a != msodpDefault) {
        for (int p = a; p <= msodpNativeClient11; ++p)
            add(p);
        for (int p = a - 1; p >= msodpSQLOLEDB; --p)
            add(p);
    } else {
        for (int p = msodpNativeClient11; p >= msodpSQLOLEDB; --p)
            add(p);
    }
    if (order.isEmpty())
        order << (a != msodpDefault ? a : msodpSQLOLEDB);
    return order;
}

namespace
{

// The server's answers to a login whose database cannot be opened: at the
// login (4060), or when the database is set after the connect (911 no such
// database, 916 no access to it).
bool CannotOpenDatabase(const kv::EDbError &e)
{
    for (const kv::DbDiagnostic &d : e.Diagnostics())
        if (d.nativeError == 4060 || d.nativeError == 911 || d.nativeError == 916)
            return true;
    return false;
}

} // namespace

bool OpenWithProviderFallback(kv::DbConnection &connection)
{
    const QString remembered = GetConnectionStringValue(connection, QStringLiteral("Provider"));
    const QList<TMSOleDBProvider> order = ProviderTryOrder(remembered);
    struct Restore {
        kv::DbConnection &connection;
        const QString &provider;
        ~Restore()
        {
            if (!connection.IsOpen()) {
                try {
                    SetConnectionStringValue(connection, QStringLiteral("Provider"), provider);
                } catch (...) {
                }
            }
        }
    } restore{connection, remembered};

    for (qsizetype i = 0; i < order.size(); ++i) {
        if (connection.IsOpen())
            break;
        const QString name = ProviderName(order.at(i));
        if (name.compare(GetConnectionStringValue(connection, QStringLiteral("Provider")),
                         Qt::CaseInsensitive) != 0)
            SetConnectionStringValue(connection, QStringLiteral("Provider"), name);
        // A value the driver cannot take fails the same way with every
        // provider: refuse it once, before any login is tried.
        const QString unsupported = connection.Settings().UnsupportedValue();
        if (!unsupported.isEmpty())
            throw kv::EDbError(QStringLiteral("The %1 contains '}', which the %2 driver cannot take.")
                                   .arg(unsupported, connection.Settings().driver));
        const bool last = i == order.size() - 1;
        try {
            connection.Open();
        } catch (const kv::EDbError &e) {
            // Each refused login counts against lockout policies: one is
            // enough. A login that reached the server but cannot open the
            // database fails the same way with every provider.
            if (last || e.IsLoginFailed() || CannotOpenDatabase(e))
                throw;
        } catch (const Exception &) {
            if (last)
                throw;
        }
    }
    return connection.IsOpen();
}

// ---- Probes ----------------------------------------------------------------

namespace
{

qsizetype nameIndex(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString &entry = list.at(i);
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        const QString entryName = eq < 0 ? entry : entry.left(eq);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TrimCodesUpToBlank(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).unicode() <= ' ')
        --end;
    return text.left(end);
}

// The first column of the first row of a query's first result set, trimmed
// on the right; '' without a row.
QString firstValue(kv::DbConnection &connection, const QString &sql)
{
    const kv::DbBatchResult r = connection.Execute(sql);
    if (r.resultSets.empty() || r.resultSets.front().RowCount() == 0 ||
        r.resultSets.front().ColumnCount() == 0)
        return QString();
    const kv::DbResultSet &set = r.resultSets.front();
    return set.IsNull(0, 0) ? QString() : TrimCodesUpToBlank(set.AsString(0, 0));
}

// The product version in a @@VERSION text: after the first "-", else the
// word that holds the first ".".
QString versionFromText(const QString &full)
{
    QString text = full;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash >= 0) {
        text = text.mid(dash + 1).trimmed();
    } else {
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        if (dot > 0) {
            qsizetype i = dot - 1;
            while (i >= 0 && text.at(i) != QLatin1Char(' '))
                --i;
            text = i >= 0 ? text.mid(i + 1) : QString();
        }
    }
    text = text.trimmed();
    static const QRegularExpression blank(QStringLiteral("\\s"));
    const qsizetype end = text.indexOf(blank);
    return end < 0 ? text : text.left(end);
}

} // namespace

QString NameValue(const QStringList &list, const QString &name)
{
    const qsizetype i = nameIndex(list, name);
    if (i < 0)
        return QString();
    const QString &entry = list.at(i);
    return entry.mid(entry.indexOf(QLatin1Char('=')) + 1);
}

void SetNameValue(QStringList &list, const QString &name, const QString &value)
{
    const qsizetype i = nameIndex(list, name);
    if (value.isEmpty()) {
        if (i >= 0)
            list.removeAt(i);
        return;
    }
    if (i >= 0 && list.at(i).contains(QLatin1Char('=')))
        list[i] = list.at(i).left(list.at(i).indexOf(QLatin1Char('=')) + 1) + value;
    else if (i >= 0)
        list[i] = name + QLatin1Char('=') + value;
    else
        list << name + QLatin1Char('=') + value;
}

int FindVersionNameField(const kv::DbResultSet &set)
{
    int field = set.ColumnIndex(QStringLiteral("Name"));
    if (field < 0)
        field = set.ColumnIndex(QStringLiteral("Nom"));
    if (field >= 0)
        return field;
    for (qsizetype row = 0; row < set.RowCount(); ++row)
        for (int column = 0; column < set.ColumnCount(); ++column)
            if (!set.IsNull(row, column) &&
                set.AsString(row, column)
                        .trimmed()
                        .compare(QLatin1String("ProductName"), Qt::CaseInsensitive) == 0)
                return column;
    return set.ColumnCount() > 1 ? 1 : -1;
}

int FindVersionValueField(const kv::DbResultSet &set)
{
    const int field = set.ColumnIndex(QStringLiteral("Character_value"));
    if (field >= 0)
        return field;
    for (int column = set.ColumnCount() - 1; column >= 0; --column)
        if (kv::DbSqlType::IsText(set.Column(column).sqlType))
            return column;
    return -1;
}

void ReadServerVersionInfo(kv::DbConnection &connection, QStringList &list)
{
    list.clear();
    bool probed = false;
    kv::DbBatchResult msver;
    try {
        msver = connection.Execute(QStringLiteral("EXEC master..xp_msver"));
        probed = true;
    } catch (const Exception &) {
        // Not every login may run it: the fallbacks below answer.
    }
    if (probed && !msver.resultSets.empty()) {
        const kv::DbResultSet &set = msver.resultSets.front();
        const int name = FindVersionNameField(set);
        const int value = FindVersionValueField(set);
        if (name >= 0 && value >= 0)
            for (qsizetype row = 0; row < set.RowCount(); ++row)
                SetNameValue(
                    list, set.IsNull(row, name) ? QString() : TrimCodesUpToBlank(set.AsString(row, name)),
                    set.IsNull(row, value) ? QString() : TrimCodesUpToBlank(set.AsString(row, value)));
    }
    if (probed && nameIndex(list, QStringLiteral("ProductVersion")) >= 0)
        return;

    const QString full = firstValue(connection, QStringLiteral("SELECT @@VERSION"));
    SetNameValue(list, QStringLiteral("FullVersionInfo"), full);
    try {
        SetNameValue(list, QStringLiteral("ProductVersion"),
                     firstValue(connection, QStringLiteral("SELECT SERVERPROPERTY('ProductVersion')")));
    } catch (const Exception &) {
        // Before 2000 there is no SERVERPROPERTY: read the @@VERSION text.
        SetNameValue(list, QStringLiteral("ProductVersion"), versionFromText(full));
        if (NameValue(list, QStringLiteral("ProductVersion")).isEmpty())
            SetNameValue(list, QStringLiteral("ProductVersion"), QStringLiteral("7.00.000"));
    }
}

int MajorVersionOf(const QString &productVersion)
{
    if (productVersion.isEmpty())
        return 0;
    const QString head = productVersion.section(QLatin1Char('.'), 0, 0).trimmed();
    bool ok = false;
    const int major = head.toInt(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(head));
    return major;
}

quint32 WindowsVersionOf(const QString &text)
{
    QString t = text;
    const qsizetype paren = t.indexOf(QLatin1Char('('));
    if (paren >= 0)
        t = t.left(paren);
    t = t.trimmed();
    static const QRegularExpression number(QStringLiteral("^(\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = number.match(t);
    if (!m.hasMatch())
        return 0;
    const quint32 whole = m.captured(1).toUInt();
    const QString fraction = m.captured(2);
    return whole * 10 + (fraction.isEmpty() ? 0 : quint32(fraction.at(0).digitValue()));
}

void ReadConnectionInfo(kv::DbConnection &connection, int serverVersion, QString &login, QString &user,
                        QString &host, QString &instance, QString &defaultSchema)
{
    const bool hasProperties = SupportsServerProperty(serverVersion);
    QString sql = QStringLiteral("SELECT USER AS usr, SYSTEM_USER AS lgn");
    if (hasProperties)
        sql += QStringLiteral(
            ", SERVERPROPERTY('MachineName') AS host, SERVERPROPERTY('InstanceName') AS instance");
    else
        sql += QStringLiteral(", HOST_NAME() AS host");
    const kv::DbBatchResult r = connection.Execute(sql);
    if (!r.resultSets.empty() && r.resultSets.front().RowCount() > 0) {
        const kv::DbRow row(r.resultSets.front(), 0);
        auto text = [&](const char *column) {
            return row.IsNull(QLatin1String(column))
                       ? QString()
                       : TrimCodesUpToBlank(row.AsString(QLatin1String(column)));
        };
        login = text("lgn");
        user = text("usr");
        host = text("host");
        instance = hasProperties ? text("instance") : QString();
    }
    defaultSchema.clear();
    if (SupportsSchemas(serverVersion)) {
        try {
            defaultSchema = firstValue(connection, QStringLiteral("SELECT SCHEMA_NAME() AS sch"));
        } catch (const Exception &) {
        }
    }
}

bool StringListsEqualText(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a.at(i).compare(b.at(i), Qt::CaseInsensitive) != 0)
            return false;
    return true;
}
