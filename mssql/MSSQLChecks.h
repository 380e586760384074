#pragma once

// The CHECK constraints of a table or a table type: their catalog reading in
// the one, collection and all-tables forms, and their scripts (add, drop,
// enable, disable, re-validate, comment).

#include "mssql/MSSQLBase.h"

class TMSCheck : public TMSBaseSubItem
{
public:
    explicit TMSCheck(TCollection *collection = nullptr) : TMSBaseSubItem(collection) {}

    // Change bits of a check.
    enum : int { ccComment = 0, ccDefinition = 1, ccState = 2, ccTrust = 3 };

    // ---- published properties ----
    QString GetCondition() const { return m_condition; }
    void SetCondition(const QString &value);
    bool GetDisabled() const { return m_disabled; }
    void SetDisabled(bool value);
    bool GetNotForRepl() const { return m_notForRepl; }
    void SetNotForRepl(bool value);
    bool GetWithCheck() const { return m_withCheck; }
    // Turning trust off is recorded only in a database that serves the
    // comparison engine.
    void SetWithCheck(bool value);
    // Sets the enabled state as read, without a change bit.
    void LoadDisabled(bool value) { m_disabled = value; }

    // ---- scripts ----
    QString BuildCreateSQL(bool forRecreate);
    QString GetConstraintClause() const;
    QString GetTypeCheckClause() const;
    QString GetTypeCheckCommentSQL() const { return QString(); }
    bool HasGeneratedName() const;

    // ---- overrides ----
    void Assign(const TPersistent *source) override;
    using TMSBaseSubItem::Assign;
    QString GetCreateSQL() override { return BuildCreateSQL(false); }
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetDropStatement(const QString &name) override;
    bool SupportsDependencies() const override { return false; }
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    QString GetStateSQL() override;

private:
    // Whether CREATE writes the name.
    bool WritesName(bool forRecreate) const;

    QString m_condition;
    bool m_disabled = false;
    bool m_notForRepl = false;
    bool m_withCheck = true;
};

class TMSChecks : public TMSCollectionOf<TMSBaseSubObjCollection, TMSCheck>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    TMSCheck *GetItem(int index) const { return GetItems(index); }
    // Assigns the check into the item at that position.
    void SetItems(int index, const TMSCheck *value);

    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    void FillRow(const kv::DbRow &row, bool namesOnly) override;
    // Whether the query selects every parent's checks at once.
    bool IsAllParentsMode() const;
};
