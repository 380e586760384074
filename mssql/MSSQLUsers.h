#pragma once

// Database principals: users of every kind (SQL, Windows user and group,
// mapped to a certificate or an asymmetric key, without login, contained
// with a password), aliases of 7.0 and 2000, database roles and application
// roles. A principal keeps its role memberships in two edit lists, its
// database-level statement permissions, the permissions it holds (its grant
// list) and the permissions others hold on it (its permission holder), and
// writes its CREATE, DROP, rename and ALTER scripts for 7.0 to 2012.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

enum TMSUserAuthType : quint8 {
    msuaNone = 0,
    msuaInstance = 1,
    msuaDatabase = 2, // contained user with a password
    msuaWindows = 3,
};

// State of an entry of a membership edit list.
enum TMSMemberState : quint8 {
    msmsLoaded = 0,
    msmsAdded = 1,
    msmsRemoved = 2,
};

// A list of names with an edit state each (members of a role, roles of a
// principal).
class TMSMemberList
{
public:
    struct Entry {
        QString Name;
        TMSMemberState State = msmsLoaded;
    };

    int RawCount() const { return int(m_entries.size()); }
    const Entry &RawEntry(int index) const { return m_entries.at(size_t(index)); }
    // Entries not marked removed.
    int Count() const;
    QString Get(int index) const;
    bool Contains(const QString &name) const;
    // The entry of that name without regard to case; -1 when none.
    int IndexOf(const QString &name) const;
    void AppendLoaded(const QString &name);
    // Both answer whether a change has to be recorded.
    bool Add(const QString &name);
    bool Remove(const QString &name);
    // Removed entries go, the others become loaded.
    void Accept();
    void Clear() { m_entries.clear(); }

private:
    std::vector<Entry> m_entries;
};

// One database-level statement permission of a principal.
class TMSStPermissionInfo
{
public:
    TMSStPermissionInfo(const QString &name, const QString &key) : Name(name), Key(key) {}
    TMSStPermissionInfo(const QString &name, const QString &key, TMSGrantState state, TMSGrantState loadedState)
        : Name(name), Key(key), State(state), LoadedState(loadedState)
    {
    }

    bool IsChanged() const { return State != LoadedState; }
    void Accept() { LoadedState = State; }

    QString Name; // "CREATE TABLE"
    QString Key;  // the type code from 2005 on, the index 0..8 before
    TMSGrantState State = msgsRevoked;
    TMSGrantState LoadedState = msgsRevoked;
};

// The text that stands for an unknown password: one character of code 0.
QString NoPasswordMarker();

// A database principal.
class TMSUser : public TMSItemWOTran, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(User)

