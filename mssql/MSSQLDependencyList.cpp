/*
 * Builds the two catalog queries behind the database-wide dependency list and turns their rows
 * into TMSDepInfo entries. Each query is a union of SELECT branches that agree by column position.
 * The first branch names the columns, and the reader looks them up by those names, so one reader
 * serves every server version. LoadDependencies runs the dependency query and then the binding
 * query through the same reader, whose set of seen texts spans both. The first row for a pair of
 * objects therefore wins, and later rows for that pair are dropped.
 */
#include "mssql/MSSQLDependencyList.h"

#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLVersions.h"

namespace
{

// The referenced-side expressions of the catalog dependency rows (2005 on).
const char *kDepCase = "CASE d.class WHEN 0 THEN ro.name WHEN 1 THEN ro.name WHEN 2 THEN t.name WHEN 3 THEN "
                       "x.name WHEN 4 THEN f.name "
                       "END AS depname, CASE d.class WHEN 0 THEN ros.name WHEN 1 THEN ros.name WHEN 2 THEN "
                       "ts.name WHEN 3 THEN SCHEMA_NAME(x.schema_id) WHEN 4 "
                       "THEN '' END AS depusrname, CASE d.class WHEN 0 THEN ro.type WHEN 1 THEN ro.type WHEN "
                       "2 THEN 'T' WHEN 3 THEN 'XC' "
                       "WHEN 4 THEN 'PF' END AS deptype";
// The referenced-side joins: an XML schema collection is found by its
// collection id.
const char *kRefJoins =
    " LEFT OUTER JOIN sys.objects ro ON ro.object_id = d.referenced_major_id AND d.class IN (0, 1)"
    " LEFT OUTER JOIN sys.schemas ros ON ros.schema_id = ro.schema_id"
    " LEFT OUTER JOIN sys.types t ON t.user_type_id = d.referenced_major_id AND d.class = 2"
    " LEFT OUTER JOIN sys.schemas ts ON ts.schema_id = t.schema_id"
    " LEFT OUTER JOIN sys.xml_schema_collections x ON x.xml_collection_id = d.referenced_major_id AND "
    "d.class = 3"
    " LEFT OUTER JOIN sys.partition_functions f ON f.function_id = d.referenced_major_id AND d.class = 4";
const char *kNoColumns = "NULL, NULL, NULL, NULL, NULL";

// Gets its result by joining branches of exactly 15 columns in one order: name, schema and type of
// the dependent, the same three of the referenced object, name and type of each side's parent, the
// two column names, then the read, update and select-all flags. A new branch must fill all 15
// positions in that order, with NULL or '' where it has nothing to say, or the server rejects the
// whole union.
QString Dependency2005()
{
    QStringList branches;
    // This branch must stay first, because a union takes its column names from its first SELECT
    // and the reader finds columns by name. COL_NAME for the referenced side is limited to classes
    // 0 and 1, since only there is the major id an object id; for a type or a partition function
    // it would look up an unrelated object.
    branches << QStringLiteral("SELECT o.name, os.name AS usrname, o.type, ") + QLatin1String(kDepCase) +
                    QStringLiteral(
                        ", po.name AS parname, po.type AS partype, pod.name AS depparname, pod.type AS "
                        "deppartype, COL_NAME(d.object_id, d.column_id) AS colname, CASE WHEN d.class IN "
                        "(0, 1) AND d.referenced_minor_id > 0 THEN COL_NAME(d.referenced_major_id, "
                        "d.referenced_minor_id) ELSE '' END AS depcolname, d.is_selected AS readobj, "
                        "d.is_updated AS resultobj, d.is_select_all AS selall FROM sys.sql_dependencies d "
                        "INNER JOIN sys.objects o ON o.object_id = d.object_id INNER JOIN sys.schemas os ON "
                        "os.schema_id = o.schema_id") +
                    QLatin1String(kRefJoins) +
                    QStringLiteral(" LEFT OUTER JOIN sys.objects po ON po.object_id = o.parent_object_id"
                                   " LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id");
    // Database-level DDL triggers have no row in sys.objects, so the inner join of the branch
    // above loses them and they are read from sys.triggers instead. The parent_class = 0 test
    // keeps out triggers on tables and views, which the first branch already covers. These
    // triggers belong to no schema, hence the empty usrname.
    branches << QStringLiteral("SELECT o.name, '' AS usrname, 'TD' AS type, ") + QLatin1String(kDepCase) +
                    QStringLiteral(
                        ", NULL, NULL, pod.name, pod.type, NULL, NULL, d.is_selected, d.is_updated, "
                        "d.is_select_all FROM sys.sql_dependencies d INNER JOIN sys.triggers o ON "
                        "o.object_id = d.object_id") +
                    QLatin1String(kRefJoins) +
                    QStringLiteral(
                        " LEFT OUTER JOIN sys.objects pod ON pod.object_id = ro.parent_object_id WHERE "
                        "o.parent_class = 0");
    // An index depends on its table, which is given both as the referenced object and as the
    // parent. When sub-objects are folded into their parents, the row turns into table -> table
    // and is dropped as a self reference. Index id 0 is a heap, not an index, and names starting
    // with _WA_Sys_ belong to statistics the server created itself.
    branches << QStringLiteral(
        "SELECT si.name, u.name, CAST('K' AS char(2)), o.name, u.name, o.type, o.name, o.type, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM sys.indexes si INNER JOIN sys.objects o ON "
        "o.object_id = si.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id WHERE "
        "si.name <> '' AND si.index_id > 0 AND si.index_id != 255  AND LEFT(si.name, 8) <> "
        "'_WA_Sys_' ");
    // A trigger depends on the table or view it is attached to, even if its body never mentions
    // it. As with indexes, the parent equals the referenced object, so the row survives only when
    // sub-objects are kept.
    branches << QStringLiteral(
        "SELECT so.name, u.name, CAST('TR' AS char(2)), o.name, u.name, o.type, o.name, o.type, "
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL FROM sysobjects so INNER JOIN sys.objects o ON "
        "o.object_id = so.parent_obj INNER JOIN sys.schemas u ON u.schema_id = o.schema_id  WHERE "
        "so.type = CAST('TR' AS char(2)) ");
    // The referenced key carries the schema of its own table.
    branches << QStringLiteral(
        "SELECT o.name, u.name, o.type, si.name, sios.name, CAST('K' AS char(2)), NULL, NULL, "
        "sio.name, sio.type, NULL, NULL, NULL, NULL, NULL FROM sysforeignkeys sfk INNER JOIN "
        "sys.objects so ON so.object_id = sfk.constid INNER JOIN sys.objects o ON o.object_id = "
        "so.parent_object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id  INNER JOIN "
        "sysindexkeys sik ON sik.id = sfk.rkeyid AND sik.colid = sfk.rkey  INNER JOIN sysindexes "
        "si ON si.id = sfk.rkeyid AND si.indid = sik.indid  INNER JOIN sys.objects sio ON "
        "sio.object_id = si.id INNER JOIN sys.schemas sios ON sios.schema_id = sio.schema_id");
    // Fills the last five of the 15 columns: both column names and the three flags. The reader
    // turns these NULLs into empty texts and cleared flags.
    const QString tail = QStringLiteral(", NULL, NULL, NULL, NULL, NULL");
    branches
        << QStringLiteral("SELECT u.name, '', 'UR', cert.name, '', 'CER', cert.name, 'CER', NULL, NULL") +
               tail +
               QStringLiteral(
                   " FROM sys.database_principals u INNER JOIN sys.certificates cert ON u.sid = cert.sid");
    // Users are matched to keys by sid, as with certificates above, because a user created from a
    // key shares its sid but may have any name.
    branches
        << QStringLiteral("SELECT u.name, '', 'UR', ak.name, '', 'ASY', ak.name, 'ASY', NULL, NULL") + tail +
               QStringLiteral(
                   " FROM sys.database_principals u INNER JOIN sys.asymmetric_keys ak ON u.sid = ak.sid");
    // Shared by the three key encryption branches. It refers to the alias o, so a branch that
    // appends it must have sys.key_encryptions under that alias; sk is then the symmetric key that
    // is encrypted.
    const QString keyJoin =
        QStringLiteral(" INNER JOIN sys.symmetric_keys sk ON sk.symmetric_key_id = o.key_id");
    // The join to sys.database_principals supplies no column; it only restricts the rows to
    // certificates whose owner is found there.
    branches << QStringLiteral(
                    "SELECT cert.name, '', 'CER', sk.name, '', 'SYM', sk.name, 'SYM', NULL, NULL") +
                    tail +
                    QStringLiteral(
                        " FROM sys.key_encryptions o INNER JOIN sys.certificates cert ON cert.thumbprint = "
                        "o.thumbprint INNER JOIN sys.database_principals dp ON cert.principal_id = "
                        "dp.principal_id") +
                    keyJoin;
    branches << QStringLiteral("SELECT c.name, '', 'ASY', sk.name, '', 'SYM', sk.name, 'SYM', NULL, NULL") +
                    tail +
                    QStringLiteral(
                        " FROM sys.key_encryptions o INNER JOIN sys.asymmetric_keys c ON c.thumbprint = "
                        "o.thumbprint") +
                    keyJoin;
    // When a symmetric key is encrypted by another symmetric key, thumbprint holds the GUID of the
    // encrypting key, not a hash. The GUID is converted to varbinary so that the two can be
    // compared.
    branches << QStringLiteral("SELECT c.name, '', 'SYM', sk.name, '', 'SYM', sk.name, 'SYM', NULL, NULL") +
                    tail +
                    QStringLiteral(" FROM sys.key_encryptions o INNER JOIN sys.symmetric_keys c ON "
                                   "CONVERT(varbinary(max), c.key_guid) = o.thumbprint") +
                    keyJoin;
    // Completes a branch that has selected only its first six columns: four parent columns plus
    // the five of tail make 6 + 9 = 15. The empty texts and the NULLs read alike, so such a row
    // has no parent to be folded into.
    const QString noParents = QStringLiteral(", '', '', NULL, NULL") + tail;
    // The queue is what the service needs, so the service is the dependent side. COLLATE gives the
    // service name the collation of the database, so that it can share a column with object names
    // from the other branches.
    branches << QStringLiteral(
                    "SELECT ss.name COLLATE database_default, '', 'SERVICE', sq.name, sc.name, 'QUEUE'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.services ss INNER JOIN sys.service_queues sq ON ss.service_queue_id = "
                        "sq.object_id INNER JOIN sys.schemas sc ON  sq.schema_id = sc.schema_id");
    // The inner join limits this to message types validated against an XML schema collection; the
    // others have no collection to depend on.
    branches << QStringLiteral(
                    "SELECT mt.name COLLATE database_default, '', 'MESSAGE_TYPE', xc.name, sc.name, 'XC'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.service_message_types mt INNER JOIN sys.xml_schema_collections xc ON "
                        "mt.xml_collection_id = xc.xml_collection_id INNER JOIN sys.schemas sc ON "
                        "xc.schema_id = sc.schema_id");
    // A contract needs its message types and a service its contracts, so
    // that creations and drops of Service Broker objects come in an order
    // the server accepts.
    branches << QStringLiteral(
                    "SELECT sc.name COLLATE database_default, '', 'CONTRACT', smt.name, '', 'MESSAGE_TYPE'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.service_contracts sc INNER JOIN sys.service_contract_message_usages scm ON "
                        "scm.service_contract_id = sc.service_contract_id INNER JOIN sys.service_message_types "
                        "smt ON smt.message_type_id = scm.message_type_id");
    // A service can list several contracts, which gives one row for each of them. A contract
    // listed by several services likewise appears once per service.
    branches << QStringLiteral(
                    "SELECT ss.name COLLATE database_default, '', 'SERVICE', sc.name, '', 'CONTRACT'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.services ss INNER JOIN sys.service_contract_usages scu ON scu.service_id = "
                        "ss.service_id INNER JOIN sys.service_contracts sc ON sc.service_contract_id = "
                        "scu.service_contract_id");
    // From here on the referenced side is a database user: an object cannot be created with an
    // owner that does not exist yet, so the owner counts as a dependency.
    branches << QStringLiteral("SELECT sr.name, '', 'ROUTE', dp.name, '', 'UR'") + noParents +
                    QStringLiteral(
                        " FROM sys.routes sr INNER JOIN sys.database_principals dp ON sr.principal_id = "
                        "dp.principal_id");
    branches << QStringLiteral("SELECT mt.name, '', 'MESSAGE_TYPE', dbp.name, '', 'UR'") + noParents +
                    QStringLiteral(
                        " FROM sys.service_message_types mt INNER JOIN sys.database_principals dbp ON "
                        "mt.principal_id = dbp.principal_id");
    branches << QStringLiteral("SELECT rsd.name, '', 'REMOTE_SERVICE_BINDING', dbp.name, '', 'UR'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.remote_service_bindings rsd INNER JOIN sys.database_principals dbp ON "
                        "rsd.principal_id = dbp.principal_id");
    // A binding refers to two principals, its owner in the branch above and here the remote one.
    // If both are the same user, the two rows have the same text and the reader keeps one.
    branches << QStringLiteral("SELECT rsd.name, '', 'REMOTE_SERVICE_BINDING', dbpr.name, '', 'UR'") +
                    noParents +
                    QStringLiteral(
                        " FROM sys.remote_service_bindings rsd INNER JOIN sys.database_principals dbpr ON "
                        "rsd.remote_principal_id = dbpr.principal_id");
    (void)kNoColumns;
    // UNION ALL leaves duplicates in the result and spares the server the work of removing them;
    // the reader drops them by their text.
    return branches.join(QStringLiteral(" UNION ALL "));
}

// Works like Dependency2005 but with 17 columns in another order: number and depnumber come first,
// followed by the flags. The order may differ between the two because the reader goes by name.
// Within this function each branch must keep to the order of the first one.
QString DependencyBefore2005(int version)
{
    // SQL Server 7.0 does not know the COLLATE clause, so it is added from 2000 on only. The
    // depname column needs it because the last branch puts login names from master there, and
    // master may have another collation than this database.
    const QString collate =
        IsServer2000OrLater(version) ? QStringLiteral(" COLLATE database_default") : QString();
    QStringList branches;
    // In sysdepends the number fields serve two purposes. COL_NAME reads them here as column ids,
    // while the reader takes them as procedure group numbers, and only for objects of type P.
    branches << QStringLiteral(
                    "SELECT d.number, d.depnumber, d.selall, d.resultobj, d.readobj, o.name, o.type, u.name "
                    "AS usrname, po.name AS parname, po.type AS partype, od.name") +
                    collate +
                    QStringLiteral(
                        " AS depname, od.type AS deptype, ud.name AS depusrname, pod.name AS depparname, "
                        "pod.type AS deppartype, COL_NAME(d.id, d.number) AS colname, COL_NAME(d.depid, "
                        "d.depnumber) AS depcolname FROM sysdepends d INNER JOIN sysobjects o ON o.id = d.id "
                        "INNER JOIN sysusers u ON u.uid = o.uid INNER JOIN sysobjects od ON od.id = d.depid "
                        "INNER JOIN sysusers ud ON ud.uid = od.uid LEFT OUTER JOIN sysobjects po ON po.id = "
                        "o.parent_obj LEFT OUTER JOIN sysobjects pod ON pod.id = od.parent_obj");
    branches << QStringLiteral(
                    "SELECT 0, 0, NULL, NULL, NULL, si.name, 'K', u.name, o.name, o.type, o.name") +
                    collate +
                    QStringLiteral(
                        ", o.type, u.name, NULL, NULL, NULL, NULL FROM sysindexes si INNER JOIN sysobjects o "
                        "ON o.id = si.id INNER JOIN sysusers u ON u.uid = o.uid WHERE si.name <> '' AND "
                        "si.indid > 0 AND si.indid < 255 ");
    branches << QStringLiteral(
                    "SELECT 0, 0, NULL, NULL, NULL, so.name, CAST('TR' AS char(2)), u.name, o.name, o.type, "
                    "o.name") +
                    collate +
                    QStringLiteral(
                        ", o.type, u.name, NULL, NULL, NULL, NULL FROM sysobjects so INNER JOIN sysobjects o "
                        "ON o.id = so.parent_obj INNER JOIN sysusers u ON u.uid = o.uid WHERE so.type = "
                        "CAST('TR' AS char(2)) ");
    // A foreign key makes its table depend on the key it references. The join over sysindexkeys
    // matches single columns, so a foreign key of two columns can return the same pair twice; the
    // reader drops the repeat.
    branches << QStringLiteral("SELECT 0, 0, NULL, NULL, NULL, o.name, o.type, u.name, NULL, NULL, si.name") +
                    collate +
                    QStringLiteral(
                        ", CAST('K' AS char(2)), siou.name, sio.name, sio.type, NULL, NULL FROM "
                        "sysforeignkeys sfk INNER JOIN sysobjects so ON so.id = sfk.constid INNER JOIN "
                        "sysobjects o ON o.id = so.parent_obj INNER JOIN sysusers u ON u.uid = o.uid INNER "
                        "JOIN sysindexkeys sik ON sik.id = sfk.rkeyid AND sik.colid = sfk.rkey INNER JOIN "
                        "sysindexes si ON si.id = sfk.rkeyid AND si.indid = sik.indid INNER JOIN sysobjects "
                        "sio ON sio.id = si.id INNER JOIN sysusers siou ON siou.uid = sio.uid");
    // A user depends on its login. They are joined by sid because their names can differ. These
    // rows are the ones the reader leaves out when server-level objects are excluded.
    branches << QStringLiteral("SELECT 0, 0, NULL, NULL, NULL, u.name, 'UR', '', NULL, NULL, lo.loginname") +
                    collate +
                    QStringLiteral(
                        ", 'LOGIN', '', NULL, NULL, NULL, NULL FROM sysusers u INNER JOIN master..syslogins "
                        "lo ON u.sid = lo.sid");
    return branches.join(QStringLiteral(" UNION ALL "));
}

} // namespace

