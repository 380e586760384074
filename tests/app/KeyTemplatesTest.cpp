// The keyboard templates dialog: adding and renaming with the duplicate
// check, the expansion editor, deleting, the built-in templates, the case,
// Cancel's restore and what reaches the editor's code templates; and the
// main window's two editor commands.

#include "AppTestSupport.h"

#include "app/CloseBtnF.h"
#include "app/EditorOptionsF.h"
#include "app/KeyTempltsF.h"
#include "app/uMainF.h"
#include "gui/CommonClasses.h"
#include "gui/EditFrame.h"
#include "gui/GlobalDm.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/vtDialogs.h"

#include "tests/gui/DialogDriver.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <functional>

namespace
{

// Drives the keyboard templates dialog through its real widgets and checks both what the dialog
// shows and what the shared settings hold afterwards. A test seeds AppSettings, queues replies in
// Inputs and Answer, then passes Run a lambda that works on the open dialog and closes it. Message
// boxes and name prompts go to an answerer installed in SetUp, which logs their text in Questions.
// The dialog changes the settings' template list while it is still open, so several checks read
// that list before the close. TTemplateState is a by-value copy of one template, so a state taken
// earlier stays comparable after such changes.
struct TTemplateState {
    QString Name;
    QString Value;
    bool Active;
    bool operator==(const TTemplateState &o) const
    {
        return Name == o.Name && Value == o.Value && Active == o.Active;
    }
};

// Fixture with fresh settings per test, filled with the nine built-in templates. Tests rely on
// their order: SEL is at index 5, and an added template lands at index 9.
class KeyTemplates : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
        AppSettings->FillDefaultKeyTemplates();
        // Stands in for the user at each prompt. An input prompt takes the next entry of Inputs,
        // or is cancelled when none is left, so a test must queue one entry per expected prompt,
        // in order. Other kinds of question get Answer, which stays in force until a test changes
        // it.
        SetDialogAnswerer([this](TDialogQuestion &q) {
            Questions << q.Message;
            if (q.Kind == TDialogQuestion::dkInput) {
                if (Inputs.isEmpty())
                    return int(mrCancel);
                q.Value = Inputs.takeFirst();
                return int(mrOk);
            }
            return Answer;
        });
    }
    void TearDown() override
    {
        // The answerer captures this, so it is removed before the fixture goes away.
        SetDialogAnswerer({});
        // Exactly one branch may run: once a test has created Dm, deleting it releases the
        // settings as well, and calling FreeSettings on top would release them twice.
        if (Dm)
            delete Dm; // frees the settings too
        else
            FreeSettings();
        TShellTest::TearDown();
    }
    static TKeyTemplates *Templates() { return AppSettings->GetKeyTemplates(); }
    // Replaces the built-in list, so row and index numbers in a test that calls this count from
    // its own first entry.
    static void SetTemplates(const QList<TTemplateState> &states)
    {
        Templates()->Clear();
        for (const TTemplateState &s : states) {
            TKeyTemplate *t = Templates()->Add();
            t->Name = s.Name;
            t->Value = s.Value;
            t->Active = s.Active;
        }
    }
    // Copies the list in order, so comparing two results also detects a moved, added or missing
    // template. TemplateCase is not part of it and has to be checked separately.
    static QList<TTemplateState> State()
    {
        QList<TTemplateState> states;
        for (int i = 0; i < Templates()->Count(); ++i) {
            const TKeyTemplate *t = Templates()->GetItem(i);
            states.append({t->Name, t->Value, t->Active});
        }
        return states;
    }
    // Column 1 holds the name; column 0 carries the check box for Active.
    static QStringList RowNames(TfmKeyTemplate *f)
    {
        QStringList names;
        for (int i = 0; i < f->tlTemplates->topLevelItemCount(); ++i)
            names << f->tlTemplates->topLevelItem(i)->text(1);
        return names;
    }
    static QString FocusedName(TfmKeyTemplate *f)
    {
        return f->FocusedRow() ? f->FocusedRow()->text(1) : QString();
    }
    // Selects a row by its exact name, which must occur once. A failed ASSERT here leaves only
    // this helper, not the calling test. The list also receives the keyboard focus, because the
    // delete action is disabled while the expansion editor has it.
    static void Focus(TfmKeyTemplate *f, const QString &name)
    {
        const QList<QTreeWidgetItem *> rows = f->tlTemplates->findItems(name, Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1) << name.toStdString();
        f->tlTemplates->setCurrentItem(rows.first());
        f->tlTemplates->setFocus();
    }
    // Runs the dialog; `act` works on it and closes it.
    void Run(const std::function<void(TfmKeyTemplate *)> &act)
    {
        // Has to be registered before ShowKeyTemplates, which returns only after the dialog has
        // closed; everything a test checks after Run therefore sees the final settings.
        WhenShown([act](QWidget *window) {
            auto *form = qobject_cast<TfmKeyTemplate *>(window);
            ASSERT_NE(form, nullptr);
            // Shortcuts reach the active window only.
            form->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(form));
            act(form);
            // An ASSERT that fails inside act returns early and leaves the dialog open. Rejecting
            // it here lets ShowKeyTemplates return instead of hanging the test run.
            if (form->isVisible())
                form->reject();
        });
        ShowKeyTemplates();
    }
    static void Ok(TfmKeyTemplate *f) { f->frmClose->buOK->click(); }

    QStringList Questions;
    QStringList Inputs;
    int Answer = mrYes;
    TdmGlobal *Dm = nullptr;
};

