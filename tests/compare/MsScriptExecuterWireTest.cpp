// The SQL Server script executer through the ODBC driver and the fixture
// server: the server's journal shows every batch and every transaction
// request (begin, commit, rollback) in the order they arrived.

#include "CompareTestSupport.h"
#include "mssql/MSDatabaseFixture.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/GoSplitter.h"
#include "metadata/uTokenizer.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "platform/Clock.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

QString ReadFixture(const char *name)
{
    QFile file(QStringLiteral(KV_FIXTURES_DIR "/") + QLatin1String(name));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// What the database object sends while it connects: its queries, session
// settings and the driver's own transaction checks.
const QRegularExpression &ConnectSequence()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The names of the Orders table and of the parts of it that tests rename:
// as the table fixtures have them, or names that break out of brackets,
// literals and comments if they are not quoted.
struct TOrdersNames {
    QString Table = QStringLiteral("Orders");
    QString Column = QStringLiteral("Body");
    QString Trigger = QStringLiteral("trOrdersOff");
};

// The names as a failing test shows them, line breaks escaped.
void PrintTo(const TOrdersNames &names, std::ostream *os)
{
    for (const QString &name : {names.Table, names.Column, names.Trigger}) {
        QString shown = name;
        shown.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
            .replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        *os << '[' << shown.toStdString() << ']';
    }
}

const QString kHostileColumn = QStringLiteral("Bo]dy'; DROP TABLE dbo.Orders; --");
const QString kHostileTrigger = QStringLiteral("tr]Off'\nGO\n/*");

TOrdersNames HostilePartsOfOrders()
{
    TOrdersNames names;
    names.Column = kHostileColumn;
    names.Trigger = kHostileTrigger;
    return names;
}

TOrdersNames HostileOrdersTable(const QString &table)
{
    TOrdersNames names;
    names.Table = table;
    return names;
}

// A name as the fixture's state lines write it.
QString WireStateName(const QString &name)
{
    return kv::FixtureStateName({name});
}

// A text as a fixture rule's pattern matches it: regex-escaped, with line
// breaks written as \r and \n so that the pattern stays on its line.
QString RulePattern(const QString &text)
{
    QString pattern = QRegularExpression::escape(text);
    pattern.replace(QStringLiteral("\\\r"), QStringLiteral("\\r"));
    pattern.replace(QStringLiteral("\\\n"), QStringLiteral("\\n"));
    return pattern;
}

// The server of the database model tests, which answers the connect
// sequence, with Kelvane a strict database: every statement of a script is
// evaluated against its objects, as SQL Server would, and refused where
// SQL Server refuses it. It holds the BigLog table of the rebuild with its
// rows, under a foreign key of Orders, granted to reporter, and the Orders
// table of the table fixtures with what its rebuild re-creates: a computed
// column, a bound default and rule, checks, triggers and its indexes, one of
// them on a partition scheme, and the foreign key of Lines on its key.
// Lines holds no rows: the state keeps no key values, so a key created
// WITH CHECK over rows without their order would pass here and fail on the
// server.
std::shared_ptr<kv::FixtureModel> ScriptServer(const TOrdersNames &names = TOrdersNames())
{
    const QString orders = QStringLiteral("dbo.") + WireStateName(names.Table);
    const QString state =
        QStringLiteral("\ndatabase Kelvane\n"
                       "  state\n"
                       "    schema dbo\n"
                       "    user reporter\n"
                       "      grant dbo.BigLog (SELECT)\n"
                       "    type dbo.StatusCode int\n"
                       "    table dbo.BigLog rows 3 on PRIMARY\n"
                       "      column Id bigint not null\n"
                       "      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n"
                       "    default dbo.DefStatus\n"
                       "    rule dbo.RuleStatus\n"
                       "    partition-function pfOrders datetime2(3)\n"
                       "    partition-scheme psOrders function pfOrders\n"
                       "    table ") +
        orders +
        QStringLiteral(" rows 2 on PRIMARY\n"
                       "      column OrderId int not null identity\n"
                       "      column Total decimal(18, 4) not null\n"
                       "      column Note nvarchar(50)\n"
                       "      column ") +
        WireStateName(names.Column) +
        QStringLiteral(" nvarchar(max)\n"
                       "      column Created datetime2(3) not null\n"
                       "      column TotalTax computed\n"
                       "      column Status dbo.StatusCode default dbo.DefStatus rule dbo.RuleStatus\n"
                       "      key PK_Orders primary (OrderId) clustered on PRIMARY\n"
                       "      key FK__Orders__Status__0F0F0F0F foreign (Status) "
                       "references dbo.BigLog (Id)\n"
                       "      check CK__Orders__Total__1A2B3C4D\n"
                       "      check CK_Orders_Status\n"
                       "      default DF_Orders_Total (Total)\n"
                       "      default DF__Orders__Created__0F975522 (Created)\n"
                       "      index IX_Orders_Created (Created) include (Note, Total) where on PRIMARY\n"
                       "      index IX_Orders_Disabled (Status) unique on PRIMARY\n"
                       "      index IX_Orders_Part (Created, Status) on psOrders(Created)\n"
                       "    trigger dbo.trOrdersAudit on ") +
        orders + QStringLiteral("\n    trigger dbo.") + WireStateName(names.Trigger) +
        QStringLiteral(" on ") + orders +
        QStringLiteral("\n    table dbo.Lines rows 0 on PRIMARY\n"
                       "      column LineId int not null\n"
                       "      column OrderId int not null\n"
                       "      key PK_Lines primary (LineId) clustered on PRIMARY\n"
                       "      key FK_Lines_Orders foreign (OrderId) references ") +
        orders + QStringLiteral(" (OrderId)\n  end\n");
    return kv::FixtureModel::FromText(ReadFixture("mssql2008.fixture") + state);
}

// The identity rebuild of the BigLog table of the table fixtures, written
// at a fixed time so that the names of its temporary tables are known.
QString BigLogRebuildScript()
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
    TFixtureDatabase fixture(kv::FixtureModel::FromText(ReadFixture("tables2008.fixture") +
                                                        ReadFixture("table-rebuild-2008.fixture")),
                             QStringLiteral("Shop"));
    fixture.OpenConnection(10);
    fixture.Database->Tables->Refresh();
    TMSTable *table = fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.BigLog"));
    TMSTableIdentityChanger changer(table);
    changer.FieldName = QStringLiteral("Id");
    changer.IsIdentity = true;
    changer.IdentitySeed = 10;
    changer.IdentityInc = 1;
    return changer.GetRecreateScript(false);
}

