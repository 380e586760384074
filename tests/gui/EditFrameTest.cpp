// The SQL editor frame: command availability, Tab, go to line, the comment
// toggle, the status panels, shortcuts of the key-handled actions, code
// templates, auto-correction and macros, on an offscreen frame.

#include "gui/EditFrame.h"
#include "common/CharsetEncoding.h"
#include "compare/BaseClasses.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/CommonClasses.h"
#include "gui/FindTextFm.h"
#include "gui/GlobalDm.h"
#include "gui/GuiHooks.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "gui/SQLActns.h"
#include "gui/SQLUniMemo.h"
#include "gui/SearchEngine.h"
#include "gui/SelectCodePageFm.h"
#include "gui/TextDiffView.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include "DialogDriver.h"
#include "LocalizerFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include <memory>

namespace
{

// Class factory for the fixture. The compare options and the compare constants are the Microsoft
// SQL Server ones; the other class getters return empty values, so a test that makes the frame
// construct a database, repository or host object through the factory would find nothing to build
// from.
class TFrameTestClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    // Returns a callable, not an object: each call of it makes a new options object, which the
    // caller owns.
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    // The same instance that SetUp passes to InitCompareCaptions, so the captions and the factory
    // draw on one set of constants.
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

// Sets up the global layer, a frame and its status bar for each test, so no test inherits
// settings, templates or search terms from another. The tests drive the memo with synthetic keys
// and command numbers and read the results from the frame, the bar and the menus.
class EditFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_savedConfig = qgetenv("XDG_CONFIG_HOME");
        // Redirected before anything else is created, so whatever looks up the configuration
        // directory during a test finds the temporary one, which is removed together with the
        // fixture.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        kv::KeyStoreTesting::ForgetAll();
        InstallGlobalClasses(std::make_unique<TFrameTestClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        // Created before the data module, which takes it over: deleting m_dm in TearDown frees it,
        // so a test must not delete it itself.
        AppSettings = new TAppSettings();
        // KeyboardTemplateExpandsAfterABlank uses the "sel" entry of these defaults. A test that
        // wants other templates clears the list and reloads the data module.
        AppSettings->FillDefaultKeyTemplates();
        InitializeGuiLayer();
        m_dm = new TdmGlobal();
        BuildEditorCommands(m_table);
        // The command table and the search infos are members of the fixture and are registered by
        // address. They have to outlive the frame, which is why TearDown destroys the frame first
        // and clears both pointers afterwards.
        SetEditorCommands(&m_table);
        SetGlobalSearchInfos(&m_searchInfos);
        m_frame = std::make_unique<TEditFrame>();
        m_frame->resize(600, 400);
        // Parented to the frame, so it goes with m_frame.reset() and has no delete of its own. A
        // second frame that borrows this bar must be gone before then, as a local of the test body
        // is.
        m_bar = new TEditorStatusBar(m_frame.get());
        m_frame->SetStatusBar(m_bar);
    }
    void TearDown() override
    {
        // An answerer may capture locals of the test body by reference. Those are gone by now, so
        // it is dropped before the teardown could raise a dialog.
        SetDialogAnswerer(nullptr);
        // The frame goes before the command table, settings and data module that it works with.
        m_frame.reset();
        SetGlobalSearchInfos(nullptr);
        SetEditorCommands(nullptr);
        delete m_dm; // frees AppSettings too
        SetMetaLocalizer(nullptr);
        DifferenceImageTable = {-1, -1, -1, -1};
        FreeKVLConsts();
        // The constants family exists only if something registered one, hence the check before
        // freeing it.
        if (TBaseQuenAppConsts *family = GetAppConsts())
            FreeAppConsts(family);
        FreeCompareCaptions();
        ReleaseGlobalClasses();
        kv::KeyStoreTesting::ForgetAll();
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    TSQLUniMemo *Memo() const { return m_frame->smmEdit; }
    TEditorProperties *Settings() const { return m_frame->GetEditorProperties(); }

    // Gives the memo real keyboard focus. A child widget has focus only inside the active window,
    // and activateWindow is just a request, so the window is also made active directly. The
    // pending events are then processed so that focus handlers have run before the test goes on.
    void Focus()
    {
        QWidget *window = m_frame->window();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        Memo()->setFocus();
        QApplication::processEvents();
    }
    // Sends a press and a release straight to the memo. Delivery is synchronous, so effects that
    // do not wait for a timer or a queued event are visible on return. The key arrives at the
    // memo's own key handling instead of going through the shortcuts of the window's actions.
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString &text = QString())
    {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(Memo(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(Memo(), &release);
    }
    // Types one character at a time. Qt's key codes for Latin letters are the upper-case code
    // points, so "s" is sent as key 0x53 with the text "s". The text carries the case; no Shift
    // modifier is set for capitals.
    void Type(const QString &text)
    {
        for (const QChar c : text) {
            const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : int(c.toUpper().unicode());
            Key(key, Qt::NoModifier, QString(c));
        }
    }
    // The next find dialog searches for `text`.
    static void AnswerFindDialog(const QString &text, int &asked)
    {
        // The text is captured by value, the counter by reference, so the caller's counter must
        // still exist when the dialog appears.
        WhenShown([text, &asked](QWidget *box) {
            ++asked;
            auto *find = qobject_cast<TfmFindText *>(box);
            // A different dialog is reported and then rejected. Without the reject its modal loop
            // would keep the test waiting for an answer.
            if (!find) {
                ADD_FAILURE() << "not the find dialog";
                static_cast<QDialog *>(box)->reject();
                return;
            }
            find->SetFindText(text);
            find->buNext->click();
        });
    }
    // Runs the event loop in three rounds with short waits, so that work queued or timed by one
    // round gets its turn in the next. It covers about 15 ms in all; a test of something slower
    // has to shorten the delay first, as the completion test does with CodeDelay.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QTest::qWait(5);
        }
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfig;
    TdmGlobal *m_dm = nullptr;
    TsqlCommands m_table;
    TSearchInfos m_searchInfos;
    std::unique_ptr<TEditFrame> m_frame;
    TEditorStatusBar *m_bar = nullptr;
};

} // namespace

