// The project view's tool bars: their places and glyphs, their state kept
// under "Forms\Project" ("Bars", reset by "BarAge"), the readers of that
// value and of a stored layout; the Project Options command, the help of
// the Reports pane and the layout box that refills when it drops down.

#include "AppTestSupport.h"

#include "app/CompareProjectModel.h"
#include "app/DesktopIntegration.h"
#include "app/ProjectViewF.h"
#include "app/ProjectViewReports.h"
#include "app/ProjectWindows.h"
#include "app/StoredWindowState.h"
#include "gui/BaseF.h"
#include "gui/ImagesDm.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "platform/KeyStore.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QDockWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QWidgetAction>

namespace
{

// Opens real project views inside an MDI area and checks where their tool bars land, which
// commands they carry and how the bars' state survives closing and reopening. NewView builds and
// shows a view, and the tests then read its public members. State passes from one view to the next
// through the key store: closing a view writes its bars, WriteBarsKey plants a value or an age,
// and the next view reads them. Tests that hand a view something of their own have to call
// CloseView before that object goes out of scope.
class ProjectViewBars : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        AppSettings = new TAppSettings();
        m_area.resize(1100, 800);
        m_area.show();
    }
    void TearDown() override
    {
        // The views close first, while the settings and the base fixture still stand, because
        // closing a view stores its bars.
        m_area.closeAllSubWindows();
        // Objects given to deleteLater are destroyed only when such an event is delivered. No
        // event loop runs between the steps of a test, so the events are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete AppSettings;
        // The pointer is global, so it is cleared here and does not dangle until the next SetUp
        // assigns a new object.
        AppSettings = nullptr;
        TShellTest::TearDown();
    }
    TfmProjectView *NewView(TCompareProjectModel *project = nullptr)
    {
        // Without a project the view is built on null, which is enough for the tests that look
        // only at bars and panes.
        auto *view = new TfmProjectView(project);
        // The size goes to the sub window that wraps the view, not to the view itself. At 1000 by
        // 700 it fits the area of 1100 by 800.
        m_area.addSubWindow(view)->resize(1000, 700);
        view->show();
        // Showing a window posts layout events; they are handled here so that a test reads settled
        // bar places and visibility.
        QCoreApplication::processEvents();
        return view;
    }
    static void CloseView(TfmProjectView *view)
    {
        // The parent is the sub window the area made around the view. It deletes itself on closing
        // and takes the view along, so the pointer passed in must not be used afterwards.
        view->parentWidget()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    static qint64 ProgramAge() { return ProgramFileAge(QCoreApplication::applicationFilePath()); }
    static void WriteBarsKey(const QString &name, const QVariant &value)
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        // A fatal assertion needs a void function and leaves only this helper, so after a failure
        // here the calling test still runs on.
        ASSERT_TRUE(registry.OpenKey(TfmProjectView::BarsKey(), true));
        // The type of the variant picks the kind of value: a byte array is stored as binary,
        // anything else as an integer cut to 32 bits.
        if (value.typeId() == QMetaType::QByteArray)
            registry.WriteBinaryData(name, value.toByteArray());
        else
            registry.WriteInteger(name, int(value.toLongLong()));
        registry.CloseKey();
    }
    static bool HasDrawing(const QIcon &icon)
    {
        // A null icon gives an empty image, so the loops do not run and the answer is false. One
        // pixel that is not fully transparent is enough for true.
        const QImage image = icon.pixmap(kSmallImageSize, kSmallImageSize).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) != 0)
                    return true;
        return false;
    }

    // Declared before the area and therefore destroyed after it, so the images outlive any widget
    // the area still holds.
    TdmImages m_images;
    QMdiArea m_area;
};

