// Strict fixture databases: script batches evaluated against a declared
// object state, refused as SQL Server refuses them, through the in-memory
// connection and through the server and the ODBC driver.

#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"
#include "tools/fixture-server/StrictEvaluator.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kv;

namespace
{

const QString kStrictShop = QStringLiteral(KV_FIXTURES_DIR "/strict-shop.fixture");

DbConnectionSettings strictShopSettings()
{
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("Secret#1");
    s.database = QStringLiteral("Shop");
    s.connectTimeoutSec = 5;
    s.commandTimeoutSec = 5;
    return s;
}

struct StrictCase {
    const char *name;
    const char *setup; // a batch run first (may be empty)
    const char *batch;
    int row;   // the refusals.tsv row it is refused with; 0: accepted; -1: cannot be evaluated
    int error; // the error number of that row
    std::vector<const char *> changes; // the state's differences from the file's after the batch
};

const std::vector<StrictCase> &strictCases()
{
    static const std::vector<StrictCase> cases = {
        // Creating what exists.
        {"table exists", "", "CREATE TABLE dbo.Customers (Id int)", 19, 2714, {}},
        {"schema exists", "", "CREATE SCHEMA sales", 20, 2714, {}},
        {"type exists", "", "CREATE TYPE dbo.Code FROM varchar(10)", 23, 219, {}},
        {"index exists", "", "CREATE INDEX IX_Orders_Code ON dbo.Orders (Code)", 25, 1913, {}},
        {"symmetric key exists",
         "",
         "CREATE SYMMETRIC KEY ShopKey WITH ALGORITHM = AES_256 ENCRYPTION BY CERTIFICATE ShopCert",
         35,
         15282,
         {}},
        {"contract exists",
         "",
         "CREATE CONTRACT [//Shop/Contract] ([//Shop/Msg] SENT BY INITIATOR)",
         38,
         15530,
         {}},
        {"catalog exists", "", "CREATE FULLTEXT CATALOG ftShop", 39, 7642, {}},
        {"collection exists", "", "CREATE XML SCHEMA COLLECTION dbo.Notes AS N'<xsd:schema/>'", 42, 6348, {}},
        {"user exists", "", "CREATE USER kind_user WITHOUT LOGIN", 29, 15023, {}},
        {"primary key exists",
         "",
         "ALTER TABLE dbo.Orders ADD CONSTRAINT PK_Two PRIMARY KEY (CustomerId)",
         54,
         1779,
         {}},
        // Creating what needs something missing.
        {"missing column type", "", "CREATE TABLE dbo.T (a dbo.Missing)", 24, 2715, {}},
        {"missing schema", "", "CREATE TABLE nope.T (a int)", 22, 2760, {}},
        {"missing referenced table",
         "",
         "ALTER TABLE dbo.Orders ADD CONSTRAINT FK_X FOREIGN KEY (CustomerId) REFERENCES dbo.Missing (Id)",
         207,
         1767,
         {}},
        {"missing referenced key",
         "",
         "ALTER TABLE dbo.Stock ADD CONSTRAINT FK_Y FOREIGN KEY (Qty) REFERENCES dbo.Orders (CustomerId)",
         206,
         1776,
         {}},
        {"missing message type",
         "",
         "CREATE CONTRACT [//Shop/C2] ([//Shop/Missing] SENT BY INITIATOR)",
         82,
         8428,
         {}},
        {"missing contract",
         "",
         "CREATE SERVICE [//Shop/S2] ON QUEUE dbo.ShopQueue ([//Shop/Missing])",
         80,
         8425,
         {}},
        {"missing login", "", "CREATE USER u2 FOR LOGIN nobody", 32, 15007, {}},
        {"missing key index",
         "",
         "CREATE FULLTEXT INDEX ON dbo.Orders (Code) KEY INDEX IX_Orders_Code ON ftShop",
         41,
         7653,
         {}},
        {"missing table of an index", "", "CREATE INDEX IX_A ON dbo.Missing (a)", 65, 4902, {}},
        {"missing column of an index", "", "CREATE INDEX IX_A ON dbo.Orders (Nope)", 28, 1911, {}},
        {"missing grantee", "", "GRANT SELECT ON dbo.Customers TO nobody", 266, 15151, {}},
        {"missing member", "", "EXEC sp_addrolemember N'reporting', N'nobody'", 89, 15410, {}},
        {"missing default to bind",
         "",
         "EXEC sp_bindefault N'dbo.dfMissing', N'dbo.Stock.Qty'",
         99,
         15016,
         {}},
        // Dropping what is missing.
        {"drop missing table", "", "DROP TABLE dbo.Missing", 62, 3701, {}},
        {"drop missing user", "", "DROP USER nobody", 63, 15151, {}},
        {"drop missing catalog", "", "DROP FULLTEXT CATALOG ftNone", 77, 7641, {}},
        {"drop missing constraint", "", "ALTER TABLE dbo.Orders DROP CONSTRAINT CK_None", 70, 3728, {}},
        {"drop missing column", "", "ALTER TABLE dbo.Orders DROP COLUMN Nope", 69, 4924, {}},
        // Dropping or altering what is in use.
        {"table under a foreign key", "", "DROP TABLE dbo.Customers", 102, 3726, {}},
        {"table under a schema-bound view",
         "",
         "ALTER TABLE dbo.Orders DROP CONSTRAINT FK_Orders_Customers\r\n"
         "DROP TABLE dbo.Customers",
         103,
         3729,
         {"missing key dbo.Orders/FK_Orders_Customers"}},
        {"type in use", "", "DROP TYPE dbo.Code", 109, 3732, {}},
        {"collection in use", "", "DROP XML SCHEMA COLLECTION dbo.Notes", 142, 6328, {}},
        {"scheme in use", "", "DROP PARTITION SCHEME psYear", 131, 7717, {}},
        {"function in use", "", "DROP PARTITION FUNCTION pfYear", 130, 7706, {}},
        {"contract in use", "", "DROP CONTRACT [//Shop/Contract]", 159, 15187, {}},
        {"message type in use", "", "DROP MESSAGE TYPE [//Shop/Msg]", 159, 15187, {}},
        {"queue in use", "", "DROP QUEUE dbo.ShopQueue", 159, 15187, {}},
        // Assemblies and the aggregates on them.
        {"assembly exists", "", "CREATE ASSEMBLY Tools FROM 0x4D5A WITH PERMISSION_SET = SAFE", 44, 6555, {}},
        {"assembly missing", "", "ALTER ASSEMBLY Nowhere WITH PERMISSION_SET = SAFE", 87, 6503, {}},
        {"assembly of an aggregate missing",
         "",
         "CREATE AGGREGATE dbo.Mode (@v int) RETURNS int EXTERNAL NAME Nowhere.[Nowhere.Mode]",
         87,
         6503,
         {}},
        {"aggregate exists",
         "",
         "CREATE AGGREGATE dbo.Concat (@v nvarchar(4000)) RETURNS nvarchar(4000) EXTERNAL NAME "
         "Tools.[Tools.Concat]",
         19,
         2714,
         {}},
        {"aggregate missing", "", "DROP AGGREGATE dbo.Mode", 62, 3701, {}},
        {"assembly in use", "", "DROP ASSEMBLY Tools", 149, 6590, {}},
        {"aggregate and then its assembly dropped",
         "",
         "DROP AGGREGATE dbo.Concat\r\nDROP ASSEMBLY Tools",
         0,
         0,
         {"missing assembly Tools", "missing aggregate dbo.Concat"}},
        {"aggregate created on an assembly",
         "",
         "CREATE AGGREGATE dbo.Mode (@v int) RETURNS int EXTERNAL NAME Tools.[Tools.Mode]",
         0,
         0,
         {"extra aggregate dbo.Mode"}},
        {"key under a foreign key",
         "",
         "ALTER TABLE dbo.Customers DROP CONSTRAINT PK_Customers",
         178,
         3725,
         {}},
        {"indexed column dropped", "", "ALTER TABLE dbo.Orders DROP COLUMN Code", 181, 5074, {}},
        {"indexed column altered",
         "",
         "ALTER TABLE dbo.Orders ALTER COLUMN Code varchar(20) NULL",
         185,
         5074,
         {}},
        {"bound default", "", "DROP DEFAULT dbo.dfZero", 166, 3716, {}},
        {"schema owning objects", "", "DROP SCHEMA dbo", 111, 3729, {}},
        {"principal owning a schema", "", "DROP USER kind_user", 113, 15138, {}},
        {"role with members", "", "DROP ROLE reporting", 112, 15144, {}},
        {"catalog holding an index", "", "DROP FULLTEXT CATALOG ftShop", 145, 7668, {}},
        {"full-text key index", "", "DROP INDEX UX_Customers_Name ON dbo.Customers", 147, 7613, {}},
        {"index of a key", "", "DROP INDEX PK_Orders ON dbo.Orders", 170, 3723, {}},
        // Statements that must open their batch or may not run in a transaction.
        {"view not first", "", "SET NOCOUNT ON\r\nCREATE VIEW dbo.v2 AS SELECT 1 AS a", 2, 111, {}},
        {"procedure not first", "", "SET NOCOUNT ON\r\nCREATE PROCEDURE dbo.p2 AS SELECT 1", 3, 111, {}},
        {"alter database in a transaction",
         "BEGIN TRAN",
         "ALTER DATABASE Shop SET RECOVERY SIMPLE",
         9,
         226,
         {}},
        {"full-text catalog in a transaction", "BEGIN TRAN", "CREATE FULLTEXT CATALOG ftNew", 15, 574, {}},
        {"full-text index dropped in a transaction",
         "BEGIN TRAN",
         "DROP FULLTEXT INDEX ON dbo.Customers",
         15,
         574,
         {}},
        // SET options and identity values.
        {"DML without the options a filtered index needs",
         "SET QUOTED_IDENTIFIER OFF",
         "UPDATE dbo.Orders SET Code = 'x'",
         219,
         1934,
         {}},
        {"filtered index without its options",
         "SET ANSI_NULLS OFF",
         "CREATE INDEX IX_F ON dbo.Orders (Code) WHERE Code IS NOT NULL",
         220,
         1934,
         {}},
        {"identity insert without identity", "", "SET IDENTITY_INSERT dbo.Customers ON", 307, 8106, {}},
        {"explicit identity value",
         "",
         "INSERT INTO dbo.Orders (OrderId, CustomerId, OrderYear) VALUES (9, 1, 2020)",
         309,
         544,
         {}},
        // Accepted statements and what they change.
        {"create table with keys",
         "",
         "CREATE TABLE dbo.T (a int NOT NULL CONSTRAINT PK_T PRIMARY KEY, c int CONSTRAINT FK_T_C REFERENCES "
         "dbo.Customers (Id))",
         0,
         0,
         {"extra table dbo.T"}},
        {"typed xml column, content form",
         "",
         "CREATE TABLE dbo.T (a int, m xml(CONTENT dbo.Notes))",
         0,
         0,
         {"extra table dbo.T"}},
        {"typed xml column, missing collection",
         "",
         "CREATE TABLE dbo.T (m xml(DOCUMENT dbo.Gone))",
         24,
         2715,
         {}},
        {"identity insert allowed",
         "SET IDENTITY_INSERT dbo.Orders ON",
         "INSERT INTO dbo.Orders (OrderId, CustomerId, OrderYear) VALUES (9, 1, 2020), (10, 1, 2020)",
         0,
         0,
         {"differs table dbo.Orders: expected 'rows 3 on psYear(OrderYear)', found 'rows 5 on "
          "psYear(OrderYear)'"}},
        {"grant",
         "",
         "GRANT SELECT, INSERT ON dbo.Customers TO reporting",
         0,
         0,
         {"extra grant reporting/dbo.Customers"}},
        {"drop in dependency order",
         "",
         "ALTER TABLE dbo.Orders DROP CONSTRAINT FK_Orders_Customers; DROP VIEW dbo.vCustomers; DROP TABLE "
         "dbo.Customers",
         0,
         0,
         {"missing table dbo.Customers", "missing key dbo.Orders/FK_Orders_Customers",
          "missing view dbo.vCustomers"}},
        {"EXEC of a text",
         "",
         "EXEC (N'CREATE VIEW dbo.vNew AS SELECT 1 AS a')",
         0,
         0,
         {"extra view dbo.vNew"}},
        {"EXEC of a refused text", "", "EXEC (N'DROP TYPE dbo.Code')", 109, 3732, {}},
        {"copy out under a guard",
         "",
         "IF OBJECT_ID(N'dbo.Customers', N'U') IS NOT NULL\r\nBEGIN\r\n  SELECT * INTO dbo.Customers_saved "
         "FROM "
         "dbo.Customers WITH (TABLOCKX, HOLDLOCK)\r\nEND",
         0,
         0,
         {"extra table dbo.Customers_saved"}},
        {"counts through sp_executesql",
         "",
         "DECLARE @n bigint\r\nEXEC sp_executesql N'SELECT @n = COUNT_BIG(*) FROM dbo.Orders', N'@n bigint "
         "OUTPUT', "
         "@n OUTPUT\r\nIF @n = 3\r\n  INSERT INTO dbo.Stock (Qty) SELECT OrderYear FROM "
         "dbo.Orders\r\nELSE\r\n  "
         "RAISERROR (N'wrong count', 16, 1)",
         0,
         0,
         {"differs table dbo.Stock: expected 'rows 0', found 'rows 3'"}},
        {"a branch not taken is not evaluated",
         "",
         "IF OBJECT_ID(N'tempdb..#gone') IS NOT NULL\r\n  DROP TABLE dbo.Missing",
         0,
         0,
         {}},
        {"bind a rule",
         "",
         "EXEC sp_bindrule N'dbo.rPositive', N'dbo.Stock.Qty'",
         0,
         0,
         {"differs column dbo.Stock/Qty: expected 'int default dbo.dfZero', found 'int default dbo.dfZero "
          "rule "
          "dbo.rPositive'"}},
        {"rename an index",
         "",
         "EXEC sp_rename N'dbo.Orders.IX_Orders_Code', N'IX_Orders_Code2', 'INDEX'",
         0,
         0,
         {"missing index dbo.Orders/IX_Orders_Code", "extra index dbo.Orders/IX_Orders_Code2"}},
        {"rename onto a name in use",
         "",
         "EXEC sp_rename N'dbo.Orders.IX_Orders_Code', N'IX_Orders_Open', 'INDEX'",
         289,
         15335,
         {}},
        {"rename what is missing", "", "EXEC sp_rename N'dbo.Orders.Nope', N'X', 'COLUMN'", 91, 15225, {}},
        {"rename a type in use", "", "EXEC sp_rename N'dbo.Code', N'Code2', 'USERDATATYPE'", 110, 3721, {}},
        {"database trigger",
         "",
         "CREATE TRIGGER trgDb ON DATABASE FOR CREATE_TABLE AS PRINT 'x'",
         0,
         0,
         {"extra ddl-trigger trgDb"}},
        {"contract with an owner",
         "",
         "CREATE CONTRACT [//Shop/C3] AUTHORIZATION dbo ([//Shop/Msg] SENT BY ANY)",
         0,
         0,
         {"extra contract //Shop/C3"}},
        {"user of a login, the old way",
         "",
         "EXEC sp_grantdbaccess N'kind_login', N'legacy'",
         0,
         0,
         {"extra user legacy"}},
        {"user of a missing login, the old way", "", "EXEC sp_grantdbaccess N'nobody'", 32, 15007, {}},
        {"role with members, the old way", "", "EXEC sp_droprole N'reporting'", 112, 15144, {}},
        {"login mapped to another user", "", "CREATE USER other FOR LOGIN kind_login", 30, 15063, {}},
        {"missing trigger of a table",
         "",
         "ALTER TABLE dbo.Stock DISABLE TRIGGER dbo.trOrders",
         74,
         4920,
         {}},
        {"asymmetric key encrypting a key", "", "DROP ASYMMETRIC KEY ShopAsym", 161, 15580, {}},
        {"certificate encrypting a key", "", "DROP CERTIFICATE ShopCert", 163, 15352, {}},
        {"only data column", "", "ALTER TABLE dbo.Stock DROP COLUMN Qty", 183, 4923, {}},
        {"default on an identity column",
         "",
         "ALTER TABLE dbo.Orders ADD CONSTRAINT DF_Id DEFAULT 0 FOR OrderId",
         200,
         1754,
         {}},
        {"index on a view not schema-bound",
         "",
         "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.vPlain (a)",
         221,
         1939,
         {}},
        {"nonclustered index before the clustered one",
         "",
         "CREATE INDEX IX_V ON dbo.vBound (a)",
         222,
         1940,
         {}},
        {"filtered index on a view", "", "CREATE INDEX IX_V ON dbo.vBound (a) WHERE a > 0", 227, 10611, {}},
        {"the key of a view",
         "",
         "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.vBound (a)",
         0,
         0,
         {"differs view dbo.vBound: expected 'schemabound references (dbo.Orders)', found 'schemabound "
          "references "
          "(dbo.Orders) indexed'",
          "extra index dbo.vBound/IX_V"}},
        {"table on a partition scheme",
         "",
         "CREATE TABLE dbo.P (y int NOT NULL) ON psYear (y)",
         0,
         0,
         {"extra table dbo.P"}},
        {"altering an indexed view drops its indexes",
         "CREATE UNIQUE CLUSTERED INDEX IX_V ON dbo.vBound (a)",
         "ALTER VIEW dbo.vBound WITH SCHEMABINDING AS SELECT a FROM dbo.Orders",
         0,
         0,
         {}},
        {"a numbered procedure joins its group", "", "CREATE PROCEDURE dbo.pOrder ;2 AS SELECT 2", 0, 0, {}},
        {"a partition boundary merged",
         "",
         "ALTER PARTITION FUNCTION pfYear () MERGE RANGE (2025)\r\nCREATE TABLE dbo.M (a int)",
         0,
         0,
         {"extra table dbo.M"}},
        {"filegroup holding a table",
         "ALTER DATABASE Shop ADD FILEGROUP FG2\r\nCREATE TABLE dbo.F (a int) ON FG2",
         "ALTER DATABASE Shop REMOVE FILEGROUP FG2",
         331,
         5042,
         {"extra filegroup FG2", "extra table dbo.F"}},
        {"empty filegroup",
         "ALTER DATABASE Shop ADD FILEGROUP FG2",
         "ALTER DATABASE Shop REMOVE FILEGROUP FG2",
         0,
         0,
         {}},
        {"the rows move with the clustered index",
         "",
         "CREATE CLUSTERED INDEX CX_C ON dbo.Customers (Id) ON psYear (Id)",
         0,
         0,
         {"differs table dbo.Customers: expected 'rows 2', found 'rows 2 on psYear(Id)'",
          "extra index dbo.Customers/CX_C"}},
        {"a column permission",
         "",
         "GRANT UPDATE ON dbo.Customers (Name) TO kind_user",
         0,
         0,
         {"extra grant kind_user/dbo.Customers"}},
        {"a default calling a function",
         "",
         "ALTER TABLE dbo.Stock ADD CONSTRAINT DF_S DEFAULT getdate() FOR Qty",
         0,
         0,
         {"extra default dbo.Stock/DF_S"}},
        // What the fixture cannot evaluate.
        {"unevaluable", "", "WHILE 1 = 0 PRINT 'x'", -1, 50000, {}},
        {"a missing filegroup, which no documented refusal answers",
         "",
         "CREATE TABLE dbo.F (a int) ON fgNone",
         -1,
         50000,
         {}},
    };
    return cases;
}

// The state's differences from the file's, each cut to the length of the
// expected line when that ends in "expected".
QStringList strictChanges(const FixtureModel &model)
{
    const FixtureObjectState before =
        FixtureModel::FromFile(kStrictShop)->ObjectState(QStringLiteral("Shop"));
    return CompareFixtureStates(before, model.ObjectState(QStringLiteral("Shop")));
}

void expectChanges(const StrictCase &c, const QStringList &changes)
{
    ASSERT_EQ(changes.size(), qsizetype(c.changes.size()))
        << c.name << ": " << changes.join(QLatin1Char('\n')).toStdString();
    for (size_t i = 0; i < c.changes.size(); ++i) {
        const QString want = QString::fromLatin1(c.changes[i]);
        if (want.endsWith(QLatin1String("expected")))
            EXPECT_TRUE(changes.at(qsizetype(i)).startsWith(want))
                << c.name << ": " << changes.at(qsizetype(i)).toStdString();
        else
            EXPECT_EQ(changes.at(qsizetype(i)), want) << c.name;
    }
}

// The driver reports no severity: `severity` false leaves it unchecked.
void expectOutcome(const StrictCase &c, const std::optional<EDbError> &error, bool severity = true)
{
    if (c.row == 0) {
        EXPECT_FALSE(error) << c.name << ": " << (error ? error->Message().toStdString() : std::string());
        return;
    }
    ASSERT_TRUE(error) << c.name << " was accepted";
    EXPECT_EQ(error->NativeError(), c.error) << c.name << ": " << error->Message().toStdString();
    if (c.row > 0) {
        const StrictRefusal *cited = nullptr;
        for (const StrictRefusal &r : StrictRefusals())
            if (r.row == c.row && r.error == c.error)
                cited = &r;
        ASSERT_NE(cited, nullptr) << c.name << ": no rule cites row " << c.row;
        if (severity)
            EXPECT_EQ(error->Severity(), cited->severity) << c.name;
    } else {
        EXPECT_TRUE(error->First().text.startsWith(QStringLiteral("The strict fixture cannot evaluate: ")))
            << error->First().text.toStdString();
        EXPECT_TRUE(
            error->First().text.contains(QString::fromLatin1(c.batch).section(QLatin1Char(' '), 0, 3)))
            << c.name;
    }
}

} // namespace

