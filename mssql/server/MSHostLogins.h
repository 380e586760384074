#pragma once

// Logins of the server-level model, with their server roles, database users
// and permissions. The password is an optional value: a loaded login has
// none, a script carries one only when a caller set it, display texts
// always mask it, a successful apply clears it, and the host's last script
// and error messages show it masked. Main thread only; nothing is locked.

#include "mssql/server/MSHostLoginMappings.h"
#include "mssql/server/MSHostMeta.h"

#include <QDateTime>
#include <QStringList>
#include <memory>
#include <optional>

// A login. LoginType: 0 SQL Server login, 1 Windows login or group,
// 2 certificate-mapped, 3 asymmetric-key-mapped. Change marks: 0 password,
// 1 access granted or denied (Windows logins), 2 default database,
// 3 default language, 5 enabled state, 6 check policy, 7 check expiration,
// 8 must change, 9 credential, 10 unlock.
class TMSLogin : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Login)

public:
    explicit TMSLogin(TCollection *collection = nullptr);

    bool DenyLogin = false;
    qint16 LoginType = 0;
    bool Locked = false;
    bool Disabled = false;
    bool CheckPolicy = false;
    bool CheckExpiration = false;
    QString CertificateName;
    QString AsymmetricKeyName;
    // Asks for MUST_CHANGE with the password (not read from the server).
    bool MustChange = false;
    bool IsNtName = false;
    std::unique_ptr<TMSLoginUserMapping> UserMapping;
    bool IsNtUser = false;
    QString DefaultDatabase;
    // The language's alias.
    QString DefaultLanguage;
    QDateTime CreateDate;
    QDateTime UpdateDate;
    QStringList ServerRoles;
    QStringList LoadedServerRoles;
    quint16 ChangeMarks = 0;
    QString CredentialName;
    // The default language's full name.
    QString LanguageName;
    std::unique_ptr<TMSLoginServerGrants> ServerGrants;
    std::unique_ptr<TMSLoginDatabaseGrants> DatabaseGrants;
    // The password to send with the next script; none after loading and
    // after a successful apply.
    std::optional<QString> Password;

    void SetPassword(const QString &value);
    void SetChanged(int mark);
    bool IsChanged(int mark) const { return mark >= 0 && mark < 16 && (ChangeMarks & (1u << mark)); }

    // Everything but the user mapping and the password.
    void Assign(const TPersistent *source) override;
    // The create or change script with its transaction flag. A script that
    // carries a password runs outside a transaction, so that no commit
    // question shows it. EMSHostObjectError, before anything runs, for a
    // new SQL Server login without a password, for MUST_CHANGE without
    // one, and for changes that servers before 2005 have no statement for.
    void GetScript(bool &useTransaction, QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    bool GetModified() const override;
    void SetModified(bool value) override;
    // The create script for display: every password masked.
    void GetCreateScript(QString &script) override;
    // Reloads the user mapping and the permissions that had changes.
    void AfterApplyFailed() override;
    // The base apply; a successful one clears the password and the user
    // mapping's changes.
    void Apply() override;

    void LoadUserMapping();
    // Points the permission collections at the login's host and mapping.
    void SyncParts();
    QString GetRoleScript() const;
    // The create statement; with masked, every password is "******".
    // EMSHostObjectError unmasked for a SQL Server login without a password.
    QString BuildCreateLogin(bool masked) const;
    // EMSHostObjectError naming the login when its password options are a
    // combination the server refuses: MUST_CHANGE (`mustChange`) without
    // both checks, or expiration checked without the policy.
    void CheckPasswordPolicy(bool mustChange) const;

protected:
    QStringList ScriptSecrets() const override;

private:
    int Version() const;
    bool m_mappingHadChanges = false;
    bool m_serverGrantsHadChanges = false;
    bool m_databaseGrantsHadChanges = false;
};

class TMSLogins : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool DropInTransaction() const override;
    // The logins, then (2012 on) one role-membership query for all.
    void Load() override;

    TMSLogin *GetLogin(int index) const { return static_cast<TMSLogin *>(GetItem(index)); }
    TMSLogin *FindLogin(const QString &name) const { return static_cast<TMSLogin *>(FindItem(name)); }
};

// The login query of a server version, for all logins (empty name) or one.
QString LoginSelectSQL(int serverVersion, const QString &name);
// The role-membership query (2012 on) for all logins (empty name) or one.
QString LoginRoleMembershipSQL(const QString &name);
// The membership of a user in a role through nested roles, before 2005.
QString NestedRoleMembershipSQL(const QString &database, const QString &role, const QString &user);
