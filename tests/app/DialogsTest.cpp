// The dialog base and its button frames, the language dialogs and the
// about box, driven offscreen through their modal loops.

#include "AppTestSupport.h"

#include "app/AboutF.h"
#include "app/AddLangF.h"
#include "app/CloseBtnF.h"
#include "app/DialogF.h"
#include "app/OkCancelFr.h"
#include "app/SelectLangF.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "gui/vtFileInfo.h"
#include "platform/KeyStore.h"

#include "tests/gui/DialogDriver.h"

#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace
{

// The key goes to the widget that holds the focus, as a real key press would, and to the window
// itself when no widget does. From there it has to find its way to the dialog.
void PressDialogKey(QWidget *window, Qt::Key key)
{
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, key);
}

// Leaving a field as the user does by moving the focus elsewhere.
void LeaveDialogField(QWidget *field)
{
    // The event is delivered directly, so the field's handler has finished when this returns. The
    // focus itself does not move.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// Fixture for dialogs that work on the global settings. Each test starts with new settings and
// without a TdmGlobal; a test that needs one puts it in Dm, and TearDown frees it.
class Dialogs : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
    }
    void TearDown() override
    {
        // These hooks are shared by the whole process, and tests set them to lambdas that refer to
        // their own local variables. Left in place, they would be called in a later test after
        // those variables are gone.
        SetHelpRoute({});
        TfmAbout::SetOpenLinkHook({});
        SetFileVersionInfo(BuiltInFileVersionInfo());
        // One branch or the other frees the settings; doing both would free them twice.
        if (Dm)
            delete Dm; // frees the settings too
        else
            FreeSettings();
        TShellTest::TearDown();
    }
    // The entry is only added to the list. The file is not opened here and need not exist.
    void AddLanguage(const QString &name, const QString &file)
    {
        TAppLanguage *language = AppSettings->GetLanguages()->Add();
        language->Name = name;
        language->FileName = file;
    }
    QString LanguageFile(const QString &fileName, const QByteArray &languageName,
                         const QByteArray &strings = {})
    {
        QByteArray text = "[General Settings]\r\n";
        // A null name leaves the line out altogether, which makes a file without a language name.
        // An empty but non-null name would still write "LanguageName=".
        if (!languageName.isNull())
            text += "LanguageName=" + languageName + "\r\n";
        text += "\r\n[Message Strings]\r\n" + strings;
        return WriteFile(fileName, text);
    }

    TdmGlobal *Dm = nullptr;
};

// A dialog standing on the OK / Cancel frame, with a list to hold the focus.
class TFramedDialog : public TfmDialog
{
public:
    // Both frames stand in the same dialog, so one test can press the Help button of each. The
    // widgets have the dialog as parent and are deleted with it.
    explicit TFramedDialog(int helpContext) : m_helpContext(helpContext)
    {
        auto *root = new QVBoxLayout(this);
        list = new QListWidget(this);
        list->addItems({QStringLiteral("one"), QStringLiteral("two")});
        root->addWidget(list);
        frame = new TOkCancelFrame(this);
        root->addWidget(frame);
        closeFrame = new TCloseBtnFrame(this);
        root->addWidget(closeFrame);
    }
    void InitHelpContext() override { HelpContext = m_helpContext; }

    QListWidget *list = nullptr;
    TOkCancelFrame *frame = nullptr;
    TCloseBtnFrame *closeFrame = nullptr;

private:
    int m_helpContext;
};

} // namespace

TEST_F(Dialogs, EnterGivesOkAndEscapeCancel)
{
    // Qt tells the main Return key from the Enter key of the number pad, so both are tried.
    const struct {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Return, mrOk}, {Qt::Key_Enter, mrOk}, {Qt::Key_Escape, mrCancel}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        TFramedDialog dialog(0);
        // The action is set up before exec, because exec does not return until the dialog has
        // closed.
        WhenShown([&c](QWidget *window) {
            auto *d = static_cast<TFramedDialog *>(window);
            // The list takes the focus, so the key reaches it first and must still get through to
            // the dialog.
            d->list->setFocus();
            PressDialogKey(d, c.key);
        });
        EXPECT_EQ(dialog.exec(), c.result);
    }
    // Closing the window without a button answers Cancel as well.
    TFramedDialog dialog(0);
    WhenShown([](QWidget *window) { window->close(); });
    EXPECT_EQ(dialog.exec(), mrCancel);
}

