/*
 * Turns the files and filegroups of a database into ALTER DATABASE batches and the file list of
 * CREATE DATABASE, and reads both back from the catalog. A collection builds the query for the
 * server's version; the rows then fill the members directly, while the setters also record change
 * bits, which the change scripts turn into clauses. A file refers to its group by name alone, so
 * counting a group's files or listing them means scanning the database's file list. File sizes are
 * held in 8 KB pages and become KB or MB only in script text. GetDatabaseAlterSQL changes a
 * group's state while it builds its text and puts it back through a guard.
 */
#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

#include <limits>

namespace
{

using ScriptText::kBlankLine;

// Saturates instead of wrapping: 3000000000 becomes 2147483647, so an oversized catalog value
// cannot turn negative and pass for another setting.
int ClampToInt(qint64 value)
{
    return int(
        qBound(qint64(std::numeric_limits<int>::min()), value, qint64(std::numeric_limits<int>::max())));
}

int VersionOfItem(const TMSBaseObject *item)
{
    return ServerVersionOf(item->GetMSDatabase());
}

// "ALTER DATABASE <db>\r\n<clause>\r\nGO".
QString AlterDatabaseText(const TMSBaseObject *item, const QString &clause)
{
    TMSDatabase *database = item->GetMSDatabase();
    return QStringLiteral("ALTER DATABASE %1\r\n%2\r\nGO")
        .arg(QuoteName(database ? database->GetName() : QString()), clause);
}

// The database name as it stands inside brackets of a catalog query.
QString BracketedDatabase(const TMSBaseCollection *collection)
{
    TMSDatabase *database = collection->GetMSDatabase();
    return BracketQuoteName(database ? database->GetName() : QString());
}

// Two empty names also match, and GetLogFilesText relies on that to pick the files without a
// group.
bool SameGroupName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

} // namespace

// A page has 8192 bytes, so the result is a whole number of KB: 128 pages give "1 MB", 100 pages
// give "800 KB". The 64-bit parameter keeps the multiplication from overflowing for any int page
// count. Zero is written without a unit.
QString PagesToSizeText(qint64 pages)
{
    if (pages == 0)
        return QStringLiteral("0");
    const qint64 bytes = pages * 8192;
    if (bytes % 1048576 == 0)
        return QString::number(bytes / 1048576) + QStringLiteral(" MB");
    return QString::number(bytes / 1024) + QStringLiteral(" KB");
}

// ---- TMSFile ----

void TMSFile::SetSize(int pages)
{
    if (pages == m_size)
        return;
    m_size = pages;
    SetChanged(fcSize);
}

void TMSFile::SetMaxSize(int pages)
{
    if (pages == m_maxSize)
        return;
    // MaxSizeText writes UNLIMITED for zero and for negative values alike, so a move from -1 to 0
    // is stored but records no change. Going from 1280 to -1, or back, does record one. The test
    // needs the old value and so must run before the assignment.
    const bool limited = m_maxSize > 0 || pages > 0;
    m_maxSize = pages;
    if (limited)
        SetChanged(fcMaxSize);
}

void TMSFile::SetGrowth(int value)
{
    if (value == m_growth)
        return;
    // As with the maximum size, a move between zero and a negative value is no change, while 128
    // to 0, which turns growth off, is one.
    const bool growing = m_growth > 0 || value > 0;
    m_growth = value;
    if (growing)
        SetChanged(fcGrowth);
}

void TMSFile::SetFileName(const QString &value)
{
    if (value == m_fileName)
        return;
    m_fileName = value;
    // The new path is kept in every case, but only a version that can move a file by script gets
    // the change bit; elsewhere the file would look modified with nothing to run.
    if (SupportsModifyFileName(VersionOfItem(this)))
        SetChanged(fcFileName);
}

QString TMSFile::GrowthText() const
{
    // The unit of m_growth depends on IsPercentGrowth: 10 is "10 %" with the flag set, while
    // without it 1280 is a page count and gives "10 MB". Zero gives a plain "0" either way.
    if (IsPercentGrowth && m_growth != 0)
        return QString::number(m_growth) + QStringLiteral(" %");
    return PagesToSizeText(m_growth);
}

QString TMSFile::MaxSizeText() const
{
    return m_maxSize > 0 ? PagesToSizeText(m_maxSize) : QStringLiteral("UNLIMITED");
}

