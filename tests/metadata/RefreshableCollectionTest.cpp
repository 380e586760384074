/*
 * Exercises loading in a refreshable collection under a hand-set clock: when a load runs, is
 * skipped or is repeated, and what state it leaves. TLoadingCollection replaces the two load
 * methods with one routine that fills the list from Server, counts its calls and can throw or call
 * back halfway. Its overridden hooks write to Events, so a test can compare the order of
 * notifications as plain strings. Tests that depend on age set the clock before the load, because
 * the stamps are taken from it, and then move it to the last fresh tick and the first stale one.
 */
#include "metadata/RefreshableCollection.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

class TItem : public TMetaNamedItem
{
public:
    explicit TItem(TCollection *collection) : TMetaNamedItem(collection) {}
};

// A collection loading from a list of names that stands in for the server.
class TLoadingCollection : public TRefreshableMetaCollection
{
public:
    // The item class given here decides what Add() creates, and the cast to TItem in Load relies
    // on it.
    TLoadingCollection() : TRefreshableMetaCollection(TMetaNamedItemClassOf<TItem>::Get()) {}

    QStringList Server{"a", "b"};
    bool Fail = false;
    bool OwnerCreated = false;
    bool FindAllMayLoad = false;
    bool NameSpaces = false;
    bool HashNameSpaces = true;
    qint32 DetailInterval = kDefaultDetailRefreshInterval;
    int ItemLoads = 0, NameLoads = 0;
    // Holds hook calls in the order they happened. Tests clear it after their setup loads so that
    // only the step under test is compared.
    QStringList Events;
    // Runs inside Load, after the call is counted but before the old items are cleared, so a test
    // can re-enter the collection in the middle of a load.
    std::function<void()> DuringLoad;

    void LoadItems() override { Load(false); }
    void LoadNames() override { Load(true); }
    qint32 GetDetailRefreshInterval() const override { return DetailInterval; }
    bool UsesNameSpaces() const override { return NameSpaces; }
    // Hashing by namespace needs both flags, so HashNameSpaces has no effect while NameSpaces is
    // false.
    bool HashesNameSpaces() const override { return NameSpaces && HashNameSpaces; }
    void SetLoaded(bool loaded) override
    {
        // Logged before the base call, together with IsAssigning(), so the entry shows whether the
        // flag was set by Assign or by something else.
        Events << QStringLiteral("SetLoaded(%1)%2").arg(loaded).arg(IsAssigning() ? " assigning" : "");
        TRefreshableMetaCollection::SetLoaded(loaded);
    }

protected:
    bool IsOwnerCreated() const override { return OwnerCreated; }
    bool CanRefreshOnFindAll() const override { return FindAllMayLoad; }
    void MarkItemsRefreshed() override { Events << "refreshed"; }
    void CollectionLoaded(bool firstLoad, bool namesOnly) override
    {
        // LoadState() is read while the hook runs, which lets the tests see bits that are back to
        // 0 once the load has ended.
        Events << QStringLiteral("loaded first=%1 names=%2 state=%3")
                      .arg(firstLoad)
                      .arg(namesOnly)
                      .arg(LoadState());
    }

private:
    void Load(bool names)
    {
        // The conditional yields a reference to one of the two counters, so exactly one is
        // incremented. Counting comes first, so failed loads are counted too.
        ++(names ? NameLoads : ItemLoads);
        if (DuringLoad)
            DuringLoad();
        // Without this a repeated load would append to the old items instead of replacing them.
        Clear();
        for (const QString &n : Server)
            static_cast<TItem *>(Add())->SetName(n);
        // Raises the change count in every load, which gives the IsChanged() check after a load
        // something to prove.
        IncChangeCount();
        // Thrown only after the items are in place, so a failed load leaves a filled list, and
        // only the stamps and bits tell that it did not succeed.
        if (Fail)
            throw std::runtime_error("connection lost");
    }
};

