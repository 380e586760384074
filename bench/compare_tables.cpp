// Compares two generated databases of 10,000 tables (20 columns, a primary
// key, two more indexes and two foreign keys each) and 5,000 procedures
// that differ in 5 percent of their objects (a column's type, a procedure's
// body), loaded through the in-memory fixture connection by the root's own
// collections, and builds the scripts of both directions. Reports the
// seconds of the load, the comparison and the scripting, the memory of the
// two loaded models and the peak of the whole run (the load included), both
// above the memory before the load, and the catalog batches sent, which
// must not grow with the number of objects (the same as for a pair of 20
// tables and 10 procedures), with Grants compared and without (every table
// grants SELECT to one role; the target's changed tables grant UPDATE too).
// Targets: the whole road (load, comparison and both scripts) under 5 s;
// peak memory at most 1.2 times that of the two loaded models.
// Run by hand: build/bench/bench_compare_tables

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLTables.h"
#include "platform/DataAccessFixture.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// PairFixture derives the whole workload from this number by integer division: 500 changed and
// 9,500 alike tables, then 250 changed and 4,750 alike procedures.
constexpr int kTables = 10000;
// Must stay above 6: c1 is the identity and key, c2 has the default, c3 and c4 carry the foreign
// keys, c5 and c6 the indexes. The last column is the one that differs between the sides, so it
// has to be an ordinary nvarchar column with none of these roles.
constexpr int kColumns = 20;

// Procedures with one parameter: `same` procedures p1.. alike on both sides
// and `changed` procedures q1.. whose body differs on the target.
QString ModuleRules(int same, int changed, bool target)
{
    // A rule pairs the start of a catalog query with the result it gets. Values in the rows are
    // matched to the column lines by position, so the 17 columns here need 17 values in each row,
    // and adding a column means extending the row template below too.
    QString text = QStringLiteral(
        "rule ^SELECT o\\.object_id AS id, o\\.name, o\\.type, 1 AS number, c\\.definition AS text\n"
        "  result\n"
        "    column id int\n"
        "    column name sysname\n"
        "    column type char(2)\n"
        "    column number int\n"
        "    column text nvarchar(max)\n"
        "    column uses_ansi_nulls bit\n"
        "    column uses_quoted_identifier bit\n"
        "    column owner sysname\n"
        "    column cmt nvarchar(4000)\n"
        "    column principal sysname\n"
        "    column assembly sysname\n"
        "    column assembly_class sysname\n"
        "    column assembly_method sysname\n"
        "    column execute_as_principal_id int\n"
        "    column execas sysname\n"
        "    column is_ms_shipped bit\n"
        "    column is_encrypted int\n");
    // %1 is the number of rows, %2 the name prefix and %3 the tail of the expression; {n} stays in
    // the text as the row number. The doubled backslashes keep the line breaks of the body as
    // escapes, so that the row remains one line of fixture text.
    const QString row = QStringLiteral(
        "    repeat %1 | {n} | %2{n} | \"P \" | 1 | \"CREATE PROCEDURE %2{n} @a int\\r\\nAS\\r\\nSELECT @a%3 "
        "AS v\" | 1 | 1 | dbo | NULL | NULL | \"\" | \"\" | \"\" | NULL | \"\" | 0 | 0\n");
    // A group of zero procedures writes no repeat line at all. This happens in the pair of 20
    // tables, where one changed table halves to 0 changed procedures.
    if (same > 0)
        text += row.arg(same).arg(QStringLiteral("p")).arg(QString());
    // This is the only place where the sides differ in their procedures: q1 reads "SELECT @a AS v"
    // on the source and "SELECT @a + 1 AS v" on the target.
    if (changed > 0)
        text += row.arg(changed).arg(QStringLiteral("q")).arg(target ? QStringLiteral(" + 1") : QString());
    // The leading "end" closes the procedure rule, so it can be written only after both groups of
    // rows are in place. The same pattern is used between the rules of DatabaseRules.
    text +=
        QStringLiteral("end\n"
                       "rule ^SELECT c\\.name, c\\.parameter_id AS colid, sp\\.name AS spname, 1 AS number\n"
                       "  result\n"
                       "    column name sysname\n"
                       "    column colid int\n"
                       "    column spname sysname\n"
                       "    column number int\n"
                       "    column typename sysname\n"
                       "    column length smallint\n"
                       "    column prec tinyint\n"
                       "    column scale tinyint\n"
                       "    column is_output bit\n"
                       "    column has_default_value bit\n"
                       "    column is_cursor_ref bit\n"
                       "    column default_value sql_variant\n"
                       "    column cmt nvarchar(4000)\n"
                       "    column owner sysname\n");
    // The parameter finds its procedure by name, so the prefixes must be the ones used for the
    // procedure rows. It is equal on both sides, which leaves the body as the sole difference.
    const QString parameter = QStringLiteral(
        "    repeat %1 | @a | 1 | %2{n} | 1 | int | 4 | 10 | 0 | 0 | 0 | 0 | NULL | NULL | dbo\n");
    if (same > 0)
        text += parameter.arg(same).arg(QStringLiteral("p"));
    if (changed > 0)
        text += parameter.arg(changed).arg(QStringLiteral("q"));
    text += QStringLiteral("end\n");
    return text;
}

