/*
 * Drives one comparison project from its connections through analysis and comparison to its
 * project file and windows. NextStep reads the wizard's page and runs the work that page calls
 * for; both phases go through RunProcessThread, which hands a thread to the progress view and
 * reads the outcome from its error state. FModified, FAnalyzed and FPropertiesModified decide what
 * has to be repeated. FOrigin is set while EditProjectOptions replaces one project by another, and
 * it silences the closing questions. The container and the makers at file scope are shared by all
 * projects.
 */
#include "app/CompareProjectModel.h"

#include "app/BaseAssignPrefs.h"
#include "app/BaseProjectOptions.h"
#include "app/BaseWindowsClasses.h"
#include "app/ProjectForms.h"
#include "app/RenamedPairs.h"
#include "app/SrvClasses.h"
#include "common/AppConsts.h"
#include "common/QuenCommonFunx.h"
#include "common/TempFiles.h"
#include "common/TunnelOptions.h"
#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "gui/BaseQuenAppConsts.h"
#include "gui/GuiHooks.h"
#include "gui/OptClasses.h"
#include "gui/vtDialogs.h"
#include "metadata/BaseMeta.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Exception.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace
{

// Not owned, and null until a container is set, so the methods below test it before each use.
IProjectContainer *g_projectContainer = nullptr;
TProgressViewClass g_progressViewClass;
TCompareProjectModel::TFileNameQuery g_fileNameQuery;
TCompareProjectModel::TTunnelingFrameClass g_tunnelingFrameClass;

// The confirmation bits of the settings; none without a settings tree.
TEnvConfirmations ProjectConfirmations()
{
    return AppSettings ? AppSettings->GetConfirmations() : TEnvConfirmations();
}

void SetProjectConfirmation(TEnvConfirmation flag, bool on)
{
    if (!AppSettings)
        return;
    // Reads the whole set, changes one flag and writes the set back, so the other confirmations
    // keep their values.
    TEnvConfirmations confirmations = AppSettings->GetConfirmations();
    confirmations.setFlag(flag, on);
    AppSettings->SetConfirmations(confirmations);
}

bool SavePasswordsSetting()
{
    return AppSettings && AppSettings->GetSavePasswords();
}

// The default file name query: one input box with the proposed path.
bool AskProjectFileName(TCompareProjectModel *, QString &fileName)
{
    // The dialog edits a copy, so a cancelled or blank input leaves the caller's name as it was.
    QString value = fileName;
    if (!InputQueryEx(
            LocalizedString(QStringLiteral("sSaveProjectCaption"), QStringLiteral("Save project options")),
            LocalizedString(QStringLiteral("sProjectFileName"), QStringLiteral("File name:")), value))
        return false;
    value = value.trimmed();
    if (value.isEmpty())
        return false;
    // Whatever follows the last dot counts as a suffix: "Shop" gets the project extension, while
    // "Shop.v2" already has the suffix "v2" and is left alone.
    QFileInfo info(value);
    if (info.suffix().isEmpty())
        value += KVLConsts()->GetToolConsts()->GetProjectExt();
    // A name without a "/" is taken as a bare file name and goes into the default project folder.
    if (!value.contains(QLatin1Char('/')))
        value = TCompareProjectModel::DefaultProjectFolder() + QLatin1Char('/') + value;
    fileName = value;
    return true;
}

// Puts the side of a failed connection in front of its message; the
// caller raises the same exception again.
void PrefixConnectionSide(Exception &e, const QString &side)
{
    e.SetMessage(side + QStringLiteral(": ") + e.Message());
}

} // namespace

void SetProjectContainer(IProjectContainer *container)
{
    g_projectContainer = container;
}

IProjectContainer *ProjectContainer()
{
    return g_projectContainer;
}

void SetProgressViewClass(TProgressViewClass viewClass)
{
    g_progressViewClass = std::move(viewClass);
}

TProgressViewClass ProgressViewClass()
{
    return g_progressViewClass;
}

void TCompareProjectModel::SetFileNameQuery(TFileNameQuery query)
{
    g_fileNameQuery = std::move(query);
}

void TCompareProjectModel::SetTunnelingFrameClass(TTunnelingFrameClass frameClass)
{
    g_tunnelingFrameClass = std::move(frameClass);
}

// ---- construction ----------------------------------------------------------

