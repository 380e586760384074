/*
 * Compares, copies and scripts the security objects of two SQL Server databases: principals,
 * schemas, keys and certificates. Each CompareProperty lets its base class go first, then picks
 * the property by id and hands Value a getter, a text function and a setter. Principals need more:
 * their statement permissions are loaded before the comparison, and a change of kind or
 * authentication leads to recreation. Their memberships are scripted apart from their own text,
 * removals before the dependency-ordered body and additions after its drops, and a recreated
 * principal gets its permissions back from the source's lists.
 */
#include "compare/MsDBKelvaneSecurity.h"

#include "compare/MsDBKelvanePropertyModes.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLUsers.h"

#include <QSet>
#include <QStringList>

#include <iterator>

using namespace mspm;

namespace
{

// Returns a copy by value, so SyncMembers can remove and add members while it walks the names.
// Roles does the same for SyncRoles.
QStringList Members(const TMSUser *user)
{
    QStringList names;
    for (int i = 0; i < user->GetMemberCount(); ++i)
        names << user->GetMember(i);
    return names;
}

QStringList Roles(const TMSUser *user)
{
    QStringList names;
    for (int i = 0; i < user->GetRoleCount(); ++i)
        names << user->GetRole(i);
    return names;
}

// Display and compare read LoadedState, while copy passes on State. With LoadedState 2 on one side
// and 1 on the other, display gives Granted and compare reports a difference. The spare parameter
// is the one object that may receive a permission entry it lacks.
void CompareStatementPermission(int mode, TMSUser *user1, TMSUser *user2, const QString &permission,
                                TMetaObject *spare, QString &text)
{
    TMSStPermissionInfo *p = user1->FindStPermission(permission);
    // A permission the first principal has no entry for counts as equal; in the other modes the
    // text and the second principal stay as they were.
    if (!p) {
        if (mode == cpmCompare)
            text = Equal(true);
        return;
    }
    switch (mode) {
    case cpmDisplay:
        text = GrantStateText(p->LoadedState);
        break;
    case cpmCompare: {
        TMSStPermissionInfo *other = user2 ? user2->FindStPermission(permission) : nullptr;
        // A permission the other principal cannot hold is no difference.
        text = Equal(!other || other->LoadedState == p->LoadedState);
        break;
    }
    case cpmCopy: {
        if (!user2)
            break;
        // The entry is looked up by name on the second principal, and the state is set under that
        // entry's own key. A real target without the entry is left alone; only the spare gets one
        // added.
        TMSStPermissionInfo *entry = user2->FindStPermission(permission);
        if (!entry && spare && user2 == spare)
            entry = user2->AddStPermission(p->Name, p->Key);
        if (entry)
            user2->SetStPermissionState(entry->Key, p->State);
        break;
    }
    default:
        break;
    }
}

QString EncryptionListText(const TMSKeyEncryptions &list)
{
    QStringList lines;
    for (const TMSKeyEncryption &entry : list)
        lines << entry.Line;
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

// The returned names are the ones FindStPermission searches by, so they must match its entries. An
// empty result tells CompareProperty that the id is no statement permission: 197 gives CREATE
// TABLE, while 198 has no case and gives an empty string.
QString StatementPermissionOfProperty(quint16 propertyId)
{
    switch (propertyId) {
    case 192:
        return QStringLiteral("CREATE DATABASE");
    case 193:
        return QStringLiteral("CREATE DEFAULT");
    case 194:
        return QStringLiteral("CREATE FUNCTION");
    case 195:
        return QStringLiteral("CREATE PROCEDURE");
    case 196:
        return QStringLiteral("CREATE RULE");
    case 197:
        return QStringLiteral("CREATE TABLE");
    case 199:
        return QStringLiteral("CREATE VIEW");
    case 200:
        return QStringLiteral("BACKUP LOG");
    case 201:
        return QStringLiteral("BACKUP DATABASE");
    default:
        return QString();
    }
}

// The kind is used as an index, so the texts must stay in the order of the TMSUserType values.
// Kind 4 gives Sql Role; -1 or 8 falls outside the eight texts and gives an empty string.
QString UserKindText(int kind)
{
    static const char *const texts[] = {"NT User",     "NT Group",        "SQL Server User",
                                        "Alias",       "Sql Role",        "Application Role",
                                        "Certificate", "Assymilation Key"};
    return kind >= 0 && kind < int(std::size(texts)) ? QString::fromLatin1(texts[kind]) : QString();
}

QString UserAuthTypeText(int authType)
{
    static const char *const texts[] = {"None", "Instance", "Database", "Windows"};
    return authType >= 0 && authType < int(std::size(texts)) ? QString::fromLatin1(texts[authType])
                                                             : QString();
}

QString GrantStateText(int state)
{
    static const char *const texts[] = {"Revoked", "Denied", "Granted", "GrantedWG"};
    return state >= 0 && state < int(std::size(texts)) ? QString::fromLatin1(texts[state]) : QString();
}

// Brings the target to the source's member set by differences only. With target members a and b
// and source members b and c, a is removed, c is added and b is not touched. A null on either side
// changes nothing.
void SyncMembers(TMSUser *target, TMSUser *source)
{
    if (!target || !source)
        return;
    for (const QString &name : Members(target))
        if (!source->HasMember(name))
            target->RemoveMember(name);
    for (const QString &name : Members(source))
        if (!target->HasMember(name))
            target->AddMember(name);
}

// The same difference walk from the other end: it changes the roles this principal is in, and not
// the members it has.
void SyncRoles(TMSUser *target, TMSUser *source)
{
    if (!target || !source)
        return;
    for (const QString &name : Roles(target))
        if (!source->IsInRole(name))
            target->RemoveFromRole(name);
    for (const QString &name : Roles(source))
        if (!target->IsInRole(name))
            target->AddToRole(name);
}

// ---- principals ---------------------------------------------------------------------

void TMsUserItem::BeforeCompareProperties(int direction)
{
    TMsCompareItem::BeforeCompareProperties(direction);
    // Both sides are loaded up front, because CompareStatementPermission only looks entries up and
    // asks for no loading itself. A side without an object casts to null and is skipped.
    for (int side : {1, 0}) {
        if (auto *user = dynamic_cast<TMSUser *>(GetDirectionObject(side, direction)))
            user->LoadStPermissions();
    }
}

// A difference in any one of these four properties asks for drop and create instead of a change in
// place. With one side missing there is nothing to recreate, and the direction plays no part in
// the answer.
bool TMsUserItem::MustRecreate(int direction)
{
    Q_UNUSED(direction);
    if (!HasBothObjects())
        return false;
    // By now the target carries the source's values; what differed is in
    // the list of differing properties.
    for (quint16 id : {msUserAuthTypePropertyId, msUserCertificatePropertyId, msUserKindPropertyId,
                       msUserAsymmetricKeyPropertyId})
        if (DifferentProperties.contains(id))
            return true;
    return false;
}

void TMsUserItem::AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                                  const QString &schema, bool recreate)
{
    CopyToTarget(targetCollection, object, direction, schema, recreate);
    // Dropping a principal takes its permissions along in SQL Server, so a recreated one has to be
    // granted them again.
    if (recreate)
        AddRecreatedPermissions(direction);
}

// Writes the source principal's permissions again for the target, but only on securables found on
// both sides. For a table that exists in both databases the grants are repeated here; for one only
// in the source, the table's own creation brings them.
void TMsUserItem::AddRecreatedPermissions(int direction)
{
    auto *source = dynamic_cast<TMSUser *>(GetDirectionObject(0, direction));
    TkvlDatabaseItem *root = GetRoot();
    auto *target = dynamic_cast<TMSDatabase *>(root ? root->GetDirectionObject(1, direction) : nullptr);
    if (!source || !target || !source->GetMSDatabase())
        return;
    // The securables that the target has before the script runs; one the
    // script creates grants its own permissions, after this principal.
    QSet<QString> onTarget;
    // Securables are matched by their text, since the two databases hold separate objects for the
    // same securable.
    for (TMSItemWithGrants *holder : CollectPermissionHolders(target))
        onTarget.insert(holder->SecurableText());
    QString text;
    for (TMSItemWithGrants *holder : CollectPermissionHolders(source->GetMSDatabase())) {
        // Only what was read: nothing is asked of the server here.
        if (!holder->IsLoaded() || !onTarget.contains(holder->SecurableText()))
            continue;
        for (int i = 0; i < holder->Count(); ++i) {
            const TMSPermissionRect e = holder->GetItem(i);
            if (e.Grantee != source->GetName())
                continue;
            QString columns;
            bool named = true;
            // Turns the entry's column id into column text; an entry that leaves named false gets
            // no statement.
            GetGrantColumnText(holder, e.ColumnId, columns, &named);
            if (named)
                text += holder->GetStatement(e.State, e.Grantee, TMSPermissions{e.Permission}, columns);
        }
    }
    // With the other permission statements, once every securable exists.
    GetScripts(direction).AddScript(text, skChange, 2, 0);
}

// Covers a recreated user that needs a login but carries neither a login nor the without-login
// mark. The source's value is lent to it for the length of the base call and then taken back. If
// the source has login x, the copy is made with x and the target ends with an empty login again.
void TMsUserItem::CopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                               const QString &schema, bool recreate)
{
    auto *target = dynamic_cast<TMSUser *>(object);
    auto *source = dynamic_cast<TMSUser *>(GetDirectionObject(0, direction));
    const bool needsLogin = target && target->IsUser() && target->GetUserKind() != msutCertificate &&
                            target->GetUserKind() != msutAssymKey && target->GetAuthType() != msuaDatabase;
    if (!recreate || !source || source == target || !needsLogin || !target->GetLogin().isEmpty() ||
        target->GetWithoutLogin()) {
        TMsCompareItem::AddCopyToTarget(targetCollection, object, direction, schema, recreate);
        return;
    }
    // Lent to the target while its copy is made; nothing of it stays recorded.
    const quint16 changes = target->GetChanges();
    // The setters below add to this list, so its length is taken before them; restore cuts back to
    // it and keeps what was recorded earlier.
    const int modifications = target->ModifyList().Count();
    if (source->GetWithoutLogin())
        target->SetWithoutLogin(true);
    else
        target->SetLogin(source->GetLogin());
    // The setters run first because they record changes themselves; the flags and the list are put
    // back after them, or the restore would leave its own traces. False and the empty string are
    // the former values, as the check above let nothing else through.
    auto restore = [&] {
        target->SetWithoutLogin(false);
        target->SetLogin(QString());
        target->SetChanges(changes);
        while (target->ModifyList().Count() > modifications)
            target->ModifyList().Delete(target->ModifyList().Count() - 1);
    };
    // An exception must not leave the lent login on the target, so both ways out restore it.
    try {
        TMsCompareItem::AddCopyToTarget(targetCollection, object, direction, schema, recreate);
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

// Only the first object has to be a principal. Ids without a case of their own are tried as
// statement permissions in the default branch, after the base class has had its turn.
void TMsUserItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                  QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *u1 = dynamic_cast<TMSUser *>(object1);
    auto *u2 = dynamic_cast<TMSUser *>(object2);
    if (!u1)
        return;
    const NoCopy none;
    switch (propertyId) {
    // The joined text serves display and comparison. The copy ignores it and goes through
    // SyncMembers, so the text is never split back into names and unchanged members stay as they
    // are.
    case msUserMembersPropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return Members(u).join(QStringLiteral(", ")); }, Same,
            [u1](TMSUser *target, const QString &) { SyncMembers(target, u1); });
        break;
    case msUserRolesPropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return Roles(u).join(QStringLiteral(", ")); }, Same,
            [u1](TMSUser *target, const QString &) { SyncRoles(target, u1); });
        break;
    case msUserCreateDatePropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->CreateDate; }, DateTimeText, none);
        break;
    case msUserModifyDatePropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->UpdateDate; }, DateTimeText, none);
        break;
    case msUserDefaultSchemaPropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->GetDefaultSchema(); }, Same,
            [](TMSUser *u, const QString &v) { u->SetDefaultSchema(v); });
        break;
    case msUserKindPropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->GetUserKind(); },
            [](TMSUserType kind) { return UserKindText(kind); },
            [](TMSUser *u, TMSUserType v) { u->SetUserKind(v); });
        break;
    case msUserAuthTypePropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->GetAuthType(); },
            [](TMSUserAuthType type) { return UserAuthTypeText(type); },
            [](TMSUser *u, TMSUserAuthType v) { u->SetAuthType(v); });
        break;
    case msUserDefaultLanguagePropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->GetDefaultLanguage(); }, Same,
            [](TMSUser *u, const QString &v) { u->SetDefaultLanguage(v); });
        break;
    // This field and Certificate are assigned directly, with no setter; MustRecreate looks for
    // both, so a difference leads to a new CREATE.
    case msUserAsymmetricKeyPropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->AsymmetricKey; }, Same,
            [](TMSUser *u, const QString &v) { u->AsymmetricKey = v; });
        break;
    case msUserCertificatePropertyId:
        Value(
            mode, u1, u2, text, [](TMSUser *u) { return u->Certificate; }, Same,
            [](TMSUser *u, const QString &v) { u->Certificate = v; });
        break;
    default: {
        const QString permission = StatementPermissionOfProperty(propertyId);
        if (!permission.isEmpty()) {
            // The collection's backup object is the spare that may take on missing permission
            // entries; without a collection there is none.
            TkvlCompareItemsCollection *collection = GetItemsCollection();
            CompareStatementPermission(mode, u1, u2, permission,
                                       collection ? collection->GetBackupObject() : nullptr, text);
        }
        break;
    }
    }
}

