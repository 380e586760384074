/*
 * Feeds a project with test doubles through the same global registrations that the program uses
 * for its windows, progress view and comparison thread. A run goes from the project to the fake
 * progress view, which starts the thread, calls an optional hook and destroys the thread. The
 * thread does its phase within Start, unless it is deferred, and then reports its end to the
 * project. Windows and threads add their events to one shared log, so the order across them can be
 * checked. A TFakeProjectWindows has to live as long as projects make windows or threads. The
 * static switches keep their value until a test sets them back.
 */
#pragma once

// Stand-ins for the windows and the comparison thread of a project: a
// wizard, a project view and a script editor that record what the project
// asks of them, a progress view that lets every phase go at once, and a
// thread that runs the phase on the calling thread (the analysis or the
// classification of the project's root item).

#include "app/BaseProjectOptions.h"
#include "app/BaseWindowsClasses.h"
#include "app/CompareProjectModel.h"
#include "app/MsWindowsClasses.h"
#include "app/ProjectForms.h"
#include "app/ProjectWindows.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "gui/BaseF.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

namespace projectfakes
{

// What the windows saw, in order.
struct TWindowLog {
    QStringList events;
};

// Being an inline function with a static inside, it gives every source file of the test program
// the same log.
inline TWindowLog &Log()
{
    static TWindowLog log;
    return log;
}

class TFakeWizard : public TfmChild, public IProjectWizard
{
public:
    explicit TFakeWizard(QString title) : m_title(std::move(title)) {}
    QString GetFormTitle() const override { return m_title; }
    // The caption is logged after the base class has refreshed, so the log shows each refresh
    // together with the title that resulted.
    void RefreshView() override
    {
        TfmChild::RefreshView();
        Log().events << BuildCaption();
    }
    int GetActivePage() const override { return Page; }
    void SetActivePage(int page) override { Page = page; }
    void SetWizardHelpContext(int context) override { HelpContextSet = context; }
    void FillSummaryPage() override { Log().events << QStringLiteral("fill summary"); }
    void StoreSummaryChoices() override { Log().events << QStringLiteral("store summary"); }
    void FillRenamedPage() override { Log().events << QStringLiteral("fill renamed"); }
    void StoreRenamedChoices() override { Log().events << QStringLiteral("store renamed"); }
    void LoadTunnelSettings(TMetaDatabase *, TMetaDatabase *) override {}
    // Logged before the close, so this entry comes ahead of anything that closing sets off.
    void CloseAfterComparison() override
    {
        Log().events << QStringLiteral("wizard closed");
        close();
    }

    int Page = 0;
    int HelpContextSet = 0;

private:
    QString m_title;
};

// Answers with fixed values and ignores what is set, so a saved layout looks the same in each
// test.
class TFakePlacement : public IProjectWindowPlacement
{
public:
    QRect WindowGeometry() const override { return QRect(10, 20, 300, 200); }
    void SetWindowGeometry(const QRect &) override {}
    bool IsNormalState() const override { return true; }
    int TreePanelWidth() const override { return 250; }
    void SetTreePanelWidth(int) override {}
    QString LayoutName() const override { return QString(); }
    void SetLayoutName(const QString &) override {}
};

class TFakeView : public TfmChild, public IProjectView
{
public:
    QString GetFormTitle() const override { return QStringLiteral("view"); }
    void RefreshView() override
    {
        TfmChild::RefreshView();
        Log().events << BuildCaption();
    }
    void ClearResults() override { Log().events << QStringLiteral("view cleared"); }
    void FillFromProject() override { Log().events << QStringLiteral("view filled"); }
    // Points into the view itself and is valid only as long as the view lives.
    const IProjectWindowPlacement *GetPlacement() const override { return &m_placement; }
    int GetDirection() const override { return 1; }

private:
    TFakePlacement m_placement;
};

class TFakeEditor : public TfmChild, public IScriptEditorWindow
{
public:
    QString GetFormTitle() const override { return QStringLiteral("editor"); }
    void RefreshView() override
    {
        TfmChild::RefreshView();
        Log().events << BuildCaption();
    }
    void SetScriptText(const QString &text) override { Text = text; }
    void SetDatabaseIndex(int index) override { DatabaseIndex = index; }
    // Runs "in the background" for a few turns of the event loop.
    void ExecuteScript() override
    {
        // The callback captures the project and not the editor. The timer is tied to the editor,
        // so it does not fire once the editor is gone. Project has to be set before this call, as
        // it is not checked.
        TCompareProjectModel *project = Project;
        project->SetScriptExecuting(true);
        QTimer::singleShot(30, this, [project] { project->SetScriptExecuting(false); });
    }
    bool HasExecutionMessages() const override { return Messages; }

    // Whether new editors report messages after a run.
    static bool &MessagesAfterRun()
    {
        // Returned by reference so that a test can change it. Each editor copies the value when it
        // is made, so a later change does not affect editors that already exist.
        static bool messages = false;
        return messages;
    }

