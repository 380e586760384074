// Stored procedures and user-defined functions: header parsing, catalog
// loading of both server generations, numbered groups, and their scripts.

#include "MSDatabaseFixture.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLProgrammability.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// Checks procedure and function objects of the model against a database played from a fixture.
// Header tests add an item by hand and run ParseHeader on a written definition; load tests call
// Refresh on a collection and compare the queries sent with the fields read; script tests edit an
// item and compare the SQL it gives. Each test opens its own TFixtureDatabase before it touches a
// collection, so edits do not carry over. Items stay in the database's collections and are used
// through plain pointers that the tests do not delete. ModuleBatches narrows the journal to the
// SELECT batches that count as module queries.
QStringList ModuleBatches(const QStringList &batches)
{
    QStringList result;
    for (const QString &batch : batches) {
        // The schemas, read once to split qualified names, are no module query.
        if (batch.startsWith(QLatin1String("SELECT")) &&
            !batch.startsWith(QLatin1String("SELECT s.schema_id")))
            result << batch;
    }
    return result;
}

// Adds the item straight to the database's collection, with -1 as its id, so a header can be
// tested without a matching catalog row. The caller still has to run ParseHeader before it reads
// the body or the options.
TMSProcedure *NewProcedure(TMSDatabase &db, const QString &name, const QString &def)
{
    TMSProcedure *procedure = db.Procedures->AddItem();
    procedure->SetIdentity(name, QStringLiteral("dbo"), -1);
    // The qualified name calls the TMSItemWSql version directly, without virtual dispatch, so an
    // override in TMSProcedure would not run here.
    procedure->TMSItemWSql::SetDef(def);
    return procedure;
}

// The function counterpart of NewProcedure. The caller states the kind, and it is set before the
// text, so ParseHeader finds both in place.
TMSUDF *NewFunction(TMSDatabase &db, const QString &name, quint8 kind, const QString &def)
{
    TMSUDF *function = db.UDFs->AddItem();
    function->SetIdentity(name, QStringLiteral("dbo"), -1);
    function->FunctionKind = kind;
    function->TMSItemWSql::SetDef(def);
    return function;
}

} // namespace

TEST(MSModules, ProcedureHeaderTable)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    struct TCase {
        const char *def;
        const char *parameter;
        // An empty text stands for no default. QString's == treats null and empty alike, so the
        // check passes for either.
        const char *expectedDefault;
        bool recompile;
        bool replication;
        // The text expected after the module's own AS, with the white space between them gone;
        // empty where the header has no AS.
        const char *body;
    } cases[] = {
        // A comma inside a literal does not end the default.
        {"CREATE PROC p @a varchar(9) = 'a,b', @b int AS SELECT 1", "@a", "'a,b'", false, false, "SELECT 1"},
        // The last parameter of a parenthesised list ends at the unbalanced ).
        {"CREATE PROC p (@a int, @b int = (2))\r\nAS SELECT 1", "@b", "(2)", false, false, "SELECT 1"},
        {"CREATE PROC p @a int = 4 OUTPUT, @c cursor VARYING OUTPUT AS SELECT 1", "@a", "4", false, false,
         "SELECT 1"},
        // Comments between parameters are no part of a default.
        {"CREATE PROC p @a int = 1 /* one, two */, -- next\r\n @b int = 2\r\nAS SELECT 1", "@b", "2", false,
         false, "SELECT 1"},
        {"CREATE PROC p @a int = 1\r\nWITH RECOMPILE\r\nFOR REPLICATION\r\nAS SELECT 1", "@a", "1", true,
         true, "SELECT 1"},
        {"CREATE PROC p @a int WITH ENCRYPTION AS SELECT 1", "@a", "", false, false, "SELECT 1"},
        // The AS of EXECUTE AS is not the module's.
        {"CREATE PROC p @a int = 3 WITH EXECUTE AS OWNER AS SELECT @a", "@a", "3", false, false, "SELECT @a"},
        // A comment that mentions an option sets none.
        {"CREATE PROC p @a int -- do not recompile\r\nAS SELECT 1", "@a", "", false, false, "SELECT 1"},
        // Without AS the header cannot be parsed.
        {"CREATE PROC p @a int = 1", "@a", "1", false, false, ""},
    };
    // Every round adds one more procedure named p to the same collection. That does no harm, as
    // the checks go through the returned pointer and never look the name up.
    for (const TCase &c : cases) {
        TMSProcedure *procedure = NewProcedure(*fixture.Database, "p", QString::fromLatin1(c.def));
        procedure->ParseHeader();
        // The last case expects "1" although its header has no AS, so the default must be found
        // even where BodyText stays empty.
        EXPECT_EQ(procedure->GetParamDefault(QString::fromLatin1(c.parameter)),
                  QString::fromLatin1(c.expectedDefault))
            << c.def;
        EXPECT_EQ(procedure->WithRecompile, c.recompile) << c.def;
        EXPECT_EQ(procedure->ForReplication, c.replication) << c.def;
        EXPECT_EQ(procedure->BodyText, QString::fromLatin1(c.body)) << c.def;
    }
}

