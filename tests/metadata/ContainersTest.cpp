/*
 * Checks doubly linked lists whose nodes live inside the listed objects, and a hash table that
 * finds such objects by key. TKeyed is the object held, and TIntTraits hashes and compares it by
 * its int key, so a test can pick which objects share a bucket. The table tests rest on two rules:
 * an object enters a table through the node it hands out for that table's list index, and equal
 * keys come back newest first, also after the table has grown.
 */
#include "metadata/Containers.h"

#include <gtest/gtest.h>

#include <QString>
#include <memory>

namespace
{

struct TKeyed : IDLListItemAdapter {
    TKeyed(int key, int serial) : Key(key), Serial(serial) {}
    virtual ~TKeyed() = default;
    // The node is handed out for list index 1 alone. A table set up with index 2 gets null from
    // here, which is how a test below provokes the table's error about GetTDLListItem.
    TDLListItem *GetTDLListItem(int listIndex) override { return listIndex == 1 ? &Node : nullptr; }
    int Key;
    int Serial;
    TDLListItem Node{this};
};

struct TNotAdapter {
    virtual ~TNotAdapter() = default;
};

// Keys are ints; every key maps onto hash code key (so key mod buckets).
struct TIntTraits : THashTraitsBase {
    bool Matches(const void *key, IDLListItemAdapter *item) const override
    {
        return static_cast<TKeyed *>(item)->Key == *static_cast<const int *>(key);
    }
    quint32 KeyHash(const void *key) const override { return quint32(*static_cast<const int *>(key)); }
    quint32 ItemHash(IDLListItemAdapter *item) const override
    {
        return quint32(static_cast<TKeyed *>(item)->Key);
    }
};

TEST(DLList, RemovingHeadMiddleAndTailRelinksTheRest)
{
    TDLListItem a, b, c;
    TDLListItem *head = nullptr;
    // Each insert goes to the front and moves head, so adding c, b, a gives the list a, b, c.
    TDLListItem::InsertFirst(head, &c);
    TDLListItem::InsertFirst(head, &b);
    TDLListItem::InsertFirst(head, &a);
    ASSERT_EQ(head, &a);
    EXPECT_EQ(a.Next, &b);
    EXPECT_EQ(c.Prior, &b);

    TDLListItem::Remove(head, &b);
    EXPECT_EQ(a.Next, &c);
    EXPECT_EQ(c.Prior, &a);
    EXPECT_EQ(b.Next, nullptr);
    EXPECT_EQ(b.Prior, nullptr);

    TDLListItem::Remove(head, &a);
    EXPECT_EQ(head, &c);
    EXPECT_EQ(c.Prior, nullptr);
    TDLListItem::Remove(head, &c);
    EXPECT_EQ(head, nullptr);
}

TEST(DLListTable, IndexOutsideTheTableFails)
{
    TDLListTableBase table(3);
    TDLListItem n;
    // A table of 3 takes indexes 0 to 2; these are the nearest ones outside.
    for (int bad : {-1, 3}) {
        try {
            table.Add(bad, &n);
            FAIL() << bad;
        } catch (const EContainerException &e) {
            EXPECT_EQ(e.Message(), "Index out of bounds");
        }
        EXPECT_THROW(table.Remove(bad, &n), EContainerException);
    }
}

TEST(HashTable, ConstructionAndNodeErrors)
{
    try {
        THashTableBase t(7, nullptr, 1, false);
        FAIL();
    } catch (const EContainerException &e) {
        EXPECT_EQ(e.Message(), "Hash traits object can not be nil");
    }

    THashTableBase table(7, new TIntTraits, 1, true);
    TNotAdapter plain;
    try {
        table.AddObject(&plain);
        FAIL();
    } catch (const EContainerException &e) {
        EXPECT_EQ(e.Message(), "Object must implement IDLListItemAdapter interface");
    }

    THashTableBase otherList(7, new TIntTraits, 2, true);
    TKeyed k(1, 0);
    try {
        otherList.Add(&k);
        FAIL();
    } catch (const EContainerException &e) {
        EXPECT_EQ(e.Message(), "IDLListItemAdapter.GetTDLListItem returns nil");
    }
}

TEST(HashTable, EqualKeysAreFoundNewestFirst)
{
    THashTableBase table(7, new TIntTraits, 1, true, false);
    int key = 3;
    // Starts non-null so that the check below proves a failed Find writes null.
    IDLListItemAdapter *found = reinterpret_cast<IDLListItemAdapter *>(1);
    EXPECT_FALSE(table.Find(&key, found));
    EXPECT_EQ(found, nullptr);

    TKeyed older(3, 1), other(10, 2), newer(3, 3); // 10 shares bucket 3
    table.Add(&older);
    table.Add(&other);
    table.Add(&newer);
    ASSERT_TRUE(table.Find(&key, found));
    EXPECT_EQ(found, &newer);

    std::vector<IDLListItemAdapter *> all;
    ASSERT_TRUE(table.FindAll(&key, all));
    // The object with key 10 is left out: 10 mod 7 puts it in the bucket of key 3, but Matches
    // compares the keys themselves.
    EXPECT_EQ(all, (std::vector<IDLListItemAdapter *>{&newer, &older}));

    table.Remove(&newer);
    ASSERT_TRUE(table.Find(&key, found));
    EXPECT_EQ(found, &older);
    table.Remove(&newer); // not held any more: nothing happens
    EXPECT_EQ(table.ItemCount(), 2);
}

TEST(HashTable, GrowingKeepsEveryObjectAndTheNewestFirstOrder)
{
    THashTableBase table(5, new TIntTraits, 1, true);
    std::vector<std::unique_ptr<TKeyed>> objects;
    // Three generations of the same 400 keys.
    for (int gen = 0; gen < 3; ++gen)
        for (int k = 0; k < 400; ++k) {
            objects.push_back(std::make_unique<TKeyed>(k, gen));
            table.Add(objects.back().get());
        }
    EXPECT_GT(table.BucketCount(), 1200);
    EXPECT_EQ(table.ItemCount(), 1200);
    for (int k = 0; k < 400; ++k) {
        std::vector<IDLListItemAdapter *> all;
        ASSERT_TRUE(table.FindAll(&k, all));
        ASSERT_EQ(all.size(), 3u) << k;
        // Generation 2 must be at index 0 and generation 0 at index 2. Moving a chain to new
        // buckets one front insert at a time would turn this order round.
        for (int gen = 0; gen < 3; ++gen)
            EXPECT_EQ(static_cast<TKeyed *>(all[size_t(gen)])->Serial, 2 - gen) << k;
    }
    for (auto &o : objects)
        table.Remove(o.get());
    EXPECT_EQ(table.ItemCount(), 0);
    int key = 7;
    IDLListItemAdapter *found;
    EXPECT_FALSE(table.Find(&key, found));
}

} // namespace