TEST_F(EditFrame, CommandAvailability)
{
    Focus();
    // Fatal, because the checks that follow depend on the focus and would fail for the wrong
    // reason without it.
    ASSERT_TRUE(Memo()->hasFocus());
    QApplication::clipboard()->setText(QStringLiteral("pasted"));

    // Copy and Cut need a selection and the focus.
    m_frame->SetText(QStringLiteral("select 1\r\nfrom t"));
    EXPECT_FALSE(Memo()->CanExecuteCommand(301));
    EXPECT_FALSE(Memo()->CanExecuteCommand(302));
    // The arguments are start and length, so this selects the word "select".
    Memo()->SetSelection(0, 6);
    EXPECT_TRUE(Memo()->CanExecuteCommand(301));
    EXPECT_TRUE(Memo()->CanExecuteCommand(302));
    EXPECT_TRUE(Memo()->CanExecuteCommand(303));
    // The selection stays and the clipboard still holds text, so the refusals below come from the
    // lost focus alone.
    Memo()->clearFocus();
    QApplication::processEvents();
    EXPECT_FALSE(Memo()->CanExecuteCommand(301));
    EXPECT_FALSE(Memo()->CanExecuteCommand(302));
    EXPECT_FALSE(Memo()->CanExecuteCommand(303));
    Focus();

    // Format needs a writable frame and a non-blank line.
    EXPECT_TRUE(Memo()->CanExecuteCommand(1008));
    // Paste and Format are refused while read-only, whatever the clipboard holds.
    m_frame->SetReadOnly(true);
    EXPECT_FALSE(Memo()->CanExecuteCommand(303));
    EXPECT_FALSE(Memo()->CanExecuteCommand(1008));
    EXPECT_FALSE(Memo()->CanExecuteCommand(1011));
    m_frame->SetReadOnly(false);
    // Two lines, one of blanks and one of a tab. Such text counts as empty for Format, Print and
    // Preview, although its length is not zero.
    m_frame->SetText(QStringLiteral("  \r\n\t"));
    EXPECT_FALSE(Memo()->CanExecuteCommand(1008));
    EXPECT_FALSE(Memo()->CanExecuteCommand(1004));
    EXPECT_FALSE(Memo()->CanExecuteCommand(1005));

    // An emptied clipboard makes Paste unavailable.
    QApplication::clipboard()->clear();
    EXPECT_FALSE(Memo()->CanExecuteCommand(303));
    QApplication::clipboard()->setText(QStringLiteral("again"));
    EXPECT_TRUE(Memo()->CanExecuteCommand(303));

    // Print and Preview are available with a non-blank line and do nothing.
    m_frame->SetText(QStringLiteral("select 1"));
    EXPECT_TRUE(Memo()->CanExecuteCommand(1004));
    EXPECT_TRUE(Memo()->CanExecuteCommand(1005));
    EXPECT_TRUE(Memo()->ExecuteCommand(1004));
    EXPECT_TRUE(Memo()->ExecuteCommand(1005));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select 1"));

    // Search Next needs a previous search.
    EXPECT_FALSE(Memo()->CanExecuteCommand(1013));
    int asked = 0;
    AnswerFindDialog(QStringLiteral("1"), asked);
    Memo()->SetCaretPos(0);
    EXPECT_TRUE(Memo()->ExecuteCommand(1012));
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(Memo()->CanExecuteCommand(1013));
}

TEST_F(EditFrame, TabInsertsATabOrIndentsTheSelectedLines)
{
    Focus();
    m_frame->SetText(QStringLiteral("a\r\nb\r\nc"));
    // Without a selection the tab goes in at the caret, here the start of the text.
    Memo()->SetCaretPos(0);
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("\ta\r\nb\r\nc"));

    m_frame->SetText(QStringLiteral("a\r\nb\r\nc"));
    // Both characters of a line break count, so 1 + 2 + 1 = 4 ends just behind "b". The third line
    // lies outside the selection and stays unindented.
    Memo()->SetSelection(0, 4); // "a\r\nb"
    Key(Qt::Key_Tab);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("\ta\r\n\tb\r\nc"));
}

TEST_F(EditFrame, GoToLineIsClampedToTheText)
{
    Focus();
    m_frame->SetText(QStringLiteral("one\r\ntwo\r\nthree\r\nfour"));
    struct {
        const char *answer;
        int startLine;
        int line; // 0-based caret line afterwards
    } cases[] = {{"0", 2, 0}, {"-5", 2, 0}, {"999", 0, 3}, {"3", 0, 2}, {"abc", 1, 1}};
    for (const auto &c : cases) {
        Memo()->SetCaretPos(Memo()->LineStartPos(c.startLine));
        QString prompt, caption;
        // The answerer records what was asked and writes the reply into the question itself. It
        // refers to this round's locals and is replaced at the start of the next round, before the
        // command runs again.
        SetDialogAnswerer([&](TDialogQuestion &q) {
            caption = q.Caption;
            prompt = q.Message;
            q.Value = QString::fromLatin1(c.answer);
            return int(mrOk);
        });
        Memo()->ExecuteCommand(564);
        EXPECT_EQ(Memo()->GetCaretLine(), c.line) << c.answer;
        EXPECT_EQ(caption, QStringLiteral("Go to Line Number"));
        EXPECT_EQ(prompt, QStringLiteral("Enter line number"));
    }
    // A cancelled dialog moves nothing.
    SetDialogAnswerer([](TDialogQuestion &) { return int(mrCancel); });
    Memo()->SetCaretPos(Memo()->LineStartPos(1));
    Memo()->ExecuteCommand(564);
    EXPECT_EQ(Memo()->GetCaretLine(), 1);
}

// The toggle looks for comment delimiters that are really in effect. If it finds an opening and a
// closing one, it removes all such delimiters; if it finds none, it wraps the whole text.
// Delimiters inside string literals, quoted or bracketed names and line comments do not count and
// are left in place.
TEST(ToggleCommentText, DelimitersOutsideLiteralsNamesAndLineComments)
{
    const QString s = QStringLiteral("/*"), e = QStringLiteral("*/");
    struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"a", "/*a*/"},
        {"/*a*/", "a"},
        {"/*", "/*"},
        {"*/", "*/"},
        {"", "/**/"},
        {"SELECT '/*' + x /* c */", "SELECT '/*' + x  c "},
        {"SELECT '/*x*/' AS [a*/b]", "/*SELECT '/*x*/' AS [a*/b]*/"},
        {"SELECT 'it''s /*' /* a */", "SELECT 'it''s /*'  a "},
        {"SELECT \"a/*b\" /* c */", "SELECT \"a/*b\"  c "},
        {"SELECT [x]]/*] /* c */", "SELECT [x]]/*]  c "},
        {"x -- /* note\r\n/* y */", "x -- /* note\r\n y "},
        {"x -- */", "/*x -- */*/"},
        {"/* it's */", " it's "},
        {"/* a /* b */ c */", " a  b  c "},
        {"'/*' + '*/'", "/*'/*' + '*/'*/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToggleCommentText(QString::fromLatin1(c.text), s, e), QString::fromLatin1(c.expected))
            << c.text;
}

