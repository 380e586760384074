// The whole road of a comparison through the ODBC driver and the fixture
// server on two SQL Server 2012 databases holding every compared kind: the
// root's own collections, the dependency calculator reading each side's
// dependency list, both final scripts in dependency order, the run of
// direction 0 on the target by the SQL Server executer, and the
// recomparison of the touched kinds.

#include "HostileNames.h"
#include "ModelStateSupport.h"
#include "RoadTestSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/GoSplitter.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLQuoting.h"
#include "platform/Clock.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{

using road::ExpectGolden;
using road::FinalScript;
using road::ReadText;

// The position of the first statement of a script that matches a pattern,
// -1 when none does.
int StatementIndex(const QStringList &statements, const QString &pattern)
{
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < statements.size(); ++i) {
        if (re.match(statements[i].trimmed()).hasMatch())
            return i;
    }
    return -1;
}

// The target's journal of a script run: the script's batches and the
// transaction requests, without the batches of the connect sequence and the
// transactions that hold no batch.
QStringList RunJournal(kv::FixtureServer &server, const QSet<QString> &scriptBatches)
{
    QStringList entries;
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        if (entry.database.compare(QLatin1String("RoadB"), Qt::CaseInsensitive) != 0 ||
            entry.kind == QLatin1String("login"))
            continue;
        if (entry.kind != QLatin1String("batch")) {
            if ((entry.kind == QLatin1String("commit") || entry.kind == QLatin1String("rollback")) &&
                !entries.isEmpty() && entries.last() == QLatin1String("begin"))
                entries.removeLast();
            else
                entries << entry.kind;
        } else if (scriptBatches.contains(entry.text.trimmed()) ||
                   !road::ConnectSequence().match(entry.text).hasMatch()) {
            entries << entry.text.trimmed();
        }
    }
    return entries;
}

void RunPhases(TkvlDatabaseItem &root, const TkvlObjectTypeSet *types)
{
    root.Analyze(types);
    root.AfterLoad();
    root.CompareAll(types);
    root.BuildScripts();
    root.AfterBuildScripts();
}

