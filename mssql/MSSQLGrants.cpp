/*
 * Reads permissions from the server and writes them as GRANT, DENY and REVOKE statements, seen
 * from two sides. On the object side a holder keeps a flat list of entries (permission, state,
 * column, grantee), filled for one object or in bulk for a database, and scripts the whole list.
 * On the principal side a list of grants keeps a current and a loaded state for each permission
 * and scripts just the differences. Both sides pick the query and the matching row reader by
 * server version: one catalog row per permission from 2005 on, a column bitmap from sysprotects
 * before that. Loading must come before scripting.
 */
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLUsers.h"
#include "mssql/MSSQLVersions.h"

#include <QHash>
#include <algorithm>

namespace
{

using ScriptText::kBlankLine;

// Removes trailing CR LF pairs.
QString TrimTrailingPairs(QString text)
{
    // Script pieces end in line breaks that separate them from the next piece. Whole pairs are
    // taken off until the text ends in something else, so a lone LF at the end stays.
    while (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text;
}

// The kind of a permission holder's owner, as far as permissions go.
enum class TOwnerKind {
    // Also the result for a null owner; GetAllPriveleges answers it with an empty set.
    Other,
    Table,
    View,
    Procedure,
    Function,
    KeyLike, // assembly, certificate, keys, full-text catalog
    User,
    AppRole,
    Role,
    Schema,
    Aggregate,
    Synonym,
    Domain,
    XMLSchemaColl,
    Sequence,
};

// Users, roles and application roles are told apart first by their user kind, because the class id
// switch below has no case for them and would give Other. A null owner fails both casts and ends
// as Other.
TOwnerKind KindOf(const TMSBaseItem *owner)
{
    if (auto *user = dynamic_cast<const TMSUser *>(owner)) {
        if (user->GetUserKind() == msutSqlRole)
            return TOwnerKind::Role;
        if (user->GetUserKind() == msutAppRole)
            return TOwnerKind::AppRole;
        return TOwnerKind::User;
    }
    auto *identity = dynamic_cast<const IMSClassIdentity *>(owner);
    if (!identity)
        return TOwnerKind::Other;
    switch (identity->ClassId()) {
    case TMSClassId::Table:
        return TOwnerKind::Table;
    case TMSClassId::View:
        return TOwnerKind::View;
    case TMSClassId::Procedure:
        return TOwnerKind::Procedure;
    case TMSClassId::UDF:
        return TOwnerKind::Function;
    case TMSClassId::Assembly:
    case TMSClassId::Certificate:
    case TMSClassId::AsymmetricKey:
    case TMSClassId::SymmetricKey:
    case TMSClassId::FullTextCatalog:
        return TOwnerKind::KeyLike;
    case TMSClassId::Schema:
        return TOwnerKind::Schema;
    case TMSClassId::Aggregate:
        return TOwnerKind::Aggregate;
    case TMSClassId::Synonym:
        return TOwnerKind::Synonym;
    case TMSClassId::Domain:
        return TOwnerKind::Domain;
    case TMSClassId::XMLSchemaColl:
        return TOwnerKind::XMLSchemaColl;
    case TMSClassId::Sequence:
        return TOwnerKind::Sequence;
    default:
        return TOwnerKind::Other;
    }
}

// Shared by tables, views and inline functions, and by schemas with EXECUTE added. It already
// contains the four ownership permissions, so it needs no union with them.
const TMSPermissions kTablePermissions = {mspmSelect,        mspmInsert, mspmDelete,
                                          mspmReferences,    mspmUpdate, mspmControl,
                                          mspmTakeOwnership, mspmAlter,  mspmViewDefinition};
const TMSPermissions kOwnershipPermissions = {mspmControl, mspmTakeOwnership, mspmAlter, mspmViewDefinition};

// Joins the bit sets, so a permission present in both operands appears once.
TMSPermissions Union(TMSPermissions a, TMSPermissions b)
{
    return TMSPermissions::FromBits(a.Bits() | b.Bits());
}

// Turns the enum value into a letter for the sort keys: value 0 gives 'A', value 2 gives 'C'. The
// order of the state values therefore decides the order of the statements in the script.
QChar StateChar(TMSGrantState state)
{
    return QChar(ushort(65 + int(state)));
}

QChar PermissionChar(TMSPermission permission)
{
    return QChar(ushort(65 + int(permission)));
}

// Column part of a sort key. A negative id, the mark of an object-level entry, becomes six blanks,
// matching the width asked for real ids.
QString ColumnText(qint32 columnId)
{
    return columnId < 0 ? QString(6, QLatin1Char(' ')) : PadNumber(columnId, 6, QLatin1Char(' '));
}

// Used in notes only, where a grant with grant option also reads as plain GRANT.
QString StateVerb(TMSGrantState state)
{
    switch (state) {
    case msgsRevoked:
        return QStringLiteral("REVOKE");
    case msgsDenied:
        return QStringLiteral("DENY");
    default:
        return QStringLiteral("GRANT");
    }
}

// Sorts entry indexes by their line texts, without regard to case; equal
// lines keep the order read.
std::vector<int> SortedByLines(const std::vector<QString> &lines)
{
    // Sorts positions rather than the entries themselves, so m_entries keeps its order and
    // pointers into it stay valid while a script is built.
    std::vector<int> order(lines.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    // Lines that differ only in case compare equal at first and are then ordered by exact text,
    // which keeps the script the same from run to run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = lines[size_t(a)].compare(lines[size_t(b)], Qt::CaseInsensitive);
        return c != 0 ? c < 0 : lines[size_t(a)] < lines[size_t(b)];
    });
    return order;
}

} // namespace

// ---- TMSItemWithGrants ----

TMSItemWithGrants::TMSItemWithGrants(TMSBaseItem *owner) : m_owner(owner) {}

// Null when the holder has no owner. ReadEntries tests for this before it runs a query.
TMSDatabase *TMSItemWithGrants::Database() const
{
    return m_owner ? m_owner->GetMSDatabase() : nullptr;
}

TMetaItem *TMSItemWithGrants::OwnerObject() const
{
    return m_owner;
}

// Only owners that implement IMSColumnNameSource can name a column. For others the result is
// empty, and BuildPermissionScript writes a note in place of a statement.
QString TMSItemWithGrants::GetColumnName(int columnId)
{
    if (auto *source = dynamic_cast<IMSColumnNameSource *>(m_owner))
        return source->GetColumnNameById(columnId);
    return QString();
}

// Copies the entries and the loaded flag but not the owner: the copy goes on scripting and
// refreshing for its own object.
void TMSItemWithGrants::Assign(const TMSItemWithGrants &source)
{
    if (&source == this)
        return;
    m_entries = source.m_entries;
    m_loaded = source.m_loaded;
}

