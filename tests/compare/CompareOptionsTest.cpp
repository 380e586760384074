/*
 * Checks how the SQL Server compare options are registered, enabled, saved, loaded and looked up
 * by type. An options object holds one collection per object type at first, and each collection
 * carries its own enabled state, filter, script flags, excluded names and property options. Most
 * tests change some of these, send the object through an ini file, the key store or Assign, and
 * compare the outcome with the object they started from or with a golden file. Type numbers,
 * property ids, their order and the section names are part of the stored form, so a change to them
 * shows up here.
 */
#include "CompareTestSupport.h"

#include "compare/MsDBKelvaneOptions.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"
#include "platform/Reflection.h"

#include <QDir>

namespace
{

// The options as the text of an options file, for comparing whole options.
QString OptionsText(const TkvlCompareOptions &options)
{
    // The folder only supplies a path for the ini; the text is taken from memory and UpdateFile is
    // not called. Two options compare equal here when Save writes the same for both, so a setting
    // that Save leaves out would go unnoticed.
    QTemporaryDir dir;
    kv::TMemIniFile ini(dir.filePath(QStringLiteral("o.vqx")));
    options.Save(ini, QStringLiteral("Options"));
    return ini.ToText();
}

// Compares with a golden file; a mismatch leaves the actual bytes beside
// the build for inspection.
void ExpectGolden(const QByteArray &actual, const QString &golden)
{
    // ReadAll gives an empty array for a golden file that can't be opened, so a missing golden
    // fails as a mismatch as long as the actual bytes aren't empty.
    const QByteArray expected = ReadAll(FixturePath(golden));
    if (actual != expected) {
        QFile out(QStringLiteral(KV_BINARY_DIR) + QLatin1Char('/') + golden + QStringLiteral(".actual"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(actual);
    }
    // Testing the comparison as a bool keeps both files' contents out of the failure message,
    // which names only the golden.
    EXPECT_TRUE(actual == expected) << "golden " << golden.toStdString() << " differs; see the .actual file";
}

QVector<quint16> OptionIds(const TkvlCompareOptionsCollection *c)
{
    // Ids keep the order of the collection, so comparing the result with a list checks the order
    // of registration as well as the membership.
    QVector<quint16> ids;
    for (int i = 0; i < c->Count(); ++i)
        ids.append(c->GetItems(i)->PropertyId);
    return ids;
}

TEST(SqlServerCompareOptions, RegistrationOrderDefaultsAndParents)
{
    // Declared before the options, so the captions are removed only after the options are
    // destroyed.
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    options.SetDefaults();
    EXPECT_EQ(options.GetCount(), 35);
    EXPECT_TRUE(options.GetIgnoreAutoGen());
    EXPECT_FALSE(options.GetIgnoreFileGroup());

    // Index options are the exception to the rule checked below: 120 comes first here and 509
    // last, while in the other collections 120 must be last.
    EXPECT_EQ(OptionIds(options.GetOptionsByType(otIndexList)),
              (QVector<quint16>{120, 1, 24, 13, 25, 108, 116, 117, 118, 119, 509}));
    EXPECT_EQ(OptionIds(options.GetOptionsByType(otSchemaList)), (QVector<quint16>{1, 145, 178, 120}));
    for (TkvlObjectType type : {otCertificateList, otSymmetricKeyList, otAsymmetricKeyList, otFullTextCatalogList})
        EXPECT_EQ(options.GetOptionsByType(type)->FindOption(1), nullptr) << int(type);
    for (int i = 0; i < options.GetCount(); ++i) {
        const TkvlCompareOptionsCollection *c = options.GetItems(i);
        if (c->ObjectType != otIndexList)
            EXPECT_EQ(c->GetItems(c->Count() - 1)->PropertyId, 120) << int(c->ObjectType);
    }

    const TkvlCompareOptionsCollection *udfs = options.GetOptionsByType(otUDFList);
    EXPECT_TRUE(udfs->IsCompareOnlyProperty(188));
    EXPECT_FALSE(udfs->IsCompareOnlyProperty(37));
    // An id that the collection doesn't have answers false instead of failing.
    EXPECT_FALSE(udfs->IsCompareOnlyProperty(999));

    // Only some collections have property 178, hence the null check. The count proves that the
    // loop met all 15 of them; without it the test would also pass if the option vanished from
    // every type.
    int grantsOff = 0;
    for (int i = 0; i < options.GetCount(); ++i) {
        const TkvlCompareOption *grants = options.GetItems(i)->FindOption(178);
        if (grants) {
            EXPECT_FALSE(grants->Compared) << int(options.GetItems(i)->ObjectType);
            ++grantsOff;
        }
    }
    EXPECT_EQ(grantsOff, 15);
    const TkvlCompareOptionsCollection *fields = options.GetOptionsByType(otFieldList);
    for (quint16 id : {27, 154, 153, 155, 113})
        EXPECT_FALSE(fields->FindOption(id)->Compared) << id;
    EXPECT_TRUE(fields->FindOption(28)->Compared);
    EXPECT_EQ(fields->ParentType, otTableList);
    EXPECT_EQ(options.GetOptionsByType(otViewTriggerList)->ParentType, otViewList);
    // otUnknown as the parent type means that the collection has no parent, so disabling another
    // type doesn't reach it.
    EXPECT_EQ(options.GetOptionsByType(otUserList)->ParentType, otUnknown);
}

TEST(SqlServerCompareOptions, DisablingAParentTypeDisablesItsDescendants)
{
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    options.SetDefaults();
    EXPECT_EQ(options.GetEnabledCount(), 35);

    options.GetOptionsByType(otTableList)->SetEnabled(false);
    // Six types drop out, 35 - 29: tables and the five child types listed below.
    EXPECT_EQ(options.GetEnabledCount(), 29);
    for (TkvlObjectType type : {otFieldList, otIndexList, otForeignKeyList, otCheckList, otTriggerList}) {
        // A child's own Enabled flag is untouched; only IsEnabled takes the parent into account.
        // That is why enabling tables again is enough to bring the children back.
        EXPECT_TRUE(options.GetOptionsByType(type)->Enabled);
        EXPECT_FALSE(options.GetOptionsByType(type)->IsEnabled()) << int(type);
    }
    options.GetOptionsByType(otTableList)->SetEnabled(true);

    options.GetOptionsByType(otSchemaList)->SetEnabled(false);
    // With tables back on, the count starts from 35 again, so switching schemas off takes out 20
    // types. Users have no parent and stay enabled.
    EXPECT_EQ(options.GetEnabledCount(), 15);
    EXPECT_FALSE(options.GetOptionsByType(otViewIndexList)->IsEnabled());
    EXPECT_TRUE(options.GetOptionsByType(otUserList)->IsEnabled());

    // A copy takes the effective state.
    TnewMsCompareOptions copy;
    copy.Assign(&options);
    // In the source this flag was still on and only the parent made the type ineffective. Assign
    // writes the effective result into the copy's own flag, so the copy isn't an exact image of
    // the source's flags.
    EXPECT_FALSE(copy.GetOptionsByType(otViewIndexList)->Enabled);
    EXPECT_EQ(copy.GetEnabledCount(), 15);
}

TEST(SqlServerCompareOptions, ViewSubTypesHaveTheirOwnSections)
{
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    // All types are saved into one ini file, so each needs a section of its own. View indexes have
    // the caption "Indices", the same word that heads the section of table indexes, so a section
    // name can't be derived from the caption alone.
    EXPECT_EQ(options.GetOptionsByType(otIndexList)->Section, "Indices Compare Options");
    EXPECT_EQ(options.GetOptionsByType(otViewIndexList)->Section, "View Indexes Compare Options");
    EXPECT_EQ(options.GetOptionsByType(otViewTriggerList)->Section, "View Triggers Compare Options");
    EXPECT_EQ(options.GetOptionsByType(otUserList)->Section, "Users\\Roles Compare Options");
    EXPECT_EQ(options.GetOptionsByType(otViewIndexList)->GetTypeCaption(), "Indices");
    EXPECT_EQ(options.GetOptionsByType(otTableList)->GetOptionsTitle(), "Tables Compare Options");
}

TEST(SqlServerCompareOptions, DefaultsSavedGiveTheGoldenFileAndReadBack)
{
    TCaptionsInstalled captions;
    QTemporaryDir dir;
    TnewMsCompareOptions options;
    options.SetDefaults();
    const QString path = dir.filePath(QStringLiteral("defaults.vqx"));
    {
        kv::TMemIniFile ini(path);
        options.Save(ini, QStringLiteral("Options"));
        // Save fills the ini in memory; the file has to be written here because ReadAll below
        // reads it from disk.
        ini.UpdateFile();
    }
    const QByteArray first = ReadAll(path);
    ExpectGolden(first, QStringLiteral("compare-default-options.vqx"));

    TnewMsCompareOptions loaded;
    {
        kv::TMemIniFile ini(path);
        loaded.Load(ini, QStringLiteral("Options"));
    }
    const QString again = dir.filePath(QStringLiteral("again.vqx"));
    {
        kv::TMemIniFile ini(again);
        loaded.Save(ini, QStringLiteral("Options"));
        ini.UpdateFile();
    }
    // Loading and saving again must give the same bytes, which covers the order of sections and
    // keys as well as the values.
    EXPECT_EQ(ReadAll(again), first);

    // A file without the two SQL Server switches loads both off.
    kv::TMemIniFile ini(path);
    // The keys are removed only from this ini in memory. Both switches are on in the object before
    // the load, so finding them off afterwards shows that a missing key counts as false and
    // doesn't keep the old value.
    ini.DeleteKey(QStringLiteral("Options"), QStringLiteral("IgnoreAutoGen"));
    ini.DeleteKey(QStringLiteral("Options"), QStringLiteral("IgnoreFileGroup"));
    TnewMsCompareOptions fresh;
    EXPECT_TRUE(fresh.GetIgnoreAutoGen());
    fresh.SetIgnoreFileGroup(true);
    fresh.Load(ini, QStringLiteral("Options"));
    EXPECT_FALSE(fresh.GetIgnoreAutoGen());
    EXPECT_FALSE(fresh.GetIgnoreFileGroup());
}

TEST(SqlServerCompareOptions, ChangedOptionsSurviveAFile)
{
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    options.SetDefaults();
    options.SetCaseSensitive(false);
    options.SetUseDependency(false);
    options.SetAddComments(true);
    options.SetSourceSchema(QStringLiteral("dev"));
    options.SetTargetSchema(QStringLiteral("prod"));
    options.SetIgnoreFileGroup(true);
    TkvlCompareOptionsCollection *tables = options.GetOptionsByType(otTableList);
    tables->Filter.SetRegExp(true);
    tables->Filter.SetFilterCaseSensitive(true);
    // Commas separate patterns and quotes protect a comma inside one, so this text holds two
    // patterns: ^Ord\w+ and a, b. The excluded name with a comma below tests the same danger for
    // the name list.
    tables->Filter.SetText(QStringLiteral("^Ord\\w+, \"a, b\""));
    tables->SetScriptFlag(sfDrop, false);
    tables->ExcludedNames = {QStringLiteral("dbo.Old, table"), QStringLiteral("dbo.Temp")};
    tables->FindOption(253)->Compared = false;
    options.GetOptionsByType(otRouteList)->SetEnabled(false);

    QTemporaryDir dir;
    kv::TMemIniFile ini(dir.filePath(QStringLiteral("p.vqx")));
    options.Save(ini, QStringLiteral("General"));
    TnewMsCompareOptions loaded;
    loaded.Load(ini, QStringLiteral("General"));
    EXPECT_EQ(OptionsText(loaded), OptionsText(options));
    const TkvlCompareOptionsCollection *t = loaded.GetOptionsByType(otTableList);
    EXPECT_TRUE(t->Filter.GetFilterCaseSensitive());
    EXPECT_EQ(t->Filter.Patterns(), (QStringList{QStringLiteral("^Ord\\w+"), QStringLiteral("a, b")}));
    // The filter keeps its own case switch, not the general one.
    EXPECT_FALSE(t->Filter.Matches(QStringLiteral("ORDERS")));
    // "Orders" matches as "Ord" followed by "ers" for \w+.
    EXPECT_TRUE(t->Filter.Matches(QStringLiteral("Orders")));
    EXPECT_EQ(t->ExcludedNames, tables->ExcludedNames);
    EXPECT_FALSE(t->GetScriptFlag(sfDrop));
    // Only the drop flag was cleared; the alter flag shows that the flags are stored
    // independently.
    EXPECT_TRUE(t->GetScriptFlag(sfAlter));
    EXPECT_FALSE(t->FindOption(253)->Compared);
    EXPECT_TRUE(loaded.Schema2Schema());
    EXPECT_EQ(loaded.RelSchema(0), "dev");
    EXPECT_EQ(loaded.RelSchema(1), "prod");
    EXPECT_FALSE(loaded.GetOptionsByType(otRouteList)->Enabled);

    // The first section that carries a schema wins; a half mapping is dropped.
    kv::TMemIniFile half(dir.filePath(QStringLiteral("h.vqx")));
    half.WriteString(QStringLiteral("Schemas Compare Options"), QStringLiteral("MasterSchema"), QStringLiteral("a"));
    half.WriteString(QStringLiteral("Tables Compare Options"), QStringLiteral("MasterSchema"), QStringLiteral("b"));
    TnewMsCompareOptions halfLoaded;
    halfLoaded.Load(half, QStringLiteral("General"));
    // The order of these checks matters. The loaded source schema "a" is still there before
    // Schema2Schema is called; that call finds no target schema, answers false and clears the
    // source, so the last check sees it empty.
    EXPECT_EQ(halfLoaded.GetSourceSchema(), "a");
    EXPECT_FALSE(halfLoaded.Schema2Schema());
    EXPECT_TRUE(halfLoaded.GetSourceSchema().isEmpty());
}

// Written without a leading backslash, as the options' own save and load take it; the direct
// TRegistry calls below put one in front. Each type has a subkey named by its number, such as 2
// for tables and 49 for schemas.
const QString kDefaultsKey = QStringLiteral("Software\\Quen\\MS SQL Database Kelvane\\Preferences\\CompareOptions");

TEST(SqlServerCompareOptions, DefaultsInTheKeyStore)
{
    TCaptionsInstalled captions;
    // Must exist before the first save, so that the test writes to a temporary key store and not
    // to the user's.
    TKeyStoreSandbox sandbox;
    TnewMsCompareOptions options;
    options.SetDefaults();
    options.SaveToRegistry(kDefaultsKey);
    // Read straight after the save, so SaveToRegistry must have brought the store's file up to
    // date by the time it returns.
    const QByteArray stored = ReadAll(kv::KeyStoreFileName(HKEY_CURRENT_USER));
    ExpectGolden(stored, QStringLiteral("compare-default-options.reg"));

    // Loaded into an object with other values, the defaults come back.
    TnewMsCompareOptions other;
    other.SetDefaults();
    TkvlCompareOptionsCollection *tables = other.GetOptionsByType(otTableList);
    // One change of each kind a collection can hold, so the load has to replace every one of them
    // rather than merge with what is there.
    tables->SetEnabled(false);
    tables->SetScriptFlag(sfAlter, false);
    tables->SetScriptFlag(sfDropCreate, true);
    tables->Filter.SetText(QStringLiteral("x*"));
    tables->ExcludedNames = {QStringLiteral("dbo.T")};
    tables->FindOption(1)->Compared = false;
    other.LoadFromRegistry(kDefaultsKey);
    EXPECT_EQ(OptionsText(other), OptionsText(options));
    // The pointer was taken before the load and is used after it, so loading must fill the
    // existing collections and not create new ones.
    EXPECT_FALSE(tables->GetScriptFlag(sfDropCreate));

    // The flags are named by index: the alter flag is "GenerateDropScripts".
    tables->SetScriptFlag(sfAlter, false);
    // The two flags get opposite values on purpose: alter off and drop on. With equal values the
    // reads below would pass whichever name belonged to which flag.
    tables->SetScriptFlag(sfDrop, true);
    tables->ExcludedNames = {QStringLiteral("dbo.a b"), QStringLiteral("x")};
    other.SaveToRegistry(kDefaultsKey);
    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\") + kDefaultsKey + QStringLiteral("\\2"), false));
        EXPECT_FALSE(reg.ReadBool(QStringLiteral("GenerateDropScripts")));
        EXPECT_TRUE(reg.ReadBool(QStringLiteral("GenerateAlterScripts")));
        // The leading space belongs to the value's name; without it the lookup would ask for a
        // different value.
        EXPECT_EQ(reg.GetRawType(QStringLiteral(" Enabled")), quint32(REG_DWORD));
    }
    TnewMsCompareOptions third;
    third.LoadFromRegistry(kDefaultsKey);
    EXPECT_FALSE(third.GetOptionsByType(otTableList)->GetScriptFlag(sfAlter));
    EXPECT_EQ(third.GetOptionsByType(otTableList)->ExcludedNames, tables->ExcludedNames);

    // A type whose subkey is missing keeps its values.
    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.DeleteKey(QStringLiteral("\\") + kDefaultsKey + QStringLiteral("\\49")));
        reg.CloseKey();
    }
    TnewMsCompareOptions fourth;
    fourth.SetDefaults();
    // Both values differ from what the store held for schemas, so keeping them proves that the
    // load skipped the type instead of resetting it.
    fourth.GetOptionsByType(otSchemaList)->Filter.SetText(QStringLiteral("kept"));
    fourth.GetOptionsByType(otSchemaList)->SetEnabled(false);
    fourth.LoadFromRegistry(kDefaultsKey);
    EXPECT_EQ(fourth.GetOptionsByType(otSchemaList)->Filter.GetText(), "kept");
    EXPECT_FALSE(fourth.GetOptionsByType(otSchemaList)->Enabled);
}

