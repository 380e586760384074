#include "mssql/MSSQLSequences.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

QString CacheText(TMSSequeceCache cache, int cacheSize)
{
    switch (cache) {
    case msscSpecified:
        return QStringLiteral("CACHE ") + QString::number(cacheSize);
    case msscNone:
        return QStringLiteral("NO CACHE");
    default:
        return QStringLiteral("CACHE");
    }
}

} // namespace

TMSSequence::TMSSequence(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSSequence::~TMSSequence() = default;

void TMSSequence::SetBuiltInTypePrec(int value)
{
    if (TakeValue(m_typePrec, value))
        SetChanged(qcTypeOrStart);
}

void TMSSequence::SetBuiltInTypeSchema(const QString &value)
{
    if (value == m_typeSchema)
        return;
    m_typeSchema = value;
    if (m_type == msftUserDefined)
        SetChanged(qcTypeOrStart);
}

void TMSSequence::SetBuiltInType(TMSFieldType value)
{
    if (TakeValue(m_type, value))
        SetChanged(qcTypeOrStart);
}

void TMSSequence::SetBuiltInTypeName(const QString &value)
{
    if (value == m_typeName)
        return;
    m_typeName = value;
    if (m_type == msftUserDefined)
        SetChanged(qcTypeOrStart);
}

void TMSSequence::SetStartValue(const QString &value)
{
    if (TakeValue(m_startValue, value))
        SetChanged(qcTypeOrStart);
}

void TMSSequence::SetIncrement(const QString &value)
{
    if (TakeValue(m_increment, value))
        SetChanged(qcIncrement);
}

void TMSSequence::SetMinValue(const QString &value)
{
    if (TakeValue(m_minValue, value))
        SetChanged(qcMinValue);
}

void TMSSequence::SetMaxValue(const QString &value)
{
    if (TakeValue(m_maxValue, value))
        SetChanged(qcMaxValue);
}

void TMSSequence::SetCache(TMSSequeceCache value)
{
    if (TakeValue(m_cache, value))
        SetChanged(qcCache);
}

void TMSSequence::SetCacheSize(int value)
{
    if (TakeValue(m_cacheSize, value))
        SetChanged(qcCache);
}

void TMSSequence::SetCycle(bool value)
{
    if (TakeValue(m_cycle, value))
        SetChanged(qcCycle);
}

QString TMSSequence::GetTypeText() const
{
    return DataTypeDeclaration(m_type, m_typeSchema + QLatin1Char('.') + m_typeName, m_typePrec, 0, true,
                               GetMSDatabase());
}

void TMSSequence::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSSequence *>(source);
    if (!other || other == this)
        return;
    m_typePrec = other->m_typePrec;
    m_typeSchema = other->m_typeSchema;
    m_type = other->m_type;
    m_typeName = other->m_typeName;
    m_startValue = other->m_startValue;
    m_increment = other->m_increment;
    m_minValue = other->m_minValue;
    m_maxValue = other->m_maxValue;
    m_cache = other->m_cache;
    m_cacheSize = other->m_cacheSize;
    m_cycle = other->m_cycle;
    CurrentValue = other->CurrentValue;
    m_permissions->Assign(*other->m_permissions);
}

QString TMSSequence::GetCreateSQL()
{
    QString text = TMSSequences::BuildCreateSQL(GetName(), GetNameSpace(), m_cacheSize, m_cache, m_cycle,
                                                m_maxValue, m_minValue, m_increment, m_startValue, m_typePrec,
                                                m_typeSchema, m_typeName, m_type, GetMSDatabase());
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        text += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return text;
}

void TMSSequence::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const kv::DbResultSet &set = row.Set();
    const int id = set.ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    LoadComment(row, set.ColumnIndex(QStringLiteral("cmt")));
    m_typeName = RowText(row, "type_name");
    m_typeSchema = RowText(row, "type_schema");
    const int precision = set.ColumnIndex(QStringLiteral("precision"));
    m_typePrec = precision >= 0 && !row.IsNull(precision) ? row.AsInteger(precision) : 0;
    m_type = FieldTypeFromName(m_typeName, m_typeSchema, GetMSDatabase());
    m_startValue = RowText(row, "start_value");
    m_increment = RowText(row, "increment");
    m_minValue = RowText(row, "minimum_value");
    m_maxValue = RowText(row, "maximum_value");
    m_cache = msscDefault;
    m_cacheSize = -1;
    if (!RowBool(row, "is_cached"))
        m_cache = msscNone;
    const int cacheSize = set.ColumnIndex(QStringLiteral("cache_size"));
    if (cacheSize >= 0 && !row.IsNull(cacheSize)) {
        m_cacheSize = row.AsInteger(cacheSize);
        m_cache = msscSpecified;
    }
    m_cycle = RowBool(row, "is_cycling");
    CurrentValue = RowText(row, "current_value");
    IsExhausted = RowBool(row, "is_exhausted");
}

QString TMSSequence::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP SEQUENCE %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

