// The compare items of principals, schemas, keys and certificates,
// partitioning, full-text catalogs and Service Broker objects, on two small
// database models built in memory. What the comparison asks of the server
// (statement permissions, whether a partition function is in use) is
// answered by an in-memory fixture connection.

#include "CompareTestSupport.h"
#include "NoDepsCalculator.h"
#include "compare/MsDBKelvaneBroker.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneSecurity.h"
#include "compare/MsDBKelvaneStorage.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencyList.h"
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLUsers.h"
#include "platform/DataAccessFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// Replaces only the dependency calculator of the real root: TNoDeps is handed out with this root
// as its argument. Matching, comparing and script building stay those of TMsDatabaseItem, so the
// tests below exercise the production path for these.
class TSecRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TNoDeps>(this);
    }
};

// Two databases, ShopA (source) and ShopB (target), whose connections answer
// from one fixture; every collection is complete as the test builds it.
struct TSecModel {
    // Builds everything a test needs before its first line runs. The order matters: the fixture
    // model is loaded first, then the connection factory that uses it is installed, and only then
    // do the databases open their connections. The root comes last, because it takes pointers to
    // both databases and to the options.
    TSecModel()
        : Model(kv::FixtureModel::FromFile(FixturePath(QStringLiteral("compare-security-2008.fixture"))))
    {
        // The call returns the factory that was installed before, which the destructor puts back.
        // The lambda captures this and reads Model for each connection it makes, so it must not
        // stay installed once this object is gone.
        m_previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(Model, settings));
        });
        // The provider list is set before SetupConnectionString runs, so the connection string
        // does not depend on which providers the test machine has. The destructor undoes this with
        // ResetInstalledProviders.
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            TMSDatabase &db = *Db[side];
            db.SetHost(QStringLiteral("127.0.0.1"));
            db.SetName(side ? QStringLiteral("ShopB") : QStringLiteral("ShopA"));
            db.SetWinAuth(false);
            db.SetLogin(QStringLiteral("sa"));
            db.SetPassword(QStringLiteral("Secret#1"));
            db.ResetModifications(false);
            db.SetupConnectionString();
            db.Connection()->Open();
            db.ServerVersion = 10;
            // Loaded and locked collections are taken as they are, so what a test adds is not
            // replaced by a read through the connection. A test that uses a collection outside
            // this list has to mark it the same way, as the full-text tests do for the indexes and
            // columns of a catalog.
            for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                     db.Users, db.Schemas, db.Certificates, db.SymmetricKeys, db.AsymmetricKeys,
                     db.PartitionFuncs, db.PartitionSchemes, db.FullTextCatalogs, db.Queues, db.Contracts,
                     db.Services, db.Routes, db.RemoteServiceBindings, db.MessageTypes, db.FileGroups}) {
                c->SetLoaded(true);
                c->SetRefreshLocked(true);
            }
        }
        Options.SetDefaults();
        // The first database is the source, side 0, and the last argument is the target, side 1.
        // The root holds plain pointers to them and to Options, so all three must outlive it.
        Root = NewDatabaseItem<TSecRoot>(Db[0].get(), &Options, Db[1].get());
        // Each test compares only the collections it adds.
        Root->Collections->Clear();
    }
    // The root goes first because it points into the databases. They in turn are released while
    // the factory and the fixture model still exist. The process-wide settings, providers and
    // connection factory, are restored at the end so that the next model starts from the same
    // state.
    ~TSecModel()
    {
        Root.reset();
        Db[0].reset();
        Db[1].reset();
        ResetInstalledProviders();
        kv::SetDbConnectionFactory(m_previous);
    }

    // Enables the object type in the options and adds one pair of collections to compare, with
    // TItem as the class of the items created for it. The order of these calls fixes the
    // collection number that Item() takes: the first call is collection 0, the second is 1. The
    // returned collection is needed only by a test that works on the items itself.
    template <class TItem>
    TkvlCompareItemsCollection *Compare(TkvlObjectType type, TMetaCollection *a, TMetaCollection *b)
    {
        Options.GetOptionsByType(type)->SetEnabled(true);
        return Root->Collections->AddCollection(TCollectionItemClassOf<TItem>::Get(), type, a, b);
    }
    // Runs the whole comparison and may be called again after an option has changed. The items are
    // cleared and matched anew each time, so item pointers and flags from an earlier run must not
    // be relied on. The comparison has to precede script building, since the scripts are made from
    // the differences it finds.
    void Run()
    {
        for (int i = 0; i < Root->Collections->GetCount(); ++i) {
            Root->Collections->GetItems(i)->ClearItems();
            Root->Collections->GetItems(i)->MatchCompareItems(nullptr);
        }
        Root->CompareAll(nullptr);
        Root->BuildScripts();
        Root->AfterBuildScripts();
    }
    // Returns the final script as a list, one text per entry, in the order it would be executed.
    // Direction 0 changes the target ShopB into the source ShopA, and direction 1 does the
    // reverse. Comparing the complete list also proves that nothing else was scripted.
    QStringList Final(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts;
    }
    // Joins the entries for tests that look for a fragment and do not care about the rest. An
    // expected fragment may span two statements when they are in one entry.
    QString Script(int direction) const { return Final(direction).join(QStringLiteral("\r\n")); }
    TkvlCompareItem *Item(int collection = 0, int index = 0) const
    {
        return Root->Collections->GetItems(collection)->GetItems(index);
    }

    std::shared_ptr<kv::FixtureModel> Model;
    TnewMsCompareOptions Options;
    TMetaObjectPtr<TMSDatabase> Db[2];
    std::unique_ptr<TSecRoot> Root;

private:
    kv::DbConnectionFactory m_previous;
};

// A loaded object: what building it recorded is forgotten.
template <class T> T *Loaded(T *object)
{
    object->ResetModifications(false);
    object->ClearChanges();
    return object;
}

// Adds a principal to the database's Users, which holds roles as well. A plain SQL user gets
// instance authentication and a login of its own name; other kinds, such as msutSqlRole, get
// neither. Loaded comes last so that the setters leave no recorded change. A test that sets more
// afterwards has to call Loaded again.
TMSUser *AddUser(TMSDatabase &db, const QString &name, int id, TMSUserType kind = msutSSUser)
{
    TMSUser *user = db.Users->AddItem();
    user->SetName(name);
    user->SetObjectId(id);
    user->SetUserKind(kind);
    user->SetAuthType(kind == msutSSUser ? msuaInstance : msuaNone);
    if (kind == msutSSUser)
        user->SetLogin(name);
    return Loaded(user);
}

} // namespace