const QString kExists = QStringLiteral("Template with the same name already exists!");

} // namespace

TEST_F(KeyTemplates, AddTrimsUpperCasesAndRefusesADuplicate)
{
    Run([&](TfmKeyTemplate *f) {
        EXPECT_EQ(FocusedName(f), QStringLiteral("--"));
        // " sel " is trimmed and upper-cased to SEL before the duplicate check, so it collides
        // with the built-in one. The refusal moves the focus to that existing row, and the count
        // stays at nine.
        Inputs = {QStringLiteral(" sel ")};
        f->aAddTemplate->trigger();
        EXPECT_EQ(Questions, (QStringList{QStringLiteral("Shortcut Name"), kExists}));
        EXPECT_EQ(FocusedName(f), QStringLiteral("SEL"));
        EXPECT_EQ(f->tlTemplates->topLevelItemCount(), 9);

        Questions.clear();
        // A name of blanks only is dropped silently: the prompt is the one question logged, with
        // no duplicate message after it.
        Inputs = {QStringLiteral("   ")};
        f->buAdd->click();
        EXPECT_EQ(Questions, QStringList{QStringLiteral("Shortcut Name")});
        EXPECT_EQ(f->tlTemplates->topLevelItemCount(), 9);

        Inputs = {QStringLiteral(" ins ")};
        f->buAdd->click();
        EXPECT_EQ(RowNames(f).last(), QStringLiteral("INS"));
        EXPECT_EQ(FocusedName(f), QStringLiteral("INS"));
        EXPECT_EQ(f->FocusedRow()->checkState(0), Qt::Checked);
        EXPECT_TRUE(f->frmExpansion->GetText().isEmpty());
        Ok(f);
    });
    // Nine built-in templates plus INS; the two refused names left nothing behind.
    ASSERT_EQ(Templates()->Count(), 10);
    const TKeyTemplate *added = Templates()->GetItem(9);
    EXPECT_EQ(added->Name, QStringLiteral("INS"));
    EXPECT_TRUE(added->Active);
    EXPECT_TRUE(added->OldStyle);
    EXPECT_TRUE(added->Value.isEmpty());
}

