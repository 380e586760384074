// The routines the windows share: check propagation over an item model,
// script rows of a final script list, shortening paths, the application
// font and the coloured definition diff of two text diff views.

#include "AppTestSupport.h"
#include "ProjectModelSupport.h"

#include "app/CompareProjectModel.h"
#include "app/KVL_GUI_CommonFunx.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneScripts.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "gui/AppearOptions.h"
#include "gui/BaseF.h"
#include "gui/GlobalDm.h"
#include "gui/GuiColors.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiffView.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTables.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <Qsci/qsciscintillabase.h>

#include <gtest/gtest.h>

namespace
{

// ---- check propagation ----

// root > parent > three children, and a second parent with one child.
struct TCheckTree {
    // Owns the items once they are appended, so the raw pointers below are valid as long as this
    // struct lives.
    QStandardItemModel Model;
    QStandardItem *Root, *Parent, *Other, *Children[3], *OtherChild;
    // Passed by reference to every propagation. While one is running, the changes it makes itself
    // are signalled too, and this flag makes those nested calls return at once.
    bool Busy = false;
    // Counts the calls that did the work; nested calls return false and are left out.
    int Propagations = 0;

    TCheckTree()
    {
        const auto make = [](const char *name) {
            auto *item = new QStandardItem(QString::fromLatin1(name));
            item->setCheckable(true);
            // Set before the signal is connected, so building the tree starts no propagation and
            // every test begins with all items checked.
            item->setCheckState(Qt::Checked);
            return item;
        };
        Root = make("root");
        Parent = make("parent");
        Other = make("other");
        OtherChild = make("other child");
        Model.appendRow(Root);
        Root->appendRow(Parent);
        Root->appendRow(Other);
        Other->appendRow(OtherChild);
        for (int i = 0; i < 3; ++i) {
            Children[i] = make("child");
            Parent->appendRow(Children[i]);
        }
        // As a view does it: every check change of the model propagates.
        QObject::connect(&Model, &QStandardItemModel::itemChanged, &Model, [this](QStandardItem *item) {
            if (PropagateCheckValue(&Model, item->index(), 0, item->checkState(), Busy))
                ++Propagations;
        });
    }
};

// Only the root is changed directly; the other six items must follow through both levels, first
// off and then on again.
TEST(GuiCommonCheckPropagation, ParentValueReachesEveryDescendant)
{
    TCheckTree t;
    t.Root->setCheckState(Qt::Unchecked);
    for (QStandardItem *item : {t.Parent, t.Other, t.OtherChild, t.Children[0], t.Children[1], t.Children[2]})
        EXPECT_EQ(item->checkState(), Qt::Unchecked) << item->text().toStdString();
    t.Root->setCheckState(Qt::Checked);
    for (QStandardItem *item : {t.Parent, t.Other, t.OtherChild, t.Children[0], t.Children[1], t.Children[2]})
        EXPECT_EQ(item->checkState(), Qt::Checked) << item->text().toStdString();
}

TEST(GuiCommonCheckPropagation, MixedChildrenMakeEveryAncestorPartial)
{
    TCheckTree t;
    // One unchecked child among three makes the parent partial, and a partial parent makes the
    // root partial although "other" is still fully checked.
    t.Children[1]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(t.Parent->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(t.Root->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(t.Children[0]->checkState(), Qt::Checked);

    // All three unchecked: the parent is unchecked, the root still mixed.
    t.Children[0]->setCheckState(Qt::Unchecked);
    // The last checked child of the parent goes, so the parent turns from partial to unchecked.
    // "other" is still checked, which keeps the root partial.
    t.Children[2]->setCheckState(Qt::Unchecked);
    EXPECT_EQ(t.Parent->checkState(), Qt::Unchecked);
    EXPECT_EQ(t.Root->checkState(), Qt::PartiallyChecked);

    // Checked again: every ancestor follows.
    for (QStandardItem *child : t.Children)
        child->setCheckState(Qt::Checked);
    EXPECT_EQ(t.Parent->checkState(), Qt::Checked);
    EXPECT_EQ(t.Root->checkState(), Qt::Checked);
}

// A partial state travels upwards only: it says that the children differ, so there is no single
// value to hand down to them.
TEST(GuiCommonCheckPropagation, PartialChildMakesParentPartialAndKeepsItsChildren)
{
    TCheckTree t;
    t.Other->setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(t.Root->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(t.OtherChild->checkState(), Qt::Checked);
}

// Changing the root changes six more items, each with its own signal. Without the busy flag each
// of them would start a propagation of its own.
TEST(GuiCommonCheckPropagation, OneChangeIsOnePropagation)
{
    TCheckTree t;
    t.Root->setCheckState(Qt::Unchecked);
    EXPECT_EQ(t.Propagations, 1);
    // The flag must be released at the end, or the next change would be ignored.
    EXPECT_FALSE(t.Busy);
    t.Children[0]->setCheckState(Qt::Checked);
    EXPECT_EQ(t.Propagations, 2);

    // A busy caller changes nothing.
    bool busy = true;
    EXPECT_FALSE(PropagateCheckValue(&t.Model, t.Root->index(), 0, Qt::Checked, busy));
    // Still partial from the child checked above: the call with the busy flag set did not apply
    // its value.
    EXPECT_EQ(t.Root->checkState(), Qt::PartiallyChecked);
}

// ---- small routines ----

TEST(GuiCommonSmall, CheckStatesServerTypeAndThemedBars)
{
    // These numbers are not those of Qt::CheckState, where 1 is partial and 2 is checked. Here 1
    // is checked, and 2 has no yes or no value and gives an invalid variant.
    EXPECT_EQ(CheckStateToVariant(0), QVariant(false));
    EXPECT_EQ(CheckStateToVariant(1), QVariant(true));
    EXPECT_FALSE(CheckStateToVariant(2).isValid());
    EXPECT_EQ(GetEngineServerType(), KvMetaTypes::sqlMSSQL2K);
    EXPECT_EQ(GetEngineServerType(0), KvMetaTypes::sqlMySQL5);
    EXPECT_EQ(GetEngineServerType(2), KvMetaTypes::sqlPostgreSQL);
    EXPECT_EQ(GetEngineServerType(4), KvMetaTypes::sqlOracle);
    EXPECT_FALSE(IsThemedBarStyleActive()); // no settings
}

// ---- paths ----

TEST(GuiCommonPaths, ShortenPathToWidth)
{
    // All widths below are measured with this one font, so the expectations do not depend on the
    // pixel sizes of the machine.
    const QFontMetrics fm(QFont(QStringLiteral("DejaVu Sans"), 10));
    const QString path = QStringLiteral("/home/user/projects/shop/compare.kvl");
    // A text that needs exactly the given width fits and comes back unchanged.
    EXPECT_EQ(ShortenPathToWidth(path, fm, fm.horizontalAdvance(path)), path);

    // Room for the last folder and the file name, plus one pixel. Leading folders are dropped
    // whole, and ".." stands for them.
    const int width = fm.horizontalAdvance(QStringLiteral("..shop/compare.kvl")) + 1;
    const QString shortened = ShortenPathToWidth(path, fm, width);
    EXPECT_EQ(shortened, QStringLiteral("..shop/compare.kvl"));
    EXPECT_LE(fm.horizontalAdvance(shortened), width);

    // Without a separator the name itself has to be cut. Only the form is checked: leading dots,
    // then an unchanged end of the name, within the width.
    const QString plain = QStringLiteral("compare-of-two-databases.kvl");
    const QString cut =
        ShortenPathToWidth(plain, fm, fm.horizontalAdvance(QStringLiteral("..databases.kvl")));
    EXPECT_TRUE(cut.startsWith(QStringLiteral(".."))) << cut.toStdString();
    EXPECT_TRUE(plain.endsWith(cut.mid(2))) << cut.toStdString();
    EXPECT_LE(fm.horizontalAdvance(cut), fm.horizontalAdvance(QStringLiteral("..databases.kvl")));

    // The dots are the shortest result, returned even when they are wider than the space given.
    EXPECT_EQ(ShortenPathToWidth(path, fm, 0), QStringLiteral(".."));
}

// ---- shell fixtures ----

class GuiCommonShell : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        // The image table is global to the program, so it is kept here and put back in TearDown
        // for the tests that follow.
        m_savedImages = DifferenceImageTable;
        // Four different numbers, so each image found in a row or item points to one position in
        // the table.
        DifferenceImageTable = {750, 749, 748, 751};
        AppSettings = new TAppSettings();
    }
    void TearDown() override
    {
        delete AppSettings;
        // Set to null after the delete, so code that asks whether there are settings does not meet
        // a freed object.
        AppSettings = nullptr;
        // Removes the hook that the font test installs; it would otherwise act on the forms of
        // later tests.
        ApplyAppFontHook = {};
        DifferenceImageTable = m_savedImages;
        TShellTest::TearDown();
    }
    std::array<int, 4> m_savedImages{};
};

// Three scripts go in, one of them blank. Two rows must come out, numbered without a gap, and the
// script list must be empty afterwards.
TEST_F(GuiCommonShell, FillScriptDataSetTakesTheNonEmptyScriptsAndEmptiesTheList)
{
    auto db0 = NewMetaObject<TMSDatabase>();
    auto db1 = NewMetaObject<TMSDatabase>();
    TnewMsCompareOptions options;
    auto root = NewDatabaseItem<TMsDatabaseItem>(db0.get(), &options, db1.get());
    ASSERT_TRUE(root->Collections);
    TkvlCompareItemsCollection *tables = root->Collections->AddCollection(
        TCollectionItemClassOf<TMsCompareItem>::Get(), otTableList, db0->Tables, db1->Tables);
    TkvlCompareItem *item = tables->AddItem();
    item->State = csSourceOnly;

    // A reference to the list inside the root item, for direction 1. FillScriptDataSet is called
    // with the same direction and so takes its scripts from here.
    TkvlFinalScriptList &list = root->GetFinalScripts(1);
    const auto add = [&](TkvlCompareItem *owner, const char *text) {
        auto script = std::make_unique<TkvlBaseScript>(owner);
        script->SetText(QString::fromLatin1(text));
        list.Add(std::move(script));
    };
    add(item, "DROP TABLE [dbo].[Orders]");
    // Blanks only: the script is skipped and takes no record number, so the next one gets 1 and
    // not 2.
    add(item, "  ");
    add(root.get(), "ALTER DATABASE CURRENT SET ANSI_NULLS ON");

    TScriptRowStore store;
    // A leftover row that must be gone afterwards, which shows that the store is refilled and not
    // appended to.
    store.Append({7, QStringLiteral("stale"), 1, 1, nullptr});
    FillScriptDataSet(root.get(), 1, store);
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Row(0).RecNo, 0);
    EXPECT_EQ(store.Row(0).Script, QStringLiteral("DROP TABLE [dbo].[Orders]"));
    EXPECT_EQ(store.Row(0).Image, item->GetImageIndex());
    EXPECT_NE(store.Row(0).Image, -1);
    EXPECT_EQ(store.Row(0).StateImage, 749); // source only, target to source: drop
    EXPECT_EQ(store.Row(0).Object, item);
    EXPECT_EQ(store.Row(1).RecNo, 1);
    // The script of the database itself has no object image, but still gets a state image, here
    // the last one of the table.
    EXPECT_EQ(store.Row(1).Image, -1);
    EXPECT_EQ(store.Row(1).StateImage, 751);
    EXPECT_EQ(store.Row(1).Object, root.get());
    // The texts have moved to the store. A second fill therefore finds nothing, which the end of
    // this test relies on.
    EXPECT_EQ(list.Count(), 0);
    // The same item has 749 in its row: the row takes the script direction into account, while
    // this function gets the item alone.
    EXPECT_EQ(GetDiffImageIndex(item), 750);
    EXPECT_EQ(GetDiffImageIndex(nullptr), -1);

    // An empty list empties the store too.
    FillScriptDataSet(root.get(), 1, store);
    EXPECT_EQ(store.Count(), 0);
}

TEST_F(GuiCommonShell, ThemedBarsFollowTheActiveScheme)
{
    TAppearanceScheme *scheme = AppSettings->GetActiveScheme();
    ASSERT_NE(scheme, nullptr);
    // XP style is drawn without themed bars and Office 11 style with them; the function reads the
    // scheme anew on each call.
    scheme->GetBarOptions()->BarStyle = KvAppearanceTypes::bmsXP;
    EXPECT_FALSE(IsThemedBarStyleActive());
    scheme->GetBarOptions()->BarStyle = KvAppearanceTypes::bmsOffice11;
    EXPECT_TRUE(IsThemedBarStyleActive());
}

// ---- the application font ----

TEST_F(GuiCommonShell, ApplyAppFontGivesEachKindOfWidgetItsFont)
{
    // Neither face has to be installed, since QFont reports the family that was asked for and not
    // the one used for drawing.
    AppSettings->SetSysFontName(QStringLiteral("AppFace"));
    AppSettings->SetSysFontSize(13);
    AppSettings->GetEditorFont()->Name = QStringLiteral("EditorFace");
    AppSettings->GetEditorFont()->Size = 15;

    TBaseForm form;
    auto *frame = new QFrame(&form);
    auto *layout = new QVBoxLayout(frame);
    auto *label = new QLabel(QStringLiteral("Name"), frame);
    auto *sql = new TSQLUniMemo(frame);
    auto *appMemo = new QPlainTextEdit(frame);
    // Marks a memo that should follow the application font. Without the mark a plain text edit
    // takes the editor font.
    appMemo->setProperty(kAppFontMemoProperty, true);
    auto *plainMemo = new QPlainTextEdit(frame);
    auto *keep = new QLabel(QStringLiteral("Kept"), frame);
    // This mark and the one on the excluded memo both leave a widget's own font alone. Each widget
    // gets a font that differs from the two settings, so any change is visible.
    keep->setProperty(kKeepOwnFontProperty, true);
    keep->setFont(QFont(QStringLiteral("KeptFace"), 9));
    auto *excluded = new QPlainTextEdit(frame);
    excluded->setProperty(kNoAppFontProperty, true);
    excluded->setFont(QFont(QStringLiteral("OwnFace"), 8));
    for (QWidget *w : std::initializer_list<QWidget *>{label, sql, appMemo, plainMemo, keep, excluded})
        layout->addWidget(w);

    // Must come before FormCreate, which applies the fonts through this hook.
    InstallAppFontHook();
    form.FormCreate(); // runs ApplyFonts

    struct TRow {
        const char *name;
        QWidget *widget;
        const char *face;
        int size;
    };
    // The SQL memo follows the application font although it is an editor; only the unmarked plain
    // memo has the editor font.
    const TRow rows[] = {
        {"form", &form, "AppFace", 13},
        {"label", label, "AppFace", 13},
        {"sql memo", sql, "AppFace", 13},
        {"marked memo", appMemo, "AppFace", 13},
        {"plain memo", plainMemo, "EditorFace", 15},
        {"kept label", keep, "KeptFace", 9},
        {"excluded", excluded, "OwnFace", 8},
    };
    for (const TRow &r : rows) {
        EXPECT_EQ(r.widget->font().family(), QString::fromLatin1(r.face)) << r.name;
        EXPECT_EQ(r.widget->font().pointSize(), r.size) << r.name;
    }
}

// ---- the definition diff ----

QString Dump(const TfrmTextDiff &left, const TfrmTextDiff &right)
{
    // Each row of the dump is a mark and the left text, a bar, then a mark and the right text. "+"
    // is an added line, "-" a deleted one, "~" a changed one, "." a filler and a blank an unmarked
    // line.
    const auto code = [](const QString &format) -> QChar {
        if (format == QLatin1String("AddedLinesFormat"))
            return u'+';
        if (format == QLatin1String("DeletedLinesFormat"))
            return u'-';
        if (format == QLatin1String("DiffLinesFormat"))
            return u'~';
        if (format == QLatin1String("AdditionalLinesFormat"))
            return u'.';
        return u' ';
    };
    const auto line = [](const TfrmTextDiff &f, int i) {
        QString text = f.meObjectDef->text(i);
        // The editor returns a line with its line end, which would break up the rows of the dump.
        while (text.endsWith(u'\n') || text.endsWith(u'\r'))
            text.chop(1);
        return text;
    };
    QStringList rows;
    // Before a diff the panes may differ in length; the shorter one then gives blank text for the
    // remaining rows.
    const int count = std::max(left.meObjectDef->lines(), right.meObjectDef->lines());
    for (int i = 0; i < count; ++i)
        rows << QString(code(left.LineFormat(i))) + line(left, i) + u'|' + code(right.LineFormat(i)) +
                    line(right, i);
    return rows.join(u'\n');
}

// Handles events while the diff is pending, as blocking here would keep its result from reaching
// the panes. After 30 seconds it gives up and returns false, so a stuck diff fails the test
// instead of hanging it.
bool WaitForDiff(const TfrmTextDiff &first)
{
    QDeadlineTimer deadline(30000);
    while (DefinitionDiffPending(&first) && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !DefinitionDiffPending(&first);
}

// Each golden text is the dump after the diff. A line found on one side only faces a filler on the
// other, so equal lines stay at the same height; "b" against "B2" is a pair of changed lines
// without filler.
TEST_F(GuiCommonShell, DefinitionDiffAlignsAndColoursBothPanes)
{
    struct TCase {
        const char *name;
        const char *left;
        const char *right;
        bool caseSensitive;
        const char *golden;
    };
    // The row with different blanks is compared with case sensitivity on and still counts as
    // equal: blanks are ignored independently of case.
    const TCase cases[] = {
        {"added line", "a\nb", "a\nx\nb", false, " a| a\n.|+x\n b| b"},
        {"deleted line", "a\nx\nb", "a\nb", false, " a| a\n-x|.\n b| b"},
        {"changed line", "a\nb\nc", "a\nB2\nc", false, " a| a\n~b|~B2\n c| c"},
        {"block at the start", "x\ny\na", "a", false, "-x|.\n-y|.\n a| a"},
        {"block at the end", "a", "a\nx\ny", false, " a| a\n.|+x\n.|+y"},
        {"blanks only", "SELECT a,\tb", "SELECT  a, b", true, " SELECT a,\tb| SELECT  a, b"},
        {"case only, insensitive", "select a", "SELECT A", false, " select a| SELECT A"},
        {"case only, sensitive", "select a", "SELECT A", true, "~select a|~SELECT A"},
        {"CR LF kept", "a\r\nb", "a\r\nc\r\nb", false, " a| a\n.|+c\n b| b"},
    };
    // Needs to be on, since HighlightDefinitionDiff returns false and starts nothing when the
    // setting is off.
    AppSettings->SetHighlightDefinitions(true);
    for (const TCase &c : cases) {
        TfrmTextDiff left, right;
        left.SetText(QString::fromLatin1(c.left));
        right.SetText(QString::fromLatin1(c.right));
        ASSERT_TRUE(HighlightDefinitionDiff(&left, &right, c.caseSensitive)) << c.name;
        ASSERT_TRUE(WaitForDiff(left)) << c.name;
        EXPECT_EQ(Dump(left, right), QString::fromLatin1(c.golden)) << c.name;
        // Fillers must leave both panes with the same number of lines, or they could not scroll
        // together.
        EXPECT_EQ(left.meObjectDef->lines(), right.meObjectDef->lines()) << c.name;
        if (QByteArray(c.left).contains('\r')) {
            // Rewriting a pane must keep its line ends; the dump strips them, so this looks at the
            // whole text.
            EXPECT_TRUE(right.meObjectDef->WholeText().contains(QStringLiteral("c\r\nb"))) << c.name;
        }
    }
}

TEST_F(GuiCommonShell, DefinitionDiffOffOrOutdatedLeavesThePanes)
{
    TfrmTextDiff left, right;
    left.SetText(QStringLiteral("a\nb"));
    right.SetText(QStringLiteral("a\nx\nb"));
    AppSettings->SetHighlightDefinitions(false);
    EXPECT_FALSE(HighlightDefinitionDiff(&left, &right, false));
    // The raw texts without fillers or marks: the left pane has no third line, so its half of the
    // last row is blank.
    EXPECT_EQ(Dump(left, right), QStringLiteral(" a| a\n b| x\n | b"));

    // A text that changes while the diff runs is not overwritten.
    AppSettings->SetHighlightDefinitions(true);
    ASSERT_TRUE(HighlightDefinitionDiff(&left, &right, false));
    // Changed after the diff has started and before any event is handled, so the result that
    // arrives belongs to an old text and has to be dropped.
    right.SetText(QStringLiteral("other"));
    ASSERT_TRUE(WaitForDiff(left));
    EXPECT_EQ(Dump(left, right), QStringLiteral(" a| other\n b| "));

    // A later call replaces a running one; a pane destroyed meanwhile ends it.
    auto gone = std::make_unique<TfrmTextDiff>();
    ASSERT_TRUE(HighlightDefinitionDiff(&left, gone.get(), false));
    ASSERT_TRUE(HighlightDefinitionDiff(&left, &right, false));
    // This pane belonged to the replaced diff only. Its end must not disturb the one now running
    // for the left pane.
    gone.reset();
    ASSERT_TRUE(WaitForDiff(left));
    // The result of the second call: "a" and "other" form a changed pair, and "b" has no partner
    // on the right.
    EXPECT_EQ(Dump(left, right), QStringLiteral("~a|~other\n-b|."));
}

// The colour a pane draws behind the line, right of its text.
QColor DrawnLineColour(TfrmTextDiff &pane, int line)
{
    TSQLUniMemo *memo = pane.meObjectDef;
    // Scintilla is asked for the vertical position of the line's first character, so the sample is
    // right whatever the font height is.
    const long position = memo->positionFromLineIndex(line, 0);
    const int top = int(memo->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position));
    const int height = int(memo->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)line));
    const QImage image = memo->viewport()->grab().toImage();
    // Eight pixels from the right edge and at half the line height. This hits the background only
    // as long as the text is too short to reach it.
    return image.pixelColor(image.width() - 8, top + height / 2);
}

