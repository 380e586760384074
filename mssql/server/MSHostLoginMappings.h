#pragma once

// What a login carries beyond its own properties: its database users (one
// mapping item per online database) and its server and database
// permissions, each read on request and scripted into the login's change
// script. Main thread only; nothing is locked.

#include "mssql/MSPermissions.h"

#include <QPair>
#include <QStringList>
#include <memory>
#include <vector>

class TMSHost;
class TMSLogin;

// ---- User mappings ---------------------------------------------------------

// A role the database user belongs to, with what a caller asks for it:
// 0 nothing, 1 membership to be added, 2 membership to be removed.
struct TMSMemberRole {
    QString Name;
    quint8 Marker = 0;
    bool operator==(const TMSMemberRole &other) const { return Name == other.Name && Marker == other.Marker; }
};

// The login's user in one database. Change marks: 0 access (Mapped)
// changed, 1 user renamed (from OldUserName), 2 default schema changed.
class TMSLoginUserMappingItem
{
public:
    QString DatabaseName;
    bool Mapped = false;
    QString UserName;
    QString OldUserName;
    QString DefaultSchema;
    bool GuestExists = false;
    bool GuestHasAccess = false;
    // The database's roles other than public, sorted.
    QStringList DatabaseRoles;
    std::vector<TMSMemberRole> MemberRoles;
    bool Changed = false;
    bool NotLoaded = true;
    quint8 ChangeMarks = 0;
    // The database could not be read; LoadError holds the server's message.
    // Such an item tells nothing about the login's user there.
    bool LoadFailed = false;
    QString LoadError;

    void SetChanged(int mark)
    {
        ChangeMarks |= quint8(1u << mark);
        Changed = true;
    }
    bool IsChanged(int mark) const { return ChangeMarks & (1u << mark); }
    bool HasChanges() const { return Changed || NotLoaded; }
    void Assign(const TMSLoginUserMappingItem &source);
    // Reads the item for the login (empty: only the guest and the roles)
    // with queries of its own on the host's connection; every catalog name
    // is qualified with the database, so the connection's current database
    // neither matters nor changes. On failure the item is marked failed and
    // the error raised again.
    void LoadItem(TMSHost &host, const QString &loginName);
    // The item's statements (without the USE), each followed by an empty
    // line. Role markers are read, not consumed.
    QString GetItemScript(int serverVersion, const QString &loginName, bool &useTransaction) const;
    // After a successful apply: added roles lose their marker, removed ones
    // leave the list; marks and Changed are cleared.
    void CommitChanges();
};

class TMSLoginUserMapping
{
public:
    TMSLoginUserMapping() = default;
    TMSLoginUserMapping(const TMSLoginUserMapping &) = delete;
    TMSLoginUserMapping &operator=(const TMSLoginUserMapping &) = delete;

    QString LoginName;
    std::vector<std::unique_ptr<TMSLoginUserMappingItem>> Items;

    int Count() const { return int(Items.size()); }
    TMSLoginUserMappingItem *GetItem(int index) const { return Items[size_t(index)].get(); }
    TMSLoginUserMappingItem *Add();
    // One item per online database (snapshots left out). A database that
    // cannot be read is marked failed and the load goes on.
    void Load(TMSHost &host, const QString &loginName);
    bool HasChanges() const;
    // Clears Changed and the marks of every item and consumes the role
    // markers (after a successful apply).
    void ResetChanges();
    TMSLoginUserMappingItem *FindByDatabase(const QString &name) const;
    void Assign(const TMSLoginUserMapping &source);
    // For each item with changes: USE of its database, then its statements.
    // Role changes turn the transaction off.
    QString GetScript(int serverVersion, bool &useTransaction) const;
};

// ---- Permissions -----------------------------------------------------------

class TMSBaseGrants;

// type code = state letter pairs (D, G, R, W).
using TMSGrantPairs = QList<QPair<QString, QString>>;

// The permissions of one grantee on one securable. Securable classes: 6
// DATABASE, 7 ENDPOINT, 9 LOGIN, 16 SERVER, 26 SERVER ROLE.
class TMSBaseGrant
{
public:
    explicit TMSBaseGrant(TMSBaseGrants *owner = nullptr) : m_owner(owner) {}
    virtual ~TMSBaseGrant() = default;
    TMSBaseGrant(const TMSBaseGrant &) = delete;
    TMSBaseGrant &operator=(const TMSBaseGrant &) = delete;

    qint32 MajorId = -1;
    QString SecurableName;
    qint16 SecurableClass = 0;
    // As read from the server.
    TMSGrantPairs States;
    // What a caller asks for.
    TMSGrantPairs PendingStates;

