/*
 * Models the users, roles and application roles of a database and writes the T-SQL that creates,
 * drops, renames and alters them. Loading the whole collection spreads memberships and statement
 * permissions over the items from shared queries, while an item read by itself queries for its
 * own. Changes are held as flags, and membership and permission entries keep their loaded state
 * beside the wanted one, so the change script is worked out from the difference. Accepting makes
 * the present state the loaded one, so the script has to be taken before that. The server version
 * decides between catalog syntax and the older system procedures.
 */
#include "mssql/MSSQLUsers.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

#include <QHash>
#include <algorithm>

namespace
{

using ScriptText::kBlankLine;
// Seven spaces put the next option right under the first one, since the "  WITH " before that one
// is seven characters long too.
const QString kClauseBreak = QStringLiteral(",\r\n       ");

// A flag is set when its column reads as exactly 1; other numbers count as not set.
bool FlagOf(const kv::DbRow &row, const char *name)
{
    return RowInteger(row, name) == 1;
}

// The kind of a principal row of the system tables: the first flag set.
TMSUserType KindFromFlags(const kv::DbRow &row)
{
    // The order of the tests settles rows with more than one flag: with both isntgroup and
    // isntuser set, the principal is taken as a group.
    if (FlagOf(row, "issqlrole"))
        return msutSqlRole;
    if (FlagOf(row, "isapprole"))
        return msutAppRole;
    if (FlagOf(row, "isntgroup"))
        return msutNTGroup;
    if (FlagOf(row, "isntuser"))
        return msutNTUser;
    if (FlagOf(row, "issqluser"))
        return msutSSUser;
    if (FlagOf(row, "isaliased"))
        return msutAlias;
    // A row with no flag set gets the same kind as one with issqluser.
    return msutSSUser;
}

// Compares exactly, with case. GetPropertyChangeSQL leaves the default schema and default language
// clauses out for these names, as the server does not let these users be altered.
bool IsBuiltinSchemaOwner(const QString &name)
{
    return name == QLatin1String("dbo") || name == QLatin1String("INFORMATION_SCHEMA") ||
           name == QLatin1String("sys");
}

// The statement permissions a principal can hold in the database, as
// name=key lines.
QStringList StatementPermissionLines(TMSDatabase *database)
{
    QStringList lines;
    // Without a database the list stays empty, and so do the entries built from it.
    if (database)
        database->GetStatementPermissionList(lines);
    return lines;
}

// Builds new entries on each call, because each principal owns its entries and their states. A
// line is split at its last equals sign: CREATE TABLE=CRTB gives the name CREATE TABLE and the key
// CRTB.
std::vector<std::unique_ptr<TMSStPermissionInfo>> StatementPermissionEntries(const QStringList &lines,
                                                                             bool sorted)
{
    // The sort works on a copy, as LoadItems passes the same lines again for each user.
    QStringList list = lines;
    if (sorted)
        list.sort(Qt::CaseInsensitive);
    std::vector<std::unique_ptr<TMSStPermissionInfo>> entries;
    for (const QString &line : list) {
        // Without an equals sign the position is -1; left(-1) and mid(0) then both return the
        // whole line, so name and key are equal.
        const qsizetype eq = line.lastIndexOf(QLatin1Char('='));
        entries.push_back(std::make_unique<TMSStPermissionInfo>(line.left(eq), line.mid(eq + 1)));
    }
    return entries;
}

} // namespace

// A single NUL character stands for a password that is not known. Its length is 1, so it differs
// from the empty string, which counts as a known password and is scripted as an empty literal.
QString NoPasswordMarker()
{
    return QString(QChar(0));
}

// ---- TMSMemberList ----

int TMSMemberList::Count() const
{
    // Removed entries stay in the vector until Accept, so this can be less than the raw count.
    // Indexes for Get run up to this number.
    return int(std::count_if(m_entries.begin(), m_entries.end(),
                             [](const Entry &e) { return e.State != msmsRemoved; }));
}

// Counts positions without the removed entries. With A loaded, B removed and C added, Get(1)
// passes over B and returns C. An index that is negative or too large gives a null string.
QString TMSMemberList::Get(int index) const
{
    for (const Entry &e : m_entries) {
        if (e.State == msmsRemoved)
            continue;
        if (index-- == 0)
            return e.Name;
    }
    return QString();
}

// The match is exact and ignores removed entries, whereas IndexOf disregards case and finds
// removed ones too.
bool TMSMemberList::Contains(const QString &name) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [&](const Entry &e) { return e.State != msmsRemoved && e.Name == name; });
}

// Returns the raw position, which counts removed entries and so must not be passed to Get. Add and
// Remove depend on finding removed entries here; otherwise a name could be stored twice. Gives -1
// when the name is absent.
int TMSMemberList::IndexOf(const QString &name) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// A name already in the list is left with the state it has, so reading the same membership row
// twice adds nothing.
void TMSMemberList::AppendLoaded(const QString &name)
{
    if (IndexOf(name) < 0)
        m_entries.push_back(Entry{name, msmsLoaded});
}

// Returns true only when a new entry was made, which callers take as the sign to set the
// membership flag.
bool TMSMemberList::Add(const QString &name)
{
    const int index = IndexOf(name);
    if (index < 0) {
        m_entries.push_back(Entry{name, msmsAdded});
        return true;
    }
    // The server still has this member, so taking the removal back returns the entry to loaded.
    // Marking it added would script a second ADD MEMBER for it.
    if (m_entries[size_t(index)].State == msmsRemoved)
        m_entries[size_t(index)].State = msmsLoaded;
    return false;
}

// Returns true only when a loaded entry becomes removed, the one case that needs a statement to
// drop the member.
bool TMSMemberList::Remove(const QString &name)
{
    const int index = IndexOf(name);
    if (index < 0)
        return false;
    Entry &entry = m_entries[size_t(index)];
    // The server never had this member, so the entry just vanishes: adding X and then removing it
    // leaves no trace in the list and no statement in the script.
    if (entry.State == msmsAdded) {
        m_entries.erase(m_entries.begin() + index);
        return false;
    }
    if (entry.State == msmsLoaded) {
        entry.State = msmsRemoved;
        return true;
    }
    // The entry was marked as removed before, so there is nothing new to record.
    return false;
}

// Removed entries have to be erased before the states are reset, since afterwards nothing would
// tell them from the members that stay.
void TMSMemberList::Accept()
{
    std::erase_if(m_entries, [](const Entry &e) { return e.State == msmsRemoved; });
    for (Entry &e : m_entries)
        e.State = msmsLoaded;
}

// ---- TMSUser ----

