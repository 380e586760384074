/*
 * Moves connection settings between objects, the registry and INI files, with HasFeature deciding
 * for most fields whether they take part. Saving writes an empty Password value and passes the
 * password itself to StorePassword, whose message becomes the result. Loading uses a password
 * found in the file or key, and otherwise fetches one by host and login, so those two have to be
 * read first. In the registry the histories have keys of their own beside "Last", which holds the
 * current values.
 */
#include "app/SrvClasses.h"

#include "app/ConnectionSecrets.h"
#include "common/CryptClasses.h"
#include "common/StringListStorage.h"
#include "common/TempFiles.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"

namespace
{

const QString kItemFormat = QStringLiteral("Item_%d");

// Turns "Software\Demo" into "\Software\Demo" and leaves a key that already has the backslash
// alone. LoadHistory counts on that first character.
QString AbsoluteKey(const QString &key)
{
    return key.startsWith(QLatin1Char('\\')) ? key : QLatin1Char('\\') + key;
}

// Values of the current key that read as their default when they are
// missing or of another type.
QString RegString(kv::TRegistry &reg, const QString &name, const QString &defaultValue)
{
    if (!reg.ValueExists(name))
        return defaultValue;
    const kv::TRegDataType type = reg.GetDataType(name);
    if (type != kv::rdString && type != kv::rdExpandString)
        return defaultValue;
    return reg.ReadString(name);
}

int RegInteger(kv::TRegistry &reg, const QString &name, int defaultValue)
{
    if (!reg.ValueExists(name) || reg.GetDataType(name) != kv::rdInteger)
        return defaultValue;
    return reg.ReadInteger(name);
}

bool RegBool(kv::TRegistry &reg, const QString &name, bool defaultValue)
{
    // Any nonzero integer reads as true. The default travels as 1 or 0, so a missing value or one
    // of another type gives it back unchanged.
    return RegInteger(reg, name, defaultValue ? 1 : 0) != 0;
}

void SaveHistory(kv::TRegistry &reg, const QString &key, const TMyLimitedStrings &list)
{
    // The whole key goes first; otherwise a list that shrank from five entries to three would
    // leave two old values behind.
    if (reg.KeyExists(key))
        reg.DeleteKey(key);
    if (!reg.OpenKey(key, true))
        return;
    for (int i = 0; i < list.Count(); ++i)
        reg.WriteString(MRUValueName(kItemFormat, i), list[i]);
    reg.CloseKey();
}

void LoadHistory(const QString &key, TMyLimitedStrings &list)
{
    QStringList values;
    // The loader takes the key without its leading backslash. A key passed in without one would
    // lose the first letter of its name here.
    LoadMRUListFromRegistry(values, key.mid(1));
    // A missing or empty history leaves the list as it was instead of clearing it.
    if (!values.isEmpty())
        list.SetStrings(values);
}

} // namespace

TConnectionPrefs::TConnectionPrefs()
{
    InitDefaultValues();
}

TConnectionPrefs::~TConnectionPrefs() = default;

// Resets only what has a default getter here; Database, Password and the history lists keep their
// contents.
void TConnectionPrefs::InitDefaultValues()
{
    Host = GetDefaultHost();
    Port = GetDefaultPort();
    Login = GetDefaultLogin();
    Protocol = GetDefaultProtocol();
    ConnTimeout = GetDefaultConnTimeout();
    CommandTimeout = GetDefaultCommandTimeout();
}

void TConnectionPrefs::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TConnectionPrefs *>(source);
    // A source of another type, or null, is left to the base class to deal with.
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Keeps the history lists from being assigned from themselves.
    if (other == this)
        return;
    Host = other->Host;
    Port = other->Port;
    Protocol = other->Protocol;
    Database = other->Database;
    Login = other->Login;
    Password = other->Password;
    NTAuth = other->NTAuth;
    Hosts.Assign(other->Hosts);
    Ports.Assign(other->Ports);
    DBList.Assign(other->DBList);
    FontCharset = other->FontCharset;
    ConnTimeout = other->ConnTimeout;
    CommandTimeout = other->CommandTimeout;
    ClientCursor = other->ClientCursor;
    CharSet = other->CharSet;
    SavePassword = other->SavePassword;
}

