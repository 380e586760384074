/*
 * Reads the CHECK constraints of a table or table type from the SQL Server catalog and writes
 * their scripts. The collection builds a SELECT for one constraint, for one parent's constraints
 * or for those of the parents being loaded together, and each item fills itself from a row by
 * column alias, so the aliases of both query branches must match the names FillFromRow asks for.
 * Setters record change bits, from which GetPropertyChangeSQL chooses between drop and create and
 * a change in place. The server version decides the catalog objects, how the flags are encoded and
 * whether comments are scripted.
 */
#include "mssql/MSSQLChecks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexTexts.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTableConstraints.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

// ---- TMSCheck ----

void TMSCheck::SetCondition(const QString &value)
{
    if (TakeValue(m_condition, value))
        SetChanged(ccDefinition);
}

void TMSCheck::SetDisabled(bool value)
{
    if (TakeValue(m_disabled, value))
        SetChanged(ccState);
}

void TMSCheck::SetNotForRepl(bool value)
{
    if (TakeValue(m_notForRepl, value))
        SetChanged(ccDefinition);
}

void TMSCheck::SetWithCheck(bool value)
{
    if (m_withCheck == value)
        return;
    // The value is stored before the test below, so a later CREATE follows it even when no change
    // bit is recorded.
    m_withCheck = value;
    if (value || ConstraintServesEngine(this))
        SetChanged(ccTrust);
}

bool TMSCheck::HasGeneratedName() const
{
    return IsGeneratedName(GetName(), QStringLiteral("CK__"));
}

bool TMSCheck::WritesName(bool forRecreate) const
{
    // A name the server generated is normally left out, so that the server picks a fresh one. It
    // is needed once another statement has to address the constraint: the comment, the disabling,
    // or a recreation that must keep the name. An enabled, uncommented CK__T__a__1 is therefore
    // written unnamed by a plain CREATE and named when forRecreate is true.
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())))
        return !GetComment().trimmed().isEmpty() || !HasGeneratedName() || m_disabled || forRecreate;
    return !(HasGeneratedName() && !m_disabled && !forRecreate);
}

QString TMSCheck::BuildCreateSQL(bool forRecreate)
{
    TMetaObject *parent = GetParentObject();
    QString script = CheckConstraintSQL(
        WritesName(forRecreate) ? GetName() : QString(), parent ? parent->GetNameSpace() : QString(),
        parent ? parent->GetName() : QString(), m_condition, m_notForRepl, m_withCheck, m_disabled);
    // The same comment test makes WritesName return true, so the constraint addressed here has
    // been created under this name.
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    return script;
}

QString TMSCheck::GetConstraintClause() const
{
    QString clause;
    // This clause stands inside a larger definition, so there is no recreate case as in
    // WritesName; an empty name leaves the constraint unnamed.
    const bool commented =
        SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().trimmed().isEmpty();
    if (!GetName().isEmpty() && (commented || !HasGeneratedName() || m_disabled))
        clause = QStringLiteral("CONSTRAINT ") + QuoteName(GetName()) + QLatin1Char(' ');
    return clause + QStringLiteral("CHECK%1 (%2)")
                        .arg(m_notForRepl ? QStringLiteral(" NOT FOR REPLICATION") : QString(), m_condition);
}

QString TMSCheck::GetTypeCheckClause() const
{
    return QStringLiteral("CHECK (%1)").arg(m_condition);
}

QString TMSCheck::GetStateSQL()
{
    return ConstraintStateSQL(this, m_disabled);
}

QString TMSCheck::GetDropStatement(const QString &name)
{
    return ConstraintDropSQL(this, name);
}

QString TMSCheck::GetExtPropertyLevels(const QString &name)
{
    return ConstraintLevels(this, name);
}

QString TMSCheck::GetPropertyChangeSQL(const QString &name)
{
    // SQL Server cannot alter a check's expression, so it is dropped under the name passed in and
    // created under the current one. The CREATE already carries state, trust and comment, which is
    // why the other change bits are not looked at in this case.
    if (IsChanged(ccDefinition))
        return GetDropStatement(name) + QStringLiteral("\r\n\r\n") + BuildCreateSQL(true);
    return ConstraintChangeSQL(this, name, ConstraintServesEngine(this) && IsChanged(ccTrust),
                               IsChanged(ccState), IsChanged(ccComment), m_disabled, m_withCheck);
}

void TMSCheck::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    const int version = ServerVersionOf(GetMSDatabase());
    const int id = row.Set().ColumnIndex(QStringLiteral("id"));
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version))
        LoadComment(row, row.Set().ColumnIndex(QStringLiteral("cmt")));
    const int text = row.Set().ColumnIndex(QStringLiteral("text"));
    const QString definition = text >= 0 && !row.IsNull(text) ? row.AsString(text).trimmed() : QString();
    // BuildCreateSQL and the clause methods put the condition into a script themselves, with the
    // clauses adding their own parentheses, so the enclosing ones from the catalog come off here.
    m_condition = StripEnclosingPairs(definition, QLatin1Char('('), QLatin1Char(')'));
    if (IsServer2005OrLater(version)) {
        m_disabled = RowBool(row, QStringLiteral("dsbl"));
        m_notForRepl = RowBool(row, QStringLiteral("nrepl"));
        // The catalog flag says the opposite of the member, hence the negation.
        m_withCheck = !RowBool(row, QStringLiteral("is_not_trusted"));
    } else {
        m_disabled = RowInteger(row, QStringLiteral("dsbl")) == 1;
        m_notForRepl = RowInteger(row, QStringLiteral("nrepl")) == 1;
        // Older servers keep this flag as a bit of status: 0x802 & 0x800 is not zero, so
        // m_withCheck becomes false, while status 2 gives true.
        m_withCheck = !(RowInteger(row, QStringLiteral("status")) & 0x800);
    }
}

