/*
 * Checks how a tree of metadata objects records its changes, hands out scripts and copies itself.
 * MakeLoadedDatabase supplies tables with columns that count as loaded, so what a test does
 * afterwards is a change against that state. Objects keep their changes in a modify list, while
 * collections track added and dropped items, and drops also leave identities with the owner for
 * later use. Further tests cover the assign modes, merging a names load into an existing list,
 * lookup by name and namespace, and the notification sent when an object is destroyed.
 */
#include "MetaModelFixture.h"
#include "metadata/MetaUtils.h"

#include <gtest/gtest.h>

namespace
{

// Turns a modify list into one string of kind:text pairs in recording order, so that a single
// comparison covers the number, order and content of the entries. A creation entry has no text and
// appears as "1:".
QString Entries(const TMetaObject &object)
{
    QStringList parts;
    for (int i = 0; i < object.ModifyList().Count(); ++i)
        parts << QStringLiteral("%1:%2")
                     .arg(object.ModifyList().Item(i).Kind)
                     .arg(object.ModifyList().Item(i).Text);
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(MetaObject, NewOnlyOutsideLoads)
{
    auto database = MakeLoadedDatabase({"Orders"}, {"id"});
    TTestTables *tables = database->TestTables();
    TTestTable *loaded = tables->GetTable(0);
    // Objects made during a load must not look new or modified, or an untouched database would
    // produce scripts.
    EXPECT_FALSE(loaded->IsNew());
    EXPECT_FALSE(loaded->Columns()->GetItem(0)->IsNew());
    EXPECT_EQ(tables->ChangeCount(), 0);
    EXPECT_FALSE(database->IsModified());

    TTestTable *added = tables->AddTable("Items");
    EXPECT_TRUE(added->IsNew());
    EXPECT_EQ(tables->ChangeCount(), 1);
    EXPECT_TRUE(tables->IsChanged());
    // A new object's list accepts only literal SQL besides its creation.
    added->SetName("Items2");
    EXPECT_EQ(Entries(*added), "1:");
    // A collection below a new object is never loaded lazily.
    bool loaded2 = false;
    // The loader only raises a flag; neither a lookup nor an explicit Refresh may call it, because
    // the server holds nothing yet for a table that was just added.
    added->Columns()->Loader = [&](TTestColumns &) { loaded2 = true; };
    EXPECT_EQ(added->Columns()->Find("x"), nullptr);
    added->Columns()->Refresh();
    EXPECT_FALSE(loaded2);
}

TEST(MetaObject, RenameChainsAndRevert)
{
    auto database = MakeLoadedDatabase({"A"});
    TTestTable *table = database->TestTables()->GetTable(0);
    table->SetName("B");
    table->SetName("C");
    // Each entry keeps the name that was given up, so A to B to C leaves A and then B. The former
    // name is the oldest of them, the one the object was loaded with.
    EXPECT_EQ(Entries(*table), "3:A 3:B");
    EXPECT_EQ(table->GetFormerName(), "A");
    EXPECT_TRUE(table->IsRenamed());
    EXPECT_EQ(table->GetFormerIdentifyingInfo()->GetName(), "A");
    EXPECT_EQ(table->GetIdentifyingInfo()->GetName(), "C");

    // Reverting goes back past B to the first name, not one step.
    table->RevertRename();
    EXPECT_EQ(table->GetName(), "A");
    EXPECT_FALSE(table->IsRenamed());
    // The list still finds the object under its old name again.
    EXPECT_EQ(database->TestTables()->Find("A"), table);
    table->CancelChanges();
    EXPECT_FALSE(table->IsModified());

    // A rename through SetIdentity is recorded too; a namespace change
    // remembers the namespace it came from.
    table->SetIdentity("Z", "sales", -1);
    // Only the rename leaves an entry here. NamespaceMovesAndTheirReversal, which first turns on
    // UseSchemas and MoveSchemas, gets an entry for the move as well.
    EXPECT_EQ(Entries(*table), "3:A");
}

TEST(MetaObject, DroppedColumnLeavesItsScriptOnTheTable)
{
    auto database = MakeLoadedDatabase({"Orders"}, {"id", "qty"});
    TTestTable *table = database->TestTables()->GetTable(0);
    TTestColumns *columns = table->Columns();

    // The second argument says that the column is really dropped. The column object leaves the
    // list, so its drop script moves to the table's modify list and its identity, including the
    // owner's name, to the table's dropped identities.
    columns->DeleteItem(1, true);
    EXPECT_TRUE(columns->IsChanged());
    EXPECT_EQ(Entries(*table), "5:DROP qty");
    ASSERT_EQ(table->DroppedIdentities().size(), 1);
    EXPECT_EQ(table->DroppedIdentities()[0]->GetName(), "qty");
    EXPECT_EQ(table->DroppedIdentities()[0]->GetOwnerName(), "Orders");
    EXPECT_TRUE(table->IsModified());

    // A new column deleted as dropped leaves no script, only its identity.
    TTestColumn *fresh = columns->AddColumn("tmp");
    ASSERT_TRUE(fresh->IsNew());
    // DeleteItem works by position, so the index is looked up first; fresh must not be used after
    // this call.
    columns->DeleteItem(columns->IndexOfItem(fresh), true);
    EXPECT_EQ(Entries(*table), "5:DROP qty");
    EXPECT_EQ(table->DroppedIdentities().size(), 2);

    // Not as dropped: nothing is recorded.
    columns->DeleteItem(0, false);
    EXPECT_EQ(Entries(*table), "5:DROP qty");
    EXPECT_THROW(columns->DeleteItem(5, true), EListError);

    // Dropping a table collects its own identity and its columns'.
    auto second = MakeLoadedDatabase({"T"}, {"a", "b"});
    // The identities end up on the database, the table's own first and then its columns in list
    // order.
    second->TestTables()->DeleteItem(0, true);
    QStringList names;
    for (const auto &info : second->DroppedIdentities())
        names << info->GetName();
    EXPECT_EQ(names, (QStringList{"T", "a", "b"}));
}

TEST(MetaObject, ScriptGettersEmptyTheList)
{
    auto database = MakeLoadedDatabase({"T"});
    TTestTable *table = database->TestTables()->GetTable(0);
    EXPECT_EQ(table->GetChangeScript(), "ALTER T");
    EXPECT_FALSE(table->IsModified());
    // The rename makes the table modified again, so the next check proves that GetDropScript
    // emptied the list. The script uses the current name, U.
    table->SetName("U");
    EXPECT_EQ(table->GetDropScript(), "DROP U");
    EXPECT_FALSE(table->IsModified());
    EXPECT_EQ(table->GetCreateScript(), "CREATE U");
    EXPECT_FALSE(table->IsModified());
    table->SetName("V");
    table->ApplyChanges();
    EXPECT_FALSE(table->IsModified());
    // The generating state must not outlast the call that applies the changes.
    EXPECT_FALSE(table->IsGeneratingSQL());
}

TEST(MetaCollection, AssignModes)
{
    auto source = MakeLoadedDatabase({"A", "B"}, {"c"});
    TTestTables *from = source->TestTables();
    // The source gets three kinds of change: A is renamed, New is added and B is dropped. What
    // remains is A2 and New, with a change count of 1; the drop shows in Dropped() instead.
    from->GetTable(0)->SetName("A2");
    from->AddTable("New");
    from->DeleteItem(1, true);
    ASSERT_EQ(from->ChangeCount(), 1);
    ASSERT_TRUE(from->Dropped());

    auto target = MakeLoadedDatabase({});
    TTestTables *to = target->TestTables();
    // A full assign carries over the change state along with the items: the rename entry, the new
    // flag, the dropped flag and the loaded state all arrive in the target.
    to->AssignFull(from);
    EXPECT_EQ(to->AssignMode(), amNone);
    ASSERT_EQ(to->Count(), 2);
    EXPECT_EQ(to->ChangeCount(), 1);
    EXPECT_TRUE(to->Dropped());
    EXPECT_EQ(Entries(*to->GetTable(0)), "3:A");
    EXPECT_EQ(to->GetTable(0)->GetName(), "A2");
    EXPECT_TRUE(to->GetTable(1)->IsNew());
    EXPECT_TRUE(to->IsListLoaded());
    // Sub-collections come along.
    ASSERT_EQ(to->GetTable(0)->Columns()->Count(), 1);
    EXPECT_EQ(to->GetTable(0)->Columns()->GetItem(0)->GetName(), "c");

    // For a reload the items and their current names are copied, but the changes are cleared and
    // both the list and its items count as not loaded, so they can be read afresh.
    to->AssignReload(from);
    EXPECT_EQ(to->ChangeCount(), 0);
    EXPECT_FALSE(to->Dropped());
    EXPECT_FALSE(to->IsListLoaded());
    ASSERT_EQ(to->Count(), 2);
    EXPECT_EQ(to->GetTable(0)->GetName(), "A2");
    EXPECT_FALSE(to->GetTable(0)->IsRefreshed());

    to->AssignIdentities(from);
    EXPECT_EQ(to->ChangeCount(), 0);
    EXPECT_FALSE(to->IsListLoaded());
}

TEST(MetaItemsCollection, FindFromMergesANamesLoad)
{
    auto database = MakeLoadedDatabase({"t0", "t1", "t2", "t3", "t4", "t5", "t6"});
    TTestTables *tables = database->TestTables();
    TTestTable *t5 = tables->GetTable(5);
    TMetaItem *found = nullptr;
    // The loader runs inside RefreshNames and reports t5 at position 2. Items 0 and 1 stay, t2, t3
    // and t4 are passed over and removed, and t5 and t6 move up, which leaves 7 - 3 = 4 items. The
    // existing t5 object is reused, so pointers to it stay valid.
    tables->Loader = [&](TTestTables &self) { found = self.FindFrom(2, "t5", ""); };
    tables->RefreshNames();
    EXPECT_EQ(found, t5);
    ASSERT_EQ(tables->Count(), 4);
    EXPECT_EQ(tables->GetTable(2), t5);
    EXPECT_EQ(tables->GetTable(3)->GetName(), "t6");
    // The skipped items were deleted, not dropped.
    EXPECT_FALSE(tables->Dropped());
    EXPECT_FALSE(database->IsModified());

    // Outside a names load FindFrom always makes a new item.
    TMetaItem *made = tables->FindFrom(0, "t0", "");
    EXPECT_NE(made, tables->GetTable(1));
    EXPECT_EQ(tables->GetTable(0), made);
    EXPECT_EQ(tables->Count(), 5);
    // An index equal to the count appends.
    TMetaItem *atEnd = tables->FindFrom(5, "t9", "");
    EXPECT_EQ(tables->GetTable(5), atEnd);
}

TEST(MetaItemsCollection, FindItemIndexFromUsesHintThenHash)
{
    QStringList names;
    // Zero-padded names make the number in a name equal to its index, so T100 stands at 100.
    for (int i = 0; i < 200; ++i)
        names << QStringLiteral("T%1").arg(i, 3, 10, QLatin1Char('0'));
    auto database = MakeLoadedDatabase(names);
    TTestTables *tables = database->TestTables();
    struct Case {
        const char *name;
        int hint;
        int expected;
    };
    // The hint may be exact, too low, too high, negative or past the end, and the answer has to be
    // the same; a name that is not there gives -1.
    const Case cases[] = {
        {"T100", 100, 100}, {"T100", 60, 100},  {"T100", 105, 100}, {"T100", 40, 100},
        {"T100", -1, 100},  {"T100", 500, 100}, {"T999", 10, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindItemIndexFrom(tables, c.name, QString(), c.hint), c.expected)
            << c.name << " " << c.hint;
}

TEST(MetaItem, NamespaceMovesAndTheirReversal)
{
    auto database = MakeLoadedDatabase({"T"}, {"c"});
    database->SetUseSchemas(true);
    database->MoveSchemas = true;
    database->SetTreeRefreshLocked(true);
    TTestTable *table = database->TestTables()->GetTable(0);
    table->SetNameSpace("dbo");
    // Setting dbo was itself a change; dropping the record makes dbo the starting point for what
    // follows.
    table->ResetModifications(false);
    // Loaded objects start without a remembered namespace.
    table->Refresh();
    EXPECT_TRUE(table->GetFormerNameSpace().isEmpty());

    table->SetNameSpace("sales");
    table->SetName("T2");
    // Both entries carry the name T, because the move was recorded before the rename took place.
    EXPECT_EQ(Entries(*table), "13:T 3:T");
    EXPECT_TRUE(table->IsNameSpaceChanged());
    // Lookup has to follow the new name and the new namespace together.
    EXPECT_EQ(database->TestTables()->Find("T2", "sales"), table);
    const IObjectIdentifyingInfo former = table->GetFormerIdentifyingInfo();
    EXPECT_EQ(former->GetName(), "T");
    EXPECT_EQ(former->GetNameSpace(), "dbo");
    // A column answers its table's namespace and former names.
    const IObjectIdentifyingInfo column = table->Columns()->GetItem(0)->GetFormerIdentifyingInfo();
    EXPECT_EQ(column->GetOwnerName(), "T");
    EXPECT_EQ(column->GetNameSpace(), "dbo");
    EXPECT_EQ(table->Columns()->GetItem(0)->GetIdentifyingInfo()->GetNameSpace(), "sales");
    EXPECT_EQ(database->TestTables()->FindByIdentity(*table->GetIdentifyingInfo()), table);

    // One call takes back the rename and the move, and lookup under the old pair works again.
    table->RevertRename();
    EXPECT_EQ(table->GetName(), "T");
    EXPECT_EQ(table->GetNameSpace(), "dbo");
    EXPECT_EQ(database->TestTables()->Find("T", "dbo"), table);
}

TEST(MetaCollection, AssigningItselfLosesNothing)
{
    auto database = MakeLoadedDatabase({"A", "B"}, {"c"});
    TTestTables *tables = database->TestTables();
    using Assigner = std::function<void(TTestTables *)>;
    // An assign that emptied its target before copying would destroy its own source here. The
    // assigners run one after another on the same collection, so each one starts from what the
    // previous one left.
    const std::vector<Assigner> assigners = {
        [](TTestTables *t) { t->Assign(t); },          [](TTestTables *t) { t->AssignFull(t); },
        [](TTestTables *t) { t->AssignStructure(t); }, [](TTestTables *t) { t->AssignReload(t); },
        [](TTestTables *t) { t->AssignItems(t); },
    };
    for (const Assigner &assign : assigners) {
        assign(tables);
        ASSERT_EQ(tables->Count(), 2);
        EXPECT_EQ(tables->GetTable(1)->GetName(), "B");
        EXPECT_EQ(tables->GetTable(1)->Columns()->Count(), 1);
    }
    // An object assigned from itself keeps its sub-collections.
    TTestTable *table = tables->GetTable(0);
    table->AssignFull(*table);
    table->AssignStructure(*table);
    table->Assign(table);
    ASSERT_EQ(table->Columns()->Count(), 1);
    EXPECT_EQ(table->Columns()->GetItem(0)->GetName(), "c");
}

TEST(MetaObject, DestroyNotificationHasSeveralSubscribers)
{
    auto database = MakeLoadedDatabase({QStringLiteral("T1"), QStringLiteral("T2")});
    TTestTables *tables = database->TestTables();
    TMetaObject *t1 = tables->GetTable(0);
    QStringList calls;
    quint32 second = 0;
    // The handler captures second by reference because the id is assigned only by the next
    // subscription.
    t1->OnDestroy.Subscribe([&](TMetaObject *o) {
        calls << QStringLiteral("a:") + o->GetName();
        t1->OnDestroy.Unsubscribe(second); // a handler may remove another one
    });
    second = t1->OnDestroy.Subscribe([&](TMetaObject *) { calls << QStringLiteral("b"); });
    const quint32 third = t1->OnDestroy.Subscribe([&](TMetaObject *) { calls << QStringLiteral("c"); });
    t1->OnDestroy.Subscribe([&](TMetaObject *) { calls << QStringLiteral("d"); });
    t1->OnDestroy.Unsubscribe(third);
    t1->OnDestroy.Unsubscribe(9999);
    EXPECT_EQ(t1->OnDestroy.Count(), 3);
    tables->DeleteItem(0, false);
    // The first handler removes b while the notification is under way, so b is not called, yet d
    // after it still is. c was removed beforehand, and the unknown id 9999 had no effect. The
    // object's name can still be read in the handler.
    EXPECT_EQ(calls, (QStringList{"a:T1", "d"}));

    // Freed with the database, without BeforeDestroy, an object still tells.
    bool told = false;
    // T1 is gone, so index 0 is now T2.
    tables->GetTable(0)->OnDestroy.Subscribe([&](TMetaObject *) { told = true; });
    database.reset();
    EXPECT_TRUE(told);
}
