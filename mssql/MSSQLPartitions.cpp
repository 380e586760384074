/*
 * Models SQL Server partition functions and partition schemes: it reads them from the catalog and
 * writes the T-SQL that creates, drops, renames and changes them. A collection's LoadItems first
 * loads the items, then reads the boundaries or filegroups for the whole list in one more query;
 * an item filled outside such a load runs its own detail query in FillFromRow. Setters record
 * change bit 1 for the definition, and the script methods weigh that bit, the order of the
 * recorded modifications and IsUsed to choose between re-creating, altering in place and writing a
 * note. A function also keeps its accepted definition, from which in-place changes are worked out.
 */
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

#include <QHash>

namespace
{

using ScriptText::kBlankLine;

// Compares sorted copies, so the order is ignored but repeats count: (A, B) equals (B, A), while
// (A, A, B) and (A, B, B) differ.
bool SameUnordered(const QStringList &a, const QStringList &b)
{
    if (a.size() != b.size())
        return false;
    QStringList x = a, y = b;
    x.sort();
    y.sort();
    return x == y;
}

// The index of the item named `name` from `hint` on, then from the start.
template <class TCollection> int FindNamedFrom(TCollection &collection, const QString &name, int hint)
{
    // The detail queries sort by owner name, so the next row usually belongs to the item found
    // last or to one soon after it; starting there ends most searches early. A negative hint
    // starts at 0.
    for (int i = qMax(hint, 0); i < collection.Count(); ++i)
        if (collection.GetItems(i)->GetName() == name)
            return i;
    // Covers just the part before the hint, for rows whose order is not that of the items. A hint
    // past the end is cut to Count().
    for (int i = 0; i < qMin(hint, collection.Count()); ++i)
        if (collection.GetItems(i)->GetName() == name)
            return i;
    return -1;
}

// Whether a modification of `kind` was recorded before the one being
// scripted.
bool HasEarlierModification(const TMSBaseItem *item, quint8 kind)
{
    // An index below 0 means that no modification is being scripted, and then the whole list
    // counts as earlier. With the records (changed, rename) and the current index 1 only the first
    // is looked at; with index 0 none is, and the result is false.
    const TModifyList &list = item->ModifyList();
    const int current =
        item->CurrentModificationIndex() < 0 ? list.Count() : item->CurrentModificationIndex();
    for (int i = 0; i < current && i < list.Count(); ++i)
        if (list.Item(i).Kind == kind)
            return true;
    return false;
}

// The comment statement after a CREATE (2000 on), behind a blank line;
// empty without a comment.
QString CreateCommentPart(TMSBaseItem *item)
{
    // A newly created object has no extended property, so its comment is written after each
    // CREATE, even when the comment itself was not changed.
    if (!SupportsExtendedProperties(ServerVersionOf(item->GetMSDatabase())) ||
        item->GetComment().trimmed().isEmpty())
        return QString();
    return kBlankLine + item->GetCommentSQL(item->GetName(), true);
}

} // namespace

// ---- TMSPartitionFunc ----

void TMSPartitionFunc::SetIsRightRange(bool value)
{
    // Bit 1 stands for the definition as a whole and is shared by the setters below; bit 0 leads
    // to the comment statement. GetPropertyChangeSQL finds out which part changed by comparing
    // with the applied values, not from the bit.
    if (TakeValue(m_isRightRange, value))
        SetChanged(1);
}

void TMSPartitionFunc::SetParamSize(int value)
{
    if (TakeValue(m_paramSize, value))
        SetChanged(1);
}

void TMSPartitionFunc::SetParamPrecision(int value)
{
    if (TakeValue(m_paramPrecision, value))
        SetChanged(1);
}

void TMSPartitionFunc::SetParamCollation(const QString &value)
{
    if (TakeValue(m_paramCollation, value))
        SetChanged(1);
}

void TMSPartitionFunc::SetParamType(TMSFieldType value)
{
    if (TakeValue(m_paramType, value))
        SetChanged(1);
}

void TMSPartitionFunc::SetRanges(const QStringList &list)
{
    // The comparison is exact, so a mere reordering counts as a change here, although the split
    // and merge steps in GetPropertyChangeSQL find nothing to do for it.
    if (m_ranges == list)
        return;
    m_ranges = list;
    SetChanged(1);
}

