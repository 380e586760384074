// The fixture file format: what the reader keeps of each line, and the
// lines it refuses.

#include "platform/DataAccessFixture.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Gives the message with which the reader refuses the text, or a marker that none of the expected
// messages match, so a wrongly accepted text fails the comparison. Exceptions of other types pass
// through and fail the test.
QString loadError(const QString &text)
{
    try {
        FixtureModel::FromText(text);
    } catch (const EFixtureError &e) {
        return e.Message();
    }
    return QStringLiteral("<accepted>");
}

} // namespace

TEST(FixtureFormat, ResultsNameTheirSourcesAndMarkExpressionColumns)
{
    // The expr marker may stand before or after the nullability, but only behind the type: in
    // "column expr bit" the word is the column's name. A column that says nothing about null is
    // nullable.
    auto model = FixtureModel::FromText(QStringLiteral("rule ^SELECT\\s+o\\.name\n"
                                                       "  result\n"
                                                       "    source sys.objects, sys.schemas\n"
                                                       "    column name sysname\n"
                                                       "    column object_id int not null\n"
                                                       "    column schema_name sysname expr\n"
                                                       "    column n int not null expr\n"
                                                       "    column m int expr null\n"
                                                       "    column expr bit\n"
                                                       "    row Orders | 117575457 | dbo | 1 | NULL | 0\n"
                                                       "  result\n"
                                                       "    column one int\n"
                                                       "    row 1\n"
                                                       "end\n"));
    const auto sets = model->ResultSets();
    ASSERT_EQ(sets.size(), 2u);
    const FixtureResultSet &s = *sets[0];
    EXPECT_EQ(s.sources, QStringList({QStringLiteral("sys.objects"), QStringLiteral("sys.schemas")}));
    // Lines count from 1 in the whole text: the result keeps the line of its own keyword, and the
    // columns start at 4, after the source line.
    EXPECT_EQ(s.line, 2);
    EXPECT_EQ(s.sourceLine, 3);
    struct Expect {
        const char *name;
        const char *typeText;
        bool nullable;
        bool expr;
        int line;
    } expect[] = {
        {"name", "sysname", true, false, 4},  {"object_id", "int", false, false, 5},
        {"schema_name", "sysname", true, true, 6}, {"n", "int", false, true, 7},
        {"m", "int", true, true, 8},          {"expr", "bit", true, false, 9},
    };
    // Fatal, since the loop indexes the columns by the length of the expected table.
    ASSERT_EQ(s.columns.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(expect[i].name);
        EXPECT_EQ(s.columns[i].name, QLatin1String(expect[i].name));
        EXPECT_EQ(s.columns[i].typeText, QLatin1String(expect[i].typeText));
        EXPECT_EQ(s.columns[i].nullable, expect[i].nullable);
        EXPECT_EQ(s.columns[i].expr, expect[i].expr);
        EXPECT_EQ(s.columns[i].line, expect[i].line);
    }
    // Sources belong to one result: the second result of the same rule does not take over those of
    // the first.
    EXPECT_TRUE(sets[1]->sources.isEmpty());
    // The markers change nothing of what a connection gives.
    const DbResultSet r = ToResultSet(s);
    // Columns marked expr count like the others. Row and column indexes start at 0, so (0, 2) is
    // schema_name, itself a marked column.
    ASSERT_EQ(r.ColumnCount(), 6);
    EXPECT_EQ(r.AsString(0, 2), QStringLiteral("dbo"));
}

TEST(FixtureFormat, MisplacedSourceLinesFailWithTheirLine)
{
    // The source line has to come inside a result and before its columns, and an empty entry
    // between two commas is refused like a missing list. In "column a expr" the word stands where
    // the type belongs, so it is read as a type and not as the marker.
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"rule x\n  source sys.objects\nend\n", "<text>:2: source outside a result"},
        {"rule x\n  result\n    column a int\n    source sys.objects\nend\n",
         "<text>:4: source after the first column"},
        {"rule x\n  result\n    source sys.objects,, sys.schemas\n    column a int\nend\n",
         "<text>:3: expected: source OBJECT"},
        {"rule x\n  result\n    source\n    column a int\nend\n", "<text>:3: expected: source OBJECT"},
        {"rule x\n  result\n    column a expr\nend\n", "<text>:3: unknown column type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(loadError(QString::fromLatin1(c.text)).contains(QLatin1String(c.expected)))
            << loadError(QString::fromLatin1(c.text)).toStdString();
    }
}

