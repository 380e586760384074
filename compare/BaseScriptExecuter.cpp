/*
 * Turns text or a byte stream into one UTF-16 string and plays its parsed statements inside a
 * single transaction. Both entries meet in Run, which makes the database on first use, parses,
 * connects, and then executes and counts the statements until the end or a stop. The ending is a
 * commit, a rollback or what HandleErrorAction already did, and flags in Run keep these apart. The
 * thread class wraps the same executer and carries its events and their answers across to the main
 * thread.
 */
#include "compare/BaseScriptExecuter.h"

#include "common/CharsetEncoding.h"
#include "common/Win7Library.h"
#include "compare/BaseClasses.h"
#include "compare/BaseDbKelvaneItems.h"
#include "metadata/BaseSqlParser.h"
#include "metadata/MetaDatabase.h"
#include "platform/Invoker.h"

#include <QtEndian>

// Only the lowest bit of the direction counts: 2 becomes 0 and 3 becomes 1.
TScriptExecuter::TScriptExecuter(TkvlCompareItem *item, int direction) : Item(item), Direction(direction & 1)
{
}

TScriptExecuter::~TScriptExecuter()
{
    m_database.reset();
}

// CreateDatabase is virtual, and a call from the constructor would not reach a subclass's
// override. Run calls this first, for owners that did not.
void TScriptExecuter::AfterConstruction()
{
    if (m_constructed)
        return;
    m_constructed = true;
    CreateDatabase(Item ? Item->GetDirectionObject(1, Direction) : nullptr);
}

void TScriptExecuter::Connect()
{
    if (m_database)
        m_database->Connect();
}

void TScriptExecuter::Disconnect()
{
    if (m_database)
        m_database->Disconnect();
}

// Without a class factory or a database class m_database stays null, and the base Connect and
// Disconnect then do nothing.
void TScriptExecuter::CreateDatabase(TMetaObject *targetDatabase)
{
    TBaseClasses *classes = GlobalClasses();
    TMetaDatabaseClass make = classes ? classes->GetDatabaseClass() : TMetaDatabaseClass();
    if (!make)
        return;
    m_database = make();
    if (auto *target = dynamic_cast<TMetaDatabase *>(targetDatabase); target && m_database)
        m_database->AssignConnectionWithName(target);
}

void TScriptExecuter::FreeDatabase()
{
    m_database.reset();
}

// Both aborting answers end the transaction, which is why Run clears inTransaction after them. The
// ignoring answers leave it open for the next statement.
void TScriptExecuter::HandleErrorAction(int action)
{
    if (action == eaAbort)
        Rollback();
    else if (action == eaAbortAndCommit)
        CommitAndReport();
}

bool TScriptExecuter::CommitAndReport()
{
    try {
        Commit();
        Committed = true;
        return true;
    } catch (const std::exception &e) {
        // Not committed: an error of the run, whether a handler listens
        // or not.
        Committed = false;
        ++ErrorCount;
        const auto *error = dynamic_cast<const Exception *>(&e);
        const QString text = error ? error->Message() : QString::fromLocal8Bit(e.what());
        Notices << text;
        if (OnError) {
            // The handler's answer is not read: no statement is left to go on with, and the
            // rollback below follows whatever it says.
            int action = eaAbort;
            OnError(this, text, action, nullptr);
        }
        try {
            Rollback();
        } catch (...) {
        }
        return false;
    }
}

void TScriptExecuter::ExecuteText(const QString &text)
{
    // Two bytes per UTF-16 code unit, low byte first and without a mark, as Execute decodes them:
    // 3 units give 6 bytes.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    kv::TMemoryByteStream stream(bytes);
    Execute(&stream);
}

