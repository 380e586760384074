/*
 * Builds the T-SQL that creates, alters and drops full-text catalogs and the indexes and columns
 * inside them, and reads all three from the server. A catalog owns one collection of indexes and
 * one flat collection of columns, tied together by ObjectId, so an index finds its columns by
 * filtering the catalog's list. Assigning another catalog moves the current indexes and columns
 * into snapshots before the copies come in, and the alter script is the difference between the
 * two. Building that script uses the snapshots up. Indexes must be loaded before columns, because
 * the column query lists the index ids.
 */
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kBlankLine;
using ScriptText::kGo;
// Separates procedure arguments in the sp_fulltext_* scripts. It starts with the comma, so an
// argument must already stand before it.
const QString kNext = QStringLiteral(",\r\n  ");

// Gives the server version that picks the dialect. The collection is asked first, since
// TMSFTSubCollection finds the database through the catalog. An object without such a collection
// is asked itself, and failing that a null database goes to ServerVersionOf.
int VersionOfFullTextPart(const TMetaObject *object)
{
    // Indexes and columns reach the database through their catalog.
    if (auto *collection = dynamic_cast<const TMSBaseCollection *>(object->GetCollection()))
        return ServerVersionOf(collection->GetMSDatabase());
    auto *item = dynamic_cast<const TMSBaseObject *>(object);
    return ServerVersionOf(item ? item->GetMSDatabase() : nullptr);
}

QString RightTrimmed(const QString &text)
{
    return TrimTrailingWhitespaceW(text);
}

// CREATE accepts NO POPULATION after OFF, while the SET CHANGE_TRACKING clause of ALTER takes the
// bare word, hence the flag. Values other than 1 and 2 read as AUTO.
QString ChangeTrackingText(quint8 value, bool create)
{
    switch (value) {
    case 1:
        return QStringLiteral("MANUAL");
    case 2:
        return create ? QStringLiteral("OFF , NO POPULATION") : QStringLiteral("OFF");
    default:
        return QStringLiteral("AUTO");
    }
}

// The sp_fulltext_column scripts of 7.0 and 2000.
QString ColumnPrefix(const QString &table, const QString &column)
{
    // The procedure takes the column as a string, so the name is quoted as an identifier first and
    // the result then becomes a literal. Both places are filled by one arg() call, so a percent
    // sign and digit inside a table name are not taken for a place marker.
    return QStringLiteral("EXEC sp_fulltext_column %1, %2")
        .arg(QuoteStringLiteralW(table), QuoteStringLiteralW(QuoteName(column)));
}

// The arguments are positional: table, column, action, language, type column. Before 2000 the
// script ends after 'add', as the later two do not exist there.
QString ColumnAddScript(const TMSFullTextIndexColumn &column, const QString &table, int version)
{
    QString script = ColumnPrefix(table, column.GetName()) + kNext + QStringLiteral("'add'");
    bool language = false;
    if (IsServer2000OrLater(version)) {
        if (!column.LanguageName.isEmpty()) {
            script += kNext + QStringLiteral("'%1'").arg(column.LanguageId);
            language = true;
        }
        if (!column.TypeColumnName.isEmpty()) {
            // The type column is the fifth argument, so the fourth must be filled even when the
            // column has no language. With LanguageName empty and a type column set, the call
            // reads 'add', '1033', then the type column. Without this line the type column would
            // land in the language place.
            if (!language)
                script += kNext + QStringLiteral("'1033'");
            script += kNext + QuoteStringLiteralW(QuoteName(column.TypeColumnName));
        }
    }
    return script + kGo + kBlankLine;
}

QString ColumnDropScript(const TMSFullTextIndexColumn &column, const QString &table)
{
    return ColumnPrefix(table, column.GetName()) + kNext + QStringLiteral("'drop'") + kGo + kBlankLine;
}

} // namespace

// ---- TMSFTSubCollection ----

TMSDatabase *TMSFTSubCollection::GetMSDatabase() const
{
    // The collection hangs below a catalog, so the owner answers when it is a TMSBaseObject;
    // otherwise the inherited lookup is used.
    auto *catalog = dynamic_cast<TMSBaseObject *>(GetOwnerObject());
    return catalog ? catalog->GetMSDatabase() : TMSBaseObjCollection::GetMSDatabase();
}

TMSFullTextCatalog *TMSFTSubCollection::Catalog() const
{
    return dynamic_cast<TMSFullTextCatalog *>(GetOwnerObject());
}

// ---- TMSFullTextIndex ----

TMSFullTextCatalog *TMSFullTextIndex::Catalog() const
{
    // Gives null when the index stands alone or in some other kind of collection. Callers test for
    // that before they look for columns.
    auto *collection = dynamic_cast<TMSFTSubCollection *>(GetCollection());
    return collection ? collection->Catalog() : nullptr;
}

QString TMSFullTextIndex::TableText() const
{
    return QuoteSchemaAndName(GetName(), GetNameSpace());
}

