// Resource pools and workload groups on the fixture connection.

#include "mssql/server/MSHostServerObjects.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

} // namespace

TEST(MSHostResourceGovernor, BulkLoadGivesEveryPoolItsGroups)
{
    HostObjects f(10);
    TMSResourcePools *pools = f.host->ResourcePools();
    pools->LoadAll();
    EXPECT_EQ(f.Batches().size(), 2); // the pools, then one group query for all
    ASSERT_EQ(pools->Count(), 6);
    struct Expect {
        const char *pool;
        QStringList groups;
    } expected[] = {
        {"Batch", {"BatchHigh", "BatchLow"}}, {"default", {"default"}}, {"Empty1", {}}, {"Empty2", {}},
        {"internal", {"internal"}},           {"Reports", {"Adhoc"}},
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(expected[i].pool);
        TMSResourcePool *pool = pools->GetPool(i);
        EXPECT_EQ(pool->Name, expected[i].pool);
        EXPECT_EQ(pool->Groups, expected[i].groups);
        EXPECT_FALSE(pool->GetModified());
    }
    // A pool's own refresh reads the same groups.
    TMSResourcePool *batch = pools->GetPool(0);
    batch->Groups.clear();
    batch->Refresh();
    EXPECT_EQ(batch->Groups, (QStringList{"BatchHigh", "BatchLow"}));
    EXPECT_EQ(batch->MaxCpuPercent, 50);
    EXPECT_EQ(batch->PoolId, 256);

    TMSWorkloadGroups *groups = f.host->WorkloadGroups();
    groups->LoadAll();
    ASSERT_EQ(groups->Count(), 5);
    TMSWorkloadGroup *high = static_cast<TMSWorkloadGroup *>(groups->FindItem("BatchHigh"));
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(high->Importance, 2);
    EXPECT_EQ(high->RequestMaxCpuTimeSec, 300);
    EXPECT_EQ(high->MaxDop, 4);
    EXPECT_EQ(high->GroupMaxRequests, 10);
    EXPECT_EQ(high->PoolName, "Batch");
    EXPECT_EQ(static_cast<TMSWorkloadGroup *>(groups->FindItem("Adhoc"))->Importance, 0);
    EXPECT_FALSE(high->GetModified());
}

TEST(MSHostResourceGovernor, PoolScripts)
{
    HostObjects f(10);
    TMSResourcePools *pools = f.host->ResourcePools();
    auto *pool = static_cast<TMSResourcePool *>(pools->AddItem());
    pool->SetName("Night Jobs");
    bool tx = false;
    EXPECT_EQ(script(pool, &tx), "CREATE RESOURCE POOL [Night Jobs]\r\nGO");
    EXPECT_TRUE(tx);
    pool->MaxCpuPercent = 50;
    EXPECT_EQ(script(pool),
              "CREATE RESOURCE POOL [Night Jobs]\r\nWITH (\r\n  MAX_CPU_PERCENT = 50\r\n)\r\nGO");
    pool->MinCpuPercent = 0;
    pool->MaxMemoryPercent = 70;
    EXPECT_EQ(script(pool), "CREATE RESOURCE POOL [Night Jobs]\r\nWITH (\r\n  MIN_CPU_PERCENT = 0,\r\n"
                            "  MAX_CPU_PERCENT = 50,\r\n  MAX_MEMORY_PERCENT = 70\r\n)\r\nGO");
    EXPECT_EQ(pools->GetDropScript(pool->GetIndex()), "DROP RESOURCE POOL [Night Jobs]\r\nGO");

    pools->LoadAll();
    TMSResourcePool *reports = pools->GetPool(5);
    EXPECT_EQ(script(reports), "");
    reports->MaxCpuPercent = 80;
    reports->Modified = true;
    EXPECT_EQ(script(reports), "ALTER RESOURCE POOL Reports\r\nWITH (\r\n  MIN_CPU_PERCENT = 10,\r\n"
                               "  MAX_CPU_PERCENT = 80,\r\n  MIN_MEMORY_PERCENT = 5,\r\n"
                               "  MAX_MEMORY_PERCENT = 70\r\n)\r\nGO");

    // Built-in names are exact.
    struct {
        const char *name;
        bool system;
    } names[] = {{"default", true}, {"internal", true}, {"Default", false}, {"Reports", false}};
    for (const auto &n : names) {
        TMSResourcePool p;
        p.SetName(n.name);
        TMSWorkloadGroup g;
        g.SetName(n.name);
        EXPECT_EQ(p.IsSystemObject(), n.system) << n.name;
        EXPECT_EQ(g.IsSystemObject(), n.system) << n.name;
    }
}

