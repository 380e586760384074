// A table rebuild script run batch by batch on a strict target: its guards,
// temporary tables, copies and counts are evaluated, and a failed copy out
// leaves the table with its rows.

#include "../mssql/HostFixture.h"
#include "../mssql/MSDatabaseFixture.h"
#include "QStringPrinter.h"
#include "metadata/ADOBatchSql.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLTriggers.h"
#include "platform/Clock.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/StrictEvaluator.h"

#include <gtest/gtest.h>

namespace
{

// Builds the rebuild script from a model of its own, loaded from the two fixture texts, and not
// from the Shop state the script later runs on. The caller has to pair the two: the name given
// here must be the table name in the state the script meets.
QString strictBigLogRebuildScript(const QString &name = QString(), bool withTrigger = false)
{
    // The time is fixed so that the script text is the same on every run. The tests below expect
    // the parking table to be called BigLog0907, which carries the 09 seconds and 07 minutes of
    // this time, so changing it means changing those expectations too.
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
    TFixtureDatabase fixture(kv::FixtureModel::FromText(ReadFixtureText("tables2008.fixture") +
                                                        ReadFixtureText("table-rebuild-2008.fixture")),
                             QStringLiteral("Shop"));
    fixture.OpenConnection(10);
    fixture.Database->Tables->Refresh();
    TMSTable *table = fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.BigLog"));
    // The table is looked up under its fixture name first and renamed only in memory. The reset
    // keeps the new name from staying behind as a pending change when the script is built.
    if (!name.isEmpty()) {
        table->SetName(name);
        table->ResetModifications(false);
    }
    // The trigger's SQL names dbo.BigLog literally, so this branch fits only the default table
    // name; the callers that ask for a trigger pass an empty name. The trigger is reset before the
    // table that owns it, so that neither is left with pending changes.
    if (withTrigger) {
        TMSTrigger *trigger = table->GetTriggers()->AddItem();
        trigger->SetName(QStringLiteral("trBigLogAudit"));
        trigger->SetEvents(TriggerEventBit(msteInsert) | TriggerEventBit(msteDelete));
        trigger->SetSQL(
            QStringLiteral("CREATE TRIGGER dbo.trBigLogAudit ON dbo.BigLog AFTER INSERT, DELETE AS "
                           "RETURN"));
        trigger->ResetModifications(false);
        trigger->ClearChanges();
        table->ResetModifications(false);
    }
    // Turning Id into an identity column is the change that calls for a rebuild. The seed of 10 is
    // the value the identity tests measure the old current values 12 and 5 against.
    TMSTableIdentityChanger changer(table);
    changer.FieldName = QStringLiteral("Id");
    changer.IsIdentity = true;
    changer.IdentitySeed = 10;
    changer.IdentityInc = 1;
    return changer.GetRecreateScript(false);
}

// Shop as the rebuild finds it: dbo.BigLog with rows, under a foreign key
// of dbo.Orders, granted to reporter.
const char *const kStrictRebuildShop = "login sa Secret#1\n"
                                       "version 10\n"
                                       "database Shop\n"
                                       "  state\n"
                                       "    schema dbo\n"
                                       "    user reporter\n"
                                       "      grant dbo.BigLog (SELECT)\n"
                                       "    type dbo.StatusCode int\n"
                                       "    table dbo.BigLog rows 3 on PRIMARY\n"
                                       "      column Id bigint not null\n"
                                       "      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n"
                                       "    table dbo.Orders rows 2\n"
                                       "      column OrderId int not null\n"
                                       "      column Status dbo.StatusCode\n"
                                       "      key FK__Orders__Status__0F0F0F0F foreign (Status) references "
                                       "dbo.BigLog (Id)\n"
                                       "  end\n";

// Both lists empty means that the script ran without an error and left the state as it was. Errors
// stand in the order they were raised, and the tests rely on that when they read the second one.
struct StrictRebuildRun {
    QStringList errors;
    QStringList changes; // the state's differences from the one before
};

// A name as the fixture's state lines write it.
QString strictStateName(const QString &name)
{
    // The state text is read line by line, so a name holding line breaks or brackets has to be
    // written in the fixture's own form before it is put into such a line.
    return kv::FixtureStateName({name});
}

// Shop with BigLog under another name, referenced by nothing.
QString strictRenamedShop(const QString &name)
{
    // The name is used both in the grant and in the table line, so the two have to be written
    // alike. Rows, column and key match those of BigLog in the constant above, which lets the same
    // script shape run on it.
    const QString table = QStringLiteral("dbo.") + strictStateName(name);
    return QStringLiteral("login sa Secret#1\nversion 10\ndatabase Shop\n  state\n    schema dbo\n"
                          "    user reporter\n      grant ") +
           table + QStringLiteral(" (SELECT)\n    table ") + table +
           QStringLiteral(" rows 3 on PRIMARY\n      column Id bigint not null\n"
                          "      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n  end\n");
}

// Runs the script on a fresh model and returns the errors and the state differences. The first
// argument is a regular expression for the statement to fail, and empty means no failure. A given
// shop text wins over the name, but the name still goes into the script, so callers with their own
// shop leave it empty.
StrictRebuildRun runStrictRebuild(const QString &failing, const QString &name = QString(),
                                  const QString &shop = QString(), bool withTrigger = false)
{
    auto model = kv::FixtureModel::FromText(!shop.isEmpty()  ? shop
                                            : name.isEmpty() ? QString::fromLatin1(kStrictRebuildShop)
                                                             : strictRenamedShop(name));
    kv::UseStrictEvaluator(*model);
    // Taken before the script runs, since it is the "expected" side of each difference reported at
    // the end.
    const kv::FixtureObjectState before = model->ObjectState(QStringLiteral("Shop"));
    if (!failing.isEmpty()) {
        kv::FixtureFault fault;
        // The statements run over several lines, so the dot is allowed to match line breaks.
        // Callers pass a pattern and not plain text, which is why they escape dots and brackets.
        fault.match = QRegularExpression(failing, QRegularExpression::DotMatchesEverythingOption);
        fault.text = QStringLiteral("Injected failure of a rebuild step.");
        model->InjectFault(fault);
    }
    kv::DbConnectionSettings settings;
    settings.login = QStringLiteral("sa");
    settings.password = QStringLiteral("Secret#1");
    settings.database = QStringLiteral("Shop");
    kv::FixtureConnection connection(model, settings);
    connection.Open();
    StrictRebuildRun run;
    TZADOBatchSql batch;
    batch.SetConnection(&connection);
    batch.SetSqlText(strictBigLogRebuildScript(name, withTrigger));
    // Clearing the stop flag lets the batches after a failed one run, as the script's own guards
    // are what is being tested. With a stop at the first error, the later message saying where the
    // rows are kept would not be collected.
    batch.OnStatementError = [&](TZADOBatchSql &, const Exception &e, bool &stop) {
        run.errors << e.Message();
        stop = false;
    };
    // The transaction is committed even when statements failed. What the comparison then shows is
    // what the script's guards left behind, not the result of a rollback by this helper.
    connection.BeginTransaction();
    batch.ExecuteBatch();
    connection.Commit();
    connection.Close();
    run.changes = kv::CompareFixtureStates(before, model->ObjectState(QStringLiteral("Shop")));
    return run;
}

} // namespace

