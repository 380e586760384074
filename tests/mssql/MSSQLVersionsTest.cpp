/*
 * Checks the server version predicates against a table that pairs each one with the lowest major
 * version it accepts. One test runs the whole table over a fixed list of majors and works out the
 * expected answer from the row's minimum, so the rule is stated once for all rows. A second test
 * ties the null case of ServerVersionOf to the same rule: it gives 0, and 0 passes like the newest
 * server.
 */
#include "mssql/MSSQLVersions.h"

#include <gtest/gtest.h>

namespace
{

struct VersionTest {
    // Printed when an expectation fails, because a function pointer alone would not tell which row
    // it was.
    const char *name;
    bool (*test)(int);
    int minimum; // first major version that passes
};

// Rows are data only: a new predicate is covered by adding its name, its address and its minimum
// here. A changed threshold must be changed here too, or the loop below reports it.
const VersionTest kVersionTests[] = {
    {"IsServer2012OrLater", IsServer2012OrLater, 11},
    {"IsServer2008OrLater", IsServer2008OrLater, 10},
    {"IsServer2005OrLater", IsServer2005OrLater, 9},
    {"IsServer2000OrLater", IsServer2000OrLater, 8},
    {"IsServer70OrLater", IsServer70OrLater, 7},
    {"SupportsSequences", SupportsSequences, 11},
    {"SupportsUserServerRoles", SupportsUserServerRoles, 11},
    {"SupportsFileTables", SupportsFileTables, 11},
    {"SupportsContainedDatabases", SupportsContainedDatabases, 11},
    {"SupportsGroupDefaultSchema", SupportsGroupDefaultSchema, 11},
    {"SupportsAlterRoleMember", SupportsAlterRoleMember, 11},
    {"SupportsTableTypes", SupportsTableTypes, 10},
    {"SupportsFilteredIndexes", SupportsFilteredIndexes, 10},
    {"SupportsDataCompression", SupportsDataCompression, 10},
    {"SupportsSpatialIndexes", SupportsSpatialIndexes, 10},
    {"SupportsSparseColumns", SupportsSparseColumns, 10},
    {"SupportsFileStream", SupportsFileStream, 10},
    {"SupportsResourceGovernor", SupportsResourceGovernor, 10},
    {"SupportsAlterUserWithLogin", SupportsAlterUserWithLogin, 10},
    {"SupportsPersistedColumns", SupportsPersistedColumns, 9},
    {"SupportsLargeValueTypesOption", SupportsLargeValueTypesOption, 9},
    {"SupportsIndexOptionList", SupportsIndexOptionList, 9},
    {"SupportsXmlSchemaCollections", SupportsXmlSchemaCollections, 9},
    {"SupportsIncludedColumns", SupportsIncludedColumns, 9},
    {"SupportsDropIndexOn", SupportsDropIndexOn, 9},
    {"SupportsSetNullActions", SupportsSetNullActions, 9},
    {"SupportsExecuteAs", SupportsExecuteAs, 9},
    {"SupportsClr", SupportsClr, 9},
    {"SupportsSchemas", SupportsSchemas, 9},
    {"SupportsSynonyms", SupportsSynonyms, 9},
    {"SupportsAggregates", SupportsAggregates, 9},
    {"SupportsServiceBroker", SupportsServiceBroker, 9},
    {"SupportsDdlTriggers", SupportsDdlTriggers, 9},
    {"SupportsAssemblies", SupportsAssemblies, 9},
    {"SupportsSharedSchedules", SupportsSharedSchedules, 9},
    {"SupportsAgentProxies", SupportsAgentProxies, 9},
    {"SupportsLoginStatements", SupportsLoginStatements, 9},
    {"SupportsCredentials", SupportsCredentials, 9},
    {"SupportsEndpoints", SupportsEndpoints, 9},
    {"SupportsModifyFileName", SupportsModifyFileName, 9},
    {"SupportsPartitioning", SupportsPartitioning, 9},
    {"SupportsDisableTriggerStatement", SupportsDisableTriggerStatement, 9},
    {"SupportsAlterIndex", SupportsAlterIndex, 9},
    {"SupportsJobStepTableLog", SupportsJobStepTableLog, 9},
    {"SupportsUserFunctions", SupportsUserFunctions, 8},
    {"SupportsCollations", SupportsCollations, 8},
    {"SupportsExtendedProperties", SupportsExtendedProperties, 8},
    {"SupportsBulkAdminRole", SupportsBulkAdminRole, 8},
    {"SupportsViewIndexesAndTriggers", SupportsViewIndexesAndTriggers, 8},
    {"SupportsInsteadOfTriggers", SupportsInsteadOfTriggers, 8},
    {"SupportsCascadeActions", SupportsCascadeActions, 8},
    {"SupportsServerProperty", SupportsServerProperty, 8},
    {"SupportsFileRename", SupportsFileRename, 8},
    {"SupportsTextInRow", SupportsTextInRow, 8},
};

} // namespace

// Every predicate over the majors that matter: 0 (not yet probed) is the
// newest server, a negative one is old, and each feature opens at its version.
TEST(MSSQLVersions, PredicatesOverMajorVersions)
{
    // The list holds each minimum of the table and the major just below it, so an off-by-one
    // threshold shows. For a minimum of 9, major 8 must fail and 9 must pass.
    const int majors[] = {-1, 0, 7, 8, 9, 10, 11, 12, 16};
    for (const VersionTest &t : kVersionTests) {
        for (int major : majors) {
            // Zero needs its own test because it is below every minimum: with 11 as minimum, 0 >=
            // 11 is false, yet the predicate must return true. -1 gets no such exception and fails
            // on every row.
            const bool expected = major == 0 || major >= t.minimum;
            EXPECT_EQ(t.test(major), expected) << t.name << " for major " << major;
        }
    }
}

TEST(MSSQLVersions, UnknownServerVersionCountsAsNewest)
{
    EXPECT_EQ(ServerVersionOf(nullptr), 0);
    // SupportsSequences has the highest minimum of the table, 11, so passing here shows that 0 is
    // not compared as a plain number.
    EXPECT_TRUE(SupportsSequences(ServerVersionOf(nullptr)));
}
