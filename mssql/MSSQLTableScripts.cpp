// The scripts of a table: CREATE TABLE as one text or as four, DROP, the
// statements of changed table properties, the alter script that gathers the
// parts' scripts, the comment levels, the dependency queries and the data
// copy of a rebuild.

#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTables.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kBlankLine;
using ScriptText::kCrLf;

// Joins statements with one blank line between them, so the result has no separator at its start
// or end. An empty statement leaves the script as it is, so callers can pass texts that may turn
// out to be nothing.
void AppendAfterBlank(QString &script, const QString &statement)
{
    if (statement.isEmpty())
        return;
    if (!script.isEmpty())
        script += kBlankLine;
    script += statement;
}

// Takes off the separator that a loop left behind its last entry. The count has to match that
// separator: 3 for a comma with CR LF, 4 for a blank line. An empty text, as when a table has no
// foreign keys, stays empty.
void ChopInPlace(QString &text, qsizetype count)
{
    if (!text.isEmpty())
        text.chop(qMin(count, text.size()));
}

// Only these three types make BuildTableScript write TEXTIMAGE_ON, because the server refuses that
// clause for a table without large-value columns.
bool IsTextType(TMSFieldType type)
{
    return type == msftText || type == msftNText || type == msftImage;
}

// The one literal helper for the table name of sp_tableoption, so that
// names beyond the code page keep every character.
QString TableOptionSQL(const QString &table, const char *option, const QString &value)
{
    // The value goes in as it comes, so the caller supplies the quotes of 'on' or a bare number.
    // All three arguments are replaced in one pass, so a percent sign in a table name is not taken
    // for a placeholder.
    return QStringLiteral("EXEC sp_tableoption %1, '%2', %3\r\nGO")
        .arg(QuoteStringLiteralW(table), QLatin1String(option), value);
}

// Turns the limit into the argument of the "text in row" option: 0 gives 'off', -1 and 256 give
// 'on', 1000 gives the number 1000. The server reads 'on' as its default limit of 256 bytes, so
// both spellings mean the same.
QString TextInRowValue(int limit)
{
    if (limit == 0)
        return QStringLiteral("'off'");
    if (limit < 0 || limit == 256)
        return QStringLiteral("'on'");
    return QString::number(limit);
}

} // namespace

// With the three flags false everything goes into the one script and the three part strings stay
// empty, so they can be dropped here.
QString TMSTable::GetCreateSQL()
{
    QString foreignKeys, indexes, triggers, script;
    BuildTableScript(false, false, false, foreignKeys, indexes, triggers, script);
    return script;
}

// The table script has to run first, since the other three parts refer to the table. Foreign key
// states and comments are not added by the builder in this mode; that part holds only what each
// key's GetCreateSQL returns.
void TMSTable::GetCreateSQLParts(QString &script, QString &foreignKeys, QString &indexes, QString &triggers)
{
    BuildTableScript(true, true, true, foreignKeys, indexes, triggers, script);
}