// Both dialects of TMSFullTextIndices::GetSelectSQL name their result columns alike, so the ids
// and the key index are read the same way. The enabled state differs: 2005 and later have a bit
// column, the older query computes an integer with objectproperty.
void TMSFullTextIndex::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    ObjectId = RowInteger(row, "object_id");
    UniqueIndexId = RowInteger(row, "unique_index_id");
    CatalogId = RowInteger(row, "fulltext_catalog_id");
    KeyIndexName = RowText(row, "UniqIndexName");
    if (IsServer2005OrLater(VersionOfFullTextPart(this))) {
        IsEnabled = RowBool(row, "is_enabled");
        // The first letter decides: A, M or O. With other text ChangeTracking keeps the value it
        // had, as it does on servers before 2005, whose query returns no such column.
        const QString state = RowText(row, "change_tracking_state");
        if (state.startsWith(QLatin1Char('A')))
            ChangeTracking = 0;
        else if (state.startsWith(QLatin1Char('M')))
            ChangeTracking = 1;
        else if (state.startsWith(QLatin1Char('O')))
            ChangeTracking = 2;
    } else {
        IsEnabled = RowInteger(row, "is_enabled") == 1;
    }
}

// Scripts the index with its columns. From 2005 on this is one statement holding the column list;
// before that it is one sp_fulltext_table call followed by an sp_fluent call per column, so the
// table is registered before columns are added to it.
QString TMSFullTextIndex::GetCreateSQL()
{
    TMSFullTextCatalog *catalog = Catalog();
    const int version = VersionOfFullTextPart(this);
    const QString catalogName = catalog ? catalog->GetName() : QString();
    std::vector<TMSFullTextIndexColumn *> columns;
    if (catalog) {
        TMSFullTextIndexColumns *all = catalog->GetColumns();
        // The catalog keeps the columns of all its indexes in one list, and ObjectId picks out
        // those of this table. Assign carries ObjectId over for indexes and columns alike, so the
        // match still holds between copies from another database.
        for (int i = 0; i < all->Count(); ++i)
            if (all->GetItems(i)->ObjectId == ObjectId)
                columns.push_back(all->GetItems(i));
    }
    if (IsServer2005OrLater(version)) {
        // KEY INDEX is a required clause, so without a key index name there is no statement to
        // write and the result is empty.
        if (KeyIndexName.isEmpty())
            return QString();
        QString script = QStringLiteral("CREATE FULLTEXT INDEX ON ") + TableText();
        if (!columns.empty()) {
            QStringList list;
            for (TMSFullTextIndexColumn *column : columns)
                list << column->DefinitionText();
            script += QStringLiteral("\r\n  (") + list.join(QStringLiteral(",\r\n  ")) + QLatin1Char(')');
        }
        script += QStringLiteral("\r\n  KEY INDEX ") + QuoteName(KeyIndexName);
        script += QStringLiteral("\r\n  ON ") + QuoteName(catalogName);
        script += QStringLiteral("\r\n  WITH CHANGE_TRACKING ") + ChangeTrackingText(ChangeTracking, true);
        return script + kGo + kBlankLine;
    }
    QString script = QStringLiteral("EXEC sp_fulltext_table %1").arg(QuoteStringLiteralW(TableText())) +
                     kNext + QStringLiteral("'create'") + kNext +
                     QuoteStringLiteralW(QuoteName(catalogName)) + kNext +
                     QuoteStringLiteralW(QuoteName(KeyIndexName)) + kGo + kBlankLine;
    for (TMSFullTextIndexColumn *column : columns)
        script += ColumnAddScript(*column, TableText(), version);
    return script;
}

QString TMSFullTextIndex::GetDropStatement(const QString &name)
{
    // The argument is not needed: a full-text index has no name of its own and is dropped by its
    // table, which TableText supplies.
    Q_UNUSED(name);
    if (IsServer2005OrLater(VersionOfFullTextPart(this)))
        return QStringLiteral("DROP FULLTEXT INDEX ON ") + TableText() + kGo;
    return QStringLiteral("EXEC sp_fulltext_table %1").arg(QuoteStringLiteralW(TableText())) + kNext +
           QStringLiteral("'drop'") + kGo;
}

