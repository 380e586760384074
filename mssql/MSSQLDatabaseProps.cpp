/*
 * Reads a database's settings from the server and turns later edits into Transact-SQL.
 * ReadDatabaseProperties packs the server's answers into status and property bits, which
 * LoadFromStatus unpacks into two equal option sets; the setters then change one of them and mark
 * a part in ChangedParts. GetAlterSQL replays the recorded modifications in order, takes the
 * option text from the difference between the two sets, and adds the scripts of changed storage
 * and objects. ApplyChanges runs the result and clears the marks once that has succeeded.
 */
#include "mssql/MSSQLDatabaseProps.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLVersions.h"

#include <array>

namespace
{

// Either name may be empty. An option without a setName needs its own case in GetSetFormSQL, as
// the page verification and recovery options have, or it gives no text there.
struct TOptionNames {
    const char *setName;
    const char *dbOptionName;
};

// The row number is the TMSOption value, so the rows must keep the order of the enumeration. A row
// put in or taken out shifts the names of the options after it.
constexpr std::array<TOptionNames, kMSOptionCount> kOptionNames = {{
    {"AUTO_CLOSE", "autoclose"},
    {"AUTO_CREATE_STATISTICS", "auto create statistics"},
    {"AUTO_UPDATE_STATISTICS", "auto update statistics"},
    {"AUTO_SHRINK", "autoshrink"},
    {"", "default to local cursor"},
    {"CURSOR_CLOSE_ON_COMMIT", "cursor close on commit"},
    {"", "torn page detection"},
    {"ANSI_NULL_DEFAULT", "ANSI null default"},
    {"ANSI_NULLS", "ANSI nulls"},
    {"ANSI_PADDING", "ANSI padding"},
    {"ANSI_WARNINGS", "ANSI warnings"},
    {"ARITHABORT", "arithabort"},
    {"NUMERIC_ROUNDABORT", "numeric roundabort"},
    {"CONCAT_NULL_YIELDS_NULL", "concat null yields null"},
    {"QUOTED_IDENTIFIER", "quoted identifier"},
    {"RECURSIVE_TRIGGERS", "recursive triggers"},
    {"", "offline"},
    {"", "read only"},
    {"", "trunc. log on chkpt."},
    {"", "select into/bulkcopy"},
    {"", "single user"},
    {"", "dbo use only"},
    {"", "subscribed"},
    {"", "published"},
    {"", "merge publish"},
    {"", ""},
    {"DB_CHAINING", ""},
    {"TRUSTWORTHY", ""},
    {"AUTO_UPDATE_STATISTICS_ASYNC", ""},
    {"", ""},
    {"ALLOW_SNAPSHOT_ISOLATION", ""},
    {"READ_COMMITTED_SNAPSHOT", ""},
    {"SUPPLEMENTAL_LOGGING", ""},
    {"DATE_CORRELATION_OPTIMIZATION", ""},
    {"", ""},
    {"ENCRYPTION", ""},
}};

// The options written as "<SET name> ON|OFF" in the ALTER DATABASE form.
const TMSOptions kPlainOptions = MSOptions({msopAutoClose,
                                            msopAutoCreateStatistics,
                                            msopAutoUpdateStatistics,
                                            msopAutoShrink,
                                            msopCursorCloseOnCommit,
                                            msopAnsiNullDefault,
                                            msopAnsiNulls,
                                            msopAnsiPadding,
                                            msopAnsiWarnings,
                                            msopArithAbort,
                                            msopNumericRoundAbort,
                                            msopConcatNullYieldsNull,
                                            msopQuotedIdentifier,
                                            msopRecursiveTriggers,
                                            msopDBChaining,
                                            msopTrustWorthy,
                                            msopAutoUpdateStatAsync,
                                            msopSupplementalLoggingEnabled,
                                            msopDateCorrelation,
                                            msopEncrypted});

// Four characters long; the calls of DropLast with a count of 4 rely on that to cut exactly one
// trailing separator.
const QString kSeparator = QStringLiteral("\r\n\r\n");

QString AlterDatabase(const QString &name, const QString &clause)
{
    // Both values go in with a single arg call, which replaces them in one pass. A database name
    // that itself contains %2 therefore stays as it is.
    return QStringLiteral("ALTER DATABASE %1\r\n%2\r\nGO").arg(QuoteName(name), clause);
}

QString DBOption(const QString &database, TMSOption option, bool on)
{
    return QStringLiteral("EXEC sp_dboption %1, '%2', '%3'\r\nGO")
        .arg(QuoteStringLiteralW(database), MSOptionDBOptionName(option),
             on ? QStringLiteral("on") : QStringLiteral("off"));
}

QString DropLast(const QString &text, qsizetype count)
{
    // QString::left returns the whole string for a negative length, so the length is held at 0
    // when count exceeds the text.
    return text.isEmpty() ? text : text.left(qMax<qsizetype>(0, text.size() - count));
}

} // namespace

