// The road of a comparison through the ODBC driver and the fixture server
// on two SQL Server 2000 databases: the root's own collections, the
// comparison of tables, views, procedures, users and roles, both final
// scripts, and the run of direction 0 on the target by the SQL Server
// executer.

#include "CompareTestSupport.h"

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

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace
{

class TNoDeps : public TMsDepsCalculator
{
public:
    using TMsDepsCalculator::TMsDepsCalculator;

protected:
    void ReadDependencyList(TMSDatabase &, TMSDepInfoList &) override {}
};

class TRoad2000Root : public TMsDatabaseItem
{
public:
    using TMsDatabaseItem::TMsDatabaseItem;
    std::unique_ptr<TkvlDepsCalculator> CreateDepsCalculator() override
    {
        return std::make_unique<TNoDeps>(this);
    }
};

QString ReadText(const QString &name)
{
    return QString::fromUtf8(ReadAll(FixturePath(name)));
}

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

QString FinalScript(const TkvlDatabaseItem &root, int direction)
{
    QStringList texts;
    const TkvlFinalScriptList &list = root.GetFinalScripts(direction);
    for (int i = 0; i < list.Count(); ++i)
        texts << list.GetScriptListItem(i)->Text;
    return texts.join(QStringLiteral("\r\n\r\n"));
}

// Compares with LF line ends; KV_WRITE_GOLDEN=1 writes the file instead
// (to be read and checked by hand before it is kept).
void ExpectGolden(const QString &actual, const QString &file)
{
    const QString text =
        QString(actual).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) + QLatin1Char('\n');
    const QString path = FixturePath(file);
    if (qEnvironmentVariableIntValue("KV_WRITE_GOLDEN") == 1) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        out.write(text.toUtf8());
        return;
    }
    EXPECT_EQ(text, QString::fromUtf8(ReadAll(path))) << file.toStdString();
}

const QRegularExpression &ConnectSequence()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(SELECT\\s|SET\\s|USE\\s|EXEC\\s+master|IF\\s+@@TRANCOUNT)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The target's journal from the first statement on: batches (without the
// connect sequence) and transaction requests, leaving out the transactions
// that hold no batch (the driver may open the next one with every commit
// and roll it back when it goes back to autocommit).
QStringList Journal(kv::FixtureServer &server, const QString &database)
{
    QStringList entries;
    for (const kv::FixtureJournalEntry &entry : server.Model().Journal()) {
        if (entry.database.compare(database, Qt::CaseInsensitive) != 0 || entry.kind == QLatin1String("login"))
            continue;
        // Before TDS 7.2 the driver begins a transaction with a batch of its own.
        const QString kind = entry.kind == QLatin1String("batch") &&
                                     entry.text.trimmed().compare(QLatin1String("BEGIN TRANSACTION"),
                                                                  Qt::CaseInsensitive) == 0
                                 ? QStringLiteral("begin")
                                 : entry.kind;
        if (kind != QLatin1String("batch")) {
            if ((kind == QLatin1String("commit") || kind == QLatin1String("rollback")) && !entries.isEmpty() &&
                entries.last() == QLatin1String("begin"))
                entries.removeLast();
            else
                entries << kind;
        } else if (!ConnectSequence().match(entry.text).hasMatch()) {
            entries << entry.text.trimmed();
        }
    }
    return entries;
}

} // namespace

TEST(MsRoad2000Wire, TablesViewsProceduresUsersAndRoles)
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
    {
        auto root = NewDatabaseItem<TRoad2000Root>(db[0].get(), &options, db[1].get());
        EXPECT_EQ(root->Collections->GetCount(), int(MsRootObjectTypes(8, 8).size()));
        root->Analyze(nullptr);
        root->AfterLoad();
        root->CompareAll(nullptr);
        root->BuildScripts();
        root->AfterBuildScripts();
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            // One of each class a kind; the users hold the roles as well,
            // and a changed membership changes both the role and the member.
            const bool users = collection->ObjectType == otUserList;
            const int each = compared.Contains(collection->ObjectType) ? 1 : 0;
            EXPECT_EQ(collection->GetStateCount(csIdentical), each) << collection->ObjectType;
            EXPECT_EQ(collection->GetStateCount(csDifferent), users ? 2 : each) << collection->ObjectType;
            EXPECT_EQ(collection->GetStateCount(csSourceOnly), users ? 2 : each) << collection->ObjectType;
            EXPECT_EQ(collection->GetStateCount(csTargetOnly), users ? 2 : each) << collection->ObjectType;
        }
        const QString script = FinalScript(*root, 0);
        ExpectGolden(script, QStringLiteral("road-2000.0.sql"));
        ExpectGolden(FinalScript(*root, 1), QStringLiteral("road-2000.1.sql"));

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
    }
    ResetInstalledProviders();
}
