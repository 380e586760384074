// The whole comparison road on two generated SQL Server 2012 databases of
// 10,000 tables (20 columns, 3 indexes and 2 foreign keys each, 200,000
// columns in all) and 5,000 modules (2,000 views, 2,000 procedures, 1,000
// functions), read through the in-memory fixture connection. One object in
// twenty differs: a changed column, index or foreign key, a changed module
// text, or a pair renamed (one object only in the source, one only in the
// target). Tables, views, procedures, functions and schemas are compared;
// the kinds the databases hold no object of are switched off.
//
// Printed for a run with Grants compared and one without: the seconds of
// the load, of the comparison (pairing and classifying) and of both
// scripts, the memory of the two loaded models and the peak of the whole
// road (the load included) above the memory before the load, and the
// catalog batches each side was sent, which must be at most 12 and as many
// as for a pair of databases holding one table and one module of each kind.
// Targets: the whole road (load, comparison and both scripts) under 5 s;
// peak memory at most 1.2 times that of the two loaded models; the batches
// of each side within the cap and equal to the small pair's; a comparison
// of at least 300,000 objects a second, counting every compared object of
// the source (tables, their columns, indexes and keys, and the modules).
//
// The same road without Grants through kv::FixtureServer and the FreeTDS
// ODBC driver, once as it is and once with a delay of 30 ms on every batch
// the road sends after both sides connected: the road through the server
// under 6 s, the delayed road at most 0.5 s over the other of the same run
// (the two sides load at once and each kind's queries go in one batch),
// and the batches per side within the cap.
// Run by hand: build/bench/bench_compare_road
// To profile one phase alone, see TellProfiler.

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccessFixture.h"
#include "platform/FixtureCatalog.h"
#include "tools/fixture-server/FixtureServer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <malloc.h>

