// The SQL Server class factory, the object types a statement touches and
// the collections of the root item per server version.

#include "CompareTestSupport.h"

#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneProgrammability.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "metadata/MSStatementKinds.h"
#include "metadata/MetaDatabase.h"
#include "metadata/MetaRepository.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "platform/DataAccessFixture.h"

#include <gtest/gtest.h>

namespace
{

// Types are written as numbers, so a failure shows the differing ones by value. The order is kept,
// which makes the comparison sensitive to it.
QString TypeNames(const TkvlObjectTypeArr &types)
{
    QStringList names;
    for (TkvlObjectType type : types)
        names << QString::number(int(type));
    return names.join(QLatin1Char(' '));
}

// Two databases whose connections answer from an in-memory fixture, each
// opened (or not) on a server of the given major version.
class TVersionedPair
{
public:
    TVersionedPair()
    {
        // One server model serves both databases, with a login and a database that the settings
        // below must match for an open to succeed.
        m_model = kv::FixtureModel::FromText(
            QStringLiteral("server\nversion 11\nlogin sa Secret#1\ndatabase Shop\n"));
        // The factory captures this, so the pair must outlive the connections made through it. The
        // one that was installed before is kept for the destructor to put back.
        m_previous = kv::SetDbConnectionFactory([this](const kv::DbConnectionSettings &settings) {
            return std::unique_ptr<kv::DbConnection>(
                std::make_unique<kv::FixtureConnection>(m_model, settings));
        });
        // A fixed set of providers keeps SetupConnectionString from depending on what the machine
        // has installed.
        SetInstalledProviders({msodpSQLOLEDB, msodpNativeClient, msodpNativeClient10, msodpNativeClient11});
        for (auto &database : Db) {
            database = NewMetaObject<TMSDatabase>();
            database->SetHost(QStringLiteral("127.0.0.1"));
            database->SetName(QStringLiteral("Shop"));
            database->SetWinAuth(false);
            database->SetLogin(QStringLiteral("sa"));
            database->SetPassword(QStringLiteral("Secret#1"));
            database->ResetModifications(false);
        }
    }
    ~TVersionedPair()
    {
        // Members would be destroyed only after this body, when the fixture factory is already
        // gone and m_model too, since Db is declared before it. Resetting them first lets the
        // databases go while both still exist.
        for (auto &database : Db)
            database.reset();
        ResetInstalledProviders();
        kv::SetDbConnectionFactory(m_previous);
    }

    // Opens side's connection as a server of `version`; 0 leaves it closed.
    void Open(int side, int version)
    {
        TMSDatabase &database = *Db[side];
        // The databases are reused from case to case, so an open connection is closed before the
        // version changes.
        if (database.IsConnected())
            database.Connection()->Close();
        // The fixture server is of version 11 whatever is asked for; the value set here is the one
        // that the expected collections follow.
        database.ServerVersion = version;
        if (version == 0)
            return;
        database.SetupConnectionString();
        database.Connection()->Open();
    }

    // The object types of the root's collections.
    QVector<TkvlObjectType> RootTypes()
    {
        // A new root for each call, so the answer follows the connections and versions as they are
        // now.
        std::unique_ptr<TMsDatabaseItem> root =
            NewDatabaseItem<TMsDatabaseItem>(Db[0].get(), &Options, Db[1].get());
        QVector<TkvlObjectType> types;
        for (int i = 0; i < root->Collections->GetCount(); ++i)
            types << root->Collections->GetItems(i)->ObjectType;
        return types;
    }

    TnewMsCompareOptions Options;
    TMetaObjectPtr<TMSDatabase> Db[2];

private:
    std::shared_ptr<kv::FixtureModel> m_model;
    kv::DbConnectionFactory m_previous;
};

} // namespace