// A stamp is stale once its age exceeds the interval: 50001000 - 1000 equals 50000000 and is still
// fresh, one tick more is not. A clock slightly behind the stamp is tolerated: 2000 ticks back is
// fresh, 2001 is stale. Ages above the signed 32-bit range must not turn negative, as with
// 4294967295 - 5. An interval of -1 makes even an age of 0 stale, so it must not be compared as a
// large unsigned number.
TEST(TickStamps, StalenessAtTheWrapAndAtIntervalBoundaries)
{
    struct Case {
        quint32 stamp;
        qint32 interval;
        quint32 now;
        bool stale;
    };
    const Case cases[] = {
        {1000, 50000000, 50001000, false},
        {1000, 50000000, 50001001, true},
        {4294967000u, 50000000, 10, true},           // the counter wrapped
        {4294967000u, 50000000, 4294966000u, false}, // one second back
        {5000, 50000000, 3000, false},               // exactly two seconds back
        {5000, 50000000, 2999, true},
        {5, 2147483647, 4294967295u, true},
        {5, 2147483647, 2147483652u, false},
        {100, 0, 100, false},
        {100, 0, 101, true},
        {100, -1, 100, true},
    };
    for (const Case &k : cases)
        EXPECT_EQ(IsTickStampStale(k.stamp, k.interval, k.now), k.stale)
            << k.stamp << " " << k.interval << " " << k.now;
}

TEST(TickStamps, AStampIsNeverZero)
{
    // 2^32 leaves zero in the low 32 bits. A load made at this tick must still count as loaded.
    kv::ManualClock clock(quint64(1) << 32); // the tick reads 0
    ASSERT_EQ(GetTickCount(), 0u);
    EXPECT_NE(TickStamp(), 0u);
    TLoadingCollection c;
    c.Refresh();
    EXPECT_TRUE(c.IsListLoaded());
}

TEST(RefreshableCollection, CheckRefreshReloadsOnlyAfterTheInterval)
{
    kv::ManualClock clock(10000);
    TLoadingCollection c;
    c.CheckRefresh();
    EXPECT_EQ(c.ItemLoads, 1);
    EXPECT_EQ(c.LoadedAt(), 10000u);
    EXPECT_EQ(c.NamesLoadedAt(), 10000u);
    // Age equals the interval exactly, so nothing reloads; the next tick is the first that does.
    clock.Set(10000 + 50000000);
    c.CheckRefresh();
    EXPECT_EQ(c.ItemLoads, 1);
    clock.Set(10000 + 50000001);
    c.CheckRefresh();
    EXPECT_EQ(c.ItemLoads, 2);
    // The detail interval (the largest) is not reached.
    c.CheckDetailRefresh();
    EXPECT_EQ(c.ItemLoads, 2);
}

TEST(RefreshableCollection, TickWrapMakesALoadStale)
{
    kv::ManualClock clock(4294967000u);
    TLoadingCollection c;
    c.Refresh();
    ASSERT_EQ(c.LoadedAt(), 4294967000u);
    // Only 306 ms have really passed, but the tick is now far below the stamp, which counts as
    // stale and not as a small step back.
    clock.Set(4294967296u + 10); // the tick wrapped to 10
    c.CheckRefresh();
    EXPECT_EQ(c.ItemLoads, 2);
    EXPECT_EQ(c.LoadedAt(), 10u);
}

TEST(RefreshableCollection, FailedLoadKeepsTheOldStampsAndClearsTheBits)
{
    kv::ManualClock clock(5000);
    TLoadingCollection c;
    c.Refresh();
    c.Events.clear();
    clock.Set(9000);
    c.Fail = true;
    // The failure at 9000 must leave both stamps at 5000 and the bits at 0. Events stays empty
    // because the completion hooks run only after a load that succeeded.
    EXPECT_THROW(c.Refresh(), std::runtime_error);
    EXPECT_EQ(c.LoadedAt(), 5000u);
    EXPECT_EQ(c.NamesLoadedAt(), 5000u);
    EXPECT_EQ(c.LoadState(), 0);
    EXPECT_THROW(c.RefreshNames(), std::runtime_error);
    EXPECT_EQ(c.NamesLoadedAt(), 5000u);
    EXPECT_EQ(c.LoadState(), 0);
    EXPECT_TRUE(c.Events.isEmpty());

    TLoadingCollection never;
    never.Fail = true;
    EXPECT_THROW(never.RefreshNames(), std::runtime_error);
    EXPECT_FALSE(never.IsNamesLoaded());
    // A later attempt that succeeds loads.
    never.Fail = false;
    never.RefreshNames();
    EXPECT_TRUE(never.IsNamesLoaded());
    EXPECT_FALSE(never.IsListLoaded());
}