namespace
{

using Value = std::optional<QString>;
using Values = std::vector<Value>;

// ---- the generated catalogs ---------------------------------------------------

struct TSizes {
    // Must be at least 1, since table numbers are wrapped with a modulo by this count when foreign
    // keys and modules choose their tables.
    int Tables;
    int Views;
    int Procedures;
    int Functions;
    // One object in `Every` differs; 0: none.
    int Every;
};

// The generators below name single columns up to c08: keys on c01 to c03, indexes on c04 and c05,
// a changed length on c07, and c08 in a changed view. A smaller count than 8 would leave some of
// those names without a column row.
constexpr int kColumns = 20;

// How object i of a kind differs between the two databases.
enum TDiff { dfNone, dfChanged, dfRenamed, dfChangedOther };

// Decides from the number alone, so both sides and all generators agree without sharing state.
// With Every = 20 the numbers 10, 30, 50 and 70 differ, as changed, renamed, changed otherwise and
// changed again. With Every = 1, as in the small pair, every number differs and 0, 1 and 2 take
// the three kinds in turn.
TDiff DiffOf(const TSizes &sizes, int i)
{
    // The test for 0 or less must come first, because the modulo after it would divide by zero.
    if (sizes.Every <= 0 || i % sizes.Every != sizes.Every / 2)
        return dfNone;
    // Integer division numbers the differing objects: 10 / 20 is 0, 30 / 20 is 1, 50 / 20 is 2. Of
    // 10,000 tables 500 differ, 167 changed, 167 renamed and 166 changed otherwise.
    switch ((i / sizes.Every) % 3) {
    case 0:
        return dfChanged;
    case 1:
        return dfRenamed;
    default:
        return dfChangedOther;
    }
}

// Values shared by many rows: one string each, copied without copying text.
struct TPool {
    QHash<QString, QString> strings;
    QString operator()(const QString &text)
    {
        // The first string with a given text is stored and later equal ones are answered with a
        // copy of it. QString shares its characters between copies, so the repeated names in
        // hundreds of thousands of rows cost one buffer per text. The buffer lives as long as some
        // row uses it, even after the pool is gone.
        auto it = strings.find(text);
        if (it == strings.end())
            it = strings.insert(text, text);
        return *it;
    }
};

// A result set of the documented columns (the fixture format's column
// lines), to be filled by code.
std::shared_ptr<kv::FixtureResultSet> NewResult(const QString &sources, const QString &columns)
{
    // Writes a throwaway one-rule fixture and lets the fixture parser turn the column lines into a
    // result set, so code and fixture files share one notation. The database name and the pattern
    // are placeholders that are never queried. A line such as "colid int expr" becomes "    column
    // colid int expr".
    QString text = QStringLiteral("database X\nrule ^x\n  result\n    source ") + sources + QLatin1Char('\n');
    for (const QString &line : columns.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        text += QStringLiteral("    column ") + line.trimmed() + QLatin1Char('\n');
    text += QStringLiteral("end\n");
    std::shared_ptr<kv::FixtureModel> model = kv::FixtureModel::FromText(text, QStringLiteral("<bench>"));
    // The result set is copied out of the temporary model, so adding rows does not touch the
    // parsed one. Rows are filled by position: a row needs its cells in the order of the column
    // lines.
    return std::make_shared<kv::FixtureResultSet>(*model->ResultSets().front());
}

// Generates the catalog answers of one side. Both sides run through the same loops; side 0 is the
// plain database, and the differences chosen by DiffOf are applied where m_side is 1. Objects
// refer to each other by names and ids computed from their number, so the helper functions below
// are the one place that keeps rows of different result sets consistent.
class TCatalogBuilder
{
public:
    TCatalogBuilder(const TSizes &sizes, int side) : m_sizes(sizes), m_side(side) {}

    // The rules of the side's database.
    void AddRules(kv::FixtureModel &model, const QString &database, QStringList *catalogFindings);

private:
    QString TableName(int i)
    {
        // The number is padded to five digits so that name order equals number order: table 0 is
        // T00001. Table 30 is renamed, so it is T00031 in the source and T00031X in the target.
        QString name = QStringLiteral("T%1").arg(i + 1, 5, 10, QLatin1Char('0'));
        if (m_side == 1 && DiffOf(m_sizes, i) == dfRenamed)
            name += QLatin1Char('X');
        return m_pool(name);
    }
    QString ModuleName(QChar prefix, int i, int kindIndex)
    {
        // Two numbers are needed: i gives the name within the kind, kindIndex the running number
        // over views, procedures and functions that DiffOf judges. Procedure 10 of the large
        // database has running number 2010, which falls on a rename, so the target calls it
        // P00011X.
        QString name = QStringLiteral("%1%2").arg(prefix).arg(i + 1, 5, 10, QLatin1Char('0'));
        if (m_side == 1 && DiffOf(m_sizes, kindIndex) == dfRenamed)
            name += QLatin1Char('X');
        return m_pool(name);
    }
    QString Num(qint64 n) { return m_pool(QString::number(n)); }
    // Table ids 1000001.., views 2000001.., procedures 3000001.., functions 4000001..
    static int TableId(int i) { return 1000001 + i; }
    // The tables that the two foreign keys of table i refer to.
    int FirstReferenced(int i) const { return (i + m_sizes.Tables - 1) % m_sizes.Tables; }
    // The table count is added to keep the result from going negative: of 10,000 tables, table 3
    // refers to table 9996. This works for 7 tables or more, and for a single table, where both
    // foreign keys refer to the table itself.
    int SecondReferenced(int i) const { return (i + m_sizes.Tables - 7) % m_sizes.Tables; }
    // In the target, tables changed in the other way lose their second foreign key, table 50 for
    // one. The key rows, the key column rows and the dependency rows all ask this function, so
    // that they leave out the same key.
    bool HasSecondKey(int i) const { return !(m_side == 1 && DiffOf(m_sizes, i) == dfChangedOther); }

    // Tables come ordered by name, as the server sorts them; with a rename
    // the target's name sorts right after the source's, so the order holds.
    void AddTables(kv::FixtureModel &model, const QString &db);
    void AddModules(kv::FixtureModel &model, const QString &db);
    void AddDatabaseWide(kv::FixtureModel &model, const QString &db);

    // Ties a query pattern to one result set. The set is shared between the model, which answers
    // with it, and m_results, which AddRules reads for the check against the documented catalog.
    void Rule(kv::FixtureModel &model, const QString &db, const QString &pattern,
              std::shared_ptr<kv::FixtureResultSet> set)
    {
        // This copy of the pointer has to be taken before the move below empties the parameter.
        m_results.push_back(set);
        kv::FixtureItem item;
        item.kind = kv::FixtureItem::ResultSet;
        item.resultSet = std::move(set);
        model.AddRule(db, pattern, {item});
    }

    const TSizes m_sizes;
    const int m_side;
    TPool m_pool;
    // Holds the sets of this builder only until the end of AddRules.
    std::vector<std::shared_ptr<kv::FixtureResultSet>> m_results;
};

// An optional without a value stands for SQL NULL, which differs from a cell that holds a string
// without characters.
const Value kNull;

// The layouts of index and trigger queries stand at namespace scope because tables and views ask
// the same queries with another filter: AddTables uses them with rows or empty, AddModules for
// empty answers.
const QString kIndexSources =
    QStringLiteral("sys.indexes, sys.data_spaces, sys.objects, sys.schemas, sys.stats, sys.xml_indexes, "
                   "sys.extended_properties, sys.tables, sys.spatial_index_tessellations");
// The index rows in AddTables fill these 35 columns by position. A column added or moved here has
// to be added or moved there as well.
const QString kIndexColumns =
    QStringLiteral("name sysname\nOrigFillFactor tinyint expr\ngroupname sysname expr\nindid int expr\n"
                   "type tinyint\nis_unique bit\nignore_dup_key bit\nis_primary_key bit\n"
                   "is_unique_constraint bit\nis_padded bit\nis_disabled bit\nis_hypothetical bit\n"
                   "allow_row_locks bit\nallow_page_locks bit\nno_recompute bit expr\nauto_created bit expr\n"
                   "user_created bit expr\nsecondary_type char(1)\nprixml sysname expr\n"
                   "cmt nvarchar(4000) expr\ncmt2 nvarchar(4000) expr\nfsgroup sysname expr\n"
                   "tessellation_scheme sysname\nbounding_box_xmin float\nbounding_box_ymin float\n"
                   "bounding_box_xmax float\nbounding_box_ymax float\nlevel_1_grid_desc nvarchar(60)\n"
                   "level_2_grid_desc nvarchar(60)\nlevel_3_grid_desc nvarchar(60)\n"
                   "level_4_grid_desc nvarchar(60)\ncells_per_object int\nfilter_definition nvarchar(max)\n"
                   "tblname sysname expr\nuname sysname expr");
const QString kIndexColumnSources =
    QStringLiteral("sys.index_columns, sys.indexes, sys.columns, sys.objects, sys.schemas");
const QString kIndexColumnColumns =
    QStringLiteral("name sysname\nindname sysname expr\ntblname sysname expr\nuname sysname expr\n"
                   "is_descending_key bit\nis_included_column bit\npartition_ordinal tinyint");
const QString kTriggerSources =
    QStringLiteral("sys.triggers, sys.objects, sys.schemas, sys.trigger_events, sys.sql_modules, "
                   "sys.database_principals, sys.assembly_modules, sys.assemblies, "
                   "sys.extended_properties");
const QString kTriggerColumns =
    QStringLiteral("id int expr\nname sysname\ntype char(2)\nis_disabled bit\n"
                   "is_not_for_replication bit\nis_instead_of_trigger bit\ndefinition nvarchar(max)\n"
                   "execute_as_principal_id int\nuses_ansi_nulls bit\nuses_quoted_identifier bit\n"
                   "execas sysname expr\nins bit expr\nupd bit expr\ndlt bit expr\n"
                   "cmt nvarchar(4000) expr\nassembly sysname expr\nassembly_class sysname\n"
                   "assembly_method sysname\naexecasid int expr\naexecas sysname expr\n"
                   "is_encrypted int expr\ntblname sysname expr\nuname sysname expr");

// Fills the model with every rule of one database and then, if asked, checks the column layouts
// against the documented catalog. The check looks at the sets collected by Rule, so it has to come
// after the three generators.
void TCatalogBuilder::AddRules(kv::FixtureModel &model, const QString &database, QStringList *catalogFindings)
{
    AddTables(model, database);
    AddModules(model, database);
    AddDatabaseWide(model, database);
    if (catalogFindings) {
        const QString catalog = QStringLiteral(KV_CATALOG_DIR "/columns.tsv");
        // Without the catalog file the check is left out and no finding is reported; the benchmark
        // still runs.
        if (QFile::exists(catalog)) {
            const kv::FixtureCatalog documented = kv::FixtureCatalog::FromFile(catalog);
            for (const auto &set : m_results)
                *catalogFindings += documented.Check(*set, QStringLiteral("bench"));
        }
    }
    // Drops this builder's references; the model keeps the sets alive through its own.
    m_results.clear();
}

// Produces tables, columns, indexes, partitions and foreign keys in step: each loop runs over the
// tables in number order, which is name order, and so delivers the rows in the order that the
// query's ORDER BY asks for.
void TCatalogBuilder::AddTables(kv::FixtureModel &model, const QString &db)
{
    // Values repeated in many rows are pooled once up front, which also spares a hash lookup per
    // cell.
    const QString dbo = m_pool(QStringLiteral("dbo"));
    const QString primary = m_pool(QStringLiteral("PRIMARY"));
    const Value zero = m_pool(QStringLiteral("0"));
    const Value one = m_pool(QStringLiteral("1"));
    const Value sys = m_pool(QStringLiteral("sys"));
    const Value collation = m_pool(QStringLiteral("Latin1_General_CI_AS"));
    const int n = m_sizes.Tables;

    auto tables = NewResult(
        QStringLiteral("sys.all_objects, sys.schemas, sys.tables, sys.data_spaces, sys.database_principals, "
                       "sys.extended_properties, sys.filetables"),
        QStringLiteral(
            "id int expr\nname sysname\ngroupname sysname expr\ntextgroup sysname expr\n"
            "owner sysname expr\ntype char(2)\ncmt nvarchar(4000) expr\nprincipal sysname expr\n"
            "partcol sysname expr\nuses_ansi_nulls bit\nis_replicated bit\nlock_on_bulk_load bit\n"
            "text_in_row_limit int\nlarge_value_types_out_of_row bit\nis_ms_shipped bit\n"
            "quotedident int expr\nfsgroup sysname expr\ndirectory_name varchar(255)\nis_enabled bit"));
    // The type column is char(2), so the one-letter code carries its trailing blank as a server
    // would send it.
    const Value userTable = m_pool(QStringLiteral("U "));
    for (int i = 0; i < n; ++i)
        tables->rows.push_back({{Num(TableId(i)), TableName(i), primary, kNull, dbo, userTable, kNull, kNull,
                                 kNull, one, zero, zero, zero, zero, zero, one, kNull, kNull, kNull}});
    Rule(model, db,
         QStringLiteral("^SELECT o\\.object_id AS id, o\\.name, g\\.name AS groupname.* WHERE o\\.type in "
                        "\\('U', 'S'\\) ORDER BY o\\.name, u\\.name OPTION \\(ROBUST PLAN\\)$"),
         tables);

    // Columns: c01 int identity (the key), c02 and c03 int (the foreign
    // keys), then a mix of types; c05 has a default.
    auto columns = NewResult(
        QStringLiteral("sys.all_columns, sys.types, sys.schemas, sys.all_objects, sys.objects, "
                       "sys.default_constraints, sys.computed_columns, sys.identity_columns, "
                       "sys.xml_schema_collections, sys.extended_properties"),
        QStringLiteral(
            "name sysname\ncolid int expr\nid int expr\ntypename sysname expr\nsystpname sysname expr\n"
            "length smallint expr\nprec tinyint expr\nscale tinyint\ndefname sysname expr\n"
            "defowner sysname expr\ndefdef nvarchar(max) expr\nis_persisted bit\nis_ansi_padded bit\n"
            "is_nullable bit\nis_identity bit\nis_xml_document bit\nis_computed bit\n"
            "iseed decimal(38,0) expr\niincr decimal(38,0) expr\nnforrep int expr\nis_filestream bit\n"
            "is_sparse bit\nis_column_set bit\nformula nvarchar(max) expr\nrulename sysname expr\n"
            "ruleowner sysname expr\nis_rowguidcol bit\nparent_obj int expr\ntypeschema sysname expr\n"
            "cmt nvarchar(4000) expr\ncollation sysname expr\nxmlcolname sysname expr\n"
            "xmlcolsch sysname expr\ntblname sysname expr\nuname sysname expr"));
    // What a column row needs to know of a data type. The length is in bytes, so nvarchar counts
    // two for each character; text tells whether the column gets a collation and the ANSI padding
    // flag.
    struct TColumnType {
        const char *type;
        int length;
        int prec;
        int scale;
        bool text;
    };
    // The order matters because the column number modulo 8 picks the entry: c04 is varchar, c05
    // bit, c06 bigint, c07 the long nvarchar, and c08 starts again with int. The tests on single
    // columns below rely on this assignment.
    static const TColumnType types[] = {
        {"int", 4, 10, 0, false},     {"nvarchar", 100, 0, 0, true}, {"datetime", 8, 23, 3, false},
        {"decimal", 9, 18, 2, false}, {"varchar", 40, 0, 0, true},   {"bit", 1, 1, 0, false},
        {"bigint", 8, 19, 0, false},  {"nvarchar", 510, 0, 0, true},
    };
    for (int i = 0; i < n; ++i) {
        const QString table = TableName(i);
        const Value id = Num(TableId(i));
        const TDiff diff = DiffOf(m_sizes, i);
        for (int c = 1; c <= kColumns; ++c) {
            // c01 to c03 are forced to int because they serve as the primary key and the two
            // foreign key columns, which must match the int key they refer to.
            const TColumnType &type = c <= 3 ? types[0] : types[size_t(c) % std::size(types)];
            // In a changed table the target's c07 gets 200 bytes in place of its usual 510; the
            // precision and scale stay the same.
            int length = type.length;
            if (c == 7 && m_side == 1 && diff == dfChanged)
                length = 200; // nvarchar(100) against nvarchar(50)
            const bool identity = c == 1;
            const bool hasDefault = c == 5;
            // c05 is a bit column with the default ((0)). Where the table is changed in the other
            // way, such as table 50, the target has ((1)), so that table differs both in a default
            // and in its missing second foreign key.
            QString defaultText = QStringLiteral("((0))");
            if (hasDefault && m_side == 1 && diff == dfChangedOther)
                defaultText = QStringLiteral("((1))");
            // The default's name contains the table's name, so a renamed table brings a renamed
            // constraint: DF_T00031_c05 becomes DF_T00031X_c05. The cells about the default and
            // the identity are NULL on columns that have none.
            columns->rows.push_back(
                {{m_pool(QStringLiteral("c%1").arg(c, 2, 10, QLatin1Char('0'))),
                  Num(c),
                  id,
                  m_pool(QLatin1String(type.type)),
                  m_pool(QLatin1String(type.type)),
                  Num(length),
                  Num(type.prec),
                  Num(type.scale),
                  hasDefault ? Value(m_pool(QStringLiteral("DF_%1_c05").arg(table))) : kNull,
                  hasDefault ? Value(dbo) : kNull,
                  hasDefault ? Value(m_pool(defaultText)) : kNull,
                  kNull,
                  type.text ? one : zero,
                  c <= 3 ? zero : one,
                  identity ? one : zero,
                  zero,
                  zero,
                  identity ? one : kNull,
                  identity ? one : kNull,
                  identity ? zero : kNull,
                  zero,
                  zero,
                  zero,
                  kNull,
                  kNull,
                  kNull,
                  zero,
                  hasDefault ? id : kNull,
                  sys,
                  kNull,
                  type.text ? collation : kNull,
                  kNull,
                  kNull,
                  table,
                  dbo}});
        }
    }
    // The middle of the query is left open, and the WHERE clause at the end tells this query from
    // the column queries for views and table functions, which begin with the same words.
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, c\\.column_id AS colid.* WHERE tb\\.type IN \\('S', 'U'\\) ORDER "
                        "BY tb\\.name, u\\.name, c\\.column_id$"),
         columns);

