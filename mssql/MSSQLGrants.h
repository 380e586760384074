#pragma once

// Permissions of the SQL Server model, seen from both ends.
//
// The securable side: every object that can carry permissions owns one
// permission holder (TMSItemWithGrants) that reads who holds what on it,
// knows which permissions its kind can carry on the connected server, and
// writes the GRANT, DENY and REVOKE statements. The comparison reaches it
// through the owner's IMSHasGrants.
//
// The principal side: a user or role owns a grant list (TMSGrants) with one
// grant (TMSGrant) per securable it holds permissions on, each with the
// states as they stand and as they were read, and per-column detail.

#include "mssql/MSBuiltinPermissions.h"
#include "mssql/MSPermissions.h"
#include "platform/DataAccess.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TMetaItem;
class TMSBaseItem;
class TMSDatabase;
class TMSUser;

// One permission entry of a securable: one permission in one state for one
// grantee, on the whole securable (ColumnId -1) or on the column of that
// server column id.
struct TMSPermissionRect {
    TMSPermission Permission = mspmUnknown;
    TMSGrantState State = msgsRevoked;
    qint32 ColumnId = -1;
    QString Grantee;

    bool operator==(const TMSPermissionRect &) const = default;
};

// The permissions of one securable as the comparison uses them.
class IMSItemWithGrants
{
public:
    // The whole permission script of the securable: the entries are read
    // anew first. (The table rebuild appends it to the scripts of the
    // objects it re-creates; elsewhere called GetGrantsSQL.)
    virtual QString GrantDefinition() = 0;
    // Reads the entries from the server.
    virtual void Refresh() = 0;
    // Refresh unless the entries were read.
    virtual void RefreshIfNeed() = 0;
    virtual int Count() const = 0;
    virtual TMSPermissionRect GetItem(int index) const = 0;
    // The permissions the owner's kind can carry on the connected server.
    virtual TMSPermissions GetAllPriveleges() const = 0;
    // One GRANT, DENY or REVOKE statement of one grantee; `columns` is empty
    // or a list of quoted column names, each followed by ", ".
    virtual QString GetStatement(TMSGrantState state, const QString &userName, TMSPermissions permissions,
                                 const QString &columns) const = 0;
    virtual TMetaItem *OwnerObject() const = 0;

protected:
    ~IMSItemWithGrants() = default;
};

// Implemented by every object that owns a permission holder.
class IMSHasGrants
{
public:
    virtual IMSItemWithGrants *GetItemWithGrants() const = 0;

protected:
    ~IMSHasGrants() = default;
};

// Implemented by owners that can name their columns by server column id
// (tables, views); the holder asks them for the columns of column-level
// entries.
class IMSColumnNameSource
{
public:
    // Empty when the owner has no column of that id.
    virtual QString GetColumnNameById(int columnId) = 0;

protected:
    ~IMSColumnNameSource() = default;
};

// Implemented by owners whose allowed permissions depend on a sub-kind:
// functions answer 0 (scalar), 1 (inline table-valued) or 2 (other
// table-valued).
class IMSGrantsOwnerKind
{
public:
    virtual int GetGrantsOwnerKind() const = 0;

protected:
    ~IMSGrantsOwnerKind() = default;
};

// The permission holder of one securable. It lives as long as its owner and
// reads nothing until asked.
class TMSItemWithGrants : public IMSItemWithGrants
{
public:
    explicit TMSItemWithGrants(TMSBaseItem *owner);
    virtual ~TMSItemWithGrants() = default;
    TMSItemWithGrants(const TMSItemWithGrants &) = delete;
    TMSItemWithGrants &operator=(const TMSItemWithGrants &) = delete;

    // The name of the owner's column of that server column id; empty when
    // the owner cannot name it.
    virtual QString GetColumnName(int columnId);
    // Copies the other holder's entries and loaded flag.
    virtual void Assign(const TMSItemWithGrants &source);

    // ---- IMSItemWithGrants ----
    QString GrantDefinition() override;
    // The entries count as read only once the query has succeeded: a failed
    // read leaves the holder empty and not loaded.
    void Refresh() override;
    void RefreshIfNeed() override;
    int Count() const override { return int(m_entries.size()); }
    TMSPermissionRect GetItem(int index) const override { return m_entries.at(size_t(index)); }
    TMSPermissions GetAllPriveleges() const override;
    QString GetStatement(TMSGrantState state, const QString &userName, TMSPermissions permissions,
                         const QString &columns) const override;
    TMetaItem *OwnerObject() const override;

    TMSBaseItem *Owner() const { return m_owner; }
    TMSDatabase *Database() const;
    bool IsLoaded() const { return m_loaded; }
    void SetLoaded(bool loaded) { m_loaded = loaded; }

    // The class number of sys.database_permissions that the owner's
    // permissions are filed under (1 for objects).
    int PermissionClass() const;
    // The securable as GRANT ... ON names it: "SCHEMA::sales", "dbo.Orders".
    QString SecurableText() const;
    // The owner's id as the permission catalogs know it.
    qint32 SecurableId() const;

    void AddPermission(TMSPermission permission, TMSGrantState state, const QString &grantee, qint32 columnId);
    // The first entry of that permission, column and grantee (exact name),
    // whatever its state; -1 when none.
    int FindPermission(TMSPermission permission, qint32 columnId, const QString &grantee) const;
    void ClearEntries() { m_entries.clear(); }
    // Replaces the entries by a set read elsewhere (the bulk load) and marks
    // the holder loaded.
    void SetEntries(std::vector<TMSPermissionRect> entries);

