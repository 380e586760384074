/*
 * Checks what host items and their collections have in common: load stamps, renames, refreshes,
 * drops and the handling of a failed apply, along with small conversions for agent dates, weekday
 * masks and fixed server roles. The conversions need no server, and the simple item tests build
 * collections with a null host. The others use a fixture host that answers from prepared texts and
 * keeps a journal of what was sent. They load a collection, clear the journal, act, and then
 * compare the objects, their flags and the journal; clearing after the load keeps its queries out
 * of the result.
 */
#include "mssql/server/MSHostMeta.h"

#include "mssql/MSSQLBase.h"
#include "platform/Clock.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(MSHostMeta, SetLoadTickStampsAndClearsTheStamp)
{
    // The stamps are taken from this clock, which makes the expected value exact: 5000 and not
    // some time near it.
    kv::ManualClock clock(5000);
    TMSLogins logins(TCollectionItemClassOf<TMSLogin>::Get(), nullptr);
    auto *login = dynamic_cast<TMSLogin *>(logins.Add());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(ClassToObjectKind(login), msokLogin);
    EXPECT_FALSE(logins.IsLoaded());
    logins.SetLoadTick(true);
    EXPECT_EQ(logins.LoadTick, 5000u);
    EXPECT_TRUE(logins.IsLoaded());
    logins.SetLoadTick(false);
    EXPECT_EQ(logins.LoadTick, 0u);
    EXPECT_FALSE(logins.IsLoaded());

    // A stamp taken while the 32-bit tick reads 0 still counts as loaded.
    clock.Set(quint64(1) << 32);
    // At 2^32 the low 32 bits are all zero, so the tick equals the value used above for not
    // loaded. A stamp copied straight from the tick could not be told from no stamp.
    ASSERT_EQ(GetTickCount(), 0u);
    logins.SetLoadTick(true);
    EXPECT_TRUE(logins.IsLoaded());
    login->SetLoadTick(true);
    EXPECT_TRUE(login->IsLoaded());

    TMSJobs jobs(TCollectionItemClassOf<TMSJob>::Get(), nullptr);
    // The history object is there without a host and before any load.
    EXPECT_NE(jobs.JobHistory(), nullptr);
}

TEST(MSHostMeta, FixedServerRolesByVersion)
{
    // The result is the last index and not a count: version 7 has seven roles, 0 to 6, and version
    // 8 adds bulkadmin at 7. A version of 0 is treated like the newer servers.
    EXPECT_EQ(LastFixedServerRoleIndex(7), 6);
    EXPECT_EQ(LastFixedServerRoleIndex(8), 7);
    EXPECT_EQ(LastFixedServerRoleIndex(0), 7);
    EXPECT_EQ(FixedServerRoleName(0), "sysadmin");
    EXPECT_EQ(FixedServerRoleName(7), "bulkadmin");
    // An index past the last role gives an empty name and no error.
    EXPECT_EQ(FixedServerRoleName(8), "");
}

TEST(MSHostMeta, AgentDatePacking)
{
    // Dates are packed as year, month and day digits, times as hour, minute and second digits,
    // with 0 for a missing part. So 10203 is 01:02:03 with its leading zero lost. Each row is
    // checked in both directions.
    const struct {
        int date, time;
        QDate d;
        QTime t;
    } cases[] = {
        {20240229, 235959, QDate(2024, 2, 29), QTime(23, 59, 59)},
        {0, 0, QDate(), QTime()},
        {20240229, 0, QDate(2024, 2, 29), QTime()},
        {0, 10203, QDate(), QTime(1, 2, 3)},
    };
    for (const auto &c : cases) {
        const TMSAgentDateTime v = PackedToDateTime(c.date, c.time);
        EXPECT_EQ(v.Date, c.d) << c.date;
        EXPECT_EQ(v.Time, c.t) << c.time;
        EXPECT_EQ(DateToPackedInt(v), c.date);
        EXPECT_EQ(TimeToPackedInt(v), c.time);
    }
    EXPECT_TRUE(PackedToDateTime(0, 0).IsNone());
    // A date at midnight keeps its date-only form: no time part.
    EXPECT_TRUE(PackedToDateTime(20240229, 0).HasDate());
    EXPECT_FALSE(PackedToDateTime(20240229, 0).HasTime());
    // Fractions of a second are dropped.
    EXPECT_EQ(TimeToPackedInt({QDate(), QTime(12, 34, 56, 789)}), 123456);
    // 2023 has no 29 February, and 246000 has hour 24 and minute 60. Such values must throw,
    // because a silently invalid date would pack back to something else.
    EXPECT_THROW(PackedToDateTime(20230229, 0), EConvertError);
    EXPECT_THROW(PackedToDateTime(0, 246000), EConvertError);
}

