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

// A SQL Server Agent job.
class TMSJob : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Job)

public:
    explicit TMSJob(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

// The history of the Agent jobs, kept by the job collection.
class TMSJobHistory
{
public:
    virtual ~TMSJobHistory() = default;
};

// The Agent jobs; the collection owns the job history.
class TMSJobs : public TMSBaseHostCol
{
public:
    TMSJobs(const TCollectionItemClass &itemClass, TMSHost *host);
    TMSJobHistory *JobHistory() const { return m_history.get(); }

private:
    std::unique_ptr<TMSJobHistory> m_history;
};

// A shared Agent schedule.
class TMSSharedSchedule : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(SharedSchedule)

public:
    explicit TMSSharedSchedule(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSSharedSchedules : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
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

// An Agent proxy.
class TMSProxy : public TMSBaseHostItem
{
    KV_MS_CLASS_ID(Proxy)

public:
    explicit TMSProxy(TCollection *collection = nullptr) : TMSBaseHostItem(collection) {}
};

class TMSProxies : public TMSBaseHostCol
{
public:
    using TMSBaseHostCol::TMSBaseHostCol;
};
