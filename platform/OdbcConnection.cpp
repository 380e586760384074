#include "platform/OdbcConnection.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the layer expects 16-bit SQLWCHAR");

namespace kv
{

namespace
{

// How long a batch is given to reach the wire before a cancel from another
// thread goes to the driver (see OdbcConnection::Cancel). Writing a batch
// of catalog queries takes well under a millisecond.
constexpr std::chrono::milliseconds kSendGrace{200};

// Driver-specific diagnostic fields of SQL Server drivers.
constexpr SQLSMALLINT kDiagSsMsgState = -1150;
constexpr SQLSMALLINT kDiagSsSeverity = -1151;
constexpr SQLSMALLINT kDiagSsSrvName = -1152;
constexpr SQLSMALLINT kDiagSsProcName = -1153;
constexpr SQLSMALLINT kDiagSsLine = -1154;

const SQLWCHAR *wide(const QString &s)
{
    return reinterpret_cast<const SQLWCHAR *>(s.utf16());
}

QString fromWide(const SQLWCHAR *s, qsizetype len)
{
    return QString(reinterpret_cast<const QChar *>(s), len);
}

QString fromWideNts(const SQLWCHAR *s)
{
    qsizetype n = 0;
    while (s[n])
        ++n;
    return fromWide(s, n);
}

// The calls that read a batch, through the driver manager or straight into
// the driver. After a failing first statement the driver manager answers
// SQLMoreResults with "no data" without asking the driver (the statement
// is in the state a failed SQLExecDirect leaves), so what follows the
// error in the batch is read through the driver's own entry points, with
// the driver's statement handle.
struct OdbcCalls {
    SQLRETURN (*MoreResults)(SQLHSTMT);
    SQLRETURN (*NumResultCols)(SQLHSTMT, SQLSMALLINT *);
    SQLRETURN (*DescribeColW)(SQLHSTMT, SQLUSMALLINT, SQLWCHAR *, SQLSMALLINT, SQLSMALLINT *, SQLSMALLINT *,
                              SQLULEN *, SQLSMALLINT *, SQLSMALLINT *);
    SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
    SQLRETURN (*Fetch)(SQLHSTMT);
    SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN *);
    SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT);
    SQLRETURN (*RowCount)(SQLHSTMT, SQLLEN *);
    SQLRETURN (*SetStmtAttr)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
    SQLRETURN (*GetDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR *, SQLINTEGER *, SQLWCHAR *, SQLSMALLINT,
                             SQLSMALLINT *);
    SQLRETURN (*GetDiagFieldW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                               SQLSMALLINT *);
    // What FreeTDS's driver is known to do (its own tests and ours hold
    // it): integers and national text read as bytes are the little-endian
    // integers and UTF-16 units the server sent, and SQLGetData on a bound
    // column goes on after what the fetch wrote into the column's buffer,
    // so that a long value can be bound to a buffer for its start and only
    // a longer one costs more calls.
    bool readsWireBytes = false;
};

const OdbcCalls kManagerCalls = {&::SQLMoreResults, &::SQLNumResultCols, &::SQLDescribeColW, &::SQLBindCol,
                                 &::SQLFetch,       &::SQLGetData,       &::SQLFreeStmt,     &::SQLRowCount,
                                 &::SQLSetStmtAttr, &::SQLGetDiagRecW,   &::SQLGetDiagFieldW};

// The loaded library whose file name is `name` (as the driver reports it).
QByteArray loadedLibrary(const QByteArray &name)
{
    struct Search {
        QByteArray name;
        QByteArray path;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const QByteArray path(info->dlpi_name ? info->dlpi_name : "");
            const qsizetype slash = path.lastIndexOf('/');
            if (!path.isEmpty() && path.mid(slash + 1) == s->name) {
                s->path = path;
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

// The driver's own calls, or null when the driver's library or one of its
// entry points cannot be found. Resolved once per library; the library
// stays loaded.
const OdbcCalls *driverCalls(SQLHDBC dbc)
{
    SQLCHAR name[512] = {};
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DRIVER_NAME, name, sizeof(name), &len)) || !name[0])
        return nullptr;
    const QByteArray file(reinterpret_cast<const char *>(name));
    static std::mutex mutex;
    static std::map<QByteArray, std::unique_ptr<OdbcCalls>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(file);
    if (it != cache.end())
        return it->second.get();
    std::unique_ptr<OdbcCalls> calls;
    const QByteArray path = loadedLibrary(file);
    void *lib = path.isEmpty() ? nullptr : dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    if (lib) {
        calls = std::make_unique<OdbcCalls>();
        bool all = true;
        auto get = [&](auto &fn, const char *symbol) {
            void *p = dlsym(lib, symbol);
            all = all && p;
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(p);
        };
        get(calls->MoreResults, "SQLMoreResults");
        get(calls->NumResultCols, "SQLNumResultCols");
        get(calls->DescribeColW, "SQLDescribeColW");
        get(calls->BindCol, "SQLBindCol");
        get(calls->Fetch, "SQLFetch");
        get(calls->GetData, "SQLGetData");
        get(calls->FreeStmt, "SQLFreeStmt");
        get(calls->RowCount, "SQLRowCount");
        get(calls->SetStmtAttr, "SQLSetStmtAttr");
        get(calls->GetDiagRecW, "SQLGetDiagRecW");
        get(calls->GetDiagFieldW, "SQLGetDiagFieldW");
        calls->readsWireBytes = Q_BYTE_ORDER == Q_LITTLE_ENDIAN && file.startsWith("libtdsodbc");
        if (!all)
            calls.reset();
    }
    const OdbcCalls *out = calls.get();
    cache[file] = std::move(calls);
    return out;
}

// "[FreeTDS][SQL Server]Invalid object name 'x'." gives the server's text.
QString stripPrefixes(QString text)
{
    while (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            break;
        text.remove(0, close + 1);
    }
    return text;
}

