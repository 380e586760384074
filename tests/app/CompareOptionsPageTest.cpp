// The compare options page on SQL Server's options: the kind tree and its
// checks, the schema-to-schema tree, the script flags, the property list,
// the name filter and its mark, and what each edit reports.

#include "AppTestSupport.h"

#include "app/MsAddOptionsFrm.h"
#include "app/uCompareOptionsFrm.h"
#include "compare/MsDBKelvaneOptions.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

namespace
{

// The five kinds that depend on tables.
const QVector<TkvlObjectType> kTableParts = {otIndexList, otFieldList, otForeignKeyList, otCheckList,
                                              otTriggerList};

// Holds one page, one options object and a spy on the page's OnChange. Tests bind the options
// themselves, act on the tree, the lists or the filter controls, and compare three things: what
// the options hold, what the page shows and what was reported.
class CompareOptionsPage : public TShellTest
{
protected:
    // The page gets a fixed size, so tests that click or grab cells have room to work with. It is
    // not shown here; the tests that need a visible window show it themselves.
    void SetUp() override
    {
        TShellTest::SetUp();
        Page = std::make_unique<TCompareOptionsFrm>();
        Page->resize(900, 600);
        Changes = std::make_unique<QSignalSpy>(Page.get(), &TCompareOptionsFrm::OnChange);
    }
    void TearDown() override
    {
        Changes.reset();
        Page.reset();
        TShellTest::TearDown();
    }

    // Returns the live object inside Options. A change made through it bypasses the page, which
    // has to be bound or refreshed afterwards to show it.
    TkvlCompareOptionsCollection *Kind(TkvlObjectType type) const { return Options.GetOptionsByType(type); }
    // Column 0 holds the caption and the filter mark, column 1 the check box.
    QModelIndex Node(TkvlObjectType type, int column = 0) const
    {
        return Page->KindModel->IndexOfKind(type, column);
    }
    // Reads what the tree displays, which may differ from the kind's own Enabled: an enabled kind
    // below a disabled one shows an empty box.
    bool ShowsChecked(TkvlObjectType type) const
    {
        return Node(type, 1).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // What a click on the check box of the "Compare" column does.
    void ClickCheck(TkvlObjectType type, bool checked)
    {
        // Goes through the model as the view does, so the rules for dependent kinds and the report
        // run too. A failed assertion here ends only this helper, not the calling test.
        ASSERT_TRUE(Page->KindModel->setData(Node(type, 1), checked ? Qt::Checked : Qt::Unchecked,
                                             Qt::CheckStateRole));
    }
    void Focus(TkvlObjectType type)
    {
        // Checks that the page has really switched to the kind, because the edits that follow go
        // to the kind being shown.
        ASSERT_TRUE(Page->FocusKind(type));
        ASSERT_EQ(Page->ShownKind(), Kind(type));
    }
    // Collects the kinds at every depth of the tree. Being a set it would hide a kind listed
    // twice, but comparing its size with the number of kinds does reveal a missing one.
    QSet<int> ListedKinds() const
    {
        QSet<int> types;
        const QAbstractItemModel *model = Page->KindModel;
        // Held as a std::function because the lambda calls itself for the rows below each row.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                types.insert(index.data(TCompareKindModel::KindTypeRole).toInt());
                walk(index);
            }
        };
        walk(QModelIndex());
        return types;
    }
    // The last change reported: its sender and flag.
    void ExpectLastChange(QObject *sender, bool compareSettingsChanged) const
    {
        // last() needs at least one recorded signal, so an empty spy stops the helper here.
        ASSERT_FALSE(Changes->isEmpty());
        EXPECT_EQ(Changes->last().at(0).value<QObject *>(), sender);
        EXPECT_EQ(Changes->last().at(1).toBool(), compareSettingsChanged);
    }
    // Looks the tab up by its widget, so the order of the tabs does not matter. The caption ends
    // in an asterisk while the shown kind has a filter.
    QString FilterTabCaption() const { return Page->pcOpts->tabText(Page->pcOpts->indexOf(Page->tsFilterOpts)); }

