#pragma once

// Security objects of a database: principals (MSSQLUsers), permissions
// (MSSQLGrants), schemas, keys and certificates. The schema and key classes
// carry their identity and their collections for now; their loading and
// scripts come with their own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSPermissions.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLUsers.h"

#include <QString>
#include <memory>
#include <vector>

class TMSDatabase;

// A schema.
class TMSSchema : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Schema)

public:
    explicit TMSSchema(TCollection *collection = nullptr) : TMSBaseItem(collection) {}
};

// A symmetric key.
class TMSSymmetricKey : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(SymmetricKey)

public:
    explicit TMSSymmetricKey(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// An asymmetric key.
class TMSAsymmetricKey : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(AsymmetricKey)

public:
    explicit TMSAsymmetricKey(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// A certificate.
class TMSCertificate : public TMSBaseItemWithClassID, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Certificate)

public:
    explicit TMSCertificate(TCollection *collection = nullptr) : TMSBaseItemWithClassID(collection) {}
};

// ---- Collections -----------------------------------------------------------

class TMSSchemas : public TMSCollectionOf<TMSNonSchemaCollection, TMSSchema>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSSymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSSymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSAsymmetricKeys : public TMSCollectionOf<TMSNonSchemaCollection, TMSAsymmetricKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};

class TMSCertificates : public TMSCollectionOf<TMSNonSchemaCollection, TMSCertificate>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