TEST_F(EditFrame, ToggleCommentOnTheCaretLineAndOnTheSelection)
{
    Focus();
    m_frame->SetText(QStringLiteral("select a\r\nfrom t"));
    // The caret stands in the middle of the line and nothing is selected, so the command takes the
    // whole caret line and leaves the first line alone.
    Memo()->SetCaretPos(Memo()->LineStartPos(1) + 2);
    Memo()->ExecuteCommand(1011);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select a\r\n/*from t*/"));
    // The second call finds the delimiters of the first and removes them, which restores the text
    // exactly.
    Memo()->ExecuteCommand(1011);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select a\r\nfrom t"));

    // Offset 7 is the "a" after "select ", so only that one character is wrapped.
    Memo()->SetSelection(7, 1);
    Memo()->ExecuteCommand(1011);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select /*a*/\r\nfrom t"));
    EXPECT_EQ(Memo()->selectedText(), QStringLiteral("/*a*/"));

    // A literal that holds a delimiter stays whole.
    m_frame->SetText(QStringLiteral("SELECT '/*' + x /* c */"));
    Memo()->SetCaretPos(3);
    Memo()->ExecuteCommand(1011);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("SELECT '/*' + x  c "));
}

TEST_F(EditFrame, StatusPanels)
{
    Focus();
    m_frame->SetText(QStringLiteral("line 1\r\nline 2\r\n0123456789012345"));
    // The panel shows the column first and then the line, both 1-based and padded to five
    // characters. Offset 11 on line index 2 therefore reads 12 and 3.
    Memo()->SetCaretPos(Memo()->LineStartPos(2) + 11);
    Settle();
    EXPECT_EQ(m_bar->PanelText(1), QStringLiteral("   12:    3"));
    EXPECT_EQ(m_bar->PanelText(3), QStringLiteral("Insert"));
    // Panel 4 names the auto-correction mode. Highlighting is what untouched settings give;
    // AutoCorrectionAndMisprints switches it and sees the panel follow.
    EXPECT_EQ(m_bar->PanelText(4), QStringLiteral("Highlighting"));
    EXPECT_EQ(m_bar->PanelText(5), QStringLiteral("Unicode (UCS-2)"));

    // Typing marks the text modified; the owner clears it.
    m_frame->SetModified(false);
    EXPECT_EQ(m_bar->PanelText(2), QString());
    Type(QStringLiteral("x"));
    EXPECT_TRUE(m_frame->Modified());
    EXPECT_EQ(m_bar->PanelText(2), QStringLiteral("Modified"));
    m_frame->SetModified(false);
    EXPECT_EQ(m_bar->PanelText(2), QString());

    // Insert toggles the mode and the stored replace mode.
    Key(Qt::Key_Insert);
    // The key has to change the editor and the stored setting together; otherwise the next
    // ApplySettings could bring the old mode back.
    EXPECT_TRUE(Memo()->overwriteMode());
    EXPECT_TRUE(Settings()->GetGeneral()->ReplaceMode);
    EXPECT_EQ(m_bar->PanelText(3), QStringLiteral("Overwrite"));
    Key(Qt::Key_Insert);
    EXPECT_FALSE(Settings()->GetGeneral()->ReplaceMode);
    EXPECT_EQ(m_bar->PanelText(3), QStringLiteral("Insert"));

    // The macro tool bar sits in panel 0.
    EXPECT_EQ(m_frame->tbMacroState->parentWidget(), m_bar->Panel(0));
    // The character picker shows the default style's font.
    EXPECT_EQ(Memo()->CharacterFont.family(), Settings()->GetColors()->GetAttribute(0)->GetFont()->Name);
}

TEST_F(EditFrame, FramesShareOneStatusBarThroughTheFocus)
{
    TEditFrame second;
    second.SetStatusBar(m_bar);
    // Tag holds the memo that currently writes to the bar. Attaching a frame makes that frame's
    // memo the owner, and later the focus decides.
    EXPECT_EQ(m_bar->Tag, second.smmEdit);
    Focus(); // the first frame's memo
    EXPECT_EQ(m_bar->Tag, Memo());
    m_frame->SetText(QStringLiteral("a\r\nb"));
    // In "a", CR, LF, "b" offset 3 is the first column of the second line, hence 1 and 2 below.
    Memo()->SetCaretPos(3);
    Settle();
    EXPECT_EQ(m_bar->PanelText(1), QStringLiteral("    1:    2"));
    // The other frame writes nothing while it does not own the bar.
    second.SetText(QStringLiteral("x\r\ny\r\nz"));
    second.smmEdit->SetCaretPos(second.smmEdit->TextLength());
    Settle();
    EXPECT_EQ(m_bar->PanelText(1), QStringLiteral("    1:    2"));
}

TEST_F(EditFrame, KeyHandledActionsLoseTheirShortcutsWhenTheMenuCloses)
{
    Focus();
    TsqlCustomCommandAction *find = m_frame->CommandAction(1012);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->shortcut().isEmpty());
    // The menu shows the table's keys while it is open.
    m_frame->EditorMenuPopup(m_frame->EditorMenu());
    EXPECT_EQ(find->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+F"));
    m_frame->MenuCloseUp();
    EXPECT_TRUE(find->shortcut().isEmpty());
    // The memo handles the keys of these commands through the command table. A shortcut left on
    // the action would give the same key a second handler.
    for (int command : {1012, 1014, 1013, 550, 564, 1003, 365, 366, 367, 1002, 1001, 1008})
        EXPECT_TRUE(m_frame->CommandAction(command)->shortcuts().isEmpty()) << command;
    // Other actions keep theirs.
    EXPECT_FALSE(m_frame->CommandAction(301)->shortcut().isEmpty());

    // Ctrl+F still runs Find through the command table.
    m_frame->SetText(QStringLiteral("select x from t"));
    Memo()->SetCaretPos(0);
    int asked = 0;
    AnswerFindDialog(QStringLiteral("from"), asked);
    // Ctrl+F arrives with the control character 0x06 as its text, as a real keyboard would send
    // it. The dialog must come up exactly once, and the control character must not end up in the
    // text.
    Key(Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Memo()->selectedText(), QStringLiteral("from"));
}

