/*
 * Turns SQL Server data types and values into script or display text, and reads type names back
 * into TMSFieldType. A qualified name is split into name and schema, then looked up in a hash made
 * from the same name table that FieldTypeName reads, so both directions agree. A declaration is
 * that name followed by a size suffix. Implicit conversion is decided by reducing both types to
 * families and looking them up in a refusal table. The static tables are built once and then just
 * read.
 */
#include "mssql/MSSQLTypes.h"

#include "mssql/MSSQLQuoting.h"

#include "metadata/BaseMetaTypes.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

namespace
{

// Indexed by TMSFieldType, so the order here must follow the enumeration exactly. The names stay
// in lower case because FieldTypeFromName lower-cases what it looks up. The empty last entry
// stands at msftUserDefined, which has no fixed name.
const char *const kFieldTypeNames[kMSFieldTypeCount] = {
    "bigint",    "int",        "smallint",    "tinyint",        "bit",       "decimal",          "numeric",
    "money",     "smallmoney", "float",       "real",           "datetime",  "smalldatetime",    "char",
    "varchar",   "text",       "nchar",       "nvarchar",       "ntext",     "binary",           "varbinary",
    "image",     "cursor",     "sql_variant", "table",          "timestamp", "uniqueidentifier", "sysname",
    "xml",       "date",       "datetime2",   "datetimeoffset", "time",      "hierarchyid",      "geometry",
    "geography", "",
};

// Longest binary value a single literal may hold without being truncated.
constexpr int kMaxBinaryLiteral = 8000;

// Splits a type name as FieldTypeFromQualifiedName and DataTypeName do.
void SplitTypeName(const QString &qualifiedName, const IMSDatabaseContext *database, QString &name,
                   QString &schema)
{
    name.clear();
    schema.clear();
    if (!database) {
        name = StripQualifier(qualifiedName, QStringLiteral("."));
        schema = ExtractQualifier(qualifiedName, QStringLiteral("."));
    } else if (SupportsSchemas(database->GetServerVersion())) {
        database->SplitQualifiedName(qualifiedName, name, schema, QStringLiteral("."));
    } else {
        name = qualifiedName;
    }
}

QString Hex(const char *data, qsizetype size)
{
    return QString::fromLatin1(QByteArray::fromRawData(data, size).toHex().toUpper());
}

// The user's long time format without the time zone that Qt adds to it.
QString LongTimeFormat(const QLocale &locale)
{
    // Matches a run of the letter t standing as a word of its own, with the blanks before it:
    // "HH:mm:ss t" becomes "HH:mm:ss". A zone at the front leaves a blank behind, which trimmed()
    // takes off.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return format.trimmed();
}

} // namespace

// ---- Type names ------------------------------------------------------------

namespace
{
// Groups of types that convert alike. The values index the rows of the table in
// ConvertsImplicitly, so a new family needs a row at the same position there. tfOther has no row
// and must stay last.
enum TMSTypeFamily : quint8 {
    tfNumber,
    tfString,
    tfLargeText,
    tfBinary,
    tfImage,
    tfDateTime,
    tfDate,
    tfTime,
    tfDateTime2,
    tfGuid,
    tfXml,
    tfVariant,
    tfRowVersion,
    tfHierarchy,
    tfGeometry,
    tfGeography,
    tfOther
};

TMSTypeFamily TypeFamilyOf(TMSFieldType type)
{
    switch (type) {
    case msftBigInt:
    case msftInt:
    case msftSmallInt:
    case msftTinyInt:
    case msftBit:
    case msftDecimal:
    case msftNumeric:
    case msftMoney:
    case msftSmallMoney:
    case msftFloat:
    case msftReal:
        return tfNumber;
    case msftChar:
    case msftVarChar:
    case msftNChar:
    case msftNVarChar:
    case msftSysName:
        return tfString;
    case msftText:
    case msftNText:
        return tfLargeText;
    case msftBinary:
    case msftVarBinary:
        return tfBinary;
    case msftImage:
        return tfImage;
    case msftDatetime:
    case msftSmallDatetime:
        return tfDateTime;
    case msftDate:
        return tfDate;
    case msftTime:
        return tfTime;
    case msftDatetime2:
    case msftDatetimeOffset:
        return tfDateTime2;
    case msftUniqueIdentifier:
        return tfGuid;
    case msftXML:
        return tfXml;
    case msftSql_variant:
        return tfVariant;
    case msftTimestamp:
        return tfRowVersion;
    case msftHierarchyId:
        return tfHierarchy;
    case msftGeometry:
        return tfGeometry;
    case msftGeography:
        return tfGeography;
    default:
        return tfOther;
    }
}
} // namespace

