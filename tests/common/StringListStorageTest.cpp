/*
 * Checks how string lists are written to and read back from registry keys and INI files, and how
 * exported .reg text is imported. The fixture points XDG_CONFIG_HOME at a temporary folder and
 * makes the key store forget its state around each test. Tests store data through the list or
 * import functions, then read it through separate registry or INI objects, so the checks cover
 * what was stored and not just the list in memory.
 */
#include "common/StringListStorage.h"
#include "common/AppConsts.h"
#include "platform/IniFile.h"
#include "platform/KeyStore.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

// A private key store and folder for one test.
struct ListStore : ::testing::Test {
    QTemporaryDir dir;
    // qgetenv returns a null array for an unset variable and an empty one for a variable set to
    // nothing; TearDown needs that difference to put the environment back exactly.
    QByteArray saved;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        // Comes after the variable is changed, so that the store's next read looks in the new
        // folder.
        kv::KeyStoreTesting::ForgetAll();
    }
    void TearDown() override
    {
        kv::KeyStoreTesting::ForgetAll();
        if (saved.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", saved);
    }
    QString File(const QString &name, const QByteArray &content)
    {
        QString path = dir.filePath(name);
        QFile f(path);
        // Opened without the Text flag, so the \r\n in the content reaches the disk unchanged. The
        // file is flushed and closed when f goes out of scope, before the caller uses the path.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    static QStringList ValueNames(const QString &key)
    {
        kv::TRegistry reg;
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one.
        EXPECT_TRUE(reg.OpenKeyReadOnly(key));
        return reg.GetValueNames();
    }
    static QString Value(const QString &key, const QString &name)
    {
        kv::TRegistry reg;
        EXPECT_TRUE(reg.OpenKeyReadOnly(key));
        return reg.ReadString(name);
    }
};

const QString kListKey = QStringLiteral("\\Software\\Quen\\Test\\MRU\\Files");

} // namespace

