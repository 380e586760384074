#include "mssql/MSSQLAggregates.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLVersions.h"

namespace
{

// The size of a type from the catalog's precision and byte length: the
// precision where there is one, else the length for the character, binary
// and time types (characters, not bytes, for the Unicode ones; -1 is max).
int TypeSize(TMSFieldType type, qint64 precision, qint64 length)
{
    if (precision != 0 || length == 0)
        return int(precision);
    switch (type) {
    case msftChar:
    case msftVarChar:
    case msftBinary:
    case msftVarBinary:
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
        return int(length);
    case msftNChar:
    case msftNVarChar:
        return int(length > 0 ? length / 2 : length);
    default:
        return 0;
    }
}

QString SchemaLevelType(const TMSBaseItem *item)
{
    TMSDatabase *database = item ? item->GetMSDatabase() : nullptr;
    return database ? database->GetSchemaLevelType() : QStringLiteral("schema");
}

} // namespace

// ---- TMSAggArgument ----

TMSAggregate *TMSAggArgument::Aggregate() const
{
    return dynamic_cast<TMSAggregate *>(GetOwnerObject());
}

QString TMSAggArgument::GetLevels(const QString &aggregateName) const
{
    TMSAggregate *aggregate = Aggregate();
    return QStringLiteral("N'%1', N'%2', N'aggregate', N'%3', N'parameter', N'%4'")
        .arg(EscapeSingleQuotes(SchemaLevelType(aggregate)),
             EscapeSingleQuotes(aggregate ? aggregate->GetNameSpace() : QString()),
             EscapeSingleQuotes(aggregateName), EscapeSingleQuotes(GetName()));
}

QString TMSAggArgument::GetCreateCommentSQL(const QString &aggregateName) const
{
    if (GetComment().isEmpty())
        return QString();
    return QStringLiteral("EXEC sp_addextendedproperty 'MS_Description', N'%1', %2\r\nGO")
        .arg(EscapeSingleQuotes(GetComment()), GetLevels(aggregateName));
}

QString TMSAggArgument::GetCommentSQL(const QString &aggregateName, bool force) const
{
    TMSAggregate *aggregate = Aggregate();
    if (!SupportsExtendedProperties(ServerVersionOf(aggregate ? aggregate->GetMSDatabase() : nullptr)) ||
        GetComment() == LoadedComment)
        return QString();
    return DescriptionPropertySQL(GetComment(), GetLevels(aggregateName), !LoadedComment.isEmpty(), force);
}

void TMSAggArgument::SetModified(bool value)
{
    if (Modified == value)
        return;
    Modified = value;
    // Only a change is recorded: clearing the flag accepts the state.
    if (TMSAggregate *aggregate = Aggregate(); aggregate && value)
        aggregate->SetChanged(TMSAggregate::agDefinition);
}

// ---- TMSAggArguments ----

void TMSAggArguments::SetModified(bool value)
{
    TMSArguments::SetModified(value);
    if (value && GetOwner())
        GetOwner()->SetChanged(TMSAggregate::agDefinition);
}

QString TMSAggArguments::GetParamsText(bool quote) const
{
    QString text;
    for (int i = 0; i < Count(); ++i)
        text += QStringLiteral("  ") + ParameterName(GetItem(i)->GetName()) + QLatin1Char(' ') +
                GetItem(i)->GetDataTypeText(quote) + QStringLiteral(",\r\n");
    text.chop(3);
    return text;
}

// ---- TMSAggregate ----

TMSAggregate::TMSAggregate(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this)),
      m_arguments(std::make_unique<TMSAggArguments>(this))
{
}

#define KV_AGG_SETTER(Setter, Type, field)                                                                   \
    void TMSAggregate::Setter(Type value)                                                                    \
    {                                                                                                        \
        if (field == value)                                                                                  \
            return;                                                                                          \
        field = value;                                                                                       \
        SetChanged(agDefinition);                                                                            \
    }

