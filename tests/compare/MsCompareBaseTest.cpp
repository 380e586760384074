// The SQL Server compare item bases, dependency calculator and root item on
// small database models built in memory.

#include "mssql/QStringPrinter.h"

#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneTables.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLUsers.h"

#include <gtest/gtest.h>

#include <tuple>

namespace
{

// A calculator whose dependency rows come from the test, per side.
class TTestMsDeps : public TMsDepsCalculator
{
public:
    TTestMsDeps(TkvlDatabaseItem *root, std::vector<TMSDepInfo> *rows) : TMsDepsCalculator(root), m_rows(rows) {}
    std::function<void(int)> OnRow;

protected:
    void ReadDependencyList(TMSDatabase &database, TMSDepInfoList &list) override
    {
        const int side = Root()->GetObjects(0) == &database ? 0 : 1;
        for (const TMSDepInfo &row : m_rows[side])
            list.Add(std::make_unique<TMSDepInfo>(row));
    }

private:
    std::vector<TMSDepInfo> *m_rows;
};

class TTestMsRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::vector<TMSDepInfo> Rows[2];
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TTestMsDeps>(this, Rows);
    }
};

TMSDepInfo DepRow(const char *type, const char *name, const char *depType, const char *depName)
{
    TMSDepInfo row;
    row.Init(QString::fromLatin1(name), QStringLiteral("dbo"), QString(), QString::fromLatin1(type), QString(),
             QString(), QString::fromLatin1(depName), QStringLiteral("dbo"), QString(), QString::fromLatin1(depType),
             QString(), QString(), 0, 0, 0);
    return row;
}

struct TMsModel {
    TMsModel()
    {
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            Db[side]->SetHost(side ? QStringLiteral("hostB") : QStringLiteral("hostA"));
            Db[side]->SetName(QStringLiteral("Shop"));
            Db[side]->ServerVersion = 10;
            for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                     Db[side]->Tables, Db[side]->Users, Db[side]->Schemas}) {
                c->SetLoaded(true);
                c->SetRefreshLocked(true);
            }
        }
        Root = NewDatabaseItem<TTestMsRoot>(Db[0].get(), &Options, Db[1].get());
    }
    TMSTable *AddTable(int side, const QString &name, std::initializer_list<const char *> columns)
    {
        TMSTable *table = Db[side]->Tables->AddItem();
        table->SetName(name);
        table->SetNameSpace(QStringLiteral("dbo"));
        int id = 1;
        for (const char *column : columns) {
            TMSField *field = table->GetFields()->AddField();
            field->SetName(QString::fromLatin1(column));
            field->SetFieldType(msftInt);
            field->ColumnId = id++;
        }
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
    TkvlCompareItemsCollection *AddTables(const TCollectionItemClass &itemClass)
    {
        return Root->Collections->AddCollection(itemClass, otTableList, Db[0]->Tables, Db[1]->Tables);
    }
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
    QStringList Final(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts;
    }

    TnewMsCompareOptions Options;
    TMetaObjectPtr<TMSDatabase> Db[2];
    std::unique_ptr<TTestMsRoot> Root;
};

} // namespace