// Builds the CREATE TABLE text and what follows it in the order the server needs: table, states
// and comments, indexes, triggers, options. The output strings are cleared first, so nothing a
// caller left in them survives. Building also changes the model: nullable columns of the primary
// key become NOT NULL.
void TMSTable::BuildTableScript(bool separateForeignKeys, bool separateIndexes, bool separateTriggers,
                                QString &foreignKeys, QString &indexes, QString &triggers, QString &script)
{
    foreignKeys.clear();
    indexes.clear();
    triggers.clear();
    script.clear();
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const QString schema = GetNameSpace();
    const QString table = QuoteName(schema) + QLatin1Char('.') + QuoteName(GetName());

    // 1. Columns.
    TMSIndex *primaryKey = m_indices->GetPrimaryKey();
    // Collects the columns and then the table constraints, each as one indented line ending in a
    // comma and CR LF. The last such ending is removed after the foreign keys.
    QString columns;
    for (int i = 0; i < m_fields->Count(); ++i) {
        TMSField *field = m_fields->GetItem(i);
        // Becomes true when an index object over this column alone stands for its key, and is
        // handed on negated to the column definition. A primary key on Id covers Id; one on A and
        // B has two parts and is passed over here.
        bool keyCovered = false;
        if (field->InPrimaryKey() || field->InUnique()) {
            for (int x = 0; x < m_indices->Count() && !keyCovered; ++x) {
                TMSIndex *index = m_indices->GetItem(x);
                if (index->GetParts()->Count() != 1 ||
                    index->GetParts()->GetItem(0)->GetFieldName() != field->GetName())
                    continue;
                // A column in the primary key is covered only by the primary index, even if it is
                // in a unique one too. A column that is merely unique needs a unique index that is
                // not the primary one.
                keyCovered =
                    field->InPrimaryKey() ? index->GetPrimary() : index->GetUnique() && !index->GetPrimary();
            }
        }
        // The server accepts only NOT NULL columns in a primary key. The flag is set in the model
        // itself, and before the definition is built, so that this script already shows it.
        if (primaryKey && !field->GetIsNotNull() &&
            primaryKey->GetParts()->IndexOfField(field->GetName()) >= 0)
            field->SetIsNotNull(true);
        columns +=
            QStringLiteral("  ") + field->GetColumnDefinition(!keyCovered) + QStringLiteral(",") + kCrLf;
    }

    // 2. Constraints.
    for (int i = 0; i < m_indices->Count(); ++i) {
        TMSIndex *index = m_indices->GetItem(i);
        // With separate indexes the constraints are left out here, and step 6 writes them through
        // GetCreateSQL instead.
        if (index->GetIsConstraint() && !separateIndexes)
            columns += QStringLiteral("  ") + index->GetConstraintClause() + QStringLiteral(",") + kCrLf;
    }
    QString rowGuidConstraint;
    // The server creates a table with a FILESTREAM column only if it has a ROWGUIDCOL column with
    // a single-column unique or primary key constraint. That one constraint therefore stays inside
    // CREATE TABLE even when the indexes are asked for separately.
    if (separateIndexes && m_fields->HasFileStreamColumn()) {
        const QString rowGuid = m_fields->GetRowGuidColumnName();
        for (int i = 0; !rowGuid.isEmpty() && i < m_indices->Count(); ++i) {
            TMSIndex *index = m_indices->GetItem(i);
            if ((index->GetPrimary() || index->GetUnique()) && index->GetParts()->Count() == 1 &&
                index->GetParts()->GetItem(0)->GetFieldName() == rowGuid) {
                columns += QStringLiteral("  ") + index->GetConstraintClause() + QStringLiteral(",") + kCrLf;
                // Kept so that step 6 passes over this constraint; creating it a second time would
                // fail because the name is taken.
                rowGuidConstraint = index->GetName();
                break;
            }
        }
    }
    for (int i = 0; i < m_checks->Count(); ++i)
        columns +=
            QStringLiteral("  ") + m_checks->GetItem(i)->GetConstraintClause() + QStringLiteral(",") + kCrLf;
    for (int i = 0; i < m_foreignKeys->Count(); ++i) {
        TMSForeignKey *key = m_foreignKeys->GetItem(i);
        if (separateForeignKeys)
            foreignKeys += key->GetCreateSQL() + kBlankLine;
        else
            columns += QStringLiteral("  ") + key->GetConstraintClause() + QStringLiteral(",") + kCrLf;
    }
    // A last line "  Id int" followed by comma, CR and LF loses exactly those 3 characters; a
    // comma before the closing parenthesis would be a syntax error.
    ChopInPlace(columns, 3);
    // Each separate key was followed by a blank line, which is 4 characters.
    ChopInPlace(foreignKeys, 4);

    // 3. Storage and options.
    QString suffix;
    // Holds statements that need the table to exist already. They are placed directly after CREATE
    // TABLE.
    QString later;
    // With a partition column the ON clause names a partition scheme and its column, as in ON
    // scheme(column); without one it names a plain filegroup.
    if (!m_fileGroup.isEmpty()) {
        suffix += kCrLf + QStringLiteral("ON ") + QuoteName(m_fileGroup);
        if (!m_partitionColumn.isEmpty())
            suffix += QLatin1Char('(') + BracketQuoteName(m_partitionColumn) + QLatin1Char(')');
    }
    bool hasTextColumn = false;
    for (int i = 0; i < m_fields->Count() && !hasTextColumn; ++i)
        hasTextColumn = IsTextType(m_fields->GetItem(i)->GetFieldType());
    if (!m_textFileGroup.isEmpty() && hasTextColumn)
        suffix += kCrLf + QStringLiteral("TEXTIMAGE_ON ") + QuoteName(m_textFileGroup);
    // A group that starts with a double quote is already quoted, as "default" can be; quoting it
    // again would turn the quotes into part of the name. The clause belongs to CREATE TABLE only
    // for a FILESTREAM column or a FileTable, otherwise an ALTER TABLE sets the group afterwards.
    if (SupportsFileStream(version) && !m_fileStreamGroup.isEmpty()) {
        const QString group =
            m_fileStreamGroup.startsWith(QLatin1Char('"')) ? m_fileStreamGroup : QuoteName(m_fileStreamGroup);
        if (m_fields->HasFileStreamColumn() || m_isFileTable)
            suffix += kCrLf + QStringLiteral("FILESTREAM_ON ") + group;
        else
            AppendAfterBlank(
                later, QStringLiteral("ALTER TABLE %1\r\nSET (FILESTREAM_ON = %2)\r\nGO").arg(table, group));
    }
    // Entries of the WITH clause. It stays empty when there is neither compression nor a FileTable
    // option, and then no WITH is written, since empty parentheses would not parse.
    QString options;
    if (SupportsDataCompression(version) && m_partitions->Count() > 0)
        options = PartitionCompressionClause(m_partitions->Compressions(),
                                             QStringLiteral("  DATA_COMPRESSION = %1"),
                                             QStringLiteral("ON PARTITIONS (%1)"));
    const bool fileTable = SupportsFileTables(version) && m_isFileTable;
    if (fileTable) {
        // Writes the comma before an entry and not after it, so the list never ends in one. A
        // compression clause already in the text is continued the same way: it gets a comma and CR
        // LF, then the first FileTable option.
        auto option = [&options](const QString &text) {
            if (text.isEmpty())
                return;
            if (!options.isEmpty())
                options += QStringLiteral(",") + kCrLf;
            options += QStringLiteral("  ") + text;
        };
        if (!m_ftDirectory.isEmpty())
            option(QStringLiteral("FILETABLE_DIRECTORY = N'%1'").arg(EscapeStringLiteralW(m_ftDirectory)));
        // An empty collation or constraint name leaves its option out, and the server then picks
        // its own. The three getters for constraint names also return nothing for names they
        // recognise as generated.
        const QString collation = GetFileTableNameCollation();
        if (!collation.isEmpty())
            option(QStringLiteral("FILETABLE_COLLATE_FILENAME = %1").arg(collation));
        const QString pk = GetFileTablePrimaryKeyName();
        if (!pk.isEmpty())
            option(QStringLiteral("FILETABLE_PRIMARY_KEY_CONSTRAINT_NAME = %1").arg(QuoteName(pk)));
        const QString streamId = GetFileTableStreamIdUniqueName();
        if (!streamId.isEmpty())
            option(QStringLiteral("FILETABLE_STREAMID_UNIQUE_CONSTRAINT_NAME = %1").arg(QuoteName(streamId)));
        const QString path = GetFileTablePathUniqueName();
        if (!path.isEmpty())
            option(QStringLiteral("FILETABLE_FULLPATH_UNIQUE_CONSTRAINT_NAME = %1").arg(QuoteName(path)));
        // A new FileTable has its namespace enabled, so only the disabled state needs a statement,
        // and it can run only once the table exists.
        if (!m_ftNameSpaceEnabled)
            AppendAfterBlank(
                later, QStringLiteral("ALTER TABLE %1\r\nDISABLE FILETABLE_NAMESPACE\r\nGO").arg(table));
    }
    if (!options.isEmpty())
        suffix += kCrLf + QStringLiteral("WITH (") + kCrLf + options + kCrLf + QLatin1Char(')');

    // 4. The statement.
    if (m_isFileTable)
        script = QStringLiteral("CREATE TABLE %1%2 AS FileTable%3\r\nGO")
                     .arg(SchemaPrefix(schema), QuoteName(GetName()), suffix);
    else
        script = QStringLiteral("CREATE TABLE %1%2 (\r\n%3\r\n)%4\r\nGO")
                     .arg(SchemaPrefix(schema), QuoteName(GetName()), columns, suffix);
    // These statements have to come before the states, indexes and triggers below, directly behind
    // the batch that creates the table.
    if (!later.isEmpty())
        script += kBlankLine + later;

    // 5. States and comments.
    const bool comments = SupportsExtendedProperties(version);
    // The columns and checks of a FileTable are fixed by the server and not written in its CREATE
    // TABLE, so their states and comments are left out; only the comment of the table itself is
    // added.
    if (fileTable) {
        if (!GetComment().isEmpty())
            script += kBlankLine + GetCommentSQL(GetName(), true);
    } else {
        auto add = [&script](const QString &text) {
            if (!text.isEmpty())
                script += kBlankLine + text;
        };
        for (int i = 0; i < m_fields->Count(); ++i)
            add(m_fields->GetItem(i)->GetStateSQL());
        for (int i = 0; i < m_checks->Count(); ++i)
            add(m_checks->GetItem(i)->GetStateSQL());
        // Separate foreign keys do not exist yet when this script runs, so a statement about their
        // state would fail here.
        if (!separateForeignKeys) {
            for (int i = 0; i < m_foreignKeys->Count(); ++i)
                add(m_foreignKeys->GetItem(i)->GetStateSQL());
        }
        if (comments) {
            // No test for an empty comment is needed at this point, because the helper drops an
            // empty text.
            add(GetCommentSQL(GetName(), true));
            for (int i = 0; i < m_fields->Count(); ++i) {
                TMSField *field = m_fields->GetItem(i);
                if (!field->GetComment().isEmpty())
                    add(field->GetCommentSQL(field->GetName(), true));
            }
            for (int i = 0; i < m_checks->Count(); ++i) {
                TMSCheck *check = m_checks->GetItem(i);
                if (!check->GetComment().isEmpty())
                    add(check->GetCommentSQL(check->GetName(), true));
            }
        }
    }

    // 6. Indexes.
    QString ordinary, primaryXml, secondaryXml;
    const bool xml = SupportsXmlSchemaCollections(version);
    for (int i = 0; i < m_indices->Count(); ++i) {
        TMSIndex *index = m_indices->GetItem(i);
        // Names starting with _WA_Sys_ belong to statistics the server creates by itself, not to
        // indexes, so there is nothing to create for them. The other case is the row GUID
        // constraint already written inside CREATE TABLE.
        if (index->GetName().startsWith(QLatin1String("_WA_Sys_")) ||
            (!rowGuidConstraint.isEmpty() && index->GetName() == rowGuidConstraint))
            continue;
        if (!index->GetIsConstraint() || separateIndexes) {
            const QString text = index->GetCreateSQL() + kBlankLine;
            if (xml && index->GetIndexType() == msitXML)
                (index->GetPrimaryXMLIndex().isEmpty() ? primaryXml : secondaryXml) += text;
            else
                ordinary += text;
        } else if (comments && !index->GetComment().isEmpty()) {
            // The constraint itself is already inside CREATE TABLE, so only its comment is left to
            // write.
            ordinary += index->GetCommentSQL(index->GetName(), true) + kBlankLine;
        }
    }
    const QString indexText = ordinary + primaryXml + secondaryXml;
    // Each entry ends in a blank line, so 4 characters come off the end in both branches. In the
    // second branch the text is known not to be empty, so the plain chop can remove only that
    // separator.
    if (separateIndexes) {
        indexes = indexText;
        ChopInPlace(indexes, 4);
    } else if (!indexText.isEmpty()) {
        script += kBlankLine + indexText;
        script.chop(4);
    }

    // 7. Comments of inline foreign keys.
    if (!separateForeignKeys && comments) {
        for (int i = 0; i < m_foreignKeys->Count(); ++i) {
            TMSForeignKey *key = m_foreignKeys->GetItem(i);
            if (!key->GetComment().isEmpty())
                script += kBlankLine + key->GetCommentSQL(key->GetName(), true);
        }
    }

    // 8. Triggers.
    for (int i = 0; i < m_triggers->Count(); ++i) {
        const QString text = m_triggers->GetItem(i)->GetCreateSQL();
        if (separateTriggers)
            triggers += text + kBlankLine;
        else
            script += kBlankLine + text;
    }
    ChopInPlace(triggers, 4);

    // 9. Table options.
    const QString qualified = QuoteSchemaAndName(GetName(), schema);
    // The options below are written only when they differ from the state of a new table, in which
    // all three are off. Switching one off is left to GetPropertyChangeSQL, which works on an
    // existing table.
    if (m_largeValueTypesOutOfRow && SupportsLargeValueTypesOption(version))
        script +=
            kBlankLine + TableOptionSQL(qualified, "large value types out of row", QStringLiteral("'on'"));
    if (m_tableLockOnBulkLoad)
        script += kBlankLine + TableOptionSQL(qualified, "table lock on bulk load", QStringLiteral("'on'"));
    if (m_textInRowLimit != 0 && SupportsTextInRow(version))
        script += kBlankLine + TableOptionSQL(qualified, "text in row", TextInRowValue(m_textInRowLimit));
}

