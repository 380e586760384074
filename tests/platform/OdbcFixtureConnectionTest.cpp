// The connection interface on the in-memory fixture connection, the
// fixture format, and the rendering of connection settings.

#include "platform/DataAccessFixture.h"
#include "platform/OdbcConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <malloc.h>
#include <thread>

using namespace kv;

namespace
{

// KV_FIXTURES_DIR has to expand to a string literal, because the file name is joined to it at
// compile time inside QStringLiteral.
std::shared_ptr<FixtureModel> salesModel()
{
    return FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/sales.fixture"));
}

// These credentials match the login in the sales fixture. Host, port and driver keep their
// defaults, so a test that depends on one of them sets it on the returned copy.
DbConnectionSettings salesSettings()
{
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("Secret#1");
    s.database = QStringLiteral("Sales");
    return s;
}

// Splits a connection string the way the ODBC rules read it: KEY=value
// pairs separated by ";", a value in braces running to the "}" that is not
// doubled.
std::vector<std::pair<QString, QString>> parseConnectionString(const QString &s)
{
    // A list of pairs rather than a map, so the order of the keys and a key that occurs twice both
    // stay visible to the caller.
    std::vector<std::pair<QString, QString>> out;
    qsizetype i = 0;
    while (i < s.size()) {
        // The search starts at the beginning of the key. Text with no "=" left in it ends the
        // parsing and is dropped, so a trailing fragment yields no pair.
        const qsizetype eq = s.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        const QString key = s.mid(i, eq - i);
        QString value;
        i = eq + 1;
        // A brace quotes the value only when it comes directly after "=". For example A={x}}y};B=1
        // reads as A with the value x}y, then B with the value 1.
        if (i < s.size() && s.at(i) == QLatin1Char('{')) {
            ++i;
            while (i < s.size()) {
                if (s.at(i) == QLatin1Char('}')) {
                    // The doubled brace has to be tested before the single one is taken as the
                    // end. It adds one "}" to the value and moves on by two characters.
                    if (i + 1 < s.size() && s.at(i + 1) == QLatin1Char('}')) {
                        value += QLatin1Char('}');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += s.at(i++);
            }
        } else {
            // An unbraced value runs to the next ";" or, when there is none, to the end of the
            // string: a length of -1 makes mid() take all that is left.
            const qsizetype semi = s.indexOf(QLatin1Char(';'), i);
            value = s.mid(i, semi < 0 ? -1 : semi - i);
            i = semi < 0 ? s.size() : semi;
        }
        out.emplace_back(key, value);
        // Both branches leave i on the separator or at the end of the string. Without this step
        // the next key would start with ";".
        if (i < s.size() && s.at(i) == QLatin1Char(';'))
            ++i;
    }
    return out;
}

} // namespace

TEST(OdbcSettings, NoValueCanChangeAnotherKey)
{
    // The values cover the separator, a closing brace followed by a whole new pair, an equals
    // sign, quotes, an opening brace, outer blanks and text outside ASCII. If "x};PWD={evil" went
    // out without its brace doubled, {x};PWD={evil} would read back as the host x and a second PWD
    // pair.
    const QString odd[] = {QStringLiteral("plain"),
                           QStringLiteral("a;b"),
                           QStringLiteral("x};PWD={evil"),
                           QStringLiteral("k=v"),
                           QStringLiteral("\"quoted\" 'single'"),
                           QStringLiteral("{braced}"),
                           QStringLiteral(" blank "),
                           QStringLiteral("ünï;cødé}")};
    for (const QString &v : odd) {
        SCOPED_TRACE(v.toStdString());
        DbConnectionSettings s;
        // The driver is named because the accepted characters depend on it: with the default
        // driver a "}" in a value is reported by UnsupportedValue(), as a later test shows.
        s.driver = QStringLiteral("ODBC Driver 17 for SQL Server");
        s.host = v;
        s.login = v;
        s.password = v;
        s.applicationName = v;
        const auto pairs = parseConnectionString(s.ToConnectionString());
        QStringList keys;
        for (const auto &[k, value] : pairs) {
            keys << k;
            if (k == QLatin1String("SERVER") || k == QLatin1String("UID") || k == QLatin1String("PWD") ||
                k == QLatin1String("APP")) {
                EXPECT_EQ(value, v) << k.toStdString();
            }
        }
        // Comparing the whole list catches a key that was added, lost, repeated or moved. Port and
        // database are unset here, and neither shows up as a key.
        EXPECT_EQ(keys, (QStringList{"DRIVER", "SERVER", "UID", "PWD", "TDS_Version", "APP"}));
    }
}

TEST(OdbcSettings, PasswordStaysOutOfDisplayAndDatabaseOutOfTheString)
{
    DbConnectionSettings s = salesSettings();
    s.host = QStringLiteral("db1");
    s.port = 1433;
    // The ";" forces the braced form, so the first check proves the quoting and the later one
    // proves that the same text is absent from the display string.
    s.password = QStringLiteral("Top;Secret");
    EXPECT_TRUE(s.ToConnectionString().contains(QStringLiteral("PWD={Top;Secret}")));
    EXPECT_FALSE(s.ToConnectionString().contains(QStringLiteral("Sales")));
    EXPECT_FALSE(s.ToDisplayString().contains(QStringLiteral("Top;Secret")));
    EXPECT_TRUE(s.ToDisplayString().contains(QStringLiteral("DATABASE=Sales")));
    EXPECT_TRUE(s.ToConnectionString().contains(QStringLiteral("PORT=1433")));
    // The port is cleared so that the server is addressed by its instance name alone. Braces
    // around host\instance are optional for a reader, so both spellings pass.
    s.port = 0;
    s.instance = QStringLiteral("SQLEXPRESS");
    EXPECT_TRUE(s.ToConnectionString().contains(QStringLiteral("SERVER={db1\\SQLEXPRESS}")) ||
                s.ToConnectionString().contains(QStringLiteral("SERVER=db1\\SQLEXPRESS")));
}

TEST(OdbcSettings, FreeTdsRefusesABraceItCannotReadWithoutShowingIt)
{
    // FreeTDS keeps doubled braces as they are, so such a password would
    // reach the server changed: refused before anything is sent.
    DbConnectionSettings s = salesSettings();
    s.host = QStringLiteral("127.0.0.1");
    s.port = 1;
    s.password = QStringLiteral("p}w");
    OdbcConnection c(s);
    // A failed connection attempt would throw EDbError as well. The word "password" in the message
    // is what tells the refusal from a network error, and the second check keeps the value itself
    // out of that message.
    try {
        c.Open();
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("password"))) << e.what();
        EXPECT_FALSE(e.Message().contains(QStringLiteral("p}w")));
    }
}