// The column reorder of the Orders table of the table fixtures, at the same
// fixed time, without its two triggers whose text cannot be read (a rebuild
// refuses to lose them), under the given names. Renamed, the table is
// referenced under its name by the foreign key of Lines, and the catalog
// lists it under its name and Lines as its referencing table.
QString OrdersRebuildScript(const TOrdersNames &names = TOrdersNames())
{
    const TOrdersNames plain;
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
    QString rebuildRules = ReadFixture("table-rebuild-2008.fixture");
    if (names.Table != plain.Table) {
        const QString listed = QStringLiteral("row 645577338 | Orders | dbo |");
        rebuildRules.replace(listed, QStringLiteral("row 645577338 | ") + WireStateName(names.Table) +
                                         QStringLiteral(" | dbo |"));
        const QString referencing = QStringLiteral("rule ^SELECT DISTINCT tbl\\.name");
        const qsizetype at = rebuildRules.indexOf(referencing);
        rebuildRules.insert(
            at, QStringLiteral("rule ^SELECT DISTINCT tbl\\.name, sch\\.name AS sch FROM sys\\.foreign_keys "
                               ".*WHERE \\(reftbl\\.name = ") +
                    RulePattern(QuoteStringLiteralW(names.Table)) +
                    QStringLiteral("\\) AND \\(refsch\\.name = N'dbo'\\)$\n"
                                   "  result\n"
                                   "    source sys.foreign_keys, sys.objects, sys.schemas\n"
                                   "    column name sysname\n"
                                   "    column sch sysname expr\n"
                                   "    row Lines | dbo\n"
                                   "end\n"));
    }
    TFixtureDatabase fixture(kv::FixtureModel::FromText(ReadFixture("tables2008.fixture") + rebuildRules),
                             QStringLiteral("Shop"));
    fixture.OpenConnection(10);
    fixture.Database->Tables->Refresh();
    TMSTable *orders = fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.Orders"));
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
            orders->GetTriggers()->Delete(i);
    if (names.Column != plain.Column)
        orders->FindField(plain.Column)->SetName(names.Column);
    // The triggers' CREATE statements are written from the names of the
    // model; their bodies name neither.
    if (names.Trigger != plain.Trigger)
        orders->GetTriggers()->FindByName(plain.Trigger)->SetName(names.Trigger);
    if (names.Table != plain.Table) {
        orders->SetName(names.Table);
        TMSTable *lines = fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.Lines"));
        for (int i = 0; i < lines->GetForeignKeys()->Count(); ++i)
            lines->GetForeignKeys()->GetItem(i)->SetForeignTable(names.Table);
        lines->ResetModifications(false);
    }
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    return reorderer.GetRecreateScript(false);
}