namespace {

// Order codes of the emission: before the dependency-ordered body, and
// after its drops.
constexpr qint32 kBeforeBodyOrder = 2;
// These are codes and not ranks: 2 is emitted before the body and 1 after its drops.
constexpr qint32 kAfterDropsOrder = 1;

// Leaves the principal's memberships out of its own texts while in scope.
class TMembershipsApart
{
public:
    explicit TMembershipsApart(TMetaObject *object) : m_user(dynamic_cast<TMSUser *>(object))
    {
        if (m_user) {
            // The former value is kept, so nested guards on one principal end with the flag as the
            // outer one found it.
            m_was = m_user->MembershipsApart;
            m_user->MembershipsApart = true;
        }
    }
    ~TMembershipsApart()
    {
        if (m_user)
            m_user->MembershipsApart = m_was;
    }
    TMSUser *User() const { return m_user; }

private:
    TMSUser *m_user;
    bool m_was = false;
};

// The statements of a role's own members: the read ones taken out (not
// add), or the current ones put in.
QString RoleMembersSQL(const TMSUser *role, bool add)
{
    if (role->GetUserKind() != msutSqlRole)
        return QString();
    // Removals use the name before a rename, which the server still knows, and additions the
    // current one: for r renamed to s, members leave r and join s.
    const QString name = add ? role->GetName() : role->GetNameBeforeRename();
    const TMSMemberList &members = role->MemberList();
    QStringList statements;
    // The raw entries include removed members. With a unchanged, b removed and c added, the
    // removals name a and b, the additions a and c.
    for (int i = 0; i < members.RawCount(); ++i) {
        const TMSMemberList::Entry &e = members.RawEntry(i);
        if (add ? e.State != msmsRemoved : e.State != msmsAdded)
            statements << role->RoleMembershipSQL(add, name, e.Name);
    }
    return statements.join(QStringLiteral("\r\n\r\n"));
}

} // namespace

