/*
 * Reads what a login owns across the server and turns edits of it into T-SQL. One half covers its
 * user, default schema and role memberships in each database, the other its permissions on server
 * securables and on databases. Loading fills the current state from catalog queries; edits are
 * kept beside it, as change marks and role markers on mapping items and as pending states on grant
 * entries, and the scripts are built from those. Database permissions are scripted for the user
 * name held in the mapping list, so that list has to be loaded first and kept alongside.
 */
#include "mssql/server/MSHostLoginMappings.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "mssql/MSBuiltinPermissions.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

#include <algorithm>

namespace
{

using ScriptText::kBlankLine;

// The command timeout belongs to the connection, not to a query, so it is set again before each
// one.
void forEachRow(TMSHost &host, const QString &sql, const TMSRowCallback &callback)
{
    host.Connection().SetCommandTimeout(kMSCommandTimeoutSec);
    ForEachRow(host.Connection(), sql, callback);
}

// ---- Queries of one database, every catalog name qualified with it -------

QString mappingSQL(bool modern, const QString &db, const QString &login)
{
    // Mapped means that the user holds CONNECT (type CO) as granted, with or without grant option.
    // The outer join keeps a user without it, who comes back with a name but Mapped = 0. The user
    // is found through its sid, so its name may differ from the login's. Both values go into one
    // arg call, which keeps a "%2" inside a database name from being taken for a placeholder.
    if (modern)
        return QStringLiteral("SELECT u.name AS Name,  CAST(CASE dp.state WHEN N'G' THEN 1 WHEN 'W' THEN 1 "
                              "ELSE 0 END AS bit) AS "
                              "Mapped,  ISNULL(u.default_schema_name, N'') AS DefaultSchema  FROM  "
                              "%1.sys.database_principals AS "
                              "u  LEFT OUTER JOIN %1.sys.database_permissions AS dp  ON "
                              "dp.grantee_principal_id = u.principal_id "
                              "and dp.type = N'CO'  WHERE  (u.type in ('U', 'S', 'G', 'C', 'K')) and "
                              "(ISNULL(suser_sname(u.sid), "
                              "N'') = %2)")
            .arg(db, QuoteStringLiteralW(login));
    // The filter already demands hasdbaccess, so a returned row is a mapped user; a user without
    // access gives no row at all. Roles, application roles and aliases are left out, and there is
    // no default schema to read.
    return QStringLiteral(
               "SELECT  u.name AS Name,  CAST(u.hasdbaccess AS bit) AS Mapped  FROM  %1.dbo.sysusers AS u  "
               "WHERE  (((u.issqlrole != 1 and u.isapprole != 1) or (u.sid = 0x00)) and u.isaliased != 1 "
               "and u.hasdbaccess != 0) and (ISNULL(suser_sname(u.sid), N'') = %2)")
        .arg(db, QuoteStringLiteralW(login));
}

QString guestSQL(bool modern, const QString &db)
{
    // The two forms answer different questions. The newer one returns a row when guest exists,
    // whatever its access; the older one also filters on hasdbaccess, so its row means that guest
    // can enter the database. LoadItem reads the row counts accordingly.
    if (modern)
        return QStringLiteral(
                   "SELECT  u.name AS Name  FROM  %1.sys.database_principals AS u  WHERE  (u.type in ('U', "
                   "'S', 'G', 'C', 'K')) and (u.name = N'guest')")
            .arg(db);
    return QStringLiteral(
               "SELECT  u.name AS Name  FROM  %1.dbo.sysusers AS u  WHERE  (((u.issqlrole != 1 and "
               "u.isapprole != 1 ) or (u.sid=0x00)) and u.isaliased != 1 and u.hasdbaccess != 0) and "
               "(u.name = N'guest')")
        .arg(db);
}

QString guestAccessSQL(const QString &db)
{
    // Gives 0 rather than no row for a guest without CONNECT, thanks to the outer join.
    return QStringLiteral(
               "SELECT  u.name AS Name,  CAST(CASE dp.state WHEN N'G' THEN 1 WHEN 'W' THEN 1 ELSE 0 END AS "
               "bit) AS [HasDBAccess]  FROM  %1.sys.database_principals AS u  LEFT OUTER JOIN "
               "%1.sys.database_permissions AS dp ON dp.grantee_principal_id = u.principal_id and dp.type = "
               "N'CO'  WHERE  (u.type in ('U', 'S', 'G', 'C', 'K'))and(u.name=N'guest')")
        .arg(db);
}

QString rolesSQL(bool modern, const QString &db)
{
    // Both forms also return the public role, which LoadItem filters out.
    if (modern)
        return QStringLiteral("SELECT name FROM %1.sys.database_principals dp WHERE dp.type = 'R'").arg(db);
    return QStringLiteral("SELECT rl.name AS [Name] FROM %1.dbo.sysusers AS rl WHERE (rl.issqlrole = 1)")
        .arg(db);
}

QString memberRolesSQL(const QString &db, const QString &user)
{
    // Lists direct memberships only; a role reached through another role is not returned, unlike
    // in NestedRoleMembershipSQL.
    return QStringLiteral(
               "SELECT dp.name AS [Name], dp1.name AS [RoleName]  FROM %1.sys.database_role_members rm  "
               "INNER JOIN %1.sys.database_principals dp ON dp.principal_id = rm.member_principal_id  "
               "INNER JOIN %1.sys.database_principals dp1 ON dp1.principal_id = rm.role_principal_id  "
               "WHERE dp.name = %2")
        .arg(db, QuoteStringLiteralW(user));
}

} // namespace

