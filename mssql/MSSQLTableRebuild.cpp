#include "mssql/MSSQLTableRebuild.h"

#include "metadata/GoSplitter.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

#include <QRegularExpression>

namespace
{

using ScriptText::kBlankLine;

QString GrantsOf(TMetaItem *item)
{
    if (auto *holder = dynamic_cast<IMSHasGrants *>(item)) {
        if (IMSItemWithGrants *grants = holder->GetItemWithGrants())
            return grants->GrantDefinition();
    }
    return QString();
}

// Session options a batch may set on its own: they change no data, so such
// a batch runs unguarded and, unlike inside EXEC, outlives its batch.
bool IsSetOptionsBatch(const QString &batch)
{
    static const QRegularExpression line(
        QStringLiteral("^\\s*SET\\s+(ANSI_NULLS|QUOTED_IDENTIFIER|ARITHABORT|CONCAT_NULL_YIELDS_NULL|"
                       "ANSI_PADDING|ANSI_WARNINGS|NUMERIC_ROUNDABORT)\\s+(ON|OFF)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    bool any = false;
    for (const QString &l : batch.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        if (l.trimmed().isEmpty())
            continue;
        if (!line.match(l).hasMatch())
            return false;
        any = true;
    }
    return any;
}

// The batch without the blank lines around it; the lines themselves, and
// their breaks, stay as they are.
QString TrimBlankLines(QStringView batch)
{
    qsizetype first = 0;
    while (first < batch.size() && batch.at(first).isSpace())
        ++first;
    if (first == batch.size())
        return QString();
    qsizetype start = first;
    while (start > 0 && batch.at(start - 1) != QLatin1Char('\n') && batch.at(start - 1) != QLatin1Char('\r'))
        --start;
    qsizetype end = batch.size();
    while (end > first && batch.at(end - 1).isSpace())
        --end;
    return batch.mid(start, end - start).toString();
}

// The guard's statement indentation: two spaces per IF line (a line break
// inside a quoted name changes only blanks).
QString GuardIndent(const QString &guard)
{
    int ifs = 0;
    for (const QString &line : guard.split(QStringLiteral("\r\n")))
        if (line.trimmed().startsWith(QLatin1String("IF ")))
            ++ifs;
    return QString(2 * ifs, QLatin1Char(' '));
}

// The session marker that says the parking table was made by this run,
// and the one that says the source was dropped after a complete copy.
QString OwnMarker(const QString &parked)
{
    return QLatin1Char('#') + parked + QStringLiteral("_own");
}
QString MovedMarker(const QString &parked)
{
    return QLatin1Char('#') + parked + QStringLiteral("_state");
}
// ... and the one that says the dependent objects were dropped.
QString DependentsMarker(const QString &parked)
{
    return QLatin1Char('#') + parked + QStringLiteral("_deps");
}

// ... and the one that keeps what the copy does not hold: the identity
// value and the trigger order read before the DROP.
QString KeepMarker(const QString &parked)
{
    return QLatin1Char('#') + parked + QStringLiteral("_keep");
}

// The identity column of a table: its name and increment (1 when not
// given); empty name without one.
struct TRebuildIdentity {
    QString Name;
    qint64 Seed = 1;
    qint64 Inc = 1;
};
TRebuildIdentity RebuildIdentityOf(TMSTable *table)
{
    TRebuildIdentity identity;
    TMSFields *fields = table->GetFields();
    for (int i = 0; i < fields->Count(); ++i) {
        const TMSField *field = fields->GetItem(i);
        if (!field->GetIsIdentity())
            continue;
        identity.Name = field->GetName();
        identity.Seed = field->GetIdentitySeed();
        identity.Inc = field->GetIdentityInc() == kMSIdentityIncNotGiven ? 1 : field->GetIdentityInc();
    }
    return identity;
}

// A trigger position the rebuild carries over: the trigger, First or Last,
// and the statement type.
struct TRebuildTriggerOrder {
    QString Trigger;
    const char *Order;
    const char *Event;
};

// OBJECT_ID(N'tempdb..[#name]').
QString TempObjectId(const QString &name)
{
    return QStringLiteral("OBJECT_ID(") +
           QuoteStringLiteralW(QStringLiteral("tempdb..") + BracketQuoteName(name)) + QLatin1Char(')');
}

// INSERT INTO `to` (columns) SELECT columns FROM `from` [hints]: the columns
// of `to` that are not computed and that `from` has. Both copies of a
// rebuild take their column list from here.
QString CopyStatement(TMSTable *to, TMSTable *from, const QString &hints)
{
    const QString list = to->DataCopyColumns(from).join(QStringLiteral(", "));
    return QStringLiteral("INSERT INTO ") + QuoteSchemaAndName(to->GetName(), to->GetNameSpace()) +
           QStringLiteral(" (") + list + QStringLiteral(")\r\nSELECT ") + list + QStringLiteral(" FROM ") +
           QuoteSchemaAndName(from->GetName(), from->GetNameSpace()) + hints + QStringLiteral("\r\nGO");
}

// Every object of the database without modifications, and the table
// collection, which the temporary table joined, without its change.
void ResetDatabase(TMSDatabase *database)
{
    database->ResetModifications(false);
    database->Tables->ResetModifications(false);
}

} // namespace

QString GuardScriptBatches(const QString &script, const QString &guard)
{
    QStringList batches;
    const QString indent = GuardIndent(guard);
    static const QRegularExpression identityInsert(QStringLiteral("^SET\\s+IDENTITY_INSERT\\s"),
                                                   QRegularExpression::CaseInsensitiveOption);
    // The splitter knows literals, bracketed names and comments: a GO inside
    // a name does not cut it.
    for (const QString &text : TGoSplitter::SplitTexts(script)) {
        const QString body = TrimBlankLines(text);
        if (body.isEmpty())
            continue;
        if (IsSetOptionsBatch(body))
            batches << body + QStringLiteral("\r\nGO");
        else if (identityInsert.match(body).hasMatch() && !body.contains(QLatin1Char('\n')) &&
                 !body.contains(QLatin1Char('\r')))
            batches << guard + indent + body + QStringLiteral("\r\nGO");
        else
            batches << guard + indent + QStringLiteral("EXEC (") + QuoteStringLiteralW(body) +
                           QStringLiteral(")\r\nGO");
    }
    return batches.join(kBlankLine);
}

bool TMSTableRecreateEditor::Confirm(const QStringList &names)
{
    bool result = true;
    if (OnConfirm)
        OnConfirm(this, m_table, result, names);
    return result;
}

void TMSTableRecreateEditor::CollectDependentObjects(const QString &name, const QString &schema, int depth,
                                                     QList<TMetaItem *> &list)
{
    if (depth >= 10)
        return;
    TMSDatabase *database = m_table->GetMSDatabase();
    QList<TMetaItem *> fetched;
    database->GetDependentObjects(name, schema, fetched);
    if (list.size() + fetched.size() >= 1001)
        return;
    for (int i = fetched.size() - 1; i >= 0; --i) {
        TMetaItem *item = fetched.at(i);
        if (dynamic_cast<TMSTable *>(item) || list.contains(item))
            fetched.removeAt(i);
        else
            list.prepend(item);
    }
    for (int i = fetched.size() - 1; i >= 0; --i)
        CollectDependentObjects(fetched.at(i)->GetName(), fetched.at(i)->GetNameSpace(), depth + 1, list);
}

void TMSTableRecreateEditor::CollectReferencingScripts(bool refresh, QStringList &names, QString &dropText,
                                                       QString &createText)
{
    TMSDatabase *database = m_table->GetMSDatabase();
    const QString t = m_table->GetName();
    const QString s = m_table->GetNameSpace();
    QList<TMetaItem *> tables;
    QStringList unloaded;
    database->GetReferencingTables(t, s, tables, &unloaded);
    // The query reloads the table names: a table the catalog no longer
    // lists, this one too, is gone from the model.
    m_table = database->Tables->FindObject(t, s);
    if (!m_table)
        return;
    // Keys of tables the model does not hold cannot be dropped and made
    // again: the rebuild's DROP would fail on them.
    names << unloaded;
    UnloadedKeys << unloaded;
    for (TMetaItem *item : tables) {
        auto *table = dynamic_cast<TMSTable *>(item);
        if (!table || (table->GetName() == t && table->GetNameSpace() == s))
            continue;
        if (refresh) {
            table->GetFields()->Refresh();
            table->GetForeignKeys()->Refresh();
        }
        for (int i = 0; i < table->GetForeignKeys()->Count(); ++i) {
            TMSForeignKey *key = table->GetForeignKeys()->GetItem(i);
            if (key->GetForeignTable() != t || key->GetForeignTableOwner() != s)
                continue;
            names << table->GetNameSpace() + QLatin1Char('.') + table->GetName() + QLatin1Char('.') +
                         key->GetName();
            AppendScriptBlock(dropText, key->GetDropStatement(key->GetName()));
            AppendScriptBlock(createText, key->BuildCreateSQL(true, true));
        }
    }
    if (!IsServer2000OrLater(ServerVersionOf(database)))
        return;
    QList<TMetaItem *> dependents;
    CollectDependentObjects(t, s, 0, dependents);
    for (TMetaItem *item : dependents) {
        if (item == m_table || dynamic_cast<TMSTable *>(item))
            continue;
        names << item->GetFullName(false);
        // An object the dependency query found by name only has not been
        // read: its text, and whether it is encrypted, come with its read.
        if (refresh || !item->IsRefreshed())
            item->DoRefresh();
        if (auto *module = dynamic_cast<TMSItemWSql *>(item); module && module->IsEncrypted())
            EncryptedObjects << item->GetFullName(false);
        auto *object = dynamic_cast<TMSBaseItem *>(item);
        if (object)
            AppendScriptBlock(dropText, object->GetDropStatement(object->GetName()));
        QString create = item->GetCreateSQL();
        const QString grants = GrantsOf(item);
        if (!grants.isEmpty())
            create += kBlankLine + grants;
        if (!createText.isEmpty())
            create += kBlankLine;
        createText = create + createText;
    }
}

QString TMSTableRecreateEditor::GetEnableScript()
{
    QList<TMSCheck *> checks;
    QList<TMSForeignKey *> keys;
    QList<TMSTrigger *> triggers;
    for (int i = 0; i < m_table->GetChecks()->Count(); ++i)
        if (TMSCheck *c = m_table->GetChecks()->GetItem(i); !c->GetDisabled())
            checks << c;
    for (int i = 0; i < m_table->GetForeignKeys()->Count(); ++i)
        if (TMSForeignKey *k = m_table->GetForeignKeys()->GetItem(i); !k->GetDisabled())
            keys << k;
    for (int i = 0; i < m_table->GetTriggers()->Count(); ++i)
        if (TMSTrigger *tr = m_table->GetTriggers()->GetItem(i); !tr->GetDisabled())
            triggers << tr;
    auto setAll = [&](bool disabled) {
        for (TMSCheck *c : checks)
            c->SetDisabled(disabled);
        for (TMSForeignKey *k : keys)
            k->SetDisabled(disabled);
        for (TMSTrigger *tr : triggers)
            tr->SetDisabled(disabled);
    };
    setAll(true);
    m_table->ResetModifications(false);
    setAll(false);
    const QString script = m_table->GetAlterSQL();
    setAll(true);
    m_table->ResetModifications(false);
    return script;
}

TMSTable *TMSTableRecreateEditor::CreateTemporaryTable(QString &dropText, bool keepMarker)
{
    TMSDatabase *database = m_table->GetMSDatabase();
    const int version = ServerVersionOf(database);
    TMSTable *temp = database->Tables->AddItem();
    QString schema;
    if (SupportsSchemas(version)) {
        schema = database->GetDefaultSchema();
        if (schema.isEmpty())
            schema = m_table->GetNameSpace();
    } else {
        schema = database->DatabaseUser;
    }
    temp->SetNameSpace(schema);
    // A permanent table: the rows must outlive the connection while the
    // source is gone.
    temp->SetName(m_table->GetName().left(111) + kv::Clock::NowUtc().toString(QStringLiteral("ssmm")));
    temp->SetFields(m_table->GetFields());
    // The session markers of the rebuild live in tempdb; those of an
    // earlier run in this session go.
    QStringList markers{OwnMarker(temp->GetName()), MovedMarker(temp->GetName()),
                        DependentsMarker(temp->GetName())};
    if (keepMarker)
        markers << KeepMarker(temp->GetName());
    for (const QString &name : markers)
        AppendScriptBlock(
            dropText, QStringLiteral("IF OBJECT_ID(%1) IS NOT NULL\r\nBEGIN\r\n  DROP TABLE %2\r\nEND\r\nGO")
                          .arg(QuoteStringLiteralW(QStringLiteral("tempdb..") + BracketQuoteName(name)),
                               BracketQuoteName(name)));
    dropText += kBlankLine;

    TMSFields *fields = temp->GetFields();
    for (int i = fields->Count() - 1; i >= 0; --i) {
        TMSField *field = fields->GetItem(i);
        field->SetComment(QString());
        field->SetDefaultValue(QString());
        field->SetDefaultObject(QString());
        field->SetRuleObject(QString());
        field->SetIsIdentity(false);
        field->SetInUnique(false);
        field->SetInPrimaryKey(false);
        // A column whose values cannot be converted to its new type keeps
        // none: the parking table leaves it out of both copies.
        const TMSField *original = m_table->FindField(field->GetName());
        if (field->GetFieldType() == msftTimestamp || (original && original->ReplacesColumn())) {
            fields->Delete(i);
            continue;
        }
        if (field->GetFieldType() == msftUserDefined && database->Domains) {
            if (TMSDomain *domain = database->Domains->FindItemByQualifiedName(field->GetUserType())) {
                domain->RefreshIfStale();
                if (domain->AssemblyName().isEmpty() || !SupportsClr(version)) {
                    field->SetFieldType(domain->BaseType());
                    field->SetCollation(domain->Collation());
                    field->SetSize(domain->Size());
                    field->SetPrecision(quint16(domain->Precision()));
                }
            }
        }
    }
    temp->ResetModifications(false);
    temp->SetRefreshed(true);
    fields->SetLoaded(true);
    return temp;
}

QString TMSTableRecreateEditor::GetRecreateScript(bool refresh)
{
    EncryptedObjects.clear();
    UnloadedKeys.clear();
    if (!m_table || !m_table->GetMSCollection() || !m_table->GetMSDatabase())
        return QString();
    TMSDatabase *database = m_table->GetMSDatabase();
    QStringList names;
    QString dropText, createText;
    const QString fullName = m_table->GetFullName(false);
    try {
        CollectReferencingScripts(refresh, names, dropText, createText);
    } catch (...) {
        m_table = database->Tables->FindByQualifiedName(fullName);
        throw;
    }
    m_table = database->Tables->FindByQualifiedName(fullName);
    if (!m_table)
        return QString();
    for (int i = 0; i < m_table->GetTriggers()->Count(); ++i) {
        TMSTrigger *trigger = m_table->GetTriggers()->GetItem(i);
        // Its text cannot be read (encrypted, or not readable with the
        // permissions at hand): it could not be created again.
        if (trigger->IsBodyUnknown()) {
            const QString name = m_table->GetNameSpace() + QLatin1Char('.') + m_table->GetName() +
                                 QLatin1Char('.') + trigger->GetName();
            names << name;
            EncryptedObjects << name;
        }
    }
    if (!Confirm(names) || !EncryptedObjects.isEmpty() || !UnloadedKeys.isEmpty())
        return QString();
    return BuildScript(dropText, createText);
}

QString TMSTableRecreateEditor::BuildScript(const QString &dropText, const QString &createText)
{
    TMSDatabase *database = m_table->GetMSDatabase();
    QString script;
    TMSFields *columns = m_table->GetFields();
    // A replaced NOT NULL column without a default gets no value in the
    // copy back, which would fail with the rows in the parking table: the
    // table is left to be changed by hand, and the script is the note alone.
    QStringList byHand;
    for (int i = 0; i < columns->Count(); ++i)
        if (columns->GetItem(i)->ReplacedColumnNeedsHand())
            byHand << columns->GetItem(i)->ReplacedColumnNote();
    if (!byHand.isEmpty())
        return byHand.join(QStringLiteral("\r\n")) + QStringLiteral("\r\nGO");
    // The columns whose values the rebuild cannot carry over are named
    // first, where a reader of the script and its notes look.
    for (int i = 0; i < columns->Count(); ++i) {
        const TMSField *field = columns->GetItem(i);
        if (field->ReplacesColumn())
            script += MSStatementNote::LostValuesNote(
                          m_table->GetNameSpace() + QLatin1Char('.') + m_table->GetName() + QLatin1Char('.') +
                              field->GetName(),
                          FieldTypeName(field->TypeBeforeChange()), FieldTypeName(field->GetFieldType())) +
                      QStringLiteral("\r\n");
    }
    if (!script.isEmpty())
        script += QStringLiteral("GO") + kBlankLine;
    if (!Header.isEmpty())
        script += Header + kBlankLine;
    // What the copy does not hold and SQL Server does not keep for a table
    // created anew: the current identity value (else deleted top values are
    // handed out again) and the First and Last trigger positions. They are
    // read before the DROP into a session table and set again at the end.
    const TRebuildIdentity oldIdentity = RebuildIdentityOf(m_table);
    // The identity goes on from the old value where that lies ahead of the
    // new seed (the seed a user asked for wins otherwise); positive
    // increments only, before and after.
    TRebuildIdentity newIdentity;
    const bool identityAfter = IdentityAfterChange(newIdentity.Name, newIdentity.Seed, newIdentity.Inc);
    if (newIdentity.Inc == kMSIdentityIncNotGiven)
        newIdentity.Inc = 1;
    const bool restoreIdentity = identityAfter && !oldIdentity.Name.isEmpty() &&
                                 oldIdentity.Name.compare(newIdentity.Name, Qt::CaseInsensitive) == 0 &&
                                 oldIdentity.Inc > 0 && newIdentity.Inc > 0;
    QList<TRebuildTriggerOrder> orders;
    for (int i = 0; i < m_table->GetTriggers()->Count(); ++i) {
        TMSTrigger *trigger = m_table->GetTriggers()->GetItem(i);
        if (trigger->GetTrigType() == msttInsteadOf)
            continue;
        static const struct {
            TMSTriggerEvent event;
            const char *name;
        } kEvents[] = {{msteInsert, "Insert"}, {msteUpdate, "Update"}, {msteDelete, "Delete"}};
        for (const auto &e : kEvents)
            if (trigger->GetEvents() & TriggerEventBit(e.event))
                for (const char *order : {"First", "Last"})
                    orders << TRebuildTriggerOrder{trigger->GetName(), order, e.name};
    }
    QString markerDrop;
    TMSTable *parked = CreateTemporaryTable(markerDrop, restoreIdentity || !orders.isEmpty());
    try {
        const QString parkedName = parked->GetName();
        const QString parkedRef = QuoteSchemaAndName(parkedName, parked->GetNameSpace());
        const QString parkedShown =
            BracketQuoteName(parked->GetNameSpace()) + QLatin1Char('.') + BracketQuoteName(parkedName);
        const QString own = OwnMarker(parkedName);
        const QString moved = MovedMarker(parkedName);
        const QString tableRef = QuoteSchemaAndName(m_table->GetName(), m_table->GetNameSpace());
        const QString tableLiteral =
            QuoteStringLiteralW(BracketQuoteName(m_table->GetNameSpace()) + QLatin1Char('.') +
                                BracketQuoteName(m_table->GetName()));
        const QString parkedLiteral = QuoteStringLiteralW(parkedShown);
        // This run made the parking table.
        const QString ownGuard =
            QStringLiteral("IF ") + TempObjectId(own) + QStringLiteral(" IS NOT NULL\r\n");
        // ... and it holds as many rows as the source.
        const QString copyHolds =
            QStringLiteral("IF ") + TempObjectId(own) + QStringLiteral(" IS NOT NULL AND OBJECT_ID(") +
            parkedLiteral + QStringLiteral(", N'U') IS NOT NULL\r\n  IF (SELECT COUNT_BIG(*) FROM ") +
            parkedRef + QStringLiteral(") = (SELECT COUNT_BIG(*) FROM ") + tableRef + QStringLiteral(")\r\n");
        // The source was dropped after a complete copy.
        const QString movedGuard =
            QStringLiteral("IF ") + TempObjectId(moved) + QStringLiteral(" IS NOT NULL\r\n");

        // Inside the executer's transaction the rebuild is one unit: a stop
        // that commits rolls it back to here first (TableRebuildRollbackSql).
        script += QStringLiteral("-- Create a temporary table\r\n\r\n") + TableRebuildSavepointSql() +
                  kBlankLine + markerDrop;
        // A table of that name may hold the rows of an earlier run: it is
        // never used nor dropped.
        script +=
            QStringLiteral("IF OBJECT_ID(") + parkedLiteral + QStringLiteral(") IS NULL\r\n  CREATE TABLE ") +
            BracketQuoteName(own) +
            QStringLiteral(" (Flag bit)\r\nELSE\r\n  RAISERROR (N'The table %s exists already; it may hold "
                           "rows of an earlier rebuild. Rename or drop it, then rebuild %s again.', "
                           "16, 1, ") +
            parkedLiteral + QStringLiteral(", ") + tableLiteral + QStringLiteral(")\r\nGO") + kBlankLine +
            GuardScriptBatches(parked->GetCreateSQL(), ownGuard);
        // The source is locked until the transaction ends, so no row
        // arrives or goes between the copy and its count.
        script += QStringLiteral("\r\n\r\n-- Copy the source table's data to the temporary table\r\n\r\n") +
                  GuardScriptBatches(
                      CopyStatement(parked, m_table, QStringLiteral(" WITH (TABLOCKX, HOLDLOCK)")), ownGuard);
        parked->ResetModifications(false);
        parked->SetRefreshed(true);
        parked->GetFields()->SetLoaded(true);

        // The source still stands and this run made the parking table.
        const QString sourceGuard = QStringLiteral("IF ") + TempObjectId(own) +
                                    QStringLiteral(" IS NOT NULL AND OBJECT_ID(") + tableLiteral +
                                    QStringLiteral(", N'U') IS NOT NULL\r\n");
        // A full-text index cannot be made again from what the model holds:
        // the rebuild stops here, the table untouched and the parking table
        // gone, and every later batch finds no marker.
        script += QStringLiteral("\r\n\r\n-- Keep what the rebuilt table must have again\r\n\r\n") +
                  sourceGuard + QStringLiteral("  IF OBJECTPROPERTY(OBJECT_ID(") + tableLiteral +
                  QStringLiteral("), N'TableFulltextCatalogId') <> 0\r\n  BEGIN\r\n    IF OBJECT_ID(") +
                  parkedLiteral + QStringLiteral(", N'U') IS NOT NULL\r\n      DROP TABLE ") + parkedRef +
                  QStringLiteral("\r\n    DROP TABLE ") + BracketQuoteName(own) +
                  QStringLiteral("\r\n    IF ") + TempObjectId(TableRebuildMarker()) +
                  QStringLiteral(" IS NOT NULL\r\n      DROP TABLE ") +
                  BracketQuoteName(TableRebuildMarker()) +
                  QStringLiteral("\r\n    RAISERROR (N'The table %s has a full-text index, which a rebuild "
                                 "cannot carry over; the table is left as it was. Drop the full-text index, "
                                 "rebuild the table, then create the index again.', 16, 1, ") +
                  tableLiteral + QStringLiteral(")\r\n  END\r\nGO");
        const QString keep = KeepMarker(parkedName);
        QStringList keptColumns, keptValues;
        if (restoreIdentity) {
            keptColumns << QStringLiteral("LastIdentity decimal(38, 0) NULL");
            keptValues << QStringLiteral("IDENT_CURRENT(") + tableLiteral + QLatin1Char(')');
        }
        for (int i = 0; i < orders.size(); ++i) {
            keptColumns << QStringLiteral("Order") + QString::number(i + 1) + QStringLiteral(" int NULL");
            keptValues << QStringLiteral("OBJECTPROPERTY(OBJECT_ID(") +
                              QuoteStringLiteralW(BracketQuoteName(m_table->GetNameSpace()) +
                                                  QLatin1Char('.') + BracketQuoteName(orders.at(i).Trigger)) +
                              QStringLiteral("), N'ExecIs") + QLatin1String(orders.at(i).Order) +
                              QLatin1String(orders.at(i).Event) + QStringLiteral("Trigger')");
        }
        QStringList keptNames;
        for (const QString &c : keptColumns)
            keptNames << c.section(QLatin1Char(' '), 0, 0);
        if (!keptColumns.isEmpty())
            script += kBlankLine + sourceGuard + QStringLiteral("BEGIN\r\n  CREATE TABLE ") +
                      BracketQuoteName(keep) + QStringLiteral(" (") + keptColumns.join(QStringLiteral(", ")) +
                      QStringLiteral(")\r\n  INSERT INTO ") + BracketQuoteName(keep) + QStringLiteral(" (") +
                      keptNames.join(QStringLiteral(", ")) + QStringLiteral(")\r\n  VALUES (") +
                      keptValues.join(QStringLiteral(",\r\n    ")) + QStringLiteral(")\r\nEND\r\nGO");

        const QString enable = GetEnableScript();
        ApplyChange();
        // Nonclustered indexes come after the rows: some make the table
        // read-only, and each would be maintained row by row.
        QString create = m_table->GetCreateSQL();
        QString indexes;
        TMSIndices *indices = m_table->GetIndices();
        for (int i = 0; i < indices->Count(); ++i) {
            TMSIndex *index = indices->GetItem(i);
            if (index->GetIsConstraint() || index->GetClustered() ||
                index->GetName().startsWith(QLatin1String("_WA_Sys_")))
                continue;
            const QString text = index->GetCreateSQL();
            const qsizetype at = create.indexOf(kBlankLine + text);
            if (text.isEmpty() || at < 0)
                continue;
            create.remove(at, kBlankLine.size() + text.size());
            // The settings written before the copy back still hold here, and
            // inside the guard's EXEC a SET would not outlive the call.
            const QString options = SetOptionsForIndexedData() + kBlankLine;
            AppendScriptBlock(indexes, text.startsWith(options) ? text.mid(options.size()) : text);
        }
        m_table->ResetModifications(false);
        bool hasIdentity = false;
        for (int i = 0; i < m_table->GetFields()->Count(); ++i)
            hasIdentity = hasIdentity || m_table->GetFields()->GetItem(i)->GetIsIdentity();
        const QString indent = GuardIndent(movedGuard);
        QString copyBack = GuardScriptBatches(CopyStatement(m_table, parked, QString()), movedGuard);
        if (hasIdentity)
            copyBack = movedGuard + indent + QStringLiteral("SET IDENTITY_INSERT ") + tableRef +
                       QStringLiteral(" ON\r\nGO") + kBlankLine + copyBack + kBlankLine + movedGuard +
                       indent + QStringLiteral("SET IDENTITY_INSERT ") + tableRef +
                       QStringLiteral(" OFF\r\nGO");
        // Filtered indexes, indexed views and indexes on computed columns
        // refuse rows under other settings; the last batch before may have
        // left any. Outside EXEC, so that they hold for the copy.
        copyBack = SetOptionsForIndexedData() + kBlankLine + copyBack;
        // The parking table goes only once the rebuilt table holds its rows,
        // or when the source was never dropped; otherwise it stays and the
        // error names it.
        const QString verify =
            QStringLiteral("IF ") + TempObjectId(own) +
            QStringLiteral(" IS NOT NULL\r\nBEGIN\r\n"
                           "  DECLARE @kept bigint, @copied bigint\r\n"
                           "  SET @kept = -1\r\n"
                           "  SET @copied = -2\r\n"
                           "  IF OBJECT_ID(") +
            parkedLiteral +
            QStringLiteral(", N'U') IS NOT NULL\r\n"
                           "    SELECT @kept = COUNT_BIG(*) FROM ") +
            parkedRef +
            QStringLiteral("\r\n"
                           "  IF OBJECT_ID(") +
            tableLiteral +
            QStringLiteral(", N'U') IS NOT NULL\r\n"
                           "    EXEC sp_executesql ") +
            QuoteStringLiteralW(QStringLiteral("SELECT @n = COUNT_BIG(*) FROM ") + tableRef) +
            QStringLiteral(", N'@n bigint OUTPUT', @copied OUTPUT\r\n"
                           "  IF @copied = @kept OR (") +
            TempObjectId(moved) +
            QStringLiteral(" IS NULL AND @copied >= 0)\r\n"
                           "  BEGIN\r\n"
                           "    IF @kept >= 0\r\n"
                           "      DROP TABLE ") +
            parkedRef +
            QStringLiteral("\r\n"
                           "    DROP TABLE ") +
            BracketQuoteName(own) +
            QStringLiteral("\r\n"
                           "    IF ") +
            TempObjectId(TableRebuildMarker()) +
            QStringLiteral(" IS NOT NULL\r\n"
                           "      DROP TABLE ") +
            BracketQuoteName(TableRebuildMarker()) +
            QStringLiteral(
                "\r\n"
                "  END\r\n"
                "  ELSE\r\n"
                "    RAISERROR (N'The rows of %s were not copied back into the rebuilt table; they are "
                "kept in %s.', 16, 1, ") +
            tableLiteral + QStringLiteral(", ") + parkedLiteral + QStringLiteral(")\r\nEND\r\nGO");
        const QString grants = GrantsOf(m_table);

        // The dependents come back whenever they went, also when the drop
        // of the table then fails.
        const QString deps = DependentsMarker(parkedName);
        const QString depsGuard =
            QStringLiteral("IF ") + TempObjectId(deps) + QStringLiteral(" IS NOT NULL\r\n");
        if (!dropText.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Delete objects that depends on the table\r\n\r\n") +
                      copyHolds + QStringLiteral("    CREATE TABLE ") + BracketQuoteName(deps) +
                      QStringLiteral(" (Flag bit)\r\nGO") + kBlankLine +
                      GuardScriptBatches(dropText, copyHolds);
        ResetDatabase(database);
        script += QStringLiteral("\r\n\r\n-- Drop the source table\r\n\r\n") +
                  GuardScriptBatches(m_table->GetDropScript(), copyHolds) + kBlankLine +
                  QStringLiteral("IF ") + TempObjectId(own) + QStringLiteral(" IS NOT NULL AND OBJECT_ID(") +
                  tableLiteral + QStringLiteral(", N'U') IS NULL\r\n  CREATE TABLE ") +
                  BracketQuoteName(moved) + QStringLiteral(" (Moved bit)\r\nGO");
        script += QStringLiteral("\r\n\r\n-- Create the destination table\r\n\r\n") +
                  GuardScriptBatches(create, movedGuard);
        // Before the check batch, so that a stop that commits here still
        // rolls the whole rebuild back to its savepoint.
        QString restore, restoreBatch;
        QStringList restoreVars;
        if (restoreIdentity) {
            restoreVars << QStringLiteral("@last decimal(38, 0)");
            const QString check = QStringLiteral("DBCC CHECKIDENT (") + tableLiteral;
            restore += QStringLiteral("  IF @last IS NOT NULL AND @last >= ") +
                       QString::number(newIdentity.Seed) +
                       QStringLiteral("\r\n  BEGIN\r\n    IF (SELECT COUNT_BIG(*) FROM ") + tableRef +
                       QStringLiteral(") > 0\r\n    BEGIN\r\n      ") + check +
                       QStringLiteral(", RESEED, @last) WITH NO_INFOMSGS\r\n      ") + check +
                       QStringLiteral(", RESEED) WITH NO_INFOMSGS\r\n    END\r\n    ELSE\r\n    BEGIN\r\n"
                                      "      SET @last = @last + ") +
                       QString::number(newIdentity.Inc) + QStringLiteral("\r\n      ") + check +
                       QStringLiteral(", RESEED, @last) WITH NO_INFOMSGS\r\n    END\r\n  END\r\n");
        }
        for (int i = 0; i < orders.size(); ++i) {
            const QString var = QStringLiteral("@order") + QString::number(i + 1);
            restoreVars << var + QStringLiteral(" int");
            restore += QStringLiteral("  IF ") + var +
                       QStringLiteral(" = 1\r\n    EXEC sp_settriggerorder @triggername = ") +
                       QuoteStringLiteralW(BracketQuoteName(m_table->GetNameSpace()) + QLatin1Char('.') +
                                           BracketQuoteName(orders.at(i).Trigger)) +
                       QStringLiteral(", @order = N'") + QLatin1String(orders.at(i).Order) +
                       QStringLiteral("', @stmttype = N'") +
                       QString::fromLatin1(orders.at(i).Event).toUpper() + QStringLiteral("'\r\n");
        }
        if (!restore.isEmpty()) {
            QStringList reads;
            for (const QString &v : restoreVars) {
                const QString name = v.section(QLatin1Char(' '), 0, 0);
                reads << name + QStringLiteral(" = ") +
                             (name == QLatin1String("@last") ? QStringLiteral("LastIdentity")
                                                             : QStringLiteral("Order") + name.mid(6));
            }
            restoreBatch = QStringLiteral("-- Restore the identity value and the trigger order\r\n\r\n") +
                           movedGuard.left(movedGuard.size() - 2) + QStringLiteral(" AND ") +
                           TempObjectId(keep) + QStringLiteral(" IS NOT NULL AND OBJECT_ID(") + tableLiteral +
                           QStringLiteral(", N'U') IS NOT NULL\r\nBEGIN\r\n  DECLARE ") +
                           restoreVars.join(QStringLiteral(", ")) + QStringLiteral("\r\n  SELECT ") +
                           reads.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
                           BracketQuoteName(keep) + QStringLiteral("\r\n") + restore +
                           QStringLiteral("END\r\nGO");
        }
        script +=
            QStringLiteral("\r\n\r\n-- Copy the temporary table's data to the destination table\r\n\r\n") +
            copyBack + kBlankLine + (restoreBatch.isEmpty() ? QString() : restoreBatch + kBlankLine) + verify;
        if (!indexes.isEmpty())
            script += kBlankLine + GuardScriptBatches(indexes, movedGuard);
        if (!enable.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Enable disabled constraints\r\n\r\n") +
                      GuardScriptBatches(enable, movedGuard);
        if (!createText.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Recreate objects that depends on the table\r\nGO\r\n\r\n") +
                      GuardScriptBatches(createText, depsGuard);
        if (!grants.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Restore table's permissions\r\n\r\n") +
                      GuardScriptBatches(grants, movedGuard);
        script += kBlankLine + markerDrop.trimmed();
        ResetDatabase(database);
    } catch (...) {
        ResetDatabase(database);
        throw;
    }
    return script;
}

QString TableRebuildMarker()
{
    return QStringLiteral("#KvTableRebuild");
}

QString TableRebuildSavepointSql()
{
    return QStringLiteral("IF @@TRANCOUNT > 0\r\nBEGIN\r\n  SAVE TRANSACTION KvTableRebuild\r\n  IF ") +
           TempObjectId(TableRebuildMarker()) + QStringLiteral(" IS NULL\r\n    CREATE TABLE ") +
           BracketQuoteName(TableRebuildMarker()) + QStringLiteral(" (Flag bit)\r\nEND\r\nGO");
}

QString TableRebuildRollbackSql()
{
    return QStringLiteral("IF @@TRANCOUNT > 0 AND ") + TempObjectId(TableRebuildMarker()) +
           QStringLiteral(" IS NOT NULL\r\nBEGIN\r\n  ROLLBACK TRANSACTION KvTableRebuild\r\n"
                          "  RAISERROR (N'") +
           EscapeStringLiteralW(TableRebuildRolledBackMessage()) + QStringLiteral("', 10, 1)\r\nEND");
}

QString TableRebuildRolledBackMessage()
{
    return QStringLiteral(
        "A table rebuild had not finished: it was rolled back, and the statements before it "
        "are committed.");
}

QString SetOptionsForIndexedData()
{
    return QStringLiteral(
        "SET ARITHABORT ON\r\nSET CONCAT_NULL_YIELDS_NULL ON\r\nSET QUOTED_IDENTIFIER ON\r\n"
        "SET ANSI_NULLS ON\r\nSET ANSI_PADDING ON\r\nSET ANSI_WARNINGS ON\r\n"
        "SET NUMERIC_ROUNDABORT OFF\r\nGO");
}

void TMSTableFieldsReorderer::ApplyChange()
{
    TMSFields *fields = m_table->GetFields();
    for (int i = 0; i < FieldOrder.size() && i < fields->Count(); ++i) {
        TMSField *field = m_table->FindField(FieldOrder.at(i));
        if (field && field->GetIndex() != i)
            field->SetIndex(i);
    }
}

bool TMSTableRecreateEditor::IdentityAfterChange(QString &name, qint64 &seed, qint64 &inc) const
{
    const TRebuildIdentity identity = RebuildIdentityOf(m_table);
    name = identity.Name;
    seed = identity.Seed;
    inc = identity.Inc;
    return !name.isEmpty();
}

bool TMSTableIdentityChanger::IdentityAfterChange(QString &name, qint64 &seed, qint64 &inc) const
{
    if (IsIdentity) {
        name = FieldName;
        seed = IdentitySeed;
        inc = IdentityInc;
        return true;
    }
    // Switched off: the table keeps no identity, unless another column has one.
    return TMSTableRecreateEditor::IdentityAfterChange(name, seed, inc) &&
           name.compare(FieldName, Qt::CaseInsensitive) != 0;
}

bool TMSTableIdentityChanger::Confirm(const QStringList &names)
{
    if (!m_table->FindField(FieldName))
        return false;
    return TMSTableRecreateEditor::Confirm(names);
}

void TMSTableIdentityChanger::ApplyChange()
{
    TMSField *field = m_table->FindField(FieldName);
    if (!field)
        return;
    field->SetIsIdentity(IsIdentity);
    if (field->GetIsIdentity()) {
        field->SetIdentitySeed(IdentitySeed);
        field->SetIdentityInc(IdentityInc);
        field->SetNotForRepl(NotForRepl);
    }
}