void TMSSequence::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database || !SupportsDependencies())
        return;
    const QString sql =
        QStringLiteral(
            "SELECT t.name, CAST('T' AS CHAR(2)) AS type, ts.name AS usrname, '' AS colname, '' AS "
            "depcolname, '' AS parname, CAST(0 AS bit) AS onobj FROM sys.sequences o INNER JOIN "
            "sys.schemas u ON u.schema_id = o.schema_id INNER JOIN sys.types t ON o.user_type_id = "
            "t.user_type_id INNER JOIN sys.schemas ts ON ts.schema_id = t.schema_id WHERE o.user_type_id "
            "!= o.system_type_id AND u.name = N'") +
        EscapeSingleQuotes(GetNameSpace()) + QStringLiteral("' AND o.name = N'") +
        EscapeSingleQuotes(GetName()) + QStringLiteral("'");
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

QString TMSSequence::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("N'%1', N'%2', N'%3', N'%4'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             EscapeSingleQuotes(GetNameSpace()), QStringLiteral("sequence"), EscapeSingleQuotes(name));
}

namespace
{
// The text folded for a match of names: no brackets, quotes or blanks.
QString FoldedSequenceText(const QString &text)
{
    QString folded;
    for (QChar ch : text) {
        if (ch == QLatin1Char('[') || ch == QLatin1Char(']') || ch == QLatin1Char('"') || ch.isSpace())
            continue;
        folded += ch;
    }
    return folded.toCaseFolded();
}

// Whether a default expression calls NEXT VALUE FOR the sequence.
bool DefaultCallsSequence(const QString &expression, const QString &schema, const QString &name)
{
    const QString folded = FoldedSequenceText(expression);
    const QString call = QStringLiteral("nextvaluefor");
    for (const QString &target : {FoldedSequenceText(schema) + QLatin1Char('.') + FoldedSequenceText(name),
                                  FoldedSequenceText(name)}) {
        const QString wanted = call + target;
        for (qsizetype at = folded.indexOf(wanted); at >= 0; at = folded.indexOf(wanted, at + 1)) {
            const qsizetype end = at + wanted.size();
            if (end == folded.size() ||
                !(folded.at(end).isLetterOrNumber() || folded.at(end) == QLatin1Char('_') ||
                  folded.at(end) == QLatin1Char('.')))
                return true;
        }
    }
    return false;
}
} // namespace

bool TMSSequence::ColumnDefaultScripts(QString &drops, QString &creates) const
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || !database->Tables || database->Tables->Count() == 0)
        return false;
    TMSTables *tables = database->Tables;
    for (int t = 0; t < tables->Count(); ++t) {
        TMSTable *table = tables->GetItem(t);
        TMSFields *fields = table->GetFields();
        for (int f = 0; fields && f < fields->Count(); ++f) {
            TMSField *field = fields->GetItem(f);
            const QString expression = field->GetDefaultValue();
            if (field->LoadedDefaultName.isEmpty() ||
                !DefaultCallsSequence(expression, GetNameSpace(), GetName()))
                continue;
            // The loaded expression lost its outer parentheses; a default
            // constraint takes the expression in them, as the server keeps it.
            const QString trimmed = expression.trimmed();
            const QString parenthesized = StripOuterParentheses(trimmed) != trimmed
                                              ? trimmed
                                              : QLatin1Char('(') + trimmed + QLatin1Char(')');
            const QString alter = QStringLiteral("ALTER TABLE %1.%2\r\n")
                                      .arg(QuoteName(table->GetNameSpace()), QuoteName(table->GetName()));
            drops += alter + QStringLiteral("DROP CONSTRAINT ") + QuoteName(field->LoadedDefaultName) +
                     QStringLiteral("\r\nGO\r\n\r\n");
            creates += QStringLiteral("\r\n\r\n") + alter + QStringLiteral("ADD CONSTRAINT ") +
                       QuoteName(field->LoadedDefaultName) + QStringLiteral(" DEFAULT ") + parenthesized +
                       QStringLiteral(" FOR ") + QuoteName(field->GetName()) + QStringLiteral("\r\nGO");
        }
    }
    return true;
}