TEST_F(Dialogs, HelpButtonsRouteTheDialogsContextAndNothingForNone)
{
    QList<int> asked;
    SetHelpRoute([&](int context, const QString &) { asked << context; });
    // Context 0 means that there is no help topic, so neither button may ask. For 2300 both frames
    // ask once, which gives 2300 twice.
    for (int context : {0, 2300}) {
        SCOPED_TRACE(context);
        asked.clear();
        TFramedDialog dialog(context);
        // The dialog is not executed here, so FormCreate is called by hand before the buttons are
        // pressed.
        dialog.FormCreate();
        dialog.frame->buHelp->click();
        dialog.closeFrame->buHelp->click();
        EXPECT_EQ(asked, context == 0 ? QList<int>() : QList<int>({context, context}));
        EXPECT_FALSE(dialog.isVisible());
    }
    // A dialog that binds Help to its own handler hears nothing from the frame.
    asked.clear();
    TFramedDialog dialog(2300);
    dialog.FormCreate();
    // After this the frame leaves its Help button to the dialog. This dialog connects nothing to
    // it, so the click has no effect although its context is 2300.
    dialog.frame->UseOwnHelpHandler();
    dialog.frame->buHelp->click();
    EXPECT_TRUE(asked.isEmpty());
}

TEST_F(Dialogs, PlacementIsKeptOnlyForASizeableDialog)
{
    for (bool sizeable : {false, true}) {
        SCOPED_TRACE(sizeable);
        TFramedDialog dialog(0);
        // Each pass has its own section, so a key written by one cannot be mistaken for the
        // other's.
        dialog.FormStorage->IniSection = sizeable ? QStringLiteral("Sizeable") : QStringLiteral("Fixed");
        dialog.SetSizeable(sizeable);
        WhenShown([](QWidget *window) { static_cast<TFramedDialog *>(window)->frame->buOK->click(); });
        EXPECT_EQ(dialog.exec(), mrOk);
        // Looked up after exec has returned, when the dialog has had its chance to store the
        // placement. The fixed dialog must leave no key at all, not even an empty one.
        kv::TRegistry registry(HKEY_CURRENT_USER);
        EXPECT_EQ(registry.KeyExists(dialog.FormStorage->SectionKey()), sizeable);
    }
}