TEST(MSHostMeta, AgentWeekDayMasks)
{
    // Each day has one bit, from Sunday as 1 up to Saturday as 64, so these two give 65 and the
    // full week gives 127.
    EXPECT_EQ(WeekDaysToAgentMask({mswdSunday, mswdSaturday}), 65);
    EXPECT_EQ(WeekDaysToAgentMask(TMSWeekDays::All()), 127);
    EXPECT_EQ(WeekDaysToAgentMask({}), 0);
    EXPECT_EQ(WeekDaysFromAgentMask(127), TMSWeekDays::All());
    // Bit 128 lies above the seven days and is ignored.
    EXPECT_TRUE(WeekDaysFromAgentMask(128).IsEmpty());
    // 2 is Monday and 32 is Friday, while 256 matches no day. Packing the set again gives 34, so
    // the unknown bit does not survive the round trip.
    const TMSWeekDays mondayAndFriday = WeekDaysFromAgentMask(2 | 32 | 256);
    EXPECT_TRUE(mondayAndFriday.Contains(mswdMonday));
    EXPECT_TRUE(mondayAndFriday.Contains(mswdFriday));
    EXPECT_FALSE(mondayAndFriday.Contains(mswdSunday));
    EXPECT_EQ(WeekDaysToAgentMask(mondayAndFriday), 34);
}

TEST(MSHostMeta, FindHostItemNear)
{
    TMSCredentials c(TCollectionItemClassOf<TMSCredential>::Get(), nullptr);
    // The number in each name equals its index, n0 to n199, so the expected results can be read
    // off the names.
    for (int i = 0; i < 200; ++i)
        c.AddItem()->Name = QStringLiteral("n%1").arg(i);
    // The hint may only save time: a name far from it must still be found. Hints outside the list,
    // such as -1 or 200 with 200 items, must not lead to an access out of range.
    const struct {
        const char *name;
        int hint;
        int expected;
    } cases[] = {
        {"n100", 100, 100},                      // at the hint
        {"n150", 100, 150},                      // 50 after
        {"n95", 100, 95},                        // 5 before
        {"n40", 100, 40},                        // 60 before: the full scan
        {"n7", -1, 7},                           // no hint
        {"n7", 200, 7},                          // hint beyond the end
        {"missing", 100, -1}, {"N100", 100, -1}, // exact comparison
    };
    for (const auto &t : cases)
        EXPECT_EQ(FindHostItemNear(c, QString::fromLatin1(t.name), t.hint), t.expected)
            << t.name << " " << t.hint;
}

