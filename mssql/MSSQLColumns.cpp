/*
 * Reads the columns of tables, views, functions and table types from the SQL Server catalog and
 * writes the T-SQL that adds, alters, renames or drops them. TMSFields builds the query and resets
 * the ordinal cache; its FillRow then makes one item per column and joins formula pieces that
 * older servers return as extra rows. Setters record a bit per kind of change, and
 * GetPropertyChangeSQL combines these bits with what was kept from loading, such as the default's
 * name, to order its statements: dependent objects go first and come back after the column is
 * changed. ApplyChanges and FillFromRow clear the bits.
 */
#include "mssql/MSSQLColumns.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSchemas.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLUsers.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kBlankLine;

// The type of FieldTypeFromQualifiedName(QualifyName(name, schema, ".")),
// without joining the parts to split them again: when neither holds a dot
// the split at the one dot gives back the parts, trimmed. The schema is
// still looked up as the split does (the lookup loads the schema list when
// it is not yet read).
TMSFieldType ColumnTypeFromParts(const QString &name, const QString &schema, TMSDatabase *database)
{
    const IMSDatabaseContext *context = database;
    if (!database || !SupportsSchemas(context->GetServerVersion()) || name.contains(QLatin1Char('.')) ||
        schema.contains(QLatin1Char('.')))
        return FieldTypeFromQualifiedName(QualifyName(name, schema, QStringLiteral(".")), database);
    if (name.isEmpty())
        return msftUserDefined;
    if (schema.isEmpty())
        return FieldTypeFromName(name, QString(), database);
    const QString schemaName = schema.trimmed();
    if (database->IsConnected()) {
        // All that the lookup does besides finding (the found schema is not
        // used): it brings the list up to date, as every lookup of a name
        // without an id does first, whatever the name.
        TMetaCollection *schemas = IsServer2005OrLater(database->ServerVersion)
                                       ? static_cast<TMetaCollection *>(database->Schemas)
                                       : static_cast<TMetaCollection *>(database->Users);
        TMetaObject *owner = schemas->GetOwnerObject();
        // A list that is loading, or whose owner is new, is left as it is; refreshing it from here
        // would start a second read in the middle of the first.
        if (schemas->AutoRefresh() && owner && !owner->IsLoading() && !owner->IsNew())
            schemas->RefreshIfStale();
    }
    return FieldTypeFromName(name.trimmed(), schemaName, database);
}

QString Column(const kv::DbRow &row, int column)
{
    // A negative ordinal means the query has no such column. It reads the same as NULL here and in
    // the two helpers below, so FillFromRow can ask for fields that only some server versions
    // return.
    return column >= 0 && !row.IsNull(column) ? row.AsTrimmedString(column) : QString();
}

bool BoolColumn(const kv::DbRow &row, int column)
{
    return column >= 0 && !row.IsNull(column) && row.AsBool(column);
}

int IntColumn(const kv::DbRow &row, int column)
{
    return column >= 0 && !row.IsNull(column) ? row.AsInteger(column) : 0;
}

// A whole number read as text (the query casts identity values to
// decimal(38, 0)); nothing for NULL or a value beyond 64 bits.
std::optional<qint64> Int64Column(const kv::DbRow &row, int column)
{
    if (column < 0 || row.IsNull(column))
        return std::nullopt;
    QString text = row.AsString(column).trimmed();
    // Only the whole part counts: "100.0" is read as 100. Without the cut, toLongLong would refuse
    // the text and the value would be lost.
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        text.truncate(dot);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool IsNulDefault(const QString &value)
{
    // No default is held either as an empty text or as a single NUL character. A blank is not one
    // of these and counts as a default.
    return value.isEmpty() || (value.size() == 1 && value.at(0) == QChar(0));
}

TMSDatabase *DatabaseOf(const TMetaObject *object)
{
    auto *item = dynamic_cast<const TMSBaseObject *>(object);
    return item ? item->GetMSDatabase() : nullptr;
}

bool IsTableTypeOwner(const TMetaObject *owner, int version)
{
    return SupportsTableTypes(version) && dynamic_cast<const TMSDomain *>(owner);
}

} // namespace

QString StripOuterParentheses(const QString &text)
{
    return StripEnclosingPairs(text, QLatin1Char('('), QLatin1Char(')'));
}

// ---- TMSFieldsQueryFieldIndexes ----

void TMSFieldsQueryFieldIndexes::Fill(const kv::DbResultSet &set)
{
    // The names are looked up for the first row of a query only. GetSelectSQL sets Filled back to
    // false, because the next query may return other columns in another order.
    if (Filled)
        return;
    // Entry i names the column behind ordinal i, so this list must keep the order of the fi
    // values. An entry left out at the end would still compile and leave a null name in the array.
    static const char *const names[fiCount] = {
        "name",          "colid",          "formula",         "frorder",     "is_persisted",
        "cmt",           "collation",      "length",          "offset",      "prec",
        "scale",         "typename",       "typeschema",      "systpname",   "defname",
        "parent_obj",    "defdef",         "defowner",        "rulename",    "ruleowner",
        "is_rowguidcol", "is_ansi_padded", "is_computed",     "is_nullable", "is_identity",
        "xmlcolname",    "xmlcolsch",      "is_xml_document", "status",      "rowguid",
        "iseed",         "iincr",          "nforrep",         "is_sparse",   "is_filestream",
        "is_column_set"};
    for (int i = 0; i < fiCount; ++i)
        Ordinals[size_t(i)] = set.ColumnIndex(QString::fromLatin1(names[i]));
    Filled = true;
}

// ---- TMSField ----

TMSField::TMSField(TCollection *collection) : TMSBaseSubItem(collection) {}

void TMSField::SetColumnChanged(int bit)
{
    // Two levels are recorded: the item as a whole is marked changed, and the bit says which part.
    // Bit 3, for example, adds 0x8 to m_columnChanges. A bit outside 0 to 15 does not fit the
    // 16-bit mask and marks the item only.
    SetChanged(1);
    if (bit >= 0 && bit < 16)
        m_columnChanges |= quint16(1u << bit);
}

// Every setter made from this macro returns early on an equal value, so assigning the same value
// again produces no script.
#define KV_FIELD_SETTER(Setter, Type, member, bit)                                                           \
    void TMSField::Setter(Type value)                                                                        \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        SetColumnChanged(bit);                                                                               \
    }

// Properties written by the same statement share a bit: size, precision and nullability are all
// part of one ALTER COLUMN, and a default's value and name belong to one constraint.
KV_FIELD_SETTER(SetUserType, const QString &, m_userType, fcType)
KV_FIELD_SETTER(SetSize, int, m_size, fcType)
KV_FIELD_SETTER(SetPrecision, quint16, m_precision, fcType)
KV_FIELD_SETTER(SetIsNotNull, bool, m_isNotNull, fcType)
KV_FIELD_SETTER(SetIsRowGuidCol, bool, m_isRowGuidCol, fcRowGuid)
KV_FIELD_SETTER(SetDefaultValue, const QString &, m_defaultValue, fcDefault)
KV_FIELD_SETTER(SetDefaultConstrName, const QString &, m_defaultConstrName, fcDefault)
KV_FIELD_SETTER(SetDefaultObject, const QString &, m_defaultObject, fcDefaultObject)
KV_FIELD_SETTER(SetFormula, const QString &, m_formula, fcFormula)
KV_FIELD_SETTER(SetIsIdentity, bool, m_isIdentity, fcIdentity)
KV_FIELD_SETTER(SetIdentitySeed, qint64, m_identitySeed, fcIdentity)
KV_FIELD_SETTER(SetNotForRepl, bool, m_notForRepl, fcIdentity)
KV_FIELD_SETTER(SetRuleObject, const QString &, m_ruleObject, fcRule)
KV_FIELD_SETTER(SetPersisted, bool, m_persisted, fcPersisted)
KV_FIELD_SETTER(SetIsXMLDocument, bool, m_isXMLDocument, fcType)
KV_FIELD_SETTER(SetXMLSchemaColl, const QString &, m_xmlSchemaColl, fcType)
#undef KV_FIELD_SETTER

void TMSField::SetCollation(const QString &value)
{
    if (m_collation == value)
        return;
    m_collation = value;
    // The collation is written as part of ALTER COLUMN, which GetPropertyChangeSQL emits for
    // fcType; fcCollation additionally tells what caused it.
    SetColumnChanged(fcType);
    SetColumnChanged(fcCollation);
}

void TMSField::SetIdentityInc(qint64 value)
{
    if (value == kMSIdentityIncNotGiven) {
        ClearIdentityInc();
        return;
    }
    // The flag is compared as well as the number, since clearing leaves the increment at 0.
    // Setting 0 after ClearIdentityInc must still count as a change.
    if (m_identityIncGiven && m_identityInc == value)
        return;
    m_identityInc = value;
    m_identityIncGiven = true;
    SetColumnChanged(fcIdentity);
}

