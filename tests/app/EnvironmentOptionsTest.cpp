// The environment options dialog driven offscreen through its modal loop:
// what each control stores, the pages, the language list, and that nothing
// reaches the settings tree or the key store before OK.

#include "AppTestSupport.h"

#include "app/OkCancelFr.h"
#include "app/OptionsF.h"
#include "app/uCompareOptionsFrm.h"
#include "gui/BaseF.h"
#include "gui/GlobalDm.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"

#include "tests/gui/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

namespace
{

// SetUp gives this path to the live settings and StoredTree gives it to a fresh tree. Both must
// use the same one, or a check of what was saved would read another place.
const QString kEnvProgramKey = QStringLiteral("Software\\Quen\\MS SQL Database Kelvane");

// A window of the program that counts the settings it applied.
class TCountingForm : public TBaseForm
{
public:
    void ApplySettings() override { ++Applied; }
    // Tests compare this with a value read just before the dialog opens, not with zero, so calls
    // made while the window is being shown do not matter.
    int Applied = 0;
};

// A main window of the same kind, with a project window inside it.
class TCountingMain : public TBaseFormOn<TQuenBaseMainForm>
{
public:
    QString DesignClassName() const override { return QStringLiteral("TCountingMain"); }
    void ApplySettings() override { ++Applied; }
    int Applied = 0;
};

// Holds one settings tree per test and answers message boxes without user input. Most tests change
// AppSettings directly, open the dialog through Run, and then look at AppSettings or at a second
// tree from StoredTree.
class EnvironmentOptions : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
        AppSettings->SetKeyPath(kEnvProgramKey);
        // Every question is recorded and answered at once. Answer is read when the question comes
        // up, so a test can change it while the dialog is open.
        SetDialogAnswerer([this](TDialogQuestion &q) {
            Asked << q.Message;
            return Answer;
        });
    }
    void TearDown() override
    {
        // The answerer captures this fixture and a test's help route may capture its locals, so
        // both hooks are removed before those objects can be used after their end.
        SetDialogAnswerer({});
        SetHelpRoute({});
        // Only one branch may run: the data module, once created, releases the settings itself,
        // and a second release would free them twice.
        if (Dm)
            delete Dm; // frees the settings too
        else
            FreeSettings();
        TShellTest::TearDown();
    }

    // Opens the dialog on `page`, lets `act` work on it and closes it with
    // OK or Cancel. Answers ShowEnvironmentOptions' result.
    bool Run(const std::function<void(TfmOptions *)> &act, bool ok = true, int page = 0)
    {
        // This has to be registered before ShowEnvironmentOptions is called, because that call
        // does not return until the dialog closes.
        WhenShown([act, ok](QWidget *window) {
            auto *dialog = dynamic_cast<TfmOptions *>(window);
            if (!dialog) {
                ADD_FAILURE() << "not the options dialog";
                // An unexpected window is closed as well; otherwise the modal loop would never end
                // and the test would hang instead of failing.
                static_cast<QDialog *>(window)->reject();
                return;
            }
            // An ASSERT inside act leaves only act. The button below is still clicked, so a failed
            // check cannot leave the dialog open.
            act(dialog);
            (ok ? dialog->frmOkCancel->buOK : dialog->frmOkCancel->buCancel)->click();
        });
        return ShowEnvironmentOptions(page);
    }
    // Changes the live settings only, without saving them. It does not look at the file, so tests
    // may pass a path at which nothing exists.
    void AddLanguage(const QString &name, const QString &file)
    {
        TAppLanguage *language = AppSettings->GetLanguages()->Add();
        language->Name = name;
        language->FileName = file;
    }
    // Writes a minimal language file with its name and an empty message section. Callers use the
    // result as the path of the file.
    QString LanguageFile(const QString &fileName, const QByteArray &languageName)
    {
        return WriteFile(fileName, "[General Settings]\r\nLanguageName=" + languageName +
                                       "\r\n\r\n[Message Strings]\r\n");
    }
    // Loads a second, independent tree from the key store, so that a check sees what was really
    // saved and not what the live settings hold in memory. A failed load is reported, but callers
    // still get a tree and no null pointer.
    std::unique_ptr<TAppSettings> StoredTree()
    {
        auto tree = std::make_unique<TAppSettings>();
        tree->SetKeyPath(kEnvProgramKey);
        EXPECT_TRUE(tree->Load()) << tree->GetLastErrorMessage().toStdString();
        return tree;
    }
    // A user scheme after the built-in ones, made active.
    void AddUserScheme(const QString &name)
    {
        TAppearanceOptions *visual = AppSettings->GetPreferences()->GetVisual();
        TAppearanceScheme *scheme = visual->GetSchemes()->Add();
        scheme->SetSchemeName(name);
        scheme->GetBarOptions()->BarStyle = bmsStandard;
        // The index is taken after the scheme was added. Since it follows the built-in ones, it
        // equals BuiltInSchemeCount when this is the first user scheme.
        visual->SetActiveScheme(scheme->GetIndex());
    }

    // Stays null unless a test needs the language source. A test that creates the module leaves
    // its release to TearDown.
    TdmGlobal *Dm = nullptr;
    QStringList Asked;
    int Answer = mrYes;
};