TEST_F(EditFrame, EditorMenu)
{
    QMenu *menu = m_frame->EditorMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Memo()->PopupMenu(), menu);
    // The concrete frame hides Format.
    EXPECT_FALSE(m_frame->CommandAction(1008)->isVisible());
    Focus();
    m_frame->SetText(QStringLiteral("a\r\nb"));
    // Puts the caret on the second line, where the bookmark command below sets its mark.
    Memo()->SetCaretPos(3);
    Memo()->ExecuteCommand(413); // toggle bookmark 2
    m_frame->EditorMenuPopup(menu);
    // Toggle commands are numbered 411 + n and go-to commands 401 + n for bookmark n. Bookmark 2
    // therefore checks 413 and adds 403 to the submenu, while 411 stands for bookmark 0 and stays
    // unchecked.
    EXPECT_TRUE(m_frame->CommandAction(413)->isChecked());
    EXPECT_FALSE(m_frame->CommandAction(411)->isChecked());
    // Go to Bookmarks: next, previous and the one bookmark that is set.
    QMenu *gotoMenu = nullptr;
    for (QAction *a : menu->actions())
        if (a->menu() && a->text() == QStringLiteral("Go to Bookmarks"))
            gotoMenu = a->menu();
    ASSERT_NE(gotoMenu, nullptr);
    EXPECT_TRUE(gotoMenu->menuAction()->isVisible());
    QStringList items;
    // Each entry carries its command number as data; separators carry none and are skipped.
    for (QAction *a : gotoMenu->actions())
        if (!a->isSeparator())
            items << QString::number(a->data().toInt());
    EXPECT_EQ(items, (QStringList{QStringLiteral("423"), QStringLiteral("424"), QStringLiteral("403")}));
    // The caret has not moved, so the same command removes the bookmark again. With none left the
    // whole submenu is hidden; it is the same menu object, updated by each popup.
    Memo()->ExecuteCommand(413);
    m_frame->EditorMenuPopup(menu);
    EXPECT_FALSE(gotoMenu->menuAction()->isVisible());
}

TEST_F(EditFrame, KeyboardTemplateExpandsAfterABlank)
{
    Settings()->GetQuickCode()->UseKeyboardTemplate = true;
    // Completion is off so that an open list cannot take the blank that should trigger the
    // template.
    Settings()->GetQuickCode()->CodeCompletion = false;
    m_frame->ApplySettings();
    Focus();
    m_frame->SetText(QString());
    Type(QStringLiteral("sel "));
    Settle();
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("SELECT  FROM #"));
    // The caret stands behind "SELECT ", between the two blanks, ready for the column list. The #
    // further on stays in the text as a place to fill in.
    EXPECT_EQ(Memo()->CaretPos(), 7);

    // Without a template of that name the blank stays a blank.
    m_frame->SetText(QString());
    // One letter more than the template's name: the whole word has to match, not just its
    // beginning.
    Type(QStringLiteral("selx "));
    Settle();
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("selx "));

    // Without the setting nothing expands.
    Settings()->GetQuickCode()->UseKeyboardTemplate = false;
    m_frame->ApplySettings();
    m_frame->SetText(QString());
    Type(QStringLiteral("sel "));
    Settle();
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("sel "));
}

TEST_F(EditFrame, TemplateUserNameAndPlaces)
{
    AppSettings->GetKeyTemplates()->Clear();
    TKeyTemplate *t = AppSettings->GetKeyTemplates()->Add();
    t->Name = QStringLiteral("AU");
    t->Value = QStringLiteral("-- by #Author\r\n");
    t->Active = true;
    TKeyTemplate *inc = AppSettings->GetKeyTemplates()->Add();
    inc->Name = QStringLiteral("++");
    inc->Value = QStringLiteral("# = # + 1\r\n");
    inc->Active = true;
    // The data module has to reload its templates after the settings list was changed.
    m_dm->LoadCodeTemplates();
    Focus();
    m_frame->SetText(QStringLiteral("AU"));
    // The last two arguments are the start and end of the text to replace. The name is found
    // regardless of case: "au" matches "AU". This template keeps its final line break.
    ASSERT_TRUE(m_frame->ApplyTemplate(QStringLiteral("au"), 0, 2));
    EXPECT_EQ(m_frame->GetText(),
              QStringLiteral("-- by ") + m_frame->TemplateUserName() + QStringLiteral("\r\n"));
    EXPECT_FALSE(m_frame->TemplateUserName().isEmpty());
    // Other templates lose their line breaks at the end; the first place
    // is selected when there is no caret mark.
    m_frame->SetText(QStringLiteral("x ++"));
    // The range 2 to 4 covers just "++". Its value goes in without the final line break, giving "x
    // # = # + 1", and the first # at offset 2 is selected so that typing replaces it.
    ASSERT_TRUE(m_frame->ApplyTemplate(QStringLiteral("++"), 2, 4));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("x # = # + 1"));
    EXPECT_EQ(Memo()->SelStart(), 2);
    EXPECT_EQ(Memo()->SelLength(), 1);
}

TEST_F(EditFrame, RecordedMacroPlaysBackItsTyping)
{
    Focus();
    m_frame->SetText(QString());
    // State 2 means idle and 1 means recording. With nothing recorded yet there is nothing to
    // play.
    EXPECT_EQ(m_frame->MacroState(), 2);
    EXPECT_FALSE(m_frame->tbExecute->isEnabled());
    m_frame->aMacroRecord->trigger();
    EXPECT_EQ(m_frame->MacroState(), 1);
    EXPECT_TRUE(m_frame->tbRecord->isChecked());
    EXPECT_TRUE(m_frame->tbStop->isEnabled());
    Type(QStringLiteral("ab"));
    // The same action starts and stops the recording, so a second trigger ends it and keeps the
    // two typed keys.
    m_frame->aMacroRecord->trigger();
    EXPECT_EQ(m_frame->MacroState(), 2);
    EXPECT_TRUE(m_frame->tbExecute->isEnabled());
    // Playback types at the caret, which stands behind the first "ab".
    m_frame->aMacroExecute->trigger();
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("abab"));
    // The command table's keys reach the same recorder.
    Memo()->ExecuteCommand(573);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("ababab"));
    // Recording again forgets the old macro.
    Memo()->ExecuteCommand(570);
    Memo()->ExecuteCommand(570);
    EXPECT_FALSE(m_frame->tbExecute->isEnabled());
}

