// Dependencies of single objects read from the server's dependency catalog,
// and the entries of the database-wide list.

#include "MSDatabaseFixture.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "tools/fixture-server/FixtureServer.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// "schema.parent.name:type:flags:number:own>other" of every entry.
QStringList Describe(const TMSDependencyInfoList &list)
{
    QStringList texts;
    for (const auto &entry : list) {
        // The group number goes into the formatter as 0, so the name gets no ";n" suffix and the
        // number shows as the fourth field instead. Number 3 of a procedure helper reads
        // "dbo.helper:P:0:3:>", where the bare ">" means that both column names are empty.
        texts << QStringLiteral("%1:%2:%3:%4:%5>%6")
                     .arg(FormatDependencyObjectName(entry->ObjectName, entry->ParentName, entry->SchemaName, 0),
                          entry->ObjectType)
                     .arg(entry->Flags)
                     .arg(entry->Number)
                     .arg(entry->OwnColumn, entry->OtherColumn);
    }
    return texts;
}

// Puts an object into the collection by name alone, in schema dbo and with -1 for its id, so what
// a test learns about it has to come from the queries it triggers. The item belongs to the
// collection, and callers do not delete the pointer.
template <class TItem, class TCollectionType> TItem *AddObject(TCollectionType *collection, const char *name)
{
    TItem *item = collection->AddItem();
    item->SetIdentity(QString::fromUtf8(name), QStringLiteral("dbo"), -1);
    return item;
}

// Filters by substring and keeps the order of sending, so a comparison with a full list checks the
// text, the number and the order of the refreshes at once.
QStringList RefreshBatches(const QStringList &batches)
{
    return batches.filter(QStringLiteral("sp_refreshsqlmodule"));
}

} // namespace

// One relation is looked at from both ends: p1 uses v1, so p1 is a dependent of the view and v1 is
// a reference of the procedure. An implementation that swaps the two lists fails on both objects.
TEST(MSDependencies, ViewAndProcedureListEachOther)
{
    TFixtureDatabase fixture("dependencies-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;
    TMSView *view = AddObject<TMSView>(db.Views, "v1");
    TMSProcedure *procedure = AddObject<TMSProcedure>(db.Procedures, "p1");

    // Both calls below fill the same two lists. The view leaves p1 in dependents, so the empty
    // result for the procedure also shows that a call replaces earlier entries instead of
    // appending to them.
    TMSDependencyInfoList dependents, references;
    view->GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.p1:P:4:0:>"}));
    EXPECT_EQ(Describe(references), QStringList({"dbo.T2:U:4:0:>c1"}));
    EXPECT_TRUE(view->HasDependencies());

    procedure->GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(dependents), QStringList());
    // The user type of a parameter is used as well.
    EXPECT_EQ(Describe(references), QStringList({"dbo.v1:V:4:0:>", "dbo.Amount:T:0:0:>"}));
    // Stops the test here if an entry is missing, because the next line reads item 0 and would
    // otherwise work on an entry that does not exist.
    ASSERT_EQ(references.Count(), 2);
    EXPECT_EQ(references.GetItem(0)->Flags & depflRead, depflRead);
    EXPECT_FALSE(procedure->HasDependencies());

    // Each module is refreshed before its dependencies are read.
    const QStringList batches = fixture.Batches();
    // Batches are kept in the order of sending and v1 was asked first, so its refresh is at 0 and
    // its catalog query at 1. Later calls add more batches behind them, hence a lower bound and
    // not an exact size.
    ASSERT_GE(batches.size(), 2);
    EXPECT_EQ(batches[0], "EXEC sys.sp_refreshsqlmodule N'[dbo].[v1]'");
    EXPECT_TRUE(batches[1].startsWith("SELECT o.name, os.name AS usrname, o.type, CASE d.class"));
}