// Compares this index, usually a copy, with the one in the snapshot. Columns are sorted into
// added, kept and removed, and each group gets its own statements. The matched columns are taken
// out of the column snapshot on the way, so the method fits one call per copied state. Without a
// catalog or an old index the result is empty.
QString TMSFullTextIndex::GetAlterScript(TMSFullTextIndex *old)
{
    TMSFullTextCatalog *catalog = Catalog();
    if (!catalog || !old)
        return QString();
    const int version = VersionOfFullTextPart(this);
    TMSFullTextIndexColumns *columns = catalog->GetColumns();
    TMSFullTextIndexColumns *snapshot = columns->Snapshot();
    // Match this table's columns with the snapshot's, by name: the columns
    // copied from another database keep that database's object and column
    // ids, the snapshot's are the ids of this one.
    std::vector<TMSFullTextIndexColumn *> kept, added;
    for (int i = 0; i < columns->Count(); ++i) {
        TMSFullTextIndexColumn *column = columns->GetItems(i);
        if (column->ObjectId != ObjectId)
            continue;
        column->OldColumn = nullptr;
        for (int j = 0; snapshot && j < snapshot->Count(); ++j) {
            TMSFullTextIndexColumn *candidate = snapshot->GetItems(j);
            // Each side is filtered by its own table id. If the copied index has ObjectId 501 and
            // the old one 77, a copied column Body with 501 pairs with the snapshot's Body with
            // 77. Ids are not compared across the two sides.
            if (candidate->ObjectId == old->ObjectId &&
                QString::compare(candidate->GetName(), column->GetName(), Qt::CaseInsensitive) == 0) {
                column->OldColumn = candidate;
                break;
            }
        }
        (column->OldColumn ? kept : added).push_back(column);
    }
    // Takes the paired columns out of the snapshot, so that what remains for the old table are the
    // removed ones. It must run after the last IsUnchanged call, which reads OldColumn, and before
    // removedNames. The pointer is reset because its item has just been deleted.
    auto discardPartners = [&] {
        for (TMSFullTextIndexColumn *column : kept) {
            if (!snapshot || !column->OldColumn)
                continue;
            for (int j = 0; j < snapshot->Count(); ++j)
                if (snapshot->GetItems(j) == column->OldColumn) {
                    snapshot->Delete(j);
                    break;
                }
            column->OldColumn = nullptr;
        }
    };
    // Lists what is left in the snapshot for the old table. Called before discardPartners it would
    // also return the kept columns, and these would be dropped.
    auto removedNames = [&] {
        std::vector<TMSFullTextIndexColumn *> removed;
        for (int j = 0; snapshot && j < snapshot->Count(); ++j)
            if (snapshot->GetItems(j)->ObjectId == old->ObjectId)
                removed.push_back(snapshot->GetItems(j));
        return removed;
    };
    const QString table = TableText();
    if (IsServer2005OrLater(version)) {
        QStringList statements;
        auto add = [&](const QString &clause) {
            // Every clause becomes a statement in a batch of its own. Joining them later with a
            // line break leaves an empty line between batches, and the final trim removes the
            // trailing one.
            statements << QStringLiteral("ALTER FULLTEXT INDEX ON %1\r\n  %2\r\nGO\r\n")
                              .arg(table, clause.trimmed());
        };
        if (IsEnabled && ChangeTracking != old->ChangeTracking)
            add(QStringLiteral("SET CHANGE_TRACKING ") + ChangeTrackingText(ChangeTracking, false));
        QStringList addedList;
        for (TMSFullTextIndexColumn *column : added)
            addedList << column->DefinitionText();
        if (!addedList.isEmpty())
            add(QStringLiteral("ADD (%1)").arg(addedList.join(QStringLiteral(", "))));
        if (IsEnabled != old->IsEnabled)
            add(IsEnabled ? QStringLiteral("ENABLE") : QStringLiteral("DISABLE"));
        QStringList changedNames, changedList;
        // The language or type column of an indexed column cannot be altered in place, so a
        // changed column is dropped and added again, in that order. If Body goes from English to
        // German with LanguageId 1031, the first statement drops it and the second adds it with
        // LANGUAGE 1031.
        for (TMSFullTextIndexColumn *column : kept)
            if (!column->IsUnchanged()) {
                changedNames << QuoteName(column->GetName());
                changedList << column->DefinitionText();
            }
        if (!changedNames.isEmpty()) {
            add(QStringLiteral("DROP (%1)").arg(changedNames.join(QStringLiteral(", "))));
            add(QStringLiteral("ADD (%1)").arg(changedList.join(QStringLiteral(", "))));
        }
        discardPartners();
        QStringList removed;
        for (TMSFullTextIndexColumn *column : removedNames())
            removed << QuoteName(column->GetName());
        if (!removed.isEmpty())
            add(QStringLiteral("DROP (%1)").arg(removed.join(QStringLiteral(", "))));
        return RightTrimmed(statements.join(QStringLiteral("\r\n")));
    }
    // The procedures take one column at a time, so each added, changed or removed column gets its
    // own batch. A changed column is again a drop followed by an add, and the removed ones come
    // last, once the pairs have left the snapshot.
    QString script;
    if (IsEnabled != old->IsEnabled)
        script += QStringLiteral("EXEC sp_fulltext_table %1").arg(QuoteStringLiteralW(table)) + kNext +
                  (IsEnabled ? QStringLiteral("'activate'") : QStringLiteral("'deactivate'")) + kGo +
                  kBlankLine;
    for (TMSFullTextIndexColumn *column : added)
        script += ColumnAddScript(*column, table, version);
    for (TMSFullTextIndexColumn *column : kept)
        if (!column->IsUnchanged())
            script += ColumnDropScript(*column, table) + ColumnAddScript(*column, table, version);
    discardPartners();
    for (TMSFullTextIndexColumn *column : removedNames())
        script += ColumnDropScript(*column, table);
    return RightTrimmed(script);
}

void TMSFullTextIndex::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSFullTextIndex *>(source);
    if (!other || other == this)
        return;
    // ObjectId is the source's table id and may belong to another database. It is kept on purpose
    // of matching: the copied columns carry the same id, and GetCreateSQL and GetAlterScript find
    // them by it.
    ObjectId = other->ObjectId;
    UniqueIndexId = other->UniqueIndexId;
    CatalogId = other->CatalogId;
    KeyIndexName = other->KeyIndexName;
    IsEnabled = other->IsEnabled;
    ChangeTracking = other->ChangeTracking;
}