// A project list that only records what the project asks of it.
class TRecordingContainer : public IProjectContainer
{
public:
    void AddToRecent(const QString &) override {}
    void RemoveProject(TCompareProjectModel *) override {}
    bool IsClosingAll() const override { return false; }
    TCompareProjectModel *OpenProject(const QString &, TCompareProjectModel *origin, const QString &) override
    {
        // The origin is noted on each call, and null is returned because no project is opened.
        Origins << origin;
        return nullptr;
    }
    bool CloseProject(TCompareProjectModel *, QWidget *) override { return true; }
    QList<TCompareProjectModel *> Origins;
};

} // namespace

TEST_F(ProjectViewBars, BarsSitInTheirPanesWithTheirCommandsGlyphs)
{
    TfmProjectView *view = NewView();
    EXPECT_EQ(view->tbProject->objectName(), "Project");
    EXPECT_EQ(view->tbReports->objectName(), "Reports");
    EXPECT_EQ(view->tbProperties->objectName(), "Properties");
    EXPECT_EQ(view->BarHost->toolBarArea(view->tbProject), Qt::TopToolBarArea);
    EXPECT_EQ(view->dpInformation->widget(), view->InformationHost);
    EXPECT_EQ(view->InformationHost->centralWidget(), view->tlProperties);
    // The pane's grid is shown below its bar.
    EXPECT_TRUE(view->tlProperties->isVisibleTo(view->dpInformation));
    EXPECT_EQ(view->InformationHost->toolBarArea(view->tbProperties), Qt::TopToolBarArea);
    EXPECT_EQ(view->dpReports->widget(), view->ReportsHost);
    EXPECT_EQ(view->ReportsHost->toolBarArea(view->tbReports), Qt::TopToolBarArea);
    EXPECT_TRUE(view->tbProject->isVisibleTo(view));
    EXPECT_TRUE(view->tbProperties->isVisibleTo(view->dpInformation));
    EXPECT_TRUE(view->tbReports->isVisibleTo(view->dpReports));
    EXPECT_TRUE(view->tbProperties->actions().contains(view->acHideIdenticalProperties));

    // Every command of the bars and of the tree's menu has a glyph of its
    // own, none of them a transparent image number.
    QList<QAction *> drawn;
    // Widgets placed on a bar are carried by a QWidgetAction and need no glyph, so they are left
    // out along with separators and hidden commands.
    for (QAction *action : view->tbProject->actions())
        if (action->isVisible() && !action->isSeparator() && !qobject_cast<QWidgetAction *>(action))
            drawn << action;
    // A command offered both on the bar and in the menu counts once.
    for (QAction *action : view->pmDBTree->actions())
        if (!action->isSeparator() && !drawn.contains(action))
            drawn << action;
    for (QAction *action : {view->acHideIdenticalProperties, view->acBuiltInReports})
        if (!drawn.contains(action))
            drawn << action;
    // The Reports pane's bar and the built-in reports of its sub-menu.
    ASSERT_NE(view->Reports, nullptr);
    // Counts only commands not collected above. One that stands both on the pane's bar and in the
    // sub-menu is counted the first time and then found in the drawn list.
    int reportCommands = 0;
    for (QAction *action : view->tbReports->actions() + view->pmBuiltInReports->actions())
        if (action->isVisible() && !action->isSeparator() && !qobject_cast<QWidgetAction *>(action) &&
            !drawn.contains(action)) {
            drawn << action;
            ++reportCommands;
        }
    EXPECT_EQ(reportCommands, 8);
    QList<QImage> pictures;
    for (QAction *action : drawn) {
        EXPECT_TRUE(HasDrawing(action->icon())) << action->text().toStdString();
        // Glyphs are compared as rendered pixels, so two commands that share one picture fail at
        // the second of them, whatever image numbers they use.
        const QImage picture = action->icon().pixmap(kSmallImageSize, kSmallImageSize).toImage();
        EXPECT_FALSE(pictures.contains(picture)) << action->text().toStdString();
        pictures << picture;
    }
    for (QAction *action : {view->acProjectOptions, view->acFullRecompare, view->acView, view->acSaveLayout,
                            view->acRemoveLayout})
        EXPECT_TRUE(view->tbProject->actions().contains(action)) << action->text().toStdString();
}