// Takes the current definition as the one the server holds. GetPropertyChangeSQL derives splits
// and merges from this copy, so it must be refreshed after loading and after applying; with a
// stale copy, boundaries that exist already would be split again.
void TMSPartitionFunc::AcceptDefinition()
{
    AppliedRanges = m_ranges;
    m_appliedIsRightRange = m_isRightRange;
    m_appliedParamSize = m_paramSize;
    m_appliedParamPrecision = m_paramPrecision;
    m_appliedParamCollation = m_paramCollation;
    m_appliedParamType = m_paramType;
}

// A function is in use once a partition scheme is built on it. The lookup takes the name before
// the rename, because the server does not know the new one yet. Without a database the answer is
// false, which leads the script methods to drop and create.
bool TMSPartitionFunc::IsUsed()
{
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return false;
    QStringList values;
    QList<bool> nulls;
    return database->QueryFirstRow(
               QStringLiteral(
                   "SELECT f.function_id FROM sys.partition_functions f WHERE f.name = %1 AND "
                   "EXISTS(SELECT s.data_space_id FROM sys.partition_schemes s WHERE s.function_id = "
                   "f.function_id)")
                   .arg(QuoteStringLiteralW(GetNameBeforeRename())),
               values, nulls) > 0;
}

// Turns a row of RangeValuesSQL into a T-SQL literal. It tries the bytes first, then the text
// rendered by the server, then the raw value, and gives NULL when none is present. m_paramType
// must be set before the call, as it decides how the text is quoted.
QString TMSPartitionFunc::BoundaryFromRow(const kv::DbRow &row) const
{
    // The server renders the value (ISO 8601 for dates and times), so no
    // locale of this machine takes part; binary values come as bytes.
    const int binary = RowColumn(row, "value_bin");
    if (binary >= 0 && !row.IsNull(binary))
        return BinaryToSqlLiteral(row.AsBytes(binary), 0, QString());
    QString text;
    const int rendered = RowColumn(row, "value_text");
    if (rendered >= 0 && !row.IsNull(rendered)) {
        text = row.AsString(rendered);
    } else {
        const int value = RowColumn(row, "value");
        if (value < 0 || row.IsNull(value))
            return QStringLiteral("NULL");
        text = row.AsString(value);
    }
    QString baseType = RowText(row, "base_type").toLower();
    // Numbers stay bare, so an int boundary of 100 gives 100, while text and date values need
    // quotes to be valid inside FOR VALUES and SPLIT RANGE.
    switch (m_paramType) {
    case msftChar:
    case msftVarChar:
    case msftText:
    case msftNChar:
    case msftNVarChar:
    case msftNText:
    case msftSql_variant:
    case msftSysName:
    case msftXML:
    case msftUserDefined:
        return QuoteStringLiteralW(text);
    case msftDatetime:
    case msftSmallDatetime:
    case msftDate:
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
    case msftTimestamp:
    case msftUniqueIdentifier:
        return QLatin1Char('\'') + EscapeStringLiteralW(text) + QLatin1Char('\'');
    case msftBinary:
    case msftVarBinary:
        if (!text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            return BinaryToSqlLiteral(text.toUtf8(), 0, QString());
        return text;
    default:
        Q_UNUSED(baseType);
        // A value that renders as nothing would leave an empty slot in
        // FOR VALUES (...).
        return text.trimmed().isEmpty() ? QStringLiteral("NULL") : text.trimmed();
    }
}

// Writes the members directly instead of going through the setters, so reading a function from the
// server does not record a definition change.
void TMSPartitionFunc::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    TMSDatabase *database = GetMSDatabase();
    if (const int id = RowColumn(row, "id"); id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    LoadComment(row, RowColumn(row, "cmt"));
    m_isRightRange = RowBool(row, "boundary_value_on_right");
    CreateDate = RowDateTime(row, "create_date");
    ModifyDate = RowDateTime(row, "modify_date");
    // The catalog's precision lands in the size and its scale in the precision, the order in which
    // GetCreateSQL passes them on: decimal(10, 2) gives 10 and 2.
    m_paramSize = RowInteger(row, "precision");
    m_paramPrecision = RowInteger(row, "scale");
    m_paramType = FieldTypeFromQualifiedName(RowText(row, "type"), database);
    const int maxLength = RowInteger(row, "max_length");
    switch (m_paramType) {
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
        // The catalog's precision of these types counts every digit
        // (datetime2(7) is 27); the declaration takes the fraction digits.
        m_paramSize = m_paramPrecision;
        break;
    case msftChar:
    case msftVarChar:
    case msftBinary:
    case msftVarBinary:
        // Character and binary types have a precision of 0 in the catalog, so the length comes
        // from max_length: varchar(50) gives 50. The -1 of a max type is kept.
        if (m_paramSize == 0 && maxLength != 0)
            m_paramSize = maxLength;
        break;
    case msftNChar:
    case msftNVarChar:
        // max_length counts bytes and these types take two per character, so nvarchar(20) arrives
        // as 40 and becomes 20. The -1 of a max type must not be halved, since integer division
        // would make it 0.
        if (m_paramSize == 0 && maxLength != 0)
            m_paramSize = maxLength > 0 ? maxLength / 2 : maxLength;
        break;
    default:
        break;
    }
    m_paramCollation = RowText(row, "collation_name");
    m_ranges.clear();
    auto *functions = dynamic_cast<TMSPartitionFuncs *>(GetCollection());
    // During a collection load LoadItems fetches the boundaries of the whole list in one query and
    // accepts the definitions afterwards; querying here as well would read the same boundaries
    // twice, at the cost of one query per function.
    if (database && !(functions && functions->IsLoading())) {
        database->ExecQuery(TMSPartitionFuncs::RangeValuesSQL(GetName()),
                            [&](const kv::DbRow &range) { AddBoundaryFromRow(range); });
        AcceptDefinition();
    }
}

QString TMSPartitionFunc::GetCreateSQL()
{
    TMSDatabase *database = GetMSDatabase();
    QString type = DataTypeDeclaration(m_paramType, FieldTypeName(m_paramType), m_paramSize, m_paramPrecision,
                                       true, database);
    // The collation belongs to the parameter's type and has to stand inside the parentheses, after
    // the type; it is empty for types that have none.
    if (!m_paramCollation.isEmpty())
        type += QStringLiteral(" COLLATE ") + m_paramCollation;
    // m_ranges holds finished literals, so they are only joined: 10 and 20 on an int give FOR
    // VALUES (10, 20). The four values go into one arg call, which fills the places in a single
    // pass; chained calls would also replace a %1 that occurs in a name or a boundary.
    QString script =
        QStringLiteral("CREATE PARTITION FUNCTION %1 (%2)\r\nAS RANGE %3\r\nFOR VALUES (%4)\r\nGO")
            .arg(QuoteName(GetName()), type,
                 m_isRightRange ? QStringLiteral("RIGHT") : QStringLiteral("LEFT"),
                 m_ranges.join(QStringLiteral(", ")));
    return script + CreateCommentPart(this);
}

QString TMSPartitionFunc::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP PARTITION FUNCTION %1\r\nGO").arg(QuoteName(name));
}

