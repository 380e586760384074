// The script lists of the project view over one comparison of the road's
// pair of SQL Server 2012 databases through the ODBC driver and the fixture
// server: the row filter by the focused node and the check boxes, the move
// commands, the joined text, the commands that hand scripts to the script
// editor window, "Execute Selected Scripts" on the strict target with the
// script error dialog answered from a timer, the recompare of what a run
// touched, and the SQL cells.

#include "ProjectModelSupport.h"
#include "compare/RoadTestSupport.h"
#include "gui/DialogDriver.h"

#include "app/ProgressViewF.h"
#include "app/ProjectViewF.h"
#include "app/ProjectViewScripts.h"
#include "app/uBaseTree.h"
#include "app/uKelvaneProcessThread.h"
#include "app/uSyntaxMemo.h"
#include "compare/BaseDbKelvaneScripts.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "gui/CommonClasses.h"
#include "gui/KeyMapping.h"
#include "gui/OptClasses.h"
#include "gui/SQLUniMemo.h"
#include "gui/TextDiffView.h"
#include "gui/ScriptErrorFm.h"
#include "gui/vtDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

namespace
{

using namespace projectfakes;

// The scripts a list shows, as "object name: first line".
QStringList ShownScripts(const TfmProjectView &view, int direction)
{
    // Reads through the list's own model and not the row store, so the result holds just the rows
    // that pass the current filter, in displayed order. AllScripts gives the same form for the
    // unfiltered store, which lets the tests compare the two directly.
    QStringList shown;
    const QAbstractItemModel *model = direction == 0 ? view.tlScriptsM2T->model() : view.tlScriptsT2M->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        // The role carries an untyped pointer, so the cast is right only while the model puts a
        // TkvlCompareItem pointer in it. A row without an object gives null and is listed as "-".
        const auto *item = static_cast<const TkvlCompareItem *>(index.data(TScriptListModel::ObjectRole).value<void *>());
        shown << (item ? item->GetFullName() : QStringLiteral("-")) + QStringLiteral(": ") +
                     index.data(TScriptListModel::ScriptRole).toString().section(QStringLiteral("\r\n"), 0, 0);
    }
    return shown;
}

// Reduces the listing to object names. An object with several scripts appears once, at the place
// of its first script, so the result still follows the order of the list.
QStringList ShownObjects(const TfmProjectView &view, int direction = 0)
{
    QStringList objects;
    for (const QString &line : ShownScripts(view, direction))
        objects << line.section(QStringLiteral(": "), 0, 0);
    objects.removeDuplicates();
    return objects;
}

