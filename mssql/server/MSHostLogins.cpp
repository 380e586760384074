/*
 * Builds the queries that read SQL Server logins and turns edited logins back into T-SQL. A row
 * from LoginSelectSQL passes through LoadFromDataSet, which fills the fields and snapshots the
 * server roles. Edits then set bits in ChangeMarks or alter the role list, and GetScript compares
 * these with the loaded state to write a create or change script. The base Apply runs that script,
 * hiding whatever ScriptSecrets returns, and the override here clears the password afterwards.
 * Version checks choose both the columns and the statements, so a query and the loader that reads
 * it must branch on the same checks.
 */
#include "mssql/server/MSHostLogins.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kBlankLine;
// Stands in for the password in display scripts, so BuildCreateLogin(true) can write a complete
// CREATE LOGIN even for a loaded login, which has no password.
const QString kMaskedPassword = QStringLiteral("******");

QString onOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

[[noreturn]] void refuse(const QString &text)
{
    // Refusals are thrown while the script is still being built, so the base Apply has not entered
    // its try block and the item keeps its pending edits.
    throw EMSHostObjectError(text);
}

} // namespace

// ---- Queries ---------------------------------------------------------------

QString LoginSelectSQL(int serverVersion, const QString &name)
{
    // The same version test guards the reads in LoadFromDataSet. A column added under this flag
    // must be read there under the same test, or older servers would be asked for a column the row
    // lacks.
    const bool modern = IsServer2005OrLater(serverVersion);
    // The columns from sysadmin to dbcreator carry the names that FixedServerRoleName returns,
    // because LoadFromDataSet looks them up by role name.
    QString sql = QStringLiteral("SELECT l.name, l.createdate, l.updatedate, l.dbname, l.denylogin, "
                                 "l.isntname, l.isntuser, l.sysadmin, "
                                 "l.securityadmin, l.serveradmin, l.setupadmin, l.processadmin, l.diskadmin, "
                                 "l.dbcreator, l.loginname, "
                                 "sl.alias, sl.name AS lang, slang.alias AS alias2, slang.name AS lang2");
    // Pairs with LastFixedServerRoleIndex, which extends the role loop to index 7 (bulkadmin)
    // under the same check.
    if (SupportsBulkAdminRole(serverVersion))
        sql += QStringLiteral(", l.bulkadmin");
    if (modern)
        sql +=
            QStringLiteral(", sp.type, sp.is_disabled, sql_l.is_policy_checked, sql_l.is_expiration_checked, "
                           " cert.name AS certname, ak.name AS asymmkeyname, cred.name AS credentialname , "
                           " CAST(LOGINPROPERTY(sp.name, N'IsLocked') AS bit) AS locked ");
    // syslanguages is joined twice because the login's language may match either a language name
    // or an alias. Outer joins keep logins that match neither, and the loader picks the pair that
    // is filled.
    sql += QStringLiteral(
        " FROM master..syslogins l LEFT OUTER JOIN master..syslanguages sl ON l.language = sl.name "
        "LEFT OUTER JOIN master..syslanguages slang ON l.language = slang.alias");
    // These are outer joins too, so a login without a certificate, key or credential still gives
    // its row, with NULL in those columns.
    if (modern)
        sql += QStringLiteral(
            " LEFT OUTER JOIN master.sys.server_principals sp ON l.name = sp.name  LEFT OUTER JOIN "
            "master.sys.sql_logins sql_l ON l.name = sql_l.name  LEFT OUTER JOIN "
            "master.sys.certificates cert ON l.sid = cert.sid  LEFT OUTER JOIN "
            "master.sys.asymmetric_keys ak ON l.sid = ak.sid  LEFT OUTER JOIN master.sys.credentials "
            "cred ON sp.credential_id = cred.credential_id ");
    // Leaves out logins whose names both start and end with ##. Both the full list and the
    // single-login form keep this filter, so such a login gives no row in either.
    sql += QStringLiteral(" WHERE l.Name NOT LIKE '##%##' ");
    if (name.isEmpty())
        sql += QStringLiteral(" ORDER BY l.name");
    else
        sql += QStringLiteral(" AND l.loginname = ") + QuoteStringLiteralW(name);
    return sql;
}