QString MSOptionSetName(TMSOption option)
{
    return option < kMSOptionCount ? QString::fromLatin1(kOptionNames[option].setName) : QString();
}

QString MSOptionDBOptionName(TMSOption option)
{
    return option < kMSOptionCount ? QString::fromLatin1(kOptionNames[option].dbOptionName) : QString();
}

// ---- TMSDBOptions ----------------------------------------------------------

void TMSDBOptions::Assign(const TPersistent *source)
{
    // The server's set is copied along with the edited one, so the copy shows the same pending
    // differences as its source. The database pointer is not taken over.
    if (auto *other = dynamic_cast<const TMSDBOptions *>(source)) {
        Options = other->Options;
        ServerOptions = other->ServerOptions;
        return;
    }
    TPersistent::Assign(source);
}

// Builds the options from nothing out of the sysdatabases columns and the bits packed by
// ReadDatabaseProperties. Both Options and ServerOptions receive the result, so no option counts
// as changed right after a load. For example, a status of 0x408 sets msopReadOnly (0x400) and
// msopTruncLogOnChkpt (8).
void TMSDBOptions::LoadFromStatus(qint32 status, qint32 status2, qint32 propertyBits, qint32 category,
                                  const QString &stateText)
{
    TMSOptions options;
    auto map = [&options](qint32 value, qint32 mask, TMSOption option) {
        if (value & mask)
            options.set(option);
    };
    map(status, 1, msopAutoClose);
    map(status, 4, msopSelectIntoBulkCopy);
    map(status, 8, msopTruncLogOnChkpt);
    map(status, 0x400, msopReadOnly);
    map(status, 0x800, msopDboUseOnly);
    map(status, 0x1000, msopSingleUser);
    // From 2005 on the state arrives as text and page verification as two property bits, and each
    // pair yields at most one option. Older servers keep both facts in status. The value 0x200
    // means offline there but torn page detection in propertyBits, so the two arguments must not
    // be mixed up.
    if (IsServer2005OrLater(ServerVersionOf(Database))) {
        if (stateText.compare(QLatin1String("EMERGENCY"), Qt::CaseInsensitive) == 0)
            options.set(msopEmergency);
        else if (stateText.compare(QLatin1String("OFFLINE"), Qt::CaseInsensitive) == 0)
            options.set(msopOffline);
        if (propertyBits & 0x200)
            options.set(msopTornPageDetection);
        else if (propertyBits & 0x400)
            options.set(msopCheckSum);
    } else {
        map(status, 0x10, msopTornPageDetection);
        map(status, 0x200, msopOffline);
    }
    map(status2, 0x4000, msopAnsiNullDefault);
    map(status2, 0x10000, msopConcatNullYieldsNull);
    map(status2, 0x20000, msopRecursiveTriggers);
    map(status2, 0x100000, msopCursorDefaultLocal);
    map(status2, 0x800000, msopQuotedIdentifier);
    map(status2, 0x2000000, msopCursorCloseOnCommit);
    map(status2, 0x4000000, msopAnsiNulls);
    map(status2, 0x10000000, msopAnsiWarnings);
    // These masks have to match the constants in ReadDatabaseProperties. The six lowest bits come
    // from its first query, the higher ones from sys.databases on 2005 or later.
    map(propertyBits, 0x20000, msopEncrypted);
    map(propertyBits, 0x10000, msopForsedParameterization);
    map(propertyBits, 0x8000, msopDateCorrelation);
    map(propertyBits, 0x2000, msopSupplementalLoggingEnabled);
    map(propertyBits, 0x1000, msopReadCommittedSnapshot);
    map(propertyBits, 0x800, msopAllowSnapshotIsolation);
    map(propertyBits, 0x100, msopAutoUpdateStatAsync);
    map(propertyBits, 0x80, msopTrustWorthy);
    map(propertyBits, 0x40, msopDBChaining);
    map(propertyBits, 0x20, msopAutoCreateStatistics);
    map(propertyBits, 0x10, msopAutoUpdateStatistics);
    map(propertyBits, 8, msopAutoShrink);
    map(propertyBits, 4, msopAnsiPadding);
    map(propertyBits, 2, msopArithAbort);
    map(propertyBits, 1, msopNumericRoundAbort);
    // The sense is inverted: 0 stands for an enabled broker and 1 for a disabled one.
    // ReadDatabaseProperties sets the bit on 2005 or later at the earliest, so an older server
    // ends up with 1.
    BrokerState = (propertyBits & 0x4000) ? 0 : 1;
    map(category, 1, msopPublished);
    map(category, 2, msopSubscribed);
    map(category, 4, msopMergePublish);
    Options = options;
    ServerOptions = options;
    ServerBrokerState = BrokerState;
}

