/*
 * Models the user-defined types of a SQL Server database (alias, CLR and table types): reads them
 * from the catalog, tracks changes to them and writes the T-SQL for them. TMSDomains builds the
 * catalog queries and, on a full load, deals the columns, checks and indexes of table types out to
 * their owners, while a type read alone refreshes its own parts. The setters record what changed
 * through SetChanged, and GetPropertyChangeSQL turns those marks into either a drop and create or
 * separate bind and comment statements. Server version decides the syntax throughout: before 2005
 * types have no schema here and go through sp_addtype and sp_droptype.
 */
#include "mssql/MSSQLDomains.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"
#include "platform/Clock.h"

namespace
{

using ScriptText::kBlankLine;

// Drops the last `count` characters; an empty text stays empty.
QString ChopEnd(QString text, int count)
{
    text.chop(qMin<qsizetype>(count, text.size()));
    return text;
}

// For these types the number in the declaration is the catalog's scale, not its precision, so
// FillFromRow has to store them differently from the rest.
bool IsFractionalSecondsType(TMSFieldType type)
{
    return type == msftDatetime2 || type == msftDatetimeOffset || type == msftTime;
}

// The types whose size the 2005 catalog gives as max_length only.
bool IsLengthType(TMSFieldType type)
{
    switch (type) {
    case msftChar:
    case msftVarChar:
    case msftNChar:
    case msftNVarChar:
    case msftBinary:
    case msftVarBinary:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- TMSDomain ----

TMSDomain::TMSDomain(TCollection *collection)
    : TMSBaseItem(collection), m_permissions(std::make_unique<TMSItemWithGrants>(this))
{
}

// Defined in this file, where TMSChecks, TMSFields and TMSIndices are complete types, as their
// unique_ptr members need in order to delete them.
TMSDomain::~TMSDomain() = default;

int TMSDomain::ServerVersion() const
{
    return ServerVersionOf(GetMSDatabase());
}

// The three part collections are null until this has run. IsModified, Assign and
// SetTableDefinition allow for that, but FillFromRow and GetSubItemsAlterSQL use the pointers
// unchecked and need it to have run first. The unique_ptr members own the collections;
// AddSubCollection is given plain pointers to them.
void TMSDomain::CreateSubCollections()
{
    TMSBaseItem::CreateSubCollections();
    m_checks = std::make_unique<TMSChecks>(this);
    m_fields = std::make_unique<TMSFields>(this);
    m_constraints = std::make_unique<TMSIndices>(this);
    AddSubCollection(m_checks.get());
    AddSubCollection(m_fields.get());
    AddSubCollection(m_constraints.get());
}

TMetaCollection *TMSDomain::GetSubCollection(const TCollectionItemClass &itemClass) const
{
    return SubCollectionOfClass(itemClass, {m_checks.get(), m_fields.get(), m_constraints.get()});
}

// A definition change is costly: dcDefinition makes GetPropertyChangeSQL drop and create the type
// again. Setting the value already held therefore returns before it marks anything.
void TMSDomain::SetBaseType(TMSFieldType type)
{
    if (type == m_baseType)
        return;
    m_baseType = type;
    SetChanged(dcDefinition);
}

void TMSDomain::SetSize(int size)
{
    if (size == m_size)
        return;
    m_size = size;
    SetChanged(dcDefinition);
}

// The new value is stored even when it counts as no change. Going from 0 to -1 updates m_precision
// but leaves the type unmarked, whereas going from 0 to 2 marks the definition and leads to a new
// type.
void TMSDomain::SetPrecision(int precision)
{
    if (precision == m_precision)
        return;
    // No scale and a negative one read alike: the type is the same.
    const bool same = (m_precision == 0 && precision < 0) || (m_precision < 0 && precision == 0);
    m_precision = precision;
    if (!same)
        SetChanged(dcDefinition);
}

// Nullability is written into the create statement itself, so it counts as a definition change and
// not as a separate property.
void TMSDomain::SetIsNotNull(bool value)
{
    if (TakeValue(m_isNotNull, value))
        SetChanged(dcDefinition);
}

void TMSDomain::SetAssemblyName(const QString &name)
{
    if (name == m_assemblyName)
        return;
    m_assemblyName = name;
    SetChanged(dcDefinition);
}

void TMSDomain::SetAssemblyClass(const QString &name)
{
    if (name == m_assemblyClass)
        return;
    m_assemblyClass = name;
    SetChanged(dcDefinition);
}

// Marks dcDefault and not dcDefinition: a default can be bound to or unbound from an existing
// type, so the type need not be dropped. An empty value leads to sp_unbindefault.
void TMSDomain::SetDefObject(const QString &value)
{
    if (TakeValue(m_defObject, value))
        SetChanged(dcDefault);
}

// Works as SetDefObject does, with its own mark, so that a changed rule does not also bind the
// default again.
void TMSDomain::SetRuleObject(const QString &value)
{
    if (TakeValue(m_ruleObject, value))
        SetChanged(dcRule);
}

// Gives the same element list that TableTypeCreateSQL puts between the parentheses of CREATE TYPE,
// and an empty text for alias and CLR types.
QString TMSDomain::TableDefinitionText()
{
    if (m_typeKind != mstkTable)
        return QString();
    return TableTypeElementsText(m_fields.get(), m_constraints.get(), m_checks.get());
}

// Takes over the kind and the three part collections only. The name, schema, comment, permissions
// and bindings stay those of this type. The definition is marked as changed even if the source had
// equal parts.
void TMSDomain::SetTableDefinition(const TMSDomain &source)
{
    if (&source == this)
        return;
    m_typeKind = source.m_typeKind;
    if (m_fields && source.m_fields)
        m_fields->Assign(source.m_fields.get());
    if (m_checks && source.m_checks)
        m_checks->Assign(source.m_checks.get());
    if (m_constraints && source.m_constraints)
        m_constraints->Assign(source.m_constraints.get());
    SetChanged(dcDefinition);
}

// Answers false when there is no database, no list of types or no type of that name, so false does
// not prove that the type exists without a default. Errors other than ENoItem from the refresh
// reach the caller.
bool TMSDomain::HasDefaultObject(TMSDatabase *database, const QString &qualifiedName)
{
    if (!database || !database->Domains)
        return false;
    TMSDomain *domain = database->Domains->FindItemByQualifiedName(qualifiedName);
    if (!domain)
        return false;
    try {
        domain->RefreshIfStale();
    } catch (const ENoItem &) {
        // Dropped on the server since it was read: what was read answers.
    }
    return !domain->DefObject().isEmpty();
}

bool TMSDomain::IsSystemObject() const
{
    // From 2005 on the flag comes from is_user_defined, set while reading. The older query has no
    // such column, so there the one type counted as a system type is recognised by its name.
    if (IsServer2005OrLater(ServerVersion()))
        return TMSBaseItem::IsSystemObject();
    return GetName() == QLatin1String("sysname");
}

// A table type also counts as modified when only one of its columns, constraints or checks was
// touched; GetAlterSQL relies on the same test to decide on a new type.
bool TMSDomain::IsModified() const
{
    return TMSBaseItem::IsModified() || (m_fields && m_fields->IsModified()) ||
           (m_constraints && m_constraints->IsModified()) || (m_checks && m_checks->IsModified());
}

void TMSDomain::ResetModifications(bool keep)
{
    TMSBaseItem::ResetModifications(keep);
    // With keep set, the parts are left as they are and only the base class handles the call.
    // Otherwise the parts must be reset too, or IsModified would go on answering true through
    // them.
    if (keep)
        return;
    if (m_fields)
        m_fields->ResetModifications(false);
    if (m_constraints)
        m_constraints->ResetModifications(false);
    if (m_checks)
        m_checks->ResetModifications(false);
}

// The base part is copied even from a source that is not a TMSDomain; the type's own fields follow
// only when the cast succeeds. They are written directly and not through the setters, so this code
// marks no definition, default or rule change by itself.
void TMSDomain::Assign(const TPersistent *source)
{
    TMSBaseItem::Assign(source);
    auto *other = dynamic_cast<const TMSDomain *>(source);
    if (!other || other == this)
        return;
    m_baseType = other->m_baseType;
    m_defObject = other->m_defObject;
    m_ruleObject = other->m_ruleObject;
    m_isNotNull = other->m_isNotNull;
    m_size = other->m_size;
    m_precision = other->m_precision;
    RuleFutureOnly = other->RuleFutureOnly;
    DefFutureOnly = other->DefFutureOnly;
    MaxLength = other->MaxLength;
    m_collation = other->m_collation;
    m_typeKind = other->m_typeKind;
    if (m_fields && other->m_fields)
        m_fields->Assign(other->m_fields.get());
    if (m_checks && other->m_checks)
        m_checks->Assign(other->m_checks.get());
    if (m_constraints && other->m_constraints)
        m_constraints->Assign(other->m_constraints.get());
    m_permissions->Assign(*other->m_permissions);
    m_assemblyClass = other->m_assemblyClass;
    m_assemblyName = other->m_assemblyName;
}

// Fills the type from a row of the full query of GetSelectSQL. The definition fields are assigned
// directly, since the setters would mark a type just read as changed.
void TMSDomain::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    // The 2005 query returns user_type_id under the alias xusertype, so one lookup serves both
    // catalogs. A missing or null column leaves the object id untouched.
    const int id = RowColumn(row, "xusertype");
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version)) {
        LoadComment(row, RowColumn(row, "cmt"));
        m_collation = RowText(row, "collation");
    }
    // Alias is the starting point and the answer for servers before 2005. The assembly flag is
    // tested before the table flag, and the table flag only where the query selected that column.
    m_typeKind = mstkAlias;
    if (IsServer2005OrLater(version)) {
        SetSystemObject(!RowBool(row, "is_user_defined"));
        m_assemblyName = RowText(row, "assembly");
        m_assemblyClass = RowText(row, "assembly_class");
        if (RowBool(row, "is_assembly_type"))
            m_typeKind = mstkCLR;
        else if (SupportsTableTypes(version) && RowBool(row, "is_table_type"))
            m_typeKind = mstkTable;
    } else if (!GetNameSpace().isEmpty()) {
        SetNameSpace(QString());
    }
    m_baseType = FieldTypeFromQualifiedName(RowText(row, "basename"), database);
    // A datetime2(3) comes with scale 3 and precision 23; the size must become 3, the number in
    // the declaration, and the precision is cleared.
    if (IsFractionalSecondsType(m_baseType)) {
        m_size = RowInteger(row, "scale");
        m_precision = 0;
    } else {
        m_size = RowInteger(row, "prec");
        m_precision = RowInteger(row, "scale");
    }
    MaxLength = RowInteger(row, "length");
    m_isNotNull = !RowBool(row, "allownulls");
    // A scale of 0 is a size of its own for the fractional-seconds types:
    // only the length types take their size from the byte length.
    if (IsServer2005OrLater(version) && m_size == 0 && MaxLength != 0 && IsLengthType(m_baseType)) {
        // The catalog counts bytes, and the national types take two per character: nvarchar(50)
        // arrives with length 100 and gets size 50, while varchar(50) keeps its 50. The length -1
        // of a max type is not halved, because integer division would turn it into 0.
        m_size = MaxLength;
        if ((m_baseType == msftNChar || m_baseType == msftNVarChar) && MaxLength > 0)
            m_size = MaxLength / 2;
    }
    const QString separator = QStringLiteral(".");
    // The default and the rule may live in another schema than the type, so each name is qualified
    // with its own owner column. An empty name stays empty, which the script code reads as nothing
    // bound.
    m_defObject = RowText(row, "defname");
    if (!m_defObject.isEmpty())
        m_defObject = QualifyName(m_defObject, RowText(row, "down"), separator);
    m_ruleObject = RowText(row, "rulename");
    if (!m_ruleObject.isEmpty())
        m_ruleObject = QualifyName(m_ruleObject, RowText(row, "rown"), separator);
    // These two are options for the next bind statement and not something the catalog stores, so a
    // fresh read clears them.
    RuleFutureOnly = false;
    DefFutureOnly = false;
    m_fields->RunningPosition = 0;
    m_checks->RunningPosition = 0;
    m_constraints->RunningPosition = 0;
    // During a load of the whole list TMSDomains::LoadItems reads the parts of all types with
    // shared queries. Refreshing here as well would cost three more queries for each table type.
    if (IsInLoad(this) || m_typeKind != mstkTable || !database)
        return;
    // A type read alone reads its parts alone as well.
    m_fields->Refresh();
    m_checks->Refresh();
    m_constraints->Refresh();
    m_fields->SetLoaded(true);
    m_checks->SetLoaded(true);
    m_constraints->SetLoaded(true);
}