bool ConvertsImplicitly(TMSFieldType from, TMSFieldType to)
{
    if (from == to)
        return true;
    const TMSTypeFamily a = TypeFamilyOf(from);
    const TMSTypeFamily b = TypeFamilyOf(to);
    // This test has to come before the one for tfOther, or a user-defined type would be reported
    // as convertible to timestamp. Timestamp to timestamp has already returned true above.
    if (b == tfRowVersion)
        return false;
    // tfOther must leave here because the table below has no row for it. Two types of one family
    // count as convertible even if values may not fit, as from bigint to tinyint.
    if (a == tfOther || b == tfOther || a == b)
        return true;
    // Per family of the old type, the families its values never convert to
    // implicitly (the chart's "explicit" and "not allowed").
    static const QList<TMSTypeFamily> refused[] = {
        /* tfNumber */ {tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry,
                        tfGeography},
        /* tfString */ {tfBinary, tfImage},
        /* tfLargeText */
        {tfNumber, tfBinary, tfImage, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfHierarchy,
         tfGeometry, tfGeography},
        /* tfBinary */ {},
        /* tfImage */
        {tfNumber, tfString, tfLargeText, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfHierarchy,
         tfGeometry, tfGeography},
        /* tfDateTime */ {tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry, tfGeography},
        /* tfDate */ {tfNumber, tfTime, tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry, tfGeography},
        /* tfTime */ {tfNumber, tfDate, tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry, tfGeography},
        /* tfDateTime2 */ {tfNumber, tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry, tfGeography},
        /* tfGuid */
        {tfNumber, tfDateTime, tfDate, tfTime, tfDateTime2, tfXml, tfLargeText, tfHierarchy, tfGeometry,
         tfGeography},
        /* tfXml */
        {tfNumber, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfHierarchy, tfGeometry, tfGeography},
        /* tfVariant */ {tfXml, tfLargeText, tfImage, tfHierarchy, tfGeometry, tfGeography},
        /* tfRowVersion */
        {tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfLargeText, tfHierarchy, tfGeometry, tfGeography},
        /* tfHierarchy */
        {tfNumber, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfLargeText, tfGeometry,
         tfGeography},
        /* tfGeometry */
        {tfNumber, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfLargeText, tfHierarchy,
         tfGeography},
        /* tfGeography */
        {tfNumber, tfDateTime, tfDate, tfTime, tfDateTime2, tfGuid, tfXml, tfLargeText, tfHierarchy,
         tfGeometry},
    };
    // The row is the old family and its list holds the refused new ones, so direction matters:
    // varchar to varbinary finds tfBinary in the tfString row and gives false, while varbinary to
    // varchar meets the empty tfBinary row and gives true.
    return !refused[a].contains(b);
}

QString FieldTypeName(TMSFieldType type)
{
    if (type >= kMSFieldTypeCount)
        return QString();
    return QString::fromLatin1(kFieldTypeNames[type]);
}

TMSFieldType FieldTypeFromName(const QString &name, const QString &schema, const IMSDatabaseContext *database)
{
    if (name.isEmpty())
        return msftUserDefined;
    // Where the server has schemas, a name in a schema other than sys belongs to a user:
    // "dbo.date" is msftUserDefined although "date" alone is msftDate.
    const bool canBeSystemType = !database || !SupportsSchemas(database->GetServerVersion()) ||
                                 schema.isEmpty() ||
                                 schema.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0;
    if (!canBeSystemType)
        return msftUserDefined;
    // Built once, on the first call. The loop stops short of msftUserDefined to keep its empty
    // name out of the keys; that value is the fallback of the lookup instead.
    static const QHash<QString, TMSFieldType> types = [] {
        QHash<QString, TMSFieldType> hash;
        for (int t = 0; t < msftUserDefined; ++t)
            hash.insert(QString::fromLatin1(kFieldTypeNames[t]), TMSFieldType(t));
        return hash;
    }();
    return types.value(name.toLower(), msftUserDefined);
}

