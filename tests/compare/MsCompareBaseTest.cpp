// The SQL Server compare item bases, dependency calculator and root item on
// small database models built in memory.

#include "QStringPrinter.h"

#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneTables.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLUsers.h"
#include "platform/Clock.h"
#include "platform/DataAccessFixture.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <tuple>

namespace
{

// A calculator whose dependency rows come from the test, per side.
class TTestMsDeps : public TMsDepsCalculator
{
public:
    // The rows pointer is the first of two vectors, one for each side. It is borrowed, so the
    // array must outlive the calculator, and a test may change the rows between two loads.
    TTestMsDeps(TkvlDatabaseItem *root, std::vector<TMSDepInfo> *rows) : TMsDepsCalculator(root), m_rows(rows)
    {
    }
    std::function<void(int)> OnRow;

protected:
    // Stands in for the catalog query of one database. The database is recognised by its address:
    // the root's object 0 is side 0, and whatever else is passed counts as side 1.
    void ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list) override
    {
        const int side = Root()->GetObjects(0) == &database ? 0 : 1;
        // Each row is copied, so the list owns what it holds and the test's rows can serve several
        // loads of the same side.
        for (const TMSDepInfo &row : m_rows[side])
            list.Add(std::make_unique<TMSDepInfo>(row));
    }

private:
    std::vector<TMSDepInfo> *m_rows;
};

// A root with two seams for the tests: its dependency calculator reads the rows below, and the
// spare databases it fills can be looked at while they exist.
class TTestMsRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    // Indexed by side, 0 for the source and 1 for the target. Both start empty, so a test that
    // sets no rows runs its comparison without dependency edges.
    std::vector<TMSDepInfo> Rows[2];
    // Sees each spare database right after it was filled.
    std::function<void(TMSDatabase &spare)> OnSpare;
    // The calculator is given this root's own array, not a copy, so it must not be used after the
    // root is gone. Rows set before the run are the ones it reads.
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TTestMsDeps>(this, Rows);
    }
    // The base class fills the spare first; a callback made before that call would see an unfilled
    // database.
    void AssignSpareDatabase(TMetaDatabase *spare, TMetaDatabase *source) override
    {
        TMsDatabaseItem::AssignSpareDatabase(spare, source);
        if (OnSpare)
            OnSpare(*static_cast<TMSDatabase *>(spare));
    }
};

// One row that says the first object depends on the second: DepRow("U", "Lines", "U", "Orders")
// makes Lines depend on Orders. Both names get the schema dbo, so objects meant to be found by
// such a row must have that schema too.
TMSDepInfo DepRow(const char *type, const char *name, const char *depType, const char *depName)
{
    TMSDepInfo row;
    // The first six arguments describe the dependent object and the next six the object it depends
    // on, each group with its name first, its schema second and its type code fourth. What the
    // tests do not need stays empty or zero.
    row.Init(QString::fromLatin1(name), QStringLiteral("dbo"), QString(), QString::fromLatin1(type),
             QString(), QString(), QString::fromLatin1(depName), QStringLiteral("dbo"), QString(),
             QString::fromLatin1(depType), QString(), QString(), 0, 0, 0);
    return row;
}

// Two databases of the same name on two hosts, with the options and the root that compares them.
// Side 0 is the source and side 1 the target; the scripts of direction 0 make the target like the
// source, and those of direction 1 the source like the target.
struct TMsModel {
    TMsModel()
    {
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            Db[side]->SetHost(side ? QStringLiteral("hostB") : QStringLiteral("hostA"));
            Db[side]->SetName(QStringLiteral("Shop"));
            Db[side]->ServerVersion = 10;
            // Tables, users and schemas are marked as loaded and locked here, so that the objects
            // added by a test stand for the full content. A test that compares another collection,
            // such as queues or certificates, marks it itself.
            for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                     Db[side]->Tables, Db[side]->Users, Db[side]->Schemas}) {
                c->SetLoaded(true);
                c->SetRefreshLocked(true);
            }
        }
        // Made last, because the root takes plain pointers to the two databases and the options,
        // which must exist by then.
        Root = NewDatabaseItem<TTestMsRoot>(Db[0].get(), &Options, Db[1].get());
    }
    // Adds a table in schema dbo whose columns are all of type int. The database owns the table. A
    // test that changes it afterwards resets its modifications again when the table has to look
    // freshly loaded.
    TMSTable *AddTable(int side, const QString &name, std::initializer_list<const char *> columns)
    {
        TMSTable *table = Db[side]->Tables->AddItem();
        table->SetName(name);
        table->SetNameSpace(QStringLiteral("dbo"));
        int id = 1;
        // Column ids count from 1 in the order of the list: for {"Id", "Total"} the column Total
        // has id 2, which is the number a column permission uses to point at it.
        for (const char *column : columns) {
            TMSField *field = table->GetFields()->AddField();
            field->SetName(QString::fromLatin1(column));
            field->SetFieldType(msftInt);
            field->ColumnId = id++;
        }
        // The setters above count as changes; the reset takes those records away, so a later check
        // that nothing was recorded on the table speaks of the comparison alone.
        table->ResetModifications(false);
        table->Grants()->SetEntries({});
        // The model is complete: nothing is read from a server.
        for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                 table->GetFields(), table->GetIndices(), table->GetChecks(), table->GetTriggers(),
                 table->GetForeignKeys()}) {
            c->SetLoaded(true);
            c->SetRefreshLocked(true);
        }
        return table;
    }
    // Pairs the two table collections under the given item class. TMsCompareItem compares the
    // table itself; TMsTableItem also has collections below it, where index 0 holds the columns, 1
    // the indexes, 3 the checks and 4 the triggers. Call it before Run, which matches the
    // collections the root has at that moment.
    TkvlCompareItemsCollection *AddTables(const TCollectionItemClass &itemClass)
    {
        return Root->Collections->AddCollection(itemClass, otTableList, Db[0]->Tables, Db[1]->Tables);
    }
    // One whole comparison: match the objects into items, compare them, build the scripts of both
    // directions, then finish them. The old items are cleared first, so a test may change the
    // model or the options and run again; it then has to fetch its items anew.
    void Run()
    {
        for (int i = 0; i < Root->Collections->GetCount(); ++i) {
            Root->Collections->GetItems(i)->ClearItems();
            Root->Collections->GetItems(i)->MatchCompareItems(nullptr);
        }
        Root->CompareAll(nullptr);
        Root->BuildScripts();
        Root->AfterBuildScripts();
    }
    // The script texts of one direction in the order in which they would be run. The tests of
    // ordering compare positions in this list or in its joined text.
    QStringList Final(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts;
    }

    // Members are destroyed in reverse order, so the root declared last goes first, while the
    // options and databases it points to are still there. Keep Root at the end.
    TnewMsCompareOptions Options;
    TMetaObjectPtr<TMSDatabase> Db[2];
    std::unique_ptr<TTestMsRoot> Root;
};

// Databases made while it lives answer through fixture connections of one
// fixture file, for what a comparison reads from the server (table
// rebuilds, the reload after loading); Open logs both of a model in.
class TFixtureConnections
{
public:
    explicit TFixtureConnections(const char *fixture)
        : TFixtureConnections(
              kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(fixture)))
    {
    }
    // Puts a connection factory in place for as long as the object lives. Declare it before the
    // TMsModel: the databases are then made with the factory in place, and they are destroyed
    // before it is taken away.
    explicit TFixtureConnections(std::shared_ptr<kv::FixtureModel> model) : Model(std::move(model))
    {
        // The factory that was active is kept for the destructor. Each connection made here shares
        // the one Model, so its journal holds what both databases were asked, in the order of
        // asking.
        m_previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(Model, settings));
        });
        SetInstalledProviders({msodpNativeClient10});
    }
    // Both global settings go back to what they were, or the tests that follow in the same process
    // would still get fixture connections and the single provider.
    ~TFixtureConnections()
    {
        ResetInstalledProviders();
        kv::SetDbConnectionFactory(m_previous);
    }
    // The installed factory holds this object's address, and a copy's destructor would restore the
    // previous factory too early, so the object can be neither copied nor moved.
    TFixtureConnections(const TFixtureConnections &) = delete;
    TFixtureConnections &operator=(const TFixtureConnections &) = delete;

    // Logs both databases in through the factory. The login data is set before the connection
    // string is built from it, and the string is built before the connection opens.
    void Open(TMsModel &m)
    {
        for (auto &db : m.Db) {
            db->SetWinAuth(false);
            db->SetLogin(QStringLiteral("sa"));
            db->SetPassword(QStringLiteral("Secret#1"));
            db->SetupConnectionString();
            db->Connection()->Open();
            // Set after opening, so that the version the tests rely on stands whatever the login
            // did to it. The reset that follows clears what the setters above recorded, and the
            // databases look unmodified again.
            db->ServerVersion = 10;
            db->ResetModifications(false);
        }
    }

    // Public for the tests that read the journal of the statements sent.
    std::shared_ptr<kv::FixtureModel> Model;

private:
    kv::DbConnectionFactory m_previous;
};

} // namespace

// Source and target share the table but not its permissions. Forward, the source's three entries
// are given to the target; backward, the target's one entry is restored and the two permissions it
// lacks are revoked.
TEST(MsCompareBase, GrantsScriptedBothWaysWithColumns)
{
    TMsModel m;
    // Only the permissions are compared by the plain item.
    TkvlCompareOptionsCollection *tableOptions = m.Options.GetOptionsByType(otTableList);
    // Every table property but the permissions is switched off, so that a script found later can
    // come from the permissions alone.
    for (int i = 0; i < tableOptions->Count(); ++i)
        tableOptions->GetItems(i)->Compared = tableOptions->GetItems(i)->PropertyId == msGrantsPropertyId;
    // Total is the second column and gets id 2, so the entry {mspmUpdate, msgsDenied, 2, ...} is
    // scripted as "(Total)". The id -1 stands for the whole table and gives no column list.
    TMSTable *source = m.AddTable(0, QStringLiteral("Orders"), {"Id", "Total"});
    TMSTable *target = m.AddTable(1, QStringLiteral("Orders"), {"Id", "Total"});
    source->Grants()->SetEntries({{mspmSelect, msgsGranted, -1, QStringLiteral("clerk")},
                                  {mspmUpdate, msgsDenied, 2, QStringLiteral("clerk")},
                                  {mspmInsert, msgsGranted, -1, QStringLiteral("boss")}});
    // The same permission in another state: one statement with the source's state.
    target->Grants()->SetEntries({{mspmInsert, msgsDenied, -1, QStringLiteral("boss")}});
    m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());
    m.Run();

    const QStringList forward = m.Final(0);
    // One script holds all three statements, in the order of the source's entries. INSERT is
    // denied on the target and granted on the source: the GRANT alone settles it, with no REVOKE
    // before it.
    ASSERT_EQ(forward.size(), 1);
    EXPECT_EQ(forward[0], "GRANT SELECT\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
                          "DENY UPDATE\r\nON dbo.Orders (Total)\r\nTO clerk\r\nGO\r\n\r\n"
                          "GRANT INSERT\r\nON dbo.Orders\r\nTO boss\r\nGO");
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 1);
    // The entry the other side still has comes first, then the two that have to go. A REVOKE is
    // the same for a granted and a denied permission, so the denied UPDATE goes with REVOKE too,
    // again with its column.
    EXPECT_EQ(backward[0], "DENY INSERT\r\nON dbo.Orders\r\nTO boss\r\nGO\r\n\r\n"
                           "REVOKE SELECT\r\nON dbo.Orders\r\nFROM clerk\r\nGO\r\n\r\n"
                           "REVOKE UPDATE\r\nON dbo.Orders (Total)\r\nFROM clerk\r\nGO");
    // The scripts run after everything else.
    TkvlCompareItem *item = m.Root->Collections->GetItems(0)->GetItems(0);
    EXPECT_EQ(item->State, csDifferent);
    ASSERT_EQ(item->GetScripts(0).Count(), 1);
    EXPECT_EQ(item->GetScripts(0).GetItems(0)->Stage, 2);
    // The display text of a side gives state, permission and grantee; side 1 still shows the
    // target's own DENY after the scripts were built.
    EXPECT_EQ(item->GetPropertyText(msGrantsPropertyId, 1), "DENY INSERT (boss)");

    // Equal permissions in another order are equal; Grants switched off compares nothing.
    target->Grants()->SetEntries(
        {source->Grants()->GetItem(2), source->Grants()->GetItem(0), source->Grants()->GetItem(1)});
    m.Run();
    EXPECT_EQ(m.Root->Collections->GetItems(0)->GetItems(0)->State, csIdentical);
    // The target now has no permissions and the source three, so they differ. With the one
    // property that was left on now switched off, the item must still come out as identical and
    // give no script.
    target->Grants()->SetEntries({});
    m.Options.GetOptionsByType(otTableList)->FindOption(msGrantsPropertyId)->Compared = false;
    m.Run();
    EXPECT_EQ(m.Root->Collections->GetItems(0)->GetItems(0)->State, csIdentical);
    EXPECT_TRUE(m.Final(0).isEmpty());
}

