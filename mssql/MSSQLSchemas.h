#pragma once

// The schemas of a database (2005 and later): owner, comment, whether they
// hold objects, and their permissions. Before 2005 the collection has no
// query and stays empty.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <QString>
#include <memory>

class TMSSchema : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Schema)

public:
    explicit TMSSchema(TCollection *collection = nullptr);
    ~TMSSchema() override;

    // The name is "dbo" (exact comparison).
    bool IsDbo() const { return GetName() == QLatin1String("dbo"); }
    bool HasObjects = false;
    // The built-in schemas other than dbo (exact comparison).
    static bool IsSystemName(const QString &name);
    // Sets the system flag from the name.
    void UpdateSystemFlag();

    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetCreateSQL() override;
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;
    // The comment only: the owner is written by CREATE alone.
    QString GetPropertyChangeSQL(const QString &name) override;
    // The server cannot rename a schema: nothing is written and the schema
    // takes back its old name.
    QString GetRenameSQL(const QString &oldName) override;

private:
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMSSchemas : public TMSCollectionOf<TMSNonSchemaCollection, TMSSchema>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSSchema *FindObject(const QString &name) { return TMSCollectionOf::FindObject(name, QString()); }

    // The schemas of the database, or one of them; empty before 2005. The
    // database reads the schema names through the same query.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    // A full load counts an empty dbo schema as empty.
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
};
