#pragma once

// Security objects of a database: principals (MSSQLUsers), permissions
// (MSSQLGrants), keys and certificates (MSSQLKeys) and schemas. The schema
// class carries its identity and its collection for now; its loading and
// scripts come with its own unit.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSPermissions.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLKeys.h"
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

// ---- Collections -----------------------------------------------------------

class TMSSchemas : public TMSCollectionOf<TMSNonSchemaCollection, TMSSchema>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
};