// Shows which differences in module text count. Letter case of keywords, spaces and line breaks do
// not; comments, string literals and the case of names do. With bodyOnly, the header before AS is
// left out, so a parameter's new default of 1 no longer makes two procedures differ.
TEST(MsCompareBase, ModuleTextEquals)
{
    const struct {
        const char *a;
        const char *b;
        bool bodyOnly;
        bool equal;
    } cases[] = {
        {"create trigger t on x for insert as\n  select 1", "CREATE TRIGGER t ON x FOR INSERT AS SELECT 1",
         false, true},
        {"create trigger t on x for insert as\r\n\tselect 1\r\n",
         "create trigger t on x for insert\nAS\n select 1", false, true},
        {"create trigger t on x as select 1 -- a", "create trigger t on x as select 1 -- b", false, false},
        {"create trigger t on x as select 1 /*x*/", "create trigger t on x as select 1", false, false},
        {"create trigger t on X as select 1", "create trigger t on x as select 1", false, false},
        {"create trigger t on x as select 'A'", "create trigger t on x as select 'a'", false, false},
        {"create procedure p @a int as select @a", "CREATE PROCEDURE p @a int = 1 AS select @a", false,
         false},
        {"create procedure p @a int as select @a", "CREATE PROCEDURE p @a int = 1 AS select @a", true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModuleTextEquals(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.bodyOnly), c.equal)
            << c.a << " | " << c.b;
}

// The kinds that have a compared collection give its type, and a role shares that of the users.
// Files, filegroups, columns and jobs give otUnknown.
TEST(MsCompareBase, MapKind)
{
    const struct {
        TMSObjectKind kind;
        TkvlObjectType type;
    } cases[] = {
        {msokTable, otTableList},
        {msokView, otViewList},
        {msokUser, otUserList},
        // roles live in the users' collection
        {msokRole, otUserList},
        {msokSchema, otSchemaList},
        {msokTrigger, otTriggerList},
        {msokSequence, otSequenceList},
        {msokDatabase, otDatabase},
        {msokFile, otUnknown},
        {msokFileGroup, otUnknown},
        {msokUnused21, otUnknown},
        {msokField, otUnknown},
        {msokJob, otUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapKind(c.kind), c.type) << int(c.kind);
}

// Follows single dependency rows to the edges they make. The source has Orders and Lines and no
// view; the calculator is used directly here, without a run of the comparison.
TEST(MsCompareBase, DependencyEdgesAndSubObjects)
{
    TMsModel m;
    TMSTable *orders = m.AddTable(0, QStringLiteral("Orders"), {"Id"});
    TMSTable *lines = m.AddTable(0, QStringLiteral("Lines"), {"Id"});
    m.AddTable(1, QStringLiteral("Orders"), {"Id"});
    m.Root->Rows[0] = {DepRow("U", "Lines", "U", "Orders"),
                       DepRow("U", "Lines", "U", "Missing"),  // not in the collection
                       DepRow("U", "Lines", "FG", "PRIMARY"), // filegroups take no part
                       DepRow("V", "vOrders", "U", "Orders"), // views: not in this database
                       DepRow("JOB", "nightly", "U", "Orders")};
    TTestMsDeps deps(m.Root.get(), m.Root->Rows);
    TkvlDepsCalculatorItems edges;
    deps.LoadDependencies(edges, 0);
    // Of the five rows the first alone finds both its ends among the compared objects. Each other
    // row has one end that cannot be found, and a row with one end gives no edge, not half of one.
    ASSERT_EQ(edges.Count(), 1);
    EXPECT_EQ(edges.GetItems(0).Dependent, lines);
    EXPECT_EQ(edges.GetItems(0).DependsOn, orders);
    EXPECT_EQ(edges.GetItems(0).DependentType, otTableList);

    // A switched-off type adds no edge.
    m.Options.GetOptionsByType(otTableList)->SetEnabled(false);
    TkvlDepsCalculatorItems none;
    deps.LoadDependencies(none, 0);
    EXPECT_EQ(none.Count(), 0);
    m.Options.GetOptionsByType(otTableList)->SetEnabled(true);

    // Cancelled before the first row: nothing.
    m.Root->Cancelled = true;
    TkvlDepsCalculatorItems cancelled;
    deps.LoadDependencies(cancelled, 0);
    EXPECT_EQ(cancelled.Count(), 0);
    m.Root->Cancelled = false;

    // A column stands for its table; a table for itself.
    TMSField *column = orders->GetFields()->GetItems(0);
    EXPECT_EQ(deps.MapObject(column), orders);
    EXPECT_EQ(deps.MapObject(orders), orders);
    EXPECT_EQ(deps.MapObject(nullptr), nullptr);

    // Schemas count as schema objects for the filter; tables do not.
    TMsCompareItemsCollection collection(TCollectionItemClassOf<TMsCompareItem>::Get(), nullptr);
    TMSSchema *schema = m.Db[0]->Schemas->AddItem();
    EXPECT_TRUE(collection.IsSchemaObject(schema));
    EXPECT_FALSE(collection.IsSchemaObject(orders));
    // The SQL Server collection list makes SQL Server collections.
    auto *tables = m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());
    // AddTables returns the base type; the cast shows which class the root's collection list
    // really made.
    EXPECT_NE(dynamic_cast<TMsCompareItemsCollection *>(tables), nullptr);
}

// Read at once, each side finding its objects on its own thread, the two
// lists give the edges of the loads one by one: the same objects of the
// same side, in the same order, a name asked again (in other letters too)
// and a name of another kind each answered as on its own.
TEST(MsCompareBase, BothSidesGiveTheEdgesOfTheLoadsOneByOne)
{
    TMsModel m;
    for (int side = 0; side < 2; ++side) {
        for (const char *name : {"Orders", "Lines", "Items", "Stock"})
            m.AddTable(side, QString::fromLatin1(name), {"Id"});
    }
    // Returns is on the target alone. The row that makes Stock depend on Returns is in both lists,
    // so it must give an edge on side 1 and none on side 0, which would go wrong if a side
    // searched the other's tables.
    m.AddTable(1, QStringLiteral("Returns"), {"Id"});
    m.Root->Rows[0] = {DepRow("U", "Lines", "U", "Orders"), DepRow("U", "Lines", "U", "Items"),
                       DepRow("U", "Items", "U", "Orders"), DepRow("V", "Orders", "U", "Lines"),
                       DepRow("U", "Stock", "U", "ORDERS"), DepRow("U", "Stock", "U", "Returns"),
                       DepRow("U", "Orders", "U", "Stock")};
    m.Root->Rows[1] = {DepRow("U", "Returns", "U", "Orders"), DepRow("U", "Lines", "U", "Orders"),
                       DepRow("U", "Returns", "U", "Lines"),  DepRow("U", "Stock", "U", "Returns"),
                       DepRow("U", "Stock", "U", "Missing"),  DepRow("U", "Items", "U", "Stock")};
    // Flattens edges into tuples that can be compared. The objects go in by address, so two lists
    // are equal when they name the very same objects in the same order, not just objects of equal
    // names.
    auto edgesOf = [](const TkvlDepsCalculatorItems &edges) {
        std::vector<std::tuple<TMetaObject *, int, int, TMetaObject *>> list;
        for (int i = 0; i < edges.Count(); ++i) {
            const TkvlDepsCalculatorItem &e = edges.GetItems(i);
            list.emplace_back(e.Dependent, int(e.DependentType), int(e.DependsOnType), e.DependsOn);
        }
        return list;
    };
    TTestMsDeps deps(m.Root.get(), m.Root->Rows);
    TkvlDepsCalculatorItems single[2];
    // The single loads come first and are the measure for the joint load. They use the same
    // calculator and model, so the addresses in both results can be compared.
    deps.LoadDependencies(single[1], 1);
    deps.LoadDependencies(single[0], 0);
    TkvlDepsCalculatorItems both[2];
    deps.LoadBothDependencies(both[0], both[1]);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(edgesOf(both[side]), edgesOf(single[side])) << side;
        for (int i = 0; i < both[side].Count(); ++i) {
            const TkvlDepsCalculatorItem &e = both[side].GetItems(i);
            // Equality with the single loads would not show an object of the wrong side if both
            // ways made the same mistake, so the owner of each end is checked as well.
            EXPECT_EQ(static_cast<TMSTable *>(e.Dependent)->GetDatabase(), m.Db[side].get());
            EXPECT_EQ(static_cast<TMSTable *>(e.DependsOn)->GetDatabase(), m.Db[side].get());
            // The view's row finds no view, though a table has its name.
            EXPECT_EQ(e.DependentType, otTableList);
        }
    }
    // Stock on Returns finds no table in the source, the view no view (and
    // ORDERS is found as the database compares names); Missing nothing.
    EXPECT_GE(single[0].Count(), 4);
    // Six rows less the one that names Missing. On side 0 four rows are certain: Lines on Orders,
    // Lines on Items, Items on Orders and Orders on Stock; the one on ORDERS depends on how names
    // are compared.
    EXPECT_EQ(single[1].Count(), 5);
}

// A member can be added to a role once the role exists. Here ann is added first and her name also
// sorts first, so neither the order of adding nor the names would put the role ahead.
TEST(MsCompareBase, NewRoleBeforeItsNewMember)
{
    TMsModel m;
    TMSUser *member = m.Db[0]->Users->AddItem();
    member->SetName(QStringLiteral("ann"));
    TMSUser *role = m.Db[0]->Users->AddItem();
    role->SetName(QStringLiteral("clerks"));
    role->SetUserKind(msutSqlRole);
    m.Root->Rows[0] = {DepRow("UR", "ann", "UR", "clerks")};
    // The dependency row gives both names the schema dbo, so the users get it as well and can be
    // found by it.
    for (auto *u : {member, role})
        u->SetNameSpace(QStringLiteral("dbo"));
    // AddTables covers the tables only; the users' collections are paired by hand. The target's is
    // empty, so both objects are new there.
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otUserList,
                                       m.Db[0]->Users, m.Db[1]->Users);
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 2) << forward.join("\n").toStdString();
    EXPECT_TRUE(forward[0].contains("clerks")) << forward[0].toStdString();
    EXPECT_TRUE(forward[1].contains("ann")) << forward[1].toStdString();
}

// The root itself compares and shows the properties of the databases. In compare mode the answer
// is "T" for equal and an empty text for different; in display mode it is the value of the first
// object.
TEST(MsCompareBase, SideCaptionsAndDatabaseProperties)
{
    TMsModel m;
    EXPECT_EQ(m.Root->GetSideCaption(0), "Shop (hostA)");
    EXPECT_EQ(m.Root->GetSideCaption(1), "Shop (hostB)");
    QString text;
    // Property 120 is the name, and both databases are called Shop; their hosts differ but have no
    // part in it.
    m.Root->CompareProperty(cpmCompare, m.Db[0].get(), m.Db[1].get(), 120, text);
    EXPECT_EQ(text, "T");

    m.Db[0]->SetCmptLevel(mscl2008);
    m.Db[1]->SetCmptLevel(mscl2005);
    m.Root->CompareProperty(cpmDisplay, m.Db[0].get(), m.Db[1].get(), msCmptLevelPropertyId, text);
    EXPECT_EQ(text, "2008");
    m.Root->CompareProperty(cpmCompare, m.Db[0].get(), m.Db[1].get(), msCmptLevelPropertyId, text);
    EXPECT_EQ(text, "");
    // The options are given as AnsiNulls and AutoClose and are shown the other way round, so the
    // order of the text does not follow the order in which they were set.
    m.Db[0]->Options()->Options = MSOptions({msopAnsiNulls, msopAutoClose});
    m.Root->CompareProperty(cpmDisplay, m.Db[0].get(), m.Db[1].get(), msDatabaseOptionsPropertyId, text);
    EXPECT_EQ(text, "AutoClose, AnsiNulls");
}

TEST(MsCompareBase, ColumnEntryThatCannotBeNamedIsNotWidened)
{
    // A holder that cannot name columns (a schema's) never answers an
    // empty column list for a column entry, so the statement would widen to
    // the whole securable: the script writes a note instead.
    TMsModel m;
    TkvlCompareOptionsCollection *schemaOptions = m.Options.GetOptionsByType(otSchemaList);
    // As for the tables above: with the permissions as the one compared property, the single
    // script expected below cannot hold anything else.
    for (int i = 0; i < schemaOptions->Count(); ++i)
        schemaOptions->GetItems(i)->Compared = schemaOptions->GetItems(i)->PropertyId == msGrantsPropertyId;
    for (int side = 0; side < 2; ++side) {
        TMSSchema *schema = m.Db[side]->Schemas->AddItem();
        schema->SetName(QStringLiteral("sales"));
        schema->ResetModifications(false);
    }
    auto *source = dynamic_cast<TMSSchema *>(m.Db[0]->Schemas->GetItem(0));
    auto *target = dynamic_cast<TMSSchema *>(m.Db[1]->Schemas->GetItem(0));
    QString columns;
    bool named = true;
    // Column id 3 gives an empty text, which on its own would read as no column list. The flag
    // tells the two apart: false when a column was asked for and could not be named, true for -1,
    // where there is no column to name.
    GetGrantColumnText(GetItemGrants(source), 3, columns, &named);
    EXPECT_TRUE(columns.isEmpty());
    EXPECT_FALSE(named);
    GetGrantColumnText(GetItemGrants(source), -1, columns, &named);
    EXPECT_TRUE(named);

    static_cast<TMSItemWithGrants *>(GetItemGrants(source))
        ->SetEntries({{mspmSelect, msgsDenied, 3, QStringLiteral("clerk")},
                      {mspmSelect, msgsGranted, -1, QStringLiteral("boss")}});
    // The target has no permissions, so both source entries have to be scripted forward: one as a
    // note, one as a statement.
    static_cast<TMSItemWithGrants *>(GetItemGrants(target))->SetEntries({});
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otSchemaList,
                                       m.Db[0]->Schemas, m.Db[1]->Schemas);
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 1);
    EXPECT_TRUE(
        forward[0].startsWith("-- Note: DENY SELECT to clerk on column id 3 not scripted: the column cannot "
                              "be named\r\nGRANT SELECT\r\nON SCHEMA::sales"))
        << forward[0].toStdString();
    // The one DENY is the word inside the note; a second would mean that the statement was written
    // after all, for the whole schema. The GRANT beside it is not held back by the entry that
    // could not be scripted.
    EXPECT_EQ(forward[0].count("DENY"), 1);
}

// The table exists on the source alone, so direction 0 creates it together with its index. Both
// have a file group, and leaving these out of the script must not be done by changing the objects.
TEST(MsCompareBase, IgnoreFileGroupLeavesTheModelAlone)
{
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("Orders"), {"Id"});
    source->SetFileGroup(QStringLiteral("FG_DATA"));
    TMSIndex *index = source->GetIndices()->AddItem();
    index->SetName(QStringLiteral("IX_Orders"));
    index->SetFileGroup(QStringLiteral("FG_INDEX"));
    source->ResetModifications(false);
    index->ResetModifications(false);
    index->ClearChanges();
    m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());

    // The first run shows that the file group is normally scripted. Without it, its absence in the
    // second run would prove nothing.
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_TRUE(m.Final(0)[0].contains("FG_DATA")) << m.Final(0)[0].toStdString();

    m.Options.SetIgnoreFileGroup(true);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    // The prefix catches both FG_DATA of the table and FG_INDEX of the index.
    EXPECT_FALSE(m.Final(0)[0].contains("FG_")) << m.Final(0)[0].toStdString();
    // The source objects keep their file groups, and nothing is recorded on them.
    EXPECT_EQ(source->GetFileGroup(), "FG_DATA");
    EXPECT_EQ(index->GetFileGroup(), "FG_INDEX");
    EXPECT_EQ(index->GetChanges(), 0);
    EXPECT_EQ(index->ModifyList().Count(), 0);
}

// The two primary files differ in their path. The difference is reported on the root, but no
// statement is made for it, so a state of csDifferent does not promise a script.
TEST(MsCompareBase, PrimaryFilesDifferWithoutAScript)
{
    TMsModel m;
    for (int side = 0; side < 2; ++side) {
        TMSFile *file = m.Db[side]->Files->AddItem();
        file->SetName(QStringLiteral("Shop_data"));
        file->FileGroupName = QStringLiteral("PRIMARY");
        file->SetFileName(side ? QStringLiteral("/b/shop.mdf") : QStringLiteral("/a/shop.mdf"));
        file->ResetModifications(false);
    }
    TkvlCompareOptionsCollection *dbOptions = m.Options.GetOptionsByType(otDatabase);
    // The files are a property of the database, so the root compares them itself. No collection is
    // added to it, and Run then has no items to match.
    for (int i = 0; i < dbOptions->Count(); ++i)
        dbOptions->GetItems(i)->Compared = dbOptions->GetItems(i)->PropertyId == msFilesPropertyId;
    m.Run();
    EXPECT_EQ(m.Root->State, csDifferent);
    EXPECT_EQ(m.Root->DifferentProperties, TkvlPropertiesList{msFilesPropertyId});
    EXPECT_TRUE(m.Final(0).isEmpty()) << m.Final(0).join("\n").toStdString();
    EXPECT_EQ(m.Db[1]->Files->GetItems(0)->GetFileName(), "/b/shop.mdf");
}

