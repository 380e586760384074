// The result tree over one comparison of the road's pair of SQL Server 2012
// databases through the ODBC driver and the fixture server: the tree of each
// grouping setting against its golden dump, the pending kinds that fill when
// opened, the check an object keeps on every node, the schema branch and
// the cell looks of the drawing rules, the project view's panes, layouts
// and the quick report.

#include "AppTestSupport.h"
#include "compare/RoadTestSupport.h"

#include "app/CompareProjectModel.h"
#include "app/ProjectViewF.h"
#include "app/SummaryInfoF.h"
#include "app/uBaseTree.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "gui/GuiColors.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiffView.h"
#include "gui/vtDialogs.h"

#include <QApplication>
#include <QAction>
#include <QDir>
#include <QImage>
#include <QMap>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionViewItem>
#include <QCheckBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace
{

// Each test works on one fresh comparison: SetUp starts the fixture server, compares the two
// databases and keeps the result in m_root, and Build turns that result into the tree of m_model.
// The helpers then find nodes by their Source text, and the tests read or change them directly.
// The nodes lead back to the compared items through their Info, so the root has to outlive the
// tree, and the databases are closed last. Provider list and image table are settings of the whole
// process, which TearDown puts back.
class ResultTreeWire : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        m_savedImages = DifferenceImageTable;
        DifferenceImageTable = {750, 749, 748, 751};
        // The server has to run before the comparison below, which connects to its port.
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        // Fills both entries of m_db, which TearDown closes, and hands over the root, which the
        // fixture owns from here on.
        m_root = road::CompareRoadPair(m_server.Port(), m_db, m_options);
    }
    void TearDown() override
    {
        // The order matters: first the tree, whose nodes reach into the root, then the root, then
        // the databases it was compared from.
        m_model.ClearTree();
        m_root.reset();
        for (auto &db : m_db) {
            // The connection is closed while the fixture server still exists; the server is a
            // member and goes only after TearDown.
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
        DifferenceImageTable = m_savedImages;
        TShellTest::TearDown();
    }
    // `level1` puts the state groups at the top, `all` adds "All objects" after them, and with
    // `identical` false the identical objects are left out. A test may call this again on the same
    // model; the new tree replaces the earlier one.
    void Build(bool level1, bool level2, bool all, bool identical)
    {
        m_model.BuildResultTree(m_root.get(), level1, level2, all, identical, &m_options);
    }
    // The first node below `parent` (any depth) whose Source text is `text`.
    TResultNode *Find(TResultNode *parent, const QString &text) const
    {
        // The walk goes depth first: a child is compared before its own subtree, and that subtree
        // before the next sibling. An object that stands under several groups is therefore found
        // in the first of them. Kinds that are still pending are not opened, so their objects are
        // not found.
        for (auto &child : parent->Children) {
            if (child->SourceText == text)
                return child.get();
            if (TResultNode *found = Find(child.get(), text))
                return found;
        }
        return nullptr;
    }
    // Needs a built tree, since front() of an empty list is undefined.
    TResultNode *Top() const { return m_model.TopNodes().front().get(); }
    // Looks one level down only and gives null when no child has the text. `node` itself must not
    // be null, so a nested call relies on the inner one having found its node.
    TResultNode *Child(TResultNode *node, const QString &text) const
    {
        for (auto &child : node->Children) {
            if (child->SourceText == text)
                return child.get();
        }
        return nullptr;
    }

    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    // The fixture text is read while the test object is constructed; SetUp only starts the server.
    kv::FixtureServer m_server{kv::FixtureModel::FromText(road::ReadText(QStringLiteral("road-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    // Declared after the databases and before the model, so even plain destruction takes the tree
    // first, then the root, then the databases, the same order as in TearDown.
    std::unique_ptr<TMsDatabaseItem> m_root;
    TResultTreeModel m_model;
    std::array<int, 4> m_savedImages{};
};

} // namespace

// Every case rebuilds the same model, so a node left over from the case before would show up as a
// difference in the next dump.
TEST_F(ResultTreeWire, GroupingSettingsGiveTheGoldenTrees)
{
    // The flags stand in the order of Build's parameters. The last case differs from the first
    // only in `identical`, so the two golden files differ only by what the identical objects add.
    struct TCase {
        bool level1, level2, all, identical;
        const char *golden;
    } cases[] = {
        {true, false, true, false, "tree-groups-all.txt"},
        {false, true, false, false, "tree-kinds-groups.txt"},
        {false, false, false, false, "tree-kinds.txt"},
        {true, false, true, true, "tree-groups-identical.txt"},
    };
    for (const TCase &c : cases) {
        // Names the golden file in a failure message, since all cases share the same checking
        // line.
        SCOPED_TRACE(c.golden);
        Build(c.level1, c.level2, c.all, c.identical);
        road::ExpectGolden(m_model.DumpTree(), QString::fromLatin1(c.golden));
    }
}

TEST_F(ResultTreeWire, DifferenceGroupsWithAllObjectsLast)
{
    Build(true, false, true, false);
    QStringList groups;
    for (auto &child : Top()->Children) {
        // The top node has children besides the state groups, such as "(Schemas)", so only group
        // nodes are collected before the exact comparison of names and order.
        if (child->Info && child->Info->NodeKind == nkGroup)
            groups << child->SourceText;
    }
    EXPECT_EQ(groups, QStringList({"Different", "Only source", "Only target", "All objects"}));
    // A source-only object shows "Missed" on the side it lacks.
    TResultNode *onlySource = Child(Top(), QStringLiteral("Only source"));
    ASSERT_NE(onlySource, nullptr);
    // Without this flag the loops would pass silently on a group that holds no object at all.
    bool sawObject = false;
    for (auto &kind : onlySource->Children) {
        for (auto &object : kind->Children) {
            if (object->Info && object->Info->IsObjectNode()) {
                EXPECT_EQ(object->TargetText, "Missed") << object->SourceText.toStdString();
                sawObject = true;
            }
        }
    }
    EXPECT_TRUE(sawObject);
    // A target-only object shows "Missed" in Source.
    TResultNode *onlyTarget = Child(Top(), QStringLiteral("Only target"));
    ASSERT_NE(onlyTarget, nullptr);
    TResultNode *tables = Child(onlyTarget, QStringLiteral("Tables"));
    ASSERT_NE(tables, nullptr);
    // The next lines read the first child, so an empty list has to end the test here.
    ASSERT_FALSE(tables->Children.empty());
    EXPECT_EQ(tables->Children[0]->SourceText, "Missed");
    // Together with the line above this shows that only the missing side is replaced, not both.
    EXPECT_NE(tables->Children[0]->TargetText, "Missed");
}

TEST_F(ResultTreeWire, StateGroupWithoutObjectsStaysEmpty)
{
    // The road's pair has objects in every state: reclassify the target-only
    // ones as different, so that "Only target" counts none.
    for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
        // Items and counters are changed together, because the comparison is not analysed again
        // and nothing else would bring them into line.
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j) {
            if (collection->GetItems(j)->State == csTargetOnly)
                collection->GetItems(j)->State = csDifferent;
        }
        // With 3 different and 2 target-only objects the collection ends at 5 and 0, so its total
        // stays the same.
        collection->DifferentCount += collection->TargetOnlyCount;
        collection->TargetOnlyCount = 0;
    }
    // The tree is built only after the states have changed, so the group is already empty when its
    // nodes are made.
    Build(true, false, true, false);
    TResultNode *onlyTarget = Child(Top(), QStringLiteral("Only target"));
    ASSERT_NE(onlyTarget, nullptr);
    // The group itself stays in the tree with a zero count; only its kinds are left out.
    EXPECT_TRUE(onlyTarget->Children.empty());
    EXPECT_EQ(onlyTarget->Info->Suffix, "(0)");
}

// The tree loads kinds under "All objects" late. This test follows one view that is unchecked
// before its second copy exists and checks that the copy takes over that state.
TEST_F(ResultTreeWire, PendingKindUnderAllObjectsFillsWhenOpenedWithTheTwinsCheck)
{
    Build(true, false, true, false);
    TResultNode *all = Child(Top(), QStringLiteral("All objects"));
    ASSERT_NE(all, nullptr);
    TResultNode *views = Child(all, QStringLiteral("Views"));
    ASSERT_NE(views, nullptr);
    // A pending kind holds exactly one placeholder child, which is what lets it be opened before
    // its objects are loaded.
    ASSERT_EQ(views->Children.size(), 1u);
    EXPECT_EQ(views->Children[0]->SourceText, "Fetching...");
    EXPECT_EQ(views->Info->LoadState, tlsPending);

    // Uncheck a view under "Different"; its later copy comes in unchecked.
    TResultNode *different = Child(Top(), QStringLiteral("Different"));
    TResultNode *differentViews = Child(different, QStringLiteral("Views"));
    ASSERT_NE(differentViews, nullptr);
    // The kinds under "Different" are filled by the build itself, so an object is there to take
    // without opening anything.
    ASSERT_FALSE(differentViews->Children.empty());
    TResultNode *unchecked = differentViews->Children[0].get();
    ASSERT_TRUE(unchecked->Info && unchecked->Info->IsObjectNode());
    // Unchecking clears every node of the object (as the script lists do).
    for (TResultNode *node : m_model.NodesOfObject(unchecked->Info->GetItem()))
        m_model.setData(m_model.IndexOf(node, clmnChecked), Qt::Unchecked, Qt::CheckStateRole);

    int expanded = 0;
    // The lambda counts into a local variable, so the signal must not be sent once the test body
    // has ended.
    QObject::connect(&m_model, &TResultTreeModel::ExpandRequested, [&](const QModelIndex &) { ++expanded; });
    // Replaces the placeholder by the real objects and asks the view once to expand the kind.
    m_model.FillPendingNode(views);
    EXPECT_EQ(expanded, 1);
    EXPECT_TRUE(views->Info->IsLoaded());
    // Under "Different" by kind and in its "All objects", then the new copy.
    const QList<TResultNode *> nodes = m_model.NodesOfObject(unchecked->Info->GetItem());
    // The unchecked view had two nodes before the kind was filled; the third is the copy just
    // made. The check also guards last() below against an empty list.
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes.last()->Parent, views);
    for (TResultNode *node : nodes)
        EXPECT_FALSE(node->Checked) << node->SourceText.toStdString();
    int checked = 0, objects = 0;
    // Every child has to be an object now, which also shows that the placeholder is gone.
    for (auto &child : views->Children) {
        ASSERT_TRUE(child->Info && child->Info->IsObjectNode());
        ++objects;
        checked += child->Checked;
    }
    // Build was told to leave identical objects out, so they are taken off the total: 10 views
    // with 4 identical ones give 6 rows.
    EXPECT_EQ(objects, views->Info->GetCollection()->GetTotalCount() -
                           views->Info->GetCollection()->GetStateCount(csIdentical));
    // Only the one object unchecked above may come in unchecked; all others start checked, so 6
    // rows give 5 checks.
    EXPECT_EQ(checked, objects - 1);
    // A second opening adds nothing.
    const size_t count = views->Children.size();
    // The kind is loaded by now, so this call has to leave its children alone rather than append
    // them again.
    m_model.FillPendingNode(views);
    EXPECT_EQ(views->Children.size(), count);
}

