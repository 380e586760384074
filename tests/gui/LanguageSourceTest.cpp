/*
 * Checks how language files are decoded and saved, and how a language source moves from one active
 * language to the next. The file tests call the code page and charset functions directly or open a
 * TVwLanguageFile on a fixture copy. The source tests hand over a list of Name=path lines, choose
 * an index into it, and then compare texts, events and exceptions. Index -1 stands for no
 * language, and with the fixture files 0 is German and 1 is Russian. Tests that write do so in
 * their own temporary copies, so no test depends on what another one saved.
 */
#include "LocalizerFixture.h"

#include "gui/VwFormLocal.h"
#include "gui/VwLocalIniFiles.h"
#include "gui/VwLocalSource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

namespace
{
// Keeps the events in the order they fire. The handlers hold a pointer to this log and a reference
// to the source, so both must stay in place for as long as the source can fire.
struct TEventLog {
    QStringList events;
    void Attach(TVwCustomLanguageSource &source)
    {
        // The flag that could deny the change is left as it came, so logging does not affect the
        // outcome.
        source.OnLanguageChanging = [this](QObject *, int index, bool &) {
            events << QStringLiteral("changing %1").arg(index);
        };
        // The index is read back from the source here, not taken from an argument. An expected
        // "changed 0" therefore also shows that the new index is already in place when this
        // handler runs.
        source.OnLanguageChanged = [this, &source](QObject *) {
            events << QStringLiteral("changed %1").arg(source.ActiveLanguage());
        };
    }
};

// Returns the undecoded bytes, so a test can tell which encoding is on disk. A file that cannot be
// opened fails the test, but the caller goes on with an empty array.
QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}
} // namespace

TEST(LanguageFile, CodePageComesFromTheRawFontCharSet)
{
    // Section, key and charset names match in any case, and blanks, quotes, a UTF-8 byte order
    // mark or a missing last line break do no harm. Only the key in General Settings counts: the
    // second row from the end yields 1252 for an empty file, and the last stays at 1250 although a
    // later section names a Thai charset. A missing or unknown name also gives 1252.
    const struct {
        const char *bytes;
        unsigned codePage;
    } cases[] = {
        {"[General Settings]\r\nFontCharSet=RUSSIAN_CHARSET\r\n", 1251},
        {"[general settings]\nfontcharset = \"greek_charset\"\n", 1253},
        {"\xEF\xBB\xBF[General Settings]\nFontCharSet=SHIFTJIS_CHARSET", 932},
        {"[Other]\nFontCharSet=RUSSIAN_CHARSET\n[General Settings]\nLanguageName=x\n", 1252},
        {"[General Settings]\nFontCharSet=NOSUCH_CHARSET\n", 1252},
        {"", 1252},
        {"[General Settings]\nFontCharSet=EASTEUROPE_CHARSET\n[fm]\nFontCharSet=THAI_CHARSET\n", 1250},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FindLanguageFileCodePage(QByteArray(c.bytes)), c.codePage) << c.bytes;
}

TEST(LanguageFile, CharsetNamesReadAnyCaseAndWriteUpperCase)
{
    EXPECT_EQ(CharsetFromName(QStringLiteral("russian_charset")), 204);
    // Both directions fall back to the default instead of failing: an unknown name gives
    // DEFAULT_CHARSET, and the unlisted number 5 gives that charset's name. An unknown value is
    // therefore lost on a round trip.
    EXPECT_EQ(CharsetFromName(QStringLiteral("what")), DEFAULT_CHARSET);
    EXPECT_EQ(CharsetToName(238), QStringLiteral("EASTEUROPE_CHARSET"));
    EXPECT_EQ(CharsetToName(5), QStringLiteral("DEFAULT_CHARSET"));
}

