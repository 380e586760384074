// The road of a comparison through the ODBC driver and the fixture server
// on two SQL Server 2000 databases: the root's own collections, the
// comparison of tables, views, procedures, users, roles and permissions,
// both final scripts in the order of the databases' dependencies, the run
// of direction 0 on the target by the SQL Server executer, and the
// recomparison of the touched kinds against the state the script produces.

#include "ModelStateSupport.h"
#include "RoadTestSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/GoSplitter.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/Clock.h"
#include "tools/fixture-server/FixtureServer.h"

#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{

using road::ExpectGolden;
using road::FinalScript;
using road::Journal;
using road::ReadText;

// The two databases, the connect sequence of a 2000 database (its property
// queries) and the collation list beside them.
QString Road2000Fixture()
{
    QString properties = ReadText(QStringLiteral("dbprops-2000.fixture"));
    properties = properties.mid(properties.indexOf(QStringLiteral("\nrule ")));
    properties.replace(QLatin1String("N'Props'"), QLatin1String("N'Road[AB]'"));
    const QString model = ReadText(QStringLiteral("mssql2008.fixture"));
    const qsizetype logins = model.indexOf(QStringLiteral("rule ^SELECT TOP 1 name FROM master"));
    const qsizetype afterCollations = model.indexOf(QStringLiteral("rule ^SELECT DISTINCT tbl"), logins);
    return ReadText(QStringLiteral("road-2000.fixture")) + QStringLiteral("\nshared\n") + properties +
           QLatin1Char('\n') + model.mid(logins, afterCollations - logins);
}

// The position of the first statement of a script that starts with the
// given text, -1 when none does.
qsizetype StatementAt(const QStringList &statements, const QString &start)
{
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (statements[i].startsWith(start))
            return i;
    }
    return -1;
}

// Each pair's first statement must come before its second one.
void ExpectOrder(const QString &script, const std::vector<std::pair<const char *, const char *>> &pairs)
{
    QStringList statements;
    for (const QString &batch : TGoSplitter::SplitTexts(script))
        statements << batch.trimmed();
    for (const auto &[before, after] : pairs) {
        const qsizetype first = StatementAt(statements, QString::fromUtf8(before));
        const qsizetype second = StatementAt(statements, QString::fromUtf8(after));
        EXPECT_GE(first, 0) << before;
        EXPECT_GE(second, 0) << after;
        EXPECT_LT(first, second) << before << " / " << after;
    }
}

// Permission statements close a script: nothing but permissions after the
// first of them.
void ExpectPermissionsLast(const QString &script, int expected)
{
    const QStringList batches = TGoSplitter::SplitTexts(script);
    int permissions = 0;
    for (const QString &batch : batches) {
        const QString text = batch.trimmed();
        const bool permission = text.startsWith(QLatin1String("GRANT ")) ||
                                text.startsWith(QLatin1String("REVOKE ")) ||
                                text.startsWith(QLatin1String("DENY "));
        if (permission)
            ++permissions;
        else
            EXPECT_EQ(permissions, 0) << "after a permission: " << text.toStdString();
    }
    EXPECT_EQ(permissions, expected);
}

void RunComparison(TkvlDatabaseItem &root, const TkvlObjectTypeSet *types)
{
    root.Analyze(types);
    root.AfterLoad();
    root.CompareAll(types);
    root.BuildScripts();
    root.AfterBuildScripts();
}

} // namespace