TEST_F(EditFrame, NoMacroRecordingOnAHiddenTab)
{
    QTabWidget tabs;
    auto *first = new QWidget;
    tabs.addTab(first, QStringLiteral("first"));
    // The tab widget becomes the parent of both pages and deletes them. It is never shown itself,
    // so what counts here is whether the frame's page is the current one, not whether it is
    // visible on screen.
    TEditFrame *frame = new TEditFrame;
    tabs.addTab(frame, QStringLiteral("second"));
    tabs.setCurrentIndex(0);
    frame->FrameActionsUpdate();
    EXPECT_FALSE(frame->aMacroRecord->isEnabled());
    // Calls the handler past the disabled action: it has to refuse as well, and the state remains
    // idle.
    frame->MacroRecordClick();
    EXPECT_EQ(frame->MacroState(), 2);
    tabs.setCurrentIndex(1);
    frame->FrameActionsUpdate();
    EXPECT_TRUE(frame->aMacroRecord->isEnabled());
    frame->MacroRecordClick();
    EXPECT_EQ(frame->MacroState(), 1);
    // Ends the recording before the tab widget deletes the frame.
    frame->MacroRecordClick();
}

TEST_F(EditFrame, AutoCorrectionAndMisprints)
{
    TEditorAutoCorrection *ac = Settings()->GetAutoCorrection();
    TSubstitution *s = ac->GetSubstitutions()->Add();
    // The substitution's name is the correct word, and its misprints are the spellings to be
    // replaced by it.
    s->Name = QStringLiteral("SELECT");
    s->GetMisprints()->Add()->Name = QStringLiteral("SLECT");
    s->GetMisprints()->Add()->Name = QStringLiteral("SELEC");
    ac->Mode = scmdAuto;
    Settings()->GetQuickCode()->CodeCompletion = false;
    m_frame->ApplySettings();
    EXPECT_EQ(m_bar->PanelText(4), QStringLiteral("Auto Correction"));
    Focus();
    m_frame->SetText(QString());
    // The blank ends the word and triggers the correction; it stays in the text. The replacement
    // follows the case of what was typed, not of the stored word: "slect" gives "select", "Selec"
    // gives "Select" and "SLECT" gives "SELECT".
    Type(QStringLiteral("slect "));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select "));
    Type(QStringLiteral("Selec "));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select Select "));
    // A line break ends a word too; the lines before stay as they are.
    Type(QStringLiteral("SLECT"));
    Key(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select Select SELECT\r\n"));

    // Highlighting: misprints are marked, not replaced; skip all and correct all.
    ac->Mode = scmdHighlight;
    m_frame->ApplySettings();
    // Four misspelt words, but the one in the string literal and the one in the line comment are
    // not code. Two marks remain, and correcting all changes just those two.
    m_frame->SetText(QStringLiteral("slect a, 'slect' from t -- selec\r\nselec b"));
    // Asks for the check directly instead of waiting for the frame to start it.
    m_frame->CheckMisprints();
    EXPECT_EQ(m_frame->MarkedMisprints(), (QStringList{QStringLiteral("slect"), QStringLiteral("selec")}));
    Memo()->ExecuteCommand(1017);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select a, 'slect' from t -- selec\r\nselect b"));
    EXPECT_TRUE(m_frame->MarkedMisprints().isEmpty());

    m_frame->SetText(QStringLiteral("slect selec"));
    m_frame->CheckMisprints();
    // Skipping clears the marks and remembers the words, so the correction that follows finds
    // nothing to change.
    Memo()->ExecuteCommand(1016);
    EXPECT_TRUE(m_frame->MarkedMisprints().isEmpty());
    EXPECT_TRUE(m_frame->SkippedWords().contains(QStringLiteral("slect")));
    Memo()->ExecuteCommand(1017);
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("slect selec"));
}

TEST_F(EditFrame, ReadOnlyFrame)
{
    m_frame->SetText(QStringLiteral("select 1"));
    m_frame->SetModified(false);
    m_frame->SetReadOnly(true);
    // Margin 2 is 3 pixels wide while the frame can be edited and collapses to 0 when it is
    // read-only. Margin 0 does the same for debug mode, with 16 pixels.
    EXPECT_EQ(Memo()->marginWidth(2), 0);
    EXPECT_FALSE(m_frame->CommandAction(1008)->isVisible());
    Focus();
    Type(QStringLiteral("x"));
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("select 1"));
    // The key was refused outright, so it must not leave a modified mark behind either.
    EXPECT_FALSE(m_frame->Modified());
    m_frame->SetReadOnly(false);
    EXPECT_EQ(Memo()->marginWidth(2), 3);
    m_frame->SetDebugMode(true);
    EXPECT_EQ(Memo()->marginWidth(0), 16);
    m_frame->SetDebugMode(false);
    EXPECT_EQ(Memo()->marginWidth(0), 0);
}