TEST(MsCompareBase, GrantsScriptedBothWaysWithColumns)
{
    TMsModel m;
    // Only the permissions are compared by the plain item.
    TkvlCompareOptionsCollection *tableOptions = m.Options.GetOptionsByType(otTableList);
    for (int i = 0; i < tableOptions->Count(); ++i)
        tableOptions->GetItems(i)->Compared = tableOptions->GetItems(i)->PropertyId == msGrantsPropertyId;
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
    ASSERT_EQ(forward.size(), 1);
    EXPECT_EQ(forward[0], "GRANT SELECT\r\nON dbo.Orders\r\nTO clerk\r\nGO\r\n\r\n"
                          "DENY UPDATE\r\nON dbo.Orders (Total)\r\nTO clerk\r\nGO\r\n\r\n"
                          "GRANT INSERT\r\nON dbo.Orders\r\nTO boss\r\nGO");
    const QStringList backward = m.Final(1);
    ASSERT_EQ(backward.size(), 1);
    EXPECT_EQ(backward[0], "DENY INSERT\r\nON dbo.Orders\r\nTO boss\r\nGO\r\n\r\n"
                           "REVOKE SELECT\r\nON dbo.Orders\r\nFROM clerk\r\nGO\r\n\r\n"
                           "REVOKE UPDATE\r\nON dbo.Orders (Total)\r\nFROM clerk\r\nGO");
    // The scripts run after everything else.
    TkvlCompareItem *item = m.Root->Collections->GetItems(0)->GetItems(0);
    EXPECT_EQ(item->State, csDifferent);
    ASSERT_EQ(item->GetScripts(0).Count(), 1);
    EXPECT_EQ(item->GetScripts(0).GetItems(0)->Stage, 2);
    EXPECT_EQ(item->GetPropertyText(msGrantsPropertyId, 1), "DENY INSERT (boss)");

    // Equal permissions in another order are equal; Grants switched off compares nothing.
    target->Grants()->SetEntries(
        {source->Grants()->GetItem(2), source->Grants()->GetItem(0), source->Grants()->GetItem(1)});
    m.Run();
    EXPECT_EQ(m.Root->Collections->GetItems(0)->GetItems(0)->State, csIdentical);
    target->Grants()->SetEntries({});
    m.Options.GetOptionsByType(otTableList)->FindOption(msGrantsPropertyId)->Compared = false;
    m.Run();
    EXPECT_EQ(m.Root->Collections->GetItems(0)->GetItems(0)->State, csIdentical);
    EXPECT_TRUE(m.Final(0).isEmpty());
}

TEST(MsCompareBase, ModuleTextEquals)
{
    const struct {
        const char *a;
        const char *b;
        bool bodyOnly;
        bool equal;
    } cases[] = {
        {"create trigger t on x for insert as\n  select 1", "CREATE TRIGGER t ON x FOR INSERT AS SELECT 1", false, true},
        {"create trigger t on x for insert as\r\n\tselect 1\r\n", "create trigger t on x for insert\nAS\n select 1", false,
         true},
        {"create trigger t on x as select 1 -- a", "create trigger t on x as select 1 -- b", false, false},
        {"create trigger t on x as select 1 /*x*/", "create trigger t on x as select 1", false, false},
        {"create trigger t on X as select 1", "create trigger t on x as select 1", false, false},
        {"create trigger t on x as select 'A'", "create trigger t on x as select 'a'", false, false},
        {"create procedure p @a int as select @a", "CREATE PROCEDURE p @a int = 1 AS select @a", false, false},
        {"create procedure p @a int as select @a", "CREATE PROCEDURE p @a int = 1 AS select @a", true, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModuleTextEquals(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.bodyOnly), c.equal)
            << c.a << " | " << c.b;
}

TEST(MsCompareBase, MapKind)
{
    const struct {
        TMSObjectKind kind;
        TkvlObjectType type;
    } cases[] = {
        {msokTable, otTableList}, {msokView, otViewList}, {msokUser, otUserList},
        // roles live in the users' collection
        {msokRole, otUserList}, {msokSchema, otSchemaList}, {msokTrigger, otTriggerList},
        {msokSequence, otSequenceList}, {msokDatabase, otDatabase}, {msokFile, otUnknown},
        {msokFileGroup, otUnknown}, {msokUnused21, otUnknown}, {msokField, otUnknown}, {msokJob, otUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MapKind(c.kind), c.type) << int(c.kind);
}

TEST(MsCompareBase, DependencyEdgesAndSubObjects)
{
    TMsModel m;
    TMSTable *orders = m.AddTable(0, QStringLiteral("Orders"), {"Id"});
    TMSTable *lines = m.AddTable(0, QStringLiteral("Lines"), {"Id"});
    m.AddTable(1, QStringLiteral("Orders"), {"Id"});
    m.Root->Rows[0] = {DepRow("U", "Lines", "U", "Orders"),
                       DepRow("U", "Lines", "U", "Missing"),   // not in the collection
                       DepRow("U", "Lines", "FG", "PRIMARY"),  // filegroups take no part
                       DepRow("V", "vOrders", "U", "Orders"),  // views: not in this database
                       DepRow("JOB", "nightly", "U", "Orders")};
    TTestMsDeps deps(m.Root.get(), m.Root->Rows);
    TkvlDepsCalculatorItems edges;
    deps.LoadDependencies(edges, 0);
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
    EXPECT_NE(dynamic_cast<TMsCompareItemsCollection *>(tables), nullptr);
}

TEST(MsCompareBase, NewRoleBeforeItsNewMember)
{
    TMsModel m;
    TMSUser *member = m.Db[0]->Users->AddItem();
    member->SetName(QStringLiteral("ann"));
    TMSUser *role = m.Db[0]->Users->AddItem();
    role->SetName(QStringLiteral("clerks"));
    role->SetUserKind(msutSqlRole);
    m.Root->Rows[0] = {DepRow("UR", "ann", "UR", "clerks")};
    for (auto *u : {member, role})
        u->SetNameSpace(QStringLiteral("dbo"));
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otUserList, m.Db[0]->Users,
                                       m.Db[1]->Users);
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 2) << forward.join("\n").toStdString();
    EXPECT_TRUE(forward[0].contains("clerks")) << forward[0].toStdString();
    EXPECT_TRUE(forward[1].contains("ann")) << forward[1].toStdString();
}