TCompareProjectModel::TCompareProjectModel()
{
    // The members are built in the order of their dependencies: the options supply the databases
    // and compare options that the root item is made from, and the renamed pairs are made on the
    // root item. An engine without preferences or options classes ends the construction with an
    // exception.
    TBaseClasses &classes = RequireGlobalClasses();
    const TConnectionPrefsClass prefsClass = classes.GetConnectionPrefsClass();
    if (!prefsClass)
        throw Exception(QStringLiteral("The connection preferences of the engine are not installed"));
    FTargetPrefs = prefsClass();
    FSourcePrefs = prefsClass();
    FSourceTunnel = std::make_unique<TTunnelOptions>(GetAppConsts());
    FTargetTunnel = std::make_unique<TTunnelOptions>(GetAppConsts());
    FForms = std::make_unique<TProjectFormList>(this, this);
    // A project can be built without a progress view, but RunProcessThread then raises an error
    // when a phase is to run.
    if (const TProgressViewClass viewClass = ProgressViewClass())
        FProgressView = viewClass(this);
    const TBaseProjectOptionsClass optionsClass = classes.GetProjectOptionsClass();
    if (!optionsClass)
        throw Exception(QStringLiteral("The project options of the engine are not installed"));
    FOptions = optionsClass();
    // A new project starts from the compare options in the user's settings; without a settings
    // tree the options keep the values they were made with.
    if (AppSettings) {
        if (TkvlCompareOptions *defaults =
                AppSettings->GetPreferences()->GetEnvironment()->GetSQLKelvaneOpt()->GetCompareOptions())
            FOptions->GetCompareOptions()->Assign(defaults);
    }
    FRootItem = classes.GetDatabaseItemClass()(FOptions->GetSourceDatabase(), FOptions->GetCompareOptions(),
                                               FOptions->GetTargetDatabase());
    FRenamedPairs = std::make_unique<TkvlRenamedCollection>(FRootItem.get());
    FRepository = FOptions->GetRepository();
    // The casts give null when the options hold a database of another kind; NextStep counts a null
    // database as not connected.
    FSourceDatabase = dynamic_cast<TMSDatabase *>(FOptions->GetSourceDatabase());
    FTargetDatabase = dynamic_cast<TMSDatabase *>(FOptions->GetTargetDatabase());
    ResetWizardPage();
}

TCompareProjectModel::~TCompareProjectModel()
{
    // Leaves the container first, so that it no longer lists a project that is being taken apart.
    if (g_projectContainer)
        g_projectContainer->RemoveProject(this);
    // A phase cannot be running here (the progress view is modal), but a
    // thread left over must not outlive what it reads.
    if (FThread && !FThread->IsFinished()) {
        FThread->Stop();
        FThread->WaitFor();
    }
    FThread.reset();
    // A window that outlives its project (the one whose closing freed it)
    // must not show the freed project.
    for (QWidget *window : FForms->Forms()) {
        if (TfmChild *child = qobject_cast<TfmChild *>(window))
            if (child->ProjectModel() == this)
                child->SetProjectModel(nullptr);
    }
    // The window list goes while the data that its windows show still exists.
    FForms.reset();
    // The pairs point into the root's collections.
    FRenamedPairs.reset();
    // The root item was made from the databases and compare options of FOptions, so it has to go
    // before them.
    FRootItem.reset();
    FOptions.reset();
    FSourcePrefs.reset();
    FTargetPrefs.reset();
    FSourceTunnel.reset();
    FTargetTunnel.reset();
    FProgressView.reset();
}

// ---- queries ---------------------------------------------------------------

bool TCompareProjectModel::IsScriptExecuting(const TCompareProjectModel *project)
{
    // A null project counts as idle. When the answer is true the user has already been told, so a
    // caller just returns.
    if (!project || !project->FScriptExecuting)
        return false;
    ShowMessageEx(LocalizedString(QStringLiteral("sScriptExecutingMessage"),
                                  QStringLiteral("The operation cannot be performed, because the script is "
                                                 "being executed now")));
    return true;
}

QWidget *TCompareProjectModel::FirstWindow(int kind) const
{
    if (!FForms)
        return nullptr;
    // Takes the first entry of the kind that has a window; entries whose window is missing are
    // passed over.
    for (int i = 0; i < FForms->Count(); ++i) {
        TProjectForm *entry = FForms->GetItem(i);
        if (entry->GetKind() == kind && entry->GetForm())
            return entry->GetForm();
    }
    return nullptr;
}

QWidget *TCompareProjectModel::GetWizardForm() const
{
    return FirstWindow(pfkCompareWizard);
}

QWidget *TCompareProjectModel::GetViewForm() const
{
    return FirstWindow(pfkProjectView);
}

IProjectWizard *TCompareProjectModel::GetWizard() const
{
    // The window is reached through its interface, so the result is null both when there is no
    // such window and when the window does not implement IProjectWizard.
    return dynamic_cast<IProjectWizard *>(GetWizardForm());
}

IProjectView *TCompareProjectModel::GetProjectView() const
{
    return dynamic_cast<IProjectView *>(GetViewForm());
}

int TCompareProjectModel::GetWizardPage() const
{
    const IProjectWizard *wizard = GetWizard();
    // Without a wizard the answer is 0, the same as for the connection page, so the page number
    // does not tell whether a wizard exists.
    return wizard ? wizard->GetActivePage() : 0;
}

TkvlCompareOptions *TCompareProjectModel::GetCompareOptions() const
{
    return FOptions->GetCompareOptions();
}

TBaseAppConsts *TCompareProjectModel::GetAppConsts()
{
    return AppConsts();
}

QString TCompareProjectModel::GetProjectName() const
{
    if (IsNewProject())
        return LocalizedString(QStringLiteral("sNewProject"), QStringLiteral("New Project"));
    // Only the last suffix is cut off: a file "Shop.v2.ext" gives the name "Shop.v2".
    return QFileInfo(FFileName).completeBaseName();
}