TMSFieldType FieldTypeFromQualifiedName(const QString &qualifiedName, const IMSDatabaseContext *database)
{
    QString name, schema;
    SplitTypeName(qualifiedName, database, name, schema);
    return FieldTypeFromName(name, schema, database);
}

QString FormatDataTypeName(TMSFieldType type, const QString &name, const QString &schema, bool quote)
{
    // For a system type the name, schema and quote flag are ignored, so a caller that knows the
    // type may pass an empty name, as AliasColumnMoves does.
    if (type != msftUserDefined)
        return FieldTypeName(type);
    if (quote)
        return QuoteSchemaAndName(name, schema);
    return QualifyName(name, schema, QStringLiteral("."));
}

QString DataTypeName(TMSFieldType type, const QString &qualifiedName, bool quote,
                     const IMSDatabaseContext *database)
{
    QString name, schema;
    SplitTypeName(qualifiedName, database, name, schema);
    return FormatDataTypeName(type, name, schema, quote);
}

QString DataTypeSizeSuffix(TMSFieldType type, int size, int scale)
{
    switch (type) {
    case msftDecimal:
    case msftNumeric:
        return QStringLiteral("(%1, %2)").arg(size).arg(scale);
    case msftVarChar:
    case msftNVarChar:
    case msftVarBinary:
        // A negative size means max for the three variable-length types. Other sizes fall through
        // to the shared rule below: nvarchar with 50 gives "(50)", and 0 gives no suffix.
        if (size < 0)
            return QStringLiteral("(max)");
        [[fallthrough]];
    case msftChar:
    case msftNChar:
    case msftBinary:
        if (size == 0)
            return QString();
        return QStringLiteral("(%1)").arg(size);
    // Here size is the number of fractional digits, and 0 has to be written: plain time would mean
    // time(7) to the server.
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
        return QStringLiteral("(%1)").arg(size);
    default:
        return QString();
    }
}

QString DataTypeDeclaration(TMSFieldType type, const QString &typeName, int size, int scale, bool quote,
                            const IMSDatabaseContext *database)
{
    return DataTypeName(type, typeName, quote, database) + DataTypeSizeSuffix(type, size, scale);
}

// ---- Literals --------------------------------------------------------------

QString BinaryToSqlLiteral(const QByteArray &data, int chunkSize, const QString &linePrefix)
{
    if (data.isEmpty())
        return linePrefix + QStringLiteral("0x");
    const bool isLong = data.size() > kMaxBinaryLiteral;
    // A long value is cut even when the caller asked for no cutting or for larger pieces. A short
    // value keeps the caller's chunkSize, so zero or less reaches the single-literal return below.
    if (isLong && (chunkSize <= 0 || chunkSize > kMaxBinaryLiteral))
        chunkSize = kMaxBinaryLiteral;
    if (chunkSize <= 0)
        return linePrefix + QStringLiteral("0x") + Hex(data.constData(), data.size());

    // Rounds up: 20000 bytes in chunks of 8000 give 27999 / 8000 = 3 pieces, of 8000, 8000 and
    // 4000 bytes. The count just sizes the buffer; 32 characters a piece cover the 26 of the cast
    // and the 4 of the joiner.
    const qsizetype pieces = (data.size() + chunkSize - 1) / chunkSize;
    QString result;
    result.reserve(data.size() * 2 + pieces * (linePrefix.size() + 32));
    for (qsizetype offset = 0; offset < data.size(); offset += chunkSize) {
        if (offset > 0)
            result += QStringLiteral(" +\r\n");
        result += linePrefix;
        const qsizetype size = std::min<qsizetype>(chunkSize, data.size() - offset);
        // Pieces of a short value total at most 8000 bytes, so they can be added as plain literals
        // without a cast.
        if (isLong)
            result += QStringLiteral("CAST(0x") + Hex(data.constData() + offset, size) +
                      QStringLiteral(" AS varbinary(max))");
        else
            result += QStringLiteral("0x") + Hex(data.constData() + offset, size);
    }
    return result;
}