// ---- TMSFullTextIndexColumn ----

QString TMSFullTextIndexColumn::DefinitionText() const
{
    QString text = BracketQuoteName(GetName());
    if (!TypeColumnName.isEmpty())
        text += QStringLiteral(" TYPE COLUMN ") + QuoteName(TypeColumnName);
    // A language name would have to be a string literal; the LCID is
    // accepted as it is.
    if (!LanguageName.isEmpty())
        text += QStringLiteral(" LANGUAGE ") +
                (LanguageId > 0 ? QString::number(LanguageId) : QuoteStringLiteralW(LanguageName));
    return text;
}

bool TMSFullTextIndexColumn::IsUnchanged() const
{
    // Names are compared, not ids, because column ids may differ between databases for the same
    // definition. The comparison respects case, although columns are paired without regard to it.
    // A column with no partner counts as changed.
    return OldColumn && LanguageName == OldColumn->LanguageName &&
           TypeColumnName == OldColumn->TypeColumnName;
}

void TMSFullTextIndexColumn::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    // The query for 7.0 returns neither type column nor language, so these fields are left at
    // their defaults there.
    if (IsServer2000OrLater(VersionOfFullTextPart(this))) {
        TypeColumnId = RowInteger(row, "type_column_id");
        TypeColumnName = RowText(row, "type_col_name");
        LanguageId = RowInteger(row, "language_id");
        LanguageName = RowText(row, "lng_name");
    }
    ColumnId = RowInteger(row, "column_id");
    ObjectId = RowInteger(row, "object_id");
}

void TMSFullTextIndexColumn::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSFullTextIndexColumn *>(source);
    if (!other || other == this)
        return;
    // OldColumn is not copied: it points into the snapshot of the collection being altered and
    // means nothing in another one.
    ObjectId = other->ObjectId;
    ColumnId = other->ColumnId;
    LanguageId = other->LanguageId;
    LanguageName = other->LanguageName;
    TypeColumnId = other->TypeColumnId;
    TypeColumnName = other->TypeColumnName;
}

// ---- TMSFullTextIndices ----

TMSFullTextIndices::TMSFullTextIndices(TMetaObject *owner, bool withSnapshot) : TMSCollectionOf(owner)
{
    ClientCursor = true;
    // The snapshot is built without a snapshot of its own, which ends the recursion. It shares the
    // owner, so its items find the same catalog and server version and can write their own drop
    // statements.
    if (withSnapshot)
        m_snapshot = std::make_unique<TMSFullTextIndices>(owner, false);
}

TMSFullTextIndices::~TMSFullTextIndices() = default;

// Selects all indexes of the owning catalog by its CatalogId, so the catalog row must have been
// read before. The name filters are not used. Without a catalog there is no query. The aliases of
// the two dialects agree because FillFromRow reads both.
QString TMSFullTextIndices::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(name);
    Q_UNUSED(nameSpace);
    TMSFullTextCatalog *catalog = Catalog();
    if (!catalog)
        return QString();
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QStringLiteral(
                   "SELECT fi.*, o.[name] AS [name], s.[name] AS [owner], i.[name] as [UniqIndexName] FROM "
                   "sys.fulltext_indexes fi INNER JOIN sys.objects o ON o.object_id = fi.object_id INNER "
                   "JOIN sys.schemas s ON o.schema_id = s.schema_id INNER JOIN sys.indexes i ON "
                   "(o.object_id = i.object_id) AND (fi.unique_index_id = i.index_id) WHERE "
                   "fi.fulltext_catalog_id = %1 ")
            .arg(catalog->CatalogId);
    return QStringLiteral(
               "SELECT susr.name AS [owner], sobj.name AS [name], sobj.id as [object_id], sdex.name AS "
               "[UniqIndexName], sdex.indid as [unique_index_id], objectproperty(sobj.id, "
               "'TableHasActiveFulltextIndex') AS is_enabled, scat.name AS fulltext_catalog_name, "
               "scat.ftcatid as [fulltext_catalog_id] FROM sysobjects AS sobj, sysindexes AS sdex, sysusers "
               "AS susr, sysfulltextcatalogs AS scat WHERE sobj.uid = susr.uid AND sobj.ftcatid = "
               "scat.ftcatid AND sdex.status & 33554432 <> 0 AND sdex.id = sobj.id AND sobj.ftcatid = %1 ")
        .arg(catalog->CatalogId);
}

void TMSFullTextIndices::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TMSFullTextIndices *>(source);
    if (!other) {
        TMSCollectionOf::Assign(source);
        return;
    }
    if (other == this)
        return;
    if (TMSFullTextCatalog *catalog = Catalog())
        catalog->SetChanged(1);
    // The current items must reach the snapshot before Clear removes them. Snapshot entries keep
    // their object id, since they stand for indexes on this server, while the new copies get -1 as
    // their identity. Their ObjectId field still comes from the source through Assign.
    BeginUpdate();
    if (m_snapshot) {
        m_snapshot->Clear();
        for (int i = 0; i < Count(); ++i) {
            TMSFullTextIndex *copy = m_snapshot->AddItem();
            copy->SetIdentity(GetItems(i)->GetName(), GetItems(i)->GetNameSpace(),
                              GetItems(i)->GetObjectId());
            copy->Assign(GetItems(i));
        }
    }
    Clear();
    for (int i = 0; i < other->Count(); ++i) {
        TMSFullTextIndex *copy = AddItem();
        copy->SetIdentity(other->GetItems(i)->GetName(), other->GetItems(i)->GetNameSpace(), -1);
        copy->Assign(other->GetItems(i));
    }
    EndUpdate();
    m_modified = true;
}