// ---- scripts ----

QString TMSDomain::BindingName(const QString &name) const
{
    // Must agree with the bindingName that AliasTypeCreateSQL builds, or a later bind or unbind
    // would name a different type than the create script did.
    if (IsServer2005OrLater(ServerVersion()))
        return QualifyName(name, GetNameSpace(), QStringLiteral("."));
    return name;
}

// Writes the create statement and then the bindings. For a varchar(20) type Phone that is NOT
// NULL, a server before 2005 gets sp_addtype with N'Phone', N'varchar(20)' and N'NOT NULL', while
// later ones get CREATE TYPE with FROM varchar(20) NOT NULL.
QString TMSDomain::AliasTypeCreateSQL(const QString &name, const QString &nameSpace, bool isNotNull,
                                      int precision, int size, TMSFieldType baseType,
                                      const QString &ruleObject, const QString &defObject,
                                      const IMSDatabaseContext *database)
{
    const int version = ServerVersionOf(database);
    const QString nullText = isNotNull ? QStringLiteral("NOT NULL") : QStringLiteral("NULL");
    const QString declaration = DataTypeDeclaration(baseType, QString(), size, precision, false, database);
    QString script;
    QString bindingName;
    if (IsServer2005OrLater(version)) {
        script = QStringLiteral("CREATE TYPE %1\r\nFROM %2 %3\r\nGO")
                     .arg(QuoteSchemaAndName(name, nameSpace), declaration, nullText);
        bindingName = QualifyName(name, nameSpace, QStringLiteral("."));
    } else {
        QString owner;
        // The owner is an optional last argument of sp_addtype and is left out, comma included,
        // when SchemaPrefix yields nothing for the schema.
        if (!SchemaPrefix(nameSpace).isEmpty())
            owner = QStringLiteral(", '%1'").arg(EscapeSingleQuotes(nameSpace));
        script = QStringLiteral("EXEC sp_addtype N'%1', N'%2', N'%3'%4\r\nGO")
                     .arg(EscapeSingleQuotes(name), EscapeSingleQuotes(declaration), nullText, owner);
        bindingName = name;
    }
    // CREATE TYPE and sp_addtype take no default or rule, so the bindings follow as batches of
    // their own. The GO before them makes sure that the type exists by then.
    if (!defObject.isEmpty())
        script += kBlankLine + QStringLiteral("EXEC sp_bindefault N'%1', N'%2'\r\nGO")
                                   .arg(EscapeSingleQuotes(defObject), EscapeSingleQuotes(bindingName));
    if (!ruleObject.isEmpty())
        script += kBlankLine + QStringLiteral("EXEC sp_bindrule N'%1', N'%2'\r\nGO")
                                   .arg(EscapeSingleQuotes(ruleObject), EscapeSingleQuotes(bindingName));
    return script;
}