// For a FileTable in the model the collation is read from its column "name"; otherwise the stored
// setting is returned.
QString TMSTable::GetFileTableNameCollation() const
{
    if (!m_isFileTable)
        return FTCollation;
    TMSField *name = m_fields->FindField(QStringLiteral("name"));
    // The spelling is compared once more, so a column found as "Name" does not count and the
    // stored collation is used instead.
    return name && name->GetName() == QLatin1String("name") ? name->GetCollation() : FTCollation;
}

// Returns nothing for a missing key or a generated name. The builder then leaves the option out,
// so the server generates a fresh name and the old one is not pinned in the script.
QString TMSTable::GetFileTablePrimaryKeyName() const
{
    if (!m_isFileTable)
        return FTPrimaryKeyName;
    TMSIndex *pk = m_indices->GetPrimaryKey();
    if (!pk || IsGeneratedName(pk->GetName(), QStringLiteral("PK__TestFile__")))
        return QString();
    return pk->GetName();
}

// Finds the constraint by its shape, a unique and not primary index over stream_id alone, since
// its name can be anything. The first match decides; if its name is generated the result is empty
// and the search does not go on.
QString TMSTable::GetFileTableStreamIdUniqueName() const
{
    if (!m_isFileTable)
        return FTStreamIdUniqueName;
    for (int i = 0; i < m_indices->Count(); ++i) {
        TMSIndex *index = m_indices->GetItem(i);
        if (!index->GetPrimary() && index->GetUnique() && index->GetParts()->Count() == 1 &&
            index->GetParts()->GetItem(0)->GetFieldName() == QLatin1String("stream_id"))
            return IsGeneratedName(index->GetName(), QStringLiteral("UQ__TestFile__")) ? QString()
                                                                                       : index->GetName();
    }
    return QString();
}

