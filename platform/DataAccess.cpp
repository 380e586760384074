/*
 * Holds query results by column, explains database errors, builds ODBC connection strings and runs
 * simple queries over a connection. Each result column keeps its rows in a typed vector plus a
 * null mark per row; a row is first appended as NULLs and the setters then overwrite its last
 * cell, while the readers convert from the stored form on request. Columns therefore have to be
 * added before rows, and the setters work on the newest row alone. Settings are rendered once for
 * connecting and once, with passwords masked, for display. The connection helpers build on
 * Execute, and a replaceable factory guarded by a mutex decides which connection class is created.
 */
#include "platform/DataAccess.h"

#include "platform/OdbcConnection.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace kv
{

// Covers narrow and wide character types alike; IsWideText picks out the wide ones.
bool DbSqlType::IsText(int t)
{
    switch (t) {
    case Char:
    case VarChar:
    case LongVarChar:
    case WChar:
    case WVarChar:
    case WLongVarChar:
        return true;
    default:
        return false;
    }
}

bool DbSqlType::IsWideText(int t)
{
    return t == WChar || t == WVarChar || t == WLongVarChar;
}

// ---------------------------------------------------------------------------
// Result sets

struct DbResultSet::ColumnData {
    // Set once by AddColumn and decides which of the vectors below is in use. The vector in use
    // and `nulls` have one entry a row, so a row number indexes both.
    Storage storage = Storage::Text;
    // Text given as whole strings (a fetch that decoded each value, an
    // in-memory answer) is kept as those strings, one a row, their data
    // shared rather than copied; text given as characters goes back to back.
    bool strings = false;
    std::vector<qint64> ints;     // Int, DateTime
    std::vector<double> floats;   // Float
    std::vector<char16_t> text;   // Text: all values back to back
    std::vector<QString> values;  // Text kept as strings: one a row
    QByteArray bytes;             // Binary: all values back to back
    // The values "ab", NULL, "cde" give the text "abcde" and the ends 2, 2, 5: row 2 spans 2 to 5,
    // and the NULL row has zero length. An empty value looks the same as NULL here, so `nulls` has
    // to tell them apart.
    std::vector<qsizetype> ends;  // Text, Binary: end of each row's value
    std::vector<quint8> nulls;

    // A value begins where the previous row's value ended; row 0 has no predecessor and begins at
    // 0.
    qsizetype Start(qsizetype row) const { return row == 0 ? 0 : ends[size_t(row - 1)]; }
    // Adds a placeholder beside the null mark so that the vectors stay equally long. The setters
    // rely on this: they overwrite back() and clear the mark.
    void AppendNull()
    {
        nulls.push_back(1);
        switch (storage) {
        case Storage::Int:
        case Storage::DateTime:
            ints.push_back(0);
            break;
        case Storage::Float:
            floats.push_back(0);
            break;
        case Storage::Text:
            if (strings)
                values.emplace_back();
            else
                ends.push_back(qsizetype(text.size()));
            break;
        case Storage::Binary:
            ends.push_back(bytes.size());
            break;
        }
    }
    // Completes a row that stopped short: what the row's values did not
    // reach is NULL.
    void PadTo(qsizetype rows)
    {
        // Sizes are raised to `rows` and never lowered, so a column that already took its value
        // for the row is left alone.
        const size_t n = size_t(rows);
        switch (storage) {
        case Storage::Int:
        case Storage::DateTime:
            ints.resize(std::max(ints.size(), n));
            break;
        case Storage::Float:
            floats.resize(std::max(floats.size(), n));
            break;
        case Storage::Text:
            if (strings)
                values.resize(std::max(values.size(), n));
            else
                while (ends.size() < n)
                    ends.push_back(qsizetype(text.size()));
            break;
        case Storage::Binary:
            while (ends.size() < n)
                ends.push_back(bytes.size());
            break;
        }
        // New marks are 1, so a value that was stored without its mark reads as NULL.
        nulls.resize(std::max(nulls.size(), n), 1);
    }
    // A text column that holds no characters yet turns to whole strings:
    // every row so far is NULL or empty.
    void KeepStrings()
    {
        // Taking over the capacity of `ends` keeps the room that Reserve() made. Rows that were
        // empty but not NULL stay so, because `nulls` is untouched and their new strings are
        // empty.
        values.reserve(ends.capacity());
        values.resize(ends.size());
        ends = {};
        strings = true;
    }
};

namespace
{

// Ticks are 100 ns units: 86400 seconds times 10,000,000. A stored tick count is the Julian day
// times this number plus the ticks since midnight.
constexpr qint64 kTicksPerDay = 864000000000LL;
constexpr qint64 kTicksPerMs = 10000;

QString trimRight(const QString &s)
{
    // Drops every trailing character up to code 32, control characters as well as blanks, and
    // leaves leading ones in place. Text with nothing to drop is returned as the same shared
    // string.
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).unicode() <= 32)
        --n;
    return n == s.size() ? s : s.left(n);
}