QString TMSDomain::ClrTypeCreateSQL(const QString &name, const QString &nameSpace,
                                    const QString &assemblyClass, const QString &assemblyName)
{
    // The assembly and the class are quoted separately and joined by a dot outside the quotes;
    // quoted as one text they would read as a single name. Without a class the assembly name
    // stands alone.
    QString external = QuoteName(assemblyName);
    if (!assemblyClass.isEmpty())
        external += QLatin1Char('.') + QuoteName(assemblyClass);
    return QStringLiteral("CREATE TYPE %1\r\nEXTERNAL NAME %2\r\nGO")
        .arg(QuoteSchemaAndName(name, nameSpace), external);
}

// Puts columns first, then constraints, then checks, one to a line. A null collection counts as an
// empty one, and with no elements at all the result is an empty text.
QString TMSDomain::TableTypeElementsText(TMSFields *fields, TMSIndices *constraints, TMSChecks *checks)
{
    QString text;
    for (int i = 0; fields && i < fields->Count(); ++i)
        text +=
            QStringLiteral("  ") + fields->GetItem(i)->GetTypeColumnDefinition() + QStringLiteral(",\r\n");
    for (int i = 0; constraints && i < constraints->Count(); ++i)
        text +=
            QStringLiteral("  ") + constraints->GetItem(i)->GetTypeIndexClause() + QStringLiteral(",\r\n");
    for (int i = 0; checks && i < checks->Count(); ++i)
        text += QStringLiteral("  ") + checks->GetItem(i)->GetTypeCheckClause() + QStringLiteral(",\r\n");
    // Each element was added with a comma and a line break after it; the 3 characters cut here are
    // that tail of the last one, as a comma before the closing parenthesis is a syntax error.
    return ChopEnd(text, 3);
}

