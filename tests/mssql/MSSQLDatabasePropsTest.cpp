// The database's own properties: options read from the server, their change
// scripts in both forms, compatibility level, collation and the database
// modification script.

#include "MSDatabaseFixture.h"
#include "mssql/MSSQLDatabaseProps.h"
#include "mssql/MSSQLProgrammability.h"

#include "QStringPrinter.h"

#include <gtest/gtest.h>

namespace
{

// Turns the set bits into their numbers in rising order, so a failed comparison prints readable
// lists. Bits 2 and 5 give "2", "5".
QStringList OptionNames(const TMSOptions &options)
{
    QStringList names;
    for (int i = 0; i < kMSOptionCount; ++i)
        if (options.test(i))
            names << QString::number(i);
    return names;
}

// A database object of that name and server version, not connected, with
// the given options as read from the server.
struct TScriptDatabase {
    // The fields are written directly and not through SetOptions, so no change is recorded. Both
    // copies start equal; a test that then alters Options creates exactly the difference the
    // script is built from.
    explicit TScriptDatabase(int version, const QString &name = QStringLiteral("Props"),
                             const TMSOptions &serverOptions = TMSOptions())
        : fixture("mssql2008.fixture", name)
    {
        fixture.Database->ServerVersion = version;
        fixture.Database->Options()->Options = serverOptions;
        fixture.Database->Options()->ServerOptions = serverOptions;
    }
    TMSDatabase &db() { return *fixture.Database; }
    TFixtureDatabase fixture;
};

} // namespace

TEST(MSDatabaseProps, OptionKeywords)
{
    // There are two sets of names, one for ALTER DATABASE SET and one for sp_dboption. An empty
    // name means the option has no keyword in that form: encryption has none for sp_dboption.
    // Offline has no SET name here either, though the option scripts below do write a bare
    // OFFLINE.
    EXPECT_EQ(MSOptionSetName(msopAutoClose), "AUTO_CLOSE");
    EXPECT_EQ(MSOptionDBOptionName(msopTruncLogOnChkpt), "trunc. log on chkpt.");
    EXPECT_EQ(MSOptionSetName(msopEncrypted), "ENCRYPTION");
    EXPECT_EQ(MSOptionDBOptionName(msopEncrypted), "");
    EXPECT_EQ(MSOptionSetName(msopOffline), "");
    EXPECT_EQ(MSOptionDBOptionName(msopMergePublish), "merge publish");
}