TEST(MSHostMeta, RenamingAnItemKeepsTheNewNameApart)
{
    TMSTargetServers c(TCollectionItemClassOf<TMSTargetServer>::Get(), nullptr);
    TMSBaseHostItem *item = c.AddItem();
    item->SetName(QStringLiteral("A"));
    EXPECT_EQ(item->NewName, "A"); // target servers keep their name in NewName
    // The base: a new item takes the name; an existing one keeps it apart.
    TMSCategories cats(TCollectionItemClassOf<TMSCategory>::Get(), nullptr);
    TMSBaseHostItem *base = cats.AddItem();
    // The qualified call goes past the override of TMSCategory, which keeps a new name in
    // NewCategoryName, and so tests the base behaviour alone.
    base->TMSBaseHostItem::SetName(QStringLiteral("x"));
    EXPECT_EQ(base->Name, "x");
    // Clearing the modified state also ends the new state. That is what makes the following
    // SetName calls renames.
    base->SetModified(false);
    EXPECT_FALSE(base->IsNew);
    // Setting the name it already has is no change: nothing is pending and the item stays
    // unmodified.
    base->TMSBaseHostItem::SetName(QStringLiteral("x"));
    EXPECT_TRUE(base->NewName.isEmpty());
    EXPECT_FALSE(base->Modified);
    base->TMSBaseHostItem::SetName(QStringLiteral("y"));
    EXPECT_EQ(base->NewName, "y");
    EXPECT_TRUE(base->Modified);
    // While a rename is pending, the display name is the new one, although Name still holds x, the
    // name that the server knows.
    EXPECT_EQ(base->TMSBaseHostItem::GetDisplayName(), "y");
    // ApplyRename moves the pending name into Name. SetModified(false) then brings the item back
    // to its unchanged state.
    base->ApplyRename();
    base->SetModified(false);
    EXPECT_EQ(base->Name, "y");
    EXPECT_TRUE(base->NewName.isEmpty());
}

// ---- Collections on a host -------------------------------------------------

namespace
{

QStringList names(const TMSBaseHostCol &c)
{
    QStringList out;
    // GetName is used instead of the Name field, because a collection may identify its items by
    // something else: the DTS packages give their id.
    for (int i = 0; i < c.Count(); ++i)
        out << c.GetItem(i)->GetName();
    return out;
}

// The answer for the second listing: the package with the B id is missing and the D one is new.
// The short names differ from the loaded Archive and Cleanup, so overwritten fields would be
// noticed.
const char *const kDtsRows = R"(
  result
    column name nvarchar(128)
    column id uniqueidentifier
    column versionid uniqueidentifier
    column description nvarchar(1024)
    column createdate datetime
    column owner nvarchar(128)
    column size int
    column isowner int
    column packagetype int
    row A | AAAAAAAA-0000-0000-0000-000000000001 | 11111111-0000-0000-0000-000000000001 | NULL | 2003-01-02 01:02:03.000 | sa | 1 | 0 | 0
    row C | CCCCCCCC-0000-0000-0000-000000000003 | 11111111-0000-0000-0000-000000000003 | NULL | 2003-01-02 01:02:03.000 | sa | 3 | 0 | 0
    row D | DDDDDDDD-0000-0000-0000-000000000004 | 11111111-0000-0000-0000-000000000004 | NULL | 2003-01-02 01:02:03.000 | sa | 4 | 0 | 0
)";

} // namespace