// A database and its comparison, scripts included, and a project view in
// an MDI area filled from it (no project).
class ScriptListsWire : public TShellTest
{
protected:
    // The order matters here: the server has to listen before the pair is compared through its
    // port, and the scripts have to be built before a view is filled from the root. Views are made
    // by the tests themselves through NewView, after the settings below exist.
    void SetUp() override
    {
        TShellTest::SetUp();
        // The table is global to the process, so its old value is kept here and put back in
        // TearDown; otherwise the values set on the next line would leak into other tests.
        m_savedImages = DifferenceImageTable;
        DifferenceImageTable = {750, 749, 748, 751};
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        m_root = road::CompareRoadPair(m_server.Port(), m_db, m_options);
        m_root->BuildScripts();
        m_root->AfterBuildScripts();
        // A script of the database itself, which the road does not make.
        auto own = std::make_unique<TkvlBaseScript>(m_root.get());
        own->Text = QStringLiteral("ALTER DATABASE CURRENT SET RECOVERY SIMPLE\r\nGO");
        // Added after both build calls, so this script is appended to the finished list of
        // direction 0. It belongs to the root item, which is why it is listed under the name RoadA
        // and gives the filter tests a script that is tied to no table, view or schema.
        m_root->GetFinalScripts(0).Add(std::move(own));
        AppSettings = new TAppSettings();
        AppSettings->SetShowGroupsLevel1(true);
        AppSettings->SetShowGroupsLevel2(false);
        AppSettings->SetShowAllNode(true);
        AppSettings->SetHideIdentical(true);
        // The tests start from a list that does not follow the focused node; those that need the
        // other behaviour switch it on and call ApplySettings.
        AppSettings->SetForwardNavigation(false);
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encSummary, false);
        AppSettings->SetConfirmations(confirmations);
        m_area.resize(1200, 900);
        m_area.show();
    }
    // Takes things down from the user to the used: windows, then settings, then the comparison,
    // then the databases it was made from. The view was given plain addresses of the root and the
    // options, so it must be gone before m_root is reset.
    void TearDown() override
    {
        m_area.closeAllSubWindows();
        // Closing a window may only queue its deletion. Delivering the deferred deletes here
        // destroys the views now, and not at some later event loop when the settings and the root
        // no longer exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete AppSettings;
        AppSettings = nullptr;
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
        DifferenceImageTable = m_savedImages;
        TShellTest::TearDown();
    }
    // Returns a view owned by its MDI sub-window, so a test must not delete it. Each call fills
    // the new view from the same m_root and m_options; a change to the options that should affect
    // the filling has to be made before the call.
    TfmProjectView *NewView()
    {
        auto *view = new TfmProjectView(nullptr);
        m_area.addSubWindow(view)->resize(1000, 700);
        view->show();
        view->FillFromRoot(m_root.get(), &m_options);
        return view;
    }
    // Walks down from the first top node, matching one text of the path per level. The path leaves
    // out the top node itself, so an empty path returns it. Only children that already exist are
    // searched: a node below one that is still pending gives null, just like a wrong name. Of
    // equal names, the first wins.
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
    static void Focus(TfmProjectView *view, TResultNode *node)
    {
        view->tlCompareObjects->setCurrentIndex(view->TreeModel->IndexOf(node));
    }
    // The node by its path, pending nodes on the way filled.
    static TResultNode *OpenPath(TfmProjectView *view, const QStringList &path)
    {
        // Visits each proper prefix of the path, shortest first, because the children of a level
        // exist only once their parent is filled. For {"Different", "Tables", "dbo.Orders"} it
        // checks "Different" and then "Different/Tables". The last node is not filled, and a path
        // of one element fills nothing.
        for (int i = 1; i < path.size(); ++i) {
            TResultNode *node = NodeByPath(view, path.mid(0, i));
            if (node && node->Info && !node->Info->IsLoaded())
                view->TreeModel->FillPendingNode(node);
        }
        return NodeByPath(view, path);
    }
    // Opens the node's ancestors (which focuses each one opened).
    static void Reveal(TfmProjectView *view, TResultNode *node)
    {
        view->tlCompareObjects->scrollTo(view->TreeModel->IndexOf(node));
    }
    // Clicks the check box of the node's row (its ancestors open).
    static void ClickCheck(TfmProjectView *view, TResultNode *node)
    {
        const QModelIndex index = view->TreeModel->IndexOf(node, clmnChecked);
        // Scrolling comes before visualRect: a row inside a closed branch has no rectangle, and
        // the click would miss it. As this may open ancestors and so move the focus, tests that
        // care about the focus call Reveal first.
        view->tlCompareObjects->scrollTo(index);
        QTest::mouseClick(view->tlCompareObjects->viewport(), Qt::LeftButton, {},
                          view->tlCompareObjects->visualRect(index).center());
    }
    // Every script of the store, as ShownScripts gives them.
    static QStringList AllScripts(const TScriptRowStore &store)
    {
        // Takes the rows straight from the store, so neither the focused node nor the check boxes
        // have a say. This is the expected value for "nothing is filtered out".
        QStringList all;
        for (const TScriptRow &row : store.Rows())
            all << (row.Object ? row.Object->GetFullName() : QStringLiteral("-")) + QStringLiteral(": ") +
                       row.Script.section(QStringLiteral("\r\n"), 0, 0);
        return all;
    }

    // Members are destroyed in reverse order, so the server, declared first, outlives the
    // databases and the comparison that talk to it, and the MDI area, declared last, goes before
    // them all.
    kv::FixtureServer m_server{kv::FixtureModel::FromText(road::ReadText(QStringLiteral("road-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
    std::array<int, 4> m_savedImages{};
    QMdiArea m_area;
};

} // namespace

// Runs a table of focus positions with the forward navigation switch off and on. With it off the
// list has to equal the whole store wherever the focus is; with it on only the scripts belonging
// to the focused node stay. The check boxes are then tested on top of both settings.
TEST_F(ScriptListsWire, RowFilterFollowsTheFocusedNodeWithAndWithoutForwardNavigation)
{
    TfmProjectView *view = NewView();
    const QStringList all = AllScripts(view->ScriptRows[0]);
    ASSERT_TRUE(all.contains("RoadA: ALTER DATABASE CURRENT SET RECOVERY SIMPLE"));
    ASSERT_TRUE(all.contains("dbo.Orders.Note: ALTER TABLE dbo.Orders"));
    // The kinds-then-groups grouping puts group nodes under the kinds.
    struct TCase {
        const char *name;
        bool forward;
        QStringList path;           // empty: the top node
        QStringList expectedObjects; // empty: every script is listed
        // When set, this predicate takes the place of expectedObjects: the list must not be empty
        // and each listed object has to satisfy it. It serves the state groups, where naming what
        // must be absent is shorter than naming what is there.
        std::function<bool(const QString &)> onlyThese = {};
    } cases[] = {
        {"top, off", false, {}, {}},
        {"object, off", false, {"Different", "Tables", "dbo.Orders"}, {}},
        {"schema, off", false, {"(Schemas)", "sales"}, {}},
        {"top, on", true, {}, {}},
        {"object, on", true, {"Different", "Tables", "dbo.Orders"},
         {"dbo.Orders", "dbo.Orders.Note", "dbo.Orders.CK_Orders_Qty", "dbo.Orders.IX_Orders_Customer",
          "dbo.Orders.trOrdersFlag"}},
        {"columns of a table, on", true, {"Different", "Tables", "dbo.Orders", "Fields"}, {"dbo.Orders.Note"}},
        {"kind under a state group, on", true, {"Only source", "Views"}, {"dbo.vNew"}},
        {"state group, on", true, {"Only target"}, {},
         [](const QString &object) { return object != "RoadA"; }},
        // The objects in the group's state and the parts of such objects;
        // the root's own state lets no other top-level object in.
        {"different group, on", true, {"Different"}, {},
         [](const QString &object) { return object != "dbo.vNew" && object != "dbo.Invoices" && object != "RoadA"; }},
        {"schema, on", true, {"(Schemas)", "sales"}, {"sales.Stock"}},
        // Parts count under their owner's schema.
        {"object under a schema, on", true, {"(Schemas)", "dbo", "Tables", "Orders"},
         {"dbo.Orders", "dbo.Orders.Note", "dbo.Orders.CK_Orders_Qty", "dbo.Orders.IX_Orders_Customer",
          "dbo.Orders.trOrdersFlag"}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings->SetForwardNavigation(c.forward);
        // Changing AppSettings alone does not reach an open view; ApplySettings hands the new
        // value over, as the check of the action on the next line confirms.
        view->ApplySettings();
        EXPECT_EQ(view->aForwardNavigation->isChecked(), c.forward);
        TResultNode *node = c.path.isEmpty() ? view->TreeModel->TopNodes().front().get() : OpenPath(view, c.path);
        ASSERT_NE(node, nullptr);
        // OpenPath fills only the nodes above the last one, so the node that is about to get the
        // focus is filled here if it is still pending.
        if (node->Info && !node->Info->IsLoaded())
            view->TreeModel->FillPendingNode(node);
        // Clearing the current index first makes the next call a real change of focus. Setting an
        // index that is already current sends no signal, so a case that focuses the same node as
        // the one before would otherwise test nothing.
        view->tlCompareObjects->setCurrentIndex(QModelIndex());
        Focus(view, node);
        ASSERT_EQ(view->FocusedNode(), node);
        const QStringList shown = ShownScripts(*view, 0);
        // An empty expectedObjects has two meanings, so the predicate has to be looked at first:
        // with a predicate the list is checked object by object, and without one an empty
        // expectation means that the full store is shown.
        if (c.onlyThese) {
            ASSERT_FALSE(shown.isEmpty());
            for (const QString &object : ShownObjects(*view))
                EXPECT_TRUE(c.onlyThese(object)) << object.toStdString();
            if (c.path == QStringList{"Only target"}) {
                // The drops of target-only objects and nothing else.
                for (const QString &line : shown)
                    EXPECT_TRUE(line.contains(QLatin1String(": DROP ")) || line.contains(QLatin1String("Note:")))
                        << line.toStdString();
            } else {
                const QStringList objects = ShownObjects(*view);
                EXPECT_TRUE(objects.contains("dbo.Orders.Note"));
                EXPECT_TRUE(objects.contains("dbo.vTotals"));
            }
        } else if (c.expectedObjects.isEmpty()) {
            EXPECT_EQ(shown, all);

        } else {
            QStringList objects = ShownObjects(*view);
            QStringList expected = c.expectedObjects;
            // Both sides are sorted because these cases are about which objects are listed and not
            // about their order; the cases that expect every script compare the order too.
            objects.sort();
            expected.sort();
            EXPECT_EQ(objects, expected);
        }
    }
    // The database's own script goes with the top node alone.
    AppSettings->SetForwardNavigation(true);
    view->ApplySettings();
    Focus(view, NodeByPath(view, {"Different"}));
    EXPECT_FALSE(ShownObjects(*view).contains("RoadA"));

    // An unchecked object's scripts are gone whatever the switch says.
    TResultNode *vNew = NodeByPath(view, {"Only source", "Views", "dbo.vNew"});
    ASSERT_NE(vNew, nullptr);
    // Opening the ancestors moves the focus, so it is done once before the loop. ClickCheck then
    // finds the row already open, and the focus set on the top node stays where the loop put it.
    Reveal(view, vNew);
    for (const bool forward : {false, true}) {
        SCOPED_TRACE(forward);
        AppSettings->SetForwardNavigation(forward);
        view->ApplySettings();
        Focus(view, view->TreeModel->TopNodes().front().get());
        ClickCheck(view, vNew);
        EXPECT_TRUE(view->IsUnchecked(vNew->Info->GetItem()));
        QStringList expected = all;
        // The view's script starts with this SET line, so this is the form in which ShownScripts
        // lists it. The comparison below is on the whole list, which also shows that no other row
        // went away or changed places.
        expected.removeAll("dbo.vNew: SET ANSI_NULLS ON");
        EXPECT_EQ(ShownScripts(*view, 0), expected);
        ClickCheck(view, vNew);
        EXPECT_EQ(ShownScripts(*view, 0), all);
    }
}

// One table stands in the tree under several groups. The test unchecks it at one place, checks
// that its parts, its other nodes and the scripts of both directions follow, and then brings it
// back from the other place.
TEST_F(ScriptListsWire, UncheckingATableUnchecksItsPartsAndTwinsAndTheirScriptsLeaveBothLists)
{
    TfmProjectView *view = NewView();
    TResultNode *orders = NodeByPath(view, {"Different", "Tables", "dbo.Orders"});
    ASSERT_NE(orders, nullptr);
    TkvlCompareItem *table = orders->Info->GetItem();
    // The same table under "All objects" of the group.
    TResultNode *twin = NodeByPath(view, {"Different", "All objects", "dbo.Orders"});
    // The group "All objects" may still be pending, and then the path finds nothing. It is filled
    // and searched a second time.
    if (!twin) {
        view->TreeModel->FillPendingNode(NodeByPath(view, {"Different", "All objects"}));
        twin = NodeByPath(view, {"Different", "All objects", "dbo.Orders"});
    }
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(twin, orders);
    // Both nodes are revealed before the top node gets the focus, because opening ancestors moves
    // it. The check after the click needs the focus to have been at the top node beforehand.
    Reveal(view, orders);
    Reveal(view, twin);
    Focus(view, view->TreeModel->TopNodes().front().get());
    ASSERT_TRUE(ShownObjects(*view, 0).contains("dbo.Orders.Note"));
    ASSERT_TRUE(ShownObjects(*view, 1).contains("dbo.Orders.Note"));

    ClickCheck(view, orders);
    EXPECT_FALSE(orders->Checked);
    // The press did not move the focus.
    EXPECT_EQ(view->FocusedNode(), view->TreeModel->TopNodes().front().get());
    // Goes through the table's node and everything loaded below it with a stack of its own. Group
    // nodes such as "Fields" must be unchecked too, but only nodes that stand for an object are
    // looked up in the view's unchecked objects and in their other places in the tree.
    std::vector<TResultNode *> below{orders};
    int parts = 0;
    while (!below.empty()) {
        TResultNode *n = below.back();
        below.pop_back();
        EXPECT_FALSE(n->Checked) << n->SourceText.toStdString();
        if (n->Info && n->Info->IsObjectNode()) {
            ++parts;
            EXPECT_TRUE(view->IsUnchecked(n->Info->GetItem())) << n->SourceText.toStdString();
            for (TResultNode *other : view->TreeModel->NodesOfObject(n->Info->GetItem()))
                EXPECT_FALSE(other->Checked) << other->SourceText.toStdString();
        }
        for (auto &child : n->Children)
            below.push_back(child.get());
    }
    // The count includes the table's own node, so at least four parts must have been met below it.
    // Without this a subtree that was never filled would let the loop pass with almost nothing
    // checked.
    EXPECT_GE(parts, 5);
    EXPECT_FALSE(twin->Checked);
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction);
        for (const QString &object : ShownObjects(*view, direction))
            EXPECT_FALSE(object == "dbo.Orders" || object.startsWith(QLatin1String("dbo.Orders.")))
                << object.toStdString();
        // Other objects' scripts have to remain; an empty list would satisfy the loop above
        // without showing anything about the filter.
        EXPECT_FALSE(ShownScripts(*view, direction).isEmpty());
    }
    // The twin's box brings them all back; Space on a check cell is a press.
    view->tlCompareObjects->setCurrentIndex(view->TreeModel->IndexOf(twin, clmnChecked));
    // Acts on the current cell, so the index set just before has to be the one in the clmnChecked
    // column and not the node's first column, which Focus would choose.
    QTest::keyClick(view->tlCompareObjects, Qt::Key_Space);
    EXPECT_TRUE(orders->Checked);
    EXPECT_FALSE(view->IsUnchecked(table));
    EXPECT_TRUE(ShownObjects(*view, 0).contains("dbo.Orders.Note"));
    // A rebuilt tree starts with every box checked.
    ClickCheck(view, orders);
    // Regroups and so rebuilds the tree. After this the test asks only about the compare item,
    // which belongs to the comparison, and no longer touches the node pointers taken from the old
    // tree.
    view->acGroupOnlyObjects->trigger();
    EXPECT_FALSE(view->IsUnchecked(table));
    EXPECT_EQ(ShownScripts(*view, 0), AllScripts(view->ScriptRows[0]));
}

// The cases form one chain: each starts from the order the previous one left, so they cannot be
// reordered or removed singly. Selected rows that are not neighbours keep the gap between them
// while they move.
TEST_F(ScriptListsWire, MoveCommandsKeepTheDistancesOfTheSelectedRows)
{
    TfmProjectView *view = NewView();
    view->SetDirection(0);
    const QStringList before = ShownScripts(*view, 0);
    ASSERT_GE(before.size(), 6);
    // One after another, each on the order the one before left.
    struct TCase {
        const char *name;
        // A pointer to the view's action member, so that one loop can trigger different commands
        // on the same view.
        QAction *TfmProjectView::*command;
        QList<int> selected;
        QList<int> order; // the first six rows afterwards, by their first positions
        QList<int> selectedAfter;
    } cases[] = {
        {"up from the first row", &TfmProjectView::aMoveScriptUp, {0}, {0, 1, 2, 3, 4, 5}, {0}},
        {"first", &TfmProjectView::aMoveScriptFirst, {2, 4}, {2, 0, 4, 1, 3, 5}, {0, 2}},
        {"up", &TfmProjectView::aMoveScriptUp, {2, 4}, {2, 4, 0, 3, 1, 5}, {1, 3}},
        {"down", &TfmProjectView::aMoveScriptDown, {1, 3}, {2, 0, 4, 1, 3, 5}, {2, 4}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Positions are those of the current order, not of the first one. In the case "up" the
        // list is 2,0,4,1,3,5, so positions 2 and 4 hold scripts 4 and 3; one step up puts them at
        // 1 and 3 and gives 2,4,0,3,1,5.
        view->SelectScriptPositions(c.selected);
        // The command is enabled even when it has nothing to do, as in the first case, where row 0
        // is moved up and both the order and the selection stay as they were.
        EXPECT_TRUE((view->*c.command)->isEnabled());
        (view->*c.command)->trigger();
        QStringList expected;
        for (int row : c.order)
            expected << before[row];
        EXPECT_EQ(ShownScripts(*view, 0).mid(0, 6), expected);
        EXPECT_EQ(view->SelectedScriptPositions(), c.selectedAfter);
    }
    // Last: the lowest selected row ends last, the distances kept.
    QStringList current = ShownScripts(*view, 0);
    const int n = int(current.size());
    view->SelectScriptPositions({0, 2});
    // The lower selected row goes to the end and the other keeps its distance of two: from 0 and 2
    // they arrive at n - 3 and n - 1.
    view->aMoveScriptLast->trigger();
    EXPECT_EQ(view->SelectedScriptPositions(), QList<int>({n - 3, n - 1}));
    EXPECT_EQ(ShownScripts(*view, 0)[n - 1], current[2]);
    EXPECT_EQ(ShownScripts(*view, 0)[n - 3], current[0]);
    EXPECT_EQ(ShownScripts(*view, 0).size(), n);
    // The list's own keys: Ctrl+Up moves up; a drop moves the row.
    current = ShownScripts(*view, 0);
    view->SelectScriptPositions({3});
    QTest::keyClick(view->tlScriptsM2T, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(view->SelectedScriptPositions(), QList<int>{2});
    EXPECT_EQ(ShownScripts(*view, 0)[2], current[3]);
    EXPECT_EQ(ShownScripts(*view, 0)[3], current[2]);
    current = ShownScripts(*view, 0);
    // The dropped row ends at index 5 itself. Taking it out moves the rows between up by one, so
    // the script that was at 5 is found at 4 afterwards.
    view->DropScript(2, 5);
    EXPECT_EQ(ShownScripts(*view, 0)[5], current[2]);
    EXPECT_EQ(ShownScripts(*view, 0)[4], current[5]);
    EXPECT_EQ(view->SelectedScriptPositions(), QList<int>{5});
    // The moves reorder the store: the joined text follows.
    EXPECT_TRUE(view->ScriptRows[0].Row(5).Script.startsWith(current[2].section(QStringLiteral(": "), 1)));
}

TEST_F(ScriptListsWire, JoinedTextOfThreeRowsWithCommentsEqualsTheGolden)
{
    // Set before the view is made, as the view is filled with the address of these options and the
    // golden text contains the comments.
    m_options.SetAddComments(true);
    TfmProjectView *view = NewView();
    view->SelectScriptPositions({1, 3, 6});
    const QString text = view->BuildScriptText(true);
    EXPECT_TRUE(text.contains(QLatin1String("\r\n\r\n")));
    // Finds a line feed that follows anything but a carriage return, so the joined text may
    // contain only CRLF line ends, also at the seams between scripts.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    road::ExpectGolden(text, QStringLiteral("script-lists-joined.txt"));
    // Without the selection restriction every shown row is in, in order.
    const QString whole = view->BuildScriptText(false);
    // Each search starts where the previous script ended. This proves the order as well as the
    // presence, and two equal scripts need two places in the text. A missing script gives -1,
    // which is below the start and fails the assertion.
    qsizetype at = 0;
    for (const TScriptRow &row : view->ScriptRows[0].Rows()) {
        const qsizetype found = whole.indexOf(row.Script, at);
        ASSERT_GE(found, at) << row.Script.toStdString();
        at = found + row.Script.size();
    }
}

TEST_F(ScriptListsWire, FindInDBTreeFocusesTheFocusedScriptsObjectNode)
{
    TfmProjectView *view = NewView();
    const QStringList scripts = ShownScripts(*view, 0);
    // Looks for the first script of the column and stops there; -1 remains if there is none, which
    // the assertion after the loop catches.
    int row = -1;
    for (int i = 0; i < scripts.size() && row < 0; ++i)
        row = scripts[i].startsWith(QLatin1String("dbo.Orders.Note: ")) ? i : -1;
    ASSERT_GE(row, 0);
    // The focused script fills both definition panes.
    view->tlScriptsM2T->setFocus();
    view->SelectScriptPositions({row});
    EXPECT_FALSE(view->frmSourceTextDiff->meObjectDef->WholeText().isEmpty());
    EXPECT_TRUE(view->frmTargetTextDiff->meObjectDef->WholeText().isEmpty());
    ASSERT_TRUE(view->aFindInDBTree->isEnabled());
    // Closes the whole tree and puts the focus on another branch, so the command has to open the
    // way to the node and move the focus itself in order to pass.
    view->FullCollapse();
    Focus(view, NodeByPath(view, {"Only source"}));
    view->aFindInDBTree->trigger();
    TResultNode *found = view->FocusedNode();
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->Info && found->Info->IsObjectNode());
    EXPECT_EQ(found->Info->GetItem()->GetFullName(), "dbo.Orders.Note");
    // Climbs from the found node's parent and stops before the top node, which has no parent; each
    // node in between has to be expanded for the found row to be visible.
    for (TResultNode *n = found->Parent; n && n->Parent; n = n->Parent)
        EXPECT_TRUE(view->tlCompareObjects->isExpanded(view->TreeModel->IndexOf(n))) << n->SourceText.toStdString();
}

TEST_F(ScriptListsWire, CopyTakesTheSelectedScriptsOrTheDefinitionPanesSelection)
{
    TfmProjectView *view = NewView();
    auto *frame = qobject_cast<QMdiSubWindow *>(view->parentWidget());
    ASSERT_NE(frame, nullptr);
    // Copy works only for the view in the active sub-window, as the last part of this test shows,
    // so the frame is activated before anything is copied.
    m_area.setActiveSubWindow(frame);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    view->tlScriptsM2T->setFocus();
    QCoreApplication::processEvents();
    view->SelectScriptPositions({0, 2});
    // What is copied depends on which control has the focus. Where the platform gives the list
    // none, the result would say nothing about the command, so the test is skipped and not failed.
    if (QApplication::focusWidget() != view->tlScriptsM2T)
        GTEST_SKIP() << "the platform gives no focus to the list";
    view->aCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), view->BuildScriptText(true));
    // A definition pane copies its own selection.
    view->frmSourceTextDiff->SetText(QStringLiteral("CREATE VIEW v AS SELECT 1"));
    view->frmSourceTextDiff->meObjectDef->setFocus();
    view->frmSourceTextDiff->meObjectDef->setSelection(0, 0, 0, 11);
    view->aCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "CREATE VIEW");
    // Another window active: nothing.
    auto *other = m_area.addSubWindow(new QWidget);
    other->show();
    // The pane still has its selection, but the view is no longer in the active window. The
    // clipboard has to keep the text of the copy before.
    m_area.setActiveSubWindow(other);
    view->aCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "CREATE VIEW");
}

