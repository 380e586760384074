#pragma once

// The foreign keys of a table: their catalog reading (the column pairs from
// sys.foreign_key_columns from 2005 on, the sixteen key pairs of
// sysreferences before), and their scripts.

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLIndexTexts.h"

#include <QList>
#include <QStringList>

class TMSTable;

class TMSForeignKey : public TMSBaseSubItem
{
public:
    explicit TMSForeignKey(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}

    // Change bits of a foreign key.
    enum : int { fcComment = 0, fcDefinition = 1, fcState = 2, fcTrust = 3 };

    // ---- published properties ----
    TMSFKAction GetDeleteAction() const { return m_deleteAction; }
    void SetDeleteAction(TMSFKAction value);
    bool GetDisabled() const { return m_disabled; }
    void SetDisabled(bool value);
    QString GetForeignTable() const { return m_foreignTable; }
    void SetForeignTable(const QString &value);
    QString GetForeignTableOwner() const { return m_foreignTableOwner; }
    void SetForeignTableOwner(const QString &value);
    const QStringList &GetForeignTableFields() const { return m_foreignTableFields; }
    // Copies the list unless it equals the own one (names compared without
    // case).
    void SetForeignTableFields(const QStringList &value);
    bool GetNotForRepl() const { return m_notForRepl; }
    void SetNotForRepl(bool value);
    const QStringList &GetTableFields() const { return m_tableFields; }
    void SetTableFields(const QStringList &value);
    TMSFKAction GetUpdateAction() const { return m_updateAction; }
    void SetUpdateAction(TMSFKAction value);
    bool GetWithCheck() const { return m_withCheck; }
    // Turning trust off is recorded only in a database that serves the
    // comparison engine.
    void SetWithCheck(bool value);
    void LoadDisabled(bool value) { m_disabled = value; }

    // Before 2005, the catalog column id of each entry of the lists.
    QList<int> TableFieldIds;
    QList<int> ForeignTableFieldIds;

    // ---- scripts ----
    QString BuildCreateSQL(bool untrustDisabled, bool forRecreate);
    QString GetConstraintClause() const;
    QString GetColumnsText(bool quoted, const QString &separator) const;
    QString GetReferencedColumnsText(bool quoted, const QString &separator) const;
    bool HasGeneratedName() const;

    // ---- loading ----
    // The first result column to the key's columns, the second to the
    // referenced ones.
    void ReadColumnRow(const kv::DbRow &row);
    // Before 2005: the referenced column ids become names once the
    // referenced table is read.
    void ResolveReferencedColumnNames();
    // The referenced table in the model, or null.
    TMSTable *FindReferencedTable() const;

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseSubItem::Assign;
    QString GetCreateSQL() override { return BuildCreateSQL(false, false); }
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetStateSQL() override;

private:
    TMSFKAction m_deleteAction = msfkaNo;
    bool m_disabled = false;
    QString m_foreignTable;
    QString m_foreignTableOwner;
    QStringList m_foreignTableFields;
    bool m_notForRepl = false;
    QStringList m_tableFields;
    TMSFKAction m_updateAction = msfkaNo;
    bool m_withCheck = true;
};

class TMSForeignKeys : public TMSCollectionOf<TMSBaseSubObjCollection, TMSForeignKey>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSForeignKey *GetItem(int index) const { return GetItems(index); }
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    void LoadItems() override;
    bool IsAllParentsMode() const;
};

// The column pairs of one key, of the collection's keys (empty name) or,
// during the table collection's full load, of every key (2005 on; empty
// before).
QString ForeignKeyColumnsSQL(TMSForeignKeys *collection, const QString &name);
