#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/BaseMetaTypes.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLVersions.h"

// ---- Entries ---------------------------------------------------------------

void TMSDepInfo::Init(const QString &name, const QString &schema, const QString &parentName,
                      const QString &type, const QString &parentType, const QString &column,
                      const QString &depName, const QString &depSchema, const QString &depParentName,
                      const QString &depType, const QString &depParentType, const QString &depColumn,
                      int number, int depNumber, quint8 flags)
{
    Name = name;
    Schema = schema;
    ParentName = parentName;
    Type = type;
    ParentType = parentType;
    Column = column;
    DepName = depName;
    DepSchema = depSchema;
    DepParentName = depParentName;
    DepType = depType;
    DepParentType = depParentType;
    DepColumn = depColumn;
    Number = number;
    DepNumber = depNumber;
    Flags = flags;
}

namespace
{

// What FormatDependencyObjectName gives, appended to the text.
void AppendDependencyObjectName(QString &text, const QString &name, const QString &parentName,
                                const QString &schema, int number)
{
    if (!name.isEmpty()) {
        if (!schema.isEmpty()) {
            text += schema;
            text += QLatin1Char('.');
        }
        if (!parentName.isEmpty()) {
            text += parentName;
            text += QLatin1Char('.');
        }
        text += name;
    }
    if (number > 1) {
        text += QLatin1String(" ;");
        text += QString::number(number);
    }
}

} // namespace

QString TMSDepInfo::GetText() const
{
    // One text of the right size: the list's duplicates are dropped by it,
    // row by row.
    QString text;
    text.reserve(Schema.size() + ParentName.size() + Name.size() + DepSchema.size() + DepParentName.size() +
                 DepName.size() + 32);
    AppendDependencyObjectName(text, Name, ParentName, Schema, Number);
    text += QLatin1String(" -> ");
    AppendDependencyObjectName(text, DepName, DepParentName, DepSchema, DepNumber);
    return text;
}

bool TMSDepInfo::IsSelfReference() const
{
    return Name == DepName && Schema == DepSchema && ParentName == DepParentName && Type == DepType &&
           ParentType == DepParentType && Number == DepNumber;
}

QString FormatDependencyObjectName(const QString &name, const QString &parentName, const QString &schema,
                                   int number)
{
    QString text;
    AppendDependencyObjectName(text, name, parentName, schema, number);
    return text;
}

// ---- Catalog queries -------------------------------------------------------

namespace
{

// A text column that may be absent or NULL, without trailing blanks.
QString OptionalText(const kv::DbRow &row, const QString &column)
{
    const int index = row.Set().ColumnIndex(column);
    if (index < 0 || row.IsNull(index))
        return QString();
    return TrimRight(row.AsString(index));
}

bool OptionalBool(const kv::DbRow &row, const QString &column)
{
    const int index = row.Set().ColumnIndex(column);
    return index >= 0 && !row.IsNull(index) && row.AsBool(index);
}

int OptionalInteger(const kv::DbRow &row, const QString &column)
{
    const int index = row.Set().ColumnIndex(column);
    return index >= 0 && !row.IsNull(index) ? row.AsInteger(index) : 0;
}

// The three CASE columns that name the referenced object of a catalog-view
// dependency row by its class (object or column, type, XML schema
// collection, partition function).
const char *const kReferencedCaseColumns =
    "CASE d.class WHEN 0 THEN ro.name WHEN 1 THEN ro.name WHEN 2 THEN t.name WHEN 3 THEN x.name "
    "WHEN 4 THEN f.name END AS depname, "
    "CASE d.class WHEN 0 THEN ros.name WHEN 1 THEN ros.name WHEN 2 THEN ts.name WHEN 3 THEN "
    "SCHEMA_NAME(x.schema_id) WHEN 4 THEN '' END AS depusrname, "
    "CASE d.class WHEN 0 THEN ro.type WHEN 1 THEN ro.type WHEN 2 THEN 'T' WHEN 3 THEN 'XC' "
    "WHEN 4 THEN 'PF' END AS deptype, ";

const char *const kFlagColumns =
    "d.is_selected AS readobj, d.is_updated AS resultobj, d.is_select_all AS selall";

const char *const kReferencedJoins =
    " LEFT OUTER JOIN sys.objects ro ON ro.object_id = d.referenced_major_id AND d.class IN (0, 1)"
    " LEFT OUTER JOIN sys.schemas ros ON ros.schema_id = ro.schema_id"
    " LEFT OUTER JOIN sys.types t ON t.user_type_id = d.referenced_major_id AND d.class = 2"
    " LEFT OUTER JOIN sys.schemas ts ON ts.schema_id = t.schema_id"
    " LEFT OUTER JOIN sys.xml_schema_collections x ON x.xml_collection_id = d.referenced_major_id AND "
    "d.class = 3"
    " LEFT OUTER JOIN sys.partition_functions f ON f.function_id = d.referenced_major_id AND d.class = 4";

} // namespace