QString LoginRoleMembershipSQL(const QString &name)
{
    // Returns one row per membership: a login in three roles gives three rows, and a login in none
    // gives no row at all.
    QString sql = QStringLiteral(
        "SELECT r.name AS role, m.name AS member FROM sys.server_role_members t INNER JOIN "
        "sys.server_principals r ON "
        "t.role_principal_id = r.principal_id INNER JOIN sys.server_principals m ON t.member_principal_id = "
        "m.principal_id ");
    // Server roles can themselves be members of server roles. Type R is left out here so that the
    // full list holds only members that are not roles.
    if (name.isEmpty())
        sql += QStringLiteral("WHERE m.type <> 'R'");
    else
        sql += QStringLiteral("WHERE m.name = %1 OR m.name = %1").arg(QuoteStringLiteralW(name));
    // Ordering by member keeps the rows of one login together, which lets TMSLogins::Load find
    // each item close to the previous one.
    return sql + QStringLiteral(" ORDER BY m.name, r.name");
}

// ---- Grants of a login -----------------------------------------------------

QString TMSLoginServerGrants::GetGrantee() const
{
    // With an owning login the grantee follows its display name, so permissions scripted along
    // with a rename already address the new name. Grantee is used only when there is no login.
    return m_login ? m_login->GetDisplayName() : Grantee;
}

QString TMSLoginDatabaseGrants::GetGrantee() const
{
    return m_login ? m_login->GetDisplayName() : Grantee;
}

// ---- Login -----------------------------------------------------------------

TMSLogin::TMSLogin(TCollection *collection) : TMSBaseHostItem(collection)
{
    // The mapping must exist before DatabaseGrants, which is handed a raw pointer to it. Members
    // are destroyed in reverse order of declaration, so the mapping also outlives the grants.
    UserMapping = std::make_unique<TMSLoginUserMapping>();
    // A login created without a collection has no host yet. SyncParts passes the current host on
    // later, before scripts are built or mappings loaded.
    TMSHost *host = GetHost();
    ServerGrants = std::make_unique<TMSLoginServerGrants>(host, this);
    DatabaseGrants = std::make_unique<TMSLoginDatabaseGrants>(host, UserMapping.get(), this);
}

int TMSLogin::Version() const
{
    TMSHost *host = GetHost();
    // Returns 0 without a host, so the version checks receive a number and the callers need no
    // null test.
    return host ? host->ServerVersion : 0;
}

void TMSLogin::SetPassword(const QString &value)
{
    Password = value;
    // Mark 0 is what makes GetScript write the password for an existing login. Assigning Password
    // directly would leave the change unscripted unless MUST_CHANGE is requested as well.
    SetChanged(0);
}

void TMSLogin::SetChanged(int mark)
{
    // ChangeMarks has 16 bits, so marks outside 0 to 15 are ignored. Mark 5, for example, sets the
    // bit with value 32.
    if (mark < 0 || mark > 15)
        return;
    ChangeMarks |= quint16(1u << mark);
    SetModified(true);
}

void TMSLogin::Assign(const TPersistent *source)
{
    // The base copies the name and state fields and raises for a source it cannot take. The cast
    // below then skips the login fields when the source is another kind of host item.
    TMSBaseHostItem::Assign(source);
    const auto *l = dynamic_cast<const TMSLogin *>(source);
    if (!l || l == this)
        return;
    DenyLogin = l->DenyLogin;
    LoginType = l->LoginType;
    Locked = l->Locked;
    Disabled = l->Disabled;
    CheckPolicy = l->CheckPolicy;
    CheckExpiration = l->CheckExpiration;
    CertificateName = l->CertificateName;
    AsymmetricKeyName = l->AsymmetricKeyName;
    MustChange = l->MustChange;
    IsNtName = l->IsNtName;
    IsNtUser = l->IsNtUser;
    DefaultDatabase = l->DefaultDatabase;
    DefaultLanguage = l->DefaultLanguage;
    CreateDate = l->CreateDate;
    UpdateDate = l->UpdateDate;
    ServerRoles = l->ServerRoles;
    // Copied together with ServerRoles, so the copy sees the same role differences as the source
    // and would script the same additions and removals.
    LoadedServerRoles = l->LoadedServerRoles;
    ChangeMarks = l->ChangeMarks;
    CredentialName = l->CredentialName;
    LanguageName = l->LanguageName;
    // Copies contents into the existing collection instead of replacing the pointer, so the grants
    // stay tied to this login as their grantee.
    ServerGrants->Assign(*l->ServerGrants);
    DatabaseGrants->Assign(*l->DatabaseGrants);
}