void TMsUserItem::AddChangeScript(TMetaObject *object, int direction)
{
    // The guard lasts to the end of the method, so the base class's text leaves memberships out
    // and they are added below in two parts. Members have to leave before a role can be dropped,
    // and can join only once both principals exist.
    TMembershipsApart apart(object);
    TMsCompareItem::AddChangeScript(object, direction);
    if (TMSUser *user = apart.User()) {
        GetScripts(direction).AddScript(user->OwnMembershipsSQL(false, false), skChange, 1, kBeforeBodyOrder);
        GetScripts(direction).AddScript(user->OwnMembershipsSQL(true, false), skChange, 1, kAfterDropsOrder);
    }
}

void TMsUserItem::AddDropScript(TMetaObject *object, int direction, bool recreate)
{
    TMembershipsApart apart(object);
    TMsCompareItem::AddDropScript(object, direction, recreate);
    if (TMSUser *user = apart.User()) {
        const quint8 kind = ScriptKind(skDrop, recreate);
        GetScripts(direction).AddScript(user->OwnMembershipsSQL(false, true), kind, 1, kBeforeBodyOrder);
        // SQL Server refuses to drop a role that still has members, so a role to be recreated is
        // emptied here and filled again by AddApplyScript.
        if (recreate)
            GetScripts(direction).AddScript(RoleMembersSQL(user, false), kind, 1, kBeforeBodyOrder);
    }
}

