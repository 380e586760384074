// The compare items of views, procedures, functions and the other code and
// CLR objects on small database models built in memory.

#include "QStringPrinter.h"

#include "NoDepsCalculator.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneProgrammability.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneTables.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLViews.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// The root item the tests compare under. It inherits the constructors so that NewDatabaseItem can
// build it like a plain TMsDatabaseItem, and replaces just the dependency calculator with the
// TNoDeps stub.
class TTestRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TNoDeps>(this);
    }
};

// Two databases in memory, Db[0] as the source and Db[1] as the target, under one compare root. A
// test fills both sides first, registers the collections to compare with Add, calls Run, and then
// reads item states or the script text from Final. Direction 0 scripts the change that makes the
// target like the source, direction 1 the reverse.
struct TProgModel {
    TProgModel()
    {
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            // Both databases are called Shop, so the host name is what tells the two sides apart.
            Db[side]->SetHost(side ? QStringLiteral("hostB") : QStringLiteral("hostA"));
            Db[side]->SetName(QStringLiteral("Shop"));
            Db[side]->ServerVersion = 11;
            Db[side]->ForDBKelvane = true;
            // The listed collections are marked as loaded and locked against a refresh, since
            // there is no server behind these models to read from. Domains is not in the list:
            // tests with user types set the same two flags themselves.
            for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                     Db[side]->Views, Db[side]->Procedures, Db[side]->UDFs, Db[side]->Defaults,
                     Db[side]->Rules, Db[side]->Synonyms, Db[side]->XMLSchemaColls, Db[side]->Aggregates,
                     Db[side]->Sequences, Db[side]->Assemblies, Db[side]->DDLTriggers, Db[side]->Schemas,
                     Db[side]->Users}) {
                c->SetLoaded(true);
                c->SetRefreshLocked(true);
            }
        }
        // Db[0] goes in as the source and Db[1] as the target. The root gets the address of
        // Options, so a test may still change the options after construction, as the
        // schema-to-schema test does.
        Root = NewDatabaseItem<TTestRoot>(Db[0].get(), &Options, Db[1].get());
    }

    // Registers a pair of collections for comparison, with Item as the class of its compare items.
    // The default collectionClass is empty; procedures pass ProceduresCollection() so that
    // numbered ones pair properly. The returned pointer stays usable over several Run calls,
    // because Run empties the collection but does not remove it.
    template <class Item>
    TkvlCompareItemsCollection *Add(TkvlObjectType type, TMetaCollection *source, TMetaCollection *target,
                                    const TkvlCompareItemsCollectionClass &collectionClass = {})
    {
        return Root->Collections->AddCollection(TCollectionItemClassOf<Item>::Get(), type, source, target,
                                                collectionClass);
    }

    // Does a whole compare from the start, so that a test can change the model and call it again.
    // The items are cleared and matched anew each time, so an item pointer taken before a Run must
    // be fetched again with GetItems afterwards.
    void Run()
    {
        for (int i = 0; i < Root->Collections->GetCount(); ++i) {
            Root->Collections->GetItems(i)->ClearItems();
            Root->Collections->GetItems(i)->MatchCompareItems(nullptr);
        }
        // The order matters: the scripts are built from the differences that CompareAll finds.
        Root->CompareAll(nullptr);
        Root->BuildScripts();
        Root->AfterBuildScripts();
    }

    // Joins the final scripts of one direction into one text, with a line of two dashes between
    // neighbours. Without scripts the list is empty and so is the result, which is what the
    // isEmpty checks rely on; two scripts would leave at least the separator.
    QString Final(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts.join(QStringLiteral("\r\n--\r\n"));
    }

    // Ends the setup of an object: what the setters recorded as modifications is dropped, so the
    // object stands as if just loaded. Call it after the last setter, and again after a later
    // change that should count as part of the loaded state rather than as an edit.
    template <class T> static void Done(T *object)
    {
        object->ResetModifications(false);
        // T may be a kind without permissions. The cast goes through TMetaObject and gives null
        // for such a kind, and the block is skipped; for the others the grants get an empty entry
        // list.
        if (auto *holder = dynamic_cast<IMSHasGrants *>(static_cast<TMetaObject *>(object))) {
            if (auto *grants = dynamic_cast<TMSItemWithGrants *>(holder->GetItemWithGrants()))
                grants->SetEntries({});
        }
    }

    // Adds a view as if it had been read from the server, with its text taken as given and its
    // child collections empty but loaded. The caller may still add children through the returned
    // pointer.
    TMSView *AddView(int side, const QString &schema, const QString &name, const QString &def)
    {
        TMSView *view = Db[side]->Views->AddItem();
        // SetIdentity takes the name before the schema, the reverse of the order in this helper's
        // own parameters.
        view->SetIdentity(name, schema, -1);
        // The qualified call runs the SetDef of TMSItemWSql itself, without virtual dispatch to a
        // more derived one.
        view->TMSItemWSql::SetDef(def);
        // The view has child collections of its own, and the flags set on the database's
        // collections do not reach them, so they are marked here as well.
        for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                 view->GetFields(), view->GetIndices(), view->GetTriggers()}) {
            c->SetLoaded(true);
            c->SetRefreshLocked(true);
        }
        Done(view);
        return view;
    }

    // Adds a procedure with its text and group number. The number defaults to 1, the plain
    // procedure; a text such as "dbo.p;2" needs the matching number passed too, because the helper
    // does not derive it from the text.
    TMSProcedure *AddProcedure(int side, const QString &schema, const QString &name, const QString &def,
                               int number = 1)
    {
        TMSProcedure *procedure = Db[side]->Procedures->AddItem();
        procedure->SetIdentity(name, schema, -1);
        procedure->SetNumber(quint16(number));
        procedure->TMSItemWSql::SetDef(def);
        // The header is parsed from the definition, so this has to come after SetDef. Parameters
        // are not left to it: tests that need them add them with AddParameter.
        procedure->ParseHeader();
        Done(procedure);
        return procedure;
    }

    // Adds a function in schema dbo. Kind is stored unchecked, which lets a test pass a value
    // outside the known kinds. Return type, arguments and return table are not derived from the
    // text here, so a test sets those it compares.
    TMSUDF *AddFunction(int side, const QString &name, quint8 kind, const QString &def)
    {
        TMSUDF *function = Db[side]->UDFs->AddItem();
        function->SetIdentity(name, QStringLiteral("dbo"), -1);
        function->FunctionKind = kind;
        function->TMSItemWSql::SetDef(def);
        Done(function);
        return function;
    }

    TnewMsCompareOptions Options;
    TMetaObjectPtr<TMSDatabase> Db[2];
    // Declared after Options and Db, and therefore destroyed before them: the root is built on
    // pointers to both, and they must outlive it.
    std::unique_ptr<TTestRoot> Root;
};

// The factory that makes Add create a TMSProceduresCollection instead of the default collection.
// That class supplies the partner search by schema, name and group number which
// NumberedProceduresPairByNumber checks.
TkvlCompareItemsCollectionClass ProceduresCollection()
{
    return [](const TCollectionItemClass &cls, TkvlCompareItem *owner) {
        return std::unique_ptr<TkvlCompareItemsCollection>(
            std::make_unique<TMSProceduresCollection>(cls, owner));
    };
}

// Appends a parameter with both its type code and the printed type name, which are separate fields
// and have to agree. The procedure's modifications are reset afterwards, so the new parameter
// counts as loaded and not as an edit.
TMSSPArgument *AddParameter(TMSProcedure *procedure, const char *name, TMSFieldType type, bool output = false)
{
    TMSSPArgument *argument = procedure->GetArguments()->Add();
    argument->SetName(QString::fromLatin1(name));
    argument->DataType = type;
    argument->TypeName = FieldTypeName(type);
    argument->IsOutput = output;
    procedure->ResetModifications(false);
    return argument;
}

// The ids of the differing properties as text, for short comparisons and readable failure
// messages. The order is that of DifferentProperties and not numeric: the sequence test expects
// 316 before 53, so an expected list must be written in the same order.
QStringList Ids(const TkvlCompareItem *item)
{
    QStringList ids;
    for (quint16 id : item->DifferentProperties)
        ids << QString::number(id);
    return ids;
}

} // namespace

