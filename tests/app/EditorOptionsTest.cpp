// The editor options dialog: its controls over the editor settings, the
// colour page's enabling and working copy, OK and Cancel, "&Default", and
// the main window's command that opens it.

#include "AppTestSupport.h"

#include "app/EditorOptionsF.h"
#include "app/OkCancelFr.h"
#include "gui/GlobalDm.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/SQLUniSyn.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include "tests/gui/DialogDriver.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTreeWidget>

#include <functional>

namespace
{

// SetUp gives this path to the shared settings, and ControlsMapOntoTheSettings gives it to a
// second tree. Both must use the same value, or the second tree would not find what OK saved.
const QString kEditorOptionsKey = QStringLiteral("Software\\Quen\\MS SQL Database Kelvane");

// A test prepares the global settings through Ed() and EdColors(), opens the dialog with Run,
// works its controls in the callback and checks the settings once Run has returned. Several tests
// fetch a settings pointer before Run and read it afterwards, so they rely on OK writing into the
// existing objects instead of replacing them.
class EditorOptions : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
        AppSettings->SetKeyPath(kEditorOptionsKey);
    }
    void TearDown() override
    {
        // The installed handlers can capture locals of the test body by reference. Those locals
        // are gone by now, so the handlers are dropped before the teardown does anything that
        // might call them.
        SetDialogAnswerer({});
        SetHelpRoute({});
        // A test that created the data module has handed the settings over to it, so exactly one
        // of the two branches may release them.
        if (Dm)
            delete Dm; // frees the settings too
        else
            FreeSettings();
        TShellTest::TearDown();
    }
    static TEditorProperties *Ed() { return AppSettings->GetPreferences()->GetNewEditor(); }
    static TEditorColors *EdColors() { return Ed()->GetColors(); }

    // Runs the dialog through its controller; `act` works on the shown
    // dialog and closes it.
    bool Run(const std::function<void(TfmEditorOptions *)> &act)
    {
        TEditorController controller;
        // The callback is registered before Execute because Execute is what shows the dialog and
        // does not return until it has closed.
        WhenShown([act](QWidget *window) {
            auto *form = qobject_cast<TfmEditorOptions *>(window);
            ASSERT_NE(form, nullptr);
            act(form);
            // A failed ASSERT inside `act` leaves it before its Ok or Cancel call. Rejecting a
            // form that is still open lets Execute return instead of waiting for input that never
            // comes.
            if (form->isVisible())
                form->reject();
        });
        return controller.Execute();
    }
    static void Ok(TfmEditorOptions *form) { form->frmOkCancel->buOK->click(); }
    static void Cancel(TfmEditorOptions *form) { form->frmOkCancel->buCancel->click(); }
    // The user's pick of a named colour in a colour box.
    static void PickColor(TColorPickBox *box, const QString &name)
    {
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        box->setCurrentIndex(index);
        // Qt emits `activated` for a user's choice but not for setCurrentIndex, so the signal is
        // sent by hand to reach the code that reacts to a pick.
        emit box->activated(index);
    }
    // Finds a style number by comparing the lexer's descriptions with the element's display name.
    // The result is -1 when no description matches, so a caller that needs the style later should
    // assert on it first.
    static int StyleOf(TSQLUniSyn *lexer, const QString &name)
    {
        for (int style = 0; style < SQLStyleCount; ++style)
            if (lexer->description(style) == name)
                return style;
        return -1;
    }
    // Position in Elements doubles as the row in the dialog's element list, which is why the
    // result can go straight to setCurrentRow. An unknown text gives -1, which selects no row.
    static int RowOf(const char *text)
    {
        for (int i = 0; i < 10; ++i)
            if (QLatin1String(TfmEditorOptions::Elements[i].Text) == QLatin1String(text))
                return i;
        return -1;
    }

    // Stays null unless a test creates the module. TearDown reads it to decide who frees the
    // settings.
    TdmGlobal *Dm = nullptr;
};

} // namespace