QString TMSPartitionFunc::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'partition function', %1").arg(QuoteStringLiteralW(name));
}

QString TMSPartitionFunc::GetPropertyChangeSQL(const QString &parameter)
{
    Q_UNUSED(parameter);
    const QString name = GetName();
    const bool comments = SupportsExtendedProperties(ServerVersionOf(GetMSDatabase()));
    // With the definition untouched, only a changed comment is left to script, and only on servers
    // that have extended properties.
    if (!IsChanged(1))
        return comments && IsChanged(0) ? GetCommentSQL(name, false) : QString();
    if (!IsUsed()) {
        // The script of the earlier rename has dropped the old name and run GetCreateSQL, which
        // already writes the current definition. Renaming A to B and then adding a boundary thus
        // gives one DROP of A and one CREATE of B, both from the rename.
        if (HasEarlierModification(this, mkRename))
            return QString();
        // A rename recorded after this change re-creates nothing: the
        // server still knows the function by its former name.
        return GetDropStatement(GetNameBeforeRename()) + kBlankLine + GetCreateSQL();
    }
    QString script;
    // These properties can only be set by CREATE, and a function in use cannot be dropped, so the
    // script says so in a note and goes on with the boundaries, which can be altered in place.
    if (m_paramType != m_appliedParamType || m_paramSize != m_appliedParamSize ||
        m_paramPrecision != m_appliedParamPrecision || m_paramCollation != m_appliedParamCollation ||
        m_isRightRange != m_appliedIsRightRange)
        script +=
            QStringLiteral("-- The partition function %1 is in use: its parameter type, collation and range "
                           "side cannot be changed in place and are left as they are.")
                .arg(QuoteNameForNote(name)) +
            kBlankLine;
    // The schemes of this function that the model knows.
    std::vector<TMSPartitionScheme *> schemes;
    // A split affects each scheme built on the function, so they are gathered once, before the
    // loop over the boundaries.
    if (TMSDatabase *database = GetMSDatabase(); database && database->PartitionSchemes) {
        TMSPartitionSchemes *all = database->PartitionSchemes;
        for (int i = 0; i < all->Count(); ++i)
            if (all->GetItems(i)->GetFuncName() == name)
                schemes.push_back(all->GetItems(i));
    }
    // Boundaries are compared as literal text. With 10, 20 applied and 10, 30 wanted, this loop
    // splits at 30 and the next one merges 20.
    for (const QString &value : m_ranges) {
        if (AppliedRanges.contains(value))
            continue;
        // A split needs a filegroup marked NEXT USED in every scheme.
        QString nextUsed;
        QStringList missing;
        for (TMSPartitionScheme *scheme : schemes) {
            // The filegroup choice is keyed by the boundary literal, so the key must match the
            // text in m_ranges exactly.
            const QString filegroup = scheme->NextUsedFilegroups.value(value);
            if (filegroup.isEmpty())
                missing << QuoteNameForNote(scheme->GetName());
            else
                nextUsed += QStringLiteral("ALTER PARTITION SCHEME %1\r\nNEXT USED %2\r\nGO")
                                .arg(QuoteName(scheme->GetName()), QuoteName(filegroup)) +
                            kBlankLine;
        }
        // One scheme without a chosen filegroup is enough to leave out the split, and the NEXT
        // USED statements already gathered for the other schemes are dropped with it, so that no
        // scheme is altered for a split that does not follow.
        if (schemes.empty() || !missing.isEmpty()) {
            script += QStringLiteral(
                          "-- SPLIT RANGE (%1) of the partition function %2 is not scripted: no filegroup "
                          "is chosen to be NEXT USED in the scheme %3.")
                          .arg(OneLine(value), QuoteNameForNote(name),
                               schemes.empty() ? QStringLiteral("that uses it")
                                               : missing.join(QStringLiteral(", "))) +
                      kBlankLine;
            continue;
        }
        // The NEXT USED statements stand directly before their own split, because each boundary
        // may go to another filegroup and the split takes the one marked at that moment.
        script += nextUsed +
                  QStringLiteral("ALTER PARTITION FUNCTION %1 ()\r\nSPLIT RANGE (%2)\r\nGO")
                      .arg(QuoteName(name), value) +
                  kBlankLine;
    }
    // Merges come after the splits and need no filegroup, since a merge removes a partition.
    for (const QString &value : AppliedRanges) {
        if (m_ranges.contains(value))
            continue;
        script += QStringLiteral("ALTER PARTITION FUNCTION %1 ()\r\nMERGE RANGE (%2)\r\nGO")
                      .arg(QuoteName(name), value) +
                  kBlankLine;
    }
    // The parts above end in a blank line that separates them from the next one. When no comment
    // statement follows, the last separator is cut off; chop leaves an empty script empty.
    if (comments && IsChanged(0))
        script += GetCommentSQL(name, false);
    else
        script.chop(4);
    return script;
}