TEST(MsCompareBase, SideCaptionsAndDatabaseProperties)
{
    TMsModel m;
    EXPECT_EQ(m.Root->GetSideCaption(0), "Shop (hostA)");
    EXPECT_EQ(m.Root->GetSideCaption(1), "Shop (hostB)");
    QString text;
    m.Root->CompareProperty(cpmCompare, m.Db[0].get(), m.Db[1].get(), 120, text);
    EXPECT_EQ(text, "T");

    m.Db[0]->SetCmptLevel(mscl2008);
    m.Db[1]->SetCmptLevel(mscl2005);
    m.Root->CompareProperty(cpmDisplay, m.Db[0].get(), m.Db[1].get(), msCmptLevelPropertyId, text);
    EXPECT_EQ(text, "2008");
    m.Root->CompareProperty(cpmCompare, m.Db[0].get(), m.Db[1].get(), msCmptLevelPropertyId, text);
    EXPECT_EQ(text, "");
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
    GetGrantColumnText(GetItemGrants(source), 3, columns, &named);
    EXPECT_TRUE(columns.isEmpty());
    EXPECT_FALSE(named);
    GetGrantColumnText(GetItemGrants(source), -1, columns, &named);
    EXPECT_TRUE(named);

    static_cast<TMSItemWithGrants *>(GetItemGrants(source))
        ->SetEntries({{mspmSelect, msgsDenied, 3, QStringLiteral("clerk")},
                      {mspmSelect, msgsGranted, -1, QStringLiteral("boss")}});
    static_cast<TMSItemWithGrants *>(GetItemGrants(target))->SetEntries({});
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otSchemaList,
                                       m.Db[0]->Schemas, m.Db[1]->Schemas);
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 1);
    EXPECT_TRUE(forward[0].startsWith("-- Note: DENY SELECT to clerk on column id 3 not scripted: the column cannot "
                                      "be named\r\nGRANT SELECT\r\nON SCHEMA::sales"))
        << forward[0].toStdString();
    EXPECT_EQ(forward[0].count("DENY"), 1);
}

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

    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_TRUE(m.Final(0)[0].contains("FG_DATA")) << m.Final(0)[0].toStdString();

    m.Options.SetIgnoreFileGroup(true);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_FALSE(m.Final(0)[0].contains("FG_")) << m.Final(0)[0].toStdString();
    // The source objects keep their file groups, and nothing is recorded on them.
    EXPECT_EQ(source->GetFileGroup(), "FG_DATA");
    EXPECT_EQ(index->GetFileGroup(), "FG_INDEX");
    EXPECT_EQ(index->GetChanges(), 0);
    EXPECT_EQ(index->ModifyList().Count(), 0);
}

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
    for (int i = 0; i < dbOptions->Count(); ++i)
        dbOptions->GetItems(i)->Compared = dbOptions->GetItems(i)->PropertyId == msFilesPropertyId;
    m.Run();
    EXPECT_EQ(m.Root->State, csDifferent);
    EXPECT_EQ(m.Root->DifferentProperties, TkvlPropertiesList{msFilesPropertyId});
    EXPECT_TRUE(m.Final(0).isEmpty()) << m.Final(0).join("\n").toStdString();
    EXPECT_EQ(m.Db[1]->Files->GetItems(0)->GetFileName(), "/b/shop.mdf");
}