TEST_F(Dialogs, AddLanguageReadsAnEmptyNameFromTheFile)
{
    const QString german = LanguageFile(QStringLiteral("German.lng"), "Deutsch");
    const QString nameless = LanguageFile(QStringLiteral("Nameless.lng"), QByteArray());
    // The length is given because the data begins with a zero byte, where a plain C string would
    // already end.
    const QString binary = WriteFile(QStringLiteral("binary.lng"), QByteArray("\x00\xff\xfe[\x01\x02", 6));
    // "name" is what the field shows after the file field was left, and "ok" is both the state of
    // the OK button and the answer of the dialog. A name made of blanks counts as empty: it is
    // replaced if the file has a name and stays as typed if it has none.
    const struct {
        const char *what;
        QString typedName;
        QString file;
        QString name;
        bool ok;
    } cases[] = {
        {"named file, empty name", QString(), german, QStringLiteral("Deutsch"), true},
        {"typed name kept", QStringLiteral("My German"), german, QStringLiteral("My German"), true},
        {"blank name filled from the file", QStringLiteral("   "), german, QStringLiteral("Deutsch"), true},
        {"blank name and a missing file", QStringLiteral("   "), Path(QStringLiteral("none.lng")),
         QStringLiteral("   "), false},
        {"file without a name", QString(), nameless, QString(), false},
        {"file that is no language file", QString(), binary, QString(), false},
        {"missing file", QString(), Path(QStringLiteral("missing.lng")), QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TAppLanguage language;
        // The old values make it visible that the entry is emptied before the dialog shows it.
        language.Name = QStringLiteral("old");
        language.FileName = QStringLiteral("old.lng");
        QString shownName;
        bool okEnabled = true;
        WhenShown([&](QWidget *window) {
            auto *dialog = static_cast<TfmAddLang *>(window);
            EXPECT_EQ(dialog->windowTitle(), "Add Language");
            EXPECT_TRUE(dialog->edLangName->text().isEmpty());
            EXPECT_FALSE(dialog->buOK->isEnabled());
            dialog->edLangName->setText(c.typedName);
            dialog->edLangFile->setText(c.file);
            // setText alone does not count as leaving the field, and the name is read from the
            // file when the field is left.
            LeaveDialogField(dialog->edLangFile);
            // Copied while the dialog is open; the checks after the call can no longer reach its
            // widgets.
            shownName = dialog->edLangName->text();
            okEnabled = dialog->buOK->isEnabled();
            // Clicking a disabled button does nothing, so the refused cases have to leave through
            // Cancel or the dialog would stay open.
            if (okEnabled)
                dialog->buOK->click();
            else
                dialog->buCancel->click();
        });
        EXPECT_EQ(AddLanguageDialog(&language, Path(QString())), c.ok);
        EXPECT_EQ(shownName, c.name);
        EXPECT_EQ(okEnabled, c.ok);
        if (c.ok) {
            EXPECT_EQ(language.Name, c.name);
            EXPECT_EQ(language.FileName, c.file);
        } else {
            // Cancel keeps the emptied entry.
            EXPECT_TRUE(language.Name.isEmpty());
            EXPECT_TRUE(language.FileName.isEmpty());
        }
    }
}

TEST_F(Dialogs, AddLanguageOkFollowsBothFieldsAndTheBrowsedFile)
{
    const QString german = LanguageFile(QStringLiteral("German.lng"), "Deutsch");
    TAppLanguage language;
    WhenShown([&](QWidget *window) {
        auto *dialog = static_cast<TfmAddLang *>(window);
        // Stands in for the file dialog and returns a fixed path. It has to be in place before
        // Browse is pressed.
        dialog->ChooseFile = [&](QWidget *, const QString &title, const QString &folder) {
            EXPECT_EQ(title, "Browse");
            EXPECT_EQ(folder, Path(QStringLiteral("start")));
            return german;
        };
        dialog->buBrowse->click();
        // A browsed file fills the name at once, without the field being left as in the typed
        // case.
        EXPECT_EQ(dialog->edLangName->text(), "Deutsch");
        EXPECT_TRUE(dialog->buOK->isEnabled());
        // Blanks alone do not make a name. With a letter among them the text is accepted, and the
        // check leaves it untrimmed.
        dialog->edLangName->setText(QStringLiteral(" "));
        EXPECT_FALSE(dialog->buOK->isEnabled());
        dialog->edLangName->setText(QStringLiteral(" German "));
        EXPECT_TRUE(dialog->buOK->isEnabled());
        dialog->buOK->click();
    });
    ASSERT_TRUE(AddLanguageDialog(&language, Path(QStringLiteral("start"))));
    // Stored as typed, blanks included.
    EXPECT_EQ(language.Name, " German ");
    EXPECT_EQ(language.FileName, german);
    // Without an entry both calls answer false and open no dialog. Nothing is set up to close one,
    // so a dialog here would block the test.
    EXPECT_FALSE(AddLanguageDialog(nullptr, QString()));
    EXPECT_FALSE(EditLanguageDialog(nullptr, QString()));
}

TEST_F(Dialogs, EditLanguageShowsTheEntryWithOkEnabled)
{
    TAppLanguage language;
    language.Name = QStringLiteral("German");
    language.FileName = QStringLiteral("/langs/German.lng");
    // Cancel has to come first: the confirmed pass changes the file name, and the check at the
    // start of a pass expects the original one.
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm);
        WhenShown([&](QWidget *window) {
            auto *dialog = static_cast<TfmAddLang *>(window);
            EXPECT_EQ(dialog->windowTitle(), "Edit \"German\" Language");
            EXPECT_EQ(dialog->edLangName->text(), "German");
            EXPECT_EQ(dialog->edLangFile->text(), "/langs/German.lng");
            EXPECT_TRUE(dialog->buOK->isEnabled());
            dialog->edLangFile->setText(QStringLiteral("/langs/Deutsch.lng"));
            (confirm ? dialog->buOK : dialog->buCancel)->click();
        });
        EXPECT_EQ(EditLanguageDialog(&language, QString()), confirm);
        EXPECT_EQ(language.FileName, confirm ? "/langs/Deutsch.lng" : "/langs/German.lng");
    }
}

