#pragma once

// CLR aggregates (2005 and later): schema-scoped objects implemented by a
// class of an assembly, with input parameters and a return type. There is
// no ALTER AGGREGATE: a changed definition is dropped and created again.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLTypes.h"

#include <QString>
#include <memory>

class TMSAggregate;

class TMSAggArgument : public TMSArgument
{
public:
    using TMSArgument::TMSArgument;

    // The parameter's comment levels under the aggregate's name.
    QString GetLevels(const QString &aggregateName) const;
    // The add statement of a non-empty comment; empty otherwise.
    QString GetCreateCommentSQL(const QString &aggregateName) const;
    // The statement of a changed comment: add (when there was none, or with
    // force), update or drop; empty when it did not change.
    QString GetCommentSQL(const QString &aggregateName, bool force) const;
    // Setting the flag records the definition bit on the aggregate.
    void SetModified(bool value) override;

private:
    TMSAggregate *Aggregate() const;
};

class TMSAggArguments : public TMSArguments
{
public:
    using TMSArguments::TMSArguments;

    TMSAggArgument *GetArgument(int index) const { return static_cast<TMSAggArgument *>(GetItem(index)); }
    // Setting the flag also records the definition bit on the aggregate.
    void SetModified(bool value) override;
    // Two blanks, name, blank and type per parameter, one a line.
    QString GetParamsText(bool quote) const;

protected:
    std::unique_ptr<TMSArgument> NewArgument() override { return std::make_unique<TMSAggArgument>(this); }
};

class TMSAggregate : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Aggregate)

public:
    explicit TMSAggregate(TCollection *collection = nullptr);
    // CREATE AGGREGATE needs at least one parameter.
    QString NotScriptableReason() const override;

    enum : int { agComment = 0, agDefinition = 1, agArgumentComment = 2 };

    int GetReturnSize() const { return m_returnSize; }
    void SetReturnSize(int value);
    QString GetReturnUserType() const { return m_returnUserType; }
    // Records a change only for a user-defined return type.
    void SetReturnUserType(const QString &value);
    QString GetAssemblyName() const { return m_assemblyName; }
    void SetAssemblyName(const QString &value);
    QString GetAssemblyClass() const { return m_assemblyClass; }
    void SetAssemblyClass(const QString &value);
    TMSFieldType GetReturnType() const { return m_returnType; }
    void SetReturnType(TMSFieldType value);
    quint16 GetReturnPrecision() const { return m_returnPrecision; }
    void SetReturnPrecision(quint16 value);
    TMSAggArguments *Arguments() const { return m_arguments.get(); }

    QString GetReturnTypeText() const;
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }
    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }

    // One row of the parameter query.
    void LoadArgumentRow(const kv::DbRow &row);

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    bool IsModified() const override;
    void ResetModifications(bool keep) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;

private:
    int m_returnSize = 0;
    QString m_returnUserType;
    QString m_assemblyName;
    QString m_assemblyClass;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
    TMSFieldType m_returnType = msftInt;
    quint16 m_returnPrecision = 0;
    std::unique_ptr<TMSAggArguments> m_arguments;
};

class TMSAggregates : public TMSCollectionOf<TMSBaseObjCollection, TMSAggregate>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // The input parameters of one aggregate, or of all (empty name) with
    // the aggregate's name and schema in each row.
    QString GetArgumentsSQL(const QString &name, const QString &schema) const;
    void LoadItems() override;

    static QString BuildCreateSQL(const QString &name, const QString &schema, int returnSize, int returnScale,
                                  TMSFieldType returnType, const QString &assemblyClass,
                                  const QString &assemblyName, const QString &returnUserType,
                                  const QString &argumentsText, const IMSDatabaseContext *database);
};