TEST(FixtureFormat, QuotedNamesEscapeTheirClosingCharacterAsInTSql)
{
    // Inside a quoted name only the closing character is doubled. The password """dq" opens, reads
    // two quotes as one, then dq, then closes: "dq. In the same way [my]]db] is my]db, while the ]
    // in "my]db" and the second [ in [[x] are plain characters.
    auto model = FixtureModel::FromText(QStringLiteral("login g \"\"\"dq\"\n"
                                                       "login \"x y\" \"p \"\"w\"\"\" [my]]db]\n"
                                                       "login plain \"\" [a]]b]\n"
                                                       "database [a]]b]\n"
                                                       "database \"my]db\"\n"
                                                       "database [[x]\n"
                                                       "rule x\n  result\n    column [c]]1] int\n"
                                                       "    column \"c\"\"2\" int\nend\n"));
    // The database is optional and falls back to master, as for login g. An empty quoted password
    // is a value of its own and still lets a database follow.
    struct Login {
        const char *name;
        const char *password;
        const char *database;
    } logins[] = {{"g", "\"dq", "master"}, {"x y", "p \"w\"", "my]db"}, {"plain", "", "a]b"}};
    ASSERT_EQ(model->Logins().size(), std::size(logins));
    for (size_t i = 0; i < std::size(logins); ++i) {
        SCOPED_TRACE(logins[i].name);
        EXPECT_EQ(model->Logins()[i].name, QString::fromUtf8(logins[i].name));
        EXPECT_EQ(model->Logins()[i].password, QString::fromUtf8(logins[i].password));
        EXPECT_EQ(model->Logins()[i].defaultDatabase, QString::fromUtf8(logins[i].database));
    }
    // The master database comes first without a line of its own; the others follow in the order of
    // the database lines. Two of them are also named by logins, yet each appears once.
    EXPECT_EQ(model->Databases(), QStringList({QStringLiteral("master"), QStringLiteral("a]b"),
                                               QStringLiteral("my]db"), QStringLiteral("[x")}));
    const auto sets = model->ResultSets();
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]->columns[0].name, QStringLiteral("c]1"));
    EXPECT_EQ(sets[0]->columns[1].name, QStringLiteral("c\"2"));
}