    TnewMsCompareOptions Options;
    std::unique_ptr<TCompareOptionsFrm> Page;
    std::unique_ptr<QSignalSpy> Changes;
};

// Pixels of the mark's blue in the kind's caption cell.
int BluePixels(const TCompareOptionsFrm &page, const QModelIndex &index)
{
    // visualRect gives viewport coordinates, so the viewport is grabbed and not the tree itself,
    // whose header would shift the area.
    const QRect cell = page.tlDbObjects->visualRect(index);
    const QImage image = page.tlDbObjects->viewport()->grab(cell).toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only strong blue counts. Pure blue (0, 0, 255) passes; white fails on its red of 255
            // and black on its blue of 0.
            if (c.blue() >= 160 && c.red() <= 90 && c.green() <= 90)
                ++n;
        }
    return n;
}

} // namespace

TEST_F(CompareOptionsPage, ItsAdditionalOptionsComeFromTheFactoryAndReportAsPageEdits)
{
    // The page holds the frame as a general type. The cast gives null if the factory made some
    // other frame.
    auto *frame = qobject_cast<TMsAddOptionsFrame *>(Page->AddOptionsFrame);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(Page->paAddOptions->isAncestorOf(frame));

    Page->SetCompareOptions(&Options);
    // Binding loads the frame and reports nothing.
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_EQ(Changes->count(), 0);
    // Binding also selects the first kind, so the right-hand side shows something from the start.
    EXPECT_EQ(Page->ShownKind(), Options.GetItems(0));
    EXPECT_EQ(ListedKinds().size(), Options.GetCount());

    frame->cbAddComments->click();
    EXPECT_TRUE(Options.GetAddComments());
    ASSERT_EQ(Changes->count(), 1);
    // The sender is the inner frame and not the page, so a listener can tell where the edit was
    // made.
    ExpectLastChange(frame, true);
}

// The steps build on each other: each starts from the checks the previous one left, so their order
// matters.
TEST_F(CompareOptionsPage, KindChecksFollowTheKindsTheyDependOn)
{
    Page->SetCompareOptions(&Options);

    // Unchecking tables unchecks what depends on them.
    ClickCheck(otTableList, false);
    // The click switches off tables and five other kinds, but it is one edit and is reported once.
    ASSERT_EQ(Changes->count(), 1);
    ExpectLastChange(Page.get(), true);
    EXPECT_FALSE(Kind(otTableList)->Enabled);
    for (TkvlObjectType part : kTableParts) {
        SCOPED_TRACE(int(part));
        EXPECT_FALSE(Kind(part)->Enabled);
        EXPECT_FALSE(ShowsChecked(part));
    }
    EXPECT_TRUE(ShowsChecked(otViewList));

    // Checking one of them compares tables again, and only that part.
    ClickCheck(otFieldList, true);
    EXPECT_EQ(Changes->count(), 2);
    EXPECT_TRUE(Kind(otTableList)->Enabled);
    EXPECT_TRUE(ShowsChecked(otTableList));
    EXPECT_TRUE(ShowsChecked(otFieldList));
    // Switching a parent on again for the sake of one part must not bring its other parts back.
    EXPECT_FALSE(ShowsChecked(otIndexList));

    // Under a schema kind that is switched off nothing shows checked;
    // checking a kind two levels down switches it on again.
    ClickCheck(otSchemaList, false);
    EXPECT_FALSE(ShowsChecked(otFieldList));
    EXPECT_FALSE(ShowsChecked(otDefaultList));
    ClickCheck(otFieldList, true);
    // The column kind lies below tables, and tables below the schema kind, so the check has to
    // travel up both levels.
    EXPECT_TRUE(Kind(otSchemaList)->Enabled);
    EXPECT_TRUE(ShowsChecked(otFieldList));

    // A click on the box itself. Views went off with the schema kind.
    ASSERT_FALSE(ShowsChecked(otViewList));
    Page->show();
    // The cell's position is only reliable once the window has been laid out and shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Page.get()));
    // The style works out where the check box lies inside the cell. It needs the cell's rectangle
    // and the flag saying there is a check indicator, or it has no box to place.
    QStyleOptionViewItem cell;
    cell.initFrom(Page->tlDbObjects->viewport());
    cell.rect = Page->tlDbObjects->visualRect(Node(otViewList, 1));
    cell.features = QStyleOptionViewItem::HasCheckIndicator;
    const QPoint box =
        Page->tlDbObjects->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, Page->tlDbObjects)
            .center();
    QTest::mouseClick(Page->tlDbObjects->viewport(), Qt::LeftButton, {}, box);
    EXPECT_TRUE(Kind(otViewList)->Enabled);
    // Checking views makes their triggers show as checked too, and the second click on the same
    // point clears both.
    EXPECT_TRUE(ShowsChecked(otViewTriggerList));
    QTest::mouseClick(Page->tlDbObjects->viewport(), Qt::LeftButton, {}, box);
    EXPECT_FALSE(Kind(otViewList)->Enabled);
    EXPECT_FALSE(ShowsChecked(otViewTriggerList));

    // Select All and Unselect All of the tree.
    Page->actUnselectAllKinds->trigger();
    // Reads the options and not the tree, since below an unchecked parent a kind that was missed
    // would look unchecked anyway.
    for (int i = 0; i < Options.GetCount(); ++i)
        EXPECT_FALSE(Options.GetItems(i)->Enabled) << int(Options.GetItems(i)->ObjectType);
    EXPECT_FALSE(ShowsChecked(otDatabase));
    Page->actSelectAllKinds->trigger();
    EXPECT_EQ(Options.GetEnabledCount(), Options.GetCount());
    EXPECT_TRUE(ShowsChecked(otTriggerList));
    ExpectLastChange(Page.get(), true);
}