QString TMSTable::GetFileTablePathUniqueName() const
{
    if (!m_isFileTable)
        return FTFullPathUniqueName;
    for (int i = 0; i < m_indices->Count(); ++i) {
        TMSIndex *index = m_indices->GetItem(i);
        TMSIndexParts *parts = index->GetParts();
        // The order of the two parts matters: an index over name and then parent_path_locator is
        // not taken for the path constraint. A primary index is passed over, as in the search for
        // stream_id.
        if (!index->GetPrimary() && index->GetUnique() && parts->Count() == 2 &&
            parts->GetItem(0)->GetFieldName() == QLatin1String("parent_path_locator") &&
            parts->GetItem(1)->GetFieldName() == QLatin1String("name"))
            return IsGeneratedName(index->GetName(), QStringLiteral("UQ__TestFile__")) ? QString()
                                                                                       : index->GetName();
    }
    return QString();
}

// The table name comes from the caller and only the schema from the model, so a table can be
// dropped under a name other than the one the model now holds.
QString TMSTable::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP TABLE %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

// Gives the arguments that place an extended property on a table: type and name of the schema
// level, then type and name of the table level. An empty name means the model's own name, and
// without a database the first level is "schema".
QString TMSTable::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("%1, %2, N'table', %3")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(GetNameSpace()), QuoteStringLiteralW(name.isEmpty() ? GetName() : name));
}