// Both texts use the same names for the columns they share. The 2005 text has no number and
// depnumber, which the reader takes as 0.
QString DependencyListSQL(int serverVersion)
{
    return IsServer2005OrLater(serverVersion) ? Dependency2005() : DependencyBefore2005(serverVersion);
}

// Lists uses that come from a property of an object and not from its code: bound defaults and
// rules, column types, assemblies, partition schemes and XML schema collections. Each branch
// selects seven columns: name, type and schema of the dependent, the same for the referenced
// object, and the column involved. Parents, numbers and flags do not occur.
QString BindingListSQL(int v)
{
    const bool v2005 = IsServer2005OrLater(v);
    const QString parent = v2005 ? QStringLiteral("parent_object_id") : QStringLiteral("parent_obj");
    // Both helpers are used right after the word INNER, so their text has to continue it with the
    // JOIN. The expression passed to oj ends up in the join condition, which lets a caller add
    // further tests to it with AND.
    auto oj = [v](const char *alias, const QString &expression) {
        return ObjectJoinClause(v, QLatin1String(alias), expression);
    };
    auto sj = [v](const char *alias, const char *object) {
        return SchemaJoinClause(v, QLatin1String(alias), QLatin1String(object));
    };
    const QString select =
        QStringLiteral("SELECT o.name, o.type, u.name AS usrname, do.name AS depname, do.type AS "
                       "deptype, du.name AS depusrname, c.name AS colname FROM syscolumns c INNER");
    QStringList branches;
    // The parent test keeps only standalone default objects. A DEFAULT constraint is also found
    // through cdefault, but its parent is the table, not 0, so a column declared with DEFAULT 0
    // gives no row here.
    branches << select + oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") +
                    QStringLiteral(" INNER") +
                    oj("do", QStringLiteral("c.cdefault AND do.") + parent + QStringLiteral(" = 0")) +
                    QStringLiteral(" INNER") + sj("du", "do") + QStringLiteral(" WHERE o.type = 'U'");
    // The domain field holds the id of the rule bound to the column. A column without one has 0,
    // which matches no object, and the inner join drops it.
    branches << select + oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") +
                    QStringLiteral(" INNER") + oj("do", QStringLiteral("c.domain")) +
                    QStringLiteral(" INNER") + sj("du", "do") + QStringLiteral(" WHERE o.type = 'U'");
    // Procedures are included because syscolumns also holds parameters. For a built-in type the
    // user and the system type id are equal, so the inequality leaves the derived ones;
    // is_user_defined then removes sysname, which has ids 256 and 231 and would pass the first
    // test. Before 2005 the owner of the type is not read and dbo is written in its place.
    branches << QStringLiteral(
                    "SELECT o.name, o.type, u.name AS usrname, t.name AS depname, CAST('T' AS char(2)) AS "
                    "deptype, ") +
                    (v2005 ? QStringLiteral("tu.name") : QStringLiteral("CAST('dbo' AS sysname)")) +
                    QStringLiteral(" AS depusrname, c.name AS colname FROM syscolumns c INNER") +
                    oj("o", QStringLiteral("c.id")) + QStringLiteral(" INNER") + sj("u", "o") +
                    (v2005 ? QStringLiteral(
                                 " INNER JOIN sys.types t ON c.xusertype = t.user_type_id AND t.user_type_id "
                                 "<> t.system_type_id AND t.is_user_defined = 1 INNER JOIN sys.schemas tu ON "
                                 "tu.schema_id = t.schema_id")
                           : QStringLiteral(
                                 " INNER JOIN systypes t ON c.xusertype = t.xusertype AND t.xtype <> "
                                 "t.xusertype")) +
                    QStringLiteral(" WHERE o.type in ('U', 'V', 'P')");
    // A type's rule, like its default, lives in the type's own schema.
    for (const char *which : {"default", "rule"}) {
        // One branch is built per round, differing only in the column that leads to the bound
        // object: for the rule from 2005 on, the text ends in t.rule_object_id. An id of 0 means
        // nothing is bound and finds no object.
        const bool isDefault = QLatin1String(which) == QLatin1String("default");
        QString from;
        if (v2005)
            from = QStringLiteral(
                       " FROM sys.types t INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id INNER JOIN "
                       "sys.objects do ON do.object_id = t.") +
                   (isDefault ? QStringLiteral("default_object_id") : QStringLiteral("rule_object_id"));
        else
            from = QStringLiteral(" FROM systypes t INNER JOIN sysobjects do ON do.id = t.") +
                   (isDefault ? QStringLiteral("tdefault") : QStringLiteral("domain"));
        branches << QStringLiteral("SELECT t.name, CAST('T' AS char(2)) AS type, ") +
                        (v2005 ? QStringLiteral("tu.name") : QStringLiteral("CAST('dbo' AS sysname)")) +
                        QStringLiteral(
                            " AS usrname, do.name AS depname, do.type AS deptype, du.name AS depusrname, "
                            "CAST('' AS sysname) AS colname") +
                        from + QStringLiteral(" INNER") + sj("du", "do");
    }
    // The test asks about CLR, but it also guards the partition and XML branches, since the sys
    // views they read came with the same server generation. These branches carry no column names
    // of their own, so their order of columns must match the first branch.
    if (SupportsClr(v)) {
        branches << QStringLiteral(
            "SELECT o.name, o.type, u.name, a.name, CAST('A' AS char(2)), '', '' FROM "
            "sys.assembly_modules am INNER JOIN sys.assemblies a ON a.assembly_id = "
            "am.assembly_id INNER JOIN sys.objects o ON o.object_id = am.object_id INNER JOIN "
            "sys.schemas u ON u.schema_id = o.schema_id");
        branches << QStringLiteral(
            "SELECT at.name, CAST('T' AS char(2)), s.name, a.name, CAST('A' AS char(2)), '', '' "
            "FROM sys.assembly_types at INNER JOIN sys.assemblies a ON a.assembly_id = "
            "at.assembly_id INNER JOIN sys.schemas s ON s.schema_id = at.schema_id");
        branches << QStringLiteral(
            "SELECT t.name, CAST('T' AS char(2)), ts.name, o.name, o.type, u.name, '' FROM "
            "sys.objects o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id INNER JOIN "
            "sys.parameters p ON p.object_id = o.object_id AND p.system_type_id <> "
            "p.user_type_id INNER JOIN sys.types t ON t.user_type_id = p.user_type_id INNER JOIN "
            "sys.schemas ts ON ts.schema_id = t.schema_id WHERE o.type = 'AF'");
        // Neither a partition scheme nor a partition function belongs to a schema, so both schema
        // columns are empty.
        branches << QStringLiteral(
            "SELECT ps.name, CAST('PS' AS char(2)), '', pf.name, CAST('PF' AS char(2)), '', '' "
            "FROM sys.partition_schemes ps INNER JOIN sys.partition_functions pf ON "
            "pf.function_id = ps.function_id");
        // The text stops after the alias t. so that the caller can append the data space column to
        // join on. The type test added there is needed because sys.data_spaces lists filegroups
        // too, and those are not partition schemes.
        const QString tableSpace =
            QStringLiteral("SELECT o.name, o.type, u.name, ds.name, CAST('PS' AS char(2)), '', "
                           "'' FROM sys.tables t INNER JOIN sys.objects o ON o.object_id = "
                           "t.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
                           "INNER JOIN sys.data_spaces ds ON ds.data_space_id = t.");
        branches << tableSpace + QStringLiteral("lob_data_space_id WHERE ds.type = 'PS'");
        // sys.tables has no FILESTREAM data space before 2008.
        if (SupportsFileStream(v))
            branches << tableSpace + QStringLiteral("filestream_data_space_id WHERE ds.type = 'PS'");
        // The dependent is the table, not the index. Three indexes of one table on the same scheme
        // therefore give three equal rows, which UNION reduces to one.
        branches << QStringLiteral(
            "SELECT o.name, o.type, u.name, ds.name, CAST('PS' AS char(2)), '', '' FROM "
            "sys.indexes i INNER JOIN sys.objects o ON o.object_id = i.object_id INNER JOIN "
            "sys.schemas u ON u.schema_id = o.schema_id INNER JOIN sys.data_spaces ds ON "
            "ds.data_space_id = i.data_space_id WHERE ds.type = 'PS' AND LEFT(i.name, 8) <> "
            "'_WA_Sys_'");
        branches << QStringLiteral(
            "SELECT o.name, o.type, u.name, xs.name, CAST('XC' AS char(2)), xu.name, c.name FROM "
            "sys.columns c INNER JOIN sys.objects o ON o.object_id = c.object_id INNER JOIN "
            "sys.schemas u ON u.schema_id = o.schema_id INNER JOIN sys.xml_schema_collections xs "
            "ON xs.xml_collection_id = c.xml_collection_id INNER JOIN sys.schemas xu ON "
            "xu.schema_id = xs.schema_id");
    }
    // Unlike the dependency list, this uses UNION, so the server removes equal rows. Pairs that
    // differ only in the column still arrive separately and are reduced by the reader.
    return branches.join(QStringLiteral(" UNION "));
}