// The live tokens of a batch as the server reads it, outside comments,
// bracketed names and literals, with those of every statement it runs
// through EXEC (N'...'), read the same way.
QStringList LiveTokens(const QString &batch)
{
    QStringList live;
    for (const QString &statement : TGoSplitter::SplitTexts(batch)) {
        TMSSQLTokenizer tokenizer;
        tokenizer.SkipComments = false;
        tokenizer.DetectKeywords = false;
        QStringList words;
        for (const TToken *token = &tokenizer.FirstToken(statement); !token->Has(tknEnd);
             token = &tokenizer.NextToken()) {
            if (token->Has(tknComment) || token->Has(tknBlank))
                continue;
            const QString &text = token->Text;
            if (token->Has(tknQuoted) && token->Complete) {
                const bool executed =
                    text.startsWith(QLatin1String("N'")) && words.size() >= 2 &&
                    words.last() == QLatin1String("(") &&
                    words.at(words.size() - 2).compare(QLatin1String("EXEC"), Qt::CaseInsensitive) == 0;
                if (executed)
                    live += LiveTokens(
                        text.mid(2, text.size() - 3).replace(QStringLiteral("''"), QStringLiteral("'")));
                words << QStringLiteral("<quoted>");
                continue;
            }
            words << text;
            live << text;
        }
    }
    return live;
}

// The differences of two states but those of constraints whose name the
// server made: a rebuild creates them unnamed, and the server names them
// again.
QStringList WithoutServerNamedConstraints(const QStringList &changes)
{
    static const QRegularExpression generated(QStringLiteral("/(PK|UQ|DF|CK|FK)__"));
    QStringList rest;
    for (const QString &c : changes)
        if (!c.contains(generated))
            rest << c;
    return rest;
}

// One step of a rebuild made to fail, and where the rows are at the end of
// a run that ignores the failure.
struct TFailingRebuildStep {
    const char *name;
    // The batch that fails, as a regular expression over its whole text.
    QString pattern;
    // The table that holds the rows under Ignore: the source or the parking
    // table.
    bool parkingKeeps;
    // Whether the rebuild goes through under Ignore all the same.
    bool rebuilt;
    // Whether the step comes after the DROP of the source.
    bool afterDrop;
};

// A statement as the guarded batches send it inside EXEC (N'...'), as a
// regular expression.
QString InExecPattern(const QString &statement)
{
    return QStringLiteral("EXEC \\(N'") + QRegularExpression::escape(EscapeStringLiteralW(statement));
}

// The parking table of a rebuild of dbo.`table` written at the tests' time.
QString ParkingName(const QString &table)
{
    return table + QStringLiteral("0907");
}

