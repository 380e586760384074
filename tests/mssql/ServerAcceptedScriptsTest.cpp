// Object scripts in the forms SQL Server accepts. Per case: the object and
// its change, the form the server refuses (which the script must not hold),
// and the form it accepts, or the note that stands where no statement can
// do the change, or a refusal before anything is sent.

#include "MSDatabaseFixture.h"

#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "mssql/server/MSHostEndpoints.h"
#include "mssql/server/MSHostLogins.h"
#include "mssql/server/MSHostServerObjects.h"
#include "platform/Clock.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// What a case produced: the script, or the refusal with what reached the
// server meanwhile.
struct TAcceptedOutcome {
    // The text a case checks, or a short marker such as "no column" when the object was not found.
    // A marker holds none of the accepted texts, so a failed lookup shows up as a failed
    // expectation and not as a crash.
    QString Script;
    // Becomes true only when AcceptedRefusal catches an EMSHostObjectError. An attempt that
    // returns normally leaves it false, and the refusal branch of the test then fails.
    bool Refused = false;
    QString Message;
    // Filled by AcceptedRefusal alone; for a script outcome it stays empty and is not checked.
    QStringList Sent;
};

// Wraps a script as an outcome that was not refused. The text is copied into the outcome, so the
// fixture that produced it may be destroyed when the case returns.
TAcceptedOutcome AcceptedScript(const QString &script)
{
    TAcceptedOutcome outcome;
    outcome.Script = script;
    return outcome;
}

// Runs `attempt`, which must throw EMSHostObjectError before it sends a
// batch (the batches are read after it).
TAcceptedOutcome AcceptedRefusal(const std::function<void()> &attempt,
                                 const std::function<QStringList()> &sent)
{
    // Only EMSHostObjectError counts as a refusal. Another exception type passes through to the
    // test framework and ends the whole test, so the cases after it in the table would not run.
    TAcceptedOutcome outcome;
    try {
        attempt();
    } catch (const EMSHostObjectError &e) {
        outcome.Refused = true;
        outcome.Message = e.Message();
    }
    // Read after the try block, whether or not the attempt threw. What the callback returns must
    // cover the attempt alone, so a case that loads objects first has to clear the recorded
    // batches before it calls this function.
    outcome.Sent = sent();
    return outcome;
}

// Adds a login to the host's list in one of two states. With loaded set, the modified flag is
// cleared and the login is scripted as an existing one, with ALTER LOGIN; without it the login
// stays new and gets CREATE LOGIN. The flag is cleared last, after the name and type are set, so
// that those two assignments do not count as changes.
TMSLogin *AcceptedLogin(HostObjects &f, const QString &name, bool loaded)
{
    auto *login = static_cast<TMSLogin *>(f.host->Logins()->AddItem());
    login->SetName(name);
    login->LoginType = 0;
    if (loaded)
        login->SetModified(false);
    return login;
}

// The column rows of tables2008.fixture's Orders with more columns: each
// is "name | colid | type | length | nullable | sparse | column set |
// collation".
QString AcceptedTablesFixture(const QStringList &columns)
{
    // Works on the fixture as plain text: it finds the rows of column Status, whose colid is 7,
    // and puts the new column rows right below them. If no such row is found the text comes back
    // unchanged, and the cases that look up an added column then report "no column".
    QStringList lines = ReadFixtureText("tables2008.fixture").split(QLatin1Char('\n'));
    // Goes from the last line to the first, because rows are inserted below the current line. The
    // lines still to be visited keep their index that way.
    for (int i = lines.size() - 1; i >= 0; --i) {
        if (!lines[i].startsWith(QLatin1String("    row Status | 7 | 645577338 |")))
            continue;
        // The Status row can occur in more than one row set. Where it ends with the table and
        // schema name, the added rows need the same two values at their end, or they would have
        // fewer columns than their neighbours.
        const bool qualified = lines[i].endsWith(QLatin1String("| Orders | dbo"));
        QStringList rows;
        for (const QString &column : columns) {
            // The parts are used as they stand, without trimming, so a specification is written
            // without spaces around its bars. It must have eight parts, since c[0] to c[7] are
            // read without a check.
            const QStringList c = column.split(QLatin1Char('|'));
            // The type name c[2] is written twice, for two neighbouring columns of the row. For
            // "Attr|8|int|4|1|1|0|NULL" the row begins "row Attr | 8 | 645577338 | int | int | 4 |
            // 0 | 0", and the later values 1, 1 and 0 go to nullable, sparse and column set.
            QString row = QStringLiteral("    row ") + c[0] + QStringLiteral(" | ") + c[1] +
                          QStringLiteral(" | 645577338 | ") + c[2] + QStringLiteral(" | ") + c[2] +
                          QStringLiteral(" | ") + c[3] +
                          QStringLiteral(" | 0 | 0 | NULL | NULL | NULL | NULL | 0 | ") + c[4] +
                          QStringLiteral(" | 0 | 0 | 0 | NULL | NULL | NULL | 0 | ") + c[5] +
                          QStringLiteral(" | ") + c[6] +
                          QStringLiteral(" | NULL | NULL | NULL | 0 | NULL | sys | NULL | ") + c[7] +
                          QStringLiteral(" | NULL | NULL");
            if (qualified)
                row += QStringLiteral(" | Orders | dbo");
            rows << row;
        }
        // Each row is inserted at the same place, i + 1, and pushes the earlier ones down. Going
        // from the last row to the first therefore leaves them in the order given: Attr directly
        // below Status and Must at the end.
        for (int r = rows.size() - 1; r >= 0; --r)
            lines.insert(i + 1, rows[r]);
    }
    return lines.join(QLatin1Char('\n'));
}

