#pragma once

// The compare items of database principals (users and roles), keys and
// certificates. Schemas are in the item bases; their owner is compared
// here as well (see MsDBKelvaneSecurity.cpp).

#include "compare/MsDBKelvaneBase.h"

class TMSUser;

// Property ids of principals.
enum : quint16 {
    msUserMembersPropertyId = 127,
    msUserRolesPropertyId = 128,
    msUserCreateDatePropertyId = 179,
    msUserDefaultSchemaPropertyId = 189,
    msUserKindPropertyId = 191,
    msUserModifyDatePropertyId = 198,
    msUserAuthTypePropertyId = 549,
    msUserDefaultLanguagePropertyId = 757,
    msUserAsymmetricKeyPropertyId = 758,
    msUserCertificatePropertyId = 759,
};

// The statement permission a property id stands for (192 "CREATE DATABASE"
// to 201 "BACKUP DATABASE", 198 excluded); empty for other ids.
QString StatementPermissionOfProperty(quint16 propertyId);
// "NT User" .. "Assymilation Key" of the principal kinds.
QString UserKindText(int kind);
// "None", "Instance", "Database", "Windows".
QString UserAuthTypeText(int authType);
// "Revoked", "Denied", "Granted", "GrantedWG" of the permission states.
QString GrantStateText(int state);

// Gives target the members of source: members source lacks are removed,
// then the missing ones added.
void SyncMembers(TMSUser *target, TMSUser *source);
// Makes target belong to the roles of source: roles source is not in are
// left, then the missing ones joined.
void SyncRoles(TMSUser *target, TMSUser *source);

class TMsUserItem : public TMsCompareItem
{
    void CopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                      const QString &schema, bool recreate);
    void AddRecreatedPermissions(int direction);

public:
    using TMsCompareItem::TMsCompareItem;

    // Both principals get their statement permissions read first.
    void BeforeCompareProperties(int direction) override;
    // A principal is dropped and created again only when its kind, its
    // authentication or the certificate or key it is mapped to differs;
    // everything else (default schema, language, members, permissions) is
    // altered in place, so that the schemas it owns, its memberships and
    // its permissions stay.
    bool MustRecreate(int direction) override;
    // The login is not a compared property: a re-created principal that
    // would be left without one (a certificate user becoming a SQL user)
    // is created with the source's login.
    // A re-created principal is granted again what the source grants it
    // on the securables the target has: the drop took its permissions.
    void AddCopyToTarget(TMetaCollection *targetCollection, TMetaObject *object, int direction,
                         const QString &schema, bool recreate) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;

    // Memberships are scripted once, by the member, apart from the
    // principal's own script: what it leaves before everything else (while
    // every principal is still there), what it joins after the drops
    // (when every role and member has been created). A re-created role
    // also takes its members out and back.
    void AddChangeScript(TMetaObject *object, int direction) override;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
    void AddApplyScript(TMetaObject *object, int direction, bool recreate) override;
};

class TMSSymmetricKeyItem : public TMSSecurityItem
{
public:
    using TMSSecurityItem::TMSSecurityItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMSAsymmetricKeyItem : public TMSSecurityItem
{
public:
    using TMSSecurityItem::TMSSecurityItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMSCertificateItem : public TMSSecurityItem
{
public:
    using TMSSecurityItem::TMSSecurityItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