void TCompareProjectModel::AppendProjectCaption(const TCompareProjectModel *project, bool nameOnly,
                                                QString &caption)
{
    if (!project)
        return;
    // While a project has an origin the name comes from that origin, but the "*" below still tells
    // whether the project itself was changed. A changed project named Shop adds " -[Shop]*" when
    // the name alone is asked for.
    const TCompareProjectModel *shown = project->FOrigin ? project->FOrigin : project;
    const QString name = shown->IsNewProject() || nameOnly ? shown->GetProjectName() : shown->FFileName;
    caption += LocalizedFormat(QStringLiteral("sProjectCaption"), QStringLiteral(" -[%s]"), {name});
    if (project->FModified)
        caption += QLatin1Char('*');
}

int TCompareProjectModel::CountRenamedPairs() const
{
    int count = 0;
    for (int i = 0; i < FRenamedPairs->Count(); ++i) {
        const TkvlRenamedItem *pair = FRenamedPairs->GetItems(i);
        const TkvlCompareItem *source = pair->GetItem(0);
        const TkvlCompareItem *target = pair->GetItem(1);
        // A pair counts unless one of its present sides is excluded; a missing side does not rule
        // it out. Of three pairs, one with an excluded target, two are counted.
        if ((!source || !source->IsExcluded()) && (!target || !target->IsExcluded()))
            ++count;
    }
    return count;
}

QString TCompareProjectModel::GetExclusionKey(const TkvlCompareItem *item, int side)
{
    const TMetaObject *object = item ? item->GetObjects(side) : nullptr;
    const QString name = object ? object->GetName() : QString();
    // The key joins the image index and the object name, so objects of the same name but with
    // different image indexes stay apart: index 5 and "Orders" give "5_Orders". A missing item
    // gives "-1_". ApplyExclusions looks for these strings in the stored lists, so a change of the
    // format would make existing entries miss.
    return QString::number(item ? item->GetImageIndex() : -1) + QLatin1Char('_') + name;
}

bool TCompareProjectModel::IsLastWizardStep() const
{
    // Tells whether Next on the current page starts the comparison instead of just turning the
    // page. The answer depends on the options and, on page 2, on the pairs found by the analysis,
    // so it can change while the wizard stands on one page.
    TkvlCompareOptions *options = GetCompareOptions();
    switch (GetWizardPage()) {
    case 1: {
        // With neither an object list to show nor renamed objects to look for, the later pages
        // have nothing to ask.
        if (!options->GetShowObjectsList() && !options->GetAnalyzeRenamedObjects())
            return true;
        // The same holds when the database itself is the one enabled type: it must be enabled and
        // the enabled count must be exactly 1.
        const TkvlCompareOptionsCollection *database = options->GetOptionsByType(otDatabase);
        return database && database->IsEnabled() && options->GetEnabledCount() == 1;
    }
    case 2:
        // Page 3 is for renamed pairs, so page 2 is the last one when they are not analysed or
        // when none of them counts. With one pair that is not excluded, page 3 follows.
        return !options->GetAnalyzeRenamedObjects() || CountRenamedPairs() == 0;
    case 3:
        return options->GetAnalyzeRenamedObjects();
    default:
        return false;
    }
}

// ---- the wizard's steps ----------------------------------------------------

