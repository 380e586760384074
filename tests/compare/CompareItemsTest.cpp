/*
 * Checks how two small in-memory databases are paired, classified and scripted by the compare item
 * tree. The fixture tests fill Rows on the source and target collections and set options; Load
 * then reads the rows into objects and pairs them into items, and Classify or ClassifyCompareItems
 * sets states and counters and makes the scripts that ScriptLines turns into comparable text. Side
 * 0 is the source and side 1 the target; direction 0 scripts changes to the target, direction 1
 * changes to the source. Rows and filters have to be in place before Load, while script switches
 * act at classification.
 */
#include "CompareModelFixture.h"
#include "CompareTestSupport.h"

#include "metadata/BaseMetaTypes.h"

namespace
{

// Arguments are read as Latin-1. The system flag and the columns keep the defaults of the row
// type, so callers that need them set them on the result.
TCmpRow Row(const char *nameSpace, const char *name, const char *definition, int size = 0, const char *comment = "")
{
    TCmpRow row;
    row.nameSpace = QString::fromLatin1(nameSpace);
    row.name = QString::fromLatin1(name);
    row.definition = QString::fromLatin1(definition);
    row.size = size;
    row.comment = QString::fromLatin1(comment);
    return row;
}

// Columns are given as name:definition, such as Total:money, and are split later by LoadItems. The
// table's own definition stays empty and is not among the properties registered for tables.
TCmpRow TableRow(const char *nameSpace, const char *name, QStringList columns)
{
    TCmpRow row = Row(nameSpace, name, "");
    row.columns = std::move(columns);
    return row;
}

// Gives each test two empty databases and a root over them. SetUp loads nothing, so a test can
// still change options, rows and callbacks before its first Load.
class CompareItems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One test switches the engine code to 0 and leaves it there, so the code is set again
        // before each test.
        SetEngineCode(3);
        options.SetDefaults();
        source = MakeCmpDatabase(QStringLiteral("src"));
        target = MakeCmpDatabase(QStringLiteral("tgt"));
        // The root works on plain pointers to the options and to both databases; it owns none of
        // them.
        root = NewDatabaseItem<TCmpRoot>(source.get(), &options, target.get());
    }
    void TearDown() override
    {
        // The hook is global and may hold references to locals of the test body. Clearing it here
        // also covers a test that ended early, before it could clear the hook itself.
        g_modelSetterHook = nullptr;
        root.reset();
    }

    // Six views per side: identical, different, source only, target only,
    // differing only in a compare-only property, and excluded by name.
    void LoadSixViews()
    {
        // The comments of v_comment differ only in CRLF against LF, which has to compare as equal.
        // The bodies of v_excl differ, so a failed exclusion would show up as one more different
        // item.
        source->Views()->Rows = {Row("dbo", "v_same", "a"),       Row("dbo", "v_diff", "new body"),
                                 Row("dbo", "v_src", "only here"), Row("dbo", "v_size", "s", 10),
                                 Row("dbo", "v_excl", "x"),        Row("dbo", "v_comment", "c", 0, "line1\r\nline2")};
        target->Views()->Rows = {Row("dbo", "v_same", "a"),  Row("dbo", "v_diff", "old body"),
                                 Row("dbo", "v_tgt", "there"), Row("dbo", "v_size", "s", 20),
                                 Row("dbo", "v_excl", "y"),    Row("dbo", "v_comment", "c", 0, "line1\nline2")};
        // Excluded names are applied while loading, so they are set before the Load below.
        options.GetOptionsByType(otViewList)->ExcludedNames = {QStringLiteral("v_excl")};
        root->Views()->Load();
    }

    // An item is known by its source object's name, or by the target's when there is no source
    // object. A pair with two different names is therefore found under the source name only. Items
    // whose objects are both gone are skipped, and the first match wins.
    TkvlCompareItem *Find(TkvlCompareItemsCollection *c, const char *name)
    {
        for (int i = 0; i < c->Count(); ++i) {
            TkvlCompareItem *item = c->GetItems(i);
            TMetaObject *o = item->GetObjects(0) ? item->GetObjects(0) : item->GetObjects(1);
            if (o && o->GetName() == QLatin1String(name))
                return item;
        }
        return nullptr;
    }

    // Members are destroyed in reverse order: the root first, then the databases, then the
    // options. Keep root last, so that it goes before what it points to.
    TCaptionsInstalled captions;
    TCmpOptions options;
    TMetaObjectPtr<TCmpDatabase> source;
    TMetaObjectPtr<TCmpDatabase> target;
    std::unique_ptr<TCmpRoot> root;
};