// The membership of a user in a role through nested roles, before 2005.
QString NestedRoleMembershipSQL(const QString &database, const QString &role, const QString &user)
{
    // Walks the role tree level by level in a temporary table and returns a row when the user is
    // found in it. With role A holding role B, and B holding user U, generation 0 is A, 1 is B and
    // 2 is U; the next pass inserts nothing and the loop breaks. The role itself is then removed,
    // duplicates reached by several paths are merged, and the rest is joined to the user's name.
    // The closing drop matters because LoadItem runs this batch once per role on the same
    // connection, and the next CREATE TABLE would fail on a table left behind.
    const QString db = BracketQuoteName(database);
    const QString r = QuoteStringLiteralW(role);
    return QStringLiteral(
               "set NOCOUNT OFF  CREATE TABLE #tmp_role_member_ids (id int not null, role_id int null, "
               "sub_role_id int "
               "null, generation int null)  declare @generation int  set @generation = 0  INSERT INTO "
               "#tmp_role_member_ids (id) SELECT  CAST(rl.uid AS int) AS [ID]  FROM  %1.dbo.sysusers AS rl  "
               "WHERE  "
               "(rl.issqlrole = 1)and(rl.name=%2)  UPDATE #tmp_role_member_ids SET role_id = id, sub_role_id "
               "= id, "
               "generation=@generation  WHILE ( 1=1 )  BEGIN  INSERT INTO #tmp_role_member_ids (id, role_id, "
               "sub_role_id, generation) \tSELECT a.memberuid, b.role_id, a.groupuid, @generation + 1  FROM "
               "%1.dbo.sysmembers AS a INNER JOIN #tmp_role_member_ids AS b  ON a.groupuid = b.id \tWHERE "
               "b.generation = @generation \tif @@ROWCOUNT <= 0 \tbreak  set @generation = @generation + 1  "
               "END  "
               "delete #tmp_role_member_ids WHERE id in ( SELECT  CAST(rl.uid AS int) AS [ID]  FROM  "
               "%1.dbo.sysusers AS rl  WHERE  (rl.issqlrole = 1)and(rl.name=%2) )  UPDATE "
               "#tmp_role_member_ids SET "
               "generation = 0;  INSERT INTO #tmp_role_member_ids (id, role_id, generation)  SELECT distinct "
               "id, "
               "role_id, 1 FROM #tmp_role_member_ids  DELETE #tmp_role_member_ids WHERE generation = 0  "
               "SELECT  "
               "u.name AS [Name]  FROM  %1.dbo.sysusers AS rl  INNER JOIN #tmp_role_member_ids AS m ON "
               "m.role_id=CAST(rl.uid AS int)  INNER JOIN %1.dbo.sysusers AS u ON u.uid = m.id  WHERE  "
               "(u.name=%3)and((rl.issqlrole = 1)and(rl.name=%2)) \tdrop table #tmp_role_member_ids")
        .arg(db, r, QuoteStringLiteralW(user));
}

// ---- Mapping items ---------------------------------------------------------

void TMSLoginUserMappingItem::Assign(const TMSLoginUserMappingItem &source)
{
    // Change marks, role markers and the load result are copied along with the data, so the copy
    // scripts the same edits as its source.
    DatabaseName = source.DatabaseName;
    Mapped = source.Mapped;
    UserName = source.UserName;
    OldUserName = source.OldUserName;
    DefaultSchema = source.DefaultSchema;
    GuestExists = source.GuestExists;
    GuestHasAccess = source.GuestHasAccess;
    DatabaseRoles = source.DatabaseRoles;
    MemberRoles = source.MemberRoles;
    Changed = source.Changed;
    NotLoaded = source.NotLoaded;
    ChangeMarks = source.ChangeMarks;
    LoadFailed = source.LoadFailed;
    LoadError = source.LoadError;
}

