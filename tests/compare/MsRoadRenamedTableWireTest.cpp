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

// The road's pair with the renamed table, connected and loaded.
class TRenamedRoadPair
{
public:
    explicit TRenamedRoadPair(const QString &fixture) : m_server(kv::FixtureModel::FromText(fixture))
    {
        m_server.Start();
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        const QString names[2] = {QStringLiteral("RoadA"), QStringLiteral("RoadB")};
        for (int side = 0; side < 2; ++side)
            m_db[side] = road::ConnectSide(m_server.Port(), names[side]);
        road::SetUpRoadOptions(m_options);
        m_root = NewDatabaseItem<TMsDatabaseItem>(m_db[0].get(), &m_options, m_db[1].get());
    }
    ~TRenamedRoadPair()
    {
        m_root.reset();
        for (auto &db : m_db) {
            db->Connection()->Close();
            db.reset();
        }
        ResetInstalledProviders();
    }
    TRenamedRoadPair(const TRenamedRoadPair &) = delete;
    TRenamedRoadPair &operator=(const TRenamedRoadPair &) = delete;

    kv::FixtureServer &Server() { return m_server; }
    TMsDatabaseItem &Root() { return *m_root; }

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
    // False when the pair is not there as the fixture should have it.
    bool CompareRenamedPair()
    {
        m_root->Analyze(nullptr);
        m_root->AfterLoad();
        TkvlCompareItem *invoices = TableItem(0, QStringLiteral("Invoices"));
        TkvlCompareItem *bills = TableItem(1, QStringLiteral("Bills"));
        if (!invoices || !bills || !invoices->IsSourceOnly() || !bills->IsTargetOnly())
            return false;
        TMetaObject *target = bills->GetObjects(1);
        Tables()->Delete(Tables()->IndexOf(bills));
        invoices->SetObjects(1, target);
        invoices->CreateChildren();
        for (int c = 0; c < invoices->Collections->GetCount(); ++c)
            invoices->Collections->GetItems(c)->MatchCompareItems(nullptr);
        m_root->CompareAll(nullptr);
        m_root->BuildScripts();
        m_root->AfterBuildScripts();
        return true;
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

private:
    kv::ManualUtcClock m_clock{QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)};
    TMsClassesScope m_classes;
    kv::FixtureServer m_server;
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

// The fixture with a column more on each side of the pair: Memo in
// Invoices, Extra in Bills, both int NULL; each direction adds one column
// to the renamed table and drops the other.
QString WithOwnColumns(QString text)
{
    auto insertAfter = [&text](const QString &line, const QString &added) {
        const qsizetype at = text.indexOf(line);
        if (at < 0)
            return false;
        text.insert(at + line.size(), added);
        return true;
    };
    // A column row of the catalog query: name, position, table id,
    // nullability, table name.
    auto row = [](const char *name, int position, int table, bool nullable, const char *tableName) {
        return QStringLiteral("    row %1 | %2 | %3 | int | int | 4 | 10 | 0 | NULL | NULL | NULL | NULL | 0 | %4 | 0 | 0 "
                              "| 0 | NULL | NULL | NULL | 0 | 0 | 0 | NULL | NULL | NULL | 0 | NULL | sys | NULL | NULL "
                              "| NULL | NULL | %5 | dbo\n")
            .arg(QString::fromLatin1(name), QString::number(position), QString::number(table),
                 QString::number(nullable ? 1 : 0), QString::fromLatin1(tableName));
    };
    const bool done =
        insertAfter(QStringLiteral("    table dbo.Invoices rows 0 on PRIMARY\n      column InvoiceId int not null\n"
                                   "      column OrderId int not null\n"),
                    QStringLiteral("      column Memo int\n")) &&
        insertAfter(QStringLiteral("    table dbo.Bills rows 0 on PRIMARY\n      column InvoiceId int not null\n"
                                   "      column OrderId int not null\n"),
                    QStringLiteral("      column Extra int\n")) &&
        insertAfter(row("OrderId", 2, 1003, false, "Invoices"), row("Memo", 3, 1003, true, "Invoices")) &&
        insertAfter(row("OrderId", 2, 2005, false, "Bills"), row("Extra", 3, 2005, true, "Bills"));
    return done ? text : QString();
}

} // namespace