// Trigger tr1 sits on T1 and updates T2, so it has to turn up as a dependent of both tables: of T1
// through its parent, of T2 through what its body does. The entry keeps the parent's name, which
// gives "dbo.T1.tr1".
TEST(MSDependencies, TableDependentsIncludeItsTriggers)
{
    TFixtureDatabase fixture("dependencies-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;
    TMSTable *owner = AddObject<TMSTable>(db.Tables, "T1");
    TMSTable *updated = AddObject<TMSTable>(db.Tables, "T2");

    TMSDependencyInfoList dependents, references;
    owner->GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.T1.tr1:TR:2:0:>"}));
    EXPECT_TRUE(references.IsEmpty());

    updated->GetDependencies(&dependents, &references);
    ASSERT_EQ(dependents.Count(), 1);
    EXPECT_EQ(dependents.GetItem(0)->ObjectName, "tr1");
    EXPECT_EQ(dependents.GetItem(0)->ParentType, "U");
    EXPECT_EQ(dependents.GetItem(0)->Flags, depflUpdated);

    // Tables are no modules: nothing is refreshed, and the parent rows count.
    EXPECT_TRUE(RefreshBatches(fixture.Batches()).isEmpty());
    // The catalog search comes before the table's own three queries.
    const QStringList batches = fixture.Batches();
    // The index below counts from the end: the last four batches belong to the call for T2, and
    // the first of them is the catalog search. With fewer than four batches it would be negative.
    ASSERT_GE(batches.size(), 4);
    // Either side of a catalog row may match, by the object's own name or by that of its parent.
    // Without the parent alternatives the row of tr1 would not be tied to the table it belongs to.
    // The schema is compared on each side too, so a T2 of another schema does not match.
    EXPECT_TRUE(batches[batches.size() - 4].contains(
        "WHERE (os.name = N'dbo' AND (o.name = N'T2' OR po.name = N'T2')) OR (ros.name = N'dbo' AND (ro.name = "
        "N'T2' OR pod.name = N'T2')) UNION ALL"));
}

// Several refresh rules share one connection. The journal is cleared before each later case, so
// that its expectations see just the batches which that case sent.
TEST(MSDependencies, ModuleRefreshRules)
{
    TFixtureDatabase fixture("dependencies-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;
    TMSDependencyInfoList dependents, references;

    // A refresh that fails (a broken reference) does not stop the read.
    AddObject<TMSView>(db.Views, "vbroken")->GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(references), QStringList({"dbo.T2:U:4:0:>c1"}));
    // The refresh is sent once and not tried again after its error, and the references checked
    // above come from the query that follows it.
    EXPECT_EQ(RefreshBatches(fixture.Batches()), QStringList({"EXEC sys.sp_refreshsqlmodule N'[dbo].[vbroken]'"}));

    // A CLR procedure has no T-SQL module to refresh.
    fixture.Model->ClearJournal();
    TMSProcedure *clr = AddObject<TMSProcedure>(db.Procedures, "clrp");
    // The flag has to be set before the read, since it decides whether a refresh is sent. The
    // object was added by name alone, so nothing else marks it as CLR.
    clr->SetCLR(true);
    clr->GetDependencies(&dependents, &references);
    EXPECT_TRUE(dependents.IsEmpty() && references.IsEmpty());
    EXPECT_TRUE(RefreshBatches(fixture.Batches()).isEmpty());
    // The dependency query and that of the parameters' user types.
    EXPECT_EQ(fixture.Batches().size(), 2);

    // The module name is one literal of two bracketed parts.
    fixture.Model->ClearJournal();
    // Two quotings nest here. The closing bracket in the name is doubled inside the brackets,
    // giving [p'q]]], and the apostrophe is doubled for the surrounding literal, giving [p''q]]].
    // Leaving out either one would end the name or the literal too early.
    AddObject<TMSProcedure>(db.Procedures, "p'q]")->GetDependencies(&dependents, &references);
    EXPECT_EQ(RefreshBatches(fixture.Batches()), QStringList({"EXEC sys.sp_refreshsqlmodule N'[dbo].[p''q]]]'"}));

    // Before 2005 nothing is refreshed.
    fixture.Model->ClearJournal();
    // The version is changed on the open connection, so the code takes its path for old servers
    // while the fixture still answers as 2008. The read may therefore throw. The check after the
    // try block holds either way, and an exception of another type still fails the test.
    db.ServerVersion = 8;
    try {
        AddObject<TMSView>(db.Views, "v1")->GetDependencies(&dependents, &references);
    } catch (const kv::EDbError &) {
        // the 2008 fixture has no system-table answers
    }
    EXPECT_TRUE(RefreshBatches(fixture.Batches()).isEmpty());
}

TEST(MSDependencies, FailingQueryLeavesBothListsEmpty)
{
    TFixtureDatabase fixture("dependencies-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSProcedure *procedure = AddObject<TMSProcedure>(fixture.Database->Procedures, "pfail");

    TMSDependencyInfoList dependents, references;
    // Both lists start with an entry, so finding them empty after the exception proves that they
    // were cleared. Lists that were empty from the start would pass even if a failing read left
    // them untouched.
    dependents.Add()->ObjectName = QStringLiteral("stale");
    references.Add()->ObjectName = QStringLiteral("stale");
    EXPECT_THROW(procedure->GetDependencies(&dependents, &references), kv::EDbError);
    EXPECT_TRUE(dependents.IsEmpty());
    EXPECT_TRUE(references.IsEmpty());
    // The error has to reach the caller here as well: answering false would claim that nothing
    // depends on an object whose dependencies could not be read.
    EXPECT_THROW(procedure->HasDependencies(), kv::EDbError);

    // Not supported: nothing is asked and the lists are emptied.
    struct TNoDependencies : TMSProcedure {
        using TMSProcedure::TMSProcedure;
        bool SupportsDependencies() const override { return false; }
    };
    // Goes through the base collection, whose AddItem takes a ready-made item, because the object
    // must be of the local subclass. The collection becomes its owner, and the cast further down
    // is valid since the item is the one created here.
    TCollection *procedures = fixture.Database->Procedures;
    TCollectionItem *unsupported = procedures->AddItem(std::make_unique<TNoDependencies>(procedures));
    // A blank entry is enough to show the clearing. The journal is emptied next, so that the
    // batches of the failed reads above do not count against the unsupported object.
    dependents.Add();
    fixture.Model->ClearJournal();
    static_cast<TNoDependencies *>(unsupported)->GetDependencies(&dependents, &references);
    EXPECT_TRUE(dependents.IsEmpty());
    EXPECT_TRUE(fixture.Batches().isEmpty());
}

TEST(MSDependencies, NumberedProcedureBefore2005)
{
    TFixtureDatabase fixture("dependencies-2000.fixture", "Deps");
    fixture.OpenConnection(8);
    TMSProcedure *procedure = AddObject<TMSProcedure>(fixture.Database->Procedures, "np");
    procedure->SetNumber(2);

    TMSDependencyInfoList dependents, references;
    procedure->GetDependencies(&dependents, &references);
    // The group number belongs to procedures only: the table's column id in
    // the same catalog column is not one.
    EXPECT_EQ(Describe(references), QStringList({"dbo.T1:U:4:0:>c1", "dbo.helper:P:0:3:>"}));
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.caller:P:0:1:>"}));
    const QStringList batches = fixture.Batches();
    // One batch is the whole read on this server: no module refresh comes before it, and no
    // separate query for the user types of parameters follows, unlike the 2008 case.
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0], GetDependencySQL(8, "dbo", "np", " AND d.number = 2", " AND d.depnumber = 2"));
    EXPECT_TRUE(batches[0].startsWith("SELECT d.number, d.depnumber, d.selall, d.resultobj, d.readobj, o.name, "
                                      "o.type, u.name AS usrname,"));
    EXPECT_TRUE(batches[0].contains(" FROM sysdepends d INNER JOIN sysobjects o ON o.id = d.id INNER JOIN sysusers "
                                    "u ON u.uid = o.uid INNER JOIN sysobjects od ON od.id = d.depid"))
        << batches[0].toStdString();

    // The lists still hold the entries of number 2. Asking for number 1 of the same name must not
    // bring them back, so both have to end up empty.
    procedure->SetNumber(1);
    procedure->GetDependencies(&dependents, &references);
    EXPECT_TRUE(dependents.IsEmpty() && references.IsEmpty());
}

