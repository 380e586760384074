// The window list of a project: registration, removal on destruction,
// taking windows over from another project and the per-kind window classes.

#include "app/ProjectForms.h"
#include "gui/BaseF.h"
#include "gui/GuiHooks.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace
{

// One object plays both parts of a project: the list gets it as the caption interface and, through
// Model(), as a model pointer with the same address. Two fakes therefore give two model pointers
// that compare unequal, which is all the tests need from them.
class TFakeProject : public IProjectCaption
{
public:
    explicit TFakeProject(QString name) : m_name(std::move(name)) {}
    QString GetProjectName() const override { return m_name; }
    bool IsNewProject() const override { return false; }
    bool IsModified() const override { return false; }
    // Stands for the model the list is made for; never dereferenced here.
    TCompareProjectModel *Model() { return reinterpret_cast<TCompareProjectModel *>(this); }

private:
    QString m_name;
};

// The window classes and the main form are set through free functions and outlast a test, so the
// fixture clears them on both sides of each test.
class ProjectForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetApplicationMainForm(&mainForm);
        // Starts with no kind registered, so a test that calls Add without a window first has to
        // register the class itself.
        for (int kind = 0; kind < ProjectFormKindCount; ++kind)
            SetProjectFormClass(kind, {});
    }
    void TearDown() override
    {
        // The registered lambdas capture this fixture, so they have to be dropped before it is
        // destroyed.
        for (int kind = 0; kind < ProjectFormKindCount; ++kind)
            SetProjectFormClass(kind, {});
        // The main form is a member and dies with the fixture; the application must not keep a
        // pointer to it.
        SetApplicationMainForm(nullptr);
    }

    // Registers a class for the kind that logs its steps; project views and
    // script editors are project windows, the other kinds plain windows.
    void RegisterLogging(int kind, bool withPrepare = true)
    {
        TProjectFormClass formClass;
        // Runs inside Add when no window was given. The log entry fixes the order against Prepare,
        // and the owner check shows that Add passes the application's main form.
        formClass.Create = [this, kind](TCompareProjectModel *project, QWidget *owner) -> QWidget * {
            log << QStringLiteral("create %1").arg(kind);
            EXPECT_EQ(owner, &mainForm);
            QWidget *w = (kind == pfkProjectView || kind == pfkScriptEditor) ? new TfmChild(owner)
                                                                             : new QWidget(owner);
            w->setObjectName(QStringLiteral("made%1").arg(kind));
            // Kept so that Prepare can check that it gets the same project as Create did.
            madeFor = project;
            return w;
        };
        // Without this step Prepare stays an empty function, which Add has to accept.
        if (withPrepare) {
            formClass.Prepare = [this, kind](QWidget *window, TCompareProjectModel *project) {
                log << QStringLiteral("prepare %1 %2").arg(kind).arg(window->objectName());
                EXPECT_EQ(project, madeFor);
            };
        }
        SetProjectFormClass(kind, formClass);
    }

    // Parent of the windows the classes make, so one that a test leaves behind is deleted with the
    // fixture.
    QWidget mainForm;
    QStringList log;
    TCompareProjectModel *madeFor = nullptr;
    TFakeProject first{QStringLiteral("first")};
    TFakeProject second{QStringLiteral("second")};
};

TEST_F(ProjectForms, EveryKindIsMadeByItsClassThenPrepared)
{
    // The progress view alone is registered without a Prepare, so the loop below covers both forms
    // of a class.
    for (int kind = 0; kind < ProjectFormKindCount; ++kind)
        RegisterLogging(kind, kind != pfkProgressView);
    TProjectFormList list(first.Model(), &first);
    for (int kind = 0; kind < ProjectFormKindCount; ++kind) {
        SCOPED_TRACE(kind);
        log.clear();
        TProjectForm *entry = list.Add(static_cast<quint8>(kind));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetKind(), kind);
        EXPECT_EQ(madeFor, first.Model());
        // For kind 0 with a Prepare the log has to read "create 0", "prepare 0 made0"; the window
        // name in the second entry shows that the made window was handed on.
        QStringList expected{QStringLiteral("create %1").arg(kind)};
        if (kind != pfkProgressView)
            expected << QStringLiteral("prepare %1 made%1").arg(kind);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(list.FindForm(static_cast<quint8>(kind)), entry->GetForm());
        EXPECT_EQ(entry->GetForm()->parentWidget(), &mainForm);
        // Only project windows have a model to bind; the plain widgets fail the cast and are
        // passed over.
        if (auto *child = qobject_cast<TfmChild *>(entry->GetForm())) {
            EXPECT_EQ(child->ProjectModel(), &first);
        }
    }
    EXPECT_EQ(list.Count(), ProjectFormKindCount);
    list.FreeForms();
    EXPECT_EQ(list.Count(), 0);
    // The test runs no event loop, so the windows have to be gone when FreeForms returns, not
    // deleted at some later time.
    EXPECT_TRUE(mainForm.findChildren<QWidget *>().isEmpty());
}