// ---- rows ----

namespace
{

// A value that is NULL or absent reads as the empty value, as the row
// readers by name have it.
QString DependencyRowText(const kv::DbRow &row, int column)
{
    // A negative index means that the result has no such column. It has to be tested before the
    // row is touched, here and in the two functions below.
    return column >= 0 && !row.IsNull(column) ? row.AsTrimmedString(column) : QString();
}

// NULL counts as a cleared flag, which covers the branches that select NULL for all three flags.
bool DependencyRowBool(const kv::DbRow &row, int column)
{
    return column >= 0 && !row.IsNull(column) && row.AsBool(column);
}

int DependencyRowInteger(const kv::DbRow &row, int column)
{
    return column >= 0 && !row.IsNull(column) ? row.AsInteger(column) : 0;
}

} // namespace

// Looks the column names up once per result set and keeps the indexes in `columns`, so later rows
// skip the search. Only the address of the set is compared, so a TColumns must serve one query
// alone; that is why dependency and binding rows each have their own.
const TMSDependencyListReader::TColumns &TMSDependencyListReader::ColumnsOf(const kv::DbRow &row,
                                                                            TColumns &columns)
{
    const kv::DbResultSet &set = row.Set();
    if (columns.Set == &set)
        return columns;
    auto at = [&set](const char *name) { return set.ColumnIndex(QLatin1String(name)); };
    columns.Set = &set;
    columns.Name = at("name");
    columns.Schema = at("usrname");
    columns.Type = at("type");
    columns.DepName = at("depname");
    columns.DepSchema = at("depusrname");
    columns.DepType = at("deptype");
    columns.Parent = at("parname");
    columns.ParentType = at("partype");
    columns.DepParent = at("depparname");
    columns.DepParentType = at("deppartype");
    columns.Column = at("colname");
    columns.DepColumn = at("depcolname");
    columns.Number = at("number");
    columns.DepNumber = at("depnumber");
    columns.SelectAll = at("selall");
    columns.Updated = at("resultobj");
    columns.Read = at("readobj");
    return columns;
}