// A kind is left pending only when it was compared and has items. Any other kind counts as loaded
// from the start and has no child, so it never shows a placeholder that leads to nothing.
TEST_F(ResultTreeWire, DisabledOrEmptyKindGetsNoPlaceholder)
{
    Build(true, false, true, false);
    TResultNode *all = Child(Top(), QStringLiteral("All objects"));
    ASSERT_NE(all, nullptr);
    int checkedKinds = 0;
    for (auto &child : all->Children) {
        TkvlCompareItemsCollection *collection = child->Info->GetCollection();
        const bool enabled = road::ComparedKinds().Contains(collection->ObjectType);
        SCOPED_TRACE(child->SourceText.toStdString());
        // Both conditions are needed: a compared kind without items has nothing to fetch either.
        if (enabled && collection->Count() > 0) {
            EXPECT_EQ(child->Info->LoadState, tlsPending);
            continue;
        }
        // Counts the kinds that reach the checks below; if every kind were pending, the test would
        // prove nothing and the last line would fail.
        ++checkedKinds;
        EXPECT_TRUE(child->Info->IsLoaded());
        EXPECT_TRUE(child->Children.empty());
        // Filling a kind that is already loaded must be harmless, even when it is empty.
        m_model.FillPendingNode(child.get());
        EXPECT_TRUE(child->Children.empty());
    }
    EXPECT_GT(checkedKinds, 0);
}

// Walks schema, kind and object, and checks that each object belongs to the schema node above it
// and that its texts leave the schema out.
TEST_F(ResultTreeWire, SchemaBranchListsOnlyItsSchemaWithoutIt)
{
    Build(false, false, false, false);
    TResultNode *schemas = Child(Top(), QStringLiteral("(Schemas)"));
    ASSERT_NE(schemas, nullptr);
    ASSERT_FALSE(schemas->Children.empty());
    bool sawObject = false;
    for (auto &schemaNode : schemas->Children) {
        ASSERT_TRUE(schemaNode->Info->IsSchemaNode());
        for (auto &kind : schemaNode->Children) {
            // The kind may still be pending, in which case its objects are not there yet. Filling
            // it changes the children of the kind, not the list of the schema node that this loop
            // runs over.
            m_model.FillPendingNode(kind.get());
            for (auto &object : kind->Children) {
                if (!object->Info || !object->Info->IsObjectNode())
                    continue;
                sawObject = true;
                EXPECT_EQ(object->Info->GetItem()->GetObjectSchema(), schemaNode->SourceText);
                // Under schema "dbo" a view reads "vTotals" and not "dbo.vTotals". The "Missed"
                // text of a one-sided object has no dot either, so both sides can be checked
                // alike.
                for (const QString &text : {object->SourceText, object->TargetText})
                    EXPECT_FALSE(text.contains(QLatin1Char('.'))) << text.toStdString();
            }
        }
    }
    EXPECT_TRUE(sawObject);
}

