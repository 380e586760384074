/*
 * Models the indexes, key constraints and user statistics of a SQL Server table, view or table
 * type: it reads them from the catalog, tracks edits and writes T-SQL for them. TMSIndices builds
 * the catalog query; each row fills a TMSIndex, and further queries add its columns and
 * partitions. Setters raise change flags, which GetPropertyChangeSQL turns into ALTER INDEX or
 * drop-and-create statements, while GetIndexSQL and GetConstraintClause script the full
 * definition. Index properties must be read before columns, because reading a column depends on
 * the index type. Version checks pick between the older system tables and the newer catalog views.
 */
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

// The collection keeps ownership through the unique_ptr; the returned pointer stays valid while
// more partitions are added and dies when the list is cleared or reassigned.
TMSIndexPartition *TMSIndexPartitions::Add()
{
    m_items.push_back(std::make_unique<TMSIndexPartition>());
    return m_items.back().get();
}

void TMSIndexPartitions::Assign(const TMSIndexPartitions &source)
{
    // Without this test the clear below would empty the source before it is copied.
    if (&source == this)
        return;
    m_items.clear();
    for (const auto &item : source.m_items)
        Add()->Assign(*item);
}

// Appends one partition for each call, so callers clear the list before a reload. A column that is
// absent from the result set or NULL leaves the new partition's initial value in place.
void TMSIndexPartitions::LoadRow(const kv::DbRow &row)
{
    const kv::DbResultSet &set = row.Set();
    TMSIndexPartition *partition = Add();
    const int number = set.ColumnIndex(QStringLiteral("partition_number"));
    const int compression = set.ColumnIndex(QStringLiteral("data_compression"));
    const int rows = set.ColumnIndex(QStringLiteral("rows"));
    if (number >= 0 && !row.IsNull(number))
        partition->Id = row.AsInteger(number);
    if (compression >= 0 && !row.IsNull(compression)) {
        const int code = row.AsInteger(compression);
        // A code outside the range from mscmNone to mscmPage is stored as mscmNone, so the cast
        // cannot produce a value the scripts do not know.
        partition->Compression = code >= mscmNone && code <= mscmPage ? TMSTableCompression(code) : mscmNone;
    }
    if (rows >= 0 && !row.IsNull(rows))
        partition->RowCount = row.AsInt64(rows);
    partition->Accept();
}

void TMSIndexPartitions::AcceptAll(bool skip)
{
    // Passing true turns the call into a no-op.
    if (skip)
        return;
    for (const auto &item : m_items)
        item->Accept();
}

// Applies a compression setting for each partition and reports through changed whether anything
// differed. On a server without data compression the list is ignored and changed stays false.
void TMSIndexPartitions::SetCompressions(const QList<TMSTableCompression> &list, bool &changed)
{
    changed = false;
    TMSDatabase *database = dynamic_cast<TMSDatabase *>(m_owner);
    // The owner may be the database itself or an object inside it; for an object, its own database
    // replaces the result of the first cast.
    if (auto *owner = dynamic_cast<TMSBaseObject *>(m_owner))
        database = owner->GetMSDatabase();
    if (!SupportsDataCompression(ServerVersionOf(database)))
        return;
    const bool sameCount = list.size() == Count();
    // A different number of entries counts as a change at once, and the loop below is then skipped
    // because the positions no longer correspond.
    changed = !sameCount;
    for (int i = 0; sameCount && i < Count(); ++i) {
        if (m_items[size_t(i)]->Compression != list[i])
            changed = true;
    }
    if (!changed)
        return;
    // With equal counts only the compression is overwritten, so partition numbers and row counts
    // survive. For example, None, Page changed to None, None touches only the second partition's
    // compression.
    if (sameCount) {
        for (int i = 0; i < Count(); ++i)
            m_items[size_t(i)]->Compression = list[i];
        return;
    }
    // The partition count differs, so the list is rebuilt and numbered from 1: a list of three
    // entries yields Ids 1, 2 and 3. Row counts read earlier are lost here.
    m_items.clear();
    for (int i = 0; i < list.size(); ++i) {
        TMSIndexPartition *partition = Add();
        partition->Id = i + 1;
        partition->Compression = list[i];
    }
}

// Entries come in list order, which is partition number order after a load because the query sorts
// by it.
QList<TMSTableCompression> TMSIndexPartitions::Compressions() const
{
    QList<TMSTableCompression> list;
    for (const auto &item : m_items)
        list.append(item->Compression);
    return list;
}

// ---- Index parts ----

void TMSIndexPart::SetFieldName(const QString &value)
{
    // An unchanged value must return early, otherwise writing back the same name would mark the
    // part as modified and make the whole index look edited.
    if (m_fieldName == value)
        return;
    m_fieldName = value;
    Modified = true;
}

void TMSIndexPart::SetOrder(TMSIndexOrder value)
{
    if (m_order == value)
        return;
    m_order = value;
    Modified = true;
}

void TMSIndexPart::SetIsIncluded(bool value)
{
    if (m_isIncluded == value)
        return;
    m_isIncluded = value;
    Modified = true;
}

// Writes the members directly, because the setters would mark the copy as modified; the source's
// own Modified mark is carried over instead, so pending edits stay visible in the copy.
void TMSIndexPart::Assign(const TMSIndexPart &source)
{
    m_fieldName = source.m_fieldName;
    m_order = source.m_order;
    Modified = source.Modified;
    m_isIncluded = source.m_isIncluded;
}

TMSIndexPart *TMSIndexParts::Add()
{
    m_items.push_back(std::make_unique<TMSIndexPart>());
    return m_items.back().get();
}

void TMSIndexParts::Assign(const TMSIndexParts &source)
{
    // Guards against clearing the very list that is about to be copied.
    if (&source == this)
        return;
    m_items.clear();
    for (const auto &part : source.m_items)
        Add()->Assign(*part);
}

bool TMSIndexParts::IsModified() const
{
    for (const auto &part : m_items) {
        if (part->Modified)
            return true;
    }
    return false;
}

// ResetModifications passes its keep flag here, so a true value leaves the marks on the parts
// untouched.
void TMSIndexParts::ClearModified(bool skip)
{
    if (skip)
        return;
    for (const auto &part : m_items)
        part->Modified = false;
}

// Compares names exactly, including case, and returns the first match or -1 when the column is not
// part of the index.
int TMSIndexParts::IndexOfField(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[size_t(i)]->GetFieldName() == name)
            return i;
    }
    return -1;
}

// Compares position by position, since column order is part of an index definition: (A, B) and (B,
// A) are different. The Modified marks do not take part.
bool IndexPartsEqual(const TMSIndexParts &a, const TMSIndexParts &b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i) {
        const TMSIndexPart *x = a.GetItem(i);
        const TMSIndexPart *y = b.GetItem(i);
        if (x->GetFieldName() != y->GetFieldName() || x->GetOrder() != y->GetOrder() ||
            x->GetIsIncluded() != y->GetIsIncluded())
            return false;
    }
    return true;
}

// ---- TMSIndex ----