void TMSCheck::Assign(const TPersistent *source)
{
    TMSBaseSubItem::Assign(source);
    auto *other = dynamic_cast<const TMSCheck *>(source);
    if (!other || other == this)
        return;
    // Members are copied directly, so these copies set no change bits of their own.
    m_condition = other->m_condition;
    m_withCheck = other->m_withCheck;
    m_disabled = other->m_disabled;
    m_notForRepl = other->m_notForRepl;
}

// ---- TMSChecks ----

void TMSChecks::SetItems(int index, const TMSCheck *value)
{
    TMSCheck *item = GetItem(index);
    if (value && value != item)
        item->Assign(value);
}

bool TMSChecks::IsAllParentsMode() const
{
    // When the collection holding the parent is itself loading, one query serves all its parents
    // instead of one query for each.
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    return ownerCollection && ownerCollection->IsLoading();
}

QString TMSChecks::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool allParents = IsAllParentsMode();
    TMetaObject *owner = GetCollectionOwner(this);
    // A check on a table type has the type's hidden table as its parent, which only
    // sys.table_types leads back to the type's own name and schema.
    const bool tableType = dynamic_cast<TMSDomain *>(owner) != nullptr;
    const bool v2005 = IsServer2005OrLater(version);
    QString sql;
    if (v2005) {
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.definition AS text, o.is_disabled AS dsbl, "
            "o.is_not_trusted, o.is_not_for_replication AS nrepl, CAST(p.[value] AS nvarchar(4000)) AS cmt");
        if (allParents)
            sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql += QStringLiteral(" FROM sys.check_constraints o ");
        sql += tableType ? QStringLiteral(
                               "INNER JOIN sys.table_types t ON t.type_table_object_id = o.parent_object_id ")
                         : QStringLiteral("INNER JOIN sys.objects t ON t.object_id = o.parent_object_id ");
        sql += QStringLiteral(
            "INNER JOIN sys.schemas u ON u.schema_id = t.schema_id "
            "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND p.name = "
            "'MS_Description'");
    } else {
        sql = QStringLiteral(
            "SELECT o.id, o.name, o.status, c.text, ObjectProperty(o.id, 'CnstIsDisabled') AS dsbl, "
            "ObjectProperty(o.id, 'CnstIsNotRepl') AS nrepl");
        QString commentJoin;
        if (IsServer2000OrLater(version)) {
            QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
            commentJoin =
                CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment);
            sql += comment;
        }
        if (allParents)
            sql += QStringLiteral(", t.name AS tblname, u.name AS uname");
        sql += QStringLiteral(" FROM sysobjects o INNER JOIN syscomments c ON o.id = c.id") +
               QStringLiteral(" INNER") +
               ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("o.parent_obj")) +
               QStringLiteral(" INNER") +
               SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t")) + commentJoin;
    }
    if (!allParents) {
        sql += QStringLiteral(" WHERE t.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
               QStringLiteral("' AND u.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString()) + QStringLiteral("'");
        // sysobjects lists objects of every kind and needs the xtype test, while
        // sys.check_constraints holds checks alone. An object name is unique within its schema, so
        // a search by name goes without that test.
        if (!name.isEmpty())
            sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        else if (!v2005)
            sql += QStringLiteral(" AND o.xtype = 'C'");
    } else {
        // For parents that are neither table types nor views, the rows are limited to those of
        // user and system tables.
        if (dynamic_cast<TMSBaseItem *>(owner) && !tableType && !dynamic_cast<TMSView *>(owner)) {
            sql += QStringLiteral(" WHERE t.type in ('U', 'S')");
            if (!v2005)
                sql += QStringLiteral(" AND o.xtype = 'C'");
        } else if (!v2005) {
            sql += QStringLiteral(" WHERE o.xtype = 'C'");
        }
        // Sorting by parent first keeps the checks of one parent in adjacent rows.
        sql += QStringLiteral(" ORDER BY t.name, u.name, o.name");
    }
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSChecks::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *check = static_cast<TMSCheck *>(CurrentItem);
    // A names-only load still takes the enabled state, through LoadDisabled so that it does not
    // count as a change. The two encodings match those in FillFromRow.
    if (!check || !namesOnly)
        return;
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        check->LoadDisabled(RowBool(row, QStringLiteral("dsbl")));
    else
        check->LoadDisabled(RowInteger(row, QStringLiteral("dsbl")) == 1);
}