// The parent is switched off directly in the options, not by a click. The child's own Enabled
// therefore stays true, and only the display has to take the parent into account.
TEST_F(CompareOptionsPage, AKindUnderADisabledKindShowsAnEmptyBox)
{
    const struct {
        TkvlObjectType disabled;
        TkvlObjectType shown;
    } cases[] = {
        {otTableList, otFieldList},
        {otViewList, otViewTriggerList},
        {otSchemaList, otTableList},
        {otSchemaList, otFieldList}, // two levels down
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.shown));
        TnewMsCompareOptions options;
        options.GetOptionsByType(c.disabled)->Enabled = false;
        Page->SetCompareOptions(&options);
        EXPECT_TRUE(options.GetOptionsByType(c.shown)->Enabled);
        EXPECT_FALSE(Page->KindModel->IndexOfKind(c.shown, 1).data(Qt::CheckStateRole).toInt() == Qt::Checked);
        // The options live only for this round of the loop, so the page lets go of them before
        // they are destroyed.
        Page->SetCompareOptions(nullptr);
    }
    // Neither binding nor unbinding counts as an edit, so the count is still zero after all four
    // rounds.
    EXPECT_EQ(Changes->count(), 0);
}

TEST_F(CompareOptionsPage, SchemaToSchemaListsOnlyTheSchemaKindsAndSwitchesTheOthersOff)
{
    // The set of kinds below the schema kind, the schema kind itself first.
    QSet<int> schemaKinds{int(otSchemaList)};
    // Works out the expected set from the options' parent links, independently of the tree. For
    // columns the climb goes from tables to the schema kind and matches there; a kind whose climb
    // ends at otUnknown is left out.
    for (int i = 0; i < Options.GetCount(); ++i) {
        const TkvlCompareOptionsCollection *kind = Options.GetItems(i);
        for (TkvlObjectType parent = kind->ParentType; parent != otUnknown;
             parent = Options.GetOptionsByType(parent)->ParentType)
            if (parent == otSchemaList)
                schemaKinds.insert(int(kind->ObjectType));
    }
    // Confirms that the set has something on both sides, so the comparisons below cannot pass on
    // an empty or complete set.
    ASSERT_TRUE(schemaKinds.contains(int(otFieldList)));
    ASSERT_FALSE(schemaKinds.contains(int(otUserList)));

    Options.SetSourceSchema(QStringLiteral("sales"));
    Options.SetTargetSchema(QStringLiteral("dbo"));
    // Starts switched off to show that binding in this mode turns the schema kind on by itself.
    Kind(otSchemaList)->Enabled = false;
    Page->SetCompareOptions(&Options);
    EXPECT_EQ(ListedKinds(), schemaKinds);
    for (int i = 0; i < Options.GetCount(); ++i) {
        const TkvlCompareOptionsCollection *kind = Options.GetItems(i);
        SCOPED_TRACE(int(kind->ObjectType));
        // Three groups are expected to have a fixed state: the schema kind is on, while the top
        // kind and every kind outside the set are off. The kinds below the schema kind fall to the
        // other branch and keep their state.
        if (kind->ObjectType == otSchemaList || kind->ParentType == otUnknown ||
            !schemaKinds.contains(int(kind->ObjectType)))
            EXPECT_EQ(kind->Enabled, kind->ObjectType == otSchemaList);
        else
            EXPECT_TRUE(kind->Enabled); // left as it was
    }
    // Binding changed the Enabled flags of several kinds, yet that is part of loading and not a
    // user's edit.
    EXPECT_EQ(Changes->count(), 0);

    // Full comparison: the names go at once and every kind is listed again.
    auto *frame = qobject_cast<TMsAddOptionsFrame *>(Page->AddOptionsFrame);
    ASSERT_NE(frame, nullptr);
    frame->rbFullComparing->click();
    EXPECT_TRUE(Options.GetSourceSchema().isEmpty());
    EXPECT_TRUE(Options.GetTargetSchema().isEmpty());
    EXPECT_EQ(ListedKinds().size(), Options.GetCount());
    // Rebuilding the tree loses the old selection, so the first kind is shown again.
    EXPECT_EQ(Page->ShownKind(), Options.GetItems(0));
    ASSERT_EQ(Changes->count(), 1);
    ExpectLastChange(frame, true);

    // And back.
    frame->rbSchemaToSchema->click();
    EXPECT_TRUE(Options.Schema2Schema());
    // The edits still hold the names, so one click restores the mapping and the shorter tree with
    // it.
    EXPECT_EQ(ListedKinds(), schemaKinds);
    EXPECT_EQ(Changes->count(), 2);
}