TEST(LanguageFile, LegacyFileIsDecodedWithItsCodePage)
{
    TLanguageFiles files;
    // D1 B8 ("Сё" in Windows-1251) is also a valid UTF-8 pair: the file must
    // still be read as Windows-1251 as a whole.
    EXPECT_TRUE(ReadBytes(files.russian).contains("\xD1\xB8"));
    TVwLanguageFile file(files.russian);
    // The caption starts with the two letters stored as D1 B8. Decoded as UTF-8 that pair would be
    // the single character U+0478, so this text can only come from Windows-1251.
    EXPECT_EQ(file.ReadString(QStringLiteral("fmFixture"), QStringLiteral("lbName.Caption"), QString()),
              QStringLiteral("Сёмга:"));
    EXPECT_EQ(file.ReadString(QStringLiteral("General Settings"), QStringLiteral("LanguageName"), QString()),
              QStringLiteral("Русский"));

    // A write saves the whole file at once, in UTF-8, and it reads back.
    file.WriteString(QStringLiteral("fmFixture"), QStringLiteral("New.Caption"), QStringLiteral("Новый\r\n"));
    // Only New.Caption was written, yet the older caption must now be in UTF-8 too. Mixing both
    // encodings in one file would make it unreadable as a whole.
    const QByteArray saved = ReadBytes(files.russian);
    EXPECT_TRUE(saved.contains(QStringLiteral("Сёмга:").toUtf8()));
    // A second object has to read from disk, so these checks do not pass on values the first one
    // kept in memory. The new value ends in CR LF, which must survive in a file made of lines.
    TVwLanguageFile again(files.russian);
    EXPECT_EQ(again.ReadString(QStringLiteral("fmFixture"), QStringLiteral("New.Caption"), QString()),
              QStringLiteral("Новый\r\n"));
    EXPECT_EQ(again.ReadString(QStringLiteral("fmFixture"), QStringLiteral("lbName.Caption"), QString()),
              QStringLiteral("Сёмга:"));
}

TEST(LanguageSource, SettingTheCurrentIndexFiresNothing)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    // Uses up the silent first change before the log is attached. Without it, index 0 below would
    // be the first change and fire nothing, as the next test shows.
    source.SetActiveLanguage(-1);
    TEventLog log;
    log.Attach(source);
    source.SetActiveLanguage(-1);
    EXPECT_TRUE(log.events.isEmpty());
    source.SetActiveLanguage(0);
    source.SetActiveLanguage(0);
    // Two calls with index 0 give one pair of events, because the second call finds that index
    // already active.
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("changing 0"), QStringLiteral("changed 0")}));
}

TEST(LanguageSource, FirstChangeOfASourceMadeInCodeIsSilent)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    TEventLog log;
    log.Attach(source);
    source.SetLanguages(files.Languages());
    // Going from -1 to 1 is a real change, but as the first one it only activates the source. The
    // following change to 0 fires both events.
    source.SetActiveLanguage(1);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_TRUE(source.IsActivated());
    source.SetActiveLanguage(0);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("changing 0"), QStringLiteral("changed 0")}));
}

TEST(LanguageSource, LoadingAppliesTheRememberedIndex)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    TEventLog log;
    log.Attach(source);
    // Until EndLoading the chosen index is only remembered, so ActiveLanguage still answers -1
    // after index 1 was set. EndLoading then applies it as the silent first change.
    source.BeginLoading();
    source.SetLanguages(files.Languages());
    source.SetActiveLanguage(1);
    EXPECT_EQ(source.ActiveLanguage(), -1);
    source.EndLoading();
    EXPECT_EQ(source.ActiveLanguage(), 1);
    EXPECT_TRUE(log.events.isEmpty());
    // Going back to no language is an ordinary change and is announced like the others.
    source.SetActiveLanguage(-1);
    EXPECT_EQ(log.events, (QStringList{QStringLiteral("changing -1"), QStringLiteral("changed -1")}));
}