TEST(SqlServerCompareOptions, PublishedForTheSettingsTree)
{
    TCaptionsInstalled captions;
    TnewMsCompareOptions options;
    QStringList names;
    for (const kv::TPropInfo &p : kv::GetPropList(&options)) {
        // Unstored properties are left out of the list. EnabledCount is one of them: it can be
        // found by name below, yet it isn't among the expected names. The expected list also fixes
        // the order of the properties.
        if (p.IsStored())
            names.append(p.Name());
    }
    EXPECT_EQ(names, (QStringList{"TargetSchema", "SourceSchema", "UseDependency", "CaseSensitive",
                                  "AnalyzeRenamedObjects", "AddComments", "ShowObjectsList", "IgnoreAutoGen",
                                  "IgnoreFileGroup"}));
    const kv::TPropInfo *count = kv::FindPropInfo(&options, QStringLiteral("EnabledCount"));
    ASSERT_NE(count, nullptr);
    // SetDefaults isn't called in this test, so a newly constructed object already has all 35
    // types enabled.
    EXPECT_EQ(count->GetOrd(&options), 35);
    kv::FindPropInfo(&options, QStringLiteral("IgnoreAutoGen"))->SetOrd(&options, 0);
    EXPECT_FALSE(options.GetIgnoreAutoGen());
    std::unique_ptr<TkvlCompareOptions> made = options.NewInstance();
    // NewInstance is called through the object and returns a base pointer; the cast checks that
    // the SQL Server class was made and not a plain base object.
    EXPECT_NE(dynamic_cast<TnewMsCompareOptions *>(made.get()), nullptr);
    EXPECT_EQ(made->GetCount(), 35);
}

} // namespace