class MsRoad2012Wire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side) {
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
        }
        road::SetUpRoadOptions(m_options);
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
    }
    void TearDown() override
    {
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
    }

    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    TMsClassesScope m_classes;
    kv::FixtureServer m_server{kv::FixtureModel::FromText(ReadText(QStringLiteral("road-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
};

} // namespace

TEST_F(MsRoad2012Wire, EveryKindInDependencyOrder)
{
    ASSERT_EQ(m_root->Collections->GetCount(), int(MsRootObjectTypes(11, 11).size()));
    m_server.Model().ClearJournal();
    RunPhases(*m_root, nullptr);
    // The order comes from the dependency list of each side.
    for (const QString &database : {QStringLiteral("RoadA"), QStringLiteral("RoadB")}) {
        const QStringList batches = m_server.Model().Batches(database);
        EXPECT_TRUE(std::any_of(batches.begin(), batches.end(), [](const QString &batch) {
            return batch.contains(QLatin1String("sys.key_encryptions"));
        })) << database.toStdString();
    }
    for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        if (!road::ComparedKinds().Contains(collection->ObjectType)) {
            EXPECT_EQ(collection->GetTotalCount(), 0) << collection->ObjectType;
            continue;
        }
        // Every class in every compared kind.
        for (int state : {csDifferent, csSourceOnly, csTargetOnly})
            EXPECT_GE(collection->GetStateCount(state), 1) << collection->ObjectType << " " << state;
        EXPECT_GE(collection->GetStateCount(csIdentical), 1) << collection->ObjectType;
    }
    ExpectGolden(FinalScript(*m_root, 0), QStringLiteral("road-2012.0.sql"));
    ExpectGolden(FinalScript(*m_root, 1), QStringLiteral("road-2012.1.sql"));

    // The statements of direction 0 in the order the server needs them.
    const QStringList to0 = TGoSplitter::SplitTexts(FinalScript(*m_root, 0));
    const auto at0 = [&](const char *pattern) {
        const int index = StatementIndex(to0, QString::fromLatin1(pattern));
        EXPECT_GE(index, 0) << pattern;
        return index;
    };
    // Schemas first, tables before the views and procedures that read them,
    // a foreign key after both of its tables.
    EXPECT_EQ(at0("^CREATE SCHEMA only_a_s"),
              StatementIndex(to0, QStringLiteral("^(CREATE|ALTER|DROP) (?!FULLTEXT)")));
    EXPECT_LT(at0("^CREATE SCHEMA only_a_s"), at0("^CREATE TABLE dbo\\.Invoices"));
    EXPECT_LT(at0("^ALTER TABLE dbo\\.Orders\\s+ADD Note"), at0("^CREATE VIEW dbo\\.vNew"));
    EXPECT_LT(at0("^ALTER TABLE dbo\\.Orders\\s+ADD Note"), at0("^ALTER VIEW dbo\\.vTotals"));
    EXPECT_LT(at0("^ALTER TABLE dbo\\.Orders\\s+ADD Note"), at0("^ALTER PROCEDURE dbo\\.pList"));
    EXPECT_LT(at0("^CREATE TABLE dbo\\.Invoices"), at0("ADD CONSTRAINT FK_Invoices_Orders"));
    EXPECT_LT(at0("^ALTER VIEW dbo\\.vTotals"), at0("^CREATE UNIQUE CLUSTERED INDEX CX_vTotals"));
    // A changed rule leaves its column before it is dropped and joins it
    // again once it is created.
    EXPECT_LT(at0("^EXEC sp_unbindrule N'dbo\\.Orders\\.Qty'"), at0("^DROP RULE dbo\\.R_Range"));
    EXPECT_LT(at0("^DROP RULE dbo\\.R_Range"), at0("^CREATE RULE dbo\\.R_Range"));
    EXPECT_LT(at0("^CREATE RULE dbo\\.R_Range"), at0("^EXEC sp_bindrule N'dbo\\.R_Range'"));
    // Creations before what uses them, drops in the reverse order.
    EXPECT_LT(at0("^CREATE PARTITION FUNCTION pfOnlyA"), at0("^CREATE PARTITION SCHEME psOnlyA"));
    EXPECT_LT(at0("^DROP PARTITION SCHEME psOnlyB"), at0("^DROP PARTITION FUNCTION pfOnlyB"));
    EXPECT_LT(at0("^CREATE QUEUE dbo\\.OnlyAQueue"), at0("^CREATE SERVICE \\[//Shop/OnlyAService\\]"));
    EXPECT_LT(at0("^CREATE MESSAGE TYPE \\[//Shop/OnlyA\\]"),
              at0("^CREATE CONTRACT \\[//Shop/OnlyAContract\\]"));
    EXPECT_LT(at0("^CREATE CONTRACT \\[//Shop/OnlyAContract\\]"),
              at0("^CREATE SERVICE \\[//Shop/OnlyAService\\]"));
    EXPECT_LT(at0("^DROP SERVICE \\[//Shop/OnlyBService\\]"),
              at0("^DROP CONTRACT \\[//Shop/OnlyBContract\\]"));
    EXPECT_LT(at0("^DROP CONTRACT \\[//Shop/OnlyBContract\\]"), at0("^DROP MESSAGE TYPE \\[//Shop/OnlyB\\]"));
    EXPECT_LT(at0("^DROP SERVICE \\[//Shop/OnlyBService\\]"), at0("DROP QUEUE dbo\\.OnlyBQueue"));
    // The changed contract leaves the service that uses it while it is
    // re-created, and joins it again.
    for (const QStringList &statements : {to0, TGoSplitter::SplitTexts(FinalScript(*m_root, 1))}) {
        const auto at = [&statements](const char *pattern) {
            return StatementIndex(statements, QString::fromLatin1(pattern));
        };
        const int leave = at("^(--[^\\n]*\\s+)*ALTER SERVICE \\[//Shop/DiffService\\] \\(\\s+DROP CONTRACT "
                             "\\[//Shop/DiffContract\\]\\)$");
        const int drop = at("^DROP CONTRACT \\[//Shop/DiffContract\\]");
        const int create = at("^CREATE CONTRACT \\[//Shop/DiffContract\\]");
        const int join = at("^ALTER SERVICE \\[//Shop/DiffService\\] \\(\\s+ADD CONTRACT "
                            "\\[//Shop/DiffContract\\]\\)$");
        EXPECT_GE(leave, 0);
        EXPECT_EQ(drop, leave + 1);
        EXPECT_LT(drop, create);
        EXPECT_EQ(join, create + 1);
    }
    EXPECT_LT(at0("^DROP TABLE dbo\\.Legacy"), at0("^DROP SCHEMA only_b_s"));
    EXPECT_LT(at0("^DROP TABLE dbo\\.Legacy"), at0("^DROP TYPE dbo\\.OldCode"));
    EXPECT_LT(at0("^DROP TABLE dbo\\.Legacy"), at0("^DROP XML SCHEMA COLLECTION dbo\\.OldSchema"));
    // A changed scheme that an index lies on cannot be dropped: its
    // re-creation is left commented under a note naming the index.
    EXPECT_EQ(StatementIndex(to0, QStringLiteral("^DROP PARTITION SCHEME psFg")), -1);
    const QString script0 = FinalScript(*m_root, 0);
    EXPECT_TRUE(script0.contains(QLatin1String(
        "-- On it: index IX_Orders_Years on dbo.Orders\r\n-- DROP PARTITION SCHEME psFg\r\nGO\r\n-- \r\n"
        "-- CREATE PARTITION SCHEME psFg\r\n")))
        << script0.toStdString();
    // A changed key or certificate cannot be created while it still exists:
    // its create stays commented with its drop, in both directions.
    const QRegularExpression commentLines(QStringLiteral("(^|\\n)[ \\t]*--[^\\n]*"));
    for (int direction = 0; direction < 2; ++direction) {
        const QString script = FinalScript(*m_root, direction);
        EXPECT_TRUE(script.contains(QLatin1String("-- CREATE SYMMETRIC KEY DiffSym")));
        for (const QString &statement : TGoSplitter::SplitTexts(script)) {
            const QString live = QString(statement).remove(commentLines).trimmed();
            for (const char *object :
                 {"SYMMETRIC KEY DiffSym", "ASYMMETRIC KEY DiffKey", "CERTIFICATE DiffCert"})
                EXPECT_FALSE(live.contains(QLatin1String(object))) << live.toStdString();
        }
    }
    // A re-created user is granted again what the source grants it: the
    // drop took its permissions, which both sides have alike.
    EXPECT_LT(at0("^DROP USER kind_user"), at0("^CREATE USER kind_user"));
    EXPECT_LT(at0("^CREATE USER kind_user"), at0("^GRANT SELECT\\s+ON dbo\\.Customers\\s+TO kind_user$"));
    // A membership joins after both principals exist.
    EXPECT_LT(at0("^ALTER USER diff_user"), at0("^ALTER ROLE diff_role\\s+ADD MEMBER diff_user"));
    // Permissions, then the full-text catalogs, come last: a catalog only
    // on the target drops first, the changes and creations come last, the
    // index after its catalog. A changed accent sensitivity is altered in
    // place: the catalog is never without its indexes.
    const int firstPermission = at0("^(GRANT|REVOKE) \\w+\\s+ON ");
    for (int i = 0; i < to0.size(); ++i) {
        const QString statement = to0[i].trimmed();
        if (i > firstPermission)
            EXPECT_TRUE(statement.contains(
                QRegularExpression(QStringLiteral("^(GRANT|REVOKE|CREATE FULLTEXT|ALTER FULLTEXT)"))))
                << statement.toStdString();
    }
    EXPECT_LT(at0("^DROP FULLTEXT CATALOG ftOnlyB"), at0("^CREATE SCHEMA"));
    EXPECT_GT(at0("^ALTER FULLTEXT CATALOG ftDiff\\s+REBUILD WITH ACCENT_SENSITIVITY = ON$"),
              firstPermission);
    EXPECT_EQ(StatementIndex(to0, QStringLiteral("^(DROP|CREATE) FULLTEXT CATALOG ftDiff")), -1);
    EXPECT_LT(at0("^CREATE FULLTEXT CATALOG ftOnlyA"), at0("^CREATE FULLTEXT INDEX ON dbo\\.Customers"));
    EXPECT_EQ(at0("^CREATE FULLTEXT INDEX ON dbo\\.Customers"), to0.size() - 1);

    // Direction 1 undoes the same in its own order.
    const QStringList to1 = TGoSplitter::SplitTexts(FinalScript(*m_root, 1));
    const auto at1 = [&](const char *pattern) {
        const int index = StatementIndex(to1, QString::fromLatin1(pattern));
        EXPECT_GE(index, 0) << pattern;
        return index;
    };
    EXPECT_LT(at1("^DROP FULLTEXT INDEX ON dbo\\.Customers"), at1("^DROP FULLTEXT CATALOG ftOnlyA"));
    EXPECT_LT(at1("^DROP FULLTEXT CATALOG ftOnlyA"), at1("^CREATE SCHEMA only_b_s"));
    EXPECT_LT(at1("^CREATE SCHEMA only_b_s"), at1("^CREATE TABLE dbo\\.Legacy"));
    EXPECT_LT(at1("^DROP INDEX IX_vTotals_Total"), at1("^ALTER VIEW dbo\\.vTotals"));
    EXPECT_LT(at1("^DROP SERVICE \\[//Shop/OnlyAService\\]"), at1("DROP QUEUE dbo\\.OnlyAQueue"));
    EXPECT_LT(at1("^DROP PARTITION SCHEME psOnlyA"), at1("^DROP PARTITION FUNCTION pfOnlyA"));
    EXPECT_LT(at1("^DROP CONTRACT \\[//Shop/OnlyAContract\\]"), at1("^DROP MESSAGE TYPE \\[//Shop/OnlyA\\]"));
    EXPECT_LT(at1("^CREATE MESSAGE TYPE \\[//Shop/OnlyB\\]"),
              at1("^CREATE CONTRACT \\[//Shop/OnlyBContract\\]"));
    EXPECT_LT(at1("^CREATE CONTRACT \\[//Shop/OnlyBContract\\]"),
              at1("^CREATE SERVICE \\[//Shop/OnlyBService\\]"));
    EXPECT_LT(at1("^DROP TABLE dbo\\.Invoices"), at1("^DROP SCHEMA only_a_s"));
    // Legacy's columns use a type and a collection that no binding row
    // names: the columns read tell.
    EXPECT_LT(at1("^CREATE TYPE dbo\\.OldCode"), at1("^CREATE TABLE dbo\\.Legacy"));
    EXPECT_LT(at1("^CREATE XML SCHEMA COLLECTION dbo\\.OldSchema"), at1("^CREATE TABLE dbo\\.Legacy"));
    EXPECT_LT(at1("^DROP SCHEMA only_a_s"), at1("^GRANT DELETE\\s+ON dbo\\.Orders"));
    EXPECT_LT(at1("^REVOKE SELECT\\s+ON dbo\\.vTotals"), at1("^CREATE FULLTEXT CATALOG ftOnlyB"));
}

TEST_F(MsRoad2012Wire, WithoutDependencyOrderTheKindsComeInAnOrderTheServerAccepts)
{
    m_options.SetUseDependency(false);
    RunPhases(*m_root, nullptr);
    for (int direction = 0; direction < 2; ++direction) {
        const QStringList statements = TGoSplitter::SplitTexts(FinalScript(*m_root, direction));
        const auto at = [&](const QString &pattern) {
            const int index = StatementIndex(statements, pattern);
            EXPECT_GE(index, 0) << pattern.toStdString();
            return index;
        };
        // What direction 0 creates direction 1 drops, and the other way.
        const QString created = direction == 0 ? QStringLiteral("OnlyA") : QStringLiteral("OnlyB");
        const QString dropped = direction == 0 ? QStringLiteral("OnlyB") : QStringLiteral("OnlyA");
        const auto named = [](const char *pattern, const QString &which) {
            return QString::fromLatin1(pattern).arg(which);
        };
        SCOPED_TRACE(direction);
        EXPECT_LT(at(named("^CREATE PARTITION FUNCTION pf%1", created)),
                  at(named("^CREATE PARTITION SCHEME ps%1", created)));
        EXPECT_LT(at(named("^DROP PARTITION SCHEME ps%1", dropped)),
                  at(named("^DROP PARTITION FUNCTION pf%1", dropped)));
        EXPECT_LT(at(named("^CREATE MESSAGE TYPE \\[//Shop/%1\\]", created)),
                  at(named("^CREATE CONTRACT \\[//Shop/%1Contract\\]", created)));
        EXPECT_LT(at(named("^CREATE CONTRACT \\[//Shop/%1Contract\\]", created)),
                  at(named("^CREATE SERVICE \\[//Shop/%1Service\\]", created)));
        EXPECT_LT(at(named("^CREATE QUEUE dbo\\.%1Queue", created)),
                  at(named("^CREATE SERVICE \\[//Shop/%1Service\\]", created)));
        EXPECT_LT(at(named("^DROP SERVICE \\[//Shop/%1Service\\]", dropped)),
                  at(named("^DROP CONTRACT \\[//Shop/%1Contract\\]", dropped)));
        EXPECT_LT(at(named("^DROP SERVICE \\[//Shop/%1Service\\]", dropped)),
                  at(named("^DROP QUEUE dbo\\.%1Queue", dropped)));
        EXPECT_LT(at(named("^DROP CONTRACT \\[//Shop/%1Contract\\]", dropped)),
                  at(named("^DROP MESSAGE TYPE \\[//Shop/%1\\]", dropped)));
    }
    // The types and collections a table uses come before it and go after it.
    const QStringList to0 = TGoSplitter::SplitTexts(FinalScript(*m_root, 0));
    const QStringList to1 = TGoSplitter::SplitTexts(FinalScript(*m_root, 1));
    EXPECT_LT(StatementIndex(to0, QStringLiteral("^DROP TABLE dbo\\.Legacy")),
              StatementIndex(to0, QStringLiteral("^DROP TYPE dbo\\.OldCode")));
    EXPECT_LT(StatementIndex(to1, QStringLiteral("^CREATE XML SCHEMA COLLECTION dbo\\.OldSchema")),
              StatementIndex(to1, QStringLiteral("^CREATE TABLE dbo\\.Legacy")));
}

TEST_F(MsRoad2012Wire, DirectionZeroRunsOnTheTargetInScriptOrder)
{
    RunPhases(*m_root, nullptr);
    const QString script = FinalScript(*m_root, 0);
    std::unique_ptr<TScriptExecuter> executer =
        RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    QStringList errors;
    executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        errors << error;
        action = eaIgnore;
    };
    m_server.Model().ClearJournal();
    executer->ExecuteText(script);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // Every batch in script order; the full-text statements commit what is
    // open and run with no transaction, the next statement begins a new one.
    const QRegularExpression outside(
        QStringLiteral("^(ALTER\\s+DATABASE|(CREATE|ALTER|DROP)\\s+FULLTEXT)\\s"),
        QRegularExpression::CaseInsensitiveOption);
    // The server gets each statement from its first word on: the comment
    // lines before it (the notes on keys and certificates) stay behind.
    const QRegularExpression leadingComments(QStringLiteral("^(\\s*--[^\\n]*(\\n|$))*\\s*"));
    QStringList expected;
    int statements = 0;
    bool inTransaction = false;
    for (const QString &batch : TGoSplitter::SplitTexts(script)) {
        const QString text = QString(batch).remove(leadingComments).trimmed();
        // A batch of comments alone (a drop left for the user to uncomment)
        // holds no statement.
        if (text.isEmpty())
            continue;
        const bool runsOutside = outside.match(text).hasMatch();
        if (runsOutside && inTransaction)
            expected << QStringLiteral("commit");
        else if (!runsOutside && !inTransaction)
            expected << QStringLiteral("begin");
        inTransaction = !runsOutside;
        expected << text;
        ++statements;
    }
    if (inTransaction)
        expected << QStringLiteral("commit");
    const QSet<QString> scriptBatches(expected.begin(), expected.end());
    EXPECT_EQ(RunJournal(m_server, scriptBatches), expected);
    EXPECT_EQ(executer->SuccessCount, statements);
    // Nothing of the run reaches the source.
    EXPECT_TRUE(road::Journal(m_server, QStringLiteral("RoadA")).isEmpty());

    // The script's statements touch every compared kind.
    for (int i = 0; i < road::ComparedKinds().Count(); ++i)
        EXPECT_TRUE(executer->TouchedTypes.Contains(road::ComparedKinds().Items(i)))
            << road::ComparedKinds().Items(i);
}