QString TMSPartitionFunc::GetRenameSQL(const QString &oldName)
{
    if (IsUsed()) {
        // A function in use cannot be re-created under another name: it keeps
        // its name (without recording a further rename).
        TMetaNamedItem::SetIdentity(oldName, GetNameSpace(), GetObjectId());
        return QString();
    }
    // The earlier definition change has already dropped the old name and created the function
    // under its present one. IsChanged(1) is needed as well, because a change of the comment alone
    // re-creates nothing and the rename must then do it.
    if (HasEarlierModification(this, mkChanged) && IsChanged(1))
        return QString();
    return GetDropStatement(oldName) + kBlankLine + GetCreateSQL();
}

void TMSPartitionFunc::ApplyChanges()
{
    TMSBaseItem::ApplyChanges();
    // After a successful apply the current definition becomes the base for the next comparison;
    // otherwise the next script would repeat the splits and merges just made.
    AcceptDefinition();
}

void TMSPartitionFunc::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSPartitionFunc *>(source);
    if (!other || other == this)
        return;
    // The applied values are copied along with the current ones, so that the copy yields the same
    // in-place changes as its source. Direct assignment records no change bit here.
    m_isRightRange = other->m_isRightRange;
    m_paramSize = other->m_paramSize;
    m_paramPrecision = other->m_paramPrecision;
    m_paramCollation = other->m_paramCollation;
    ModifyDate = other->ModifyDate;
    CreateDate = other->CreateDate;
    m_paramType = other->m_paramType;
    m_ranges = other->m_ranges;
    AppliedRanges = other->AppliedRanges;
    m_appliedIsRightRange = other->m_appliedIsRightRange;
    m_appliedParamSize = other->m_appliedParamSize;
    m_appliedParamPrecision = other->m_appliedParamPrecision;
    m_appliedParamCollation = other->m_appliedParamCollation;
    m_appliedParamType = other->m_appliedParamType;
}