void TCompareProjectModel::NextStep(bool askAboutVersions)
{
    // Each step sets this to keep the wizard on its page, after a failure, a stopped run or a
    // refused question.
    bool stop = false;
    const int page = GetWizardPage();
    switch (page) {
    case 0: {
        const bool connected = FSourceDatabase && FSourceDatabase->IsConnected() && FTargetDatabase &&
                               FTargetDatabase->IsConnected();
        // An unchanged project with both connections open skips connecting. After a change
        // FAnalyzed is cleared, so page 1 analyses again without asking.
        if (FModified || !connected) {
            stop = !ConnectDatabases();
            if (FModified)
                FAnalyzed = false;
        }
        // The versions are compared only once both databases are connected, and an answer other
        // than Yes stays on the page.
        if (!stop && askAboutVersions &&
            !RequireGlobalClasses().SameServerVersion(FSourceDatabase, FTargetDatabase)) {
            stop = MessageDlgEx(
                       LocalizedString(QStringLiteral("sDifferentBases"),
                                       QStringLiteral("Databases that you are comparing have different "
                                                      "versions. We do not guarantee the correctness of "
                                                      "the result script. Continue?")),
                       mtConfirmation, mbYesNo) != mrYes;
        }
        break;
    }
    case 1:
        if (IsLastWizardStep()) {
            // Here the analysis and the comparison run one after the other from this page. The
            // collections are rebuilt first because the loop below walks them to fill
            // FTouchedTypes.
            RebuildCollections();
            FTouchedTypes.Clear();
            if (TkvlCompareCollectionsList *collections = FRootItem->Collections.get()) {
                for (int i = 0; i < collections->GetCount(); ++i) {
                    TkvlCompareItemsCollection *collection = collections->GetItems(i);
                    if (!collection->IsTypeEnabled(GetCompareOptions()))
                        collection->Clear();
                    // The type is recorded for disabled collections as well, since this line
                    // stands outside the test above.
                    FTouchedTypes.Add(collection->ObjectType);
                }
            }
            AnalyzeObjects(stop, true);
            if (!stop)
                CompareObjects(stop);
        } else {
            // There are three cases: without a valid analysis it runs unasked; with one and
            // changed properties the user decides, and No keeps the earlier results; with one and
            // no changes it is skipped. The summary page is filled in each case unless the run was
            // stopped.
            bool reanalyze = !FAnalyzed;
            if (FAnalyzed && FPropertiesModified)
                reanalyze =
                    MessageDlgEx(LocalizedString(QStringLiteral("sReAnalyzeQ"),
                                                 QStringLiteral("Compare properties have been modified. "
                                                                "Do you want to re-analyze objects?")),
                                 mtConfirmation, mbYesNo) == mrYes;
            if (reanalyze)
                AnalyzeObjects(stop, true);
            if (!stop)
                if (IProjectWizard *wizard = GetWizard())
                    wizard->FillSummaryPage();
        }
        break;
    case 2:
        // As the last page this starts the comparison; otherwise the renamed pairs are put on page
        // 3 before the wizard turns to it.
        if (IsLastWizardStep())
            CompareObjects(stop);
        else if (IProjectWizard *wizard = GetWizard())
            wizard->FillRenamedPage();
        break;
    case 3:
        if (IsLastWizardStep())
            CompareObjects(stop);
        break;
    default:
        break;
    }
    // A finished comparison may have closed the wizard.
    if (!stop && page != 3 && GetWizard())
        SetWizardPage(page + 1);
}

void TCompareProjectModel::PreviousStep()
{
    // Going back just turns the page: connections, analysis results and the flags for changes are
    // kept, apart from what SetWizardPage resets on page 1.
    const int page = GetWizardPage();
    if (page > 0)
        SetWizardPage(page - 1);
}

void TCompareProjectModel::SetWizardPage(int page)
{
    static const int helpContexts[] = {3610, 3620, 3630, 3640};
    int shown = page;
    if (IProjectWizard *wizard = GetWizard()) {
        wizard->SetActivePage(page);
        // The page is read back because the wizard decides what it really shows; the help context
        // and the reset below follow that page. If page 2 is shown, the context is 3630.
        shown = wizard->GetActivePage();
        if (shown >= 0 && shown < 4)
            wizard->SetWizardHelpContext(helpContexts[shown]);
    }
    // Cleared on entering the options page, so the question about a new analysis in NextStep
    // concerns changes made since then.
    if (shown == 1)
        FPropertiesModified = false;
}

bool TCompareProjectModel::MarkModified(bool onOptionsPage)
{
    // The captions are refreshed on the first change only, when the "*" appears; later calls leave
    // them alone.
    if (!FModified) {
        FModified = true;
        RefreshCaptions();
    }
    const bool optionsPage = GetWizardPage() == 1;
    if (optionsPage && onOptionsPage)
        FPropertiesModified = true;
    // The answer tells whether the wizard stands on the options page, not whether a flag was
    // changed by this call.
    return optionsPage;
}

// ---- connections -----------------------------------------------------------

bool TCompareProjectModel::ConnectDatabases()
{
    // Both connections are closed before the preferences are written, so that Connect opens them
    // with the new settings even if they were open with old ones.
    FSourceDatabase->Disconnect();
    FTargetDatabase->Disconnect();
    ApplyConnectionPrefs();
    bool ok = false;
    try {
        ok = FSourceDatabase->Connect();
    } catch (Exception &e) {
        // The exception is caught by reference and raised again with a bare throw, so the caller
        // sees the changed text, for example "Source Database: " followed by the original message.
        PrefixConnectionSide(e,
                             LocalizedString(QStringLiteral("sSourceDB"), QStringLiteral("Source Database")));
        throw;
    }
    // Reached when Connect returns, whether with true or false; an exception skips it.
    SaveLastConnection(FSourcePrefs.get());
    if (ok) {
        try {
            ok = FTargetDatabase->Connect();
        } catch (Exception &e) {
            PrefixConnectionSide(
                e, LocalizedString(QStringLiteral("sTargetDB"), QStringLiteral("Target Database")));
            throw;
        }
    }
    // Also runs when the source answered false and the target was not tried, so both sides are
    // then stored.
    SaveLastConnection(FTargetPrefs.get());
    // The SQL Server root has no compare collections before both databases
    // are connected.
    if (ok)
        RebuildCollections();
    return ok;
}