TEST(StrictRebuild, TheRebuildRunsAndKeepsTheRows)
{
    const StrictRebuildRun run = runStrictRebuild(QString());
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(QLatin1Char('\n')).toStdString();
    // The table is back with its rows, identity, key, foreign key and grant;
    // only the key's generated name differs.
    EXPECT_EQ(
        run.changes,
        (QStringList{QStringLiteral("differs column dbo.BigLog/Id: expected 'bigint not null', found 'bigint "
                                    "not null identity'"),
                     QStringLiteral("missing key dbo.BigLog/PK__BigLog__3214EC07A1B2C3D4"),
                     QStringLiteral("extra key dbo.BigLog/PK__BigLog__2")}));
}

TEST(StrictRebuild, AFailedCopyOutLeavesTheTableWithItsRows)
{
    // The pattern hits the copy from BigLog into the parking table. A single error means that the
    // later steps skipped themselves quietly, and an empty change list means that no parking table
    // was left over either.
    const StrictRebuildRun run = runStrictRebuild(QStringLiteral("INSERT INTO dbo\\.BigLog0907"));
    ASSERT_EQ(run.errors.size(), 1) << run.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.errors.first().contains(QStringLiteral("Injected failure")));
    EXPECT_TRUE(run.changes.isEmpty()) << run.changes.join(QLatin1Char('\n')).toStdString();
}