// What each statement makes compared again: functions, aggregates, and the
// views beside the tables for index and trigger statements, so that a
// recomparison of the touched types sees every change.
TEST(MsScriptExecuterKinds, TouchedTypesByStatement)
{
    // otUnknown marks statements whose effect is not tied to a type; a run then counts every child
    // type as touched. Thus CREATE VIEW gives the views alone, but ALTER VIEW gives otUnknown.
    struct TCase {
        const char *statement;
        QList<TkvlObjectType> types;
    } cases[] = {
        {"CREATE TABLE dbo.t (a int)", {otTableList}},
        {"ALTER TABLE dbo.t ADD b int", {otTableList}},
        {"DROP TABLE dbo.t", {otTableList}},
        {"CREATE VIEW dbo.v AS SELECT 1 AS a", {otViewList}},
        {"DROP VIEW dbo.v", {otViewList}},
        {"ALTER VIEW dbo.v AS SELECT 2 AS a", {otUnknown}},
        {"CREATE UNIQUE CLUSTERED INDEX ix ON dbo.v (a)", {otTableList, otViewList}},
        {"CREATE INDEX ix ON dbo.t (a)", {otTableList, otViewList}},
        {"DROP INDEX ix ON dbo.v", {otTableList, otViewList}},
        {"CREATE TRIGGER dbo.tr ON dbo.v INSTEAD OF INSERT AS RETURN", {otTableList, otViewList}},
        {"DROP TRIGGER dbo.tr", {otTableList, otViewList}},
        {"CREATE TRIGGER ddl ON DATABASE FOR CREATE_TABLE AS RETURN", {otUnknown}},
        {"DROP TRIGGER ddl ON DATABASE", {otUnknown}},
        {"CREATE RULE dbo.r AS @v > 0", {otRuleList}},
        {"DROP RULE dbo.r", {otRuleList}},
        {"CREATE FUNCTION dbo.f() RETURNS int AS BEGIN RETURN 1 END", {otUDFList}},
        {"DROP FUNCTION dbo.f", {otUDFList}},
        {"ALTER FUNCTION dbo.f() RETURNS int AS BEGIN RETURN 2 END", {otUnknown}},
        {"CREATE AGGREGATE dbo.agg (@v int) RETURNS int EXTERNAL NAME asm.agg", {otAggregateList}},
        {"DROP AGGREGATE dbo.agg", {otAggregateList}},
        {"CREATE SCHEMA sales", {otSchemaList}},
        {"CREATE SCHEMA [sales] AUTHORIZATION [dbo]", {otSchemaList}},
        // Schema elements create tables, views and permissions with it.
        {"CREATE SCHEMA sales AUTHORIZATION dbo CREATE TABLE t (a int)", {otUnknown}},
        {"CREATE SCHEMA sales\r\n  CREATE VIEW v AS SELECT 1 AS a", {otUnknown}},
        {"CREATE SCHEMA sales GRANT SELECT ON SCHEMA::sales TO u", {otUnknown}},
        {"CREATE SCHEMA sales -- CREATE TABLE in a comment\r\n  AUTHORIZATION dbo", {otSchemaList}},
        {"DROP SCHEMA sales", {otSchemaList}},
        {"CREATE PROCEDURE dbo.p AS RETURN", {otUnknown}},
        {"CREATE USER u WITHOUT LOGIN", {otUnknown}},
        {"GRANT SELECT ON dbo.t TO u", {otUnknown}},
        {"PRINT 'not classified'", {otUnknown}},
    };
    for (const TCase &c : cases) {
        QString names;
        const int kind = ClassifyStatement(QString::fromLatin1(c.statement), names);
        TkvlObjectTypeArr types;
        // The text is needed beside the kind: two CREATE SCHEMA statements can differ in whether
        // tables, views or grants follow. Words in a comment must not count as such elements.
        AddMsTouchedTypes(kind, QString::fromLatin1(c.statement), types);
        // Built through AddTouchedType rather than by hand, so whatever it does about order and
        // repeats is in the expectation too.
        TkvlObjectTypeArr expected;
        for (TkvlObjectType type : c.types)
            AddTouchedType(expected, type);
        EXPECT_EQ(TypeNames(types), TypeNames(expected)) << c.statement << " (kind " << kind << ")";
    }
}