TEST_F(CompareItems, SixObjectsGiveStatesCountersAndScriptsInBothDirections)
{
    LoadSixViews();
    TkvlCompareItemsCollection *views = root->Views();
    EXPECT_EQ(views->LoadState, 0);
    // Four names pair up (v_same, v_diff, v_size, v_comment), and v_src and v_tgt stand alone,
    // which makes six.
    ASSERT_EQ(views->Count(), 6); // v_excl is gone from both sides
    EXPECT_EQ(Find(views, "v_excl"), nullptr);
    // Exclusion removes the object from the model collection as well, not just from the list of
    // items.
    EXPECT_EQ(source->Views()->FindObject(QStringLiteral("v_excl")), nullptr);

    // Classify handles both directions in one call, so the scripts for 0 and 1 can both be read
    // below.
    views->Classify();
    // Counters are those of the last direction; states do not depend on it.
    EXPECT_EQ(views->IdenticalCount, 2);
    // v_diff and v_size are the different ones, v_same and v_comment the identical ones. Together
    // with the two one-sided views they add up to the total of 6.
    EXPECT_EQ(views->DifferentCount, 2);
    EXPECT_EQ(views->SourceOnlyCount, 1);
    EXPECT_EQ(views->TargetOnlyCount, 1);
    EXPECT_EQ(views->GetSummaryText(), "total: 6, different: 2, source: 1, target: 1, equal: 2");

    // Script lines read kind/stage/order:text. In this table drops are kind 2 in stage 0, alters
    // kind 1 in stage 1 and creates kind 0 in stage 2. The alter text names the property and not
    // its value, so it is the same in both directions.
    struct TExpect {
        const char *name;
        quint8 state;
        TkvlPropertiesList ids;
        QStringList direction0;
        QStringList direction1;
    } expected[] = {
        {"v_same", csIdentical, {}, {}, {}},
        {"v_comment", csIdentical, {}, {}, {}},
        {"v_diff",
         csDifferent,
         {37},
         {"1/1/13:ALTER dbo.v_diff SET Definition"},
         {"1/1/13:ALTER dbo.v_diff SET Definition"}},
        {"v_src", csSourceOnly, {}, {"0/2/11:CREATE dbo.v_src AS only here"}, {"2/0/12:DROP dbo.v_src"}},
        {"v_tgt", csTargetOnly, {}, {"2/0/12:DROP dbo.v_tgt"}, {"0/2/11:CREATE dbo.v_tgt AS there"}},
        // Only a compare-only property differs: reported, never scripted.
        {"v_size", csDifferent, {10}, {}, {}},
    };
    for (const TExpect &e : expected) {
        SCOPED_TRACE(e.name);
        TkvlCompareItem *item = Find(views, e.name);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->State, e.state);
        EXPECT_EQ(item->DifferentProperties, e.ids);
        EXPECT_EQ(ScriptLines(item, 0), e.direction0);
        EXPECT_EQ(ScriptLines(item, 1), e.direction1);
    }

    // The targets of both directions keep their own values and nothing recorded.
    auto *srcDiff = source->Views()->FindObject(QStringLiteral("v_diff"));
    // An alter script is made by copying values into the real object through its setters, reading
    // its SQL and putting the old values back. A leftover value or modification here would leak
    // into the next script made from the same object.
    auto *tgtDiff = target->Views()->FindObject(QStringLiteral("v_diff"));
    EXPECT_EQ(srcDiff->Definition(), "new body");
    EXPECT_EQ(tgtDiff->Definition(), "old body");
    EXPECT_TRUE(srcDiff->ModifyList().IsEmpty());
    EXPECT_TRUE(tgtDiff->ModifyList().IsEmpty());
    // The source has 10. Copying a compare-only property into the target would show here even
    // though no script mentions it.
    EXPECT_EQ(target->Views()->FindObject(QStringLiteral("v_size"))->Size(), 20);
    // The temporary copies made for CREATE texts left the collections again.
    EXPECT_EQ(target->Views()->Count(), 5);
    // Six rows were read on each side and v_excl was removed, which leaves five.
    EXPECT_EQ(source->Views()->Count(), 5);

    TkvlCompareItem *diff = Find(views, "v_diff");
    EXPECT_EQ(diff->GetSyncAction(0), saAlter);
    // The action depends on the direction: v_src is missing in the target, so making the source
    // like the target means dropping it.
    EXPECT_EQ(Find(views, "v_src")->GetSyncAction(1), saDrop);
    EXPECT_EQ(Find(views, "v_tgt")->GetSyncAction(1), saCreate);
    EXPECT_EQ(diff->GetStateCaption(), "Different");
    EXPECT_EQ(diff->GetDifferentPropertiesText(), "Definition");
    // Side 1 has no object for v_src, so a caption takes the place of the name.
    EXPECT_EQ(Find(views, "v_src")->GetSideObjectName(1, false), "Missed");
    EXPECT_EQ(diff->GetFullName(), "dbo.v_diff");

    options.SetAddComments(true);
    // The second line lists the differing properties. An identical item has none, so the header of
    // v_same below is a single line.
    EXPECT_EQ(ScriptHeaderComment(diff), "/* dbo.v_diff (Different, Views) */\r\n"
                                         "/* Different properties: Definition */\r\n");
    // The comment style follows the engine code: 3 gives block comments, 0 gives line comments.
    SetEngineCode(0);
    EXPECT_EQ(ScriptHeaderComment(Find(views, "v_same")), "-- dbo.v_same (Identical, Views)\r\n");
}

