// The state block of a strict database: what the reader keeps of it, the
// lines it refuses, and the comparison of two states.

#include "platform/DataAccessFixture.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Turns the outcome of a load into one string: the message of the EFixtureError, or a marker when
// the text loads. The marker does not begin with "<text>:", as the expected errors do, so a bad
// block that is wrongly accepted fails the comparison and shows up as such in the output.
QString stateLoadError(const QString &text)
{
    try {
        FixtureModel::FromText(text);
    } catch (const EFixtureError &e) {
        return e.Message();
    }
    return QStringLiteral("<accepted>");
}

// Two tests share this text, and the first one relies on its order. Shop holds four objects,
// counted from 0: the schema, the type, dbo.Orders and the table with the odd name. Orders has
// five parts: three columns, then the key at 3 and the index at 4. Plain has no state block and so
// is not strict. In the odd name the text holds doubled quotes and a backslash followed by n,
// which the reader turns into a single quote mark and a line break.
const char *const kShopState = "login sa pw\n"
                               "database Shop\n"
                               "  state\n"
                               "    schema dbo\n"
                               "    type dbo.Code varchar(10)\n"
                               "    table dbo.Orders rows 3\n"
                               "      column OrderId int not null\n"
                               "      column Code dbo.Code\n"
                               "      column Amount decimal(18, 2)\n"
                               "      key PK_Orders primary (OrderId) clustered\n"
                               "      index IX_Orders_Code (Code, OrderId) on PRIMARY\n"
                               "    table \"odd \"\"name\"\".\".\"a\\nb\"\n"
                               "      column \"x y\" int\n"
                               "  end\n"
                               "  rule ^SELECT 1$\n"
                               "    result\n"
                               "      column one int\n"
                               "      row 1\n"
                               "  end\n"
                               "database Plain\n";

} // namespace

TEST(FixtureState, TheStateBlockIsReadIntoObjectsAndParts)
{
    auto model = FixtureModel::FromText(QString::fromLatin1(kShopState));
    // Being strict comes from having a state block, and the database name is matched without case.
    // Plain is declared without such a block, and master is not declared in the text at all.
    EXPECT_TRUE(model->IsStrict(QStringLiteral("shop")));
    EXPECT_FALSE(model->IsStrict(QStringLiteral("Plain")));
    EXPECT_FALSE(model->IsStrict(QStringLiteral("master")));

    const FixtureObjectState state = model->ObjectState(QStringLiteral("Shop"));
    // Column, key and index lines do not count here, since they become parts of the table above
    // them. The assertion also guards the access to objects[3] further down.
    ASSERT_EQ(state.objects.size(), 4u);
    // The text declares dbo.Orders; the lookup finds it under another spelling.
    const FixtureStateObject *orders = state.Find(QStringLiteral("table"), QStringLiteral("DBO.orders"));
    ASSERT_NE(orders, nullptr);
    EXPECT_EQ(orders->Word(QStringLiteral("rows")), QStringLiteral("3"));
    // Stops the test when parts are missing, because the lines below index up to parts[4].
    ASSERT_EQ(orders->parts.size(), 5u);
    EXPECT_EQ(orders->parts[1].words, QStringList{QStringLiteral("dbo.Code")});
    // A type's arguments stay with it, blanks dropped.
    EXPECT_EQ(orders->parts[2].words, QStringList{QStringLiteral("decimal(18,2)")});
    const FixtureStateObject *pk = orders->Part(QStringLiteral("key"), QStringLiteral("PK_Orders"));
    ASSERT_NE(pk, nullptr);
    // A list in parentheses is one word, however many names it holds, while the options around it
    // are words of their own in the order of the line.
    EXPECT_EQ(pk->words, (QStringList{QStringLiteral("primary"), QStringLiteral("(OrderId)"),
                                      QStringLiteral("clustered")}));
    // The text has "(Code, OrderId)" with a blank after the comma. The blank must go without
    // splitting the list in two, so that two spellings of the same list compare equal.
    EXPECT_EQ(orders->parts[4].words, (QStringList{QStringLiteral("(Code,OrderId)"), QStringLiteral("on"),
                                                   QStringLiteral("PRIMARY")}));

    // Quoted names keep quotes, dots and line breaks; the canonical text
    // quotes only the parts that need it.
    const FixtureStateObject &odd = state.objects[3];
    // The first part ends in a dot that stood inside the quotes, so splitting the name at every
    // dot would give the wrong parts. FixtureNameParts has to follow the quotes.
    EXPECT_EQ(FixtureNameParts(odd.name),
              (QStringList{QStringLiteral("odd \"name\"."), QStringLiteral("a\nb")}));
    // FixtureStateName is the reverse of FixtureNameParts: joining the two parts must give exactly
    // the stored name, or a lookup with a built name would miss the object.
    EXPECT_EQ(odd.name, FixtureStateName({QStringLiteral("odd \"name\"."), QStringLiteral("a\nb")}));
    // The name of a part is stored in canonical form too. The blank makes the quotes necessary
    // here, while dbo.Orders below goes without.
    EXPECT_EQ(odd.parts[0].name, QStringLiteral("\"x y\""));
    EXPECT_EQ(FixtureStateName({QStringLiteral("dbo"), QStringLiteral("Orders")}),
              QStringLiteral("dbo.Orders"));

    // The rules of a strict database are still read.
    EXPECT_EQ(model->ResultSets().size(), 1u);
}

