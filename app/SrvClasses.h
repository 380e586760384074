#pragma once

// Connection preferences: what the user types to reach one database (server,
// login, password, authentication, timeouts, database) with short histories,
// and their layouts in the key store and in INI sections. Which fields a
// server kind uses is a bit set that the concrete class answers; every load,
// save and INI operation touches a field only when its bit is set.
//
// Passwords are kept in the secret store (app/ConnectionSecrets.h): the
// "Password" value of the key store and of INI sections is written empty,
// and a password stored there in an older form is still read and moves to
// the secret store at the next save.

#include "app/MyLimitedStrings.h"
#include "platform/Reflection.h"

#include <QString>

namespace kv
{
class TCustomIniFile;
class TRegistry;
} // namespace kv

// The fields a server kind uses (bit masks of GetFeatures).
enum TConnectionFeature : int {
    cfHost = 0x1,
    cfPort = 0x2,
    cfDatabase = 0x4,
    cfLogin = 0x8,
    cfPassword = 0x10,
    cfNTAuth = 0x20,
    cfHosts = 0x40,
    cfPorts = 0x80,
    cfDBList = 0x100,
    cfCharSet = 0x200,
    cfFontCharset = 0x400,
    cfConnTimeout = 0x800,
    cfCommandTimeout = 0x1000,
    cfClientCursor = 0x2000,
    cfProtocols = 0x4000, // read only: no operation writes this history
    cfProtocol = 0x10000,
    cfDataTypeCompatibility = 0x20000,
};

class TConnectionPrefs : public TPersistent
{
public:
    // The histories get their limits; Host, Port, Login, Protocol and the
    // timeouts get the defaults of this class. A class that answers other
    // defaults calls InitDefaultValues() in its own constructor.
    TConnectionPrefs();
    ~TConnectionPrefs() override;

    QString Login;
    QString Password; // plain, in memory only
    // The password may be stored; when false, loading yields an empty
    // password and saving stores none.
    bool SavePassword = false;
    QString Port;
    QString Database;
    QString Host;
    TMyLimitedStrings Ports{5};
    TMyLimitedStrings Protocols{5};
    TMyLimitedStrings DBList{20};
    TMyLimitedStrings Hosts{10};
    bool NTAuth = false;
    QString CharSet;
    QString FontCharset;
    int ConnTimeout = 15;
    int CommandTimeout = 30;
    bool ClientCursor = false;
    bool DataTypeCompatibility = false;
    QString Protocol;

    // From other preferences: Host, Port, Protocol, Database, Login,
    // Password, NTAuth, the contents of Hosts, Ports and DBList,
    // FontCharset, the timeouts, ClientCursor, CharSet and SavePassword
    // (not DataTypeCompatibility and not Protocols). Any other source fails
    // as the persistence base does.
    void Assign(const TPersistent *source) override;

    virtual int GetFeatures() const = 0;
    bool HasFeature(int feature) const { return (GetFeatures() & feature) != 0; }
    virtual QString GetDefaultHost() const { return QString(); }
    virtual QString GetDefaultLogin() const { return QString(); }
    virtual QString GetDefaultPort() const { return QString(); }
    virtual QString GetDefaultProtocol() const { return QString(); }
    virtual QString GetDefaultCharSet() const { return QString(); }
    virtual int GetDefaultConnTimeout() const { return 15; }
    virtual int GetDefaultCommandTimeout() const { return 30; }
    virtual bool GetDefaultClientCursor() const { return false; }
    virtual QString GetDatabaseValueName() const { return QStringLiteral("DBName"); }

    // The layout under `key` (which ends with "\Connect"): the histories as
    // sub-keys of "Item_%d" values, the fields under "\Last". Saving answers
    // the secret store's or the key store's message when the password or
    // the key could not be saved, empty otherwise. `encrypt` and `decrypt`
    // concern only the password form of older key files, which is read but
    // never written.
    virtual QString SaveConnectionPrefs(kv::TRegistry &reg, const QString &key, bool encrypt);
    virtual void LoadConnectionPrefs(kv::TRegistry &reg, const QString &key, bool decrypt);
    // The same under key + "\Connect" of the current user's key store.
    QString SaveToRegistry(const QString &key, bool encrypt);
    void LoadFromRegistry(const QString &key, bool decrypt);

    // A caption of the connection; empty here.
    virtual QString GetConnectionName() const { return QString(); }
    // Adds Host, Port and Database to their histories (under their bits).
    virtual void AddToMRU();
    // One INI section: the fields in the key order of the file, "Password"
    // only with SavePassword (and then empty; the password goes to the
    // secret store). Answers the secret store's message on failure.
    virtual QString WriteToIni(kv::TCustomIniFile &ini, const QString &section, bool encrypt);
    // Reads the section. A stored password is deciphered (`ciphered`) or
    // descrambled (`legacyScrambled`) or taken as it is; an empty one is
    // looked up in the secret store. A "Remote" key that reads false gives
    // the default host and is removed from the section.
    virtual void ReadFromIni(kv::TCustomIniFile &ini, const QString &section, bool legacyScrambled,
                             bool ciphered);
    // Enough is filled in to try a connection; false here.
    virtual bool IsComplete() const { return false; }
    // The same server and port, compared without regard to case.
    virtual bool IsSameConnection(const TConnectionPrefs *other) const;

protected:
    // Host, Port, Login, Protocol and both timeouts from the default
    // operations as this object's class answers them now.
    void InitDefaultValues();

private:
    // Stores the password under the host and login (with SavePassword).
    QString StorePassword() const;
};

// SQL Server: host, login, password, Windows authentication, the host
// history, both timeouts and the data-type compatibility.
class TMsConnectionPrefs : public TConnectionPrefs
{
public:
    TMsConnectionPrefs();

    int GetFeatures() const override { return 0x21879; }
    QString GetDefaultLogin() const override { return QStringLiteral("sa"); }
    // The host, or "local" without one.
    QString GetConnectionName() const override;
    // A host, and a login or Windows authentication.
    bool IsComplete() const override;
};

// SQL Server preferences whose connection also compares the timeouts.
class TMsConnectionPrefsWithCl : public TMsConnectionPrefs
{
public:
    bool IsSameConnection(const TConnectionPrefs *other) const override;
};