// Writes one statement for each property marked as changed, and nothing if none is. Unlike the
// create script it also writes 'off' and 0, because the existing table may have the option on.
// Changes the server version does not support are left out without a message.
QString TMSTable::GetPropertyChangeSQL(const QString &name)
{
    const int version = ServerVersionOf(GetMSDatabase());
    const QString table = QuoteName(GetNameSpace()) + QLatin1Char('.') + QuoteName(name);
    const QString qualified = QuoteSchemaAndName(name, GetNameSpace());
    auto alter = [&table](const QString &body) {
        return QStringLiteral("ALTER TABLE %1\r\n%2\r\nGO").arg(table, body);
    };
    auto onOff = [](bool on) { return on ? QStringLiteral("'on'") : QStringLiteral("'off'"); };
    QString script;
    if (IsChanged(tcComment) && SupportsExtendedProperties(version))
        AppendAfterBlank(script, GetCommentSQL(name, false));
    if (IsChanged(tcLargeValues) && SupportsLargeValueTypesOption(version))
        AppendAfterBlank(script, TableOptionSQL(qualified, "large value types out of row",
                                                onOff(m_largeValueTypesOutOfRow)));
    if (IsChanged(tcTableLock))
        AppendAfterBlank(script,
                         TableOptionSQL(qualified, "table lock on bulk load", onOff(m_tableLockOnBulkLoad)));
    if (IsChanged(tcTextInRow) && SupportsTextInRow(version))
        AppendAfterBlank(script, TableOptionSQL(qualified, "text in row", TextInRowValue(m_textInRowLimit)));
    if (IsChanged(tcCompression) && SupportsDataCompression(version)) {
        // An unpartitioned table is rebuilt as a whole; a partition number is given when there is
        // a partition column or more than one partition. If only the second of three partitions
        // changed, the single statement is REBUILD PARTITION = 2, and the data of the other two is
        // not rewritten.
        const bool perPartition = !m_partitionColumn.isEmpty() || m_partitions->Count() > 1;
        for (int i = 0; i < m_partitions->Count(); ++i) {
            TMSIndexPartition *partition = m_partitions->GetItem(i);
            if (!partition->IsCompressionChanged())
                continue;
            const QString compression = CompressionName(partition->GetCompression());
            AppendAfterBlank(
                script, alter(perPartition
                                  ? QStringLiteral("REBUILD PARTITION = %1 WITH (DATA_COMPRESSION = %2)")
                                        .arg(partition->GetId())
                                        .arg(compression)
                                  : QStringLiteral("REBUILD WITH (DATA_COMPRESSION = %1)").arg(compression)));
        }
    }
    if (IsChanged(tcFileStream) && SupportsFileStream(version)) {
        const QString group = m_fileStreamGroup.trimmed();
        QString value;
        // The quoted word "NULL" is what the server expects for taking the FILESTREAM group away.
        // A name already in quotes or brackets is used as it is, since quoting it again would name
        // a different group.
        if (group.isEmpty())
            value = QStringLiteral("\"NULL\"");
        else if (group.startsWith(QLatin1Char('"')) || group.startsWith(QLatin1Char('[')))
            value = group;
        else
            value = QuoteName(group);
        AppendAfterBlank(script, alter(QStringLiteral("SET (FILESTREAM_ON = %1)").arg(value)));
    }
    if (IsChanged(tcFTDirectory) && m_isFileTable && SupportsFileTables(version))
        AppendAfterBlank(script, alter(QStringLiteral("SET ( FILETABLE_DIRECTORY = N'%1' )")
                                           .arg(EscapeStringLiteralW(m_ftDirectory))));
    if (IsChanged(tcFTNameSpace) && m_isFileTable && SupportsFileTables(version))
        AppendAfterBlank(script, alter(m_ftNameSpaceEnabled ? QStringLiteral("ENABLE FILETABLE_NAMESPACE")
                                                            : QStringLiteral("DISABLE FILETABLE_NAMESPACE")));
    return script;
}