// One column for each situation the column cases need: a sparse int, the XML column set, a
// geography, a nullable int, a varchar with a collation and a NOT NULL int without a default. The
// colids run from 8 to 13 and so continue after Status, which has 7. The expected column lists
// further down, such as "Place, Qty, Code, Must)", depend on this order.
const QStringList kAcceptedColumns = {
    QStringLiteral("Attr|8|int|4|1|1|0|NULL"),
    QStringLiteral("Props|9|xml|-1|1|0|1|NULL"),
    QStringLiteral("Place|10|geography|-1|1|0|0|NULL"),
    QStringLiteral("Qty|11|int|4|1|0|0|NULL"),
    QStringLiteral("Code|12|varchar|10|1|0|0|Latin1_General_CI_AS"),
    QStringLiteral("Must|13|int|4|0|0|0|NULL"),
};

// The Orders of the shop with the columns above, loaded.
struct TAcceptedShop {
    // Members are initialised in the order of their declaration, so Clock is set before Fixture is
    // built and outlives it on destruction. The two fixture texts are joined with a line break, so
    // that the last line of the first cannot run into the first line of the second.
    TAcceptedShop()
        : Clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC)),
          Fixture(kv::FixtureModel::FromText(AcceptedTablesFixture(kAcceptedColumns) + QLatin1Char('\n') +
                                             ReadFixtureText("table-rebuild-2008.fixture")),
                  QStringLiteral("Shop"))
    {
        // The connection has to be open before the tables are refreshed, since the refresh reads
        // them through it.
        Fixture.OpenConnection(10);
        Fixture.Database->Tables->Refresh();
    }
    // Looks the table up again on every call. The pointer, like that of Column, is to be used only
    // while the shop exists, which is why the cases keep the shop in a local variable until they
    // have their script.
    TMSTable *Orders() { return Fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.Orders")); }
    TMSField *Column(const char *name) { return Orders()->FindField(QString::fromLatin1(name)); }
    kv::ManualUtcClock Clock;
    TFixtureDatabase Fixture;
};

// The change script of one Orders column changed by `change`.
TAcceptedOutcome AcceptedColumnChange(const char *name, const std::function<void(TMSField *)> &change)
{
    // A new shop for every call, so that a column changed by one case is still in its loaded state
    // for the next, and two calls within one case do not influence each other.
    TAcceptedShop shop;
    TMSField *column = shop.Column(name);
    if (!column)
        return AcceptedScript(QStringLiteral("no column"));
    change(column);
    // The name passed is the column's current one. The changes made by the cases touch type, size
    // or the column set flag and not the name, so it is also the name the column was loaded with.
    return AcceptedScript(column->GetPropertyChangeSQL(column->GetName()));
}

// The start of the expected script when a type change loses the values: the note and, directly
// below it, the batch that drops the column. For ("Qty", "int", "date") it ends with "DROP COLUMN
// Qty", a line break and GO. The batch that adds the column again is not part of it, because it
// differs per type; callers list it as their next accepted text.
QString AcceptedLostValues(const char *column, const char *from, const char *to)
{
    return QStringLiteral(
               "-- The values of column dbo.Orders.%1 cannot be converted from %2 to %3: the column is "
               "dropped and added again with the new type, and its values are lost.\r\n"
               "ALTER TABLE dbo.Orders\r\nDROP COLUMN %1\r\nGO")
        .arg(QLatin1String(column), QLatin1String(from), QLatin1String(to));
}

// A scalar function of programmability2008.fixture given a new definition,
// with EXECUTE and SELECT granted to app.
TAcceptedOutcome AcceptedFunctionChange(const char *name, const QString &definition)
{
    // Loads the function from the fixture and replaces its definition. The new text decides
    // whether the function keeps its kind, and with it whether the script alters the function in
    // place or drops and creates it.
    TFixtureDatabase fixture("programmability2008.fixture", "Prog");
    fixture.OpenConnection(10);
    fixture.Database->UDFs->Refresh();
    auto *function = dynamic_cast<TMSUDF *>(
        fixture.Database->UDFs->FindItem(QString::fromLatin1(name), QStringLiteral("dbo"), -1));
    if (!function)
        return AcceptedScript(QStringLiteral("no function"));
    // Drops any changes recorded so far, so that the script compares the new definition with the
    // function as it was loaded. It has to come before SetDef, or the definition change would be
    // cleared too.
    function->ClearChanges();
    // Both permissions are granted although a function takes just one of them: EXECUTE belongs to
    // a scalar function and SELECT to a table-valued one. The case can then check that the script
    // grants the one that fits the new kind and leaves out the other.
    function->Grants()->SetEntries({{mspmExecute, msgsGranted, -1, QStringLiteral("app")},
                                    {mspmSelect, msgsGranted, -1, QStringLiteral("app")}});
    function->SetDef(definition);
    // The name comes from the caller and not from the definition, which may be written without a
    // schema, as in the case of fi.
    return AcceptedScript(function->GetPropertyChangeSQL(QString::fromLatin1(name)));
}