TEST_F(CompareOptionsPage, AScriptFlagGoesToTheFocusedKindAndTheKindsBelowIt)
{
    Page->SetCompareOptions(&Options);
    Focus(otTableList);
    // The flag's value is also its row in the script list, which is why it can be passed to item()
    // directly.
    for (int flag : {sfCreate, sfAlter, sfDrop}) {
        SCOPED_TRACE(flag);
        Changes->clear();
        QListWidgetItem *item = Page->clbScripts->item(flag);
        // Setting a state the item already has would send no signal, so it must start checked.
        ASSERT_EQ(item->checkState(), Qt::Checked);
        item->setCheckState(Qt::Unchecked);
        ASSERT_EQ(Changes->count(), 1);
        // The second value is false here: script flags change what is scripted, not what is
        // compared.
        ExpectLastChange(Page.get(), false);
        EXPECT_FALSE(Kind(otTableList)->GetScriptFlag(flag));
        for (TkvlObjectType part : kTableParts)
            EXPECT_FALSE(Kind(part)->GetScriptFlag(flag)) << int(part);
        // The flag spreads downwards only. The parent kind and a neighbouring kind keep theirs.
        EXPECT_TRUE(Kind(otSchemaList)->GetScriptFlag(flag));
        EXPECT_TRUE(Kind(otViewList)->GetScriptFlag(flag));
    }
    // A part shows what it got.
    Focus(otCheckList);
    EXPECT_EQ(Page->clbScripts->item(sfAlter)->checkState(), Qt::Unchecked);
}

