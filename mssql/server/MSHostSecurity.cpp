/*
 * Reads, edits and scripts two kinds of SQL Server principals, credentials and server roles. Rows
 * from the catalog fill an item, edits are held against what was loaded, and GetScript turns the
 * difference into T-SQL that the base class's Apply runs. Roles take one of two paths by server
 * version: with user-defined roles they come from sys.server_principals and change through ALTER
 * SERVER ROLE, otherwise they come from the fixed-role table and master.dbo.syslogins and change
 * through stored procedures. Loading must finish by copying each role's membership lists to their
 * Loaded twins, since the change scripts are computed from those pairs.
 */
#include "mssql/server/MSHostSecurity.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

#include <algorithm>
#include <utility>
#include <vector>

// ---- Credentials -----------------------------------------------------------

void TMSCredential::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    // Secret is not copied, so a copy of an existing credential needs its secret entered before a
    // change to it can be scripted.
    if (const auto *c = dynamic_cast<const TMSCredential *>(source)) {
        NewName = c->NewName;
        Identity = c->Identity;
        CredentialId = c->CredentialId;
        CreateDate = c->CreateDate;
        ModifyDate = c->ModifyDate;
    }
}

void TMSCredential::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    // The base call empties NewName, so it has to come before the name is stored there below.
    TMSBaseHostItem::LoadFromDataSet(row, context);
    CredentialId = row.AsInteger(QStringLiteral("credential_id"));
    NewName = row.AsTrimmedString(QStringLiteral("name"));
    Identity = row.AsTrimmedString(QStringLiteral("credential_identity"));
    CreateDate = row.AsDateTime(QStringLiteral("create_date"));
    ModifyDate = row.AsDateTime(QStringLiteral("modify_date"));
    // The catalog row carries no secret, and text left over from an earlier edit must not be sent
    // with the next ALTER.
    Secret.clear();
}

void TMSCredential::SetName(const QString &value)
{
    SetNameKeptInNewName(value);
}

void TMSCredential::GetScript(bool &useTransaction, QString &script)
{
    useTransaction = false;
    script.clear();
    // An unchanged credential has nothing to send: an ALTER without its
    // secret would also reset the secret stored on the server.
    if (!IsNew && !GetModified())
        return;
    // ALTER CREDENTIAL without SECRET sets the stored secret to NULL.
    if (!IsNew && Secret.isEmpty())
        throw EMSHostObjectError(
            QStringLiteral("The credential %1 cannot be altered without its secret: the server would "
                           "replace the stored secret with NULL. Enter the secret and apply again.")
                .arg(QuoteName(GetDisplayName())));
    // The keyword follows IsNew alone. A new credential c1 with identity u and no secret gives
    // CREATE CREDENTIAL for c1 WITH IDENTITY = N'u' and then GO; an existing one gets here only
    // with a secret, so its ALTER carries one.
    script = QStringLiteral("%1 CREDENTIAL %2\r\n  WITH IDENTITY = %3")
                 .arg(IsNew ? QStringLiteral("CREATE") : QStringLiteral("ALTER"), QuoteName(GetDisplayName()),
                      QuoteStringLiteralW(Identity));
    if (!Secret.isEmpty())
        script += QStringLiteral(", SECRET = ") + QuoteStringLiteralW(Secret);
    script += QStringLiteral("\r\nGO");
}

void TMSCredential::GetCreateScript(QString &script)
{
    // This text leaves the secret out even when one has been entered; only GetScript writes it.
    script = QStringLiteral("CREATE CREDENTIAL %1\r\n  WITH IDENTITY = %2\r\nGO")
                 .arg(QuoteName(GetDisplayName()), QuoteStringLiteralW(Identity));
}

void TMSCredential::Apply()
{
    TMSBaseHostItem::Apply();
    // Reached only when the base Apply did not throw. The secret is dropped once the server has
    // it, so a later change has to supply it again.
    Secret.clear();
}

QStringList TMSCredential::ScriptSecrets() const
{
    // Gives the base Apply the text to mask in the host's last script and in error messages. An
    // empty secret yields an empty list because GetScript writes no SECRET clause for it.
    return Secret.isEmpty() ? QStringList() : QStringList{Secret};
}

