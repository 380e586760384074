/*
 * Tests how objects are saved and loaded through their published properties, both in the registry
 * emulation and in ini files. The fixture classes declare properties of many kinds, some with
 * setters that refuse a value, and the tests save them, inspect the raw keys or sections, and load
 * them into new objects. Storage helpers let exceptions out where a walk does not guard against
 * them, while the self-storing classes turn failures into a result and a message. Each storage
 * test works in its own temporary folder, and the in-memory key store is dropped whenever a read
 * has to come from disk.
 */
#include "common/StoringClasses.h"
#include "common/MovableCollection.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace kv;

namespace
{

KV_DECLARE_EXCEPTION(EFixtureError, Exception)

class TStoreItem : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TStoreItem)
    Q_PROPERTY(QString Caption READ GetCaption WRITE SetCaption)
    Q_PROPERTY(int Value READ GetValue WRITE SetValue)
public:
    explicit TStoreItem(TCollection *collection) : TCollectionItem(collection) {}
    QString GetCaption() const { return m_caption; }
    void SetCaption(const QString &v) { m_caption = v; }
    int GetValue() const { return m_value; }
    void SetValue(int v)
    {
        // Refusing negative values gives the tests a property whose load fails on demand.
        if (v < 0)
            throw EFixtureError("negative item value");
        m_value = v;
    }

private:
    QString m_caption;
    int m_value = 0;
};

// A collection with a published property of its own, so that the tests can see Limit stored next
// to the items.
class TStoreItems : public TMovableCollection
{
    Q_GADGET
    KV_PUBLISHED(TStoreItems)
    Q_PROPERTY(int Limit READ GetLimit WRITE SetLimit)
public:
    TStoreItems() : TMovableCollection(TCollectionItemClassOf<TStoreItem>::Get()) {}
    int GetLimit() const { return m_limit; }
    void SetLimit(int v) { m_limit = v; }
    TStoreItem *At(int i) const { return static_cast<TStoreItem *>(GetItem(i)); }
    void AddItems(std::initializer_list<const char *> captions)
    {
        // The cast relies on Add creating items of the class named in the constructor. Items are
        // appended, so existing ones remain.
        for (const char *c : captions)
            static_cast<TStoreItem *>(Add())->SetCaption(c);
    }
    QStringList Captions() const
    {
        QStringList list;
        for (TCollectionItem *item : *this)
            list << static_cast<TStoreItem *>(item)->GetCaption();
        return list;
    }

private:
    int m_limit = 0;
};

// The property that can refuse its value stands between two that cannot. After a failed load,
// First and Last tell whether the walk stopped there or went on.
class TNested : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TNested)
    Q_PROPERTY(int First READ GetFirst WRITE SetFirst)
    Q_PROPERTY(int Strict READ GetStrict WRITE SetStrict)
    Q_PROPERTY(int Last READ GetLast WRITE SetLast)
public:
    int GetFirst() const { return m_first; }
    void SetFirst(int v) { m_first = v; }
    int GetStrict() const { return m_strict; }
    void SetStrict(int v)
    {
        if (v < 0)
            throw EFixtureError("negative strict value");
        m_strict = v;
    }
    int GetLast() const { return m_last; }
    void SetLast(int v) { m_last = v; }

private:
    int m_first = 0, m_strict = 0, m_last = 0;
};

// One object with a property of each kind the storages have to deal with. The order of the
// declarations matters to the tests: Count comes early and can fail, and Tail comes last, so its
// value tells whether a walk reached the end.
class TFixture : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TFixture)
public:
    enum TMode { mdOne, mdTwo, mdThree };
    Q_ENUM(TMode)
    enum TPart { ptA = 1, ptB = 2, ptC = 4 };
    Q_DECLARE_FLAGS(TParts, TPart)
    Q_FLAG(TParts)

