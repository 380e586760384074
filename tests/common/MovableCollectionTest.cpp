/*
 * Exercises an ordered collection whose items can be inserted at, or moved to, a given position.
 * TRecordingCollection turns notifications and change signals into lines of text, so a test can
 * compare both the order of the items and the exact sequence of events. Tests on the fixture begin
 * with the items a, b, c and an empty log. The later groups build their own collections to cover
 * access through the published interface and the ownership of items.
 */
#include "common/MovableCollection.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace
{

class TLabelItem : public TCollectionItem
{
public:
    explicit TLabelItem(TCollection *collection) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override
    {
        // Copies between items of this class only. Any other source, including null, goes to the
        // base class, which raises EConvertError for a foreign item.
        if (auto *other = dynamic_cast<const TLabelItem *>(source))
            Label = other->Label;
        else
            TCollectionItem::Assign(source);
    }
    QString Label;
};

class TOtherItem : public TCollectionItem
{
public:
    explicit TOtherItem(TCollection *collection) : TCollectionItem(collection) {}
};

// Records every notification and change signal as a line of text, with the
// position the item has when the signal arrives.
class TRecordingCollection : public TMovableCollection
{
public:
    TRecordingCollection() : TMovableCollection(TCollectionItemClassOf<TLabelItem>::Get()) {}

    TLabelItem *Item(int i) const { return static_cast<TLabelItem *>(GetItem(i)); }
    TLabelItem *AddLabel(const QString &label)
    {
        // Add creates an item of the class handed to the base constructor, which is what makes
        // this cast valid. The label is set after Add returns, so the notifications of the add run
        // while it is still empty.
        auto *item = static_cast<TLabelItem *>(Add());
        item->Label = label;
        return item;
    }
    QString Labels() const
    {
        QStringList out;
        for (TCollectionItem *item : *this)
            out << static_cast<TLabelItem *>(item)->Label;
        return out.join(',');
    }
    using TCollection::BeginUpdate;

    QStringList Log;

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override
    {
        // The action's numeric value is the index here, so the texts must stay in the order of the
        // enumeration.
        static const char *names[] = {"added", "extracting", "deleting"};
        Log << QStringLiteral("%1@%2").arg(QLatin1String(names[action])).arg(item->GetIndex());
    }
    void Update(TCollectionItem *item) override
    {
        // A null item means that the collection as a whole has changed, not one item.
        Log << (item ? QStringLiteral("update@%1").arg(item->GetIndex()) : QStringLiteral("update-all"));
    }
};

struct MovableCollection : ::testing::Test {
    TRecordingCollection c;
    void SetUp() override
    {
        c.AddLabel("a");
        c.AddLabel("b");
        c.AddLabel("c");
        // The three adds above are recorded too; without this every expected log would have to
        // begin with their lines.
        c.Log.clear();
    }
};

TEST_F(MovableCollection, InsertAnnouncesAtTheEndThenMoves)
{
    struct Case {
        int index;
        const char *labels;
        QStringList log;
    };
    // Insert appends first and then moves. With three items, index 2 gives added@3 and one update
    // for the append, then a second update for the move from 3 to 2. Index 3 is already the right
    // place and 7 lies past the end, so both stay last with a single update.
    const Case cases[] = {
        {3, "a,b,c,new", {"added@3", "update-all"}},
        {7, "a,b,c,new", {"added@3", "update-all"}},
        {2, "a,b,new,c", {"added@3", "update-all", "update-all"}},
        {0, "new,a,b,c", {"added@3", "update-all", "update-all"}},
    };
    for (const Case &k : cases) {
        // A fresh collection for each case, so that no row sees the items of an earlier one.
        TRecordingCollection col;
        for (const char *l : {"a", "b", "c"})
            col.AddLabel(l);
        TLabelItem *first = col.Item(0);
        col.Log.clear();
        auto *item = static_cast<TLabelItem *>(col.Insert(k.index));
        item->Label = "new";
        EXPECT_EQ(col.Labels(), k.labels) << k.index;
        EXPECT_EQ(col.Log, k.log) << k.index;
        EXPECT_EQ(item->GetIndex(), col.IndexOf(item));
        for (int i = 0; i < col.Count(); ++i)
            EXPECT_EQ(col.Item(i)->GetIndex(), i) << k.index;
        // Only an insert at the front pushes the old first item along, from 0 to 1.
        if (k.index == 0) {
            EXPECT_EQ(first->GetIndex(), 1);
        }
    }
}

TEST_F(MovableCollection, MoveShiftsTheItemsBetween)
{
    c.AddLabel("d");
    c.Log.clear();
    // Taking a from 0 to 2 shifts b and c down by one and leaves d alone. The next move brings d
    // from 3 to the front and shifts the other three up.
    c.Move(0, 2);
    EXPECT_EQ(c.Labels(), "b,c,a,d");
    c.Move(3, 0);
    EXPECT_EQ(c.Labels(), "d,b,c,a");
    EXPECT_EQ(c.Log, QStringList({"update-all", "update-all"}));
    for (int i = 0; i < c.Count(); ++i)
        EXPECT_EQ(c.Item(i)->GetIndex(), i);
}

TEST_F(MovableCollection, MoveToItselfOrFromNowhereDoesNothing)
{
    // A source of -1 is ignored before the target is looked at, so even the target 99 raises
    // nothing. Equal positions give no signal either.
    c.Move(2, 2);
    c.Move(-1, 0);
    c.Move(-1, 99);
    EXPECT_EQ(c.Labels(), "a,b,c");
    EXPECT_TRUE(c.Log.isEmpty());
}

TEST_F(MovableCollection, MoveOutOfBoundsFailsAndKeepsTheOrder)
{
    // With three items the target 3 is the first one past the end: the target must be an existing
    // position, not the count.
    for (int bad : {3, -2}) {
        try {
            c.Move(0, bad);
            FAIL() << bad;
        } catch (const EListError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("List index out of bounds (%1)").arg(bad));
        }
    }
    // Unlike -1, a source past the end is an error.
    EXPECT_THROW(c.Move(5, 0), EListError);
    EXPECT_EQ(c.Labels(), "a,b,c");
    EXPECT_TRUE(c.Log.isEmpty());
    EXPECT_THROW(c.GetItem(3), EListError);
}