// Value compared with the class column of sys.database_permissions. A positive id given by the
// owner itself wins over the table below; anything unlisted counts as class 1, an object or
// column. AllPermissionsSQL filters on the same numbers, so a class added here must be added there
// too.
int TMSItemWithGrants::PermissionClass() const
{
    if (auto *withClass = dynamic_cast<const TMSBaseItemWithClassID *>(m_owner);
        withClass && withClass->GetClassID() > 0)
        return withClass->GetClassID();
    auto *identity = dynamic_cast<const IMSClassIdentity *>(m_owner);
    if (!identity)
        return 1;
    switch (identity->ClassId()) {
    case TMSClassId::Schema:
        return 3;
    case TMSClassId::User:
    case TMSClassId::Role:
        return 4;
    case TMSClassId::Assembly:
        return 5;
    case TMSClassId::Domain:
        return 6;
    case TMSClassId::XMLSchemaColl:
        return 10;
    case TMSClassId::FullTextCatalog:
        return 23;
    case TMSClassId::SymmetricKey:
        return 24;
    case TMSClassId::Certificate:
        return 25;
    case TMSClassId::AsymmetricKey:
        return 26;
    default:
        return 1;
    }
}

// The number matched against major_id, or against sysprotects.id on older servers; -1 when there
// is no owner.
qint32 TMSItemWithGrants::SecurableId() const
{
    return m_owner ? m_owner->GetObjectId() : -1;
}

// Builds the text after ON. Class 1 takes the bare quoted name, other classes need a prefix such
// as ROLE:: before it.
QString TMSItemWithGrants::SecurableText() const
{
    if (!m_owner)
        return QString();
    const QString name = QuoteSchemaAndName(m_owner->GetName(), m_owner->GetNameSpace());
    const int permissionClass = PermissionClass();
    if (permissionClass == 1)
        return name;
    QString className;
    // Class 4 covers users, roles and application roles alike, but the statement needs a different
    // keyword for each, so the owner's kind decides.
    if (permissionClass == 4) {
        switch (KindOf(m_owner)) {
        case TOwnerKind::Role:
            className = QStringLiteral("ROLE");
            break;
        case TOwnerKind::AppRole:
            className = QStringLiteral("APPLICATION ROLE");
            break;
        default:
            className = QStringLiteral("USER");
            break;
        }
    } else {
        className = SecurableClassName(SecurableClassFromPermissionClass(permissionClass));
    }
    // A class with no known keyword falls back to the bare name, so the text does not start with a
    // stray "::".
    return className.isEmpty() ? name : className + QLatin1String("::") + name;
}

// The permissions that can apply to the owner, by server version and kind. An empty set means none
// are offered, which is also the answer for a missing owner.
TMSPermissions TMSItemWithGrants::GetAllPriveleges() const
{
    const int version = ServerVersionOf(Database());
    const TOwnerKind kind = KindOf(m_owner);
    // Before 2005 only tables, views and procedures have permissions here; functions and all other
    // kinds reach the default and get none.
    if (!IsServer2005OrLater(version)) {
        const bool is2000 = IsServer2000OrLater(version);
        switch (kind) {
        case TOwnerKind::Table:
            return {mspmSelect, mspmInsert, mspmDelete, mspmReferences, mspmUpdate};
        case TOwnerKind::View:
            // The 2000 server adds REFERENCES on views; earlier ones lack it.
            if (is2000)
                return {mspmSelect, mspmInsert, mspmDelete, mspmReferences, mspmUpdate};
            return {mspmSelect, mspmInsert, mspmDelete, mspmUpdate};
        case TOwnerKind::Procedure:
            return {mspmExecute};
        default:
            return {};
        }
    }
    switch (kind) {
    case TOwnerKind::Table:
    case TOwnerKind::View:
        return kTablePermissions;
    case TOwnerKind::Procedure:
        return Union({mspmExecute}, kOwnershipPermissions);
    case TOwnerKind::Function: {
        auto *withKind = dynamic_cast<const IMSGrantsOwnerKind *>(m_owner);
        // The number comes from the function object, where TMSUDF returns its FunctionKind: 1 is
        // inline and behaves like a table, 2 is multi-statement and can only be selected from or
        // referenced, 0 is scalar and is executed. Renumbering those constants would silently
        // change the sets given here.
        switch (withKind ? withKind->GetGrantsOwnerKind() : 0) {
        case 1:
            return kTablePermissions;
        case 2:
            return Union({mspmSelect, mspmReferences}, kOwnershipPermissions);
        default:
            return Union({mspmReferences, mspmExecute}, kOwnershipPermissions);
        }
    }
    case TOwnerKind::KeyLike:
        return Union({mspmReferences}, kOwnershipPermissions);
    case TOwnerKind::User:
        return {mspmControl, mspmAlter, mspmViewDefinition, mspmImpersonate};
    case TOwnerKind::AppRole:
        return {mspmControl, mspmAlter, mspmViewDefinition};
    case TOwnerKind::Role:
        return kOwnershipPermissions;
    case TOwnerKind::Schema:
        return Union(kTablePermissions, {mspmExecute});
    case TOwnerKind::Aggregate:
        return Union({mspmReferences, mspmExecute}, kOwnershipPermissions);
    case TOwnerKind::Synonym:
        return {mspmSelect,  mspmInsert,  mspmDelete,        mspmUpdate,
                mspmExecute, mspmControl, mspmTakeOwnership, mspmViewDefinition};
    case TOwnerKind::Domain:
        return {mspmExecute, mspmControl, mspmTakeOwnership, mspmViewDefinition};
    case TOwnerKind::XMLSchemaColl:
        return {mspmReferences, mspmExecute, mspmTakeOwnership, mspmAlter, mspmViewDefinition};
    case TOwnerKind::Sequence:
        return Union({mspmReferences, mspmUpdate}, kOwnershipPermissions);
    default:
        return {};
    }
}

// Writes one statement for one state and grantee. The columns argument is a list in which each
// quoted name is followed by ", "; empty means an object-level statement. Nothing is written when
// no permission has a text or the state is not one of the four handled.
QString TMSItemWithGrants::GetStatement(TMSGrantState state, const QString &userName,
                                        TMSPermissions permissions, const QString &columns) const
{
    const QString text = PermissionsToText(permissions);
    if (text.isEmpty())
        return QString();
    QString format;
    switch (state) {
    case msgsRevoked:
        format = QStringLiteral("REVOKE %1\r\nON %2\r\nFROM %3%4\r\nGO");
        break;
    case msgsDenied:
        format = QStringLiteral("DENY %1\r\nON %2\r\nTO %3%4\r\nGO");
        break;
    case msgsGranted:
        format = QStringLiteral("GRANT %1\r\nON %2\r\nTO %3%4\r\nGO");
        break;
    case msgsGrantedWG:
        format = QStringLiteral("GRANT %1\r\nON %2\r\nTO %3 WITH GRANT OPTION%4\r\nGO");
        break;
    default:
        return QString();
    }
    QString securable = SecurableText();
    // Cuts the separator left after the last name: "[a], [b], " becomes " ([a], [b])". A list
    // without that trailing separator would lose two characters of its last name.
    if (!columns.isEmpty())
        securable += QStringLiteral(" (") + columns.left(columns.size() - 2) + QLatin1Char(')');
    // All slots are filled in one call, since a chain of arg calls would replace a %n that came in
    // with an object or user name. The fourth slot stays empty because entries carry no grantor.
    return format.arg(text, securable, QuoteName(userName), QString()) + kBlankLine;
}