// Files the password under Host and Login, the same pair that loading uses for the lookup. If
// either changes, a password stored earlier is not found under the new pair. When the feature is
// missing or SavePassword is off, nothing is stored and the result is empty.
QString TConnectionPrefs::StorePassword() const
{
    if (!HasFeature(cfPassword) || !SavePassword)
        return QString();
    return StoreConnectionPassword(Host, Login, Password);
}

QString TConnectionPrefs::SaveConnectionPrefs(kv::TRegistry &reg, const QString &key, bool encrypt)
{
    (void)encrypt;
    const QString root = AbsoluteKey(key);
    if (HasFeature(cfHosts))
        SaveHistory(reg, root + QStringLiteral("\\Hosts"), Hosts);
    if (HasFeature(cfPorts))
        SaveHistory(reg, root + QStringLiteral("\\Ports"), Ports);
    if (HasFeature(cfDBList))
        SaveHistory(reg, root + QStringLiteral("\\DBList"), DBList);

    // "Last" is the current key from here to CloseKey; the writes below name only values and
    // depend on it. The histories come before it because SaveHistory opens and closes keys on the
    // same registry object.
    if (!reg.OpenKey(root + QStringLiteral("\\Last"), true))
        return QString();
    if (HasFeature(cfFontCharset))
        reg.WriteString(QStringLiteral("FontCharset"), FontCharset);
    if (HasFeature(cfCharSet))
        reg.WriteString(QStringLiteral("CharSet"), CharSet);
    if (HasFeature(cfHost))
        reg.WriteString(QStringLiteral("Host"), Host);
    if (HasFeature(cfPort))
        reg.WriteString(QStringLiteral("Port"), Port);
    // The value name comes from a method that loading asks too, so both sides use the same name.
    if (HasFeature(cfDatabase))
        reg.WriteString(GetDatabaseValueName(), Database);
    if (HasFeature(cfLogin))
        reg.WriteString(QStringLiteral("Login"), Login);
    if (HasFeature(cfDataTypeCompatibility))
        reg.WriteBool(QStringLiteral("DataTypeCompatibility"), DataTypeCompatibility);
    // The value stays, empty, so that an older password form is replaced.
    reg.WriteString(QStringLiteral("Password"), QString());
    if (HasFeature(cfNTAuth))
        reg.WriteBool(QStringLiteral("NTAuth"), NTAuth);
    if (HasFeature(cfConnTimeout))
        reg.WriteInteger(QStringLiteral("ConnTimeout"), ConnTimeout);
    if (HasFeature(cfCommandTimeout))
        reg.WriteInteger(QStringLiteral("CommandTimeout"), CommandTimeout);
    if (HasFeature(cfClientCursor))
        reg.WriteBool(QStringLiteral("ClientCursor"), ClientCursor);
    if (HasFeature(cfProtocol))
        reg.WriteString(QStringLiteral("Protocol"), Protocol);
    reg.CloseKey();
    return StorePassword();
}