TEST(OdbcSettings, FreeTdsRefusesABraceInEveryValueItReads)
{
    // Each of these would end its value early in FreeTDS's reading and
    // start a key of its own.
    const QString evil = QStringLiteral("x};UID={intruder");
    // Each case spoils one setting of a fresh copy, so a non-empty answer from UnsupportedValue()
    // can come from that setting alone. The TDS version and the extra options count as values just
    // as the login does.
    const std::function<void(DbConnectionSettings &)> cases[] = {
        [&](DbConnectionSettings &s) { s.tdsVersion = QStringLiteral("7.4};UID={intruder"); },
        [&](DbConnectionSettings &s) {
            s.extra = {{QStringLiteral("Encryption"), evil}};
        },
        [&](DbConnectionSettings &s) { s.instance = evil; },
        [&](DbConnectionSettings &s) { s.login = evil; },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        DbConnectionSettings s = salesSettings();
        s.host = QStringLiteral("127.0.0.1");
        cases[i](s);
        EXPECT_FALSE(s.UnsupportedValue().isEmpty());
        // The settings stay the same and only the driver changes, after which the value is
        // acceptable. The refusal therefore depends on the driver and has to be worked out anew
        // when the driver changes.
        s.driver = QStringLiteral("ODBC Driver 17 for SQL Server");
        EXPECT_TRUE(s.UnsupportedValue().isEmpty());
    }
}

TEST(FixtureConnection, LoginChecksPasswordAndDatabase)
{
    // An error of 0 means that Open() succeeds. 18456 is the server's number for a failed login
    // and 4060 the one for a database that cannot be opened. The login name matches in any case,
    // "SA" for "sa", while the password must match exactly.
    struct Case {
        const char *login, *password, *database;
        int error;
    } cases[] = {
        {"sa", "Secret#1", "Sales", 0},      {"SA", "Secret#1", "", 0},
        {"sa", "secret#1", "Sales", 18456},  {"nobody", "", "", 18456},
        {"sa", "Secret#1", "Nowhere", 4060}, {"sa", "Secret#1", "we;ird}db", 0},
    };
    auto model = salesModel();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.login);
        DbConnectionSettings s;
        s.login = QString::fromLatin1(c.login);
        s.password = QString::fromLatin1(c.password);
        s.database = QString::fromLatin1(c.database);
        FixtureConnection conn(model, s);
        try {
            // Both outcomes are checked against the same number: an Open() that wrongly succeeds
            // fails the comparison with 0, and one that wrongly throws fails the comparison in the
            // handler.
            conn.Open();
            EXPECT_EQ(c.error, 0);
            // With no database in the settings the connection lands in master.
            EXPECT_EQ(conn.CurrentDatabase(), s.database.isEmpty() ? QStringLiteral("master") : s.database);
        } catch (const EDbError &e) {
            EXPECT_EQ(e.NativeError(), c.error) << e.what();
            // A missing database also stops Open(), but it must not count as a failed login, so
            // 4060 has to give false here.
            EXPECT_EQ(e.IsLoginFailed(), c.error == 18456);
            if (c.error == 18456) {
                EXPECT_EQ(e.Message(), QStringLiteral("Login failed for user '%1'.").arg(s.login));
            }
        }
    }
}