    // Indexes: the clustered primary key on c01, one on c02, one on c04 and c05.
    auto indexes = NewResult(kIndexSources, kIndexColumns);
    // Four result sets grow in the same loop over the tables: the indexes, their columns, the
    // partitions of the indexes and the partitions of the tables themselves.
    auto indexColumns = NewResult(kIndexColumnSources, kIndexColumnColumns);
    auto indexPartitions = NewResult(
        QStringLiteral("sys.partitions, sys.all_objects, sys.schemas, sys.indexes"),
        QStringLiteral("partition_number int\nrows bigint\ndata_compression tinyint\nindname sysname expr\n"
                       "tblname sysname expr\nuname sysname expr"));
    auto tablePartitions = NewResult(
        QStringLiteral("sys.partitions, sys.all_objects, sys.schemas, sys.indexes"),
        QStringLiteral("partition_number int\nrows bigint\ndata_compression tinyint\ntblname sysname expr\n"
                       "uname sysname expr"));
    for (int i = 0; i < n; ++i) {
        const QString table = TableName(i);
        const TDiff diff = DiffOf(m_sizes, i);
        // Sorted by index name: IX_..._c02, IX_..._c04, PK_...
        const QString names[3] = {m_pool(QStringLiteral("IX_%1_c02").arg(table)),
                                  m_pool(QStringLiteral("IX_%1_c04").arg(table)),
                                  m_pool(QStringLiteral("PK_%1").arg(table))};
        // The loop runs in name order, not in id order: the two IX indexes get ids 2 and 3, and
        // the primary key, last by name, gets id 1. Type 1 means clustered and type 2 nonclustered
        // in SQL Server's catalog.
        for (int x = 0; x < 3; ++x) {
            const bool key = x == 2;
            // The second index of a changed table has fill factor 80 in the target and 0
            // elsewhere. Table 10 therefore differs in two parts, this index and the length of
            // c07.
            const int fill = x == 1 && m_side == 1 && diff == dfChanged ? 80 : 0;
            indexes->rows.push_back({{names[x],
                                      Num(fill),
                                      primary,
                                      Num(key ? 1 : x + 2),
                                      Num(key ? 1 : 2),
                                      key ? one : zero,
                                      zero,
                                      key ? one : zero,
                                      zero,
                                      zero,
                                      zero,
                                      zero,
                                      one,
                                      one,
                                      zero,
                                      zero,
                                      zero,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      kNull,
                                      table,
                                      dbo}});
            // One partition per index, numbered 1, with no rows and no compression.
            indexPartitions->rows.push_back({{one, zero, zero, names[x], table, dbo}});
        }
        // The column rows follow the index names and, inside an index, the key order: c02, then
        // c04 and c05 of the second index, then c01 of the primary key. c04 has to stay before
        // c05, since the position in the result gives the order of the key columns.
        indexColumns->rows.push_back(
            {{m_pool(QStringLiteral("c02")), names[0], table, dbo, zero, zero, zero}});
        indexColumns->rows.push_back(
            {{m_pool(QStringLiteral("c04")), names[1], table, dbo, zero, zero, zero}});
        indexColumns->rows.push_back(
            {{m_pool(QStringLiteral("c05")), names[1], table, dbo, zero, zero, zero}});
        indexColumns->rows.push_back(
            {{m_pool(QStringLiteral("c01")), names[2], table, dbo, zero, zero, zero}});
        tablePartitions->rows.push_back({{one, zero, zero, table, dbo}});
    }
    Rule(model, db,
         QStringLiteral("^SELECT i\\.name, i\\.fill_factor AS OrigFillFactor.* AND t\\.type in \\('U', "
                        "'S'\\) ORDER BY t\\.name, u\\.name, i\\.name OPTION \\(ROBUST PLAN\\)$"),
         indexes);
    // The columns of an index arrive in one result for all tables, so the row itself names its
    // index, table and schema.
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, i\\.name AS indname, t\\.name AS tblname, u\\.name AS uname, "
                        "k\\.is_descending_key.* WHERE t\\.type in \\('U', 'S'\\) ORDER BY t\\.name, "
                        "u\\.name, i\\.name, k\\.key_ordinal, k\\.index_column_id OPTION \\(ROBUST PLAN\\)$"),
         indexColumns);
    // This pattern and the next start alike; the index name after the compression column is what
    // separates them. The table query goes straight on to the table name, so neither pattern
    // matches the other's query.
    Rule(model, db,
         QStringLiteral("^SELECT p\\.partition_number, p\\.rows, p\\.data_compression, i\\.name AS indname, "
                        "t\\.name AS tblname, u\\.name AS uname FROM .* ORDER BY t\\.name, u\\.name, "
                        "i\\.name, p\\.partition_number$"),
         indexPartitions);
    Rule(model, db,
         QStringLiteral("^SELECT p\\.partition_number, p\\.rows, p\\.data_compression, t\\.name AS tblname, "
                        "u\\.name AS uname FROM .* ORDER BY t\\.name, u\\.name, p\\.partition_number$"),
         tablePartitions);

    // Foreign keys: c02 to the previous table, c03 to the seventh before.
    auto keys = NewResult(
        QStringLiteral("sys.foreign_keys, sys.objects, sys.schemas, sys.extended_properties"),
        QStringLiteral(
            "id int expr\nname sysname\nftname sysname expr\nis_not_trusted bit\n"
            "delete_referential_action tinyint\nupdate_referential_action tinyint\nrtown sysname expr\n"
            "cmt nvarchar(4000) expr\ndsbl bit expr\nnrepl bit expr\ntblname sysname expr\n"
            "uname sysname expr"));
    auto keyColumns = NewResult(
        QStringLiteral(
            "sys.foreign_keys, sys.foreign_key_columns, sys.all_columns, sys.objects, sys.schemas"),
        QStringLiteral("col sysname expr\nforeign_col sysname expr\nname sysname\ntblname sysname expr\n"
                       "schname sysname expr"));
    // Each table has up to two keys, and the key rows and their column rows are added in the same
    // order, so both results are sorted by table and key name.
    for (int i = 0; i < n; ++i) {
        const QString table = TableName(i);
        const QString first = m_pool(QStringLiteral("FK_%1_c02").arg(table));
        const QString second = m_pool(QStringLiteral("FK_%1_c03").arg(table));
        // The ids step by two, so table 0 has 5000001 and 5000002 and table 1 starts at 5000003; a
        // missing second key leaves a gap and shifts nothing. The referenced name is the side's
        // own: renaming table 30 also changes the first key of table 31 and the second key of
        // table 37 in the target.
        keys->rows.push_back({{Num(5000001 + 2 * i), first, TableName(FirstReferenced(i)), zero, zero, zero,
                               dbo, kNull, zero, zero, table, dbo}});
        if (HasSecondKey(i))
            keys->rows.push_back({{Num(5000002 + 2 * i), second, TableName(SecondReferenced(i)), zero, zero,
                                   zero, dbo, kNull, zero, zero, table, dbo}});
        // Both keys refer to c01, the primary key column of the other table: c02 through the first
        // key and c03 through the second.
        keyColumns->rows.push_back(
            {{m_pool(QStringLiteral("c02")), m_pool(QStringLiteral("c01")), first, table, dbo}});
        if (HasSecondKey(i))
            keyColumns->rows.push_back(
                {{m_pool(QStringLiteral("c03")), m_pool(QStringLiteral("c01")), second, table, dbo}});
    }
    // This pattern and the next are fixed at the start only, which is enough here because the
    // leading columns are distinctive.
    Rule(model, db, QStringLiteral("^SELECT o\\.object_id AS id, o\\.name, rt\\.name as ftname"), keys);
    Rule(model, db, QStringLiteral("^SELECT col\\.name AS col, fcol\\.name AS foreign_col"), keyColumns);

    // No check constraints or triggers.
    Rule(model, db,
         QStringLiteral(
             "^SELECT o\\.object_id AS id, o\\.name, o\\.definition AS text, o\\.is_disabled AS dsbl"),
         NewResult(QStringLiteral("sys.check_constraints, sys.objects, sys.schemas, sys.extended_properties"),
                   QStringLiteral("id int expr\nname sysname\ntext nvarchar(max) expr\ndsbl bit expr\n"
                                  "is_not_trusted bit\nnrepl bit expr\ncmt nvarchar(4000) expr\n"
                                  "tblname sysname expr\nuname sysname expr")));
    // The filter on the table types is part of the pattern because views ask the same trigger
    // query; AddModules has the rule for them.
    Rule(model, db,
         QStringLiteral(
             "^SELECT o\\.object_id AS id, o\\.name, o\\.type, o\\.is_disabled, o\\.is_not_for_replication, "
             "o\\.is_instead_of_trigger.* WHERE t\\.type in \\('U', 'S'\\) ORDER BY"),
         NewResult(kTriggerSources, kTriggerColumns));
}