void TMSPartitionFunc::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    // Only partition schemes can be built on a partition function, so they are the one kind of
    // object listed; tables and indexes show up under the scheme.
    RunDependencyQuery(
        QStringLiteral("SELECT s.name, '' AS usrname, 'PS' AS type, NULL AS depcolname, CAST(1 AS bit) "
                       "AS onobj, CAST('' AS sysname) AS parname, CAST('' AS sysname) AS colname FROM "
                       "sys.partition_functions f INNER JOIN sys.partition_schemes s ON s.function_id "
                       "= f.function_id WHERE f.name = %1")
            .arg(QuoteStringLiteralW(GetName())),
        dependents, references, true);
}

// ---- TMSPartitionScheme ----

void TMSPartitionScheme::SetFuncName(const QString &value)
{
    if (TakeValue(m_funcName, value))
        SetChanged(1);
}

void TMSPartitionScheme::SetFilegroups(const QStringList &list)
{
    // A list with the same filegroups in another order is ignored: with (A, B) stored, (B, A)
    // neither replaces the list nor records a change. AssignFilegroups is the method to use when
    // the order matters.
    if (SameUnordered(m_filegroups, list))
        return;
    m_filegroups = list;
    SetChanged(1);
}

void TMSPartitionScheme::AssignFilegroups(const QStringList &list)
{
    // The position of a filegroup decides which partition it holds, so here a reordering is a
    // change of the definition.
    if (m_filegroups == list)
        return;
    m_filegroups = list;
    SetChanged(1);
}

// Looks at the three places where data can lie on a scheme: LOB data, FILESTREAM data and indexes.
// A heap has a row in sys.indexes too, so plain tables are covered by the last test. As with the
// functions, the name before the rename is the one the server knows.
bool TMSPartitionScheme::IsUsed()
{
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return false;
    QStringList values;
    QList<bool> nulls;
    return database->QueryFirstRow(
               QStringLiteral(
                   "SELECT d.data_space_id FROM sys.data_spaces d WHERE d.name = %1 AND (EXISTS(SELECT "
                   "t.object_id FROM sys.tables t WHERE t.lob_data_space_id = d.data_space_id) OR "
                   "EXISTS(SELECT t.object_id FROM sys.tables t WHERE t.filestream_data_space_id = "
                   "d.data_space_id) OR EXISTS(SELECT i.index_id FROM sys.indexes i WHERE i.data_space_id "
                   "= d.data_space_id))")
                   .arg(QuoteStringLiteralW(GetNameBeforeRename())),
               values, nulls) > 0;
}

QStringList TMSPartitionScheme::UsersForNote()
{
    QStringList users;
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return users;
    const QString name = QuoteStringLiteralW(GetNameBeforeRename());
    // A heap or clustered index is its table's own data; LOB and FILESTREAM
    // data count as the table's too.
    const QString sql =
        QStringLiteral(
            "SELECT o.name AS tblname, u.name AS uname, CASE WHEN i.index_id > 1 THEN i.name END AS indname "
            "FROM sys.indexes i INNER JOIN sys.objects o ON o.object_id = i.object_id INNER JOIN sys.schemas "
            "u "
            "ON u.schema_id = o.schema_id INNER JOIN sys.data_spaces d ON d.data_space_id = i.data_space_id "
            "WHERE d.name = ") +
        name +
        QStringLiteral(" UNION SELECT o.name, u.name, NULL FROM sys.tables o INNER JOIN sys.schemas u ON "
                       "u.schema_id = o.schema_id INNER JOIN sys.data_spaces d ON d.data_space_id IN "
                       "(o.lob_data_space_id, o.filestream_data_space_id) WHERE d.name = ") +
        name + QStringLiteral(" ORDER BY 2, 1, 3");
    // The list only enriches a note, so a failing query must not stop the script from being
    // written.
    try {
        database->ExecQuery(sql, [&users](const kv::DbRow &row) {
            const QString table = QuoteNameForNote(RowText(row, "uname")) + QLatin1Char('.') +
                                  QuoteNameForNote(RowText(row, "tblname"));
            const QString index = RowText(row, "indname");
            const QString user = index.isEmpty() ? QStringLiteral("table ") + table
                                                 : QStringLiteral("index ") + QuoteNameForNote(index) +
                                                       QStringLiteral(" on ") + table;
            if (!users.contains(user))
                users << user;
        });
    } catch (const Exception &) {
        // The note then names nobody; the scheme is in use all the same.
    }
    return users;
}