TEST(StrictRebuild, AFailedCopyBackKeepsTheRowsInTheParkingTable)
{
    // The copy back runs inside EXEC (N'...'). The space and the parenthesis after BigLog in the
    // pattern keep it from matching the parking table, whose name goes on with 0907.
    const StrictRebuildRun run = runStrictRebuild(QStringLiteral("EXEC \\(N'INSERT INTO dbo\\.BigLog \\("));
    // The first error is the injected one and the second is the script's own report. The count is
    // asserted, not just expected, because the next check reads index 1.
    ASSERT_EQ(run.errors.size(), 2) << run.errors.join(QLatin1Char('\n')).toStdString()
                                    << run.changes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.errors.at(1).contains(QStringLiteral("they are kept in [dbo].[BigLog0907]")));
    EXPECT_TRUE(run.changes.contains(QStringLiteral("extra table dbo.BigLog0907")))
        << run.changes.join(QLatin1Char('\n')).toStdString();
}

// Hostile table names: the rebuild runs on the strict target with no
// refusal and keeps the rows; with the copy back failing, the rows are in
// the parking table under the name the error gives.
TEST(StrictRebuild, HostileNamesRunAndKeepTheRows)
{
    // Each name strains a different layer: a bracket can end a quoted identifier, a line holding
    // only GO can split the script into batches, a bare line feed can break line handling, and an
    // apostrophe can end the string literal given to EXEC.
    const QString names[] = {QStringLiteral("x] ON; DROP TABLE dbo.Orders; --"), QStringLiteral("Big]Log"),
                             QStringLiteral("Big\r\nGO\r\nLog"), QStringLiteral("Big\nLog"),
                             QStringLiteral("Big'Log")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString shown = name;
        const StrictRebuildRun run = runStrictRebuild(QString(), name);
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(QLatin1Char('\n')).toStdString();
        // The state names the table as its lines write it.
        bool identity = false;
        // Only the start and the end of the line are compared, because the part between them is
        // the name in the state's written form, which differs from the raw name.
        for (const QString &change : run.changes)
            identity = identity || (change.startsWith(QLatin1String("differs column dbo.")) &&
                                    change.endsWith(QLatin1String("/Id: expected 'bigint not null', found "
                                                                  "'bigint not null identity'")));
        EXPECT_TRUE(identity) << run.changes.join(QLatin1Char('\n')).toStdString();
        // A table reported missing or extra would mean that the name changed on its way through
        // the script, or that the parking table was not removed.
        for (const QString &change : run.changes)
            EXPECT_FALSE(change.startsWith(QLatin1String("missing table")) ||
                         change.startsWith(QLatin1String("extra table")))
                << change.toStdString();

        // The pattern holds no table name, so it serves every entry of the list. It finds the copy
        // back by the guard just before it, a test on a name ending in _state, followed by the
        // EXEC on the next line.
        const StrictRebuildRun failed =
            runStrictRebuild(QStringLiteral("_state\\]'\\) IS NOT NULL\r\n  EXEC \\(N'INSERT INTO "), name);
        ASSERT_EQ(failed.errors.size(), 2) << failed.errors.join(QLatin1Char('\n')).toStdString()
                                           << failed.changes.join(QLatin1Char('\n')).toStdString();
        // The suffix is added before quoting, so that it lands inside the brackets: Big]Log
        // becomes [Big]]Log0907], with the inner bracket doubled.
        EXPECT_TRUE(failed.errors.at(1).endsWith(QStringLiteral("they are kept in [dbo].") +
                                                 BracketQuoteName(name + QStringLiteral("0907")) +
                                                 QLatin1Char('.')))
            << failed.errors.at(1).toStdString();
        bool parked = false;
        for (const QString &change : failed.changes)
            parked = parked || (change.startsWith(QLatin1String("extra table dbo.")) &&
                                change.contains(QLatin1String("0907")));
        EXPECT_TRUE(parked) << failed.changes.join(QLatin1Char('\n')).toStdString();
    }
}

