// Database snapshots, DTS packages and linked servers on the fixture
// connection.

#include "mssql/server/MSHostServerObjects.h"

#include "mssql/MSSQLBase.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Gives the base type, so callers cast the result to the class of their collection and check it
// for null before they use it.
TMSBaseHostItem *byName(TMSBaseHostCol *c, const QString &name)
{
    return c->FindItem(name);
}

// The date in the file names is the one CreateScriptDerivesSparseFiles sets, 29 February 2024. The
// folder Data.ss in the third path has a dot of its own and must stay whole: only the file name
// takes the date and the .ss extension.
const char *const kSalesSnapshotScript =
    "CREATE DATABASE Sales_Snapshot ON\r\n"
    "( NAME = Sales,\r\n  FILENAME = N'D:\\Data\\Sales_20240229.ss' ),\r\n"
    "( NAME = Sales_1,\r\n  FILENAME = N'D:\\Data\\Sales_1_20240229.ss' ),\r\n"
    "( NAME = Sales_2,\r\n  FILENAME = N'E:\\Data.ss\\Sales_2_20240229.ss' )\r\n"
    "AS SNAPSHOT OF Sales\r\nGO\r\n";

} // namespace

// ---- Database snapshots ----------------------------------------------------

TEST(MSHostSnapshots, LoadMeasuresSizes)
{
    HostObjects f(10);
    TMSDatabaseSnapshots *snaps = f.host->DatabaseSnapshots();
    snaps->LoadAll();
    ASSERT_EQ(snaps->Count(), 2);
    auto *sales = static_cast<TMSDatabaseSnapshot *>(byName(snaps, QStringLiteral("Sales_Snapshot")));
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->GetDisplayName(), "Sales_Snapshot");
    EXPECT_EQ(sales->SourceDatabase, "Sales");
    EXPECT_EQ(sales->CreateDate, QDateTime(QDate(2012, 6, 7), QTime(8, 9, 10), Qt::UTC));
    // 40 pages of 8 KB are 320 KB, and 320 / 1024 = 0.3125 MB, which is rounded to two decimals.
    EXPECT_DOUBLE_EQ(sales->SizeMB, 0.31); // 40 pages of 8 KB
    EXPECT_DOUBLE_EQ(sales->SourceSizeMB, 100.0);
    // A snapshot the login cannot open loads with both sizes 0.
    auto *locked = static_cast<TMSDatabaseSnapshot *>(byName(snaps, QStringLiteral("Locked_Snapshot")));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked->SizeMB, 0);
    EXPECT_EQ(locked->SourceSizeMB, 0);
    // The source name comes from the list of databases and not from the size queries, so it is
    // filled even when the sizes cannot be measured.
    EXPECT_EQ(locked->SourceDatabase, "Locked");
}