TEST(MSHostMeta, SortedCollectionLoadsInOrderAndRefreshKeepsWhatItMeets)
{
    HostObjects f(10);
    ASSERT_TRUE(f.connected);
    TMSDTSPackages *packages = f.host->GetDTSPackages();
    packages->LoadAll();
    // Rows come as b, a, c; the collection sorts by id.
    EXPECT_EQ(names(*packages).join(' '),
              "AAAAAAAA-0000-0000-0000-000000000001 BBBBBBBB-0000-0000-0000-000000000002 "
              "CCCCCCCC-0000-0000-0000-000000000003");
    EXPECT_TRUE(packages->IsLoaded());
    // These pointers are kept to show later that the refresh reuses the same objects and does not
    // build equal ones.
    auto *a = static_cast<TMSDTSPackage *>(packages->GetItem(0));
    auto *c = static_cast<TMSDTSPackage *>(packages->GetItem(2));
    EXPECT_EQ(a->PackageName, "Archive");
    EXPECT_TRUE(a->IsLoaded());

    // Now b is gone and d is new.
    f.Answer(QStringLiteral(R"(^EXEC msdb\.\.sp_enum_dtspackages$)"), QString::fromLatin1(kDtsRows));
    packages->Refresh();
    ASSERT_EQ(packages->Count(), 3);
    // Removing b moves c from index 2 to 1 without replacing it, so pointers held elsewhere to
    // surviving items stay valid.
    EXPECT_EQ(packages->GetItem(0), a);
    EXPECT_EQ(packages->GetItem(1), c);
    EXPECT_EQ(a->PackageName, "Archive"); // loaded fields kept
    EXPECT_EQ(c->PackageName, "Cleanup");
    EXPECT_TRUE(c->IsLoaded());
    TMSBaseHostItem *d = packages->GetItem(2);
    EXPECT_EQ(d->GetName(), "DDDDDDDD-0000-0000-0000-000000000004");
    // The refresh adds the item from the list alone, so its details are still unread. It is not
    // new either, since it exists on the server, and must not be scripted as a create.
    EXPECT_FALSE(d->IsLoaded());
    EXPECT_FALSE(d->IsNew);
    EXPECT_TRUE(static_cast<TMSDTSPackage *>(d)->PackageName.isEmpty());
    EXPECT_EQ(packages->LastUpdated, d);
}