TEST_F(ScriptListsWire, SqlCellRowsFollowMaxRowCountAndRowAutoHeight)
{
    TfmProjectView *view = NewView();
    int multi = -1;
    const QStringList scripts = ShownScripts(*view, 0);
    // Takes the first script with at least six line breaks, so seven lines or more, which a limit
    // of 3 really cuts. The store position is later used as a list row; that holds because no
    // script is filtered out in this test.
    for (int row = 0; row < view->ScriptRows[0].Count(); ++row) {
        if (view->ScriptRows[0].Row(row).Script.count(QStringLiteral("\r\n")) >= 6) {
            multi = row;
            break;
        }
    }
    ASSERT_GE(multi, 0);
    const int lines = int(view->ScriptRows[0].Row(multi).Script.count(QStringLiteral("\r\n"))) + 1;
    const int lineHeight = QFontMetrics(view->tlScriptsM2T->font()).height();
    auto height = [&] {
        // The list may put off its layout after a settings change, so pending events are processed
        // before the row is measured.
        QCoreApplication::processEvents();
        return view->tlScriptsM2T->visualRect(view->tlScriptsM2T->model()->index(multi, 0)).height();
    };
    // A limit of 3 shows three lines, 0 means no limit, and 100 leaves the script at its own
    // length. With automatic height off the row is one line high and the limit has no effect.
    struct TCase {
        int maxRows;
        bool autoHeight;
        int shownLines;
    } cases[] = {{3, true, 3}, {0, true, lines}, {100, true, lines}, {3, false, 1}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.maxRows);
        AppSettings->SetMaxRowCount(c.maxRows);
        AppSettings->SetRowAutoHeight(c.autoHeight);
        view->ApplySettings();
        EXPECT_EQ(view->ScriptCells[0]->Properties.MaxRowCount, c.maxRows);
        const int h = height();
        // The height may include some margin, but less than one more line. With a line height of
        // 16 and three shown lines, 48 to 63 pixels pass.
        EXPECT_GE(h, c.shownLines * lineHeight);
        EXPECT_LT(h, (c.shownLines + 1) * lineHeight);
    }
}