void TMsUserItem::AddApplyScript(TMetaObject *object, int direction, bool recreate)
{
    TMembershipsApart apart(object);
    TMsCompareItem::AddApplyScript(object, direction, recreate);
    if (TMSUser *user = apart.User()) {
        const quint8 kind = ScriptKind(skCreate, recreate);
        GetScripts(direction).AddScript(user->OwnMembershipsSQL(true, true), kind, 1, kAfterDropsOrder);
        // Puts back the members that AddDropScript took out, now under the role's current name,
        // without the removed ones and with the added ones.
        if (recreate)
            GetScripts(direction).AddScript(RoleMembersSQL(user, true), kind, 1, kAfterDropsOrder);
    }
}

// ---- schemas --------------------------------------------------------------------------

void TMsSchemaItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                                    QString &text)
{
    TMsCompareItem::CompareProperty(mode, object1, object2, propertyId, text);
    // The owner, 145, is the one property added here; for the others the base call has done the
    // work.
    if (propertyId != 145)
        return;
    Value(
        mode, dynamic_cast<TMSSchema *>(object1), dynamic_cast<TMSSchema *>(object2), text,
        [](TMSSchema *s) { return s->GetPrincipal(); }, Same,
        [](TMSSchema *s, const QString &v) { s->SetPrincipal(v); });
}