// Each case is compared from a fresh model, with the source's file fixed at size 1024 and its own
// path; the target's server name and size vary.
TEST(MsCompareBase, SecondaryFilesOfOneServerKeepTheirOwnPaths)
{
    // A secondary file of FG_DATA: on two servers its physical name is made
    // like the source's; two databases of one server cannot share a file,
    // so there only its other properties are compared and scripted.
    struct Case {
        const char *targetServer;
        qint32 targetSize;
        bool different, movesPath;
    };
    const Case cases[] = {
        {"SQL12B", 1024, true, true},  // another server: the path moves
        {"sql12", 2048, true, false},  // one server (names in any case): the size only
        {"SQL12", 1024, false, false}, // one server, only the path differs: identical
    };
    for (const Case &c : cases) {
        TMsModel m;
        for (int side = 0; side < 2; ++side) {
            // The hosts of the model stay hostA and hostB in each case, so it is the server name
            // that decides whether the two databases are on one server.
            m.Db[side]->ServerName = side ? QString::fromLatin1(c.targetServer) : QStringLiteral("SQL12");
            TMSFile *file = m.Db[side]->Files->AddItem();
            file->SetName(QStringLiteral("Shop_extra"));
            file->FileGroupName = QStringLiteral("FG_DATA");
            file->SetFileName(side ? QStringLiteral("/data/ShopB_extra.ndf")
                                   : QStringLiteral("/data/ShopA_extra.ndf"));
            // With the first and third case at 1024 the sizes are equal and the path is the one
            // difference left: it counts between two servers and is passed over on one.
            file->SetSize(side ? c.targetSize : 1024);
            // As loaded: nothing recorded.
            file->ResetModifications(false);
            file->ClearChanges();
        }
        TkvlCompareOptionsCollection *dbOptions = m.Options.GetOptionsByType(otDatabase);
        for (int i = 0; i < dbOptions->Count(); ++i)
            dbOptions->GetItems(i)->Compared = dbOptions->GetItems(i)->PropertyId == msFilesPropertyId;
        m.Run();
        EXPECT_EQ(m.Root->State, c.different ? csDifferent : csIdentical) << c.targetServer;
        const QString forward = m.Final(0).join(QStringLiteral("\n"));
        // A MODIFY FILE is expected exactly when the databases count as different. In the second
        // case it carries the size 2048 back to 1024 without a FILENAME.
        EXPECT_EQ(forward.contains(QLatin1String("MODIFY FILE")), c.different) << forward.toStdString();
        EXPECT_EQ(forward.contains(QLatin1String("FILENAME = N'/data/ShopA_extra.ndf'")), c.movesPath)
            << forward.toStdString();
        EXPECT_FALSE(forward.contains(QLatin1String("ShopB_extra"))) << forward.toStdString();
        // Both databases keep their own files.
        EXPECT_EQ(m.Db[1]->Files->GetItems(0)->GetFileName(), "/data/ShopB_extra.ndf");
        EXPECT_EQ(m.Db[0]->Files->GetItems(0)->GetFileName(), "/data/ShopA_extra.ndf");
    }
}

// Looks at the spare databases at the one moment they can be seen, through OnSpare, and then at
// the scripts and the two models.
TEST(MsCompareBase, DatabasePropertiesKeepTheTargetAndCopyNoObjectsIntoTheSpare)
{
    // The spare database only holds the target's values of the database's
    // own properties: it takes the source's filegroups and files, but none
    // of its objects (a copy of every table of a large database per
    // direction).
    TMsModel m;
    for (int side = 0; side < 2; ++side) {
        m.AddTable(side, QStringLiteral("Orders"), {"id", "total"});
        m.Db[side]->SetCmptLevel(side ? mscl2005 : mscl2008);
    }
    TMSFileGroup *group = m.Db[0]->FileGroups->AddItem();
    group->SetName(QStringLiteral("FG_DATA"));
    for (int side = 0; side < 2; ++side)
        m.Db[side]->ResetModifications(false);
    std::vector<std::tuple<int, int, int>> spares; // tables, filegroups, compatibility level
    // The spare is passed by reference for the length of the call, so its counts and level are
    // copied out as numbers instead of keeping a pointer to it.
    m.Root->OnSpare = [&](TMSDatabase &spare) {
        spares.emplace_back(spare.Tables->Count(), spare.FileGroups->Count(), int(spare.GetCmptLevel()));
    };
    m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());
    m.Run();

    // One spare has the source's values, a filegroup and level 2008, and the other the target's,
    // no filegroup and level 2005. Both hold 0 tables, although each side has Orders. The order of
    // the two is part of the check.
    const std::vector<std::tuple<int, int, int>> expected{{0, 1, int(mscl2008)}, {0, 0, int(mscl2005)}};
    EXPECT_EQ(spares, expected);
    EXPECT_EQ(m.Root->State, csDifferent);
    EXPECT_TRUE(m.Root->DifferentProperties.contains(msCmptLevelPropertyId));
    EXPECT_TRUE(m.Root->DifferentProperties.contains(msFileGroupsPropertyId));
    const QString forward = m.Final(0).join(QStringLiteral("\n"));
    const QString backward = m.Final(1).join(QStringLiteral("\n"));
    // SQL Server writes the level of 2008 as 100 and that of 2005 as 90. FG_DATA shows up in both
    // directions, since it is added to the target one way and removed from the source the other
    // way.
    EXPECT_TRUE(forward.contains(QLatin1String("FG_DATA")) && forward.contains(QLatin1String("100")))
        << forward.toStdString();
    EXPECT_TRUE(backward.contains(QLatin1String("FG_DATA")) && backward.contains(QLatin1String("90")))
        << backward.toStdString();
    // Both databases keep their own values and objects.
    EXPECT_EQ(m.Db[0]->GetCmptLevel(), mscl2008);
    EXPECT_EQ(m.Db[1]->GetCmptLevel(), mscl2005);
    EXPECT_EQ(m.Db[0]->FileGroups->Count(), 1);
    EXPECT_EQ(m.Db[1]->FileGroups->Count(), 0);
    EXPECT_EQ(m.Db[1]->Tables->Count(), 1);
}

TEST(MsCompareBase, DatabasePropertiesLeaveBothModelsAsLoaded)
{
    // Copying the database's own properties into the target and back
    // leaves nothing recorded on either model: a second comparison gives
    // the same scripts, and neither database nor any of its tables,
    // filegroups and files holds a modification.
    TMsModel m;
    for (int side = 0; side < 2; ++side) {
        m.AddTable(side, QStringLiteral("Orders"), {"id", "total"});
        m.Db[side]->SetCmptLevel(side ? mscl2005 : mscl2008);
    }
    // A table of the target alone adds a create and a drop to the scripts, so the second
    // comparison has object scripts to repeat besides the database's own.
    m.AddTable(1, QStringLiteral("Lines"), {"id"});
    m.Db[0]->FileGroups->AddItem()->SetName(QStringLiteral("FG_DATA"));
    for (int side = 0; side < 2; ++side)
        m.Db[side]->ResetModifications(false);
    m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());
    m.Run();
    // Copies of the texts, because the second run replaces the final scripts.
    const QStringList first[2] = {m.Final(0), m.Final(1)};
    ASSERT_EQ(m.Root->State, csDifferent);
    // Returns the names of what is modified instead of a yes or no, so a failure tells which
    // object kept a record. An empty text means that neither the database nor one of its tables,
    // filegroups or files did.
    auto unmodified = [](TMSDatabase &db) {
        std::string what;
        if (!db.ModifyList().IsEmpty())
            what += "database ";
        for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{db.Tables, db.FileGroups, db.Files})
            for (int i = 0; i < collection->Count(); ++i)
                if (collection->GetItem(i)->IsModified())
                    what += collection->GetItem(i)->GetName().toStdString() + " ";
        return what;
    };
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(unmodified(*m.Db[side]), "") << side;
    EXPECT_EQ(m.Db[1]->GetCmptLevel(), mscl2005);
    EXPECT_EQ(m.Db[1]->FileGroups->Count(), 0);
    EXPECT_EQ(m.Db[0]->FileGroups->Count(), 1);
    // Had the first comparison left a change on a model, this run would compare and script that
    // changed model, and the texts would no longer match.
    m.Run();
    EXPECT_EQ(m.Final(0), first[0]);
    EXPECT_EQ(m.Final(1), first[1]);
    for (int side = 0; side < 2; ++side)
        EXPECT_EQ(unmodified(*m.Db[side]), "") << side;
}

namespace
{

// Each side's dependency read waits (a while) for the other's to begin:
// read one after the other, the first would wait in vain.
class TMeetingDependencyReads : public TMsDepsCalculator
{
public:
    using TMsDepsCalculator::TMsDepsCalculator;
    // For each side, whether the other's read had begun before the wait ran out. Each side writes
    // its own entry.
    bool Met[2] = {false, false};
    // A text set here makes the read of that side fail with it; empty lets it succeed.
    QString Failure[2];

protected:
    // Reports its own start, waits for the other's, and only then fails or answers. The flags are
    // never put back, so an object serves one calculation.
    void ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list) override
    {
        const int side = Root()->GetObjects(0) == &database ? 0 : 1;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_reading[side] = true;
            m_changed.notify_all();
            // The wait ends as soon as the other side has set its flag. If the two reads ran one
            // after the other, the first would give up after 10 seconds with false, so the test
            // fails instead of hanging.
            Met[side] = m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_reading[1 - side]; });
        }
        // Thrown after the meeting, not before it: a side that failed at once would leave the
        // other waiting, and Met could not be true in the failing cases.
        if (!Failure[side].isEmpty())
            throw Exception(Failure[side]);
        list.Add(std::make_unique<TMSDepInfo>(DepRow("V", "Report", "U", "Orders")));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_reading[2] = {false, false};
};

} // namespace

// The two lists are read in parallel, but an error has to come out as if they were read in turn.
// With both sides failing, the target's text is the one reported, whichever thread was quicker.
TEST(MsCompareBase, BothSidesDependencyListsAreReadAtOnce)
{
    struct TCase {
        const char *sourceFailure;
        const char *targetFailure;
        const char *reported; // empty: no error
    } const cases[] = {
        {"", "", ""},
        {"source down", "", "source down"},
        {"", "target down", "target down"},
        // One by one the target's list is read first: its error wins.
        {"source down", "target down", "target down"},
    };
    for (const TCase &c : cases) {
        TMsModel m;
        // Made anew for each case, as the reading flags of a used one would let the wait pass at
        // once.
        TMeetingDependencyReads deps(m.Root.get());
        deps.Failure[0] = QString::fromLatin1(c.sourceFailure);
        deps.Failure[1] = QString::fromLatin1(c.targetFailure);
        QString reported;
        try {
            deps.CalculateAll();
        } catch (const Exception &e) {
            reported = e.Message();
        }
        EXPECT_EQ(reported, QString::fromLatin1(c.reported));
        // Read after the calculation has ended, when both reads are over. It holds for the failing
        // cases too, so one side's error does not keep the other from being started.
        EXPECT_TRUE(deps.Met[0] && deps.Met[1]) << c.sourceFailure << "/" << c.targetFailure;
        // One load for each side, also when one of them or both failed: a failed read is not tried
        // again.
        EXPECT_EQ(deps.LoadCount, 2);
    }
}

// ---- table items ----

namespace
{

// Finds an item by the name of its source object, or of its target object when there is no source.
// A pair with two names, such as IX_A with IX_B, is therefore found as IX_A. The comparison of
// names is exact, and a name that is not there gives null.
TkvlCompareItem *FindItem(TkvlCompareItemsCollection *collection, const QString &name)
{
    for (int i = 0; i < collection->Count(); ++i) {
        TkvlCompareItem *item = collection->GetItems(i);
        TMetaObject *o = item->GetObjects(0) ? item->GetObjects(0) : item->GetObjects(1);
        if (o && o->GetName() == name)
            return item;
    }
    return nullptr;
}

// An index over the given columns, in their order, left as if loaded. A test that changes it
// further, for example into a primary key, has to reset it again afterwards.
TMSIndex *AddIndex(TMSTable *table, const QString &name, std::initializer_list<const char *> columns)
{
    TMSIndex *index = table->GetIndices()->AddItem();
    index->SetName(name);
    for (const char *column : columns)
        index->GetParts()->Add()->SetFieldName(QString::fromLatin1(column));
    index->ResetModifications(false);
    index->ClearChanges();
    return index;
}

} // namespace

// The target's only column has to go and the source's only column has to come. A table cannot lose
// its last column, so a temporary one is added up front and dropped at the very end.
TEST(MsTableItems, LastColumnDropKeepsTheTableAlive)
{
    TMsModel m;
    m.AddTable(0, QStringLiteral("T"), {"A"});
    // The column is named tmp_field on purpose: the temporary column may not take a name in use
    // and becomes tmp_field1.
    m.AddTable(1, QStringLiteral("T"), {"tmp_field"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_GE(forward.size(), 3) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward.first().startsWith("/* Temporary field added */"))
        << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward.first().contains("tmp_field1 smallint")) << forward.first().toStdString();
    EXPECT_TRUE(forward.last().contains("DROP COLUMN tmp_field1")) << forward.last().toStdString();
    // The model is left as it was.
    EXPECT_EQ(m.Db[1]->Tables->GetItem(0)->GetFields()->Count(), 1);
}

// Two new tables refer to each other, so no order of creating them has both referenced tables in
// place. Each table is created without its key, and the keys follow as scripts of their own.
TEST(MsTableItems, NewTablesInAForeignKeyCycleComeBeforeTheirKeys)
{
    TMsModel m;
    TMSTable *a = m.AddTable(0, QStringLiteral("A"), {"Id", "BId"});
    TMSTable *b = m.AddTable(0, QStringLiteral("B"), {"Id", "AId"});
    for (auto [table, other, column] : {std::tuple{a, "B", "BId"}, std::tuple{b, "A", "AId"}}) {
        TMSForeignKey *key = table->GetForeignKeys()->AddItem();
        key->SetName(QStringLiteral("FK_") + table->GetName());
        key->SetForeignTable(QString::fromLatin1(other));
        key->SetForeignTableOwner(QStringLiteral("dbo"));
        key->SetTableFields({QString::fromLatin1(column)});
        key->SetForeignTableFields({QStringLiteral("Id")});
        key->ResetModifications(false);
    }
    // The rows close the circle as well, so the sorting by dependencies has to end although it
    // cannot satisfy both edges.
    m.Root->Rows[0] = {DepRow("U", "A", "U", "B"), DepRow("U", "B", "U", "A")};
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    // Two tables and then two keys. Which of the tables comes first is left open, as either order
    // is right.
    ASSERT_EQ(forward.size(), 4) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward[0].startsWith("CREATE TABLE")) << forward[0].toStdString();
    EXPECT_TRUE(forward[1].startsWith("CREATE TABLE")) << forward[1].toStdString();
    EXPECT_TRUE(forward[2].contains("FOREIGN KEY")) << forward[2].toStdString();
    EXPECT_TRUE(forward[3].contains("FOREIGN KEY")) << forward[3].toStdString();

    // The other way both tables are dropped: the key of the other table on
    // the one dropped first goes before both, or that DROP TABLE would fail.
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 3) << backward.join("\n---\n").toStdString();
    EXPECT_TRUE(backward[1].startsWith("DROP TABLE")) << backward[1].toStdString();
    ASSERT_TRUE(backward[2].startsWith("DROP TABLE dbo.")) << backward[2].toStdString();
    // "DROP TABLE dbo." is 15 characters long, so the character at position 15 is the one-letter
    // name of the table dropped last. Its key refers to the table dropped before it, and that is
    // the key that has to go first.
    const QString last = backward[2].mid(15, 1);
    EXPECT_TRUE(backward[0].startsWith("ALTER TABLE dbo." + last + "\r\nDROP CONSTRAINT FK_" + last))
        << backward[0].toStdString();
}

