#pragma once

// The data-access layer: what the model sees of a database connection.
// A connection runs one batch at a time and hands back everything the
// batch produced (result sets, row counts, informational messages), each
// result set read fully into memory, so a caller may run further queries
// while it walks the rows of an earlier one.

#include "platform/Exception.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv
{

// SQL type codes of result columns, as ODBC reports them.
namespace DbSqlType
{
enum : int {
    Unknown = 0,
    Char = 1,
    Numeric = 2,
    Decimal = 3,
    Integer = 4,
    SmallInt = 5,
    Float = 6,
    Real = 7,
    Double = 8,
    DateTime = 93, // SQL_TYPE_TIMESTAMP
    Date = 91,
    Time = 92,
    VarChar = 12,
    LongVarChar = -1,
    Binary = -2,
    VarBinary = -3,
    LongVarBinary = -4,
    BigInt = -5,
    TinyInt = -6,
    Bit = -7,
    WChar = -8,
    WVarChar = -9,
    WLongVarChar = -10,
    Guid = -11,
    Variant = -150, // sql_variant
    Xml = -152,
    Time2 = -154,          // time(n), SQL Server's own code
    DateTimeOffset = -155, // datetimeoffset(n), SQL Server's own code
};
// True for the character types (8-bit and wide, fixed, variable and long).
bool IsText(int sqlType);
// True for the wide character types.
bool IsWideText(int sqlType);
} // namespace DbSqlType

struct DbColumn {
    QString name;
    int sqlType = DbSqlType::Unknown;
    qint64 size = 0; // characters or bytes as the driver reports it
    int decimalDigits = 0;
    bool nullable = true;
};

KV_DECLARE_EXCEPTION(EDbConversionError, Exception)

// One result set, read completely. Values are kept per column in typed
// storage; the getters convert between kinds the way a caller expects
// (any value reads as text, numeric text reads as a number).
class DbResultSet
{
public:
    // How a column keeps its values.
    enum class Storage : quint8 { Int, Float, Text, Binary, DateTime };

    DbResultSet();
    DbResultSet(DbResultSet &&) noexcept;
    DbResultSet &operator=(DbResultSet &&) noexcept;
    DbResultSet(const DbResultSet &);
    DbResultSet &operator=(const DbResultSet &);
    ~DbResultSet();

    int ColumnCount() const { return int(m_columns.size()); }
    const DbColumn &Column(int column) const;
    // Case-insensitive lookup; -1 when absent.
    int ColumnIndex(const QString &name) const;
    // As ColumnIndex, but raises EDbError-like EDbConversionError naming the column.
    int RequireColumn(const QString &name) const;
    qsizetype RowCount() const { return m_rowCount; }
    Storage ColumnStorage(int column) const;

    bool IsNull(qsizetype row, int column) const;
    QString AsString(qsizetype row, int column) const;
    // AsString without trailing blanks and control characters.
    QString AsTrimmedString(qsizetype row, int column) const;
    qint64 AsInt64(qsizetype row, int column) const;
    int AsInteger(qsizetype row, int column) const;
    bool AsBool(qsizetype row, int column) const;
    double AsFloat(qsizetype row, int column) const;
    // Exact decimal text ("12.50"); numbers of other kinds in their text form.
    QString AsDecimal(qsizetype row, int column) const;
    // Date and time as the server gave it, without a time zone (kept as UTC).
    QDateTime AsDateTime(qsizetype row, int column) const;
    QByteArray AsBytes(qsizetype row, int column) const;
    QVariant Value(qsizetype row, int column) const;

    // Building (the connections fill result sets through these).
    int AddColumn(const DbColumn &column, Storage storage);
    static Storage StorageFor(int sqlType);
    void Reserve(qsizetype rows);
    // Appends one row; every column starts as NULL until set.
    qsizetype AppendRow();
    // Appends one row of values given as text (nullopt for NULL, columns
    // past `count` NULL), each set as SetFromText sets it; on a bad value
    // the row stays with the columns not reached NULL and
    // EDbConversionError is raised.
    qsizetype AppendTextRow(const std::optional<QString> *values, qsizetype count);
    void SetInt(int column, qint64 value);
    void SetFloat(int column, double value);
    void SetText(int column, const QString &value);
    void SetText(int column, const char16_t *data, qsizetype length);
    void SetBytes(int column, const QByteArray &value);
    void SetBytes(int column, const char *data, qsizetype length);
    // 100-nanosecond ticks since the start of Julian day 0.
    void SetDateTimeTicks(int column, qint64 ticks);
    void SetDateTime(int column, const QDateTime &value);
    // Sets a value given as text, converted to the column's storage
    // (used by fixtures); raises EDbConversionError on a bad value.
    void SetFromText(int column, const QString &text);

    static qint64 TicksFromParts(int year, int month, int day, int hour, int minute, int second,
                                 qint64 nanoseconds);

private:
    struct ColumnData;
    const ColumnData &Data(qsizetype row, int column) const;
    std::vector<DbColumn> m_columns;
    std::vector<std::unique_ptr<ColumnData>> m_data;
    qsizetype m_rowCount = 0;
    // Case-folded column names to indexes, and names as asked to answers.
    mutable QHash<QString, int> m_index;
    mutable QHash<QString, int> m_askedIndex;
};

class DbRow;

// A diagnostic record: an error or an informational message.
struct DbDiagnostic {
    QString sqlState;
    int nativeError = 0;
    int severity = 0; // the server's class; 0 when the driver does not tell
    int state = 0;
    int line = 0;
    QString text; // the server's text, without the driver's prefixes
    QString server;
    QString procedure;
    bool IsInfo() const
    {
        return sqlState.startsWith(QLatin1String("01")) || (severity > 0 && severity <= 10);
    }
};

// Every failure of the layer: a login refused, a statement that failed, a
// lost connection. The message is the server's text (for several errors,
// their texts joined by line breaks); it never holds a password.
class EDbError : public Exception
{
public:
    explicit EDbError(QString message);
    EDbError(std::vector<DbDiagnostic> diagnostics, QString fallbackMessage = QString());

    const std::vector<DbDiagnostic> &Diagnostics() const { return m_diagnostics; }
    // Passes the message and every record's text through `edit` (a caller
    // that masks secrets the server quoted back).
    template <typename Edit> void EditTexts(Edit edit)
    {
        SetMessage(edit(Message()));
        for (DbDiagnostic &d : m_diagnostics)
            d.text = edit(d.text);
    }
    // The first error record (a default record when there is none).
    const DbDiagnostic &First() const;
    QString SqlState() const { return First().sqlState; }
    int NativeError() const { return First().nativeError; }
    int Severity() const { return First().severity; }
    int State() const { return First().state; }
    int Line() const { return First().line; }

    // Communication link failures (SQLSTATE 08S01, 08003, 08007).
    bool IsConnectionLost() const;
    // The login was refused (SQLSTATE 28000 or server error 18456).
    bool IsLoginFailed() const;
    bool IsCancelled() const; // HY008
    bool IsTimeout() const;   // HYT00, HYT01

private:
    std::vector<DbDiagnostic> m_diagnostics;
};

// What one batch produced, in the order of arrival per kind.
struct DbBatchResult {
    std::vector<DbResultSet> resultSets;
    // Counts of the statements that reported one (result sets included).
    std::vector<qint64> rowCounts;
    std::vector<DbDiagnostic> messages; // informational messages and warnings
    // Sum of the counts of statements that changed rows (not of result
    // sets); -1 when no statement reported a count.
    qint64 rowsAffected = -1;
};

// A read-only view of one row of a result set.
class DbRow
{
public:
    DbRow(const DbResultSet &set, qsizetype row) : m_set(&set), m_row(row) {}
    const DbResultSet &Set() const { return *m_set; }
    qsizetype Index() const { return m_row; }
    int ColumnCount() const { return m_set->ColumnCount(); }

    bool IsNull(int column) const { return m_set->IsNull(m_row, column); }
    QString AsString(int column) const { return m_set->AsString(m_row, column); }
    QString AsTrimmedString(int column) const { return m_set->AsTrimmedString(m_row, column); }
    qint64 AsInt64(int column) const { return m_set->AsInt64(m_row, column); }
    int AsInteger(int column) const { return m_set->AsInteger(m_row, column); }
    bool AsBool(int column) const { return m_set->AsBool(m_row, column); }
    double AsFloat(int column) const { return m_set->AsFloat(m_row, column); }
    QString AsDecimal(int column) const { return m_set->AsDecimal(m_row, column); }
    QDateTime AsDateTime(int column) const { return m_set->AsDateTime(m_row, column); }
    QByteArray AsBytes(int column) const { return m_set->AsBytes(m_row, column); }
    QVariant Value(int column) const { return m_set->Value(m_row, column); }

    // By column name (case-insensitive); an unknown name raises EDbConversionError.
    bool IsNull(const QString &name) const { return IsNull(m_set->RequireColumn(name)); }
    QString AsString(const QString &name) const { return AsString(m_set->RequireColumn(name)); }
    QString AsTrimmedString(const QString &name) const { return AsTrimmedString(m_set->RequireColumn(name)); }
    qint64 AsInt64(const QString &name) const { return AsInt64(m_set->RequireColumn(name)); }
    int AsInteger(const QString &name) const { return AsInteger(m_set->RequireColumn(name)); }
    bool AsBool(const QString &name) const { return AsBool(m_set->RequireColumn(name)); }
    double AsFloat(const QString &name) const { return AsFloat(m_set->RequireColumn(name)); }
    QString AsDecimal(const QString &name) const { return AsDecimal(m_set->RequireColumn(name)); }
    QDateTime AsDateTime(const QString &name) const { return AsDateTime(m_set->RequireColumn(name)); }
    QByteArray AsBytes(const QString &name) const { return AsBytes(m_set->RequireColumn(name)); }
    QVariant Value(const QString &name) const { return Value(m_set->RequireColumn(name)); }

private:
    const DbResultSet *m_set;
    qsizetype m_row;
};

// Connection settings. Rendered into an ODBC connection string in which
// every value is brace-quoted, so no value can add or change another key.
struct DbConnectionSettings {
    QString driver = QStringLiteral("FreeTDS"); // a registered ODBC driver
    QString host;
    int port = 0;     // 0: the driver's default (or the instance's)
    QString instance; // a named instance; used when no port is given
    QString login;    // empty with integrated security
    QString password;
    QString database;
    QString tdsVersion = QStringLiteral("7.4"); // "7.0" .. "7.4"; empty: the driver's choice
    bool integratedSecurity = false;
    int connectTimeoutSec = 15;
    int commandTimeoutSec = 30;
    QString applicationName = QStringLiteral("MS SQL Database Kelvane");
    // Further driver keys, rendered after the others (quoted the same way).
    std::vector<std::pair<QString, QString>> extra;

    // The connection string with the password. The database is not part
    // of it: connections pass it as the current-catalog attribute, which no
    // parser of connection strings reads.
    QString ToConnectionString() const;
    // The connection string with the password masked and the database
    // added, for logs and messages.
    QString ToDisplayString() const;
    // Quotes one value: plain values as they are, others as {value} with
    // every "}" doubled.
    static QString QuoteValue(const QString &value);
    bool IsFreeTds() const;
    // What the driver cannot take (FreeTDS: a "}" in a connection-string
    // value); empty when everything can be passed.
    QString UnsupportedValue() const;
};

using DbRowCallback = std::function<void(const DbRow &row)>;

// A connection to one server. Used by one thread at a time; Cancel may be
// called from any thread.
class DbConnection
{
public:
    virtual ~DbConnection();

    // The settings the connection opens with; new settings take effect at
    // the next Open.
    virtual const DbConnectionSettings &Settings() const = 0;
    virtual void SetSettings(const DbConnectionSettings &settings) = 0;

    virtual void Open() = 0;
    // Rolls back an open transaction first; never raises.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Runs one batch and returns everything it produced. Raises EDbError
    // on the first error of any statement, after the whole batch has been
    // read (the error carries every diagnostic of the batch).
    virtual DbBatchResult Execute(const QString &sql) = 0;

    // Cancels the batch that runs now (from another thread); that batch
    // fails with SQLSTATE HY008. It may wait a moment, until the batch has
    // been handed to the server.
    virtual void Cancel() = 0;

    // Manual-commit transactions.
    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;

    // Command timeout in seconds (0: none).
    virtual int CommandTimeout() const = 0;
    virtual void SetCommandTimeout(int seconds) = 0;

    // True when the server is a Microsoft SQL Server.
    virtual bool IsSqlServer() const = 0;
    // The database the connection uses now (after USE).
    virtual QString CurrentDatabase() const = 0;

    // Helpers built on Execute.
    // Rows affected by the batch (0 when no statement reported a count).
    qint64 ExecuteNoRecords(const QString &sql);
    // Calls the callback for each row of the first result set and returns
    // the number of rows.
    qsizetype ForEachRow(const QString &sql, const DbRowCallback &callback);
    // The first result set (empty when the batch gave none).
    DbResultSet Query(const QString &sql);
};

// Creates the connection for a settings record: an ODBC connection unless
// a factory is installed (tests install one that answers from fixtures).
using DbConnectionFactory = std::function<std::unique_ptr<DbConnection>(const DbConnectionSettings &)>;
std::unique_ptr<DbConnection> CreateDbConnection(const DbConnectionSettings &settings);
// Installs a factory (an empty one restores the default) and returns the
// previous one.
DbConnectionFactory SetDbConnectionFactory(DbConnectionFactory factory);

} // namespace kv