TMSUser::TMSUser(TCollection *collection)
    : TMSItemWOTran(collection), m_password(NoPasswordMarker()), m_grants(std::make_unique<TMSGrants>(this)),
      m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSUser::~TMSUser() = default;

int TMSUser::ServerVersion() const
{
    return ServerVersionOf(GetMSDatabase());
}

// The match is exact. dbo is not in this list although IsBuiltinSchemaOwner knows it, so a user of
// that name is not marked as a system object by FillFromRow or FillRow.
bool TMSUser::IsSystemName(const QString &name)
{
    static const QStringList names = {QStringLiteral("public"),
                                      QStringLiteral("db_owner"),
                                      QStringLiteral("db_accessadmin"),
                                      QStringLiteral("db_securityadmin"),
                                      QStringLiteral("db_ddladmin"),
                                      QStringLiteral("db_backupoperator"),
                                      QStringLiteral("db_datareader"),
                                      QStringLiteral("db_datawriter"),
                                      QStringLiteral("db_denydatareader"),
                                      QStringLiteral("db_denydatawriter"),
                                      QStringLiteral("sys"),
                                      QStringLiteral("guest"),
                                      QStringLiteral("INFORMATION_SCHEMA")};
    return names.contains(name);
}

// The flag is set only when TakeValue returns true, and GetPropertyChangeSQL writes clauses only
// for flagged properties. The setters for schema, language and password work in the same way.
void TMSUser::SetLogin(const QString &value)
{
    if (TakeValue(m_login, value))
        SetChanged(ucLogin);
}

void TMSUser::SetDefaultSchema(const QString &value)
{
    if (TakeValue(m_defaultSchema, value))
        SetChanged(ucDefaultSchema);
}

void TMSUser::SetDefaultLanguage(const QString &value)
{
    if (TakeValue(m_defaultLanguage, value))
        SetChanged(ucDefaultLanguage);
}

// FillFromRow writes m_password directly instead of calling this, so loading the marker does not
// count as a password change.
void TMSUser::SetPassword(const QString &value)
{
    if (TakeValue(m_password, value))
        SetChanged(ucPassword);
}

// Turning it on also clears the login and resets the kind. GetCreateSQL tests the certificate and
// key kinds before WITHOUT LOGIN, so a kind left over from one of them would win. Turning it off
// restores neither value.
void TMSUser::SetWithoutLogin(bool value)
{
    m_withoutLogin = value;
    if (value) {
        SetLogin(QString());
        m_userKind = msutSSUser;
    }
}

QStringList TMSUser::GetMembers() const
{
    QStringList members;
    for (int i = 0; i < m_members.Count(); ++i)
        members << m_members.Get(i);
    return members;
}

// Applies only the difference between the two lists, ignoring case. With A and B present and b and
// C wanted, A is removed, C is added and B keeps its entry and its spelling.
void TMSUser::SetMembers(const QStringList &members)
{
    // Taken as a copy up front, because RemoveMember changes the list that GetMembers reads.
    const QStringList current = GetMembers();
    auto contains = [](const QStringList &list, const QString &name) {
        return list.contains(name, Qt::CaseInsensitive);
    };
    for (const QString &name : current)
        if (!contains(members, name))
            RemoveMember(name);
    for (const QString &name : members)
        if (!contains(current, name))
            AddMember(name);
}

// The flag stays set even if the member is taken out again. That does no harm to the script:
// GetPropertyChangeSQL looks at the state of each entry and passes over loaded ones.
void TMSUser::AddMember(const QString &name)
{
    if (m_members.Add(name))
        SetChanged(ucMembership);
}

void TMSUser::RemoveMember(const QString &name)
{
    if (m_members.Remove(name))
        SetChanged(ucMembership);
}

// Changes the roles this principal belongs to, where AddMember changes the members it has as a
// role. Both lists share the ucMembership flag.
void TMSUser::AddToRole(const QString &name)
{
    if (m_roles.Add(name))
        SetChanged(ucMembership);
}

void TMSUser::RemoveFromRole(const QString &name)
{
    if (m_roles.Remove(name))
        SetChanged(ucMembership);
}

// One row serves both sides of a membership. If this principal is the member, the role goes into
// m_roles; otherwise it must be the role, and the member goes into m_members. Callers must
// therefore pass only rows in which this principal takes part.
void TMSUser::ReadMembershipRow(const kv::DbRow &row)
{
    const QString member = RowText(row, "member");
    if (member.compare(GetName(), Qt::CaseInsensitive) == 0)
        m_roles.AppendLoaded(RowText(row, "role"));
    else
        m_members.AppendLoaded(member);
}

// ---- statement permissions ----

void TMSUser::LoadStPermissions()
{
    // Starts again from the full list of permissions and lays the rows of the server over it, so
    // states not yet applied are lost. The object id has to be set before, because both queries
    // select by it. Without a database the list stays empty.
    m_stPermissions.clear();
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    const int version = ServerVersion();
    const bool catalog = IsServer2005OrLater(version);
    // The key format follows the server: the permission type code from SQL Server 2005 on, a
    // decimal index before that. Sorting by name is done only for the former.
    m_stPermissions = StatementPermissionEntries(StatementPermissionLines(database), catalog);
    if (catalog) {
        database->ExecQuery(
            QStringLiteral("SELECT p.state, p.type FROM sys.database_permissions p WHERE p.class = 0 "
                           "AND p.grantee_principal_id = %1")
                .arg(GetObjectId()),
            [&](const kv::DbRow &row) {
                const QString type = RowText(row, "type");
                TMSGrantState state;
                // A state letter that is not recognised leaves the entry as it was.
                if (!GrantStateFromLetter(RowText(row, "state").toUpper(), state))
                    return;
                // State and LoadedState are set together, so loading leaves no difference for
                // GetStPermissionsSQL to script. An entry without a row keeps the state it was
                // constructed with.
                for (auto &entry : m_stPermissions)
                    if (entry->Key == type)
                        entry->State = entry->LoadedState = state;
            });
        return;
    }
    database->ExecQuery(
        QStringLiteral("SELECT p.action, p.protecttype FROM sysprotects p WHERE p.id = 0 AND p.uid = "
                       "%1 OPTION (ROBUST PLAN)")
            .arg(GetObjectId()),
        [&](const kv::DbRow &row) {
            int index;
            // Actions that are not statement permissions are passed over, and index is read only
            // after this call has succeeded.
            if (!StatementPermissionFromAction(RowInteger(row, "action"), index))
                return;
            const TMSGrantState state = GrantStateFromProtectType(RowInteger(row, "protecttype"));
            for (auto &entry : m_stPermissions)
                if (entry->Key == QString::number(index))
                    entry->State = entry->LoadedState = state;
        });
}