// Index items are paired by the columns they cover, and the name decides only among equal
// candidates. A renamed index thus shows as one changed item and not as a drop and a create.
TEST(MsTableItems, IndexesPairByTheirColumns)
{
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"A", "B"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"A", "B"});
    AddIndex(source, QStringLiteral("IX_A"), {"A"});
    AddIndex(target, QStringLiteral("IX_B"), {"A"});
    // Two identical source indexes over B; the target has one of them.
    AddIndex(source, QStringLiteral("IX_B1"), {"B"});
    AddIndex(source, QStringLiteral("IX_B2"), {"B"});
    AddIndex(target, QStringLiteral("IX_B2"), {"B"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    TkvlCompareItem *table = m.Root->Collections->GetItems(0)->GetItems(0);
    ASSERT_TRUE(table->Collections);
    TkvlCompareItemsCollection *indexes = table->Collections->GetItems(1);
    // Five indexes make three items: IX_A with IX_B, IX_B2 with IX_B2, and IX_B1 alone.
    ASSERT_EQ(indexes->Count(), 3);
    TkvlCompareItem *ixA = FindItem(indexes, QStringLiteral("IX_A"));
    ASSERT_TRUE(ixA && ixA->HasBothObjects());
    EXPECT_EQ(ixA->GetObjects(1)->GetName(), "IX_B");
    EXPECT_EQ(ixA->State, csDifferent);
    // The pair covers the same column, so the name, property 120, is the one difference.
    EXPECT_EQ(ixA->DifferentProperties, TkvlPropertiesList{120});
    // The same name wins among equal candidates; the other one is created.
    TkvlCompareItem *b2 = FindItem(indexes, QStringLiteral("IX_B2"));
    ASSERT_TRUE(b2 && b2->HasBothObjects());
    EXPECT_EQ(b2->GetObjects(1)->GetName(), "IX_B2");
    TkvlCompareItem *b1 = FindItem(indexes, QStringLiteral("IX_B1"));
    ASSERT_TRUE(b1);
    EXPECT_EQ(b1->State, csSourceOnly);

    // Two identical source indexes and one of another name on the target:
    // the first pairs with it, the second is created.
    TMsModel n;
    // A model of its own, where no name matches and the order of the source's indexes has to
    // decide.
    TMSTable *s2 = n.AddTable(0, QStringLiteral("T"), {"A"});
    TMSTable *t2 = n.AddTable(1, QStringLiteral("T"), {"A"});
    AddIndex(s2, QStringLiteral("IX_1"), {"A"});
    AddIndex(s2, QStringLiteral("IX_2"), {"A"});
    AddIndex(t2, QStringLiteral("IX_T"), {"A"});
    n.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    n.Run();
    TkvlCompareItemsCollection *pairs =
        n.Root->Collections->GetItems(0)->GetItems(0)->Collections->GetItems(1);
    ASSERT_EQ(pairs->Count(), 2);
    // Compared by address: IX_1 got the very index of the target, so IX_2 finds it taken and stays
    // without a partner.
    EXPECT_EQ(FindItem(pairs, QStringLiteral("IX_1"))->GetObjects(1), t2->GetIndices()->GetItems(0));
    EXPECT_EQ(FindItem(pairs, QStringLiteral("IX_2"))->State, csSourceOnly);
    EXPECT_TRUE(n.Final(0).join("\n").contains("CREATE NONCLUSTERED INDEX IX_2"))
        << n.Final(0).join("\n").toStdString();
}

// Changing a column's type means dropping and creating the indexes over it. Such an index must not
// be scripted again by its own item, but that holds for this table's index in this direction and
// not for another one of the same name.
TEST(MsTableItems, TypeChangeSuppressesOnlyThatTablesIndexDrops)
{
    TMsModel m;
    TMSTable *s1 = m.AddTable(0, QStringLiteral("T1"), {"A"});
    TMSTable *t1 = m.AddTable(1, QStringLiteral("T1"), {"A", "B"});
    m.AddTable(0, QStringLiteral("T2"), {"A", "B"});
    TMSTable *t2 = m.AddTable(1, QStringLiteral("T2"), {"A", "B"});
    // A becomes bigint on the source alone, so direction 0 alters the target's column to bigint
    // and direction 1 the source's back to int.
    s1->GetFields()->GetItems(0)->SetFieldType(msftBigInt);
    s1->GetFields()->GetItems(0)->ResetModifications(false);
    // An index over the changed column on both sides, one on the target
    // only, and an index of that name on another table.
    AddIndex(s1, QStringLiteral("IX_P"), {"A"});
    AddIndex(t1, QStringLiteral("IX_P"), {"A"});
    AddIndex(t1, QStringLiteral("IX_X"), {"A"});
    AddIndex(t2, QStringLiteral("IX_X"), {"B"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    // The column's script rebuilds the index both sides have; the one the
    // target alone has is dropped by its own item and not created again.
    for (const char *name : {"T1", "T2"}) {
        TkvlCompareItem *table = FindItem(m.Root->Collections->GetItems(0), QString::fromLatin1(name));
        ASSERT_TRUE(table && table->Collections);
        TkvlCompareItem *index = FindItem(table->Collections->GetItems(1), QStringLiteral("IX_X"));
        ASSERT_TRUE(index);
        // IX_X is on the target alone in both tables, so each item has a drop in direction 0 and a
        // create in direction 1. On T1 it covers the changed column, and on T2 another one;
        // neither may be lost.
        EXPECT_EQ(index->GetScripts(0).Count(), 1) << name;
        EXPECT_EQ(index->GetScripts(1).Count(), 1) << name;
    }
    TkvlCompareItem *column =
        FindItem(FindItem(m.Root->Collections->GetItems(0), QStringLiteral("T1"))->Collections->GetItems(0),
                 QStringLiteral("A"));
    ASSERT_TRUE(column);
    // The column's own scripts are joined, before they are merged into the final ones, to see
    // which indexes this one item takes care of.
    QString columnScript;
    for (int i = 0; i < column->GetScripts(0).Count(); ++i)
        columnScript += column->GetScripts(0).GetItems(i)->Text;
    EXPECT_TRUE(columnScript.contains("DROP INDEX IX_P")) << columnScript.toStdString();
    EXPECT_TRUE(columnScript.contains("INDEX IX_P ON")) << columnScript.toStdString();
    EXPECT_FALSE(columnScript.contains("IX_X")) << columnScript.toStdString();
    const QString forward = m.Final(0).join("\n");
    // IX_X goes before the column is altered, because SQL Server does not change the type of a
    // column that an index still uses.
    EXPECT_LT(forward.indexOf("DROP INDEX IX_X ON dbo.T1"), forward.indexOf("ALTER COLUMN A bigint"))
        << forward.toStdString();
    // Keyed by table and index, per direction.
    EXPECT_TRUE(m.Root->IsTypeChangeIndex(0, t1, QStringLiteral("ix_p")));
    EXPECT_TRUE(m.Root->IsTypeChangeIndex(1, s1, QStringLiteral("IX_P")));
    EXPECT_FALSE(m.Root->IsTypeChangeIndex(0, t1, QStringLiteral("IX_X")));
    EXPECT_FALSE(m.Root->IsTypeChangeIndex(0, t2, QStringLiteral("IX_P")));
    EXPECT_FALSE(m.Root->IsTypeChangeIndex(1, t1, QStringLiteral("IX_P")));
}

namespace
{

// Expected scripts are written with plain line feeds, while the generated ones use CRLF. The text
// must not contain CRLF already, as each line feed gets a carriage return put before it.
QString Crlf(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// The temporary table's name takes the time: 03:07:09 gives 0907.
struct TRebuildClock {
    kv::ManualUtcClock Clock{QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC)};
};

// The table as a load leaves it: nothing recorded, no change bits.
void Settle(TMSTable *table)
{
    table->ResetModifications(false);
    table->ClearChanges();
    // The columns have change bits of their own, in two places, and each is cleared besides the
    // reset of the table.
    for (int i = 0; i < table->GetFields()->Count(); ++i) {
        table->GetFields()->GetItems(i)->ClearChanges();
        table->GetFields()->GetItems(i)->SetColumnChanges(0);
    }
}

// The names in the order of the collection, which is what shows whether a comparison has moved a
// column of the model.
QStringList ColumnNames(TMSTable *table)
{
    QStringList names;
    for (int i = 0; i < table->GetFields()->Count(); ++i)
        names << table->GetFields()->GetItems(i)->GetName();
    return names;
}

} // namespace

// SQL Server cannot move a column within a table, so a new order means a rebuild: one for the
// whole table, although both A and C have moved, and again one when the same tree is compared a
// second time.
TEST(MsTableItems, ColumnOrderRebuildOncePerDirectionAndRun)
{
    TFixtureConnections connections("compare-rebuild-2008.fixture");
    TMsModel m;
    connections.Open(m);
    TRebuildClock clock;
    // Property 27 is the column order. The tests that need it switch it on themselves.
    m.Options.GetOptionsByType(otFieldList)->FindOption(27)->Compared = true;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"A", "B", "C"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"C", "B", "A"});
    // A check that the rebuild disables while the rows move.
    TMSCheck *check = target->GetChecks()->AddItem();
    check->SetName(QStringLiteral("CK_T"));
    check->SetCondition(QStringLiteral("([A]>(0))"));
    TMSCheck *sourceCheck = source->GetChecks()->AddItem();
    // A copy of the target's check, so the two are equal and the check appears in the script
    // through the rebuild alone.
    sourceCheck->Assign(check);
    for (TMSTable *t : {source, target}) {
        t->ResetModifications(false);
        t->GetChecks()->GetItems(0)->ClearChanges();
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    for (int run = 0; run < 2; ++run) {
        // A second comparison of the same tree.
        if (run == 1) {
            // Compares and scripts again without matching, so the items of the first run are kept.
            // What they remember of the first rebuild must neither suppress the second nor add to
            // it.
            m.Root->CompareAll(nullptr);
            m.Root->BuildScripts();
        }
        for (int direction = 0; direction < 2; ++direction) {
            const QStringList scripts = m.Final(direction);
            const QString text = scripts.join("\n");
            EXPECT_EQ(text.count("-- Create a temporary table"), 1) << run << direction << text.toStdString();
            // Stage 0: the rebuild runs first.
            ASSERT_FALSE(scripts.isEmpty());
            EXPECT_TRUE(scripts.first().startsWith("-- Create a temporary table")) << text.toStdString();
            // The rebuilt table has the order of the side that is copied: A, B, C for direction 0
            // and C, B, A for direction 1.
            EXPECT_TRUE(text.contains(direction == 0
                                          ? "EXEC (N'CREATE TABLE dbo.T (\r\n  A int NULL,\r\n  B int "
                                            "NULL,\r\n  C int NULL,"
                                          : "EXEC (N'CREATE TABLE dbo.T (\r\n  C int NULL,\r\n  B int "
                                            "NULL,\r\n  A int NULL,"))
                << text.toStdString();
        }
    }
    // GO separates batches, and a failed one does not stop the next, so each step first asks for a
    // marker: #T0907_own says that T0907 was made by this script, #T0907_state that the old table
    // is gone. The old table is dropped only when the row counts agree, and T0907 goes only when
    // the rows are back or the old table never left. The counts start at -1 and -2, two different
    // values, so two missing tables cannot pass as equal.
    EXPECT_EQ(m.Final(0).first(), Crlf(R"(-- Create a temporary table

IF @@TRANCOUNT > 0
BEGIN
  SAVE TRANSACTION KvTableRebuild
  IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NULL
    CREATE TABLE [#KvTableRebuild] (Flag bit)
END
GO

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_own]
END
GO

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_state]
END
GO

IF OBJECT_ID(N'tempdb..[#T0907_deps]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_deps]
END
GO

IF OBJECT_ID(N'[dbo].[T0907]') IS NULL
  CREATE TABLE [#T0907_own] (Flag bit)
ELSE
  RAISERROR (N'The table %s exists already; it may hold rows of an earlier rebuild. Rename or drop it, then rebuild %s again.', 16, 1, N'[dbo].[T0907]', N'[dbo].[T]')
GO

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL
  EXEC (N'CREATE TABLE dbo.T0907 (
  C int NULL,
  B int NULL,
  A int NULL
)')
GO

-- Copy the source table's data to the temporary table

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL
  EXEC (N'INSERT INTO dbo.T0907 (C, B, A)
SELECT C, B, A FROM dbo.T WITH (TABLOCKX, HOLDLOCK)')
GO

-- Keep what the rebuilt table must have again

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[T]', N'U') IS NOT NULL
  IF OBJECTPROPERTY(OBJECT_ID(N'[dbo].[T]'), N'TableFulltextCatalogId') <> 0
  BEGIN
    IF OBJECT_ID(N'[dbo].[T0907]', N'U') IS NOT NULL
      DROP TABLE dbo.T0907
    DROP TABLE [#T0907_own]
    IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NOT NULL
      DROP TABLE [#KvTableRebuild]
    RAISERROR (N'The table %s has a full-text index, which a rebuild cannot carry over; the table is left as it was. Drop the full-text index, rebuild the table, then create the index again.', 16, 1, N'[dbo].[T]')
  END
GO

-- Drop the source table

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[T0907]', N'U') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM dbo.T0907) = (SELECT COUNT_BIG(*) FROM dbo.T)
    EXEC (N'DROP TABLE dbo.T')
GO

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[T]', N'U') IS NULL
  CREATE TABLE [#T0907_state] (Moved bit)
GO

-- Create the destination table

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
  EXEC (N'CREATE TABLE dbo.T (
  A int NULL,
  B int NULL,
  C int NULL,
  CONSTRAINT CK_T CHECK (([A]>(0)))
)')
GO

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
  EXEC (N'ALTER TABLE dbo.T
NOCHECK CONSTRAINT CK_T')
GO

-- Copy the temporary table's data to the destination table

SET ARITHABORT ON
SET CONCAT_NULL_YIELDS_NULL ON
SET QUOTED_IDENTIFIER ON
SET ANSI_NULLS ON
SET ANSI_PADDING ON
SET ANSI_WARNINGS ON
SET NUMERIC_ROUNDABORT OFF
GO

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
  EXEC (N'INSERT INTO dbo.T (A, B, C)
SELECT A, B, C FROM dbo.T0907')
GO

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL
BEGIN
  DECLARE @kept bigint, @copied bigint
  SET @kept = -1
  SET @copied = -2
  IF OBJECT_ID(N'[dbo].[T0907]', N'U') IS NOT NULL
    SELECT @kept = COUNT_BIG(*) FROM dbo.T0907
  IF OBJECT_ID(N'[dbo].[T]', N'U') IS NOT NULL
    EXEC sp_executesql N'SELECT @n = COUNT_BIG(*) FROM dbo.T', N'@n bigint OUTPUT', @copied OUTPUT
  IF @copied = @kept OR (OBJECT_ID(N'tempdb..[#T0907_state]') IS NULL AND @copied >= 0)
  BEGIN
    IF @kept >= 0
      DROP TABLE dbo.T0907
    DROP TABLE [#T0907_own]
    IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NOT NULL
      DROP TABLE [#KvTableRebuild]
  END
  ELSE
    RAISERROR (N'The rows of %s were not copied back into the rebuilt table; they are kept in %s.', 16, 1, N'[dbo].[T]', N'[dbo].[T0907]')
END
GO

-- Enable disabled constraints

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
  EXEC (N'ALTER TABLE dbo.T
WITH CHECK CHECK CONSTRAINT CK_T')
GO

IF OBJECT_ID(N'tempdb..[#T0907_own]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_own]
END
GO

IF OBJECT_ID(N'tempdb..[#T0907_state]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_state]
END
GO

IF OBJECT_ID(N'tempdb..[#T0907_deps]') IS NOT NULL
BEGIN
  DROP TABLE [#T0907_deps]
END
GO)")) << m.Final(0).first().toStdString();
    // The compared models are left as they were loaded: no temporary
    // table, the target's own column order, the check enabled, nothing
    // recorded.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(m.Db[side]->Tables->Count(), 1) << side;
        EXPECT_EQ(m.Db[side]->Tables->GetItem(0)->ModifyList().Count(), 0) << side;
    }
    EXPECT_EQ(ColumnNames(source), QStringList({"A", "B", "C"}));
    EXPECT_EQ(ColumnNames(target), QStringList({"C", "B", "A"}));
    // The script disables the check while the rows move; that state belongs to the text and must
    // not stay on the model's check.
    EXPECT_FALSE(check->GetDisabled());
    EXPECT_EQ(check->GetChanges(), 0);
    TkvlCompareItem *table = m.Root->Collections->GetItems(0)->GetItems(0);
    // The third collection from 0 upwards holds the checks. The rebuild handled CK_T, yet its item
    // stays identical.
    EXPECT_EQ(FindItem(table->Collections->GetItems(3), QStringLiteral("CK_T"))->State, csIdentical);
}

// Two tables gain an identity, which also takes a rebuild, and a third table is new. The rebuilds
// go to the front of the script, ahead of the create.
TEST(MsTableItems, IdentityChangesComeFirst)
{
    TFixtureConnections connections("compare-rebuild-2008.fixture");
    TMsModel m;
    connections.Open(m);
    TRebuildClock clock;
    TMSTable *s1 = m.AddTable(0, QStringLiteral("T1"), {"Id"});
    TMSTable *t1 = m.AddTable(1, QStringLiteral("T1"), {"Id"});
    TMSTable *s2 = m.AddTable(0, QStringLiteral("T2"), {"Id"});
    m.AddTable(1, QStringLiteral("T2"), {"Id"});
    m.AddTable(0, QStringLiteral("T3"), {"Id"});
    for (TMSTable *t : {s1, s2}) {
        // The column changes in two ways, to NOT NULL and to an identity, so that the rebuild and
        // the remaining change can be told apart.
        t->GetFields()->GetItems(0)->SetIsNotNull(true);
        t->GetFields()->GetItems(0)->SetIsIdentity(true);
        t->GetFields()->GetItems(0)->SetIdentitySeed(100);
        t->GetFields()->GetItems(0)->SetIdentityInc(5);
        Settle(t);
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    // A rebuild and an ALTER COLUMN for T2, the same for T1, and the create of T3.
    ASSERT_EQ(forward.size(), 5) << forward.join("\n---\n").toStdString();
    // Moved to the front one after the other: the later one ends first.
    // Each rebuild starts from the table as loaded; the column's other
    // change follows it.
    EXPECT_TRUE(forward[0].startsWith("-- Create a temporary table\r\n\r\nIF @@TRANCOUNT > 0\r\n") &&
                forward[0].contains("IF OBJECT_ID(N'tempdb..[#T20907_own]')"))
        << forward.join("\n---\n").toStdString();
    // The column is still NULL here, as the target had it: the rebuild adds the identity alone,
    // and the ALTER in the next script makes the column NOT NULL.
    EXPECT_TRUE(forward[0].contains("CREATE TABLE dbo.T2 (\r\n  Id int IDENTITY(100, 5) NULL\r\n)"))
        << forward[0].toStdString();
    // The rows are copied back with the values they had, and SQL Server accepts given values for
    // an identity column only while this setting is on.
    EXPECT_TRUE(forward[0].contains("SET IDENTITY_INSERT dbo.T2 ON")) << forward[0].toStdString();
    EXPECT_EQ(forward[1], "ALTER TABLE dbo.T2\r\nALTER COLUMN Id int NOT NULL\r\nGO");
    EXPECT_TRUE(forward[2].contains("CREATE TABLE dbo.T1 (\r\n  Id int IDENTITY(100, 5) NULL\r\n)"))
        << forward[2].toStdString();
    EXPECT_EQ(forward[3], "ALTER TABLE dbo.T1\r\nALTER COLUMN Id int NOT NULL\r\nGO");
    EXPECT_TRUE(forward[4].startsWith("CREATE TABLE dbo.T3")) << forward[4].toStdString();
    // The other way the identity goes.
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 5) << backward.join("\n---\n").toStdString();
    EXPECT_TRUE(backward[0].contains("CREATE TABLE dbo.T2 (\r\n  Id int NOT NULL\r\n)"))
        << backward[0].toStdString();
    // Without an identity in the rebuilt table the rows go in as they are; the setting would be an
    // error on a table that has none.
    EXPECT_FALSE(backward[0].contains("IDENTITY_INSERT")) << backward[0].toStdString();
    EXPECT_TRUE(backward[4].startsWith("DROP TABLE dbo.T3")) << backward[4].toStdString();
    // Both models keep their identities.
    EXPECT_TRUE(s1->GetFields()->GetItems(0)->GetIsIdentity());
    EXPECT_EQ(s1->GetFields()->GetItems(0)->GetIdentitySeed(), 100);
    EXPECT_FALSE(t1->GetFields()->GetItems(0)->GetIsIdentity());
    EXPECT_EQ(m.Db[0]->Tables->Count(), 3);
    EXPECT_EQ(m.Db[1]->Tables->Count(), 2);
}

// An identity that moves to another column, and a new column order, in one
// table: one rebuild per direction makes all of it, since a second rebuild
// would undo the first.
TEST(MsTableItems, IdentityMoveAndColumnOrderMakeOneRebuild)
{
    TFixtureConnections connections("compare-rebuild-2008.fixture");
    TMsModel m;
    connections.Open(m);
    TRebuildClock clock;
    m.Options.GetOptionsByType(otFieldList)->FindOption(27)->Compared = true;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"A", "B"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"B", "A"});
    // All columns are made NOT NULL on both sides, so that nullability is no difference between
    // the tables.
    for (TMSTable *t : {source, target})
        for (int i = 0; i < 2; ++i)
            t->GetFields()->GetItems(i)->SetIsNotNull(true);
    for (TMSTable *t : {source, target}) {
        // The first column is A on the source and B on the target. The identity therefore moves
        // from one column to the other while the order changes too.
        TMSField *first = t->GetFields()->GetItems(0);
        first->SetIsIdentity(true);
        first->SetIdentitySeed(1);
        first->SetIdentityInc(1);
        Settle(t);
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    for (int direction = 0; direction < 2; ++direction) {
        const QStringList scripts = m.Final(direction);
        const QString text = scripts.join("\n---\n");
        // Three changes ask for a rebuild here: A gains the identity, B loses it, and the columns
        // swap places. The count of one shows that they were taken together.
        EXPECT_EQ(text.count("-- Create a temporary table"), 1) << direction << text.toStdString();
        ASSERT_FALSE(scripts.isEmpty());
        EXPECT_TRUE(scripts.first().startsWith("-- Create a temporary table")) << text.toStdString();
        // The single rebuild has both results at once: the order and the identity of the side
        // being copied.
        EXPECT_TRUE(text.contains(direction == 0
                                      ? "CREATE TABLE dbo.T (\r\n  A int IDENTITY(1, 1) NOT NULL,\r\n  B "
                                        "int NOT NULL\r\n)"
                                      : "CREATE TABLE dbo.T (\r\n  B int IDENTITY(1, 1) NOT NULL,\r\n  A "
                                        "int NOT NULL\r\n)"))
            << text.toStdString();
    }
    EXPECT_EQ(ColumnNames(target), QStringList({"B", "A"}));
    EXPECT_TRUE(target->FindField(QStringLiteral("B"))->GetIsIdentity());
    EXPECT_FALSE(target->FindField(QStringLiteral("A"))->GetIsIdentity());
    EXPECT_TRUE(source->FindField(QStringLiteral("A"))->GetIsIdentity());
    EXPECT_FALSE(source->FindField(QStringLiteral("B"))->GetIsIdentity());
}

// A table whose rebuild would drop an encrypted trigger: the script cannot
// create it again, so a note names it and the rebuild to make instead of
// the change silently going missing; the other direction rebuilds.
TEST(MsTableItems, RebuildOverAnEncryptedTriggerIsANote)
{
    TFixtureConnections connections("compare-rebuild-2008.fixture");
    TMsModel m;
    connections.Open(m);
    TRebuildClock clock;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"Id"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"Id"});
    // The identity on the source is the only thing that asks for a rebuild. The target has the
    // plain column and the encrypted trigger.
    TMSField *id = source->GetFields()->GetItems(0);
    id->SetIsIdentity(true);
    id->SetIdentitySeed(1);
    id->SetIdentityInc(1);
    Settle(source);
    TMSTrigger *trigger = target->GetTriggers()->AddItem();
    trigger->SetName(QStringLiteral("TR_T"));
    trigger->SetWithEncryption(true);
    for (TMSTable *t : {source, target})
        t->ResetModifications(false);
    trigger->ClearChanges();
    // The trigger is on the target alone, and its own item would script its drop. With triggers
    // switched off, the note is the only script left.
    m.Options.GetOptionsByType(otTriggerList)->SetEnabled(false);
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 1) << forward.join("\n---\n").toStdString();
    EXPECT_EQ(forward[0],
              "-- Note: the table dbo.T must be rebuilt to give its column Id IDENTITY(1, 1), but the "
              "rebuild would drop these encrypted objects, whose text cannot be re-created: dbo.T.TR_T.\r\n"
              "-- Rebuild it manually.");
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 1) << backward.join("\n---\n").toStdString();
    // Direction 1 rebuilds the source's table, which has no trigger, so nothing stands in the way
    // there.
    EXPECT_TRUE(backward[0].startsWith("-- Create a temporary table")) << backward[0].toStdString();
    EXPECT_EQ(m.Db[1]->Tables->Count(), 1);
    EXPECT_FALSE(trigger->GetDisabled());
}

// A table whose rebuild would meet a foreign key of a table the model does
// not hold: its DROP would fail on the key, so a note names the key and the
// rebuild to make, up front, in each direction.
TEST(MsTableItems, RebuildUnderAKeyOfATableNotLoadedIsANote)
{
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/compare-rebuild-2008.fixture"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    // Puts two answers into the fixture, right after the line that opens the database Shop. The
    // first query asks which tables refer to T and gets Archive, the second asks for their keys
    // and gets FK_Archive_T. Archive itself is never added to the model.
    text.replace(QStringLiteral("\ndatabase Shop\n"),
                 QStringLiteral("\ndatabase Shop\n"
                                "rule ^SELECT DISTINCT tbl\\.name, sch\\.name AS sch FROM sys\\.foreign_keys "
                                ".*WHERE \\(reftbl\\.name = N'T'\\)\n"
                                "  result\n"
                                "    source sys.foreign_keys, sys.objects, sys.schemas\n"
                                "    column name sysname\n"
                                "    column sch sysname expr\n"
                                "    row Archive | dbo\n"
                                "end\n"
                                "rule ^SELECT fks\\.name, tbl\\.name AS tbl, sch\\.name AS sch FROM "
                                "sys\\.foreign_keys .*WHERE \\(reftbl\\.name = N'T'\\)\n"
                                "  result\n"
                                "    source sys.foreign_keys, sys.objects, sys.schemas\n"
                                "    column name sysname\n"
                                "    column tbl sysname expr\n"
                                "    column sch sysname expr\n"
                                "    row FK_Archive_T | Archive | dbo\n"
                                "end\n"));
    // The changed text is parsed in place of the file, which stays as it is for the other tests.
    TFixtureConnections connections(kv::FixtureModel::FromText(text));
    TMsModel m;
    connections.Open(m);
    TRebuildClock clock;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"Id"});
    m.AddTable(1, QStringLiteral("T"), {"Id"});
    TMSField *id = source->GetFields()->GetItems(0);
    id->SetIsIdentity(true);
    id->SetIdentitySeed(1);
    id->SetIdentityInc(1);
    Settle(source);
    for (auto &db : m.Db)
        db->Tables->SetLoaded(true);
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 1) << forward.join("\n---\n").toStdString();
    EXPECT_EQ(forward[0],
              "-- Note: the table dbo.T must be rebuilt to give its column Id IDENTITY(1, 1), but these "
              "foreign keys of tables that are not loaded reference it, and the rebuild cannot drop and "
              "re-create them: dbo.Archive.FK_Archive_T.\r\n"
              "-- Rebuild it manually.");
    // Both databases are named Shop and get the same two answers, so the key stands in the way of
    // this direction as well. The note then says that the column is to have no identity.
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 1) << backward.join("\n---\n").toStdString();
    EXPECT_TRUE(backward[0].startsWith("-- Note: the table dbo.T must be rebuilt to give its column Id no "
                                       "IDENTITY, but these foreign keys"))
        << backward[0].toStdString();
    EXPECT_EQ(m.Db[1]->Tables->Count(), 1);
}

// The text of an encrypted trigger cannot be read, so what needs the text gives a placeholder or a
// note, and what needs the name alone, a drop, is scripted as usual.
TEST(MsTableItems, EncryptedTriggerIsAPlaceholder)
{
    static const char kPlaceholder[] = "/* Objects are encrypted. Script cannot be displayed. */";
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"Id"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"Id"});
    // TR_A on both sides, enabled only on the source; TR_B only on the source.
    for (auto [table, name, disabled] : {std::tuple{source, "TR_A", false}, std::tuple{target, "TR_A", true},
                                         std::tuple{source, "TR_B", false}}) {
        TMSTrigger *trigger = table->GetTriggers()->AddItem();
        trigger->SetName(QString::fromLatin1(name));
        trigger->SetWithEncryption(true);
        trigger->SetEvents(TriggerEventBit(msteInsert));
        // The state is put in as a load would, not as a change of the trigger. It is the one
        // difference between the two TR_A triggers.
        trigger->LoadDisabled(disabled);
        trigger->ResetModifications(false);
        trigger->ClearChanges();
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    TkvlCompareItem *table = m.Root->Collections->GetItems(0)->GetItems(0);
    TkvlCompareItemsCollection *triggers = table->Collections->GetItems(4);
    TkvlCompareItem *changed = FindItem(triggers, QStringLiteral("TR_A"));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->State, csDifferent);
    // The item counts as a change and keeps that kind, although its text is only the placeholder.
    ASSERT_EQ(changed->GetScripts(0).Count(), 1);
    EXPECT_EQ(changed->GetScripts(0).GetItems(0)->Text, kPlaceholder);
    EXPECT_EQ(changed->GetScripts(0).GetItems(0)->Kind, skChange);
    TkvlCompareItem *created = FindItem(triggers, QStringLiteral("TR_B"));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->GetScripts(0).Count(), 1);
    // A new one cannot be created: the note that says so, kept by the item.
    const QString note = QStringLiteral("The CREATE TRIGGER statement of trigger dbo.TR_B is left out: it is "
                                        "encrypted, so its text cannot be read.");
    // In the script the note is a comment line with a GO behind it; the list of notes has the bare
    // sentence, so it can be shown without taking the script apart.
    EXPECT_EQ(created->GetScripts(0).GetItems(0)->Text,
              QStringLiteral("-- ") + note + QStringLiteral("\r\nGO"));
    EXPECT_EQ(created->GetScripts(0).LeftOutNotes, QStringList{note});
    EXPECT_EQ(created->GetScripts(0).GetItems(0)->Kind, skCreate);
    // Dropping needs no text: direction 1 drops TR_B by name.
    ASSERT_EQ(created->GetScripts(1).Count(), 1);
    EXPECT_TRUE(created->GetScripts(1).GetItems(0)->Text.startsWith("DROP TRIGGER"))
        << created->GetScripts(1).GetItems(0)->Text.toStdString();
}

TEST(MsCompareBase, IgnoreFileGroupOfANewQueue)
{
    TMsModel m;
    // The model marks tables, users and schemas as loaded, and no more. Queues and filegroups are
    // marked here, so that the comparison takes them as they stand.
    m.Db[0]->Queues->SetLoaded(true);
    m.Db[0]->Queues->SetRefreshLocked(true);
    m.Db[1]->Queues->SetLoaded(true);
    m.Db[1]->Queues->SetRefreshLocked(true);
    for (int side = 0; side < 2; ++side) {
        m.Db[side]->FileGroups->SetLoaded(true);
        m.Db[side]->FileGroups->SetRefreshLocked(true);
    }
    // The source alone has the queue, so direction 0 creates it. As with the tables, the first run
    // proves that the file group is scripted when it is not ignored.
    TMSQueue *queue = m.Db[0]->Queues->AddItem();
    queue->SetName(QStringLiteral("OrdersQueue"));
    queue->SetNameSpace(QStringLiteral("dbo"));
    queue->SetFileGroup(QStringLiteral("FG_QUEUE"));
    queue->ResetModifications(false);
    queue->ClearChanges();
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otQueueList,
                                       m.Db[0]->Queues, m.Db[1]->Queues);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_TRUE(m.Final(0)[0].contains("FG_QUEUE")) << m.Final(0)[0].toStdString();
    m.Options.SetIgnoreFileGroup(true);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_FALSE(m.Final(0)[0].contains("FG_QUEUE")) << m.Final(0)[0].toStdString();
    // The file group was left out of the text alone; the queue still has it, and no change was
    // recorded on the way.
    EXPECT_EQ(queue->GetFileGroup(), "FG_QUEUE");
    EXPECT_EQ(queue->GetChanges(), 0);
    EXPECT_EQ(queue->ModifyList().Count(), 0);
}

// Objects such as certificates cannot be scripted in full. A drop is therefore written as a
// comment, a create gets a warning in front, and a re-creation has both of its parts commented.
TEST(MsCompareBase, SecurityItemDropIsCommentedAndCreateNoted)
{
    TMsModel m;
    for (int side = 0; side < 2; ++side) {
        m.Db[side]->Certificates->SetLoaded(true);
        m.Db[side]->Certificates->SetRefreshLocked(true);
    }
    // Adds a certificate as a load leaves it, with an empty list of permissions. The comment is
    // what the test uses to make two of them differ.
    auto add = [&](int side, const char *name, const char *comment) {
        TMSCertificate *c = m.Db[side]->Certificates->AddItem();
        c->SetName(QString::fromLatin1(name));
        c->SetSubject(QStringLiteral("Signing"));
        c->SetComment(QString::fromLatin1(comment));
        c->ResetModifications(false);
        c->ClearChanges();
        static_cast<TMSItemWithGrants *>(GetItemGrants(c))->SetEntries({});
        return c;
    };
    TMSCertificate *signing = add(0, "Signer", "new");
    TMSCertificate *kept = add(1, "Signer", "old");
    for (TMSCertificate *c : {signing, kept}) {
        // Both get the same subject, so it is no difference; its two line breaks test how a value
        // of several lines is commented out.
        c->SetSubject(QStringLiteral("Sign\n\ning"));
        c->ResetModifications(false);
        c->ClearChanges();
    }
    add(1, "Retired", "");
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMSSecurityItem>::Get(), otCertificateList,
                                       m.Db[0]->Certificates, m.Db[1]->Certificates);
    m.Run();
    static const char kDropNote[] =
        "-- Note: drop of this object may cause of problems. Uncomment the code if you sure.\r\n-- ";
    static const char kCreateNote[] = "-- Note: definition of this object is incomplete due security reason. "
                                      "You must correct it manually.\r\n";
    TkvlCompareItemsCollection *items = m.Root->Collections->GetItems(0);
    // Only on the target: the drop stays commented out.
    TkvlCompareItem *retired = FindItem(items, QStringLiteral("Retired"));
    ASSERT_TRUE(retired);
    ASSERT_EQ(retired->GetScripts(0).Count(), 1);
    EXPECT_EQ(retired->GetScripts(0).GetItems(0)->Text,
              QString::fromLatin1(kDropNote) + "DROP CERTIFICATE Retired\r\nGO");
    EXPECT_EQ(retired->GetScripts(0).GetItems(0)->Kind, skDrop);
    // Direction 1 creates it, behind the note.
    ASSERT_EQ(retired->GetScripts(1).Count(), 1);
    EXPECT_EQ(retired->GetScripts(1).GetItems(0)->Text,
              QString::fromLatin1(kCreateNote) +
                  "CREATE CERTIFICATE Retired\r\n  WITH SUBJECT = N'Signing'\r\nGO");
    EXPECT_EQ(retired->GetScripts(1).GetItems(0)->Kind, skCreate);
    // A difference re-creates: the server refuses to create what still
    // exists, so the create is commented with the drop, under one note;
    // a line break inside a value starts a commented line too, and keeps
    // its own bytes, so that uncommenting gives the value back.
    TkvlCompareItem *signer = FindItem(items, QStringLiteral("Signer"));
    ASSERT_TRUE(signer);
    EXPECT_EQ(signer->State, csDifferent);
    const TkvlItemScriptList &scripts = signer->GetScripts(0);
    // The drop and the create stay two scripts of the kind skRecreate, and the note stands in
    // front of the first only.
    ASSERT_EQ(scripts.Count(), 2);
    EXPECT_EQ(scripts.GetItems(0)->Text,
              "-- Note: this object is re-created, and the server refuses to create it while it exists: its "
              "drop and its create are left commented. Its definition is incomplete due security reason: "
              "correct it, then uncomment the code if you sure.\r\n-- DROP CERTIFICATE Signer\r\nGO");
    EXPECT_EQ(scripts.GetItems(0)->Kind, skRecreate);
    // The subject "Sign\n\ning" becomes three lines, the later two with "-- " in front, and its
    // line feeds stay single where the script's own line ends are CRLF. The closing GO is not
    // commented.
    EXPECT_TRUE(scripts.GetItems(1)->Text.startsWith(
        "-- CREATE CERTIFICATE Signer\r\n--   WITH SUBJECT = N'Sign\n-- \n-- ing'\r\nGO"))
        << scripts.GetItems(1)->Text.toStdString();
    EXPECT_EQ(scripts.GetItems(1)->Kind, skRecreate);
    EXPECT_EQ(kept->GetComment(), "old");
    EXPECT_EQ(m.Db[1]->Certificates->Count(), 2);
}

TEST(MsDatabaseItem, AfterLoadCollectsSchemaNamesAndReloadsStorage)
{
    TFixtureConnections connections("compare-afterload-2008.fixture");
    TMsModel m;
    // Another name than the source's, so the fixture answers with another database and the journal
    // can tell whose batch it was.
    m.Db[1]->SetName(QStringLiteral("Depot"));
    connections.Open(m);
    auto schema = [&](int side, const char *name, bool system) {
        TMSSchema *s = m.Db[side]->Schemas->AddItem();
        s->SetName(QString::fromLatin1(name));
        s->SetSystemObject(system);
    };
    schema(0, "dbo", true);
    schema(0, "sales", false);
    schema(0, "hr", false);
    schema(1, "sys", true);
    schema(1, "hr", false);
    schema(1, "stock", false);
    // An old entry, to show that the list is made anew and not added to.
    m.Root->SchemaNames = QStringList{QStringLiteral("left over")};
    m.Root->AfterLoad();
    // The schemas of both sides without the system ones, source first. The name hr is on both
    // sides and is listed once, where it was met first.
    EXPECT_EQ(m.Root->SchemaNames, QStringList({"sales", "hr", "stock"}));
    // The test added no filegroups or files, so these counts come from the fixture and show that
    // the reload took place.
    ASSERT_EQ(m.Db[0]->FileGroups->Count(), 2);
    EXPECT_EQ(m.Db[0]->FileGroups->GetItems(1)->GetName(), "Archive");
    EXPECT_EQ(m.Db[1]->FileGroups->Count(), 1);
    EXPECT_EQ(m.Db[0]->Files->Count(), 3);
    EXPECT_EQ(m.Db[1]->Files->Count(), 2);
    // Source filegroups and files in one batch, then the target's.
    QStringList order;
    for (const kv::FixtureJournalEntry &entry : connections.Model->Journal()) {
        if (entry.kind != QLatin1String("batch"))
            continue;
        // A position of -1 means that the query is not in the batch. Files count when they come
        // after the filegroups. A batch with neither still adds its bare database name, so an
        // unexpected one would break the comparison of the order.
        const qsizetype groups = entry.text.indexOf(QLatin1String("sys.filegroups g ORDER"));
        const qsizetype files = entry.text.indexOf(QLatin1String("sys.database_files f"));
        order << entry.database + (groups >= 0 ? " filegroups" : "") + (files > groups ? " files" : "");
    }
    EXPECT_EQ(order, QStringList({"Shop filegroups files", "Depot filegroups files"}));
}

// Column owner (145) and WITH VALUES (160), the CLR parts of a trigger
// (138, 182, 183, compared only) and its WITH APPEND (181), and the table's
// compression shown as its clause (253).
TEST(MsTableItems, FurtherColumnTriggerAndTableProperties)
{
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"Id"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"Id"});
    TMSField *a = source->GetFields()->GetItems(0);
    TMSField *b = target->GetFields()->GetItems(0);
    a->SetPrincipal(QStringLiteral("ann"));
    // The other column keeps its default, so the two differ in this flag; the value false is shown
    // as "No".
    a->IsNewField = false;
    TMSTrigger *ta = source->GetTriggers()->AddItem();
    TMSTrigger *tb = target->GetTriggers()->AddItem();
    ta->WithAppend = true;
    ta->ClassName = QStringLiteral("Audit.Triggers");
    ta->MethodName = QStringLiteral("OnInsert");
    ta->AssemblyName = QStringLiteral("Audit");
    TMsFieldItem field(nullptr);
    TMsTriggerItem trigger(nullptr);
    TMsTableItem table(nullptr);
    struct Case {
        TkvlCompareItem *item;
        TMetaObject *x;
        TMetaObject *y;
        quint16 id;
        const char *shown;
        bool copied; // mode 2 makes them equal
    } cases[] = {
        {&field, a, b, 145, "ann", true},           {&field, a, b, 160, "No", true},
        {&trigger, ta, tb, 181, "Yes", true},       {&trigger, ta, tb, 138, "Audit.Triggers", false},
        {&trigger, ta, tb, 182, "OnInsert", false}, {&trigger, ta, tb, 183, "Audit", false},
    };
    for (const Case &c : cases) {
        QString text;
        c.item->CompareProperty(cpmDisplay, c.x, nullptr, c.id, text);
        EXPECT_EQ(text, c.shown) << c.id;
        c.item->CompareProperty(cpmCompare, c.x, c.y, c.id, text);
        EXPECT_EQ(text, "") << c.id;
        // Copy mode writes the first object's value into the second. For the CLR parts it changes
        // nothing, so the comparison after it still finds a difference.
        c.item->CompareProperty(cpmCopy, c.x, c.y, c.id, text);
        c.item->CompareProperty(cpmCompare, c.x, c.y, c.id, text);
        EXPECT_EQ(text, c.copied ? "T" : "") << c.id;
    }
    EXPECT_EQ(b->GetPrincipal(), "ann");
    EXPECT_FALSE(b->IsNewField);
    EXPECT_TRUE(tb->WithAppend);
    EXPECT_TRUE(tb->ClassName.isEmpty());

    // The partitions are numbered by their order: 1 and 2 get PAGE, 3 gets NONE. The text groups
    // the numbers by compression, hence "(3)" and "(1, 2)".
    for (TMSTableCompression c : {mscmPage, mscmPage, mscmNone})
        source->GetPartitions()->Add()->SetCompression(c);
    for (int i = 0; i < 3; ++i)
        target->GetPartitions()->Add()->SetCompression(mscmNone);
    QString text;
    table.CompareProperty(cpmDisplay, source, nullptr, 253, text);
    EXPECT_EQ(
        text,
        "  DATA_COMPRESSION = NONE ON PARTITIONS (3),\r\n  DATA_COMPRESSION = PAGE ON PARTITIONS (1, 2)");
    table.CompareProperty(cpmDisplay, target, nullptr, 253, text);
    // A table with no compressed partition shows no clause at all, although it has three
    // partitions.
    EXPECT_EQ(text, "");
    table.CompareProperty(cpmCompare, source, target, 253, text);
    EXPECT_EQ(text, "");
}