// ---- table items ----

namespace
{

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

TEST(MsTableItems, LastColumnDropKeepsTheTableAlive)
{
    TMsModel m;
    m.AddTable(0, QStringLiteral("T"), {"A"});
    m.AddTable(1, QStringLiteral("T"), {"tmp_field"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_GE(forward.size(), 3) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward.first().startsWith("/* Temporary field added */")) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward.first().contains("tmp_field1 smallint")) << forward.first().toStdString();
    EXPECT_TRUE(forward.last().contains("DROP COLUMN tmp_field1")) << forward.last().toStdString();
    // The model is left as it was.
    EXPECT_EQ(m.Db[1]->Tables->GetItem(0)->GetFields()->Count(), 1);
}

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
    m.Root->Rows[0] = {DepRow("U", "A", "U", "B"), DepRow("U", "B", "U", "A")};
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_EQ(forward.size(), 4) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward[0].startsWith("CREATE TABLE")) << forward[0].toStdString();
    EXPECT_TRUE(forward[1].startsWith("CREATE TABLE")) << forward[1].toStdString();
    EXPECT_TRUE(forward[2].contains("FOREIGN KEY")) << forward[2].toStdString();
    EXPECT_TRUE(forward[3].contains("FOREIGN KEY")) << forward[3].toStdString();
}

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
    ASSERT_EQ(indexes->Count(), 3);
    TkvlCompareItem *ixA = FindItem(indexes, QStringLiteral("IX_A"));
    ASSERT_TRUE(ixA && ixA->HasBothObjects());
    EXPECT_EQ(ixA->GetObjects(1)->GetName(), "IX_B");
    EXPECT_EQ(ixA->State, csDifferent);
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
    TMSTable *s2 = n.AddTable(0, QStringLiteral("T"), {"A"});
    TMSTable *t2 = n.AddTable(1, QStringLiteral("T"), {"A"});
    AddIndex(s2, QStringLiteral("IX_1"), {"A"});
    AddIndex(s2, QStringLiteral("IX_2"), {"A"});
    AddIndex(t2, QStringLiteral("IX_T"), {"A"});
    n.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    n.Run();
    TkvlCompareItemsCollection *pairs = n.Root->Collections->GetItems(0)->GetItems(0)->Collections->GetItems(1);
    ASSERT_EQ(pairs->Count(), 2);
    EXPECT_EQ(FindItem(pairs, QStringLiteral("IX_1"))->GetObjects(1), t2->GetIndices()->GetItems(0));
    EXPECT_EQ(FindItem(pairs, QStringLiteral("IX_2"))->State, csSourceOnly);
    EXPECT_TRUE(n.Final(0).join("\n").contains("CREATE NONCLUSTERED INDEX IX_2")) << n.Final(0).join("\n").toStdString();
}