// Produces views, procedures and functions with their columns and parameters. A single running
// number k goes through the three loops in this order, and AddDatabaseWide counts the same way
// again. Another order or an additional kind has to be introduced in both places, or the
// dependency rows would name modules that do not exist.
void TCatalogBuilder::AddModules(kv::FixtureModel &model, const QString &db)
{
    const QString dbo = m_pool(QStringLiteral("dbo"));
    const Value zero = m_pool(QStringLiteral("0"));
    const Value one = m_pool(QStringLiteral("1"));
    const Value sys = m_pool(QStringLiteral("sys"));
    const Value empty = m_pool(QString());
    const int tables = m_sizes.Tables;
    // Wraps the table number, so a database with one table serves all modules. The name is the
    // side's own, so a module reading a renamed table has another text in the target even when
    // DiffOf leaves the module alone: procedure 27 reads table 30, which is T00031 in one text and
    // T00031X in the other.
    auto tableOf = [&](int i) { return TableName(i % tables); };
    // Module k of all kinds together decides the difference, so that one in
    // twenty of every kind differs.
    int k = 0;

    // Views over one table each, with the three columns they select.
    auto views = NewResult(
        QStringLiteral("sys.all_objects, sys.all_sql_modules, sys.schemas, sys.database_principals, "
                       "sys.extended_properties"),
        QStringLiteral(
            "id int expr\nname sysname\nis_ms_shipped bit\ntext nvarchar(max) expr\n"
            "uses_ansi_nulls bit\nuses_quoted_identifier bit\nowner sysname expr\n"
            "cmt nvarchar(4000) expr\nprincipal sysname expr\nindexed int expr\nis_encrypted int expr"));
    auto viewColumns = NewResult(
        QStringLiteral("sys.all_columns, sys.types, sys.schemas, sys.all_objects, sys.objects, "
                       "sys.default_constraints, sys.computed_columns, sys.xml_schema_collections, "
                       "sys.extended_properties"),
        QStringLiteral(
            "name sysname\ncolid int expr\nid int expr\ntypename sysname expr\nsystpname sysname expr\n"
            "length smallint expr\nprec tinyint expr\nscale tinyint\ndefname sysname expr\n"
            "defowner sysname expr\ndefdef nvarchar(max) expr\nis_persisted bit\nis_ansi_padded bit\n"
            "is_nullable bit\nis_identity bit\nis_xml_document bit\nis_computed bit\nis_filestream bit\n"
            "is_sparse bit\nis_column_set bit\nformula nvarchar(max) expr\nrulename sysname expr\n"
            "ruleowner sysname expr\nis_rowguidcol bit\nparent_obj int expr\ntypeschema sysname expr\n"
            "cmt nvarchar(4000) expr\ncollation sysname expr\nxmlcolname sysname expr\n"
            "xmlcolsch sysname expr\ntblname sysname expr\nuname sysname expr"));
    // k advances together with i and keeps its value after the loop, so the procedures continue at
    // 2000 and the functions at 4000 in the large database.
    for (int i = 0; i < m_sizes.Views; ++i, ++k) {
        const QString name = ModuleName(QLatin1Char('V'), i, k);
        const Value id = Num(2000001 + i);
        QString text = QStringLiteral("CREATE VIEW dbo.%1\r\nAS\r\nSELECT c01, c04, c06 FROM dbo.%2")
                           .arg(name, tableOf(i));
        // The two kinds of change alter only the text, by a further condition or by another
        // selected column. View 10 gets the condition and view 50 selects c08 in place of c06. A
        // renamed view needs no branch, as its new name is already in the text.
        if (m_side == 1 && DiffOf(m_sizes, k) == dfChanged)
            text += QStringLiteral(" WHERE c01 > 0");
        else if (m_side == 1 && DiffOf(m_sizes, k) == dfChangedOther)
            text.replace(QStringLiteral("c06"), QStringLiteral("c08"));
        views->rows.push_back({{id, name, zero, text, one, one, dbo, kNull, kNull, zero, zero}});
        const QString columnNames[3] = {QStringLiteral("c01"), QStringLiteral("c04"), QStringLiteral("c06")};
        for (int c = 0; c < 3; ++c) {
            // Inside this loop the name text means a flag for the third column and hides the
            // view's SQL text, whose row has already been added. The flag selects length 8,
            // precision 23 and scale 3; the first two columns have 4, 10 and 0.
            const bool text = c == 2;
            viewColumns->rows.push_back({{m_pool(columnNames[c]),
                                          Num(c + 1),
                                          id,
                                          m_pool(text ? QStringLiteral("datetime") : QStringLiteral("int")),
                                          m_pool(text ? QStringLiteral("datetime") : QStringLiteral("int")),
                                          Num(text ? 8 : 4),
                                          Num(text ? 23 : 10),
                                          Num(text ? 3 : 0),
                                          kNull,
                                          kNull,
                                          kNull,
                                          kNull,
                                          zero,
                                          one,
                                          zero,
                                          zero,
                                          zero,
                                          zero,
                                          zero,
                                          zero,
                                          kNull,
                                          kNull,
                                          kNull,
                                          zero,
                                          kNull,
                                          sys,
                                          kNull,
                                          kNull,
                                          kNull,
                                          kNull,
                                          name,
                                          dbo}});
        }
    }
    // The type test near the end keeps this rule to views. Parentheses of the SQL text are escaped
    // in the pattern, since they would otherwise form a group.
    Rule(model, db,
         QStringLiteral("^SELECT o\\.object_id AS id, o\\.name, o\\.is_ms_shipped, c\\.definition AS text, "
                        ".* WHERE o\\.type = 'V' ORDER BY o\\.name, u\\.name OPTION \\(ROBUST PLAN\\)$"),
         views);
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, c\\.column_id AS colid.* WHERE tb\\.type = 'V' ORDER BY "
                        "tb\\.name, u\\.name, c\\.column_id$"),
         viewColumns);
    // No indexed views, no triggers on views.
    Rule(model, db,
         QStringLiteral("^SELECT i\\.name, i\\.fill_factor AS OrigFillFactor.* AND t\\.type = 'V' ORDER BY "
                        "t\\.name, u\\.name, i\\.name OPTION \\(ROBUST PLAN\\)$"),
         NewResult(kIndexSources, kIndexColumns));
    // Together with the rules around it this answers the index and trigger queries for views with
    // the right columns and no rows, so that the loader finds nothing to attach.
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, i\\.name AS indname, t\\.name AS tblname, u\\.name AS uname, "
                        "k\\.is_descending_key.* WHERE t\\.type = 'V' ORDER BY"),
         NewResult(kIndexColumnSources, kIndexColumnColumns));
    Rule(model, db,
         QStringLiteral(
             "^SELECT o\\.object_id AS id, o\\.name, o\\.type, o\\.is_disabled, o\\.is_not_for_replication, "
             "o\\.is_instead_of_trigger.* WHERE t\\.type = 'V' ORDER BY"),
         NewResult(kTriggerSources, kTriggerColumns));

    // Procedures with two parameters, reading their table.
    auto procedures = NewResult(
        QStringLiteral(
            "sys.all_objects, sys.schemas, sys.all_sql_modules, sys.objects, sys.numbered_procedures, "
            "sys.assembly_modules, sys.assemblies, sys.database_principals, sys.extended_properties"),
        QStringLiteral(
            "id int expr\nname sysname\ntype char(2)\nnumber int expr\ntext nvarchar(max) expr\n"
            "uses_ansi_nulls bit\nuses_quoted_identifier bit\nowner sysname expr\ncmt nvarchar(4000) expr\n"
            "principal sysname expr\nassembly sysname expr\nassembly_class sysname\n"
            "assembly_method sysname\nexecute_as_principal_id int\nexecas sysname expr\n"
            "is_ms_shipped bit\nis_encrypted int expr"));
    // Parameters form a result of their own and name their procedure by spname and number, so each
    // parameter row repeats the two values that the procedure row carries.
    auto procedureParameters = NewResult(
        QStringLiteral("sys.all_parameters, sys.numbered_procedure_parameters, sys.types, sys.all_objects, "
                       "sys.objects, sys.numbered_procedures, sys.schemas, sys.extended_properties"),
        QStringLiteral(
            "name sysname\ncolid int expr\nspname sysname expr\nnumber int expr\ntypename sysname expr\n"
            "length smallint expr\nprec tinyint expr\nscale tinyint\nis_output bit\n"
            "has_default_value bit\nis_cursor_ref bit\ndefault_value sql_variant\n"
            "cmt nvarchar(4000) expr\nowner sysname expr"));
    const Value procedureType = m_pool(QStringLiteral("P "));
    // The loop goes on with the running number from the views. Procedure 10 has k = 2010 and is
    // renamed, procedure 30 is changed in the other way and procedure 50 is changed.
    for (int i = 0; i < m_sizes.Procedures; ++i, ++k) {
        const QString name = ModuleName(QLatin1Char('P'), i, k);
        QString text = QStringLiteral("CREATE PROCEDURE dbo.%1 @id int, @name nvarchar(50) = NULL\r\nAS\r\n"
                                      "SET NOCOUNT ON\r\nSELECT c01, c04 FROM dbo.%2 WHERE c01 = @id")
                           .arg(name, tableOf(i + 3));
        // The additions leave the parameter list untouched, so a changed procedure differs in its
        // text while its parameter rows are equal on both sides.
        if (m_side == 1 && DiffOf(m_sizes, k) == dfChanged)
            text += QStringLiteral(" AND c04 = @name");
        else if (m_side == 1 && DiffOf(m_sizes, k) == dfChangedOther)
            text += QStringLiteral("\r\nRETURN 0");
        procedures->rows.push_back({{Num(3000001 + i), name, procedureType, one, text, one, one, dbo, kNull,
                                     kNull, empty, empty, empty, kNull, empty, zero, zero}});
        // The two rows repeat the parameters of the generated text, numbered from 1. The length of
        // @name is 100 because nvarchar(50) takes two bytes a character.
        procedureParameters->rows.push_back(
            {{m_pool(QStringLiteral("@id")), one, name, one, m_pool(QStringLiteral("int")), Num(4), Num(10),
              zero, zero, zero, zero, kNull, kNull, dbo}});
        procedureParameters->rows.push_back(
            {{m_pool(QStringLiteral("@name")), Num(2), name, one, m_pool(QStringLiteral("nvarchar")),
              Num(100), zero, zero, zero, zero, zero, kNull, kNull, dbo}});
    }
    Rule(model, db,
         QStringLiteral("^SELECT o\\.object_id AS id, o\\.name, o\\.type, 1 AS number, c\\.definition AS "
                        "text.* ORDER BY o\\.name, u\\.name$"),
         procedures);
    // The ORDER BY uses positions 3 and 4, which are the procedure's name and number, so rows have
    // to stay grouped by procedure with the parameters in ascending order.
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, c\\.parameter_id AS colid, sp\\.name AS spname, 1 AS number.* "
                        "ORDER BY 3, 4, u\\.name, c\\.parameter_id$"),
         procedureParameters);

    // Scalar functions counting rows of their table.
    auto functions = NewResult(
        QStringLiteral(
            "sys.all_objects, sys.schemas, sys.all_sql_modules, sys.assembly_modules, sys.assemblies, "
            "sys.database_principals, sys.extended_properties"),
        QStringLiteral(
            "id int expr\nname sysname\ntype char(2)\ntext nvarchar(max) expr\nowner sysname expr\n"
            "uses_ansi_nulls bit\nuses_quoted_identifier bit\nSchemaBound int expr\n"
            "cmt nvarchar(4000) expr\nprincipal sysname expr\nassembly sysname expr\n"
            "assembly_class sysname\nassembly_method sysname\nnull_on_null_input bit\n"
            "execute_as_principal_id int\nexecas sysname expr\nis_ms_shipped bit\nis_encrypted int expr"));
    // The layout lists default_value twice, before and after has_default_value. Rows are filled by
    // position, so the function parameter rows provide both cells, each of them NULL.
    auto functionParameters = NewResult(
        QStringLiteral(
            "sys.all_parameters, sys.types, sys.schemas, sys.all_objects, sys.xml_schema_collections, "
            "sys.extended_properties"),
        QStringLiteral(
            "name sysname\ncolid int expr\nid int expr\ntypename sysname expr\nsystpname sysname expr\n"
            "length smallint expr\nprec tinyint expr\nscale tinyint\nis_xml_document bit\nis_output bit\n"
            "is_cursor_ref bit\ntypeschema sysname expr\ncmt nvarchar(4000) expr\n"
            "xmlcolname sysname expr\nxmlcolsch sysname expr\ndefault_value sql_variant\n"
            "has_default_value bit\ndefault_value sql_variant\ntblname sysname expr\nuname sysname expr"));
    const Value functionType = m_pool(QStringLiteral("FN"));
    const Value intType = m_pool(QStringLiteral("int"));
    for (int i = 0; i < m_sizes.Functions; ++i, ++k) {
        const QString name = ModuleName(QLatin1Char('F'), i, k);
        const Value id = Num(4000001 + i);
        QString text = QStringLiteral("CREATE FUNCTION dbo.%1 (@id int)\r\nRETURNS int\r\nAS\r\nBEGIN\r\n"
                                      "  RETURN (SELECT COUNT(*) FROM dbo.%2 WHERE c02 = @id)\r\nEND")
                           .arg(name, tableOf(i + 5));
        // Functions have one way to change: both kinds of change swap c02 for c03 in the
        // condition. The rename is excluded because it already shows in the name.
        if (m_side == 1 && DiffOf(m_sizes, k) != dfNone && DiffOf(m_sizes, k) != dfRenamed)
            text.replace(QStringLiteral("c02 = @id"), QStringLiteral("c03 = @id"));
        functions->rows.push_back({{id, name, functionType, text, dbo, one, one, zero, kNull, kNull, kNull,
                                    kNull, kNull, kNull, kNull, kNull, zero, zero}});
        // The first row describes the return value: SQL Server lists it as parameter 0 without a
        // name and with the output flag set. It has to come before @id, as the result is sorted by
        // parameter number.
        functionParameters->rows.push_back(
            {{empty, zero, id,    intType, intType, Num(4), Num(10), zero,  zero, one,
              zero,  sys,  kNull, kNull,   kNull,   kNull,  zero,    kNull, name, dbo}});
        functionParameters->rows.push_back({{m_pool(QStringLiteral("@id")),
                                             one,
                                             id,
                                             intType,
                                             intType,
                                             Num(4),
                                             Num(10),
                                             zero,
                                             zero,
                                             zero,
                                             zero,
                                             sys,
                                             kNull,
                                             kNull,
                                             kNull,
                                             kNull,
                                             zero,
                                             kNull,
                                             name,
                                             dbo}});
    }
    // The list of type codes is spelled out in the pattern. The generated functions are all of
    // type FN; the table-valued types are answered by the empty results further down.
    Rule(model, db,
         QStringLiteral(
             "^SELECT o\\.object_id AS id, o\\.name, o\\.type, c\\.definition AS text.* WHERE o\\.type IN "
             "\\('FN', 'IF', 'TF', 'FS', 'FT'\\) ORDER BY o\\.name, u\\.name OPTION \\(ROBUST PLAN\\)$"),
         functions);
    Rule(model, db,
         QStringLiteral("^SELECT pr\\.name, pr\\.parameter_id AS colid.* ORDER BY o\\.name, u\\.name, "
                        "pr\\.parameter_id$"),
         functionParameters);
    // No table-valued functions: no result columns, constraints or their columns.
    Rule(model, db,
         QStringLiteral("^SELECT c\\.name, c\\.column_id AS colid.* WHERE tb\\.type IN \\('IF', 'TF', "
                        "'FT'\\) ORDER BY tb\\.name, u\\.name, c\\.column_id$"),
         NewResult(
             QStringLiteral("sys.all_columns, sys.types, sys.schemas, sys.all_objects, sys.objects, "
                            "sys.default_constraints, sys.computed_columns, sys.identity_columns, "
                            "sys.xml_schema_collections, sys.extended_properties, sys.parameters"),
             QStringLiteral("name sysname\ncolid int expr\nid int expr\ntypename sysname expr\n"
                            "systpname sysname expr\nlength smallint expr\nprec tinyint expr\nscale tinyint\n"
                            "defname sysname expr\ndefowner sysname expr\ndefdef nvarchar(max) expr\n"
                            "is_persisted bit\nis_ansi_padded bit\nis_nullable bit\nis_identity bit\n"
                            "is_xml_document bit\nis_computed bit\niseed decimal(38,0) expr\n"
                            "iincr decimal(38,0) expr\nnforrep int expr\nis_filestream bit\nis_sparse bit\n"
                            "is_column_set bit\nformula nvarchar(max) expr\nrulename sysname expr\n"
                            "ruleowner sysname expr\nis_rowguidcol bit\nparent_obj int expr\n"
                            "typeschema sysname expr\ncmt nvarchar(4000) expr\ncollation sysname expr\n"
                            "xmlcolname sysname expr\nxmlcolsch sysname expr\ndefault_value sql_variant\n"
                            "has_default_value bit\ntblname sysname expr\nuname sysname expr")));
    // This rule and the next answer queries on the old system tables with no rows, since none of
    // the generated functions returns a table. Their patterns end with a blank after the alias o,
    // which must be there in the query too.
    Rule(model, db,
         QStringLiteral("^SELECT o\\.id, o\\.name, o\\.xtype, cm\\.text, f\\.name AS fnname, u\\.name AS "
                        "uname FROM sysobjects o "),
         NewResult(
             QStringLiteral("sysobjects, sys.objects, sys.schemas, syscomments"),
             QStringLiteral("id int\nname sysname\nxtype char(2)\ntext nvarchar(4000)\nfnname sysname expr\n"
                            "uname sysname expr")));
    Rule(model, db,
         QStringLiteral("^SELECT o\\.name, c\\.name AS colname, f\\.name AS fnname, u\\.name AS uname FROM "
                        "sysobjects o "),
         NewResult(
             QStringLiteral("sysobjects, sys.objects, sys.schemas, sysindexes, sysindexkeys, syscolumns"),
             QStringLiteral("name sysname\ncolname sysname expr\nfnname sysname expr\nuname sysname expr")));
}

