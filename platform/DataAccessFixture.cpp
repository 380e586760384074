/*
 * Plays a database server in memory: a text script lists databases, logins, object states and
 * rules, and each batch is answered from them. A connection logs in to the shared model, which
 * gives the session its id and database, then hands each batch to the model, gets back a list of
 * items and plays them in order as result sets, counts, messages, delays or failures. Values stay
 * text until they are converted to typed columns. The model guards its journal, faults and added
 * rules with one mutex and the object states with another.
 */
#include "platform/DataAccessFixture.h"

#include <QDate>
#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <chrono>

namespace kv
{

// ---------------------------------------------------------------------------
// Types

namespace
{

// One row of the type table. A nonzero length also marks the type as one that takes a length
// argument, so Parse and Name both branch on it.
struct TypeName {
    const char *name;
    FixtureType::Base base;
    int length; // default length; 0: none
};

// Parse finds a row by its full lower-case name and Name finds the first row with a given base, so
// the order is free as long as each base has one row. Aliases such as sysname are rewritten before
// the lookup and have no row here.
const TypeName kTypes[] = {
    {"int", FixtureType::Int, 0},
    {"bigint", FixtureType::BigInt, 0},
    {"smallint", FixtureType::SmallInt, 0},
    {"tinyint", FixtureType::TinyInt, 0},
    {"bit", FixtureType::Bit, 0},
    {"nvarchar", FixtureType::NVarChar, 1},
    {"varchar", FixtureType::VarChar, 1},
    {"nchar", FixtureType::NChar, 1},
    {"char", FixtureType::Char, 1},
    {"ntext", FixtureType::NText, 0},
    {"text", FixtureType::Text, 0},
    {"datetime", FixtureType::DateTime, 0},
    {"decimal", FixtureType::Decimal, 0},
    {"numeric", FixtureType::Numeric, 0},
    {"float", FixtureType::Float, 0},
    {"real", FixtureType::Real, 0},
    {"varbinary", FixtureType::VarBinary, 1},
    {"binary", FixtureType::Binary, 1},
    {"uniqueidentifier", FixtureType::UniqueIdentifier, 0},
    {"sql_variant", FixtureType::SqlVariant, 0},
    {"date", FixtureType::Date, 0},
    {"time", FixtureType::Time, 0},
    {"datetime2", FixtureType::DateTime2, 0},
    {"datetimeoffset", FixtureType::DateTimeOffset, 0},
};

} // namespace

// Reads a type written as in T-SQL. The text is split into a name and up to two arguments, aliases
// are rewritten, and the table row then decides which arguments are legal. On failure *ok is false
// and the returned value may be partly filled, so callers must test ok and not the type. Examples:
// "nvarchar(50)" gives NVarChar with length 50, "decimal(12,2)" gives precision 12 and scale 2,
// "varbinary(max)" gives length -1.
FixtureType FixtureType::Parse(const QString &text, bool *ok)
{
    FixtureType t;
    *ok = false;
    // The first argument accepts word characters because it may be "max"; the second accepts
    // digits only.
    static const QRegularExpression re(
        QStringLiteral(R"(^\s*(\w+)\s*(?:\(\s*(\w+)\s*(?:,\s*(\d+)\s*)?\))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return t;
    QString name = m.captured(1).toLower();
    QString arg1 = m.captured(2).toLower();
    const QString arg2 = m.captured(3);
    // Aliases the catalogs use.
    if (name == QLatin1String("sysname")) {
        // An argument written after sysname is overwritten, since the alias stands for
        // nvarchar(128) as a whole.
        name = QStringLiteral("nvarchar");
        arg1 = QStringLiteral("128");
    } else if (name == QLatin1String("smalldatetime")) {
        name = QStringLiteral("datetime");
    } else if (name == QLatin1String("money")) {
        name = QStringLiteral("decimal");
        arg1 = QStringLiteral("19");
        // A plain "money" has no second argument, so its scale travels in t.scale; the decimal
        // branch below picks it up and the result is decimal(19,4).
        t.scale = 4;
    } else if (name == QLatin1String("image")) {
        name = QStringLiteral("varbinary");
        arg1 = QStringLiteral("max");
    }
    for (const TypeName &tn : kTypes) {
        if (name != QLatin1String(tn.name))
            continue;
        t.base = tn.base;
        if (tn.length) {
            t.length = tn.length;
            if (!arg1.isEmpty()) {
                if (arg1 == QLatin1String("max")) {
                    // -1 is the mark for max. Name, SqlType and IsLong test for length < 0, so no
                    // other meaning may be given to a negative length.
                    t.length = -1;
                } else {
                    bool n = false;
                    t.length = arg1.toInt(&n);
                    // A wide character takes two bytes, so the limit is 4000 characters where the
                    // 8-bit and binary types may have 8000.
                    const bool wide = t.base == NVarChar || t.base == NChar;
                    if (!n || t.length <= 0 || t.length > (wide ? 4000 : 8000))
                        return t;
                }
            }
        } else if (t.base == Decimal || t.base == Numeric) {
            // Without arguments the precision and scale keep the values that a new FixtureType
            // starts with.
            if (!arg1.isEmpty()) {
                bool n = false;
                t.precision = arg1.toInt(&n);
                if (!n || t.precision < 1 || t.precision > 38)
                    return t;
                // A missing second argument means scale 0, unless t already has a scale and the
                // name is decimal, which is how the 4 set for money gets through.
                t.scale = arg2.isEmpty() ? (name == QLatin1String("decimal") && t.scale ? t.scale : 0)
                                         : arg2.toInt();
                if (t.scale > t.precision)
                    return t;
            }
        } else if (t.base == Time || t.base == DateTime2 || t.base == DateTimeOffset) {
            // 7 digits, steps of 100 nanoseconds, is both the largest scale and the one used when
            // no argument is written. These types take a single argument, so a second one is
            // refused.
            t.scale = 7;
            if (!arg1.isEmpty()) {
                bool n = false;
                t.scale = arg1.toInt(&n);
                if (!n || t.scale < 0 || t.scale > 7 || !arg2.isEmpty())
                    return t;
            }
        } else if (!arg1.isEmpty() && !(t.base == Float)) {
            // Among the types left here only float may carry an argument. Its value is ignored, so
            // "float(53)" parses as plain float while "int(4)" is refused.
            return t;
        }
        *ok = true;
        return t;
    }
    return t;
}

// Writes the type in the form that Parse reads back, with the table's name and not the alias: a
// type parsed from "money" prints as "decimal(19,4)" and a length of -1 prints as "(max)".
QString FixtureType::Name() const
{
    for (const TypeName &tn : kTypes) {
        if (tn.base != base)
            continue;
        QString n = QLatin1String(tn.name);
        if (tn.length)
            n += length < 0 ? QStringLiteral("(max)") : QStringLiteral("(%1)").arg(length);
        else if (base == Decimal || base == Numeric)
            n += QStringLiteral("(%1,%2)").arg(precision).arg(scale);
        else if (base == Time || base == DateTime2 || base == DateTimeOffset)
            n += QStringLiteral("(%1)").arg(scale);
        return n;
    }
    return QStringLiteral("?");
}

// Gives the ODBC code under which a driver reports the type. Max lengths move to the long
// variants, and DateTime2 shares the timestamp code with DateTime. ToResultSet also picks the
// column's storage from this code, so a change here changes how values are kept.
int FixtureType::SqlType() const
{
    switch (base) {
    case Int:
        return DbSqlType::Integer;
    case BigInt:
        return DbSqlType::BigInt;
    case SmallInt:
        return DbSqlType::SmallInt;
    case TinyInt:
        return DbSqlType::TinyInt;
    case Bit:
        return DbSqlType::Bit;
    case NVarChar:
        return length < 0 ? DbSqlType::WLongVarChar : DbSqlType::WVarChar;
    case VarChar:
        return length < 0 ? DbSqlType::LongVarChar : DbSqlType::VarChar;
    case NChar:
        return DbSqlType::WChar;
    case Char:
        return DbSqlType::Char;
    case NText:
        return DbSqlType::WLongVarChar;
    case Text:
        return DbSqlType::LongVarChar;
    case DateTime:
        return DbSqlType::DateTime;
    case Decimal:
        return DbSqlType::Decimal;
    case Numeric:
        return DbSqlType::Numeric;
    case Float:
        return DbSqlType::Float;
    case Real:
        return DbSqlType::Real;
    case VarBinary:
        return length < 0 ? DbSqlType::LongVarBinary : DbSqlType::VarBinary;
    case Binary:
        return DbSqlType::Binary;
    case UniqueIdentifier:
        return DbSqlType::Guid;
    case SqlVariant:
        return DbSqlType::Variant;
    case Date:
        return DbSqlType::Date;
    case Time:
        return DbSqlType::Time2;
    case DateTime2:
        return DbSqlType::DateTime;
    case DateTimeOffset:
        return DbSqlType::DateTimeOffset;
    }
    return DbSqlType::Unknown;
}

// Number of characters the value takes as text, which ToResultSet reports as the column size of
// the newer date and time types. A fraction adds its digits and the point: time(3) is 8 + 4 = 12,
// as in "12:34:56.789", and datetimeoffset(0) is 26, as in "2020-01-02 03:04:05 +01:00". Types
// outside the switch give 0.
int FixtureType::TextLength() const
{
    const int fraction = scale > 0 ? scale + 1 : 0;
    switch (base) {
    case Date:
        return 10;
    case Time:
        return 8 + fraction;
    case DateTime2:
        return 19 + fraction;
    case DateTimeOffset:
        return 26 + fraction;
    default:
        return 0;
    }
}

namespace
{

// Times are counted in ticks of 100 nanoseconds, so a second holds ten million of them and seven
// fraction digits fit exactly.
constexpr qint64 kTicksPerSecond = 10000000LL;
// 864,000,000,000 ticks, more than 32 bits can hold, hence the 64-bit factors.
constexpr qint64 kFixtureTicksPerDay = 86400LL * kTicksPerSecond;

// Integer power of ten. It is called with 7 minus a number of digits to convert between fraction
// digits and ticks: three digits give pow10(4) = 10000 ticks per unit. Zero or a negative n gives
// 1.
qint64 pow10(int n)
{
    qint64 v = 1;
    while (n-- > 0)
        v *= 10;
    return v;
}

} // namespace

// Reads a date, a time or both, checks that the parts present suit the type, and splits the value
// into days since 0001-01-01, ticks within the day and an offset in minutes. The offset is stored
// beside the clock time and not applied to it. *out is written only on success, so a failed call
// leaves it as it was.
bool FixtureTemporal::Parse(const QString &text, const FixtureType &type, FixtureTemporal *out)
{
    // Each part is optional in this expression, so even blank text matches. The switch on the type
    // below decides what must be there and refuses the rest.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*(?:(\d{4})-(\d{2})-(\d{2}))?(?:[ T]?(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?)"
        R"(\s*(?:(Z)|([+-])(\d{2}):(\d{2}))?\s*$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    const bool hasDate = !m.captured(1).isEmpty();
    const bool hasTime = !m.captured(4).isEmpty();
    const bool hasOffset = !m.captured(8).isEmpty() || !m.captured(9).isEmpty();
    // A datetime2 or datetimeoffset may come without a time, and a datetimeoffset also without an
    // offset. The other combinations must match the type exactly, and a base outside these four is
    // refused.
    switch (type.base) {
    case FixtureType::Date:
        if (!hasDate || hasTime || hasOffset)
            return false;
        break;
    case FixtureType::Time:
        if (hasDate || !hasTime || hasOffset)
            return false;
        break;
    case FixtureType::DateTime2:
        if (!hasDate || hasOffset)
            return false;
        break;
    case FixtureType::DateTimeOffset:
        if (!hasDate)
            return false;
        break;
    default:
        return false;
    }
    FixtureTemporal t;
    if (hasDate) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // QDate refuses days that do not exist, such as 2023-02-30. The day count starts at year
        // 1, so an earlier year has no place in it.
        if (!d.isValid() || d.year() < 1)
            return false;
        // 0001-01-01 is day 0. Text and ToResultSet add the same base back, so the three places
        // must agree on it.
        t.days = d.toJulianDay() - QDate(1, 1, 1).toJulianDay();
    }
    if (hasTime) {
        // toInt of a group that did not match is 0, so "12:30" is read as 12:30:00.
        const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), sec = m.captured(6).toInt();
        if (h > 23 || mi > 59 || sec > 59)
            return false;
        const QString f = m.captured(7);
        // The fraction is scaled up to seven digits: ".25" has two digits, so it becomes 25 *
        // pow10(5) = 2,500,000 ticks, a quarter of a second.
        t.ticks = (qint64(h) * 3600 + mi * 60 + sec) * kTicksPerSecond +
                  (f.isEmpty() ? 0 : f.toLongLong() * pow10(7 - int(f.size())));
    }
    if (!m.captured(9).isEmpty()) {
        // Offsets run from -14:00 to +14:00 as in SQL Server. The third test is needed for 14:01
        // to 14:59, which pass the first two.
        const int oh = m.captured(10).toInt(), om = m.captured(11).toInt();
        if (oh > 14 || om > 59 || oh * 60 + om > 14 * 60)
            return false;
        t.offset = (m.captured(9) == QLatin1String("-") ? -1 : 1) * (oh * 60 + om);
    }
    // Rounded to the type's scale, as the server stores the value.
    const qint64 unit = pow10(7 - type.scale);
    // Rounds half up to a multiple of the unit. At scale 3 the unit is 10,000 ticks, so .1235
    // seconds (1,235,000 ticks) becomes 1,240,000 / 10,000 = 124 units, which is .124. At scale 7
    // the unit is 1 and the value does not change.
    t.ticks = (t.ticks + unit / 2) / unit * unit;
    // Rounding may reach the next midnight: 23:59:59.9999999 at scale 0 becomes a full day of
    // ticks. The day count takes the carry, while a plain time has no day to carry into and wraps
    // to 00:00:00.
    if (t.ticks >= kFixtureTicksPerDay) {
        t.ticks -= kFixtureTicksPerDay;
        if (type.base != FixtureType::Time)
            ++t.days;
    }
    // The bound is the day after 9999-12-31. Four-digit years end there, so only the carry above
    // can reach it.
    if (t.days >= QDate(9999, 12, 31).toJulianDay() - QDate(1, 1, 1).toJulianDay() + 1)
        return false;
    *out = t;
    return true;
}

// Formats the value for the type, the reverse of Parse. Digits beyond the scale are cut and not
// rounded, which loses nothing when the value was parsed with the same type, because Parse has
// rounded it already. A base that is not one of the four gives an empty string.
QString FixtureTemporal::Text(const FixtureType &type) const
{
    const QString date =
        QDate::fromJulianDay(QDate(1, 1, 1).toJulianDay() + days).toString(QStringLiteral("yyyy-MM-dd"));
    const qint64 secs = ticks / kTicksPerSecond;
    QString time = QStringLiteral("%1:%2:%3")
                       .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                       .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(secs % 60, 2, 10, QLatin1Char('0'));
    // The fraction is filled with zeros on the left up to the scale: at scale 3, 50,000 ticks are
    // 50,000 / 10,000 = 5 units and print as ".005".
    if (type.scale > 0)
        time += QLatin1Char('.') + QStringLiteral("%1").arg((ticks % kTicksPerSecond) / pow10(7 - type.scale),
                                                            type.scale, 10, QLatin1Char('0'));
    switch (type.base) {
    case FixtureType::Date:
        return date;
    case FixtureType::Time:
        return time;
    case FixtureType::DateTime2:
        return date + QLatin1Char(' ') + time;
    case FixtureType::DateTimeOffset: {
        // The sign is written on its own and the digits come from the absolute value: -90 prints
        // as "-01:30", and -30 keeps its sign although its hours are 0.
        const int o = offset < 0 ? -offset : offset;
        return QStringLiteral("%1 %2 %3%4:%5")
            .arg(date, time, offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
            .arg(o / 60, 2, 10, QLatin1Char('0'))
            .arg(o % 60, 2, 10, QLatin1Char('0'));
    }
    default:
        return QString();
    }
}

// Packs a protocol version into one byte, the major number in the high half and the minor in the
// low half: "7.3" is 0x73. Text that is not in the table, empty text included, gives 0x74.
int FixtureTdsVersion(const QString &text)
{
    static const struct {
        const char *text;
        int version;
    } versions[] = {{"7.0", 0x70}, {"7.1", 0x71}, {"7.2", 0x72}, {"7.3", 0x73}, {"7.4", 0x74}};
    for (const auto &v : versions)
        if (text.trimmed() == QLatin1String(v.text))
            return v.version;
    return 0x74;
}

// True for types with max length and for ntext and text. An image column counts too, as Parse
// turns it into varbinary(max).
bool FixtureType::IsLong() const
{
    return length < 0 || base == NText || base == Text;
}

// Number of rows the set expands to, computed without expanding them. ToResultSet reserves space
// by it, so it must agree with the number of calls that ForEachRow makes: one for a plain row,
// `repeat` for a repeated one.
qint64 FixtureResultSet::RowCount() const
{
    qint64 n = 0;
    for (const FixtureRow &r : rows)
        n += r.repeat > 0 ? r.repeat : 1;
    return n;
}

// Calls f once for each expanded row. In a repeated row "{n}" is replaced by 1, 2 and so on: three
// repeats of "item{n}" give item1, item2, item3. The vector handed over for a repeated row is
// reused from call to call, so f must copy what it wants to keep. In a plain row "{n}" is ordinary
// text.
void FixtureResultSet::ForEachRow(
    const std::function<void(const std::vector<std::optional<QString>> &)> &f) const
{
    for (const FixtureRow &r : rows) {
        if (r.repeat <= 0) {
            f(r.values);
            continue;
        }
        std::vector<std::optional<QString>> values = r.values;
        // The fields with a placeholder are found once, so the others are neither searched nor
        // copied again for each repeat.
        std::vector<bool> templated(r.values.size());
        for (size_t i = 0; i < r.values.size(); ++i)
            templated[i] = r.values[i] && r.values[i]->contains(QLatin1String("{n}"));
        for (qint64 n = 1; n <= r.repeat; ++n) {
            const QString num = QString::number(n);
            // The replacement starts from the template in r.values each time; the previous row's
            // text no longer contains "{n}".
            for (size_t i = 0; i < r.values.size(); ++i)
                if (templated[i])
                    values[i] = QString(*r.values[i]).replace(QLatin1String("{n}"), num);
            f(values);
        }
    }
}

namespace
{

// Windows-1252 at 0x80..0x9F; 0 where the code page has no character.
const char16_t kFixtureCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

// Encodes text as Windows-1252, with "?" for what the page lacks. ASCII and U+00A0 to U+00FF have
// the same number in both; other characters are looked up in the table, whose index plus 0x80 is
// the byte: U+20AC is entry 0 and becomes 0x80.
QByteArray ToFixtureCodePage(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        char b = '?';
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            b = char(c);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kFixtureCp1252High[k] && kFixtureCp1252High[k] == c)
                    b = char(0x80 + k);
            // A character beyond the BMP is one "?", as the server stores it.
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
        }
        out.append(b);
    }
    return out;
}