QString GetDependencySQL(int serverVersion, const QString &schema, const QString &name,
                         const QString &dependentCondition, const QString &referencedCondition,
                         TMSDependencyClass referencedClass)
{
    const QString s = QuoteStringLiteralW(schema);
    const QString n = QuoteStringLiteralW(name);
    if (IsServer2005OrLater(serverVersion)) {
        // Only rows of the referenced object's class join its name: a type
        // or a collection is never found through sys.objects.
        QString referenced;
        switch (referencedClass) {
        case msdcType:
            referenced = QStringLiteral("d.class = 2 AND ts.name = %1 AND (t.name = %2%3)");
            break;
        case msdcXMLSchemaColl:
            referenced = QStringLiteral("d.class = 3 AND SCHEMA_NAME(x.schema_id) = %1 AND (x.name = %2%3)");
            break;
        default:
            referenced = QStringLiteral("ros.name = %1 AND (ro.name = %2%3)");
            break;
        }
        referenced = referenced.arg(s, n, referencedCondition);
        return QStringLiteral("SELECT o.name, os.name AS usrname, o.type, ") +
               QLatin1String(kReferencedCaseColumns) +
               QStringLiteral(
                   "po.name AS parname, po.type AS partype, pod.name AS depparname, pod.type AS "
                   "deppartype, COL_NAME(d.object_id, d.column_id) AS colname, CASE WHEN d.class IN "
                   "(0, 1) AND d.referenced_minor_id > 0 THEN COL_NAME(d.referenced_major_id, "
                   "d.referenced_minor_id) ELSE '' END AS depcolname, ") +
               QLatin1String(kFlagColumns) +
               QStringLiteral(
                   " FROM sys.sql_dependencies d INNER JOIN sys.objects o ON o.object_id = d.object_id"
                   " INNER JOIN sys.schemas os ON os.schema_id = o.schema_id") +
               QLatin1String(kReferencedJoins) +
               QStringLiteral(" LEFT OUTER JOIN sys.objects po ON po.object_id = o.parent_object_id"
                              " LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id"
                              " WHERE (os.name = %1 AND (o.name = %2%3)) OR (")
                   .arg(s, n, dependentCondition) +
               referenced + QStringLiteral(")") +
               QStringLiteral(" UNION ALL SELECT o.name, '' AS usrname, 'TD' AS type, ") +
               QLatin1String(kReferencedCaseColumns) +
               QStringLiteral(
                   "NULL AS parname, NULL AS partype, pod.name AS depparname, pod.type AS deppartype, "
                   "NULL AS colname, NULL AS depcolname, ") +
               QLatin1String(kFlagColumns) +
               QStringLiteral(
                   " FROM sys.sql_dependencies d INNER JOIN sys.triggers o ON o.object_id = d.object_id") +
               QLatin1String(kReferencedJoins) +
               QStringLiteral(" LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id"
                              " WHERE o.parent_class = 0 AND ") +
               referenced;
    }
    return QStringLiteral(
               "SELECT d.number, d.depnumber, d.selall, d.resultobj, d.readobj, o.name, o.type, "
               "u.name AS usrname, po.name AS parname, po.type AS partype, od.name AS depname, "
               "od.type AS deptype, ud.name AS depusrname, pod.name AS depparname, pod.type AS "
               "deppartype, COL_NAME(d.id, d.number) AS colname, COL_NAME(d.depid, d.depnumber) AS "
               "depcolname FROM sysdepends d INNER") +
           ObjectJoinClause(serverVersion, QStringLiteral("o"), QStringLiteral("d.id")) +
           QStringLiteral(" INNER") +
           SchemaJoinClause(serverVersion, QStringLiteral("u"), QStringLiteral("o")) +
           QStringLiteral(" INNER") +
           ObjectJoinClause(serverVersion, QStringLiteral("od"), QStringLiteral("d.depid")) +
           QStringLiteral(" INNER") +
           SchemaJoinClause(serverVersion, QStringLiteral("ud"), QStringLiteral("od")) +
           QStringLiteral(" LEFT OUTER") +
           ObjectJoinClause(serverVersion, QStringLiteral("po"), QStringLiteral("o.parent_obj")) +
           QStringLiteral(" LEFT OUTER") +
           ObjectJoinClause(serverVersion, QStringLiteral("pod"), QStringLiteral("od.parent_obj")) +
           QStringLiteral(" WHERE (u.name = %1 AND (o.name = %2%3)) OR (ud.name = %1 AND (od.name = %2%4))")
               .arg(s, n, dependentCondition, referencedCondition);
}