// Every compared column property, told apart by a pair that differs in it
// alone: the yes-or-no answer of the comparison and the text answer of the
// property protocol agree, with the rules that make differing values equal
// (a user type's collation, names the server made up, the increment and
// seed of a column that is no identity).
TEST(MsTableItems, ColumnPropertiesAnswerAlikeByBothWays)
{
    // The ids that each case goes through; the column order, 27, depends on the place in the table
    // and is tested apart below.
    const quint16 ids[] = {1,   145, 150, 151, 152, 10,  11,  153, 154, 111, 28,  113, 155, 156,
                           157, 2,   158, 115, 160, 159, 161, 97,  162, 26,  164, 754, 120};
    struct Case {
        const char *name;
        std::function<void(TMSField *, TMSField *)> change;
        // The ids that differ after the change.
        std::vector<quint16> different;
    } cases[] = {
        {"nothing", [](TMSField *, TMSField *) {}, {}},
        {"comment", [](TMSField *a, TMSField *) { a->SetComment(QStringLiteral("key")); }, {1}},
        {"name", [](TMSField *a, TMSField *) { a->SetName(QStringLiteral("Key")); }, {120}},
        {"type", [](TMSField *a, TMSField *) { a->SetFieldType(msftBigInt); }, {2, 152}},
        {"size", [](TMSField *a, TMSField *) { a->SetSize(20); }, {10}},
        {"precision", [](TMSField *a, TMSField *) { a->SetPrecision(9); }, {11}},
        {"max length", [](TMSField *a, TMSField *) { a->MaxLength = 8; }, {26}},
        {"not null", [](TMSField *a, TMSField *) { a->SetIsNotNull(true); }, {28}},
        {"collation",
         [](TMSField *a, TMSField *) { a->SetCollation(QStringLiteral("Latin1_General_BIN")); },
         {97}},
        {"collation of user types",
         [](TMSField *a, TMSField *b) {
             // Both columns get the same user type. A collation set on one of them is then no
             // difference, while the case before shows that it is one for a plain type.
             for (TMSField *f : {a, b}) {
                 f->SetFieldType(msftUserDefined);
                 f->SetUserType(QStringLiteral("dbo.Code"));
             }
             a->SetCollation(QStringLiteral("Latin1_General_BIN"));
         },
         {}},
        {"user type",
         [](TMSField *a, TMSField *b) {
             // Here the type is user-defined on both sides and only its name differs. That shows
             // in the full type, 152, and not in the base type, 2; the change to bigint above
             // shows in both.
             for (TMSField *f : {a, b})
                 f->SetFieldType(msftUserDefined);
             a->SetUserType(QStringLiteral("dbo.Code"));
             b->SetUserType(QStringLiteral("dbo.Name"));
         },
         {152}},
        {"user type name of plain types",
         [](TMSField *a, TMSField *) { a->SetUserType(QStringLiteral("int")); },
         {}},
        {"row guid", [](TMSField *a, TMSField *) { a->SetIsRowGuidCol(true); }, {111}},
        {"identity", [](TMSField *a, TMSField *) { a->SetIsIdentity(true); }, {113, 153}},
        {"increment and seed of no identity",
         [](TMSField *a, TMSField *) {
             // Increment and seed are set on a column without an identity, where they mean
             // nothing, so no id may differ.
             a->SetIdentityInc(5);
             a->SetIdentitySeed(100);
         },
         {}},
        {"increment and seed",
         [](TMSField *a, TMSField *b) {
             // The same values with the identity on both sides now count: 153 and 154 differ, but
             // 113, the identity itself, does not.
             a->SetIsIdentity(true);
             b->SetIsIdentity(true);
             a->SetIdentityInc(5);
             a->SetIdentitySeed(100);
         },
         {153, 154}},
        {"default name",
         [](TMSField *a, TMSField *) { a->SetDefaultConstrName(QStringLiteral("DF_T_Id")); },
         {115}},
        {"made-up default names",
         [](TMSField *a, TMSField *b) {
             // SQL Server ends the names it makes up with a part that varies between databases, so
             // two such names count as equal. A given name against none, as in the case before, is
             // a difference.
             a->SetDefaultConstrName(QStringLiteral("DF__T__Id__1A2B3C4D"));
             b->SetDefaultConstrName(QStringLiteral("DF__T__Id__5E6F7A8B"));
         },
         {}},
        {"owner", [](TMSField *a, TMSField *) { a->SetPrincipal(QStringLiteral("ann")); }, {145}},
        {"xml document", [](TMSField *a, TMSField *) { a->SetIsXMLDocument(true); }, {150}},
        {"xml schema",
         [](TMSField *a, TMSField *) { a->SetXMLSchemaColl(QStringLiteral("dbo.Orders")); },
         {151}},
        {"not for replication", [](TMSField *a, TMSField *) { a->SetNotForRepl(true); }, {155}},
        {"persisted", [](TMSField *a, TMSField *) { a->SetPersisted(true); }, {156}},
        {"formula", [](TMSField *a, TMSField *) { a->SetFormula(QStringLiteral("([Id]+(1))")); }, {157}},
        {"rule", [](TMSField *a, TMSField *) { a->SetRuleObject(QStringLiteral("dbo.Positive")); }, {158}},
        {"default object",
         [](TMSField *a, TMSField *) { a->SetDefaultObject(QStringLiteral("dbo.Zero")); },
         {159}},
        {"with values", [](TMSField *a, TMSField *) { a->IsNewField = false; }, {160}},
        {"default", [](TMSField *a, TMSField *) { a->SetDefaultValue(QStringLiteral("((0))")); }, {161}},
        {"system type", [](TMSField *a, TMSField *) { a->SystemTypeName = QStringLiteral("int"); }, {162}},
        {"ansi padded", [](TMSField *a, TMSField *) { a->IsAnsiPadded = true; }, {164}},
        {"sparse", [](TMSField *a, TMSField *) { a->SetIsSparse(true); }, {754}},
        {"column set",
         [](TMSField *a, TMSField *b) {
             // Both columns are sparse and one is also a column set, so 754 has to look at more
             // than the sparse flag.
             a->SetIsSparse(true);
             a->SetIsColumnSet(true);
             b->SetIsSparse(true);
         },
         {754}},
    };
    for (const Case &c : cases) {
        // A new model for each case, so that one change cannot reach into the next case.
        TMsModel m;
        TMSField *a = m.AddTable(0, QStringLiteral("T"), {"Id"})->GetFields()->GetItems(0);
        TMSField *b = m.AddTable(1, QStringLiteral("T"), {"Id"})->GetFields()->GetItems(0);
        c.change(a, b);
        TMsFieldItem field(nullptr);
        for (quint16 id : ids) {
            // Every id that the case does not name must stay equal. A property that reacts to a
            // foreign change fails here just as one that misses its own.
            const bool expected = std::find(c.different.begin(), c.different.end(), id) == c.different.end();
            QString text;
            field.CompareProperty(cpmCompare, a, b, id, text);
            EXPECT_EQ(text, expected ? "T" : "") << c.name << ", property " << id;
            EXPECT_EQ(field.PropertyValuesEqual(a, b, id), expected) << c.name << ", property " << id;
            // Asked the other way round as well, as the answer must not depend on which side has
            // the changed column.
            EXPECT_EQ(field.PropertyValuesEqual(b, a, id), expected) << c.name << ", property " << id;
        }
    }

    // The column order (27), and a missing column, which equals nothing.
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"Id", "Name"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"Name", "Id"});
    TMsFieldItem field(nullptr);
    // Id on the source and Name on the target are both first in their tables, and the order counts
    // the place alone, so they are equal. Id against Id is a difference, being first on one side
    // and second on the other.
    EXPECT_TRUE(
        field.PropertyValuesEqual(source->GetFields()->GetItems(0), target->GetFields()->GetItems(0), 27));
    EXPECT_FALSE(
        field.PropertyValuesEqual(source->GetFields()->GetItems(0), target->GetFields()->GetItems(1), 27));
    for (quint16 id : ids) {
        QString text;
        field.CompareProperty(cpmCompare, source->GetFields()->GetItems(0), nullptr, id, text);
        EXPECT_EQ(text, "") << id;
        // Null on either side is unequal for each of the ids, including those whose value on the
        // column is empty or unset.
        EXPECT_FALSE(field.PropertyValuesEqual(source->GetFields()->GetItems(0), nullptr, id)) << id;
        EXPECT_FALSE(field.PropertyValuesEqual(nullptr, source->GetFields()->GetItems(0), id)) << id;
    }
}

