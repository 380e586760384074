#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/server/MSHostMeta.h"

#include <gtest/gtest.h>

TEST(MSObjectKinds, CatalogTypeCodesToKinds)
{
    const struct {
        const char *code;
        int kind;
    } cases[] = {
        {"U", 0},
        {"S", 0},
        {"IT", 0},
        {"V", 1},
        {"P", 2},
        {"PC", 2},
        {"RF", 2},
        {"FN", 3},
        {"IF", 3},
        {"TF", 3},
        {"FS", 3},
        {"FT", 3},
        {"T", 4},
        {"D", 5},
        {"R", 6},
        {"UR", 7},
        {"SH", 8},
        {"A", 9},
        {"TR", 10},
        {"TA", 10},
        {"PK", 11},
        {"UQ", 11},
        {"IX", 11},
        {"K", 11},
        {"XC", 14},
        {"PF", 15},
        {"PS", 16},
        {"SN", 17},
        {"TD", 18},
        {"AF", 19},
        {"SYM", 24},
        {"ASY", 25},
        {"CER", 26},
        {"MESSAGE_TYPE", 27},
        {"CONTRACT", 28},
        {"QUEUE", 29},
        {"SERVICE", 30},
        {"ROUTE", 31},
        {"REMOTE_SERVICE_BINDING", 32},
        {"SO", 33},
        {"C", 35},
        {"F", 36},
        {"JOB", 37},
        {"LOGIN", 38},
        {"PROXY", 39},
        {"ALERT", 40},
        // Codes are compared exactly: case and blanks matter.
        {"u", 20},
        {"U ", 20},
        {" U", 20},
        {"", 20},
        {"X", 20},
        // Server-level classes without a kind of their own.
        {"ENDPOINT", 20},
        {"CRED", 20},
        {"SCHEDULE", 20},
        {"SERVER_ROLE", 20},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ObjectTypeToKind(QString::fromLatin1(c.code)), c.kind) << '"' << c.code << '"';

    EXPECT_EQ(ObjectTypeToClass("ENDPOINT"), TMSClassId::Endpoint);
    EXPECT_EQ(ObjectTypeToClass("SERVER_ROLE"), TMSClassId::ServerRole);
    EXPECT_EQ(ObjectTypeToClass("u"), TMSClassId::None);
}

TEST(MSObjectKinds, ClassIdentityIsExact)
{
    // A role is held with the users but is a kind of its own.
    TMSUser user;
    TMSRole role;
    EXPECT_EQ(ClassToObjectKind(&user), msokUser);
    EXPECT_EQ(ClassToObjectKind(&role), msokRole);
    const TMSUser &roleAsUser = role;
    EXPECT_EQ(ClassToObjectKind(&roleAsUser), msokRole);
    EXPECT_EQ(ClassToObjectKind(static_cast<const IMSClassIdentity *>(nullptr)), msokDatabase);

    TMSView view;
    TMSSequence sequence;
    TMSFileGroup fileGroup;
    TMSRemoteServiceBinding binding;
    TMSJob job;
    TMSEndpoint endpoint;
    EXPECT_EQ(ClassToObjectKind(&view), msokView);
    EXPECT_EQ(ClassToObjectKind(&sequence), msokSequence);
    EXPECT_EQ(ClassToObjectKind(&fileGroup), msokFileGroup);
    EXPECT_EQ(ClassToObjectKind(&binding), msokRemoteServiceBinding);
    EXPECT_EQ(ClassToObjectKind(&job), msokJob);
    EXPECT_EQ(ClassToObjectKind(&endpoint), msokDatabase);

    // The database-wide list entries count as their kinds.
    EXPECT_EQ(ClassToObjectKind(TMSClassId::TriggerItem), msokTrigger);
    EXPECT_EQ(ClassToObjectKind(TMSClassId::IndexItem), msokIndex);
    EXPECT_EQ(ClassToObjectKind(TMSClassId::Database), msokDatabase);
    EXPECT_EQ(ClassToObjectKind(TMSClassId::None), msokDatabase);
}

TEST(MSObjectKinds, EveryKindButTwentyOneHasAClass)
{
    // Each kind comes from exactly one class or (10, 11) from a class and
    // its list entry; 21 from none.
    int classesPerKind[41] = {};
    for (int id = int(TMSClassId::None); id <= int(TMSClassId::LinkedServer); ++id) {
        const TMSObjectKind kind = ClassToObjectKind(TMSClassId(id));
        ASSERT_GE(kind, 0);
        ASSERT_LE(kind, 40);
        ++classesPerKind[kind];
    }
    for (int kind = 0; kind <= 40; ++kind) {
        if (kind == msokUnused21)
            EXPECT_EQ(classesPerKind[kind], 0);
        else if (kind == msokTrigger || kind == msokIndex)
            EXPECT_EQ(classesPerKind[kind], 2) << kind;
        else if (kind != msokDatabase)
            EXPECT_EQ(classesPerKind[kind], 1) << kind;
    }
}

TEST(MSObjectKinds, UserTypeFromPrincipalType)
{
    const struct {
        const char *type;
        TMSUserType expected;
    } cases[] = {
        {"A", msutAppRole}, {"C", msutCertificate}, {"G", msutNTGroup},  {"K", msutAssymKey},
        {"R", msutSqlRole}, {"U", msutNTUser},      {"S", msutSSUser},   {"", msutSSUser},
        {"X", msutSSUser},  {"u", msutSSUser},      {"R ", msutSqlRole},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UserTypeFromPrincipalType(QString::fromLatin1(c.type)), c.expected) << '"' << c.type << '"';
}