TEST_F(MovableCollection, InsertAtNegativeIndexFailsAfterAppending)
{
    // The append is complete before the move rejects -1. The caller therefore gets an exception
    // and also a fourth item at the end, with its notifications already sent.
    EXPECT_THROW(c.Insert(-1), EListError);
    EXPECT_EQ(c.Count(), 4);
    EXPECT_EQ(c.Log, QStringList({"added@3", "update-all"}));
}

TEST_F(MovableCollection, SuspendedUpdatesSignalOnceAtTheEnd)
{
    // Suspension is counted, so two begins need two ends. In between, the signals of the move and
    // of the insert merge into one, sent by the outer EndUpdate. The added notification is not
    // held back.
    c.BeginUpdate();
    c.BeginUpdate();
    c.Move(0, 2);
    c.Insert(0);
    c.EndUpdate();
    EXPECT_EQ(c.Log, QStringList({"added@3"}));
    c.EndUpdate();
    EXPECT_EQ(c.Log, QStringList({"added@3", "update-all"}));
}

TEST_F(MovableCollection, EnumeratorReportsPositions)
{
    TRecordingCollection empty;
    EXPECT_FALSE(empty.GetEnumerator()->MoveNext());

    TRecordingCollection two;
    two.AddLabel("x");
    two.AddLabel("y");
    auto e = two.GetEnumerator();
    // The enumerator starts before the first item, so MoveNext has to be called before GetCurrent.
    EXPECT_EQ(e->GetIndex(), -1);
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetIndex(), 0);
    EXPECT_EQ(static_cast<TLabelItem *>(e->GetCurrent())->Label, "x");
    ASSERT_TRUE(e->MoveNext());
    EXPECT_EQ(e->GetIndex(), 1);
    EXPECT_EQ(static_cast<TLabelItem *>(e->GetCurrent())->Label, "y");
    EXPECT_FALSE(e->MoveNext());
}