KV_AGG_SETTER(SetReturnSize, int, m_returnSize)
KV_AGG_SETTER(SetAssemblyName, const QString &, m_assemblyName)
KV_AGG_SETTER(SetAssemblyClass, const QString &, m_assemblyClass)
KV_AGG_SETTER(SetReturnType, TMSFieldType, m_returnType)
KV_AGG_SETTER(SetReturnPrecision, quint16, m_returnPrecision)

#undef KV_AGG_SETTER

void TMSAggregate::SetReturnUserType(const QString &value)
{
    if (m_returnUserType == value)
        return;
    m_returnUserType = value;
    if (m_returnType == msftUserDefined)
        SetChanged(agDefinition);
}

QString TMSAggregate::GetReturnTypeText() const
{
    return DataTypeDeclaration(m_returnType, m_returnUserType, m_returnSize, m_returnPrecision, false,
                               GetMSDatabase());
}

void TMSAggregate::LoadArgumentRow(const kv::DbRow &row)
{
    // Filled apart from the list, so that reading a comment records no
    // change on the aggregate.
    TMSAggArgument loaded(nullptr);
    loaded.SetName(RowText(row, QStringLiteral("name")));
    loaded.Position = int(RowInt(row, QStringLiteral("parameter_id")));
    loaded.SetComment(RowText(row, QStringLiteral("cmt")));
    loaded.LoadedComment = loaded.GetComment();
    const QString typeName = RowText(row, QStringLiteral("typename"));
    const QString typeSchema = RowText(row, QStringLiteral("typeschema"));
    loaded.DataType = FieldTypeFromName(typeName, typeSchema, GetMSDatabase());
    loaded.TypeName = loaded.DataType == msftUserDefined && !typeSchema.isEmpty()
                          ? typeSchema + QLatin1Char('.') + typeName
                          : typeName;
    loaded.Size =
        TypeSize(loaded.DataType, RowInt(row, QStringLiteral("prec")), RowInt(row, QStringLiteral("length")));
    loaded.Scale = quint16(RowInt(row, QStringLiteral("scale")));
    if (RowBool(row, QStringLiteral("has_default_value"))) {
        const int column = row.Set().ColumnIndex(QStringLiteral("default_value"));
        loaded.DefaultValue =
            column < 0 || row.IsNull(column)
                ? QStringLiteral("NULL")
                : QLatin1Char('\'') + EscapeSingleQuotes(row.AsTrimmedString(column)) + QLatin1Char('\'');
    }
    m_arguments->AddArgument()->Assign(loaded);
}

void TMSAggregate::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSAggregate *>(source);
    if (!other || other == this)
        return;
    m_returnSize = other->m_returnSize;
    m_returnUserType = other->m_returnUserType;
    m_assemblyName = other->m_assemblyName;
    m_assemblyClass = other->m_assemblyClass;
    m_returnType = other->m_returnType;
    m_returnPrecision = other->m_returnPrecision;
    m_arguments->Assign(*other->m_arguments);
    m_permissions->Assign(*other->m_permissions);
}

bool TMSAggregate::IsModified() const
{
    return TMSBaseItem::IsModified() || m_arguments->IsModified();
}

void TMSAggregate::ResetModifications(bool keep)
{
    if (!keep)
        m_arguments->SetModified(false);
    TMSBaseItem::ResetModifications(keep);
}

QString TMSAggregate::NotScriptableReason() const
{
    return m_arguments->Count() == 0
               ? QStringLiteral("it has no parameters, and an aggregate needs at least one")
               : QString();
}

QString TMSAggregate::GetCreateSQL()
{
    const QString reason = NotScriptableReason();
    if (!reason.isEmpty())
        return MSStatementNote::Note(QStringLiteral("CREATE AGGREGATE"), QStringLiteral("aggregate"),
                                     GetNameSpace() + QLatin1Char('.') + GetName(), reason);
    QString script = TMSAggregates::BuildCreateSQL(
        GetName(), GetNameSpace(), m_returnSize, m_returnPrecision, m_returnType, m_assemblyClass,
        m_assemblyName, m_returnUserType, m_arguments->GetParamsText(true), GetMSDatabase());
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    for (int i = 0; i < m_arguments->Count(); ++i)
        AppendScriptBlock(script, m_arguments->GetArgument(i)->GetCreateCommentSQL(GetName()));
    return script;
}

