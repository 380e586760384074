// The list of open projects: opening a project with its modal wizard, the
// files it refuses, closing one or all projects, the recent list with its
// jump-list tasks, and re-editing a project through its options.

#include "ProjectModelSupport.h"

#include "QStringPrinter.h"
#include "app/BaseAssignPrefs.h"
#include "app/BaseProjectOptions.h"
#include "app/ProjectContainer.h"
#include "common/AppConsts.h"
#include "common/StringListStorage.h"
#include "common/TempFiles.h"
#include "common/Win7Library.h"
#include "compare/BaseClasses.h"
#include "metadata/MetaDatabase.h"
#include "mssql/MSSQLDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace projectfakes;

namespace
{

// A compare wizard that plays a scenario once it is shown modally.
class TScenarioWizard : public TFakeWizard
{
public:
    using TScenario = std::function<void(TScenarioWizard &wizard)>;
    // The project is only borrowed, while the scenario is moved in, so a wizard keeps its own copy
    // whatever the test assigns afterwards.
    TScenarioWizard(TCompareProjectModel *project, TScenario scenario)
        : TFakeWizard(QStringLiteral("wizard")), Project(project), m_scenario(std::move(scenario))
    {
    }
    TCompareProjectModel *Project;

protected:
    // The base class handles the event first; the scenario is then queued for the first show only,
    // so showing the window again does not replay it.
    void showEvent(QShowEvent *event) override
    {
        TFakeWizard::showEvent(event);
        if (m_played)
            return;
        m_played = true;
        // The zero timer postpones the scenario until the event loop runs again, when the show
        // event is over and the modal loop can be ended by a close. With the wizard as context the
        // call is dropped if the wizard is destroyed first. A test without a scenario gets a
        // wizard that closes itself, so the open does not wait forever.
        QTimer::singleShot(0, this, [this] {
            if (m_scenario)
                m_scenario(*this);
            else
                close();
        });
    }

private:
    TScenario m_scenario;
    bool m_played = false;
};

// Records the jump lists the container applies.
class TRecordingTaskbar : public kv::TaskbarBackend
{
public:
    // Only a reference is kept: the backend is handed over to the taskbar code, while the lists
    // stay with the fixture, where the tests can read them.
    explicit TRecordingTaskbar(std::vector<std::vector<kv::JumpLink>> &lists) : m_lists(lists) {}
    bool IsAvailable() const override { return true; }
    bool ChangeMessageFilter(quint32, quint32) override { return true; }
    void SetProgressValue(quintptr, quint64, quint64) override {}
    void SetProgressState(quintptr, quint32) override {}
    bool ThumbBarSetImageList(quintptr, quintptr) override { return true; }
    bool ThumbBarAddButtons(quintptr, const std::vector<kv::ThumbButton> &) override { return true; }
    // Adds one entry per call, so a test can check how often a list was applied as well as what it
    // held.
    bool ApplyJumpList(const std::vector<kv::JumpLink> &tasks) override
    {
        m_lists.push_back(tasks);
        return true;
    }

private:
    std::vector<std::vector<kv::JumpLink>> &m_lists;
};

// The program's private files made while a test ran.
QSet<QString> ProgramTempFiles()
{
    // Gives full paths as a set, so that a test can subtract an earlier snapshot to find the files
    // made since, or compare two snapshots to show that nothing was left behind.
    const QDir folder(GetProgramTempFolder());
    const QStringList names = folder.entryList({QStringLiteral("kvltmp_*")}, QDir::Files);
    QSet<QString> paths;
    for (const QString &name : names)
        paths << folder.filePath(name);
    return paths;
}

// Gives each test a container with its own project folder, a recording taskbar and a scripted
// wizard. The taskbar backend, the form class and TMPDIR are global to the process, so SetUp and
// TearDown have to stay in step.
class ProjectContainerTest : public TProjectModelTest
{
protected:
    void SetUp() override
    {
        TProjectModelTest::SetUp();
        // A program temporary folder of this test alone, so that the files
        // other tests make there at the same time are not counted.
        m_savedTmp = qgetenv("TMPDIR");
        // An unset variable and an empty one both read as an empty array, so this flag tells
        // TearDown whether to restore or to unset.
        m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
        // The folder has to exist before TMPDIR names it, or temporary files could not be made
        // there.
        QDir().mkpath(Path(QStringLiteral("tmp")));
        qputenv("TMPDIR", QFile::encodeName(Path(QStringLiteral("tmp"))));
        // If the redirection did not take effect, the snapshots of temporary files would count
        // those of other tests, so the set-up stops here.
        ASSERT_TRUE(GetProgramTempFolder().startsWith(Path(QStringLiteral("tmp/"))));
        // Installed before the container is made, so that a jump list applied at any time in the
        // container's life lands in the recorder.
        kv::SetTaskbarBackend(std::make_unique<TRecordingTaskbar>(JumpLists));
        // The wizard's connection frames read both sides from the project's
        // databases when they are made.
        SetProjectFormClass(
            pfkCompareWizard,
            {[this](TCompareProjectModel *project, QWidget *) -> QWidget * {
                 // Scenario is read when the wizard is made, not when the class is registered, so
                 // a test can set it at any time before it opens a project.
                 return new TScenarioWizard(project, Scenario);
             },
             [](QWidget *, TCompareProjectModel *project) {
                 const auto assign = RequireGlobalClasses().GetAssignPrefsClass()();
                 assign->ReadFromDatabase(project->GetSourceDatabase(), project->GetSourcePrefs());
                 assign->ReadFromDatabase(project->GetTargetDatabase(), project->GetTargetPrefs());
             }});
        Container = std::make_unique<TCompareProjectModelContainer>();
        // Bare file names are looked up here, so the folder lies inside the test's own directory.
        Container->SetProjectFolder(Path(QStringLiteral("projects")));
        QDir().mkpath(Container->GetProjectFolder());
    }
    void TearDown() override
    {
        // The container goes first, while the backend it may still use is in place. The recorder
        // goes next, because it refers to JumpLists, which dies with the fixture.
        Container.reset();
        kv::SetTaskbarBackend(nullptr);
        if (m_hadTmp)
            qputenv("TMPDIR", m_savedTmp);
        else
            qunsetenv("TMPDIR");
        TProjectModelTest::TearDown();
    }