private:
    // Nested and Items have no setter: a load fills the objects they point to and does not replace
    // them.
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
    Q_PROPERTY(int Count READ GetCount WRITE SetCount)
    Q_PROPERTY(TMode Mode READ GetMode WRITE SetMode)
    Q_PROPERTY(TParts Parts READ GetParts WRITE SetParts)
    Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
    Q_PROPERTY(QString Native READ GetNative WRITE SetNative)
    Q_PROPERTY(QStringList Lines READ GetLines WRITE SetLines)
    Q_PROPERTY(double Ratio READ GetRatio WRITE SetRatio)
    Q_PROPERTY(qint64 Big READ GetBig WRITE SetBig)
    Q_PROPERTY(TNested *Nested READ GetNested)
    Q_PROPERTY(TStoreItems *Items READ GetItems)
    Q_PROPERTY(int Tail READ GetTail WRITE SetTail)
    Q_CLASSINFO("kv.wide.Native", "true")

public:
    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool v) { m_enabled = v; }
    int GetCount() const { return m_count; }
    void SetCount(int v)
    {
        // This refusal is swallowed when loading from the registry but leaves the load from an ini
        // file; separate tests cover both.
        if (v < 0)
            throw EFixtureError("negative count");
        m_count = v;
    }
    TMode GetMode() const { return m_mode; }
    void SetMode(TMode v) { m_mode = v; }
    TParts GetParts() const { return m_parts; }
    void SetParts(TParts v) { m_parts = v; }
    QString GetTitle() const { return m_title; }
    void SetTitle(const QString &v) { m_title = v; }
    QString GetNative() const { return m_native; }
    void SetNative(const QString &v) { m_native = v; }
    QStringList GetLines() const { return m_lines; }
    void SetLines(const QStringList &v) { m_lines = v; }
    double GetRatio() const { return m_ratio; }
    void SetRatio(double v) { m_ratio = v; }
    qint64 GetBig() const { return m_big; }
    void SetBig(qint64 v) { m_big = v; }
    TNested *GetNested() const { return m_nested.get(); }
    TStoreItems *GetItems() const { return m_items.get(); }
    int GetTail() const { return m_tail; }
    void SetTail(int v) { m_tail = v; }

    // Gives each property a value other than its default, so that one lost on the way is noticed.
    // The texts hold quotes, blanks and letters beyond Latin, which test the escaping and the
    // encoding. Items are appended, so a second call on the same object would double them.
    void Fill()
    {
        m_enabled = true;
        m_count = 7;
        m_mode = mdThree;
        // The first flag is wrapped because the operator for two plain flags is declared only
        // after the class; here ptA | ptC would be a plain int. ptB stays out so that a cleared
        // flag is covered too.
        m_parts = TParts(ptA) | ptC;
        m_title = "Title with \"quotes\"";
        m_native = QString::fromUtf8("Данные 日本");
        m_lines = {"first line", "second"};
        m_ratio = 0.25;
        m_big = 123456789012345;
        m_nested->SetFirst(1);
        m_nested->SetStrict(2);
        m_nested->SetLast(3);
        m_items->SetLimit(9);
        m_items->AddItems({"a", "b c"});
        m_tail = 11;
    }

private:
    bool m_enabled = false;
    int m_count = 0;
    TMode m_mode = mdOne;
    TParts m_parts;
    QString m_title, m_native;
    QStringList m_lines;
    double m_ratio = 0;
    qint64 m_big = 0;
    // Both objects exist from construction on and belong to the fixture. The getters hand out
    // plain pointers that callers must not delete.
    std::unique_ptr<TNested> m_nested = std::make_unique<TNested>();
    std::unique_ptr<TStoreItems> m_items = std::make_unique<TStoreItems>();
    int m_tail = 0;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFixture::TParts)