void TMSField::ClearIdentityInc()
{
    if (!m_identityIncGiven)
        return;
    m_identityIncGiven = false;
    m_identityInc = 0;
    SetColumnChanged(fcIdentity);
}

void TMSField::SetFieldType(TMSFieldType value)
{
    if (m_fieldType == value)
        return;
    // Only the first change keeps the old type. Going from int to bigint and then to xml leaves
    // int here, which is what the values on the server still are and what ReplacesColumn has to
    // compare with.
    if (!m_typeBeforeChange)
        m_typeBeforeChange = m_fieldType;
    m_fieldType = value;
    SetColumnChanged(fcType);
}

void TMSField::SetIsColumnSet(bool value)
{
    if (m_isColumnSet == value)
        return;
    // The value is kept on every server, but a change is recorded only where the version knows
    // column sets, so no statement is prompted on older ones.
    m_isColumnSet = value;
    if (SupportsSparseColumns(ServerVersionOf(GetMSDatabase())))
        SetColumnChanged(fcColumnSet);
}

bool TMSField::ReplacesColumn() const
{
    // True when an existing, ordinary column gets a type that its old one does not convert to
    // implicitly. Computed columns are left out because their type follows from the formula, and
    // new ones because they have no values to convert.
    return IsColumnChanged(fcType) && !IsComputed && m_formula.isEmpty() && !IsNewField &&
           !ConvertsImplicitly(TypeBeforeChange(), m_fieldType);
}

bool TMSField::ReplacedColumnNeedsHand() const
{
    // Adding such a column to a table with rows fails, as there is no value to give them. Identity
    // columns are exempt because the server numbers the rows itself.
    return ReplacesColumn() && m_isNotNull && IsNulDefault(m_defaultValue) && !m_isIdentity;
}

QString TMSField::ReplacedColumnNote() const
{
    const QString column = OwnerSchema() + QLatin1Char('.') + OwnerName() + QLatin1Char('.') + GetName();
    const QString from = FieldTypeName(TypeBeforeChange());
    const QString to = FieldTypeName(m_fieldType);
    // GetPropertyChangeSQL spells out the same condition before it stops at the note. The two must
    // stay alike, or the note would announce lost values while the script drops nothing, or the
    // other way round.
    if (ReplacedColumnNeedsHand())
        return MSStatementNote::ByHandNote(column, from, to);
    return MSStatementNote::LostValuesNote(column, from, to);
}

QString TMSField::ColumnSetNote(bool adding) const
{
    // An empty result means there is nothing to object to, and the caller goes on to write its
    // statements. Both callers replace the column's statements with the note when there is one.
    if (!dynamic_cast<TMSTable *>(GetParentObject()))
        return QString();
    const QString column = OwnerSchema() + QLatin1Char('.') + OwnerName() + QLatin1Char('.') + GetName();
    if (!adding) {
        if (!IsColumnChanged(fcColumnSet))
            return QString();
        return MSStatementNote::Note(
            QStringLiteral("ALTER COLUMN"), QStringLiteral("column"), column,
            m_isColumnSet ? QStringLiteral("an existing column cannot be made the column set of the "
                                           "sparse columns: the table must be rebuilt by hand")
                          : QStringLiteral("the column set of the sparse columns cannot be made an "
                                           "ordinary column: the table must be rebuilt by hand"));
    }
    if (!m_isColumnSet)
        return QString();
    auto *fields = dynamic_cast<TMSFields *>(GetCollection());
    bool sparse = false;
    // The column itself is skipped, and the loop ends at the first other sparse column, since one
    // is enough to rule out the ADD.
    for (int i = 0; fields && i < fields->Count() && !sparse; ++i)
        sparse = fields->GetItem(i) != this && fields->GetItem(i)->GetIsSparse();
    if (!sparse)
        return QString();
    return MSStatementNote::Note(QStringLiteral("ALTER TABLE ADD"), QStringLiteral("column set"), column,
                                 QStringLiteral("a column set cannot be added to a table that already has "
                                                "sparse columns: the table must be rebuilt by hand"));
}

void TMSField::SetIsSparse(bool value)
{
    if (m_isSparse == value)
        return;
    m_isSparse = value;
    if (SupportsSparseColumns(ServerVersionOf(GetMSDatabase())))
        SetColumnChanged(fcSparse);
}

void TMSField::SetComment(const QString &value)
{
    // Blank text counts as no comment: setting "  " on a column without a comment changes nothing,
    // and setting it on one with a comment removes the comment.
    const QString normalized = value.trimmed().isEmpty() ? QString() : value;
    if (GetComment() == normalized)
        return;
    TMetaObject::SetComment(normalized);
    SetColumnChanged(fcComment);
}

void TMSField::SetInPrimaryKey(bool value)
{
    if (m_inPrimaryKey == value)
        return;
    m_inPrimaryKey = value;
    SetColumnChanged(fcInPrimaryKey);
}

void TMSField::SetInUnique(bool value)
{
    if (m_inUnique == value)
        return;
    m_inUnique = value;
    SetColumnChanged(fcInUnique);
}

void TMSField::AddFormulaChunk(int number, const QString &chunk)
{
    // Pieces are numbered from 1. A column without a formula has a NULL order, which IntColumn
    // turns into 0, so it ends here.
    if (number <= 0 || chunk.isEmpty())
        return;
    // Each piece has its fixed place of 4000 characters: piece 1 starts at 0, piece 2 at 4000,
    // piece 3 at 8000.
    const qsizetype offset = qsizetype(number - 1) * 4000;
    QString formula = m_formula;
    // Pieces arrive trimmed, so a first piece of 4000 characters that ended in two blanks is 3998
    // long; padding restores them before the second is added. If the text already reaches past the
    // offset, a short piece is taken as the last one and the old tail is cut: 100 characters as
    // piece 2 of a 9000-character formula leave 4100.
    if (formula.size() < offset)
        formula = formula.leftJustified(offset, QLatin1Char(' '));
    else if (formula.size() > offset && (chunk.size() < 4000 || formula.size() < offset + 4001))
        formula.truncate(offset);
    // A full piece in the middle of longer text overwrites only its own 4000 characters and keeps
    // what follows.
    if (formula.size() == offset)
        formula += chunk;
    else
        formula.replace(offset, chunk.size(), chunk);
    SetFormula(formula);
}

void TMSField::Assign(const TPersistent *source)
{
    if (auto *other = dynamic_cast<const TMSField *>(source); other && other != this) {
        ColumnId = other->ColumnId;
        m_defaultValue = other->m_defaultValue;
        m_fieldType = other->m_fieldType;
        m_precision = other->m_precision;
        m_size = other->m_size;
        m_isRowGuidCol = other->m_isRowGuidCol;
        m_isIdentity = other->m_isIdentity;
        m_notForRepl = other->m_notForRepl;
        m_defaultObject = other->m_defaultObject;
        m_formula = other->m_formula;
        m_collation = other->m_collation;
        m_identityInc = other->m_identityInc;
        m_identityIncGiven = other->m_identityIncGiven;
        m_identitySeed = other->m_identitySeed;
        m_userType = other->m_userType;
        SystemTypeName = other->SystemTypeName;
        IsComputed = other->IsComputed;
        IsAnsiPadded = other->IsAnsiPadded;
        MaxLength = other->MaxLength;
        IsNewField = other->IsNewField;
        m_inPrimaryKey = other->m_inPrimaryKey;
        m_inUnique = other->m_inUnique;
        m_isNotNull = other->m_isNotNull;
        m_isSparse = other->m_isSparse;
        m_isColumnSet = other->m_isColumnSet;
        // The pending changes travel with the values, so the copy can still tell which type it
        // came from and what is to be scripted.
        m_typeBeforeChange = other->m_typeBeforeChange;
        m_columnChanges = other->m_columnChanges;
        m_defaultConstrName = other->m_defaultConstrName;
        LoadedDefaultName = other->LoadedDefaultName;
        m_ruleObject = other->m_ruleObject;
    }
    TMSBaseSubItem::Assign(source);
}

void TMSField::ApplyChanges()
{
    TMSBaseSubItem::ApplyChanges();
    // The bits and the old type are cleared together: the applied type is now the one on the
    // server, and the next change has to start from it.
    m_columnChanges = 0;
    m_typeBeforeChange.reset();
}