TEST_F(CompareOptionsPage, PropertyListAndItsActions)
{
    Page->SetCompareOptions(&Options);
    Focus(otProcedureList);
    TkvlCompareOptionsCollection *kind = Kind(otProcedureList);
    // Every option but the name, in the kind's order, the compare-only
    // ones marked.
    ASSERT_EQ(Page->clbProperties->count(), kind->Count() - 1);
    // Two counters run side by side: i covers all options, row only the listed ones. If the name
    // came first, option 1 would be found in row 0.
    for (int i = 0, row = 0; i < kind->Count(); ++i) {
        const TkvlCompareOption *option = kind->GetItems(i);
        if (option->PropertyId == 120)
            continue;
        const QListWidgetItem *item = Page->clbProperties->item(row++);
        EXPECT_EQ(item->data(TCompareOptionsFrm::PropertyIdRole).toInt(), option->PropertyId);
        EXPECT_EQ(item->text().endsWith(QStringLiteral(" (compare only)")), option->CompareOnly) << option->PropertyId;
    }
    // Two columns.
    Page->show();
    Page->FitControls();
    // The second item lies to the right of the first, so the list fills across before it goes
    // down.
    EXPECT_GT(Page->clbProperties->visualItemRect(Page->clbProperties->item(1)).left(),
              Page->clbProperties->visualItemRect(Page->clbProperties->item(0)).left());

    // Gives the stored states of the listed options in order, leaving out the name, so one
    // comparison covers them all.
    auto compared = [&] {
        QVector<bool> states;
        for (int i = 0; i < kind->Count(); ++i)
            if (kind->GetItems(i)->PropertyId != 120)
                states << kind->GetItems(i)->Compared;
        return states;
    };
    const int listed = kind->Count() - 1;
    const struct {
        const char *name;
        QAction *action;
        bool start; // every option starts so
        bool expected;
    } cases[] = {
        {"invert all checked", Page->actInvertProperties, true, false},
        {"invert all unchecked", Page->actInvertProperties, false, true},
        {"select all", Page->actSelectAllProperties, false, true},
        {"unselect all", Page->actUnselectAllProperties, true, false},
    };
    TkvlCompareOption *name = kind->FindOption(120);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < kind->Count(); ++i)
            kind->GetItems(i)->Compared = c.start;
        // The name gets the opposite of all the others. With a start of true it is false and has
        // to stay false after the inversion; an action that also reached the hidden name would
        // have made it true.
        name->Compared = !c.start;
        // The states were changed behind the page's back, so the list is refreshed before the
        // action works on it.
        Page->ShowKindOptions();
        Changes->clear();
        c.action->trigger();
        EXPECT_EQ(compared(), QVector<bool>(listed, c.expected));
        EXPECT_EQ(name->Compared, !c.start);
        // An action over the whole list is one edit, however many items it changes.
        ASSERT_EQ(Changes->count(), 1);
        ExpectLastChange(Page.get(), true);
    }

    // One item clicked.
    Changes->clear();
    // The last case left every listed item unchecked, so checking this one is a real change and
    // sends a signal.
    Page->clbProperties->item(2)->setCheckState(Qt::Checked);
    // The option is found by the id stored in the item and not by row, since the unlisted name
    // makes the two counts differ.
    EXPECT_TRUE(kind->FindOption(quint16(Page->clbProperties->item(2)->data(TCompareOptionsFrm::PropertyIdRole).toInt()))
                    ->Compared);
    EXPECT_EQ(Changes->count(), 1);
}