void ExpectSameAsFilled(const TFixture &f)
{
    // The reference is filled afresh, but the nested values, the items and the tail are compared
    // with literals, which have to follow any change in Fill.
    TFixture ref;
    ref.Fill();
    EXPECT_EQ(f.GetEnabled(), ref.GetEnabled());
    EXPECT_EQ(f.GetCount(), ref.GetCount());
    EXPECT_EQ(f.GetMode(), ref.GetMode());
    EXPECT_EQ(f.GetParts(), ref.GetParts());
    EXPECT_EQ(f.GetTitle(), ref.GetTitle());
    EXPECT_EQ(f.GetNative(), ref.GetNative());
    EXPECT_EQ(f.GetLines(), ref.GetLines());
    EXPECT_EQ(f.GetRatio(), ref.GetRatio());
    EXPECT_EQ(f.GetBig(), 0); // 64-bit integers are not kept
    EXPECT_EQ(f.GetNested()->GetLast(), 3);
    EXPECT_EQ(f.GetItems()->GetLimit(), 9);
    EXPECT_EQ(f.GetItems()->Captions(), QStringList({"a", "b c"}));
    EXPECT_EQ(f.GetTail(), 11);
}

// An object that stores itself. Level starts at 1, so a loaded 3 cannot be mistaken for the
// default.
class TSettings : public TRegStoringPersistent
{
    Q_GADGET
    KV_PUBLISHED(TSettings)
    Q_PROPERTY(int Level READ GetLevel WRITE SetLevel)
public:
    int GetLevel() const { return m_level; }
    void SetLevel(int v) { m_level = v; }

private:
    int m_level = 1;
};

// The component variant of a self-storing object, used for the loading flag, the last error and
// Assign.
class TRepository : public TRegStoringComponent
{
    Q_GADGET
    KV_PUBLISHED(TRepository)
    Q_PROPERTY(int Level READ GetLevel WRITE SetLevel)
public:
    using TRegStoringComponent::TRegStoringComponent;
    int GetLevel() const { return m_level; }
    void SetLevel(int v)
    {
        // Records the flag at the moment the setter runs, since it is already cleared again when
        // the load returns.
        m_seenLoadInProgress = GetLoadInProgress();
        m_level = v;
    }
    bool m_seenLoadInProgress = false;

private:
    int m_level = 1;
};

const QString kKey = QStringLiteral("Software\\Quen\\Test");

// Redirects the configuration folder to a temporary one, so that no test touches the user's own
// settings. The helpers create a new storage object on each call, so nothing but the stored data
// passes from a save to a load.
class Storage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        // Whatever the key store still holds in memory came from the previous folder and must not
        // be seen in this one.
        KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }
    // Saves and loads in one test share this file, and the tests open it directly to check or
    // change its content.
    QString IniName() const { return m_dir.filePath("test.ini"); }
    void SaveToRegistry(TPersistent *object)
    {
        TRegistryStorage storage;
        storage.SetKeyPath(kKey);
        storage.SetInstance(object);
        storage.Save();
    }
    void LoadFromRegistry(TPersistent *object)
    {
        TRegistryStorage storage;
        storage.SetKeyPath(kKey);
        storage.SetInstance(object);
        storage.Load();
    }
    void SaveToIni(TPersistent *object, bool writeEmpty = true)
    {
        TIniStorage storage;
        storage.SetFileName(IniName());
        storage.SetSection("Root");
        storage.SetInstance(object);
        // When this is false, empty values are left out of the file.
        storage.SetWriteEmptyValues(writeEmpty);
        storage.Save();
    }
    void LoadFromIni(TPersistent *object)
    {
        TIniStorage storage;
        storage.SetFileName(IniName());
        storage.SetSection("Root");
        storage.SetInstance(object);
        storage.Load();
    }

    QTemporaryDir m_dir;
    QByteArray m_oldConfig;
};

} // namespace