void TMSField::BeforeDestroy()
{
    // The record of a drop needs the full column, which may not have been read yet. The refresh
    // must come before the base call, and a new column is left out because the server has nothing
    // to read for it.
    if (IsMarkedDropped() && !IsRefreshed() && !IsNew()) {
        try {
            Refresh();
        } catch (const Exception &) {
            // The drop is recorded with what the model holds.
        }
    }
    TMSBaseSubItem::BeforeDestroy();
}

void TMSField::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    auto *fields = dynamic_cast<TMSFields *>(GetCollection());
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool is2005 = IsServer2005OrLater(version);
    // The local set serves only a column outside a TMSFields collection. Otherwise the
    // collection's set is used, already filled if FillRow has seen the query's first row.
    TMSFieldsQueryFieldIndexes local;
    TMSFieldsQueryFieldIndexes &ix = fields ? fields->FieldIndexes() : local;
    ix.Fill(row.Set());
    auto at = [&](int field) { return ix.ColumnIndex(field); };
    using F = TMSFieldsQueryFieldIndexes;

    if (at(F::fiColId) >= 0)
        ColumnId = IntColumn(row, at(F::fiColId));
    // From 2005 on the catalog gives the whole expression in one row. Older servers split it, so
    // the old text is cleared and the row's piece is added; FillRow adds the pieces of later rows.
    if (is2005) {
        m_formula = StripOuterParentheses(Column(row, at(F::fiFormula)));
    } else {
        m_formula.clear();
        AddFormulaChunk(IntColumn(row, at(F::fiFrOrder)), Column(row, at(F::fiFormula)));
    }
    m_persisted = SupportsPersistedColumns(version) && BoolColumn(row, at(F::fiIsPersisted));
    if (IsServer2000OrLater(version)) {
        LoadComment(row, at(F::fiCmt));
        m_collation = Column(row, at(F::fiCollation));
    }
    MaxLength = IntColumn(row, at(F::fiLength));
    const QString typeName = Column(row, at(F::fiTypeName));
    const QString typeSchema = is2005 ? Column(row, at(F::fiTypeSchema)) : QString();
    m_userType = is2005 ? QualifyName(typeName, typeSchema, QStringLiteral(".")) : typeName;
    m_fieldType = is2005 ? ColumnTypeFromParts(typeName, typeSchema, database)
                         : FieldTypeFromQualifiedName(m_userType, database);
    SystemTypeName = Column(row, at(F::fiSysTpName));
    // This fallback needs the full type name that m_userType still holds. The member is cleared
    // just below for built-in types, so the order of the two steps matters.
    if (SystemTypeName.isEmpty())
        SystemTypeName = m_userType;
    if (m_fieldType != msftUserDefined)
        m_userType.clear();

    // Size and precision.
    m_size = 0;
    m_precision = 0;
    switch (m_fieldType) {
    // These types have a single number, the digits of the fractional second, which the catalog
    // keeps as scale: datetime2(3) ends with m_size 3 and m_precision 0.
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
        m_size = IntColumn(row, at(F::fiScale));
        break;
    case msftDecimal:
    case msftNumeric:
    case msftChar:
    case msftVarChar:
    case msftNChar:
    case msftNVarChar:
    case msftBinary:
    case msftVarBinary:
        m_size = IntColumn(row, at(F::fiPrec));
        m_precision = quint16(IntColumn(row, at(F::fiScale)));
        // From 2005 on the catalog's precision is 0 for character and binary types, so the size is
        // taken from the length in bytes. An nvarchar(50) has length 100, which is halved to 50. A
        // length of -1 stands for max and is not halved, because -1 / 2 is 0 in C++ and max would
        // be lost.
        if (is2005 && m_size == 0 && MaxLength != 0 && m_fieldType != msftDecimal &&
            m_fieldType != msftNumeric) {
            m_size = MaxLength;
            if ((m_fieldType == msftNChar || m_fieldType == msftNVarChar) && m_size > 0)
                m_size /= 2;
        }
        break;
    default:
        break;
    }

    // Default.
    m_defaultObject.clear();
    m_defaultValue.clear();
    m_defaultConstrName = Column(row, at(F::fiDefName));
    if (!m_defaultConstrName.isEmpty()) {
        // A parent id marks a DEFAULT constraint belonging to the table, whose text becomes the
        // value. Zero marks a default object of its own that is bound to the column: its qualified
        // name is kept instead, and the constraint name is cleared because there is no constraint
        // to drop.
        if (IntColumn(row, at(F::fiParentObj)) != 0) {
            m_defaultValue = StripOuterParentheses(Column(row, at(F::fiDefDef)).trimmed());
        } else {
            m_defaultObject =
                QualifyName(m_defaultConstrName, Column(row, at(F::fiDefOwner)), QStringLiteral("."));
            m_defaultConstrName.clear();
        }
    }
    // The constraint keeps this name on the server even when the property is edited later, so the
    // scripts that drop it use this copy.
    LoadedDefaultName = m_defaultConstrName;
    // Remembers that something was bound at load time. A change script has to unbind it even if
    // the property has been emptied since; HadBoundRule does the same for the rule.
    HadBoundDefault = !m_defaultObject.isEmpty();

    m_ruleObject =
        QualifyName(Column(row, at(F::fiRuleName)), Column(row, at(F::fiRuleOwner)), QStringLiteral("."));
    HadBoundRule = !m_ruleObject.isEmpty();

    m_xmlSchemaColl.clear();
    m_isXMLDocument = false;
    if (is2005) {
        m_isRowGuidCol = BoolColumn(row, at(F::fiIsRowGuidCol));
        IsAnsiPadded = BoolColumn(row, at(F::fiIsAnsiPadded));
        IsComputed = BoolColumn(row, at(F::fiIsComputed));
        m_isNotNull = !BoolColumn(row, at(F::fiIsNullable));
        m_isIdentity = BoolColumn(row, at(F::fiIsIdentity));
        if (m_fieldType == msftXML) {
            m_xmlSchemaColl = QualifyName(Column(row, at(F::fiXmlColName)), Column(row, at(F::fiXmlColSch)),
                                          QStringLiteral("."));
            m_isXMLDocument = BoolColumn(row, at(F::fiIsXmlDocument));
        }
    } else {
        // Several flags share one number: 8 is nullable, 16 ANSI padding and 128 identity. A
        // status of 24 is thus a nullable, padded column, and 128 an identity column that is NOT
        // NULL.
        const int status = IntColumn(row, at(F::fiStatus));
        m_isRowGuidCol = IntColumn(row, at(F::fiRowGuid)) == 1;
        IsAnsiPadded = status & 16;
        IsComputed = IntColumn(row, at(F::fiIsComputed)) == 1;
        m_isNotNull = !(status & 8);
        m_isIdentity = status & 128;
    }
    if (IsServer2008OrLater(version)) {
        m_isSparse = BoolColumn(row, at(F::fiIsSparse));
        m_isFileStream = BoolColumn(row, at(F::fiIsFileStream));
        m_isColumnSet = BoolColumn(row, at(F::fiIsColumnSet));
    }

    // Identity: seed and increment as 64-bit values; when either is missing
    // or beyond 64 bits neither is given, so no wrong pair is ever scripted.
    m_identitySeed = 0;
    m_identityInc = 0;
    m_identityIncGiven = false;
    m_notForRepl = false;
    // The query returns no seed, increment or replication flag for views, so there is nothing to
    // read for them.
    if (m_isIdentity && !dynamic_cast<TMSView *>(GetParentObject())) {
        const std::optional<qint64> seed = Int64Column(row, at(F::fiISeed));
        const std::optional<qint64> increment = Int64Column(row, at(F::fiIIncr));
        if (seed && increment) {
            m_identitySeed = *seed;
            m_identityInc = *increment;
            m_identityIncGiven = true;
        }
        m_notForRepl = IntColumn(row, at(F::fiNForRep)) == 1;
    }

    IsNewField = false;
    m_inPrimaryKey = false;
    m_inUnique = false;
    // A column refreshed on its own asks for its key flags here. When the list is loaded,
    // TMSFields::LoadItems fetches them with one query, and asking here too would cost a query for
    // each column.
    if (fields && !IsInLoad(this) && !(GetParentObject() && GetParentObject()->IsLoading()))
        fields->LoadKeyFlags(ColumnId);
    // This must come last: AddFormulaChunk goes through SetFormula and so has recorded a change,
    // though the values now are those of the server.
    m_columnChanges = 0;
    m_typeBeforeChange.reset();
}

// ---- scripts ----

bool TMSField::HasGeneratedDefaultName() const
{
    return IsGeneratedName(m_defaultConstrName, QStringLiteral("DF__"));
}