TEST_F(CompareOptionsPage, FilterTextIsStoredWhenCommitted)
{
    // Switched on so that the test can see a new filter take over this setting when its text is
    // first stored.
    Options.SetCaseSensitive(true);
    Page->SetCompareOptions(&Options);
    Page->show();
    Focus(otTableList);
    TkvlCompareOptionsCollection *tables = Kind(otTableList);
    ASSERT_EQ(FilterTabCaption(), "Filter Options");
    Page->pcOpts->setCurrentWidget(Page->tsFilterOpts);
    Page->teFilter->setFocus();

    QTest::keyClicks(Page->teFilter, QStringLiteral("Ord*"));
    // The tab's mark follows the text while it is typed, although the filter itself is still empty
    // at this point.
    EXPECT_EQ(FilterTabCaption(), "Filter Options*");
    // Four characters give four reports. Return then stores the text and adds the fifth.
    EXPECT_EQ(Changes->count(), 4);
    EXPECT_FALSE(tables->Filter.HasText());
    QTest::keyClick(Page->teFilter, Qt::Key_Return);
    EXPECT_EQ(tables->Filter.GetText(), "Ord*");
    EXPECT_TRUE(tables->Filter.GetFilterCaseSensitive()); // the comparison's own setting
    EXPECT_TRUE(Page->chCaseSense->isChecked());
    EXPECT_EQ(Changes->count(), 5);
    ExpectLastChange(Page.get(), true);
    EXPECT_TRUE(Page->KindModel->IndexOfKind(otTableList).data(TCompareKindModel::KindFilteredRole).toBool());

    // Text typed for one kind stays with it when another is focused.
    Page->teFilter->selectAll();
    QTest::keyClicks(Page->teFilter, QStringLiteral("Cust*"));
    // Moving to another kind commits the pending text. It has to be stored before the shown kind
    // changes, or it would end up in the views' filter.
    Page->tlDbObjects->setCurrentIndex(Node(otViewList));
    EXPECT_EQ(tables->Filter.GetText(), "Cust*");
    EXPECT_FALSE(Kind(otViewList)->Filter.HasText());
    EXPECT_EQ(Page->teFilter->text(), "");
    EXPECT_EQ(FilterTabCaption(), "Filter Options");

    // Emptied while typing: the mark on the tab goes.
    Focus(otTableList);
    EXPECT_EQ(FilterTabCaption(), "Filter Options*");
    Page->teFilter->setFocus();
    Page->teFilter->selectAll();
    // The whole text is selected, so one key press empties the field.
    QTest::keyClick(Page->teFilter, Qt::Key_Backspace);
    EXPECT_EQ(FilterTabCaption(), "Filter Options");
}

TEST_F(CompareOptionsPage, RegularExpressionAndCaseSensitiveBoxes)
{
    TkvlCompareOptionsCollection *views = Kind(otViewList);
    // Set before binding, so the boxes have to pick up both values from the filter.
    views->Filter.SetRegExp(true);
    views->Filter.SetFilterCaseSensitive(true);
    Page->SetCompareOptions(&Options);
    Focus(otViewList);
    EXPECT_TRUE(Page->chRegExp->isChecked());
    EXPECT_TRUE(Page->chCaseSense->isChecked());
    EXPECT_TRUE(Page->chCaseSense->isEnabled());

    Page->chCaseSense->click();
    EXPECT_FALSE(views->Filter.GetFilterCaseSensitive());
    EXPECT_EQ(Changes->count(), 1);
    // Sets the flag again, so the next step starts with something to clear.
    Page->chCaseSense->click();
    ASSERT_TRUE(views->Filter.GetFilterCaseSensitive());

    // Clearing the regular expression clears and stores case sensitivity.
    Changes->clear();
    Page->chRegExp->click();
    EXPECT_FALSE(views->Filter.GetRegExp());
    EXPECT_FALSE(views->Filter.GetFilterCaseSensitive());
    EXPECT_FALSE(Page->chCaseSense->isChecked());
    EXPECT_FALSE(Page->chCaseSense->isEnabled());
    // One click clears two settings and each may send its own report, so only a minimum is
    // required.
    EXPECT_GE(Changes->count(), 1);
    ExpectLastChange(Page.get(), true);

    // Even when the box showed it cleared while the filter had it set.
    views->Filter.SetRegExp(true);
    views->Filter.SetFilterCaseSensitive(true);
    Page->ShowKindOptions();
    {
        // Clears the box without its handler running, which leaves box and filter disagreeing.
        // When the regular expression is cleared next, the box does not change and sends nothing,
        // so the filter's flag has to be cleared directly.
        const QSignalBlocker block(Page->chCaseSense);
        Page->chCaseSense->setChecked(false);
    }
    Page->chRegExp->click();
    EXPECT_FALSE(views->Filter.GetFilterCaseSensitive());
}