void TMSDBOptions::SetFileStreamOptions(const QString &accessText, const QString &directory)
{
    // A transition counts as the state it leads to, so IN_TRANSITION_TO_FULL gives 2 just as FULL
    // does. Other text, the empty one included, gives 0. The edited and the server value are set
    // together, so reading them does not look like a change.
    const QString access = accessText.toUpper();
    int value = 0;
    if (access == QLatin1String("READ_ONLY") || access == QLatin1String("IN_TRANSITION_TO_READ_ONLY"))
        value = 1;
    else if (access == QLatin1String("FULL") || access == QLatin1String("IN_TRANSITION_TO_FULL"))
        value = 2;
    FileStreamAccess = ServerFileStreamAccess = value;
    FileStreamDirectory = ServerFileStreamDirectory = directory;
}

void TMSDBOptions::SetContainment(int value)
{
    // A number outside 0 to 2 is stored as 0, in the edited and the server value alike.
    Containment = ServerContainment = (value >= 0 && value <= 2) ? value : 0;
}

void TMSDBOptions::SetOptions(const TMSOptions &options)
{
    // An equal set returns early, so that no modification is recorded for it. Without a database
    // the new set is just stored.
    if (options == Options)
        return;
    Options = options;
    if (Database)
        Database->SetChangedPart(0);
}

QString TMSDBOptions::DatabaseName(const QString &name) const
{
    // An empty name stands for the name the database has now, which also covers text that runs
    // after a rename.
    if (!name.isEmpty() || !Database)
        return name;
    return Database->GetName();
}

QString TMSDBOptions::GetOptionsSQL(const QString &name) const
{
    const QString database = DatabaseName(name);
    // Both forms end each statement with kSeparator; the last one is cut below so that callers can
    // add their own between parts.
    const QString text = IsServer2005OrLater(ServerVersionOf(Database)) ? GetSetFormSQL(database)
                                                                        : GetDBOptionFormSQL(database);
    return DropLast(text, 4);
}

QString TMSDBOptions::GetSetFormSQL(const QString &name) const
{
    // The exclusive or leaves a bit for each option whose edited value differs from the server's.
    // Clauses are gathered in main for one common SET. With auto close switched on and auto shrink
    // switched off, the statement reads SET AUTO_CLOSE ON, followed by AUTO_SHRINK OFF on the next
    // line.
    TMSOptions changed = ServerOptions ^ Options;
    QString main, separate;
    auto line = [&main](const QString &clause) {
        main += QStringLiteral("    ") + clause + QStringLiteral(",\r\n");
    };
    for (int i = 0; i < kMSOptionCount; ++i) {
        const auto option = TMSOption(i);
        if (!changed.test(option))
            continue;
        const bool on = Options.test(option);
        if (kPlainOptions.test(option)) {
            line(MSOptionSetName(option) + (on ? QStringLiteral(" ON") : QStringLiteral(" OFF")));
            continue;
        }
        switch (option) {
        case msopCursorDefaultLocal:
            line(on ? QStringLiteral("CURSOR_DEFAULT LOCAL") : QStringLiteral("CURSOR_DEFAULT GLOBAL"));
            break;
        // These two bits describe one server setting with three values, so the clause is chosen
        // from the new set and not from the bit at hand. Going from torn page detection to
        // checksum changes both bits; clearing them here keeps the loop from writing PAGE_VERIFY
        // twice. The state, recovery and user access pairs below work the same way.
        case msopTornPageDetection:
        case msopCheckSum:
            line(Options.test(msopCheckSum)            ? QStringLiteral("PAGE_VERIFY CHECKSUM")
                 : Options.test(msopTornPageDetection) ? QStringLiteral("PAGE_VERIFY TORN_PAGE_DETECTION")
                                                       : QStringLiteral("PAGE_VERIFY NONE"));
            changed.reset(msopTornPageDetection);
            changed.reset(msopCheckSum);
            break;
        case msopOffline:
        case msopEmergency:
            line(Options.test(msopOffline)     ? QStringLiteral("OFFLINE")
                 : Options.test(msopEmergency) ? QStringLiteral("EMERGENCY")
                                               : QStringLiteral("ONLINE"));
            changed.reset(msopOffline);
            changed.reset(msopEmergency);
            break;
        case msopReadOnly:
            line(on ? QStringLiteral("READ_ONLY") : QStringLiteral("READ_WRITE"));
            break;
        case msopTruncLogOnChkpt:
        case msopSelectIntoBulkCopy:
            // Log truncation wins over bulk copy: with both bits set the model is SIMPLE, and FULL
            // is written when neither is set.
            line(Options.test(msopTruncLogOnChkpt)      ? QStringLiteral("RECOVERY SIMPLE")
                 : Options.test(msopSelectIntoBulkCopy) ? QStringLiteral("RECOVERY BULK_LOGGED")
                                                        : QStringLiteral("RECOVERY FULL"));
            changed.reset(msopTruncLogOnChkpt);
            changed.reset(msopSelectIntoBulkCopy);
            break;
        case msopSingleUser:
        case msopDboUseOnly:
            line(Options.test(msopSingleUser)   ? QStringLiteral("SINGLE_USER")
                 : Options.test(msopDboUseOnly) ? QStringLiteral("RESTRICTED_USER")
                                                : QStringLiteral("MULTI_USER"));
            changed.reset(msopSingleUser);
            changed.reset(msopDboUseOnly);
            break;
        case msopAllowSnapshotIsolation:
        case msopReadCommittedSnapshot:
            // These wait for the other sessions; each goes into a statement
            // of its own.
            separate += AlterDatabase(name, QStringLiteral("SET %1 %2")
                                                .arg(MSOptionSetName(option),
                                                     on ? QStringLiteral("ON") : QStringLiteral("OFF"))) +
                        kSeparator;
            break;
        case msopForsedParameterization:
            line(on ? QStringLiteral("PARAMETERIZATION FORCED") : QStringLiteral("PARAMETERIZATION SIMPLE"));
            break;
        default: // replication states: not set by a script
            break;
        }
    }
    // When nothing but isolation options changed, there is no clause for the common statement, and
    // a bare SET would be a syntax error.
    if (main.isEmpty())
        return separate;
    // Takes off the comma and line break after the last clause. The loop below then removes the
    // indent of the first clause, which follows SET on the same line; the other clauses keep
    // theirs.
    main = DropLast(main, 3);
    qsizetype start = 0;
    while (start < main.size() && main.at(start) == QLatin1Char(' '))
        ++start;
    main = main.mid(start);
    return separate + AlterDatabase(name, QStringLiteral("SET ") + main) + kSeparator;
}

