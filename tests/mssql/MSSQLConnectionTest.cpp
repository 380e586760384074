// Catalog query fragments, the query routines and DDL execution of the SQL
// Server model, on the in-memory fixture connection.

#include "mssql/MSSQLConnection.h"
#include "platform/DataAccessFixture.h"

#include "QStringPrinter.h"
#include "TestDatabaseContext.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

const char *const kDdlFixture = R"(
version 10
login sa pw Shop
database Shop
rule ^CREATE TABLE dbo\.A
end
rule ^CREATE TABLE dbo\.B
end
rule ^CREATE TABLE dbo\.C
  error 2714 16 6 There is already an object named 'C' in the database.
end
rule ^SELECT name, note FROM dbo\.T
  result
    column name nvarchar(20)
    column note char(6)
    row alpha | x
    row beta | NULL
    row gamma | yz
end
rule ^SELECT name FROM dbo\.Empty
  result
    column name nvarchar(20)
end
rule ^SELECT inner
  result
    column n int
    row 7
end
)";

// These values repeat the login line of kDdlFixture, so the two have to be changed together.
DbConnectionSettings shopSettings()
{
    DbConnectionSettings s;
    s.login = QStringLiteral("sa");
    s.password = QStringLiteral("pw");
    s.database = QStringLiteral("Shop");
    return s;
}

// Members are built in the order they are declared: the connection needs the model, and the batch
// is handed a pointer to the connection. Destruction runs the other way, so the batch goes before
// the connection it points to.
struct Ddl {
    std::shared_ptr<FixtureModel> model = FixtureModel::FromText(QString::fromUtf8(kDdlFixture));
    FixtureConnection connection{model, shopSettings()};
    TZADOBatchSql batch;
    // The journal is cleared after opening so that the first login is not in it. Tests can then
    // compare the whole journal, and the reconnect test can expect exactly one login.
    Ddl()
    {
        connection.Open();
        batch.SetConnection(&connection);
        model->ClearJournal();
    }
    // Puts statements and transaction steps into one ordered list: a batch gives its text, another
    // entry gives its kind. A declined script of one statement would read "begin", "CREATE TABLE
    // ...", "rollback".
    QStringList Kinds() const
    {
        QStringList out;
        for (const FixtureJournalEntry &e : model->Journal())
            out << (e.kind == QLatin1String("batch") ? e.text : e.kind);
        return out;
    }
};

// SetCommitConfirmation takes no connection, so an answer would outlive the test that set it. The
// destructor puts back the empty state, also when a failed assertion or an exception leaves the
// scope early.
struct CommitAnswer {
    explicit CommitAnswer(TConfirmCommitProc proc) { SetCommitConfirmation(std::move(proc)); }
    ~CommitAnswer() { SetCommitConfirmation({}); }
};

// A and B succeed and C fails under kDdlFixture. The GO lines separate the batches and are not
// part of the text that reaches the journal.
const QString kThree = QStringLiteral("CREATE TABLE dbo.A (i int)\r\nGO\r\n"
                                      "CREATE TABLE dbo.B (i int)\r\nGO\r\n"
                                      "CREATE TABLE dbo.C (i int)\r\nGO\r\n");

} // namespace

TEST(MSSQLConnection, SchemaAndObjectJoins)
{
    // From version 9 the join goes through sys.schemas and schema_id, at 8 through sysusers and
    // uid. Version 0 gets the same form as 9.
    EXPECT_EQ(SchemaJoinClause(9, "s", "o"), " JOIN sys.schemas s ON s.schema_id = o.schema_id");
    EXPECT_EQ(SchemaJoinClause(0, "s", "t"), " JOIN sys.schemas s ON s.schema_id = t.schema_id");
    EXPECT_EQ(SchemaJoinClause(8, "u", "o"), " JOIN sysusers u ON u.uid = o.uid");
    EXPECT_EQ(ObjectJoinClause(10, "o", "c.object_id"), " JOIN sys.objects o ON o.object_id = c.object_id");
    EXPECT_EQ(ObjectJoinClause(7, "o", "c.id"), " JOIN sysobjects o ON o.id = c.id");
    TestDatabaseContext db2000(8);
    EXPECT_EQ(SchemaJoinClause(&db2000, "u", "o"), " JOIN sysusers u ON u.uid = o.uid");
}