// Decodes Windows-1252. A byte that the page leaves undefined, such as 0x81, becomes the character
// with the same number, so each byte gives exactly one character. ToResultSet runs a value through
// both functions to get what an 8-bit column would keep of it.
QString FromFixtureCodePage(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const quint8 b = quint8(ch);
        const char16_t c = b >= 0x80 && b < 0xA0 ? kFixtureCp1252High[b - 0x80] : char16_t(b);
        out += QChar(c ? c : char16_t(b));
    }
    return out;
}

// Builds the typed result that a driver would deliver from the fixture's text, columns first and
// then rows. Without date and time columns of the newer types a row goes in with one call; with
// them each value is set on its own. Raises EDbConversionError for a value that does not fit its
// column, and Load uses this to check rows while it reads them.
DbResultSet ToResultSet(const FixtureResultSet &set, int tdsVersion)
{
    DbResultSet out;
    // Before TDS 7.3 the date and time types of 2008 travel as nvarchar.
    const bool newTemporal = tdsVersion >= 0x73;
    for (const FixtureColumn &c : set.columns) {
        DbColumn col;
        col.name = c.name;
        col.sqlType = c.type.SqlType();
        // A max type passes its -1 on as the size. Decimals and the newer date and time types
        // replace the size below.
        col.size = c.type.length;
        if (c.type.base == FixtureType::Decimal || c.type.base == FixtureType::Numeric) {
            col.size = c.type.precision;
            col.decimalDigits = c.type.scale;
        }
        if (c.type.IsNewTemporal()) {
            col.size = c.type.TextLength();
            col.decimalDigits = c.type.base == FixtureType::Date ? 0 : c.type.scale;
            if (!newTemporal) {
                // The storage handed to AddColumn follows from sqlType, so the code must be
                // changed before that call. The rows then deliver these values through SetText.
                col.sqlType = DbSqlType::WVarChar;
                col.decimalDigits = 0;
            }
        }
        col.nullable = c.nullable;
        out.AddColumn(col, DbResultSet::StorageFor(col.sqlType));
    }
    out.Reserve(qsizetype(set.RowCount()));
    const int n = int(set.columns.size());
    // What each column's values go through, decided once for all rows.
    struct TColumnRoute {
        // Such values are read by FixtureTemporal::Parse and stored as ticks or as formatted text,
        // not through SetFromText.
        bool temporal = false;
        int padTo = 0;         // fixed-length character columns come back padded
        bool codePage = false; // 8-bit text holds only what the server's code page has
    };
    std::vector<TColumnRoute> routes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const FixtureType &t = set.columns[size_t(i)].type;
        TColumnRoute &r = routes[size_t(i)];
        r.temporal = t.IsNewTemporal();
        if (t.base == FixtureType::NChar || t.base == FixtureType::Char)
            r.padTo = t.length;
        // The wide character types are left out because they hold Unicode and lose nothing.
        r.codePage =
            t.base == FixtureType::VarChar || t.base == FixtureType::Char || t.base == FixtureType::Text;
    }
    // ASCII is the same in the code page: such text needs no round trip.
    const auto ascii = [](const QString &v) {
        for (const QChar c : v)
            if (c.unicode() >= 0x80)
                return false;
        return true;
    };
    // Values that go through no route are set as they are, a row at once;
    // route values of text are made into the text the row gets.
    bool anyTemporal = false;
    // Set when at least one column needs its values changed; otherwise the source vector can be
    // passed on without a copy.
    bool anyRoute = false;
    for (const TColumnRoute &r : routes) {
        anyTemporal = anyTemporal || r.temporal;
        anyRoute = anyRoute || r.temporal || r.padTo > 0 || r.codePage;
    }
    std::vector<std::optional<QString>> routed;
    if (!anyTemporal) {
        set.ForEachRow([&](const std::vector<std::optional<QString>> &values) {
            if (!anyRoute) {
                out.AppendTextRow(values.data(), qsizetype(values.size()));
                return;
            }
            // The callback gets its values read-only, so padding and code page changes are made in
            // a copy. The vector lives outside the callback to reuse its memory from row to row.
            routed = values;
            for (int i = 0; i < n && i < int(routed.size()); ++i) {
                std::optional<QString> &v = routed[size_t(i)];
                const TColumnRoute &r = routes[size_t(i)];
                if (!v)
                    continue;
                // "ab" in a char(5) column becomes "ab" and three blanks. A NULL was skipped above
                // and stays NULL.
                if (v->size() < r.padTo)
                    v = v->leftJustified(r.padTo, QLatin1Char(' '));
                if (r.codePage && !ascii(*v))
                    v = FromFixtureCodePage(ToFixtureCodePage(*v));
            }
            out.AppendTextRow(routed.data(), qsizetype(routed.size()));
        });
        return out;
    }
    set.ForEachRow([&](const std::vector<std::optional<QString>> &values) {
        // The new row starts as all NULL, so the null values skipped below need no call of their
        // own.
        out.AppendRow();
        for (int i = 0; i < n && i < int(values.size()); ++i) {
            if (!values[size_t(i)])
                continue;
            const TColumnRoute &r = routes[size_t(i)];
            if (!r.temporal && r.padTo == 0 && !r.codePage) {
                out.SetFromText(i, *values[size_t(i)]);
                continue;
            }
            const FixtureType &t = set.columns[size_t(i)].type;
            QString v = *values[size_t(i)];
            if (r.temporal) {
                FixtureTemporal tv;
                if (!FixtureTemporal::Parse(v, t, &tv))
                    throw EDbConversionError(QStringLiteral("'%1' is not a valid value for column '%2'")
                                                 .arg(v, set.columns[size_t(i)].name));
                // SetDateTimeTicks counts from Julian day 0, so the Julian day of 0001-01-01 is
                // added to the days before they are turned into ticks. Time and datetimeoffset
                // values go in as text on each protocol version, and before 7.3 so do date and
                // datetime2.
                if (newTemporal && (t.base == FixtureType::Date || t.base == FixtureType::DateTime2))
                    out.SetDateTimeTicks(i, (QDate(1, 1, 1).toJulianDay() + tv.days) * kFixtureTicksPerDay +
                                                tv.ticks);
                else
                    out.SetText(i, tv.Text(t));
                continue;
            }
            // The same padding and code page steps as in the branch without date and time columns;
            // the two must be changed together, or a char column would read differently depending
            // on its neighbours.
            if (v.size() < r.padTo)
                v = v.leftJustified(r.padTo, QLatin1Char(' '));
            if (r.codePage && !ascii(v))
                v = FromFixtureCodePage(ToFixtureCodePage(v));
            out.SetFromText(i, v);
        }
    });
    return out;
}

// ---------------------------------------------------------------------------
// Version facts per major version

