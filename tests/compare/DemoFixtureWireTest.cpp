// The demo's two databases, compared through the ODBC driver and the
// fixture server as the program compares them: the default options (every
// kind enabled) get an answer to every catalog query, tables, views,
// procedures and functions show every state, and the script of direction 0
// runs on the strict target without an error, after which a comparison
// finds the same differences.

#include "RoadTestSupport.h"
#include "StrictRunSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccessFixture.h"
#include "tools/fixture-server/FixtureServer.h"
#include "tools/fixture-server/StrictEvaluator.h"

#include <QMap>
#include <gtest/gtest.h>

namespace
{

const QString kDemoFixture = QStringLiteral(KV_FIXTURES_DIR "/../../resources/demo/demo.fixture");
const QString kSource = QStringLiteral("KelvaneDemoSource");
const QString kTarget = QStringLiteral("KelvaneDemoTarget");

void RunDemoPhases(TkvlDatabaseItem &root, const TkvlObjectTypeSet *types)
{
    root.Analyze(types);
    root.AfterLoad();
    root.CompareAll(types);
    root.BuildScripts();
    root.AfterBuildScripts();
}

// The state counts of every collection, by its kind.
QMap<int, QList<int>> StateCounts(TkvlDatabaseItem &root)
{
    QMap<int, QList<int>> counts;
    for (int i = 0; i < root.Collections->GetCount(); ++i) {
        TkvlCompareItemsCollection *collection = root.Collections->GetItems(i);
        QList<int> states;
        for (int state : {csIdentical, csDifferent, csSourceOnly, csTargetOnly})
            states << collection->GetStateCount(state);
        counts.insert(collection->ObjectType, states);
    }
    return counts;
}

class DemoFixtureWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        ASSERT_FALSE(m_server.Model().Logins().empty());
        m_login = m_server.Model().Logins().front();
        const QString names[2] = {kSource, kTarget};
        for (int side = 0; side < 2; ++side) {
            m_db[side] = NewMetaObject<TMSDatabase>();
            m_db[side]->SetHost(QStringLiteral("127.0.0.1,%1").arg(m_server.Port()));
            m_db[side]->SetName(names[side]);
            m_db[side]->SetWinAuth(false);
            m_db[side]->SetLogin(m_login.name);
            m_db[side]->SetPassword(m_login.password);
            m_db[side]->ResetModifications(false);
            m_db[side]->SetupConnectionString();
            m_db[side]->Connection()->Open();
            m_db[side]->ServerVersion = 11;
            m_db[side]->ForDBKelvane = true;
        }
        // The program's defaults: every kind is compared.
        m_options.SetDefaults();
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
    }
    void TearDown() override
    {
        m_root.reset();
        for (auto &db : m_db) {
            if (db) {
                db->Connection()->Close();
                db.reset();
            }
        }
        ResetInstalledProviders();
    }

    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    TMsClassesScope m_classes;
    kv::FixtureServer m_server{kv::FixtureModel::FromFile(kDemoFixture)};
    kv::FixtureLogin m_login;
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
};

} // namespace

TEST_F(DemoFixtureWire, TheDefaultOptionsGetAnAnswerToEveryQueryAndEveryState)
{
    for (const TMsRootKind &kind : MsRootKinds()) {
        if (TkvlCompareOptionsCollection *typeOptions = m_options.GetOptionsByType(kind.ObjectType))
            EXPECT_TRUE(typeOptions->IsEnabled()) << kind.ObjectType;
    }
    m_server.Model().ClearJournal();
    RunDemoPhases(*m_root, nullptr);

    // Every batch the comparison sent, asked again of a fresh copy of the
    // fixture, gets no "no rule" error.
    const std::shared_ptr<kv::FixtureModel> fresh = kv::StrictFixtureFromFile(kDemoFixture);
    int batches = 0;
    for (const kv::FixtureJournalEntry &entry : m_server.Model().Journal()) {
        if (entry.kind != QLatin1String("batch"))
            continue;
        ++batches;
        kv::FixtureSession session;
        session.login = m_login.name;
        session.database = entry.database;
        for (const kv::FixtureItem &item : fresh->Answer(session, entry.text)) {
            EXPECT_FALSE(item.kind == kv::FixtureItem::Error && item.number == 50000)
                << entry.database.toStdString() << ": " << item.text.toStdString();
        }
    }
    EXPECT_GT(batches, 50);

    // Tables, views, procedures and functions: the same on both sides,
    // different, and on one side only.
    for (int kind : {int(otTableList), int(otViewList), int(otProcedureList), int(otUDFList)}) {
        TkvlCompareItemsCollection *collection = nullptr;
        for (int i = 0; i < m_root->Collections->GetCount(); ++i)
            if (m_root->Collections->GetItems(i)->ObjectType == kind)
                collection = m_root->Collections->GetItems(i);
        ASSERT_NE(collection, nullptr) << kind;
        for (int state : {csIdentical, csDifferent, csSourceOnly, csTargetOnly})
            EXPECT_GE(collection->GetStateCount(state), 1) << kind << " " << state;
    }
    EXPECT_FALSE(road::FinalScript(*m_root, 0).isEmpty());
    EXPECT_FALSE(road::FinalScript(*m_root, 1).isEmpty());
}

TEST_F(DemoFixtureWire, DirectionZeroRunsOnTheStrictTargetAndARecompareFindsTheSameDifferences)
{
    ASSERT_TRUE(m_server.Model().IsStrict(kTarget));
    RunDemoPhases(*m_root, nullptr);
    const QMap<int, QList<int>> before = StateCounts(*m_root);
    const QString script0 = road::FinalScript(*m_root, 0);
    const QString script1 = road::FinalScript(*m_root, 1);
    ASSERT_FALSE(script0.isEmpty());
    const kv::FixtureObjectState declared = m_server.Model().ObjectState(kTarget);

    std::unique_ptr<TScriptExecuter> executer = RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), 0);
    QStringList errors;
    executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
        errors << error;
        action = eaIgnore;
    };
    executer->ExecuteText(script0);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The run changed the target's objects as SQL Server would.
    EXPECT_FALSE(kv::CompareFixtureStates(declared, m_server.Model().ObjectState(kTarget)).isEmpty());

    // The catalog answers stay those of the fixture: the same differences.
    RunDemoPhases(*m_root, &executer->TouchedTypes);
    EXPECT_EQ(StateCounts(*m_root), before);
    EXPECT_EQ(road::FinalScript(*m_root, 0), script0);
    EXPECT_EQ(road::FinalScript(*m_root, 1), script1);
}