SQLHENV environment()
{
    static SQLHENV env = [] {
        SQLHENV h = SQL_NULL_HENV;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h)))
            return SQLHENV(SQL_NULL_HENV);
        SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        return h;
    }();
    if (env == SQL_NULL_HENV)
        throw EDbError(QStringLiteral("The ODBC driver manager could not be initialised."));
    return env;
}

std::vector<DbDiagnostic> readDiagnostics(SQLSMALLINT type, SQLHANDLE handle,
                                         const OdbcCalls &api = kManagerCalls)
{
    std::vector<DbDiagnostic> out;
    if (!handle)
        return out;
    for (SQLSMALLINT i = 1; i < 1000; ++i) {
        SQLWCHAR state[8] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> msg(1024);
        SQLSMALLINT len = 0;
        SQLRETURN rc =
            api.GetDiagRecW(type, handle, i, state, &native, msg.data(), SQLSMALLINT(msg.size()), &len);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        if (len >= SQLSMALLINT(msg.size())) {
            msg.resize(size_t(len) + 1);
            api.GetDiagRecW(type, handle, i, state, &native, msg.data(), SQLSMALLINT(msg.size()), &len);
        }
        DbDiagnostic d;
        d.sqlState = fromWideNts(state);
        d.nativeError = int(native);
        d.text = stripPrefixes(fromWide(msg.data(), qMin<qsizetype>(len, qsizetype(msg.size()) - 1)));
        // SQL Server's own fields; the driver manager passes them on only
        // for drivers that keep them (FreeTDS's answer stays 0 and empty).
        SQLINTEGER v = 0;
        if (SQL_SUCCEEDED(api.GetDiagFieldW(type, handle, i, kDiagSsSeverity, &v, SQL_IS_INTEGER, nullptr)))
            d.severity = int(v);
        v = 0;
        if (SQL_SUCCEEDED(api.GetDiagFieldW(type, handle, i, kDiagSsMsgState, &v, SQL_IS_INTEGER, nullptr)))
            d.state = int(v);
        v = 0;
        if (SQL_SUCCEEDED(api.GetDiagFieldW(type, handle, i, kDiagSsLine, &v, SQL_IS_INTEGER, nullptr)))
            d.line = int(v);
        SQLWCHAR name[256] = {};
        SQLSMALLINT nameLen = 0;
        if (SQL_SUCCEEDED(
                api.GetDiagFieldW(type, handle, i, kDiagSsSrvName, name, sizeof(name) - 2, &nameLen)))
            d.server = fromWideNts(name);
        std::memset(name, 0, sizeof(name));
        if (SQL_SUCCEEDED(
                api.GetDiagFieldW(type, handle, i, kDiagSsProcName, name, sizeof(name) - 2, &nameLen)))
            d.procedure = fromWideNts(name);
        out.push_back(std::move(d));
    }
    return out;
}