void TConnectionPrefs::LoadConnectionPrefs(kv::TRegistry &reg, const QString &key, bool decrypt)
{
    const QString root = AbsoluteKey(key);
    if (HasFeature(cfHosts))
        LoadHistory(root + QStringLiteral("\\Hosts"), Hosts);
    if (HasFeature(cfPorts))
        LoadHistory(root + QStringLiteral("\\Ports"), Ports);
    if (HasFeature(cfProtocols))
        LoadHistory(root + QStringLiteral("\\Protocols"), Protocols);
    if (HasFeature(cfDBList))
        LoadHistory(root + QStringLiteral("\\DBList"), DBList);

    const QString last = root + QStringLiteral("\\Last");
    // With no "Last" key the features are not consulted and the timeouts are the fixed 15 and 30.
    // A "Last" key that merely lacks the timeout values gives the results of the default getters
    // instead. Database and Password keep what they held, and the histories loaded above stay.
    if (!reg.KeyExists(last) || !reg.OpenKey(last, false)) {
        Host = GetDefaultHost();
        Port = GetDefaultPort();
        Login = GetDefaultLogin();
        NTAuth = false;
        ConnTimeout = 15;
        CommandTimeout = 30;
        ClientCursor = false;
        DataTypeCompatibility = true;
        return;
    }
    if (HasFeature(cfHost)) {
        const QString remote = QStringLiteral("Remote");
        // An integer Remote of 0 means the default host and wins over a Host value. It is then
        // deleted, so that the next load reads Host. With Remote missing, nonzero or of another
        // type, Host is read at once.
        if (reg.ValueExists(remote) && reg.GetDataType(remote) == kv::rdInteger &&
            !RegBool(reg, remote, true)) {
            Host = GetDefaultHost();
            reg.DeleteValue(remote);
        } else {
            Host = RegString(reg, QStringLiteral("Host"), GetDefaultHost());
        }
    }
    if (HasFeature(cfCharSet))
        CharSet = RegString(reg, QStringLiteral("CharSet"), GetDefaultCharSet());
    if (HasFeature(cfFontCharset))
        FontCharset = RegString(reg, QStringLiteral("FontCharset"), QString());
    if (HasFeature(cfPort))
        Port = RegString(reg, QStringLiteral("Port"), GetDefaultPort());
    if (HasFeature(cfDatabase))
        Database = RegString(reg, GetDatabaseValueName(), QString());
    if (HasFeature(cfLogin))
        Login = RegString(reg, QStringLiteral("Login"), GetDefaultLogin());
    if (HasFeature(cfDataTypeCompatibility))
        DataTypeCompatibility = RegBool(reg, QStringLiteral("DataTypeCompatibility"), true);
    if (HasFeature(cfPassword) && SavePassword) {
        // An older key file holds the password itself, enciphered; the next
        // save moves it to the secret store.
        const QString stored = RegString(reg, QStringLiteral("Password"), QString());
        // Saving leaves this value empty, which leads to the lookup by Host and Login; both were
        // read above and must stay ahead of this step. A text that is present wins over the store,
        // and is taken as it stands when decrypt is false.
        if (!stored.isEmpty())
            Password = decrypt ? DecryptPassword(stored, true) : stored;
        else
            Password = FetchConnectionPassword(Host, Login);
    } else {
        // A password held from before the load must not remain beside the newly loaded host and
        // login.
        Password.clear();
    }
    // A missing value follows the login: true when Login is empty, false when it is, say, "sa".
    // This line therefore has to come after the one that reads Login.
    if (HasFeature(cfNTAuth))
        NTAuth = RegBool(reg, QStringLiteral("NTAuth"), Login.isEmpty());
    if (HasFeature(cfConnTimeout))
        ConnTimeout = RegInteger(reg, QStringLiteral("ConnTimeout"), GetDefaultConnTimeout());
    if (HasFeature(cfCommandTimeout))
        CommandTimeout = RegInteger(reg, QStringLiteral("CommandTimeout"), GetDefaultCommandTimeout());
    if (HasFeature(cfClientCursor))
        ClientCursor = RegBool(reg, QStringLiteral("ClientCursor"), GetDefaultClientCursor());
    if (HasFeature(cfProtocol))
        Protocol = RegString(reg, QStringLiteral("Protocol"), GetDefaultProtocol());
    reg.CloseKey();
}