// Matches the exact name and returns null when there is none. The entry stays owned by this user,
// and the pointer dangles once LoadStPermissions or Assign clears the list.
TMSStPermissionInfo *TMSUser::FindStPermission(const QString &name) const
{
    for (const auto &entry : m_stPermissions)
        if (entry->Name == name)
            return entry.get();
    return nullptr;
}

// An entry that already has the name is returned as it stands, with its old key, so a name is not
// entered twice here. Entries live on the heap, so a later push_back does not move one whose
// pointer was handed out.
TMSStPermissionInfo *TMSUser::AddStPermission(const QString &name, const QString &key)
{
    if (TMSStPermissionInfo *entry = FindStPermission(name))
        return entry;
    m_stPermissions.push_back(std::make_unique<TMSStPermissionInfo>(name, key));
    return m_stPermissions.back().get();
}

// Searches by key, while FindStPermission goes by name. An unknown key changes nothing, and
// setting the state the entry already has raises no flag.
void TMSUser::SetStPermissionState(const QString &key, TMSGrantState state)
{
    for (const auto &entry : m_stPermissions) {
        if (entry->Key != key)
            continue;
        if (entry->State != state) {
            entry->State = state;
            SetChanged(ucStPermissions);
        }
        return;
    }
}

// Sorts the changed entries into five lists by wanted state, looking at the loaded state as well
// where it matters, and writes one statement for each list that is not empty. CREATE TABLE and
// CREATE VIEW, both newly granted, thus share a single GRANT.
QString TMSUser::GetStPermissionsSQL() const
{
    QString grantWG, grant, revokeGrantOption, revoke, deny;
    bool revokeCascade = false, denyCascade = false;
    for (const auto &entry : m_stPermissions) {
        if (!entry->IsChanged())
            continue;
        const QString item = entry->Name + QStringLiteral(", ");
        switch (entry->State) {
        case msgsGrantedWG:
            grantWG += item;
            break;
        case msgsGranted:
            // Going from grant option to plain grant, only the option has to be taken away. A
            // further GRANT would leave the option in place, so this case needs a REVOKE GRANT
            // OPTION FOR, which keeps the permission itself.
            if (entry->LoadedState == msgsGrantedWG)
                revokeGrantOption += item;
            else
                grant += item;
            break;
        case msgsRevoked:
            revoke += item;
            // The server refuses to revoke a permission held with grant option unless CASCADE is
            // given. One such entry puts it on the whole statement: if CREATE TABLE was loaded
            // with the option and CREATE VIEW without, both are revoked in one statement with
            // CASCADE. DENY follows the same rule.
            revokeCascade = revokeCascade || entry->LoadedState == msgsGrantedWG;
            break;
        case msgsDenied:
            deny += item;
            denyCascade = denyCascade || entry->LoadedState == msgsGrantedWG;
            break;
        }
    }
    const QString principal = QuoteName(GetName());
    // Each list leaves the loop with a trailing comma and blank. Trimming takes the blank and chop
    // the comma, so "CREATE TABLE, CREATE VIEW, " ends with CREATE VIEW.
    auto list = [](QString text) {
        text = text.trimmed();
        if (text.endsWith(QLatin1Char(',')))
            text.chop(1);
        return text;
    };
    const QString cascade = QStringLiteral(" CASCADE");
    QString script;
    // List and principal are filled in by one arg call. With two calls in a row, a name containing
    // %2 would be replaced by the second.
    if (!grantWG.isEmpty())
        script += QStringLiteral("GRANT %1\r\nTO %2 WITH GRANT OPTION\r\nGO").arg(list(grantWG), principal) +
                  kBlankLine;
    if (!grant.isEmpty())
        script += QStringLiteral("GRANT %1\r\nTO %2\r\nGO").arg(list(grant), principal) + kBlankLine;
    if (!revokeGrantOption.isEmpty())
        script += QStringLiteral("REVOKE GRANT OPTION FOR %1\r\nFROM %2 CASCADE\r\nGO")
                      .arg(list(revokeGrantOption), principal) +
                  kBlankLine;
    if (!revoke.isEmpty())
        script += QStringLiteral("REVOKE %1\r\nFROM %2%3\r\nGO")
                      .arg(list(revoke), principal, revokeCascade ? cascade : QString()) +
                  kBlankLine;
    if (!deny.isEmpty())
        script += QStringLiteral("DENY %1\r\nTO %2%3\r\nGO")
                      .arg(list(deny), principal, denyCascade ? cascade : QString()) +
                  kBlankLine;
    return TrimTrailingWhitespaceW(script);
}

// ---- scripts ----

QString TMSUser::RoleMembershipSQL(bool add, const QString &role, const QString &member) const
{
    // ALTER ROLE takes the names as quoted identifiers, the older procedures take them as string
    // literals; the role comes first in both forms.
    if (SupportsAlterRoleMember(ServerVersion()))
        return QStringLiteral("ALTER ROLE %1\r\n  %2\r\nGO")
            .arg(QuoteName(role), (add ? QStringLiteral("ADD MEMBER %1") : QStringLiteral("DROP MEMBER %1"))
                                      .arg(QuoteName(member)));
    return QStringLiteral("EXEC %1 %2, %3\r\nGO")
        .arg(add ? QStringLiteral("sp_addrolemember") : QStringLiteral("sp_droprolemember"),
             QuoteStringLiteralW(role), QuoteStringLiteralW(member));
}

// Writes the roles this principal is in, either in full or just the changes. With A loaded, B
// added and C removed: adding all gives A and B, adding changes gives B, dropping all gives A and
// C, dropping changes gives C. Dropping all thus covers what the server has, adding all what is
// wanted.
QString TMSUser::OwnMembershipsSQL(bool add, bool all) const
{
    // Memberships to drop were stored under the name before a rename, those to add belong to the
    // current one.
    const QString name = add ? GetName() : GetNameBeforeRename();
    QStringList statements;
    for (int i = 0; i < m_roles.RawCount(); ++i) {
        const TMSMemberList::Entry &e = m_roles.RawEntry(i);
        const bool wanted = add ? (all ? e.State != msmsRemoved : e.State == msmsAdded)
                                : (all ? e.State != msmsAdded : e.State == msmsRemoved);
        if (wanted)
            statements << RoleMembershipSQL(add, e.Name, name);
    }
    return statements.join(kBlankLine);
}

// The text for an unknown password ends in a line comment, so nothing may follow it on the same
// line.
QString TMSUser::PasswordText() const
{
    if (m_password == NoPasswordMarker())
        return QStringLiteral("NULL -- set password here");
    return QuoteStringLiteralW(m_password);
}

