/*
 * Runs one phase of a comparison on a worker thread and reports it to a progress view. Execute
 * prepares the root item and the bar, then runs the analysis for mode 0 or the comparison for
 * another mode, and turns a failure into the stored error text. The two phases meet in the
 * project's root item and its renamed pairs: analysis fills them, comparison consumes and clears
 * them, so analysis has to come first. Stop may come from another thread; it sets flags that the
 * stages poll between steps. Reports pass through OnView, which moves them to the main thread.
 */
#include "app/uKelvaneProcessThread.h"

#include "app/BaseProjectOptions.h"
#include "app/CompareProjectModel.h"
#include "app/MsWindowsClasses.h"
#include "app/RenamedPairs.h"
#include "common/QuenCommonFunx.h"
#include "compare/BaseDbKelvaneDatabase.h"
#include "compare/BaseDbKelvaneItems.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/MsDBKelvaneTables.h"
#include "gui/GuiHooks.h"
#include "metadata/BaseMeta.h"
#include "metadata/MetaDatabase.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLTables.h"
#include "platform/Collection.h"
#include "platform/Exception.h"
#include "platform/Invoker.h"

#include <exception>

namespace
{

// Runs `undo` when the scope ends, however it ends.
class TProcessScopeExit
{
public:
    explicit TProcessScopeExit(std::function<void()> undo) : m_undo(std::move(undo)) {}
    // This also runs while an exception unwinds the stack, so `undo` must not throw: an exception
    // leaving a destructor ends the program.
    ~TProcessScopeExit()
    {
        if (m_undo)
            m_undo();
    }
    // A copy would run the same undo a second time.
    TProcessScopeExit(const TProcessScopeExit &) = delete;
    TProcessScopeExit &operator=(const TProcessScopeExit &) = delete;

private:
    std::function<void()> m_undo;
};

// The text by which CompareProperty answers "equal". Anything else, an empty text included, counts
// as different.
const QString kProcessTrue = QStringLiteral("T");

// The localized caption of an object kind; empty for a kind without one.
QString ProcessKindCaption(TkvlObjectType type)
{
    try {
        // The caption is needed just for a progress line, so a failed lookup yields an empty text
        // instead of aborting the comparison that is reporting.
        return EnsureObjectInfo(type).GetCaption();
    } catch (const Exception &) {
        return QString();
    }
}

// Whether the compare item of the column class finds the property of the
// two objects equal.
bool ProcessPropertyEqual(TkvlCompareItem *probe, TMetaObject *a, TMetaObject *b, quint16 propertyId)
{
    QString text;
    // The probe lends its class and its collection's options; the objects compared are the two
    // arguments, not objects held by the probe.
    probe->CompareProperty(cpmCompare, a, b, propertyId, text);
    return text == kProcessTrue;
}

} // namespace

TKelvaneProcessThread::TKelvaneProcessThread(const TProcessThreadParams &params)
    : m_mode(params.Mode), m_rebuildCollections(params.RebuildCollections),
      m_progressView(params.ProgressView), m_project(params.Project), m_options(params.Options),
      m_onTerminate(params.OnTerminate)
{
    // Taken here already so that a Stop before the run begins finds a root to cancel. Prepare
    // reads it again when the run starts.
    if (m_project)
        m_rootItem = m_project->GetRootItem();
    OnTerminate = [this](TSafeThread *) {
        if (m_onTerminate)
            m_onTerminate();
    };
}

TKelvaneProcessThread::~TKelvaneProcessThread()
{
    // The run may still call the main thread: wait while delivering those
    // calls, never in a plain wait.
    TSafeThread::WaitFor();
}

void TKelvaneProcessThread::Start()
{
    // Both tests are needed: the state leaves tsCreated only inside Execute, so isRunning() covers
    // the gap after start(). A terminated thread is not started again.
    if (m_state.load() == tsCreated && !isRunning())
        start();
}

