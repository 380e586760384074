// Loads a generated database of 10,000 tables with 20 columns and a primary
// key each into the table model, once through the in-memory fixture connection and once
// through the fixture server, unixODBC and the FreeTDS driver. Reports the
// queries sent (they must not grow with the number of tables: the same as
// for a database of 100 tables), the seconds per load and the peak resident
// memory. Targets: under 3 s through the in-memory connection, under 400 MB.
// Run by hand: build/bench/bench_load_tables

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTables.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/FixtureServer.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr int kTables = 10000;
// Has to stay at least 2: c1 is the identity and key, c2 carries the default that LoadedRight
// looks up.
constexpr int kColumns = 20;

// The rest of what a refresh of the table list reads: the schemas, and no
// check constraints, triggers or foreign keys.
const QString kOtherRules =
    QStringLiteral(
        "rule ^SELECT s\\.schema_id AS id, s\\.name, pr\\.name AS principal, .* ORDER BY s\\.name$\n"
        "  result\n"
        "    column id int\n"
        "    column name sysname\n"
        "    column principal sysname\n"
        "    column cmt nvarchar(4000)\n"
        "    column has_obj int\n"
        "    row 1 | dbo | dbo | NULL | 1\n"
        "    row 4 | sys | sys | NULL | 4\n"
        "end\n") +
    QString::fromLatin1(bench::NoTablePartsRules());

// Builds the fixture text. Each rule recognises a query by its opening words and answers with the
// rows of all tables at once, so a query whose opening changes in the model no longer matches its
// rule. %1 is filled in here with the number of tables, while {n} stays in the text for the
// fixture to number the rows; the text is therefore about as long for 100 tables as for 10,000.
QString TableFixture(int tables)
{
    QString text = QStringLiteral("version 10\nlogin sa pw\ndatabase Big\n"
                                  "rule ^SELECT o\\.object_id AS id, o\\.name, g\\.name AS groupname\n"
                                  "  result\n"
                                  "    column name sysname\n"
                                  "    column groupname sysname\n"
                                  "    column owner sysname\n"
                                  "    column type char(2)\n"
                                  "    column lock_on_bulk_load bit\n"
                                  "    column text_in_row_limit int\n"
                                  "    column is_ms_shipped bit\n"
                                  "    repeat %1 | t{n} | PRIMARY | dbo | U | 0 | 0 | 0\n"
                                  "end\n"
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
                                  "    column uname sysname\n")
                       .arg(tables);
    // Rows come grouped by table, as the server orders them.
    for (int c = 1; c <= kColumns; ++c) {
        // c1 is a non-nullable int identity with seed and increment 1; c2 to c20 are nullable
        // nvarchar columns, and c2 alone has a default.
        const bool identity = c == 1;
        // Each pass adds one repeat line, which stands for one row per table: 20 passes for 10,000
        // tables make 200,000 column rows. The arg calls fill the markers from the lowest number
        // up, so their order has to follow %1 to %9; %6 stands twice and gives seed and increment
        // the same value. For c = 2 the values after the count are c2 | 2 | nvarchar | sys | 100 |
        // 0 | 0 | 1 | 0 | NULL | NULL | DF_x{n} | 5 | ((0)) | t{n} | dbo.
        text += QStringLiteral(
                    "    repeat %1 | c%2 | %2 | %3 | sys | 100 | 0 | 0 | %4 | %5 | %6 | %6 | %7 | %8 | "
                    "%9 | t{n} | dbo\n")
                    .arg(tables)
                    .arg(c)
                    .arg(identity ? QStringLiteral("int") : QStringLiteral("nvarchar"))
                    .arg(identity ? 0 : 1)
                    .arg(identity ? 1 : 0)
                    .arg(identity ? QStringLiteral("1") : QStringLiteral("NULL"))
                    .arg(c == 2 ? QStringLiteral("DF_x{n}") : QStringLiteral("NULL"))
                    .arg(c == 2 ? QStringLiteral("5") : QStringLiteral("0"))
                    .arg(c == 2 ? QStringLiteral("((0))") : QStringLiteral("NULL"));
    }
    // One primary key on the first column of every table.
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
                           "    column uname sysname\n"
                           "    repeat %1 | PK_t{n} | 0 | PRIMARY | 1 | 1 | 1 | 1 | 1 | 1 | t{n} | dbo\n"
                           "end\n"
                           "rule ^SELECT c\\.name, i\\.name AS indname\n"
                           "  result\n"
                           "    column name sysname\n"
                           "    column indname sysname\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n"
                           "    column is_descending_key bit\n"
                           "    column is_included_column bit\n"
                           "    column partition_ordinal tinyint\n"
                           "    repeat %1 | c1 | PK_t{n} | t{n} | dbo | 0 | 0 | 0\n"
                           "end\n")
                .arg(tables);
    // One partition for each table, with number 1 and a row count of 0.
    text += QStringLiteral("rule ^SELECT p\\.partition_number\n"
                           "  result\n"
                           "    column partition_number int\n"
                           "    column rows bigint\n"
                           "    column data_compression tinyint\n"
                           "    column tblname sysname\n"
                           "    column uname sysname\n"
                           "    repeat %1 | 1 | 0 | 0 | t{n} | dbo\n"
                           "end\n")
                .arg(tables);
    return text + kOtherRules;
}