// ---- principals --------------------------------------------------------------------------

TEST(MsCompareSecurity, UserIsAlteredUnlessItsKindOrMappingDiffers)
{
    // Each case changes one thing on the source user. The default schema is something ALTER USER
    // can set, so the user is kept; a changed authentication, kind, certificate or asymmetric key
    // means the user is dropped and created again.
    const struct {
        const char *what;
        std::function<void(TMSUser *)> change;
        bool recreated;
    } cases[] = {
        {"default schema", [](TMSUser *u) { u->SetDefaultSchema(QStringLiteral("sales")); }, false},
        {"authentication", [](TMSUser *u) { u->SetAuthType(msuaDatabase); }, true},
        {"kind", [](TMSUser *u) { u->SetUserKind(msutNTUser); }, true},
        {"certificate", [](TMSUser *u) { u->Certificate = QStringLiteral("SignCert"); }, true},
        {"asymmetric key", [](TMSUser *u) { u->AsymmetricKey = QStringLiteral("SignKey"); }, true},
    };
    // Each case gets a model of its own, so no change leaks into the next one. Both users are
    // equal, schema dbo included, until c.change touches the source. Both are then reset again,
    // because the setters since AddUser have been recorded as modifications.
    for (const auto &c : cases) {
        TSecModel m;
        TMSUser *source = AddUser(*m.Db[0], QStringLiteral("robot"), 7);
        TMSUser *target = AddUser(*m.Db[1], QStringLiteral("robot"), 7);
        source->SetDefaultSchema(QStringLiteral("dbo"));
        target->SetDefaultSchema(QStringLiteral("dbo"));
        c.change(source);
        Loaded(source);
        Loaded(target);
        m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
        m.Run();
        EXPECT_EQ(m.Item()->State, csDifferent) << c.what;
        const QString forward = m.Script(0);
        // DROP and CREATE have to appear together, and ALTER exactly when they do not. A script
        // with both an ALTER and a re-creation, or with a DROP alone, fails one of these three
        // checks.
        EXPECT_EQ(forward.contains(QLatin1String("DROP USER")), c.recreated) << c.what << "\n"
                                                                             << forward.toStdString();
        EXPECT_EQ(forward.contains(QLatin1String("CREATE USER")), c.recreated) << c.what;
        EXPECT_EQ(forward.contains(QLatin1String("ALTER USER")), !c.recreated) << c.what;
        // The target is as it was read.
        EXPECT_EQ(target->GetDefaultSchema(), "dbo") << c.what;
        EXPECT_EQ(target->GetUserKind(), msutSSUser) << c.what;
        EXPECT_TRUE(target->Certificate.isEmpty()) << c.what;
    }

    // The loop above looks only for keywords; this part pins the exact text in both directions.
    // Direction 0 writes the source's sales to ShopB, and direction 1 writes the target's dbo to
    // ShopA.
    TSecModel m;
    TMSUser *source = AddUser(*m.Db[0], QStringLiteral("robot"), 7);
    TMSUser *target = AddUser(*m.Db[1], QStringLiteral("robot"), 7);
    source->SetDefaultSchema(QStringLiteral("sales"));
    target->SetDefaultSchema(QStringLiteral("dbo"));
    Loaded(source);
    Loaded(target);
    m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
    m.Run();
    EXPECT_EQ(m.Final(0), QStringList({"ALTER USER robot\r\n  WITH DEFAULT_SCHEMA = sales\r\nGO"}));
    EXPECT_EQ(m.Final(1), QStringList({"ALTER USER robot\r\n  WITH DEFAULT_SCHEMA = dbo\r\nGO"}));
    EXPECT_EQ(m.Item()->DifferentProperties, TkvlPropertiesList({msUserDefaultSchemaPropertyId}));
}

TEST(MsCompareSecurity, RoleMembersAndRolesSyncBothWays)
{
    // Both sides as a server reads them: a role's members and each member's
    // roles tell the same memberships. Each changed membership is scripted
    // once, by its member; what is left goes first, what is joined last.
    TSecModel m;
    TMSUser *roles[2];
    TMSUser *users[2];
    // In the role clerks, bob is common to both sides, so direction 0 adds ann, removes carl and
    // leaves bob alone. For dave the role writers is common, so he joins readers and leaves
    // auditors. These three roles of dave exist only as names; no user objects are added for them.
    const QStringList members[2] = {{"ann", "bob"}, {"bob", "carl"}};
    const QStringList memberships[2] = {{"readers", "writers"}, {"writers", "auditors"}};
    for (int side = 0; side < 2; ++side) {
        roles[side] = AddUser(*m.Db[side], QStringLiteral("clerks"), 20, msutSqlRole);
        int id = 30;
        for (const QString &name : {QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("carl")}) {
            TMSUser *member = AddUser(*m.Db[side], name, id++);
            if (members[side].contains(name)) {
                // The membership is recorded at both ends, on the role and on the member. With
                // only one end filled, the two users of that name would not differ in their roles,
                // and the statement that is scripted by the member would be missing.
                roles[side]->LoadMember(name);
                member->LoadRole(QStringLiteral("clerks"));
            }
        }
        users[side] = AddUser(*m.Db[side], QStringLiteral("dave"), 8);
        for (const QString &name : memberships[side])
            users[side]->LoadRole(name);
    }
    m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
    m.Run();
    // Brings the texts into a fixed order so that they can be compared with a literal list. The
    // two groups are sorted separately, because one sort over everything would put
    // sp_addrolemember before sp_droprolemember.
    auto sorted = [](QStringList texts) {
        // Removals first, additions after them; either group in any order.
        const auto drops = std::stable_partition(texts.begin(), texts.end(), [](const QString &t) {
            return t.startsWith(QLatin1String("EXEC sp_droprolemember"));
        });
        std::sort(texts.begin(), drops);
        std::sort(drops, texts.end());
        return texts;
    };
    // Checks the order of the script as it was built. This cannot be left to the comparison with
    // sorted(), which moves the removals to the front itself and so would hide a removal that came
    // too late.
    auto removalsFirst = [](const QStringList &texts) {
        return std::is_partitioned(texts.begin(), texts.end(), [](const QString &t) {
            return t.startsWith(QLatin1String("EXEC sp_droprolemember"));
        });
    };
    const QStringList forward = m.Final(0);
    EXPECT_TRUE(removalsFirst(forward)) << forward.join("\n").toStdString();
    EXPECT_EQ(sorted(forward), QStringList({"EXEC sp_droprolemember N'auditors', N'dave'\r\nGO",
                                            "EXEC sp_droprolemember N'clerks', N'carl'\r\nGO",
                                            "EXEC sp_addrolemember N'clerks', N'ann'\r\nGO",
                                            "EXEC sp_addrolemember N'readers', N'dave'\r\nGO"}));
    const QStringList backward = m.Final(1);
    EXPECT_TRUE(removalsFirst(backward)) << backward.join("\n").toStdString();
    EXPECT_EQ(sorted(backward), QStringList({"EXEC sp_droprolemember N'clerks', N'ann'\r\nGO",
                                             "EXEC sp_droprolemember N'readers', N'dave'\r\nGO",
                                             "EXEC sp_addrolemember N'auditors', N'dave'\r\nGO",
                                             "EXEC sp_addrolemember N'clerks', N'carl'\r\nGO"}));
    // The role item still shows and syncs its members.
    TkvlCompareItem *roleItem = nullptr;
    TkvlCompareItem *daveItem = nullptr;
    // The five items are clerks, ann, bob, carl and dave, each present on both sides and paired by
    // name. The wanted two are found by comparing the source object's pointer, so the test does
    // not depend on the order of the items.
    for (int i = 0; i < 5; ++i) {
        TkvlCompareItem *item = m.Item(0, i);
        if (item->GetObjects(0) == roles[0])
            roleItem = item;
        if (item->GetObjects(0) == users[0])
            daveItem = item;
    }
    ASSERT_TRUE(roleItem && daveItem);
    // The role item reports its members as different although it scripts no membership itself. A
    // difference shown on an item therefore does not imply a statement from that item; here the
    // statements come from ann and carl.
    EXPECT_EQ(roleItem->DifferentProperties, TkvlPropertiesList({msUserMembersPropertyId}));
    EXPECT_EQ(daveItem->DifferentProperties, TkvlPropertiesList({msUserRolesPropertyId}));
    EXPECT_EQ(roleItem->GetPropertyText(msUserMembersPropertyId, 1), "bob, carl");
    // Both sides keep what they had.
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(roles[side]->GetMembers(), members[side]);
        QStringList in;
        for (int i = 0; i < users[side]->GetRoleCount(); ++i)
            in << users[side]->GetRole(i);
        EXPECT_EQ(in, memberships[side]);
    }
}