TEST_F(ProjectForms, GivenWindowIsRegisteredAndBoundButNotMadeOrPrepared)
{
    // Registered only so that the empty log below proves something: with a class at hand, Add
    // still calls neither of its functions for a given window.
    RegisterLogging(pfkScriptEditor);
    TProjectFormList list(first.Model(), &first);
    // Both windows are declared after the list, so they are destroyed before it and drop out of it
    // while it still exists.
    TfmChild editor;
    QWidget plain;
    list.Add(pfkScriptEditor, &editor);
    list.Add(pfkProgressView, &plain); // no class registered: none needed
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(editor.ProjectModel(), &first);
    EXPECT_EQ(list.Forms(), (QList<QWidget *>{&editor, &plain}));
    EXPECT_EQ(list.FindEntry(&plain), list.GetItem(1));
}

TEST_F(ProjectForms, UnregisteredOrUnknownKindsRaiseAndRegisterNothing)
{
    TProjectFormList list(first.Model(), &first);
    EXPECT_FALSE(HasProjectFormClass(pfkCompareWizard));
    EXPECT_THROW(list.Add(pfkCompareWizard), EProjectFormError);
    EXPECT_THROW(list.Add(4), EProjectFormError);
    QWidget w;
    // A given window needs no class, so this error comes from the kind itself.
    EXPECT_THROW(list.Add(200, &w), EProjectFormError);
    EXPECT_THROW(SetProjectFormClass(-1, {}), EProjectFormError);
    // The count is one past the last kind, so it is the first index that has to be refused.
    EXPECT_THROW(GetProjectFormClass(ProjectFormKindCount), EProjectFormError);
    EXPECT_EQ(list.Count(), 0);

    // A class that answers no window is an error too.
    SetProjectFormClass(pfkProjectView,
                        {[](TCompareProjectModel *, QWidget *) -> QWidget * { return nullptr; }, {}});
    EXPECT_THROW(list.Add(pfkProjectView), EProjectFormError);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ProjectForms, WindowWhosePreparationFailsIsFreedAndNotRegistered)
{
    // A QPointer turns null when its widget is deleted, which lets the test see the deletion after
    // the exception has passed.
    QPointer<QWidget> made;
    SetProjectFormClass(pfkCompareWizard, {[&made](TCompareProjectModel *, QWidget *owner) -> QWidget * {
                                               made = new QWidget(owner);
                                               return made.data();
                                           },
                                           [](QWidget *, TCompareProjectModel *) {
                                               throw std::runtime_error("cannot prepare");
                                           }});
    TProjectFormList list(first.Model(), &first);
    EXPECT_THROW(list.Add(pfkCompareWizard), std::runtime_error);
    EXPECT_TRUE(made.isNull());
    EXPECT_EQ(list.Count(), 0);

    // A preparation that closes its window leaves no entry to answer.
    SetProjectFormClass(pfkCompareWizard,
                        {[](TCompareProjectModel *, QWidget *owner) { return new QWidget(owner); },
                         [](QWidget *window, TCompareProjectModel *) { delete window; }});
    EXPECT_THROW(list.Add(pfkCompareWizard), EProjectFormError);
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ProjectForms, DestroyedWindowsLeaveTheList)
{
    TProjectFormList list(first.Model(), &first);
    auto *view = new TfmChild;
    auto *wizard = new QWidget;
    auto *editor = new TfmChild;
    list.Add(pfkProjectView, view);
    list.Add(pfkCompareWizard, wizard);
    list.Add(pfkScriptEditor, editor);

    // Deletes the middle entry first, so the check also shows that the remaining ones keep their
    // order.
    delete wizard;
    EXPECT_EQ(list.Forms(), (QList<QWidget *>{view, editor}));
    EXPECT_EQ(list.FindForm(pfkCompareWizard), nullptr);
    // A window that a window's deletion takes along leaves too.
    editor->setParent(view);
    // The editor is now a child of the view and dies within this delete, so one call removes two
    // entries.
    delete view;
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ProjectForms, WindowDestroyedAfterItsListIsSafe)
{
    auto window = std::make_unique<QWidget>();
    {
        TProjectFormList list(first.Model(), &first);
        // The unique_ptr stays the owner: the list's destructor leaves its windows alive, and only
        // FreeForms deletes them.
        list.Add(pfkProgressView, window.get());
    }
    window.reset(); // must not reach the freed list
    SUCCEED();
}