void TMSLogin::LoadFromDataSet(const kv::DbRow &row, void *context)
{
    // The base call clears NewName and runs the SetModified(false) override, which resets marks
    // and pending permission changes. It comes first so that GetDisplayName gives the server's
    // name for the role query below.
    TMSBaseHostItem::LoadFromDataSet(row, context);
    ChangeMarks = 0;
    DenyLogin = row.AsInteger(QStringLiteral("denylogin")) == 1;
    IsNtName = row.AsInteger(QStringLiteral("isntname")) == 1;
    IsNtUser = row.AsInteger(QStringLiteral("isntuser")) == 1;
    // The server does not return passwords, so a value left from an earlier edit must not survive
    // a reload and reach a later script.
    Password.reset();
    MustChange = false;
    // First guess from the syslogins flags. On 2005 and later the principal type below refines it;
    // a type that is not listed there, or a NULL one, leaves this value in place.
    LoginType = IsNtName || IsNtUser ? 1 : 0;
    DefaultDatabase = row.AsTrimmedString(QStringLiteral("dbname"));
    // alias comes from the join on the language name and alias2 from the join on the alias. A NULL
    // alias therefore means that the name join found nothing and the second pair applies.
    if (row.IsNull(QStringLiteral("alias"))) {
        DefaultLanguage = row.AsTrimmedString(QStringLiteral("alias2"));
        LanguageName = row.AsTrimmedString(QStringLiteral("lang2"));
    } else {
        DefaultLanguage = row.AsTrimmedString(QStringLiteral("alias"));
        LanguageName = row.AsTrimmedString(QStringLiteral("lang"));
    }
    // A full name that arrives as question marks cannot be shown, so the alias takes its place.
    if (LanguageName == QLatin1String("???"))
        LanguageName = DefaultLanguage;
    CreateDate = row.AsDateTime(QStringLiteral("createdate"));
    UpdateDate = row.AsDateTime(QStringLiteral("updatedate"));
    const int v = Version();
    // Refresh loads into an existing object, and each name below is set only for its own login
    // type. Clearing them first keeps a certificate or key name from outliving a change of type.
    CertificateName.clear();
    AsymmetricKeyName.clear();
    CredentialName.clear();
    if (IsServer2005OrLater(v)) {
        Disabled = row.AsBool(QStringLiteral("is_disabled"));
        CheckPolicy = row.AsBool(QStringLiteral("is_policy_checked"));
        CheckExpiration = row.AsBool(QStringLiteral("is_expiration_checked"));
        const QString type = row.AsTrimmedString(QStringLiteral("type"));
        if (type == QLatin1String("S")) {
            LoginType = 0;
        } else if (type == QLatin1String("U") || type == QLatin1String("G")) {
            LoginType = 1;
        } else if (type == QLatin1String("C")) {
            LoginType = 2;
            CertificateName = row.AsTrimmedString(QStringLiteral("certname"));
        } else if (type == QLatin1String("K")) {
            LoginType = 3;
            AsymmetricKeyName = row.AsTrimmedString(QStringLiteral("asymmkeyname"));
        }
        CredentialName = row.AsTrimmedString(QStringLiteral("credentialname"));
        Locked = row.AsBool(QStringLiteral("locked"));
    }
    ServerRoles.clear();
    // Servers without user-defined roles give memberships as flag columns in the login row. Later
    // ones need the membership query, because the flags cover only the fixed roles.
    if (!SupportsUserServerRoles(v)) {
        for (int i = 0; i <= LastFixedServerRoleIndex(v); ++i) {
            const QString role = FixedServerRoleName(i);
            if (row.AsInteger(role) != 0)
                ServerRoles << role;
        }
    } else {
        TMSBaseHostCol *collection = GetCollection();
        // During LoadAll the collection's LoadingAll flag is set and TMSLogins::Load fetches all
        // memberships with one query. Without this test a full load would run one extra query for
        // each login.
        if (!collection || !collection->LoadingAll)
            RequireHost().ExecQuery(
                LoginRoleMembershipSQL(GetDisplayName()),
                [this](const kv::DbRow &r) { ServerRoles << r.AsTrimmedString(QStringLiteral("role")); },
                true);
    }
    // The snapshot is what GetScript diffs against. In a full load it is still empty here on
    // servers with user-defined roles, and TMSLogins::Load takes it again once the roles are in.
    LoadedServerRoles = ServerRoles;
}