// Produces what does not belong to a single object: schemas, file groups and files, dependencies
// and permissions. It refers back to tables and modules by the names and ids that the other two
// generators used.
void TCatalogBuilder::AddDatabaseWide(kv::FixtureModel &model, const QString &db)
{
    const QString dbo = m_pool(QStringLiteral("dbo"));
    const Value zero = m_pool(QStringLiteral("0"));
    const Value one = m_pool(QStringLiteral("1"));
    const int n = m_sizes.Tables;

    auto schemas = NewResult(
        QStringLiteral("sys.schemas, sys.database_principals, sys.extended_properties, sys.all_objects"),
        QStringLiteral("id int expr\nname sysname\nprincipal sysname expr\ncmt nvarchar(4000) expr\n"
                       "has_obj int expr"));
    // Two schemas are enough: dbo, which owns every generated object, and sys. The last cell
    // answers whether the schema has objects.
    schemas->rows.push_back({{one, dbo, dbo, kNull, one}});
    schemas->rows.push_back(
        {{Num(4), m_pool(QStringLiteral("sys")), m_pool(QStringLiteral("sys")), kNull, Num(4)}});
    Rule(model, db,
         QStringLiteral(
             "^SELECT s\\.schema_id AS id, s\\.name, pr\\.name AS principal, .* FROM sys\\.schemas s "),
         schemas);

    auto fileGroups = NewResult(
        QStringLiteral("sys.filegroups"),
        QStringLiteral("id int expr\nname sysname\ntype char(2)\nis_default bit\nis_read_only bit"));
    fileGroups->rows.push_back(
        {{one, m_pool(QStringLiteral("PRIMARY")), m_pool(QStringLiteral("FG")), one, zero}});
    Rule(model, db,
         QStringLiteral(
             "^SELECT g\\.data_space_id AS id, g\\.name, g\\.type, g\\.is_default, g\\.is_read_only FROM "),
         fileGroups);
    auto files =
        NewResult(QStringLiteral("sys.database_files, sys.filegroups"),
                  QStringLiteral("id int expr\nname sysname\ntype tinyint\nsize int\nmaxsize int expr\n"
                                 "growth int\nstate tinyint\nis_percent_growth bit\n"
                                 "filename nvarchar(260) expr\ngroupname sysname expr"));
    // The file names are built from the database name, so the two sides differ here. The data file
    // belongs to the file group PRIMARY; the log file after it belongs to none and has NULL in
    // that cell.
    files->rows.push_back(
        {{one, db, zero, Num(128000), Num(-1), Num(10), zero, one,
          m_pool(QStringLiteral("D:\\Data\\%1.mdf").arg(db)), m_pool(QStringLiteral("PRIMARY"))}});
    files->rows.push_back(
        {{Num(2), m_pool(db + QStringLiteral("_log")), one, Num(12800), Num(268435456), Num(10), zero, one,
          m_pool(QStringLiteral("D:\\Data\\%1_log.ldf").arg(db)), kNull}});
    Rule(model, db, QStringLiteral("^SELECT f\\.file_id AS id, f\\.name, f\\.type, f\\.size, "), files);

    // The dependency list: each table on the keys of the tables its foreign
    // keys refer to, each module on its table.
    auto dependencies = NewResult(
        QStringLiteral("sys.sql_dependencies, sys.objects, sys.schemas"),
        QStringLiteral(
            "name sysname\nusrname sysname expr\ntype char(2)\ndepname sysname expr\n"
            "depusrname sysname expr\ndeptype char(2) expr\nparname sysname expr\npartype char(2) expr\n"
            "depparname sysname expr\ndeppartype char(2) expr\ncolname sysname expr\n"
            "depcolname sysname expr\nreadobj bit expr\nresultobj bit expr\nselall bit expr"));
    const Value userTable = m_pool(QStringLiteral("U "));
    const Value keyType = m_pool(QStringLiteral("K "));
    for (int i = 0; i < n; ++i) {
        // A table depends on the primary keys of the tables it refers to. For table 10 that is
        // PK_T00010, the key of table 9, and PK_T00004, the key of table 3, each with its owning
        // table in the parent columns.
        for (int referenced : {FirstReferenced(i), SecondReferenced(i)}) {
            if (referenced == SecondReferenced(i) && !HasSecondKey(i))
                continue;
            const QString target = TableName(referenced);
            dependencies->rows.push_back(
                {{TableName(i), dbo, userTable, m_pool(QStringLiteral("PK_%1").arg(target)), dbo, keyType,
                  kNull, kNull, target, userTable, kNull, kNull, kNull, kNull, kNull}});
        }
    }
    // Starts the running number again and has to count exactly as AddModules does, views first,
    // then procedures, then functions. Only then does ModuleName add the X of a rename to the same
    // modules.
    int k = 0;
    // The offsets repeat those in the texts of AddModules: a view reads the table of its own
    // number, a procedure the third after it, a function the fifth. Changing one of the two places
    // alone would make the dependencies contradict the SQL.
    const struct {
        QChar prefix;
        int count;
        int tableOffset;
        const char *type;
    } modules[] = {{QLatin1Char('V'), m_sizes.Views, 0, "V "},
                   {QLatin1Char('P'), m_sizes.Procedures, 3, "P "},
                   {QLatin1Char('F'), m_sizes.Functions, 5, "FN"}};
    for (const auto &kind : modules) {
        const Value type = m_pool(QLatin1String(kind.type));
        for (int i = 0; i < kind.count; ++i, ++k)
            dependencies->rows.push_back(
                {{ModuleName(kind.prefix, i, k), dbo, type, TableName((i + kind.tableOffset) % n), dbo,
                  userTable, kNull, kNull, kNull, kNull, kNull, kNull, one, zero, zero}});
    }
    Rule(model, db, QStringLiteral("^SELECT o\\.name, os\\.name AS usrname, o\\.type, CASE d\\.class "),
         dependencies);
    // A second dependency query, at column level, is answered with no rows.
    Rule(model, db, QStringLiteral("^SELECT o\\.name, o\\.type, u\\.name AS usrname, do\\.name AS depname"),
         NewResult(QStringLiteral("syscolumns, sys.objects, sys.schemas"),
                   QStringLiteral("name sysname\ntype char(2)\nusrname sysname expr\ndepname sysname expr\n"
                                  "deptype char(2) expr\ndepusrname sysname expr\ncolname sysname expr")));

    // SELECT on every tenth table and EXECUTE on every tenth procedure for
    // one role.
    auto permissions = NewResult(QStringLiteral("sys.database_permissions, sys.database_principals"),
                                 QStringLiteral("class tinyint\nmajor_id int\nminor_id int\ntype char(4)\n"
                                                "state char(1)\nname sysname"));
    const Value clerk = m_pool(QStringLiteral("clerk"));
    const Value grant = m_pool(QStringLiteral("G"));
    // Starting at 0 gives even the one-table database a grant. The large one has 1000 grants on
    // tables and 200 on procedures. The permission code is padded to the four characters of its
    // column, and the object is named by the same id as in its own row.
    for (int i = 0; i < n; i += 10)
        permissions->rows.push_back(
            {{one, Num(TableId(i)), zero, m_pool(QStringLiteral("SL  ")), grant, clerk}});
    // The base of the ids has to stay equal to the one that AddModules gives procedures, as the
    // permission rows find their procedure by this number only.
    for (int i = 0; i < m_sizes.Procedures; i += 10)
        permissions->rows.push_back(
            {{one, Num(3000001 + i), zero, m_pool(QStringLiteral("EX  ")), grant, clerk}});
    Rule(model, db,
         QStringLiteral("^SELECT p\\.class, p\\.major_id, p\\.minor_id, p\\.type, p\\.state, d\\.name FROM "
                        "sys\\.database_permissions AS p"),
         permissions);
}