void TCompareProjectModel::ApplyConnectionPrefs()
{
    // The three arrays share one index, 0 for the source and 1 for the target, and must keep the
    // same order.
    TMetaDatabase *databases[2] = {FSourceDatabase, FTargetDatabase};
    TConnectionPrefs *prefs[2] = {FSourcePrefs.get(), FTargetPrefs.get()};
    TTunnelOptions *tunnels[2] = {FSourceTunnel.get(), FTargetTunnel.get()};
    for (int side = 0; side < 2; ++side) {
        databases[side]->SetHost(prefs[side]->Host);
        databases[side]->SetPort(prefs[side]->Port);
        tunnels[side]->WriteToFrame(databases[side]);
    }
    // Host, port and tunnel are set without the engine's help; the remaining preferences need its
    // assign class, and without one the method ends here.
    const TAssignPrefsClass assignClass = RequireGlobalClasses().GetAssignPrefsClass();
    if (!assignClass)
        return;
    const std::unique_ptr<TAssignPrefs> assign = assignClass();
    for (int side = 0; side < 2; ++side)
        assign->ApplyToDatabase(databases[side], prefs[side], prefs[side]->Database);
}

void TCompareProjectModel::AssignTunnelOptions(const TTunnelOptions *options, int side)
{
    (side == 0 ? FSourceTunnel : FTargetTunnel)->Assign(options);
}

QString TCompareProjectModel::LastConnectionKey(const TConnectionPrefs *prefs) const
{
    // The side is told by comparing pointers: preferences other than this project's own source
    // object, including a copy of it, get the target's key.
    return KVLConsts()->GetRegistryKey() + (prefs == FSourcePrefs.get()
                                                ? QStringLiteral("\\LastConnection\\Source\\")
                                                : QStringLiteral("\\LastConnection\\Target\\"));
}

void TCompareProjectModel::LoadLastConnection(TConnectionPrefs *prefs)
{
    // Set before loading, so that LoadFromRegistry already sees whether passwords are kept.
    prefs->SavePassword = SavePasswordsSetting();
    prefs->LoadFromRegistry(LastConnectionKey(prefs), false);
}

void TCompareProjectModel::SaveLastConnection(TConnectionPrefs *prefs)
{
    // With this flag off neither the list of recent connections nor the registry entry is touched.
    if (!FStoresLastConnections)
        return;
    prefs->SavePassword = SavePasswordsSetting();
    prefs->AddToMRU();
    prefs->SaveToRegistry(LastConnectionKey(prefs), false);
}

// ---- the comparison --------------------------------------------------------

void TCompareProjectModel::RebuildCollections()
{
    // The pairs point into the collections that are rebuilt.
    FRenamedPairs->Clear();
    FRootItem->CreateChildren();
}

bool TCompareProjectModel::HasSchema(TMSDatabase *database, const QString &schema)
{
    QStringList names;
    database->GetSchemaNames(names);
    // The name is compared by the rules of that database: "DBO" matches "dbo" in a
    // case-insensitive one and is missing in a case-sensitive one.
    const Qt::CaseSensitivity cs = database->IsCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    return names.contains(schema, cs);
}

void TCompareProjectModel::AnalyzeObjects(bool &stop, bool rebuild)
{
    // Whatever the caller had in the flag is dropped, so afterwards it speaks for this run alone.
    stop = false;
    FOptions->BeforeRun();
    TkvlCompareOptions *options = GetCompareOptions();
    // The schemas are checked before a thread is made. The loop ends at the first missing one, so
    // with both missing only the source's is reported.
    if (options->Schema2Schema()) {
        const QString schemas[2] = {options->GetSourceSchema(), options->GetTargetSchema()};
        TMSDatabase *databases[2] = {FSourceDatabase, FTargetDatabase};
        for (int side = 0; side < 2 && !stop; ++side) {
            if (!HasSchema(databases[side], schemas[side])) {
                ShowErrorDlg(LocalizedFormat(QStringLiteral("sSchemaNotFound"),
                                             QStringLiteral("Schema '%s' not found"), {schemas[side]}));
                stop = true;
            }
        }
    }
    if (stop)
        return;
    // The view lets go of the old results before the run, which may rebuild the collections they
    // come from.
    if (IProjectView *view = GetProjectView())
        view->ClearResults();
    RunProcessThread(0, stop, rebuild);
    if (stop)
        return;
    // The exclusions are applied after the run because they are set on the items it leaves in the
    // collections. FAnalyzed is set last and so is not reached by a failed or stopped run.
    ApplyExclusions();
    FAnalyzed = true;
}

void TCompareProjectModel::ApplyExclusions()
{
    TkvlCompareCollectionsList *collections = FRootItem->Collections.get();
    if (!collections)
        return;
    // The options keep the excluded objects as key strings and not as items, so they can be
    // applied again after the items were rebuilt.
    const QStringList &sourceExcluded = FOptions->GetExcludedObjects(0);
    const QStringList &targetExcluded = FOptions->GetExcludedObjects(1);
    for (int i = 0; i < collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = collections->GetItems(i);
        for (int j = 0; j < collection->Count(); ++j) {
            TkvlCompareItem *item = collection->GetItems(j);
            // An item that is already excluded stays so, even if neither list names it. Otherwise
            // the target's list is applied first and the source's answer overwrites it: an item
            // with both objects that is listed for the target alone ends up included.
            if (item->IsExcluded())
                continue;
            // The source's key decides for an item that has a source object.
            if (item->GetObjects(1))
                item->SetExcluded(targetExcluded.contains(GetExclusionKey(item, 1)));
            if (item->GetObjects(0))
                item->SetExcluded(sourceExcluded.contains(GetExclusionKey(item, 0)));
        }
    }
}

