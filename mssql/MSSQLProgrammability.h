#pragma once

// Programmability objects of a SQL Server database: views, procedures,
// functions, user types, defaults, rules, assemblies, XML schema
// collections, synonyms, DDL triggers, aggregates and sequences, each family
// in a unit of its own.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <QString>

#include "mssql/MSSQLViews.h"

#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"
