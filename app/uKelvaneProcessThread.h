#pragma once

// The thread of one comparison phase. Phase 0 connects both databases when
// needed, loads and pairs the objects of every kind and, when the compare
// options ask, proposes renamed objects; phase 1 applies the accepted
// renames, compares every pair and builds the synchronization scripts.
//
// The thread reads the project, its options and root item while it runs;
// the main thread meanwhile stays in the progress view. Everything the
// dialog shows (log lines, the status label, the bar) reaches it on the
// main thread as copied values; localized texts are looked up there too.
// Stop() sets the root's cancel flag and asks the thread to end; the
// engine tests the flag between object kinds.

#include "app/BaseWindowsClasses.h"
#include "common/ReportedThread.h"
#include "compare/DbKelvaneTypes.h"

#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class TCollectionItemClass;
class TCompareProjectModel;
class TkvlCompareItemsCollection;
class TkvlDatabaseItem;
class TkvlRenamedCollection;
class TMetaCollection;
class TMetaObject;

// What the thread shows on its progress view. Every call arrives on the
// main thread.
class IProcessProgress
{
public:
    virtual ~IProcessProgress() = default;
    // A log line: a normal one after the time, an error one in red after two
    // empty lines; each line advances the bar by one.
    virtual void AddLogLine(const QString &text, bool isError) = 0;
    virtual void SetStatusText(const QString &text) = 0;
    virtual void SetPosition(int position) = 0;
    virtual void SetMax(int maximum) = 0;
    virtual int GetPosition() const = 0;
    virtual int GetMax() const = 0;
};

class TKelvaneProcessThread : public TSafeThread, public IProcessThread
{
    Q_OBJECT
public:
    // Thread states.
    enum : int { tsCreated = 0, tsRunning = 1, tsTerminated = 2 };

    // The thread is made stopped; Start() runs it.
    explicit TKelvaneProcessThread(const TProcessThreadParams &params);
    ~TKelvaneProcessThread() override;

    // ---- IProcessThread ----
    void Start() override;
    // Sets the root's cancel flag, logs "Terminating...", keeps
    // "Interrupted by user!" as the error and asks the thread to end. Only
    // the first call while the phase runs does anything. Main thread.
    void Stop() override;
    void WaitFor() override;
    // The termination handler has run.
    bool IsFinished() const override { return m_state.load() == tsTerminated; }
    QString GetErrorText() const override;

    int GetMode() const { return m_mode; }
    int GetState() const { return m_state.load(); }
    bool IsStopped() const { return m_stopped.load(); }

    // ---- renamed candidates ----
    // A test on two objects of one kind: whether they may be one object
    // renamed.
    using TSameObjectTest = bool (TKelvaneProcessThread::*)(TMetaObject *a, TMetaObject *b);
    // Proposes into `pairs` the renamed tables of the pairs' root, and the
    // renamed columns (and constraints, where the server kind has a class
    // for them) of the tables that exist on both sides.
    virtual void FindRenamedObjects(TkvlRenamedCollection *pairs);
    // For each source-only item in collection order, the first target-only
    // item that passes `test`; each item takes part in one pair at most.
    void FindCandidatePairs(TkvlCompareItemsCollection *collection, TkvlRenamedCollection *pairs,
                            TSameObjectTest test);
    // Same schema, and the same number of columns with the same names and
    // types in the same order.
    bool SameTable(TMetaObject *a, TMetaObject *b);
    // Every enabled compared property of the column kind but the name is
    // equal (21 is the position in the table); at least one was compared.
    bool SameColumn(TMetaObject *a, TMetaObject *b);
    // The same over the constraint kind, without the position; never with
    // no constraint class.
    bool SameConstraint(TMetaObject *a, TMetaObject *b);
    // Turns each accepted pair into one compare item (the target-only item
    // is freed) and clears the pairs.
    void ProcessRenamedObjects(TkvlRenamedCollection *pairs);

    // The class of the compare items of constraints; none here.
    virtual const TCollectionItemClass *GetConstraintItemClass() const { return nullptr; }
    // The column collections of two tables and the class of the columns'
    // compare items.
    virtual void GetTableColumns(TMetaObject *first, TMetaObject *second, TMetaCollection *&firstColumns,
                                 TMetaCollection *&secondColumns,
                                 const TCollectionItemClass *&columnItemClass) const = 0;

protected:
    void Execute() override;
    void DoTerminate() override;
    // Takes the root item and resets the bar (not for phase 1 of a run over
    // chosen kinds, whose bar phase 0 began).
    virtual void Prepare();
    virtual void BeforeRun() {}

    // ---- reports (worker thread; the dialog changes on the main thread) ----
    void ReportStatus(const QString &text, bool isError);
    void ReportLocalized(const QString &key, const QString &defaultText, bool isError);
    void ReportLocalizedFormat(const QString &key, const QString &defaultText, bool isError,
                               const QVariantList &args);
    void ResetProgress();
    void SetProgressMax();
    void StepProgress(int n);
    void FillProgress();
    void FinishProgress();
    void ReportLoadProgress(TkvlCompareItemsCollection *collection, int count, int side);
    void ReportCompareProgress(TkvlObjectType type);
    void LogCallback(const QString &text) { ReportStatus(text, false); }

    // Whether Stop asked the phase to end.
    bool Terminated() const { return m_stopped.load(); }

private:
    void AnalyzeStage();
    void CompareStage();
    void BuildCollections();
    // The kinds the run is limited to; empty for every kind.
    const TkvlObjectTypeSet &Kinds() const;
    bool HasKinds() const;
    // Runs `call` with the progress view on the main thread; nothing
    // without a view.
    void OnView(const std::function<void(IProcessProgress *view)> &call);
    void SetErrorText(const QString &text);
    // A column or constraint test over the compared options of a kind.
    bool SameSubObject(TMetaObject *a, TMetaObject *b, TkvlObjectType kind,
                       const TCollectionItemClass *itemClass, bool withPosition);

    const int m_mode;
    const bool m_rebuildCollections;
    QPointer<QObject> m_progressView;
    TCompareProjectModel *m_project;
    TBaseProjectOptions *m_options;
    TkvlDatabaseItem *m_rootItem = nullptr;
    std::function<void()> m_onTerminate;
    std::atomic<int> m_state{tsCreated};
    std::atomic<bool> m_stopped{false};
    mutable QMutex m_errorLock;
    QString m_errorText;
};

// The SQL Server thread: the columns of tables are TMSTable's fields.
class TMsKelvaneProcessThread : public TKelvaneProcessThread
{
    Q_OBJECT
public:
    using TKelvaneProcessThread::TKelvaneProcessThread;
    void GetTableColumns(TMetaObject *first, TMetaObject *second, TMetaCollection *&firstColumns,
                         TMetaCollection *&secondColumns,
                         const TCollectionItemClass *&columnItemClass) const override;
};

// Registers TMsKelvaneProcessThread as the comparison thread of the SQL
// Server window classes.
void RegisterMsKelvaneProcessThread();