TEST(MsScriptExecuterKinds, StatementsThatRunOutsideATransaction)
{
    // SQL Server refuses full-text and ALTER DATABASE statements inside a user transaction, so
    // they have to be recognized before they are sent.
    struct TCase {
        const char *statement;
        bool outside;
    } cases[] = {
        {"ALTER DATABASE CURRENT SET RECOVERY SIMPLE", true},
        {"CREATE FULLTEXT CATALOG ftc", true},
        {"ALTER FULLTEXT CATALOG ftc REBUILD", true},
        {"DROP FULLTEXT CATALOG ftc", true},
        {"CREATE FULLTEXT INDEX ON dbo.t (a) KEY INDEX pk ON ftc", true},
        {"ALTER FULLTEXT INDEX ON dbo.t ENABLE", true},
        {"DROP FULLTEXT INDEX ON dbo.t", true},
        {"CREATE TABLE dbo.t (a int)", false},
        {"CREATE DATABASE other", false},
        {"SELECT 1", false},
    };
    for (const TCase &c : cases) {
        QString names;
        const int kind = ClassifyStatement(QString::fromLatin1(c.statement), names);
        // Here the kind alone decides; the overload with the text is tried in the next test.
        EXPECT_EQ(MsStatementRunsOutsideTransaction(kind), c.outside)
            << c.statement << " (kind " << kind << ")";
    }
}

// The security procedures of SQL Server 2000 scripts refuse a user
// transaction; other procedures, and names that only begin like them, do not.
TEST(MsScriptExecuterKinds, SecurityProceduresRunOutsideATransaction)
{
    // The whole procedure name counts: letter case, brackets, a dbo prefix and EXECUTE for EXEC
    // make no difference, but sp_addrolemember_audit is another procedure although it begins with
    // a listed name.
    struct TCase {
        const char *statement;
        bool outside;
    } cases[] = {
        {"EXEC sp_addrole N'SalesRole'", true},
        {"exec sp_droprole N'SalesRole'", true},
        {"EXEC sp_addrolemember N'SalesRole', N'clerk'", true},
        {"EXEC sp_droprolemember N'SalesRole', N'clerk'", true},
        {"EXEC sp_grantdbaccess N'clerk', N'clerk'", true},
        {"EXECUTE dbo.sp_revokedbaccess N'clerk'", true},
        {"EXEC [sp_addapprole] N'App', N'pw'", true},
        {"EXEC sp_dropalias N'oldhand'", true},
        {"-- members\r\n/* of the role */ EXEC sp_addrolemember N'R', N'u'", true},
        // A comment ends at a lone CR or LF too: the EXEC after it runs.
        {"-- members\rEXEC sp_addrolemember N'R', N'u'", true},
        {"-- members\nEXEC sp_droprole N'R'", true},
        {"-- EXEC sp_addrole N'R'", false},
        {"EXEC sp_addrolemember_audit N'R'", false},
        {"EXEC sp_rename N'dbo.t', N'u'", false},
        {"EXEC sp_bindrule N'r', N'dbo.t.c'", false},
        {"SELECT 'EXEC sp_addrole x'", false},
        {"GRANT SELECT ON dbo.t TO clerk", false},
        {"CREATE ROLE SalesRole", false},
    };
    for (const TCase &c : cases) {
        const QString text = QString::fromLatin1(c.statement);
        QString names;
        const int kind = ClassifyStatement(text, names);
        // The answer hinges on the procedure called, so the text goes along with the kind.
        // Comments are skipped and string literals ignored: SELECT 'EXEC sp_addrole x' calls
        // nothing.
        EXPECT_EQ(MsStatementRunsOutsideTransaction(kind, text), c.outside) << c.statement;
    }
}

