#pragma once

// Security objects of the server-level model: credentials and server
// roles (logins are in MSHostLogins). Main thread only; nothing is locked.

#include "mssql/server/MSHostMeta.h"

// ---- Credentials -----------------------------------------------------------

// A server credential (2005 and later). NewName holds its current name.
// A secret set for the next script is sent once: a successful apply clears
// it, and it never reaches the host's last script, a create script or an
// error message.
class TMSCredential : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Credential)

public:
    explicit TMSCredential(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QString Identity;
    qint32 CredentialId = 0;
    QDateTime CreateDate;
    QDateTime ModifyDate;
    // The secret to set with the next script; empty after loading.
    QString Secret;

    // Everything but the secret.
    void Assign(const TPersistent *source) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void SetName(const QString &value) override;
    // CREATE CREDENTIAL for a new one, ALTER CREDENTIAL for a modified one
    // (with the secret when one is set), nothing otherwise; outside a
    // transaction, so that no commit question shows the secret.
    void GetScript(bool &useTransaction, QString &script) override;
    // The CREATE statement without the secret.
    void GetCreateScript(QString &script) override;
    // The base apply; a successful one clears the secret.
    void Apply() override;

protected:
    bool KeepsNameInNewName() const override { return true; }
    QStringList ScriptSecrets() const override;
};

class TMSCredentials : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
};

// ---- Server roles -----------------------------------------------------------

// A server role. Before 2012 only the fixed roles exist, with their members
// read from the role flags of the legacy login table; from 2012 on roles are
// read from the catalog views with owner, members and the roles they belong
// to. The loaded lists are the baseline that membership changes are
// scripted against.
class TMSServerRole : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(ServerRole)

public:
    explicit TMSServerRole(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    QDateTime CreateDate;
    QDateTime ModifyDate;
    // The security identifier as hexadecimal text, two digits per byte.
    QString Sid;
    qint32 PrincipalId = 0;
    // The owner (2012 and later); SetOwnLogin marks a change.
    QString OwnLogin;
    bool IsFixedRole = false;
    // Logins and roles that belong to this role.
    QStringList Members;
    QStringList LoadedMembers;
    // Roles this role belongs to (2012 and later).
    QStringList MemberOf;
    QStringList LoadedMemberOf;
    // Mark 0: owner changed.
    quint8 ChangeMarks = 0;

    void SetOwnLogin(const QString &value);
    void SetMembers(const QStringList &value) { Members = value; }
    void SetMemberOf(const QStringList &value) { MemberOf = value; }
    void SetChanged(int mark);
    bool IsChanged(int mark) const { return mark >= 0 && mark < 8 && (ChangeMarks & (1u << mark)); }

    void Assign(const TPersistent *source) override;
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    bool GetModified() const override;
    void SetModified(bool value) override;
    void GetCreateScript(QString &script) override;
    bool IsSystemObject() const override;
    // From 2012 the base refresh; before, the members of a fixed role from
    // the role flags. A name that is not a fixed role of the server is not
    // found, and no query runs.
    void Refresh() override;
    // Reads Members and MemberOf from the server (2012 and later).
    void LoadMembers();

    // The statement that adds the member to the role or drops it from the
    // role, in the form of the host's server version.
    static QString MemberStatement(const TMSHost &host, bool add, const QString &member, const QString &role);
};

class TMSServerRoles : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    void UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context) override;
    void Load() override;
    void Refresh() override;

    TMSServerRole *GetRole(int index) const { return static_cast<TMSServerRole *>(GetItem(index)); }
    TMSServerRole *FindRole(const QString &name) const { return static_cast<TMSServerRole *>(FindItem(name)); }
};

// The membership query of 2012 and later, for all roles (empty name) or for
// the rows where the role is the container or the member.
QString ServerRoleMembershipSQL(const QString &name);
// The fixed-role query before 2012, for all roles (empty name) or for one
// fixed role, whose name must be one of the server's fixed roles.
QString FixedServerRoleSQL(const TMSHost &host, const QString &role);
// The server's fixed role of that name (any case) in its own spelling, or
// empty when the server has no such fixed role.
QString FixedServerRoleOf(const TMSHost &host, const QString &name);