// Appends without looking for duplicates; the script builder skips equal neighbours. The loaded
// flag is left alone, so RefreshIfNeed on a holder not yet loaded would replace what was added.
void TMSItemWithGrants::AddPermission(TMSPermission permission, TMSGrantState state, const QString &grantee,
                                      qint32 columnId)
{
    m_entries.push_back(TMSPermissionRect{permission, state, columnId, grantee});
}

// Finds the first entry for the permission, column and grantee, whatever its state. Pass -1 as the
// column for the object-level entry; the grantee is compared with regard to case.
int TMSItemWithGrants::FindPermission(TMSPermission permission, qint32 columnId, const QString &grantee) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const TMSPermissionRect &entry = m_entries[i];
        if (entry.Permission == permission && entry.ColumnId == columnId && entry.Grantee == grantee)
            return int(i);
    }
    return -1;
}

// Replaces the list and marks it as loaded even when it is empty, so that an object without
// permissions is not queried again by RefreshIfNeed.
void TMSItemWithGrants::SetEntries(std::vector<TMSPermissionRect> entries)
{
    m_entries = std::move(entries);
    m_loaded = true;
}

// The two forms return different columns, so ReadEntries must choose its row reader by the same
// version test.
QString TMSItemWithGrants::PermissionsSQL() const
{
    const qint32 id = SecurableId();
    if (IsServer2005OrLater(ServerVersionOf(Database())))
        return QStringLiteral(
                   " SELECT p.major_id,         p.minor_id,         p.type,         p.state,         d.name "
                   " FROM sys.database_permissions AS p "
                   "      INNER JOIN sys.database_principals as d ON d.principal_id = p.grantee_principal_id "
                   " WHERE p.major_id = %1 AND p.class = %2 "
                   " ORDER BY major_id,           minor_id ")
            .arg(id)
            .arg(PermissionClass());
    // The older system table packs the columns of a permission into one binary value. MAX(c.colid)
    // tells the reader how far that bitmap matters, and the outer join keeps rows of objects that
    // have no columns, such as procedures.
    return QStringLiteral(
               "SELECT p.action, p.protecttype, p.columns, p.grantor, MAX(c.colid) AS colnum, u.name "
               "FROM sysprotects p INNER JOIN sysusers u ON u.uid = p.uid "
               "LEFT OUTER JOIN syscolumns c ON c.id = p.id WHERE p.id = %1  "
               "GROUP BY p.id, p.action, p.protecttype, p.columns, p.grantor, u.name")
        .arg(id);
}

// Handles one row of the 2005 form. A type code or state letter that does not map to a known value
// drops the row, so such permissions do not reach the script.
void TMSItemWithGrants::ReadCatalogRow(const kv::DbRow &row, std::vector<TMSPermissionRect> &entries)
{
    TMSPermission permission;
    TMSGrantState state;
    if (!PermissionFromTypeCode(RowText(row, "type"), permission) ||
        !GrantStateFromLetter(RowText(row, "state"), state))
        return;
    const int minor = RowInteger(row, "minor_id");
    // minor_id 0 stands for the object as a whole and is stored as -1, the value the script
    // builder tests for.
    entries.push_back(TMSPermissionRect{permission, state, minor <= 0 ? -1 : minor, RowText(row, "name")});
}

// In the bitmap, bit 0 of the first byte means the whole object and bit n means column n. Without
// bit 0 the set bits list the columns that have the permission: 0x0A gives entries for columns 1
// and 3. With bit 0 they list exceptions: 0x05 gives an object-level entry and a revoke on column
// 2.
void TMSItemWithGrants::DecodeColumnBitmap(const QByteArray &columns, int highestColumn,
                                           TMSPermission permission, TMSGrantState state,
                                           const QString &grantee, std::vector<TMSPermissionRect> &entries)
{
    // Bytes past the highest column are ignored. With column 9 as the highest, 9 / 8 + 1 keeps two
    // bytes, enough for ids up to 15; a shorter value is taken as it is.
    const qsizetype length =
        std::min<qsizetype>(columns.size(), qsizetype(std::max(highestColumn, 0) / 8 + 1));
    const QByteArray bitmap = columns.left(length);
    const bool whole = !bitmap.isEmpty() && (quint8(bitmap.at(0)) & 1);
    if (whole)
        entries.push_back(TMSPermissionRect{permission, state, -1, grantee});
    // A single byte with nothing but bit 0 set has no exceptions, so the object-level entry above
    // is all there is.
    if (bitmap.isEmpty() || (bitmap.size() == 1 && quint8(bitmap.at(0)) == 1))
        return;
    for (qsizetype i = 0; i < bitmap.size(); ++i) {
        const quint8 byte = quint8(bitmap.at(i));
        for (int bit = 0; bit < 8; ++bit) {
            // Byte 1, bit 2 is column 10. Id 0 is skipped below because that bit is the
            // whole-object flag and not a column.
            const int id = int(i) * 8 + bit;
            if (id == 0 || !(byte & (1u << bit)))
                continue;
            if (!whole) {
                entries.push_back(TMSPermissionRect{permission, state, id, grantee});
                continue;
            }
            // The permission covers the object; a set bit takes it back on
            // that column.
            const bool known = std::any_of(entries.begin(), entries.end(), [&](const TMSPermissionRect &e) {
                // The state is left out of the comparison on purpose of the rule: an entry an
                // earlier row made for this column, for instance a DENY, stays and no revoke is
                // put beside it.
                return e.Permission == permission && e.ColumnId == id && e.Grantee == grantee;
            });
            if (!known)
                entries.push_back(TMSPermissionRect{permission, msgsRevoked, id, grantee});
        }
    }
}

// Handles one row of the older form. An action number without a known permission drops the row;
// otherwise the bitmap decides whether one or many entries result.
void TMSItemWithGrants::ReadLegacyRow(const kv::DbRow &row, std::vector<TMSPermissionRect> &entries)
{
    TMSPermission permission;
    if (!PermissionFromAction(RowInteger(row, "action"), permission))
        return;
    const QString grantee = RowText(row, "name");
    const TMSGrantState state = GrantStateFromProtectType(RowInteger(row, "protecttype"));
    const int columns = RowColumn(row, "columns");
    // Permissions such as EXECUTE carry no bitmap. A null or absent value is then read as covering
    // the whole object.
    if (columns < 0 || row.IsNull(columns)) {
        entries.push_back(TMSPermissionRect{permission, state, -1, grantee});
        return;
    }
    DecodeColumnBitmap(row.AsBytes(columns), RowInteger(row, "colnum"), permission, state, grantee, entries);
}

