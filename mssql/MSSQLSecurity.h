#pragma once

// Database principals, schemas, keys and certificates, and the permission
// model of securables: grant entries and the permission holder of an object.
// The principal and key classes carry their identity and their collections
// for now; their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSPermissions.h"
#include "mssql/MSSQLBase.h"

#include <QString>
#include <memory>
#include <vector>

class TMSDatabase;

// A database user.
class TMSUser : public TMSItemWOTran, public IMSClassIdentity
{
    KV_MS_CLASS_ID(User)

public:
    explicit TMSUser(TCollection *collection = nullptr) : TMSItemWOTran(collection) {}
};

// A database role; held in the users collection, but a kind of its own.
class TMSRole : public TMSUser
{
    KV_MS_CLASS_ID(Role)

public:
    explicit TMSRole(TCollection *collection = nullptr) : TMSUser(collection) {}
};

// A schema.
class TMSSchema : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Schema)

public:
    explicit TMSSchema(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A symmetric key.
class TMSSymmetricKey : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(SymmetricKey)

public:
    explicit TMSSymmetricKey(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// An asymmetric key.
class TMSAsymmetricKey : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(AsymmetricKey)

public:
    explicit TMSAsymmetricKey(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// A certificate.
class TMSCertificate : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Certificate)

public:
    explicit TMSCertificate(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// ---- Collections -----------------------------------------------------------

// The users and roles of a database.
class TMSUsers : public TMSCollectionOf<TMSBaseCollection, TMSUser>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    // The user or role of a name that may carry a schema prefix, or null.
    TMSUser *FindByName(const QString &name);
};

class TMSSchemas : public TMSCollectionOf<TMSNonSchemaCollection, TMSSchema>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSSymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSSymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSAsymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSAsymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSCertificates : public TMSCollectionOf<TMSNonSchemaCollection, TMSCertificate>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

// One grant entry: the permissions of one grantee on one securable, at
// object level and, in its column list, per column.
class TMSGrant
{
public:
    explicit TMSGrant(const QString &grantee = QString()) : m_grantee(grantee) {}

    const QString &Grantee() const { return m_grantee; }
    void SetGrantee(const QString &grantee) { m_grantee = grantee; }

    // Object-level state of the permission as it stands, and as it was read.
    TMSGrantState GetState(TMSPermission permission) const;
    void SetState(TMSPermission permission, TMSGrantState state);
    TMSGrantState GetLoadedState(TMSPermission permission) const;
    void SetLoadedState(TMSPermission permission, TMSGrantState state);

    // Column names with their own permission records; the entry owns them.
    TMSColPermissionList &ColumnPermissions() { return m_columns; }
    const TMSColPermissionList &ColumnPermissions() const { return m_columns; }

    // Replaces everything of this entry by a copy of the other's.
    void CopyFrom(const TMSGrant &other);

private:
    QString m_grantee;
    TMSPermissionArray<TMSGrantState> m_states{};
    TMSPermissionArray<TMSGrantState> m_loadedStates{};
    TMSColPermissionList m_columns;
};

// Implemented by every object that has permissions (tables, views,
// procedures, functions, types, schemas, keys, users, ...).
class IMSItemWithGrants
{
public:
    // The GRANT, DENY and REVOKE statements of the object, each ending in a
    // GO line; empty when the object has no permissions.
    virtual QString GetGrantsSQL() = 0;

protected:
    ~IMSItemWithGrants() = default;
};

// The permission holder of a database object: the object, its database and
// its grant entries. Creating it reads nothing from the server.
class TMSItemWithGrants
{
public:
    TMSItemWithGrants(IMSClassIdentity *item, TMSDatabase *database) : m_item(item), m_database(database) {}
    virtual ~TMSItemWithGrants() = default;
    TMSItemWithGrants(const TMSItemWithGrants &) = delete;
    TMSItemWithGrants &operator=(const TMSItemWithGrants &) = delete;

    IMSClassIdentity *Item() const { return m_item; }
    TMSDatabase *Database() const { return m_database; }

    int GrantCount() const { return int(m_grants.size()); }
    TMSGrant *Grant(int index) const { return m_grants.at(size_t(index)).get(); }
    TMSGrant *AddGrant(const QString &grantee);
    void ClearGrants() { m_grants.clear(); }

    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }

    // Replaces this holder's entries and loaded state by copies of the other's.
    void CopyFrom(const TMSItemWithGrants &other);

private:
    IMSClassIdentity *m_item;
    TMSDatabase *m_database;
    std::vector<std::unique_ptr<TMSGrant>> m_grants;
    bool m_loaded = false;
};