TEST(MsClasses, InstallationAnswersTheSqlServerClasses)
{
    // A known start value, so that the 3 read inside the scope can come from the installation
    // alone.
    SetEngineCode(0);
    ASSERT_FALSE(MsClassesInstalled());
    {
        // The scope object installs the factory and releases it at the closing brace; the checks
        // after the block rely on that.
        TMsClassesScope scope;
        EXPECT_EQ(GetEngineCode(), 3);
        auto *classes = dynamic_cast<TMsClasses *>(GlobalClasses());
        ASSERT_NE(classes, nullptr);
        EXPECT_TRUE(classes->HasTransactions());
        QString passphrase = QStringLiteral("kept");
        // A refused request must leave the caller's string as it was, hence the value set
        // beforehand.
        EXPECT_FALSE(classes->GetKeyPassphrase(QStringLiteral("id_rsa"), passphrase));
        EXPECT_EQ(passphrase, "kept");
        EXPECT_FALSE(classes->ConnectionUsesKeyFile(nullptr, QStringLiteral("id_rsa")));
        EXPECT_EQ(classes->GetCompareConstsClass(), TMsCompareConsts::Instance());

        // The getter answers a maker and the second pair of parentheses calls it; the other class
        // getters below work the same way.
        std::unique_ptr<TkvlCompareOptions> options = classes->GetCompareOptionsClass()();
        auto *msOptions = dynamic_cast<TnewMsCompareOptions *>(options.get());
        ASSERT_NE(msOptions, nullptr);
        EXPECT_TRUE(msOptions->GetIgnoreAutoGen());

        TMetaObjectPtr<TMetaDatabase> source = classes->GetDatabaseClass()();
        TMetaObjectPtr<TMetaDatabase> target = classes->GetDatabaseClass()();
        ASSERT_NE(dynamic_cast<TMSDatabase *>(source.get()), nullptr);
        // The root takes plain pointers to the databases and the options; they are declared before
        // it and so outlive it.
        std::unique_ptr<TkvlDatabaseItem> root =
            classes->GetDatabaseItemClass()(source.get(), options.get(), target.get());
        ASSERT_NE(dynamic_cast<TMsDatabaseItem *>(root.get()), nullptr);
        // Neither database is connected: no collection.
        ASSERT_TRUE(root->Collections);
        EXPECT_EQ(root->Collections->GetCount(), 0);

        // The executer has its own database, connected like the target.
        target->SetName(QStringLiteral("Shop"));
        // The target must have its name before this: nothing is called between construction and
        // the check of the executer's own database name.
        std::unique_ptr<TScriptExecuter> executer = classes->GetScriptExecuterClass()(root.get(), 0);
        auto *msExecuter = dynamic_cast<TMsScriptExecuter *>(executer.get());
        ASSERT_NE(msExecuter, nullptr);
        ASSERT_NE(msExecuter->Database(), nullptr);
        // A separate object keeps script runs off the connection of the compared target.
        EXPECT_NE(msExecuter->Database(), target.get());
        EXPECT_EQ(msExecuter->Database()->GetName(), "Shop");
        // The batch query must be tied to that own connection, or statements and their transaction
        // could end up on different ones.
        EXPECT_EQ(msExecuter->BatchSql()->Connection(), msExecuter->Database()->Connection());

        EXPECT_TRUE(classes->GetHostClass()());
        EXPECT_TRUE(classes->GetRepositoryClass()());
        // The shell's classes are not there yet.
        EXPECT_FALSE(classes->GetConnectionPrefsClass());
        // An empty maker must not be called, so these getters are tested without the second pair
        // of parentheses.
        EXPECT_FALSE(classes->GetAssignPrefsClass());
        EXPECT_FALSE(classes->GetProjectOptionsClass());
    }
    EXPECT_FALSE(MsClassesInstalled());
    EXPECT_EQ(GlobalClasses(), nullptr);
}