TEST(EditorCompletion, OffersKeywordsAndTheNamesOfAnOwner)
{
    TSQLUniSyn lexer;
    // Keeps the links in their own spelling; the expected names below are "Orders" and
    // "OrderLines" as given.
    lexer.SetCapitalizeLinks(false);
    lexer.Links().SetItems(
        {QStringLiteral("dbo.Orders"), QStringLiteral("dbo.OrderLines"), QStringLiteral("hr.Staff")});
    // Declared after the lexer it works on, so it is destroyed first.
    TSQLCompletionAPIs apis(&lexer);
    // The list holds the parts of a dotted name, and the last part is the beginning to be
    // completed. Matching ignores case.
    const QStringList sel = apis.Candidates({QStringLiteral("sel")});
    EXPECT_TRUE(sel.contains(QStringLiteral("SELECT"))) << sel.join(QLatin1Char(',')).toStdString();
    const QStringList ord = apis.Candidates({QStringLiteral("ord")});
    EXPECT_TRUE(ord.contains(QStringLiteral("Orders")));
    EXPECT_TRUE(ord.contains(QStringLiteral("ORDER")));
    // Once an owner is given, its names alone are offered. The keyword ORDER, which also begins
    // this way, no longer appears.
    EXPECT_EQ(apis.Candidates({QStringLiteral("dbo"), QStringLiteral("Order")}),
              (QStringList{QStringLiteral("Orders"), QStringLiteral("OrderLines")}));
    EXPECT_TRUE(apis.Candidates({QStringLiteral("hr"), QStringLiteral("Order")}).isEmpty());
    QList<int> shifts;
    // A known function gives one call tip and an unknown one gives none. The shifts list is there
    // because the signature requires it.
    EXPECT_EQ(apis.callTips({QStringLiteral("getdate")}, 0, QsciScintilla::CallTipsNoContext, shifts).size(),
              1);
    EXPECT_TRUE(apis.callTips({QStringLiteral("nosuchfunction")}, 0, QsciScintilla::CallTipsNoContext, shifts)
                    .isEmpty());
}

TEST_F(EditFrame, GutterBagMenuShowsTheBookmarksOfTheBag)
{
    Focus();
    m_frame->SetText(QStringLiteral("a\r\nb\r\nc"));
    Memo()->SetBookmark(1, Memo()->LineStartPos(1));
    Memo()->SetBookmark(3, Memo()->LineStartPos(1));
    Memo()->SetBookmark(5, Memo()->LineStartPos(2));
    const TGutterBag bag = m_frame->GutterBagAt(1);
    // Bit n stands for bookmark n, so bookmarks 1 and 3 give 2 + 8 = 10. Bookmark 5 is on the next
    // line and must not appear.
    EXPECT_EQ(bag.Bookmarks, quint16((1 << 1) | (1 << 3)));
    EXPECT_FALSE(bag.Editing);
    m_frame->GutterBagClick(bag, QPoint());
    QMenu *menu = m_frame->GutterBagMenu();
    ASSERT_NE(menu, nullptr);
    QMenu *toggle = nullptr, *go = nullptr;
    for (QAction *a : menu->actions()) {
        if (a->menu() && a->text() == QStringLiteral("Toggle Bookmarks"))
            toggle = a->menu();
        if (a->menu() && a->text() == QStringLiteral("Go to Bookmarks"))
            go = a->menu();
    }
    // Stops here if a submenu is missing, because both pointers are used below.
    ASSERT_TRUE(toggle && go);
    auto codes = [](QMenu *m) {
        QList<int> list;
        for (QAction *a : m->actions())
            if (!a->isSeparator())
                list << a->data().toInt();
        return list;
    };
    // Toggle codes are 411 + n, so bookmarks 1 and 3 give 412 and 414. The go-to list starts with
    // next and previous and then has 401 + n, which gives 402 and 404.
    EXPECT_EQ(codes(toggle), (QList<int>{412, 414}));
    for (QAction *a : toggle->actions())
        EXPECT_TRUE(a->isChecked());
    EXPECT_EQ(codes(go), (QList<int>{423, 424, 402, 404}));
    // Without a selection the editing entries are hidden; with one they show.
    int visibleEditing = 0;
    for (QAction *a : menu->actions())
        if (!a->menu() && !a->isSeparator() && a->isVisible())
            ++visibleEditing;
    EXPECT_EQ(visibleEditing, 0);
    Memo()->SetSelection(0, 1);
    // The click updates the existing menu, so the pointers taken above stay in use.
    m_frame->GutterBagClick(m_frame->GutterBagAt(1), QPoint());
    visibleEditing = 0;
    for (QAction *a : menu->actions())
        if (!a->menu() && !a->isSeparator() && a->isVisible())
            ++visibleEditing;
    EXPECT_EQ(visibleEditing, 9);
    // A line without bookmarks hides both submenus.
    m_frame->GutterBagClick(m_frame->GutterBagAt(0), QPoint());
    EXPECT_FALSE(toggle->menuAction()->isVisible());
    EXPECT_FALSE(go->menuAction()->isVisible());
}

TEST_F(EditFrame, LineStateBandMarksChangedAndSavedLines)
{
    using SB = QsciScintillaBase;
    Focus();
    m_frame->SetText(QStringLiteral("a\r\nb\r\nc"));
    // Setting the text may leave markers of its own. The value -1 removes markers of every number,
    // so the test begins with unmarked lines.
    Memo()->SendScintilla(SB::SCI_MARKERDELETEALL, -1L);
    m_frame->SetModified(false);
    // Gives 1 for a changed line, 2 for a saved one and 0 for an untouched one. SCI_MARKERGET
    // returns a bit mask with bit n set for marker number n, hence the shifts.
    auto state = [this](int line) {
        const long m = Memo()->SendScintilla(SB::SCI_MARKERGET, (unsigned long)line);
        return (m & (1 << mmFrameLineState1)) ? 1 : (m & (1 << mmFrameLineState2)) ? 2 : 0;
    };
    Memo()->SetCaretPos(Memo()->LineStartPos(1));
    Type(QStringLiteral("x"));
    EXPECT_EQ(state(0), 0);
    EXPECT_EQ(state(1), 1);
    EXPECT_EQ(state(2), 0);
    // Clearing the modified flag is how the owner reports a save: the changed line turns into a
    // saved one and keeps a mark. The next key makes it a changed line again.
    m_frame->SetModified(false);
    EXPECT_EQ(state(1), 2);
    Type(QStringLiteral("y"));
    EXPECT_EQ(state(1), 1);
}