// Checks the look calculated for single cells first, then runs the drawing code that uses it. The
// look is worked out at the time of the call, so a node gives another result after it has been
// filled.
TEST_F(ResultTreeWire, CellLooksFollowTheStateColours)
{
    // This fixture does not create the global settings, so the test makes its own before the first
    // look is asked for and removes them at its end.
    AppSettings = new TAppSettings();
    AppSettings->SetNotEqualObjectsColor(clRed);
    AppSettings->SetNewObjectsInEtalonColor(clBlue);
    AppSettings->SetNewObjectsInTargetColor(clGreen);
    Build(true, false, true, false);
    TResultNode *onlySource = Child(Top(), QStringLiteral("Only source"));
    TResultNode *object = nullptr;
    // Takes the first object of the first kind that has one, as the kind nodes have a different
    // look.
    for (auto &kind : onlySource->Children) {
        if (!kind->Children.empty()) {
            object = kind->Children[0].get();
            break;
        }
    }
    ASSERT_NE(object, nullptr);
    const TResultCellLook source = ResultCellLook(m_model.IndexOf(object, clmnSource), false, false, false);
    const TResultCellLook target = ResultCellLook(m_model.IndexOf(object, clmnTarget), false, false, false);
    EXPECT_EQ(source.TextColor, QColor(Qt::blue));
    // The missing side takes the disabled text colour of the palette and not the colour of the
    // state.
    EXPECT_EQ(target.TextColor, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(target.Suffix.isEmpty());
    // The print variant keeps the state colour on the focused row.
    EXPECT_EQ(ResultCellLook(m_model.IndexOf(object, clmnSource), true, true, true).TextColor, QColor(Qt::blue));
    // The same flags without the print variant: on the focused row the state colour gives way.
    EXPECT_NE(ResultCellLook(m_model.IndexOf(object, clmnSource), true, true, false).TextColor, QColor(Qt::blue));
    // A loaded kind node is bold, a pending one regular; its summary runs on.
    TResultNode *all = Child(Top(), QStringLiteral("All objects"));
    TResultNode *views = Child(all, QStringLiteral("Views"));
    // Has to be read before the kind is filled, because the weight of the text follows the load
    // state.
    EXPECT_FALSE(ResultCellLook(m_model.IndexOf(views, clmnSource), false, false, false).Bold);
    m_model.FillPendingNode(views);
    const TResultCellLook kind = ResultCellLook(m_model.IndexOf(views, clmnSource), false, false, false);
    EXPECT_TRUE(kind.Bold);
    EXPECT_TRUE(kind.Suffix.startsWith(QLatin1String("total: ")));
    // The summary belongs to the Source cell, but the Target cell carries the same text and is
    // marked to draw it, so that it can continue across the column border.
    const TResultCellLook kindTarget = ResultCellLook(m_model.IndexOf(views, clmnTarget), false, false, false);
    EXPECT_TRUE(kindTarget.Custom && kindTarget.DrawSuffix);
    EXPECT_EQ(kindTarget.Suffix, kind.Suffix);

    // The delegate and the print variant draw without a fault.
    QTreeView view;
    view.setModel(&m_model);
    // setItemDelegate does not take ownership; the view deletes the delegate because it is its
    // parent.
    view.setItemDelegate(new TResultTreeDelegate(&view));
    view.resize(600, 400);
    view.expandAll();
    QImage image(600, 400, QImage::Format_ARGB32);
    view.render(&image);
    QPainter painter(&image);
    DrawResultCell(&painter, QRect(0, 0, 200, 20), m_model.IndexOf(views, clmnSource), view.font());
    painter.end();
    delete AppSettings;
    // The pointer is global, so it must not go on pointing to the deleted object for the next
    // test.
    AppSettings = nullptr;
}

namespace
{

// Runs the summary of the root; `inspect` sees the shown dialog, which is
// then closed with OK (with its box ticked when `tick`).
bool RunSummary(const TkvlDatabaseItem *root, bool tick, const std::function<void(TfmSummary *)> &inspect)
{
    bool shown = false;
    // ShowSummaryInfo returns only when its dialog is closed, so the check is queued beforehand
    // and runs inside the dialog's own event loop. The references stay valid, as the function is
    // still waiting at that point.
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TfmSummary *>(QApplication::activeModalWidget());
        // If no summary is up, nothing is clicked and `shown` stays false, which the check after
        // the call reports.
        if (!form)
            return;
        shown = true;
        // A failed ASSERT in `inspect` leaves only that function, so the dialog is still closed
        // below and the test does not hang.
        inspect(form);
        form->cbDontShow->setChecked(tick);
        form->buOK->click();
    });
    // Starts as the opposite of the expected answer, so a result equal to `tick` can only have
    // been written by the dialog.
    bool dontShow = !tick;
    ShowSummaryInfo(dontShow, root);
    EXPECT_TRUE(shown);
    return dontShow;
}

// Gives one "name = value" text per child row, so a whole category can be compared at once,
// including its order.
QStringList SummaryRows(const QTreeWidgetItem *category)
{
    QStringList rows;
    for (int i = 0; i < category->childCount(); ++i)
        rows << category->child(i)->text(0) + QStringLiteral(" = ") + category->child(i)->text(1);
    return rows;
}

} // namespace

// The expected numbers are read from the root and not written down, so the test checks that the
// dialog shows the right counter in the right row and does not depend on the fixture's contents.
TEST_F(ResultTreeWire, SummaryShowsTheCountsAndOneRowPerKind)
{
    const bool dontShow = RunSummary(m_root.get(), true, [&](TfmSummary *form) {
        EXPECT_EQ(form->windowTitle(), "Summary Info");
        EXPECT_EQ(form->cbDontShow->text(), "Do not show summary ");
        // The rows are fetched by position below, and a missing one would come back as null.
        ASSERT_EQ(form->tlProperties->topLevelItemCount(), 2);
        const QTreeWidgetItem *general = form->tlProperties->topLevelItem(0);
        EXPECT_EQ(general->text(0), "General information:");
        EXPECT_TRUE(general->isExpanded());
        EXPECT_EQ(SummaryRows(general),
                  QStringList({QStringLiteral("Total count = %1").arg(m_root->GetObjectCount()),
                               QStringLiteral("Different count = %1").arg(m_root->GetDifferentCount()),
                               QStringLiteral("Unique source = %1").arg(m_root->GetSourceOnlyCount()),
                               QStringLiteral("Unique target = %1").arg(m_root->GetTargetOnlyCount()),
                               QStringLiteral("Identical count = %1").arg(m_root->GetIdenticalCount())}));
        const QTreeWidgetItem *byType = form->tlProperties->topLevelItem(1);
        EXPECT_EQ(byType->text(0), "Information by object types:");
        // Every collection has a row, even an empty one, and the rows keep the order of the
        // collections. That is why one index serves both in the loop.
        ASSERT_EQ(byType->childCount(), m_root->Collections->GetCount());
        for (int i = 0; i < byType->childCount(); ++i) {
            const TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
            EXPECT_EQ(byType->child(i)->text(0), collection->GetCaption());
            EXPECT_EQ(byType->child(i)->text(1), collection->GetSummaryText());
            // A kind without objects has an empty value.
            if (collection->GetTotalCount() == 0)
                EXPECT_TRUE(byType->child(i)->text(1).isEmpty());
        }
    });
    EXPECT_TRUE(dontShow);
    // The second run leaves the box unticked and must overwrite the true that RunSummary starts
    // with.
    EXPECT_FALSE(RunSummary(m_root.get(), false, [](TfmSummary *) {}));
}

