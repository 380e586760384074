/*
 * Checks the process-wide caption tables for object types and properties, the image lookups, and
 * the installation of an engine's class factory. Installing the captions asks a constants object
 * once for each entry. Later lookups use the stored answers, except for entries that were left
 * undescribed, which are asked for again. The constants object must therefore stay alive until the
 * captions are freed. A localizer changes only the text that is displayed, not the stored
 * captions.
 */
#include "CompareTestSupport.h"

#include "compare/BaseClasses.h"
#include "metadata/BaseMetaTypes.h"

#include <QThread>

#include <atomic>
#include <vector>

namespace
{

TEST(CompareCaptions, SqlServerTypesAndTheBaseTypesBehindThem)
{
    TCaptionsInstalled captions;
    // Key and caption don't identify a type: table indexes and view indexes share "sIndices" and
    // "Indices" and differ only in name, "View Indexes" for the latter.
    struct TCase {
        TkvlObjectType type;
        const char *key;
        const char *caption;
        const char *name;
        int imageKind;
    } cases[] = {
        {otDatabase, "sDatabaseProperties", "Database Properties", "Database Properties", 0},
        {otTableList, "sTables", "Tables", "Tables", 36},
        {otIndexList, "sIndices", "Indices", "Indices", 44},
        {otViewIndexList, "sIndices", "Indices", "View Indexes", 44},
        {otViewTriggerList, "sTriggerList", "Triggers", "View Triggers", 74},
        {otViewFieldList, "sFieldList", "Fields", "ViewFields", 43},
        {otUserList, "sUserRoleList", "Users\\Roles", "Users\\Roles", 83},
        {otRemoteServiceBindingList, "RemoteServiceBindingList", "Remote Service Bindings",
         "Remote Service Bindings", 326},
        {otMessageTypeList, "sMessageTypeList", "Message Types", "Message Types", 316},
        {otSchemaList, "sSchemaList", "Schemas", "Schemas", 77},
        {otSequenceList, "sSequenceList", "Sequences", "Sequences", 73},
    };
    for (const TCase &c : cases) {
        // Puts the type number into failure messages, since the loop runs the same checks for
        // different types.
        SCOPED_TRACE(int(c.type));
        const TdbObjectInfo &info = EnsureObjectInfo(c.type);
        EXPECT_EQ(info.ResourceKey, QLatin1String(c.key));
        EXPECT_EQ(info.Caption, QLatin1String(c.caption));
        EXPECT_EQ(info.Name, QLatin1String(c.name));
        EXPECT_EQ(info.ImageKind, c.imageKind);
        EXPECT_EQ(info.TreeImageIndex, GetTreeImageIndex(c.imageKind));
    }
    // The loop compares the stored index with the lookup function, so both could be wrong
    // together. This fixed value, 2 for image kind 36, rules that out.
    EXPECT_EQ(EnsureObjectInfo(otTableList).TreeImageIndex, 2);
}

TEST(CompareCaptions, PropertyCaptionsKeepTheirSpelling)
{
    TCaptionsInstalled captions;
    // Captions are compared letter for letter. Neither key nor caption leads back to one id: 29
    // and 48 share both, and 280 and 108 share the caption under different keys.
    struct TCase {
        int id;
        const char *key;
        const char *caption;
    } cases[] = {
        {136, "sReturnPrecizion", "Return Precizion"},
        {127, "sRolesMembers", "Role's Members"},
        {45, "sParameterCollation", "Parameter Collation"},
        {280, "sDataSpace", "File Group"},
        {108, "sFileGroup", "File Group"},
        {29, "sDeleteAction", "Delete Action"},
        {48, "sDeleteAction", "Delete Action"},
        {120, "sName", "Name"},
        {1, "sDescription", "Description"},
        {235, "sLargeValueTypesOutOfRow", "Store text in data rows"},
        {773, "sCompatibilityLevel", "Compatibility Level"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.id);
        const TkvlPropertyInfo &info = EnsurePropertyInfo(c.id);
        EXPECT_EQ(info.ResourceKey, QLatin1String(c.key));
        EXPECT_EQ(info.Caption, QLatin1String(c.caption));
    }
}

void TestLocalizer(const QString &key, const QString &defaultText, QString &result)
{
    // For other keys the result is left untouched, and the caller then shows the stored English
    // caption, as "Tabellen, Views" below proves.
    if (key == QLatin1String("sTables"))
        result = QStringLiteral("Tabellen");
}

TEST(CompareCaptions, DisplayTextOfATypeSetUsesLocalizedCaptions)
{
    TCaptionsInstalled captions;
    // The repeated type counts once, so the set has two members.
    TkvlObjectTypeSet set{otTableList, otViewList, otTableList};
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.GetDisplayText(), "Tables, Views");
    EXPECT_EQ(TkvlObjectTypeSet().GetDisplayText(), "");
    // Captions were filled before this call, yet the display text changes, so translation happens
    // at the time of display. The localizer is global and is removed again below to keep it out of
    // other tests.
    SetMetaLocalizer(&TestLocalizer);
    EXPECT_EQ(set.GetDisplayText(), "Tabellen, Views");
    // The stored English caption is what option files use.
    EXPECT_EQ(EnsureObjectInfo(otTableList).Caption, "Tables");
    SetMetaLocalizer(nullptr);