    // A project file holding a source host, written by project options.
    QString ProjectFile(const QString &path, const QString &host = QStringLiteral("src-host"))
    {
        // A separate project writes the file, so the container under test has neither opened nor
        // listed it. The path is returned to let the call stand in an initialiser.
        TCompareProjectModel project;
        project.GetSourceDatabase()->SetHost(host);
        project.GetOptions()->SaveToFile(path, false);
        return path;
    }
    // The file holds one byte and is no valid project. That is enough for the recent list tests,
    // which need the file to exist but do not open it.
    QString EmptyFile(const QString &name) { return WriteFile(name, QByteArray("x")); }
    // Reads the stored list directly, past the container, to show what was really saved and not
    // what the container has in memory.
    QStringList Stored() const
    {
        QStringList list;
        LoadStoredListFromRegistry(UtilityConsts(), list);
        return list;
    }

    std::unique_ptr<TCompareProjectModelContainer> Container;
    // Left empty, it makes the wizard close itself as soon as it is shown.
    TScenarioWizard::TScenario Scenario;
    // One element per applied jump list, the latest at the back.
    std::vector<std::vector<kv::JumpLink>> JumpLists;

private:
    QByteArray m_savedTmp;
    bool m_hadTmp = false;
};

// ---- opening ---------------------------------------------------------------

TEST_F(ProjectContainerTest, TheWizardIsShownModallyAndASecondOpenMeanwhileOpensNothing)
{
    // This is a valid project file, so the null answer below comes from the opening in progress
    // and not from the file.
    const QString other = ProjectFile(Path(QStringLiteral("other.vqx")));
    bool played = false;
    Scenario = [&](TScenarioWizard &wizard) {
        played = true;
        EXPECT_TRUE(Container->IsOpening());
        EXPECT_TRUE(wizard.isModal());
        EXPECT_EQ(wizard.Project->GetWizardForm(), &wizard);
        // Both kinds of nested open are tried, with a file and with a new project. The count of 1
        // is the outer project, which is already listed while its wizard is shown.
        EXPECT_EQ(Container->OpenProject(other, nullptr, QString()), nullptr);
        EXPECT_EQ(Container->OpenProject(QString(), nullptr, QString()), nullptr);
        EXPECT_EQ(Container->Count(), 1);
        // Ends the modal loop; only then does the outer OpenProject return.
        wizard.close();
    };
    TCompareProjectModel *project = Container->OpenProject(QString(), nullptr, QString());
    EXPECT_TRUE(played);
    ASSERT_TRUE(project);
    EXPECT_EQ(Container->GetProject(0), project);
    EXPECT_FALSE(Container->IsOpening());
    // The wizard is freed once it is no longer shown.
    EXPECT_EQ(project->GetForms()->Count(), 0);
    // Closing the wizard does not discard the project. It has no file yet, so there is nothing to
    // put into the recent list.
    EXPECT_TRUE(project->IsNewProject());
    EXPECT_TRUE(Container->GetRecentProjects().isEmpty());
}

TEST_F(ProjectContainerTest, AFileIsReadListedAndItsBareNameLookedUpInTheProjectFolder)
{
    const QString path = ProjectFile(Container->GetProjectFolder() + QStringLiteral("/Sales.vqx"));
    // The first round gives the bare name and the second the full path; both must end in the same
    // full file name.
    for (const QString &given : {QStringLiteral("Sales.vqx"), path}) {
        SCOPED_TRACE(given.toStdString());
        TCompareProjectModel *project = Container->OpenProject(given, nullptr, QString());
        ASSERT_TRUE(project);
        EXPECT_EQ(project->GetFileName(), path);
        EXPECT_EQ(project->GetSourceDatabase()->GetHost(), QStringLiteral("src-host"));
        EXPECT_FALSE(project->IsModified());
        EXPECT_EQ(Container->GetRecentProjects(), QStringList{path});
    }
    // Opening the same file twice makes two projects, although the recent list above holds a
    // single entry for it.
    EXPECT_EQ(Container->Count(), 2);
}

TEST_F(ProjectContainerTest, AFileThatCannotBeOpenedLeavesNoProjectAndNoRecentEntry)
{
    const QString good = ProjectFile(Path(QStringLiteral("good.vqx")));
    // A readable settings file without the product's section, to be refused as no project file.
    const QString foreign = WriteFile(QStringLiteral("foreign.vqx"), "[Something Else]\nKey=1\n");
    // The product section is there, the excluded objects have no count.
    const QString brokenText =
        QLatin1Char('[') + UtilityConsts()->GetProductName() +
        QStringLiteral(" Project]\nDirection=1\n[SourceExludedObjects]\nItem_0=1_Orders\n");
    const QString broken = WriteFile(QStringLiteral("broken.vqx"), brokenText.toUtf8());
    // The cases fail at different depths: a full path and a bare name that do not exist, a file of
    // another kind, and a file that is recognised but fails while its lists are read.
    struct TCase {
        QString file;
        QString message;
    } cases[] = {
        {Path(QStringLiteral("missing.vqx")), QStringLiteral("File not found")},
        {QStringLiteral("missing.vqx"), QStringLiteral("File not found")},
        {foreign, QStringLiteral("<") + foreign + QStringLiteral("> is not a valid ") +
                      UtilityConsts()->GetFullTitle() + QStringLiteral(" Project file")},
        {broken, QStringLiteral("QuenCommonFunx.LoadListFromIni: Invalid format")},
    };
    // Shared by all cases: a wizard shown for any bad file would set it and fail the checks that
    // follow.
    bool wizardShown = false;
    Scenario = [&](TScenarioWizard &wizard) {
        wizardShown = true;
        wizard.close();
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        try {
            Container->OpenProject(c.file, nullptr, QString());
            // Reached only if nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "opened";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // After each failure the container must look untouched: no wizard, no listed project, no
        // opening state, and no recent entry in memory or in the store.
        EXPECT_FALSE(wizardShown);
        EXPECT_EQ(Container->Count(), 0);
        EXPECT_FALSE(Container->IsOpening());
        EXPECT_TRUE(Container->GetRecentProjects().isEmpty());
        EXPECT_TRUE(Stored().isEmpty());
    }
    // Nothing is left half-open: the next file opens.
    ASSERT_TRUE(Container->OpenProject(good, nullptr, QString()));
    // Also shows that the scenario does set the flag, so the negative checks in the loop meant
    // something.
    EXPECT_TRUE(wizardShown);
    EXPECT_EQ(Container->GetRecentProjects(), QStringList{good});
}

TEST_F(ProjectContainerTest, AProjectClosedByItsWizardIsNotAnswered)
{
    Scenario = [&](TScenarioWizard &wizard) {
        // The project is closed from inside its own wizard, with that wizard passed along, while
        // OpenProject is still waiting for the modal loop to end.
        EXPECT_TRUE(Container->CloseProject(wizard.Project, &wizard));
        wizard.close();
    };
    // The caller must get null here, since a pointer to the closed project would be useless to it.
    EXPECT_EQ(Container->OpenProject(QString(), nullptr, QString()), nullptr);
    EXPECT_EQ(Container->Count(), 0);
    EXPECT_FALSE(Container->IsOpening());
}

// ---- closing ---------------------------------------------------------------

TEST_F(ProjectContainerTest, ClosingAllAsksNoCloseQuestionAndStopsAtARefusal)
{
    // The question has to be switched on, otherwise its absence during CloseAll would prove
    // nothing.
    SetConfirmations(encConfirmCloseProject);
    TCompareProjectModel *refusing = Container->NewProject();
    Container->NewProject();
    TCompareProjectModel *last = Container->NewProject();
    EXPECT_FALSE(Container->IsClosingAll());

    // The first project is modified and new: saving asks for a name, and
    // the user cancels, so it stays open; the later ones are gone.
    refusing->SetModified(true);
    // Yes accepts the offer to save, and the cancelled input then refuses the file name; together
    // they make the close fail.
    Answer = mrYes;
    InputAnswer = mrCancel;
    Questions.clear();
    // One project is left out of three, so the list is walked from its end. Starting at the front,
    // the refusal of the first project would have kept all three.
    EXPECT_FALSE(Container->CloseAll());
    ASSERT_EQ(Container->Count(), 1);
    EXPECT_EQ(Container->GetProject(0), refusing);
    EXPECT_TRUE(Asked(mtConfirmation).filter(QStringLiteral("Do you wish to close project")).isEmpty());
    // The closing state must be cleared after a refusal too, not only after a complete run.
    EXPECT_FALSE(Container->IsClosingAll());
    (void)last;

    // Without changes there is nothing to save, so the same project now closes without asking for
    // a name.
    refusing->SetModified(false);
    EXPECT_TRUE(Container->CloseAll());
    EXPECT_EQ(Container->Count(), 0);
    EXPECT_TRUE(Asked(mtConfirmation).filter(QStringLiteral("Do you wish to close project")).isEmpty());

    // A single project is asked about.
    TCompareProjectModel *single = Container->NewProject();
    // No keeps the project open, and exactly one question is counted; Yes then closes it.
    Answer = mrNo;
    EXPECT_FALSE(Container->CloseProject(single, nullptr));
    EXPECT_EQ(Asked(mtConfirmation).filter(QStringLiteral("Do you wish to close project")).size(), 1);
    Answer = mrYes;
    EXPECT_TRUE(Container->CloseProject(single, nullptr));
    EXPECT_EQ(Container->Count(), 0);
    // The inherited Project was never added to this container, so the request to close it is
    // refused.
    EXPECT_FALSE(Container->CloseProject(Project.get(), nullptr));
}

TEST_F(ProjectContainerTest, NoProjectIsClosedWhileAComparisonPhaseRuns)
{
    TCompareProjectModel *idle = Container->NewProject();
    TCompareProjectModel *running = Container->NewProject();
    // The project hands out an interface; the cast reaches the fake behind it, whose DuringRun
    // hook gives the test a moment in the middle of a run.
    auto *view = dynamic_cast<TFakeProgressView *>(running->GetProgressView());
    ASSERT_TRUE(view);
    // The guarded pointer turns null when the window is destroyed, which shows both that it
    // survives the refused closings and that it is freed by the successful one.
    QPointer<QWidget> window = running->GetForms()->Add(pfkProjectView)->GetForm();
    bool checked = false;
    // One running project blocks CloseAll as a whole. The idle project could be closed on its own,
    // but it must stay too, so both are still counted.
    view->DuringRun = [&](IProcessThread *) {
        checked = true;
        EXPECT_FALSE(Container->CloseAll());
        EXPECT_FALSE(Container->CloseProject(running, nullptr));
        EXPECT_EQ(Container->Count(), 2);
        EXPECT_EQ(Container->GetProject(0), idle);
        EXPECT_TRUE(window);
        EXPECT_FALSE(Container->IsClosingAll());
    };
    // Start then leaves the phase undone, so the thread is still unfinished when the hook is
    // called. The switch is static and has to be set back, or later tests would inherit it.
    TFakeThread::Deferred() = true;
    bool stop = false;
    running->RunProcessThread(0, stop, false);
    TFakeThread::Deferred() = false;
    // Guards against a hook that was never called, in which case its checks would have passed
    // unseen.
    EXPECT_TRUE(checked);
    EXPECT_TRUE(Container->CloseAll());
    EXPECT_FALSE(window);
}

// ---- the recent list -------------------------------------------------------

TEST_F(ProjectContainerTest, TheRecentListKeepsTenExistingFilesMostRecentFirst)
{
    QStringList files;
    // Eleven files are one more than the list keeps: p0 is pushed out, and p10 down to p1 remain.
    for (int i = 0; i < 11; ++i)
        files << EmptyFile(QStringLiteral("p%1.vqx").arg(i));
    for (const QString &file : files)
        Container->AddToRecent(file);
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected << files[i];
    EXPECT_EQ(Container->GetRecentProjects(), expected);

    // Reopening moves an entry to the top, also when named another way.
    const QString viaLink = Path(QStringLiteral("link.vqx"));
    // The link leads to p4, so that entry is about to be named in two ways.
    ASSERT_TRUE(QFile::link(files[4], viaLink));
    Container->AddToRecent(files[4]);
    Container->AddToRecent(Path(QStringLiteral("./p6.vqx")));
    Container->AddToRecent(viaLink);
    // Traced through: p4 moves to the top, p6 goes above it under its plain path without the dot,
    // and the link then replaces p4 under the link's own name. The result is link, p6, p10, p9,
    // p8, p7, p5, p3, p2, p1, again ten entries.
    expected.removeAll(files[4]);
    expected.removeAll(files[6]);
    expected.prepend(files[6]);
    expected.prepend(viaLink);
    EXPECT_EQ(Container->GetRecentProjects(), expected);

    // Missing files and the program's private files never get in; names
    // that differ in case are different files.
    const QString temp = CreateProgramTempFile();
    // The file still exists at this point, so it is kept out for being a private file and not for
    // being missing.
    Container->AddToRecent(temp);
    QFile::remove(temp);
    Container->AddToRecent(Path(QStringLiteral("missing.vqx")));
    Container->AddToRecent(QString());
    EXPECT_EQ(Container->GetRecentProjects(), expected);
    const QString upper = EmptyFile(QStringLiteral("Case.vqx"));
    const QString lower = EmptyFile(QStringLiteral("case.vqx"));
    Container->AddToRecent(upper);
    Container->AddToRecent(lower);
    // The file added last comes first. The list was already full, so the two new names push out p2
    // and p1 and the size stays at ten.
    EXPECT_EQ(Container->GetRecentProjects().mid(0, 2), (QStringList{lower, upper}));
    EXPECT_EQ(Container->GetRecentProjects().size(), 10);

    // The list is stored; the next start leaves out what was deleted.
    const QStringList recent = Container->GetRecentProjects();
    EXPECT_EQ(Stored(), recent);
    QFile::remove(upper);
    // The old container is gone before the new one is made, so the new one can know the list only
    // from the store.
    Container.reset();
    Container = std::make_unique<TCompareProjectModelContainer>();
    QStringList reloaded = recent;
    reloaded.removeAll(upper);
    EXPECT_EQ(Container->GetRecentProjects(), reloaded);
}

TEST_F(ProjectContainerTest, JumpTasksNameOnlyExistingFilesTheOldestFirst)
{
    const QString first = EmptyFile(QStringLiteral("first.vqx"));
    const QString gone = EmptyFile(QStringLiteral("gone.vqx"));
    const QString last = EmptyFile(QStringLiteral("with blank.vqx"));
    Container->AddToRecent(first);
    Container->AddToRecent(gone);
    // Deleted after it was listed, so the entry is in the recent list while its file is not on
    // disk.
    QFile::remove(gone);
    // Drops the lists applied so far, so that the size of 1 below stands for the last call alone.
    JumpLists.clear();
    Container->AddToRecent(last);
    ASSERT_EQ(JumpLists.size(), 1u);
    const std::vector<kv::JumpLink> &tasks = JumpLists.back();
    // Three files are listed but only two exist. The tasks run the other way round from the recent
    // list, so the oldest comes first.
    ASSERT_EQ(tasks.size(), 2u);
    EXPECT_EQ(tasks[0].Description, first);
    // A path without blanks is passed as it is, and the one with a blank below is put in quotes.
    // This expects the test's own folder to have no blank in its path.
    EXPECT_EQ(tasks[0].Arguments, first + QStringLiteral(" --fromjumplist"));
    EXPECT_EQ(tasks[0].Title, QStringLiteral("first.vqx"));
    EXPECT_EQ(tasks[1].Description, last);
    EXPECT_EQ(tasks[1].Arguments, QLatin1Char('"') + last + QStringLiteral("\" --fromjumplist"));
    for (const kv::JumpLink &task : tasks)
        EXPECT_EQ(task.Path, QCoreApplication::applicationFilePath());
    // The list itself still shows the deleted file until it is read again.
    EXPECT_EQ(Container->GetRecentProjects(), (QStringList{last, gone, first}));
}

// ---- re-editing a project through its options ------------------------------

class ProjectContainerEdit : public ProjectContainerTest
{
protected:
    // An open project with a file, a view, a comment and a password that no
    // file holds.
    TCompareProjectModel *OpenOld(bool reachable)
    {
        // With reachable set, both sides point at served databases, so the edited project can
        // connect. Otherwise they get an address and credentials that only have to be carried
        // over, for tests that do not need a connection.
        TCompareProjectModel *old = Container->NewProject();
        if (reachable) {
            Serve(Shop2008Source(), QStringLiteral("Shop"), Shop2008TargetWithSales(),
                  QStringLiteral("Shop"));
            PointAt(old->GetSourcePrefs(), *Source, QStringLiteral("Shop"));
            PointAt(old->GetTargetPrefs(), *Target, QStringLiteral("Shop"));
        } else {
            for (TConnectionPrefs *prefs : {old->GetSourcePrefs(), old->GetTargetPrefs()}) {
                prefs->Host = QStringLiteral("127.0.0.1,1");
                prefs->Login = QStringLiteral("sa");
                prefs->Password = QStringLiteral("Secret#1");
            }
        }
        // The comment and the excluded object serve as marks: finding them in the edited project
        // shows that the options were carried over.
        old->GetOptions()->GetComment() = QStringList{QStringLiteral("kept")};
        old->GetOptions()->GetExcludedObjects(0) = QStringList{QStringLiteral("1_Orders")};
        const QString file = Path(QStringLiteral("old.vqx"));
        old->GetOptions()->SaveToFile(file, false);
        // Set only after the file is written, so the project names a file that exists.
        old->SetFileName(file);
        OldView = old->GetForms()->Add(pfkProjectView)->GetForm();
        return old;
    }

    // Turns null if the window is destroyed, which lets a test tell a window that was kept or
    // handed over from one that was closed.
    QPointer<QWidget> OldView;
};

TEST_F(ProjectContainerEdit, CancelledLeavesTheOldProjectAsItWasAndNoTemporaryFile)
{
    // Both rounds must keep the password out of the temporary file, even when the user has chosen
    // to save passwords.
    for (bool savePasswords : {false, true}) {
        SCOPED_TRACE(savePasswords);
        AppSettings->SetSavePasswords(savePasswords);
        TCompareProjectModel *old = OpenOld(true);
        const QSet<QString> before = ProgramTempFiles();
        QString optionsFile;
        bool played = false;
        Scenario = [&](TScenarioWizard &wizard) {
            played = true;
            TCompareProjectModel *edited = wizard.Project;
            EXPECT_NE(edited, old);
            // During the edit the new project points back to the one it came from; that link must
            // be gone once the edit ends either way.
            EXPECT_EQ(edited->GetOrigin(), old);
            EXPECT_EQ(edited->GetFileName(), old->GetFileName());
            // Read from a private file that holds no password; the
            // passwords came over in memory, and the wizard starts
            // connected on its Compare Options page.
            const QSet<QString> made = ProgramTempFiles() - before;
            ASSERT_EQ(made.size(), 1);
            optionsFile = *made.begin();
            struct stat st {
            };
            ASSERT_EQ(::stat(QFile::encodeName(optionsFile).constData(), &st), 0);
            // Masks out the file type and compares the permission bits alone: read and write for
            // the owner, nothing for group and others.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_FALSE(ReadBytes(optionsFile).contains("Secret#1"));
            EXPECT_EQ(edited->GetSourceDatabase()->GetPassword(), QStringLiteral("Secret#1"));
            EXPECT_EQ(edited->GetTargetDatabase()->GetPassword(), QStringLiteral("Secret#1"));
            EXPECT_EQ(edited->GetOptions()->GetComment(), QStringList{QStringLiteral("kept")});
            EXPECT_EQ(edited->GetOptions()->GetExcludedObjects(0), QStringList{QStringLiteral("1_Orders")});
            EXPECT_EQ(wizard.Page, 1);
            EXPECT_TRUE(edited->GetSourceDatabase()->IsConnected());
            // The wizard's Cancel closes the new project without a question.
            Questions.clear();
            EXPECT_TRUE(Container->CloseProject(edited, &wizard));
            EXPECT_TRUE(Questions.empty());
            wizard.close();
        };
        old->EditProjectOptions();
        EXPECT_TRUE(played);
        ASSERT_EQ(Container->Count(), 1);
        EXPECT_EQ(Container->GetProject(0), old);
        EXPECT_EQ(old->GetOrigin(), nullptr);
        // The old window must be the same object, still registered as the view of the old project
        // and still referring to it.
        ASSERT_TRUE(OldView);
        EXPECT_EQ(old->GetViewForm(), OldView.data());
        EXPECT_EQ(qobject_cast<TfmChild *>(OldView.data())->ProjectModel(), old);
        EXPECT_EQ(old->GetOptions()->GetComment(), QStringList{QStringLiteral("kept")});
        EXPECT_FALSE(optionsFile.isEmpty());
        // The named file must be gone, and the comparison of the sets below also catches any other
        // file left behind.
        EXPECT_FALSE(QFile::exists(optionsFile));
        EXPECT_TRUE(ProgramTempFiles() == before);
        // Writing the temporary file stored no password.
        if (!savePasswords)
            EXPECT_EQ(Secrets->Count(), 0);
        // Empties the container, so that the count of 1 holds in the second round as well.
        ASSERT_TRUE(Container->CloseProject(old, nullptr));
    }
}

TEST_F(ProjectContainerEdit, AcceptedTheNewProjectOwnsTheOldWindows)
{
    TCompareProjectModel *old = OpenOld(false);
    // A second window of another kind, to show that all windows move to the new project and not
    // just the view.
    QPointer<QWidget> editor = old->GetForms()->Add(pfkScriptEditor)->GetForm();
    // Copied now, because the old project is no longer in the container once the edit is accepted
    // and must not be used after it.
    const QString fileName = old->GetFileName();
    const QSet<QString> before = ProgramTempFiles();
    TCompareProjectModel *edited = nullptr;
    Scenario = [&](TScenarioWizard &wizard) {
        edited = wizard.Project;
        // The comparison of the last page (its phase left out); it closes
        // the wizard.
        TFakeThread::Deferred() = true;
        // Starts as true, so that the check for false shows the call itself has set it.
        bool stop = true;
        edited->RunProcessThread(1, stop, true);
        TFakeThread::Deferred() = false;
        EXPECT_FALSE(stop);
    };
    Questions.clear();
    old->EditProjectOptions();
    ASSERT_TRUE(edited);
    // The new project has taken the place of the old one, so there is still exactly one.
    ASSERT_EQ(Container->Count(), 1);
    EXPECT_EQ(Container->GetProject(0), edited);
    EXPECT_EQ(edited->GetOrigin(), nullptr);
    EXPECT_EQ(edited->GetFileName(), fileName);
    ASSERT_TRUE(OldView && editor);
    EXPECT_EQ(edited->GetViewForm(), OldView.data());
    EXPECT_TRUE(edited->GetForms()->FindEntry(editor));
    // Belonging to the new project's forms is not enough: each window also has to refer to the new
    // project, or it would keep using the closed one.
    for (QWidget *window : {OldView.data(), editor.data()})
        EXPECT_EQ(qobject_cast<TfmChild *>(window)->ProjectModel(), edited);
    EXPECT_EQ(edited->GetSourceDatabase()->GetPassword(), QStringLiteral("Secret#1"));
    EXPECT_TRUE(ProgramTempFiles() == before);
    // Closing the old project asked nothing.
    EXPECT_TRUE(Questions.empty());
}

TEST_F(ProjectContainerEdit, ARefusedOrFailedEditKeepsTheOldProjectAndLeavesNoFile)
{
    TCompareProjectModel *old = OpenOld(false);
    const QSet<QString> before = ProgramTempFiles();
    bool played = false;
    Scenario = [&](TScenarioWizard &wizard) {
        played = true;
        wizard.close();
    };

    // A running script refuses the command.
    old->SetScriptExecuting(true);
    Questions.clear();
    // This refusal is reported as a message and returns normally, unlike the failure below, which
    // throws.
    old->EditProjectOptions();
    old->SetScriptExecuting(false);
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0].Message,
              QStringLiteral("The operation cannot be performed, because the script is being executed now"));

    // A wizard that cannot be made fails the command.
    SetProjectFormClass(pfkCompareWizard, {});
    // The empty class lasts only for this test, as the next set-up registers the wizard again.
    EXPECT_THROW(old->EditProjectOptions(), EProjectFormError);

    // Neither attempt may get as far as a wizard; the scenario is there only to notice one.
    EXPECT_FALSE(played);
    ASSERT_EQ(Container->Count(), 1);
    EXPECT_EQ(Container->GetProject(0), old);
    EXPECT_EQ(old->GetOrigin(), nullptr);
    EXPECT_EQ(old->GetViewForm(), OldView.data());
    EXPECT_TRUE(ProgramTempFiles() == before);
}

} // namespace