TEST_F(EditorOptions, ElementsNameTheirAttributes)
{
    // Each entry's attribute index is the one of its published name.
    TEditorColors colors;
    const QMetaObject &meta = TEditorColors::staticMetaObject;
    for (const TfmEditorOptions::TElement &element : TfmEditorOptions::Elements) {
        const int property = meta.indexOfProperty(element.Attribute);
        ASSERT_GE(property, 0) << element.Attribute;
        auto *byName = meta.property(property).readOnGadget(&colors).value<TEditorColorAttribute *>();
        // This compares pointers, not colours, so two attributes that merely hold equal values
        // cannot hide a wrong index.
        EXPECT_EQ(byName, colors.GetAttribute(element.Index)) << element.Attribute;
    }
}

TEST_F(EditorOptions, ColorPageEnablingFollowsTheElementAndTheDefaultSwitches)
{
    TEditorColorAttribute *comment = EdColors()->GetCommentAttri();
    // The element gets red and the default attribute navy, so the colour shown in the box tells
    // which of the two it was read from.
    comment->GetFont()->Color = clRed;
    comment->UseDefForeground = false;
    EdColors()->GetDefaultAttri()->GetFont()->Color = clNavy;

    Run([&](TfmEditorOptions *f) {
        f->tlOptions->setCurrentItem(f->tlOptions->topLevelItem(2));
        EXPECT_EQ(f->pcProps->currentWidget(), f->tsColor);
        EXPECT_EQ(f->HelpContext, 7230);
        EXPECT_EQ(f->laCaption->text(), QStringLiteral(" Color"));
        const QList<QCheckBox *> boxes = {f->chBold, f->chItalic, f->chUnderline, f->chFor, f->chBack};
        // Row 0 must switch all five boxes off, and rows 1 to 9 must switch them on.
        for (int row = 0; row < 10; ++row) {
            SCOPED_TRACE(row);
            f->lbElement->setCurrentRow(row);
            for (QCheckBox *box : boxes)
                EXPECT_EQ(box->isEnabled(), row != 0) << box->objectName().toStdString();
        }

        // "Foreground" on: the box is off and shows the stored default
        // attribute's colour; off again: the element's own.
        f->lbElement->setCurrentRow(RowOf("Comment"));
        EXPECT_EQ(f->pxForeColor->Color(), clRed);
        EXPECT_TRUE(f->pxForeColor->isEnabled());
        f->chFor->click();
        EXPECT_FALSE(f->pxForeColor->isEnabled());
        EXPECT_EQ(f->pxForeColor->Color(), clNavy);
        EXPECT_TRUE(f->Colors()->GetCommentAttri()->UseDefForeground);
        f->chFor->click();
        EXPECT_TRUE(f->pxForeColor->isEnabled());
        // Red coming back shows that switching to the default colour did not overwrite the
        // element's own one.
        EXPECT_EQ(f->pxForeColor->Color(), clRed);
        f->chBack->click();
        EXPECT_FALSE(f->pxBackColor->isEnabled());
        Cancel(f);
    });
    // The click on "Background" set this flag in the working copy, which Cancel discarded.
    EXPECT_FALSE(EdColors()->GetCommentAttri()->UseDefBackground);
}