// Each check box of the dialog, the setting it edits and whether it shows
// the setting inverted.
struct TCheckMapping {
    // Used only to label failures in the trace; nothing compares it with the text of the control.
    const char *Caption;
    // A pointer to member and not to a widget, because each Run opens a new dialog and the box has
    // to be looked up in that one.
    QCheckBox *TfmOptions::*Box;
    std::function<bool()> Get;
    std::function<void(bool)> Set;
    // True when a checked box means that the setting is off, which swaps the expected display but
    // not the effect of a toggle.
    bool Inverted;
};

// Builds the rows in two groups: settings with their own getter and setter, and members of the
// confirmation set, which share one pair of accessors made by conf.
std::vector<TCheckMapping> CheckMappings()
{
    // Makes a getter and a setter for one member of the confirmation set. The member is captured
    // by value, so the functions stay valid after the call.
    auto conf = [](TEnvConfirmation member) {
        return std::pair{
            std::function<bool()>([member] { return AppSettings->GetConfirmations().testFlag(member); }),
            std::function<void(bool)>([member](bool v) {
                // The whole set is read, one member changed and the set written back, which leaves
                // the other confirmations as they were.
                TEnvConfirmations set = AppSettings->GetConfirmations();
                set.setFlag(member, v);
                AppSettings->SetConfirmations(set);
            })};
    };
    // Only the first row is inverted: the box says "Disable multiple instances" while the setting
    // says whether they are allowed, so a setting of true shows as unchecked.
    std::vector<TCheckMapping> rows = {
        {"Disable multiple instances", &TfmOptions::chDisableMultiInsts,
         [] { return AppSettings->GetMultiInstances(); }, [](bool v) { AppSettings->SetMultiInstances(v); },
         true},
        {"Save passwords into project file", &TfmOptions::cbEncPasswords,
         [] { return AppSettings->GetSavePasswords(); }, [](bool v) { AppSettings->SetSavePasswords(v); },
         false},
        {"Show splash screen at startup", &TfmOptions::ceShowSplash,
         [] { return AppSettings->GetShowSplash(); }, [](bool v) { AppSettings->SetShowSplash(v); }, false},
        {"Row auto height", &TfmOptions::cbRowAutoHeight, [] { return AppSettings->GetRowAutoHeight(); },
         [](bool v) { AppSettings->SetRowAutoHeight(v); }, false},
        {"Show object related scripts only", &TfmOptions::cbEnableForwardNavigation,
         [] { return AppSettings->GetForwardNavigation(); },
         [](bool v) { AppSettings->SetForwardNavigation(v); }, false},
        {"Hide identical objects", &TfmOptions::cbHideIdentical,
         [] { return AppSettings->GetHideIdentical(); }, [](bool v) { AppSettings->SetHideIdentical(v); },
         false},
        {"Group by schemas", &TfmOptions::cbGroupBySchemas, [] { return AppSettings->GetGroupBySchemas(); },
         [](bool v) { AppSettings->SetGroupBySchemas(v); }, false},
        {"Load connection info for new projects", &TfmOptions::cbLoadLastConnectInfo,
         [] { return AppSettings->GetLoadLastConnectInfo(); },
         [](bool v) { AppSettings->SetLoadLastConnectInfo(v); }, false},
        {"Highlight definitions", &TfmOptions::cbHighlightDefinitions,
         [] { return AppSettings->GetHighlightDefinitions(); },
         [](bool v) { AppSettings->SetHighlightDefinitions(v); }, false},
    };
    const std::pair<const char *, std::pair<QCheckBox * TfmOptions::*, TEnvConfirmation>> confirmations[] = {
        {"Confirm exit", {&TfmOptions::chExit, encAppExit}},
        {"Recompare objects", {&TfmOptions::cbRecompareDatabase, encRefreshDatabase}},
        {"Autosave project", {&TfmOptions::ceConfirmSavingOfProject, encAutoSaveProject}},
        {"Show summary", {&TfmOptions::ceConfirmSummary, encSummary}},
        {"Show message after success", {&TfmOptions::cbExecutedOk, encSuccessfulExecuted}},
        {"Close progress dialog", {&TfmOptions::cbCloseProgressDlg, encCloseProgress}},
        {"Confirm close project", {&TfmOptions::cbConfirmCloseProject, encConfirmCloseProject}},
    };
    for (const auto &[caption, c] : confirmations) {
        auto [get, set] = conf(c.second);
        rows.push_back({caption, c.first, get, set, false});
    }
    return rows;
}

} // namespace