void TMSPartitionScheme::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    if (const int id = RowColumn(row, "id"); id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    LoadComment(row, RowColumn(row, "cmt"));
    m_funcName = RowText(row, "func");
    IsDefault = RowBool(row, "is_default");
    // The list is emptied even during a collection load, because LoadItems adds the filegroups to
    // it later. Outside such a load the item runs its own query, in partition order.
    m_filegroups.clear();
    TMSDatabase *database = GetMSDatabase();
    auto *schemes = dynamic_cast<TMSPartitionSchemes *>(GetCollection());
    if (database && !(schemes && schemes->IsLoading()))
        database->ExecQuery(
            TMSPartitionSchemes::DestinationsSQL(GetName()),
            [&](const kv::DbRow &destination) { AddFilegroup(RowText(destination, "filegroup")); });
}

QString TMSPartitionScheme::GetCreateSQL()
{
    // The filegroups go out in partition order. The server wants at least one more than there are
    // boundaries: a function with 10 and 20 has three partitions and needs three entries, where
    // the same filegroup may be repeated.
    QStringList filegroups;
    for (const QString &filegroup : m_filegroups)
        filegroups << QuoteName(filegroup);
    QString script =
        QStringLiteral("CREATE PARTITION SCHEME %1\r\nAS PARTITION %2\r\nTO (%3)\r\nGO")
            .arg(QuoteName(GetName()), QuoteName(m_funcName), filegroups.join(QStringLiteral(", ")));
    return script + CreateCommentPart(this);
}

QString TMSPartitionScheme::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP PARTITION SCHEME %1\r\nGO").arg(QuoteName(name));
}

QString TMSPartitionScheme::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'partition scheme', %1").arg(QuoteStringLiteralW(name));
}

QString TMSPartitionScheme::GetPropertyChangeSQL(const QString &parameter)
{
    Q_UNUSED(parameter);
    // Without an earlier rename the server still knows the scheme by its
    // former name, also when a rename follows this change.
    if (IsChanged(1)) {
        // The rename scripted before this change has already created the scheme with its current
        // function and filegroups.
        if (HasEarlierModification(this, mkRename))
            return QString();
        const QString recreate = GetDropStatement(GetNameBeforeRename()) + kBlankLine + GetCreateSQL();
        if (!IsUsed())
            return recreate;
        // The server refuses to drop a scheme that tables or indexes lie
        // on: the re-creation is left to the user, who moves them first.
        const QStringList users = UsersForNote();
        // The note states why nothing is executed and, when the query found any, names the tables
        // and indexes to be moved first.
        QString note = QStringLiteral("-- !!! The partition scheme ") + QuoteNameForNote(GetName()) +
                       QStringLiteral(" is in use and cannot be dropped and created again. Script "
                                      "correction required");
        if (!users.isEmpty())
            note += QStringLiteral("\r\n-- On it: ") + users.join(QStringLiteral(", "));
        // The re-creation is kept as commented lines, so the user has the finished statements at
        // hand while running the script leaves the scheme alone.
        return note + QStringLiteral("\r\n") + CommentOutLines(recreate);
    }
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && IsChanged(0))
        return GetCommentSQL(GetName(), false);
    return QString();
}

QString TMSPartitionScheme::GetRenameSQL(const QString &oldName)
{
    // An earlier change of the definition has re-created the scheme under
    // its new name already.
    if (HasEarlierModification(this, mkChanged) && IsChanged(1))
        return QString();
    return GetDropStatement(oldName) + kBlankLine + GetCreateSQL();
}

void TMSPartitionScheme::Assign(const TPersistent *source)
{
    // The base part is copied first and for any source; the members below need a scheme, and a
    // self-assignment ends before them.
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSPartitionScheme *>(source);
    if (!other || other == this)
        return;
    IsDefault = other->IsDefault;
    m_funcName = other->m_funcName;
    m_filegroups = other->m_filegroups;
    NextUsedFilegroups = other->NextUsedFilegroups;
}

