#include "metadata/ADOBatchSql.h"

#include "metadata/GoSplitter.h"
#include "metadata/MetaUtils.h"

namespace
{

// How far into a batch the comment headers are looked for.
constexpr qsizetype kHeaderScanLimit = 500;

// The line starting at `pos`, without its line feed and a carriage return
// before it, trimmed; `next` receives the start of the following line. The
// text after the last line feed is a line too (a statement on the last line
// of a batch must not count as blank).
QString lineAt(const QString &text, qsizetype pos, qsizetype &next)
{
    qsizetype lf = text.indexOf(QLatin1Char('\n'), pos);
    if (lf < 0)
        lf = text.size();
    next = qMin(lf + 1, text.size());
    qsizetype end = lf;
    if (end > pos && text.at(end - 1) == QLatin1Char('\r'))
        --end;
    return text.mid(pos, end - pos).trimmed();
}

// Batches are cut where their statements were: blanks and control
// characters at the end go.
QString trimRight(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).unicode() <= 32)
        --n;
    return text.left(n);
}

} // namespace

void TZADOBatchSql::SetSqlText(const QString &text)
{
    // The text goes to the server as it is: a line break inside a literal
    // or a bracketed name is part of a value.
    m_text = text;
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (t.endsWith(QLatin1Char('\n')))
        t.chop(1);
    m_sql = t.isEmpty() ? QStringList() : t.split(QLatin1Char('\n'));
}

void TZADOBatchSql::SetSql(const QStringList &sql)
{
    m_sql = sql;
    m_text.clear();
    for (const QString &line : m_sql) {
        m_text += line;
        m_text += QLatin1String("\r\n");
    }
}

QString TZADOBatchSql::SqlText() const
{
    return m_text;
}

QString TZADOBatchSql::Prefixed(const QString &message) const
{
    return Name.isEmpty() ? message : Name + QLatin1String(": ") + message;
}

int TZADOBatchSql::GetDialect() const
{
    if (!m_connection)
        return 7;
    return m_connection->IsSqlServer() ? 3 : 7;
}

QString TZADOBatchSql::StripDefinitionComments(const QString &text)
{
    qsizetype pos = 0;
    while (pos < text.size() && pos <= kHeaderScanLimit) {
        qsizetype next = 0;
        const QString line = lineAt(text, pos, next);
        if (line.startsWith(QLatin1String("-- Definition for"))) {
            // Skip the empty and "--" lines of the header.
            qsizetype stop = next;
            QString stopLine;
            while (stop < text.size()) {
                qsizetype after = 0;
                stopLine = lineAt(text, stop, after);
                if (!stopLine.isEmpty() && stopLine != QLatin1String("--"))
                    break;
                stop = after;
            }
            const QString rest = text.mid(stop);
            if (stop < text.size() && stopLine.startsWith(QLatin1String("--")))
                return StripDefinitionComments(rest);
            return rest;
        }
        if (!line.isEmpty() && !line.startsWith(QLatin1String("--")))
            break;
        pos = next;
    }
    return text;
}

void TZADOBatchSql::ExecuteBatch()
{
    if (!m_connection)
        throw kv::EDbError(Prefixed(QStringLiteral("Connection component not defined.")));
    if (OnBeforeExecute)
        OnBeforeExecute(*this);
    if (!m_connection->IsOpen())
        m_connection->Open();
    m_rowsAffected = 0;
    m_rowsAffected = Run();
    if (OnAfterExecute)
        OnAfterExecute(*this);
}

int TZADOBatchSql::Run()
{
    if (GetDialect() == 7)
        throw kv::EDbError(Prefixed(QStringLiteral("Unknown OLE DB Provider name.")));

    const QString script = SqlText();
    int total = 0;
    struct Finally {
        TZADOBatchSql &self;
        int &total;
        ~Finally()
        {
            self.m_currentSql.clear();
            self.m_rowsAffected = total;
        }
    } finally{*this, total};

    for (const TGoBatch &b : TGoSplitter::Split(script)) {
        // The splitter leaves the GO lines out of the batch texts and drops
        // batches of blanks and comments only.
        QString batch = trimRight(b.Text(script).toString());
        batch = StripDefinitionComments(batch);
        batch = DeleteLeadingBlankLines(batch);
        batch = TrimTrailingWhitespaceW(batch);
        const QString trimmed = TrimText(batch);
        try {
            bool skip = false;
            // Each batch starts from nothing: a skipped batch adds only what
            // the handler put into Res.
            int res = 0;
            m_currentSql = batch;
            if (OnBeforeStatementExec)
                OnBeforeStatementExec(*this, trimmed, skip, res);
            if (!skip && !trimmed.isEmpty()) {
                const qint64 affected = m_connection->ExecuteNoRecords(batch);
                res = int(qBound(qint64(INT_MIN), affected, qint64(INT_MAX)));
            }
            total += res;
            if (OnAfterStatementExec && !trimmed.isEmpty())
                OnAfterStatementExec(*this, trimmed, res);
        } catch (const Exception &e) {
            const bool handled = dynamic_cast<const kv::EDbError *>(&e) != nullptr ||
                                 e.Message() == QLatin1String("BLOB file error.");
            if (!handled || !OnStatementError)
                throw;
            bool stop = true;
            OnStatementError(*this, e, stop);
            if (stop)
                throw;
        }
    }
    return total;
}