// Each box is tried from both stored values, since a box that ignored its setting would still look
// right for one of them. Example for the inverted row: stored true shows unchecked, the toggle
// checks it, and OK stores false.
TEST_F(EnvironmentOptions, EveryCheckBoxShowsItsSettingAndOkStoresTheToggledValue)
{
    for (const TCheckMapping &row : CheckMappings()) {
        for (const bool stored : {false, true}) {
            SCOPED_TRACE(std::string(row.Caption) + (stored ? " stored on" : " stored off"));
            row.Set(stored);
            // Starts at the opposite of the stored value, so a plain row fails if the lambda never
            // assigns it.
            bool shown = !stored;
            ASSERT_TRUE(Run([&](TfmOptions *d) {
                QCheckBox *box = d->*row.Box;
                shown = box->isChecked();
                box->setChecked(!box->isChecked());
            }));
            EXPECT_EQ(shown, row.Inverted ? !stored : stored);
            // The same for inverted rows: the inversion applies once on showing and once on
            // storing, so a toggled box always ends as the opposite setting.
            EXPECT_EQ(row.Get(), !stored);
        }
    }
}

// Checks both directions in one pass: values set beforehand must appear in the controls, and
// values typed into the controls must be in the settings after OK. Colours that are not touched
// must survive unchanged.
TEST_F(EnvironmentOptions, ValuesRoundTripThroughTheControls)
{
    const TColor custom = kv::RGBColor(0x12, 0x34, 0x56);
    AppSettings->SetMaxRowCount(7);
    AppSettings->SetReportsDirectory(QStringLiteral("/tmp/reports"));
    AppSettings->SetAddedLinesColor(custom);
    AppSettings->SetEqualObjectsColor(clDefault);
    ASSERT_TRUE(Run([&](TfmOptions *d) {
        EXPECT_EQ(d->seMaxRowCount->value(), 7);
        EXPECT_EQ(d->deReports->text(), QStringLiteral("/tmp/reports"));
        EXPECT_EQ(d->pxAddedLines->Color(), custom);
        // The line colours join their button's custom colours.
        EXPECT_TRUE(d->pxAddedLines->CustomColors().contains(custom));
        // The text lists the colour bytes as blue, green, red after a leading 00, so red 12, green
        // 34, blue 56 reads $00563412.
        EXPECT_EQ(d->pxAddedLines->text(), QStringLiteral("$00563412"));
        // The default colour is shown by name, since it stands for no fixed colour value.
        EXPECT_EQ(d->pxEqualObjects->text(), QStringLiteral("Default"));
        d->seMaxRowCount->setValue(42);
        d->deReports->setText(QStringLiteral("/srv/out"));
        // The next three cover two ordinary colours and the default one, each on a button whose
        // setting was not prepared above.
        d->pxDeletedLines->SetColor(clRed);
        d->pxNewInTargetObjects->SetColor(clBlue);
        d->pxNonIdenticalProperties->SetColor(clDefault);
    }));
    EXPECT_EQ(AppSettings->GetMaxRowCount(), 42);
    EXPECT_EQ(AppSettings->GetReportsDirectory(), QStringLiteral("/srv/out"));
    EXPECT_EQ(AppSettings->GetDeletedLinesColor(), clRed);
    // Shown but not edited, so OK must write back exactly what was loaded. The same holds for the
    // equal objects colour below.
    EXPECT_EQ(AppSettings->GetAddedLinesColor(), custom);
    EXPECT_EQ(AppSettings->GetNewObjectsInTargetColor(), clBlue);
    EXPECT_EQ(AppSettings->GetNotEqualPropColor(), clDefault);
    EXPECT_EQ(AppSettings->GetEqualObjectsColor(), clDefault);
}

