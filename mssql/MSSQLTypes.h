#pragma once

#include "mssql/MSSQLVersions.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTime>

// Data types and literals as the SQL Server model writes them into scripts:
// the column and parameter type enumeration with its T-SQL names and
// declaration texts, binary, date and number literals, and the keyword texts
// of a few small enumerations. Numbers and dates in SQL text never depend on
// the user's locale.

enum TMSFieldType : quint8 {
    msftBigInt,
    msftInt,
    msftSmallInt,
    msftTinyInt,
    msftBit,
    msftDecimal,
    msftNumeric,
    msftMoney,
    msftSmallMoney,
    msftFloat,
    msftReal,
    msftDatetime,
    msftSmallDatetime,
    msftChar,
    msftVarChar,
    msftText,
    msftNChar,
    msftNVarChar,
    msftNText,
    msftBinary,
    msftVarBinary,
    msftImage,
    msftCursor,
    msftSql_variant,
    msftTable,
    msftTimestamp,
    msftUniqueIdentifier,
    msftSysName,
    msftXML,
    msftDate,
    msftDatetime2,
    msftDatetimeOffset,
    msftTime,
    msftHierarchyId,
    msftGeometry,
    msftGeography,
    msftUserDefined, // a user-defined or CLR type, named by its own qualified name
};
constexpr int kMSFieldTypeCount = msftUserDefined + 1;

// EXECUTE AS context of modules and triggers.
enum TMSExecContext : quint8 { msecCaller, msecSelf, msecOwner, msecUser };

// Data compression of a table, an index or one of their partitions.
enum TMSTableCompression : quint8 { mscmNone, mscmRow, mscmPage };

// Permission set of an assembly.
enum TMSAssemblyPermission : quint8 { msapSafe, msapExternalAccess, msapUnsafe };

// ---- Type names ------------------------------------------------------------

// The T-SQL name of a system type ("nvarchar"); empty for msftUserDefined.
QString FieldTypeName(TMSFieldType type);

// Whether ALTER COLUMN can change a column of type `from` to type `to`: the
// server converts the values implicitly. False where its conversion chart
// allows no conversion or only an explicit one, and for timestamp as the new
// type; true for a user-defined type, whose base is not known here, and
// wherever the chart is not plain, so that a column is never replaced (and
// its values lost) where ALTER COLUMN might keep them.
bool ConvertsImplicitly(TMSFieldType from, TMSFieldType to);

// The system type of a name, or msftUserDefined. A name can only be a system
// type without a database, before 2005, or with an empty or "sys" schema.
TMSFieldType FieldTypeFromName(const QString &name, const QString &schema,
                               const IMSDatabaseContext *database);

// FieldTypeFromName of a 'schema.name' text: split at the first dot without a
// database, by the database's rule from 2005 on, not at all before 2005.
TMSFieldType FieldTypeFromQualifiedName(const QString &qualifiedName, const IMSDatabaseContext *database);

// The name-table entry of a system type; for msftUserDefined the schema and
// name, quoted where needed when quote is set, else joined as 'schema.name'.
QString FormatDataTypeName(TMSFieldType type, const QString &name, const QString &schema, bool quote);

// FormatDataTypeName of a 'schema.name' text, split as FieldTypeFromQualifiedName does.
QString DataTypeName(TMSFieldType type, const QString &qualifiedName, bool quote,
                     const IMSDatabaseContext *database);

// "(18, 2)" for decimal and numeric; "(10)", "(max)" for a negative size of
// varchar, nvarchar and varbinary, or nothing for a size of 0, for the
// character and binary types; "(n)" for datetime2, datetimeoffset and time,
// 0 included; nothing for the other types.
QString DataTypeSizeSuffix(TMSFieldType type, int size, int scale);

// The declaration of a column, parameter or return type: the type name and
// its size suffix.
QString DataTypeDeclaration(TMSFieldType type, const QString &typeName, int size, int scale, bool quote,
                            const IMSDatabaseContext *database);

// ---- Literals --------------------------------------------------------------

// A binary value as 0x literals, upper-case hex. A positive chunkSize cuts
// the value into pieces of that many bytes joined by " +" and a line end,
// each piece starting with linePrefix. A value longer than 8000 bytes is
// always cut (into at most 8000 bytes a piece), each piece cast to
// varbinary(max) so that the sum is not truncated.
QString BinaryToSqlLiteral(const QByteArray &data, int chunkSize, const QString &linePrefix);

// "yyyymmdd".
QString DateToSqlText(const QDate &date);
// "hh:nn:ss", 24-hour.
QString TimeToSqlText(const QTime &time);
// The date, and a blank and the time unless the time is midnight.
QString DateTimeToSqlText(const QDateTime &dateTime);
// Up to 15 significant digits, '.' as decimal separator, no grouping.
QString FloatToSqlText(double value);

// CALLER, SELF, OWNER, or the user name as N'...' for msecUser; empty for
// any other value.
QString ExecuteAsText(TMSExecContext context, const QString &userName);
// NONE, ROW, PAGE.
QString CompressionName(TMSTableCompression compression);
// SAFE, EXTERNAL_ACCESS, UNSAFE.
QString AssemblyPermissionText(TMSAssemblyPermission permission);

// The data-compression clause of an object from its partitions' compressions
// (in partition order): empty when all are NONE; one kindFormat clause when
// all are equal; otherwise one clause per kind present, NONE, ROW, PAGE,
// each followed by partitionsFormat of its partition numbers (from 1, joined
// by ", "), the clauses joined by "," and a line end. The formats take %1,
// e.g. "  DATA_COMPRESSION = %1" and "ON PARTITIONS (%1)".
QString PartitionCompressionClause(const QList<TMSTableCompression> &compressions, const QString &kindFormat,
                                   const QString &partitionsFormat);

// ---- Display ---------------------------------------------------------------

// A date and time as shown to the user, in the user's locale: short date and
// long time (the time left out at midnight), with milliseconds when the value
// has them.
QString DateTimeToDisplayText(const QDateTime &dateTime);
// The same in the given locale; milliseconds are added only where its long
// time format ends with the seconds.
QString DateTimeToDisplayText(const QDateTime &dateTime, const QLocale &locale);