TEST_F(EditFrame, SelectCodePageGoesThroughTheDialogHook)
{
    // UTF-16 little endian with its byte order mark, then "a" and "b". The length is given because
    // the data contains zero bytes. The literal is in two pieces because the "a" would otherwise
    // be read as another digit of the hex escape before it.
    kv::TMemoryByteStream utf16(QByteArray("\xFF\xFE"
                                           "a\0b\0",
                                           6));
    // Has no byte order mark, and a lone 0xE9 at the end is not valid UTF-8, so the encoding
    // cannot be read off the data.
    kv::TMemoryByteStream ansi(QByteArray("caf\xE9"));
    int charset = -1;
    // Without a stream nothing is asked.
    EXPECT_FALSE(m_frame->SelectCodePage(nullptr, nullptr, true, charset));
    // The charset started at -1, so the 0 shows that it is reset even when nothing is asked.
    EXPECT_EQ(charset, 0);

    int asked = 0;
    // The hook is static and shared by all frames, so it stands in for the real dialog in both
    // classes tested here. It refers to locals of this test, which is why it is cleared at the
    // end.
    TBaseEditFrame::SelectCodePageDialog = [&](QWidget *, kv::TByteStream *stream, TMetaDatabase *, int &cs) {
        ++asked;
        EXPECT_NE(stream, nullptr);
        cs = 25;
        return true;
    };
    // The concrete frame always asks.
    EXPECT_TRUE(m_frame->SelectCodePage(&utf16, nullptr, true, charset));
    EXPECT_EQ(charset, 25);
    EXPECT_EQ(asked, 1);
    // The base frame takes UCS-2 without asking when Unicode is accepted.
    TBaseEditFrame base;
    EXPECT_TRUE(base.SelectCodePage(&utf16, nullptr, true, charset));
    EXPECT_EQ(charset, CharsetUcs2);
    EXPECT_EQ(asked, 1);
    // Looking at the first bytes must not move the stream; whoever loads it next has to start at
    // the byte order mark.
    EXPECT_EQ(utf16.Seek(0, kv::TByteStream::soCurrent), 0);
    EXPECT_TRUE(base.SelectCodePage(&ansi, nullptr, true, charset));
    EXPECT_EQ(asked, 2);
    // A refusal gives false and no charset.
    TBaseEditFrame::SelectCodePageDialog = [&](QWidget *, kv::TByteStream *, TMetaDatabase *, int &) {
        return false;
    };
    // The charset still holds 25 from the question before, so the 0 proves that a refusal clears
    // it.
    EXPECT_FALSE(m_frame->SelectCodePage(&ansi, nullptr, false, charset));
    EXPECT_EQ(charset, 0);
    TBaseEditFrame::SelectCodePageDialog = nullptr;
}

TEST_F(EditFrame, CompletionListOpensOnlyWhenSwitchedOn)
{
    TEditorQuickCode *q = Settings()->GetQuickCode();
    q->CodeCompletion = false;
    // No delay, so that Settle is long enough for the list to open.
    q->CodeDelay = 0;
    q->CodeSensitivity = 2;
    m_frame->ApplySettings();
    Focus();
    m_frame->SetText(QString());
    Type(QStringLiteral("sel"));
    Settle();
    EXPECT_FALSE(Memo()->isListActive());
    // A dot after a name is another occasion to offer completions; it must stay quiet as well
    // while the setting is off.
    Type(QStringLiteral(" t."));
    Settle();
    EXPECT_FALSE(Memo()->isListActive());

    q->CodeCompletion = true;
    m_frame->ApplySettings();
    m_frame->SetText(QString());
    Type(QStringLiteral("s"));
    Settle();
    EXPECT_FALSE(Memo()->isListActive()); // one character is below the sensitivity
    Type(QStringLiteral("e"));
    Settle();
    EXPECT_TRUE(Memo()->isListActive());
    // Escape closes the list without choosing an entry and starts the count of typed characters
    // again.
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Memo()->isListActive());
    EXPECT_EQ(m_frame->TypedSinceCompletion(), 0);
    // A blank closes the list as well.
    m_frame->SetText(QString());
    Type(QStringLiteral("se"));
    Settle();
    EXPECT_TRUE(Memo()->isListActive());
    Type(QStringLiteral(" "));
    EXPECT_FALSE(Memo()->isListActive());
    // The blank dismisses the list instead of accepting its entry, so the two typed letters stay
    // as they are.
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("se "));
    EXPECT_EQ(m_frame->TypedSinceCompletion(), 0);
}

TEST_F(EditFrame, BothFramesReadTheBaseFramesSection)
{
    TLanguageFiles files;
    {
        // The writer has a block of its own and is destroyed before the reading source is set up
        // on the same languages.
        TVwLanguageSource writer;
        writer.SetLanguages(files.Languages());
        writer.SetActiveLanguage(0);
        writer.SetSection(QStringLiteral("TBaseEditFrame"));
        writer.WriteString(QStringLiteral("sqlCopy.Caption"), QStringLiteral("&Kopieren"));
        writer.WriteString(QStringLiteral("sqlSearch.Caption"), QStringLiteral("&Suchen..."));
    }
    TVwLanguageSource source;
    source.SetLanguages(files.Languages());
    // No language is active while the frames are built. It is switched on afterwards, so the
    // captions checked below arrive through a language change and not through construction.
    source.SetActiveLanguage(-1);
    TVwLanguageSource *saved = GlobalLangSource();
    SetGlobalLangSource(&source);
    {
        // The frames live in an inner block, so they are gone before the global source is put back
        // and the local one is destroyed.
        TEditFrame concrete;
        TBaseEditFrame base;
        concrete.AfterConstruction();
        base.AfterConstruction();
        source.SetActiveLanguage(0);
        // The cast gives both list elements the same type, without which the loop could not deduce
        // the list.
        for (TBaseEditFrame *f : {static_cast<TBaseEditFrame *>(&concrete), &base}) {
            EXPECT_EQ(f->CommandAction(301)->text(), QStringLiteral("&Kopieren"));
            EXPECT_EQ(f->CommandAction(1012)->text(), QStringLiteral("&Suchen..."));
            // The language change refreshed the actions from the command
            // table and took the key-handled shortcuts off again.
            EXPECT_TRUE(f->CommandAction(1012)->shortcuts().isEmpty());
            EXPECT_FALSE(f->CommandAction(301)->shortcut().isEmpty());
        }
    }
    SetGlobalLangSource(saved);
}

TEST_F(EditFrame, IncrementalSearchTakesTheFindDialogsDirectionAndCase)
{
    Focus();
    m_frame->SetText(QStringLiteral("Abc abc ABC abc x"));
    // Forward, ignoring case.
    Memo()->SetCaretPos(1);
    Memo()->ExecuteCommand(550);
    // While the incremental search runs, the typed letters go into the search text shown in panel
    // 6 and not into the document.
    Type(QStringLiteral("ABC"));
    EXPECT_EQ(Memo()->SelStart(), 4);
    EXPECT_EQ(m_bar->PanelText(6), QStringLiteral("Search: ABC"));
    Key(Qt::Key_Escape);
    EXPECT_EQ(m_bar->PanelText(6), QString());
    // Backward and with case, as the find dialog was left.
    m_searchInfos.Find.Direction = true;
    m_searchInfos.Find.Options = soCaseSensitive;
    // Behind the last "abc". Going backward, the match at 12 has the wrong case and is passed
    // over, so the search stops at "ABC" at 8; without the case option it would have stopped at
    // 12.
    Memo()->SetCaretPos(16);
    Memo()->ExecuteCommand(550);
    Type(QStringLiteral("ABC"));
    EXPECT_EQ(Memo()->SelStart(), 8);
    Key(Qt::Key_Escape);
}