TEST(RefreshableCollection, LoadsAnnounceThemselvesWhileTheirBitsAreSet)
{
    kv::ManualClock clock(100);
    TLoadingCollection c;
    c.RefreshNames();
    c.Refresh();
    c.Refresh();
    // A names load shows state 3 and a full load state 1. The names load already uses up the
    // first-load flag, so the full load after it reports first=0.
    EXPECT_EQ(c.Events,
              QStringList({"loaded first=1 names=1 state=3", "refreshed", "loaded first=0 names=0 state=1",
                           "refreshed", "loaded first=0 names=0 state=1"}));
    EXPECT_FALSE(c.IsChanged()); // a load does not count as a change
    EXPECT_EQ(c.Count(), 2);
}

TEST(RefreshableCollection, NestedLoadsDoNothing)
{
    TLoadingCollection c;
    c.DuringLoad = [&] {
        c.DuringLoad = nullptr;
        c.RefreshNames();
        c.Refresh();
        c.RefreshIfStale();
    };
    c.Refresh();
    // Load counts itself before calling back, so a total of one full load and no names load proves
    // that the nested calls returned without reaching it.
    EXPECT_EQ(c.ItemLoads, 1);
    EXPECT_EQ(c.NameLoads, 0);
}

TEST(RefreshableCollection, NewOwnerAndRefreshLockPreventLoading)
{
    TLoadingCollection created;
    created.OwnerCreated = true;
    created.Refresh();
    created.RefreshIfStale();
    created.CheckRefresh();
    QStringList names;
    created.FillStrings(names, true, QString(), nullptr);
    // None of the four calls above may load while the owner is reported as newly created,
    // including the lookup through FillStrings.
    EXPECT_EQ(created.ItemLoads + created.NameLoads, 0);
    // Loading the names explicitly does not look at the owner.
    created.RefreshNames();
    EXPECT_EQ(created.NameLoads, 1);

    TLoadingCollection locked;
    locked.SetRefreshLocked(true);
    locked.Refresh();
    locked.RefreshNames();
    locked.CheckRefresh();
    EXPECT_EQ(locked.ItemLoads + locked.NameLoads, 0);
    locked.SetRefreshLocked(false);
    locked.CheckRefresh();
    EXPECT_EQ(locked.ItemLoads, 1);
}

TEST(RefreshableCollection, RefreshIfStaleLoadsNamesTheCheapWay)
{
    kv::ManualClock clock(1000);
    TLoadingCollection c;
    c.DetailInterval = 60000;
    QStringList names;
    c.FillStrings(names, true, QString(), nullptr);
    EXPECT_EQ(names, QStringList({"a", "b"}));
    EXPECT_EQ(c.NameLoads, 1);
    c.Server << "c";
    // The names were loaded at 1000, so their age is exactly 60000 here and "c" stays unseen; at
    // 61001 the list is read again.
    clock.Set(61000);
    c.FillStrings(names, true, QString(), nullptr);
    EXPECT_EQ(c.NameLoads, 1);
    clock.Set(61001);
    c.FillStrings(names, true, QString(), nullptr);
    EXPECT_EQ(c.NameLoads, 2);
    EXPECT_EQ(names, QStringList({"a", "b", "c"}));

    // A fully loaded list is not reloaded by this step, however old.
    c.Refresh();
    clock.Set(10000000);
    c.RefreshIfStale();
    EXPECT_EQ(c.NameLoads, 2);

    // Clearing the items forgets the load; the next lookup loads again.
    c.ClearItems();
    EXPECT_FALSE(c.IsNamesLoaded());
    c.FillStrings(names, true, QString(), nullptr);
    EXPECT_EQ(c.NameLoads, 3);
}

