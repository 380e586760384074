#include "mssql/server/MSHostMeta.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(MSHostMeta, SetLoadTickStampsAndClearsBothTimes)
{
    kv::ManualClock clock(5000);
    TMSLogins logins(TCollectionItemClassOf<TMSLogin>::Get(), nullptr);
    auto *login = dynamic_cast<TMSLogin *>(logins.Add());
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(ClassToObjectKind(login), msokLogin);
    EXPECT_EQ(logins.LoadedAt(), 0u);
    logins.SetLoadTick(true);
    EXPECT_EQ(logins.LoadedAt(), 5000u);
    EXPECT_EQ(logins.NamesLoadedAt(), 5000u);
    logins.SetLoadTick(false);
    EXPECT_EQ(logins.LoadedAt(), 0u);
    EXPECT_EQ(logins.NamesLoadedAt(), 0u);

    TMSJobs jobs(TCollectionItemClassOf<TMSJob>::Get(), nullptr);
    EXPECT_NE(jobs.JobHistory(), nullptr);
}

TEST(MSHostMeta, FixedServerRolesByVersion)
{
    EXPECT_EQ(LastFixedServerRoleIndex(7), 6);
    EXPECT_EQ(LastFixedServerRoleIndex(8), 7);
    EXPECT_EQ(LastFixedServerRoleIndex(0), 7);
    EXPECT_EQ(FixedServerRoleName(0), "sysadmin");
    EXPECT_EQ(FixedServerRoleName(7), "bulkadmin");
    EXPECT_EQ(FixedServerRoleName(8), "");
}