// The password box depends on the connection info box: without connection info no password is
// kept, whatever the password box shows.
TEST_F(EnvironmentOptions, UncheckingConnectionInfoDisablesThePasswordBoxAndClearsThePassword)
{
    AppSettings->SetLoadLastConnectInfo(true);
    AppSettings->SaveLastPassword = true;
    ASSERT_TRUE(Run([](TfmOptions *d) {
        EXPECT_TRUE(d->cbLoadLastPasswords->isEnabled());
        EXPECT_TRUE(d->cbLoadLastPasswords->isChecked());
        // A click and not setChecked, as a user would do it; it also emits clicked, which
        // setChecked does not.
        d->cbLoadLastConnectInfo->click();
        EXPECT_FALSE(d->cbLoadLastPasswords->isEnabled());
        // The box keeps its tick while disabled. The stored value must therefore not come from the
        // tick alone, as the last check of this test shows.
        EXPECT_TRUE(d->cbLoadLastPasswords->isChecked());
    }));
    EXPECT_FALSE(AppSettings->GetLoadLastConnectInfo());
    EXPECT_FALSE(AppSettings->SaveLastPassword);
}

// Checks the set as a whole, so that a member left over from the earlier value is noticed as well
// as a missing one.
TEST_F(EnvironmentOptions, ConfirmationsStoreExactlyTheCheckedMembers)
{
    const struct {
        const char *Name;
        bool KeepAutoSave;
        TEnvConfirmations Expected;
    } cases[] = {{"none", false, {}}, {"only autosave", true, encAutoSaveProject}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a filled set; from an empty one, "none" would pass even if OK
        // stored nothing.
        AppSettings->SetConfirmations(TEnvConfirmations(0x7F));
        ASSERT_TRUE(Run([&](TfmOptions *d) {
            for (QCheckBox *box :
                 {d->chExit, d->cbRecompareDatabase, d->ceConfirmSavingOfProject, d->ceConfirmSummary,
                  d->cbExecutedOk, d->cbCloseProgressDlg, d->cbConfirmCloseProject})
                box->setChecked(false);
            // Comes after the loop, which has just unchecked this box along with the others.
            d->ceConfirmSavingOfProject->setChecked(c.KeepAutoSave);
        }));
        EXPECT_EQ(AppSettings->GetConfirmations(), c.Expected);
    }
}

// A page number that matches no category must fall back to the first one instead of leaving the
// dialog without a page. Category, visible page and help context are checked together because they
// have to change together.
TEST_F(EnvironmentOptions, SelectPageShowsTheFirstCategoryOutsideItsBounds)
{
    const struct {
        int Page;
        int Shown;
        const char *Category;
    } cases[] = {{0, 0, "Preferences"},
                 {-1, 0, "Preferences"},
                 {99, 0, "Preferences"},
                 {3, TfmOptions::tsProjectOptions, "Compare Options"},
                 {6, TfmOptions::tsColors, "Colors"}};
    QList<int> routed;
    // Stands in for the help system and records the context of each request. It refers to a local
    // list, so it must not be called after this test; TearDown removes it.
    SetHelpRoute([&routed](int context, const QString &) { routed << context; });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Page);
        routed.clear();
        // No page has this number, so the check fails if the dialog was never reached.
        int shown = -1;
        QString category;
        int helpContext = 0;
        EXPECT_FALSE(Run(
            [&](TfmOptions *d) {
                shown = d->ActivePage();
                category = d->tlOptions->currentItem()->text(0);
                helpContext = d->HelpContext;
                // This is the help button of the button row. The dialog's own buHelp is a
                // different button, which restores the defaults.
                d->frmOkCancel->buHelp->click();
                // F1 must ask for the same context as the button, which is why two equal entries
                // are expected below.
                PressKey(d, Qt::Key_F1);
            },
            false, c.Page));
        EXPECT_EQ(shown, c.Shown);
        EXPECT_EQ(category, QString::fromLatin1(c.Category));
        // Contexts are spaced ten apart from 7110 on: page 0 has 7110, and page 2 would have 7130.
        EXPECT_EQ(helpContext, 7110 + 10 * c.Shown);
        EXPECT_EQ(routed, (QList<int>{7110 + 10 * c.Shown, 7110 + 10 * c.Shown}));
    }
}

// The combo box has the built-in entry in front, so language n is shown at n + 1 and -1 means
// built-in. With a single language only 0 is a valid stored index.
TEST_F(EnvironmentOptions, AStoredLanguageOutsideTheListShowsTheBuiltInEntry)
{
    AddLanguage(QStringLiteral("Deutsch"), Path(QStringLiteral("de.lng")));
    // Covers the built-in value itself, the first index past the end, one further out and a
    // negative one other than -1.
    for (const int stored : {-1, 1, 5, -7}) {
        SCOPED_TRACE(stored);
        AppSettings->SetActiveLanguage(stored);
        // Neither a combo index nor Qt's -1 for "no selection", so an unset value is told apart
        // from both.
        int shown = -2;
        ASSERT_TRUE(Run([&](TfmOptions *d) {
            shown = d->cbActiveLanguage->currentIndex();
            d->cbActiveLanguage->setCurrentIndex(0);
        }));
        EXPECT_EQ(shown, 0);
        // OK does not keep the invalid number: 5 or -7 becomes -1 in the settings.
        EXPECT_EQ(AppSettings->GetActiveLanguage(), -1);
    }
}

