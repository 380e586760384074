#include "CompareModelFixture.h"
#include "CompareTestSupport.h"

#include "compare/HashedList.h"
#include "compare/IndexSet.h"

#include <random>
#include <set>

namespace
{

TEST(HashedList, SwapRemovalAndLookups)
{
    int values[10];
    THashedList list(4);
    for (int &v : values)
        EXPECT_EQ(list.Add(&v), int(&v - values));
    // Without duplicates a known pointer answers its index and null is refused.
    EXPECT_EQ(list.Add(&values[3]), 3);
    EXPECT_EQ(list.Add(nullptr), -1);
    EXPECT_EQ(list.GetCount(), 10);

    list.Delete(5);
    EXPECT_EQ(list.GetCount(), 9);
    EXPECT_EQ(list.GetItems(5), &values[9]);
    EXPECT_EQ(list.IndexOf(&values[9]), 5);
    EXPECT_EQ(list.IndexOf(&values[5]), -1);
    // The last index of a longer list removes only that entry.
    list.Delete(8);
    EXPECT_EQ(list.GetCount(), 8);
    EXPECT_EQ(list.IndexOf(&values[0]), 0);
    EXPECT_EQ(list.IndexOf(&values[9]), 5);
    try {
        list.Delete(list.GetCount());
        FAIL() << "no error";
    } catch (const EHashedListError &e) {
        EXPECT_EQ(e.Message(), "Index out of bounds");
    }
    EXPECT_THROW(list.Delete(-1), EHashedListError);

    THashedList dups;
    dups.AllowDuplicates = true;
    dups.Add(&values[0]);
    dups.Add(nullptr);
    dups.Add(&values[0]);
    dups.Add(&values[1]);
    EXPECT_EQ(dups.GetCount(), 4);
    EXPECT_EQ(dups.IndexOf(&values[0]), 0);
    EXPECT_EQ(dups.IndexOf(&values[0], 1), 2);
    EXPECT_EQ(dups.IndexOf(&values[0], 3), -1);
    EXPECT_EQ(dups.IndexOf(nullptr), -1);
    dups.Delete(0); // values[1] moves to 0; the other values[0] stays at 2
    EXPECT_EQ(dups.IndexOf(&values[1]), 0);
    EXPECT_EQ(dups.IndexOf(&values[0]), 2);
    THashedList copy;
    copy.Assign(dups);
    EXPECT_EQ(copy.IndexOf(&values[0]), 2);
    dups.Delete(0);
    dups.Delete(0);
    dups.Delete(0);
    EXPECT_EQ(dups.GetCount(), 0);
    EXPECT_EQ(copy.GetCount(), 3);
}

// A list whose index is built by its first lookup, after adds and
// swap-removals, answers as one looked up after every step: the chains keep
// the order of the adds. Duplicates and nulls, with and without.
TEST(HashedList, IndexBuiltLateAnswersAsOneBuiltEarly)
{
    int values[12];
    for (const bool duplicates : {true, false}) {
        SCOPED_TRACE(duplicates);
        std::mt19937 draw{duplicates ? 7u : 11u};
        for (int round = 0; round < 50; ++round) {
            THashedList early, late;
            early.AllowDuplicates = late.AllowDuplicates = duplicates;
            const int steps = int(draw() % 40);
            for (int step = 0; step < steps; ++step) {
                if (early.Count() > 0 && draw() % 3 == 0) {
                    const int at = int(draw() % unsigned(early.Count()));
                    early.Delete(at);
                    late.Delete(at);
                } else {
                    const unsigned pick = draw() % 13;
                    const void *pointer = pick == 12 ? nullptr : &values[pick];
                    ASSERT_EQ(late.Add(pointer), early.Add(pointer));
                }
                early.IndexOf(&values[0]);
            }
            ASSERT_EQ(late.Count(), early.Count());
            for (int i = 0; i < early.Count(); ++i)
                ASSERT_EQ(late.GetItems(i), early.GetItems(i));
            THashedList copy;
            copy.Assign(late);
            for (int v = 0; v < 12; ++v)
                for (int start = -1; start <= early.Count(); ++start) {
                    ASSERT_EQ(late.IndexOf(&values[v], start), early.IndexOf(&values[v], start))
                        << "value " << v << " from " << start;
                    ASSERT_EQ(copy.IndexOf(&values[v], start), early.IndexOf(&values[v], start));
                }
        }
    }
}

// The smallest member after every insertion and erasure, against a sorted
// set, for sizes that take one, two and three levels.
TEST(IndexSet, SmallestMemberFollowsInsertionsAndErasures)
{
    for (const int size : {1, 64, 65, 4096, 4097, 300000}) {
        SCOPED_TRACE(size);
        TIndexSet set;
        set.Reset(size);
        EXPECT_EQ(set.First(), -1);
        std::set<int> reference;
        std::mt19937 draw{unsigned(size)};
        for (int step = 0; step < 20000; ++step) {
            const int index = int(draw() % unsigned(size));
            if (draw() % 3 == 0 && !reference.empty()) {
                // Erase the smallest now and then, so that the answer moves up.
                const int erased = draw() % 2 ? *reference.begin() : index;
                set.Erase(erased);
                reference.erase(erased);
            } else {
                set.Insert(index);
                reference.insert(index);
            }
            ASSERT_EQ(set.First(), reference.empty() ? -1 : *reference.begin()) << "step " << step;
        }
        set.Reset(size);
        EXPECT_EQ(set.First(), -1);
    }
}

TCmpRow View(const char *name, const char *definition = "a")
{
    TCmpRow row;
    row.nameSpace = QStringLiteral("dbo");
    row.name = QString::fromLatin1(name);
    row.definition = QString::fromLatin1(definition);
    return row;
}

class Ordering : public ::testing::Test
{
protected:
    void SetUp() override
    {
        options.SetDefaults();
        source = MakeCmpDatabase(QStringLiteral("src"));
        target = MakeCmpDatabase(QStringLiteral("tgt"));
        root = NewDatabaseItem<TCmpRoot>(source.get(), &options, target.get());
    }