TEST(SqlServerCompareOptions, OptionsByTypeAnswerTheFirstCollectionOfTheType)
{
    // The lookup by type answers what a walk over the collections answers,
    // after collections are added, the options assigned, and a collection
    // given another type.
    TnewMsCompareOptions options;
    options.SetDefaults();
    // The plain linear search is the reference: the first collection in order wins, and a type
    // without one gives null.
    auto walk = [](const TkvlCompareOptions &o, TkvlObjectType type) -> TkvlCompareOptionsCollection * {
        for (int i = 0; i < o.GetCount(); ++i)
            if (o.GetItems(i)->ObjectType == type)
                return o.GetItems(i);
        return nullptr;
    };
    auto expectAlike = [&](const TkvlCompareOptions &o, const char *when) {
        SCOPED_TRACE(when);
        // Compares every type number, so types without a collection are covered too. The values
        // just outside the range, kvlObjectTypeCount and -1, must answer null and not read past
        // the lookup's data.
        for (int type = 0; type < kvlObjectTypeCount; ++type)
            EXPECT_EQ(o.GetOptionsByType(TkvlObjectType(type)), walk(o, TkvlObjectType(type))) << type;
        EXPECT_EQ(o.GetOptionsByType(TkvlObjectType(kvlObjectTypeCount)), nullptr);
        EXPECT_EQ(o.GetOptionsByType(TkvlObjectType(-1)), nullptr);
    };
    // Makes sure that both outcomes occur, a type with a collection and a type without one, before
    // the lookups are compared.
    ASSERT_NE(options.GetOptionsByType(otTableList), nullptr);
    ASSERT_EQ(options.GetOptionsByType(otUnknown), nullptr);
    expectAlike(options, "defaults");

    // A second collection of a type stays behind the first.
    TkvlCompareOptionsCollection *first = options.GetOptionsByType(otViewList);
    TkvlCompareOptionsCollection *second = options.AddOptions(otViewList, QStringLiteral("More"));
    EXPECT_EQ(options.GetOptionsByType(otViewList), first);
    expectAlike(options, "a second collection of a type");

    // The first one takes another type: the second answers for views.
    first->Assign(*options.GetOptionsByType(otTableList));
    // Assign changed the type of a collection already registered, without going through the
    // options object, so the lookup must not keep answering from what it knew before. Tables now
    // have two collections, and the walk decides which one counts.
    EXPECT_EQ(options.GetOptionsByType(otViewList), second);
    expectAlike(options, "a collection's type changed");

    TnewMsCompareOptions copy;
    copy.Assign(&options);
    expectAlike(copy, "assigned");
    // The copy owns its own collections, so the pointer differs, but the added collection and its
    // section name have come across.
    EXPECT_NE(copy.GetOptionsByType(otViewList), second);
    EXPECT_EQ(copy.GetOptionsByType(otViewList)->Section, QStringLiteral("More"));
}