void TMSLoginUserMappingItem::LoadItem(TMSHost &host, const QString &loginName)
{
    // Old results and edits are wiped before the first query, so a failure halfway leaves no
    // values of an earlier load behind. DatabaseName stays, as it says where to read.
    Changed = false;
    ChangeMarks = 0;
    LoadFailed = false;
    LoadError.clear();
    Mapped = false;
    UserName.clear();
    DefaultSchema.clear();
    GuestExists = false;
    GuestHasAccess = false;
    DatabaseRoles.clear();
    MemberRoles.clear();
    const bool modern = IsServer2005OrLater(host.ServerVersion);
    const QString db = BracketQuoteName(DatabaseName);
    try {
        // Without a login name there is no user to look for, but the guest state and the role list
        // are still read, so roles can be offered for a new mapping.
        if (!loginName.isEmpty()) {
            forEachRow(host, mappingSQL(modern, db, loginName), [&](const kv::DbRow &row) {
                // Only the first row counts; further ones are ignored.
                if (row.Index() != 0)
                    return;
                UserName = row.AsTrimmedString(QStringLiteral("Name"));
                Mapped = row.AsBool(QStringLiteral("Mapped"));
                // The query for older servers has no DefaultSchema column, so the field stays
                // empty there.
                if (modern)
                    DefaultSchema = row.AsTrimmedString(QStringLiteral("DefaultSchema"));
            });
        }
        // From 2005 on, the existence of guest and its CONNECT permission are separate facts and
        // are read by two queries, the second only when the first finds guest.
        if (modern) {
            int rows = 0;
            forEachRow(host, guestSQL(true, db), [&](const kv::DbRow &) { ++rows; });
            GuestExists = rows > 0;
            if (GuestExists)
                forEachRow(host, guestAccessSQL(db), [&](const kv::DbRow &row) {
                    if (row.Index() == 0)
                        GuestHasAccess = row.AsBool(QStringLiteral("HasDBAccess"));
                });
        } else {
            // Existence is not queried on older servers but taken as given. Only the access is
            // read, as a returned row.
            GuestExists = true;
            int rows = 0;
            forEachRow(host, guestSQL(false, db), [&](const kv::DbRow &) { ++rows; });
            GuestHasAccess = rows > 0;
        }
        forEachRow(host, rolesSQL(modern, db), [&](const kv::DbRow &row) {
            const QString role = row.AsTrimmedString(0);
            // Each database user belongs to public and cannot be removed from it, so it is no
            // choice to offer.
            if (role != QLatin1String("public"))
                DatabaseRoles << role;
        });
        DatabaseRoles.sort();
        // Memberships are read for a mapped user only. A user that exists without CONNECT keeps
        // its UserName but gets an empty MemberRoles.
        if (Mapped && !loginName.isEmpty()) {
            if (modern) {
                forEachRow(host, memberRolesSQL(db, UserName), [&](const kv::DbRow &row) {
                    // Marker 0 is an unchanged membership; GetItemScript adds the user to roles
                    // marked 1 and drops it from roles marked 2.
                    MemberRoles.push_back({row.AsTrimmedString(QStringLiteral("RoleName")), 0});
                });
            } else {
                // Costs one batch per role of the database. Nested memberships count here, so a
                // role that the user reaches only through another role is listed too.
                for (const QString &role : DatabaseRoles) {
                    int rows = 0;
                    forEachRow(host, NestedRoleMembershipSQL(DatabaseName, role, UserName),
                               [&](const kv::DbRow &) { ++rows; });
                    if (rows > 0)
                        MemberRoles.push_back({role, 0});
                }
            }
        }
    } catch (const Exception &e) {
        // The failure is recorded on the item and also passed on: a caller loading a single item
        // sees the exception, while the list's Load swallows it and goes on.
        LoadFailed = true;
        LoadError = e.Message();
        throw;
    }
    // Reached only when all queries succeeded, so a failed load leaves NotLoaded as it was.
    NotLoaded = false;
}