// Chooses the statement by kind and server version, then appends the members of a role, the
// comment and, for a new principal, its own roles, each as a batch of its own.
QString TMSUser::GetCreateSQL()
{
    const int version = ServerVersion();
    const bool catalog = IsServer2005OrLater(version);
    const QString name = GetName();
    QString script;
    // An unknown password goes in as a commented placeholder; whatever
    // follows it must start on a line of its own, or the comment hides it.
    const bool placeholder = m_password == NoPasswordMarker();
    if (IsUser()) {
        // Tested before the version, because an alias is written with sp_addalias whatever the
        // server is.
        if (m_userKind == msutAlias) {
            script = QStringLiteral("EXEC sp_addalias %1, %2\r\nGO")
                         .arg(QuoteStringLiteralW(m_login), QuoteStringLiteralW(name));
        } else if (catalog) {
            // The options are collected without a leading WITH: after a password clause they
            // continue its list, and elsewhere they have to open one themselves.
            QString options;
            if (!m_defaultSchema.isEmpty())
                options = QStringLiteral("DEFAULT_SCHEMA = %1").arg(QuoteName(m_defaultSchema));
            if (!m_defaultLanguage.isEmpty()) {
                if (!options.isEmpty())
                    options += QStringLiteral(",\r\n       ");
                options += QStringLiteral("DEFAULT_LANGUAGE = %1").arg(QuoteName(m_defaultLanguage));
            }
            QString text;
            // Only this pairing of kind and authentication carries a password in CREATE USER. If
            // it is unknown and a default schema is set, the output is PASSWORD = NULL, a comma,
            // the DEFAULT_SCHEMA clause on the next line, and only then the comment.
            if (m_userKind == msutSSUser && m_authType == msuaDatabase) {
                const QString password = QStringLiteral("WITH PASSWORD = %1").arg(PasswordText());
                if (placeholder)
                    text = QStringLiteral("\r\n  WITH PASSWORD = NULL") +
                           (options.isEmpty() ? QString() : kClauseBreak + options) +
                           QStringLiteral(" -- set password here");
                else
                    text = QStringLiteral("\r\n  ") + password +
                           (options.isEmpty() ? QString() : kClauseBreak + options);
            } else {
                // With neither schema nor language the options stay empty, since a WITH that has
                // nothing after it is a syntax error.
                if (!options.isEmpty())
                    options = QStringLiteral("\r\n  WITH ") + options;
                // The certificate and key kinds take precedence over m_withoutLogin. Windows users
                // and groups end in the last branch, as they too are created for a login.
                if (m_userKind == msutCertificate)
                    text = QStringLiteral("\r\n  FOR CERTIFICATE ") + BracketQuoteName(Certificate);
                else if (m_userKind == msutAssymKey)
                    text = QStringLiteral("\r\n  FOR ASYMMETRIC KEY ") + BracketQuoteName(AsymmetricKey);
                else if (m_withoutLogin)
                    text = QStringLiteral("\r\n  WITHOUT LOGIN ");
                else
                    text = QStringLiteral("\r\n  FOR LOGIN ") + BracketQuoteName(m_login);
                text += options;
            }
            script = QStringLiteral("CREATE USER %1%2\r\nGO").arg(QuoteName(name), text);
        } else {
            script = QStringLiteral("EXEC sp_grantdbaccess %1, %2\r\nGO")
                         .arg(QuoteStringLiteralW(m_login), QuoteStringLiteralW(name));
        }
    } else {
        if (m_userKind == msutSqlRole) {
            script = catalog ? QStringLiteral("CREATE ROLE %1\r\nGO").arg(QuoteName(name))
                             : QStringLiteral("EXEC sp_addrole %1\r\nGO").arg(QuoteStringLiteralW(name));
        } else if (catalog) {
            // The clause brings its own comma and line break, so an empty schema leaves no stray
            // comma behind the password.
            const QString schema =
                m_defaultSchema.isEmpty()
                    ? QString()
                    : kClauseBreak + QStringLiteral("DEFAULT_SCHEMA = %1").arg(QuoteName(m_defaultSchema));
            if (placeholder)
                script =
                    QStringLiteral(
                        "CREATE APPLICATION ROLE %1\r\n  WITH PASSWORD = NULL%2 -- set password here\r\nGO")
                        .arg(QuoteName(name), schema);
            else
                script = QStringLiteral("CREATE APPLICATION ROLE %1\r\n  WITH PASSWORD = %2%3\r\nGO")
                             .arg(QuoteName(name), PasswordText(), schema);
        } else {
            // The placeholder stands last, so its comment hides nothing.
            script = QStringLiteral("EXEC sp_addapprole %1, %2\r\nGO")
                         .arg(QuoteStringLiteralW(name), PasswordText());
        }
        // The script describes the wanted state, so members just added are included and removed
        // ones are not. MembershipsApart stops the loop before its first pass.
        QStringList members;
        for (int i = 0; i < m_members.RawCount() && !MembershipsApart; ++i)
            if (m_members.RawEntry(i).State != msmsRemoved)
                members << RoleMembershipSQL(true, name, m_members.RawEntry(i).Name);
        if (!members.isEmpty())
            script += kBlankLine + members.join(kBlankLine);
    }
    // A role can have a comment only from SQL Server 2005 on, the same rule by which
    // GetExtPropertyLevels returns nothing for roles before that.
    if (SupportsExtendedProperties(version) && !GetComment().isEmpty() && (IsUser() || catalog)) {
        const QString comment = GetCommentSQL(name, true);
        if (!comment.isEmpty())
            script += kBlankLine + comment;
    }
    // Roles of an existing principal are not repeated here when it is scripted again;
    // OwnMembershipsSQL with both arguments true gives the same statements for it.
    if (IsNew() && !MembershipsApart) {
        QStringList roles;
        for (int i = 0; i < m_roles.RawCount(); ++i)
            if (m_roles.RawEntry(i).State != msmsRemoved)
                roles << RoleMembershipSQL(true, m_roles.RawEntry(i).Name, name);
        if (!roles.isEmpty())
            script += kBlankLine + roles.join(kBlankLine);
    }
    return script;
}