bool TMSLogin::GetModified() const
{
    // ServerRoles is a public list that callers edit without setting a mark, so a difference from
    // the loaded snapshot counts as a modification in its own right.
    return TMSBaseHostItem::GetModified() || ChangeMarks != 0 || ServerRoles != LoadedServerRoles;
}

void TMSLogin::SetModified(bool value)
{
    TMSBaseHostItem::SetModified(value);
    // Setting true only raises the base flag. Setting false declares the current state to be the
    // server's, so marks, pending grants and the role snapshot must all be brought in line.
    if (value)
        return;
    ChangeMarks = 0;
    ServerGrants->ResetChanges(false);
    DatabaseGrants->ResetChanges(false);
    LoadedServerRoles = ServerRoles;
}

void TMSLogin::CheckPasswordPolicy(bool mustChange) const
{
    // The server refuses these combinations at run time; refuse them before
    // anything runs.
    if (mustChange && (!CheckPolicy || !CheckExpiration))
        refuse(QStringLiteral("The login '%1' cannot be asked to change its password (MUST_CHANGE) unless "
                              "both its password policy and its expiration are checked.")
                   .arg(GetDisplayName()));
    if (CheckExpiration && !CheckPolicy)
        refuse(QStringLiteral("The login '%1' cannot have its password expiration checked while its "
                              "password policy is not.")
                   .arg(GetDisplayName()));
}

QString TMSLogin::BuildCreateLogin(bool masked) const
{
    const int v = Version();
    const bool modern = SupportsLoginStatements(v);
    const QString shown = GetDisplayName();
    const QString n = QuoteName(shown);
    // An unset password and an empty one are both refused for a new SQL Server login, whereas
    // GetScript accepts an empty one when changing an existing login.
    const bool hasPassword = Password.has_value() && !Password->isEmpty();
    QString sql;
    switch (LoginType) {
    case 0: {
        if (!masked && !hasPassword)
            refuse(
                QStringLiteral("The SQL Server login '%1' cannot be created without a password.").arg(shown));
        const QString password = masked ? kMaskedPassword : *Password;
        if (modern) {
            // Runs for the masked script as well, so even the display script is refused when
            // expiration is checked without the policy.
            CheckPasswordPolicy(MustChange);
            sql = QStringLiteral("CREATE LOGIN %1 WITH PASSWORD = %2 ").arg(n, QuoteStringLiteralW(password));
            if (MustChange)
                sql += QStringLiteral("\r\n  MUST_CHANGE");
            QStringList options;
            if (!DefaultDatabase.isEmpty())
                options << QStringLiteral(" DEFAULT_DATABASE = %1").arg(QuoteName(DefaultDatabase));
            if (!DefaultLanguage.isEmpty())
                options << QStringLiteral(" DEFAULT_LANGUAGE = %1").arg(QuoteName(DefaultLanguage));
            // The server checks the policy unless told otherwise, so OFF has to be spelled out
            // while ON can be left to the default.
            if (!CheckPolicy)
                options << QStringLiteral(" CHECK_POLICY = OFF");
            // CREATE LOGIN does not check expiration unless told to.
            if (CheckExpiration)
                options << QStringLiteral(" CHECK_EXPIRATION = ON");
            if (!CredentialName.isEmpty())
                options << QStringLiteral(" CREDENTIAL = %1 ").arg(QuoteName(CredentialName));
            // PASSWORD always comes first in the WITH list, so every further option can start with
            // a comma. MUST_CHANGE belongs to the password and was added above without one.
            for (const QString &o : options)
                sql += QStringLiteral(",\r\n ") + o;
        } else {
            QString options;
            if (hasPassword || masked)
                options += QStringLiteral(", @passwd = %1").arg(QuoteStringLiteralW(password));
            if (!DefaultDatabase.isEmpty())
                options += QStringLiteral(", @defdb = %1").arg(QuoteStringLiteralW(DefaultDatabase));
            if (!DefaultLanguage.isEmpty())
                options += QStringLiteral(", @deflanguage = %1").arg(QuoteStringLiteralW(DefaultLanguage));
            return QStringLiteral("EXEC sp_addlogin %1%2\r\nGO").arg(QuoteStringLiteralW(shown), options);
        }
        break;
    }
    case 1:
        if (modern) {
            sql = QStringLiteral("CREATE LOGIN %1\r\n  FROM WINDOWS").arg(n);
            QStringList options;
            if (!DefaultDatabase.isEmpty())
                options << QStringLiteral(" DEFAULT_DATABASE = %1").arg(QuoteName(DefaultDatabase));
            if (!DefaultLanguage.isEmpty())
                options << QStringLiteral(" DEFAULT_LANGUAGE = %1").arg(QuoteName(DefaultLanguage));
            // Here nothing precedes the options, so the first one opens the WITH clause and the
            // rest follow after commas. With no options the statement ends at FROM WINDOWS.
            for (int i = 0; i < options.size(); ++i)
                sql += (i == 0 ? QStringLiteral(" WITH\r\n ") : QStringLiteral(",\r\n ")) + options[i];
        } else {
            // The old procedures take one setting each, so the login is granted first and the
            // deny, default database and language follow as separate batches that need it to
            // exist.
            QString text = QStringLiteral("EXEC sp_grantlogin %1\r\nGO").arg(QuoteStringLiteralW(shown));
            if (DenyLogin)
                text +=
                    kBlankLine + QStringLiteral("EXEC sp_denylogin %1\r\nGO").arg(QuoteStringLiteralW(shown));
            if (!DefaultDatabase.isEmpty())
                text +=
                    kBlankLine + QStringLiteral("EXEC sp_defaultdb %1, %2\r\nGO")
                                     .arg(QuoteStringLiteralW(shown), QuoteStringLiteralW(DefaultDatabase));
            if (!DefaultLanguage.isEmpty())
                text +=
                    kBlankLine + QStringLiteral("EXEC sp_defaultlanguage %1, %2\r\nGO")
                                     .arg(QuoteStringLiteralW(shown), QuoteStringLiteralW(DefaultLanguage));
            return text;
        }
        break;
    case 2:
    case 3:
        // Only the CREATE LOGIN statement can map a login to a certificate or key; the older
        // procedures have no form to fall back on.
        if (!modern)
            refuse(QStringLiteral(
                       "The login '%1' is mapped to a certificate or an asymmetric key, which this server "
                       "version does not have.")
                       .arg(shown));
        if (LoginType == 3) {
            sql =
                QStringLiteral("CREATE LOGIN %1 FROM ASYMMETRIC KEY %2").arg(n, QuoteName(AsymmetricKeyName));
            break;
        }
        sql = QStringLiteral("CREATE LOGIN %1 FROM CERTIFICATE %2").arg(n, QuoteName(CertificateName));
        break;
    default:
        break;
    }
    if (modern)
        sql += QStringLiteral("\r\nGO");
    return sql;
}