QString TMSDomain::TableTypeCreateSQL(const QString &name, const QString &nameSpace, TMSChecks *checks,
                                      TMSIndices *constraints, TMSFields *fields)
{
    // Both texts go into one arg call, which replaces the placeholders in a single pass. With
    // chained calls a %2 inside a quoted name, or a percent sign and digit in a check expression,
    // could be taken for a placeholder.
    QString script =
        QStringLiteral("CREATE TYPE %1 AS TABLE (\r\n%2\r\n)\r\nGO")
            .arg(QuoteSchemaAndName(name, nameSpace), TableTypeElementsText(fields, constraints, checks));
    // Column comments cannot stand inside CREATE TYPE, so they follow as separate statements, and
    // columns that give no comment text add no blank lines.
    for (int i = 0; fields && i < fields->Count(); ++i) {
        const QString comment = fields->GetItem(i)->GetTypeColumnCommentSQL();
        if (!comment.isEmpty())
            script += kBlankLine + comment;
    }
    return script;
}

QString TMSDomain::GetCreateSQL()
{
    QString script;
    switch (m_typeKind) {
    case mstkAlias:
        script = AliasTypeCreateSQL(GetName(), GetNameSpace(), m_isNotNull, m_precision, m_size, m_baseType,
                                    m_ruleObject, m_defObject, GetMSDatabase());
        break;
    case mstkCLR:
        script = ClrTypeCreateSQL(GetName(), GetNameSpace(), m_assemblyClass, m_assemblyName);
        break;
    case mstkTable:
        script = TableTypeCreateSQL(GetName(), GetNameSpace(), m_checks.get(), m_constraints.get(),
                                    m_fields.get());
        break;
    // A kind outside the three gives an empty script at once, so that no comment statement is
    // written for a type that was not created.
    default:
        return QString();
    }
    if (SupportsExtendedProperties(ServerVersion()) && !GetComment().trimmed().isEmpty())
        script += kBlankLine + GetCommentSQL(GetName(), true);
    return script;
}

// The name comes from the caller, so that a type can be dropped under its former name, but the
// schema is the current one. Before 2005 the name alone identifies the type.
QString TMSDomain::GetDropStatement(const QString &name)
{
    if (IsServer2005OrLater(ServerVersion()))
        return QStringLiteral("DROP TYPE %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
    return QStringLiteral("EXEC sp_droptype N'%1'\r\nGO").arg(EscapeSingleQuotes(name));
}

QString TMSDomain::GetRenameSQL(const QString &oldName)
{
    // The old name is a quoted path inside a string, so it is first quoted and then escaped. The
    // new name is only escaped: sp_rename takes it literally, and brackets would become part of
    // the name.
    if (IsServer2005OrLater(ServerVersion()))
        return QStringLiteral("EXEC sp_rename N'%1', N'%2', 'USERDATATYPE'\r\nGO")
            .arg(EscapeSingleQuotes(QuoteName(GetNameSpace()) + QLatin1Char('.') + QuoteName(oldName)),
                 EscapeSingleQuotes(GetName()));
    return QStringLiteral("EXEC sp_rename N'%1', N'%2', 'USERDATATYPE'\r\nGO")
        .arg(EscapeSingleQuotes(QuoteName(oldName)), EscapeSingleQuotes(GetName()));
}

// Uses the former name and former schema, whereas GetRenameSQL looks for the old name in the new
// schema. A change from a.X to b.Y therefore works in this order: transfer a.X to b, then rename
// b.X to Y.
QString TMSDomain::GetSchemaTransferSQL()
{
    if (!IsServer2005OrLater(ServerVersion()) || !ModifyList().HasModification(mkNameSpaceChanged))
        return QString();
    // Without the class a transfer looks for an object of that name.
    return QStringLiteral("ALTER SCHEMA %1\r\n  TRANSFER TYPE::%2.%3\r\nGO")
        .arg(QuoteName(GetNameSpace()), QuoteName(GetFormerNameSpace()), QuoteName(GetFormerName()));
}

// Lists the level arguments for the extended property procedures. From 2005 on a type sits below
// its schema and takes two pairs; before that the type is the top level and takes one pair.
QString TMSDomain::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    if (IsServer2005OrLater(ServerVersion()))
        return QStringLiteral("N'%1', N'%2', N'%3', N'%4'")
            .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
                 EscapeSingleQuotes(GetNameSpace()), QStringLiteral("type"), EscapeSingleQuotes(name));
    return QStringLiteral("N'%1', N'%2'").arg(QStringLiteral("type"), EscapeSingleQuotes(name));
}