QString TMSCredentials::GetSelectSQL(const QString &name, bool refresh)
{
    // An empty name selects the whole list in name order, any other name the single row with that
    // key; refresh makes no difference to the query.
    QString sql = QStringLiteral("SELECT * FROM sys.credentials WHERE name is not null");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY name");
    else
        sql += QStringLiteral(" AND name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSCredentials::GetDropScript(int index)
{
    return QStringLiteral("DROP CREDENTIAL %1\r\nGO").arg(QuoteName(GetItem(index)->GetDisplayName()));
}

QString TMSCredentials::KeyFromDataSet(const kv::DbRow &row)
{
    // Trimmed in the same way as the name in LoadFromDataSet, so that key and displayed name
    // agree.
    return row.AsTrimmedString(QStringLiteral("name"));
}

// ---- Server roles ----------------------------------------------------------

namespace
{

using ScriptText::kBlankLine;

bool hasUserRoles(const TMSHost &host)
{
    // The one switch between the two role paths. Queries, scripts, load and refresh all have to
    // ask it, because the statements and columns of one path do not fit the other.
    return SupportsUserServerRoles(host.ServerVersion);
}

// The names of `a` missing from `b`, in the order of `a`.
QStringList missingFrom(const QStringList &a, const QStringList &b)
{
    // Comparison is exact, including case. With a = {x, y} and b = {y, z} the result is {x}; with
    // the arguments swapped it is {z}. GetScript uses the two directions for removals and
    // additions.
    QStringList out;
    for (const QString &name : a)
        if (!b.contains(name))
            out << name;
    return out;
}

void appendStatement(QString &script, const QString &statement)
{
    // Leaves a blank line after the statement, so the caller either appends another statement or
    // trims the end.
    script += statement;
    script += kBlankLine;
}

bool isIntegerType(int sqlType)
{
    return sqlType == kv::DbSqlType::Integer || sqlType == kv::DbSqlType::SmallInt ||
           sqlType == kv::DbSqlType::TinyInt || sqlType == kv::DbSqlType::BigInt;
}

} // namespace

QString ServerRoleMembershipSQL(const QString &name)
{
    // One query serves both directions of membership: for a given name it returns the rows where
    // that role is the container and those where it is the member. QString::arg fills both %1
    // markers with the same literal.
    QString sql =
        QStringLiteral("SELECT r.name, m.name AS member, m.type FROM sys.server_role_members t "
                       "INNER JOIN sys.server_principals r ON t.role_principal_id = r.principal_id "
                       "INNER JOIN sys.server_principals m ON t.member_principal_id = m.principal_id ");
    if (!name.isEmpty())
        sql += QStringLiteral("WHERE r.name = %1 OR m.name = %1").arg(QuoteStringLiteralW(name));
    sql += QStringLiteral(" ORDER BY r.name, m.name");
    return sql;
}

QString FixedServerRoleOf(const TMSHost &host, const QString &name)
{
    // Stops at the last role this server has, so bulkadmin is not found where that index is 6. The
    // match ignores case but returns the table's spelling: SysAdmin gives sysadmin. An empty
    // result means no fixed role.
    for (int i = 0; i <= host.LastFixedServerRoleIndex(); ++i) {
        const QString role = FixedServerRoleName(i);
        if (role.compare(name, Qt::CaseInsensitive) == 0)
            return role;
    }
    return QString();
}

QString FixedServerRoleSQL(const TMSHost &host, const QString &role)
{
    // Index 7 is bulkadmin. Where the server lacks that role its column must stay out of both the
    // select list and the condition.
    const bool bulk = host.LastFixedServerRoleIndex() >= 7;
    QString columns;
    QString condition;
    if (!role.isEmpty()) {
        // Only a name from the fixed-role table reaches the query text.
        const QString fixed = FixedServerRoleOf(host, role);
        if (fixed.isEmpty())
            throw EMSHostObjectError(QStringLiteral("'%1' is not a fixed server role.").arg(role));
        columns = QStringLiteral("l.") + fixed;
        condition = QStringLiteral(" AND l.") + fixed + QStringLiteral(" = 1");
    } else {
        columns = QStringLiteral("l.sysadmin, l.securityadmin, l.serveradmin, l.setupadmin, l.processadmin, "
                                 "l.diskadmin, l.dbcreator");
        if (bulk)
            columns += QStringLiteral(", l.bulkadmin");
        // The parentheses are needed because AND binds tighter than OR; without them the name
        // filter would apply to the sysadmin test alone.
        condition =
            QStringLiteral(" AND (l.sysadmin = 1 OR l.securityadmin = 1 OR l.serveradmin = 1 OR "
                           "l.setupadmin = 1 OR l.processadmin = 1 OR l.diskadmin = 1 OR l.dbcreator = 1");
        if (bulk)
            condition += QStringLiteral(" OR l.bulkadmin = 1");
        condition += QLatin1Char(')');
    }
    // The role columns keep their plain names in the result, which lets TMSServerRoles::Load find
    // the role from the column name. The LIKE filter leaves out logins whose names begin and end
    // with ##.
    return QStringLiteral("SELECT l.loginname, ") + columns + QStringLiteral(" ") +
           QStringLiteral("FROM master.dbo.syslogins l ") + QStringLiteral("WHERE l.name NOT LIKE '##%##'") +
           condition + QStringLiteral(" ORDER BY l.name");
}

void TMSServerRole::SetOwnLogin(const QString &value)
{
    // Mark 0 stands for a changed owner; GetScript answers it with ALTER AUTHORIZATION.
    if (TakeValue(OwnLogin, value))
        SetChanged(0);
}

void TMSServerRole::SetChanged(int mark)
{
    // The marks are bits of one byte, so a number outside 0 to 7 is ignored.
    if (mark >= 0 && mark < 8)
        ChangeMarks |= quint8(1u << mark);
}

void TMSServerRole::Assign(const TPersistent *source)
{
    TMSBaseHostItem::Assign(source);
    if (const auto *r = dynamic_cast<const TMSServerRole *>(source)) {
        CreateDate = r->CreateDate;
        ModifyDate = r->ModifyDate;
        Sid = r->Sid;
        PrincipalId = r->PrincipalId;
        OwnLogin = r->OwnLogin;
        IsFixedRole = r->IsFixedRole;
        Members = r->Members;
        // The Loaded lists and the marks travel with the current lists, so the copy reports and
        // scripts the same pending changes as its source.
        LoadedMembers = r->LoadedMembers;
        MemberOf = r->MemberOf;
        LoadedMemberOf = r->LoadedMemberOf;
        ChangeMarks = r->ChangeMarks;
    }
}

void TMSServerRole::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    TMSBaseHostItem::LoadFromDataSet(row, context);
    CreateDate = row.AsDateTime(QStringLiteral("create_date"));
    ModifyDate = row.AsDateTime(QStringLiteral("modify_date"));
    // The binary sid is kept as upper-case hex without a prefix: bytes 01 and 0A become 010A.
    Sid = QString::fromLatin1(row.AsBytes(QStringLiteral("sid")).toHex().toUpper());
    PrincipalId = row.AsInteger(QStringLiteral("principal_id"));
    OwnLogin = row.IsNull(QStringLiteral("owner")) ? QString() : row.AsTrimmedString(QStringLiteral("owner"));
    IsFixedRole = row.AsBool(QStringLiteral("is_fixed_role"));
    Members.clear();
    LoadedMembers.clear();
    MemberOf.clear();
    LoadedMemberOf.clear();
    TMSBaseHostCol *collection = GetCollection();
    // During a full load the query per role is skipped, because TMSServerRoles::Load fills the
    // lists of all roles from a single membership query.
    if (!collection || !collection->LoadingAll)
        LoadMembers();
}

void TMSServerRole::LoadMembers()
{
    Members.clear();
    LoadedMembers.clear();
    MemberOf.clear();
    LoadedMemberOf.clear();
    const QString self = GetDisplayName();
    RequireHost().ExecQuery(
        ServerRoleMembershipSQL(self),
        [this, &self](const kv::DbRow &row) {
            const QString role = row.AsTrimmedString(QStringLiteral("name"));
            const QString member = row.AsTrimmedString(QStringLiteral("member"));
            // A row names a container and its member. If this role is the container, the other
            // name is one of its members; if it is the member, the other name is a role it belongs
            // to.
            if (role == self)
                Members << member;
            else if (member == self)
                MemberOf << role;
        },
        true);
    // Taking the baseline here makes a freshly read role count as unchanged in its memberships.
    LoadedMembers = Members;
    LoadedMemberOf = MemberOf;
}

bool TMSServerRole::GetModified() const
{
    // Edits to the two lists need no change mark; they show as a difference from the lists last
    // loaded.
    return Modified || ChangeMarks != 0 || Members != LoadedMembers || MemberOf != LoadedMemberOf;
}

void TMSServerRole::SetModified(bool value)
{
    TMSBaseHostItem::SetModified(value);
    // Clearing the flag alone would not be enough: the current lists must become the new baseline,
    // or GetModified would still report a difference.
    if (!value) {
        LoadedMembers = Members;
        LoadedMemberOf = MemberOf;
        ChangeMarks = 0;
    }
}

bool TMSServerRole::IsSystemObject() const
{
    // The name test covers public as well, whatever the fixed-role flag says.
    return IsFixedRole || GetDisplayName() == QLatin1String("public");
}

QString TMSServerRole::MemberStatement(const TMSHost &host, bool add, const QString &member,
                                       const QString &role)
{
    // The two forms name the parties in opposite order: ALTER SERVER ROLE takes the role first and
    // then the member, the stored procedures take the member first and then the role.
    if (hasUserRoles(host))
        return QStringLiteral("ALTER SERVER ROLE %1\r\n  %2 MEMBER %3\r\nGO")
            .arg(QuoteName(role), add ? QStringLiteral("ADD") : QStringLiteral("DROP"), QuoteName(member));
    return QStringLiteral("EXEC %1 %2, %3\r\nGO")
        .arg(add ? QStringLiteral("sp_addsrvrolemember") : QStringLiteral("sp_dropsrvrolemember"),
             QuoteStringLiteralW(member), QuoteStringLiteralW(role));
}

void TMSServerRole::GetCreateScript(QString &script)
{
    TMSHost &host = RequireHost();
    script.clear();
    const QString name = GetDisplayName();
    // Fixed roles and public already exist on a server and cannot be created, so for them the
    // script holds only the member statements. Servers without user-defined roles get the same
    // treatment.
    if (hasUserRoles(host) && !IsFixedRole && name != QLatin1String("public")) {
        script = QStringLiteral("CREATE SERVER ROLE %1%2\r\nGO")
                     .arg(QuoteName(name),
                          OwnLogin.isEmpty() ? QString()
                                             : QStringLiteral(" AUTHORIZATION %1").arg(QuoteName(OwnLogin)));
    }
    for (const QString &member : Members) {
        if (!script.isEmpty())
            script += kBlankLine;
        script += MemberStatement(host, true, member, name);
    }
}

void TMSServerRole::GetScript(bool &useTransaction, QString &script)
{
    TMSHost &host = RequireHost();
    const bool userRoles = hasUserRoles(host);
    // sp_addsrvrolemember and sp_dropsrvrolemember cannot run inside a user transaction, so only
    // the ALTER SERVER ROLE path allows one.
    useTransaction = userRoles;
    script.clear();
    const QString name = GetDisplayName();
    if (IsNew) {
        // The role has to exist before it can be added to others, so its own memberships follow
        // the create script, which does not include them.
        GetCreateScript(script);
        for (const QString &role : MemberOf) {
            if (!script.isEmpty())
                script += kBlankLine;
            script += MemberStatement(host, true, name, role);
        }
        return;
    }
    if (userRoles) {
        // The rename goes first because every later statement addresses the role by its new name.
        if (name != Name)
            appendStatement(script, QStringLiteral("ALTER SERVER ROLE %1\r\n  WITH NAME = %2\r\nGO")
                                        .arg(QuoteName(Name), QuoteName(name)));
        if (IsChanged(0))
            appendStatement(script, QStringLiteral("ALTER AUTHORIZATION ON SERVER ROLE::%1 TO %2\r\nGO")
                                        .arg(QuoteName(name), QuoteName(OwnLogin)));
    }
    // Removals come before additions. With loaded members {a, b} and current members {b, c}, the
    // script drops a and adds c, and b is not touched.
    for (const QString &member : missingFrom(LoadedMembers, Members))
        appendStatement(script, MemberStatement(host, false, member, name));
    for (const QString &role : missingFrom(LoadedMemberOf, MemberOf))
        appendStatement(script, MemberStatement(host, false, name, role));
    for (const QString &member : missingFrom(Members, LoadedMembers))
        appendStatement(script, MemberStatement(host, true, member, name));
    for (const QString &role : missingFrom(MemberOf, LoadedMemberOf))
        appendStatement(script, MemberStatement(host, true, name, role));
    // Each appended statement ends with a blank line, so the last one is trimmed; with no
    // differences the script is empty.
    script = TrimRight(script);
}

void TMSServerRole::Refresh()
{
    TMSHost &host = RequireHost();
    if (hasUserRoles(host)) {
        TMSBaseHostItem::Refresh();
        return;
    }
    // On this path there is no catalog row to re-read: the name has to be in the fixed-role table,
    // and only the member logins are fetched again.
    const QString role = FixedServerRoleOf(host, GetDisplayName());
    if (role.isEmpty())
        throw ENoItem(FormatMetaLocalizedString(QStringLiteral("SNoItem"),
                                                QStringLiteral("Item '%s' is not found in collection."),
                                                {GetDisplayName()}));
    Members.clear();
    host.ExecQuery(
        FixedServerRoleSQL(host, role),
        [this](const kv::DbRow &row) { Members << row.AsTrimmedString(QStringLiteral("loginname")); }, true);
    LoadedMembers = Members;
    LoadedMemberOf = MemberOf;
    IsFixedRole = true;
    IsNew = false;
    SetLoadTick(true);
}

QString TMSServerRoles::GetSelectSQL(const QString &name, bool refresh)
{
    QString sql = QStringLiteral("SELECT p.name, p.principal_id, p.sid, p.create_date, p.modify_date, "
                                 "p.is_fixed_role, o.name as owner "
                                 "FROM sys.server_principals p LEFT OUTER JOIN sys.server_principals o "
                                 "ON p.owning_principal_id = o.principal_id WHERE p.type = 'R' ");
    if (name.isEmpty())
        sql += QStringLiteral("ORDER BY p.name");
    else
        sql += QStringLiteral("AND p.name = ") + QuoteStringLiteralW(name);
    return sql;
}

QString TMSServerRoles::GetDropScript(int index)
{
    TMSServerRole *role = GetRole(index);
    TMSHost &host = RequireHost();
    // A role added by a refresh is known by key only. Its members have to be read first, or the
    // script would miss them.
    if (!role->IsLoaded() && hasUserRoles(host))
        role->LoadMembers();
    QString script;
    const QString name = role->GetDisplayName();
    // SQL Server refuses to drop a server role that still has members, so each member is removed
    // before the DROP.
    for (const QString &member : role->Members)
        appendStatement(script, TMSServerRole::MemberStatement(host, false, member, name));
    script += QStringLiteral("DROP SERVER ROLE %1\r\nGO").arg(QuoteName(role->Name));
    return script;
}

QString TMSServerRoles::KeyFromDataSet(const kv::DbRow &row)
{
    return row.AsTrimmedString(QStringLiteral("name"));
}

void TMSServerRoles::UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context)
{
    // A local pointer receives the item, so the fixed-role flag can be set even when the caller
    // passes no context.
    TMSBaseHostItem *item = nullptr;
    TMSBaseHostCol::UpdateFromDataSet(row, &item);
    if (context)
        *context = item;
    // A refresh adds new items without loading them; setting the flag here lets IsSystemObject
    // answer correctly before the details are read.
    if (auto *role = dynamic_cast<TMSServerRole *>(item))
        role->IsFixedRole = hasUserRoles(RequireHost()) ? row.AsBool(QStringLiteral("is_fixed_role")) : true;
}