void TMSLogin::GetCreateScript(QString &script)
{
    script = BuildCreateLogin(true);
}

QString TMSLogin::GetRoleScript() const
{
    const TMSHost &host = RequireHost();
    QStringList statements;
    // Adds every current role without looking at the snapshot, which suits a new login: it has no
    // memberships on the server to compare with.
    for (const QString &role : ServerRoles)
        statements << TMSServerRole::MemberStatement(host, true, GetDisplayName(), role);
    return statements.join(kBlankLine);
}

void TMSLogin::SyncParts()
{
    TMSHost *host = GetHost();
    // The host can change after construction, for instance when the login was created without a
    // collection, so the parts are pointed at the current one before each use.
    ServerGrants->Host = host;
    DatabaseGrants->Host = host;
    DatabaseGrants->UserMapping = UserMapping.get();
}

void TMSLogin::GetScript(bool &useTransaction, QString &script)
{
    TMSHost &host = RequireHost();
    SyncParts();
    const int v = host.ServerVersion;
    const bool modern = SupportsLoginStatements(v);
    const QString shown = GetDisplayName();
    const QString n = QuoteName(shown);
    // A starting value only. Several branches below switch it off and none in this method turns it
    // back on.
    useTransaction = IsServer2005OrLater(v);
    script.clear();
    bool carriesPassword = false;
    // Each statement is followed by a blank line; TrimRight removes the one left at the end.
    auto add = [&script](const QString &statement) { script += statement + kBlankLine; };
    // Uses the new name, so for a renamed login these statements are valid only after the rename
    // has run.
    auto alter = [&n](const QString &rest) { return QStringLiteral("ALTER LOGIN %1").arg(n) + rest; };
    // Throws when no password was set. Otherwise it also records that the script now contains one,
    // which switches the transaction off at the end.
    auto requirePassword = [&](const char *what) -> QString {
        if (!Password.has_value())
            refuse(QStringLiteral("No password is set for the login '%1' (%2).")
                       .arg(shown, QLatin1String(what)));
        carriesPassword = true;
        return *Password;
    };

    // A new login is written whole, so its marks are not consulted here, except for the access
    // mark handled after this block.
    if (IsNew) {
        add(BuildCreateLogin(false));
        carriesPassword = LoginType == 0;
        if (!ServerRoles.isEmpty()) {
            // Adding roles on such a server takes the whole script out of the transaction,
            // including the login creation before it.
            if (!SupportsUserServerRoles(v))
                useTransaction = false;
            add(GetRoleScript());
        }
    } else {
        // For a loaded login Name is what the server knows and the display name includes a pending
        // NewName, so a difference between them is a rename.
        const bool rename = GetModified() && !Name.isEmpty() && !shown.isEmpty() && shown != Name;
        if (!modern) {
            // ALTER LOGIN came with 2005: refuse before anything runs.
            QStringList refused;
            // All unsupported changes are collected before refusing, so one message names them
            // together. A rename with marks 5 and 10 gives "rename, enable or disable, unlock".
            if (rename)
                refused << QStringLiteral("rename");
            const struct {
                int mark;
                const char *what;
            } marks[] = {{5, "enable or disable"}, {6, "check policy"}, {7, "check expiration"},
                         {8, "must change"},       {9, "credential"},   {10, "unlock"}};
            for (const auto &m : marks)
                if (IsChanged(m.mark))
                    refused << QLatin1String(m.what);
            if (!refused.isEmpty())
                refuse(QStringLiteral("The login '%1' cannot be changed on this server version: %2.")
                           .arg(Name, refused.join(QStringLiteral(", "))));
        }
        if (rename && LoginType != 0)
            // Only a SQL Server login's name is its own; renaming the others
            // would report success and change nothing.
            refuse(QStringLiteral("The login '%1' cannot be renamed: only SQL Server logins can.").arg(Name));
        if (LoginType == 0) {
            // Must stay the first statement. Renaming app to app2 addresses app here, and
            // everything after it addresses app2.
            if (rename)
                add(QStringLiteral("ALTER LOGIN %1\r\n WITH NAME = %2 \r\nGO").arg(QuoteName(Name), n));
            // A mark only says that the field was touched. MUST_CHANGE also needs the flag to be
            // on, and unlocking needs Locked to be off, as there is no statement here that locks a
            // login.
            const bool mustChange = IsChanged(8) && MustChange;
            const bool unlock = IsChanged(10) && !Locked;
            if (modern && (IsChanged(6) || IsChanged(7) || mustChange))
                CheckPasswordPolicy(mustChange);
            // The policy is written before expiration, and both before the password: the server
            // accepts expiration only with the policy on, and MUST_CHANGE only with both on.
            if (IsChanged(6))
                add(alter(QStringLiteral("\r\nWITH CHECK_POLICY = %1\r\nGO").arg(onOff(CheckPolicy))));
            if (IsChanged(7))
                add(alter(
                    QStringLiteral("\r\nWITH CHECK_EXPIRATION = %1\r\nGO").arg(onOff(CheckExpiration))));
            // A new password goes in one statement, with MUST_CHANGE and
            // UNLOCK as its options (UNLOCK has no statement of its own).
            const bool setsPassword = modern && (IsChanged(0) || mustChange);
            // With marks 0, 8 and 10 set, MustChange on and Locked off, one ALTER LOGIN carries
            // the password followed by MUST_CHANGE UNLOCK. Asking for MUST_CHANGE without setting
            // a password is refused by requirePassword.
            if (setsPassword) {
                QString options;
                if (mustChange)
                    options += QStringLiteral(" MUST_CHANGE");
                if (unlock)
                    options += QStringLiteral(" UNLOCK");
                add(alter(
                    QStringLiteral(" WITH PASSWORD = %1%2\r\nGO")
                        .arg(QuoteStringLiteralW(requirePassword(mustChange ? "MUST_CHANGE" : "password")),
                             options)));
            }
            // An empty name means that the credential was taken away, which needs its own clause
            // instead of an empty name.
            if (IsChanged(9))
                add(alter(
                    CredentialName.isEmpty()
                        ? QStringLiteral("\r\nWITH NO CREDENTIAL\r\nGO")
                        : QStringLiteral("\r\nWITH CREDENTIAL = %1 \r\nGO").arg(QuoteName(CredentialName))));
            if (unlock && !setsPassword) {
                // Turning the policy off resets the lockout, and also turns
                // expiration off: both are written back.
                add(alter(QStringLiteral("\r\nWITH CHECK_POLICY = OFF\r\nGO")));
                // If the policy is meant to be off, the OFF statement above is already the final
                // state and nothing is restored.
                if (CheckPolicy)
                    add(alter(QStringLiteral("\r\nWITH CHECK_POLICY = ON, CHECK_EXPIRATION = %1\r\nGO")
                                  .arg(onOff(CheckExpiration))));
            }
            if (IsChanged(0) && !modern) {
                const QString password = requirePassword("password");
                // The first argument is the old password, passed as NULL because it is not known
                // here. An empty new password is also sent as NULL.
                add(QStringLiteral("EXEC sp_password NULL, %1, %2\r\nGO")
                        .arg(password.isEmpty() ? QStringLiteral("NULL") : QuoteStringLiteralW(password),
                             QuoteStringLiteralW(shown)));
            }
        }
        // Outside the SQL Server login branch because every login type can be enabled or disabled.
        // Older servers cannot reach it with this mark, having been refused above.
        if (IsChanged(5))
            add(alter(Disabled ? QStringLiteral(" DISABLE\r\nGO") : QStringLiteral(" ENABLE\r\nGO")));
        if (IsChanged(2)) {
            if (modern)
                add(alter(
                    QStringLiteral("\r\nWITH DEFAULT_DATABASE = %1\r\nGO").arg(QuoteName(DefaultDatabase))));
            else
                add(QStringLiteral("EXEC sp_defaultdb %1, %2\r\nGO")
                        .arg(QuoteStringLiteralW(shown), DefaultDatabase.isEmpty()
                                                             ? QStringLiteral("NULL")
                                                             : QuoteStringLiteralW(DefaultDatabase)));
        }
        if (IsChanged(3)) {
            if (modern) {
                // An empty language writes nothing here, while the older procedure below accepts
                // NULL to reset it.
                if (!DefaultLanguage.isEmpty())
                    add(alter(QStringLiteral("\r\nWITH DEFAULT_LANGUAGE = %1\r\nGO")
                                  .arg(QuoteName(DefaultLanguage))));
            } else {
                add(QStringLiteral("EXEC sp_defaultlanguage %1, %2\r\nGO")
                        .arg(QuoteStringLiteralW(shown), DefaultLanguage.isEmpty()
                                                             ? QStringLiteral("NULL")
                                                             : QuoteStringLiteralW(DefaultLanguage)));
            }
        }
        bool roles = false;
        // Removals come before additions. With sysadmin and dbcreator loaded and dbcreator and
        // diskadmin wanted, this drops sysadmin, then adds diskadmin, and leaves dbcreator alone.
        for (const QString &role : LoadedServerRoles)
            if (!ServerRoles.contains(role)) {
                add(TMSServerRole::MemberStatement(host, false, shown, role));
                roles = true;
            }
        for (const QString &role : ServerRoles)
            if (!LoadedServerRoles.contains(role)) {
                add(TMSServerRole::MemberStatement(host, true, shown, role));
                roles = true;
            }
        if (roles && !SupportsUserServerRoles(v))
            useTransaction = false;
    }
    // Applies to new and existing Windows logins alike. These procedures cannot run inside a user
    // transaction, so the whole script gives it up.
    if (IsNtName && IsChanged(1)) {
        useTransaction = false;
        add(QStringLiteral("EXEC %1 %2\r\nGO")
                .arg(DenyLogin ? QStringLiteral("sp_denylogin") : QStringLiteral("sp_grantlogin"),
                     QuoteStringLiteralW(shown)));
    }
    // The mapping script runs after any rename or create above, so it has to refer to the login by
    // its new name.
    UserMapping->LoginName = shown;
    // The braced list is evaluated from left to right, so the user mapping is scripted before the
    // database permissions, which may concern users it has just created.
    for (const QString &part :
         {UserMapping->GetScript(v, useTransaction), DatabaseGrants->GetScript(), ServerGrants->GetScript()})
        if (!part.isEmpty())
            add(part);
    script = TrimRight(script);
    // The commit question shows the script: one with a password runs
    // without it.
    if (carriesPassword)
        useTransaction = false;
}

