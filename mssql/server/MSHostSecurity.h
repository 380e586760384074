#pragma once

// Security objects of the server-level model: credentials, logins and
// server roles. Main thread only; nothing is locked.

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

// ---- Logins and server roles -----------------------------------------------

// A login.
class TMSLogin : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Login)

public:
    explicit TMSLogin(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSLogins : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

// A server role.
class TMSServerRole : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(ServerRole)

public:
    explicit TMSServerRole(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSServerRoles : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};