// One database's rules: `same` tables t1.. alike on both sides and `changed`
// tables u1.. whose last column is nvarchar on the source and int on the
// target.
QString DatabaseRules(const QString &name, int same, int changed, bool target)
{
    // Turns one row template into a line for each of the two table groups. T{n} becomes t{n} or
    // u{n} wherever it occurs, so "PK_T{n}" gives PK_t{n} and PK_u{n}, and ID{n} becomes the
    // group's id. Templates must write the capital forms; a lower-case t{n} would put the same
    // names into both groups.
    auto repeat = [&](const QString &values) {
        QString rows;
        // QString::replace changes the string in place, hence the copy of the template, which the
        // second group still needs unchanged.
        if (same > 0)
            rows += QStringLiteral("    repeat %1 | ").arg(same) +
                    QString(values)
                        .replace(QLatin1String("T{n}"), QLatin1String("t{n}"))
                        .replace(QLatin1String("ID{n}"), QLatin1String("7000{n}")) +
                    QLatin1Char('\n');
        // The digit in front keeps the ids of the groups apart whatever the row number: t12 is
        // 700012 and u12 is 800012. The largest, 70009500 for t9500, still fits an int.
        if (changed > 0)
            rows += QStringLiteral("    repeat %1 | ").arg(changed) +
                    QString(values)
                        .replace(QLatin1String("T{n}"), QLatin1String("u{n}"))
                        .replace(QLatin1String("ID{n}"), QLatin1String("8000{n}")) +
                    QLatin1Char('\n');
        return rows;
    };
    // The name is filled into this first literal alone, before rows are appended, so no later text
    // passes through this arg call.
    QString text = QStringLiteral("database %1\n"
                                  "rule ^SELECT o\\.object_id AS id, o\\.name, g\\.name AS groupname\n"
                                  "  result\n"
                                  "    column name sysname\n"
                                  "    column groupname sysname\n"
                                  "    column owner sysname\n"
                                  "    column type char(2)\n"
                                  "    column lock_on_bulk_load bit\n"
                                  "    column text_in_row_limit int\n"
                                  "    column is_ms_shipped bit\n"
                                  "    column id int\n")
                       .arg(name);
    // Table ids: 7000{n} for t{n}, 8000{n} for u{n}.
    text += repeat(QStringLiteral("T{n} | PRIMARY | dbo | \"U \" | 0 | 0 | 0 | ID{n}"));
    // The 16 columns here are answered by the 16 values of the template in the loop below; the
    // table is identified by tblname and uname at the end of each row.
    text += QStringLiteral("end\n"
                           "rule ^SELECT c\\.name, c\\.column_id AS colid\n"
                           "  result\n"
                           "    column name sysname\n"
                           "    column colid int\n"
                           "    column typename sysname\n"
                           "    column typeschema sysname\n"
                           "    column length smallint\n"
                           "    column prec tinyint\n"
                           "    column scale tinyint\n"
                           "    column is_nullable bit\n"
                           "    column is_identity bit\n"
                           "    column iseed decimal(38,0)\n"
                           "    column iincr decimal(38,0)\n"
                           "    column defname sysname\n"
                           "    column parent_obj int\n"
                           "    column defdef nvarchar(max)\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n");
    // Each pass adds one column for all tables, so the rows are written column by column and not
    // table by table: c1 of every table comes before the first c2. With 10,000 tables this makes
    // 200,000 rows for each database.
    for (int c = 1; c <= kColumns; ++c) {
        // The first column is the int identity, not nullable, with seed and increment 1; it also
        // serves as primary key and as the target of the foreign keys.
        const bool identity = c == 1;
        // A single arg call fills both %5, seed and increment. For c = 2 the text becomes "c2 | 2
        // | nvarchar | sys | 100 | 0 | 0 | 1 | 0 | NULL | NULL | DF_T{n} | 5 | ((0)) | T{n} |
        // dbo": nullable, no identity, and the only column with a named default.
        const QString values =
            QStringLiteral(
                "c%1 | %1 | %2 | sys | 100 | 0 | 0 | %3 | %4 | %5 | %5 | %6 | %7 | %8 | T{n} | dbo")
                .arg(c)
                .arg(identity ? QStringLiteral("int") : QStringLiteral("nvarchar"))
                .arg(identity ? 0 : 1)
                .arg(identity ? 1 : 0)
                .arg(identity ? QStringLiteral("1") : QStringLiteral("NULL"))
                .arg(c == 2 ? QStringLiteral("DF_T{n}") : QStringLiteral("NULL"))
                .arg(c == 2 ? QStringLiteral("5") : QStringLiteral("0"))
                .arg(c == 2 ? QStringLiteral("((0))") : QStringLiteral("NULL"));
        // The repeat lambda gives both groups the same values, so the target's last column has to
        // write its two lines itself.
        if (c == kColumns && target) {
            // The changed tables differ in their last column's type.
            if (same > 0)
                text += QStringLiteral("    repeat %1 | ").arg(same) +
                        QString(values).replace(QLatin1String("T{n}"), QLatin1String("t{n}")) +
                        QLatin1Char('\n');
            // Turns "c20 | 20 | nvarchar | sys | 100" into "c20 | 20 | int | sys | 4". The
            // searched text must match the template above to the space: if it doesn't, replace
            // does nothing and the changed tables come out equal on both sides, without an error.
            if (changed > 0)
                text += QStringLiteral("    repeat %1 | ").arg(changed) +
                        QString(values)
                            .replace(QLatin1String("nvarchar | sys | 100"), QLatin1String("int | sys | 4"))
                            .replace(QLatin1String("T{n}"), QLatin1String("u{n}")) +
                        QLatin1Char('\n');
        } else {
            // Covers columns 1 to 19 of both databases and, on the source, column 20 too, which
            // stays nvarchar in the changed tables.
            text += repeat(values);
        }
    }
    text += QStringLiteral("end\n"
                           "rule ^SELECT i\\.name, i\\.fill_factor\n"
                           "  result\n"
                           "    column name sysname\n"
                           "    column OrigFillFactor tinyint\n"
                           "    column groupname sysname\n"
                           "    column indid int\n"
                           "    column type tinyint\n"
                           "    column is_unique bit\n"
                           "    column is_primary_key bit\n"
                           "    column allow_row_locks bit\n"
                           "    column allow_page_locks bit\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n");
    // Three indexes a table: the unique primary key with index id 1, then two that are neither
    // unique nor a key. ComparePair checks for exactly three, so a line added here needs that
    // check changed.
    text += repeat(QStringLiteral("PK_T{n} | 0 | PRIMARY | 1 | 1 | 1 | 1 | 1 | 1 | T{n} | dbo"));
    text += repeat(QStringLiteral("IX_T{n}_a | 0 | PRIMARY | 2 | 2 | 0 | 0 | 1 | 1 | T{n} | dbo"));
    text += repeat(QStringLiteral("IX_T{n}_b | 0 | PRIMARY | 3 | 2 | 0 | 0 | 1 | 1 | T{n} | dbo"));
    text += QStringLiteral("end\n"
                           "rule ^SELECT c\\.name, i\\.name AS indname\n"
                           "  result\n"
                           "    column name sysname\n"
                           "    column indname sysname\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n"
                           "    column is_descending_key bit\n"
                           "    column is_included_column bit\n"
                           "    column partition_ordinal tinyint\n");
    // An index column is tied to its index by index name, table and owner, so these names must
    // repeat those of the index rows above.
    text += repeat(QStringLiteral("c1 | PK_T{n} | T{n} | dbo | 0 | 0 | 0"));
    text += repeat(QStringLiteral("c5 | IX_T{n}_a | T{n} | dbo | 0 | 0 | 0"));
    text += repeat(QStringLiteral("c6 | IX_T{n}_b | T{n} | dbo | 0 | 0 | 0"));
    text += QStringLiteral("end\n"
                           "rule ^SELECT p\\.partition_number\n"
                           "  result\n"
                           "    column partition_number int\n"
                           "    column rows bigint\n"
                           "    column data_compression tinyint\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n");
    // One partition with zero rows for each table.
    text += repeat(QStringLiteral("1 | 0 | 0 | T{n} | dbo"));
    text += QStringLiteral("end\n");
    // Two foreign keys a table, onto the table's own key.
    text += QStringLiteral("rule ^SELECT o\\.object_id AS id, o\\.name, rt\\.name as ftname\n"
                           "  result\n"
                           "    column id int\n"
                           "    column name sysname\n"
                           "    column ftname sysname\n"
                           "    column is_not_trusted bit\n"
                           "    column delete_referential_action tinyint\n"
                           "    column update_referential_action tinyint\n"
                           "    column rtown sysname\n"
                           "    column cmt nvarchar(4000)\n"
                           "    column dsbl bit\n"
                           "    column nrepl bit\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n");
    // The table itself is the referenced one. This gives each table two foreign keys without
    // making one table depend on another, in keeping with the empty dependency results in
    // SharedRules.
    text += repeat(QStringLiteral("{n} | FK_T{n}_a | T{n} | 0 | 0 | 0 | dbo | NULL | 0 | 0 | T{n} | dbo"));
    text += repeat(QStringLiteral("{n} | FK_T{n}_b | T{n} | 0 | 0 | 0 | dbo | NULL | 0 | 0 | T{n} | dbo"));
    text += QStringLiteral("end\n"
                           "rule ^SELECT col\\.name AS col, fcol\\.name AS foreign_col\n"
                           "  result\n"
                           "    column col sysname\n"
                           "    column foreign_col sysname\n"
                           "    column name sysname\n"
                           "    column tblname sysname\n"
                           "    column schname sysname\n");
    // The names must equal those of the foreign key rows above, which are what links a column pair
    // to its key: c3 and c4 both refer to c1.
    text += repeat(QStringLiteral("c3 | c1 | FK_T{n}_a | T{n} | dbo"));
    text += repeat(QStringLiteral("c4 | c1 | FK_T{n}_b | T{n} | dbo"));
    text += QStringLiteral("end\n");
    // Each group is halved on its own with integer division: 9,500 and 500 tables give 4,750 + 250
    // = 5,000 procedures, 19 and 1 tables give 9 + 0 = 9. ComparePair repeats this arithmetic in
    // its check, so both must change together.
    text += ModuleRules(same / 2, changed / 2, target);
    // SELECT on every table for one role; the target grants UPDATE on the
    // changed tables as well, so that compared grants differ there.
    text +=
        QStringLiteral("rule ^SELECT p\\.class, p\\.major_id, p\\.minor_id, p\\.type, p\\.state, d\\.name "
                       "FROM sys\\.database_permissions\n"
                       "  result\n"
                       "    column class tinyint\n"
                       "    column major_id int\n"
                       "    column minor_id int\n"
                       "    column type char(4)\n"
                       "    column state char(1)\n"
                       "    column name sysname\n");
    // major_id takes the same ID{n} as the table rows, which is how a grant finds its table.
    text += repeat(QStringLiteral("1 | ID{n} | 0 | \"SL  \" | G | clerk"));
    // Written without the repeat lambda, which would grant UPDATE to the alike tables too. Since
    // the extra grant falls on tables whose last column differs anyway, the set of differing
    // tables is the same with grants compared or not.
    if (target && changed > 0)
        text += QStringLiteral("    repeat ") + QString::number(changed) +
                QStringLiteral(" | 1 | 8000{n} | 0 | \"UP  \" | G | clerk\n");
    text += QStringLiteral("end\n");
    return text;
}