// What each side's model loads is what its strict state declares.
TEST_F(MsRoad2012Wire, EachDatabaseLoadsWhatItsStateDeclares)
{
    RunPhases(*m_root, nullptr);
    // Routes and remote service bindings are neither compared nor declared.
    const QSet<QString> &kinds = road::ComparedStateKinds();
    for (int side = 0; side < 2; ++side) {
        const QString name = m_db[side]->GetName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(kv::CompareFixtureStates(modelstate::NamesOf(m_server.Model().ObjectState(name), kinds),
                                           modelstate::FromModel(*m_db[side])),
                  QStringList());
    }
}

// Each direction runs on its target with no refusal and leaves it as the
// other side is, but for what the script leaves to the user under a note.
// So they do in the order of the kinds alone, without dependencies.
TEST_F(MsRoad2012Wire, EachDirectionConvergesOnItsStrictTarget)
{
    struct Leftover {
        const char *difference;
        const char *note; // what the script says of it
    };
    struct Case {
        int direction;
        const char *source;
        const char *target;
        std::vector<Leftover> leftovers;
    };
    const char *keyDrop =
        "-- Note: drop of this object may cause of problems. Uncomment the code if you sure.";
    const std::vector<Case> cases = {
        {0,
         "RoadA",
         "RoadB",
         {// A schema's owner is compared, never scripted.
          {"differs schema diff_s: expected 'owner diff_user', found 'owner dbo'", ""},
          // The scheme the index lies on is left commented.
          {"extra index dbo.Orders/IX_Orders_Years",
           "-- !!! The partition scheme psFg is in use and cannot be dropped and created again."},
          {"extra certificate OnlyBCert", keyDrop},
          {"extra asymmetric-key OnlyBKey", keyDrop},
          {"extra symmetric-key OnlyBSym", keyDrop}}},
        {1,
         "RoadB",
         "RoadA",
         {{"differs schema diff_s: expected 'owner dbo', found 'owner diff_user'", ""},
          // RoadB's index on psFg is one the comparison does not read.
          {"missing index dbo.Orders/IX_Orders_Years", ""},
          {"extra certificate OnlyACert", keyDrop},
          {"extra asymmetric-key OnlyAKey", keyDrop},
          {"extra symmetric-key OnlyASym", keyDrop}}},
    };
    for (const bool useDependency : {true, false}) {
        m_options.SetUseDependency(useDependency);
        RunPhases(*m_root, nullptr);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("direction %1, dependency order %2")
                             .arg(c.direction)
                             .arg(useDependency)
                             .toStdString());
            m_server.Model().ResetObjectStates();
            const QString script = FinalScript(*m_root, c.direction);
            std::unique_ptr<TScriptExecuter> executer =
                RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), c.direction);
            QStringList errors;
            executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
                errors << error;
                action = eaIgnore;
            };
            executer->ExecuteText(script);
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
            QStringList expected;
            for (const Leftover &leftover : c.leftovers) {
                expected << QString::fromUtf8(leftover.difference);
                EXPECT_TRUE(script.contains(QString::fromUtf8(leftover.note))) << leftover.note;
            }
            EXPECT_EQ(road::ConvergenceDifferences(m_server, QString::fromLatin1(c.source),
                                                   QString::fromLatin1(c.target)),
                      expected);
        }
    }
}