QString TMSLoginUserMappingItem::GetItemScript(int serverVersion, const QString &loginName,
                                               bool &useTransaction) const
{
    // Marks: 0 mapped or unmapped, 1 user renamed, 2 default schema. The order of the steps
    // counts, since the user must exist under its new name before its schema and roles can be set.
    const bool modern = SupportsLoginStatements(serverVersion);
    QString text;
    auto add = [&text](const QString &statement) { text += statement + kBlankLine; };
    // Unmapping drops the user by UserName, so whoever clears Mapped must leave the name in place.
    if (IsChanged(0)) {
        if (modern)
            add(Mapped ? QStringLiteral("CREATE USER %1 FOR LOGIN %2 \r\nGO")
                             .arg(QuoteName(UserName), QuoteName(loginName))
                       : QStringLiteral("DROP USER %1\r\nGO").arg(QuoteName(UserName)));
        else
            add(Mapped
                    ? QStringLiteral("EXEC sp_grantdbaccess %1, %2\r\nGO")
                          .arg(QuoteStringLiteralW(loginName), QuoteStringLiteralW(UserName))
                    : QStringLiteral("EXEC sp_revokedbaccess %1\r\nGO").arg(QuoteStringLiteralW(UserName)));
    }
    // A user created under mark 0 already gets its new name, so the rename is left to users that
    // stay mapped.
    if (IsChanged(1) && !IsChanged(0)) {
        if (modern) {
            add(QStringLiteral("ALTER USER %1\r\n  WITH %2\r\nGO")
                    .arg(QuoteName(OldUserName), QStringLiteral("NAME = ") + BracketQuoteName(UserName)));
        } else {
            // Older servers have no ALTER USER; the old user is removed and the login is given
            // access again under the new name.
            add(QStringLiteral("EXEC sp_revokedbaccess %1\r\nGO").arg(QuoteStringLiteralW(OldUserName)));
            add(QStringLiteral("EXEC sp_grantdbaccess %1, %2\r\nGO")
                    .arg(QuoteStringLiteralW(loginName), QuoteStringLiteralW(UserName)));
        }
    }
    // Default schemas exist from 2005 on. On an older server this mark yields no text, and
    // GetScript then leaves out the database if nothing else changed.
    if (IsChanged(2) && modern)
        add(QStringLiteral("ALTER USER %1\r\n  WITH %2\r\nGO")
                .arg(QuoteName(UserName), QStringLiteral("DEFAULT_SCHEMA = ") + QuoteName(DefaultSchema)));
    // Without a user there is nobody to add or drop, so markers are ignored when the item is not
    // mapped. The list is walked from its end, which puts the last role first in the script.
    if (Mapped) {
        for (auto it = MemberRoles.rbegin(); it != MemberRoles.rend(); ++it) {
            if (it->Marker == 1) {
                add(QStringLiteral("EXEC sp_addrolemember %1, %2\r\nGO")
                        .arg(QuoteStringLiteralW(it->Name), QuoteStringLiteralW(UserName)));
                // The flag is only ever cleared here, never set. One role change in one database
                // therefore takes the script of the whole list out of a transaction, and without
                // role changes the caller's value stands.
                useTransaction = false;
            } else if (it->Marker == 2) {
                add(QStringLiteral("EXEC sp_droprolemember %1, %2\r\nGO")
                        .arg(QuoteStringLiteralW(it->Name), QuoteStringLiteralW(UserName)));
                useTransaction = false;
            }
        }
    }
    return text;
}

void TMSLoginUserMappingItem::CommitChanges()
{
    // Takes the edits over as the current state. Roles marked 2 disappear and the others lose
    // their marker: A with 0, B with 1 and C with 2 become A and B, both with 0. To be called once
    // the script has been applied, since the changes cannot be scripted again afterwards.
    Changed = false;
    ChangeMarks = 0;
    std::vector<TMSMemberRole> kept;
    for (const TMSMemberRole &role : MemberRoles)
        if (role.Marker != 2)
            kept.push_back({role.Name, 0});
    MemberRoles = std::move(kept);
}

// ---- Mapping list ----------------------------------------------------------

TMSLoginUserMappingItem *TMSLoginUserMapping::Add()
{
    // The list owns the item. The returned pointer stays valid while more items are added, because
    // the vector holds pointers, but ends with the next Load or Assign.
    Items.push_back(std::make_unique<TMSLoginUserMappingItem>());
    return Items.back().get();
}