TEST(MSHostResourceGovernor, GroupScriptsAndState)
{
    HostObjects f(10);
    TMSWorkloadGroups *groups = f.host->WorkloadGroups();
    groups->LoadAll();
    auto *adhoc = static_cast<TMSWorkloadGroup *>(groups->FindItem("Adhoc"));
    adhoc->PoolName = QStringLiteral("Batch");
    bool tx = false;
    EXPECT_EQ(script(adhoc, &tx), "ALTER WORKLOAD GROUP Adhoc\r\nUSING Batch\r\nGO");
    EXPECT_TRUE(tx);
    adhoc->OptionsModified = true;
    adhoc->Importance = 2;
    EXPECT_EQ(script(adhoc), "ALTER WORKLOAD GROUP Adhoc\r\nWITH (\r\n  IMPORTANCE = HIGH,\r\n"
                             "  REQUEST_MAX_MEMORY_GRANT_PERCENT = 25,\r\n  REQUEST_MAX_CPU_TIME_SEC = 0,\r\n"
                             "  REQUEST_MEMORY_GRANT_TIMEOUT_SEC = 0,\r\n  MAX_DOP = 0,\r\n"
                             "  GROUP_MAX_REQUESTS = 0\r\n)\r\nUSING Batch\r\nGO");
    adhoc->PoolName = QStringLiteral("Reports");
    EXPECT_EQ(script(adhoc), "ALTER WORKLOAD GROUP Adhoc\r\nWITH (\r\n  IMPORTANCE = HIGH,\r\n"
                             "  REQUEST_MAX_MEMORY_GRANT_PERCENT = 25,\r\n  REQUEST_MAX_CPU_TIME_SEC = 0,\r\n"
                             "  REQUEST_MEMORY_GRANT_TIMEOUT_SEC = 0,\r\n  MAX_DOP = 0,\r\n"
                             "  GROUP_MAX_REQUESTS = 0\r\n)\r\nGO");

    // A new group, applied, is neither new nor modified.
    auto *fresh = static_cast<TMSWorkloadGroup *>(groups->AddItem());
    fresh->SetName("Reporting Users");
    fresh->PoolName = QStringLiteral("Reports");
    fresh->MaxDop = 2;
    EXPECT_EQ(script(fresh), "CREATE WORKLOAD GROUP [Reporting Users]\r\nWITH (\r\n  IMPORTANCE = MEDIUM,\r\n"
                             "  MAX_DOP = 2\r\n)\r\nUSING Reports\r\nGO");
    f.Clear();
    fresh->Apply();
    EXPECT_FALSE(fresh->IsNew);
    EXPECT_FALSE(fresh->GetModified());
    EXPECT_EQ(script(fresh), "");
    EXPECT_TRUE(f.Journal().contains("commit"));
    EXPECT_EQ(groups->GetDropScript(fresh->GetIndex()), "DROP WORKLOAD GROUP [Reporting Users]\r\nGO");
}

TEST(MSHostResourceGovernor, RenamesAreRefusedAndSendNothing)
{
    HostObjects f(10);
    f.host->ResourcePools()->LoadAll();
    f.host->WorkloadGroups()->LoadAll();
    TMSResourcePool *pool = f.host->ResourcePools()->GetPool(5);
    auto *group = static_cast<TMSWorkloadGroup *>(f.host->WorkloadGroups()->FindItem("Adhoc"));
    f.Clear();
    EXPECT_THROW(pool->SetName("Reports2"), EMSHostObjectError);
    EXPECT_THROW(group->SetName("Adhoc2"), EMSHostObjectError);
    EXPECT_EQ(pool->GetDisplayName(), "Reports");
    EXPECT_EQ(group->GetDisplayName(), "Adhoc");
    // A pending new name set past the setter is refused by the script.
    pool->NewName = QStringLiteral("Reports2");
    pool->Modified = true;
    EXPECT_THROW(pool->Apply(), EMSHostObjectError);
    group->NewName = QStringLiteral("Adhoc2");
    group->OptionsModified = true;
    EXPECT_THROW(group->Apply(), EMSHostObjectError);
    EXPECT_TRUE(f.Batches().isEmpty());
    // Setting the same name is no rename.
    pool->NewName.clear();
    EXPECT_NO_THROW(pool->SetName("Reports"));
}