TEST_F(CompareItems, ScriptSwitchesDecideWhichScriptsAreMade)
{
    LoadSixViews();
    TkvlCompareOptionsCollection *viewOptions = options.GetOptionsByType(otViewList);
    // The switches are read when scripts are made, so they can change after Load without pairing
    // again.
    viewOptions->SetScriptFlag(sfDrop, false);
    viewOptions->SetScriptFlag(sfAlter, false);
    TkvlCompareItemsCollection *views = root->Views();
    views->Classify();
    TkvlCompareItem *tgt = Find(views, "v_tgt");
    // v_tgt exists in the target only: direction 0 would drop it, direction 1 creates it in the
    // source. Switching drops off silences the first and must leave the state and the second
    // alone.
    EXPECT_EQ(tgt->State, csTargetOnly);
    EXPECT_TRUE(ScriptLines(tgt, 0).isEmpty()); // no drop
    EXPECT_EQ(ScriptLines(tgt, 1).size(), 1);   // created in the other direction
    TkvlCompareItem *diff = Find(views, "v_diff");
    EXPECT_EQ(diff->State, csDifferent);
    // A difference is still reported in full when its alter script is switched off.
    EXPECT_EQ(diff->DifferentProperties, TkvlPropertiesList{37});
    EXPECT_TRUE(ScriptLines(diff, 0).isEmpty());
    EXPECT_EQ(target->Views()->FindObject(QStringLiteral("v_diff"))->Definition(), "old body");

    viewOptions->SetScriptFlag(sfDrop, true);
    viewOptions->SetScriptFlag(sfCreate, false);
    // Classifying again replaces the earlier scripts: v_tgt had none in direction 0 and one in
    // direction 1, and now it is the other way round. The items themselves stay, so tgt and diff
    // remain valid.
    views->Classify();
    EXPECT_EQ(ScriptLines(tgt, 0).size(), 1);
    EXPECT_TRUE(ScriptLines(tgt, 1).isEmpty());
    EXPECT_EQ(tgt->State, csTargetOnly);
}

TEST_F(CompareItems, ClassifyingTwiceGivesTheSameScripts)
{
    LoadSixViews();
    TkvlCompareItemsCollection *views = root->Views();
    views->Classify();
    std::vector<QStringList> first;
    for (int i = 0; i < views->Count(); ++i)
        first.push_back(ScriptLines(views->GetItems(i), 0) + ScriptLines(views->GetItems(i), 1));
    // If a second run added to the scripts of the first, or found values the first had left in the
    // model, these lines would change.
    views->Classify();
    for (int i = 0; i < views->Count(); ++i)
        EXPECT_EQ(ScriptLines(views->GetItems(i), 0) + ScriptLines(views->GetItems(i), 1), first[size_t(i)]) << i;
}

TEST_F(CompareItems, ATargetIsPutBackWhenASetterThrows)
{
    source->Views()->Rows = {Row("dbo", "v", "new", 0, "new comment")};
    target->Views()->Rows = {Row("dbo", "v", "old", 0, "old comment")};
    root->Views()->Load();
    auto *tgt = target->Views()->FindObject(QStringLiteral("v"));
    // The comment (1) is copied first; copying the definition (37) fails.
    int definitionSets = 0;
    g_modelSetterHook = [&](quint16 id) {
        // The test for equality makes the second definition set fail and lets later ones through,
        // so the old definition can still be written back.
        if (id == 37 && ++definitionSets == 2)
            throw Exception(QStringLiteral("setter failed"));
    };
    // The exception has to reach the caller with the target already restored. The checks that
    // follow cover the comment, the definition and the list of modifications.
    EXPECT_THROW(root->Views()->ClassifyCompareItems(0, nullptr), Exception);
    g_modelSetterHook = nullptr;
    EXPECT_EQ(tgt->GetComment(), "old comment");
    EXPECT_EQ(tgt->Definition(), "old");
    EXPECT_TRUE(tgt->ModifyList().IsEmpty());

    // A failure while putting values back on the normal path is reported too.
    root->Views()->ClassifyCompareItems(0, nullptr);
    EXPECT_EQ(tgt->Definition(), "old");
    // Both changes share one script, joined by CRLF in the order in which the setters recorded
    // them, comment first.
    EXPECT_EQ(ScriptLines(root->Views()->GetItems(0), 0),
              QStringList{"1/1/13:ALTER dbo.v SET Comment\r\nALTER dbo.v SET Definition"});
}

