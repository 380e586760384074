// A second road of a comparison through the ODBC driver and the fixture
// server on two SQL Server 2012 databases, InUseA and InUseB, whose
// differences touch objects other objects use: types and collections under
// columns and parameters, keys under foreign keys, contracts under
// services, tables on one side only on types and collections of that side,
// a full-text catalog holding an index, a table rebuilt under a foreign key,
// a table on a scheme that would be re-created and a column default calling
// a re-created sequence. Each direction runs on a fresh strict target and
// converges.

#include "ModelStateSupport.h"
#include "RoadTestSupport.h"
#include "StrictRunSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

namespace
{

void SetUpInUseOptions(TnewMsCompareOptions &options)
{
    road::SetUpRoadOptions(options);
    // A column's identity, seed and increment, off by default, are compared:
    // Regions, under the foreign key of Shops, differs in its identity.
    if (TkvlCompareOptionsCollection *columns = options.GetOptionsByType(otFieldList))
        for (const quint16 id : {quint16(113), quint16(153), quint16(154)})
            if (TkvlCompareOption *option = columns->FindOption(id))
                option->Compared = true;
}

void RunInUsePhases(TkvlDatabaseItem &root)
{
    root.Analyze(nullptr);
    root.AfterLoad();
    root.CompareAll(nullptr);
    root.BuildScripts();
    root.AfterBuildScripts();
}

class MsRoadInUse : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("InUseA"), QStringLiteral("InUseB")};
        for (int side = 0; side < 2; ++side) {
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
        }
        SetUpInUseOptions(m_options);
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
    kv::FixtureServer m_server{
        kv::FixtureModel::FromText(road::ReadText(QStringLiteral("road-2012-inuse.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
};

} // namespace

TEST_F(MsRoadInUse, BothScriptsMatchTheirGoldens)
{
    RunInUsePhases(*m_root);
    road::ExpectGolden(road::FinalScript(*m_root, 0), QStringLiteral("road-2012-inuse.0.sql"));
    road::ExpectGolden(road::FinalScript(*m_root, 1), QStringLiteral("road-2012-inuse.1.sql"));
}

// OrderNo starts elsewhere on each side, so it is dropped and created
// again; the default of Shops.Code that calls it goes before the drop and
// comes back after the create, in both directions, with and without the
// dependency order.
TEST_F(MsRoadInUse, DefaultsCallingARecreatedSequenceMoveAroundIt)
{
    const QString steps[] = {
        QStringLiteral("ALTER TABLE dbo.Shops\r\nDROP CONSTRAINT DF_Shops_Code\r\nGO"),
        QStringLiteral("DROP SEQUENCE dbo.OrderNo\r\nGO"),
        QStringLiteral("CREATE SEQUENCE dbo.OrderNo\r\n"),
        QStringLiteral("ALTER TABLE dbo.Shops\r\nADD CONSTRAINT DF_Shops_Code DEFAULT (NEXT VALUE FOR "
                       "[dbo].[OrderNo]) FOR Code\r\nGO"),
    };
    for (const bool useDependency : {true, false}) {
        m_options.SetUseDependency(useDependency);
        RunInUsePhases(*m_root);
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(QStringLiteral("direction %1, dependency order %2")
                             .arg(direction)
                             .arg(useDependency)
                             .toStdString());
            const QString script = road::FinalScript(*m_root, direction);
            qsizetype at = -1;
            for (const QString &step : steps) {
                const qsizetype next = script.indexOf(step, at + 1);
                EXPECT_GT(next, at) << step.toStdString();
                at = std::max(at, next);
            }
        }
    }
}

TEST_F(MsRoadInUse, EachDatabaseLoadsWhatItsStateDeclares)
{
    RunInUsePhases(*m_root);
    const QSet<QString> &kinds = road::ComparedStateKinds();
    for (int side = 0; side < 2; ++side) {
        const QString name = m_db[side]->GetName();
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(kv::CompareFixtureStates(modelstate::NamesOf(m_server.Model().ObjectState(name), kinds),
                                           modelstate::FromModel(*m_db[side])),
                  QStringList());
    }
}

// Each direction runs on a fresh strict target with no refusal and leaves
// it as the other side is, but for what the script leaves to the user
// under a note, with and without the dependency order.
TEST_F(MsRoadInUse, EachDirectionConvergesOnAFreshStrictTarget)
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
         "InUseA",
         "InUseB",
         {// A schema's owner is compared, never scripted.
          {"differs schema diff_s: expected 'owner diff_user', found 'owner dbo'", ""},
          {"extra index dbo.Orders/IX_Orders_Years",
           "-- !!! The partition scheme psFg is in use and cannot be dropped and created again."},
          {"extra certificate OnlyBCert", keyDrop},
          {"extra asymmetric-key OnlyBKey", keyDrop},
          {"extra symmetric-key OnlyBSym", keyDrop}}},
        {1,
         "InUseB",
         "InUseA",
         {{"differs schema diff_s: expected 'owner dbo', found 'owner diff_user'", ""},
          // InUseB's index on psFg is one the comparison does not read.
          {"missing index dbo.Orders/IX_Orders_Years", ""},
          {"extra certificate OnlyACert", keyDrop},
          {"extra asymmetric-key OnlyAKey", keyDrop},
          {"extra symmetric-key OnlyASym", keyDrop}}},
    };
    for (const bool useDependency : {true, false}) {
        m_options.SetUseDependency(useDependency);
        RunInUsePhases(*m_root);
        for (const Case &c : cases) {
            SCOPED_TRACE(QStringLiteral("direction %1, dependency order %2")
                             .arg(c.direction)
                             .arg(useDependency)
                             .toStdString());
            m_server.Model().ResetObjectStates();
            const QString script = road::FinalScript(*m_root, c.direction);
            const QStringList errors = strictrun::RunScript(*m_root, c.direction, script);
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