    void Assign(const TMSBaseGrant &source);
    virtual QString GetScript() const { return QString(); }

    // The state of a type code in States; revoked when absent or unknown.
    TMSGrantState GetState(const QString &type) const;
    // Sets (or replaces) the pair of the type in the list.
    static void SetPair(TMSGrantPairs &list, const QString &type, const QString &letter);
    TMSHost *GetHost() const;
    QString GetGrantee() const;
    bool HasChanges() const { return !PendingStates.isEmpty(); }

    struct StatementLists {
        QStringList Grant, GrantOption, Revoke, RevokeCascade, RevokeGrantOption, Deny, DenyCascade;
    };
    // The pending states turned into permission names per statement kind,
    // from the requested and the current state.
    StatementLists BuildStatementLists() const;
    QString BuildGrantScript(const QString &onClause, const QString &grantee) const;

protected:
    TMSBaseGrants *m_owner;
};

class TMSBaseGrants
{
public:
    explicit TMSBaseGrants(TMSHost *host) : Host(host) {}
    virtual ~TMSBaseGrants() = default;
    TMSBaseGrants(const TMSBaseGrants &) = delete;
    TMSBaseGrants &operator=(const TMSBaseGrants &) = delete;

    TMSHost *Host;
    QString Grantee;
    std::vector<std::unique_ptr<TMSBaseGrant>> Entries;

    // The scripts of the entries, separated by an empty line.
    virtual QString GetScript() const;
    virtual void ReloadEntries() {}
    virtual QString GetGrantee() const { return Grantee; }

    int Count() const { return int(Entries.size()); }
    TMSBaseGrant *GetEntry(int index) const { return Entries[size_t(index)].get(); }
    TMSBaseGrant *AddEntry();
    TMSBaseGrant *FindById(qint16 securableClass, qint32 majorId) const;
    TMSBaseGrant *FindByName(qint16 securableClass, const QString &name) const;
    bool HasChanges() const;
    // Clears the entries and reads them anew.
    void Reload();
    // Without keep, empties every entry's pending states.
    void ResetChanges(bool keep);
    // Entries and their lists copied from the source.
    void Assign(const TMSBaseGrants &source);

protected:
    virtual std::unique_ptr<TMSBaseGrant> NewEntry() { return std::make_unique<TMSBaseGrant>(this); }
};

class TMSServerGrant : public TMSBaseGrant
{
public:
    using TMSBaseGrant::TMSBaseGrant;
    QString GetScript() const override;
};

// Server-level permissions (the server, endpoints, logins, server roles).
class TMSServerGrants : public TMSBaseGrants
{
public:
    using TMSBaseGrants::TMSBaseGrants;
    // Wrapped in USE master (and a USE back) when the host's database is
    // another one.
    QString GetScript() const override;
    void ReloadEntries() override;
    static QString GetSelectSQL(const QString &grantee);

protected:
    std::unique_ptr<TMSBaseGrant> NewEntry() override { return std::make_unique<TMSServerGrant>(this); }
};

class TMSLoginServerGrants : public TMSServerGrants
{
public:
    TMSLoginServerGrants(TMSHost *host, TMSLogin *login) : TMSServerGrants(host), m_login(login) {}
    QString GetGrantee() const override;

private:
    TMSLogin *m_login;
};

class TMSDatabaseGrant : public TMSBaseGrant
{
public:
    using TMSBaseGrant::TMSBaseGrant;
    // USE of the database, then the statements for the login's user there;
    // nothing where the login has no user.
    QString GetScript() const override;
};

// Database-level permissions of a login's users, one entry per database.
class TMSDatabaseGrants : public TMSBaseGrants
{
public:
    TMSDatabaseGrants(TMSHost *host, TMSLoginUserMapping *mapping) : TMSBaseGrants(host), UserMapping(mapping)
    {
    }
    TMSLoginUserMapping *UserMapping;
    void ReloadEntries() override;
    // The one UNION over the online databases (names holding ":" left out);
    // empty without databases.
    QString GetSelectSQL(const QStringList &databases) const;

protected:
    std::unique_ptr<TMSBaseGrant> NewEntry() override { return std::make_unique<TMSDatabaseGrant>(this); }
};

class TMSLoginDatabaseGrants : public TMSDatabaseGrants
{
public:
    TMSLoginDatabaseGrants(TMSHost *host, TMSLoginUserMapping *mapping, TMSLogin *login)
        : TMSDatabaseGrants(host, mapping), m_login(login)
    {
    }
    QString GetGrantee() const override;

private:
    TMSLogin *m_login;
};