// ---- the SQL cells ---------------------------------------------------------------

namespace
{

class SqlCells : public ::testing::Test
{
protected:
    // Gives keywords, strings and comments three clearly different colours, so that a token's
    // class can be read from the painted pixels.
    void SetUp() override
    {
        m_colors.GetKeyAttri()->GetFont()->Color = kv::RGBColor(0, 0, 255);
        m_colors.GetStringAttri()->GetFont()->Color = kv::RGBColor(255, 0, 0);
        m_colors.GetCommentAttri()->GetFont()->Color = kv::RGBColor(0, 160, 0);
        // Without a font style, comment glyphs stay upright within their character columns, on
        // which the pixel counts rely.
        m_colors.GetCommentAttri()->GetFont()->Style = {};
        for (int i = 0; i < TEditorColors::AttributeCount; ++i) {
            // No attribute keeps a background or falls back to the default foreground, so the
            // cell's white ground stays uniform and each token is drawn in its own colour.
            m_colors.GetAttribute(i)->BgColor = clNone;
            m_colors.GetAttribute(i)->UseDefForeground = false;
        }
        m_properties.Colors = &m_colors;
        m_font = QFont(QStringLiteral("DejaVu Sans Mono"));
        m_font.setStyleHint(QFont::TypeWriter);
        m_font.setPixelSize(14);
    }
    QImage Paint(const QString &text, QSize cell, QSize image = {})
    {
        // The image may be larger than the cell. It is filled with a colour that is neither the
        // text's black nor the cell's white, so pixels the painting never touched can be
        // recognised afterwards.
        QImage out(image.isValid() ? image : cell, QImage::Format_RGB32);
        out.fill(QColor(1, 2, 3));
        QPainter painter(&out);
        m_info.PaintSyntaxLines(&painter, QRect(QPoint(0, 0), cell), text, m_font, Qt::black, Qt::white,
                                m_properties);
        // Painting is ended explicitly, so that the image returned is complete and no painter is
        // active on it any more.
        painter.end();
        return out;
    }
    // Pixels in columns [x0, x1) whose colour is close to `colour`.
    static int CountNear(const QImage &image, int x0, int x1, QColor colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = std::max(0, x0); x < std::min(x1, image.width()); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Adds up the differences of the three channels, which also accepts the softened
                // edges of glyphs. Against pure blue (0,0,255) a pixel (30,30,240) differs by 75
                // and counts, while (50,50,255) differs by 100 and does not.
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                        std::abs(c.blue() - colour.blue()) <
                    90)
                    ++count;
            }
        return count;
    }

    TEditorColors m_colors;
    TcxCustomSyntaxMemoProperties m_properties;
    TcxCustomSyntaxMemoViewInfo m_info;
    QFont m_font;
};

} // namespace