TEST(FixtureConnection, RowsGiveTypedValuesByOrdinalAndName)
{
    FixtureConnection c(salesModel(), salesSettings());
    c.Open();
    // The batch names id and name, yet code, created, balance and active are read below. The
    // columns come from the fixture's answer to the batch, not from the select list.
    const DbResultSet t = c.Query(QStringLiteral("select id, name from dbo.Customers"));
    ASSERT_EQ(t.RowCount(), 3);
    DbRow r0(t, 0), r1(t, 1), r2(t, 2);
    EXPECT_EQ(r0.AsInteger(0), 1);
    EXPECT_EQ(r0.AsString("Name"), QStringLiteral("Ådne Øst"));
    // A fixed-length column keeps its padding in AsString(), here two letters and three blanks.
    // AsTrimmedString() is the way to read it without them.
    EXPECT_EQ(r0.AsString("code"), QStringLiteral("AB   "));
    EXPECT_EQ(r0.AsTrimmedString("code"), QStringLiteral("AB"));
    EXPECT_EQ(r0.AsDateTime("created"), QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5, 123), Qt::UTC));
    EXPECT_EQ(r0.AsDecimal("balance"), QStringLiteral("12.50"));
    // 12.50 has to give 13: cutting off the fraction or rounding halves to the even number would
    // both give 12.
    EXPECT_EQ(r0.AsInteger("balance"), 13); // rounded, as a numeric field reads
    EXPECT_DOUBLE_EQ(r0.AsFloat("balance"), 12.5);
    EXPECT_TRUE(r0.AsBool("active"));
    EXPECT_EQ(r0.Value("active"), QVariant(true));
    EXPECT_EQ(t.Column(t.ColumnIndex("balance")).sqlType, DbSqlType::Decimal);
    EXPECT_TRUE(DbSqlType::IsText(t.Column(1).sqlType));
    // A NULL reads as an empty string, as 0 and as an invalid QVariant without an error, so
    // IsNull() is what tells it from a real empty string or zero.
    EXPECT_TRUE(r1.IsNull("name"));
    EXPECT_EQ(r1.AsString("name"), QString());
    EXPECT_EQ(r1.AsInteger("balance"), 0);
    EXPECT_FALSE(r1.Value("created").isValid());
    // Outer blanks and the "|" that separates the values of a fixture row both survive inside a
    // value.
    EXPECT_EQ(r2.AsString("name"), QStringLiteral("  padded | pipe  "));
    // An unknown column, text that is no number or date, and row 3 of a set with rows 0 to 2 all
    // throw the same exception type. None of them falls back to the default that a NULL gives.
    EXPECT_THROW(r0.AsString("missing"), EDbConversionError);
    EXPECT_THROW(r0.AsInteger("name"), EDbConversionError);
    EXPECT_THROW(r0.AsDateTime("name"), EDbConversionError);
    EXPECT_THROW(t.AsString(3, 0), EDbConversionError);

    const DbResultSet a = c.Query(QStringLiteral("SELECT * FROM dbo.AllTypes"));
    DbRow v(a, 0);
    // The smallest 64-bit value shows that the column is not read through a narrower integer or a
    // double. The last check of this test reads the same cell as 32 bits and must fail rather than
    // wrap.
    EXPECT_EQ(v.AsInt64("b"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(v.AsBytes("vb"), QByteArray::fromHex("00FF10"));
    // Binary data read as text comes back in the 0x notation with upper-case digits.
    EXPECT_EQ(v.AsString("vb"), QStringLiteral("0x00FF10"));
    EXPECT_EQ(v.AsString("nt"), QStringLiteral("long\ntext"));
    EXPECT_EQ(v.AsString("nc"), QStringLiteral("ab  "));
    EXPECT_THROW(v.AsInteger("b"), EDbConversionError); // does not fit 32 bits
}

// A column is found by its name in any case, the first of two of one name
// wins, and the answers follow columns added later (a load asks for the same
// names on every row, so answers are kept).
TEST(DbResultSetColumns, ColumnIndexIgnoresCaseAndFollowsAddedColumns)
{
    DbResultSet set;
    for (const char *name : {"Name", "id", "NAME"})
        set.AddColumn(DbColumn{QString::fromLatin1(name)}, DbResultSet::Storage::Text);
    // "Name" at 0 and "NAME" at 2 differ only in case, so every spelling must give 0. An unknown
    // name and an empty one give -1 instead of throwing.
    const struct {
        const char *asked;
        int expected;
    } cases[] = {{"name", 0}, {"NAME", 0}, {"Name", 0}, {"ID", 1}, {"id", 1}, {"extra", -1}, {"", -1}};
    // The second round asks for the same names again, so an answer that was kept, a miss included,
    // has to equal the one worked out first.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases)
            EXPECT_EQ(set.ColumnIndex(QString::fromLatin1(c.asked)), c.expected) << c.asked << " " << round;
    const DbResultSet copy = set;
    EXPECT_EQ(copy.ColumnIndex(QStringLiteral("ID")), 1);
    // "extra" has already been asked for and answered with -1. Adding the column must discard that
    // kept miss, while the copy taken before it must go on answering -1.
    set.AddColumn(DbColumn{QStringLiteral("Extra")}, DbResultSet::Storage::Int);
    EXPECT_EQ(set.ColumnIndex(QStringLiteral("extra")), 3);
    EXPECT_EQ(set.ColumnIndex(QStringLiteral("EXTRA")), 3);
    EXPECT_EQ(set.ColumnIndex(QStringLiteral("name")), 0);
    EXPECT_EQ(copy.ColumnIndex(QStringLiteral("extra")), -1);
}

// A text column reads the same whether its values came as whole strings (a
// fixture answer, 8-bit text a fetch decoded) or as characters (wide text
// of a fetch), NULLs and empty values included, before and after the first
// value; a copy keeps its values when the original changes.
TEST(DbResultSetColumns, TextReadsTheSameHoweverItWasGiven)
{
    // std::nullopt stands for NULL. QString() and the empty literal are both empty values, so a
    // null QString must not turn into a NULL in the set.
    const std::vector<std::optional<QString>> values = {std::nullopt,        QString(),  QStringLiteral("a  "),
                                                        QStringLiteral(""), std::nullopt, QStringLiteral("Øst\n")};
    enum { wholeStrings, characters, mixedFirstStrings, mixedFirstCharacters };
    for (int way : {wholeStrings, characters, mixedFirstStrings, mixedFirstCharacters}) {
        DbResultSet set;
        set.AddColumn(DbColumn{QStringLiteral("t")}, DbResultSet::Storage::Text);
        // Six rows follow a reservation of 2, so appending must also work past the reserved
        // amount.
        set.Reserve(2);
        for (size_t i = 0; i < values.size(); ++i) {
            // A new row starts out NULL, so leaving out SetText() is how a NULL is stored.
            set.AppendRow();
            if (!values[i])
                continue;
            // The mixed ways change over at row 3: mixedFirstStrings gives rows 0 to 2 as strings
            // and 3 to 5 as characters, mixedFirstCharacters the reverse. The values already
            // stored have to survive the change of form.
            const bool whole = way == wholeStrings || (way == mixedFirstStrings && i < 3) ||
                               (way == mixedFirstCharacters && i >= 3);
            if (whole)
                set.SetText(0, *values[i]);
            else
                set.SetText(0, reinterpret_cast<const char16_t *>(values[i]->utf16()), values[i]->size());
        }
        // The copy is taken before the original grows. If the two still shared storage that is
        // changed in place, the extra row would show up in the copy.
        const DbResultSet copy = set;
        set.AppendRow();
        set.SetText(0, QStringLiteral("later"));
        for (const DbResultSet *s : std::initializer_list<const DbResultSet *>{&set, &copy}) {
            // The original has seven rows by now and the copy six, so the shared loop asks for at
            // least six. The exact count of the copy is checked after it.
            ASSERT_GE(s->RowCount(), qsizetype(values.size())) << way;
            for (size_t i = 0; i < values.size(); ++i) {
                EXPECT_EQ(s->IsNull(qsizetype(i), 0), !values[i]) << way << " " << i;
                EXPECT_EQ(s->AsString(qsizetype(i), 0), values[i].value_or(QString())) << way << " " << i;
            }
            EXPECT_EQ(s->AsTrimmedString(2, 0), QStringLiteral("a")) << way;
            EXPECT_EQ(s->Value(5, 0), QVariant(QStringLiteral("Øst\n"))) << way;
        }
        EXPECT_EQ(copy.RowCount(), qsizetype(values.size()));
        EXPECT_EQ(set.AsString(qsizetype(values.size()), 0), QStringLiteral("later"));
    }
}

// Numbers and bits given as text: the plain forms and every other form the
// general conversion takes read alike; anything else is refused.
TEST(DbResultSetColumns, NumbersAndBitsFromText)
{
    // The limits of 64 bits are accepted and one above the maximum is refused instead of wrapping.
    // Empty text is an error, neither 0 nor NULL, and the last entry is a digit from another
    // script, which does not count as a number.
    const struct {
        const char *text;
        bool ok;
        qint64 value;
    } ints[] = {{"42", true, 42},
                {"-7", true, -7},
                {"007", true, 7},
                {"0", true, 0},
                {"-0", true, 0},
                {" 5 ", true, 5},
                {"+3", true, 3},
                {"999999999999999999", true, 999999999999999999LL},
                {"9223372036854775807", true, std::numeric_limits<qint64>::max()},
                {"-9223372036854775808", true, std::numeric_limits<qint64>::min()},
                {"9223372036854775808", false, 0},
                {"1.5", false, 0},
                {"-", false, 0},
                {"", false, 0},
                {"1 2", false, 0},
                {"--1", false, 0},
                {"\u0661", false, 0}};
    for (const auto &c : ints) {
        DbResultSet set;
        set.AddColumn(DbColumn{QStringLiteral("n"), DbSqlType::BigInt}, DbResultSet::Storage::Int);
        set.AppendRow();
        const QString text = QString::fromUtf8(c.text);
        if (!c.ok) {
            EXPECT_THROW(set.SetFromText(0, text), EDbConversionError) << c.text;
            continue;
        }
        set.SetFromText(0, text);
        EXPECT_EQ(set.AsInt64(0, 0), c.value) << c.text;
    }
    // Bits are not read as general numbers: "01" and "2" are refused, while the words true and
    // false pass in any case and outer blanks are ignored.
    const struct {
        const char *text;
        bool ok;
        bool value;
    } bits[] = {{"1", true, true},     {"0", true, false},  {" 1", true, true}, {"true", true, true},
                {"FALSE", true, false}, {"2", false, false}, {"", false, false}, {"01", false, false}};
    for (const auto &c : bits) {
        DbResultSet set;
        set.AddColumn(DbColumn{QStringLiteral("b"), DbSqlType::Bit}, DbResultSet::Storage::Int);
        set.AppendRow();
        if (!c.ok) {
            EXPECT_THROW(set.SetFromText(0, QString::fromLatin1(c.text)), EDbConversionError) << c.text;
            continue;
        }
        set.SetFromText(0, QString::fromLatin1(c.text));
        EXPECT_EQ(set.AsBool(0, 0), c.value) << c.text;
    }
}

// A row of text values fills every kind of column; a bad value ends its row
// with the columns it did not reach NULL, and the rows after it read right.
TEST(DbResultSetColumns, TextRowsStayWholeWhenAValueIsBad)
{
    DbResultSet set;
    set.AddColumn(DbColumn{QStringLiteral("i"), DbSqlType::Integer}, DbResultSet::Storage::Int);
    set.AddColumn(DbColumn{QStringLiteral("t"), DbSqlType::WVarChar}, DbResultSet::Storage::Text);
    set.AddColumn(DbColumn{QStringLiteral("b"), DbSqlType::Bit}, DbResultSet::Storage::Int);
    set.AddColumn(DbColumn{QStringLiteral("f"), DbSqlType::Float}, DbResultSet::Storage::Float);
    set.AddColumn(DbColumn{QStringLiteral("u"), DbSqlType::WVarChar}, DbResultSet::Storage::Text);
    using V = std::optional<QString>;
    const std::vector<V> first{V(QStringLiteral("12")), V(QStringLiteral("ab")), V(QStringLiteral("1")),
                               V(QStringLiteral("2.5")), std::nullopt};
    // "maybe" is no bit, so the row stops at column 2. Columns 0 and 1 are already stored by then,
    // and columns 3 and 4 stay NULL although their own values would be valid.
    const std::vector<V> bad{V(QStringLiteral("7")), V(QStringLiteral("cd")), V(QStringLiteral("maybe")),
                             V(QStringLiteral("1")), V(QStringLiteral("ef"))};
    // Two values for five columns are allowed, and the columns left over become NULL.
    const std::vector<V> shortRow{V(QStringLiteral(" 3 ")), V(QStringLiteral("gh"))};
    set.AppendTextRow(first.data(), qsizetype(first.size()));
    // The bad row goes in between two good ones, so that a column left one entry short would shift
    // the values of the row after it.
    EXPECT_THROW(set.AppendTextRow(bad.data(), qsizetype(bad.size())), EDbConversionError);
    set.AppendTextRow(shortRow.data(), qsizetype(shortRow.size()));
    // The row that threw still counts. A caller that catches the exception finds the part-filled
    // row in the set.
    ASSERT_EQ(set.RowCount(), 3);
    EXPECT_EQ(set.AsInt64(0, 0), 12);
    EXPECT_EQ(set.AsString(0, 1), QStringLiteral("ab"));
    EXPECT_TRUE(set.AsBool(0, 2));
    EXPECT_DOUBLE_EQ(set.AsFloat(0, 3), 2.5);
    EXPECT_TRUE(set.IsNull(0, 4));
    EXPECT_EQ(set.AsInt64(1, 0), 7);
    EXPECT_EQ(set.AsString(1, 1), QStringLiteral("cd"));
    for (int column = 2; column < 5; ++column)
        EXPECT_TRUE(set.IsNull(1, column)) << column;
    EXPECT_EQ(set.AsInt64(2, 0), 3);
    EXPECT_EQ(set.AsString(2, 1), QStringLiteral("gh"));
    for (int column = 2; column < 5; ++column)
        EXPECT_TRUE(set.IsNull(2, column)) << column;
}

// Values of 8-bit text columns keep only what the server's code page (1252)
// holds, whether or not the text is plain ASCII; fixed-length ones come back
// padded; wide text keeps every character.
TEST(FixtureConnection, EightBitTextKeepsWhatTheCodePageHolds)
{
    const QString fixture =
        QString::fromUtf8("login sa pw\n"
                          "rule ^SELECT v\n"
                          "  result\n"
                          "    column v varchar(20)\n"
                          "    column c char(6)\n"
                          "    column w nvarchar(20)\n"
                          "    row plain | ab | plain\n"
                          "    row \"caf\u00e9 \u20ac5\" | \u20ac | \"caf\u00e9 \u20ac5\"\n"
                          "    row \"\u0101\u4e00x\" | \u0101 | \"\u0101\u4e00x\"\n"
                          "end\n");
    DbConnectionSettings settings;
    settings.login = QStringLiteral("sa");
    settings.password = QStringLiteral("pw");
    FixtureConnection c(FixtureModel::FromText(fixture), settings);
    c.Open();
    const DbResultSet t = c.Query(QStringLiteral("SELECT v"));
    ASSERT_EQ(t.RowCount(), 3);
    // Padding is counted in characters: the euro sign in a char(6) column is followed by five
    // blanks, although it takes three bytes in UTF-8.
    const struct {
        const char *varcharValue;
        const char *charValue;
        const char *wideValue;
    } expected[] = {
        {"plain", "ab    ", "plain"},
        {"caf\u00e9 \u20ac5", "\u20ac     ", "caf\u00e9 \u20ac5"},
        {"??x", "?     ", "\u0101\u4e00x"},
    };
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(t.AsString(row, 0), QString::fromUtf8(expected[row].varcharValue)) << row;
        EXPECT_EQ(t.AsString(row, 1), QString::fromUtf8(expected[row].charValue)) << row;
        EXPECT_EQ(t.AsString(row, 2), QString::fromUtf8(expected[row].wideValue)) << row;
    }
}