QString TMSField::GetDataTypeText(bool isUserType) const
{
    QString text =
        DataTypeDeclaration(m_fieldType, m_userType, m_size, m_precision, isUserType, GetMSDatabase());
    // A typed XML column names its schema collection after the type: with dbo.Orders as the
    // collection, the suffix is (DOCUMENT [dbo].[Orders]), or the same without DOCUMENT when
    // fragments are allowed too.
    if (m_fieldType == msftXML && !m_xmlSchemaColl.trimmed().isEmpty()) {
        text += m_isXMLDocument ? QStringLiteral(" (DOCUMENT ") : QStringLiteral(" (");
        text += QuoteQualifiedName(m_xmlSchemaColl, GetMSDatabase()) + QLatin1Char(')');
    }
    return text;
}

bool TMSField::UserTypeHasDefault() const
{
    if (m_fieldType != msftUserDefined)
        return false;
    // SQL Server refuses a DEFAULT constraint on a column whose type already brings a bound
    // default. BuildDefinition then leaves the clause out, and GetStateSQL unbinds the default
    // first and adds the constraint afterwards.
    return TMSDomain::HasDefaultObject(GetMSDatabase(), m_userType);
}

QString TMSField::BuildDefinition(bool includeInlineKey, bool tableDefinition, bool notNull)
{
    // Serves both CREATE TABLE and ALTER TABLE ADD; tableDefinition tells them apart. With notNull
    // false a NOT NULL column is written as NULL, which lets GetCreateSQL add the column first and
    // tighten it afterwards.
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    // A computed column has no declared type, default or identity, so the definition ends here, as
    // in [Total] AS [Price]*[Qty] PERSISTED.
    if (!m_formula.isEmpty()) {
        QString text = QuoteName(GetName()) + QStringLiteral(" AS ") + m_formula;
        if (m_persisted && SupportsPersistedColumns(version))
            text += QStringLiteral(" PERSISTED");
        return text;
    }
    if (m_isColumnSet && SupportsSparseColumns(version))
        return QuoteName(GetName()) + QStringLiteral(" xml COLUMN_SET FOR ALL_SPARSE_COLUMNS");
    QString text;
    // T-SQL allows a timestamp column without a name and then names it itself, so an empty pair of
    // brackets must not be written.
    if (!(GetName().isEmpty() && m_fieldType == msftTimestamp))
        text = QuoteName(GetName()) + QLatin1Char(' ');
    text += GetDataTypeText(m_fieldType == msftUserDefined);
    // COLLATE is not allowed on a user-defined type. A collation equal to the database's, in any
    // letter case, is left out unless the database is set to script it; without a database there
    // is nothing to compare with and it is written.
    if (!m_collation.isEmpty() && m_fieldType != msftUserDefined) {
        const bool skipDefault = database && !database->ScriptsColumnCollation() &&
                                 m_collation.compare(database->Collation, Qt::CaseInsensitive) == 0;
        if (!skipDefault)
            text += QStringLiteral(" COLLATE ") + m_collation;
    }
    // FILESTREAM is valid for varbinary(max) only, and a negative size is how max is held here.
    if (SupportsFileStream(version) && m_isFileStream && m_size < 0 && m_fieldType == msftVarBinary)
        text += QStringLiteral(" FILESTREAM");
    // The server allows no default on an identity column.
    if (!m_isIdentity && !IsNulDefault(m_defaultValue) && !UserTypeHasDefault()) {
        QString clause = QStringLiteral(" DEFAULT ") + m_defaultValue;
        // WITH VALUES belongs to ALTER TABLE ADD only. It fills existing rows with the default
        // even when the column is nullable; without it they would hold NULL.
        if (!tableDefinition && IsNewField)
            clause += QStringLiteral(" WITH VALUES");
        // A name the server generated, beginning with DF__, is left out so that the server makes a
        // new one, while a chosen name such as DF_Goods_Price is kept.
        if (!m_defaultConstrName.isEmpty() && !HasGeneratedDefaultName())
            clause = QStringLiteral(" CONSTRAINT ") + QuoteName(m_defaultConstrName) + clause;
        text += clause;
    }
    if (m_isIdentity) {
        text += QStringLiteral(" IDENTITY");
        // Without a known pair a bare IDENTITY is written, which the server takes as (1, 1).
        if (m_identityIncGiven)
            text += QStringLiteral("(%1, %2)").arg(m_identitySeed).arg(m_identityInc);
        if (m_notForRepl)
            text += QStringLiteral(" NOT FOR REPLICATION");
    }
    if (m_isRowGuidCol)
        text += QStringLiteral(" ROWGUIDCOL");
    if (SupportsSparseColumns(version) && m_isSparse)
        text += QStringLiteral(" SPARSE");
    text += m_isNotNull && notNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL");
    if (includeInlineKey) {
        // Primary is tested first because LoadKeyFlags also sets the unique flag for a primary key
        // column; the other order would turn the key into a plain UNIQUE.
        if (m_inPrimaryKey)
            text += QStringLiteral(" PRIMARY KEY");
        else if (m_inUnique)
            text += QStringLiteral(" UNIQUE");
    }
    return text;
}

QString TMSField::GetColumnDefinition(bool includeInlineKey)
{
    return BuildDefinition(includeInlineKey, true, true);
}

QString TMSField::GetTypeColumnDefinition()
{
    return BuildDefinition(false, true, true);
}

QString TMSField::GetTypeColumnCommentSQL()
{
    // Uses the comment as it stands; SetComment has already reduced blank text to an empty one.
    return GetComment().isEmpty() ? QString() : GetCommentSQL(GetName(), true);
}

QString TMSField::OwnerSchema() const
{
    TMetaObject *owner = GetParentObject();
    return owner ? owner->GetNameSpace() : QString();
}

QString TMSField::OwnerName() const
{
    TMetaObject *owner = GetParentObject();
    return owner ? owner->GetName() : QString();
}

QString TMSField::AlterTable(const QString &body) const
{
    // All three parts go into one arg() call, which replaces them in a single pass. A %1 inside
    // the body, as in a default with LIKE '%1', is therefore not mistaken for a placeholder.
    return QStringLiteral("ALTER TABLE %1.%2\r\n%3\r\nGO")
        .arg(QuoteName(OwnerSchema()), QuoteName(OwnerName()), body);
}

QString TMSField::ColumnPath(const QString &name) const
{
    // Each part is bracketed first and then has its single quotes doubled, because the path is
    // placed inside an N'...' literal. A column O'Neil of dbo.T gives [dbo].[T].[O''Neil].
    return EscapeSingleQuotes(QuoteName(OwnerSchema())) + QLatin1Char('.') +
           EscapeSingleQuotes(QuoteName(OwnerName())) + QLatin1Char('.') +
           EscapeSingleQuotes(QuoteName(name));
}

QString TMSField::GetAlterColumnSQL(const QString &name)
{
    QString text = QuoteName(name) + QLatin1Char(' ') + GetDataTypeText(m_fieldType == msftUserDefined);
    // Only these character types take a COLLATE clause. A user-defined type is not in the list, so
    // a collation it may carry is left out.
    static const TMSFieldType textTypes[] = {msftChar,  msftVarChar,  msftText,
                                             msftNChar, msftNVarChar, msftNText};
    // A column altered without COLLATE takes the database's default
    // collation, and one without NULL or NOT NULL becomes nullable: both are
    // always written, so that the column keeps how it compares and the
    // script says what it does.
    if (!m_collation.isEmpty() &&
        std::find(std::begin(textTypes), std::end(textTypes), m_fieldType) != std::end(textTypes))
        text += QStringLiteral(" COLLATE ") + m_collation;
    text += m_isNotNull ? QStringLiteral(" NOT NULL") : QStringLiteral(" NULL");
    return AlterTable(QStringLiteral("ALTER COLUMN ") + text);
}

QString TMSField::GetCreateSQL()
{
    // If the server cannot add this column set, the note is the entire script: none of the
    // statements below would work without the column.
    if (const QString note = ColumnSetNote(true); !note.isEmpty())
        return note;
    // Without a default, a NOT NULL column cannot be added to a table with rows. It is added as
    // NULL, and a second statement sets NOT NULL: ADD [a] int NULL, then ALTER COLUMN [a] int NOT
    // NULL. Timestamp and identity columns are filled by the server and need no such split.
    const bool deferNotNull = m_defaultValue.isEmpty() && m_fieldType != msftTimestamp && !m_isIdentity;
    QString script = AlterTable(QStringLiteral("ADD ") + BuildDefinition(false, false, !deferNotNull));
    // A computed column is skipped, as ALTER COLUMN cannot restate its type and nullability.
    if (deferNotNull && m_isNotNull && m_formula.trimmed().isEmpty())
        AppendScriptBlock(script, GetAlterColumnSQL(GetName()));
    AppendScriptBlock(script, GetStateSQL());
    if (SupportsExtendedProperties(ServerVersionOf(GetMSDatabase())) && !GetComment().isEmpty())
        AppendScriptBlock(script, GetCommentSQL(GetName(), true));
    return script;
}

