#pragma once

// SQL Server Agent objects of the server-level model: categories, target
// servers, and the jobs, schedules, operators, alerts and proxies.
// Main thread only; nothing is locked.

#include "mssql/server/MSHostMeta.h"

// ---- Categories ------------------------------------------------------------

// What a category groups: 0 local jobs, 1 multi-server jobs, 2 alerts,
// 3 operators.
enum TMSCategoryKind : quint8 {
    msckLocalJob = 0,
    msckMultiServerJob = 1,
    msckAlert = 2,
    msckOperator = 3,
};

// The class and type words of the Agent's category procedures:
// JOB/LOCAL, JOB/MULTI-SERVER, ALERT/NONE, OPERATOR/NONE.
void CategoryClassAndType(TMSCategoryKind kind, QString &categoryClass, QString &categoryType);

// An Agent category of msdb. The collection keys it by category_id; the
// scripts name it by its class and name.
class TMSCategory : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Category)

public:
    explicit TMSCategory(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    TMSCategoryKind CategoryKind = msckLocalJob;
    qint32 CategoryId = 0;
    // A pending new name of a loaded category.
    QString NewCategoryName;
    // The category's name on the server (of a new one: its name).
    QString CategoryName;

    void Assign(const TPersistent *source) override;
    // sp_add_category for a new category, sp_update_category for a renamed
    // one, nothing otherwise; in a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    void GetCreateScript(QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    QString GetDisplayName() const override;
    void SetName(const QString &value) override;
    // Ids below 100 are the Agent's own.
    bool IsSystemObject() const override { return CategoryId < 100; }
    // The new name becomes the name on the server.
    void ApplyRename() override;
    // A new category has no id yet: ENoItem without asking the server.
    void Refresh() override;
    void AfterApplyFailed() override;
};

class TMSCategories : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    // All categories by name, or one by its id (the key).
    QString GetSelectSQL(const QString &name, bool refresh) override;
    // sp_delete_category with the category's class and name.
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
};

// ---- Target servers --------------------------------------------------------

// A target server enlisted on this Agent master server. It can be listed
// and defected; enlisting happens on the target, so there is nothing to
// create or change here. NewName holds the server's current name.
class TMSTargetServer : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(TargetServer)

public:
    explicit TMSTargetServer(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    qint32 ServerId = 0;
    QString Location;
    QDateTime EnlistDate;
    QDateTime LastPollDate;
    qint32 PollInterval = 0;
    qint32 TimeZoneAdjustment = 0;
    QString EnlistedByNtUser;
    QDateTime LocalTime;

    void Assign(const TPersistent *source) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void SetName(const QString &value) override;
    // Nothing for an unchanged server; EMSHostObjectError for a new or
    // changed one, which cannot be scripted.
    void GetScript(bool &useTransaction, QString &script) override;

protected:
    bool KeepsNameInNewName() const override { return true; }
};

class TMSTargetServers : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    // sp_delete_targetserver with the server's name.
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
};

// ---- Jobs, schedules, operators, alerts, proxies ---------------------------

class TMSJob;
class TMSJobSubCol;
struct TMSScheduleFrequency;

// A child of a job (a step, a schedule, a target server): read from the
// result sets that describe the job and scripted as calls that name it.
class TMSJobSubItem : public TCollectionItem
{
public:
    explicit TMSJobSubItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}

    // A pending new name of a loaded child.
    QString NewName;
    QString Name;
    bool IsNew = true;
    bool Modified = false;

    // ---- Slots
    // The calls that bring the server in line with the child.
    virtual QString GetScript();
    // Clears IsNew and Modified; kinds read their columns first.
    virtual void LoadFromDataSet(const kv::DbRow &row, void *context);
    virtual QString GetDisplayName() const { return NewName.isEmpty() ? Name : NewName; }
    // A new child takes the name; a loaded one keeps it as NewName.
    virtual void SetName(const QString &value);
    virtual QString GetName() const { return Name; }
    // The row key that the collection stores.
    virtual void SetKeyName(const QString &value) { Name = value; }

    TMSJobSubCol *GetSubCollection() const;
    TMSJob *GetJob() const;
    // The job's host, or null.
    TMSHost *GetHost() const;
    // The job's shown name.
    QString GetJobName() const;
    // From another child: names, IsNew, Modified.
    void Assign(const TPersistent *source) override;
};

// The children of one job, owned by it.
class TMSJobSubCol : public TCollection
{
public:
    TMSJobSubCol(const TCollectionItemClass &itemClass, TMSJob *job) : TCollection(itemClass), m_job(job) {}

    TMSJob *Job() const { return m_job; }
    // Running row position while loading.
    int Position = 0;
    // Drop calls of deleted children, one after the other.
    QString PendingDropScript;