    // Unlike the set, this array keeps the order of first use. The third call finds its type
    // present and adds nothing.
    TkvlObjectTypeArr touched;
    AddTouchedType(touched, otViewList);
    AddTouchedType(touched, otTableList);
    AddTouchedType(touched, otViewList);
    EXPECT_EQ(touched, (TkvlObjectTypeArr{otViewList, otTableList}));
}

// Counts the questions and describes otPackageList only when told to.
class TCountingConsts : public TMsCompareConsts
{
public:
    // The callbacks are const, so the counters have to be mutable. They are atomic because lookups
    // run on several threads.
    mutable std::atomic<int> typeCalls{0};
    mutable std::atomic<int> packageCalls{0};
    mutable std::atomic<int> propCalls{0};
    std::atomic<bool> describePackages{false};

    void GetObjectTypeInfo(TkvlObjectType type, QString &key, int &imageKind, QString &name,
                           QString &caption) const override
    {
        // Counted before the branch, so questions about packages are included here as well as in
        // packageCalls.
        ++typeCalls;
        if (type == otPackageList) {
            ++packageCalls;
            if (describePackages) {
                key = QStringLiteral("sPackages");
                caption = QStringLiteral("Packages");
                imageKind = 36;
            }
            // Returns without calling the base class. While describePackages is false the output
            // arguments stay as they came, which leaves the entry undescribed.
            return;
        }
        TMsCompareConsts::GetObjectTypeInfo(type, key, imageKind, name, caption);
    }
    void GetPropertyInfo(int propertyId, QString &key, QString &caption) const override
    {
        ++propCalls;
        TMsCompareConsts::GetPropertyInfo(propertyId, key, caption);
    }
};

TEST(CompareCaptions, TablesAreFilledAtStartAndUndescribedEntriesAreAskedAgain)
{
    TCountingConsts consts;
    InitCompareCaptions(&consts);
    EXPECT_EQ(consts.typeCalls, kvlObjectTypeCount);
    EXPECT_EQ(consts.propCalls, kvlPropertyIdCount);

    // Described entries are ready: using them asks nothing more, from any thread.
    std::vector<QThread *> threads;
    std::atomic<int> wrong{0};
    // The threads make 8000 lookups in total, and the counters must not move. Mismatches are
    // summed up in wrong and checked once the threads have ended.
    for (int t = 0; t < 4; ++t) {
        threads.push_back(QThread::create([&wrong] {
            for (int i = 0; i < 1000; ++i) {
                if (EnsureObjectInfo(otViewIndexList).Name != QLatin1String("View Indexes"))
                    ++wrong;
                if (EnsurePropertyInfo(136).Caption != QLatin1String("Return Precizion"))
                    ++wrong;
            }
        }));
        threads.back()->start();
    }
    for (QThread *thread : threads) {
        // A QThread must have finished before it is deleted, and the lambda refers to the local
        // counter, so waiting comes first.
        thread->wait();
        delete thread;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(consts.typeCalls, kvlObjectTypeCount);
    EXPECT_EQ(consts.propCalls, kvlPropertyIdCount);

    // An undescribed type fails on each use and is asked again each time.
    EXPECT_EQ(consts.packageCalls, 1);
    for (int i = 0; i < 2; ++i) {
        try {
            EnsureObjectInfo(otPackageList);
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), "AObjType is not initialized");
        }
    }
    EXPECT_EQ(consts.packageCalls, 3);
    consts.describePackages = true;
    // The first lookup asks a fourth time and stores the answer; the next one uses it, so the
    // count stops at four. The callback sets no name, so the name is taken from the caption.
    EXPECT_EQ(EnsureObjectInfo(otPackageList).Name, "Packages");
    EXPECT_EQ(EnsureObjectInfo(otPackageList).TreeImageIndex, 2);
    EXPECT_EQ(consts.packageCalls, 4);

    try {
        // Id 3 is within the table but has no description. The calls below pass the table sizes,
        // one past the last valid index, and must fail as well.
        EnsurePropertyInfo(3);
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "APropType is not initialized");
    }
    EXPECT_THROW(EnsurePropertyInfo(kvlPropertyIdCount), ECompareCaptionError);
    EXPECT_THROW(EnsureObjectInfo(TkvlObjectType(kvlObjectTypeCount)), ECompareCaptionError);
    // The constants object is local to this test, so the captions have to let go of it before it
    // is destroyed.
    FreeCompareCaptions();
}

