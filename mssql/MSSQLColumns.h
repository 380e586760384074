#pragma once

// Columns of tables, views, table types and table-valued function results:
// their properties with per-property change bits, their catalog load (one
// owner, or all owners of a kind at once for the table collection's full
// load) and their scripts.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <optional>

// Ordinals of the column query's result columns, looked up once per result
// set; -1 for a column the result does not have.
class TMSFieldsQueryFieldIndexes
{
public:
    enum : int {
        fiName, fiColId, fiFormula, fiFrOrder, fiIsPersisted, fiCmt, fiCollation, fiLength, fiOffset,
        fiPrec, fiScale, fiTypeName, fiTypeSchema, fiSysTpName, fiDefName, fiParentObj, fiDefDef,
        fiDefOwner, fiRuleName, fiRuleOwner, fiIsRowGuidCol, fiIsAnsiPadded, fiIsComputed, fiIsNullable,
        fiIsIdentity, fiXmlColName, fiXmlColSch, fiIsXmlDocument, fiStatus, fiRowGuid, fiISeed, fiIIncr,
        fiNForRep, fiIsSparse, fiIsFileStream, fiIsColumnSet, fiCount
    };
    TMSFieldsQueryFieldIndexes() { Ordinals.fill(-1); }

    // Looks the columns up unless that was done for the current result.
    void Fill(const kv::DbResultSet &set);
    int ColumnIndex(int field) const { return Ordinals[size_t(field)]; }

    bool Filled = false;
    std::array<int, fiCount> Ordinals{};
};

// The smallest 32-bit value: an identity increment that was not given.
constexpr qint32 kMSIdentityIncNotGiven = qint32(-2147483647 - 1);

class TMSField : public TMSBaseSubItem
{
public:
    explicit TMSField(TCollection *collection = nullptr);

    // Own change bits.
    enum : int {
        fcType = 0, fcRowGuid = 1, fcInPrimaryKey = 2, fcInUnique = 3, fcComment = 4, fcDefault = 5,
        fcDefaultObject = 6, fcFormula = 7, fcIdentity = 8, fcRule = 9, fcPersisted = 10, fcSparse = 11,
        fcCollation = 12, fcColumnSet = 13
    };

    // ---- published properties ----
    TMSFieldType GetFieldType() const { return m_fieldType; }
    void SetFieldType(TMSFieldType value);
    const QString &GetUserType() const { return m_userType; }
    void SetUserType(const QString &value);
    int GetSize() const { return m_size; }
    void SetSize(int value);
    quint16 GetPrecision() const { return m_precision; }
    void SetPrecision(quint16 value);
    const QString &GetCollation() const { return m_collation; }
    void SetCollation(const QString &value);
    bool GetIsNotNull() const { return m_isNotNull; }
    void SetIsNotNull(bool value);
    bool GetIsRowGuidCol() const { return m_isRowGuidCol; }
    void SetIsRowGuidCol(bool value);
    const QString &GetDefaultValue() const { return m_defaultValue; }
    void SetDefaultValue(const QString &value);
    const QString &GetDefaultConstrName() const { return m_defaultConstrName; }
    void SetDefaultConstrName(const QString &value);
    const QString &GetDefaultObject() const { return m_defaultObject; }
    void SetDefaultObject(const QString &value);
    const QString &GetFormula() const { return m_formula; }
    void SetFormula(const QString &value);
    bool GetIsIdentity() const { return m_isIdentity; }
    void SetIsIdentity(bool value);
    qint64 GetIdentitySeed() const { return m_identitySeed; }
    void SetIdentitySeed(qint64 value);
    // 64-bit values: bigint identities take seeds and increments beyond the
    // 32-bit range. Whether seed and increment were given at all is kept
    // apart from every value; setting kMSIdentityIncNotGiven (the smallest
    // 32-bit value) also means not given.
    qint64 GetIdentityInc() const { return m_identityIncGiven ? m_identityInc : kMSIdentityIncNotGiven; }
    bool IsIdentityIncGiven() const { return m_identityIncGiven; }
    void SetIdentityInc(qint64 value);
    void ClearIdentityInc();
    bool GetNotForRepl() const { return m_notForRepl; }
    void SetNotForRepl(bool value);
    const QString &GetRuleObject() const { return m_ruleObject; }
    void SetRuleObject(const QString &value);
    bool GetPersisted() const { return m_persisted; }
    void SetPersisted(bool value);
    bool GetIsSparse() const { return m_isSparse; }
    void SetIsSparse(bool value);
    // The xml column that holds the table's sparse columns
    // (COLUMN_SET FOR ALL_SPARSE_COLUMNS); no copy of rows names it.
    bool GetIsColumnSet() const { return m_isColumnSet; }
    void SetIsColumnSet(bool value);
    bool GetIsXMLDocument() const { return m_isXMLDocument; }
    void SetIsXMLDocument(bool value);
    const QString &GetXMLSchemaColl() const { return m_xmlSchemaColl; }
    void SetXMLSchemaColl(const QString &value);
    bool GetIsFileStream() const { return m_isFileStream; }
    void SetIsFileStream(bool value) { m_isFileStream = value; }
    void SetComment(const QString &value) override;

