// Fixture results that name their catalog sources hold only documented
// columns of those sources, with the documented types.

#include "platform/FixtureCatalog.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kv;

namespace
{

// The path is joined from adjacent string literals, so KV_CATALOG_DIR has to expand to a literal
// itself. The skip check and the loader below both use this constant and so look at the same file.
const QString kCatalogFile = QStringLiteral(KV_CATALOG_DIR "/columns.tsv");

// GTEST_SKIP returns from the function it stands in, so this is a macro and belongs directly in a
// test body; inside a helper it would leave only the helper. It has to come before the first call
// of catalog(), which reads the file.
#define REQUIRE_CATALOG()                                                                               \
    if (!QFileInfo::exists(kCatalogFile))                                                               \
    GTEST_SKIP() << "no catalog list at " << kCatalogFile.toStdString()

const FixtureCatalog &catalog()
{
    // Loaded on the first call, not at program start, which lets REQUIRE_CATALOG skip the test
    // before the file is opened. Later calls share the one constant list.
    static const FixtureCatalog c = FixtureCatalog::FromFile(kCatalogFile);
    return c;
}

// Parses the text and returns the findings of the check, an empty list when it passes. Text that
// is not a well-formed fixture throws EFixtureError instead of giving a finding.
QStringList check(const char *fixture)
{
    // The temporary model lives until the end of the full expression, so it outlasts the call to
    // Check.
    return catalog().Check(*FixtureModel::FromText(QString::fromUtf8(fixture)));
}

} // namespace

TEST(FixtureCatalog, EveryFixtureMatchesTheDocumentedCatalogs)
{
    REQUIRE_CATALOG();
    // The tests' fixtures and the demo's, which the program serves.
    const QString folders[] = {QStringLiteral(KV_FIXTURES_DIR),
                               QStringLiteral(KV_FIXTURES_DIR "/../../resources/demo")};
    for (const QString &folder : folders) {
        QDirIterator it(folder, {QStringLiteral("*.fixture")}, QDir::Files, QDirIterator::Subdirectories);
        // Counted per folder: an iterator over a wrong or empty path yields nothing, and without
        // the count the test would pass with no file checked.
        int files = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            SCOPED_TRACE(path.toStdString());
            const QStringList findings = catalog().Check(*FixtureModel::FromFile(path));
            // ADD_FAILURE does not end the test, so one run reports the findings of all the files,
            // each under the path given to the trace.
            for (const QString &f : findings)
                ADD_FAILURE() << f.toStdString();
        }
        EXPECT_GT(files, 0) << folder.toStdString();
    }
}

