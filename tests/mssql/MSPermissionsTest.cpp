#include "mssql/MSPermissions.h"
#include "mssql/MSSQLSecurity.h"

#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include <gtest/gtest.h>

TEST(MSPermissions, SysprotectsActionCodes)
{
    const struct {
        int action;
        bool found;
        TMSPermission permission;
    } cases[] = {
        {26, true, mspmReferences}, {193, true, mspmSelect},   {195, true, mspmInsert},
        {196, true, mspmDelete},    {197, true, mspmUpdate},   {224, true, mspmExecute},
        {178, false, mspmUnknown},  {198, false, mspmUnknown}, {0, false, mspmUnknown},
    };
    for (const auto &c : cases) {
        TMSPermission permission = mspmUnknown;
        EXPECT_EQ(PermissionFromAction(c.action, permission), c.found) << c.action;
        EXPECT_EQ(permission, c.permission) << c.action;
    }

    // 178 is the statement permission CREATE FUNCTION.
    int index = -1;
    ASSERT_TRUE(StatementPermissionFromAction(178, index));
    EXPECT_EQ(StatementPermissionText(index), "CREATE FUNCTION");
    EXPECT_FALSE(StatementPermissionFromAction(224, index));
    for (int i = 0; i < kMSStatementPermissionCount; ++i) {
        int back = -1;
        ASSERT_TRUE(StatementPermissionFromAction(StatementPermissionAction(i), back));
        EXPECT_EQ(back, i);
    }
    EXPECT_EQ(StatementPermissionText(8), "BACKUP LOG");
    EXPECT_EQ(StatementPermissionText(9), "");
}

TEST(MSPermissions, DatabasePermissionTypeCodes)
{
    const struct {
        const char *code;
        bool found;
        TMSPermission permission;
    } cases[] = {
        {"SL", true, mspmSelect},      {"sl", true, mspmSelect},         {"AL", true, mspmAlter},
        {"CL", true, mspmControl},     {"DL", true, mspmDelete},         {"EX", true, mspmExecute},
        {"IN", true, mspmInsert},      {"RF", true, mspmReferences},     {"TO", true, mspmTakeOwnership},
        {"UP", true, mspmUpdate},      {"VW", true, mspmViewDefinition}, {"CO", true, mspmConnect},
        {"IM", true, mspmImpersonate}, {"RC", true, mspmReceive},        {"SN", true, mspmSend},
        {"SL  ", false, mspmUnknown},  {"S", false, mspmUnknown},        {"", false, mspmUnknown},
    };
    for (const auto &c : cases) {
        TMSPermission permission = mspmUnknown;
        EXPECT_EQ(PermissionFromTypeCode(QString::fromLatin1(c.code), permission), c.found) << c.code;
        EXPECT_EQ(permission, c.permission) << c.code;
    }
}

TEST(MSPermissions, PermissionTexts)
{
    EXPECT_EQ(PermissionsToText({mspmSelect, mspmUpdate}), "SELECT, UPDATE");
    EXPECT_EQ(PermissionsToText({mspmUpdate, mspmSelect}), "SELECT, UPDATE");
    EXPECT_EQ(PermissionsToText({mspmTakeOwnership}), "TAKE OWNERSHIP");
    EXPECT_EQ(PermissionsToText({mspmViewDefinition, mspmSend}), "VIEW DEFINITION, SEND");
    EXPECT_EQ(PermissionsToText({}), "");
    EXPECT_EQ(PermissionText(mspmUnknown), "");

    TMSPermissions set = TMSPermissions::FromBits(0x0011);
    EXPECT_TRUE(set.Contains(mspmSelect));
    EXPECT_TRUE(set.Contains(mspmUpdate));
    set.Exclude(mspmSelect);
    set.Include(mspmSend);
    EXPECT_EQ(set.Bits(), quint16(0x2010));
}

TEST(MSPermissions, ColumnPermissionsByServerVersion)
{
    TestDatabaseContext server2000(8), server2005(9), unknown(0);
    EXPECT_TRUE(IsColumnPermission(&server2005, mspmReferences));
    EXPECT_FALSE(IsColumnPermission(&server2000, mspmReferences));
    EXPECT_TRUE(IsColumnPermission(&unknown, mspmReferences));
    for (IMSDatabaseContext *database :
         {static_cast<IMSDatabaseContext *>(&server2000), static_cast<IMSDatabaseContext *>(&server2005)}) {
        EXPECT_TRUE(IsColumnPermission(database, mspmSelect));
        EXPECT_TRUE(IsColumnPermission(database, mspmUpdate));
        EXPECT_FALSE(IsColumnPermission(database, mspmInsert));
        EXPECT_FALSE(IsColumnPermission(database, mspmExecute));
    }
}

TEST(MSPermissions, ColumnEntryStartsFromTheGrantsObjectLevelStates)
{
    TMSGrant grant;
    grant.SetState(mspmSelect, msgsGranted);
    grant.SetState(mspmUpdate, msgsDenied);
    grant.SetState(mspmReferences, msgsGrantedWG);

    const int first = AddColumnPermissionInfo(grant, "Price");
    EXPECT_EQ(first, 0);
    const TMSColPermissionInfo *info = grant.ColumnPermissions().Info(first);
    ASSERT_NE(info, nullptr);
    for (int p = 0; p < kMSPermissionCount; ++p) {
        EXPECT_EQ(info->States[p], grant.GetState(TMSPermission(p))) << p;
        EXPECT_EQ(info->LoadedStates[p], info->States[p]) << p;
        EXPECT_TRUE(info->Inherited[p]) << p;
        EXPECT_TRUE(info->AppliedAs[p].isEmpty()) << p;
    }
    EXPECT_EQ(info->States[mspmSelect], msgsGranted);
    EXPECT_EQ(info->States[mspmUpdate], msgsDenied);
    EXPECT_EQ(info->States[mspmInsert], msgsRevoked);
    EXPECT_EQ(info->ColumnLevel, 0u);

    // A second entry for the same column is a second entry.
    const int second = AddColumnPermissionInfo(grant, "Price");
    EXPECT_EQ(second, 1);
    EXPECT_EQ(grant.ColumnPermissions().Count(), 2);
    EXPECT_EQ(grant.ColumnPermissions().IndexOf("price"), 0);
    EXPECT_NE(grant.ColumnPermissions().Info(0), grant.ColumnPermissions().Info(1));
}

TEST(MSPermissions, GrantCopyIsDeep)
{
    TMSGrant source;
    source.ObjectName = "Orders";
    source.SetState(mspmSelect, msgsGranted);
    AddColumnPermissionInfo(source, "Price");

    TMSGrant target;
    AddColumnPermissionInfo(target, "stale");
    target.Assign(source);
    EXPECT_EQ(target.ObjectName, "Orders");
    EXPECT_EQ(target.GetState(mspmSelect), msgsGranted);
    ASSERT_EQ(target.ColumnPermissions().Count(), 1);
    EXPECT_EQ(target.ColumnPermissions().Name(0), "Price");
    EXPECT_NE(target.ColumnPermissions().Info(0), source.ColumnPermissions().Info(0));

    // Changing the source afterwards leaves the copy alone.
    source.ColumnPermissions().Info(0)->States[mspmSelect] = msgsDenied;
    EXPECT_EQ(target.ColumnPermissions().Info(0)->States[mspmSelect], msgsGranted);
}