public:
    explicit TMSUser(TCollection *collection = nullptr);
    ~TMSUser() override;

    // Change bits.
    enum : int {
        ucComment = 0, ucLogin = 1, ucMembership = 2, ucStPermissions = 3, ucGrants = 4, ucDefaultSchema = 5,
        ucDefaultLanguage = 6, ucPassword = 7
    };

    // ---- published properties ----
    QString GetLogin() const { return m_login; }
    void SetLogin(const QString &value);
    TMSUserType GetUserKind() const { return m_userKind; }
    void SetUserKind(TMSUserType value) { m_userKind = value; }
    TMSUserAuthType GetAuthType() const { return m_authType; }
    void SetAuthType(TMSUserAuthType value) { m_authType = value; }
    QString GetDefaultSchema() const { return m_defaultSchema; }
    void SetDefaultSchema(const QString &value);
    QString GetDefaultLanguage() const { return m_defaultLanguage; }
    void SetDefaultLanguage(const QString &value);
    QString GetPassword() const { return m_password; }
    void SetPassword(const QString &value);
    QString Certificate;
    QString AsymmetricKey;
    bool GetWithoutLogin() const { return m_withoutLogin; }
    void SetWithoutLogin(bool value);
    // The current members of a role.
    QStringList GetMembers() const;
    // Makes the members equal to the list (names compared without case).
    void SetMembers(const QStringList &members);

    QDateTime CreateDate;
    QDateTime UpdateDate;

    // Neither a database role nor an application role.
    bool IsUser() const { return m_userKind != msutSqlRole && m_userKind != msutAppRole; }

    // ---- members of a role ----
    int GetMemberCount() const { return m_members.Count(); }
    QString GetMember(int index) const { return m_members.Get(index); }
    bool HasMember(const QString &name) const { return m_members.Contains(name); }
    void AddMember(const QString &name);
    void RemoveMember(const QString &name);
    const TMSMemberList &MemberList() const { return m_members; }
    void LoadMember(const QString &name) { m_members.AppendLoaded(name); }

    // ---- roles of a principal ----
    int GetRoleCount() const { return m_roles.Count(); }
    QString GetRole(int index) const { return m_roles.Get(index); }
    bool IsInRole(const QString &name) const { return m_roles.Contains(name); }
    void AddToRole(const QString &name);
    void RemoveFromRole(const QString &name);
    const TMSMemberList &RoleList() const { return m_roles; }
    void LoadRole(const QString &name) { m_roles.AppendLoaded(name); }
    // One row of a membership query.
    void ReadMembershipRow(const kv::DbRow &row);

    // ---- statement permissions ----
    void LoadStPermissions();
    int GetStPermissionCount() const { return int(m_stPermissions.size()); }
    TMSStPermissionInfo *GetStPermission(int index) const { return m_stPermissions.at(size_t(index)).get(); }
    TMSStPermissionInfo *FindStPermission(const QString &name) const;
    // Appends a revoked entry unless one of that name is there, and answers
    // the entry (a comparison keeps a principal's states this way in an
    // object that was never read).
    TMSStPermissionInfo *AddStPermission(const QString &name, const QString &key);
    void SetStPermissionState(const QString &key, TMSGrantState state);
    // The statement-permission part of the change script.
    QString GetStPermissionsSQL() const;

    TMSGrants *GetGrants() const { return m_grants.get(); }
    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    // The role membership statement of one member.
    QString RoleMembershipSQL(bool add, const QString &role, const QString &member) const;
    // This principal's own memberships as statements: the joined roles
    // (add) or the left ones; with all, every role it belongs to (add) or
    // belonged to when read (not add).
    QString OwnMembershipsSQL(bool add, bool all) const;
    // Set by a comparison that scripts memberships on their own, from the
    // member's side: the create, change and drop texts then leave them out.
    bool MembershipsApart = false;
    // The password as a script writes it: the placeholder when unknown.
    QString PasswordText() const;

    // ---- overrides ----
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    bool UseTransaction() const override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &parameter) override;
    QString GetRenameSQL(const QString &oldName) override;
    QString GetCreateSQL() override;
    bool IsModified() const override;
    void ApplyChanges() override;
    void CancelChanges() override;
    void Assign(const TPersistent *source) override;
    using TMSItemWOTran::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    IObjectIdentifyingInfo GetIdentifyingInfo() const override;

    // The built-in principals by name.
    static bool IsSystemName(const QString &name);

private:
    friend class TMSUsers;

    int ServerVersion() const;

    QString m_login;
    TMSUserType m_userKind = msutSSUser;
    TMSUserAuthType m_authType = msuaNone;
    QString m_defaultSchema;
    QString m_defaultLanguage;
    QString m_password;
    bool m_withoutLogin = false;
    TMSMemberList m_members;
    TMSMemberList m_roles;
    std::vector<std::unique_ptr<TMSStPermissionInfo>> m_stPermissions;
    std::unique_ptr<TMSGrants> m_grants;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

// Names the class of a principal whose kind is a database or application
// role.
class TMSRole : public TMSUser
{
    KV_MS_CLASS_ID(Role)

public:
    explicit TMSRole(TCollection *collection = nullptr) : TMSUser(collection) {}
};

// The principals of a database.
class TMSUsers : public TMSCollectionOf<TMSBaseCollection, TMSUser>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    // The user or role of a name that may carry a schema prefix, or null.
    TMSUser *FindByName(const QString &name);

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;
    void LoadNames() override;

    // The membership query of one principal (role: its members as well), or
    // of all with an empty name.
    static QString MembershipSQL(const QString &name, bool isRole);

private:
    bool m_namesOnly = false;
};