QString TConnectionPrefs::SaveToRegistry(const QString &key, bool encrypt)
{
    kv::TRegistry reg(HKEY_CURRENT_USER);
    // With the key "\Software\Demo" the current values end up in "\Software\Demo\Connect\Last" and
    // the hosts in "\Software\Demo\Connect\Hosts". LoadFromRegistry appends the same "\Connect".
    const QString message = SaveConnectionPrefs(reg, key + QStringLiteral("\\Connect"), encrypt);
    try {
        reg.Flush();
    } catch (const ERegistryException &e) {
        // A failed flush is reported in place of any message about the password.
        return e.Message();
    }
    return message;
}

void TConnectionPrefs::LoadFromRegistry(const QString &key, bool decrypt)
{
    kv::TRegistry reg(HKEY_CURRENT_USER);
    LoadConnectionPrefs(reg, key + QStringLiteral("\\Connect"), decrypt);
}

// Changes only the lists in memory. To have the current values in the stored history, call this
// before SaveConnectionPrefs, which writes the lists out.
void TConnectionPrefs::AddToMRU()
{
    if (HasFeature(cfHosts))
        Hosts.Add(Host);
    if (HasFeature(cfPorts))
        Ports.Add(Port);
    if (HasFeature(cfDBList))
        DBList.Add(Database);
}

// Writes the current values only: the histories and Protocol do not go into an INI file, and
// ReadFromIni leaves those members alone.
QString TConnectionPrefs::WriteToIni(kv::TCustomIniFile &ini, const QString &section, bool encrypt)
{
    (void)encrypt;
    if (HasFeature(cfHost))
        ini.WriteString(section, QStringLiteral("Host"), Host);
    if (HasFeature(cfPort))
        ini.WriteString(section, QStringLiteral("Port"), Port);
    if (HasFeature(cfDatabase))
        ini.WriteString(section, GetDatabaseValueName(), Database);
    if (HasFeature(cfLogin))
        ini.WriteString(section, QStringLiteral("Login"), Login);
    if (HasFeature(cfDataTypeCompatibility))
        ini.WriteBool(section, QStringLiteral("DataTypeCompatibility"), DataTypeCompatibility);
    // The empty value replaces a password text that the section may still hold; the password
    // itself goes out through StorePassword below.
    if (HasFeature(cfPassword) && SavePassword)
        ini.WriteString(section, QStringLiteral("Password"), QString());
    if (HasFeature(cfNTAuth))
        ini.WriteBool(section, QStringLiteral("NTAuth"), NTAuth);
    if (HasFeature(cfCharSet))
        ini.WriteString(section, QStringLiteral("CharSet"), CharSet);
    if (HasFeature(cfFontCharset))
        ini.WriteString(section, QStringLiteral("FontCharset"), FontCharset);
    if (HasFeature(cfConnTimeout))
        ini.WriteInteger(section, QStringLiteral("ConnTimeout"), ConnTimeout);
    if (HasFeature(cfCommandTimeout))
        ini.WriteInteger(section, QStringLiteral("CommandTimeout"), CommandTimeout);
    if (HasFeature(cfClientCursor))
        ini.WriteBool(section, QStringLiteral("ClientCursor"), ClientCursor);
    return StorePassword();
}