TEST(MsCompareSecurity, MembershipsFollowCreationsAndPrecedeDrops)
{
    // ShopA alone has the role Alpha with its member zed; ShopB alone has
    // the role Beta with its member yan. The roles sort before their members,
    // so a membership scripted with the role would name a user not yet
    // created, or one already dropped.
    TSecModel m;
    TMSUser *alpha = AddUser(*m.Db[0], QStringLiteral("Alpha"), 20, msutSqlRole);
    alpha->LoadMember(QStringLiteral("zed"));
    AddUser(*m.Db[0], QStringLiteral("zed"), 30)->LoadRole(QStringLiteral("Alpha"));
    TMSUser *beta = AddUser(*m.Db[1], QStringLiteral("Beta"), 21, msutSqlRole);
    beta->LoadMember(QStringLiteral("yan"));
    AddUser(*m.Db[1], QStringLiteral("yan"), 31)->LoadRole(QStringLiteral("Beta"));
    m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
    m.Run();

    // One case per direction. The first three texts are what the direction creates and joins, the
    // last three what it drops and leaves. Direction 1 is the mirror image: Beta and yan are
    // created in ShopA, Alpha and zed are dropped there.
    struct Case {
        int direction;
        QString createdRole, createdUser, joined, droppedRole, droppedUser, left;
    };
    const Case cases[] = {
        {0, "CREATE ROLE Alpha", "CREATE USER zed", "EXEC sp_addrolemember N'Alpha', N'zed'",
         "DROP ROLE Beta", "DROP USER yan", "EXEC sp_droprolemember N'Beta', N'yan'"},
        {1, "CREATE ROLE Beta", "CREATE USER yan", "EXEC sp_addrolemember N'Beta', N'yan'", "DROP ROLE Alpha",
         "DROP USER zed", "EXEC sp_droprolemember N'Alpha', N'zed'"},
    };
    for (const Case &c : cases) {
        const QStringList texts = m.Final(c.direction);
        // Finds the position of the single entry that starts with the given text. A second match
        // or no match is reported as a failure, so the position comparisons below cannot pass on a
        // duplicate unnoticed. Only the start of an entry counts, so each of these statements must
        // open an entry of its own.
        auto at = [&](const QString &start) {
            int found = -1;
            for (int i = 0; i < texts.size(); ++i) {
                if (texts[i].startsWith(start)) {
                    EXPECT_EQ(found, -1) << "twice: " << start.toStdString();
                    found = i;
                }
            }
            EXPECT_NE(found, -1) << "missing: " << start.toStdString() << "\n"
                                 << texts.join("\n").toStdString();
            return found;
        };
        const QString script = texts.join("\n");
        // Each procedure call contains the word once, so two means one sp_addrolemember and one
        // sp_droprolemember. If the role scripted the membership as well as its member, the count
        // would be higher.
        EXPECT_EQ(script.count(QLatin1String("rolemember")), 2) << script.toStdString();
        // The joining statement names both principals, so it must come after both creations; being
        // after one of them is not enough. In the same way the leaving statement must precede both
        // drops.
        EXPECT_GT(at(c.joined), at(c.createdRole)) << c.direction;
        EXPECT_GT(at(c.joined), at(c.createdUser)) << c.direction;
        EXPECT_LT(at(c.left), at(c.droppedRole)) << c.direction;
        EXPECT_LT(at(c.left), at(c.droppedUser)) << c.direction;
    }
}