void TMSPartitionScheme::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSDatabase *database = GetMSDatabase();
    QString id;
    if (database) {
        QStringList values;
        QList<bool> nulls;
        // The id is looked up first because the queries on tables and indexes below filter by it.
        // Passing it through a number leaves only digits in the SQL text.
        if (database->QueryFirstRow(
                QStringLiteral("SELECT d.data_space_id FROM sys.data_spaces d WHERE d.name = %1")
                    .arg(QuoteStringLiteralW(GetName())),
                values, nulls) > 0 &&
            !values.isEmpty() && !nulls.value(0, true))
            id = QString::number(values.first().trimmed().toLongLong());
    }
    if (id.isEmpty()) {
        RunDependencyQuery(QString(), dependents, references, false);
        return;
    }
    // onobj is 0 for the function the scheme is built on and 1 for the objects that lie on the
    // scheme. Each arg call applies only to its own literal, so a %1 within the scheme's name is
    // not replaced by the id.
    const QString sql =
        QStringLiteral(
            "SELECT f.name, '' AS usrname, 'PF' AS type, NULL AS depcolname, CAST(0 AS bit) AS onobj, "
            "CAST('' AS sysname) AS parname, CAST('' AS CHAR(2)) AS partype, CAST('' AS sysname) AS colname "
            "FROM sys.partition_functions f INNER JOIN sys.partition_schemes s ON s.function_id = "
            "f.function_id WHERE s.name = %1 ")
            .arg(QuoteStringLiteralW(GetName())) +
        QStringLiteral(
            "UNION ALL SELECT t.name, s.name AS usrname, t.type, NULL AS depcolname, CAST(1 AS bit) AS "
            "onobj, CAST('' AS sysname) AS parname, CAST('' AS CHAR(2)) AS partype, CAST('' AS sysname) AS "
            "colname FROM sys.tables t INNER JOIN sys.schemas s ON s.schema_id = t.schema_id WHERE "
            "t.lob_data_space_id = %1 OR t.filestream_data_space_id = %1 "
            "UNION ALL SELECT i.name, s.name AS usrname, 'K' AS type, NULL AS depcolname, CAST(1 AS bit) AS "
            "onobj, o.name AS parname, o.type AS partype, CAST('' AS sysname) AS colname FROM sys.indexes i "
            "INNER JOIN sys.objects o ON o.object_id = i.object_id INNER JOIN sys.schemas s ON s.schema_id "
            "= o.schema_id WHERE i.data_space_id = %1 AND i.name <>'' "
            "UNION ALL SELECT o.name, s.name AS usrname, o.type , NULL AS depcolname, CAST(1 AS bit) AS "
            "onobj, '' AS parname, '' AS partype, CAST('' AS sysname) AS colname FROM sys.indexes i INNER "
            "JOIN sys.objects o ON o.object_id = i.object_id INNER JOIN sys.schemas s ON s.schema_id = "
            "o.schema_id WHERE i.data_space_id = %1 ")
            .arg(id);
    RunDependencyQuery(sql, dependents, references, false);
}

// ---- Collections ----

QString TMSPartitionFuncs::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    // An empty query stands for a server version without partitioning, where these catalog views
    // do not exist.
    if (!SupportsPartitioning(ServerVersionOf(GetMSDatabase())))
        return QString();
    // Matching the parameter's system type with user_type_id picks the built-in type and not an
    // alias type based on it. The outer join keeps functions without a comment, whose cmt is then
    // null.
    return QStringLiteral(
               "SELECT f.function_id AS id, f.name, f.fanout, f.boundary_value_on_right, f.create_date, "
               "f.modify_date, p.max_length, p.precision, p.scale, p.collation_name, t.name AS type, "
               "CAST(d.[value] AS nvarchar(4000)) AS cmt FROM sys.partition_functions f INNER JOIN "
               "sys.partition_parameters p ON f.function_id = p.function_id INNER JOIN sys.types t ON "
               "p.system_type_id = t.user_type_id LEFT OUTER JOIN sys.extended_properties d ON d.class = 21 "
               "AND d.major_id = f.function_id AND d.name = 'MS_Description'") +
           (name.isEmpty() ? QStringLiteral(" ORDER BY f.name")
                           : QStringLiteral(" WHERE f.name = ") + QuoteStringLiteralW(name));
}