// The steps of a rebuild of dbo.`table` made to fail, each in turn; the
// patterns name the table and its parking table as the script writes them.
QList<TFailingRebuildStep> RebuildFailingSteps(const QString &table)
{
    const QString tableRef = QuoteSchemaAndName(table, QStringLiteral("dbo"));
    const QString parkingRef = QuoteSchemaAndName(ParkingName(table), QStringLiteral("dbo"));
    return {
        {"copy out",
         QStringLiteral("^IF .*") +
             InExecPattern(QStringLiteral("INSERT INTO ") + parkingRef + QStringLiteral(" (")),
         false, false, false},
        {"drop", InExecPattern(QStringLiteral("DROP TABLE ") + tableRef) + QStringLiteral("'\\)"), false,
         false, false},
        {"create", InExecPattern(QStringLiteral("CREATE TABLE ") + tableRef + QStringLiteral(" (")), true,
         false, true},
        {"copy back", InExecPattern(QStringLiteral("INSERT INTO ") + tableRef + QStringLiteral(" (")), true,
         false, true},
        // The identity value and the trigger order, read before the drop and
        // set after the copy back.
        {"identity read",
         QRegularExpression::escape(
             QStringLiteral("CREATE TABLE ") +
             BracketQuoteName(QLatin1Char('#') + ParkingName(table) + QStringLiteral("_keep"))),
         false, true, false},
        {"identity set", QStringLiteral("DECLARE @last decimal"), false, true, true},
        {"rescue", QStringLiteral("DECLARE @kept bigint"), false, true, true},
    };
}

class MsExecuterWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<kv::FixtureServer>(ScriptServer(m_names));
        m_server->Start();
        m_before = m_server->Model().ObjectState(QStringLiteral("Kelvane"));
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        for (auto &database : m_db) {
            database = NewMetaObject<TMSDatabase>();
            database->SetHost(QStringLiteral("127.0.0.1,%1").arg(m_server->Port()));
            database->SetName(QStringLiteral("Kelvane"));
            database->SetWinAuth(false);
            database->SetLogin(QStringLiteral("sa"));
            database->SetPassword(QStringLiteral("Secret#1"));
            database->ResetModifications(false);
        }
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
        Executer = RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    }
    void TearDown() override
    {
        Executer.reset();
        m_root.reset();
        for (auto &database : m_db)
            database.reset();
        ResetInstalledProviders();
        m_server.reset();
    }

    // Runs the script, answering every error with `action`; the steps of
    // the run as the server saw them.
    QStringList Run(const QString &script, int action = eaAbort)
    {
        Errors.clear();
        Executer->OnError = [this, action](TScriptExecuter *, const QString &error, int &answer,
                                           TBaseStatement *) {
            Errors << error;
            answer = action;
        };
        m_server->Model().ClearJournal();
        m_server->Model().ResetObjectStates();
        Executer->ExecuteText(script);
        return Steps();
    }

    // The batches of the script (their first line, or `whole`) and the
    // transaction requests, in order; the connect sequence left out.
    // Transactions that hold no batch are left out too: the driver's commit
    // asks the server to begin the next transaction at once, and its return
    // to autocommit rolls that empty one back.
    QStringList Steps(bool whole = false) const
    {
        QStringList steps;
        for (const kv::FixtureJournalEntry &entry : m_server->Model().Journal()) {
            if (entry.kind == QLatin1String("batch")) {
                if (!ConnectSequence().match(entry.text).hasMatch())
                    steps << (whole ? entry.text : entry.text.section(QStringLiteral("\r\n"), 0, 0));
            } else if (entry.kind == QLatin1String("begin")) {
                steps << entry.kind;
            } else if (entry.kind == QLatin1String("commit") || entry.kind == QLatin1String("rollback")) {
                if (!steps.isEmpty() && steps.last() == QLatin1String("begin"))
                    steps.removeLast();
                else
                    steps << entry.kind;
            }
        }
        return steps;
    }

    // The whole text of every batch of the script, in order.
    QStringList ScriptBatches() const
    {
        QStringList batches;
        for (const QString &batch : m_server->Model().Batches(QStringLiteral("Kelvane"))) {
            if (!ConnectSequence().match(batch).hasMatch())
                batches << batch;
        }
        return batches;
    }

    void FailOnce(const QString &pattern)
    {
        kv::FixtureFault fault;
        fault.match = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
        fault.text = QStringLiteral("Injected failure.");
        m_server->Model().InjectFault(fault);
    }

    void RunUnderEachErrorAction(const QString &script, const QString &table, const char *rows,
                                 const QStringList &rebuiltChanges, const QList<TFailingRebuildStep> &steps);

    TOrdersNames m_names;
    TMsClassesScope m_classes;
    TnewMsCompareOptions m_options;
    std::unique_ptr<kv::FixtureServer> m_server;
    TMetaObjectPtr<TMSDatabase> m_db[2];
    std::unique_ptr<TMsDatabaseItem> m_root;
    std::unique_ptr<TScriptExecuter> Executer;
    QStringList Errors;
    kv::FixtureObjectState m_before;
};