TEST_F(MsRoad2012Wire, AnAbortedRunLeavesTheTargetsFullTextCatalogs)
{
    RunPhases(*m_root, nullptr);
    const QString script = FinalScript(*m_root, 0);
    std::unique_ptr<TScriptExecuter> executer =
        RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    int failures = 0;
    executer->OnError = [&](TScriptExecuter *, const QString &, int &action, TBaseStatement *) {
        ++failures;
        action = eaAbort;
    };
    kv::FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^CREATE SCHEMA only_a_s"));
    m_server.Model().InjectFault(fault);
    m_server.Model().ClearJournal();
    const kv::FixtureObjectState before = m_server.Model().ObjectState(QStringLiteral("RoadB"));
    ASSERT_TRUE(before.Find(QStringLiteral("fulltext-catalog"), QStringLiteral("ftDiff")));
    executer->ExecuteText(script);
    EXPECT_EQ(failures, 1);
    // What ran before the failed statement outside its transaction touched
    // no catalog the source has: only the one the target alone has is gone.
    const QStringList journal = RunJournal(m_server, {});
    const int rollback = int(journal.indexOf(QStringLiteral("rollback")));
    ASSERT_GE(rollback, 0) << journal.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < rollback; ++i) {
        EXPECT_FALSE(journal[i].contains(QLatin1String("ftDiff"))) << journal[i].toStdString();
        EXPECT_FALSE(journal[i].contains(QLatin1String("FULLTEXT INDEX"))) << journal[i].toStdString();
    }
    EXPECT_EQ(journal.mid(0, rollback + 1),
              QStringList({QStringLiteral("DROP FULLTEXT CATALOG ftOnlyB"), QStringLiteral("begin"),
                           QStringLiteral("CREATE SCHEMA only_a_s\r\n  AUTHORIZATION [dbo]"),
                           QStringLiteral("rollback")}));
    // The target keeps all it had, ftDiff among it, but the catalog only it has.
    EXPECT_EQ(kv::CompareFixtureStates(before, m_server.Model().ObjectState(QStringLiteral("RoadB"))),
              QStringList{QStringLiteral("missing fulltext-catalog ftOnlyB")});
}