// A foreign key's columns (204) and referenced columns (203) are compared
// as the text they show, one column a line.
TEST(MsTableItems, ForeignKeyColumnsCompareAsTheirLines)
{
    TMsModel m;
    TMSForeignKey *a = m.AddTable(0, QStringLiteral("T"), {"Id"})->GetForeignKeys()->AddItem();
    TMSForeignKey *b = m.AddTable(1, QStringLiteral("T"), {"Id"})->GetForeignKeys()->AddItem();
    TMsForeignKeyItem key(nullptr);
    struct Case {
        QStringList first, second;
        const char *equal;
    } cases[] = {
        {{"Id", "Part"}, {"Id", "Part"}, "T"},
        {{"Id", "Part"}, {"Part", "Id"}, ""},
        {{"Id"}, {"Id", "Part"}, ""},
        {{"Id\nPart"}, {"Id", "Part"}, "T"},
        {{}, {}, "T"},
    };
    for (const Case &c : cases) {
        // The lists are crossed, so property 204 compares first with second and 203 second with
        // first. One case thus tests both properties and both directions of the comparison.
        a->SetTableFields(c.first);
        b->SetTableFields(c.second);
        a->SetForeignTableFields(c.second);
        b->SetForeignTableFields(c.first);
        for (quint16 id : {quint16(203), quint16(204)}) {
            QString text;
            key.CompareProperty(cpmCompare, a, b, id, text);
            EXPECT_EQ(text, c.equal) << c.first.join(',').toStdString() << ", property " << id;
            // Without a second key the answer is "different", even for the case where the lists
            // are empty.
            key.CompareProperty(cpmCompare, a, nullptr, id, text);
            EXPECT_EQ(text, "") << id;
        }
    }
}