QStringList TMSLogin::ScriptSecrets() const
{
    // An empty password gives nothing to search for, so it counts as no secret.
    if (!Password.has_value() || Password->isEmpty())
        return {};
    // Returned as plain text, unescaped; MaskSecretLiterals escapes it itself to match the form it
    // has in the script.
    return {*Password};
}

void TMSLogin::LoadUserMapping()
{
    SyncParts();
    UserMapping->Load(RequireHost(), GetDisplayName());
}

void TMSLogin::AfterApplyFailed()
{
    // The failed apply may have left the parts with an outdated host, and both kinds of reload
    // below go through it.
    SyncParts();
    // Only parts with pending changes are read again, which saves queries for those the failed
    // script did not touch.
    if (m_mappingHadChanges)
        LoadUserMapping();
    if (IsServer2005OrLater(Version())) {
        if (m_serverGrantsHadChanges)
            ServerGrants->Reload();
        if (m_databaseGrantsHadChanges)
            DatabaseGrants->Reload();
    }
}

void TMSLogin::Apply()
{
    // Recorded ahead: the restoring refresh of a failed apply clears the
    // pending permission changes before AfterApplyFailed runs.
    m_mappingHadChanges = UserMapping->HasChanges();
    m_serverGrantsHadChanges = ServerGrants->HasChanges();
    m_databaseGrantsHadChanges = DatabaseGrants->HasChanges();
    // Throws on failure, so the lines below run only after success.
    TMSBaseHostItem::Apply();
    Password.reset();
    MustChange = false;
    // The base apply ends in SetModified(false), which resets both permission collections but not
    // the mapping, so the mapping is reset here.
    UserMapping->ResetChanges();
}