QString TMSFullTextIndices::GetCreateSQL()
{
    QString script;
    for (int i = 0; i < Count(); ++i)
        script += GetItems(i)->GetCreateSQL();
    return script;
}

// The position returned holds just until something is deleted from the snapshot, so it must be
// used before the next deletion.
int TMSFullTextIndices::SnapshotPartner(const TMSFullTextIndex *index) const
{
    // By table: the indexes copied from another database keep that
    // database's object ids.
    for (int j = 0; m_snapshot && j < m_snapshot->Count(); ++j) {
        TMSFullTextIndex *old = m_snapshot->GetItems(j);
        if (QString::compare(old->GetName(), index->GetName(), Qt::CaseInsensitive) == 0 &&
            QString::compare(old->GetNameSpace(), index->GetNameSpace(), Qt::CaseInsensitive) == 0)
            return j;
    }
    return -1;
}

QString TMSFullTextIndices::TakeDropScript()
{
    if (!IsModified() || !m_snapshot)
        return QString();
    QString script;
    // Runs backwards because Delete shifts the later positions. The modified flag stays set, so
    // GetAlterScript can still write the creates and alters for the remaining indexes.
    for (int j = m_snapshot->Count() - 1; j >= 0; --j) {
        TMSFullTextIndex *old = m_snapshot->GetItems(j);
        bool kept = false;
        for (int i = 0; i < Count() && !kept; ++i)
            kept =
                QString::compare(old->GetName(), GetItems(i)->GetName(), Qt::CaseInsensitive) == 0 &&
                QString::compare(old->GetNameSpace(), GetItems(i)->GetNameSpace(), Qt::CaseInsensitive) == 0;
        if (kept)
            continue;
        script += RightTrimmed(old->GetDropStatement(QString())) + kBlankLine;
        m_snapshot->Delete(j);
    }
    return RightTrimmed(script);
}

// Writes the creates and alters in list order, then the drops. With A and B in the snapshot and B
// and C as copies, B is altered, C is created, and A, left without a partner, is dropped. If
// TakeDropScript ran first, A is already gone from the snapshot and is not dropped twice.
QString TMSFullTextIndices::GetAlterScript()
{
    if (!IsModified())
        return QString();
    // An empty snapshot means there is nothing to compare with, so each index is simply created.
    if (!m_snapshot || m_snapshot->Count() == 0)
        return RightTrimmed(GetCreateSQL());
    QString script;
    for (int i = 0; i < Count(); ++i) {
        TMSFullTextIndex *index = GetItems(i);
        const int partner = SnapshotPartner(index);
        if (partner < 0) {
            script += RightTrimmed(index->GetCreateSQL()) + kBlankLine;
            continue;
        }
        const QString alter = RightTrimmed(index->GetAlterScript(m_snapshot->GetItems(partner)));
        if (!alter.isEmpty())
            script += alter + kBlankLine;
        // The partner goes once its alter text is built, as that text reads the old flags and
        // ObjectId. Entries still present after the loop are those to drop.
        m_snapshot->Delete(partner);
    }
    for (int j = m_snapshot->Count() - 1; j >= 0; --j) {
        script += RightTrimmed(m_snapshot->GetItems(j)->GetDropStatement(QString())) + kBlankLine;
        m_snapshot->Delete(j);
    }
    m_modified = false;
    return RightTrimmed(script);
}

// ---- TMSFullTextIndexColumns ----

TMSFullTextIndexColumns::TMSFullTextIndexColumns(TMetaObject *owner, bool withSnapshot)
    : TMSCollectionOf(owner)
{
    if (withSnapshot)
        m_snapshot = std::make_unique<TMSFullTextIndexColumns>(owner, false);
}

TMSFullTextIndexColumns::~TMSFullTextIndexColumns() = default;

// Reads the indexes already loaded in the catalog, so they must be refreshed before the columns.
// Indexes with ids 77 and 501 give "77,501".
QString TMSFullTextIndexColumns::GetObjectIdList() const
{
    TMSFullTextCatalog *catalog = Catalog();
    if (!catalog)
        return QString();
    QStringList ids;
    TMSFullTextIndices *indices = catalog->GetIndices();
    for (int i = 0; i < indices->Count(); ++i)
        ids << QString::number(indices->GetItems(i)->ObjectId);
    return ids.join(QLatin1Char(','));
}