    // ---- Slots
    virtual QString GetDropScript(int index);
    virtual TMSJobSubItem *AddFromDataSet(const kv::DbRow &row);
    virtual QString KeyFieldName() const { return QStringLiteral("name"); }
    // PendingDropScript, then every non-empty child script, joined by CR LF.
    virtual QString GetScript();
    // Replaces the children by the rows of the set, keeping those a row
    // names (moved to its position).
    virtual void LoadFromDataSet(const kv::DbResultSet &set);

    TMSJobSubItem *GetItem(int index) const { return static_cast<TMSJobSubItem *>(TCollection::GetItem(index)); }
    TMSJobSubItem *AddItem() { return static_cast<TMSJobSubItem *>(Add()); }
    TMSJobSubItem *InsertItem(int index);
    // The first child whose name (shown name) equals the text, ignoring
    // case by Unicode case folding; null when none.
    TMSJobSubItem *FindByName(const QString &key) const;
    TMSJobSubItem *FindByDisplayName(const QString &text) const;
    TMSJobSubItem *FindOrInsert(int index, const QString &key);
    // With the script: a loaded child's drop call is kept for the next
    // script.
    void DeleteItem(int index, bool withScript);
    // From another collection: copies of its children (and its pending drops).
    void Assign(const TPersistent *source) override;

private:
    TMSJob *m_job;
};

// ---- Job schedules -----------------------------------------------------------

// The frequency of an Agent schedule, shared by job schedules and shared
// schedules.
enum TMSScheduleKind : quint8 { msskAgentStart, msskIdle, msskOnce, msskRecurring };
enum TMSScheduleRecurrence : quint8 { msrcDaily, msrcWeekly, msrcMonthly };
enum TMSSubdayKind : quint8 { mssdOnce, mssdHours, mssdMinutes };

struct TMSScheduleFrequency {
    bool Enabled = false;
    // Days between runs of a daily schedule, weeks or months of a weekly or
    // monthly one (the recurrence factor); 0 when it does not recur.
    qint32 Interval = 0;
    // Day of the month of a monthly schedule; 0 for a relative one.
    qint32 MonthDay = 0;
    qint32 SubdayInterval = 0;
    // EndDate none: no end date.
    TMSAgentDateTime EndTime, EndDate, StartDate, StartTime;
    TMSSubdayKind SubdayKind = mssdOnce;
    TMSScheduleKind ScheduleKind = msskRecurring;
    // 0..9: Sunday to Saturday, day, weekday, weekend day.
    quint8 RelativeDay = 0;
    // 0..4: first, second, third, fourth, last.
    quint8 RelativeWeek = 0;
    TMSScheduleRecurrence Recurrence = msrcDaily;
    TMSWeekDays WeekDays;
    QDateTime DateCreated;

    // The active_* and freq_* columns of a schedule row.
    void LoadFrequency(const kv::DbRow &row);
    void AssignFrequency(const TMSScheduleFrequency &other) { *this = other; }
};

// The freq_type of the schedule and the parameters that follow it.
QString ScheduleFrequencyClause(const TMSScheduleFrequency &frequency, int &freqType);

// One schedule of a job.
class TMSSchedule : public TMSJobSubItem, public TMSScheduleFrequency
{
public:
    explicit TMSSchedule(TCollection *collection = nullptr) : TMSJobSubItem(collection) {}

    // The server's id; 0 when the schedule has none yet.
    qint32 ScheduleId = 0;
    TMSAgentDateTime NextRun;
    QString Description;

    void Assign(const TPersistent *source) override;
    // Empty unless new or modified.
    QString GetScript() override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void SetName(const QString &value) override;
    // Attach by id (2005 and later) for a new schedule with an id, add for
    // one without, update otherwise.
    QString BuildJobScheduleScript(bool noId, bool isNew, bool modified) const;
};

class TMSSchedules : public TMSJobSubCol
{
public:
    using TMSJobSubCol::TMSJobSubCol;

    QString KeyFieldName() const override { return QStringLiteral("schedule_id"); }
    // Detach by id on 2005 and later, delete by name before.
    QString GetDropScript(int index) override;
};

// ---- Job steps -------------------------------------------------------------------

enum TMSJobStepSubsystem : quint8 {
    msjsActiveScripting,
    msjsCmdExec,
    msjsDistribution,
    msjsSnapshot,
    msjsLogReader,
    msjsMerge,
    msjsTSQL,
    msjsQueueReader,
    msjsAnalysisQuery,
    msjsAnalysisCommand,
    msjsSSIS,
    msjsPowerShell,
};

// The subsystem of a step row's word (any unknown word is T-SQL) and the
// word scripts write.
TMSJobStepSubsystem JobStepSubsystemFromWord(const QString &word);
QString JobStepSubsystemWord(TMSJobStepSubsystem subsystem);