// Uses the name passed in rather than the current one, except for an alias, which is dropped by
// its login.
QString TMSUser::GetDropStatement(const QString &name)
{
    const bool catalog = IsServer2005OrLater(ServerVersion());
    if (m_userKind == msutAlias)
        return QStringLiteral("EXEC sp_dropalias %1\r\nGO").arg(QuoteStringLiteralW(m_login));
    if (m_userKind == msutSqlRole) {
        QString script;
        // The server does not drop a role that still has members, so they are taken out first.
        // Entries only added here are unknown to the server and passed over; those marked removed
        // are still there and have to be included.
        for (int i = 0; i < m_members.RawCount() && !MembershipsApart; ++i) {
            if (m_members.RawEntry(i).State != msmsAdded)
                script += RoleMembershipSQL(false, name, m_members.RawEntry(i).Name) + kBlankLine;
        }
        return script + (catalog
                             ? QStringLiteral("DROP ROLE %1\r\nGO").arg(QuoteName(name))
                             : QStringLiteral("EXEC sp_droprole %1\r\nGO").arg(QuoteStringLiteralW(name)));
    }
    if (m_userKind == msutAppRole)
        return catalog ? QStringLiteral("DROP APPLICATION ROLE %1\r\nGO").arg(QuoteName(name))
                       : QStringLiteral("EXEC sp_dropapprole %1\r\nGO").arg(QuoteStringLiteralW(name));
    return catalog ? QStringLiteral("DROP USER %1\r\nGO").arg(QuoteName(name))
                   : QStringLiteral("EXEC sp_revokedbaccess %1\r\nGO").arg(QuoteStringLiteralW(name));
}

// Returns nothing when other properties have changed as well, because GetPropertyChangeSQL then
// puts the new name into its own ALTER statement. Writing both would rename twice, the second time
// from a name that is gone. Before SQL Server 2005 no rename is scripted.
QString TMSUser::GetRenameSQL(const QString &oldName)
{
    if (!IsServer2005OrLater(ServerVersion()) || ModifyList().HasModification(mkChanged))
        return QString();
    QString format;
    if (m_userKind == msutSqlRole)
        format = QStringLiteral("ALTER ROLE %1\r\n  WITH %2\r\nGO");
    else if (m_userKind == msutAppRole)
        format = QStringLiteral("ALTER APPLICATION ROLE %1\r\n  WITH %2\r\nGO");
    else
        format = QStringLiteral("ALTER USER %1\r\n  WITH %2\r\nGO");
    return format.arg(QuoteName(oldName), QStringLiteral("NAME = %1").arg(QuoteName(GetName())));
}

// Gathers what one ALTER statement can carry in options and puts the rest into result as separate
// batches. A property is looked at only if its change flag is set.
QString TMSUser::GetPropertyChangeSQL(const QString &parameter)
{
    Q_UNUSED(parameter);
    const int version = ServerVersion();
    const bool catalog = IsServer2005OrLater(version);
    const QString name = GetName();
    const QString oldName = GetNameBeforeRename();
    QString options;
    QString result;
    // Each clause is indented by seven spaces and every one but the first is preceded by a comma
    // and a line break, so clauses can be added in any combination.
    auto clause = [&](const QString &text) {
        if (!options.isEmpty())
            options += QStringLiteral(",\r\n");
        options += QStringLiteral("       ") + text;
    };
    if (catalog && ModifyList().HasModification(mkRename))
        clause(QStringLiteral("NAME = %1").arg(QuoteName(name)));
    // The password clause of a password that is not known says so in a
    // comment on a line of its own rather than writing the marker.
    const bool passwordKnown = m_password != NoPasswordMarker();
    QString passwordNote;
    QString format;
    if (IsUser()) {
        // ALTER USER cannot map a user to an empty login, so that case goes to the procedure, as
        // does a server without the LOGIN clause.
        if (IsChanged(ucLogin)) {
            if (SupportsAlterUserWithLogin(version) && !m_login.isEmpty())
                clause(QStringLiteral("LOGIN = %1").arg(QuoteName(m_login)));
            else
                AppendScriptBlock(result,
                                  QStringLiteral("EXEC sp_change_users_login 'Update_One', %1, %2\r\nGO")
                                      .arg(QuoteStringLiteralW(name), QuoteStringLiteralW(m_login)));
        }
        if (IsChanged(ucPassword)) {
            if (passwordKnown)
                clause(QStringLiteral("PASSWORD = %1").arg(QuoteStringLiteralW(m_password)));
            else
                passwordNote =
                    QStringLiteral("-- The password of %1 is not known: set it with ALTER USER ... WITH "
                                   "PASSWORD")
                        .arg(QuoteNameForNote(name));
        }
        // An emptied language is written as NONE, which resets it; leaving the clause out would
        // keep the old one. Users made from a certificate or an asymmetric key get no language
        // clause.
        if (SupportsContainedDatabases(version) && IsChanged(ucDefaultLanguage) &&
            !IsBuiltinSchemaOwner(name) && m_userKind != msutCertificate && m_userKind != msutAssymKey)
            clause(QStringLiteral("DEFAULT_LANGUAGE = %1")
                       .arg(m_defaultLanguage.isEmpty() ? QStringLiteral("NONE")
                                                        : QuoteName(m_defaultLanguage)));
        format = QStringLiteral("ALTER USER %1\r\n  WITH %2\r\nGO");
    } else if (m_userKind == msutSqlRole) {
        // The only clause a role can have collected is its new name, so without a rename this
        // format goes unused.
        format = QStringLiteral("ALTER ROLE %1\r\n  WITH %2\r\nGO");
    } else {
        // Application roles change their password by a clause from SQL Server 2005 on and by
        // sp_approlepassword before, which is a batch of its own and leaves options empty.
        if (IsChanged(ucPassword)) {
            if (!passwordKnown)
                passwordNote =
                    QStringLiteral("-- The password of %1 is not known: set it with ALTER APPLICATION "
                                   "ROLE ... WITH PASSWORD")
                        .arg(QuoteNameForNote(name));
            else if (catalog)
                clause(QStringLiteral("PASSWORD = %1").arg(QuoteStringLiteralW(m_password)));
            else
                AppendScriptBlock(result,
                                  QStringLiteral("EXEC sp_approlepassword %1, %2\r\nGO")
                                      .arg(QuoteStringLiteralW(name), QuoteStringLiteralW(m_password)));
        }
        format = QStringLiteral("ALTER APPLICATION ROLE %1\r\n  WITH %2\r\nGO");
    }
    // The kinds that may get a default schema clause. Groups depend on the server version; roles
    // and users made from certificates or keys are excluded.
    const bool schemaKind = m_userKind == msutNTUser || m_userKind == msutSSUser ||
                            m_userKind == msutAppRole ||
                            (m_userKind == msutNTGroup && SupportsGroupDefaultSchema(version));
    if (SupportsSchemas(version) && IsChanged(ucDefaultSchema) && !IsBuiltinSchemaOwner(name) && schemaKind) {
        // An emptied schema can be written as NULL for a group only. For the other kinds it adds
        // no clause, so the schema on the server stays as it is.
        if (m_defaultSchema.isEmpty() && m_userKind == msutNTGroup)
            clause(QStringLiteral("DEFAULT_SCHEMA = NULL"));
        else if (!m_defaultSchema.isEmpty())
            clause(QStringLiteral("DEFAULT_SCHEMA = %1").arg(QuoteName(m_defaultSchema)));
    }
    // ALTER names the principal as the server still knows it, while the new name sits among the
    // options. Trimming removes the seven spaces of the first clause, which follows WITH directly;
    // the later lines keep theirs and line up under it.
    if (!options.isEmpty())
        AppendScriptBlock(result, format.arg(QuoteName(oldName), options.trimmed()));
    AppendScriptBlock(result, passwordNote);
    // From here on the statements use the new name, so they must stay behind the ALTER that
    // carries out the rename.
    if ((IsUser() ? SupportsExtendedProperties(version) : catalog) && IsChanged(ucComment))
        AppendScriptBlock(result, GetCommentSQL(name, false));
    // Walks the raw entries, because those marked removed are needed for the DROP statements. The
    // first loop treats this principal as the role, the second as the member.
    if (IsChanged(ucMembership) && !MembershipsApart) {
        for (int i = 0; i < m_members.RawCount(); ++i) {
            const TMSMemberList::Entry &e = m_members.RawEntry(i);
            if (e.State != msmsLoaded)
                AppendScriptBlock(result, RoleMembershipSQL(e.State == msmsAdded, name, e.Name));
        }
        for (int i = 0; i < m_roles.RawCount(); ++i) {
            const TMSMemberList::Entry &e = m_roles.RawEntry(i);
            if (e.State != msmsLoaded)
                AppendScriptBlock(result, RoleMembershipSQL(e.State == msmsAdded, e.Name, name));
        }
    }
    if (IsChanged(ucStPermissions))
        AppendScriptBlock(result, GetStPermissionsSQL());
    if (IsChanged(ucGrants))
        AppendScriptBlock(result, m_grants->GetScript());
    return result;
}