QString TMSFullTextIndexColumns::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(name);
    Q_UNUSED(nameSpace);
    const QString ids = GetObjectIdList();
    // A catalog without indexes has no columns to read, and an empty list would produce IN (),
    // which is a syntax error.
    if (ids.isEmpty())
        return QString();
    const int version = ServerVersionOf(GetMSDatabase());
    // The inner query has its own alias c, which hides the outer one: it fetches the name of the
    // type column, while the outer c names the indexed column. It yields NULL where there is no
    // type column.
    if (IsServer2005OrLater(version))
        return QStringLiteral(
                   "SELECT ic.*, c.name AS [name], lng.name AS lng_name, (SELECT c.[name] FROM "
                   "sys.all_columns c WHERE (c.column_id = ic.type_column_id) AND (c.object_id = "
                   "ic.object_id) ) AS type_col_name FROM sys.fulltext_index_columns ic INNER JOIN "
                   "sys.all_columns c ON (c.column_id = ic.column_id) AND ( ic.object_id = c.object_id) "
                   "INNER JOIN sys.fulltext_languages lng ON ic.language_id = lng.lcid WHERE c.object_id IN "
                   "(%1) ")
            .arg(ids);
    // Subquery a pairs an indexed column with its type column through sysdepends, and b supplies
    // that type column's name. Both are outer joins, so a column without a type column is still
    // returned.
    if (IsServer2000OrLater(version))
        return QStringLiteral(
                   "SELECT DISTINCT susr.name AS [owner], sobj.id AS [object_id], scol.name AS [name], "
                   "scol.colid AS "
                   "[column_id], b.ft_blobtpname AS [type_col_name], a.ft_blobtpcolid AS [type_column_id], "
                   "scol.[language] AS [language_id], slang.name AS [lng_name] FROM sysobjects AS sobj, "
                   "sysusers AS "
                   "susr, master.dbo.syslanguages AS slang, syscolumns AS scol LEFT OUTER JOIN (SELECT d.id "
                   "AS "
                   "ft_id, d.number AS ft_colid, d.depnumber AS ft_blobtpcolid FROM sysdepends d WHERE "
                   "d.deptype = 1 "
                   "AND columnproperty(d.id, col_name(d.id, d.number), 'IsFullTextIndexed') = 1) AS a ON "
                   "a.ft_id = "
                   "scol.id AND a.ft_colid = scol.colid LEFT OUTER JOIN (SELECT c.id AS tp_id, c.colid AS "
                   "tp_colid, "
                   "c.name AS ft_blobtpname FROM syscolumns c WHERE columnproperty(c.id, c.name, "
                   "'IsTypeForFullTextBlob') = 1) AS b ON b.tp_id = a.ft_id AND b.tp_colid = "
                   "a.ft_blobtpcolid WHERE "
                   "scol.id = sobj.id AND sobj.uid = susr.uid AND slang.lcid = scol.[language] AND "
                   "(columnproperty(sobj.id, scol.name, 'IsFullTextIndexed') = 1) AND (sobj.id IN (%1)) ")
            .arg(ids);
    return QStringLiteral(
               "SELECT susr.name AS [owner], sobj.id AS [object_id], scol.colid AS [column_id], scol.name AS "
               "[name] FROM sysobjects AS sobj, sysusers AS susr, syscolumns AS scol WHERE scol.id = sobj.id "
               "AND sobj.uid = susr.uid AND (columnproperty(sobj.id, scol.name, 'IsFullTextIndexed') = 1) "
               "AND (sobj.id IN (%1)) ")
        .arg(ids);
}

void TMSFullTextIndexColumns::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TMSFullTextIndexColumns *>(source);
    if (!other) {
        TMSCollectionOf::Assign(source);
        return;
    }
    if (other == this)
        return;
    if (TMSFullTextCatalog *catalog = Catalog())
        catalog->SetChanged(1);
    BeginUpdate();
    // Follows the same order as the index collection: save, clear, copy. No modified flag is kept
    // here; column differences reach a script through the alter text of their index, which is
    // built when the index collection is modified. Indexes and columns therefore have to be
    // assigned together.
    if (m_snapshot) {
        m_snapshot->Clear();
        for (int i = 0; i < Count(); ++i) {
            TMSFullTextIndexColumn *copy = m_snapshot->AddItem();
            copy->SetIdentity(GetItems(i)->GetName(), QString(), -1);
            copy->Assign(GetItems(i));
        }
    }
    Clear();
    for (int i = 0; i < other->Count(); ++i) {
        TMSFullTextIndexColumn *copy = AddItem();
        copy->SetIdentity(other->GetItems(i)->GetName(), QString(), -1);
        copy->Assign(other->GetItems(i));
    }
    EndUpdate();
}

// ---- TMSFullTextCatalog ----

TMSFullTextCatalog::TMSFullTextCatalog(TCollection *collection)
    : TMSItemWOTran(collection), m_indices(std::make_unique<TMSFullTextIndices>(this)),
      m_columns(std::make_unique<TMSFullTextIndexColumns>(this)),
      m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSFullTextCatalog::~TMSFullTextCatalog() = default;

void TMSFullTextCatalog::CreateSubCollections()
{
    TMSItemWOTran::CreateSubCollections();
    // The collections are handed over as plain pointers; the unique_ptr members remain their
    // owners.
    AddSubCollection(m_indices.get());
    AddSubCollection(m_columns.get());
}