const QString kThreeTables = QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                            "CREATE TABLE dbo.b (id int)\r\nGO\r\n"
                                            "CREATE TABLE dbo.c (id int)\r\nGO\r\n");

} // namespace

TEST_F(MsExecuterWire, EveryStatementInScriptOrderAndOneCommit)
{
    const QStringList steps =
        Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                           "-- the view over it\r\n"
                           "CREATE VIEW dbo.v WITH SCHEMABINDING AS SELECT id FROM dbo.a\r\nGO\r\n"
                           "CREATE UNIQUE CLUSTERED INDEX ix ON dbo.v (id)\r\nGO\r\n"));
    EXPECT_EQ(steps, (QStringList{"begin", "CREATE TABLE dbo.a (id int)",
                                  "CREATE VIEW dbo.v WITH SCHEMABINDING AS SELECT id FROM dbo.a",
                                  "CREATE UNIQUE CLUSTERED INDEX ix ON dbo.v (id)", "commit"}));
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Executer->ErrorCount, 0);
    EXPECT_EQ(Executer->SuccessCount, 3);
    EXPECT_EQ(Executer->TouchedTypes, (TkvlObjectTypeSet{otTableList, otViewList}));
}

// A failure injected into the second of three statements under each error
// action: abort rolls back and stops, abort and commit commits and stops,
// ignore and ignore all go on in the same transaction and commit at the end.
TEST_F(MsExecuterWire, ErrorActions)
{
    struct TCase {
        int action;
        QStringList steps;
        int successes;
    } cases[] = {
        {eaAbort, {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)", "rollback"}, 1},
        {eaAbortAndCommit,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)", "commit"},
         1},
        {eaIgnore,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)",
          "CREATE TABLE dbo.c (id int)", "commit"},
         2},
        {eaIgnoreAll,
         {"begin", "CREATE TABLE dbo.a (id int)", "CREATE TABLE dbo.b (id int)",
          "CREATE TABLE dbo.c (id int)", "commit"},
         2},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.action);
        FailOnce(QStringLiteral("^CREATE TABLE dbo\\.b "));
        EXPECT_EQ(Run(kThreeTables, c.action), c.steps);
        EXPECT_EQ(Errors, QStringList{"Injected failure."});
        EXPECT_EQ(Executer->ErrorCount, 1);
        EXPECT_EQ(Executer->SuccessCount, c.successes);
    }
}

// The table is committed before the catalog statement, which runs with no
// transaction open; the view runs in a new one that the end commits.
TEST_F(MsExecuterWire, FullTextCatalogRunsOutsideTheTransaction)
{
    const QStringList steps = Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                                 "CREATE FULLTEXT CATALOG ftc\r\nGO\r\n"
                                                 "CREATE VIEW dbo.v AS SELECT id FROM dbo.a\r\nGO\r\n"));
    EXPECT_EQ(steps,
              (QStringList{"begin", "CREATE TABLE dbo.a (id int)", "commit", "CREATE FULLTEXT CATALOG ftc",
                           "begin", "CREATE VIEW dbo.v AS SELECT id FROM dbo.a", "commit"}));
    EXPECT_EQ(Executer->SuccessCount, 3);
}

// A script of ALTER DATABASE statements opens no transaction, and the final
// commit has nothing to do.
TEST_F(MsExecuterWire, AlterDatabaseLeavesNoTransactionOpen)
{
    const QStringList steps = Run(QStringLiteral("ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE\r\nGO\r\n"
                                                 "ALTER DATABASE [Kelvane] SET AUTO_CLOSE OFF\r\nGO\r\n"));
    EXPECT_EQ(steps, (QStringList{"ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE",
                                  "ALTER DATABASE [Kelvane] SET AUTO_CLOSE OFF"}));
    EXPECT_EQ(Executer->SuccessCount, 2);
    EXPECT_TRUE(Errors.isEmpty());
}