TEST_F(MsRoad2012Wire, RecomparisonAfterTheRunReadsTheTouchedKindsAgain)
{
    // The batches a load of the tables alone sends, beside the root's own.
    QSet<QString> tableQueries;
    {
        TnewMsCompareOptions tablesOnly;
        road::SetUpRoadOptions(tablesOnly);
        for (const TMsRootKind &kind : MsRootKinds()) {
            if (TkvlCompareOptionsCollection *typeOptions = tablesOnly.GetOptionsByType(kind.ObjectType))
                // Tables are compared under their schemas.
                typeOptions->SetEnabled(kind.ObjectType == otTableList || kind.ObjectType == otSchemaList);
        }
        auto tablesRoot = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &tablesOnly, m_db[1].get());
        m_server.Model().ClearJournal();
        RunPhases(*tablesRoot, nullptr);
        for (const QString &batch : m_server.Model().Batches()) {
            if (!batch.startsWith(QLatin1String("SELECT s.schema_id AS id, s.name")))
                tableQueries.insert(QString(batch).replace(QLatin1String("RoadA"), QLatin1String("RoadB")));
        }
    }

    m_server.Model().ClearJournal();
    RunPhases(*m_root, nullptr);
    const QStringList readBySource = m_server.Model().Batches(QStringLiteral("RoadA"));
    std::unique_ptr<TScriptExecuter> executer =
        RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    QStringList errors;
    executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        errors << error;
        action = eaIgnore;
    };
    executer->ExecuteText(FinalScript(*m_root, 0));
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

    // The target now answers every query as the source did, the state the
    // script of direction 0 produces (the rules go ahead of the fixture's).
    // A recomparison may ask the target what the first comparison asked
    // neither side (whether a function it now has is used): the questions
    // the source gets in a first recomparison are answered the same way
    // before the one that counts.
    QSet<QString> replayed;
    const auto replay = [&](const QStringList &batches) {
        for (const QString &batch : batches) {
            if (replayed.contains(batch))
                continue;
            replayed.insert(batch);
            kv::FixtureSession source;
            source.login = QStringLiteral("sa");
            source.database = QStringLiteral("RoadA");
            const QString asTarget = QString(batch).replace(QLatin1String("RoadA"), QLatin1String("RoadB"));
            m_server.Model().AddRule(QStringLiteral("RoadB"),
                                     QLatin1Char('^') + QRegularExpression::escape(asTarget.trimmed()) +
                                         QLatin1Char('$'),
                                     m_server.Model().Answer(source, batch));
        }
    };
    replay(readBySource);
    m_server.Model().ClearJournal();
    RunPhases(*m_root, &executer->TouchedTypes);
    replay(m_server.Model().Batches(QStringLiteral("RoadA")));
    RunPhases(*m_root, &executer->TouchedTypes);
    for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        EXPECT_EQ(collection->GetStateCount(csIdentical), collection->GetTotalCount())
            << collection->ObjectType;
    }
    EXPECT_EQ(FinalScript(*m_root, 0), QString());

    // A script of table statements touches the tables only: they are the
    // one compared kind read again, beside the filegroups, files and
    // dependencies the root reads after every load.
    std::unique_ptr<TScriptExecuter> tables =
        RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    tables->ExecuteText(QStringLiteral("ALTER TABLE dbo.Orders ADD Note2 int NULL\r\nGO\r\n"));
    EXPECT_EQ(tables->TouchedTypes, TkvlObjectTypeSet{otTableList});
    QVector<int> counts;
    for (int i = 0; i < m_root->Collections->GetCount(); ++i)
        counts << m_root->Collections->GetItems(i)->GetTotalCount();
    m_server.Model().ClearJournal();
    RunPhases(*m_root, &tables->TouchedTypes);
    const QRegularExpression rootQueries(QStringLiteral(
        "sys\\.filegroups g|sys\\.database_files f|sys\\.key_encryptions|do\\.name AS depname"));
    bool tablesRead = false;
    for (const QString &batch : m_server.Model().Batches()) {
        if (road::ConnectSequence().match(batch).hasMatch() && !batch.startsWith(QLatin1String("SELECT ")))
            continue;
        const QString asTarget = QString(batch).replace(QLatin1String("RoadA"), QLatin1String("RoadB"));
        if (rootQueries.match(batch).hasMatch())
            continue;
        EXPECT_TRUE(tableQueries.contains(asTarget))
            << "not a table query: " << batch.left(200).toStdString();
        tablesRead |= batch.contains(QLatin1String("WHERE o.type in ('U', 'S')"));
        for (const char *other :
             {"WHERE o.type = 'V'", "sys.sequences", "sys.service_queues", "sys.synonyms",
              "sys.partition_functions", "sys.fulltext_catalogs", "sys.symmetric_keys", "sys.certificates"})
            EXPECT_FALSE(batch.contains(QLatin1String(other))) << batch.left(200).toStdString();
        EXPECT_FALSE(batch.startsWith(QLatin1String("SELECT s.schema_id AS id, s.name")))
            << "schemas read again";
    }
    EXPECT_TRUE(tablesRead);
    for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = m_root->Collections->GetItems(i);
        EXPECT_EQ(collection->GetTotalCount(), counts[i]) << collection->ObjectType;
        EXPECT_EQ(collection->GetStateCount(csIdentical), collection->GetTotalCount())
            << collection->ObjectType;
    }
    EXPECT_EQ(FinalScript(*m_root, 0), QString());
}