TEST_F(EditorOptions, ControlsMapOntoTheSettings)
{
    TEditorGeneral *general = Ed()->GetGeneral();
    TEditorQuickCode *quick = Ed()->GetQuickCode();
    // Two of these settings are the inverse of their check boxes: ReplaceMode false shows as
    // insert mode on, and DisableLexer false as highlighting on. The delay is stored in
    // milliseconds but shown in seconds, so 700 appears as 0.7.
    general->ReplaceMode = false;
    general->TabMode = tmSpaces;
    Ed()->GetDisplay()->DisableLexer = false;
    quick->CodeDelay = 700;
    quick->CodeCompletion = true;
    quick->ListSort = qsByScope;

    // Shown as loaded.
    Run([&](TfmEditorOptions *f) {
        EXPECT_TRUE(f->chInsertMode->isChecked());
        EXPECT_TRUE(f->chSyntaxHighlight->isChecked());
        EXPECT_DOUBLE_EQ(f->edCodeDelay->value(), 0.7);
        EXPECT_TRUE(f->raSortByScope->isChecked());
        EXPECT_TRUE(f->edTabStops->isEnabled());
        // Dependent controls follow the click at once, without waiting for OK. The stored TabMode
        // must still be tmSpaces after Cancel.
        f->chSmartTabs->click();
        EXPECT_FALSE(f->edTabStops->isEnabled());
        EXPECT_FALSE(f->laTabStops->isEnabled());
        f->chCodeCompl->click();
        EXPECT_FALSE(f->edCodeDelay->isEnabled());
        Cancel(f);
    });
    EXPECT_EQ(general->TabMode, tmSpaces);

    // Every step of the delay is stored in whole milliseconds.
    const struct {
        double shown;
        int stored;
    } delays[] = {{1.5, 1500}, {0.5, 500}, {0.7, 700}, {1.1, 1100}, {0.9, 900}, {1.3, 1300}};
    // Fractions such as 0.7 have no exact double form, so the conversion must land on 700 and not
    // 699. The order matters too: the last entry leaves 1300 in the settings, and the reread tree
    // at the end expects that value.
    for (const auto &d : delays) {
        SCOPED_TRACE(d.shown);
        EXPECT_TRUE(Run([&](TfmEditorOptions *f) {
            f->edCodeDelay->setValue(d.shown);
            Ok(f);
        }));
        EXPECT_EQ(quick->CodeDelay, d.stored);
    }

    EXPECT_TRUE(Run([](TfmEditorOptions *f) {
        // A click toggles, so the result depends on the loaded state: insert mode starts checked,
        // the click clears it, and ReplaceMode becomes true. The setChecked calls below give the
        // same result from either state.
        f->chInsertMode->click();
        f->chSyntaxHighlight->click();
        f->chSmartTabs->setChecked(true);
        f->raSortByName->setChecked(true);
        f->chKeyTemplate->setChecked(true);
        // Smart tabs has just disabled this box, but setValue still works from code and OK still
        // stores the value, as the text "8".
        f->edTabStops->setValue(8);
        Ok(f);
    }));
    EXPECT_TRUE(general->ReplaceMode);
    EXPECT_TRUE(Ed()->GetDisplay()->DisableLexer);
    EXPECT_EQ(general->TabMode, tmSmartTab);
    EXPECT_EQ(general->TabStops, QStringLiteral("8"));
    EXPECT_EQ(quick->ListSort, qsByName);
    EXPECT_TRUE(quick->UseKeyboardTemplate);

    // OK saved the tree: a fresh tree reads the same.
    TAppSettings reread;
    reread.SetKeyPath(kEditorOptionsKey);
    ASSERT_TRUE(reread.Load());
    const TEditorProperties *stored = reread.GetPreferences()->GetNewEditor();
    EXPECT_TRUE(stored->GetGeneral()->ReplaceMode);
    EXPECT_EQ(stored->GetQuickCode()->CodeDelay, 1300);
    EXPECT_EQ(stored->GetGeneral()->TabMode, tmSmartTab);
}

TEST_F(EditorOptions, StoreThatCannotBeWrittenIsReportedAndTheChangeStays)
{
    // The configuration folder lies below a plain file: nothing can be saved.
    const QString blocker = WriteFile(QStringLiteral("blocker"), "x");
    // The variable belongs to the whole process, so its value is kept here to be put back for the
    // tests that follow.
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker + QStringLiteral("/config")));
    kv::KeyStoreTesting::ForgetAll();
    QList<TDialogQuestion> shown;
    // The answerer takes the place of the message box: it records the question and answers at
    // once, so nothing waits for a user.
    SetDialogAnswerer([&shown](TDialogQuestion &q) {
        shown << q;
        return int(mrOk);
    });
    Ed()->GetGeneral()->ReplaceMode = false;
    // A failed save costs one error message but not the outcome: Execute still returns true and
    // the changed setting remains in memory.
    EXPECT_TRUE(Run([](TfmEditorOptions *f) {
        f->chInsertMode->click();
        Ok(f);
    }));
    // Restored ahead of the ASSERT below, which leaves the test on failure and would otherwise
    // strand later tests on the unusable folder.
    qputenv("XDG_CONFIG_HOME", old);
    EXPECT_TRUE(Ed()->GetGeneral()->ReplaceMode);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.first().Message, QStringLiteral("The settings could not be saved."));
    EXPECT_EQ(shown.first().DlgType, mtError);
}