TEST_F(ListStore, MRUListMovesToFrontTrimsAndWritesLetters)
{
    QStringList list;
    // Each item goes to the front, so adding c, b, a yields a, b, c. The last argument is the size
    // limit, and 0 means no limit.
    for (const char *item : {"c", "b", "a"})
        AddToMRUList(list, item, kListKey, QString(), 0);
    EXPECT_EQ(list, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(ValueNames(kListKey), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(Value(kListKey, "C"), "c");

    list = {"w", "x", "y", "moved", "z"};
    // An item already present is moved from index 3 to the front, not added a second time.
    AddToMRUList(list, "moved", kListKey, QString(), 0);
    EXPECT_EQ(list, (QStringList{"moved", "w", "x", "y", "z"}));

    list = {"one", "two"};
    // Adding gives three, one, two; the limit of 2 then drops the last.
    AddToMRUList(list, "three", kListKey, QString(), 2);
    EXPECT_EQ(list, (QStringList{"three", "one"}));
    // The previous call stored five items, so finding only A and B shows that value names left
    // from a longer list are removed.
    EXPECT_EQ(ValueNames(kListKey), (QStringList{"A", "B"}));

    QStringList back;
    LoadMRUListFromRegistry(back, kListKey);
    EXPECT_EQ(back, list);
    // A missing key empties the list; the entries loaded before must not remain.
    LoadMRUListFromRegistry(back, "\\Software\\Quen\\Test\\Missing");
    EXPECT_TRUE(back.isEmpty());
}

// Value names ignore case: the names past Z must not meet the letters.
TEST_F(ListStore, LongMRUListWithoutNameFormatReadsBackWholeAndInOrder)
{
    QStringList list;
    for (int i = 0; i < 120; ++i)
        list << QStringLiteral("/scripts/s%1.sql").arg(i);
    // The empty item is not added; the call just writes the list as it stands, hence 120 names for
    // 120 items.
    AddToMRUList(list, QString(), kListKey, QString(), 0);
    const QStringList names = ValueNames(kListKey);
    ASSERT_EQ(names.size(), 120);
    // Indexes 0 to 25 get the letters A to Z. From 26 on the name is Z followed by the index, so
    // index 26 is Z26 and index 119 is Z119.
    EXPECT_EQ(names.mid(24, 4), (QStringList{"Y", "Z", "Z26", "Z27"}));
    EXPECT_EQ(names.back(), "Z119");
    QStringList back;
    LoadMRUListFromRegistry(back, kListKey);
    EXPECT_EQ(back, list);

    // A list written by earlier versions, whose names went on past Z with
    // the characters after it, reads as it did.
    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quen\\Test\\Older", true));
        for (const char *name : {"A", "B", "C", "[", "\\"})
            reg.WriteString(name, QStringLiteral("item %1").arg(name));
        reg.CloseKey();
    }
    LoadMRUListFromRegistry(back, "\\Software\\Quen\\Test\\Older");
    EXPECT_EQ(back, (QStringList{"item [", "item \\", "item A", "item B", "item C"}));
}

TEST_F(ListStore, NumberedValuesReadBackInNumberOrder)
{
    QStringList list;
    // 11 - i counts up while i counts down, so the list runs from p0 to p11. Twelve items are
    // enough to bring in two-digit numbers, where number order and text order part.
    for (int i = 11; i >= 0; --i)
        list << QStringLiteral("/projects/p%1.vqx").arg(11 - i);
    AddToMRUList(list, QString(), kListKey, "Item%d", 0);
    QStringList back;
    LoadMRUListFromRegistry(back, kListKey);
    EXPECT_EQ(back, list);

    {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Quen\\Test\\Mixed", true));
        // Written in neither order on purpose: sorting as text would give Item1, Item10, Item2.
        for (const char *name : {"Item10", "Item2", "Item1"})
            reg.WriteString(name, name);
        reg.CloseKey();
    }
    LoadMRUListFromRegistry(back, "\\Software\\Quen\\Test\\Mixed");
    EXPECT_EQ(back, (QStringList{"Item1", "Item2", "Item10"}));
}

TEST_F(ListStore, IniListsWithCountKey)
{
    const QString path = File("p.vqx", "[Excluded]\r\nItem_Count=3\r\nItem_0=dbo.A\r\nItem_2=dbo.C\r\n"
                                       "[Broken]\r\nItem_0=x\r\n");
    QStringList list{"old"};
    // The count of 3 covers indexes 0 to 2. Item_1 is absent and is skipped without leaving an
    // empty entry, and the old content of the list is replaced.
    LoadListFromIni(path, "Excluded", list, "Item_%d");
    EXPECT_EQ(list, (QStringList{"dbo.A", "dbo.C"}));

    list = {"untouched"};
    // A name format without %d can't address numbered items, so the call returns with the list
    // untouched.
    LoadListFromIni(path, "Excluded", list, "Item_");
    EXPECT_EQ(list, QStringList{"untouched"});
    try {
        // The section has an item but no Item_Count, which is reported as an error and not read as
        // an empty list.
        LoadListFromIni(path, "Broken", list, "Item_%d");
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "QuenCommonFunx.LoadListFromIni: Invalid format");
    }

    SaveListToIni(path, "Excluded", {"x", "y"}, "Item_%d");
    // Must be created after the save above, since it takes in the file's content as it is at this
    // point. The same object is the target of the save further down.
    kv::TMemIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("Excluded", "Item_Count", 0), 2);
    EXPECT_EQ(ini.ReadString("Excluded", "Item_1", ""), "y");
    EXPECT_EQ(ini.ReadString("Excluded", "Item_2", ""), "dbo.C"); // left from the longer list

    // On an INI object: the section is written afresh and the file is left
    // to the caller.
    const QByteArray before = [&] {
        // The lambda closes the file before the next save. If opening fails, the empty result
        // can't match the non-empty file below, so the test still fails.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    SaveListToIni(ini, "Excluded", {"only"}, "Item_%d");
    // Unlike the save by path, which left Item_2 behind, this form drops both Item_1 and Item_2.
    EXPECT_EQ(ini.ReadSectionValues("Excluded"), (QStringList{"Item_Count=1", "Item_0=only"}));
    QFile unchanged(path);
    ASSERT_TRUE(unchanged.open(QIODevice::ReadOnly));
    EXPECT_EQ(unchanged.readAll(), before);

    // A damaged count far beyond the keys reads the items present, in
    // index order, at once.
    kv::TMemIniFile damaged{QString()};
    // Stepping through two billion indexes would take far too long, so the keys present must drive
    // the reading. Item_7 stands before Item_1 to show that the result is sorted by index. Item_01
    // is refused because index 1 is spelled Item_1, and Item_x has no number.
    damaged.SetText("[E]\r\nItem_Count=2000000000\r\nItem_7=b\r\nItem_01=no\r\nItem_1=a\r\nItem_x=no\r\n");
    QStringList read;
    LoadListFromIni(damaged, "E", read, "Item_%d");
    EXPECT_EQ(read, (QStringList{"a", "b"}));
}