TEST_F(Dialogs, SelectLanguageListsTheLanguagesAndStoresTheChoice)
{
    // Row 0 is the built-in English entry, so a language stands one row below its index: stored
    // index 1 shows row 2, and picking row 1 stores 0. An index outside the list, such as 3 with
    // two files or -5, shows row 0, and OK then stores -1.
    const struct {
        const char *what;
        int files;
        int stored;
        int selectedRow; // as shown
        int pickRow;     // -1: leave the selection
        bool confirm;
        bool answer;
        int active;
    } cases[] = {
        {"no files: only the built-in entry", 0, -1, 0, -1, true, true, -1},
        {"stored index beyond the files", 2, 3, 0, -1, true, true, -1},
        {"stored index below -1", 2, -5, 0, -1, true, true, -1},
        {"stored index shown", 2, 1, 2, -1, true, true, 1},
        {"another language picked", 2, -1, 0, 1, true, true, 0},
        {"cancel changes nothing", 2, 1, 2, 0, false, false, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, since the entries would otherwise add up from one case to the
        // next.
        AppSettings->GetLanguages()->Clear();
        // The files named here are not written. The dialog lists the names from the settings, and
        // a choice is stored even if its file is not there.
        for (int i = 0; i < c.files; ++i)
            AddLanguage(QStringLiteral("Language %1").arg(i), Path(QStringLiteral("l%1.lng").arg(i)));
        AppSettings->SetActiveLanguage(c.stored);
        QStringList rows;
        int shown = -1;
        WhenShown([&](QWidget *window) {
            auto *dialog = static_cast<TfmSelectLanguage *>(window);
            EXPECT_EQ(dialog->windowTitle(), "Select Language");
            EXPECT_EQ(dialog->HelpContext, 2300);
            for (int row = 0; row < dialog->lbLangs->count(); ++row)
                rows << dialog->lbLangs->item(row)->text();
            shown = dialog->lbLangs->currentRow();
            if (c.pickRow >= 0)
                dialog->lbLangs->setCurrentRow(c.pickRow);
            (c.confirm ? dialog->frmOkCancel->buOK : dialog->frmOkCancel->buCancel)->click();
        });
        EXPECT_EQ(SelectProgramLanguage(), c.answer);
        QStringList expected{QStringLiteral("Default - no localization (English)")};
        for (int i = 0; i < c.files; ++i)
            expected << QStringLiteral("Language %1").arg(i);
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(shown, c.selectedRow);
        EXPECT_EQ(AppSettings->GetActiveLanguage(), c.active);
    }
}

TEST_F(Dialogs, SelectLanguageWithoutASelectionChoosesNothing)
{
    AddLanguage(QStringLiteral("German"), Path(QStringLiteral("German.lng")));
    AppSettings->SetActiveLanguage(0);
    WhenShown([](QWidget *window) {
        auto *dialog = static_cast<TfmSelectLanguage *>(window);
        // Clearing the selection leaves the list's current row where it was, so the dialog must go
        // by the selection. Going by the current row would store a language that no longer looks
        // chosen.
        dialog->lbLangs->clearSelection();
        dialog->frmOkCancel->buOK->click();
    });
    EXPECT_FALSE(SelectProgramLanguage());
    EXPECT_EQ(AppSettings->GetActiveLanguage(), 0);
}

TEST_F(Dialogs, SelectLanguageActivatesTheLanguageAndTheCommandMarksTheChoice)
{
    // The language source belongs to this object, and TearDown deletes it through Dm.
    Dm = new TdmGlobal();
    AddLanguage(QStringLiteral("German"),
                LanguageFile(QStringLiteral("German.lng"), "Deutsch", "sDefault=Standard\r\n"));
    // Filled with -1, so no language is active yet and the change below can come only from the
    // choice in the dialog.
    FillLanguageSource(Dm->LangSource(), AppSettings->GetLanguages(), -1);
    ASSERT_EQ(Dm->LangSource()->Languages().size(), 1);

    AppSettings->LangSelected = false;
    WhenShown([](QWidget *window) {
        auto *dialog = static_cast<TfmSelectLanguage *>(window);
        dialog->lbLangs->setCurrentRow(1);
        dialog->frmOkCancel->buOK->click();
    });
    SelectProgramLanguageCommand();
    EXPECT_TRUE(AppSettings->LangSelected);
    EXPECT_EQ(AppSettings->GetActiveLanguage(), 0);
    // The choice has to arrive in two places: the settings, which keep the index, and the language
    // source, which supplies the texts.
    EXPECT_EQ(Dm->LangSource()->ActiveLanguage(), 0);
    // "Standard" comes from the file written above; "Default" would mean that the lookup had
    // fallen back to the built-in text.
    EXPECT_EQ(LocalizedString(QStringLiteral("sDefault"), QStringLiteral("Default")), "Standard");

    // Cancel leaves LangSelected as it was.
    for (bool before : {false, true}) {
        AppSettings->LangSelected = before;
        WhenShown([](QWidget *window) {
            static_cast<TfmSelectLanguage *>(window)->frmOkCancel->buCancel->click();
        });
        SelectProgramLanguageCommand();
        EXPECT_EQ(AppSettings->LangSelected, before);
    }
}

TEST_F(Dialogs, AboutBoxShowsVersionLinksAndOptionalLines)
{
    // The form changes between builds 99 and 100. From 100 on the numbers are used, as in "3.5.0
    // (build 123)". Below that the FileVersion text stands in parentheses, and when it is empty
    // the parentheses remain, as "()".
    const struct {
        quint32 build;
        const char *fileVersion;
        const char *line; // after the full title and a blank
    } cases[] = {
        {123, "3.5.0.123", "3.5.0 (build 123)"},
        {100, "3.5.0.100", "3.5.0 (build 100)"},
        {99, "3.5.0 beta", "(3.5.0 beta)"},
        {0, "", "()"},
    };
    const QString title = KVLConsts()->GetProductFullTitle();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.build);
        // Starts from the built-in information, so the fields the test does not set keep their
        // usual values. TearDown puts the built-in information back.
        TFileVersionInfo info = BuiltInFileVersionInfo();
        info.Major = 3;
        info.Minor = 5;
        info.Release = 0;
        info.Build = c.build;
        info.Strings.insert(QStringLiteral("FileVersion"), QString::fromLatin1(c.fileVersion));
        SetFileVersionInfo(info);
        QString version, caption, productLink, companyLink, rights;
        // The starting values are the opposite of what is expected, so the checks fail if the box
        // was never shown.
        bool developers = true, translator = true, logo = false;
        WhenShown([&](QWidget *window) {
            auto *box = static_cast<TfmAbout *>(window);
            caption = box->windowTitle();
            version = box->laVersion->text();
            productLink = box->laProHomeVal->text();
            companyLink = box->laHomeVal->text();
            rights = box->laQUEN->text();
            // Visibility has to be asked while the box is open, because a closed window reports
            // its labels as not visible.
            developers = box->laDevelopers->isVisible();
            translator = box->laTranslator->isVisible();
            logo = !box->imAbout->pixmap().isNull();
            // Return also closes the box, and with it the modal loop that ShowAboutBox is waiting
            // in.
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_Return);
        });
        ShowAboutBox();
        EXPECT_EQ(caption, "About " + title);
        EXPECT_EQ(version, title + ' ' + QLatin1String(c.line));
        EXPECT_EQ(productLink, KVLConsts()->GetProductHomePage());
        EXPECT_EQ(companyLink, TfmAbout::CompanyHomePage());
        // The rights line has to end its range of years with the current one, so the expected text
        // is built from today's date.
        EXPECT_TRUE(rights.contains(QLatin1Char('-') + QString::number(QDate::currentDate().year())))
            << rights.toStdString();
        EXPECT_TRUE(rights.endsWith("  All rights reserved.")) << rights.toStdString();
        EXPECT_FALSE(developers);
        EXPECT_FALSE(translator);
        EXPECT_TRUE(logo);
    }
}

