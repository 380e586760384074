// The fixture file format: what the reader keeps of each line, and the
// lines it refuses.

#include "platform/DataAccessFixture.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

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
    ASSERT_EQ(s.columns.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        SCOPED_TRACE(expect[i].name);
        EXPECT_EQ(s.columns[i].name, QLatin1String(expect[i].name));
        EXPECT_EQ(s.columns[i].typeText, QLatin1String(expect[i].typeText));
        EXPECT_EQ(s.columns[i].nullable, expect[i].nullable);
        EXPECT_EQ(s.columns[i].expr, expect[i].expr);
        EXPECT_EQ(s.columns[i].line, expect[i].line);
    }
    EXPECT_TRUE(sets[1]->sources.isEmpty());
    // The markers change nothing of what a connection gives.
    const DbResultSet r = ToResultSet(s);
    ASSERT_EQ(r.ColumnCount(), 6);
    EXPECT_EQ(r.AsString(0, 2), QStringLiteral("dbo"));
}

TEST(FixtureFormat, MisplacedSourceLinesFailWithTheirLine)
{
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