TEST_F(KeyTemplates, EditRenamesAndCountsTheUnchangedNameAsDuplicate)
{
    Run([&](TfmKeyTemplate *f) {
        Focus(f, QStringLiteral("SEL"));
        // The check does not exempt the row being renamed: "sel" becomes SEL, which is found in
        // the list as the row itself.
        Inputs = {QStringLiteral("sel")};
        f->aEditTemplate->trigger();
        EXPECT_EQ(Questions.last(), kExists);
        EXPECT_EQ(RowNames(f).at(5), QStringLiteral("SEL"));

        // Here the clash is with another row, and the focus jumps to TT. That is why SEL must be
        // focused again before the next rename.
        Inputs = {QStringLiteral("tt")};
        f->aEditTemplate->trigger();
        EXPECT_EQ(Questions.last(), kExists);
        EXPECT_EQ(FocusedName(f), QStringLiteral("TT"));

        Focus(f, QStringLiteral("SEL"));
        Questions.clear();
        Inputs = {QStringLiteral("  pick ")};
        f->buEdit->click();
        EXPECT_EQ(Questions, QStringList{QStringLiteral("Shortcut Name")});
        EXPECT_EQ(RowNames(f).at(5), QStringLiteral("PICK"));
        Ok(f);
    });
    // Renaming works in place: the template keeps index 5 and its expansion, and the old name can
    // no longer be found.
    EXPECT_EQ(Templates()->GetItem(5)->Name, QStringLiteral("PICK"));
    EXPECT_EQ(Templates()->GetItem(5)->Value, QStringLiteral("SELECT | FROM #"));
    EXPECT_EQ(Templates()->IndexOfName(QStringLiteral("SEL")), -1);
}

