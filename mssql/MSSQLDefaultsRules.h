#pragma once

// Bound defaults (CREATE DEFAULT) and rules (CREATE RULE): their catalog
// reading, their bindings to columns and user types, and their scripts. A
// changed default or rule is re-created with every binding removed first
// and restored afterwards.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLModuleBases.h"

#include <QString>

// What tells a default from a rule in texts and catalog columns.
struct TMSBoundKindTexts {
    bool IsRule;
    const char *DropFormat;    // schema, name
    const char *LevelType;     // level-1 type of the comment levels
    const char *BindFormat;    // object, binding
    const char *UnbindFormat;  // binding
};

// The common part of a default and a rule.
class TMSBoundObject : public TMSItemWithBinds
{
public:
    explicit TMSBoundObject(TCollection *collection, const TMSBoundKindTexts &texts)
        : TMSItemWithBinds(collection), m_texts(texts)
    {
    }

    // Change bits.
    enum : int { bcComment = 0, bcBody = 1 };

    // The expression after AS.
    QString GetBody() const { return m_body; }
    void SetBody(const QString &value);
    // The stored CREATE text, right-trimmed.
    QString FullText;

    void Assign(const TPersistent *source) override;
    using TMSItemWithBinds::Assign;
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override;
    QString GetCreateSQL() override;
    QString GetDropStatement(const QString &name) override;
    QString GetExtPropertyLevels(const QString &name) override;
    QString GetPropertyChangeSQL(const QString &name) override;
    // The base dependencies, then the bound columns and types as dependents.
    void GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references) override;

private:
    const TMSBoundKindTexts &m_texts;
    QString m_body;
};

// A default object.
class TMSDefault : public TMSBoundObject, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Default)

public:
    explicit TMSDefault(TCollection *collection = nullptr);
};

// A rule object.
class TMSRule : public TMSBoundObject, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Rule)

public:
    explicit TMSRule(TCollection *collection = nullptr);
};

// The queries of both collections: the objects, the bindings and the
// columns bound through their type only.
QString BoundObjectsSelectSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                              const QString &nameSpace);
QString BoundObjectBindingsSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                               const QString &nameSpace);
QString BoundObjectTypeColumnsSQL(const IMSDatabaseContext *database, bool isRule, const QString &name,
                                  const QString &nameSpace);

class TMSDefaults : public TMSCollectionOf<TMSItemsWithBindsCollection, TMSDefault>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    QString GetBoundObjectsSQL(const QString &name, const QString &nameSpace) override;
    QString GetBoundColumnsSQL(const QString &name, const QString &nameSpace) override;
};

class TMSRules : public TMSCollectionOf<TMSItemsWithBindsCollection, TMSRule>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override;
    QString GetBoundObjectsSQL(const QString &name, const QString &nameSpace) override;
    QString GetBoundColumnsSQL(const QString &name, const QString &nameSpace) override;
};
