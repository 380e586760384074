// Batches of several catalog queries on the fixture: each query is answered
// by the rule that answers it alone, in memory and through the server, and
// the batch is journalled once.

#include "platform/DataAccessFixture.h"
#include "platform/OdbcConnection.h"
#include "tools/fixture-server/FixtureServer.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

const char *const kCatalogFixture = R"(server
version 11
login sa pw
database Cat
rule ^SELECT\s+name\s+FROM\s+sys\.tables
  result
    column name sysname
    row Orders
    row Lines
end
rule ^SELECT\s+name,\s*column_id\s+FROM\s+sys\.columns
  result
    column name sysname
    column column_id int
    row Id | 1
end
rule ^SELECT\s+name\s+FROM\s+sys\.indexes
  result
    column name sysname
    row PK_Orders
    row IX_Lines
    row IX_Other
end
rule ^SELECT\s+name\s+FROM\s+sys\.triggers
  error 208 16 1 Invalid object name 'sys.triggers'.
end
)";

const QString kTables = QStringLiteral("SELECT name FROM sys.tables ORDER BY name");
const QString kColumns = QStringLiteral("SELECT name, column_id FROM sys.columns WHERE object_id > 0");
const QString kIndexes = QStringLiteral("SELECT name FROM sys.indexes");
const QString kTriggers = QStringLiteral("SELECT name FROM sys.triggers");
const QString kUnknown = QStringLiteral("SELECT name FROM sys.synonyms");

QString batchOf(const QStringList &queries)
{
    return queries.join(QStringLiteral(";\r\n"));
}

// The error of a batch as the connection raises it.
EDbError errorOf(DbConnection &connection, const QString &sql)
{
    try {
        connection.Execute(sql);
    } catch (const EDbError &e) {
        return e;
    }
    ADD_FAILURE() << "no error for: " << sql.toStdString();
    return EDbError(QString());
}

class FixtureQueryBatch : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        model = FixtureModel::FromText(QString::fromUtf8(kCatalogFixture));
        DbConnectionSettings settings;
        settings.login = QStringLiteral("sa");
        settings.password = QStringLiteral("pw");
        settings.database = QStringLiteral("Cat");
        if (GetParam()) {
            server = std::make_unique<FixtureServer>(model);
            settings.host = QStringLiteral("127.0.0.1");
            settings.port = server->Start();
            settings.connectTimeoutSec = 5;
            settings.commandTimeoutSec = 5;
            connection = std::make_unique<OdbcConnection>(settings);
        } else {
            connection = std::make_unique<FixtureConnection>(model, settings);
        }
        connection->Open();
        model->ClearJournal();
    }

    std::shared_ptr<FixtureModel> model;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<DbConnection> connection;
};

} // namespace

TEST_P(FixtureQueryBatch, EachQueryIsAnsweredByItsOwnRuleAndTheBatchIsJournalledOnce)
{
    const QString batch = batchOf({kTables, kColumns, kIndexes});
    const DbBatchResult result = connection->Execute(batch);
    ASSERT_EQ(result.resultSets.size(), 3u);
    EXPECT_EQ(result.resultSets[0].RowCount(), 2);
    EXPECT_EQ(result.resultSets[0].AsString(1, 0), QStringLiteral("Lines"));
    ASSERT_EQ(result.resultSets[1].ColumnCount(), 2);
    EXPECT_EQ(result.resultSets[1].AsInteger(0, 1), 1);
    EXPECT_EQ(result.resultSets[2].RowCount(), 3);
    EXPECT_EQ(result.resultSets[2].AsString(2, 0), QStringLiteral("IX_Other"));
    // A rule of one query never answers the whole batch: the tables' rule
    // matches the batch's start, yet each query got its own answer.
    EXPECT_EQ(model->Batches(QStringLiteral("Cat")), QStringList{batch});
}

TEST_P(FixtureQueryBatch, AQueryWithoutARuleFailsQuotingItsOwnText)
{
    const EDbError e = errorOf(*connection, batchOf({kTables, kUnknown, kIndexes}));
    EXPECT_TRUE(e.Message().contains(QStringLiteral("no rule for this query: ") + kUnknown))
        << e.Message().toStdString();
    EXPECT_FALSE(e.Message().contains(kTables)) << e.Message().toStdString();
    EXPECT_FALSE(e.Message().contains(kIndexes)) << e.Message().toStdString();
}

TEST_P(FixtureQueryBatch, AnErrorOfTheSecondQueryIsTheErrorOfThatQueryAlone)
{
    const EDbError alone = errorOf(*connection, kTriggers);
    const EDbError inBatch = errorOf(*connection, batchOf({kTables, kTriggers, kIndexes}));
    EXPECT_EQ(inBatch.NativeError(), 208);
    EXPECT_EQ(inBatch.NativeError(), alone.NativeError());
    EXPECT_EQ(inBatch.Severity(), alone.Severity());
    EXPECT_EQ(inBatch.State(), alone.State());
    EXPECT_EQ(inBatch.SqlState(), alone.SqlState());
    EXPECT_EQ(inBatch.First().text, alone.First().text);
    // The connection stays usable after the failed batch.
    EXPECT_EQ(connection->Query(kTables).RowCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndThroughTheServer, FixtureQueryBatch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "ThroughTheServer" : "InMemory");
                         });
