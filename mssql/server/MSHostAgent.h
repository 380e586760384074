#pragma once

// SQL Server Agent objects of the server-level model: categories, target
// servers, and the jobs, schedules, operators, alerts and proxies.
// Main thread only; nothing is locked.

#include "mssql/server/MSHostMeta.h"
#include <QHash>
#include <QList>
#include <optional>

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

// ---- Operators and notifications -------------------------------------------

// One link between an alert and an operator, seen from one of them: the
// methods by which the operator hears of the alert.
class TMSNotification : public TCollectionItem
{
public:
    explicit TMSNotification(TCollection *collection = nullptr) : TCollectionItem(collection) {}

    bool UseNetSend = false, UsePager = false, UseEmail = false;
    // As the server reports them.
    qint32 HasNetSend = 0, HasPager = 0, HasEmail = 0;
    bool Modified = false;
    // On the server: some method was set when it was loaded.
    bool Exists = false;
    // The alert's name in an operator's list, the operator's in an alert's.
    QString OtherName;
    qint32 OtherId = 0;
    // Met by the current reload.
    bool Seen = false;

    // ---- Slots
    virtual QString GetOperatorName() const;
    virtual QString GetAlertName() const;

    // The owner (the operator or the alert) of the list, or null.
    TMSBaseHostItem *GetOwner() const;
    // Add, update or delete of the link when it is modified, else empty.
    QString NotificationScript() const;
    // Everything but Seen.
    void Assign(const TPersistent *source) override;
};

// The notifications of one operator or alert; one item per counterpart on
// the server, notified or not, in ascending byte order of OtherName.
class TMSNotifications : public TCollection
{
public:
    TMSNotifications(const TCollectionItemClass &itemClass, TMSBaseHostItem *owner)
        : TCollection(itemClass), m_owner(owner)
    {
    }

    TMSBaseHostItem *Owner() const { return m_owner; }
    // "ALERTS" for an operator's list, "OPERATORS" for an alert's.
    virtual QString ObjectType() const = 0;

    TMSNotification *GetItem(int index) const { return static_cast<TMSNotification *>(TCollection::GetItem(index)); }
    // The link to the counterpart of that name (exact), or null.
    TMSNotification *FindByOtherName(const QString &name) const;
    // The scripts of the modified links, one after the other.
    QString GetScript() const;
    // Reloads the list from sp_help_notification through the owner's host:
    // links met are updated in place, links whose counterpart is gone freed.
    void Load();
    void Assign(const TPersistent *source) override;

private:
    TMSBaseHostItem *m_owner;
};

class TMSOperatorNotification : public TMSNotification
{
public:
    using TMSNotification::TMSNotification;
    QString GetOperatorName() const override;
    QString GetAlertName() const override { return OtherName; }
};

class TMSOperatorNotifications : public TMSNotifications
{
public:
    explicit TMSOperatorNotifications(TMSBaseHostItem *owner)
        : TMSNotifications(TCollectionItemClassOf<TMSOperatorNotification>::Get(), owner)
    {
    }
    QString ObjectType() const override { return QStringLiteral("ALERTS"); }
};

class TMSAlertNotification : public TMSNotification
{
public:
    using TMSNotification::TMSNotification;
    QString GetOperatorName() const override { return OtherName; }
    QString GetAlertName() const override;
};

class TMSAlertNotifications : public TMSNotifications
{
public:
    explicit TMSAlertNotifications(TMSBaseHostItem *owner)
        : TMSNotifications(TCollectionItemClassOf<TMSAlertNotification>::Get(), owner)
    {
    }
    QString ObjectType() const override { return QStringLiteral("OPERATORS"); }
};

// An Agent operator: who is told of alerts and jobs by e-mail, pager or net
// send, and when the pager may be used.
class TMSOperator : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Operator)

public:
    explicit TMSOperator(TCollection *collection = nullptr);
    ~TMSOperator() override;

    bool Enabled = false;
    qint32 OperatorId = 0;
    QString CategoryName;
    QString NetSendAddress, PagerAddress, EmailAddress;
    // Times of day.
    TMSAgentDateTime WeekdayPagerStart, WeekdayPagerEnd, SaturdayPagerStart, SaturdayPagerEnd, SundayPagerStart,
        SundayPagerEnd;
    TMSAgentDateTime LastEmail, LastPager, LastNetSend;
    TMSWeekDays PagerDays;

    // The operator's links to the alerts; loading the operator does not
    // fill it (Notifications()->Load() does).
    TMSOperatorNotifications *Notifications() const { return m_notifications.get(); }

    void Assign(const TPersistent *source) override;
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // sp_add_operator or sp_update_operator when new or modified, then the
    // changed notifications; in a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    // The add call alone.
    void GetCreateScript(QString &script) override;

private:
    QString parameterList(const QString &renamePart) const;

    std::unique_ptr<TMSOperatorNotifications> m_notifications;
};

// The operators, sorted by name.
class TMSOperators : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool UseClientCursor() const override { return true; }
    bool IsSorted() const override { return true; }
};