TEST(FixtureConnection, BatchErrorsCountsMessagesAndUnknownBatches)
{
    FixtureConnection c(salesModel(), salesSettings());
    c.Open();
    // An UPDATE reports the row count set in the fixture, and a batch without a count gives 0.
    EXPECT_EQ(c.ExecuteNoRecords(QStringLiteral("UPDATE dbo.Customers SET x = 1")), 3);
    EXPECT_EQ(c.ExecuteNoRecords(QStringLiteral("SET NOCOUNT ON")), 0);
    // An informational message comes back with the result and does not throw.
    const DbBatchResult p = c.Execute(QStringLiteral("PRINT 1"));
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_TRUE(p.messages[0].IsInfo());
    try {
        c.Execute(QStringLiteral("SELECT name FROM dbo.Orders"));
        FAIL();
    } catch (const EDbError &e) {
        // The number, severity and state describe the actual error (208 with 42S02 is an unknown
        // table), even though the informational message comes first in the diagnostics.
        EXPECT_EQ(e.NativeError(), 208);
        EXPECT_EQ(e.Severity(), 16);
        EXPECT_EQ(e.SqlState(), QStringLiteral("42S02"));
        // The informational message of the batch is kept with the error.
        ASSERT_EQ(e.Diagnostics().size(), 2u);
        EXPECT_TRUE(e.Diagnostics()[0].IsInfo());
    }
    // A batch that the fixture has no answer for is an error that quotes the batch, so a forgotten
    // rule shows up in the test output instead of passing as an empty result.
    try {
        c.Execute(QStringLiteral("DROP TABLE dbo.Whatever"));
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("DROP TABLE dbo.Whatever")));
    }
    // USE switches, and the journal records each batch with its database.
    c.Execute(QStringLiteral("USE [we;ird}db]"));
    EXPECT_EQ(c.CurrentDatabase(), QStringLiteral("we;ird}db"));
    // A failed USE must leave the current database as it was. The SELECT after it is therefore
    // still recorded under the old name.
    EXPECT_THROW(c.Execute(QStringLiteral("USE Nowhere")), EDbError);
    c.Execute(QStringLiteral("SELECT 1"));
    // The USE that made the switch is missing from this list because it ran before the database
    // changed, while the failed one was sent from inside it.
    EXPECT_EQ(c.Model().Batches(QStringLiteral("we;ird}db")), (QStringList{"USE Nowhere", "SELECT 1"}));
}

