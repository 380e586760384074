// The road of a comparison through the ODBC driver and the fixture server:
// the root's own collections over two connected 2012 databases, the
// comparison, both final scripts, the run of direction 0 on the target by
// the SQL Server executer, and the recomparison of the touched kinds.

#include "ModelStateSupport.h"
#include "RoadTestSupport.h"

#include "NoDepsCalculator.h"
#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/GoSplitter.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencyList.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{

using road::ExpectGolden;
using road::FinalScript;
using road::ReadText;

class TRoadRoot : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TNoDeps>(this);
    }
};

// The whole-database table queries of the table fixture, answered with no
// rows: neither database has a table.
QString EmptyTableAnswers()
{
    QString rules;
    bool keep = false;
    for (const QString &line : ReadText(QStringLiteral("tables2008.fixture")).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("rule ")))
            keep =
                !trimmed.contains(QLatin1String("N'")) && !trimmed.contains(QLatin1String("sys\\.schemas s"));
        if (keep && !trimmed.startsWith(QLatin1String("row ")) &&
            !trimmed.startsWith(QLatin1String("repeat ")))
            rules += line + QLatin1Char('\n');
        if (trimmed == QLatin1String("end"))
            keep = false;
    }
    return rules;
}

// The Service Broker databases, strict, and the connect sequence of a 2012
// database beside them, and no table.
QString RoadFixture()
{
    return ReadText(QStringLiteral("compare-2012-sec-broker.fixture")) + QStringLiteral("\nshared\n") +
           EmptyTableAnswers() + road::ConnectSequence2012(QStringLiteral("Broker[AB]"));
}

} // namespace