TEST(MsCompareSecurity, StatementPermissionsAreReadAndSynced)
{
    // ann (5) may create tables and views (with the grant option) in ShopA;
    // ShopB denies her CREATE PROCEDURE and knows no CREATE VIEW.
    TSecModel m;
    // The two users are built alike, so any difference found below comes from the permissions that
    // the fixture returns while the comparison runs.
    TMSUser *source = AddUser(*m.Db[0], QStringLiteral("ann"), 5);
    TMSUser *target = AddUser(*m.Db[1], QStringLiteral("ann"), 5);
    m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
    m.Run();
    TkvlCompareItem *item = m.Item();
    EXPECT_EQ(item->State, csDifferent);
    // CREATE VIEW, which only the source has, is no difference.
    EXPECT_EQ(item->DifferentProperties, TkvlPropertiesList({195, 197}));
    // Both statements are in one entry of the list. CREATE TABLE is granted in the source and
    // revoked in the target, so it is granted. CREATE PROCEDURE is denied in the target but merely
    // revoked in the source, so a REVOKE takes the denial away.
    EXPECT_EQ(
        m.Final(0),
        QStringList({"GRANT CREATE TABLE\r\nTO ann\r\nGO\r\n\r\nREVOKE CREATE PROCEDURE\r\nFROM ann\r\nGO"}));
    // The reverse direction restores the target's states in the source: the granted CREATE TABLE
    // is revoked and CREATE PROCEDURE is denied. Neither direction mentions CREATE VIEW, which one
    // of the servers does not know.
    EXPECT_EQ(
        m.Final(1),
        QStringList({"REVOKE CREATE TABLE\r\nFROM ann\r\nGO\r\n\r\nDENY CREATE PROCEDURE\r\nTO ann\r\nGO"}));
    // The checks show which property is which: 197 is CREATE TABLE, 195 is CREATE PROCEDURE and
    // 199 is CREATE VIEW with the grant option. The text of 199 for side 1 is empty because the
    // permission is absent there, which is not the same as the state revoked.
    EXPECT_EQ(item->GetPropertyText(197, 0), "Granted");
    EXPECT_EQ(item->GetPropertyText(199, 0), "GrantedWG");
    EXPECT_EQ(item->GetPropertyText(199, 1), "");
    EXPECT_EQ(item->GetPropertyText(195, 1), "Denied");
    // The targets keep the states they were read with.
    EXPECT_EQ(target->FindStPermission(QStringLiteral("CREATE TABLE"))->State, msgsRevoked);
    // Revoked is also the state of a permission that is known but neither granted nor denied, as
    // CREATE PROCEDURE is for the source user. Had building the scripts written the wanted state
    // into the objects, this would read denied by now.
    EXPECT_EQ(source->FindStPermission(QStringLiteral("CREATE PROCEDURE"))->State, msgsRevoked);
    EXPECT_FALSE(target->IsModified());
}

TEST(MsCompareSecurity, SchemaOwnerIsOnlyCompared)
{
    // The schemas differ in their owner alone, ann against dbo. The item is reported as different
    // with property 145, yet both scripts stay empty, so csDifferent must not be read as a promise
    // that there is something to execute.
    TSecModel m;
    for (int side = 0; side < 2; ++side) {
        TMSSchema *schema = m.Db[side]->Schemas->AddItem();
        schema->SetName(QStringLiteral("sales"));
        schema->SetPrincipal(side ? QStringLiteral("dbo") : QStringLiteral("ann"));
        Loaded(schema);
    }
    m.Compare<TMsSchemaItem>(otSchemaList, m.Db[0]->Schemas, m.Db[1]->Schemas);
    m.Run();
    EXPECT_EQ(m.Item()->State, csDifferent);
    EXPECT_EQ(m.Item()->DifferentProperties, TkvlPropertiesList({145}));
    EXPECT_EQ(m.Item()->GetPropertyText(145, 0), "ann");
    EXPECT_TRUE(m.Final(0).isEmpty());
    EXPECT_TRUE(m.Final(1).isEmpty());
}

TEST(MsCompareSecurity, PermissionsOfADroppedPrincipalGoWithItsDrop)
{
    // The schema sales grants SELECT to zed (only in ShopA), to yan (only in
    // ShopB) and, in ShopB alone, to ann (in both databases), as the
    // fixture answers. A principal
    // that the script drops takes its permissions along: a REVOKE from it,
    // written with the permissions after every drop, would name a principal
    // that no longer exists.
    TSecModel m;
    AddUser(*m.Db[0], QStringLiteral("zed"), 30);
    AddUser(*m.Db[1], QStringLiteral("yan"), 31);
    for (int side = 0; side < 2; ++side) {
        // The ids differ between the sides, 40 and 41 for ann, while her name is the same. Users
        // are paired by name, so she is neither dropped nor created; if ids decided, the REVOKE
        // from her expected below could not appear.
        AddUser(*m.Db[side], QStringLiteral("ann"), 40 + side);
        TMSSchema *schema = m.Db[side]->Schemas->AddItem();
        schema->SetName(QStringLiteral("sales"));
        schema->SetPrincipal(QStringLiteral("dbo"));
        // The permissions come from the fixture, by the schema's id.
        schema->SetObjectId(5 + side);
        Loaded(schema);
    }
    // The comparison of grants is switched on explicitly, because every expectation about GRANT
    // and REVOKE in this test depends on it.
    m.Options.GetOptionsByType(otSchemaList)->FindOption(msGrantsPropertyId)->Compared = true;
    m.Compare<TMsSchemaItem>(otSchemaList, m.Db[0]->Schemas, m.Db[1]->Schemas);
    // The schemas were added first, so Item() below is the schema sales and the users are
    // collection 1. The pointer is kept to exclude single users after the first run.
    TkvlCompareItemsCollection *users = m.Compare<TMsUserItem>(otUserList, m.Db[0]->Users, m.Db[1]->Users);
    m.Run();
    ASSERT_EQ(m.Item()->State, csDifferent);

    const QString revokeAnn = QStringLiteral("REVOKE SELECT\r\nON SCHEMA::sales\r\nFROM ann");
    struct Case {
        int direction;
        QString dropped, granted;
    };
    // Direction 0 drops yan from ShopB and grants to zed, who is created there; direction 1 swaps
    // the two. The REVOKE from ann is expected in direction 0 only, since ShopB has her grant and
    // ShopA does not. In direction 1 her grant is added instead.
    const Case cases[] = {{0, "yan", "zed"}, {1, "zed", "yan"}};
    for (const Case &c : cases) {
        const QString script = m.Script(c.direction);
        EXPECT_TRUE(script.contains("DROP USER " + c.dropped)) << script.toStdString();
        EXPECT_FALSE(script.contains("FROM " + c.dropped)) << script.toStdString();
        EXPECT_TRUE(script.contains("ON SCHEMA::sales\r\nTO " + c.granted)) << script.toStdString();
        EXPECT_EQ(script.contains(revokeAnn), c.direction == 0) << script.toStdString();
    }

    // A principal left out of the script stays, and so does the REVOKE.
    for (int i = 0; i < users->Count(); ++i) {
        // Of the three users only yan is target-only, so direction 0 no longer drops her. Her
        // grant on the schema is then a real difference that the script has to remove.
        if (users->GetItems(i)->IsTargetOnly())
            users->GetItems(i)->SetExcluded(true);
    }
    // These are the steps of Run without the matching. Run would clear the items and match them
    // again, and the exclusion just set would be lost with them.
    m.Root->CompareAll(nullptr);
    m.Root->BuildScripts();
    m.Root->AfterBuildScripts();
    const QString script = m.Script(0);
    EXPECT_FALSE(script.contains("DROP USER yan")) << script.toStdString();
    EXPECT_TRUE(script.contains("ON SCHEMA::sales\r\nFROM yan")) << script.toStdString();
}