TEST_F(SqlCells, EmptyScriptPaintsTheBackgroundAlone)
{
    const QImage image = Paint(QString(), QSize(120, 40));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST_F(SqlCells, LongLineIsClippedAtTheCellsEdgeWithoutAMarginLine)
{
    // At 14 pixels the 207 characters are far wider than the cell of 200. The image is larger than
    // the cell on both sides, so text drawn past either edge would show.
    const QString line = QStringLiteral("SELECT ") + QString(200, QLatin1Char('x'));
    const QImage image = Paint(line + QStringLiteral("\r\n\r\n"), QSize(200, 60), QSize(260, 80));
    // Outside the cell nothing is painted.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (x >= 200 || y >= 60)
                ASSERT_EQ(image.pixelColor(x, y), QColor(1, 2, 3)) << x << "," << y;
    // The text runs to the edge; below it the background, and no column of
    // the cell is one solid line.
    const int lineHeight = QFontMetrics(m_font).height();
    // Looks at the last ten columns of the cell, 190 to 199, in the first line. Dark pixels there
    // show that the text is cut at the edge itself and not earlier.
    EXPECT_GT(CountNear(image.copy(190, 0, 10, lineHeight), 0, 10, Qt::black), 0);
    for (int x = 0; x < 200; ++x) {
        // Counts the dark pixels of one column over the full height of the cell. A vertical margin
        // line would reach at least the height of a text line, while glyphs stay below it.
        int dark = 0;
        for (int y = 0; y < 60; ++y)
            dark += image.pixelColor(x, y).lightness() < 128;
        EXPECT_LT(dark, lineHeight) << x;
    }
    // Everything under the first line has to be background, which rules out that the long line was
    // wrapped into the next one.
    for (int y = lineHeight; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
}

TEST_F(SqlCells, KeywordStringAndCommentCarryTheirColoursInAGrabbedCell)
{
    TScriptRowStore store;
    TScriptRow row;
    // In character columns the keyword takes 0 to 5, the string with its quotes 7 to 9 and the
    // comment 11 to 14, with single blanks at 6 and 10. The ranges checked below follow from this
    // text and change with it.
    row.Script = QStringLiteral("SELECT 'x' -- c");
    store.Append(row);
    TScriptListModel model(store);
    TScriptListView list;
    list.setFont(m_font);
    list.setModel(&model);
    auto *cell = new TcxCustonSyntaxMemo(&list);
    // The cell keeps a pointer to the fixture's colours, which outlive the list. Among the locals
    // the list is declared after the store and the model, so it is destroyed before them.
    cell->Properties.Colors = &m_colors;
    list.setItemDelegate(cell);
    list.resize(400, 200);
    list.show();
    QCoreApplication::processEvents();
    const QRect rect = list.visualRect(model.index(0, 0));
    const QImage image = list.viewport()->grab(rect).toImage();
    const int x0 = TcxCustonSyntaxMemo::TextMargin + 4;
    const int advance = QFontMetrics(m_font).horizontalAdvance(QLatin1Char('x'));
    // Turns a range of characters into pixels, which works because the font has a fixed width. The
    // range starts two pixels early to catch glyph edges; before the string and the comment lies a
    // blank, so no colour of a neighbour gets in.
    auto columns = [&](int from, int to, QColor colour) {
        return CountNear(image, x0 + from * advance - 2, x0 + to * advance, colour);
    };
    const QColor keyword(0, 0, 255), string(255, 0, 0), comment(0, 160, 0);
    EXPECT_GT(columns(0, 6, keyword), 0);
    // Counts are never negative, so a sum of zero means that neither of the two other colours
    // occurs in the range.
    EXPECT_EQ(columns(0, 6, string) + columns(0, 6, comment), 0);
    EXPECT_GT(columns(7, 10, string), 0);
    EXPECT_EQ(columns(7, 10, keyword) + columns(7, 10, comment), 0);
    EXPECT_GT(columns(11, 15, comment), 0);
    EXPECT_EQ(columns(11, 15, keyword) + columns(11, 15, string), 0);
    // The row is one line high with automatic height on.
    EXPECT_LT(rect.height(), 2 * QFontMetrics(m_font).height());
}

TEST_F(SqlCells, TokensSpanningLinesKeepTheirClassAndRunsCoverTheText)
{
    const QString text = QStringLiteral("/* a\r\nb */ SELECT 1\tFROM t");
    const std::vector<TSyntaxRun> runs = m_info.ScanRuns(text);
    // Each run has to start exactly where the one before ended, and the last has to end with the
    // text. Together this excludes gaps, overlaps and lost line ends.
    qsizetype at = 0;
    for (const TSyntaxRun &run : runs) {
        EXPECT_EQ(run.Start, at);
        at += run.Length;
    }
    EXPECT_EQ(at, text.size());
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs.front().Class, stcComment);
    EXPECT_EQ(runs.front().Length, text.indexOf(QLatin1String("*/")) + 2);
    // Finds the run that contains a character position. A position outside all runs gives
    // stcDefault; as the coverage was checked above, that fallback is not reached for a position
    // within the text.
    auto classAt = [&](qsizetype position) {
        for (const TSyntaxRun &run : runs)
            if (position >= run.Start && position < run.Start + run.Length)
                return run.Class;
        return stcDefault;
    };
    EXPECT_EQ(classAt(text.indexOf(QLatin1String("SELECT"))), stcKeyword);
    EXPECT_EQ(classAt(text.indexOf(QLatin1Char('1'))), stcNumber);
    EXPECT_EQ(classAt(text.indexOf(QLatin1String("FROM"))), stcKeyword);
    EXPECT_EQ(classAt(text.size() - 1), stcDefault);
    // The lines keep their tabs.
    EXPECT_EQ(TcxCustomSyntaxMemoViewInfo::SplitLines(text), QStringList({"/* a", "b */ SELECT 1\tFROM t"}));
    // Plain colours of the editor stand for the cell's own.
    m_colors.GetKeyAttri()->GetFont()->Color = m_colors.GetDefaultAttri()->GetFont()->Color;
    // The keyword colour was just set equal to the editor's default colour, so it counts as plain
    // and the foreground passed in, white, is used. The string colour differs from the default and
    // stays red.
    EXPECT_EQ(m_info.FormatOf(stcKeyword, Qt::white, Qt::blue, m_properties).foreground().color(), QColor(Qt::white));
    EXPECT_EQ(m_info.FormatOf(stcString, Qt::white, Qt::blue, m_properties).foreground().color(), QColor(255, 0, 0));
}

// ---- the commands that run and hand over the scripts --------------------------------

namespace
{

// A script editor window of kind 2 that records what it was given.
class TScriptListsEditor : public TfmChild, public IScriptEditorWindow
{
public:
    void SetScriptText(const QString &text) override { Text = text; }
    void SetDatabaseIndex(int index) override { DatabaseIndex = index; }
    void ExecuteScript() override { ++Runs; }
    bool HasExecutionMessages() const override { return true; }

    // The project creates these windows through a factory, so this list is how a test gets hold of
    // them. It only notes the pointers and owns nothing, and it has to be cleared between tests
    // because it lives as long as the process.
    static QList<TScriptListsEditor *> &Made()
    {
        static QList<TScriptListsEditor *> made;
        return made;
    }

    QString Text;
    // -1 stands for a window that was never given a database, as the directions used in these
    // tests are 0 and 1.
    int DatabaseIndex = -1;
    int Runs = 0;
};

// Calls `tick` on the GUI thread every `ms` while it lives.
class TScriptListsTicker
{
public:
    // The timer is a member, so destroying the ticker stops the calls. Ticks arrive only while an
    // event loop runs, which includes the nested loop of a modal dialog; this is how a dialog can
    // be answered while the code that opened it is still waiting.
    TScriptListsTicker(int ms, std::function<void()> tick)
    {
        QObject::connect(&m_timer, &QTimer::timeout, std::move(tick));
        m_timer.start(ms);
    }

private:
    QTimer m_timer;
};

// The project's own view over a comparison of the road's pair on two
// fixture servers; the target database RoadB is strict.
class ScriptListsRunWire : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        // The script error dialog's statement memo takes the editor's commands.
        BuildEditorCommands(m_commands);
        SetEditorCommands(&m_commands);
        // A project already present goes first. The new one is created further down, after the
        // window classes are registered and the settings are in place.
        Project.reset();
        RegisterProgressViewClasses();
        RegisterMsKelvaneProcessThread();
        RegisterProjectViewClass();
        // Replaces the script editor window by the recording one, so a test sees what was handed
        // over without running a real editor.
        SetProjectFormClass(pfkScriptEditor, {[](TCompareProjectModel *, QWidget *) -> QWidget * {
                                                  auto *editor = new TScriptListsEditor;
                                                  TScriptListsEditor::Made() << editor;
                                                  return editor;
                                              },
                                              {}});
        TScriptListsEditor::Made().clear();
        AppSettings->SetShowGroupsLevel1(true);
        AppSettings->SetShowGroupsLevel2(false);
        AppSettings->SetShowAllNode(true);
        AppSettings->SetHideIdentical(true);
        AppSettings->SetForwardNavigation(false);
        TEnvConfirmations confirmations = AppSettings->GetConfirmations();
        confirmations.setFlag(encSummary, false);
        confirmations.setFlag(encCloseProgress, true);
        confirmations.setFlag(encSuccessfulExecuted, true);
        confirmations.setFlag(encRefreshDatabase, true);
        AppSettings->SetConfirmations(confirmations);
        Project = std::make_unique<TCompareProjectModel>();
        const QString road = road::ReadText(QStringLiteral("road-2012.fixture"));
        // Both servers get the same fixture file, one acting as RoadA and the other as RoadB. The
        // wizard page is added only once they are being served.
        Serve(road, QStringLiteral("RoadA"), road, QStringLiteral("RoadB"));
        Wizard = AddWizard();
        ASSERT_NE(Wizard, nullptr);
    }
    void TearDown() override
    {
        TProjectModelTest::TearDown();
        SetProjectFormClass(pfkProgressView, {});
        TScriptListsEditor::Made().clear();
        // The commands are a member of this fixture, so the global pointer to them is cleared
        // before the member is destroyed.
        SetEditorCommands(nullptr);
    }
    TfmProgressView *Progress() const
    {
        // Returns null while there is no project or its progress window is of another type, so
        // callers can poll it at any time.
        return Project ? dynamic_cast<TfmProgressView *>(Project->GetProgressView()) : nullptr;
    }
    TnewMsCompareOptions *Options() const
    {
        return dynamic_cast<TnewMsCompareOptions *>(Project->GetCompareOptions());
    }
    // Presses Close whenever the progress view waits for it.
    std::unique_ptr<TScriptListsTicker> CloseWhenDone()
    {
        // The view is looked up anew at each tick, since it may come and go during a run. The
        // caller has to hold the returned object for as long as the button should be pressed;
        // dropping it ends the presses.
        return std::make_unique<TScriptListsTicker>(20, [this] {
            if (TfmProgressView *view = Progress(); view && view->WaitsForClose())
                view->btAction->click();
        });
    }
    // Takes the wizard through two steps: the first moves it from page 0 to page 1, the second
    // runs the comparison while the closer dismisses the progress view. The result is null if the
    // project's window is not a project view, so each test checks it first.
    TfmProjectView *CompareRoad()
    {
        road::SetUpRoadOptions(*Options());
        Options()->SetShowObjectsList(false);
        Options()->SetAnalyzeRenamedObjects(false);
        Wizard->Page = 0;
        Project->NextStep(false);
        EXPECT_EQ(Wizard->Page, 1) << Asked(mtError).join(QLatin1Char('|')).toStdString();
        auto closer = CloseWhenDone();
        Project->NextStep(false);
        EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
        return qobject_cast<TfmProjectView *>(Project->GetViewForm());
    }
    // Selects the rows of direction 0 whose script starts with the texts.
    static void SelectScripts(TfmProjectView *view, const QStringList &starts)
    {
        QList<int> rows;
        const QAbstractItemModel *model = view->tlScriptsM2T->model();
        // Takes the first matching row for each text, in the order of the texts. A text without a
        // match leaves the row list short, which the assertion on the sizes reports before
        // anything is selected.
        for (const QString &start : starts) {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->index(row, 0).data(TScriptListModel::ScriptRole).toString().startsWith(start)) {
                    rows << row;
                    break;
                }
            }
        }
        ASSERT_EQ(rows.size(), starts.size());
        // Positions refer to the list of the current direction, so the direction is set before the
        // selection.
        view->SetDirection(0);
        view->SelectScriptPositions(rows);
    }
    // Answers every script error dialog with the button, counting them.
    void AnswerScriptErrors(const char *button)
    {
        // Assigning a new ticker ends the previous one, so only the button named last is pressed.
        // The name is kept as a plain pointer and has to stay valid that long; the tests pass
        // literals.
        m_errorAnswerer = std::make_unique<TScriptListsTicker>(10, [this, button] {
            // Each dialog once (one run's dialog may take the address of
            // the run before's).
            auto *dialog = qobject_cast<TfmScriptError *>(QApplication::activeModalWidget());
            if (!dialog || dialog->property("answered").toBool() || !dialog->isVisible())
                return;
            // The mark is set before the click, so that a tick that comes while the click is still
            // being handled neither counts nor answers the dialog a second time.
            dialog->setProperty("answered", true);
            ++ErrorDialogs;
            // A dialog without the named button is rejected, so the modal loop ends and the test
            // can fail on its checks and not hang.
            if (auto *b = dialog->ButtonsFrame->findChild<QPushButton *>(QLatin1String(button)))
                b->click();
            else
                dialog->reject();
        });
    }
    // Arms a failure on the target server for statements against RoadB that match the pattern.
    // Patterns start with "^" so that only the statement itself matches and not a batch that
    // merely mentions the object.
    void InjectFailure(const QString &pattern)
    {
        kv::FixtureFault fault;
        fault.match = QRegularExpression(pattern);
        fault.database = QStringLiteral("RoadB");
        Target->Model().InjectFault(fault);
    }

    TFakeWizard *Wizard = nullptr;
    int ErrorDialogs = 0;