QString TMSDBOptions::GetDBOptionFormSQL(const QString &name) const
{
    // Each sp_dboption call sets one option, so the difference is split into options to switch off
    // and options to switch on, and the former are written first.
    TMSOptions off = ServerOptions & ~Options;
    TMSOptions on = Options & ~ServerOptions;
    // Offline is taken out of both sets and handled apart. The database has to come online before
    // its other options can be set, and it may go offline only after them.
    off.reset(msopOffline);
    on.reset(msopOffline);
    // Options from msopEmergency upwards give no sp_dboption call, which makes their place in the
    // enumeration matter: one added after it is left out here too.
    for (int i = msopEmergency; i < kMSOptionCount; ++i) {
        off.reset(i);
        on.reset(i);
    }
    // ReadDatabaseProperties asks for these three settings from 2000 on, so on older servers a
    // difference in them is passed over.
    if (!IsServer2000OrLater(ServerVersionOf(Database))) {
        for (TMSOption option : {msopAnsiPadding, msopArithAbort, msopNumericRoundAbort}) {
            off.reset(option);
            on.reset(option);
        }
    }
    QString text;
    if (ServerOptions.test(msopOffline) && !Options.test(msopOffline))
        text += DBOption(name, msopOffline, false) + kSeparator;
    for (int i = 0; i < kMSOptionCount; ++i)
        if (off.test(i))
            text += DBOption(name, TMSOption(i), false) + kSeparator;
    for (int i = 0; i < kMSOptionCount; ++i)
        if (on.test(i))
            text += DBOption(name, TMSOption(i), true) + kSeparator;
    if (GoesOffline())
        text += DBOption(name, msopOffline, true) + kSeparator;
    return text;
}

QString TMSDBOptions::GetAlterOptionsSQL(const QString &name) const
{
    // This method and GetTrailingOptionsSQL share one text and differ in when it runs. If the
    // database goes offline, the options wait for the end of the script, because later statements
    // could not work in an offline database. Only one of the two returns text for a given state.
    return GoesOffline() ? QString() : GetOptionsSQL(name);
}

QString TMSDBOptions::GetTrailingOptionsSQL(const QString &name) const
{
    return GoesOffline() ? GetOptionsSQL(name) : QString();
}