    TCompareProjectModel *Project = nullptr;
    QString Text;
    int DatabaseIndex = -1;
    bool Messages = MessagesAfterRun();
};

class TFakeProgressView : public QObject, public IProgressView
{
public:
    // Takes the caller's own pointer and empties it, so the thread is gone on return. Unless
    // threads are deferred, the phase is already finished when the hook runs; with deferral the
    // hook sees an unfinished thread, which is then destroyed without running.
    void RunThread(std::unique_ptr<IProcessThread> &thread, bool canStop) override
    {
        CanStop = canStop;
        thread->Start();
        if (DuringRun)
            DuringRun(thread.get());
        thread.reset();
    }
    // Called while the view shows a run, with its thread.
    std::function<void(IProcessThread *thread)> DuringRun;
    bool IsErrorState() const override { return !Error.isEmpty(); }
    // An empty text clears the error state, since the text alone decides it.
    void SetErrorState(const QString &errorText) override { Error = errorText; }

    bool CanStop = true;
    QString Error;
};

// Runs a phase at once on the calling thread: the analysis (phase 0) or
// the classification and the scripts (phase 1) of the project's root.
class TFakeThread : public IProcessThread
{
public:
    explicit TFakeThread(TProcessThreadParams params) : m_params(std::move(params)) {}
    // Whether new threads wait for RunNow instead of running on Start.
    static bool &Deferred()
    {
        static bool deferred = false;
        return deferred;
    }
    void Start() override
    {
        if (!Deferred())
            RunNow();
    }
    void RunNow()
    {
        TkvlDatabaseItem *root = m_params.Project->GetRootItem();
        const TkvlObjectTypeSet &touched = m_params.Project->GetTouchedTypes();
        // An empty set is passed on as null and not as a set that names no types.
        const TkvlObjectTypeSet *types = touched.IsEmpty() ? nullptr : &touched;
        Log().events << QStringLiteral("phase %1").arg(m_params.Mode);
        try {
            if (m_params.Mode == 0) {
                // The children are made anew before the analysis, which then works on the new
                // ones.
                if (m_params.RebuildCollections)
                    root->CreateChildren();
                root->Analyze(types);
                root->AfterLoad();
            } else {
                root->CompareAll(types);
            }
        } catch (const std::exception &e) {
            // The failure is kept as text for GetErrorText and does not reach the caller of Start,
            // much as with a thread of its own.
            m_error = QString::fromUtf8(e.what());
        }
        // Set after a failure too, and before the callback, so that whoever is notified finds the
        // thread finished and the error text in place.
        m_finished = true;
        if (m_params.OnTerminate)
            m_params.OnTerminate();
    }
    // Only noted: a phase is neither interrupted nor marked as finished by it.
    void Stop() override { Log().events << QStringLiteral("thread stop"); }
    // A deferred phase is run here, so the thread is finished after a wait in either case.
    void WaitFor() override
    {
        Log().events << QStringLiteral("thread wait");
        if (!m_finished)
            RunNow();
    }
    bool IsFinished() const override { return m_finished; }
    QString GetErrorText() const override { return m_error; }

private:
    TProcessThreadParams m_params;
    bool m_finished = false;
    QString m_error;
};

// Registers the fake windows, progress view and thread; unregisters them
// when it goes.
class TFakeProjectWindows
{
public:
    TFakeProjectWindows()
    {
        // The log outlives the tests, so it is emptied before the first window can write to it.
        Log().events.clear();
        SetProjectFormClass(pfkCompareWizard, {[](TCompareProjectModel *, QWidget *) -> QWidget * {
                                                   return new TFakeWizard(QStringLiteral("wizard"));
                                               },
                                               {}});
        SetProjectFormClass(
            pfkProjectView,
            {[](TCompareProjectModel *, QWidget *) -> QWidget * { return new TFakeView; }, {}});
        SetProjectFormClass(pfkScriptEditor, {[](TCompareProjectModel *project, QWidget *) -> QWidget * {
                                                  auto *editor = new TFakeEditor;
                                                  // Set at once, because the editor needs its project
                                                  // when it executes a script.
                                                  editor->Project = project;
                                                  return editor;
                                              },
                                              {}});
        SetProgressViewClass([](TCompareProjectModel *) -> std::unique_ptr<IProgressView> {
            return std::make_unique<TFakeProgressView>();
        });
        SetMsProcessThreadClass([](const TProcessThreadParams &params) -> std::unique_ptr<IProcessThread> {
            return std::make_unique<TFakeThread>(params);
        });
    }
    // Empty registrations replace the fakes. They are global, so the end of one instance also
    // takes the fakes away from any other.
    ~TFakeProjectWindows()
    {
        for (int kind : {pfkProjectView, pfkCompareWizard, pfkScriptEditor})
            SetProjectFormClass(kind, {});
        SetProgressViewClass({});
        SetMsProcessThreadClass({});
    }
    // A copy would unregister the fakes when it is destroyed, while the first instance is still in
    // use.
    TFakeProjectWindows(const TFakeProjectWindows &) = delete;
    TFakeProjectWindows &operator=(const TFakeProjectWindows &) = delete;
};

} // namespace projectfakes