QString TMSSequence::GetPropertyChangeSQL(const QString &name)
{
    if (IsChanged(qcTypeOrStart)) {
        // DROP and CREATE start the sequence over at its start value. The
        // server refuses to drop a sequence a column default calls: those
        // defaults go first and come back after.
        QString drops, creates;
        QString note = QStringLiteral("-- The sequence is dropped and created again: its current value "
                                      "restarts at the start value\r\n");
        if (!ColumnDefaultScripts(drops, creates))
            note += QStringLiteral("-- The tables were not read: a column default that calls the sequence ") +
                    OneLine(GetNameSpace() + QLatin1Char('.') + name) +
                    QStringLiteral(" must be dropped before this and added again after it\r\n");
        return drops + note + GetDropStatement(name) + QStringLiteral("\r\n\r\n") + GetCreateSQL() + creates;
    }
    QString opts;
    if (IsChanged(qcIncrement))
        opts += QStringLiteral("\r\n  INCREMENT BY ") + m_increment;
    if (IsChanged(qcMinValue))
        opts += m_minValue.isEmpty() ? QStringLiteral("\r\n  NO MINVALUE")
                                     : QStringLiteral("\r\n  MINVALUE ") + m_minValue;
    if (IsChanged(qcMaxValue))
        opts += m_maxValue.isEmpty() ? QStringLiteral("\r\n  NO MAXVALUE")
                                     : QStringLiteral("\r\n  MAXVALUE ") + m_maxValue;
    if (IsChanged(qcCycle))
        opts += m_cycle ? QStringLiteral("\r\n  CYCLE") : QStringLiteral("\r\n  NO CYCLE");
    if (IsChanged(qcCache))
        opts += QStringLiteral("\r\n  ") + CacheText(m_cache, m_cacheSize);
    QString text;
    if (!opts.isEmpty())
        text = QStringLiteral("ALTER SEQUENCE %1.%2%3\r\nGO")
                   .arg(QuoteName(GetNameSpace()), QuoteName(name), opts);
    if (IsChanged(qcComment)) {
        const QString comment = GetCommentSQL(name, false);
        if (!comment.isEmpty()) {
            if (!text.isEmpty())
                text += QStringLiteral("\r\n\r\n");
            text += comment;
        }
    }
    return text;
}

// ---- TMSSequences ----

QString TMSSequences::BuildCreateSQL(const QString &name, const QString &schema, int cacheSize,
                                     TMSSequeceCache cache, bool cycle, const QString &maxValue,
                                     const QString &minValue, const QString &increment,
                                     const QString &startValue, int typePrec, const QString &typeSchema,
                                     const QString &typeName, TMSFieldType type,
                                     const IMSDatabaseContext *database)
{
    const QString line = QStringLiteral("\r\n  ");
    QString opts;
    if (type != msftUserDefined || !typeName.isEmpty())
        opts =
            line + QStringLiteral("AS ") +
            DataTypeDeclaration(type, typeSchema + QLatin1Char('.') + typeName, typePrec, 0, true, database);
    if (!startValue.isEmpty())
        opts += line + QStringLiteral("START WITH ") + startValue;
    if (!increment.isEmpty())
        opts += line + QStringLiteral("INCREMENT BY ") + increment;
    if (!startValue.isEmpty()) {
        opts += line +
                (minValue.isEmpty() ? QStringLiteral("NO MINVALUE") : QStringLiteral("MINVALUE ") + minValue);
        opts += line +
                (maxValue.isEmpty() ? QStringLiteral("NO MAXVALUE") : QStringLiteral("MAXVALUE ") + maxValue);
        opts += line + (cycle ? QStringLiteral("CYCLE") : QStringLiteral("NO CYCLE"));
        opts += line + CacheText(cache, cacheSize);
    } else {
        if (!minValue.isEmpty())
            opts += line + QStringLiteral("MINVALUE ") + minValue;
        if (!minValue.isEmpty() || !maxValue.isEmpty())
            opts += line + (maxValue.isEmpty() ? QStringLiteral("NO MAXVALUE")
                                               : QStringLiteral("MAXVALUE ") + maxValue);
        if (cycle)
            opts += line + QStringLiteral("CYCLE");
        if (cache != msscDefault)
            opts += line + CacheText(cache, cacheSize);
    }
    return QStringLiteral("CREATE SEQUENCE %1%2%3\r\nGO").arg(SchemaPrefix(schema), QuoteName(name), opts);
}

QString TMSSequences::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    if (!SupportsSequences(ServerVersionOf(GetMSDatabase())))
        return QString();
    const QString sql =
        QStringLiteral("SELECT o.object_id AS id, o.name, u.name AS owner, CAST(c.[value] AS nvarchar(4000)) "
                       "AS cmt, o.start_value, "
                       "o.increment, o.minimum_value, o.maximum_value, o.is_cycling, o.is_cached, "
                       "o.cache_size, o.precision, "
                       "o.current_value, o.is_exhausted, t.name AS type_name, ts.name AS type_schema FROM "
                       "sys.sequences o INNER JOIN "
                       "sys.schemas u ON u.schema_id = o.schema_id INNER JOIN sys.types t ON o.user_type_id "
                       "= t.user_type_id INNER "
                       "JOIN sys.schemas ts ON ts.schema_id = t.schema_id LEFT OUTER JOIN "
                       "sys.extended_properties c ON c.major_id = "
                       "o.object_id AND c.class = 1 AND c.minor_id = 0 AND c.name = 'MS_Description'");
    if (!name.isEmpty())
        return sql + QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
    return sql + QStringLiteral(" ORDER BY o.name, u.name");
}

void TMSSequences::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *sequence = static_cast<TMSSequence *>(CurrentItem);
    if (sequence && namesOnly)
        sequence->IsExhausted = RowBool(row, "is_exhausted");
}