QString TMSDBOptions::GetCreateOptionsSQL()
{
    const TMSOptions saved = ServerOptions;
    // Makes the two recovery bits the sole difference, whatever the server set held before. In the
    // SET form this gives one RECOVERY clause: if SIMPLE is wanted, both flipped bits count as
    // changed and the new set decides the word. Without it a new database would take its recovery
    // model from the model database.
    ServerOptions = Options;
    ServerOptions.flip(msopTruncLogOnChkpt);
    ServerOptions.flip(msopSelectIntoBulkCopy);
    QString text;
    // ServerOptions is only borrowed for this call. It has to be put back on the error path too,
    // or later comparisons would start from a false server state.
    try {
        text = GetAlterOptionsSQL();
    } catch (...) {
        ServerOptions = saved;
        throw;
    }
    ServerOptions = saved;
    return text;
}

// ---- The database's properties ---------------------------------------------

void TMSDatabase::ReadDatabaseProperties()
{
    // A database without a connection (a copy, one not yet created) keeps
    // what it holds: there is nothing to read it from.
    if (!m_connection->IsOpen())
        return;
    // Cleared before the queries, so that a database without a row in the result shows empty
    // values and not those of an earlier read.
    Status = Status2 = PropertyBits = 0;
    Category = 0;
    CreateDate = QDateTime();
    CompatibilityLevel = 0;
    PrimaryFileName.clear();
    Collation.clear();

    const int v = ServerVersion;
    const QString name = QuoteStringLiteralW(GetName());
    const QString f =
        IsServer2012OrLater(v) ? QStringLiteral("DATABASEPROPERTYEX") : QStringLiteral("DATABASEPROPERTY");
    QString sql = QStringLiteral("SELECT %1(%2, 'IsAutoCreateStatistics'), %1(%2, 'IsAutoUpdateStatistics'), "
                                 "%1(%2, 'IsAutoShrink')")
                      .arg(f, name);
    // The select list grows from three to six columns here; the row handler below copes with
    // either count.
    if (IsServer2000OrLater(v))
        sql += QStringLiteral(
                   ", DATABASEPROPERTYEX(%1, 'IsAnsiPaddingEnabled'), DATABASEPROPERTYEX(%1, "
                   "'IsArithmeticAbortEnabled'), DATABASEPROPERTYEX(%1, 'IsNumericRoundAbortEnabled')")
                   .arg(name);
    bool first = true;
    ExecQuery(sql, [&](const kv::DbRow &row) {
        if (!first)
            return;
        first = false;
        qint32 bits = 0;
        const int columns = qMin(row.ColumnCount(), 6);
        for (int i = 0; i < columns; ++i)
            bits = (bits << 1) | ((!row.IsNull(i) && row.AsInteger(i) == 1) ? 1 : 0);
        // Moves the first column to bit 5 however many columns came. Three columns holding 1, 0
        // and 1 give 5, and the shift by 3 makes that 0x28, the masks of auto create statistics
        // (0x20) and auto shrink (8). NULL counts as off.
        bits <<= 6 - columns;
        PropertyBits = bits;
    });

    QString select =
        QStringLiteral("SELECT d.status, d.status2, d.category, d.crdate, d.cmptlevel, d.filename");
    QString joins;
    // Either source is delivered under the name dbid, so the row handler needs no version check
    // for it.
    select +=
        IsServer2005OrLater(v) ? QStringLiteral(", d2.database_id AS dbid") : QStringLiteral(", d.dbid");
    if (SupportsCollations(v))
        select += QStringLiteral(", DATABASEPROPERTYEX(%1, 'Collation') as cln").arg(name);
    // CanReadLogins decides on this column, on the join below and on the reading of owner. The
    // three places must agree, or the handler asks for a column the result does not have.
    if (CanReadLogins())
        select += IsServer2000OrLater(v) ? QStringLiteral(", l.name AS owner")
                                         : QStringLiteral(", l.loginname AS owner");
    if (IsServer2005OrLater(v)) {
        select +=
            QStringLiteral(", DATABASEPROPERTYEX(%1, 'Status') as dbstatus, d2.is_trustworthy_on, "
                           "d2.is_db_chaining_on, d2.is_auto_update_stats_async_on, d2.page_verify_option, "
                           "d2.snapshot_isolation_state, d2.is_read_committed_snapshot_on, "
                           "d2.is_supplemental_logging_enabled, d2.is_broker_enabled, "
                           "d2.is_date_correlation_on, d2.is_parameterization_forced")
                .arg(name);
        joins += QStringLiteral(" INNER JOIN sys.databases d2 ON d.dbid = d2.database_id");
        if (IsServer2008OrLater(v))
            select += QStringLiteral(", d2.is_encrypted");
        if (SupportsFileTables(v)) {
            select += QStringLiteral(", fs.directory_name, fs.non_transacted_access_desc");
            joins += QStringLiteral(
                " LEFT OUTER JOIN sys.database_filestream_options fs ON d.dbid = fs.database_id");
        }
        if (SupportsContainedDatabases(v))
            select += QStringLiteral(", d2.containment");
    }
    sql = select + QStringLiteral(" FROM master.dbo.sysdatabases d") + joins;
    // The outer join keeps the database's row when no login matches its owner's sid; an inner join
    // would lose all the other values with it.
    if (CanReadLogins())
        sql += QStringLiteral(" LEFT OUTER JOIN master.dbo.syslogins l ON l.sid = d.sid");
    sql += QStringLiteral(" WHERE d.name = %1").arg(name);

    QString stateText;
    first = true;
    ExecQuery(sql, [&](const kv::DbRow &row) {
        if (!first)
            return;
        first = false;
        // Looks columns up by name because their positions shift with the server version. NULL
        // reads as 0.
        auto integer = [&row](const char *column) {
            const int index = row.Set().RequireColumn(QString::fromLatin1(column));
            return row.IsNull(index) ? 0 : row.AsInteger(index);
        };
        auto flag = [&](const char *column, qint32 bit) { return integer(column) ? bit : 0; };
        DatabaseId = integer("dbid");
        Status = integer("status");
        Status2 = integer("status2");
        Category = qint16(integer("category"));
        CreateDate =
            row.IsNull(QStringLiteral("crdate")) ? QDateTime() : row.AsDateTime(QStringLiteral("crdate"));
        CompatibilityLevel = qint16(integer("cmptlevel"));
        PrimaryFileName = TrimRight(row.AsString(QStringLiteral("filename")));
        if (SupportsCollations(v))
            Collation = TrimRight(row.AsString(QStringLiteral("cln")));
        DatabaseOwner = CanReadLogins() ? TrimRight(row.AsString(QStringLiteral("owner"))) : QString();
        if (IsServer2005OrLater(v)) {
            stateText = TrimRight(row.AsString(QStringLiteral("dbstatus")));
            // The number 1 or 2 times 512 gives 0x200 for torn page detection or 0x400 for
            // checksum. Other values set neither bit.
            const int pageVerify = integer("page_verify_option");
            const int snapshot = integer("snapshot_isolation_state");
            // The first query filled bits 0 to 5 and these values start at 64, so the OR adds to
            // them without overlap. Snapshot state 1 is on and 3 is on its way to on; both count
            // as allowed.
            PropertyBits |=
                flag("is_db_chaining_on", 64) | flag("is_trustworthy_on", 128) |
                flag("is_auto_update_stats_async_on", 256) |
                ((pageVerify == 1 || pageVerify == 2) ? pageVerify * 512 : 0) |
                ((snapshot == 1 || snapshot == 3) ? 2048 : 0) | flag("is_read_committed_snapshot_on", 4096) |
                flag("is_supplemental_logging_enabled", 8192) | flag("is_broker_enabled", 0x4000) |
                flag("is_date_correlation_on", 0x8000) | flag("is_parameterization_forced", 0x10000);
            if (IsServer2008OrLater(v))
                PropertyBits |= flag("is_encrypted", 0x20000);
            if (SupportsFileTables(v))
                m_options->SetFileStreamOptions(
                    TrimRight(row.AsString(QStringLiteral("non_transacted_access_desc"))),
                    TrimRight(row.AsString(QStringLiteral("directory_name"))));
            if (SupportsContainedDatabases(v))
                m_options->SetContainment(integer("containment"));
        }
    });
    // Has to follow both queries, since each supplies part of PropertyBits. It also runs when no
    // row was found, and then clears the options.
    m_options->LoadFromStatus(Status, Status2, PropertyBits, Category, stateText);
    ChangedParts = 0;
}