namespace
{

// What a server of one major version tells about itself, shown through @@VERSION, SERVERPROPERTY
// and xp_msver.
struct VersionFacts {
    int major;
    // Must occur literally inside versionText, because VersionText replaces it there when the
    // script sets another product version.
    const char *productVersion;
    const char *versionText;
    const char *windowsVersion;
};

// One row for each major version that Load accepts. factsFor refers to the row for major 10 by its
// index, so a row inserted before it would change the fallback.
const VersionFacts kVersions[] = {
    {7, "7.00.1063",
     "Microsoft SQL Server  7.00 - 7.00.1063 (Intel X86) \n\tApr  9 2002 14:18:16 \n\tCopyright (c) "
     "1988-2002 "
     "Microsoft Corporation\n\tStandard Edition on Windows NT 5.0 (Build 2195: Service Pack 4)\n",
     "5.0 (2195)"},
    {8, "8.00.2039",
     "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) \n\tMay  3 2005 23:18:38 \n\tCopyright (c) "
     "1988-2003 "
     "Microsoft Corporation\n\tDeveloper Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n",
     "5.2 (3790)"},
    {9, "9.00.5000.00",
     "Microsoft SQL Server 2005 - 9.00.5000.00 (Intel X86) \n\tDec 10 2010 10:56:29 \n\tCopyright (c) "
     "1988-2005 "
     "Microsoft Corporation\n\tDeveloper Edition on Windows NT 5.2 (Build 3790: Service Pack 2)\n",
     "5.2 (3790)"},
    {10, "10.50.1600.1",
     "Microsoft SQL Server 2008 R2 (RTM) - 10.50.1600.1 (X64) \n\tApr  2 2010 15:48:46 \n\tCopyright (c) "
     "Microsoft "
     "Corporation\n\tDeveloper Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)\n",
     "6.1 (7601)"},
    {11, "11.0.3000.0",
     "Microsoft SQL Server 2012 - 11.0.3000.0 (X64) \n\tOct 19 2012 13:38:57 \n\tCopyright (c) Microsoft "
     "Corporation\n\tDeveloper Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)\n",
     "6.1 (7601)"},
};

// Index 3 is the row for major 10, the version a new model starts with.
const VersionFacts &factsFor(int major)
{
    for (const VersionFacts &v : kVersions)
        if (v.major == major)
            return v;
    return kVersions[3];
}

// Resolves backslash escapes: n, r and t give the control characters, another escaped character
// stands for itself, and a single backslash at the very end is kept.
QString unescape(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s.at(++i);
            if (n == QLatin1Char('n'))
                out += QLatin1Char('\n');
            else if (n == QLatin1Char('r'))
                out += QLatin1Char('\r');
            else if (n == QLatin1Char('t'))
                out += QLatin1Char('\t');
            else
                out += n;
        } else {
            out += c;
        }
    }
    return out;
}

// Reads the text in double quotes that starts at `line[i]` (the opening
// quote) and appends it to `out`: "" stands for a quote, a backslash
// escapes the next character. Leaves `i` after the closing quote, or at
// the end; false when the quote is not closed.
bool readQuotedText(const QString &line, qsizetype &i, QString &out)
{
    const qsizetype n = line.size();
    ++i;
    while (i < n) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('"')) {
            // The doubled quote must be checked before the field is closed, or "a""b" would end
            // after the a.
            if (i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                out += QLatin1Char('"');
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        if (c == QLatin1Char('\\') && i + 1 < n) {
            // Hands over exactly the backslash and the character after it, so one escape follows
            // the same rules as in unescape.
            out += unescape(line.mid(i, 2));
            i += 2;
            continue;
        }
        out += c;
        ++i;
    }
    return false;
}

