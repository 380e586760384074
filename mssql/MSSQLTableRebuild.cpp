#include "mssql/MSSQLTableRebuild.h"

#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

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

bool IsSetOptionsBatch(const QStringList &lines)
{
    bool any = false;
    for (const QString &line : lines) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (!t.startsWith(QLatin1String("SET ANSI_NULLS "), Qt::CaseInsensitive) &&
            !t.startsWith(QLatin1String("SET QUOTED_IDENTIFIER "), Qt::CaseInsensitive))
            return false;
        any = true;
    }
    return any;
}

// The guard's statement indentation: two spaces per IF line.
QString GuardIndent(const QString &guard)
{
    return QString(2 * int(guard.count(QLatin1String("\r\n"))), QLatin1Char(' '));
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
    QStringList lines;
    const QString indent = GuardIndent(guard);
    auto flush = [&]() {
        while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
            lines.removeFirst();
        while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
            lines.removeLast();
        if (lines.isEmpty())
            return;
        const QString body = lines.join(QStringLiteral("\r\n"));
        if (IsSetOptionsBatch(lines))
            batches << body + QStringLiteral("\r\nGO");
        else if (lines.size() == 1 &&
                 body.trimmed().startsWith(QLatin1String("SET IDENTITY_INSERT "), Qt::CaseInsensitive))
            batches << guard + indent + body.trimmed() + QStringLiteral("\r\nGO");
        else
            batches << guard + indent + QStringLiteral("EXEC (") + QuoteStringLiteralW(body) +
                           QStringLiteral(")\r\nGO");
        lines.clear();
    };
    for (const QString &line : script.split(QStringLiteral("\n"))) {
        QString l = line;
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.trimmed().compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0)
            flush();
        else
            lines << l;
    }
    flush();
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
    database->GetReferencingTables(t, s, tables);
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

TMSTable *TMSTableRecreateEditor::CreateTemporaryTable(QString &dropText)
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
    temp->SetName(QLatin1Char('#') + m_table->GetName().left(111) +
                  kv::Clock::NowUtc().toString(QStringLiteral("ssmm")));
    temp->SetFields(m_table->GetFields());
    // A session temporary table lives in tempdb: look for it there. A guard
    // marker of an earlier run under the same name goes with it.
    const QString tempName = temp->GetName();
    const QString marker = tempName + QStringLiteral("_state");
    for (const QString &name : {tempName, marker})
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
        if (field->GetFieldType() == msftTimestamp) {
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
        if (trigger->IsEncrypted()) {
            const QString name = m_table->GetNameSpace() + QLatin1Char('.') + m_table->GetName() +
                                 QLatin1Char('.') + trigger->GetName();
            names << name;
            EncryptedObjects << name;
        }
    }
    if (!Confirm(names) || !EncryptedObjects.isEmpty())
        return QString();
    return BuildScript(dropText, createText);
}