TEST(CommaText, QuotesWhatWouldSplitAndReadsBack)
{
    struct TCase {
        QStringList list;
        const char *text;
    };
    // A blank, tab, comma or quote puts the whole entry in quotes and doubles the quotes inside. A
    // list with a single empty entry is written as two quotes, because an empty text already
    // stands for the empty list. Among other entries an empty one needs no quotes: "a", "" becomes
    // "a,".
    const TCase cases[] = {
        {{}, ""},
        {{""}, "\"\""},
        {{"a", "b"}, "a,b"},
        {{"with blank", "x"}, "\"with blank\",x"},
        {{"say \"hi\"", "c,d"}, "\"say \"\"hi\"\"\",\"c,d\""},
        {{"a", "", "b"}, "a,,b"},
        {{"a", ""}, "a,"},
        {{"", "a"}, ",a"},
        {{"tab\there"}, "\"tab\there\""},
        {{QString::fromUtf8("Grüße")}, "Grüße"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ListToCommaText(c.list), QString::fromUtf8(c.text));
        EXPECT_EQ(CommaTextToList(QString::fromUtf8(c.text)), c.list);
    }
    // Reading what hands write: blanks split and are skipped between lines.
    EXPECT_EQ(CommaTextToList("  a b , c"), QStringList({"a", "b", "c"}));
    // A missing closing quote is no error; the entry runs to the end of the text.
    EXPECT_EQ(CommaTextToList("\"unclosed"), QStringList({"unclosed"}));
}

TEST_F(Storage, RegistryRoundTripAndLayout)
{
    TFixture saved;
    saved.Fill();
    SaveToRegistry(&saved);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    // Booleans and enumerations are stored by name, a list as one line of comma text, and a double
    // as binary data. The 64-bit integer is left out altogether.
    EXPECT_EQ(reg.ReadString("Enabled"), "True");
    EXPECT_EQ(reg.ReadString("Mode"), "mdThree");
    EXPECT_EQ(reg.ReadInteger("Count"), 7);
    EXPECT_EQ(reg.ReadString("Lines"), "\"first line\",second");
    EXPECT_EQ(reg.GetDataType("Ratio"), rdBinary);
    EXPECT_FALSE(reg.ValueExists("Big"));
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Items", "Nested", "Parts"}));
    ASSERT_TRUE(reg.OpenKey("Parts", false));
    // A set of flags becomes a key of its own with a 0 or 1 for each flag, including those not
    // set.
    EXPECT_EQ(reg.GetValueNames(), QStringList({"ptA", "ptB", "ptC"}));
    EXPECT_EQ(reg.ReadInteger("ptA"), 1);
    EXPECT_EQ(reg.ReadInteger("ptB"), 0);
    EXPECT_EQ(reg.ReadInteger("ptC"), 1);
    // The leading backslash makes the path start at the root. Without it the key would be looked
    // for below Parts, which is open now.
    ASSERT_TRUE(reg.OpenKey("\\" + kKey + "\\Items", false));
    EXPECT_EQ(reg.ReadInteger("Limit"), 9);
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Item0", "Item1"}));
    reg.CloseKey();

    KeyStoreTesting::ForgetAll(); // read back as a new process would
    TFixture loaded;
    LoadFromRegistry(&loaded);
    ExpectSameAsFilled(loaded);
}

TEST_F(Storage, RegistryBooleanAndEnumerationReading)
{
    struct TCase {
        const char *name;
        bool asDword;
        QString text;
        int dword;
        bool expected;
    };
    // Any number other than 0 counts as true, so 7 does as well as 1.
    const TCase cases[] = {
        {"dword 1", true, {}, 1, true},        {"dword 7", true, {}, 7, true},
        {"dword 0", true, {}, 0, false},       {"text False", false, "False", 0, false},
        {"text true", false, "true", 0, true}, {"unknown name", false, "Yes", 0, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            TRegistry reg;
            // Clears the previous row's value, which may be of the other type.
            reg.DeleteKey("\\" + kKey);
            ASSERT_TRUE(reg.OpenKey(kKey, true));
            if (c.asDword)
                reg.WriteInteger("Enabled", c.dword);
            else
                reg.WriteString("Enabled", c.text);
            reg.WriteBinaryData("Mode", "x"); // another type leaves an enumeration alone
        }
        TFixture f;
        // Enabled starts as true, so the two rows expecting false prove that the value was read.
        // Mode starts at mdTwo and not at its default, so that a reset would be noticed.
        f.SetEnabled(true);
        f.SetMode(TFixture::mdTwo);
        LoadFromRegistry(&f);
        EXPECT_EQ(f.GetEnabled(), c.expected);
        EXPECT_EQ(f.GetMode(), TFixture::mdTwo);
    }
}