// View texts count as equal when their normalized forms are, so the test runs pairs through
// NormalizeViewText and compares the results. What stands before AS is free to differ; after it,
// only white space and comments are.
TEST(MsCompareProgrammability, ViewTextNormalizer)
{
    const struct {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = {
        // Only the part before AS differs.
        {"CREATE VIEW dbo.v AS SELECT a FROM t",
         "create view [dbo].[v] with schemabinding as SELECT a FROM t", true},
        // Whitespace, line breaks and comments after AS.
        {"CREATE VIEW v AS\r\n  SELECT a,\tb\r\n  FROM t -- every row\r\n",
         "CREATE VIEW v AS SELECT a, /* both */ b FROM t", true},
        {"CREATE VIEW v AS SELECT a/*x*/FROM t", "CREATE VIEW v AS SELECT a FROM t", true},
        // The letter case of a keyword after AS counts, as do literals.
        {"CREATE VIEW v AS SELECT a FROM t", "CREATE VIEW v AS select a FROM t", false},
        {"CREATE VIEW v AS SELECT 'a  b' AS x", "CREATE VIEW v AS SELECT 'a b' AS x", false},
        {"CREATE VIEW v AS SELECT a FROM t", "CREATE VIEW v AS SELECT a FROM t2", false},
        // A bracketed [as] is no keyword: the body starts at the real AS.
        {"CREATE VIEW [as] AS SELECT 1 AS x", "CREATE VIEW [AS] AS SELECT 1 AS x", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeViewText(QString::fromLatin1(c.a)) == NormalizeViewText(QString::fromLatin1(c.b)),
                  c.equal)
            << c.a << " | " << c.b;

    // The exact form, traced: the header goes, the lower-case "as" comes out as "AS", runs of
    // blanks and line breaks shrink to one space, and the trailing comment leaves nothing behind.
    // The body keeps its own letter case.
    EXPECT_EQ(NormalizeViewText("create view v as\r\n select  a\r\n from t -- c\r\n"), "AS select a from t");
    // Without an AS there is no body to find and the result is empty, the same as for an empty
    // text. Two such texts therefore have equal normalized forms, whatever they contain.
    EXPECT_EQ(NormalizeViewText("CREATE VIEW v SELECT 1"), "");
    EXPECT_EQ(NormalizeViewText(""), "");
}

// The body of a function starts at a keyword that depends on its kind: BEGIN for scalar and table
// functions, RETURN for inline ones. Tokens are joined by single spaces, so "(SELECT 1 AS x)"
// becomes "( SELECT 1 AS x )". Unlike the view text, a function body keeps its comments.
TEST(MsCompareProgrammability, FunctionBodyNormalizer)
{
    TProgModel m;
    const struct {
        quint8 kind;
        const char *def;
        const char *body;
    } cases[] = {
        {TMSUDF::ufkScalar, "CREATE FUNCTION dbo.f(@a int) RETURNS int AS\r\nBEGIN\r\n    RETURN @a\r\nEND",
         "BEGIN RETURN @a END"},
        // The header before BEGIN does not count.
        {TMSUDF::ufkScalar,
         "create function [dbo].[f] (@a INT) returns INT with schemabinding as begin RETURN @a END",
         "begin RETURN @a END"},
        {TMSUDF::ufkInline, "CREATE FUNCTION f() RETURNS TABLE AS RETURN (SELECT 1 AS x)",
         "RETURN ( SELECT 1 AS x )"},
        {TMSUDF::ufkTable,
         "CREATE FUNCTION f() RETURNS @r TABLE (id int) AS BEGIN INSERT @r VALUES (1) /* one */ RETURN END",
         "BEGIN INSERT @r VALUES ( 1 ) /* one */ RETURN END"},
        // A string or a bracketed name is no start.
        {TMSUDF::ufkScalar,
         "CREATE FUNCTION [begin](@a varchar(9) = 'begin') RETURNS int AS BEGIN RETURN 1 END",
         "BEGIN RETURN 1 END"},
        // No start keyword, or a kind without a body.
        {TMSUDF::ufkScalar, "CREATE FUNCTION f() RETURNS int AS RETURN 1", ""},
        {3, "CREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 END", ""},
    };
    // Each case adds one more function named f to the same side. That does no harm here, because
    // the normalizer is given the object itself and nothing is matched by name.
    for (const auto &c : cases) {
        TMSUDF *function = m.AddFunction(0, QStringLiteral("f"), c.kind, QString::fromLatin1(c.def));
        EXPECT_EQ(NormalizeFunctionBody(function), QString::fromLatin1(c.body)) << c.def;
    }
    // Three spellings of one function. Against a, b has another header case and other line breaks
    // but the same tokens from BEGIN on; c has the same layout but a lower-case "return" inside
    // the body. So b is equal to a, and c is not, since letter case counts within the body.
    TMSUDF *a =
        m.AddFunction(0, "a", TMSUDF::ufkScalar, "CREATE FUNCTION a() RETURNS int AS BEGIN RETURN 1 END");
    TMSUDF *b = m.AddFunction(1, "a", TMSUDF::ufkScalar,
                              "create function a()\r\nreturns int\r\nas\r\nBEGIN\r\n  RETURN 1\r\nEND");
    TMSUDF *c =
        m.AddFunction(1, "a", TMSUDF::ufkScalar, "CREATE FUNCTION a() RETURNS int AS BEGIN return 1 END");
    EXPECT_TRUE(FunctionBodiesEqual(a, b));
    EXPECT_FALSE(FunctionBodiesEqual(a, c));
}

// A generated name has two characters, two underscores and, at its end, eight hexadecimal digits
// in either letter case. "PK__12345678" is the shortest that passes, with 4 + 8 = 12 characters;
// "PK__1234567" has 11 and fails. In "PK__Orders__1A2B3C4G" the final G is no hexadecimal digit.
TEST(MsCompareProgrammability, GeneratedConstraintNames)
{
    const struct {
        const char *name;
        bool generated;
    } cases[] = {
        {"PK__Orders__1A2B3C4D", true},
        {"UQ__f__3214EC07a1b2c3d4", true},
        {"PK__12345678", true},
        {"PK_Orders", false},
        {"PK__Orders__1A2B3C4G", false},
        {"P__Orders__1A2B3C4D", false},
        // Too short to hold both parts: false, and nothing is read beyond the text.
        {"PK__1234567", false},
        {"PK__", false},
        {"P_", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsGeneratedConstraintName(QString::fromLatin1(c.name)), c.generated) << c.name;
}

// Moving a module rewrites the old schema where it qualifies a name, in any letter case: both
// dbo.t and DBO.u become sales.t and sales.u. The module's own name gets the new schema even if it
// was written without one. Text inside literals and comments stays as it is.
TEST(MsCompareProgrammability, MoveModuleToSchema)
{
    // The keywords that may stand between CREATE or ALTER and the module's name.
    const QStringList view{QStringLiteral("VIEW")};
    const struct {
        const char *def;
        const char *expected;
    } cases[] = {
        {"CREATE VIEW dbo.v AS SELECT * FROM dbo.t JOIN DBO.u ON 1 = 1",
         "CREATE VIEW sales.v AS SELECT * FROM sales.t JOIN sales.u ON 1 = 1"},
        // Bracketed and quoted parts keep their quoting; three-part names change their schema.
        {"CREATE VIEW [dbo].[v] AS SELECT * FROM [dbo].[t], \"dbo\".u, Shop.dbo.w",
         "CREATE VIEW [sales].[v] AS SELECT * FROM [sales].[t], \"sales\".u, Shop.sales.w"},
        // Other identifiers, literals, comments and unqualified uses stay.
        {"CREATE VIEW dbo.v AS SELECT 'dbo' AS s, dbo_audit.x, t.dbo -- dbo.t\r\nFROM dbo_audit.log /* dbo.t "
         "*/",
         "CREATE VIEW sales.v AS SELECT 'dbo' AS s, dbo_audit.x, t.dbo -- dbo.t\r\nFROM dbo_audit.log /* "
         "dbo.t */"},
        {"CREATE VIEW dbo.v AS SELECT * FROM x$dbo.t", "CREATE VIEW sales.v AS SELECT * FROM x$dbo.t"},
        // A one-part name gets the schema.
        {"CREATE VIEW v AS SELECT 1 AS x", "CREATE VIEW sales.v AS SELECT 1 AS x"},
        {"-- note\r\nALTER VIEW [v] AS SELECT 1 AS x", "-- note\r\nALTER VIEW sales.[v] AS SELECT 1 AS x"},
    };
    // The arguments after the text are the old schema, the new schema, the module's bare name and
    // its keywords. The name is needed to find the place for a schema in "CREATE VIEW v". In
    // "x$dbo.t" the dollar sign belongs to the identifier, so dbo is no schema there. A plain
    // SELECT, checked below, still has its qualified reference moved to the new schema.
    for (const auto &c : cases)
        EXPECT_EQ(MoveModuleToSchema(QString::fromLatin1(c.def), "dbo", "sales", "v", view),
                  QString::fromLatin1(c.expected))
            << c.def;
    // Another kind of text is left alone.
    EXPECT_EQ(MoveModuleToSchema("SELECT 1 FROM dbo.t", "dbo", "sales", "v", view), "SELECT 1 FROM sales.t");
}

// Parameters are compared by position and type, while their names are shown but do not count.
// Property 104 covers the input parameters and 105 the output ones, so a change in one group must
// not show up under the other.
TEST(MsCompareProgrammability, ProcedureParametersCompareByTypeNotName)
{
    TProgModel m;
    TMSProcedure *source = m.AddProcedure(
        0, "dbo", "pTotal", "CREATE PROCEDURE dbo.pTotal @a int, @b int OUTPUT AS SELECT @b = @a");
    TMSProcedure *target = m.AddProcedure(
        1, "dbo", "pTotal", "CREATE PROCEDURE dbo.pTotal @x int, @b int OUTPUT AS SELECT @b = @a");
    // The first parameters differ in name alone, @a against @x; the second ones are the same on
    // both sides. The items are expected to be identical in spite of the different headers.
    AddParameter(source, "@a", msftInt);
    AddParameter(source, "@b", msftInt, true);
    AddParameter(target, "@x", msftInt);
    TMSSPArgument *output = AddParameter(target, "@b", msftInt, true);
    // The special collection class is passed even though no numbers are involved, as it is for the
    // other procedure compares in these tests.
    auto *procedures = m.Add<TMsProcedureItem>(otProcedureList, m.Db[0]->Procedures, m.Db[1]->Procedures,
                                               ProceduresCollection());
    m.Run();
    TkvlCompareItem *item = procedures->GetItems(0);
    EXPECT_EQ(item->State, csIdentical) << (Ids(item).join(",")).toStdString();
    // Each id lists only its own group: 104 shows @a without @b, and 105 shows @b without the
    // OUTPUT word.
    EXPECT_EQ(item->GetPropertyText(104, 0), "@a int");
    EXPECT_EQ(item->GetPropertyText(105, 1), "@b int");

    // A changed output type is a difference of 105 alone, scripted as ALTER.
    output->DataType = msftBigInt;
    // The type code and the type name are changed together; the name is what ends up in printed
    // text.
    output->TypeName = QStringLiteral("bigint");
    m.Run();
    // Run has built new items, so the earlier pointer is replaced before it is read.
    item = procedures->GetItems(0);
    EXPECT_EQ(Ids(item), QStringList{"105"});
    // Forward means towards the source, so the script must carry the source's int and not the
    // target's bigint.
    const QString forward = m.Final(0);
    EXPECT_TRUE(forward.contains("ALTER PROCEDURE")) << (forward).toStdString();
    EXPECT_TRUE(forward.contains("@b int OUTPUT")) << (forward).toStdString();
    // The target was put back.
    EXPECT_EQ(target->GetArguments()->GetItem(1)->DataType, msftBigInt);
    EXPECT_EQ(target->GetArguments()->GetItem(0)->GetName(), "@x");

    // A parameter comment alone is a difference, and its copy is scripted.
    output->DataType = msftInt;
    // The type goes back to int first, so that the comment is the one remaining difference.
    output->TypeName = QStringLiteral("int");
    // The comment is set on the source side only, and the forward script therefore has to add it
    // to the target.
    source->GetArguments()->GetItem(0)->LoadComment(QStringLiteral("the amount"));
    m.Run();
    item = procedures->GetItems(0);
    EXPECT_EQ(Ids(item), QStringList{"104"});
    EXPECT_TRUE(m.Final(0).contains("sp_addextendedproperty")) << (m.Final(0)).toStdString();
}

// Procedures of one name form a group told apart by number, and each member must pair with the
// member of the same schema and number. The source has numbers 1 and 2, the target 2 and 3, so
// number 2 is the sole match.
TEST(MsCompareProgrammability, NumberedProceduresPairByNumber)
{
    TProgModel m;
    m.AddProcedure(0, "dbo", "p", "CREATE PROCEDURE dbo.p AS SELECT 1");
    TMSProcedure *s2 = m.AddProcedure(0, "dbo", "p", "CREATE PROCEDURE dbo.p;2 AS SELECT 2", 2);
    TMSProcedure *t2 = m.AddProcedure(1, "dbo", "p", "CREATE PROCEDURE dbo.p;2 AS SELECT 2", 2);
    TMSProcedure *t3 = m.AddProcedure(1, "dbo", "p", "CREATE PROCEDURE dbo.p;3 AS SELECT 3", 3);
    // Another schema's group member does not pair either.
    m.AddProcedure(1, "sales", "p", "CREATE PROCEDURE sales.p AS SELECT 1");
    auto *procedures = m.Add<TMsProcedureItem>(otProcedureList, m.Db[0]->Procedures, m.Db[1]->Procedures,
                                               ProceduresCollection());
    m.Run();
    // The loop looks at both sides of each item instead of fixed positions, so the test does not
    // depend on the order in which paired and one-sided items come.
    int pairs = 0;
    for (int i = 0; i < procedures->Count(); ++i) {
        TkvlCompareItem *item = procedures->GetItems(i);
        auto *a = dynamic_cast<TMSProcedure *>(item->GetObjects(0));
        auto *b = dynamic_cast<TMSProcedure *>(item->GetObjects(1));
        if (a && b) {
            ++pairs;
            EXPECT_EQ(a, s2);
            EXPECT_EQ(b, t2);
            EXPECT_EQ(item->State, csIdentical);
        }
        // Number 3 is in the target alone. It must stay by itself and not be paired with the
        // source's leftover number 1.
        if (b == t3)
            EXPECT_EQ(a, nullptr);
    }
    EXPECT_EQ(pairs, 1);
    // One pair, the source's number 1, the target's number 3 and the one in schema sales make 1 +
    // 1 + 2 = 4 items.
    EXPECT_EQ(procedures->Count(), 4);

    // A collection without an owner is enough to call the partner search directly.
    TMSProceduresCollection collection(TCollectionItemClassOf<TMsProcedureItem>::Get(), nullptr);
    // The last argument names the schema to search in, and an empty one means the object's own. In
    // sales there is a p, but with number 1, so number 2 finds no partner there. A collection of
    // views holds no procedure to find.
    EXPECT_EQ(collection.FindPartner(s2, m.Db[1]->Procedures, QString()), t2);
    EXPECT_EQ(collection.FindPartner(s2, m.Db[1]->Procedures, QStringLiteral("sales")), nullptr);
    EXPECT_EQ(collection.FindPartner(s2, m.Db[1]->Views, QString()), nullptr);
}

// A changed return type stands in the header, which the body compare leaves out, so it has to be
// found through property 105 and still reach the ALTER text. The definitions differ just in the
// word filled into %1.
TEST(MsCompareProgrammability, ScalarReturnTypeChange)
{
    TProgModel m;
    const QString def =
        QStringLiteral("CREATE FUNCTION dbo.fTotal(@a int) RETURNS %1 AS BEGIN RETURN @a END");
    TMSUDF *source = m.AddFunction(0, "fTotal", TMSUDF::ufkScalar, def.arg("bigint"));
    TMSUDF *target = m.AddFunction(1, "fTotal", TMSUDF::ufkScalar, def.arg("int"));
    // The return values are set by hand, since AddFunction does not take them from the text. The
    // size is what differs along with the type, 19 against 10.
    source->SetReturnType(msftBigInt);
    source->SetReturnSize(19);
    target->SetReturnType(msftInt);
    target->SetReturnSize(10);
    // The target also gets a user type and a precision that the source does not have. Copying must
    // clear both, so a copy of the type and size alone would fail the checks at the end.
    target->SetReturnUserType(QStringLiteral("dbo.money2"));
    target->SetReturnPrecision(2);
    // The setters ran after AddFunction had already called Done, so the modifications are reset
    // once more.
    for (TMSUDF *f : {source, target})
        TProgModel::Done(f);
    auto *functions = m.Add<TMsUDFItem>(otUDFList, m.Db[0]->UDFs, m.Db[1]->UDFs);
    m.Run();
    TkvlCompareItem *item = functions->GetItems(0);
    EXPECT_EQ(item->State, csDifferent);
    EXPECT_TRUE(item->DifferentProperties.contains(105)) << (Ids(item).join(",")).toStdString();
    // The bodies are equal from BEGIN on.
    EXPECT_FALSE(item->DifferentProperties.contains(37));
    EXPECT_EQ(item->GetPropertyText(105, 0), "bigint");
    // Building the forward script needs the source's return type on the target for a while; after
    // Run the target must have its own type again.
    EXPECT_EQ(target->GetReturnType(), msftInt);
    // The ALTER names the new return type, though the bodies were equal and
    // the definition itself was not copied; the target keeps its own text.
    EXPECT_TRUE(m.Final(0).contains("ALTER FUNCTION dbo.fTotal(@a int) RETURNS bigint"))
        << m.Final(0).toStdString();
    // In direction 1 the roles are swapped, and the script for the source names the target's int.
    EXPECT_TRUE(m.Final(1).contains("ALTER FUNCTION dbo.fTotal(@a int) RETURNS int"))
        << m.Final(1).toStdString();
    EXPECT_EQ(target->GetDef(), def.arg("int"));

    // The copy sets all four scalar return values.
    item->CopyProperty(105, 0);
    // A direct CopyProperty is not undone, unlike the copies made while scripts are built, so the
    // new values can be read from the target here.
    EXPECT_EQ(target->GetReturnType(), msftBigInt);
    EXPECT_EQ(target->GetReturnSize(), 19);
    EXPECT_EQ(target->GetReturnUserType(), "");
    EXPECT_EQ(target->GetReturnPrecision(), 0);
}

// The server makes up a key name when a return table declares its key without one, so the same
// function gets different names in two databases. Such names must not count as a difference, while
// a chosen name and the key definition must.
TEST(MsCompareProgrammability, ReturnTablesWithGeneratedKeyNames)
{
    TProgModel m;
    TMSUDF *f[2];
    for (int side = 0; side < 2; ++side) {
        f[side] = m.AddFunction(
            side, "fRows", TMSUDF::ufkTable,
            "CREATE FUNCTION dbo.fRows() RETURNS @r TABLE (id int PRIMARY KEY) AS BEGIN RETURN END");
        f[side]->SetReturnVarName(QStringLiteral("@r"));
        TMSField *column = f[side]->GetRetFields()->AddField();
        // The column names differ in letter case on purpose, Id against id, and the return tables
        // must still be equal.
        column->SetName(side ? QStringLiteral("Id") : QStringLiteral("id"));
        column->SetFieldType(msftInt);
        TMSUDFConstraint *key = f[side]->GetRetConstraints()->Add();
        // Both names fit the pattern of a generated one and differ in the last eight digits alone.
        key->Name = side ? QStringLiteral("PK__fRows__5E6F7A8B") : QStringLiteral("PK__fRows__1A2B3C4D");
        key->LoadDef(QStringLiteral("PRIMARY KEY CLUSTERED (id)"));
        TProgModel::Done(f[side]);
    }
    EXPECT_TRUE(ReturnsEqual(f[0], f[1]));

    // Each case is put on the target's key and compared with the source's unchanged one. A
    // generated name is ignored only where both sides have one: "PK_fRows" was chosen by somebody,
    // so it differs. With NONCLUSTERED the names would pass, but the definition does not.
    const struct {
        const char *name;
        const char *def;
        bool equal;
    } cases[] = {
        {"PK__fRows__00AA11BB", "PRIMARY KEY CLUSTERED (id)", true},
        {"PK_fRows", "PRIMARY KEY CLUSTERED (id)", false},
        {"PK__fRows__00AA11BB", "PRIMARY KEY NONCLUSTERED (id)", false},
    };
    for (const auto &c : cases) {
        // The one key is rewritten in place, so after the loop it still has the values of the last
        // case. Its definition is therefore loaded again before the checks that follow.
        TMSUDFConstraint *key = f[1]->GetRetConstraints()->GetItem(0);
        key->Name = QString::fromLatin1(c.name);
        key->LoadDef(QString::fromLatin1(c.def));
        EXPECT_EQ(ReturnConstraintsEqual(f[0]->GetRetConstraints(), f[1]->GetRetConstraints()), c.equal)
            << c.name;
    }

    // A column of another type, or another return variable, differs.
    f[1]->GetRetConstraints()->GetItem(0)->LoadDef(QStringLiteral("PRIMARY KEY CLUSTERED (id)"));
    // From here each change is taken back before the next one is made, so every failure to match
    // has a single cause: the column type, then the variable name, then the function kind.
    f[1]->GetRetFields()->GetItem(0)->SetFieldType(msftBigInt);
    EXPECT_FALSE(ReturnsEqual(f[0], f[1]));
    f[1]->GetRetFields()->GetItem(0)->SetFieldType(msftInt);
    f[1]->SetReturnVarName(QStringLiteral("@t"));
    EXPECT_FALSE(ReturnsEqual(f[0], f[1]));
    f[1]->SetReturnVarName(QStringLiteral("@r"));
    f[1]->FunctionKind = TMSUDF::ufkInline;
    EXPECT_FALSE(ReturnsEqual(f[0], f[1]));
    f[1]->FunctionKind = TMSUDF::ufkTable;
    // The changes above marked the function as modified; clearing that lets the full compare start
    // from a loaded state.
    TProgModel::Done(f[1]);

    auto *functions = m.Add<TMsUDFItem>(otUDFList, m.Db[0]->UDFs, m.Db[1]->UDFs);
    // The same rules must hold in a complete run: different generated names and a column in
    // another letter case leave the item identical.
    m.Run();
    EXPECT_EQ(functions->GetItems(0)->State, csIdentical)
        << (Ids(functions->GetItems(0)).join(",")).toStdString();
}

// Arguments are equal when their number, types, default values and comments are, whatever their
// names. The steps change one of these at a time on the target's side, starting from lists that
// differ in the name alone, @a against @b.
TEST(MsCompareProgrammability, FunctionArgumentsCompareTypesDefaultsAndComments)
{
    TProgModel m;
    TMSUDF *a = m.AddFunction(0, "f", TMSUDF::ufkScalar,
                              "CREATE FUNCTION f(@a int) RETURNS int AS BEGIN RETURN 1 END");
    TMSUDF *b = m.AddFunction(1, "f", TMSUDF::ufkScalar,
                              "CREATE FUNCTION f(@b int) RETURNS int AS BEGIN RETURN 1 END");
    for (TMSUDF *f : {a, b}) {
        TMSUDFArgument *argument = f->GetArguments()->Add();
        argument->SetName(f == a ? QStringLiteral("@a") : QStringLiteral("@b"));
        argument->DataType = msftInt;
        argument->TypeName = QStringLiteral("int");
    }
    EXPECT_TRUE(FunctionArgumentsEqual(a->GetArguments(), b->GetArguments()));
    // A default value on one side is enough to differ. It is cleared again before the comment is
    // tried.
    b->GetArguments()->GetItem(0)->DefaultValue = QStringLiteral("1");
    EXPECT_FALSE(FunctionArgumentsEqual(a->GetArguments(), b->GetArguments()));
    b->GetArguments()->GetItem(0)->DefaultValue.clear();
    b->GetArguments()->GetItem(0)->LoadComment(QStringLiteral("x"));
    EXPECT_FALSE(FunctionArgumentsEqual(a->GetArguments(), b->GetArguments()));
    // With the comment gone the lists would match again, so the added argument is what makes them
    // differ: two against one.
    b->GetArguments()->GetItem(0)->LoadComment(QString());
    b->GetArguments()->Add();
    EXPECT_FALSE(FunctionArgumentsEqual(a->GetArguments(), b->GetArguments()));
}

// An aggregate has no text body to compare, so its parameters are compared value by value, each
// under its own property id. A difference in any of these is scripted as a drop followed by a
// create with the source's parameter.
TEST(MsCompareProgrammability, AggregateParameters)
{
    TProgModel m;
    TMSAggregate *aggregate[2];
    for (int side = 0; side < 2; ++side) {
        aggregate[side] = m.Db[side]->Aggregates->AddItem();
        aggregate[side]->SetIdentity(QStringLiteral("Concat"), QStringLiteral("dbo"), -1);
        aggregate[side]->SetAssemblyName(QStringLiteral("Clr"));
        aggregate[side]->SetAssemblyClass(QStringLiteral("Concat"));
        // Both sides get equal values throughout, so the first Run must find nothing to report and
        // nothing to script. The cases below then start from this equal state.
        aggregate[side]->SetReturnType(msftNVarChar);
        aggregate[side]->SetReturnSize(4000);
        TMSArgument *parameter = aggregate[side]->Arguments()->AddArgument();
        parameter->SetName(QStringLiteral("@value"));
        parameter->DataType = msftNVarChar;
        parameter->TypeName = QStringLiteral("nvarchar");
        parameter->Size = 4000;
        TProgModel::Done(aggregate[side]);
    }
    auto *aggregates = m.Add<TMSAggregateItem>(otAggregateList, m.Db[0]->Aggregates, m.Db[1]->Aggregates);
    m.Run();
    EXPECT_EQ(aggregates->GetItems(0)->State, csIdentical)
        << (Ids(aggregates->GetItems(0)).join(",")).toStdString();
    EXPECT_TRUE(m.Final(0).isEmpty());

    // Each parameter property under its own id.
    const struct {
        quint16 id;
        // Gets the source's parameter and then the target's. Most cases touch the target alone;
        // the user type case needs both, because the type code has to be equal on the two sides
        // for the type name to be the only difference.
        std::function<void(TMSArgument *, TMSArgument *)> change;
        // The text the property shows for the source, and below it the parameter as the new CREATE
        // must declare it. For the scale case the source shows "0", while the declaration does not
        // mention the scale.
        const char *shown;
        const char *created;
    } cases[] = {
        {123,
         [](TMSArgument *, TMSArgument *p) {
             p->DataType = msftVarChar;
             p->TypeName = QStringLiteral("varchar");
         },
         "nvarchar", "@value nvarchar(4000)"},
        {133, [](TMSArgument *, TMSArgument *p) { p->SetName(QStringLiteral("@v")); }, "@value",
         "@value nvarchar(4000)"},
        {134, [](TMSArgument *, TMSArgument *p) { p->Scale = 2; }, "0", "@value nvarchar(4000)"},
        {135, [](TMSArgument *, TMSArgument *p) { p->Size = 100; }, "4000", "@value nvarchar(4000)"},
        {408,
         [](TMSArgument *s, TMSArgument *p) {
             for (TMSArgument *a : {s, p})
                 a->DataType = msftUserDefined;
             s->TypeName = QStringLiteral("dbo.Text");
             p->TypeName = QStringLiteral("dbo.Note");
         },
         "dbo.Text", "@value dbo.Text"},
    };
    for (const auto &c : cases) {
        TMSArgument *parameters[2] = {aggregate[0]->Arguments()->GetItem(0),
                                      aggregate[1]->Arguments()->GetItem(0)};
        // The two parameters are equal at this point, so one copy of the source's is enough to
        // restore both at the end of the pass.
        const TMSArgument saved = *parameters[0];
        c.change(parameters[0], parameters[1]);
        // The change counts as loaded state on both sides and not as a pending edit.
        for (TMSAggregate *a : aggregate)
            TProgModel::Done(a);
        m.Run();
        TkvlCompareItem *item = aggregates->GetItems(0);
        EXPECT_EQ(Ids(item), QStringList{QString::number(c.id)}) << c.id;
        EXPECT_EQ(item->GetPropertyText(c.id, 0), QString::fromLatin1(c.shown)) << c.id;
        // The copy makes the target like the source: dropped and created again.
        const QString forward = m.Final(0);
        EXPECT_TRUE(forward.contains("DROP AGGREGATE")) << c.id << forward.toStdString();
        EXPECT_TRUE(forward.contains(QString::fromLatin1(c.created))) << c.id << forward.toStdString();
        // Both parameters as they were.
        EXPECT_NE(parameters[0]->TypeName + parameters[0]->GetName() + QString::number(parameters[0]->Scale) +
                      QString::number(parameters[0]->Size),
                  parameters[1]->TypeName + parameters[1]->GetName() + QString::number(parameters[1]->Scale) +
                      QString::number(parameters[1]->Size));
        // The check above joins type name, name, scale and size of each side and expects different
        // results: had the copy made for the script stayed on the target, they would be equal.
        // Only then are both parameters set back for the next case.
        for (TMSArgument *p : parameters)
            p->Assign(saved);
    }

    // A parameter present on one side only.
    aggregate[1]->Arguments()->ClearArguments();
    // Now the source has a parameter and the target none. The script must declare it, and
    // afterwards the target's list must be empty again.
    TProgModel::Done(aggregate[1]);
    m.Run();
    EXPECT_EQ(aggregates->GetItems(0)->State, csDifferent);
    EXPECT_TRUE(m.Final(0).contains("@value nvarchar(4000)")) << (m.Final(0)).toStdString();
    EXPECT_EQ(aggregate[1]->Arguments()->Count(), 0);
}

// Some properties are shown as differences but have no statement to change them. Here the
// assembly's CLR name and file list and the trigger's event list differ, while the main file and
// the trigger text are equal, so both items are different and both scripts stay empty.
TEST(MsCompareProgrammability, CompareOnlyDifferencesMakeNoScript)
{
    TProgModel m;
    TMSAssembly *assembly[2];
    TMSDDLTrigger *trigger[2];
    for (int side = 0; side < 2; ++side) {
        assembly[side] = m.Db[side]->Assemblies->AddItem();
        assembly[side]->SetName(QStringLiteral("Clr"));
        assembly[side]->Files()->AddLoadedFile(QStringLiteral("clr.dll"), QByteArray("MZ", 2), true);
        // The first file is the same on both sides; the second has equal bytes and another name,
        // which is enough for the file lists to differ.
        assembly[side]->Files()->AddLoadedFile(side ? QStringLiteral("clr.pdb") : QStringLiteral("clr2.pdb"),
                                               QByteArray("x"), false);
        assembly[side]->ClrName =
            side ? QStringLiteral("clr, version=1.0.0.0") : QStringLiteral("clr, version=2.0.0.0");
        TProgModel::Done(assembly[side]);
        trigger[side] = m.Db[side]->DDLTriggers->AddItem();
        trigger[side]->SetName(QStringLiteral("tAudit"));
        trigger[side]->SetSQL(
            QStringLiteral("CREATE TRIGGER tAudit ON DATABASE FOR CREATE_TABLE AS PRINT 1"));
        // The events are loaded apart from the trigger text. That is why the target can have a
        // second event, DROP_TABLE, although both SQL texts are equal.
        trigger[side]->LoadEvent(QStringLiteral("CREATE_TABLE"));
        if (side)
            trigger[side]->LoadEvent(QStringLiteral("DROP_TABLE"));
        TProgModel::Done(trigger[side]);
    }
    auto *assemblies = m.Add<TMSAssemblyItem>(otAssemblyList, m.Db[0]->Assemblies, m.Db[1]->Assemblies);
    auto *triggers = m.Add<TMSDDLTriggerItem>(otDDLTriggerList, m.Db[0]->DDLTriggers, m.Db[1]->DDLTriggers);
    m.Run();
    EXPECT_EQ(assemblies->GetItems(0)->State, csDifferent);
    // 130 is the CLR name and 132 the file list. The list is shown as file names joined with a
    // comma and a space.
    EXPECT_EQ(Ids(assemblies->GetItems(0)), (QStringList{"130", "132"}));
    EXPECT_EQ(assemblies->GetItems(0)->GetPropertyText(132, 1), "clr.dll, clr.pdb");
    EXPECT_EQ(triggers->GetItems(0)->State, csDifferent);
    EXPECT_EQ(Ids(triggers->GetItems(0)), QStringList{"40"});
    EXPECT_EQ(triggers->GetItems(0)->GetPropertyText(40, 1), "CREATE_TABLE, DROP_TABLE");
    // Neither direction may produce a script, since neither side can be altered to match the other
    // by these properties.
    EXPECT_TRUE(m.Final(0).isEmpty()) << (m.Final(0)).toStdString();
    EXPECT_TRUE(m.Final(1).isEmpty()) << (m.Final(1)).toStdString();

    // The events copy is direct: it records no change.
    QString text;
    // The copy runs from trigger[1] to trigger[0], against the usual direction, so the source
    // takes over the event it did not have. From here on the event lists are equal.
    triggers->GetItems(0)->CompareProperty(cpmCopy, trigger[1], trigger[0], 40, text);
    EXPECT_EQ(trigger[0]->GetEventsText(","), "CREATE_TABLE,DROP_TABLE");
    EXPECT_FALSE(trigger[0]->IsModified());
    // A changed trigger body is scripted.
    trigger[1]->SetSQL(QStringLiteral("CREATE TRIGGER tAudit ON DATABASE FOR CREATE_TABLE AS PRINT 2"));
    // The new text counts as loaded. Property 139 is the trigger's body, and unlike the events it
    // can be scripted: the forward script brings back the source's PRINT 1.
    TProgModel::Done(trigger[1]);
    m.Run();
    EXPECT_TRUE(triggers->GetItems(0)->DifferentProperties.contains(139));
    EXPECT_TRUE(m.Final(0).contains("PRINT 1")) << (m.Final(0)).toStdString();
}

// A view's indexes and triggers are compared as child collections of the view's item. A difference
// among the children makes the view itself different even if none of its own properties is.
TEST(MsCompareProgrammability, ViewChildrenPairByName)
{
    TProgModel m;
    TMSView *views[2];
    for (int side = 0; side < 2; ++side) {
        views[side] = m.AddView(side, "dbo", "vOrders",
                                "CREATE VIEW dbo.vOrders WITH SCHEMABINDING AS SELECT Id FROM dbo.Orders");
        TMSIndex *index = views[side]->GetIndices()->AddItem();
        // The two indexes have the same settings and differ in their names only, which shows that
        // the name decides the pairing.
        index->SetName(side ? QStringLiteral("IX_b") : QStringLiteral("IX_a"));
        index->SetClustered(true);
        index->SetUnique(true);
        TProgModel::Done(index);
    }
    auto *collection = m.Add<TMsViewItem>(otViewList, m.Db[0]->Views, m.Db[1]->Views);
    m.Run();
    TkvlCompareItem *item = collection->GetItems(0);
    // A failed ASSERT ends the test here, because the lines below go through this pointer and use
    // positions 0 and 1.
    ASSERT_NE(item->Collections, nullptr);
    ASSERT_EQ(item->Collections->GetCount(), 2);
    TkvlCompareItemsCollection *indexes = item->Collections->GetItems(0);
    EXPECT_EQ(indexes->ObjectType, otViewIndexList);
    EXPECT_EQ(item->Collections->GetItems(1)->ObjectType, otViewTriggerList);
    // Indexes of a view pair by name, not by their columns.
    EXPECT_EQ(indexes->Count(), 2);
    // IX_a exists only in the source and IX_b only in the target: two one-sided items and no pair.
    EXPECT_EQ(indexes->SourceOnlyCount + indexes->TargetOnlyCount, 2);
    EXPECT_EQ(item->State, csDifferent);
    // No property of the view differs, so the state checked above can come only from the indexes.
    EXPECT_EQ(item->DifferentProperties.size(), 0);

    // A view on one side only has no children.
    m.AddView(0, "dbo", "vNew", "CREATE VIEW dbo.vNew AS SELECT 1 AS x");
    m.Run();
    // The items are searched for the one without a target object, since its position is not
    // assumed. Either no child list or an empty one is accepted.
    for (int i = 0; i < collection->Count(); ++i) {
        TkvlCompareItem *view = collection->GetItems(i);
        if (!view->GetObjects(1))
            EXPECT_TRUE(!view->Collections || view->Collections->GetCount() == 0);
    }
}

// With a source and a target schema in the options, objects of dbo pair with those of sales, and a
// script must name the schema of the side it runs on. Both an ALTER of an existing object and a
// CREATE of a new one are covered, in views and in a procedure.
TEST(MsCompareProgrammability, SchemaToSchemaNamesTheTargetSchema)
{
    TProgModel m;
    m.Options.SetSourceSchema(QStringLiteral("dbo"));
    m.Options.SetTargetSchema(QStringLiteral("sales"));
    // The text mixes references that must move, %1.Orders and [%1].[Lines], with ones that must
    // stay: a comment, the literal 'dbo' and the schema dbo_audit. Filling %1 with sales gives the
    // expected result directly.
    const QString body =
        QStringLiteral(" AS\r\n-- reads dbo.Orders\r\nSELECT o.Id, 'dbo' AS owner FROM %1.Orders o "
                       "JOIN dbo_audit.Log l ON l.Id = o.Id JOIN [%1].[Lines] n ON n.Id = o.Id");
    m.AddView(0, "dbo", "vOrders", QStringLiteral("CREATE VIEW dbo.vOrders") + body.arg("dbo"));
    m.AddView(1, "sales", "vOrders", QStringLiteral("CREATE VIEW sales.vOrders AS SELECT 1 AS Id"));
    // This view has no counterpart in the target and its CREATE names no schema. The script has to
    // add one, or the view would be made in the default schema of whoever runs it.
    m.AddView(0, "dbo", "vNew", QStringLiteral("CREATE VIEW vNew AS SELECT * FROM dbo.Orders /* dbo. */"));
    m.AddProcedure(
        0, "dbo", "pList",
        QStringLiteral("CREATE PROCEDURE [dbo].[pList] AS\r\nSELECT 'dbo.x' FROM dbo.Orders -- dbo.Orders"));
    m.AddProcedure(1, "sales", "pList", QStringLiteral("CREATE PROCEDURE [sales].[pList] AS\r\nSELECT 2"));
    m.Add<TMsViewItem>(otViewList, m.Db[0]->Views, m.Db[1]->Views);
    m.Add<TMsProcedureItem>(otProcedureList, m.Db[0]->Procedures, m.Db[1]->Procedures,
                            ProceduresCollection());
    m.Run();

    const QString forward = m.Final(0);
    // The target has its own vOrders, so the source's CREATE text comes out as ALTER, under the
    // name sales.vOrders.
    EXPECT_TRUE(forward.contains(QStringLiteral("ALTER VIEW sales.vOrders") + body.arg("sales")))
        << (forward).toStdString();
    EXPECT_TRUE(forward.contains("CREATE VIEW sales.vNew AS SELECT * FROM sales.Orders /* dbo. */"))
        << (forward).toStdString();
    EXPECT_TRUE(forward.contains(
        "ALTER PROCEDURE [sales].[pList] AS\r\nSELECT 'dbo.x' FROM sales.Orders -- dbo.Orders"))
        << (forward).toStdString();
    // The old qualified name must not be left anywhere in the forward script.
    EXPECT_FALSE(forward.contains("dbo.vOrders")) << (forward).toStdString();

    // The other way round the source's schema is named.
    const QString backward = m.Final(1);
    // Backward, the target's short text goes to the source. Its header names sales and must come
    // out as dbo.
    EXPECT_TRUE(backward.contains("ALTER VIEW dbo.vOrders AS SELECT 1 AS Id")) << (backward).toStdString();
    EXPECT_TRUE(backward.contains("ALTER PROCEDURE [dbo].[pList] AS\r\nSELECT 2"))
        << (backward).toStdString();

    // The models keep their own texts.
    EXPECT_EQ(m.Db[1]->Views->GetItem(0)->GetDef(), "CREATE VIEW sales.vOrders AS SELECT 1 AS Id");
    EXPECT_TRUE(m.Db[0]->Views->GetItem(0)->GetDef().startsWith("CREATE VIEW dbo.vOrders"));
}

// Sequences, synonyms, defaults and XML schema collections, each with its own difference between
// the sides. One Run compares all four kinds, checks the ids they report, the values that reach
// the script and that the target has its values back.
TEST(MsCompareProgrammability, SimpleKindsCopyThroughTheirSetters)
{
    TProgModel m;
    TMSSequence *sequence[2];
    TMSSynonym *synonym[2];
    TMSDefault *deflt[2];
    TMSXMLSchemaColl *schemas[2];
    for (int side = 0; side < 2; ++side) {
        sequence[side] = m.Db[side]->Sequences->AddItem();
        sequence[side]->SetIdentity(QStringLiteral("sNext"), QStringLiteral("dbo"), -1);
        sequence[side]->SetStartValue(QStringLiteral("1"));
        // The start value is equal on both sides, while the increment and the type differ, so the
        // sequence must report two ids and not a third one for the start.
        sequence[side]->SetIncrement(side ? QStringLiteral("1") : QStringLiteral("5"));
        sequence[side]->SetBuiltInType(side ? msftInt : msftBigInt);
        sequence[side]->SetBuiltInTypeName(side ? QStringLiteral("int") : QStringLiteral("bigint"));
        TProgModel::Done(sequence[side]);
        synonym[side] = m.Db[side]->Synonyms->AddItem();
        synonym[side]->SetIdentity(QStringLiteral("sOrders"), QStringLiteral("dbo"), -1);
        synonym[side]->SetObjectName(side ? QStringLiteral("[Old].[dbo].[Orders]")
                                          : QStringLiteral("[dbo].[Orders]"));
        TProgModel::Done(synonym[side]);
        deflt[side] = m.Db[side]->Defaults->AddItem();
        deflt[side]->SetIdentity(QStringLiteral("dZero"), QStringLiteral("dbo"), -1);
        deflt[side]->SetBody(side ? QStringLiteral("1") : QStringLiteral("0"));
        // Its bindings count as just read: nothing is asked of a server.
        deflt[side]->BindingsLoadedAt = kv::Clock::NowMs();
        TProgModel::Done(deflt[side]);
        schemas[side] = m.Db[side]->XMLSchemaColls->AddItem();
        schemas[side]->SetIdentity(QStringLiteral("xOrders"), QStringLiteral("dbo"), -1);
        // The collections differ in the creation date only, 1 March against 2 March 2012. Such a
        // date can be shown and compared but not scripted.
        schemas[side]->CreateDate = QDateTime(QDate(2012, 3, side + 1), QTime(10, 0));
        TProgModel::Done(schemas[side]);
    }
    auto *sequences = m.Add<TMsSequenceItem>(otSequenceList, m.Db[0]->Sequences, m.Db[1]->Sequences);
    auto *synonyms = m.Add<TMsSynonymItem>(otSynonymList, m.Db[0]->Synonyms, m.Db[1]->Synonyms);
    auto *defaults = m.Add<TMsDefaultItem>(otDefaultList, m.Db[0]->Defaults, m.Db[1]->Defaults);
    auto *xmlSchemas =
        m.Add<TMsXMLSchemaCollsItem>(otXMLSchemaCollList, m.Db[0]->XMLSchemaColls, m.Db[1]->XMLSchemaColls);
    m.Run();
    // One id each for the type and the increment; the order follows DifferentProperties, as noted
    // at Ids.
    EXPECT_EQ(Ids(sequences->GetItems(0)), (QStringList{"316", "53"}));
    EXPECT_EQ(Ids(synonyms->GetItems(0)), QStringList{"305"});
    EXPECT_EQ(Ids(defaults->GetItems(0)), QStringList{"37"});
    // Dates are compare-only and shown in the locale's short format.
    EXPECT_EQ(Ids(xmlSchemas->GetItems(0)), QStringList{"179"});
    EXPECT_EQ(xmlSchemas->GetItems(0)->GetPropertyText(179, 0),
              QLocale().toString(QDate(2012, 3, 1), QLocale::ShortFormat));
    EXPECT_EQ(sequences->GetItems(0)->GetPropertyText(313, 0), "");

    // The source's values must appear: the type bigint, the two-part synonym target and the
    // default's body 0.
    const QString forward = m.Final(0);
    EXPECT_TRUE(forward.contains("bigint")) << (forward).toStdString();
    EXPECT_TRUE(forward.contains("[dbo].[Orders]")) << (forward).toStdString();
    EXPECT_TRUE(forward.contains("AS 0")) << (forward).toStdString();
    // Every target value was put back.
    EXPECT_EQ(sequence[1]->GetBuiltInType(), msftInt);
    EXPECT_EQ(sequence[1]->GetIncrement(), "1");
    EXPECT_EQ(synonym[1]->GetObjectName(), "[Old].[dbo].[Orders]");
    EXPECT_EQ(deflt[1]->GetBody(), "1");
}

TEST(MsCompareProgrammability, ObjectsOfTwoDatabasesPairWhateverTheirObjectIds)
{
    // The catalog gives the same view another object id in each database.
    TProgModel m;
    m.AddView(0, "dbo", "vOrders", "CREATE VIEW dbo.vOrders AS SELECT 1 AS x")->SetObjectId(245575913);
    m.AddView(1, "dbo", "vOrders", "CREATE VIEW dbo.vOrders AS SELECT 1 AS x")->SetObjectId(1977058079);
    auto *views = m.Add<TMsViewItem>(otViewList, m.Db[0]->Views, m.Db[1]->Views);
    m.Run();
    // One item means that the two views were paired. Pairing by object id would have left two
    // one-sided items.
    ASSERT_EQ(views->Count(), 1);
    EXPECT_EQ(views->GetItems(0)->State, csIdentical);
    EXPECT_TRUE(m.Final(0).isEmpty());
}

// Compares alias types property by property, calling the item directly instead of through a Run,
// so the effect of a single copy stays on the target and can be checked.
TEST(MsCompareProgrammability, UserTypes)
{
    TProgModel m;
    TMSDomain *type[2];
    for (int side = 0; side < 2; ++side) {
        // Domains is not among the collections that TProgModel prepares, so it is marked as loaded
        // and locked here.
        m.Db[side]->Domains->SetLoaded(true);
        m.Db[side]->Domains->SetRefreshLocked(true);
        type[side] = m.Db[side]->Domains->AddItem();
        type[side]->SetIdentity(QStringLiteral("Code"), QStringLiteral("dbo"), -1);
        type[side]->SetTypeKind(mstkAlias);
        type[side]->SetBaseType(msftVarChar);
        // Size, nullability and default differ between the sides: 20, NOT NULL and dbo.DF_Code in
        // the source against 10, NULL and none in the target.
        type[side]->SetSize(side ? 10 : 20);
        type[side]->SetIsNotNull(side == 0);
        type[side]->SetDefObject(side ? QString() : QStringLiteral("dbo.DF_Code"));
        TProgModel::Done(type[side]);
    }
    auto *types = m.Add<TMsUDTItem>(otUDTList, m.Db[0]->Domains, m.Db[1]->Domains);
    // Matching alone is enough to get the paired item; no script is built.
    types->MatchCompareItems(nullptr);
    ASSERT_EQ(types->Count(), 1);
    TkvlCompareItem *item = types->GetItems(0);
    // Property 2 shows the whole type with its size, 10 the size alone and 186 the default object.
    EXPECT_EQ(item->GetPropertyText(2, 0), "varchar(20)");
    EXPECT_EQ(item->GetPropertyText(10, 1), "10");
    EXPECT_EQ(item->GetPropertyText(186, 0), "dbo.DF_Code");
    const struct {
        quint16 id;
        bool equal;
    } cases[] = {{2, true},  {10, false}, {11, true},  {28, false},
                 {97, true}, {138, true}, {158, true}, {186, false}};
    // Just the three values that were set differently, under 10, 28 and 186, may differ. Property
    // 2 counts as equal although its text contains the size, so a changed size is reported once,
    // under 10.
    for (const auto &c : cases)
        EXPECT_EQ(item->IsPropertyEqual(c.id), c.equal) << c.id;

    // The copies go through the setters, the future-only flags directly.
    for (quint16 id : {10, 28, 186})
        item->CopyProperty(id, 0);
    EXPECT_EQ(type[1]->Size(), 20);
    EXPECT_TRUE(type[1]->IsNotNull());
    EXPECT_EQ(type[1]->DefObject(), "dbo.DF_Code");
    // The setters record a change. It is reset next, so that the check after the flag's copy shows
    // the effect of that copy alone.
    EXPECT_TRUE(type[1]->IsModified());
    TProgModel::Done(type[1]);
    type[0]->DefFutureOnly = true;
    EXPECT_FALSE(item->IsPropertyEqual(185));
    item->CopyProperty(185, 0);
    EXPECT_TRUE(type[1]->DefFutureOnly);
    // The flag is written as a plain field and leaves no modification behind.
    EXPECT_FALSE(type[1]->IsModified());
}

namespace
{

// The table type Lines: LineId int NOT NULL, Qty int NOT NULL, Note
// nvarchar(40) NULL, a primary key on LineId under a generated name of the
// side, and CHECK ([Qty]>(0)).
TMSDomain *AddLinesType(TProgModel &m, int side)
{
    // Done here because TProgModel leaves Domains out, so a test that calls this helper needs no
    // setup of its own.
    TMSDomains *types = m.Db[side]->Domains;
    types->SetLoaded(true);
    types->SetRefreshLocked(true);
    TMSDomain *type = types->AddItem();
    type->SetIdentity(QStringLiteral("Lines"), QStringLiteral("dbo"), 300 + side);
    type->SetTypeKind(mstkTable);
    const struct {
        const char *name;
        TMSFieldType type;
        int size;
        bool notNull;
    } columns[] = {
        {"LineId", msftInt, 0, true}, {"Qty", msftInt, 0, true}, {"Note", msftNVarChar, 40, false}};
    for (const auto &c : columns) {
        TMSField *field = type->GetFields()->AddField();
        field->SetName(QString::fromLatin1(c.name));
        field->SetFieldType(c.type);
        // The int columns pass 0, as their type is written without a size; only the nvarchar
        // column has one.
        field->SetSize(c.size);
        field->SetIsNotNull(c.notNull);
    }
    TMSIndex *key = type->GetConstraints()->AddItem();
    // The key and the check get names that differ between the sides, as the server would make them
    // up. Two untouched Lines types must still compare as equal, so the names must not count.
    key->SetName(side ? QStringLiteral("PK__TT_Lines__9F8E7D6C5B4A3921")
                      : QStringLiteral("PK__TT_Lines__1A2B3C4D5E6F7A8B"));
    key->SetPrimary(true);
    key->SetClustered(true);
    key->GetParts()->Add()->SetFieldName(QStringLiteral("LineId"));
    TMSCheck *check = type->GetChecks()->AddItem();
    check->SetName(side ? QStringLiteral("CK__TT_Lines__Qty__4222D4EF")
                        : QStringLiteral("CK__TT_Lines__Qty__3B75D760"));
    check->SetCondition(QStringLiteral("([Qty]>(0))"));
    // The type's child collections are marked after they are filled, and like those of a view they
    // need it separately from the database's own.
    for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
             type->GetFields(), type->GetChecks(), type->GetConstraints()}) {
        c->SetLoaded(true);
        c->SetRefreshLocked(true);
    }
    TProgModel::Done(type);
    return type;
}

// Adds a varchar alias type of the given size. It leaves the flags of Domains alone; in these
// tests AddLinesType, called on the source side at least, sets them there.
TMSDomain *AddAliasType(TProgModel &m, int side, const char *name, int size)
{
    TMSDomain *type = m.Db[side]->Domains->AddItem();
    type->SetIdentity(QString::fromLatin1(name), QStringLiteral("dbo"), 310 + side);
    type->SetTypeKind(mstkAlias);
    type->SetBaseType(msftVarChar);
    type->SetSize(size);
    TProgModel::Done(type);
    return type;
}

} // namespace

// A table type is compared as a whole under the single property 769, built from its columns, keys
// and checks. The server has no statement to alter such a type, so a difference must give a drop
// followed by a create in either direction.
TEST(MsCompareProgrammability, TableTypesCompareTheirColumnsKeysAndChecks)
{
    const struct {
        const char *what;
        // The change is made to the target's type only. The first entry changes nothing and is the
        // counter-check that two untouched types are equal.
        std::function<void(TMSDomain *)> change;
    } cases[] = {
        {"nothing", [](TMSDomain *) {}},
        {"a column type", [](TMSDomain *t) { t->GetFields()->GetItem(1)->SetFieldType(msftSmallInt); }},
        {"a nullability", [](TMSDomain *t) { t->GetFields()->GetItem(1)->SetIsNotNull(false); }},
        {"a column size", [](TMSDomain *t) { t->GetFields()->GetItem(2)->SetSize(20); }},
        {"a key column",
         [](TMSDomain *t) {
             t->GetConstraints()->GetItem(0)->GetParts()->Add()->SetFieldName(QStringLiteral("Qty"));
         }},
        {"a unique key instead", [](TMSDomain *t) { t->GetConstraints()->GetItem(0)->SetPrimary(false); }},
        {"a check",
         [](TMSDomain *t) { t->GetChecks()->GetItem(0)->SetCondition(QStringLiteral("([Qty]>=(0))")); }},
        {"no check", [](TMSDomain *t) { t->GetChecks()->ClearItems(); }},
        {"a column more",
         [](TMSDomain *t) {
             TMSField *field = t->GetFields()->AddField();
             field->SetName(QStringLiteral("Price"));
             field->SetFieldType(msftMoney);
         }},
    };
    // Each case builds a new model, so no change has to be taken back afterwards.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TProgModel m;
        TMSDomain *type[2] = {AddLinesType(m, 0), AddLinesType(m, 1)};
        c.change(type[1]);
        // The change should look like the loaded state of the target and not like an edit, and the
        // check for no modification at the end needs a clean start.
        TProgModel::Done(type[1]);
        // Alias types beside them: one the same, one of another size.
        AddAliasType(m, 0, "Code", 10);
        AddAliasType(m, 1, "Code", 10);
        AddAliasType(m, 0, "Memo", 100);
        AddAliasType(m, 1, "Memo", 200);
        // Kept from before the Run, to show at the end that the target's definition survived the
        // building of the scripts.
        const QString targetText = type[1]->TableDefinitionText();
        const bool equal = QLatin1String(c.what) == QLatin1String("nothing");

        auto *types = m.Add<TMsUDTItem>(otUDTList, m.Db[0]->Domains, m.Db[1]->Domains);
        m.Run();
        // Lines, Code and Memo exist on both sides, so three pairs come out. This also lets the
        // loop read the source object of each item without a check for null.
        ASSERT_EQ(types->Count(), 3);
        for (int i = 0; i < types->Count(); ++i) {
            const TkvlCompareItem *item = types->GetItems(i);
            const QString name = item->GetObjects(0)->GetName();
            if (name == QLatin1String("Lines")) {
                EXPECT_EQ(item->State, equal ? csIdentical : csDifferent);
                EXPECT_EQ(Ids(item), equal ? QStringList() : QStringList{"769"});
            } else if (name == QLatin1String("Code")) {
                EXPECT_EQ(item->State, csIdentical);
            } else {
                // Memo differs in its size, 100 against 200, and keeps reporting property 10: the
                // table definition plays no part for an alias type.
                EXPECT_EQ(Ids(item), QStringList{"10"});
            }
        }
        for (int direction = 0; direction < 2; ++direction) {
            const QString script = m.Final(direction);
            // Both positions are searched so that their order can be checked, not just their
            // presence.
            const int drop = script.indexOf(QStringLiteral("DROP TYPE dbo.Lines\r\nGO"));
            const int create = script.indexOf(QStringLiteral("CREATE TYPE dbo.Lines AS TABLE (\r\n"));
            if (equal) {
                EXPECT_EQ(drop, -1) << script.toStdString();
                EXPECT_EQ(create, -1) << script.toStdString();
                // With equal types there is nothing more to look for, so the checks on the script
                // are left out for this direction.
                continue;
            }
            // A search without a hit gives -1, and any found create would then seem to come after
            // the drop. The assert rules that out first.
            ASSERT_GE(drop, 0) << script.toStdString();
            EXPECT_GT(create, drop) << script.toStdString();
            // The create takes the direction source's definition.
            const QString wanted = type[direction]->TableDefinitionText();
            // The definition is searched together with the opening line and the closing
            // parenthesis, so a part of it or one with further elements would not pass. In
            // direction 0 it is the source's text, in direction 1 the target's.
            EXPECT_NE(script.indexOf(QStringLiteral("AS TABLE (\r\n") + wanted + QStringLiteral("\r\n)")), -1)
                << script.toStdString();
        }
        // The target keeps its own definition.
        EXPECT_EQ(type[1]->TableDefinitionText(), targetText);
        EXPECT_FALSE(type[1]->IsModified());
    }
}