TEST_F(ProjectViewBars, CommandsOfOtherPanesJoinTheirPlaces)
{
    TfmProjectView *view = NewView();
    // The built-in reports are offered from the start, the script commands
    // stand on the project's bar and the report commands on the pane's.
    EXPECT_TRUE(view->acBuiltInReports->isVisible());
    EXPECT_TRUE(view->pmBuiltInReports->actions().contains(view->Reports->acDetailedReport));
    EXPECT_TRUE(view->tbProject->actions().contains(view->aExecuteScript));
    EXPECT_TRUE(view->tbReports->actions().contains(view->Reports->acViewReport));
    EXPECT_EQ(view->ReportsHost->centralWidget(), view->Reports->tlReports);
    // The view is the parent of the actions added here, so they are destroyed with it.
    auto *execute = new QAction(QStringLiteral("Execute"), view);
    view->AddBarCommands(TfmProjectView::bpScripts, {execute});
    const QList<QAction *> project = view->tbProject->actions();
    // A command missing from the bar has index -1, which makes this first comparison fail;
    // together the two lines put the new command between View and Save Layout.
    EXPECT_LT(project.indexOf(view->acView), project.indexOf(execute));
    EXPECT_LT(project.indexOf(execute), project.indexOf(view->acSaveLayout));
    auto *report = new QAction(QStringLiteral("Summary"), view);
    view->AddBarCommands(TfmProjectView::bpBuiltInReports, {report});
    EXPECT_TRUE(view->acBuiltInReports->isVisible());
    EXPECT_TRUE(view->pmBuiltInReports->actions().contains(report));
    auto *refresh = new QAction(QStringLiteral("Refresh Reports"), view);
    view->AddBarCommands(TfmProjectView::bpReports, {refresh});
    EXPECT_TRUE(view->tbReports->actions().contains(refresh));
    // A pane's content goes below its bar.
    auto *list = new QTreeView;
    // The new content becomes the central widget of the pane's host, which then owns it; the host
    // itself stays the dock's widget, so the bar keeps its place.
    view->SetPaneContent(view->dpReports, list);
    EXPECT_EQ(view->ReportsHost->centralWidget(), list);
    EXPECT_TRUE(list->isVisibleTo(view->dpReports));
    EXPECT_EQ(view->dpReports->widget(), view->ReportsHost);
}

TEST_F(ProjectViewBars, StoredBarsComeBackUnlessTheProgramChanged)
{
    // First start: no key, the default bars; nothing written until closing.
    TfmProjectView *first = NewView();
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        EXPECT_FALSE(registry.KeyExists(TfmProjectView::BarsKey()));
    }
    // Each of the three bars gets a change of its own, so the next view shows for each one whether
    // its state was brought back.
    first->BarHost->addToolBar(Qt::LeftToolBarArea, first->tbProject);
    first->InformationHost->addToolBar(Qt::BottomToolBarArea, first->tbProperties);
    first->tbReports->hide();
    CloseView(first);
    {
        kv::TRegistry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKeyReadOnly(TfmProjectView::BarsKey()));
        EXPECT_EQ(registry.GetDataType(QStringLiteral("Bars")), kv::rdBinary);
    }
    // The age is set by the test itself, so that the second view finds a match whatever the first
    // one left there.
    WriteBarsKey(QStringLiteral("BarAge"), ProgramAge());

    // The program file is as it was: the stored bars, with "Project" and
    // "Reports" shown.
    TfmProjectView *second = NewView();
    EXPECT_EQ(second->BarHost->toolBarArea(second->tbProject), Qt::LeftToolBarArea);
    EXPECT_EQ(second->InformationHost->toolBarArea(second->tbProperties), Qt::BottomToolBarArea);
    // The bar was hidden when the state was stored and is shown all the same, unlike the two
    // places above, which come back as stored.
    EXPECT_FALSE(second->tbReports->isHidden());
    CloseView(second);

    // Another program file: the default bars, and the new age is kept.
    WriteBarsKey(QStringLiteral("BarAge"), ProgramAge() - 1);
    TfmProjectView *third = NewView();
    EXPECT_EQ(third->BarHost->toolBarArea(third->tbProject), Qt::TopToolBarArea);
    EXPECT_EQ(third->InformationHost->toolBarArea(third->tbProperties), Qt::TopToolBarArea);
    kv::TRegistry registry(HKEY_CURRENT_USER);
    ASSERT_TRUE(registry.OpenKeyReadOnly(TfmProjectView::BarsKey()));
    // The third view is still open, so the new age was written while it loaded, not on closing.
    // Going through quint32 undoes the sign of a 32-bit value: an age of 3000000000 is stored as
    // -1294967296 and reads back as 3000000000.
    EXPECT_EQ(qint64(quint32(registry.ReadInteger(QStringLiteral("BarAge")))), ProgramAge());
}