TMetaCollection *TMSFullTextCatalog::GetSubCollection(const TCollectionItemClass &itemClass) const
{
    // Item classes are compared by address, so the caller must pass the same class object the
    // collection returns. Other classes give null.
    if (&itemClass == &m_indices->ItemClass())
        return m_indices.get();
    if (&itemClass == &m_columns->ItemClass())
        return m_columns.get();
    return nullptr;
}

void TMSFullTextCatalog::SetAccentSensitive(bool value)
{
    // Change 2 is what makes GetPropertyChangeSQL write the catalog rebuild.
    if (TakeValue(m_accentSensitive, value))
        SetChanged(2);
}

void TMSFullTextCatalog::SetPrincipal(const QString &value)
{
    // Returning early keeps an unchanged owner from recording change 3, which would otherwise
    // produce an ALTER AUTHORIZATION.
    if (value == GetPrincipal())
        return;
    TMSItemWOTran::SetPrincipal(value);
    SetChanged(3);
}

void TMSFullTextCatalog::SetIsDefault(bool value)
{
    // The alter text does not look at this change number for the default; it compares the value
    // with AppliedIsDefault.
    if (TakeValue(m_isDefault, value))
        SetChanged(1);
}

void TMSFullTextCatalog::SetPath(const QString &value)
{
    if (TakeValue(m_path, value))
        SetChanged(1);
}

// The fields are set directly, so reading a row records no change for them. The owner does go
// through its setter and may record change 3, which LoadItems clears afterwards. AppliedIsDefault
// takes the same value as m_isDefault, as the state the server has.
void TMSFullTextCatalog::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    Q_UNUSED(namesOnly);
    CatalogId = RowInteger(row, "id");
    if (const int path = RowColumn(row, "path"); path >= 0 && !row.IsNull(path))
        m_path = row.AsString(path).trimmed();
    else
        m_path.clear();
    if (IsServer2005OrLater(VersionOfFullTextPart(this))) {
        FileGroup = RowText(row, "filegroup");
        SetPrincipal(RowText(row, "principal"));
        m_isDefault = AppliedIsDefault = RowBool(row, "is_default");
        m_accentSensitive = RowBool(row, "is_accent_sensitivity_on");
    }
}

// The clauses follow the fixed order of the CREATE syntax: filegroup, path, accent sensitivity,
// default, owner. Filegroup, path and owner are left out when empty, and so is a filegroup named
// PRIMARY.
QString TMSFullTextCatalog::GetCreateSQL()
{
    QString script;
    if (IsServer2005OrLater(VersionOfFullTextPart(this))) {
        script = QStringLiteral("CREATE FULLTEXT CATALOG ") + QuoteName(GetName());
        if (!FileGroup.isEmpty() && FileGroup != QLatin1String("PRIMARY"))
            script += QStringLiteral("\r\n  ON FILEGROUP ") + QuoteName(FileGroup);
        if (!m_path.isEmpty())
            script += QStringLiteral("\r\n  IN PATH ") + QuoteStringLiteralW(m_path);
        script += QStringLiteral("\r\n  WITH ACCENT_SENSITIVITY = ") +
                  (m_accentSensitive ? QStringLiteral("ON") : QStringLiteral("OFF"));
        if (m_isDefault)
            script += QStringLiteral("\r\n  AS DEFAULT");
        if (!GetPrincipal().isEmpty())
            script += QStringLiteral("\r\n  AUTHORIZATION ") + QuoteName(GetPrincipal());
    } else {
        script = QStringLiteral("EXEC sp_fulltext_catalog %1").arg(QuoteStringLiteralW(GetName())) + kNext +
                 QStringLiteral("'create'");
        if (!m_path.isEmpty())
            script += kNext + QuoteStringLiteralW(m_path);
    }
    script += kGo + kBlankLine;
    // A new catalog has nothing on the server to read. For an existing one the indexes are
    // refreshed first, because the column query is built from their ids, and both are needed for
    // the index scripts appended below.
    if (!IsNew()) {
        m_indices->CheckDetailRefresh();
        m_columns->CheckDetailRefresh();
    }
    return RightTrimmed(script + m_indices->GetCreateSQL());
}

QString TMSFullTextCatalog::GetRenameSQL(const QString &oldName)
{
    return MSStatementNote::Note(QStringLiteral("rename"), QStringLiteral("full-text catalog"), oldName,
                                 QStringLiteral("SQL Server has no statement that renames a full-text "
                                                "catalog, so it keeps its name"));
}

// SQL Server refuses to drop a catalog that still holds full-text indexes, so their drops are
// written ahead of it. The columns need no refresh, since dropping an index names just its table.
QString TMSFullTextCatalog::GetDropStatement(const QString &name)
{
    if (!IsNew())
        m_indices->CheckDetailRefresh();
    // The indexes the catalog holds on the server go first: after a copy
    // from another catalog they are the snapshot's, not the copies.
    TMSFullTextIndices *held = m_indices.get();
    if (m_indices->IsModified() && m_indices->Snapshot())
        held = m_indices->Snapshot();
    QString script;
    for (int i = 0; i < held->Count(); ++i)
        script += held->GetItems(i)->GetDropStatement(QString()) + kBlankLine;
    if (IsServer2005OrLater(VersionOfFullTextPart(this)))
        script += QStringLiteral("DROP FULLTEXT CATALOG ") + QuoteName(name);
    else
        script += QStringLiteral("EXEC sp_fulltext_catalog %1").arg(QuoteStringLiteralW(name)) + kNext +
                  QStringLiteral("'drop'");
    return script + kGo;
}