void TMSLoginUserMapping::Load(TMSHost &host, const QString &loginName)
{
    // The database names are fetched before the items are cleared, so an exception from that call
    // leaves the old items in place. A successful call invalidates all item pointers handed out
    // earlier.
    LoginName = loginName;
    QStringList databases;
    host.ListDatabases(databases, true, false);
    Items.clear();
    for (const QString &database : databases) {
        TMSLoginUserMappingItem *item = Add();
        item->DatabaseName = database;
        try {
            item->LoadItem(host, loginName);
        } catch (const Exception &) {
            // Marked failed with the server's message; the next database
            // is read all the same.
        }
    }
}

bool TMSLoginUserMapping::HasChanges() const
{
    return std::any_of(Items.begin(), Items.end(), [](const auto &i) { return i->HasChanges(); });
}

void TMSLoginUserMapping::ResetChanges()
{
    // Accepts the edits rather than undoing them: names, schemas and the mapped state stay as
    // edited, and only the marks go.
    for (const auto &item : Items)
        item->CommitChanges();
}

TMSLoginUserMappingItem *TMSLoginUserMapping::FindByDatabase(const QString &name) const
{
    // The comparison is exact, including case. Null for an unknown database, which
    // TMSDatabaseGrant::GetScript and TMSDatabaseGrants::GetSelectSQL both allow for.
    for (const auto &item : Items)
        if (item->DatabaseName == name)
            return item.get();
    return nullptr;
}

void TMSLoginUserMapping::Assign(const TMSLoginUserMapping &source)
{
    // Assigning to itself would clear the items before they could be copied.
    if (&source == this)
        return;
    LoginName = source.LoginName;
    Items.clear();
    for (const auto &item : source.Items)
        Add()->Assign(*item);
}

QString TMSLoginUserMapping::GetScript(int serverVersion, bool &useTransaction) const
{
    // Each changed database gets a block of its own that starts with USE, because the user and
    // role statements act on the current database.
    QString script;
    for (const auto &item : Items) {
        if (!item->HasChanges())
            continue;
        const QString text = item->GetItemScript(serverVersion, LoginName, useTransaction);
        // Changes that this server version cannot express give no text, and a bare USE would be
        // pointless.
        if (text.isEmpty())
            continue;
        script += QStringLiteral("USE %1\r\nGO").arg(QuoteName(item->DatabaseName)) + kBlankLine + text;
    }
    // Removes the blank line that GetItemScript puts after each statement, here after the last
    // one.
    return TrimRight(script);
}

// ---- Permissions -----------------------------------------------------------

void TMSBaseGrant::Assign(const TMSBaseGrant &source)
{
    // The owner is not copied, so the entry goes on asking its own list for host and grantee.
    MajorId = source.MajorId;
    SecurableName = source.SecurableName;
    SecurableClass = source.SecurableClass;
    States = source.States;
    PendingStates = source.PendingStates;
}

TMSGrantState TMSBaseGrant::GetState(const QString &type) const
{
    // Looks at the loaded state, not at PendingStates. A type that is not listed and a letter that
    // cannot be read both count as revoked.
    for (const auto &pair : States) {
        if (pair.first != type)
            continue;
        TMSGrantState state = msgsRevoked;
        if (GrantStateFromLetter(pair.second, state))
            return state;
        return msgsRevoked;
    }
    return msgsRevoked;
}

void TMSBaseGrant::SetPair(TMSGrantPairs &list, const QString &type, const QString &letter)
{
    // Keeps one pair per permission type: a later letter for the same type replaces the earlier
    // one instead of adding a second pair.
    for (auto &pair : list)
        if (pair.first == type) {
            pair.second = letter;
            return;
        }
    list.append({type, letter});
}

TMSHost *TMSBaseGrant::GetHost() const
{
    // An entry without an owner has no host, and BuildStatementLists then returns empty lists.
    return m_owner ? m_owner->Host : nullptr;
}

QString TMSBaseGrant::GetGrantee() const
{
    return m_owner ? m_owner->GetGrantee() : QString();
}