TEST_F(EditorOptions, BadFontSizeKeepsTheSizeAndBadTabStopsLoadAsFour)
{
    TFont *font = Ed()->GetDisplay()->GetEditorFont();
    font->Size = 12;
    // Tab stops are stored as text, so they can hold something that is no number. Only the first
    // round loads "wide"; its OK writes back the 4 that was shown, and later rounds load that.
    Ed()->GetGeneral()->TabStops = QStringLiteral("wide");
    const struct {
        // Text that is not a positive number keeps the old size, while blanks around a valid
        // number are ignored, so " 9 " gives 9.
        const char *text;
        int stored;
    } sizes[] = {{"abc", 12}, {"", 12}, {"0", 12}, {"-3", 12}, {"14", 14}, {" 9 ", 9}};
    for (const auto &s : sizes) {
        SCOPED_TRACE(s.text);
        // Set again for each row, since a size stored by an earlier row would spoil the check that
        // 12 is kept.
        font->Size = 12;
        EXPECT_TRUE(Run([&](TfmEditorOptions *f) {
            EXPECT_EQ(f->edTabStops->value(), 4);
            f->cbEditFontSize->setEditText(QLatin1String(s.text));
            Ok(f);
        }));
        EXPECT_EQ(font->Size, s.stored);
    }
    EXPECT_EQ(Ed()->GetGeneral()->TabStops, QStringLiteral("4"));
}

TEST_F(EditorOptions, FontNameIsKeptAsStored)
{
    // A font the desktop lacks keeps its name through OK.
    Ed()->GetDisplay()->GetEditorFont()->Name = QStringLiteral("No Such Font Anywhere");
    // The font box is left untouched here. It lists installed fonts, so storing whatever it
    // displays would replace the missing font's name.
    EXPECT_TRUE(Run([](TfmEditorOptions *f) { Ok(f); }));
    EXPECT_EQ(Ed()->GetDisplay()->GetEditorFont()->Name, QStringLiteral("No Such Font Anywhere"));
}

TEST_F(EditorOptions, CancelKeepsTheColorsAndOkRecolorsTheGlobalHighlighter)
{
    // Creating the module passes ownership of the settings to it. Its highlighter is the global
    // one that OK has to recolour.
    Dm = new TdmGlobal();
    TEditorColorAttribute *comment = EdColors()->GetCommentAttri();
    // With this flag on, the element would take the default attribute's colour and a picked colour
    // would not show.
    comment->UseDefForeground = false;
    TFont before;
    // A copy is needed because GetFont returns the live object, and comparing that with itself
    // after Cancel would prove nothing.
    before.Assign(comment->GetFont());
    const int style = StyleOf(Dm->SQLPars(), comment->DisplayName);
    ASSERT_GE(style, 0);
    const QColor highlighterBefore = Dm->SQLPars()->color(style);

    auto pickTomato = [](TfmEditorOptions *f) {
        f->tlOptions->setCurrentItem(f->tlOptions->topLevelItem(2));
        f->lbElement->setCurrentRow(RowOf("Comment"));
        PickColor(f->pxForeColor, QStringLiteral("tomato"));
        // This click toggles bold. Both runs use the lambda, so bold after OK also depends on the
        // cancelled run having left the stored style unchanged.
        f->chBold->click();
        EXPECT_EQ(f->Colors()->GetCommentAttri()->GetFont()->Color, kv::RGBColor(255, 99, 71));
        // The sample shows the working copy at once.
        EXPECT_EQ(f->usAnalyzer->color(StyleOf(f->usAnalyzer, QStringLiteral("Comment"))),
                  QColor(255, 99, 71));
    };
    EXPECT_FALSE(Run([&](TfmEditorOptions *f) {
        pickTomato(f);
        Cancel(f);
    }));
    EXPECT_EQ(*comment->GetFont(), before);
    EXPECT_EQ(Dm->SQLPars()->color(style), highlighterBefore);

    EXPECT_TRUE(Run([&](TfmEditorOptions *f) {
        pickTomato(f);
        Ok(f);
    }));
    EXPECT_EQ(comment->GetFont()->Color, kv::RGBColor(255, 99, 71));
    EXPECT_TRUE(comment->GetFont()->Style.testFlag(fsBold));
    EXPECT_EQ(Dm->SQLPars()->color(style), QColor(255, 99, 71));
    EXPECT_TRUE(Dm->SQLPars()->font(style).bold());
}