// The marked lines are drawn in the colours of the settings, with or
// without the global data module (whose copy of them the panes prefer).
TEST_F(GuiCommonShell, DefinitionDiffLinesAreDrawnInTheirSettingsColours)
{
    AppSettings->SetHighlightDefinitions(true);
    AppSettings->SetNonIdenticalLinesColor(kv::RGBColor(0, 200, 0));
    AppSettings->SetDeletedLinesColor(kv::RGBColor(220, 0, 0));
    AppSettings->SetAddedLinesColor(kv::RGBColor(0, 0, 220));
    AppSettings->SetAdditionalLinesColor(kv::RGBColor(120, 120, 120));
    const QColor white(255, 255, 255);
    const struct {
        int side;
        int line;
        QColor colour;
    } lines[] = {
        {0, 0, QColor(220, 0, 0)},   // x, only in the first text
        {1, 0, QColor(120, 120, 120)}, // its filler
        {0, 1, white},               // a
        {0, 2, QColor(0, 200, 0)},   // b against B2
        {1, 2, QColor(0, 200, 0)},
        {0, 4, QColor(120, 120, 120)}, // the filler of d
        {1, 4, QColor(0, 0, 220)},   // d, only in the second text
    };
    for (const bool withModule : {false, true}) {
        SCOPED_TRACE(withModule ? "with the global data module" : "without it");
        // Declared before the panes, so that the panes are destroyed first and never outlive the
        // module they read the colours from.
        std::unique_ptr<TdmGlobal> module;
        if (withModule)
            module = std::make_unique<TdmGlobal>();
        TfrmTextDiff left, right;
        for (TfrmTextDiff *pane : {&left, &right}) {
            // The panes need a size and have to be shown, because the colours are read from what
            // they draw.
            pane->resize(300, 200);
            pane->show();
        }
        left.SetText(QStringLiteral("x\na\nb\nc"));
        right.SetText(QStringLiteral("a\nB2\nc\nd"));
        ASSERT_TRUE(HighlightDefinitionDiff(&left, &right, false));
        ASSERT_TRUE(WaitForDiff(left));
        // Stops here if the alignment is off, as the line numbers of the table would then point to
        // the wrong lines.
        ASSERT_EQ(Dump(left, right), QStringLiteral("-x|.\n a| a\n~b|~B2\n c| c\n.|+d"));
        TfrmTextDiff *panes[2] = {&left, &right};
        for (const auto &l : lines)
            EXPECT_EQ(DrawnLineColour(*panes[l.side], l.line), l.colour)
                << "side " << l.side << " line " << l.line;
    }
}

