/*
 * Decides whether the users of an object can be moved out of the way of a change and put back, and
 * writes the two scripts for it. AliasColumnMoves switches columns of an alias type to the base
 * type and back, asking the server's catalog; ModuleUseMoves drops and re-creates procedures and
 * functions, working from the model. Both clear their output texts first and work all or nothing:
 * one user that cannot be moved makes the result false and leaves both texts empty.
 */
#include "mssql/MSSQLUseMoves.h"

#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLVersions.h"
#include "mssql/MSSQLViews.h"

#include <QScopeGuard>
#include <QStringList>

namespace
{

// The type codes of SQL, CLR and extended procedures as in sys.objects. Lookups are exact, so
// callers trim and upper-case an entry's type first.
const QStringList &ProcedureUseTypes()
{
    static const QStringList types = {QStringLiteral("P"), QStringLiteral("PC"), QStringLiteral("X")};
    return types;
}

const QStringList &FunctionUseTypes()
{
    static const QStringList types = {QStringLiteral("FN"), QStringLiteral("IF"), QStringLiteral("TF"),
                                      QStringLiteral("FS"), QStringLiteral("FT")};
    return types;
}

// Returns the first item whose name and schema both match exactly, case included, or null. The
// test in the loop condition makes a null collection count as empty.
template <class Collection>
auto FindModuleOfUse(Collection *collection, const TMSDependencyInfo &entry)
    -> decltype(collection->GetItems(0))
{
    for (int i = 0; collection && i < collection->Count(); ++i) {
        auto *module = collection->GetItems(i);
        if (module->GetName() == entry.ObjectName && module->GetNameSpace() == entry.SchemaName)
            return module;
    }
    return nullptr;
}

// Whether a text of the model may name the function: a check, computed
// column or default of a table, a view or another function. Such a holder
// can keep the server from dropping it; a mention is enough to leave it.
bool ModelMayHoldFunction(TMSDatabase *database, const TMSUDF *function)
{
    const QString name = function->GetName();
    // A plain substring test on the bare name: a function Tax is also found in a text that
    // mentions TaxRate. Such a false hit just refuses a move, whereas a missed holder could make
    // the drop fail.
    auto mentions = [&name](const QString &text) { return text.contains(name, Qt::CaseInsensitive); };
    for (int i = 0; database->Tables && i < database->Tables->Count(); ++i) {
        TMSTable *table = database->Tables->GetItems(i);
        TMSFields *fields = table->GetFields();
        for (int f = 0; fields && f < fields->Count(); ++f) {
            TMSField *field = fields->GetItem(f);
            if (mentions(field->GetFormula()) || mentions(field->GetDefaultValue()))
                return true;
        }
        TMSChecks *checks = table->GetChecks();
        for (int c = 0; checks && c < checks->Count(); ++c) {
            if (mentions(checks->GetItems(c)->GetCondition()))
                return true;
        }
    }
    for (int i = 0; database->Views && i < database->Views->Count(); ++i) {
        if (mentions(database->Views->GetItems(i)->GetDef()))
            return true;
    }
    for (int i = 0; database->UDFs && i < database->UDFs->Count(); ++i) {
        TMSUDF *other = database->UDFs->GetItems(i);
        // The function's own definition contains its name, so it has to be left out or it would
        // count as its own holder.
        if (other != function && mentions(other->GetDef()))
            return true;
    }
    return false;
}

QString PermissionsOf(TMSItemWithGrants *grants)
{
    if (!grants)
        return QString();
    // The grants are brought up to date before the script is built from them. The script is needed
    // because dropping an object also drops the permissions on it.
    grants->RefreshIfNeed();
    return grants->BuildPermissionScript();
}

void AppendUseMoveStatement(QString &script, const QString &statement)
{
    if (statement.isEmpty())
        return;
    if (!script.isEmpty())
        script += QStringLiteral("\r\n\r\n");
    script += statement;
}

} // namespace

bool IsModuleUseEntry(const TMSDependencyInfo &entry)
{
    if (!entry.OtherColumn.isEmpty())
        return false;
    const QString type = entry.ObjectType.trimmed().toUpper();
    return ProcedureUseTypes().contains(type) || FunctionUseTypes().contains(type);
}