TEST(MSModules, FunctionHeaderTable)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    struct TCase {
        quint8 kind;
        const char *def;
        const char *body;
        // The name of the returned table variable, filled for the ufkTable case and empty for
        // scalar and inline functions, which declare none.
        const char *variable;
        const char *parameter;
        const char *expectedDefault;
    } cases[] = {
        {TMSUDF::ufkScalar,
         "CREATE FUNCTION f (@a int = 2, @b varchar(5) = 'x,y')\r\nRETURNS int\r\nAS\r\nBEGIN RETURN 1 END",
         "BEGIN RETURN 1 END", "", "@b", "'x,y'"},
        {TMSUDF::ufkScalar,
         "CREATE FUNCTION f (@a int = 2) RETURNS decimal(10, 2) WITH SCHEMABINDING, ENCRYPTION AS "
         "BEGIN RETURN 1 END",
         "BEGIN RETURN 1 END", "", "@a", "2"},
        {TMSUDF::ufkScalar,
         "CREATE FUNCTION f (/* none */) RETURNS [int] WITH EXECUTE AS CALLER AS BEGIN RETURN 1 END",
         "BEGIN RETURN 1 END", "", "@a", ""},
        // A header without AS.
        {TMSUDF::ufkScalar, "CREATE FUNCTION f () RETURNS int BEGIN RETURN 1 END", "BEGIN RETURN 1 END", "",
         "@a", ""},
        {TMSUDF::ufkInline, "CREATE FUNCTION f (@k int) RETURNS TABLE AS RETURN (SELECT @k AS k)",
         "RETURN (SELECT @k AS k)", "", "@k", ""},
        {TMSUDF::ufkTable,
         "CREATE FUNCTION f (@k int)\r\nRETURNS @t TABLE (a int, CHECK (a > 0))\r\nWITH "
         "SCHEMABINDING\r\nAS\r\nBEGIN RETURN END",
         "BEGIN RETURN END", "@t", "@k", ""},
    };
    for (const TCase &c : cases) {
        TMSUDF *function = NewFunction(*fixture.Database, "f", c.kind, QString::fromLatin1(c.def));
        function->ParseHeader();
        // The case without AS still expects the body from BEGIN on, whereas a procedure without AS
        // yields an empty one: T-SQL makes AS optional in a function.
        EXPECT_EQ(function->BodyText, QString::fromLatin1(c.body)) << c.def;
        // For RETURNS @t TABLE (a int, CHECK (a > 0)) the name is @t. The brackets of the CHECK
        // are nested in the column list, so the first closing bracket must not be taken for the
        // end of that list.
        EXPECT_EQ(function->GetReturnVarName(), QString::fromLatin1(c.variable)) << c.def;
        // Two cases ask for @a in an empty parameter list, one of them holding just a comment; an
        // unknown name must give an empty default and not fail.
        EXPECT_EQ(function->GetParamDefault(QString::fromLatin1(c.parameter)),
                  QString::fromLatin1(c.expectedDefault))
            << c.def;
    }
}

