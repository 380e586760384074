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
#include "metadata/ADOBatchSql.h"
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
#include "tools/fixture-server/StrictEvaluator.h"

#include <gtest/gtest.h>

namespace
{

// The statements refused and the state left when a script runs batch by
// batch on a strict database `database`, declared by `state`.
struct TStrictScriptRun {
    QStringList Errors;
    kv::FixtureObjectState After;
};

TStrictScriptRun RunOnStrictTarget(const QString &state, const QString &database, const QString &script)
{
    auto model = kv::FixtureModel::FromText(state);
    kv::UseStrictEvaluator(*model);
    kv::DbConnectionSettings settings;
    settings.login = QStringLiteral("sa");
    settings.password = QStringLiteral("Secret#1");
    settings.database = database;
    kv::FixtureConnection connection(model, settings);
    connection.Open();
    TStrictScriptRun run;
    TZADOBatchSql batch;
    batch.SetConnection(&connection);
    batch.SetSqlText(script);
    batch.OnStatementError = [&run](TZADOBatchSql &, const Exception &e, bool &stop) {
        run.Errors << e.Message();
        stop = false;
    };
    batch.ExecuteBatch();
    connection.Close();
    run.After = model->ObjectState(database);
    return run;
}

// The final script of a direction that holds `marker`, as it is run.
QString FinalScriptHolding(const TkvlDatabaseItem &root, int direction, const QString &marker)
{
    const TkvlFinalScriptList &list = root.GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i) {
        if (list.GetScriptListItem(i)->Text.contains(marker))
            return list.GetScriptListItem(i)->Text;
    }
    return QString();
}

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
    pair.ExpectBothDirectionsConverge();
}

TEST(MsCompareProgrammabilityWire, Assemblies)
{
    TWirePair pair(QStringLiteral("assemblies"));
    auto *assemblies =
        pair.Add<TMSAssemblyItem>(otAssemblyList, pair.Db[0]->Assemblies, pair.Db[1]->Assemblies);
    pair.Run();
    pair.ExpectStates(assemblies);
    pair.ExpectGoldenScripts();
    pair.ExpectBothDirectionsConverge();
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
    auto *procedures =
        pair.Add<TMsProcedureItem>(otProcedureList, pair.Db[0]->Procedures, pair.Db[1]->Procedures);
    pair.Run();
    pair.ExpectStates(collections);
    EXPECT_EQ(procedures->IdenticalCount, 1);
    // The column ProgB types by Notes is untyped before Notes is dropped
    // and typed by it again after it is created; SaveNote, whose parameter
    // it types on both sides, is dropped before and created again after,
    // as the server stored it, with its permission.
    const QString drop = QStringLiteral("\nDROP XML SCHEMA COLLECTION dbo.Notes\nGO\n");
    const QString create = QStringLiteral("\nCREATE XML SCHEMA COLLECTION dbo.Notes");
    const QString dropModule = QStringLiteral("\nDROP PROCEDURE dbo.SaveNote\nGO\n");
    const QString createModule =
        QStringLiteral("\nCREATE PROCEDURE dbo.SaveNote @note xml(dbo.Notes)\nAS\nSELECT @note\nGO\n");
    const QString grant = QStringLiteral("\nGRANT EXECUTE\nON dbo.SaveNote\nTO clerk\nGO");
    const QStringList orders[] = {
        {dropModule, QStringLiteral("ALTER COLUMN Memo xml NULL"), drop, create,
         QStringLiteral("ALTER COLUMN Memo xml(CONTENT dbo.Notes) NULL"), createModule, grant},
        {dropModule, drop, create, createModule, grant},
    };
    for (int direction = 0; direction < 2; ++direction) {
        const QString script = pair.Script(direction);
        SCOPED_TRACE(script.toStdString());
        qsizetype at = -1;
        for (const QString &step : orders[direction]) {
            const qsizetype next = script.indexOf(step, at + 1);
            EXPECT_GT(next, at) << step.toStdString();
            at = std::max(at, next);
        }
    }
    // Each direction's script of Notes runs on its target, which the server
    // would refuse to drop Notes on while its uses stay, and leaves every
    // use as it was.
    const QString docs = QStringLiteral("    table dbo.Docs rows 1\n"
                                        "      column Memo xml(dbo.Notes)\n");
    const QString common = QStringLiteral("    user clerk\n"
                                          "      grant dbo.SaveNote (EXECUTE)\n"
                                          "    collection dbo.Notes\n"
                                          "    procedure dbo.SaveNote uses (dbo.Notes)\n");
    auto state = [](const QString &database, const QString &objects) {
        return QStringLiteral("login sa Secret#1\nversion 11\ndatabase ") + database +
               QStringLiteral("\n  state\n    schema dbo\n") + objects + QStringLiteral("  end\n");
    };
    for (int direction = 0; direction < 2; ++direction) {
        const QString database = direction ? QStringLiteral("ProgA") : QStringLiteral("ProgB");
        const QString declared = state(database, direction ? common : common + docs);
        const QString script =
            FinalScriptHolding(*pair.Root, direction, QStringLiteral("DROP XML SCHEMA COLLECTION dbo.Notes"));
        ASSERT_FALSE(script.isEmpty());
        const TStrictScriptRun run = RunOnStrictTarget(declared, database, script);
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
        const QStringList left =
            kv::CompareFixtureStates(kv::FixtureModel::FromText(declared)->ObjectState(database), run.After);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    }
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
    // OldCode, which only ProgB has, is used by Legacy.Code; the tables are
    // not compared, so Legacy stays and the drop stays commented under the
    // note naming the column.
    EXPECT_TRUE(
        script.contains(QStringLiteral("--   column dbo.Legacy.Code\n-- DROP TYPE dbo.OldCode\nGO\n")));
    EXPECT_FALSE(script.contains(QStringLiteral("\nDROP TYPE dbo.OldCode")));
    // Over the types: Code and Items, which ProgB uses, keep their commented
    // drops (Code in direction 1 too, which SaveCode in ProgA uses), and so
    // does OldCode.
    pair.ExpectBothDirectionsConverge(
        {QStringLiteral("type")},
        {{},
         {QStringLiteral("differs type dbo.Code: expected 'varchar(20) not null', found 'varchar(10)'"),
          QStringLiteral("extra type dbo.OldCode")}},
        {{},
         {QStringLiteral("differs type dbo.Code: expected 'varchar(10)', found 'varchar(20) not null'")}});
}