namespace
{
// A product that names its developers, and a box that names the translator.
class TCreditedConsts : public TBaseKVLConsts
{
public:
    QString GetDevelopers() const override { return QStringLiteral("Ann, Bob"); }
};

// Gives the box a translator name. The plain TfmAbout shows no translator line, so the two can be
// compared for the room that line takes.
class TTranslatedAbout : public TfmAbout
{
public:
    QString GetTranslatorName() const override { return QStringLiteral("Anna"); }
};
} // namespace

TEST_F(Dialogs, AboutBoxTranslatorLinePushesTheLinksDownAndLinksOpen)
{
    QStringList opened;
    // Collects the addresses, so that no browser is opened.
    TfmAbout::SetOpenLinkHook([&](const QString &url) { opened << url; });
    int plainTop = 0, translatedTop = 0;
    QString translatorText;
    for (bool translated : {false, true}) {
        std::unique_ptr<TfmAbout> box(translated ? new TTranslatedAbout : new TfmAbout);
        box->show();
        // The layout is worked out while events are processed; without this the position read next
        // could be the one from before.
        QApplication::processEvents();
        (translated ? translatedTop : plainTop) = box->paHome->y();
        if (translated) {
            EXPECT_TRUE(box->laTranslator->isVisible());
            translatorText = box->laTranslator->text();
        }
        // Each pass clicks the product link and then the company link, so two passes have to give
        // the pair twice in that order.
        QTest::mouseClick(box->laProHomeVal, Qt::LeftButton);
        QTest::mouseClick(box->laHomeVal, Qt::LeftButton);
    }
    EXPECT_EQ(translatorText, "Translated by: Anna");

    // Passed by pointer, so it has to outlive the box. It does, as ShowAboutBox returns only after
    // the box has closed.
    TCreditedConsts credited;
    bool developersShown = false;
    QString developers;
    WhenShown([&](QWidget *window) {
        auto *box = static_cast<TfmAbout *>(window);
        developersShown = box->laDevelopers->isVisible();
        developers = box->laDevelopers->text();
        box->buOK->click();
    });
    // This form takes a function that makes the box and the constants to show, so the developers
    // line can be tested without changing the program's own constants.
    ShowAboutBox([](QWidget *owner) -> TfmAbout * { return new TfmDbKelvaneAbout(owner); }, &credited);
    EXPECT_TRUE(developersShown);
    EXPECT_EQ(developers, "Developers: Ann, Bob");
    // The links panel has to sit lower when the translator line is shown, or the two would
    // overlap.
    EXPECT_GT(translatedTop, plainTop);
    const QStringList links{KVLConsts()->GetProductHomePage(), TfmAbout::CompanyHomePage()};
    EXPECT_EQ(opened, links + links);
}
