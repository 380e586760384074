#pragma once

// Synonyms (2005 and later): schema-scoped names for another object. A
// synonym has no ALTER: a changed target is dropped and created again.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLGrants.h"

#include <QString>
#include <memory>

class TMSSynonym : public TMSBaseItem, public IMSClassIdentity, public IMSHasGrants
{
    KV_MS_CLASS_ID(Synonym)

public:
    explicit TMSSynonym(TCollection *collection = nullptr);
    ~TMSSynonym() override;

    // Change bits.
    enum : int { scComment = 0, scObjectName = 1 };

    // The target as the catalog stores it (up to four bracketed parts);
    // scripts use it unchanged.
    QString GetObjectName() const { return m_objectName; }
    void SetObjectName(const QString &value);
    // The CREATE SYNONYM statement under that name.
    QString GetCreateText(const QString &name) const;

    TMSItemWithGrants *Permissions() const { return m_permissions.get(); }
    IMSItemWithGrants *GetItemWithGrants() const override { return m_permissions.get(); }

    void Assign(const TPersistent *source) override;
    using TMSBaseItem::Assign;
    QString GetCreateSQL() override;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;

private:
    QString m_objectName;
    std::unique_ptr<TMSItemWithGrants> m_permissions;
};

class TMSSynonyms : public TMSCollectionOf<TMSBaseObjCollection, TMSSynonym>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    static QString BuildCreateSQL(const QString &name, const QString &schema, const QString &objectName);
    // Empty before 2005.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
};
