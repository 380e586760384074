#pragma once

// The securable classes of SQL Server (the class words of GRANT ... ON
// class::name), grant states read from both catalogs, and the list of
// built-in permissions per securable class that a server reports.

#include "mssql/MSPermissions.h"
#include "platform/Collection.h"
#include "platform/DataAccess.h"

#include <QString>
#include <QStringList>

// Securable class codes: 1 "APPLICATION ROLE" .. 26 "SERVER ROLE"; 0 is none
// and 22 a database principal, whose class word depends on the principal.
constexpr quint8 kMSSecurableClassCount = 27;

// The class word of a code; empty for 0, 22 and unknown codes.
QString SecurableClassName(quint8 code);
// The first code whose class word equals the text without regard to case;
// 0 when none does.
quint8 SecurableClassByName(const QString &text);
// The code of a class number of the permission catalog views
// (sys.database_permissions.class); 0 for an unknown number.
quint8 SecurableClassFromPermissionClass(int catalogClass);
// The grant state of a protect type of sysprotects: 204 granted with grant
// option, 205 granted, 206 denied, anything else revoked.
TMSGrantState GrantStateFromProtectType(int protectType);
// The grant state of a state letter of the catalog views (D, G, R, W, any
// case); false and the state untouched for any other text.
bool GrantStateFromLetter(const QString &text, TMSGrantState &state);

// One built-in permission of one securable class.
class TMSBuiltinPermission : public TCollectionItem
{
public:
    explicit TMSBuiltinPermission(TCollection *collection = nullptr) : TCollectionItem(collection) {}

    quint8 SecurableClass = 0;
    QString PermissionName; // as the server spells it
    QString PermissionType; // the short type code, trimmed

    void Assign(const TPersistent *source) override;
};

// The built-in permissions a server reports (2005 on), read from the
// connection on demand.
class TMSBuiltinPermissions : public TCollection
{
public:
    explicit TMSBuiltinPermissions(kv::DbConnection *connection = nullptr);

    // The connection to read from; not owned.
    kv::DbConnection *Connection = nullptr;

    // Clears the list and reads it from the server; a permission listed
    // twice for one class gives one item. Errors of the query pass on.
    void Load();
    // Load when the list is empty.
    void EnsureLoaded();

    TMSBuiltinPermission *Item(int index) const { return static_cast<TMSBuiltinPermission *>(GetItem(index)); }
    // The first item of the class whose permission name, or type, equals the
    // text without regard to case; null when none.
    TMSBuiltinPermission *FindByName(quint8 securableClass, const QString &name) const;
    TMSBuiltinPermission *FindByType(quint8 securableClass, const QString &type) const;
    QString PermissionNameByType(quint8 securableClass, const QString &type) const;
    // Replaces the list's entries by name=type entries of the class's
    // permissions, in list order.
    void GetClassPermissions(quint8 securableClass, QStringList &list) const;
};