private:
    std::unique_ptr<TScriptListsTicker> m_errorAnswerer;
    TsqlCommands m_commands;
};

// Three scripts that can run without each other: when one is made to fail and the error is
// ignored, the other two still create their objects, which the tests check one by one.
const QStringList &IndependentScripts()
{
    static const QStringList starts = {QStringLiteral("CREATE DEFAULT dbo.DF_New"),
                                       QStringLiteral("CREATE RULE dbo.R_New"),
                                       QStringLiteral("CREATE SEQUENCE dbo.InvoiceNo")};
    return starts;
}

} // namespace

TEST_F(ScriptListsRunWire, IgnoreAllAnswersOneRunAndTheNextRunAsksAgain)
{
    TfmProjectView *view = CompareRoad();
    ASSERT_NE(view, nullptr);
    // No recompare after these runs.
    Answer = mrNo;
    SelectScripts(view, IndependentScripts());
    ASSERT_TRUE(view->aExecuteScript->isEnabled());
    // Empties the journal, so that what is read after the run comes from the run alone and not
    // from the comparison.
    Target->Model().ClearJournal();
    InjectFailure(QStringLiteral("^CREATE RULE dbo\\.R_New"));
    AnswerScriptErrors("bIgnoreAll");
    Questions.clear();
    view->aExecuteScript->trigger();
    EXPECT_EQ(ErrorDialogs, 1);
    EXPECT_TRUE(view->IgnoreAll());
    EXPECT_TRUE(Asked(mtCustom).contains("Script Executed with 1 Error(s)") ||
                Asked(mtInformation).contains("Script Executed with 1 Error(s)"))
        << Questions.size();
    const QStringList journal = road::Journal(*Target, QStringLiteral("RoadB"));
    ASSERT_FALSE(journal.isEmpty());
    // The last entry has to be the commit although one statement failed: an ignored error lets the
    // run finish and keeps the work of the other scripts.
    EXPECT_EQ(journal.last(), "commit") << journal.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(journal.contains("rollback"));
    const kv::FixtureObjectState state = Target->Model().ObjectState(QStringLiteral("RoadB"));
    EXPECT_TRUE(state.Find(QStringLiteral("default"), QStringLiteral("dbo.DF_New")));
    EXPECT_FALSE(state.Find(QStringLiteral("rule"), QStringLiteral("dbo.R_New")));
    EXPECT_TRUE(state.Find(QStringLiteral("sequence"), QStringLiteral("dbo.InvoiceNo")));
    // The run's kinds are the project's; the offer waits for the view's
    // next activation (answered No here).
    EXPECT_TRUE(Project->GetScriptsExecuted());
    EXPECT_TRUE(Project->GetTouchedTypes().Contains(otDefaultList));

    // A second run with another failure asks again.
    Target->Model().ResetObjectStates();
    // The object states were just reset, so the same three CREATE scripts can run again without
    // meeting the objects of the first run. The failure now falls on the sequence, and the rule is
    // expected to succeed.
    Target->Model().ClearJournal();
    InjectFailure(QStringLiteral("^CREATE SEQUENCE dbo\\.InvoiceNo"));
    AnswerScriptErrors("bIgnore");
    Questions.clear();
    view->aExecuteScript->trigger();
    // The counter runs on over both runs, so 2 means exactly one dialog in the second. The first
    // run's "ignore all" therefore did not carry over.
    EXPECT_EQ(ErrorDialogs, 2);
    EXPECT_FALSE(view->IgnoreAll());
    EXPECT_EQ(road::Journal(*Target, QStringLiteral("RoadB")).last(), "commit");
    const kv::FixtureObjectState second = Target->Model().ObjectState(QStringLiteral("RoadB"));
    EXPECT_TRUE(second.Find(QStringLiteral("rule"), QStringLiteral("dbo.R_New")));
    EXPECT_FALSE(second.Find(QStringLiteral("sequence"), QStringLiteral("dbo.InvoiceNo")));

    // Activation offers the recompare; No leaves the tree and clears the flag.
    Questions.clear();
    QEvent activate(QEvent::WindowActivate);
    // Sends the activation directly, because a test cannot rely on the window system to activate
    // the window. The events processed next let an offer that is shown later than the activation
    // appear.
    QCoreApplication::sendEvent(view, &activate);
    QCoreApplication::processEvents();
    ASSERT_FALSE(Asked(mtConfirmation).isEmpty());
    EXPECT_TRUE(Asked(mtConfirmation).first().startsWith("The following database objects have been changed."));
    EXPECT_TRUE(Questions.back().Details.startsWith("Modified objects: "));
    EXPECT_FALSE(Project->GetScriptsExecuted());
    EXPECT_TRUE(Project->GetTouchedTypes().IsEmpty());
    Questions.clear();
    // The flag was cleared by the answer No, so a further activation has nothing to offer and must
    // not ask again.
    view->ProjectViewActivated();
    EXPECT_TRUE(Questions.empty());
}

