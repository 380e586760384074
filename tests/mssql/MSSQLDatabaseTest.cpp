/*
 * Drives a TMSDatabase against a server model held by TFixtureDatabase and checks both the
 * object's state and what reached the server. Tests act on fixture.Database, then read
 * fixture.Logins() for the databases named at login and fixture.Batches() for the SQL sent. Both
 * are fed by the model's journal, so a test calls ClearJournal() after its setup when only later
 * traffic should count. Where just the version matters, ServerVersion is written directly; where
 * answers must come from the server, Connect() or OpenConnection() runs first.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "common/StoringClasses.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStorage.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Reads the provider from the connection string the database currently holds. This shows the
// effective choice even while GetOleDBProvider2() still answers msodpDefault, and it needs no open
// connection.
QString LastConnectionProvider(const TMSDatabase &database)
{
    return GetConnectionStringValue(*database.Connection(), QStringLiteral("Provider"));
}

} // namespace

// Follows one whole connection: Connect() fills version, names, login and collations from the
// server, and Disconnect() takes the version back to 0 and empties VersionInfo.
TEST(MSDatabase, ConnectReadsServerAndIdentity)
{
    // Lives for the whole test and is not advanced, so the run's own duration has no part in the
    // exact refresh intervals compared below.
    kv::ManualClock clock(1000);
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    ASSERT_TRUE(db.Connect());
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(db.ServerVersion, 10);
    // The cast selects the const overload. The non-const one may log in to a server when the
    // database is new, as the probe test further down shows.
    EXPECT_EQ(static_cast<const TMSDatabase &>(db).GetServerVersion(), 10);
    EXPECT_EQ(db.MachineName, "SQL08");
    EXPECT_EQ(db.ServerName, "SQL08");
    EXPECT_EQ(db.LoginName, "sa");
    EXPECT_TRUE(db.CanReadLogins());
    EXPECT_TRUE(db.HasSysProperties());
    EXPECT_EQ(db.Collations, QStringList({"Latin1_General_CI_AS", "Latin1_General_CS_AS"}));
    // The provider follows the server when it is chosen automatically.
    EXPECT_EQ(db.GetSavedServerVersion(), 10);
    EXPECT_EQ(LastConnectionProvider(db), "SQLNCLI10");
    // Only the connection string names SQLNCLI10; the setting itself stays at the default, so
    // another server version can still move the provider.
    EXPECT_EQ(db.GetOleDBProvider2(), msodpDefault);
    EXPECT_EQ(db.RefreshInterval, 100000000);
    EXPECT_TRUE(fixture.Batches().contains("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    // Each login is recorded under the database it named. Checking the last one leaves room for
    // earlier logins but requires the session to end up in the target database.
    EXPECT_EQ(fixture.Logins().last(), "Kelvane");

    ASSERT_TRUE(db.Disconnect());
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(db.ServerVersion, 0);
    EXPECT_TRUE(db.VersionInfo.isEmpty());
    // The session is moved to master as the last thing sent, so it no longer sits in the database
    // when the connection goes.
    EXPECT_EQ(fixture.Batches().last(), "USE master");
    EXPECT_EQ(db.GetRefreshInterval(), 50000000);
}

// The model gives 7 as its version but 6.50.479 as its product version. The refusal has to follow
// the product version, which is also the one quoted in the message.
TEST(MSDatabase, ServerBeforeSevenIsRefusedWithItsVersion)
{
    TFixtureDatabase fixture(kv::FixtureModel::FromText("server\nversion 7\nproduct-version 6.50.479\n"
                                                        "login sa Secret#1\ndatabase Kelvane\n"),
                             "Kelvane");
    TMSDatabase &db = *fixture.Database;
    try {
        db.Connect();
        // Reached only if Connect() returns normally; it records a failure and leaves the test, so
        // the checks after the handler do not run on a connected object.
        FAIL() << "connected";
    } catch (const EVersionNotSupported &e) {
        EXPECT_EQ(e.Message(), "Version 6.50.479 is not supported.");
    }
    // A refusal comes after the login has succeeded, so the connection must be closed again,
    // ending with the same USE master as an ordinary disconnect.
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(fixture.Batches().last(), "USE master");
}

// A database without the mkCreated mark answers from what it already knows: 0 before the first
// connect and 0 again after a disconnect, in both cases without any traffic.
TEST(MSDatabase, ServerVersionOfAnExistingDatabaseAsksNobody)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    EXPECT_EQ(db.GetServerVersion(), 0);
    EXPECT_TRUE(fixture.Model->Journal().empty());
    ASSERT_TRUE(db.Connect());
    db.Disconnect();
    // Drops the traffic of the connect and disconnect, so that the empty journal below speaks for
    // GetServerVersion() alone.
    fixture.Model->ClearJournal();
    EXPECT_EQ(db.GetServerVersion(), 0);
    EXPECT_TRUE(fixture.Model->Journal().empty());
}

// A database still to be created cannot be logged in to, so GetServerVersion() goes in through
// another one. It takes an entry of the same list with the same host, compared without case, and
// the same login; failing that, or if that entry is refused, it uses master.
TEST(MSDatabase, NewDatabaseProbesItsServerThroughARegisteredDatabase)
{
    struct Case {
        const char *what;
        // The registered fields describe the entry already in the list, while host belongs to the
        // new one, which keeps the login Configure() gives it.
        QString registeredName, registeredLogin, registeredHost, host;
        // Only the first and last logins are compared, so a single name here must match both ends
        // of the recorded list.
        QStringList logins;
    };
    // In the last case Missing matches on host and login and is therefore tried first. Its refusal
    // is journaled as the first entry, and the fallback to master becomes the last.
    const Case cases[] = {
        {"same server and login", "Kelvane", "sa", "127.0.0.1", "127.0.0.1", {"Kelvane"}},
        {"same server, host in another case", "Kelvane", "sa", "SQL08.LAN", "sql08.lan", {"Kelvane"}},
        {"another login", "Kelvane", "tester", "127.0.0.1", "127.0.0.1", {"master"}},
        {"another server", "Kelvane", "sa", "10.0.0.9", "127.0.0.1", {"master"}},
        {"registered database gone",
         "Missing",
         "sa",
         "127.0.0.1",
         "127.0.0.1",
         {"refused: sa (database Missing)", "master"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each case starts with an empty journal, so logins of an earlier case
        // cannot satisfy a later one.
        TFixtureDatabase fixture("mssql2008.fixture");
        TMetaDatabases databases(nullptr, false, TMetaNamedItemClassOf<TMSDatabase>::Get());
        auto *registered = static_cast<TMSDatabase *>(databases.Add());
        TFixtureDatabase::Configure(*registered, c.registeredName);
        registered->SetHost(c.registeredHost);
        registered->SetLogin(c.registeredLogin);
        auto *created = static_cast<TMSDatabase *>(databases.Add());
        TFixtureDatabase::Configure(*created, "Fresh");
        created->SetHost(c.host);
        // This mark is what makes IsNew() true; without it GetServerVersion() would answer 0 and
        // log in nowhere.
        created->AddModification(mkCreated);
        ASSERT_TRUE(created->IsNew());

        EXPECT_EQ(created->GetServerVersion(), 10);
        const QStringList logins = fixture.Logins();
        ASSERT_FALSE(logins.isEmpty());
        EXPECT_EQ(logins.first(), c.logins.first());
        EXPECT_EQ(logins.last(), c.logins.last());
        EXPECT_FALSE(logins.join(",").contains("Fresh")) << "never through the database yet to be created";
        // The probe logs in under a different database name, so it must leave no trace: the name
        // and connection settings still say Fresh, no rename is recorded that would later be
        // applied, and neither object stays connected.
        EXPECT_EQ(created->GetName(), "Fresh");
        EXPECT_FALSE(created->IsConnected());
        EXPECT_EQ(created->Connection()->Settings().database, "Fresh");
        EXPECT_FALSE(created->ModifyList().HasModification(mkRename));
        EXPECT_FALSE(registered->IsConnected());
    }

    // Without a list: master; a server that refuses says through which database.
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    db.AddModification(mkCreated);
    EXPECT_EQ(db.GetServerVersion(), 10);
    EXPECT_EQ(fixture.Logins(), QStringList({"master"}));
    // The second call has to log in again for the wrong password to be noticed, so the version
    // found a moment ago must not simply be repeated.
    db.SetPassword("wrong");
    try {
        db.GetServerVersion();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_TRUE(
            e.Message().startsWith("Cannot connect to server '127.0.0.1' by using database 'master'.\r\n"))
            << e.Message().toStdString();
        // The message names the server and the database tried, but must not carry the password
        // that was used.
        EXPECT_FALSE(e.Message().contains("wrong"));
    }
}

// Checks the choice of database by itself, with no login involved. The arguments are the list, the
// host, the login, where empty stands for Windows authentication, and a name to leave out.
TEST(MSDatabase, ProbeDatabaseName)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMetaDatabases databases(nullptr, false, TMetaNamedItemClassOf<TMSDatabase>::Get());
    // An empty login switches the entry to Windows authentication, matching the way the search
    // reads an empty login.
    auto add = [&](const QString &name, const QString &host, const QString &login) {
        auto *database = static_cast<TMSDatabase *>(databases.Add());
        TFixtureDatabase::Configure(*database, name);
        database->SetHost(host);
        database->SetWinAuth(login.isEmpty());
        database->SetLogin(login);
    };
    // This entry fits SRV1 and sa and comes first, but has no name to log in to. The search must
    // pass over it and go on to Sales.
    add("", "SRV1", "sa");
    add("Windows", "srv1", "");
    add("Sales", "srv1", "sa");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "sa", QString()), "Sales");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "", QString()), "Windows");
    // With Sales excluded, only the unnamed entry still fits host and login, so the answer falls
    // back to master.
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV1", "sa", "Sales"), "master");
    EXPECT_EQ(FindProbeDatabaseName(&databases, "SRV2", "sa", QString()), "master");
    EXPECT_EQ(FindProbeDatabaseName(nullptr, "SRV1", "sa", QString()), "master");
}

// A name with several dots is ambiguous, so the split depends on whether a connection is open and
// on which schemas or users are known.
TEST(MSDatabase, SplitQualifiedNameByKnownSchemas)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    db.ServerVersion = 10;
    db.Schemas->AddItem()->SetIdentity("a", "", -1);
    // Marks the hand-filled list as loaded, so that it stands as the full set of known schemas.
    db.Schemas->SetLoaded(true);
    QString name, schema;
    // Without a connection the known schema a plays no part and the last dot divides the name: a.b
    // and c. Once connected, the same input gives a and b.c.
    db.SplitQualifiedName("a.b.c", name, schema);
    EXPECT_EQ(schema, "a.b");
    EXPECT_EQ(name, "c");

    fixture.OpenConnection(10);
    db.SplitQualifiedName("a.b.c", name, schema);
    EXPECT_EQ(schema, "a");
    EXPECT_EQ(name, "b.c");
    db.SplitQualifiedName("x.y.z", name, schema);
    EXPECT_EQ(schema, "x") << "no known schema: the leftmost dot";
    EXPECT_EQ(name, "y.z");
    // With no dot the name comes back untouched, blanks included, and the schema is emptied
    // instead of keeping x from the call before.
    db.SplitQualifiedName(" Orders ", name, schema);
    EXPECT_EQ(name, " Orders ");
    EXPECT_EQ(schema, "");

    // Before 2005 the owners are users.
    db.ServerVersion = 8;
    db.Users->AddItem()->SetIdentity("a.b", "", -1);
    db.Users->SetLoaded(true);
    // Schemas still holds a, which would give b.c as the name. The result a.b and c shows that at
    // version 8 the match is made against Users.
    db.SplitQualifiedName("a.b.c", name, schema);
    EXPECT_EQ(schema, "a.b");
    EXPECT_EQ(name, "c");
}

// Checks which collections a database exposes at each server version, and in which order, since
// the vectors are compared element by element.
TEST(MSDatabase, CollectionsPerServerVersion)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    auto list = [&](int version) {
        db.ServerVersion = version;
        // GetCollection() and GetCollectionCount() read a list built for one version, so it has to
        // be rebuilt after each change of ServerVersion.
        db.BuildCollectionList();
        std::vector<TMetaCollection *> collections;
        for (int i = 0; i < db.GetCollectionCount(); ++i)
            collections.push_back(db.GetCollection(i));
        // An index equal to the count is answered with null, not with an error.
        EXPECT_EQ(db.GetCollection(db.GetCollectionCount()), nullptr);
        return collections;
    };
    const std::vector<TMetaCollection *> of2000 = {
        db.Tables,    db.Views, db.Procedures,       db.UDFs,     db.Domains, db.TriggerList,
        db.IndexList, db.Users, db.FullTextCatalogs, db.Defaults, db.Rules};
    EXPECT_EQ(list(8), of2000);
    // The same as the list for version 8 without UDFs, which SQL Server 7.0 does not have.
    const std::vector<TMetaCollection *> of70 = {
        db.Tables,    db.Views, db.Procedures,       db.Domains,  db.TriggerList,
        db.IndexList, db.Users, db.FullTextCatalogs, db.Defaults, db.Rules};
    EXPECT_EQ(list(7), of70);
    const std::vector<TMetaCollection *> of2012 = {db.Tables,
                                                   db.Views,
                                                   db.Procedures,
                                                   db.UDFs,
                                                   db.Domains,
                                                   db.TriggerList,
                                                   db.IndexList,
                                                   db.Sequences,
                                                   db.Users,
                                                   db.Assemblies,
                                                   db.Schemas,
                                                   db.DDLTriggers,
                                                   db.Synonyms,
                                                   db.PartitionFuncs,
                                                   db.PartitionSchemes,
                                                   db.FullTextCatalogs,
                                                   db.Aggregates,
                                                   db.XMLSchemaColls,
                                                   db.SymmetricKeys,
                                                   db.AsymmetricKeys,
                                                   db.Certificates,
                                                   db.Defaults,
                                                   db.Rules,
                                                   db.MessageTypes,
                                                   db.Contracts,
                                                   db.Queues,
                                                   db.Routes,
                                                   db.Services,
                                                   db.RemoteServiceBindings};
    EXPECT_EQ(list(11), of2012);
    std::vector<TMetaCollection *> of2008 = of2012;
    // Position 7, counted from 0, is Sequences, the only difference between versions 10 and 11.
    // Inserting a collection before it in the list above means changing this index too.
    of2008.erase(of2008.begin() + 7);
    EXPECT_EQ(list(10), of2008);

    // Every kind with a collection, and none for the database kind and the unused one.
    EXPECT_EQ(db.GetCollectionOfKind(msokDatabase), nullptr);
    EXPECT_EQ(db.GetCollectionOfKind(msokUnused21), nullptr);
    EXPECT_EQ(db.GetCollectionOfKind(msokField), nullptr);
    EXPECT_EQ(db.GetCollectionOfKind(msokRole), db.Users);
    EXPECT_EQ(db.GetCollectionOfKind(msokUser), db.Users);
    // Every kind from 0 to msokSequence, apart from the two skipped, must have a collection. Since
    // msokField has none, its value has to stay outside this range.
    for (int kind = 0; kind <= msokSequence; ++kind) {
        if (kind == msokDatabase || kind == msokUnused21)
            continue;
        TMetaCollection *collection = db.GetCollectionOfKind(TMSObjectKind(kind));
        ASSERT_NE(collection, nullptr) << kind;
        // An empty collection gets one item, so there is an object whose class can be asked for
        // its kind. Nothing is added for msokRole: it shares Users and relies on an item being
        // there already, which reports itself as msokUser.
        if (collection->Count() == 0 && kind != msokRole)
            collection->Add(QStringLiteral("x"));
        auto *identity = dynamic_cast<const IMSClassIdentity *>(collection->GetItem(0));
        ASSERT_NE(identity, nullptr) << kind;
        EXPECT_EQ(ClassToObjectKind(identity), kind == msokRole ? msokUser : TMSObjectKind(kind)) << kind;
    }
}

// Separates the collections whose objects are named within a schema from those whose names stand
// directly in the database, such as users, files and certificates.
TEST(MSDatabase, SchemaNamespaceByCollection)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    struct Case {
        const TMetaCollection *collection;
        bool uses;
    };
    const Case cases[] = {
        {db.Tables, true},
        {db.Views, true},
        {db.Queues, true},
        {db.TriggerList, true},
        {db.IndexList, true},
        {db.Schemas, false},
        {db.Assemblies, false},
        {db.Certificates, false},
        {db.MessageTypes, false},
        {db.Users, false},
        {db.Files, false},
        {db.FileGroups, false},
        {db.FullTextCatalogs, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(db.UsesSchemaNamespace(c.collection), c.uses) << c.collection;
    // A collection owned by an object of the database (a table's columns).
    TMSTable *table = db.Tables->AddItem();
    // It has the same class as db.Tables, which answers true, but a table as its owner. The class
    // alone therefore cannot decide the answer.
    TMSTables owned(table);
    EXPECT_FALSE(db.UsesSchemaNamespace(&owned));
}

// Runs the different ways of sending SQL over one open connection and counts the batches at the
// end, which also shows what was not sent.
TEST(MSDatabase, QueriesOnTheConnection)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    fixture.OpenConnection(10);
    fixture.Model->ClearJournal();

    // A query inside another query's row callback gets its own answer.
    QStringList seen;
    const int rows = db.ExecQuery("SELECT s.name FROM sys.schemas s", [&](const kv::DbRow &row) {
        const QString schema = row.AsTrimmedString(0);
        // Runs while the outer result is still being read. Both schemas must still be visited,
        // each with its own count, so the inner result may not replace or end the outer one.
        db.ExecQuery(
            "SELECT COUNT(*) AS n FROM sys.objects o JOIN sys.schemas s ON s.schema_id = o.schema_id "
            "WHERE s.name = " +
                QuoteStringLiteralW(schema),
            [&](const kv::DbRow &inner) { seen << schema + "=" + inner.AsString(0); });
    });
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(seen, QStringList({"dbo=4", "sales=4"}));
    EXPECT_EQ(db.Connection()->CommandTimeout(), 30);

    EXPECT_EQ(db.ExecQuery(QString(), [](const kv::DbRow &) {}), 0);
    QStringList values;
    QList<bool> nulls;
    // The query yields two schemas, but only the first row is delivered, and the return value
    // counts that one row.
    EXPECT_EQ(db.QueryFirstRow("SELECT s.name FROM sys.schemas s", values, nulls), 1);
    EXPECT_EQ(values, QStringList({"dbo"}));

    // Sent as written: the comment ends at its line end.
    db.ExecSQL("UPDATE dbo.Orders SET Note = N'x' -- keep the line end\r\nWHERE id = 1");

    // The prefix marks the text as a procedure call; it is not sent itself but turned into EXEC
    // dbo.kv_list_orders.
    std::unique_ptr<kv::DbResultSet> set = db.CreateDataSet("{stored procedure}dbo.kv_list_orders");
    ASSERT_EQ(set->RowCount(), 1);
    EXPECT_EQ(set->AsString(0, 1), "first");

    const QStringList batches = fixture.Batches();
    // One outer query, two inner ones, QueryFirstRow, ExecSQL and the data set make 6. The empty
    // query is not among them, so it returned 0 without reaching the server.
    EXPECT_EQ(batches.size(), 6) << batches.join(" | ").toStdString();
    EXPECT_TRUE(batches.contains("UPDATE dbo.Orders SET Note = N'x' -- keep the line end\r\nWHERE id = 1"));
    EXPECT_TRUE(batches.contains("EXEC dbo.kv_list_orders"));
    EXPECT_TRUE(TMSDatabase::NextDataSetName().startsWith("DataSet"));
}

// Object and owner names are compared as values here, so they must arrive as N'...' literals with
// each quote doubled: Or'ders becomes N'Or''ders Ø'. The bracket in sa]les stays single, because
// doubling it belongs to bracketed identifiers.
TEST(MSDatabase, RelatedObjectQueriesQuoteNamesAsLiterals)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    fixture.OpenConnection(10);
    QList<TMetaItem *> found;
    db.GetReferencingTables("Or'ders Ø", "dbo", found);
    db.GetDependentObjects("Or'ders Ø", "sa]les", found);
    QStringList batches = fixture.Batches();
    // A referencing table found makes the table names load once.
    batches.removeIf([](const QString &sql) { return sql.contains("WHERE o.type in ('U', 'S')"); });
    // So does a dependent function for the function names.
    batches.removeIf([](const QString &sql) { return sql.contains("WHERE o.type IN ('FN', 'IF', 'TF'"); });
    // And a dependent view for the view names.
    batches.removeIf([](const QString &sql) { return sql.contains("WHERE o.type = 'V' ORDER BY"); });
    // With the name lists taken out, one batch per call remains, in call order: first the
    // referencing tables, then the dependent objects.
    ASSERT_EQ(batches.size(), 2);
    EXPECT_TRUE(batches[0].endsWith("WHERE (reftbl.name = N'Or''ders Ø') AND (refsch.name = N'dbo')"))
        << batches[0].toStdString();
    EXPECT_TRUE(batches[1].contains("dep.name = N'Or''ders Ø' AND depusr.name = N'sa]les'"))
        << batches[1].toStdString();

    db.ServerVersion = 8;
    fixture.Model->ClearJournal();
    db.GetReferencingTables("a'b", "dbo", found);
    ASSERT_FALSE(fixture.Batches().isEmpty());
    // At version 8 the owner is matched through refusr, where version 10 uses refsch; the quoting
    // is the same.
    EXPECT_TRUE(fixture.Batches()[0].contains("WHERE (reftbl.name = N'a''b') AND (refusr.name = N'dbo')"));
}

TEST(MSDatabase, NamesAndPermissionLists)
{
    TFixtureDatabase fixture("mssql2008.fixture", "master");
    TMSDatabase &db = *fixture.Database;
    EXPECT_TRUE(db.IsSystemDatabase());
    QStringList list;
    db.ServerVersion = 8;
    // Each entry is a permission and its number. The list is reused between calls, so the exact
    // comparisons also show that earlier entries are cleared.
    db.GetStatementPermissionList(list);
    EXPECT_EQ(list, QStringList({"CREATE DATABASE=0", "CREATE DEFAULT=1", "CREATE FUNCTION=2",
                                 "CREATE PROCEDURE=3", "CREATE RULE=4", "CREATE TABLE=5", "CREATE VIEW=6",
                                 "BACKUP DATABASE=7", "BACKUP LOG=8"}));
    db.ServerVersion = 7;
    db.SetName("Kelvane");
    db.GetStatementPermissionList(list);
    // Outside master CREATE DATABASE drops out, and at version 7 CREATE FUNCTION does too. The
    // others keep their numbers, so CREATE DEFAULT is still 1 although it now comes first: a
    // number identifies the permission, not its place in the list.
    EXPECT_EQ(list, QStringList({"CREATE DEFAULT=1", "CREATE PROCEDURE=3", "CREATE RULE=4", "CREATE TABLE=5",
                                 "CREATE VIEW=6", "BACKUP DATABASE=7", "BACKUP LOG=8"}));
    EXPECT_FALSE(db.IsSystemDatabase());

    // From 2005 on the server lists them; CREATE DATABASE only in master.
    fixture.OpenConnection(9);
    db.GetStatementPermissionList(list);
    EXPECT_EQ(list, QStringList({"BACKUP LOG=BALO", "CREATE TABLE=CRTB"}));
    db.SetName("master");
    db.GetStatementPermissionList(list);
    EXPECT_EQ(list, QStringList({"BACKUP LOG=BALO", "CREATE DATABASE=CRDB", "CREATE TABLE=CRTB"}));
    db.SetName("Kelvane");
    db.ServerVersion = 7;

    EXPECT_EQ(db.GetSchemaLevelType(), "user");
    EXPECT_FALSE(db.IsCaseSensitive()) << "7.0 has no collations";
    db.ServerVersion = 9;
    EXPECT_EQ(db.GetSchemaLevelType(), "schema");
    db.Collation = "Latin1_General_CI_AS";
    EXPECT_FALSE(db.IsCaseSensitive());
    // A binary collation counts as case-sensitive although its name has no CS part.
    db.Collation = "Latin1_General_BIN";
    EXPECT_TRUE(db.IsCaseSensitive());
    EXPECT_EQ(db.GetNameFormat(), "[%s]");
    EXPECT_TRUE(db.ScriptsColumnCollation());
}

// Tells apart the provider setting and the provider in the connection string. With the default
// setting the string follows the saved server version; an explicit choice overrides it.
TEST(MSDatabase, ProviderSettings)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    db.SetSavedServerVersion(8);
    EXPECT_EQ(LastConnectionProvider(db), "SQLOLEDB");
    EXPECT_EQ(db.GetOleDBProvider2(), msodpDefault);
    db.SetOleDBProvider2(msodpNativeClient);
    EXPECT_EQ(db.GetOleDBProvider2(), msodpNativeClient);
    EXPECT_EQ(LastConnectionProvider(db), "SQLNCLI");
    db.SetSavedServerVersion(11);
    EXPECT_EQ(LastConnectionProvider(db), "SQLNCLI") << "a chosen provider stays";
    // Going back to the default makes the saved version count again at once: 11 now gives
    // SQLNCLI11.
    db.SetOleDBProvider2(msodpDefault);
    EXPECT_EQ(LastConnectionProvider(db), "SQLNCLI11");

    SetInstalledProviders({msodpSQLOLEDB});
    db.SetOleDBProvider2(msodpNativeClient10);
    EXPECT_EQ(db.GetOleDBProvider2(), msodpDefault) << "a provider that is not installed is not taken";

    // The published form keeps the choice as a number.
    db.SetOleDBProvider2Value(1);
    EXPECT_EQ(db.GetOleDBProvider2(), msodpSQLOLEDB);
    // A number that stands for no provider resets the choice to the default; the SQLOLEDB set just
    // before is not kept.
    db.SetOleDBProvider2Value(42);
    EXPECT_EQ(db.GetOleDBProvider2(), msodpDefault);
}

// Covers the two ways a host gets its data: CreateHost() returns a new one, owned by the caller
// and filled from the database, and AssignToHost() ties a database to an existing host.
TEST(MSDatabase, HostCarriesTheDatabaseSettings)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    ASSERT_TRUE(db.Connect());
    std::unique_ptr<TServObjHost> created = db.CreateHost();
    auto *host = dynamic_cast<TMSHost *>(created.get());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetHostName(), "127.0.0.1");
    EXPECT_EQ(host->GetUserName(), "sa");
    EXPECT_EQ(host->GetPassword(), "Secret#1");
    EXPECT_EQ(host->GetDatabaseName(), "Kelvane");
    EXPECT_FALSE(host->GetWindowsAuth());
    EXPECT_EQ(host->Database(), &db);
    EXPECT_EQ(host->ServerVersion, 10);

    // The connect filed a host for the server in the program's list; it
    // forgets the database when the database goes.
    TMSHost *filed = dynamic_cast<TMSHost *>(ServObjHostList().FindHostForDatabase(&db));
    ASSERT_NE(filed, nullptr);
    TMetaObjectPtr<TMSDatabase> other = NewMetaObject<TMSDatabase>();
    TFixtureDatabase::Configure(*other, "Kelvane");
    other->SetHost("filed.example");
    other->AssignToHost(filed);
    EXPECT_EQ(filed->Database(), other.get());
    // The filed host outlives this database, so destroying the database must clear the host's
    // pointer, which would otherwise dangle.
    other.reset();
    EXPECT_EQ(filed->Database(), nullptr);
    // Ties the filed host to db again, which it belonged to before other took it over.
    db.AssignToHost(filed);
}

TEST(MSDatabase, AssignConnectionWithNameReconnectsOnlyForOtherSettings)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    ASSERT_TRUE(db.Connect());
    TMetaObjectPtr<TMSDatabase> other = NewMetaObject<TMSDatabase>();
    TFixtureDatabase::Configure(*other, "master");
    other->ShowSysObjects = true;
    fixture.Model->ClearJournal();
    // Only the database name and the display option differ from the open connection. Both are
    // taken over, and no login is needed.
    db.AssignConnectionWithName(other.get());
    EXPECT_EQ(db.GetName(), "master");
    EXPECT_TRUE(db.ShowSysObjects);
    EXPECT_TRUE(fixture.Logins().isEmpty()) << "same server and login: no reconnect";

    other->SetLogin("tester");
    other->SetPassword("te'st");
    other->SetName("Kelvane");
    // Now the login differs, so one new login is due. The journal was last cleared before the
    // first call, so the single entry covers both calls.
    db.AssignConnectionWithName(other.get());
    EXPECT_EQ(fixture.Logins(), QStringList({"Kelvane"}));
    EXPECT_TRUE(db.IsConnected());
    EXPECT_EQ(db.LoginName, "tester");
}

// Saves the settings to an ini file, reads the raw text, then loads it into a second database to
// compare value by value.
TEST(MSDatabase, PublishedSettingsRoundTripWithoutThePassword)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    db.SetWinAuth(false);
    db.SetOleDBProvider2(msodpNativeClient10);
    db.SetSavedServerVersion(9);
    db.SetTransactIsolationLevel(ilSerializable);
    db.UseClientCursorInQueries = true;
    db.VisualDDDir = "/tmp/vdd";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("db.ini");
    TIniStorage storage;
    storage.SetFileName(file);
    storage.SetSection("Database");
    storage.SetInstance(&db);
    storage.Save();

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(written.readAll());
    EXPECT_FALSE(text.contains("Secret#1"));
    // Enumerations are written by name and not by number, so the text has to match the enumerator
    // exactly.
    EXPECT_TRUE(text.contains("TransactIsolationLevel=ilSerializable"));

    TMetaObjectPtr<TMSDatabase> copy = NewMetaObject<TMSDatabase>();
    // The same storage, still set to the same file and section, now works on the copy, so Load()
    // reads just what Save() wrote.
    storage.SetInstance(copy.get());
    storage.Load();
    EXPECT_EQ(copy->GetHost(), "127.0.0.1");
    EXPECT_EQ(copy->GetName(), "Kelvane");
    EXPECT_EQ(copy->GetLogin(), "sa");
    EXPECT_FALSE(copy->GetWinAuth());
    EXPECT_EQ(copy->GetOleDBProvider2(), msodpNativeClient10);
    EXPECT_EQ(copy->GetSavedServerVersion(), 9);
    EXPECT_EQ(copy->GetTransactIsolationLevel(), ilSerializable);
    EXPECT_TRUE(copy->UseClientCursorInQueries);
    EXPECT_EQ(copy->VisualDDDir, "/tmp/vdd");
    // The password is not in the file, so a loaded database starts with an empty one and must be
    // given it again before a password login.
    EXPECT_EQ(copy->GetPassword(), "");
}

TEST(MSDatabase, LoginPromptAsksAndKeepsTheAnswerOutOfTheSettings)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    // Not the password the server accepts, so the successful connect below proves that the answer
    // from the dialog was used.
    db.SetPassword("stale");
    // Clears the marks left by the setters, so IsModified() further down tells whether the prompt
    // and its answer changed the settings.
    db.ResetModifications(false);
    db.SetLoginPrompt(true);
    QString asked;
    SetLoginDialog([&](const QString &caption, QString &user, QString &password) {
        asked = caption + "/" + user;
        password = "Secret#1";
        return true;
    });
    EXPECT_TRUE(db.Connect());
    EXPECT_EQ(asked, "127.0.0.1/sa");
    EXPECT_EQ(db.GetPassword(), "stale");
    EXPECT_FALSE(db.IsModified());
    db.Disconnect();

    // Returning false stands for a cancelled dialog. Connect() then reports false without
    // throwing.
    SetLoginDialog([](const QString &, QString &, QString &) { return false; });
    fixture.Model->ClearJournal();
    EXPECT_FALSE(db.Connect());
    EXPECT_TRUE(fixture.Logins().isEmpty()) << "a cancelled prompt tries nothing";
    // The handler is set through a free function and not on the database, so it is removed here to
    // keep it from later tests.
    SetLoginDialog({});
}

TEST(MSDatabase, AssignAndModificationState)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &source = *fixture.Database;
    source.ServerVersion = 10;
    source.Collation = "Latin1_General_CS_AS";
    source.DatabaseUser = "dbo";
    source.ShowSysObjects = true;
    source.Domains->AddItem()->SetIdentity("Totals", "sales", -1);
    source.Schemas->AddItem()->SetIdentity("sales", "", -1);

    TMetaObjectPtr<TMSDatabase> copy = NewMetaObject<TMSDatabase>();
    // Nested objects must be duplicated, not shared: the copied domain has the same full name but
    // is a different object.
    copy->Assign(&source);
    EXPECT_EQ(copy->GetHost(), "127.0.0.1");
    EXPECT_EQ(copy->ServerVersion, 10);
    EXPECT_EQ(copy->Collation, "Latin1_General_CS_AS");
    EXPECT_EQ(copy->DatabaseUser, "dbo");
    EXPECT_TRUE(copy->ShowSysObjects);
    EXPECT_FALSE(copy->GetWinAuth());
    ASSERT_EQ(copy->Domains->Count(), 1);
    EXPECT_EQ(copy->Domains->GetItems(0)->GetFullName(), "sales.Totals");
    EXPECT_NE(copy->Domains->GetItems(0), source.Domains->GetItems(0));
    EXPECT_EQ(copy->Connection()->Settings().login, source.Connection()->Settings().login);
    // Re-reads below go to the server.
    copy->SetPassword("Secret#1");
    // The connection is opened directly and not through Connect(), so the string must first be
    // rebuilt to carry the password just set.
    copy->SetupConnectionString();
    copy->Connection()->Open();

    // What a database counts as its changes depends on the server.
    copy->ResetModifications(false);
    EXPECT_FALSE(copy->IsModified());
    copy->Schemas->GetItems(0)->SetChanged(1);
    EXPECT_TRUE(copy->IsModified());
    // The schema is still marked as changed; only the version decides that its collection is left
    // out of the count.
    copy->ServerVersion = 8;
    EXPECT_FALSE(copy->IsModified()) << "schemas do not count before 2005";
    copy->ServerVersion = 10;
    copy->ResetModifications(false);
    EXPECT_FALSE(copy->IsModified());

    // Cancelling re-reads what changed and records the cancel.
    copy->Domains->GetItems(0)->SetChanged(2);
    copy->Domains->GetItems(0)->SetName("Sums");
    EXPECT_TRUE(copy->IsModified());
    // Needs the connection opened above, because the original state comes from the server. The
    // lookup has to use the name from before the edit, Totals and not Sums.
    copy->CancelChanges();
    EXPECT_FALSE(copy->Domains->GetItems(0)->IsModified());
    EXPECT_EQ(copy->Domains->GetItems(0)->GetName(), "Totals") << "re-read under its old name";
    EXPECT_FALSE(copy->IsModified());
}

TEST(MSDatabase, EnsureConnectedAndPlainScripts)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    // Not connected and not asked to: the settings are tried once.
    db.EnsureConnected(false);
    EXPECT_FALSE(db.IsConnected());
    EXPECT_EQ(fixture.Logins(), QStringList({"Kelvane"}));
    db.EnsureConnected(true);
    EXPECT_TRUE(db.IsConnected());
    fixture.Model->ClearJournal();
    db.EnsureConnected(false);
    EXPECT_TRUE(db.IsConnected()) << "an open connection is reopened";
    EXPECT_EQ(fixture.Logins(), QStringList({"Kelvane"}));

    // A full-text catalog's change script runs statement by statement,
    // outside a transaction.
    auto *user = db.FullTextCatalogs->AddItem();
    user->SetIdentity("joe", "", -1);
    user->ResetModifications(false);
    // GO separates batches and is not sent. The line end before WHERE has to survive: without it
    // the condition would become part of the comment and the UPDATE would hit every row.
    user->ModifyList().Add(mkScript,
                           "UPDATE dbo.Orders SET Note = N'x' -- keep the line end\r\nWHERE id = 1\r\nGO");
    fixture.Model->ClearJournal();
    user->ApplyChanges();
    EXPECT_FALSE(user->IsModified());
    for (const kv::FixtureJournalEntry &entry : fixture.Model->Journal())
        EXPECT_NE(entry.kind, "begin");
    EXPECT_EQ(fixture.Batches(),
              QStringList({"UPDATE dbo.Orders SET Note = N'x' -- keep the line end\r\nWHERE id = 1"}));
}