// What the root reads of both databases besides the tables: schemas,
// filegroups and files.
QString SharedRules()
{
    // Rules with column lines but no row describe an empty result that still has its columns. They
    // stand for the queries about things these databases don't contain.
    return QStringLiteral(
        "shared\n"
        "rule ^SELECT s\\.schema_id AS id, s\\.name, pr\\.name AS principal, .* ORDER BY s\\.name$\n"
        "  result\n"
        "    column id int\n"
        "    column name sysname\n"
        "    column principal sysname\n"
        "    column cmt nvarchar(4000)\n"
        "    column has_obj int\n"
        "    row 1 | dbo | dbo | NULL | 1\n"
        "    row 4 | sys | sys | NULL | 4\n"
        "end\n"
        "rule ^SELECT g\\.data_space_id AS id, g\\.name, g\\.type, g\\.is_default, g\\.is_read_only FROM\n"
        "  result\n"
        "    column id int\n"
        "    column name sysname\n"
        "    column type char(2)\n"
        "    column is_default bit\n"
        "    column is_read_only bit\n"
        "    row 1 | PRIMARY | FG | 1 | 0\n"
        "end\n"
        "rule ^SELECT f\\.file_id AS id, f\\.name, f\\.type, \n"
        "  result\n"
        "    column id int\n"
        "    column name sysname\n"
        "    column type tinyint\n"
        "    column size int\n"
        "    column maxsize int\n"
        "    column growth int\n"
        "    column state tinyint\n"
        "    column is_percent_growth bit\n"
        "    column filename nvarchar(260)\n"
        "    column groupname sysname\n"
        "    row 1 | Big | 0 | 1280 | -1 | 10 | 0 | 1 | C:\\\\Data\\\\Big.mdf | PRIMARY\n"
        "end\n"
        // No table depends on another.
        "rule ^SELECT o\\.name, os\\.name AS usrname, o\\.type, CASE d\\.class\n"
        "  result\n"
        "    column name sysname\n"
        "    column usrname sysname\n"
        "    column type char(2)\n"
        "    column depname sysname\n"
        "    column depusrname sysname\n"
        "    column deptype char(2)\n"
        "    column parname sysname\n"
        "    column partype char(2)\n"
        "    column depparname sysname\n"
        "    column deppartype char(2)\n"
        "    column colname sysname\n"
        "    column depcolname sysname\n"
        "    column readobj bit\n"
        "    column resultobj bit\n"
        "    column selall bit\n"
        "end\n"
        "rule ^SELECT o\\.name, o\\.type, u\\.name AS usrname, do\\.name AS depname\n"
        "  result\n"
        "    column name sysname\n"
        "    column type char(2)\n"
        "    column usrname sysname\n"
        "    column depname sysname\n"
        "    column deptype char(2)\n"
        "    column depusrname sysname\n"
        "    column colname sysname\n"
        "end\n"
        // No object has permissions.
        "rule ^SELECT p\\.class, p\\.major_id, p\\.minor_id, p\\.type, p\\.state, d\\.name FROM "
        "sys\\.database_permissions\n"
        "  result\n"
        "    column class tinyint\n"
        "    column major_id int\n"
        "    column minor_id int\n"
        "    column type char(4)\n"
        "    column state char(1)\n"
        "    column name sysname\n"
        "end\n"

        "rule ^SELECT i\\.name, i\\.index_id AS id, i\\.object_id AS oid, t\\.name AS tblname\n"
        "  result\n"
        "    source sys.indexes, sys.objects, sys.schemas, sys.extended_properties\n"
        "    column name sysname\n"
        "    column id int expr\n"
        "    column oid int expr\n"
        "    column tblname sysname expr\n"
        "    column is_ms_shipped bit\n"
        "    column owner sysname expr\n"
        "    column type char(2)\n"
        "    column is_disabled bit\n"
        "    column cmt nvarchar(4000) expr\n"
        "    column cmt2 nvarchar(4000) expr\n"
        "end\n"
        "rule ^SELECT o\\.object_id AS id, o\\.name, t\\.name AS tblname, u\\.name AS owner\n"
        "  result\n"
        "    source sys.triggers, sys.objects, sys.schemas, sys.extended_properties\n"
        "    column id int expr\n"
        "    column name sysname\n"
        "    column tblname sysname expr\n"
        "    column owner sysname expr\n"
        "    column type char(2)\n"
        "    column is_ms_shipped bit\n"
        "    column dsbl bit expr\n"
        "    column trigtype char(2) expr\n"
        "    column cmt nvarchar(4000) expr\n"
        "end\n");
}