    TMetaObject *SourceView(const char *name)
    {
        return source->Views()->FindObject(QString::fromLatin1(name));
    }
    TMetaObject *TargetView(const char *name)
    {
        return target->Views()->FindObject(QString::fromLatin1(name));
    }
    TMetaObject *SourceTable(const char *name)
    {
        return source->TablesList()->FindObject(QString::fromLatin1(name));
    }
    TMetaObject *TargetTable(const char *name)
    {
        return target->TablesList()->FindObject(QString::fromLatin1(name));
    }

    // The names of the ordered items of a direction.
    QStringList Order(TkvlDepsCalculator &calculator, int direction)
    {
        QStringList names;
        TkvlSortedItems &sorted = calculator.GetSortedItems(direction);
        for (int i = 0; i < sorted.Count(); ++i) {
            TkvlCompareItem *item = sorted.GetItems(i);
            names << (item->GetObjects(0) ? item->GetObjects(0) : item->GetObjects(1))->GetName();
        }
        return names;
    }

    bool HasNote(TkvlCompareItem *item, int direction)
    {
        const TkvlItemScriptList &list = item->GetScripts(direction);
        return list.Count() > 0 &&
               list.GetItems(0)->Text.startsWith(QLatin1String("-- !!! The object has a circular"));
    }

    TkvlCompareItem *ItemOf(TkvlCompareItemsCollection *c, const char *name)
    {
        for (int i = 0; i < c->Count(); ++i) {
            TkvlCompareItem *item = c->GetItems(i);
            TMetaObject *o = item->GetObjects(0) ? item->GetObjects(0) : item->GetObjects(1);
            if (o->GetName() == QLatin1String(name))
                return item;
        }
        return nullptr;
    }