// ---- keys, certificates and contracts ---------------------------------------------------

TEST(MsCompareSecurity, ChangedKeysCertificatesAndContractsAreRecreated)
{
    // The server would refuse the create of a key or certificate that still
    // exists: a re-creation leaves both commented under one note.
    const QString recreateNote =
        QStringLiteral("-- Note: this object is re-created, and the server refuses to create it while it "
                       "exists: its drop and its create are left commented. Its definition is incomplete "
                       "due security reason: correct it, then uncomment the code if you sure.\r\n-- ");
    TSecModel m;
    // Each pair of objects differs in one value: the certificate's subject, the key's algorithm
    // and the sender of the contract's message type. The key is encrypted by SignCert on both
    // sides, so its encryption list adds no difference.
    for (int side = 0; side < 2; ++side) {
        TMSDatabase &db = *m.Db[side];
        TMSCertificate *certificate = db.Certificates->AddItem();
        certificate->SetName(QStringLiteral("SignCert"));
        certificate->SetSubject(side ? QStringLiteral("Old subject") : QStringLiteral("Signing"));
        Loaded(certificate);
        TMSSymmetricKey *key = db.SymmetricKeys->AddItem();
        key->SetName(QStringLiteral("DataKey"));
        key->SetAlgorithm(side ? QStringLiteral("AES_128") : QStringLiteral("AES_256"));
        key->SetEncryptionList({{QStringLiteral("SignCert"), mskeCertificate}});
        Loaded(key);
        TMSContract *contract = db.Contracts->AddItem();
        contract->SetName(QStringLiteral("OrderContract"));
        contract->SetMessageTypeList(
            {{QStringLiteral("OrderRequest"), side ? TMSContract::sbAny : TMSContract::sbInitiator}});
        Loaded(contract);
    }
    // The order of these three calls gives the item numbers used below: 0 for the certificate, 1
    // for the key and 2 for the contract. The expected script lists the objects in the same order.
    m.Compare<TMSCertificateItem>(otCertificateList, m.Db[0]->Certificates, m.Db[1]->Certificates);
    m.Compare<TMSSymmetricKeyItem>(otSymmetricKeyList, m.Db[0]->SymmetricKeys, m.Db[1]->SymmetricKeys);
    m.Compare<TMsContractItem>(otContractList, m.Db[0]->Contracts, m.Db[1]->Contracts);
    m.Run();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m.Item(i)->State, csDifferent) << i;
    // Only the sender of the contract's message type differs.
    EXPECT_EQ(m.Item(2)->DifferentProperties, TkvlPropertiesList({760}));

    // Each object contributes two entries, its drop and its create. The note ends in a comment
    // mark, so the drop text that follows it is commented too, and the create has the mark on each
    // of its lines. The GO lines stay outside the comments. The contract's statements are live,
    // because neither note nor mark is put on them.
    EXPECT_EQ(m.Final(0),
              QStringList({recreateNote + "DROP CERTIFICATE SignCert\r\nGO",
                           "-- CREATE CERTIFICATE SignCert\r\n--   WITH SUBJECT = N'Signing'\r\nGO",
                           recreateNote + "DROP SYMMETRIC KEY DataKey",
                           "-- CREATE SYMMETRIC KEY DataKey \r\n--   WITH\r\n--     ALGORITHM = "
                           "AES_256\r\n--   ENCRYPTION BY \r\n--     CERTIFICATE SignCert\r\nGO",
                           "DROP CONTRACT OrderContract \r\nGO",
                           "CREATE CONTRACT OrderContract \r\n  (OrderRequest SENT BY INITIATOR)\r\nGO"}));
    EXPECT_TRUE(m.Final(1).contains("CREATE CONTRACT OrderContract \r\n  (OrderRequest SENT BY ANY)\r\nGO"))
        << m.Script(1).toStdString();
    // The target objects keep their own values.
    EXPECT_EQ(m.Db[1]->Certificates->GetItems(0)->GetSubject(), "Old subject");
    EXPECT_EQ(m.Db[1]->Contracts->GetItems(0)->MessageTypeList().front().Tag, TMSContract::sbAny);
}

// ---- partitions --------------------------------------------------------------------------

namespace
{

// Adds an int partition function whose boundary values are given as text in ascending order. With
// right set it is RANGE RIGHT, otherwise RANGE LEFT. AcceptDefinition follows the setters, so that
// the definition it accepts is complete, and Loaded then clears the recorded changes.
TMSPartitionFunc *AddFunction(TMSDatabase &db, const QString &name, const QStringList &ranges,
                              bool right = true)
{
    TMSPartitionFunc *function = db.PartitionFuncs->AddItem();
    function->SetName(name);
    function->SetParamType(msftInt);
    function->SetIsRightRange(right);
    function->SetRanges(ranges);
    function->AcceptDefinition();
    return Loaded(function);
}

// The scheme refers to its function by name only. The order of the groups is significant: group i
// holds partition i, and a function with n boundary values has n + 1 partitions, so three values
// need four groups.
TMSPartitionScheme *AddScheme(TMSDatabase &db, const QString &name, const QString &function,
                              const QStringList &groups)
{
    TMSPartitionScheme *scheme = db.PartitionSchemes->AddItem();
    scheme->SetName(name);
    scheme->SetFuncName(function);
    for (const QString &group : groups)
        scheme->AddFilegroup(group);
    return Loaded(scheme);
}

} // namespace