TEST(CompareCaptions, WithoutCallbacksDescriptionsAreEmpty)
{
    // Makes the result independent of whichever test ran before.
    FreeCompareCaptions();
    // Building the description directly gives empty texts and -1 for no image, where
    // EnsureObjectInfo would throw for an undescribed type.
    const TdbObjectInfo info(otTableList);
    EXPECT_TRUE(info.ResourceKey.isEmpty());
    EXPECT_TRUE(info.Caption.isEmpty());
    EXPECT_EQ(info.ImageKind, -1);
    EXPECT_EQ(info.TreeImageIndex, -1);
    EXPECT_TRUE(TkvlPropertyInfo(1).Caption.isEmpty());
}

TEST(CompareCaptions, ImageLookups)
{
    // The mapping is a table, not arithmetic: 37 gives 28 and 38 gives 26. Index 0 is a real
    // image, found for kind 226, so callers must compare with -1 to detect a missing one.
    struct TTree {
        int kind, index;
    } trees[] = {{36, 2}, {43, 4}, {44, 5}, {45, 7}, {37, 28}, {38, 26}, {40, 3}, {77, 63}, {83, 10}, {226, 0},
                 {5, -1}, {-1, -1}};
    for (const TTree &t : trees)
        EXPECT_EQ(GetTreeImageIndex(t.kind), t.index) << t.kind;

    // The index depends on the pair. For kind 2, actions 0 to 3 give 13, 355, 357 and 356, so an
    // action can't be used as an offset. An unknown pair gives -1 even when the kind is known.
    struct TObject {
        int kind, action, index;
    } objects[] = {{0, 0, 4},   {1, 0, 99},  {2, 0, 13},  {2, 1, 355}, {2, 2, 357}, {2, 3, 356},
                   {3, 1, 706}, {3, 2, 710}, {3, 3, 708}, {4, 1, 148}, {4, 2, 149}, {4, 3, 150},
                   {2, 4, -1},  {0, 1, -1},  {9999, 0, -1}};
    for (const TObject &o : objects)
        EXPECT_EQ(GetObjectImageIndex(o.kind, o.action), o.index) << o.kind << "/" << o.action;
}

// A factory as an engine's start-up code would install it.
class TTestClasses : public TBaseClasses
{
public:
    // The flag belongs to the test and has to outlive the factory, because the destructor writes
    // to it.
    explicit TTestClasses(bool *destroyed) : m_destroyed(destroyed) {}
    ~TTestClasses() override { *m_destroyed = true; }
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override { return {}; }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    // Returns a shared instance that the factory doesn't own. This is the one class getter the
    // test uses; the others return empty class references.
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }

private:
    bool *m_destroyed;
};

TEST(EngineClassFactory, InstalledAtStartAndReleasedAtEnd)
{
    // With no factory installed, GlobalClasses returns null while RequireGlobalClasses throws.
    EXPECT_EQ(GlobalClasses(), nullptr);
    EXPECT_THROW(RequireGlobalClasses(), Exception);
    bool destroyed = false;
    // Ownership moves into the global slot, so only ReleaseGlobalClasses ends the factory's life;
    // the flag shows when that happens.
    InstallGlobalClasses(std::make_unique<TTestClasses>(&destroyed));
    ASSERT_NE(GlobalClasses(), nullptr);
    // The reference is valid only until the release below.
    TBaseClasses &classes = RequireGlobalClasses();

    // The pass-phrase hooks know nothing and keep nothing.
    QString passphrase = QStringLiteral("kept");
    EXPECT_FALSE(classes.GetKeyPassphrase(QStringLiteral("id_rsa"), passphrase));
    EXPECT_EQ(passphrase, "kept");
    EXPECT_FALSE(classes.ConnectionUsesKeyFile(nullptr, QStringLiteral("id_rsa")));
    classes.SetConnectionPassphrase(nullptr, QStringLiteral("secret"));
    EXPECT_FALSE(classes.GetKeyPassphrase(QStringLiteral("id_rsa"), passphrase));
    EXPECT_EQ(passphrase, "kept");

    InitCompareCaptions(classes.GetCompareConstsClass());
    EXPECT_EQ(EnsureObjectInfo(otUserList).Caption, "Users\\Roles");
    // The captions are freed before the factory that supplied their constants is released.
    FreeCompareCaptions();

    ReleaseGlobalClasses();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GlobalClasses(), nullptr);
}

} // namespace