void TKelvaneProcessThread::Stop()
{
    // Returning before SetErrorText keeps the result of a finished phase from being overwritten by
    // a late stop.
    if (m_state.load() == tsTerminated || m_stopped.load())
        return;
    // The text goes first: a phase that ends right after the flag is set
    // must already find it.
    SetErrorText(LocalizedString(QStringLiteral("sInterrupted"), QStringLiteral("Interrupted by user!")));
    // The exchange lets a single caller through even if two passed the test above together, so the
    // cancelling and its log line happen once.
    if (m_stopped.exchange(true))
        return;
    // The stages poll m_stopped between their own steps; inside Analyze and CompareAll it is this
    // flag on the root that the engine looks at.
    if (m_rootItem)
        m_rootItem->Cancelled = true;
    ReportLocalized(QStringLiteral("sTerminating"), QStringLiteral("Terminating..."), false);
    requestInterruption();
}

void TKelvaneProcessThread::WaitFor()
{
    TSafeThread::WaitFor();
}

QString TKelvaneProcessThread::GetErrorText() const
{
    // Stop writes the text from the main thread while Execute may write it from the worker. The
    // copy returned is made while the lock is still held.
    QMutexLocker lock(&m_errorLock);
    return m_errorText;
}

void TKelvaneProcessThread::SetErrorText(const QString &text)
{
    QMutexLocker lock(&m_errorLock);
    m_errorText = text;
}

const TkvlObjectTypeSet &TKelvaneProcessThread::Kinds() const
{
    // Gives the reference something to point at when there is no project; an empty set means the
    // run is not limited to chosen kinds.
    static const TkvlObjectTypeSet none;
    return m_project ? m_project->GetTouchedTypes() : none;
}

bool TKelvaneProcessThread::HasKinds() const
{
    return !Kinds().IsEmpty();
}

// ---- the run -----------------------------------------------------------------

void TKelvaneProcessThread::Execute()
{
    // The state stays tsRunning after Execute returns, until DoTerminate changes it.
    m_state = tsRunning;
    // Every failure of the phase ends it with its message: nothing escapes
    // to leave a half-built result looking like a finished one.
    QString failure;
    // Kept apart from the message because an exception may carry an empty one; such a failure is
    // still recorded, as "Unknown exception".
    bool failed = false;
    try {
        // Prepare comes first: it throws when there is no root, and it may reset the bar to 0 of
        // 100, which SetProgressMax then replaces with the real range.
        Prepare();
        SetProgressMax();
        BeforeRun();
        if (m_mode == 0)
            AnalyzeStage();
        else
            CompareStage();
    } catch (const Exception &e) {
        // Exception is handled ahead of std::exception so that its own message is used without a
        // conversion from the local 8-bit encoding.
        failure = e.Message();
        failed = true;
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
        failed = true;
    } catch (...) {
        failure = QStringLiteral("Unknown exception");
        failed = true;
    }
    // A stop keeps its own text: what failed after it is its consequence.
    if (failed && !m_stopped.load())
        SetErrorText(failure.isEmpty() ? QStringLiteral("Unknown exception") : failure);
    // Analyze clears the cancel flag as it starts, so a stop that came just before would be lost.
    // Setting it again leaves the root cancelled whichever way the stage ended.
    if (m_stopped.load() && m_rootItem)
        m_rootItem->Cancelled = true;

    // From here the text decides the last line: none gives "Done!", a stopped or cancelled run
    // shows its text unchanged, and another failure gets the prefix, so "Login failed" appears as
    // "Error: Login failed" with the default format.
    const QString error = GetErrorText();
    try {
        if (error.isEmpty() && m_stopped.load())
            ReportLocalized(QStringLiteral("sInterrupted"), QStringLiteral("Interrupted by user!"), true);
        else if (error.isEmpty())
            ReportLocalized(QStringLiteral("sDone"), QStringLiteral("Done!"), false);
        else if (m_stopped.load() || (m_rootItem && m_rootItem->Cancelled.load()))
            ReportStatus(error, true);
        else
            ReportLocalizedFormat(QStringLiteral("sErrorFmt"), QStringLiteral("Error: %s"), true, {error});
        // Comes after the closing log line because each log line advances the bar too.
        FinishProgress();
    } catch (...) {
        // The dialog went away; the error text still tells the project.
    }
}

void TKelvaneProcessThread::DoTerminate()
{
    // The base finishes its termination work before the state changes, so IsFinished() stays false
    // as long as that work runs.
    TSafeThread::DoTerminate();
    m_state = tsTerminated;
}

