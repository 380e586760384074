// The result tree over one comparison of the road's pair of SQL Server 2012
// databases through the ODBC driver and the fixture server: the tree of each
// grouping setting against its golden dump, the pending kinds that fill when
// opened, the check an object keeps on every node, the schema branch and
// the cell looks of the drawing rules.

#include "AppTestSupport.h"
#include "compare/RoadTestSupport.h"

#include "app/SummaryInfoF.h"
#include "app/uBaseTree.h"
#include "compare/DifferenceImages.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "gui/OptClasses.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>

namespace
{

class ResultTreeWire : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        m_savedImages = DifferenceImageTable;
        DifferenceImageTable = {750, 749, 748, 751};
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side)
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
        road::SetUpRoadOptions(m_options);
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
        m_root->Analyze(nullptr);
        m_root->AfterLoad();
        m_root->CompareAll(nullptr);
    }
    void TearDown() override
    {
        m_model.ClearTree();
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
        DifferenceImageTable = m_savedImages;
        TShellTest::TearDown();
    }
    void Build(bool level1, bool level2, bool all, bool identical)
    {
        m_model.BuildResultTree(m_root.get(), level1, level2, all, identical, &m_options);
    }
    // The first node below `parent` (any depth) whose Source text is `text`.
    TResultNode *Find(TResultNode *parent, const QString &text) const
    {
        for (auto &child : parent->Children) {
            if (child->SourceText == text)
                return child.get();
            if (TResultNode *found = Find(child.get(), text))
                return found;
        }
        return nullptr;
    }
    TResultNode *Top() const { return m_model.TopNodes().front().get(); }
    TResultNode *Child(TResultNode *node, const QString &text) const
    {
        for (auto &child : node->Children) {
            if (child->SourceText == text)
                return child.get();
        }
        return nullptr;
    }

    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    kv::FixtureServer m_server{kv::FixtureModel::FromText(road::ReadText(QStringLiteral("road-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
    TResultTreeModel m_model;
    std::array<int, 4> m_savedImages{};
};

} // namespace

TEST_F(ResultTreeWire, GroupingSettingsGiveTheGoldenTrees)
{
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
        if (child->Info && child->Info->NodeKind == nkGroup)
            groups << child->SourceText;
    }
    EXPECT_EQ(groups, QStringList({"Different", "Only source", "Only target", "All objects"}));
    // A source-only object shows "Missed" on the side it lacks.
    TResultNode *onlySource = Child(Top(), QStringLiteral("Only source"));
    ASSERT_NE(onlySource, nullptr);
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
    ASSERT_FALSE(tables->Children.empty());
    EXPECT_EQ(tables->Children[0]->SourceText, "Missed");
    EXPECT_NE(tables->Children[0]->TargetText, "Missed");
}

TEST_F(ResultTreeWire, StateGroupWithoutObjectsStaysEmpty)
{
    // The road's pair has objects in every state: reclassify the target-only
    // ones as different, so that "Only target" counts none.
    for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j) {
            if (collection->GetItems(j)->State == csTargetOnly)
                collection->GetItems(j)->State = csDifferent;
        }
        collection->DifferentCount += collection->TargetOnlyCount;
        collection->TargetOnlyCount = 0;
    }
    Build(true, false, true, false);
    TResultNode *onlyTarget = Child(Top(), QStringLiteral("Only target"));
    ASSERT_NE(onlyTarget, nullptr);
    EXPECT_TRUE(onlyTarget->Children.empty());
    EXPECT_EQ(onlyTarget->Info->Suffix, "(0)");
}

TEST_F(ResultTreeWire, PendingKindUnderAllObjectsFillsWhenOpenedWithTheTwinsCheck)
{
    Build(true, false, true, false);
    TResultNode *all = Child(Top(), QStringLiteral("All objects"));
    ASSERT_NE(all, nullptr);
    TResultNode *views = Child(all, QStringLiteral("Views"));
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->Children.size(), 1u);
    EXPECT_EQ(views->Children[0]->SourceText, "Fetching...");
    EXPECT_EQ(views->Info->LoadState, tlsPending);

    // Uncheck a view under "Different"; its later copy comes in unchecked.
    TResultNode *different = Child(Top(), QStringLiteral("Different"));
    TResultNode *differentViews = Child(different, QStringLiteral("Views"));
    ASSERT_NE(differentViews, nullptr);
    ASSERT_FALSE(differentViews->Children.empty());
    TResultNode *unchecked = differentViews->Children[0].get();
    ASSERT_TRUE(unchecked->Info && unchecked->Info->IsObjectNode());
    // Unchecking clears every node of the object (as the script lists do).
    for (TResultNode *node : m_model.NodesOfObject(unchecked->Info->GetItem()))
        m_model.setData(m_model.IndexOf(node, clmnChecked), Qt::Unchecked, Qt::CheckStateRole);

    int expanded = 0;
    QObject::connect(&m_model, &TResultTreeModel::ExpandRequested, [&](const QModelIndex &) { ++expanded; });
    m_model.FillPendingNode(views);
    EXPECT_EQ(expanded, 1);
    EXPECT_TRUE(views->Info->IsLoaded());
    // Under "Different" by kind and in its "All objects", then the new copy.
    const QList<TResultNode *> nodes = m_model.NodesOfObject(unchecked->Info->GetItem());
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes.last()->Parent, views);
    for (TResultNode *node : nodes)
        EXPECT_FALSE(node->Checked) << node->SourceText.toStdString();
    int checked = 0, objects = 0;
    for (auto &child : views->Children) {
        ASSERT_TRUE(child->Info && child->Info->IsObjectNode());
        ++objects;
        checked += child->Checked;
    }
    EXPECT_EQ(objects, views->Info->GetCollection()->GetTotalCount() -
                           views->Info->GetCollection()->GetStateCount(csIdentical));
    EXPECT_EQ(checked, objects - 1);
    // A second opening adds nothing.
    const size_t count = views->Children.size();
    m_model.FillPendingNode(views);
    EXPECT_EQ(views->Children.size(), count);
}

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
        if (enabled && collection->Count() > 0) {
            EXPECT_EQ(child->Info->LoadState, tlsPending);
            continue;
        }
        ++checkedKinds;
        EXPECT_TRUE(child->Info->IsLoaded());
        EXPECT_TRUE(child->Children.empty());
        m_model.FillPendingNode(child.get());
        EXPECT_TRUE(child->Children.empty());
    }
    EXPECT_GT(checkedKinds, 0);
}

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
            m_model.FillPendingNode(kind.get());
            for (auto &object : kind->Children) {
                if (!object->Info || !object->Info->IsObjectNode())
                    continue;
                sawObject = true;
                EXPECT_EQ(object->Info->GetItem()->GetObjectSchema(), schemaNode->SourceText);
                for (const QString &text : {object->SourceText, object->TargetText})
                    EXPECT_FALSE(text.contains(QLatin1Char('.'))) << text.toStdString();
            }
        }
    }
    EXPECT_TRUE(sawObject);
}