TEST(MSHostMeta, UnsortedRefreshMovesItemsAndKeepsWhatTheyHold)
{
    HostObjects f(10);
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    ASSERT_EQ(names(*creds).join(' '), "AgentCred BackupCred");
    auto *backup = static_cast<TMSCredential *>(creds->GetItem(1));
    // Three unsaved edits are made directly on the item. The refreshed rows carry the old
    // identity, so an overwrite would be visible.
    backup->Secret = QStringLiteral("pending");
    backup->Identity = QStringLiteral("changed");
    backup->Modified = true;

    // On the server, a new credential now sorts first.
    f.Answer(QStringLiteral(R"(^SELECT \* FROM sys\.credentials WHERE name is not null ORDER BY name$)"),
             QStringLiteral(R"(
  result
    column credential_id int
    column name sysname
    column credential_identity nvarchar(4000)
    column create_date datetime
    column modify_date datetime
    row 65540 | AaNew | x | 2012-01-01 00:00:00.000 | 2012-01-01 00:00:00.000
    row 65537 | BackupCred | backup'user | 2011-03-04 10:11:12.000 | 2011-03-04 10:11:12.000
    row 65536 | AgentCred | CORP\agent | 2011-03-04 10:11:12.000 | 2012-05-06 07:08:09.000
)"));
    creds->Refresh();
    EXPECT_EQ(names(*creds).join(' '), "AaNew BackupCred AgentCred");
    // The same object, moved, with its pending changes.
    EXPECT_EQ(creds->GetItem(1), backup);
    EXPECT_EQ(backup->Secret, "pending");
    EXPECT_EQ(backup->Identity, "changed");
    EXPECT_TRUE(backup->Modified);
    // The credential that appeared on the server gets its place at the front but is not loaded by
    // the refresh.
    EXPECT_FALSE(creds->GetItem(0)->IsLoaded());
}

TEST(MSHostMeta, DeferredDropsCollectAndLoadForgetsThem)
{
    HostObjects f(10);
    TMSCredentials *creds = f.host->Credentials();
    creds->LoadAll();
    f.Clear();
    // The second argument asks for a drop script, the third for running it at once. Here the
    // scripts are only collected. The deletes go from the last index down, so the first does not
    // shift the second.
    creds->DeleteItem(1, true, false);
    creds->DeleteItem(0, true, false);
    EXPECT_EQ(creds->PendingDropScript,
              "DROP CREDENTIAL BackupCred\r\nGO\r\n\r\nDROP CREDENTIAL AgentCred\r\nGO");
    EXPECT_EQ(creds->Count(), 0);
    // The items have left the collection, but nothing was sent to the server.
    EXPECT_TRUE(f.Batches().isEmpty());
    creds->Load();
    EXPECT_TRUE(creds->PendingDropScript.isEmpty());
    // Both credentials return, because their drops were never run and the load reads the server's
    // state.
    EXPECT_EQ(creds->Count(), 2);
    creds->DeleteItem(0, false, true); // no script at all
    EXPECT_EQ(creds->Count(), 1);
    EXPECT_EQ(f.Batches().size(), 1); // the load
}

TEST(MSHostMeta, DropsRunAtOnceWithTheirTransactionFlag)
{
    HostObjects f(10);
    const struct {
        TMSBaseHostCol *collection;
        const char *drop;
        bool inTransaction;
    } cases[] = {
        {f.host->DatabaseSnapshots(), "DROP DATABASE Sales_Snapshot", false},
        {f.host->GetLinkedServers(),
         "EXEC master.dbo.sp_dropserver @server = N'LINK1',\r\n  @droplogins = 'droplogins'", false},
        {f.host->Categories(), "EXEC msdb..sp_delete_category N'ALERT', N'[Uncategorized]'", true},
    };
    for (const auto &c : cases) {
        c.collection->LoadAll();
        const int count = c.collection->Count();
        // The load's queries are dropped from the journal, which then holds the drop alone.
        f.Clear();
        c.collection->DeleteItem(0, true, true);
        QStringList expected{QString::fromLatin1(c.drop)};
        // A drop that may run in a transaction is wrapped in begin and commit. The other two must
        // go out bare.
        if (c.inTransaction)
            expected = QStringList{"begin", QString::fromLatin1(c.drop), "commit"};
        EXPECT_EQ(f.Journal(), expected) << c.drop;
        EXPECT_EQ(c.collection->Count(), count - 1);
    }
}

namespace
{

// A category whose failure hook counts its calls and may throw.
struct HookedCategory : TMSCategory {
    using TMSCategory::TMSCategory;
    // Static because the collection creates the items itself. The values outlive each test run, so
    // they have to be reset by hand.
    static inline bool throwInHook = false;
    static inline int hookCalls = 0;
    void AfterApplyFailed() override
    {
        // Counted before anything can throw, and the base hook runs first, so a throwing hook
        // still does its normal work.
        ++hookCalls;
        TMSCategory::AfterApplyFailed();
        if (throwInHook)
            throw Exception(QStringLiteral("hook failed"));
    }
};

QStringList selects(const QStringList &batches)
{
    // Keeps the queries and leaves out the changing statements, so that re-reads can be counted on
    // their own.
    QStringList out;
    for (const QString &b : batches)
        if (b.startsWith(QLatin1String("SELECT")))
            out << b;
    return out;
}

} // namespace

TEST(MSHostMeta, FailedApplyRestoresTheItemAndRaisesTheSameError)
{
    HostObjects f(10);
    // The host's own collection would create plain categories. This one creates the hooked class
    // but still uses the host's connection.
    TMSCategories cats(TCollectionItemClassOf<HookedCategory>::Get(), f.host.get());
    cats.LoadAll();
    auto *old = static_cast<HookedCategory *>(cats.GetItem(4));
    ASSERT_EQ(old->CategoryName, "Old");

    // The second round makes the hook fail as well, to show that its error neither replaces the
    // server's error nor stops the restore.
    for (bool hookThrows : {false, true}) {
        SCOPED_TRACE(hookThrows);
        HookedCategory::throwInHook = hookThrows;
        HookedCategory::hookCalls = 0;
        old->SetName(QStringLiteral("New"));
        // A category keeps its rename in NewCategoryName, so the base field is filled by hand to
        // check that both are cleared.
        old->NewName = QStringLiteral("pending");
        FixtureFault fault;
        fault.match = QRegularExpression(QStringLiteral("sp_update_category"));
        fault.number = 2627;
        fault.text = QStringLiteral("Cannot insert duplicate key.");
        f.model->InjectFault(fault);
        f.Clear();
        try {
            old->Apply();
            ADD_FAILURE() << "no error";
        } catch (const EDbError &e) {
            // The number comes from the injected fault. An error from the hook would be of another
            // type and would not reach this handler.
            EXPECT_EQ(e.NativeError(), 2627);
        }
        EXPECT_EQ(HookedCategory::hookCalls, 1);
        EXPECT_TRUE(old->NewName.isEmpty());
        EXPECT_TRUE(old->NewCategoryName.isEmpty());
        EXPECT_EQ(old->GetDisplayName(), "Old");
        EXPECT_FALSE(old->Modified);
        EXPECT_TRUE(old->IsLoaded());
        // Only the failed item is read again, by its id, and not the whole list.
        EXPECT_EQ(selects(f.Batches()),
                  QStringList{"SELECT * FROM msdb.dbo.syscategories WHERE category_id = 123"});
    }
    // The flag is static and still true from the last round, so it is cleared before the next
    // block.
    HookedCategory::throwInHook = false;

    // In a collection that is not loaded the item is marked not loaded and
    // nothing is re-read.
    TMSCategories unloaded(TCollectionItemClassOf<HookedCategory>::Get(), f.host.get());
    // Load lists the items without making the collection count as loaded, unlike LoadAll above.
    unloaded.Load();
    auto *item = static_cast<HookedCategory *>(unloaded.GetItem(4));
    // The item is stamped as loaded first, so that the loss of the stamp after the failure can be
    // seen.
    item->SetLoadTick(true);
    item->SetName(QStringLiteral("New"));
    FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("sp_update_category"));
    f.model->InjectFault(fault);
    f.Clear();
    EXPECT_THROW(item->Apply(), EDbError);
    EXPECT_FALSE(item->IsLoaded());
    EXPECT_TRUE(selects(f.Batches()).isEmpty());
}

