#pragma once

// Scripted servers for tests: a fixture file describes a server (version
// facts, logins, databases) and, per database, rules that answer batches.
// The same model serves the in-memory fixture connection below and the TDS
// fixture server of tools/fixture-server. The file format is described in
// tools/fixture-server/README.md.

#include "platform/DataAccess.h"

#include <QRegularExpression>
#include <QStringList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace kv
{

KV_DECLARE_EXCEPTION(EFixtureError, Exception)

struct FixtureType {
    enum Base {
        Int,
        BigInt,
        SmallInt,
        TinyInt,
        Bit,
        NVarChar,
        VarChar,
        NChar,
        Char,
        NText,
        Text,
        DateTime,
        Decimal,
        Numeric,
        Float,
        Real,
        VarBinary,
        Binary,
        UniqueIdentifier,
        SqlVariant,
        Date,
        Time,
        DateTime2,
        DateTimeOffset
    };
    Base base = Int;
    int length = 0; // characters or bytes; -1 for (max)
    int precision = 18;
    int scale = 0; // decimal places; for time, datetime2, datetimeoffset the fraction digits (0..7)

    // "int", "nvarchar(50)", "decimal(18,2)", "sysname", "varbinary(max)" ...
    static FixtureType Parse(const QString &text, bool *ok);
    QString Name() const;
    // The ODBC type code a driver reports for the type (TDS 7.3 and later;
    // older clients get the date and time types of 2008 as nvarchar).
    int SqlType() const;
    bool IsLong() const;
    // date, time, datetime2, datetimeoffset: the types of 2008 and later.
    bool IsNewTemporal() const { return base >= Date; }
    // The nvarchar a server sends such a value as to a client before TDS
    // 7.3 (its text length: date 10, time(7) 16, datetime2(7) 27,
    // datetimeoffset(7) 34).
    int TextLength() const;
};

// A value of date, time, datetime2 or datetimeoffset, as the wire holds it.
struct FixtureTemporal {
    qint64 days = 0;  // since 0001-01-01 (local date)
    qint64 ticks = 0; // 100 ns since midnight (local time), rounded to the type's scale
    int offset = 0;   // minutes east of UTC (datetimeoffset)

    // Reads "2020-01-02", "03:04:05.1234567", "2020-01-02 03:04:05.1234567",
    // "2020-01-02 03:04:05.1234567 +01:00" (as the type needs; a missing
    // offset is +00:00); false when the text is not such a value.
    static bool Parse(const QString &text, const FixtureType &type, FixtureTemporal *out);
    // The text SQL Server gives for the value when it converts it to text.
    QString Text(const FixtureType &type) const;
};

struct FixtureColumn {
    FixtureColumn() = default;
    FixtureColumn(QString name_, FixtureType type_, bool nullable_ = true)
        : name(std::move(name_)), type(type_), nullable(nullable_)
    {
    }

    QString name;
    FixtureType type;
    bool nullable = true;
    // Marked "expr" in the file: an alias or an expression of the query,
    // not a column of the result's catalog sources.
    bool expr = false;
    QString typeText; // the type as the file writes it
    int line = 0;     // its line in the file; 0 for columns made by code
};

struct FixtureRow {
    std::vector<std::optional<QString>> values; // nullopt is NULL
    qint64 repeat = 0;                          // >0: the row stands for this many rows, "{n}" = 1..repeat
};

struct FixtureResultSet {
    // The catalog objects the result stands for ("source sys.objects,
    // sys.schemas"), as written; empty when it names none.
    QStringList sources;
    int line = 0;       // the "result" line
    int sourceLine = 0; // the "source" line
    std::vector<FixtureColumn> columns;
    std::vector<FixtureRow> rows;
    qint64 RowCount() const;
    // Calls f(values) for every row, repeats expanded.
    void ForEachRow(const std::function<void(const std::vector<std::optional<QString>> &)> &f) const;
};

// One part of an answer, in the order the server sends them.
struct FixtureItem {
    enum Kind {
        ResultSet,
        RowCount,
        Message,
        Error,
        Delay,
        Drop,
        EnvDatabase,
        TranBegin,
        TranCommit,
        TranRollback
    };
    Kind kind = RowCount;
    std::shared_ptr<const FixtureResultSet> resultSet;
    qint64 count = 0; // RowCount; Delay: milliseconds
    int number = 0;   // Message, Error
    int severity = 0;
    int state = 1;
    QString text;    // Message, Error; EnvDatabase: the new database
    QString oldText; // EnvDatabase: the previous database
};

struct FixtureRule {
    QRegularExpression pattern;
    QString source; // the pattern as written
    std::vector<FixtureItem> items;
    int line = 0;
};

struct FixtureLogin {
    QString name;
    QString password;
    QString defaultDatabase;
};

// A journal entry: what a session sent.
struct FixtureJournalEntry {
    int session = 0;
    QString database;
    QString kind; // "login", "batch", "rpc", "begin", "commit", "rollback", "attention"
    QString text;
    // Login entries: the TDS version the client asked for ("7.0" .. "7.4").
    QString tdsVersion;
};

// A failure to inject into the answers.
struct FixtureFault {
    enum Kind { Error, Drop, Delay };
    Kind kind = Error;
    QRegularExpression match; // matched against the batch; empty pattern: any batch
    int batchNumber = 0;      // >0: only the n-th batch of a session (1-based)
    QString database;         // non-empty: only batches sent to this database (any case)
    int remaining = 1;        // how often it fires; -1: always
    int number = 50000;       // Error
    int severity = 16;
    int state = 1;
    QString text = QStringLiteral("Injected failure.");
    int delayMs = 0; // Delay
};

// The object state of a strict database: one entry per line of the
// database's state block, the lines indented under it as its parts. Names
// and words are kept in their canonical text (FixtureStateName): the parts
// of a qualified name joined by ".", a part in double quotes when it holds
// a blank, a dot, a quote, a parenthesis, a comma, a backslash or a line
// break, or is empty; a parenthesized list as "(a,b)".
struct FixtureStateObject {
    QString kind;      // lower case: "table", "column", "key", ...
    QString name;      // canonical
    QStringList words; // what follows the name, canonical (keywords as written)
    std::vector<FixtureStateObject> parts;
    int line = 0; // its line in the file; 0 for objects made by code

    FixtureStateObject *Part(const QString &partKind, const QString &partName);
    const FixtureStateObject *Part(const QString &partKind, const QString &partName) const;
    // The word after `keyword` ("rows" -> "3"); empty when absent.
    QString Word(const QString &keyword) const;
    bool HasWord(const QString &word) const;
    // The text of the line, canonical: kind, name, words.
    QString Text() const;
};

struct FixtureObjectState {
    std::vector<FixtureStateObject> objects;

    FixtureStateObject *Find(const QString &kind, const QString &name);
    const FixtureStateObject *Find(const QString &kind, const QString &name) const;
    // Removes the object; false when there is none.
    bool Remove(const QString &kind, const QString &name);
};

// The parts of a canonical name ("dbo.Orders" -> dbo, Orders) and back.
QStringList FixtureNameParts(const QString &canonical);
QString FixtureStateName(const QStringList &parts);
// Case-insensitive equality of canonical names and words.
bool FixtureSameName(const QString &a, const QString &b);

// The differences of `actual` from `expected`, one line each:
// "missing table dbo.Orders", "extra index dbo.Orders/IX_Code",
// "differs column dbo.Orders/Code: expected 'dbo.Code', found 'int'".
// Objects are identified by kind and name (case-insensitive), parts by
// their object's path; the order of objects and parts does not matter.
QStringList CompareFixtureStates(const FixtureObjectState &expected, const FixtureObjectState &actual);

// What a session of a strict database keeps of its own: the states it
// changed in its open transaction, its savepoints, its temporary tables
// and SET options.
struct FixtureStrictWork {
    // Copies of the states changed in the open transaction (case-folded
    // database name; "#" for the session's temporary tables).
    std::map<QString, FixtureObjectState> changed;
    std::vector<std::pair<QString, std::map<QString, FixtureObjectState>>> savepoints;
    FixtureObjectState temp;            // temporary tables (#name) outside a transaction
    std::map<QString, QString> options; // SET options, upper case -> ON, OFF or a value
};

// Keeps the options of a batch of SET statements ("SET ANSI_NULLS ON",
// "SET A, B OFF", "SET TEXTSIZE 1000"); false, keeping nothing, when one
// of them is not a session option (a variable, IDENTITY_INSERT).
bool KeepFixtureSetOptions(FixtureStrictWork &work, const QString &text);

class FixtureModel;
struct FixtureSession;

// Splits a batch of catalog queries (SELECTs only) into its queries, each
// as written; empty for any other batch. A model without an evaluator
// splits with the one installed here: the fixture library installs its
// statement splitter when it is linked in.
using FixtureQuerySplitter = std::function<QStringList(const QString &batch)>;
void SetFixtureQuerySplitter(FixtureQuerySplitter splitter);

// Evaluates the script batches of strict databases (tools/fixture-server
// holds the one the server and the tests use). The model calls it with its
// state lock held; the evaluator reads and changes the states through
// FixtureModel::WorkingState and the transaction calls.
class FixtureEvaluator
{
public:
    virtual ~FixtureEvaluator() = default;
    // The queries of a catalog query batch (SELECTs only, none with INTO
    // or assigning a variable), each as written; empty for any other batch.
    virtual QStringList CatalogQueries(const QString &batch) const = 0;
    virtual std::vector<FixtureItem> Evaluate(FixtureModel &model, FixtureSession &session,
                                              const QString &batch) = 0;
};

// State of one client session.
struct FixtureSession {
    int id = 0;
    QString login;
    QString database;
    int tdsVersion = 0x74; // 0x70 .. 0x74
    int batches = 0;
    int tranCount = 0;
    std::shared_ptr<FixtureStrictWork> strict; // made at the first batch to a strict database
};

class FixtureModel
{
public:
    FixtureModel();

    // Reads a fixture file; raises EFixtureError with the file and line.
    static std::shared_ptr<FixtureModel> FromFile(const QString &path);
    static std::shared_ptr<FixtureModel> FromText(const QString &text,
                                                  const QString &origin = QStringLiteral("<text>"));
    void Load(const QString &text, const QString &origin);
    // Where the model was read from (file path or origin given to Load).
    QString Origin() const { return m_origin; }
    // Every result set of the file's rules, in file order.
    std::vector<std::shared_ptr<const FixtureResultSet>> ResultSets() const;

    // Server facts.
    int MajorVersion() const { return m_major; }
    QString ProductVersion() const;
    QString VersionText() const;
    QString ServerName() const { return m_machine; }
    const std::vector<FixtureLogin> &Logins() const { return m_logins; }
    QStringList Databases() const;
    bool HasDatabase(const QString &name) const;

    // Checks a login; on success fills the session (id, login, database).
    // Returns an error item (18456 or 4060) when refused.
    std::optional<FixtureItem> Login(FixtureSession &session, const QString &login, const QString &password,
                                     const QString &database);

    // Answers a batch of a session: journal entry, faults, rules,
    // built-in statements, or an error quoting the batch.
    std::vector<FixtureItem> Answer(FixtureSession &session, const QString &batch);
    // Transaction requests outside batches; on a strict database a commit
    // publishes the session's changes and a rollback discards them.
    void Transaction(FixtureSession &session, const QString &kind);
    // The session ends (closed or dropped): its open work is discarded.
    void EndSession(FixtureSession &session);

    // Strict databases: those with a state block.
    bool IsStrict(const QString &database) const;
    // The committed state of a database (empty when it declares none).
    FixtureObjectState ObjectState(const QString &database) const;
    // Every strict database back to the state its file declares.
    void ResetObjectStates();
    void SetEvaluator(std::shared_ptr<FixtureEvaluator> evaluator);
    bool HasEvaluator() const;
    // For evaluators, with the state lock held (StateLock): the state a
    // session sees of a database ("#": its temporary tables), its own copy
    // inside a transaction. Assigning to it outside a transaction commits.
    FixtureObjectState &WorkingState(FixtureSession &session, const QString &database);
    void SaveTransaction(FixtureSession &session, const QString &name);
    // Rolls back to the newest savepoint of that name; false when none.
    bool RollbackTo(FixtureSession &session, const QString &name);
    std::unique_lock<std::recursive_mutex> StateLock() const;
    void Note(const FixtureSession &session, const QString &kind, const QString &text);
    int NextSessionId();

    // Rules added by code (tests, benchmarks), ahead of the file's rules.
    void AddRule(const QString &database, const QString &pattern, std::vector<FixtureItem> items);
    void InjectFault(FixtureFault fault);
    void ClearFaults();

    // The journal: every batch and transaction request, in order.
    std::vector<FixtureJournalEntry> Journal() const;
    // Batches only, optionally of one database (case-insensitive).
    QStringList Batches(const QString &database = QString()) const;
    void ClearJournal();
    // Writes each new entry to this file as well (one line per entry).
    void SetJournalFile(const QString &path);

private:
    std::vector<FixtureItem> AnswerStrict(FixtureSession &session, const QString &text,
                                          std::vector<FixtureItem> out);
    bool AnswerByRules(const FixtureSession &session, const QString &text, std::vector<FixtureItem> &out);
    // The queries of a batch of several catalog queries (the evaluator's
    // split, else the installed splitter's); empty or one for other batches.
    QStringList SplitCatalogQueries(const QString &text) const;
    void AnswerQueries(FixtureSession &session, const QString &text, const QStringList &queries,
                       std::vector<FixtureItem> &out);
    std::vector<FixtureItem> BuiltIn(FixtureSession &session, const QString &batch, bool *handled);
    std::optional<QString> BuiltInValue(const FixtureSession &session, const QString &expression,
                                        FixtureType *type) const;
    void Record(const FixtureSession &session, const QString &kind, const QString &text);

    QString m_origin;
    int m_major = 10;
    std::map<QString, QString> m_facts;      // xp_msver rows
    std::map<QString, QString> m_properties; // SERVERPROPERTY values (case-folded keys)
    QString m_versionText;
    QString m_machine = QStringLiteral("FIXTURE");
    std::vector<FixtureLogin> m_logins;
    // Database names as written, and their rules (case-folded key);
    // key "*" holds the rules shared by every database.
    std::vector<QString> m_databaseNames;
    std::map<QString, std::vector<FixtureRule>> m_rules;
    // Committed states of the strict databases (case-folded key).
    std::map<QString, FixtureObjectState> m_states;
    std::map<QString, FixtureObjectState> m_declaredStates; // as the file declares them
    std::shared_ptr<FixtureEvaluator> m_evaluator;
    mutable std::recursive_mutex m_stateMutex;

    mutable std::mutex m_mutex; // journal, faults, added rules, session ids
    std::map<QString, std::vector<FixtureRule>> m_addedRules;
    std::vector<FixtureFault> m_faults;
    std::vector<FixtureJournalEntry> m_journal;
    QString m_journalFile;
    int m_nextSession = 1;
};

// A connection that answers from a fixture model in memory, behind the
// same interface as the ODBC connection.
class FixtureConnection : public DbConnection
{
public:
    explicit FixtureConnection(std::shared_ptr<FixtureModel> model, DbConnectionSettings settings = {});

    FixtureModel &Model() { return *m_model; }
    const DbConnectionSettings &Settings() const override { return m_settings; }
    void SetSettings(const DbConnectionSettings &settings) override { m_settings = settings; }

    void Open() override;
    void Close() override;
    bool IsOpen() const override { return m_open; }
    DbBatchResult Execute(const QString &sql) override;
    void Cancel() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return m_inTransaction; }
    int CommandTimeout() const override { return m_commandTimeout; }
    void SetCommandTimeout(int seconds) override { m_commandTimeout = seconds; }
    bool IsSqlServer() const override { return true; }
    QString CurrentDatabase() const override { return m_session.database; }

    // SQLSTATE a SQL Server driver reports for a server error number.
    static QString SqlStateFor(int number, int severity);

private:
    std::shared_ptr<FixtureModel> m_model;
    DbConnectionSettings m_settings;
    FixtureSession m_session;
    bool m_open = false;
    bool m_inTransaction = false;
    int m_commandTimeout = 30;
    std::mutex m_cancelMutex;
    std::condition_variable m_cancelCv;
    bool m_cancelled = false;
};

// Converts a fixture result set into a result set as a connection of the
// given TDS version (0x70 .. 0x74) gives it.
DbResultSet ToResultSet(const FixtureResultSet &set, int tdsVersion = 0x74);
// "7.0" .. "7.4" as a TDS version number 0x70 .. 0x74 (0x74 when empty or unknown).
int FixtureTdsVersion(const QString &text);

// The code page of the fixture server's 8-bit text (varchar, char, text),
// the one its collation announces: Windows-1252. Characters the code page
// lacks become "?", as a server stores them in such a column.
QByteArray ToFixtureCodePage(const QString &text);
QString FromFixtureCodePage(const QByteArray &bytes);

} // namespace kv
