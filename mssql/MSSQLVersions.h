#pragma once

#include <QString>

// Version tests of the SQL Server model. Every version-dependent decision
// (which catalog to read, which statement form to write, which object kinds
// exist) goes through these predicates on the server's major version:
// 7 = 7.0, 8 = 2000, 9 = 2005, 10 = 2008, 11 = 2012. A version of 0 means
// that no connection has told it yet and counts as the newest server; a
// negative version counts as old.

constexpr bool IsServerVersionAtLeast(int major, int minimum)
{
    return major == 0 || major >= minimum;
}

constexpr bool IsServer2012OrLater(int major)
{
    return IsServerVersionAtLeast(major, 11);
}
constexpr bool IsServer2008OrLater(int major)
{
    return IsServerVersionAtLeast(major, 10);
}
constexpr bool IsServer2005OrLater(int major)
{
    return IsServerVersionAtLeast(major, 9);
}
constexpr bool IsServer2000OrLater(int major)
{
    return IsServerVersionAtLeast(major, 8);
}
constexpr bool IsServer70OrLater(int major)
{
    return IsServerVersionAtLeast(major, 7);
}

// Feature tests: each settles in one place the first version that has the feature.

constexpr bool SupportsSequences(int major)
{
    return IsServer2012OrLater(major);
}
constexpr bool SupportsUserServerRoles(int major)
{
    return IsServer2012OrLater(major);
}
constexpr bool SupportsFileTables(int major)
{
    return IsServer2012OrLater(major);
}
constexpr bool SupportsContainedDatabases(int major)
{
    return IsServer2012OrLater(major);
}
constexpr bool SupportsGroupDefaultSchema(int major)
{
    return IsServer2012OrLater(major);
}
constexpr bool SupportsAlterRoleMember(int major)
{
    return IsServer2012OrLater(major);
}

constexpr bool SupportsTableTypes(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsFilteredIndexes(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsDataCompression(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsSpatialIndexes(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsSparseColumns(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsFileStream(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsResourceGovernor(int major)
{
    return IsServer2008OrLater(major);
}
constexpr bool SupportsAlterUserWithLogin(int major)
{
    return IsServer2008OrLater(major);
}

constexpr bool SupportsPersistedColumns(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsLargeValueTypesOption(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsIndexOptionList(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsXmlSchemaCollections(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsIncludedColumns(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsDropIndexOn(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsSetNullActions(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsExecuteAs(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsClr(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsSchemas(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsSynonyms(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsAggregates(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsServiceBroker(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsDdlTriggers(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsAssemblies(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsSharedSchedules(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsAgentProxies(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsLoginStatements(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsCredentials(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsEndpoints(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsModifyFileName(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsPartitioning(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsDisableTriggerStatement(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsAlterIndex(int major)
{
    return IsServer2005OrLater(major);
}
constexpr bool SupportsJobStepTableLog(int major)
{
    return IsServer2005OrLater(major);
}

constexpr bool SupportsUserFunctions(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsCollations(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsExtendedProperties(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsBulkAdminRole(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsViewIndexesAndTriggers(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsInsteadOfTriggers(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsCascadeActions(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsServerProperty(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsFileRename(int major)
{
    return IsServer2000OrLater(major);
}
constexpr bool SupportsTextInRow(int major)
{
    return IsServer2000OrLater(major);
}

// What the naming, type and permission helpers ask of a SQL Server database:
// the major version of its server (0 while unknown) and its rule for
// splitting 'schema.name' texts, which may consult the schemas it knows.
// The database object implements it; tests use small stand-ins.
class IMSDatabaseContext
{
public:
    virtual int GetServerVersion() const = 0;
    virtual void SplitQualifiedName(const QString &text, QString &objectName, QString &schemaName,
                                    const QString &separator = QStringLiteral(".")) const = 0;
    // Whether the database's comment table (sysproperties of 2000) can be
    // read; comment joins leave it out when not.
    virtual bool HasSysProperties() const { return true; }

protected:
    ~IMSDatabaseContext() = default;
};

// The server version of a database, 0 (the newest) without one.
inline int ServerVersionOf(const IMSDatabaseContext *database)
{
    return database ? database->GetServerVersion() : 0;
}
