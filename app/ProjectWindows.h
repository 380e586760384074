#pragma once

// What a comparison project asks of its windows and of the list of open
// projects. The compare wizard, the project view, the script editor, the
// progress view and the comparison thread implement these; the project
// finds its windows in its window list and reaches each through the
// interface of its kind (dynamic_cast on the window).

#include "app/BaseWindowsClasses.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class IProjectWindowPlacement;
class TBaseProjectOptions;
class TCompareProjectModel;
class TMetaDatabase;

// The compare wizard (window kind 1). Pages: 0 Connection, 1 Compare
// Options, 2 Object Summary, 3 Renamed Objects.
class IProjectWizard
{
public:
    virtual ~IProjectWizard() = default;
    virtual int GetActivePage() const = 0;
    virtual void SetActivePage(int page) = 0;
    virtual void SetWizardHelpContext(int context) = 0;
    // The Object Summary page from the project's root item, and the
    // project's excluded-object lists from that page's choices.
    virtual void FillSummaryPage() = 0;
    virtual void StoreSummaryChoices() = 0;
    // The Renamed Objects page from the project's renamed pairs, and the
    // pairs' accept flags from that page's check boxes.
    virtual void FillRenamedPage() = 0;
    virtual void StoreRenamedChoices() = 0;
    // The tunnelling frames of both sides read the databases' tunnel values.
    virtual void LoadTunnelSettings(TMetaDatabase *source, TMetaDatabase *target) = 0;
    // A finished comparison closes the wizard.
    virtual void CloseAfterComparison() = 0;
};

// The project view (window kind 0).
class IProjectView
{
public:
    virtual ~IProjectView() = default;
    // Closes the two script lists and empties the result tree and the
    // property list, before the compare items are rebuilt.
    virtual void ClearResults() = 0;
    // Fills the view again from the project's root item.
    virtual void FillFromProject() = 0;
    // The view's placement, which the project options store.
    virtual const IProjectWindowPlacement *GetPlacement() const = 0;
    // 0 "Source to Target", 1 "Target to Source".
    virtual int GetDirection() const = 0;
};

// A script editor window (window kind 2).
class IScriptEditorWindow
{
public:
    virtual ~IScriptEditorWindow() = default;
    virtual void SetScriptText(const QString &text) = 0;
    // The database the script runs on: 0 the target of "Source to Target".
    virtual void SetDatabaseIndex(int index) = 0;
    // Starts the run of the whole script; the window sets the project's
    // script-executing flag while it runs.
    virtual void ExecuteScript() = 0;
    // The run left messages the user should read.
    virtual bool HasExecutionMessages() const = 0;
};

// The progress view of a project: shows a comparison phase while its
// thread runs.
class IProgressView
{
public:
    virtual ~IProgressView() = default;
    // Shows the view, returns when the thread has ended and the view lets
    // go; then frees the thread (resets `thread`).
    virtual void RunThread(std::unique_ptr<IProcessThread> &thread, bool canStop) = 0;
    // The last phase ended with an error.
    virtual bool IsErrorState() const = 0;
    virtual void SetErrorState(const QString &errorText) = 0;
};

using TProgressViewClass = std::function<std::unique_ptr<IProgressView>(TCompareProjectModel *project)>;

// The list of open projects.
class IProjectContainer
{
public:
    virtual ~IProjectContainer() = default;
    // Puts a project file at the top of the recent projects.
    virtual void AddToRecent(const QString &fileName) = 0;
    // A project that is freed leaves the list.
    virtual void RemoveProject(TCompareProjectModel *project) = 0;
    // The main window is closing every project.
    virtual bool IsClosingAll() const = 0;
    // Opens a project (empty file name: a new one; with `origin`: a re-edit
    // of that project, whose options come from `optionsFile`) and shows its
    // wizard modally. nullptr when refused or when the project did not stay
    // open.
    virtual TCompareProjectModel *OpenProject(const QString &fileName, TCompareProjectModel *origin,
                                              const QString &optionsFile) = 0;
    // Asks the project whether it may close and frees it; false keeps it.
    virtual bool CloseProject(TCompareProjectModel *project, QWidget *closingWindow) = 0;
};

// The installed list of open projects; nullptr when none is installed.
void SetProjectContainer(IProjectContainer *container);
IProjectContainer *ProjectContainer();

// Makes the progress view of each new project; none is made without it.
void SetProgressViewClass(TProgressViewClass viewClass);
TProgressViewClass ProgressViewClass();
