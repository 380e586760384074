#pragma once

// User-defined functions: scalar, inline table-valued, multi-statement
// table-valued and CLR functions, with their parameters, their return type
// or return table (columns and PRIMARY KEY, UNIQUE and CHECK constraints),
// the options of their header and their scripts. A function whose text the
// server does not give (encrypted, or not readable by the login) is scripted
// only as commented notes and answers IsEncrypted.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLStatementNotes.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TMSUDF;

// One parameter of a function.
class TMSUDFArgument : public TMSArgument
{
public:
    explicit TMSUDFArgument(TMSArguments *owner = nullptr) : TMSArgument(owner) {}

    // The type text and the default.
    QString GetDeclaration() const;
    QString GetCreateCommentSQL() const;
    QString GetCommentSQL(const QString &functionName, bool forceAdd) const;
    void LoadComment(const QString &value);

    QString GetDeclarationText() override { return GetDeclaration(); }
    QString GetAddCommentSQL() override { return GetCreateCommentSQL(); }
    TMSUDF *Function() const;

private:
    QString Levels(const QString &functionName) const;
};

class TMSUDFArguments : public TMSArguments
{
public:
    explicit TMSUDFArguments(TMSBaseItem *owner = nullptr) : TMSArguments(owner) {}

    TMSUDFArgument *GetItem(int index) const
    {
        return static_cast<TMSUDFArgument *>(TMSArguments::GetItem(index));
    }
    TMSUDFArgument *Add() { return static_cast<TMSUDFArgument *>(AddArgument()); }
    QString GetParamsText() const;

protected:
    std::unique_ptr<TMSArgument> NewArgument() override { return std::make_unique<TMSUDFArgument>(this); }
};

class TMSUDFConstraints;

// One constraint of a function's return table.
class TMSUDFConstraint
{
public:
    enum : quint8 { uckOther = 0, uckPrimaryKey = 1, uckUnique = 2, uckCheck = 3 };

    explicit TMSUDFConstraint(TMSUDFConstraints *owner = nullptr) : m_owner(owner) {}

    QString Name;
    quint8 Kind = uckOther;
    qint32 Id = 0;
    QStringList Columns;

    QString GetDef() const { return m_def; }
    // Stores a different text, derives the kind from it and records the
    // definition bit on the function.
    void SetDef(const QString &value);
    // Sets the text as read, without a change bit.
    void LoadDef(const QString &value) { m_def = value; }
    void Assign(const TMSUDFConstraint &source);
    // The kind a constraint text stands for.
    static quint8 KindOfText(const QString &text);

private:
    TMSUDFConstraints *m_owner;
    QString m_def;
};

class TMSUDFConstraints
{
public:
    explicit TMSUDFConstraints(TMSUDF *owner = nullptr) : m_owner(owner) {}

    TMSUDF *GetOwner() const { return m_owner; }
    int Count() const { return int(m_items.size()); }
    TMSUDFConstraint *GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    TMSUDFConstraint *Add();
    void Clear() { m_items.clear(); }
    // The constraint of exactly that name, or -1.
    int IndexOfName(const QString &name) const;
    void Assign(const TMSUDFConstraints &source);
    bool HasCheck() const;

private:
    TMSUDF *m_owner;
    std::vector<std::unique_ptr<TMSUDFConstraint>> m_items;
};

class TMSUDF : public TMSItemWDef, public IMSClassIdentity, public IMSHasGrants, public IMSGrantsOwnerKind
{
    KV_MS_CLASS_ID(UDF)

public:
    explicit TMSUDF(TCollection *collection = nullptr);
    ~TMSUDF() override;

    enum : int { fcComment = 0, fcText = 1, fcParamComment = 2, fcDef = 3 };
    enum : quint8 { ufkScalar = 0, ufkInline = 1, ufkTable = 2 };

    // ---- published properties ----
    TMSUDFArguments *GetArguments() const { return m_arguments.get(); }
    void SetArguments(const TMSUDFArguments *list);
    TMSFields *GetRetFields() const { return m_retFields.get(); }
    void SetRetFields(const TMSFields *list);
    TMSUDFConstraints *GetRetConstraints() const { return m_retConstraints.get(); }
    void SetRetConstraints(const TMSUDFConstraints *list);
    void SetDef(const QString &value) override;