QString TMSPartitionFuncs::RangeValuesSQL(const QString &name)
{
    // The server writes the value: ISO 8601 (style 126) for the date and
    // time types, the bytes of binary values apart.
    QString sql = QStringLiteral(
        "SELECT f.name, v.[value], CAST(SQL_VARIANT_PROPERTY(v.[value], 'BaseType') AS sysname) AS "
        "base_type, "
        "CONVERT(nvarchar(4000), v.[value], 126) AS value_text, CASE WHEN SQL_VARIANT_PROPERTY(v.[value], "
        "'BaseType') IN ('binary', 'varbinary') THEN CONVERT(varbinary(8000), v.[value]) END AS value_bin "
        "FROM "
        "sys.partition_functions f INNER JOIN sys.partition_range_values v ON f.function_id = "
        "v.function_id ");
    // Sorting by name keeps the rows of one function together, which the position hint in
    // LoadItems relies on for speed; boundary_id keeps the boundaries in their order on the
    // server.
    if (name.isEmpty())
        return sql + QStringLiteral("ORDER BY f.name, v.boundary_id");
    return sql + QStringLiteral("WHERE f.name = ") + QuoteStringLiteralW(name) +
           QStringLiteral(" ORDER BY v.boundary_id");
}

void TMSPartitionFuncs::LoadItems()
{
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (!database || Count() == 0)
        return;
    int position = 0;
    database->ExecQuery(RangeValuesSQL(QString()), [&](const kv::DbRow &row) {
        // A row whose function is not in the list, such as one created between the two queries, is
        // skipped and leaves the position where it was.
        const int index = FindNamedFrom(*this, RowText(row, "name"), position);
        if (index < 0)
            return;
        position = index;
        GetItems(index)->AddBoundaryFromRow(row);
    });
    // Runs only after the last boundary has been added: accepting earlier would leave boundaries
    // out of the applied list, and they would look newly added. What was recorded while filling is
    // cleared, so freshly loaded items count as unchanged.
    for (int i = 0; i < Count(); ++i) {
        GetItems(i)->AcceptDefinition();
        GetItems(i)->ResetModifications(false);
        GetItems(i)->ClearChanges();
    }
}

QString TMSPartitionSchemes::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    if (!SupportsPartitioning(ServerVersionOf(GetMSDatabase())))
        return QString();
    // The inner join supplies the function's name, which the scheme stores instead of an id and
    // which GetPropertyChangeSQL of the function compares to find its schemes.
    return QStringLiteral(
               "SELECT s.data_space_id AS id, s.name, s.is_default, f.name AS func, CAST(d.[value] AS "
               "nvarchar(4000)) AS cmt FROM sys.partition_schemes s INNER JOIN sys.partition_functions f ON "
               "f.function_id = s.function_id LEFT OUTER JOIN sys.extended_properties d ON d.class = 20 AND "
               "d.major_id = s.data_space_id AND d.name = 'MS_Description' ") +
           (name.isEmpty() ? QStringLiteral(" ORDER BY s.name")
                           : QStringLiteral(" WHERE s.name = ") + QuoteStringLiteralW(name));
}

QString TMSPartitionSchemes::DestinationsSQL(const QString &name)
{
    QString sql =
        QStringLiteral("SELECT s.name, g.name AS filegroup FROM sys.destination_data_spaces d INNER JOIN "
                       "sys.partition_schemes s ON s.data_space_id = d.partition_scheme_id INNER JOIN "
                       "sys.filegroups g ON g.data_space_id = d.data_space_id ");
    // destination_id is the partition number, so this order is the one the TO list of GetCreateSQL
    // needs; sorting by any other column would move partitions to other filegroups on a
    // re-creation.
    if (name.isEmpty())
        return sql + QStringLiteral("ORDER BY s.name, d.destination_id");
    return sql + QStringLiteral("WHERE s.name = ") + QuoteStringLiteralW(name) +
           QStringLiteral(" ORDER BY d.destination_id");
}

void TMSPartitionSchemes::LoadItems()
{
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (!database || Count() == 0)
        return;
    int position = 0;
    // One query serves the whole list, and the position carries over from row to row, since rows
    // of the same scheme follow each other.
    database->ExecQuery(DestinationsSQL(QString()), [&](const kv::DbRow &row) {
        const int index = FindNamedFrom(*this, RowText(row, "name"), position);
        if (index < 0)
            return;
        position = index;
        GetItems(index)->AddFilegroup(RowText(row, "filegroup"));
    });
    // Schemes keep no applied copy of their definition, as they are re-created rather than
    // altered, so clearing the records is enough here.
    for (int i = 0; i < Count(); ++i) {
        GetItems(i)->ResetModifications(false);
        GetItems(i)->ClearChanges();
    }
}