// What the copy does not hold: the current identity value (12, above the
// highest of the three rows) and the trigger positions come back on the
// rebuilt table; a table with a full-text index is refused before its DROP
// and stays as it was.
TEST(StrictRebuild, IdentityValueAndTriggerOrderComeBackAndAFullTextIndexStops)
{
    QString shop = QString::fromLatin1(kStrictRebuildShop);
    shop.replace(QLatin1String("      column Id bigint not null\n"),
                 QLatin1String("      column Id bigint not null identity current 12\n"));
    shop.replace(QLatin1String("    table dbo.Orders rows 2\n"),
                 QLatin1String("    trigger dbo.trBigLogAudit on dbo.BigLog first INSERT last DELETE\n"
                               "    table dbo.Orders rows 2\n"));
    // QString::replace changes nothing when its search text is not found. This check stops the
    // test if the constant's wording moves, instead of letting it run on an unprepared shop.
    ASSERT_TRUE(shop.contains(QLatin1String("current 12")) && shop.contains(QLatin1String("first INSERT")));
    // The trigger is asked for here because the shop now has one, and the script must know it to
    // create it again after the table is dropped.
    const StrictRebuildRun run = runStrictRebuild(QString(), QString(), shop, true);
    EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(QLatin1Char('\n')).toStdString();
    // Only the generated key name differs: the identity value and both
    // trigger positions are as before.
    EXPECT_EQ(run.changes, (QStringList{QStringLiteral("missing key dbo.BigLog/PK__BigLog__3214EC07A1B2C3D4"),
                                        QStringLiteral("extra key dbo.BigLog/PK__BigLog__2")}))
        << run.changes.join(QLatin1Char('\n')).toStdString();

    // The same table without the restore batch: the value and the order
    // would be lost, which the state shows.
    {
        // The steps of runStrictRebuild are repeated by hand here, since the script has to be cut
        // between being built and being run.
        auto model = kv::FixtureModel::FromText(shop);
        kv::UseStrictEvaluator(*model);
        const kv::FixtureObjectState before = model->ObjectState(QStringLiteral("Shop"));
        kv::DbConnectionSettings settings;
        settings.login = QStringLiteral("sa");
        settings.password = QStringLiteral("Secret#1");
        settings.database = QStringLiteral("Shop");
        kv::FixtureConnection connection(model, settings);
        connection.Open();
        QString script = strictBigLogRebuildScript(QString(), true);
        // The cut goes from the batch's leading comment through its closing GO. The 4 covers the
        // characters of "\r\nGO": with a start of 100 and a terminator at 150, 54 characters go,
        // so no stray GO is left.
        const qsizetype restore = script.indexOf(QLatin1String("-- Restore the identity value"));
        ASSERT_GE(restore, 0);
        const qsizetype end = script.indexOf(QLatin1String("\r\nGO"), restore);
        script.remove(restore, end + 4 - restore);
        TZADOBatchSql batch;
        batch.SetConnection(&connection);
        batch.SetSqlText(script);
        QStringList errors;
        batch.OnStatementError = [&](TZADOBatchSql &, const Exception &e, bool &stop) {
            errors << e.Message();
            stop = false;
        };
        connection.BeginTransaction();
        batch.ExecuteBatch();
        connection.Commit();
        connection.Close();
        // The shortened script still runs without errors, so only the state comparison below can
        // reveal the loss.
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        const QStringList changes =
            kv::CompareFixtureStates(before, model->ObjectState(QStringLiteral("Shop")));
        EXPECT_TRUE(
            changes.contains(QStringLiteral("differs column dbo.BigLog/Id: expected 'bigint not null "
                                            "identity current 12', found 'bigint not null identity'")))
            << changes.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(
            changes.contains(QStringLiteral("differs trigger dbo.trBigLogAudit: expected 'on dbo.BigLog "
                                            "first INSERT last DELETE', found 'on dbo.BigLog'")))
            << changes.join(QLatin1Char('\n')).toStdString();
    }

    // This starts again from the plain constant, without the identity value and the trigger set up
    // above. The index line refers to both the catalog and the primary key by name, so the catalog
    // is added to the shop as well.
    QString indexed = QString::fromLatin1(kStrictRebuildShop);
    indexed.replace(QLatin1String("    schema dbo\n"),
                    QLatin1String("    schema dbo\n    fulltext-catalog ftShop\n"));
    indexed.replace(QLatin1String("      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n"),
                    QLatin1String("      key PK__BigLog__3214EC07A1B2C3D4 primary (Id) clustered\n"
                                  "      fulltext ftShop key PK__BigLog__3214EC07A1B2C3D4 (Id)\n"));
    const StrictRebuildRun refused = runStrictRebuild(QString(), QString(), indexed);
    // One error in total shows that the batches after the refusal add none of their own.
    ASSERT_EQ(refused.errors.size(), 1) << refused.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(
        refused.errors.first(),
        QStringLiteral("The table [dbo].[BigLog] has a full-text index, which a rebuild cannot carry over; "
                       "the table is left as it was. Drop the full-text index, rebuild the table, then "
                       "create the index again."));
    // Nothing changed: no DROP, and the parking table is gone.
    EXPECT_TRUE(refused.changes.isEmpty()) << refused.changes.join(QLatin1Char('\n')).toStdString();
}