// ---- Collection ------------------------------------------------------------

QString TMSLogins::GetSelectSQL(const QString &name, bool refresh)
{
    return LoginSelectSQL(RequireHost().ServerVersion, name);
}

QString TMSLogins::GetDropScript(int index)
{
    // The name is read from the item, so the script must be built before the item leaves the
    // collection, as DeleteItem does.
    TMSLogin *login = GetLogin(index);
    const QString shown = login->GetDisplayName();
    const int v = RequireHost().ServerVersion;
    if (SupportsLoginStatements(v))
        return QStringLiteral("DROP LOGIN %1\r\nGO").arg(QuoteName(shown));
    // Before DROP LOGIN, a Windows login is revoked and a SQL Server login dropped, each with its
    // own procedure.
    return QStringLiteral("EXEC %1 %2\r\nGO")
        .arg(login->IsNtName ? QStringLiteral("sp_revokelogin") : QStringLiteral("sp_droplogin"),
             QuoteStringLiteralW(shown));
}

QString TMSLogins::KeyFromDataSet(const kv::DbRow &row)
{
    // The key becomes the item's Name, which is then used for searching, for the single-login
    // query and in scripts.
    const bool v2000 = IsServer2000OrLater(RequireHost().ServerVersion);
    return row.AsTrimmedString(v2000 ? QStringLiteral("Name") : QStringLiteral("LoginName"));
}