TEST_F(EnvironmentOptions, WithoutLanguageFilesOnlyTheBuiltInEntryIsListed)
{
    ASSERT_TRUE(Run([](TfmOptions *d) {
        // Later checks use entry 0, so a wrong count stops this lambda; the dialog is still closed
        // by Run.
        ASSERT_EQ(d->tlAvailLangs->topLevelItemCount(), 1);
        QTreeWidgetItem *builtIn = d->tlAvailLangs->topLevelItem(0);
        EXPECT_EQ(builtIn->text(0), QStringLiteral("Default"));
        EXPECT_EQ(builtIn->text(1), QStringLiteral("(none)"));
        EXPECT_TRUE(builtIn->font(0).bold());
        EXPECT_EQ(d->cbActiveLanguage->count(), 1);
        d->tlAvailLangs->setCurrentItem(builtIn);
        EXPECT_FALSE(d->buEdit->isEnabled());
        // A disabled button ignores click, so the deletion is called directly next to show that
        // the method itself refuses the built-in entry.
        EXPECT_FALSE(d->buDelete->isEnabled());
        // The built-in entry is neither edited nor deleted.
        d->DeleteLanguage();
        EXPECT_EQ(d->tlAvailLangs->topLevelItemCount(), 1);
    }));
    EXPECT_EQ(AppSettings->GetActiveLanguage(), -1);
    // The built-in entry exists only in the dialog and must not be written to the list of
    // languages.
    EXPECT_EQ(AppSettings->GetLanguages()->Count(), 0);
}

// List and combo box show the same languages and have to stay in step through add, delete and
// edit, because the combo index is turned into the stored language index.
TEST_F(EnvironmentOptions, LanguageListEditsKeepTheComboAlignedAndReachTheSourceOnOk)
{
    Dm = new TdmGlobal();
    const QString de = LanguageFile(QStringLiteral("de.lng"), "Deutsch");
    const QString fr = LanguageFile(QStringLiteral("fr.lng"), "Francais");
    const QString it = LanguageFile(QStringLiteral("it.lng"), "Italiano");
    AddLanguage(QStringLiteral("Deutsch"), de);
    AddLanguage(QStringLiteral("Francais"), fr);
    // Gives the source the two original languages first, so the last checks prove that OK replaced
    // its contents.
    FillLanguageSource(Dm->LangSource(), AppSettings->GetLanguages(), -1);
    ASSERT_TRUE(Run([&](TfmOptions *d) {
        // Replaces the dialog that asks for the new language. Returning true stands for its OK.
        d->RunAddLanguage = [&](TAppLanguage *language, const QString &) {
            language->Name = QStringLiteral("Italiano");
            language->FileName = it;
            return true;
        };
        d->buAdd->click();
        // Delete "Deutsch" (entry 1), then rename "Francais".
        d->tlAvailLangs->setCurrentItem(d->tlAvailLangs->topLevelItem(1));
        EXPECT_TRUE(d->buDelete->isEnabled());
        d->buDelete->click();
        // After the deletion "Francais" has moved up to entry 1, so the same index now selects a
        // different language.
        d->tlAvailLangs->setCurrentItem(d->tlAvailLangs->topLevelItem(1));
        d->RunEditLanguage = [](TAppLanguage *language, const QString &) {
            // Confirms that the edit received the language of the selected row and not the one
            // that was at this row before the deletion.
            EXPECT_EQ(language->Name, QStringLiteral("Francais"));
            language->Name = QStringLiteral("Français");
            return true;
        };
        d->buEdit->click();
        QStringList combo;
        QStringList list;
        for (int i = 0; i < d->cbActiveLanguage->count(); ++i)
            combo << d->cbActiveLanguage->itemText(i);
        for (int i = 0; i < d->tlAvailLangs->topLevelItemCount(); ++i)
            list << d->tlAvailLangs->topLevelItem(i)->text(0);
        EXPECT_EQ(combo, (QStringList{QStringLiteral("Default"), QStringLiteral("Français"),
                                      QStringLiteral("Italiano")}));
        // Both are compared entry by entry, so an order that differs between them is found too.
        EXPECT_EQ(list, combo);
        // Entry 2 is "Italiano". Without the built-in entry it is language 1, which the settings
        // and the source must both report.
        d->cbActiveLanguage->setCurrentIndex(2);
    }));
    const TAppLanguages *languages = AppSettings->GetLanguages();
    ASSERT_EQ(languages->Count(), 2);
    EXPECT_EQ(languages->GetItem(0)->Name, QStringLiteral("Français"));
    EXPECT_EQ(languages->GetItem(1)->FileName, it);
    EXPECT_EQ(AppSettings->GetActiveLanguage(), 1);
    EXPECT_EQ(Dm->LangSource()->ActiveLanguage(), 1);
    // The source holds each language as name=file, with the new name and in the order of the list.
    EXPECT_EQ(Dm->LangSource()->Languages(),
              (QStringList{QStringLiteral("Français=") + fr, QStringLiteral("Italiano=") + it}));
}