void TMSServerRoles::Load()
{
    TMSHost &host = RequireHost();
    if (hasUserRoles(host)) {
        BeginUpdate();
        // The destructor calls EndUpdate on every way out, so an exception from a query cannot
        // leave the collection in its updating state.
        struct End {
            TCollection &c;
            ~End() { c.EndUpdate(); }
        } end{*this};
        TMSBaseHostCol::Load();
        if (Count() > 0) {
            // (member role, the role it belongs to)
            std::vector<std::pair<QString, QString>> nested;
            int hint = 0;
            RunQuery(ServerRoleMembershipSQL(QString()), false, [&](const kv::DbRow &row) {
                // Rows arrive ordered by role name, so the next role usually lies close to the
                // previous hit and the search stays short.
                hint = FindHostItemNear(*this, row.AsTrimmedString(QStringLiteral("name")), hint);
                if (hint < 0)
                    return;
                TMSServerRole *role = GetRole(hint);
                const QString member = row.AsTrimmedString(QStringLiteral("member"));
                role->Members << member;
                // Type R means the member is itself a role. A row (dbcreator, r1, R) puts r1 into
                // the members of dbcreator at once and notes the pair, so that dbcreator goes into
                // r1's MemberOf after the query.
                if (row.AsTrimmedString(QStringLiteral("type")) == QLatin1String("R"))
                    nested.emplace_back(member, role->GetDisplayName());
            });
            for (const auto &[member, container] : nested)
                if (TMSServerRole *role = FindRole(member))
                    role->MemberOf << container;
        }
    } else {
        // The base Load is not called on this path, so the pending drop script and the old items
        // are cleared here.
        SetPendingDropScript(QString());
        BeginUpdate();
        struct End {
            TCollection &c;
            ~End() { c.EndUpdate(); }
        } end{*this};
        Clear();
        QStringList names;
        for (int i = 0; i <= host.LastFixedServerRoleIndex(); ++i)
            names << FixedServerRoleName(i);
        // The fixed-role table is not alphabetical; sorting gives the list a name order, as ORDER
        // BY does on the other path.
        std::sort(names.begin(), names.end());
        for (const QString &name : names) {
            auto *role = static_cast<TMSServerRole *>(AddItem());
            role->Name = name;
            role->IsFixedRole = true;
            role->IsNew = false;
        }
        RunQuery(FixedServerRoleSQL(host, QString()), false, [this](const kv::DbRow &row) {
            const QString login = row.AsTrimmedString(QStringLiteral("loginname"));
            // Each row is one login with one integer column per role. A login with 1 under
            // sysadmin and dbcreator joins the members of both; loginname itself is skipped by its
            // type, and NULL or unconvertible values count as no membership.
            for (int c = 0; c < row.ColumnCount(); ++c) {
                if (!isIntegerType(row.Set().Column(c).sqlType) || row.IsNull(c))
                    continue;
                int value = 0;
                try {
                    value = row.AsInteger(c);
                } catch (const kv::EDbConversionError &) {
                    continue;
                }
                if (value != 1)
                    continue;
                if (TMSServerRole *role = FindRole(row.Set().Column(c).name))
                    role->Members << login;
            }
        });
    }
    // The baseline is taken only after both branches have filled the lists; copied earlier, the
    // loaded memberships would look like pending additions.
    for (int i = 0; i < Count(); ++i) {
        TMSServerRole *role = GetRole(i);
        role->LoadedMembers = role->Members;
        role->LoadedMemberOf = role->MemberOf;
    }
    SetLoadTick(true);
}

void TMSServerRoles::Refresh()
{
    if (hasUserRoles(RequireHost())) {
        TMSBaseHostCol::Refresh();
        return;
    }
    // The set of fixed roles does not change on a given server, so a filled list is kept as it is.
    // An empty one goes through LoadAll, which also stamps the items as loaded.
    if (Count() == 0)
        LoadAll();
}