// Works on plain string lists without panes or an event loop. Every hundredth of 20000 lines is
// missing from the second text, which makes 200 deleted lines and 200 fillers.
TEST(GuiCommonDefinitionDiff, LongTextsAlignWithoutTheWindow)
{
    QStringList first, second;
    for (int i = 0; i < 20000; ++i) {
        first << QStringLiteral("line %1").arg(i);
        if (i % 100 != 0)
            second << QStringLiteral("line %1").arg(i);
    }
    TDefinitionDiffLayout layout;
    ASSERT_TRUE(ComputeDefinitionDiff(first, second, false, layout));
    ASSERT_EQ(layout.Lines[0].size(), layout.Lines[1].size());
    // No longer than the first text: each missing line is matched with one filler, and no equal
    // line is reported as deleted and added.
    EXPECT_EQ(layout.Lines[0].size(), 20000);
    EXPECT_EQ(layout.Formats[0].count(QStringLiteral("DeletedLinesFormat")), 200);
    EXPECT_EQ(layout.Formats[1].count(QStringLiteral("AdditionalLinesFormat")), 200);

    // Set before the call, so the run has to stop early. It returns false and also clears the
    // layout that still held the earlier result.
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(ComputeDefinitionDiff(first, second, false, layout, &cancel));
    EXPECT_TRUE(layout.Lines[0].isEmpty());
}