TEST_F(ScriptListsRunWire, ACleanRunRecomparesTheTouchedKindsWithoutAQuestionWhenTheConfirmationIsOff)
{
    TfmProjectView *view = CompareRoad();
    ASSERT_NE(view, nullptr);
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    confirmations.setFlag(encRefreshDatabase, false);
    AppSettings->SetConfirmations(confirmations);
    // Statements whose kinds the executer knows: a rule and a schema.
    SelectScripts(view, {QStringLiteral("CREATE SCHEMA only_a_s"), QStringLiteral("CREATE RULE dbo.R_New")});
    // Notes how long each server's journal is before the run. BatchesSince then returns only what
    // came later, which separates the recompare's queries from those of the first comparison.
    const size_t marks[2] = {Source->Model().Journal().size(), Target->Model().Journal().size()};
    Questions.clear();
    // The question box's check box is answered as ticked, which is what has to turn the
    // encSuccessfulExecuted confirmation off.
    Tick = true;
    {
        // Lives only in this block: the recompare brings up the progress view again, and it has to
        // be closed while the trigger call is still running.
        auto closer = CloseWhenDone();
        view->aExecuteScript->trigger();
    }
    EXPECT_TRUE(Asked(mtError).isEmpty()) << Asked(mtError).join(QLatin1Char('|')).toStdString();
    // "Done!" with its box, ticked: the confirmation is off afterwards.
    EXPECT_EQ(Asked(mtInformation), QStringList{"Done!"});
    EXPECT_EQ(Questions.front().CheckText, "Do not show this dialog again");
    EXPECT_FALSE(AppSettings->GetConfirmations().testFlag(encSuccessfulExecuted));
    EXPECT_TRUE(Asked(mtConfirmation).isEmpty());
    EXPECT_FALSE(Project->GetScriptsExecuted());
    EXPECT_TRUE(Project->GetTouchedTypes().IsEmpty());
    // The recompare read the rules' and schemas' catalogs and nothing of
    // the other kinds.
    kv::FixtureServer *servers[2] = {Source.get(), Target.get()};
    // Both sides are checked, since a recompare reads the touched kinds from the source as well as
    // the target, although the scripts ran on the target alone.
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const QStringList batches = BatchesSince(*servers[side], marks[side]);
        // Each fragment is part of a catalog query for a kind the scripts did not touch, so no
        // batch after the mark may contain it. The two checks after the loop show that the
        // recompare ran at all.
        for (const char *other : {"o.type in ('U', 'S')", "WHERE o.type = 'V'", "1 AS number, c.definition",
                                  "o.type IN ('FN'", "sys.synonyms", "sys.fulltext_indexes", "o.start_value"})
            EXPECT_TRUE(batches.filter(QString::fromLatin1(other)).isEmpty()) << other;
        EXPECT_FALSE(batches.filter(QStringLiteral("o.type = 'R'")).isEmpty())
            << batches.join(QLatin1Char('\n')).toStdString();
        EXPECT_FALSE(batches.filter(QStringLiteral("sys.schemas")).isEmpty());
    }
    // The view was filled again by the recompare (the catalog answers of
    // the fixture stay those of its file, so the scripts come back).
    ASSERT_EQ(Project->GetViewForm(), view);
    EXPECT_FALSE(view->ScriptRows[0].Rows().empty());
}