// Property 769 belongs to table types. Between two alias types it must show nothing, count as
// equal and copy nothing.
TEST(MsCompareProgrammability, TableTypeDefinitionStaysOffOtherKinds)
{
    TProgModel m;
    TMSDomain *alias[2] = {AddAliasType(m, 0, "Code", 10), AddAliasType(m, 1, "Code", 10)};
    TMSDomain *lines = AddLinesType(m, 0);
    auto *types = m.Add<TMsUDTItem>(otUDTList, m.Db[0]->Domains, m.Db[1]->Domains);
    types->MatchCompareItems(nullptr);
    TkvlCompareItem *item = types->GetItems(0);
    // The test assumes that the first item is the pair of Code types, and stops here if it is not.
    // Lines exists in the source alone and so has no partner.
    ASSERT_EQ(item->GetObjects(0), alias[0]);
    EXPECT_EQ(item->GetPropertyText(769, 0), "");
    EXPECT_TRUE(item->IsPropertyEqual(769));
    item->CopyProperty(769, 0);
    // The copy above must not touch an alias type, not even by marking it as modified.
    EXPECT_FALSE(alias[1]->IsModified());

    // A table type shows its element list; paired with an alias type of its
    // name it differs, and the copy makes the alias a table type.
    EXPECT_EQ(lines->TableDefinitionText(),
              "  LineId int NOT NULL,\r\n  Qty int NOT NULL,\r\n  Note nvarchar(40) NULL,\r\n"
              "  PRIMARY KEY CLUSTERED (LineId)\r\n    WITH (\r\n      IGNORE_DUP_KEY = OFF),\r\n"
              "  CHECK (([Qty]>(0)))");
    QString text;
    // The objects are passed to CompareProperty directly, since matching by name would not pair
    // Lines with Code.
    item->CompareProperty(cpmCompare, lines, alias[1], 769, text);
    EXPECT_EQ(text, "");
    item->CompareProperty(cpmCopy, lines, alias[1], 769, text);
    // The kind itself changes along with the definition. The alter text is then a drop and a
    // create under the alias's own name, Code, and not the name of the type it was copied from.
    EXPECT_EQ(alias[1]->TypeKind(), mstkTable);
    EXPECT_EQ(alias[1]->TableDefinitionText(), lines->TableDefinitionText());
    EXPECT_TRUE(
        alias[1]->GetAlterSQL().startsWith("DROP TYPE dbo.Code\r\nGO\r\n\r\nCREATE TYPE dbo.Code AS TABLE ("))
        << alias[1]->GetAlterSQL().toStdString();
}