TEST(StrictFixture, CasesThroughTheFixtureConnection)
{
    for (const StrictCase &c : strictCases()) {
        auto model = StrictFixtureFromFile(kStrictShop);
        FixtureConnection conn(model, strictShopSettings());
        conn.Open();
        if (*c.setup)
            conn.Execute(QString::fromLatin1(c.setup));
        std::optional<EDbError> error;
        try {
            conn.Execute(QString::fromLatin1(c.batch));
        } catch (const EDbError &e) {
            error = e;
        }
        expectOutcome(c, error);
        // A session's work in a transaction is its own: commit what the
        // case opened so that its state shows.
        try {
            conn.Execute(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT"));
        } catch (const EDbError &) {
        }
        expectChanges(c, strictChanges(*model));
    }
}

TEST(StrictFixture, CasesThroughTheServerAndTheDriver)
{
    for (const StrictCase &c : strictCases()) {
        FixtureServer server(FixtureModel::FromFile(kStrictShop));
        server.Start();
        OdbcConnection conn(
            server.Settings(QStringLiteral("sa"), QStringLiteral("Secret#1"), QStringLiteral("Shop")));
        conn.Open();
        if (*c.setup)
            conn.Execute(QString::fromLatin1(c.setup));
        std::optional<EDbError> error;
        try {
            conn.Execute(QString::fromLatin1(c.batch));
        } catch (const EDbError &e) {
            error = e;
        }
        expectOutcome(c, error, false);
        try {
            conn.Execute(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT"));
        } catch (const EDbError &) {
        }
        conn.Close();
        expectChanges(c, strictChanges(server.Model()));
    }
}

TEST(StrictFixture, TransactionsKeepTheirChangesUntilCommit)
{
    auto model = StrictFixtureFromFile(kStrictShop);
    FixtureConnection a(model, strictShopSettings());
    a.Open();
    auto tables = [&] {
        QStringList out;
        for (const FixtureStateObject &o : model->ObjectState(QStringLiteral("Shop")).objects)
            if (o.kind == QLatin1String("table") && o.name.startsWith(QLatin1String("dbo.T")))
                out << o.name;
        return out;
    };

    // Commit publishes; until then other sessions see nothing.
    a.BeginTransaction();
    a.Execute(QStringLiteral("CREATE TABLE dbo.T1 (a int)"));
    EXPECT_TRUE(tables().isEmpty());
    a.Commit();
    EXPECT_EQ(tables(), QStringList{QStringLiteral("dbo.T1")});

    // Rollback discards.
    a.BeginTransaction();
    a.Execute(QStringLiteral("CREATE TABLE dbo.T2 (a int)"));
    a.Rollback();
    EXPECT_EQ(tables(), QStringList{QStringLiteral("dbo.T1")});

    // An error leaves the transaction open; a savepoint rolls back part of it.
    a.Execute(QStringLiteral("BEGIN TRANSACTION"));
    a.Execute(QStringLiteral("CREATE TABLE dbo.T3 (a int)"));
    EXPECT_THROW(a.Execute(QStringLiteral("DROP TABLE dbo.Missing")), EDbError);
    a.Execute(QStringLiteral("SAVE TRANSACTION before_t4\r\nCREATE TABLE dbo.T4 (a int)\r\n"
                             "ROLLBACK TRANSACTION before_t4"));
    a.Execute(QStringLiteral("IF @@TRANCOUNT > 0 COMMIT"));
    EXPECT_EQ(tables(), (QStringList{QStringLiteral("dbo.T1"), QStringLiteral("dbo.T3")}));

    // A nested COMMIT publishes nothing; the outermost one does.
    a.Execute(QStringLiteral("BEGIN TRAN\r\nBEGIN TRAN\r\nCREATE TABLE dbo.T4b (a int)\r\nCOMMIT"));
    EXPECT_EQ(tables().size(), 2);
    a.Execute(QStringLiteral("COMMIT"));
    EXPECT_EQ(tables().size(), 3);
    a.Execute(QStringLiteral("DROP TABLE dbo.T4b"));

    // Close discards an open transaction.
    a.Execute(QStringLiteral("BEGIN TRAN\r\nCREATE TABLE dbo.T5 (a int)"));
    a.Close();
    EXPECT_EQ(tables().size(), 2);

    // So does a dropped connection.
    a.Open();
    a.Execute(QStringLiteral("BEGIN TRAN"));
    a.Execute(QStringLiteral("CREATE TABLE dbo.T6 (a int)"));
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    drop.match = QRegularExpression(QStringLiteral("^COMMIT"));
    model->InjectFault(drop);
    EXPECT_THROW(a.Execute(QStringLiteral("COMMIT")), EDbError);
    EXPECT_EQ(tables().size(), 2);

    // An injected fault comes first and changes nothing.
    a.Open();
    FixtureFault fail;
    fail.match = QRegularExpression(QStringLiteral("^CREATE TABLE dbo\\.T7"));
    model->InjectFault(fail);
    EXPECT_THROW(a.Execute(QStringLiteral("CREATE TABLE dbo.T7 (a int)")), EDbError);
    EXPECT_EQ(tables().size(), 2);

    // Outside a transaction each statement commits, up to a refusal.
    EXPECT_THROW(a.Execute(QStringLiteral("CREATE TABLE dbo.T8 (a int)\r\nDROP TABLE dbo.Missing\r\n"
                                          "CREATE TABLE dbo.T9 (a int)")),
                 EDbError);
    EXPECT_EQ(tables(),
              (QStringList{QStringLiteral("dbo.T1"), QStringLiteral("dbo.T3"), QStringLiteral("dbo.T8")}));

    // The state back as the file declares it.
    model->ResetObjectStates();
    EXPECT_TRUE(tables().isEmpty());
}

TEST(StrictFixture, CatalogQueriesAreAnsweredByRulesAndKeepTheSessionOptions)
{
    auto model = StrictFixtureFromFile(kStrictShop);
    FixtureConnection c(model, strictShopSettings());
    c.Open();
    EXPECT_EQ(c.Execute(QStringLiteral("SELECT name FROM sys.tables")).resultSets.front().RowCount(), 3);
    // Several queries in one batch are answered one by one.
    const DbBatchResult two = c.Execute(QStringLiteral("SELECT @@SPID\r\nSELECT name FROM sys.tables"));
    ASSERT_EQ(two.resultSets.size(), 2u);
    EXPECT_EQ(two.resultSets.back().RowCount(), 3);
    EXPECT_THROW(c.Execute(QStringLiteral("SELECT @@SPID; SELECT name FROM sys.views")), EDbError);
    // A CASE expression's ELSE and END are the query's own.
    const QString cased =
        QStringLiteral("SELECT CASE WHEN s.object_id IS NULL THEN s2.a ELSE s.a END AS a FROM sys.stats s");
    EXPECT_EQ(MakeStrictEvaluator()->CatalogQueries(cased), QStringList{cased});
    // A SELECT ... INTO is a script statement, never a rule's.
    EXPECT_NO_THROW(c.Execute(QStringLiteral("SELECT * INTO dbo.Copy FROM dbo.Customers")));
    EXPECT_NE(
        model->ObjectState(QStringLiteral("Shop")).Find(QStringLiteral("table"), QStringLiteral("dbo.Copy")),
        nullptr);
    // Options set in one batch hold in the next.
    c.Execute(QStringLiteral("SET QUOTED_IDENTIFIER OFF"));
    EXPECT_THROW(c.Execute(QStringLiteral("DELETE FROM dbo.Orders")), EDbError);
    c.Execute(QStringLiteral("SET QUOTED_IDENTIFIER ON"));
    EXPECT_NO_THROW(c.Execute(QStringLiteral("DELETE FROM dbo.Orders")));
    // Deep nesting fails as a statement it cannot evaluate.
    try {
        c.Execute(QStringLiteral("IF 1 = 1 ").repeated(5000) + QStringLiteral("PRINT 'x'"));
        FAIL() << "deep nesting was accepted";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.NativeError(), 50000);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("nested too deep"))) << e.Message().toStdString();
    }
}

