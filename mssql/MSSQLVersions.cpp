// The version tests are constexpr and live in the header; this unit keeps the
// header compiled on its own.
#include "mssql/MSSQLVersions.h"