// ---- Alerts --------------------------------------------------------------------

// What fires an alert.
enum TMSAlertKind : quint8 { msakEvent = 0, msakPerformance = 1, msakWmi = 2 };

// An Agent alert on a SQL Server event, a performance condition or a WMI
// event, with the operators it notifies.
class TMSAlert : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Alert)

public:
    explicit TMSAlert(TCollection *collection = nullptr);
    ~TMSAlert() override;

    // A load context (a pointer to this value) that leaves the notification
    // list as it is.
    static constexpr int kSkipNotifications = 1;

    // has_notification, low three bits.
    quint8 HasNotification = 0;
    bool Enabled = false;
    qint32 DelayBetweenResponses = 0, AlertId = 0, Severity = 0, OccurrenceCount = 0, MessageId = 0;
    QString DatabaseName, CategoryName, JobName;
    QString NotificationMessage, PerformanceCondition, EventDescriptionKeyword, EventSource;
    TMSAgentDateTime LastOccurrence, CountReset, LastResponse;
    TMSAlertKind AlertKind = msakEvent;
    // The notification methods (1 e-mail, 2 pager, 4 net send) that carry
    // the event's description.
    quint8 IncludeEventDescription = 0;
    QString WmiNamespace, WmiQuery;

    TMSAlertNotifications *Notifications() const { return m_notifications.get(); }

    void Assign(const TPersistent *source) override;
    // Reads the row and, unless the context points at kSkipNotifications,
    // reloads the notification list.
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    // sp_add_alert or sp_update_alert when new or modified, then the changed
    // notifications; in a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    // The add call and an add-notification call for every operator notified.
    void GetCreateScript(QString &script) override;

private:
    QString parameterList(const QString &renamePart) const;

    std::unique_ptr<TMSAlertNotifications> m_notifications;
};

class TMSAlerts : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    bool UseClientCursor() const override { return true; }
};

// ---- Proxies -------------------------------------------------------------------

// Who may use a proxy: a login, a fixed server role or an msdb role.
enum TMSProxyPrincipalKind : quint8 { msppLogin = 0, msppFixedServerRole = 1, msppMsdbRole = 2 };

struct TMSProxyPrincipal {
    QString Name;
    TMSProxyPrincipalKind Kind = msppLogin;
    bool operator==(const TMSProxyPrincipal &other) const { return Name == other.Name && Kind == other.Kind; }
};

// The bit of an Agent subsystem id (2 to 12) in a proxy's subsystem set;
// 0 for the ids a proxy cannot be granted (1, Transact-SQL, and unknown ids).
quint16 ProxySubsystemBit(int subsystemId);

// An Agent proxy (2005 and later): job steps of its subsystems run under its
// credential, for the principals granted to it. NewName holds the proxy's
// current name.
class TMSProxy : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Proxy)

public:
    explicit TMSProxy(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}

    bool Enabled = false;
    QString Description;
    qint32 ProxyId = 0;
    QString CredentialIdentity, CredentialName;
    qint32 CredentialId = 0;
    // Bit n - 1 for the subsystem id n (2..12).
    quint16 Subsystems = 0;
    // Subsystems whose grant is to be toggled (callers fill it).
    quint16 SubsystemChanges = 0;
    QList<TMSProxyPrincipal> Principals;
    // Principals whose grant is to be toggled (callers fill it; a load
    // empties it).
    QList<TMSProxyPrincipal> PrincipalChanges;

    void Assign(const TPersistent *source) override;
    // The row, then the proxy's subsystems and principals from queries of
    // their own, and the credential's name by id (without touching the
    // host's credentials collection).
    void LoadFromDataSet(const kv::DbRow &row, void *context) override;
    void SetName(const QString &value) override;
    // sp_add_proxy with grants of every subsystem and principal for a new
    // proxy; sp_update_proxy with the toggled grants and revokes for a
    // loaded one; in a transaction.
    void GetScript(bool &useTransaction, QString &script) override;
    void GetCreateScript(QString &script) override;

    // Grants (and, with changesOnly, revokes) of subsystems; starts with CR LF.
    QString ProxySubsystemScripts(bool changesOnly) const;
    // Grants (and, with changesOnly, revokes) of principals; starts with CR LF.
    QString ProxyPrincipalScripts(bool changesOnly) const;

protected:
    bool KeepsNameInNewName() const override { return true; }

private:
    QString addCall() const;
};

class TMSProxies : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;

    // sp_help_proxy, for one proxy with @proxy_name.
    QString GetSelectSQL(const QString &name, bool refresh) override;
    QString GetDropScript(int index) override;
    QString KeyFromDataSet(const kv::DbRow &row) override;
    // One look-up of the credential names serves every proxy of the load.
    void Load() override;
    // The name of the credential with that id on the server; `found` tells
    // whether there is one. Within a load the names are read once; outside
    // one (a proxy re-read on its own) the one credential is asked for.
    QString CredentialNameById(qint32 id, bool &found);

private:
    bool m_loading = false;
    std::optional<QHash<qint32, QString>> m_credentialNames;
};