// Builds the inside of the parentheses only, since ADD FILE, ADD LOG FILE and the CREATE DATABASE
// list each wrap it in their own way. The optional parts bring their separator in front of them,
// so no comma is left over when one is skipped.
QString TMSFile::GetFileSpecText() const
{
    const QString next = QStringLiteral(",\r\n    ");
    QString text = QStringLiteral("    ");
    if (!GetName().trimmed().isEmpty())
        text += QStringLiteral("NAME = %1").arg(QuoteName(GetName())) + next;
    text += QStringLiteral("FILENAME = N'%1'").arg(EscapeSingleQuotes(m_fileName));
    // A FILESTREAM container is a directory, for which the server takes no SIZE or FILEGROWTH.
    if (FileType == ftFileStream)
        return text;
    if (m_size > 0)
        text += next + QStringLiteral("SIZE = %1").arg(PagesToSizeText(m_size));
    // A file that does not grow never reaches a limit, so MAXSIZE is left out when growth is 0.
    if (m_growth != 0)
        text += next + QStringLiteral("MAXSIZE = %1").arg(MaxSizeText());
    // Written even when it is 0: without the clause the server would apply its default growth to a
    // file meant to stay at a fixed size.
    text += next + QStringLiteral("FILEGROWTH = %1").arg(GrowthText());
    return text;
}

QString TMSFile::GetCreateSQL()
{
    QString clause = IsLogFile() ? QStringLiteral("ADD LOG FILE (\r\n%1 )").arg(GetFileSpecText())
                                 : QStringLiteral("ADD FILE (\r\n%1 )").arg(GetFileSpecText());
    // Log files belong to no filegroup, so TO FILEGROUP is limited to data files. A data file
    // without a group name goes to the server's default group.
    if (!IsLogFile() && !FileGroupName.isEmpty())
        clause += QStringLiteral("\r\n  TO FILEGROUP %1").arg(QuoteName(FileGroupName));
    return AlterDatabaseText(this, clause);
}

QString TMSFile::GetDropStatement(const QString &name)
{
    return AlterDatabaseText(this, QStringLiteral("REMOVE FILE %1").arg(QuoteName(name)));
}

// Builds one MODIFY FILE from the recorded change bits. NAME comes first because it tells the
// server which file is meant; the parameter supplies it, so the text does not depend on the item's
// current name.
QString TMSFile::GetPropertyChangeSQL(const QString &name)
{
    QString list;
    int counter = 0;
    const QString prefix = QStringLiteral("    ");
    const QString separator = QStringLiteral(", ");
    AppendWrappedListItem(list, QStringLiteral("NAME = %1").arg(QuoteName(name)), counter, 2, prefix,
                          separator);
    if (FileType != ftFileStream) {
        if (IsChanged(fcSize))
            AppendWrappedListItem(list, QStringLiteral("SIZE = %1").arg(PagesToSizeText(m_size)), counter, 2,
                                  prefix, separator);
        // The same rule as in GetFileSpecText: no limit is scripted for a file that does not grow,
        // even when the limit changed.
        if (IsChanged(fcMaxSize) && m_growth != 0)
            AppendWrappedListItem(list, QStringLiteral("MAXSIZE = %1").arg(MaxSizeText()), counter, 2, prefix,
                                  separator);
        if (IsChanged(fcGrowth))
            AppendWrappedListItem(list, QStringLiteral("FILEGROWTH = %1").arg(GrowthText()), counter, 2,
                                  prefix, separator);
    }
    if (IsChanged(fcFileName) && SupportsModifyFileName(VersionOfItem(this)))
        AppendWrappedListItem(list, QStringLiteral("FILENAME = N'%1'").arg(EscapeSingleQuotes(m_fileName)),
                              counter, 2, prefix, separator);
    // NAME alone is no change the server accepts (a comment, say).
    if (counter < 2)
        return QString();
    // Wrapping may leave a line break after the last item; it is removed so that the closing
    // parenthesis follows directly.
    if (list.endsWith(QLatin1String("\r\n")))
        list.chop(2);
    return AlterDatabaseText(this, QStringLiteral("MODIFY FILE (\r\n%1 )").arg(list));
}

// Addresses the file by its old name and gives the current one as NEWNAME. The text is empty on
// versions that cannot rename a file.
QString TMSFile::GetRenameSQL(const QString &oldName)
{
    if (!SupportsFileRename(VersionOfItem(this)))
        return QString();
    return AlterDatabaseText(this, QStringLiteral("MODIFY FILE (\r\n%1 )")
                                       .arg(QStringLiteral("NAME = %1").arg(QuoteName(oldName)) +
                                            QStringLiteral(", ") +
                                            QStringLiteral("NEWNAME = %1").arg(QuoteName(GetName()))));
}