TEST(MSDependencies, RelatedObjectRows)
{
    // The model has a single rule, answered with two rows. The column onobj sorts them: 1 puts ck1
    // among the dependents, 0 puts udt among the references. The blanks after "ck1" must be
    // trimmed, and the NULL parent has to become an empty name, or the text would not be
    // "dbo.udt".
    TFixtureDatabase fixture(kv::FixtureModel::FromText(
                                 "server\nversion 10\nlogin sa Secret#1\ndatabase Deps\ndatabase Deps\n"
                                 "rule ^SELECT related$\n result\n  column onobj bit\n  column name sysname\n"
                                 "  column usrname sysname\n  column type char(2)\n  column parname sysname\n"
                                 "  row 1 | \"ck1  \" | dbo | C | T1\n  row 0 | udt | dbo | T | NULL\nend\n"),
                             "Deps");
    fixture.OpenConnection(10);
    // Replaces the table's own queries by the one that the model answers, so that the test covers
    // just the way RunDependencyQuery turns rows into entries.
    struct TRelated : TMSTable {
        using TMSTable::TMSTable;
        void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override
        {
            RunDependencyQuery("SELECT related", dependents, references, true);
        }
    };
    TCollection *tables = fixture.Database->Tables;
    auto &table = *static_cast<TRelated *>(tables->AddItem(std::make_unique<TRelated>(tables)));
    table.SetIdentity("T1", "dbo", -1);
    TMSDependencyInfoList dependents, references;
    table.GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.T1.ck1:C:0:0:>"}));
    EXPECT_EQ(Describe(references), QStringList({"dbo.udt:T:0:0:>"}));
    // No other query has an answer in this model, so a true result has to come through the
    // overridden GetDependencies.
    EXPECT_TRUE(table.HasDependencies());
}