TEST(FixtureState, BadStateBlocksAreRefusedWithTheirLine)
{
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"state\n  table t\nend\n", "<text>:1: a state block belongs to a database"},
        {"database D\nstate\n  table\nend\n", "<text>:3: expected: KIND NAME"},
        {"database D\nstate\n  table \"t\nend\n", "<text>:3: unterminated quoted name"},
        {"database D\nstate\n  table t\n  table T\nend\n", "<text>:4: table T is declared twice"},
        {"database D\nstate\n  key k (a, b\nend\n", "<text>:3: unterminated list"},
        {"database D\nstate\n  column c decimal(18\nend\n", "<text>:3: unbalanced parenthesis"},
        {"database D\nstate\nend\nstate\nend\n", "<text>:4: the database has a state block already"},
        {"database D\nstate\n  table t\n", "<text>: state block without 'end' at the end of the file"},
    };
    // Only the start of each message is compared, so more wording may follow it. The text is
    // loaded a second time to show the actual message on failure.
    for (const auto &c : cases)
        EXPECT_TRUE(stateLoadError(QString::fromLatin1(c.text)).startsWith(QString::fromLatin1(c.error)))
            << c.text << " -> " << stateLoadError(QString::fromLatin1(c.text)).toStdString();
}

TEST(FixtureState, ComparisonNamesMissingExtraAndDifferingObjects)
{
    // The expected state lists the table first, then the type and the view; column a comes before
    // b.
    auto expected = FixtureModel::FromText(QStringLiteral("database A\n"
                                                          "state\n"
                                                          "  table dbo.T rows 2\n"
                                                          "    column a int\n"
                                                          "    column b dbo.Code\n"
                                                          "  type dbo.Code int\n"
                                                          "  view dbo.V references dbo.T\n"
                                                          "end\n"))
                        ->ObjectState(QStringLiteral("A"));
    // Differs from the expected state in ways that must not be reported as well as in those that
    // must. The view comes first, its name and its words have other case, and column b now
    // precedes the others. None of this may appear in the result.
    auto actual = FixtureModel::FromText(QStringLiteral("database B\n"
                                                        "state\n"
                                                        "  view DBO.v REFERENCES dbo.t\n"
                                                        "  table dbo.T rows 3\n"
                                                        "    column b int\n"
                                                        "    column c int\n"
                                                        "  synonym dbo.S dbo.T\n"
                                                        "end\n"))
                      ->ObjectState(QStringLiteral("B"));
    // The report follows the expected state: each object in its order, directly followed by its
    // own parts, then the parts only the actual table has. Objects found only in the actual state
    // come last. So rows 2 against 3 is reported first, then a, b and c of the table, then the
    // type, and the synonym at the end. The view matches and yields no line.
    EXPECT_EQ(CompareFixtureStates(expected, actual),
              (QStringList{QStringLiteral("differs table dbo.T: expected 'rows 2', found 'rows 3'"),
                           QStringLiteral("missing column dbo.T/a"),
                           QStringLiteral("differs column dbo.T/b: expected 'dbo.Code', found 'int'"),
                           QStringLiteral("extra column dbo.T/c"), QStringLiteral("missing type dbo.Code"),
                           QStringLiteral("extra synonym dbo.S")}));
    EXPECT_TRUE(CompareFixtureStates(expected, expected).isEmpty());
}

TEST(FixtureState, AStrictDatabaseWithoutEvaluatorFailsScriptBatchesOnly)
{
    auto model = FixtureModel::FromText(QString::fromLatin1(kShopState));
    // The lambda is called on the spot to fill the settings in the constructor call. Login and
    // password must match the "login sa pw" line of the text, and the database puts the connection
    // on the strict one.
    FixtureConnection c(model, [] {
        DbConnectionSettings s;
        s.login = QStringLiteral("sa");
        s.password = QStringLiteral("pw");
        s.database = QStringLiteral("Shop");
        return s;
    }());
    c.Open();
    // Catalog queries, built-ins and the connect sequence are answered.
    EXPECT_EQ(c.Execute(QStringLiteral("SELECT 1")).resultSets.size(), 1u);
    EXPECT_NO_THROW(c.Execute(QStringLiteral("SET ANSI_NULLS ON")));
    EXPECT_EQ(c.Execute(QStringLiteral("SELECT @@VERSION")).resultSets.size(), 1u);
    try {
        c.Execute(QStringLiteral("CREATE TABLE dbo.T (a int)"));
        // FAIL records the failure and returns from the test; it is not caught by the handler
        // below, which sees only the expected EDbError.
        FAIL() << "a script batch was accepted";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Diagnostics().front().nativeError, 50000);
        EXPECT_TRUE(
            e.Diagnostics().front().text.startsWith(QStringLiteral("The strict fixture has no evaluator")));
    }
    // A rule never answers a script batch of a strict database.
    model->AddRule(QStringLiteral("Shop"), QStringLiteral("^CREATE"), {});
    // The rule just added matches this batch, so an answer here would mean that rules are
    // consulted before the strict check.
    EXPECT_THROW(c.Execute(QStringLiteral("CREATE TABLE dbo.T (a int)")), EDbError);
}