TEST(LanguageSource, IndexOutsideTheListFails)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    // With two languages the valid indexes run from -1 to 1, so 2 and -2 are the nearest values
    // outside.
    for (int bad : {2, -2}) {
        // The exception is caught by hand because its message is compared too; ADD_FAILURE is
        // reached only when nothing was thrown.
        try {
            source.SetActiveLanguage(bad);
            ADD_FAILURE() << bad;
        } catch (const EVwLocalError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Index out of bounds (%1)").arg(bad));
        }
    }
    EXPECT_EQ(source.ActiveLanguage(), -1);
    // For reading, -1 is a valid index with an empty value, while 2 throws just as it does when
    // set.
    EXPECT_EQ(source.GetLanguageValue(-1), QString());
    EXPECT_EQ(source.GetLanguageFileName(1), files.russian);
    EXPECT_THROW(source.GetLanguageValue(2), EVwLocalError);
}

TEST(LanguageSource, UnreadableLanguageChangesNothing)
{
    TLanguageFiles files;
    // A folder with the name of a language file exists but cannot be read as one. A path that does
    // not exist would not do here, since it counts as an empty language.
    ASSERT_TRUE(QDir(files.dir.path()).mkdir(QStringLiteral("folder.lng")));
    TVwLanguageSource source;
    QStringList langs = files.Languages();
    langs << QStringLiteral("Broken=") + files.dir.filePath(QStringLiteral("folder.lng"));
    source.SetLanguages(langs);
    source.SetActiveLanguage(-1);

    QWidget window;
    TFixtureForm form(&window);
    auto *localizer = new TVwFormLocalizer(&window);
    localizer->SetSource(&source);
    source.SetActiveLanguage(0);
    const auto german = form.Texts();
    // Makes sure the German texts really arrived. Otherwise the comparison after the failed change
    // would hold even if the localizer had done nothing.
    ASSERT_EQ(german[QStringLiteral("title")], QStringLiteral("Testformular"));

    TEventLog log;
    log.Attach(source);
    // Index 2 is inside this longer list, so the exception comes from the file and has a different
    // type than the one for a bad index.
    EXPECT_THROW(source.SetActiveLanguage(2), EIniFileException);
    // Not even the changing event may fire, so the new file has to be tried before anybody is told
    // about the change.
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_EQ(source.ActiveLanguage(), 0);
    ASSERT_NE(source.LanguageFile(), nullptr);
    EXPECT_EQ(source.LanguageFile()->FileName(), files.german);
    EXPECT_EQ(form.Texts(), german);
    QString text;
    // The German file must still answer reads after the failure, not merely be reported as the
    // current one.
    source.SetSection(QStringLiteral("Message Strings"));
    source.ReadString(QStringLiteral("sHello"), QStringLiteral("Hello"), text);
    EXPECT_EQ(text, QStringLiteral("Hallo"));
}

TEST(LanguageSource, DeniedChangeKeepsTheOpenLanguage)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    source.SetActiveLanguage(0);
    // Set after German is active, so it only meets the change to Russian. By then the new file has
    // been tried, and the denial must leave the German one in use. The refused call returns
    // without an exception.
    source.OnLanguageChanging = [](QObject *, int, bool &allow) { allow = false; };
    bool changed = false;
    source.OnLanguageChanged = [&](QObject *) { changed = true; };
    source.SetActiveLanguage(1);
    EXPECT_FALSE(changed);
    EXPECT_EQ(source.ActiveLanguage(), 0);
    ASSERT_NE(source.LanguageFile(), nullptr);
    EXPECT_EQ(source.LanguageFile()->FileName(), files.german);
}