TEST(MSModules, ProcedureLoad2008)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    TMSProcedures *procedures = fixture.Database->Procedures;
    // Empties the journal so that the batches counted below come from Refresh and not from opening
    // the connection.
    fixture.Model->ClearJournal();
    procedures->Refresh();
    // Two queries serve all six procedures with their parameters; a load that asked the server
    // once per procedure would show up here. LoadQueryCount is the collection's own tally and has
    // to agree with the journal.
    EXPECT_EQ(ModuleBatches(fixture.Batches()).size(), 2);
    EXPECT_EQ(procedures->LoadQueryCount, 2);
    ASSERT_EQ(procedures->Count(), 6);

    // The numbered group.
    auto *p1 = static_cast<TMSProcedure *>(procedures->FindItem("p", "dbo", -1));
    auto *p2 = static_cast<TMSProcedure *>(procedures->FindItem("p;2", "dbo", -1));
    // Spaces around the semicolon and an empty schema must still lead to the third member.
    // FindNumbered below has to return the same object for the name and number given apart.
    auto *p3 = static_cast<TMSProcedure *>(procedures->FindItem("p ; 3", "", -1));
    ASSERT_TRUE(p1 && p2 && p3);
    // A name without a number is member 1 of its group, so p and p;1 mean the same procedure.
    EXPECT_EQ(p1->Number(), 1);
    EXPECT_EQ(p2->Number(), 2);
    EXPECT_EQ(p3->Number(), 3);
    EXPECT_EQ(procedures->FindNumbered("p", "dbo", 3), p3);
    EXPECT_EQ(procedures->FindIndexFrom("p", "dbo", 0, 2), p2->GetIndex());

    EXPECT_EQ(p1->GetComment(), "Group head");
    EXPECT_TRUE(p1->WithRecompile);
    EXPECT_FALSE(p1->GetQuotedIdentifierOn());
    ASSERT_EQ(p1->GetArguments()->Count(), 2);
    // DefaultValue holds the SQL text of the default, so a string keeps its quotes: 5 for the
    // first parameter, 'a,b' with its comma for the second.
    EXPECT_EQ(p1->GetArguments()->GetItem(0)->DefaultValue, "5");
    EXPECT_EQ(p1->GetArguments()->GetItem(0)->GetComment(), "First");
    EXPECT_EQ(p1->GetArguments()->GetItem(1)->DefaultValue, "'a,b'");
    EXPECT_TRUE(p1->GetArguments()->GetItem(1)->IsOutput);
    EXPECT_EQ(p1->GetArguments()->GetItem(1)->Size, 10);
    // Leading line breaks go; the definition is otherwise kept as read.
    EXPECT_TRUE(p1->GetDef().startsWith("CREATE PROCEDURE p @a int = 5, -- the first"));

    ASSERT_EQ(p2->GetArguments()->Count(), 1);
    // A size of -1 stands for max, as in SQL Server's catalog, and the declaration must spell it
    // as nvarchar(max) and not print the number.
    EXPECT_EQ(p2->GetArguments()->GetItem(0)->Size, -1);
    EXPECT_EQ(p2->GetArguments()->GetItem(0)->GetDeclaration(), "nvarchar(max)");
    // The switch belongs to the database and not to the procedure, so it is put back to false
    // right after this check; the scripts compared further down are expected in their usual form.
    fixture.Database->ForDBKelvane = true;
    EXPECT_TRUE(p2->GetProcedureText().startsWith(
        "CREATE PROCEDURE dbo.p ;2\r\n    @x nvarchar(max)\r\nAS\r\nSELECT 2"))
        << p2->GetProcedureText().toStdString();
    fixture.Database->ForDBKelvane = false;

    // A comment on a parameter of a member changes nothing.
    p2->GetArguments()->GetItem(0)->SetComment("ignored");
    EXPECT_FALSE(p2->IsChanged(TMSProcedure::pcParamComment));
    EXPECT_TRUE(p2->GetArguments()->GetItem(0)->GetComment().isEmpty());
    // A member is dropped with its group only.
    EXPECT_TRUE(p2->GetDropStatement("p").startsWith("-- Procedure dbo.p;2 is not dropped on its own"));
    // p1 heads the group. In SQL Server, DROP PROCEDURE on the bare name removes all numbered
    // members, so this one statement covers p;2 and p;3 as well.
    EXPECT_EQ(p1->GetDropStatement("p"), "DROP PROCEDURE dbo.p\r\nGO");

    // The CLR procedure: its definition is built, without SET options.
    auto *clr = static_cast<TMSProcedure *>(procedures->FindItem("clrp", "dbo", -1));
    ASSERT_TRUE(clr && clr->IsCLR());
    ASSERT_EQ(clr->GetArguments()->Count(), 2);
    // The default of this int parameter is held as a quoted literal, and the built definition
    // repeats it as @a int = '7'.
    EXPECT_EQ(clr->GetArguments()->GetItem(0)->DefaultValue, "'7'");
    // The size counts characters: nchar(10) takes 20 bytes in the catalog but must read as 10
    // here, or the built declaration would be twice as long.
    EXPECT_EQ(clr->GetArguments()->GetItem(1)->Size, 10);
    EXPECT_EQ(clr->GetDef(),
              "CREATE PROCEDURE dbo.clrp\r\n  @a int = '7',\r\n  @n nchar(10)\r\n  WITH EXECUTE AS "
              "CALLER\r\nAS\r\nEXTERNAL NAME asm.cls.m");
    EXPECT_FALSE(clr->GetCreateSQL().contains("SET ANSI_NULLS"));

    // Encrypted, and unreadable: commented notes only.
    auto *encrypted = static_cast<TMSProcedure *>(procedures->FindItem("encp", "dbo", -1));
    auto *secret = static_cast<TMSProcedure *>(procedures->FindItem("secret", "dbo", -1));
    ASSERT_TRUE(encrypted && secret);
    EXPECT_TRUE(encrypted->GetEncrypted());
    EXPECT_EQ(encrypted->BodyText, "/* encrypted */");
    EXPECT_TRUE(encrypted->IsEncrypted());
    EXPECT_EQ(encrypted->GetCreateSQL(),
              "-- The CREATE PROCEDURE statement of procedure dbo.encp is left out: it is "
              "encrypted, so its text cannot be read.\r\nGO");
    // GetEncrypted is true for a module created WITH ENCRYPTION, while IsEncrypted also covers a
    // definition the login may not read. So secret answers false to the first and true to the
    // second, and the note in its script names the missing permission.
    EXPECT_FALSE(secret->GetEncrypted());
    EXPECT_TRUE(secret->DefinitionUnavailable);
    EXPECT_TRUE(secret->IsEncrypted());
    EXPECT_TRUE(secret->GetCreateSQL().contains("the login lacks VIEW DEFINITION"));
    // Changing a SET option calls for an ALTER, which needs the definition text. As that text is
    // unavailable, the script may hold nothing but notes.
    secret->SetAnsiNullsOn(false);
    const QString alter = secret->GetPropertyChangeSQL("secret");
    EXPECT_TRUE(alter.startsWith("-- The ALTER PROCEDURE statement")) << alter.toStdString();
    // Each line must be a comment or GO, so running the whole script would change nothing on the
    // server.
    for (const QString &line : alter.split("\r\n"))
        EXPECT_TRUE(line.startsWith("--") || line == "GO") << line.toStdString();
}