TEST(StrictFixture, EveryRuleCitesItsRowOfTheRefusals)
{
    QFile f(QStringLiteral(KV_CATALOG_DIR "/refusals.tsv"));
    if (!f.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "no refusals.tsv beside the checkout";
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    auto field = [&](int row, int column) {
        return row >= 1 && row <= lines.size()
                   ? lines.at(row - 1).split(QLatin1Char('\t')).value(column).trimmed()
                   : QString();
    };
    std::set<int> implemented;
    for (const StrictRefusal &r : StrictRefusals()) {
        implemented.insert(r.row);
        EXPECT_EQ(field(r.row, 0), QString::fromUtf8(r.statement)) << "row " << r.row;
        EXPECT_EQ(field(r.row, 2), QString::number(r.error)) << "row " << r.row;
        EXPECT_EQ(field(r.row, 4), QString::fromUtf8(r.message)) << "row " << r.row;
        if (!r.severityNote)
            EXPECT_EQ(field(r.row, 3), QString::number(r.severity)) << "row " << r.row;
    }
    std::set<int> leftOut;
    for (const StrictLeftOut &l : StrictLeftOutRows()) {
        EXPECT_FALSE(field(l.row, 0).isEmpty()) << "left-out row " << l.row << " is not in the file";
        EXPECT_EQ(implemented.count(l.row), 0u) << "row " << l.row << " is both implemented and left out";
        leftOut.insert(l.row);
    }
    // For each statement evaluated, the rows neither implemented nor left out.
    QStringList open;
    for (int row = 2; row <= lines.size(); ++row) {
        const QString statement = field(row, 0);
        if (statement.isEmpty() || field(row, 2).isEmpty() || field(row, 2) == QLatin1String("0"))
            continue;
        if (implemented.count(row) || leftOut.count(row))
            continue;
        for (const QString &s : StrictEvaluatedStatements())
            if (statement.contains(s, Qt::CaseInsensitive)) {
                open << QStringLiteral("%1 (%2): %3").arg(row).arg(s, field(row, 1));
                break;
            }
    }
    if (!open.isEmpty())
        std::printf("Rows of evaluated statements neither implemented nor left out:\n  %s\n",
                    qPrintable(open.join(QStringLiteral("\n  "))));
}