// Switches every kind off after the comparison and analyses again, so the same dialog has to cope
// with a result that counts nothing.
TEST_F(ResultTreeWire, SummaryWithoutEnabledKindsShowsZeros)
{
    for (int i = 0; i < m_options.GetCount(); ++i)
        m_options.GetItems(i)->SetEnabled(false);
    // The counts shown come from the root, which keeps the ones from SetUp until it is analysed
    // again.
    m_root->Analyze(nullptr);
    RunSummary(m_root.get(), false, [&](TfmSummary *form) {
        const QTreeWidgetItem *general = form->tlProperties->topLevelItem(0);
        for (int i = 0; i < general->childCount(); ++i)
            EXPECT_EQ(general->child(i)->text(1), "0") << general->child(i)->text(0).toStdString();
        const QTreeWidgetItem *byType = form->tlProperties->topLevelItem(1);
        for (int i = 0; i < byType->childCount(); ++i)
            EXPECT_TRUE(byType->child(i)->text(1).isEmpty()) << byType->child(i)->text(0).toStdString();
    });
}

namespace
{

// The information pane: its caption, then one line per row (Name | Source |
// Target), a differing row's name marked with "*".
QString InfoPaneDump(const TfmProjectView &view)
{
    QStringList lines{view.dpInformation->windowTitle()};
    // The Target column is left out of the dump when the pane hides it, so the golden text also
    // records whether the pane showed one side or two.
    const bool target = !view.tlProperties->isColumnHidden(2);
    for (int i = 0; i < view.tlProperties->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = view.tlProperties->topLevelItem(i);
        // The pane marks a difference only by its red text, so the colour is turned into a
        // character that a text file can hold.
        QString line = (row->foreground(0).color() == QColor(Qt::red) ? QStringLiteral("*") : QString()) +
                       row->text(0) + QStringLiteral(" | ") + row->text(1);
        if (target)
            line += QStringLiteral(" | ") + row->text(2);
        // Keeps every row on one line: a value of "a", CR, LF, "b" is written as a\nb with a
        // visible backslash. Callers split the dump at line breaks and count them, which a raw
        // break would upset.
        lines << line.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QString());
    }
    return lines.join(QLatin1Char('\n'));
}

