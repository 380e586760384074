#include "mssql/MSSQLProgrammability.h"

#include "metadata/BaseMetaTypes.h"

TMSDomain *TMSDomains::FindItemByQualifiedName(const QString &qualifiedName)
{
    const QString separator = QStringLiteral(".");
    return FindObject(StripQualifier(qualifiedName, separator), ExtractQualifier(qualifiedName, separator));
}