// Names are compared without regard to case or surrounding blanks, as " deutsch" and "DEUTSCH"
// show. A refused name gives one message and leaves the list as it was, so every case starts with
// the same two languages.
TEST_F(EnvironmentOptions, ALanguageNameTheListHoldsIsRefusedInAddAndEdit)
{
    AddLanguage(QStringLiteral("Deutsch"), Path(QStringLiteral("de.lng")));
    AddLanguage(QStringLiteral("English"), Path(QStringLiteral("en.lng")));
    const struct {
        const char *Command;
        QString Name;
    } cases[] = {{"add", QStringLiteral("Deutsch")},
                 {"add", QStringLiteral(" deutsch")},
                 {"edit", QStringLiteral("Deutsch")},
                 {"edit", QStringLiteral("DEUTSCH")}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Command) + " " + c.Name.toStdString());
        // Questions of the previous case would otherwise be counted with this one.
        Asked.clear();
        ASSERT_TRUE(Run([&](TfmOptions *d) {
            const auto answer = [&c](TAppLanguage *language, const QString &) {
                language->Name = c.Name;
                // Differs from every listed file, so an edit that was refused for its name but
                // still stored the file would show up below.
                language->FileName = QStringLiteral("/tmp/other.lng");
                return true;
            };
            d->RunAddLanguage = answer;
            d->RunEditLanguage = answer;
            if (QLatin1String(c.Command) == QLatin1String("add")) {
                d->buAdd->click();
            } else {
                d->tlAvailLangs->setCurrentItem(d->tlAvailLangs->topLevelItem(2)); // English
                d->buEdit->click();
            }
            // The built-in entry and the two languages; a refused add must not leave an extra row
            // in either control.
            EXPECT_EQ(d->tlAvailLangs->topLevelItemCount(), 3);
            EXPECT_EQ(d->cbActiveLanguage->count(), 3);
            d->cbActiveLanguage->setCurrentIndex(2);
        }));
        // Exactly one message per attempt; more would mean that the user is told twice, none that
        // the refusal is silent.
        ASSERT_EQ(Asked.size(), 1);
        EXPECT_TRUE(Asked.first().contains(QStringLiteral("Deutsch"))) << Asked.first().toStdString();
        const TAppLanguages *languages = AppSettings->GetLanguages();
        ASSERT_EQ(languages->Count(), 2);
        EXPECT_EQ(languages->GetItem(1)->Name, QStringLiteral("English"));
        EXPECT_EQ(languages->GetItem(1)->FileName, Path(QStringLiteral("en.lng")));
        // Combo entry 2 is "English", hence language 1: the refusal has not shifted the entries
        // against the list.
        EXPECT_EQ(AppSettings->GetActiveLanguage(), 1);
    }
}