    // ---- further state ----
    bool GetEncrypted() const { return m_encrypted; }
    void SetEncrypted(bool value);
    bool GetSchemaBound() const { return m_schemaBound; }
    void SetSchemaBound(bool value);
    TMSFieldType GetReturnType() const { return m_returnType; }
    void SetReturnType(TMSFieldType value);
    QString GetReturnUserType() const { return m_returnUserType; }
    void SetReturnUserType(const QString &value);
    qint32 GetReturnSize() const { return m_returnSize; }
    void SetReturnSize(qint32 value);
    qint16 GetReturnPrecision() const { return m_returnPrecision; }
    void SetReturnPrecision(qint16 value);
    QString GetReturnVarName() const { return m_returnVarName; }
    void SetReturnVarName(const QString &value);

    quint8 FunctionKind = ufkScalar;
    QString BodyText;
    bool DefinitionUnavailable = false;
    bool HasMoreTextRows = false;
    bool IsCLR() const { return m_clr; }
    void SetCLR(bool clr) { m_clr = clr; }
    bool NullOnNullInput = false;
    QString AssemblyClass;
    QString AssemblyMethod;
    QString AssemblyName;
    TMSExecContext ExecuteAs = msecCaller;
    QString ExecuteAsUser;

    bool IsBodyUnknown() const;
    // A module whose text cannot be read has no create script.
    QString NotScriptableReason() const override
    {
        return !IsBodyUnknown() ? QString()
               : m_encrypted    ? MSStatementNote::EncryptedReason()
                                : MSStatementNote::UnreadableReason();
    }
    bool IsEncrypted() const override { return IsBodyUnknown(); }

    // ---- text ----
    void GetReturnTableText(QString &columns, QString &constraints) const;
    QString GetReturnTypeText() const;
    QString GetParamDefault(const QString &name);
    void ParseHeader();
    void NormalizeDefinitionName();
    void BuildClrDefinition();
    QString BuildClrCreateText() const;
    QString BuildCreateText() const;
    // Handlers of the catalog rows of parameters, return columns,
    // constraints and constraint columns.
    void AddFunctionRow(const kv::DbRow &row);
    void AddConstraintRow(const kv::DbRow &row);
    void AddConstraintColumnRow(const kv::DbRow &row);
    void AppendTextRow(const kv::DbRow &row);

    // ---- permissions ----
    TMSItemWithGrants *Grants() const { return m_grants.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_grants.get(); }
    int GetGrantsOwnerKind() const override { return FunctionKind; }

    // ---- overrides ----
    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void Assign(const TPersistent *source) override;
    using TMSItemWDef::Assign;
    void CreateSubCollections() override;
    QStringList DefinitionKeywords() const override { return {QStringLiteral("FUNCTION")}; }
    bool NameInDef() const override { return !IsBodyUnknown(); }

    // The kind a definition text declares: ufkScalar, ufkInline or
    // ufkTable, plus kClrKind for a CLR function; -1 when the text does not
    // say. ALTER FUNCTION cannot change a function's kind.
    static constexpr int kClrKind = 8;
    static int DefinitionKind(const QString &definition);
    // The kind of the function as it was read.
    int LoadedKind() const { return FunctionKind + (m_clr ? kClrKind : 0); }

private:
    // The create script; with `withComments` its comment statements too.
    QString CreateScript(bool withComments);
    QString AlterForm(const QString &text, const QString &name);
    QString ReturnText(bool quoteUserTypes) const;

    bool m_clr = false;
    bool m_encrypted = false;
    bool m_schemaBound = false;
    TMSFieldType m_returnType = msftInt;
    QString m_returnUserType;
    qint32 m_returnSize = 0;
    qint16 m_returnPrecision = 0;
    QString m_returnVarName;
    QString m_headerCache;
    std::unique_ptr<TMSUDFArguments> m_arguments;
    std::unique_ptr<TMSFields> m_retFields;
    std::unique_ptr<TMSUDFConstraints> m_retConstraints;
    std::unique_ptr<TMSItemWithGrants> m_grants;
};

class TMSUDFs : public TMSCollectionOf<TMSBaseObjCollection, TMSUDF>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSUDF *GetItem(int index) const { return GetItems(index); }

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;

    // The queries; an empty name selects every function.
    QString ParametersSQL(const QString &name, const QString &schema) const;
    QString TextRowsSQL(const QString &name, const QString &schema) const;
    QString ConstraintsSQL(const QString &name, const QString &schema) const;
    QString ConstraintColumnsSQL(const QString &name, const QString &schema) const;

    int LoadQueryCount = 0;

private:
    // Runs a query of the full load, handing each row to the function it
    // names.
    void MergeRows(const QString &sql, const char *nameColumn, const char *schemaColumn,
                   const std::function<void(TMSUDF *, const kv::DbRow &)> &handler);
};