QString TMSField::GetAlterSQL()
{
    // An identity column cannot be nullable. The setter runs before the base class builds the
    // script, so a newly created column already has the right value by then.
    if (m_isIdentity && ModifyList().HasModification(mkCreated))
        SetIsNotNull(true);
    return TMSBaseSubItem::GetAlterSQL();
}

void TMSField::GetIndexScripts(const QString &name, bool primaryOnly, bool uniqueOnly, QString &createText,
                               QString &dropText)
{
    (void)name;
    // Only tables have indexes to handle here; for another parent both texts stay as they were
    // passed in.
    auto *table = dynamic_cast<TMSTable *>(GetParentObject());
    TMSIndices *indices = table ? table->GetIndices() : nullptr;
    for (int i = 0; indices && i < indices->Count(); ++i) {
        TMSIndex *index = indices->GetItem(i);
        TMSIndexParts *parts = index->GetParts();
        // Indexes that do not contain the column are not affected by its change, and those named
        // in SkippedIndexes are deliberately passed over.
        if (parts->IndexOfField(GetName()) < 0 ||
            SkippedIndexes.contains(index->GetName(), Qt::CaseInsensitive))
            continue;
        // The three modes split the indexes without overlap. A primary key on the column alone is
        // taken by primaryOnly, a unique index on it alone by uniqueOnly, and the rest, such as a
        // primary key over (a, b) or a plain index on a, by the call with both flags false. Three
        // calls therefore drop each index once.
        const bool onePart = parts->Count() == 1;
        const bool onePartPrimary = onePart && index->GetPrimary();
        const bool onePartUnique = onePart && index->GetUnique() && !index->GetPrimary();
        bool taken = false;
        if (primaryOnly)
            taken = onePartPrimary;
        else if (uniqueOnly)
            taken = onePartUnique;
        else
            taken = !onePartPrimary && !(onePart && index->GetUnique());
        if (!taken)
            continue;
        AppendScriptBlock(dropText, index->GetDropStatement(index->GetName()));
        AppendScriptBlock(createText, index->GetCreateSQL());
    }
}

QString TMSField::GetPropertyChangeSQL(const QString &name)
{
    // The statements follow the order the server demands: drop the default and the indexes, unbind
    // default and rule, change or replace the column, then add default, keys and indexes and bind
    // again. Switches such as SPARSE and the comment come last. A parent that is not a table gets
    // the comment statement only.
    if (m_columnChanges == 0)
        return QString();
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString script;
    // Each statement is followed by a blank line, and each way out removes the last one again.
    // Empty statements are dropped, so callers need not test what they pass.
    auto add = [&script](const QString &statement) {
        if (!statement.isEmpty())
            script += statement + kBlankLine;
    };
    if (const QString note = ColumnSetNote(false); !note.isEmpty()) {
        // The column set goes with every change of the column: only the
        // note, and the comment, which needs no rebuild.
        add(note);
        if (SupportsExtendedProperties(version) && IsColumnChanged(fcComment))
            add(GetCommentSQL(name, false));
        // The note is not empty, so the script surely ends with the separator being removed.
        script.chop(kBlankLine.size());
        return script;
    }
    const bool typeChanged = IsColumnChanged(fcType);
    // A type the server cannot convert the values to: the column is dropped
    // and added again, its values lost and said so. A NOT NULL column
    // without a default cannot be added to a table with rows: only the note.
    const bool replaced = ReplacesColumn() && dynamic_cast<TMSTable *>(GetParentObject());
    if (replaced && m_isNotNull && IsNulDefault(m_defaultValue) && !m_isIdentity) {
        add(ReplacedColumnNote() + QStringLiteral("\r\nGO"));
        if (SupportsExtendedProperties(version) && IsColumnChanged(fcComment))
            add(GetCommentSQL(name, false));
        script.chop(kBlankLine.size());
        return script;
    }
    // SQL Server cannot change the expression of a computed column: the
    // column is dropped and added again (it then comes last), with the
    // indexes over it.
    const bool formulaChanged = IsColumnChanged(fcFormula) && !m_formula.trimmed().isEmpty() && !IsNewField;
    if (dynamic_cast<TMSTable *>(GetParentObject())) {
        // The server refuses to alter or drop a column while a DEFAULT constraint depends on it.
        // The loaded name is used because an edited one does not exist on the server yet.
        if (!LoadedDefaultName.isEmpty() && (IsColumnChanged(fcDefault) || typeChanged))
            add(AlterTable(QStringLiteral("DROP CONSTRAINT ") + QuoteName(LoadedDefaultName)));
        QString createText, dropText;
        // The key is dropped for two reasons. On a type change it has to return, so its CREATE is
        // kept for later; when the column was merely taken out of the key, the CREATE stays in the
        // local text and is thrown away. The unique block below works the same way.
        if (typeChanged || (IsColumnChanged(fcInPrimaryKey) && !m_inPrimaryKey)) {
            QString create;
            GetIndexScripts(name, true, false, create, dropText);
            if (typeChanged)
                AppendScriptBlock(createText, create);
        }
        if (typeChanged || (IsColumnChanged(fcInUnique) && !m_inUnique)) {
            QString create;
            GetIndexScripts(name, false, true, create, dropText);
            if (typeChanged)
                AppendScriptBlock(createText, create);
        }
        // The remaining indexes over the column only stand in the way of a change to it, so both
        // their DROP and their CREATE are kept.
        if (typeChanged || formulaChanged)
            GetIndexScripts(name, false, false, createText, dropText);
        add(dropText);
        // On a type change the bound object is detached even if the binding stays the same; it is
        // bound again further down, once the column has its new type.
        if ((IsColumnChanged(fcDefaultObject) || typeChanged) && HadBoundDefault)
            add(QStringLiteral("EXEC sp_unbindefault N'%1'\r\nGO").arg(ColumnPath(name)));
        if ((IsColumnChanged(fcRule) || typeChanged) && HadBoundRule)
            add(QStringLiteral("EXEC sp_unbindrule N'%1'\r\nGO").arg(ColumnPath(name)));
        if (replaced) {
            add(ReplacedColumnNote() + QStringLiteral("\r\n") +
                AlterTable(QStringLiteral("DROP COLUMN ") + QuoteName(name)));
            // NOT NULL can be written at once here: the case without a default or identity to fill
            // the rows has already returned with its note.
            add(AlterTable(QStringLiteral("ADD ") + BuildDefinition(false, false, true)));
        } else if (typeChanged && !IsComputed && m_formula.isEmpty()) {
            add(GetAlterColumnSQL(name));
        }
        if (formulaChanged) {
            add(AlterTable(QStringLiteral("DROP COLUMN ") + QuoteName(name)));
            add(AlterTable(QStringLiteral("ADD ") + BuildDefinition(false, false, true)));
        }
        // A column added again carries its default in its definition.
        const bool defaultInDefinition = replaced && !m_isIdentity && !UserTypeHasDefault();
        // A type change has dropped the constraint above, so the default is added again even when
        // it did not change itself. For a replaced column this would be a second default, unless
        // its user type has one of its own, in which case BuildDefinition left the clause out.
        if ((IsColumnChanged(fcDefault) || typeChanged) && !IsNulDefault(m_defaultValue) &&
            !defaultInDefinition) {
            const QString constraint =
                m_defaultConstrName.isEmpty()
                    ? QString()
                    : QStringLiteral("CONSTRAINT ") + QuoteName(m_defaultConstrName) + QLatin1Char(' ');
            add(AlterTable(QStringLiteral("ADD %1DEFAULT %2 FOR %3%4")
                               .arg(constraint, m_defaultValue, QuoteName(name),
                                    IsNewField ? QStringLiteral(" WITH VALUES") : QString())));
        }
        // No name is given, so the server chooses one for the key.
        if (IsColumnChanged(fcInPrimaryKey) && m_inPrimaryKey)
            add(AlterTable(QStringLiteral("ADD PRIMARY KEY (%1)").arg(QuoteName(name))));
        // A primary key is unique already, so a column that is in both gets the primary key only.
        if (!m_inPrimaryKey && m_inUnique && IsColumnChanged(fcInUnique))
            add(AlterTable(QStringLiteral("ADD UNIQUE (%1)").arg(QuoteName(name))));
        // The indexes return only now, when the column has its final type and the single-column
        // keys are in place.
        add(createText);
        // Binding follows the column change for the same reason that unbinding came before it. The
        // object's quoted name stands inside a string literal, hence the doubled quotes.
        if ((IsColumnChanged(fcDefaultObject) || typeChanged) && !m_defaultObject.isEmpty())
            add(QStringLiteral("EXEC sp_bindefault N'%1', N'%2'\r\nGO")
                    .arg(EscapeSingleQuotes(QuoteQualifiedName(m_defaultObject, database)),
                         ColumnPath(name)));
        if ((IsColumnChanged(fcRule) || typeChanged) && !m_ruleObject.isEmpty())
            add(QStringLiteral("EXEC sp_bindrule N'%1', N'%2'\r\nGO")
                    .arg(EscapeSingleQuotes(QuoteQualifiedName(m_ruleObject, database)), ColumnPath(name)));
        auto alterColumn = [&](const QString &action) {
            add(AlterTable(QStringLiteral("ALTER COLUMN %1 %2").arg(QuoteName(name), action)));
        };
        // ROWGUIDCOL, PERSISTED and SPARSE are added or dropped by a form of ALTER COLUMN that
        // takes no type, so each needs a statement of its own.
        if (IsColumnChanged(fcRowGuid))
            alterColumn(m_isRowGuidCol ? QStringLiteral("ADD ROWGUIDCOL")
                                       : QStringLiteral("DROP ROWGUIDCOL"));
        if (SupportsPersistedColumns(version) && IsColumnChanged(fcPersisted) && !m_formula.isEmpty())
            alterColumn(m_persisted ? QStringLiteral("ADD PERSISTED") : QStringLiteral("DROP PERSISTED"));
        if (SupportsSparseColumns(version) && IsColumnChanged(fcSparse))
            alterColumn(m_isSparse ? QStringLiteral("ADD SPARSE") : QStringLiteral("DROP SPARSE"));
    }
    if (SupportsExtendedProperties(version) && IsColumnChanged(fcComment))
        add(GetCommentSQL(name, false));
    if (script.endsWith(kBlankLine))
        script.chop(kBlankLine.size());
    return script;
}