// Appends to the caller's list and leaves the holder untouched, so each caller decides when its
// entries are replaced. Without a database nothing is added and no error is raised.
void TMSItemWithGrants::ReadEntries(std::vector<TMSPermissionRect> &entries) const
{
    TMSDatabase *database = Database();
    if (!database)
        return;
    const bool catalog = IsServer2005OrLater(ServerVersionOf(database));
    database->ExecQuery(PermissionsSQL(), [&](const kv::DbRow &row) {
        if (catalog)
            ReadCatalogRow(row, entries);
        else
            ReadLegacyRow(row, entries);
    });
}

// Empties the holder before reading. If the query throws, the holder stays empty and not loaded,
// and RefreshIfNeed will try again. Without a database it ends up loaded with no entries.
void TMSItemWithGrants::Refresh()
{
    m_loaded = false;
    m_entries.clear();
    std::vector<TMSPermissionRect> entries;
    ReadEntries(entries);
    m_entries = std::move(entries);
    m_loaded = true;
}

void TMSItemWithGrants::RefreshIfNeed()
{
    if (!m_loaded)
        Refresh();
}

// Always queries, even when entries are already loaded. Without a database the read yields
// nothing, so the kept entries are replaced by an empty list and the script is empty.
QString TMSItemWithGrants::GrantDefinition()
{
    // Read anew through the holder's own class (from 2005 on the catalog
    // form covers every permission; the system tables know six). The loaded
    // flag stays as it was; a failed read leaves the entries untouched.
    std::vector<TMSPermissionRect> entries;
    ReadEntries(entries);
    m_entries = std::move(entries);
    return BuildPermissionScript();
}

// Scripts the entries as they stand and does not load them, so the caller refreshes first.
// Object-level statements come before column statements. For example, SELECT and INSERT granted to
// one user and DELETE denied to the same user give two statements, one GRANT naming both
// permissions and one DENY.
QString TMSItemWithGrants::BuildPermissionScript()
{
    if (m_entries.empty())
        return QString();
    QString result;

    // Object pass: one statement per state and grantee.
    std::vector<QString> lines;
    // The key is state, grantee, column, permission, which puts the entries that belong in one
    // statement next to each other. State value 2, grantee "ann", no column and permission value 3
    // give "Cann", six blanks and "D".
    lines.reserve(m_entries.size());
    for (const TMSPermissionRect &e : m_entries)
        lines.push_back(StateChar(e.State) + e.Grantee + ColumnText(e.ColumnId) +
                        PermissionChar(e.Permission));
    const TMSPermissionRect *previous = nullptr;
    TMSPermissions set;
    for (int index : SortedByLines(lines)) {
        const TMSPermissionRect &e = m_entries[size_t(index)];
        if (e.ColumnId != -1)
            continue;
        // Duplicates are neighbours after the sort, so comparing with the previous entry is enough
        // to drop them.
        if (previous && *previous == e)
            continue;
        // A new state or grantee closes the running group. The statement must be written before
        // previous moves on, since it still holds the group's state and grantee.
        if (previous && (previous->State != e.State || previous->Grantee != e.Grantee)) {
            result += GetStatement(previous->State, previous->Grantee, set, QString());
            set = {};
        }
        set.Include(e.Permission);
        previous = &e;
    }
    // The last group has no successor that would close it, so it is written here. previous is null
    // when all entries are on columns.
    if (previous)
        result += GetStatement(previous->State, previous->Grantee, set, QString());

    // Column pass: one statement per state, grantee and permission.
    lines.clear();
    // Here the permission stands before the column in the key, so all columns of one permission
    // are adjacent and fit into one statement.
    for (const TMSPermissionRect &e : m_entries)
        lines.push_back(StateChar(e.State) + e.Grantee + PermissionChar(e.Permission) +
                        ColumnText(e.ColumnId));
    // Must be reset, or the first column entry would close a group that belongs to the object
    // pass.
    previous = nullptr;
    QString columns;
    QString notes;
    // Writes the finished group, first its statement and then its notes, and clears both for the
    // next one. It reads previous by reference, so it has to run before previous is set to the new
    // entry.
    auto flush = [&]() {
        if (!previous)
            return;
        // No statement when none of the group's columns could be named: an
        // empty list would make it an object-level statement.
        if (!columns.isEmpty())
            result += GetStatement(previous->State, previous->Grantee, {previous->Permission}, columns);
        result += notes;
        columns.clear();
        notes.clear();
    };
    for (int index : SortedByLines(lines)) {
        const TMSPermissionRect &e = m_entries[size_t(index)];
        if (e.ColumnId < 0)
            continue;
        // A repeated entry would otherwise put the same column into the list twice.
        if (previous && *previous == e)
            continue;
        if (previous && (previous->State != e.State || previous->Grantee != e.Grantee ||
                         previous->Permission != e.Permission))
            flush();
        // Set before the name is looked up, so that a group whose columns all lack names still
        // reaches flush and gets its notes written.
        previous = &e;
        const QString name = GetColumnName(e.ColumnId);
        if (name.isEmpty()) {
            // A column that cannot be named would leave "ON [t] ()": say
            // what is left out instead.
            notes +=
                QStringLiteral("-- %1 %2 on the column of id %3 of %4 to %5 is not scripted: the column is "
                               "not found")
                    .arg(StateVerb(e.State), PermissionText(e.Permission), QString::number(e.ColumnId),
                         OneLine(SecurableText()), QuoteNameForNote(e.Grantee)) +
                kBlankLine;
            continue;
        }
        // The trailing separator is expected by GetStatement, which cuts the last two characters.
        columns += QuoteName(name) + QStringLiteral(", ");
    }
    flush();
    return TrimTrailingPairs(result);
}

// ---- The bulk load ----

QString AllPermissionsSQL(int serverVersion)
{
    // The numbers are the ones the switch in PermissionClass can return. The older form adds p.id
    // to the columns, because here the rows of many objects arrive in one result and have to be
    // matched to their holders.
    if (IsServer2005OrLater(serverVersion))
        return QStringLiteral(
            "SELECT p.class, p.major_id, p.minor_id, p.type, p.state, d.name "
            "FROM sys.database_permissions AS p "
            "INNER JOIN sys.database_principals AS d ON d.principal_id = p.grantee_principal_id "
            "WHERE p.class IN (1, 3, 4, 5, 6, 10, 23, 24, 25, 26) "
            "ORDER BY p.class, p.major_id, p.minor_id");
    return QStringLiteral(
        "SELECT p.id, p.action, p.protecttype, p.columns, p.grantor, MAX(c.colid) AS colnum, u.name "
        "FROM sysprotects p INNER JOIN sysusers u ON u.uid = p.uid "
        "LEFT OUTER JOIN syscolumns c ON c.id = p.id WHERE p.id <> 0 "
        "GROUP BY p.id, p.action, p.protecttype, p.columns, p.grantor, u.name "
        "ORDER BY p.id");
}