TEST_F(EditorOptions, DefaultResetsTheDialogOnlyAndOkAppliesIt)
{
    TEditorGeneral *general = Ed()->GetGeneral();
    TEditorColorAttribute *comment = EdColors()->GetCommentAttri();
    general->ReplaceMode = true;
    general->UndoLimit = 7;
    Ed()->GetGeneral()->WordWrap = true;
    comment->GetFont()->Color = clFuchsia;
    TNewEditorProperties defaults;
    // The handler and the server type are set before SetDefaults so that the reference values are
    // worked out with them in place.
    defaults.GetColors()->OnInitLexer = LoadSQLLexerDefinition;
    defaults.GetColors()->ServerType = EdColors()->ServerType;
    defaults.SetDefaults();
    // If the default were fuchsia as well, the later checks could not tell a reset colour from an
    // untouched one.
    ASSERT_NE(defaults.GetColors()->GetCommentAttri()->GetFont()->Color, clFuchsia);

    int asked = 0;
    SetDialogAnswerer([&asked](TDialogQuestion &q) {
        ++asked;
        EXPECT_EQ(q.Message, QStringLiteral("Do you wish to apply default settings?"));
        return int(mrYes);
    });
    // The opening checks expect the altered settings, so the runs must keep their order: Cancel,
    // then No, then OK. Once OK has applied the defaults, this lambda would fail on its first
    // colour check.
    auto resetAndLook = [&](TfmEditorOptions *f) {
        f->tlOptions->setCurrentItem(f->tlOptions->topLevelItem(2));
        f->lbElement->setCurrentRow(RowOf("Comment"));
        EXPECT_EQ(f->pxForeColor->Color(), clFuchsia);
        EXPECT_FALSE(f->chInsertMode->isChecked());
        f->btnDefault->click();
        // The page shows the defaults; the settings are untouched so far.
        EXPECT_EQ(f->chInsertMode->isChecked(), !defaults.GetGeneral()->ReplaceMode);
        EXPECT_EQ(f->edUndoLimit->value(), defaults.GetGeneral()->UndoLimit);
        // Selected again so that the colour box is read for this element whichever row the reset
        // left current.
        f->lbElement->setCurrentRow(RowOf("Comment"));
        EXPECT_EQ(f->pxForeColor->Color(), defaults.GetColors()->GetCommentAttri()->GetFont()->Color);
        EXPECT_TRUE(general->ReplaceMode);
        EXPECT_EQ(comment->GetFont()->Color, clFuchsia);
    };
    EXPECT_FALSE(Run([&](TfmEditorOptions *f) {
        resetAndLook(f);
        Cancel(f);
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(general->ReplaceMode);
    EXPECT_EQ(general->UndoLimit, 7);
    EXPECT_TRUE(general->WordWrap);
    EXPECT_EQ(comment->GetFont()->Color, clFuchsia);

    // No at the question changes nothing in the dialog.
    SetDialogAnswerer([](TDialogQuestion &) { return int(mrNo); });
    Run([](TfmEditorOptions *f) {
        f->btnDefault->click();
        // ReplaceMode is still true after the cancelled run, so the box starts unchecked and must
        // stay so when the answer is No.
        EXPECT_FALSE(f->chInsertMode->isChecked());
        EXPECT_FALSE(f->DefaultsPending());
        Cancel(f);
    });

    SetDialogAnswerer([](TDialogQuestion &) { return int(mrYes); });
    EXPECT_TRUE(Run([&](TfmEditorOptions *f) {
        resetAndLook(f);
        Ok(f);
    }));
    EXPECT_EQ(general->ReplaceMode, defaults.GetGeneral()->ReplaceMode);
    EXPECT_EQ(general->UndoLimit, defaults.GetGeneral()->UndoLimit);
    EXPECT_EQ(general->WordWrap, defaults.GetGeneral()->WordWrap);
    EXPECT_EQ(comment->GetFont()->Color, defaults.GetColors()->GetCommentAttri()->GetFont()->Color);
}

TEST_F(EditorOptions, HelpFollowsTheActivePage)
{
    QList<int> contexts;
    SetHelpRoute([&contexts](int context, const QString &) { contexts << context; });
    Run([](TfmEditorOptions *f) {
        // Pages 0 to 3 map to 7210, 7220, 7230 and 7240. Comparing whole lists also catches a
        // repeated or missing help call.
        for (int page = 0; page < 4; ++page) {
            f->tlOptions->setCurrentItem(f->tlOptions->topLevelItem(page));
            f->frmOkCancel->buHelp->click();
        }
        Cancel(f);
    });
    EXPECT_EQ(contexts, (QList<int>{7210, 7220, 7230, 7240}));
}

TEST(ColorPickBoxTest, NamedOtherAndUnsetColors)
{
    TColorPickBox box;
    const auto &named = TColorPickBox::X11Colors();
    ASSERT_GT(named.size(), 100);
    EXPECT_EQ(named.first().first, QStringLiteral("snow"));
    const struct {
        TColor color;
        const char *text;
    } cases[] = {{clNone, "(not selected)"},
                 {kv::RGBColor(255, 99, 71), "tomato"},
                 {kv::RGBColor(0x12, 0x34, 0x56), "#123456"},
                 {kv::RGBColor(0, 0, 0), "black"}};
    // The order of the cases matters for the count. "(not selected)" adds one extra entry, which
    // must be gone again for "tomato"; "#123456" adds one, and "black" must remove it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        box.SetColor(c.color);
        EXPECT_EQ(box.currentText(), QLatin1String(c.text));
        EXPECT_EQ(box.Color(), c.color);
        // One entry per named colour and the colour dialog's, plus one for a
        // colour outside the list.
        const bool outside = QLatin1String(c.text).startsWith(QLatin1Char('#')) || c.color == clNone;
        EXPECT_EQ(box.count(), int(named.size()) + 1 + (outside ? 1 : 0));
    }

    // The user's choices are reported at once; the colour dialog's cancel
    // keeps the colour.
    QList<TColor> reported;
    QObject::connect(&box, &TColorPickBox::ColorChanged, [&reported](TColor c) { reported << c; });
    // The signal is already connected here, so the later check for an empty list also shows that
    // SetColor itself reports nothing.
    box.SetColor(clNone);
    bool answer = false;
    // `answer` is captured by reference, so the same handler first cancels and later accepts. It
    // writes a colour in both cases, which proves that the box ignores that colour on cancel.
    box.ChooseColor = [&answer](QWidget *, QColor &color) {
        color = QColor(1, 2, 3);
        return answer;
    };
    // The colour dialog's entry is the last one even while the extra "(not selected)" entry is
    // present, so its index is taken from the current count.
    emit box.activated(box.count() - 1);
    EXPECT_TRUE(reported.isEmpty());
    EXPECT_EQ(box.Color(), clNone);
    EXPECT_EQ(box.currentText(), QStringLiteral("(not selected)"));
    answer = true;
    emit box.activated(box.count() - 1);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported.last(), kv::RGBColor(1, 2, 3));
    EXPECT_EQ(box.currentText(), QStringLiteral("#010203"));
    // The current index is not changed first, so the box must take the colour from the index the
    // signal carries.
    emit box.activated(box.findText(QStringLiteral("navy")));
    EXPECT_EQ(reported.last(), kv::RGBColor(0, 0, 128));
}