namespace
{

// The road over a fixture text of its own: both databases connected, the
// options of the road, the phases run.
struct THostileRoadPair {
    explicit THostileRoadPair(const QString &fixtureText) : server(kv::FixtureModel::FromText(fixtureText))
    {
        server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side) {
            db[side] = NewMetaObject<TMSDatabase>();
            db[side]->SetHost(QStringLiteral("127.0.0.1,%1").arg(server.Port()));
            db[side]->SetName(names[side]);
            db[side]->SetWinAuth(false);
            db[side]->SetLogin(QStringLiteral("sa"));
            db[side]->SetPassword(QStringLiteral("Secret#1"));
            db[side]->ResetModifications(false);
            db[side]->SetupConnectionString();
            db[side]->Connection()->Open();
            db[side]->ServerVersion = 11;
            db[side]->ForDBKelvane = true;
        }
        road::SetUpRoadOptions(options);
        root = NewDatabaseItem<TMsDatabaseItem>(db[0].get(), &options, db[1].get());
        RunPhases(*root, nullptr);
    }
    ~THostileRoadPair()
    {
        root.reset();
        for (auto &d : db) {
            d->Connection()->Close();
            d.reset();
        }
        ResetInstalledProviders();
    }
    // Per compared kind, the count of each state.
    QStringList Counts() const
    {
        QStringList counts;
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *c = root->Collections->GetItems(i);
            counts << QStringLiteral("%1: %2 %3 %4 %5")
                          .arg(QString::number(c->ObjectType), QString::number(c->GetStateCount(csIdentical)),
                               QString::number(c->GetStateCount(csDifferent)),
                               QString::number(c->GetStateCount(csSourceOnly)),
                               QString::number(c->GetStateCount(csTargetOnly)));
        }
        return counts;
    }

    kv::ManualUtcClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    TMsClassesScope classes;
    kv::FixtureServer server;
    TMetaObjectPtr<TMSDatabase> db[2];
    TnewMsCompareOptions options;
    std::unique_ptr<TMsDatabaseItem> root;
};

// The renamed objects of the road in groups, by compared kind. Within a
// group whose kinds share one namespace (tables, views and procedures are
// all objects of dbo) a round gives no two objects one name.
struct THostileRoadGroup {
    std::vector<QStringList> kinds;
    bool sharedNamespace;
};

// Certificates, asymmetric and symmetric keys, queues, full-text catalogs
// and partition schemes: their names stand in row cells and the state
// blocks alone.
const THostileRoadGroup &HostileKeysAndStorage()
{
    static const THostileRoadGroup group{{{"DiffCert", "OnlyACert", "OnlyBCert", "SameCert"},
                                          {"DiffKey", "OnlyAKey", "OnlyBKey", "SameKey"},
                                          {"DiffSym", "OnlyASym", "OnlyBSym", "SameSym"},
                                          {"DiffQueue", "OnlyAQueue", "OnlyBQueue", "SameQueue"},
                                          {"ftDiff", "ftOnlyA", "ftOnlyB", "ftSame"},
                                          {"psOnlyA", "psOnlyB", "psSame"}},
                                         false};
    return group;
}

// Tables, views and procedures: their names also stand in the module
// texts that read them (and in a module's own header). The synonym
// Customers shares its name with the table and is renamed with it.
const THostileRoadGroup &HostileModulesAndTables()
{
    static const THostileRoadGroup group{{{"Customers", "Invoices", "Orders", "Legacy"},
                                          {"vEditable", "vNew", "vTotals", "vOld"},
                                          {"pList", "pNew", "pSame", "pOld"}},
                                         true};
    return group;
}

// Schemas, users with their roles (one kind), contracts and services:
// contracts and services are also named in the literals of the queries
// that read their parts. A user's login carries the user's name and is
// renamed with it.
const THostileRoadGroup &HostilePrincipalsAndBroker()
{
    static const THostileRoadGroup group{
        {{"diff_s", "only_a_s", "only_b_s", "same_s", "sales"},
         {"diff_user", "kind_user", "only_a", "only_b", "same_user", "diff_role", "same_role"},
         {"//Shop/DiffContract", "//Shop/OnlyAContract", "//Shop/OnlyBContract", "//Shop/SameContract"},
         {"//Shop/DiffService", "//Shop/OnlyAService", "//Shop/OnlyBService", "//Shop/SameService"}},
        false};
    return group;
}

// A text as the fixture file writes it inside a quoted cell or name.
QString FixtureEscaped(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\"\""))
        .replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return escaped;
}

// A name as the fixture file writes a quoted text.
QString FixtureQuoted(const QString &name)
{
    return QLatin1Char('"') + FixtureEscaped(name) + QLatin1Char('"');
}