TEST(MSHostMeta, CommitRefusedRollsBackAndRestoresTheItem)
{
    HostObjects f(10);
    // The fixture answers the commit question with No.
    f.commitAnswer = false;
    TMSCategories *cats = f.host->Categories();
    cats->LoadAll();
    auto *old = static_cast<TMSCategory *>(cats->GetItem(4));
    old->SetName(QStringLiteral("New"));
    f.Clear();
    EXPECT_THROW(old->Apply(), ETransactionRollback);
    // The rollback comes before the re-read, so the item is restored from the server's final state
    // and not from the change being undone.
    EXPECT_EQ(f.Journal(),
              (QStringList{"begin", "EXEC msdb..sp_update_category N'JOB', N'Old', N'New'", "rollback",
                           "SELECT * FROM msdb.dbo.syscategories WHERE category_id = 123"}));
    ASSERT_EQ(f.questions.size(), 1);
    EXPECT_EQ(old->GetDisplayName(), "Old");
    EXPECT_FALSE(old->Modified);

    // Answered Yes, the same rename commits and sticks.
    f.commitAnswer = true;
    // The same item is used again, which shows that the refused attempt left nothing behind that
    // blocks a later one.
    old->SetName(QStringLiteral("New"));
    f.Clear();
    old->Apply();
    // After a commit there is no re-read: the new name is taken over from the pending field, which
    // is then emptied.
    EXPECT_EQ(f.Journal(),
              (QStringList{"begin", "EXEC msdb..sp_update_category N'JOB', N'Old', N'New'", "commit"}));
    EXPECT_EQ(old->CategoryName, "New");
    EXPECT_TRUE(old->NewCategoryName.isEmpty());
    EXPECT_FALSE(old->Modified);
}