// Builds one model that holds both databases. The login and the database names in the text are
// those that Connect and RunRoad use, and the version agrees with the one that Connect sets.
std::shared_ptr<kv::FixtureModel> BuildFixture(const TSizes &sizes, QStringList *catalogFindings)
{
    std::shared_ptr<kv::FixtureModel> model = kv::FixtureModel::FromText(
        QStringLiteral(
            "version 11\nmachine BENCH\nlogin sa pw\ndatabase master\ndatabase Src\ndatabase Tgt\n"),
        QStringLiteral("<bench>"));
    TCatalogBuilder(sizes, 0).AddRules(*model, QStringLiteral("Src"), catalogFindings);
    // The target's check is left out because both sides use the same column layouts; a second pass
    // would report the same findings twice. Each builder is a temporary with its own pool, so the
    // two sides share no strings through the pools.
    TCatalogBuilder(sizes, 1).AddRules(*model, QStringLiteral("Tgt"), nullptr);
    return model;
}

// ---- memory ---------------------------------------------------------------------

double StatusMegabytes(const char *field)
{
    // The same reading as PeakMegabytes, but for a field of the caller's choice. The name must
    // include the colon, since parsing starts right behind it: for "VmRSS:" the line "VmRSS:
    // 512000 kB" gives 500. A missing file or field gives 0.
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
double ResidentMegabytes()
{
    // glibc keeps freed memory for later use, and it would still count as resident. Trimming first
    // makes the difference between two readings closer to what is really in use.
    malloc_trim(0);
    return StatusMegabytes("VmRSS:");
}

// Starts a new peak of resident memory; false when the kernel does not allow it.
bool ResetPeak()
{
    // On Linux, writing 5 to this file sets the recorded peak back to the current resident size,
    // so VmHWM afterwards covers only what follows.
    FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool done = std::fputs("5", f) >= 0;
    // The text is buffered, so the write reaches the kernel at fclose, and its result shows a
    // refusal that fputs cannot see. fclose stands first in the expression so that the file is
    // closed even when done is false.
    return std::fclose(f) == 0 && done;
}

// ---- the road -------------------------------------------------------------------

// A side on the in-memory connection (port 0) or on the fixture server
// listening on the port.
TMetaObjectPtr<TMSDatabase> Connect(const QString &name, quint16 port = 0)
{
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    // The port follows the host after a comma, the notation that SQL Server clients expect. In
    // memory there is no port to add.
    db->SetHost(port ? QStringLiteral("127.0.0.1,%1").arg(port) : QStringLiteral("127.0.0.1"));
    db->SetName(name);
    db->SetWinAuth(false);
    db->SetLogin(QStringLiteral("sa"));
    db->SetPassword(QStringLiteral("pw"));
    db->ResetModifications(false);
    // The connection string is set up after host, name and login are in place and before the
    // connection is opened.
    db->SetupConnectionString();
    // The connection comes from the factory that RunRoad has installed by then, so this function
    // must not be called before the factory is set.
    db->Connection()->Open();
    // Set by hand to the version that the fixture text declares.
    db->ServerVersion = 11;
    return db;
}

void SetUpOptions(TnewMsCompareOptions &options, bool grants)
{
    // The defaults come first, since the loops below adjust single settings on top of them.
    options.SetDefaults();
    const TkvlObjectTypeSet compared{otTableList, otViewList, otProcedureList, otUDFList, otSchemaList};
    for (const TMsRootKind &kind : MsRootKinds()) {
        // A kind without options of its own gives a null pointer and is passed over; of the rest,
        // those outside the compared set are switched off.
        if (TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(kind.ObjectType))
            typeOptions->SetEnabled(compared.Contains(kind.ObjectType));
    }
    // Grants are an option of the single object types, so the setting is applied wherever a type
    // has it.
    for (int i = 0; i < options.GetCount(); ++i) {
        if (TkvlCompareOption *option = options.GetItems(i)->FindOption(msGrantsPropertyId))
            option->Compared = grants;
    }
}

struct TFigures {
    double LoadSeconds = 0;
    double CompareSeconds = 0;
    double ScriptSeconds = 0;
    // Taken after the fixture is built, so the generated catalogs count as baseline and not as
    // part of the models.
    double BaselineMB = 0;
    double ModelsMB = 0;
    // Above the baseline, like ModelsMB, so the two can be divided by each other.
    double PeakMB = 0;
    bool PeakReset = false;
    // Catalog batches of the source and of the target.
    int Batches[2] = {0, 0};
    int Scripts[2] = {0, 0};
    // Indexed by the compare state, which works while csIdentical to csTargetOnly lie within 0 to
    // 3.
    int States[4] = {0, 0, 0, 0};
    // Pairs of the top-level collections only, whereas ComparedObjects also goes down into
    // columns, indexes and keys. An object renamed in the target makes two pairs here, one on each
    // side.
    int Objects = 0;
    // The objects of one side that the comparison went through, parts of
    // other objects included.
    int ComparedObjects = 0;
    // The processor time of the comparison, for a machine that other work
    // keeps busy.
    double CompareCpuSeconds = 0;
};

// The objects of a side held by the compare items of the collections and,
// below them, of their items' own collections.
int CountComparedObjects(const TkvlCompareCollectionsList *collections, int side)
{
    int count = 0;
    // Items without parts may have no collections, which ends the recursion with 0.
    if (!collections)
        return count;
    for (int c = 0; c < collections->GetCount(); ++c) {
        TkvlCompareItemsCollection *collection = collections->GetItems(c);
        for (int i = 0; i < collection->Count(); ++i) {
            TkvlCompareItem *item = collection->GetItems(i);
            // An item missing on this side is not counted itself, but its collections are still
            // visited. For side 0 the items that exist only in the target therefore add nothing of
            // their own.
            if (item->GetObjects(side))
                ++count;
            count += CountComparedObjects(item->Collections.get(), side);
        }
    }
    return count;
}

// The source's 10,000 tables, 200,000 columns, 30,000 indexes and 20,000 foreign keys alone make
// 260,000 objects, which take about 0.87 s at this rate.
constexpr double kCompareObjectsPerSecond = 300000;

// The comparison's throughput row: the source's compared objects a second.
void PrintCompareThroughput(const TFigures &f)
{
    // A time of 0 gives a rate of 0 and so a missed target, in place of a division by zero. The
    // verdict rests on the wall time; the processor time is printed for comparison.
    const double rate = f.CompareSeconds > 0 ? f.ComparedObjects / f.CompareSeconds : 0;
    const double cpuRate = f.CompareCpuSeconds > 0 ? f.ComparedObjects / f.CompareCpuSeconds : 0;
    std::printf("  comparison: %d objects of the source in %.3f s, %.0f objects/s (processor time %.3f s, "
                "%.0f objects/s)\n",
                f.ComparedObjects, f.CompareSeconds, rate, f.CompareCpuSeconds, cpuRate);
    std::printf("  target: comparison %.0f objects/s >= %.0f %s\n", rate, kCompareObjectsPerSecond,
                rate >= kCompareObjectsPerSecond ? "met" : "MISSED");
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hand checks, outside the verdicts. KV_ROAD_PERF_CTL names the control
// fifo of `perf record --control fifo:CTL[,ACK] -D -1` (KV_ROAD_PERF_ACK its
// answer fifo): one phase of each road alone is recorded, the scripts
// (KV_ROAD_PERF_PHASE unset or "scripts"), the comparison ("compare") or
// the load ("load").
// KV_ROAD_SCRIPTS_DIR names a folder that the two scripts of each large
// road are written to, so that runs of two builds can be compared byte by
// byte.
void TellProfiler(const char *phase, const char *command)
{
    const char *wanted = std::getenv("KV_ROAD_PERF_PHASE");
    // An unset or empty phase variable counts as "scripts". Calls for another phase return here,
    // so the road can announce all three phases without condition on what is being recorded.
    if (std::strcmp(wanted && *wanted ? wanted : "scripts", phase) != 0)
        return;
    const char *control = std::getenv("KV_ROAD_PERF_CTL");
    if (!control || !*control)
        return;
    // Opening a fifo for writing waits until a reader has it open, so this call blocks while
    // nobody listens on the control fifo.
    if (FILE *f = std::fopen(control, "w")) {
        std::fprintf(f, "%s\n", command);
        std::fclose(f);
    }
    // Reading the answer holds the road back until the profiler has taken the command; otherwise
    // the phase could start before recording does. Without an answer fifo the road goes on at
    // once.
    const char *ack = std::getenv("KV_ROAD_PERF_ACK");
    if (ack && *ack) {
        if (FILE *f = std::fopen(ack, "r")) {
            char answer[16];
            (void)std::fgets(answer, sizeof answer, f);
            std::fclose(f);
        }
    }
}

void WriteScripts(const TMsDatabaseItem &root, const QString &name)
{
    const QByteArray folder = qgetenv("KV_ROAD_SCRIPTS_DIR");
    // Unset or empty means that no scripts are written.
    if (folder.isEmpty())
        return;
    for (int direction = 0; direction < 2; ++direction) {
        // The direction completes the name, so a run with Grants in memory writes
        // road-memory-grants1-delay0-0.sql and the same name ending in -1.sql. Files of an earlier
        // run in the same folder are replaced, and a file that cannot be opened is passed over.
        QFile file(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name +
                   QStringLiteral("-%1.sql").arg(direction));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(root.FinalScriptText(direction).toUtf8());
    }
}

// How the road reaches its two databases.
struct TRoadLink {
    // Through the fixture server and the ODBC driver, else in memory.
    bool ThroughServer = false;
    // A delay on every batch the road sends once both sides are connected.
    int DelayMs = 0;
};

// Runs one complete road and returns its figures: build the fixture, install the way to reach it,
// connect, load, compare, build the scripts, then count. Each call has a fixture model of its own,
// so batch counts and injected delays do not carry over to the next run. The caller has to set up
// the classes and providers first.
TFigures RunRoad(const TSizes &sizes, bool grants, QStringList *catalogFindings, const TRoadLink &link = {})
{
    TFigures figures;
    std::shared_ptr<kv::FixtureModel> model = BuildFixture(sizes, catalogFindings);
    std::unique_ptr<kv::FixtureServer> server;
    kv::DbConnectionFactory previous;
    if (link.ThroughServer) {
        server = std::make_unique<kv::FixtureServer>(model);
        server->Start();
        // An empty factory takes away any replacement, so connections go through the driver to the
        // server. The former factory is kept for the end of the run.
        previous = kv::SetDbConnectionFactory({});
    } else {
        // The lambda holds a share of the model, so connections can be made for as long as the
        // factory is installed.
        previous = kv::SetDbConnectionFactory([model](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(model, settings));
        });
    }
    const quint16 port = server ? server->Port() : 0;
    {
        // The inner block ends the life of the databases and their connections before the factory
        // is put back and the server stops. Within it, options, source and target are declared
        // before root, which has pointers to them and is therefore destroyed first.
        TnewMsCompareOptions options;
        SetUpOptions(options, grants);
        // This reading also trims the heap, so the peak that is reset in the next step starts from
        // the trimmed level. In the other order the peak would begin with memory that has already
        // been given back.
        figures.BaselineMB = ResidentMegabytes();
        figures.PeakReset = ResetPeak();
        const QString sides[2] = {QStringLiteral("Src"), QStringLiteral("Tgt")};
        int before[2];
        // Taken before connecting, so batches sent while connecting count for their side as well.
        for (int side = 0; side < 2; ++side)
            before[side] = int(model->Batches(sides[side]).size());

        // The load time starts here and so includes opening both connections.
        auto start = std::chrono::steady_clock::now();
        TMetaObjectPtr<TMSDatabase> source = Connect(QStringLiteral("Src"), port);
        TMetaObjectPtr<TMSDatabase> target = Connect(QStringLiteral("Tgt"), port);
        // The delay comes only after both sides are connected, so the delayed road measures the
        // waiting of the load and not that of the logins. The remaining count of -1 keeps the
        // fault in force for all further batches.
        if (link.DelayMs > 0) {
            kv::FixtureFault delay;
            delay.kind = kv::FixtureFault::Delay;
            delay.remaining = -1;
            delay.delayMs = link.DelayMs;
            model->InjectFault(delay);
        }
        std::unique_ptr<TMsDatabaseItem> root =
            NewDatabaseItem<TMsDatabaseItem>(source.get(), &options, target.get());
        // Tells the large database from the small reference pair, whose load and scripts are
        // neither profiled nor written to a folder.
        const bool large = sizes.Tables > 1;
        if (large)
            TellProfiler("load", "enable");
        root->Analyze(nullptr);
        // Belongs to the load and has to be done before the comparison starts, so it is inside the
        // measured time.
        root->AfterLoad();
        // The time is taken before the profiler is told to stop, so waiting for its answer does
        // not count as loading.
        figures.LoadSeconds = Since(start);
        if (large)
            TellProfiler("load", "disable");
        // Read between load and comparison, when the two models are complete and no compare
        // results or scripts have been added yet.
        figures.ModelsMB = ResidentMegabytes() - figures.BaselineMB;

        start = std::chrono::steady_clock::now();
        // std::clock counts the processor time of the whole process, so with several threads at
        // work it can exceed the wall time.
        const std::clock_t cpuStart = std::clock();
        TellProfiler("compare", "enable");
        root->CompareAll(nullptr);
        TellProfiler("compare", "disable");
        figures.CompareSeconds = Since(start);
        figures.CompareCpuSeconds = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
        // Counting walks the entire tree, so it is placed between the timed phases. Side 0 is the
        // source.
        figures.ComparedObjects = CountComparedObjects(root->Collections.get(), 0);
        if (large)
            TellProfiler("scripts", "enable");
        start = std::chrono::steady_clock::now();
        root->BuildScripts();
        root->AfterBuildScripts();
        figures.ScriptSeconds = Since(start);
        if (large) {
            TellProfiler("scripts", "disable");
            // Writing comes after the script time is taken but before the peak is read, so with a
            // folder set the texts built for the files can raise the peak figure.
            WriteScripts(*root, QStringLiteral("road-%1-grants%2-delay%3")
                                    .arg(link.ThroughServer ? QStringLiteral("server") : QStringLiteral("memory"))
                                    .arg(int(grants))
                                    .arg(link.DelayMs));
        }
        // Reads the highest level since the reset, covering load, comparison and scripts. If the
        // reset was refused, it covers the process from its start.
        figures.PeakMB = StatusMegabytes("VmHWM:") - figures.BaselineMB;

        for (int side = 0; side < 2; ++side)
            figures.Batches[side] = int(model->Batches(sides[side]).size()) - before[side];
        for (int direction = 0; direction < 2; ++direction)
            figures.Scripts[direction] = root->GetFinalScripts(direction).Count();
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            // Running from the first to the last state relies on their being numbered without a
            // gap.
            for (int state = csIdentical; state <= csTargetOnly; ++state)
                figures.States[state] += collection->GetStateCount(state);
            figures.Objects += collection->GetTotalCount();
        }
    }
    // The databases are gone by now, so nothing can ask for a new connection between putting the
    // factory back and stopping the server.
    kv::SetDbConnectionFactory(previous);
    if (server)
        server->Stop();
    return figures;
}