TEST(MSModules, ProcedureScripts)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    fixture.Database->Procedures->Refresh();
    auto *p1 = static_cast<TMSProcedure *>(fixture.Database->Procedures->FindItem("p", "dbo", -1));
    ASSERT_TRUE(p1);
    // CREATE PROCEDURE has to be first in its batch, so the SET options come before it and end
    // with their own GO. The descriptions follow once the procedure exists: first the procedure's,
    // then that of @a. @b has no comment and so adds no statement.
    EXPECT_EQ(
        p1->GetCreateSQL(),
        "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
        "CREATE PROCEDURE p @a int = 5, -- the first\r\n  @b varchar(10) = 'a,b' OUTPUT\r\nWITH RECOMPILE\r\n"
        "AS\r\nSELECT @a\r\nGO\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'Group head', N'schema', N'dbo', N'procedure', "
        "N'p'\r\nGO"
        "\r\n\r\n"
        "EXEC sp_addextendedproperty 'MS_Description', N'First', N'schema', N'dbo', N'procedure', N'p', "
        "N'parameter', N'@a'\r\nGO");
    // Equal lists apart from names record nothing.
    TMSSPArguments copy(p1);
    copy.Assign(*p1->GetArguments());
    copy.GetItem(0)->SetName("@other");
    // Clears the marks left so far, so that pcText can come from SetArguments alone.
    p1->ResetModifications(false);
    p1->ClearChanges();
    p1->SetArguments(&copy);
    EXPECT_FALSE(p1->IsChanged(TMSProcedure::pcText));
    // A different default is a real difference, unlike the renamed parameter before it, so handing
    // over the same list again must now mark the text as changed.
    copy.GetItem(0)->DefaultValue = "6";
    p1->SetArguments(&copy);
    EXPECT_TRUE(p1->IsChanged(TMSProcedure::pcText));
    p1->GetArguments()->GetItem(0)->SetComment("Second");
    const QString change = p1->GetPropertyChangeSQL("p");
    // The ALTER still shows @a int = 5 while the list holds 6 under another name: the statement
    // comes from the stored definition and is not rebuilt from the argument list.
    EXPECT_TRUE(change.startsWith("ALTER PROCEDURE p @a int = 5")) << change.toStdString();
    // The copied list brought its names along.
    EXPECT_TRUE(
        change.endsWith("EXEC sp_updateextendedproperty 'MS_Description', N'Second', N'schema', N'dbo', "
                        "N'procedure', N'p', N'parameter', N'@other'\r\nGO"))
        << change.toStdString();
}