TEST_F(Storage, RegistryLoadsItemsInNumericOrderAndSaveDropsStaleItems)
{
    {
        TRegistry reg;
        // Sorted as text, Item10 would come before Item2. Extra and item3 are no item keys, the
        // latter because of its small first letter, and must be skipped.
        for (const char *item : {"Item10", "Item2", "Item1", "Extra", "item3"}) {
            ASSERT_TRUE(reg.OpenKey("\\" + kKey + "\\Items\\" + item, true));
            reg.WriteString("Caption", item);
        }
    }
    TFixture f;
    // Loading replaces the items already there, so this one must be gone afterwards.
    f.GetItems()->AddItems({"old"});
    LoadFromRegistry(&f);
    EXPECT_EQ(f.GetItems()->Captions(), QStringList({"Item1", "Item2", "Item10"}));

    // Five items are saved and then two. The keys Item2 to Item4 of the first save have to go, or
    // the next load would bring the old items back.
    f.GetItems()->Clear();
    f.GetItems()->AddItems({"1", "2", "3", "4", "5"});
    SaveToRegistry(&f);
    f.GetItems()->Clear();
    f.GetItems()->AddItems({"x", "y"});
    SaveToRegistry(&f);
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\" + kKey + "\\Items", false));
    EXPECT_EQ(reg.GetKeyNames(), QStringList({"Item0", "Item1"}));

    // A collection stored as the root object drops its stale items too.
    reg.DeleteKey("\\" + kKey);
    TStoreItems root;
    root.AddItems({"1", "2", "3"});
    SaveToRegistry(&root);
    // Removes the third item, which the first save stored as Item2.
    root.Delete(2);
    SaveToRegistry(&root);
    TStoreItems back;
    LoadFromRegistry(&back);
    EXPECT_EQ(back.Captions(), QStringList({"1", "2"}));
}

TEST_F(Storage, RegistrySwallowsFailuresOfSingleProperties)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger("Count", -1); // the setter refuses it
        reg.WriteString("Title", "after the failure");
        reg.WriteString("Ratio", "not binary");
        reg.WriteInteger("Tail", 5);
        // This path is relative to the key opened above; the one for the item below starts with a
        // backslash and is absolute.
        ASSERT_TRUE(reg.OpenKey("Nested", true));
        reg.WriteInteger("First", 1);
        reg.WriteInteger("Strict", -1);
        reg.WriteInteger("Last", 3);
        ASSERT_TRUE(reg.OpenKey("\\" + kKey + "\\Items\\Item0", true));
        reg.WriteInteger("Value", -1);
        reg.WriteString("Caption", "kept");
    }
    TFixture f;
    // 4 is neither the default nor the stored value, so it shows that a refused value leaves the
    // property untouched.
    f.SetCount(4);
    LoadFromRegistry(&f);
    EXPECT_EQ(f.GetCount(), 4);
    EXPECT_EQ(f.GetTitle(), "after the failure");
    EXPECT_EQ(f.GetRatio(), 0);
    EXPECT_EQ(f.GetTail(), 5);
    // Single properties of nested objects fail alone too.
    EXPECT_EQ(f.GetNested()->GetFirst(), 1);
    EXPECT_EQ(f.GetNested()->GetLast(), 3);
    // The item survives although its Value was refused, and its Caption is still read.
    ASSERT_EQ(f.GetItems()->Count(), 1);
    EXPECT_EQ(f.GetItems()->At(0)->GetCaption(), "kept");

    // A hook failing inside a nested object ends that object's walk only.
    TRegistryStorage storage;
    storage.SetKeyPath(kKey);
    TFixture g;
    storage.SetInstance(&g);
    // The filter is called before a property is set. First has been loaded by then and Last,
    // stored as 3, is never reached, but the walk of the outer object goes on to Tail.
    storage.SetLoadFilter([&](TPersistent *instance, const QString &name, bool &) {
        if (instance == g.GetNested() && name == "Strict")
            throw EFixtureError("filter failed");
    });
    storage.Load();
    EXPECT_EQ(g.GetNested()->GetFirst(), 1);
    EXPECT_EQ(g.GetNested()->GetLast(), 0);
    EXPECT_EQ(g.GetTail(), 5);

    // The same hook on a property of the root object leaves Load.
    storage.SetLoadFilter([](TPersistent *, const QString &name, bool &) {
        if (name == "Title")
            throw EFixtureError("filter failed");
    });
    EXPECT_THROW(storage.Load(), EFixtureError);
}