void TKelvaneProcessThread::Prepare()
{
    if (m_project)
        m_rootItem = m_project->GetRootItem();
    // Execute catches this and stores it as the error text; the stages can therefore use
    // m_rootItem without testing it.
    if (!m_rootItem)
        throw Exception(QStringLiteral("The project has no root compare item"));
    // In phase 1 over chosen kinds the bar goes on from where phase 0 left it.
    if (!(m_mode == 1 && HasKinds()))
        ResetProgress();
}

void TKelvaneProcessThread::AnalyzeStage()
{
    TkvlDatabaseItem *root = m_rootItem;
    TMetaDatabase *databases[2] = {root->GetDatabase(0), root->GetDatabase(1)};
    const QString keys[2] = {QStringLiteral("sConnectToSourceDb"), QStringLiteral("sConnectToTargetDb")};
    const QString texts[2] = {QStringLiteral("Connecting to source database..."),
                              QStringLiteral("Connecting to target database...")};
    for (int side = 0; side < 2; ++side) {
        if (Terminated())
            return;
        ReportLocalized(keys[side], texts[side], false);
        // A missing database is passed over, and one already connected neither reconnects nor
        // moves the bar.
        if (databases[side] && !databases[side]->IsConnected()) {
            ReconnectDatabase(databases[side], true);
            StepProgress(1);
        }
    }
    if (Terminated())
        return;
    // Has to precede Analyze, which works on the collections made here.
    if (m_rebuildCollections)
        BuildCollections();
    if (Terminated())
        return;
    {
        // The root's own handler (if any) keeps running before ours.
        auto earlier = root->OnLoadProgress;
        root->OnLoadProgress = [this, earlier](TkvlCompareItemsCollection *collection, int count, int side) {
            if (earlier)
                earlier(collection, count, side);
            ReportLoadProgress(collection, count, side);
        };
        // Declared after the handler is replaced, so it is put back on a normal end, an early exit
        // or an exception. Left in place, the handler would keep a pointer to this thread beyond
        // its life, and every further run would wrap it once more.
        TProcessScopeExit restore([root, earlier] { root->OnLoadProgress = earlier; });
        // A null pointer stands for no limit; an empty set is never passed.
        const TkvlObjectTypeSet *kinds = HasKinds() ? &Kinds() : nullptr;
        root->Analyze(kinds, [this](const QString &text) { LogCallback(text); });
        // The analysis clears the cancel flag as it starts.
        if (m_stopped.load())
            root->Cancelled = true;
        TkvlCompareOptions *options = root->GetOptions();
        // Skipped after a stop, when the load may be incomplete, and for a comparison of schema to
        // schema.
        if (!Terminated() && !(options && options->Schema2Schema()))
            root->AfterLoad();
    }
    if (Terminated())
        return;
    TkvlRenamedCollection *pairs = m_project ? m_project->GetRenamedPairs() : nullptr;
    if (!pairs)
        return;
    TkvlCompareOptions *options = root->GetOptions();
    if (options && options->GetAnalyzeRenamedObjects()) {
        ReportLocalized(QStringLiteral("sAnalizeRenamedObjects"),
                        QStringLiteral("Analyzing renamed objects..."), false);
        StepProgress(1);
        // The order matters: the choices are saved before Clear drops the pairs, and can be
        // restored only once the search has proposed pairs again.
        pairs->BackupChoices();
        pairs->Clear();
        FindRenamedObjects(pairs);
        pairs->RestoreChoices();
    } else {
        // With the search switched off, pairs left from an earlier run must go, or phase 1 would
        // still apply the accepted ones.
        pairs->Clear();
    }
}

void TKelvaneProcessThread::BuildCollections()
{
    // The pairs point into the collections that are made anew.
    if (m_project && m_project->GetRenamedPairs())
        m_project->GetRenamedPairs()->Clear();
    m_rootItem->CreateChildren();
    // Fetched after CreateChildren, since that call may replace the list.
    TkvlCompareCollectionsList *collections = m_rootItem->Collections.get();
    if (!collections)
        return;
    for (int i = 0; i < collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = collections->GetItems(i);
        // The collection of a disabled kind stays in the list, without items.
        if (!collection->IsTypeEnabled())
            collection->ClearItems();
    }
}