// Tells whether the script may run inside a transaction. The older system procedures,
// sp_change_users_login among them, refuse to run in one, so the answer depends on the server
// version and on which changes are pending.
bool TMSUser::UseTransaction() const
{
    const int version = ServerVersion();
    if (IsServer2008OrLater(version))
        return true;
    const TModifyList &list = ModifyList();
    // On SQL Server 2005 only a changed login of an existing user is kept out, since
    // GetPropertyChangeSQL can write that with sp_change_users_login.
    if (IsServer2005OrLater(version))
        return !(list.HasModification(mkChanged) && IsChanged(ucLogin) && !IsNew());
    // Before SQL Server 2005, creating and dropping go through procedures as well; of the property
    // changes only login, password and membership exclude a transaction.
    if (list.HasModification(mkCreated) || list.HasModification(mkDropped) || list.HasModification(mkScript))
        return false;
    if (list.HasModification(mkChanged) &&
        (IsChanged(ucLogin) || IsChanged(ucPassword) || IsChanged(ucMembership)))
        return false;
    return true;
}

// Roles have no levels before SQL Server 2005, hence the empty text. Roles and users share the
// level type N'user'.
QString TMSUser::GetExtPropertyLevels(const QString &name)
{
    if (!IsUser() && !IsServer2005OrLater(ServerVersion()))
        return QString();
    return QStringLiteral("N'user', %1").arg(QuoteStringLiteralW(name));
}

// Looks up what the principal is mapped to: the login, certificate or asymmetric key that has the
// same sid. All three parts of the union return the same columns, and the type column tells the
// results apart.
void TMSUser::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    const QString name = QuoteStringLiteralW(GetName());
    QString sql;
    if (IsServer2005OrLater(ServerVersion())) {
        // The test for a name other than '' also discards the null names that the outer joins give
        // when no sid matches.
        sql = QStringLiteral(
                  " SELECT lo.name COLLATE database_default AS name, 'LOGIN' as type, '' AS usrname, "
                  "CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.database_principals u "
                  "      LEFT OUTER JOIN sys.server_principals lo ON u.sid = lo.sid       LEFT OUTER JOIN "
                  "sys.extended_properties p ON p.major_id = u.principal_id  WHERE u.name = %1  AND lo.name "
                  "<> '' ")
                  .arg(name) +
              QStringLiteral(" UNION ALL ") +
              QStringLiteral(
                  " SELECT cert.name COLLATE database_default AS name, 'CER' as type, '' AS usrname, "
                  "CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.database_principals u "
                  "      LEFT OUTER JOIN sys.certificates cert ON u.sid = cert.sid  WHERE u.name = %1  AND "
                  "cert.name <> '' ")
                  .arg(name) +
              QStringLiteral(" UNION ALL ") +
              QStringLiteral(
                  " SELECT ak.name COLLATE database_default AS name, 'ASY' as type, '' AS usrname, "
                  "CAST(0 AS bit) AS onobj,  CAST('' AS sysname) AS colname  FROM sys.database_principals u "
                  "      LEFT OUTER JOIN sys.asymmetric_keys ak ON u.sid = ak.sid  WHERE u.name = %1  AND "
                  "ak.name <> '' ")
                  .arg(name);
    } else {
        sql = QStringLiteral(
                  " SELECT lo.loginname AS name, 'LOGIN' as type, '' AS usrname, CAST(0 AS bit) AS onobj,  "
                  "CAST('' AS sysname) AS colname  FROM sysusers u LEFT OUTER JOIN master..syslogins lo ON "
                  "u.sid = lo.sid  WHERE lo.loginname <> '' and  u.name = %1 ")
                  .arg(name);
    }
    RunDependencyQuery(sql, dependents, references, true);
}

// The class behind the items is one and the same, so anything that is not a user is given the role
// class here. Nothing is changed when the base returns no info.
IObjectIdentifyingInfo TMSUser::GetIdentifyingInfo() const
{
    IObjectIdentifyingInfo info = TMSItemWOTran::GetIdentifyingInfo();
    if (info && !IsUser())
        info->SetObjectClass(TMetaClassRef(typeid(TMSRole), false));
    return info;
}