TMSBaseGrant::StatementLists TMSBaseGrant::BuildStatementLists() const
{
    // Sorts each pending state into the list of the statement that leads to it from the loaded
    // state. A pair lands in one list at most.
    StatementLists lists;
    TMSHost *host = GetHost();
    if (!host)
        return lists;
    for (const auto &pair : PendingStates) {
        const QString type = pair.first.trimmed();
        TMSGrantState wanted = msgsRevoked;
        // A pair without a type or with an empty or unknown letter asks for no change and is
        // passed over.
        if (type.isEmpty() || pair.second.trimmed().isEmpty() ||
            !GrantStateFromLetter(pair.second.trimmed(), wanted))
            continue;
        // The same type code is looked up together with the securable class; a pair the host has
        // no name for is skipped, as no statement could be written.
        const QString name = host->BuiltinPermissions().PermissionNameByType(quint8(SecurableClass), type);
        if (name.isEmpty())
            continue;
        // The loaded state decides the form. Going from granted with grant option to plain granted
        // needs no GRANT, only REVOKE GRANT OPTION FOR, which leaves the permission itself.
        // Denying or revoking such a permission needs CASCADE, since the grantee may have passed
        // it on and the server refuses the statement otherwise.
        const bool withOption = GetState(type) == msgsGrantedWG;
        switch (wanted) {
        case msgsGrantedWG:
            lists.GrantOption << name;
            break;
        case msgsGranted:
            (withOption ? lists.RevokeGrantOption : lists.Grant) << name;
            break;
        case msgsDenied:
            (withOption ? lists.DenyCascade : lists.Deny) << name;
            break;
        case msgsRevoked:
            (withOption ? lists.RevokeCascade : lists.Revoke) << name;
            break;
        }
    }
    return lists;
}

QString TMSBaseGrant::BuildGrantScript(const QString &onClause, const QString &grantee) const
{
    // Writes one statement per non-empty list, so permissions with the same change share it. Names
    // ALTER and CONTROL with the clause " ON DATABASE::[Sales]" give "GRANT ALTER, CONTROL ON
    // DATABASE::[Sales]". The clause has to bring its leading space; an empty one is valid. Empty
    // when nothing is pending.
    const StatementLists l = BuildStatementLists();
    const QString g = QuoteName(grantee);
    QStringList statements;
    auto p = [&onClause](const QStringList &names) { return names.join(QStringLiteral(", ")) + onClause; };
    if (!l.Grant.isEmpty())
        statements << QStringLiteral("GRANT %1\r\nTO %2\r\nGO").arg(p(l.Grant), g);
    if (!l.GrantOption.isEmpty())
        statements << QStringLiteral("GRANT %1\r\nTO %2 WITH GRANT OPTION\r\nGO").arg(p(l.GrantOption), g);
    if (!l.Revoke.isEmpty())
        statements << QStringLiteral("REVOKE %1\r\nFROM %2\r\nGO").arg(p(l.Revoke), g);
    if (!l.RevokeCascade.isEmpty())
        statements << QStringLiteral("REVOKE %1\r\nFROM %2 CASCADE\r\nGO").arg(p(l.RevokeCascade), g);
    if (!l.RevokeGrantOption.isEmpty())
        statements << QStringLiteral("REVOKE GRANT OPTION FOR %1\r\nFROM %2 CASCADE\r\nGO")
                          .arg(p(l.RevokeGrantOption), g);
    if (!l.Deny.isEmpty())
        statements << QStringLiteral("DENY %1\r\nTO %2\r\nGO").arg(p(l.Deny), g);
    if (!l.DenyCascade.isEmpty())
        statements << QStringLiteral("DENY %1\r\nTO %2 CASCADE\r\nGO").arg(p(l.DenyCascade), g);
    return statements.join(kBlankLine);
}

QString TMSBaseGrants::GetScript() const
{
    // Entries without a script are left out before joining, so they leave no blank lines.
    QStringList parts;
    for (const auto &entry : Entries) {
        const QString s = entry->GetScript();
        if (!s.isEmpty())
            parts << s;
    }
    return parts.join(kBlankLine);
}

TMSBaseGrant *TMSBaseGrants::AddEntry()
{
    // NewEntry supplies the entry; the list owns it, and the pointer is valid until the next
    // Reload or Assign.
    Entries.push_back(NewEntry());
    return Entries.back().get();
}

TMSBaseGrant *TMSBaseGrants::FindById(qint16 securableClass, qint32 majorId) const
{
    // Ids are unique only within a class: a principal and an endpoint may have the same number, so
    // both values form the key.
    for (const auto &e : Entries)
        if (e->SecurableClass == securableClass && e->MajorId == majorId)
            return e.get();
    return nullptr;
}

TMSBaseGrant *TMSBaseGrants::FindByName(qint16 securableClass, const QString &name) const
{
    // Used for database entries, which are filled without a MajorId and are told apart by name.
    // The match is case-sensitive.
    for (const auto &e : Entries)
        if (e->SecurableClass == securableClass && e->SecurableName == name)
            return e.get();
    return nullptr;
}

bool TMSBaseGrants::HasChanges() const
{
    return std::any_of(Entries.begin(), Entries.end(), [](const auto &e) { return e->HasChanges(); });
}