void TConnectionPrefs::ReadFromIni(kv::TCustomIniFile &ini, const QString &section, bool legacyScrambled,
                                   bool ciphered)
{
    if (HasFeature(cfFontCharset))
        FontCharset = ini.ReadString(section, QStringLiteral("FontCharset"), QString());
    if (HasFeature(cfCharSet))
        CharSet = ini.ReadString(section, QStringLiteral("CharSet"), GetDefaultCharSet());
    if (HasFeature(cfHost)) {
        const QString remote = QStringLiteral("Remote");
        // Works as in LoadConnectionPrefs: a false Remote selects the default host for this one
        // read and is then removed from the section, after which Host counts.
        if (ini.ValueExists(section, remote) && !ini.ReadBool(section, remote, true)) {
            Host = GetDefaultHost();
            ini.DeleteKey(section, remote);
        } else {
            Host = ini.ReadString(section, QStringLiteral("Host"), GetDefaultHost());
        }
    }
    if (HasFeature(cfPort))
        Port = ini.ReadString(section, QStringLiteral("Port"), GetDefaultPort());
    if (HasFeature(cfDatabase))
        Database = ini.ReadString(section, GetDatabaseValueName(), QString());
    if (HasFeature(cfLogin))
        Login = ini.ReadString(section, QStringLiteral("Login"), GetDefaultLogin());
    if (HasFeature(cfDataTypeCompatibility))
        DataTypeCompatibility = ini.ReadBool(section, QStringLiteral("DataTypeCompatibility"), true);
    if (HasFeature(cfPassword) && SavePassword) {
        const QString stored = ini.ReadString(section, QStringLiteral("Password"), QString());
        // The forms are tried in turn. With ciphered set, the stored text is deciphered first;
        // without it, Password starts empty and the next step decides. There a scrambled text is
        // descrambled if legacyScrambled is set, and otherwise the stored text is used as it is.
        // So with both flags false, a stored "abc" gives the password "abc".
        Password = ciphered ? DecryptPassword(stored, true) : QString();
        // A text that is not in the cipher's form comes back unchanged; it
        // may still be in the scrambled form.
        if (Password.isEmpty() || !ciphered || (legacyScrambled && Password == stored))
            Password = legacyScrambled ? DescrambleString(stored, ProjectScrambleKey()) : stored;
        // Reached with an empty password when the section held none, which is how WriteToIni
        // leaves it. Host and Login were read above and select the entry.
        if (Password.isEmpty())
            Password = FetchConnectionPassword(Host, Login);
    }
    // As in the registry, a missing value is true only for an empty login, so Login has to be read
    // first.
    if (HasFeature(cfNTAuth))
        NTAuth = ini.ReadBool(section, QStringLiteral("NTAuth"), Login.isEmpty());
    if (HasFeature(cfConnTimeout))
        ConnTimeout = ini.ReadInteger(section, QStringLiteral("ConnTimeout"), GetDefaultConnTimeout());
    if (HasFeature(cfCommandTimeout))
        CommandTimeout =
            ini.ReadInteger(section, QStringLiteral("CommandTimeout"), GetDefaultCommandTimeout());
    if (HasFeature(cfClientCursor))
        ClientCursor = ini.ReadBool(section, QStringLiteral("ClientCursor"), GetDefaultClientCursor());
}

// Compares host and port only, ignoring case: "SRV1" and "srv1" with equal ports are the same
// connection even if login or database differ. Null is never the same.
bool TConnectionPrefs::IsSameConnection(const TConnectionPrefs *other) const
{
    return other && Host.compare(other->Host, Qt::CaseInsensitive) == 0 &&
           Port.compare(other->Port, Qt::CaseInsensitive) == 0;
}

// ---- SQL Server ----

TMsConnectionPrefs::TMsConnectionPrefs()
{
    // Called again although the base constructor has done so: a virtual call made there does not
    // reach this class's overrides.
    InitDefaultValues();
}

QString TMsConnectionPrefs::GetConnectionName() const
{
    // An empty host is only named "local" here; Host itself stays empty, and IsComplete still
    // answers false for it.
    return Host.isEmpty() ? QStringLiteral("local") : Host;
}

bool TMsConnectionPrefs::IsComplete() const
{
    // The password is not asked for: host "srv1" with login "sa" is complete even without one, and
    // with NTAuth the login may be empty as well.
    return !Host.isEmpty() && (!Login.isEmpty() || NTAuth);
}

bool TMsConnectionPrefsWithCl::IsSameConnection(const TConnectionPrefs *other) const
{
    // The inherited comparison comes first and is false for null, so the timeouts of other are
    // read only when it is set. Two entries for one server that differ only in a timeout, say 15
    // and 30, count as different here.
    return TMsConnectionPrefs::IsSameConnection(other) && ConnTimeout == other->ConnTimeout &&
           CommandTimeout == other->CommandTimeout;
}