void TKelvaneProcessThread::CompareStage()
{
    TkvlDatabaseItem *root = m_rootItem;
    // Written to the root's own options and not put back when the stage ends.
    if (TkvlCompareOptions *options = root->GetOptions())
        options->SetUseDependency(true);
    ReportLocalized(QStringLiteral("sProcessRenameObjects"),
                    QStringLiteral("Processing of renamed objects..."), false);
    // Done before CompareAll, so that an accepted rename is compared as one item with two objects
    // instead of two one-sided items.
    if (m_project && m_project->GetRenamedPairs())
        ProcessRenamedObjects(m_project->GetRenamedPairs());
    if (Terminated())
        return;
    // Calls OnView directly because the argument "Databases" is itself a localized text, and
    // ReportLocalizedFormat would need it looked up beforehand on the worker thread.
    OnView([](IProcessProgress *view) {
        const QString text =
            LocalizedFormat(QStringLiteral("sComparingObjects"), QStringLiteral("Comparing objects: %s"),
                            {LocalizedString(QStringLiteral("sDatabases"), QStringLiteral("Databases"))}) +
            QStringLiteral("...");
        view->AddLogLine(text, false);
        view->SetStatusText(text);
    });
    {
        auto earlier = root->OnCompareProgress;
        root->OnCompareProgress = [this, earlier](TkvlObjectType type) {
            if (earlier)
                earlier(type);
            ReportCompareProgress(type);
        };
        // The same protection as in the analysis: the wrapped handler must not outlive this block.
        TProcessScopeExit restore([root, earlier] { root->OnCompareProgress = earlier; });
        root->CompareAll(HasKinds() ? &Kinds() : nullptr);
    }
    // After a stop the comparison may be partial, so no scripts are built from it.
    if (Terminated())
        return;
    StepProgress(1);
    ReportLocalized(QStringLiteral("sCreatingScriptList"),
                    QStringLiteral("Creating list of synchronization scripts..."), false);
    root->BuildScripts();
    if (Terminated())
        return;
    root->AfterBuildScripts();
}

// ---- reports -------------------------------------------------------------------

void TKelvaneProcessThread::OnView(const std::function<void(IProcessProgress *view)> &call)
{
    QPointer<QObject> view = m_progressView;
    if (!view)
        return;
    // `call` is captured by reference, which relies on RunOnMainThread not returning before the
    // lambda has run. The view is captured as a QPointer and tested again there, as it may be
    // destroyed while the call waits.
    kv::Invoker::RunOnMainThread([view, &call] {
        // The view is held as a QObject, so the interface is found by a cross cast; an object that
        // does not implement it is ignored.
        if (auto *progress = dynamic_cast<IProcessProgress *>(view.data()))
            call(progress);
    });
}

void TKelvaneProcessThread::ReportStatus(const QString &text, bool isError)
{
    OnView([text, isError](IProcessProgress *view) {
        view->AddLogLine(text, isError);
        view->SetStatusText(text);
    });
}

void TKelvaneProcessThread::ReportLocalized(const QString &key, const QString &defaultText, bool isError)
{
    OnView([key, defaultText, isError](IProcessProgress *view) {
        const QString text = LocalizedString(key, defaultText);
        view->AddLogLine(text, isError);
        view->SetStatusText(text);
    });
}

void TKelvaneProcessThread::ReportLocalizedFormat(const QString &key, const QString &defaultText,
                                                  bool isError, const QVariantList &args)
{
    OnView([key, defaultText, isError, args](IProcessProgress *view) {
        const QString text = LocalizedFormat(key, defaultText, args);
        view->AddLogLine(text, isError);
        view->SetStatusText(text);
    });
}

void TKelvaneProcessThread::ResetProgress()
{
    OnView([](IProcessProgress *view) {
        view->SetMax(100);
        view->SetPosition(0);
    });
}