// Runs several kinds of edits, each in its own dialog that ends with Cancel. After each one both
// the live tree and the stored copy must still match the state prepared here, which also makes it
// the starting point of the next edit.
TEST_F(EnvironmentOptions, CancelLeavesTheTreeAndTheKeyStoreAsTheyWere)
{
    const QString folder = Path(QStringLiteral("langs"));
    ASSERT_TRUE(QDir().mkpath(folder));
    LanguageFile(QStringLiteral("langs/de.lng"), "Deutsch");
    AddLanguage(QStringLiteral("Mine"), Path(QStringLiteral("mine.lng")));
    AddUserScheme(QStringLiteral("My scheme"));
    // True on purpose: the check box edit below would turn it into false if Cancel let it through.
    AppSettings->SetMultiInstances(true);
    AppSettings->SetSysFontSize(13);
    ASSERT_TRUE(AppSettings->Save());
    const int enabledKinds = AppSettings->GetPreferences()
                                 ->GetEnvironment()
                                 ->GetSQLKelvaneOpt()
                                 ->GetCompareOptions()
                                 ->GetEnabledCount();
    // With no kind enabled, "Compare Options" would change nothing and its check would prove
    // nothing.
    ASSERT_GT(enabledKinds, 0);

    const std::pair<const char *, std::function<void(TfmOptions *)>> edits[] = {
        {"Default", [](TfmOptions *d) { d->buHelp->click(); }},
        {"Add Defaults",
         [&folder](TfmOptions *d) {
             d->edLangDefDir->setText(folder);
             d->buAddDefaults->click();
             // The built-in entry and "Deutsch": the languages found in the folder take the place
             // of "Mine" in the dialog, though not in the settings.
             EXPECT_EQ(d->tlAvailLangs->topLevelItemCount(), 2);
             EXPECT_EQ(d->tlAvailLangs->topLevelItem(1)->text(0), QStringLiteral("Deutsch"));
         }},
        {"Compare Options", [](TfmOptions *d) { d->CompareOptionsFrm->actUnselectAllKinds->trigger(); }},
        {"check box and font size",
         [](TfmOptions *d) {
             d->chDisableMultiInsts->setChecked(true);
             d->cbFontSize->setEditText(QStringLiteral("20"));
         }},
    };
    for (const auto &[name, edit] : edits) {
        SCOPED_TRACE(name);
        Asked.clear();
        EXPECT_FALSE(Run(edit, false));
        // Shared by the live tree and the stored one, so both are held to the same values.
        auto check = [&](const TAppSettings *tree) {
            const TAppearanceOptions *visual = tree->GetPreferences()->GetVisual();
            // One more than the built-in schemes; the scheme read next exists only if this holds.
            ASSERT_EQ(visual->GetSchemes()->Count(), BuiltInSchemeCount + 1);
            EXPECT_EQ(visual->GetSchemes()->GetItem(BuiltInSchemeCount)->GetSchemeName(),
                      QStringLiteral("My scheme"));
            EXPECT_EQ(visual->GetActiveScheme(), BuiltInSchemeCount);
            EXPECT_TRUE(tree->GetMultiInstances());
            EXPECT_EQ(tree->GetSysFontSize(), 13);
            ASSERT_EQ(tree->GetLanguages()->Count(), 1);
            EXPECT_EQ(tree->GetLanguages()->GetItem(0)->Name, QStringLiteral("Mine"));
            EXPECT_EQ(tree->GetPreferences()
                          ->GetEnvironment()
                          ->GetSQLKelvaneOpt()
                          ->GetCompareOptions()
                          ->GetEnabledCount(),
                      enabledKinds);
        };
        check(AppSettings);
        // The main window saves the tree at exit.
        ASSERT_TRUE(AppSettings->Save());
        // Read back after a save of the live tree, so an edit that slipped into it would reach the
        // store here. The temporary tree lives until the call ends.
        check(StoredTree().get());
    }
}

TEST_F(EnvironmentOptions, OkAfterDefaultStoresTheDefaults)
{
    AddUserScheme(QStringLiteral("My scheme"));
    // Taken from a fresh settings object and negated, so the value differs from the default
    // whatever the default is.
    AppSettings->SetMultiInstances(!TAppSettings().GetMultiInstances());
    AppSettings->SetMaxRowCount(3);
    AppSettings->SetSysFontSize(17);
    ASSERT_TRUE(AppSettings->Save());
    ASSERT_TRUE(Run([this](TfmOptions *d) {
        // The first click is answered with No and must change nothing; the second is answered with
        // Yes.
        Answer = mrNo;
        d->buHelp->click();
        EXPECT_EQ(d->seMaxRowCount->value(), 3) << "No keeps the shown values";
        Answer = mrYes;
        d->buHelp->click();
        EXPECT_EQ(d->seMaxRowCount->value(), TAppSettings().GetMaxRowCount());
    }));
    const TAppSettings defaults;
    const auto stored = StoredTree();
    // Live and stored trees are both compared with a fresh one, because OK has to update the
    // settings and also save them.
    for (const TAppSettings *tree :
         {static_cast<const TAppSettings *>(AppSettings), static_cast<const TAppSettings *>(stored.get())}) {
        EXPECT_EQ(tree->GetMultiInstances(), defaults.GetMultiInstances());
        EXPECT_EQ(tree->GetMaxRowCount(), defaults.GetMaxRowCount());
        EXPECT_EQ(tree->GetSysFontSize(), defaults.GetSysFontSize());
        // The user scheme is gone, so the defaults replace the list of schemes and not only their
        // values.
        EXPECT_EQ(tree->GetPreferences()->GetVisual()->GetSchemes()->Count(), BuiltInSchemeCount);
    }
    EXPECT_EQ(Asked.size(), 2);
}