void TMSBaseGrants::Reload()
{
    // Pending edits are lost along with the entries. If ReloadEntries has no host to ask, the list
    // stays empty.
    Entries.clear();
    ReloadEntries();
}

void TMSBaseGrants::ResetChanges(bool keep)
{
    // With keep set, nothing happens. Otherwise the pending states are dropped while the loaded
    // ones stay as they were, so changes made on the server show only after a Reload.
    if (keep)
        return;
    for (const auto &e : Entries)
        e->PendingStates.clear();
}

void TMSBaseGrants::Assign(const TMSBaseGrants &source)
{
    // Guards the source from being cleared when it is this very list. Host is not copied, so a
    // copy needs its own before it can script or reload.
    if (&source == this)
        return;
    Grantee = source.Grantee;
    Entries.clear();
    for (const auto &e : source.Entries)
        AddEntry()->Assign(*e);
}

QString TMSServerGrant::GetScript() const
{
    // An entry without changes, host or grantee has nothing to script.
    if (!HasChanges() || !GetHost())
        return QString();
    const QString grantee = GetGrantee();
    if (grantee.isEmpty())
        return QString();
    // Entries of class 16, which ReloadEntries makes from catalog class 100, carry no securable
    // name, so their permissions are written without an ON clause. The others give " ON
    // class::[name]".
    const QString on = SecurableClass == 16
                           ? QString()
                           : QStringLiteral(" ON ") + SecurableClassName(quint8(SecurableClass)) +
                                 QStringLiteral("::") + QuoteName(SecurableName);
    return BuildGrantScript(on, grantee);
}

QString TMSServerGrants::GetScript() const
{
    const QString script = TMSBaseGrants::GetScript();
    if (script.isEmpty() || !Host)
        return script;
    // The server accepts changes of server-level permissions only while master is the current
    // database. With Sales current, the script becomes USE master, the statements, then USE Sales,
    // so that what runs next finds its database again. When no current database is known, the way
    // back is left out.
    const QString current = Host->GetDatabaseName();
    if (current.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0)
        return script;
    QString wrapped =
        QStringLiteral("USE %1\r\nGO").arg(QuoteName(QStringLiteral("master"))) + kBlankLine + script;
    if (!current.isEmpty())
        wrapped += kBlankLine + QStringLiteral("USE %1\r\nGO").arg(QuoteName(current));
    return wrapped;
}

QString TMSServerGrants::GetSelectSQL(const QString &grantee)
{
    // The joins for principals and endpoints are tied to classes 101 and 105, because major_id
    // means something else in each class. A row therefore has a principal name, an endpoint name
    // or neither.
    return QStringLiteral(
               "SELECT sp.class, sp.major_id, sp.type, sp.state, pr.name as prname, pr.type as prtype, "
               "pr2.name as grprname, ep.endpoint_id as endpointid, ep.name as endpointname FROM "
               "sys.server_permissions as sp LEFT JOIN sys.server_principals as pr2 ON "
               "sp.grantee_principal_id = pr2.principal_id LEFT JOIN sys.server_principals as pr ON "
               "sp.class = 101 and sp.major_id = pr.principal_id LEFT JOIN sys.endpoints as ep ON sp.class "
               "= 105 and sp.major_id = ep.endpoint_id WHERE pr2.name = %1 ORDER BY sp.class, sp.major_id, "
               "sp.type")
        .arg(QuoteStringLiteralW(grantee));
}

void TMSServerGrants::ReloadEntries()
{
    if (!Host)
        return;
    Host->ExecQuery(GetSelectSQL(GetGrantee()), [this](const kv::DbRow &row) {
        const int catalogClass = row.AsInteger(QStringLiteral("class"));
        qint16 securableClass = 0;
        // Translates the catalog's class into the one used by the permission lookup. Class 101
        // covers logins and server roles alike, so the principal's type decides: R gives 26,
        // others 9. The return for unknown classes skips just that row.
        if (catalogClass == 100)
            securableClass = 16;
        else if (catalogClass == 101)
            securableClass = row.AsTrimmedString(QStringLiteral("prtype")) == QLatin1String("R") ? 26 : 9;
        else if (catalogClass == 105)
            securableClass = 7;
        else
            return;
        const qint32 majorId = row.AsInteger(QStringLiteral("major_id"));
        // The query returns one row per permission, while an entry stands for one securable. Two
        // permissions on the same endpoint thus give one entry with two pairs.
        TMSBaseGrant *entry = FindById(securableClass, majorId);
        if (!entry) {
            entry = AddEntry();
            entry->SecurableClass = securableClass;
            entry->MajorId = majorId;
            if (securableClass == 7)
                entry->SecurableName = row.AsTrimmedString(QStringLiteral("endpointname"));
            else if (securableClass == 9 || securableClass == 26)
                entry->SecurableName = row.AsTrimmedString(QStringLiteral("prname"));
        }
        // The catalog pads the type with blanks to a fixed width; untrimmed, it would not match
        // the exact comparison in GetState.
        TMSBaseGrant::SetPair(entry->States, row.AsString(QStringLiteral("type")).trimmed(),
                              row.AsString(QStringLiteral("state")).trimmed());
    });
}