QString TMSAggregate::GetPropertyChangeSQL(const QString &name)
{
    if (IsChanged(agDefinition))
        // One that cannot be created again is left as it is, under the note.
        return NotScriptableReason().isEmpty()
                   ? GetDropStatement(name) + QStringLiteral("\r\n\r\n") + GetCreateSQL()
                   : GetCreateSQL();
    QString script;
    if (IsChanged(agComment))
        AppendScriptBlock(script, GetCommentSQL(name, false));
    if (IsChanged(agArgumentComment)) {
        for (int i = 0; i < m_arguments->Count(); ++i)
            AppendScriptBlock(script, m_arguments->GetArgument(i)->GetCommentSQL(name, false));
    }
    return script;
}

QString TMSAggregate::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP AGGREGATE %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

QString TMSAggregate::GetExtPropertyLevels(const QString &name)
{
    return QStringLiteral("N'%1', N'%2', N'aggregate', N'%3'")
        .arg(EscapeSingleQuotes(SchemaLevelType(this)), EscapeSingleQuotes(GetNameSpace()),
             EscapeSingleQuotes(name));
}

void TMSAggregate::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    m_assemblyName = RowText(row, QStringLiteral("assembly"));
    m_assemblyClass = RowText(row, QStringLiteral("assembly_class"));
    const qint64 precision = RowInt(row, QStringLiteral("rprec"));
    m_returnPrecision = quint16(RowInt(row, QStringLiteral("rscale")));
    const QString typeName = RowText(row, QStringLiteral("rtype"));
    const QString typeSchema = RowText(row, QStringLiteral("rtypesch"));
    m_returnUserType = typeSchema.isEmpty() ? typeName : typeSchema + QLatin1Char('.') + typeName;
    m_returnType = FieldTypeFromQualifiedName(m_returnUserType, database);
    m_returnSize = TypeSize(m_returnType, precision, RowInt(row, QStringLiteral("rlength")));
    m_arguments->ClearArguments();
    if (!IsInLoad(this) && database)
        database->ExecQuery(
            dynamic_cast<TMSAggregates *>(GetCollection())
                ? static_cast<TMSAggregates *>(GetCollection())->GetArgumentsSQL(GetName(), GetNameSpace())
                : QString(),
            [this](const kv::DbRow &argumentRow) { LoadArgumentRow(argumentRow); });
    m_arguments->SetModified(false);
}

void TMSAggregate::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database || !SupportsDependencies())
        return;
    const QString sql =
        QStringLiteral("SELECT pt.name, CAST('T' AS char(2)) AS type, pts.name AS usrname, '' AS depcolname, "
                       "CAST(0 AS bit) AS onobj, '' AS parname, '' AS colname FROM sys.types pt "
                       "INNER JOIN sys.schemas pts ON pt.schema_id = pts.schema_id "
                       "INNER JOIN sys.parameters p ON p.user_type_id = pt.user_type_id "
                       "INNER JOIN sys.objects o ON p.object_id = o.object_id "
                       "INNER JOIN sys.schemas u ON o.schema_id = u.schema_id "
                       "WHERE o.type = 'AF' AND p.system_type_id <> p.user_type_id AND u.name = N'") +
        EscapeSingleQuotes(GetNameSpace()) + QStringLiteral("' AND o.name = N'") +
        EscapeSingleQuotes(GetName()) + QStringLiteral("'");
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSAggregates ----