// Replace All reaches the frame as one change: its owner hears of it once,
// the text is modified, and the lines of the hits are marked as changed.
TEST_F(EditFrame, ReplaceAllIsOneChangeOfTheFrame)
{
    using SB = QsciScintillaBase;
    m_frame->SetText(QStringLiteral("a Orders\r\nb\r\nOrders Orders\r\nc\r\nd Orders"));
    Memo()->SendScintilla(SB::SCI_MARKERDELETEALL, -1L);
    m_frame->SetModified(false);
    int changes = 0;
    m_frame->OnChange = [&](TBaseEditFrame *) { ++changes; };
    // Takes the place of the replace dialog: it fills in the shared search infos as the dialog
    // would and returns true to go ahead. The result mrAll asks for all hits to be replaced at
    // once.
    m_frame->SearchEngine()->OnReplaceDialog = [this](TSearchingEngine *, const QString &, bool) {
        TSearchInfo &r = m_searchInfos.Replace;
        r.FindText = QStringLiteral("Orders");
        r.ReplaceText = QStringLiteral("Orderz");
        r.Options = 0;
        r.Origin = true;
        r.Scope = false;
        r.ModalResult = mrAll;
        return true;
    };
    // Answers a message box with OK, so that the replacement cannot stop to wait for a user.
    SetDialogAnswerer([](TDialogQuestion &) { return int(mrOk); });
    EXPECT_TRUE(m_frame->SearchEngine()->Replace());
    Settle();
    EXPECT_EQ(m_frame->GetText(), QStringLiteral("a Orderz\r\nb\r\nOrderz Orderz\r\nc\r\nd Orderz"));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(m_frame->Modified());
    QList<int> marked;
    for (int line = 0; line < Memo()->lines(); ++line)
        if (Memo()->SendScintilla(SB::SCI_MARKERGET, (unsigned long)line) & (1 << mmFrameLineState1))
            marked.append(line);
    EXPECT_EQ(marked, (QList<int>{0, 2, 4}));
    // Typing is reported as before: one change a key, and the undo of both
    // keys (one step) one change for each character it takes away.
    Focus();
    Memo()->SetCaretPos(0);
    // The counter starts again, so the 4 after the undo is two for the keys and two for the
    // characters taken away.
    changes = 0;
    Type(QStringLiteral("xy"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(m_frame->GetText().left(4), QStringLiteral("xya "));
    Memo()->undo();
    Settle();
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(m_frame->GetText().left(4), QStringLiteral("a Or"));
}

// The editors, the diff views and the conversion preview all carry the
// global analyzer, and each of them is styled from its own text: a keyword
// in the keyword style, a link marked, in the editor's fixed font.
TEST_F(EditFrame, EditorsDiffViewsAndThePreviewShareTheGlobalAnalyzer)
{
    using SB = QsciScintillaBase;
    TSQLUniSyn *global = m_dm->SQLPars();
    // Set on the shared analyzer before the texts are loaded; none of the views gets links of its
    // own.
    global->Links().SetItems({QStringLiteral("dbo.Orders")});
    TEditFrame second;
    ::TfrmTextDiff left, right;
    const QString procedure = QStringLiteral("CREATE PROCEDURE dbo.p AS\r\nSELECT * FROM dbo.Orders\r\n");
    kv::TMemoryByteStream utf8(procedure.toUtf8());
    TfmSelectCodePage conversion;
    // The form has to exist before its inner frame can be used in the table below. The preview
    // gets its text from the stream, while the other views are given theirs directly.
    conversion.CreateForm();
    conversion.SetStream(&utf8);
    struct TView {
        const char *Name;
        TSQLUniMemo *Memo;
    };
    const TView views[] = {{"editor", Memo()},
                           {"second editor", second.smmEdit},
                           {"left diff", left.meObjectDef},
                           {"right diff", right.meObjectDef},
                           {"preview", conversion.EditFm->smmEdit}};
    m_frame->SetText(procedure);
    // The second editor and the right diff begin with a comment, so their offsets differ from the
    // rest. Styling taken from another view's text would miss the keyword.
    second.SetText(QStringLiteral("-- dbo.Orders\r\n") + procedure);
    left.SetText(procedure);
    right.SetText(QStringLiteral("/* old */ ") + procedure);
    for (const TView &v : views)
        v.Memo->show();
    Settle();
    for (const TView &v : views) {
        SCOPED_TRACE(v.Name);
        TSQLUniMemo *memo = v.Memo;
        // The same object, not an equal one. Fatal, because the style checks make no sense with a
        // different analyzer.
        ASSERT_EQ(memo->SyntaxAnalyzer(), global);
        // Styles the document from the first byte to its end right away, so the styles can be read
        // without waiting for a paint.
        memo->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
        const QString text = memo->text();
        const int create = int(text.indexOf(QStringLiteral("CREATE")));
        // Scintilla counts in bytes and the memo in characters, so the offset is converted before
        // the style is read.
        EXPECT_EQ(memo->SendScintilla(SB::SCI_GETSTYLEAT, (unsigned long)memo->ToBytePos(create)),
                  long(ssKeyword));
        // The last occurrence is the one in the FROM clause. In the second editor the first one
        // stands in the leading comment.
        EXPECT_TRUE(memo->IsLinkAt(int(text.lastIndexOf(QStringLiteral("Orders")))));
        EXPECT_EQ(memo->TokenTypeAt(0),
                  text.startsWith(QStringLiteral("CREATE")) ? int(sqtMainKeyword) : int(sqtComment));
        EXPECT_TRUE(QFontInfo(global->font(ssDefault)).fixedPitch());
    }
    // The server type of the global analyzer is not the memos' to change.
    EXPECT_EQ(global->ServerType(), KvMetaTypes::sqlMSSQL2K);
}
