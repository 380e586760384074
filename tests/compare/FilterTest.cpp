/*
 * Checks which object names a filter lets through and what it reports for patterns it cannot use.
 * A filter text is split at commas into patterns, which are read as masks or as regular
 * expressions depending on a switch, and one matching pattern is enough. The last test goes one
 * level up, where an object must pass both the filter of its own type and the filter on schema
 * names.
 */
#include "CompareTestSupport.h"

#include "compare/BaseDbKelvaneOptions.h"
#include "compare/MsDBKelvaneOptions.h"
#include "metadata/NamedItems.h"
#include "platform/Masks.h"

namespace
{

// Setting a bad pattern must not throw: some tests build the filter outside their try block and
// expect the error from Matches.
std::unique_ptr<TkvlFilter> MakeFilter(const QString &text, bool regExp, bool caseSensitive = false)
{
    auto f = std::make_unique<TkvlFilter>();
    f->SetFilterCaseSensitive(caseSensitive);
    f->SetRegExp(regExp);
    f->SetText(text);
    return f;
}

TEST(NameFilter, MasksAndRegularExpressions)
{
    struct TCase {
        const char *text;
        bool regExp;
        bool caseSensitive;
        const char *name;
        bool expected;
    } cases[] = {
        // Masks match the whole name and ignore case, whatever the switch says.
        {"Order*, Cust?mer", false, false, "ORDERS", true},
        {"Order*, Cust?mer", false, false, "customer", true},
        {"Order*, Cust?mer", false, true, "customer", true},
        {"Order*, Cust?mer", false, false, "MyOrders", false},
        {"Order*, Cust?mer", false, false, "Customers", false},
        {"[a-c]*", false, false, "Bravo", true},
        {"[!a-c]*", false, false, "Bravo", false},
        {"[!a-c]*", false, false, "delta", true},
        {"*_log", false, false, "audit_LOG", true},
        {"a*b*c", false, false, "aXXbYYc", true},
        {"a*b*c", false, false, "aXXbYYcd", false},
        // A quoted item may hold commas and blanks.
        {"\"odd, name\", x", false, false, "odd, name", true},
        {"\"odd, name\", x", false, false, "odd", false},
        // Regular expressions are searched anywhere, caseless unless case-sensitive.
        {"^tmp\\d", true, false, "tmp1_orders", true},
        {"^tmp\\d", true, false, "TMP1", true},
        {"^tmp\\d", true, false, "orders_tmp", false},
        {"^tmp\\d", true, false, "tmpX", false},
        {"^tmp\\d", true, true, "TMP1", false},
        {"^tmp\\d", true, true, "tmp1", true},
        {"ord", true, false, "CustomerOrders", true},
        {"\\w+\\s\\w+", true, false, "two words", true},
        {"\\bid\\b", true, false, "row id", true},
        {"\\bid\\b", true, false, "rowid", false},
        // No pattern and empty names never match.
        {"", false, false, "x", false},
        {"*", false, false, "", false},
        {".*", true, false, "", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name);
        const auto f = MakeFilter(QString::fromUtf8(c.text), c.regExp, c.caseSensitive);
        EXPECT_EQ(FilterMatches(*f, QString::fromUtf8(c.name)), c.expected);
    }
}

TEST(NameFilter, PatternsAreKeptAsEntered)
{
    // The comma separates patterns in regular expression mode too, and the blank after it is not
    // kept.
    const auto f = MakeFilter(QStringLiteral("^tmp\\d, Order*"), true);
    EXPECT_EQ(f->Patterns(), (QStringList{QStringLiteral("^tmp\\d"), QStringLiteral("Order*")}));
    TkvlFilter copy;
    copy.Assign(f.get());
    EXPECT_TRUE(copy.GetRegExp());
    EXPECT_EQ(copy.Patterns(), f->Patterns());
    EXPECT_TRUE(copy.Matches(QStringLiteral("TMP7")));
    // A trailing comma yields an empty last item.
    EXPECT_EQ(MakeFilter(QStringLiteral("a,"), false)->Patterns(), (QStringList{QStringLiteral("a"), QString()}));
}

TEST(NameFilter, BadPatternsGiveClearErrors)
{
    // A pattern that backtracks without end stops at the match limit.
    const auto runaway = MakeFilter(QStringLiteral("^(a|aa)+$"), true);
    try {
        // A run of a can be cut into ones and twos in many ways, five letters already in 8, and
        // the final b makes every cut fail; with 60 letters the search must be stopped, and an
        // error is expected instead of a plain no.
        runaway->Matches(QString(60, u'a') + u'b');
        FAIL() << "no error";
    } catch (const EFilterError &e) {
        EXPECT_TRUE(e.Message().contains(QLatin1String("match limit"))) << e.what();
    }
    const auto broken = MakeFilter(QStringLiteral("(unclosed"), true);
    try {
        broken->Matches(QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const EFilterError &e) {
        // The message must name the pattern, since a filter can hold several.
        EXPECT_TRUE(e.Message().startsWith(QLatin1String("Invalid regular expression '(unclosed'"))) << e.what();
    }
    // An unclosed bracket comes out of the filter as EFilterError, but out of the mask function
    // itself as EMaskException.
    EXPECT_THROW(MakeFilter(QStringLiteral("[abc"), false)->Matches(QStringLiteral("x")), EFilterError);
    EXPECT_THROW(kv::MatchesMask(QStringLiteral("x"), QStringLiteral("x[")), EMaskException);
}

TEST(NameFilter, SchemaFilterTestsTheNamespaceOnly)
{
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    options.SetDefaults();
    // This filter belongs to the schema type, yet the table checks below depend on it: for a table
    // it is matched against the namespace, not the name.
    options.GetOptionsByType(otSchemaList)->Filter.SetText(QStringLiteral("sales, hr*"));
    TkvlCompareOptionsCollection *tables = options.GetOptionsByType(otTableList);
    TkvlCompareOptionsCollection *columns = options.GetOptionsByType(otFieldList);
    TkvlCompareOptionsCollection *schemas = options.GetOptionsByType(otSchemaList);
    // Tables have no filter text of their own yet; the schema filter alone makes this true.
    EXPECT_TRUE(tables->HasNameFilter());
    EXPECT_FALSE(options.GetOptionsByType(otUserList)->Filter.HasText());

    // The item made by a call lives until the end of the full expression, long enough for get() to
    // be used in the check.
    auto item = [](const char *nameSpace, const char *name) {
        auto i = std::make_unique<TMetaNamedItem>();
        i->SetIdentity(QString::fromLatin1(name), QString::fromLatin1(nameSpace), -1);
        return i;
    };
    // Without a filter of its own every name passes; the schema decides.
    EXPECT_TRUE(tables->PassesNameFilter(item("sales", "Orders").get()));
    // HR_archive passes hr* because masks ignore case.
    EXPECT_TRUE(tables->PassesNameFilter(item("HR_archive", "People").get()));
    EXPECT_FALSE(tables->PassesNameFilter(item("dbo", "Orders").get()));
    // Objects without a namespace (columns of a table) stay.
    EXPECT_TRUE(columns->PassesNameFilter(item("", "OrderId").get()));
    // The schema kind filters its own objects by name.
    EXPECT_TRUE(schemas->PassesNameFilter(item("", "sales").get()));
    EXPECT_FALSE(schemas->PassesNameFilter(item("", "dbo").get()));

    // An own filter and the schema filter must both pass.
    tables->Filter.SetText(QStringLiteral("Ord*"));
    EXPECT_TRUE(tables->PassesNameFilter(item("sales", "Orders").get()));
    // Items has the right schema but misses Ord*, and dbo.Orders below fits Ord* but has the wrong
    // schema, so neither filter can stand in for the other.
    EXPECT_FALSE(tables->PassesNameFilter(item("sales", "Items").get()));
    EXPECT_FALSE(tables->PassesNameFilter(item("dbo", "Orders").get()));
}

} // namespace