void TKelvaneProcessThread::SetProgressMax()
{
    // The number of kinds comes from the first source that has one: the chosen kinds, the root's
    // collections, then the source database. The later two serve when nothing was chosen or the
    // collections are not built yet.
    int kinds = Kinds().Count();
    if (kinds == 0 && m_rootItem) {
        if (m_rootItem->Collections)
            kinds = m_rootItem->Collections->GetCount();
        if (kinds == 0 && m_rootItem->GetDatabase(0))
            kinds = m_rootItem->GetDatabase(0)->GetCollectionCount();
    }
    // Three chosen kinds give (3 + 4) * 2 = 14 in both phases, so the position carried over still
    // fits. Ten collections without a choice give 10 + 4 = 14 for a single phase.
    int maximum = kinds + 4;
    // Both phases of a run over chosen kinds share one bar.
    if (HasKinds())
        maximum *= 2;
    OnView([maximum](IProcessProgress *view) { view->SetMax(maximum); });
}

void TKelvaneProcessThread::StepProgress(int n)
{
    // Reading and writing the position inside one main-thread call keeps another report from
    // slipping between them.
    OnView([n](IProcessProgress *view) { view->SetPosition(view->GetPosition() + n); });
}

void TKelvaneProcessThread::FillProgress()
{
    OnView([](IProcessProgress *view) { view->SetPosition(view->GetMax()); });
}

void TKelvaneProcessThread::FinishProgress()
{
    // Phase 0 over chosen kinds leaves the bar part-way, because phase 1 continues it; filling it
    // here would leave no room.
    if (!(m_mode == 0 && HasKinds()))
        FillProgress();
}

void TKelvaneProcessThread::ReportLoadProgress(TkvlCompareItemsCollection *collection, int count, int side)
{
    // Read on the worker, so that the main thread gets a copied text and never touches the
    // collection.
    const QString caption = collection ? collection->GetCaption() : QString();
    OnView([caption, count, side](IProcessProgress *view) {
        const QString sideName =
            side != 0 ? LocalizedString(QStringLiteral("sTargetDB"), QStringLiteral("Target Database"))
                      : LocalizedString(QStringLiteral("sSourceDB"), QStringLiteral("Source Database"));
        const QString text = caption + QStringLiteral(": ") + sideName + QStringLiteral("... (") +
                             QString::number(count) + QLatin1Char(')');
        // For the caption "Tables", side 0 and count 12 the default texts give "Refreshing tables:
        // source database... (12)". It goes to the status label alone: a log line per count would
        // also push the bar forward.
        view->SetStatusText(LocalizedString(QStringLiteral("sRefreshing"), QStringLiteral("Refreshing")) +
                            QLatin1Char(' ') + text.toLower());
    });
}

void TKelvaneProcessThread::ReportCompareProgress(TkvlObjectType type)
{
    const QString caption = ProcessKindCaption(type);
    OnView([caption](IProcessProgress *view) {
        const QString text = LocalizedFormat(QStringLiteral("sComparingObjects"),
                                             QStringLiteral("Comparing objects: %s"), {caption}) +
                             QStringLiteral("...");
        view->AddLogLine(text, false);
        view->SetStatusText(text);
    });
}

// ---- renamed candidates -----------------------------------------------------

void TKelvaneProcessThread::FindRenamedObjects(TkvlRenamedCollection *pairs)
{
    TkvlDatabaseItem *root = pairs ? pairs->GetRootItem() : nullptr;
    if (!root || !root->Collections)
        return;
    // SameTable and SameSubObject refuse every pair without m_rootItem, so a call made outside a
    // run borrows the root of the pairs.
    if (!m_rootItem)
        m_rootItem = root;
    TkvlCompareItemsCollection *tables = nullptr;
    for (int i = 0; i < root->Collections->GetCount() && !tables; ++i) {
        if (root->Collections->GetItems(i)->ObjectType == otTableList)
            tables = root->Collections->GetItems(i);
    }
    if (!tables)
        return;
    FindCandidatePairs(tables, pairs, &TKelvaneProcessThread::SameTable);
    for (int i = 0; i < tables->Count() && !Terminated(); ++i) {
        TkvlCompareItem *table = tables->GetItems(i);
        // Columns and constraints are searched only where the table exists on both sides; those of
        // a table just proposed as renamed are not looked at.
        if (!table->HasBothObjects() || !table->Collections)
            continue;
        for (int c = 0; c < table->Collections->GetCount(); ++c) {
            TkvlCompareItemsCollection *child = table->Collections->GetItems(c);
            if (child->ObjectType == otFieldList)
                FindCandidatePairs(child, pairs, &TKelvaneProcessThread::SameColumn);
            else if (child->ObjectType == otConstraintList)
                FindCandidatePairs(child, pairs, &TKelvaneProcessThread::SameConstraint);
        }
    }
}