// What a step does next: quit with success, quit with failure, go to the
// next step, go to the step named by its id.
enum TMSJobStepAction : quint8 { msjaQuitSuccess, msjaQuitFailure, msjaNextStep, msjaGoToStep };

class TMSJobStep : public TMSJobSubItem
{
public:
    explicit TMSJobStep(TCollection *collection = nullptr) : TMSJobSubItem(collection) {}

    // The id as loaded (of a new step: the id it was first given).
    qint32 LoadedStepId = 0;
    TMSJobStepSubsystem Subsystem = msjsTSQL;
    qint32 RetryInterval = 0, RetryAttempts = 0, CmdExecSuccessCode = 0;
    qint32 LastRunRetries = 0, LastRunDuration = 0;
    QString DatabaseName, Server, DatabaseUserName, OsRunPriority;
    QString OutputFileName, Command;
    TMSAgentDateTime LastRun;
    quint8 LastRunOutcome = 0;
    TMSJobStepAction OnSuccessAction = msjaQuitSuccess;
    TMSJobStepAction OnFailAction = msjaQuitFailure;
    bool OverwriteOutputFile = true;
    bool IncludeStepOutputInHistory = false;
    bool LogToTable = false;
    bool OverwriteTableLog = false;
    QString ProxyName;

    qint32 StepId() const { return m_stepId; }
    qint32 OnSuccessStepId() const { return m_onSuccessStepId; }
    qint32 OnFailStepId() const { return m_onFailStepId; }
    // Set Modified on a change; a new step's id is also its loaded id.
    virtual void SetStepId(qint32 value);
    void SetOnSuccessStepId(qint32 value);
    void SetOnFailStepId(qint32 value);
    void SetLogToTable(bool value);

    void Assign(const TPersistent *source) override;
    // sp_add_jobstep for a new or renumbered step, sp_update_jobstep for
    // a changed one, empty otherwise.
    QString GetScript() override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;

private:
    qint32 m_stepId = 0;
    qint32 m_onSuccessStepId = 0;
    qint32 m_onFailStepId = 0;
};

class TMSJobSteps : public TMSJobSubCol
{
public:
    using TMSJobSubCol::TMSJobSubCol;

    QString KeyFieldName() const override { return QStringLiteral("step_name"); }
    QString GetDropScript(int index) override;
    // Renumbers the steps by position, keeps the go-to links and the job's
    // start step on the same steps (by name), and scripts them: when any
    // number changed, all steps are deleted and added again in order.
    QString GetScript() override;
    TMSJobStep *FindStepById(qint32 id) const;
};

// ---- Job target servers ---------------------------------------------------------

class TMSJobServer : public TMSJobSubItem
{
public:
    explicit TMSJobServer(TCollection *collection = nullptr) : TMSJobSubItem(collection) {}

    qint32 LastRunDuration = 0;
    qint32 ServerId = 0;
    TMSAgentDateTime LastRun;
    QDateTime EnlistDate, LastPollDate;
    quint8 LastRunOutcome = 0;
    QString LastOutcomeMessage;

    void Assign(const TPersistent *source) override;
    // sp_add_jobserver for a new target server, else empty.
    QString GetScript() override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // Only a new target server can be renamed.
    void SetName(const QString &value) override;
};

class TMSJobServers : public TMSJobSubCol
{
public:
    using TMSJobSubCol::TMSJobSubCol;

    QString KeyFieldName() const override { return QStringLiteral("server_name"); }
    QString GetDropScript(int index) override;
};

// ---- Jobs ------------------------------------------------------------------------

// A SQL Server Agent job with its steps, schedules and target servers.
class TMSJob : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Job)

public:
    explicit TMSJob(TCollection *collection = nullptr);
    ~TMSJob() override;

    bool Enabled = false;
    qint32 HasTarget = 0, HasStep = 0, HasSchedule = 0;
    qint32 NextRunScheduleId = 0, VersionNumber = 0, CurrentExecutionStatus = 0, CurrentRetryAttempt = 0;
    QString CategoryName, Description, JobId, CurrentExecutionStep, OriginatingServer;
    // Operator names; empty for none.
    QString PageOperator, EmailOperator, NetSendOperator;
    QString OwnerLoginName, LoadedOwnerLoginName;
    QDateTime DateCreated, DateModified;
    TMSAgentDateTime LastRun, NextRun;
    // 0 never, 1 on success, 2 on failure, 3 always.
    quint8 NotifyLevelEventLog = 0, NotifyLevelPage = 0, NotifyLevelNetSend = 0, NotifyLevelEmail = 0,
           DeleteLevel = 0;
    quint8 LastRunOutcome = 0;
    // 1: a local job.
    quint8 JobType = 0;
    // The job's multi-server target servers (read by a full load).
    QStringList TargetServers;
    // Servers to remove the job from (callers fill it).
    QStringList TargetsToRemove;

    TMSJobSteps *Steps() const { return m_steps.get(); }
    TMSSchedules *Schedules() const { return m_schedules.get(); }
    TMSJobServers *JobServers() const { return m_jobServers.get(); }

    qint32 StartStepId() const { return m_startStepId; }
    void SetStartStepId(qint32 value);

    void Assign(const TPersistent *source) override;
    void GetScript(bool &useTransaction, QString &script) override;
    void GetCreateScript(QString &script) override;
    // A full load (LoadAll) refreshes the job; a list row is read as such.
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // Reloads the job and its children from one sp_help_job call and its
    // schedules from sp_help_jobschedule. A missing result set leaves the
    // job not loaded and raises nothing.
    void Refresh() override;
    // The job's target servers (2000 and later) into the list, or into
    // TargetServers.
    void ReadTargetServers(QStringList *list = nullptr);
    // One row of the job help result.
    void ReadJobRow(const kv::DbRow &row);