TEST_F(Storage, IniRoundTripAndLayout)
{
    TFixture saved;
    saved.Fill();
    SaveToIni(&saved);
    TMemIniFile ini(IniName());
    // Nested objects and items get sections of their own, named by the path from the root section.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Root", "Root\\Nested", "Root\\Items", "Root\\Items\\Item0",
                                               "Root\\Items\\Item1"}));
    EXPECT_EQ(ini.ReadString("Root", "Enabled", ""), "True");
    // An ini file keeps a set of flags as one number, here ptA + ptC = 1 + 4 = 5, where the
    // registry uses a key with one value per flag.
    EXPECT_EQ(ini.ReadString("Root", "Parts", ""), "5");
    EXPECT_EQ(ini.ReadString("Root", "Lines", ""), "\"first line\",second");
    EXPECT_EQ(ini.ReadString("Root", "Native", ""), QString::fromUtf8("Данные 日本"));
    EXPECT_FALSE(ini.ValueExists("Root", "Big"));
    // Each item key holds the name of the section with that item's properties.
    EXPECT_EQ(ini.ReadSectionValues("Root\\Items"),
              QStringList({"Limit=9", "Item0=Root\\Items\\Item0", "Item1=Root\\Items\\Item1"}));
    // The file is UTF-8.
    QFile file(IniName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(QString::fromUtf8("Native=Данные 日本").toUtf8()));

    TFixture loaded;
    LoadFromIni(&loaded);
    ExpectSameAsFilled(loaded);
}

TEST_F(Storage, IniBooleansAsIntegersAndEmptyValues)
{
    TFixture f;
    f.SetEnabled(true);
    TIniStorage storage;
    storage.SetFileName(IniName());
    storage.SetSection("Root\\");
    storage.SetInstance(&f);
    storage.SetBooleansAsIntegers(true);
    storage.SetWriteEmptyValues(false);
    // Excluded names are compared without regard to case, so this leaves out Tail.
    storage.ExcludedProperties() << "tail";
    storage.Save();
    TMemIniFile ini(IniName());
    EXPECT_EQ(ini.ReadString("Root\\", "Enabled", ""), "1");
    // Title, Native, Lines and the flags are empty and therefore not written, whereas the zeros of
    // Count and Ratio are. Big is never stored and Tail is excluded.
    EXPECT_EQ(ini.ReadSection("Root\\"), QStringList({"Enabled", "Count", "Mode", "Ratio"}));
    EXPECT_TRUE(ini.SectionExists("Root\\Nested")); // one backslash between section and path

    {
        TMemIniFile edit(IniName());
        edit.WriteString("Root\\", "Enabled", "junk"); // no integer: the current value stays
        // Placed in the file by hand, so that the exclusion is also tested on loading.
        edit.WriteString("Root\\", "Tail", "5");
        edit.UpdateFile();
    }
    TFixture g;
    g.SetEnabled(true);
    g.SetTitle("kept");
    g.SetLines({"kept"}); // a missing key empties a list
    g.SetTail(1);
    // The same storage is used again, so its options and its excluded names apply to the load as
    // well.
    storage.SetInstance(&g);
    storage.Load();
    EXPECT_TRUE(g.GetEnabled());
    EXPECT_EQ(g.GetTitle(), "kept");
    EXPECT_TRUE(g.GetLines().isEmpty());
    EXPECT_EQ(g.GetTail(), 1); // excluded
}