TEST(MSModules, ProcedureIdentity)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    fixture.Database->Procedures->Refresh();
    auto *p1 = static_cast<TMSProcedure *>(fixture.Database->Procedures->FindItem("p", "dbo", -1));
    auto *p2 = static_cast<TMSProcedure *>(fixture.Database->Procedures->FindItem("p;2", "dbo", -1));
    IObjectIdentifyingInfo a = p1->GetIdentifyingInfo();
    IObjectIdentifyingInfo b = p2->GetIdentifyingInfo();
    // Both share name and schema and differ in their number alone, so the comparison has to take
    // the number into account.
    EXPECT_FALSE(a->IsSameObject(*b));
    EXPECT_TRUE(b->IsSameObject(*b->Clone()));
    // A cast to a reference throws std::bad_cast if the clone does not offer IMSProcNumberInfo, so
    // a clone that lost its number interface fails the test.
    EXPECT_EQ(dynamic_cast<IMSProcNumberInfo &>(*b->Clone()).GetNumber(), 2);
}

TEST(MSModules, FunctionLoad2008)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    TMSUDFs *functions = fixture.Database->UDFs;
    fixture.Model->ClearJournal();
    functions->Refresh();
    // Five queries load all six functions with their parameters, return columns and constraints,
    // however these are spread over the functions.
    EXPECT_EQ(ModuleBatches(fixture.Batches()).size(), 5);
    EXPECT_EQ(functions->LoadQueryCount, 5);
    ASSERT_EQ(functions->Count(), 6);

    TMSUDF *fs = functions->FindObject("fs", "dbo");
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->FunctionKind, TMSUDF::ufkScalar);
    EXPECT_EQ(fs->GetReturnTypeText(), "decimal(10, 2)");
    EXPECT_TRUE(fs->GetSchemaBound());
    ASSERT_EQ(fs->GetArguments()->Count(), 2);
    // T-SQL defaults come from the header: the catalog keeps none for them.
    EXPECT_EQ(fs->GetArguments()->GetItem(0)->DefaultValue, "3");
    EXPECT_EQ(fs->GetArguments()->GetItem(1)->Size, 20);
    EXPECT_EQ(fs->BodyText, "BEGIN RETURN @a END");
    EXPECT_TRUE(fs->GetCreateSQL().endsWith("N'function', N'fs', N'parameter', N'@a'\r\nGO"));

    TMSUDF *ft = functions->FindObject("ft", "dbo");
    ASSERT_TRUE(ft);
    EXPECT_EQ(ft->GetReturnVarName(), "@t");
    ASSERT_EQ(ft->GetRetFields()->Count(), 2);
    TMSUDFConstraints *constraints = ft->GetRetConstraints();
    // The order matters to the checks below: the CHECK comes first, then the keys. The CHECK holds
    // just its condition, in the bracketed form SQL Server stores, while the keys hold the whole
    // clause, such as PRIMARY KEY (a).
    ASSERT_EQ(constraints->Count(), 3);
    EXPECT_EQ(constraints->GetItem(0)->GetDef(), "([a]>(0))");
    EXPECT_EQ(constraints->GetItem(0)->Kind, TMSUDFConstraint::uckCheck);
    EXPECT_EQ(constraints->GetItem(1)->GetDef(), "PRIMARY KEY (a)");
    EXPECT_EQ(constraints->GetItem(2)->GetDef(), "UNIQUE (b)");
    EXPECT_EQ(ft->BodyText, "BEGIN\r\n  RETURN\r\nEND");

    TMSUDF *fi = functions->FindObject("fi", "dbo");
    ASSERT_TRUE(fi);
    EXPECT_EQ(fi->FunctionKind, TMSUDF::ufkInline);
    // An inline function declares no result columns, as its SELECT decides them, so the list stays
    // empty.
    EXPECT_EQ(fi->GetRetFields()->Count(), 0);
    EXPECT_EQ(fi->GetArguments()->Count(), 1);

    TMSUDF *clrf = functions->FindObject("clrf", "dbo");
    ASSERT_TRUE(clrf && clrf->IsCLR());
    // The quote inside the default stays doubled, since the value is held as SQL text and goes
    // into the statement unchanged.
    EXPECT_EQ(clrf->GetDef(),
              "CREATE FUNCTION dbo.clrf\r\n  ( @v nvarchar(50) = 'x''y' )\r\nRETURNS int\r\nWITH "
              "EXECUTE AS OWNER, RETURNS NULL ON NULL INPUT\r\nAS\r\nEXTERNAL NAME asm.cls.f");
    TMSUDF *clrt = functions->FindObject("clrt", "dbo");
    ASSERT_TRUE(clrt && clrt->IsCLR());
    EXPECT_EQ(clrt->FunctionKind, TMSUDF::ufkTable);
    // AS follows directly after EXECUTE AS CALLER, so the table function carries no further
    // option, unlike clrf with its RETURNS NULL ON NULL INPUT.
    EXPECT_TRUE(clrt->GetDef().contains("WITH EXECUTE AS CALLER\r\nAS")) << clrt->GetDef().toStdString();
    EXPECT_FALSE(clrt->GetDef().contains("NULL INPUT"));

    TMSUDF *fenc = functions->FindObject("fenc", "dbo");
    ASSERT_TRUE(fenc && fenc->GetEncrypted());
    EXPECT_TRUE(fenc->GetCreateSQL().startsWith("-- The CREATE FUNCTION statement of function dbo.fenc"));
}