// Gives back a database that is already connected. Name, login and password have to match the head
// of the fixture text, and they are set before the connection string is made and the connection
// opened.
TMetaObjectPtr<TMSDatabase> NewDatabase(const QString &host)
{
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    db->SetHost(host);
    db->SetName(QStringLiteral("Big"));
    db->SetWinAuth(false);
    db->SetLogin(QStringLiteral("sa"));
    db->SetPassword(QStringLiteral("pw"));
    db->ResetModifications(false);
    db->SetupConnectionString();
    db->Connection()->Open();
    // Set by hand to the number in the fixture's version line; the two have to change together.
    db->ServerVersion = 10;
    return db;
}

// Samples the first and the last table instead of walking the whole model; tables has to be at
// least 1. The count is tested first, so that && keeps GetItem(tables - 1) from running on a list
// that came out short. The default of c2 goes in as ((0)) and has to come out as 0, so the check
// covers the parsing of values as well as the number of rows.
bool LoadedRight(TMSDatabase &db, int tables)
{
    TMSTables &list = *db.Tables;
    return list.Count() == tables && list.GetItem(tables - 1)->GetFields()->Count() == kColumns &&
           list.GetItem(0)->GetFields()->GetItem(1)->GetDefaultValue() == QLatin1String("0") &&
           list.GetItem(tables - 1)->GetIndices()->Count() == 1 &&
           list.GetItem(tables - 1)->GetFields()->GetItem(0)->InPrimaryKey();
}

// Loads the table list of a fixture of `tables` tables through the
// in-memory connection and answers the queries sent; -1 when the model came
// out wrong. Throws what the load throws.
int LoadInMemory(const std::shared_ptr<kv::FixtureModel> &model, int tables)
{
    // Connects through the factory the caller installed. That factory has to serve the same model
    // as the one passed in, or the queries would be counted on the wrong one.
    TMetaObjectPtr<TMSDatabase> db = NewDatabase(QStringLiteral("127.0.0.1"));
    // Read once the connection is open, so batches sent while connecting are left out: 3 before
    // and 12 after the refresh give 9.
    const int before = int(model->Batches().size());
    db->Tables->Refresh();
    const int queries = int(model->Batches().size()) - before;
    return LoadedRight(*db, tables) ? queries : -1;
}

// Loads 100 tables once, outside the timed loop and only for the query count, then 10,000 tables
// in each iteration. The two counts are reported side by side but not compared here, so growth has
// to be read from the output.
void BM_LoadTablesInMemory(benchmark::State &state)
{
    std::shared_ptr<kv::FixtureModel> model = kv::FixtureModel::FromText(TableFixture(kTables));
    std::shared_ptr<kv::FixtureModel> small = kv::FixtureModel::FromText(TableFixture(100));
    std::shared_ptr<kv::FixtureModel> current = small;
    // The lambda holds current by reference, so assigning current later redirects new connections
    // without another factory. It must not outlive the locals of this function, so the previous
    // factory is put back before the end.
    kv::DbConnectionFactory previous =
        kv::SetDbConnectionFactory([&current](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(current, settings));
        });
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    qint64 loaded = 0;
    int queries = 0, smallQueries = 0;
    // A normal end and a caught Exception both go on to the two resets below. The loop leaves with
    // break for the same reason: a return would skip them.
    try {
        smallQueries = LoadInMemory(small, 100);
        // From here on new connections reach the large model, the one whose batches the loop
        // counts.
        current = model;
        for (auto _ : state) {
            queries = LoadInMemory(model, kTables);
            // A wrong result of the small load is noticed only here, in the first iteration, after
            // the large load has run.
            if (queries < 0 || smallQueries < 0) {
                state.SkipWithError("wrong load");
                break;
            }
            // Three iterations add up to 30,000; if they take 6 s together, the rate is 5,000
            // tables/s.
            loaded += kTables;
        }
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
    ResetInstalledProviders();
    kv::SetDbConnectionFactory(previous);
    state.counters["queries"] = queries;
    state.counters["queries_100_tables"] = smallQueries;
    state.counters["tables/s"] = benchmark::Counter(double(loaded), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = bench::PeakMegabytes();
}
// Each timed iteration covers connecting, the refresh and the check of the result.
BENCHMARK(BM_LoadTablesInMemory)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The same load with the connection factory left as it is. The server object and its model live in
// this process, unlike a server started as a child, so their memory is part of peak_MB.
void BM_LoadTablesThroughServer(benchmark::State &state)
{
    kv::FixtureServer server(kv::FixtureModel::FromText(TableFixture(kTables)));
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    qint64 loaded = 0;
    int queries = 0;
    try {
        for (auto _ : state) {
            // The port follows the address after a comma, the way SQL Server clients write it.
            TMetaObjectPtr<TMSDatabase> db = NewDatabase(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
            // Counts the batches the server has recorded for the database Big, again after
            // connecting, so the difference is what the refresh sent.
            const int before = int(server.Model().Batches(QStringLiteral("Big")).size());
            db->Tables->Refresh();
            queries = int(server.Model().Batches(QStringLiteral("Big")).size()) - before;
            if (!LoadedRight(*db, kTables)) {
                state.SkipWithError("wrong load");
                break;
            }
            loaded += kTables;
        }
    } catch (const Exception &e) {
        state.SkipWithError(e.Message().toStdString().c_str());
    }
    ResetInstalledProviders();
    // Stays 0 when an exception ended the load before the count was taken.
    state.counters["queries"] = queries;
    state.counters["tables/s"] = benchmark::Counter(double(loaded), benchmark::Counter::kIsRate);
    state.counters["peak_MB"] = bench::PeakMegabytes();
}
// Wall time, because the load spends part of its time waiting for the server's answers, which the
// CPU time of the calling thread would leave out.
BENCHMARK(BM_LoadTablesThroughServer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