TEST_F(ListStore, ProductStoredList)
{
    TMSKelvaneConsts consts;
    const QStringList projects{"/home/u/a b.vqx", "/home/u/c.vqx", "/home/u/\"q\".vqx"};
    // The whole list goes into one comma-separated value. An item with a space or a quote is
    // wrapped in quotes and its inner quotes are doubled, while a plain path stays bare.
    SaveStoredListToRegistry(&consts, projects);
    EXPECT_EQ(Value("\\Software\\Quen\\MS SQL Database Kelvane\\Forms\\MainForm\\Settings", "ProjectList"),
              "\"/home/u/a b.vqx\",/home/u/c.vqx,\"/home/u/\"\"q\"\".vqx\"");
    QStringList back{"stale"};
    EXPECT_TRUE(LoadStoredListFromRegistry(&consts, back));
    EXPECT_EQ(back, projects);

    const QString path = File("c.vqx", "[#Comment#]\r\nLine0=first\r\nLine1=second\r\n[Other]\r\nA=1\r\n");
    EXPECT_TRUE(LoadStoredListFromIni(&consts, path, back));
    EXPECT_EQ(back, (QStringList{"first", "second"}));
    // The file held Line0 and Line1; after saving a single item the old Line1 must not turn up in
    // the next load, and other sections must survive.
    SaveStoredListToIni(&consts, path, {"only"});
    EXPECT_TRUE(LoadStoredListFromIni(&consts, path, back));
    EXPECT_EQ(back, QStringList{"only"});
    EXPECT_EQ(kv::TMemIniFile(path).ReadString("Other", "A", ""), "1");
    // A file that doesn't exist is reported through the return value, not by an exception.
    EXPECT_FALSE(LoadStoredListFromIni(&consts, dir.filePath("none.vqx"), back));
}

TEST_F(ListStore, ImportRegFile)
{
    // Gathers the special cases of the format: a value before any key, doubled and
    // backslash-escaped quotes, a hex(2) value continued on a second line, a plain hex value and a
    // default value. The hex(2) bytes are UTF-16 with the low byte first, so 25,00,54,00 is "%T"
    // and the closing 00,00 is the terminator.
    const QString text = "Windows Registry Editor Version 5.00\r\n"
                         "\"Orphan\"=\"before any key\"\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quen\\Import]\r\n"
                         "\"Name\"=\"a\"\"b\"\r\n"
                         "\"Path\"=\"C:\\\\dir\\\\\"\r\n"
                         "\"Count\"=dword:0000000a\r\n"
                         "\"Multi\"=hex(2):25,00,54,00,\\\r\n"
                         "  45,00,4d,00,50,00,25,00,00,00\r\n"
                         "\"Bin\"=hex:01,02\r\n"
                         "@=\"default\"\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quen\\Import\\Sub]\r\n"
                         "\"Quoted\"=\"say \\\"hi\\\"\"\r\n";
    // FF FE is the byte order mark of little-endian UTF-16, so each unit below is appended low
    // byte first.
    QByteArray wide("\xFF\xFE");
    for (QChar c : text) {
        wide += char(c.unicode() & 0xFF);
        wide += char(c.unicode() >> 8);
    }
    QBuffer buffer(&wide);
    buffer.open(QIODevice::ReadOnly);
    ImportRegFile(&buffer);

    kv::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quen\\Import"));
    // Bin and the default value @ are skipped, not stored in some other form.
    EXPECT_EQ(reg.GetValueNames(), (QStringList{"Name", "Path", "Count", "Multi"}));
    EXPECT_EQ(reg.ReadString("Name"), "a\"b");
    EXPECT_EQ(reg.ReadString("Path"), "C:\\dir\\");
    // The dword digits are hexadecimal: 0000000a is 10.
    EXPECT_EQ(reg.ReadInteger("Count"), 10);
    EXPECT_EQ(reg.ReadString("Multi"), "%TEMP%");
    ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quen\\Import\\Sub"));
    EXPECT_EQ(reg.ReadString("Quoted"), "say \"hi\"");
    EXPECT_FALSE(reg.KeyExists("\\Orphan"));

    // 8-bit form, and a DWORD that is no number ends the import with an error.
    QByteArray narrow = "REGEDIT4\r\n[HKEY_CURRENT_USER\\Software\\Quen\\Narrow]\r\n"
                        "\"Text\"=hex(2):41,42,00\r\n\"Bad\"=dword:zz\r\n\"After\"=\"x\"\r\n";
    QBuffer narrowBuffer(&narrow);
    narrowBuffer.open(QIODevice::ReadOnly);
    // The import isn't rolled back. Text, read before the bad line, stays stored, while After is
    // never reached. In this form hex(2) holds one byte per character, so 41,42,00 is "AB".
    EXPECT_THROW(ImportRegFile(&narrowBuffer), Exception);
    kv::TRegistry check;
    ASSERT_TRUE(check.OpenKeyReadOnly("\\Software\\Quen\\Narrow"));
    EXPECT_EQ(check.ReadString("Text"), "AB");
    EXPECT_FALSE(check.ValueExists("After"));
}