QString TMSFullTextCatalog::GetPropertyChangeSQL(const QString &parameter)
{
    Q_UNUSED(parameter);
    // This call uses up the index and column snapshots, so its result has to be kept: asking again
    // would not give the same text.
    QString text = RightTrimmed(m_indices->GetAlterScript());
    if (IsServer2005OrLater(VersionOfFullTextPart(this))) {
        const auto append = [&text](const QString &statement) {
            if (!text.isEmpty())
                text += kBlankLine;
            text += statement;
        };
        // The accent sensitivity and the owner change in place: a catalog
        // dropped and created again would be without its indexes meanwhile.
        if (IsChanged(2))
            append(QStringLiteral("ALTER FULLTEXT CATALOG ") + QuoteName(GetName()) +
                   QStringLiteral("\r\n  REBUILD WITH ACCENT_SENSITIVITY = ") +
                   (m_accentSensitive ? QStringLiteral("ON") : QStringLiteral("OFF")) + kGo);
        // There is no clause that takes the default away; a catalog loses it when another becomes
        // the default. So a change to false writes nothing. AppliedIsDefault is updated as the
        // text is built, which keeps a second call from repeating the statement.
        if (m_isDefault && m_isDefault != AppliedIsDefault) {
            append(
                QStringLiteral("ALTER FULLTEXT CATALOG %1\r\n  AS DEFAULT\r\nGO").arg(QuoteName(GetName())));
            AppliedIsDefault = true;
        }
        // ALTER AUTHORIZATION has to name a new owner, so an empty principal writes nothing.
        if (IsChanged(3) && !GetPrincipal().isEmpty())
            append(
                BrokerAlterAuthorizationSQL(QStringLiteral("FULLTEXT CATALOG"), GetName(), GetPrincipal()) +
                kGo);
    } else if (!text.isEmpty()) {
        text += kBlankLine;
    }
    return text;
}

void TMSFullTextCatalog::Assign(const TPersistent *source)
{
    TMSItemWOTran::Assign(source);
    auto *other = dynamic_cast<const TMSFullTextCatalog *>(source);
    if (!other || other == this)
        return;
    // CatalogId and AppliedIsDefault are not copied: they describe this catalog on its own server.
    // A copied default therefore still differs from the applied one and gets its statement.
    // Indexes and columns are both assigned here, which keeps their snapshots in step.
    m_path = other->m_path;
    FileGroup = other->FileGroup;
    m_isDefault = other->m_isDefault;
    m_accentSensitive = other->m_accentSensitive;
    SetPrincipal(other->GetPrincipal());
    m_indices->Assign(other->m_indices.get());
    m_columns->Assign(other->m_columns.get());
    m_permissions->Assign(*other->m_permissions);
}

// ---- TMsFullTextCatalogs ----

QString TMsFullTextCatalogs::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    Q_UNUSED(nameSpace);
    // Both queries call the table cat and return id, name and path, so the filter below and
    // FillFromRow fit either. The outer joins keep catalogs that have no matching filegroup or
    // owner row.
    QString sql =
        IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))
            ? QStringLiteral("SELECT cat.fulltext_catalog_id as [id], cat.[name], cat.[path], "
                             "cat.is_default, cat.is_accent_sensitivity_on, fg.name AS [filegroup], dp.name "
                             "AS principal FROM sys.fulltext_catalogs AS cat LEFT OUTER JOIN sys.filegroups "
                             "AS fg ON cat.data_space_id = fg.data_space_id LEFT OUTER JOIN "
                             "sys.database_principals AS dp ON cat.principal_id = dp.principal_id ")
            : QStringLiteral("SELECT cat.ftcatid as id, cat.name as name, cat.status, cat.path as path FROM "
                             "sysfulltextcatalogs cat ");
    // A name beyond the code page stays whole in an N'...' literal.
    if (!name.isEmpty())
        sql += QStringLiteral("\r\n  WHERE cat.[name] = ") + QuoteStringLiteralW(name);
    return sql;
}

void TMsFullTextCatalogs::LoadItems()
{
    TMSCollectionOf::LoadItems();
    for (int i = 0; i < Count(); ++i) {
        TMSFullTextCatalog *catalog = GetItems(i);
        // The order matters: the column query takes its object ids from the indexes just loaded,
        // and with none loaded it would be empty.
        catalog->GetIndices()->Refresh();
        catalog->GetColumns()->Refresh();
    }
    // Loading may itself record changes, as SetPrincipal does while a row is read. Clearing them
    // after all reads are done makes the loaded state the baseline, so an untouched catalog yields
    // no change script.
    for (int i = 0; i < Count(); ++i) {
        GetItems(i)->GetIndices()->ResetModified();
        GetItems(i)->ResetModifications(false);
        GetItems(i)->ClearChanges();
    }
}