// Writes the members directly instead of calling the setters, so a read records no change. The id
// is replaced only when the row has a non-null id column.
void TMSFile::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const int id = RowColumn(row, "id");
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    m_fileName = RowText(row, "filename");
    FileGroupName = RowText(row, "groupname");
    m_size = ClampToInt(RowInt(row, "size"));
    m_maxSize = ClampToInt(RowInt(row, "maxsize"));
    m_growth = ClampToInt(RowInt(row, "growth"));
    if (SupportsFileStream(VersionOfItem(this))) {
        IsPercentGrowth = RowBool(row, "is_percent_growth");
        const qint64 type = RowInt(row, "type");
        // The range is checked before the cast to quint8, because a value such as 256 would
        // otherwise wrap to 0. Codes outside 0 to 4 count as row files.
        FileType = type >= 0 && type <= 4 ? quint8(type) : ftRows;
        State = ClampToInt(RowInt(row, "state"));
    } else {
        const qint64 status = RowInt(row, "status");
        // On these versions State holds the whole status word, not a state code as in the branch
        // above, so its values cannot be compared across versions. The flags are taken from the
        // same word: 0x100040 means a log file that grows by percent.
        State = ClampToInt(status);
        IsPercentGrowth = (status & 0x100000) != 0;
        FileType = (status & 0x40) ? ftLog : ftRows;
    }
}

// A source of another class gets only the base part copied. The members below are set without
// their setters, so these copies add no change bits.
void TMSFile::Assign(const TPersistent *source)
{
    TMSItemWOTran::Assign(source);
    auto *other = dynamic_cast<const TMSFile *>(source);
    if (!other || other == this)
        return;
    State = other->State;
    m_fileName = other->m_fileName;
    m_size = other->m_size;
    m_maxSize = other->m_maxSize;
    m_growth = other->m_growth;
    IsPercentGrowth = other->IsPercentGrowth;
    FileGroupName = other->FileGroupName;
    FileType = other->FileType;
}

// ---- TMSFileGroup ----

void TMSFileGroup::SetIsDefault(bool value)
{
    if (TakeValue(m_isDefault, value))
        SetChanged(gcDefault);
}

void TMSFileGroup::SetIsReadOnly(bool value)
{
    if (TakeValue(m_isReadOnly, value))
        SetChanged(gcReadOnly);
}

// Refreshes the file list first, so the count follows files added or removed since the last read.
// Without a database or a file list the answer is 0.
int TMSFileGroup::GetFileCount()
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || !database->Files)
        return 0;
    database->Files->CheckRefresh();
    int count = 0;
    for (int i = 0; i < database->Files->Count(); ++i) {
        if (SameGroupName(database->Files->GetItems(i)->FileGroupName, GetName()))
            ++count;
    }
    return count;
}

QString TMSFileGroup::ModifyStatement(const QString &name, const QString &action) const
{
    return AlterDatabaseText(this, QStringLiteral("MODIFY FILEGROUP %1 %2").arg(QuoteName(name), action));
}

// Adds the group and then sets its flags, each in a batch of its own. GetDatabaseAlterSQL clears
// both flags beforehand when the group is new, which reduces this text to the ADD FILEGROUP batch.
QString TMSFileGroup::GetCreateSQL()
{
    QString clause = QStringLiteral("ADD FILEGROUP %1").arg(QuoteName(GetName()));
    if (FileGroupType == msfgtFileStream && SupportsFileStream(VersionOfItem(this)))
        clause += QStringLiteral(" CONTAINS FILESTREAM");
    QString text = AlterDatabaseText(this, clause);
    if (m_isDefault)
        text += kBlankLine + ModifyStatement(GetName(), QStringLiteral("DEFAULT"));
    if (m_isReadOnly)
        text += kBlankLine + ModifyStatement(GetName(), QStringLiteral("READONLY"));
    return text;
}

QString TMSFileGroup::GetDropStatement(const QString &name)
{
    return AlterDatabaseText(this, QStringLiteral("REMOVE FILEGROUP %1").arg(QuoteName(name)));
}