QString DateToSqlText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // The form without separators is read the same way under any language or DATEFORMAT setting of
    // the session. The padding keeps eight digits: 7 March 2024 gives "20240307".
    return QStringLiteral("%1%2%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString TimeToSqlText(const QTime &time)
{
    if (!time.isValid())
        return QString();
    // Milliseconds are cut off, not rounded: 23:59:59.900 gives "23:59:59".
    return QStringLiteral("%1:%2:%3")
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'));
}

QString DateTimeToSqlText(const QDateTime &dateTime)
{
    QString text = DateToSqlText(dateTime.date());
    const QTime time = dateTime.time();
    if (time.isValid() && time.msecsSinceStartOfDay() != 0) {
        const QString timeText = TimeToSqlText(time);
        // A time within the first second of the day, such as 00:00:00.500, passes the test above
        // but loses its fraction in the text, so it is treated as midnight too.
        if (timeText != QLatin1String("00:00:00"))
            text += QLatin1Char(' ') + timeText;
    }
    return text;
}

// Fifteen digits hide the noise of binary fractions: the sum of 0.1 and 0.2 prints as 0.3. Large
// values come out in exponent form, 1e20 as "1e+20".
QString FloatToSqlText(double value)
{
    // QString::number formats in the C locale, whatever the user's locale is.
    return QString::number(value, 'g', 15);
}

QString ExecuteAsText(TMSExecContext context, const QString &userName)
{
    switch (context) {
    case msecCaller:
        return QStringLiteral("CALLER");
    case msecSelf:
        return QStringLiteral("SELF");
    case msecOwner:
        return QStringLiteral("OWNER");
    case msecUser:
        return QuoteStringLiteralW(userName);
    }
    return QString();
}

QString CompressionName(TMSTableCompression compression)
{
    switch (compression) {
    case mscmNone:
        return QStringLiteral("NONE");
    case mscmRow:
        return QStringLiteral("ROW");
    case mscmPage:
        return QStringLiteral("PAGE");
    }
    return QString();
}

QString AssemblyPermissionText(TMSAssemblyPermission permission)
{
    switch (permission) {
    case msapSafe:
        return QStringLiteral("SAFE");
    case msapExternalAccess:
        return QStringLiteral("EXTERNAL_ACCESS");
    case msapUnsafe:
        return QStringLiteral("UNSAFE");
    }
    return QString();
}

QString PartitionCompressionClause(const QList<TMSTableCompression> &compressions, const QString &kindFormat,
                                   const QString &partitionsFormat)
{
    if (compressions.isEmpty())
        return QString();
    const TMSTableCompression first = compressions.first();
    if (std::all_of(compressions.begin(), compressions.end(),
                    [first](TMSTableCompression c) { return c == first; })) {
        // No clause is needed, as NONE is what an object gets by default. In the mixed case below
        // NONE is written out for its partitions.
        if (first == mscmNone)
            return QString();
        return kindFormat.arg(CompressionName(first));
    }
    QStringList clauses;
    // One pass per kind collects the matching partition numbers, counted from 1. The compressions
    // ROW, NONE, ROW give a NONE clause for partition 2 first, then a ROW clause for partitions 1,
    // 3.
    for (TMSTableCompression kind : {mscmNone, mscmRow, mscmPage}) {
        QStringList numbers;
        for (qsizetype i = 0; i < compressions.size(); ++i)
            if (compressions.at(i) == kind)
                numbers << QString::number(i + 1);
        if (!numbers.isEmpty())
            clauses << kindFormat.arg(CompressionName(kind)) + QLatin1Char(' ') +
                           partitionsFormat.arg(numbers.join(QStringLiteral(", ")));
    }
    return clauses.join(QStringLiteral(",\r\n"));
}

// ---- Display ---------------------------------------------------------------

QString DateTimeToDisplayText(const QDateTime &dateTime)
{
    return DateTimeToDisplayText(dateTime, QLocale::system());
}

QString DateTimeToDisplayText(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return QString();
    const QTime time = dateTime.time();
    QString timeFormat = LongTimeFormat(locale);
    // The fraction must follow the seconds directly: "HH:mm:ss" grows to "HH:mm:ss.zzz", while a
    // format ending in an AM/PM mark stays as it is and shows no milliseconds.
    if (time.msec() != 0 && !timeFormat.contains(QLatin1Char('z')) && timeFormat.size() > 1 &&
        timeFormat.endsWith(QLatin1String("ss")))
        timeFormat += QStringLiteral(".zzz");
    QString text = locale.toString(dateTime.date(), QLocale::ShortFormat);
    // Tests the full value, so 00:00:00.500 is shown with its time here, although
    // DateTimeToSqlText leaves it out.
    if (time.msecsSinceStartOfDay() != 0)
        text += QLatin1Char(' ') + locale.toString(time, timeFormat);
    return text;
}