TEST(MSSQLConnection, CommentJoinByServerAndKind)
{
    const QString select2005 = QStringLiteral("SELECT o.name, CAST(p.[value] AS nvarchar(4000)) AS cmt");
    const QString select2000 = QStringLiteral("SELECT o.name, CAST(p.[value] AS varchar(8000)) AS cmt, p2.[value]");
    // An empty minor drops the minor_id or smallid condition, and the kind picks the class or type
    // number; mscmObject adds no class condition at version 9. The last two rows both give an
    // empty join but differ in the select list: version 8 without sysproperties blanks it, version
    // 7 leaves it alone.
    const struct {
        int version;
        bool hasSysProperties;
        const char *major;
        const char *minor;
        TMSCommentKind kind;
        const char *join;
        // True where the join is left out and the value columns must go too, because no table
        // would then stand behind the aliases p and p2.
        bool selectBlanked;
    } cases[] = {
        {9, true, "o.id", "0", mscmObject,
         " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.id AND p.minor_id = 0 AND p.name = "
         "'MS_Description'",
         false},
        {10, true, "c.id", "c.colid", mscmColumn,
         " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.id AND p.minor_id = c.colid AND p.class = 1 "
         "AND p.name = 'MS_Description'",
         false},
        {0, false, "o.id", "", mscmObjectClass,
         " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.id AND p.class = 1 AND p.name = "
         "'MS_Description'",
         false},
        {11, true, "0", "u.uid", mscmPrincipal,
         " LEFT OUTER JOIN sys.extended_properties p ON p.major_id = 0 AND p.minor_id = u.uid AND p.class = 4 AND "
         "p.name = 'MS_Description'",
         false},
        {8, true, "i.id", "i.indid", mscmIndex,
         " LEFT OUTER JOIN sysproperties p ON p.id = i.id AND p.smallid = i.indid AND p.type = 6 AND p.name = "
         "'MS_Description'",
         false},
        {8, true, "o.id", "", mscmObjectClass,
         " LEFT OUTER JOIN sysproperties p ON p.id = o.id AND p.type = 0 AND p.name = 'MS_Description'", false},
        {8, true, "0", "t.xusertype", mscmUserType,
         " LEFT OUTER JOIN sysproperties p ON p.id = 0 AND p.smallid = t.xusertype AND p.type = 1 AND p.name = "
         "'MS_Description'",
         false},
        {8, false, "o.id", "0", mscmObject, "", true},
        {7, true, "o.id", "0", mscmObject, "", false},
    };
    for (const auto &c : cases) {
        // Version 0 goes with the 2005 select list, matching the sys.extended_properties join it
        // gets.
        QString select = c.version >= 9 || c.version == 0 ? select2005 : select2000;
        // CommentJoinClause may rewrite the select list in place, so a copy is kept to compare
        // with.
        const QString before = select;
        EXPECT_EQ(CommentJoinClause(c.version, c.hasSysProperties, QString::fromLatin1(c.major),
                                    QString::fromLatin1(c.minor), c.kind, select),
                  QString::fromLatin1(c.join))
            << c.version << " " << c.kind;
        if (c.selectBlanked)
            EXPECT_EQ(select, "SELECT o.name, CAST('' AS varchar(8000)) AS cmt, ''");
        else
            EXPECT_EQ(select, before);
    }
}

TEST(MSSQLConnection, RowsAndFirstRow)
{
    Ddl d;
    QStringList names;
    // The return value is the number of rows handed out, here 3.
    EXPECT_EQ(ForEachRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"),
                         [&](const DbRow &row) {
                             names << row.AsString(0);
                             // A query inside the callback gets its own answer.
                             EXPECT_EQ(d.connection.Query(QStringLiteral("SELECT inner")).AsInteger(0, 0), 7);
                         }),
              3);
    // The outer loop still delivers beta and gamma after the inner queries, so running one on the
    // same connection does not disturb the rows being walked.
    EXPECT_EQ(names, QStringList({"alpha", "beta", "gamma"}));

    // Filled beforehand to show that an empty result returns 0 and leaves both output lists as
    // they were. A caller must therefore check the count before using them.
    QStringList values{"untouched"};
    QList<bool> nulls{true};
    EXPECT_EQ(FetchFirstRow(d.connection, QStringLiteral("SELECT name FROM dbo.Empty"), values, nulls), 0);
    EXPECT_EQ(values, QStringList{"untouched"});
    EXPECT_EQ(nulls, QList<bool>{true});

    EXPECT_EQ(FetchFirstRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"), values, nulls), 1);
    EXPECT_EQ(values, QStringList({"alpha", "x"})); // the char(6) padding is gone
    EXPECT_EQ(nulls, QList<bool>({false, false}));
    // With the last argument true the count covers the whole result, 3, where the call above
    // returned 1 for the same query.
    EXPECT_EQ(FetchFirstRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"), values, nulls, true), 3);

    // Errors of the query and of the callback pass on.
    EXPECT_THROW(ForEachRow(d.connection, QStringLiteral("SELECT nothing"), {}), EDbError);
    EXPECT_THROW(ForEachRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"),
                            [](const DbRow &) { throw Exception(QStringLiteral("stop")); }),
                 Exception);
}

