/*
 * Evaluates SQL batches against a fixture's recorded object state and answers as a strict server
 * would: results for what it can evaluate, an error item for what it refuses or cannot read. A
 * batch is cut into tokens and run one statement at a time by StrictRun, which edits copies of the
 * session's states and writes them back once the statement has succeeded. Refusals travel as an
 * EStrictStop exception that ends the batch; their numbers and texts come from one table indexed
 * by an enum. EXEC of a text runs a child StrictRun on the same model and session.
 */
#include "tools/fixture-server/StrictEvaluator.h"

#include "metadata/MSStatementKinds.h"
#include "metadata/uTokenizer.h"

#include <QRegularExpression>
#include <functional>

namespace kv
{

namespace
{

// The refusals, each answering with its row of refusals.tsv.
enum StrictRefusalId : int {
    // The value of an enumerator is its position in kStrictRefusals: rfFirstView is 0 and picks
    // the entry that starts with row 2. Adding, removing or moving one here needs the same change
    // at the same place there, or the refusals from that point on answer with another entry's
    // error.
    rfFirstView,                 // row 2
    rfFirstProcedure,            // row 3
    rfFirstFunction,             // row 4
    rfFirstTrigger,              // row 5
    rfFirstSchema,               // row 6
    rfFirstDefault,              // row 7
    rfFirstRule,                 // row 8
    rfAlterDatabaseInTran,       // row 9
    rfNotInTran,                 // row 15
    rfExists,                    // row 19
    rfSchemaExists,              // row 20
    rfSchemaMissing,             // row 22
    rfTypeExists,                // row 23
    rfTypeMissing,               // row 24
    rfIndexExists,               // row 25
    rfIndexColumnMissing,        // row 28
    rfPrincipalExists,           // row 29
    rfServerPrincipalExists,     // row 31
    rfLoginMissing,              // row 32
    rfCertificateExists,         // row 33
    rfAsymmetricKeyExists,       // row 34
    rfSymmetricKeyExists,        // row 35
    rfMasterKeyExists,           // row 36
    rfBrokerExists,              // row 38
    rfCatalogExists,             // row 39
    rfFulltextIndexExists,       // row 40
    rfFulltextKeyIndex,          // row 41
    rfCollectionExists,          // row 42
    rfCollectionMissing,         // row 43
    rfColumnExists,              // row 52
    rfPrimaryKeyExists,          // row 54
    rfDropMissing,               // row 62
    rfDropPrincipalMissing,      // row 63
    rfTableMissing,              // row 65
    rfTriggerTargetMissing,      // row 66
    rfColumnMissing,             // row 69
    rfNotAConstraint,            // row 70
    rfCatalogMissing,            // row 77
    rfFulltextIndexMissing,      // row 78
    rfContractMissing,           // row 80
    rfServiceMissing,            // row 81
    rfMessageTypeMissing,        // row 82
    rfRoleMissing,               // row 88
    rfMemberMissing,             // row 89
    rfNoBoundDefault,            // row 95
    rfNoBoundRule,               // row 97
    rfDefaultMissing,            // row 99
    rfRuleMissing,               // row 100
    rfTableReferenced,           // row 102
    rfSchemaBoundReference,      // row 103
    rfTypeInUse,                 // row 109
    rfSchemaOwnsObjects,         // row 111
    rfRoleHasMembers,            // row 112
    rfPrincipalOwnsSchema,       // row 113
    rfFunctionInUse,             // row 130
    rfSchemeInUse,               // row 131
    rfCollectionInUse,           // row 142
    rfCatalogHoldsIndex,         // row 145
    rfFulltextKeyInUse,          // row 147
    rfBrokerInUse,               // row 159
    rfDefaultBound,              // row 166
    rfRuleBound,                 // row 168
    rfConstraintIndex,           // row 170
    rfKeyReferenced,             // row 178
    rfDropColumnDependent,       // row 181
    rfAlterColumnDependent,      // row 185
    rfAddNotNullColumn,          // row 197
    rfNoCandidateKey,            // row 206
    rfForeignTableMissing,       // row 207
    rfForeignColumnMissing,      // row 208
    rfReferencedColumnMissing,   // row 209
    rfDmlSetOptions,             // row 219
    rfIndexSetOptions,           // row 220
    rfGranteeMissing,            // row 266
    rfIdentityInsertOther,       // row 306
    rfIdentityInsertNone,        // row 307
    rfExplicitIdentity,          // row 309
    // From here on the rows no longer ascend. That does no harm, because the position in the enum
    // has to match the table and the row number does not take part in the lookup.
    rfRenameMissing,             // row 91
    rfRenameCaution,             // row 288
    rfRenameInUse,               // row 289
    rfTypeRenameInUse,           // row 110
    rfLoginMappedElsewhere,      // row 30
    rfTableTriggerMissing,       // row 74
    rfKeyEncryptsKey,            // row 161
    rfKeyEncrypts,               // row 163
    rfOnlyDataColumn,            // row 183
    rfAlterSpecialColumn,        // row 186
    rfDefaultOnIdentity,         // row 200
    rfViewNotSchemaBound,        // row 221
    rfViewWithoutClusteredIndex, // row 222
    rfFilteredIndexOnView,       // row 227
    rfFilegroupNotEmpty,         // row 331
    rfAssemblyExists,            // row 44
    rfAssemblyMissing,           // row 87
    rfAssemblyInUse,             // row 149
    rfTriggerOrderTaken,         // row 257
};

// Indexed by StrictRefusalId, so the order of the entries ties a refusal to its answer.
// rfAlterDatabaseInTran has the value 7 and finds the eighth entry, error 226 at severity 16. The
// placeholders of a message are filled from the arguments of strictRefuse from left to right, so a
// text whose placeholders change their order needs its calls changed too.
const std::vector<StrictRefusal> kStrictRefusals = {
    {2, "CREATE VIEW / ALTER VIEW", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {3, "CREATE/ALTER PROCEDURE", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {4, "CREATE/ALTER FUNCTION", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {5, "CREATE/ALTER TRIGGER", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {6, "CREATE SCHEMA", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {7, "CREATE DEFAULT", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {8, "CREATE RULE", 111, 15, "'%ls' must be the first statement in a query batch.", nullptr},
    {9, "ALTER DATABASE (any form: SET options, COLLATE, compatibility level, files)", 226, 16,
     "%ls statement not allowed within multi-statement transaction.", nullptr},
    {15, "any statement listed by the engine as non-transactional (%ls = statement name)", 574, 16,
     "%ls statement cannot be used inside a user transaction.", nullptr},
    {19,
     "CREATE TABLE / VIEW / PROCEDURE / FUNCTION / TRIGGER / SYNONYM / SEQUENCE / QUEUE / DEFAULT / RULE / "
     "constraint (ALTER TABLE ADD CONSTRAINT)",
     2714, 16, "There is already an object named '%.*ls' in the database.", nullptr},
    {20, "CREATE SCHEMA", 2714, 16, "There is already an object named '%.*ls' in the database.", nullptr},
    {22, "CREATE TABLE / CREATE VIEW / CREATE ... schema.name", 2760, 16,
     "The specified schema name \"%.*ls\" either does not exist or you do not have permission to use it.",
     nullptr},
    {23, "CREATE TYPE (alias or table type)", 219, 16,
     "The type '%.*ls' already exists, or you do not have permission to create it.", nullptr},
    {24, "CREATE TABLE / ALTER TABLE ADD / parameter", 2715, 16,
     "Column, parameter, or variable #%d: Cannot find data type %.*ls.", nullptr},
    {25, "CREATE INDEX / CREATE STATISTICS / CREATE XML INDEX", 1913, 16,
     "The operation failed because an index or statistics with name '%.*ls' already exists on %S_MSG "
     "'%.*ls'.",
     nullptr},
    {28, "CREATE INDEX / CREATE STATISTICS", 1911, 16,
     "Column name '%.*ls' does not exist in the target table or view.", nullptr},
    {29, "CREATE USER / CREATE ROLE / CREATE APPLICATION ROLE", 15023, 16,
     "User, group, or role '%s' already exists in the current database.", nullptr},
    {31, "CREATE LOGIN / CREATE SERVER ROLE", 15025, 16, "The server principal '%s' already exists.",
     nullptr},
    {32, "CREATE LOGIN / CREATE USER FOR LOGIN / ALTER AUTHORIZATION TO login", 15007, 16,
     "'%s' is not a valid login or you do not have permission.", nullptr},
    {33, "CREATE CERTIFICATE", 15232, 16,
     "A certificate with name '%s' already exists or this certificate already has been added to the "
     "database.",
     nullptr},
    {34, "CREATE ASYMMETRIC KEY", 15396, 16,
     "An asymmetric key with name '%s' already exists or this asymmetric key already has been added to the "
     "database.",
     nullptr},
    {35, "CREATE SYMMETRIC KEY", 15282, 16,
     "A key with name '%.*ls' or user defined unique identifier already exists or you do not have "
     "permissions to create it.",
     "SQL Server refuses the statement: as a message it would pass for success"},
    {36, "CREATE MASTER KEY", 15578, 16,
     "There is already a master key in the database. Please drop it before performing this statement.",
     nullptr},
    {38,
     "CREATE MESSAGE TYPE / CONTRACT / SERVICE / ROUTE / REMOTE SERVICE BINDING / other named securables "
     "(%S_MSG = kind)",
     15530, 16, "The %S_MSG with name \"%.*ls\" already exists.", nullptr},
    {39, "CREATE FULLTEXT CATALOG", 7642, 16,
     "A full-text catalog named '%ls' already exists in this database. Use a different name.", nullptr},
    {40, "CREATE FULLTEXT INDEX", 7652, 16,
     "A full-text index for table or indexed view '%.*ls' has already been created.", nullptr},
    {41, "CREATE FULLTEXT INDEX", 7653, 16,
     "'%ls' is not a valid index to enforce a full-text search key. A full-text search key must be a unique, "
     "non-nullable, single-column index which is not offline, is not defined on a non-deterministic or "
     "imprecise nonpersisted computed column, does not have a filter, and has maximum size of %d bytes. "
     "Choose another index for the full-text key.",
     nullptr},
    {42, "CREATE XML SCHEMA COLLECTION", 6348, 16,
     "Specified collection '%.*ls' cannot be created because it already exists or you do not have "
     "permission.",
     nullptr},
    {43, "ALTER XML SCHEMA COLLECTION", 6347, 16,
     "Specified collection '%.*ls' cannot be altered because it does not exist or you do not have "
     "permission.",
     nullptr},
    {52, "ALTER TABLE ADD column / CREATE TABLE", 2705, 16,
     "Column names in each table must be unique. Column name '%.*ls' in table '%.*ls' is specified more than "
     "once.",
     nullptr},
    {54, "ALTER TABLE ADD PRIMARY KEY", 1779, 16, "Table '%.*ls' already has a primary key defined on it.",
     nullptr},
    {62,
     "DROP TABLE / VIEW / PROCEDURE / FUNCTION / TRIGGER / SYNONYM / SEQUENCE / DEFAULT / RULE / INDEX / "
     "TYPE / QUEUE ... (without IF EXISTS)",
     3701, 11, "Cannot %S_MSG the %S_MSG '%.*ls', because it does not exist or you do not have permission.",
     nullptr},
    {63,
     "DROP USER / ROLE / APPLICATION ROLE / SCHEMA / LOGIN / SERVER ROLE / CERTIFICATE / ASYMMETRIC KEY / "
     "SYMMETRIC KEY; ALTER/GRANT on missing principal",
     15151, 16, "Cannot %S_MSG the %S_MSG '%.*ls', because it does not exist or you do not have permission.",
     nullptr},
    {65, "ALTER TABLE / CREATE INDEX / SET IDENTITY_INSERT ...", 4902, 16,
     "Cannot find the object \"%.*ls\" because it does not exist or you do not have permissions.", nullptr},
    {66, "CREATE TRIGGER ON table", 8197, 16,
     "The object '%.*ls' does not exist or is invalid for this operation.", nullptr},
    {69, "ALTER TABLE ALTER COLUMN / DROP COLUMN (%ls = statement)", 4924, 16,
     "%ls failed because column '%.*ls' does not exist in table '%.*ls'.", nullptr},
    {70, "ALTER TABLE DROP CONSTRAINT", 3728, 16, "'%.*ls' is not a constraint.", nullptr},
    {77, "DROP FULLTEXT CATALOG", 7641, 16,
     "Full-Text catalog '%ls' does not exist in database '%.*ls' or user does not have permission to perform "
     "this action.",
     nullptr},
    {78, "DROP FULLTEXT INDEX ON table", 7658, 16,
     "Table or indexed view '%.*ls' does not have a full-text index or user does not have permission to "
     "perform this action.",
     nullptr},
    {80, "ALTER SERVICE / CREATE SERVICE ON QUEUE q (contract)", 8425, 16,
     "The service contract '%.*ls' is not found.", nullptr},
    {81, "ALTER SERVICE / DROP SERVICE / BEGIN DIALOG", 8423, 16, "The service \"%.*ls\" is not found.",
     nullptr},
    {82, "CREATE CONTRACT / ALTER SERVICE", 8428, 16, "The message type \"%.*ls\" is not found.", nullptr},
    {88, "sp_addrolemember / ALTER ROLE ADD MEMBER", 15014, 16,
     "The role '%s' does not exist in the current database.", nullptr},
    {89, "sp_addrolemember / sp_droprolemember", 15410, 11,
     "User or role '%s' does not exist in this database.", nullptr},
    {95, "sp_unbindefault", 15236, 16, "Column '%s' has no default.", nullptr},
    {97, "sp_unbindrule", 15238, 16, "Column '%s' has no rule.", nullptr},
    {99, "sp_bindefault", 15016, 16, "The default '%s' does not exist.", nullptr},
    {100, "sp_bindrule", 15017, 16, "The rule '%s' does not exist.", nullptr},
    {102, "DROP TABLE", 3726, 16,
     "Could not drop object '%.*ls' because it is referenced by a FOREIGN KEY constraint.", nullptr},
    {103, "DROP TABLE / DROP VIEW / DROP FUNCTION / DROP AGGREGATE (%ls = e.g. DROP TABLE)", 3729, 16,
     "Cannot %ls '%.*ls' because it is being referenced by object '%.*ls'.", nullptr},
    {109, "DROP TYPE", 3732, 16,
     "Cannot drop type '%.*ls' because it is being referenced by object '%.*ls'. There may be other objects "
     "that reference this type.",
     nullptr},
    {111, "DROP SCHEMA", 3729, 16, "Cannot %ls '%.*ls' because it is being referenced by object '%.*ls'.",
     nullptr},
    {112, "DROP ROLE", 15144, 16, "The role has members. It must be empty before it can be dropped.",
     nullptr},
    {113, "DROP ROLE / DROP USER / DROP APPLICATION ROLE", 15138, 16,
     "The database principal owns a %S_MSG in the database, and cannot be dropped.", nullptr},
    {130, "DROP PARTITION FUNCTION", 7706, 16,
     "Partition function '%ls' is being used by one or more partition schemes.", nullptr},
    {131, "DROP PARTITION SCHEME", 7717, 16,
     "The partition scheme \"%.*ls\" is currently being used to partition one or more tables.", nullptr},
    {142, "DROP XML SCHEMA COLLECTION", 6328, 16,
     "Specified collection '%.*ls' cannot be dropped because it is used by %S_MSG '%ls'.", nullptr},
    {145, "DROP FULLTEXT CATALOG", 7668, 16,
     "Cannot drop full-text catalog '%ls' because it contains a full-text index.", nullptr},
    {147, "DROP INDEX", 7613, 16,
     "Cannot drop index '%.*ls' because it enforces the full-text key for table or indexed view '%.*ls'.",
     nullptr},
    {159, "DROP ... (generic: %S_MSG used by %S_MSG)", 15187, 16,
     "The %S_MSG cannot be dropped because it is used by one or more %S_MSG(s).",
     "the drop does not happen: as a message it would pass for success"},
    {166, "DROP DEFAULT", 3716, 16,
     "The %S_MSG '%.*ls' cannot be dropped because it is bound to one or more %S_MSG.", nullptr},
    {168, "DROP RULE", 3716, 16,
     "The %S_MSG '%.*ls' cannot be dropped because it is bound to one or more %S_MSG.", nullptr},
    {170, "DROP INDEX", 3723, 16,
     "An explicit DROP INDEX is not allowed on index '%.*ls'. It is being used for %ls constraint "
     "enforcement.",
     nullptr},
    {178, "ALTER TABLE DROP CONSTRAINT (PRIMARY KEY / UNIQUE)", 3725, 16,
     "The constraint '%.*ls' is being referenced by table '%.*ls', foreign key constraint '%.*ls'.", nullptr},
    {181, "ALTER TABLE DROP COLUMN", 5074, 16, "The %S_MSG '%.*ls' is dependent on %S_MSG '%.*ls'.", nullptr},
    {185, "ALTER TABLE ALTER COLUMN", 5074, 16, "The %S_MSG '%.*ls' is dependent on %S_MSG '%.*ls'.",
     nullptr},
    {197, "ALTER TABLE ADD column NOT NULL", 4901, 16,
     "ALTER TABLE only allows columns to be added that can contain nulls, or have a DEFAULT definition "
     "specified, or the column being added is an identity or timestamp column, or alternatively if none of "
     "the previous conditions are satisfied the table must be empty to allow addition of this column. Column "
     "'%.*ls' cannot be added to non-empty table '%.*ls' because it does not satisfy these conditions.",
     nullptr},
    {206, "ALTER TABLE ADD FOREIGN KEY", 1776, 16,
     "There are no primary or candidate keys in the referenced table '%.*ls' that match the referencing "
     "column list in the foreign key '%.*ls'.",
     nullptr},
    {207, "ALTER TABLE ADD FOREIGN KEY", 1767, 16, "Foreign key '%.*ls' references invalid table '%.*ls'.",
     nullptr},
    {208, "ALTER TABLE ADD FOREIGN KEY", 1769, 16,
     "Foreign key '%.*ls' references invalid column '%.*ls' in referencing table '%.*ls'.", nullptr},
    {209, "ALTER TABLE ADD FOREIGN KEY", 1770, 16,
     "Foreign key '%.*ls' references invalid column '%.*ls' in referenced table '%.*ls'.", nullptr},
    {219,
     "DML (INSERT/UPDATE/DELETE/MERGE) on a table with a filtered index, indexed view or index on computed "
     "column (%ls = statement)",
     1934, 16,
     "%ls failed because the following SET options have incorrect settings: '%.*ls'. Verify that SET options "
     "are correct for use with %S_MSG.",
     nullptr},
    {220, "CREATE INDEX (filtered / on view / on computed column)", 1934, 16,
     "%ls failed because the following SET options have incorrect settings: '%.*ls'. Verify that SET options "
     "are correct for use with %S_MSG.",
     nullptr},
    {266, "GRANT/DENY/REVOKE", 15151, 16,
     "Cannot %S_MSG the %S_MSG '%.*ls', because it does not exist or you do not have permission.", nullptr},
    {306, "SET IDENTITY_INSERT t ON", 8107, 16,
     "IDENTITY_INSERT is already ON for table '%.*ls.%.*ls.%.*ls'. Cannot perform SET operation for table "
     "'%.*ls'.",
     nullptr},
    {307, "SET IDENTITY_INSERT t ON", 8106, 16,
     "Table '%.*ls' does not have the identity property. Cannot perform SET operation.", nullptr},
    {309, "INSERT with explicit identity value and a column list", 544, 16,
     "Cannot insert explicit value for identity column in table '%.*ls' when IDENTITY_INSERT is set to OFF.",
     nullptr},
    {91, "sp_rename", 15225, 11,
     "No item by the name of '%s' could be found in the current database '%s', given that @itemtype was "
     "input as '%s'.",
     nullptr},
    {288, "sp_rename", 15477, 10,
     "Caution: Changing any part of an object name could break scripts and stored procedures.", nullptr},
    {289, "sp_rename", 15335, 11,
     "Error: The new name '%s' is already in use as a %s name and would cause a duplicate that is not "
     "permitted.",
     nullptr},
    {110, "sp_rename (type)", 3721, 16,
     "Type '%.*ls' cannot be renamed because it is being referenced by object '%.*ls'.", nullptr},
    {30, "CREATE USER ... FOR LOGIN", 15063, 16,
     "The login already has an account under a different user name.", nullptr},
    {74, "ALTER TABLE ENABLE/DISABLE TRIGGER name", 4920, 16,
     "ALTER TABLE failed because trigger '%.*ls' on table '%.*ls' does not exist.", nullptr},
    {161, "DROP ASYMMETRIC KEY", 15580, 16, "Cannot drop %S_MSG because %S_MSG '%.*s' is encrypted by it.",
     nullptr},
    {163, "DROP CERTIFICATE / DROP ASYMMETRIC KEY", 15352, 16,
     "The %S_MSG cannot be dropped because one or more entities are either signed or encrypted using it.",
     nullptr},
    {183, "ALTER TABLE DROP COLUMN", 4923, 16,
     "ALTER TABLE DROP COLUMN failed because '%.*ls' is the only data column in table '%.*ls'. A table must "
     "have at least one data column.",
     nullptr},
    {186, "ALTER TABLE ALTER COLUMN (%ls = timestamp / ROWGUIDCOL / COMPUTED ...)", 4928, 16,
     "Cannot alter column '%.*ls' because it is '%ls'.", nullptr},
    {200, "ALTER TABLE ADD DEFAULT", 1754, 16,
     "Defaults cannot be created on columns with an IDENTITY attribute. Table '%.*ls', column '%.*ls'.",
     nullptr},
    {221, "CREATE INDEX on a view", 1939, 16,
     "Cannot create %S_MSG on view '%.*ls' because the view is not schema bound.", nullptr},
    {222, "CREATE NONCLUSTERED INDEX on a view", 1940, 16,
     "Cannot create %S_MSG on view '%.*ls'. It does not have a unique clustered index.", nullptr},
    {227, "CREATE INDEX WHERE ... (filtered)", 10611, 16,
     "Filtered index '%.*ls' cannot be created on object '%.*ls' because it is not a user table. Filtered "
     "indexes are only supported on tables. If you are trying to create a filtered index on a view, consider "
     "creating an indexed view with the filter expression incorporated in the view definition.",
     nullptr},
    {331, "ALTER DATABASE REMOVE FILE/FILEGROUP", 5042, 16,
     "The %S_MSG '%.*ls' cannot be removed because it is not empty.", nullptr},
    {44, "CREATE ASSEMBLY", 6555, 16,
     "Assembly '%.*ls' already exists for owner '%.*ls' in database '%.*ls'.", nullptr},
    {87, "ALTER ASSEMBLY / DROP ASSEMBLY / CREATE FUNCTION ... EXTERNAL NAME", 6503, 16,
     "Assembly '%.*ls' was not found in the SQL catalog.", nullptr},
    {149, "DROP ASSEMBLY", 6590, 16, "DROP ASSEMBLY failed because '%ls' is referenced by object '%ls'.",
     nullptr},
    {257, "sp_settriggerorder", 15130, 16, "There already exists a '%s' trigger for '%s'.", nullptr},
};

// Rows of the refusal list without an entry in kStrictRefusals, with the reason for leaving each
// out. The evaluation does not read this list; a row that gains an entry above has to leave it, so
// that no row stands in both.
const std::vector<StrictLeftOut> kStrictLeftOut = {
    {13, "no error number is documented"},
    {14, "resumable index operations are not written by the scripts"},
    {16, "no list of the procedures is documented"},
    {17, "sessions never use snapshot isolation"},
    {18, "triggers are not run"},
    {21, "a follow-up message of a failed CREATE SCHEMA element; schemas are created alone"},
    {26, "clustering is not checked"},
    {27, "clustering is not checked"},
    {37, "master key state of a session is not kept"},
    {45, "databases are not created by the scripts"},
    {53, "module columns are not read"},
    {55, "one PRIMARY KEY per CREATE TABLE is read"},
    {56, "column defaults are not checked twice"},
    {57, "identity columns are not counted"},
    {60, "boundary values are not read"},
    {64, "IF EXISTS forms are not written for the versions compared"},
    {67, "targets are in the current database"},
    {68, "trigger targets are tables or views of the state"},
    {71, "a follow-up message"},
    {72, "constraint checking state is not kept"},
    {73, "constraints are looked up on their own table"},
    {79, "statistics are not kept"},
    {83, "message type lists are read as sets"},
    {150, "assemblies referencing other assemblies are not kept"},
    {152, "the same refusal as row 103, which answers"},
    {84, "contract lists are read as sets"},
    {85, "message directions are not kept"},
    {86, "ALTER SERVICE is checked for the contracts it names"},
    {90, "roles and users share the principal check"},
    {104, "computed columns and constraint expressions are not read"},
    {114, "object owners are not kept"},
    {115, "type owners are not kept"},
    {116, "role owners are not kept"},
    {117, "grantors are not kept"},
    {118, "EXECUTE AS is not read"},
    {153, "no error number is documented; row 159 answers"},
    {155, "no error number is documented; row 159 answers"},
    {156, "no error number is documented; row 159 answers"},
    {164, "no error number is documented"},
    {167, "default constraints are parts of tables"},
    {182, "a follow-up message of row 181"},
    {189, "no error number is documented; values are not kept"},
    {194, "no error number is documented"},
    {195, "no error number is documented"},
    {202, "a follow-up message"},
    {203, "values are not kept"},
    {204, "values are not kept"},
    {218, "a follow-up message"},
    {260, "a follow-up message"},
};

// Names of the evaluated statements, for callers that want to list them. The dispatch in Simple,
// Create, Drop and Exec does not consult this list, so a name added here does not make a statement
// work.
const QStringList kStrictEvaluated = {
    QStringLiteral("CREATE TABLE"),
    QStringLiteral("DROP TABLE"),
    QStringLiteral("ALTER TABLE"),
    QStringLiteral("CREATE INDEX"),
    QStringLiteral("DROP INDEX"),
    QStringLiteral("CREATE VIEW"),
    QStringLiteral("DROP VIEW"),
    QStringLiteral("CREATE PROCEDURE"),
    QStringLiteral("CREATE FUNCTION"),
    QStringLiteral("DROP FUNCTION"),
    QStringLiteral("CREATE TRIGGER"),
    QStringLiteral("CREATE SCHEMA"),
    QStringLiteral("DROP SCHEMA"),
    QStringLiteral("CREATE TYPE"),
    QStringLiteral("DROP TYPE"),
    QStringLiteral("CREATE XML SCHEMA COLLECTION"),
    QStringLiteral("ALTER XML SCHEMA COLLECTION"),
    QStringLiteral("DROP XML SCHEMA COLLECTION"),
    QStringLiteral("DROP PARTITION FUNCTION"),
    QStringLiteral("DROP PARTITION SCHEME"),
    QStringLiteral("CREATE FULLTEXT CATALOG"),
    QStringLiteral("DROP FULLTEXT CATALOG"),
    QStringLiteral("CREATE FULLTEXT INDEX"),
    QStringLiteral("CREATE USER"),
    QStringLiteral("DROP USER"),
    QStringLiteral("DROP ROLE"),
    QStringLiteral("CREATE LOGIN"),
    QStringLiteral("CREATE CERTIFICATE"),
    QStringLiteral("CREATE SYMMETRIC KEY"),
    QStringLiteral("CREATE ASYMMETRIC KEY"),
    QStringLiteral("CREATE CONTRACT"),
    QStringLiteral("DROP CONTRACT"),
    QStringLiteral("DROP SERVICE"),
    QStringLiteral("DROP DEFAULT"),
    QStringLiteral("DROP RULE"),
    QStringLiteral("sp_addrolemember"),
    QStringLiteral("sp_bindefault"),
    QStringLiteral("sp_unbindefault"),
    QStringLiteral("sp_bindrule"),
    QStringLiteral("sp_unbindrule"),
    QStringLiteral("GRANT/DENY/REVOKE"),
    QStringLiteral("SET IDENTITY_INSERT"),
    QStringLiteral("sp_rename"),
    QStringLiteral("CREATE ASSEMBLY"),
    QStringLiteral("ALTER ASSEMBLY"),
    QStringLiteral("DROP ASSEMBLY"),
    QStringLiteral("CREATE AGGREGATE"),
    QStringLiteral("DROP AGGREGATE"),
};

} // namespace

// The entries come in enum order, which is not the order of their row numbers throughout.
const std::vector<StrictRefusal> &StrictRefusals()
{
    return kStrictRefusals;
}

const std::vector<StrictLeftOut> &StrictLeftOutRows()
{
    return kStrictLeftOut;
}

const QStringList &StrictEvaluatedStatements()
{
    return kStrictEvaluated;
}

namespace
{

// ---------------------------------------------------------------------------
// Tokens

struct StrictTok {
    // Word covers bare names, keywords, numbers and #names. Name is a name in brackets or double
    // quotes, which keeps [SELECT] apart from the keyword. Var is @x or @@x, and Op is what
    // remains, such as parentheses and commas.
    enum Kind { Word, Name, String, Op, Var };
    Kind kind = Word;
    QString text;  // as written
    QString value; // Name: unquoted; String: the literal's value; otherwise the text
    // Offsets into the batch text, with `end` exclusive. Two tokens touch when the pos of one
    // equals the end of the other, and the text of a statement is cut out of the batch by these
    // offsets.
    qsizetype pos = 0;
    qsizetype end = 0;

    // Keyword test without regard to case. A quoted or bracketed name does not match, whatever it
    // contains, so a column called [ON] is not mistaken for a clause.
    bool Is(const char *w) const
    {
        return kind == Word && text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
    }
    bool IsOp(const char *o) const { return kind == Op && text == QLatin1String(o); }
    // Empty for tokens that are not words, so the result can be compared with a keyword directly,
    // without asking for the kind first.
    QString Upper() const { return kind == Word ? text.toUpper() : QString(); }
};

// The tokens of a batch, comments left out; false when the text ends
// inside a literal, a quoted name or a comment.
bool strictTokenize(const QString &text, std::vector<StrictTok> &out)
{
    // Works in two passes: the first classifies what the tokenizer returns, the second joins
    // pieces that touch each other. `out` is appended to and not cleared, and it is left as it was
    // when the function returns false.
    TMSSQLTokenizer tz;
    tz.SkipComments = true;
    const TToken *tok = &tz.FirstToken(text);
    std::vector<StrictTok> raw;
    while (!tok->Has(tknEnd)) {
        // An incomplete token is a literal, a quoted name or a comment that the text leaves open.
        // Giving up at once means that nothing of such a batch is evaluated, not even the
        // statements before it.
        if (!tok->Complete)
            return false;
        // Comments must not reach the list: a comment at the top would move the first statement
        // away from token 0, and Module and CREATE SCHEMA use that index to tell whether they come
        // first in the batch.
        if (!tok->Has(tknComment)) {
            StrictTok t;
            t.text = tok->Text;
            t.pos = tok->Position;
            t.end = tok->Position + tok->Text.size();
            t.value = t.text;
            const QChar first = t.text.isEmpty() ? QChar() : t.text.at(0);
            if (first == QLatin1Char('[')) {
                t.kind = StrictTok::Name;
                // Inside brackets a doubled closing bracket stands for one: [a]]b] has the value
                // a]b.
                t.value = t.text.mid(1, t.text.size() - 2).replace(QLatin1String("]]"), QLatin1String("]"));
            } else if (first == QLatin1Char('"')) {
                t.kind = StrictTok::Name;
                t.value =
                    t.text.mid(1, t.text.size() - 2).replace(QLatin1String("\"\""), QLatin1String("\""));
            } else if (first == QLatin1Char('\'') ||
                       ((first == QLatin1Char('N') || first == QLatin1Char('n')) && t.text.size() >= 3 &&
                        t.text.at(1) == QLatin1Char('\''))) {
                // For N'it''s', 8 characters, the quote is at 1. The value starts behind it and is
                // 8 - 1 - 2 = 5 characters long, it''s, in which the doubled quote then becomes a
                // single one.
                const qsizetype open = first == QLatin1Char('\'') ? 0 : 1;
                t.kind = StrictTok::String;
                t.value = t.text.mid(open + 1, t.text.size() - open - 2)
                              .replace(QLatin1String("''"), QLatin1String("'"));
            } else if (first == QLatin1Char('@') && t.text.size() > 1) {
                // A lone @ or # does not pass this test or the next one. It becomes an Op and is
                // joined with its word in the second pass.
                t.kind = StrictTok::Var;
            } else if (first.isLetterOrNumber() || first == QLatin1Char('_') || first.unicode() > 127 ||
                       (first == QLatin1Char('#') && t.text.size() > 1)) {
                // Digits lead here as well, so a number is a Word. Value recognises it later by
                // converting the text.
                t.kind = StrictTok::Word;
            } else {
                t.kind = StrictTok::Op;
            }
            raw.push_back(t);
        }
        tok = &tz.NextToken();
    }
    // N'...' is one literal; @name, @@name, #name and ##name are one word.
    for (size_t i = 0; i < raw.size(); ++i) {
        StrictTok t = raw[i];
        // True when raw token k begins where the one before it ended. With a blank between them
        // the two stay separate tokens.
        auto glued = [&](size_t k) { return k < raw.size() && raw[k].pos == raw[k - 1].end; };
        if (t.kind == StrictTok::Word && (t.text == QLatin1String("N") || t.text == QLatin1String("n")) &&
            glued(i + 1) && raw[i + 1].kind == StrictTok::String) {
            t = raw[++i];
            t.text.prepend(QLatin1Char('N'));
            // The N stands directly before the quote, so the position of the joined literal moves
            // back by one to cover it.
            t.pos -= 1;
        } else if (t.kind == StrictTok::Op &&
                   (t.text == QLatin1String("@") || t.text == QLatin1String("#"))) {
            size_t k = i;
            QString prefix = t.text;
            // Traced for @@TRANCOUNT given as @, @ and TRANCOUNT: the loop adds the second @ to
            // the prefix, the word behind it completes the text, and `i` moves to that word, so
            // the three pieces become one Var that starts at the first @.
            while (glued(k + 1) && raw[k + 1].IsOp(t.text == QLatin1String("@") ? "@" : "#")) {
                prefix += raw[k + 1].text;
                ++k;
            }
            // Without a word that touches it, the symbol stays an Op and the tokens behind it are
            // read on their own, because `i` has not moved.
            if (glued(k + 1) && raw[k + 1].kind == StrictTok::Word) {
                t.kind = t.text == QLatin1String("@") ? StrictTok::Var : StrictTok::Word;
                t.text = prefix + raw[k + 1].text;
                t.value = t.text;
                t.end = raw[k + 1].end;
                i = k + 1;
            }
        } else if (t.kind == StrictTok::Word && t.text.startsWith(QLatin1Char('@'))) {
            t.kind = StrictTok::Var;
        }
        out.push_back(t);
    }
    return true;
}

// Words at which strictStatementEnd ends the statement before them; `upper` must be in upper case.
// Several of them also occur inside a statement, such as SET in an UPDATE or DELETE after ON, and
// that function sorts those cases out. The end of an IF condition is found with this list too.
bool strictIsStarter(const QString &upper)
{
    static const QStringList words = {
        QStringLiteral("SELECT"),    QStringLiteral("INSERT"),  QStringLiteral("UPDATE"),
        QStringLiteral("DELETE"),    QStringLiteral("CREATE"),  QStringLiteral("ALTER"),
        QStringLiteral("DROP"),      QStringLiteral("EXEC"),    QStringLiteral("EXECUTE"),
        QStringLiteral("GRANT"),     QStringLiteral("DENY"),    QStringLiteral("REVOKE"),
        QStringLiteral("SET"),       QStringLiteral("IF"),      QStringLiteral("BEGIN"),
        QStringLiteral("END"),       QStringLiteral("ELSE"),    QStringLiteral("DECLARE"),
        QStringLiteral("RAISERROR"), QStringLiteral("SAVE"),    QStringLiteral("COMMIT"),
        QStringLiteral("ROLLBACK"),  QStringLiteral("DBCC"),    QStringLiteral("TRUNCATE"),
        QStringLiteral("PRINT"),     QStringLiteral("USE"),     QStringLiteral("WHILE"),
        QStringLiteral("RETURN"),    QStringLiteral("MERGE"),   QStringLiteral("OPEN"),
        QStringLiteral("CLOSE"),     QStringLiteral("WAITFOR"), QStringLiteral("GOTO"),
    };
    return words.contains(upper);
}

// Where the statement that starts at `i` ends: at ";" or the next word
// that starts a statement, outside parentheses. Modules, defaults and
// rules take the rest of the batch.
size_t strictStatementEnd(const std::vector<StrictTok> &t, size_t i)
{
    // `i` must be a valid index. The result is at least i + 1, and that is what lets the loops
    // over statements advance.
    const QString first = t[i].Upper();
    const QString second = i + 1 < t.size() ? t[i + 1].Upper() : QString();
    if ((first == QLatin1String("CREATE") || first == QLatin1String("ALTER")) &&
        (second == QLatin1String("VIEW") || second == QLatin1String("PROC") ||
         second == QLatin1String("PROCEDURE") || second == QLatin1String("FUNCTION") ||
         second == QLatin1String("TRIGGER") ||
         (first == QLatin1String("CREATE") &&
          (second == QLatin1String("DEFAULT") || second == QLatin1String("RULE")))))
        return t.size();
    // Permission names such as SELECT and EXECUTE are statement starters as well. In GRANT, DENY
    // and REVOKE they are ignored until TO or FROM has been seen: GRANT SELECT ON dbo.T TO u
    // SELECT 1 ends before the second SELECT and not before the first.
    const bool grant =
        first == QLatin1String("GRANT") || first == QLatin1String("DENY") || first == QLatin1String("REVOKE");
    bool grantTo = false;
    // The first SET of an UPDATE belongs to it; a second one begins the next statement.
    bool sawSet = false;
    // Set once an ALTER has shown its action. In ALTER TABLE dbo.T ADD c int DROP TABLE dbo.U the
    // ADD sets it, so DROP starts a new statement; without the flag DROP would pass for the action
    // of the ALTER.
    bool sawAction = false;
    int depth = 0;
    int cases = 0; // open CASE expressions: their ELSE and END are theirs
    for (size_t j = i + 1; j < t.size(); ++j) {
        const StrictTok &k = t[j];
        if (k.IsOp("("))
            ++depth;
        else if (k.IsOp(")"))
            --depth;
        // What stands inside parentheses belongs to the statement, whatever words it contains. The
        // closing parenthesis has lowered the depth before this test.
        if (depth > 0)
            continue;
        if (k.IsOp(";"))
            return j;
        if (k.kind != StrictTok::Word)
            continue;
        const QString w = k.Upper();
        // ELSE and END start or close something only in control flow. Inside CASE they belong to
        // the expression, so the open CASEs are counted; without the count SELECT CASE WHEN a = 1
        // THEN 2 ELSE 3 END would be cut at ELSE.
        if (w == QLatin1String("CASE")) {
            ++cases;
            continue;
        }
        if (cases > 0 && (w == QLatin1String("ELSE") || w == QLatin1String("END"))) {
            if (w == QLatin1String("END"))
                --cases;
            continue;
        }
        if (first == QLatin1String("ALTER") && (w == QLatin1String("ADD") || w == QLatin1String("REBUILD")))
            sawAction = true;
        if (grant && (w == QLatin1String("TO") || w == QLatin1String("FROM")))
            grantTo = true;
        if (!strictIsStarter(w))
            continue;
        const QString prev = t[j - 1].Upper();
        if (grant && !grantTo)
            continue;
        // ON DELETE and ON UPDATE introduce the actions of a foreign key and are not statements.
        if (prev == QLatin1String("ON") && (w == QLatin1String("DELETE") || w == QLatin1String("UPDATE")))
            continue;
        // ON DELETE SET NULL, ON UPDATE SET DEFAULT
        if (w == QLatin1String("SET") &&
            (prev == QLatin1String("DELETE") || prev == QLatin1String("UPDATE")) && j >= 2 &&
            t[j - 2].Is("ON"))
            continue;
        // A SELECT that feeds an INSERT, or that stands behind UNION, ALL, EXCEPT or INTERSECT,
        // continues the statement.
        if (w == QLatin1String("SELECT") &&
            (first == QLatin1String("INSERT") || prev == QLatin1String("UNION") ||
             prev == QLatin1String("ALL") || prev == QLatin1String("EXCEPT") ||
             prev == QLatin1String("INTERSECT")))
            continue;
        // INSERT ... EXEC is one statement, so the EXEC does not end it.
        if ((w == QLatin1String("EXEC") || w == QLatin1String("EXECUTE")) && first == QLatin1String("INSERT"))
            continue;
        if (w == QLatin1String("SET") && first == QLatin1String("UPDATE") && !sawSet) {
            sawSet = true;
            continue;
        }
        // The action of an ALTER statement is its own; a second one after
        // it starts the next statement.
        if (first == QLatin1String("ALTER") && !sawAction &&
            (w == QLatin1String("DROP") || w == QLatin1String("SET") || w == QLatin1String("ENABLE") ||
             w == QLatin1String("DISABLE") ||
             (w == QLatin1String("ALTER") && j + 1 < t.size() && t[j + 1].Is("COLUMN")))) {
            sawAction = true;
            continue;
        }
        // A starter word directly behind a comma is a further item in the list of the ALTER and
        // does not begin a statement.
        if (first == QLatin1String("ALTER") && sawAction && prev == QLatin1String(","))
            continue;
        if (w == QLatin1String("OPEN") && prev == QLatin1String("BY"))
            continue;
        // ALTER PARTITION FUNCTION f() MERGE RANGE (v)
        if (w == QLatin1String("MERGE") && first == QLatin1String("ALTER") && j + 1 < t.size() &&
            t[j + 1].Is("RANGE"))
            continue;
        // None of the exceptions applied: the word starts the next statement, and the current one
        // ends in front of it.
        return j;
    }
    return t.size();
}

// ---------------------------------------------------------------------------
// Object kinds and names

const QStringList kStrictSchemaScoped = {
    QStringLiteral("table"),    QStringLiteral("view"),      QStringLiteral("procedure"),
    QStringLiteral("function"), QStringLiteral("trigger"),   QStringLiteral("synonym"),
    QStringLiteral("sequence"), QStringLiteral("queue"),     QStringLiteral("default"),
    QStringLiteral("rule"),     QStringLiteral("aggregate"),
};

// Compares without case. TakeType asks this for names of one part; a name listed here needs no
// entry in the state, while others are looked up as user-defined types.
bool strictBuiltInType(const QString &name)
{
    static const QStringList types = {
        QStringLiteral("int"),
        QStringLiteral("bigint"),
        QStringLiteral("smallint"),
        QStringLiteral("tinyint"),
        QStringLiteral("bit"),
        QStringLiteral("decimal"),
        QStringLiteral("numeric"),
        QStringLiteral("money"),
        QStringLiteral("smallmoney"),
        QStringLiteral("float"),
        QStringLiteral("real"),
        QStringLiteral("date"),
        QStringLiteral("time"),
        QStringLiteral("datetime"),
        QStringLiteral("datetime2"),
        QStringLiteral("datetimeoffset"),
        QStringLiteral("smalldatetime"),
        QStringLiteral("char"),
        QStringLiteral("varchar"),
        QStringLiteral("text"),
        QStringLiteral("nchar"),
        QStringLiteral("nvarchar"),
        QStringLiteral("ntext"),
        QStringLiteral("binary"),
        QStringLiteral("varbinary"),
        QStringLiteral("image"),
        QStringLiteral("uniqueidentifier"),
        QStringLiteral("xml"),
        QStringLiteral("sql_variant"),
        QStringLiteral("timestamp"),
        QStringLiteral("rowversion"),
        QStringLiteral("hierarchyid"),
        QStringLiteral("geometry"),
        QStringLiteral("geography"),
        QStringLiteral("sysname"),
    };
    return types.contains(name.toLower());
}

// The message of a refusal with its placeholders filled in order.
QString strictFill(const char *message, const QStringList &args)
{
    // Each match takes one argument, also %.*ls, for which C's printf would take a length as well.
    // In "%ls failed because column '%.*ls' does not exist in table '%.*ls'." three arguments go
    // to the statement, the column and the table in that order.
    static const QRegularExpression placeholder(QStringLiteral(R"(%(?:S_MSG|\.\*ls|\.\*s|ls|ld|d|s))"));
    const QString text = QString::fromUtf8(message);
    QString out;
    qsizetype at = 0;
    int n = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += text.mid(at, m.capturedStart() - at);
        // A missing argument leaves an empty text and surplus ones are ignored, so a call with the
        // wrong count shows in the message and nowhere else.
        out += n < args.size() ? args.at(n) : QString();
        ++n;
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

// Ends the evaluation of a batch with the answer to give (a refusal, a
// statement that cannot be evaluated, or the end of a nested batch).
class EStrictStop : public Exception
{
public:
    // `item` is what RunBatch appends to the output when it catches the exception. The base class
    // is initialised before the member, so it copies the text before stopItem is moved from.
    explicit EStrictStop(FixtureItem stopItem) : Exception(stopItem.text), item(std::move(stopItem)) {}
    FixtureItem item;
};

[[noreturn]] void strictRefuse(StrictRefusalId id, const QStringList &args)
{
    // Does not return. Callers rely on that and use a pointer right after the test that refuses a
    // null one. The model is untouched by the throw, because the changes of the statement are in
    // copies that are not written back.
    const StrictRefusal &r = kStrictRefusals[size_t(id)];
    FixtureItem e;
    e.kind = FixtureItem::Error;
    e.number = r.error;
    e.severity = r.severity;
    e.state = 1;
    e.text = strictFill(r.message, args);
    throw EStrictStop(e);
}

[[noreturn]] void strictCannot(const QString &statement, const QString &why = QString())
{
    // For statements whose answer cannot be worked out here. No entry of kStrictRefusals has the
    // number 50000, so such an answer can be told from a refusal taken from the table; it ends the
    // batch in the same way.
    FixtureItem e;
    e.kind = FixtureItem::Error;
    e.number = 50000;
    e.severity = 16;
    e.state = 1;
    e.text = QStringLiteral("The strict fixture cannot evaluate: ") + statement +
             (why.isEmpty() ? QString() : QStringLiteral(" (") + why + QLatin1Char(')'));
    throw EStrictStop(e);
}

// The list "(a,b)" of a state word as names, and back.
QStringList strictListItems(const QString &word)
{
    // A word without enclosing parentheses gives no items, so the function may be tried on words
    // that are not lists, as the column rename in sp_rename does. (a,"b,c") gives a and "b,c": a
    // comma inside double quotes does not split, and the quotes stay in the item.
    if (!word.startsWith(QLatin1Char('(')) || !word.endsWith(QLatin1Char(')')))
        return {};
    QStringList out;
    const QString inner = word.mid(1, word.size() - 2);
    QString current;
    bool quoted = false;
    for (const QChar c : inner) {
        // A doubled quote inside a quoted name toggles twice and leaves the flag as it was.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // An empty text at the end is dropped, so () gives no items and not one empty item.
    if (!current.isEmpty())
        out << current;
    return out;
}

// The items have to be canonical already. They are joined as they are, and a comma in an item
// without quotes would split it when the list is read back.
QString strictList(const QStringList &canonicalItems)
{
    return QLatin1Char('(') + canonicalItems.join(QLatin1Char(',')) + QLatin1Char(')');
}

// The data space a table's rows lie on ("on X" among its words).
void strictSetDataSpace(FixtureStateObject &table, const QString &space)
{
    // The data space is the word behind the first "on". An existing one is replaced, so a table
    // has one data space and moving its rows does not leave the old one behind.
    const qsizetype at = table.words.indexOf(QStringLiteral("on"));
    if (at >= 0 && at + 1 < table.words.size())
        table.words[at + 1] = space;
    else
        table.words << QStringLiteral("on") << space;
}

// Compares item by item through FixtureSameName. A search in the text of the list would not do:
// (OrderId) contains the letters Id but not the column Id.
bool strictListHas(const QString &word, const QString &item)
{
    for (const QString &i : strictListItems(word))
        if (FixtureSameName(i, item))
            return true;
    return false;
}

// A trigger's firing position for a statement type: the words "first
// INSERT", "last DELETE" of its state line (sp_settriggerorder sets them;
// ALTER TRIGGER, which writes the line anew, drops them).
bool strictTriggerHasOrder(const FixtureStateObject &trigger, const QString &order, const QString &event)
{
    // The words are read as overlapping pairs. For on dbo.T first INSERT these are on/dbo.T,
    // dbo.T/first and first/INSERT, and the last one matches.
    for (qsizetype k = 0; k + 1 < trigger.words.size(); ++k)
        if (trigger.words.at(k).compare(order, Qt::CaseInsensitive) == 0 &&
            trigger.words.at(k + 1).compare(event, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
void strictClearTriggerOrder(FixtureStateObject &trigger, const QString &event)
{
    // The loop header has no step: after a removal the next pair has moved to position k, and
    // stepping on would skip it.
    for (qsizetype k = 0; k + 1 < trigger.words.size();) {
        const QString &w = trigger.words.at(k);
        // The position is compared as sp_settriggerorder stores it, in lower case, and the
        // statement type without regard to case. Both words of the pair have to match, so a
        // position for another statement type stays.
        if ((w == QLatin1String("first") || w == QLatin1String("last")) &&
            trigger.words.at(k + 1).compare(event, Qt::CaseInsensitive) == 0)
            trigger.words.remove(k, 2);
        else
            ++k;
    }
}
// One word pair "current N" among a column's words.
void strictSetWord(FixtureStateObject &object, const QString &keyword, const QString &value)
{
    // Replaces the word behind the keyword, or appends both: on a column with the words current 5,
    // setting current to 9 leaves the single pair current 9.
    const qsizetype at = object.words.indexOf(keyword);
    if (at >= 0 && at + 1 < object.words.size())
        object.words[at + 1] = value;
    else
        object.words << keyword << value;
}

} // namespace

namespace
{

// ---------------------------------------------------------------------------
// The run of one batch

using StrictVars = std::map<QString, std::optional<QString>>;

// Evaluates one batch; tokens, cursor and state copies are members that the methods share. Simple
// sets the range of the cursor and loads the copies, a method for the statement consumes tokens
// with Take and Expect and edits m_db or m_temp, and Simple writes the copies back. Use a new
// object for each batch, since the token list is appended to and not cleared.
class StrictRun
{
public:
    // Keeps references, so the model, the session and the variables have to outlive the run, and
    // session.strict has to be set because it is used without a test. `depth` is the number of
    // batches around this one and bounds EXEC within EXEC.
    StrictRun(FixtureModel &model, FixtureSession &session, StrictVars &vars, int depth)
        : m_model(model), m_session(session), m_vars(vars), m_depth(depth)
    {
    }

    // Results in the order in which they arose, those of nested batches included. When the batch
    // was ended by a stop, the item of the stop comes last.
    std::vector<FixtureItem> out;

    // Runs the batch; a refusal or a statement it cannot evaluate ends it.
    // Returns false when the batch was ended so.
    bool RunBatch(const QString &text)
    {
        // The token positions are offsets into this text, so the two are set together; TextOf cuts
        // statements out of it.
        m_text = text;
        try {
            if (!strictTokenize(text, m_t))
                strictCannot(text.trimmed(), QStringLiteral("unterminated literal, name or comment"));
            size_t i = 0;
            // Each call returns the index behind the statement it handled. Statements are
            // evaluated as they are reached, so the ones before a refused statement have taken
            // effect and keep it.
            while (i < m_t.size())
                i = Statement(i, true);
        } catch (const EStrictStop &stop) {
            out.push_back(stop.item);
            return false;
        }
        return true;
    }

private:
    FixtureModel &m_model;
    FixtureSession &m_session;
    StrictVars &m_vars;
    int m_depth;
    QString m_text;
    // Tokens of the whole batch. Select overwrites one of them in place, so they are not a
    // faithful copy of the text once a statement has run.
    std::vector<StrictTok> m_t;
    // The statement being evaluated: its tokens [m_start, m_end), the
    // cursor, and the copies of the states it changes.
    size_t m_start = 0;
    // The next token to read. Simple refuses a statement that leaves tokens unread, so a method
    // that ignores the tail of a statement sets this to m_end.
    size_t m_i = 0;
    size_t m_end = 0;
    // The state of the session's database, and below it the one of the session's temporary tables.
    // Find, Part and TableRef return pointers into these copies; treat such a pointer as lost once
    // the list that holds its object has grown or shrunk.
    FixtureObjectState m_db;
    FixtureObjectState m_temp;
    bool m_nestedRan = false; // the statement ran a batch of its own: no copy to write back

    // -- statements and control flow --------------------------------------

    // Nesting of statements and expressions, bounded so that no text runs
    // the evaluation out of stack.
    int m_nesting = 0;
    // Counts one level for as long as it lives. The destructor takes the level back on a normal
    // return as well as when an exception passes through.
    struct Nest {
        explicit Nest(StrictRun &run) : m_run(run)
        {
            // Level 200 is still allowed and level 201 ends the batch. Statement, Negation and
            // Value each take a level, so a condition in parentheses costs two of them.
            if (++m_run.m_nesting > 200)
                strictCannot(m_run.m_text.left(200), QStringLiteral("nested too deep"));
        }
        ~Nest() { --m_run.m_nesting; }
        StrictRun &m_run;
    };

    // Handles the statement at `i` and returns the index behind it. With `execute` false it only
    // finds the end, which is how a branch not taken is stepped over. Its text is still split into
    // statements, so a BEGIN without END in it ends the batch all the same.
    size_t Statement(size_t i, bool execute)
    {
        const Nest nest(*this);
        while (i < m_t.size() && m_t[i].IsOp(";"))
            ++i;
        if (i >= m_t.size())
            return i;
        const StrictTok &k = m_t[i];
        if (k.Is("IF")) {
            // The condition runs up to the first starter word outside parentheses. In IF (SELECT
            // COUNT(*) FROM dbo.T) = 0 DROP TABLE dbo.T the SELECT is at depth 1 and is passed
            // over, while DROP ends the condition.
            size_t condEnd = i + 1;
            int depth = 0;
            for (; condEnd < m_t.size(); ++condEnd) {
                if (m_t[condEnd].IsOp("("))
                    ++depth;
                else if (m_t[condEnd].IsOp(")"))
                    --depth;
                else if (depth == 0 && m_t[condEnd].kind == StrictTok::Word &&
                         strictIsStarter(m_t[condEnd].Upper()))
                    break;
            }
            if (condEnd >= m_t.size())
                strictCannot(TextOf(i, condEnd), QStringLiteral("IF without a statement"));
            bool cond = false;
            // The functions in a condition read the copies, which are fetched anew because the
            // statement before may have changed the state. In a branch that is not executed the
            // condition is not evaluated, so an object type or variable unknown there cannot stop
            // the batch.
            if (execute) {
                m_db = m_model.WorkingState(m_session, m_session.database);
                m_temp = m_model.WorkingState(m_session, QStringLiteral("#"));
                m_start = i;
                m_i = i + 1;
                m_end = condEnd;
                cond = Truth(Condition());
                // Tokens left over mean that only part of the condition was understood, and a
                // branch chosen from that part could run the wrong statement.
                if (m_i != m_end)
                    strictCannot(TextOf(i, condEnd));
            }
            // Both branches are walked, at least one of them with `execute` false. `cond` is also
            // false when the IF itself is not executed, which is why the ELSE asks for `execute`
            // again.
            size_t next = Statement(condEnd, execute && cond);
            // A semicolon may stand between the statement and its ELSE. When no ELSE follows,
            // `next` stays in front of the semicolons and the next call skips them.
            size_t afterSemi = next;
            while (afterSemi < m_t.size() && m_t[afterSemi].IsOp(";"))
                ++afterSemi;
            if (afterSemi < m_t.size() && m_t[afterSemi].Is("ELSE"))
                next = Statement(afterSemi + 1, execute && !cond);
            return next;
        }
        // Ends the batch even in a branch that is not executed. A refusal here leaves the batch by
        // exception and has no way to go on in a CATCH block.
        if (k.Is("BEGIN") && i + 1 < m_t.size() && (m_t[i + 1].Is("TRY") || m_t[i + 1].Is("CATCH")))
            strictCannot(TextOf(i, m_t.size()));
        // BEGIN with TRAN, TRANSACTION, DIALOG or DISTRIBUTED behind it is a simple statement;
        // another BEGIN opens a block.
        if (k.Is("BEGIN") &&
            !(i + 1 < m_t.size() && (m_t[i + 1].Is("TRAN") || m_t[i + 1].Is("TRANSACTION") ||
                                     m_t[i + 1].Is("DIALOG") || m_t[i + 1].Is("DISTRIBUTED")))) {
            size_t j = i + 1;
            for (;;) {
                // Semicolons are skipped before the test for END. Left to the call below, they
                // would be skipped there, and that call would then meet the END and refuse it as
                // having no block.
                while (j < m_t.size() && m_t[j].IsOp(";"))
                    ++j;
                if (j >= m_t.size())
                    strictCannot(TextOf(i, m_t.size()), QStringLiteral("BEGIN without END"));
                if (m_t[j].Is("END"))
                    return j + 1;
                j = Statement(j, execute);
            }
        }
        // An END or ELSE that arrives here was not consumed by the BEGIN or IF it would belong to.
        if (k.Is("END") || k.Is("ELSE"))
            strictCannot(TextOf(i, m_t.size()), QStringLiteral("no block to end"));
        const size_t end = strictStatementEnd(m_t, i);
        if (execute)
            Simple(i, end);
        return end;
    }

    // Cut from the batch by token positions, so blanks and comments between the tokens are kept.
    // An empty range gives an empty text, and `to` may lie past the last token.
    QString TextOf(size_t from, size_t to) const
    {
        if (from >= m_t.size() || to <= from)
            return QString();
        const size_t last = qMin(to, m_t.size()) - 1;
        return m_text.mid(m_t[from].pos, m_t[last].end - m_t[from].pos).trimmed();
    }
    // Overload without arguments: the text of the current statement, which messages,
    // ClassifyStatement and KeepFixtureSetOptions are given.
    QString Statement() const { return TextOf(m_start, m_end); }
    [[noreturn]] void Cannot(const QString &why = QString()) const { strictCannot(Statement(), why); }

    // -- the cursor ---------------------------------------------------------

    bool More() const { return m_i < m_end; }
    // Past the end this is an empty token of kind Word, so tests for a keyword or a symbol fail
    // there without a bounds check. A test of the kind alone succeeds, so a caller that looks for
    // just any word should ask More() as well.
    const StrictTok &Cur() const
    {
        static const StrictTok none;
        return m_i < m_end ? m_t[m_i] : none;
    }
    bool At(const char *w) const { return More() && m_t[m_i].Is(w); }
    bool AtOp(const char *o) const { return More() && m_t[m_i].IsOp(o); }
    // Take and TakeOp consume the token on a match and leave the cursor alone otherwise. An
    // optional word is therefore a bare call, and alternatives are calls joined with ||, of which
    // at most one consumes something.
    bool Take(const char *w)
    {
        if (!At(w))
            return false;
        ++m_i;
        return true;
    }
    bool TakeOp(const char *o)
    {
        if (!AtOp(o))
            return false;
        ++m_i;
        return true;
    }
    // For what has to come next: a mismatch ends the batch and names the word that was expected.
    void Expect(const char *w)
    {
        if (!Take(w))
            Cannot(QStringLiteral("expected %1").arg(QLatin1String(w)));
    }
    void ExpectOp(const char *o)
    {
        if (!TakeOp(o))
            Cannot(QStringLiteral("expected %1").arg(QLatin1String(o)));
    }
    // A name of up to four parts; empty parts for "a..b".
    QStringList TakeNameParts()
    {
        // For a..b the result is a, an empty text and b: on the second dot there is no name to
        // take, so an empty part is added before the dot is consumed. A fifth part or an empty
        // last part is refused. Keywords are taken as names like other words, so the caller has to
        // know that a name comes next.
        QStringList parts;
        for (;;) {
            if (More() && (Cur().kind == StrictTok::Name || Cur().kind == StrictTok::Word)) {
                parts << Cur().value;
                ++m_i;
            } else {
                parts << QString();
            }
            if (!AtOp("."))
                break;
            ++m_i;
        }
        if (parts.size() > 4 || parts.last().isEmpty())
            Cannot(QStringLiteral("expected a name"));
        return parts;
    }
    // A schema-scoped name, canonical: dbo when the schema is not given.
    QString TakeObjectName(QString *shown = nullptr)
    {
        // Reads up to four parts and uses the last two, so db.dbo.T and dbo.T give the same name,
        // and db..T has dbo for its empty schema. `shown` receives the form for messages, schema
        // and name with a dot between them and no quoting.
        const QStringList parts = TakeNameParts();
        QString schema = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
        if (schema.isEmpty())
            schema = QStringLiteral("dbo");
        if (shown)
            *shown = schema + QLatin1Char('.') + parts.last();
        return FixtureStateName({schema, parts.last()});
    }
    QString TakeSingleName(QString *shown = nullptr)
    {
        // Keeps the last part of what was written. For names that live without a schema, such as
        // columns, constraints, users and roles.
        const QStringList parts = TakeNameParts();
        if (shown)
            *shown = parts.last();
        return FixtureStateName({parts.last()});
    }
    // "(a [ASC|DESC], b)" as canonical names.
    QStringList TakeColumnList()
    {
        ExpectOp("(");
        QStringList out;
        // The sort direction is consumed and dropped, while the order of the columns is kept.
        while (More() && !AtOp(")")) {
            out << TakeSingleName();
            Take("ASC") || Take("DESC");
            if (!TakeOp(","))
                break;
        }
        ExpectOp(")");
        return out;
    }
    void SkipParens()
    {
        // Does nothing when the cursor is not on an opening parenthesis, so it can be called for
        // an optional list such as the length of a type.
        if (!AtOp("("))
            return;
        int depth = 0;
        while (More()) {
            // The parenthesis that brings the depth back to 0 is consumed too. For (a, (b)) the
            // depth goes 1, 2, 1, 0 and the cursor ends behind the last one.
            if (AtOp("("))
                ++depth;
            else if (AtOp(")") && --depth == 0) {
                ++m_i;
                return;
            }
            ++m_i;
        }
        Cannot(QStringLiteral("unbalanced parenthesis"));
    }
    // Skips to the end of the statement or before a word of `stops`
    // outside parentheses.
    void SkipTo(const QStringList &stops)
    {
        // Parentheses are jumped over as a whole, so a stop word inside a subquery or an
        // expression does not end the skip. With no stop word found the cursor is at the end of
        // the statement.
        while (More()) {
            if (AtOp("(")) {
                SkipParens();
                continue;
            }
            if (Cur().kind == StrictTok::Word && stops.contains(Cur().Upper()))
                return;
            ++m_i;
        }
    }
    // ON DELETE | UPDATE actions and NOT FOR REPLICATION of a foreign key.
    void SkipReferentialActions()
    {
        // A loop, because ON DELETE, ON UPDATE and NOT FOR REPLICATION can follow one another. The
        // actions are checked for their form and not kept.
        for (;;) {
            if (At("ON") && m_i + 1 < m_end && (m_t[m_i + 1].Is("DELETE") || m_t[m_i + 1].Is("UPDATE"))) {
                m_i += 2;
                if (Take("NO"))
                    Expect("ACTION");
                else if (Take("SET"))
                    Take("NULL") || Take("DEFAULT");
                else
                    Expect("CASCADE");
            } else if (At("NOT") && m_i + 1 < m_end && m_t[m_i + 1].Is("FOR")) {
                // NOT is taken here only with FOR behind it. A NOT NULL that follows an inline
                // reference is left for the loop over the column's options.
                m_i += 2;
                Expect("REPLICATION");
            } else {
                return;
            }
        }
    }
    // The value of a DEFAULT: a constant, an expression in parentheses or
    // a function call (getdate()).
    void SkipDefaultValue()
    {
        // The forms are told apart by looking one token ahead: getdate() is a word with a
        // parenthesis behind it. It and an expression in parentheses are stepped over without
        // evaluation, while other text has to be something that Value can read.
        if (AtOp("(")) {
            SkipParens();
        } else if (More() && Cur().kind == StrictTok::Word && m_i + 1 < m_end && m_t[m_i + 1].IsOp("(")) {
            ++m_i;
            SkipParens();
        } else {
            Value();
        }
    }
    QString TakeLiteral()
    {
        // Yields the value of the literal, without its quotes and its N, with doubled quotes
        // already made single.
        if (!More() || Cur().kind != StrictTok::String)
            Cannot(QStringLiteral("expected a literal"));
        return m_t[m_i++].value;
    }

    // -- expressions ----------------------------------------------------------

    static bool Truth(const std::optional<QString> &v) { return v && *v == QLatin1String("1"); }
    // Conditions use the same type as values: the text 1 for true, 0 for false and no value for
    // unknown. Truth takes only the text 1 as true.
    static std::optional<QString> Bool(bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); }

    // Precedence comes from the chain of calls: Condition splits at OR, Conjunction at AND,
    // Negation takes NOT, Comparison the operators, Additive + and -. The right side is evaluated
    // even when the left side has decided the result, since evaluating it is also what moves the
    // cursor over it.
    std::optional<QString> Condition()
    {
        std::optional<QString> left = Conjunction();
        while (Take("OR")) {
            const std::optional<QString> right = Conjunction();
            left = Bool(Truth(left) || Truth(right));
        }
        return left;
    }
    std::optional<QString> Conjunction()
    {
        std::optional<QString> left = Negation();
        while (Take("AND")) {
            const std::optional<QString> right = Negation();
            left = Bool(Truth(left) && Truth(right));
        }
        return left;
    }
    std::optional<QString> Negation()
    {
        // Counted as a level of its own, because a row of NOTs calls this method again without
        // passing through Value.
        const Nest nest(*this);
        if (Take("NOT"))
            return Bool(!Truth(Negation()));
        return Comparison();
    }
    // a + b, a - b: numbers add up, texts joined by + concatenate; NULL
    // stays NULL.
    std::optional<QString> Additive()
    {
        // Works from left to right: 10 - 3 - 2 becomes 7 and then 5.
        std::optional<QString> left = Value();
        while (AtOp("+") || AtOp("-")) {
            const bool plus = AtOp("+");
            ++m_i;
            const std::optional<QString> right = Value();
            // After a NULL the rest of the chain is still read, so that the cursor ends behind the
            // expression.
            if (!left || !right) {
                left = std::nullopt;
                continue;
            }
            // Numbers and literals have the same form, a text, so the test is whether both sides
            // convert to integers: 5 + 1 gives 6, while 'a' + '1' gives a1.
            bool ln = false, rn = false;
            const qint64 l = left->toLongLong(&ln), r = right->toLongLong(&rn);
            if (ln && rn)
                left = QString::number(plus ? l + r : l - r);
            else if (plus)
                left = *left + *right;
            else
                Cannot(QStringLiteral("subtracting texts"));
        }
        return left;
    }
    std::optional<QString> Comparison()
    {
        const std::optional<QString> left = Additive();
        if (Take("IS")) {
            // IS NULL and IS NOT NULL give a definite 1 or 0. The operators below give no value as
            // soon as one side is NULL.
            const bool negated = Take("NOT");
            Expect("NULL");
            return Bool(negated ? left.has_value() : !left.has_value());
        }
        static const char *const ops[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
        // At most one operator is read. With none of them the value of Additive is passed through,
        // which is why Condition also serves for plain values, for instance those of an INSERT.
        for (const char *op : ops) {
            if (!AtOp(op))
                continue;
            ++m_i;
            QString o = QLatin1String(op);
            // "<" ">" "=" may come as single symbols.
            if ((o == QLatin1String("<") || o == QLatin1String(">") || o == QLatin1String("!")) &&
                AtOp("=")) {
                o += QLatin1Char('=');
                ++m_i;
            } else if (o == QLatin1String("<") && AtOp(">")) {
                o = QStringLiteral("<>");
                ++m_i;
            }
            const std::optional<QString> right = Additive();
            if (!left || !right)
                return std::nullopt;
            bool ln = false, rn = false;
            const qint64 l = left->toLongLong(&ln), r = right->toLongLong(&rn);
            // Two integers are compared by value, so 9 is less than 10; compared as texts the
            // order would be the reverse. If one side does not convert, both are compared as texts
            // without regard to case.
            const int c = ln && rn ? (l < r   ? -1
                                      : l > r ? 1
                                              : 0)
                                   : left->compare(*right, Qt::CaseInsensitive);
            if (o == QLatin1String("="))
                return Bool(c == 0);
            if (o == QLatin1String("<>") || o == QLatin1String("!="))
                return Bool(c != 0);
            if (o == QLatin1String("<"))
                return Bool(c < 0);
            if (o == QLatin1String(">"))
                return Bool(c > 0);
            if (o == QLatin1String("<="))
                return Bool(c <= 0);
            return Bool(c >= 0);
        }
        return left;
    }
    // Reads one operand: a parenthesis, a signed value, a literal, a variable, an integer, NULL or
    // one of three functions. What it does not know stops the batch, so that no condition is
    // decided on a made-up value.
    std::optional<QString> Value()
    {
        const Nest nest(*this);
        if (!More())
            Cannot(QStringLiteral("expected a value"));
        // Refers to the token itself and not to the cursor, so `k` still means this token after
        // m_i has moved on.
        const StrictTok &k = Cur();
        if (k.IsOp("(")) {
            ++m_i;
            std::optional<QString> v;
            // A parenthesis holds a scalar SELECT or a condition; Condition covers sums and plain
            // values as well. ScalarSelect stops in front of the closing parenthesis, which is
            // expected below for both.
            if (At("SELECT"))
                v = ScalarSelect();
            else
                v = Condition();
            ExpectOp(")");
            return v;
        }
        if (k.IsOp("-")) {
            // The sign applies to the single operand behind it, so -5 + 3 gives -2. NULL stays
            // NULL.
            ++m_i;
            const std::optional<QString> v = Value();
            return v ? std::optional<QString>(QString::number(-v->toLongLong())) : std::nullopt;
        }
        if (k.kind == StrictTok::String) {
            ++m_i;
            return k.value;
        }
        if (k.kind == StrictTok::Var) {
            ++m_i;
            if (k.text.startsWith(QLatin1String("@@"))) {
                // Read from the session at this moment, so it follows a BEGIN TRAN or COMMIT
                // earlier in the same batch.
                if (k.text.compare(QLatin1String("@@TRANCOUNT"), Qt::CaseInsensitive) == 0)
                    return QString::number(m_session.tranCount);
                if (k.text.compare(QLatin1String("@@ERROR"), Qt::CaseInsensitive) == 0)
                    return QStringLiteral("0");
                Cannot();
            }
            // Variables are stored under their case-folded names, so @Id and @id are the same one.
            // A variable that was declared without a value is found and gives NULL, while an
            // undeclared one stops the batch.
            const auto it = m_vars.find(k.text.toCaseFolded());
            if (it == m_vars.end())
                Cannot(QStringLiteral("undeclared variable %1").arg(k.text));
            return it->second;
        }
        if (k.kind == StrictTok::Word) {
            bool number = false;
            // A word that converts to a 64-bit integer is a number and keeps its text as its
            // value.
            k.text.toLongLong(&number);
            if (number) {
                ++m_i;
                return k.text;
            }
            if (k.Is("NULL")) {
                ++m_i;
                return std::nullopt;
            }
            if (k.Is("OBJECT_ID")) {
                ++m_i;
                ExpectOp("(");
                const QString name = TakeLiteral();
                QString type;
                if (TakeOp(","))
                    type = TakeLiteral().trimmed();
                ExpectOp(")");
                return ObjectId(name, type);
            }
            if (k.Is("IDENT_CURRENT")) {
                ++m_i;
                ExpectOp("(");
                const QString name = TakeLiteral();
                ExpectOp(")");
                return IdentCurrent(name);
            }
            if (k.Is("OBJECTPROPERTY")) {
                ++m_i;
                ExpectOp("(");
                // The inner OBJECT_ID is read here and not through Value. Its result would be 1
                // for whatever object it finds, and the name, which ObjectProperty needs, would be
                // lost.
                Expect("OBJECT_ID");
                ExpectOp("(");
                const QString name = TakeLiteral();
                QString type;
                if (TakeOp(","))
                    type = TakeLiteral().trimmed();
                ExpectOp(")");
                ExpectOp(",");
                const QString property = TakeLiteral().trimmed();
                ExpectOp(")");
                return ObjectProperty(name, type, property);
            }
        }
        Cannot();
    }
    // The object a name literal names: its schema (dbo when none) and name.
    QString LiteralObjectName(const QString &text)
    {
        // The literal is tokenized like a batch, so N'[dbo].[Order Lines]' loses its brackets in
        // the same way as a name in a statement. A name of one part is placed in dbo.
        std::vector<StrictTok> toks;
        if (!strictTokenize(text, toks) || toks.empty())
            Cannot(QStringLiteral("an object name"));
        QStringList parts;
        for (const StrictTok &k : toks)
            if (!k.IsOp("."))
                parts << k.value;
        return FixtureStateName(
            {parts.size() >= 2 ? parts.at(parts.size() - 2) : QStringLiteral("dbo"), parts.last()});
    }
    // The identity column of a table, or null.
    static FixtureStateObject *IdentityColumn(FixtureStateObject &table)
    {
        // The pointer leads into the parts of the table that was passed, so DBCC CHECKIDENT can
        // change the column through it.
        for (FixtureStateObject &p : table.parts)
            if (p.kind == QLatin1String("column") && p.HasWord(QStringLiteral("identity")))
                return &p;
        return nullptr;
    }
    // IDENT_CURRENT(N'table'): the current value the state records on the
    // identity column ("current 12"); NULL without a table, an identity
    // column or a recorded value.
    std::optional<QString> IdentCurrent(const QString &text)
    {
        FixtureStateObject *table = m_db.Find(QStringLiteral("table"), LiteralObjectName(text));
        FixtureStateObject *column = table ? IdentityColumn(*table) : nullptr;
        if (!column || !column->HasWord(QStringLiteral("current")))
            return std::nullopt;
        return column->Word(QStringLiteral("current"));
    }
    // OBJECTPROPERTY(OBJECT_ID(N'name'), N'property') for the properties the
    // scripts ask: whether a table has a full-text index, and a trigger's
    // first and last positions ("first INSERT" words of the trigger).
    std::optional<QString> ObjectProperty(const QString &text, const QString &type, const QString &property)
    {
        const QString name = LiteralObjectName(text);
        // The two captured words, for example First and Insert, are the pair of words that
        // strictTriggerHasOrder looks for on the trigger.
        static const QRegularExpression order(
            QStringLiteral("^ExecIs(First|Last)(Insert|Update|Delete)Trigger$"),
            QRegularExpression::CaseInsensitiveOption);
        if (property.compare(QLatin1String("TableFulltextCatalogId"), Qt::CaseInsensitive) == 0) {
            const FixtureStateObject *table = m_db.Find(QStringLiteral("table"), name);
            // With a type other than U the inner OBJECT_ID would not have found the table, so the
            // property is NULL as for a missing one.
            if (!table || (!type.isEmpty() && type.compare(QLatin1String("U"), Qt::CaseInsensitive) != 0))
                return std::nullopt;
            for (const FixtureStateObject &p : table->parts)
                if (p.kind == QLatin1String("fulltext"))
                    return QStringLiteral("1");
            return QStringLiteral("0");
        }
        if (const QRegularExpressionMatch m = order.match(property); m.hasMatch()) {
            const FixtureStateObject *trigger = m_db.Find(QStringLiteral("trigger"), name);
            if (!trigger)
                return std::nullopt;
            return Bool(strictTriggerHasOrder(*trigger, m.captured(1), m.captured(2)));
        }
        // A property that is not listed stops the batch; a NULL would let the script take a branch
        // on a value that nobody worked out.
        Cannot(QStringLiteral("object property %1").arg(property));
    }
    // SELECT COUNT_BIG(*) | COUNT(*) FROM t [WITH (...)]: the table's rows.
    std::optional<QString> ScalarSelect()
    {
        // Answers from the row count kept among the words of the table. Since it is a count and
        // not rows, a WHERE cannot be applied and is refused.
        Expect("SELECT");
        if (!(Take("COUNT_BIG") || Take("COUNT")))
            Cannot();
        ExpectOp("(");
        ExpectOp("*");
        ExpectOp(")");
        Expect("FROM");
        QString shown;
        const FixtureStateObject *t = TableRef(&shown);
        SkipHints();
        if (At("WHERE"))
            Cannot(QStringLiteral("row filters are not evaluated"));
        const QString rows = t->Word(QStringLiteral("rows"));
        // A table without a recorded count has 0 rows.
        return rows.isEmpty() ? QStringLiteral("0") : rows;
    }
    void SkipHints()
    {
        // WITH is taken only with a parenthesis behind it, so a WITH that means something else
        // stays for the caller.
        if (At("WITH") && m_i + 1 < m_end && m_t[m_i + 1].IsOp("(")) {
            ++m_i;
            SkipParens();
        }
    }

    // OBJECT_ID(N'name'[, N'type']): 1 for an object of the state, NULL otherwise.
    std::optional<QString> ObjectId(const QString &text, const QString &type)
    {
        // Empty or broken text gives NULL here, whereas LiteralObjectName stops the batch for it.
        std::vector<StrictTok> toks;
        if (!strictTokenize(text, toks) || toks.empty())
            return std::nullopt;
        QStringList parts;
        for (size_t i = 0; i < toks.size(); ++i) {
            if (toks[i].IsOp(".")) {
                // Two dots in a row leave an empty part: tempdb..#t gives tempdb, an empty text
                // and #t. For a permanent object the empty part then becomes dbo.
                if (i == 0 || toks[i - 1].IsOp("."))
                    parts << QString();
                continue;
            }
            parts << toks[i].value;
        }
        const QString last = parts.last();
        // Temporary tables are looked up by their last part alone, in the session's own state. The
        // type argument is not consulted for them.
        const bool temp = last.startsWith(QLatin1Char('#'));
        if (temp) {
            const FixtureObjectState &state = m_temp;
            return state.Find(QStringLiteral("table"), FixtureStateName({last}))
                       ? std::optional<QString>(QStringLiteral("1"))
                       : std::nullopt;
        }
        QString schema = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
        if (schema.isEmpty())
            schema = QStringLiteral("dbo");
        const QString name = FixtureStateName({schema, last});
        const QString t = type.toUpper();
        // FN, IF and TF lead to one kind, because Module does not record which sort a function is.
        // A code that is not listed stops the batch, since NULL would tell the script that the
        // object is missing.
        static const std::map<QString, QString> kinds = {
            {QStringLiteral("U"), QStringLiteral("table")},
            {QStringLiteral("V"), QStringLiteral("view")},
            {QStringLiteral("P"), QStringLiteral("procedure")},
            {QStringLiteral("TR"), QStringLiteral("trigger")},
            {QStringLiteral("SN"), QStringLiteral("synonym")},
            {QStringLiteral("SO"), QStringLiteral("sequence")},
            {QStringLiteral("SQ"), QStringLiteral("queue")},
            {QStringLiteral("D"), QStringLiteral("default")},
            {QStringLiteral("R"), QStringLiteral("rule")},
            {QStringLiteral("FN"), QStringLiteral("function")},
            {QStringLiteral("IF"), QStringLiteral("function")},
            {QStringLiteral("TF"), QStringLiteral("function")},
        };
        if (!t.isEmpty()) {
            const auto it = kinds.find(t);
            if (it == kinds.end())
                Cannot(QStringLiteral("object type %1").arg(type));
            return m_db.Find(it->second, name) ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
        }
        // Without a type an object of any schema-scoped kind counts, and so does a constraint of
        // that name.
        return SchemaObject(name) ? std::optional<QString>(QStringLiteral("1")) : std::nullopt;
    }

    // -- the state ------------------------------------------------------------

    // An object of the schema-scoped namespace (tables, modules, synonyms,
    // ... and the constraints of tables) by canonical two-part name.
    const FixtureStateObject *SchemaObject(const QString &name) const
    {
        // Objects come first, then constraints. A constraint is a part of its table with a name of
        // one part, so dbo.PK_T is found as the part PK_T of some table in dbo. The pointer
        // returned is then the part, not an object; callers that want to change an object look it
        // up again by kind and name.
        for (const FixtureStateObject &o : m_db.objects)
            if (kStrictSchemaScoped.contains(o.kind) && FixtureSameName(o.name, name))
                return &o;
        const QStringList parts = FixtureNameParts(name);
        for (const FixtureStateObject &o : m_db.objects) {
            if (o.kind != QLatin1String("table") ||
                !FixtureSameName(FixtureNameParts(o.name).first(), parts.first()))
                continue;
            for (const FixtureStateObject &p : o.parts)
                if ((p.kind == QLatin1String("key") || p.kind == QLatin1String("check") ||
                     p.kind == QLatin1String("default")) &&
                    FixtureSameName(p.name, FixtureStateName({parts.last()})))
                    return &p;
        }
        return nullptr;
    }
    // Tables whose last name part starts with # are kept in m_temp, the others in m_db. The name
    // has to be canonical, as IsTemp takes it apart.
    FixtureObjectState &StateFor(const QString &name) { return IsTemp(name) ? m_temp : m_db; }
    static bool IsTemp(const QString &canonical)
    {
        return FixtureNameParts(canonical).last().startsWith(QLatin1Char('#'));
    }
    // A table named at the cursor ("#t" a temporary one, "tempdb..#t" too).
    QString TakeTableName(QString *shown)
    {
        const QStringList parts = TakeNameParts();
        // A temporary name loses its database and schema here. What remains is the one-part name
        // under which m_temp keeps the table.
        if (parts.last().startsWith(QLatin1Char('#'))) {
            *shown = parts.last();
            return FixtureStateName({parts.last()});
        }
        QString schema = parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
        if (schema.isEmpty())
            schema = QStringLiteral("dbo");
        *shown = schema + QLatin1Char('.') + parts.last();
        return FixtureStateName({schema, parts.last()});
    }
    // Never returns null: a missing table is refused with `missing`. The pointer leads into m_db
    // or m_temp, so a change made through it takes effect when Simple writes the copies back.
    FixtureStateObject *TableRef(QString *shown, StrictRefusalId missing = rfTableMissing)
    {
        const QString name = TakeTableName(shown);
        FixtureStateObject *t = StateFor(name).Find(QStringLiteral("table"), name);
        if (!t)
            strictRefuse(missing, {*shown});
        return t;
    }
    bool SchemaExists(const QString &schemaName) const
    {
        // dbo and sys count as present even when the state lists no schema of that name.
        return m_db.Find(QStringLiteral("schema"), FixtureStateName({schemaName})) ||
               schemaName.compare(QLatin1String("dbo"), Qt::CaseInsensitive) == 0 ||
               schemaName.compare(QLatin1String("sys"), Qt::CaseInsensitive) == 0;
    }
    void CheckSchemaOf(const QString &canonical)
    {
        // Throws for a missing schema and otherwise does nothing. Temporary tables have no schema,
        // so they pass.
        const QString schema = FixtureNameParts(canonical).first();
        if (!IsTemp(canonical) && !SchemaExists(schema))
            strictRefuse(rfSchemaMissing, {schema});
    }
    void CheckNewSchemaObject(const QString &canonical, const QString &shown)
    {
        // The schema is checked before the name, so CREATE TABLE x.T with no schema x answers
        // 2760. A name that is taken answers 2714, whichever schema-scoped kind holds it, a
        // constraint included.
        CheckSchemaOf(canonical);
        if (IsTemp(canonical) ? m_temp.Find(QStringLiteral("table"), canonical) != nullptr
                              : SchemaObject(canonical) != nullptr)
            strictRefuse(rfExists, {FixtureNameParts(canonical).last()});
        (void)shown;
    }
    // Whether the type a column or parameter names exists; the type word.
    QString TakeType(int position)
    {
        // `position` is the number of the column or parameter, counted from 1, for message 2715.
        // The result is the first word of a column: a built-in type in lower case such as
        // decimal(10,2), xml(dbo.Notes) for a typed one, or the canonical two-part name of a
        // user-defined type. Users and Module search for these forms.
        const QStringList parts = TakeNameParts();
        QString args;
        if (AtOp("(")) {
            const size_t from = m_i;
            SkipParens();
            // One blank between two tokens: xml(CONTENT dbo.Notes) keeps
            // its words apart.
            for (size_t k = from; k < m_i; ++k)
                args += (k == from ? QString() : QStringLiteral(" ")) + m_t[k].text;
        }
        if (parts.size() == 1 && strictBuiltInType(parts.first())) {
            const QString base = parts.first().toLower();
            if (base == QLatin1String("xml") && !args.isEmpty()) {
                // xml(CONTENT dbo.Notes), xml(dbo.Notes): a typed column.
                const size_t save = m_i;
                // The arguments arrive as "( CONTENT dbo . Notes )". Without the outer parentheses
                // they are tokenized again; CONTENT, DOCUMENT and the dots are left out, and dbo
                // and Notes remain.
                std::vector<StrictTok> inner;
                strictTokenize(args.mid(1, args.size() - 2), inner);
                QStringList cparts;
                for (const StrictTok &k : inner)
                    if (!k.IsOp(".") && !k.Is("CONTENT") && !k.Is("DOCUMENT"))
                        cparts << k.value;
                m_i = save;
                if (cparts.isEmpty())
                    Cannot();
                const QString coll = FixtureStateName(
                    {cparts.size() >= 2 ? cparts.at(cparts.size() - 2) : QStringLiteral("dbo"),
                     cparts.last()});
                // A missing collection is answered like a missing type, 2715, with xml as the name
                // of the type.
                if (!m_db.Find(QStringLiteral("collection"), coll))
                    strictRefuse(rfTypeMissing, {QString::number(position), QStringLiteral("xml")});
                return QStringLiteral("xml(") + coll + QLatin1Char(')');
            }
            // decimal(10, 2) has its arguments as "( 10 , 2 )" at this point. Taking the blanks
            // out gives decimal(10,2), whatever spacing the script used.
            return base + args.toLower().remove(QLatin1Char(' '));
        }
        // Neither built in nor written without a schema: the type has to be in the state, and it
        // is looked for in dbo when no schema is given.
        QString schema = parts.size() >= 2 ? parts.at(parts.size() - 2) : QStringLiteral("dbo");
        const QString name = FixtureStateName({schema, parts.last()});
        if (!m_db.Find(QStringLiteral("type"), name))
            strictRefuse(rfTypeMissing, {QString::number(position), parts.join(QLatin1Char('.'))});
        return name;
    }

    // Everything that refers to a table, type, collection ...: the
    // reference words of the state.
    QStringList Users(const QString &kind, const QString &name) const;

    // The name SQL Server gives an unnamed constraint: its kind, its
    // table and a number ("PK__BigLog__1").
    static QString GeneratedName(const FixtureStateObject &key, const FixtureStateObject &table)
    {
        // `key.words` has to be filled before the call, since primary, unique and foreign are told
        // apart by the first word. The number is the count of the table's parts plus one: a
        // primary key written on the first column of dbo.T is added before the column itself and
        // becomes PK__T__1.
        const QString first = key.words.value(0);
        const QString kind = key.kind == QLatin1String("check")     ? QStringLiteral("CK")
                             : key.kind == QLatin1String("default") ? QStringLiteral("DF")
                             : first == QLatin1String("primary")    ? QStringLiteral("PK")
                             : first == QLatin1String("unique")     ? QStringLiteral("UQ")
                                                                    : QStringLiteral("FK");
        return FixtureStateName(
            {QStringLiteral("%1__%2__%3")
                 .arg(kind, FixtureNameParts(table.name).last(), QString::number(table.parts.size() + 1))});
    }

    // The filegroup or partition scheme a table or index goes on; PRIMARY
    // is always there. No documented refusal says what a missing one
    // answers: it cannot be evaluated.
    QString DataSpace(const QString &name)
    {
        // Does not move the cursor. A parenthesis behind the name means a partition scheme with
        // its column, which the caller reads afterwards and appends to the result.
        const QString space = FixtureStateName({name});
        const bool scheme = AtOp("(");
        if (!FixtureSameName(name, QStringLiteral("PRIMARY")) &&
            !m_db.Find(scheme ? QStringLiteral("partition-scheme") : QStringLiteral("filegroup"), space))
            Cannot(QStringLiteral("no documented refusal for a missing %1")
                       .arg(scheme ? QStringLiteral("partition scheme") : QStringLiteral("filegroup")));
        return space;
    }

    void Simple(size_t i, size_t end);
    void Create(bool alter);
    void Drop();
    void AlterTable();
    void CreateTable(bool selectInto = false);
    void ColumnOrConstraint(FixtureStateObject &table, const QString &tableShown, bool alter, int position);
    void AddKey(FixtureStateObject &table, const QString &tableShown, QString name, bool alter);
    void CreateIndex();
    void Module(const QString &kind, bool alter);
    void Grant();
    void Exec();
    void Dml(const QString &verb);
    void Select();
    void SetStatement();
    void Transaction(const QString &verb);
    void CheckSetOptions(StrictRefusalId id, const QString &statement);
    void AddRows(FixtureStateObject &table, qint64 rows);
    void RowCount(qint64 n);
    void Nested(const QString &text, const std::map<QString, QString> &outputs);
};

} // namespace

namespace
{

// Tells who stands in the way of a drop or a rename: the names, joined with dots, of objects that
// refer to `name`. What counts as a reference depends on `kind`. Foreign keys to a table come with
// the prefix fk: and owned objects as kind:name, and the callers test these prefixes. A kind
// without a branch gives an empty list.
QStringList StrictRun::Users(const QString &kind, const QString &name) const
{
    QStringList out;
    for (const FixtureStateObject &o : m_db.objects) {
        const QString shown = FixtureNameParts(o.name).join(QLatin1Char('.'));
        if (kind == QLatin1String("type") || kind == QLatin1String("collection")) {
            // A column typed with a collection has the first word xml(dbo.Notes), so the
            // collection is searched for in that form. In the uses list of a module it stands as
            // its bare name.
            const QString want =
                kind == QLatin1String("type") ? name : QStringLiteral("xml(") + name + QLatin1Char(')');
            bool used = false;
            for (const FixtureStateObject &p : o.parts)
                if (p.kind == QLatin1String("column") && !p.words.isEmpty() &&
                    FixtureSameName(p.words.first(), want))
                    used = true;
            if (strictListHas(o.Word(QStringLiteral("uses")), name))
                used = true;
            if (used)
                out << shown;
        } else if (kind == QLatin1String("table")) {
            // The foreign keys of a table to itself are left out, so they do not keep it from
            // being dropped.
            if (o.kind == QLatin1String("table") && !FixtureSameName(o.name, name))
                for (const FixtureStateObject &p : o.parts)
                    if (p.kind == QLatin1String("key") &&
                        FixtureSameName(p.Word(QStringLiteral("references")), name))
                        out << QStringLiteral("fk:") + FixtureNameParts(p.name).join(QLatin1Char('.'));
            // Modules count only when they are schema bound. Module writes the references word for
            // those alone.
            if (o.HasWord(QStringLiteral("schemabound")) &&
                strictListHas(o.Word(QStringLiteral("references")), name))
                out << shown;
        } else if (kind == QLatin1String("view") || kind == QLatin1String("function")) {
            if (o.HasWord(QStringLiteral("schemabound")) &&
                strictListHas(o.Word(QStringLiteral("references")), name))
                out << shown;
        } else if (kind == QLatin1String("partition-function")) {
            if (o.kind == QLatin1String("partition-scheme") &&
                FixtureSameName(o.Word(QStringLiteral("function")), name))
                out << shown;
        } else if (kind == QLatin1String("partition-scheme")) {
            auto on = [&](const FixtureStateObject &x) {
                // The word behind "on" may carry a column, as in ps(Region). It is cut at the
                // parenthesis before the names are compared.
                const QString ds = FixtureNameParts(x.Word(QStringLiteral("on"))).join(QLatin1Char('.'));
                const qsizetype paren = ds.indexOf(QLatin1Char('('));
                return FixtureSameName(FixtureStateName({paren < 0 ? ds : ds.left(paren)}), name);
            };
            if (o.kind == QLatin1String("table")) {
                // A key or an index can lie on the scheme while its table lies elsewhere, so the
                // parts are asked as well. The table is listed once, however many of them match.
                bool used = on(o);
                for (const FixtureStateObject &p : o.parts)
                    used = used ||
                           ((p.kind == QLatin1String("index") || p.kind == QLatin1String("key")) && on(p));
                if (used)
                    out << shown;
            }
        } else if (kind == QLatin1String("contract")) {
            // The last word of a service is the list of its contracts. In the next branch the
            // first word of a contract is the list of its message types.
            if (o.kind == QLatin1String("service") && strictListHas(o.words.value(o.words.size() - 1), name))
                out << shown;
        } else if (kind == QLatin1String("message-type")) {
            if (o.kind == QLatin1String("contract") && strictListHas(o.words.value(0), name))
                out << shown;
        } else if (kind == QLatin1String("queue")) {
            if (o.kind == QLatin1String("service") && FixtureSameName(o.Word(QStringLiteral("queue")), name))
                out << shown;
        } else if (kind == QLatin1String("fulltext-catalog")) {
            // A full-text index is a part of its table and is named after its catalog, so the
            // part's name is what is compared.
            if (o.kind == QLatin1String("table"))
                for (const FixtureStateObject &p : o.parts)
                    if (p.kind == QLatin1String("fulltext") && FixtureSameName(p.name, name))
                        out << shown;
        } else if (kind == QLatin1String("schema")) {
            // Types and XML schema collections live in schemas too, although they are not in the
            // shared namespace of kStrictSchemaScoped. Leaving them out would let a schema go
            // while it still holds them.
            const bool scoped = kStrictSchemaScoped.contains(o.kind) || o.kind == QLatin1String("type") ||
                                o.kind == QLatin1String("collection");
            if (scoped && FixtureSameName(FixtureStateName({FixtureNameParts(o.name).first()}), name))
                out << shown;
        } else if (kind == QLatin1String("default") || kind == QLatin1String("rule")) {
            // sp_bindefault and sp_bindrule store the word default or rule with the bound name
            // behind it, on a column or on an alias type. Both places are searched, with `kind`
            // itself as the word.
            for (const FixtureStateObject &p : o.parts)
                if (p.kind == QLatin1String("column") && FixtureSameName(p.Word(kind), name))
                    out << shown;
            if (o.kind == QLatin1String("type") && FixtureSameName(o.Word(kind), name))
                out << shown;
        } else if (kind == QLatin1String("assembly")) {
            if (FixtureSameName(o.Word(QStringLiteral("assembly")), name))
                out << shown;
        } else if (kind == QLatin1String("owner")) {
            // The kind is put in front because the callers care about schemas only and look for
            // the prefix schema:.
            if (FixtureSameName(o.Word(QStringLiteral("owner")), name))
                out << o.kind + QLatin1Char(':') + shown;
        }
    }
    return out;
}

void StrictRun::CheckSetOptions(StrictRefusalId id, const QString &statement)
{
    // These options count as wrong when the session has set them to OFF; one that was not set
    // counts as right. NUMERIC_ROUNDABORT below is the opposite and must not be ON. The wrong ones
    // are gathered first, so that one message names them together.
    static const char *const needed[] = {"ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS",
                                         "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER"};
    QStringList wrong;
    for (const char *o : needed) {
        const auto it = m_session.strict->options.find(QLatin1String(o));
        if (it != m_session.strict->options.end() && it->second == QLatin1String("OFF"))
            wrong << QLatin1String(o);
    }
    const auto nra = m_session.strict->options.find(QStringLiteral("NUMERIC_ROUNDABORT"));
    if (nra != m_session.strict->options.end() && nra->second == QLatin1String("ON"))
        wrong << QStringLiteral("NUMERIC_ROUNDABORT");
    if (!wrong.isEmpty())
        strictRefuse(id, {statement, wrong.join(QStringLiteral(", "))});
}

void StrictRun::RowCount(qint64 n)
{
    // SET NOCOUNT ON holds back the item. The count kept in the state is changed by AddRows and
    // does not depend on it.
    const auto it = m_session.strict->options.find(QStringLiteral("NOCOUNT"));
    if (it != m_session.strict->options.end() && it->second == QLatin1String("ON"))
        return;
    FixtureItem item;
    item.kind = FixtureItem::RowCount;
    item.count = n;
    out.push_back(item);
}

void StrictRun::AddRows(FixtureStateObject &table, qint64 rows)
{
    // `rows` may be negative: TRUNCATE and DELETE pass minus the current count. A table without a
    // recorded count starts from 0 and gets the two words appended. With rows 5, adding 3 leaves
    // rows 8.
    bool ok = false;
    const qint64 now = table.Word(QStringLiteral("rows")).toLongLong(&ok);
    const qint64 total = (ok ? now : 0) + rows;
    for (qsizetype i = 0; i + 1 < table.words.size(); ++i)
        if (table.words.at(i).compare(QLatin1String("rows"), Qt::CaseInsensitive) == 0) {
            table.words[i + 1] = QString::number(total);
            return;
        }
    table.words << QStringLiteral("rows") << QString::number(total);
}

void StrictRun::Simple(size_t i, size_t end)
{
    // The order of steps matters: the statement is classified and checked against an open
    // transaction, transactions are then handled without copies, and the states are copied for the
    // rest. A refusal thrown before the final write-back leaves the model as the previous
    // statement left it.
    m_start = i;
    m_i = i;
    m_end = end;
    QString names;
    const int kind = ClassifyStatement(Statement(), names);
    // The kinds that run outside a transaction only.
    if (m_session.tranCount > 0 && kind == skAlterDatabase)
        strictRefuse(rfAlterDatabaseInTran, {QStringLiteral("ALTER DATABASE")});
    // Depends on the numbering of the statement kinds: the six values from skCreateFulltextCatalog
    // on have to stay together and in this place. StatementPattern supplies the statement name for
    // message 574.
    if (m_session.tranCount > 0 && kind >= skCreateFulltextCatalog && kind <= skCreateFulltextCatalog + 5)
        strictRefuse(rfNotInTran, {StatementPattern(kind).trimmed()});
    const QString verb = m_t[i].Upper();
    // Transactions and nested batches change what the session sees: no
    // copy of the state for them.
    if (verb == QLatin1String("BEGIN") || verb == QLatin1String("COMMIT") ||
        verb == QLatin1String("ROLLBACK") || verb == QLatin1String("SAVE")) {
        Transaction(verb);
        return;
    }
    // These are whole copies, so a statement that is refused half way leaves no trace. The methods
    // below edit them and not the model.
    m_db = m_model.WorkingState(m_session, m_session.database);
    m_temp = m_model.WorkingState(m_session, QStringLiteral("#"));
    if (verb == QLatin1String("EXEC") || verb == QLatin1String("EXECUTE")) {
        Exec();
    } else {
        // Steps past the verb, where the other methods begin to read. Exec sets its cursor itself.
        ++m_i;
        if (verb == QLatin1String("CREATE"))
            Create(false);
        else if (verb == QLatin1String("ALTER"))
            Create(true);
        else if (verb == QLatin1String("DROP"))
            Drop();
        else if (verb == QLatin1String("GRANT") || verb == QLatin1String("DENY") ||
                 verb == QLatin1String("REVOKE"))
            Grant();
        else if (verb == QLatin1String("INSERT") || verb == QLatin1String("UPDATE") ||
                 verb == QLatin1String("DELETE") || verb == QLatin1String("TRUNCATE"))
            Dml(verb);
        else if (verb == QLatin1String("SELECT"))
            Select();
        else if (verb == QLatin1String("SET"))
            SetStatement();
        else if (verb == QLatin1String("DECLARE")) {
            while (More()) {
                if (Cur().kind != StrictTok::Var)
                    Cannot();
                // A variable declared without a value is NULL. Declaring the same name again
                // replaces its value.
                const QString var = Cur().text.toCaseFolded();
                ++m_i;
                Take("AS");
                if (At("TABLE"))
                    Cannot(QStringLiteral("table variables are not evaluated"));
                // The type is read and dropped, since a variable holds a text whatever its type
                // is. SkipParens takes the length, if there is one.
                TakeNameParts();
                SkipParens();
                std::optional<QString> value;
                if (TakeOp("="))
                    value = Value();
                m_vars[var] = value;
                if (!TakeOp(","))
                    break;
            }
        } else if (verb == QLatin1String("RAISERROR")) {
            ExpectOp("(");
            QString message;
            if (Cur().kind == StrictTok::String)
                message = TakeLiteral();
            else
                Cannot();
            ExpectOp(",");
            const std::optional<QString> severity = Value();
            ExpectOp(",");
            const std::optional<QString> state = Value();
            QStringList args;
            while (TakeOp(",")) {
                const std::optional<QString> v = Value();
                // A NULL argument is shown as (null) in the message.
                args << v.value_or(QStringLiteral("(null)"));
            }
            ExpectOp(")");
            if (Take("WITH"))
                while (More())
                    ++m_i;
            FixtureItem e;
            e.number = 50000;
            // When an argument was NULL, severity falls back to 16 and state to 1.
            e.severity = severity ? severity->toInt() : 16;
            e.state = state ? state->toInt() : 1;
            // Above severity 10 the item is an error, otherwise a message. Unlike a refusal it is
            // put out without an exception, so the batch goes on behind it.
            e.kind = e.severity > 10 ? FixtureItem::Error : FixtureItem::Message;
            QString text;
            int n = 0;
            // %s and %d take the arguments in order: 'Step %d of %s' with 2 and load gives Step 2
            // of load. A percent sign before another character is copied as it is, and a missing
            // argument leaves nothing in its place.
            for (qsizetype k = 0; k < message.size(); ++k) {
                if (message.at(k) == QLatin1Char('%') && k + 1 < message.size() &&
                    (message.at(k + 1) == QLatin1Char('s') || message.at(k + 1) == QLatin1Char('d'))) {
                    text += args.value(n++);
                    ++k;
                } else {
                    text += message.at(k);
                }
            }
            e.text = text;
            out.push_back(e);
        } else if (verb == QLatin1String("PRINT")) {
            const std::optional<QString> v = Value();
            FixtureItem msg;
            msg.kind = FixtureItem::Message;
            msg.text = v.value_or(QString());
            out.push_back(msg);
        } else if (verb == QLatin1String("DBCC")) {
            if (!Take("CHECKIDENT"))
                Cannot();
            ExpectOp("(");
            const QString name = LiteralObjectName(TakeLiteral());
            // Three forms are read: RESEED with a value, RESEED without one, and NORESEED. Leaving
            // out the second argument is the same as RESEED without a value. Of these only the
            // first changes the state.
            std::optional<QString> reseed;
            bool reseeding = false;
            if (TakeOp(",")) {
                if (Take("RESEED")) {
                    reseeding = true;
                    if (TakeOp(","))
                        reseed = Value();
                } else {
                    Expect("NORESEED");
                }
            } else {
                reseeding = true;
            }
            ExpectOp(")");
            Take("WITH") && Take("NO_INFOMSGS");
            FixtureStateObject *table = m_db.Find(QStringLiteral("table"), name);
            FixtureStateObject *column = table ? IdentityColumn(*table) : nullptr;
            if (!column)
                Cannot(QStringLiteral("no identity column"));
            // RESEED without a value raises the current value to the
            // column's highest, which the state does not keep: it stays.
            if (reseeding && reseed)
                strictSetWord(*column, QStringLiteral("current"), *reseed);
        } else if (verb == QLatin1String("ENABLE") || verb == QLatin1String("DISABLE")) {
            Expect("TRIGGER");
            QStringList triggers;
            if (!Take("ALL")) {
                do {
                    triggers << TakeObjectName();
                } while (TakeOp(","));
            }
            Expect("ON");
            if (Take("DATABASE")) {
                // A database trigger is kept under a name of one part, so the schema that
                // TakeObjectName put in front is taken off again. The list is empty for ALL, and
                // then there is nothing to check.
                for (const QString &t : triggers)
                    if (!m_db.Find(QStringLiteral("ddl-trigger"),
                                   FixtureStateName({FixtureNameParts(t).last()})))
                        Cannot(QStringLiteral("no such database trigger"));
            } else if (Take("ALL")) {
                Expect("SERVER");
                Cannot(QStringLiteral("server triggers are not evaluated"));
            } else {
                QString shown;
                const FixtureStateObject *table = TableRef(&shown);
                // Whether a trigger is enabled is not recorded. The statement is checked for its
                // triggers and for the table they are on, and leaves the state as it was.
                for (const QString &t : triggers) {
                    const FixtureStateObject *tr = m_db.Find(QStringLiteral("trigger"), t);
                    if (!tr)
                        strictRefuse(rfDropMissing, {QStringLiteral("find"), QStringLiteral("trigger"),
                                                     FixtureNameParts(t).join(QLatin1Char('.'))});
                    if (!FixtureSameName(tr->Word(QStringLiteral("on")), table->name))
                        Cannot(QStringLiteral("the trigger is on another table"));
                }
            }
        } else if (verb == QLatin1String("OPEN") || verb == QLatin1String("CLOSE")) {
            // Accepted as it stands: the tokens are passed over and the state does not change.
            while (More())
                ++m_i;
        } else {
            Cannot();
        }
    }
    // A method that returned early has left tokens unread. The test comes before the write-back,
    // so a statement understood only in part does not take effect.
    if (More())
        Cannot(QStringLiteral("unexpected %1").arg(Cur().text));
    // A nested batch has written its changes to the model itself. The copies here were made before
    // it ran, and writing them back would undo its work.
    if (m_nestedRan) {
        m_nestedRan = false;
        return;
    }
    // Here the changes of the statement reach the session. The copies are moved from, which is
    // fine because the next statement and the next IF fetch new ones.
    m_model.WorkingState(m_session, m_session.database) = std::move(m_db);
    m_model.WorkingState(m_session, QStringLiteral("#")) = std::move(m_temp);
}

void StrictRun::Transaction(const QString &verb)
{
    // Called before the copies are made: m_db and m_temp do not hold the state of this statement
    // and must not be read here.
    ++m_i;
    // Tells SAVE TRAN name from SAVE name, which is refused. For COMMIT and ROLLBACK the word may
    // be missing.
    const bool word = Take("TRAN") || Take("TRANSACTION") || Take("WORK");
    QString name;
    // The name is read for each of the verbs. SAVE needs one, ROLLBACK uses it to look for a
    // savepoint, and BEGIN and COMMIT do nothing with it.
    if (More() && (Cur().kind == StrictTok::Word || Cur().kind == StrictTok::Name))
        name = m_t[m_i++].value;
    if (More())
        Cannot();
    if (verb == QLatin1String("BEGIN")) {
        m_model.Transaction(m_session, QStringLiteral("begin"));
        FixtureItem item;
        item.kind = FixtureItem::TranBegin;
        out.push_back(item);
    } else if (verb == QLatin1String("SAVE")) {
        if (!word || name.isEmpty())
            Cannot();
        if (m_session.tranCount == 0)
            strictCannot(Statement(), QStringLiteral("no transaction is open"));
        m_model.SaveTransaction(m_session, name);
    } else if (verb == QLatin1String("COMMIT")) {
        if (m_session.tranCount == 0)
            strictCannot(Statement(), QStringLiteral("no transaction is open"));
        m_model.Transaction(m_session, QStringLiteral("commit"));
        FixtureItem item;
        item.kind = FixtureItem::TranCommit;
        out.push_back(item);
    } else {
        if (m_session.tranCount == 0)
            strictCannot(Statement(), QStringLiteral("no transaction is open"));
        // When RollbackTo accepts the name, the work is done and no rollback item is put out.
        // Without a name, or when it declines the name, the whole transaction is rolled back.
        if (!name.isEmpty() && m_model.RollbackTo(m_session, name))
            return;
        m_model.Transaction(m_session, QStringLiteral("rollback"));
        FixtureItem item;
        item.kind = FixtureItem::TranRollback;
        out.push_back(item);
    }
}

void StrictRun::SetStatement()
{
    // The value is read by Additive. A comparison or an AND behind it stays unread and is then
    // refused by Simple.
    if (Cur().kind == StrictTok::Var) {
        const QString var = Cur().text.toCaseFolded();
        ++m_i;
        if (!m_vars.count(var))
            Cannot(QStringLiteral("undeclared variable"));
        ExpectOp("=");
        m_vars[var] = Additive();
        return;
    }
    if (Take("IDENTITY_INSERT")) {
        QString shown;
        FixtureStateObject *t = TableRef(&shown);
        const QString table = FixtureStateName(FixtureNameParts(t->name));
        const bool on = Take("ON");
        if (!on)
            Expect("OFF");
        // This check comes before ON or OFF is applied, so OFF for a table without an identity
        // column is refused as well.
        bool identity = false;
        for (const FixtureStateObject &p : t->parts)
            identity =
                identity || (p.kind == QLatin1String("column") && p.HasWord(QStringLiteral("identity")));
        if (!identity)
            strictRefuse(rfIdentityInsertNone, {shown});
        // A session has the setting on for one table at a time. The option holds the canonical
        // name of that table, or an empty text. With dbo.A stored, ON for dbo.B answers 8107,
        // while ON for dbo.A again passes. Dml compares its table with this name.
        QString &current = m_session.strict->options[QStringLiteral("IDENTITY_INSERT")];
        if (on && !current.isEmpty() && !FixtureSameName(current, table)) {
            const QStringList parts = FixtureNameParts(current);
            strictRefuse(rfIdentityInsertOther, {m_session.database, parts.first(), parts.last(), shown});
        }
        current = on ? table : QString();
        return;
    }
    // Other options are handed over as the whole text of the statement. CheckSetOptions and
    // RowCount read their values from the same part of the session.
    if (!KeepFixtureSetOptions(*m_session.strict, Statement()))
        Cannot();
    m_i = m_end;
}

void StrictRun::Select()
{
    // SELECT @v = COUNT_BIG(*) FROM t | SELECT @v = value
    if (Cur().kind == StrictTok::Var) {
        const QString var = Cur().text.toCaseFolded();
        ++m_i;
        if (!m_vars.count(var))
            Cannot(QStringLiteral("undeclared variable"));
        ExpectOp("=");
        if (At("COUNT_BIG") || At("COUNT")) {
            // Steps back onto the = and overwrites that token with the SELECT of the statement,
            // because ScalarSelect expects to start on one. From there SELECT @n = COUNT(*) FROM
            // dbo.T reads as SELECT COUNT(*) FROM dbo.T. Messages still show the original text,
            // which is cut from the batch by position.
            --m_i; // reuse the scalar reader from its SELECT
            m_t[m_i] = m_t[m_start];
            m_vars[var] = ScalarSelect();
        } else if ((Cur().kind == StrictTok::Word || Cur().kind == StrictTok::Name) && !Cur().Is("NULL") &&
                   !Cur().Is("OBJECT_ID") && !Cur().Is("IDENT_CURRENT") && !Cur().Is("OBJECTPROPERTY") &&
                   !(m_i + 1 < m_end && m_t[m_i + 1].IsOp("("))) {
            // What arrives here is a single word or name with no parenthesis behind it, either a
            // number or a column. NULL and the functions named in the test above go to Value in
            // the last branch.
            bool number = false;
            Cur().text.toLongLong(&number);
            if (number) {
                m_vars[var] = Value();
                return;
            }
            // SELECT @a = c1, @b = c2 FROM #t: the values of the last row
            // of a temporary table.
            std::vector<std::pair<QString, QString>> reads{{var, TakeSingleName()}};
            // The pairs of variable and column are collected first, because the columns can be
            // looked up only when the table behind FROM is known.
            while (TakeOp(",")) {
                if (Cur().kind != StrictTok::Var)
                    Cannot();
                const QString next = Cur().text.toCaseFolded();
                ++m_i;
                if (!m_vars.count(next))
                    Cannot(QStringLiteral("undeclared variable"));
                ExpectOp("=");
                reads.emplace_back(next, TakeSingleName());
            }
            Expect("FROM");
            QString shown;
            const FixtureStateObject *t = TableRef(&shown);
            if (!IsTemp(t->name))
                Cannot(QStringLiteral("row values of permanent tables are not evaluated"));
            if (More())
                Cannot(QStringLiteral("row filters are not evaluated"));
            // For temporary tables Dml keeps the values of the last inserted row on the columns,
            // as the word = with the value behind it. A column without these words reads as NULL.
            const bool hasRow = t->Word(QStringLiteral("rows")).toLongLong() > 0;
            for (const auto &[v, c] : reads) {
                const FixtureStateObject *column = t->Part(QStringLiteral("column"), c);
                if (!column)
                    Cannot(QStringLiteral("no such column"));
                // No row leaves the variable as it was.
                if (hasRow)
                    m_vars[v] = column->HasWord(QStringLiteral("="))
                                    ? std::optional<QString>(column->Word(QStringLiteral("=")))
                                    : std::nullopt;
            }
        } else {
            m_vars[var] = Value();
        }
        return;
    }
    // SELECT * | cols INTO x FROM t [WITH (...)]
    size_t into = m_i;
    // Looks for an INTO in front of FROM and passes over the select list unread. A SELECT without
    // INTO would have to return rows, and that is refused.
    while (into < m_end && !m_t[into].Is("INTO") && !m_t[into].Is("FROM"))
        ++into;
    if (into >= m_end || !m_t[into].Is("INTO"))
        Cannot(QStringLiteral("a result of a script statement"));
    m_i = into + 1;
    QString targetShown;
    const QString target = TakeTableName(&targetShown);
    Expect("FROM");
    QString shown;
    const FixtureStateObject *source = TableRef(&shown);
    SkipHints();
    if (More())
        Cannot(QStringLiteral("row filters are not evaluated"));
    // The source has been found by now, so a missing source is answered before a target name that
    // is taken.
    CheckNewSchemaObject(target, targetShown);
    // Takes over the column parts with their words; keys, indexes and other parts stay with the
    // source. It is filled completely before it joins the state, since `source` may point into the
    // list that is about to grow.
    FixtureStateObject copy;
    copy.kind = QStringLiteral("table");
    copy.name = target;
    for (const FixtureStateObject &p : source->parts)
        if (p.kind == QLatin1String("column"))
            copy.parts.push_back(p);
    const QString rows = source->Word(QStringLiteral("rows"));
    copy.words << QStringLiteral("rows") << (rows.isEmpty() ? QStringLiteral("0") : rows);
    StateFor(target).objects.push_back(copy);
    RowCount(rows.toLongLong());
}

void StrictRun::Dml(const QString &verb)
{
    QString shown;
    if (verb == QLatin1String("TRUNCATE")) {
        Expect("TABLE");
        FixtureStateObject *t = TableRef(&shown);
        // Adds the negative of the current count, which leaves 0. TRUNCATE reports no row count,
        // unlike DELETE below.
        AddRows(*t, -t->Word(QStringLiteral("rows")).toLongLong());
        return;
    }
    if (verb == QLatin1String("INSERT"))
        Take("INTO");
    else if (verb == QLatin1String("DELETE"))
        Take("FROM");
    FixtureStateObject *t = TableRef(&shown);
    const QString table = t->name;
    SkipHints();
    // Filtered indexes and indexed views need the SET options.
    bool needsOptions = false;
    // An index with the word where is a filtered one. The loop below looks for views that
    // CreateIndex has marked as indexed and that list this table in their references. In both
    // cases wrong SET options answer 1934 for INSERT, UPDATE and DELETE alike.
    for (const FixtureStateObject &p : t->parts)
        needsOptions =
            needsOptions || (p.kind == QLatin1String("index") && p.HasWord(QStringLiteral("where")));
    for (const FixtureStateObject &o : m_db.objects)
        needsOptions =
            needsOptions || (o.kind == QLatin1String("view") && o.HasWord(QStringLiteral("indexed")) &&
                             strictListHas(o.Word(QStringLiteral("references")), table));
    if (needsOptions)
        CheckSetOptions(rfDmlSetOptions, verb);
    // The count before the statement. DELETE and UPDATE are evaluated without a filter only, so
    // this is also the number of rows they affect.
    const qint64 rows = t->Word(QStringLiteral("rows")).toLongLong();
    if (verb == QLatin1String("DELETE")) {
        if (More())
            Cannot(QStringLiteral("row filters are not evaluated"));
        AddRows(*t, -rows);
        RowCount(rows);
        return;
    }
    if (verb == QLatin1String("UPDATE")) {
        Expect("SET");
        // The assignments are skipped unread. A stop at WHERE or FROM leaves tokens behind, and
        // the statement is refused because a count cannot tell which rows would match.
        SkipTo({QStringLiteral("WHERE"), QStringLiteral("FROM")});
        if (More())
            Cannot(QStringLiteral("row filters are not evaluated"));
        RowCount(rows);
        return;
    }
    QStringList columns;
    if (AtOp("("))
        columns = TakeColumnList();
    // Set when the column list names the identity column. Without a list there is nothing to
    // compare, and the statement passes.
    bool identityListed = false;
    for (const FixtureStateObject &p : t->parts)
        if (p.kind == QLatin1String("column") && p.HasWord(QStringLiteral("identity")))
            for (const QString &c : columns)
                identityListed = identityListed || FixtureSameName(c, p.name);
    const QString insertOn = m_session.strict->options[QStringLiteral("IDENTITY_INSERT")];
    // Passes when the IDENTITY_INSERT setting of the session names this very table; with the
    // setting on another table, or off, the explicit value answers 544.
    if (identityListed && !FixtureSameName(insertOn, FixtureStateName(FixtureNameParts(t->name))))
        strictRefuse(rfExplicitIdentity, {shown});
    qint64 added = 0;
    if (Take("VALUES")) {
        // A temporary table keeps the values of its last row, for scripts
        // that carry a value from one batch to another; other tables keep
        // only their row count.
        const bool keep = IsTemp(table) && !columns.isEmpty();
        do {
            if (!keep) {
                SkipParens();
            } else {
                ExpectOp("(");
                // One value for each listed column, in the order of the list. A row with too few
                // or too many values fails at the comma or at the closing parenthesis.
                for (int c = 0; c < columns.size(); ++c) {
                    if (c > 0)
                        ExpectOp(",");
                    const std::optional<QString> v = Condition();
                    FixtureStateObject *column = t->Part(QStringLiteral("column"), columns.at(c));
                    if (!column)
                        Cannot(QStringLiteral("no such column"));
                    // The = and its value stand at the end of the column's words, so cutting from
                    // the = takes away the old value and nothing else. A NULL leaves the column
                    // without the two words.
                    const qsizetype at = column->words.indexOf(QStringLiteral("="));
                    if (at >= 0)
                        column->words.remove(at, column->words.size() - at);
                    if (v)
                        column->words << QStringLiteral("=") << *v;
                }
                ExpectOp(")");
            }
            // Counts the groups in parentheses: VALUES (1), (2), (3) adds 3 rows.
            ++added;
        } while (TakeOp(","));
    } else if (Take("DEFAULT")) {
        Expect("VALUES");
        added = 1;
    } else if (Take("SELECT")) {
        SkipTo({QStringLiteral("FROM")});
        Expect("FROM");
        QString sourceShown;
        const FixtureStateObject *source = TableRef(&sourceShown);
        SkipHints();
        if (More())
            Cannot(QStringLiteral("row filters are not evaluated"));
        // The rows of the source are counted and not read: the target grows by as many as the
        // source has, whatever columns are selected.
        added = source->Word(QStringLiteral("rows")).toLongLong();
        t = StateFor(table).Find(QStringLiteral("table"), table);
    } else {
        Cannot();
    }
    AddRows(*t, added);
    RowCount(added);
}

} // namespace

namespace
{

// Reads one item of a column list into `table`, for CREATE TABLE, ALTER TABLE ADD and table types.
// `position` counts the items from 1 for the message about a missing type, and `alter` switches on
// the rules for a table that may already have rows. The cursor is left on the comma or parenthesis
// behind the item, which belongs to the caller.
void StrictRun::ColumnOrConstraint(FixtureStateObject &table, const QString &tableShown, bool alter,
                                   int position)
{
    // One of these words at the start makes the item a constraint of the table. A bare DEFAULT
    // counts only for ALTER TABLE ADD DEFAULT ... FOR. A column that is really called by such a
    // name has to be quoted, and then it is a Name and does not match.
    if (At("CONSTRAINT") || At("PRIMARY") || At("UNIQUE") || At("FOREIGN") || At("CHECK") ||
        (alter && At("DEFAULT"))) {
        QString name;
        if (Take("CONSTRAINT"))
            name = TakeSingleName();
        AddKey(table, tableShown, name, alter);
        return;
    }
    FixtureStateObject column;
    column.kind = QStringLiteral("column");
    QString shown;
    column.name = TakeSingleName(&shown);
    // Looks among the parts added so far, so a column named twice within one CREATE TABLE is found
    // as well as one that the altered table already has.
    if (table.Part(QStringLiteral("column"), column.name))
        strictRefuse(rfColumnExists, {shown, tableShown});
    if (Take("AS")) {
        // A computed column has the word computed where others have their type. ALTER COLUMN
        // recognises it by that word.
        column.words << QStringLiteral("computed");
        // The expression ends at the column's comma or the list's closing
        // parenthesis, or where PERSISTED follows it.
        while (More() && !AtOp(",") && !AtOp(")") && !At("PERSISTED")) {
            if (AtOp("("))
                SkipParens();
            else
                ++m_i;
        }
        Take("PERSISTED");
        Take("NOT") && Take("NULL");
        table.parts.push_back(column);
        return;
    }
    // The type has to be the first word, because Users compares that position when a type or a
    // collection is dropped.
    column.words << TakeType(position);
    bool notNull = false;
    bool identity = false;
    bool hasDefault = false;
    // Column options come in no fixed order, so the loop takes them one by one until the comma or
    // parenthesis that ends the item. An option it does not know ends the batch.
    while (More() && !AtOp(",") && !AtOp(")")) {
        if (Take("NOT")) {
            if (Take("NULL"))
                notNull = true;
            else if (Take("FOR"))
                Expect("REPLICATION");
            else
                Cannot();
        } else if (Take("NULL")) {
        } else if (Take("IDENTITY")) {
            identity = true;
            SkipParens();
        } else if (Take("COLLATE")) {
            TakeNameParts();
        } else if (Take("ROWGUIDCOL") || Take("SPARSE") || Take("FILESTREAM")) {
        } else if (At("CONSTRAINT") || At("DEFAULT") || At("PRIMARY") || At("UNIQUE") || At("REFERENCES") ||
                   At("CHECK") || At("FOREIGN")) {
            QString cname;
            if (Take("CONSTRAINT"))
                cname = TakeSingleName();
            if (Take("DEFAULT")) {
                // A default satisfies the NOT NULL rule further down whether it has a name or not.
                // It becomes a part of the table only with a name.
                hasDefault = true;
                SkipDefaultValue();
                if (!cname.isEmpty()) {
                    FixtureStateObject d;
                    d.kind = QStringLiteral("default");
                    d.name = cname;
                    d.words << strictList({column.name});
                    table.parts.push_back(d);
                }
                Take("WITH") && Take("VALUES");
            } else if (Take("CHECK")) {
                // The expression is not read, so a CHECK does not show up as a user of its
                // columns. With a name it becomes a part, so that the name is taken and the
                // constraint can be dropped.
                SkipParens();
                if (!cname.isEmpty()) {
                    FixtureStateObject c;
                    c.kind = QStringLiteral("check");
                    c.name = cname;
                    table.parts.push_back(c);
                }
            } else {
                // An inline key on this column.
                FixtureStateObject key;
                // The words of a key go by position: 0 is primary, unique or foreign, and 1 is the
                // list of its columns. A foreign key goes on with references at 2, the table at 3
                // and the list of referenced columns at 4. Other methods read and write these
                // positions directly, so extra words may follow but must not come in between.
                key.kind = QStringLiteral("key");
                key.name = cname;
                if (Take("PRIMARY")) {
                    Expect("KEY");
                    key.words << QStringLiteral("primary");
                } else if (Take("UNIQUE")) {
                    key.words << QStringLiteral("unique");
                } else {
                    Take("FOREIGN") && Take("KEY");
                    key.words << QStringLiteral("foreign");
                }
                // REFERENCES may also come without FOREIGN KEY in front of it. The words are then
                // written anew, with the column at hand as the one referencing column.
                if (key.words.first() == QLatin1String("foreign") || At("REFERENCES")) {
                    Expect("REFERENCES");
                    key.words = QStringList{QStringLiteral("foreign"), strictList({column.name})};
                    QString refShown;
                    const QString ref = TakeObjectName(&refShown);
                    QStringList refCols;
                    if (AtOp("("))
                        refCols = TakeColumnList();
                    key.words << QStringLiteral("references") << ref << strictList(refCols);
                    // The value -1 marks a key whose reference has not been checked.
                    // strictCheckForeignKeys looks for the mark once the whole item list has been
                    // read.
                    key.line = -1;
                    SkipReferentialActions();
                } else {
                    key.words << strictList({column.name});
                    if (Take("CLUSTERED"))
                        key.words << QStringLiteral("clustered");
                    Take("NONCLUSTERED");
                }
                // Comes after the words are complete, because GeneratedName derives the prefix
                // from them.
                if (key.name.isEmpty())
                    key.name = GeneratedName(key, table);
                table.parts.push_back(key);
            }
        } else {
            Cannot(QStringLiteral("unexpected %1").arg(Cur().text));
        }
    }
    // The options were collected as flags, so the words come out in one order, type, not null and
    // identity, however the script arranged them.
    if (notNull)
        column.words << QStringLiteral("not") << QStringLiteral("null");
    if (identity)
        column.words << QStringLiteral("identity");
    // A NOT NULL column added to a table with rows needs a default.
    if (alter && notNull && !hasDefault && !identity && table.Word(QStringLiteral("rows")).toLongLong() > 0)
        strictRefuse(rfAddNotNullColumn, {shown, tableShown});
    table.parts.push_back(column);
}

// Reads a constraint behind its optional name and adds it to `table` as a part of kind key, check
// or default. The name is settled last, because a generated one depends on the words read before.
// A foreign key is added with the mark for strictCheckForeignKeys and is not checked here.
void StrictRun::AddKey(FixtureStateObject &table, const QString &tableShown, QString name, bool alter)
{
    FixtureStateObject key;
    key.kind = QStringLiteral("key");
    if (Take("CHECK")) {
        Take("NOT") && Take("FOR") && Take("REPLICATION");
        SkipParens();
        key.kind = QStringLiteral("check");
    } else if (Take("DEFAULT")) {
        SkipDefaultValue();
        Expect("FOR");
        QString colShown;
        const QString col = TakeSingleName(&colShown);
        const FixtureStateObject *column = table.Part(QStringLiteral("column"), col);
        if (!column)
            strictRefuse(rfColumnMissing, {QStringLiteral("ALTER TABLE ADD DEFAULT"), colShown, tableShown});
        if (column->HasWord(QStringLiteral("identity")))
            strictRefuse(rfDefaultOnIdentity, {tableShown, colShown});
        key.kind = QStringLiteral("default");
        // The first word of a default is its column, written as a list of one, which DROP COLUMN
        // searches to find dependents.
        key.words << strictList({col});
        Take("WITH") && Take("VALUES");
    } else if (Take("PRIMARY") || Take("UNIQUE")) {
        // The cursor has already passed the word, so the token in front of it tells which of the
        // two was taken.
        const bool primary = m_t[m_i - 1].Is("PRIMARY");
        if (primary)
            Expect("KEY");
        key.words << (primary ? QStringLiteral("primary") : QStringLiteral("unique"));
        const bool clustered = Take("CLUSTERED");
        Take("NONCLUSTERED");
        const QStringList cols = TakeColumnList();
        for (const QString &c : cols)
            if (!table.Part(QStringLiteral("column"), c))
                strictRefuse(rfIndexColumnMissing, {FixtureNameParts(c).last()});
        // The columns were checked first, so a wrong column answers 1911 even when the table has a
        // primary key already. Otherwise a second primary key answers 1779.
        if (primary)
            for (const FixtureStateObject &p : table.parts)
                if (p.kind == QLatin1String("key") && p.words.value(0) == QLatin1String("primary"))
                    strictRefuse(rfPrimaryKeyExists, {tableShown});
        key.words << strictList(cols);
        if (clustered)
            key.words << QStringLiteral("clustered");
        if (Take("WITH"))
            SkipParens();
        if (Take("ON")) {
            // For a partition scheme the name and its column become one word, such as ps(Region),
            // which Users cuts apart again.
            const QStringList ds = TakeNameParts();
            QString space = DataSpace(ds.last());
            if (AtOp("(")) {
                const QStringList c = TakeColumnList();
                space += strictList(c);
            }
            key.words << QStringLiteral("on") << space;
            // The rows move with their clustered index.
            if (clustered)
                strictSetDataSpace(table, space);
        }
    } else if (Take("FOREIGN")) {
        Expect("KEY");
        const QStringList cols = TakeColumnList();
        Expect("REFERENCES");
        QString refShown;
        const QString ref = TakeObjectName(&refShown);
        QStringList refCols;
        if (AtOp("("))
            refCols = TakeColumnList();
        SkipReferentialActions();
        key.words << QStringLiteral("foreign") << strictList(cols) << QStringLiteral("references") << ref
                  << strictList(refCols);
        key.line = -1;
    } else {
        Cannot();
    }
    if (name.isEmpty())
        name = GeneratedName(key, table);
    key.name = name;
    const QString schema = FixtureNameParts(table.name).first();
    // Constraint names share the namespace of the objects in the schema, and SchemaObject searches
    // that. The second test covers the table at hand, which is not in the state yet during CREATE
    // TABLE, and which SchemaObject does not see when it is a temporary one.
    if (SchemaObject(FixtureStateName({schema, FixtureNameParts(name).last()})) || table.Part(key.kind, name))
        strictRefuse(rfExists, {FixtureNameParts(name).last()});
    (void)alter;
    table.parts.push_back(key);
}

// Checks the foreign keys added by the statement (line -1) against the
// referenced tables and their keys.
void strictCheckForeignKeys(FixtureObjectState &db, FixtureStateObject &table)
{
    // Runs after the items of the statement have been read. For each new key the answers come in a
    // fixed order: a missing referencing column, a missing table, a missing referenced column, no
    // matching key.
    for (FixtureStateObject &p : table.parts) {
        if (p.kind != QLatin1String("key") || p.line != -1)
            continue;
        // Cleared at once, since the mark must not be stored with the table: the next ALTER TABLE
        // ADD would check the key a second time.
        p.line = 0;
        const QString fk = FixtureNameParts(p.name).last();
        for (const QString &c : strictListItems(p.words.value(1)))
            if (!table.Part(QStringLiteral("column"), c))
                strictRefuse(rfForeignColumnMissing, {fk, FixtureNameParts(c).last(),
                                                      FixtureNameParts(table.name).join(QLatin1Char('.'))});
        const QString refName = p.Word(QStringLiteral("references"));
        // During CREATE TABLE the table is not in `db` yet, so a reference to itself is resolved
        // to the object at hand.
        const FixtureStateObject *ref =
            FixtureSameName(refName, table.name) ? &table : db.Find(QStringLiteral("table"), refName);
        const QString refShown = FixtureNameParts(refName).join(QLatin1Char('.'));
        if (!ref)
            strictRefuse(rfForeignTableMissing, {fk, refShown});
        QStringList refCols = strictListItems(p.words.value(4));
        // REFERENCES dbo.Customers without columns means its primary key. The columns of that key
        // replace the empty list at position 4, so that later checks on altered columns and
        // dropped keys see them. When the table has no primary key, the list stays empty.
        if (refCols.isEmpty()) {
            for (const FixtureStateObject &k : ref->parts)
                if (k.kind == QLatin1String("key") && k.words.value(0) == QLatin1String("primary"))
                    refCols = strictListItems(k.words.value(1));
            p.words[4] = strictList(refCols);
        }
        for (const QString &c : refCols)
            if (!ref->Part(QStringLiteral("column"), c))
                strictRefuse(rfReferencedColumnMissing, {fk, FixtureNameParts(c).last(), refShown});
        bool candidate = false;
        for (const FixtureStateObject &k : ref->parts) {
            // A foreign key may refer to a primary key, a unique constraint or a unique index
            // without a filter. A key has its columns at position 1, an index at 0.
            const bool keyLike =
                (k.kind == QLatin1String("key") && (k.words.value(0) == QLatin1String("primary") ||
                                                    k.words.value(0) == QLatin1String("unique"))) ||
                (k.kind == QLatin1String("index") && k.HasWord(QStringLiteral("unique")) &&
                 !k.HasWord(QStringLiteral("where")));
            if (!keyLike)
                continue;
            const QString cols = k.kind == QLatin1String("key") ? k.words.value(1) : k.words.value(0);
            QStringList a = strictListItems(cols), b = refCols;
            if (a.size() != b.size())
                continue;
            // The order of the columns does not matter: a reference to (A, B) matches a key on (B,
            // A). The sizes are equal at this point, so it is enough to find each column of the
            // key in the reference.
            bool same = true;
            for (const QString &x : a) {
                bool found = false;
                for (const QString &y : b)
                    found = found || FixtureSameName(x, y);
                same = same && found;
            }
            candidate = candidate || same;
        }
        if (!candidate)
            strictRefuse(rfNoCandidateKey, {refShown, fk});
    }
}

// Builds the table as a local object and adds it to the state as the last step. The name is
// checked before the column list is read, so a name that is taken answers 2714 even when a column
// would be refused too.
void StrictRun::CreateTable(bool selectInto)
{
    (void)selectInto;
    QString shown;
    const QString name = TakeTableName(&shown);
    CheckNewSchemaObject(name, shown);
    FixtureStateObject table;
    table.kind = QStringLiteral("table");
    table.name = name;
    ExpectOp("(");
    int position = 1;
    while (More() && !AtOp(")")) {
        ColumnOrConstraint(table, shown, false, position++);
        if (!TakeOp(","))
            break;
    }
    ExpectOp(")");
    // The clauses behind the column list may come in any order. ON is kept as the data space of
    // the table, and the others are read and dropped.
    while (More()) {
        if (Take("ON")) {
            const QStringList ds = TakeNameParts();
            QString space = DataSpace(ds.last());
            if (AtOp("("))
                space += strictList(TakeColumnList());
            table.words << QStringLiteral("on") << space;
        } else if (Take("TEXTIMAGE_ON") || Take("FILESTREAM_ON")) {
            TakeNameParts();
        } else if (Take("WITH")) {
            SkipParens();
        } else {
            Cannot(QStringLiteral("unexpected %1").arg(Cur().text));
        }
    }
    // A key declared with the table goes where the table goes.
    const QString tableSpace = table.Word(QStringLiteral("on"));
    // The data space is appended behind the words of the key, so positions 0 and 1 stay as they
    // are. Foreign keys store no rows and are left out, and a key with its own ON keeps that.
    if (!tableSpace.isEmpty())
        for (FixtureStateObject &p : table.parts)
            if (p.kind == QLatin1String("key") && p.words.value(0) != QLatin1String("foreign") &&
                !p.HasWord(QStringLiteral("on")))
                p.words << QStringLiteral("on") << tableSpace;
    // The two words are put in front in reverse, so the words of a new table begin with rows 0.
    table.words.prepend(QStringLiteral("0"));
    table.words.prepend(QStringLiteral("rows"));
    FixtureObjectState &state = StateFor(name);
    strictCheckForeignKeys(m_db, table);
    state.objects.push_back(table);
}

// Reads the table name and one action. `table` refers into the state copy and is edited in place;
// the edits reach the model when the statement as a whole has succeeded. Actions whose effect is
// not recorded, such as CHECK CONSTRAINT, are read for their form and change nothing.
void StrictRun::AlterTable()
{
    QString shown;
    FixtureStateObject *t = TableRef(&shown);
    FixtureStateObject &table = *t;
    if (Take("WITH"))
        Take("CHECK") || Take("NOCHECK");
    if (Take("ADD")) {
        int position = 1;
        do {
            ColumnOrConstraint(table, shown, true, position++);
        } while (TakeOp(","));
        // Comes after the loop, so a foreign key may use columns that are added behind it in the
        // same statement.
        strictCheckForeignKeys(m_db, table);
        return;
    }
    if (Take("CHECK") || Take("NOCHECK")) {
        Expect("CONSTRAINT");
        if (!Take("ALL"))
            TakeSingleName();
        return;
    }
    if (Take("ENABLE") || Take("DISABLE")) {
        Expect("TRIGGER");
        if (!Take("ALL")) {
            do {
                QString trShown;
                const QString tr = TakeObjectName(&trShown);
                const FixtureStateObject *trigger = m_db.Find(QStringLiteral("trigger"), tr);
                // A trigger of that name on another table counts as missing, with the same answer.
                if (!trigger || !FixtureSameName(trigger->Word(QStringLiteral("on")), table.name))
                    strictRefuse(rfTableTriggerMissing, {FixtureNameParts(tr).last(), shown});
            } while (TakeOp(","));
        }
        return;
    }
    if (Take("DROP")) {
        if (Take("COLUMN")) {
            QString colShown;
            const QString col = TakeSingleName(&colShown);
            if (!table.Part(QStringLiteral("column"), col))
                strictRefuse(rfColumnMissing, {QStringLiteral("ALTER TABLE DROP COLUMN"), colShown, shown});
            // Indexes and defaults have their columns at word 0 and keys at word 1. The first
            // dependent part found is the one that the message names.
            for (const FixtureStateObject &p : table.parts) {
                const QString cols = p.kind == QLatin1String("index") ? p.words.value(0) : p.words.value(1);
                if ((p.kind == QLatin1String("index") || p.kind == QLatin1String("key") ||
                     p.kind == QLatin1String("default")) &&
                    strictListHas(p.kind == QLatin1String("default") ? p.words.value(0) : cols, col))
                    strictRefuse(rfDropColumnDependent,
                                 {p.kind == QLatin1String("index") ? QStringLiteral("index")
                                                                   : QStringLiteral("object"),
                                  FixtureNameParts(p.name).last(), QStringLiteral("column"), colShown});
            }
            // Counted after the dependents were checked, so a last column that still has a key
            // answers 5074 and not 4923.
            int columns = 0;
            for (const FixtureStateObject &p : table.parts)
                columns += p.kind == QLatin1String("column") ? 1 : 0;
            if (columns == 1)
                strictRefuse(rfOnlyDataColumn, {colShown, shown});
            for (auto it = table.parts.begin(); it != table.parts.end(); ++it)
                if (it->kind == QLatin1String("column") && FixtureSameName(it->name, col)) {
                    // Erasing makes the iterator invalid, so the loop has to end here.
                    table.parts.erase(it);
                    break;
                }
            return;
        }
        Take("CONSTRAINT");
        QString cShown;
        const QString c = TakeSingleName(&cShown);
        auto it = table.parts.begin();
        // Constraints are searched for among the parts of this table. The name of a column, of an
        // index or of another table's constraint is answered as not being a constraint.
        for (; it != table.parts.end(); ++it)
            if ((it->kind == QLatin1String("key") || it->kind == QLatin1String("check") ||
                 it->kind == QLatin1String("default")) &&
                FixtureSameName(it->name, c))
                break;
        if (it == table.parts.end())
            strictRefuse(rfNotAConstraint, {cShown});
        if (it->kind == QLatin1String("key") && it->words.value(0) != QLatin1String("foreign")) {
            // A primary or unique key can be the target of foreign keys, in other tables and in
            // this one. A foreign key depends on it when it refers to this table and its
            // referenced columns, word 4, are those of the key in whatever order. The table may
            // have other keys that no foreign key uses, so a reference to the table alone is not
            // enough.
            const QStringList cols = strictListItems(it->words.value(1));
            for (const FixtureStateObject &o : m_db.objects)
                for (const FixtureStateObject &p : o.parts)
                    if (p.kind == QLatin1String("key") && p.words.value(0) == QLatin1String("foreign") &&
                        FixtureSameName(p.Word(QStringLiteral("references")), table.name) &&
                        !(&o == &table && false)) {
                        const QStringList refCols = strictListItems(p.words.value(4));
                        bool same = refCols.size() == cols.size();
                        for (const QString &x : refCols)
                            same = same && strictListHas(it->words.value(1), x);
                        if (same)
                            strictRefuse(rfKeyReferenced,
                                         {cShown, FixtureNameParts(o.name).join(QLatin1Char('.')),
                                          FixtureNameParts(p.name).last()});
                    }
            // The full-text index keeps the name of its key index behind the word key, and that
            // may be the index of a constraint.
            for (const FixtureStateObject &p : table.parts)
                if (p.kind == QLatin1String("fulltext") && FixtureSameName(p.Word(QStringLiteral("key")), c))
                    strictRefuse(rfFulltextKeyInUse, {cShown, shown});
        }
        table.parts.erase(it);
        return;
    }
    if (Take("ALTER")) {
        Expect("COLUMN");
        QString colShown;
        const QString col = TakeSingleName(&colShown);
        FixtureStateObject *column = table.Part(QStringLiteral("column"), col);
        if (!column)
            strictRefuse(rfColumnMissing, {QStringLiteral("ALTER TABLE ALTER COLUMN"), colShown, shown});
        // ALTER COLUMN c ADD or DROP changes a property of the column and not its type; it is not
        // evaluated.
        if (At("ADD") || At("DROP"))
            Cannot();
        if (column->HasWord(QStringLiteral("computed")))
            strictRefuse(rfAlterSpecialColumn, {colShown, QStringLiteral("COMPUTED")});
        // A column in an index or key of its table cannot be altered, and the next loop adds those
        // that a foreign key refers to. The new type is not considered, because both checks come
        // before it is read.
        for (const FixtureStateObject &p : table.parts) {
            const bool isIndex = p.kind == QLatin1String("index");
            if ((isIndex || p.kind == QLatin1String("key")) &&
                strictListHas(isIndex ? p.words.value(0) : p.words.value(1), col))
                strictRefuse(rfAlterColumnDependent,
                             {isIndex ? QStringLiteral("index") : QStringLiteral("object"),
                              FixtureNameParts(p.name).last(), QStringLiteral("column"), colShown});
        }
        for (const FixtureStateObject &o : m_db.objects)
            for (const FixtureStateObject &p : o.parts)
                if (p.kind == QLatin1String("key") && p.words.value(0) == QLatin1String("foreign") &&
                    FixtureSameName(p.Word(QStringLiteral("references")), table.name) &&
                    strictListHas(p.words.value(4), col))
                    strictRefuse(rfAlterColumnDependent,
                                 {QStringLiteral("object"), FixtureNameParts(p.name).last(),
                                  QStringLiteral("column"), colShown});
        // The column is written anew. Type and nullability come from the statement, so leaving out
        // NOT NULL makes the column nullable. The identity mark and a bound default or rule are
        // taken over from the old words.
        FixtureStateObject replaced;
        replaced.kind = QStringLiteral("column");
        replaced.name = column->name;
        replaced.words << TakeType(1);
        if (Take("COLLATE"))
            TakeNameParts();
        if (Take("NOT")) {
            Expect("NULL");
            replaced.words << QStringLiteral("not") << QStringLiteral("null");
        } else {
            Take("NULL");
        }
        if (column->HasWord(QStringLiteral("identity")))
            replaced.words << QStringLiteral("identity");
        for (const char *binding : {"default", "rule"}) {
            const QString b = column->Word(QLatin1String(binding));
            if (!b.isEmpty())
                replaced.words << QLatin1String(binding) << b;
        }
        *column = replaced;
        return;
    }
    if (Take("SET")) {
        SkipParens();
        return;
    }
    Cannot();
}

} // namespace

namespace
{

// Adds an index part to a table or a view. Its words are the list of columns, followed by those
// that apply of unique, clustered, xml, include with its list, where, and on with the data space.
// The clauses are read before the columns, the view rules and the name are checked, and the order
// of those checks decides the answer when several would fail.
void StrictRun::CreateIndex()
{
    bool unique = false, clustered = false;
    bool xml = false;
    // The words in front of INDEX are taken in whatever order they come. NONCLUSTERED leaves no
    // mark, since an index without the word clustered is one.
    for (;;) {
        if (Take("UNIQUE"))
            unique = true;
        else if (Take("CLUSTERED"))
            clustered = true;
        else if (Take("NONCLUSTERED")) {
        } else if (Take("PRIMARY") || Take("XML")) {
            xml = true;
        } else
            break;
    }
    Expect("INDEX");
    QString ixShown;
    const QString ix = TakeSingleName(&ixShown);
    Expect("ON");
    QString shown;
    const QString tableName = TakeTableName(&shown);
    // The name is looked up both as a table and as a view, and a table is preferred. The state
    // keeps no columns for a view, so the columns of an index on one are not checked.
    FixtureStateObject *t = StateFor(tableName).Find(QStringLiteral("table"), tableName);
    FixtureStateObject *view = m_db.Find(QStringLiteral("view"), tableName);
    if (!t && !view)
        strictRefuse(rfTableMissing, {shown});
    FixtureStateObject &owner = t ? *t : *view;
    const QStringList cols = TakeColumnList();
    FixtureStateObject index;
    index.kind = QStringLiteral("index");
    index.name = ix;
    index.words << strictList(cols);
    if (unique)
        index.words << QStringLiteral("unique");
    if (clustered)
        index.words << QStringLiteral("clustered");
    if (xml)
        index.words << QStringLiteral("xml");
    if (Take("USING")) {
        Expect("XML");
        Expect("INDEX");
        TakeSingleName();
        Expect("FOR");
        Take("VALUE") || Take("PATH") || Take("PROPERTY");
    }
    if (Take("INCLUDE"))
        index.words << QStringLiteral("include") << strictList(TakeColumnList());
    bool dropExisting = false;
    if (Take("WHERE")) {
        // What is kept is that there is a filter and not its condition, which runs up to WITH or
        // ON outside parentheses.
        index.words << QStringLiteral("where");
        SkipTo({QStringLiteral("WITH"), QStringLiteral("ON")});
    }
    if (Take("WITH")) {
        const size_t from = m_i;
        SkipParens();
        // DROP_EXISTING = ON is three tokens, hence the comparison of positions k and k + 2.
        for (size_t k = from; k + 2 < m_i; ++k)
            if (m_t[k].Is("DROP_EXISTING") && m_t[k + 2].Is("ON"))
                dropExisting = true;
    }
    if (Take("ON")) {
        const QStringList ds = TakeNameParts();
        QString space = DataSpace(ds.last());
        if (AtOp("("))
            space += strictList(TakeColumnList());
        index.words << QStringLiteral("on") << space;
    }
    for (const QString &c : cols)
        if (t && !t->Part(QStringLiteral("column"), c))
            strictRefuse(rfIndexColumnMissing, {FixtureNameParts(c).last()});
    // On a view three rules are checked in turn: no filter, the view is schema bound, and the
    // first index is unique and clustered. The word indexed on the view records that such an index
    // exists and lets further ones pass.
    if (view) {
        if (index.HasWord(QStringLiteral("where")))
            strictRefuse(rfFilteredIndexOnView, {ixShown, shown});
        if (!view->HasWord(QStringLiteral("schemabound")))
            strictRefuse(rfViewNotSchemaBound, {QStringLiteral("index"), shown});
        if (!(unique && clustered) && !view->HasWord(QStringLiteral("indexed")))
            strictRefuse(rfViewWithoutClusteredIndex, {QStringLiteral("index"), shown});
    }
    if (index.HasWord(QStringLiteral("where")) || view)
        CheckSetOptions(rfIndexSetOptions, QStringLiteral("CREATE INDEX"));
    // An index of the same name is refused with 1913, unless DROP_EXISTING is ON; then the new
    // part takes the place of the old one.
    FixtureStateObject *existing = owner.Part(QStringLiteral("index"), ix);
    if (existing && !dropExisting)
        strictRefuse(rfIndexExists, {ixShown, t ? QStringLiteral("table") : QStringLiteral("view"), shown});
    if (existing)
        *existing = index;
    else
        owner.parts.push_back(index);
    // The rows of a table move with its clustered index.
    if (t && clustered && index.HasWord(QStringLiteral("on")))
        strictSetDataSpace(*t, index.Word(QStringLiteral("on")));
    // From here on DML on the tables that the view references has to pass CheckSetOptions. Drop
    // takes the word away together with the clustered index.
    if (view && clustered && unique && !view->HasWord(QStringLiteral("indexed")))
        view->words << QStringLiteral("indexed");
}

// Handles the kinds whose text takes the rest of the batch: view, procedure, function, trigger,
// default and rule. The head is read token by token, while the body is only scanned for a few
// words, since its statements are not run. The object may get the words on with the target of a
// trigger, schemabound, references and uses.
void StrictRun::Module(const QString &kind, bool alter)
{
    static const std::map<QString, StrictRefusalId> first = {
        {QStringLiteral("view"), rfFirstView},         {QStringLiteral("procedure"), rfFirstProcedure},
        {QStringLiteral("function"), rfFirstFunction}, {QStringLiteral("trigger"), rfFirstTrigger},
        {QStringLiteral("default"), rfFirstDefault},   {QStringLiteral("rule"), rfFirstRule}};
    const QString statement = (alter ? QStringLiteral("ALTER ") : QStringLiteral("CREATE ")) + kind.toUpper();
    // Token 0 is where the batch begins. A module behind another statement or inside an IF starts
    // at a higher index and answers 111.
    if (m_start != 0)
        strictRefuse(first.at(kind), {statement});
    QString shown;
    const QString name = TakeObjectName(&shown);
    FixtureStateObject module;
    module.kind = kind;
    module.name = name;
    // Procedure ;2 numbers go with the procedure.
    bool numbered = false;
    // For p;2 the semicolon and the number behind it are stepped over, and the number itself is
    // not kept.
    if (TakeOp(";")) {
        ++m_i;
        numbered = true;
    }
    QStringList uses;
    QStringList references;
    bool schemaBound = false;
    int position = 1;
    if (kind == QLatin1String("trigger")) {
        Expect("ON");
        if (Take("ALL"))
            Cannot(QStringLiteral("server triggers are not evaluated"));
        if (Take("DATABASE")) {
            // A database trigger: named without a schema.
            module.kind = QStringLiteral("ddl-trigger");
            module.name = FixtureStateName({FixtureNameParts(name).last()});
            m_i = m_end;
            FixtureStateObject *existing = m_db.Find(module.kind, module.name);
            if (alter && !existing)
                Cannot(QStringLiteral("no such database trigger"));
            if (!alter && existing)
                strictRefuse(rfExists, {FixtureNameParts(name).last()});
            // ALTER leaves the stored object as it is, because nothing but the name of a database
            // trigger is kept.
            if (!existing)
                m_db.objects.push_back(module);
            return;
        }
        QString tShown;
        const QString target = TakeObjectName(&tShown);
        if (!m_db.Find(QStringLiteral("table"), target) && !m_db.Find(QStringLiteral("view"), target))
            strictRefuse(rfTriggerTargetMissing, {tShown});
        // This pair has to come first among the words: sp_rename writes the new name of the table
        // to word 1.
        module.words << QStringLiteral("on") << target;
    } else if (kind == QLatin1String("procedure") || kind == QLatin1String("function")) {
        // Parameters may stand in parentheses or without them. The closing one is demanded only if
        // there was an opening one.
        const bool parens = TakeOp("(");
        while (More() && Cur().kind == StrictTok::Var) {
            ++m_i;
            Take("AS");
            // A type with a dot in its word is a user-defined type or xml with a collection. Both
            // go into uses, so that Drop finds the module as their user. For xml(dbo.Notes), 14
            // characters, mid(4, 9) takes out dbo.Notes.
            const QString type = TakeType(position++);
            if (type.contains(QLatin1Char('.')))
                uses << (type.startsWith(QLatin1String("xml(")) ? type.mid(4, type.size() - 5) : type);
            // Passes over what may follow the type, such as OUTPUT, up to the next parameter or
            // the end of the list. A default has to be a value that Value can read.
            while (More() && !AtOp(",") && !AtOp(")") && !At("AS") && !At("WITH") && !At("RETURNS") &&
                   !At("FOR")) {
                if (TakeOp("=")) {
                    Value();
                    continue;
                }
                ++m_i;
            }
            if (!TakeOp(","))
                break;
        }
        if (parens)
            ExpectOp(")");
    }
    // The rest: options, then the body. Names after FROM and JOIN are what
    // the module references.
    for (size_t k = m_i; k < m_end; ++k) {
        if (m_t[k].Is("SCHEMABINDING"))
            schemaBound = true;
        if ((m_t[k].Is("FROM") || m_t[k].Is("JOIN")) && k + 1 < m_end &&
            (m_t[k + 1].kind == StrictTok::Name || m_t[k + 1].kind == StrictTok::Word) &&
            !strictIsStarter(m_t[k + 1].Upper())) {
            // Collects the dotted name behind FROM or JOIN: dbo.Orders gives two parts. Names of
            // one part and temporary tables are not recorded.
            QStringList parts{m_t[k + 1].value};
            size_t j = k + 2;
            while (j + 1 < m_end && m_t[j].IsOp(".")) {
                parts << m_t[j + 1].value;
                j += 2;
            }
            if (parts.size() >= 2 && !parts.last().startsWith(QLatin1Char('#')) &&
                !parts.last().startsWith(QLatin1Char('@')))
                references << FixtureStateName({parts.at(parts.size() - 2), parts.last()});
        }
    }
    references.removeDuplicates();
    m_i = m_end;
    // Without SCHEMABINDING the references found are dropped, because only a schema-bound module
    // keeps others from dropping what it refers to.
    if (schemaBound)
        module.words << QStringLiteral("schemabound");
    if (schemaBound && !references.isEmpty())
        module.words << QStringLiteral("references") << strictList(references);
    if (!uses.isEmpty())
        module.words << QStringLiteral("uses") << strictList(uses);
    FixtureStateObject *existing = m_db.Find(kind, name);
    if (alter) {
        if (!existing)
            Cannot(QStringLiteral("no such %1").arg(kind));
        // ALTER VIEW drops every index of the view.
        module.parts = existing->parts;
        // The parts of the old object are taken over but its words are not. The mark indexed of a
        // view therefore disappears together with its indexes, and a trigger loses its first and
        // last positions.
        if (kind == QLatin1String("view"))
            std::erase_if(module.parts,
                          [](const FixtureStateObject &p) { return p.kind == QLatin1String("index"); });
        *existing = module;
        return;
    }
    // A numbered member of an existing procedure joins its group.
    if (numbered && existing)
        return;
    CheckNewSchemaObject(name, shown);
    m_db.objects.push_back(module);
}

// The refusal of a drop of something missing: 3701 for schema-scoped
// objects, 15151 for principals and other securables.
[[noreturn]] void strictDropMissing(const QString &kindWord, const QString &shown, bool securable)
{
    // The two rows have the same message text and differ in number and severity: 3701 at 11 and
    // 15151 at 16.
    strictRefuse(securable ? rfDropPrincipalMissing : rfDropMissing,
                 {QStringLiteral("drop"), kindWord, shown});
}

// Handles one DROP with its list of names. Indexes and full-text objects come first, because their
// syntax differs. The other kinds are found in the table and take the same steps for each name: it
// has to exist, nothing may depend on it, then it is removed along with the permissions on it.
void StrictRun::Drop()
{
    struct Kind {
        // The words as they follow DROP, with one blank between them. `schemaScoped` tells how the
        // name is read, and `securable` whether a missing object answers 15151 in place of 3701.
        const char *words;
        const char *kind;
        bool schemaScoped;
        bool securable;
    };
    // Two entries may lead to one kind: PROC and PROCEDURE do, and so do ROLE and APPLICATION
    // ROLE, since application roles are kept as roles.
    static const Kind kinds[] = {
        {"TABLE", "table", true, false},
        {"VIEW", "view", true, false},
        {"PROCEDURE", "procedure", true, false},
        {"PROC", "procedure", true, false},
        {"FUNCTION", "function", true, false},
        {"TRIGGER", "trigger", true, false},
        {"SYNONYM", "synonym", true, false},
        {"SEQUENCE", "sequence", true, false},
        {"DEFAULT", "default", true, false},
        {"RULE", "rule", true, false},
        {"TYPE", "type", true, false},
        {"QUEUE", "queue", true, false},
        {"XML SCHEMA COLLECTION", "collection", true, false},
        {"PARTITION FUNCTION", "partition-function", false, false},
        {"PARTITION SCHEME", "partition-scheme", false, false},
        {"SCHEMA", "schema", false, true},
        {"USER", "user", false, true},
        {"ROLE", "role", false, true},
        {"APPLICATION ROLE", "role", false, true},
        {"LOGIN", "login", false, true},
        {"CERTIFICATE", "certificate", false, true},
        {"SYMMETRIC KEY", "symmetric-key", false, true},
        {"ASYMMETRIC KEY", "asymmetric-key", false, true},
        {"MESSAGE TYPE", "message-type", false, false},
        {"CONTRACT", "contract", false, false},
        {"SERVICE", "service", false, false},
        {"ROUTE", "route", false, false},
        {"REMOTE SERVICE BINDING", "remote-service-binding", false, false},
        {"AGGREGATE", "aggregate", true, false},
        {"ASSEMBLY", "assembly", false, false},
    };
    if (Take("INDEX")) {
        do {
            // Two forms are read: IX ON dbo.T, and dbo.T.IX, in which the last part is the index
            // and the parts before it are the table. In the second form a table without a schema
            // is placed in dbo.
            QStringList parts = TakeNameParts();
            QString shown;
            QString tableName;
            QString ix;
            if (Take("ON")) {
                ix = FixtureStateName({parts.last()});
                tableName = TakeTableName(&shown);
            } else {
                if (parts.size() < 2)
                    Cannot();
                ix = FixtureStateName({parts.last()});
                parts.removeLast();
                tableName = FixtureStateName(
                    {parts.size() >= 2 ? parts.at(parts.size() - 2) : QStringLiteral("dbo"), parts.last()});
                shown = FixtureNameParts(tableName).join(QLatin1Char('.'));
            }
            FixtureStateObject *t = StateFor(tableName).Find(QStringLiteral("table"), tableName);
            if (!t)
                t = m_db.Find(QStringLiteral("view"), tableName);
            const QString ixShown = FixtureNameParts(ix).last();
            // The index behind a PRIMARY KEY or UNIQUE constraint is kept as a key part and not as
            // an index. A name that is no index but a key is therefore answered with 3723, telling
            // the script to drop the constraint.
            if (!t || !t->Part(QStringLiteral("index"), ix)) {
                if (t && t->Part(QStringLiteral("key"), ix))
                    strictRefuse(rfConstraintIndex,
                                 {ixShown, t->Part(QStringLiteral("key"), ix)->words.value(0) ==
                                                   QLatin1String("primary")
                                               ? QStringLiteral("PRIMARY KEY")
                                               : QStringLiteral("UNIQUE KEY")});
                strictDropMissing(QStringLiteral("index"), shown + QLatin1Char('.') + ixShown, false);
            }
            for (const FixtureStateObject &p : t->parts)
                if (p.kind == QLatin1String("fulltext") && FixtureSameName(p.Word(QStringLiteral("key")), ix))
                    strictRefuse(rfFulltextKeyInUse, {ixShown, shown});
            for (auto it = t->parts.begin(); it != t->parts.end(); ++it)
                if (it->kind == QLatin1String("index") && FixtureSameName(it->name, ix)) {
                    t->parts.erase(it);
                    break;
                }
            // The view stays marked as indexed while a clustered index is among its parts. Without
            // the mark it no longer subjects DML on its tables to the SET option check.
            if (t->kind == QLatin1String("view")) {
                bool clustered = false;
                for (const FixtureStateObject &p : t->parts)
                    clustered = clustered ||
                                (p.kind == QLatin1String("index") && p.HasWord(QStringLiteral("clustered")));
                if (!clustered)
                    t->words.removeAll(QStringLiteral("indexed"));
            }
        } while (TakeOp(","));
        return;
    }
    if (Take("FULLTEXT")) {
        if (Take("INDEX")) {
            Expect("ON");
            QString shown;
            FixtureStateObject *t = TableRef(&shown);
            // CREATE FULLTEXT INDEX refuses a second one, so a table has at most one part of this
            // kind and the first found is the one to drop.
            for (auto it = t->parts.begin(); it != t->parts.end(); ++it)
                if (it->kind == QLatin1String("fulltext")) {
                    t->parts.erase(it);
                    return;
                }
            strictRefuse(rfFulltextIndexMissing, {shown});
        }
        Expect("CATALOG");
        QString shown;
        const QString name = TakeSingleName(&shown);
        // A missing catalog answers 7641 and one that still holds an index answers 7668, so the
        // existence is tested first.
        if (!m_db.Find(QStringLiteral("fulltext-catalog"), name))
            strictRefuse(rfCatalogMissing, {shown, m_session.database});
        if (!Users(QStringLiteral("fulltext-catalog"), name).isEmpty())
            strictRefuse(rfCatalogHoldsIndex, {shown});
        m_db.Remove(QStringLiteral("fulltext-catalog"), name);
        return;
    }
    const Kind *kind = nullptr;
    for (const Kind &k : kinds) {
        // The words of an entry are compared with the tokens one by one. `j` runs ahead and the
        // cursor moves only on a full match, so a partial match does not disturb the next entry.
        const QStringList words = QString::fromLatin1(k.words).split(QLatin1Char(' '));
        size_t j = m_i;
        bool match = true;
        for (const QString &w : words) {
            if (j >= m_end || m_t[j].Upper() != w) {
                match = false;
                break;
            }
            ++j;
        }
        if (match) {
            kind = &k;
            m_i = j;
            break;
        }
    }
    if (!kind)
        Cannot();
    const QString kindName = QLatin1String(kind->kind);
    do {
        QString shown;
        const QString name =
            kind->schemaScoped
                ? (kindName == QLatin1String("table") ? TakeTableName(&shown) : TakeObjectName(&shown))
                : TakeSingleName(&shown);
        // StateFor picks the temporary state for a name with #, as in DROP TABLE #t. The checks
        // for users further down search m_db.
        FixtureObjectState &state = StateFor(name);
        // The kind as the messages show it: message-type becomes message type.
        const QString kindWord = kindName == QLatin1String("collection")
                                     ? QStringLiteral("xml schema collection")
                                 : kindName == QLatin1String("procedure")
                                     ? QStringLiteral("procedure")
                                     : QString(kindName).replace(QLatin1Char('-'), QLatin1Char(' '));
        // DROP TRIGGER t ON DATABASE: a database trigger.
        if (kindName == QLatin1String("trigger") && Take("ON")) {
            Expect("DATABASE");
            const QString ddl = FixtureStateName({FixtureNameParts(name).last()});
            if (!m_db.Find(QStringLiteral("ddl-trigger"), ddl))
                strictDropMissing(QStringLiteral("trigger"), FixtureNameParts(name).last(), false);
            m_db.Remove(QStringLiteral("ddl-trigger"), ddl);
            continue;
        }
        // The answer to a missing object depends on its kind: services answer 8423, assemblies
        // 6503, and the rest 3701 or 15151. Routes and remote service bindings have no documented
        // answer and are not evaluated.
        if (!state.Find(kindName, name)) {
            if (kindName == QLatin1String("service"))
                strictRefuse(rfServiceMissing, {shown});
            if (kindName == QLatin1String("route") || kindName == QLatin1String("remote-service-binding"))
                Cannot(QStringLiteral("no documented refusal for a missing %1").arg(kindWord));
            if (kindName == QLatin1String("assembly"))
                strictRefuse(rfAssemblyMissing, {shown});
            strictDropMissing(kindWord, shown, kind->securable);
        }
        if (kindName == QLatin1String("assembly")) {
            const QStringList users = Users(kindName, name);
            if (!users.isEmpty())
                strictRefuse(rfAssemblyInUse, {shown, users.first()});
        } else if (kindName == QLatin1String("table") || kindName == QLatin1String("view") ||
                   kindName == QLatin1String("function") || kindName == QLatin1String("aggregate")) {
            // The first user found decides: a foreign key answers 3726 and a schema-bound module
            // 3729. The loop body throws in either case, so it runs at most once.
            for (const QString &u : Users(kindName, name)) {
                if (u.startsWith(QLatin1String("fk:")))
                    strictRefuse(rfTableReferenced, {shown});
                strictRefuse(rfSchemaBoundReference,
                             {QStringLiteral("DROP ") + kindName.toUpper(), shown, u});
            }
            // A table goes with its triggers.
            if (kindName == QLatin1String("table"))
                for (auto it = m_db.objects.begin(); it != m_db.objects.end();)
                    it = it->kind == QLatin1String("trigger") &&
                                 FixtureSameName(it->Word(QStringLiteral("on")), name)
                             ? m_db.objects.erase(it)
                             : it + 1;
        } else if (kindName == QLatin1String("type")) {
            const QStringList users = Users(kindName, name);
            if (!users.isEmpty())
                strictRefuse(rfTypeInUse, {shown, users.first()});
        } else if (kindName == QLatin1String("collection")) {
            const QStringList users = Users(kindName, name);
            if (!users.isEmpty())
                strictRefuse(rfCollectionInUse, {shown, QStringLiteral("object"), users.first()});
        } else if (kindName == QLatin1String("partition-function")) {
            if (!Users(kindName, name).isEmpty())
                strictRefuse(rfFunctionInUse, {shown});
        } else if (kindName == QLatin1String("partition-scheme")) {
            if (!Users(kindName, name).isEmpty())
                strictRefuse(rfSchemeInUse, {shown});
        } else if (kindName == QLatin1String("contract") || kindName == QLatin1String("message-type") ||
                   kindName == QLatin1String("queue")) {
            // Message types are held by contracts, while contracts and queues are held by
            // services. The second argument names the holder accordingly.
            if (!Users(kindName, name).isEmpty())
                strictRefuse(rfBrokerInUse,
                             {kindWord, kindName == QLatin1String("contract") ? QStringLiteral("service")
                                        : kindName == QLatin1String("queue")  ? QStringLiteral("service")
                                                                              : QStringLiteral("contract")});
        } else if (kindName == QLatin1String("schema")) {
            const QStringList users = Users(kindName, name);
            if (!users.isEmpty())
                strictRefuse(rfSchemaOwnsObjects, {QStringLiteral("drop schema"), shown, users.first()});
        } else if (kindName == QLatin1String("user") || kindName == QLatin1String("role")) {
            // For owners the entries look like schema:Sales. An owned schema keeps the principal
            // from being dropped; other owned objects do not.
            for (const QString &u : Users(QStringLiteral("owner"), name))
                if (u.startsWith(QLatin1String("schema:")))
                    strictRefuse(rfPrincipalOwnsSchema, {QStringLiteral("schema")});
            const FixtureStateObject *role = m_db.Find(kindName, name);
            if (kindName == QLatin1String("role"))
                for (const FixtureStateObject &p : role->parts)
                    if (p.kind == QLatin1String("member"))
                        strictRefuse(rfRoleHasMembers, {});
            // Its memberships go with it.
            for (FixtureStateObject &o : m_db.objects)
                if (o.kind == QLatin1String("role"))
                    for (auto it = o.parts.begin(); it != o.parts.end();)
                        it = it->kind == QLatin1String("member") && FixtureSameName(it->name, name)
                                 ? o.parts.erase(it)
                                 : it + 1;
        } else if (kindName == QLatin1String("certificate") || kindName == QLatin1String("asymmetric-key")) {
            // A key or certificate that encrypts another key.
            for (const FixtureStateObject &o : m_db.objects) {
                // CREATE writes three words for an encryptor: encrypted-by, its kind and its name.
                // The kind has to match as well as the name, since a certificate and an asymmetric
                // key may be called the same.
                const qsizetype at = o.words.indexOf(QStringLiteral("encrypted-by"));
                if (at < 0 || at + 2 >= o.words.size() || o.words.at(at + 1) != kindName ||
                    !FixtureSameName(o.words.at(at + 2), name))
                    continue;
                // An asymmetric key that encrypts a symmetric key answers 15580 with the name of
                // that key. The remaining cases answer 15352, which names the kind only.
                if (kindName == QLatin1String("asymmetric-key") && o.kind == QLatin1String("symmetric-key"))
                    strictRefuse(rfKeyEncryptsKey,
                                 {QStringLiteral("asymmetric key"), QStringLiteral("symmetric key"),
                                  FixtureNameParts(o.name).last()});
                strictRefuse(rfKeyEncrypts, {kindWord});
            }
        } else if (kindName == QLatin1String("default") || kindName == QLatin1String("rule")) {
            if (!Users(kindName, name).isEmpty())
                strictRefuse(kindName == QLatin1String("default") ? rfDefaultBound : rfRuleBound,
                             {kindName, shown, QStringLiteral("column")});
        }
        // Reached when none of the checks above has thrown. The permissions are cleared afterwards
        // by the canonical name of the object, under which Grant keeps them.
        state.Remove(kindName, name);
        // Its permissions go with it.
        for (FixtureStateObject &o : m_db.objects)
            if (o.kind == QLatin1String("user") || o.kind == QLatin1String("role"))
                for (auto it = o.parts.begin(); it != o.parts.end();)
                    it = (it->kind == QLatin1String("grant") || it->kind == QLatin1String("deny")) &&
                                 FixtureSameName(it->name, name)
                             ? o.parts.erase(it)
                             : it + 1;
    } while (TakeOp(","));
}

} // namespace

namespace
{

// One argument of an EXEC. Its value has already been evaluated; `variable` remembers where it
// came from, so that an OUTPUT argument can be written back to that variable.
struct StrictArg {
    QString name; // "@x" when named
    std::optional<QString> value;
    QString variable; // the variable passed, when one is
    bool output = false;
};

// Takes a canonical name. public, guest and dbo are accepted without an entry in the state, so a
// caller that goes on to look up the principal has to allow for not finding it.
bool strictIsPrincipal(const FixtureObjectState &db, const QString &name)
{
    static const QStringList builtIn = {QStringLiteral("public"), QStringLiteral("guest"),
                                        QStringLiteral("dbo")};
    for (const QString &b : builtIn)
        if (FixtureSameName(b, name))
            return true;
    return db.Find(QStringLiteral("user"), name) || db.Find(QStringLiteral("role"), name);
}

} // namespace

namespace
{

// Dispatches CREATE and, with `alter`, ALTER by the words that follow. Where two kinds share a
// first word the order of the tests decides: XML INDEX goes to CreateIndex before XML SCHEMA
// COLLECTION is tried. Kinds that need little more than a name come last, from a table. For many
// of them ALTER checks that the object exists and leaves the state as it is.
void StrictRun::Create(bool alter)
{
    // Remembered because Take moves past it: CREATE APPLICATION ROLE is recognised later by the
    // token at this place.
    const size_t kindAt = m_i;
    auto name1 = [&](QString *shown) { return TakeSingleName(shown); };
    if (!alter && (At("UNIQUE") || At("CLUSTERED") || At("NONCLUSTERED") || At("INDEX") || At("PRIMARY") ||
                   (At("XML") && m_i + 1 < m_end && m_t[m_i + 1].Is("INDEX"))))
        return CreateIndex();
    if (Take("TABLE"))
        return alter ? AlterTable() : CreateTable();
    if (Take("VIEW"))
        return Module(QStringLiteral("view"), alter);
    if (Take("PROC") || Take("PROCEDURE"))
        return Module(QStringLiteral("procedure"), alter);
    if (Take("FUNCTION"))
        return Module(QStringLiteral("function"), alter);
    if (Take("TRIGGER"))
        return Module(QStringLiteral("trigger"), alter);
    if (!alter && Take("DEFAULT"))
        return Module(QStringLiteral("default"), false);
    if (!alter && Take("RULE"))
        return Module(QStringLiteral("rule"), false);
    QString shown;
    if (Take("ASSEMBLY")) {
        const QString name = name1(&shown);
        FixtureStateObject *existing = m_db.Find(QStringLiteral("assembly"), name);
        if (alter && !existing)
            strictRefuse(rfAssemblyMissing, {shown});
        if (!alter && existing) {
            QString owner = QStringLiteral("dbo");
            // AUTHORIZATION is searched for only to name the owner in message 6555, which shows
            // dbo when there is none.
            for (size_t k = m_i; k + 1 < m_end; ++k)
                if (m_t[k].Is("AUTHORIZATION"))
                    owner = m_t[k + 1].value;
            strictRefuse(rfAssemblyExists, {shown, owner, m_session.database});
        }
        m_i = m_end;
        if (!existing) {
            FixtureStateObject a;
            a.kind = QStringLiteral("assembly");
            a.name = name;
            m_db.objects.push_back(a);
        }
        return;
    }
    if (!alter && Take("AGGREGATE")) {
        const QString name = TakeObjectName(&shown);
        CheckNewSchemaObject(name, shown);
        // The assembly follows EXTERNAL NAME.
        QString assembly;
        // The third token is the assembly, as in EXTERNAL NAME Tools.Concat. The loop ends at the
        // first match, because `assembly` is no longer empty.
        for (size_t k = m_i; k + 2 < m_end && assembly.isEmpty(); ++k)
            if (m_t[k].Is("EXTERNAL") && m_t[k + 1].Is("NAME"))
                assembly = m_t[k + 2].value;
        if (assembly.isEmpty())
            Cannot();
        const QString asmName = FixtureStateName({assembly});
        if (!m_db.Find(QStringLiteral("assembly"), asmName))
            strictRefuse(rfAssemblyMissing, {assembly});
        m_i = m_end;
        FixtureStateObject a;
        a.kind = QStringLiteral("aggregate");
        a.name = name;
        // Under this word Users finds the aggregate when someone tries to drop the assembly.
        a.words << QStringLiteral("assembly") << asmName;
        m_db.objects.push_back(a);
        return;
    }
    if (Take("SCHEMA")) {
        if (alter) {
            const QString schema = name1(&shown);
            if (!m_db.Find(QStringLiteral("schema"), schema) &&
                !SchemaExists(FixtureNameParts(schema).last()))
                strictDropMissing(QStringLiteral("schema"), shown, true);
            Expect("TRANSFER");
            if (More() && m_i + 2 < m_end && m_t[m_i + 1].IsOp(":") && m_t[m_i + 2].IsOp(":")) {
                // The class prefix OBJECT:: is a word and two colon tokens. Take passes the word,
                // and the two steps below pass the colons. Other classes are not evaluated.
                if (!Take("OBJECT"))
                    Cannot();
                m_i += 2;
            }
            QString objShown;
            const QString obj = TakeObjectName(&objShown);
            // SchemaObject may also return a constraint, which is a part of a table and no object.
            // The second lookup by kind and full name then finds nothing, and the transfer is
            // refused.
            const FixtureStateObject *found = SchemaObject(obj);
            FixtureStateObject *o = found ? m_db.Find(found->kind, obj) : nullptr;
            if (!o)
                strictDropMissing(QStringLiteral("object"), objShown, false);
            const QString moved =
                FixtureStateName({FixtureNameParts(schema).last(), FixtureNameParts(obj).last()});
            if (SchemaObject(moved))
                strictRefuse(rfExists, {FixtureNameParts(obj).last()});
            // The schema of an object is the first part of its name, so giving it the new name is
            // the whole transfer.
            o->name = moved;
            return;
        }
        if (m_start != 0)
            strictRefuse(rfFirstSchema, {QStringLiteral("CREATE SCHEMA")});
        const QString name = name1(&shown);
        // The second test adds dbo and sys, which exist even if the state does not list them.
        if (m_db.Find(QStringLiteral("schema"), name) || SchemaExists(shown))
            strictRefuse(rfSchemaExists, {shown});
        FixtureStateObject schema;
        schema.kind = QStringLiteral("schema");
        schema.name = name;
        if (Take("AUTHORIZATION")) {
            QString ownerShown;
            const QString owner = name1(&ownerShown);
            if (!strictIsPrincipal(m_db, owner))
                strictRefuse(rfDropPrincipalMissing,
                             {QStringLiteral("find"), QStringLiteral("user"), ownerShown});
            schema.words << QStringLiteral("owner") << owner;
        }
        if (More())
            Cannot(QStringLiteral("schema elements are not evaluated"));
        m_db.objects.push_back(schema);
        return;
    }
    if (Take("TYPE")) {
        if (alter)
            Cannot();
        const QString name = TakeObjectName(&shown);
        CheckSchemaOf(name);
        // Types are not in the namespace that SchemaObject searches, so a type may have the same
        // name as a table and only other types are looked at.
        if (m_db.Find(QStringLiteral("type"), name))
            strictRefuse(rfTypeExists, {FixtureNameParts(name).last()});
        FixtureStateObject type;
        type.kind = QStringLiteral("type");
        type.name = name;
        if (Take("FROM")) {
            type.words << TakeType(1);
            if (Take("NOT")) {
                Expect("NULL");
                type.words << QStringLiteral("not") << QStringLiteral("null");
            } else {
                Take("NULL");
            }
        } else if (Take("AS")) {
            Expect("TABLE");
            type.words << QStringLiteral("table");
            // A scratch object without a kind. ColumnOrConstraint fills it, so the column list is
            // checked by the same rules as that of a table. From the result only the user-defined
            // column types are kept, as uses of the new type.
            FixtureStateObject columns;
            columns.name = name;
            ExpectOp("(");
            int position = 1;
            while (More() && !AtOp(")")) {
                ColumnOrConstraint(columns, shown, false, position++);
                if (!TakeOp(","))
                    break;
            }
            ExpectOp(")");
            for (const FixtureStateObject &p : columns.parts)
                if (p.kind == QLatin1String("column") && !p.words.isEmpty() &&
                    p.words.first().contains(QLatin1Char('.')))
                    type.words << QStringLiteral("uses") << strictList({p.words.first()});
        } else {
            Cannot();
        }
        m_db.objects.push_back(type);
        return;
    }
    if (Take("XML")) {
        Expect("SCHEMA");
        Expect("COLLECTION");
        const QString name = TakeObjectName(&shown);
        // Tested once for both verbs, as they want opposite things: CREATE answers 6348 when the
        // collection exists, ALTER answers 6347 when it does not. The schema text itself is not
        // read.
        const bool exists = m_db.Find(QStringLiteral("collection"), name) != nullptr;
        if (alter && !exists)
            strictRefuse(rfCollectionMissing, {FixtureNameParts(name).last()});
        if (!alter && exists)
            strictRefuse(rfCollectionExists, {FixtureNameParts(name).last()});
        if (!alter) {
            CheckSchemaOf(name);
            FixtureStateObject c;
            c.kind = QStringLiteral("collection");
            c.name = name;
            m_db.objects.push_back(c);
        }
        m_i = m_end;
        return;
    }
    if (Take("PARTITION")) {
        const bool function = Take("FUNCTION");
        if (!function)
            Expect("SCHEME");
        const QString kind =
            function ? QStringLiteral("partition-function") : QStringLiteral("partition-scheme");
        const QString name = name1(&shown);
        FixtureStateObject *existing = m_db.Find(kind, name);
        if (alter) {
            if (!existing)
                Cannot(QStringLiteral("no such %1").arg(kind));
            // ALTER is accepted as soon as the object exists. The ranges are not kept, so a split
            // or a merge has nothing to change.
            m_i = m_end;
            return;
        }
        if (existing)
            Cannot(QStringLiteral("no documented refusal for an existing %1").arg(kind));
        FixtureStateObject o;
        o.kind = kind;
        o.name = name;
        if (function) {
            ExpectOp("(");
            o.words << TakeType(1);
            ExpectOp(")");
        } else {
            Expect("AS");
            Expect("PARTITION");
            QString fnShown;
            const QString fn = name1(&fnShown);
            if (!m_db.Find(QStringLiteral("partition-function"), fn))
                Cannot(QStringLiteral("no documented refusal for a missing partition function"));
            // Links the scheme to its function. Users reads this word when the function is to be
            // dropped.
            o.words << QStringLiteral("function") << fn;
        }
        m_i = m_end;
        m_db.objects.push_back(o);
        return;
    }
    if (Take("FULLTEXT")) {
        if (Take("CATALOG")) {
            const QString name = name1(&shown);
            FixtureStateObject *existing = m_db.Find(QStringLiteral("fulltext-catalog"), name);
            if (alter && !existing)
                strictRefuse(rfCatalogMissing, {shown, m_session.database});
            if (!alter && existing)
                strictRefuse(rfCatalogExists, {shown});
            bool asDefault = false;
            // AS DEFAULT is searched for among the remaining tokens, whatever options stand in
            // front of it.
            for (size_t k = m_i; k + 1 < m_end; ++k)
                asDefault = asDefault || (m_t[k].Is("AS") && m_t[k + 1].Is("DEFAULT"));
            m_i = m_end;
            // At most one catalog is the default. The mark is taken from all of them before the
            // named one receives it, which also keeps it from getting the word twice.
            if (asDefault)
                for (FixtureStateObject &o : m_db.objects)
                    if (o.kind == QLatin1String("fulltext-catalog"))
                        o.words.removeAll(QStringLiteral("default"));
            if (!existing) {
                FixtureStateObject c;
                c.kind = QStringLiteral("fulltext-catalog");
                c.name = name;
                m_db.objects.push_back(c);
                // Taken after push_back, which may have moved the objects, and from the list
                // itself, since `c` is only the local original.
                existing = &m_db.objects.back();
            }
            if (asDefault)
                existing->words << QStringLiteral("default");
            return;
        }
        Expect("INDEX");
        Expect("ON");
        FixtureStateObject *t = TableRef(&shown);
        FixtureStateObject *existing = nullptr;
        for (FixtureStateObject &p : t->parts)
            if (p.kind == QLatin1String("fulltext"))
                existing = &p;
        if (alter) {
            if (!existing)
                strictRefuse(rfFulltextIndexMissing, {shown});
            m_i = m_end;
            return;
        }
        if (existing)
            strictRefuse(rfFulltextIndexExists, {shown});
        QStringList cols;
        ExpectOp("(");
        // Options of a column, such as TYPE COLUMN or LANGUAGE, are passed over up to the next
        // comma; the column names are kept.
        while (More() && !AtOp(")")) {
            cols << TakeSingleName();
            while (More() && !AtOp(",") && !AtOp(")"))
                ++m_i;
            TakeOp(",");
        }
        ExpectOp(")");
        Expect("KEY");
        Expect("INDEX");
        QString keyShown;
        const QString key = name1(&keyShown);
        const FixtureStateObject *k = t->Part(QStringLiteral("key"), key);
        const FixtureStateObject *ix = t->Part(QStringLiteral("index"), key);
        // The key has to be a primary or unique key on one column, or a unique index on one column
        // without a filter. The name may belong to either sort of part, so both lookups are made
        // and one valid result is enough.
        const bool valid =
            (k && k->words.value(0) != QLatin1String("foreign") &&
             strictListItems(k->words.value(1)).size() == 1) ||
            (ix && ix->HasWord(QStringLiteral("unique")) && !ix->HasWord(QStringLiteral("where")) &&
             strictListItems(ix->words.value(0)).size() == 1);
        if (!valid)
            strictRefuse(rfFulltextKeyIndex, {keyShown});
        QString catalog;
        if (Take("ON")) {
            if (AtOp("(")) {
                ++m_i;
                Take("FILEGROUP") ? (void)TakeSingleName() : (void)0;
                catalog = TakeSingleName();
                while (More() && !AtOp(")"))
                    ++m_i;
                ExpectOp(")");
            } else {
                catalog = name1(&shown);
            }
        } else {
            // Without ON the catalog marked as default is used. If there is none, the name stays
            // empty and the statement cannot be evaluated.
            for (const FixtureStateObject &o : m_db.objects)
                if (o.kind == QLatin1String("fulltext-catalog") && o.HasWord(QStringLiteral("default")))
                    catalog = o.name;
        }
        if (catalog.isEmpty() || !m_db.Find(QStringLiteral("fulltext-catalog"), catalog))
            Cannot(QStringLiteral("no documented refusal for a missing full-text catalog"));
        m_i = m_end;
        FixtureStateObject ft;
        ft.kind = QStringLiteral("fulltext");
        // Named after the catalog, because Users compares the part's name when the catalog is to
        // be dropped. The name of the key index is a word, and DROP INDEX and DROP CONSTRAINT look
        // for it behind key.
        ft.name = catalog;
        ft.words << QStringLiteral("key") << key << strictList(cols);
        t->parts.push_back(ft);
        return;
    }
    if (Take("ROLE") || (Take("APPLICATION") && Take("ROLE")) || Take("USER")) {
        // The token just taken is USER or ROLE, and both forms of role end with ROLE.
        const bool user = m_t[m_i - 1].Is("USER");
        const QString kind = user ? QStringLiteral("user") : QStringLiteral("role");
        const QString name = name1(&shown);
        FixtureStateObject *existing = m_db.Find(kind, name);
        if (alter) {
            if (!existing)
                strictDropMissing(kind, shown, true);
            // Adding a member that is there already, or dropping one that is not, changes nothing
            // and is no error.
            if (!user && (Take("ADD") || Take("DROP"))) {
                const bool add = m_t[m_i - 1].Is("ADD");
                Expect("MEMBER");
                QString memberShown;
                const QString member = name1(&memberShown);
                if (!strictIsPrincipal(m_db, member))
                    strictRefuse(rfMemberMissing, {memberShown});
                FixtureStateObject *p = existing->Part(QStringLiteral("member"), member);
                if (add && !p) {
                    FixtureStateObject m;
                    m.kind = QStringLiteral("member");
                    m.name = member;
                    existing->parts.push_back(m);
                } else if (!add && p) {
                    // The distance from data() turns the pointer that Part returned into the
                    // iterator that erase needs.
                    existing->parts.erase(existing->parts.begin() + (p - existing->parts.data()));
                }
                return;
            }
            m_i = m_end;
            return;
        }
        // Users and roles share one namespace, so both kinds are searched together with the
        // built-in names, whichever of the two is created.
        if (strictIsPrincipal(m_db, name))
            strictRefuse(rfPrincipalExists, {shown});
        FixtureStateObject o;
        o.kind = kind;
        o.name = name;
        if (m_t[kindAt].Is("APPLICATION"))
            o.words << QStringLiteral("application");
        // The keyword is tested here but not yet taken, so that the branch for a login below can
        // still take it.
        if (user && (At("FOR") || At("FROM")) && m_i + 1 < m_end && !m_t[m_i + 1].Is("LOGIN")) {
            // A user mapped to a certificate or an asymmetric key.
            ++m_i;
            const bool certificate = Take("CERTIFICATE");
            if (!certificate) {
                Expect("ASYMMETRIC");
                Expect("KEY");
            }
            QString keyShown;
            const QString key = name1(&keyShown);
            const QString keyKind =
                certificate ? QStringLiteral("certificate") : QStringLiteral("asymmetric-key");
            if (!m_db.Find(keyKind, key))
                Cannot(QStringLiteral("no documented refusal for a missing %1").arg(keyKind));
            o.words << keyKind << key;
        } else if (user && (Take("FOR") || Take("FROM"))) {
            Expect("LOGIN");
            QString loginShown;
            const QString login = name1(&loginShown);
            if (!m_db.Find(QStringLiteral("login"), login))
                strictRefuse(rfLoginMissing, {loginShown});
            // Within a database a login belongs to one user at most. The word login on the
            // existing users is what is compared, and a second user for it answers 15063.
            for (const FixtureStateObject &u : m_db.objects)
                if (u.kind == QLatin1String("user") &&
                    FixtureSameName(u.Word(QStringLiteral("login")), login))
                    strictRefuse(rfLoginMappedElsewhere, {});
            o.words << QStringLiteral("login") << login;
        } else if (!user && Take("AUTHORIZATION")) {
            o.words << QStringLiteral("owner") << name1(&shown);
        }
        m_i = m_end;
        m_db.objects.push_back(o);
        return;
    }
    // A kind that is created from its name and at most a short tail. `exists` is the refusal for a
    // name in use. For schema-scoped kinds CheckNewSchemaObject does that check across the whole
    // namespace, and `exists` is not read.
    struct Simple {
        const char *words;
        const char *kind;
        StrictRefusalId exists;
        bool schemaScoped;
    };
    static const Simple simple[] = {
        {"LOGIN", "login", rfServerPrincipalExists, false},
        {"CERTIFICATE", "certificate", rfCertificateExists, false},
        {"ASYMMETRIC KEY", "asymmetric-key", rfAsymmetricKeyExists, false},
        {"SYMMETRIC KEY", "symmetric-key", rfSymmetricKeyExists, false},
        {"MESSAGE TYPE", "message-type", rfBrokerExists, false},
        {"CONTRACT", "contract", rfBrokerExists, false},
        {"SERVICE", "service", rfBrokerExists, false},
        {"ROUTE", "route", rfBrokerExists, false},
        {"REMOTE SERVICE BINDING", "remote-service-binding", rfBrokerExists, false},
        {"QUEUE", "queue", rfExists, true},
        {"SYNONYM", "synonym", rfExists, true},
        {"SEQUENCE", "sequence", rfExists, true},
    };
    if (Take("MASTER")) {
        Expect("KEY");
        // A database has at most one master key, so one fixed name is enough to store and find it.
        const QString name = FixtureStateName({QStringLiteral("##MS_DatabaseMasterKey##")});
        FixtureStateObject *existing = m_db.Find(QStringLiteral("master-key"), name);
        m_i = m_end;
        if (alter) {
            if (!existing)
                Cannot(QStringLiteral("no master key"));
            return;
        }
        if (existing)
            strictRefuse(rfMasterKeyExists, {});
        FixtureStateObject o;
        o.kind = QStringLiteral("master-key");
        o.name = name;
        m_db.objects.push_back(o);
        return;
    }
    if (alter && Take("DATABASE")) {
        TakeSingleName();
        // Adding and removing a filegroup are the forms that change the state; other forms are
        // accepted without effect. Adding a filegroup that exists already leaves the state as it
        // is.
        if (Take("ADD") && Take("FILEGROUP")) {
            FixtureStateObject fg;
            fg.kind = QStringLiteral("filegroup");
            fg.name = name1(&shown);
            if (!m_db.Find(fg.kind, fg.name))
                m_db.objects.push_back(fg);
        } else if (Take("REMOVE") && Take("FILEGROUP")) {
            const QString fg = name1(&shown);
            // Nothing may lie on it: no table, key or index.
            const std::function<bool(const FixtureStateObject &)> on = [&](const FixtureStateObject &o) {
                const QString space = o.Word(QStringLiteral("on"));
                if (!space.isEmpty() && FixtureSameName(space, fg))
                    return true;
                // Calls itself for the parts, which is why the lambda is held in a std::function:
                // a lambda stored in an auto variable cannot name itself. It follows parts to
                // whatever depth they are nested.
                return std::any_of(o.parts.begin(), o.parts.end(), on);
            };
            if (std::any_of(m_db.objects.begin(), m_db.objects.end(), on))
                strictRefuse(rfFilegroupNotEmpty, {QStringLiteral("filegroup"), shown});
            m_db.Remove(QStringLiteral("filegroup"), fg);
        }
        m_i = m_end;
        return;
    }
    if (alter && Take("AUTHORIZATION")) {
        Expect("ON");
        QString cls;
        // SCHEMA::, OBJECT:: and the like are a word and two colon tokens, three tokens in all.
        // Without a class `cls` stays empty.
        if (m_i + 2 < m_end && m_t[m_i + 1].IsOp(":") && m_t[m_i + 2].IsOp(":")) {
            cls = Cur().Upper();
            m_i += 3;
        }
        QString objShown;
        const QStringList parts = TakeNameParts();
        Expect("TO");
        if (Take("SCHEMA")) {
            Expect("OWNER");
            return;
        }
        QString ownerShown;
        const QString owner = name1(&ownerShown);
        if (!strictIsPrincipal(m_db, owner))
            strictRefuse(rfDropPrincipalMissing,
                         {QStringLiteral("find"), QStringLiteral("user"), ownerShown});
        // The owner is recorded for schemas, where Drop reads it before a user or role goes. For
        // other classes the new owner has to exist and is not kept.
        if (cls == QLatin1String("SCHEMA"))
            if (FixtureStateObject *s =
                    m_db.Find(QStringLiteral("schema"), FixtureStateName({parts.last()}))) {
                s->words.clear();
                s->words << QStringLiteral("owner") << owner;
            }
        return;
    }
    if (alter && Take("SERVICE")) {
        const QString name = name1(&shown);
        FixtureStateObject *service = m_db.Find(QStringLiteral("service"), name);
        if (!service)
            strictRefuse(rfServiceMissing, {shown});
        if (Take("ON")) {
            Expect("QUEUE");
            QString qShown;
            const QString q = TakeObjectName(&qShown);
            if (!m_db.Find(QStringLiteral("queue"), q))
                Cannot(QStringLiteral("no documented refusal for a missing queue"));
            // The words of a service go by position: queue, the name of the queue, the list of
            // contracts.
            service->words[1] = q;
        }
        if (TakeOp("(")) {
            // The list is worked on as separate items and written back once the clause has been
            // read. A contract that is added twice is kept once.
            QStringList contracts = strictListItems(service->words.value(2));
            do {
                const bool add = Take("ADD");
                if (!add)
                    Expect("DROP");
                Expect("CONTRACT");
                QString cShown;
                const QString c = name1(&cShown);
                // DEFAULT is the built-in contract, which exists without an entry in the state.
                if (!m_db.Find(QStringLiteral("contract"), c) &&
                    !FixtureSameName(cShown, QStringLiteral("DEFAULT")))
                    strictRefuse(rfContractMissing, {cShown});
                if (add && !strictListHas(strictList(contracts), c))
                    contracts << c;
                // removeAt(k--) steps back, because the next item has moved to position k.
                if (!add)
                    for (qsizetype k = 0; k < contracts.size(); ++k)
                        if (FixtureSameName(contracts.at(k), c))
                            contracts.removeAt(k--);
            } while (TakeOp(","));
            ExpectOp(")");
            service->words[2] = strictList(contracts);
        }
        return;
    }
    // The words are matched as in Drop: `j` runs ahead, and the cursor follows only when an entry
    // matches in full.
    for (const Simple &s : simple) {
        const QStringList words = QString::fromLatin1(s.words).split(QLatin1Char(' '));
        size_t j = m_i;
        bool match = true;
        for (const QString &w : words) {
            if (j >= m_end || m_t[j].Upper() != w) {
                match = false;
                break;
            }
            ++j;
        }
        if (!match)
            continue;
        m_i = j;
        const QString kind = QLatin1String(s.kind);
        const QString name = s.schemaScoped ? TakeObjectName(&shown) : name1(&shown);
        FixtureStateObject *existing = m_db.Find(kind, name);
        if (alter) {
            if (!existing) {
                // Logins, certificates and keys have a documented answer when they are missing,
                // 15151. The test for the ending key covers symmetric-key and asymmetric-key. The
                // remaining kinds cannot be evaluated.
                if (kind == QLatin1String("login") || kind == QLatin1String("certificate") ||
                    kind.endsWith(QLatin1String("key")))
                    strictDropMissing(QString(kind).replace(QLatin1Char('-'), QLatin1Char(' ')), shown, true);
                Cannot(QStringLiteral("no such %1").arg(kind));
            }
            m_i = m_end;
            return;
        }
        if (s.schemaScoped)
            CheckNewSchemaObject(name, shown);
        else if (existing)
            strictRefuse(s.exists,
                         s.exists == rfBrokerExists
                             ? QStringList{QString(kind).replace(QLatin1Char('-'), QLatin1Char(' ')), shown}
                             : QStringList{shown});
        FixtureStateObject o;
        o.kind = kind;
        o.name = name;
        if (kind == QLatin1String("contract")) {
            QStringList types;
            // AUTHORIZATION is accepted in front of the list as well as behind it, and the owner
            // is not kept.
            if (Take("AUTHORIZATION"))
                TakeSingleName();
            ExpectOp("(");
            do {
                QString mShown;
                const QString m = name1(&mShown);
                if (!m_db.Find(QStringLiteral("message-type"), m) &&
                    !FixtureSameName(mShown, QStringLiteral("DEFAULT")))
                    strictRefuse(rfMessageTypeMissing, {mShown});
                // The type names form word 0 of the contract, where Users looks for them. Which
                // side sends a message is read and dropped.
                types << m;
                Expect("SENT");
                Expect("BY");
                Take("INITIATOR") || Take("TARGET") || Take("ANY");
            } while (TakeOp(","));
            ExpectOp(")");
            o.words << strictList(types);
            if (Take("AUTHORIZATION"))
                TakeSingleName();
        } else if (kind == QLatin1String("service")) {
            if (Take("AUTHORIZATION"))
                TakeSingleName();
            Expect("ON");
            Expect("QUEUE");
            QString qShown;
            const QString q = TakeObjectName(&qShown);
            if (!m_db.Find(QStringLiteral("queue"), q))
                Cannot(QStringLiteral("no documented refusal for a missing queue"));
            QStringList contracts;
            if (TakeOp("(")) {
                do {
                    QString cShown;
                    const QString c = name1(&cShown);
                    if (!m_db.Find(QStringLiteral("contract"), c) &&
                        !FixtureSameName(cShown, QStringLiteral("DEFAULT")))
                        strictRefuse(rfContractMissing, {cShown});
                    contracts << c;
                } while (TakeOp(","));
                ExpectOp(")");
            }
            // These positions are relied on elsewhere: ALTER SERVICE writes to 1 and 2, and Users
            // takes the last word for the contracts. The list is written even when it is empty, so
            // word 2 exists.
            o.words << QStringLiteral("queue") << q << strictList(contracts);
        } else if (kind == QLatin1String("synonym")) {
            Expect("FOR");
            // The target is recorded without a lookup, since a synonym may be created for an
            // object that does not exist.
            QStringList target = TakeNameParts();
            o.words << QStringLiteral("for") << FixtureStateName(target);
        } else if (kind.endsWith(QLatin1String("key")) || kind == QLatin1String("certificate")) {
            // What encrypts it: ENCRYPTION BY CERTIFICATE c, BY ASYMMETRIC KEY k.
            for (size_t k = m_i; k + 2 < m_end; ++k) {
                // Each BY is looked at, so a key encrypted by two certificates gets two groups of
                // words. BY PASSWORD leaves `by` empty and is passed over.
                if (!m_t[k].Is("BY"))
                    continue;
                QString by;
                // Ends up on the name of the encryptor: one token past CERTIFICATE, two past
                // ASYMMETRIC KEY or SYMMETRIC KEY.
                size_t at = k + 1;
                if (m_t[at].Is("CERTIFICATE")) {
                    by = QStringLiteral("certificate");
                    ++at;
                } else if ((m_t[at].Is("ASYMMETRIC") || m_t[at].Is("SYMMETRIC")) && m_t[at + 1].Is("KEY")) {
                    by = m_t[at].Is("ASYMMETRIC") ? QStringLiteral("asymmetric-key")
                                                  : QStringLiteral("symmetric-key");
                    at += 2;
                }
                if (by.isEmpty() || at >= m_end)
                    continue;
                const QString encryptor = FixtureStateName({m_t[at].value});
                if (!m_db.Find(by, encryptor))
                    Cannot(QStringLiteral("no documented refusal for a missing %1").arg(by));
                // Three words in the order in which Drop reads them when the encryptor is to be
                // removed.
                o.words << QStringLiteral("encrypted-by") << by << encryptor;
            }
            m_i = m_end;
        } else {
            m_i = m_end;
        }
        m_db.objects.push_back(o);
        return;
    }
    // Accepted unread: nothing about statistics is kept, and ALTER INDEX changes nothing that is
    // recorded.
    if (Take("STATISTICS") || (alter && Take("INDEX"))) {
        m_i = m_end;
        return;
    }
    Cannot();
}

} // namespace

namespace
{

// Handles GRANT, DENY and REVOKE in one routine. Permissions are kept on the user or role as parts
// of kind grant and deny. Such a part is named after the object and has one word, the list of
// permissions.
void StrictRun::Grant()
{
    const QString verb = m_t[m_start].Upper();
    if (verb == QLatin1String("REVOKE") && Take("GRANT")) {
        Expect("OPTION");
        Expect("FOR");
    }
    QStringList perms;
    QString current;
    // Collects the permissions up to ON, TO or FROM. One may consist of several words: VIEW
    // DEFINITION, SELECT gives VIEW DEFINITION and SELECT, after the blank added behind each word
    // has been trimmed.
    while (More() && !At("ON") && !At("TO") && !At("FROM")) {
        if (TakeOp(",")) {
            perms << current.trimmed().toUpper();
            current.clear();
            continue;
        }
        if (AtOp("(")) {
            SkipParens(); // column lists
            continue;
        }
        current += Cur().text + QLatin1Char(' ');
        ++m_i;
    }
    perms << current.trimmed().toUpper();
    // Without ON the permission is on the database itself and is kept under this name.
    QString object = QStringLiteral("DATABASE");
    if (Take("ON")) {
        QString cls;
        if (m_i + 2 < m_end && m_t[m_i + 1].IsOp(":") && m_t[m_i + 2].IsOp(":")) {
            cls = Cur().Upper();
            m_i += 3;
        }
        // An object is kept under its canonical name, so that Drop can remove the permissions
        // together with it. Other classes are kept as class and name in one, such as
        // SCHEMA::Sales, and are not looked up.
        if (cls.isEmpty() || cls == QLatin1String("OBJECT")) {
            QString shown;
            object = TakeObjectName(&shown);
            if (!SchemaObject(object))
                strictDropMissing(QStringLiteral("object"), shown, false);
            // A column list after the object: the permission is kept per object.
            if (AtOp("("))
                SkipParens();
        } else {
            object = FixtureStateName({cls + QStringLiteral("::") + TakeNameParts().join(QLatin1Char('.'))});
        }
    }
    if (!Take("TO"))
        Expect("FROM");
    QStringList grantees;
    // The object has been checked by now, so a missing object is answered before a missing
    // grantee.
    do {
        QString shown;
        const QString p = TakeSingleName(&shown);
        if (!strictIsPrincipal(m_db, p))
            strictRefuse(rfGranteeMissing, {QStringLiteral("find"), QStringLiteral("user"), shown});
        grantees << p;
    } while (TakeOp(","));
    while (More())
        ++m_i; // WITH GRANT OPTION, CASCADE, AS
    for (const QString &g : grantees) {
        FixtureStateObject *principal = m_db.Find(QStringLiteral("user"), g);
        if (!principal)
            principal = m_db.Find(QStringLiteral("role"), g);
        if (!principal)
            continue; // public, guest, dbo: not kept
        // Both lists are updated for each verb: GRANT adds to grant and removes from deny, DENY
        // does the opposite, and REVOKE matches neither kind and so removes from both. A user who
        // was denied SELECT and is then granted it ends with a grant part and without the deny.
        for (const char *kind : {"grant", "deny"}) {
            const bool target = verb.compare(QLatin1String(kind), Qt::CaseInsensitive) == 0;
            FixtureStateObject *part = principal->Part(QLatin1String(kind), object);
            QStringList have = part ? strictListItems(part->words.value(0)) : QStringList();
            QStringList canonical;
            for (const QString &p : perms)
                canonical << FixtureStateName({p});
            for (const QString &p : canonical) {
                const bool listed = strictListHas(strictList(have), p);
                if (target && !listed)
                    have << p;
                if (!target && listed && (verb == QLatin1String("REVOKE") || verb != QLatin1String(kind)))
                    for (qsizetype k = 0; k < have.size(); ++k)
                        if (FixtureSameName(have.at(k), p))
                            have.removeAt(k--);
            }
            // Sorted, so that the same set of permissions gives the same word in whatever order it
            // was granted.
            have.sort(Qt::CaseInsensitive);
            // A part with an empty list is removed, so taking back the last permission on an
            // object leaves no trace of it on the principal.
            if (have.isEmpty()) {
                if (part)
                    principal->parts.erase(principal->parts.begin() + (part - principal->parts.data()));
                continue;
            }
            if (!part) {
                FixtureStateObject n;
                n.kind = QLatin1String(kind);
                n.name = object;
                principal->parts.push_back(n);
                part = &principal->parts.back();
            }
            part->words = QStringList{strictList(have)};
        }
    }
}

// Runs a text as a batch of its own in a child evaluator. `outputs` maps each parameter to the
// outer variable that receives its value, or to an empty name when nothing comes back. The child
// shares the model and the session but not the variables around it, so the text sees its
// parameters and what it declares itself.
void StrictRun::Nested(const QString &text, const std::map<QString, QString> &outputs)
{
    // Evaluate starts at depth 0, so eight batches can be nested in it. A text that executes
    // itself over and over stops here.
    if (m_depth >= 8)
        Cannot(QStringLiteral("nested too deep"));
    StrictVars vars;
    for (const auto &[param, outer] : outputs) {
        (void)outer;
        // Declares the parameter in the child with the value NULL, so the text can assign to it.
        vars[param] = std::nullopt;
    }
    StrictRun child(m_model, m_session, vars, m_depth + 1);
    const bool ok = child.RunBatch(text);
    // Taken over even when the child failed: what it put out before the error, and the error
    // itself, stay in their order.
    out.insert(out.end(), child.out.begin(), child.out.end());
    for (const auto &[param, outer] : outputs)
        if (!outer.isEmpty())
            m_vars[outer] = vars[param];
    if (!ok) {
        // The output of the child already ends with the error. The outer batch has to end too, but
        // without a second error, so this stop carries a marker, a Delay item with the count -1,
        // which Evaluate filters out.
        FixtureItem none;
        none.kind = FixtureItem::Delay;
        none.count = -1;
        throw EStrictStop(none);
    }
}

// Covers EXEC of a text, sp_executesql and the system procedures known by name. Other procedures
// cannot be evaluated, as Module does not keep their bodies. The arguments are evaluated first and
// then looked up by name or position.
void StrictRun::Exec()
{
    m_i = m_start + 1;
    // EXEC (N'...' [+ N'...']): a batch of its own.
    if (TakeOp("(")) {
        QString text;
        // Value reads one operand, so the pieces joined by + are put together here, as texts even
        // if they look like numbers. A NULL piece is refused.
        do {
            const std::optional<QString> v = Value();
            if (!v)
                Cannot();
            text += *v;
        } while (TakeOp("+"));
        ExpectOp(")");
        if (More())
            Cannot();
        Nested(text, {});
        // Set after the nested batch has returned. If that batch was ended, Nested has thrown, and
        // Simple does not come to its write-back either.
        m_nestedRan = true;
        return;
    }
    if (Cur().kind == StrictTok::Var)
        Cannot(QStringLiteral("procedure names in variables"));
    const QStringList parts = TakeNameParts();
    const QString proc = parts.last().toLower();
    std::vector<StrictArg> args;
    while (More()) {
        StrictArg a;
        // @name = value is recognised by the = behind the variable. A variable without it is the
        // value itself.
        if (Cur().kind == StrictTok::Var && m_i + 1 < m_end && m_t[m_i + 1].IsOp("=")) {
            a.name = Cur().text.toCaseFolded();
            m_i += 2;
        }
        // Noted before Value consumes the token. It matters when the argument is marked OUTPUT.
        if (Cur().kind == StrictTok::Var)
            a.variable = Cur().text.toCaseFolded();
        a.value = Value();
        a.output = Take("OUTPUT") || Take("OUT");
        args.push_back(a);
        if (!TakeOp(","))
            break;
    }
    // A named argument is preferred. Otherwise the position counts, provided that the argument
    // there was written without a name. The result is empty for a missing argument and for one
    // that is NULL alike.
    auto arg = [&](int position, const char *name) -> std::optional<QString> {
        for (const StrictArg &a : args)
            if (a.name == QLatin1String(name))
                return a.value;
        if (position < int(args.size()) && args[size_t(position)].name.isEmpty())
            return args[size_t(position)].value;
        return std::nullopt;
    };
    if (proc == QLatin1String("sp_executesql")) {
        const std::optional<QString> statement = arg(0, "@stmt");
        if (!statement)
            Cannot();
        std::map<QString, QString> outputs;
        const std::optional<QString> params = arg(1, "@params");
        if (params) {
            // "@n bigint OUTPUT, @m int": the parameters, bound in order.
            const QStringList defs = params->split(QLatin1Char(','));
            // Arguments 0 and 1 are the statement and the parameter list, so parameter k belongs
            // to argument k + 2, unless one is passed under its name. With N'@n bigint OUTPUT' as
            // the list and @total OUTPUT behind it, `outputs` maps @n to @total. A parameter whose
            // argument is not marked OUTPUT maps to an empty name.
            for (int k = 0; k < defs.size(); ++k) {
                const QString def = defs.at(k).trimmed();
                const QString pname = def.section(QLatin1Char(' '), 0, 0).toCaseFolded();
                const StrictArg *bound = size_t(k + 2) < args.size() ? &args[size_t(k + 2)] : nullptr;
                for (const StrictArg &a : args)
                    if (a.name == pname)
                        bound = &a;
                outputs[pname] = bound && bound->output ? bound->variable : QString();
                if (bound && !bound->output)
                    outputs[pname] = QString();
            }
        }
        Nested(*statement, outputs);
        m_nestedRan = true;
        return;
    }
    auto principal = [&](const std::optional<QString> &v) {
        return FixtureStateName({v.value_or(QString())});
    };
    if (proc == QLatin1String("sp_addrolemember") || proc == QLatin1String("sp_droprolemember")) {
        const std::optional<QString> roleName = arg(0, "@rolename");
        const std::optional<QString> memberName = arg(1, "@membername");
        // The role is checked before the member: a missing role answers 15014 and a missing member
        // 15410.
        FixtureStateObject *role = m_db.Find(QStringLiteral("role"), principal(roleName));
        if (!role)
            strictRefuse(rfRoleMissing, {roleName.value_or(QString())});
        if (!strictIsPrincipal(m_db, principal(memberName)))
            strictRefuse(rfMemberMissing, {memberName.value_or(QString())});
        FixtureStateObject *p = role->Part(QStringLiteral("member"), principal(memberName));
        // Adding a member that is there already, or dropping one that is not, changes nothing.
        if (proc == QLatin1String("sp_addrolemember") && !p) {
            FixtureStateObject m;
            m.kind = QStringLiteral("member");
            m.name = principal(memberName);
            role->parts.push_back(m);
        } else if (proc == QLatin1String("sp_droprolemember") && p) {
            role->parts.erase(role->parts.begin() + (p - role->parts.data()));
        }
        return;
    }
    const bool bindDefault = proc == QLatin1String("sp_bindefault");
    const bool bindRule = proc == QLatin1String("sp_bindrule");
    const bool unbindDefault = proc == QLatin1String("sp_unbindefault");
    const bool unbindRule = proc == QLatin1String("sp_unbindrule");
    // One path serves the four procedures. `kind` is default or rule, and it is at the same time
    // the word under which the binding is stored on a column or type, with the bound name behind
    // it.
    if (bindDefault || bindRule || unbindDefault || unbindRule) {
        const QString kind =
            bindDefault || unbindDefault ? QStringLiteral("default") : QStringLiteral("rule");
        QString bound;
        if (bindDefault || bindRule) {
            const std::optional<QString> name = arg(0, bindDefault ? "@defname" : "@rulename");
            QStringList parts = FixtureNameParts(FixtureStateName({name.value_or(QString())}));
            std::vector<StrictTok> toks;
            strictTokenize(name.value_or(QString()), toks);
            parts.clear();
            for (const StrictTok &k : toks)
                if (!k.IsOp("."))
                    parts << k.value;
            if (parts.isEmpty())
                Cannot();
            bound = FixtureStateName(
                {parts.size() >= 2 ? parts.at(parts.size() - 2) : QStringLiteral("dbo"), parts.last()});
            if (!m_db.Find(kind, bound))
                strictRefuse(bindDefault ? rfDefaultMissing : rfRuleMissing, {name.value_or(QString())});
        }
        // The object is the second argument of the procedures that bind and the first of those
        // that unbind.
        const std::optional<QString> target = arg(bindDefault || bindRule ? 1 : 0, "@objname");
        std::vector<StrictTok> toks;
        strictTokenize(target.value_or(QString()), toks);
        QStringList parts;
        for (const StrictTok &k : toks)
            if (!k.IsOp("."))
                parts << k.value;
        if (parts.isEmpty())
            Cannot();
        FixtureStateObject *holder = nullptr;
        // dbo.T.C and T.C are tried as a column first. If there is no such column, or the name has
        // one part, the last part is tried as a type in dbo.
        if (parts.size() >= 2) {
            const QString table =
                FixtureStateName({parts.size() >= 3 ? parts.at(parts.size() - 3) : QStringLiteral("dbo"),
                                  parts.at(parts.size() - 2)});
            FixtureStateObject *t = m_db.Find(QStringLiteral("table"), table);
            holder = t ? t->Part(QStringLiteral("column"), FixtureStateName({parts.last()})) : nullptr;
        }
        if (!holder)
            holder =
                m_db.Find(QStringLiteral("type"), FixtureStateName({QStringLiteral("dbo"), parts.last()}));
        if (!holder)
            Cannot(QStringLiteral("no such column or type"));
        // The word behind this position is the bound name. Unbinding removes both words, and
        // binding again overwrites the name, so a column has at most one default and one rule
        // bound to it.
        const qsizetype at = holder->words.indexOf(kind);
        if (unbindDefault || unbindRule) {
            if (at < 0 || at + 1 >= holder->words.size())
                strictRefuse(unbindDefault ? rfNoBoundDefault : rfNoBoundRule, {target.value_or(QString())});
            holder->words.remove(at, 2);
        } else if (at >= 0 && at + 1 < holder->words.size()) {
            holder->words[at + 1] = bound;
        } else {
            holder->words << kind << bound;
        }
        return;
    }
    if (proc == QLatin1String("sp_addrole") || proc == QLatin1String("sp_grantdbaccess")) {
        const bool role = proc == QLatin1String("sp_addrole");
        const std::optional<QString> first = arg(0, role ? "@rolename" : "@loginame");
        const std::optional<QString> second = arg(1, role ? "@ownername" : "@name_in_db");
        // sp_grantdbaccess names the user after the login unless the second argument gives another
        // name.
        const QString name = principal(role ? first : (second ? second : first));
        if (strictIsPrincipal(m_db, name))
            strictRefuse(rfPrincipalExists, {FixtureNameParts(name).last()});
        FixtureStateObject o;
        o.kind = role ? QStringLiteral("role") : QStringLiteral("user");
        o.name = name;
        if (!role) {
            if (!m_db.Find(QStringLiteral("login"), principal(first)))
                strictRefuse(rfLoginMissing, {first.value_or(QString())});
            o.words << QStringLiteral("login") << principal(first);
        } else if (second) {
            o.words << QStringLiteral("owner") << principal(second);
        }
        m_db.objects.push_back(o);
        return;
    }
    if (proc == QLatin1String("sp_droprole") || proc == QLatin1String("sp_revokedbaccess")) {
        const bool role = proc == QLatin1String("sp_droprole");
        const std::optional<QString> name = arg(0, role ? "@rolename" : "@name_in_db");
        const QString kind = role ? QStringLiteral("role") : QStringLiteral("user");
        FixtureStateObject *o = m_db.Find(kind, principal(name));
        if (!o)
            strictDropMissing(kind, name.value_or(QString()), true);
        // The conditions are those of DROP ROLE and DROP USER: no schema may be owned and, for a
        // role, no members may be left.
        for (const QString &u : Users(QStringLiteral("owner"), o->name))
            if (u.startsWith(QLatin1String("schema:")))
                strictRefuse(rfPrincipalOwnsSchema, {QStringLiteral("schema")});
        if (role)
            for (const FixtureStateObject &p : o->parts)
                if (p.kind == QLatin1String("member"))
                    strictRefuse(rfRoleHasMembers, {});
        m_db.Remove(kind, o->name);
        return;
    }
    if (proc == QLatin1String("sp_dbcmptlevel")) {
        // The level is not kept. The call is accepted outside a transaction and leaves the state
        // unchanged.
        if (m_session.tranCount > 0)
            Cannot(QStringLiteral("no documented refusal inside a transaction"));
        return;
    }
    if (proc == QLatin1String("sp_rename")) {
        const std::optional<QString> objName = arg(0, "@objname");
        const std::optional<QString> newName = arg(1, "@newname");
        // Without a third argument the name is that of an object, such as a table or a procedure.
        const QString type = arg(2, "@objtype").value_or(QStringLiteral("OBJECT")).toUpper();
        std::vector<StrictTok> toks;
        strictTokenize(objName.value_or(QString()), toks);
        QStringList parts;
        for (const StrictTok &k : toks)
            if (!k.IsOp("."))
                parts << k.value;
        const QString renamed = FixtureStateName({newName.value_or(QString())});
        if (parts.isEmpty() || !newName)
            Cannot();
        // Does not return, because strictRefuse throws. The pointers tested with it can be used
        // without a further test.
        auto missing = [&] {
            strictRefuse(rfRenameMissing, {objName.value_or(QString()), m_session.database, type});
        };
        auto twoPart = [&](const QStringList &p) {
            return FixtureStateName({p.size() >= 2 ? p.at(p.size() - 2) : QStringLiteral("dbo"), p.last()});
        };
        if (type == QLatin1String("INDEX") || type == QLatin1String("COLUMN")) {
            if (parts.size() < 2)
                missing();
            // The last part is the index or the column, and what remains is the table. takeLast
            // shortens the list for twoPart below.
            const QString part = FixtureStateName({parts.takeLast()});
            FixtureStateObject *t = m_db.Find(QStringLiteral("table"), twoPart(parts));
            if (!t)
                missing();
            if (type == QLatin1String("INDEX")) {
                FixtureStateObject *ix = t->Part(QStringLiteral("index"), part);
                // PRIMARY KEY and UNIQUE constraints are indexes too, so the keys are tried when
                // there is no index of that name. A foreign key has no index and counts as
                // missing.
                if (!ix)
                    ix = t->Part(QStringLiteral("key"), part);
                if (!ix || ix->words.value(0) == QLatin1String("foreign"))
                    missing();
                if (t->Part(QStringLiteral("index"), renamed) || t->Part(QStringLiteral("key"), renamed))
                    strictRefuse(rfRenameInUse, {newName.value_or(QString()), QStringLiteral("index")});
                ix->name = renamed;
            } else {
                FixtureStateObject *c = t->Part(QStringLiteral("column"), part);
                if (!c)
                    missing();
                if (t->Part(QStringLiteral("column"), renamed))
                    strictRefuse(rfRenameInUse, {newName.value_or(QString()), QStringLiteral("column")});
                c->name = renamed;
                // Lists of the table's keys and indexes, and references to it.
                auto renameIn = [&](QString &word) {
                    // A word that is not a list yields no items and is left alone, so the lambda
                    // can be run over each word of a part without knowing its meaning.
                    QStringList items = strictListItems(word);
                    if (items.isEmpty())
                        return;
                    for (QString &i : items)
                        if (FixtureSameName(i, part))
                            i = renamed;
                    word = strictList(items);
                };
                for (FixtureStateObject &p : t->parts)
                    for (QString &w : p.words)
                        renameIn(w);
                // Foreign keys that refer to this table hold the names of its columns at position
                // 4 of their words, in whichever table they stand.
                for (FixtureStateObject &o : m_db.objects)
                    for (FixtureStateObject &p : o.parts)
                        if (p.kind == QLatin1String("key") &&
                            FixtureSameName(p.Word(QStringLiteral("references")), t->name))
                            renameIn(p.words[4]);
            }
        } else if (type == QLatin1String("USERDATATYPE")) {
            FixtureStateObject *ty = m_db.Find(QStringLiteral("type"), twoPart(parts));
            if (!ty)
                missing();
            const QStringList users = Users(QStringLiteral("type"), ty->name);
            if (!users.isEmpty())
                strictRefuse(rfTypeRenameInUse, {parts.last(), users.first()});
            // The type keeps its schema; the new name replaces the second part only.
            ty->name = FixtureStateName({FixtureNameParts(ty->name).first(), newName.value_or(QString())});
        } else if (type == QLatin1String("OBJECT")) {
            const QString name = twoPart(parts);
            const FixtureStateObject *found = SchemaObject(name);
            // A constraint is found by SchemaObject but not by this lookup, as it is a part of a
            // table. That is how the message can tell the renaming of a constraint from a name
            // that does not exist.
            FixtureStateObject *o = found ? m_db.Find(found->kind, name) : nullptr;
            if (!o)
                Cannot(found ? QStringLiteral("renaming a constraint") : QString());
            const QString moved =
                FixtureStateName({FixtureNameParts(name).first(), newName.value_or(QString())});
            if (SchemaObject(moved))
                strictRefuse(rfRenameInUse, {newName.value_or(QString()), QStringLiteral("object")});
            // References by name have to follow the rename: word 3 of a foreign key is the table
            // it refers to, and word 1 of a trigger is its target.
            for (FixtureStateObject &x : m_db.objects) {
                for (FixtureStateObject &p : x.parts)
                    if (p.kind == QLatin1String("key") &&
                        FixtureSameName(p.Word(QStringLiteral("references")), name))
                        p.words[3] = moved;
                if (x.kind == QLatin1String("trigger") && FixtureSameName(x.Word(QStringLiteral("on")), name))
                    x.words[1] = moved;
            }
            o->name = moved;
        } else {
            Cannot(QStringLiteral("renaming a %1").arg(type.toLower()));
        }
        // A successful rename answers with this caution. It is put out as a message of severity 10
        // and not through strictRefuse, which would throw, and the renaming would be lost with the
        // statement's copies.
        const StrictRefusal &caution = kStrictRefusals[size_t(rfRenameCaution)];
        FixtureItem msg;
        msg.kind = FixtureItem::Message;
        msg.number = caution.error;
        msg.severity = caution.severity;
        msg.text = QString::fromUtf8(caution.message);
        out.push_back(msg);
        return;
    }
    if (proc == QLatin1String("sp_settriggerorder")) {
        const std::optional<QString> trigger = arg(0, "@triggername");
        std::vector<StrictTok> toks;
        strictTokenize(trigger.value_or(QString()), toks);
        QStringList tparts;
        for (const StrictTok &k : toks)
            if (!k.IsOp("."))
                tparts << k.value;
        FixtureStateObject *found =
            tparts.isEmpty() ? nullptr
                             : m_db.Find(QStringLiteral("trigger"),
                                         FixtureStateName({tparts.size() >= 2 ? tparts.at(tparts.size() - 2)
                                                                              : QStringLiteral("dbo"),
                                                           tparts.last()}));
        if (!found)
            Cannot(QStringLiteral("no such trigger"));
        const QString order = arg(1, "@order").value_or(QString()).trimmed().toLower();
        const QString event = arg(2, "@stmttype").value_or(QString()).trimmed().toUpper();
        if (order != QLatin1String("first") && order != QLatin1String("last") &&
            order != QLatin1String("none"))
            Cannot(QStringLiteral("an order other than First, Last or None"));
        if (event != QLatin1String("INSERT") && event != QLatin1String("UPDATE") &&
            event != QLatin1String("DELETE"))
            Cannot(QStringLiteral("a statement type other than INSERT, UPDATE or DELETE"));
        const QString table = found->Word(QStringLiteral("on"));
        // For each table and statement type there is one first and one last trigger. If another
        // trigger of the table is first for INSERT already, this one is refused with 15130.
        // Setting a trigger to the position it has is no conflict, since the trigger itself is
        // left out.
        if (order != QLatin1String("none"))
            for (const FixtureStateObject &o : m_db.objects)
                if (o.kind == QLatin1String("trigger") && &o != found &&
                    FixtureSameName(o.Word(QStringLiteral("on")), table) &&
                    strictTriggerHasOrder(o, order, event))
                    strictRefuse(
                        rfTriggerOrderTaken,
                        {order == QLatin1String("first") ? QStringLiteral("First") : QStringLiteral("Last"),
                         event});
        // A trigger has one position per statement type, so the old one goes before the new pair
        // is added. The order none ends with the removal.
        strictClearTriggerOrder(*found, event);
        if (order != QLatin1String("none"))
            found->words << order << event;
        return;
    }
    if (proc == QLatin1String("sp_tableoption")) {
        // The table must exist; the state keeps no table options, so an
        // option that SQL Server knows changes nothing here.
        std::vector<StrictTok> toks;
        strictTokenize(arg(0, "@TableNamePattern").value_or(QString()), toks);
        QStringList tparts;
        for (const StrictTok &k : toks)
            if (!k.IsOp("."))
                tparts << k.value;
        if (tparts.isEmpty() || !m_db.Find(QStringLiteral("table"),
                                           FixtureStateName({tparts.size() >= 2 ? tparts.at(tparts.size() - 2)
                                                                                : QStringLiteral("dbo"),
                                                             tparts.last()})))
            Cannot(QStringLiteral("no such table"));
        static const QStringList options{
            QStringLiteral("text in row"), QStringLiteral("large value types out of row"),
            QStringLiteral("table lock on bulk load"), QStringLiteral("vardecimal storage format")};
        if (!options.contains(arg(1, "@OptionName").value_or(QString()).trimmed().toLower()))
            Cannot(QStringLiteral("an unknown table option"));
        return;
    }
    // Extended properties are not part of the state. The calls are accepted once their arguments
    // have been read, and they change nothing.
    if (proc == QLatin1String("sp_addextendedproperty") ||
        proc == QLatin1String("sp_updateextendedproperty") ||
        proc == QLatin1String("sp_dropextendedproperty"))
        return;
    Cannot();
}

// Connects StrictRun with the fixture: Evaluate runs a batch, and CatalogQueries takes one apart
// into its queries. It has no data members, so one object can serve several models and sessions.
class StrictEvaluatorImpl : public FixtureEvaluator
{
public:
    QStringList CatalogQueries(const QString &batch) const override
    {
        // Yields the queries one by one when the batch consists of SELECTs that return rows, and
        // an empty list as soon as something else turns up. SELECT a FROM x; SELECT b FROM y gives
        // two queries, and with a SET NOCOUNT ON in front of them it gives none.
        std::vector<StrictTok> t;
        if (!strictTokenize(batch, t))
            return {};
        QStringList queries;
        size_t i = 0;
        while (i < t.size()) {
            if (t[i].IsOp(";")) {
                ++i;
                continue;
            }
            // SELECT @v = ... assigns to a variable and returns no rows, so it is no query.
            const bool assigns = i + 2 < t.size() && t[i + 1].kind == StrictTok::Var && t[i + 2].IsOp("=");
            if (!t[i].Is("SELECT") || assigns)
                return {};
            const size_t end = strictStatementEnd(t, i);
            for (size_t k = i; k < end; ++k)
                if (t[k].Is("INTO"))
                    return {};
            // Position end - 1 is not before i, because a statement has at least one token. A
            // closing semicolon is not part of the query.
            const QString query = batch.mid(t[i].pos, t[end - 1].end - t[i].pos);
            QString names;
            if (ClassifyStatement(query, names) == skSelectInto)
                return {};
            queries << query;
            i = end;
        }
        return queries;
    }

    std::vector<FixtureItem> Evaluate(FixtureModel &model, FixtureSession &session,
                                      const QString &batch) override
    {
        // Variables live for one batch, so each call begins with an empty map.
        StrictVars vars;
        StrictRun run(model, session, vars, 0);
        // The return value is not needed, since the reason for an early end is among the items.
        run.RunBatch(batch);
        std::vector<FixtureItem> out;
        // Leaves out the markers that Nested uses to end the batches around a failed one. A Delay
        // item with a count of 0 or more passes.
        for (const FixtureItem &item : run.out)
            if (!(item.kind == FixtureItem::Delay && item.count < 0))
                out.push_back(item);
        return out;
    }
};

// Models without an evaluator split their catalog query batches as the
// strict databases do.
const bool g_catalogQuerySplitterInstalled = [] {
    // Installed during static initialization once this file is part of the program, so nobody has
    // to call it. A temporary evaluator is enough for each batch, because it keeps no data.
    SetFixtureQuerySplitter([](const QString &batch) { return StrictEvaluatorImpl().CatalogQueries(batch); });
    return true;
}();

} // namespace

std::shared_ptr<FixtureEvaluator> MakeStrictEvaluator()
{
    return std::make_shared<StrictEvaluatorImpl>();
}

void UseStrictEvaluator(FixtureModel &model)
{
    // A model that already has an evaluator keeps it, so calling this again changes nothing.
    if (!model.HasEvaluator())
        model.SetEvaluator(MakeStrictEvaluator());
}

std::shared_ptr<FixtureModel> StrictFixtureFromFile(const QString &path)
{
    // The evaluator is set after loading, and one that the model already has by then stays in
    // place.
    auto model = FixtureModel::FromFile(path);
    UseStrictEvaluator(*model);
    return model;
}

} // namespace kv