TEST(MSDependencies, DepInfoTextAndSelfReference)
{
    TMSDepInfo info;
    // Init takes six texts for the using object, six for the used one, then their two group
    // numbers and the flags. The order matters, as the neighbours have the same type and a swapped
    // pair would still compile.
    info.Init("tr1", "dbo", "T1", "TR", "U", "", "T2", "dbo", "", "U", "", "", 0, 0, depflUpdated);
    EXPECT_EQ(info.GetText(), "dbo.T1.tr1 -> dbo.T2");
    EXPECT_FALSE(info.IsSelfReference());

    // The first number belongs to the left side: 2 gives "dbo.p1 ;2", while the 0 of v1 adds
    // nothing.
    info.Init("p1", "dbo", "", "P", "", "", "v1", "dbo", "", "V", "", "", 2, 0, 0);
    EXPECT_EQ(info.GetText(), "dbo.p1 ;2 -> dbo.v1");

    // Group 1 is written like an ordinary procedure; an empty name is empty.
    EXPECT_EQ(FormatDependencyObjectName("p1", "", "dbo", 1), "dbo.p1");
    // An empty schema drops out together with its dot. An empty object name, as in the next check,
    // drops schema and parent too, and just the suffix for number 3 is left.
    EXPECT_EQ(FormatDependencyObjectName("x", "T", "", 0), "T.x");
    EXPECT_EQ(FormatDependencyObjectName("", "T", "dbo", 3), " ;3");

    // Calls between two groups of one procedure are no self reference.
    info.Init("np", "dbo", "", "P", "", "", "np", "dbo", "", "P", "", "", 1, 2, 0);
    EXPECT_FALSE(info.IsSelfReference());
    info.Init("np", "dbo", "", "P", "", "", "np", "dbo", "", "P", "", "", 2, 2, 0);
    EXPECT_TRUE(info.IsSelfReference());
    // Names are compared with their letter case: NP and np count as two objects here, although
    // schema, type and both numbers are equal.
    info.Init("NP", "dbo", "", "P", "", "", "np", "dbo", "", "P", "", "", 2, 2, 0);
    EXPECT_FALSE(info.IsSelfReference());

    TMSDepInfoList list;
    list.Add()->Init("a", "dbo", "", "V", "", "", "b", "dbo", "", "U", "", "", 0, 0, 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0)->GetText(), "dbo.a -> dbo.b");
}