TEST(MSDatabaseProps, PropertyReadPerServerVersion)
{
    struct TCase {
        const char *fixture;
        int version;
        TMSOptions options;
        int brokerState;
        QString collation;
        int cmptLevel;
    };
    // One row for each way of reading the properties: 2000, 2005 and 2012. The expected values
    // mirror the fixture files, so a row and its fixture have to be changed together.
    const TCase cases[] = {
        {"dbprops-2000.fixture", 8,
         MSOptions({msopAutoCreateStatistics, msopAutoUpdateStatistics, msopAnsiPadding, msopTornPageDetection,
                    msopOffline, msopTruncLogOnChkpt, msopAnsiNullDefault, msopQuotedIdentifier, msopPublished}),
         1, "Latin1_General_CI_AS", 80},
        {"dbprops-2005.fixture", 9,
         MSOptions({msopAutoCreateStatistics, msopAutoUpdateStatistics, msopAnsiPadding, msopArithAbort,
                    msopTrustWorthy, msopCheckSum, msopAllowSnapshotIsolation, msopReadCommittedSnapshot,
                    msopAnsiNulls, msopAnsiWarnings, msopConcatNullYieldsNull}),
         0, "Latin1_General_CS_AS", 90},
        {"dbprops-2012.fixture", 11,
         MSOptions({msopAutoUpdateStatistics, msopAutoShrink, msopNumericRoundAbort, msopDBChaining,
                    msopAutoUpdateStatAsync, msopTornPageDetection, msopDateCorrelation, msopForsedParameterization,
                    msopEncrypted, msopEmergency}),
         1, "Latin1_General_CI_AS", 110},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.fixture);
        TFixtureDatabase fixture(c.fixture, "Props");
        fixture.OpenConnection(c.version);
        TMSDatabase &db = *fixture.Database;
        // Marks a pending change beforehand, to show that reading from the server clears it.
        db.ChangedParts = mscpOptions;
        db.ReadDatabaseProperties();
        EXPECT_EQ(OptionNames(db.Options()->Options), OptionNames(c.options));
        // Reading fills both copies alike. That is why GetOptionsSQL is empty below: the script
        // comes from the difference between them.
        EXPECT_EQ(db.Options()->ServerOptions, db.Options()->Options);
        EXPECT_EQ(db.Options()->BrokerState, c.brokerState);
        EXPECT_EQ(db.Options()->ServerBrokerState, c.brokerState);
        EXPECT_EQ(db.Collation, c.collation);
        EXPECT_EQ(db.CompatibilityLevel, c.cmptLevel);
        EXPECT_EQ(db.ChangedParts, 0);
        // The owner is not filled in by this call; the last test gets it through Connect.
        EXPECT_EQ(db.DatabaseOwner, "");
        EXPECT_TRUE(db.Options()->GetOptionsSQL().isEmpty());
    }

    TFixtureDatabase old("dbprops-2000.fixture", "Props");
    old.OpenConnection(8);
    old.Database->ReadDatabaseProperties();
    EXPECT_EQ(old.Database->PrimaryFileName, "C:\\Data\\Props.mdf");
    EXPECT_EQ(old.Database->DatabaseId, 7);
    EXPECT_EQ(old.Database->Category, 1);
    EXPECT_EQ(old.Database->CreateDate.date(), QDate(2003, 4, 5));
    EXPECT_EQ(old.Database->PropertyBits, 0x34);

    TFixtureDatabase recent("dbprops-2012.fixture", "Props");
    recent.OpenConnection(11);
    recent.Database->ReadDatabaseProperties();
    // The file stream and containment values are likewise stored twice, as current and as server
    // value.
    TMSDBOptions &options = *recent.Database->Options();
    EXPECT_EQ(options.FileStreamAccess, 1);
    EXPECT_EQ(options.ServerFileStreamAccess, 1);
    EXPECT_EQ(options.FileStreamDirectory, "PropsFS");
    EXPECT_EQ(options.Containment, 1);
    EXPECT_EQ(options.ServerContainment, 1);
}

TEST(MSDatabaseProps, FailingPropertyQueryKeepsTheResetValues)
{
    TFixtureDatabase fixture("dbprops-2000.fixture", "Props");
    fixture.OpenConnection(8);
    TMSDatabase &db = *fixture.Database;
    kv::FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("sysdatabases"));
    fault.number = 208;
    fault.text = QStringLiteral("Invalid object name 'master.dbo.sysdatabases'.");
    fixture.Model->InjectFault(fault);
    // Old values are planted to show that the reset comes before the query. When the query fails
    // they are gone, with an empty collation and level 0 in their place, so a caller cannot
    // mistake stale properties for fresh ones.
    db.Collation = QStringLiteral("stale");
    db.CompatibilityLevel = 80;
    EXPECT_THROW(db.ReadDatabaseProperties(), kv::EDbError);
    EXPECT_EQ(db.Collation, "");
    EXPECT_EQ(db.CompatibilityLevel, 0);
}

TEST(MSDatabaseProps, FileStreamAndContainmentValues)
{
    // The setters used here work without an owning database.
    TMSDBOptions options(nullptr);
    // Case does not matter, and a state in transition counts as the state it is heading for:
    // IN_TRANSITION_TO_FULL gives 2, like FULL. Empty and unknown texts fall back to 0.
    const std::pair<const char *, int> access[] = {
        {"", 0},       {"NONE", 0},      {"off", 0},     {"IN_TRANSITION_TO_OFF", 0}, {"read_only", 1},
        {"IN_TRANSITION_TO_READ_ONLY", 1}, {"FULL", 2}, {"IN_TRANSITION_TO_FULL", 2}, {"bogus", 0}};
    for (const auto &[text, value] : access) {
        options.SetFileStreamOptions(QString::fromLatin1(text), "dir");
        EXPECT_EQ(options.FileStreamAccess, value) << text;
        EXPECT_EQ(options.ServerFileStreamAccess, value) << text;
    }
    // Values outside 0 to 2 become 0, so both 3 and -1 end up as 0.
    for (const auto &[given, kept] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}}) {
        options.SetContainment(given);
        EXPECT_EQ(options.Containment, kept);
    }
}