TEST_F(CompareItems, ADifferingColumnMakesItsTableDifferent)
{
    // The two Orders tables differ in their columns alone: Total has another type, and Old exists
    // in the target only.
    source->TablesList()->Rows = {TableRow("dbo", "Orders", {"Id:int", "Total:money"}),
                                  TableRow("dbo", "Same", {"Id:int"})};
    target->TablesList()->Rows = {TableRow("dbo", "Orders", {"Id:int", "Total:decimal", "Old:int"}),
                                  TableRow("dbo", "Same", {"Id:int"})};
    TkvlCompareItemsCollection *tables = root->Tables();
    tables->Load();
    ASSERT_EQ(tables->Count(), 2);
    tables->ClassifyCompareItems(0, nullptr);
    TkvlCompareItem *orders = Find(tables, "Orders");
    EXPECT_EQ(orders->State, csDifferent);
    // The table's own properties are equal, so the list is empty. The different state comes from
    // its columns.
    EXPECT_TRUE(orders->DifferentProperties.isEmpty());
    EXPECT_EQ(Find(tables, "Same")->State, csIdentical);
    // The column collection is the first one that TCmpTableItem::CreateChildren adds.
    TkvlCompareItemsCollection *columns = orders->Collections->GetItems(0);
    EXPECT_EQ(columns->ObjectType, otFieldList);
    EXPECT_EQ(columns->DifferentCount, 1);
    EXPECT_EQ(columns->TargetOnlyCount, 1);
    EXPECT_EQ(ScriptLines(Find(columns, "Total"), 0), QStringList{"1/1/0:ALTER Total SET Definition"});
    // Dropping a column is stage 1 work, along with the alters, while dropping a view is stage 0.
    EXPECT_EQ(ScriptLines(Find(columns, "Old"), 0), QStringList{"2/1/0:DROP Old"});
    // The parent collection is the one that holds the owning item, not the one the item itself
    // sits in. A table has no owning item there, so it gets null; a column gets the tables.
    EXPECT_EQ(orders->GetParentCollection(), nullptr);
    EXPECT_EQ(Find(columns, "Total")->GetParentCollection(), tables);
    EXPECT_EQ(Find(columns, "Total")->GetRoot(), root.get());
    // The item puts the names of its owners in front, whereas the scripts above use the column
    // object's own full name, which is just Total.
    EXPECT_EQ(Find(columns, "Total")->GetFullName(), "dbo.Orders.Total");
    TkvlObjectTypeSet childTypes;
    orders->GetChildObjectTypes(childTypes);
    EXPECT_EQ(childTypes, TkvlObjectTypeSet{otFieldList});

    // With tables disabled, the columns are not compared.
    options.GetOptionsByType(otTableList)->SetEnabled(false);
    // Loading a disabled type leaves no items and a load state of 2, where a finished load gives
    // 0. The orders and columns pointers must not be used after this.
    tables->Load();
    EXPECT_EQ(tables->Count(), 0);
    EXPECT_EQ(tables->LoadState, 2);
}

TEST_F(CompareItems, DestroyNotificationReachesEveryItemOfAnObject)
{
    source->Views()->Rows = {Row("dbo", "shared", "a"), Row("dbo", "other", "b")};
    target->Views()->Rows = {};
    root->Views()->Load();
    TkvlCompareItemsCollection *views = root->Views();
    TMetaObject *shared = source->Views()->FindObject(QStringLiteral("shared"));
    TkvlCompareItem *first = Find(views, "shared");
    // AddPair takes an object that already has an item, without looking for duplicates. The item
    // from Load and the two added here each subscribe, which gives the three subscriptions below.
    TkvlCompareItem *second = views->AddPair(shared, nullptr);
    TkvlCompareItem *third = views->AddPair(shared, nullptr);
    EXPECT_EQ(shared->OnDestroy.Count(), 3);

    // Freeing one item takes only its own subscription.
    views->Delete(third->GetIndex());
    EXPECT_EQ(shared->OnDestroy.Count(), 2);

    // Deleting the object has to clear the pointer in both remaining items. An item left with the
    // old pointer would reach into a freed object when it is freed itself.
    source->Views()->DeleteItem(source->Views()->IndexOfItem(shared), false);
    EXPECT_EQ(first->GetObjects(0), nullptr);
    EXPECT_EQ(second->GetObjects(0), nullptr);
    EXPECT_NE(Find(views, "other")->GetObjects(0), nullptr);
    // The items are still there and can be freed safely.
    views->ClearItems();
    EXPECT_EQ(views->Count(), 0);

    // Objects freed with their database tell their items too.
    views->Load();
    // Rows still holds both views, so the load above reads them again and makes new items; first
    // and second are no longer usable.
    TkvlCompareItem *other = Find(views, "other");
    ASSERT_NE(other, nullptr);
    // Here the database goes before the items, the reverse of the usual teardown, and TearDown
    // then frees the root without its source.
    source.reset();
    EXPECT_EQ(other->GetObjects(0), nullptr);
}