// Splits a row line into values: fields separated by "|", trimmed; NULL
// stands for a null; a field in double quotes keeps blanks and "|", with ""
// for a quote and backslash escapes.
std::vector<std::optional<QString>> splitRow(const QString &line, bool *ok)
{
    std::vector<std::optional<QString>> out;
    *ok = true;
    qsizetype i = 0;
    const qsizetype n = line.size();
    // Each pass reads one field and leaves i at the "|" behind it or at the end of the line.
    for (;;) {
        while (i < n && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
            ++i;
        if (i < n && line.at(i) == QLatin1Char('"')) {
            QString v;
            if (!readQuotedText(line, i, v)) {
                *ok = false;
                return out;
            }
            while (i < n && (line.at(i) == QLatin1Char(' ') || line.at(i) == QLatin1Char('\t')))
                ++i;
            // A quoted field is text whatever it says, so "NULL" in quotes gives the word and not
            // a null.
            out.emplace_back(v);
            // Only blanks may stand between the closing quote and the next separator; text glued
            // to a quoted field makes the whole line invalid.
            if (i < n && line.at(i) != QLatin1Char('|')) {
                *ok = false;
                return out;
            }
        } else {
            const qsizetype bar = line.indexOf(QLatin1Char('|'), i);
            // Plain fields are trimmed but not unescaped, so a backslash in them stays a
            // backslash. Escapes work in quoted fields only.
            const QString v = line.mid(i, bar < 0 ? -1 : bar - i).trimmed();
            if (v.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0)
                out.emplace_back(std::nullopt);
            else
                out.emplace_back(v);
            i = bar < 0 ? n : bar;
        }
        // The loop ends only when no separator follows. For "a|" the step below moves i to the end
        // and one more pass adds an empty field, so the line has two values; an empty line has one
        // empty value.
        if (i >= n)
            break;
        ++i; // the "|"
    }
    return out;
}

// Takes a name written plainly, in [brackets] or in "quotes" from the
// front of `rest` and leaves what follows in `rest`. As in T-SQL, "]]"
// inside brackets and '""' inside quotes stand for one such character.
// Sets `error` for an unterminated quote or text glued to its end.
QString takeName(QString &rest, QString *error)
{
    // An empty rest gives an empty name without an error, so callers can read optional names and
    // test the required ones themselves.
    rest = rest.trimmed();
    if (rest.startsWith(QLatin1Char('[')) || rest.startsWith(QLatin1Char('"'))) {
        const QChar close = rest.at(0) == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
        QString name;
        qsizetype i = 1;
        for (;;) {
            if (i >= rest.size()) {
                *error = QStringLiteral("unterminated quoted name: %1").arg(rest);
                return QString();
            }
            const QChar c = rest.at(i);
            if (c == close) {
                // [a]]b] x gives the name a]b and leaves x in rest.
                if (i + 1 < rest.size() && rest.at(i + 1) == close) {
                    name += close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            name += c;
            ++i;
        }
        if (i < rest.size() && !rest.at(i).isSpace()) {
            *error = QStringLiteral("unexpected text after the quoted name: %1").arg(rest.mid(i));
            return QString();
        }
        rest = rest.mid(i).trimmed();
        return name;
    }
    const qsizetype sp = rest.indexOf(QRegularExpression(QStringLiteral("\\s")));
    const QString name = sp < 0 ? rest : rest.left(sp);
    rest = sp < 0 ? QString() : rest.mid(sp + 1).trimmed();
    return name;
}

// The form in which database sections, states, added rules and server properties are stored, so
// lookups in those maps must go through it as well. m_facts is the exception: its names are kept
// as written.
QString key(const QString &name)
{
    return name.toCaseFolded();
}

// Gives an item of kind Error. Callers that want an informational message change the kind
// afterwards, as the message word of the script and the answer to USE do.
FixtureItem errorItem(int number, int severity, int state, const QString &text)
{
    FixtureItem e;
    e.kind = FixtureItem::Error;
    e.number = number;
    e.severity = severity;
    e.state = state;
    e.text = text;
    return e;
}

FixtureType nvarcharType(int length)
{
    FixtureType t;
    t.base = FixtureType::NVarChar;
    t.length = length;
    return t;
}

} // namespace

// ---------------------------------------------------------------------------
// Object states

namespace
{

// Tells whether a name part would be misread if written plainly. It has to cover each character
// that readStateWord treats in a special way, or a name written by FixtureStateName would not read
// back as the same name.
bool stateNameNeedsQuotes(const QString &part)
{
    if (part.isEmpty())
        return true;
    for (const QChar c : part)
        if (c.unicode() <= 32 || c == QLatin1Char('.') || c == QLatin1Char('"') || c == QLatin1Char('(') ||
            c == QLatin1Char(')') || c == QLatin1Char(',') || c == QLatin1Char('\\'))
            return true;
    return false;
}

// Gives the one canonical spelling of a name part: plain where possible, otherwise in double
// quotes with the escapes that readQuotedText undoes. dbo stays dbo, while my.table gets quotes so
// that its dot does not split it. With one spelling per name, names can be compared as text.
QString quoteStatePart(const QString &part)
{
    if (!stateNameNeedsQuotes(part))
        return part;
    QString out = QStringLiteral("\"");
    for (const QChar c : part) {
        if (c == QLatin1Char('"'))
            out += QLatin1String("\"\"");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Reads one word of a state line from `i` on: parts separated by ".",
// each plain or in double quotes; a parenthesized group glued to a plain
// part stays in it (types such as decimal(18,2)), blanks dropped. Stops at
// a blank, or at "," and ")" when `inList`. Gives the canonical text.
QString readStateWord(const QString &line, qsizetype &i, bool inList, QString *error)
{
    const qsizetype n = line.size();
    QStringList parts;
    QString current;
    // Set when the current part had a quoted piece. Such a part goes through quoteStatePart, so
    // needless quotes disappear: "dbo".T and dbo.T give the same text.
    bool quoted = false;
    // Tells "no word here" from an empty name in quotes. The first returns an empty string, the
    // second returns a pair of quotes.
    bool any = false;
    auto finishPart = [&] {
        parts << (quoted ? quoteStatePart(current) : current);
        current.clear();
        quoted = false;
    };
    while (i < n) {
        const QChar c = line.at(i);
        if (c.isSpace() || (inList && (c == QLatin1Char(',') || c == QLatin1Char(')'))))
            break;
        any = true;
        if (c == QLatin1Char('"')) {
            if (!readQuotedText(line, i, current)) {
                *error = QStringLiteral("unterminated quoted name");
                return QString();
            }
            quoted = true;
        } else if (c == QLatin1Char('.')) {
            finishPart();
            ++i;
        } else if (c == QLatin1Char('(')) {
            // Follows nested parentheses until the first one is closed. The loop stops before it
            // copies the last ")", which is added after the balance check: decimal(18, 2) gives
            // decimal(18,2).
            int depth = 0;
            while (i < n) {
                const QChar g = line.at(i++);
                if (g == QLatin1Char('('))
                    ++depth;
                else if (g == QLatin1Char(')') && --depth == 0) {
                    break;
                }
                if (!g.isSpace())
                    current += g;
            }
            if (depth != 0) {
                *error = QStringLiteral("unbalanced parenthesis");
                return QString();
            }
            current += QLatin1Char(')');
        } else {
            current += c;
            ++i;
        }
    }
    if (!any)
        return QString();
    finishPart();
    return parts.join(QLatin1Char('.'));
}

// The words of a state line: words and parenthesized lists "(a,b)".
QStringList readStateWords(const QString &line, QString *error)
{
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (line.at(i).isSpace()) {
            ++i;
            continue;
        }
        // Only a "(" at the start of a word opens a list. One glued to a name has been consumed by
        // readStateWord as part of that word.
        if (line.at(i) == QLatin1Char('(')) {
            ++i;
            QStringList items;
            bool closed = false;
            while (i < n) {
                while (i < n && line.at(i).isSpace())
                    ++i;
                // Tested before an item is read, so "()" is an empty list and a comma before the
                // closing parenthesis is accepted: "(a,)" gives "(a)".
                if (i < n && line.at(i) == QLatin1Char(')')) {
                    ++i;
                    closed = true;
                    break;
                }
                const QString item = readStateWord(line, i, true, error);
                if (!error->isEmpty())
                    return {};
                while (i < n && line.at(i).isSpace())
                    ++i;
                if (item.isEmpty()) {
                    *error = QStringLiteral("empty item in a list");
                    return {};
                }
                items << item;
                if (i < n && line.at(i) == QLatin1Char(','))
                    ++i;
                else if (i < n && line.at(i) != QLatin1Char(')')) {
                    *error = QStringLiteral("expected ',' or ')' in a list");
                    return {};
                }
            }
            if (!closed) {
                *error = QStringLiteral("unterminated list");
                return {};
            }
            out << QLatin1Char('(') + items.join(QLatin1Char(',')) + QLatin1Char(')');
            continue;
        }
        const QString word = readStateWord(line, i, false, error);
        if (!error->isEmpty())
            return {};
        out << word;
    }
    return out;
}

// Walks two object trees side by side and reports objects missing from `actual`, objects whose
// words differ and objects found only in `actual`. Objects are matched by kind and name, so the
// order of siblings does not matter, but the order of their words does. For a missing or extra
// object only the object itself is named, not its parts. `path` grows with each level as
// "parent/child".
void compareStateObjects(const QString &path, const std::vector<FixtureStateObject> &expected,
                         const std::vector<FixtureStateObject> &actual, QStringList &out)
{
    auto find = [](const std::vector<FixtureStateObject> &list, const FixtureStateObject &o) {
        for (const FixtureStateObject &x : list)
            if (x.kind == o.kind && FixtureSameName(x.name, o.name))
                return &x;
        // The cast gives both return statements of the lambda the same type, which its deduced
        // return type needs.
        return static_cast<const FixtureStateObject *>(nullptr);
    };
    auto sameWords = [](const QStringList &a, const QStringList &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (!FixtureSameName(a.at(i), b.at(i)))
                return false;
        return true;
    };
    for (const FixtureStateObject &e : expected) {
        const QString where = path.isEmpty() ? e.name : path + QLatin1Char('/') + e.name;
        const FixtureStateObject *a = find(actual, e);
        if (!a) {
            out << QStringLiteral("missing %1 %2").arg(e.kind, where);
            continue;
        }
        if (!sameWords(e.words, a->words))
            out << QStringLiteral("differs %1 %2: expected '%3', found '%4'")
                       .arg(e.kind, where, e.words.join(QLatin1Char(' ')), a->words.join(QLatin1Char(' ')));
        compareStateObjects(where, e.parts, a->parts, out);
    }
    for (const FixtureStateObject &a : actual)
        if (!find(expected, a))
            out << QStringLiteral("extra %1 %2")
                       .arg(a.kind, path.isEmpty() ? a.name : path + QLatin1Char('/') + a.name);
}

} // namespace

// Splits a canonical name at its dots and takes the quotes off, the reverse of FixtureStateName.
// Dots inside quotes or parentheses do not split: "a.b".c gives the parts a.b and c. An empty
// string gives one empty part.
QStringList FixtureNameParts(const QString &canonical)
{
    QStringList parts;
    QString current;
    qsizetype i = 0;
    const qsizetype n = canonical.size();
    int depth = 0;
    while (i < n) {
        const QChar c = canonical.at(i);
        if (c == QLatin1Char('"') && depth == 0) {
            // Moves i behind the closing quote itself, so the ++i at the end of the loop must be
            // skipped.
            readQuotedText(canonical, i, current);
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        if (c == QLatin1Char('.') && depth == 0) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
        ++i;
    }
    parts << current;
    return parts;
}

// Gives the same spelling that readStateWord produces from a script, so the result can be compared
// with the names kept in a state.
QString FixtureStateName(const QStringList &parts)
{
    QStringList out;
    for (const QString &p : parts)
        out << quoteStatePart(p);
    return out.join(QLatin1Char('.'));
}

// Quotes count as ordinary characters here, so both names must already be in canonical spelling.
bool FixtureSameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Searches the direct parts only. The kind must match exactly and the name without regard to case.
// The pointer leads into the `parts` vector and is no longer valid once parts are added or
// removed.
FixtureStateObject *FixtureStateObject::Part(const QString &partKind, const QString &partName)
{
    for (FixtureStateObject &p : parts)
        if (p.kind == partKind && FixtureSameName(p.name, partName))
            return &p;
    return nullptr;
}

// The cast only picks the other overload, which reads and changes nothing.
const FixtureStateObject *FixtureStateObject::Part(const QString &partKind, const QString &partName) const
{
    return const_cast<FixtureStateObject *>(this)->Part(partKind, partName);
}

// Returns the word that follows the first occurrence of the keyword: for the words "type int
// null", asking for "type" gives "int". The result is empty when the keyword is absent or stands
// last.
QString FixtureStateObject::Word(const QString &keyword) const
{
    for (qsizetype i = 0; i + 1 < words.size(); ++i)
        if (words.at(i).compare(keyword, Qt::CaseInsensitive) == 0)
            return words.at(i + 1);
    return QString();
}

bool FixtureStateObject::HasWord(const QString &word) const
{
    for (const QString &w : words)
        if (w.compare(word, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Writes the object as it would stand on its line in a state block, without its indent and without
// its parts.
QString FixtureStateObject::Text() const
{
    QStringList all{kind, name};
    all += words;
    return all.join(QLatin1Char(' '));
}

// Searches the top level of the state; parts are reached through the object found. The pointer is
// no longer valid once objects are added or removed.
FixtureStateObject *FixtureObjectState::Find(const QString &kind, const QString &name)
{
    for (FixtureStateObject &o : objects)
        if (o.kind == kind && FixtureSameName(o.name, name))
            return &o;
    return nullptr;
}

const FixtureStateObject *FixtureObjectState::Find(const QString &kind, const QString &name) const
{
    return const_cast<FixtureObjectState *>(this)->Find(kind, name);
}

// Removes the object together with its parts and returns false when there is none. It returns
// right after the erase because the iterator is invalid from then on.
bool FixtureObjectState::Remove(const QString &kind, const QString &name)
{
    for (auto it = objects.begin(); it != objects.end(); ++it)
        if (it->kind == kind && FixtureSameName(it->name, name)) {
            objects.erase(it);
            return true;
        }
    return false;
}

// Stores the options of the SET statements in `text` in the session's strict work. They are
// collected first and copied only when the whole text was understood, so a false result leaves
// `work` unchanged. IDENTITY_INSERT, variables and forms that cannot be split give false, and
// BuiltIn then reports the batch as not handled. "SET ANSI_NULLS, QUOTED_IDENTIFIER ON" sets both
// options to ON.
bool KeepFixtureSetOptions(FixtureStrictWork &work, const QString &text)
{
    static const QRegularExpression statementRe(QStringLiteral(R"(SET\s+([^;\r\n]+))"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression optionRe(
        QStringLiteral(R"(^([A-Za-z_]+(?:\s*,\s*[A-Za-z_]+)*)\s+(ON|OFF)$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression valueRe(QStringLiteral(R"(^([A-Za-z_]+)\s+(.+)$)"));
    std::map<QString, QString> found;
    auto it = statementRe.globalMatch(text);
    while (it.hasNext()) {
        const QString body = it.next().captured(1).trimmed();
        auto m = optionRe.match(body);
        if (m.hasMatch()) {
            const QStringList names = m.captured(1).split(QLatin1Char(','));
            for (const QString &n : names) {
                const QString name = n.trimmed().toUpper();
                if (name == QLatin1String("IDENTITY_INSERT"))
                    return false;
                found[name] = m.captured(2).toUpper();
            }
            continue;
        }
        m = valueRe.match(body);
        if (!m.hasMatch() || body.startsWith(QLatin1Char('@')) ||
            body.startsWith(QLatin1String("IDENTITY_INSERT"), Qt::CaseInsensitive))
            return false;
        // Options with something other than ON or OFF keep the rest of the statement as their
        // value: "SET LOCK_TIMEOUT 5000" stores 5000 under LOCK_TIMEOUT.
        found[m.captured(1).toUpper()] = m.captured(2).trimmed();
    }
    for (auto &[k, v] : found)
        work.options[k] = v;
    return true;
}

// One line per difference; an empty list means that the states agree.
QStringList CompareFixtureStates(const FixtureObjectState &expected, const FixtureObjectState &actual)
{
    QStringList out;
    compareStateObjects(QString(), expected.objects, actual.objects, out);
    return out;
}

// ---------------------------------------------------------------------------
// The model

FixtureModel::FixtureModel()
{
    // Holds for scripts without a version line.
    m_major = 10;
}

// The path also serves as the origin in error messages, which read "path:line: what". The content
// is taken as UTF-8.
std::shared_ptr<FixtureModel> FixtureModel::FromFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EFixtureError(QStringLiteral("Cannot open fixture file '%1': %2").arg(path, f.errorString()));
    auto model = std::make_shared<FixtureModel>();
    model->Load(QString::fromUtf8(f.readAll()), path);
    return model;
}

std::shared_ptr<FixtureModel> FixtureModel::FromText(const QString &text, const QString &origin)
{
    auto model = std::make_shared<FixtureModel>();
    model->Load(text, origin);
    return model;
}

// Reads the script line by line. Outside a block a line sets a server fact, chooses the database
// section or opens a rule or a state block; inside a block the lines belong to it until "end".
// Blank lines and lines that start with "#" are skipped. The first bad line raises EFixtureError,
// and what was read before it stays in the model.
void FixtureModel::Load(const QString &text, const QString &origin)
{
    m_origin = origin;
    const QStringList lines = text.split(QLatin1Char('\n'));
    int lineNo = 0;
    // Always throws, so the code after a check that calls it may rely on the tested condition.
    auto fail = [&](const QString &what) {
        throw EFixtureError(QStringLiteral("%1:%2: %3").arg(origin, QString::number(lineNo), what));
    };
    // Hides the function of the same name and turns its error text into a failure that names the
    // line.
    auto takeName = [&](QString &rest) {
        QString error;
        const QString name = kv::takeName(rest, &error);
        if (!error.isEmpty())
            fail(error);
        return name;
    };
    // "*" holds the rules that apply to all databases. A rule before the first database line
    // belongs here too.
    QString section = QStringLiteral("*");
    std::unique_ptr<FixtureRule> rule;        // the rule being read, until its "end"
    FixtureObjectState *stateBlock = nullptr; // the state block being read, until its "end"
    std::vector<std::pair<qsizetype, FixtureStateObject *>> stateStack; // indent, object
    std::shared_ptr<FixtureResultSet> set;

    // Closes the result being read and adds it to the rule. It runs before each later item and
    // before "end", so that the result keeps its place among the items. Without an open result it
    // does nothing.
    auto finishSet = [&] {
        if (set && rule) {
            if (set->columns.empty())
                fail(QStringLiteral("result without columns"));
            FixtureItem item;
            item.kind = FixtureItem::ResultSet;
            item.resultSet = set;
            rule->items.push_back(item);
        }
        set.reset();
    };
    // Reads "208 16 1 Invalid object name" as number 208, severity 16, state 1 and the rest as
    // text, in which backslash escapes are resolved.
    auto parseMessage = [&](const QString &rest, FixtureItem::Kind kind) {
        static const QRegularExpression re(QStringLiteral(R"(^\s*(\d+)\s+(\d+)\s+(\d+)\s+(.*)$)"));
        const auto m = re.match(rest);
        if (!m.hasMatch())
            fail(QStringLiteral("expected: NUMBER SEVERITY STATE TEXT"));
        FixtureItem item = errorItem(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                                     unescape(m.captured(4)));
        item.kind = kind;
        if (item.severity > 25 || item.state > 255)
            fail(QStringLiteral("severity must be 0..25 and state 0..255"));
        return item;
    };

    for (const QString &raw : lines) {
        ++lineNo;
        QString line = raw;
        // The split above is at line feeds only, so files with CRLF line ends still carry the
        // carriage return.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype sp = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QString word = (sp < 0 ? trimmed : trimmed.left(sp)).toLower();
        QString rest = sp < 0 ? QString() : trimmed.mid(sp + 1).trimmed();

        // Checked before the rule and server words because in a state block the first word of a
        // line is an object kind, even when it reads like a word of the script. Only "end"
        // standing alone closes the block.
        if (stateBlock) {
            if (word == QLatin1String("end") && rest.isEmpty()) {
                stateBlock = nullptr;
                stateStack.clear();
                continue;
            }
            // The indent counts characters, a tab as one, and matters only in comparison with the
            // lines around it.
            qsizetype indent = 0;
            while (indent < line.size() && line.at(indent).isSpace())
                ++indent;
            QString error;
            QStringList words = readStateWords(trimmed.mid(sp < 0 ? trimmed.size() : sp), &error);
            if (!error.isEmpty())
                fail(error);
            if (words.isEmpty() || words.first().isEmpty())
                fail(QStringLiteral("expected: KIND NAME [WORDS ...] in a state block"));
            FixtureStateObject object;
            // The first word was lower-cased above and kinds are compared exactly, so Find and
            // Part must be asked with lower-case kinds.
            object.kind = word;
            object.name = words.takeFirst();
            object.words = words;
            object.line = lineNo;
            // Leaves only the ancestors of this line: with indents 2, 4, 4 the third line drops
            // the second and becomes another part of the first. This has to happen before the push
            // below. Growing a vector moves its elements, and the pointers still on the stack then
            // lead only into vectors of outer levels, which do not grow now.
            while (!stateStack.empty() && stateStack.back().first >= indent)
                stateStack.pop_back();
            std::vector<FixtureStateObject> &into =
                stateStack.empty() ? stateBlock->objects : stateStack.back().second->parts;
            for (const FixtureStateObject &o : into)
                if (o.kind == object.kind && FixtureSameName(o.name, object.name))
                    fail(QStringLiteral("%1 %2 is declared twice").arg(object.kind, object.name));
            into.push_back(std::move(object));
            // The address is taken after the push, which may have moved the elements.
            stateStack.emplace_back(indent, &into.back());
            continue;
        }

        if (rule) {
            if (word == QLatin1String("end")) {
                finishSet();
                // Rules keep their file order within a section and AnswerByRules takes the first
                // one that matches, so a narrow rule must stand before a broad one.
                m_rules[section].push_back(std::move(*rule));
                rule.reset();
            } else if (word == QLatin1String("result")) {
                finishSet();
                set = std::make_shared<FixtureResultSet>();
                set->line = lineNo;
            } else if (word == QLatin1String("source")) {
                if (!set)
                    fail(QStringLiteral("source outside a result"));
                if (!set->columns.empty())
                    fail(QStringLiteral("source after the first column"));
                const QStringList names = rest.split(QLatin1Char(','));
                for (const QString &n : names) {
                    const QString name = n.trimmed();
                    if (name.isEmpty() || name.contains(QRegularExpression(QStringLiteral("\\s"))))
                        fail(QStringLiteral("expected: source OBJECT[, OBJECT ...]"));
                    set->sources << name;
                }
                // With several source lines, the line number of the first one is kept.
                if (!set->sourceLine)
                    set->sourceLine = lineNo;
            } else if (word == QLatin1String("column")) {
                if (!set)
                    fail(QStringLiteral("column outside a result"));
                if (!set->rows.empty())
                    fail(QStringLiteral("column after the first row"));
                FixtureColumn c;
                c.line = lineNo;
                c.name = takeName(rest);
                // Trailing markers: [null | not null] [expr], in either order.
                static const QRegularExpression nullRe(QStringLiteral(R"((?:^|\s+)(not\s+)?null\s*$)"),
                                                       QRegularExpression::CaseInsensitiveOption);
                static const QRegularExpression exprRe(QStringLiteral(R"((?:^|\s+)expr\s*$)"),
                                                       QRegularExpression::CaseInsensitiveOption);
                bool nullable = true;
                bool sawNull = false;
                // Two passes let the markers stand in either order: from "int expr not null" the
                // first pass strips "not null" and the second strips "expr". What is left over
                // must be a type.
                for (int pass = 0; pass < 2; ++pass) {
                    auto m = exprRe.match(rest);
                    if (!c.expr && m.hasMatch()) {
                        c.expr = true;
                        rest = rest.left(m.capturedStart());
                    }
                    m = nullRe.match(rest);
                    if (!sawNull && m.hasMatch()) {
                        sawNull = true;
                        nullable = m.captured(1).isEmpty();
                        rest = rest.left(m.capturedStart());
                    }
                }
                bool ok = false;
                c.type = FixtureType::Parse(rest, &ok);
                if (!ok)
                    fail(QStringLiteral("unknown column type '%1'").arg(rest));
                // Keeps the type as the script wrote it, for example sysname, because Parse
                // replaces aliases.
                c.typeText = rest.trimmed();
                c.nullable = nullable;
                set->columns.push_back(c);
            } else if (word == QLatin1String("row") || word == QLatin1String("repeat")) {
                if (!set)
                    fail(QStringLiteral("%1 outside a result").arg(word));
                FixtureRow row;
                if (word == QLatin1String("repeat")) {
                    const qsizetype bar = rest.indexOf(QLatin1Char('|'));
                    bool ok = false;
                    row.repeat = rest.left(bar < 0 ? -1 : bar).trimmed().toLongLong(&ok);
                    if (!ok || row.repeat < 1 || bar < 0)
                        fail(QStringLiteral("expected: repeat COUNT | values"));
                    // Only the first "|" separates the count from the values; the ones after it
                    // divide the row: "repeat 100 | a{n} | 1" has two values.
                    rest = rest.mid(bar + 1);
                }
                bool ok = false;
                row.values = splitRow(rest, &ok);
                if (!ok)
                    fail(QStringLiteral("unterminated quoted value"));
                if (row.values.size() != set->columns.size())
                    fail(QStringLiteral("row has %1 values for %2 columns")
                             .arg(row.values.size())
                             .arg(set->columns.size()));
                // Check the values now, so a bad fixture fails at load.
                FixtureResultSet probe;
                probe.columns = set->columns;
                FixtureRow sample = row;
                // The sample drops the repeat count, which would make ToResultSet build all the
                // rows, and has 1 in place of "{n}" so that a numeric column can be checked.
                sample.repeat = 0;
                for (auto &v : sample.values)
                    if (v)
                        v->replace(QLatin1String("{n}"), QLatin1String("1"));
                for (size_t i = 0; i < sample.values.size(); ++i)
                    if (!sample.values[i] && !set->columns[i].nullable)
                        fail(QStringLiteral("NULL in column '%1' declared not null")
                                 .arg(set->columns[i].name));
                probe.rows.push_back(sample);
                try {
                    ToResultSet(probe);
                } catch (const EDbConversionError &e) {
                    fail(e.Message());
                }
                set->rows.push_back(std::move(row));
            } else if (word == QLatin1String("rowcount")) {
                finishSet();
                FixtureItem item;
                item.kind = FixtureItem::RowCount;
                bool ok = false;
                item.count = rest.toLongLong(&ok);
                if (!ok || item.count < 0)
                    fail(QStringLiteral("expected: rowcount N"));
                rule->items.push_back(item);
            } else if (word == QLatin1String("message") || word == QLatin1String("error")) {
                finishSet();
                rule->items.push_back(parseMessage(
                    rest, word == QLatin1String("error") ? FixtureItem::Error : FixtureItem::Message));
            } else if (word == QLatin1String("delay")) {
                finishSet();
                FixtureItem item;
                item.kind = FixtureItem::Delay;
                bool ok = false;
                // For a Delay item `count` holds milliseconds, not rows.
                item.count = rest.toLongLong(&ok);
                if (!ok || item.count < 0)
                    fail(QStringLiteral("expected: delay MILLISECONDS"));
                rule->items.push_back(item);
            } else if (word == QLatin1String("drop")) {
                finishSet();
                FixtureItem item;
                item.kind = FixtureItem::Drop;
                rule->items.push_back(item);
            } else {
                fail(QStringLiteral("unknown word '%1' in a rule (missing 'end'?)").arg(word));
            }
            continue;
        }

        if (word == QLatin1String("server")) {
            // Optional heading of the server facts.
        } else if (word == QLatin1String("version")) {
            bool ok = false;
            const int major = rest.toInt(&ok);
            // The range must stay in step with the rows of kVersions.
            if (!ok || major < 7 || major > 11)
                fail(QStringLiteral("version must be a major version from 7 to 11"));
            m_major = major;
        } else if (word == QLatin1String("product-version")) {
            // Stored as a fact, so ProductVersion() and the xp_msver rows both show it.
            m_facts[QStringLiteral("ProductVersion")] = rest;
        } else if (word == QLatin1String("version-text")) {
            m_versionText = unescape(rest);
        } else if (word == QLatin1String("machine")) {
            m_machine = rest;
        } else if (word == QLatin1String("fact")) {
            const QString name = takeName(rest);
            m_facts[name] = unescape(rest);
        } else if (word == QLatin1String("property")) {
            const QString name = takeName(rest);
            // Properties answer SERVERPROPERTY and are looked up without regard to case, whereas
            // facts become rows of xp_msver under their own spelling.
            m_properties[key(name)] = unescape(rest);
        } else if (word == QLatin1String("login")) {
            FixtureLogin l;
            // takeName gives an empty name at the end of the line, so a missing database is
            // noticed below and replaced by master. An empty password is written as a pair of
            // quotes when a database follows.
            l.name = takeName(rest);
            l.password = takeName(rest);
            l.defaultDatabase = takeName(rest);
            if (l.name.isEmpty() || !rest.isEmpty())
                fail(QStringLiteral("expected: login NAME PASSWORD [DATABASE]"));
            if (l.defaultDatabase.isEmpty())
                l.defaultDatabase = QStringLiteral("master");
            m_logins.push_back(l);
        } else if (word == QLatin1String("database")) {
            const QString name = takeName(rest);
            if (name.isEmpty() || !rest.isEmpty())
                fail(QStringLiteral("expected: database NAME"));
            // Naming a database again only returns to its section, so its rules may be spread over
            // the script.
            if (!HasDatabase(name))
                m_databaseNames.push_back(name);
            section = key(name);
        } else if (word == QLatin1String("state")) {
            if (section == QLatin1String("*") || !rest.isEmpty())
                fail(QStringLiteral("a state block belongs to a database"));
            if (m_states.count(section))
                fail(QStringLiteral("the database has a state block already"));
            // Creating this entry is what makes the database strict, even when the block holds no
            // objects; see IsStrict.
            stateBlock = &m_states[section];
        } else if (word == QLatin1String("shared")) {
            section = QStringLiteral("*");
        } else if (word == QLatin1String("rule")) {
            if (rest.isEmpty())
                fail(QStringLiteral("expected: rule REGULAR-EXPRESSION"));
            rule = std::make_unique<FixtureRule>();
            rule->source = rest;
            rule->line = lineNo;
            // Matching ignores case, "." also covers line breaks, and the pattern is not anchored:
            // it may match a piece in the middle of a batch unless it is written with ^ and $.
            rule->pattern = QRegularExpression(rest, QRegularExpression::CaseInsensitiveOption |
                                                         QRegularExpression::DotMatchesEverythingOption);
            if (!rule->pattern.isValid())
                fail(QStringLiteral("bad regular expression: %1").arg(rule->pattern.errorString()));
        } else {
            fail(QStringLiteral("unknown word '%1'").arg(word));
        }
    }
    if (rule)
        throw EFixtureError(QStringLiteral("%1: rule without 'end' at the end of the file").arg(origin));
    if (stateBlock)
        throw EFixtureError(
            QStringLiteral("%1: state block without 'end' at the end of the file").arg(origin));
    // A login without a database opens master, so the model must have it even when the script does
    // not mention it.
    if (!HasDatabase(QStringLiteral("master")))
        m_databaseNames.insert(m_databaseNames.begin(), QStringLiteral("master"));
    // The copy that ResetObjectStates returns to; m_states itself changes as sessions work.
    m_declaredStates = m_states;
}

// Covers the rules read from the script; those added by AddRule are not included.
std::vector<std::shared_ptr<const FixtureResultSet>> FixtureModel::ResultSets() const
{
    // Rules are kept per database; gather them and give them in file order.
    std::vector<std::pair<int, std::shared_ptr<const FixtureResultSet>>> found;
    for (const auto &[section, rules] : m_rules)
        for (const FixtureRule &r : rules)
            for (const FixtureItem &item : r.items)
                if (item.kind == FixtureItem::ResultSet && item.resultSet)
                    found.emplace_back(item.resultSet->line, item.resultSet);
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::shared_ptr<const FixtureResultSet>> out;
    for (auto &f : found)
        out.push_back(std::move(f.second));
    return out;
}

QString FixtureModel::ProductVersion() const
{
    auto it = m_facts.find(QStringLiteral("ProductVersion"));
    if (it != m_facts.end())
        return it->second;
    return QLatin1String(factsFor(m_major).productVersion);
}

// A text from the script is returned unchanged. Otherwise the version number inside the table's
// text is replaced by ProductVersion(), so that @@VERSION and SERVERPROPERTY name the same number.
QString FixtureModel::VersionText() const
{
    if (!m_versionText.isEmpty())
        return m_versionText;
    QString text = QLatin1String(factsFor(m_major).versionText);
    return text.replace(QLatin1String(factsFor(m_major).productVersion), ProductVersion());
}

QStringList FixtureModel::Databases() const
{
    QStringList out;
    for (const QString &d : m_databaseNames)
        out << d;
    return out;
}

bool FixtureModel::HasDatabase(const QString &name) const
{
    for (const QString &d : m_databaseNames)
        if (d.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Takes m_mutex, which is not recursive, so the caller must not hold it.
int FixtureModel::NextSessionId()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nextSession++;
}

// Checks a login and returns the error item that refuses it, or nothing on success. Names compare
// without regard to case, passwords exactly. The session gets its id before the check, so refused
// attempts also have one in the journal. When the login is refused, session.database stays as it
// was.
std::optional<FixtureItem> FixtureModel::Login(FixtureSession &session, const QString &login,
                                               const QString &password, const QString &database)
{
    if (session.id == 0)
        session.id = NextSessionId();
    session.login = login;
    const FixtureLogin *found = nullptr;
    // The loop does not stop at a match, so of two declarations of one name the last counts.
    for (const FixtureLogin &l : m_logins)
        if (l.name.compare(login, Qt::CaseInsensitive) == 0)
            found = &l;
    if (!found || found->password != password) {
        Record(session, QStringLiteral("login"), QStringLiteral("refused: %1").arg(login));
        return errorItem(18456, 14, 1, QStringLiteral("Login failed for user '%1'.").arg(login));
    }
    QString db = database.isEmpty() ? found->defaultDatabase : database;
    if (!HasDatabase(db)) {
        Record(session, QStringLiteral("login"), QStringLiteral("refused: %1 (database %2)").arg(login, db));
        return errorItem(
            4060, 11, 1,
            QStringLiteral("Cannot open database \"%1\" requested by the login. The login failed.").arg(db));
    }
    // Takes over the spelling of the declaration, so DB_NAME() and the journal show one form
    // whatever case the client used.
    for (const QString &d : m_databaseNames)
        if (d.compare(db, Qt::CaseInsensitive) == 0)
            db = d;
    session.database = db;
    Record(session, QStringLiteral("login"), login);
    return std::nullopt;
}

// Adds an entry to the journal and, when a journal file is set, a tab-separated line to that file.
// It takes m_mutex, so callers must not hold it. They may hold the state lock, as Transaction
// does; the order is therefore state lock first, then m_mutex, and must not be reversed elsewhere.
void FixtureModel::Record(const FixtureSession &session, const QString &kind, const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QString tds;
    // The two halves of the byte print as major and minor: 0x74 gives "7.4". Only login entries
    // carry the version.
    if (kind == QLatin1String("login"))
        tds = QStringLiteral("%1.%2").arg(session.tdsVersion >> 4).arg(session.tdsVersion & 0x0F);
    m_journal.push_back({session.id, session.database, kind, text, tds});
    if (!m_journalFile.isEmpty()) {
        QFile f(m_journalFile);
        // The file is opened for each entry and closed again after it. When it cannot be opened,
        // the entry stays in memory only and no error is raised.
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            QString t = text;
            // The backslash has to be replaced first, or the ones put in for line breaks would be
            // doubled. The replacements keep a batch of several lines on one line of the file.
            t.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                .replace(QLatin1Char('\r'), QLatin1String("\\r"))
                .replace(QLatin1Char('\n'), QLatin1String("\\n"));
            f.write(
                QStringLiteral("%1\t%2\t%3\t%4\n").arg(session.id).arg(session.database, kind, t).toUtf8());
        }
    }
}

void FixtureModel::Note(const FixtureSession &session, const QString &kind, const QString &text)
{
    Record(session, kind, text);
}

// Keeps the session's transaction count and, when the session has strict work, publishes or drops
// its changed states. With strict work a commit at count 2 only lowers it to 1, and the next one
// publishes; a rollback goes straight to 0 from any depth. Without strict work each commit or
// rollback sets the count to 0.
void FixtureModel::Transaction(FixtureSession &session, const QString &kind)
{
    if (kind == QLatin1String("begin")) {
        ++session.tranCount;
    } else {
        if (session.strict) {
            auto lock = StateLock();
            FixtureStrictWork &work = *session.strict;
            // A nested COMMIT only counts down; the outermost one publishes.
            if (kind == QLatin1String("commit") && session.tranCount > 1) {
                --session.tranCount;
                Record(session, kind, QString());
                return;
            }
            if (kind == QLatin1String("commit") && session.tranCount > 0) {
                for (auto &[db, state] : work.changed) {
                    // The "#" entry belongs to the session and returns to work.temp. Each other
                    // entry replaces the shared state of its database as a whole.
                    if (db == QLatin1String("#"))
                        work.temp = std::move(state);
                    else
                        m_states[db] = std::move(state);
                }
            }
            // For a rollback this is all there is to do: inside a transaction only the copies were
            // changed, so dropping them leaves the shared states as they were.
            work.changed.clear();
            work.savepoints.clear();
        }
        session.tranCount = 0;
    }
    Record(session, kind, QString());
}

// Drops the strict work with its uncommitted copies, savepoints, options and temporary objects. It
// writes no journal entry, so a caller that wants a rollback on record calls Transaction first, as
// Close does.
void FixtureModel::EndSession(FixtureSession &session)
{
    session.tranCount = 0;
    session.strict.reset();
}

// A database is strict when m_states has an entry for it, which a state block of the script
// creates. WorkingState adds one as well when it is asked for a database that has none.
bool FixtureModel::IsStrict(const QString &database) const
{
    auto lock = StateLock();
    return m_states.count(key(database)) > 0;
}

// Gives a copy of the shared state, empty for a database without one. Changes in open transactions
// are not in it.
FixtureObjectState FixtureModel::ObjectState(const QString &database) const
{
    auto lock = StateLock();
    const auto it = m_states.find(key(database));
    return it == m_states.end() ? FixtureObjectState() : it->second;
}

// Copies held by open transactions are not touched.
void FixtureModel::ResetObjectStates()
{
    auto lock = StateLock();
    m_states = m_declaredStates;
}

void FixtureModel::SetEvaluator(std::shared_ptr<FixtureEvaluator> evaluator)
{
    auto lock = StateLock();
    m_evaluator = std::move(evaluator);
}

bool FixtureModel::HasEvaluator() const
{
    auto lock = StateLock();
    return m_evaluator != nullptr;
}

// The mutex is recursive because AnswerStrict holds this lock while the evaluator runs, and the
// evaluator is given the model, whose methods may take the lock again.
std::unique_lock<std::recursive_mutex> FixtureModel::StateLock() const
{
    return std::unique_lock<std::recursive_mutex>(m_stateMutex);
}

// Gives the state that a statement may change. Outside a transaction that is the shared state
// itself, so changes count at once; inside one it is the session's copy, which Transaction
// publishes or drops. "#" selects the session's own temporary objects. No lock is taken here, so
// the caller must hold StateLock for as long as it uses the reference.
FixtureObjectState &FixtureModel::WorkingState(FixtureSession &session, const QString &database)
{
    if (!session.strict)
        session.strict = std::make_shared<FixtureStrictWork>();
    FixtureStrictWork &work = *session.strict;
    const QString k = database == QLatin1String("#") ? database : key(database);
    if (session.tranCount > 0) {
        auto it = work.changed.find(k);
        // The copy is made at the first use in a transaction; later calls get the same copy with
        // the changes made so far.
        if (it == work.changed.end())
            it = work.changed.emplace(k, k == QLatin1String("#") ? work.temp : m_states[k]).first;
        return it->second;
    }
    return k == QLatin1String("#") ? work.temp : m_states[k];
}

// Keeps a full copy of the changed states under the name. A name may be used again, and RollbackTo
// then takes the latest.
void FixtureModel::SaveTransaction(FixtureSession &session, const QString &name)
{
    if (!session.strict)
        session.strict = std::make_shared<FixtureStrictWork>();
    session.strict->savepoints.emplace_back(name, session.strict->changed);
}

// Puts back the copies saved under the name and returns false when there is no such savepoint. The
// transaction stays open and its count does not change.
bool FixtureModel::RollbackTo(FixtureSession &session, const QString &name)
{
    if (!session.strict)
        return false;
    auto &points = session.strict->savepoints;
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // States first touched after the savepoint go back to the committed ones.
        session.strict->changed = it->second;
        // base() of a reverse iterator points to the element after it, so only later savepoints
        // are removed. With A, B and C saved, going back to B drops C and keeps A and B, and B can
        // be used again.
        points.erase(it.base(), points.end());
        Record(session, QStringLiteral("rollback"), name);
        return true;
    }
    return false;
}

// Adds a rule while the model is in use; an empty database name means all databases. Added rules
// are tried before those of the script, in the order they were added. A bad pattern raises
// EFixtureError before anything is stored.
void FixtureModel::AddRule(const QString &database, const QString &pattern, std::vector<FixtureItem> items)
{
    FixtureRule rule;
    rule.source = pattern;
    rule.pattern = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                                   QRegularExpression::DotMatchesEverythingOption);
    if (!rule.pattern.isValid())
        throw EFixtureError(
            QStringLiteral("bad regular expression '%1': %2").arg(pattern, rule.pattern.errorString()));
    rule.items = std::move(items);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_addedRules[database.isEmpty() ? QStringLiteral("*") : key(database)].push_back(std::move(rule));
}

// Faults are tried in the order they were injected, and Answer fires at most one per batch.
void FixtureModel::InjectFault(FixtureFault fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back(std::move(fault));
}

void FixtureModel::ClearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

std::vector<FixtureJournalEntry> FixtureModel::Journal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

// An empty name selects the batches of all databases. A batch is listed under the database that
// was current before it ran, because Answer records it first; a USE therefore counts for the
// database it leaves.
QStringList FixtureModel::Batches(const QString &database) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList out;
    for (const FixtureJournalEntry &e : m_journal)
        if (e.kind == QLatin1String("batch") &&
            (database.isEmpty() || e.database.compare(database, Qt::CaseInsensitive) == 0))
            out << e.text;
    return out;
}

void FixtureModel::ClearJournal()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journal.clear();
}

// Entries recorded earlier are not written to the file afterwards. An empty path ends the writing.
void FixtureModel::SetJournalFile(const QString &path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_journalFile = path;
}

// Answers one batch by asking in turn: injected faults, the strict path, the single queries of a
// catalog batch, the rules and the built-in statements. When nothing fits, the answer ends with
// error 50000 naming the batch, so a missing rule shows as a failure and not as an empty result.
std::vector<FixtureItem> FixtureModel::Answer(FixtureSession &session, const QString &batch)
{
    // Counted and recorded before the faults are checked: the number a fault waits for includes
    // this batch, and a batch that fails by a fault is still in the journal.
    ++session.batches;
    Record(session, QStringLiteral("batch"), batch);
    const QString text = batch.trimmed();
    std::vector<FixtureItem> out;

    // Injected faults first. A fault meant for one query also fires on a
    // batch of several that holds it.
    bool anyFault = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        anyFault = !m_faults.empty();
    }
    // Split outside the lock: the splitter takes the state lock.
    const QStringList queriesOfBatch = anyFault ? SplitCatalogQueries(text) : QStringList();
    auto faultMatches = [&](const QRegularExpression &match) {
        if (match.match(text).hasMatch())
            return true;
        return queriesOfBatch.size() > 1 &&
               std::any_of(queriesOfBatch.begin(), queriesOfBatch.end(),
                           [&](const QString &query) { return match.match(query).hasMatch(); });
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            FixtureFault &f = *it;
            // A condition left unset, that is batch number 0, an empty database or an empty
            // pattern, does not restrict the fault.
            if (f.batchNumber > 0 && f.batchNumber != session.batches)
                continue;
            if (!f.database.isEmpty() && f.database.compare(session.database, Qt::CaseInsensitive) != 0)
                continue;
            if (!f.match.pattern().isEmpty() && !faultMatches(f.match))
                continue;
            // Copied because the erase below destroys the element that f refers to.
            const FixtureFault fired = f;
            // With `remaining` 2 the fault fires twice and is then removed. With 0 it stays until
            // ClearFaults.
            if (f.remaining > 0 && --f.remaining == 0)
                m_faults.erase(it);
            if (fired.kind == FixtureFault::Error)
                return {errorItem(fired.number, fired.severity, fired.state, fired.text)};
            FixtureItem item;
            if (fired.kind == FixtureFault::Drop) {
                item.kind = FixtureItem::Drop;
                return {item};
            }
            // A delay does not replace the answer: it becomes the first item and the normal answer
            // follows. The break is needed because the iterator is invalid after an erase.
            item.kind = FixtureItem::Delay;
            item.count = fired.delayMs;
            out.push_back(item);
            break;
        }
    }

    if (IsStrict(session.database))
        return AnswerStrict(session, text, std::move(out));

    // A batch of several catalog queries is answered query by query, each
    // by the rules that answer it alone.
    const QStringList queries = SplitCatalogQueries(text);
    if (queries.size() > 1) {
        AnswerQueries(session, text, queries, out);
        return out;
    }

    // Rules come before the built-in statements, so a script can give its own answer to something
    // like SELECT @@VERSION.
    if (AnswerByRules(session, text, out))
        return out;

    bool handled = false;
    std::vector<FixtureItem> builtIn = BuiltIn(session, text, &handled);
    if (handled) {
        out.insert(out.end(), builtIn.begin(), builtIn.end());
        return out;
    }
    out.push_back(
        errorItem(50000, 16, 1, QStringLiteral("The fixture has no rule for this batch: %1").arg(text)));
    return out;
}

// Answers a batch for a database with a state. The evaluator says which texts are catalog queries;
// without one, a text that starts with SELECT and has no INTO counts as a single query. `out` may
// already hold a delay from an injected fault, so answers are added behind it.
std::vector<FixtureItem> FixtureModel::AnswerStrict(FixtureSession &session, const QString &text,
                                                    std::vector<FixtureItem> out)
{
    // Catalog queries are answered by rules; the connect sequence and the
    // built-in statements as anywhere; every other batch by the state.
    std::shared_ptr<FixtureEvaluator> evaluator;
    {
        // The shared pointer is copied under the lock, so the evaluator stays alive through this
        // call even when SetEvaluator replaces it meanwhile.
        auto lock = StateLock();
        evaluator = m_evaluator;
        if (!session.strict)
            session.strict = std::make_shared<FixtureStrictWork>();
    }
    static const QRegularExpression plainSelect(QStringLiteral(R"(^SELECT\b(?!.*\bINTO\b))"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::DotMatchesEverythingOption);
    const QStringList queries =
        evaluator ? evaluator->CatalogQueries(text)
                  : (plainSelect.match(text).hasMatch() ? QStringList{text} : QStringList());
    const bool catalog = !queries.isEmpty();
    if (queries.size() > 1) {
        // A rule written for one query must not answer the whole batch.
        AnswerQueries(session, text, queries, out);
        return out;
    }
    // The rules are asked for catalog queries only, so a rule whose pattern happens to match
    // another statement cannot answer it here.
    if (catalog && AnswerByRules(session, text, out))
        return out;
    bool handled = false;
    std::vector<FixtureItem> builtIn = BuiltIn(session, text, &handled);
    if (handled) {
        out.insert(out.end(), builtIn.begin(), builtIn.end());
        return out;
    }
    // A catalog query that no rule answers is an error; it is not passed on to Evaluate.
    if (catalog) {
        out.push_back(
            errorItem(50000, 16, 1, QStringLiteral("The fixture has no rule for this batch: %1").arg(text)));
        return out;
    }
    if (!evaluator) {
        out.push_back(
            errorItem(50000, 16, 1,
                      QStringLiteral("The strict fixture has no evaluator for this batch: %1").arg(text)));
        return out;
    }
    // Held during the whole evaluation, so a session that takes the lock sees the shared state
    // before or after this batch, not in the middle of it.
    auto lock = StateLock();
    std::vector<FixtureItem> answer = evaluator->Evaluate(*this, session, text);
    out.insert(out.end(), answer.begin(), answer.end());
    return out;
}

namespace
{

// Guards the installed splitter, which is shared by all models of the process.
std::mutex g_splitterMutex;

// A local static is created at the first call, so the splitter exists whenever it is installed,
// even during the start of the program.
FixtureQuerySplitter &installedQuerySplitter()
{
    static FixtureQuerySplitter splitter;
    return splitter;
}

} // namespace

void SetFixtureQuerySplitter(FixtureQuerySplitter splitter)
{
    std::lock_guard<std::mutex> lock(g_splitterMutex);
    installedQuerySplitter() = std::move(splitter);
}

// Asks the model's evaluator, or without one the splitter of the process. With neither the list is
// empty, which Answer takes as "do not split". Both are copied under their locks and called after
// the locks are released, so they are free to take locks of their own.
QStringList FixtureModel::SplitCatalogQueries(const QString &text) const
{
    std::shared_ptr<FixtureEvaluator> evaluator;
    {
        auto lock = StateLock();
        evaluator = m_evaluator;
    }
    if (evaluator)
        return evaluator->CatalogQueries(text);
    FixtureQuerySplitter splitter;
    {
        std::lock_guard<std::mutex> lock(g_splitterMutex);
        splitter = installedQuerySplitter();
    }
    return splitter ? splitter(text) : QStringList();
}

// Answers the queries one by one and appends the answers in their order. A query that neither a
// rule nor a built-in statement answers adds an error item, and the queries after it are still
// answered.
void FixtureModel::AnswerQueries(FixtureSession &session, const QString &text, const QStringList &queries,
                                 std::vector<FixtureItem> &out)
{
    // A rule added by code for exactly this batch (a replay of what another
    // database answered to it) answers it whole.
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (const QString &database : {key(session.database), QStringLiteral("*")}) {
            const auto it = m_addedRules.find(database);
            if (it == m_addedRules.end())
                continue;
            for (const FixtureRule &r : it->second) {
                const QRegularExpressionMatch m = r.pattern.match(text);
                // The match must run from the first to the last character of the batch. A rule
                // that matches only a piece of it is left for the single queries below.
                if (m.hasMatch() && m.capturedStart() == 0 && m.capturedLength() == text.size()) {
                    out.insert(out.end(), r.items.begin(), r.items.end());
                    return;
                }
            }
        }
    }
    for (const QString &query : queries) {
        if (AnswerByRules(session, query, out))
            continue;
        bool handled = false;
        const std::vector<FixtureItem> answer = BuiltIn(session, query, &handled);
        if (handled) {
            out.insert(out.end(), answer.begin(), answer.end());
            continue;
        }
        out.push_back(
            errorItem(50000, 16, 1, QStringLiteral("The fixture has no rule for this query: %1").arg(query)));
    }
}

// Appends the items of the first matching rule and returns true. Rules are tried in four groups:
// added for the session's database, added for all, from the script for the database, from the
// script for all. Script rules change only while the script is loaded, so just the added ones are
// read under m_mutex.
bool FixtureModel::AnswerByRules(const FixtureSession &session, const QString &text,
                                 std::vector<FixtureItem> &out)
{
    auto tryRules = [&](const std::vector<FixtureRule> &rules) -> bool {
        for (const FixtureRule &r : rules) {
            if (r.pattern.match(text).hasMatch()) {
                out.insert(out.end(), r.items.begin(), r.items.end());
                return true;
            }
        }
        return false;
    };
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto dbIt = m_addedRules.find(key(session.database));
        if (dbIt != m_addedRules.end() && tryRules(dbIt->second))
            return true;
        const auto allIt = m_addedRules.find(QStringLiteral("*"));
        if (allIt != m_addedRules.end() && tryRules(allIt->second))
            return true;
    }
    const auto dbIt = m_rules.find(key(session.database));
    if (dbIt != m_rules.end() && tryRules(dbIt->second))
        return true;
    const auto allIt = m_rules.find(QStringLiteral("*"));
    return allIt != m_rules.end() && tryRules(allIt->second);
}

// Evaluates one expression of a SELECT that reads no table and sets its type. An empty optional is
// a SQL NULL, so an expression that is not known needs another sign: it gives a marker text that
// starts with character 1, which BuiltIn compares against.
std::optional<QString> FixtureModel::BuiltInValue(const FixtureSession &session, const QString &expression,
                                                  FixtureType *type) const
{
    const QString e = expression.trimmed();
    const QString lower = e.toLower();
    *type = nvarcharType(128);
    if (lower == QLatin1String("@@version")) {
        *type = nvarcharType(300);
        return VersionText();
    }
    if (lower == QLatin1String("user") || lower == QLatin1String("user_name()") ||
        lower == QLatin1String("current_user"))
        return QStringLiteral("dbo");
    if (lower == QLatin1String("system_user") || lower == QLatin1String("suser_sname()"))
        return session.login;
    if (lower == QLatin1String("db_name()"))
        return session.database;
    if (lower == QLatin1String("schema_name()"))
        return QStringLiteral("dbo");
    if (lower == QLatin1String("host_name()"))
        return QStringLiteral("CLIENT");
    if (lower == QLatin1String("@@servername"))
        return m_machine;
    if (lower == QLatin1String("@@spid") || lower == QLatin1String("@@trancount")) {
        type->base = FixtureType::Int;
        // 50 is added because SQL Server uses the numbers up to 50 for its own sessions.
        return QString::number(lower == QLatin1String("@@spid") ? 50 + session.id : session.tranCount);
    }
    // Matched against the lower-cased text, so the property names compared below must be written
    // in lower case.
    static const QRegularExpression prop(QStringLiteral(R"(^serverproperty\s*\(\s*n?'([^']*)'\s*\)$)"));
    const auto m = prop.match(lower);
    if (m.hasMatch()) {
        type->base = FixtureType::SqlVariant;
        const QString name = m.captured(1);
        const auto it = m_properties.find(key(name));
        // A property from the script wins over the values below, and the word NULL as its value
        // makes it a SQL NULL.
        if (it != m_properties.end())
            return it->second.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0
                       ? std::nullopt
                       : std::optional(it->second);
        if (name == QLatin1String("productversion"))
            return ProductVersion();
        if (name == QLatin1String("machinename") || name == QLatin1String("servername"))
            return m_machine;
        if (name == QLatin1String("instancename"))
            return std::nullopt;
        if (name == QLatin1String("productlevel"))
            return QStringLiteral("RTM");
        if (name == QLatin1String("edition"))
            return QStringLiteral("Developer Edition");
        if (name == QLatin1String("collation"))
            return QStringLiteral("SQL_Latin1_General_CP1_CI_AS");
        if (name == QLatin1String("engineedition"))
            return QStringLiteral("3");
        // Covers the yes-or-no properties, such as IsClustered, with "no".
        if (name.startsWith(QLatin1String("is")))
            return QStringLiteral("0");
        // An unknown property is NULL, as the server's function gives it, and so does not make the
        // whole SELECT unhandled.
        return std::nullopt;
    }
    static const QRegularExpression number(QStringLiteral(R"(^-?\d+$)"));
    if (number.match(e).hasMatch()) {
        type->base = FixtureType::Int;
        return e;
    }
    // Matched against the original text, so the literal keeps its case. A doubled quote stands for
    // one: 'it''s' gives it's.
    static const QRegularExpression literal(QStringLiteral(R"(^N?'((?:[^']|'')*)'$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto lm = literal.match(e);
    if (lm.hasMatch())
        return lm.captured(1).replace(QLatin1String("''"), QLatin1String("'"));
    *type = FixtureType();
    return QStringLiteral("\x01unknown");
}

// Answers the statements that need no rule: USE, SET, transactions, xp_msver and SELECT of
// built-in values. Each pattern must cover the whole text. *handled tells an empty answer from no
// answer, since a SET is handled without producing an item. USE and the transaction statements
// also change the session.
std::vector<FixtureItem> FixtureModel::BuiltIn(FixtureSession &session, const QString &text, bool *handled)
{
    *handled = true;
    std::vector<FixtureItem> out;
    const auto opt =
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;

    // USE database
    static const QRegularExpression useRe(
        QStringLiteral(R"re(^USE\s+(\[((?:[^\]]|\]\])*)\]|"([^"]*)"|(\S+?))\s*;?$)re"), opt);
    auto m = useRe.match(text);
    if (m.hasMatch()) {
        // Group 2 is the name in brackets, 3 the name in quotes and 4 the plain one. isNull finds
        // the group that did not take part in the match; inside brackets "]]" stands for "]".
        QString db = m.captured(2).isNull() ? (m.captured(3).isNull() ? m.captured(4) : m.captured(3))
                                            : m.captured(2).replace(QLatin1String("]]"), QLatin1String("]"));
        if (!HasDatabase(db)) {
            out.push_back(
                errorItem(911, 16, 1,
                          QStringLiteral("Database '%1' does not exist. Make sure that the name is entered "
                                         "correctly.")
                              .arg(db)));
            return out;
        }
        for (const QString &d : m_databaseNames)
            if (d.compare(db, Qt::CaseInsensitive) == 0)
                db = d;
        FixtureItem env;
        env.kind = FixtureItem::EnvDatabase;
        env.text = db;
        // Has to be read before the next line changes the session.
        env.oldText = session.database;
        session.database = db;
        out.push_back(env);
        // Severity 10 makes the message informational: SqlStateFor gives it 01000, and IsInfo
        // accepts that.
        FixtureItem msg = errorItem(5701, 10, 2, QStringLiteral("Changed database context to '%1'.").arg(db));
        msg.kind = FixtureItem::Message;
        out.push_back(msg);
        return out;
    }

    // SET options, one or several.
    static const QRegularExpression setRe(QStringLiteral(R"(^(SET\s+[^;\r\n]+(;|\s)*)+$)"), opt);
    if (setRe.match(text).hasMatch()) {
        // Without strict work the options are accepted and forgotten. With it they are kept, and a
        // text that KeepFixtureSetOptions refuses is reported as not handled.
        if (session.strict && !KeepFixtureSetOptions(*session.strict, text)) {
            *handled = false;
            return {};
        }
        return out;
    }

    // Transactions written as SQL.
    static const QRegularExpression tranRe(
        QStringLiteral(
            R"(^(?:IF\s+@@TRANCOUNT\s*>\s*0\s+)?(BEGIN\s+TRAN(?:SACTION)?|COMMIT(?:\s+(?:TRAN(?:SACTION)?|WORK))?|ROLLBACK(?:\s+(?:TRAN(?:SACTION)?|WORK))?)\s*;?\s*(BEGIN\s+TRAN(?:SACTION)?)?\s*;?$)"),
        opt);
    m = tranRe.match(text);
    if (m.hasMatch()) {
        // The first letter is enough to tell BEGIN, COMMIT and ROLLBACK apart. A BEGIN TRAN behind
        // the verb is group 2, so "COMMIT; BEGIN TRAN" gives two items, one that ends a
        // transaction and one that starts the next.
        const QString verb = m.captured(1).left(1).toUpper();
        FixtureItem item;
        if (verb == QLatin1String("B")) {
            item.kind = FixtureItem::TranBegin;
            Transaction(session, QStringLiteral("begin"));
        } else if (verb == QLatin1String("C")) {
            item.kind = FixtureItem::TranCommit;
            Transaction(session, QStringLiteral("commit"));
        } else {
            item.kind = FixtureItem::TranRollback;
            Transaction(session, QStringLiteral("rollback"));
        }
        out.push_back(item);
        if (!m.captured(2).isEmpty()) {
            FixtureItem again;
            again.kind = FixtureItem::TranBegin;
            Transaction(session, QStringLiteral("begin"));
            out.push_back(again);
        }
        return out;
    }

    // The version probe.
    static const QRegularExpression msverRe(
        QStringLiteral(R"(^EXEC(?:UTE)?\s+(?:master\.(?:dbo)?\.)?xp_msver\s*;?$)"), opt);
    if (msverRe.match(text).hasMatch()) {
        auto set = std::make_shared<FixtureResultSet>();
        FixtureType small;
        small.base = FixtureType::SmallInt;
        FixtureType intType;
        intType.base = FixtureType::Int;
        set->columns = {{QStringLiteral("Index"), small, true},
                        {QStringLiteral("Name"), nvarcharType(128), true},
                        {QStringLiteral("Internal_Value"), intType, true},
                        {QStringLiteral("Character_Value"), nvarcharType(255), true}};
        std::map<QString, QString> facts = {
            {QStringLiteral("ProductName"), QStringLiteral("Microsoft SQL Server")},
            {QStringLiteral("ProductVersion"), ProductVersion()},
            {QStringLiteral("Language"), QStringLiteral("English (United States)")},
            {QStringLiteral("Platform"), QStringLiteral("NT x64")},
            {QStringLiteral("CompanyName"), QStringLiteral("Microsoft Corporation")},
            {QStringLiteral("FileDescription"), QStringLiteral("SQL Server Windows NT")},
            {QStringLiteral("InternalName"), QStringLiteral("SQLSERVR")},
            {QStringLiteral("OriginalFilename"), QStringLiteral("SQLSERVR.EXE")},
            {QStringLiteral("WindowsVersion"), QLatin1String(factsFor(m_major).windowsVersion)},
            {QStringLiteral("ProcessorCount"), QStringLiteral("4")},
            {QStringLiteral("PhysicalMemory"), QStringLiteral("8192")},
        };
        // Facts of the script replace the defaults of the same spelling and add new ones.
        for (const auto &[k, v] : m_facts)
            facts[k] = v;
        static const char *const order[] = {"ProductName",    "ProductVersion",   "Language",
                                            "Platform",       "CompanyName",      "FileDescription",
                                            "InternalName",   "OriginalFilename", "WindowsVersion",
                                            "ProcessorCount", "PhysicalMemory"};
        int index = 1;
        auto addRow = [&](const QString &name, const QString &value) {
            // Internal_Value repeats a numeric value. For ProductVersion it is major * 65536 +
            // minor: 10.50.1600.1 gives 10 * 65536 + 50 = 655410. For other text it is NULL.
            QString internal = QStringLiteral("NULL");
            bool isNumber = false;
            value.toInt(&isNumber);
            if (isNumber)
                internal = value;
            else if (name == QLatin1String("ProductVersion"))
                internal = QString::number(value.section(QLatin1Char('.'), 0, 0).toInt() * 65536 +
                                           value.section(QLatin1Char('.'), 1, 1).toInt());
            FixtureRow row;
            row.values = {QString::number(index++), name,
                          internal == QLatin1String("NULL") ? std::nullopt : std::optional(internal), value};
            set->rows.push_back(row);
        };
        for (const char *name : order) {
            const auto it = facts.find(QLatin1String(name));
            if (it != facts.end()) {
                addRow(it->first, it->second);
                // Facts already written are removed, so the loop below adds only those that the
                // fixed order does not name. The erase must come after addRow, which reads the
                // entry.
                facts.erase(it);
            }
        }
        for (const auto &[k, v] : facts)
            addRow(k, v);
        FixtureItem item;
        item.kind = FixtureItem::ResultSet;
        item.resultSet = set;
        out.push_back(item);
        return out;
    }

    // SELECT of built-in values: SELECT @@VERSION, SERVERPROPERTY('x') AS y, ...
    static const QRegularExpression selectRe(QStringLiteral(R"(^SELECT\s+(.*?)\s*;?$)"), opt);
    m = selectRe.match(text);
    if (m.hasMatch() &&
        !QRegularExpression(QStringLiteral(R"(\bFROM\b)"), opt).match(m.captured(1)).hasMatch()) {
        // Split the list at commas outside quotes and parentheses.
        const QString list = m.captured(1);
        QStringList parts;
        int depth = 0;
        bool quoted = false;
        qsizetype start = 0;
        // A doubled quote inside a literal flips `quoted` twice and so needs no case of its own.
        // The list "'a,b', DB_NAME()" is split into two parts, at the second comma only.
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QChar c = list.at(i);
            if (c == QLatin1Char('\''))
                quoted = !quoted;
            else if (!quoted && c == QLatin1Char('('))
                ++depth;
            else if (!quoted && c == QLatin1Char(')'))
                --depth;
            else if (!quoted && depth == 0 && c == QLatin1Char(',')) {
                parts << list.mid(start, i - start);
                start = i + 1;
            }
        }
        parts << list.mid(start);
        auto set = std::make_shared<FixtureResultSet>();
        FixtureRow row;
        static const QRegularExpression aliasRe(
            QStringLiteral(R"(^(.*?)(?:\s+AS)?\s+(\[[^\]]+\]|[A-Za-z_][A-Za-z0-9_]*)$)"), opt);
        for (const QString &part : parts) {
            QString expr = part.trimmed();
            QString alias;
            FixtureType type;
            // The whole part is tried first, and only an unknown one is divided into expression
            // and alias: "@@VERSION AS v" is unknown as a whole, then gives @@VERSION with the
            // alias v. Without an alias the column name stays empty.
            std::optional<QString> value = BuiltInValue(session, expr, &type);
            if (value && *value == QLatin1String("\x01unknown")) {
                const auto am = aliasRe.match(expr);
                if (am.hasMatch()) {
                    expr = am.captured(1).trimmed();
                    alias = am.captured(2);
                    if (alias.startsWith(QLatin1Char('[')))
                        alias = alias.mid(1, alias.size() - 2);
                    value = BuiltInValue(session, expr, &type);
                }
            }
            // One unknown expression gives up the whole SELECT; the columns built so far are
            // dropped.
            if (value && *value == QLatin1String("\x01unknown")) {
                *handled = false;
                return {};
            }
            const QString lower = expr.toLower();
            // Major version 7 does not have SERVERPROPERTY, and versions below 9 do not have
            // SCHEMA_NAME. *handled stays true here, so the error is the answer to the batch.
            if (m_major < 8 && lower.startsWith(QLatin1String("serverproperty")))
                return {errorItem(195, 15, 10,
                                  QStringLiteral("'SERVERPROPERTY' is not a recognized function name."))};
            if (m_major < 9 && lower.startsWith(QLatin1String("schema_name")))
                return {errorItem(195, 15, 10,
                                  QStringLiteral("'SCHEMA_NAME' is not a recognized function name."))};
            set->columns.push_back({alias, type, true});
            row.values.push_back(value);
        }
        set->rows.push_back(row);
        FixtureItem item;
        item.kind = FixtureItem::ResultSet;
        item.resultSet = set;
        out.push_back(item);
        return out;
    }

    *handled = false;
    return {};
}

// ---------------------------------------------------------------------------
// In-memory connection

FixtureConnection::FixtureConnection(std::shared_ptr<FixtureModel> model, DbConnectionSettings settings)
    : m_model(std::move(model)), m_settings(std::move(settings)),
      m_commandTimeout(m_settings.commandTimeoutSec)
{
}

// Maps an error number to the SQLSTATE that a driver reports, which EDbError and DbDiagnostic
// test: 18456 gives 28000, the state of a refused login. Numbers not listed go by severity: up to
// 10 they get 01000, which reads as information, above that 42000.
QString FixtureConnection::SqlStateFor(int number, int severity)
{
    switch (number) {
    case 208:
        return QStringLiteral("42S02");
    case 207:
        return QStringLiteral("42S22");
    case 2714:
        return QStringLiteral("42S01");
    case 18456:
        return QStringLiteral("28000");
    case 4060:
        return QStringLiteral("08004");
    case 2627:
    case 2601:
    case 547:
        return QStringLiteral("23000");
    default:
        break;
    }
    return severity <= 10 ? QStringLiteral("01000") : QStringLiteral("42000");
}

namespace
{

// Turns an item of the model into a diagnostic record. The line is 1 for each item, whatever the
// batch looks like.
DbDiagnostic diagOf(const FixtureItem &item, const QString &server)
{
    DbDiagnostic d;
    d.sqlState = FixtureConnection::SqlStateFor(item.number, item.severity);
    d.nativeError = item.number;
    d.severity = item.severity;
    d.state = item.state;
    d.line = 1;
    d.text = item.text;
    d.server = server;
    return d;
}

// For failures that arise in the connection and not in an answer of the server, so number,
// severity and state keep their zeros.
DbDiagnostic simpleDiag(const char *state, const QString &text)
{
    DbDiagnostic d;
    d.sqlState = QString::fromLatin1(state);
    d.text = text;
    return d;
}

} // namespace

// Logs in to the model with the current settings; on an open connection it does nothing. A refused
// login raises EDbError and leaves the connection closed.
void FixtureConnection::Open()
{
    if (m_open)
        return;
    // A new session, so the transaction count, batch number and strict work of an earlier opening
    // do not carry over.
    m_session = FixtureSession();
    // The TDS version the settings ask for, as a driver would send it.
    static const QRegularExpression tds(QStringLiteral("^7\\.([0-4])$"));
    // Only "7.0" to "7.4" are taken over. With other text, empty text included, the session keeps
    // the version it starts with.
    const QRegularExpressionMatch m = tds.match(m_settings.tdsVersion.trimmed());
    if (m.hasMatch())
        m_session.tdsVersion = 0x70 + m.captured(1).toInt();
    const std::optional<FixtureItem> refused =
        m_model->Login(m_session, m_settings.login, m_settings.password, m_settings.database);
    if (refused)
        throw EDbError({diagOf(*refused, m_model->ServerName())});
    m_open = true;
    m_inTransaction = false;
    // Each Open returns to the timeout of the settings.
    m_commandTimeout = m_settings.commandTimeoutSec;
}

// Only a transaction started with BeginTransaction gets a rollback entry in the journal. One
// started by a SQL batch ends in EndSession, which clears the count and drops the uncommitted
// changes.
void FixtureConnection::Close()
{
    if (!m_open)
        return;
    if (m_inTransaction)
        m_model->Transaction(m_session, QStringLiteral("rollback"));
    m_model->EndSession(m_session);
    m_inTransaction = false;
    m_open = false;
}

// Asks the model once and then plays the items in order. Errors are collected and raised after the
// last item, so the exception carries the messages and errors of the whole batch, and result sets
// already built are dropped with it. A cancel, a timeout and a lost link raise at once. Changes
// that the model made to the session remain when the batch fails.
DbBatchResult FixtureConnection::Execute(const QString &sql)
{
    if (!m_open)
        throw EDbError({simpleDiag("08003", QStringLiteral("Connection is not open."))});
    {
        // A Cancel that came before this batch must not stop it. One that comes from here on is
        // noticed at a Delay item.
        std::lock_guard<std::mutex> lock(m_cancelMutex);
        m_cancelled = false;
    }
    const std::vector<FixtureItem> items = m_model->Answer(m_session, sql);
    const int tdsVersion = FixtureTdsVersion(m_settings.tdsVersion);
    DbBatchResult result;
    std::vector<DbDiagnostic> all;
    bool failed = false;
    for (const FixtureItem &item : items) {
        switch (item.kind) {
        case FixtureItem::ResultSet:
            result.resultSets.push_back(ToResultSet(*item.resultSet, tdsVersion));
            break;
        case FixtureItem::RowCount:
            result.rowCounts.push_back(item.count);
            // -1 means that no count has come yet and must not enter the sum: counts of 3 and 2
            // give 3 and then 5.
            result.rowsAffected = (result.rowsAffected < 0 ? 0 : result.rowsAffected) + item.count;
            break;
        case FixtureItem::Message: {
            DbDiagnostic d = diagOf(item, m_model->ServerName());
            // Kept twice: in the result for a batch that succeeds, and in `all` for the exception
            // when an error comes before or after it.
            result.messages.push_back(d);
            all.push_back(d);
            break;
        }
        case FixtureItem::Error:
            all.push_back(diagOf(item, m_model->ServerName()));
            failed = true;
            break;
        case FixtureItem::Delay: {
            std::unique_lock<std::mutex> lock(m_cancelMutex);
            // The wait lasts for the delay or the command timeout, whichever is shorter. With a
            // timeout of 30 seconds and a delay of 45,000 ms it ends after 30,000 ms and the batch
            // times out below. A timeout of 0 means no limit, so the limit is the delay itself.
            const qint64 limit = m_commandTimeout > 0 ? qint64(m_commandTimeout) * 1000 : item.count;
            // wait_for releases m_cancelMutex while it waits, so Cancel can set the flag. It
            // returns the value of the flag, so a wake-up without a cancel goes on waiting, and a
            // cancel made before the wait ends it at once.
            const bool woke = m_cancelCv.wait_for(lock, std::chrono::milliseconds(qMin(item.count, limit)),
                                                  [&] { return m_cancelled; });
            if (woke) {
                // Attention is the TDS signal by which a client stops a running batch; the journal
                // notes it for a cancel and for a timeout.
                m_model->Note(m_session, QStringLiteral("attention"), QString());
                throw EDbError({simpleDiag("HY008", QStringLiteral("Operation canceled"))});
            }
            if (item.count > limit) {
                m_model->Note(m_session, QStringLiteral("attention"), QString());
                throw EDbError({simpleDiag("HYT00", QStringLiteral("Query timeout expired"))});
            }
            break;
        }
        case FixtureItem::Drop:
            // The session ends without a rollback entry, and the items after the drop are not
            // delivered. The flags are cleared before the throw, so IsOpen is right in the handler
            // and Open can start a new session.
            m_model->EndSession(m_session);
            m_open = false;
            m_inTransaction = false;
            throw EDbError({simpleDiag("08S01", QStringLiteral("Communication link failure"))});
        // Items about a changed database or a transaction need no work here, because the model
        // updated the session when it made them.
        default:
            break;
        }
    }
    if (failed)
        throw EDbError(all);
    return result;
}

// Touches only the flag and the condition variable, under their own mutex, so another thread can
// call it while Execute waits. A batch without a Delay item runs to its end.
void FixtureConnection::Cancel()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_cancelled = true;
    m_cancelCv.notify_all();
}

// m_inTransaction follows only transactions started here. The count in the session is separate:
// BEGIN TRAN sent through Execute raises that count and leaves this flag alone.
void FixtureConnection::BeginTransaction()
{
    if (!m_open)
        throw EDbError({simpleDiag("08003", QStringLiteral("Connection is not open."))});
    if (m_inTransaction)
        throw EDbError(QStringLiteral("A transaction is already active on this connection."));
    m_model->Transaction(m_session, QStringLiteral("begin"));
    m_inTransaction = true;
}

// m_open needs no test of its own, because Close and a dropped link clear m_inTransaction; the
// same holds for Rollback.
void FixtureConnection::Commit()
{
    if (!m_inTransaction)
        throw EDbError(QStringLiteral("No transaction is active on this connection."));
    m_model->Transaction(m_session, QStringLiteral("commit"));
    m_inTransaction = false;
}

// Ends the model's transaction at any depth, whereas a commit in a session with strict work only
// lowers a count above 1.
void FixtureConnection::Rollback()
{
    if (!m_inTransaction)
        throw EDbError(QStringLiteral("No transaction is active on this connection."));
    m_model->Transaction(m_session, QStringLiteral("rollback"));
    m_inTransaction = false;
}

} // namespace kv