TEST(MsRoad2000Wire, TablesViewsProceduresUsersRolesAndPermissions)
{
    kv::ManualUtcClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC));
    TMsClassesScope classes;
    kv::FixtureServer server(kv::FixtureModel::FromText(Road2000Fixture()));
    server.Start();
    SetInstalledProviders({msodpSQLOLEDB});
    TMetaObjectPtr<TMSDatabase> db[2];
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
        db[side]->ServerVersion = 8;
    }
    const TkvlObjectTypeSet compared{otTableList, otViewList, otProcedureList, otUserList};
    TnewMsCompareOptions options;
    options.SetDefaults();
    for (const TMsRootKind &kind : MsRootKinds()) {
        if (TkvlCompareOptionsCollection *typeOptions = options.GetOptionsByType(kind.ObjectType))
            // Tables, views and procedures hang under the schemas in the
            // options, though 2000 has no schema collection of its own.
            typeOptions->SetEnabled(compared.Contains(kind.ObjectType) || kind.ObjectType == otSchemaList);
    }
    for (TkvlObjectType type : {otTableList, otViewList, otProcedureList}) {
        TkvlCompareOption *grants = options.GetOptionsByType(type)->FindOption(msGrantsPropertyId);
        ASSERT_TRUE(grants) << type;
        grants->Compared = true;
    }
    {
        auto root = NewDatabaseItem<TMsDatabaseItem>(db[0].get(), &options, db[1].get());
        EXPECT_EQ(root->Collections->GetCount(), int(MsRootObjectTypes(8, 8).size()));
        RunComparison(*root, nullptr);
        // Each side's model holds what its strict state declares.
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(kv::CompareFixtureStates(
                          modelstate::NamesOf(server.Model().ObjectState(names[side]),
                                              {QStringLiteral("table"), QStringLiteral("view"),
                                               QStringLiteral("procedure"), QStringLiteral("user"),
                                               QStringLiteral("role"), QStringLiteral("filegroup")}),
                          modelstate::FromModel(*db[side])),
                      QStringList())
                << names[side].toStdString();
        for (const QString &database : names) {
            const QStringList batches = server.Model().Batches(database);
            EXPECT_TRUE(std::any_of(
                batches.begin(), batches.end(),
                [](const QString &batch) { return batch.contains(QLatin1String("FROM sysdepends d")); }))
                << database.toStdString() << ": no dependency list read";
        }
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            // One of each class a kind and one more view in the source; the
            // users hold the roles as well, and a changed membership changes
            // both the role and the member. The permissions change objects
            // that differ anyway.
            const TkvlObjectType type = collection->ObjectType;
            const bool users = type == otUserList;
            const int each = compared.Contains(type) ? 1 : 0;
            EXPECT_EQ(collection->GetStateCount(csIdentical), each) << type;
            EXPECT_EQ(collection->GetStateCount(csDifferent), users ? 2 : each) << type;
            EXPECT_EQ(collection->GetStateCount(csSourceOnly), users || type == otViewList ? 2 : each)
                << type;
            EXPECT_EQ(collection->GetStateCount(csTargetOnly), users ? 2 : each) << type;
        }
        const QString script = FinalScript(*root, 0);
        const QString back = FinalScript(*root, 1);
        ExpectGolden(script, QStringLiteral("road-2000.0.sql"));
        ExpectGolden(back, QStringLiteral("road-2000.1.sql"));

        // Created and changed objects follow the dependencies of the
        // direction's source, dropped ones those of its target in reverse;
        // a view created after the view it reads although its name sorts
        // first, the foreign key after both tables, the permissions last.
        ExpectOrder(script,
                    {{"CREATE TABLE dbo.Archive", "CREATE VIEW dbo.vArchive"},
                     {"CREATE VIEW dbo.vArchive", "CREATE VIEW dbo.vAllArchive"},
                     {"CREATE VIEW dbo.vArchive", "CREATE PROCEDURE dbo.pArchive"},
                     {"ALTER TABLE dbo.Orders\r\nADD Note", "ALTER VIEW dbo.vOrders"},
                     {"ALTER VIEW dbo.vOrders", "ALTER PROCEDURE dbo.pOrders"},
                     {"DROP PROCEDURE dbo.pOldLog", "DROP VIEW dbo.vOldLog"},
                     {"DROP VIEW dbo.vOldLog", "DROP TABLE dbo.OldLog"},
                     {"ALTER TABLE dbo.Orders\r\nADD Note", "ALTER TABLE dbo.Orders\r\nADD CONSTRAINT"},
                     {"EXEC sp_grantdbaccess N'auditor'", "EXEC sp_addrolemember N'SalesRole', N'auditor'"}});
        ExpectOrder(back,
                    {{"ALTER TABLE dbo.Orders\r\nDROP CONSTRAINT", "ALTER TABLE dbo.Orders\r\nDROP COLUMN"},
                     {"CREATE TABLE dbo.OldLog", "CREATE VIEW dbo.vOldLog"},
                     {"CREATE VIEW dbo.vOldLog", "CREATE PROCEDURE dbo.pOldLog"},
                     {"ALTER VIEW dbo.vOrders", "ALTER TABLE dbo.Orders\r\nDROP COLUMN Note"},
                     {"DROP PROCEDURE dbo.pArchive", "DROP VIEW dbo.vArchive"},
                     {"DROP VIEW dbo.vAllArchive", "DROP VIEW dbo.vArchive"},
                     {"DROP VIEW dbo.vArchive", "DROP TABLE dbo.Archive"}});
        ExpectPermissionsLast(script, 2);
        ExpectPermissionsLast(back, 2);

        // Direction 0 on the target: every statement in script order. The
        // security procedures refuse a user transaction, so the statements
        // before them are committed and they run on their own; the drops
        // after them go into a new transaction.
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
        QStringList expected;
        bool inTransaction = false;
        for (const QString &batch : TGoSplitter::SplitTexts(script)) {
            const bool outside = batch.trimmed().startsWith(QLatin1String("EXEC sp_"));
            if (outside && inTransaction)
                expected << QStringLiteral("commit");
            else if (!outside && !inTransaction)
                expected << QStringLiteral("begin");
            inTransaction = !outside;
            expected << batch.trimmed();
        }
        if (inTransaction)
            expected << QStringLiteral("commit");
        EXPECT_EQ(Journal(server, QStringLiteral("RoadB")), expected);
        EXPECT_EQ(executer->SuccessCount, TGoSplitter::SplitTexts(script).size());
        TkvlObjectTypeSet every;
        root->GetChildObjectTypes(every);
        EXPECT_EQ(executer->TouchedTypes, every);
        // The strict target is left as the source is.
        EXPECT_EQ(road::ConvergenceDifferences(server, names[0], names[1]), QStringList());

        // Direction 1 on a fresh copy of the source makes it the target.
        server.Model().ResetObjectStates();
        std::unique_ptr<TScriptExecuter> backwards =
            RequireGlobalClasses().GetScriptExecuterClass()(root.get(), 1);
        backwards->OnError = executer->OnError;
        backwards->ExecuteText(back);
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(road::ConvergenceDifferences(server, names[1], names[0]), QStringList());
        server.Model().ResetObjectStates();

        // What the source answers to a recomparison of the touched kinds is
        // what the target answers after the script (the rules go ahead of
        // the fixture's): every pair compares identical and direction 0 has
        // nothing left to do.
        server.Model().ClearJournal();
        RunComparison(*root, &executer->TouchedTypes);
        EXPECT_EQ(FinalScript(*root, 0), script);
        for (const QString &batch : server.Model().Batches(QStringLiteral("RoadA"))) {
            kv::FixtureSession source;
            source.login = QStringLiteral("sa");
            source.database = QStringLiteral("RoadA");
            const QString asTarget = QString(batch).replace(QLatin1String("RoadA"), QLatin1String("RoadB"));
            server.Model().AddRule(QStringLiteral("RoadB"),
                                   QLatin1Char('^') + QRegularExpression::escape(asTarget.trimmed()) +
                                       QLatin1Char('$'),
                                   server.Model().Answer(source, batch));
        }
        RunComparison(*root, &executer->TouchedTypes);
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            EXPECT_EQ(collection->GetStateCount(csIdentical), collection->GetTotalCount())
                << collection->ObjectType;
            if (compared.Contains(collection->ObjectType)) {
                EXPECT_GT(collection->GetTotalCount(), 0) << collection->ObjectType;
            }
        }
        EXPECT_EQ(FinalScript(*root, 0), QString());
        EXPECT_EQ(FinalScript(*root, 1), QString());
    }
    ResetInstalledProviders();
}