// ---- Reading dependencies --------------------------------------------------

namespace
{

// Forgets the lists of a running dependency query however it ends.
class TRunningLists
{
public:
    TRunningLists(TMSDependencyInfoList *&dependents, TMSDependencyInfoList *&references,
                  TMSDependencyInfoList *newDependents, TMSDependencyInfoList *newReferences)
        : m_dependents(dependents), m_references(references)
    {
        m_dependents = newDependents;
        m_references = newReferences;
    }
    ~TRunningLists()
    {
        m_dependents = nullptr;
        m_references = nullptr;
    }
    TRunningLists(const TRunningLists &) = delete;
    TRunningLists &operator=(const TRunningLists &) = delete;

private:
    TMSDependencyInfoList *&m_dependents;
    TMSDependencyInfoList *&m_references;
};

TMSClassId ClassIdOf(const TMSBaseDpndObject *object)
{
    auto *identity = dynamic_cast<const IMSClassIdentity *>(object);
    return identity ? identity->ClassId() : TMSClassId::None;
}

} // namespace

QString TMSBaseDpndObject::DependencySchema(const QString &rowSchema, const QString &rowDepSchema) const
{
    QString schema = GetNameSpace();
    if (schema.isEmpty() && (!rowSchema.isEmpty() || !rowDepSchema.isEmpty())) {
        TMetaObject *owner = GetOwner();
        if (owner && owner != static_cast<TMetaObject *>(GetDatabase())) {
            if (auto *named = dynamic_cast<TMetaNamedItem *>(owner))
                schema = named->GetNameSpace();
        }
    }
    return schema;
}

void TMSBaseDpndObject::RunDependencyQuery(const QString &sql, TMSDependencyInfoList *dependents,
                                           TMSDependencyInfoList *references, bool relatedRows)
{
    dependents->Clear();
    references->Clear();
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    TRunningLists running(m_dependents, m_references, dependents, references);
    try {
        database->ExecQuery(sql, [this, relatedRows](const kv::DbRow &row) {
            if (relatedRows)
                AddRelatedObjectRow(row);
            else
                AddDependencyRow(row);
        });
    } catch (...) {
        dependents->Clear();
        references->Clear();
        throw;
    }
}

void TMSBaseDpndObject::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    dependents->Clear();
    references->Clear();
    TMSDatabase *database = GetMSDatabase();
    if (!SupportsDependencies() || !database)
        return;
    const int version = ServerVersionOf(database);
    const QString name = GetName();
    const QString schema = GetNameSpace();

    QString dependentCondition, referencedCondition;
    bool refreshModule = false;
    switch (ClassIdOf(this)) {
    case TMSClassId::Procedure: {
        auto *procedure = dynamic_cast<TMSProcedure *>(this);
        if (!procedure)
            break;
        if (!IsServer2005OrLater(version)) {
            dependentCondition = QStringLiteral(" AND d.number = %1").arg(procedure->Number());
            referencedCondition = QStringLiteral(" AND d.depnumber = %1").arg(procedure->Number());
        }
        refreshModule = !procedure->IsCLR();
        break;
    }
    case TMSClassId::UDF:
        if (auto *function = dynamic_cast<TMSUDF *>(this))
            refreshModule = !function->IsCLR();
        break;
    case TMSClassId::View:
        refreshModule = true;
        [[fallthrough]];
    case TMSClassId::Table:
        dependentCondition = QStringLiteral(" OR po.name = ") + QuoteStringLiteralW(name);
        referencedCondition = QStringLiteral(" OR pod.name = ") + QuoteStringLiteralW(name);
        break;
    default:
        break;
    }

    // The server's dependency rows of a module are only as current as its
    // last compilation; a module whose references are broken fails to
    // refresh, and its rows are still worth reading.
    if (refreshModule && IsServer2005OrLater(version)) {
        try {
            database->ExecSQL(
                QStringLiteral("EXEC sys.sp_refreshsqlmodule ") +
                QuoteStringLiteralW(BracketQuoteName(schema) + QLatin1Char('.') + BracketQuoteName(name)));
        } catch (const Exception &) {
        }
    }

    TMSDependencyClass referencedClass = msdcObject;
    if (ClassIdOf(this) == TMSClassId::Domain)
        referencedClass = msdcType;
    else if (ClassIdOf(this) == TMSClassId::XMLSchemaColl)
        referencedClass = msdcXMLSchemaColl;
    RunDependencyQuery(
        GetDependencySQL(version, schema, name, dependentCondition, referencedCondition, referencedClass),
        dependents, references, false);
}

