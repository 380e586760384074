// The code and CLR object kinds compared through the ODBC driver and the
// fixture server: two 2012 databases per kind, each pair holding one
// identical, one different, one source-only and one target-only object; the
// scripts of both directions are compared with golden files, and each is run
// on a fresh strict copy of its target where the fixture declares its state. Setting
// KV_WRITE_GOLDEN=1 writes the scripts a run makes into the golden files
// instead (to be read and checked by hand before they are kept).

#include "CompareTestSupport.h"
#include "RoadTestSupport.h"
#include "StrictRunSupport.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneProgrammability.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLAggregates.h"
#include "mssql/MSSQLAssemblies.h"
#include "mssql/MSSQLDDLTriggers.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDefaultsRules.h"
#include "mssql/MSSQLDomains.h"
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLSequences.h"
#include "mssql/MSSQLSynonyms.h"
#include "mssql/MSSQLViews.h"
#include "mssql/MSSQLXmlSchemas.h"
#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

namespace
{

// Both databases of a pair are strict where the fixture declares their
// state; the connect sequence of the executer's own connection is answered
// beside them.
struct TWirePair {
    explicit TWirePair(const QString &kind)
        : Kind(kind),
          Server(kv::FixtureModel::FromText(
              road::ReadText(QStringLiteral("compare-2012-prog-%1.fixture").arg(kind)) +
              QStringLiteral("\nshared\n") + road::ConnectSequence2012(QStringLiteral("(?:ProgA|ProgB)"))))
    {
        Server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        for (int side = 0; side < 2; ++side) {
            Db[side] = NewMetaObject<TMSDatabase>();
            Db[side]->SetHost(QStringLiteral("127.0.0.1,%1").arg(Server.Port()));
            Db[side]->SetName(side ? QStringLiteral("ProgB") : QStringLiteral("ProgA"));
            Db[side]->SetWinAuth(false);
            Db[side]->SetLogin("sa");
            Db[side]->SetPassword("Secret#1");
            Db[side]->ResetModifications(false);
            Db[side]->SetupConnectionString();
            Db[side]->Connection()->Open();
            Db[side]->ServerVersion = 11;
            Db[side]->ForDBKelvane = true;
        }
        Root = NewDatabaseItem<TMsDatabaseItem>(Db[0].get(), &Options, Db[1].get());
        // Each test compares only the collection it adds.
        Root->Collections->Clear();
    }
    ~TWirePair()
    {
        Root.reset();
        for (auto &db : Db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
    }

    template <class Item>
    TkvlCompareItemsCollection *Add(TkvlObjectType type, TMetaCollection *source, TMetaCollection *target,
                                    const TkvlCompareItemsCollectionClass &collectionClass = {})
    {
        return Root->Collections->AddCollection(TCollectionItemClassOf<Item>::Get(), type, source, target,
                                                collectionClass);
    }

    void Run()
    {
        for (int i = 0; i < Root->Collections->GetCount(); ++i)
            Root->Collections->GetItems(i)->Load();
        Root->CompareAll(nullptr);
        Root->BuildScripts();
        Root->AfterBuildScripts();
    }

    // The final scripts of a direction, one blank line between two, with
    // LF line ends.
    QString Script(int direction) const
    {
        QStringList texts;
        const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
        for (int i = 0; i < list.Count(); ++i)
            texts << list.GetScriptListItem(i)->Text;
        return texts.join(QStringLiteral("\r\n\r\n")).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) +
               QLatin1Char('\n');
    }

    // The scripts of both directions against their golden files.
    void ExpectGoldenScripts()
    {
        for (int direction = 0; direction < 2; ++direction) {
            const QString path =
                FixturePath(QStringLiteral("compare-2012-prog-%1.%2.sql").arg(Kind).arg(direction));
            const QString actual = Script(direction);
            if (qEnvironmentVariableIntValue("KV_WRITE_GOLDEN") == 1) {
                QFile out(path);
                ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
                out.write(actual.toUtf8());
                continue;
            }
            EXPECT_EQ(actual, QString::fromUtf8(ReadAll(path))) << path.toStdString();
        }
    }

    // The pair's four objects: identical, different, source-only, target-only.
    void ExpectStates(TkvlCompareItemsCollection *collection)
    {
        EXPECT_EQ(collection->IdenticalCount, 1);
        EXPECT_EQ(collection->DifferentCount, 1);
        EXPECT_EQ(collection->SourceOnlyCount, 1);
        EXPECT_EQ(collection->TargetOnlyCount, 1);
    }