TEST_F(CompareItems, PairingRules)
{
    // Case variants pair where the target's lookup ignores case.
    source->Views()->Rows = {Row("dbo", "Orders", "a"), Row("dbo", "hooked", "h"), Row("dbo", "hidden", "x")};
    target->Views()->Rows = {Row("dbo", "ORDERS", "a"), Row("dbo", "partner", "h")};
    source->Views()->CaseSensitive = false;
    target->Views()->CaseSensitive = false;
    // Two settings are at work. The flag on the collections lets a lookup for Orders find ORDERS;
    // the option decides whether the two names then count as equal.
    options.SetCaseSensitive(false);
    TkvlCompareItemsCollection *views = root->Views();
    // The callback is asked about the objects of both sides, with otherSide telling where the
    // partner would be. It can name a partner, keep the object out through include, or ask for the
    // usual lookup by name through alsoByName.
    views->OnMatchPartner = [this](const IObjectIdentifyingInfo &info, TMetaCollection *other, int otherSide,
                                   TMetaObject *&partner, bool &include, bool &alsoByName) {
        if (info->GetName() == QLatin1String("hooked") && otherSide == 1)
            partner = target->Views()->FindObject(QStringLiteral("partner"));
        else if (info->GetName() == QLatin1String("hidden"))
            include = false;
        else if (info->GetName() == QLatin1String("partner") && otherSide == 0)
            partner = source->Views()->FindObject(QStringLiteral("hooked"));
        else
            alsoByName = true;
    };
    views->Load();
    // What remains is Orders with ORDERS and hooked with partner; hidden has no item.
    ASSERT_EQ(views->Count(), 2);
    TkvlCompareItem *orders = Find(views, "Orders");
    ASSERT_TRUE(orders->HasBothObjects());
    EXPECT_EQ(orders->GetObjects(1)->GetName(), "ORDERS");
    EXPECT_TRUE(orders->IsPropertyEqual(kvlNamePropertyId));
    EXPECT_EQ(Find(views, "hooked")->GetObjects(1)->GetName(), "partner");
    EXPECT_EQ(Find(views, "hidden"), nullptr);

    options.SetCaseSensitive(true);
    // The option takes effect at the next comparison, without a new Load.
    EXPECT_FALSE(orders->IsPropertyEqual(kvlNamePropertyId));
    views->ClassifyCompareItems(0, nullptr);
    EXPECT_EQ(orders->DifferentProperties, TkvlPropertiesList{kvlNamePropertyId});
    // Direction 0 gives the target the source's spelling. The old name comes from the recorded
    // rename, the new one from the object while it carries the copied name.
    EXPECT_EQ(ScriptLines(orders, 0), QStringList{"1/1/13:RENAME ORDERS TO Orders"});
    // The rename is undone once the script is made, just like a copied value.
    EXPECT_EQ(orders->GetObjects(1)->GetName(), "ORDERS");
}

// What a pairing made: each pair as "source|target" (x when excluded),
// each followed by the pairs of its child collections.
QStringList PairLines(TkvlCompareItemsCollection *collection)
{
    auto name = [](TMetaObject *object) {
        return object ? object->GetNameSpace() + QLatin1Char('.') + object->GetName() : QStringLiteral("-");
    };
    QStringList lines;
    for (int i = 0; i < collection->Count(); ++i) {
        TkvlCompareItem *item = collection->GetItems(i);
        lines << name(item->GetObjects(0)) + QLatin1Char('|') + name(item->GetObjects(1)) +
                     (item->IsExcluded() ? QStringLiteral(" x") : QString());
        // Items without child collections have a null pointer here.
        if (!item->Collections)
            continue;
        for (int c = 0; c < item->Collections->GetCount(); ++c) {
            const QStringList children = PairLines(item->Collections->GetItems(c));
            for (const QString &child : children)
                lines << QStringLiteral("  ") + child;
        }
    }
    return lines;
}