// The shell hands over its classes when it starts; its window-class
// factory lives exactly while the engine's factory is installed, whichever
// comes first.
TEST(MsClasses, ShellHooksAndTheWindowClassFactory)
{
    QStringList log;
    TMsShellClasses shell;
    shell.InstallWindowsClasses = [&] { log << QStringLiteral("windows made"); };
    shell.ReleaseWindowsClasses = [&] { log << QStringLiteral("windows freed"); };

    // Hooks first, then the engine.
    SetMsShellClasses(shell);
    EXPECT_TRUE(log.isEmpty());
    InstallMsClasses();
    InstallMsClasses(); // once only
    EXPECT_EQ(log, QStringList{"windows made"});
    // One release is enough after two installs: installation is not counted.
    ReleaseMsClasses();
    EXPECT_EQ(log, (QStringList{"windows made", "windows freed"}));

    // The engine first, then the hooks; new hooks replace the old factory.
    log.clear();
    // The hooks outlive a release of the engine, so they are emptied here; otherwise the next
    // install would log at once.
    SetMsShellClasses({});
    InstallMsClasses();
    EXPECT_TRUE(log.isEmpty());
    SetMsShellClasses(shell);
    EXPECT_EQ(log, QStringList{"windows made"});
    // The copy keeps the release hook of shell, which is why both factories log windows freed when
    // they go.
    TMsShellClasses other = shell;
    other.InstallWindowsClasses = [&] { log << QStringLiteral("other made"); };
    // Replacing hooks while the engine is installed frees the old factory with its own hook first
    // and then makes the new one.
    SetMsShellClasses(other);
    EXPECT_EQ(log, (QStringList{"windows made", "windows freed", "other made"}));
    ReleaseMsClasses();
    EXPECT_EQ(log.last(), "windows freed");
    // The hooks hold references to the local log, so they must not stay installed after the test
    // returns.
    SetMsShellClasses({});
}

TEST(MsClasses, SameServerVersionComparesMajorVersions)
{
    struct TCase {
        int first, second;
        bool same;
    } cases[] = {
        {10, 11, false}, // 2008 and 2012
        {10, 10, true},  // two 2008 databases
        {0, 0, true},    // two undetermined versions
        {0, 10, false},  // one undetermined, one known
        {11, 0, false},  {8, 8, true},
    };
    // The pair is never opened here: the answer follows ServerVersion and needs no connection.
    TVersionedPair pair;
    TMsClasses classes;
    for (const TCase &c : cases) {
        pair.Db[0]->ServerVersion = c.first;
        pair.Db[1]->ServerVersion = c.second;
        EXPECT_EQ(classes.SameServerVersion(pair.Db[0].get(), pair.Db[1].get()), c.same)
            << c.first << " and " << c.second;
    }
}