TEST(MSModules, FunctionScripts)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;
    TMSUDF *f = NewFunction(db, "f", TMSUDF::ufkScalar,
                            "CREATE FUNCTION f (@a int) RETURNS int AS BEGIN RETURN @a END");
    // Parses first and clears the marks after, so the script below reflects just the two edits
    // that follow.
    f->ParseHeader();
    f->ResetModifications(false);
    f->ClearChanges();
    // A comment changed with the definition comes once, after the ALTER.
    f->SetComment("New");
    f->SetSchemaBound(true);
    QString script = f->GetPropertyChangeSQL("f");
    // The description and the altered definition could each bring the comment statement along; a
    // count of 1 shows it is written once. It is an add and not an update because the function had
    // no comment before.
    EXPECT_EQ(script.count("sp_addextendedproperty"), 1) << script.toStdString();
    EXPECT_TRUE(script.contains("ALTER FUNCTION f")) << script.toStdString();

    // A list equal in content, but another object, still counts.
    TMSUDFConstraints other(f);
    f->ClearChanges();
    f->SetRetConstraints(&other);
    EXPECT_TRUE(f->IsChanged(TMSUDF::fcText));

    // Before 2005 a return table with a CHECK is dropped and created.
    db.ServerVersion = 8;
    TMSUDF *t =
        NewFunction(db, "t", TMSUDF::ufkTable,
                    "CREATE FUNCTION t () RETURNS @r TABLE (a int CHECK (a > 0)) AS BEGIN RETURN END");
    // This function was not loaded from a catalog, so its CHECK is added to the list by hand, with
    // the kind set to match.
    TMSUDFConstraint *check = t->GetRetConstraints()->Add();
    check->LoadDef("([a]>(0))");
    check->Kind = TMSUDFConstraint::uckCheck;
    t->ParseHeader();
    t->ResetModifications(false);
    t->ClearChanges();
    t->SetSchemaBound(true);
    script = t->GetPropertyChangeSQL("t");
    // The DROP stands in its own batch and the full creation script follows, SET options included.
    // Changing the schema binding alone is enough to bring this about.
    EXPECT_TRUE(script.startsWith("DROP FUNCTION dbo.t\r\nGO\r\n\r\nSET ANSI_NULLS ON"))
        << script.toStdString();
    EXPECT_FALSE(script.contains("ALTER"));
}