// Text from the base class is returned alone, and the parts are then not asked. Otherwise their
// changes are gathered with the columns first, so that constraints, indexes and triggers can use a
// column that was just added.
QString TMSTable::GetAlterSQL()
{
    QString script = TMSBaseItem::GetAlterSQL();
    if (!script.isEmpty())
        return script;
    auto add = [&script](TMetaObject *part) {
        const QString text = part->GetModificationSQL();
        if (!text.isEmpty())
            script += text + kBlankLine;
    };
    for (int i = 0; i < m_fields->Count(); ++i)
        add(m_fields->GetItem(i));
    for (int i = 0; i < m_checks->Count(); ++i)
        add(m_checks->GetItem(i));
    for (int i = 0; i < m_foreignKeys->Count(); ++i)
        add(m_foreignKeys->GetItem(i));
    QString indexText;
    for (int i = 0; i < m_indices->Count(); ++i) {
        TMSIndex *index = m_indices->GetItem(i);
        const QString text = index->GetModificationSQL();
        if (text.isEmpty())
            continue;
        // Creating a clustered index rebuilds the other indexes of the table, so clustered ones go
        // to the front to avoid building the rest twice. Changes to A, B clustered and C are
        // written as B, A, C.
        if (index->GetClustered())
            indexText.prepend(text + kBlankLine);
        else
            indexText += text + kBlankLine;
    }
    script += indexText;
    for (int i = 0; i < m_triggers->Count(); ++i)
        add(m_triggers->GetItem(i));
    // A loop and not a fixed count, because a part's text may end in line breaks of its own before
    // the blank line is added: GO with three line breaks behind it ends up as plain GO.
    while (script.size() >= 3 && script.endsWith(kCrLf))
        script.chop(2);
    return script;
}