// One row of the table in the test below. The refusal flag decides how the lists are read: without
// it they are checked against the script, with it the accepted texts are looked for in the message
// and the refused texts are not used.
struct TAcceptedCase {
    const char *name;
    // Called inside the loop, not while the table is built. The fixture of a case thus exists only
    // while that case runs, and is gone before its outcome is checked.
    std::function<TAcceptedOutcome()> run;
    // Texts the server refuses, none of which may be in the script.
    QStringList refused;
    // Texts the accepted script holds, in this order (of a refusal: texts
    // its message holds).
    QStringList accepted;
    // The change is refused before anything is sent.
    bool refusal = false;
};

} // namespace

// Runs the whole table in one test. The checks are EXPECT and not ASSERT, so a failing case does
// not keep the following ones from being checked.
TEST(ServerAcceptedScripts, EachObjectGetsAFormTheServerAcceptsOrANoteOrARefusal)
{
    // The beginning shared by the notes that replace a statement. The cases whose change can be
    // done in place list it as refused, which proves that no such note slipped into their script.
    const QString note = QStringLiteral("-- The ");
    const TAcceptedCase cases[] = {
        // ---- logins ----
        {"unlock with a password set in the same change",
         [] {
             // UNLOCK is an option of the PASSWORD clause and must stand directly with it, so both
             // options follow the password on one line. The refused texts are the broken-up form,
             // with UNLOCK on a line of its own. The quote in N3w'pw is doubled in the literal,
             // giving N'N3w''pw'.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), true);
             login->CheckPolicy = true;
             login->CheckExpiration = true;
             login->MustChange = true;
             login->Locked = false;
             login->SetPassword(QStringLiteral("N3w'pw"));
             // The changes are marked by hand after the values are set: 8 goes with the new
             // password, 10 with the lock. The next case marks 10 alone and so gets the form
             // without a password.
             login->SetChanged(8);
             login->SetChanged(10);
             return AcceptedScript(script(login));
         },
         {QStringLiteral("\r\n UNLOCK"), QStringLiteral("N'N3w''pw' \r\n")},
         {QStringLiteral("ALTER LOGIN [app user] WITH PASSWORD = N'N3w''pw' MUST_CHANGE UNLOCK\r\nGO")}},
        {"unlock without a password",
         [] {
             // Without a password there is no clause that could carry UNLOCK. Switching the
             // password policy off and on again clears the lock instead, which takes two
             // statements in this order. The second also states CHECK_EXPIRATION, because
             // switching the policy off switches expiration off with it.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), true);
             login->CheckPolicy = true;
             login->CheckExpiration = false;
             login->Locked = false;
             login->SetChanged(10);
             return AcceptedScript(script(login));
         },
         {QStringLiteral("UNLOCK")},
         {QStringLiteral("ALTER LOGIN [app user]\r\nWITH CHECK_POLICY = OFF\r\nGO"),
          QStringLiteral("ALTER LOGIN [app user]\r\nWITH CHECK_POLICY = ON, CHECK_EXPIRATION = OFF\r\nGO")}},
        {"create with MUST_CHANGE and expiration off",
         [] {
             // The server takes MUST_CHANGE only together with expiration, so the login must
             // refuse this combination itself. Nothing was loaded from the host before, so the
             // list of batches is empty unless Apply sends something.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), false);
             login->SetPassword(QStringLiteral("pw"));
             login->CheckPolicy = true;
             login->CheckExpiration = false;
             login->MustChange = true;
             return AcceptedRefusal([login] { login->Apply(); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'app user'")},
         true},
        {"alter with MUST_CHANGE and expiration off",
         [] {
             // The same combination on an existing login, where the password change has to be
             // marked for MUST_CHANGE to matter.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), true);
             login->CheckPolicy = true;
             login->CheckExpiration = false;
             login->MustChange = true;
             login->SetPassword(QStringLiteral("pw"));
             login->SetChanged(8);
             return AcceptedRefusal([login] { login->Apply(); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'app user'")},
         true},
        {"create with expiration on and the policy off",
         [] {
             // Expiration depends on the password policy, so having it on while the policy is off
             // is refused. This is the reverse of the two cases before, which have the policy on
             // and expiration off.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), false);
             login->SetPassword(QStringLiteral("pw"));
             login->CheckPolicy = false;
             login->CheckExpiration = true;
             return AcceptedRefusal([login] { login->Apply(); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'app user'")},
         true},
        {"alter to expiration on with the policy off",
         [] {
             // Both settings are marked as changed, 6 and 7, so that the refusal comes from the
             // pair the ALTER LOGIN would have to write.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), true);
             login->CheckPolicy = false;
             login->CheckExpiration = true;
             login->SetChanged(6);
             login->SetChanged(7);
             return AcceptedRefusal([login] { login->Apply(); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'app user'")},
         true},
        {"create with expiration on",
         [] {
             // The valid counterpart of the refused creations. CHECK_POLICY does not appear in the
             // expected text, since the server's default for it is ON; expiration defaults to OFF
             // and has to be written.
             HostObjects f(9, loginsFixture(9));
             TMSLogin *login = AcceptedLogin(f, QStringLiteral("app user"), false);
             login->SetPassword(QStringLiteral("pw"));
             login->CheckPolicy = true;
             login->CheckExpiration = true;
             return AcceptedScript(script(login));
         },
         {QStringLiteral("CHECK_EXPIRATION = OFF")},
         {QStringLiteral(
             "CREATE LOGIN [app user] WITH PASSWORD = N'pw' ,\r\n  CHECK_EXPIRATION = ON\r\nGO")}},

        // ---- statistics ----
        {"statistics with NORECOMPUTE",
         [] {
             // An index of the fixture is turned into a statistics object by its flag and scripted
             // under a new name. CREATE STATISTICS takes no sort direction, so DESC must not
             // follow the column, and NORECOMPUTE needs the word WITH before it.
             TFixtureDatabase fixture(QStringLiteral("tables2008.fixture"), QStringLiteral("Shop"));
             fixture.OpenConnection(10);
             fixture.Database->Tables->Refresh();
             TMSTable *orders = fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.Orders"));
             TMSIndices *indices = orders->GetIndices();
             for (int i = 0; i < indices->Count(); ++i) {
                 TMSIndex *index = indices->GetItem(i);
                 if (index->GetName() == QLatin1String("IX_Orders_Created")) {
                     index->IsStatistics = true;
                     return AcceptedScript(index->GetIndexSQL(QStringLiteral("ST_Created")));
                 }
             }
             // Reached when the fixture has no index of that name. The empty script then fails the
             // check for the accepted text.
             return AcceptedScript(QString());
         },
         {QStringLiteral("DESC"), QStringLiteral(") NORECOMPUTE")},
         {QStringLiteral(
             "CREATE STATISTICS ST_Created ON dbo.Orders\r\n  (Created)\r\n  WITH NORECOMPUTE\r\nGO")}},

        // ---- objects that have no valid script ----
        {"encrypted server trigger: create",
         [] {
             // The note itself contains the words CREATE TRIGGER, so the refused text starts with
             // a line break and matches just a statement, not the comment.
             HostObjects f(10);
             f.host->ServerTriggers()->LoadAll();
             auto *secret = static_cast<TMSServerTrigger *>(
                 f.host->ServerTriggers()->FindItem(QStringLiteral("secret")));
             QString s;
             secret->GetCreateScript(s);
             return AcceptedScript(s);
         },
         {QStringLiteral("/* encrypted */"), QStringLiteral("\r\nCREATE TRIGGER")},
         {QStringLiteral(
             "-- The CREATE TRIGGER statement of server trigger secret is left out: it is encrypted, so "
             "its text cannot be read.\r\nGO")}},
        {"encrypted server trigger: a new copy",
         [] {
             // Where scripting the loaded trigger gives a note, creating a copy of it has to fail:
             // the copy would need a text that cannot be read. The message names the trigger the
             // copy was made from.
             HostObjects f(10);
             f.host->ServerTriggers()->LoadAll();
             TMSServerTrigger copy;
             copy.Assign(f.host->ServerTriggers()->FindItem(QStringLiteral("secret")));
             // Loading the triggers sent queries. They are cleared here, or they would count as
             // batches sent by the refused attempt.
             f.Clear();
             copy.IsNew = true;
             return AcceptedRefusal([&copy] { script(&copy); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'secret'")},
         true},
        {"contract without message types: create and change",
         [] {
             // The contract is put into a loaded state with one message type, its changes are
             // cleared, and then the list is emptied and the owner changed. The alter script must
             // not drop the contract, because no valid CREATE could follow. The note is expected
             // twice, once from the create script and once from the alter script.
             TFixtureDatabase fixture(QStringLiteral("broker2008.fixture"), QStringLiteral("Broker"));
             fixture.OpenConnection(10);
             TMSContract *contract = fixture.Database->Contracts->AddItem();
             contract->SetIdentity(QStringLiteral("//K/Contract"), QString(), 7);
             contract->SetMessageTypeList({{QStringLiteral("//K/A"), TMSContract::sbAny}});
             contract->ResetModifications(false);
             contract->ClearChanges();
             contract->Authorization = QStringLiteral("Sales");
             contract->SetMessageTypeList({});
             return AcceptedScript(contract->GetCreateSQL() + QStringLiteral("\r\n") +
                                   contract->GetAlterSQL());
         },
         {QStringLiteral("\r\nCREATE CONTRACT"), QStringLiteral("\r\nDROP CONTRACT")},
         {QStringLiteral(
              "-- The CREATE CONTRACT statement of contract //K/Contract is left out: it has no message "
              "types, and a contract needs at least one.\r\nGO"),
          QStringLiteral("-- The CREATE CONTRACT statement of contract //K/Contract is left out")}},
        {"aggregate without parameters",
         [] {
             // The create script is taken before the return size changes from -1 to 4000, and the
             // alter script after it. Since the aggregate cannot be created again without
             // parameters, the change must not drop it either; the refused DROP AGGREGATE checks
             // this.
             TFixtureDatabase fixture(QStringLiteral("clr2008.fixture"), QStringLiteral("Shop"));
             fixture.Database->ServerVersion = 10;
             TMSAggregate *aggregate = fixture.Database->Aggregates->AddItem();
             aggregate->SetIdentity(QStringLiteral("Concat"), QStringLiteral("dbo"), 9);
             aggregate->SetAssemblyName(QStringLiteral("Tools"));
             aggregate->SetAssemblyClass(QStringLiteral("[Tools.Concat]"));
             aggregate->SetReturnType(msftNVarChar);
             aggregate->SetReturnSize(-1);
             aggregate->ResetModifications(false);
             aggregate->ClearChanges();
             const QString create = aggregate->GetCreateSQL();
             aggregate->SetReturnSize(4000);
             return AcceptedScript(create + QStringLiteral("\r\n") + aggregate->GetAlterSQL());
         },
         {QStringLiteral("\r\nCREATE AGGREGATE"), QStringLiteral("\r\nDROP AGGREGATE")},
         {QStringLiteral("-- The CREATE AGGREGATE statement of aggregate dbo.Concat is left out: it has no "
                         "parameters, and an aggregate needs at least one.\r\nGO")}},
        {"built-in endpoint: create, drop and a change of its state",
         [] {
             // Two endpoints are used: one for the create and drop scripts, which become notes,
             // and one for a change of state, which is a real ALTER ENDPOINT. That statement must
             // carry the state alone, so the protocol clause and its port are refused.
             HostObjects f(10, ReadFixtureText("host-endpoints.fixture"));
             f.host->Endpoints()->LoadAll();
             auto *local = static_cast<TMSEndpoint *>(
                 f.host->Endpoints()->FindItem(QStringLiteral("TSQL Local Machine")));
             auto *tcp = static_cast<TMSEndpoint *>(
                 f.host->Endpoints()->FindItem(QStringLiteral("TSQL Default TCP")));
             QString create;
             local->GetCreateScript(create);
             tcp->State = 2;
             tcp->SetChanged(0);
             return AcceptedScript(create + QStringLiteral("\r\n") +
                                   f.host->Endpoints()->GetDropScript(local->GetIndex()) +
                                   QStringLiteral("\r\n") + script(tcp));
         },
         {QStringLiteral("\r\nCREATE ENDPOINT"), QStringLiteral("\r\nDROP ENDPOINT"),
          QStringLiteral("AS TCP"), QStringLiteral("LISTENER_PORT")},
         {QStringLiteral(
              "-- The CREATE ENDPOINT statement of built-in endpoint TSQL Local Machine is left out"),
          QStringLiteral(
              "-- The DROP ENDPOINT statement of built-in endpoint TSQL Local Machine is left out"),
          QStringLiteral("ALTER ENDPOINT [TSQL Default TCP] ")}},
        {"built-in endpoint: a change beyond its state",
         [] {
             // The state change would be accepted by itself, as in the case before. The changed
             // listener address makes the difference, and the whole change is refused rather than
             // reduced to its state part.
             HostObjects f(10, ReadFixtureText("host-endpoints.fixture"));
             f.host->Endpoints()->LoadAll();
             auto *tcp = static_cast<TMSEndpoint *>(
                 f.host->Endpoints()->FindItem(QStringLiteral("TSQL Default TCP")));
             f.Clear();
             auto *listener = dynamic_cast<TMSEndpointTcp *>(tcp->Protocol.get());
             if (!listener)
                 return AcceptedScript(QStringLiteral("no TCP listener"));
             tcp->State = 2;
             tcp->SetChanged(0);
             // The listener keeps its own record of changes, apart from the one of the endpoint,
             // so it is marked separately.
             listener->ListenerIp = QStringLiteral("10.0.0.5");
             listener->SetChanged(1);
             return AcceptedRefusal([tcp] { script(tcp); }, [&f] { return f.Batches(); });
         },
         {},
         {QStringLiteral("'TSQL Default TCP'"), QStringLiteral("only its state")},
         true},

        // ---- function kind changes ----
        {"scalar function to inline",
         [] {
             // ALTER FUNCTION cannot turn a scalar function into a table-valued one, so the
             // function is dropped and created. Dropping it also removes its description and its
             // permissions, and the script must put them back after the CREATE. Of the two grants
             // SELECT remains, since the function now returns a table.
             return AcceptedFunctionChange(
                 "fs",
                 QStringLiteral("CREATE FUNCTION dbo.fs (@a int) RETURNS TABLE AS RETURN (SELECT @a AS a)"));
         },
         {QStringLiteral("ALTER FUNCTION"), QStringLiteral("GRANT EXECUTE")},
         {QStringLiteral("DROP FUNCTION dbo.fs\r\nGO"),
          QStringLiteral("CREATE FUNCTION dbo.fs (@a int) RETURNS TABLE AS RETURN (SELECT @a AS a)\r\nGO"),
          QStringLiteral("EXEC sp_addextendedproperty 'MS_Description', N'Scalar'"),
          QStringLiteral("GRANT SELECT")}},
        {"inline function to multi-statement",
         [] {
             // Both kinds return a table, yet ALTER FUNCTION cannot switch between them. The
             // definition names fi without a schema and is kept as written, while the DROP uses
             // the qualified name dbo.fi.
             return AcceptedFunctionChange(
                 "fi",
                 QStringLiteral("CREATE FUNCTION fi (@k int) RETURNS @t TABLE (k int) AS BEGIN INSERT @t "
                                "VALUES (@k) RETURN END"));
         },
         {QStringLiteral("ALTER FUNCTION"), QStringLiteral("GRANT EXECUTE")},
         {QStringLiteral("DROP FUNCTION dbo.fi\r\nGO"),
          QStringLiteral("CREATE FUNCTION fi (@k int) RETURNS @t TABLE"), QStringLiteral("GRANT SELECT")}},
        {"T-SQL function to CLR",
         [] {
             // The function stays scalar and only its implementation moves to an assembly, so here
             // EXECUTE is granted again and SELECT is left out.
             return AcceptedFunctionChange(
                 "fs",
                 QStringLiteral("CREATE FUNCTION dbo.fs (@a int) RETURNS int AS EXTERNAL NAME asm.cls.f"));
         },
         {QStringLiteral("ALTER FUNCTION"), QStringLiteral("GRANT SELECT")},
         {QStringLiteral("DROP FUNCTION dbo.fs\r\nGO"),
          QStringLiteral("CREATE FUNCTION dbo.fs (@a int) RETURNS int AS EXTERNAL NAME asm.cls.f\r\nGO"),
          QStringLiteral("GRANT EXECUTE")}},
        {"scalar function keeping its kind",
         [] {
             // The control case: with the kind unchanged the function is altered in place, and the
             // leading CREATE of the definition becomes ALTER. Without a DROP nothing has to be
             // restored.
             return AcceptedFunctionChange(
                 "fs",
                 QStringLiteral("CREATE FUNCTION dbo.fs (@a int) RETURNS int AS BEGIN RETURN @a + 1 END"));
         },
         {QStringLiteral("DROP FUNCTION")},
         {QStringLiteral("ALTER FUNCTION dbo.fs (@a int) RETURNS int AS BEGIN RETURN @a + 1 END")}},

        // ---- names no statement changes ----
        {"XML schema collection: rename and move",
         [] {
             // A move is recorded on a connected database only.
             TFixtureDatabase fixture(QStringLiteral("clr2008.fixture"), QStringLiteral("Shop"));
             fixture.OpenConnection(10);
             // Two separate collections, so that the rename and the move each get a script of
             // their own. The rename yields a note under the old name, dbo.Notes. The move is
             // possible, but TRANSFER needs the class XML SCHEMA COLLECTION:: before the name,
             // since a bare name is taken for an ordinary object.
             TMSXMLSchemaColl *collection = fixture.Database->XMLSchemaColls->AddItem();
             collection->SetIdentity(QStringLiteral("Notes"), QStringLiteral("dbo"), 7);
             collection->ResetModifications(false);
             collection->ClearChanges();
             collection->SetName(QStringLiteral("Memos"));
             TMSXMLSchemaColl *moved = fixture.Database->XMLSchemaColls->AddItem();
             moved->SetIdentity(QStringLiteral("Memos"), QStringLiteral("dbo"), 8);
             moved->ResetModifications(false);
             moved->ClearChanges();
             moved->SetNameSpace(QStringLiteral("sales"));
             return AcceptedScript(collection->GetAlterSQL() + QStringLiteral("\r\n") + moved->GetAlterSQL());
         },
         {QStringLiteral("sp_rename"), QStringLiteral("TRANSFER dbo.")},
         {QStringLiteral("-- The rename statement of XML schema collection dbo.Notes is left out"),
          QStringLiteral("ALTER SCHEMA sales\r\n  TRANSFER XML SCHEMA COLLECTION::dbo.Memos\r\nGO")}},
        {"full-text catalog rename",
         [] {
             // A catalog belongs to no schema, so its identity gets an empty one and the note
             // shows the bare name. It is the old name ftDocs, as that is what the server still
             // knows.
             TFixtureDatabase fixture(QStringLiteral("clr2008.fixture"), QStringLiteral("Shop"));
             fixture.Database->ServerVersion = 10;
             TMSFullTextCatalog *catalog = fixture.Database->FullTextCatalogs->AddItem();
             catalog->SetIdentity(QStringLiteral("ftDocs"), QString(), 7);
             catalog->ResetModifications(false);
             catalog->ClearChanges();
             catalog->SetName(QStringLiteral("ftPapers"));
             return AcceptedScript(catalog->GetAlterSQL());
         },
         {QStringLiteral("sp_rename")},
         {QStringLiteral("-- The rename statement of full-text catalog ftDocs is left out")}},

        // ---- columns ----
        {"column set: create",
         [] {
             // The column set must carry its own clause instead of plain nullability, and the
             // sparse column its SPARSE keyword. The two are expected in column order, Attr before
             // Props.
             TAcceptedShop shop;
             return AcceptedScript(shop.Orders()->GetCreateSQL());
         },
         {QStringLiteral("Props xml NULL")},
         {QStringLiteral("Attr int SPARSE NULL,"),
          QStringLiteral("Props xml COLUMN_SET FOR ALL_SPARSE_COLUMNS")}},
        {"column set: rebuild copy",
         [] {
             // A row copy cannot name the column set together with the sparse columns it is made
             // of. Attr is therefore copied by itself and Props is left out of the list, wherever
             // it would stand in it.
             TAcceptedShop shop;
             TMSTable *orders = shop.Orders();
             // Without its triggers whose text cannot be read, Orders can
             // be rebuilt.
             for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
                 if (orders->GetTriggers()->GetItem(i)->IsEncrypted() ||
                     orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
                     orders->GetTriggers()->Delete(i);
             // Removing the triggers is part of the setup; this keeps it from counting as a change
             // of the table.
             orders->ResetModifications(false);
             TMSTableFieldsReorderer reorderer(orders);
             // Just two columns are named. The expected end of the list shows that the unnamed
             // ones follow in their previous order.
             reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
             return AcceptedScript(reorderer.GetRecreateScript(false));
         },
         {QStringLiteral("Attr, Props"), QStringLiteral(", Props)")},
         {QStringLiteral("Place, Qty, Code, Must)")}},
        {"column set flag of an existing column, either way",
         [] {
             // Each direction works on a shop of its own. The scripts are joined with a line
             // break, so that an ALTER TABLE at the start of the second one would also be found by
             // the refused text.
             const TAcceptedOutcome unset =
                 AcceptedColumnChange("Props", [](TMSField *c) { c->SetIsColumnSet(false); });
             const TAcceptedOutcome set = AcceptedColumnChange("Code", [](TMSField *c) {
                 // A column set has to be of type xml, so the type is changed first. The expected
                 // note is then about the column set flag and not about the type change from
                 // varchar.
                 c->SetFieldType(msftXML);
                 c->SetIsColumnSet(true);
             });
             return AcceptedScript(unset.Script + QStringLiteral("\r\n") + set.Script);
         },
         {QStringLiteral("\r\nALTER TABLE")},
         {QStringLiteral(
              "-- The ALTER COLUMN statement of column dbo.Orders.Props is left out: the column set "
              "of the sparse columns cannot be made an ordinary column: the table must be rebuilt "
              "by hand.\r\nGO"),
          QStringLiteral("-- The ALTER COLUMN statement of column dbo.Orders.Code is left out: an existing "
                         "column cannot be made the column set of the sparse columns: the table must be "
                         "rebuilt by hand.\r\nGO")}},
        {"column set added to a table that has sparse columns",
         [] {
             // Orders already has the sparse column Attr, which is what rules out adding the
             // column set. The new field is scripted by itself, so the note stands where the ALTER
             // TABLE ADD would be.
             TAcceptedShop shop;
             TMSField *bag = shop.Orders()->GetFields()->AddField();
             bag->SetName(QStringLiteral("Bag"));
             bag->SetFieldType(msftXML);
             bag->SetIsColumnSet(true);
             return AcceptedScript(bag->GetCreateSQL());
         },
         {QStringLiteral("\r\nALTER TABLE")},
         {QStringLiteral(
             "-- The ALTER TABLE ADD statement of column set dbo.Orders.Bag is left out: a column "
             "set cannot be added to a table that already has sparse columns: the table must be "
             "rebuilt by hand.\r\nGO")}},
        {"geography to geometry in a rebuild that keeps the column order",
         [] {
             TAcceptedShop shop;
             TMSTable *orders = shop.Orders();
             // Counts down because Delete moves the later triggers up by one; counting up would
             // skip the trigger after each deleted one.
             for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
                 if (orders->GetTriggers()->GetItem(i)->IsEncrypted() ||
                     orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
                     orders->GetTriggers()->Delete(i);
             orders->ResetModifications(false);
             // Changed after the modifications were reset, so this is the one change the rebuild
             // sees. No field order is given, so the columns keep theirs. The copied list then
             // reads "Attr, Qty, Code, Must)": Place is missing because its values cannot be
             // converted, Props because it is the column set.
             shop.Column("Place")->SetFieldType(msftGeometry);
             TMSTableFieldsReorderer reorderer(orders);
             return AcceptedScript(reorderer.GetRecreateScript(false));
         },
         {QStringLiteral("Place, Qty")},
         {QStringLiteral("-- The values of column dbo.Orders.Place cannot be converted from geography to "
                         "geometry: the column is dropped and added again with the new type, and its values "
                         "are lost.\r\n"),
          QStringLiteral("Attr, Qty, Code, Must)")}},
        {"NOT NULL int without a default to date in a rebuild",
         [] {
             // Leaving the values of Must out of the copy, as done for Place above, is no option
             // here: the column is NOT NULL and has no default, so existing rows could not be
             // filled. The script must consist of the note without starting a rebuild, hence the
             // three refused statements.
             TAcceptedShop shop;
             TMSTable *orders = shop.Orders();
             for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
                 if (orders->GetTriggers()->GetItem(i)->IsEncrypted() ||
                     orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
                     orders->GetTriggers()->Delete(i);
             orders->ResetModifications(false);
             shop.Column("Must")->SetFieldType(msftDate);
             TMSTableFieldsReorderer reorderer(orders);
             return AcceptedScript(reorderer.GetRecreateScript(false));
         },
         {QStringLiteral("DROP TABLE"), QStringLiteral("INSERT INTO"), QStringLiteral("CREATE TABLE")},
         {QStringLiteral(
             "-- The values of column dbo.Orders.Must cannot be converted from int to date, and a NOT "
             "NULL column without a default cannot be added again to a table with rows: change it by "
             "hand.\r\nGO")}},
        {"geography to geometry",
         [] { return AcceptedColumnChange("Place", [](TMSField *c) { c->SetFieldType(msftGeometry); }); },
         {QStringLiteral("ALTER COLUMN")},
         {AcceptedLostValues("Place", "geography", "geometry"),
          QStringLiteral("ALTER TABLE dbo.Orders\r\nADD Place geometry NULL\r\nGO")}},
        {"int to date",
         [] { return AcceptedColumnChange("Qty", [](TMSField *c) { c->SetFieldType(msftDate); }); },
         {QStringLiteral("ALTER COLUMN")},
         {AcceptedLostValues("Qty", "int", "date"),
          QStringLiteral("ALTER TABLE dbo.Orders\r\nADD Qty date NULL\r\nGO")}},
        {"varchar to varbinary",
         [] { return AcceptedColumnChange("Code", [](TMSField *c) { c->SetFieldType(msftVarBinary); }); },
         {QStringLiteral("ALTER COLUMN")},
         {AcceptedLostValues("Code", "varchar", "varbinary"),
          QStringLiteral("ALTER TABLE dbo.Orders\r\nADD Code varbinary(10)")}},
        {"NOT NULL int without a default to date",
         [] { return AcceptedColumnChange("Must", [](TMSField *c) { c->SetFieldType(msftDate); }); },
         {QStringLiteral("ALTER COLUMN"), QStringLiteral("DROP COLUMN"), QStringLiteral("ADD Must")},
         {QStringLiteral(
             "-- The values of column dbo.Orders.Must cannot be converted from int to date, and a NOT "
             "NULL column without a default cannot be added again to a table with rows: change it by "
             "hand.\r\nGO")}},
        {"int to bigint",
         [] { return AcceptedColumnChange("Qty", [](TMSField *c) { c->SetFieldType(msftBigInt); }); },
         {QStringLiteral("DROP COLUMN"), note},
         {QStringLiteral("ALTER TABLE dbo.Orders\r\nALTER COLUMN Qty bigint")}},
        {"nvarchar(50) to nvarchar(100)",
         [] { return AcceptedColumnChange("Note", [](TMSField *c) { c->SetSize(100); }); },
         {QStringLiteral("DROP COLUMN"), note},
         {QStringLiteral("ALTER TABLE dbo.Orders\r\nALTER COLUMN Note nvarchar(100)")}},

        // ---- sequences ----
        {"sequence start changed while a column default uses it",
         [] {
             // No connection is opened; the table, its columns and the sequence are built by hand.
             // The start value of an existing sequence cannot be altered, so it is dropped and
             // created, and a default that uses it would block the DROP.
             TFixtureDatabase fixture(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"));
             fixture.Database->ServerVersion = 11;
             TMSTable *table = fixture.Database->Tables->AddItem();
             table->SetIdentity(QStringLiteral("Orders"), QStringLiteral("dbo"), 5);
             TMSField *number = table->GetFields()->AddField();
             number->SetName(QStringLiteral("OrderNo"));
             number->SetFieldType(msftBigInt);
             number->SetDefaultValue(QStringLiteral("(NEXT VALUE FOR [dbo].[Seq])"));
             // The constraint has to be dropped and added again by name, so the default needs the
             // name it would have been loaded with.
             number->LoadedDefaultName = QStringLiteral("DF_Orders_No");
             TMSField *other = table->GetFields()->AddField();
             other->SetName(QStringLiteral("Other"));
             other->SetFieldType(msftBigInt);
             // The name Seq2 begins with Seq, so a search for the bare text would hit this default
             // too. Its constraint is in the refused list to prove that the whole name is
             // compared.
             other->SetDefaultValue(QStringLiteral("(NEXT VALUE FOR [dbo].[Seq2])"));
             other->LoadedDefaultName = QStringLiteral("DF_Orders_Other");
             TMSSequence *sequence = fixture.Database->Sequences->AddItem();
             sequence->SetBuiltInType(msftBigInt);
             sequence->SetBuiltInTypeName(QStringLiteral("bigint"));
             sequence->SetBuiltInTypeSchema(QStringLiteral("sys"));
             sequence->SetStartValue(QStringLiteral("1"));
             sequence->SetIncrement(QStringLiteral("1"));
             sequence->SetIdentity(QStringLiteral("Seq"), QStringLiteral("dbo"), 7);
             // Makes the values set above the loaded state. The start value changed afterwards,
             // from 1 to 50, is then the only difference the alter script has to handle.
             sequence->ResetModifications(false);
             sequence->ClearChanges();
             sequence->SetStartValue(QStringLiteral("50"));
             return AcceptedScript(sequence->GetAlterSQL());
         },
         {QStringLiteral("DF_Orders_Other"), QStringLiteral("tables were not read")},
         {QStringLiteral("ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT DF_Orders_No\r\nGO"),
          QStringLiteral("DROP SEQUENCE dbo.Seq\r\nGO"), QStringLiteral("CREATE SEQUENCE dbo.Seq"),
          QStringLiteral("ALTER TABLE dbo.Orders\r\nADD CONSTRAINT DF_Orders_No DEFAULT (NEXT VALUE FOR "
                         "[dbo].[Seq]) FOR OrderNo\r\nGO")}},
    };
    for (const TAcceptedCase &c : cases) {
        // Adds the name of the case to every failure message of this pass, as the checks are
        // shared by the whole table.
        SCOPED_TRACE(c.name);
        const TAcceptedOutcome outcome = c.run();
        if (c.refusal) {
            EXPECT_TRUE(outcome.Refused) << outcome.Script.toStdString();
            // The texts may stand anywhere in the message; unlike those of a script, their order
            // is not checked.
            for (const QString &name : c.accepted)
                EXPECT_TRUE(outcome.Message.contains(name)) << outcome.Message.toStdString();
            EXPECT_TRUE(outcome.Sent.isEmpty()) << outcome.Sent.join(QLatin1Char('\n')).toStdString();
            continue;
        }
        EXPECT_FALSE(outcome.Refused) << outcome.Message.toStdString();
        // The line break put in front of the script lets a refused text that begins with one match
        // on the very first line too. Texts without a leading line break match anywhere, also
        // inside a note.
        for (const QString &refused : c.refused)
            // Each refused form as a statement: at the start of a line.
            EXPECT_FALSE((QStringLiteral("\r\n") + outcome.Script).contains(refused))
                << refused.toStdString() << "\n---\n"
                << outcome.Script.toStdString();
        // Where the next search starts. Each accepted text is looked for after the end of the one
        // before, which checks the order and makes a repeated text count twice: the second
        // contract note is not satisfied by the first.
        qsizetype from = 0;
        for (const QString &accepted : c.accepted) {
            const qsizetype at = outcome.Script.indexOf(accepted, from);
            EXPECT_GE(at, 0) << accepted.toStdString() << "\n---\n" << outcome.Script.toStdString();
            // After a miss the position stays where it was. The remaining texts are still searched
            // from the last hit, so one missing text does not make the others fail.
            if (at >= 0)
                from = at + accepted.size();
        }
    }
}