bool isAscii(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

bool isLostState(const QString &state)
{
    return state == QLatin1String("08S01") || state == QLatin1String("08003") ||
           state == QLatin1String("08007");
}

DbDiagnostic makeDiag(const char *state, const QString &text)
{
    DbDiagnostic d;
    d.sqlState = QString::fromLatin1(state);
    d.text = text;
    return d;
}

// Collects what a batch produces while it is read.
struct BatchReader {
    SQLHSTMT stmt;
    const OdbcCalls *api;
    // The driver's own calls and statement handle; null when unknown.
    const OdbcCalls *driver;
    SQLHSTMT driverStmt;
    const std::atomic<bool> *cancelled;
    // Whether SQLGetData may read a column before the last bound one.
    bool getDataAnyColumn;
    DbBatchResult result;
    std::vector<DbDiagnostic> all; // every diagnostic, in order
    bool hadError = false;
    bool lost = false;

    // Files the diagnostics of the last call; returns true when one was an error.
    bool Collect(SQLRETURN rc)
    {
        if (rc != SQL_SUCCESS_WITH_INFO && rc != SQL_ERROR && rc != SQL_NO_DATA)
            return false;
        bool error = false;
        for (DbDiagnostic &d : readDiagnostics(SQL_HANDLE_STMT, stmt, *api)) {
            if (isLostState(d.sqlState))
                lost = true;
            const bool isError = !d.IsInfo();
            if (isError)
                error = true;
            else
                result.messages.push_back(d);
            all.push_back(std::move(d));
        }
        if (rc == SQL_ERROR) {
            error = true;
            if (all.empty() || all.back().IsInfo())
                all.push_back(
                    makeDiag("HY000", QStringLiteral("The driver reported an error without a message.")));
        }
        hadError = hadError || error;
        return error;
    }

    void CheckCancelled()
    {
        if (cancelled->load()) {
            all.push_back(makeDiag("HY008", QStringLiteral("Operation canceled")));
            throw EDbError(all);
        }
    }

    void ReadResultSet(SQLSMALLINT columns);
    // Reads the rest of a long column bound to a buffer of `prefixLen`
    // bytes that held the start of a value of `total` bytes.
    void ReadRest(DbResultSet &set, int c, int kind, const char *prefix, SQLLEN prefixLen, SQLLEN total,
                  std::vector<char> &chunk);
    void ReadBlocks(DbResultSet &set, const std::vector<int> &kinds, const std::vector<SQLLEN> &widths,
                    const std::vector<bool> &bound);
    // Reads column c of the fetched row with SQLGetData, in chunks.
    SQLRETURN GetValue(DbResultSet &set, int c, int kind, std::vector<char> &chunk);
    template <class Append>
    SQLRETURN ReadInChunks(int c, SQLSMALLINT ctype, std::vector<char> &chunk, SQLLEN offered, SQLLEN terminator,
                           bool &isNull, Append append);
};

// How a column is fetched. Through a driver that reads the wire's bytes,
// integers (fkIntBytes, fkUnsignedIntBytes) and national text
// (fkWideBytes, fkLongWideBytes) are read as bytes: the integers and UTF-16
// code units the server sent as they are, without a conversion per value
// into a wider integer or from the wire's encoding to the wide one (the
// same values).
enum FetchKind {
    fkInt,
    fkIntBytes,
    fkUnsignedIntBytes,
    fkFloat,
    fkTimestamp,
    fkChar,
    fkWChar,
    fkWideBytes,
    fkBinary,
    fkLongWChar,
    fkLongWideBytes,
    fkLongBinary
};

bool isLongKind(int kind)
{
    return kind == fkLongWChar || kind == fkLongWideBytes || kind == fkLongBinary;
}

// The buffer of a long column bound for the start of its values (bytes,
// even: whole UTF-16 units).
constexpr SQLLEN kLongPrefixBytes = 8192;


// The integer of `n` little-endian bytes (1, 2, 4 or 8), sign-extended
// when signed; false for another length.
bool integerFromBytes(const char *p, SQLLEN n, bool isSigned, qint64 *value)
{
    switch (n) {
    case 1: {
        const quint8 u = quint8(p[0]);
        *value = isSigned ? qint64(qint8(u)) : qint64(u);
        return true;
    }
    case 2: {
        quint16 u;
        std::memcpy(&u, p, 2);
        *value = isSigned ? qint64(qint16(u)) : qint64(u);
        return true;
    }
    case 4: {
        quint32 u;
        std::memcpy(&u, p, 4);
        *value = isSigned ? qint64(qint32(u)) : qint64(u);
        return true;
    }
    case 8:
        std::memcpy(value, p, 8);
        return true;
    default:
        return false;
    }
}

FetchKind fetchKindOf(SQLSMALLINT type, SQLULEN size, bool wireBytes, SQLLEN *width)
{
    switch (type) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_BIGINT:
        *width = sizeof(qint64);
        return wireBytes ? fkIntBytes : fkInt;
    case SQL_TINYINT:
    case SQL_BIT:
        *width = sizeof(qint64);
        return wireBytes ? fkUnsignedIntBytes : fkInt;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        *width = sizeof(double);
        return fkFloat;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP:
    case SQL_DATE:
        *width = sizeof(SQL_TIMESTAMP_STRUCT);
        return fkTimestamp;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        *width = SQLLEN(qBound<SQLULEN>(SQLULEN(1), size, SQLULEN(64)) + 4);
        return fkChar;
    case SQL_GUID:
        *width = 40 * sizeof(SQLWCHAR);
        return fkWChar;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154: // time(n)
    case -155: // datetimeoffset(n)
        *width = 64 * sizeof(SQLWCHAR);
        return fkWChar;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        if (!wireBytes) {
            if (size > 0 && size <= 8000) {
                *width = SQLLEN(size + 1) * SQLLEN(sizeof(SQLWCHAR));
                return fkWChar;
            }
            return fkLongWChar;
        }
        if (size > 0 && size <= 8000) {
            *width = SQLLEN(size) * SQLLEN(sizeof(SQLWCHAR));
            return fkWideBytes;
        }
        return fkLongWideBytes;
    case SQL_WLONGVARCHAR:
        return wireBytes ? fkLongWideBytes : fkLongWChar;
    case SQL_CHAR:
    case SQL_VARCHAR:
        if (size > 0 && size <= 8000) {
            *width = SQLLEN(size + 1) * SQLLEN(sizeof(SQLWCHAR));
            return fkWChar;
        }
        return fkLongWChar;
    case SQL_BINARY:
    case SQL_VARBINARY:
        if (size > 0 && size <= 8000) {
            *width = SQLLEN(size);
            return fkBinary;
        }
        return fkLongBinary;
    case SQL_LONGVARBINARY:
        return fkLongBinary;
    default:
        return fkLongWChar;
    }
}

void storeTimestamp(DbResultSet &set, int c, const SQL_TIMESTAMP_STRUCT &ts)
{
    set.SetDateTimeTicks(c, DbResultSet::TicksFromParts(ts.year, ts.month, ts.day, ts.hour, ts.minute,
                                                        ts.second, qint64(ts.fraction)));
}

void BatchReader::ReadResultSet(SQLSMALLINT columns)
{
    // The result set is read through the driver's own entry points: the
    // driver manager adds a lock, state checks and a trace test to each
    // call, and a result costs a call per row and per long value. The
    // calls between two results (more results, row counts) still go
    // through the driver manager, whose statement state allows them after
    // a result set that was read or not.
    const OdbcCalls *const managerApi = api;
    const SQLHSTMT managerStmt = stmt;
    if (driver && driverStmt) {
        api = driver;
        stmt = driverStmt;
    }
    struct Restore {
        BatchReader &reader;
        const OdbcCalls *api;
        SQLHSTMT stmt;
        ~Restore()
        {
            reader.api = api;
            reader.stmt = stmt;
        }
    } restore{*this, managerApi, managerStmt};
    // Other drivers convert every value themselves, as the ODBC types say.
    const bool wireBytes = driver && api == driver && driver->readsWireBytes;
    DbResultSet set;
    std::vector<int> kinds;
    std::vector<SQLLEN> widths;
    bool anyLong = false;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        std::vector<SQLWCHAR> name(256);
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = SQL_NULLABLE_UNKNOWN;
        SQLULEN size = 0;
        SQLRETURN rc = api->DescribeColW(stmt, SQLUSMALLINT(c), name.data(), SQLSMALLINT(name.size()), &nameLen,
                                       &type, &size, &digits, &nullable);
        if (SQL_SUCCEEDED(rc) && nameLen >= SQLSMALLINT(name.size())) {
            name.resize(size_t(nameLen) + 1);
            rc = api->DescribeColW(stmt, SQLUSMALLINT(c), name.data(), SQLSMALLINT(name.size()), &nameLen,
                                 &type, &size, &digits, &nullable);
        }
        if (!SQL_SUCCEEDED(rc)) {
            Collect(rc);
            throw EDbError(all, QStringLiteral("Could not describe result column %1.").arg(c));
        }
        DbColumn col;
        col.name = fromWide(name.data(), nameLen);
        col.sqlType = type;
        col.size = qint64(size);
        col.decimalDigits = digits;
        col.nullable = nullable != SQL_NO_NULLS;
        SQLLEN width = 0;
        const FetchKind kind = fetchKindOf(type, size, wireBytes, &width);
        if (isLongKind(kind))
            anyLong = true;
        DbResultSet::Storage storage = DbResultSet::StorageFor(type);
        if (kind == fkTimestamp)
            storage = DbResultSet::Storage::DateTime;
        set.AddColumn(col, storage);
        kinds.push_back(kind);
        widths.push_back(width);
    }
    // Columns of a bounded width are bound, the others read with SQLGetData
    // after each fetch: in ascending order, and (unless the driver allows
    // any column) only those after the last bound column. Where the driver
    // goes on after a bound buffer, long national text and binary columns
    // are bound too, to a buffer for the start of the value (most catalog
    // values are short or NULL), and only a longer value is read on.
    std::vector<bool> bound(kinds.size(), true);
    if (anyLong) {
        const bool bindLong = wireBytes;
        bool beforeUnbound = true;
        for (size_t c = 0; c < kinds.size(); ++c) {
            const bool canBind =
                !isLongKind(kinds[c]) || (bindLong && (kinds[c] == fkLongWideBytes || kinds[c] == fkLongBinary));
            bound[c] = canBind && (beforeUnbound || getDataAnyColumn);
            if (!bound[c])
                beforeUnbound = false;
            if (bound[c] && isLongKind(kinds[c]))
                widths[c] = kLongPrefixBytes;
        }
    }
    ReadBlocks(set, kinds, widths, bound);
    result.resultSets.push_back(std::move(set));
}