class GuiCommonProject : public projectfakes::TProjectModelTest
{
};

// The kinds of objects that the executed scripts touched replace those the project had, and the
// project is marked as having run scripts.
TEST_F(GuiCommonProject, AssignExecutedObjectTypesHandsTheKindsToTheProject)
{
    auto db0 = NewMetaObject<TMSDatabase>();
    auto db1 = NewMetaObject<TMSDatabase>();
    TnewMsCompareOptions options;
    auto root = NewDatabaseItem<TMsDatabaseItem>(db0.get(), &options, db1.get());
    TMsScriptExecuter executer(root.get(), 0);
    executer.TouchedTypes.Add({otTableList, otViewList});
    // A kind the executer does not have, so a merge of the two sets would be told apart from a
    // replacement.
    Project->GetTouchedTypes().Add(otProcedureList);
    ASSERT_FALSE(Project->GetScriptsExecuted());
    AssignExecutedObjectTypes(executer, *Project);
    EXPECT_TRUE(Project->GetScriptsExecuted());
    EXPECT_EQ(Project->GetTouchedTypes(), executer.TouchedTypes);
    // A copy: later runs of the executer do not reach the project.
    executer.TouchedTypes.Clear();
    EXPECT_TRUE(Project->GetTouchedTypes().Contains(otViewList));
    EXPECT_FALSE(Project->GetTouchedTypes().Contains(otProcedureList));
}

} // namespace