TEST(MsCompareBase, ObjectsPairAcrossDatabasesWhateverTheirCatalogIds)
{
    // Catalog ids belong to their own database: a table and its index pair
    // by name although both sides read other ids.
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("Orders"), {"Id"});
    TMSTable *target = m.AddTable(1, QStringLiteral("Orders"), {"Id"});
    // The ids differ for what should pair, and are the same, 5, for Lines and Items, which should
    // not. A pairing by id would get both wrong.
    source->SetObjectId(645577338);
    target->SetObjectId(117575457);
    TMSIndex *sourceIndex = AddIndex(source, QStringLiteral("IX_Orders"), {"Id"});
    TMSIndex *targetIndex = AddIndex(target, QStringLiteral("IX_Orders"), {"Id"});
    sourceIndex->SetObjectId(2);
    targetIndex->SetObjectId(3);
    // Same id, other name: no pair.
    m.AddTable(0, QStringLiteral("Lines"), {"Id"})->SetObjectId(5);
    m.AddTable(1, QStringLiteral("Items"), {"Id"})->SetObjectId(5);
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    TkvlCompareItemsCollection *tables = m.Root->Collections->GetItems(0);
    // Orders is one item for both sides; Lines and Items make one each.
    ASSERT_EQ(tables->Count(), 3);
    TkvlCompareItem *orders = FindItem(tables, QStringLiteral("Orders"));
    ASSERT_TRUE(orders);
    EXPECT_EQ(orders->GetObjects(1), target);
    ASSERT_TRUE(orders->Collections);
    TkvlCompareItemsCollection *indexes = orders->Collections->GetItems(1);
    ASSERT_EQ(indexes->Count(), 1);
    EXPECT_EQ(indexes->GetItems(0)->GetObjects(1), targetIndex);
    EXPECT_EQ(FindItem(tables, QStringLiteral("Lines"))->State, csSourceOnly);
    EXPECT_TRUE(m.Final(0).join("\n").contains("DROP TABLE dbo.Items"))
        << m.Final(0).join("\n").toStdString();
}

// A script is cut into its batches, and those that remove a file or a filegroup are taken out, so
// that they can run later than the rest. SQL Server removes a filegroup only when it is empty, so
// the files go first, even where the script has them last.
TEST(MsCompareBase, StorageRemovalsComeApartFilesFirst)
{
    const struct {
        const char *script;
        const char *rest;
        const char *removals;
    } cases[] = {
        {"ALTER DATABASE Shop\r\nSET AUTO_SHRINK OFF\r\nGO",
         "ALTER DATABASE Shop\r\nSET AUTO_SHRINK OFF\r\nGO", ""},
        {"ALTER DATABASE Shop\r\nREMOVE FILEGROUP FG\r\nGO\r\n\r\nALTER DATABASE Shop\r\nADD FILEGROUP "
         "NEW\r\nGO\r\n\r\n"
         "ALTER DATABASE Shop\r\nREMOVE FILE F1\r\nGO",
         "ALTER DATABASE Shop\r\nADD FILEGROUP NEW\r\nGO",
         "ALTER DATABASE Shop\r\nREMOVE FILE F1\r\nGO\r\n\r\nALTER DATABASE Shop\r\nREMOVE FILEGROUP "
         "FG\r\nGO"},
        {"ALTER DATABASE Shop\r\nREMOVE FILE F1\r\nGO", "", "ALTER DATABASE Shop\r\nREMOVE FILE F1\r\nGO"},
        // Text that only mentions the words is left where it is.
        {"EXEC sp_addextendedproperty N'x', N'\r\nREMOVE FILE y'\r\nGO",
         "EXEC sp_addextendedproperty N'x', N'\r\nREMOVE FILE y'\r\nGO", ""},
    };
    for (const auto &c : cases) {
        QString rest, removals;
        // Both results are joined again with a GO and an empty line between batches, and each is
        // empty when it has no batch.
        SplitStorageRemovals(QString::fromLatin1(c.script), rest, removals);
        EXPECT_EQ(rest, QString::fromLatin1(c.rest)) << c.script;
        EXPECT_EQ(removals, QString::fromLatin1(c.removals)) << c.script;
    }
}