// Waits up to ten seconds for the marking of the changed lines to finish. Events are processed
// meanwhile, since a plain sleep would keep the event loop from moving on. A false result means
// that the time ran out.
bool WaitForDefinitionDiff(const TfrmTextDiff *first)
{
    QElapsedTimer timer;
    timer.start();
    while (DefinitionDiffPending(first) && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asks once more instead of looking at the timer, so a result that arrives in the last round
    // still counts.
    return !DefinitionDiffPending(first);
}

// Adds global settings and a shown MDI area to the comparison, so that whole project views can be
// driven through their actions. Settings are made before any view, and views are filled from
// m_root with NewView. On the way down the views go first, then the settings, then the base
// fixture with the root, because a living view uses both.
class ProjectViewWire : public ResultTreeWire
{
protected:
    void SetUp() override
    {
        ResultTreeWire::SetUp();
        AppSettings = new TAppSettings();
        // These four settings give the same grouping as Build(true, false, true, false); hiding
        // identical objects is the reverse of Build's last flag. The paths given to NodeByPath
        // depend on it.
        AppSettings->SetShowGroupsLevel1(true);
        AppSettings->SetShowGroupsLevel2(false);
        AppSettings->SetShowAllNode(true);
        AppSettings->SetHideIdentical(true);
        // The set is read, changed in one flag and written back, which leaves the other
        // confirmations as they were.
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encSummary, false);
        AppSettings->SetConfirmations(confirmations);
        m_area.resize(1200, 900);
        // A widget is visible only when its parents are, so the area has to be shown for the
        // visibility checks to mean anything.
        m_area.show();
    }
    void TearDown() override
    {
        m_area.closeAllSubWindows();
        // Closed sub-windows are deleted later, through posted events. No event loop runs here, so
        // those events are delivered by hand; otherwise the views would still exist when the
        // settings and the root are gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete AppSettings;
        AppSettings = nullptr;
        ResultTreeWire::TearDown();
    }
    // The area's frame takes the view over, so callers must not delete it. Without a project the
    // view is filled straight from the fixture's root, which it does not own.
    TfmProjectView *NewView()
    {
        auto *view = new TfmProjectView(nullptr);
        m_area.addSubWindow(view)->resize(1000, 700);
        view->show();
        view->FillFromRoot(m_root.get(), &m_options);
        return view;
    }
    // Follows the Source texts down from the first top node, one level per entry, and gives null
    // at the first step that has no match. An empty path gives the top node itself. Objects of a
    // pending kind are not found until the kind is filled.
    static TResultNode *NodeByPath(TfmProjectView *view, const QStringList &path)
    {
        TResultNode *node = view->TreeModel->TopNodes().front().get();
        for (const QString &text : path) {
            TResultNode *next = nullptr;
            for (auto &child : node->Children) {
                if (child->SourceText == text) {
                    next = child.get();
                    break;
                }
            }
            if (!next)
                return nullptr;
            node = next;
        }
        return node;
    }
    // Each dock's name, visibility and geometry.
    static QStringList DockGeometry(TfmProjectView *view)
    {
        QStringList docks;
        for (QDockWidget *dock : view->DockHost->findChildren<QDockWidget *>()) {
            // The position is relative to the dock host, so two views at different places in the
            // area can still give equal lists.
            const QRect r = dock->geometry();
            docks << QStringLiteral("%1 %2 %3,%4 %5x%6")
                         .arg(dock->objectName(), dock->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"))
                         .arg(r.x())
                         .arg(r.y())
                         .arg(r.width())
                         .arg(r.height());
        }
        return docks;
    }
    // Each dock's name, visibility and horizontal place.
    static QStringList DockColumns(TfmProjectView *view)
    {
        // Leaves out the vertical place and the height, so two views can be compared by columns
        // even if their rows are split differently.
        QStringList docks;
        for (QDockWidget *dock : view->DockHost->findChildren<QDockWidget *>())
            docks << QStringLiteral("%1 %2 %3 %4")
                         .arg(dock->objectName(), dock->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"))
                         .arg(dock->x())
                         .arg(dock->width());
        return docks;
    }
    // Goes through the tree widget and not around it, so the view reacts as it does to a user's
    // choice: panes and actions follow the new current node.
    static void Focus(TfmProjectView *view, TResultNode *node)
    {
        view->tlCompareObjects->setCurrentIndex(view->TreeModel->IndexOf(node));
    }

    QMdiArea m_area;
};

} // namespace

// Dumps the pane for four situations, one after the other: an object, the same object with only
// its differences, its kind, and the top node. All four are compared with one golden file at the
// end.
TEST_F(ProjectViewWire, InformationPaneOfObjectKindAndTopNodes)
{
    TfmProjectView *view = NewView();
    TResultNode *object = NodeByPath(view, {"Different", "Views", "dbo.vTotals"});
    ASSERT_NE(object, nullptr);
    QStringList dumps;
    Focus(view, object);
    ASSERT_EQ(view->FocusedNode(), object);
    dumps << InfoPaneDump(*view);
    EXPECT_TRUE(view->acHideIdenticalProperties->isEnabled());
    // The switch works on the row set of the object that is already focused, so the pane is dumped
    // again without a new focus.
    view->acHideIdenticalProperties->trigger();
    const QString hidden = InfoPaneDump(*view);
    dumps << hidden;
    // Only differing rows are left.
    for (const QString &line : hidden.split(QLatin1Char('\n')).mid(1))
        EXPECT_TRUE(line.startsWith(QLatin1Char('*'))) << line.toStdString();
    // The caption is the first line, so one line break means that at least one row is left.
    // Without this check an emptied pane would pass the loop above.
    EXPECT_GE(hidden.count(QLatin1Char('\n')), 1);
    Focus(view, NodeByPath(view, {"Different", "Views"}));
    dumps << InfoPaneDump(*view);
    EXPECT_FALSE(view->acHideIdenticalProperties->isEnabled());
    Focus(view, view->TreeModel->TopNodes().front().get());
    const QString top = InfoPaneDump(*view);
    dumps << top;
    // The schemas node keeps what the pane showed.
    Focus(view, NodeByPath(view, {"(Schemas)"}));
    // `top` was taken just before, so equal text shows that the pane was neither cleared nor
    // filled anew.
    EXPECT_EQ(InfoPaneDump(*view), top);
    road::ExpectGolden(dumps.join(QStringLiteral("\n----\n")), QStringLiteral("project-view-info.txt"));
}

TEST_F(ProjectViewWire, DefinitionPanesHoldBothTextsWithTheChangedLinesMarked)
{
    // Has to be on before the object is focused, as the marks checked below are made when the
    // definitions are loaded.
    AppSettings->SetHighlightDefinitions(true);
    TfmProjectView *view = NewView();
    TResultNode *object = NodeByPath(view, {"Different", "Views", "dbo.vTotals"});
    ASSERT_NE(object, nullptr);
    TkvlCompareItem *item = object->Info->GetItem();
    Focus(view, object);
    // The marks are ready only when the pending comparison of the two texts has ended.
    ASSERT_TRUE(WaitForDefinitionDiff(view->frmSourceTextDiff));
    const QString source = view->frmSourceTextDiff->meObjectDef->WholeText();
    const QString target = view->frmTargetTextDiff->meObjectDef->WholeText();
    // The lines are looked up one by one and without their indentation, so the pane is free to use
    // other line breaks than the script. Side 0 is the source, side 1 the target.
    for (const QString &line : item->GetObjectDDL(0).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(source.contains(line.trimmed())) << line.toStdString();
    for (const QString &line : item->GetObjectDDL(1).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(target.contains(line.trimmed())) << line.toStdString();
    int marked = 0;
    for (int i = 0; i < view->frmSourceTextDiff->meObjectDef->lines(); ++i)
        marked += !view->frmSourceTextDiff->LineFormat(i).isEmpty();
    EXPECT_GT(marked, 0);
    // The marked lines are drawn in their settings' colours, the others
    // on white (the colour that fills most of the line's row).
    const auto drawn = [](TfrmTextDiff *pane, int line) {
        TSQLUniMemo *memo = pane->meObjectDef;
        const QImage image = memo->viewport()->grab().toImage();
        const long position = memo->positionFromLineIndex(line, 0);
        // Finds the middle of the text line in pixels: with its top at 36 and a height of 18 the
        // sample row is 45.
        const int y = int(memo->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)) +
                      int(memo->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)line)) / 2;
        QMap<QRgb, int> counts;
        // Counts the colours along that one pixel row. For a line below the visible part nothing
        // is counted, and the result stays at 0, which reads as black.
        for (int x = 0; x < image.width() && y < image.height(); ++x)
            ++counts[image.pixel(x, y)];
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > counts.value(most))
                most = it.key();
        return QColor(most);
    };
    // The lines in sight: the statements before the view's text and its
    // changed select list.
    TfrmTextDiff *pane = view->frmSourceTextDiff;
    // Only lines in view can be sampled, so the check stops after eight even if the text is
    // longer.
    const int lines = std::min(pane->meObjectDef->lines(), 8);
    int checked = 0;
    for (int i = 0; i < lines; ++i) {
        const QString format = pane->LineFormat(i);
        // Only this format and unmarked lines are checked; lines with another format are passed
        // over, and so are blank ones.
        if (format == QLatin1String("DiffLinesFormat")) {
            EXPECT_EQ(drawn(pane, i), kv::ColorToQColor(AppSettings->GetNonIdenticalLinesColor())) << i;
            ++checked;
        } else if (format.isEmpty() && !pane->meObjectDef->text(i).trimmed().isEmpty()) {
            EXPECT_EQ(drawn(pane, i), QColor(Qt::white)) << i;
        }
    }
    // The loop would also pass if no changed line stood among the first eight, so at least one is
    // required.
    EXPECT_GT(checked, 0);
    // Another node empties both panes.
    Focus(view, NodeByPath(view, {"Different"}));
    EXPECT_TRUE(view->frmSourceTextDiff->meObjectDef->WholeText().isEmpty());
    EXPECT_TRUE(view->frmTargetTextDiff->meObjectDef->WholeText().isEmpty());
}

TEST_F(ProjectViewWire, GroupingOfOneViewRebuildsAnotherOnlyWhileVisible)
{
    TfmProjectView *first = NewView();
    TfmProjectView *second = NewView();
    const QString before = second->TreeModel->DumpTree();
    // The view sits in an MDI frame, and hiding that frame makes the view invisible as well.
    second->parentWidget()->hide();
    // The action changes the settings shared by all views but rebuilds only the tree of its own
    // view.
    first->acGroupOnlyObjects->trigger();
    EXPECT_FALSE(AppSettings->GetShowGroupsLevel1());
    EXPECT_NE(first->TreeModel->DumpTree(), before);
    // A hidden view skips the rebuild, so its tree stays behind the settings until it is shown and
    // asked again.
    second->ApplySettings();
    EXPECT_EQ(second->TreeModel->DumpTree(), before);
    second->parentWidget()->show();
    second->ApplySettings();
    EXPECT_EQ(second->TreeModel->DumpTree(), first->TreeModel->DumpTree());
    // The action's check mark has to follow the shared setting too, although it was triggered in
    // the other view.
    EXPECT_TRUE(second->acGroupOnlyObjects->isChecked());
}

