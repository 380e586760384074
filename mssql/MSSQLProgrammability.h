#pragma once

// Programmability objects of a SQL Server database: views, procedures,
// functions, user types, defaults, rules, assemblies, XML schema
// collections, synonyms, DDL triggers, aggregates and sequences. For now the
// classes carry their identity and the few properties that the database and
// table model reads; their loading and scripts come with their own units.

#include "mssql/MSObjectKinds.h"
#include "mssql/MSSQLTypes.h"

#include <QString>

// A view.
class TMSView : public IMSClassIdentity
{
    KV_MS_CLASS_ID(View)

public:
    virtual ~TMSView() = default;
};

// A stored procedure.
class TMSProcedure : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Procedure)

public:
    virtual ~TMSProcedure() = default;

    // Group number of a numbered procedure; 0 or 1 for an ordinary one.
    qint16 Number() const { return m_number; }
    void SetNumber(qint16 number) { m_number = number; }
    // A CLR procedure (catalog type PC).
    bool IsCLR() const { return m_clr; }
    void SetCLR(bool clr) { m_clr = clr; }

private:
    qint16 m_number = 0;
    bool m_clr = false;
};

// A user-defined function.
class TMSUDF : public IMSClassIdentity
{
    KV_MS_CLASS_ID(UDF)

public:
    virtual ~TMSUDF() = default;

    // A CLR function (catalog types FS and FT).
    bool IsCLR() const { return m_clr; }
    void SetCLR(bool clr) { m_clr = clr; }

private:
    bool m_clr = false;
};

// A user-defined data type, table types included.
class TMSDomain : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Domain)

public:
    virtual ~TMSDomain() = default;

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

private:
    TMSFieldType m_baseType = msftUserDefined;
    QString m_collation;
    int m_size = 0;
    int m_precision = 0;
    QString m_assemblyName;
};

// A default object (CREATE DEFAULT).
class TMSDefault : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Default)

public:
    virtual ~TMSDefault() = default;
};

// A rule object (CREATE RULE).
class TMSRule : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Rule)

public:
    virtual ~TMSRule() = default;
};

// A CLR assembly.
class TMSAssembly : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Assembly)

public:
    virtual ~TMSAssembly() = default;
};

// An XML schema collection.
class TMSXMLSchemaColl : public IMSClassIdentity
{
    KV_MS_CLASS_ID(XMLSchemaColl)

public:
    virtual ~TMSXMLSchemaColl() = default;
};

// A synonym.
class TMSSynonym : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Synonym)

public:
    virtual ~TMSSynonym() = default;
};

// A database DDL trigger.
class TMSDDLTrigger : public IMSClassIdentity
{
    KV_MS_CLASS_ID(DDLTrigger)

public:
    virtual ~TMSDDLTrigger() = default;
};

// A CLR aggregate.
class TMSAggregate : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Aggregate)

public:
    virtual ~TMSAggregate() = default;
};

// A sequence object.
class TMSSequence : public IMSClassIdentity
{
    KV_MS_CLASS_ID(Sequence)

public:
    virtual ~TMSSequence() = default;
};