// OK accepts a size only if it is greater than zero. Text without a number counts as 0 here, as
// toInt returns 0 for it, so the empty text and "0" both leave 11 in place.
TEST_F(EnvironmentOptions, AFontSizeWithoutAPositiveNumberKeepsThePreviousSize)
{
    AppSettings->SetSysFontSize(11);
    const struct {
        QString Text;
        int Stored;
    } cases[] = {{QString(), 11}, {QStringLiteral("0"), 11}, {QStringLiteral("14"), 14}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        // Set anew for each case, so the size shown on opening does not depend on the case before.
        AppSettings->SetSysFontSize(11);
        ASSERT_TRUE(Run([&](TfmOptions *d) {
            EXPECT_EQ(d->cbFontSize->currentText(), QStringLiteral("11"));
            d->cbFontSize->setEditText(c.Text);
            // The sample takes 10 for a size that is no number.
            EXPECT_EQ(d->paFontSample->font().pointSize(), c.Text.toInt() > 0 ? c.Text.toInt() : 10);
        }));
        EXPECT_EQ(AppSettings->GetSysFontSize(), c.Stored);
    }
}

// Uses a separate window, a main window and a form inside that main window, since the settings
// must reach nested forms as well as top-level ones.
TEST_F(EnvironmentOptions, OkAppliesTheSettingsToEveryOpenWindowAndStoresThem)
{
    TCountingForm window;
    window.setObjectName(QStringLiteral("fmCounting"));
    window.show();
    TCountingMain main;
    auto *inner = new TCountingForm();
    // Qt::Widget makes the form an embedded child, so it is not in the list of top-level windows.
    // The main window owns and deletes it.
    inner->setParent(&main, Qt::Widget);
    main.setCentralWidget(inner);
    main.show();
    const int before = window.Applied;
    const int mainBefore = main.Applied;
    const int innerBefore = inner->Applied;
    // An installed family, whatever the machine offers, so the font box can select it.
    const QString family = QFontDatabase::families().value(0);
    ASSERT_FALSE(family.isEmpty());
    ASSERT_TRUE(Run([&](TfmOptions *d) {
        d->cbFonts->setCurrentFont(QFont(family));
        d->cbFontSize->setEditText(QStringLiteral("15"));
        d->chDisableMultiInsts->setChecked(true);
    }));
    // Exactly one more call each; the inner form must not be served a second time through its main
    // window.
    EXPECT_EQ(window.Applied, before + 1);
    EXPECT_EQ(main.Applied, mainBefore + 1);
    EXPECT_EQ(inner->Applied, innerBefore + 1);
    EXPECT_EQ(main.font().pointSize(), 15);
    EXPECT_EQ(window.font().pointSize(), 15);
    EXPECT_EQ(window.font().family(), family);
    const auto stored = StoredTree();
    EXPECT_EQ(stored->GetSysFontSize(), 15);
    EXPECT_EQ(stored->GetSysFontName(), family);
    // The checked box disables multiple instances, so the stored setting is false.
    EXPECT_FALSE(stored->GetMultiInstances());
}

// Loading the chosen language fails after OK. The language goes back to the earlier one in
// settings and source, the other edits are still saved, and the caller gets the exception.
TEST_F(EnvironmentOptions, ALanguageThatCannotBeReadKeepsThePreviousOneAndTheRestIsSaved)
{
    Dm = new TdmGlobal();
    // A folder in place of the file: it exists and cannot be read.
    ASSERT_TRUE(QDir().mkpath(Path(QStringLiteral("broken.lng"))));
    AddLanguage(QStringLiteral("Broken"), Path(QStringLiteral("broken.lng")));
    FillLanguageSource(Dm->LangSource(), AppSettings->GetLanguages(), -1);
    // Registered directly and not through Run, because here the call is expected to throw instead
    // of returning a result.
    WhenShown([](QWidget *window) {
        auto *d = static_cast<TfmOptions *>(window);
        d->cbActiveLanguage->setCurrentIndex(1);
        d->cbFontSize->setEditText(QStringLiteral("16"));
        d->frmOkCancel->buOK->click();
    });
    EXPECT_ANY_THROW(ShowEnvironmentOptions(0));
    // Settings and source must agree after the failure; the failed language must not stay active
    // in either.
    EXPECT_EQ(AppSettings->GetActiveLanguage(), -1);
    EXPECT_EQ(Dm->LangSource()->ActiveLanguage(), -1);
    // The size typed in the same dialog was saved although the call ended with an exception.
    EXPECT_EQ(StoredTree()->GetSysFontSize(), 16);
}