// The text of a quoted cell (without its quotes) as the fixture reads it.
QString FixtureUnescaped(const QString &cell)
{
    QString text;
    for (qsizetype i = 0; i < cell.size(); ++i) {
        const QChar c = cell.at(i);
        if (c == QLatin1Char('"') && i + 1 < cell.size() && cell.at(i + 1) == QLatin1Char('"')) {
            text += c;
            ++i;
        } else if (c == QLatin1Char('\\') && i + 1 < cell.size()) {
            const QChar e = cell.at(++i);
            text += e == QLatin1Char('r')   ? QChar(u'\r')
                    : e == QLatin1Char('n') ? QChar(u'\n')
                    : e == QLatin1Char('t') ? QChar(u'\t')
                                            : e;
        } else {
            text += c;
        }
    }
    return text;
}

// A string literal's body as a rule's pattern matches it: quotes doubled as
// in the literal, the pattern's metacharacters escaped, CR and LF written
// as \r and \n so that the rule stays on its line.
QString PatternLiteralBody(const QString &name)
{
    QString pattern;
    const QString literal = QString(name).replace(QLatin1Char('\''), QStringLiteral("''"));
    for (const QChar c : literal) {
        if (c == QLatin1Char('\r'))
            pattern += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            pattern += QStringLiteral("\\n");
        else if (c.unicode() < 0x80 && !c.isLetterOrNumber() && c != QLatin1Char('_'))
            pattern += QLatin1Char('\\') + c;
        else
            pattern += c;
    }
    return pattern;
}

// The fixture text with each object renamed: every row cell that holds the
// old name; in a module text (a quoted cell) every qualified reference to
// it, in the bracketed form; in a rule's pattern the literal N'name' the
// query sends; and in a state block every word or list item that is the
// name, ends in ".name" or (a schema) begins with "name.". `found` counts
// the places each old name was replaced in.
QString RenameRoadObjects(QString text, const QHash<QString, QString> &renames, QHash<QString, int> *found)
{
    struct TRename {
        QRegularExpression cell, moduleReference, stateWord;
        QString patternFrom, patternTo, quoted, name, from;
    };
    std::vector<TRename> compiled;
    for (auto it = renames.begin(); it != renames.end(); ++it) {
        const QString from = QRegularExpression::escape(it.key());
        TRename r;
        r.cell = QRegularExpression(QStringLiteral("((?:^\\s*row\\s+|\\|)\\s*)") + from +
                                    QStringLiteral("(?=\\s*(?:\\||$))"));
        r.moduleReference =
            QRegularExpression(QStringLiteral("(?<![\\w\\]@#$.])(?:\\[(\\w+)\\]|(\\w+))\\.(?:\\[") + from +
                               QStringLiteral("\\]|") + from + QStringLiteral(")(?![\\w@#$])"));
        r.stateWord = QRegularExpression(QStringLiteral("((?:^|[\\s(,])(?:[A-Za-z_][A-Za-z0-9_]*\\.)?)") +
                                         from + QStringLiteral("(?=[\\s,).]|$)"));
        r.patternFrom = QStringLiteral("N'") + it.key() + QLatin1Char('\'');
        r.patternTo = QStringLiteral("N'") + PatternLiteralBody(it.value()) + QLatin1Char('\'');
        r.quoted = FixtureQuoted(it.value());
        r.name = it.value();
        r.from = it.key();
        compiled.push_back(std::move(r));
    }
    const QRegularExpression quotedCell(QStringLiteral("\"((?:[^\"]|\"\")*)\""));
    QStringList lines = text.split(QLatin1Char('\n'));
    bool inState = false;
    for (QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("state")) {
            inState = true;
            continue;
        }
        if (inState && trimmed == QLatin1String("end")) {
            inState = false;
            continue;
        }
        if (trimmed.startsWith(QLatin1String("rule "))) {
            for (const TRename &r : compiled) {
                (*found)[r.from] += int(line.count(r.patternFrom));
                line.replace(r.patternFrom, r.patternTo);
            }
            continue;
        }
        const bool row = trimmed.startsWith(QLatin1String("row "));
        if (!row && !inState)
            continue;
        for (const TRename &r : compiled) {
            const QRegularExpression &word = row ? r.cell : r.stateWord;
            for (QRegularExpressionMatch m = word.match(line); m.hasMatch(); m = word.match(line)) {
                line.replace(m.capturedStart(), m.capturedLength(), m.captured(1) + r.quoted);
                ++(*found)[r.from];
            }
        }
        if (!row)
            continue;
        // Module texts: the references in each quoted cell, rewritten in
        // the text the cell stands for and written back escaped.
        QString rewritten;
        qsizetype last = 0;
        for (QRegularExpressionMatchIterator cells = quotedCell.globalMatch(line); cells.hasNext();) {
            const QRegularExpressionMatch cell = cells.next();
            const QString original = FixtureUnescaped(cell.captured(1));
            QString value = original;
            for (const TRename &r : compiled) {
                for (QRegularExpressionMatch m = r.moduleReference.match(value); m.hasMatch();
                     m = r.moduleReference.match(value, m.capturedStart() + 1)) {
                    const QString schema = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
                    const QString reference =
                        BracketQuoteName(schema) + QLatin1Char('.') + BracketQuoteName(r.name);
                    value.replace(m.capturedStart(), m.capturedLength(), reference);
                    ++(*found)[r.from];
                }
            }
            rewritten += line.mid(last, cell.capturedStart() - last) +
                         (value == original ? cell.captured(0) : FixtureQuoted(value));
            last = cell.capturedEnd();
        }
        line = rewritten + line.mid(last);
    }
    return lines.join(QLatin1Char('\n'));
}

