#pragma once

// Security objects of a database: principals (MSSQLUsers), permissions
// (MSSQLGrants), keys and certificates (MSSQLKeys) and schemas
// (MSSQLSchemas).

#include "mssql/MSObjectKinds.h"
#include "mssql/MSPermissions.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLUsers.h"

#include <QString>
#include <memory>
#include <vector>

class TMSDatabase;