private:
    QString parameterList(bool ownerClause) const;

    qint32 m_startStepId = 0;
    std::unique_ptr<TMSJobSteps> m_steps;
    std::unique_ptr<TMSSchedules> m_schedules;
    std::unique_ptr<TMSJobServers> m_jobServers;
};

// The history of the Agent jobs, kept by the job collection; nothing here
// fills it, and its items only copy themselves.
class TMSJobStepHistoryItem : public TCollectionItem
{
public:
    explicit TMSJobStepHistoryItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    qint32 StepId = 0;
    QString StepName, Message;
    qint32 RunStatus = 0;
    TMSAgentDateTime RunDate;
    qint32 RunDuration = 0;
    void Assign(const TPersistent *source) override;
};

class TMSJobStepHistory : public TCollection
{
public:
    TMSJobStepHistory() : TCollection(TCollectionItemClassOf<TMSJobStepHistoryItem>::Get()) {}
};

class TMSJobHistoryItem : public TCollectionItem
{
public:
    explicit TMSJobHistoryItem(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    QString JobName, Message;
    qint32 RunStatus = 0;
    TMSAgentDateTime RunDate;
    qint32 RunDuration = 0;
    TMSJobStepHistory Steps;
    void Assign(const TPersistent *source) override;
};

class TMSJobHistory : public TCollection
{
public:
    TMSJobHistory() : TCollection(TCollectionItemClassOf<TMSJobHistoryItem>::Get()) {}
};

// The Agent jobs, sorted by name; the collection owns the job history.
class TMSJobs : public TMSBaseHostCol
{
public:
    TMSJobs(const TCollectionItemClass &itemClass, TMSHost *host);
    TMSJobHistory *JobHistory() const { return m_history.get(); }

    // sp_help_job, for one job with @job_name.
    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    void UpdateFromDataSet(const kv::DbRow &row, TMSBaseHostItem **context) override;
    bool UseClientCursor() const override { return true; }
    bool IsSorted() const override { return true; }

private:
    std::unique_ptr<TMSJobHistory> m_history;
};

// ---- Shared schedules ------------------------------------------------------

// A schedule of msdb that jobs attach to (2005 and later). Keyed by its id;
// NewName holds the name of a new schedule or the pending new name of a
// loaded one.
class TMSSharedSchedule : public TMSBaseHostItem, public TMSScheduleFrequency
{
    KV_MS_CLASS_ID(SharedSchedule)

public:
    explicit TMSSharedSchedule(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    qint32 ScheduleId = 0;
    QString ScheduleName;

    void Assign(const TPersistent *source) override;
    // sp_add_schedule by name for a new schedule, sp_update_schedule by id
    // otherwise (with @new_name for a rename); in a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    void GetCreateScript(QString &script) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    QString GetDisplayName() const override;
    QString GetName() const override { return QString::number(ScheduleId); }
    QString GetKey() const override { return QString::number(ScheduleId); }
    void SetName(const QString &value) override;
    void ApplyRename() override;
    // Nothing for a schedule that is not on the server yet (id 0).
    void Refresh() override;
};

class TMSSharedSchedules : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
};

// An Agent operator.
class TMSOperator : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Operator)

public:
    explicit TMSOperator(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSOperators : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

// An Agent alert.
class TMSAlert : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Alert)

public:
    explicit TMSAlert(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSAlerts : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};

// An Agent proxy (2005 and later). Listed so that job steps can name their
// proxy; it has no scripts of its own yet.
class TMSProxy : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Proxy)

public:
    explicit TMSProxy(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    qint32 ProxyId = 0;
    qint32 CredentialId = 0;
    bool Enabled = false;
    QString Description;

    void Assign(const TPersistent *source) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
};

class TMSProxies : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    // sp_help_proxy, for one proxy with @proxy_name.
    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
};
