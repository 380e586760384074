/*
 * Checks reading, changing and saving INI text. Tests of names and values work in memory: SetText
 * or a write call fills the object, and the read calls or ToText show the result. Tests of
 * encodings and saving use a file in a temporary folder, where WriteFile puts down raw bytes,
 * TMemIniFile loads them, UpdateFile saves them and ReadFile fetches the bytes for comparison. A
 * TMemIniFile leaves its file alone until UpdateFile, whereas a TIniFile writes each change
 * through.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// A file that cannot be opened reads as empty, the same as an empty file, so a missing file shows
// up as a failed comparison.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The data is flushed when the QFile goes out of scope, so the caller can load the file right
// after the call. A failed ASSERT leaves only this helper; the calling test goes on.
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
    // The second header, "[project]", differs only in case and therefore adds to the first section
    // instead of making a third.
    EXPECT_EQ(ini.ReadSections(), QStringList({"Project", "Options\\Compare\\"}));
    // Both "Name" and "name" are listed: duplicates are kept and shown, although a read by name
    // finds the first.
    EXPECT_EQ(ini.ReadSection("PROJECT"), QStringList({"Name", "Count", "name", "Merged"}));
    EXPECT_EQ(ini.ReadString("project", "NAME", "?"), "First"); // trimmed; the first duplicate counts
    EXPECT_EQ(ini.ReadSection("options\\compare\\"), QStringList({"Zeta", "Alpha"}));
    EXPECT_TRUE(ini.ValueExists("Options\\Compare\\", "alpha"));
    // The closing backslash belongs to the section name; without it this is another section, which
    // does not exist.
    EXPECT_FALSE(ini.ValueExists("Options\\Compare", "Alpha"));
    EXPECT_EQ(ini.ReadString("Missing", "Key", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadSectionValues("Options\\Compare\\"), QStringList({"Zeta=z", "Alpha=a"}));

    ini.WriteString("Project", "COUNT", "4"); // replaces in place, keeps the spelling in the file
    ini.WriteString("Project", "Added", "new");
    ini.WriteString("New\\Section", "K", "v");
    ini.DeleteKey("Options\\Compare\\", "ZETA");
    // Comments stay where they stood, the merged key moves up to its section, and a new key goes
    // after the last one. "Name = First " loses its outer blanks, while "Count" keeps its spelling
    // although it was written as "COUNT". Each section ends with one blank line, also where the
    // input had none.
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
    // Both "0x" and "$" introduce hexadecimal digits, so "$10" is 16. Text that is no number gives
    // the default, here -1. A boolean is true for any number other than zero, which is why "-7"
    // and "2" count as true, while "abc" and the empty text fall back to the default false.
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

    // The number is written with a point, whichever separator the reader also accepts.
    ini.WriteFloat("S", "R", 2.5);
    EXPECT_EQ(ini.ReadString("S", "R", ""), "2.5");
    ini.WriteString("S", "R", "2,5"); // written under a locale with a decimal comma
    EXPECT_EQ(ini.ReadFloat("S", "R", 0), 2.5);
    // Text that cannot be read as a number gives the default passed in, not an exception.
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
    // Both byte forms must decode to readable text, the second one by falling back to
    // Windows-1252. The letter "e" is written as \x65 because it is a hex digit and would
    // otherwise extend the escape before it.
    const TCase cases[] = {
        {"[S]\r\nK=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\n", QString::fromUtf8("Grüße €")},
        {"[S]\r\nK=Gr\xFC\xDF\x65 \x80\x96\r\n", QString::fromUtf8("Grüße €–")}, // Windows-1252
    };
    for (const TCase &c : cases) {
        WriteFile(path, c.bytes);
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadSections(), QStringList({"S"}));
        EXPECT_EQ(ini.ReadString("S", "K", ""), c.value);
        // Nothing was changed, yet the save rewrites the file: the legacy bytes come out as UTF-8,
        // and the blank line that ends a section is added.
        ini.UpdateFile();
        EXPECT_EQ(ReadFile(path), QByteArray("[S]\r\nK=") + c.value.toUtf8() + "\r\n\r\n");
    }
}

// Which encoding a file's bytes are read in, with and without a code page.
TEST(IniFile, DecidesTheEncodingPerFileAndPerByte)
{
    // The field mark tells whether the bytes start with the UTF-8 byte-order mark. It is reported
    // separately and does not appear in the decoded text.
    struct TCase {
        const char *name;
        QByteArray bytes;
        unsigned codePage;
        QString text;
        bool mark;
    };
    const QString fffd(QChar(0xFFFD));
    // Without a code page the choice is made byte by byte: a valid UTF-8 sequence is decoded, and
    // a byte outside one is read as Windows-1252. The cut-off sequence E2 82 therefore gives two
    // characters, and the five bytes of the overlong form and the surrogate give five. With a code
    // page the choice is made for the whole text, so in the 1251 case the valid pair C3 BC becomes
    // two Cyrillic letters. A mark outranks the code page, and the invalid byte then becomes
    // U+FFFD.
    const TCase cases[] = {
        {"valid UTF-8", "K=Gr\xC3\xBC\xC3\x9F\x65", 0, QString::fromUtf8("K=Grüße"), false},
        {"mark and valid UTF-8", "\xEF\xBB\xBF[S]\nK=\xD0\x9F", 0, QString::fromUtf8("[S]\nK=П"), true},
        // A mark means UTF-8: the one invalid byte does not turn the mark
        // into three Windows-1252 characters in front of the first header.
        {"mark and one invalid byte", "\xEF\xBB\xBF[S]\nK=\xD0\x9F\x80", 0, QString::fromUtf8("[S]\nK=П€"),
         true},
        // Valid sequences stay UTF-8 next to a stray byte.
        {"UTF-8 and one invalid byte", "K=\xC3\xBC \xE2\x82\xAC \x96", 0, QString::fromUtf8("K=ü € –"), false},
        {"truncated sequence at the end", "K=\xC3\xBC\xE2\x82", 0, QString::fromUtf8("K=üâ‚"), false},
        {"overlong form and surrogate", "\xC0\xAF\xED\xA0\x80", 0, QString::fromUtf8("À¯í\u00A0€"), false},
        {"character outside the BMP", "\xF0\x9F\x98\x80\xFF", 0, QString::fromUtf8("😀ÿ"), false},
        {"legacy Windows-1252", "K=Gr\xFC\xDF\x65 \x80", 0, QString::fromUtf8("K=Grüße €"), false},
        // With a code page the file that is not valid UTF-8 is read in it whole.
        {"code page 1251", "K=\xCF\xF0\xE8\xE2\xE5\xF2 \xC3\xBC", 1251, QString::fromUtf8("K=Привет Гј"), false},
        {"code page 932", "K=\x93\xFA\x96\x7B", 932, QString::fromUtf8("K=日本"), false},
        {"code page, valid UTF-8", "K=\xD0\x9F", 1251, QString::fromUtf8("K=П"), false},
        {"code page, mark and invalid byte", "\xEF\xBB\xBFK=\xD0\x9F\xCF", 1251, QString::fromUtf8("K=П") + fffd,
         true},
        {"unknown code page, valid UTF-8", "K=\xD0\x9F", 12345, QString::fromUtf8("K=П"), false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with the opposite of the expected value, so a call that leaves the flag untouched
        // fails.
        bool mark = !c.mark;
        EXPECT_EQ(DecodeIniFileText(c.bytes, c.codePage, &mark), c.text);
        EXPECT_EQ(mark, c.mark);
    }
    // The unknown code page matters only when it is needed. The last case above is valid UTF-8 and
    // never uses it; the lone byte CF is not, so here the lookup fails.
    EXPECT_THROW(DecodeIniFileText("K=\xCF", 12345), EIniFileException);
}

TEST(IniFile, LoadAndSaveChangeOnlyTheBytesThatWereNotUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("mixed.ini");
    // Everything is valid UTF-8 except the byte 80 after the omega. The text already has the
    // layout that a save produces, with CR LF and a blank line at the end, so any other difference
    // after saving comes from the decoding.
    const QByteArray body = "[Strings]\r\nGreeting=Gr\xC3\xBC\xC3\x9F\x65 \xCE\xA9\x80\r\n"
                            "Other=\xE6\x97\xA5\xE6\x9C\xAC\r\n\r\n";
    QByteArray saved = body;
    // The replacement applies to every byte 80 in the body, so the body must contain just the
    // stray one.
    saved.replace("\x80", "\xE2\x82\xAC");
    for (const QByteArray &mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(mark.isEmpty() ? "without a mark" : "with a mark");
        WriteFile(path, mark + body);
        TMemIniFile ini(path);
        EXPECT_EQ(ini.ReadSections(), QStringList({"Strings"}));
        EXPECT_EQ(ini.ReadString("Strings", "Greeting", ""), QString::fromUtf8("Grüße Ω€"));
        EXPECT_EQ(ini.ReadString("Strings", "Other", ""), QString::fromUtf8("日本"));
        ini.UpdateFile();
        // The mark is remembered from loading: a file that had one keeps it, and a file without
        // one does not gain it.
        EXPECT_EQ(ReadFile(path), mark + saved);
        // The saved file is valid UTF-8 and reads back the same.
        EXPECT_EQ(TMemIniFile(path).ReadString("Strings", "Greeting", ""), QString::fromUtf8("Grüße Ω€"));
    }
}

TEST(IniFile, ReadsLanguageFilesInTheirCodePage)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ru.lng");
    WriteFile(path, "[Message Strings]\r\nYes=\xc4\xe0\r\n");
    TMemIniFile ini(path, 1251);
    EXPECT_EQ(ini.CodePage(), 1251u);
    EXPECT_EQ(ini.ReadString("Message Strings", "Yes", ""), QString::fromUtf8("Да"));
    // The same two bytes without a code page are read as Windows-1252, which shows that the
    // Cyrillic text above comes from the constructor argument.
    EXPECT_EQ(TMemIniFile(path).ReadString("Message Strings", "Yes", ""), QString::fromUtf8("Äà"));
    try {
        // The bytes are not valid UTF-8, so the code page is needed and already the constructor
        // throws. The message must name both the file and the number.
        TMemIniFile bad(path, 12345);
        FAIL();
    } catch (const EIniFileException &e) {
        EXPECT_TRUE(e.Message().contains("ru.lng") && e.Message().contains("12345")) << e.what();
    }
}

// Names with line breaks would add sections and keys on the next read.
TEST(IniFile, RefusesControlCharactersInSectionAndKeyNames)
{
    struct TCase {
        const char *section;
        const char *key;
    };
    // Covers CR and LF, alone and together, in either name, and further control characters
    // including tab and DEL. The first two would place a header of the caller's choosing in the
    // file if they were written as they are.
    const TCase cases[] = {
        {"S", "a\r\n[Injected]\r\nb"},
        {"evil]\r\n[Other", "K"},
        {"S", "a\nb"},
        {"S\rT", "K"},
        {"S", "tab\there"},
        {"S\x1b", "K"},
        {"S", "del\x7f"},
    };
    TMemIniFile ini("unused.ini");
    // One legal entry beforehand makes it possible to see that the refused calls leave the content
    // exactly as it was, without even an empty section.
    ini.WriteString("S", "Kept", "1");
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.section + std::string("/") + c.key);
        EXPECT_THROW(ini.WriteString(c.section, c.key, "v"), EIniFileException);
        EXPECT_THROW(ini.WriteInteger(c.section, c.key, 1), EIniFileException);
    }
    EXPECT_EQ(ini.ToText().toStdString(), "[S]\r\nKept=1\r\n\r\n");
    TMemIniFile reread("unused.ini");
    // A round trip through the text is the real test: a header that had slipped in would appear as
    // a second section here.
    reread.SetText(ini.ToText());
    EXPECT_EQ(reread.ReadSections(), QStringList({"S"}));
    // Other characters, and the "]" that only a header's end means, stay allowed.
    ini.WriteString(QString::fromUtf8("Ω]x"), QString::fromUtf8("ключ"), "v");
    reread.SetText(ini.ToText());
    EXPECT_EQ(reread.ReadString(QString::fromUtf8("Ω]x"), QString::fromUtf8("ключ"), ""), "v");
}

TEST(IniFile, SavesAtomicallyAndReportsFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("t.ini");
    {
        // The inner scope ends this object before the file is loaded again below.
        TIniFile direct(path); // every change goes to the file at once
        direct.WriteString("A", "B", "c");
        EXPECT_EQ(ReadFile(path), QByteArray("[A]\r\nB=c\r\n\r\n"));
    }

    TMemIniFile mem(path);
    mem.WriteString("A", "B", "changed");
    EXPECT_EQ(ReadFile(path), QByteArray("[A]\r\nB=c\r\n\r\n")); // not yet saved
    // A value that the format cannot hold is refused before anything changes.
    EXPECT_THROW(mem.WriteString("A", "B", "two\nlines"), EIniFileException);
    // The first "=" on a line ends the key, so "a=b" would come back as key "a" with another
    // value.
    EXPECT_THROW(mem.WriteString("A", "a=b", "x"), EIniFileException);
    // The two refused writes must not have touched the earlier unsaved change.
    EXPECT_EQ(mem.ReadString("A", "B", ""), "changed");
    mem.UpdateFile();
    EXPECT_EQ(TMemIniFile(path).ReadString("A", "B", ""), "changed");
    // The folder may hold nothing but the target, so a temporary file used for saving must be gone
    // after success.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files) == QStringList({"t.ini"}));

    // Constructing the object and writing to it work without the folder; the failure appears only
    // at the save, and its message must contain the path.
    TMemIniFile nowhere(dir.filePath("missing/folder/t.ini"));
    nowhere.WriteString("A", "B", "c");
    try {
        nowhere.UpdateFile();
        FAIL();
    } catch (const EIniFileException &e) {
        EXPECT_TRUE(e.Message().contains("missing/folder/t.ini")) << e.what();
    }
}