// The note put before a script that drops a type lists what still uses it, one SQL comment line
// for each user. The wording follows the object type: a column for tables and table types, a
// parameter for procedures, and the bare name for the view.
TEST(MsCompareProgrammability, TypeInUseNoteNamesTheUsers)
{
    // Builds one user of the type. The column may be empty, as it is for entries that are not
    // about a column.
    auto entry = [](const char *schema, const char *name, const char *type, const char *column) {
        auto e = std::make_unique<TMSDependencyInfo>();
        e->SchemaName = QString::fromLatin1(schema);
        e->ObjectName = QString::fromUtf8(name);
        e->ObjectType = QString::fromLatin1(type);
        e->OtherColumn = QString::fromLatin1(column);
        return e;
    };
    TMSDependencyInfoList none;
    // Without users there is no note at all, not even its heading.
    EXPECT_EQ(TypeInUseNote(none), "");

    TMSDependencyInfoList users;
    users.Add(entry("dbo", "Orders", "U", "Code"));
    users.Add(entry("dbo", "SaveOrder", "P", ""));
    users.Add(entry("sales", "NextNo", "SO", ""));
    users.Add(entry("dbo", "Lines", "TT", "Code"));
    // A name with a line break cannot end the comment and start a statement.
    users.Add(entry("dbo", "x\r\nDROP TABLE dbo.Orders --", "V", ""));
    // In the last name the carriage return and the line feed each become a space, so "x" is
    // followed by two of them, and the name is put in brackets. Each line of the result starts
    // with two dashes, which keeps the whole note a comment.
    EXPECT_EQ(TypeInUseNote(users),
              "-- !!! The type is in use, and the server refuses to drop it while these use it. Script "
              "correction required\r\n"
              "--   column dbo.Orders.Code\r\n"
              "--   parameter of dbo.SaveOrder\r\n"
              "--   sequence sales.NextNo\r\n"
              "--   column dbo.Lines.Code\r\n"
              "--   dbo.[x  DROP TABLE dbo.Orders --]\r\n");
}
