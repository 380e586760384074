#pragma once

// Runs a script against the database on the target side of a direction,
// statement by statement inside one transaction: each statement and each
// error is reported through events, the caller decides per failed
// statement whether to stop (rolling back or committing) or to go on, and
// the object types the statements changed are collected. Dialects supply
// the parser, the statement execution, the transaction statements and the
// touched types. The thread variant runs an executer in the background and
// hands every event to the main thread, waiting for the answer.

#include "common/ReportedThread.h"
#include "compare/DbKelvaneTypes.h"
#include "metadata/BaseMeta.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TBaseParser;
class TBaseStatement;
class TMetaDatabase;
class TkvlCompareItem;

namespace kv
{
class TByteStream;
}

// Answers of the error event.
enum : int { eaAbort = 0, eaAbortAndCommit = 1, eaIgnore = 2, eaIgnoreAll = 3 };

class TScriptExecuter
{
public:
    // The executer's database is made on first use (or by
    // AfterConstruction), since the class factory's database class may be
    // replaced by a subclass's CreateDatabase.
    TScriptExecuter(TkvlCompareItem *item, int direction);
    virtual ~TScriptExecuter();
    TScriptExecuter(const TScriptExecuter &) = delete;
    TScriptExecuter &operator=(const TScriptExecuter &) = delete;

    // Makes the executer's database from the direction's target; runs once.
    void AfterConstruction();

    using TStatementEvent = std::function<void(TScriptExecuter *sender, TBaseStatement *statement)>;
    using TAfterStatementEvent = std::function<void(TScriptExecuter *sender, TBaseStatement *statement,
                                                    bool &stop, const QString &message)>;
    using TErrorEvent = std::function<void(TScriptExecuter *sender, const QString &error, int &action,
                                           TBaseStatement *statement)>;
    TStatementEvent OnStatement;
    TAfterStatementEvent OnAfterStatement;
    // After a failed statement, and when the final commit fails (statement null then).
    TErrorEvent OnError;

    // Object types changed by the statements; kept across runs until cleared.
    TkvlObjectTypeSet TouchedTypes;
    // Failed statements of the last run, and a commit that failed (at the
    // end, or of a stop that commits).
    int ErrorCount = 0;
    int SuccessCount = 0;
    // Whether the last run ended with a commit that the server confirmed.
    bool Committed = false;
    // What the last run had to say beyond its statements: a commit that
    // failed, an unfinished table rebuild rolled back before a commit.
    QStringList Notices;
    TkvlCompareItem *Item;
    int Direction;
    TMetaDatabase *GetDatabaseObject() const { return m_database.get(); }

    // Runs a UTF-16 script (with or without byte-order mark) from a stream.
    // Statement failures go to OnError; other failures (connecting,
    // beginning, a handler's exception) roll back, disconnect and leave.
    void Execute(kv::TByteStream *stream);
    void ExecuteText(const QString &text);

protected:
    virtual std::unique_ptr<TBaseParser> CreateParser() = 0;
    // Runs one statement; a failure is answered in errorText, never thrown.
    virtual void ExecuteStatement(TBaseStatement *statement, QString &errorText, QString &messageText) = 0;
    // The types the statement changes; otUnknown stands for every type under the item.
    virtual void GetTouchedTypes(TBaseStatement *statement, TkvlObjectTypeArr &types) = 0;
    virtual void Rollback() = 0;
    virtual void Commit() = 0;
    virtual void BeginTransaction() = 0;
    virtual void AfterBegin() {}
    virtual void BeforeStatement(TBaseStatement *statement) {}
    virtual void Connect();
    virtual void CreateDatabase(TMetaObject *targetDatabase);
    virtual void FreeDatabase();
    virtual void Disconnect();
    virtual void HandleErrorAction(int action);
    // Commit; a failure counts as an error of the run, goes to OnError
    // (statement null) and Notices, and rolls back what is left.
    bool CommitAndReport();

    TMetaObjectPtr<TMetaDatabase> m_database;

private:
    void Run(const QString &script);

    bool m_constructed = false;
};

// Runs an executer of the class factory on its own thread; its events reach
// the main thread, and the worker waits for each handler to return.
class TScriptExecuterThread : public TSafeThread
{
    Q_OBJECT
public:
    // The stream stays the caller's and must outlive the run.
    TScriptExecuterThread(kv::TByteStream *stream, TkvlCompareItem *item, int direction,
                          QObject *parent = nullptr);
    // With an executer made by the caller.
    TScriptExecuterThread(kv::TByteStream *stream, std::unique_ptr<TScriptExecuter> executer,
                          QObject *parent = nullptr);
    ~TScriptExecuterThread() override;

    using TStatementEvent = std::function<void(TScriptExecuterThread *sender, TBaseStatement *statement)>;
    using TAfterStatementEvent = std::function<void(TScriptExecuterThread *sender, TBaseStatement *statement,
                                                    bool &stop, const QString &message)>;
    using TErrorEvent = std::function<void(TScriptExecuterThread *sender, const QString &error, int &action,
                                           TBaseStatement *statement)>;
    TStatementEvent OnStatement;
    TAfterStatementEvent OnAfterStatement;
    TErrorEvent OnError;

    TScriptExecuter *Executer() const { return m_executer.get(); }
    TMetaDatabase *Database() const { return m_executer ? m_executer->GetDatabaseObject() : nullptr; }

protected:
    void Execute() override;

private:
    std::unique_ptr<TScriptExecuter> m_executer;
    kv::TByteStream *m_stream;
    TBaseStatement *m_lastStatement = nullptr;
};
