/*
 * Translates between SQL Server's securable class words, catalog class numbers and the small class
 * codes used here, and keeps a list of the built-in permissions a server reports. The class codes
 * tie the parts together: Load turns each row's class word into a code, and the lookups match on
 * that code plus a name or type. The lookups only search what is already in memory, so
 * EnsureLoaded or Load has to run first; on an unloaded list they find nothing.
 */
#include "mssql/MSBuiltinPermissions.h"

#include "mssql/MSSQLConnection.h"

namespace
{

// The position in this table is the class code, so entries can't be reordered or removed without
// changing what SecurableClassFromPermissionClass returns. Slots 0 and 22 stay empty to keep the
// later codes in place.
const char *const kClassNames[kMSSecurableClassCount] = {
    "",
    "APPLICATION ROLE",
    "ASSEMBLY",
    "ASYMMETRIC KEY",
    "CERTIFICATE",
    "CONTRACT",
    "DATABASE",
    "ENDPOINT",
    "FULLTEXT CATALOG",
    "LOGIN",
    "MESSAGE TYPE",
    "OBJECT",
    "REMOTE SERVICE BINDING",
    "ROLE",
    "ROUTE",
    "SCHEMA",
    "SERVER",
    "SERVICE",
    "SYMMETRIC KEY",
    "TYPE",
    "USER",
    "XML SCHEMA COLLECTION",
    "",
    "FULLTEXT STOPLIST",
    "AVAILABILITY GROUP",
    "SEARCH PROPERTY LIST",
    "SERVER ROLE",
};

} // namespace

QString SecurableClassName(quint8 code)
{
    return code < kMSSecurableClassCount ? QString::fromLatin1(kClassNames[code]) : QString();
}

quint8 SecurableClassByName(const QString &text)
{
    // Code 22 can't be reached by name, because its word is empty and empty text ends here.
    if (text.isEmpty())
        return 0;
    for (quint8 code = 0; code < kMSSecurableClassCount; ++code)
        if (text.compare(QLatin1String(kClassNames[code]), Qt::CaseInsensitive) == 0)
            return code;
    return 0;
}

// The two numberings are unrelated: catalog class 1 gives code 11, "OBJECT", while catalog class 4
// gives 22, for which SecurableClassName returns an empty string.
quint8 SecurableClassFromPermissionClass(int catalogClass)
{
    switch (catalogClass) {
    case 0:
        return 6;
    case 1:
        return 11;
    case 3:
        return 15;
    case 4:
        return 22;
    case 5:
        return 2;
    case 6:
        return 19;
    case 10:
        return 21;
    case 15:
        return 10;
    case 16:
        return 5;
    case 17:
        return 17;
    case 18:
        return 12;
    case 19:
        return 14;
    case 23:
        return 8;
    case 24:
        return 18;
    case 25:
        return 4;
    case 26:
        return 3;
    default:
        return 0;
    }
}

TMSGrantState GrantStateFromProtectType(int protectType)
{
    switch (protectType) {
    case 204:
        return msgsGrantedWG;
    case 205:
        return msgsGranted;
    case 206:
        return msgsDenied;
    default:
        return msgsRevoked;
    }
}

bool GrantStateFromLetter(const QString &text, TMSGrantState &state)
{
    // The whole text is compared, so "w" gives msgsGrantedWG but "W " with a trailing blank
    // matches nothing.
    const std::pair<char, TMSGrantState> letters[] = {
        {'D', msgsDenied}, {'G', msgsGranted}, {'R', msgsRevoked}, {'W', msgsGrantedWG}};
    for (const auto &[letter, value] : letters)
        if (text.compare(QString(QLatin1Char(letter)), Qt::CaseInsensitive) == 0) {
            state = value;
            return true;
        }
    return false;
}

void TMSBuiltinPermission::Assign(const TPersistent *source)
{
    if (const auto *other = dynamic_cast<const TMSBuiltinPermission *>(source)) {
        SecurableClass = other->SecurableClass;
        PermissionName = other->PermissionName;
        PermissionType = other->PermissionType;
        return;
    }
    TCollectionItem::Assign(source);
}

// The item class handed to TCollection makes Add create TMSBuiltinPermission objects, which the
// static casts in Load and Item rely on.
TMSBuiltinPermissions::TMSBuiltinPermissions(kv::DbConnection *connection)
    : TCollection(TCollectionItemClassOf<TMSBuiltinPermission>::Get()), Connection(connection)
{
}

void TMSBuiltinPermissions::Load()
{
    // Clearing comes before the connection check, so a failed load leaves no entries of an earlier
    // one.
    Clear();
    if (!Connection)
        throw Exception(QStringLiteral("The built-in permissions have no connection to read from."));
    ForEachRow(*Connection,
               QStringLiteral("SELECT bp.class_desc, bp.permission_name, bp.type, bp.covering_permission_name, "
                              "bp.parent_class_desc, bp.parent_covering_permission_name "
                              "FROM sys.fn_builtin_permissions(NULL) AS bp "
                              "ORDER BY bp.class_desc, bp.permission_name"),
               [this](const kv::DbRow &row) {
                   const quint8 securableClass = SecurableClassByName(row.AsTrimmedString(0));
                   // A class word missing from kClassNames gives 0, and its row is dropped.
                   if (securableClass == 0)
                       return;
                   const QString name = row.AsTrimmedString(1);
                   // Tested before Add, so a repeated row leaves no blank item behind; the first
                   // row's type is kept.
                   if (FindByName(securableClass, name))
                       return;
                   auto *item = static_cast<TMSBuiltinPermission *>(Add());
                   item->SecurableClass = securableClass;
                   item->PermissionName = name;
                   // FindByType compares whole strings, so a padded code such as "SL  " must be
                   // stored as "SL" to be found.
                   item->PermissionType = row.AsString(2).trimmed();
               });
}

void TMSBuiltinPermissions::EnsureLoaded()
{
    // An empty result isn't remembered: the next call queries again. A filled list is kept even if
    // Connection has changed since.
    if (Count() == 0)
        Load();
}

TMSBuiltinPermission *TMSBuiltinPermissions::FindByName(quint8 securableClass, const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        TMSBuiltinPermission *item = Item(i);
        if (item->SecurableClass == securableClass && item->PermissionName.compare(name, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

// The class is part of the key because one type code can occur in several classes.
TMSBuiltinPermission *TMSBuiltinPermissions::FindByType(quint8 securableClass, const QString &type) const
{
    for (int i = 0; i < Count(); ++i) {
        TMSBuiltinPermission *item = Item(i);
        if (item->SecurableClass == securableClass && item->PermissionType.compare(type, Qt::CaseInsensitive) == 0)
            return item;
    }
    return nullptr;
}

QString TMSBuiltinPermissions::PermissionNameByType(quint8 securableClass, const QString &type) const
{
    const TMSBuiltinPermission *item = FindByType(securableClass, type);
    return item ? item->PermissionName : QString();
}

void TMSBuiltinPermissions::GetClassPermissions(quint8 securableClass, QStringList &list) const
{
    list.clear();
    for (int i = 0; i < Count(); ++i) {
        const TMSBuiltinPermission *item = Item(i);
        if (item->SecurableClass == securableClass)
            SetNameValue(list, item->PermissionName, item->PermissionType);
    }
}