// Takes the fields straight from the row without the setters, so reading raises no change flags
// for them. Id and kind are needed further down, for the login, the membership query and the
// permissions, so the order matters.
void TMSUser::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersion();
    const bool catalog = IsServer2005OrLater(version);
    // A null id is stored as -1; a row without the column leaves the id alone.
    if (const int id = RowColumn(row, "id"); id >= 0)
        SetObjectId(row.IsNull(id) ? -1 : row.AsInteger(id));
    if (SupportsExtendedProperties(version))
        LoadComment(row, RowColumn(row, "cmt"));
    // The queries return no password, so a reload puts the marker back and forgets one that was
    // set before.
    m_password = NoPasswordMarker();
    SetSystemObject(IsSystemName(GetName()));
    if (const int c = RowColumn(row, "createdate"); c >= 0 && !row.IsNull(c))
        CreateDate = row.AsDateTime(c);
    if (const int c = RowColumn(row, "updatedate"); c >= 0 && !row.IsNull(c))
        UpdateDate = row.AsDateTime(c);
    m_userKind = msutSSUser;
    m_defaultSchema.clear();
    m_withoutLogin = false;
    if (catalog) {
        m_userKind = UserTypeFromPrincipalType(RowText(row, "type"));
        m_defaultSchema = RowText(row, "default_schema_name");
        Certificate = RowText(row, "certificate");
        AsymmetricKey = RowText(row, "asymmkey");
        // The row of the user we are connected as also tells the default schema of the session, so
        // it is passed on to the database.
        if (database && !database->DatabaseUser.isEmpty() && GetName() == database->DatabaseUser)
            database->DefaultSchema = m_defaultSchema;
    } else {
        m_userKind = KindFromFlags(row);
    }
    // A role has no login, whatever the row says.
    m_login = IsUser() ? RowText(row, "loginname") : QString();
    // An empty login name alone does not prove that a user was created without login, so the
    // length of the sid decides. For an ordinary user it must be over 16: 28 gives true, 16 gives
    // false. For a system principal it is a missing sid that counts.
    if (catalog && m_userKind == msutSSUser && m_login.isEmpty()) {
        const int sidLength = RowColumn(row, "sid_len");
        const bool sidNull = sidLength < 0 || row.IsNull(sidLength);
        m_withoutLogin = IsSystemObject() ? sidNull : (!sidNull && row.AsInteger(sidLength) > 16);
    }
    if (IsServer2012OrLater(version) && RowColumn(row, "authentication_type") >= 0) {
        // Values outside the enumeration are clamped before the cast: 5 becomes 3, -1 becomes 0.
        m_authType = TMSUserAuthType(qBound(0, RowInteger(row, "authentication_type"), 3));
        m_defaultLanguage = RowText(row, "lang");
    } else {
        // Servers without the column have the authentication type derived from the kind, so
        // m_userKind must be final by now.
        m_authType = (m_userKind == msutNTUser || m_userKind == msutNTGroup) ? msuaWindows
                     : m_userKind == msutSSUser                              ? msuaInstance
                                                                             : msuaNone;
        m_defaultLanguage.clear();
    }
    m_members.Clear();
    m_roles.Clear();
    auto *users = dynamic_cast<TMSUsers *>(GetCollection());
    // While the whole collection loads, LoadItems fetches these details for all items together;
    // querying here too would cost extra round trips for each principal.
    if (database && !(users && users->IsLoading())) {
        database->ExecQuery(TMSUsers::MembershipSQL(GetName(), m_userKind == msutSqlRole),
                            [&](const kv::DbRow &membership) { ReadMembershipRow(membership); });
        LoadStPermissions();
    }
}

// The permission entries are asked as well, so a state changed on an entry without
// SetStPermissionState still counts.
bool TMSUser::IsModified() const
{
    if (TMSItemWOTran::IsModified())
        return true;
    return std::any_of(m_stPermissions.begin(), m_stPermissions.end(),
                       [](const auto &entry) { return entry->IsChanged(); });
}

// The lists must be accepted along with the base. Otherwise the next membership change would
// script the old additions and removals once more.
void TMSUser::ApplyChanges()
{
    TMSItemWOTran::ApplyChanges();
    m_members.Accept();
    m_roles.Accept();
    for (auto &entry : m_stPermissions)
        entry->Accept();
    m_grants->AcceptChanges();
}

// Permission states are not put back from memory but read again from the server, and so are the
// grants.
void TMSUser::CancelChanges()
{
    TMSItemWOTran::CancelChanges();
    LoadStPermissions();
    m_grants->Load();
}

// Assigning a user to itself has to stop here: clearing m_stPermissions would empty the very list
// that is then copied.
void TMSUser::Assign(const TPersistent *source)
{
    TMSItemWOTran::Assign(source);
    auto *user = dynamic_cast<const TMSUser *>(source);
    if (!user || user == this)
        return;
    m_login = user->m_login;
    CreateDate = user->CreateDate;
    UpdateDate = user->UpdateDate;
    m_userKind = user->m_userKind;
    m_password = user->m_password;
    m_grants->Assign(*user->m_grants);
    m_defaultSchema = user->m_defaultSchema;
    AsymmetricKey = user->AsymmetricKey;
    Certificate = user->Certificate;
    m_defaultLanguage = user->m_defaultLanguage;
    m_authType = user->m_authType;
    // A copy of a user without login is created without login, not FOR
    // LOGIN [].
    m_withoutLogin = user->m_withoutLogin;
    // Membership entries are copied with their states, so additions and removals still pending
    // remain pending in the copy.
    m_members = user->m_members;
    m_roles = user->m_roles;
    m_stPermissions.clear();
    // The entries are owned through unique_ptr, so each is cloned and the two users do not share
    // states.
    for (const auto &entry : user->m_stPermissions)
        m_stPermissions.push_back(std::make_unique<TMSStPermissionInfo>(*entry));
}

// ---- TMSUsers ----

TMSUser *TMSUsers::FindByName(const QString &name)
{
    // The full name is tried first, so a principal whose own name contains a dot is found before
    // anything is stripped.
    if (TMSUser *user = FindObject(name))
        return user;
    const QString bare = StripQualifier(name, QStringLiteral("."));
    // If stripping changed nothing, a second search would fail like the first, so null is returned
    // at once.
    return bare != name ? FindObject(bare) : nullptr;
}