TEST(FixtureConnection, QueryInsideRowCallback)
{
    FixtureConnection c(salesModel(), salesSettings());
    c.Open();
    // The callback runs a second batch on the connection whose rows are being walked. Each inner
    // query returns 1, so three rows add up to 3, and the outer walk must still report all of its
    // own rows.
    int inner = 0;
    EXPECT_EQ(
        c.ForEachRow(QStringLiteral("SELECT id, name FROM dbo.Customers"),
                     [&](const DbRow &) { inner += c.Query(QStringLiteral("SELECT 1")).AsInteger(0, 0); }),
        3);
    EXPECT_EQ(inner, 3);
}

TEST(FixtureConnection, FaultsDropDelayAndCancel)
{
    auto model = salesModel();
    FixtureConnection c(model, salesSettings());
    c.Open();
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    // The first batch after the injection passes and the second one loses the connection.
    drop.batchNumber = 2;
    model->InjectFault(drop);
    c.Execute(QStringLiteral("SELECT 1"));
    try {
        c.Execute(QStringLiteral("SELECT 1"));
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsConnectionLost());
    }
    // A lost connection counts as closed, so further batches throw until Open() is called again,
    // which works on the same object.
    EXPECT_FALSE(c.IsOpen());
    EXPECT_THROW(c.Execute(QStringLiteral("SELECT 1")), EDbError);

    c.Open();
    // The thread waits up to 300 times 10 ms for the batch to appear in the journal, then 50 ms
    // more, so that Cancel() meets a running batch. This needs the journal entry to be written
    // before the wait ends, and both the model and Cancel() to be usable from a second thread.
    std::thread canceller([&] {
        for (int i = 0; i < 300 && !model->Batches().contains(QStringLiteral("WAITFOR DELAY '00:00:05'"));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.Cancel();
    });
    try {
        c.Execute(QStringLiteral("WAITFOR DELAY '00:00:05'"));
        // FAIL() would return from the test here with the thread still joinable, and destroying
        // such a std::thread ends the process. ADD_FAILURE() records the failure and lets the join
        // below run.
        ADD_FAILURE();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsCancelled());
    }
    canceller.join();
    // The timeout is shorter than the 3000 ms delay injected next, so the batch must end as a
    // timeout, which callers can tell from a cancel and from a lost connection.
    c.SetCommandTimeout(1);
    FixtureFault slow;
    slow.kind = FixtureFault::Delay;
    slow.delayMs = 3000;
    slow.match = QRegularExpression(QStringLiteral("^SELECT 1$"));
    model->InjectFault(slow);
    try {
        c.Execute(QStringLiteral("SELECT 1"));
        FAIL();
    } catch (const EDbError &e) {
        EXPECT_TRUE(e.IsTimeout());
    }
}