QString TMSFileGroup::GetPropertyChangeSQL(const QString &name)
{
    QString text;
    // A group that stops being the default needs nothing: another one takes
    // that role.
    if (IsChanged(gcDefault) && m_isDefault)
        text = ModifyStatement(name, QStringLiteral("DEFAULT"));
    // Unlike DEFAULT, this flag is scripted in both directions, so clearing it writes READWRITE.
    if (IsChanged(gcReadOnly)) {
        if (!text.isEmpty())
            text += kBlankLine;
        text +=
            ModifyStatement(name, m_isReadOnly ? QStringLiteral("READONLY") : QStringLiteral("READWRITE"));
    }
    return text;
}

QString TMSFileGroup::GetRenameSQL(const QString &oldName)
{
    if (!SupportsFileRename(VersionOfItem(this)))
        return QString();
    return ModifyStatement(oldName, QStringLiteral("NAME = %1").arg(QuoteName(GetName())));
}

// Splits the group's script around the statements for its files: `main` can run before the files
// exist, `deferred` must run after them. For a new group that is to be the default, `main` adds
// the group and `deferred` holds MODIFY FILEGROUP with DEFAULT. When nothing has to wait,
// `deferred` stays empty.
void TMSFileGroup::GetDatabaseAlterSQL(QString &deferred, QString &main)
{
    deferred.clear();
    main.clear();
    const bool fileStream = FileGroupType == msfgtFileStream;
    const bool isNew = IsNew();
    // An existing data group, a dropped FILESTREAM group and one without a
    // recorded property change are scripted as they are.
    if (!isNew && (!fileStream || IsDropped() || !ModifyList().HasModification(mkChanged))) {
        main = GetModificationSQL();
        return;
    }
    const quint16 flagBits = quint16((1u << gcDefault) | (1u << gcReadOnly));
    // The script methods read the group's own members and change bits, so these are altered for a
    // while below; the saved copies are what the guard puts back.
    const quint16 savedChanges = GetChanges();
    const bool savedDefault = m_isDefault;
    const bool savedReadOnly = m_isReadOnly;
    // Restores in its destructor, so the group gets its flags back even if building the text
    // throws.
    struct TRestore {
        TMSFileGroup *group;
        quint16 changes;
        bool isDefault, isReadOnly;
        ~TRestore()
        {
            group->m_isDefault = isDefault;
            group->m_isReadOnly = isReadOnly;
            group->SetChanges(changes);
        }
    };
    quint16 deferredBits = 0;
    {
        TRestore restore{this, savedChanges, savedDefault, savedReadOnly};
        if (isNew) {
            // The server refuses DEFAULT and READONLY on a group without
            // files: the new group is added plain, and set once the files
            // of the script exist.
            m_isDefault = false;
            m_isReadOnly = false;
            // Only flags that are on need a later statement, as a group is added writable and not
            // as the default. With default set and read-only not, just the gcDefault bit is taken.
            deferredBits =
                quint16((savedDefault ? 1u << gcDefault : 0u) | (savedReadOnly ? 1u << gcReadOnly : 0u));
            // For a new group the guard puts back an adjusted set of bits: the flags that are on
            // count as changed, whether or not a setter recorded them. GetPropertyChangeSQL then
            // finds them, and a read-only flag that is off yields no needless READWRITE. These
            // bits stay on the group after the return.
            restore.changes = quint16((savedChanges & ~flagBits) | deferredBits);
        } else {
            deferredBits = savedChanges & flagBits;
        }
        // Hides the flag changes from GetModificationSQL, so they do not also appear in `main`.
        SetChanges(quint16(savedChanges & ~flagBits));
        main = GetModificationSQL();
    }
    // The inner block has to end before this point: GetPropertyChangeSQL needs the real flag
    // values and change bits, which the guard has just restored.
    if (deferredBits != 0)
        deferred = GetPropertyChangeSQL(GetName());
}

void TMSFileGroup::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const int id = RowColumn(row, "id");
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (SupportsFileStream(VersionOfItem(this))) {
        m_isDefault = RowBool(row, "is_default");
        m_isReadOnly = RowBool(row, "is_read_only");
        // "FD" is the catalog's code for a FILESTREAM group; every other code is treated as an
        // ordinary data group.
        FileGroupType = RowText(row, "type").compare(QLatin1String("FD"), Qt::CaseInsensitive) == 0
                            ? msfgtFileStream
                            : msfgtFile;
    } else {
        // The older catalog packs both flags into one word: a status of 24 (16 + 8) is a default
        // group that is also read-only.
        const qint64 status = RowInt(row, "status");
        m_isDefault = (status & 16) != 0;
        m_isReadOnly = (status & 8) != 0;
        FileGroupType = msfgtFile;
    }
}