TEST_F(ProjectViewWire, PanesStatusBarAndEsc)
{
    TfmProjectView *view = NewView();
    QStringList names;
    for (QDockWidget *dock : view->DockHost->findChildren<QDockWidget *>())
        names << dock->objectName();
    // The search returns the docks in the order of the widget tree, so the names are sorted for a
    // comparison that does not depend on it.
    names.sort();
    EXPECT_EQ(names, QStringList({"Database Tree", "Information", "Modification scripts", "Reports",
                                  "Source Object Definition", "Target Object Definition"}));
    EXPECT_TRUE(view->dpReports->isHidden());
    EXPECT_EQ(view->dpReports->features(), QDockWidget::NoDockWidgetFeatures);
    EXPECT_EQ(view->pcScripts->tabText(0),
              m_root->GetSideCaptionWithSchema(0) + " -> " + m_root->GetSideCaptionWithSchema(1));
    EXPECT_EQ(view->ScriptRows[0].Count(), m_root->GetFinalScripts(0).Count());
    view->RefreshView();
    // The view was made without a project, so there is no file name to show.
    EXPECT_EQ(view->sbPanels[0]->text(), "Unsaved");
    // Esc leaves the view shown.
    ASSERT_TRUE(view->isVisible());
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_TRUE(view->isVisible());
    // The context menu offers the recompare of the focused object's kind.
    Focus(view, NodeByPath(view, {"Different", "Views", "dbo.vTotals"}));
    // Brings the menu up to date directly, without opening it, so its entries can be read at once.
    view->UpdateTreePopup();
    EXPECT_TRUE(view->bbRecompareItem->isVisible());
    EXPECT_EQ(view->bbRecompareItem->text(), "Recompare Views");
    Focus(view, NodeByPath(view, {"Different"}));
    view->UpdateTreePopup();
    // A state group holds several kinds, so there is no single one to compare again and the entry
    // is hidden.
    EXPECT_FALSE(view->bbRecompareItem->isVisible());
}