// Joins the alter statements of the parts in the order columns, constraints, checks. Parts with
// nothing to alter return an empty text and are skipped, so no stray blank lines appear.
QString TMSDomain::GetSubItemsAlterSQL()
{
    QString script;
    auto add = [&script](const QString &text) {
        if (!text.isEmpty())
            script += text + kBlankLine;
    };
    for (int i = 0; i < m_fields->Count(); ++i)
        add(m_fields->GetItem(i)->GetAlterSQL());
    for (int i = 0; i < m_constraints->Count(); ++i)
        add(m_constraints->GetItem(i)->GetAlterSQL());
    for (int i = 0; i < m_checks->Count(); ++i)
        add(m_checks->GetItem(i)->GetAlterSQL());
    // Takes off the separator after the last statement. The count must stay equal to the length of
    // kBlankLine; an empty script is left as it is.
    return ChopEnd(script, 4);
}

QString TMSDomain::GetAlterSQL()
{
    TModifyList &list = ModifyList();
    // Types being created or dropped are left out, since marking them for a rebuild on top would
    // add nothing: the create script already contains the parts, and a drop needs none.
    if (!list.HasModification(mkCreated) && !list.HasModification(mkDropped) &&
        ((m_constraints && m_constraints->IsModified()) || (m_fields && m_fields->IsModified()) ||
         (m_checks && m_checks->IsModified()))) {
        // A table type cannot be altered: the statements its parts left
        // for it give way to a new type.
        for (int i = list.Count() - 1; i >= 0; --i) {
            // The loop runs from the end because a deletion shifts the later entries down;
            // counting upwards would skip the entry after each deleted one.
            if (list.Item(i).Kind == mkScript)
                list.Delete(i);
        }
        // Makes GetPropertyChangeSQL answer with a drop and a create, which writes the table type
        // anew from its present parts.
        SetChanged(dcDefinition);
    }
    const QString script = TMSBaseItem::GetAlterSQL();
    if (!script.isEmpty())
        return script;
    return GetSubItemsAlterSQL();
}

QString TMSDomain::GetPropertyChangeSQL(const QString &name)
{
    // Returns before the comment, default and rule are looked at, because the create script
    // already carries them; going on would write them twice. The drop uses the name passed in and
    // the create uses the current one.
    if (IsChanged(dcDefinition))
        return GetDropStatement(name) + kBlankLine + GetCreateSQL();
    // Bound under the name that the create script binds it by.
    const QString binding = EscapeSingleQuotes(BindingName(name));
    const QString futureOnly = QStringLiteral(", 'futureonly'");
    QString script;
    auto add = [&script](const QString &text) {
        if (!text.isEmpty())
            script += text + kBlankLine;
    };
    if (IsChanged(dcComment) && SupportsExtendedProperties(ServerVersion()))
        add(GetCommentSQL(name, false));
    // A changed but now empty default means that it was removed, so the unbind statement is
    // written. The futureonly argument is added to either statement when DefFutureOnly is set;
    // without it existing columns of the type are affected as well.
    if (IsChanged(dcDefault)) {
        if (!m_defObject.isEmpty())
            add(QStringLiteral("EXEC sp_bindefault N'%1', N'%2'%3\r\nGO")
                    .arg(EscapeSingleQuotes(m_defObject), binding, DefFutureOnly ? futureOnly : QString()));
        else
            add(QStringLiteral("EXEC sp_unbindefault N'%1'%2\r\nGO")
                    .arg(binding, DefFutureOnly ? futureOnly : QString()));
    }
    if (IsChanged(dcRule)) {
        if (!m_ruleObject.isEmpty())
            add(QStringLiteral("EXEC sp_bindrule N'%1', N'%2'%3\r\nGO")
                    .arg(EscapeSingleQuotes(m_ruleObject), binding, RuleFutureOnly ? futureOnly : QString()));
        else
            add(QStringLiteral("EXEC sp_unbindrule N'%1'%2\r\nGO")
                    .arg(binding, RuleFutureOnly ? futureOnly : QString()));
    }
    script = ChopEnd(script, 4);
    // The statements of the parts come after those of the type itself, with a separator only when
    // both texts have something in them.
    const QString subItems = GetSubItemsAlterSQL();
    if (!subItems.isEmpty()) {
        if (!script.isEmpty())
            script += kBlankLine;
        script += subItems;
    }
    return script;
}