TEST_F(ResultTreeWire, CellLooksFollowTheStateColours)
{
    AppSettings = new TAppSettings();
    AppSettings->SetNotEqualObjectsColor(clRed);
    AppSettings->SetNewObjectsInEtalonColor(clBlue);
    AppSettings->SetNewObjectsInTargetColor(clGreen);
    Build(true, false, true, false);
    TResultNode *onlySource = Child(Top(), QStringLiteral("Only source"));
    TResultNode *object = nullptr;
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
    EXPECT_EQ(target.TextColor, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_TRUE(target.Suffix.isEmpty());
    // The print variant keeps the state colour on the focused row.
    EXPECT_EQ(ResultCellLook(m_model.IndexOf(object, clmnSource), true, true, true).TextColor, QColor(Qt::blue));
    EXPECT_NE(ResultCellLook(m_model.IndexOf(object, clmnSource), true, true, false).TextColor, QColor(Qt::blue));
    // A loaded kind node is bold, a pending one regular; its summary runs on.
    TResultNode *all = Child(Top(), QStringLiteral("All objects"));
    TResultNode *views = Child(all, QStringLiteral("Views"));
    EXPECT_FALSE(ResultCellLook(m_model.IndexOf(views, clmnSource), false, false, false).Bold);
    m_model.FillPendingNode(views);
    const TResultCellLook kind = ResultCellLook(m_model.IndexOf(views, clmnSource), false, false, false);
    EXPECT_TRUE(kind.Bold);
    EXPECT_TRUE(kind.Suffix.startsWith(QLatin1String("total: ")));
    const TResultCellLook kindTarget = ResultCellLook(m_model.IndexOf(views, clmnTarget), false, false, false);
    EXPECT_TRUE(kindTarget.Custom && kindTarget.DrawSuffix);
    EXPECT_EQ(kindTarget.Suffix, kind.Suffix);

    // The delegate and the print variant draw without a fault.
    QTreeView view;
    view.setModel(&m_model);
    view.setItemDelegate(new TResultTreeDelegate(&view));
    view.resize(600, 400);
    view.expandAll();
    QImage image(600, 400, QImage::Format_ARGB32);
    view.render(&image);
    QPainter painter(&image);
    DrawResultCell(&painter, QRect(0, 0, 200, 20), m_model.IndexOf(views, clmnSource), view.font());
    painter.end();
    delete AppSettings;
    AppSettings = nullptr;
}

namespace
{

// Runs the summary of the root; `inspect` sees the shown dialog, which is
// then closed with OK (with its box ticked when `tick`).
bool RunSummary(const TkvlDatabaseItem *root, bool tick, const std::function<void(TfmSummary *)> &inspect)
{
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TfmSummary *>(QApplication::activeModalWidget());
        if (!form)
            return;
        shown = true;
        inspect(form);
        form->cbDontShow->setChecked(tick);
        form->buOK->click();
    });
    bool dontShow = !tick;
    ShowSummaryInfo(dontShow, root);
    EXPECT_TRUE(shown);
    return dontShow;
}

QStringList SummaryRows(const QTreeWidgetItem *category)
{
    QStringList rows;
    for (int i = 0; i < category->childCount(); ++i)
        rows << category->child(i)->text(0) + QStringLiteral(" = ") + category->child(i)->text(1);
    return rows;
}

} // namespace

TEST_F(ResultTreeWire, SummaryShowsTheCountsAndOneRowPerKind)
{
    const bool dontShow = RunSummary(m_root.get(), true, [&](TfmSummary *form) {
        EXPECT_EQ(form->windowTitle(), "Summary Info");
        EXPECT_EQ(form->cbDontShow->text(), "Do not show summary ");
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
    EXPECT_FALSE(RunSummary(m_root.get(), false, [](TfmSummary *) {}));
}

TEST_F(ResultTreeWire, SummaryWithoutEnabledKindsShowsZeros)
{
    for (int i = 0; i < m_options.GetCount(); ++i)
        m_options.GetItems(i)->SetEnabled(false);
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