const char *Met(bool met)
{
    return met ? "met" : "MISSED";
}

// The most catalog batches one side may be sent, whatever its size.
constexpr int kBatchCap = 12;
constexpr double kRoadSeconds = 5;

// Runs a small and a large road with the same options, prints the figures and judges them. A
// missed target is only printed; it does not fail the benchmark, whereas an exception does.
void BM_CompareRoad(benchmark::State &state)
{
    const bool grants = state.range(0) != 0;
    // In the order of the fields: tables, views, procedures, functions, and one in twenty
    // differing.
    const TSizes big{10000, 2000, 2000, 1000, 20};
    // One table and one module of each kind, every one of them different.
    const TSizes small{1, 1, 1, 1, 1};
    // Lives until the end of the function, so the classes stay registered through all roads of
    // this benchmark.
    TMsClassesScope classes;
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    for (auto _ : state) {
        try {
            QStringList findings;
            // The small road comes first and serves two ends: its batch counts are the reference
            // for the large one, and it carries the catalog check. The layouts do not depend on
            // the sizes, so checking the small one is enough.
            const TFigures reference = RunRoad(small, grants, &findings);
            for (const QString &finding : findings)
                std::printf("catalog: %s\n", qPrintable(finding));
            const TFigures f = RunRoad(big, grants, nullptr);
            const double road = f.LoadSeconds + f.CompareSeconds + f.ScriptSeconds;
            std::printf("\nGrants %s: %d tables, %d views, %d procedures, %d functions a database\n",
                        grants ? "compared" : "not compared", big.Tables, big.Views, big.Procedures,
                        big.Functions);
            std::printf("  pairs %d: %d identical, %d different, %d source only, %d target only\n", f.Objects,
                        f.States[csIdentical], f.States[csDifferent], f.States[csSourceOnly],
                        f.States[csTargetOnly]);
            std::printf(
                "  road %.2f s: load %.2f s, comparison %.2f s, scripts %.2f s (%d and %d statements)\n",
                road, f.LoadSeconds, f.CompareSeconds, f.ScriptSeconds, f.Scripts[0], f.Scripts[1]);
            std::printf(
                "  memory before the load %.0f MB; the loaded models %.0f MB; peak of the road %.0f MB%s\n",
                f.BaselineMB, f.ModelsMB, f.PeakMB,
                f.PeakReset ? "" : " (not reset: the fixture's build included)");
            std::printf("  catalog batches: source %d, target %d; a pair of one table and one module of each "
                        "kind: %d and %d\n",
                        f.Batches[0], f.Batches[1], reference.Batches[0], reference.Batches[1]);
            // Equal counts for one table and for 10,000 show that the number of batches does not
            // grow with the database. A loader that asked per table would break the equality even
            // if it stayed below the cap.
            bool batchesMet = true;
            for (int side = 0; side < 2; ++side)
                batchesMet =
                    batchesMet && f.Batches[side] <= kBatchCap && f.Batches[side] == reference.Batches[side];
            std::printf("  target: road in memory %.2f s < %.0f s %s\n", road, kRoadSeconds,
                        Met(road < kRoadSeconds));
            // The ratio is printed in any case, but the target needs a successful reset and a
            // positive model size. Models of 1000 MB with a peak of 1150 MB give 1.15 and meet it.
            std::printf("  target: peak %.2f x the models <= 1.2 %s\n",
                        f.ModelsMB > 0 ? f.PeakMB / f.ModelsMB : 0.0,
                        Met(f.PeakReset && f.ModelsMB > 0 && f.PeakMB <= 1.2 * f.ModelsMB));
            std::printf("  target: batches per side <= %d and equal to the small pair's %s\n", kBatchCap,
                        Met(batchesMet));
            PrintCompareThroughput(f);
            // The counters repeat the printed figures for the benchmark's own output. They are
            // needed because the reported time also contains the small road and the building of
            // the fixtures.
            state.counters["road_s"] = road;
            state.counters["load_s"] = f.LoadSeconds;
            state.counters["compare_s"] = f.CompareSeconds;
            state.counters["compared_objects"] = f.ComparedObjects;
            state.counters["scripts_s"] = f.ScriptSeconds;
            state.counters["models_MB"] = f.ModelsMB;
            state.counters["peak_MB"] = f.PeakMB;
            state.counters["batches_source"] = f.Batches[0];
            state.counters["batches_target"] = f.Batches[1];
        } catch (const Exception &e) {
            // The error is reported through the benchmark library, and the loop is left at once
            // because the state no longer counts further iterations.
            state.SkipWithError(e.Message().toStdString().c_str());
            break;
        }
    }
    // Undoes the provider list set above; it is reached after an error too, since the handler only
    // leaves the loop.
    ResetInstalledProviders();
}
constexpr double kServerRoadSeconds = 6;
constexpr int kDelayMs = 30;
// Room for 16 delays of 30 ms in a row. Twelve batches on each side, with both sides loading at
// once, wait about 0.36 s; one side after the other would wait 0.72 s and miss the target.
constexpr double kDelayAllowanceSeconds = 0.5;