TEST(MsCompareProgrammabilityWire, AliasTypeInUseMovesItsUses)
{
    // With the procedures loaded, the uses of Code move out of its way:
    // ProgB's column and SaveCode's parameter in direction 0, SaveCode's
    // parameter alone in direction 1. Without them (UserTypes) SaveCode
    // cannot be re-created and the re-creation stays commented.
    TWirePair pair(QStringLiteral("types"));
    pair.Add<TMsUDTItem>(otUDTList, pair.Db[0]->Domains, pair.Db[1]->Domains);
    auto *procedures =
        pair.Add<TMsProcedureItem>(otProcedureList, pair.Db[0]->Procedures, pair.Db[1]->Procedures);
    pair.Run();
    EXPECT_EQ(procedures->IdenticalCount, 1);
    struct Case {
        int Direction;
        QStringList Order;
    };
    const Case cases[] = {
        {0,
         {QStringLiteral("\nDROP PROCEDURE dbo.SaveCode\nGO\n"),
          QStringLiteral("\nALTER TABLE dbo.Orders ALTER COLUMN Code varchar(10) NULL\nGO\n"),
          QStringLiteral("\nDROP TYPE dbo.Code\nGO\n"),
          QStringLiteral("\nCREATE TYPE dbo.Code\nFROM varchar(20) NOT NULL\nGO\n"),
          QStringLiteral("\nALTER TABLE dbo.Orders ALTER COLUMN Code dbo.Code NULL\nGO\n"),
          QStringLiteral("\nCREATE PROCEDURE dbo.SaveCode @code dbo.Code\nAS\nSELECT @code\nGO\n"),
          QStringLiteral("\nGRANT EXECUTE\nON dbo.SaveCode\nTO clerk\nGO")}},
        {1,
         {QStringLiteral("\nDROP PROCEDURE dbo.SaveCode\nGO\n"), QStringLiteral("\nDROP TYPE dbo.Code\nGO\n"),
          QStringLiteral("\nCREATE TYPE dbo.Code\nFROM varchar(10) NULL\nGO\n"),
          QStringLiteral("\nCREATE PROCEDURE dbo.SaveCode @code dbo.Code\nAS\nSELECT @code\nGO\n"),
          QStringLiteral("\nGRANT EXECUTE\nON dbo.SaveCode\nTO clerk\nGO")}},
    };
    for (const Case &c : cases) {
        const QString script = pair.Script(c.Direction);
        SCOPED_TRACE(script.toStdString());
        EXPECT_TRUE(script.contains(QStringLiteral("-- The type dbo.Code is in use:")));
        EXPECT_FALSE(script.contains(QStringLiteral("-- DROP TYPE dbo.Code")));
        qsizetype at = -1;
        for (const QString &step : c.Order) {
            const qsizetype next = script.indexOf(step, at + 1);
            EXPECT_GT(next, at) << step.toStdString();
            at = std::max(at, next);
        }
    }
    // The table type Items is still used by SaveItems: its re-creation
    // stays commented.
    EXPECT_TRUE(pair.Script(0).contains(QStringLiteral("-- DROP TYPE dbo.Items")));

    // Each direction's script of Code runs on its target, which the server
    // would refuse to drop Code on while its uses stay, and leaves the
    // target with the source's Code and its own uses.
    const QString users = QStringLiteral("    user clerk\n"
                                         "      grant dbo.SaveCode (EXECUTE)\n"
                                         "    procedure dbo.SaveCode uses (dbo.Code)\n");
    const QString orders = QStringLiteral("    table dbo.Orders rows 2\n"
                                          "      column Code dbo.Code\n");
    const QString codeA = QStringLiteral("    type dbo.Code varchar(20) not null\n");
    const QString codeB = QStringLiteral("    type dbo.Code varchar(10)\n");
    struct Target {
        int Direction;
        QString Database;
        QString Before;
        QString Expected;
    };
    auto state = [](const QString &database, const QString &objects) {
        return QStringLiteral("login sa Secret#1\nversion 11\ndatabase ") + database +
               QStringLiteral("\n  state\n    schema dbo\n") + objects + QStringLiteral("  end\n");
    };
    const Target targets[] = {
        {0, QStringLiteral("ProgB"), state(QStringLiteral("ProgB"), users + codeB + orders),
         state(QStringLiteral("ProgB"), users + codeA + orders)},
        {1, QStringLiteral("ProgA"), state(QStringLiteral("ProgA"), users + codeA),
         state(QStringLiteral("ProgA"), users + codeB)},
    };
    for (const Target &t : targets) {
        const QString script =
            FinalScriptHolding(*pair.Root, t.Direction, QStringLiteral("-- The type dbo.Code is in use:"));
        ASSERT_FALSE(script.isEmpty());
        const TStrictScriptRun run = RunOnStrictTarget(t.Before, t.Database, script);
        EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
        const QStringList left = kv::CompareFixtureStates(
            kv::FixtureModel::FromText(t.Expected)->ObjectState(t.Database), run.After);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char('\n')).toStdString();
    }
}