TEST_F(ProjectViewBars, StoredStatesThatAViewDidNotStoreWholeAreRefused)
{
    TfmProjectView *view = NewView();
    // The state must be accepted unchanged first; otherwise the refusals below would prove nothing
    // about the damage done to it.
    const QByteArray good = view->SaveBarsState();
    ASSERT_TRUE(view->RestoreBarsState(good));
    const quint32 barsMagic = 0x4B565042;
    // Bars of this view's hosts, sealed with the magic, version and count.
    auto bars = [&](quint32 magic, qint32 version, qint32 count, const QStringList &names) {
        QByteArray inner;
        QDataStream out(&inner, QIODevice::WriteOnly);
        // The stream version is fixed so that the bytes do not depend on the Qt the test is built
        // with.
        out.setVersion(QDataStream::Qt_6_0);
        // The count is written apart from the names, so a case can choose both. "Another count"
        // writes 2 with two names, which keeps the data consistent in itself.
        out << count;
        for (const QString &name : names)
            out << name << view->BarHost->saveState(1);
        return SealWindowState(magic, version, inner);
    };
    const QStringList names = {"BarHost", "InformationHost", "ReportsHost"};
    QByteArray flipped = good;
    // One bit of the middle byte changes while the length stays the same, so a check of the size
    // alone would not notice it.
    flipped[flipped.size() / 2] = char(flipped.at(flipped.size() / 2) ^ 0x10);
    // Bytes that crashed Qt's reader of a window state when they reached it.
    const QByteArray crash = ReadBytes(QStringLiteral(KV_FIXTURES_DIR "/../fuzz/seeds/project_view_state/qt-restore-crash.bin"));
    // An unreadable file would turn this case into a second "empty" one, so the test stops here.
    ASSERT_FALSE(crash.isEmpty());
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", good.left(good.size() - 1)},
        {"trailing bytes", good + QByteArray("x")},
        {"a changed byte", flipped},
        {"another magic", bars(barsMagic + 1, 1, 3, names)},
        {"another version", bars(barsMagic, 2, 3, names)},
        {"another count", bars(barsMagic, 1, 2, names.mid(0, 2))},
        {"another host", bars(barsMagic, 1, 3, {"BarHost", "DockHost", "ReportsHost"})},
        {"a dock layout", view->StoredLayout()},
        {"Qt's own state", view->BarHost->saveState(1)},
        {"bytes that crash Qt", crash},
    };
    // The bar and the dock are moved away from what the good states describe. A refused value that
    // was applied even in part would move them back.
    view->BarHost->addToolBar(Qt::RightToolBarArea, view->tbProject);
    view->dpSourceDefinition->hide();
    for (const auto &c : cases) {
        EXPECT_FALSE(view->RestoreBarsState(c.bytes)) << c.what;
        EXPECT_EQ(view->BarHost->toolBarArea(view->tbProject), Qt::RightToolBarArea) << c.what;
    }
    // A layout is refused the same way.
    for (const QByteArray &bytes : {view->DockHost->saveState(1), crash, good, view->StoredLayout().chopped(1)}) {
        EXPECT_FALSE(view->RestoreStoredLayout(bytes));
        EXPECT_TRUE(view->dpSourceDefinition->isHidden());
    }
    EXPECT_TRUE(view->RestoreStoredLayout(view->StoredLayout()));
    // Stored, such a value gives the default bars.
    WriteBarsKey(QStringLiteral("Bars"), crash);
    // The age has to match, or the default bars would come from the changed program and not from
    // the refused value.
    WriteBarsKey(QStringLiteral("BarAge"), ProgramAge());
    // The bar still stands at the right from the cases above, so finding it at the top shows that
    // the defaults were applied.
    view->LoadToolbars();
    EXPECT_EQ(view->BarHost->toolBarArea(view->tbProject), Qt::TopToolBarArea);
}