// Takes one layout through its whole life: refused names, saving, use in a second view, the
// question before replacing, a reload of the settings, the default arrangement and removal. The
// steps build on each other, so their order is part of the test.
TEST_F(ProjectViewWire, LayoutsSavedInOneViewRestoreInAnother)
{
    QStringList asked;
    int confirm = mrYes;
    // Answers every question without showing a dialog and keeps its text. `confirm` is held by
    // reference, so the test can switch from Yes to No between two calls.
    SetDialogAnswerer([&](TDialogQuestion &question) {
        asked << question.Message;
        return question.DlgType == mtConfirmation ? confirm : int(mrOk);
    });
    TfmProjectView *first = NewView();
    TfmProjectView *second = NewView();
    // The docks get their final sizes through events, so these are processed before the default
    // columns are recorded.
    QCoreApplication::processEvents();
    const QStringList defaults = DockColumns(second);
    EXPECT_EQ(first->bcLayout->currentText(), "(none)");
    EXPECT_FALSE(first->acRemoveLayout->isEnabled());
    // Nothing for an empty name, "(none)" or a name holding the separator.
    EXPECT_FALSE(first->SaveLayoutAs(QString()));
    EXPECT_FALSE(first->SaveLayoutAs(QStringLiteral("(none)")));
    // The first two names are refused silently; only the one with the separator brings up a
    // message, which is why `asked` holds one entry afterwards.
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(first->SaveLayoutAs(QStringLiteral("..\\..\\Environment")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(AppSettings->GetPreferences()->Layouts.isEmpty());

    // Moves the first view away from the default arrangement, so that a layout which failed to
    // apply could not pass as equal.
    first->DockHost->resizeDocks({first->dpTree}, {250}, Qt::Horizontal);
    first->dpSourceDefinition->hide();
    ASSERT_TRUE(first->SaveLayoutAs(QStringLiteral("L1")));
    EXPECT_EQ(AppSettings->GetPreferences()->Layouts, QStringList{"L1"});
    EXPECT_EQ(first->bcLayout->currentText(), "L1");
    EXPECT_TRUE(first->acRemoveLayout->isEnabled());
    // The second view does not learn of the new layout by itself; its list is filled again before
    // the layout is applied.
    second->FillLayoutBox();
    second->ApplyLayout(QStringLiteral("L1"));
    EXPECT_TRUE(second->dpSourceDefinition->isHidden());
    QCoreApplication::processEvents();
    EXPECT_EQ(DockGeometry(second), DockGeometry(first));
    // An existing name is replaced only after Yes.
    confirm = mrNo;
    // Emptied so that the list below holds only the question about the existing name.
    asked.clear();
    EXPECT_FALSE(first->SaveLayoutAs(QStringLiteral("L1")));
    EXPECT_EQ(asked, QStringList{"Already exist, replace?"});

    // After a restart of the program the stored layout still applies.
    AppSettings->Save();
    // Only what Save has written can reach the new settings object, so the layout found after Load
    // was really stored.
    delete AppSettings;
    AppSettings = new TAppSettings();
    AppSettings->Load();
    ASSERT_EQ(AppSettings->GetPreferences()->Layouts, QStringList{"L1"});
    TfmProjectView *third = NewView();
    third->ApplyLayout(QStringLiteral("L1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(DockGeometry(third), DockGeometry(first));
    // "(none)" is the default arrangement.
    third->ApplyDefaultLayout();
    QCoreApplication::processEvents();
    // Compared by columns only, with what the second view showed before any layout was applied.
    EXPECT_EQ(DockColumns(third), defaults);
    EXPECT_FALSE(third->dpSourceDefinition->isHidden());
    EXPECT_TRUE(third->dpReports->isHidden());
    EXPECT_FALSE(third->acRemoveLayout->isEnabled());
    // Removing "(none)" does nothing; removing L1 drops it.
    third->RemoveLayout();
    EXPECT_EQ(AppSettings->GetPreferences()->Layouts, QStringList{"L1"});
    // The list of the third view is refreshed so that L1 can be chosen and then removed.
    third->FillLayoutBox();
    third->ApplyLayout(QStringLiteral("L1"));
    third->RemoveLayout();
    EXPECT_TRUE(AppSettings->GetPreferences()->Layouts.isEmpty());
    EXPECT_EQ(third->bcLayout->currentText(), "(none)");
    // The answerer refers to local variables of this test, so it is taken out before they go.
    SetDialogAnswerer({});
}

TEST_F(ProjectViewWire, ClosingIsRefusedWhileTheScriptRunsAndTheStatusBarShowsTheFile)
{
    QStringList asked;
    SetDialogAnswerer([&](TDialogQuestion &question) {
        asked << question.Message;
        return int(mrOk);
    });
    // The view keeps a plain pointer to the project, so the project is made first and released
    // last.
    auto project = std::make_unique<TCompareProjectModel>();
    auto *view = new TfmProjectView(project.get());
    QMdiSubWindow *frame = m_area.addSubWindow(view);
    frame->resize(1000, 700);
    view->show();
    view->RefreshView();
    EXPECT_EQ(view->sbPanels[0]->text(), "Unsaved");
    const QString folders = QStringLiteral("/home/user/projects/kelvane/comparisons/2026/june/nightly");
    project->SetFileName(folders + QStringLiteral("/orders.vqx"));
    // At this width the whole path does not fit. The text is shortened when the view is refreshed,
    // so the panel gets its size first.
    view->sbPanels[0]->resize(160, view->sbPanels[0]->height());
    view->RefreshView();
    const QString shown = view->sbPanels[0]->text();
    EXPECT_TRUE(shown.startsWith(QLatin1String(".."))) << shown.toStdString();
    // The path is cut from the left, so the file name at its end stays readable.
    EXPECT_TRUE(shown.endsWith(QLatin1String("/orders.vqx"))) << shown.toStdString();
    project->SetModified(true);
    view->RefreshView();
    EXPECT_EQ(view->sbPanels[1]->text(), "Modified");

    project->SetScriptExecuting(true);
    // close() returns false when the widget turns the request down, here after a single message
    // and with the view still on screen.
    EXPECT_FALSE(view->close());
    EXPECT_TRUE(view->isVisible());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], "The operation cannot be performed, because the script is being executed now");
    project->SetScriptExecuting(false);
    // Deleting the frame deletes the view inside it, and it has to happen before the project goes.
    delete frame;
    project.reset();
    SetDialogAnswerer({});
}

TEST_F(ProjectViewWire, QuickReportEscapesEveryTextAndKeepsTheStateColours)
{
    AppSettings->SetNotEqualObjectsColor(0x0000C0);
    AppSettings->SetNewObjectsInEtalonColor(0x00A000);
    TfmProjectView *view = NewView();
    TResultNode *object = NodeByPath(view, {"Different", "Views", "dbo.vTotals"});
    ASSERT_NE(object, nullptr);
    const QString hostile = QStringLiteral("dbo.</td><img src=x onerror=alert(1)>&amp;\"'<b>");
    // Puts markup straight into the node. The text also holds a ready-made "&amp;", which must
    // come out as "&amp;amp;"; otherwise the reader would see only "&".
    object->SourceText = hostile;
    const QString html = ResultTreeHtml(*view->TreeModel);
    EXPECT_FALSE(html.contains(QLatin1String("<img"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QLatin1String("<b>")));
    const QStringList rows = html.split(QLatin1Char('\n'));
    const QStringList hostileRows = rows.filter(hostile.toHtmlEscaped());
    // Only this node was renamed. Its copy under "All objects" keeps the old name, so exactly one
    // row matches.
    ASSERT_EQ(hostileRows.size(), 1);
    // The changed object's row carries the colour of its state on both sides.
    const QString different = kv::ColorToQColor(AppSettings->GetNotEqualObjectsColor()).name();
    EXPECT_EQ(hostileRows[0].count(QStringLiteral("color:") + different), 2) << hostileRows[0].toStdString();
    // A source-only object: the source colour, its missing side grey.
    const QString sourceOnly = kv::ColorToQColor(AppSettings->GetNewObjectsInEtalonColor()).name();
    const QString grey = QApplication::palette().color(QPalette::Disabled, QPalette::Text).name();
    // "Only source" stands before "Only target" in the tree, so the first row with "Missed"
    // belongs to a source-only object.
    const QStringList missed = rows.filter(QStringLiteral(">Missed<"));
    ASSERT_FALSE(missed.isEmpty());
    EXPECT_TRUE(missed[0].contains(QStringLiteral("color:") + sourceOnly)) << missed[0].toStdString();
    // Looks for the grey directly in front of the text, so a grey elsewhere in the row does not
    // count.
    EXPECT_TRUE(missed[0].contains(QStringLiteral("color:") + grey + QStringLiteral("\">Missed<")))
        << missed[0].toStdString();
    // A kind node's cell spans both columns, bold once loaded, its summary grey.
    const QStringList kinds = rows.filter(QStringLiteral(">Views<"));
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_TRUE(kinds[0].contains(QLatin1String("colspan=\"2\""))) << kinds[0].toStdString();

    // The document shows the name as text, one table row per node.
    QTextDocument document;
    document.setHtml(html);
    // Reading the report back gives the original name, which shows that it was escaped once and
    // not twice.
    EXPECT_TRUE(document.toPlainText().contains(hostile));

    // Printed to a PDF file through the printer.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("report.pdf")));
    view->PrintQuickReport(&printer);
    QFile pdf(printer.outputFileName());
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file starts with these characters, so their presence shows that a document was written
    // and not just an empty file.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

    // The context menu's command opens the preview.
    bool previewed = false;
    // The preview blocks the call that opens it, so it is closed from a timer that runs in its
    // event loop. Without that, trigger() would not return.
    QTimer::singleShot(0, [&] {
        if (auto *preview = qobject_cast<QPrintPreviewDialog *>(QApplication::activeModalWidget())) {
            previewed = true;
            preview->reject();
        }
    });
    view->acQuickReport->trigger();
    EXPECT_TRUE(previewed);
}

TEST_F(ProjectViewWire, TreeCommandsFollowTheFocusedNode)
{
    // Built by hand and not with NewView, because the commands are first checked while the view
    // has no results.
    auto *view = new TfmProjectView(nullptr);
    m_area.addSubWindow(view)->resize(1000, 700);
    view->show();
    for (QAction *action : {view->acExpandNode, view->acCollapseNode, view->acFullExpand, view->acFullCollapse})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    view->FillFromRoot(m_root.get(), &m_options);
    EXPECT_TRUE(view->acFullExpand->isEnabled());
    EXPECT_TRUE(view->acFullCollapse->isEnabled());
    // An invalid index takes the focus away from every node, which has to disable the two commands
    // that need one.
    view->tlCompareObjects->setCurrentIndex(QModelIndex());
    EXPECT_FALSE(view->acExpandNode->isEnabled());
    EXPECT_FALSE(view->acCollapseNode->isEnabled());

    // Expand Node opens the focused node with everything below it,
    // Collapse Node closes them all.
    TResultNode *different = NodeByPath(view, {"Different"});
    TResultNode *views = NodeByPath(view, {"Different", "Views"});
    // The kind needs children, since being open or closed would say nothing about a leaf.
    ASSERT_TRUE(different && views && !views->Children.empty());
    Focus(view, different);
    EXPECT_TRUE(view->acExpandNode->isEnabled());
    EXPECT_TRUE(view->acCollapseNode->isEnabled());
    view->acExpandNode->trigger();
    EXPECT_TRUE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(different)));
    EXPECT_TRUE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(views)));
    view->acCollapseNode->trigger();
    EXPECT_FALSE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(different)));
    EXPECT_FALSE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(views)));
    // Full Collapse leaves the first top node open one level.
    view->tlCompareObjects->expandRecursively(view->TreeModel->IndexOf(different));
    view->acFullCollapse->trigger();
    // The parent of "Different" is the first top node, the only one that stays open.
    EXPECT_TRUE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(different->Parent)));
    EXPECT_FALSE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(different)));
    EXPECT_FALSE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(views)));

    // The nodes fetched above belong to the tree that is cleared here, so the pointers to them are
    // not used afterwards.
    view->ClearResults();
    EXPECT_FALSE(view->acFullExpand->isEnabled());
    EXPECT_FALSE(view->acFullCollapse->isEnabled());
    EXPECT_FALSE(view->acExpandNode->isEnabled());
}

