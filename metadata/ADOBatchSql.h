#pragma once

// Runs a T-SQL script of several batches, separated by GO lines, over a
// database connection one batch at a time, with events around the whole run
// and around each batch, and sums the rows the batches changed.

#include "platform/DataAccess.h"

#include <QString>
#include <QStringList>
#include <functional>

class TZADOBatchSql;

using TNotifyEvent = std::function<void(TZADOBatchSql &sender)>;
// Called before a batch runs with its text trimmed at both ends; setting
// Skip leaves the batch out, Res is what the batch adds to the total.
using TOnBeforeStatementExec =
    std::function<void(TZADOBatchSql &sender, const QString &sql, bool &skip, int &res)>;
// Called after a non-empty batch with its row count.
using TOnAfterStatementExec = std::function<void(TZADOBatchSql &sender, const QString &sql, int &res)>;
// Called when a batch fails with a database error; clearing Stop goes on
// with the next batch.
using TOnStatementError = std::function<void(TZADOBatchSql &sender, const Exception &e, bool &stop)>;

class TZADOBatchSql
{
public:
    TZADOBatchSql() = default;
    TZADOBatchSql(const TZADOBatchSql &) = delete;
    TZADOBatchSql &operator=(const TZADOBatchSql &) = delete;

    // The connection the batches run on; not owned.
    kv::DbConnection *Connection() const { return m_connection; }
    void SetConnection(kv::DbConnection *connection) { m_connection = connection; }

    // The script, one line per entry; the setter copies the list, and the
    // text becomes the lines, each ending with CR LF.
    const QStringList &Sql() const { return m_sql; }
    void SetSql(const QStringList &sql);
    // Replaces the script by a text, which runs byte for byte as given.
    void SetSqlText(const QString &text);
    // The text that runs.
    QString SqlText() const;

    // The name put ahead of the component's own errors ("Name: message").
    QString Name;

    // Sum of the rows changed by the batches of the last run (of the
    // batches run before the failure when a run failed).
    int RowsAffected() const { return m_rowsAffected; }
    // The batch being run; empty outside a run.
    QString CurrentSql() const { return m_currentSql; }

    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TOnBeforeStatementExec OnBeforeStatementExec;
    TOnAfterStatementExec OnAfterStatementExec;
    TOnStatementError OnStatementError;

    // Runs the whole script; raises on failure.
    void ExecuteBatch();
    // 3 for a SQL Server connection, 7 otherwise (or without a connection).
    int GetDialect() const;

    // Removes the comment headers the script generator writes above each
    // object (a "-- Definition for" line and the "--" lines after it) from
    // the start of a batch; other comments stay.
    static QString StripDefinitionComments(const QString &text);

private:
    int Run();
    QString Prefixed(const QString &message) const;

    kv::DbConnection *m_connection = nullptr;
    QStringList m_sql;
    QString m_text;
    int m_rowsAffected = 0;
    QString m_currentSql;
};