QString TMSTableRecreateEditor::BuildScript(const QString &dropText, const QString &createText)
{
    TMSDatabase *database = m_table->GetMSDatabase();
    QString script;
    if (!Header.isEmpty())
        script = Header + kBlankLine;
    QString tempDrop;
    TMSTable *temp = CreateTemporaryTable(tempDrop);
    try {
        const QString tempName = temp->GetName();
        const QString tempRef = BracketQuoteName(tempName);
        const QString marker = BracketQuoteName(tempName + QStringLiteral("_state"));
        const QString tableRef = QuoteSchemaAndName(m_table->GetName(), m_table->GetNameSpace());
        const QString tableLiteral =
            QuoteStringLiteralW(BracketQuoteName(m_table->GetNameSpace()) + QLatin1Char('.') +
                                BracketQuoteName(m_table->GetName()));
        const QString saved = BracketQuoteName(m_table->GetNameSpace()) + QLatin1Char('.') +
                              BracketQuoteName(tempName.mid(1) + QStringLiteral("_saved"));
        auto inTempdb = [](const QString &quoted) {
            return QStringLiteral("OBJECT_ID(%1)")
                .arg(QuoteStringLiteralW(QStringLiteral("tempdb..") + quoted));
        };
        // The copy exists and holds as many rows as the source.
        const QString copyHolds =
            QStringLiteral(
                "IF %1 IS NOT NULL\r\n  IF (SELECT COUNT_BIG(*) FROM %2) = (SELECT COUNT_BIG(*) FROM %3)\r\n")
                .arg(inTempdb(tempRef), tempRef, tableRef);
        // The source was dropped after a complete copy.
        const QString moved = QStringLiteral("IF %1 IS NOT NULL\r\n").arg(inTempdb(marker));

        script += QStringLiteral("-- Create a temporary table\r\n\r\n") + tempDrop + temp->GetCreateSQL();
        temp->AddDataCopyFrom(m_table);
        QString copy = temp->GetAlterSQL();
        while (copy.endsWith(QLatin1Char('\n')) || copy.endsWith(QLatin1Char('\r')))
            copy.chop(1);
        script +=
            QStringLiteral("\r\n\r\n-- Copy the source table's data to the temporary table\r\n\r\n") + copy;
        temp->ResetModifications(false);
        temp->SetRefreshed(true);
        temp->GetFields()->SetLoaded(true);

        const QString enable = GetEnableScript();
        ApplyChange();
        const QString create = m_table->GetCreateSQL();
        m_table->ResetModifications(false);
        m_table->AddDataCopyFrom(temp);
        QString copyBack = GuardScriptBatches(m_table->GetAlterSQL(), moved);
        m_table->ResetModifications(false);
        bool hasIdentity = false;
        for (int i = 0; i < m_table->GetFields()->Count(); ++i)
            hasIdentity = hasIdentity || m_table->GetFields()->GetItem(i)->GetIsIdentity();
        if (hasIdentity) {
            const QString name = m_table->GetFullName(true);
            copyBack =
                GuardScriptBatches(QStringLiteral("SET IDENTITY_INSERT %1 ON\r\nGO").arg(name), moved) +
                kBlankLine + copyBack + kBlankLine +
                GuardScriptBatches(QStringLiteral("SET IDENTITY_INSERT %1 OFF\r\nGO").arg(name), moved);
        }
        // Rows that did not arrive are saved into a permanent table, which
        // the raised error names; the session copy goes only when they did.
        const QString rescue =
            moved + QStringLiteral("BEGIN\r\n"
                                   "  DECLARE @kept bigint, @copied bigint\r\n"
                                   "  SELECT @kept = COUNT_BIG(*) FROM %1\r\n"
                                   "  SET @copied = -1\r\n"
                                   "  IF OBJECT_ID(%2, N'U') IS NOT NULL\r\n"
                                   "    EXEC sp_executesql %3, N'@n bigint OUTPUT', @copied OUTPUT\r\n"
                                   "  IF @copied = @kept\r\n"
                                   "    DROP TABLE %1\r\n"
                                   "  ELSE\r\n"
                                   "  BEGIN\r\n"
                                   "    SELECT * INTO %4 FROM %1\r\n"
                                   "    RAISERROR (N'The rows of %s were not copied back into the rebuilt "
                                   "table; they are kept in %s.', "
                                   "16, 1, %2, %5)\r\n"
                                   "  END\r\n"
                                   "END\r\nGO")
                        .arg(tempRef, tableLiteral,
                             QuoteStringLiteralW(QStringLiteral("SELECT @n = COUNT_BIG(*) FROM ") + tableRef),
                             saved, QuoteStringLiteralW(saved));
        const QString grants = GrantsOf(m_table);

        if (!dropText.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Delete objects that depends on the table\r\n\r\n") +
                      GuardScriptBatches(dropText, copyHolds);
        ResetDatabase(database);
        script +=
            QStringLiteral("\r\n\r\n-- Drop the source table\r\n\r\n") +
            GuardScriptBatches(m_table->GetDropScript(), copyHolds) + kBlankLine +
            QStringLiteral(
                "IF %1 IS NOT NULL AND OBJECT_ID(%2, N'U') IS NULL\r\n  CREATE TABLE %3 (Moved bit)\r\nGO")
                .arg(inTempdb(tempRef), tableLiteral, marker);
        script += QStringLiteral("\r\n\r\n-- Create the destination table\r\n\r\n") +
                  GuardScriptBatches(create, moved);
        script +=
            QStringLiteral("\r\n\r\n-- Copy the temporary table's data to the destination table\r\n\r\n") +
            copyBack + kBlankLine + rescue;
        if (!enable.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Enable disabled constraints\r\n\r\n") +
                      GuardScriptBatches(enable, moved);
        if (!createText.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Recreate objects that depends on the table\r\nGO\r\n\r\n") +
                      GuardScriptBatches(createText, moved);
        if (!grants.isEmpty())
            script += QStringLiteral("\r\n\r\n-- Restore table's permissions\r\n\r\n") +
                      GuardScriptBatches(grants, moved);
        script += kBlankLine + moved + QStringLiteral("  DROP TABLE %1\r\nGO").arg(marker);
        ResetDatabase(database);
    } catch (...) {
        ResetDatabase(database);
        throw;
    }
    return script;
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