// What runs after the rename names the table by its new name, what runs
// before it by its old one, in both directions, for the keys and for
// columns of the table's own: each script runs on its strict target with
// no refusal and leaves nothing of the pair different.
TEST(MsRoadRenamedTableWire, EachDirectionNamesTheTableAsItIsWhenAStatementRuns)
{
    struct Direction {
        int direction;
        const char *source;
        const char *target;
        const char *rename; // the statement that renames the table
        const char *oldName; // no statement after the rename names it
        std::vector<const char *> after;  // statements that follow the rename
        std::vector<const char *> before; // and that come ahead of it
    };
    struct Case {
        const char *name;
        bool ownColumns;
        std::vector<Direction> directions;
    };
    const Case cases[] = {
        {"keys",
         false,
         {{0, "RoadA", "RoadB", "^EXEC sp_rename N'dbo\\.Bills', N'Invoices', 'OBJECT'", "Bills",
           {"^ALTER TABLE dbo\\.Invoices\\s+ADD CONSTRAINT PK_Invoices ",
            "^ALTER TABLE dbo\\.Invoices\\s+ADD CONSTRAINT FK_Invoices_Orders "},
           {}},
          {1, "RoadB", "RoadA", "^EXEC sp_rename N'dbo\\.Invoices', N'Bills', 'OBJECT'", "Invoices",
           {},
           {"^ALTER TABLE dbo\\.Invoices\\s+DROP CONSTRAINT FK_Invoices_Orders",
            "^ALTER TABLE dbo\\.Invoices\\s+DROP CONSTRAINT PK_Invoices"}}}},
        {"own columns",
         true,
         {{0, "RoadA", "RoadB", "^EXEC sp_rename N'dbo\\.Bills', N'Invoices', 'OBJECT'", "Bills",
           {"^ALTER TABLE dbo\\.Invoices\\s+ADD CONSTRAINT PK_Invoices ", "^ALTER TABLE dbo\\.Invoices\\s+ADD Memo ",
            "^ALTER TABLE dbo\\.Invoices\\s+DROP COLUMN Extra"},
           {}},
          {1, "RoadB", "RoadA", "^EXEC sp_rename N'dbo\\.Invoices', N'Bills', 'OBJECT'", "Invoices",
           {"^ALTER TABLE dbo\\.Bills\\s+ADD Extra ", "^ALTER TABLE dbo\\.Bills\\s+DROP COLUMN Memo"},
           {"^ALTER TABLE dbo\\.Invoices\\s+DROP CONSTRAINT PK_Invoices"}}}},
    };
    const QString plain = road::ReadText(QStringLiteral("wizard-renamed-2012.fixture"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString fixture = c.ownColumns ? WithOwnColumns(plain) : plain;
        ASSERT_FALSE(fixture.isEmpty());
        TRenamedRoadPair pair(fixture);
        ASSERT_TRUE(pair.Server().Model().IsStrict(QStringLiteral("RoadA")));
        ASSERT_TRUE(pair.Server().Model().IsStrict(QStringLiteral("RoadB")));
        ASSERT_TRUE(pair.CompareRenamedPair());
        for (const Direction &d : c.directions) {
            SCOPED_TRACE(d.direction);
            const QStringList statements = TGoSplitter::SplitTexts(road::FinalScript(pair.Root(), d.direction));
            const QString all = statements.join(QLatin1Char('\n'));
            const int rename = FirstStatement(statements, QString::fromLatin1(d.rename));
            ASSERT_GE(rename, 0) << all.toStdString();
            for (const char *after : d.after)
                EXPECT_GT(FirstStatement(statements, QString::fromLatin1(after)), rename) << after;
            for (const char *before : d.before) {
                const int at = FirstStatement(statements, QString::fromLatin1(before));
                EXPECT_GE(at, 0) << before;
                EXPECT_LT(at, rename) << before;
            }
            const QRegularExpression oldName(QStringLiteral("\\bdbo\\.") + QString::fromLatin1(d.oldName) +
                                             QStringLiteral("\\b"));
            for (int i = rename + 1; i < statements.size(); ++i)
                EXPECT_FALSE(oldName.match(statements[i]).hasMatch()) << statements[i].toStdString();

            EXPECT_EQ(pair.RunDirection(d.direction), QStringList());
            const QStringList differences = road::ConvergenceDifferences(
                pair.Server(), QString::fromLatin1(d.source), QString::fromLatin1(d.target));
            for (const QString &difference : differences)
                EXPECT_FALSE(difference.contains(QLatin1String("Invoices")) ||
                             difference.contains(QLatin1String("Bills")))
                    << difference.toStdString();
        }
    }
}
