/*
 * Switches a language source between built-in texts, German and Russian and checks what a form
 * localizer does to a fixture window. The usual path is language files, activated source, window,
 * fixture form, localizer, then SetSource; from there SetActiveLanguage on the source drives the
 * window's texts. Index 0 is the German file, 1 the Russian one and -1 the built-in texts. The
 * localizer is a child of its window, and where the source is a local variable it is declared
 * before the window, so the window and its localizer go first.
 */
#include "LocalizerFixture.h"

#include "gui/VwFormLocal.h"
#include "gui/VwLocalSource.h"

#include <gtest/gtest.h>

namespace
{
// These names end the keys in the language files, as in "lbMulti.Caption". A property left out of
// the list keeps its built-in text, which the PropNames test shows by dropping "Tabs".
const QStringList kPropNames = {QStringLiteral("Caption"), QStringLiteral("Hint"),  QStringLiteral("Text"),
                                QStringLiteral("Lines"),   QStringLiteral("Items"), QStringLiteral("Tabs")};

// The window owns the result, so callers don't delete it. No source is attached yet, which leaves
// room to set exclusions or handlers before the first translation.
TVwFormLocalizer *MakeLocalizer(QWidget *window)
{
    auto *l = new TVwFormLocalizer(window);
    l->SetPropNames(kPropNames);
    // A dependency sends the lookup to another object's key: buSave has an action, aSave, so its
    // caption is read from "aSave.Caption" and not from "buSave.Caption".
    l->SetDependencies({QStringLiteral("Caption=Action.Caption"), QStringLiteral("Hint=Action.Hint")});
    l->SaveOptions = soIncludeFrames;
    return l;
}

// A source as the program holds it: activated, so that every change is
// announced to the localizers.
void Activate(TVwLanguageSource &source, const TLanguageFiles &files)
{
    source.SetLanguages(files.Languages());
    // With -1 the source is live but shows the built-in texts, so a localizer attached next has
    // nothing to translate yet.
    source.SetActiveLanguage(-1);
}
} // namespace

TEST(FormLocalizer, BuiltInGermanRussianAndBack)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    QWidget window;
    TFixtureForm form(&window);
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    localizer->SetSource(&source);
    // The snapshot must be taken before a language is switched on, because the round trip at the
    // end is compared with it.
    const auto original = form.Texts();
    ASSERT_EQ(original[QStringLiteral("buSave")], QStringLiteral("&Save"));

    source.SetActiveLanguage(0);
    auto de = form.Texts();
    EXPECT_EQ(de[QStringLiteral("title")], QStringLiteral("Testformular"));
    EXPECT_EQ(de[QStringLiteral("lbEmpty")], QString()); // an empty caption stays empty
    EXPECT_EQ(de[QStringLiteral("lbName")], QStringLiteral("Name (Größe):"));
    EXPECT_EQ(de[QStringLiteral("lbName.hint")], QStringLiteral("Der Name"));
    EXPECT_EQ(de[QStringLiteral("lbMulti")], QStringLiteral("Zwei\r\nZeilen"));
    EXPECT_EQ(de[QStringLiteral("aSave")], QStringLiteral("&Speichern"));
    EXPECT_EQ(de[QStringLiteral("buSave")], QStringLiteral("&Speichern")); // through its action's key
    EXPECT_EQ(de[QStringLiteral("buSave.hint")], QStringLiteral("Speichert alles"));
    // Texts() joins list entries and tab captions with a bar, so one string compares the number,
    // order and wording of the entries.
    EXPECT_EQ(de[QStringLiteral("cbKind")], QStringLiteral("Erste|Zweite Wahl"));
    EXPECT_EQ(de[QStringLiteral("tabs")], QStringLiteral("Allgemein|Mehr"));
    EXPECT_EQ(de[QStringLiteral("meNotes")], QStringLiteral("Zeile eins\nZeile \"zwei\""));
    EXPECT_EQ(de[QStringLiteral("buTest")], QStringLiteral("Prüfen"));
    // The button's own key was never needed.
    EXPECT_EQ(ListIndexOfName(localizer->Originals(), QStringLiteral("buSave.Caption")), -1);
    // The action's key did the work, so the built-in text is stored under that key, ready to be
    // put back.
    EXPECT_GE(ListIndexOfName(localizer->Originals(), QStringLiteral("aSave.Caption")), 0);

    // This goes straight from German to Russian. A key the Russian file lacks must show the
    // built-in text, not the German one left from before.
    source.SetActiveLanguage(1);
    auto ru = form.Texts();
    EXPECT_EQ(ru[QStringLiteral("title")], QStringLiteral("Тестовая форма"));
    EXPECT_EQ(ru[QStringLiteral("lbName")], QStringLiteral("Сёмга:"));
    EXPECT_EQ(ru[QStringLiteral("lbName.hint")], QStringLiteral("The name")); // missing key: built-in text
    EXPECT_EQ(ru[QStringLiteral("buSave.hint")], QStringLiteral("Saves everything"));
    EXPECT_EQ(ru[QStringLiteral("buSave")], QStringLiteral("&Сохранить"));
    EXPECT_EQ(ru[QStringLiteral("lbMulti")], QStringLiteral("Две\r\nстроки"));
    EXPECT_EQ(ru[QStringLiteral("tabs")], QStringLiteral("Общие|Ещё"));
    EXPECT_EQ(ru[QStringLiteral("meNotes")], original[QStringLiteral("meNotes")]);
    EXPECT_EQ(ru[QStringLiteral("buTest")], QStringLiteral("Проверить"));

    source.SetActiveLanguage(-1);
    EXPECT_EQ(form.Texts(), original);
    // Once the built-in texts are back in the window, the stored copies are gone too.
    EXPECT_TRUE(localizer->Originals().isEmpty());
}