bool ModuleUseMoves(TMSDatabase *database, const TMSDependencyInfoList &dependents, QString &drops,
                    QString &creates)
{
    drops.clear();
    creates.clear();
    if (!database)
        return false;
    bool moves = true;
    for (const auto &entry : dependents) {
        // Column entries neither add text nor count against the result. A list of nothing else
        // gives true with both texts empty, which says nothing about whether the columns can move.
        if (!entry->OtherColumn.isEmpty())
            continue;
        const QString type = entry->ObjectType.trimmed().toUpper();
        if (ProcedureUseTypes().contains(type)) {
            TMSProcedure *procedure = FindModuleOfUse(database->Procedures, *entry);
            // A procedure missing from the model or without a known body cannot be written back,
            // and a number above 1 marks a later member of a procedure group, which cannot be
            // dropped on its own.
            if (!procedure || procedure->IsBodyUnknown() || procedure->Number() > 1) {
                moves = false;
                break;
            }
            // DROP PROCEDURE takes the whole group with it.
            for (int i = 0; i < database->Procedures->Count(); ++i) {
                TMSProcedure *other = database->Procedures->GetItems(i);
                // Members of a group share name and schema, so a second match under another
                // pointer means the drop would remove more than this entry re-creates.
                if (other != procedure && other->GetName() == procedure->GetName() &&
                    other->GetNameSpace() == procedure->GetNameSpace())
                    moves = false;
            }
            if (!moves)
                break;
            AppendUseMoveStatement(drops, procedure->GetDropStatement(procedure->GetName()));
            {
                // The text the server stored, not one rebuilt from the
                // parameters read: those name a type without its schema and
                // an XML parameter without its collection.
                const bool rebuild = database->ForDBKelvane;
                // The flag belongs to the shared database object, so the guard puts the old value
                // back at the end of the block, also when GetCreateSQL throws. Later calls then
                // see the caller's setting.
                database->ForDBKelvane = false;
                auto restore = qScopeGuard([database, rebuild] { database->ForDBKelvane = rebuild; });
                AppendUseMoveStatement(creates, procedure->GetCreateSQL());
            }
            AppendUseMoveStatement(creates, PermissionsOf(procedure->Grants()));
        } else if (FunctionUseTypes().contains(type)) {
            TMSUDF *function = FindModuleOfUse(database->UDFs, *entry);
            if (!function || function->IsBodyUnknown() || function->GetSchemaBound() ||
                ModelMayHoldFunction(database, function)) {
                moves = false;
                break;
            }
            AppendUseMoveStatement(drops, function->GetDropStatement(function->GetName()));
            AppendUseMoveStatement(creates, function->GetCreateSQL());
            AppendUseMoveStatement(creates, PermissionsOf(function->Grants()));
        } else {
            // A sequence, or a user the model cannot re-create.
            moves = false;
            break;
        }
    }
    // Entries handled before the refusal have already added their statements, so both texts are
    // emptied to keep a partial script from being run.
    if (!moves) {
        drops.clear();
        creates.clear();
    }
    return moves;
}