void TMSFileGroup::Assign(const TPersistent *source)
{
    TMSItemWOTran::Assign(source);
    auto *other = dynamic_cast<const TMSFileGroup *>(source);
    if (!other || other == this)
        return;
    m_isDefault = other->m_isDefault;
    m_isReadOnly = other->m_isReadOnly;
    FileGroupType = other->FileGroupType;
}

// ---- TMSFiles ----

QString TMSFiles::GetGroupFileSpecs(const QString &groupName) const
{
    // Returns one parenthesised spec per file, or an empty text when no file matches, which
    // GetCreateDatabaseText takes as the sign of a group without files. An empty group name
    // selects the files that have none.
    QString text;
    for (int i = 0; i < Count(); ++i) {
        const TMSFile *file = GetItems(i);
        if (!SameGroupName(file->FileGroupName, groupName))
            continue;
        text += QStringLiteral("  ( ") + file->GetFileSpecText().trimmed() + QStringLiteral(" ),\r\n");
    }
    // Drops the ",\r\n" after the last entry, three characters; the minimum covers the case where
    // nothing was added.
    text.chop(qMin<qsizetype>(3, text.size()));
    return text;
}

QString TMSFiles::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    const QString database = BracketedDatabase(this);
    QString sql;
    if (SupportsFileStream(ServerVersionOf(GetMSDatabase()))) {
        // The outer join keeps log files, which have no filegroup and come back with a null group
        // name. Full-text files (type 4) are left out, and so are dropped files whose name is
        // merely still reserved. The column aliases match those of the older query, so FillFromRow
        // can use the same names for both.
        sql = QStringLiteral(
                  "SELECT f.file_id AS id, f.name, f.type, f.size, f.max_size AS maxsize, f.growth, f.state, "
                  "f.is_percent_growth, f.physical_name AS filename, g.name AS groupname FROM %1"
                  ".sys.database_files f LEFT OUTER JOIN %1.sys.filegroups g ON f.data_space_id = "
                  "g.data_space_id WHERE f.type <> 4 AND f.is_name_reserved != 1")
                  .arg(database);
        // The name is added after arg() has run, so a "%1" within a file name is not taken for a
        // placeholder. It continues with AND because this query already has a WHERE; the older one
        // below starts its own.
        sql += name.isEmpty()
                   ? QStringLiteral(" ORDER BY f.name")
                   : QStringLiteral(" AND f.name = N'") + EscapeSingleQuotes(name) + QLatin1Char('\'');
    } else {
        sql = QStringLiteral(
                  "SELECT f.fileid AS id, f.name, f.size, f.maxsize, f.growth, f.status, f.filename, "
                  "g.groupname FROM %1.dbo.sysfiles f LEFT OUTER JOIN %1.dbo.sysfilegroups g ON f.groupid = "
                  "g.groupid")
                  .arg(database);
        sql += name.isEmpty()
                   ? QStringLiteral(" ORDER BY f.name")
                   : QStringLiteral(" WHERE f.name = N'") + EscapeSingleQuotes(name) + QLatin1Char('\'');
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// ---- TMSFileGroups ----

QString TMSFileGroups::GetDefaultFileGroupName() const
{
    // FILESTREAM groups are skipped because they can carry a default flag of their own, next to
    // that of the data groups. The result is empty when no data group is marked.
    for (int i = 0; i < Count(); ++i) {
        const TMSFileGroup *group = GetItems(i);
        if (group->FileGroupType != msfgtFileStream && group->GetIsDefault())
            return group->GetName();
    }
    return QString();
}

// Yields two texts: `fileSpecs` for the ON clause of CREATE DATABASE and `statements` to run once
// the database exists. Both collections are refreshed in detail first, as the flags and file sizes
// are needed here.
void TMSFileGroups::GetCreateDatabaseText(QString &statements, QString &fileSpecs)
{
    TMSDatabase *database = GetMSDatabase();
    CheckDetailRefresh();
    if (database && database->Files)
        database->Files->CheckDetailRefresh();
    statements.clear();
    fileSpecs.clear();
    if (!database || !database->Files)
        return;
    const bool fileStream = SupportsFileStream(database->ServerVersion);
    std::vector<TMSFileGroup *> order;
    TMSFileGroup *primary = nullptr;
    for (int i = 0; i < Count(); ++i) {
        // The ON clause has to begin with the primary group, so it is moved to the front whatever
        // its place in the collection; the others keep their order.
        if (!primary && SameGroupName(GetItems(i)->GetName(), QStringLiteral("PRIMARY")))
            primary = GetItems(i);
    }
    if (primary)
        order.push_back(primary);
    for (int i = 0; i < Count(); ++i) {
        if (GetItems(i) != primary)
            order.push_back(GetItems(i));
    }
    for (TMSFileGroup *group : order) {
        const QString quoted = QuoteName(group->GetName());
        const QString files = database->Files->GetGroupFileSpecs(group->GetName());
        if (!files.isEmpty()) {
            if (group == primary) {
                fileSpecs += QStringLiteral("PRIMARY\r\n") + files + QStringLiteral(",\r\n");
            } else {
                QString suffix;
                // The order is fixed by the CREATE DATABASE syntax: CONTAINS FILESTREAM comes
                // before DEFAULT.
                if (fileStream && group->FileGroupType == msfgtFileStream)
                    suffix += QStringLiteral(" CONTAINS FILESTREAM");
                if (group->GetIsDefault())
                    suffix += QStringLiteral(" DEFAULT");
                fileSpecs += QStringLiteral("FILEGROUP %1%2\r\n%3").arg(quoted, suffix, files) +
                             QStringLiteral(",\r\n");
            }
        } else {
            // A group without files cannot be listed in the ON clause, which needs at least one
            // file for each group, so it is added by a separate statement.
            statements +=
                AlterDatabaseText(group, QStringLiteral("ADD FILEGROUP %1").arg(quoted)) + kBlankLine;
        }
        // CREATE DATABASE has no read-only option for a group, so this follows as a statement.
        if (group->GetIsReadOnly())
            statements +=
                AlterDatabaseText(group, QStringLiteral("MODIFY FILEGROUP %1 READONLY").arg(quoted)) +
                kBlankLine;
    }
    // Each group leaves ",\r\n" behind. Trimming takes the line break first, which makes the last
    // comma the final character for the test below.
    fileSpecs = TrimRight(fileSpecs);
    if (fileSpecs.endsWith(QLatin1Char(',')))
        fileSpecs.chop(1);
    statements = TrimRight(statements);
}

QString TMSFileGroups::GetLogFilesText()
{
    TMSDatabase *database = GetMSDatabase();
    // Log files are those with an empty group name. The list is used as loaded, with no refresh
    // here.
    return database && database->Files ? database->Files->GetGroupFileSpecs(QString()) : QString();
}

QString TMSFileGroups::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    const QString database = BracketedDatabase(this);
    QString sql;
    if (SupportsFileStream(ServerVersionOf(GetMSDatabase()))) {
        sql = QStringLiteral(
                  "SELECT g.data_space_id AS id, g.name, g.type, g.is_default, g.is_read_only FROM %1"
                  ".sys.filegroups g")
                  .arg(database);
        sql += name.isEmpty()
                   ? QStringLiteral(" ORDER BY g.data_space_id")
                   : QStringLiteral(" WHERE g.name = N'") + EscapeSingleQuotes(name) + QLatin1Char('\'');
    } else {
        // The old column names are aliased to id and name, so both queries give rows that the same
        // reading code accepts.
        sql = QStringLiteral(
                  "SELECT g.groupid AS id, g.groupname AS name, g.status FROM %1.dbo.sysfilegroups g")
                  .arg(database);
        sql += name.isEmpty()
                   ? QStringLiteral(" ORDER BY g.groupid")
                   : QStringLiteral(" WHERE g.groupname = N'") + EscapeSingleQuotes(name) + QLatin1Char('\'');
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSFileGroups::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *group = static_cast<TMSFileGroup *>(CurrentItem);
    if (!group || !namesOnly)
        return;
    // The kind is set even when only names are loaded, so that FILESTREAM groups can be told apart
    // before the details are read. Servers without FILESTREAM support give an ordinary data group.
    group->FileGroupType = SupportsFileStream(ServerVersionOf(GetMSDatabase())) &&
                                   RowText(row, "type").compare(QLatin1String("FD"), Qt::CaseInsensitive) == 0
                               ? msfgtFileStream
                               : msfgtFile;
}