TEST(FormLocalizer, AttachingToAnActiveSourceTranslatesAndRestoresOnFree)
{
    TLanguageFiles files;
    // On the heap because the test deletes the source while the localizer and its window are still
    // alive.
    auto *source = new TVwLanguageSource;
    Activate(*source, files);
    source->SetActiveLanguage(0);
    QWidget window;
    TFixtureForm form(&window);
    const auto original = form.Texts();
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    // Attaching to a source that already has a language translates at once, so the snapshot above
    // has to come first.
    localizer->SetSource(source);
    EXPECT_EQ(form.Texts()[QStringLiteral("title")], QStringLiteral("Testformular"));
    // Deleting the source must clear the localizer's pointer to it and put the built-in texts
    // back.
    delete source;
    EXPECT_EQ(localizer->Source(), nullptr);
    EXPECT_EQ(form.Texts(), original);
}

TEST(FormLocalizer, DependencyLoopFallsBackToTheProperty)
{
    QWidget window;
    window.setObjectName(QStringLiteral("fmLoop"));
    auto *label = new QLabel(QStringLiteral("Same"), &window);
    label->setObjectName(QStringLiteral("lbLoop"));
    label->setToolTip(QStringLiteral("Same"));
    TVwFormLocalizer localizer(&window);
    // Caption leads to Hint and Hint back to Caption. Following that chain would not end, so both
    // texts are expected under their own keys, in the quoted form used for storage.
    localizer.SetDependencies({QStringLiteral("Caption=Hint"), QStringLiteral("Hint=Caption")});
    localizer.SaveOriginals();
    EXPECT_EQ(ListValue(localizer.Originals(), QStringLiteral("lbLoop.Caption")), QStringLiteral("\"Same\""));
    EXPECT_EQ(ListValue(localizer.Originals(), QStringLiteral("lbLoop.Hint")), QStringLiteral("\"Same\""));
}

TEST(FormLocalizer, CreationRules)
{
    EXPECT_THROW(TVwFormLocalizer(nullptr), EVwLocalError);
    QWidget window;
    window.setObjectName(QStringLiteral("fmTwice"));
    // The window takes ownership, so this instance stays in place for the second attempt to
    // collide with.
    new TVwFormLocalizer(&window);
    try {
        TVwFormLocalizer second(&window);
        ADD_FAILURE();
    } catch (const EVwLocalError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("'fmTwice' already contains instance of TVwFormLocalizer class!"));
    }
    // The constructor that threw must not leave a half-built second child in the window.
    EXPECT_EQ(window.findChildren<TVwFormLocalizer *>().size(), 1);
}

TEST(FormLocalizer, SaveWritesASectionThatReadsBackEqual)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    QWidget window;
    TFixtureForm form(&window);
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    localizer->SetSource(&source);
    source.SetActiveLanguage(0);
    // The German texts now on the window go into a new section, next to the one the form normally
    // reads.
    localizer->SaveSection(QStringLiteral("fmCopy"));

    // A second copy of the window, translated from the saved section after
    // the file is read again from disk, shows the same texts.
    TVwLanguageSource reread;
    Activate(reread, files);
    QWidget window2;
    TFixtureForm form2(&window2);
    TVwFormLocalizer *localizer2 = MakeLocalizer(&window2);
    // The handler gets the section name by reference and replaces it. It has to be set before the
    // language is switched on, since that is when the section is read.
    localizer2->OnBeforeLocalize = [](QObject *, QString &section) { section = QStringLiteral("fmCopy"); };
    localizer2->SetSource(&reread);
    reread.SetActiveLanguage(0);
    // The first window still shows German, so this compares two translated windows, not two sets
    // of built-in texts.
    EXPECT_EQ(form2.Texts(), form.Texts());
}

