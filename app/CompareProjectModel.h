#pragma once

// One open comparison project: the connection preferences and tunnel
// options of both sides, the project options with the compare options and
// the excluded objects, the root compare item, the renamed-object pairs,
// the kinds to process, the progress view and the project's windows. It
// drives the compare wizard step by step, runs the two phases of a
// comparison on the comparison thread, saves the project file, asks what
// to do when the project is closed and tells its windows to show its state
// again. Everything here runs on the main thread; the comparison thread
// reads the options, the root item and the renamed pairs while a phase
// runs, and the main thread meanwhile waits in the progress view.

#include "app/ProjectForms.h"
#include "app/ProjectWindows.h"
#include "compare/DbKelvaneTypes.h"
#include "gui/BaseF.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TBaseAppConsts;
class TBaseProjectOptions;
class TConnectionPrefs;
class TkvlCompareItem;
class TkvlCompareOptions;
class TkvlDatabaseItem;
class TkvlRenamedCollection;
class TMSDatabase;
class TMetaRepository;
class TProjectFormList;
class TTunnelOptions;

class TCompareProjectModel : public IProjectCaption
{
public:
    // The engine's class factory must be installed and the settings tree
    // made: the preferences, options and root item come from the factory,
    // the compare options start as the settings' defaults.
    TCompareProjectModel();
    // Frees the windows, the comparison objects and the progress view, and
    // leaves the project container. Asks nothing: closing asks and saves
    // first (QueryCloseProject).
    ~TCompareProjectModel() override;
    TCompareProjectModel(const TCompareProjectModel &) = delete;
    TCompareProjectModel &operator=(const TCompareProjectModel &) = delete;

    // ---- queries ----
    // False for a null project; while a script runs, tells the user that
    // the operation cannot be performed and answers true.
    static bool IsScriptExecuting(const TCompareProjectModel *project);
    bool IsScriptExecuting() const { return IsScriptExecuting(this); }
    IProjectWizard *GetWizard() const;
    IProgressView *GetProgressView() const { return FProgressView.get(); }
    IProjectView *GetProjectView() const;
    QWidget *GetWizardForm() const;
    QWidget *GetViewForm() const;
    // The wizard's page; 0 without a wizard.
    int GetWizardPage() const;
    TkvlCompareOptions *GetCompareOptions() const;
    static TBaseAppConsts *GetAppConsts();

    QString GetProjectName() const override;
    bool IsNewProject() const override { return FFileName.isEmpty(); }
    bool IsModified() const override { return FModified; }
    // " -[name or path]" of the project (of the project it re-edits, while
    // it re-edits one), then "*" while this project has unsaved changes.
    static void AppendProjectCaption(const TCompareProjectModel *project, bool nameOnly, QString &caption);
    // The pairs of which neither item is excluded.
    int CountRenamedPairs() const;
    // "<image index of the kind>_<name without schema>" of the item's object
    // on that side: the form of the excluded-object lists of project files.
    static QString GetExclusionKey(const TkvlCompareItem *item, int side);
    // Whether Next on the wizard's page starts the comparison.
    bool IsLastWizardStep() const;

    // ---- commands ----
    // The wizard's Next: connects (page 0), analyses (1), shows the objects
    // and the renamed candidates (2, 3) and compares on the last step; the
    // wizard moves on unless a step was stopped or refused.
    void NextStep(bool askAboutVersions);
    void PreviousStep();
    void SetWizardPage(int page);
    void ResetWizardPage() { SetWizardPage(0); }
    // Marks the project modified; on the Compare Options page with the flag
    // also the compare options. Answers whether that page is shown.
    bool MarkModified(bool onOptionsPage);
    // Connects both sides anew; a failure names its side in front of the
    // message. Answers whether both connected.
    bool ConnectDatabases();
    void ApplyConnectionPrefs();
    void AssignTunnelOptions(const TTunnelOptions *options, int side);
    // The analysis: checks the schema mapping, runs phase 0 and applies the
    // excluded-object lists. `stop` is set when it did not run to its end.
    void AnalyzeObjects(bool &stop, bool rebuild);
    // The comparison (phase 1).
    void CompareObjects(bool &stop);
    void RunProcessThread(int mode, bool &stop, bool rebuild);
    void StopProcessThread(bool wait);
    void ProcessThreadTerminated();
    // Analyses and compares again after scripts ran.
    void Recompare(bool rebuild);
    // Saves the project file; with `askName` (and always for a new project
    // that has no name yet) asks for the file name first. Answers false
    // when the user cancelled. A failing write raises EProjectFileError.
    bool SaveProject(bool askName);
    void SetFileName(const QString &path);
    // Project Options: the project's options open again in a new project
    // and its wizard. When the wizard ends with a comparison, the new
    // project takes over this project's windows and this project is closed
    // and freed: the caller must not use it afterwards. Cancelled, this
    // project stays as it was.
    void EditProjectOptions();
    // Asks whether to close (when confirmations say so) and whether to save
    // a modified project, saves it, and frees the project's windows except
    // `closingWindow`. False keeps the project and all its windows open: a
    // comparison phase runs, the user said No or cancelled, or the save
    // failed (its error was shown).
    // On true the caller frees the project.
    bool QueryCloseProject(QWidget *closingWindow);
    // A new script editor window with the text; with `execute` runs it,
    // waits until it has finished and closes the window unless it holds
    // messages to read.
    void OpenInScriptEditor(const QString &text, bool execute);
    // Every registered window shows the project's name and state again.
    void RefreshCaptions();
    void LoadLastConnection(TConnectionPrefs *prefs);
    void SaveLastConnection(TConnectionPrefs *prefs);
    // False for a project whose connections are not the user's (the demo's):
    // its connects leave the stored last connections and their histories
    // as they were.
    void SetStoresLastConnections(bool value) { FStoresLastConnections = value; }
    bool StoresLastConnections() const { return FStoresLastConnections; }
    QWidget *CreateConnectFrame(QWidget *parent, TConnectionPrefs *prefs, bool isSource);
    QWidget *CreateTunnelingFrame(QWidget *connectionFrame, int side);