    // Runs each direction on a fresh strict copy of its target: the
    // refusals given (none unless told), and the target is left as the
    // other side over the kinds given (all when none are), but for what the
    // script leaves to the user (the differences given).
    struct TDirectionRun {
        QStringList Refusals;
        QStringList Leftovers;
    };
    void ExpectBothDirectionsConverge(const QStringList &kinds = {}, const TDirectionRun &run0 = {},
                                      const TDirectionRun &run1 = {})
    {
        const QString names[2] = {Db[0]->GetName(), Db[1]->GetName()};
        for (int direction = 0; direction < 2; ++direction) {
            SCOPED_TRACE(direction);
            const TDirectionRun &run = direction == 0 ? run0 : run1;
            Server.Model().ResetObjectStates();
            QStringList texts;
            const TkvlFinalScriptList &list = Root->GetFinalScripts(direction);
            for (int i = 0; i < list.Count(); ++i)
                texts << list.GetScriptListItem(i)->Text;
            EXPECT_EQ(strictrun::RunScript(*Root, direction, texts.join(QStringLiteral("\r\n\r\n"))),
                      run.Refusals);
            kv::FixtureObjectState expected = Server.Model().ObjectState(names[direction]);
            kv::FixtureObjectState actual = Server.Model().ObjectState(names[1 - direction]);
            for (kv::FixtureObjectState *state : {&expected, &actual})
                std::erase_if(state->objects, [&](const kv::FixtureStateObject &o) {
                    return !kinds.isEmpty() && !kinds.contains(o.kind);
                });
            EXPECT_EQ(kv::CompareFixtureStates(expected, actual), run.Leftovers);
        }
        Server.Model().ResetObjectStates();
    }

    QString Kind;
    TMsClassesScope Classes;
    kv::FixtureServer Server;
    TMetaObjectPtr<TMSDatabase> Db[2];
    TnewMsCompareOptions Options;
    std::unique_ptr<TMsDatabaseItem> Root;
};

} // namespace

TEST(MsCompareProgrammabilityWire, Synonyms)
{
    TWirePair pair(QStringLiteral("synonyms"));
    auto *synonyms = pair.Add<TMsSynonymItem>(otSynonymList, pair.Db[0]->Synonyms, pair.Db[1]->Synonyms);
    pair.Run();
    pair.ExpectStates(synonyms);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Procedures)
{
    TWirePair pair(QStringLiteral("procedures"));
    auto *procedures =
        pair.Add<TMsProcedureItem>(otProcedureList, pair.Db[0]->Procedures, pair.Db[1]->Procedures,
                                   [](const TCollectionItemClass &cls, TkvlCompareItem *owner) {
                                       return std::unique_ptr<TkvlCompareItemsCollection>(
                                           std::make_unique<TMSProceduresCollection>(cls, owner));
                                   });
    pair.Run();
    // pSame;2 is a second source-only object.
    EXPECT_EQ(procedures->IdenticalCount, 1);
    EXPECT_EQ(procedures->DifferentCount, 1);
    EXPECT_EQ(procedures->SourceOnlyCount, 2);
    EXPECT_EQ(procedures->TargetOnlyCount, 1);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Sequences)
{
    TWirePair pair(QStringLiteral("sequences"));
    auto *sequences = pair.Add<TMsSequenceItem>(otSequenceList, pair.Db[0]->Sequences, pair.Db[1]->Sequences);
    pair.Run();
    pair.ExpectStates(sequences);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Functions)
{
    TWirePair pair(QStringLiteral("functions"));
    auto *functions = pair.Add<TMsUDFItem>(otUDFList, pair.Db[0]->UDFs, pair.Db[1]->UDFs);
    pair.Run();
    pair.ExpectStates(functions);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, DDLTriggers)
{
    TWirePair pair(QStringLiteral("ddltriggers"));
    auto *triggers =
        pair.Add<TMSDDLTriggerItem>(otDDLTriggerList, pair.Db[0]->DDLTriggers, pair.Db[1]->DDLTriggers);
    pair.Run();
    pair.ExpectStates(triggers);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Aggregates)
{
    TWirePair pair(QStringLiteral("aggregates"));
    auto *aggregates =
        pair.Add<TMSAggregateItem>(otAggregateList, pair.Db[0]->Aggregates, pair.Db[1]->Aggregates);
    pair.Run();
    pair.ExpectStates(aggregates);
    pair.ExpectGoldenScripts();
}

TEST(MsCompareProgrammabilityWire, Assemblies)
{
    TWirePair pair(QStringLiteral("assemblies"));
    auto *assemblies =
        pair.Add<TMSAssemblyItem>(otAssemblyList, pair.Db[0]->Assemblies, pair.Db[1]->Assemblies);
    pair.Run();
    pair.ExpectStates(assemblies);
    pair.ExpectGoldenScripts();
}

