#pragma once

// User-defined data types: alias types (a system type under a name of its
// own, with its size, nullability and an optional bound default and rule),
// CLR types (a class of a database assembly, 2005 and later) and table
// types (a table definition with its columns, PRIMARY KEY and UNIQUE
// constraints and checks, 2008 and later).
//
// SQL Server cannot alter a type in place: a changed definition, and any
// change inside a table type, drops the type and creates it again. Bound
// defaults and rules are bound and unbound on their own.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <functional>
#include <memory>

class TMSChecks;
class TMSFields;
class TMSIndices;

enum TMSTypeKind : quint8 {
    mstkAlias = 0,
    mstkCLR = 1,
    mstkTable = 2,
};

class TMSDomain : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Domain)

public:
    explicit TMSDomain(TCollection *collection = nullptr);
    ~TMSDomain() override;

    // Change bits.
    enum : int { dcComment = 0, dcDefinition = 1, dcDefault = 2, dcRule = 3 };

    // ---- properties; the setters record their change bit ----
    TMSFieldType BaseType() const { return m_baseType; }
    void SetBaseType(TMSFieldType type);
    // The length of character and binary types (-1 for max), the precision
    // of exact numerics, the fractional-seconds scale of datetime2,
    // datetimeoffset and time.
    int Size() const { return m_size; }
    void SetSize(int size);
    // The scale of exact numerics; 0 for datetime2, datetimeoffset and time.
    // A change between 0 and a negative value is none.
    int Precision() const { return m_precision; }
    void SetPrecision(int precision);
    bool IsNotNull() const { return m_isNotNull; }
    void SetIsNotNull(bool value);
    // The bound rule and default as owner.name (schema.name from 2005 on);
    // empty when none.
    const QString &RuleObject() const { return m_ruleObject; }
    void SetRuleObject(const QString &value);
    const QString &DefObject() const { return m_defObject; }
    void SetDefObject(const QString &value);
    // The assembly and class of a CLR type.
    const QString &AssemblyName() const { return m_assemblyName; }
    void SetAssemblyName(const QString &name);
    const QString &AssemblyClass() const { return m_assemblyClass; }
    void SetAssemblyClass(const QString &name);
    // Read and copied, not scripted: no change is recorded.
    const QString &Collation() const { return m_collation; }
    void SetCollation(const QString &collation) { m_collation = collation; }
    TMSTypeKind TypeKind() const { return m_typeKind; }
    void SetTypeKind(TMSTypeKind kind) { m_typeKind = kind; }

    // Bind the rule or default for future columns only. False after every
    // read; the compare item sets them when it copies a type.
    bool RuleFutureOnly = false;
    bool DefFutureOnly = false;
    // The length in bytes as the catalog gives it (-1 for max).
    int MaxLength = 0;

    // The parts of a table type; empty for the other kinds.
    TMSFields *GetFields() const { return m_fields.get(); }
    TMSChecks *GetChecks() const { return m_checks.get(); }
    TMSIndices *GetConstraints() const { return m_constraints.get(); }
    // A table type's columns, constraints and checks as CREATE TYPE ... AS
    // TABLE lists them; empty for the other kinds.
    QString TableDefinitionText();
    // Takes the kind and the table parts (columns, constraints, checks) of
    // `source` and records a definition change: a table type cannot be
    // altered, so its script drops and creates it again.
    void SetTableDefinition(const TMSDomain &source);

    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    // Whether the user type of that qualified name has a bound default. The
    // type is read again when stale; a type the server no longer has
    // answers from what was read before. False when there is no such type.
    static bool HasDefaultObject(TMSDatabase *database, const QString &qualifiedName);

    // ---- scripts ----
    // The change scripts of the columns, then of the constraints, then of
    // the checks, separated by an empty line.
    QString GetSubItemsAlterSQL();
    // The name that sp_bindefault and sp_bindrule take for the type:
    // schema.name from 2005 on, the name alone before.
    QString BindingName(const QString &name) const;

    static QString AliasTypeCreateSQL(const QString &name, const QString &nameSpace, bool isNotNull,
                                      int precision, int size, TMSFieldType baseType,
                                      const QString &ruleObject, const QString &defObject,
                                      const IMSDatabaseContext *database);
    static QString ClrTypeCreateSQL(const QString &name, const QString &nameSpace,
                                    const QString &assemblyClass, const QString &assemblyName);
    static QString TableTypeCreateSQL(const QString &name, const QString &nameSpace, TMSChecks *checks,
                                      TMSIndices *constraints, TMSFields *fields);
    static QString TableTypeElementsText(TMSFields *fields, TMSIndices *constraints, TMSChecks *checks);

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    bool IsModified() const override;
    QString GetAlterSQL() override;
    void ResetModifications(bool keep) override;
    void CreateSubCollections() override;
    TMetaCollection *GetSubCollection(const TCollectionItemClass &itemClass) const override;
    using TMSBaseItem::GetSubCollection;
    bool IsSystemObject() const override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetSchemaTransferSQL() override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetRenameSQL(const QString &oldName) override;

private:
    int ServerVersion() const;

    TMSFieldType m_baseType = msftUserDefined;
    int m_size = 0;
    int m_precision = 0;
    bool m_isNotNull = false;
    QString m_ruleObject;
    QString m_defObject;
    QString m_assemblyName;
    QString m_assemblyClass;
    QString m_collation;
    TMSTypeKind m_typeKind = mstkAlias;
    std::unique_ptr<TMSChecks> m_checks;
    std::unique_ptr<TMSFields> m_fields;
    std::unique_ptr<TMSIndices> m_constraints;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

// The user types, in the order of the catalog query (name, then schema).
class TMSDomains : public TMSCollectionOf<TMSBaseObjCollection, TMSDomain>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSDomain *GetItem(int index) const { return GetItems(index); }
    // The type of a schema-qualified name, or null (see the collection-wide
    // FindItemByQualifiedName for how the name is split and retried).
    TMSDomain *FindItemByQualifiedName(const QString &qualifiedName);

    // Queries of the last LoadItems.
    int LoadQueryCount = 0;

    // The full query of every type (empty name) or of one; the names-only
    // query while the names alone load.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // The types, then on 2008 and later the columns, checks, constraints
    // and constraint columns of every table type with one query each.
    void LoadItems() override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;

protected:
    // User types have no namespace before 2005.
    QString RowNameSpace(const QString &owner) const override;

private:
    void MergePartRows(const QString &sql,
                       const std::function<void(TMSDomain *, const kv::DbRow &)> &handler);
};