QString TMSAggregates::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    if (!SupportsAggregates(ServerVersionOf(GetMSDatabase())))
        return QString();
    QString sql = QStringLiteral(
        "SELECT o.object_id AS id, o.name, u.name AS owner, CAST(c.[value] AS nvarchar(4000)) AS cmt, a.name "
        "AS "
        "assembly, am.assembly_class, rt.name AS rtype, rs.name AS rtypesch, r.max_length AS rlength, "
        "r.precision "
        "AS rprec, r.scale AS rscale FROM sys.objects o "
        "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
        "INNER JOIN sys.parameters r ON r.object_id = o.object_id AND r.is_output = 1 "
        "INNER JOIN sys.types rt ON r.user_type_id = rt.user_type_id "
        "INNER JOIN sys.schemas rs ON rs.schema_id = rt.schema_id "
        "INNER JOIN sys.assembly_modules am ON am.object_id = o.object_id "
        "INNER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
        "LEFT OUTER JOIN sys.extended_properties c ON c.major_id = o.object_id AND c.class = 1 "
        "AND c.minor_id = 0 AND c.name = 'MS_Description' WHERE o.type = 'AF' ");
    if (!name.isEmpty())
        sql += QStringLiteral("AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
    else
        sql += QStringLiteral("ORDER BY o.name, u.name");
    return sql;
}

QString TMSAggregates::GetArgumentsSQL(const QString &name, const QString &schema) const
{
    QString sql = QStringLiteral(
        "SELECT pr.name, pr.parameter_id, pr.object_id, t.name AS typename, st.name AS systpname, "
        "pr.max_length AS "
        "length, pr.precision AS prec, pr.scale, pr.is_xml_document, pr.is_output, pr.is_cursor_ref, tu.name "
        "AS "
        "typeschema, CAST(p.[value] AS nvarchar(4000)) AS cmt, xc.name AS xmlcolname, xu.name AS xmlcolsch, "
        "pr.default_value, pr.has_default_value, pr.default_value");
    if (name.isEmpty())
        sql += QStringLiteral(", o.name as object_name, u.name AS schema_name");
    sql += QStringLiteral(
        " FROM sys.all_parameters pr "
        "INNER JOIN sys.types t ON pr.user_type_id = t.user_type_id "
        "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
        "INNER JOIN sys.all_objects o ON o.object_id = pr.object_id "
        "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
        "LEFT OUTER JOIN sys.types st ON pr.system_type_id = st.user_type_id "
        "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = pr.xml_collection_id "
        "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id "
        "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = pr.object_id AND "
        "p.minor_id = pr.parameter_id AND p.class = 2 AND p.name = 'MS_Description' ");
    if (!name.isEmpty())
        sql += QStringLiteral("WHERE pr.is_output = 0 AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY pr.parameter_id");
    else
        sql += QStringLiteral(
            "WHERE pr.is_output = 0 AND o.type = 'AF' ORDER BY o.name, u.name, pr.parameter_id");
    return sql;
}

void TMSAggregates::LoadItems()
{
    // Observers hear of the new contents once, with the parts read.
    TCollectionUpdateScope bracket(this);
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database)
        return;
    int position = 0;
    database->ExecQuery(GetArgumentsSQL(QString(), QString()), [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, QStringLiteral("object_name")),
                                            RowText(row, QStringLiteral("schema_name")), position);
        if (index < 0)
            return;
        position = index;
        GetItems(index)->LoadArgumentRow(row);
    });
}

QString TMSAggregates::BuildCreateSQL(const QString &name, const QString &schema, int returnSize,
                                      int returnScale, TMSFieldType returnType, const QString &assemblyClass,
                                      const QString &assemblyName, const QString &returnUserType,
                                      const QString &argumentsText, const IMSDatabaseContext *database)
{
    QString className = assemblyClass;
    if (className.size() >= 2 && className.startsWith(QLatin1Char('[')) &&
        className.endsWith(QLatin1Char(']')))
        className = UnquoteName(className);
    return QStringLiteral("CREATE AGGREGATE %1%2 (%3)\r\nRETURNS %4\r\nEXTERNAL NAME %5.%6\r\nGO")
        .arg(SchemaPrefix(schema), QuoteName(name),
             argumentsText.isEmpty() ? QString() : QStringLiteral("\r\n") + argumentsText,
             DataTypeDeclaration(returnType, returnUserType, returnSize, returnScale, true, database),
             QuoteName(assemblyName), QuoteName(className));
}