// Builds one query whose branches all return name, type, usrname, onobj and colname in that order,
// as UNION needs and as AddRelatedObjectRow expects. onobj is 0 for what the type relies on
// (default, rule, assembly) and 1 for what uses the type.
void TMSDomain::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSBaseItem::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!database || !SupportsDependencies())
        return;
    const int version = ServerVersionOf(database);
    const QString name = EscapeSingleQuotes(GetName());
    const QString schema = EscapeSingleQuotes(GetNameSpace());
    QString sql;
    if (IsServer2005OrLater(version)) {
        // The filter starts with WHERE and refers to the aliases t and s. A branch that uses it
        // must declare both aliases and can only add further conditions after it.
        const QString filter = QStringLiteral(" WHERE t.name = N'") + name +
                               QStringLiteral("' AND s.name = N'") + schema + QStringLiteral("'");
        sql = QStringLiteral(
                  "SELECT do.name, do.type, du.name AS usrname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) "
                  "AS colname FROM sys.types t INNER JOIN sys.schemas s ON s.schema_id = t.schema_id INNER "
                  "JOIN sys.objects do ON do.object_id = t.default_object_id INNER JOIN sys.schemas du ON "
                  "du.schema_id = do.schema_id") +
              filter;
        sql += QStringLiteral(
                   " UNION SELECT do.name, do.type, du.name AS usrname, CAST(0 AS bit) AS onobj, CAST('' AS "
                   "sysname) AS colname FROM sys.types t INNER JOIN sys.schemas s ON s.schema_id = "
                   "t.schema_id INNER JOIN sys.objects do ON do.object_id = t.rule_object_id INNER JOIN "
                   "sys.schemas du ON du.schema_id = do.schema_id") +
               filter;
        // syscolumns lists the parameters of procedures along with the columns of tables. Type P
        // is excluded here because the next branch finds procedures through sys.parameters and
        // would otherwise repeat them with a parameter as colname.
        sql += QStringLiteral(
                   " UNION SELECT do.name, do.type, du.name AS usrname, CAST(1 AS bit) AS onobj, c.name AS "
                   "colname FROM sys.types t INNER JOIN sys.schemas s ON s.schema_id = t.schema_id INNER "
                   "JOIN syscolumns c ON t.user_type_id = c.xusertype INNER JOIN sys.objects do ON "
                   "do.object_id = c.id INNER JOIN sys.schemas du ON du.schema_id = do.schema_id") +
               filter + QStringLiteral(" AND do.type <> 'P' ");
        sql += QStringLiteral(
                   " UNION SELECT o.name, o.type, u.name AS usrname, CAST(1 AS bit) AS onobj, CAST('' AS "
                   "sysname) AS colname FROM sys.types pt INNER JOIN sys.schemas pts ON pt.schema_id = "
                   "pts.schema_id INNER JOIN sys.parameters p ON p.user_type_id = pt.user_type_id INNER "
                   "JOIN sys.objects o ON p.object_id = o.object_id INNER JOIN sys.schemas u ON "
                   "o.schema_id = u.schema_id WHERE pt.name = N'") +
               name + QStringLiteral("' AND pts.name = N'") + schema + QStringLiteral("'");
        // sys.sequences does not exist on older servers, and naming it there would fail the whole
        // query, so this branch is added by version.
        if (SupportsSequences(version))
            sql += QStringLiteral(
                       " UNION ALL SELECT o.name, o.type, u.name AS usrname, CAST(1 AS bit) AS onobj, "
                       "CAST('' AS sysname) AS colname FROM sys.sequences o INNER JOIN sys.schemas u ON "
                       "u.schema_id = o.schema_id INNER JOIN sys.types t ON o.user_type_id = "
                       "t.user_type_id INNER JOIN sys.schemas ts ON ts.schema_id = t.schema_id WHERE "
                       "ts.name = N'") +
                   schema + QStringLiteral("' AND t.name = N'") + name + QStringLiteral("'");
        // An assembly is no row of sys.objects, so its type code is made up here, cast to char(2)
        // to match the type column of the other branches.
        if (m_typeKind == mstkCLR)
            sql += QStringLiteral(
                       " UNION ALL SELECT a.name, CAST('A' AS char(2)) AS type, CAST('' AS sysname) AS "
                       "usrname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) AS colname FROM "
                       "sys.assemblies a INNER JOIN sys.assembly_types t ON a.assembly_id = t.assembly_id "
                       "INNER JOIN sys.schemas ts ON ts.schema_id = t.schema_id WHERE ts.name = N'") +
                   schema + QStringLiteral("' AND t.name = N'") + name + QStringLiteral("'");
    } else {
        // The schema is not part of this filter: before 2005 the types are kept without one, and
        // GetNameSpace is empty. In systypes the columns tdefault and domain hold the ids of the
        // default and the rule.
        const QString filter = QStringLiteral(" WHERE t.name = N'") + name + QStringLiteral("'");
        sql = QStringLiteral(
                  "SELECT do.name, do.type, du.name AS usrname, CAST(0 AS bit) AS onobj, CAST('' AS sysname) "
                  "AS colname FROM systypes t INNER JOIN sysobjects do ON do.id = t.tdefault INNER JOIN "
                  "sysusers du ON du.uid = do.uid") +
              filter;
        sql += QStringLiteral(
                   " UNION SELECT do.name, do.type, du.name AS usrname, CAST(0 AS bit) AS onobj, CAST('' AS "
                   "sysname) AS colname FROM systypes t INNER JOIN sysobjects do ON do.id = t.domain INNER "
                   "JOIN sysusers du ON du.uid = do.uid") +
               filter;
        sql += QStringLiteral(
                   " UNION SELECT do.name, do.type, du.name AS usrname, CAST(1 AS bit) AS onobj, c.name AS "
                   "colname FROM systypes t INNER JOIN syscolumns c ON t.xusertype = c.xusertype INNER "
                   "JOIN sysobjects do ON do.id = c.id INNER JOIN sysusers du ON du.uid = do.uid") +
               filter;
    }
    // The query runs inside the callback, so that the rows are handed to AddRelatedObjectRow while
    // AddToDependencies has the two lists in hand.
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSDomains ----