TEST(MsCompareProgrammabilityWire, Defaults)
{
    TWirePair pair(QStringLiteral("defaults"));
    auto *defaults = pair.Add<TMsDefaultItem>(otDefaultList, pair.Db[0]->Defaults, pair.Db[1]->Defaults);
    pair.Run();
    pair.ExpectStates(defaults);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Rules)
{
    TWirePair pair(QStringLiteral("rules"));
    auto *rules = pair.Add<TMsRuleItem>(otRuleList, pair.Db[0]->Rules, pair.Db[1]->Rules);
    pair.Run();
    pair.ExpectStates(rules);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, XMLSchemaCollections)
{
    TWirePair pair(QStringLiteral("xmlschemas"));
    auto *collections = pair.Add<TMsXMLSchemaCollsItem>(otXMLSchemaCollList, pair.Db[0]->XMLSchemaColls,
                                                        pair.Db[1]->XMLSchemaColls);
    pair.Run();
    pair.ExpectStates(collections);
    // The column ProgB types by Notes is untyped before Notes is dropped
    // and typed by it again after it is created.
    const QString script = pair.Script(0);
    const qsizetype untype = script.indexOf(QStringLiteral("ALTER COLUMN Memo xml NULL"));
    const qsizetype drop = script.indexOf(QStringLiteral("DROP XML SCHEMA COLLECTION dbo.Notes"));
    const qsizetype create = script.indexOf(QStringLiteral("CREATE XML SCHEMA COLLECTION dbo.Notes"));
    const qsizetype retype = script.indexOf(QStringLiteral("ALTER COLUMN Memo xml(CONTENT dbo.Notes) NULL"));
    EXPECT_GE(untype, 0) << script.toStdString();
    EXPECT_LT(untype, drop);
    EXPECT_LT(drop, create);
    EXPECT_LT(create, retype);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge({QStringLiteral("collection")});
}

TEST(MsCompareProgrammabilityWire, Views)
{
    TWirePair pair(QStringLiteral("views"));
    auto *views = pair.Add<TMsViewItem>(otViewList, pair.Db[0]->Views, pair.Db[1]->Views);
    pair.Run();
    pair.ExpectStates(views);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, UserTypes)
{
    TWirePair pair(QStringLiteral("types"));
    auto *types = pair.Add<TMsUDTItem>(otUDTList, pair.Db[0]->Domains, pair.Db[1]->Domains);
    pair.Run();
    // Beside the alias types: the table types Totals (identical) and Items
    // (columns differ), and Lines, a second source-only type.
    EXPECT_EQ(types->IdenticalCount, 2);
    EXPECT_EQ(types->DifferentCount, 2);
    EXPECT_EQ(types->SourceOnlyCount, 2);
    EXPECT_EQ(types->TargetOnlyCount, 1);
    // A changed type the target uses is neither dropped nor created again
    // by a live statement: the server would refuse the drop.
    const QString script = pair.Script(0);
    for (const char *statement : {"\nDROP TYPE dbo.Code", "\nCREATE TYPE dbo.Code", "\nDROP TYPE dbo.Items",
                                  "\nCREATE TYPE dbo.Items"})
        EXPECT_FALSE(script.contains(QLatin1String(statement))) << statement;
    EXPECT_TRUE(script.contains(QStringLiteral("-- DROP TYPE dbo.Code\nGO\n")));
    int tableTypePairs = 0;
    for (int i = 0; i < types->Count(); ++i) {
        const TkvlCompareItem *item = types->GetItems(i);
        const QString name = item->GetObjects(0) ? item->GetObjects(0)->GetName() : QString();
        if (name == QLatin1String("Totals")) {
            ++tableTypePairs;
            EXPECT_EQ(item->State, csIdentical);
        } else if (name == QLatin1String("Items")) {
            ++tableTypePairs;
            EXPECT_EQ(item->State, csDifferent);
            EXPECT_EQ(item->DifferentProperties, QVector<quint16>{769});
        }
    }
    EXPECT_EQ(tableTypePairs, 2);
    pair.ExpectGoldenScripts();
    // Over the types: Code and Items, which ProgB uses, keep their commented
    // drops; the live drop of OldCode, which Legacy.Code uses, is refused
    // until a type in use is moved off before it is dropped.
    pair.ExpectBothDirectionsConverge(
        {QStringLiteral("type")},
        {{QStringLiteral("Cannot drop type 'dbo.OldCode' because it is being referenced by object "
                         "'dbo.Legacy'. There may be other objects that reference this type.")},
         {QStringLiteral("differs type dbo.Code: expected 'varchar(20) not null', found 'varchar(10)'"),
          QStringLiteral("extra type dbo.OldCode")}});
}