void BatchReader::ReadBlocks(DbResultSet &set, const std::vector<int> &kinds,
                             const std::vector<SQLLEN> &widths, const std::vector<bool> &bound)
{
    const int columns = int(kinds.size());
    // One row per fetch: with a row array of several rows, FreeTDS's driver
    // drops the row count and the messages of the statement that follows
    // the result set. Bound buffers still spare a call per value.
    const SQLULEN rows = 1;

    std::vector<std::vector<char>> buffers(static_cast<size_t>(columns));
    std::vector<std::vector<SQLLEN>> indicators(static_cast<size_t>(columns));
    std::vector<SQLUSMALLINT> status(rows);
    SQLULEN fetched = 0;

    api->SetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    api->SetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
    api->SetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    api->SetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0);
    auto unbind = [&] {
        api->FreeStmt(stmt, SQL_UNBIND);
        api->SetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
        api->SetStmtAttr(stmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        api->SetStmtAttr(stmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    };
    std::vector<char> chunk;
    for (int c = 0; c < columns; ++c) {
        if (!bound[size_t(c)])
            continue;
        buffers[size_t(c)].resize(size_t(widths[size_t(c)]) * rows);
        indicators[size_t(c)].resize(rows);
        SQLSMALLINT ctype = SQL_C_WCHAR;
        switch (kinds[size_t(c)]) {
        case fkInt:
            ctype = SQL_C_SBIGINT;
            break;
        case fkIntBytes:
        case fkUnsignedIntBytes:
            ctype = SQL_C_BINARY;
            break;
        case fkFloat:
            ctype = SQL_C_DOUBLE;
            break;
        case fkTimestamp:
            ctype = SQL_C_TYPE_TIMESTAMP;
            break;
        case fkChar:
            ctype = SQL_C_CHAR;
            break;
        case fkBinary:
        case fkWideBytes:
        case fkLongBinary:
        case fkLongWideBytes:
            ctype = SQL_C_BINARY;
            break;
        default:
            ctype = SQL_C_WCHAR;
            break;
        }
        SQLRETURN rc = api->BindCol(stmt, SQLUSMALLINT(c + 1), ctype, buffers[size_t(c)].data(),
                                  widths[size_t(c)], indicators[size_t(c)].data());
        if (!SQL_SUCCEEDED(rc)) {
            Collect(rc);
            unbind();
            throw EDbError(all, QStringLiteral("Could not bind result column %1.").arg(c + 1));
        }
    }

    try {
        for (;;) {
            CheckCancelled();
            fetched = 0;
            SQLRETURN rc = api->Fetch(stmt);
            if (rc == SQL_NO_DATA)
                break;
            if (rc == SQL_ERROR) {
                Collect(rc);
                throw EDbError(all);
            }
            // Only long columns bound for their start were cut short (the
            // driver then marks the row as an error).
            bool onlyPrefixesCut = false;
            if (rc == SQL_SUCCESS_WITH_INFO) {
                const size_t allBefore = all.size();
                const size_t messagesBefore = result.messages.size();
                Collect(rc);
                // A long column bound for its start says it was cut short;
                // its rest is read below. Any other column cut short fails
                // the batch.
                bool cutShort = false;
                for (int c = 0; c < columns; ++c) {
                    const SQLLEN ind = indicators[size_t(c)].empty() ? 0 : indicators[size_t(c)][0];
                    if (bound[size_t(c)] && !isLongKind(kinds[size_t(c)]) &&
                        (ind == SQL_NO_TOTAL || ind > widths[size_t(c)]))
                        cutShort = true;
                }
                const auto isTruncation = [](const DbDiagnostic &d) {
                    return d.sqlState == QLatin1String("01004");
                };
                if (std::any_of(all.begin() + qsizetype(allBefore), all.end(), isTruncation)) {
                    if (cutShort)
                        throw EDbError(all);
                    all.erase(std::remove_if(all.begin() + qsizetype(allBefore), all.end(), isTruncation),
                              all.end());
                    onlyPrefixesCut = all.size() == allBefore;
                    result.messages.erase(std::remove_if(result.messages.begin() + qsizetype(messagesBefore),
                                                         result.messages.end(), isTruncation),
                                          result.messages.end());
                }
            }
            for (SQLULEN r = 0; r < fetched; ++r) {
                if ((status[r] == SQL_ROW_ERROR && !onlyPrefixesCut) || status[r] == SQL_ROW_NOROW)
                    continue;
                set.AppendRow();
                for (int c = 0; c < columns; ++c) {
                    if (!bound[size_t(c)]) {
                        const SQLRETURN got = GetValue(set, c, kinds[size_t(c)], chunk);
                        if (!SQL_SUCCEEDED(got)) {
                            Collect(got);
                            throw EDbError(all);
                        }
                        continue;
                    }
                    const SQLLEN ind = indicators[size_t(c)][r];
                    if (ind == SQL_NULL_DATA)
                        continue;
                    const char *p = buffers[size_t(c)].data() + size_t(widths[size_t(c)]) * r;
                    switch (kinds[size_t(c)]) {
                    case fkInt: {
                        qint64 v;
                        std::memcpy(&v, p, sizeof v);
                        set.SetInt(c, v);
                        break;
                    }
                    case fkIntBytes:
                    case fkUnsignedIntBytes: {
                        qint64 v = 0;
                        if (!integerFromBytes(p, ind, kinds[size_t(c)] == fkIntBytes, &v)) {
                            all.push_back(makeDiag(
                                "22018", QStringLiteral("Result column %1 gave an integer of %2 bytes.")
                                             .arg(c + 1)
                                             .arg(qint64(ind))));
                            throw EDbError(all);
                        }
                        set.SetInt(c, v);
                        break;
                    }
                    case fkFloat: {
                        double v;
                        std::memcpy(&v, p, sizeof v);
                        set.SetFloat(c, v);
                        break;
                    }
                    case fkTimestamp: {
                        SQL_TIMESTAMP_STRUCT ts;
                        std::memcpy(&ts, p, sizeof ts);
                        storeTimestamp(set, c, ts);
                        break;
                    }
                    case fkChar:
                        set.SetText(c, QString::fromLatin1(p, qMin<SQLLEN>(ind, widths[size_t(c)] - 1)));
                        break;
                    case fkBinary:
                        set.SetBytes(c, p, qMin<SQLLEN>(ind, widths[size_t(c)]));
                        break;
                    case fkWideBytes:
                        set.SetText(c, reinterpret_cast<const char16_t *>(p),
                                    qMin<SQLLEN>(ind, widths[size_t(c)]) / SQLLEN(sizeof(SQLWCHAR)));
                        break;
                    case fkLongWideBytes:
                    case fkLongBinary:
                        if (ind == SQL_NO_TOTAL || ind > widths[size_t(c)])
                            ReadRest(set, c, kinds[size_t(c)], p, widths[size_t(c)], ind, chunk);
                        else if (kinds[size_t(c)] == fkLongBinary)
                            set.SetBytes(c, p, ind);
                        else
                            set.SetText(c, reinterpret_cast<const char16_t *>(p), ind / SQLLEN(sizeof(SQLWCHAR)));
                        break;
                    default: {
                        const SQLLEN chars = qMin<SQLLEN>(ind, widths[size_t(c)] - SQLLEN(sizeof(SQLWCHAR))) /
                                             SQLLEN(sizeof(SQLWCHAR));
                        set.SetText(c, reinterpret_cast<const char16_t *>(p), chars);
                        break;
                    }
                    }
                }
            }
        }
    } catch (...) {
        unbind();
        throw;
    }
    unbind();
}

void BatchReader::ReadRest(DbResultSet &set, int c, int kind, const char *prefix, SQLLEN prefixLen, SQLLEN total,
                           std::vector<char> &chunk)
{
    if (chunk.empty())
        chunk.resize(32768);
    const SQLLEN room = SQLLEN(chunk.size());
    QByteArray value;
    bool first = true;
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = api->GetData(stmt, SQLUSMALLINT(c + 1), SQL_C_BINARY, chunk.data(), room, &ind);
        if (!SQL_SUCCEEDED(rc) || ind == SQL_NULL_DATA) {
            if (rc != SQL_NO_DATA)
                Collect(rc);
            all.push_back(makeDiag("HY000", QStringLiteral("Could not read the rest of result column %1.").arg(c + 1)));
            throw EDbError(all);
        }
        if (first) {
            // Read on from the end of the buffer, or (a driver that starts
            // again) from the start; any other length is not this value.
            first = false;
            if (total != SQL_NO_TOTAL && ind == total - prefixLen) {
                value.reserve(qsizetype(total));
                value.append(prefix, prefixLen);
            } else if (total == SQL_NO_TOTAL || ind != total) {
                all.push_back(
                    makeDiag("HY000", QStringLiteral("Could not read the rest of result column %1.").arg(c + 1)));
                throw EDbError(all);
            }
        }
        const SQLLEN got = (ind == SQL_NO_TOTAL || ind > room) ? room : ind;
        value.append(chunk.data(), got);
        if (rc == SQL_SUCCESS)
            break;
    }
    if (kind == fkLongBinary)
        set.SetBytes(c, value);
    else
        set.SetText(c, reinterpret_cast<const char16_t *>(value.constData()), value.size() / 2);
}