TEST(FixtureConnection, TransactionsGoToTheJournal)
{
    auto model = salesModel();
    FixtureConnection c(model, salesSettings());
    c.Open();
    c.BeginTransaction();
    c.Execute(QStringLiteral("UPDATE dbo.Customers SET x = 1"));
    c.Rollback();
    c.BeginTransaction();
    c.Commit();
    // This transaction is left open on purpose, to see what Close() does with it.
    c.BeginTransaction();
    c.Close(); // rolls back first
    QStringList kinds;
    for (const FixtureJournalEntry &e : model->Journal())
        kinds << e.kind;
    // The final "rollback" comes from Close(). Closing adds no entry of its own, and the batch
    // stands between the begin and the rollback that enclose it.
    EXPECT_EQ(kinds,
              (QStringList{"login", "begin", "batch", "rollback", "begin", "commit", "begin", "rollback"}));
    // With the connection closed there is no transaction to commit, and that is an error rather
    // than a silent no-op.
    EXPECT_THROW(c.Commit(), EDbError);
}

TEST(FixtureModel, VersionFactsPerMajorVersion)
{
    struct Case {
        int major;
        const char *product;
        bool serverProperty;
    } cases[] = {{7, "7.00.1063", false},
                 {8, "8.00.2039", true},
                 {9, "9.00.5000.00", true},
                 {10, "10.50.1600.1", true},
                 {11, "11.0.3000.0", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.major);
        // The text holds a version and a login but no rules, so the version queries below are
        // answered by the fixture model itself.
        auto model = FixtureModel::FromText(QStringLiteral("version %1\nlogin sa pw\n").arg(k.major));
        DbConnectionSettings s;
        s.login = QStringLiteral("sa");
        s.password = QStringLiteral("pw");
        FixtureConnection c(model, s);
        c.Open();
        const DbResultSet v = c.Query(QStringLiteral("EXEC master..xp_msver"));
        QString product;
        // The procedure returns one row per property, so the row is found by its name and not by a
        // fixed position.
        for (qsizetype r = 0; r < v.RowCount(); ++r)
            if (v.AsString(r, v.RequireColumn("Name")) == QLatin1String("ProductVersion"))
                product = v.AsString(r, v.RequireColumn("Character_Value"));
        EXPECT_EQ(product, QString::fromLatin1(k.product));
        EXPECT_TRUE(
            c.Query(QStringLiteral("SELECT @@VERSION")).AsString(0, 0).contains(QLatin1String(k.product)));
        // Version 7 does not know SERVERPROPERTY, so the query must fail with 195, the server's
        // number for an unknown function. Code that detects the version has to cope with that
        // error.
        if (k.serverProperty) {
            EXPECT_EQ(c.Query(QStringLiteral("SELECT SERVERPROPERTY('ProductVersion')")).AsString(0, 0),
                      QString::fromLatin1(k.product));
        } else {
            try {
                c.Execute(QStringLiteral("SELECT SERVERPROPERTY('ProductVersion')"));
                FAIL();
            } catch (const EDbError &e) {
                EXPECT_EQ(e.NativeError(), 195);
            }
        }
    }
}