TEST(MSSQLConnection, QueriesReopenALostConnectionOnce)
{
    Ddl d;
    // With its default count the fault drops a single matching query, so the repeated query gets
    // its three rows.
    FixtureFault drop;
    drop.kind = FixtureFault::Drop;
    drop.match = QRegularExpression(QStringLiteral("^SELECT name, note"));
    d.model->InjectFault(drop);
    // An empty callback is accepted; the rows are still counted.
    EXPECT_EQ(ForEachRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"), {}), 3);
    int logins = 0;
    for (const FixtureJournalEntry &e : d.model->Journal())
        logins += e.kind == QLatin1String("login");
    EXPECT_EQ(logins, 1);

    // Two drops also hit the repeated query. There is no third try: the error joins both messages
    // with a line break and still reports a lost connection.
    drop.remaining = 2;
    d.model->InjectFault(drop);
    try {
        ForEachRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"), {});
        FAIL() << "a second drop must raise";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), "Communication link failure\r\nCommunication link failure");
        EXPECT_TRUE(e.IsConnectionLost());
    }

    // Other errors are not retried.
    d.model->ClearJournal();
    EXPECT_THROW(ForEachRow(d.connection, QStringLiteral("SELECT nothing"), {}), EDbError);
    // One batch in the journal shows that the failed query was not sent a second time.
    EXPECT_EQ(d.model->Batches().size(), 1);

    // A closed connection is opened first.
    d.connection.Close();
    EXPECT_EQ(ForEachRow(d.connection, QStringLiteral("SELECT name, note FROM dbo.T"), {}), 3);
}