void TCompareProjectModel::CompareObjects(bool &stop)
{
    FOptions->BeforeRun();
    // The choices on the renamed page have to be stored before the thread starts, since the
    // comparison works with the pairs.
    if (IProjectWizard *wizard = GetWizard())
        wizard->StoreRenamedChoices();
    RunProcessThread(1, stop, true);
}

void TCompareProjectModel::RunProcessThread(int mode, bool &stop, bool rebuild)
{
    // Runs one phase, 0 for analysis and 1 for comparison, and comes back when the progress view
    // has finished with the thread. The flags are reset first, because ProcessThreadTerminated and
    // StopProcessThread set them during the run.
    FStopRequested = false;
    FThreadFinished = false;
    // The pairs point into the collections that the analysis rebuilds.
    if (mode == 0 && rebuild)
        FRenamedPairs->Clear();
    if (!FProgressView)
        throw EWindowsClassesError(QStringLiteral("The progress view is not registered"));
    const TProcessThreadClass threadClass = GetWindowsClasses()->GetProcessThreadClass();
    TProcessThreadParams params;
    // Casts across from the view's interface to QObject; the result is null if the view's class is
    // not a QObject.
    params.ProgressView = dynamic_cast<QObject *>(FProgressView.get());
    params.Mode = mode;
    params.Project = this;
    params.Options = FOptions.get();
    params.RebuildCollections = rebuild;
    // The callback holds a plain pointer to this project, which is one more reason for the
    // destructor to wait for a thread that is still running.
    params.OnTerminate = [this] { ProcessThreadTerminated(); };
    // The thread gets everything it reads before it starts; the progress
    // view starts it once the view is shown.
    FThread = threadClass(params);
    // The analysis can be stopped at will, the comparison only when no renamed pair counts: mode 1
    // with two pairs gives false, with none it gives true.
    const bool canStop = mode != 1 || CountRenamedPairs() == 0;
    {
        // Clears the flag on the way out even if RunThread throws. Left set, it would make
        // QueryCloseProject refuse to close the project from then on.
        struct TPhaseRunning {
            bool &running;
            explicit TPhaseRunning(bool &flag) : running(flag) { running = true; }
            ~TPhaseRunning() { running = false; }
        } phaseRunning(FPhaseRunning);
        FProgressView->RunThread(FThread, canStop);
    }
    // The thread is freed before the results are shown; from here on StopProcessThread finds no
    // thread and returns at once.
    FThread.reset();
    if (mode == 1 && !FProgressView->IsErrorState()) {
        // A project without a view gets a new one, unless it replaces another project: then it
        // takes over that project's windows and refills the view among them. A view that is
        // already there is just refilled.
        if (!GetProjectView()) {
            if (!FOrigin) {
                FForms->Add(pfkProjectView, nullptr);
            } else {
                FForms->TakeOver(*FOrigin->FForms);
                if (IProjectView *view = GetProjectView())
                    view->FillFromProject();
            }
        } else {
            GetProjectView()->FillFromProject();
        }
        // The wizard closes last, after the view has been opened or filled. NextStep therefore
        // asks for the wizard again before it turns the page.
        if (IProjectWizard *wizard = GetWizard())
            wizard->CloseAfterComparison();
    }
    // A stop by the user counts like an error, because GetErrorText returns a text for it and
    // ProcessThreadTerminated passes that text to the view.
    stop = FProgressView->IsErrorState();
}

void TCompareProjectModel::StopProcessThread(bool wait)
{
    // Does nothing when there is no thread or it has ended, so FStopRequested is set only if a
    // running thread was asked to stop.
    if (!FThread || FThreadFinished || FThread->IsFinished())
        return;
    FThread->Stop();
    if (wait)
        FThread->WaitFor();
    FStopRequested = true;
}

void TCompareProjectModel::ProcessThreadTerminated()
{
    // Set before the error is passed on, so a stop request that comes in meanwhile finds the run
    // already over.
    FThreadFinished = true;
    if (FThread && FProgressView) {
        const QString error = FThread->GetErrorText();
        // An empty text means that the run ended normally and leaves the view's state alone.
        // RunProcessThread reads this state after the view returns.
        if (!error.isEmpty())
            FProgressView->SetErrorState(error);
    }
}