TEST_F(ScriptListsRunWire, CommandsHandTheJoinedScriptsToTheEditorWindow)
{
    TfmProjectView *view = CompareRoad();
    ASSERT_NE(view, nullptr);
    // Direction 1 is the list of scripts that change the other database, so the editor has to
    // receive database index 1 below.
    view->SetDirection(1);
    ASSERT_TRUE(view->aExecuteAllScripts->isEnabled());
    const QString all = view->BuildScriptText(false);
    ASSERT_FALSE(all.isEmpty());
    view->aExecuteAllScripts->trigger();
    ASSERT_EQ(TScriptListsEditor::Made().size(), 1);
    TScriptListsEditor *editor = TScriptListsEditor::Made().front();
    // The text arrives with the byte order mark U+FEFF in front, followed by the joined scripts
    // unchanged.
    EXPECT_EQ(editor->Text, QChar(0xFEFF) + all);
    EXPECT_EQ(editor->DatabaseIndex, 1);
    // This is what separates the two commands: executing all opens the window and runs it once,
    // while opening all passes the same text and leaves the run count at 0.
    EXPECT_EQ(editor->Runs, 1);
    view->aOpenAllScripts->trigger();
    ASSERT_EQ(TScriptListsEditor::Made().size(), 2);
    EXPECT_EQ(TScriptListsEditor::Made()[1]->Text, QChar(0xFEFF) + all);
    EXPECT_EQ(TScriptListsEditor::Made()[1]->Runs, 0);
    // Enter in the list opens the selection.
    view->SelectScriptPositions({0, 2});
    QTest::keyClick(view->tlScriptsT2M, Qt::Key_Return);
    ASSERT_EQ(TScriptListsEditor::Made().size(), 3);
    EXPECT_EQ(TScriptListsEditor::Made()[2]->Text, QChar(0xFEFF) + view->BuildScriptText(true));
    // While the script runs elsewhere, Execute All only says so.
    Project->SetScriptExecuting(true);
    Questions.clear();
    view->aExecuteAllScripts->trigger();
    // Reset at once, because the flag would also hold back the commands tested further down.
    Project->SetScriptExecuting(false);
    EXPECT_EQ(TScriptListsEditor::Made().size(), 3);
    // The message may be of either type, so the two counts are added: exactly one message, and no
    // new editor window.
    EXPECT_EQ(Asked(mtCustom).size() + Asked(mtInformation).size(), 1u);

    // Only blank scripts selected: nothing opens.
    auto blank = std::make_unique<TkvlBaseScript>(Project->GetRootItem());
    // Contains only blanks, a line break and a tab, so nothing is left to execute although the
    // script is not an empty string.
    blank->Text = QStringLiteral("  \r\n\t");
    Project->GetRootItem()->GetFinalScripts(0).Add(std::move(blank));
    view->FillFromProject();
    view->SetDirection(0);
    // The blank script has to be the only row, so that position 0 is certain to select it and
    // nothing else.
    ASSERT_EQ(view->tlScriptsM2T->model()->rowCount(), 1);
    view->SelectScriptPositions({0});
    ASSERT_TRUE(view->aOpenSelectedScripts->isEnabled());
    // The command is enabled because a row is selected; that the selection has no text to hand
    // over shows only when it is triggered, and the number of windows stays at three.
    view->aOpenSelectedScripts->trigger();
    EXPECT_EQ(TScriptListsEditor::Made().size(), 3);
}