// Fills many holders with one query in place of one query per object. Rows are matched by class
// and id and collected aside; the holders change only after the whole result has been read.
void LoadPermissionHolders(TMSDatabase *database, const std::vector<TMSItemWithGrants *> &holders)
{
    if (!database)
        return;
    const int version = ServerVersionOf(database);
    const bool catalog = IsServer2005OrLater(version);
    // Packs the class into the upper 32 bits and the id into the lower: class 1 and id 5 give
    // 0x0000000100000005. The id goes through quint32 first, since the sign bits of a negative id
    // would otherwise overwrite the class.
    auto key = [](int permissionClass, qint32 id) {
        return (quint64(quint32(permissionClass)) << 32) | quint32(id);
    };
    QHash<quint64, std::vector<size_t>> byKey;
    std::vector<TMSItemWithGrants *> mine;
    for (TMSItemWithGrants *holder : holders) {
        // Null holders and those of another database are passed over and keep their entries and
        // loaded flag.
        if (!holder || holder->Database() != database)
            continue;
        // Before 2005 a row has just an object id, so every holder is filed under class 1, the
        // same constant the row side uses. A key maps to a list because several holders may stand
        // for the same object.
        byKey[key(catalog ? holder->PermissionClass() : 1, holder->SecurableId())].push_back(mine.size());
        mine.push_back(holder);
    }
    if (mine.empty())
        return;
    // Kept apart from the holders, so an exception during the query leaves all of them as they
    // were.
    std::vector<std::vector<TMSPermissionRect>> entries(mine.size());
    database->ExecQuery(AllPermissionsSQL(version), [&](const kv::DbRow &row) {
        const int permissionClass = catalog ? RowInteger(row, "class") : 1;
        const qint32 id = catalog ? RowInteger(row, "major_id") : RowInteger(row, "id");
        const auto found = byKey.constFind(key(permissionClass, id));
        // The query covers the whole database, so rows for objects without a holder in the list
        // are normal and are skipped.
        if (found == byKey.constEnd())
            return;
        for (size_t index : *found) {
            if (catalog)
                TMSItemWithGrants::ReadCatalogRow(row, entries[index]);
            else
                TMSItemWithGrants::ReadLegacyRow(row, entries[index]);
        }
    });
    // Holders without a row get an empty list too and count as loaded, which saves a later query
    // for each of them.
    for (size_t i = 0; i < mine.size(); ++i)
        mine[i]->SetEntries(std::move(entries[i]));
}

// Walks every collection of the database and picks the items that implement IMSHasGrants. The
// pointers are borrowed from those items (a TMSUDF owns its holder), so the result must not
// outlive them.
std::vector<TMSItemWithGrants *> CollectPermissionHolders(TMSDatabase *database)
{
    std::vector<TMSItemWithGrants *> holders;
    if (!database)
        return holders;
    for (int c = 0; c < database->GetCollectionCount(); ++c) {
        TMetaCollection *collection = database->GetCollection(c);
        if (!collection)
            continue;
        for (int i = 0; i < collection->Count(); ++i) {
            auto *owner = dynamic_cast<IMSHasGrants *>(collection->GetItem(i));
            if (!owner)
                continue;
            // The interface is cast to the concrete class because the bulk load needs its owner,
            // class and entry list. An item that returns null or another implementation is left
            // out.
            if (auto *holder = dynamic_cast<TMSItemWithGrants *>(owner->GetItemWithGrants()))
                holders.push_back(holder);
        }
    }
    return holders;
}

// ---- TMSGrant ----

TMSGrantState TMSGrant::GetState(TMSPermission permission) const
{
    // A permission beyond the array reads as revoked, and the setters ignore it, so callers need
    // no range check of their own.
    return permission < kMSPermissionCount ? States[permission] : msgsRevoked;
}

void TMSGrant::SetState(TMSPermission permission, TMSGrantState state)
{
    if (permission < kMSPermissionCount)
        States[permission] = state;
}

TMSGrantState TMSGrant::GetLoadedState(TMSPermission permission) const
{
    return permission < kMSPermissionCount ? LoadedStates[permission] : msgsRevoked;
}

void TMSGrant::SetLoadedState(TMSPermission permission, TMSGrantState state)
{
    if (permission < kMSPermissionCount)
        LoadedStates[permission] = state;
}

// An exact match wins at once; failing that, the last match that differs only in case is used.
// With columns "ID" and "id", searching "ID" gives 0 and searching "Id" gives 1. The result is -1
// when neither kind matches.
int TMSGrant::FindColumn(const QString &name) const
{
    int found = -1;
    for (int i = 0; i < Columns.Count(); ++i) {
        if (Columns.Name(i) == name)
            return i;
        if (Columns.Name(i).compare(name, Qt::CaseInsensitive) == 0)
            found = i;
    }
    return found;
}

// Used while older rows are read, when only the column id is known. The id's digits serve as the
// name for now, so column 3 is stored as "3" until ReadColumnNameRow replaces it.
void TMSGrant::SetColumnState(int columnId, TMSPermission permission, TMSGrantState state)
{
    if (permission >= kMSPermissionCount)
        return;
    const QString name = QString::number(columnId);
    int index = FindColumn(name);
    if (index < 0)
        index = AddColumnPermissionInfo(*this, name);
    TMSColPermissionInfo *info = Columns.Info(index);
    // Marks the name as still being an id; ReadColumnNameRow renames only lines with this mark.
    info->ColumnLevel = 1;
    info->States[permission] = state;
    // Current and loaded state are set together, so that what was read from the server does not
    // count as a change.
    info->LoadedStates[permission] = state;
    // The column now has a state of its own, and ApplyColumnInheritance must not overwrite it with
    // the object-level one.
    info->Inherited[permission] = false;
}

// Makes the current states the new baseline. StateChangeScript then finds no difference, and a
// repeated script would be empty.
void TMSGrant::AcceptChanges()
{
    LoadedStates = States;
    for (int i = 0; i < Columns.Count(); ++i)
        Columns.Info(i)->LoadedStates = Columns.Info(i)->States;
    Modified = false;
}

// The loaded states and the Modified flag are copied as well, so the copy scripts the same changes
// as the source.
void TMSGrant::Assign(const TMSGrant &source)
{
    if (&source == this)
        return;
    States = source.States;
    LoadedStates = source.LoadedStates;
    Grantors = source.Grantors;
    Modified = source.Modified;
    ObjectName = source.ObjectName;
    SecurableClass = source.SecurableClass;
    MajorId = source.MajorId;
    SchemaName = source.SchemaName;
    Columns.CopyFrom(source.Columns);
}

// SecurableClass uses its own numbering, not the server's permission class. 11 takes the bare
// name, as the readers of older rows set it for every object, and 19 is written with the prefix
// TYPE.
QString TMSGrant::SecurableText() const
{
    const QString name = QuoteSchemaAndName(ObjectName, SchemaName);
    if (SecurableClass == 11)
        return name;
    const QString className =
        SecurableClass == 19 ? QStringLiteral("TYPE") : SecurableClassName(SecurableClass);
    return className.isEmpty() ? name : className + QLatin1String("::") + name;
}