// SQL Server has no ALTER COLUMN for a new formula, so the computed column is dropped and added
// with the formula of the side being copied, [A]*(2) forward and [A]*(3) backward.
TEST(MsTableItems, ComputedColumnOfAnotherFormulaIsAddedAgain)
{
    TMsModel m;
    TMSTable *source = m.AddTable(0, QStringLiteral("T"), {"A", "Total"});
    TMSTable *target = m.AddTable(1, QStringLiteral("T"), {"A", "Total"});
    for (auto [table, formula] : {std::pair{source, "[A]*(2)"}, std::pair{target, "[A]*(3)"}}) {
        TMSField *total = table->GetFields()->GetItems(1);
        total->SetFormula(QString::fromLatin1(formula));
        // The formula alone does not make the column computed; the flag is set beside it, as a
        // load would have both.
        total->IsComputed = true;
        total->IsNewField = false;
        total->ResetModifications(false);
        total->ClearChanges();
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QString forward = m.Final(0).join("\n");
    const qsizetype drop = forward.indexOf("ALTER TABLE dbo.T\r\nDROP COLUMN Total\r\nGO");
    const qsizetype add = forward.indexOf("ALTER TABLE dbo.T\r\nADD Total AS [A]*(2)\r\nGO");
    EXPECT_GE(drop, 0) << forward.toStdString();
    EXPECT_GT(add, drop) << forward.toStdString();
    EXPECT_TRUE(m.Final(1).join("\n").contains("ADD Total AS [A]*(3)"))
        << m.Final(1).join("\n").toStdString();
}

namespace
{

// A key over one column that refers to one column of a table in schema dbo. The table it is added
// to owns it. The referenced table is given by name and need not exist yet.
TMSForeignKey *AddForeignKey(TMSTable *table, const QString &name, const char *column,
                             const QString &foreignTable, const char *foreignColumn)
{
    TMSForeignKey *key = table->GetForeignKeys()->AddItem();
    key->SetName(name);
    key->SetForeignTable(foreignTable);
    key->SetForeignTableOwner(QStringLiteral("dbo"));
    key->SetTableFields({QString::fromLatin1(column)});
    key->SetForeignTableFields({QString::fromLatin1(foreignColumn)});
    key->ResetModifications(false);
    return key;
}

// The scripts of one item in one direction, before they are merged and sorted into the final list.
// It shows what the item itself contributes.
QString ScriptsOf(TkvlCompareItem *item, int direction)
{
    QString text;
    for (int i = 0; i < item->GetScripts(direction).Count(); ++i)
        text += item->GetScripts(direction).GetItems(i)->Text + QStringLiteral("\n");
    return text;
}

} // namespace

// SQL Server does not drop a primary key while a foreign key refers to it. The keys on PK_Orders
// are therefore dropped before the rebuild and added after it, and a key on another unique index
// of the same table stays in place.
TEST(MsTableItems, KeyRebuildMovesTheForeignKeysThatReferenceIt)
{
    TMsModel m;
    TMSTable *orders[2];
    for (int side = 0; side < 2; ++side) {
        orders[side] = m.AddTable(side, QStringLiteral("Orders"), {"OrderId", "Code"});
        TMSIndex *pk = AddIndex(orders[side], QStringLiteral("PK_Orders"), {"OrderId"});
        pk->SetPrimary(true);
        pk->SetClustered(true);
        // The file group is the one difference between the two primary keys, and it cannot be
        // altered in place, so the key has to be dropped and added.
        pk->SetFileGroup(side == 0 ? QStringLiteral("FG_DATA") : QStringLiteral("PRIMARY"));
        pk->LoadedAsConstraint = true;
        pk->ResetModifications(false);
        pk->ClearChanges();
        TMSIndex *unique = AddIndex(orders[side], QStringLiteral("UQ_Orders_Code"), {"Code"});
        unique->SetUnique(true);
        unique->ResetModifications(false);
        unique->ClearChanges();
        // A key on both sides on the primary key, one on the other unique
        // index, which the rebuild leaves alone.
        AddForeignKey(m.AddTable(side, QStringLiteral("Lines"), {"Id", "OrderId"}),
                      QStringLiteral("FK_Lines_Orders"), "OrderId", QStringLiteral("Orders"), "OrderId");
        // The table and column are written in small letters, so this key has to be tied to
        // UQ_Orders_Code without regard to case, or it might be moved for nothing.
        AddForeignKey(m.AddTable(side, QStringLiteral("Notes"), {"Id", "Code"}),
                      QStringLiteral("FK_Notes_Orders"), "Code", QStringLiteral("orders"), "code");
    }
    // A new table whose key on the primary key is created before the
    // sub-object changes run.
    AddForeignKey(m.AddTable(0, QStringLiteral("Shipments"), {"Id", "OrderId"}),
                  QStringLiteral("FK_Shipments_Orders"), "OrderId", QStringLiteral("Orders"), "OrderId");
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();

    const QString forward = m.Final(0).join("\n");
    // These searches find the first occurrence of each text. For the new table's key that is its
    // creation with the table, which runs before the primary key is rebuilt and so forces the drop
    // that follows.
    const qsizetype newKey = forward.indexOf("ADD CONSTRAINT FK_Shipments_Orders");
    const qsizetype dropShipments = forward.indexOf("DROP CONSTRAINT FK_Shipments_Orders");
    const qsizetype dropLines =
        forward.indexOf("ALTER TABLE dbo.Lines\r\nDROP CONSTRAINT FK_Lines_Orders\r\nGO");
    const qsizetype dropKey = forward.indexOf("DROP CONSTRAINT PK_Orders");
    const qsizetype addKey = forward.indexOf("ADD CONSTRAINT PK_Orders");
    ASSERT_GE(newKey, 0) << forward.toStdString();
    EXPECT_LT(newKey, dropShipments) << forward.toStdString();
    EXPECT_LT(dropShipments, dropKey) << forward.toStdString();
    EXPECT_GE(dropLines, 0) << forward.toStdString();
    EXPECT_LT(dropLines, dropKey) << forward.toStdString();
    EXPECT_LT(dropKey, addKey) << forward.toStdString();
    for (const char *key : {"FK_Shipments_Orders", "FK_Lines_Orders"}) {
        // The search starts at the new primary key, so the first creation of the Shipments key
        // cannot be taken for the second.
        const qsizetype again =
            forward.indexOf(QStringLiteral("ADD CONSTRAINT %1").arg(QLatin1String(key)), addKey);
        EXPECT_GT(again, addKey) << key << "\n" << forward.toStdString();
    }
    EXPECT_FALSE(forward.contains("DROP CONSTRAINT FK_Notes_Orders")) << forward.toStdString();

    // The other way the new table is dropped first; the key on both sides
    // still goes around the rebuild.
    const QString backward = m.Final(1).join("\n");
    const qsizetype dropTable = backward.indexOf("DROP TABLE dbo.Shipments");
    const qsizetype dropKeyBack = backward.indexOf("DROP CONSTRAINT PK_Orders");
    ASSERT_GE(dropTable, 0) << backward.toStdString();
    EXPECT_LT(dropTable, dropKeyBack) << backward.toStdString();
    // The key goes with its table in DROP TABLE and needs no statement of its own.
    EXPECT_FALSE(backward.contains("FK_Shipments_Orders")) << backward.toStdString();
    EXPECT_LT(backward.indexOf("DROP CONSTRAINT FK_Lines_Orders"), dropKeyBack) << backward.toStdString();
    EXPECT_GT(backward.indexOf("ADD CONSTRAINT FK_Lines_Orders"), dropKeyBack) << backward.toStdString();
    // The model keeps its keys.
    EXPECT_EQ(orders[1]->GetIndices()->GetItem(0)->GetFileGroup(), "PRIMARY");
}

// SQL Server does not alter a column that a computed column or a check uses. The column's script
// drops these and the index over the computed column, alters the column, and puts them back.
TEST(MsTableItems, AlterColumnMovesTheComputedColumnsAndChecksThatUseIt)
{
    TMsModel m;
    TMSTable *tables[2];
    for (int side = 0; side < 2; ++side) {
        TMSTable *table = tables[side] =
            m.AddTable(side, QStringLiteral("T"), {"Id", "Score", "Total", "ScoreMax"});
        TMSField *score = table->GetFields()->GetItem(1);
        score->SetFieldType(msftDecimal);
        // The size is the number of digits and the precision the digits after the point: 10 and 2
        // give decimal(10, 2) on the source, 8 and 2 give decimal(8, 2) on the target.
        score->SetSize(side == 0 ? 10 : 8);
        score->SetPrecision(2);
        TMSField *total = table->GetFields()->GetItem(2);
        total->SetFormula(side == 0 ? QStringLiteral("[Score]*(2)") : QStringLiteral("[Score]*(3)"));
        total->IsComputed = true;
        for (TMSField *field : {score, total, table->GetFields()->GetItem(3)}) {
            field->IsNewField = false;
            field->ResetModifications(false);
            field->ClearChanges();
        }
        // The index covers the computed column and not Score itself. It is reached through Total,
        // which cannot be dropped while the index exists.
        AddIndex(table, QStringLiteral("IX_T_Total"), {"Total"});
        struct {
            const char *name, *condition;
            bool both;
        } checks[] = {{"CK_T_Score", side == 0 ? "[Score]>=(0)" : "[Score]>(0)", true},
                      // Names and texts that only look like the column.
                      {"CK_T_Max", "[ScoreMax]>N'Score' AND ScoreMax<>'[Score]'", true},
                      // Dropped by its own item before the column changes.
                      {"CK_T_Old", "Score<(100)", false}};
        for (const auto &c : checks) {
            // CK_T_Old is left out on the source, so it exists on the target alone.
            if (!c.both && side == 0)
                continue;
            TMSCheck *check = table->GetChecks()->AddItem();
            check->SetName(QString::fromLatin1(c.name));
            check->SetCondition(QString::fromLatin1(c.condition));
            check->ResetModifications(false);
            check->ClearChanges();
        }
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();

    TkvlCompareItem *table = FindItem(m.Root->Collections->GetItems(0), QStringLiteral("T"));
    ASSERT_TRUE(table && table->Collections);
    TkvlCompareItem *score = FindItem(table->Collections->GetItems(0), QStringLiteral("Score"));
    ASSERT_TRUE(score);
    for (int direction = 0; direction < 2; ++direction) {
        const QString script = ScriptsOf(score, direction);
        // The column's script adds Total with the formula it should end with, but gives the check
        // back as it was on the side being changed. The check's own item then brings the new
        // condition.
        const QString total = direction == 0 ? "[Score]*(2)" : "[Score]*(3)";
        const QString check = direction == 0 ? "[Score]>(0)" : "[Score]>=(0)";
        // The expected order takes things down from the outside in, check, index, computed column,
        // and builds them up in reverse around the ALTER COLUMN.
        const QStringList steps = {
            "ALTER TABLE dbo.T\r\nDROP CONSTRAINT CK_T_Score\r\nGO",
            "DROP INDEX IX_T_Total ON dbo.T\r\nGO",
            "ALTER TABLE dbo.T\r\nDROP COLUMN Total\r\nGO",
            direction == 0 ? "ALTER COLUMN Score decimal(10, 2)" : "ALTER COLUMN Score decimal(8, 2)",
            "ALTER TABLE dbo.T\r\nADD Total AS " + total + "\r\nGO",
            "INDEX IX_T_Total ON dbo.T",
            "ADD CONSTRAINT CK_T_Score CHECK (" + check + ")",
        };
        qsizetype at = -1;
        for (const QString &step : steps) {
            // Each step is searched for after the one before it, so a text that stands too early
            // does not count. A step that is missing leaves the position where it was, and the
            // later steps are still checked.
            const qsizetype next = script.indexOf(step, at + 1);
            EXPECT_GT(next, at) << direction << ": " << step.toStdString() << "\n" << script.toStdString();
            at = std::max(at, next);
        }
        EXPECT_FALSE(script.contains("CK_T_Max")) << script.toStdString();
        EXPECT_FALSE(script.contains("CK_T_Old")) << script.toStdString();

        // In the whole script the target-only check is gone before, and the
        // computed column and the check end as the source has them.
        const QString final = m.Final(direction).join("\n");
        const qsizetype alter = final.indexOf(steps[3]);
        if (direction == 0) {
            EXPECT_LT(final.indexOf("DROP CONSTRAINT CK_T_Old"), alter) << final.toStdString();
        }
        // The last ADD of Total in the whole script has the wanted formula, so no later script,
        // such as the one of Total's own item, puts the old one back.
        EXPECT_EQ(final.lastIndexOf("ADD Total AS "), final.lastIndexOf("ADD Total AS " + total))
            << final.toStdString();
        const QString endCheck = direction == 0 ? "CHECK ([Score]>=(0))" : "CHECK ([Score]>(0))";
        // The condition wanted in the end must stand after the altered column, which shows that
        // the check's own change runs after the column's script has restored the old check.
        EXPECT_GT(final.lastIndexOf(endCheck), alter) << final.toStdString();
    }
    // The model keeps its columns and checks.
    EXPECT_EQ(tables[1]->GetFields()->GetItem(2)->GetFormula(), "[Score]*(3)");
    EXPECT_EQ(tables[1]->GetChecks()->Count(), 3);
}

// Each case starts from two clean models, leaves a change on the target as an earlier step might,
// and then compares. The expected first script is the same in both.
TEST(MsCompareBase, DatabasePropertyScriptAfterAResetThatLeftObjectsModified)
{
    // The change script of the database's own properties is made after a
    // reset of the whole target. A reset that leaves every object
    // unmodified lets the script skip the objects; one that cannot clear
    // an object (a principal's changed statement permission) has them
    // walked. Either way the script is the database's alone: what the
    // reset cleared stays out, and the principal's reset change script
    // is empty.
    struct Case {
        const char *what;
        bool permissionChanged;
        bool resetLeavesAllUnmodified;
    };
    const Case cases[] = {{"a table's recorded change", false, true},
                          {"a changed statement permission", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TMsModel m;
        for (int side = 0; side < 2; ++side) {
            m.AddTable(side, QStringLiteral("Orders"), {"id", "total"});
            m.Db[side]->SetCmptLevel(side ? mscl2005 : mscl2008);
        }
        TMSUser *user = m.Db[1]->Users->AddItem();
        user->SetName(QStringLiteral("robot"));
        user->SetObjectId(7);
        // The permission is added with its code CRTB, which the second case uses to change its
        // state.
        user->AddStPermission(QStringLiteral("CREATE TABLE"), QStringLiteral("CRTB"));
        for (int side = 0; side < 2; ++side)
            m.Db[side]->ResetModifications(false);
        user->ClearChanges();
        ASSERT_FALSE(user->IsModified());
        // The answer is true when no object is left modified. This start is checked first, so the
        // false expected at the end can come only from what the case changes.
        ASSERT_TRUE(m.Db[1]->ResetAllModifications());

        // Left over from an earlier step on the target.
        m.Db[1]->Tables->GetItems(0)->GetFields()->GetItems(1)->SetFieldType(msftBigInt);
        ASSERT_TRUE(m.Db[1]->Tables->GetItems(0)->IsModified());
        if (c.permissionChanged)
            user->SetStPermissionState(QStringLiteral("CRTB"), msgsGranted);
        m.AddTables(TCollectionItemClassOf<TMsCompareItem>::Get());
        m.Run();
        const QStringList forward = m.Final(0);
        ASSERT_FALSE(forward.isEmpty());
        // The whole text is compared and not searched, so a statement for the table or the
        // principal beside the new level would fail here.
        EXPECT_EQ(forward.first(), QStringLiteral("EXEC sp_dbcmptlevel N'Shop', 100\r\nGO"))
            << forward.join(QStringLiteral("\n")).toStdString();
        // Asked once more after the run: the permission's change still stands in the second case,
        // so the reset still cannot leave all objects unmodified, and the script above was made
        // under that condition.
        EXPECT_EQ(m.Db[1]->ResetAllModifications(), c.resetLeavesAllUnmodified);
    }
}
