#pragma once

// Storage of a SQL Server database: filegroups and database files
// (MSSQLFileGroups), partition functions and schemes (MSSQLPartitions) and
// full-text catalogs (MSSQLFullText).

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLPartitions.h"