    TCaptionsInstalled captions;
    TCmpOptions options;
    TMetaObjectPtr<TCmpDatabase> source;
    TMetaObjectPtr<TCmpDatabase> target;
    std::unique_ptr<TCmpRoot> root;
};

TEST_F(Ordering, RingOfCreatedViewsBreaksAtTheFirstWithANote)
{
    source->Views()->Rows = {View("v1"), View("v2"), View("v3"), View("v4")};
    target->Views()->Rows = {View("v4")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    // v1 -> v3 -> v2 -> v1 in the source; v4 is identical and free.
    root->Edges[0] = {{SourceView("v1"), SourceView("v3")},
                      {SourceView("v3"), SourceView("v2")},
                      {SourceView("v2"), SourceView("v1")}};
    TCmpDeps calculator(root.get(), root->Edges);
    calculator.CalculateAll();
    // v4 has no scripts and is released as ready: not output.
    EXPECT_EQ(Order(calculator, 0), (QStringList{"v1", "v2", "v3"}));
    EXPECT_TRUE(HasNote(ItemOf(root->Views(), "v1"), 0));
    EXPECT_FALSE(HasNote(ItemOf(root->Views(), "v2"), 0));
    // In direction 1 the views are dropped from the source: the same ring.
    EXPECT_EQ(Order(calculator, 1), (QStringList{"v1", "v2", "v3"}));
    EXPECT_TRUE(HasNote(ItemOf(root->Views(), "v1"), 1));
    // Ordering again keeps one note.
    calculator.CalculateAll();
    EXPECT_EQ(ItemOf(root->Views(), "v1")->GetScripts(0).Count(), 2);
}

TEST_F(Ordering, BreakerPreferenceAndNoteOnlyOnCreateOrDrop)
{
    // v1 created, v2 altered, v3 identical: the identical one breaks the ring.
    source->Views()->Rows = {View("v1"), View("v2", "new"), View("v3")};
    target->Views()->Rows = {View("v2", "old"), View("v3")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    root->Edges[0] = {{SourceView("v1"), SourceView("v2")},
                      {SourceView("v2"), SourceView("v3")},
                      {SourceView("v3"), SourceView("v1")}};
    TCmpDeps calculator(root.get(), root->Edges);
    calculator.CalculateAll();
    // The breaker is output even without scripts.
    EXPECT_EQ(Order(calculator, 0), (QStringList{"v3", "v2", "v1"}));
    for (const char *name : {"v1", "v2", "v3"})
        EXPECT_FALSE(HasNote(ItemOf(root->Views(), name), 0)) << name;

    // Without an item free of scripts the first change breaks the ring, without a note.
    target->Views()->Rows = {View("v2", "old"), View("v3", "other")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    root->Edges[0] = {{SourceView("v1"), SourceView("v2")},
                      {SourceView("v2"), SourceView("v3")},
                      {SourceView("v3"), SourceView("v1")}};
    TCmpDeps second(root.get(), root->Edges);
    second.CalculateAll();
    EXPECT_EQ(Order(second, 0), (QStringList{"v2", "v1", "v3"}));
    EXPECT_FALSE(HasNote(ItemOf(root->Views(), "v2"), 0));
}

TEST_F(Ordering, ForeignKeyCycleOfDroppedTables)
{
    TCmpRow a, b;
    a.nameSpace = b.nameSpace = QStringLiteral("dbo");
    a.name = QStringLiteral("Orders");
    b.name = QStringLiteral("Customers");
    target->TablesList()->Rows = {a, b};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    // In the target each table refers to the other.
    root->Edges[1] = {{TargetTable("Orders"), TargetTable("Customers")},
                      {TargetTable("Customers"), TargetTable("Orders")}};
    TCmpDeps calculator(root.get(), root->Edges);
    calculator.CalculateAll();
    EXPECT_EQ(Order(calculator, 0), (QStringList{"Orders", "Customers"}));
    EXPECT_TRUE(HasNote(ItemOf(root->Tables(), "Orders"), 0));
    // Direction 1 creates them in the source, ordered by the target's edges.
    EXPECT_EQ(Order(calculator, 1), (QStringList{"Orders", "Customers"}));
    EXPECT_TRUE(HasNote(ItemOf(root->Tables(), "Orders"), 1));
}

// Columns stand for their table in the edges.
class TColumnsAsTablesDeps : public TCmpDeps
{
public:
    using TCmpDeps::TCmpDeps;
    TMetaObject *MapObject(TMetaObject *object) override
    {
        TMetaObject *owner = object ? object->GetOwner() : nullptr;
        return dynamic_cast<TCmpTable *>(owner) ? owner : object;
    }
};

TEST_F(Ordering, PartDroppedFromAChangedTableWaitsOnlyForItsTablesEdges)
{
    // In the target T refers to another table. Direction 0 drops T's column
    // c, which follows the target's edges as T; T itself follows the
    // source's, where it depends on nothing. Releasing the other table frees
    // the column, whether T went out before (U sorts after T) or waits in
    // the ready list (S sorts before it): no cycle, no note.
    for (const char *other : {"U", "S"}) {
        SCOPED_TRACE(other);
        TCmpRow t, u;
        t.nameSpace = u.nameSpace = QStringLiteral("dbo");
        t.name = QStringLiteral("T");
        u.name = QString::fromLatin1(other);
        TCmpRow withColumn = t;
        withColumn.columns = QStringList{QStringLiteral("c:int")};
        const bool otherFirst = u.name < t.name;
        source->TablesList()->Rows = otherFirst ? std::vector<TCmpRow>{u, t} : std::vector<TCmpRow>{t, u};
        target->TablesList()->Rows =
            otherFirst ? std::vector<TCmpRow>{u, withColumn} : std::vector<TCmpRow>{withColumn, u};
        root->Analyze(nullptr);
        root->CompareAll(nullptr);
        TkvlCompareItem *table = ItemOf(root->Tables(), "T");
        ASSERT_TRUE(table && table->Collections && table->Collections->GetCount() > 0);
        TkvlCompareItem *column = ItemOf(table->Collections->GetItems(0), "c");
        ASSERT_TRUE(column);
        ASSERT_GT(column->GetScripts(0).Count(), 0);
        root->Edges[1] = {{TargetTable("T"), TargetTable(other)}};
        TColumnsAsTablesDeps calculator(root.get(), root->Edges);
        calculator.CalculateAll();
        const QStringList order = Order(calculator, 0);
        EXPECT_EQ(order.count(QStringLiteral("c")), 1) << order.join(',').toStdString();
        for (int i = 0; i < column->GetScripts(0).Count(); ++i)
            EXPECT_FALSE(column->GetScripts(0).GetItems(i)->Text.contains(QLatin1String("circular")));
    }
}

TEST_F(Ordering, EdgesToObjectsThatAreNotComparedAreDropped)
{
    source->Views()->Rows = {View("v1"), View("v2")};
    TCmpRow t;
    t.nameSpace = QStringLiteral("dbo");
    t.name = QStringLiteral("T");
    source->TablesList()->Rows = {t};
    source->TablesList()->Refresh(); // loaded, but tables are not compared
    TkvlObjectTypeSet views{otViewList};
    root->Analyze(&views);
    root->CompareAll(nullptr);
    ASSERT_EQ(root->Tables()->Count(), 0);
    // v1 depends on the table (not compared) and on v2.
    root->Edges[0] = {{SourceView("v1"), SourceTable("T")}, {SourceView("v1"), SourceView("v2")}};
    TCmpDeps calculator(root.get(), root->Edges);
    calculator.CalculateAll();
    EXPECT_EQ(Order(calculator, 0), (QStringList{"v2", "v1"}));
    EXPECT_FALSE(HasNote(ItemOf(root->Views(), "v1"), 0));
}

TEST_F(Ordering, EmissionByStageAndOrderCode)
{
    source->Views()->Rows = {View("a"), View("b"), View("c")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    TkvlCompareItem *a = ItemOf(root->Views(), "a");
    TkvlCompareItem *b = ItemOf(root->Views(), "b");
    TkvlCompareItem *c = ItemOf(root->Views(), "c");
    for (TkvlCompareItem *item : {a, b, c})
        item->GetScripts(0).Clear();
    // c depends on b, b on a.
    root->Edges[0] = {{SourceView("c"), SourceView("b")}, {SourceView("b"), SourceView("a")}};
    a->GetScripts(0).AddScript(QStringLiteral("\r\na body\r\n"), skCreate, 1, 0);
    a->GetScripts(0).AddScript(QStringLiteral("a first"), skCreate, 0, 0);
    a->GetScripts(0).AddScript(QStringLiteral("a order 11"), skCreate, 1, 11);
    b->GetScripts(0).AddScript(QStringLiteral("b last"), skCreate, 2, 0);
    b->GetScripts(0).AddScript(QStringLiteral("b order 11"), skCreate, 1, 11);
    b->GetScripts(0).AddScript(QStringLiteral("b order 13"), skCreate, 1, 13);
    c->GetScripts(0).AddScript(QStringLiteral("c body"), skCreate, 1, 0);
    c->GetScripts(0).AddScript(QStringLiteral("c first"), skCreate, 0, 0);
    c->GetScripts(0).AddScript(QStringLiteral("c stage 9"), skCreate, 9, 0);
    root->GetScripts(0).AddScript(QStringLiteral("ALTER DATABASE x"), skChange, 1, 0);
    // The sort does not care for the orders given; it follows the edges.
    root->BuildScripts();
    EXPECT_EQ(FinalTexts(root.get(), 0),
              (QStringList{"a first", "c first", "ALTER DATABASE x", "a body", "c body", "b order 13",
                           "b order 11", "a order 11", "b last"}));

    // Emitting again gives the same list; nothing is emitted twice.
    root->BuildScripts();
    EXPECT_EQ(FinalTexts(root.get(), 0).size(), 9);

    // Without dependency ordering: the root's scripts, then item by item.
    options.SetUseDependency(false);
    root->BuildScripts();
    EXPECT_EQ(FinalTexts(root.get(), 0),
              (QStringList{"ALTER DATABASE x", "a body", "a first", "a order 11", "b last", "b order 11",
                           "b order 13", "c body", "c first", "c stage 9"}));
}

TEST_F(Ordering, AnalyzeReloadsOnlyTheGivenTypesAndStopsWhenCancelled)
{
    source->Views()->Rows = {View("v1")};
    TCmpRow t;
    t.nameSpace = QStringLiteral("dbo");
    t.name = QStringLiteral("T");
    source->TablesList()->Rows = {t};
    QStringList messages;
    root->Analyze(nullptr, [&](const QString &m) { messages << m; });
    EXPECT_EQ(messages, (QStringList{"Analyzing objects: Views... ", "Analyzing objects: Tables... "}));
    EXPECT_EQ(root->AfterAnalyzeCalls, 1);
    ASSERT_EQ(root->Views()->Count(), 1);
    TkvlCompareItem *view = root->Views()->GetItems(0);

    // Only tables: the views stay as they were; a disabled type is cleared.
    TkvlObjectTypeSet tables{otTableList};
    root->Analyze(&tables);
    EXPECT_EQ(root->Views()->GetItems(0), view);
    EXPECT_EQ(root->Tables()->Count(), 1);
    options.GetOptionsByType(otViewList)->SetEnabled(false);
    root->Analyze(&tables);
    EXPECT_EQ(root->Views()->Count(), 0);
    EXPECT_EQ(root->Views()->LoadState, 2);
    options.GetOptionsByType(otViewList)->SetEnabled(true);

    // Cancelled while the views load: the tables are not reloaded, no AfterAnalyze.
    TCmpRow t2 = t;
    t2.name = QStringLiteral("T2");
    source->TablesList()->Rows.push_back(t2);
    TkvlCompareItem *table = root->Tables()->GetItems(0);
    root->OnLoadProgress = [&](TkvlCompareItemsCollection *, int, int) { root->Cancelled = true; };
    root->Analyze(nullptr);
    EXPECT_EQ(root->AfterAnalyzeCalls, 3);
    EXPECT_EQ(root->Views()->Count(), 0);
    EXPECT_EQ(root->Views()->LoadState, 0);
    ASSERT_EQ(root->Tables()->Count(), 1);
    EXPECT_EQ(root->Tables()->GetItems(0), table);
    // A cancelled comparison does nothing.
    root->CompareAll(nullptr);
    EXPECT_EQ(table->State, csNotClassified);
}

// A pair both directions find equal is compared once a run; a pair that
// differs is compared in each direction, and a later run looks afresh.
TEST_F(Ordering, EachComparisonRunLooksAtEveryPairAfresh)
{
    source->Views()->Rows = {View("same"), View("diff", "new")};
    target->Views()->Rows = {View("same"), View("diff", "old")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    TkvlCompareItem *same = ItemOf(root->Views(), "same");
    TkvlCompareItem *diff = ItemOf(root->Views(), "diff");
    EXPECT_EQ(same->State, csIdentical);
    EXPECT_EQ(diff->State, csDifferent);
    for (int direction = 0; direction < 2; ++direction) {
        EXPECT_TRUE(ScriptLines(same, direction).isEmpty()) << direction;
        EXPECT_EQ(ScriptLines(diff, direction).size(), 1) << direction;
    }
    EXPECT_EQ(diff->DifferentProperties, TkvlPropertiesList{37});

    // The target's view changes after the run: the next run compares it
    // in both directions, not from what the last run found.
    auto *view = dynamic_cast<TCmpObject *>(TargetView("same"));
    ASSERT_TRUE(view);
    view->SetDefinition(QStringLiteral("changed"));
    view->ResetModifications(false);
    root->CompareAll(nullptr);
    EXPECT_EQ(same->State, csDifferent);
    EXPECT_EQ(same->DifferentProperties, TkvlPropertiesList{37});
    for (int direction = 0; direction < 2; ++direction)
        EXPECT_EQ(ScriptLines(same, direction).size(), 1) << direction;
    EXPECT_EQ(view->Definition(), "changed");
}

TEST_F(Ordering, DatabasePropertiesOnlyAlter)
{
    source->SetComment(QStringLiteral("new"));
    target->SetComment(QStringLiteral("old"));
    source->ResetModifications(false);
    target->ResetModifications(false);
    root->Analyze(nullptr);
    QList<TkvlObjectType> progress;
    root->OnCompareProgress = [&](TkvlObjectType type) { progress << type; };
    root->CompareAll(nullptr);
    EXPECT_TRUE(progress.isEmpty()); // both collections are empty: every item excluded
    EXPECT_EQ(root->State, csDifferent);
    EXPECT_EQ(root->DifferentProperties, TkvlPropertiesList{1});
    EXPECT_EQ(ScriptLines(root.get(), 0), QStringList{"1/1/0:ALTER DATABASE tgt SET COMMENT 'new'"});
    EXPECT_EQ(ScriptLines(root.get(), 1), QStringList{"1/1/0:ALTER DATABASE src SET COMMENT 'old'"});
    EXPECT_EQ(target->GetComment(), "old");
    EXPECT_EQ(source->GetComment(), "new");
    EXPECT_TRUE(target->ModifyList().IsEmpty());

    // Comparing again replaces the root's scripts instead of adding to them.
    root->CompareAll(nullptr);
    EXPECT_EQ(ScriptLines(root.get(), 0).size(), 1);
    options.SetUseDependency(false);
    root->BuildScripts();
    EXPECT_EQ(FinalTexts(root.get(), 0), QStringList{"ALTER DATABASE tgt SET COMMENT 'new'"});

    // An excluded root keeps its scripts as they were.
    root->SetExcluded(true);
    target->SetComment(QStringLiteral("new"));
    target->ResetModifications(false);
    root->CompareAll(nullptr);
    EXPECT_EQ(ScriptLines(root.get(), 0).size(), 1);
}

TEST_F(Ordering, CountsAndCaptionsOfTheRoot)
{
    source->Views()->Rows = {View("a"), View("b", "x")};
    target->Views()->Rows = {View("b", "y"), View("c")};
    root->Analyze(nullptr);
    root->CompareAll(nullptr);
    EXPECT_EQ(root->GetSourceOnlyCount(), 1);
    EXPECT_EQ(root->GetTargetOnlyCount(), 1);
    EXPECT_EQ(root->GetDifferentCount(), 1);
    EXPECT_EQ(root->GetIdenticalCount(), 0);
    EXPECT_EQ(root->GetCountByState(9), 0);
    EXPECT_EQ(root->CountItemsByState(QStringLiteral("dbo"), csNotClassified, true), 3);
    EXPECT_EQ(root->GetObjectCount(), 3);
    EXPECT_EQ(root->GetSideCaption(0), "src");
    options.SetSourceSchema(QStringLiteral("dev"));
    options.SetTargetSchema(QStringLiteral("prod"));
    EXPECT_EQ(root->GetSideCaptionWithSchema(1), "tgt.prod");
    TkvlSortedItems items;
    CollectItems(root->Collections.get(), items, false, nullptr);
    EXPECT_EQ(root->FindSortedItem(items, TargetView("c")), ItemOf(root->Views(), "c"));
    EXPECT_EQ(root->FindSortedItem(items, SourceView("a")), ItemOf(root->Views(), "a"));
    EXPECT_EQ(root->GetQualifiedName(SourceView("a")), "dbo.a");
}

} // namespace