// Final filter for both kinds of rows. It owns the entry, so a rejected one is freed on return,
// and only an accepted one moves to the list.
void TMSDependencyListReader::Add(std::unique_ptr<TMSDepInfo> entry, bool dropSelfReference)
{
    if (dropSelfReference && entry->IsSelfReference())
        return;
    if (m_excludeServerLevel &&
        (entry->Type == QLatin1String("LOGIN") || entry->DepType == QLatin1String("LOGIN")))
        return;
    // The text holds names and numbers, not types, columns or flags. If a procedure uses columns A
    // and B of one table, only the first row is stored, with its column and flags. Folding the
    // case makes dbo.T1 and dbo.t1 the same object here, although the self-reference test above is
    // case-sensitive.
    QString text = entry->GetText().toCaseFolded();
    if (m_texts.contains(text))
        return;
    m_texts.insert(std::move(text));
    m_list.Add(std::move(entry));
}

// Reads a row, folds sub-objects into their parents if asked to, and only then takes the numbers
// and builds the entry, because the numbers depend on the types left after folding.
void TMSDependencyListReader::AddDependencyListRow(const kv::DbRow &row)
{
    const TColumns &c = ColumnsOf(row, m_dependencyColumns);
    QString name = DependencyRowText(row, c.Name), type = DependencyRowText(row, c.Type);
    QString depName = DependencyRowText(row, c.DepName), depType = DependencyRowText(row, c.DepType);
    QString parent = DependencyRowText(row, c.Parent), parentType = DependencyRowText(row, c.ParentType);
    QString depParent = DependencyRowText(row, c.DepParent),
            depParentType = DependencyRowText(row, c.DepParentType);
    // Each side is replaced separately. If trigger TR_A on table A uses table B, the entry becomes
    // A -> B; if table A references key PK_B of table B, it also becomes A -> B, and the second is
    // dropped as a duplicate. The schema is not replaced, so the parent is listed under the schema
    // of its sub-object.
    if (!m_keepSubObjects) {
        if (!parent.isEmpty() && type != QLatin1String("SCHEDULE")) {
            name = std::move(parent);
            type = std::move(parentType);
            // A moved-from string has an unspecified value, so both are cleared explicitly;
            // otherwise the entry could still show a parent.
            parent.clear();
            parentType.clear();
        }
        if (!depParent.isEmpty() && depType != QLatin1String("SCHEDULE")) {
            depName = std::move(depParent);
            depType = std::move(depParentType);
            depParent.clear();
            depParentType.clear();
        }
    }
    int number = 0, depNumber = 0;
    // For other types the number can be a column id and must not reach the entry: a view row with
    // number 3 keeps 0, while a procedure row with number 2 gives a name ending in " ;2".
    if (!IsServer2005OrLater(m_version)) {
        if (type == QLatin1String("P"))
            number = DependencyRowInteger(row, c.Number);
        if (depType == QLatin1String("P"))
            depNumber = DependencyRowInteger(row, c.DepNumber);
    }
    // The three bits are combined: a use that reads the object through SELECT * gives 0x01 | 0x04
    // = 0x05.
    const quint8 flags = quint8((DependencyRowBool(row, c.SelectAll) ? depflSelectAll : 0) |
                                (DependencyRowBool(row, c.Updated) ? depflUpdated : 0) |
                                (DependencyRowBool(row, c.Read) ? depflRead : 0));
    auto entry = std::make_unique<TMSDepInfo>();
    entry->Init(name, DependencyRowText(row, c.Schema), parent, type, parentType,
                DependencyRowText(row, c.Column), depName, DependencyRowText(row, c.DepSchema), depParent,
                depType, depParentType, DependencyRowText(row, c.DepColumn), number, depNumber, flags);
    // Self references are dropped here. They come from recursive procedures and from sub-objects
    // folded into the very table they refer to.
    Add(std::move(entry), true);
}

