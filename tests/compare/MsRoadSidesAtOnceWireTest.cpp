// The two sides of a comparison load at once, each on its own connection to
// the fixture server: whichever side answers first, the scripts and the
// progress the caller sees are those of a load one side after the other;
// an error of the target is reported as such, and the cancel flag stops
// both sides.

#include "RoadTestSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QHashSeed>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{

using road::FinalScript;
using road::ReadText;

// A road of the 2012 pair on a server of its own.
class TSidesRoad
{
public:
    TSidesRoad() : m_server(kv::FixtureModel::FromText(ReadText(QStringLiteral("road-2012.fixture"))))
    {
        m_server.Start();
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side)
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
        road::SetUpRoadOptions(m_options);
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
        m_root->OnLoadProgress = [this](TkvlCompareItemsCollection *collection, int count, int side) {
            Events
                << QStringLiteral("load %1 %2 side %3").arg(int(collection->ObjectType)).arg(count).arg(side);
        };
        m_root->OnCompareProgress = [this](TkvlObjectType type) {
            Events << QStringLiteral("compare %1").arg(int(type));
        };
        m_server.Model().ClearJournal();
    }
    ~TSidesRoad()
    {
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
    }

    void Analyze()
    {
        m_root->Analyze(nullptr, [this](const QString &message) {
            EXPECT_EQ(std::this_thread::get_id(), m_caller);
            Events << message;
        });
    }
    void Run()
    {
        Analyze();
        m_root->AfterLoad();
        m_root->CompareAll(nullptr);
        m_root->BuildScripts();
        m_root->AfterBuildScripts();
    }
    // Every batch of one database from this process on waits `ms` first.
    void DelayBatches(const QString &database, int ms)
    {
        kv::FixtureFault delay;
        delay.kind = kv::FixtureFault::Delay;
        delay.database = database;
        delay.remaining = -1;
        delay.delayMs = ms;
        m_server.Model().InjectFault(delay);
    }

    kv::FixtureServer &Server() { return m_server; }
    TMsDatabaseItem &Root() { return *m_root; }
    TMSDatabase &Side(int side) { return *m_db[side]; }
    QStringList Events;

private:
    std::thread::id m_caller = std::this_thread::get_id();
    kv::FixtureServer m_server;
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
};

class MsRoadSidesAtOnce : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    }
    void TearDown() override { ResetInstalledProviders(); }

    TMsClassesScope m_classes;
};

struct TRoadRun {
    QString Scripts[2];
    QStringList Events;
};

} // namespace

TEST_F(MsRoadSidesAtOnce, TwoRunsGiveTheSameScriptsAndEventsWhicheverSideIsSlow)
{
    TRoadRun runs[2];
    const QString slow[2] = {QStringLiteral("RoadB"), QStringLiteral("RoadA")};
    for (int run = 0; run < 2; ++run) {
        QHashSeed::resetRandomGlobalSeed();
        // Table rebuilds name their temporary tables after the time.
        kv::ManualUtcClock clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
        TSidesRoad road;
        road.DelayBatches(slow[run], 30);
        road.Run();
        for (int direction = 0; direction < 2; ++direction)
            runs[run].Scripts[direction] = FinalScript(road.Root(), direction);
        runs[run].Events = road.Events;
        // Both sides loaded: each sent its batches.
        for (const QString &database : {QStringLiteral("RoadA"), QStringLiteral("RoadB")})
            EXPECT_FALSE(road.Server().Model().Batches(database).isEmpty()) << database.toStdString();
    }
    ASSERT_FALSE(runs[0].Scripts[0].isEmpty());
    for (int direction = 0; direction < 2; ++direction)
        EXPECT_EQ(runs[0].Scripts[direction], runs[1].Scripts[direction]) << "direction " << direction;
    EXPECT_GT(runs[0].Events.size(), 10);
    EXPECT_EQ(runs[0].Events, runs[1].Events);
}

TEST_F(MsRoadSidesAtOnce, AnErrorOfTheTargetsColumnQueryIsReportedAsItStands)
{
    TSidesRoad road;
    // The columns of the tables (not those of views, functions or table
    // types) fail on the target.
    kv::FixtureItem error;
    error.kind = kv::FixtureItem::Error;
    error.number = 207;
    error.severity = 16;
    error.state = 1;
    error.text = QStringLiteral("Invalid column name 'is_sparse'.");
    road.Server().Model().AddRule(
        QStringLiteral("RoadB"),
        QStringLiteral(R"(^SELECT c\.name, c\.column_id AS colid(?!.*tb\.type = 'V')(?!.*)"
                       R"(tb\.type IN \('IF')(?!.*table_types))"),
        {error});
    // Slow the source, so that the target fails first.
    road.DelayBatches(QStringLiteral("RoadA"), 30);
    try {
        road.Analyze();
        FAIL() << "the target's error was not reported";
    } catch (const kv::EDbError &e) {
        EXPECT_EQ(e.NativeError(), 207);
        EXPECT_EQ(e.Message(), error.text);
    }
    // The source loaded its tables as it does alone; the target's columns
    // query went alone after its batch failed, and then nothing else.
    const QStringList target = road.Server().Model().Batches(QStringLiteral("RoadB"));
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(target.last().startsWith(QLatin1String("SELECT c.name, c.column_id AS colid")))
        << target.last().toStdString();
}

