#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace
{

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(IniFile, KeepsOrderAndComparesNamesWithoutCase)
{
    TMemIniFile ini("unused.ini");
    ini.SetText("; heading comment\r\n"
                "[Project]\r\n"
                "Name = First \r\n"
                "; a note\r\n"
                "Count=3\r\n"
                "name=duplicate\r\n"
                "\r\n"
                "[Options\\Compare\\]\r\n"
                "Zeta=z\r\n"
                "Alpha=a\r\n"
                "[project]\r\n"
                "Merged=yes\r\n");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Project", "Options\\Compare\\"}));
    EXPECT_EQ(ini.ReadSection("PROJECT"), QStringList({"Name", "Count", "name", "Merged"}));
    EXPECT_EQ(ini.ReadString("project", "NAME", "?"), "First"); // trimmed; the first duplicate counts
    EXPECT_EQ(ini.ReadSection("options\\compare\\"), QStringList({"Zeta", "Alpha"}));
    EXPECT_TRUE(ini.ValueExists("Options\\Compare\\", "alpha"));
    EXPECT_FALSE(ini.ValueExists("Options\\Compare", "Alpha"));
    EXPECT_EQ(ini.ReadString("Missing", "Key", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadSectionValues("Options\\Compare\\"), QStringList({"Zeta=z", "Alpha=a"}));

    ini.WriteString("Project", "COUNT", "4"); // replaces in place, keeps the spelling in the file
    ini.WriteString("Project", "Added", "new");
    ini.WriteString("New\\Section", "K", "v");
    ini.DeleteKey("Options\\Compare\\", "ZETA");
    EXPECT_EQ(ini.ToText().toStdString(), std::string("; heading comment\r\n"
                                                      "[Project]\r\n"
                                                      "Name=First\r\n"
                                                      "; a note\r\n"
                                                      "Count=4\r\n"
                                                      "name=duplicate\r\n"
                                                      "Merged=yes\r\n"
                                                      "Added=new\r\n"
                                                      "\r\n"
                                                      "[Options\\Compare\\]\r\n"
                                                      "Alpha=a\r\n"
                                                      "\r\n"
                                                      "[New\\Section]\r\n"
                                                      "K=v\r\n"
                                                      "\r\n"));
    ini.EraseSection("project");
    EXPECT_EQ(ini.ReadSections(), QStringList({"Options\\Compare\\", "New\\Section"}));
    EXPECT_EQ(ini.ReadString("New\\Section", "k", ""), "v");
}

TEST(IniFile, NumbersAndBooleansAsTheWindowsApiReadsThem)
{
    struct TCase {
        const char *text;
        int asInteger; // with default -1
        bool asBool;   // with default false
    };
    const TCase cases[] = {
        {"12", 12, true},  {"-7", -7, true},   {"0", 0, false}, {"0x1F", 31, true},
        {"$10", 16, true}, {"abc", -1, false}, {"", -1, false}, {"2", 2, true},
    };
    TMemIniFile ini("unused.ini");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.text);
        ini.WriteString("S", "K", c.text);
        EXPECT_EQ(ini.ReadInteger("S", "K", -1), c.asInteger);
        EXPECT_EQ(ini.ReadBool("S", "K", false), c.asBool);
    }
    EXPECT_TRUE(ini.ReadBool("S", "Missing", true));
    ini.WriteBool("S", "T", true);
    ini.WriteBool("S", "F", false);
    EXPECT_EQ(ini.ReadString("S", "T", ""), "1");
    EXPECT_EQ(ini.ReadString("S", "F", ""), "0");

    ini.WriteFloat("S", "R", 2.5);
    EXPECT_EQ(ini.ReadString("S", "R", ""), "2.5");
    ini.WriteString("S", "R", "2,5"); // written under a locale with a decimal comma
    EXPECT_EQ(ini.ReadFloat("S", "R", 0), 2.5);
    ini.WriteString("S", "R", "x");
    EXPECT_EQ(ini.ReadFloat("S", "R", 0), 0);
}

TEST(IniFile, WritesUtf8AndReadsLegacyCodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.vqx");
    struct TCase {
        QByteArray bytes;
        QString value;
    };
    const TCase cases[] = {
        {"[S]\r\nK=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\n", QString::fromUtf8("Grüße €")},
        {"\xEF\xBB\xBF[S]\r\nK=\xD0\x9F\r\n", QString::fromUtf8("П")},
        {"[S]\r\nK=Gr\xFC\xDF\x65 \x80\x96\r\n", QString::fromUtf8("Grüße €–")}, // Windows-1252
    };
    for (const TCase &c : cases) {
        WriteFile(path, c.bytes);
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadSections(), QStringList({"S"}));
        EXPECT_EQ(ini.ReadString("S", "K", ""), c.value);
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(path), QByteArray("[S]\r\nK=") + c.value.toUtf8() + "\r\n\r\n");
    }
}

TEST(IniFile, SavesAtomicallyAndReportsFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    {
        TIniFile direct(path); // every change goes to the file at once
        direct.WriteString("A", "B", "c");
        EXPECT_EQ(ReadFile(path), QByteArray("[A]\r\nB=c\r\n\r\n"));
    }

    TMemIniFile mem(path);
    mem.WriteString("A", "B", "changed");
    EXPECT_EQ(ReadFile(path), QByteArray("[A]\r\nB=c\r\n\r\n")); // not yet saved
    // A value that the format cannot hold is refused before anything changes.
    EXPECT_THROW(mem.WriteString("A", "B", "two\nlines"), EIniFileException);
    EXPECT_THROW(mem.WriteString("A", "a=b", "x"), EIniFileException);
    EXPECT_EQ(mem.ReadString("A", "B", ""), "changed");
    mem.UpdateFile();
    EXPECT_EQ(TMemIniFile(path).ReadString("A", "B", ""), "changed");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files) == QStringList({"t.ini"}));

    TMemIniFile nowhere(dir.filePath("missing/folder/t.ini"));
    nowhere.WriteString("A", "B", "c");
    try {
        nowhere.UpdateFile();
        FAIL();
    } catch (const EIniFileException &e) {
        EXPECT_TRUE(e.Message().contains("missing/folder/t.ini")) << e.what();
    }
}