// Nullability is spelled out because ALTER COLUMN without it falls back on defaults and could turn
// a NOT NULL column nullable. The names are quoted here, but typeText goes in as given, so the
// caller must quote a user type itself.
QString AlterColumnToType(const QString &schema, const QString &table, const QString &column,
                          const QString &typeText, bool nullable)
{
    return QStringLiteral("ALTER TABLE ") + QuoteName(schema) + QLatin1Char('.') + QuoteName(table) +
           QStringLiteral(" ALTER COLUMN ") + QuoteName(column) + QLatin1Char(' ') + typeText +
           (nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL")) + QStringLiteral("\r\nGO");
}

bool AliasColumnMoves(TMSDomain *domain, const TMSDependencyInfoList &dependents, QString &toBase,
                      QString &back)
{
    toBase.clear();
    back.clear();
    TMSDatabase *database = domain ? domain->GetMSDatabase() : nullptr;
    if (!database || domain->TypeKind() != mstkAlias || !IsServer2005OrLater(ServerVersionOf(database)))
        return false;
    bool columns = false;
    for (const auto &entry : dependents) {
        if (!entry->OtherColumn.isEmpty())
            columns = true;
    }
    // Without a column entry there is nothing to alter, and the server is not asked. Otherwise the
    // entries have done their part: the columns to alter come from the query below.
    if (!columns)
        return true;
    // ALTER COLUMN refuses a column that an index, a statistics object, a
    // foreign key, a constraint, a computed column or a module holds to
    // (statistics a user created on the table are taken to hold every
    // column: which columns they cover is not asked); a
    // default or rule bound to it, an identity or a collation of its own
    // would be lost or changed by the base definition.
    const QString sql =
        QStringLiteral(
            "SELECT s.name AS usrname, o.name, c.name AS colname, c.is_nullable, bt.name AS basename, "
            "c.max_length AS length, c.precision AS prec, c.scale, "
            "CAST(CASE WHEN o.type = 'U' AND c.is_computed = 0 AND c.is_identity = 0 AND "
            "c.default_object_id = 0 AND c.rule_object_id = 0 AND (c.collation_name IS NULL OR "
            "c.collation_name = CAST(DATABASEPROPERTYEX(DB_NAME(), 'Collation') AS sysname)) AND NOT "
            "EXISTS (SELECT 1 FROM sys.index_columns ic WHERE ic.object_id = c.object_id AND ic.column_id = "
            "c.column_id) AND NOT EXISTS (SELECT 1 FROM sys.stats st WHERE st.object_id = c.object_id AND "
            "st.user_created = 1) AND NOT EXISTS (SELECT 1 FROM "
            "sys.foreign_key_columns fk WHERE (fk.parent_object_id = c.object_id AND fk.parent_column_id = "
            "c.column_id) OR (fk.referenced_object_id = c.object_id AND fk.referenced_column_id = "
            "c.column_id)) AND NOT EXISTS (SELECT 1 FROM sys.check_constraints cc WHERE "
            "cc.parent_object_id = c.object_id AND cc.parent_column_id = c.column_id) AND NOT EXISTS "
            "(SELECT 1 FROM sys.sql_dependencies d WHERE d.class IN (0, 1) AND d.referenced_major_id = "
            "c.object_id AND d.referenced_minor_id = c.column_id) THEN 1 ELSE 0 END AS bit) AS movable"
            " FROM sys.columns c"
            " INNER JOIN sys.objects o ON o.object_id = c.object_id"
            " INNER JOIN sys.schemas s ON s.schema_id = o.schema_id"
            " INNER JOIN sys.types t ON t.user_type_id = c.user_type_id AND t.schema_id = SCHEMA_ID(") +
        QuoteStringLiteralW(domain->GetNameSpace()) +
        QStringLiteral(")"
                       " INNER JOIN sys.types bt ON bt.user_type_id = c.system_type_id"
                       " WHERE t.name = ") +
        QuoteStringLiteralW(domain->GetName()) + QStringLiteral(" ORDER BY s.name, o.name, c.column_id");
    const QString typeText =
        QuoteName(domain->GetNameSpace()) + QLatin1Char('.') + QuoteName(domain->GetName());
    bool moves = true;
    int count = 0;
    try {
        database->ExecQuery(sql, [&](const kv::DbRow &row) {
            ++count;
            // The basename is the type whose user_type_id equals the column's system_type_id,
            // hence the system type under the alias. The empty schema lets FieldTypeFromName
            // accept it as one.
            const TMSFieldType base =
                FieldTypeFromName(RowText(row, QStringLiteral("basename")), QString(), database);
            // One unmovable column settles the result; a view's column is one, since movable asks
            // for a user table. The return leaves just this callback, and whatever other rows
            // append is cleared at the end.
            if (!RowBool(row, QStringLiteral("movable")) || base == msftUserDefined) {
                moves = false;
                return;
            }
            const int length = RowInteger(row, QStringLiteral("length"));
            int size = 0;
            int scale = 0;
            switch (base) {
            case msftDecimal:
            case msftNumeric:
                size = RowInteger(row, QStringLiteral("prec"));
                scale = RowInteger(row, QStringLiteral("scale"));
                break;
            case msftNChar:
            case msftNVarChar:
                // max_length counts bytes and these types take two per character: 100 gives
                // nvarchar(50). The -1 of a max type must not be halved, as -1 / 2 is 0 in C++ and
                // the "(max)" suffix would be lost.
                size = length > 0 ? length / 2 : length;
                break;
            case msftChar:
            case msftVarChar:
            case msftBinary:
            case msftVarBinary:
                size = length;
                break;
            case msftDatetime2:
            case msftDatetimeOffset:
            case msftTime:
                // For these types the catalog keeps the fractional digits in scale, while
                // DataTypeSizeSuffix expects them as size: datetime2(3) has scale 3.
                size = RowInteger(row, QStringLiteral("scale"));
                break;
            default:
                break;
            }
            const QString schema = RowText(row, QStringLiteral("usrname"));
            const QString table = RowText(row, QStringLiteral("name"));
            const QString column = RowText(row, QStringLiteral("colname"));
            const bool nullable = RowBool(row, QStringLiteral("is_nullable"));
            AppendUseMoveStatement(
                toBase, AlterColumnToType(schema, table, column,
                                          DataTypeDeclaration(base, QString(), size, scale, false, database),
                                          nullable));
            AppendUseMoveStatement(back, AlterColumnToType(schema, table, column, typeText, nullable));
        });
    } catch (const Exception &) {
        moves = false;
    }
    // A count of 0 contradicts the dependency entries that named a column, so the move is refused
    // instead of reported as possible with empty texts.
    if (!moves || count == 0) {
        toBase.clear();
        back.clear();
        return false;
    }
    return true;
}