TEST_F(MsRoadSidesAtOnce, TheCancelFlagStopsBothSidesInTheirRunningQueries)
{
    TSidesRoad road;
    road.DelayBatches(QStringLiteral("RoadA"), 20000);
    road.DelayBatches(QStringLiteral("RoadB"), 20000);
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        // Once both sides wait on their first batch, the user cancels.
        while (!done) {
            kv::FixtureModel &model = road.Server().Model();
            if (!model.Batches(QStringLiteral("RoadA")).isEmpty() &&
                !model.Batches(QStringLiteral("RoadB")).isEmpty()) {
                road.Root().Cancelled = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    road.Analyze();
    done = true;
    canceller.join();
    EXPECT_TRUE(road.Root().Cancelled);
    // Each side had its running query stopped and sent nothing after it.
    for (const QString &database : {QStringLiteral("RoadA"), QStringLiteral("RoadB")}) {
        EXPECT_EQ(road.Server().Model().Batches(database).size(), 1) << database.toStdString();
        const std::vector<kv::FixtureJournalEntry> journal = road.Server().Model().Journal();
        EXPECT_TRUE(std::any_of(journal.begin(), journal.end(), [&](const kv::FixtureJournalEntry &entry) {
            return entry.kind == QLatin1String("attention") &&
                   entry.database.compare(database, Qt::CaseInsensitive) == 0;
        })) << database.toStdString();
    }
    // Nothing was paired.
    for (int i = 0; i < road.Root().Collections->GetCount(); ++i)
        EXPECT_EQ(road.Root().Collections->GetItems(i)->GetTotalCount(), 0);
    // Both connections go on serving queries.
    road.Server().Model().ClearFaults();
    for (int side = 0; side < 2; ++side)
        EXPECT_NO_THROW(road.Side(side).ExecQuery(QStringLiteral("SELECT @@SPID"), nullptr)) << side;
}

TEST_F(MsRoadSidesAtOnce, AFailingSideLeavesTheOtherSidesRunningQueryAlone)
{
    // The other side may be writing its batch to the wire when one side
    // fails: a cancel sent from another thread then lands in the middle of
    // it. So a failure only refuses the other side's next queries; the one
    // it runs ends by itself, and the connection stays in step.
    TSidesRoad road;
    kv::FixtureFault error;
    error.kind = kv::FixtureFault::Error;
    error.database = QStringLiteral("RoadA");
    error.match = QRegularExpression(QStringLiteral("sys\\.all_sql_modules"));
    road.Server().Model().InjectFault(error);
    kv::FixtureFault delay;
    delay.kind = kv::FixtureFault::Delay;
    delay.database = QStringLiteral("RoadB");
    delay.match = error.match;
    delay.delayMs = 1500;
    road.Server().Model().InjectFault(delay);
    // Slow the source's batches before its failing one, so that the target
    // runs its slow query when the source fails however busy the machine.
    road.DelayBatches(QStringLiteral("RoadA"), 100);
    try {
        road.Analyze();
        FAIL() << "the source's error was not reported";
    } catch (const kv::EDbError &e) {
        EXPECT_EQ(e.Message(), error.text);
    }
    EXPECT_FALSE(road.Root().Cancelled);
    const std::vector<kv::FixtureJournalEntry> journal = road.Server().Model().Journal();
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(), [](const kv::FixtureJournalEntry &entry) {
        return entry.kind == QLatin1String("attention");
    }));
    // The target's slow query was answered and nothing was sent after it.
    const QStringList target = road.Server().Model().Batches(QStringLiteral("RoadB"));
    ASSERT_FALSE(target.isEmpty());
    EXPECT_TRUE(target.last().contains(QLatin1String("sys.all_sql_modules"))) << target.last().toStdString();
    road.Server().Model().ClearFaults();
    for (int side = 0; side < 2; ++side)
        EXPECT_NO_THROW(road.Side(side).ExecQuery(QStringLiteral("SELECT @@SPID"), nullptr)) << side;
}