// The identity value by the rows copied and the new seed (10): with rows it
// goes on from the old value; an emptied table starts after the old value,
// since its first row takes the reseed value itself; an old value below the
// new seed leaves the seed to decide, and the state records no value.
TEST(StrictRebuild, TheIdentityValueFollowsTheRowsAndTheNewSeed)
{
    // The script's seed is 10 and its increment 1. With 3 rows, 12 is above the seed and stays;
    // with 0 rows it becomes 12 + 1 = 13; and 5 is below 10, so no current value is recorded.
    struct TCase {
        const char *rows;
        const char *current;
        const char *after;
    } cases[] = {
        {"3", "12", "bigint not null identity current 12"},
        {"0", "12", "bigint not null identity current 13"},
        {"3", "5", "bigint not null identity"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.rows) + " rows, current " + c.current);
        QString shop = QString::fromLatin1(kStrictRebuildShop);
        // The search text spans the table line and the column line, so the row count and the
        // identity value are set in one step.
        shop.replace(
            QLatin1String("    table dbo.BigLog rows 3 on PRIMARY\n      column Id bigint not null\n"),
            QStringLiteral("    table dbo.BigLog rows %1 on PRIMARY\n      column Id bigint not null "
                           "identity current %2\n")
                .arg(QLatin1String(c.rows), QLatin1String(c.current)));
        ASSERT_TRUE(shop.contains(QLatin1String("identity current")));
        const StrictRebuildRun run = runStrictRebuild(QString(), QString(), shop);
        EXPECT_TRUE(run.errors.isEmpty()) << run.errors.join(QLatin1Char('\n')).toStdString();
        // This is the column as it stood before the run, the "expected" side of a difference line,
        // and not the result the case hopes for. That result is in the after field.
        const QString expected =
            QStringLiteral("bigint not null identity current ") + QLatin1String(c.current);
        QStringList columnChanges;
        // The generated key name differs after a rebuild as well, so only the lines about the Id
        // column are kept for the check.
        for (const QString &change : run.changes)
            if (change.startsWith(QLatin1String("differs column dbo.BigLog/Id")))
                columnChanges << change;
        // An unchanged column yields no difference line, as in the first case, where 12 stays 12.
        // The second case must yield exactly one, from current 12 to current 13.
        if (expected == QLatin1String(c.after))
            EXPECT_TRUE(columnChanges.isEmpty()) << columnChanges.join(QLatin1Char('\n')).toStdString();
        else
            EXPECT_EQ(columnChanges,
                      QStringList{QStringLiteral("differs column dbo.BigLog/Id: expected '") + expected +
                                  QStringLiteral("', found '") + QLatin1String(c.after) + QLatin1Char('\'')});
    }
}