TEST_F(KeyTemplates, ExpansionIsStoredWithoutTrailingLineBreaks)
{
    // A starts empty to be typed into; B ends in a line break that only an edit may strip.
    SetTemplates(
        {{QStringLiteral("A"), QString(), true}, {QStringLiteral("B"), QStringLiteral("kept\r\n"), true}});
    Run([&](TfmKeyTemplate *f) {
        TSQLUniMemo *memo = f->frmExpansion->smmEdit;
        Focus(f, QStringLiteral("A"));
        memo->setFocus();
        // The text typed is "x = 1" plus two line breaks, while the stored value is just "x = 1".
        QTest::keyClicks(memo, QStringLiteral("x = 1"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClick(memo, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(Templates()->GetItem(0)->Value, QStringLiteral("x = 1"));
        // The markers go in at the caret.
        f->buAuthor->click();
        f->miCursorPosition->trigger();
        EXPECT_TRUE(Templates()->GetItem(0)->Value.endsWith(QStringLiteral("#Author|")))
            << Templates()->GetItem(0)->Value.toStdString();
        // Looking at a template is no edit of it.
        Focus(f, QStringLiteral("B"));
        QApplication::processEvents();
        EXPECT_EQ(f->frmExpansion->GetText(), QStringLiteral("kept\r\n"));
        EXPECT_EQ(Templates()->GetItem(1)->Value, QStringLiteral("kept\r\n"));
        Focus(f, QStringLiteral("A"));
        Ok(f);
    });
    // Checked again after OK, since moving from B back to A and closing could also have written
    // the editor's text back.
    EXPECT_EQ(Templates()->GetItem(1)->Value, QStringLiteral("kept\r\n"));
}

TEST_F(KeyTemplates, DeleteFocusesTheRowAtItsPlaceAndTheLastEmptiesTheEditor)
{
    SetTemplates({{QStringLiteral("A"), QStringLiteral("a"), true},
                  {QStringLiteral("B"), QStringLiteral("b"), true},
                  {QStringLiteral("C"), QStringLiteral("c"), true}});
    Run([&](TfmKeyTemplate *f) {
        // C is the last row, so nothing moves up into its place and the focus falls back to B,
        // whose expansion the editor then shows.
        Focus(f, QStringLiteral("C"));
        f->aDelTemplate->trigger();
        EXPECT_EQ(Questions.last(), QStringLiteral("Remove template \"C\"?"));
        EXPECT_EQ(RowNames(f), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
        EXPECT_EQ(FocusedName(f), QStringLiteral("B"));
        EXPECT_EQ(f->frmExpansion->GetText(), QStringLiteral("b"));

        // No keeps the template.
        Answer = mrNo;
        Focus(f, QStringLiteral("A"));
        f->buDelete->click();
        EXPECT_EQ(RowNames(f).size(), 2);
        Answer = mrYes;
        // A sits at row 0; once it is gone, B moves up to row 0 and takes the focus.
        QTest::keyClick(f->tlTemplates, Qt::Key_Delete);
        EXPECT_EQ(RowNames(f), QStringList{QStringLiteral("B")});
        EXPECT_EQ(FocusedName(f), QStringLiteral("B"));

        // Delete in the expansion editor edits the text, not the list.
        f->frmExpansion->smmEdit->setFocus();
        QApplication::processEvents();
        EXPECT_FALSE(f->aDelTemplate->isEnabled());
        QTest::keyClick(f->frmExpansion->smmEdit, Qt::Key_Delete);
        EXPECT_EQ(RowNames(f), QStringList{QStringLiteral("B")});

        // The action was disabled while the editor had the focus, so the list must get it back
        // before the last template can be deleted.
        f->tlTemplates->setFocus();
        QApplication::processEvents();
        f->aDelTemplate->trigger();
        EXPECT_EQ(f->tlTemplates->topLevelItemCount(), 0);
        EXPECT_TRUE(f->frmExpansion->GetText().isEmpty());
        EXPECT_FALSE(f->frmExpansion->isEnabled());
        EXPECT_FALSE(f->aEditTemplate->isEnabled());
        for (QWidget *w : std::initializer_list<QWidget *>{f->buSymbols, f->buAuthor, f->buTime, f->buDate})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        Ok(f);
    });
    EXPECT_EQ(Templates()->Count(), 0);
}

TEST_F(KeyTemplates, AnythingButOkRestoresTemplatesOrderExpansionsAndCase)
{
    SetTemplates({{QStringLiteral("A"), QStringLiteral("a"), true},
                  {QStringLiteral("B"), QStringLiteral("b"), false},
                  {QStringLiteral("C"), QStringLiteral("c"), true}});
    // A value other than the one picked below, so that a case left unrestored would show.
    Templates()->TemplateCase = 1;
    const QList<TTemplateState> before = State();
    const std::function<void(TfmKeyTemplate *)> closes[] = {
        [](TfmKeyTemplate *f) { f->btnCancel->click(); },
        [](TfmKeyTemplate *f) { QTest::keyClick(f->tlTemplates, Qt::Key_Escape); },
        [](TfmKeyTemplate *f) { f->close(); },
    };
    // Each round starts from what the previous one restored, so one incomplete restore would also
    // upset the rounds after it.
    for (const auto &close : closes) {
        Run([&](TfmKeyTemplate *f) {
            // Consumed in order: the add takes "new", the later rename takes "renamed".
            Inputs = {QStringLiteral("new"), QStringLiteral("renamed")};
            f->aAddTemplate->trigger();
            Focus(f, QStringLiteral("A"));
            f->aDelTemplate->trigger();
            Focus(f, QStringLiteral("C"));
            f->aEditTemplate->trigger();
            f->frmExpansion->smmEdit->setFocus();
            QTest::keyClicks(f->frmExpansion->smmEdit, QStringLiteral("zz"));
            QApplication::processEvents();
            // After A is deleted, row 0 is B, the one template that started inactive, so this
            // really changes its state.
            f->tlTemplates->topLevelItem(0)->setCheckState(0, Qt::Checked);
            f->CaseButtons->button(3)->click();
            // Proves the edits reached the settings while the dialog was open; without it, the
            // comparison after closing would pass even if nothing had been changed.
            ASSERT_NE(State(), before);
            close(f);
        });
        EXPECT_EQ(State(), before);
        EXPECT_EQ(Templates()->TemplateCase, 1);
    }

    // OK keeps the case chosen.
    Run([](TfmKeyTemplate *f) {
        // Button ids equal TemplateCase values, so the restored 1 shows as button 1 and picking
        // button 2 stores 2.
        EXPECT_TRUE(f->CaseButtons->button(1)->isChecked());
        f->CaseButtons->button(2)->click();
        Ok(f);
    });
    EXPECT_EQ(Templates()->TemplateCase, 2);
}

TEST_F(KeyTemplates, DefaultListsTheNineBuiltInTemplates)
{
    // MINE is inactive and not a built-in name, so a row left over from the old list would fail
    // both the name check and the check marks.
    SetTemplates({{QStringLiteral("MINE"), QStringLiteral("m"), false}});
    Run([&](TfmKeyTemplate *f) {
        Answer = mrNo;
        f->btnDefault->click();
        EXPECT_EQ(RowNames(f), QStringList{QStringLiteral("MINE")});
        Answer = mrYes;
        f->btnDefault->click();
        EXPECT_EQ(Questions.last(), QStringLiteral("Do you wish to apply default settings?"));
        EXPECT_EQ(RowNames(f), (QStringList{"--", "++", "DEL", "(*", "TT", "SEL", "IV", "IS", "UP"}));
        for (int i = 0; i < f->tlTemplates->topLevelItemCount(); ++i)
            EXPECT_EQ(f->tlTemplates->topLevelItem(i)->checkState(0), Qt::Checked) << i;
        Ok(f);
    });
    EXPECT_EQ(Templates()->Count(), 9);
}

TEST_F(KeyTemplates, UncheckedTemplateLeavesTheEditorsCodeTemplatesAfterOk)
{
    Dm = new TdmGlobal();
    // Asks Dm for its code templates on each call, so the same lambda shows the list before and
    // after the dialog.
    auto names = [this] {
        QStringList list;
        for (const TCodeTemplate &t : Dm->CodeTemplates())
            list << t.Name;
        return list;
    };
    ASSERT_TRUE(names().contains(QStringLiteral("SEL")));
    Run([](TfmKeyTemplate *f) {
        const QList<QTreeWidgetItem *> rows =
            f->tlTemplates->findItems(QStringLiteral("SEL"), Qt::MatchExactly, 1);
        ASSERT_EQ(rows.size(), 1);
        rows.first()->setCheckState(0, Qt::Unchecked);
        f->CaseButtons->button(3)->click();
        Ok(f);
    });
    // Unchecking removes nothing from the settings: SEL stays at index 5, merely inactive, while
    // the editor's list shrinks from nine to eight.
    EXPECT_FALSE(Templates()->GetItem(5)->Active);
    EXPECT_FALSE(names().contains(QStringLiteral("SEL")));
    EXPECT_EQ(names().size(), 8);
    EXPECT_EQ(Dm->CodeTemplatesCase(), 3);
}

TEST_F(KeyTemplates, CtrlTabLeavesTheExpansionEditorAndHelpOpensItsTopic)
{
    QStringList pages;
    // The hook holds a reference to the local pages, so it must be cleared before this test ends.
    // That happens ahead of the ASSERT below, which could return early.
    SetHelpOpenHook([&pages](const QString &page) {
        pages << page;
        return true;
    });
    Run([](TfmKeyTemplate *f) {
        EXPECT_EQ(f->HelpContext, 7400);
        f->frmClose->buHelp->click();
        f->frmExpansion->smmEdit->setFocus();
        // Lets the focus change take effect first, as the exit action is expected to be enabled
        // once the editor has the focus.
        QApplication::processEvents();
        EXPECT_TRUE(f->aExitFromEdit->isEnabled());
        QTest::keyClick(f->frmExpansion->smmEdit, Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(QApplication::focusWidget(), f->frmClose->buOK);
        f->btnCancel->click();
    });
    SetHelpOpenHook({});
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages.first().endsWith(QStringLiteral("/hs7400.htm"))) << pages.first().toStdString();
}

TEST_F(KeyTemplates, MainWindowCommandsOpenBothDialogs)
{
    // Being a local, the window is destroyed before TearDown frees the settings.
    TfmQUENDbKelvaneMain main(nullptr, {QStringLiteral("kelvane")});
    main.show();
    for (int command : {int(maEditorOpt), int(maKeyTempl)}) {
        SCOPED_TRACE(command);
        ASSERT_TRUE(main.Action(command)->isEnabled());
        // Declared inside the loop, so it starts empty for each command; a command that opens no
        // dialog fails the title check instead of passing on the previous title.
        QString shown;
        WhenShown([&shown](QWidget *window) {
            shown = window->windowTitle();
            // Closes the dialog so that the trigger call below can return.
            qobject_cast<QDialog *>(window)->reject();
        });
        main.Action(command)->trigger();
        EXPECT_EQ(shown, command == maEditorOpt ? QStringLiteral("Editor Options")
                                                : QStringLiteral("Keyboard Templates"));
    }
}