// Every name of a group, per round: round r gives the i-th object of a kind
// of m objects the name (offset + i + r * m), the offset parting the kinds
// of a shared namespace; after the rounds every kind has met every name.
std::vector<QHash<QString, QString>> HostileRounds(const THostileRoadGroup &group)
{
    const QStringList &hostile = HostileNames();
    qsizetype rounds = 0;
    for (const QStringList &kind : group.kinds)
        rounds = std::max(rounds, (hostile.size() + kind.size() - 1) / kind.size());
    std::vector<QHash<QString, QString>> result;
    for (qsizetype round = 0; round < rounds; ++round) {
        QHash<QString, QString> renames;
        qsizetype offset = 0;
        for (const QStringList &kind : group.kinds) {
            for (qsizetype i = 0; i < kind.size(); ++i)
                renames.insert(kind.at(i), hostile.at((offset + i + round * kind.size()) % hostile.size()));
            if (group.sharedNamespace)
                offset += kind.size();
        }
        result.push_back(renames);
    }
    return result;
}

// Runs the script of a direction on its target, put back as declared
// first, the errors going to `errors`: what still differs from the source
// afterwards, sorted.
QStringList RunOnTarget(THostileRoadPair &pair, int direction, QStringList *errors)
{
    pair.server.Model().ResetObjectStates();
    pair.server.Model().ClearJournal();
    std::unique_ptr<TScriptExecuter> executer =
        RequireGlobalClasses().GetScriptExecuterClass()(pair.root.get(), direction);
    executer->OnError = [errors](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        *errors << error;
        action = eaIgnore;
    };
    executer->ExecuteText(FinalScript(*pair.root, direction));
    const QString source = direction == 0 ? QStringLiteral("RoadA") : QStringLiteral("RoadB");
    const QString target = direction == 0 ? QStringLiteral("RoadB") : QStringLiteral("RoadA");
    QStringList differences = road::ConvergenceDifferences(pair.server, source, target);
    differences.sort();
    return differences;
}

// The differences a plain run leaves, with each renamed object under its
// new name as the state writes it.
QStringList RenamedDifferences(const QStringList &plain, const QHash<QString, QString> &renames)
{
    QStringList renamed;
    for (QString line : plain) {
        for (auto it = renames.begin(); it != renames.end(); ++it)
            line.replace(QRegularExpression(QStringLiteral("(?<!\\w)") +
                                            QRegularExpression::escape(it.key()) + QStringLiteral("(?!\\w)")),
                         kv::FixtureStateName({it.value()}));
        renamed << line;
    }
    renamed.sort();
    return renamed;
}

// The road with a group's objects renamed, in rounds, to names that run as
// T-SQL anywhere but in brackets, a literal or one comment line: both
// scripts keep every name there and lose no object and no statement;
// direction 0 reaches the target with each name as it is, and each
// direction leaves its strict target as the plain road does, under the new
// names.
void ExpectHostileRoad(const THostileRoadGroup &group)
{
    const QString plainText = ReadText(QStringLiteral("road-2012.fixture"));
    QStringList plainCounts;
    qsizetype plainStatements[2] = {0, 0};
    QStringList plainDifferences[2];
    {
        THostileRoadPair plain(plainText);
        plainCounts = plain.Counts();
        for (int direction = 0; direction < 2; ++direction) {
            plainStatements[direction] = TGoSplitter::SplitTexts(FinalScript(*plain.root, direction)).size();
            QStringList errors;
            plainDifferences[direction] = RunOnTarget(plain, direction, &errors);
            ASSERT_EQ(errors, QStringList()) << direction;
        }
    }
    const std::vector<QHash<QString, QString>> rounds = HostileRounds(group);
    for (size_t round = 0; round < rounds.size(); ++round) {
        const QHash<QString, QString> &renames = rounds[round];
        QStringList names = renames.values();
        names.removeDuplicates();
        SCOPED_TRACE(round);
        // Every object of the group stands somewhere in the fixture: a name
        // that matches none would test nothing.
        QHash<QString, int> found;
        THostileRoadPair pair(RenameRoadObjects(plainText, renames, &found));
        for (auto it = renames.begin(); it != renames.end(); ++it)
            EXPECT_GT(found.value(it.key()), 0) << it.key().toStdString();
        EXPECT_EQ(pair.Counts(), plainCounts);
        for (int direction = 0; direction < 2; ++direction) {
            const QString script = FinalScript(*pair.root, direction);
            EXPECT_EQ(TGoSplitter::SplitTexts(script).size(), plainStatements[direction]) << direction;
            EXPECT_EQ(EscapedNameToken(script, names), QString()) << direction;
        }

        // Direction 0 on the target: every statement arrives as written, each
        // name in it byte for byte.
        QStringList errors;
        const QStringList differences = RunOnTarget(pair, 0, &errors);
        EXPECT_EQ(errors, QStringList());
        const QString script = FinalScript(*pair.root, 0);
        const QStringList sent = pair.server.Model().Batches(QStringLiteral("RoadB"));
        for (const QString &name : names) {
            const QString bracketed = BracketQuoteName(name);
            for (const QString &statement : TGoSplitter::SplitTexts(script)) {
                QString live = statement;
                live.remove(QRegularExpression(QStringLiteral("(^|\n)[ \t]*--[^\r\n]*")));
                if (!live.contains(bracketed))
                    continue;
                EXPECT_TRUE(std::any_of(sent.begin(), sent.end(),
                                        [&](const QString &batch) { return batch.contains(bracketed); }))
                    << name.toStdString() << " in " << live.toStdString();
            }
        }
        // No object lost or made under another name, in either direction.
        EXPECT_EQ(differences, RenamedDifferences(plainDifferences[0], renames));
        errors.clear();
        EXPECT_EQ(RunOnTarget(pair, 1, &errors), RenamedDifferences(plainDifferences[1], renames));
        EXPECT_EQ(errors, QStringList());
    }
}

} // namespace

TEST(MsRoad2012HostileNames, KeysQueuesCatalogsAndSchemesStayQuotedAndReachTheTarget)
{
    ExpectHostileRoad(HostileKeysAndStorage());
}

TEST(MsRoad2012HostileNames, TablesViewsAndProceduresStayQuotedAndReachTheTarget)
{
    ExpectHostileRoad(HostileModulesAndTables());
}

TEST(MsRoad2012HostileNames, SchemasPrincipalsContractsAndServicesStayQuotedAndReachTheTarget)
{
    ExpectHostileRoad(HostilePrincipalsAndBroker());
}