TEST(MSHostSnapshots, SizeErrorsAndQuoting)
{
    HostObjects f(10);
    // A name holding ] is doubled inside the brackets.
    f.Answer(QStringLiteral(
                 R"(^SELECT a\.name, a\.create_date, b\.name source_database FROM master\.sys\.databases)"),
             QStringLiteral(R"(
  result
    column name sysname
    column create_date datetime
    column source_database sysname
    row "Odd]Snap" | 2012-06-07 08:09:10.000 | Sales
)"));
    // The pattern is anchored at both ends, so this answer serves only a query in which the name
    // is quoted as [Odd]]Snap]. With the bracket left single the query would not match it.
    f.Answer(QStringLiteral(R"(^SELECT SUM\(used_pages\) FROM \[Odd\]\]Snap\]\.sys\.allocation_units$)"),
             QStringLiteral(R"(
  result
    column "" varchar(10)
    row 16
)"));
    TMSDatabaseSnapshots *snaps = f.host->DatabaseSnapshots();
    snaps->LoadAll();
    auto *odd = static_cast<TMSDatabaseSnapshot *>(snaps->GetItem(0));
    // 16 pages of 8 KB are 128 KB, or 0.125 MB. Rounding to two decimals takes the half upwards
    // and gives 0.13.
    EXPECT_DOUBLE_EQ(odd->SizeMB, 0.13);
    EXPECT_TRUE(f.Batches().contains("SELECT SUM(used_pages) FROM [Odd]]Snap].sys.allocation_units"));
    // The drop script quotes the name in the same way as the size query and has no GO line.
    EXPECT_EQ(snaps->GetDropScript(0), "DROP DATABASE [Odd]]Snap]");

    // A value that cannot be read is no database error: it propagates.
    f.Answer(QStringLiteral(R"(^SELECT SUM\(used_pages\) FROM \[Sales\]\.sys\.allocation_units$)"),
             QStringLiteral(R"(
  result
    column "" varchar(10)
    row many
)"));
    // Sales is the source of the snapshot answered above, so this LoadAll reaches the query that
    // now returns the word "many", which does not convert to a number. LoadingAll must be cleared
    // on the way out of the exception too, or the collection would still count as loading.
    EXPECT_THROW(snaps->LoadAll(), EDbConversionError);
    EXPECT_FALSE(snaps->LoadingAll);
}

TEST(MSHostSnapshots, CreateScriptDerivesSparseFiles)
{
    HostObjects f(10);
    // A fixed date makes the derived file names predictable. It must be set before scripting,
    // because the names are built at that moment.
    SetSnapshotDateSource([] { return QDate(2024, 2, 29); });
    TMSDatabaseSnapshots *snaps = f.host->DatabaseSnapshots();
    snaps->LoadAll();
    auto *sales = static_cast<TMSDatabaseSnapshot *>(byName(snaps, QStringLiteral("Sales_Snapshot")));
    // The flag starts as true so that the test can see it being cleared. SQL Server does not allow
    // CREATE DATABASE inside a transaction of several statements.
    bool tx = true;
    EXPECT_EQ(scriptWithTransactionPreset(sales, &tx), kSalesSnapshotScript);
    EXPECT_FALSE(tx);
    EXPECT_EQ(sales->FileNames, (QStringList{"Sales", "Sales_1", "Sales_2"}));
    // Scripting fills the file lists but leaves FilesPrepared false, so the next script derives
    // them again instead of reusing names with an old date.
    EXPECT_FALSE(sales->FilesPrepared);

    // The lists follow the date of scripting; a path that holds the date
    // already gets no second one.
    SetSnapshotDateSource([] { return QDate(2024, 3, 1); });
    EXPECT_TRUE(scriptWithTransactionPreset(sales).contains(QStringLiteral("D:\\Data\\Sales_20240301.ss")));
    f.Answer(QStringLiteral(R"(^SELECT fileid, name, filename, status FROM \[Sales\]\.dbo\.sysfiles)"),
             QStringLiteral(R"(
  result
    column fileid smallint
    column name sysname
    column filename nvarchar(260)
    column status int
    row 1 | Sales | D:\Data\Sales_20240301.mdf | 2
)"));
    // Prepares the lists without scripting. The answer above now gives one file that already ends
    // in 20240301, so only its extension changes: Sales_20240301.mdf becomes Sales_20240301.ss,
    // not Sales_20240301_20240301.ss.
    sales->PrepareSnapshotFiles();
    EXPECT_EQ(sales->FilePaths, QStringList{"D:\\Data\\Sales_20240301.ss"});

    // Lists filled by the caller are used as they are.
    sales->FileNames = QStringList{"Sales"};
    sales->FilePaths = QStringList{"X:\\it's.ss"};
    // This flag makes the script take the two lists as they stand. Without it they would be
    // derived from the source database again and the path set here would be lost. The quote in
    // that path is doubled in the N'' literal.
    sales->FilesPrepared = true;
    EXPECT_EQ(scriptWithTransactionPreset(sales),
              "CREATE DATABASE Sales_Snapshot ON\r\n( NAME = Sales,\r\n  FILENAME = N'X:\\it''s.ss' )\r\n"
              "AS SNAPSHOT OF Sales\r\nGO\r\n");
}

// ---- DTS packages ----------------------------------------------------------

TEST(MSHostDtsPackages, LoadRefreshDropAndApply)
{
    HostObjects f(10);
    TMSDTSPackages *packages = f.host->GetDTSPackages();
    packages->LoadAll();
    ASSERT_EQ(packages->Count(), 3);
    auto *nightly = static_cast<TMSDTSPackage *>(packages->GetItem(1));
    EXPECT_EQ(nightly->GetDisplayName(), "Nightly load");
    EXPECT_EQ(nightly->Description, "Loads the warehouse");
    EXPECT_EQ(nightly->Owner, "CORP\\etl");
    EXPECT_EQ(nightly->Size, 20480);
    EXPECT_EQ(nightly->IsOwner, 1);
    EXPECT_EQ(static_cast<TMSDTSPackage *>(packages->GetItem(2))->PackageType, 1);

    f.Clear();
    // A single package is read again by passing its name to the enumeration procedure, so one
    // batch is enough and the other items are not touched.
    nightly->Refresh();
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_enum_dtspackages N'Nightly load'"});
    // A package that was listed by the load can still end its own refresh in ENoItem, so callers
    // of Refresh have to expect it.
    EXPECT_THROW(packages->GetItem(0)->Refresh(), ENoItem);

    f.Clear();
    // Applying a package sends nothing to the server, and its create script is empty: packages can
    // be listed and dropped here, but not written.
    nightly->Apply();
    EXPECT_TRUE(f.Batches().isEmpty());
    // The string starts with text in it to show that GetCreateScript empties its argument and does
    // not just leave it alone.
    QString create = QStringLiteral("x");
    nightly->GetCreateScript(create);
    EXPECT_TRUE(create.isEmpty());

    // The package is picked by its id, with NULL as the first argument; its name does not appear
    // in the statement.
    EXPECT_EQ(packages->GetDropScript(1),
              "EXEC msdb..sp_drop_dtspackage NULL, N'BBBBBBBB-0000-0000-0000-000000000002'");
    // The journal also records the transaction marks, which shows that the drop runs between a
    // begin and a commit and is the only statement there.
    packages->DeleteItem(1, true, true);
    EXPECT_EQ(f.Journal(), (QStringList{"begin",
                                        "EXEC msdb..sp_drop_dtspackage NULL, "
                                        "N'BBBBBBBB-0000-0000-0000-000000000002'",
                                        "commit"}));
}

TEST(MSHostDtsPackages, ServerWithoutTheProceduresHasNone)
{
    HostObjects f(11);
    TMSDTSPackages *packages = f.host->GetDTSPackages();
    // An item put in by hand shows that a load clears the list even on a server where there is
    // nothing to read.
    packages->AddItem()->Name = QStringLiteral("stale");
    EXPECT_NO_THROW(packages->LoadAll());
    EXPECT_EQ(packages->Count(), 0);
    EXPECT_EQ(f.Batches().size(), 1); // only the probe
    // The collection refresh must stay as quiet as the load: no exception, and the list is still
    // empty.
    EXPECT_NO_THROW(packages->Refresh());
    EXPECT_EQ(packages->Count(), 0);

    // Version 7 has no package type.
    HostObjects old(7);
    TMSDTSPackages *oldPackages = old.host->GetDTSPackages();
    oldPackages->LoadAll();
    ASSERT_EQ(oldPackages->Count(), 3);
    // The third package has type 1 on version 10, as the test above reads it. Here the field stays
    // at 0.
    EXPECT_EQ(static_cast<TMSDTSPackage *>(oldPackages->GetItem(2))->PackageType, 0);
}

// ---- Linked servers --------------------------------------------------------

TEST(MSHostLinkedServers, LoadPerServerVersion)
{
    // One row of expected values for a linked server. The eight flags are filled by position, so a
    // new one has to go into each row of the table at the same place.
    struct Expect {
        const char *name;
        const char *product;
        int connectTimeout;
        bool isLinked, rpc, rpcOut, dataAccess, collationCompatible, useRemoteCollation, isPublisher,
            isSystem;
        const char *collation;
    };
    const struct {
        int version;
        // The exact text of the first batch. Version 10 reads the catalog view, versions 8 and 7
        // the older system table. Id 0 is the local server itself, which the condition keeps out
        // of the list.
        const char *query;
        Expect link1, second;
    } cases[] = {
        {10,
         "SELECT * FROM master.sys.servers WHERE server_id != 0 ORDER BY name",
         {"LINK1", "SQL Server", 0, true, true, true, true, false, true, false, false, ""},
         {"ORA", "Oracle", 30, true, true, false, true, false, false, false, false, ""}},
        {8,
         "SELECT * FROM master.dbo.sysservers WHERE srvid != 0 ORDER BY srvname",
         {"LINK1", "SQL Server", 10, true, true, true, true, false, true, false, false,
          "Latin1_General_CI_AS"},
         {"OLDSRV", "", 0, false, true, false, false, true, false, true, false, ""}},
        // 7.0: the flags come only from the options sp_serveroption lists.
        {7,
         "SELECT * FROM master.dbo.sysservers WHERE srvid != 0 ORDER BY srvname",
         {"LINK1", "SQL Server", 0, false, false, true, true, true, false, false, false, ""},
         {"OLDSRV", "", 0, false, true, false, false, false, false, true, true, ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        HostObjects f(c.version);
        TMSLinkedServers *servers = f.host->GetLinkedServers();
        servers->LoadAll();
        ASSERT_GE(f.Batches().size(), 1);
        // Only the first batch is compared, since a load may send more after the list query. The
        // ASSERT before it keeps first() from being called on an empty list.
        EXPECT_EQ(f.Batches().first(), QString::fromLatin1(c.query));
        ASSERT_EQ(servers->Count(), 2);
        for (int i = 0; i < 2; ++i) {
            // Both queries sort by name, so LINK1 comes first in each version, followed by ORA or
            // OLDSRV.
            const Expect &e = i == 0 ? c.link1 : c.second;
            auto *s = static_cast<TMSLinkedServer *>(servers->GetItem(i));
            EXPECT_EQ(s->Name, QString::fromLatin1(e.name));
            EXPECT_EQ(s->GetDisplayName(), QString::fromLatin1(e.name));
            EXPECT_EQ(s->Product, QString::fromLatin1(e.product)) << e.name;
            EXPECT_EQ(s->ConnectTimeout, e.connectTimeout) << e.name;
            EXPECT_EQ(s->IsLinked, e.isLinked) << e.name;
            EXPECT_EQ(s->Rpc, e.rpc) << e.name;
            EXPECT_EQ(s->RpcOut, e.rpcOut) << e.name;
            EXPECT_EQ(s->DataAccess, e.dataAccess) << e.name;
            EXPECT_EQ(s->CollationCompatible, e.collationCompatible) << e.name;
            EXPECT_EQ(s->UseRemoteCollation, e.useRemoteCollation) << e.name;
            EXPECT_EQ(s->IsPublisher, e.isPublisher) << e.name;
            EXPECT_EQ(s->IsSystem, e.isSystem) << e.name;
            // IsSystemObject() has to agree with the IsSystem field; the only true case in the
            // table is OLDSRV on version 7.
            EXPECT_EQ(s->IsSystemObject(), e.isSystem) << e.name;
            EXPECT_EQ(s->CollationName, QString::fromLatin1(e.collation)) << e.name;
            EXPECT_TRUE(s->ModifyDate.isValid());
        }
    }
}

TEST(MSHostLinkedServers, AddAndOptionScripts)
{
    HostObjects f(10);
    TMSLinkedServers *servers = f.host->GetLinkedServers();
    servers->LoadAll();
    auto *link1 = static_cast<TMSLinkedServer *>(servers->GetItem(0));
    // Eight options, each in a batch of its own followed by GO and an empty line. LINK1 has no
    // collation name on version 10, so that option is sent as 'null'. The comparison is exact, so
    // the blank before the second EXEC counts as well.
    const QString options1 = "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'collation "
                             "compatible',\r\n  @optvalue = 'false'\r\nGO\r\n\r\n"
                             " EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = "
                             "'collation name',\r\n  @optvalue = 'null'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'data "
                             "access',\r\n  @optvalue = 'true'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'connect "
                             "timeout',\r\n  @optvalue = '0'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'query "
                             "timeout',\r\n  @optvalue = '0'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'rpc',\r\n "
                             " @optvalue = 'true'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'rpc "
                             "out',\r\n  @optvalue = 'true'\r\nGO\r\n\r\n"
                             "EXEC master.dbo.sp_serveroption @server = N'LINK1',\r\n  @optname = 'use "
                             "remote collation',\r\n  @optvalue = 'true'\r\nGO\r\n\r\n";
    EXPECT_EQ(link1->LinkedServerOptionScripts(QStringLiteral("LINK1")), options1);
    bool tx = true;
    // A server that was loaded is scripted by its options alone, without sp_addlinkedserver. The
    // transaction flag goes in as true and must come back false.
    EXPECT_EQ(scriptWithTransactionPreset(link1, &tx), options1);
    EXPECT_FALSE(tx);
    // Collation compatible: no collation name option.
    link1->CollationCompatible = true;
    EXPECT_FALSE(link1->LinkedServerOptionScripts(QStringLiteral("LINK1")).contains("collation name"));
    link1->CollationCompatible = false;
    // With a name set and the compatible flag off again, the option carries the name in place of
    // 'null'.
    link1->CollationName = QStringLiteral("Latin1_General_CI_AS");
    EXPECT_TRUE(link1->LinkedServerOptionScripts(QStringLiteral("LINK1"))
                    .contains("@optname = 'collation name',\r\n  @optvalue = 'Latin1_General_CI_AS'"));

    // "SQL Server" takes two parameters; the same words in other letters seven.
    auto *fresh = static_cast<TMSLinkedServer *>(servers->AddItem());
    fresh->SetName(QStringLiteral("NEWLINK"));
    fresh->Product = QStringLiteral("SQL Server");
    fresh->CollationCompatible = true;
    fresh->DataAccess = true;
    // A new server is added first and then gets its options. Those never set on the object, such
    // as rpc, are still written as 'false', and the collation name is missing because
    // CollationCompatible is true. The whole script is trimmed, so the last GO has no line break
    // after it.
    EXPECT_EQ(scriptWithTransactionPreset(fresh),
              "EXEC master.dbo.sp_addlinkedserver @server = N'NEWLINK',\r\n  @srvproduct = "
              "N'SQL Server'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = "
              "'collation compatible',\r\n  @optvalue = 'true'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = 'data "
              "access',\r\n  @optvalue = 'true'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = 'connect "
              "timeout',\r\n  @optvalue = '0'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = 'query "
              "timeout',\r\n  @optvalue = '0'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = "
              "'rpc',\r\n  @optvalue = 'false'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = 'rpc "
              "out',\r\n  @optvalue = 'false'\r\nGO\r\n\r\n"
              "EXEC master.dbo.sp_serveroption @server = N'NEWLINK',\r\n  @optname = 'use "
              "remote collation',\r\n  @optvalue = 'false'\r\nGO");
    fresh->Product = QStringLiteral("sql server");
    fresh->Provider = QStringLiteral("SQLNCLI");
    fresh->DataSource = QStringLiteral("host\\inst");
    // The quote must be doubled in the script, giving N'O''Hare'. Location and provider string are
    // not set and are still written, as N''.
    fresh->Catalog = QStringLiteral("O'Hare");
    const QString added = scriptWithTransactionPreset(fresh);
    const QString seven =
        "EXEC master.dbo.sp_addlinkedserver @server = N'NEWLINK',\r\n  @srvproduct = N'sql server', \r\n"
        "  @provider = N'SQLNCLI',\r\n  @datasrc = N'host\\inst',\r\n  @location = N'',\r\n  @provstr = N'', "
        "\r\n"
        "  @catalog = N'O''Hare'\r\nGO\r\n\r\n";
    // The script is checked in two parts: first the add statement, then the rest against the
    // option scripts of the same object. The second part needs trimmed(), because
    // LinkedServerOptionScripts ends with line breaks that the full script does not have.
    EXPECT_EQ(added.left(seven.size()), seven);
    EXPECT_EQ(added.mid(seven.size()), fresh->LinkedServerOptionScripts(QStringLiteral("NEWLINK")).trimmed());
    // Reading the mappings of a server that does not exist yet gives none.
    EXPECT_TRUE(f.Batches().contains("EXEC master.dbo.sp_helplinkedsrvlogin @rmtsrvname = N'NEWLINK'"));

    // The mappings read from the server appear in the shown add script.
    QString create;
    // The shown script of an existing server also holds its login mappings, one statement for
    // each: first the one for all local logins, written as NULL, then the one for sa.
    link1->GetCreateScript(create);
    EXPECT_TRUE(
        create.endsWith("EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n"
                        "  @locallogin = NULL,\r\n  @useself = 'true'\r\nGO\r\n\r\n"
                        "EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n"
                        "  @locallogin = N'sa',\r\n  @useself = 'false',\r\n  @rmtuser = N'remote_sa'\r\nGO"))
        << create.toStdString();
    EXPECT_TRUE(link1->LoginMappingScripts.isEmpty()); // nothing kept for the next change
    // The droplogins argument removes the login mappings together with the server; sp_dropserver
    // refuses a server that still has logins without it.
    EXPECT_EQ(servers->GetDropScript(0),
              "EXEC master.dbo.sp_dropserver @server = N'LINK1',\r\n  @droplogins = 'droplogins'\r\nGO");
}

TEST(MSHostLinkedServers, PlainLoadGivesLoadedServers)
{
    HostObjects f(10);
    TMSLinkedServers *servers = f.host->GetLinkedServers();
    servers->Load();
    ASSERT_EQ(servers->Count(), 2);
    auto *link1 = static_cast<TMSLinkedServer *>(servers->GetItem(0));
    // Load must mark its items as existing, just as LoadAll does. If IsNew stayed true, the script
    // would begin with sp_addlinkedserver instead of the options.
    EXPECT_FALSE(link1->IsNew);
    EXPECT_TRUE(
        scriptWithTransactionPreset(link1).startsWith("EXEC master.dbo.sp_serveroption @server = N'LINK1'"));
}

TEST(MSHostLinkedServers, LoginMappings)
{
    HostObjects f(10);
    TMSLinkedServers *servers = f.host->GetLinkedServers();
    servers->LoadAll();
    auto *link1 = static_cast<TMSLinkedServer *>(servers->GetItem(0));

    std::vector<TLinkedServerLoginMapping> read;
    // The callback gets one mapping at a time and returns true to go on. The result is true when
    // the reading was not stopped. The collected mappings are used again at the end of the test.
    EXPECT_TRUE(link1->ReadLoginMappings(false, [&](const TLinkedServerLoginMapping &m) {
        read.push_back(m);
        return true;
    }));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(read[0].LocalLoginIsNull);
    EXPECT_TRUE(read[0].UseSelf);
    // MappingFields tells which members carry a value. A NULL local login counts as a value that
    // was read, so its bit is set although the text is not used.
    EXPECT_EQ(read[0].MappingFields, quint32(lsmfLocalLogin | lsmfUseSelf));
    EXPECT_EQ(read[1].LocalLogin, "sa");
    EXPECT_EQ(read[1].RemoteUser, "remote_sa");
    EXPECT_EQ(read[1].MappingFields, quint32(lsmfLocalLogin | lsmfUseSelf | lsmfRemoteUser));
    // The callback's false ends the reading.
    int calls = 0;
    // The first call compares 1 > 5 and returns false, so the second mapping is never delivered
    // and the result is false.
    EXPECT_FALSE(
        link1->ReadLoginMappings(false, [&](const TLinkedServerLoginMapping &) { return ++calls > 5; }));
    EXPECT_EQ(calls, 1);

    TLinkedServerLoginMapping nullLocal;
    // This flag alone is enough to write @locallogin = NULL: the lsmfLocalLogin bit is left out of
    // the fields below, and the line still appears in the script.
    nullLocal.LocalLoginIsNull = true;
    nullLocal.MappingFields = lsmfUseSelf;
    nullLocal.UseSelf = false;
    // With true as the second argument the statement is kept in LoginMappingScripts for the next
    // Apply; with false, as at the end of this test, it runs at once.
    link1->AddLoginMappingScript(nullLocal, true);
    TLinkedServerLoginMapping withPassword;
    withPassword.MappingFields = lsmfLocalLogin | lsmfRemoteUser | lsmfRemotePassword;
    withPassword.LocalLogin = QStringLiteral("app");
    withPassword.RemoteUser = QStringLiteral("o'neil");
    // A letter outside ASCII and a quote, so the sent text needs both the N prefix and the doubled
    // quote.
    withPassword.RemotePassword = QStringLiteral("Pä'ss");
    link1->AddLoginMappingScript(withPassword, true);
    link1->AddLoginMappingScript(TLinkedServerLoginMapping(), true); // no fields: nothing
    // The kept text shows the password masked.
    EXPECT_EQ(
        link1->LoginMappingScripts,
        (QStringList{
            "EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n  @locallogin = NULL,\r\n"
            "  @useself = 'false'\r\nGO\r\n",
            "EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n  @locallogin = N'app',\r\n"
            "  @rmtuser = N'o''neil',\r\n  @rmtpassword = N'********'\r\nGO\r\n"}));

    // The change sends the real password, as a Unicode literal, once.
    link1->Modified = true;
    f.Clear();
    link1->Apply();
    const QStringList batches = f.Batches();
    // Eight option statements and the two kept mappings make ten. The mappings go last, and the GO
    // lines of the script are not part of the batches.
    ASSERT_EQ(batches.size(), 10);
    EXPECT_EQ(batches.last(),
              "EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n  @locallogin = N'app',\r\n"
              "  @rmtuser = N'o''neil',\r\n  @rmtpassword = N'Pä''ss'");
    // LastScript holds the text with the mask, while only the batch itself carries the password.
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("Pä")));
    EXPECT_TRUE(f.host->LastScript.contains(QStringLiteral("@rmtpassword = N'********'")));
    EXPECT_TRUE(link1->LoginMappingScripts.isEmpty());
    EXPECT_FALSE(link1->Modified);
    f.Clear();
    // The first Apply emptied the kept mappings, so a second one has none to repeat.
    link1->Apply();
    EXPECT_FALSE(f.Batches().join(QString()).contains(QStringLiteral("sp_addlinkedsrvlogin")));

    // Run at once, the mapping goes straight to the server.
    f.Clear();
    // A mapping read from the server can be passed back unchanged. Only the fields in its mask are
    // written, here the local login and useself.
    link1->AddLoginMappingScript(read[0], false);
    EXPECT_EQ(f.Batches(), QStringList{"EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'LINK1',\r\n"
                                       "  @locallogin = NULL,\r\n  @useself = 'true'"});
}

TEST(MSHostLinkedServers, RecreateAndRename)
{
    HostObjects f(10);
    TMSLinkedServers *servers = f.host->GetLinkedServers();
    servers->LoadAll();
    auto *link1 = static_cast<TMSLinkedServer *>(servers->GetItem(0));

    // The server keeps a mapping with a remote user, whose password it never
    // returns: a re-creation would lose it, so it is refused.
    link1->Recreate = true;
    link1->Modified = true;
    f.Clear();
    // The exception is caught by hand because its message is checked: it names each mapping that
    // would be lost, as local login -> remote user.
    try {
        link1->Apply();
        ADD_FAILURE() << "no error";
    } catch (const EMSHostObjectError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("sa -> remote_sa"))) << e.Message().toStdString();
    }
    // The check comes before the drop, so the refusal leaves the server as it was, with only the
    // mappings read. Recreate stays set, which lets the Apply further down carry out the same
    // change.
    EXPECT_EQ(f.Batches(), QStringList{"EXEC master.dbo.sp_helplinkedsrvlogin @rmtsrvname = N'LINK1'"});
    EXPECT_TRUE(link1->Recreate);

    // With the mappings supplied by the caller it goes ahead.
    TLinkedServerLoginMapping m;
    m.MappingFields = lsmfLocalLogin | lsmfUseSelf | lsmfRemoteUser | lsmfRemotePassword;
    m.LocalLogin = QStringLiteral("sa");
    m.RemoteUser = QStringLiteral("remote_sa");
    m.RemotePassword = QStringLiteral("pw1");
    link1->AddLoginMappingScript(m, true);
    f.Clear();
    // The order is fixed: drop, add, options, mappings. A mapping can be added only when the
    // server exists again, so the one with the password is the last batch.
    link1->Apply();
    QStringList batches = f.Batches();
    ASSERT_GE(batches.size(), 3);
    EXPECT_EQ(batches[0],
              "EXEC master.dbo.sp_dropserver @server = N'LINK1',\r\n  @droplogins = 'droplogins'");
    EXPECT_EQ(batches[1],
              "EXEC master.dbo.sp_addlinkedserver @server = N'LINK1',\r\n  @srvproduct = N'SQL Server'");
    EXPECT_TRUE(batches.last().endsWith("@rmtpassword = N'pw1'"));
    EXPECT_FALSE(link1->Recreate);
    EXPECT_FALSE(f.host->LastScript.contains(QStringLiteral("pw1")));

    // A rename is a re-creation: the old name is dropped, the new one added;
    // the options of the change go to the new name.
    auto *ora = static_cast<TMSLinkedServer *>(servers->GetItem(1));
    // Until the change is applied the object has two names: GetDisplayName() gives the new one,
    // while Name keeps the one the server still knows. Drop scripts therefore use ORA.
    ora->SetName(QStringLiteral("ORA2"));
    EXPECT_TRUE(ora->Modified);
    EXPECT_TRUE(ora->Recreate);
    EXPECT_EQ(ora->GetDisplayName(), "ORA2");
    EXPECT_EQ(ora->Name, "ORA");
    EXPECT_EQ(servers->GetDropScript(1),
              "EXEC master.dbo.sp_dropserver @server = N'ORA',\r\n  @droplogins = 'droplogins'\r\nGO");
    f.Clear();
    // The mappings are read under the old name before the drop, because droplogins removes them.
    // None of them stops this re-creation, and they are written again for ORA2.
    ora->Apply();
    batches = f.Batches();
    ASSERT_GE(batches.size(), 3);
    EXPECT_EQ(batches[0], "EXEC master.dbo.sp_helplinkedsrvlogin @rmtsrvname = N'ORA'");
    EXPECT_EQ(batches[1], "EXEC master.dbo.sp_dropserver @server = N'ORA',\r\n  @droplogins = 'droplogins'");
    EXPECT_TRUE(batches[2].startsWith("EXEC master.dbo.sp_addlinkedserver @server = N'ORA2',"));
    EXPECT_TRUE(batches.last().startsWith("EXEC master.dbo.sp_addlinkedsrvlogin @rmtsrvname = N'ORA2'"));
    // Name and key change only after a successful Apply, so a later script addresses the server by
    // its new name.
    EXPECT_EQ(ora->Name, "ORA2");
    EXPECT_EQ(ora->GetKey(), "ORA2");
    EXPECT_FALSE(ora->Recreate);

    // Renamed back before applying: no re-creation left.
    link1->SetName(QStringLiteral("X"));
    link1->SetName(QStringLiteral("LINK1"));
    // Recreate follows the comparison with the loaded name and is not merely switched on by
    // SetName: X sets it, LINK1 clears it again.
    EXPECT_FALSE(link1->Recreate);
}