// Builds the fixture text for both sides: BigA is the source, BigB the target. Version, login and
// database names must agree with what NewDatabase sets, since it connects with them.
QString PairFixture(int tables)
{
    // One table in twenty is changed: 10,000 gives 500 and 20 gives 1, while anything below 20
    // would give none. The rest is taken by subtraction, so the two groups add up to `tables` for
    // any count.
    const int changed = tables / 20;
    const int same = tables - changed;
    return QStringLiteral("version 10\nlogin sa pw\n") +
           DatabaseRules(QStringLiteral("BigA"), same, changed, false) +
           DatabaseRules(QStringLiteral("BigB"), same, changed, true) + SharedRules() +
           QString::fromLatin1(bench::NoTablePartsRules());
}

// Opens its connection before it returns, so it may be called only while the fixture factory of
// ComparePair is installed, and with a name that PairFixture has defined.
TMetaObjectPtr<TMSDatabase> NewDatabase(const QString &name)
{
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    db->SetHost(QStringLiteral("127.0.0.1"));
    db->SetName(name);
    db->SetWinAuth(false);
    db->SetLogin(QStringLiteral("sa"));
    db->SetPassword(QStringLiteral("pw"));
    db->ResetModifications(false);
    // Comes after the host, name and login setters, so that the connection string is set up from
    // the final settings before the connection opens.
    db->SetupConnectionString();
    db->Connection()->Open();
    // Set by hand to the same version that the fixture text announces in its first line.
    db->ServerVersion = 10;
    return db;
}

