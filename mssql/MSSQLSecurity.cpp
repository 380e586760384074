#include "mssql/MSSQLSecurity.h"