void TKelvaneProcessThread::FindCandidatePairs(TkvlCompareItemsCollection *collection,
                                               TkvlRenamedCollection *pairs, TSameObjectTest test)
{
    if (!collection || !pairs)
        return;
    for (int i = 0; i < collection->Count(); ++i) {
        if (Terminated())
            return;
        TkvlCompareItem *sourceOnly = collection->GetItems(i);
        // Side 0 is the source and side 1 the target. Testing Contains on both keeps an item out
        // of a second pair, including pairs present before this call.
        if (!sourceOnly->IsSourceOnly() || pairs->Contains(sourceOnly, 0))
            continue;
        for (int j = 0; j < collection->Count(); ++j) {
            TkvlCompareItem *targetOnly = collection->GetItems(j);
            if (!targetOnly->IsTargetOnly() || pairs->Contains(targetOnly, 1))
                continue;
            // The first match wins: if sources A and B both pass against targets X and Y, A takes
            // X, and B then skips X and takes Y.
            if ((this->*test)(sourceOnly->GetObjects(0), targetOnly->GetObjects(1))) {
                pairs->AddPair(sourceOnly, targetOnly);
                break;
            }
        }
    }
}

bool TKelvaneProcessThread::SameTable(TMetaObject *a, TMetaObject *b)
{
    if (!a || !b || !m_rootItem)
        return false;
    TkvlCompareOptions *options = m_rootItem->GetOptions();
    // Without options the schema names are compared case-sensitively, the stricter choice.
    const bool caseSensitive = !options || options->GetCaseSensitive();
    if (!SameNames(a->GetNameSpace(), b->GetNameSpace(), caseSensitive))
        return false;
    TMetaCollection *firstColumns = nullptr;
    TMetaCollection *secondColumns = nullptr;
    const TCollectionItemClass *columnClass = nullptr;
    GetTableColumns(a, b, firstColumns, secondColumns, columnClass);
    // A missing column collection counts as zero columns, so two tables without columns in the
    // same schema are accepted as a match below.
    const int firstCount = firstColumns ? firstColumns->Count() : 0;
    const int secondCount = secondColumns ? secondColumns->Count() : 0;
    if (firstCount != secondCount)
        return false;
    if (firstCount == 0)
        return true;
    if (!columnClass)
        return false;
    // A compare item of the column class in a collection under the root,
    // so that it compares under the root's options.
    TkvlCompareItemsCollection scratch(*columnClass, m_rootItem);
    TkvlCompareItem *probe = scratch.AddItem();
    for (int i = 0; i < firstCount; ++i) {
        // Columns are compared by index, so (Id, Name) and (Name, Id) do not match although they
        // hold the same columns.
        TMetaObject *c1 = firstColumns->GetItem(i);
        TMetaObject *c2 = secondColumns->GetItem(i);
        if (!ProcessPropertyEqual(probe, c1, c2, kvlNamePropertyId) ||
            !ProcessPropertyEqual(probe, c1, c2, 2))
            return false;
    }
    return true;
}

bool TKelvaneProcessThread::SameSubObject(TMetaObject *a, TMetaObject *b, TkvlObjectType kind,
                                          const TCollectionItemClass *itemClass, bool withPosition)
{
    if (!a || !b || !itemClass || !m_rootItem)
        return false;
    TkvlCompareOptions *options = m_rootItem->GetOptions();
    TkvlCompareOptionsCollection *kindOptions = options ? options->GetOptionsByType(kind) : nullptr;
    if (!kindOptions)
        return false;
    TkvlCompareItemsCollection scratch(*itemClass, m_rootItem);
    TkvlCompareItem *probe = scratch.AddItem();
    // Guards against an empty test: if no property but the name is enabled, nothing speaks for a
    // rename and the result is false, not true.
    bool compared = false;
    for (int i = 0; i < kindOptions->Count(); ++i) {
        const TkvlCompareOption *option = kindOptions->GetItems(i);
        // The name is left out because a renamed object differs in exactly that.
        if (option->PropertyId == kvlNamePropertyId || !option->Compared)
            continue;
        compared = true;
        if (option->PropertyId == 21 && withPosition) {
            // The position is taken from the objects' indexes, not from the probe: index 2 against
            // 3 fails at once. Without withPosition, property 21 goes through the probe like the
            // others.
            if (a->GetIndex() != b->GetIndex())
                return false;
        } else if (!ProcessPropertyEqual(probe, a, b, option->PropertyId)) {
            return false;
        }
    }
    return compared;
}