QString TMSField::GetStateSQL()
{
    TMSDatabase *database = GetMSDatabase();
    const QString schema = OwnerSchema();
    // Without a schema the path has two parts, table and column, instead of three.
    const QString path = schema.isEmpty() ? EscapeSingleQuotes(QuoteName(OwnerName())) + QLatin1Char('.') +
                                                EscapeSingleQuotes(QuoteName(GetName()))
                                          : ColumnPath(GetName());
    QString script;
    // The user type brings a bound default that the column inherited when it was created. It has
    // to be unbound before the column's own default can be added, which is why this pair of
    // statements keeps its order.
    if (!IsNulDefault(m_defaultValue) && UserTypeHasDefault()) {
        const QString constraint =
            m_defaultConstrName.isEmpty() || HasGeneratedDefaultName()
                ? QString()
                : QStringLiteral("CONSTRAINT ") + QuoteName(m_defaultConstrName) + QLatin1Char(' ');
        AppendScriptBlock(script,
                          QStringLiteral("EXEC sp_unbindefault N'%1'\r\nGO").arg(ColumnPath(GetName())));
        AppendScriptBlock(script, AlterTable(QStringLiteral("ADD %1DEFAULT %2 FOR %3")
                                                 .arg(constraint, m_defaultValue, QuoteName(GetName()))));
    }
    // A column definition cannot name a default object or a rule, so both are bound by procedure
    // after the column exists.
    if (!m_defaultObject.isEmpty())
        AppendScriptBlock(script,
                          QStringLiteral("EXEC sp_bindefault N'%1', N'%2'\r\nGO")
                              .arg(EscapeSingleQuotes(QuoteQualifiedName(m_defaultObject, database)), path));
    if (!m_ruleObject.isEmpty())
        AppendScriptBlock(script,
                          QStringLiteral("EXEC sp_bindrule N'%1', N'%2'\r\nGO")
                              .arg(EscapeSingleQuotes(QuoteQualifiedName(m_ruleObject, database)), path));
    return script;
}

QString TMSField::GetDropStatement(const QString &name)
{
    QString script;
    // The column can be dropped only once nothing depends on it, so the constraint and the
    // bindings go first. The constraint is addressed by its loaded name, the one the server knows.
    if (!LoadedDefaultName.isEmpty())
        AppendScriptBlock(script,
                          AlterTable(QStringLiteral("DROP CONSTRAINT ") + QuoteName(LoadedDefaultName)));
    if (!m_defaultObject.isEmpty())
        AppendScriptBlock(script, QStringLiteral("EXEC sp_unbindefault N'%1'\r\nGO").arg(ColumnPath(name)));
    if (!m_ruleObject.isEmpty())
        AppendScriptBlock(script, QStringLiteral("EXEC sp_unbindrule N'%1'\r\nGO").arg(ColumnPath(name)));
    AppendScriptBlock(script, AlterTable(QStringLiteral("DROP COLUMN ") + QuoteName(name)));
    return script;
}

QString TMSField::GetRenameSQL(const QString &oldName)
{
    // The old name is a bracketed path, but the new one is plain: sp_rename takes it literally,
    // and brackets would become part of the column's name.
    return QStringLiteral("EXEC sp_rename N'%1', N'%2', 'COLUMN'\r\nGO")
        .arg(ColumnPath(oldName), EscapeSingleQuotes(GetName()));
}

QString TMSField::GetExtPropertyLevels(const QString &name)
{
    TMetaObject *owner = GetParentObject();
    TMSDatabase *database = GetMSDatabase();
    QString kind = QStringLiteral("table");
    if (dynamic_cast<TMSView *>(owner))
        kind = QStringLiteral("view");
    else if (dynamic_cast<TMSDomain *>(owner))
        kind = QStringLiteral("type");
    else if (dynamic_cast<TMSUDF *>(owner))
        kind = QStringLiteral("function");
    // Extended properties are addressed by three pairs of level type and name, as in N'SCHEMA',
    // N'dbo', N'table', N'Goods', N'column', N'Price'. The names are not bracketed, since the
    // procedures compare them as they are.
    return QStringLiteral("N'%1', N'%2', N'%3', N'%4', N'%5', N'%6'")
        .arg(EscapeSingleQuotes(database ? database->GetSchemaLevelType() : QStringLiteral("SCHEMA")),
             EscapeSingleQuotes(OwnerSchema()), kind, EscapeSingleQuotes(OwnerName()),
             QStringLiteral("column"), EscapeSingleQuotes(name));
}

// ---- TMSFields ----

TMSFieldsQueryFieldIndexes &TMSFields::FieldIndexes() const
{
    // Column lists of one database share one set of ordinals, so the rows of two column queries
    // must not be read in turns: building the second query resets the set, and it is then filled
    // from whichever row comes next. A list without a database keeps its own set.
    if (TMSDatabase *database = GetMSDatabase()) {
        if (!database->FieldIndexes)
            database->FieldIndexes = std::make_shared<TMSFieldsQueryFieldIndexes>();
        return *database->FieldIndexes;
    }
    if (!m_ownIndexes)
        m_ownIndexes = std::make_unique<TMSFieldsQueryFieldIndexes>();
    return *m_ownIndexes;
}

TMSField *TMSFields::FindField(const QString &name)
{
    return static_cast<TMSField *>(FindItemByQualifiedName(this, name));
}

bool TMSFields::HasFileStreamColumn()
{
    if (!SupportsFileStream(ServerVersionOf(GetMSDatabase())))
        return false;
    CheckDetailRefresh();
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->GetIsFileStream())
            return true;
    }
    return false;
}

QString TMSFields::GetRowGuidColumnName()
{
    CheckDetailRefresh();
    // A table can have only one ROWGUIDCOL column, so the first hit is the answer; an empty text
    // means there is none.
    for (int i = 0; i < Count(); ++i) {
        if (GetItem(i)->GetIsRowGuidCol())
            return GetItem(i)->GetName();
    }
    return QString();
}

bool TMSFields::IsAllOwnersMode() const
{
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    if (!ownerCollection || !ownerCollection->IsLoading())
        return false;
    // The view list can be loading and still be refreshing just one view. The query must then be
    // limited to that view instead of covering them all.
    if (auto *views = dynamic_cast<TMSViews *>(ownerCollection))
        return !views->SingleViewRefresh;
    return true;
}