bool TMSLogins::DropInTransaction() const
{
    return IsServer2005OrLater(RequireHost().ServerVersion);
}

void TMSLogins::Load()
{
    {
        BeginUpdate();
        // Closes the update bracket even when a query throws. The base Load opens another one
        // inside it, so the brackets nest.
        struct End {
            TCollection &c;
            ~End() { c.EndUpdate(); }
        } end{*this};
        TMSBaseHostCol::Load();
        if (Count() > 0 && SupportsUserServerRoles(RequireHost().ServerVersion)) {
            // Carried from row to row. Since the rows are ordered by member, the next login is
            // usually at the hint or shortly after it.
            int hint = 0;
            RunQuery(LoginRoleMembershipSQL(QString()), false, [this, &hint](const kv::DbRow &row) {
                hint = FindHostItemNear(*this, row.AsTrimmedString(QStringLiteral("member")), hint);
                // A member without an item, such as a ## login that the login query leaves out,
                // gives -1 and is skipped. The next row then starts with a full scan and finds its
                // place again.
                if (hint >= 0)
                    GetLogin(hint)->ServerRoles << row.AsTrimmedString(QStringLiteral("role"));
            });
        }
        // Repeats the snapshot now that the roles are in; without it each login with a role would
        // look modified and would script its existing memberships again.
        for (int i = 0; i < Count(); ++i)
            GetLogin(i)->LoadedServerRoles = GetLogin(i)->ServerRoles;
    }
}