TEST(MsCompareSecurity, UsedPartitionFunctionSplitsUnusedOneIsRecreated)
{
    // pfYears is used on both sides, pfCodes only in the source (in the
    // target no scheme uses it).
    TSecModel m;
    // The model holds no scheme on pfCodes for either side. Whether a function is in use is asked
    // of the server and answered by the fixture, so the schemes added here do not decide between
    // splitting and re-creating.
    AddFunction(*m.Db[0], QStringLiteral("pfYears"), {"2023", "2024", "2025"});
    AddFunction(*m.Db[1], QStringLiteral("pfYears"), {"2023", "2024"});
    // The schemes serve to find the filegroup for a new partition. With RANGE RIGHT the value
    // 2025, at index 2, opens the partition at index 3, which is FG25 in the source's list.
    AddScheme(*m.Db[0], QStringLiteral("psYears"), QStringLiteral("pfYears"),
              {"FG22", "FG23", "FG24", "FG25"});
    AddScheme(*m.Db[1], QStringLiteral("psYears"), QStringLiteral("pfYears"), {"FG22", "FG23", "FG24"});
    AddFunction(*m.Db[0], QStringLiteral("pfCodes"), {"10", "20"}, false);
    AddFunction(*m.Db[1], QStringLiteral("pfCodes"), {"10"}, false);
    // Only the functions are compared. The schemes differ too, but as they are not added here, the
    // sole statement about psYears is the NEXT USED that the split needs.
    m.Compare<TMSPartitionFuncItem>(otPartitionFuncList, m.Db[0]->PartitionFuncs, m.Db[1]->PartitionFuncs);
    m.Run();

    const QString forward = m.Script(0);
    // The new partition of 2025 lies on FG25 in the source: it is marked
    // NEXT USED before the split.
    EXPECT_TRUE(forward.contains("ALTER PARTITION SCHEME psYears\r\nNEXT USED FG25\r\nGO\r\n\r\n"
                                 "ALTER PARTITION FUNCTION pfYears ()\r\nSPLIT RANGE (2025)\r\nGO"))
        << forward.toStdString();
    EXPECT_FALSE(forward.contains("DROP PARTITION FUNCTION pfYears")) << forward.toStdString();
    // An unused function is simply dropped and created with the source's full list, 10 and 20,
    // instead of being split at 20. Its range side is written as LEFT, as the source has it.
    EXPECT_TRUE(forward.contains("DROP PARTITION FUNCTION pfCodes\r\nGO")) << forward.toStdString();
    EXPECT_TRUE(forward.contains(
        "CREATE PARTITION FUNCTION pfCodes (int)\r\nAS RANGE LEFT\r\nFOR VALUES (10, 20)\r\nGO"))
        << forward.toStdString();
    // Back in the source, 2025 is merged away; the function is used there.
    const QString backward = m.Script(1);
    // Merging removes a boundary and joins two partitions, so no filegroup has to be named
    // beforehand. The function is used in ShopA, hence it must not be dropped in this direction
    // either.
    EXPECT_TRUE(backward.contains("ALTER PARTITION FUNCTION pfYears ()\r\nMERGE RANGE (2025)\r\nGO"))
        << backward.toStdString();
    EXPECT_FALSE(backward.contains("DROP PARTITION FUNCTION pfYears")) << backward.toStdString();
    EXPECT_EQ(m.Db[1]->PartitionFuncs->GetItems(0)->GetRanges(), QStringList({"2023", "2024"}));
}

TEST(MsCompareSecurity, NextUsedFilegroupsFollowTheRangeSide)
{
    // A boundary value belongs to the partition on its right with RANGE RIGHT and to the one on
    // its left with RANGE LEFT. The value at index i therefore takes group i + 1 or group i: for
    // 10, at index 0, that is FG_B on the right and FG_A on the left; for 20 it is FG_C and FG_B.
    const struct {
        bool right;
        const char *value;
        const char *filegroup;
    } cases[] = {
        {true, "10", "FG_B"},
        {true, "20", "FG_C"},
        {false, "10", "FG_A"},
        {false, "20", "FG_B"},
    };
    for (const auto &c : cases) {
        TSecModel m;
        AddFunction(*m.Db[0], QStringLiteral("pf"), {"10", "20"}, c.right);
        TMSPartitionScheme *source =
            AddScheme(*m.Db[0], QStringLiteral("ps"), QStringLiteral("pf"), {"FG_A", "FG_B", "FG_C"});
        // The function under test is called directly, without a comparison run. It gets the source
        // database as well, because the scheme knows its function only by name and the range side
        // and values have to be looked up there. The target scheme is a free-standing object that
        // just receives the map from value to filegroup.
        TMSPartitionScheme target;
        FillNextUsedFilegroups(&target, source, m.Db[0].get());
        // A value missing from the map would yield an empty string and fail the comparison, so
        // this also checks that an entry exists for the value.
        EXPECT_EQ(target.NextUsedFilegroups.value(QString::fromLatin1(c.value)), c.filegroup)
            << c.right << " " << c.value;
    }
}

TEST(MsCompareSecurity, FilegroupsIgnoredForSchemesAndQueues)
{
    TSecModel m;
    for (int side = 0; side < 2; ++side) {
        // The function pfYears is not added to the model; the scheme carries only its name, equal
        // on both sides. The second filegroup is thus the one difference between the schemes, as
        // FG_Q1 against FG_Q2 is between the queues.
        AddScheme(*m.Db[side], QStringLiteral("psYears"), QStringLiteral("pfYears"),
                  side ? QStringList{"FG1", "FG2"} : QStringList{"FG1", "FG3"});
        TMSQueue *queue = m.Db[side]->Queues->AddItem();
        queue->SetName(QStringLiteral("Inbox"));
        queue->SetNameSpace(QStringLiteral("dbo"));
        queue->SetFileGroup(side ? QStringLiteral("FG_Q2") : QStringLiteral("FG_Q1"));
        Loaded(queue);
        queue->AfterLoad();
    }
    m.Compare<TMSPartitionSchemeItem>(otPartitionSchemaList, m.Db[0]->PartitionSchemes,
                                      m.Db[1]->PartitionSchemes);
    m.Compare<TMsQueueItem>(otQueueList, m.Db[0]->Queues, m.Db[1]->Queues);
    m.Run();
    EXPECT_EQ(m.Item(0)->DifferentProperties, TkvlPropertiesList({108}));
    EXPECT_EQ(m.Item(1)->DifferentProperties, TkvlPropertiesList({108}));
    EXPECT_TRUE(m.Script(0).contains("TO (FG1, FG3)")) << m.Script(0).toStdString();
    // The same model is run again with the option changed, which works because Run matches the
    // items anew. Both items must now be identical and not merely unscripted, since the filegroup
    // was their only difference.
    m.Options.SetIgnoreFileGroup(true);
    m.Run();
    EXPECT_EQ(m.Item(0)->State, csIdentical);
    EXPECT_EQ(m.Item(1)->State, csIdentical);
    EXPECT_TRUE(m.Final(0).isEmpty());
}