// Adds to the base class's result what only the catalog knows, through up to three queries.
// Without a database only the base class's result remains.
void TMSTable::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    const int version = ServerVersionOf(database);
    const bool v2005 = IsServer2005OrLater(version);
    // Both names are put between single quotes in the queries below, so a quote in them must be
    // doubled: O'Neil becomes O''Neil.
    const QString s = EscapeSingleQuotes(GetNameSpace());
    const QString t = EscapeSingleQuotes(GetName());
    auto oj = [version](const char *alias, const QString &expression) {
        return ObjectJoinClause(version, QLatin1String(alias), expression);
    };
    auto sj = [version](const char *alias, const char *object) {
        return SchemaJoinClause(version, QLatin1String(alias), QLatin1String(object));
    };
    // Shared filter of most branches. It works only where the table has the alias o and its schema
    // the alias u, so any branch that ends in it must join both.
    const QString w = QStringLiteral(" WHERE u.name = N'") + s + QStringLiteral("' AND o.name = N'") + t +
                      QStringLiteral("'");
    // The catalog column that holds an object's parent has a different name before SQL Server
    // 2005.
    const QString p = v2005 ? QStringLiteral("parent_object_id") : QStringLiteral("parent_obj");
    // Defaults bound to a column. Parent 0 keeps only standalone default objects; a DEFAULT
    // written in the table has the table as its parent. The branches joined by UNION must return
    // the same seven columns in the same order, and AddRelatedObjectRow reads the rows of them
    // all.
    QString columns =
        QStringLiteral(
            "SELECT do.name, do.type, du.name AS usrname, c.name AS depcolname, CAST(0 AS bit) AS onobj, "
            "CAST('' AS sysname) AS parname, CAST('' AS sysname) AS colname FROM syscolumns c INNER") +
        oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") + QStringLiteral(" INNER") +
        oj("do", QStringLiteral("c.cdefault AND do.") + p + QStringLiteral(" = 0")) +
        QStringLiteral(" INNER") + sj("du", "do") + w;
    // Rules bound to a column, found through its domain field.
    columns +=
        QStringLiteral(" UNION SELECT do.name, do.type, du.name AS usrname, c.name AS depcolname, CAST(0 AS "
                       "bit) AS onobj, CAST('' AS sysname) AS parname, CAST('' AS sysname) AS colname FROM "
                       "syscolumns c INNER") +
        oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") + QStringLiteral(" INNER") +
        oj("do", QStringLiteral("c.domain")) + QStringLiteral(" INNER") + sj("du", "do") + w;
    // Foreign keys that point at this table, with the table that owns the key as parname. A key
    // over two columns gives two rows, one for each referenced column.
    columns +=
        QStringLiteral(" UNION SELECT do.name, do.type, du.name AS usrname, c.name AS depcolname, CAST(1 AS "
                       "bit) AS onobj, t.name AS parname, CAST('' AS sysname) AS colname FROM syscolumns c "
                       "INNER") +
        oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") +
        QStringLiteral(" INNER JOIN sysforeignkeys k ON k.rkeyid = c.id AND k.rkey = c.colid INNER") +
        oj("do", QStringLiteral("k.constid")) + QStringLiteral(" INNER") + sj("du", "do") +
        QStringLiteral(" INNER") + oj("t", QStringLiteral("do.") + p) + w;
    // The opposite direction: tables this table's own foreign keys refer to, with the referenced
    // column in colname. A key from the table to itself shows up in this branch and in the one
    // before.
    columns += QStringLiteral(
                   " UNION SELECT do.name, do.type, du.name AS usrname, CAST('' AS sysname) AS "
                   "depcolname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) AS parname, c.name AS colname "
                   "FROM sysforeignkeys k INNER") +
               oj("o", QStringLiteral("k.fkeyid")) +
               QStringLiteral(" INNER JOIN syscolumns c ON k.rkeyid = c.id AND k.rkey = c.colid INNER") +
               sj("u", "o") + QStringLiteral(" INNER") + oj("do", QStringLiteral("k.rkeyid")) +
               QStringLiteral(" INNER") + sj("du", "do") + w;
    // User types of the columns. A built-in type such as int has the same value in both id
    // columns, so the inequality removes it. Before SQL Server 2005 the owner is given as dbo.
    columns +=
        QStringLiteral(" UNION SELECT t.name, CAST('T' AS char(2)) AS type, ") +
        (v2005 ? QStringLiteral("tu.name") : QStringLiteral("CAST('dbo' AS sysname)")) +
        QStringLiteral(" AS usrname, c.name AS depcolname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) AS "
                       "parname, CAST('' AS sysname) AS colname FROM syscolumns c INNER") +
        oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") +
        (v2005 ? QStringLiteral(
                     " INNER JOIN sys.types t ON c.xusertype = t.user_type_id AND t.system_type_id <> "
                     "t.user_type_id INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id")
               : QStringLiteral(
                     " INNER JOIN systypes t ON c.xusertype = t.xusertype AND t.xtype <> t.xusertype")) +
        w;
    if (v2005)
        // The table's schema too: tables of one name in two schemas must not
        // share their XML schema collections.
        columns += QStringLiteral(
                       " UNION SELECT xs.name, CAST('XC' as sysname) as type, du.name AS usrname, c.name AS "
                       "depcolname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) AS parname, CAST('' AS "
                       "sysname) AS colname FROM sys.columns c  INNER JOIN sys.objects do ON do.object_id = "
                       "c.object_id  INNER JOIN sys.schemas ds ON ds.schema_id = do.schema_id  INNER JOIN "
                       "sys.xml_schema_collections xs ON xs.xml_collection_id = c.xml_collection_id  INNER "
                       "JOIN sys.schemas du ON du.schema_id = xs.schema_id  WHERE do.name = N'") +
                   t + QStringLiteral("' AND ds.name = N'") + s + QStringLiteral("'");
    // Indexes and triggers, each as an object that depends on the table. Statistics made by the
    // server are removed by the first 8 characters of their name; before 2005 the range 1 to 254
    // also removes the entry of a heap, 0, and that of text and image data, 255.
    QString parts =
        QStringLiteral(
            "SELECT si.name, u.name AS usrname, 'K' AS type, o.name as depname, o.type as deptype,  "
            "u.name AS depusrname, o.name AS parname, o.type AS partype, 0 as number, 0 as "
            "depnumber,  '' AS colname, '' AS depcolname,  CAST(0 as bit) AS readobj, CAST(0 as "
            "bit) AS resultobj, CAST(0 as bit) AS selall FROM sysindexes si INNER") +
        oj("o", QStringLiteral("si.id")) + QStringLiteral(" INNER") + sj("u", "o") + w +
        QStringLiteral(" AND si.name <> '' AND LEFT(si.name, 8) <> '_WA_Sys_' ") +
        (v2005 ? QStringLiteral(" AND si.impid <> -1 ")
               : QStringLiteral(" AND si.indid < 255 AND si.indid > 0 AND LEFT(si.name, 8) <> '_WA_Sys_'")) +
        QStringLiteral(" UNION  SELECT so.name, u.name AS usrname, so.type, o.name as depname, o.type as "
                       "deptype,  u.name AS depusrname, o.name AS parname, o.type AS partype, 0 as number, "
                       "0 as depnumber,  '' AS colname, '' AS depcolname,  CAST(0 as bit) AS readobj, "
                       "CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM sysobjects so INNER") +
        oj("o", QStringLiteral("so.parent_obj")) + QStringLiteral(" INNER") + sj("u", "o") + w +
        QStringLiteral(" AND so.type = 'TR' ");
    // Partition schemes used for the table's large-value data or by its indexes. These rows have
    // two columns more than those of the query before, so they cannot join its UNION and need a
    // query of their own. The text stays empty before SQL Server 2005, and then the query is not
    // run.
    QString schemes;
    if (v2005)
        schemes =
            QStringLiteral(
                " SELECT o.name, u.name AS usrname, o.type, ds.name as depname, ds.type as deptype,  "
                "'' AS depusrname, ds.name AS parname, ds.type AS partype, 0 as number, 0 as depnumber,  "
                "'' AS colname, '' AS depcolname, '' as depparname, '' as deppartype,  CAST(0 as bit) AS "
                "readobj, CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM sys.tables st INNER") +
            oj("o", QStringLiteral("st.object_id")) + QStringLiteral(" INNER") + sj("u", "o") +
            QStringLiteral(
                " INNER JOIN sys.data_spaces ds ON st.lob_data_space_id = ds.data_space_id WHERE ds.type "
                "= 'PS' AND st.name = N'") +
            t + QStringLiteral("' AND u.name = N'") + s +
            QStringLiteral(
                "' UNION  SELECT o.name, u.name AS usrname, o.type, ds.name as depname, ds.type as "
                "deptype,  '' AS depusrname, ds.name AS parname, ds.type AS partype, 0 as number, 0 as "
                "depnumber,  '' AS colname, '' AS depcolname, '' as depparname, '' as deppartype,  "
                "CAST(0 as bit) AS readobj, CAST(0 as bit) AS resultobj, CAST(0 as bit) AS selall FROM "
                "sys.indexes si  INNER") +
            oj("o", QStringLiteral("si.object_id")) + QStringLiteral(" INNER") + sj("u", "o") +
            QStringLiteral(
                " INNER JOIN sys.data_spaces ds ON  ds.data_space_id = si.data_space_id WHERE ds.type = "
                "'PS' AND o.name = N'") +
            t + QStringLiteral("' AND u.name = N'") + s +
            QStringLiteral("' AND LEFT(si.name, 8) <> '_WA_Sys_' ");
    // The lambda holds the query texts by reference, so it is valid only while this method runs.
    // Rows of the first query have another layout than those of the other two and therefore go to
    // a different reader.
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(columns, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
        database->ExecQuery(parts, [this](const kv::DbRow &row) { AddDependencyRow(row); });
        if (!schemes.isEmpty())
            database->ExecQuery(schemes, [this](const kv::DbRow &row) { AddDependencyRow(row); });
    });
}