// Reads column c of the fetched row with SQLGetData as ctype, chunk by
// chunk, handing each piece to append: the driver is offered `offered`
// bytes of the chunk a call and writes at most that, of which `terminator`
// bytes end a text. A NULL sets isNull; the end of the value answers
// SQL_SUCCESS, a failure the driver's code.
template <class Append>
SQLRETURN BatchReader::ReadInChunks(int c, SQLSMALLINT ctype, std::vector<char> &chunk, SQLLEN offered,
                                    SQLLEN terminator, bool &isNull, Append append)
{
    SQLRETURN rc = SQL_SUCCESS;
    SQLLEN ind = 0;
    for (;;) {
        rc = api->GetData(stmt, SQLUSMALLINT(c + 1), ctype, chunk.data(), offered, &ind);
        if (rc == SQL_NO_DATA || !SQL_SUCCEEDED(rc))
            break;
        if (ind == SQL_NULL_DATA) {
            isNull = true;
            break;
        }
        const SQLLEN room = offered - terminator;
        append(chunk.data(), (ind == SQL_NO_TOTAL || ind > room) ? room : ind);
        if (rc == SQL_SUCCESS)
            break;
    }
    return rc == SQL_NO_DATA ? SQL_SUCCESS : rc;
}

SQLRETURN BatchReader::GetValue(DbResultSet &set, int c, int kind, std::vector<char> &chunk)
{
    if (chunk.empty())
        chunk.resize(32768);
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (kind) {
    case fkInt:
    case fkIntBytes:
    case fkUnsignedIntBytes: {
        qint64 v = 0;
        rc = api->GetData(stmt, SQLUSMALLINT(c + 1), SQL_C_SBIGINT, &v, sizeof v, &ind);
        if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA)
            set.SetInt(c, v);
        break;
    }
    case fkFloat: {
        double v = 0;
        rc = api->GetData(stmt, SQLUSMALLINT(c + 1), SQL_C_DOUBLE, &v, sizeof v, &ind);
        if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA)
            set.SetFloat(c, v);
        break;
    }
    case fkTimestamp: {
        SQL_TIMESTAMP_STRUCT ts{};
        rc = api->GetData(stmt, SQLUSMALLINT(c + 1), SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind);
        if (SQL_SUCCEEDED(rc) && ind != SQL_NULL_DATA)
            storeTimestamp(set, c, ts);
        break;
    }
    case fkWideBytes:
    case fkLongWideBytes: {
        // UTF-16 units as bytes, in chunks of whole units.
        QString value;
        bool isNull = false;
        rc = ReadInChunks(c, SQL_C_BINARY, chunk, SQLLEN(chunk.size()) & ~SQLLEN(1), 0, isNull,
                          [&](const char *data, SQLLEN got) {
                              value.append(reinterpret_cast<const QChar *>(data), got / SQLLEN(sizeof(SQLWCHAR)));
                          });
        if (SQL_SUCCEEDED(rc) && !isNull)
            set.SetText(c, value);
        break;
    }
    case fkBinary:
    case fkLongBinary: {
        QByteArray value;
        bool isNull = false;
        rc = ReadInChunks(c, SQL_C_BINARY, chunk, SQLLEN(chunk.size()), 0, isNull,
                          [&](const char *data, SQLLEN got) { value.append(data, got); });
        if (SQL_SUCCEEDED(rc) && !isNull)
            set.SetBytes(c, value);
        break;
    }
    default: {
        // Text of any length (and whatever else reads best as text).
        const SQLSMALLINT ctype = kind == fkChar ? SQL_C_CHAR : SQL_C_WCHAR;
        const SQLLEN unit = ctype == SQL_C_CHAR ? 1 : SQLLEN(sizeof(SQLWCHAR));
        QString value;
        bool isNull = false;
        rc = ReadInChunks(c, ctype, chunk, SQLLEN(chunk.size()), unit, isNull, [&](const char *data, SQLLEN got) {
            if (ctype == SQL_C_CHAR)
                value += QString::fromLatin1(data, got);
            else
                value.append(reinterpret_cast<const QChar *>(data), got / unit);
        });
        if (SQL_SUCCEEDED(rc) && !isNull)
            set.SetText(c, value);
        break;
    }
    }
    return rc;
}

} // namespace