void TCompareProjectModel::Recompare(bool rebuild)
{
    if (IsScriptExecuting())
        return;
    // Clears the touched types on each way out below, exceptions included, so they do not leak
    // into the next comparison. It stands after the script test, so a refused call leaves the set
    // as it is.
    struct TClearTouched {
        TkvlObjectTypeSet &types;
        ~TClearTouched() { types.Clear(); }
    } clearTouched{FTouchedTypes};
    // Opens only the connections that are closed. The preferences are not applied again, so the
    // databases connect with the settings they already hold.
    if (!FTargetDatabase->IsConnected())
        FTargetDatabase->Connect();
    if (!FSourceDatabase->IsConnected())
        FSourceDatabase->Connect();
    // Without a rebuild the collections stay, and so do the renamed pairs that point into them.
    if (rebuild)
        RebuildCollections();
    bool stop = false;
    AnalyzeObjects(stop, rebuild);
    if (!stop)
        CompareObjects(stop);
}

// ---- the project file ------------------------------------------------------

QString TCompareProjectModel::DefaultProjectFolder()
{
    // The product title becomes a folder name, so characters that a file name cannot hold are
    // replaced first.
    return MyDocumentsFolder() + QLatin1Char('/') +
           ReplaceInvalidChars(KVLConsts()->GetToolConsts()->GetTitle());
}

bool TCompareProjectModel::SaveProject(bool askName)
{
    QString name = FFileName;
    if (IsNewProject())
        name = DefaultProjectFolder() + QLatin1Char('/') + GetProjectName();
    if (askName) {
        // Without a registered query the built-in input box asks. The query gets the proposed path
        // and changes it in place; when it answers false nothing has been written and the project
        // is still marked as changed.
        const TFileNameQuery query = g_fileNameQuery ? g_fileNameQuery : TFileNameQuery(AskProjectFileName);
        if (!query(this, name))
            return false;
        SetFileName(name);
    }
    // Brings the databases up to date with the preferences before the options are written, and the
    // wizard's summary choices follow for the same reason.
    ApplyConnectionPrefs();
    if (IProjectWizard *wizard = GetWizard())
        wizard->StoreSummaryChoices();
    const QString secretMessage = FOptions->SaveToFile(name, SavePasswordsSetting());
    if (IProjectView *view = GetProjectView()) {
        FOptions->TakeWindowPlacement(view->GetPlacement());
        if (g_projectContainer)
            g_projectContainer->AddToRecent(name);
    }
    FModified = false;
    RefreshCaptions();
    // The text concerns the secrets and not the save itself: the file is written and the project
    // counts as unchanged, so the method still returns true.
    if (!secretMessage.isEmpty())
        ShowWarningDlg(secretMessage);
    return true;
}

void TCompareProjectModel::SetFileName(const QString &path)
{
    if (path == FFileName)
        return;
    FFileName = path;
    // The caption shows the origin's name while there is one, so the origin needs the new path too
    // or the old name would stay in the titles.
    if (FOrigin)
        FOrigin->FFileName = path;
    if (g_projectContainer)
        g_projectContainer->AddToRecent(path);
    RefreshCaptions();
}

void TCompareProjectModel::EditProjectOptions()
{
    if (IsScriptExecuting())
        return;
    // Kept in a local variable because it is used again after this project may have been freed.
    IProjectContainer *container = g_projectContainer;
    if (!container)
        return;
    // The options travel through a private file of the program, removed
    // whatever happens. No project file holds a password: the container
    // carries them over from this project in memory.
    const QString optionsFile = CreateProgramTempFile();
    // Its destructor removes the file on every return below and also when SaveToFile or
    // OpenProject throws.
    struct TRemoveOptionsFile {
        QString path;
        ~TRemoveOptionsFile() { QFile::remove(path); }
    } removeOptionsFile{optionsFile};
    // A failure here is swallowed, so the editing goes on with whatever the databases hold by
    // then.
    try {
        ApplyConnectionPrefs();
    } catch (const std::exception &) {
    }
    FOptions->SaveToFile(optionsFile, false);
    TCompareProjectModel *edited = container->OpenProject(FFileName, this, optionsFile);
    if (!edited)
        return;
    // The new project replaces this one, which closes without a question and
    // takes along the windows it still owns; `this` is freed then.
    FOrigin = this;
    // Pointing FOrigin at the project itself makes QueryCloseProject and QuerySaveProject skip
    // their questions. If the closing is refused the project lives on, so the mark is taken off
    // and the questions come back.
    if (!container->CloseProject(this, nullptr))
        FOrigin = nullptr;
    // After a successful close the members of this project are gone, so from here on the code may
    // use local variables only.
    edited->SetOrigin(nullptr);
    edited->RefreshCaptions();
}

bool TCompareProjectModel::QuerySaveProject()
{
    // True means that the caller may go on, not that something was saved. False comes from a
    // cancelled file name or a failed save.
    if (!FModified || FOrigin)
        return true;
    bool save = ProjectConfirmations().testFlag(encAutoSaveProject);
    if (!save) {
        bool always = false;
        const int answer = MessageDlgWithCheck(
            LocalizedFormat(QStringLiteral("sSaveProjectFrm"),
                            QStringLiteral("Project '%s' has been changed.\r\nDo you wish to save project?"),
                            {GetProjectName()}),
            mtConfirmation, mbYesNo, QString(), always,
            LocalizedString(QStringLiteral("sSaveWoQuestions"),
                            QStringLiteral("Always save projects on exit")));
        // The tick is stored whichever button was pressed: No together with the tick leaves this
        // project unsaved but saves later ones without asking.
        if (always)
            SetProjectConfirmation(encAutoSaveProject, true);
        save = answer == mrYes;
    }
    if (!save)
        return true;
    try {
        // A project without a file asks for a name, and cancelling that question also cancels the
        // closing.
        return SaveProject(IsNewProject());
    } catch (const Exception &e) {
        ShowErrorDlg(e.Message());
        return false;
    }
}