TMSDomain *TMSDomains::FindItemByQualifiedName(const QString &qualifiedName)
{
    // The leading colons are needed: the member hides the free function of the same name, and
    // without them the lookup would not reach it.
    return static_cast<TMSDomain *>(::FindItemByQualifiedName(this, qualifiedName));
}

// Rows from older servers still carry an owner, but the items are kept with an empty schema, so
// the owner is dropped to let the two match.
QString TMSDomains::RowNameSpace(const QString &owner) const
{
    return IsServer2005OrLater(ServerVersionOf(GetMSDatabase())) ? owner : QString();
}

// Picks one of three queries: the full one and the short names list for 2005 and later, and a
// single query for older servers that also serves a names-only load. The column aliases are the
// names that FillFromRow and FillRow look up, so the two sides must change together.
QString TMSDomains::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool tableTypes = SupportsTableTypes(version);
    QString sql;
    if (IsServer2005OrLater(version)) {
        if (!name.isEmpty() || !IsLoadingNames()) {
            sql = QStringLiteral(
                "SELECT t.user_type_id AS xusertype, t.name, t.is_user_defined, bt.name AS basename, "
                "t.max_length AS "
                "length, t.precision AS prec, t.scale, u.name AS owner, t.is_nullable AS allownulls, "
                "t.is_assembly_type, d.name AS defname, du.name AS down, r.name AS rulename, ru.name AS "
                "rown, "
                "CAST(p.[value] AS nvarchar(4000)) AS cmt, t.collation_name AS collation, a.name AS "
                "assembly, "
                "am.assembly_class, am.is_binary_ordered");
            if (tableTypes)
                sql += QStringLiteral(", t.is_table_type");
            // The outer joins keep types that lack a default, a rule, an assembly or a comment.
            // The base type needs one as well: CLR and table types have no row whose user_type_id
            // equals their system type, and an inner join would lose them.
            sql +=
                QStringLiteral(" FROM sys.types t "
                               "INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
                               "LEFT OUTER JOIN sys.types bt ON t.system_type_id = bt.user_type_id "
                               "LEFT OUTER JOIN sys.assembly_types am ON t.is_assembly_type = 1 AND "
                               "t.user_type_id = am.user_type_id "
                               "LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
                               "LEFT OUTER JOIN sys.objects d ON d.object_id = t.default_object_id "
                               "LEFT OUTER JOIN sys.schemas du ON du.schema_id = d.schema_id "
                               "LEFT OUTER JOIN sys.objects r ON r.object_id = t.rule_object_id "
                               "LEFT OUTER JOIN sys.schemas ru ON ru.schema_id = r.schema_id "
                               "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = t.user_type_id AND "
                               "p.class = 6 AND p.name = 'MS_Description'");
            // A read by name needs the schema too, as two schemas may hold types of one name. A
            // read of the list leaves out the built-in types, whose two ids are equal; sysname has
            // differing ids and stays in.
            if (!name.isEmpty())
                sql += QStringLiteral(" WHERE t.name = N'") + EscapeSingleQuotes(name) +
                       QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(nameSpace) +
                       QStringLiteral("'");
            else
                sql += QStringLiteral(" WHERE t.user_type_id <> t.system_type_id ORDER BY t.name, u.name");
        } else {
            // A names-only load still needs these flags: FillRow takes the kind of type and the
            // system mark from them.
            sql = QStringLiteral("SELECT t.name, u.name AS owner, t.is_assembly_type, t.is_user_defined");
            if (tableTypes)
                sql += QStringLiteral(", t.is_table_type");
            sql += QStringLiteral(
                " FROM sys.types t INNER JOIN sys.schemas u ON u.schema_id = t.schema_id WHERE "
                "t.user_type_id <> t.system_type_id ORDER BY t.name, u.name");
        }
    } else {
        sql = QStringLiteral(
            "SELECT t.xusertype, t.name, bt.name AS basename, t.length, t.prec, t.scale, u.name AS "
            "owner, t.allownulls, d.name AS defname, du.name AS down, r.name AS rulename, ru.name AS "
            "rown");
        QString commentJoin;
        // Extended properties and collations came with 2000, and FillFromRow reads cmt and
        // collation under the same version test, so the two conditions must stay alike.
        if (IsServer2000OrLater(version)) {
            QString select = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt, t.collation");
            commentJoin = CommentJoinClause(database, QStringLiteral("0"), QStringLiteral("t.xusertype"),
                                            mscmUserType, select);
            sql += select;
        }
        sql += QStringLiteral(" FROM systypes t INNER JOIN systypes bt ON t.xtype = bt.xusertype"
                              " LEFT OUTER JOIN sysobjects d ON d.id = t.tdefault"
                              " LEFT OUTER JOIN sysusers du ON du.uid = d.uid"
                              " LEFT OUTER JOIN sysobjects r ON r.id = t.domain"
                              " LEFT OUTER JOIN sysusers ru ON ru.uid = r.uid"
                              " INNER JOIN sysusers u ON u.uid = t.uid") +
               commentJoin;
        if (!name.isEmpty())
            sql += QStringLiteral(" WHERE t.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        else
            sql += QStringLiteral(" WHERE t.xtype <> t.xusertype ORDER BY t.name");
    }
    // OPTION must be the last clause of the statement, after any ORDER BY, so it is added here for
    // all the variants.
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSDomains::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    // CurrentItem is read after the base call, which deals with the row first; if it holds no
    // TMSDomain there is nothing more to set.
    auto *domain = dynamic_cast<TMSDomain *>(CurrentItem);
    if (!domain)
        return;
    const int version = ServerVersionOf(GetMSDatabase());
    // The short query has no base type or size columns, so only the kind and the system mark are
    // worked out here, by the same tests in the same order as in FillFromRow.
    if (namesOnly) {
        domain->SetTypeKind(mstkAlias);
        if (IsServer2005OrLater(version)) {
            domain->SetSystemObject(!RowBool(row, "is_user_defined"));
            if (RowBool(row, "is_assembly_type"))
                domain->SetTypeKind(mstkCLR);
            else if (SupportsTableTypes(version) && RowBool(row, "is_table_type"))
                domain->SetTypeKind(mstkTable);
        }
    }
    if (!IsServer2005OrLater(version) && !domain->GetNameSpace().isEmpty())
        domain->SetNameSpace(QString());
}