QString TMSFields::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    (void)nameSpace;
    // The columns returned depend on the version, the owner's kind and the mode, so ordinals from
    // an earlier query cannot be reused.
    FieldIndexes().Filled = false;
    TMetaObject *owner = GetCollectionOwner(this);
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool allOwners = IsAllOwnersMode();
    const bool isView = dynamic_cast<TMSView *>(owner);
    const bool isFunction = dynamic_cast<TMSUDF *>(owner);
    const bool isTableType = IsTableTypeOwner(owner, version);
    QString sql;
    QString orderColumn;
    if (IsServer2005OrLater(version)) {
        QString extraColumns, extraJoins;
        // A function's columns and parameters are numbered separately, so column 1 and parameter 1
        // need not belong together. The join therefore compares the name as well as the number.
        if (isFunction) {
            extraColumns += QStringLiteral(", pr.default_value, pr.has_default_value");
            extraJoins +=
                QStringLiteral(" LEFT OUTER JOIN sys.parameters pr ON pr.object_id = c.object_id AND "
                               "c.column_id = pr.parameter_id AND pr.name = c.name");
        }
        if (allOwners)
            extraColumns += QStringLiteral(", tb.name AS tblname, u.name AS uname");
        // Both version branches give their columns the aliases listed in
        // TMSFieldsQueryFieldIndexes::Fill. A column renamed here, or added without an entry
        // there, would silently be read as missing.
        sql = QStringLiteral(
            "SELECT c.name, c.column_id AS colid, c.object_id AS id, t.name AS typename, st.name AS "
            "systpname, c.max_length AS length, c.precision AS prec, c.scale, d.name AS defname, "
            "du.name AS defowner, cm.definition AS defdef, fr.is_persisted, c.is_ansi_padded, "
            "c.is_nullable, c.is_identity, c.is_xml_document, c.is_computed, ");
        if (!isView) {
            // Seed and increment are sql_variant values of the identity's
            // type; as decimal text they read alike whatever that type is.
            sql +=
                QStringLiteral("CAST(ic.seed_value AS decimal(38, 0)) AS iseed, CAST(ic.increment_value AS "
                               "decimal(38, 0)) AS iincr, ");
            sql += QStringLiteral("ColumnProperty(c.object_id, c.name, 'IsIDNotForRepl') AS nforrep, ");
            extraJoins +=
                QStringLiteral(" LEFT OUTER JOIN sys.identity_columns ic ON ic.object_id = c.object_id AND ");
            extraJoins += QStringLiteral("ic.column_id = c.column_id");
        }
        if (IsServer2008OrLater(version))
            sql += QStringLiteral("c.is_filestream, c.is_sparse, c.is_column_set, ");
        QString ownerJoin;
        // Comments on a table type's columns are stored under class 8 with the type's own id,
        // those on other columns under class 1 with the object's id. The type's join refers to tb,
        // so the extra joins must stay behind the owner join.
        if (isTableType) {
            ownerJoin =
                QStringLiteral("INNER JOIN sys.table_types tb ON tb.type_table_object_id = c.object_id ");
            extraJoins.prepend(
                QStringLiteral(" LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
                               "tb.user_type_id AND p.minor_id = c.column_id AND p.class = 8 AND "
                               "p.name = 'MS_Description'"));
        } else {
            ownerJoin = QStringLiteral("INNER JOIN sys.all_objects tb ON tb.object_id = c.object_id ");
            extraJoins.prepend(QStringLiteral(" LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
                                              "c.object_id AND p.minor_id = c.column_id AND p.class = 1 AND "
                                              "p.name = 'MS_Description'"));
        }
        // Alias d comes from sys.objects and so names constraints and separate default objects
        // alike; parent_obj later tells them apart, while cm supplies the text of constraints
        // only. The outer joins keep columns that have no default, rule, formula or XML
        // collection. The one on st also keeps a column whose system type has no row of its own,
        // for which FillFromRow falls back to the type's name.
        sql += QStringLiteral("fr.definition AS formula, r.name AS rulename, ru.name AS ruleowner, "
                              "c.is_rowguidcol, d.parent_object_id AS parent_obj, tu.name AS typeschema, "
                              "CAST(p.[value] AS nvarchar(4000)) AS cmt, c.collation_name AS collation, "
                              "xc.name AS xmlcolname, xu.name AS xmlcolsch") +
               extraColumns + QStringLiteral(" ") +
               QStringLiteral("FROM sys.all_columns c "
                              "INNER JOIN sys.types t ON c.user_type_id = t.user_type_id "
                              "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
                              "LEFT OUTER JOIN sys.types st ON c.system_type_id = st.user_type_id ") +
               ownerJoin +
               QStringLiteral("INNER JOIN sys.schemas u ON u.schema_id = tb.schema_id "
                              "LEFT OUTER JOIN sys.objects d ON d.object_id = c.default_object_id "
                              "LEFT OUTER JOIN sys.schemas du ON du.schema_id = d.schema_id "
                              "LEFT OUTER JOIN sys.default_constraints cm ON cm.object_id = d.object_id "
                              "LEFT OUTER JOIN sys.computed_columns fr ON fr.object_id = c.object_id AND "
                              "fr.column_id = c.column_id "
                              "LEFT OUTER JOIN sys.objects r ON r.object_id = c.rule_object_id "
                              "LEFT OUTER JOIN sys.schemas ru ON ru.schema_id = r.schema_id "
                              "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = "
                              "c.xml_collection_id "
                              "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id") +
               extraJoins;
        orderColumn = QStringLiteral("column_id");
    } else {
        QString extraColumns, commentJoin;
        // syscomments splits long text over several rows, so a long formula makes this query
        // return its column several times, with frorder numbering the pieces. FillRow joins them
        // again.
        sql = QStringLiteral(
            "SELECT c.name, c.colid, c.id, t.name AS typename, st.name AS systpname, c.length, "
            "c.prec, c.scale, d.name AS defname, du.name AS defowner, cm.text AS defdef, c.offset, "
            "c.status, c.iscomputed AS is_computed");
        if (!isView) {
            // Seed and increment are asked of the table, so they appear in the row of every
            // column; FillFromRow reads them for the identity column only. QUOTENAME keeps names
            // with dots or blanks in one piece.
            sql += QStringLiteral(
                ", CAST(ident_seed(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS decimal(38, 0)) "
                "AS iseed");
            sql += QStringLiteral(
                ", CAST(ident_incr(QUOTENAME(u.name) + '.' + QUOTENAME(tb.name)) AS decimal(38, 0)) "
                "AS iincr");
            sql += QStringLiteral(", ColumnProperty(c.id, c.name, 'IsIDNotForRepl') AS nforrep");
        }
        sql += QStringLiteral(
            ", fr.text AS formula, r.name AS rulename, ColumnProperty(c.id, c.name, 'IsRowGuidCol')"
            " AS rowguid, ru.name AS ruleowner, fr.colid AS frorder, d.parent_obj");
        // Comments and column collations are asked for from 2000 on only; in an older query the
        // aliases are absent and read as empty.
        if (IsServer2000OrLater(version)) {
            extraColumns = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt, c.collation");
            commentJoin = CommentJoinClause(database, QStringLiteral("c.id"), QStringLiteral("c.colid"),
                                            isFunction ? mscmFunctionColumn : mscmColumn, extraColumns);
        }
        sql += extraColumns;
        if (allOwners)
            sql += QStringLiteral(", tb.name AS tblname, u.name AS uname");
        // The ids in cdefault and domain lead to the column's default and rule. Most columns have
        // neither, so these joins are outer ones, while the type and the owner must exist.
        sql += QStringLiteral(" FROM syscolumns c") +
               QStringLiteral(" INNER JOIN systypes t ON c.xusertype = t.xusertype") +
               QStringLiteral(" INNER JOIN systypes st ON c.xtype = st.xusertype") +
               QStringLiteral(" LEFT OUTER") +
               ObjectJoinClause(version, QStringLiteral("d"), QStringLiteral("c.cdefault")) +
               QStringLiteral(" LEFT OUTER") +
               SchemaJoinClause(version, QStringLiteral("du"), QStringLiteral("d")) +
               QStringLiteral(" LEFT OUTER JOIN syscomments cm ON c.cdefault = cm.id") +
               QStringLiteral(" LEFT OUTER JOIN syscomments fr ON fr.id = c.id AND fr.number = c.colid") +
               QStringLiteral(" LEFT OUTER") +
               ObjectJoinClause(version, QStringLiteral("r"), QStringLiteral("c.domain")) +
               QStringLiteral(" LEFT OUTER") +
               SchemaJoinClause(version, QStringLiteral("ru"), QStringLiteral("r")) +
               QStringLiteral(" INNER") +
               ObjectJoinClause(version, QStringLiteral("tb"), QStringLiteral("c.id")) +
               QStringLiteral(" INNER") +
               SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("tb")) + commentJoin;
        orderColumn = QStringLiteral("colid");
    }
    if (allOwners) {
        // For table types the inner join on sys.table_types has already limited the rows, so no
        // filter is needed.
        if (!isTableType) {
            // Before 2005 the columns of a function hold its parameters and
            // its return value as well, scalar functions included.
            const QString list = isView ? QStringLiteral("'V'")
                                 : isFunction
                                     ? (IsServer2005OrLater(version) ? QStringLiteral("'IF', 'TF', 'FT'")
                                                                     : QStringLiteral("'FN', 'IF', 'TF'"))
                                     : QStringLiteral("'S', 'U'");
            // A single quoted letter such as 'V' is three characters long and is compared with an
            // equals sign; the longer lists need IN.
            sql += QStringLiteral(" WHERE tb.type ") +
                   (list.size() < 4 ? QStringLiteral("= ") + list
                                    : QStringLiteral("IN (") + list + QLatin1Char(')'));
        }
        // Rows of one owner stay together and come in column order, which FillRow needs to count
        // positions.
        sql += QStringLiteral(" ORDER BY tb.name, u.name, c.") + orderColumn;
    } else {
        // An owner without a schema is looked up in dbo; an empty schema name would match no row
        // at all.
        QString schema = owner ? owner->GetNameSpace() : QString();
        if (schema.isEmpty())
            schema = QStringLiteral("dbo");
        sql += QStringLiteral(" WHERE tb.name = N'") +
               EscapeSingleQuotes(owner ? owner->GetName() : QString()) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) + QStringLiteral("'");
        if (!name.isEmpty())
            sql += QStringLiteral(" AND c.name = N'") + EscapeSingleQuotes(name) + QStringLiteral("'");
        else
            sql += QStringLiteral(" ORDER BY c.") + orderColumn;
    }
    if (!IsServer2005OrLater(version))
        sql += QStringLiteral(" OPTION (ROBUST PLAN)");
    return sql;
}