TEST(MsTableItems, TypeChangeSuppressesOnlyThatTablesIndexDrops)
{
    TMsModel m;
    TMSTable *s1 = m.AddTable(0, QStringLiteral("T1"), {"A"});
    TMSTable *t1 = m.AddTable(1, QStringLiteral("T1"), {"A", "B"});
    m.AddTable(0, QStringLiteral("T2"), {"A", "B"});
    TMSTable *t2 = m.AddTable(1, QStringLiteral("T2"), {"A", "B"});
    s1->GetFields()->GetItems(0)->SetFieldType(msftBigInt);
    s1->GetFields()->GetItems(0)->ResetModifications(false);
    // The target's index over the changed column, and an index of the
    // same name on another table; neither exists on the source.
    AddIndex(t1, QStringLiteral("IX_X"), {"A"});
    AddIndex(t2, QStringLiteral("IX_X"), {"B"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    // The index over the changed column is rebuilt by the column's script
    // and drops nothing itself; the one of the same name on T2 is dropped.
    for (const char *name : {"T1", "T2"}) {
        TkvlCompareItem *table = FindItem(m.Root->Collections->GetItems(0), QString::fromLatin1(name));
        ASSERT_TRUE(table && table->Collections);
        TkvlCompareItem *index = FindItem(table->Collections->GetItems(1), QStringLiteral("IX_X"));
        ASSERT_TRUE(index);
        EXPECT_EQ(index->GetScripts(0).Count(), name[1] == '1' ? 0 : 1) << name;
        // Direction 1 creates both.
        EXPECT_EQ(index->GetScripts(1).Count(), 1) << name;
    }
    EXPECT_FALSE(m.Root->IsTypeChangeIndex(1, t1, QStringLiteral("IX_X")));
    EXPECT_TRUE(m.Root->IsTypeChangeIndex(0, t1, QStringLiteral("ix_x")));
    EXPECT_FALSE(m.Root->IsTypeChangeIndex(0, t2, QStringLiteral("IX_X")));
}

TEST(MsTableItems, ColumnOrderRebuildOncePerDirectionAndRun)
{
    TMsModel m;
    m.Options.GetOptionsByType(otFieldList)->FindOption(27)->Compared = true;
    m.AddTable(0, QStringLiteral("T"), {"A", "B", "C"});
    m.AddTable(1, QStringLiteral("T"), {"C", "B", "A"});
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    for (int run = 0; run < 2; ++run) {
        // A second comparison of the same tree.
        if (run == 1) {
            m.Root->CompareAll(nullptr);
            m.Root->BuildScripts();
        }
        for (int direction = 0; direction < 2; ++direction) {
            const QString text = m.Final(direction).join("\n");
            EXPECT_EQ(text.count("must be rebuilt"), 1) << run << direction << text.toStdString();
            EXPECT_TRUE(text.contains(direction == 0 ? "in the order A, B, C" : "in the order C, B, A"))
                << text.toStdString();
        }
    }
}

TEST(MsTableItems, IdentityChangesComeFirst)
{
    TMsModel m;
    TMSTable *s1 = m.AddTable(0, QStringLiteral("T1"), {"Id"});
    m.AddTable(1, QStringLiteral("T1"), {"Id"});
    TMSTable *s2 = m.AddTable(0, QStringLiteral("T2"), {"Id"});
    m.AddTable(1, QStringLiteral("T2"), {"Id"});
    m.AddTable(0, QStringLiteral("T3"), {"Id"});
    for (TMSTable *t : {s1, s2}) {
        t->GetFields()->GetItems(0)->SetIsIdentity(true);
        t->GetFields()->GetItems(0)->ResetModifications(false);
    }
    m.AddTables(TCollectionItemClassOf<TMsTableItem>::Get());
    m.Run();
    const QStringList forward = m.Final(0);
    ASSERT_GE(forward.size(), 3) << forward.join("\n---\n").toStdString();
    // Moved to the front one after the other: the later one ends first.
    EXPECT_TRUE(forward[0].contains("dbo.T2")) << forward.join("\n---\n").toStdString();
    EXPECT_TRUE(forward[1].contains("dbo.T1")) << forward.join("\n---\n").toStdString();
}

TEST(MsCompareBase, IgnoreFileGroupOfANewQueue)
{
    TMsModel m;
    m.Db[0]->Queues->SetLoaded(true);
    m.Db[0]->Queues->SetRefreshLocked(true);
    m.Db[1]->Queues->SetLoaded(true);
    m.Db[1]->Queues->SetRefreshLocked(true);
    for (int side = 0; side < 2; ++side) {
        m.Db[side]->FileGroups->SetLoaded(true);
        m.Db[side]->FileGroups->SetRefreshLocked(true);
    }
    TMSQueue *queue = m.Db[0]->Queues->AddItem();
    queue->SetName(QStringLiteral("OrdersQueue"));
    queue->SetNameSpace(QStringLiteral("dbo"));
    queue->SetFileGroup(QStringLiteral("FG_QUEUE"));
    queue->ResetModifications(false);
    queue->ClearChanges();
    m.Root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otQueueList, m.Db[0]->Queues,
                                       m.Db[1]->Queues);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_TRUE(m.Final(0)[0].contains("FG_QUEUE")) << m.Final(0)[0].toStdString();
    m.Options.SetIgnoreFileGroup(true);
    m.Run();
    ASSERT_EQ(m.Final(0).size(), 1);
    EXPECT_FALSE(m.Final(0)[0].contains("FG_QUEUE")) << m.Final(0)[0].toStdString();
    EXPECT_EQ(queue->GetFileGroup(), "FG_QUEUE");
    EXPECT_EQ(queue->GetChanges(), 0);
    EXPECT_EQ(queue->ModifyList().Count(), 0);
}