void TMSDatabase::SetChangedPart(int bit)
{
    // The argument is a bit position and not a mask: callers pass 0 for options, 1 for the
    // collation and 2 for the compatibility level, so a level change adds 4. Marks add up until a
    // read or a successful ApplyChanges clears them, and GetDatabaseAlterSQL writes text for the
    // marked parts alone.
    AddModification(mkChanged);
    ChangedParts |= quint8(1u << bit);
}

void TMSDatabase::SetCollation(const QString &value)
{
    if (value == Collation)
        return;
    Collation = value;
    SetChangedPart(1);
}

TMSCmptLevel TMSDatabase::GetCmptLevel() const
{
    switch (CompatibilityLevel) {
    case 60:
        return mscl60;
    case 65:
        return mscl65;
    case 70:
        return mscl70;
    case 80:
        return mscl2000;
    case 90:
        return mscl2005;
    case 100:
        return mscl2008;
    case 110:
        return mscl2012;
    default:
        // A level outside the list, such as the 0 left behind when the server returned no row, is
        // replaced by one that depends on the server version.
        return IsServer2000OrLater(ServerVersion) ? mscl2000 : mscl70;
    }
}

void TMSDatabase::SetCmptLevelNumber(int level)
{
    if (level == CompatibilityLevel)
        return;
    CompatibilityLevel = qint16(level);
    SetChangedPart(2);
}