    // ---- state ----
    TMetaRepository *GetRepository() const { return FRepository; }
    TMSDatabase *GetSourceDatabase() const { return FSourceDatabase; }
    TMSDatabase *GetTargetDatabase() const { return FTargetDatabase; }
    TBaseProjectOptions *GetOptions() const { return FOptions.get(); }
    TkvlDatabaseItem *GetRootItem() const { return FRootItem.get(); }
    TConnectionPrefs *GetSourcePrefs() const { return FSourcePrefs.get(); }
    TConnectionPrefs *GetTargetPrefs() const { return FTargetPrefs.get(); }
    TTunnelOptions *GetSourceTunnel() const { return FSourceTunnel.get(); }
    TTunnelOptions *GetTargetTunnel() const { return FTargetTunnel.get(); }
    TProjectFormList *GetForms() const { return FForms.get(); }
    TkvlRenamedCollection *GetRenamedPairs() const { return FRenamedPairs.get(); }
    TkvlObjectTypeSet &GetTouchedTypes() { return FTouchedTypes; }
    const QString &GetFileName() const { return FFileName; }
    void SetModified(bool value) { FModified = value; }
    bool IsAnalyzed() const { return FAnalyzed; }
    bool IsPropertiesModified() const { return FPropertiesModified; }
    bool IsStopRequested() const { return FStopRequested; }
    bool IsThreadFinished() const { return FThreadFinished; }
    IProcessThread *GetThread() const { return FThread.get(); }
    // A comparison phase runs (its progress view is up): the project, its
    // options and root item belong to the thread, and closing the project
    // or the program is refused until the phase has ended.
    bool IsPhaseRunning() const { return FPhaseRunning; }
    bool GetScriptExecuting() const { return FScriptExecuting; }
    // Set by the script editor window around its run.
    void SetScriptExecuting(bool value) { FScriptExecuting = value; }
    bool GetScriptsExecuted() const { return FScriptsExecuted; }
    void SetScriptsExecuted(bool value) { FScriptsExecuted = value; }
    TCompareProjectModel *GetOrigin() const { return FOrigin; }
    void SetOrigin(TCompareProjectModel *origin) { FOrigin = origin; }

    // Where new projects are saved: the documents folder, then the
    // product's title made fit for a file name.
    static QString DefaultProjectFolder();

    // Asks for the file name of a project being saved: true and the name on
    // OK. The default is an input box; the save dialog installs its own.
    using TFileNameQuery = std::function<bool(TCompareProjectModel *project, QString &fileName)>;
    static void SetFileNameQuery(TFileNameQuery query);
    // Makes the tunnelling frame of a side on a connection frame; none is
    // made without it.
    using TTunnelingFrameClass =
        std::function<QWidget *(QWidget *connectionFrame, int side, TBaseAppConsts *appConsts)>;
    static void SetTunnelingFrameClass(TTunnelingFrameClass frameClass);

private:
    // Asks whether to save a modified project and saves it. False when the
    // user cancelled the file name or the save failed (its error shown).
    bool QuerySaveProject();
    // Where the last connection of a side is kept.
    QString LastConnectionKey(const TConnectionPrefs *prefs) const;
    // The names of the database's schemas contain `schema`.
    static bool HasSchema(TMSDatabase *database, const QString &schema);
    void ApplyExclusions();
    // The root's compare collections anew, one per kind both servers have.
    void RebuildCollections();
    QWidget *FirstWindow(int kind) const;

    TMetaRepository *FRepository = nullptr;
    TMSDatabase *FTargetDatabase = nullptr;
    TMSDatabase *FSourceDatabase = nullptr;
    std::unique_ptr<TBaseProjectOptions> FOptions;
    std::unique_ptr<TkvlDatabaseItem> FRootItem;
    std::unique_ptr<TConnectionPrefs> FSourcePrefs;
    std::unique_ptr<TConnectionPrefs> FTargetPrefs;
    std::unique_ptr<TTunnelOptions> FSourceTunnel;
    std::unique_ptr<TTunnelOptions> FTargetTunnel;
    std::unique_ptr<IProcessThread> FThread;
    bool FStopRequested = false;
    bool FThreadFinished = false;
    bool FPhaseRunning = false;
    std::unique_ptr<IProgressView> FProgressView;
    bool FPropertiesModified = false;
    bool FAnalyzed = false;
    QString FFileName;
    bool FModified = false;
    std::unique_ptr<TProjectFormList> FForms;
    bool FScriptsExecuted = false;
    std::unique_ptr<TkvlRenamedCollection> FRenamedPairs;
    TkvlObjectTypeSet FTouchedTypes;
    bool FScriptExecuting = false;
    bool FStoresLastConnections = true;
    TCompareProjectModel *FOrigin = nullptr;
};