TEST(MSModules, FunctionParameterCommentChanges)
{
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    TMSUDFs *functions = fixture.Database->UDFs;
    functions->Refresh();
    TMSUDF *fs = functions->FindObject("fs", "dbo");
    ASSERT_TRUE(fs);
    TMSUDFArgument *a = fs->GetArguments()->GetItem(0);
    // Update and drop are right just where the server already holds a comment; with none loaded,
    // the cases below would test something else.
    ASSERT_FALSE(a->LoadedComment.isEmpty());
    const QString levels = "N'schema', N'dbo', N'function', N'fs', N'parameter', N'@a'\r\nGO";
    const struct {
        const char *comment;
        QString script;
    } cases[] = {
        {"It's new", "EXEC sp_updateextendedproperty 'MS_Description', N'It''s new', " + levels},
        {"", "EXEC sp_dropextendedproperty 'MS_Description', " + levels},
    };
    for (const auto &c : cases) {
        // Starts each round without marks. The exact comparison then also shows that a changed
        // parameter comment brings no ALTER of the function.
        fs->ClearChanges();
        a->SetComment(QString::fromUtf8(c.comment));
        EXPECT_EQ(fs->GetPropertyChangeSQL("fs"), c.script);
    }
    // Back to the comment as read: nothing to write.
    a->SetComment(a->LoadedComment);
    EXPECT_EQ(a->GetCommentSQL("fs", false), QString());
    a->SetComment("O'Brien's");
    // A creation script always adds, whatever comment was loaded, because the object is new there.
    // Quotes are doubled inside the N'' literal, and an empty comment gives no statement.
    EXPECT_EQ(a->GetCreateCommentSQL(), "EXEC sp_addextendedproperty 'MS_Description', N'O''Brien''s', " + levels);
    a->SetComment("");
    EXPECT_EQ(a->GetCreateCommentSQL(), QString());
}

TEST(MSModules, EncryptedFunctionBefore2005)
{
    // The fixture is written out here: the first rule answers the module query with one row for
    // fe, its encrypted column 1 and its text "garbled". The other two rules return a column and
    // no rows, so there is nothing more to read.
    TFixtureDatabase fixture(
        kv::FixtureModel::FromText(
            "server\nversion 8\nlogin sa Secret#1\ndatabase Prog\ndatabase Prog\n"
            "rule ^SELECT o\\.id, o\\.name, c\\.encrypted\n result\n"
            "  source sysobjects, syscomments, sysusers, sysproperties\n"
            "  column id int\n  column name sysname\n  column encrypted bit\n"
            "  column text text expr\n  column text2 text expr\n  column owner sysname expr\n"
            "  column status int\n  column type char(2)\n  column cmt varchar(8000) expr\n"
            "  row 5 | fe | 1 | garbled | NULL | dbo | 0 | \"FN\" | NULL\nend\n"
            "rule ^SELECT c\\.(name|text)\n result\n  column name sysname\nend\n"
            "rule ^SELECT o\\.(id|name)\n result\n  column name sysname\nend\n"),
        "Prog");
    fixture.OpenConnection(8);
    TMSUDFs *functions = fixture.Database->UDFs;
    functions->Refresh();
    ASSERT_EQ(functions->Count(), 1);
    TMSUDF *fe = functions->GetItem(0);
    EXPECT_TRUE(fe->GetEncrypted());
    // The row did deliver a text, yet none is kept: the encrypted flag outweighs whatever stands
    // in the text column.
    EXPECT_TRUE(fe->GetDef().isEmpty());
    EXPECT_EQ(fe->BodyText, "/* encrypted */");
    EXPECT_TRUE(fe->GetCreateSQL().startsWith("-- The CREATE FUNCTION statement"));
    // Marks a change so that an ALTER is asked for; without the text it has to come out as a note.
    fe->SetSchemaBound(true);
    EXPECT_TRUE(fe->GetPropertyChangeSQL("fe").startsWith("-- The ALTER FUNCTION statement"));
}