// ---- queues ------------------------------------------------------------------------------

TEST(MsCompareSecurity, QueueActivationIsAlteredNeverRecreated)
{
    // The target always runs dbo.Handle as SELF; a case gives the source's values. An empty
    // procedure drops the activation. A lost EXECUTE AS cannot be expressed by ALTER QUEUE, so the
    // script keeps it and says so in a comment. With another procedure only PROCEDURE_NAME is
    // written: the readers and EXECUTE AS are equal and therefore left out.
    const struct {
        const char *what;
        const char *procedure;
        const char *executeAs;
        const char *expected;
    } cases[] = {
        {"activation lost", "", "",
         "ALTER QUEUE dbo.Inbox WITH\r\n  STATUS = ON,\r\n  ACTIVATION (DROP)\r\nGO"},
        {"execute as lost", "dbo.Handle", "",
         "ALTER QUEUE dbo.Inbox WITH\r\n  STATUS = ON\r\nGO\r\n\r\n"
         "-- The activation of the queue dbo.Inbox keeps its EXECUTE AS: ALTER QUEUE cannot remove it; drop "
         "the "
         "activation and add it again without EXECUTE AS."},
        {"procedure changed", "dbo.Other", "SELF",
         "ALTER QUEUE dbo.Inbox WITH\r\n  STATUS = ON,\r\n  ACTIVATION (\r\n    PROCEDURE_NAME = "
         "dbo.Other\r\n  )\r\nGO"},
    };
    for (const auto &c : cases) {
        TSecModel m;
        TMSQueue *queues[2];
        for (int side = 0; side < 2; ++side) {
            TMSQueue *queue = queues[side] = m.Db[side]->Queues->AddItem();
            queue->SetName(QStringLiteral("Inbox"));
            queue->SetNameSpace(QStringLiteral("dbo"));
            queue->SetActivationEnabled(true);
            queue->SetMaxReaders(2);
            // Side 1 is the same in each case, and side 0 takes the values of the table.
            // Activation is enabled with two readers on both sides, so neither of these shows up
            // as a difference.
            queue->SetProcedureName(side ? QStringLiteral("dbo.Handle") : QString::fromLatin1(c.procedure));
            queue->SetExecuteAs(side ? QStringLiteral("SELF") : QString::fromLatin1(c.executeAs));
            Loaded(queue);
            queue->AfterLoad();
        }
        m.Compare<TMsQueueItem>(otQueueList, m.Db[0]->Queues, m.Db[1]->Queues);
        m.Run();
        // The whole list is compared, so the ALTER has to be the single entry; the comment about
        // EXECUTE AS belongs to that entry and is not an extra one.
        EXPECT_EQ(m.Final(0), QStringList({QString::fromLatin1(c.expected)})) << c.what;
        EXPECT_FALSE(m.Script(0).contains("DROP QUEUE")) << c.what;
        EXPECT_EQ(queues[1]->GetProcedureName(), "dbo.Handle") << c.what;
    }
}

// ---- full-text catalogs and routes ------------------------------------------------------

TEST(MsCompareSecurity, FullTextCatalogsComeLastAndGoFirst)
{
    TSecModel m;
    TMSFullTextCatalog *catalogs[2];
    for (int side = 0; side < 2; ++side) {
        TMSFullTextCatalog *catalog = catalogs[side] = m.Db[side]->FullTextCatalogs->AddItem();
        catalog->SetName(QStringLiteral("Docs"));
        catalog->SetAccentSensitive(side == 0);
        catalog->SetPrincipal(side == 0 ? QStringLiteral("indexer") : QStringLiteral("dbo"));
        // These two collections belong to the catalog, so the loop in the model's constructor does
        // not cover them. They are left empty here, and the marks make the comparison accept that
        // as the true state.
        for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                 catalog->GetIndices(), catalog->GetColumns()}) {
            c->SetLoaded(true);
            c->SetRefreshLocked(true);
        }
        Loaded(catalog);
    }
    m.Compare<TMsFullTextCatalogItem>(otFullTextCatalogList, m.Db[0]->FullTextCatalogs,
                                      m.Db[1]->FullTextCatalogs);
    m.Run();
    TkvlCompareItem *item = m.Item();
    EXPECT_EQ(item->DifferentProperties, TkvlPropertiesList({744, 145}));
    // The accent sensitivity and the owner are altered in place, after the
    // other statements: the catalog keeps its indexes all the while.
    for (int direction = 0; direction < 2; ++direction) {
        // The count is asserted because the checks below read item 0. One script per direction
        // also means that both changes travel together and that no drop or create accompanies
        // them.
        ASSERT_EQ(item->GetScripts(direction).Count(), 1) << direction;
        EXPECT_EQ(item->GetScripts(direction).GetItems(0)->Stage, 2);
        EXPECT_EQ(item->GetScripts(direction).GetItems(0)->Kind, skChange);
    }
    // The two statements share one text, the rebuild before the change of owner. Property 744 is
    // the accent sensitivity and 145 the owner, the same number that the owner of a schema has.
    EXPECT_EQ(item->GetScripts(0).GetItems(0)->Text,
              "ALTER FULLTEXT CATALOG Docs\r\n  REBUILD WITH ACCENT_SENSITIVITY = ON\r\nGO\r\n\r\n"
              "ALTER AUTHORIZATION\r\n  ON FULLTEXT CATALOG::Docs \r\n  TO indexer\r\nGO");
    EXPECT_EQ(item->GetScripts(1).GetItems(0)->Text,
              "ALTER FULLTEXT CATALOG Docs\r\n  REBUILD WITH ACCENT_SENSITIVITY = OFF\r\nGO\r\n\r\n"
              "ALTER AUTHORIZATION\r\n  ON FULLTEXT CATALOG::Docs \r\n  TO dbo\r\nGO");
    EXPECT_FALSE(catalogs[1]->GetAccentSensitive());
    EXPECT_EQ(catalogs[1]->GetPrincipal(), "dbo");
}