// Takes the row as it stands: binding rows have no parent columns, so keepSubObjects makes no
// difference to them. Self references are kept, unlike for dependency rows.
void TMSDependencyListReader::AddBindingRow(const kv::DbRow &row)
{
    const TColumns &c = ColumnsOf(row, m_bindingColumns);
    auto entry = std::make_unique<TMSDepInfo>();
    entry->Init(DependencyRowText(row, c.Name), DependencyRowText(row, c.Schema), QString(),
                DependencyRowText(row, c.Type), QString(), DependencyRowText(row, c.Column),
                DependencyRowText(row, c.DepName), DependencyRowText(row, c.DepSchema), QString(),
                DependencyRowText(row, c.DepType), QString(), QString(), 0, 0, 0);
    Add(std::move(entry), false);
}

// Refills the list from scratch. The caller ends up with either the complete result or, if an
// exception leaves this function, an empty list.
void LoadDependencies(TMSDatabase &database, TMSDepInfoList &list, bool keepSubObjects,
                      bool excludeServerLevel)
{
    list.Clear();
    const int version = ServerVersionOf(&database);
    TMSDependencyListReader reader(list, version, keepSubObjects, excludeServerLevel);
    try {
        // The group gets the same two texts that are executed below, built from the same version,
        // and stays alive until both have run. It is created inside the try block so that a
        // failure here empties the list as well.
        TMSQueryGroup group(&database, {DependencyListSQL(version), BindingListSQL(version)});
        // The dependency rows go first on purpose of precedence: when a binding row names the same
        // pair, the entry already stored, with its flags, stays.
        database.ExecQuery(DependencyListSQL(version),
                           [&](const kv::DbRow &row) { reader.AddDependencyListRow(row); });
        database.ExecQuery(BindingListSQL(version), [&](const kv::DbRow &row) { reader.AddBindingRow(row); });
    } catch (...) {
        // Rows read before the failure are discarded, so a partial list cannot be taken for a
        // complete one; the exception then goes on to the caller unchanged.
        list.Clear();
        throw;
    }
}