    // The query of the holder's permissions: the catalog form with the
    // owner's class from 2005 on, the system tables before.
    QString PermissionsSQL() const;
    // The permission script of the entries as they are.
    QString BuildPermissionScript();

    // Readers of one permission row into a list of entries. The legacy row
    // carries a column bitmap that is decoded against the row's highest
    // column id.
    static void ReadCatalogRow(const kv::DbRow &row, std::vector<TMSPermissionRect> &entries);
    static void ReadLegacyRow(const kv::DbRow &row, std::vector<TMSPermissionRect> &entries);
    // Decodes one sysprotects column bitmap (bit k of byte i is column id
    // 8i + k, bit 0 of byte 0 the whole object) of an object whose highest
    // column id is `highestColumn`.
    static void DecodeColumnBitmap(const QByteArray &columns, int highestColumn, TMSPermission permission,
                                   TMSGrantState state, const QString &grantee,
                                   std::vector<TMSPermissionRect> &entries);

private:
    void ReadEntries(std::vector<TMSPermissionRect> &entries) const;

    std::vector<TMSPermissionRect> m_entries;
    TMSBaseItem *m_owner;
    bool m_loaded = false;
};

// Reads the permissions of many holders of one database with one query per
// server generation and deals the rows to them by class and id; every
// holder is marked loaded, those without rows with no entries. Holders of
// another database are left alone. Query errors propagate, and then no
// holder is marked loaded by this call.
void LoadPermissionHolders(TMSDatabase *database, const std::vector<TMSItemWithGrants *> &holders);
// The permission holders of every loaded object of the database.
std::vector<TMSItemWithGrants *> CollectPermissionHolders(TMSDatabase *database);
// The queries of the bulk load.
QString AllPermissionsSQL(int serverVersion);

// ---- The principal side ------------------------------------------------------

// The permissions of one principal on one securable.
class TMSGrant
{
public:
    TMSGrant() = default;

    TMSGrantState GetState(TMSPermission permission) const;
    void SetState(TMSPermission permission, TMSGrantState state);
    TMSGrantState GetLoadedState(TMSPermission permission) const;
    void SetLoadedState(TMSPermission permission, TMSGrantState state);

    // The column lines: a column name (or, while a load of 7.0 and 2000 has
    // not named it yet, its decimal id) with its record.
    TMSColPermissionList &ColumnPermissions() { return Columns; }
    const TMSColPermissionList &ColumnPermissions() const { return Columns; }
    // The line of that column name, without regard to case; an exact match
    // wins over others, else the last match; -1 when none.
    int FindColumn(const QString &name) const;
    // Finds the line of the decimal column id or adds it, and sets the
    // permission's current and loaded state there.
    void SetColumnState(int columnId, TMSPermission permission, TMSGrantState state);
    void AcceptChanges();
    // Replaces everything of this grant by a copy of the other's.
    void Assign(const TMSGrant &source);
    // The change script for `principal`: the differences between the
    // current and the loaded states, object level first, then per column.
    QString GetScript(const QString &principal) const;
    // The securable as GRANT ... ON names it.
    QString SecurableText() const;

    TMSPermissionArray<TMSGrantState> States{};
    TMSPermissionArray<TMSGrantState> LoadedStates{};
    TMSAppliedAsArr Grantors;
    TMSColPermissionList Columns;
    bool Modified = false;
    QString ObjectName;
    quint8 SecurableClass = 11;
    qint32 MajorId = 0;
    QString SchemaName;
};

// Orders grants by object name, class and schema (exact comparisons).
int CompareGrants(const TMSGrant &a, const TMSGrant &b);

// The permissions one principal holds, one grant per securable.
class TMSGrants
{
public:
    explicit TMSGrants(TMSUser *owner) : m_owner(owner) {}
    TMSGrants(const TMSGrants &) = delete;
    TMSGrants &operator=(const TMSGrants &) = delete;

    int Count() const { return int(m_grants.size()); }
    TMSGrant *GetItem(int index) const { return m_grants.at(size_t(index)).get(); }
    TMSGrant *Add();
    void Clear() { m_grants.clear(); }
    bool IsLoaded() const { return m_loaded; }

    // Reads the owner's permissions anew.
    void Load();
    // The change scripts of the modified grants.
    QString GetScript() const;
    void AcceptChanges();
    void Assign(const TMSGrants &source);

    // The queries of the load.
    static QString GrantsSQL(int serverVersion, qint32 principalId, const QString &principalName);
    // The column name query of the ids of one batch.
    static QString ColumnNamesSQL(const QStringList &ids);

    // Row readers of the load, exposed for the fuzz target.
    void ReadCatalogRow(const kv::DbRow &row, int &lastClass, int &lastId);
    void ReadLegacyRow(const kv::DbRow &row, int &running);
    // Names the column lines of the grants of one batch.
    void ReadColumnNameRow(const kv::DbRow &row, int batchStart);
    // Column lines that still follow the object level take its states.
    void ApplyColumnInheritance(int serverVersion);
    void Sort();

private:
    TMSUser *m_owner;
    std::vector<std::unique_ptr<TMSGrant>> m_grants;
    bool m_loaded = false;
};