TEST(MSSQLConnection, LostConnectionTexts)
{
    // A lost connection is recognised from the message text, across the wordings of several
    // drivers. The first row has a driver prefix before the phrase, which must not hide it; an
    // ordinary server error and an empty text do not count as a loss.
    const struct {
        const char *text;
        bool lost;
    } cases[] = {
        {"[Microsoft][ODBC SQL Server Driver]Communication link failure", true},
        {"TCP Provider: An existing connection was forcibly closed by the remote host.", true},
        {"Named Pipes Provider: No process is on the other end of the pipe.", true},
        {"Connection failure", true},
        {"server closed the connection unexpectedly", true},
        {"Invalid object name 'x'.", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsConnectionLostMessage(QString::fromLatin1(c.text)), c.lost) << c.text;
}

TEST(MSSQLConnection, PlainModeReportsWhatRanBeforeTheFailure)
{
    Ddl d;
    try {
        ExecuteDDL(d.batch, kThree, false);
        FAIL() << "the third statement fails";
    } catch (const EDbError &e) {
        // Plain mode builds the message from the failing statement, the server's text and the
        // statements that ran before it, here A and B, since without a transaction these stay in
        // place.
        EXPECT_EQ(e.Message(), "CREATE TABLE dbo.C (i int)\r\n\r\n"
                               "There is already an object named 'C' in the database.\r\n\r\n"
                               "The following SQL statements have been executed and cannot be canceled:\r\n\r\n"
                               "CREATE TABLE dbo.A (i int)\r\n\r\nCREATE TABLE dbo.B (i int)");
        // The server's error number must survive the rewriting of the message.
        EXPECT_EQ(e.NativeError(), 2714);
    }
    EXPECT_FALSE(d.batch.OnBeforeStatementExec); // the tracker is detached

    try {
        // With C first nothing has run before the failure, so the section on executed statements
        // is left out altogether.
        ExecuteDDL(d.batch, QStringLiteral("CREATE TABLE dbo.C (i int)\r\nGO\r\nCREATE TABLE dbo.A (i int)\r\n"),
                   false);
        FAIL() << "the first statement fails";
    } catch (const EDbError &e) {
        EXPECT_EQ(e.Message(), "CREATE TABLE dbo.C (i int)\r\n\r\n"
                               "There is already an object named 'C' in the database.");
    }

    // An open transaction is committed first; a script of blanks touches nothing.
    d.connection.BeginTransaction();
    // Cleared after BeginTransaction so that the test's own "begin" stays out of the list compared
    // below.
    d.model->ClearJournal();
    ExecuteDDL(d.batch, QStringLiteral("  \r\n\t\r\n "), false);
    EXPECT_TRUE(d.connection.InTransaction());
    EXPECT_TRUE(d.model->Journal().empty());
    ExecuteDDL(d.batch, QStringLiteral("CREATE TABLE dbo.A (i int)"), false);
    EXPECT_EQ(d.Kinds(), QStringList({"commit", "CREATE TABLE dbo.A (i int)"}));
}

TEST(MSSQLConnection, ConfirmedModeCommitsOnlyOnYes)
{
    const QString script = QStringLiteral("CREATE TABLE dbo.A (i int)\r\nGO\r\nCREATE TABLE dbo.B (i int)\r\nGO\r\n");
    {
        // Without a question installed nothing is committed.
        Ddl d;
        // The statements run first and the question comes afterwards; with no question installed
        // the outcome is the same rollback as for a no.
        EXPECT_THROW(ExecuteDDL(d.batch, script, true), ETransactionRollback);
        EXPECT_EQ(d.Kinds(), QStringList({"begin", "CREATE TABLE dbo.A (i int)", "CREATE TABLE dbo.B (i int)",
                                          "rollback"}));
        EXPECT_FALSE(d.connection.InTransaction());
    }
    {
        Ddl d;
        QString asked;
        CommitAnswer no([&](const QString &text) {
            asked = text;
            return false;
        });
        EXPECT_THROW(ExecuteDDL(d.batch, script, true), ETransactionRollback);
        // The question carries the full script, GO lines included.
        EXPECT_EQ(asked, "Commit transaction?\r\n\r\n" + script);
        EXPECT_EQ(d.Kinds().last(), "rollback");
    }
    {
        Ddl d;
        CommitAnswer yes([](const QString &) { return true; });
        d.connection.BeginTransaction();
        ExecuteDDL(d.batch, script, true);
        // The first "begin" is the test's own. The open transaction is committed before the script
        // starts one of its own, so earlier work does not depend on the answer.
        EXPECT_EQ(d.Kinds(), QStringList({"begin", "commit", "begin", "CREATE TABLE dbo.A (i int)",
                                          "CREATE TABLE dbo.B (i int)", "commit"}));
    }
    {
        // A failing script rolls back and passes its error on unchanged.
        Ddl d;
        CommitAnswer yes([](const QString &) { return true; });
        try {
            ExecuteDDL(d.batch, kThree, true);
            FAIL();
        } catch (const ETransactionRollback &) {
            // Handlers are tried in order, so this one stands first to keep a declined commit
            // apart from the script's own error.
            FAIL() << "the script's error is expected";
        } catch (const EDbError &e) {
            // Unlike plain mode, no list of executed statements is added: the rollback undoes A
            // and B. The yes installed above makes no difference, because the script failed.
            EXPECT_EQ(e.Message(), "There is already an object named 'C' in the database.");
        }
        EXPECT_EQ(d.Kinds().last(), "rollback");
        EXPECT_FALSE(d.connection.InTransaction());
    }
}

TEST(MSSQLConnection, CloseToMasterAndSmallRoutines)
{
    Ddl d;
    CloseConnectionToMaster(d.connection);
    EXPECT_FALSE(d.connection.IsOpen());
    EXPECT_EQ(d.model->Batches(), QStringList{"USE master"});
    CloseConnectionToMaster(d.connection); // closed: nothing is sent
    EXPECT_EQ(d.model->Batches().size(), 1);

    // A failing USE is ignored.
    d.connection.Open();
    FixtureFault fail;
    // Makes USE master fail; the connection must be closed all the same.
    fail.match = QRegularExpression(QStringLiteral("^USE"));
    d.model->InjectFault(fail);
    EXPECT_NO_THROW(CloseConnectionToMaster(d.connection));
    EXPECT_FALSE(d.connection.IsOpen());

    // Starts with a value so that both effects show: a match stores the text after the prefix, a
    // mismatch empties it. The prefix must be in lower case and at the very start, so a leading
    // blank is a mismatch too.
    QString rest = QStringLiteral("x");
    EXPECT_TRUE(IsStoredProcedureCall(QStringLiteral("{stored procedure}dbo.p"), rest));
    EXPECT_EQ(rest, "dbo.p");
    EXPECT_FALSE(IsStoredProcedureCall(QStringLiteral("{Stored Procedure}dbo.p"), rest));
    EXPECT_EQ(rest, "");
    EXPECT_FALSE(IsStoredProcedureCall(QStringLiteral(" {stored procedure}dbo.p"), rest));
}