TEST(FixtureModel, BadFixturesFailWithTheirLine)
{
    // The expected text starts with the source name and the line, counted from 1, so a bad row on
    // the fourth line must be reported as <text>:4. A rule that is never closed is checked by its
    // message alone.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"version 12\n", "<text>:1: version must be"},
        {"frobnicate\n", "<text>:1: unknown word 'frobnicate'"},
        {"rule ^x(\n", "<text>:1: bad regular expression"},
        {"rule x\n  result\n    column a int\n    row 1 | 2\nend\n",
         "<text>:4: row has 2 values for 1 columns"},
        {"rule x\n  result\n    column a int\n    row abc\nend\n", "<text>:4: 'abc' is not a valid value"},
        {"rule x\n  result\n    column a widget\nend\n", "<text>:3: unknown column type 'widget'"},
        {"rule x\n  result\n    column a int not null\n    row NULL\nend\n", "<text>:4: NULL in column 'a'"},
        {"rule x\n  error 1 2\nend\n", "<text>:2: expected: NUMBER SEVERITY STATE TEXT"},
        {"rule x\n  rowcount 1\n", "rule without 'end'"},
        {"rule x\n  result\n    column a nvarchar(10)\n    row \"open\nend\n",
         "<text>:4: unterminated quoted value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            FixtureModel::FromText(QString::fromLatin1(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const EFixtureError &e) {
            EXPECT_TRUE(e.Message().contains(QString::fromLatin1(c.expected))) << e.what();
        }
    }
}