TEST_F(Storage, IniCollectionShrinkLeavesOldSectionsUnreferenced)
{
    TFixture f;
    f.GetItems()->AddItems({"1", "2", "3", "4", "5"});
    SaveToIni(&f);
    f.GetItems()->Clear();
    f.GetItems()->AddItems({"x", "y"});
    SaveToIni(&f);
    TMemIniFile ini(IniName());
    // The keys of the items section are rewritten, but the sections of the removed items remain in
    // the file. Loading starts from the keys, so Item4 is not picked up although its section still
    // exists.
    EXPECT_EQ(ini.ReadSection("Root\\Items"), QStringList({"Limit", "Item0", "Item1"}));
    EXPECT_TRUE(ini.SectionExists("Root\\Items\\Item4"));
    TFixture g;
    LoadFromIni(&g);
    EXPECT_EQ(g.GetItems()->Captions(), QStringList({"x", "y"}));
}

TEST_F(Storage, IniRootCollectionShrinkDropsStaleItemKeys)
{
    // A collection stored as the root object has no section of its own to
    // erase: item keys beyond the new count must not come back on load.
    TStoreItems root;
    root.AddItems({"1", "2", "3"});
    SaveToIni(&root);
    root.Delete(2);
    SaveToIni(&root);
    TStoreItems back;
    LoadFromIni(&back);
    EXPECT_EQ(back.Captions(), QStringList({"1", "2"}));
}