// An ALTER DATABASE that fails under Ignore: what ran before it stays
// committed, and the statements after it form a new transaction.
TEST_F(MsExecuterWire, FailedAlterDatabaseUnderIgnore)
{
    FailOnce(QStringLiteral("^ALTER DATABASE"));
    const QStringList steps = Run(QStringLiteral("CREATE TABLE dbo.a (id int)\r\nGO\r\n"
                                                 "ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE\r\nGO\r\n"
                                                 "CREATE TABLE dbo.b (id int)\r\nGO\r\n"),
                                  eaIgnore);
    EXPECT_EQ(steps, (QStringList{"begin", "CREATE TABLE dbo.a (id int)", "commit",
                                  "ALTER DATABASE [Kelvane] SET RECOVERY SIMPLE", "begin",
                                  "CREATE TABLE dbo.b (id int)", "commit"}));
    EXPECT_EQ(Executer->ErrorCount, 1);
}

// A rebuild whose copy into the temporary table fails, run with Ignore:
// the statements before it stay in the one transaction, which commits, and
// every later batch reaches the server behind the guard that keeps the
// source table and its rows.
TEST_F(MsExecuterWire, RebuildWithAFailedCopyKeepsTheSourceUnderIgnore)
{
    const QString script = BigLogRebuildScript();
    ASSERT_FALSE(script.isEmpty());
    // The script was made over an in-memory database; this run goes to the wire.
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    FailOnce(QStringLiteral("EXEC \\(N'INSERT INTO dbo\\.BigLog0907"));
    const QStringList steps = Run(script, eaIgnore);
    ASSERT_EQ(Errors, QStringList{"Injected failure."});
    EXPECT_EQ(steps.count(QStringLiteral("begin")), 1) << steps.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(steps.first(), "begin");
    EXPECT_EQ(steps.last(), "commit");
    EXPECT_FALSE(steps.contains(QStringLiteral("rollback")));

    const QStringList batches = ScriptBatches();
    int failed = -1;
    for (int i = 0; i < batches.size() && failed < 0; ++i) {
        if (batches[i].contains(QLatin1String("INSERT INTO dbo.BigLog0907")))
            failed = i;
    }
    ASSERT_GT(failed, 0) << "the statements before the copy ran first";
    // Every batch but the failed copy ran, those of the connect sequence's
    // form (the savepoint, the session options) among them.
    EXPECT_EQ(Executer->SuccessCount, qsizetype(TGoSplitter::SplitTexts(script).size()) - 1);
    bool droppedBehindTheCount = false;
    for (int i = failed + 1; i < batches.size(); ++i) {
        const QString &batch = batches[i];
        // Only the session options before the copy back go unguarded.
        EXPECT_TRUE(batch.contains(QLatin1String("IF OBJECT_ID(N'tempdb..[#BigLog0907")) ||
                    batch.startsWith(QLatin1String("SET ARITHABORT ON")))
            << batch.toStdString();
        droppedBehindTheCount |=
            batch.contains(
                QLatin1String("IF (SELECT COUNT_BIG(*) FROM dbo.BigLog0907) = (SELECT COUNT_BIG(*) FROM "
                              "dbo.BigLog)")) &&
            batch.contains(QLatin1String("DROP TABLE dbo.BigLog"));
    }
    EXPECT_TRUE(droppedBehindTheCount);
    // The strict target ends as it began: the empty parking table went.
    EXPECT_EQ(kv::CompareFixtureStates(m_before, m_server->Model().ObjectState(QStringLiteral("Kelvane"))),
              QStringList());
}