// An empty name selects all memberships, ordered by member. A name selects the rows where it is
// the member and, for a role, also those where it is the role, which is the pair of cases
// ReadMembershipRow tells apart.
QString TMSUsers::MembershipSQL(const QString &name, bool isRole)
{
    QString sql =
        QStringLiteral("SELECT u.name AS member, r.name AS role FROM sysmembers m INNER JOIN sysusers u ON "
                       "u.uid = m.memberuid INNER JOIN sysusers r ON r.uid = m.groupuid");
    if (name.isEmpty())
        return sql + QStringLiteral(" ORDER BY u.name OPTION (ROBUST PLAN)");
    sql += QStringLiteral(" WHERE u.name = ") + QuoteStringLiteralW(name);
    if (isRole)
        sql += QStringLiteral(" OR r.name = ") + QuoteStringLiteralW(name);
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// An empty name selects all principals in order of name, any other just that one. The column
// aliases are the names FillFromRow looks up, so the two have to change together.
QString TMSUsers::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString sql;
    if (IsServer2005OrLater(version)) {
        // The authentication type and language columns exist from SQL Server 2012 on; naming them
        // on an older server would make the whole query fail.
        const bool contained = IsServer2012OrLater(version);
        sql = QStringLiteral(
            "SELECT u.principal_id AS id, u.name, u.create_date AS createdate, u.modify_date AS "
            "updatedate, u.type, u.default_schema_name, SUSER_SNAME(u.sid) AS loginname, "
            "CAST(p.[value] AS nvarchar(4000)) AS cmt, cert.name AS certificate, ak.name AS asymmkey, "
            "DATALENGTH(u.sid) AS sid_len");
        if (contained)
            sql += QStringLiteral(", u.authentication_type, lng.alias AS lang");
        sql += QStringLiteral(
            " FROM sys.database_principals u LEFT OUTER JOIN sys.extended_properties p ON p.major_id "
            "= u.principal_id AND p.class = 4 AND p.name = 'MS_Description' LEFT OUTER JOIN "
            "sys.certificates cert  ON u.sid = cert.sid LEFT OUTER JOIN sys.asymmetric_keys ak  ON "
            "u.sid = ak.sid ");
        if (contained)
            sql +=
                QStringLiteral("LEFT OUTER JOIN sys.syslanguages lng ON lng.lcid = u.default_language_lcid ");
        sql += name.isEmpty() ? QStringLiteral("ORDER BY u.name")
                              : QStringLiteral("WHERE u.name = ") + QuoteStringLiteralW(name);
        return sql;
    }
    QString select =
        QStringLiteral("SELECT u.uid AS id, u.name, u.createdate, u.updatedate, u.hasdbaccess, "
                       "u.isntgroup, u.isntuser, u.issqluser, u.isaliased, u.issqlrole, u.isapprole");
    // A names-only load does without the login name and the join to master that supplies it. Only
    // this branch for older servers makes the distinction.
    if (!m_namesOnly)
        select += QStringLiteral(",  lo.loginname");
    QString join;
    if (IsServer2000OrLater(version)) {
        select += QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
        join =
            CommentJoinClause(database, QStringLiteral("0"), QStringLiteral("u.uid"), mscmPrincipal, select);
    }
    sql = select + QStringLiteral(" FROM sysusers u");
    if (!m_namesOnly)
        sql += QStringLiteral(" LEFT OUTER JOIN master..syslogins lo ON u.sid = lo.sid");
    // Keeps roles, and of the logins only those that have access to the database.
    sql += join + QStringLiteral(" WHERE (u.islogin = 0 or u.hasdbaccess = 1)");
    sql += name.isEmpty() ? QStringLiteral(" ORDER BY u.name")
                          : QStringLiteral(" AND u.name = ") + QuoteStringLiteralW(name);
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// System flag and kind are set in both modes, so items loaded by name alone can still be told
// apart as users and roles.
void TMSUsers::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *user = dynamic_cast<TMSUser *>(CurrentItem);
    if (!user)
        return;
    user->SetSystemObject(TMSUser::IsSystemName(user->GetName()));
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        user->SetUserKind(UserTypeFromPrincipalType(RowText(row, "type")));
    else
        user->SetUserKind(KindFromFlags(row));
}

// Loads the principals first, then hands out memberships and permissions from one query each,
// instead of running those queries for each item.
void TMSUsers::LoadItems()
{
    m_namesOnly = false;
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (!database || Count() == 0)
        return;
    // The principals by exact name, for the membership rows.
    QHash<QString, TMSUser *> byName;
    for (int i = 0; i < Count(); ++i)
        byName.insert(GetItems(i)->GetName(), GetItems(i));
    // A row goes to both sides: the member records the role, the role records the member. A
    // principal that is not in the collection is skipped.
    database->ExecQuery(MembershipSQL(QString(), false), [&](const kv::DbRow &row) {
        TMSUser *member = byName.value(RowText(row, "member"));
        TMSUser *role = byName.value(RowText(row, "role"));
        if (member)
            member->ReadMembershipRow(row);
        // Without the second test a row naming the same principal on both sides would be read
        // twice.
        if (role && role != member)
            role->ReadMembershipRow(row);
    });
    // The statement permissions of every principal with one query.
    const int version = ServerVersionOf(database);
    const bool catalog = IsServer2005OrLater(version);
    const QStringList lines = StatementPermissionLines(database);
    // Permission rows identify their principal by id, not by name, so a second index is needed.
    QHash<qint32, TMSUser *> byId;
    for (int i = 0; i < Count(); ++i) {
        TMSUser *user = GetItems(i);
        // Each user gets the complete list before the rows are read, as the rows only update
        // entries and never add any.
        user->m_stPermissions = StatementPermissionEntries(lines, catalog);
        byId.insert(user->GetObjectId(), user);
    }
    const QString sql = catalog
                            ? QStringLiteral("SELECT p.grantee_principal_id, p.state, p.type FROM "
                                             "sys.database_permissions p WHERE p.class = 0")
                            : QStringLiteral("SELECT p.uid, p.action, p.protecttype FROM sysprotects p WHERE "
                                             "p.id = 0 OPTION (ROBUST PLAN)");
    database->ExecQuery(sql, [&](const kv::DbRow &row) {
        TMSUser *user =
            byId.value(catalog ? RowInteger(row, "grantee_principal_id") : RowInteger(row, "uid"));
        if (!user)
            return;
        QString key;
        TMSGrantState state;
        if (catalog) {
            key = RowText(row, "type");
            // A row that cannot be interpreted is left out before key and state are used.
            if (!GrantStateFromLetter(RowText(row, "state").toUpper(), state))
                return;
        } else {
            int index;
            if (!StatementPermissionFromAction(RowInteger(row, "action"), index))
                return;
            key = QString::number(index);
            state = GrantStateFromProtectType(RowInteger(row, "protecttype"));
        }
        for (auto &entry : user->m_stPermissions)
            if (entry->Key == key)
                entry->State = entry->LoadedState = state;
    });
    // Whatever the loading marked as modified is reset, so that only later edits count as changes.
    for (int i = 0; i < Count(); ++i) {
        if (GetItems(i)->IsModified())
            GetItems(i)->ResetModifications(false);
    }
}

void TMSUsers::LoadNames()
{
    // GetSelectSQL reads this flag while the base loads, so it must be set beforehand and cleared
    // afterwards.
    m_namesOnly = true;
    try {
        TMSCollectionOf::LoadNames();
    } catch (...) {
        // Also cleared on failure; a flag left on would make later queries on older servers omit
        // the login name.
        m_namesOnly = false;
        throw;
    }
    m_namesOnly = false;
}