// A fixture that fails inside a rule frees the rule it was reading (its
// compiled expression included): many such loads leave the heap as it was.
TEST(FixtureModel, AFailedLoadFreesTheRuleItWasReading)
{
    // The three texts fail at different points with a rule still open: at an unknown word, at a
    // bad value inside a result, and at the end of the text.
    const char *const texts[] = {
        "rule ^SELECT\\s+1\n  frobnicate\nend\n",
        "rule ^SELECT\\s+1\n  result\n    column a int\n    row x\nend\n",
        "rule ^SELECT\\s+1\n  rowcount 1\n",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        auto load = [&] {
            try {
                FixtureModel::FromText(QString::fromLatin1(text));
                ADD_FAILURE() << "accepted";
            } catch (const EFixtureError &) {
            }
        };
        load(); // fills the caches of Qt and of the reader
        // uordblks is the number of bytes in use as the allocator counts them. It is unsigned, so
        // it is cast before the subtraction: a heap that shrank gives a negative growth instead of
        // a huge one.
        const long long before = static_cast<long long>(mallinfo2().uordblks);
        for (int i = 0; i < 2000; ++i)
            load();
        const long long grown = static_cast<long long>(mallinfo2().uordblks) - before;
        // 65536 bytes over 2000 loads is about 32 bytes per load. A small leak in each load
        // already exceeds that, while a little noise in the heap does not.
        EXPECT_LT(grown, 64 * 1024);
    }
}

TEST(FixtureModel, RepeatedRowsAndJournalFile)
{
    QTemporaryDir dir;
    // The repeat line makes four rows with {n} running from 1 to 4, in an int column as well as
    // inside text. Row index 3 therefore holds 4, and index 2 holds "row 3".
    auto model = FixtureModel::FromText(QStringLiteral("login sa pw\n"
                                                       "rule ^SELECT n\n"
                                                       "  result\n"
                                                       "    column n int\n"
                                                       "    column s nvarchar(20)\n"
                                                       "    repeat 4 | {n} | row {n}\n"
                                                       "end\n"));
    // The directory is declared before the model and the connection, so it is destroyed after them
    // and the journal file is not removed while they still exist.
    model->SetJournalFile(dir.filePath(QStringLiteral("journal.txt")));
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("pw");
    FixtureConnection c(model, s);
    c.Open();
    const DbResultSet r = c.Query(QStringLiteral("SELECT n\r\nFROM t"));
    ASSERT_EQ(r.RowCount(), 4);
    EXPECT_EQ(r.AsInteger(3, 0), 4);
    EXPECT_EQ(r.AsString(2, 1), QStringLiteral("row 3"));
    // The file is read while the connection is still open, so each entry has to reach the disk
    // when it is made.
    QFile f(dir.filePath(QStringLiteral("journal.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("1\tmaster\tbatch\tSELECT n\\r\\nFROM t"));
}

TEST(FixtureConnection, FactoryLetsTestsAnswerFromFixtures)
{
    auto model = salesModel();
    // The lambda holds its own share of the model, so connections can be made for as long as the
    // factory is installed. The earlier factory is returned and has to be kept for restoring.
    DbConnectionFactory previous = SetDbConnectionFactory(
        [model](const DbConnectionSettings &s) { return std::make_unique<FixtureConnection>(model, s); });
    std::unique_ptr<DbConnection> c = CreateDbConnection(salesSettings());
    // Restored before the first ASSERT, because a failed ASSERT returns at once and would leave
    // the fixture factory in place for the tests that follow. The connection already made is not
    // affected.
    SetDbConnectionFactory(previous);
    ASSERT_NE(dynamic_cast<FixtureConnection *>(c.get()), nullptr);
    c->Open();
    EXPECT_EQ(c->Settings().database, QStringLiteral("Sales"));
    EXPECT_EQ(c->Query(QStringLiteral("SELECT 1")).AsInteger(0, 0), 1);
    // With the earlier factory back, the same settings give a real ODBC connection. It is created
    // but never opened, so no server is needed.
    EXPECT_NE(dynamic_cast<OdbcConnection *>(CreateDbConnection(salesSettings()).get()), nullptr);
}
