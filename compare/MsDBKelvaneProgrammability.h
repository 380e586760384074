#pragma once

// The compare items of the code and type objects of a database: views,
// procedures (numbered groups pair by name, schema and number), functions,
// user types, defaults, rules, synonyms, XML schema collections, CLR aggregates,
// sequences, assemblies and database DDL triggers, with the text and
// parameter comparisons they use.

#include "compare/MsDBKelvaneBase.h"

#include <QString>

class TMSDependencyInfoList;
class TMSFields;
class TMSSPArguments;
class TMSUDF;
class TMSUDFArguments;
class TMSUDFConstraints;

// ---- definition texts ------------------------------------------------------------

// A view text from its first AS keyword on, comments left out and every run
// of blanks and line breaks (and a comment between tokens) as one blank;
// letter case is kept. Empty when the text has no AS keyword.
QString NormalizeViewText(const QString &text);

// A function's body from its first RETURN keyword (inline functions) or
// BEGIN keyword (scalar and multi-statement table functions) on: every
// token but blanks, joined by single blanks, letter case kept. Empty for a
// function of another kind or without that keyword.
QString NormalizeFunctionBody(const TMSUDF *function);
// The two normalized bodies compared with the user locale's case-sensitive
// comparison.
bool FunctionBodiesEqual(const TMSUDF *first, const TMSUDF *second);

// The definition of a module copied to another schema: the schema part of
// every qualified name that reads oldSchema (in any letter case, bracketed,
// quoted or bare) becomes newSchema; other identifiers, string literals and
// comments stay as written. The object name after CREATE or ALTER and the
// kind keyword is then set to name under newSchema, a one-part name gaining
// its schema.
QString MoveModuleToSchema(const QString &definition, const QString &oldSchema, const QString &newSchema,
                           const QString &name, const QStringList &keywords);

// ---- parameters and returns ---------------------------------------------------------

// The parameters whose IsOutput equals outputs compared position by position:
// type text, default, comment, size, VARYING and scale; names do not count.
bool ProcedureArgumentsEqual(const TMSSPArguments *list1, const TMSSPArguments *list2, bool outputs);
// Same count and, position by position, type text, default and comment.
bool FunctionArgumentsEqual(const TMSUDFArguments *list1, const TMSUDFArguments *list2);
// Same count and, position by position, the same data type text; column
// names do not count.
bool FieldTypesEqual(const TMSFields *fields1, const TMSFields *fields2);
// A name the server made up for a constraint: "__" as its third and fourth
// characters and eight hexadecimal digits at its end. A name too short to
// hold both is not one.
bool IsGeneratedConstraintName(const QString &name);
// Same count and, position by position, equal or both generated names and
// the same definition text.
bool ReturnConstraintsEqual(const TMSUDFConstraints *list1, const TMSUDFConstraints *list2);
// The return definitions of two functions of the same kind: the scalar
// return type, or the return table's column types (and for multi-statement
// functions the variable name and the constraints).
bool ReturnsEqual(const TMSUDF *first, const TMSUDF *second);

// ---- items ---------------------------------------------------------------------------

// Definition copies of views, procedures and functions name the direction's
// target schema in schema-to-schema mode.
class TMsModuleItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void ChangeSchemaReferences(TMetaObject *item, const QString &oldSchema,
                                const QString &newSchema) override;

protected:
    // The copy of a definition from object1 onto object2 of the pair; in
    // schema-to-schema mode moved to object2's schema and name.
    QString CopiedDefinition(TMetaObject *object1, TMetaObject *object2, const QString &definition) const;
};

// An ALTER VIEW drops the view's indexes and its script creates them
// again: not those that the comparison drops in the same direction.
class TMsViewItem : public TMsModuleItem
{
public:
    using TMsModuleItem::TMsModuleItem;
    void AddChangeScript(TMetaObject *object, int direction) override;
    bool HasChildCollections() const override { return true; }
    void CreateChildren() override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsProcedureItem : public TMsModuleItem
{
public:
    using TMsModuleItem::TMsModuleItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// Members of numbered groups pair by name, schema and group number.
class TMSProceduresCollection : public TMsCompareItemsCollection
{
public:
    using TMsCompareItemsCollection::TMsCompareItemsCollection;
    std::unique_ptr<TkvlCompareItemsCollection> NewInstance(const TCollectionItemClass &itemClass,
                                                            TkvlCompareItem *owner) const override;
    TMetaObject *FindPartner(TMetaObject *object, TMetaCollection *otherCollection,
                             const QString &schema) override;
    // A partner of another group number is no partner: the lookup by plain
    // name finds any member of a group whose member 1 is missing.
    TkvlCompareItem *AddPair(TMetaObject *source, TMetaObject *target) override;
};

// A function's ALTER is written from its definition text: when only the
// parameters, the return definition or the header options differ, the
// direction's source definition stands in for the target's while the
// script is made.
class TMsUDFItem : public TMsModuleItem
{
public:
    using TMsModuleItem::TMsModuleItem;
    void AddChangeScript(TMetaObject *object, int direction) override;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// User-defined data types: alias types, CLR types and table types. A table
// type's columns, constraints and checks compare as one definition (id
// 769), which the other kinds do not have.
class TMsUDTItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
    // A type is dropped (alone, or to be created again) with a note in front
    // when columns, parameters or sequences of the target still use it.
    void AddChangeScript(TMetaObject *object, int direction) override;
    void AddDropScript(TMetaObject *object, int direction, bool recreate) override;
};

// The commented note put before a DROP TYPE of a type that the listed
// objects (the dependents the type's dependency query read) still use, one
// line per user; empty for an empty list. Line breaks and other control
// characters of a name are written as '?', so a name cannot end the comment.
QString TypeInUseNote(const TMSDependencyInfoList &dependents);

class TMsDefaultItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsRuleItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsSynonymItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsXMLSchemaCollsItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

// The single parameter of an aggregate is compared and copied under the
// parameter ids (type 123, name 133, precision 134, size 135, user type 408).
class TMSAggregateItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMsSequenceItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMSAssemblyItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};

class TMSDDLTriggerItem : public TMsCompareItem
{
public:
    using TMsCompareItem::TMsCompareItem;
    void CompareProperty(int mode, TMetaObject *object1, TMetaObject *object2, quint16 propertyId,
                         QString &text) override;
};