OdbcConnection::OdbcConnection(DbConnectionSettings settings)
    : m_settings(std::move(settings)), m_commandTimeout(m_settings.commandTimeoutSec)
{
}

OdbcConnection::~OdbcConnection()
{
    Close();
}

void OdbcConnection::Open()
{
    if (m_connected)
        return;
    // A connection lost earlier still holds its handle and socket.
    Close();
    SQLHENV env = environment();
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
        throw EDbError(QStringLiteral("Could not allocate an ODBC connection handle."));
    const QString unsupported = m_settings.UnsupportedValue();
    if (!unsupported.isEmpty()) {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        throw EDbError(QStringLiteral("The %1 contains '}', which the %2 driver cannot take.")
                           .arg(unsupported, m_settings.driver));
    }
    // The driver manager keeps attributes set before the driver is loaded
    // and hands them on in the 8-bit form, which the driver reads in a
    // character set of its own choosing (FreeTDS: Latin-1, before the
    // client character set applies). Only an ASCII name survives every
    // reading, and it goes with the login; any other is set after the
    // connect through the wide attribute, which the driver turns into a
    // USE with the name quoted.
    const bool databaseAtLogin = !m_settings.database.isEmpty() && isAscii(m_settings.database);
    if (databaseAtLogin) {
        const QByteArray db = m_settings.database.toLatin1();
        SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<char *>(db.constData()),
                          SQLINTEGER(db.size()));
    }
    if (m_settings.connectTimeoutSec > 0)
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          reinterpret_cast<SQLPOINTER>(SQLULEN(m_settings.connectTimeoutSec)), 0);
    QString connectionString = m_settings.ToConnectionString();
    std::vector<SQLWCHAR> out(1024);
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR *>(wide(connectionString)), SQL_NTS,
                                     out.data(), SQLSMALLINT(out.size()), &outLen, SQL_DRIVER_NOPROMPT);
    // The string holds the password: wipe both copies.
    connectionString.fill(QLatin1Char(' '));
    std::fill(out.begin(), out.end(), SQLWCHAR(0));
    if (!SQL_SUCCEEDED(rc)) {
        std::vector<DbDiagnostic> diags = readDiagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        // A refused login also names the driver's own failure; the server's
        // text comes first.
        std::stable_sort(diags.begin(), diags.end(), [](const DbDiagnostic &a, const DbDiagnostic &b) {
            return (a.nativeError != 0) > (b.nativeError != 0);
        });
        throw EDbError(diags, QStringLiteral("Could not connect to %1.").arg(m_settings.host));
    }
    if (!databaseAtLogin && !m_settings.database.isEmpty()) {
        const QString &db = m_settings.database;
        rc = SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, const_cast<SQLWCHAR *>(wide(db)),
                                SQLINTEGER(db.size() * qsizetype(sizeof(SQLWCHAR))));
        if (!SQL_SUCCEEDED(rc)) {
            std::vector<DbDiagnostic> diags = readDiagnostics(SQL_HANDLE_DBC, dbc);
            SQLDisconnect(dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            throw EDbError(diags, QStringLiteral("Could not open database \"%1\".").arg(db));
        }
    }
    m_dbc = dbc;
    m_connected = true;
    m_inTransaction = false;
    SQLWCHAR info[256] = {};
    SQLSMALLINT infoLen = 0;
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, info, sizeof(info), &infoLen)))
        m_dbmsName = fromWideNts(info);
    std::memset(info, 0, sizeof(info));
    if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_VER, info, sizeof(info), &infoLen)))
        m_dbmsVersion = fromWideNts(info);
    SQLUINTEGER getData = 0;
    m_getDataAnyColumn =
        SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &getData, sizeof getData, nullptr)) &&
        (getData & SQL_GD_ANY_COLUMN) != 0;
}