// Runs one query over the parts of many types and passes each row to the handler with the type it
// belongs to, found by the columns tblname and uname. Rows whose type is not in the list are
// skipped.
void TMSDomains::MergePartRows(const QString &sql,
                               const std::function<void(TMSDomain *, const kv::DbRow &)> &handler)
{
    TMSDatabase *database = GetMSDatabase();
    if (!database || sql.isEmpty())
        return;
    ++LoadQueryCount;
    int position = 0;
    database->ExecQuery(sql, [&](const kv::DbRow &row) {
        const int index = FindItemIndexFrom(this, RowText(row, "tblname"), RowText(row, "uname"), position);
        if (index < 0)
            return;
        // The next search starts from the type just found, so a run of rows for one type does not
        // search the list from its start again. A skipped row leaves the position where it was.
        position = index;
        handler(GetItem(index), row);
    });
}

// Reads the list of types and then, where table types are supported, all their parts with four
// more queries whatever the number of types. LoadQueryCount starts at 1 for the list and
// MergePartRows adds one per query, so a full load ends at 5.
void TMSDomains::LoadItems()
{
    LoadQueryCount = 1;
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database || !SupportsTableTypes(ServerVersionOf(database)))
        return;
    for (int i = 0; i < Count(); ++i) {
        TMSDomain *domain = GetItem(i);
        for (TMSBaseCollection *collection : std::initializer_list<TMSBaseCollection *>{
                 domain->GetFields(), domain->GetChecks(), domain->GetConstraints()}) {
            // The parts must be empty before the rows arrive, or a second load would add the same
            // columns and checks again.
            collection->ClearItems();
            collection->RunningPosition = 0;
        }
    }
    // The first type only lends its collections to build the SQL. With empty names the queries are
    // not tied to that type, and MergePartRows finds the owner of each row.
    TMSDomain *first = GetItem(0);
    MergePartRows(first->GetFields()->GetSelectSQL(QString(), QString()),
                  [](TMSDomain *domain, const kv::DbRow &row) { domain->GetFields()->FillRow(row, false); });
    MergePartRows(first->GetChecks()->GetSelectSQL(QString(), QString()),
                  [](TMSDomain *domain, const kv::DbRow &row) { domain->GetChecks()->FillRow(row, false); });
    MergePartRows(
        first->GetConstraints()->GetSelectSQL(QString(), QString()),
        [](TMSDomain *domain, const kv::DbRow &row) { domain->GetConstraints()->FillRow(row, false); });
    // The index column rows are matched by a search that starts at RunningPosition, so it goes
    // back to the first index now that all the constraint rows are in.
    for (int i = 0; i < Count(); ++i)
        GetItem(i)->GetConstraints()->RunningPosition = 0;
    // Has to come after the constraints are read, since each row here adds a column to an index
    // that must already be in the list; a row naming an unknown index is skipped.
    MergePartRows(IndexColumnsSQL(first->GetConstraints(), QString(), true),
                  [](TMSDomain *domain, const kv::DbRow &row) {
                      TMSIndices *constraints = domain->GetConstraints();
                      const int index = FindItemIndexFrom(constraints, RowText(row, "indname"), QString(),
                                                          constraints->RunningPosition);
                      if (index < 0)
                          return;
                      constraints->RunningPosition = index;
                      constraints->GetItem(index)->LoadPartFromRow(row);
                  });
    // Finishes the types only when all the queries are done, because AfterLoad of an index should
    // find its columns in place. The collections are marked as loaded first.
    for (int i = 0; i < Count(); ++i) {
        TMSDomain *domain = GetItem(i);
        TMSFields *fields = domain->GetFields();
        TMSChecks *checks = domain->GetChecks();
        TMSIndices *constraints = domain->GetConstraints();
        fields->SetLoaded(true);
        checks->SetLoaded(true);
        constraints->SetLoaded(true);
        for (int x = 0; x < constraints->Count(); ++x)
            constraints->GetItem(x)->GetParts()->ClearModified();
        for (int f = 0; f < fields->Count(); ++f)
            fields->GetItem(f)->AfterLoad();
        for (int c = 0; c < checks->Count(); ++c)
            checks->GetItem(c)->AfterLoad();
        for (int x = 0; x < constraints->Count(); ++x)
            constraints->GetItem(x)->AfterLoad();
    }
    // Comes last so that marks left by filling and by AfterLoad are wiped too, and a list just
    // read does not look edited.
    ResetModifications(false);
}
