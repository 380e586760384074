// A table renamed between the sides of the road (dbo.Invoices in RoadA,
// dbo.Bills with the same columns and no keys in RoadB), paired as the
// comparison thread pairs an accepted renamed pair: each direction renames
// the table and scripts its keys under the name the table has when they
// run, and runs statement by statement on its strict target with no
// refusal.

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
#include <gtest/gtest.h>

namespace
{

class MsRoadRenamedTableWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side)
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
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

    TkvlCompareItemsCollection *Tables() const
    {
        for (int i = 0; i < m_root->Collections->GetCount(); ++i) {
            if (m_root->Collections->GetItems(i)->ObjectType == otTableList)
                return m_root->Collections->GetItems(i);
        }
        return nullptr;
    }

    // The item of the table named `name` on `side`, or null.
    TkvlCompareItem *TableItem(int side, const QString &name) const
    {
        TkvlCompareItemsCollection *tables = Tables();
        for (int i = 0; tables && i < tables->Count(); ++i) {
            TMetaObject *object = tables->GetItems(i)->GetObjects(side);
            if (object && object->GetName() == name)
                return tables->GetItems(i);
        }
        return nullptr;
    }

    // Loads both sides, takes Invoices and Bills for one table as an
    // accepted renamed pair does (the target-only item goes, the source-only
    // one gets its object and pairs their parts), then compares and scripts.
    void CompareRenamedPair()
    {
        m_root->Analyze(nullptr);
        m_root->AfterLoad();
        TkvlCompareItem *invoices = TableItem(0, QStringLiteral("Invoices"));
        TkvlCompareItem *bills = TableItem(1, QStringLiteral("Bills"));
        ASSERT_NE(invoices, nullptr);
        ASSERT_NE(bills, nullptr);
        ASSERT_TRUE(invoices->IsSourceOnly());
        ASSERT_TRUE(bills->IsTargetOnly());
        TMetaObject *target = bills->GetObjects(1);
        Tables()->Delete(Tables()->IndexOf(bills));
        invoices->SetObjects(1, target);
        invoices->CreateChildren();
        for (int c = 0; c < invoices->Collections->GetCount(); ++c)
            invoices->Collections->GetItems(c)->MatchCompareItems(nullptr);
        m_root->CompareAll(nullptr);
        m_root->BuildScripts();
        m_root->AfterBuildScripts();
    }

    // Runs the direction's script on its target, put back as declared:
    // the refusals, one per statement that failed.
    QStringList RunDirection(int direction)
    {
        m_server.Model().ResetObjectStates();
        std::unique_ptr<TScriptExecuter> executer =
            RequireGlobalClasses().GetScriptExecuterClass()(m_root.get(), direction);
        QStringList errors;
        executer->OnError = [&](TScriptExecuter *, const QString &error, int &action, TBaseStatement *) {
            errors << error;
            action = eaIgnore;
        };
        executer->ExecuteText(road::FinalScript(*m_root, direction));
        return errors;
    }

    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    TMsClassesScope m_classes;
    kv::FixtureServer m_server{
        kv::FixtureModel::FromText(road::ReadText(QStringLiteral("wizard-renamed-2012.fixture")))};
    TMetaObjectPtr<TMSDatabase> m_db[2];
    TnewMsCompareOptions m_options;
    std::unique_ptr<TMsDatabaseItem> m_root;
};

// The position of the first statement that matches, -1 when none does.
int FirstStatement(const QStringList &statements, const QString &pattern)
{
    const QRegularExpression re(pattern);
    for (int i = 0; i < statements.size(); ++i) {
        if (re.match(statements[i].trimmed()).hasMatch())
            return i;
    }
    return -1;
}

} // namespace

// What runs after the rename names the table by its new name, what runs
// before it by its old one, in both directions: each script runs on its
// strict target with no refusal and leaves the pair as the other side has
// it.
TEST_F(MsRoadRenamedTableWire, EachDirectionNamesTheTableAsItIsWhenAStatementRuns)
{
    ASSERT_TRUE(m_server.Model().IsStrict(QStringLiteral("RoadA")));
    ASSERT_TRUE(m_server.Model().IsStrict(QStringLiteral("RoadB")));
    CompareRenamedPair();
    if (HasFatalFailure())
        return;
    struct Case {
        int direction;
        const char *source;
        const char *target;
        const char *rename;     // the statement that renames the table
        const char *after;      // a statement that must follow it
        const char *before;     // one that must come ahead of it (or null)
        const char *oldName;    // no statement after the rename names it
    };
    const Case cases[] = {
        {0, "RoadA", "RoadB", "^EXEC sp_rename N'dbo\\.Bills', N'Invoices', 'OBJECT'",
         "^ALTER TABLE dbo\\.Invoices\\s+ADD CONSTRAINT FK_Invoices_Orders ", nullptr, "Bills"},
        {1, "RoadB", "RoadA", "^EXEC sp_rename N'dbo\\.Invoices', N'Bills', 'OBJECT'", nullptr,
         "^ALTER TABLE dbo\\.Invoices\\s+DROP CONSTRAINT FK_Invoices_Orders", "Invoices"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.direction);
        const QStringList statements = TGoSplitter::SplitTexts(road::FinalScript(*m_root, c.direction));
        const int rename = FirstStatement(statements, QString::fromLatin1(c.rename));
        ASSERT_GE(rename, 0) << statements.join(QLatin1Char('\n')).toStdString();
        if (c.after)
            EXPECT_GT(FirstStatement(statements, QString::fromLatin1(c.after)), rename);
        if (c.before) {
            const int before = FirstStatement(statements, QString::fromLatin1(c.before));
            EXPECT_GE(before, 0);
            EXPECT_LT(before, rename);
        }
        const QRegularExpression oldName(QStringLiteral("\\bdbo\\.") + QString::fromLatin1(c.oldName) +
                                         QStringLiteral("\\b"));
        for (int i = rename + 1; i < statements.size(); ++i)
            EXPECT_FALSE(oldName.match(statements[i]).hasMatch()) << statements[i].toStdString();

        EXPECT_EQ(RunDirection(c.direction), QStringList());
        // Nothing of the pair differs afterwards.
        const QStringList differences = road::ConvergenceDifferences(
            m_server, QString::fromLatin1(c.source), QString::fromLatin1(c.target));
        for (const QString &difference : differences)
            EXPECT_FALSE(difference.contains(QLatin1String("Invoices")) ||
                         difference.contains(QLatin1String("Bills")))
                << difference.toStdString();
    }
}