QString TMSFields::KeyColumnsSQL(int columnId)
{
    TMetaObject *owner = GetCollectionOwner(this);
    const int version = ServerVersionOf(GetMSDatabase());
    const QString ownerName = EscapeSingleQuotes(owner ? owner->GetName() : QString());
    const QString ownerSchema = EscapeSingleQuotes(owner ? owner->GetNameSpace() : QString());
    QString sql;
    if (IsServer2005OrLater(version)) {
        // A negative columnId asks for all columns of the owner, so the result must tell which
        // column each row is about. With a given id the caller knows it, and the rows are filtered
        // instead.
        sql = QStringLiteral("SELECT i.is_primary_key, i.is_unique");
        if (columnId < 0)
            sql += QStringLiteral(", k.column_id");
        sql += QStringLiteral(
            " FROM sys.indexes i "
            "INNER JOIN sys.index_columns k on k.object_id = i.object_id AND k.index_id = i.index_id ");
        if (IsTableTypeOwner(owner, version))
            sql += QStringLiteral(" INNER JOIN sys.table_types t ON t.type_table_object_id = i.object_id"
                                  " INNER JOIN sys.schemas u ON u.schema_id = t.schema_id");
        else
            sql += QStringLiteral(" INNER") +
                   ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("i.object_id")) +
                   QStringLiteral(" INNER") +
                   SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t"));
        // The count in the subquery lets only indexes of exactly one column through. A primary key
        // over (a, b) marks neither column, because neither could be declared as the key by
        // itself.
        sql +=
            QStringLiteral(" WHERE (i.is_primary_key = 1 OR i.is_unique = 1) AND t.name = N'") + ownerName +
            QStringLiteral("' AND u.name = N'") + ownerSchema + QStringLiteral("' AND ") +
            QStringLiteral("(SELECT COUNT(*) FROM  sys.index_columns ik WHERE ik.object_id = i.object_id AND "
                           "ik.index_id = i.index_id) = 1");
        if (columnId >= 0)
            sql += QStringLiteral(" AND k.column_id = %1").arg(columnId);
    } else {
        sql = QStringLiteral("SELECT i.status");
        if (columnId < 0)
            sql += QStringLiteral(", k.colid");
        // The mask keeps indexes with at least one of the three bits that LoadKeyFlags later takes
        // apart, so the two must be changed together.
        sql += QStringLiteral(
                   " FROM sysindexes i INNER JOIN sysindexkeys k on k.id = i.id AND k.indid = i.indid") +
               QStringLiteral(" INNER") +
               ObjectJoinClause(version, QStringLiteral("t"), QStringLiteral("i.id")) +
               QStringLiteral(" INNER") +
               SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("t")) +
               QStringLiteral(" WHERE (i.status & (4096 + 2048 + 2)) != 0 AND t.name = N'") + ownerName +
               QStringLiteral("' AND u.name = N'") + ownerSchema + QStringLiteral("' AND ") +
               QStringLiteral(
                   "(SELECT COUNT(*) FROM sysindexkeys ik WHERE ik.id = i.id AND ik.indid = i.indid) = 1");
        if (columnId >= 0)
            sql += QStringLiteral(" AND k.colid = %1").arg(columnId);
        sql += QStringLiteral(" OPTION (ROBUST PLAN)");
    }
    return sql;
}

void TMSFields::LoadKeyFlags(int columnId)
{
    TMSDatabase *database = GetMSDatabase();
    if (!database)
        return;
    const bool is2005 = IsServer2005OrLater(ServerVersionOf(database));
    database->ExecQuery(KeyColumnsSQL(columnId), [&](const kv::DbRow &row) {
        const kv::DbResultSet &set = row.Set();
        bool primary = false, unique = false;
        if (is2005) {
            primary = BoolColumn(row, set.ColumnIndex(QStringLiteral("is_primary_key")));
            unique = BoolColumn(row, set.ColumnIndex(QStringLiteral("is_unique")));
        } else {
            // 0x800 is the 2048 and 0x1002 the 4096 + 2 of the mask in KeyColumnsSQL. A status of
            // 2050 has both 2048 and 2 and so gives primary as well as unique.
            const int status = IntColumn(row, set.ColumnIndex(QStringLiteral("status")));
            primary = status & 0x800;
            unique = status & 0x1002;
        }
        int id = columnId;
        if (columnId < 0)
            id = IntColumn(row,
                           set.ColumnIndex(is2005 ? QStringLiteral("column_id") : QStringLiteral("colid")));
        for (int i = 0; i < Count(); ++i) {
            TMSField *field = GetItem(i);
            if (field->ColumnId == id) {
                // A column can appear in several rows, once for its primary key and once for a
                // further unique index, so the flags add up and never replace each other. They are
                // not reset here; FillFromRow sets them to false beforehand. A primary key counts
                // as unique too.
                field->LoadKeyFlags(field->InPrimaryKey() || primary, field->InUnique() || unique || primary);
                break;
            }
        }
    });
}

void TMSFields::LoadItems()
{
    // The columns must be in place before the flags are asked for, since each result row is
    // matched to an item by its ColumnId.
    TMSCollectionOf::LoadItems();
    TMetaObject *owner = GetCollectionOwner(this);
    TMetaCollection *ownerCollection = owner ? owner->GetOwnerCollection() : nullptr;
    // While the owner's collection is loading, the query would run once for each owner, so the
    // flags are left out.
    if (!(ownerCollection && ownerCollection->IsLoading()))
        LoadKeyFlags(-1);
}

void TMSFields::FillRow(const kv::DbRow &row, bool namesOnly)
{
    TMSFieldsQueryFieldIndexes &ix = FieldIndexes();
    ix.Fill(row.Set());
    using F = TMSFieldsQueryFieldIndexes;
    const QString name = Column(row, ix.ColumnIndex(F::fiName));
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        const int chunk = IntColumn(row, ix.ColumnIndex(F::fiFrOrder));
        // A row numbered above 1 that has the name of the column just read is a further piece of
        // its formula, not a new column. RunningPosition already points past that column, hence
        // the minus one. The row is used up here, and neither the position nor CurrentItem moves.
        if (chunk > 1 && Count() > 0 && RunningPosition > 0) {
            TMSField *last = GetItem(RunningPosition - 1);
            if (last->GetName() == name) {
                const quint16 changes = last->GetColumnChanges();
                last->AddFormulaChunk(chunk, Column(row, ix.ColumnIndex(F::fiFormula)));
                (void)changes;
                return;
            }
        }
    }
    // The position counts columns and not rows, so the items follow the order of the query even
    // when formulas took several rows.
    auto *field = static_cast<TMSField *>(FindOrInsertAt(RunningPosition, name, QString()));
    CurrentItem = field;
    ++RunningPosition;
    if (ix.ColumnIndex(F::fiCmt) >= 0)
        field->LoadComment(row, ix.ColumnIndex(F::fiCmt));
    // The id is taken even in a names-only load, because LoadKeyFlags finds its columns by it.
    if (ix.ColumnIndex(F::fiColId) >= 0)
        field->ColumnId = IntColumn(row, ix.ColumnIndex(F::fiColId));
    if (!namesOnly)
        field->FillFromRow(row, namesOnly);
}