// Lists the columns of this table, the target, that can be filled from the source. Left out are
// computed columns and column sets, columns the source does not have under that name, and those
// whose type does not convert implicitly. With Id, Note and a computed Total here, and Id and
// Total in the source, only Id remains.
QStringList TMSTable::DataCopyColumns(TMSTable *source) const
{
    QStringList columns;
    for (int i = 0; i < m_fields->Count(); ++i) {
        TMSField *field = m_fields->GetItem(i);
        TMSField *from =
            field->IsComputed || field->GetIsColumnSet() ? nullptr : source->FindField(field->GetName());
        if (from && !from->GetIsColumnSet() &&
            ConvertsImplicitly(from->GetFieldType(), field->GetFieldType()))
            columns << QuoteName(field->GetName());
    }
    return columns;
}

// Records the copy in the modification list and runs nothing itself. One column list serves both
// INSERT and SELECT, so values are matched by name even if the two tables order their columns
// differently. Identity columns are not left out, so the server takes the insert only while
// IDENTITY_INSERT is on for this table.
void TMSTable::AddDataCopyFrom(TMSTable *source)
{
    if (!source)
        return;
    const QStringList columns = DataCopyColumns(source);
    const QString list = columns.join(QStringLiteral(", "));
    const QString statement = QStringLiteral("INSERT INTO %1.%2 (%3)\r\nSELECT %3 FROM %4.%5\r\nGO\r\n")
                                  .arg(QuoteName(GetNameSpace()), QuoteName(GetName()), list,
                                       QuoteName(source->GetNameSpace()), QuoteName(source->GetName()));
    ModifyList().Add(mkScript, statement);
}