void OdbcConnection::Close()
{
    if (!m_dbc)
        return;
    if (m_connected && m_inTransaction) {
        try {
            Rollback();
        } catch (const Exception &) {
            // The connection goes anyway; the server rolls back what is left.
        }
    }
    SQLHDBC dbc = m_dbc;
    m_dbc = nullptr;
    m_connected = false;
    m_inTransaction = false;
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    m_dbmsName.clear();
    m_dbmsVersion.clear();
}

bool OdbcConnection::IsOpen() const
{
    return m_connected;
}

bool OdbcConnection::IsSqlServer() const
{
    return m_dbmsName.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive);
}

QString OdbcConnection::CurrentDatabase() const
{
    if (!m_connected)
        return QString();
    SQLWCHAR name[512] = {};
    SQLINTEGER len = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(m_dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof(name), &len)))
        return QString();
    return fromWideNts(name);
}

bool OdbcConnection::IsDead() const
{
    if (!m_dbc)
        return true;
    SQLUINTEGER dead = SQL_CD_FALSE;
    if (!SQL_SUCCEEDED(SQLGetConnectAttr(m_dbc, SQL_ATTR_CONNECTION_DEAD, &dead, SQL_IS_UINTEGER, nullptr)))
        return false;
    return dead == SQL_CD_TRUE;
}

void OdbcConnection::MarkLostIf(const EDbError &e)
{
    if (e.IsConnectionLost()) {
        m_connected = false;
        m_inTransaction = false;
    }
}

DbBatchResult OdbcConnection::Execute(const QString &sql)
{
    if (!m_connected) {
        throw EDbError({makeDiag("08003", QStringLiteral("Connection is not open."))});
    }
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &stmt);
    if (!SQL_SUCCEEDED(rc)) {
        EDbError e(readDiagnostics(SQL_HANDLE_DBC, m_dbc), QStringLiteral("Could not allocate a statement."));
        MarkLostIf(e);
        throw e;
    }
    {
        std::lock_guard<std::mutex> lock(m_stmtMutex);
        m_cancelled = false;
        m_stmt = stmt;
        m_phase = TBatchPhase::Sending;
        m_sendStarted = std::chrono::steady_clock::now();
        ++m_batchNumber;
    }
    auto release = [&] {
        std::lock_guard<std::mutex> lock(m_stmtMutex);
        m_stmt = nullptr;
        m_phase = TBatchPhase::None;
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        m_phaseChanged.notify_all();
    };

    // The driver's own statement handle, for reading results past the
    // driver manager (see BatchReader).
    const OdbcCalls *driver = driverCalls(m_dbc);
    SQLHSTMT driverStmt = stmt;
    if (!driver ||
        !SQL_SUCCEEDED(SQLGetInfo(m_dbc, SQL_DRIVER_HSTMT, &driverStmt, sizeof driverStmt, nullptr)) ||
        !driverStmt) {
        driver = nullptr;
        driverStmt = SQL_NULL_HSTMT;
    }
    BatchReader reader{stmt,  &kManagerCalls,       driver, driverStmt, &m_cancelled, m_getDataAnyColumn, {}, {},
                       false, false};
    try {
        if (m_commandTimeout > 0)
            SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                           reinterpret_cast<SQLPOINTER>(SQLULEN(m_commandTimeout)), 0);
        rc = SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(wide(sql)), SQLINTEGER(sql.size()));
        {
            std::lock_guard<std::mutex> lock(m_stmtMutex);
            m_phase = TBatchPhase::Reading;
            m_phaseChanged.notify_all();
        }
        qint64 affected = -1;
        bool first = true;
        int failures = 0;
        for (;;) {
            if (rc == SQL_ERROR) {
                // One statement failed; the batch may go on with the next.
                std::vector<DbDiagnostic> diags = readDiagnostics(SQL_HANDLE_STMT, reader.stmt, *reader.api);
                bool sequence = !first && diags.empty();
                for (const DbDiagnostic &d : diags)
                    if (d.sqlState == QLatin1String("HY010"))
                        sequence = true;
                if (sequence)
                    break; // nothing more to read
                if (diags.empty())
                    diags.push_back(
                        makeDiag("HY000", QStringLiteral("The driver reported an error without a message.")));
                for (DbDiagnostic &d : diags) {
                    if (isLostState(d.sqlState))
                        reader.lost = true;
                    if (d.IsInfo())
                        reader.result.messages.push_back(d);
                    reader.all.push_back(std::move(d));
                }
                reader.hadError = true;
                if (reader.lost || ++failures > 100000)
                    break;
                if (first && driver) {
                    // The rest of the batch is read from the driver itself.
                    reader.api = driver;
                    reader.stmt = driverStmt;
                }
            } else if (rc == SQL_INVALID_HANDLE) {
                reader.all.push_back(makeDiag("HY000", QStringLiteral("Invalid statement handle.")));
                reader.hadError = true;
                break;
            } else {
                reader.Collect(rc);
                if (reader.lost)
                    break;
                SQLSMALLINT columns = 0;
                if (SQL_SUCCEEDED(rc))
                    reader.api->NumResultCols(reader.stmt, &columns);
                if (columns > 0) {
                    reader.ReadResultSet(columns);
                } else {
                    SQLLEN count = -1;
                    if (SQL_SUCCEEDED(reader.api->RowCount(reader.stmt, &count)) && count >= 0) {
                        reader.result.rowCounts.push_back(qint64(count));
                        affected = (affected < 0 ? 0 : affected) + qint64(count);
                    }
                }
            }
            first = false;
            if (m_cancelled.load())
                break;
            rc = reader.api->MoreResults(reader.stmt);
            if (rc == SQL_NO_DATA) {
                reader.Collect(rc);
                break;
            }
        }
        reader.result.rowsAffected = affected;
        if (m_cancelled.load() && !reader.hadError) {
            reader.all.push_back(makeDiag("HY008", QStringLiteral("Operation canceled")));
            reader.hadError = true;
        }
    } catch (EDbError &e) {
        release();
        if (!e.IsConnectionLost() && IsDead()) {
            std::vector<DbDiagnostic> all = e.Diagnostics();
            all.push_back(makeDiag("08S01", QStringLiteral("Communication link failure")));
            EDbError lost(all);
            MarkLostIf(lost);
            throw lost;
        }
        MarkLostIf(e);
        throw;
    } catch (...) {
        release();
        throw;
    }
    release();
    if (reader.hadError) {
        if (!reader.lost && IsDead()) {
            reader.all.push_back(makeDiag("08S01", QStringLiteral("Communication link failure")));
            reader.lost = true;
        }
        EDbError e(reader.all);
        MarkLostIf(e);
        throw e;
    }
    return std::move(reader.result);
}