TEST_F(MovableCollection, DeleteAndClearNotifyAndRenumber)
{
    TLabelItem *last = c.Item(2);
    // Both notifications still carry the old position 0, as the item leaves the list only after
    // them. The item c then drops from 2 to 1.
    c.Delete(0);
    EXPECT_EQ(c.Labels(), "b,c");
    EXPECT_EQ(last->GetIndex(), 1);
    EXPECT_EQ(c.Log, QStringList({"deleting@0", "extracting@0", "update-all"}));
    EXPECT_THROW(c.Delete(2), EListError);
    c.Log.clear();
    // Clear goes from the last item to the first and reports extracting without deleting.
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
    EXPECT_EQ(c.Log, QStringList({"extracting@1", "extracting@0", "update-all"}));
}

TEST_F(MovableCollection, ItemSetIndexMovesWithinTheCollection)
{
    // The item passes the change to its collection, so the same bounds hold and the same single
    // signal is sent as for Move.
    c.Item(0)->SetIndex(2);
    EXPECT_EQ(c.Labels(), "b,c,a");
    EXPECT_EQ(c.Log, QStringList({"update-all"}));
    EXPECT_THROW(c.Item(0)->SetIndex(3), EListError);
}

TEST_F(MovableCollection, AssignCopiesItemByItemAndRefusesForeignItems)
{
    // The item already present shows that Assign replaces the content and does not append to it.
    TRecordingCollection copy;
    copy.AddLabel("old");
    copy.Assign(&c);
    EXPECT_EQ(copy.Labels(), "a,b,c");
    copy.Assign(&copy); // from itself: nothing is lost
    EXPECT_EQ(copy.Labels(), "a,b,c");

    TOtherItem foreign(nullptr);
    try {
        c.Item(0)->Assign(&foreign);
        FAIL();
    } catch (const EConvertError &e) {
        EXPECT_TRUE(e.Message().startsWith("Cannot assign a ")) << e.what();
    }
}

} // namespace

namespace
{

TEST(CollectionAsPublished, PropertyWalkSeesAndRebuildsTheItems)
{
    TRecordingCollection c;
    kv::IPublishedCollection *p = c.PublishedCollection();
    ASSERT_NE(p, nullptr);
    // Inserting b at 0, a at 0 and c at 2 gives a,b,c, which proves that the index is honoured and
    // not just the order of the calls.
    static_cast<TLabelItem *>(p->PublishedInsert(0))->Label = "b";
    static_cast<TLabelItem *>(p->PublishedInsert(0))->Label = "a";
    static_cast<TLabelItem *>(p->PublishedInsert(2))->Label = "c";
    EXPECT_EQ(c.Labels(), "a,b,c");
    EXPECT_EQ(p->PublishedCount(), 3);
    EXPECT_EQ(p->PublishedItem(1), c.GetItem(1));
    EXPECT_NE(p->PublishedItemClass(), nullptr);
    p->PublishedClear();
    EXPECT_EQ(c.Count(), 0);
}

} // namespace

namespace
{

TEST(CollectionOwnership, AnItemDeletedDirectlyLeavesTheList)
{
    TRecordingCollection c;
    c.AddLabel("a");
    TLabelItem *b = c.AddLabel("b");
    c.AddLabel("c");
    // An item takes itself out of its collection when destroyed. Otherwise the list would keep a
    // dangling pointer and Clear would delete b a second time.
    delete b;
    EXPECT_EQ(c.Labels(), "a,c");
    EXPECT_EQ(c.Item(1)->GetIndex(), 1);
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

TEST(CollectionOwnership, ItemsOfAnotherClassOrCollectionAreRefused)
{
    TRecordingCollection c, other;
    // A wrong class, an item tied to another collection and a null pointer are each turned down
    // before anything is added or announced, hence the empty log.
    EXPECT_THROW(c.AddItem(std::make_unique<TOtherItem>(nullptr)), EListError);
    EXPECT_THROW(c.AddItem(std::make_unique<TLabelItem>(&other)), Exception);
    EXPECT_THROW(c.AddItem(nullptr), Exception);
    EXPECT_EQ(c.Count(), 0);
    EXPECT_TRUE(c.Log.isEmpty());
}

} // namespace