// ---- keys and certificates --------------------------------------------------------------

void TMSSymmetricKeyItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                          quint16 propertyId, QString &text)
{
    TMSSecurityItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *k1 = dynamic_cast<TMSSymmetricKey *>(object1);
    auto *k2 = dynamic_cast<TMSSymmetricKey *>(object2);
    switch (propertyId) {
    case 421:
        Value(
            mode, k1, k2, text, [](TMSSymmetricKey *k) { return k->GetAlgorithm(); }, Same,
            [](TMSSymmetricKey *k, const QString &v) { k->SetAlgorithm(v); });
        break;
    case 747:
        Value(
            mode, k1, k2, text, [](TMSSymmetricKey *k) { return k->IsMasterKey; }, YesNo,
            [](TMSSymmetricKey *k, bool v) { k->IsMasterKey = v; });
        break;
    // The text is for display and comparison; the copy takes the list itself from k1, as the
    // setter needs entries and not text.
    case 748:
        Value(
            mode, k1, k2, text, [](TMSSymmetricKey *k) { return EncryptionListText(k->GetEncryptionList()); },
            Same,
            [k1](TMSSymmetricKey *k, const QString &) { k->SetEncryptionList(k1->GetEncryptionList()); });
        break;
    default:
        break;
    }
}

void TMSAsymmetricKeyItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                           quint16 propertyId, QString &text)
{
    TMSSecurityItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *k1 = dynamic_cast<TMSAsymmetricKey *>(object1);
    auto *k2 = dynamic_cast<TMSAsymmetricKey *>(object2);
    switch (propertyId) {
    case 421:
        Value(
            mode, k1, k2, text, [](TMSAsymmetricKey *k) { return k->GetAlgorithm(); }, Same,
            [](TMSAsymmetricKey *k, const QString &v) { k->SetAlgorithm(v); });
        break;
    case 749:
        Value(
            mode, k1, k2, text, [](TMSAsymmetricKey *k) { return k->GetEncryptionType(); }, Same,
            [](TMSAsymmetricKey *k, const QString &v) { k->SetEncryptionType(v); });
        break;
    default:
        break;
    }
}

void TMSCertificateItem::CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2,
                                         quint16 propertyId, QString &text)
{
    TMSSecurityItem::CompareProperty(mode, object1, object2, propertyId, text);
    auto *c1 = dynamic_cast<TMSCertificate *>(object1);
    auto *c2 = dynamic_cast<TMSCertificate *>(object2);
    switch (propertyId) {
    case 213:
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetSubject(); }, Same,
            [](TMSCertificate *c, const QString &v) { c->SetSubject(v); });
        break;
    // ShortDateText shapes only the shown text; the copy passes the whole QDateTime.
    case 662:
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetStartDate(); }, ShortDateText,
            [](TMSCertificate *c, const QDateTime &v) { c->SetStartDate(v); });
        break;
    case 663:
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetEndDate(); }, ShortDateText,
            [](TMSCertificate *c, const QDateTime &v) { c->SetEndDate(v); });
        break;
    case 749:
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetEncryptionType(); }, Same,
            [](TMSCertificate *c, const QString &v) { c->SetEncryptionType(v); });
        break;
    case 750:
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetActiveForBeginDialog(); }, YesNo,
            [](TMSCertificate *c, bool v) { c->SetActiveForBeginDialog(v); });
        break;
    // The qualified call selects TMSBaseObject's setter even if TMSCertificate overrides it, so
    // the value is stored without any handling of the certificate's own.
    case 756:
        // The owner is written by the certificate's CREATE alone.
        Value(
            mode, c1, c2, text, [](TMSCertificate *c) { return c->GetPrincipal(); }, Same,
            [](TMSCertificate *c, const QString &v) { c->TMSBaseObject::SetPrincipal(v); });
        break;
    default:
        break;
    }
}