TEST(FixtureFormat, MalformedNamesFailWithTheirLine)
{
    struct Case {
        const char *text;
        const char *expected;
    } cases[] = {
        {"login g \"open\n", "<text>:1: unterminated quoted name"},
        {"\ndatabase [a\n", "<text>:2: unterminated quoted name"},
        {"database [a]]\n", "<text>:1: unterminated quoted name"},
        {"database [a]b\n", "<text>:1: unexpected text after the quoted name"},
        {"login \"a\"b pw\n", "<text>:1: unexpected text after the quoted name"},
        {"login a b c d\n", "<text>:1: expected: login NAME PASSWORD [DATABASE]"},
        {"database a b\n", "<text>:1: expected: database NAME"},
        {"database \"\"\n", "<text>:1: expected: database NAME"},
        {"fact \"x\n", "<text>:1: unterminated quoted name"},
        {"rule x\n  result\n    column [a int\nend\n", "<text>:3: unterminated quoted name"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString error = loadError(QString::fromUtf8(c.text));
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << error.toStdString();
    }
}

TEST(FixtureFormat, DateAndTimeTypesTakeTheirOwnValues)
{
    // The text length is that of the full written form. For datetimeoffset(7): 10 for the date, 1
    // space, 16 for the time with its point and 7 digits, 1 space and 6 for the offset, 34 in all.
    // Precision 0 drops the point too, so time(0) takes 8. Without a precision, 7 is used.
    struct Type {
        const char *text;
        const char *name;
        int textLength;
    } types[] = {{"date", "date", 10},
                 {"time", "time(7)", 16},
                 {"time(0)", "time(0)", 8},
                 {"datetime2(3)", "datetime2(3)", 23},
                 {"DATETIMEOFFSET", "datetimeoffset(7)", 34},
                 {"datetimeoffset(0)", "datetimeoffset(0)", 26}};
    for (const Type &t : types) {
        SCOPED_TRACE(t.text);
        bool ok = false;
        const FixtureType type = FixtureType::Parse(QLatin1String(t.text), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(type.Name(), QLatin1String(t.name));
        EXPECT_EQ(type.TextLength(), t.textLength);
    }
    for (const char *bad : {"date(3)", "time(8)", "datetime2(x)", "datetimeoffset(1,2)"}) {
        // Starts as true, the opposite of the loop above, so a Parse that left the flag untouched
        // would fail the test.
        bool ok = true;
        FixtureType::Parse(QLatin1String(bad), &ok);
        EXPECT_FALSE(ok) << bad;
    }
    // Surplus fraction digits are rounded, not cut: .1235 becomes .124 at precision 3. The carry
    // runs through all fields: 23:59:59.999 on the last day of 2020 becomes midnight of 2021,
    // while a time alone wraps to 00:00:00. More than 7 fraction digits are refused. A
    // datetimeoffset without an offset, or with Z, gets +00:00, and a datetime2 accepts no offset.
    struct Value {
        const char *type;
        const char *text;
        const char *shown; // nullptr: refused
    } values[] = {
        {"date", "2020-02-29", "2020-02-29"},
        {"date", "2021-02-29", nullptr},
        {"date", "2020-01-02 03:04", nullptr},
        {"time(3)", "03:04:05.1235", "03:04:05.124"},
        {"time(0)", "23:59:59.6", "00:00:00"},
        {"time", "3:04", "03:04:00.0000000"},
        {"time", "24:00:00", nullptr},
        {"time", "03:04:05.12345678", nullptr},
        {"datetime2(2)", "2020-12-31 23:59:59.999", "2021-01-01 00:00:00.00"},
        {"datetime2(0)", "2020-01-02", "2020-01-02 00:00:00"},
        {"datetime2", "2020-01-02 03:04:05 +01:00", nullptr},
        {"datetimeoffset(1)", "2020-01-02 03:04:05.25 -05:30", "2020-01-02 03:04:05.3 -05:30"},
        {"datetimeoffset(0)", "2020-01-02 03:04:05", "2020-01-02 03:04:05 +00:00"},
        {"datetimeoffset(0)", "2020-01-02 03:04:05Z", "2020-01-02 03:04:05 +00:00"},
        {"datetimeoffset(0)", "2020-01-02 03:04:05 +15:00", nullptr},
    };
    for (const Value &v : values) {
        SCOPED_TRACE(std::string(v.type) + " " + v.text);
        bool ok = false;
        const FixtureType type = FixtureType::Parse(QLatin1String(v.type), &ok);
        ASSERT_TRUE(ok);
        FixtureTemporal t;
        // Parse has to succeed exactly when a shown text is given. The check is fatal, so t is
        // read below only after a successful parse.
        ASSERT_EQ(FixtureTemporal::Parse(QLatin1String(v.text), type, &t), v.shown != nullptr);
        if (v.shown)
            EXPECT_EQ(t.Text(type), QLatin1String(v.shown));
    }
    // A value the type refuses fails the fixture at its line.
    EXPECT_TRUE(loadError(QStringLiteral("rule x\n  result\n    column d date\n    row 2020-13-01\nend\n"))
                    .contains(QStringLiteral("<text>:4: '2020-13-01' is not a valid value for column 'd'")));
}