// The target is fully loaded beforehand, so a source with less loaded must take that state away
// again. Assign is not a load: the single event is SetLoaded, marked as assigning, with neither
// "loaded" nor "refreshed". For a source with names only it passes 0, yet IsNamesLoaded() still
// carries over.
TEST(RefreshableCollection, AssignCopiesTheLoadState)
{
    kv::ManualClock clock(700);
    struct Case {
        bool names, full;
    };
    for (Case k : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        TLoadingCollection source;
        if (k.full)
            source.Refresh();
        else if (k.names)
            source.RefreshNames();
        TLoadingCollection target;
        target.Refresh();
        target.Events.clear();
        target.Assign(&source);
        EXPECT_EQ(target.IsNamesLoaded(), k.names);
        EXPECT_EQ(target.IsListLoaded(), k.full);
        EXPECT_EQ(target.Count(), source.Count());
        EXPECT_EQ(target.LoadState(), 0);
        EXPECT_EQ(target.Events, QStringList({QStringLiteral("SetLoaded(%1) assigning").arg(k.full)}));
    }
}

TEST(RefreshableCollection, DroppedCountsAsAChangeUntilReset)
{
    TLoadingCollection c;
    c.SetDropped(true);
    EXPECT_TRUE(c.IsChanged());
    // Passing true keeps the dropped mark, and with it the change; passing false clears both.
    c.ResetModifications(true);
    EXPECT_TRUE(c.IsChanged());
    c.ResetModifications(false);
    EXPECT_FALSE(c.IsChanged());
    EXPECT_FALSE(c.Dropped());
}

TEST(RefreshableCollection, ForEachPassesTheTag)
{
    TLoadingCollection c;
    c.Refresh();
    c.SetTag(77);
    QList<int> tags;
    c.ForEach([&](TMetaNamedItem *, int, int tag, bool &) { tags << tag; });
    EXPECT_EQ(tags, QList<int>({77, 77}));
}

TEST(RefreshableCollection, FindAllGivesEveryEqualItemNewestFirst)
{
    struct Case {
        bool hashNameSpaces;
    };
    // With namespaces hashed, the lookup for "dbo" leaves out the "sales" item. Without it, the
    // name alone decides and all three match.
    for (Case k : {Case{true}, Case{false}}) {
        TLoadingCollection c;
        c.NameSpaces = true;
        c.HashNameSpaces = k.hashNameSpaces;
        c.Server.clear();
        auto *older = static_cast<TMetaNamedItem *>(c.Add());
        older->SetIdentity("t", "dbo", -1);
        auto *newer = static_cast<TMetaNamedItem *>(c.Add());
        newer->SetIdentity("t", "dbo", -1);
        static_cast<TMetaNamedItem *>(c.Add())->SetIdentity("t", "sales", -1);
        std::vector<TMetaNamedItem *> found;
        ASSERT_TRUE(c.FindAll("t", "dbo", -1, found)) << k.hashNameSpaces;
        if (k.hashNameSpaces)
            EXPECT_EQ(found, (std::vector<TMetaNamedItem *>{newer, older}));
        else
            EXPECT_EQ(found.size(), 3u); // the namespace is not part of the identity
        // A failed lookup also empties the vector, which still holds the earlier matches at this
        // point.
        EXPECT_FALSE(c.FindAll("u", "dbo", -1, found));
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(c.NameLoads, 0);
    }

    TLoadingCollection lazy;
    lazy.FindAllMayLoad = true;
    std::vector<TMetaNamedItem *> found;
    // Nothing has been loaded yet, so "b" can only be found because the lookup loads the names
    // first.
    EXPECT_TRUE(lazy.FindAll("b", "", -1, found));
    EXPECT_EQ(lazy.NameLoads, 1);
}

TEST(RefreshableCollection, InsertItemPlacesANewItem)
{
    TLoadingCollection c;
    c.Refresh();
    // The item gets its name after insertion, so Find succeeds only if the lookup follows a later
    // rename.
    TMetaNamedItem *item = c.InsertItem(0);
    item->SetName("first");
    EXPECT_EQ(c.GetItem(0), item);
    EXPECT_EQ(c.Find("first"), item);
}

} // namespace