// The rebuild of dbo.`table` with one step failing under each error action,
// on the strict target. Before the drop the source is untouched; after it
// no commit comes before the batch that found every row in the rebuilt
// table (a stop that commits first rolls the rebuild back to its savepoint),
// and until then the rows are kept in the permanent parking table, which
// only that batch drops. The batches are found by the names as the script
// writes them.
void MsExecuterWire::RunUnderEachErrorAction(const QString &script, const QString &table, const char *rows,
                                             const QStringList &rebuiltChanges,
                                             const QList<TFailingRebuildStep> &steps)
{
    ASSERT_FALSE(script.isEmpty());
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    const QString parking = ParkingName(table);
    const QString dropStatement = QStringLiteral("EXEC (N'DROP TABLE ") +
                                  EscapeStringLiteralW(QuoteSchemaAndName(table, QStringLiteral("dbo"))) +
                                  QStringLiteral("')");
    const QString verifyStart =
        QStringLiteral("IF OBJECT_ID(") +
        QuoteStringLiteralW(QStringLiteral("tempdb..") +
                            BracketQuoteName(QLatin1Char('#') + parking + QStringLiteral("_own"))) +
        QStringLiteral(") IS NOT NULL\r\nBEGIN\r\n  DECLARE @kept bigint");
    ASSERT_TRUE(script.contains(dropStatement));
    ASSERT_TRUE(script.contains(verifyStart));
    for (const TFailingRebuildStep &step : steps) {
        for (const int action : {eaAbort, eaAbortAndCommit, eaIgnore, eaIgnoreAll}) {
            SCOPED_TRACE(table.toStdString() + " / " + step.name + " / action " + std::to_string(action) +
                         (step.afterDrop ? " / after the DROP: no commit before the batch that verified the "
                                           "copy back, the rows parked until that batch drops them"
                                         : " / before the DROP: the source untouched"));
            FailOnce(step.pattern);
            Run(script, action);
            const QStringList run = Steps(true);
            ASSERT_FALSE(Errors.isEmpty());
            EXPECT_EQ(Errors.first(), "Injected failure.");
            const kv::FixtureObjectState after = m_server->Model().ObjectState(QStringLiteral("Kelvane"));
            // No commit while the source is gone and its rows are not
            // verified in the rebuilt table.
            qsizetype drop = -1;
            for (qsizetype i = 0; i < run.size() && drop < 0; ++i)
                if (run[i].contains(dropStatement))
                    drop = i;
            bool safe = true;
            for (qsizetype i = drop + 1; drop >= 0 && i < run.size(); ++i) {
                if (run[i].startsWith(verifyStart) || run[i] == QLatin1String("rollback"))
                    break;
                safe = safe && run[i] != QLatin1String("commit");
            }
            if (step.afterDrop)
                EXPECT_GE(drop, 0);
            EXPECT_TRUE(safe) << Steps().join(QLatin1Char('\n')).toStdString();
            const QStringList changes = kv::CompareFixtureStates(m_before, after);
            if (action == eaAbort || action == eaAbortAndCommit) {
                // Rolled back whole, or to the rebuild's savepoint.
                EXPECT_EQ(changes, QStringList()) << changes.join(QLatin1Char('\n')).toStdString();
                EXPECT_EQ(Executer->Committed, action == eaAbortAndCommit);
                EXPECT_EQ(Executer->Notices.contains(TableRebuildRolledBackMessage()),
                          action == eaAbortAndCommit);
                continue;
            }
            const kv::FixtureStateObject *keeper = after.Find(
                QStringLiteral("table"),
                kv::FixtureStateName({QStringLiteral("dbo"), step.parkingKeeps ? parking : table}));
            ASSERT_NE(keeper, nullptr) << changes.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(keeper->Word(QStringLiteral("rows")), QLatin1String(rows));
            // The parking table stays exactly when it is the keeper, or when
            // the batch that would drop it failed.
            const bool parked =
                after.Find(QStringLiteral("table"), kv::FixtureStateName({QStringLiteral("dbo"), parking}));
            EXPECT_EQ(parked, step.parkingKeeps || QLatin1String(step.name) == QLatin1String("rescue"));
            if (!step.parkingKeeps && !parked) {
                // The rest as it was, or as the rebuild makes it.
                const QStringList rest = WithoutServerNamedConstraints(changes);
                EXPECT_EQ(rest, step.rebuilt ? rebuiltChanges : QStringList())
                    << changes.join(QLatin1Char('\n')).toStdString();
            }
            EXPECT_TRUE(Executer->Committed);
        }
    }
}

TEST_F(MsExecuterWire, RebuildUnderEachErrorAction)
{
    // The foreign key of Orders goes before the drop and comes back, also
    // when the drop fails.
    RunUnderEachErrorAction(
        BigLogRebuildScript(), QStringLiteral("BigLog"), "3",
        {QStringLiteral(
            "differs column dbo.BigLog/Id: expected 'bigint not null', found 'bigint not null identity'")},
        RebuildFailingSteps(QStringLiteral("BigLog")));
}