TEST_F(Storage, IniWithoutTheSectionChangesNothingAndFailuresLeaveLoad)
{
    {
        // The file exists but has no Root section. In that case not even lists are emptied, unlike
        // with a single missing key in a section that is there.
        TMemIniFile ini(IniName());
        ini.WriteString("Other", "Count", "3");
        ini.UpdateFile();
    }
    TFixture f;
    f.GetItems()->AddItems({"stays"});
    f.SetLines({"stays"});
    LoadFromIni(&f);
    EXPECT_EQ(f.GetItems()->Captions(), QStringList({"stays"}));
    EXPECT_EQ(f.GetLines(), QStringList({"stays"}));

    {
        TMemIniFile ini(IniName());
        // Count comes before Tail in the class, so the exception ends the load before Tail is
        // reached and it keeps its 0.
        ini.WriteString("Root", "Count", "-1");
        ini.WriteString("Root", "Tail", "5");
        ini.UpdateFile();
    }
    TFixture g;
    EXPECT_THROW(LoadFromIni(&g), EFixtureError); // no per-property guard here
    EXPECT_EQ(g.GetTail(), 0);

    // A failing save leaves the file on disk as it was.
    const QByteArray before = [&] {
        QFile file(IniName());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    TIniStorage storage;
    storage.SetFileName(IniName());
    storage.SetSection("Root");
    storage.SetInstance(&g);
    storage.SetSaveFilter([](TPersistent *, const QString &name, bool &) {
        // As the last property, Tail fails after all the others have been walked. Even then the
        // file must match its earlier content byte for byte.
        if (name == "Tail")
            throw EFixtureError("refused");
    });
    EXPECT_THROW(storage.Save(), EFixtureError);
    QFile file(IniName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    // The path into nested objects has to be reset after an exception too, or the next use of this
    // storage would start in the wrong section.
    EXPECT_TRUE(storage.GetSubPath().isEmpty());
}

TEST_F(Storage, StoringObjectsReportFailuresAsResults)
{
    TSettings settings;
    settings.SetKeyPath(kKey);
    // This class reports through its result; the storages used directly in the tests above let
    // exceptions out.
    EXPECT_TRUE(settings.Load()); // a missing key is no failure
    EXPECT_TRUE(settings.GetLoadSucceeded());
    settings.SetLevel(3);
    ASSERT_TRUE(settings.Save());
    // Without this the second object could be served from memory, and the test would not show that
    // the value reached the disk.
    KeyStoreTesting::ForgetAll();
    TSettings back;
    back.SetKeyPath(kKey);
    ASSERT_TRUE(back.Load());
    EXPECT_EQ(back.GetLevel(), 3);

    // A malformed store file: false, and a message naming the file.
    KeyStoreTesting::ForgetAll();
    // The file is damaged behind the store's back, which takes effect because the in-memory copy
    // was dropped just before.
    QFile file(KeyStoreFileName(HKEY_CURRENT_USER));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("broken\n");
    file.close();
    EXPECT_FALSE(back.Load());
    EXPECT_FALSE(back.GetLoadSucceeded());
    EXPECT_TRUE(back.GetLastErrorMessage().contains(file.fileName()));
    EXPECT_FALSE(back.Save());
}

TEST_F(Storage, StoringComponentsKeepTheirLastErrorAndLoadingFlag)
{
    TRepository repo;
    repo.SetKeyPath(kKey);
    EXPECT_TRUE(repo.Load());
    EXPECT_TRUE(repo.GetLastError().isEmpty());
    repo.SetLevel(2);
    ASSERT_TRUE(repo.Save());

    repo.SetLoadFilter([](TPersistent *, const QString &name, bool &) {
        // Makes the load fail at the root object, where an exception from the filter is not
        // swallowed.
        if (name == "Level")
            throw EFixtureError("Level is refused");
    });
    EXPECT_FALSE(repo.LoadFlagged());
    EXPECT_EQ(repo.GetLastError(), "Level is refused");
    // The flag must be cleared after a failed load too, or the component would seem to be loading
    // for good.
    EXPECT_FALSE(repo.GetLoadInProgress());
    EXPECT_TRUE(repo.Save()); // a success empties the last error
    EXPECT_TRUE(repo.GetLastError().isEmpty());

    // An empty function removes the filter.
    repo.SetLoadFilter({});
    // Reset here so that a true value can only come from the load that follows.
    repo.m_seenLoadInProgress = false;
    EXPECT_TRUE(repo.LoadFlagged());
    EXPECT_TRUE(repo.m_seenLoadInProgress); // the setter ran while loading
    EXPECT_FALSE(repo.GetLoadInProgress());

    // Assign copies the place, not the hooks.
    repo.SetRootKey(HKEY_LOCAL_MACHINE);
    // This filter refuses each property. Had Assign copied it, the load below would leave Level at
    // 0.
    repo.SetLoadFilter([](TPersistent *, const QString &, bool &accept) { accept = false; });
    TRepository copy;
    copy.Assign(&repo);
    EXPECT_EQ(copy.GetKeyPath(), kKey);
    EXPECT_EQ(copy.GetRootKey(), HKEY_LOCAL_MACHINE);
    // The values were saved under this root key, not under the one just used to show that Assign
    // copies it.
    copy.SetRootKey(HKEY_CURRENT_USER);
    // 0 is neither the default 1 nor the stored 2, so the expected 2 can only come from the load.
    copy.SetLevel(0);
    EXPECT_TRUE(copy.Load());
    EXPECT_EQ(copy.GetLevel(), 2);
    TStoreItems other;
    EXPECT_THROW(copy.Assign(&other), EConvertError);
}

#include "StoringClassesTest.moc"