namespace
{

using ScriptText::kCrLf;

// Options that GetOptionsForDef lets through. The 0xF000 term also passes bits 12 to 15 unchanged.
const TMSIndexOptions kDefOptions(quint16((1u << msiopPadIndex) | (1u << msiopIgnoreDupKey) |
                                          (1u << msiopStatisticsNoRecompute) | (1u << msiopRowLock) |
                                          (1u << msiopPageLock) | (1u << msiopLOBCompaction) |
                                          (1u << msiopDataCompression) | 0xF000u));
// Options outside the definition mask. SetOptionsForDef puts their current values back, because a
// caller that works with the masked set cannot see them and would otherwise clear them.
const TMSIndexOptions kKeptOnDefWrite(quint16((1u << msiopDropExisting) | (1u << msiopSortInTempDB) |
                                              (1u << msiopOnline) | (1u << msiopFillFactor) |
                                              (1u << msiopMaxDOP)));
// Creation-time switches: changing them alone records no option change.
const TMSIndexOptions kCreationSwitches(quint16((1u << msiopDropExisting) | (1u << msiopSortInTempDB) |
                                                (1u << msiopOnline)));

// Reads the number through its text form. A missing column, a NULL and text that does not parse
// all give 0, so callers cannot tell these from a stored zero.
double RowFloat(const kv::DbRow &row, const QString &name)
{
    const int column = row.Set().ColumnIndex(name);
    if (column < 0 || row.IsNull(column))
        return 0;
    bool ok = false;
    const double value = row.AsString(column).trimmed().toDouble(&ok);
    return ok ? value : 0;
}

// Sets the running lists of a dependency search without emptying them.
class TAppendingLists
{
public:
    // Points both slots at the caller's lists for the lifetime of this object. The slots are held
    // by reference, so the object that contains them has to outlive this guard.
    TAppendingLists(TMSDependencyInfoList *&dependentsSlot, TMSDependencyInfoList *&referencesSlot,
                    TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
        : m_dependentsSlot(dependentsSlot), m_referencesSlot(referencesSlot)
    {
        m_dependentsSlot = dependents;
        m_referencesSlot = references;
    }
    // Clearing in the destructor also covers an exception from a query, so the slots do not keep
    // pointing at lists that belong to the caller.
    ~TAppendingLists()
    {
        m_dependentsSlot = nullptr;
        m_referencesSlot = nullptr;
    }
    // Copying is disabled because the copy's destructor would null the slots while the first guard
    // is still in use.
    TAppendingLists(const TAppendingLists &) = delete;
    TAppendingLists &operator=(const TAppendingLists &) = delete;

private:
    TMSDependencyInfoList *&m_dependentsSlot;
    TMSDependencyInfoList *&m_referencesSlot;
};

} // namespace

// Both child lists receive this index as their owner; SetCompressions on the partition list
// reaches the database through that link.
TMSIndex::TMSIndex(TCollection *collection)
    : TMSBaseSubItem(collection), m_parts(std::make_unique<TMSIndexParts>(this)),
      m_partitions(std::make_unique<TMSIndexPartitions>(this))
{
    // MAXDOP 0 is itself a legal SQL Server setting, so the start value of -1 remains distinct
    // from it.
    MaxDop = -1;
}

TMSIndex::~TMSIndex() = default;

// Returns null when the index is not held by a TMSIndices collection. The query builders below
// accept a null collection.
TMSIndices *TMSIndex::Indices() const
{
    return dynamic_cast<TMSIndices *>(GetCollection());
}

// Uses the parent's schema when there is a parent and falls back to the index's own namespace
// otherwise.
QString TMSIndex::ParentSchema() const
{
    TMetaObject *parent = GetParentObject();
    return parent ? parent->GetNameSpace() : GetNameSpace();
}

QString TMSIndex::ParentName() const
{
    TMetaObject *parent = GetParentObject();
    return parent ? parent->GetName() : QString();
}

bool TMSIndex::ParentIsTable() const
{
    return dynamic_cast<TMSTable *>(GetParentObject());
}

bool TMSIndex::ParentIsView() const
{
    return dynamic_cast<TMSView *>(GetParentObject());
}

// Table types are represented by TMSDomain, so this cast is the test for them.
bool TMSIndex::ParentIsTableType() const
{
    return dynamic_cast<TMSDomain *>(GetParentObject());
}

// Returns an empty list on servers without data compression, so the scripts built from it get no
// compression settings there.
QList<TMSTableCompression> TMSIndex::PartitionCompressions() const
{
    if (!SupportsDataCompression(ServerVersionOf(GetMSDatabase())))
        return {};
    return m_partitions->Compressions();
}

// ---- setters ----

void TMSIndex::SetFileGroup(const QString &value)
{
    // Moving an index to another file group is not handled as an option rebuild: icRecreate makes
    // GetPropertyChangeSQL write the CREATE statement again. The same holds for the other setters
    // that raise this flag.
    if (TakeValue(m_fileGroup, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetFileStreamGroup(const QString &value)
{
    if (TakeValue(m_fileStreamGroup, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetFillFactor(quint16 value)
{
    // The fill factor can be changed by a rebuild, so this raises icOptions rather than
    // icRecreate.
    if (TakeValue(m_fillFactor, value))
        SetChanged(icOptions);
}

void TMSIndex::SetClustered(bool value)
{
    // Recorded even when the value does not change, because it marks an explicit choice.
    // SetClustered(false) followed by SetPrimary(true) keeps the key nonclustered, while
    // SetPrimary(true) alone makes it clustered.
    ClusteredSet = true;
    if (m_clustered == value)
        return;
    m_clustered = value;
    SetChanged(icRecreate);
}

void TMSIndex::SetIsConstraint(bool value)
{
    if (TakeValue(m_isConstraint, value))
        SetChanged(icRecreate);
}

TMSIndexOptions TMSIndex::GetOptionsForDef() const
{
    return m_options & kDefOptions;
}

// Replaces the definition options and keeps the others. If the index has PadIndex and Online and
// the caller passes only RowLock, the result is RowLock and Online: PadIndex goes, Online stays.
// An option from the kept set can be added this way but not removed.
void TMSIndex::SetOptionsForDef(TMSIndexOptions value)
{
    SetOptions(value | (m_options & kKeptOnDefWrite));
}

void TMSIndex::SetOptions(TMSIndexOptions value)
{
    if (value == m_options)
        return;
    // Tracked by a flag of its own, because for primary and unique indexes the rebuild statement
    // includes this option only when it was changed. It has to be compared before m_options is
    // overwritten.
    if (value.Contains(msiopIgnoreDupKey) != m_options.Contains(msiopIgnoreDupKey))
        SetChanged(icIgnoreDupKey);
    // The XOR leaves a bit set for each option that differs, so it must be computed from the old
    // value, before the assignment below.
    const quint16 changed = quint16(value.Bits() ^ m_options.Bits());
    m_options = value;
    // The creation switches are masked out: turning on only Online stores the new value but leaves
    // nothing to record, whereas turning on Online and PadIndex together still raises icOptions.
    if (changed & ~kCreationSwitches.Bits())
        SetChanged(icOptions);
}

// A null pointer or the index's own list is ignored. The contents are not compared, so passing an
// equal list still marks the index for recreation.
void TMSIndex::SetParts(const TMSIndexParts *value)
{
    if (!value || value == m_parts.get())
        return;
    m_parts->Assign(*value);
    SetChanged(icRecreate);
}

void TMSIndex::SetPrimary(bool value)
{
    if (m_primary == value)
        return;
    m_primary = value;
    // A primary key becomes clustered by default, as in SQL Server, unless SetClustered was called
    // first. Clearing the primary flag later does not undo this.
    if (value && !ClusteredSet)
        m_clustered = true;
    SetChanged(icRecreate);
}

void TMSIndex::SetUnique(bool value)
{
    if (m_unique == value)
        return;
    m_unique = value;
    // A primary key is unique by nature, so the flag changes nothing on the server for it and no
    // recreation is recorded.
    if (!m_primary)
        SetChanged(icRecreate);
}

void TMSIndex::SetIndexType(TMSIndexType value)
{
    if (TakeValue(m_indexType, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetPrimaryXMLIndex(const QString &value)
{
    if (TakeValue(m_primaryXMLIndex, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetSecondaryXMLType(TMSSecondaryXMLIndexType value)
{
    if (TakeValue(m_secondaryXMLType, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetPartitionColumn(const QString &value)
{
    if (TakeValue(m_partitionColumn, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetDisabled(bool value)
{
    // Uses icState, which GetPropertyChangeSQL answers with ALTER INDEX ... DISABLE or REBUILD
    // instead of a new CREATE.
    if (TakeValue(m_disabled, value))
        SetChanged(icState);
}

void TMSIndex::SetFilter(const QString &value)
{
    if (TakeValue(m_filter, value))
        SetChanged(icRecreate);
}

void TMSIndex::SetGeoTessellationScheme(TMSGeoTessellationScheme value)
{
    if (TakeValue(m_geoScheme, value))
        SetChanged(icRecreate);
}

// The index must be 0 to 3, in the order xmin, ymin, xmax, ymax that FillFromRow uses.
void TMSIndex::SetGeoBox(int index, double value)
{
    if (m_geoBox[size_t(index)] == value)
        return;
    m_geoBox[size_t(index)] = value;
    SetChanged(icRecreate);
}

void TMSIndex::SetGeoLevelGrid(int level, TMSGeoLevelGrid value)
{
    // Levels count from 1 while the array starts at 0, so level 1 is slot 0 and level 4 is slot 3.
    // The range tests must stand before the array access; a level outside 1 to 4 is ignored.
    if (level < 1 || level > 4 || m_geoGrids[size_t(level - 1)] == value)
        return;
    m_geoGrids[size_t(level - 1)] = value;
    SetChanged(icRecreate);
}

void TMSIndex::SetGeoCellsPerObject(int value)
{
    if (TakeValue(m_geoCellsPerObject, value))
        SetChanged(icRecreate);
}

// ---- state ----

void TMSIndex::Assign(const TPersistent *source)
{
    TMSBaseSubItem::Assign(source);
    auto *other = dynamic_cast<const TMSIndex *>(source);
    // With a source of another type only the base part has been copied at this point. An
    // assignment to itself also stops here.
    if (!other || other == this)
        return;
    // Members are copied directly instead of through the setters, so this block raises no change
    // flags of its own.
    m_fileGroup = other->m_fileGroup;
    m_fileStreamGroup = other->m_fileStreamGroup;
    m_fillFactor = other->m_fillFactor;
    m_clustered = other->m_clustered;
    m_isConstraint = other->m_isConstraint;
    m_options = other->m_options;
    m_primary = other->m_primary;
    m_unique = other->m_unique;
    m_indexType = other->m_indexType;
    m_primaryXMLIndex = other->m_primaryXMLIndex;
    m_secondaryXMLType = other->m_secondaryXMLType;
    m_partitionColumn = other->m_partitionColumn;
    m_disabled = other->m_disabled;
    m_filter = other->m_filter;
    m_geoScheme = other->m_geoScheme;
    m_geoBox = other->m_geoBox;
    m_geoGrids = other->m_geoGrids;
    m_geoCellsPerObject = other->m_geoCellsPerObject;
    IndexId = other->IndexId;
    MaxDop = other->MaxDop;
    ClusteredSet = other->ClusteredSet;
    // Must travel with the copy, because GetDropStatement and GetRenameSQL choose their statement
    // by it.
    LoadedAsConstraint = other->LoadedAsConstraint;
    IsStatistics = other->IsStatistics;
    m_parts->Assign(*other->m_parts);
    m_partitions->Assign(*other->m_partitions);
}

bool TMSIndex::IsModified() const
{
    // The setters of a part mark only that part, so without the second test an edited column would
    // go unnoticed by the index.
    return TMSBaseSubItem::IsModified() || m_parts->IsModified();
}

void TMSIndex::ApplyChanges()
{
    TMSBaseSubItem::ApplyChanges();
    // Once changes are applied, the earlier explicit choice no longer counts, and a later
    // SetPrimary(true) may again pick clustered.
    ClusteredSet = false;
}

void TMSIndex::ResetModifications(bool keep)
{
    TMSBaseSubItem::ResetModifications(keep);
    m_parts->ClearModified(keep);
}

void TMSIndex::BeforeDestroy()
{
    // An existing index that was not refreshed may lack details such as LoadedAsConstraint, by
    // which GetDropStatement picks its form, so it is loaded before the base class handles the
    // drop. A new index has nothing on the server to load.
    if (IsMarkedDropped() && !IsRefreshed() && !IsNew()) {
        try {
            Refresh();
        } catch (const Exception &) {
            // The drop is recorded with what the model holds.
        }
    }
    TMSBaseSubItem::BeforeDestroy();
}

// ---- columns ----

QString TMSIndex::KeyColumnList(bool quoted) const
{
    // Included columns are left out only where the server knows INCLUDE. For parts A, B descending
    // and C included, the unquoted result is "A, B DESC"; on an older server C would be listed as
    // a key column.
    const bool skipIncluded = SupportsIncludedColumns(ServerVersionOf(GetMSDatabase()));
    QStringList columns;
    for (int i = 0; i < m_parts->Count(); ++i) {
        const TMSIndexPart *part = m_parts->GetItem(i);
        if (skipIncluded && part->GetIsIncluded())
            continue;
        QString column = quoted ? QuoteName(part->GetFieldName()) : part->GetFieldName();
        // Ascending is the T-SQL default and is not written out. The DESC suffix is added for both
        // quoted and unquoted lists.
        if (part->GetOrder() == msioDescending)
            column += QStringLiteral(" DESC");
        columns << column;
    }
    return columns.join(QStringLiteral(", "));
}

// Counterpart of KeyColumnList for the INCLUDE part. Key constraints and non-relational indexes
// such as XML or spatial ones take no INCLUDE clause in T-SQL, so they give an empty string.
QString TMSIndex::GetIncludedColumnsText(bool quoted) const
{
    if (!SupportsIncludedColumns(ServerVersionOf(GetMSDatabase())) || m_indexType != msitRelational ||
        m_isConstraint)
        return QString();
    QStringList columns;
    for (int i = 0; i < m_parts->Count(); ++i) {
        const TMSIndexPart *part = m_parts->GetItem(i);
        if (part->GetIsIncluded())
            columns << (quoted ? QuoteName(part->GetFieldName()) : part->GetFieldName());
    }
    return columns.join(QStringLiteral(", "));
}

bool TMSIndex::HasGeneratedName() const
{
    // T-SQL does not allow naming a constraint inside a table type, so any name found there came
    // from the server.
    if (ParentIsTableType())
        return true;
    return IsGeneratedName(GetName(), QStringLiteral("PK__")) ||
           IsGeneratedName(GetName(), QStringLiteral("UQ__"));
}

// ---- scripts ----

TMSIndexOptionsArgs TMSIndex::OptionArgs() const
{
    // Fills only the settings common to all option lists; layout, compression and the treatment of
    // IGNORE_DUP_KEY are left for the caller, since GetConstraintClause and GetPropertyChangeSQL
    // need them differently.
    TMSIndexOptionsArgs args;
    args.IndexType = m_indexType;
    args.MaxDop = MaxDop;
    args.FillFactor = m_fillFactor;
    args.IsConstraint = m_isConstraint;
    args.Unique = m_unique;
    args.Options = m_options;
    return args;
}

QString TMSIndex::BuildCreateSQL(bool forRecreate)
{
    const int version = ServerVersionOf(GetMSDatabase());
    // The comment statement has to address the index by name, so a commented index is created
    // under its current name even when the server generated that name.
    if (SupportsExtendedProperties(version) && !GetComment().trimmed().isEmpty())
        return GetIndexSQL(GetName()) + QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    // Only the ALTER TABLE ... ADD PRIMARY KEY / UNIQUE form can leave the
    // name to the server; any other statement needs it.
    const bool keyConstraintForm = !IsStatistics && m_indexType == msitRelational && (m_primary || m_unique);
    // The name is dropped only if nothing later has to refer to it. A recreation keeps the present
    // name, so an index called PK__ plus a suffix does not get a different one merely because it
    // was changed.
    if (HasGeneratedName() && keyConstraintForm && !m_disabled && GetComment().isEmpty() && !forRecreate)
        return GetIndexSQL(QString());
    return GetIndexSQL(GetName());
}

QString TMSIndex::GetIndexSQL(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    const QString ownSchema = GetNameSpace();
    // The index's own namespace wins; the parent's schema fills in when it is empty.
    const QString schema = ownSchema.isEmpty() ? ParentSchema() : ownSchema;
    if (IsStatistics) {
        // Statistics take plain column names (no sort order), and
        // NORECOMPUTE is one of their WITH options.
        const bool skipIncluded = SupportsIncludedColumns(ServerVersionOf(database));
        QStringList columns;
        for (int i = 0; i < m_parts->Count(); ++i)
            if (!skipIncluded || !m_parts->GetItem(i)->GetIsIncluded())
                columns << QuoteName(m_parts->GetItem(i)->GetFieldName());
        return QStringLiteral("CREATE STATISTICS %1 ON %2.%3\r\n  (%4)%5\r\nGO")
            .arg(QuoteName(name), QuoteName(schema), QuoteName(ParentName()),
                 columns.join(QStringLiteral(", ")),
                 m_options.Contains(msiopStatisticsNoRecompute) ? QStringLiteral("\r\n  WITH NORECOMPUTE")
                                                                : QString());
    }
    TMSIndexTextArgs args;
    args.Name = name;
    args.Schema = schema;
    args.TableName = ParentName();
    args.KeyColumns = KeyColumnList(true);
    args.IncludedColumns = GetIncludedColumnsText(true);
    args.IndexType = m_indexType;
    args.FileGroup = m_fileGroup;
    args.PartitionColumn = m_partitionColumn;
    args.PrimaryXmlIndex = m_primaryXMLIndex;
    args.Filter = m_filter;
    args.FileStreamGroup = m_fileStreamGroup;
    if (auto *table = dynamic_cast<TMSTable *>(GetParentObject())) {
        TMSFields *fields = table->GetFields();
        // The FILESTREAM group is dropped only when the table's fields are loaded and none of them
        // is a FILESTREAM column. An empty field list proves nothing, so the group is then kept.
        if (fields && fields->Count() > 0 && !fields->HasFileStreamColumn())
            args.FileStreamGroup.clear();
    }
    args.Options = m_options;
    args.UseDefaultOptions = UseDefaultOptions;
    args.FillFactor = m_fillFactor;
    args.MaxDop = MaxDop;
    args.IsConstraint = m_isConstraint;
    args.Clustered = m_clustered;
    args.Primary = m_primary;
    args.Unique = m_unique;
    args.OnView = ParentIsView();
    args.OnTableType = ParentIsTableType();
    args.Disabled = m_disabled;
    args.SecondaryXmlType = m_secondaryXMLType;
    args.Compressions = PartitionCompressions();
    args.TessellationScheme = m_geoScheme;
    args.BoundingBox = m_geoBox;
    args.LevelGrids = m_geoGrids;
    args.CellsPerObject = m_geoCellsPerObject;
    const QString text = IndexCreateSQL(database, args);
    // An empty text is returned as it is, so that the SET batch is not written with no index
    // statement behind it.
    if (text.isEmpty() || !NeedsIndexedDataOptions())
        return text;
    // The batch before may have left any SET state (a trigger or procedure
    // created under QUOTED_IDENTIFIER OFF, say); SQL Server refuses such an
    // index, and later writes to the table, under other settings.
    return SetOptionsForIndexedData() + QStringLiteral("\r\n\r\n") + text;
}

// Tells whether the script must first set the session options SQL Server demands for filtered
// indexes and for indexes on computed columns. Included columns are checked along with the key
// columns.
bool TMSIndex::NeedsIndexedDataOptions()
{
    // A view's index carries the settings already.
    if (IsStatistics || ParentIsView() || ParentIsTableType())
        return false;
    // A filter alone is enough, so this comes before the parent test and the column lookup.
    if (!m_filter.trimmed().isEmpty())
        return true;
    auto *table = dynamic_cast<TMSTable *>(GetParentObject());
    if (!table)
        return false;
    for (int i = 0; i < m_parts->Count(); ++i) {
        const TMSField *field = table->FindField(m_parts->GetItem(i)->GetFieldName());
        // A field counts as computed by its flag or by a non-empty formula; a column the table
        // does not know is passed over.
        if (field && (field->IsComputed || !field->GetFormula().trimmed().isEmpty()))
            return true;
    }
    return false;
}

QString TMSIndex::GetConstraintClause()
{
    const int version = ServerVersionOf(GetMSDatabase());
    // SQL Server makes a PRIMARY KEY clustered and a UNIQUE constraint nonclustered unless told
    // otherwise. A nonclustered primary key therefore has to say NONCLUSTERED, while a
    // nonclustered UNIQUE needs no keyword.
    const QString kind = m_clustered ? QStringLiteral(" CLUSTERED")
                         : m_primary ? QStringLiteral(" NONCLUSTERED")
                                     : QString();
    // The two-argument form of arg replaces both markers in one pass, so a column name that
    // contains "%1" or "%2" is not expanded again. The kind text brings its own leading space.
    QString clause = (m_primary ? QStringLiteral("PRIMARY KEY%1 (%2)") : QStringLiteral("UNIQUE%1 (%2)"))
                         .arg(kind, KeyColumnList(true));
    // A generated name is left out, which lets the server choose a new one and avoids a clash when
    // the script runs elsewhere.
    if (!GetName().isEmpty() && !HasGeneratedName())
        clause = QStringLiteral("CONSTRAINT %1 %2").arg(QuoteName(GetName()), clause);
    const bool tableType = ParentIsTableType();
    if (SupportsIndexOptionList(version)) {
        // With UseDefaultOptions set, the clause stays silent and the server's defaults apply;
        // FillFromRow clears the flag, so a loaded index writes its options out.
        if (!UseDefaultOptions) {
            TMSIndexOptionsArgs args = OptionArgs();
            args.IncludeIgnoreDupKey = true;
            args.OmitDropExisting = false;
            args.PerLine = 3;
            args.LinePrefix = QStringLiteral("      ");
            args.TableType = tableType;
            args.Wrap = true;
            // Compression settings are left out for a key inside a table type.
            if (!tableType)
                args.Compressions = PartitionCompressions();
            clause += QStringLiteral("\r\n    ") + IndexOptionsClause(GetMSDatabase(), args);
        }
    } else if (m_fillFactor != 0) {
        // T-SQL accepts 1 to 100 here; 0 stands for the server default and is therefore not
        // written.
        clause += QStringLiteral("\r\n    WITH FILLFACTOR = %1").arg(m_fillFactor);
    }
    auto *table = dynamic_cast<TMSTable *>(GetParentObject());
    // A constraint without an ON clause goes where the table goes, so the clause appears only when
    // the location differs or the parent is not a table.
    if (!m_fileGroup.isEmpty() && (!table || m_fileGroup != table->GetFileGroup())) {
        clause += QStringLiteral("\r\n    ON ") + QuoteName(m_fileGroup);
        // With a partition column the name is that of a partition scheme, which T-SQL wants
        // followed by the column in parentheses.
        if (!m_partitionColumn.isEmpty())
            clause += QLatin1Char('(') + BracketQuoteName(m_partitionColumn) + QLatin1Char(')');
    }
    return clause;
}

QString TMSIndex::GetDropStatement(const QString &name)
{
    const QString schema = QuoteName(ParentSchema());
    const QString parent = QuoteName(ParentName());
    const QString index = QuoteName(name);
    // Tests how the index was loaded, not m_isConstraint, because the server still holds the old
    // form. If a unique constraint was edited into a plain index, m_isConstraint is already false,
    // yet DROP INDEX would be refused and DROP CONSTRAINT is needed.
    if (LoadedAsConstraint)
        return QStringLiteral("ALTER TABLE %1.%2\r\nDROP CONSTRAINT %3\r\nGO").arg(schema, parent, index);
    if (IsStatistics)
        return QStringLiteral("DROP STATISTICS %1.%2.%3\r\nGO").arg(schema, parent, index);
    // Newer servers name the index first and its table after ON; older ones take the index as the
    // last part of a dotted name.
    if (SupportsDropIndexOn(ServerVersionOf(GetMSDatabase())))
        return QStringLiteral("DROP INDEX %1 ON %2.%3\r\nGO").arg(index, schema, parent);
    return QStringLiteral("DROP INDEX %1.%2.%3\r\nGO").arg(schema, parent, index);
}

QString TMSIndex::GetRenameSQL(const QString &oldName)
{
    // A constraint is an object in its own right and is left to the base class; a plain index
    // needs the table in its path and the 'INDEX' type below.
    if (LoadedAsConstraint)
        return TMSBaseSubItem::GetRenameSQL(oldName);
    const QString path = QuoteName(ParentSchema()) + QLatin1Char('.') + QuoteName(ParentName()) +
                         QLatin1Char('.') + QuoteName(oldName);
    // The old name is passed as a quoted three-part path, but the new name stays bare: sp_rename
    // takes it literally, so brackets would become part of the name.
    return QStringLiteral("EXEC sp_rename %1, %2, 'INDEX'\r\nGO")
        .arg(QuoteStringLiteralW(path), QuoteStringLiteralW(GetName()));
}

QString TMSIndex::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    const QString levelType = database ? database->GetSchemaLevelType() : QStringLiteral("schema");
    // Three pairs of level type and level name, as the extended property procedures expect:
    // schema, then table or view, then constraint or index.
    return QStringLiteral("%1, %2, %3, %4, %5, %6")
        .arg(QuoteStringLiteralW(levelType), QuoteStringLiteralW(ParentSchema()),
             QuoteStringLiteralW(ParentIsTable() ? QStringLiteral("table") : QStringLiteral("view")),
             QuoteStringLiteralW(ParentName()),
             QuoteStringLiteralW(m_isConstraint ? QStringLiteral("constraint") : QStringLiteral("index")),
             QuoteStringLiteralW(name));
}

// Turns the change flags into one script, empty when no statement applies. The name parameter is
// the index's name on the server, which can differ from GetName() while a rename is pending.
QString TMSIndex::GetPropertyChangeSQL(const QString &name)
{
    const int version = ServerVersionOf(GetMSDatabase());
    const bool v2005 = SupportsAlterIndex(version);
    const QString index = QuoteName(name);
    const QString table = QuoteName(ParentSchema()) + QLatin1Char('.') + QuoteName(ParentName());
    QString script;
    // Skips empty statements and puts a blank line only between two statements, so callers need
    // not know which one comes first.
    auto append = [&script](const QString &statement) {
        if (statement.isEmpty())
            return;
        if (!script.isEmpty())
            script += QStringLiteral("\r\n\r\n");
        script += statement;
    };
    // A recreation replaces most separate steps, since the new CREATE carries the options and the
    // comment. The index also comes back enabled, so REBUILD is not needed, though a requested
    // DISABLE still follows.
    const bool recreate = IsChanged(icRecreate);
    if (v2005 && IsChanged(icOptions) && !recreate) {
        TMSIndexOptionsArgs args = OptionArgs();
        // For a primary or unique index the option is named only when it was changed: a new fill
        // factor on a unique index leaves it out, while other indexes include it.
        args.IncludeIgnoreDupKey = (!m_primary && !m_unique) || IsChanged(icIgnoreDupKey);
        args.OmitDropExisting = true;
        args.PerLine = 0;
        args.LinePrefix = QStringLiteral("    ");
        args.TableType = false;
        args.Wrap = false;
        append(QStringLiteral("ALTER INDEX %1\r\n  ON %2\r\n  REBUILD WITH (%3)\r\nGO")
                   .arg(index, table, IndexOptionsClause(GetMSDatabase(), args)));
    } else if (recreate) {
        // DROP_EXISTING replaces an index of the same name in one statement. With a pending
        // rename, or without the option, the old index is dropped first under its server name.
        if (name == GetName() && m_options.Contains(msiopDropExisting))
            append(BuildCreateSQL(true));
        else
            append(GetDropStatement(name) + QStringLiteral("\r\n\r\n") + BuildCreateSQL(true));
    }
    // The enabled state and the comment go with an option rebuild too, so
    // that neither change is lost when both were made.
    if (v2005 && IsChanged(icState) && (m_disabled || !recreate))
        append(QStringLiteral("ALTER INDEX %1\r\n  ON %2\r\n  %3\r\nGO")
                   .arg(index, table, m_disabled ? QStringLiteral("DISABLE") : QStringLiteral("REBUILD")));
    // Left out on recreation because BuildCreateSQL already appends the comment there.
    if (SupportsExtendedProperties(version) && IsChanged(icComment) && !recreate)
        append(GetCommentSQL(name, false));
    return script;
}

// Collects foreign keys that refer to the indexed columns as dependents, and the parent object as
// a reference. On servers from 2005 on, a partition scheme used by the index is looked up too.
void TMSIndex::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseSubItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    const int version = ServerVersionOf(database);
    const bool v2005 = IsServer2005OrLater(version);
    // The catalog views and the older system tables name the object id and parent id differently;
    // the query text below is built with whichever applies.
    const QString key = v2005 ? QStringLiteral("object_id") : QStringLiteral("id");
    const QString parentKey = v2005 ? QStringLiteral("parent_object_id") : QStringLiteral("parent_obj");
    const QString schema = ParentSchema();
    const QString parent = ParentName();
    // Index names are unique per table, not per schema: every query names
    // the table too.
    const QString foreignKeys =
        QStringLiteral(
            "  SELECT do.name, do.type, du.name AS usrname, c.name AS depcolname,  CAST(1 AS bit) AS onobj, "
            "t.name AS parname, CAST('' AS sysname) AS colname FROM syscolumns c INNER") +
        ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("c.id")) + QStringLiteral(" INNER") +
        SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) +
        QStringLiteral(" INNER JOIN sysforeignkeys k ON k.rkeyid = c.id AND k.rkey = c.colid") +
        QStringLiteral(" INNER JOIN sysindexkeys i ON i.id = o.") + key +
        QStringLiteral(" AND i.colid = k.rkey") + QStringLiteral(" INNER JOIN sysindexes si ON si.id = o.") +
        key + QStringLiteral(" AND si.indid = i.indid") + QStringLiteral(" INNER") +
        ObjectJoinClause(version, QStringLiteral("do"), QStringLiteral("k.constid")) +
        QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("du"), QStringLiteral("do")) +
        QStringLiteral(" INNER") +
        ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("do.") + parentKey) +
        QStringLiteral(" WHERE u.name = ") + QuoteStringLiteralW(schema) + QStringLiteral(" AND si.name = ") +
        QuoteStringLiteralW(GetName()) + QStringLiteral(" AND o.name = ") + QuoteStringLiteralW(parent);
    // Must stand before the queries and live until both are done, since the row callbacks run
    // while the slots point at the caller's lists.
    TAppendingLists running(m_dependents, m_references, dependents, references);
    try {
        // The query joins by referenced column, so a foreign key over two columns that are both in
        // this index returns two rows.
        database->ExecQuery(foreignKeys, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
        auto self = std::make_unique<TMSDependencyInfo>();
        self->ObjectName = parent;
        self->SchemaName = schema;
        TMetaObject *parentObject = GetParentObject();
        if (dynamic_cast<TMSView *>(parentObject))
            self->ObjectType = QStringLiteral("V");
        else if (dynamic_cast<TMSDomain *>(parentObject))
            self->ObjectType = QStringLiteral("T");
        else if (parentObject && parentObject->IsSystemObject())
            self->ObjectType = QStringLiteral("S");
        else
            self->ObjectType = QStringLiteral("U");
        // The parent is added on each server version, whether or not the queries return any rows.
        references->Add(std::move(self));
        if (v2005) {
            // Restricted to data spaces of type 'PS', the partition schemes. An index on an
            // ordinary file group returns no row here.
            const QString scheme =
                QStringLiteral(
                    " SELECT si.name, u.name AS usrname, 'K' AS type, ds.name as depname, ds.type as "
                    "deptype,  "
                    "'' AS depusrname, ds.name AS parname, ds.type AS partype, 0 as number, 0 as depnumber,  "
                    "'' AS colname, '' AS depcolname, '' as depparname, '' as deppartype,  CAST(0 as bit) AS "
                    "readobj, CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM sys.indexes si "
                    "INNER") +
                ObjectJoinClause(version, QStringLiteral("o"), QStringLiteral("si.object_id")) +
                QStringLiteral(" INNER") +
                SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("o")) +
                QStringLiteral(" INNER JOIN sys.data_spaces ds ON si.data_space_id = ds.data_space_id") +
                QStringLiteral(" WHERE ds.type = 'PS' AND si.name = ") + QuoteStringLiteralW(GetName()) +
                QStringLiteral(" AND u.name = ") + QuoteStringLiteralW(schema) +
                QStringLiteral(" AND o.name = ") + QuoteStringLiteralW(parent);
            database->ExecQuery(scheme, [this](const kv::DbRow &row) { AddDependencyRow(row); });
        }
    } catch (...) {
        // A failed query must not leave a half-filled result, so both lists are emptied, including
        // what the base class added, before the exception goes on.
        dependents->Clear();
        references->Clear();
        throw;
    }
}

// ---- loading ----

void TMSIndex::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    // Loads by assigning members directly, so no change flags are raised. Values that only some
    // versions deliver are reset first, so a refresh does not keep stale ones.
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool tableType = ParentIsTableType();
    UseDefaultOptions = false;
    // Index comments are extended properties, which exist from SQL Server 2000 on; for table types
    // the query selects no comment columns.
    if (!IsServer2000OrLater(version) || tableType) {
        TMetaObject::SetComment(QString());
    } else {
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
        // The comment on the index itself wins. For a key constraint it may sit on the constraint
        // object instead, which the second column delivers.
        if (GetComment().isEmpty())
            LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt2")));
    }
    m_fileGroup = RowText(row, QStringLiteral("groupname"));
    m_fillFactor = quint16(RowInt(row, QStringLiteral("OrigFillFactor")));
    IndexId = int(RowInt(row, QStringLiteral("indid")));
    m_partitionColumn.clear();
    // SQL Server gives the clustered index of a table the id 1 and nonclustered ones higher ids.
    m_clustered = IndexId == 1;
    m_options = TMSIndexOptions();
    m_primaryXMLIndex.clear();
    m_secondaryXMLType = sxtValue;
    m_fileStreamGroup.clear();
    m_filter.clear();
    if (IsServer2005OrLater(version)) {
        const bool primaryKey = RowBool(row, QStringLiteral("is_primary_key"));
        const bool uniqueConstraint = RowBool(row, QStringLiteral("is_unique_constraint"));
        m_primary = primaryKey;
        m_unique = uniqueConstraint || RowBool(row, QStringLiteral("is_unique"));
        // Only a PRIMARY KEY or UNIQUE constraint counts here; an index made with CREATE UNIQUE
        // INDEX is unique but not a constraint.
        m_isConstraint = primaryKey || uniqueConstraint;
        // Has to be set before the columns are read, because LoadPartFromRow accepts included
        // columns only for a relational index.
        m_indexType = IndexTypeFromCatalogType(int(RowInt(row, QStringLiteral("type"))));
        m_options.Set(msiopIgnoreDupKey, RowBool(row, QStringLiteral("ignore_dup_key")));
        m_options.Set(msiopPadIndex, RowBool(row, QStringLiteral("is_padded")));
        m_options.Set(msiopStatisticsNoRecompute, RowBool(row, QStringLiteral("no_recompute")));
        m_options.Set(msiopRowLock, RowBool(row, QStringLiteral("allow_row_locks")));
        m_options.Set(msiopPageLock, RowBool(row, QStringLiteral("allow_page_locks")));
        IsStatistics = RowBool(row, QStringLiteral("user_created"));
        if (!tableType) {
            m_primaryXMLIndex = RowText(row, QStringLiteral("prixml"));
            m_secondaryXMLType = SecondaryXMLTypeFromCode(RowText(row, QStringLiteral("secondary_type")));
            if (IsServer2008OrLater(version))
                m_fileStreamGroup = RowText(row, QStringLiteral("fsgroup"));
        }
        m_disabled = RowBool(row, QStringLiteral("is_disabled"));
        if (IsServer2008OrLater(version)) {
            // The definition is NULL for an unfiltered index and is stored as an empty string,
            // which the scripts treat as no filter.
            const int filter = row.Set().ColumnIndex(QStringLiteral("filter_definition"));
            m_filter = filter >= 0 && !row.IsNull(filter) ? row.AsString(filter) : QString();
        }
        if (IsServer2008OrLater(version) && m_indexType == msitSpatial) {
            m_geoScheme = TessellationSchemeFromText(RowText(row, QStringLiteral("tessellation_scheme")));
            // The order xmin, ymin, xmax, ymax is the one SetGeoBox relies on. A geography index
            // has no bounding box, so its NULL columns become zeros.
            m_geoBox = {RowFloat(row, QStringLiteral("bounding_box_xmin")),
                        RowFloat(row, QStringLiteral("bounding_box_ymin")),
                        RowFloat(row, QStringLiteral("bounding_box_xmax")),
                        RowFloat(row, QStringLiteral("bounding_box_ymax"))};
            // Level 1 reads level_1_grid_desc into slot 0, and so on up to level 4 in slot 3.
            for (int level = 1; level <= 4; ++level)
                m_geoGrids[size_t(level - 1)] =
                    GeoLevelGridFromText(RowText(row, QStringLiteral("level_%1_grid_desc").arg(level)));
            m_geoCellsPerObject = int(RowInt(row, QStringLiteral("cells_per_object")));
        }
    } else {
        // Older servers pack these properties into one number. A status of 0x802 gives a
        // constraint that is primary and unique; 0x1000 gives a unique constraint that is not
        // primary; 0x2 alone gives a plain unique index.
        const qint64 status = RowInt(row, QStringLiteral("status"));
        m_isConstraint = status & 0x1800;
        m_primary = status & 0x800;
        m_unique = status & 0x1002;
        m_indexType = msitRelational;
        m_options.Set(msiopIgnoreDupKey, status & 0x1);
        m_options.Set(msiopPadIndex, status & 0x100);
        m_options.Set(msiopStatisticsNoRecompute, status & 0x1000000);
        IsStatistics = status & 0x40;
        m_disabled = false;
    }
    // Remembers the form the server holds, so that later edits to m_isConstraint do not mislead
    // the drop and rename statements.
    LoadedAsConstraint = m_isConstraint;
    m_parts->Clear();
    m_partitions->Clear();
    // Outside a load the index fetches its own columns and partitions. During a load these queries
    // are skipped, because they would run once per index.
    if (!IsInLoad(this) && database) {
        TMSIndices *indices = Indices();
        database->ExecQuery(IndexColumnsSQL(indices, GetName(), false),
                            [this](const kv::DbRow &partRow) { LoadPartFromRow(partRow); });
        // Must follow the column query, as it looks at the number of parts and the name of the
        // first.
        MarkKeyColumn();
        if (SupportsDataCompression(version))
            database->ExecQuery(
                IndexPartitionsSQL(indices, GetName(), false),
                [this](const kv::DbRow &partitionRow) { m_partitions->LoadRow(partitionRow); });
    }
    // LoadPartFromRow goes through the setters, which mark the parts as modified; without this a
    // freshly loaded index would appear edited.
    m_parts->ClearModified();
    m_partitions->AcceptAll();
    ClusteredSet = false;
}

void TMSIndex::LoadPartFromRow(const kv::DbRow &row)
{
    const int version = ServerVersionOf(GetMSDatabase());
    TMSIndexPart *part = m_parts->Add();
    const QString name = RowText(row, QStringLiteral("name"));
    // A new part goes through setters here, so whoever calls this must clear the modified marks
    // afterwards.
    part->SetFieldName(name);
    part->SetOrder(msioAscending);
    if (IsServer2005OrLater(version)) {
        if (RowBool(row, QStringLiteral("is_descending_key")))
            part->SetOrder(msioDescending);
        // Depends on m_indexType from the index row; for XML, spatial and other non-relational
        // indexes the flag stays false.
        part->SetIsIncluded(SupportsIncludedColumns(version) && m_indexType == msitRelational &&
                            RowBool(row, QStringLiteral("is_included_column")));
        // A positive ordinal marks the column the index is partitioned on. The index row does not
        // carry it, so it is picked up here after FillFromRow has cleared it.
        if (RowInt(row, QStringLiteral("partition_ordinal")) > 0)
            m_partitionColumn = name;
    } else if (IsServer2000OrLater(version)) {
        // Servers before 2000 have no descending keys, so their parts keep the ascending order set
        // above.
        if (RowInt(row, QStringLiteral("dsc")) == 1)
            part->SetOrder(msioDescending);
    }
}

void TMSIndex::MarkKeyColumn()
{
    auto *table = dynamic_cast<TMSTable *>(GetParentObject());
    // Only a single-column key marks its field, because in a key over (A, B) neither column is
    // unique by itself.
    if (!table || m_parts->Count() != 1 || !(m_primary || m_unique))
        return;
    // The flags are combined with those already on the field: a primary key and a separate unique
    // index on the same column leave both set.
    TMSField *field = table->FindField(m_parts->GetItem(0)->GetFieldName());
    if (field)
        field->LoadKeyFlags(field->InPrimaryKey() || m_primary, field->InUnique() || m_unique);
}

// ---- TMSIndices ----

TMSIndex *TMSIndices::FindByName(const QString &name)
{
    return static_cast<TMSIndex *>(FindItemByQualifiedName(this, name));
}

// Returns null when the parent has no primary key.
TMSIndex *TMSIndices::GetPrimaryKey() const
{
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->GetPrimary())
            return GetItem(i);
    }
    return nullptr;
}

// True while the collection that holds the parents is itself loading, so one query can fetch the
// indexes of many tables or views. Refreshing a single view is the exception and goes by that
// view's name.
bool TMSIndices::IsAllParentsMode() const
{
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    if (!ownerCollection || !ownerCollection->IsLoading())
        return false;
    if (auto *views = dynamic_cast<TMSViews *>(ownerCollection))
        return !views->SingleViewRefresh;
    return true;
}

namespace
{

enum class TParentKind { Table, View, TableType };

// A missing collection, or an owner that is neither a view nor a table type, is treated as a
// table.
TParentKind ParentKindOf(const TMSIndices *collection)
{
    TMetaObject *owner = collection ? GetCollectionOwner(collection) : nullptr;
    if (dynamic_cast<TMSView *>(owner))
        return TParentKind::View;
    if (dynamic_cast<TMSDomain *>(owner))
        return TParentKind::TableType;
    return TParentKind::Table;
}

// " AND t.name = N'...' AND u.name = N'...'" of the collection's parent.
QString ParentFilter(const TMSIndices *collection)
{
    TMetaObject *owner = collection ? GetCollectionOwner(collection) : nullptr;
    // Relies on the queries using t for the parent and u for its schema. Quotes in names are
    // doubled, so a'b becomes N'a''b'. Without an owner both names are compared with an empty
    // string.
    return QStringLiteral("t.name = N'") + EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
           QStringLiteral("' AND u.name = N'") +
           EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
}

} // namespace

// Builds the query whose column aliases FillFromRow reads by name, so an alias changed here must
// be changed there as well. Both branches end in a WHERE clause, to which the shared tail adds its
// conditions with AND.
QString TMSIndices::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool allParents = IsAllParentsMode();
    const TParentKind kind = ParentKindOf(this);
    const bool tableType = kind == TParentKind::TableType;
    QString sql;
    if (IsServer2005OrLater(version)) {
        sql = QStringLiteral("SELECT i.name, i.fill_factor AS OrigFillFactor, ");
        // The data space join is left out for table types, so the column is filled with NULL to
        // keep the alias present.
        sql += tableType ? QStringLiteral("NULL AS groupname, ") : QStringLiteral("g.name AS groupname, ");
        sql += QStringLiteral("i.index_id AS indid, i.type, i.is_unique, "
                              "i.ignore_dup_key, i.is_primary_key, i.is_unique_constraint, i.is_padded, "
                              "i.is_disabled, i.is_hypothetical, i.allow_row_locks, i.allow_page_locks");
        if (tableType) {
            sql += QStringLiteral(", s.no_recompute, s.auto_created, s.user_created");
        } else {
            // XML and spatial indexes keep their statistics on an internal table, so s finds
            // nothing for them; s2 then supplies the values, matched by index name.
            sql += QStringLiteral(
                ", CASE WHEN s.object_id IS NULL THEN s2.no_recompute ELSE s.no_recompute END AS "
                "no_recompute, "
                "CASE WHEN s.object_id IS NULL THEN s2.auto_created ELSE s.auto_created END AS "
                "auto_created, "
                "CASE WHEN s.object_id IS NULL THEN s2.user_created ELSE s.user_created END AS "
                "user_created, "
                "x.secondary_type, px.name AS prixml, "
                "CAST(p.[value] AS nvarchar(4000)) AS cmt, "
                "CAST(p2.[value] AS nvarchar(4000)) AS cmt2");
            if (SupportsFileStream(version))
                sql += QStringLiteral(", fsg.name AS fsgroup");
            if (SupportsSpatialIndexes(version))
                sql += QStringLiteral(
                    ", sptts.tessellation_scheme, sptts.bounding_box_xmin, sptts.bounding_box_ymin"
                    ", sptts.bounding_box_xmax, sptts.bounding_box_ymax, sptts.level_1_grid_desc"
                    ", sptts.level_2_grid_desc, sptts.level_3_grid_desc, sptts.level_4_grid_desc"
                    ", sptts.cells_per_object");
        }
        if (SupportsFilteredIndexes(version))
            sql += QStringLiteral(", i.filter_definition");
        // In this mode rows of many parents are mixed, and these two columns tell whose index each
        // one is.
        if (allParents)
            sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql += QStringLiteral(" FROM sys.indexes i ");
        if (!tableType)
            sql += QStringLiteral("INNER JOIN sys.data_spaces g ON i.data_space_id = g.data_space_id ");
        // The indexes of a table type hang on its hidden table object, so the type is reached
        // through type_table_object_id to get at its own name.
        if (tableType && SupportsTableTypes(version))
            sql += QStringLiteral("INNER JOIN sys.table_types t ON t.type_table_object_id = i.object_id ");
        else
            sql += QStringLiteral("INNER JOIN sys.objects t ON t.object_id = i.object_id ");
        sql += QStringLiteral("INNER JOIN sys.schemas u ON t.schema_id = u.schema_id "
                              "LEFT OUTER JOIN sys.stats s ON s.object_id = i.object_id AND "
                              "s.stats_id = i.index_id ");
        if (!tableType) {
            // Outer joins keep the index row when there is no constraint, XML data or comment.
            // Here c finds the constraint object belonging to a key, px the primary XML index
            // behind a secondary one, p the comment on the index and p2 the one on the constraint.
            sql +=
                QStringLiteral("LEFT OUTER JOIN sys.objects c ON c.parent_object_id = i.object_id AND "
                               "i.name = c.name AND c.type IN ('PK', 'UQ') "
                               "LEFT OUTER JOIN "
                               "(sys.objects it "
                               "INNER JOIN sys.stats s2 ON s2.object_id = it.object_id AND it.type = 'IT') "
                               "ON it.parent_object_id = t.object_id AND s2.name = i.name "
                               "LEFT OUTER JOIN sys.xml_indexes x ON x.object_id = i.object_id AND "
                               "x.index_id = i.index_id "
                               "LEFT OUTER JOIN sys.indexes px ON px.object_id = x.object_id AND "
                               "px.index_id = x.using_xml_index_id "
                               "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = i.object_id AND "
                               "p.minor_id = i.index_id AND p.class = 7 AND p.name = 'MS_Description' "
                               "LEFT OUTER JOIN sys.extended_properties p2 ON c.object_id = p2.major_id AND "
                               "p2.name = 'MS_Description' ");
            // FILESTREAM placement belongs to the table, so it is reported only on the row of the
            // clustered index, the one with id 1.
            if (SupportsFileStream(version))
                sql += QStringLiteral(
                    "LEFT OUTER JOIN sys.tables tbl ON i.index_id = 1 AND tbl.object_id = i.object_id "
                    "LEFT OUTER JOIN sys.data_spaces fsg ON fsg.data_space_id = "
                    "tbl.filestream_data_space_id ");
            if (SupportsSpatialIndexes(version))
                sql += QStringLiteral(
                    "LEFT OUTER JOIN sys.spatial_index_tessellations sptts ON sptts.index_id = "
                    "i.index_id AND sptts.object_id = i.object_id ");
        }
        // Id 0 is the row of a heap, a table without a clustered index, and describes no index.
        sql += QStringLiteral("WHERE i.index_id > 0 ");
    } else {
        QString select = QStringLiteral("SELECT i.name, i.status, i.OrigFillFactor, g.groupname, i.indid");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comments = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt, CAST(p2.[value] AS "
                                              "varchar(8000)) AS cmt2");
            commentJoin = CommentJoinClause(database, QStringLiteral("i.id"), QStringLiteral("i.indid"),
                                            mscmIndex, comments);
            if (database ? database->HasSysProperties() : true)
                commentJoin +=
                    QStringLiteral(" LEFT OUTER JOIN sysproperties p2 ON c.id = p2.id AND p2.name = "
                                   "'MS_Description'");
            select += comments;
        }
        if (allParents)
            select += QStringLiteral(", t.name AS tblname, u.name AS uname");
        // The constraint object belongs to the index's own table: another
        // table's constraint of that name must not lend its comment.
        sql = select +
              QStringLiteral(
                  " FROM sysindexes i INNER JOIN sysfilegroups g ON i.groupid = g.groupid"
                  " LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.type = 'K' AND c.parent_obj = i.id"
                  " INNER JOIN sysobjects t ON t.id = i.id"
                  " INNER JOIN sysusers u ON t.uid = u.uid") +
              commentJoin +
              QStringLiteral(
                  " WHERE i.indid < 255 AND i.indid > 0 AND LEFT(i.name, 8) <> '_WA_Sys_' AND (i.status & "
                  "96) = 0");
    }
    if (allParents) {
        if (kind == TParentKind::Table)
            sql += QStringLiteral(" AND t.type in ('U', 'S')");
        else if (kind == TParentKind::View)
            sql += QStringLiteral(" AND t.type = 'V'");
        sql += QStringLiteral(" ORDER BY t.name, u.name, i.name");
    } else {
        // Continues the WHERE clause begun in both branches above.
        sql += QStringLiteral(" AND ") + ParentFilter(this);
        // An empty name selects all indexes of the parent; a given one refreshes just that index.
        if (!name.isEmpty())
            sql += QStringLiteral(" AND i.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        // LoadParts and LoadPartitions read their rows in index name order too, so their search
        // can go on from the last match.
        sql += QStringLiteral(" ORDER BY i.name");
    }
    // The hint asks SQL Server for a plan that copes with the largest possible row size, which
    // counts here because of the wide comment columns.
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSIndices::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    // Read only after the base class has processed the row, since the current item is the one that
    // row belongs to.
    auto *index = static_cast<TMSIndex *>(CurrentItem);
    if (!index || !namesOnly)
        return;
    // On servers without ALTER INDEX the column is not read and the index counts as enabled.
    const bool v2005 = SupportsAlterIndex(ServerVersionOf(GetMSDatabase()));
    // Names only: the enabled state still comes with the name.
    index->LoadDisabled(v2005 && RowBool(row, QStringLiteral("is_disabled")));
}

void TMSIndices::LoadItems()
{
    TMSCollectionOf::LoadItems();
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    // While the parents' collection is loading, the columns and partitions are not fetched here,
    // as that would take up to two more queries for each parent.
    if (ownerCollection && ownerCollection->IsLoading())
        return;
    LoadParts();
    if (SupportsDataCompression(ServerVersionOf(GetMSDatabase())))
        LoadPartitions();
}

// Loads the columns of all indexes in the list with one query and hands them out by index name,
// instead of asking once per index.
void TMSIndices::LoadParts()
{
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetParts()->Clear();
    TMSDatabase *database = GetMSDatabase();
    if (database && Count() > 0) {
        int position = 0;
        database->ExecQuery(IndexColumnsSQL(this, QString(), false), [&](const kv::DbRow &row) {
            // The search starts at the last match because the rows come sorted by index name. For
            // indexes A and B, rows A, A, B move the position 0, 0, 1.
            const int index =
                FindItemIndexFrom(this, RowText(row, QStringLiteral("indname")), QString(), position);
            // A row whose index is not in the list, such as one created since the list was read,
            // is skipped without moving the position.
            if (index < 0)
                return;
            position = index;
            GetItem(index)->LoadPartFromRow(row);
        });
    }
    // Needs the complete column lists, because it treats single-column keys differently from
    // longer ones.
    MarkKeyColumns();
    // The parts were filled through their setters and would otherwise count as edits.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetParts()->ClearModified();
}

// Works like LoadParts, with one query for the whole list. LoadItems calls it only on servers with
// data compression, because the query reads that column.
void TMSIndices::LoadPartitions()
{
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetPartitions()->Clear();
    TMSDatabase *database = GetMSDatabase();
    // The old partitions are already cleared by now, so without a database the indexes end up with
    // none.
    if (!database || Count() == 0)
        return;
    int position = 0;
    database->ExecQuery(IndexPartitionsSQL(this, QString(), false), [&](const kv::DbRow &row) {
        const int index =
            FindItemIndexFrom(this, RowText(row, QStringLiteral("indname")), QString(), position);
        if (index < 0)
            return;
        position = index;
        GetItem(index)->GetPartitions()->LoadRow(row);
    });
}

void TMSIndices::MarkKeyColumns()
{
    auto *table = dynamic_cast<TMSTable *>(GetCollectionOwner(this));
    if (!table)
        return;
    // The flags are reset on the fields first, because MarkKeyColumn only adds to them; a column
    // whose key was dropped would otherwise stay marked.
    TMSFields *fields = table->GetFields();
    for (int i = 0; fields && i < fields->Count(); ++i)
        fields->GetItem(i)->LoadKeyFlags(false, false);
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->MarkKeyColumn();
}

// ---- queries ----

QString IndexColumnsSQL(TMSIndices *collection, const QString &indexName, bool allParents)
{
    const int version = ServerVersionOf(collection ? collection->GetMSDatabase() : nullptr);
    const TParentKind kind = ParentKindOf(collection);
    QString sql;
    // For a single index the caller already knows the name, so only the column data is selected.
    // The longer lists add what is needed to assign a row to its index, and to its table as well
    // when many parents are read.
    if (!indexName.isEmpty())
        sql = QStringLiteral("SELECT c.name");
    else if (allParents)
        sql = QStringLiteral("SELECT c.name, i.name AS indname, t.name AS tblname, u.name AS uname");
    else
        sql = QStringLiteral("SELECT c.name, i.name AS indname");
    QString order;
    if (IsServer2005OrLater(version)) {
        sql += QStringLiteral(
            ", k.is_descending_key, k.is_included_column, k.partition_ordinal "
            "FROM sys.index_columns k "
            "INNER JOIN sys.indexes i ON k.object_id = i.object_id and k.index_id = i.index_id "
            "INNER JOIN sys.columns c ON k.object_id = c.object_id AND k.column_id = c.column_id ");
        if (kind == TParentKind::TableType && SupportsTableTypes(version))
            sql += QStringLiteral("INNER JOIN sys.table_types t ON k.object_id = t.type_table_object_id");
        else
            sql += QStringLiteral("INNER JOIN sys.objects t ON k.object_id = t.object_id");
        // Included columns have key_ordinal 0 and so come before the keys: an index on A including
        // C delivers C, then A. KeyColumnList skips included parts, so the key columns still keep
        // their proper order.
        order = QStringLiteral("k.key_ordinal, k.index_column_id");
    } else {
        // The sort direction is first available in 2000, and LoadPartFromRow reads dsc only from
        // that version on.
        if (IsServer2000OrLater(version))
            sql += QStringLiteral(", indexkey_property(k.id, k.indid, k.keyno, 'isdescending') AS dsc");
        sql +=
            QStringLiteral(" FROM sysindexkeys k INNER JOIN sysindexes i ON k.id = i.id and k.indid = i.indid"
                           " INNER JOIN syscolumns c ON k.id = c.id AND k.colid = c.colid"
                           " INNER JOIN sysobjects t ON k.id = t.id");
        order = QStringLiteral("k.keyno");
    }
    sql += QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t"));
    if (allParents) {
        if (kind == TParentKind::Table)
            sql += QStringLiteral(" WHERE t.type in ('U', 'S')");
        else if (kind == TParentKind::View)
            sql += QStringLiteral(" WHERE t.type = 'V'");
        sql += QStringLiteral(" ORDER BY t.name, u.name, i.name, ") + order;
    } else {
        // There is no WHERE in this branch: the filter extends the condition of the schema join
        // just added. With inner joins throughout, the result is the same.
        sql += QStringLiteral(" AND ") + ParentFilter(collection);
        if (!indexName.isEmpty())
            sql += QStringLiteral(" AND i.name = N'") + EscapeSingleQuotes(indexName) +
                   QStringLiteral("' ORDER BY ") + order;
        else
            sql += QStringLiteral(" ORDER BY i.name, ") + order;
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

// The callers here test SupportsDataCompression first, since sys.partitions has no
// data_compression column on older servers.
QString IndexPartitionsSQL(TMSIndices *collection, const QString &indexName, bool allParents)
{
    QString sql = QStringLiteral("SELECT p.partition_number, p.rows, p.data_compression");
    if (allParents)
        sql += QStringLiteral(", i.name AS indname, t.name AS tblname, u.name AS uname");
    else if (indexName.isEmpty())
        sql += QStringLiteral(", i.name AS indname");
    sql +=
        QStringLiteral(" FROM sys.partitions p "
                       "INNER JOIN sys.all_objects t ON t.object_id = p.object_id "
                       "INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
                       "INNER JOIN sys.indexes i ON i.object_id = p.object_id AND i.index_id = p.index_id ");
    // No filter by object type is applied in this mode, so the reader has to match rows by table
    // and schema name.
    if (allParents)
        return sql + QStringLiteral(" ORDER BY t.name, u.name, i.name, p.partition_number");
    // This query has no WHERE yet, so the parent filter opens it directly rather than following an
    // AND. Sorting by partition number makes the list that Compressions returns line up with
    // partitions 1, 2 and so on.
    sql += QStringLiteral("WHERE ") + ParentFilter(collection);
    if (!indexName.isEmpty())
        sql += QStringLiteral(" AND i.name = N'") + EscapeSingleQuotes(indexName) +
               QStringLiteral("' ORDER BY p.partition_number");
    else
        sql += QStringLiteral(" ORDER BY i.name, p.partition_number");
    return sql;
}
