// Securable classes, grant states and the built-in permission list.

#include "mssql/MSBuiltinPermissions.h"

#include "HostFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

// Checks the look-ups that turn securable class names, catalog permission classes and protection
// codes or letters into the codes used here, then the built-in permission list read through a
// fixture connection. The look-ups need no server. The list is filled by one query, answers by
// class code with a name or type, and passes a server error on to its caller.
TEST(MSBuiltinPermissions, SecurableClassesAndGrantStates)
{
    // Code 0 is the answer for a name that is not known and code 22 has an empty name, so neither
    // can make the round trip from code to name and back. Lower-casing the name shows that the
    // look-up ignores case.
    for (quint8 code = 1; code < kMSSecurableClassCount; ++code)
        if (code != 22)
            EXPECT_EQ(SecurableClassByName(SecurableClassName(code).toLower()), code) << int(code);
    EXPECT_EQ(SecurableClassName(21), "XML SCHEMA COLLECTION");
    EXPECT_EQ(SecurableClassByName(QStringLiteral("xml schema collection")), 21);
    EXPECT_EQ(SecurableClassByName(QStringLiteral("TABLE")), 0);
    EXPECT_EQ(SecurableClassByName(QString()), 0);
    EXPECT_EQ(SecurableClassName(22), "");
    EXPECT_EQ(SecurableClassName(27), "");

    // Pairs of catalog class and expected code. Catalog class 4 gives 22 although that code has no
    // name, and the last two pairs give 0 because no securable class belongs to 2 or 100.
    const std::pair<int, quint8> classes[] = {{0, 6},   {1, 11},  {3, 15},  {4, 22}, {5, 2},  {6, 19},
                                              {10, 21}, {15, 10}, {16, 5},  {17, 17}, {18, 12}, {19, 14},
                                              {23, 8},  {24, 18}, {25, 4},  {26, 3},  {2, 0},  {100, 0}};
    for (const auto &[catalogClass, code] : classes)
        EXPECT_EQ(SecurableClassFromPermissionClass(catalogClass), code) << catalogClass;

    EXPECT_EQ(GrantStateFromProtectType(204), msgsGrantedWG);
    EXPECT_EQ(GrantStateFromProtectType(205), msgsGranted);
    EXPECT_EQ(GrantStateFromProtectType(206), msgsDenied);
    EXPECT_EQ(GrantStateFromProtectType(0), msgsRevoked);

    // Only one exact letter counts, in either case: "GW", the empty text and "W " with a trailing
    // space are refused, and the state then comes out as granted, the value it had going in.
    const struct {
        const char *text;
        bool known;
        TMSGrantState state;
    } letters[] = {{"w", true, msgsGrantedWG}, {"G", true, msgsGranted}, {"d", true, msgsDenied},
                   {"R", true, msgsRevoked},   {"GW", false, msgsGranted}, {"", false, msgsGranted},
                   {"W ", false, msgsGranted}};
    for (const auto &c : letters) {
        TMSGrantState state = msgsGranted;
        EXPECT_EQ(GrantStateFromLetter(QString::fromLatin1(c.text), state), c.known) << c.text;
        EXPECT_EQ(state, c.state) << c.text;
    }
}

TEST(MSBuiltinPermissions, LoadsOncePerClassAndName)
{
    HostFixture f(QStringLiteral("version 10\n"));
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("Secret#1");
    FixtureConnection c(f.model, s);
    c.Open();
    TMSBuiltinPermissions permissions(&c);
    permissions.EnsureLoaded();
    permissions.EnsureLoaded();
    EXPECT_EQ(f.model->Batches().size(), 1);

    // The class the table does not know is left out; SELECT on OBJECT,
    // listed twice, is one item.
    ASSERT_EQ(permissions.Count(), 6);
    const quint8 object = SecurableClassByName(QStringLiteral("OBJECT"));
    ASSERT_NE(permissions.FindByName(object, QStringLiteral("select")), nullptr);
    EXPECT_EQ(permissions.FindByName(object, QStringLiteral("select"))->PermissionType, "SL");
    EXPECT_EQ(permissions.FindByName(6, QStringLiteral("SELECT")), nullptr);
    EXPECT_EQ(permissions.PermissionNameByType(object, QStringLiteral("vw")), "VIEW DEFINITION");
    EXPECT_EQ(permissions.PermissionNameByType(16, QStringLiteral("CL")), "CONTROL SERVER");
    EXPECT_EQ(permissions.PermissionNameByType(16, QStringLiteral("SL")), "");

    // The stale entry must be gone afterwards, because the call replaces the list instead of
    // adding to it. Entries read name=type.
    QStringList list{"stale=1"};
    permissions.GetClassPermissions(object, list);
    EXPECT_EQ(list, QStringList({"SELECT=SL", "VIEW DEFINITION=VW"}));
    permissions.GetClassPermissions(6, list);
    EXPECT_EQ(list, QStringList({"ALTER=AL", "CREATE TABLE=CRTB"}));

    // Load reads again, from an empty list.
    permissions.Load();
    EXPECT_EQ(permissions.Count(), 6);
    EXPECT_EQ(f.model->Batches().size(), 2);

    // Servers without the function pass its error on.
    TMSBuiltinPermission copy;
    copy.Assign(permissions.Item(0));
    EXPECT_EQ(copy.PermissionName, "ALTER");
    EXPECT_EQ(copy.SecurableClass, 6);
    FixtureFault fault;
    fault.number = 208;
    fault.text = QStringLiteral("Invalid object name 'sys.fn_builtin_permissions'.");
    f.model->InjectFault(fault);
    EXPECT_THROW(permissions.Load(), EDbError);
}