// ---- Scripts ---------------------------------------------------------------

QString TMSDatabase::GetCreateSQL()
{
    QString statements, fileSpecs;
    // Splits the file groups into two texts. The fileSpecs belong inside CREATE DATABASE, while
    // statements need the database to exist and are therefore placed after its GO.
    FileGroups->GetCreateDatabaseText(statements, fileSpecs);
    const QString logFiles = FileGroups->GetLogFilesText();
    QString body;
    if (!fileSpecs.isEmpty())
        body += QStringLiteral("\r\nON %1").arg(fileSpecs);
    if (!logFiles.isEmpty())
        body += QStringLiteral("\r\nLOG ON\r\n%1").arg(logFiles);
    if (!Collation.isEmpty())
        body += QStringLiteral("\r\nCOLLATE %1").arg(Collation);
    QString text = QStringLiteral("CREATE DATABASE %1%2\r\nGO").arg(QuoteName(GetName()), body);
    if (!statements.isEmpty())
        text += QStringLiteral("\r\n\r\n") + statements;
    return text;
}

QString TMSDatabase::GetDatabaseAlterSQL(const QString &name)
{
    QString text;
    if (ChangedParts & mscpOptions) {
        // The name the database has at this point of the script: a rename
        // recorded later comes after this statement.
        const QString options = m_options->GetAlterOptionsSQL(name);
        if (!options.isEmpty())
            text += options + kSeparator;
    }
    // On a server without database collations the mark is passed over and gives no statement.
    if ((ChangedParts & mscpCollation) && SupportsCollations(ServerVersion))
        text += AlterDatabase(name, QStringLiteral("COLLATE %1").arg(Collation)) + kSeparator;
    if (ChangedParts & mscpCmptLevel)
        text += QStringLiteral("EXEC sp_dbcmptlevel %1, %2\r\nGO")
                    .arg(QuoteStringLiteralW(name), QString::number(CompatibilityLevel)) +
                kSeparator;
    // GetAlterSQL adds a separator after a part that is not empty, so the one at the end is
    // removed here.
    return DropLast(text, 4);
}

QString TMSDatabase::CollectModifiedItemsSQL(TMetaCollection *collection)
{
    QString text;
    // A null collection counts as an empty one.
    if (!collection)
        return text;
    for (int i = 0; i < collection->Count(); ++i) {
        TMetaObject *item = collection->GetItem(i);
        if (!item->IsModified())
            continue;
        // A modified item can still give a blank script. Testing the trimmed text keeps stray
        // separators out of the result.
        const QString script = item->GetModificationSQL();
        if (!script.trimmed().isEmpty())
            text += script + kSeparator;
    }
    return text;
}

QString TMSDatabase::GetStorageAlterSQL()
{
    QString main, deferred;
    for (int i = 0; i < FileGroups->Count(); ++i) {
        TMSFileGroup *group = FileGroups->GetItems(i);
        if (!group->IsModified())
            continue;
        QString groupDeferred, groupMain;
        // The deferred text is the first argument and the main text the second. Main texts of all
        // changed groups come before the file scripts, and the deferred texts wait until after
        // those.
        group->GetDatabaseAlterSQL(groupDeferred, groupMain);
        if (!groupMain.trimmed().isEmpty())
            main += groupMain + kSeparator;
        if (!groupDeferred.trimmed().isEmpty())
            deferred += groupDeferred + kSeparator;
    }
    return main + CollectModifiedItemsSQL(Files) + deferred;
}

QString TMSDatabase::GetOwnModificationSQL()
{
    // Raises the flag for one call and lowers it on each way out, an exception included. While it
    // is up, GetAlterSQL leaves out the object collections but still scripts storage and full-text
    // catalogs.
    struct TFlag {
        bool &value;
        explicit TFlag(bool &v) : value(v) { value = true; }
        ~TFlag() { value = false; }
    } flag(m_objectsUnmodified);
    return GetModificationSQL();
}