// Result of one ComparePair call. When `error` is filled, the run stopped early: values measured
// before the failure remain, later ones are still zero, and none should be reported.
struct TRun {
    double loadSeconds = 0;
    double compareSeconds = 0;
    double scriptSeconds = 0;
    // Memory above that before the load: the two loaded models, and the
    // peak of the whole run.
    double modelsMB = 0;
    double peakMB = 0;
    // False means that the peak may date from before the load, for instance from the small pair or
    // from building the fixture text; the report then counts the memory target as missed.
    bool peakReset = false;
    int batches = 0;
    // Number of scripts for each direction, under the index that GetFinalScripts takes.
    int scripts[2] = {0, 0};
    QString error;
};

// Looks for the line that starts with `field`, which should include the colon. A line "VmRSS:
// 204800 kB" gives 200: atof skips the blanks and stops at the unit, and the kernel's kilobytes
// are divided by 1024. Returns 0 if the file can't be opened or has no such line.
double StatusMegabytesOf(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, length) == 0)
            kb = std::atof(line + length);
    std::fclose(f);
    return kb / 1024.0;
}

// Resident memory now, after handing freed heap pages back.
double ResidentNowMegabytes()
{
    malloc_trim(0);
    return StatusMegabytesOf("VmRSS:");
}

// Starts the peak resident memory (VmHWM) afresh; false when the kernel
// does not allow it.
bool ResetPeakMemory()
{
    // Writing 5 to this Linux file sets the process's peak back to its present resident size, so
    // the caller should bring that size down first.
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    // The text is buffered, so a refusal by the kernel may show up only when fclose flushes it.
    // That is why both results count, and why fclose stands first in the return: it has to run
    // even if fputs failed.
    const bool done = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && done;
}