TEST_F(CompareItems, ColumnsOfManyTablesPairAsOneTableAfterAnother)
{
    // Enough tables for their columns to pair on two threads, with columns
    // only on one side, case variants and tables only on one side; in the
    // second case two source tables meet one target table (a target
    // ignoring case), which the pairing does one table after the other.
    struct TCase {
        const char *what;
        bool sharedTarget;
    };
    for (const TCase &c : {TCase{"distinct pairs", false}, TCase{"a target in two pairs", true}}) {
        SCOPED_TRACE(c.what);
        std::vector<TCmpRow> sourceRows, targetRows;
        for (int i = 0; i < 1500; ++i) {
            QStringList columns;
            // Each table starts with 2 to 8 columns. For i = 10 these are c0 to c4; the target
            // also gets extra, since 10 % 5 is 0, and the source loses c0, since 10 % 7 is 3.
            for (int k = 0; k < 2 + i % 7; ++k)
                columns << QStringLiteral("c%1:int").arg(k);
            // Copied before the source loses its first column, so the target keeps c0 and has it
            // alone.
            QStringList targetColumns = columns;
            if (i % 5 == 0)
                targetColumns << QStringLiteral("extra:int");
            if (i % 7 == 3)
                columns.removeFirst();
            // Index 0 is still c0, because extra goes to the end. For i = 59 the source has lost
            // c0 as well, so C0 has no counterpart at all.
            if (i % 11 == 4)
                targetColumns[0] = QStringLiteral("C0:int");
            const QByteArray name = QStringLiteral("T%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
            // Source tables 13, 110 and so on are left out here, and target tables 17, 106 and so
            // on below. The first number left out on both sides would be 4378, so each of the 1500
            // numbers gives at least one item.
            if (i % 97 != 13)
                sourceRows.push_back(TableRow("dbo", name.constData(), columns));
            if (i % 89 != 17)
                targetRows.push_back(TableRow("dbo", name.constData(), targetColumns));
        }
        if (c.sharedTarget) {
            sourceRows.push_back(TableRow("dbo", "Shared", {"a:int", "b:int"}));
            sourceRows.push_back(TableRow("dbo", "SHARED", {"a:int"}));
            targetRows.push_back(TableRow("dbo", "shared", {"a:int", "c:int"}));
            // Ignoring case, both Shared and SHARED find the one target table, whose columns then
            // take part in two pairs.
            target->TablesList()->CaseSensitive = false;
        }
        source->TablesList()->Rows = sourceRows;
        target->TablesList()->Rows = targetRows;
        TkvlCompareItemsCollection *tables = root->Tables();

        // A partner callback that only asks for the lookup by name keeps
        // the pairing on this thread.
        tables->OnMatchPartner = [](const IObjectIdentifyingInfo &, TMetaCollection *, int, TMetaObject *&,
                                    bool &, bool &alsoByName) { alsoByName = true; };
        tables->Load();
        // Kept as text, because the next Load replaces the items.
        const QStringList oneByOne = PairLines(tables);
        tables->OnMatchPartner = nullptr;
        tables->Load();
        const QStringList atOnce = PairLines(tables);
        EXPECT_GE(tables->Count(), 1500);
        EXPECT_EQ(atOnce.size(), oneByOne.size());
        EXPECT_EQ(atOnce, oneByOne);
        // Both cases run on the same database, so the flag must not carry over into another round.
        target->TablesList()->CaseSensitive = true;
    }
}

TEST_F(CompareItems, SchemaMappingAndSubObjectsByName)
{
    options.SetSourceSchema(QStringLiteral("dev"));
    options.SetTargetSchema(QStringLiteral("prod"));
    source->Views()->Rows = {Row("dev", "v1", "a"), Row("other", "v2", "b")};
    target->Views()->Rows = {Row("prod", "v1", "a"), Row("prod", "v3", "c")};
    TkvlCompareItemsCollection *views = root->Views();
    views->Load();
    // The pair v1 and the target-only v3 remain.
    ASSERT_EQ(views->Count(), 2); // other.v2 is outside the mapped schema
    TkvlCompareItem *v1 = Find(views, "v1");
    ASSERT_TRUE(v1->HasBothObjects());
    // The schemas dev and prod count as equal because they are mapped to each other.
    EXPECT_TRUE(v1->ComparePropertyById(kvlSchemaPropertyId));
    views->ClassifyCompareItems(0, nullptr);
    EXPECT_EQ(v1->State, csIdentical);
    // The copy of a source-only object in direction 1 goes into the mapped schema.
    views->ClassifyCompareItems(1, nullptr);
    // v3 is in the target only, so direction 1 creates it in the source, under dev and not under
    // its own schema prod.
    EXPECT_EQ(ScriptLines(Find(views, "v3"), 1), QStringList{"0/2/11:CREATE dev.v3 AS c"});

    // Columns are looked up by name alone, whatever schema they report.
    options.SetSourceSchema(QString());
    options.SetTargetSchema(QString());
    source->TablesList()->Rows = {TableRow("dbo", "T", {"A:int"})};
    target->TablesList()->Rows = {TableRow("dbo", "T", {"A:int"})};
    root->Tables()->Load();
    TkvlCompareItem *table = root->Tables()->GetItems(0);
    auto *srcColumns = static_cast<TCmpTable *>(table->GetObjects(0))->Columns();
    auto *tgtColumns = static_cast<TCmpTable *>(table->GetObjects(1))->Columns();
    for (TCmpObjects *columns : {srcColumns, tgtColumns}) {
        // The columns are given a schema of their own. A pairing that passed it on to the lookup
        // would be logged as A|dbo and not as A|.
        columns->NameSpaces = true;
        columns->HashNameSpaces = false;
        columns->RehashItems();
        columns->GetItem(0)->SetNameSpace(QStringLiteral("dbo"));
        // Drops the lookups logged by the load, so that the first entry checked below belongs to
        // the pairing that follows.
        columns->Lookups.clear();
    }
    // Builds the child collections anew over the changed columns; pairing them is a separate step.
    table->CreateChildren();
    table->Collections->GetItems(0)->MatchCompareItems(nullptr);
    ASSERT_EQ(table->Collections->GetItems(0)->Count(), 1);
    EXPECT_TRUE(table->Collections->GetItems(0)->GetItems(0)->HasBothObjects());
    ASSERT_FALSE(tgtColumns->Lookups.isEmpty());
    EXPECT_EQ(tgtColumns->Lookups.first(), "A|");
    // Views are looked up in the mapped schema.
    EXPECT_TRUE(target->Views()->Lookups.contains(QStringLiteral("v1|prod")));
}

TEST_F(CompareItems, SchemaFilterKeepsColumnsOfTheTablesItKeeps)
{
    // Schemas are registered as the parent type of views and tables, so this filter works on both.
    options.GetOptionsByType(otSchemaList)->Filter.SetText(QStringLiteral("sales"));
    source->TablesList()->Rows = {TableRow("sales", "Orders", {"Id:int", "Total:money"}),
                                  TableRow("dbo", "Log", {"Id:int"})};
    target->TablesList()->Rows = {TableRow("sales", "Orders", {"Id:int", "Total:money"})};
    source->Views()->Rows = {Row("sales", "v", "a"), Row("hr", "w", "b")};
    root->Tables()->Load();
    root->Views()->Load();
    ASSERT_EQ(root->Tables()->Count(), 1);
    EXPECT_EQ(source->TablesList()->Count(), 1);
    TkvlCompareItem *orders = root->Tables()->GetItems(0);
    // Neither Id nor Total matches the text sales, so applying the schema filter to the columns
    // themselves would empty this list.
    EXPECT_EQ(orders->Collections->GetItems(0)->Count(), 2);
    EXPECT_EQ(static_cast<TCmpTable *>(orders->GetObjects(0))->Columns()->Count(), 2);
    ASSERT_EQ(root->Views()->Count(), 1);
    EXPECT_EQ(root->Views()->GetItems(0)->GetObjects(0)->GetName(), "v");
}

TEST_F(CompareItems, ExcludedNamesBySchemaAndQualifiedName)
{
    options.GetOptionsByType(otSchemaList)->ExcludedNames = {QStringLiteral("hr")};
    // One name is qualified with its schema, the other is plain. The bracket in odd[name would
    // open a set in a pattern, so the name has to be taken literally.
    options.GetOptionsByType(otViewList)->ExcludedNames = {QStringLiteral("dbo.v2"), QStringLiteral("odd[name")};
    source->Views()->Rows = {Row("dbo", "v1", "a"), Row("dbo", "v2", "b"), Row("hr", "v3", "c"),
                             Row("dbo", "odd[name", "d")};
    // The schema type's exclude filter is built when schemas load.
    root->Collections->AddCollection(TCollectionItemClassOf<TCmpItem>::Get(), otSchemaList, nullptr, nullptr)
        ->LoadFilteredObjects(0);
    root->Views()->Load();
    // Each rule removes one row: hr.v3 by its schema, dbo.v2 by its qualified name and odd[name by
    // its plain name.
    ASSERT_EQ(root->Views()->Count(), 1);
    EXPECT_EQ(root->Views()->GetItems(0)->GetObjects(0)->GetName(), "v1");
}

TEST_F(CompareItems, LoadProgressIsThinnedOutAndCancelKeepsTheItemsMadeSoFar)
{
    for (int i = 1; i <= 2000; ++i)
        source->Views()->Rows.push_back(Row("dbo", QStringLiteral("v%1").arg(i).toLatin1().constData(), "a"));
    QList<int> reported;
    root->OnLoadProgress = [&](TkvlCompareItemsCollection *c, int count, int side) {
        EXPECT_EQ(c, root->Views());
        if (side == 0)
            reported << count;
    };
    root->Views()->Load();
    // The samples show the steps growing with the count: 9 and 10 are both reported, 11 and 15 are
    // not, 150 and 200 are but 175 is not, and 1050 is passed over.
    for (int count : {1, 5, 9, 10, 150, 200, 2000})
        EXPECT_TRUE(reported.contains(count)) << count;
    for (int count : {11, 15, 175, 1050})
        EXPECT_FALSE(reported.contains(count)) << count;
    EXPECT_EQ(root->Views()->Count(), 2000);

    // Cancelled while pairing: the items made so far stay, the load ends.
    int calls = 0;
    root->Views()->OnMatchPartner = [&](const IObjectIdentifyingInfo &, TMetaCollection *, int, TMetaObject *&,
                                        bool &, bool &alsoByName) {
        alsoByName = true;
        // The flag goes up during the third call, and the item for that object is still made,
        // which gives the three items below.
        if (++calls == 3)
            root->Cancelled = true;
    };
    root->OnLoadProgress = nullptr;
    root->Views()->Load();
    EXPECT_EQ(root->Views()->Count(), 3);
    EXPECT_EQ(root->Views()->LoadState, 0);

    // Cancelled while reading: the read stops at once.
    root->Cancelled = false;
    root->Views()->OnMatchPartner = nullptr;
    root->OnLoadProgress = [&](TkvlCompareItemsCollection *, int count, int) {
        // This relies on 50 being one of the reported counts.
        if (count == 50)
            root->Cancelled = true;
    };
    root->Views()->Load();
    // LoadItems adds a row before it reports it: row 50 raises the flag, row 51 is added, and its
    // report then ends the loop.
    EXPECT_EQ(source->Views()->Count(), 51); // the flag is read with the next row
    // A list that was read only in part is not paired at all.
    EXPECT_EQ(root->Views()->Count(), 0);
    EXPECT_EQ(root->Views()->LoadState, 0);
}

TEST(CompareItemHelpers, NamesScriptListsAndCounts)
{
    // Either way of folding passes: one where ß equals SS, or one where ß matches only itself
    // while the letters around it ignore case.
    EXPECT_TRUE(SameNames(QStringLiteral("Straße"), QStringLiteral("STRASSE"), false) ||
                SameNames(QStringLiteral("straße"), QStringLiteral("STRAßE"), false));
    EXPECT_TRUE(SameNames(QStringLiteral("Été"), QStringLiteral("éTÉ"), false));
    EXPECT_FALSE(SameNames(QStringLiteral("Été"), QStringLiteral("éTÉ"), true));
    EXPECT_EQ(BoolToCaption(true), "Yes");
    EXPECT_EQ(BoolToCaption(false), "No");

    TkvlItemScriptList list(nullptr);
    // Text of nothing but white space is refused with -1; otherwise the index of the new script is
    // returned.
    EXPECT_EQ(list.AddScript(QStringLiteral(" \r\n\t "), skCreate, 1, 0), -1);
    EXPECT_EQ(list.AddScript(QStringLiteral("\r\nDROP x\r\nGO\r\n"), skDrop, 0, 0), 0);
    EXPECT_EQ(list.AddScript(QStringLiteral("CREATE x"), skCreate, 2, 0), 1);
    list.InsertScript(0, QStringLiteral("  "), skCreate, 1, 0);
    EXPECT_EQ(list.Count(), 2);
    // Each stage sets the bit of its number: stages 0 and 2 give 0b101. The refused scripts were
    // for stage 1 and leave no trace.
    EXPECT_EQ(list.GetStageMask(), 0b101);
    EXPECT_EQ(list.GetItems(0)->Text, "\r\nDROP x\r\nGO\r\n"); // kept as made
    TkvlBaseScript emitted(nullptr);
    // Setting the text on a base script strips the outer line breaks and keeps the inner one.
    emitted.SetText(list.GetItems(0)->Text);
    EXPECT_EQ(emitted.Text, "DROP x\r\nGO");
    EXPECT_EQ(ScriptKind(skDrop, true), skRecreate);
    EXPECT_EQ(ScriptKind(skDrop, false), skDrop);
}

TEST_F(CompareItems, EmptyCollectionAndExcludedItems)
{
    TkvlCompareItemsCollection *views = root->Views();
    EXPECT_EQ(views->GetTotalCount(), 0);
    EXPECT_TRUE(views->GetSummaryText().isEmpty());
    // No item is left in, so an empty collection counts as fully excluded.
    EXPECT_TRUE(views->AllExcluded());

    source->Views()->Rows = {Row("dbo", "a", "1"), Row("dbo", "b", "1")};
    target->Views()->Rows = {Row("dbo", "a", "2")};
    TCmpRow system = Row("sys", "s", "1");
    system.system = true;
    source->Views()->Rows.push_back(system);
    views->Load();
    ASSERT_EQ(views->Count(), 3);
    EXPECT_TRUE(Find(views, "s")->IsExcluded()); // a system object takes no part
    Find(views, "a")->SetExcluded(true);
    views->Classify();
    // An excluded item is passed over by Classify, so it keeps its initial state although its
    // definitions 1 and 2 differ.
    EXPECT_EQ(Find(views, "a")->State, csNotClassified);
    EXPECT_EQ(views->DifferentCount, 0);
    EXPECT_EQ(views->SourceOnlyCount, 1);
    // Only b counts: a was excluded by hand and s is a system object.
    EXPECT_EQ(views->GetTotalCount(), 1);
    EXPECT_EQ(views->GetIncludedCount(), 1);
    EXPECT_FALSE(views->AllExcluded());
    // Here csNotClassified stands for any state, since b counts although it is source only. The
    // excluded a counts too, while s belongs to another schema.
    EXPECT_EQ(views->CountItems(QStringLiteral("dbo"), csNotClassified, true), 2);
    EXPECT_EQ(views->CountItems(QString(), csSourceOnly, true), 1);
    EXPECT_EQ(root->GetObjectCount(), 1);
}

} // namespace