void TScriptExecuter::Execute(kv::TByteStream *stream)
{
    QByteArray bytes;
    if (stream) {
        stream->Seek(0, kv::TByteStream::soBeginning);
        char buffer[65536];
        for (qint64 n; (n = stream->Read(buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, int(n));
    }
    qsizetype start = 0;
    if (bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE)
        start = 2;
    // An odd last byte is dropped: 9 bytes with a mark leave 7, hence 3 code units. A null stream
    // gives an empty script, which still goes through Run.
    QString script((bytes.size() - start) / 2, Qt::Uninitialized);
    qFromLittleEndian<char16_t>(bytes.constData() + start, script.size(),
                                reinterpret_cast<char16_t *>(script.data()));
    Run(script);
}

void TScriptExecuter::Run(const QString &script)
{
    AfterConstruction();
    std::unique_ptr<TBaseParser> parser = CreateParser();
    SetTaskbarProgressState(2);
    bool connected = false;
    bool inTransaction = false;
    bool stop = false;
    bool stoppedAfterStatement = false;
    Committed = false;
    Notices.clear();
    try {
        // Parsed before connecting, so a script that fails to parse never opens a connection.
        parser->ParseText(script);
        ErrorCount = 0;
        SuccessCount = 0;
        Connect();
        connected = true;
        BeginTransaction();
        inTransaction = true;
        bool allTouched = false;
        AfterBegin();
        const int count = parser->GetStatementCount();
        for (int i = 0; i < count; ++i) {
            TBaseStatement *statement = parser->GetStatement(i);
            if (!statement || statement->SkipExecution())
                continue;
            if (OnStatement)
                OnStatement(this, statement);
            QString errorText;
            QString messageText;
            BeforeStatement(statement);
            ExecuteStatement(statement, errorText, messageText);
            stop = false;
            SetTaskbarProgressValue(quint64(i), quint64(count));
            if (!errorText.isEmpty()) {
                ++ErrorCount;
                int action = eaAbort;
                SetTaskbarProgressState(3);
                if (OnError)
                    OnError(this, errorText, action, statement);
                SetTaskbarProgressState(2);
                // eaAbort and eaAbortAndCommit (0 and 1) stop, eaIgnore and eaIgnoreAll (2 and 3)
                // go on. Run does not remember eaIgnoreAll, so the next failure raises OnError
                // again.
                stop = action < eaIgnore;
                HandleErrorAction(action);
                if (action == eaAbort || action == eaAbortAndCommit)
                    inTransaction = false;
            } else {
                ++SuccessCount;
                if (OnAfterStatement) {
                    OnAfterStatement(this, statement, stop, messageText);
                    // Kept apart from stop, which an error answer sets too: only a stop asked for
                    // here leaves a transaction still to be rolled back after the loop.
                    stoppedAfterStatement = stop;
                }
                // Only statements that succeeded count. Once one reports otUnknown, the child
                // types of the item, if there is one, are added and later statements are not
                // asked.
                if (!allTouched) {
                    TkvlObjectTypeArr types;
                    GetTouchedTypes(statement, types);
                    for (TkvlObjectType type : types) {
                        if (type == otUnknown) {
                            if (Item)
                                Item->GetChildObjectTypes(TouchedTypes);
                            allTouched = true;
                            break;
                        }
                        TouchedTypes.Add(type);
                    }
                }
            }
            if (stop)
                break;
        }
    } catch (...) {
        // Nothing of a half-run script is committed.
        if (inTransaction) {
            // Failures of the cleanup are swallowed, so that the rethrow below passes on the error
            // that caused it.
            try {
                Rollback();
            } catch (...) {
            }
        }
        SetTaskbarProgressState(0);
        parser.reset();
        if (connected) {
            try {
                Disconnect();
            } catch (...) {
            }
        }
        throw;
    }

    if (!stop) {
        CommitAndReport();
    } else if (stoppedAfterStatement && inTransaction) {
        // Stopped by the caller after a statement: end the transaction here
        // instead of leaving it to the disconnection.
        Rollback();
    }
    SetTaskbarProgressState(0);
    parser.reset();
    Disconnect();
}

// ---------------------------------------------------------------------------
// The thread

TScriptExecuterThread::TScriptExecuterThread(kv::TByteStream *stream, TkvlCompareItem *item, int direction,
                                             QObject *parent)
    : TSafeThread(parent), m_stream(stream)
{
    TScriptExecuterClass make = RequireGlobalClasses().GetScriptExecuterClass();
    if (!make)
        throw Exception(QStringLiteral("The engine has no script executer"));
    m_executer = make(item, direction);
}

TScriptExecuterThread::TScriptExecuterThread(kv::TByteStream *stream,
                                             std::unique_ptr<TScriptExecuter> executer, QObject *parent)
    : TSafeThread(parent), m_executer(std::move(executer)), m_stream(stream)
{
}

TScriptExecuterThread::~TScriptExecuterThread()
{
    // Waits while m_executer and the handlers still exist, since the worker uses them until
    // Execute returns; in the base destructor they would already be gone.
    wait();
}

void TScriptExecuterThread::Execute()
{
    m_executer->OnStatement = [this](TScriptExecuter *, TBaseStatement *statement) {
        // Kept for the other two events, which pass this pointer on. A failed final commit
        // therefore comes with the last statement started, if any.
        m_lastStatement = statement;
        if (OnStatement)
            RunOnMainThread([&] { OnStatement(this, statement); });
    };
    m_executer->OnAfterStatement = [this](TScriptExecuter *, TBaseStatement *, bool &stop,
                                          const QString &message) {
        if (!OnAfterStatement)
            return;
        bool answer = stop;
        const QString text = message;
        RunOnMainThread([&] { OnAfterStatement(this, m_lastStatement, answer, text); });
        stop = answer;
    };
    m_executer->OnError = [this](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        // Without a handler the action keeps the eaAbort it came with, and the run is rolled back.
        if (!OnError)
            return;
        int answer = action;
        const QString text = error;
        RunOnMainThread([&] { OnError(this, text, answer, m_lastStatement); });
        action = answer;
    };
    m_executer->Execute(m_stream);
}