bool TMSBaseDpndObject::HasDependencies()
{
    TMSDependencyInfoList dependents, references;
    GetDependencies(&dependents, &references);
    return !dependents.IsEmpty();
}

void TMSBaseDpndObject::AddDependencyRow(const kv::DbRow &row)
{
    if (!m_dependents || !m_references)
        return;
    const QString rowSchema = OptionalText(row, QStringLiteral("usrname"));
    const QString rowName = OptionalText(row, QStringLiteral("name"));
    const QString rowDepSchema = OptionalText(row, QStringLiteral("depusrname"));
    const QString rowDepName = OptionalText(row, QStringLiteral("depname"));
    const QString schema = DependencySchema(rowSchema, rowDepSchema);
    const QString name = GetName();

    const bool dependent =
        (rowDepSchema == schema && rowDepName == name) || rowSchema != schema || rowName != name;
    const bool numbered = !IsServer2005OrLater(ServerVersionOf(GetMSDatabase()));

    auto entry = std::make_unique<TMSDependencyInfo>();
    entry->Flags = (OptionalBool(row, QStringLiteral("selall")) ? depflSelectAll : 0) |
                   (OptionalBool(row, QStringLiteral("resultobj")) ? depflUpdated : 0) |
                   (OptionalBool(row, QStringLiteral("readobj")) ? depflRead : 0);
    if (dependent) {
        entry->ObjectName = rowName;
        entry->SchemaName = rowSchema;
        entry->ParentName = OptionalText(row, QStringLiteral("parname"));
        entry->ObjectType = OptionalText(row, QStringLiteral("type"));
        entry->ParentType = OptionalText(row, QStringLiteral("partype"));
        entry->OtherColumn = OptionalText(row, QStringLiteral("colname"));
        entry->OwnColumn = OptionalText(row, QStringLiteral("depcolname"));
        if (numbered)
            entry->Number = OptionalInteger(row, QStringLiteral("number"));
    } else {
        entry->ObjectName = rowDepName;
        entry->SchemaName = rowDepSchema;
        entry->ParentName = OptionalText(row, QStringLiteral("depparname"));
        entry->ObjectType = OptionalText(row, QStringLiteral("deptype"));
        entry->ParentType = OptionalText(row, QStringLiteral("deppartype"));
        entry->OtherColumn = OptionalText(row, QStringLiteral("depcolname"));
        entry->OwnColumn = OptionalText(row, QStringLiteral("colname"));
        if (numbered)
            entry->Number = OptionalInteger(row, QStringLiteral("depnumber"));
    }
    // Only a numbered procedure has a group number; the same catalog column
    // holds a column id for the other kinds.
    if (entry->ObjectType != QLatin1String("P"))
        entry->Number = 0;
    (dependent ? m_dependents : m_references)->Add(std::move(entry));
}

void TMSBaseDpndObject::EndAddingDependencies(TMSDependencyInfoList *dependents,
                                              TMSDependencyInfoList *references, bool failed)
{
    m_dependents = nullptr;
    m_references = nullptr;
    if (failed) {
        dependents->Clear();
        references->Clear();
    }
}

void TMSBaseDpndObject::AddRelatedObjectRow(const kv::DbRow &row)
{
    if (!m_dependents || !m_references)
        return;
    auto entry = std::make_unique<TMSDependencyInfo>();
    entry->ObjectName = OptionalText(row, QStringLiteral("name"));
    entry->SchemaName = OptionalText(row, QStringLiteral("usrname"));
    entry->ObjectType = OptionalText(row, QStringLiteral("type"));
    entry->ParentName = OptionalText(row, QStringLiteral("parname"));
    entry->ParentType = OptionalText(row, QStringLiteral("partype"));
    entry->OtherColumn = OptionalText(row, QStringLiteral("colname"));
    entry->OwnColumn = OptionalText(row, QStringLiteral("depcolname"));
    (OptionalBool(row, QStringLiteral("onobj")) ? m_dependents : m_references)->Add(std::move(entry));
}