TEST_F(ProjectViewBars, ProjectOptionsGoToTheProjectAndTheReportsPaneHasItsHelp)
{
    TRecordingContainer container;
    // The container is a local object behind a global pointer, so the pointer is taken back at the
    // end of the test.
    SetProjectContainer(&container);
    auto project = std::make_unique<TCompareProjectModel>();
    TfmProjectView *view = NewView(project.get());
    view->acProjectOptions->trigger();
    EXPECT_EQ(container.Origins, QList<TCompareProjectModel *>{project.get()});
    // Not while the project's script runs.
    SetDialogAnswerer([](TDialogQuestion &) { return int(mrOk); });
    project->SetScriptExecuting(true);
    view->acProjectOptions->trigger();
    EXPECT_EQ(container.Origins.size(), 1);
    project->SetScriptExecuting(false);
    SetDialogAnswerer({});

    int context = 0;
    QString keyword;
    ASSERT_TRUE(TBaseForm::FindHelp(view->tlCompareObjects, context, keyword));
    EXPECT_EQ(context, 4000);
    // The middle context differs from its neighbours, so a lookup that left the variable untouched
    // would fail at the next check.
    ASSERT_TRUE(TBaseForm::FindHelp(view->tbReports, context, keyword));
    EXPECT_EQ(context, 6000);
    ASSERT_TRUE(TBaseForm::FindHelp(view->tbProperties, context, keyword));
    EXPECT_EQ(context, 4000);
    // The project is destroyed when the test returns, before TearDown closes the windows, so the
    // view that refers to it has to go now.
    CloseView(view);
    SetProjectContainer(nullptr);
}

TEST_F(ProjectViewBars, LayoutBoxRefillsWhenItDropsDown)
{
    SetDialogAnswerer([](TDialogQuestion &) { return int(mrYes); });
    TfmProjectView *first = NewView();
    // Both views exist before the layout is saved, so the second one's box was filled without it.
    TfmProjectView *second = NewView();
    ASSERT_TRUE(first->SaveLayoutAs(QStringLiteral("Wide")));
    EXPECT_EQ(second->bcLayout->count(), 1);
    // Called directly, as a click would do, because the refill hangs on this call; until then the
    // box holds its single entry.
    second->bcLayout->showPopup();
    second->bcLayout->hidePopup();
    ASSERT_EQ(second->bcLayout->count(), 2);
    EXPECT_EQ(second->bcLayout->itemText(0), "(none)");
    EXPECT_EQ(second->bcLayout->itemText(1), "Wide");
    // The refill adds the new layout without selecting it: the choice in this view stays as it
    // was.
    EXPECT_EQ(second->bcLayout->currentText(), "(none)");
    SetDialogAnswerer({});
}