// The road through the fixture server and the ODBC driver, as it is and
// with every batch delayed, side by side in one run.
void ReportServerRoads(const TFigures &plain, const TFigures &delayed)
{
    const double road = plain.LoadSeconds + plain.CompareSeconds + plain.ScriptSeconds;
    const double slowRoad = delayed.LoadSeconds + delayed.CompareSeconds + delayed.ScriptSeconds;
    std::printf("  through the server: road %.2f s: load %.2f s, comparison %.2f s, scripts %.2f s\n", road,
                plain.LoadSeconds, plain.CompareSeconds, plain.ScriptSeconds);
    std::printf("  with %d ms on every batch: road %.2f s: load %.2f s, comparison %.2f s, scripts %.2f s\n",
                kDelayMs, slowRoad, delayed.LoadSeconds, delayed.CompareSeconds, delayed.ScriptSeconds);
    std::printf("  catalog batches through the server: source %d, target %d\n", plain.Batches[0],
                plain.Batches[1]);
    std::printf("  target: road through the server %.2f s < %.0f s %s\n", road, kServerRoadSeconds,
                Met(road < kServerRoadSeconds));
    // A difference below zero, when the delayed run happens to be faster, also meets the target.
    std::printf("  target: road with the delay %.2f s over the road without <= %.1f s %s\n", slowRoad - road,
                kDelayAllowanceSeconds, Met(slowRoad - road <= kDelayAllowanceSeconds));
    bool batchesMet = true;
    // The delayed road has to send as many batches as the plain one, so testing the plain counts
    // against the cap covers both.
    for (int side = 0; side < 2; ++side)
        batchesMet =
            batchesMet && plain.Batches[side] <= kBatchCap && delayed.Batches[side] == plain.Batches[side];
    std::printf("  target: batches per side through the server <= %d %s\n", kBatchCap, Met(batchesMet));
}

// Leaves Grants out and runs two large roads against a server of their own. The second differs
// only by the delay, and both happen in the same iteration so that their difference can be judged
// on one machine state.
void BM_CompareRoadThroughServer(benchmark::State &state)
{
    const TSizes big{10000, 2000, 2000, 1000, 20};
    TMsClassesScope classes;
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    for (auto _ : state) {
        try {
            const TFigures plain = RunRoad(big, false, nullptr, {true, 0});
            // The two values fill TRoadLink in field order: through the server, and the delay in
            // milliseconds.
            const TFigures delayed = RunRoad(big, false, nullptr, {true, kDelayMs});
            std::printf("\nThrough fixture-server and the ODBC driver: %d tables, %d views, %d procedures, "
                        "%d functions a database, Grants not compared\n",
                        big.Tables, big.Views, big.Procedures, big.Functions);
            ReportServerRoads(plain, delayed);
            // Only the three timed phases go into the sum; building the fixture and starting the
            // server are not part of the road.
            state.counters["road_s"] = plain.LoadSeconds + plain.CompareSeconds + plain.ScriptSeconds;
            state.counters["delayed_road_s"] =
                delayed.LoadSeconds + delayed.CompareSeconds + delayed.ScriptSeconds;
            state.counters["batches_source"] = plain.Batches[0];
            state.counters["batches_target"] = plain.Batches[1];
        } catch (const Exception &e) {
            state.SkipWithError(e.Message().toStdString().c_str());
            break;
        }
    }
    ResetInstalledProviders();
}

// The argument becomes the Grants switch, 0 first and then 1. One iteration is fixed because each
// one builds its databases and prints a full report. Real time is used because waiting and work on
// other threads would be missing from the main thread's processor time.
BENCHMARK(BM_CompareRoad)
    ->ArgName("grants")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_CompareRoadThroughServer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

// The library's own main is enough here, as the verdicts are printed inside the benchmark
// functions and not after the run.
BENCHMARK_MAIN();