QString TMSDatabaseGrant::GetScript() const
{
    // The cast relies on entries of this class being owned by a TMSDatabaseGrants list.
    const auto *owner = static_cast<const TMSDatabaseGrants *>(m_owner);
    if (!HasChanges() || !GetHost() || !owner || !owner->UserMapping)
        return QString();
    // Permissions go to the database user, not to the login. The name is the edited one, so a
    // mapping script that creates or renames the user has to run before this one. Without a user
    // there is no script.
    const TMSLoginUserMappingItem *item = owner->UserMapping->FindByDatabase(SecurableName);
    if (!item || item->UserName.isEmpty())
        return QString();
    const QString script =
        BuildGrantScript(QStringLiteral(" ON DATABASE::") + BracketQuoteName(SecurableName), item->UserName);
    if (script.isEmpty())
        return script;
    return QStringLiteral("USE %1\r\nGO").arg(QuoteName(SecurableName)) + kBlankLine + script;
}

QString TMSDatabaseGrants::GetSelectSQL(const QStringList &databases) const
{
    // Builds one SELECT per database, joined by UNION, with the database name as a constant column
    // to tell the rows apart. The COLLATE parts are needed because databases may differ in
    // collation, and UNION would fail on the conflict.
    QStringList selects;
    const QString head = QStringLiteral(
        "SELECT %1 AS dbname, dp.grantee_principal_id AS prid, dp.type COLLATE database_default AS permtype, "
        "dp.state COLLATE database_default AS permstate, pr.name COLLATE database_default AS prname FROM "
        "%2.sys.database_permissions AS dp INNER JOIN %2.sys.database_principals AS pr ON "
        "dp.grantee_principal_id = "
        "pr.principal_id ");
    for (const QString &database : databases) {
        // A database with a colon in its name is left out of the query, so it gets no entry.
        if (database.contains(QLatin1Char(':')))
            continue;
        // The head is filled in here and the WHERE parts below have an arg call of their own
        // before they are appended, so a percent sign in a quoted name is never read as a
        // placeholder.
        const QString select = head.arg(QuoteStringLiteralW(database), BracketQuoteName(database));
        const TMSLoginUserMappingItem *item = UserMapping ? UserMapping->FindByDatabase(database) : nullptr;
        // A known user is matched by name. Otherwise the user is found by the sid it shares with
        // the login, which also works when their names differ.
        if (item && !item->UserName.isEmpty())
            selects << select + QStringLiteral("WHERE dp.class = 0 AND pr.name = %1")
                                    .arg(QuoteStringLiteralW(item->UserName));
        else
            selects << select +
                           QStringLiteral("INNER JOIN sys.server_principals spr ON spr.sid = pr.sid WHERE "
                                          "dp.class = 0 AND spr.name = %1")
                               .arg(QuoteStringLiteralW(GetGrantee()));
    }
    return selects.join(QStringLiteral("\r\nUNION\r\n"));
}

void TMSDatabaseGrants::ReloadEntries()
{
    if (!Host || !UserMapping)
        return;
    QStringList databases;
    Host->ListDatabases(databases, true, false);
    const QString sql = GetSelectSQL(databases);
    // Empty when there are no databases to ask.
    if (sql.isEmpty())
        return;
    Host->ExecQuery(sql, [this](const kv::DbRow &row) {
        const QString db = row.AsTrimmedString(QStringLiteral("dbname"));
        // Database entries have class 6 and are found by name, one entry per database with a pair
        // for each permission.
        TMSBaseGrant *entry = FindByName(6, db);
        if (!entry) {
            entry = AddEntry();
            entry->SecurableClass = 6;
            entry->SecurableName = db;
        }
        TMSBaseGrant::SetPair(entry->States, row.AsString(QStringLiteral("permtype")).trimmed(),
                              row.AsString(QStringLiteral("permstate")).trimmed());
    });
}