QString TMSDatabase::GetAlterSQL()
{
    QString text, trailing;
    bool trailingFetched = false;
    const TModifyList &list = ModifyList();
    for (int i = 0; i < list.Count(); ++i) {
        const TModifyItem &entry = list.Item(i);
        switch (entry.Kind) {
        case mkCreated:
            // CREATE DATABASE is built from the present values, so the remaining entries, the
            // storage and the object collections have nothing to add. Only the recovery options
            // follow it.
            return GetCreateSQL() + kSeparator + m_options->GetCreateOptionsSQL();
        case mkDropped:
            text += QStringLiteral("DROP DATABASE %1\r\nGO").arg(QuoteName(GetName())) + kSeparator;
            break;
        case mkRename:
            text += AlterDatabase(entry.Text, QStringLiteral("MODIFY NAME = %1").arg(QuoteName(GetName()))) +
                    kSeparator;
            break;
        case mkChanged: {
            const QString part = GetDatabaseAlterSQL(entry.Text);
            if (!part.isEmpty())
                text += part + kSeparator;
            // The text that takes the database offline is set aside for the end of the script. It
            // is built from the whole option difference and not from one entry, so one fetch is
            // enough however many changes are listed. No name is passed, because a rename will
            // already have run by then.
            if (!trailingFetched) {
                trailingFetched = true;
                trailing = m_options->GetTrailingOptionsSQL();
            }
            break;
        }
        case mkScript:
            text += entry.Text + kSeparator;
            break;
        default:
            break;
        }
    }

    const int v = ServerVersion;
    std::vector<TMetaCollection *> collections;
    if (IsServer2005OrLater(v))
        collections = {Schemas,    Assemblies,   XMLSchemaColls, PartitionFuncs, PartitionSchemes,
                       Aggregates, Certificates, AsymmetricKeys, SymmetricKeys,  MessageTypes,
                       Contracts,  Queues,       Services,       Routes,         RemoteServiceBindings};
    // Objects known unmodified give no script: their collections are not
    // walked (the full-text catalogs are not reset with the others).
    if (!m_objectsUnmodified) {
        for (TMetaCollection *collection : collections)
            text += CollectModifiedItemsSQL(collection);
    }
    text += GetStorageAlterSQL();
    // The order of this list is the order in the script: rules, defaults and domains come before
    // the tables that can use them, and tables before the views and procedures that read them.
    collections = {Users, Rules, Defaults, Domains};
    if (SupportsUserFunctions(v))
        collections.push_back(UDFs);
    collections.insert(collections.end(), {Tables, Views, Procedures});
    if (IsServer2005OrLater(v))
        collections.insert(collections.end(), {DDLTriggers, Synonyms});
    collections.push_back(FullTextCatalogs);
    for (TMetaCollection *collection : collections) {
        if (!m_objectsUnmodified || collection == FullTextCatalogs)
            text += CollectModifiedItemsSQL(collection);
    }

    // Removes the separator left by the last part, so that the trailing options are joined with
    // exactly one and a script without changes stays empty.
    while (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    if (!trailing.isEmpty()) {
        if (!text.isEmpty())
            text += kSeparator;
        text += trailing;
    }
    return text;
}

void TMSDatabase::ApplyChanges()
{
    // A new database does not exist on the server yet, so there is nothing to connect to. The
    // script has to run over a connection opened another way.
    if (IsNew() && !IsConnected()) {
        const QString script = GetModificationSQL();
        // The script is built in two forms beforehand, because whether the server accepts COLLATE
        // is settled only after the connection is open. GetCreateSQL reads the member Collation,
        // so it is emptied for the second form and put back even if building fails.
        const QString savedCollation = Collation;
        Collation.clear();
        QString withoutCollation;
        try {
            withoutCollation = GetModificationSQL();
        } catch (...) {
            Collation = savedCollation;
            throw;
        }
        Collation = savedCollation;
        {
            // Closes the temporary connection and sets up the database's own connection string
            // again, whether or not the script succeeds. An error on closing is swallowed, since
            // an exception leaving a destructor would end the program.
            struct TRestore {
                TMSDatabase *database;
                ~TRestore()
                {
                    try {
                        CloseConnectionToMaster(*database->m_connection);
                    } catch (...) {
                    }
                    database->SetupConnectionString();
                }
            } restore{this};
            OpenThroughProbeDatabase();
            // A failed version read does not stop the creation; the ServerVersion held at that
            // point then picks the script.
            try {
                ReadVersion(false);
            } catch (const Exception &) {
            }
            QString text = SupportsCollations(ServerVersion) ? script : withoutCollation;
            while (text.endsWith(QLatin1String("\r\n")))
                text.chop(2);
            ExecuteDDL(*m_batch, text, false);
        }
        // Reached only if the script ran without an exception. The inner block has ended, so
        // Connect below already works with the database's own connection string.
        AddModification(mkApplied);
        ChangedParts = 0;
        Connect();
        Disconnect();
        return;
    }
    // If the script throws, the lines below are skipped and the recorded changes stay pending.
    ExecuteScript(GetModificationSQL());
    AddModification(mkApplied);
    m_options->CommitOptions();
    ChangedParts = 0;
}