// The compared kinds per pair of server versions, in the order of the
// comparison; every kind's gate must hold for both servers.
TEST(MsRootCollections, KindsGatedByBothServers)
{
    // The lists give the order of the comparison, so a kind in the wrong place fails just like a
    // missing one.
    const QVector<TkvlObjectType> upTo2000{otTableList,     otViewList,           otProcedureList, otUDFList,
                                           otUDTList,       otUserList,           otDefaultList,   otRuleList,
                                           otAggregateList, otFullTextCatalogList};
    QVector<TkvlObjectType> of70 = upTo2000;
    // User-defined functions came with SQL Server 2000, version 8, so 7 must not offer them.
    of70.removeAll(otUDFList);
    const QVector<TkvlObjectType> of2012{otTableList,
                                         otViewList,
                                         otProcedureList,
                                         otUDFList,
                                         otUDTList,
                                         otUserList,
                                         otDefaultList,
                                         otRuleList,
                                         otSchemaList,
                                         otXMLSchemaCollList,
                                         otSynonymList,
                                         otAggregateList,
                                         otFullTextCatalogList,
                                         otDDLTriggerList,
                                         otAssemblyList,
                                         otPartitionFuncList,
                                         otPartitionSchemaList,
                                         otQueueList,
                                         otSymmetricKeyList,
                                         otAsymmetricKeyList,
                                         otCertificateList,
                                         otContractList,
                                         otServiceList,
                                         otRouteList,
                                         otRemoteServiceBindingList,
                                         otMessageTypeList,
                                         otSequenceList};
    QVector<TkvlObjectType> of2008 = of2012;
    // Sequences came with SQL Server 2012, version 11; 2005 and 2008 share the rest.
    of2008.removeAll(otSequenceList);

    // The older side sets the limit: 8 with 11 gives the list of 8, whichever side is the source.
    struct TCase {
        int source, target;
        QVector<TkvlObjectType> types;
    } cases[] = {
        {8, 8, upTo2000}, {8, 11, upTo2000}, {11, 8, upTo2000}, {7, 7, of70},
        {11, 11, of2012}, {10, 11, of2008},  {9, 10, of2008},
    };
    // Equal to the length of of2012, so a kind added to the table without a place in the lists
    // above is noticed.
    EXPECT_EQ(MsRootKinds().size(), 27u);
    TVersionedPair pair;
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " with " << c.target);
        EXPECT_EQ(MsRootObjectTypes(c.source, c.target), c.types);

        // The root builds the collections of those kinds whose compare
        // items exist, in the same order.
        QVector<TkvlObjectType> built;
        // Read from MsRootKinds and not from c.types alone, because a kind without an ItemClass
        // belongs to the compared types but gets no collection.
        for (const TMsRootKind &kind : MsRootKinds()) {
            if (kind.ItemClass && c.types.contains(kind.ObjectType))
                built << kind.ObjectType;
        }
        pair.Open(0, c.source);
        pair.Open(1, c.target);
        EXPECT_EQ(pair.RootTypes(), built);
        // Guards against both lists being empty, which the comparison above would accept.
        EXPECT_TRUE(pair.RootTypes().contains(otTableList));
    }

    // Numbered procedure groups pair through their own collection class;
    // every other kind uses the SQL Server default.
    pair.Open(0, 11);
    pair.Open(1, 11);
    {
        std::unique_ptr<TMsDatabaseItem> root =
            NewDatabaseItem<TMsDatabaseItem>(pair.Db[0].get(), &pair.Options, pair.Db[1].get());
        for (int i = 0; i < root->Collections->GetCount(); ++i) {
            TkvlCompareItemsCollection *collection = root->Collections->GetItems(i);
            EXPECT_NE(dynamic_cast<TMsCompareItemsCollection *>(collection), nullptr);
            // An equivalence, not a one-way test: the procedures must use the special class and no
            // other kind may.
            EXPECT_EQ(dynamic_cast<TMSProceduresCollection *>(collection) != nullptr,
                      collection->ObjectType == otProcedureList);
            // Index 0 belongs to the source database and 1 to the target; swapped sides would
            // reverse the comparison.
            EXPECT_EQ(collection->MetaCollections[0]->GetOwnerObject(), pair.Db[0].get());
            EXPECT_EQ(collection->MetaCollections[1]->GetOwnerObject(), pair.Db[1].get());
        }
    }

    // A root made before its databases connect builds its collections when
    // asked again once they are.
    pair.Open(0, 0);
    pair.Open(1, 0);
    {
        std::unique_ptr<TMsDatabaseItem> root =
            NewDatabaseItem<TMsDatabaseItem>(pair.Db[0].get(), &pair.Options, pair.Db[1].get());
        // Both sides are closed, so the constructor finds no kind to build.
        EXPECT_EQ(root->Collections->GetCount(), 0);
        pair.Open(0, 8);
        pair.Open(1, 8);
        root->CreateChildren();
        QVector<TkvlObjectType> types;
        for (int i = 0; i < root->Collections->GetCount(); ++i)
            types << root->Collections->GetItems(i)->ObjectType;
        // RootTypes builds a second root from the same open databases, so late and early building
        // are compared.
        EXPECT_EQ(types, pair.RootTypes());
        EXPECT_FALSE(types.isEmpty());
        // Asked again, it starts afresh rather than adding to what it has.
        root->CreateChildren();
        // A call that appended would give twice this count.
        EXPECT_EQ(root->Collections->GetCount(), types.size());
    }

    // A disconnected side: no collection at all.
    for (int side = 0; side < 2; ++side) {
        // Both sides are opened first because the first round leaves side 0 closed.
        pair.Open(0, 11);
        pair.Open(1, 11);
        pair.Open(side, 0);
        EXPECT_TRUE(pair.RootTypes().isEmpty()) << "side " << side << " disconnected";
    }
}