namespace
{

// The five statement groups of a change of states, for one securable text.
QString StateChangeScript(const TMSPermissionArray<TMSGrantState> &states,
                          const TMSPermissionArray<TMSGrantState> &loaded, const TMSAppliedAsArr &grantors,
                          const QString &securable, const QString &principal)
{
    // A statement template and the test for the permissions that go into it, given the current
    // state first and the loaded state second. The slots are permissions, securable, principal
    // and, where present, the AS clause.
    struct TGroup {
        const char *format;
        std::function<bool(TMSGrantState, TMSGrantState)> qualifies;
    };
    // The array order is the statement order. Taking away only the grant option, from granted with
    // grant option to granted, meets the first two tests: it gives REVOKE GRANT OPTION FOR and
    // then a plain GRANT. CASCADE is there because the server refuses to revoke or deny a
    // permission held with grant option without it.
    const TGroup groups[] = {
        {"REVOKE GRANT OPTION FOR %1\r\nON %2\r\nFROM %3 CASCADE\r\nGO",
         [](TMSGrantState s, TMSGrantState l) { return s == msgsGranted && l == msgsGrantedWG; }},
        {"GRANT %1\r\nON %2\r\nTO %3%4\r\nGO",
         [](TMSGrantState s, TMSGrantState l) { return s == msgsGranted && s != l; }},
        {"GRANT %1\r\nON %2\r\nTO %3 WITH GRANT OPTION%4\r\nGO",
         [](TMSGrantState s, TMSGrantState l) { return s == msgsGrantedWG && s != l; }},
        {"REVOKE %1\r\nON %2\r\nFROM %3 CASCADE%4\r\nGO",
         [](TMSGrantState s, TMSGrantState l) { return s == msgsRevoked && s != l; }},
        {"DENY %1\r\nON %2\r\nTO %3 CASCADE%4\r\nGO",
         [](TMSGrantState s, TMSGrantState l) { return s == msgsDenied && s != l; }},
    };
    QString script;
    for (const TGroup &group : groups) {
        // Permissions by grantor, grantors in sorted order.
        QStringList grantorOrder;
        // The AS clause names a single grantor, so permissions given by different grantors cannot
        // share a statement.
        QHash<QString, TMSPermissions> byGrantor;
        for (int p = 0; p < kMSPermissionCount; ++p) {
            if (!group.qualifies(states[size_t(p)], loaded[size_t(p)]))
                continue;
            const QString &grantor = grantors[size_t(p)];
            // Has to be tested before the next use of byGrantor, because operator[] inserts the
            // key.
            if (!byGrantor.contains(grantor))
                grantorOrder << grantor;
            byGrantor[grantor].Include(TMSPermission(p));
        }
        // The separate list exists because a QHash has no stable order; sorting it gives the same
        // script each time.
        std::sort(grantorOrder.begin(), grantorOrder.end(),
                  [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
        const QString format = QLatin1String(group.format);
        // The first template has no place for a grantor, and Qt warns when arg is given a value
        // without a place, hence the two calls below.
        const bool hasGrantorSlot = format.contains(QLatin1String("%4"));
        for (const QString &grantor : grantorOrder) {
            const QString permissions = PermissionsToText(byGrantor.value(grantor));
            if (permissions.isEmpty())
                continue;
            // One pass over the template: a later arg would take a %n that
            // came in with a name.
            const QString statement =
                hasGrantorSlot
                    ? format.arg(permissions, securable, QuoteName(principal),
                                 grantor.isEmpty() ? QString() : QStringLiteral(" AS ") + QuoteName(grantor))
                    : format.arg(permissions, securable, QuoteName(principal));
            script += statement + kBlankLine;
        }
    }
    return script;
}

} // namespace

// Object-level changes come first, then each column with its own statements, where the securable
// is followed by the column in parentheses. Modified is not looked at here; the list's GetScript
// filters on it.
QString TMSGrant::GetScript(const QString &principal) const
{
    const QString securable = SecurableText();
    QString script = StateChangeScript(States, LoadedStates, Grantors, securable, principal);
    for (int i = 0; i < Columns.Count(); ++i) {
        const TMSColPermissionInfo *info = Columns.Info(i);
        script += StateChangeScript(info->States, info->LoadedStates, info->AppliedAs,
                                    QStringLiteral("%1 (%2)").arg(securable, QuoteName(Columns.Name(i))),
                                    principal);
    }
    return TrimTrailingPairs(script);
}

// Orders by name, then class, then schema, with regard to case. Zero also means "same object" to
// ReadLegacyRow, so a change to the order here affects how rows are merged as well.
int CompareGrants(const TMSGrant &a, const TMSGrant &b)
{
    if (const int c = a.ObjectName.compare(b.ObjectName); c != 0)
        return c < 0 ? -1 : 1;
    if (a.SecurableClass != b.SecurableClass)
        return a.SecurableClass < b.SecurableClass ? -1 : 1;
    if (const int c = a.SchemaName.compare(b.SchemaName); c != 0)
        return c < 0 ? -1 : 1;
    return 0;
}

// ---- TMSGrants ----

TMSGrant *TMSGrants::Add()
{
    // The list owns the grants. Holding them by pointer keeps a returned grant valid when the
    // vector grows or is sorted.
    m_grants.push_back(std::make_unique<TMSGrant>());
    return m_grants.back().get();
}

// From 2005 on the principal is found by its id and the name is not used; before that it is found
// by name and the id is not used.
QString TMSGrants::GrantsSQL(int serverVersion, qint32 principalId, const QString &principalName)
{
    if (IsServer2005OrLater(serverVersion)) {
        struct TPart {
            int permissionClass;
            const char *objname, *objtype, *schid, *schname, *colname, *join;
        };
        // Each class keeps its names in a different catalog view, so each gets its own select.
        // Values a class does not have are NULL, which keeps the column lists equal as UNION
        // requires. Outer joins keep a permission even when its object cannot be found.
        const TPart parts[] = {
            {1, "o.name", "o.type", "o.schema_id", "s.name", "c.name",
             " LEFT JOIN sys.objects AS o ON p.major_id = o.object_id LEFT JOIN sys.schemas AS s ON "
             "o.schema_id = "
             "s.schema_id LEFT JOIN sys.columns AS c ON p.minor_id <> 0 AND p.major_id = c.object_id AND "
             "p.minor_id = c.column_id"},
            {3, "o.name", "NULL", "NULL", "NULL", "NULL",
             " LEFT JOIN sys.schemas AS o ON p.major_id = o.schema_id"},
            {4, "o.name", "o.type", "NULL", "NULL", "NULL",
             " LEFT JOIN sys.database_principals AS o ON p.major_id = o.principal_id"},
            {6, "o.name", "NULL", "o.schema_id", "s.name", "NULL",
             " LEFT JOIN sys.types AS o ON p.major_id = o.user_type_id LEFT JOIN sys.schemas AS s ON "
             "o.schema_id = "
             "s.schema_id"},
            {10, "o.name", "NULL", "o.schema_id", "s.name", "NULL",
             " LEFT JOIN sys.xml_schema_collections AS o ON p.major_id = o.xml_collection_id LEFT JOIN "
             "sys.schemas "
             "AS s ON o.schema_id = s.schema_id"},
        };
        QStringList selects;
        // The first arg call fills %1 to %6; the single calls after it then take the lowest
        // numbers left, %7 for the class and %8 for the principal. This relies on the texts in the
        // table containing no percent sign.
        for (const TPart &part : parts)
            selects << QStringLiteral(
                           "SELECT p.class AS objclass, p.major_id, p.minor_id, p.grantor_principal_id, "
                           "p.type, p.state, %1 AS objname, %2 AS objtype, %3 AS schid, %4 AS schname, "
                           "%5 AS colname FROM sys.database_permissions AS p %6 WHERE p.class = %7 AND "
                           "p.grantee_principal_id = %8")
                           .arg(QLatin1String(part.objname), QLatin1String(part.objtype),
                                QLatin1String(part.schid), QLatin1String(part.schname),
                                QLatin1String(part.colname), QLatin1String(part.join))
                           .arg(part.permissionClass)
                           .arg(principalId);
        // The order applies to the whole union and is required: ReadCatalogRow joins rows into one
        // grant only while class and major id repeat from row to row.
        return selects.join(QStringLiteral("\r\nUNION\r\n")) +
               QStringLiteral("\r\n ORDER BY objclass, major_id, minor_id");
    }
    // Ordering by object and owner name keeps the rows of one object together, which ReadLegacyRow
    // needs for its running index.
    return QStringLiteral(
               "SELECT o.id, o.name, ou.name AS owner, o.type, p.action, p.protecttype, p.columns, "
               "p.grantor, MAX(c.colid) AS colnum FROM sysprotects p INNER JOIN sysobjects o ON o.id = p.id "
               "INNER JOIN sysusers ou ON ou.uid = o.uid INNER JOIN sysusers u ON u.uid = p.uid "
               "LEFT OUTER JOIN syscolumns c ON c.id = o.id WHERE u.name = ") +
           QuoteStringLiteralW(principalName) +
           QStringLiteral(
               " GROUP BY o.id, o.name, ou.name, o.type, p.action, p.protecttype, p.columns, p.grantor "
               "ORDER BY o.name, ou.name OPTION (ROBUST PLAN)");
}

QString TMSGrants::ColumnNamesSQL(const QStringList &ids)
{
    // The list must not be empty, as "in ()" is not valid SQL. Load calls this only for batches
    // that hold at least one id.
    return QStringLiteral("SELECT id, colid, name FROM syscolumns WHERE id in (") +
           ids.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// lastClass and lastId live in the caller and carry the current securable from one row to the
// next. A dropped row leaves them unchanged.
void TMSGrants::ReadCatalogRow(const kv::DbRow &row, int &lastClass, int &lastId)
{
    TMSPermission permission;
    TMSGrantState state;
    if (!PermissionFromTypeCode(RowText(row, "type"), permission) ||
        !GrantStateFromLetter(RowText(row, "state"), state))
        return;
    const int objectClass = RowInteger(row, "objclass");
    const int majorId = RowInteger(row, "major_id");
    TMSGrant *grant = nullptr;
    // The row continues the grant added last; anything else starts a new one.
    if (!m_grants.empty() && objectClass == lastClass && majorId == lastId) {
        grant = m_grants.back().get();
    } else {
        grant = Add();
        grant->SchemaName = RowText(row, "schname");
        grant->MajorId = majorId;
        grant->SecurableClass = SecurableClassFromPermissionClass(objectClass);
        grant->ObjectName = RowText(row, "objname");
        // Principals share one permission class, but the statement needs ROLE, APPLICATION ROLE or
        // USER, so the principal's type replaces the class set above.
        if (objectClass == 4) {
            // A Windows group is a user principal: GRANT ... ON USER::.
            switch (UserTypeFromPrincipalType(RowText(row, "objtype"))) {
            case msutSqlRole:
                grant->SecurableClass = 13;
                break;
            case msutAppRole:
                grant->SecurableClass = 1;
                break;
            default:
                grant->SecurableClass = 20;
                break;
            }
        }
        lastClass = objectClass;
        lastId = majorId;
    }
    const int minor = RowInteger(row, "minor_id");
    // Zero means the securable itself; any other value goes on to a column line.
    if (minor == 0) {
        grant->SetState(permission, state);
        grant->SetLoadedState(permission, state);
        return;
    }
    QString column = RowText(row, "colname");
    // The column could not be joined, so its number stands in as the name and the permission still
    // gets a line.
    if (column.isEmpty())
        column = QString::number(minor);
    int index = grant->FindColumn(column);
    if (index < 0)
        index = AddColumnPermissionInfo(*grant, column);
    TMSColPermissionInfo *info = grant->Columns.Info(index);
    info->States[permission] = state;
    info->LoadedStates[permission] = state;
    info->Inherited[permission] = false;
    // The name is settled here, since this path has no later step that looks names up.
    info->ColumnLevel = 0;
}

// running is the index of the grant the previous row belonged to. It starts at 0 with an empty
// list, so the bounds test fails for the first row and a grant is added.
void TMSGrants::ReadLegacyRow(const kv::DbRow &row, int &running)
{
    TMSPermission permission;
    if (!PermissionFromAction(RowInteger(row, "action"), permission))
        return;
    // Exists only to be compared: it needs the same class 11 that stored grants get, or no row
    // would ever match.
    TMSGrant probe;
    probe.ObjectName = RowText(row, "name");
    probe.SecurableClass = 11;
    probe.SchemaName = RowText(row, "owner");
    TMSGrant *grant = nullptr;
    if (running >= 0 && running < Count() && CompareGrants(*GetItem(running), probe) == 0) {
        grant = GetItem(running);
    } else {
        grant = Add();
        grant->ObjectName = probe.ObjectName;
        grant->SchemaName = probe.SchemaName;
        grant->SecurableClass = 11;
        grant->MajorId = RowInteger(row, "id");
        running = Count() - 1;
    }
    const TMSGrantState state = GrantStateFromProtectType(RowInteger(row, "protecttype"));
    const int columnsColumn = RowColumn(row, "columns");
    if (columnsColumn < 0 || row.IsNull(columnsColumn)) {
        grant->SetState(permission, state);
        grant->SetLoadedState(permission, state);
        return;
    }
    const int highest = std::max(RowInteger(row, "colnum"), 0);
    const QByteArray all = row.AsBytes(columnsColumn);
    // Ignores bytes beyond the highest column: with column 9, (9 + 1) / 8 + 1 keeps two bytes.
    const QByteArray bitmap = all.left(std::min<qsizetype>(all.size(), (highest + 1) / 8 + 1));
    const bool whole = !bitmap.isEmpty() && (quint8(bitmap.at(0)) & 1);
    if (whole) {
        grant->SetState(permission, state);
        grant->SetLoadedState(permission, state);
    }
    if (bitmap.isEmpty() || (bitmap.size() == 1 && quint8(bitmap.at(0)) == 1))
        return;
    for (qsizetype i = 0; i < bitmap.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            const int id = int(i) * 8 + bit;
            if (id == 0 || !(quint8(bitmap.at(i)) & (1u << bit)))
                continue;
            // Without bit 0 the set bits name the columns that have the permission, and the
            // object-level state stays as it was.
            if (!whole) {
                grant->SetColumnState(id, permission, state);
                continue;
            }
            // Excepted from the object-level permission.
            const int line = grant->FindColumn(QString::number(id));
            // With bit 0 a set bit is an exception. It is stored as revoked if the column has no
            // line yet or still inherits this permission. A state set for the column by an earlier
            // row stays.
            if (line < 0) {
                grant->SetColumnState(id, permission, msgsRevoked);
            } else if (TMSColPermissionInfo *info = grant->Columns.Info(line); info->Inherited[permission]) {
                info->States[permission] = msgsRevoked;
                info->LoadedStates[permission] = msgsRevoked;
                info->Inherited[permission] = false;
            }
        }
    }
    // Columns beyond the bitmap (added after the grant) take the row's state.
    if (whole) {
        // One byte covers ids up to 7, so with column 9 as the highest, columns 8 and 9 get the
        // row's state. This point is reached only when the bitmap holds more than the whole-object
        // flag.
        const int covered = int(bitmap.size()) * 8 - 1;
        for (int id = covered + 1; covered < highest && id <= highest; ++id)
            grant->SetColumnState(id, permission, state);
    }
}

// Gives a column line its real name. The grants of the running batch start at batchStart, so they
// are searched first and earlier ones only when that fails; within a range the last match is used.
void TMSGrants::ReadColumnNameRow(const kv::DbRow &row, int batchStart)
{
    const qint32 id = RowInteger(row, "id");
    TMSGrant *grant = nullptr;
    for (int i = batchStart; i < Count(); ++i)
        if (GetItem(i)->MajorId == id)
            grant = GetItem(i);
    if (!grant) {
        for (int i = 0; i < batchStart && i < Count(); ++i)
            if (GetItem(i)->MajorId == id)
                grant = GetItem(i);
    }
    if (!grant)
        return;
    const QString colid = RowText(row, "colid");
    for (int line = 0; line < grant->Columns.Count(); ++line) {
        // The mark is tested along with the text because a column may really be named "3"; once
        // renamed, such a line must not be taken for column id 3.
        if (grant->Columns.Name(line) == colid && grant->Columns.Info(line)->ColumnLevel) {
            grant->Columns.SetName(line, RowText(row, "name"));
            grant->Columns.Info(line)->ColumnLevel = 0;
        }
    }
}

// Lets a column show the object-level state for each permission it has no row for. If SELECT is
// granted on the table and a column has only an UPDATE row, its SELECT reads as granted. Run it
// after all rows are read, when the object-level states are final.
void TMSGrants::ApplyColumnInheritance(int serverVersion)
{
    for (const auto &grant : m_grants) {
        for (int line = 0; line < grant->Columns.Count(); ++line) {
            TMSColPermissionInfo *info = grant->Columns.Info(line);
            for (int p = 0; p < kMSPermissionCount; ++p) {
                if (!IsColumnPermission(serverVersion, TMSPermission(p)) || !info->Inherited[size_t(p)])
                    continue;
                info->States[size_t(p)] = grant->States[size_t(p)];
                // Set to the same value as the current state, so inheritance alone never yields a
                // statement.
                info->LoadedStates[size_t(p)] = grant->States[size_t(p)];
            }
        }
    }
}

void TMSGrants::Sort()
{
    std::stable_sort(m_grants.begin(), m_grants.end(),
                     [](const auto &a, const auto &b) { return CompareGrants(*a, *b) < 0; });
}

// The loaded flag is raised at the very end; a missing database or an exception leaves the list
// marked as not loaded.
void TMSGrants::Load()
{
    m_grants.clear();
    m_loaded = false;
    TMSDatabase *database = m_owner ? m_owner->GetMSDatabase() : nullptr;
    if (!database)
        return;
    const int version = ServerVersionOf(database);
    const QString sql = GrantsSQL(version, m_owner->GetObjectId(), m_owner->GetName());
    if (IsServer2005OrLater(version)) {
        // Class -1 matches no row, so the first one starts a new grant.
        int lastClass = -1, lastId = 0;
        database->ExecQuery(sql, [&](const kv::DbRow &row) { ReadCatalogRow(row, lastClass, lastId); });
    } else {
        int running = 0;
        database->ExecQuery(sql, [&](const kv::DbRow &row) { ReadLegacyRow(row, running); });
        // Name the column lines, 20 grants a query.
        std::vector<int> withColumns;
        for (int i = 0; i < Count(); ++i)
            if (GetItem(i)->Columns.Count() > 0)
                withColumns.push_back(i);
        // Splits the ids to keep each IN list short: 45 grants with columns take three queries of
        // 20, 20 and 5.
        for (size_t start = 0; start < withColumns.size(); start += 20) {
            QStringList ids;
            for (size_t i = start; i < std::min(withColumns.size(), start + 20); ++i)
                ids << QString::number(GetItem(withColumns[i])->MajorId);
            // An index into m_grants, not into withColumns; ReadColumnNameRow searches from there.
            const int batchStart = withColumns[start];
            database->ExecQuery(ColumnNamesSQL(ids),
                                [&](const kv::DbRow &row) { ReadColumnNameRow(row, batchStart); });
        }
    }
    ApplyColumnInheritance(version);
    // Sorting has to wait until here, because running and batchStart are positions in the list as
    // it was read.
    Sort();
    m_loaded = true;
}

// Scripts changed grants only. An edit that does not set Modified is left out, even if its states
// differ from the loaded ones.
QString TMSGrants::GetScript() const
{
    QString script;
    const QString principal = m_owner ? m_owner->GetName() : QString();
    for (const auto &grant : m_grants) {
        if (!grant->Modified)
            continue;
        const QString part = grant->GetScript(principal);
        if (!part.isEmpty())
            script += part + kBlankLine;
    }
    // Removes the separator added after the last part. The count has to match the length of
    // kBlankLine.
    if (!script.isEmpty())
        script.chop(4);
    return script;
}

// Belongs after the script has been run: from then on the former changes are the baseline and are
// no longer scripted.
void TMSGrants::AcceptChanges()
{
    for (const auto &grant : m_grants)
        grant->AcceptChanges();
}

void TMSGrants::Assign(const TMSGrants &source)
{
    // Without this test, clearing the list would destroy the source before it is copied.
    if (&source == this)
        return;
    m_grants.clear();
    // Each grant is copied into a new one, so the lists share nothing. The owner is not copied,
    // and GetScript goes on naming this list's own principal.
    for (const auto &grant : source.m_grants)
        Add()->Assign(*grant);
    m_loaded = source.m_loaded;
}