TEST_F(ProjectForms, TakeOverMovesWindowsInOrderAndRebindsThem)
{
    // The view is made by its class while the wizard and the editor are given, so both sorts of
    // entry are moved.
    RegisterLogging(pfkProjectView);
    auto from = std::make_unique<TProjectFormList>(first.Model(), &first);
    from->Add(pfkProjectView);
    auto *wizard = new QWidget;
    auto *editor = new TfmChild;
    from->Add(pfkCompareWizard, wizard);
    from->Add(pfkScriptEditor, editor);
    QWidget *view = from->FindForm(pfkProjectView);
    // Drops the entries made by Add above; what the log holds later can only come from TakeOver.
    log.clear();

    TProjectFormList to(second.Model(), &second);
    auto *progress = new QWidget;
    // This window is in the target before the move, so the order below shows that moved windows
    // are appended.
    to.Add(pfkProgressView, progress);
    to.TakeOver(*from);

    EXPECT_EQ(from->Count(), 0);
    EXPECT_EQ(to.Forms(), (QList<QWidget *>{progress, view, wizard, editor}));
    const quint8 kinds[] = {pfkProgressView, pfkProjectView, pfkCompareWizard, pfkScriptEditor};
    for (int i = 0; i < to.Count(); ++i)
        EXPECT_EQ(to.GetItem(i)->GetKind(), kinds[i]);
    EXPECT_EQ(qobject_cast<TfmChild *>(view)->ProjectModel(), &second);
    EXPECT_EQ(editor->ProjectModel(), &second);
    EXPECT_TRUE(log.isEmpty()); // taken-over windows are not prepared again

    // The windows now belong to the new list only: the old one may go, and
    // a destroyed window leaves the new one.
    from.reset();
    delete wizard;
    EXPECT_EQ(to.Forms(), (QList<QWidget *>{progress, view, editor}));
    // Deletes the three remaining windows, including the two that have no parent to do it.
    to.FreeForms();
    EXPECT_EQ(to.Count(), 0);
}

TEST_F(ProjectForms, FreeingWindowsSparesTheOneThatIsClosing)
{
    TProjectFormList list(first.Model(), &first);
    QStringList freed;
    QList<QWidget *> windows;
    // The three windows share one kind, which the list accepts; each Add makes its own entry.
    for (int i = 0; i < 3; ++i) {
        auto *w = new QWidget;
        w->setObjectName(QStringLiteral("w%1").arg(i));
        QObject::connect(w, &QObject::destroyed, [&freed, i]() { freed << QStringLiteral("w%1").arg(i); });
        windows << w;
        list.Add(pfkScriptEditor, w);
    }
    // Takes ownership of w1, since FreeForms will not delete the window it is told to spare.
    std::unique_ptr<QWidget> closing(windows[1]);
    list.FreeForms(closing.get());
    // Windows are freed from the last to the first: w2, then w1 is skipped, then w0.
    EXPECT_EQ(freed, (QStringList{"w2", "w0"}));
    // The spared window loses its entry as well, although it is still alive.
    EXPECT_EQ(list.Count(), 0);
    closing.reset(); // no longer registered anywhere
    EXPECT_EQ(freed, (QStringList{"w2", "w0", "w1"}));
}

} // namespace