bool TKelvaneProcessThread::SameColumn(TMetaObject *a, TMetaObject *b)
{
    if (!a || !b)
        return false;
    TMetaCollection *firstColumns = nullptr;
    TMetaCollection *secondColumns = nullptr;
    const TCollectionItemClass *columnClass = nullptr;
    // Called for the column class alone; the two collections it also returns are not used.
    GetTableColumns(a->GetOwner(), b->GetOwner(), firstColumns, secondColumns, columnClass);
    return SameSubObject(a, b, otFieldList, columnClass, true);
}

bool TKelvaneProcessThread::SameConstraint(TMetaObject *a, TMetaObject *b)
{
    const TCollectionItemClass *constraintClass = GetConstraintItemClass();
    if (!constraintClass)
        return false;
    return SameSubObject(a, b, otConstraintList, constraintClass, false);
}

void TKelvaneProcessThread::ProcessRenamedObjects(TkvlRenamedCollection *pairs)
{
    if (!pairs)
        return;
    for (int i = 0; i < pairs->Count(); ++i) {
        TkvlRenamedItem *pair = pairs->GetItems(i);
        // Pairs that were not accepted, or have lost an item, are passed over here and dropped by
        // the final Clear.
        if (!pair->Accepted || !pair->SourceItem || !pair->TargetItem)
            continue;
        TkvlCompareItem *sourceOnly = pair->SourceItem;
        TkvlCompareItem *targetOnly = pair->TargetItem;
        // Read before the deletion below, which destroys the item it is read from.
        TMetaObject *target = targetOnly->GetObjects(1);
        TkvlCompareItemsCollection *collection = targetOnly->GetItemsCollection();
        const int index = collection ? collection->IndexOf(targetOnly) : -1;
        if (index < 0)
            continue;
        // Cleared before the item is deleted, so the pair never holds a pointer to a freed item.
        pair->TargetItem = nullptr;
        collection->Delete(index);
        sourceOnly->SetObjects(1, target);
        // The children were built for a source object alone. They are made anew now that the item
        // has both objects, and each child collection is matched so that columns and the like pair
        // up before the comparison.
        if (sourceOnly->HasChildCollections()) {
            sourceOnly->CreateChildren();
            if (sourceOnly->Collections) {
                for (int c = 0; c < sourceOnly->Collections->GetCount(); ++c)
                    sourceOnly->Collections->GetItems(c)->MatchCompareItems(nullptr);
            }
        }
    }
    // The surviving source items now have both objects, so the pairs must not be applied a second
    // time.
    pairs->Clear();
}

// ---- SQL Server ----------------------------------------------------------------

void TMsKelvaneProcessThread::GetTableColumns(TMetaObject *first, TMetaObject *second,
                                              TMetaCollection *&firstColumns, TMetaCollection *&secondColumns,
                                              const TCollectionItemClass *&columnItemClass) const
{
    // The cast yields null for a null object or one that is not a TMSTable; its collection is then
    // null as well, and SameTable counts it as zero columns.
    auto *a = dynamic_cast<TMSTable *>(first);
    auto *b = dynamic_cast<TMSTable *>(second);
    firstColumns = a ? a->GetFields() : nullptr;
    secondColumns = b ? b->GetFields() : nullptr;
    // Set whatever the casts gave, so SameColumn gets its class even when no columns were found.
    columnItemClass = &TCollectionItemClassOf<TMsFieldItem>::Get();
}

void RegisterMsKelvaneProcessThread()
{
    // The factory hands the new thread to its caller through the unique_ptr. The thread is not
    // running yet; the caller has to call Start().
    SetMsProcessThreadClass([](const TProcessThreadParams &params) -> std::unique_ptr<IProcessThread> {
        return std::make_unique<TMsKelvaneProcessThread>(params);
    });
}