void OdbcConnection::Cancel()
{
    std::unique_lock<std::mutex> lock(m_stmtMutex);
    m_cancelled = true;
    if (!m_stmt)
        return;
    // Inside SQLExecDirect the driver first writes the batch into the
    // connection's output buffer and to the wire, and then waits for the
    // first answer. FreeTDS's SQLCancel from another thread writes its
    // attention packet through that same buffer whenever the connection is
    // not waiting on the network, so a cancel while the batch is written
    // breaks it: the driver aborts on its own assertion, or the server gets
    // a batch it cannot read and the connection is out of step. The end of
    // the writing cannot be seen through ODBC: the cancel waits until the
    // call has returned (the batch is being read, which a cancel does not
    // disturb) or has run long enough to be waiting for the server.
    const quint64 batch = m_batchNumber;
    m_phaseChanged.wait_until(lock, m_sendStarted + kSendGrace, [&] {
        return m_phase != TBatchPhase::Sending || m_batchNumber != batch;
    });
    if (m_stmt && m_batchNumber == batch)
        SQLCancel(m_stmt);
}

void OdbcConnection::BeginTransaction()
{
    if (!m_connected)
        throw EDbError({makeDiag("08003", QStringLiteral("Connection is not open."))});
    if (m_inTransaction)
        throw EDbError(QStringLiteral("A transaction is already active on this connection."));
    SQLRETURN rc =
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    if (!SQL_SUCCEEDED(rc)) {
        EDbError e(readDiagnostics(SQL_HANDLE_DBC, m_dbc), QStringLiteral("Could not begin a transaction."));
        MarkLostIf(e);
        throw e;
    }
    m_inTransaction = true;
}

void OdbcConnection::EndTransaction(bool commit)
{
    if (!m_connected)
        throw EDbError({makeDiag("08003", QStringLiteral("Connection is not open."))});
    if (!m_inTransaction)
        throw EDbError(QStringLiteral("No transaction is active on this connection."));
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_dbc, commit ? SQL_COMMIT : SQL_ROLLBACK);
    std::vector<DbDiagnostic> diags;
    if (!SQL_SUCCEEDED(rc))
        diags = readDiagnostics(SQL_HANDLE_DBC, m_dbc);
    // Back to autocommit in any case, so no transaction stays open.
    m_inTransaction = false;
    SQLRETURN rc2 =
        SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (!SQL_SUCCEEDED(rc2) && diags.empty() && SQL_SUCCEEDED(rc))
        diags = readDiagnostics(SQL_HANDLE_DBC, m_dbc);
    if (!diags.empty() || !SQL_SUCCEEDED(rc) || !SQL_SUCCEEDED(rc2)) {
        EDbError e(diags, commit ? QStringLiteral("Could not commit the transaction.")
                                 : QStringLiteral("Could not roll back the transaction."));
        MarkLostIf(e);
        throw e;
    }
}

void OdbcConnection::Commit()
{
    EndTransaction(true);
}

void OdbcConnection::Rollback()
{
    EndTransaction(false);
}

QStringList RegisteredOdbcDrivers()
{
    QStringList drivers;
    SQLHENV env = SQL_NULL_HENV;
    try {
        env = environment();
    } catch (const EDbError &) {
        return drivers;
    }
    SQLWCHAR name[512];
    SQLWCHAR attributes[2048];
    SQLSMALLINT nameLen = 0;
    SQLSMALLINT attrLen = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        const SQLRETURN rc = SQLDriversW(env, direction, name, SQLSMALLINT(std::size(name)), &nameLen, attributes,
                                         SQLSMALLINT(std::size(attributes)), &attrLen);
        if (!SQL_SUCCEEDED(rc))
            break;
        drivers << fromWideNts(name);
        direction = SQL_FETCH_NEXT;
    }
    return drivers;
}

} // namespace kv
