#pragma once

// Programmability objects of a SQL Server database: views, procedures,
// functions, user types, defaults, rules, assemblies, XML schema
// collections, synonyms, DDL triggers, aggregates and sequences. For now the
// classes carry their identity, the few properties that the database and
// table model reads and the lookups of their collections; their loading and
// scripts come with their own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLModuleBases.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLTypes.h"
#include "mssql/MSSQLXmlSchemas.h"

#include <QString>

#include "mssql/MSSQLViews.h"

#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"

// A user-defined data type, table types included.
class TMSDomain : public TMSBaseItem, public IMSClassIdentity
{
    KV_MS_CLASS_ID(Domain)

public:
    explicit TMSDomain(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    TMSFieldType BaseType() const { return m_baseType; }
    void SetBaseType(TMSFieldType type) { m_baseType = type; }
    const QString &Collation() const { return m_collation; }
    void SetCollation(const QString &collation) { m_collation = collation; }
    int Size() const { return m_size; }
    void SetSize(int size) { m_size = size; }
    int Precision() const { return m_precision; }
    void SetPrecision(int precision) { m_precision = precision; }
    // Not empty for a CLR type.
    const QString &AssemblyName() const { return m_assemblyName; }
    void SetAssemblyName(const QString &name) { m_assemblyName = name; }
    // Whether a default object is bound to the type, as the server says.
    bool HasDefaultObject();

private:
    TMSFieldType m_baseType = msftUserDefined;
    QString m_collation;
    int m_size = 0;
    int m_precision = 0;
    QString m_assemblyName;
};

// ---- Collections -----------------------------------------------------------

// The user types.
class TMSDomains : public TMSCollectionOf<TMSBaseObjCollection, TMSDomain>
{
public:
    using TMSCollectionOf::TMSCollectionOf;
    // The type of a 'schema.name' text (split at the first dot), or null.
    TMSDomain *FindItemByQualifiedName(const QString &qualifiedName);
};