TEST(FormLocalizer, ErrorsNameTheKeyAndExcludedComponentsAreLeftAlone)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    QWidget window;
    TFixtureForm form(&window);
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    // Set before the source is attached, so that lbName is not translated even once: it keeps
    // "Name:" where German has "Name (Größe):".
    localizer->SetExcluded({QStringLiteral("lbName")});
    localizer->SetSource(&source);
    source.SetActiveLanguage(0);
    EXPECT_EQ(form.lbName->text(), QStringLiteral("Name:"));
    EXPECT_EQ(form.pcMain->tabText(0), QStringLiteral("Allgemein"));

    // Throws for one property to see how an error in the middle of a translation is reported.
    localizer->OnPropertyLocalizing = [](QObject *, QObject *, const QString &prop, QString &, bool &) {
        if (prop == QLatin1String("Tabs"))
            throw EVwLocalError(QStringLiteral("bad tabs"));
    };
    try {
        source.SetActiveLanguage(1);
        ADD_FAILURE();
    } catch (const EVwLocalError &e) {
        // The error leaves through SetActiveLanguage, with the component and property put in front
        // of the handler's message and a line break between them.
        EXPECT_EQ(e.Message(), QStringLiteral("pcMain.Tabs:\r\nbad tabs"));
    }
}

TEST(FormLocalizer, PropNamesChangeRestoresAndCapturesOriginals)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    QWidget window;
    TFixtureForm form(&window);
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    localizer->SetSource(&source);
    source.SetActiveLanguage(0);
    QStringList withoutTabs = kPropNames;
    withoutTabs.removeAll(QStringLiteral("Tabs"));
    // Narrowing the list while German is shown puts "General" back on the tab at once and drops
    // its stored text.
    localizer->SetPropNames(withoutTabs);
    EXPECT_EQ(form.pcMain->tabText(0), QStringLiteral("General"));
    EXPECT_EQ(ListIndexOfName(localizer->Originals(), QStringLiteral("pcMain.Tabs")), -1);
    localizer->SetPropNames(kPropNames);
    EXPECT_GE(ListIndexOfName(localizer->Originals(), QStringLiteral("pcMain.Tabs")), 0);
    // Getting "General" here proves that the text captured on re-adding "Tabs" was the built-in
    // one and not a translation.
    source.SetActiveLanguage(-1);
    EXPECT_EQ(form.pcMain->tabText(0), QStringLiteral("General"));
}

TEST(FormLocalizer, RightToLeftLanguageMirrorsTheWindow)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    // ActiveSettings belongs to the active language, so German is switched on just long enough to
    // change its direction, then off again before the window exists.
    source.SetActiveLanguage(0);
    source.ActiveSettings()->SetBiDiMode(bdRightToLeft);
    source.SetActiveLanguage(-1);
    QWidget window;
    TFixtureForm form(&window);
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    localizer->SetSource(&source);
    source.SetActiveLanguage(0);
    EXPECT_EQ(window.layoutDirection(), Qt::RightToLeft);
    // The label's direction was not set by itself; it follows the window's.
    EXPECT_EQ(form.lbName->layoutDirection(), Qt::RightToLeft);
    source.SetActiveLanguage(-1);
    EXPECT_EQ(form.lbName->layoutDirection(), Qt::LeftToRight);
}

TEST(FormLocalizer, UpdateAllLanguagesDropsKeysOfVanishedComponents)
{
    TLanguageFiles files;
    TVwLanguageSource source;
    Activate(source, files);
    QWidget window;
    TFixtureForm form(&window);
    // The label goes before the localizer is made, so the files hold a key for which the window
    // has no component. No later line may use form.lbMulti.
    delete form.lbMulti;
    TVwFormLocalizer *localizer = MakeLocalizer(&window);
    localizer->SetSource(&source);
    localizer->UpdateAllLanguages(&window);
    // Updating the files must leave the source on the built-in texts, as it was before.
    EXPECT_EQ(source.ActiveLanguage(), -1);
    for (const QString &path : {files.german, files.russian}) {
        // The file is opened anew, so the checks see what was written to disk and not what the
        // source holds in memory.
        TVwLanguageFile file(path);
        EXPECT_FALSE(file.ValueExists(QStringLiteral("fmFixture"), QStringLiteral("lbMulti.Caption"))) << path.toStdString();
        EXPECT_TRUE(file.ValueExists(QStringLiteral("fmFixture"), QStringLiteral("Caption"))) << path.toStdString();
        // Keys still in use must survive the clean-up, including a nested one with its container's
        // name in front.
        EXPECT_TRUE(file.ValueExists(QStringLiteral("fmFixture"), QStringLiteral("frConn.buTest.Caption"))) << path.toStdString();
    }
}