bool TCompareProjectModel::QueryCloseProject(QWidget *closingWindow)
{
    // The running phase's thread reads and writes the project.
    if (FPhaseRunning)
        return false;
    bool canClose = true;
    // The question is left out when it is switched off, when the project is being replaced, and
    // when the container closes all projects.
    if (ProjectConfirmations().testFlag(encConfirmCloseProject) && !FOrigin &&
        !(g_projectContainer && g_projectContainer->IsClosingAll())) {
        bool doNotShow = false;
        canClose =
            MessageDlgWithCheck(LocalizedFormat(QStringLiteral("sConfirmCloseProject"),
                                                QStringLiteral("Do you wish to close project '%s'?"),
                                                {GetProjectName()}),
                                mtConfirmation, mbYesNo, QString(), doNotShow,
                                LocalizedString(QStringLiteral("sDoNotShowDlg"),
                                                QStringLiteral("Do not show this dialog again"))) == mrYes;
        // As with saving, the tick counts even if the answer was No.
        if (doNotShow)
            SetProjectConfirmation(encConfirmCloseProject, false);
    }
    if (!canClose)
        return false;
    // Saved while every window is still there: a failed save keeps them.
    if (!QuerySaveProject())
        return false;
    // The closing window stays registered until the project is freed, whose
    // window list lets it go without freeing it.
    const QList<QWidget *> forms = FForms->Forms();
    // Deleting one window may take others with it. The guarded pointers turn null then, so the
    // loop, which runs from the last window to the first, does not delete a window twice.
    QList<QPointer<QWidget>> windows(forms.begin(), forms.end());
    for (qsizetype i = windows.size() - 1; i >= 0; --i) {
        if (windows[i] && windows[i] != closingWindow)
            delete windows[i].data();
    }
    return true;
}

// ---- windows ---------------------------------------------------------------

void TCompareProjectModel::OpenInScriptEditor(const QString &text, bool execute)
{
    TProjectForm *entry = FForms->Add(pfkScriptEditor, nullptr);
    // The window may be closed while the wait below handles events, and the guarded pointer then
    // turns null. The editor pointer from the cast is not guarded and is valid only as long as the
    // window is.
    QPointer<QWidget> window = entry ? entry->GetForm() : nullptr;
    IScriptEditorWindow *editor = dynamic_cast<IScriptEditorWindow *>(window.data());
    if (!editor)
        return;
    // U+FEFF, the byte order mark, goes in front of the script text.
    editor->SetScriptText(QChar(0xFEFF) + text);
    if (IProjectView *view = GetProjectView())
        editor->SetDatabaseIndex(view->GetDirection());
    if (!execute)
        return;
    editor->ExecuteScript();
    // If the script has already ended when ExecuteScript returns, the flag is clear and the wait
    // is skipped.
    if (FScriptExecuting) {
        // The run goes on in the editor's thread; events keep flowing while
        // this waits for the flag to clear.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [this, &loop] {
            if (!FScriptExecuting)
                loop.quit();
        });
        // The flag sends no signal, so it is looked at every 20 ms; the method returns to its
        // caller only after the run has ended.
        poll.start(20);
        loop.exec();
    }
    // The window is tested first because the editor may be gone. An editor with messages stays
    // open so that they can be read.
    if (window && !editor->HasExecutionMessages())
        window->close();
}

void TCompareProjectModel::RefreshCaptions()
{
    if (!FForms)
        return;
    for (int i = 0; i < FForms->Count(); ++i) {
        QWidget *window = FForms->GetItem(i)->GetForm();
        // Child windows of the known class are called directly, others by the method name through
        // Qt's meta-object system. A window without such a method is left as it is, with a warning
        // from Qt.
        if (TfmChild *child = qobject_cast<TfmChild *>(window))
            child->RefreshView();
        else if (window)
            QMetaObject::invokeMethod(window, "RefreshView");
    }
}

QWidget *TCompareProjectModel::CreateConnectFrame(QWidget *parent, TConnectionPrefs *prefs, bool isSource)
{
    // The flag becomes the side number that the factory expects, 0 for the source and 1 for the
    // target.
    return GetWindowsClasses()->CreateConnectFrame(parent, prefs, isSource ? 0 : 1, this);
}

QWidget *TCompareProjectModel::CreateTunnelingFrame(QWidget *connectionFrame, int side)
{
    // Null when no tunneling frame is registered, so callers must be ready to go without one.
    return g_tunnelingFrameClass ? g_tunnelingFrameClass(connectionFrame, side, GetAppConsts()) : nullptr;
}