TEST(FixtureCatalog, MisspeltOrMistypedColumnsFailWithTheDocumentedForm)
{
    REQUIRE_CATALOG();
    struct Case {
        const char *fixture;
        const char *expected; // "" when the result passes
    } cases[] = {
        {"rule x\n  result\n    source sys.objects\n    column nmae nvarchar(128)\n    row a\nend\n",
         "<text>:4: column 'nmae nvarchar(128)' is not a documented column of sys.objects"},
        {"rule x\n  result\n    source sys.objects\n    column nmae sysname\nend\n", "nearest: name sysname (sys.objects)"},
        {"rule x\n  result\n    source sys.objects\n    column name int\nend\n",
         "<text>:4: column 'name int' has not the documented type; documented: name sysname (sys.objects)"},
        {"rule x\n  result\n    source sys.objects\n    column name nvarchar(256)\nend\n",
         "documented: name sysname"},
        {"rule x\n  result\n    source sys.objcts\n    column name sysname\nend\n",
         "<text>:3: source 'sys.objcts' is not a documented catalog object; nearest: sys.objects"},
        {"rule x\n  result\n    source sys.objects\n    column \"\" int\nend\n",
         "<text>:4: a column without a name is an expression of the query: mark it expr"},
        {"rule x\n  result\n    source sys.objects, sys.schemas\n    column schema_name sysname\nend\n",
         "not a documented column of sys.objects, sys.schemas"},
        // Passing forms: documented name in any letter case; sysname is
        // nvarchar(128); a column of any named source; aliases marked expr.
        {"rule x\n  result\n    source sys.objects, sys.schemas\n"
         "    column Name nvarchar(128)\n    column schema_id int not null\n    column principal_id int\n"
         "    column create_date datetime\n    column type char(2)\n    column schema_name sysname expr\n"
         "    column \"\" int expr\nend\n",
         ""},
        {"rule x\n  result\n    source syscolumns\n    column prec smallint\nend\n", ""},
        // A result without sources is not checked.
        {"rule x\n  result\n    column nmae int\nend\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fixture);
        const QStringList findings = check(c.fixture);
        // Tests the first character: an empty string marks a case that must give no findings.
        if (!*c.expected) {
            EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
            continue;
        }
        // Exactly one finding, so a misspelt column must not also be reported for its type. The
        // assertion is fatal because findings[0] below needs an element.
        ASSERT_EQ(findings.size(), 1) << findings.join('\n').toStdString();
        EXPECT_TRUE(findings[0].contains(QString::fromUtf8(c.expected))) << findings[0].toStdString();
    }
}

TEST(FixtureCatalog, TypesCompareInOneForm)
{
    // Pairs are compared through their canonical forms, so the form itself is not fixed here.
    // Defaults are filled in: numeric(25) has scale 0, decimal is decimal(18,0), datetime2 has
    // precision 7. Types that hold the same values under different names, such as numeric(18,0)
    // and decimal(18,0), stay different.
    struct Case {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"sysname", "nvarchar(128)", true}, {"SYSNAME", "nvarchar( 128 )", true},
        {"float(53)", "float", true},       {"float(24)", "real", true},
        {"numeric(25,0)", "numeric(25)", true}, {"decimal", "decimal(18,0)", true},
        {"numeric(18,0)", "decimal(18,0)", false}, {"nvarchar(256)", "sysname", false},
        {"image", "varbinary(max)", false}, {"money", "decimal(19,4)", false},
        {"smalldatetime", "datetime", false}, {"char(2)", "nchar(2)", false},
        {"datetime2", "datetime2(7)", true}, {"time", "time(7)", true},
        {"datetimeoffset", "datetimeoffset(7)", true}, {"datetime2(3)", "datetime2", false},
        {"datetime", "datetime2(3)", false}, {"date", "datetime", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(FixtureCatalog::CanonicalType(QLatin1String(c.a)) ==
                      FixtureCatalog::CanonicalType(QLatin1String(c.b)),
                  c.same);
    }
}

TEST(FixtureCatalog, ListLinesAreReadByField)
{
    // Fields are separated by tabs below a header line. The rows cover an empty last field, an
    // empty type, a CRLF line end and a blank line, which adds no column.
    const FixtureCatalog c = FixtureCatalog::FromText(
        QStringLiteral("object\tcolumn\ttype\tnullable\tsince\n"
                       "sys.x\ta\tint\tno\t\n"
                       "sys.x\tb\t\tunknown\t2012\r\n"
                       "\n"));
    ASSERT_TRUE(c.HasObject(QStringLiteral("SYS.X")));
    const auto cols = c.Columns(QStringLiteral("sys.x"));
    ASSERT_EQ(cols.size(), 2u);
    // Form joins name and type with a space and leaves out nullability and version; without a type
    // it is the name alone, with no trailing space.
    EXPECT_EQ(cols[0].Form(), QStringLiteral("a int"));
    EXPECT_EQ(cols[1].Form(), QStringLiteral("b"));
    // A column documented without a type takes any type.
    auto model = FixtureModel::FromText(
        QStringLiteral("rule x\n  result\n    source sys.x\n    column b varbinary(3)\nend\n"));
    EXPECT_TRUE(c.Check(*model).isEmpty());
    // A row with only two of the five fields is refused, not filled up with empty ones.
    EXPECT_THROW(FixtureCatalog::FromText(QStringLiteral("header\nsys.x\ta\n")), EFixtureError);
}