// Runs the whole road once on a fresh pair of databases. The connection factory and the provider
// list are replaced for the duration and put back at the end, also after an Exception, which is
// returned as text in `error`.
TRun ComparePair(int tables, bool grants)
{
    // Both databases' connections share this one model, so its list of batches covers source and
    // target together.
    std::shared_ptr<kv::FixtureModel> model = kv::FixtureModel::FromText(PairFixture(tables));
    kv::DbConnectionFactory previous =
        kv::SetDbConnectionFactory([model](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    TRun run;
    try {
        TMetaObjectPtr<TMSDatabase> a = NewDatabase(QStringLiteral("BigA"));
        TMetaObjectPtr<TMSDatabase> b = NewDatabase(QStringLiteral("BigB"));
        TnewMsCompareOptions options;
        options.SetDefaults();
        // Leaves only tables, procedures and schemas enabled among the root's kinds, so that the
        // other kinds don't enter the comparison. A kind without options of its own yields null
        // and is passed over.
        for (const TMsRootKind &kind : MsRootKinds()) {
            if (TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(kind.ObjectType))
                typeOptions->SetEnabled(kind.ObjectType == otTableList ||
                                        kind.ObjectType == otProcedureList ||
                                        kind.ObjectType == otSchemaList);
        }
        // The only setting that tells the two benchmark variants apart; the fixture holds the same
        // grants in both.
        if (TkvlCompareOptionsCollection *tableOptions = options.GetOptionsByType(otTableList)) {
            if (TkvlCompareOption *option = tableOptions->FindOption(msGrantsPropertyId))
                option->Compared = grants;
        }
        // The list keeps growing over the model's life, and the connections are already open here,
        // so batches sent while connecting are left out of the count.
        const int before = int(model->Batches().size());
        // The root gets plain pointers to the databases and the options. It is declared after them
        // and therefore destroyed before them, an order to keep.
        std::unique_ptr<TkvlDatabaseItem> root =
            RequireGlobalClasses().GetDatabaseItemClass()(a.get(), &options, b.get());
        // Taken after the fixture model and the empty databases exist, so their memory isn't
        // charged to the loaded models. It also trims the heap, which must come before the peak is
        // reset, or the peak would start from pages already freed.
        const double baseline = ResidentNowMegabytes();
        run.peakReset = ResetPeakMemory();
        QElapsedTimer timer;
        timer.start();
        root->Analyze(nullptr);
        root->AfterLoad();
        run.loadSeconds = double(timer.nsecsElapsed()) / 1e9;
        // The load time is stored before this call because trimming a large heap takes time
        // itself. The later restart of the timer keeps that time out of the comparison as well.
        run.modelsMB = ResidentNowMegabytes() - baseline;
        timer.restart();
        root->CompareAll(nullptr);
        run.compareSeconds = double(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        root->BuildScripts();
        root->AfterBuildScripts();
        run.scriptSeconds = double(timer.nsecsElapsed()) / 1e9;
        // Read before the checks and the counting of scripts below, so they can't raise the peak.
        // It has the same baseline as modelsMB, which makes the two comparable as a ratio.
        run.peakMB = StatusMegabytesOf("VmHWM:") - baseline;
        run.batches = int(model->Batches().size()) - before;
        // Guards against good times from a half-read model. Table and procedure counts are checked
        // in full, columns, indexes and foreign keys on the last table as a sample. A mismatch
        // throws into the handler below and so ends as an error of the run.
        for (TMSDatabase *database : {a.get(), b.get()}) {
            TMSTable *last = database->Tables->GetItem(database->Tables->Count() - 1);
            if (database->Tables->Count() != tables || last->GetFields()->Count() != kColumns ||
                last->GetIndices()->Count() != 3 || last->GetForeignKeys()->Count() != 2 ||
                database->Procedures->Count() != (tables - tables / 20) / 2 + tables / 40)
                throw Exception(QStringLiteral("the model did not load whole"));
        }
        run.scripts[0] = root->GetFinalScripts(0).Count();
        run.scripts[1] = root->GetFinalScripts(1).Count();
    } catch (const Exception &e) {
        run.error = e.Message();
    }
    ResetInstalledProviders();
    kv::SetDbConnectionFactory(previous);
    return run;
}

void BM_CompareTables(benchmark::State &state)
{
    // Lives through both ComparePair calls, which get the root's class from RequireGlobalClasses.
    TMsClassesScope classes;
    const bool grants = state.range(0) != 0;
    // Runs ahead of the measured loop, so its time isn't counted. Its batch count is the yardstick
    // for the large pair.
    const TRun small = ComparePair(20, grants);
    if (!small.error.isEmpty()) {
        // Static, so that the characters handed to SkipWithError outlive this function's return.
        static std::string message;
        message = small.error.toStdString();
        state.SkipWithError(message.c_str());
        return;
    }
    TRun run;
    // The benchmark's own time covers all of ComparePair, including the making of the fixture text
    // and the checks, and is therefore longer than the road_s counter.
    for (auto _ : state) {
        run = ComparePair(kTables, grants);
        if (!run.error.isEmpty()) {
            static std::string message;
            message = run.error.toStdString();
            state.SkipWithError(message.c_str());
            return;
        }
    }
    // Sum of the three timed stretches only; connecting, memory readings and checks lie between or
    // outside them.
    const double road = run.loadSeconds + run.compareSeconds + run.scriptSeconds;
    // With no usable memory reading the ratio stays 0, which the report treats as missed and not
    // as a very good result.
    const double peakRatio = run.modelsMB > 0 ? run.peakMB / run.modelsMB : 0;
    // The verdicts are only printed and don't fail the benchmark. With models of 400 MB, a peak of
    // 460 MB gives 1.15 and is met, 500 MB gives 1.25 and is missed; a peak that could not be
    // reset is missed whatever the ratio.
    std::printf("\nGrants %s: road %.2f s (load %.2f, comparison %.2f, scripts %.2f) < 5 s %s; peak %.0f MB, "
                "%.2f x the models' %.0f MB <= 1.2 %s%s\n",
                grants ? "compared" : "not compared", road, run.loadSeconds, run.compareSeconds,
                run.scriptSeconds, road < 5 ? "met" : "MISSED", run.peakMB, peakRatio, run.modelsMB,
                run.peakReset && peakRatio > 0 && peakRatio <= 1.2 ? "met" : "MISSED",
                run.peakReset ? "" : " (the peak could not be reset)");
    state.counters["road_s"] = road;
    state.counters["load_s"] = run.loadSeconds;
    state.counters["compare_s"] = run.compareSeconds;
    state.counters["script_s"] = run.scriptSeconds;
    state.counters["models_MB"] = run.modelsMB;
    state.counters["peak_MB"] = run.peakMB;
    // Target: at most 1.2.
    state.counters["peak_per_models"] = peakRatio;
    // No code compares this with the next counter: whoever reads the output has to see that both
    // are equal. A larger value here means that some query is sent once per object.
    state.counters["batches"] = run.batches;
    state.counters["batches_20_tables"] = small.batches;
    state.counters["scripts_dir0"] = run.scripts[0];
    state.counters["scripts_dir1"] = run.scripts[1];
}
// Argument 0 runs without Grants compared, 1 with them. One iteration is fixed so that the library
// doesn't repeat the heavy load to reach its minimum time, and wall-clock time is what it reports.
BENCHMARK(BM_CompareTables)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