// Orders: an identity key, a computed column, a bound default and rule,
// checks, a foreign key, triggers (one disabled), a filtered, a disabled and
// a partitioned index, all re-created after the drop, and the foreign key of
// Lines on it, dropped before and re-created after.
TEST_F(MsExecuterWire, OrdersRebuildUnderEachErrorAction)
{
    const QString script = OrdersRebuildScript();
    EXPECT_TRUE(script.contains(QLatin1String("ALTER TABLE dbo.Lines\r\nDROP CONSTRAINT FK_Lines_Orders")));
    // The state keeps no column order: a reorder that went through shows no
    // difference.
    RunUnderEachErrorAction(script, QStringLiteral("Orders"), "2", {},
                            RebuildFailingSteps(QStringLiteral("Orders")));
}

// The Kelvane target with Orders or its parts under hostile names.
class MsExecuterWireHostileOrders : public MsExecuterWire, public ::testing::WithParamInterface<TOrdersNames>
{
protected:
    MsExecuterWireHostileOrders() { m_names = GetParam(); }
};

// The same guarantees with the hostile names: every statement they appear
// in runs on the strict target, which keeps them byte for byte, and no
// statement the server received holds a name outside its brackets or its
// literal.
TEST_P(MsExecuterWireHostileOrders, RebuildUnderEachErrorAction)
{
    const QString script = OrdersRebuildScript(m_names);
    ASSERT_FALSE(script.isEmpty());
    Run(script, eaAbort);
    EXPECT_EQ(Errors, QStringList());
    EXPECT_EQ(WithoutServerNamedConstraints(kv::CompareFixtureStates(
                  m_before, m_server->Model().ObjectState(QStringLiteral("Kelvane")))),
              QStringList());
    // A name that breaks out of its quotes shows up as a live token of its
    // own: the marker, or the table the first one would drop. A GO line
    // that cut a batch would add one.
    for (const QString &batch : ScriptBatches()) {
        for (const QString &token : LiveTokens(batch))
            EXPECT_TRUE(!token.contains(QLatin1String("kvx")) &&
                        (m_names.Table == QLatin1String("Orders") || token != QLatin1String("Orders")))
                << token.toStdString() << " in: " << batch.toStdString();
    }
    EXPECT_EQ(TGoSplitter::SplitTexts(script).size(), TGoSplitter::SplitTexts(OrdersRebuildScript()).size());
    RunUnderEachErrorAction(script, m_names.Table, "2", {}, RebuildFailingSteps(m_names.Table));
}

std::string HostileOrdersCaseName(const ::testing::TestParamInfo<TOrdersNames> &info)
{
    static const char *const names[] = {"ColumnAndTrigger", "TableBreakingOutOfBrackets",
                                        "TableWithQuoteAndGoLine"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    Names, MsExecuterWireHostileOrders,
    ::testing::Values(HostilePartsOfOrders(),
                      HostileOrdersTable(QStringLiteral("x] ON; DROP TABLE dbo.Orders; --")),
                      HostileOrdersTable(QStringLiteral("kvx'Orders\r\nGO\r\n--"))),
    HostileOrdersCaseName);

// A commit that fails at the end, and a connection lost before a stop that
// commits: neither reads as success.
TEST_F(MsExecuterWire, ACommitThatDoesNotHappenIsAnError)
{
    // TDS 7.1: the driver commits with a batch.
    SetInstalledProviders({msodpSQLOLEDB});
    Executer->OnError = nullptr;
    FailOnce(QStringLiteral("^IF @@TRANCOUNT > 0 COMMIT"));
    m_server->Model().ClearJournal();
    Executer->ExecuteText(kThreeTables);
    EXPECT_EQ(Executer->SuccessCount, 3);
    EXPECT_EQ(Executer->ErrorCount, 1);
    EXPECT_FALSE(Executer->Committed);
    EXPECT_EQ(Executer->Notices, QStringList{"Injected failure."});

    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    kv::FixtureFault drop;
    drop.match = QRegularExpression(QStringLiteral("^CREATE TABLE dbo\\.b "));
    drop.kind = kv::FixtureFault::Drop;
    m_server->Model().InjectFault(drop);
    Run(kThreeTables, eaAbortAndCommit);
    EXPECT_FALSE(Executer->Committed);
    EXPECT_EQ(Executer->ErrorCount, 2) << Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(Executer->SuccessCount, 1);
}
