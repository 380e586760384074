#pragma once

// A connection over unixODBC's wide-character interface; FreeTDS's driver
// by default, any registered SQL Server driver through the same code.

#include "platform/DataAccess.h"

#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kv
{

class OdbcConnection : public DbConnection
{
public:
    explicit OdbcConnection(DbConnectionSettings settings = DbConnectionSettings());
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;

    const DbConnectionSettings &Settings() const override { return m_settings; }
    void SetSettings(const DbConnectionSettings &settings) override { m_settings = settings; }

    void Open() override;
    void Close() override;
    bool IsOpen() const override;
    DbBatchResult Execute(const QString &sql) override;
    void Cancel() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    bool InTransaction() const override { return m_inTransaction; }
    int CommandTimeout() const override { return m_commandTimeout; }
    void SetCommandTimeout(int seconds) override { m_commandTimeout = seconds; }
    bool IsSqlServer() const override;
    QString CurrentDatabase() const override;

    // The DBMS name and version the driver reports (empty while closed).
    QString DbmsName() const { return m_dbmsName; }
    QString DbmsVersion() const { return m_dbmsVersion; }

private:
    void EndTransaction(bool commit);
    void MarkLostIf(const EDbError &e);
    bool IsDead() const;

    DbConnectionSettings m_settings;
    void *m_dbc = nullptr; // SQLHDBC
    bool m_connected = false;
    bool m_inTransaction = false;
    int m_commandTimeout = 30;
    QString m_dbmsName;
    QString m_dbmsVersion;
    // The driver reads an unbound column with SQLGetData also when a later
    // column is bound (SQL_GD_ANY_COLUMN).
    bool m_getDataAnyColumn = false;

    // Where the running batch is: in SQLExecDirect, which writes it to the
    // wire and waits for its first answer, or being read.
    enum class TBatchPhase { None, Sending, Reading };

    mutable std::mutex m_stmtMutex; // guards m_stmt, m_phase and m_batchNumber for Cancel
    std::condition_variable m_phaseChanged;
    void *m_stmt = nullptr; // SQLHSTMT of the running batch
    TBatchPhase m_phase = TBatchPhase::None;
    quint64 m_batchNumber = 0;
    std::chrono::steady_clock::time_point m_sendStarted;
    std::atomic<bool> m_cancelled{false};
};

// The names of the ODBC drivers registered with the driver manager; empty
// when it cannot be asked.
QStringList RegisteredOdbcDrivers();

} // namespace kv