// Paints one cell twice with the bare delegate, with and without a state image, and compares
// pixels inside the slot. The size hint is compared as well, since the column width depends on it.
TEST_F(ResultTreeWire, StateImageStandsInASlotBeforeTheNodeImage)
{
    TdmImages images;
    Build(true, false, true, false);
    TResultNode *views = Child(Child(Top(), QStringLiteral("Different")), QStringLiteral("Views"));
    ASSERT_TRUE(views && !views->Children.empty());
    TResultNode *object = views->Children.front().get();
    // The index is used below to fetch the picture from the image list, so it must not be
    // negative.
    ASSERT_GE(object->StateImageIndex, 0);
    const QModelIndex index = m_model.IndexOf(object, clmnSource);
    TResultTreeDelegate delegate;
    QStyleOptionViewItem option;
    // No view is involved, so the rectangle, font and palette that a view would supply are set by
    // hand.
    option.rect = QRect(0, 0, 320, 22);
    option.state = QStyle::State_Enabled;
    option.font = QApplication::font();
    option.palette = QApplication::palette();
    auto paint = [&] {
        QImage cell(option.rect.size(), QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it is filled before anything is drawn on it.
        cell.fill(Qt::white);
        QPainter painter(&cell);
        delegate.paint(&painter, option, index);
        return cell;
    };
    const QImage withState = paint();
    const QRect slot = TResultTreeDelegate::StateImageRect(option.rect);
    // Brought to the same pixel format as the painted cell, so the values can be compared
    // directly.
    const QImage state = images.MenuImages.at(object->StateImageIndex).toImage().convertToFormat(QImage::Format_ARGB32);
    // Only fully opaque pixels can be compared one to one; translucent ones are mixed with the
    // white ground. The count makes sure that the picture had some.
    int opaque = 0;
    for (int y = 0; y < state.height(); ++y)
        for (int x = 0; x < state.width(); ++x)
            if (qAlpha(state.pixel(x, y)) == 255) {
                ++opaque;
                EXPECT_EQ(withState.pixel(slot.x() + x, slot.y() + y), state.pixel(x, y)) << x << "," << y;
            }
    EXPECT_GT(opaque, 0);
    // Without a state image the node's image takes the slot's place, and
    // the cell needs the slot's width less.
    const QSize wide = delegate.sizeHint(option, index);
    // A negative index means no state image. The wide size hint was taken before this change, as
    // the delegate reads the node on every call.
    object->StateImageIndex = -1;
    EXPECT_NE(paint().copy(slot), withState.copy(slot));
    // The slot is the image size plus a gap of 2, so an image size of 16 would make the cell 18
    // narrower.
    EXPECT_EQ(wide.width() - delegate.sizeHint(option, index).width(), kSmallImageSize + 2);
}

namespace
{

// The pixels of the picture's rectangle within a small distance of the
// colour (text is drawn smoothed).
int PixelsNear(const QImage &image, const QRect &rect, const QColor &colour)
{
    int count = 0;
    // Clipped to the picture, because reading a pixel outside it is not valid. If nothing is left,
    // the loops below do not run and the result is 0.
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Adds up the differences of the three channels: 20 off in red and 20 in green makes
            // 40 and counts, 30 and 30 makes 60 and does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                60)
                ++count;
        }
    return count;
}

} // namespace

// A picture of the project view of the road's comparison, taken from a real
// X server (CTest runs this under xvfb-run with the xcb platform; elsewhere
// it skips); kept beside the test's output.
TEST_F(ProjectViewWire, CaptureShowsTheColouredTreeAndTheDefinitions)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
    TdmImages images;
    AppSettings->SetHighlightDefinitions(true);
    AppSettings->SetNotEqualObjectsColor(0x0000C0);
    AppSettings->SetNewObjectsInEtalonColor(0x00A000);
    AppSettings->SetNewObjectsInTargetColor(0xC00000);
    // Leaves out "All objects", so the tree is shorter and more of the coloured rows fit into the
    // picture.
    AppSettings->SetShowAllNode(false);
    TfmProjectView *view = NewView();
    QMdiSubWindow *frame = qobject_cast<QMdiSubWindow *>(view->parentWidget());
    ASSERT_NE(frame, nullptr);
    // A fixed size makes the picture comparable from run to run, and the size check further down
    // relies on it.
    frame->setGeometry(0, 0, 1180, 860);
    // The changed tables and views, and two kinds of each side's own
    // (the target's below the fold).
    for (const char *group : {"Different", "Only source", "Only target"}) {
        TResultNode *node = NodeByPath(view, {QString::fromLatin1(group)});
        ASSERT_NE(node, nullptr) << group;
        view->tlCompareObjects->expand(view->TreeModel->IndexOf(node));
        int opened = 0;
        for (auto &kind : node->Children) {
            const bool changed = kind->SourceText == QLatin1String("Tables") || kind->SourceText == QLatin1String("Views");
            // The first letter tells "Different" from the other two groups. There the tables and
            // views are opened; in the others the first two kinds that have children.
            if (group[0] == 'D' ? changed : (!kind->Children.empty() && opened < 2)) {
                view->tlCompareObjects->expand(view->TreeModel->IndexOf(kind.get()));
                ++opened;
            }
        }
    }
    TResultNode *object = NodeByPath(view, {"Different", "Views", "dbo.vTotals"});
    ASSERT_NE(object, nullptr);
    Focus(view, object);
    ASSERT_TRUE(WaitForDefinitionDiff(view->frmSourceTextDiff));
    // Focusing the object may have scrolled the tree, so it goes back to the top, where the
    // coloured rows looked for below stand.
    view->tlCompareObjects->scrollToTop();
    // The picture is read from the screen, so the window has to be there first; the wait below
    // leaves time for the painting.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_area));
    QTest::qWait(300);

    const QPoint at = frame->mapTo(&m_area, QPoint(0, 0));
    // Grabs only the frame's part of the area, so positions in the picture count from the frame's
    // top left corner.
    const QPixmap shot = m_area.screen()->grabWindow(m_area.winId(), at.x(), at.y(), frame->width(), frame->height());
    const QImage image = shot.toImage();
    const QString folder = QStringLiteral(KV_BINARY_DIR "/tests/captures");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QStringLiteral("/project-view.png")));

    // On a screen with a ratio of 2 the picture of the 1180 by 860 frame has 2360 by 1720 pixels,
    // so it is scaled back before the sizes are compared.
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(QSize(qRound(image.width() / ratio), qRound(image.height() / ratio)), frame->size());
    auto rectOf = [&](QWidget *widget) {
        // Maps a widget into the frame and then into picture pixels, so the areas searched below
        // fit at any ratio.
        const QRect r(widget->mapTo(frame, QPoint(0, 0)), widget->size());
        return QRect(r.topLeft() * ratio, r.size() * ratio);
    };
    const QRect tree = rectOf(view->tlCompareObjects->viewport());
    // The changed table and the first source-only objects are in sight.
    for (TColor colour : {AppSettings->GetNotEqualObjectsColor(), AppSettings->GetNewObjectsInEtalonColor()})
        EXPECT_GT(PixelsNear(image, tree, kv::ColorToQColor(colour)), 20) << std::hex << colour;
    EXPECT_TRUE(view->tlProperties->isVisible());
    EXPECT_GT(view->tlProperties->topLevelItemCount(), 0);
    for (TfrmTextDiff *pane : {view->frmSourceTextDiff, view->frmTargetTextDiff}) {
        const QRect r = rectOf(pane);
        // Takes the colour in the middle as the ground and requires more than 100 pixels that
        // differ from it, so a pane left blank fails.
        const QColor ground = image.pixelColor(r.center());
        EXPECT_GT(r.width() * r.height() - PixelsNear(image, r, ground), 100) << pane->objectName().toStdString();
    }
}