TEST(MsRoadWire, BrokerKindsThroughTheRootsCollectionsAndTheExecuter)
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    TMsClassesScope classes;
    kv::FixtureServer server(kv::FixtureModel::FromText(RoadFixture()));
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
    TMetaObjectPtr<TMSDatabase> db[2];
    const QString names[2] = {QStringLiteral("BrokerA"), QStringLiteral("BrokerB")};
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
    }
    const TkvlObjectTypeSet broker{otMessageTypeList, otContractList, otQueueList,
                                   otServiceList,     otRouteList,    otRemoteServiceBindingList};
    TnewMsCompareOptions options;
    options.SetDefaults();
    for (const TMsRootKind &kind : MsRootKinds()) {
        if (TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(kind.ObjectType))
            // Queues are compared under their schemas.
            typeOptions->SetEnabled(broker.Contains(kind.ObjectType) || kind.ObjectType == otSchemaList ||
                                    kind.ObjectType == otTableList);
    }
    {
        auto root = NewDatabaseItem<TRoadRoot>(db[0].get(), &options, db[1].get());
        ASSERT_EQ(root->Collections->GetCount(), int(MsRootObjectTypes(11, 11).size()));
        root->Analyze(nullptr);
        root->AfterLoad();
        root->CompareAll(nullptr);
        root->BuildScripts();
        root->AfterBuildScripts();
        // Each side's model holds what its strict state declares (the
        // users the bindings name are not compared, so not loaded).
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(kv::CompareFixtureStates(
                          modelstate::NamesOf(
                              server.Model().ObjectState(names[side]),
                              {QStringLiteral("message-type"), QStringLiteral("contract"),
                               QStringLiteral("queue"), QStringLiteral("service"), QStringLiteral("route"),
                               QStringLiteral("remote-service-binding"), QStringLiteral("filegroup")}),
                          modelstate::FromModel(*db[side])),
                      QStringList())
                << names[side].toStdString();
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            if (collection->ObjectType == otSchemaList)
                continue;
            const int expected = broker.Contains(collection->ObjectType) ? 1 : 0;
            for (int state : {csIdentical, csDifferent, csSourceOnly, csTargetOnly})
                EXPECT_EQ(collection->GetStateCount(state), expected)
                    << collection->ObjectType << " " << state;
        }
        ExpectGolden(FinalScript(*root, 0), QStringLiteral("road-2012-broker.0.sql"));
        ExpectGolden(FinalScript(*root, 1), QStringLiteral("road-2012-broker.1.sql"));

        // Direction 0 on the target: every statement in script order, in
        // one transaction that commits.
        const QString script = FinalScript(*root, 0);
        std::unique_ptr<TScriptExecuter> executer =
            RequireGlobalClasses().GetScriptExecuterClass()(root.get(), 0);
        QStringList errors;
        executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
            errors << error;
            action = eaIgnore;
        };
        server.Model().ClearJournal();
        executer->ExecuteText(script);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        // The server gets each statement from its first word on: the note
        // before a service leaves a re-created contract stays behind.
        const QRegularExpression leadingComments(QStringLiteral("^(\\s*--[^\\n]*(\\n|$))*\\s*"));
        QStringList expected;
        for (const QString &batch : TGoSplitter::SplitTexts(script))
            expected << QString(batch).remove(leadingComments).trimmed();
        QStringList sent;
        QStringList requests;
        for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
            if (entry.database.compare(QLatin1String("BrokerB"), Qt::CaseInsensitive) != 0)
                continue;
            if (entry.kind == QLatin1String("batch") && !road::ConnectSequence().match(entry.text).hasMatch())
                sent << entry.text.trimmed();
            else if (entry.kind != QLatin1String("batch") && entry.kind != QLatin1String("login"))
                requests << entry.kind;
        }
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(executer->SuccessCount, expected.size());
        // One transaction around the script; the driver's empty one after
        // the commit follows.
        ASSERT_GE(requests.size(), 2);
        EXPECT_EQ(requests.mid(0, 2), (QStringList{QStringLiteral("begin"), QStringLiteral("commit")}));
        // Broker statements touch every compared kind.
        TkvlObjectTypeSet every;
        root->GetChildObjectTypes(every);
        EXPECT_EQ(executer->TouchedTypes, every);
        // The strict target is left as the source is; so is a fresh copy
        // of the source after direction 1.
        EXPECT_EQ(road::ConvergenceDifferences(server, names[0], names[1]), QStringList());
        {
            server.Model().ResetObjectStates();
            std::unique_ptr<TScriptExecuter> backwards =
                RequireGlobalClasses().GetScriptExecuterClass()(root.get(), 1);
            backwards->OnError = executer->OnError;
            backwards->ExecuteText(FinalScript(*root, 1));
            EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(road::ConvergenceDifferences(server, names[1], names[0]), QStringList());
            server.Model().ResetObjectStates();
        }

        // The recomparison of the touched kinds reads the broker kinds of both
        // sides again and comes to the same scripts (the fixture's state does
        // not change).
        server.Model().ClearJournal();
        root->Analyze(&executer->TouchedTypes);
        root->AfterLoad();
        root->CompareAll(&executer->TouchedTypes);
        root->BuildScripts();
        root->AfterBuildScripts();
        EXPECT_EQ(FinalScript(*root, 0), script);
        const QStringList reread = server.Model().Batches(QStringLiteral("BrokerB"));
        const QStringList rereadBySource = server.Model().Batches(QStringLiteral("BrokerA"));
        EXPECT_TRUE(std::any_of(reread.begin(), reread.end(), [](const QString &batch) {
            return batch.contains(QLatin1String("sys.service_queues"));
        })) << reread.join(QLatin1Char('\n')).toStdString();

        // A script of table statements touches the tables only: they are the
        // one compared kind read again (beside the filegroups and files the
        // root reads after every load), and every other pair stays as it was.
        std::unique_ptr<TScriptExecuter> tables =
            RequireGlobalClasses().GetScriptExecuterClass()(root.get(), 0);
        tables->ExecuteText(QStringLiteral("CREATE TABLE dbo.Audit (id int)\r\nGO\r\n"));
        EXPECT_EQ(tables->TouchedTypes, TkvlObjectTypeSet{otTableList});
        server.Model().ClearJournal();
        root->Analyze(&tables->TouchedTypes);
        root->AfterLoad();
        root->CompareAll(&tables->TouchedTypes);
        root->BuildScripts();
        root->AfterBuildScripts();
        bool tablesRead = false;
        bool filesRead = false;
        for (const QString &batch : server.Model().Batches()) {
            tablesRead |= batch.contains(QLatin1String("WHERE o.type in ('U', 'S')"));
            filesRead |= batch.contains(QLatin1String("sys.database_files"));
            for (const char *view : {"service_queues", "service_contracts", "sys.services", "sys.routes",
                                     "remote_service_bindings", "service_message_types"})
                EXPECT_FALSE(batch.contains(QLatin1String(view))) << batch.toStdString();
            EXPECT_FALSE(batch.startsWith(QLatin1String("SELECT s.schema_id AS id, s.name")))
                << "schemas read again";
        }
        EXPECT_TRUE(tablesRead);
        EXPECT_TRUE(filesRead);
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            if (broker.Contains(collection->ObjectType))
                EXPECT_EQ(collection->GetTotalCount(), 4) << collection->ObjectType;
        }
        EXPECT_EQ(FinalScript(*root, 0), script);

        // The target now answers every query of the recomparison as the
        // source did, the state the script of direction 0 produces (the
        // rules go ahead of the fixture's): every pair compares identical and
        // direction 0 has nothing left to do.
        for (const QString &batch : rereadBySource) {
            kv::FixtureSession source;
            source.login = QStringLiteral("sa");
            source.database = QStringLiteral("BrokerA");
            const QString asTarget =
                QString(batch).replace(QLatin1String("BrokerA"), QLatin1String("BrokerB"));
            server.Model().AddRule(QStringLiteral("BrokerB"),
                                   QLatin1Char('^') + QRegularExpression::escape(asTarget.trimmed()) +
                                       QLatin1Char('$'),
                                   server.Model().Answer(source, batch));
        }
        root->Analyze(&executer->TouchedTypes);
        root->AfterLoad();
        root->CompareAll(&executer->TouchedTypes);
        root->BuildScripts();
        root->AfterBuildScripts();
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            if (!broker.Contains(collection->ObjectType))
                continue;
            EXPECT_EQ(collection->GetStateCount(csIdentical), 3) << collection->ObjectType;
            EXPECT_EQ(collection->GetTotalCount(), 3) << collection->ObjectType;
        }
        EXPECT_EQ(FinalScript(*root, 0), QString());
    }
    ResetInstalledProviders();
}