    // ---- further state ----
    int ColumnId = 0;
    QString SystemTypeName;
    int MaxLength = 0;
    bool IsComputed = false;
    bool IsAnsiPadded = false;
    bool IsNewField = true;
    QString LoadedDefaultName;
    bool HadBoundDefault = false;
    bool HadBoundRule = false;
    // Indexes that the column's change script leaves alone although they are
    // over the column (a comparison drops them by themselves).
    QStringList SkippedIndexes;

    bool InPrimaryKey() const { return m_inPrimaryKey; }
    bool InUnique() const { return m_inUnique; }
    void SetInPrimaryKey(bool value);
    void SetInUnique(bool value);
    // Sets the key flags as read from the catalog: no change bits.
    void LoadKeyFlags(bool inPrimaryKey, bool inUnique)
    {
        m_inPrimaryKey = inPrimaryKey;
        m_inUnique = inUnique;
    }

    quint16 GetColumnChanges() const { return m_columnChanges; }
    // Puts back saved own change bits, recording nothing.
    void SetColumnChanges(quint16 value) { m_columnChanges = value; }
    bool IsColumnChanged(int bit) const { return bit >= 0 && bit < 16 && (m_columnChanges & (1u << bit)); }
    void SetColumnChanged(int bit);
    bool IsTypeChanged() const { return IsColumnChanged(fcType); }
    // The system type the column had before its pending type change.
    TMSFieldType TypeBeforeChange() const { return m_typeBeforeChange.value_or(m_fieldType); }
    // Whether the pending type change replaces the column (DROP COLUMN and
    // ADD, losing its values), since the server cannot convert its values.
    bool ReplacesColumn() const;
    // The note of a replaced column: it names the column and both types.
    QString ReplacedColumnNote() const;
    // A replaced column that is NOT NULL without a default: neither ADD nor
    // a rebuild's copy back can give the rows a value for it.
    bool ReplacedColumnNeedsHand() const;
    // The note that stands for a column set no ALTER can make: the flag of
    // an existing column changed, or a column set added to a table that
    // already has sparse columns. Empty where the change can be written.
    QString ColumnSetNote(bool adding) const;
    bool IsIdentityChanged() const { return IsColumnChanged(fcIdentity); }

    // Adds one syscomments chunk (1-based number) of a formula.
    void AddFormulaChunk(int number, const QString &chunk);

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseSubItem::Assign;
    void ApplyChanges() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    bool SupportsDependencies() const override { return false; }
    // A column deleted as dropped and never read is read first, so that the
    // recorded drop names its defaults and rules.
    void BeforeDestroy() override;

    // ---- scripts ----
    bool HasGeneratedDefaultName() const;
    QString GetDataTypeText(bool isUserType) const;
    QString GetColumnDefinition(bool includeInlineKey);
    QString GetTypeColumnDefinition();
    QString GetTypeColumnCommentSQL();
    QString GetCreateSQL() override;
    QString GetAlterSQL() override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetStateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;
    QString GetExtPropertyLevels(const QString &name) override;
    // The ALTER COLUMN statement under `name`.
    QString GetAlterColumnSQL(const QString &name);

private:
    QString BuildDefinition(bool includeInlineKey, bool tableDefinition, bool notNull);
    // Whether the column's user type has a bound default.
    bool UserTypeHasDefault() const;
    QString OwnerSchema() const;
    QString OwnerName() const;
    QString AlterTable(const QString &body) const;
    // S.T.C for N'...' texts (each quoted, quotes doubled).
    QString ColumnPath(const QString &name) const;
    void GetIndexScripts(const QString &name, bool primaryOnly, bool uniqueOnly, QString &createText,
                         QString &dropText);

    TMSFieldType m_fieldType = msftInt;
    QString m_userType;
    int m_size = 0;
    quint16 m_precision = 0;
    QString m_collation;
    bool m_isNotNull = false;
    bool m_isRowGuidCol = false;
    QString m_defaultValue;
    QString m_defaultConstrName;
    QString m_defaultObject;
    QString m_formula;
    bool m_isIdentity = false;
    qint64 m_identitySeed = 0;
    qint64 m_identityInc = 0;
    bool m_identityIncGiven = false;
    bool m_notForRepl = false;
    QString m_ruleObject;
    bool m_persisted = false;
    bool m_isSparse = false;
    bool m_isColumnSet = false;
    std::optional<TMSFieldType> m_typeBeforeChange;
    bool m_isXMLDocument = false;
    QString m_xmlSchemaColl;
    bool m_isFileStream = false;
    bool m_inPrimaryKey = false;
    bool m_inUnique = false;
    quint16 m_columnChanges = 0;
};

class TMSFields : public TMSCollectionOf<TMSBaseSubObjCollection, TMSField>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSField *AddField() { return AddItem(); }
    TMSField *FindField(const QString &name);
    TMSField *GetItem(int index) const { return GetItems(index); }
    bool HasFileStreamColumn();
    QString GetRowGuidColumnName();

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    // The one-column key query of the owner; all columns for a negative id.
    QString KeyColumnsSQL(int columnId);
    // Reads the key query's rows into the flags of the columns.
    void LoadKeyFlags(int columnId);
    // Whether the column query selects the columns of every owner of the
    // owner's kind (the owner's collection runs its full load).
    bool IsAllOwnersMode() const;

    TMSFieldsQueryFieldIndexes &FieldIndexes() const;

private:
    mutable std::unique_ptr<TMSFieldsQueryFieldIndexes> m_ownIndexes;
};

// Removes the parentheses that enclose a whole catalog expression.
QString StripOuterParentheses(const QString &text);