// The same reads through the ODBC driver and the fixture server.
TEST(MSDependenciesWire, ViewAndProcedureThroughTheDriver)
{
    kv::FixtureServer server(
        kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/dependencies-2008.fixture")));
    server.Start();
    // Replaces the list of installed providers for what follows, not just for this connection. It
    // therefore has to be reset at the end, or later tests would choose their provider from this
    // list.
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    {
        // The inner block ends the life of the database object before the providers are reset and
        // the server's journal is read.
        TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
        TFixtureDatabase::Configure(*db, "Deps");
        // The port is known once the server has started, and the connection string is built from
        // the host, so this line has to stand between the two. SQL Server takes the port after a
        // comma.
        db->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
        db->SetupConnectionString();
        db->Connection()->Open();
        // The connection is opened directly here and not through the fixture's OpenConnection, so
        // the test sets the version that picks the queries itself.
        db->ServerVersion = 10;

        TMSView *view = AddObject<TMSView>(db->Views, "v1");
        TMSDependencyInfoList dependents, references;
        view->GetDependencies(&dependents, &references);
        EXPECT_EQ(Describe(dependents), QStringList({"dbo.p1:P:4:0:>"}));
        EXPECT_EQ(Describe(references), QStringList({"dbo.T2:U:4:0:>c1"}));

        AddObject<TMSView>(db->Views, "vbroken")->GetDependencies(&dependents, &references);
        EXPECT_EQ(references.Count(), 1);
        db->Connection()->Close();
    }
    ResetInstalledProviders();
    // The journal is read from the server's side: both refreshes arrived, in the order of the
    // calls, and the failing one for vbroken did not keep its references from being read.
    EXPECT_EQ(RefreshBatches(server.Model().Batches("Deps")),
              QStringList({"EXEC sys.sp_refreshsqlmodule N'[dbo].[v1]'",
                           "EXEC sys.sp_refreshsqlmodule N'[dbo].[vbroken]'"}));
}

// A type or an XML schema collection is the referenced side of catalog rows
// of its own class: looked up through sys.objects, neither would find the
// modules bound to it. A collection is told from another schema's of the
// same name.
TEST(MSDependencies, TypeAndCollectionUsersByTheirOwnClass)
{
    TFixtureDatabase fixture("dependencies-types-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;
    TMSDomain *type = AddObject<TMSDomain>(db.Domains, "Amount");
    TMSDependencyInfoList dependents, references;
    type->GetDependencies(&dependents, &references);
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.fAmount:FN:0:0:>"}));
    EXPECT_TRUE(references.IsEmpty());

    TMSXMLSchemaColl *notes = AddObject<TMSXMLSchemaColl>(db.XMLSchemaColls, "Notes");
    notes->GetDependencies(&dependents, &references);
    // The column after ">" belongs to the other object: Memo is the column of Docs that the
    // collection types. The function has no column to name, so its entry ends with a bare ">".
    EXPECT_EQ(Describe(dependents), QStringList({"dbo.fNotes:FN:0:0:>", "dbo.Docs:U:0:0:>Memo"}));

    // AddObject puts its items into dbo, so the collection of the same name in another schema is
    // built by hand. The lists still hold the users of dbo.Notes, which must not remain.
    TMSXMLSchemaColl *other = db.XMLSchemaColls->AddItem();
    other->SetIdentity(QStringLiteral("Notes"), QStringLiteral("other"), -1);
    other->GetDependencies(&dependents, &references);
    EXPECT_TRUE(dependents.IsEmpty());
    EXPECT_TRUE(references.IsEmpty());
}

// A changed collection is dropped and created again only with its typed
// columns untyped around it; a module or a column held by an index leaves
// both commented under a note naming the users.
TEST(MSXmlSchemas, TypedColumnsAreUntypedAroundTheRecreation)
{
    TFixtureDatabase fixture("dependencies-types-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDatabase &db = *fixture.Database;

    TMSXMLSchemaColl *memos = AddObject<TMSXMLSchemaColl>(db.XMLSchemaColls, "Memos");
    // Makes the present state the unchanged one, so that the new body is the single change from
    // which GetAlterSQL builds its script.
    memos->ResetModifications(false);
    memos->SetBody(QStringLiteral("<xsd:schema/>"));
    const QString script = memos->GetAlterSQL();
    // Each column gets back what it had: Memo2 its CONTENT and NULL, Memo3 its DOCUMENT and NOT
    // NULL. Nullability is written in both directions, because ALTER COLUMN does not keep NOT NULL
    // when it is left out.
    EXPECT_EQ(script, "-- The columns typed by the XML schema collection dbo.Memos are untyped while it is "
                      "created again and typed by it after: that revalidates every value, and fails on one "
                      "the new collection rejects.\r\n"
                      "ALTER TABLE dbo.Docs ALTER COLUMN Memo2 xml NULL\r\nGO\r\n\r\n"
                      "ALTER TABLE dbo.Docs ALTER COLUMN Memo3 xml NOT NULL\r\nGO\r\n\r\n"
                      "DROP XML SCHEMA COLLECTION dbo.Memos\r\nGO\r\n\r\n"
                      "CREATE XML SCHEMA COLLECTION dbo.Memos AS\r\nN'<xsd:schema/>'\r\nGO\r\n\r\n"
                      "ALTER TABLE dbo.Docs ALTER COLUMN Memo2 xml(CONTENT dbo.Memos) NULL\r\nGO\r\n\r\n"
                      "ALTER TABLE dbo.Docs ALTER COLUMN Memo3 xml(DOCUMENT dbo.Memos) NOT NULL\r\nGO");
    // The columns are untyped before the drop and typed after the create.
    EXPECT_LT(script.indexOf("Memo3 xml NOT NULL"), script.indexOf("DROP XML SCHEMA COLLECTION"));
    EXPECT_GT(script.indexOf("Memo2 xml(CONTENT"), script.indexOf("CREATE XML SCHEMA COLLECTION"));

    TMSXMLSchemaColl *indexed = AddObject<TMSXMLSchemaColl>(db.XMLSchemaColls, "Indexed");
    indexed->ResetModifications(false);
    indexed->SetBody(QStringLiteral("<xsd:schema/>"));
    // Every line of the two statements is commented, including the second line of the CREATE,
    // while the GO separators stay live and merely end batches that hold nothing but comments.
    EXPECT_EQ(indexed->GetAlterSQL(),
              "-- !!! The XML schema collection dbo.Indexed is in use and cannot be dropped and created "
              "again. Script correction required\r\n"
              "--   column dbo.Docs.Spec\r\n"
              "-- DROP XML SCHEMA COLLECTION dbo.Indexed\r\nGO\r\n-- \r\n"
              "-- CREATE XML SCHEMA COLLECTION dbo.Indexed AS\r\n-- N'<xsd:schema/>'\r\nGO");

    TMSXMLSchemaColl *notes = AddObject<TMSXMLSchemaColl>(db.XMLSchemaColls, "Notes");
    notes->ResetModifications(false);
    notes->SetBody(QStringLiteral("<xsd:schema/>"));
    const QString held = notes->GetAlterSQL();
    EXPECT_TRUE(held.startsWith("-- !!! The XML schema collection dbo.Notes is in use"))
        << held.toStdString();
    EXPECT_TRUE(held.contains("--   module dbo.fNotes\r\n")) << held.toStdString();
    // The leading line break matters: the commented statement contains the same words after "-- ",
    // so a search without it would find them and fail.
    EXPECT_FALSE(held.contains("\nDROP XML SCHEMA COLLECTION")) << held.toStdString();
    // Docs.Memo is typed by this collection as well, but the module already rules out the drop, so
    // no column may be untyped for a recreation that does not happen.
    EXPECT_FALSE(held.contains("ALTER TABLE")) << held.toStdString();
}