TEST(MSDatabaseProps, AlterDatabaseOptionScripts)
{
    struct TCase {
        const char *what;
        TMSOptions server;
        TMSOptions current;
        const char *script;
    };
    // Options that are values of one setting yield a single clause: dropping torn page detection
    // while adding checksum gives PAGE_VERIFY CHECKSUM, and having neither gives NONE. In the
    // recovery row, exchanging truncate-log for bulk copy becomes RECOVERY BULK_LOGGED, and
    // exchanging single user for dbo use only becomes RESTRICTED_USER. The snapshot options get
    // statements of their own ahead of the combined one.
    const TCase cases[] = {
        {"torn page off, checksum on: one clause", MSOptions({msopTornPageDetection}), MSOptions({msopCheckSum}),
         "ALTER DATABASE Props\r\nSET PAGE_VERIFY CHECKSUM\r\nGO"},
        {"page verification off", MSOptions({msopCheckSum}), MSOptions({}),
         "ALTER DATABASE Props\r\nSET PAGE_VERIFY NONE\r\nGO"},
        {"read committed snapshot alone", MSOptions({}), MSOptions({msopReadCommittedSnapshot}),
         "ALTER DATABASE Props\r\nSET READ_COMMITTED_SNAPSHOT ON\r\nGO"},
        {"snapshot statements come before the combined one", MSOptions({msopAllowSnapshotIsolation}),
         MSOptions({msopAutoClose, msopReadOnly, msopReadCommittedSnapshot}),
         "ALTER DATABASE Props\r\nSET ALLOW_SNAPSHOT_ISOLATION OFF\r\nGO\r\n\r\n"
         "ALTER DATABASE Props\r\nSET READ_COMMITTED_SNAPSHOT ON\r\nGO\r\n\r\n"
         "ALTER DATABASE Props\r\nSET AUTO_CLOSE ON,\r\n    READ_ONLY\r\nGO"},
        {"recovery, user access, cursor default, parameterization",
         MSOptions({msopTruncLogOnChkpt, msopSingleUser, msopCursorDefaultLocal}),
         MSOptions({msopSelectIntoBulkCopy, msopDboUseOnly, msopForsedParameterization}),
         "ALTER DATABASE Props\r\nSET CURSOR_DEFAULT GLOBAL,\r\n    RECOVERY BULK_LOGGED,\r\n"
         "    RESTRICTED_USER,\r\n    PARAMETERIZATION FORCED\r\nGO"},
        {"replication states write nothing", MSOptions({msopPublished}), MSOptions({msopSubscribed}), ""},
        {"emergency", MSOptions({}), MSOptions({msopEmergency}), "ALTER DATABASE Props\r\nSET EMERGENCY\r\nGO"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        TScriptDatabase model(9, "Props", c.server);
        // The constructor set both copies to the server's options; changing just the current one
        // leaves the difference to be scripted.
        model.db().Options()->Options = c.current;
        EXPECT_EQ(model.db().Options()->GetOptionsSQL(), QString::fromLatin1(c.script));
    }

    // Going offline moves the script to the end; coming back needs nothing
    // special in this form.
    TScriptDatabase offline(10, "Props");
    // With offline newly set, the leading part is empty and the trailing part holds everything,
    // AUTO_SHRINK included. OFFLINE comes last, since work inside the database is no longer
    // possible after it.
    offline.db().Options()->Options = MSOptions({msopOffline, msopAutoShrink});
    EXPECT_EQ(offline.db().Options()->GetAlterOptionsSQL(), "");
    EXPECT_EQ(offline.db().Options()->GetTrailingOptionsSQL(),
              "ALTER DATABASE Props\r\nSET AUTO_SHRINK ON,\r\n    OFFLINE\r\nGO");
}

TEST(MSDatabaseProps, DBOptionScripts)
{
    // 7.0 has no ANSI padding, arithmetic abort or numeric round-abort option.
    TScriptDatabase seven(7);
    seven.db().Options()->Options = MSOptions({msopAnsiPadding, msopArithAbort, msopNumericRoundAbort});
    EXPECT_EQ(seven.db().Options()->GetOptionsSQL(), "");
    TScriptDatabase twoThousand(8);
    // Database chaining leaves no trace in the sp_dboption form, so ANSI padding is the one line
    // written.
    twoThousand.db().Options()->Options = MSOptions({msopAnsiPadding, msopDBChaining});
    EXPECT_EQ(twoThousand.db().Options()->GetOptionsSQL(), "EXEC sp_dboption N'Props', 'ANSI padding', 'on'\r\nGO");

    // Offs before ons, each in option order; the name is a Unicode literal.
    TScriptDatabase quoted(8, "O'Hara", MSOptions({msopAutoClose, msopReadOnly}));
    // Auto close and read only are dropped, auto shrink and single user are added. This gives two
    // "off" calls and two "on" calls, each in its own batch, with the quote in the name doubled
    // inside the literal.
    quoted.db().Options()->Options = MSOptions({msopAutoShrink, msopSingleUser});
    EXPECT_EQ(quoted.db().Options()->GetOptionsSQL(),
              "EXEC sp_dboption N'O''Hara', 'autoclose', 'off'\r\nGO\r\n\r\n"
              "EXEC sp_dboption N'O''Hara', 'read only', 'off'\r\nGO\r\n\r\n"
              "EXEC sp_dboption N'O''Hara', 'autoshrink', 'on'\r\nGO\r\n\r\n"
              "EXEC sp_dboption N'O''Hara', 'single user', 'on'\r\nGO");
}

TEST(MSDatabaseProps, OfflineStatementsFrameTheWholeScript2000)
{
    struct TCase {
        TMSOptions server;
        TMSOptions current;
        const char *script;
    };
    // The view's script stands for changes to objects inside the database, which need it online.
    // Going offline therefore puts the option calls after the view, and coming back puts them
    // before it. Within the calls, 'offline', 'on' is the last and 'offline', 'off' the first.
    const TCase cases[] = {
        {MSOptions({}), MSOptions({msopOffline, msopAutoClose}),
         "PRINT 'view'\r\nGO\r\n\r\n"
         "EXEC sp_dboption N'Props', 'autoclose', 'on'\r\nGO\r\n\r\n"
         "EXEC sp_dboption N'Props', 'offline', 'on'\r\nGO"},
        {MSOptions({msopOffline}), MSOptions({msopAutoClose}),
         "EXEC sp_dboption N'Props', 'offline', 'off'\r\nGO\r\n\r\n"
         "EXEC sp_dboption N'Props', 'autoclose', 'on'\r\nGO\r\n\r\n"
         "PRINT 'view'\r\nGO"},
    };
    for (const TCase &c : cases) {
        TScriptDatabase model(8, "Props", c.server);
        TMSView *view = model.db().Views->AddItem();
        view->SetIdentity("v1", "dbo", -1);
        // Clears what setting up the view recorded, so that the PRINT script added next is its
        // sole contribution.
        view->ResetModifications(false);
        view->AddModificationNamed(mkScript, "PRINT 'view'\r\nGO");
        // SetOptions records the change in ChangedParts, which a direct write to the Options field
        // does not do.
        model.db().Options()->SetOptions(c.current);
        EXPECT_EQ(model.db().ChangedParts, mscpOptions);
        EXPECT_EQ(model.db().GetAlterSQL(), QString::fromLatin1(c.script));
    }
}

TEST(MSDatabaseProps, CompatibilityLevelAndCollation)
{
    TScriptDatabase model(8, "O'Hara");
    TMSDatabase &db = model.db();
    // No level has been read yet, so it is derived from server version 8.
    EXPECT_EQ(db.GetCmptLevel(), mscl2000);
    db.SetCmptLevel(mscl70);
    EXPECT_EQ(db.CompatibilityLevel, 70);
    EXPECT_EQ(db.GetCmptLevel(), mscl70);
    db.SetCollation("Latin1_General_CS_AS");
    // The level was set before the collation, yet the script below writes the collation first. The
    // name also appears in two forms: in brackets as an identifier, and as a Unicode literal with
    // its quote doubled for sp_dbcmptlevel.
    EXPECT_EQ(db.ChangedParts, mscpCmptLevel | mscpCollation);
    EXPECT_EQ(db.GetAlterSQL(), "ALTER DATABASE [O'Hara]\r\nCOLLATE Latin1_General_CS_AS\r\nGO\r\n\r\n"
                                "EXEC sp_dbcmptlevel N'O''Hara', 70\r\nGO");

    // 7.0 has no collations to change.
    db.ServerVersion = 7;
    EXPECT_EQ(db.GetAlterSQL(), "EXEC sp_dbcmptlevel N'O''Hara', 70\r\nGO");

    // Setting the same values records nothing.
    TScriptDatabase same(10);
    // Written directly to stand for a level read from the server; setting 100 again is then no
    // change.
    same.db().CompatibilityLevel = 100;
    same.db().SetCmptLevelNumber(100);
    same.db().SetCollation(same.db().Collation);
    same.db().Options()->SetOptions(same.db().Options()->Options);
    EXPECT_EQ(same.db().ChangedParts, 0);
    EXPECT_FALSE(same.db().IsModified());
}

TEST(MSDatabaseProps, CmptLevelOfAnUnreadDatabase)
{
    // Without a level, version 7 gives mscl70 and the other versions tried give mscl2000. Even
    // version 11 does, so the result is a fallback and not the newest level of that server.
    const std::pair<int, TMSCmptLevel> cases[] = {{0, mscl2000}, {8, mscl2000}, {11, mscl2000}, {7, mscl70}};
    for (const auto &[version, level] : cases) {
        TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
        db->ServerVersion = version;
        EXPECT_EQ(db->GetCmptLevel(), level) << version;
    }
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    // Once a level is stored it decides the result, whatever the version. The enum values equal
    // the level numbers, which is what makes the cast to int comparable.
    for (int number : {60, 65, 70, 80, 90, 100, 110}) {
        db->CompatibilityLevel = qint16(number);
        EXPECT_EQ(int(db->GetCmptLevel()), number);
    }
}

TEST(MSDatabaseProps, RenameAndChangesInRecordedOrder)
{
    {
        TScriptDatabase model(10, "Old");
        // Each statement uses the name that holds when it runs. Renaming first makes the option
        // statement address New; in the next block the options come first and still address Old.
        // Swapping the recorded order without the names would address a database that does not
        // exist at that point.
        model.db().SetName("New");
        model.db().Options()->SetOptions(MSOptions({msopAutoClose}));
        EXPECT_EQ(model.db().GetAlterSQL(), "ALTER DATABASE Old\r\nMODIFY NAME = New\r\nGO\r\n\r\n"
                                            "ALTER DATABASE New\r\nSET AUTO_CLOSE ON\r\nGO");
    }
    {
        TScriptDatabase model(10, "Old");
        model.db().Options()->SetOptions(MSOptions({msopAutoClose}));
        model.db().SetName("New");
        EXPECT_EQ(model.db().GetAlterSQL(), "ALTER DATABASE Old\r\nSET AUTO_CLOSE ON\r\nGO\r\n\r\n"
                                            "ALTER DATABASE Old\r\nMODIFY NAME = New\r\nGO");
    }
    {
        TScriptDatabase model(10, "Gone");
        model.db().AddModification(mkDropped);
        // A dropped database yields the DROP statement alone.
        EXPECT_EQ(model.db().GetAlterSQL(), "DROP DATABASE Gone\r\nGO");
    }
}

TEST(MSDatabaseProps, CreateDatabaseScripts)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    // The blank in the name forces brackets in the scripts below.
    db->SetName("New Db");
    ASSERT_TRUE(db->IsNew());
    EXPECT_EQ(db->GetCreateSQL(), "CREATE DATABASE [New Db]\r\nGO");
    db->Collation = QStringLiteral("Latin1_General_CS_AS");
    EXPECT_EQ(db->GetCreateSQL(), "CREATE DATABASE [New Db]\r\nCOLLATE Latin1_General_CS_AS\r\nGO");

    // The script of a new database states its recovery model and nothing else.
    db->Options()->Options = MSOptions({msopAutoShrink, msopTruncLogOnChkpt});
    db->Options()->ServerOptions = MSOptions({msopReadOnly});
    EXPECT_EQ(db->GetAlterSQL(), "CREATE DATABASE [New Db]\r\nCOLLATE Latin1_General_CS_AS\r\nGO\r\n\r\n"
                                 "ALTER DATABASE [New Db]\r\nSET RECOVERY SIMPLE\r\nGO");
    // Building the script must leave the server copy as it was, or later comparisons would start
    // from a wrong state.
    EXPECT_EQ(db->Options()->ServerOptions, MSOptions({msopReadOnly}));
    db->ServerVersion = 8;
    db->Options()->Options = MSOptions({});
    // The sp_dboption form expresses the recovery model through two options. Both are written,
    // even as 'off', so the new database does not depend on inherited defaults.
    EXPECT_EQ(db->Options()->GetCreateOptionsSQL(),
              "EXEC sp_dboption N'New Db', 'trunc. log on chkpt.', 'off'\r\nGO\r\n\r\n"
              "EXEC sp_dboption N'New Db', 'select into/bulkcopy', 'off'\r\nGO");
}