QString hexText(const QByteArray &b)
{
    return QStringLiteral("0x") + QString::fromLatin1(b.toHex().toUpper());
}

QDateTime ticksToDateTime(qint64 ticks)
{
    // Undoes TicksFromParts. What is finer than a millisecond is cut off, not rounded: 1234567
    // ticks past midnight give 123 ms.
    const qint64 day = ticks / kTicksPerDay;
    const qint64 rest = ticks % kTicksPerDay;
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(rest / kTicksPerMs)),
                     Qt::UTC);
}

QString dateTimeText(qint64 ticks)
{
    // The format is the first one parseDateTime tries, so text written here can be read back to
    // the millisecond.
    return ticksToDateTime(ticks).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Digits with an optional minus and no blanks, short enough not to
// overflow: the common form, read without the general conversion.
bool parsePlainInteger(const QString &text, qint64 *value)
{
    const qsizetype n = text.size();
    const QChar *p = text.constData();
    qsizetype i = n > 0 && p[0] == QLatin1Char('-') ? 1 : 0;
    // Rejects empty text and a lone minus. Eighteen digits reach at most 999999999999999999, which
    // fits in 64 bits, so the loop needs no overflow check. False does not mean that the text is
    // no number: the caller then tries the general conversion, which also takes blanks, a plus
    // sign or 19 digits.
    if (i == n || n - i > 18)
        return false;
    qint64 v = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    *value = p[0] == QLatin1Char('-') ? -v : v;
    return true;
}

bool parseBool(const QString &text, bool *ok)
{
    // Answers the usual one-character form without trimming or comparing strings.
    if (text.size() == 1 && (text.at(0) == QLatin1Char('0') || text.at(0) == QLatin1Char('1'))) {
        *ok = true;
        return text.at(0) == QLatin1Char('1');
    }
    const QString t = text.trimmed();
    *ok = true;
    if (t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    *ok = false;
    // The returned false has no meaning here; `ok` tells an unreadable text from a real false.
    return false;
}

QDateTime parseDateTime(const QString &text)
{
    const QString t = text.trimmed();
    static const char *const formats[] = {"yyyy-MM-dd hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss",
                                          "yyyy-MM-ddThh:mm:ss.zzz", "yyyy-MM-ddThh:mm:ss",
                                          "yyyy-MM-dd hh:mm",        "yyyy-MM-dd"};
    // The formats are tried in order and have to match the whole text, so a longer fraction fails
    // all of them and is handled below.
    for (const char *f : formats) {
        QDateTime dt = QDateTime::fromString(t, QLatin1String(f));
        if (dt.isValid()) {
            // Relabels the parsed clock reading as UTC without shifting it, so 10:00 in the text
            // stays 10:00 whatever the local time zone is.
            dt.setTimeSpec(Qt::UTC);
            return dt;
        }
    }
    // Longer fractions (datetime2): keep the milliseconds.
    const qsizetype dot = t.indexOf(QLatin1Char('.'));
    // For "2024-01-02 03:04:05.1234567" the dot is at 19 and the length is 27, so the first 23
    // characters are parsed: "2024-01-02 03:04:05.123". The remaining digits are dropped without
    // rounding.
    if (dot > 0 && t.size() > dot + 4) {
        QDateTime dt = QDateTime::fromString(t.left(dot + 4), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
        if (dt.isValid()) {
            dt.setTimeSpec(Qt::UTC);
            return dt;
        }
    }
    return QDateTime();
}

} // namespace

// These are defaulted here and not in the class because destroying the column pointers needs the
// complete ColumnData, which is defined in this file.
DbResultSet::DbResultSet() = default;
DbResultSet::DbResultSet(DbResultSet &&) noexcept = default;
DbResultSet &DbResultSet::operator=(DbResultSet &&) noexcept = default;
DbResultSet::~DbResultSet() = default;

DbResultSet::DbResultSet(const DbResultSet &other)
    : m_columns(other.m_columns), m_rowCount(other.m_rowCount), m_index(other.m_index),
      m_askedIndex(other.m_askedIndex)
{
    // The columns are held by unique_ptr, so each one is cloned; later changes to either set do
    // not show in the other.
    m_data.reserve(other.m_data.size());
    for (const auto &d : other.m_data)
        m_data.push_back(std::make_unique<ColumnData>(*d));
}

DbResultSet &DbResultSet::operator=(const DbResultSet &other)
{
    if (this != &other) {
        // The full copy is made before anything is replaced, so if copying throws, this set keeps
        // its old content.
        DbResultSet copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const DbColumn &DbResultSet::Column(int column) const
{
    if (column < 0 || column >= ColumnCount())
        throw EDbConversionError(
            QStringLiteral("Column index %1 out of range (0..%2).").arg(column).arg(ColumnCount() - 1));
    return m_columns[size_t(column)];
}

int DbResultSet::ColumnIndex(const QString &name) const
{
    // A load asks for the same few names on every row: the answer to a name
    // as asked is kept, so that only a new spelling is case-folded.
    if (const auto asked = m_askedIndex.constFind(name); asked != m_askedIndex.cend())
        return *asked;
    // The case-folded index is built on the first lookup and emptied by AddColumn. Both maps are
    // filled although the method is const.
    if (m_index.isEmpty() && !m_columns.empty()) {
        // First column of a name wins, as in a field lookup.
        for (int i = ColumnCount() - 1; i >= 0; --i)
            m_index.insert(m_columns[size_t(i)].name.toCaseFolded(), i);
    }
    const int index = m_index.value(name.toCaseFolded(), -1);
    // A miss is remembered as -1 too, so asking for an absent column on every row stays cheap.
    m_askedIndex.insert(name, index);
    return index;
}

int DbResultSet::RequireColumn(const QString &name) const
{
    const int i = ColumnIndex(name);
    if (i < 0)
        throw EDbConversionError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

DbResultSet::Storage DbResultSet::ColumnStorage(int column) const
{
    // Called for its range check alone; it throws before the unchecked access below.
    Column(column);
    return m_data[size_t(column)]->storage;
}

DbResultSet::Storage DbResultSet::StorageFor(int sqlType)
{
    switch (sqlType) {
    case DbSqlType::Integer:
    case DbSqlType::SmallInt:
    case DbSqlType::TinyInt:
    case DbSqlType::BigInt:
    case DbSqlType::Bit:
        return Storage::Int;
    case DbSqlType::Float:
    case DbSqlType::Real:
    case DbSqlType::Double:
        return Storage::Float;
    case DbSqlType::DateTime:
    case DbSqlType::Date:
        return Storage::DateTime;
    case DbSqlType::Binary:
    case DbSqlType::VarBinary:
    case DbSqlType::LongVarBinary:
        return Storage::Binary;
    default:
        // A type not listed above is kept as text, so its digits are not altered by a conversion
        // to double, and AsDecimal can hand them out as they came.
        return Storage::Text;
    }
}

// Grows m_columns and m_data together, as one column number indexes both. No cells are made for
// rows that already exist, so a column belongs before the first AppendRow. The cached names are
// dropped because an earlier miss may now be a hit.
int DbResultSet::AddColumn(const DbColumn &column, Storage storage)
{
    m_columns.push_back(column);
    auto d = std::make_unique<ColumnData>();
    d->storage = storage;
    m_data.push_back(std::move(d));
    m_index.clear();
    m_askedIndex.clear();
    return ColumnCount() - 1;
}

// Makes room without adding rows. For packed text and binary columns this covers the row ends but
// not the characters or bytes, whose total is not known from the row count.
void DbResultSet::Reserve(qsizetype rows)
{
    for (auto &d : m_data) {
        d->nulls.reserve(size_t(rows));
        switch (d->storage) {
        case Storage::Int:
        case Storage::DateTime:
            d->ints.reserve(size_t(rows));
            break;
        case Storage::Float:
            d->floats.reserve(size_t(rows));
            break;
        case Storage::Text:
            if (d->strings)
                d->values.reserve(size_t(rows));
            else
                d->ends.reserve(size_t(rows));
            break;
        case Storage::Binary:
            d->ends.reserve(size_t(rows));
            break;
        }
    }
}

qsizetype DbResultSet::AppendRow()
{
    // A column without a later Set call simply stays NULL in this row.
    for (auto &d : m_data)
        d->AppendNull();
    return m_rowCount++;
}

qsizetype DbResultSet::AppendTextRow(const std::optional<QString> *values, qsizetype count)
{
    // Counted before any cell is written, because the packed setters find the start of the new
    // value through m_rowCount - 1.
    const qsizetype row = m_rowCount++;
    int column = 0;
    try {
        for (; column < ColumnCount(); ++column) {
            ColumnData &d = *m_data[size_t(column)];
            // A row with fewer values than columns is filled up with NULL; values beyond the last
            // column are ignored.
            if (column >= count || !values[column]) {
                d.AppendNull();
                continue;
            }
            const QString &text = *values[column];
            // The common forms go in at once (the value before its mark, so
            // that a row cut short by a failed append reads as NULL there).
            if (d.storage == Storage::Text) {
                // The switch to whole strings is possible only while no characters are packed,
                // since KeepStrings does not carry any over. A column that already holds packed
                // characters goes on through SetFromText.
                if (!d.strings && d.text.empty())
                    d.KeepStrings();
                if (d.strings) {
                    d.values.push_back(text);
                    d.nulls.push_back(0);
                    continue;
                }
            } else if (d.storage == Storage::Int && m_columns[size_t(column)].sqlType != DbSqlType::Bit) {
                // Bit columns are kept out of this shortcut: parseBool accepts 0, 1, true and
                // false, whereas this would let in a 7.
                qint64 v = 0;
                if (parsePlainInteger(text, &v)) {
                    d.ints.push_back(v);
                    d.nulls.push_back(0);
                    continue;
                }
            }
            // The setters overwrite the last cell, so that cell has to exist first. If the text
            // cannot be converted, the NULL stays.
            d.AppendNull();
            SetFromText(column, text);
        }
    } catch (...) {
        // The row stays whole: what was not reached is NULL.
        for (; column < ColumnCount(); ++column)
            m_data[size_t(column)]->PadTo(m_rowCount);
        // The failed row still counts. If the second of three columns cannot be converted, the row
        // reads as value, NULL, NULL, and the caller gets the original exception.
        throw;
    }
    return row;
}

// Writes to the last row, which must exist. A date column takes the number as raw ticks; text and
// binary columns receive its decimal text and convert it by their own rules.
void DbResultSet::SetInt(int column, qint64 value)
{
    ColumnData &d = *m_data[size_t(column)];
    switch (d.storage) {
    case Storage::Int:
    case Storage::DateTime:
        d.ints.back() = value;
        d.nulls.back() = 0;
        break;
    case Storage::Float:
        SetFloat(column, double(value));
        break;
    default:
        SetText(column, QString::number(value));
        break;
    }
}

void DbResultSet::SetFloat(int column, double value)
{
    ColumnData &d = *m_data[size_t(column)];
    if (d.storage == Storage::Float) {
        d.floats.back() = value;
        d.nulls.back() = 0;
    } else if (d.storage == Storage::Int) {
        // Rounds to the nearest integer with halves away from zero: 2.5 becomes 3 and -2.5 becomes
        // -3.
        SetInt(column, qint64(std::llround(value)));
    } else {
        SetText(column, QString::number(value, 'g', QLocale::FloatingPointShortest));
    }
}

void DbResultSet::SetText(int column, const QString &value)
{
    ColumnData &d = *m_data[size_t(column)];
    // The current row already has its entry in `ends`, so after the switch values.back() is that
    // same row.
    if (d.storage == Storage::Text && !d.strings && d.text.empty())
        d.KeepStrings();
    if (d.storage != Storage::Text || !d.strings) {
        SetText(column, reinterpret_cast<const char16_t *>(value.utf16()), value.size());
        return;
    }
    d.values.back() = value;
    d.nulls.back() = 0;
}

void DbResultSet::SetText(int column, const char16_t *data, qsizetype length)
{
    ColumnData &d = *m_data[size_t(column)];
    if (d.storage != Storage::Text) {
        SetFromText(column, QString(reinterpret_cast<const QChar *>(data), length));
        return;
    }
    if (d.strings) {
        d.values.back() = QString(reinterpret_cast<const QChar *>(data), length);
        d.nulls.back() = 0;
        return;
    }
    // Cutting back to the start of the row removes a value set earlier, so setting a cell twice
    // replaces it. With earlier rows ending at 3, "ab" gives the end 5, and a following "x" gives
    // 4.
    const qsizetype start = d.Start(m_rowCount - 1);
    d.text.resize(size_t(start));
    d.text.insert(d.text.end(), data, data + length);
    d.ends.back() = qsizetype(d.text.size());
    d.nulls.back() = 0;
}

void DbResultSet::SetBytes(int column, const QByteArray &value)
{
    SetBytes(column, value.constData(), value.size());
}

void DbResultSet::SetBytes(int column, const char *data, qsizetype length)
{
    ColumnData &d = *m_data[size_t(column)];
    if (d.storage != Storage::Binary) {
        // Other columns get the bytes as hex text, 0A FF as "0x0AFF". A text column stores that;
        // the others try to convert it and may throw.
        SetText(column, hexText(QByteArray(data, length)));
        return;
    }
    // As with packed text, bytes set earlier for this row are cut off before the new ones are
    // appended.
    const qsizetype start = d.Start(m_rowCount - 1);
    d.bytes.truncate(start);
    d.bytes.append(data, length);
    d.ends.back() = d.bytes.size();
    d.nulls.back() = 0;
}

qint64 DbResultSet::TicksFromParts(int year, int month, int day, int hour, int minute, int second,
                                   qint64 nanoseconds)
{
    const qint64 jd = QDate(year, month, day).toJulianDay();
    // Widening the hour first makes the sum 64-bit. 01:02:03 is 3723 seconds or 37230000000 ticks,
    // and 123456789 ns add 1234567 ticks, the last 89 ns being cut off.
    return jd * kTicksPerDay + (qint64(hour) * 3600 + minute * 60 + second) * 10000000LL + nanoseconds / 100;
}

void DbResultSet::SetDateTimeTicks(int column, qint64 ticks)
{
    ColumnData &d = *m_data[size_t(column)];
    if (d.storage == Storage::DateTime) {
        d.ints.back() = ticks;
        d.nulls.back() = 0;
    } else {
        SetText(column, dateTimeText(ticks));
    }
}

void DbResultSet::SetDateTime(int column, const QDateTime &value)
{
    // Takes the clock reading as it stands, whatever time zone the value carries; no conversion to
    // UTC takes place.
    const QDate date = value.date();
    const QTime time = value.time();
    SetDateTimeTicks(column, TicksFromParts(date.year(), date.month(), date.day(), time.hour(), time.minute(),
                                            time.second(), qint64(time.msec()) * 1000000));
}

// Converts the text to the column's storage and passes it to the setter for that storage. That
// setter stores directly, which ends the mutual calls between this method and SetText. Unreadable
// text throws before the cell is touched.
void DbResultSet::SetFromText(int column, const QString &text)
{
    ColumnData &d = *m_data[size_t(column)];
    auto fail = [&] {
        throw EDbConversionError(QStringLiteral("'%1' is not a valid value for column '%2'")
                                     .arg(text, m_columns[size_t(column)].name));
    };
    switch (d.storage) {
    case Storage::Int: {
        bool ok = false;
        qint64 v = 0;
        if (m_columns[size_t(column)].sqlType == DbSqlType::Bit)
            v = parseBool(text, &ok) ? 1 : 0;
        else if (!(ok = parsePlainInteger(text, &v)))
            v = text.trimmed().toLongLong(&ok);
        if (!ok)
            fail();
        SetInt(column, v);
        break;
    }
    case Storage::Float: {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (!ok)
            fail();
        SetFloat(column, v);
        break;
    }
    case Storage::DateTime: {
        const QDateTime dt = parseDateTime(text);
        if (!dt.isValid())
            fail();
        SetDateTime(column, dt);
        break;
    }
    case Storage::Binary: {
        QString t = text.trimmed();
        if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            t = t.mid(2);
        // Two hex digits make one byte, so an odd count cannot be split. Empty text or a bare "0x"
        // passes and stores an empty value, which is not NULL.
        if (t.size() % 2 != 0)
            fail();
        // Checked beforehand because fromHex skips characters that are not hex digits and would
        // quietly give fewer bytes.
        for (QChar c : t)
            if (!isxdigit(c.toLatin1()))
                fail();
        SetBytes(column, QByteArray::fromHex(t.toLatin1()));
        break;
    }
    case Storage::Text:
        SetText(column, text);
        break;
    }
}

// The range check shared by the readers below; after it they index the vectors directly. In an
// empty set any row fails.
const DbResultSet::ColumnData &DbResultSet::Data(qsizetype row, int column) const
{
    if (column < 0 || column >= ColumnCount())
        throw EDbConversionError(
            QStringLiteral("Column index %1 out of range (0..%2).").arg(column).arg(ColumnCount() - 1));
    if (row < 0 || row >= m_rowCount)
        throw EDbConversionError(
            QStringLiteral("Row index %1 out of range (0..%2).").arg(row).arg(m_rowCount - 1));
    return *m_data[size_t(column)];
}

bool DbResultSet::IsNull(qsizetype row, int column) const
{
    return Data(row, column).nulls[size_t(row)] != 0;
}

QString DbResultSet::AsString(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    // NULL and empty text both give an empty string; callers that must tell them apart ask IsNull.
    if (d.nulls[size_t(row)])
        return QString();
    switch (d.storage) {
    case Storage::Int:
        return QString::number(d.ints[size_t(row)]);
    case Storage::Float:
        return QString::number(d.floats[size_t(row)], 'g', QLocale::FloatingPointShortest);
    case Storage::DateTime:
        return dateTimeText(d.ints[size_t(row)]);
    case Storage::Binary: {
        const qsizetype s = d.Start(row);
        return hexText(d.bytes.mid(s, d.ends[size_t(row)] - s));
    }
    case Storage::Text: {
        if (d.strings)
            return d.values[size_t(row)];
        const qsizetype s = d.Start(row);
        return QString(reinterpret_cast<const QChar *>(d.text.data() + s), d.ends[size_t(row)] - s);
    }
    }
    return QString();
}

QString DbResultSet::AsTrimmedString(qsizetype row, int column) const
{
    return trimRight(AsString(row, column));
}

qint64 DbResultSet::AsInt64(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    if (d.nulls[size_t(row)])
        return 0;
    switch (d.storage) {
    case Storage::Int:
        return d.ints[size_t(row)];
    case Storage::Float:
        return qint64(std::llround(d.floats[size_t(row)]));
    case Storage::Text: {
        // Tried as an integer, then a number, then a Boolean: "12" gives 12, "12.5" gives 13 and
        // "true" gives 1. The integer comes first because a double is exact only up to 2^53 and
        // would blur larger values.
        const QString t = AsString(row, column).trimmed();
        bool ok = false;
        qint64 v = t.toLongLong(&ok);
        if (ok)
            return v;
        const double f = t.toDouble(&ok);
        if (ok && std::isfinite(f))
            return qint64(std::llround(f));
        bool isBool = false;
        const bool b = parseBool(t, &isBool);
        if (isBool)
            return b ? 1 : 0;
        throw EDbConversionError(QStringLiteral("'%1' is not a valid integer value").arg(t));
    }
    default:
        throw EDbConversionError(
            QStringLiteral("Field '%1' cannot be read as an integer").arg(m_columns[size_t(column)].name));
    }
}

int DbResultSet::AsInteger(qsizetype row, int column) const
{
    const qint64 v = AsInt64(row, column);
    // Throws instead of cutting off the upper bits; 2147483648 is the first positive value
    // refused.
    if (v < INT_MIN || v > INT_MAX)
        throw EDbConversionError(QStringLiteral("%1 is out of the range of a 32-bit integer").arg(v));
    return int(v);
}

bool DbResultSet::AsBool(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    if (d.nulls[size_t(row)])
        return false;
    switch (d.storage) {
    case Storage::Int:
        return d.ints[size_t(row)] != 0;
    case Storage::Float:
        return d.floats[size_t(row)] != 0;
    case Storage::Text: {
        bool ok = false;
        const bool b = parseBool(AsString(row, column), &ok);
        if (ok)
            return b;
        // Text other than 0, 1, true or false counts as a number, so "2" is true. Text that is no
        // number either makes AsInt64 throw.
        return AsInt64(row, column) != 0;
    }
    default:
        throw EDbConversionError(
            QStringLiteral("Field '%1' cannot be read as a Boolean").arg(m_columns[size_t(column)].name));
    }
}

double DbResultSet::AsFloat(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    // NULL reads as 0, but empty text does not: it fails the conversion below and throws.
    if (d.nulls[size_t(row)])
        return 0;
    switch (d.storage) {
    case Storage::Int:
        return double(d.ints[size_t(row)]);
    case Storage::Float:
        return d.floats[size_t(row)];
    case Storage::Text: {
        const QString t = AsString(row, column).trimmed();
        bool ok = false;
        const double v = t.toDouble(&ok);
        if (!ok)
            throw EDbConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(t));
        return v;
    }
    default:
        throw EDbConversionError(
            QStringLiteral("Field '%1' cannot be read as a number").arg(m_columns[size_t(column)].name));
    }
}

QString DbResultSet::AsDecimal(qsizetype row, int column) const
{
    return AsString(row, column).trimmed();
}

QDateTime DbResultSet::AsDateTime(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    if (d.nulls[size_t(row)])
        return QDateTime();
    // Dates come back in UTC from both forms, since parseDateTime labels its result the same way.
    // Integer and float columns are refused rather than read as a day number.
    if (d.storage == Storage::DateTime)
        return ticksToDateTime(d.ints[size_t(row)]);
    if (d.storage == Storage::Text) {
        const QDateTime dt = parseDateTime(AsString(row, column));
        if (!dt.isValid())
            throw EDbConversionError(
                QStringLiteral("'%1' is not a valid date and time").arg(AsString(row, column)));
        return dt;
    }
    throw EDbConversionError(
        QStringLiteral("Field '%1' cannot be read as a date").arg(m_columns[size_t(column)].name));
}

QByteArray DbResultSet::AsBytes(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    if (d.nulls[size_t(row)])
        return QByteArray();
    if (d.storage == Storage::Binary) {
        const qsizetype s = d.Start(row);
        return d.bytes.mid(s, d.ends[size_t(row)] - s);
    }
    // For the other storages these are the UTF-8 bytes of the text form, so the integer 12 gives
    // the two bytes of "12".
    return AsString(row, column).toUtf8();
}

QVariant DbResultSet::Value(qsizetype row, int column) const
{
    const ColumnData &d = Data(row, column);
    if (d.nulls[size_t(row)])
        return QVariant();
    switch (d.storage) {
    case Storage::Int:
        // Bit columns share the integer storage, so the declared type has to be asked to return a
        // Boolean instead of a number.
        if (m_columns[size_t(column)].sqlType == DbSqlType::Bit)
            return QVariant(d.ints[size_t(row)] != 0);
        return QVariant(d.ints[size_t(row)]);
    case Storage::Float:
        return QVariant(d.floats[size_t(row)]);
    case Storage::DateTime:
        return QVariant(ticksToDateTime(d.ints[size_t(row)]));
    case Storage::Binary:
        return QVariant(AsBytes(row, column));
    case Storage::Text:
        return QVariant(AsString(row, column));
    }
    return QVariant();
}

// ---------------------------------------------------------------------------
// Errors

namespace
{

QString joinTexts(const std::vector<DbDiagnostic> &diagnostics)
{
    // Joins the distinct texts of the real errors. Informational messages are used only when no
    // error has a text: an error "A" reported twice beside a notice "B" gives just "A".
    QStringList texts;
    for (const DbDiagnostic &d : diagnostics)
        if (!d.IsInfo() && !d.text.isEmpty() && !texts.contains(d.text))
            texts << d.text;
    if (texts.isEmpty())
        for (const DbDiagnostic &d : diagnostics)
            if (!d.text.isEmpty())
                texts << d.text;
    return texts.join(QStringLiteral("\r\n"));
}

} // namespace

EDbError::EDbError(QString message) : Exception(std::move(message)) {}

EDbError::EDbError(std::vector<DbDiagnostic> diagnostics, QString fallbackMessage)
    : Exception(QString()), m_diagnostics(std::move(diagnostics))
{
    // The base class starts with an empty message because the text is built from m_diagnostics,
    // which is initialised after it.
    QString text = joinTexts(m_diagnostics);
    SetMessage(text.isEmpty() ? fallbackMessage : text);
}

const DbDiagnostic &EDbError::First() const
{
    // The first real error wins over earlier informational messages; with none, the first message
    // is returned. The reference points into this exception, so it must not outlive it.
    for (const DbDiagnostic &d : m_diagnostics)
        if (!d.IsInfo())
            return d;
    if (!m_diagnostics.empty())
        return m_diagnostics.front();
    // A static empty record, so that an error without diagnostics can still return a valid
    // reference.
    static const DbDiagnostic none;
    return none;
}

bool EDbError::IsConnectionLost() const
{
    // One matching diagnostic anywhere in the list is enough, even behind other errors.
    for (const DbDiagnostic &d : m_diagnostics)
        if (d.sqlState == QLatin1String("08S01") || d.sqlState == QLatin1String("08003") ||
            d.sqlState == QLatin1String("08007"))
            return true;
    return false;
}

bool EDbError::IsLoginFailed() const
{
    // Either the standard state for a refused login or the server's own error number is accepted.
    for (const DbDiagnostic &d : m_diagnostics)
        if (d.sqlState == QLatin1String("28000") || d.nativeError == 18456)
            return true;
    return false;
}

bool EDbError::IsCancelled() const
{
    for (const DbDiagnostic &d : m_diagnostics)
        if (d.sqlState == QLatin1String("HY008"))
            return true;
    return false;
}

bool EDbError::IsTimeout() const
{
    for (const DbDiagnostic &d : m_diagnostics)
        if (d.sqlState == QLatin1String("HYT00") || d.sqlState == QLatin1String("HYT01"))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Settings

QString DbConnectionSettings::QuoteValue(const QString &value)
{
    // Plain values go as they are (some drivers keep braces of a few keys).
    static const QRegularExpression plain(QStringLiteral(R"(^[A-Za-z0-9_.#@$:/\\-]+$)"));
    if (plain.match(value).hasMatch())
        return value;
    // Braces keep separators inside the value, and a closing brace is doubled: "a;b" becomes
    // "{a;b}" and "a}b" becomes "{a}}b}". An empty value does not match the plain pattern and
    // becomes "{}".
    QString v = value;
    v.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + v + QLatin1Char('}');
}

bool DbConnectionSettings::IsFreeTds() const
{
    return driver.contains(QLatin1String("FreeTDS"), Qt::CaseInsensitive) ||
           driver.contains(QLatin1String("tdsodbc"), Qt::CaseInsensitive);
}

// Returns a description of the first value that cannot be passed on, or an empty string when there
// is none. It names the setting and not its content, so a password does not end up in a message.
QString DbConnectionSettings::UnsupportedValue() const
{
    if (!IsFreeTds())
        return QString();
    // FreeTDS reads a braced value up to the first "};" and does not undo
    // doubled braces, while the driver manager does: a "}" cannot reach it
    // intact in a connection string.
    const std::pair<const char *, const QString *> values[] = {{"server name", &host},
                                                               {"instance name", &instance},
                                                               {"login", &login},
                                                               {"password", &password},
                                                               {"application name", &applicationName}};
    for (const auto &[what, value] : values)
        if (value->contains(QLatin1Char('}')))
            return QString::fromLatin1(what);
    if (tdsVersion.contains(QLatin1Char('}')))
        return QStringLiteral("TDS version");
    for (const auto &[key, value] : extra)
        if (value.contains(QLatin1Char('}')))
            return QStringLiteral("value of %1").arg(key);
    return QString();
}

namespace
{

QString render(const DbConnectionSettings &s, bool maskPassword)
{
    QStringList parts;
    auto add = [&](const QString &key, const QString &value) {
        parts << key + QLatin1Char('=') + DbConnectionSettings::QuoteValue(value);
    };
    add(QStringLiteral("DRIVER"), s.driver);
    QString server = s.host;
    // A port takes precedence over the instance name: host "db" with instance "X" gives
    // SERVER=db\X, but with port 1433 it gives SERVER=db;PORT=1433.
    if (s.port == 0 && !s.instance.isEmpty())
        server += QLatin1Char('\\') + s.instance;
    add(QStringLiteral("SERVER"), server);
    if (s.port > 0)
        add(QStringLiteral("PORT"), QString::number(s.port));
    if (s.integratedSecurity) {
        add(QStringLiteral("Trusted_Connection"), QStringLiteral("Yes"));
    } else {
        add(QStringLiteral("UID"), s.login);
        // The mask has a fixed length, so it does not show how long the password is.
        add(QStringLiteral("PWD"), maskPassword ? QStringLiteral("********") : s.password);
    }
    if (!s.tdsVersion.isEmpty())
        add(QStringLiteral("TDS_Version"), s.tdsVersion);
    if (!s.applicationName.isEmpty())
        add(QStringLiteral("APP"), s.applicationName);
    if (s.IsFreeTds())
        add(QStringLiteral("ClientCharset"), QStringLiteral("UTF-8"));
    for (const auto &[key, value] : s.extra) {
        // A password can also arrive among the extra settings; the display form masks it there as
        // well, whatever the case of its key.
        const bool secret = key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
                            key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
        // Keys come from our own code; strip what could end a key.
        QString k = key;
        k.remove(QLatin1Char(';')).remove(QLatin1Char('=')).remove(QLatin1Char('{')).remove(QLatin1Char('}'));
        add(k, secret && maskPassword ? QStringLiteral("********") : value);
    }
    // The database appears in the display form alone; the string used for connecting leaves it
    // out.
    if (maskPassword && !s.database.isEmpty())
        add(QStringLiteral("DATABASE"), s.database);
    return parts.join(QLatin1Char(';'));
}

} // namespace

QString DbConnectionSettings::ToConnectionString() const
{
    return render(*this, false);
}

QString DbConnectionSettings::ToDisplayString() const
{
    return render(*this, true);
}

// ---------------------------------------------------------------------------
// Connection helpers

DbConnection::~DbConnection() = default;

namespace
{
// Guards g_factory, which may be replaced while another thread creates a connection.
std::mutex g_factoryMutex;
DbConnectionFactory g_factory;
} // namespace

DbConnectionFactory SetDbConnectionFactory(DbConnectionFactory factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    // After the swap `factory` holds the previous one. Returning it lets the caller put it back
    // later; an empty factory brings back the ODBC default.
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<DbConnection> CreateDbConnection(const DbConnectionSettings &settings)
{
    DbConnectionFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        // Copied so that it is called without the lock: connecting may be slow, and the factory
        // can itself call SetDbConnectionFactory without a deadlock.
        factory = g_factory;
    }
    if (factory)
        return factory(settings);
    return std::make_unique<OdbcConnection>(settings);
}

qint64 DbConnection::ExecuteNoRecords(const QString &sql)
{
    const DbBatchResult r = Execute(sql);
    // A negative count, meaning that no row count is available, is reported as 0, so callers can
    // add the results up.
    return r.rowsAffected < 0 ? 0 : r.rowsAffected;
}

qsizetype DbConnection::ForEachRow(const QString &sql, const DbRowCallback &callback)
{
    // The batch is read completely before the first callback, so the
    // callback may use this connection for queries of its own.
    DbBatchResult r = Execute(sql);
    if (r.resultSets.empty())
        return 0;
    // Rows come from the first result set alone; further ones are dropped. Moving it into a local
    // keeps it alive for the whole loop.
    const DbResultSet set = std::move(r.resultSets.front());
    // An exception from the callback ends the loop and reaches the caller; the remaining rows are
    // not visited.
    for (qsizetype i = 0; i < set.RowCount(); ++i)
        callback(DbRow(set, i));
    return set.RowCount();
}

DbResultSet DbConnection::Query(const QString &sql)
{
    DbBatchResult r = Execute(sql);
    // A batch without a result set, such as a plain update, gives a set with no columns and no
    // rows instead of an error.
    if (r.resultSets.empty())
        return DbResultSet();
    // The explicit move is needed because the set is part of a vector; without it the return would
    // copy every column.
    return std::move(r.resultSets.front());
}

} // namespace kv