// UTF-16 exports may hold surrogates without their partner (a key name cut
// in the middle of a pair): each reads as U+FFFD, and the saved file reads
// back to the same names and values; a whole pair stays whole.
TEST_F(ListStore, ImportRegFileWithUnpairedSurrogates)
{
    const QChar high(0xD83D), low(0xDE00), fffd(QChar::ReplacementCharacter);
    const QString pair = QString(high) + low;
    struct Case {
        const char *label;
        QString keyName, valueName, value;
        QString expectedKey, expectedValueName, expectedValue;
    };
    // In the row with two high surrogates, the first is followed by another high one and becomes
    // U+FFFD; the second finds its partner and is kept as a pair.
    const Case cases[] = {
        {"lone high surrogate in a key name", QString("K") + high + "x", "V", "v", QString("K") + fffd + "x",
         "V", "v"},
        {"lone low surrogate at the end of a key name", QString("K") + low, "V", "v", QString("K") + fffd,
         "V", "v"},
        {"lone surrogates in a value name and a value", "K", QString(high) + "n", QString("a") + low, "K",
         QString(fffd) + "n", QString("a") + fffd},
        {"two high surrogates, then a pair", QString(high) + high + low, "V", pair, QString(fffd) + pair, "V",
         pair},
        {"a pair is kept", QString("K") + pair, QString("V") + pair, pair, QString("K") + pair,
         QString("V") + pair, pair},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        kv::KeyStoreTesting::ForgetAll();
        // Forgetting the state in memory isn't enough: the file saved by the previous case would
        // bring its key back, and GetKeyNames below expects exactly one.
        QFile::remove(kv::KeyStoreFileName(HKEY_CURRENT_USER));
        const QString text = "Windows Registry Editor Version 5.00\r\n\r\n"
                             "[HKEY_CURRENT_USER\\Software\\Quen\\" +
                             c.keyName + "]\r\n\"" + c.valueName + "\"=\"" + c.value + "\"\r\n";
        QByteArray wide("\xFF\xFE");
        // Copies the raw units, because a text encoder could replace the lone surrogates before
        // the import sees them. utf16() is in host byte order, so this matches the mark only on a
        // little-endian machine.
        wide.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QBuffer buffer(&wide);
        buffer.open(QIODevice::ReadOnly);
        ImportRegFile(&buffer);

        const QString key = "\\Software\\Quen\\" + c.expectedKey;
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "as imported" : "after a save and a new read");
            kv::TRegistry reg;
            ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quen"));
            EXPECT_EQ(reg.GetKeyNames(), QStringList{c.expectedKey});
            ASSERT_TRUE(reg.OpenKeyReadOnly(key));
            EXPECT_EQ(reg.GetValueNames(), QStringList{c.expectedValueName});
            EXPECT_EQ(reg.ReadString(c.expectedValueName), c.expectedValue);
            // Makes the second round read the saved file again, so the round trip is tested as
            // well as the import.
            kv::KeyStoreTesting::ForgetAll();
        }
    }

    // The texts of a wide hex(2) value are decoded the same way, and a
    // final odd byte becomes U+FFFD rather than vanishing.
    kv::KeyStoreTesting::ForgetAll();
    // In Path, 3d,d8 is the lone high surrogate D83D between A and B. In Odd, the last byte 42 is
    // only half a unit, so it must not be read as B.
    const QString text = "Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quen\\Hex]\r\n"
                         "\"Path\"=hex(2):41,00,3d,d8,42,00,00,00\r\n"
                         "\"Odd\"=hex(2):41,00,42\r\n";
    QByteArray wide("\xFF\xFE");
    wide.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    QBuffer buffer(&wide);
    buffer.open(QIODevice::ReadOnly);
    ImportRegFile(&buffer);
    for (int round = 0; round < 2; ++round) {
        kv::TRegistry reg;
        ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Quen\\Hex"));
        EXPECT_EQ(reg.ReadString("Path"), QString("A") + fffd + "B");
        EXPECT_EQ(reg.ReadString("Odd"), QString("A") + fffd);
        kv::KeyStoreTesting::ForgetAll();
    }
}
