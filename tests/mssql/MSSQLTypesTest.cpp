/*
 * Checks the functions that turn SQL Server type codes, binary data, numbers, dates and option
 * values into script text, and type names back into codes. They work on plain values, so the tests
 * compare exact strings and need no connection. Where the server version matters, a
 * TestDatabaseContext with a version number is passed, which also counts how often a name was
 * split; a null context is accepted too. The locale tests either switch the process default
 * through DefaultLocale, which puts it back, or pass a locale directly.
 */
#include "mssql/MSSQLTypes.h"

#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace
{

// Sets the process's default locale for the lifetime of the object.
class DefaultLocale
{
public:
    // QLocale() returns the current default, so it has to be saved in the initializer, before the
    // body replaces it.
    explicit DefaultLocale(const QLocale &locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    // Runs on an early return from a failed ASSERT as well, so a changed locale does not reach the
    // next test.
    ~DefaultLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(MSSQLTypes, DataTypeDeclarations)
{
    const struct {
        TMSFieldType type;
        // Used for msftUserDefined alone; the system types get their name from the type code.
        const char *name;
        // A negative size means max for nvarchar, varchar and varbinary, even -5, while char
        // prints it as a number. Zero drops the length of varchar but is kept for time, where 0 is
        // a valid count of fractional digits. Types such as int and xml ignore it.
        int size;
        // Written for decimal and numeric even when it is 0, as in numeric(5, 0).
        int scale;
        const char *expected;
    } cases[] = {
        {msftNVarChar, "", -1, 0, "nvarchar(max)"},
        {msftVarChar, "", -1, 0, "varchar(max)"},
        {msftVarBinary, "", -5, 0, "varbinary(max)"},
        {msftNChar, "", 10, 0, "nchar(10)"},
        {msftDecimal, "", 18, 2, "decimal(18, 2)"},
        {msftNumeric, "", 5, 0, "numeric(5, 0)"},
        {msftVarChar, "", 0, 0, "varchar"},
        {msftChar, "", -1, 0, "char(-1)"},
        {msftTime, "", 0, 0, "time(0)"},
        {msftDatetime2, "", 7, 0, "datetime2(7)"},
        {msftDatetimeOffset, "", 3, 0, "datetimeoffset(3)"},
        {msftInt, "", 4, 2, "int"},
        {msftXML, "", -1, 0, "xml"},
        {msftSql_variant, "", 0, 0, "sql_variant"},
        {msftUserDefined, "dbo.Phone", 20, 0, "dbo.Phone"},
        {msftUserDefined, "dbo.My Type", 0, 0, "dbo.[My Type]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DataTypeDeclaration(c.type, c.name, c.size, c.scale, true, nullptr), c.expected)
            << c.expected;
}

TEST(MSSQLTypes, UserTypeNamesByServerVersion)
{
    // The third argument asks for quoting, and brackets go just around the part that needs them:
    // the blank in My Type, not dbo.
    EXPECT_EQ(DataTypeName(msftUserDefined, "dbo.My Type", true, nullptr), "dbo.[My Type]");
    EXPECT_EQ(DataTypeName(msftUserDefined, "dbo.My Type", false, nullptr), "dbo.My Type");
    EXPECT_EQ(DataTypeName(msftUserDefined, "Phone", true, nullptr), "Phone");

    TestDatabaseContext server2005(9), server2000(8);
    // The context splits at the last dot into a.b and T. The schema then holds a dot itself and
    // has to be bracketed, or the text would read as three parts.
    EXPECT_EQ(DataTypeName(msftUserDefined, "a.b.T", true, &server2005), "[a.b].T");
    EXPECT_EQ(server2005.SplitCalls, 1);
    // Before 2005 the text is not split.
    EXPECT_EQ(DataTypeName(msftUserDefined, "dbo.My Type", false, &server2000), "dbo.My Type");
    // Unsplit text is one name, so the brackets enclose all of it, dot included.
    EXPECT_EQ(DataTypeName(msftUserDefined, "dbo.My Type", true, &server2000), "[dbo.My Type]");
    EXPECT_EQ(server2000.SplitCalls, 0);
    // A system type keeps its name whatever the text says.
    EXPECT_EQ(DataTypeName(msftInt, "sys.int", true, &server2005), "int");
    // Without a type name the schema is not written either, so no lone "dbo." gets into a script.
    EXPECT_EQ(FormatDataTypeName(msftUserDefined, "", "dbo", false), "");
}

TEST(MSSQLTypes, FieldTypeFromName)
{
    TestDatabaseContext server2005(9), server2000(8);
    // Both the type name and the schema are compared without regard to case.
    EXPECT_EQ(FieldTypeFromName("NVarChar", "sys", nullptr), msftNVarChar);
    EXPECT_EQ(FieldTypeFromName("NVarChar", "SYS", &server2005), msftNVarChar);
    // From 2005 on, a type outside sys is a user type even if it is called nvarchar. Version 8
    // ignores the schema here, and an empty schema counts as sys.
    EXPECT_EQ(FieldTypeFromName("nvarchar", "dbo", &server2005), msftUserDefined);
    EXPECT_EQ(FieldTypeFromName("nvarchar", "dbo", &server2000), msftNVarChar);
    EXPECT_EQ(FieldTypeFromName("nvarchar", "", &server2005), msftNVarChar);
    EXPECT_EQ(FieldTypeFromName("Phone", "", nullptr), msftUserDefined);
    // An empty or unknown name yields msftUserDefined, not an error.
    EXPECT_EQ(FieldTypeFromName("", "sys", nullptr), msftUserDefined);
    EXPECT_EQ(FieldTypeFromName("hierarchyid", "", nullptr), msftHierarchyId);

    EXPECT_EQ(FieldTypeFromQualifiedName("sys.sysname", nullptr), msftSysName);
    EXPECT_EQ(FieldTypeFromQualifiedName("dbo.int", &server2005), msftUserDefined);
    // Unlike the call with a separate schema above, the joined text is a user type on version 8
    // too.
    EXPECT_EQ(FieldTypeFromQualifiedName("dbo.int", &server2000), msftUserDefined);
    EXPECT_EQ(FieldTypeFromQualifiedName("geography", &server2005), msftGeography);

    // The name table and the lookup agree on every system type.
    for (int t = 0; t < msftUserDefined; ++t)
        EXPECT_EQ(FieldTypeFromName(FieldTypeName(TMSFieldType(t)).toUpper(), "", nullptr), TMSFieldType(t));
}

TEST(MSSQLTypes, BinaryLiterals)
{
    // No bytes still give 0x, the valid literal for an empty binary value, behind the indent.
    EXPECT_EQ(BinaryToSqlLiteral(QByteArray(), 0, "  "), "  0x");
    EXPECT_EQ(BinaryToSqlLiteral(QByteArray("\x01\xAB\xff", 3), 0, ""), "0x01ABFF");

    // 130 bytes in chunks of 64 make pieces of 64, 64 and 2 bytes.
    const QByteArray medium(130, '\x5A');
    const QString pieces = BinaryToSqlLiteral(medium, 64, "  ");
    const QStringList lines = pieces.split(QStringLiteral(" +\r\n"));
    ASSERT_EQ(lines.size(), 3);
    // 64 bytes are 128 hex digits. Replacing each pair 55 of 128 fives by 5A builds the expected
    // text.
    EXPECT_EQ(lines[0], "  0x" + QString(128, u'5').replace(QStringLiteral("55"), QStringLiteral("5A")));
    EXPECT_EQ(lines[2], "  0x5A5A");

    // One byte above the 8000 that a plain varbinary can hold, so it is split even with chunk size
    // 0: 8000 bytes, or 16000 digits, and then one byte. Each piece is cast to varbinary(max)
    // because SQL Server cuts a concatenation of shorter binaries at 8000 bytes.
    const QByteArray large(8001, '\x00');
    const QStringList casts = BinaryToSqlLiteral(large, 0, "").split(QStringLiteral(" +\r\n"));
    ASSERT_EQ(casts.size(), 2);
    EXPECT_EQ(casts[0], "CAST(0x" + QString(16000, u'0') + " AS varbinary(max))");
    EXPECT_EQ(casts[1], "CAST(0x00 AS varbinary(max))");
    // A chunk size above the literal limit is lowered to it for long data.
    EXPECT_EQ(BinaryToSqlLiteral(large, 100000, "").split(QStringLiteral(" +\r\n")).size(), 2);
    // Short data with a large chunk is one piece.
    EXPECT_EQ(BinaryToSqlLiteral(medium, 100000, ""), "0x" + QString::fromLatin1(medium.toHex().toUpper()));
}

TEST(MSSQLTypes, DatesAndNumbersIgnoreTheUserLocale)
{
    // German writes a comma for the decimal point and dots between thousands. Text formatted by
    // the default locale would read 1,5, which is not a number in SQL.
    const DefaultLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FloatToSqlText(1.5), "1.5");
    EXPECT_EQ(FloatToSqlText(-1234567.25), "-1234567.25");
    // The shortest digits that give the value back, not the long binary expansion of 0.1.
    EXPECT_EQ(FloatToSqlText(0.1), "0.1");
    EXPECT_EQ(FloatToSqlText(123456789012345.0), "123456789012345");

    // Day zero of OLE Automation dates. It is written like other dates and not treated as empty.
    const QDate base(1899, 12, 30);
    EXPECT_EQ(DateToSqlText(QDate(2024, 2, 9)), "20240209");
    EXPECT_EQ(TimeToSqlText(QTime(7, 5, 3)), "07:05:03");
    // Midnight leaves out the time part.
    EXPECT_EQ(DateTimeToSqlText(QDateTime(base, QTime(0, 0))), "18991230");
    EXPECT_EQ(DateTimeToSqlText(QDateTime(base, QTime(12, 0))), "18991230 12:00:00");
    EXPECT_EQ(DateTimeToSqlText(QDateTime(QDate(2030, 1, 1), QTime(23, 59, 59))), "20300101 23:59:59");
    // Milliseconds alone do not make a time part.
    EXPECT_EQ(DateTimeToSqlText(QDateTime(base, QTime(0, 0, 0, 5))), "18991230");
    EXPECT_EQ(DateToSqlText(QDate()), "");
}

TEST(MSSQLTypes, KeywordTexts)
{
    // The user name is ignored except for msecUser, where it becomes a Unicode literal with its
    // quotes doubled.
    EXPECT_EQ(ExecuteAsText(msecCaller, "x"), "CALLER");
    EXPECT_EQ(ExecuteAsText(msecSelf, ""), "SELF");
    EXPECT_EQ(ExecuteAsText(msecOwner, ""), "OWNER");
    EXPECT_EQ(ExecuteAsText(msecUser, "O'Brien"), "N'O''Brien'");
    // A value outside the enumeration gives empty text, and the other two name functions do the
    // same.
    EXPECT_EQ(ExecuteAsText(TMSExecContext(9), "x"), "");
    EXPECT_EQ(CompressionName(mscmPage), "PAGE");
    EXPECT_EQ(CompressionName(TMSTableCompression(3)), "");
    EXPECT_EQ(AssemblyPermissionText(msapExternalAccess), "EXTERNAL_ACCESS");
    EXPECT_EQ(AssemblyPermissionText(TMSAssemblyPermission(3)), "");
}

TEST(MSSQLTypes, PartitionCompressionClause)
{
    // The first pattern takes the compression name, the second the list of partition numbers.
    const QString kind = QStringLiteral("  DATA_COMPRESSION = %1");
    const QString parts = QStringLiteral("ON PARTITIONS (%1)");
    EXPECT_EQ(PartitionCompressionClause({}, kind, parts), "");
    // No compression anywhere needs no clause, just like an empty list.
    EXPECT_EQ(PartitionCompressionClause({mscmNone, mscmNone}, kind, parts), "");
    // When all partitions agree, one clause without partition numbers is enough.
    EXPECT_EQ(PartitionCompressionClause({mscmPage, mscmPage}, kind, parts), "  DATA_COMPRESSION = PAGE");
    EXPECT_EQ(PartitionCompressionClause({mscmRow}, kind, parts), "  DATA_COMPRESSION = ROW");
    // As soon as partitions differ, NONE is written out as well. Numbers are positions counted
    // from 1, so indexes 0 and 2 become 1, 3.
    EXPECT_EQ(
        PartitionCompressionClause({mscmNone, mscmPage, mscmNone}, kind, parts),
        "  DATA_COMPRESSION = NONE ON PARTITIONS (1, 3),\r\n  DATA_COMPRESSION = PAGE ON PARTITIONS (2)");
    // Clauses come in the order NONE, ROW, PAGE, whatever order the partitions have.
    EXPECT_EQ(
        PartitionCompressionClause({mscmPage, mscmRow, mscmNone}, kind, parts),
        "  DATA_COMPRESSION = NONE ON PARTITIONS (3),\r\n  DATA_COMPRESSION = ROW ON PARTITIONS (2),\r\n"
        "  DATA_COMPRESSION = PAGE ON PARTITIONS (1)");
}

TEST(MSSQLTypes, DisplayTextShowsMillisecondsOnlyWhenPresent)
{
    const QDateTime midnight(QDate(2024, 3, 1), QTime(0, 0));
    const QDateTime noon(QDate(2024, 3, 1), QTime(12, 30, 15));
    const QDateTime withMs(QDate(2024, 3, 1), QTime(12, 30, 15, 250));
    const QString dateOnly = DateTimeToDisplayText(midnight);
    EXPECT_FALSE(dateOnly.isEmpty());
    EXPECT_FALSE(dateOnly.contains(u':'));
    EXPECT_TRUE(DateTimeToDisplayText(noon).startsWith(dateOnly + QLatin1Char(' ')));
    EXPECT_FALSE(DateTimeToDisplayText(noon).contains(QStringLiteral("250")));
    // The check depends on the machine: where the system's long time format has an AM/PM marker,
    // milliseconds are left out and there is nothing to assert.
    const QString longTime = QLocale::system().timeFormat(QLocale::LongFormat);
    if (!longTime.contains(QLatin1String("AP"), Qt::CaseInsensitive))
        EXPECT_TRUE(DateTimeToDisplayText(withMs).contains(QStringLiteral("250")));
    EXPECT_EQ(DateTimeToDisplayText(QDateTime()), "");
}

// Milliseconds are added where the long time format ends with the seconds,
// and never after an AM/PM marker, whatever locale the process runs in.
TEST(MSSQLTypes, DisplayTextMillisecondsFollowTheLocalesTimeFormat)
{
    const QDateTime withMs(QDate(2024, 3, 1), QTime(14, 30, 15, 250));
    const QString german = DateTimeToDisplayText(withMs, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(german.contains(QStringLiteral("14:30:15.250"))) << german.toStdString();
    // The US format ends with AM/PM, so 14:30:15 shows as 2:30:15 and the 250 is dropped.
    const QString english = DateTimeToDisplayText(withMs, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(english.contains(QStringLiteral("2:30:15"))) << english.toStdString();
    EXPECT_FALSE(english.contains(QStringLiteral("250"))) << english.toStdString();
    EXPECT_EQ(DateTimeToDisplayText(QDateTime(), QLocale::c()), "");
}