TEST(MsCompareSecurity, FullTextCatalogOnAnotherFilegroupIsCreatedRightAfterItsDrop)
{
    TSecModel m;
    for (int side = 0; side < 2; ++side) {
        TMSFullTextCatalog *catalog = m.Db[side]->FullTextCatalogs->AddItem();
        catalog->SetName(QStringLiteral("Docs"));
        // The filegroup is the only difference here. Unlike accent sensitivity and owner, it is
        // not altered in place, so this catalog has to be dropped and created.
        catalog->FileGroup = side == 0 ? QStringLiteral("FT_NEW") : QStringLiteral("PRIMARY");
        for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                 catalog->GetIndices(), catalog->GetColumns()}) {
            c->SetLoaded(true);
            c->SetRefreshLocked(true);
        }
        Loaded(catalog);
    }
    m.Compare<TMsFullTextCatalogItem>(otFullTextCatalogList, m.Db[0]->FullTextCatalogs,
                                      m.Db[1]->FullTextCatalogs);
    m.Run();
    // Both before the other statements' transaction: an abort of it leaves
    // the catalog there.
    const TkvlItemScriptList &scripts = m.Item()->GetScripts(0);
    // The item's own scripts are read instead of the final list, because the stage of each script
    // is what matters. Both must have stage 0: with the create in a later stage, other statements
    // would run while the catalog is missing. The count is asserted since item 1 is read below.
    ASSERT_EQ(scripts.Count(), 2);
    EXPECT_TRUE(scripts.GetItems(0)->Text.startsWith("DROP FULLTEXT CATALOG Docs"));
    EXPECT_EQ(scripts.GetItems(0)->Stage, 0);
    EXPECT_TRUE(scripts.GetItems(1)->Text.startsWith("CREATE FULLTEXT CATALOG Docs\r\n  ON FILEGROUP FT_NEW"))
        << scripts.GetItems(1)->Text.toStdString();
    EXPECT_EQ(scripts.GetItems(1)->Stage, 0);
}

TEST(MsCompareSecurity, FullTextIndexesAreCopiedWithTheirColumns)
{
    // Both catalogs index dbo.Docs, on different columns.
    TSecModel m;
    TMSFullTextCatalog *catalogs[2];
    for (int side = 0; side < 2; ++side) {
        TMSFullTextCatalog *catalog = catalogs[side] = m.Db[side]->FullTextCatalogs->AddItem();
        catalog->SetName(QStringLiteral("Docs"));
        for (TRefreshableMetaCollection *c : std::initializer_list<TRefreshableMetaCollection *>{
                 catalog->GetIndices(), catalog->GetColumns()}) {
            c->SetLoaded(true);
            c->SetRefreshLocked(true);
        }
        TMSFullTextIndex *index = catalog->GetIndices()->AddItem();
        // The indexes and the columns are kept in two separate collections of the catalog. The
        // equal ObjectId, 100, is what ties a column to its index, so a column with another id
        // would not count as part of this index.
        index->SetIdentity(QStringLiteral("Docs"), QStringLiteral("dbo"), -1);
        index->KeyIndexName = QStringLiteral("PK_Docs");
        index->ObjectId = 100;
        TMSFullTextIndexColumn *column = catalog->GetColumns()->AddItem();
        // The column name is the one difference between the sides. Key index and language are
        // equal, so the change can be made by adding and dropping a column, with no need to build
        // the index again.
        column->SetName(side ? QStringLiteral("Title") : QStringLiteral("Body"));
        column->ObjectId = 100;
        column->LanguageId = 1033;
        column->LanguageName = QStringLiteral("English");
        catalog->GetIndices()->ResetModified();
        Loaded(catalog);
    }
    m.Compare<TMsFullTextCatalogItem>(otFullTextCatalogList, m.Db[0]->FullTextCatalogs,
                                      m.Db[1]->FullTextCatalogs);
    m.Run();
    TkvlCompareItem *item = m.Item();
    EXPECT_EQ(item->DifferentProperties, TkvlPropertiesList({746}));
    EXPECT_EQ(item->GetPropertyText(746, 1), "Title");
    // The index is altered in place: neither it nor its catalog is dropped,
    // so the table is never without its full-text index.
    const QString forward = m.Script(0);
    // Direction 0 adds the source's column Body and removes the target's Title. The language is
    // written as its number, 1033, and not as its name. The order of the two statements is not
    // checked here.
    EXPECT_TRUE(forward.contains("ALTER FULLTEXT INDEX ON dbo.Docs\r\n  ADD ([Body] LANGUAGE 1033)"))
        << forward.toStdString();
    EXPECT_TRUE(forward.contains("ALTER FULLTEXT INDEX ON dbo.Docs\r\n  DROP (Title)"))
        << forward.toStdString();
    // Neither direction may drop or create anything full-text. The fragments cover catalogs and
    // indexes alike, as both kinds of statement start with the same words.
    for (const QString &script : {forward, m.Script(1)}) {
        EXPECT_FALSE(script.contains("DROP FULLTEXT")) << script.toStdString();
        EXPECT_FALSE(script.contains("CREATE FULLTEXT")) << script.toStdString();
    }
    EXPECT_TRUE(m.Script(1).contains("ADD ([Title] LANGUAGE 1033)")) << m.Script(1).toStdString();
    // The target keeps its own index and column.
    ASSERT_EQ(catalogs[1]->GetIndices()->Count(), 1);
    ASSERT_EQ(catalogs[1]->GetColumns()->Count(), 1);
    EXPECT_EQ(catalogs[1]->GetColumns()->GetItems(0)->GetName(), "Title");
}

TEST(MsCompareSecurity, RouteLifetimeComparedOnlyWhenSwitchedOn)
{
    TSecModel m;
    for (int side = 0; side < 2; ++side) {
        TMSRoute *route = m.Db[side]->Routes->AddItem();
        route->SetName(QStringLiteral("ToWarehouse"));
        route->SetAddress(QStringLiteral("TCP://wh:4022"));
        // The lifetimes differ while name and address are equal, so the result depends solely on
        // whether the lifetime is compared.
        route->SetLifeTime(side ? QStringLiteral("3600") : QStringLiteral("7200"));
        Loaded(route);
    }
    m.Compare<TMsRouteItem>(otRouteList, m.Db[0]->Routes, m.Db[1]->Routes);
    m.Run();
    EXPECT_EQ(m.Item()->State, csIdentical);
    // The first run shows that property 764 is left out by default. Switching it on and running
    // again on the same objects turns the pair from identical to different, and the script then
    // carries the source's 7200.
    m.Options.GetOptionsByType(otRouteList)->FindOption(764)->Compared = true;
    m.Run();
    EXPECT_EQ(m.Item()->State, csDifferent);
    EXPECT_EQ(m.Item()->DifferentProperties, TkvlPropertiesList({764}));
    EXPECT_TRUE(m.Script(0).contains("LIFETIME = 7200")) << m.Script(0).toStdString();
}