TEST_F(CompareOptionsPage, ExclusionListIsStoredLineByLine)
{
    Page->SetCompareOptions(&Options);
    Focus(otProcedureList);
    TkvlCompareOptionsCollection *procedures = Kind(otProcedureList);
    // The input has five lines: a name, an empty one, one with only spaces, a second name and an
    // empty end. Only the two names are kept, without the carriage return.
    Page->mAlwaysExclude->setPlainText(QStringLiteral("usp_Old\r\n\n  \nsales.usp_Test\n"));
    EXPECT_EQ(procedures->ExcludedNames, QStringList({"usp_Old", "sales.usp_Test"}));
    // The exclusion list marks the tab by itself, without any filter text.
    EXPECT_EQ(FilterTabCaption(), "Filter Options*");
    ExpectLastChange(Page.get(), true);
    Page->mAlwaysExclude->clear();
    EXPECT_TRUE(procedures->ExcludedNames.isEmpty());
    EXPECT_EQ(FilterTabCaption(), "Filter Options");
}

TEST_F(CompareOptionsPage, ClearFilterEmptiesTheFilterAndReportsTheEdit)
{
    TkvlCompareOptionsCollection *tables = Kind(otTableList);
    // Filled before binding, so loading the page reports nothing and the later count belongs to
    // the clearing alone.
    tables->Filter.SetText(QStringLiteral("Ord*"));
    tables->ExcludedNames = QStringList{"Orders"};
    Page->SetCompareOptions(&Options);
    Focus(otTableList);
    ASSERT_EQ(Page->teFilter->text(), "Ord*");

    Page->actClearFilter->trigger();
    EXPECT_FALSE(tables->Filter.HasText());
    EXPECT_TRUE(tables->ExcludedNames.isEmpty());
    EXPECT_TRUE(Page->teFilter->text().isEmpty());
    EXPECT_TRUE(Page->mAlwaysExclude->toPlainText().isEmpty());
    EXPECT_FALSE(Node(otTableList).data(TCompareKindModel::KindFilteredRole).toBool());
    EXPECT_EQ(FilterTabCaption(), "Filter Options");
    // Clearing changes the text, the list and both editors, but is reported as one edit.
    ASSERT_EQ(Changes->count(), 1);
    ExpectLastChange(Page.get(), true);

    // Nothing to clear, nothing to report.
    Page->actClearFilter->trigger();
    // The count stays at 1 because clearing an empty filter changes nothing.
    EXPECT_EQ(Changes->count(), 1);
}

TEST_F(CompareOptionsPage, FilteredKindsCarryTheMark)
{
    // Covers all four combinations of filter text and exclusion list; either one alone is enough
    // for the mark.
    const struct {
        const char *name;
        const char *text;
        QStringList excluded;
        bool filtered;
    } cases[] = {
        {"nothing", "", {}, false},
        {"filter text", "Ord*", {}, true},
        {"exclusion list only", "", {"Orders"}, true},
        {"both", "Ord*", {"Orders"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TnewMsCompareOptions options;
        options.GetOptionsByType(otTableList)->Filter.SetText(QString::fromLatin1(c.text));
        options.GetOptionsByType(otTableList)->ExcludedNames = c.excluded;
        Page->SetCompareOptions(&options);
        EXPECT_EQ(Node(otTableList).data(TCompareKindModel::KindFilteredRole).toBool(), c.filtered);
        EXPECT_FALSE(Node(otViewList).data(TCompareKindModel::KindFilteredRole).toBool());
        // Unbinds the page from options that are destroyed at the end of this round.
        Page->SetCompareOptions(nullptr);
    }

    // The mark is drawn in blue after the caption, and goes with the filter.
    Page->SetCompareOptions(&Options);
    Page->show();
    Focus(otTableList);
    // Measured without a filter, so any blue the focused row has of its own is known and can be
    // set off against the later counts.
    const int plain = BluePixels(*Page, Node(otTableList));
    Page->mAlwaysExclude->setPlainText(QStringLiteral("Orders"));
    const int marked = BluePixels(*Page, Node(otTableList));
    // The margin of ten pixels keeps small drawing differences from passing as a mark.
    EXPECT_GT(marked, plain + 10);
    EXPECT_EQ(BluePixels(*Page, Node(otViewList)), 0);
    Page->actClearFilter->trigger();
    // The count has to return to exactly the first value, so nothing of the mark is left behind.
    EXPECT_EQ(BluePixels(*Page, Node(otTableList)), plain);
}
