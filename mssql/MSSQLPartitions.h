#pragma once

// Partition functions and partition schemes (SQL Server 2005 and later).
// A function keeps its boundary values as T-SQL literals; the boundaries of
// a function in use change through SPLIT and MERGE, anything else through a
// drop and a re-creation. A scheme keeps its filegroups in destination
// order and a map of the filegroup to mark NEXT USED before a split.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLTypes.h"

#include <QDateTime>
#include <QStringList>

class TMSPartitionFunc : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionFunc)

public:
    explicit TMSPartitionFunc(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    // ---- published properties (change bit 1) ----
    bool GetIsRightRange() const { return m_isRightRange; }
    void SetIsRightRange(bool value);
    int GetParamSize() const { return m_paramSize; }
    void SetParamSize(int value);
    int GetParamPrecision() const { return m_paramPrecision; }
    void SetParamPrecision(int value);
    QString GetParamCollation() const { return m_paramCollation; }
    void SetParamCollation(const QString &value);
    TMSFieldType GetParamType() const { return m_paramType; }
    void SetParamType(TMSFieldType value);
    const QStringList &GetRanges() const { return m_ranges; }
    void SetRanges(const QStringList &list);

    QDateTime CreateDate;
    QDateTime ModifyDate;
    // The boundaries as read or last applied: the base of SPLIT and MERGE.
    QStringList AppliedRanges;

    // Whether a scheme uses the function (asks the server).
    bool IsUsed();
    // The literal of one boundary value of a row of the boundary query.
    QString BoundaryFromRow(const kv::DbRow &row) const;
    void AddBoundaryFromRow(const kv::DbRow &row) { m_ranges << BoundaryFromRow(row); }
    // Makes what was read the base of later changes.
    void AcceptDefinition();

    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &parameter) override;
    QString GetRenameSQL(const QString &oldName) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void ApplyChanges() override;
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

private:
    bool m_isRightRange = false;
    int m_paramSize = 0;
    int m_paramPrecision = 0;
    QString m_paramCollation;
    TMSFieldType m_paramType = msftInt;
    QStringList m_ranges;
    // The definition as read, to tell what a function in use cannot change.
    bool m_appliedIsRightRange = false;
    int m_appliedParamSize = 0;
    int m_appliedParamPrecision = 0;
    QString m_appliedParamCollation;
    TMSFieldType m_appliedParamType = msftInt;
};

class TMSPartitionScheme : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(PartitionScheme)

public:
    explicit TMSPartitionScheme(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    QString GetFuncName() const { return m_funcName; }
    void SetFuncName(const QString &value);
    const QStringList &GetFilegroups() const { return m_filegroups; }
    // The same filegroups in another order are no change.
    void SetFilegroups(const QStringList &list);
    // Takes the list as it stands, order included, and records the change
    // when it differs.
    void AssignFilegroups(const QStringList &list);

    bool IsDefault = false;
    // The filegroup to mark NEXT USED before splitting at a boundary value:
    // value -> filegroup.
    QMap<QString, QString> NextUsedFilegroups;

    bool IsUsed();
    // What lies on the scheme on the server, for a note: "table [s].[t]"
    // and "index [i] on [s].[t]" (names quoted for a line comment).
    QStringList UsersForNote();
    void AddFilegroup(const QString &name) { m_filegroups << name; }

    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &parameter) override;
    QString GetRenameSQL(const QString &oldName) override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

private:
    QString m_funcName;
    QStringList m_filegroups;
};

class TMSPartitionFuncs : public TMSCollectionOf<TMSNonSchemaCollection, TMSPartitionFunc>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    // The boundary query of one function, or of all with an empty name.
    static QString RangeValuesSQL(const QString &name);
};

class TMSPartitionSchemes : public TMSCollectionOf<TMSNonSchemaCollection, TMSPartitionScheme>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void LoadItems() override;
    // The destination query of one scheme, or of all with an empty name.
    static QString DestinationsSQL(const QString &name);
};