TEST(MSDatabaseProps, ApplyChangesOfAnExistingDatabase)
{
    TFixtureDatabase fixture(kv::FixtureModel::FromText("server\nversion 10\nlogin sa Secret#1\ndatabase Props\n"
                                                        "database Props\nrule ^ALTER DATABASE\n rowcount 0\nend\n"),
                             "Props");
    fixture.OpenConnection(10);
    // Answers yes to a commit question and is removed right after the call, because the setting is
    // not bound to this fixture and would carry over into other tests.
    SetCommitConfirmation([](const QString &) { return true; });
    TMSDatabase &db = *fixture.Database;
    db.Options()->SetOptions(MSOptions({msopAutoClose}));
    db.ApplyChanges();
    SetCommitConfirmation({});
    // The batch arrives without the GO line that the script text carries.
    EXPECT_TRUE(fixture.Batches().contains("ALTER DATABASE Props\r\nSET AUTO_CLOSE ON")) << fixture.Batches().join(" | ").toStdString();
    // After success the applied options become the server copy and the change mark is cleared, so
    // a second script is empty.
    EXPECT_EQ(db.Options()->ServerOptions, MSOptions({msopAutoClose}));
    EXPECT_EQ(db.ChangedParts, 0);
    EXPECT_EQ(db.GetAlterSQL(), "");

    // A failing script commits nothing.
    fixture.Model->ClearJournal();
    db.Options()->SetOptions(MSOptions({}));
    // The fault makes the server refuse the statement that the fixture's own rule accepted a
    // moment ago.
    kv::FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^ALTER DATABASE"));
    fault.number = 5070;
    fault.text = QStringLiteral("Database state cannot be changed while other users are using the database.");
    fixture.Model->InjectFault(fault);
    SetCommitConfirmation([](const QString &) { return true; });
    EXPECT_ANY_THROW(db.ApplyChanges());
    SetCommitConfirmation({});
    // After a failure the server copy keeps the old options and the change stays marked, so it is
    // still pending and can be applied again.
    EXPECT_EQ(db.Options()->ServerOptions, MSOptions({msopAutoClose}));
    EXPECT_EQ(db.ChangedParts, mscpOptions);
}

TEST(MSDatabaseProps, ConnectReadsTheOwnerWhenLoginsCanBeRead)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    // Asserted and not merely expected, since the checks below make no sense without a connection.
    ASSERT_TRUE(db.Connect());
    ASSERT_TRUE(db.CanReadLogins());
    EXPECT_EQ(db.DatabaseOwner, "sa");
    EXPECT_EQ(db.Collation, "Latin1_General_CI_AS");
    EXPECT_EQ(db.GetCmptLevel(), mscl2008);
    EXPECT_TRUE(db.Options()->Options.test(msopCheckSum));
    EXPECT_EQ(db.Options()->BrokerState, 0);
    // Filling the properties while connecting must not count as a modification, or a freshly
    // opened database would offer a script at once.
    EXPECT_FALSE(db.IsModified());
    db.Disconnect();
}