TEST(LanguageSource, SectionsSettingsAndWrites)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    // With no language active the settings object still exists and answers with defaults.
    EXPECT_EQ(source.ActiveSettings()->LanguageName(), QStringLiteral("Default"));
    EXPECT_EQ(source.ActiveSettings()->FontCharSet(), DEFAULT_CHARSET);

    source.SetActiveLanguage(1);
    EXPECT_EQ(source.ActiveSettings()->LanguageName(), QStringLiteral("Русский"));
    EXPECT_EQ(source.ActiveSettings()->FontCharSet(), RUSSIAN_CHARSET);
    EXPECT_EQ(source.ActiveSettings()->BiDiMode(), bdLeftToRight);

    source.SetActiveLanguage(0);
    source.SetSection(QStringLiteral("Message Strings"));
    QStringList lines;
    source.ReadSection(&lines);
    EXPECT_EQ(lines, QStringList{QStringLiteral("sHello=Hallo")}); // sEmpty has no value
    // The settings read "General Settings" and put the section back.
    source.ActiveSettings()->SetBiDiMode(bdRightToLeft);
    EXPECT_EQ(source.GetSection(), QStringLiteral("Message Strings"));
    EXPECT_EQ(source.ActiveSettings()->BiDiMode(), bdRightToLeft);
    // Opened separately to show that the setting went to disk at once, where bdRightToLeft is
    // stored as the number 1.
    TVwLanguageFile onDisk(files.german);
    EXPECT_EQ(onDisk.ReadString(QStringLiteral("General Settings"), QStringLiteral("BiDiMode"), QString()),
              QStringLiteral("1"));

    source.SortSections = true;
    // Given in reverse order on purpose: with SortSections on, WriteSection sorts the caller's own
    // list, so aKey comes first afterwards.
    QStringList toWrite{QStringLiteral("zKey=last"), QStringLiteral("aKey=first \"quoted\"")};
    source.WriteSection(&toWrite);
    EXPECT_EQ(toWrite.first(), QStringLiteral("aKey=first \"quoted\""));
    source.ReadSection(&lines);
    // Writing a section merges: sHello stays although it was not in the written list, and the
    // embedded quotes come back unchanged.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("aKey=first \"quoted\""), QStringLiteral("sHello=Hallo"),
                                  QStringLiteral("zKey=last")}));
    source.EraseSection();
    source.ReadSection(&lines);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(LanguageSource, ReadOnlySourceRefusesWrites)
{
    TVwFileLanguageSource source;
    source.SetLanguages({QStringLiteral("X=nowhere.lng")});
    source.SetActiveLanguage(0);
    const QString message = QStringLiteral("Cannot write to source file (ReadOnly = True)!");
    // Runs one writing call and passes only if it throws EVwLocalError with exactly the read-only
    // message.
    auto expectRefused = [&](auto &&call) {
        try {
            call();
            ADD_FAILURE();
        } catch (const EVwLocalError &e) {
            EXPECT_EQ(e.Message(), message);
        }
    };
    QStringList list{QStringLiteral("a=b")};
    expectRefused([&] { source.WriteString(QStringLiteral("a"), QStringLiteral("b")); });
    expectRefused([&] { source.WriteSection(&list); });
    expectRefused([&] { source.EraseSection(); });
    expectRefused([&] { source.Clear(); });
    // Settings of a read-only source stay in memory.
    source.ActiveSettings()->SetFontCharSet(GREEK_CHARSET);
    EXPECT_EQ(source.ActiveSettings()->FontCharSet(), GREEK_CHARSET);
}

TEST(LanguageSource, MissingFileIsAnEmptyLanguage)
{
    QTemporaryDir dir;
    TVwLanguageSource source;
    // The folder exists but the file was never created, so choosing this language must succeed and
    // leave each read to its default.
    source.SetLanguages({QStringLiteral("None=") + dir.filePath(QStringLiteral("missing.lng"))});
    source.SetActiveLanguage(0);
    source.SetSection(QStringLiteral("Message Strings"));
    QString text;
    source.ReadString(QStringLiteral("sHello"), QStringLiteral("\"Hello\""), text);
    EXPECT_EQ(text, QStringLiteral("\"Hello\"")); // the default comes back as given
    EXPECT_EQ(source.ActiveSettings()->FontCharSet(), DEFAULT_CHARSET);
}
