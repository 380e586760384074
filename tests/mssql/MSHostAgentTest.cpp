// Agent categories and target servers on the fixture connection.

#include "mssql/server/MSHostAgent.h"

#include "mssql/MSSQLBase.h"

#include "HostObjectsFixture.h"
#include "QStringPrinter.h"

#include <gtest/gtest.h>

using namespace kv;

namespace
{

// Matches on CategoryName because Name holds the id as text: the category "Old" has the Name
// "123". The first match wins, and nullptr comes back when no category has the name.
TMSCategory *category(TMSCategories *c, const QString &name)
{
    for (int i = 0; i < c->Count(); ++i)
        if (auto *cat = static_cast<TMSCategory *>(c->GetItem(i)); cat->CategoryName == name)
            return cat;
    return nullptr;
}

} // namespace

TEST(MSHostCategories, LoadReadsNamesKindsAndIds)
{
    HostObjects f(10);
    TMSCategories *cats = f.host->Categories();
    cats->LoadAll();
    // The whole list of batches is compared, so the load may send just this one query; a further
    // query per category would fail here.
    EXPECT_EQ(f.Batches(), QStringList{"SELECT * FROM msdb.dbo.syscategories ORDER BY name"});
    // The rows stand in the order the load delivers the categories, since the loop below pairs
    // them by index. The ids 98, 0 and 2 count as system objects, the ids 123 to 126 do not.
    const struct {
        const char *name;
        const char *key;
        TMSCategoryKind kind;
        bool system;
    } cases[] = {
        {"[Uncategorized]", "98", msckAlert, true},
        {"[Uncategorized (Local)]", "0", msckLocalJob, true},
        {"[Uncategorized (Multi-Server)]", "2", msckMultiServerJob, true},
        {"Multi Jobs", "124", msckMultiServerJob, false},
        {"Old", "123", msckLocalJob, false},
        {"Pagers", "126", msckOperator, false},
        {"Quote's", "125", msckLocalJob, false}, // class 1, type 3: a local job category
    };
    // This has to stop the test on a mismatch: the loop runs to cats->Count() and would read past
    // the end of cases if more categories were loaded.
    ASSERT_EQ(cats->Count(), int(std::size(cases)));
    for (int i = 0; i < cats->Count(); ++i) {
        auto *c = static_cast<TMSCategory *>(cats->GetItem(i));
        EXPECT_EQ(c->GetDisplayName(), QString::fromLatin1(cases[i].name));
        // The key is the category_id written as text, so "Old" has the Name "123" and the
        // CategoryId 123, while the readable name comes from GetDisplayName.
        EXPECT_EQ(c->Name, QString::fromLatin1(cases[i].key));
        EXPECT_EQ(c->CategoryId, QString::fromLatin1(cases[i].key).toInt());
        EXPECT_EQ(c->CategoryKind, cases[i].kind) << cases[i].name;
        EXPECT_EQ(c->IsSystemObject(), cases[i].system) << cases[i].name;
        EXPECT_TRUE(script(c).isEmpty());
    }
}

TEST(MSHostCategories, Scripts)
{
    HostObjects f(10);
    TMSCategories *cats = f.host->Categories();
    cats->LoadAll();
    TMSCategory *old = category(cats, QStringLiteral("Old"));
    ASSERT_NE(old, nullptr);

    old->SetName(QStringLiteral("Old")); // the current name: nothing changes
    EXPECT_FALSE(old->Modified);
    old->SetName(QStringLiteral("New"));
    EXPECT_TRUE(old->Modified);
    EXPECT_EQ(old->GetDisplayName(), "New");
    // Starts as false so that the check for true below proves the script call set it.
    bool tx = false;
    EXPECT_EQ(script(old, &tx), "EXEC msdb..sp_update_category N'JOB', N'Old', N'New'\r\nGO");
    EXPECT_TRUE(tx);
    // Renamed back: nothing to send.
    old->SetName(QStringLiteral("Old"));
    EXPECT_EQ(old->GetDisplayName(), "Old");
    EXPECT_EQ(script(old), "");
    // Makes the rename pending again, so that the drop script has two names to choose from: the
    // loaded "Old" and the pending "New".
    old->SetName(QStringLiteral("New"));
    // The drop names the category as the server knows it.
    EXPECT_EQ(cats->GetDropScript(old->GetIndex()), "EXEC msdb..sp_delete_category N'JOB', N'Old'\r\nGO");

    TMSCategory *quoted = category(cats, QStringLiteral("Quote's"));
    // Both the loaded and the new name hold a quote, and each is doubled inside its literal:
    // Quote's becomes N'Quote''s' and It's new becomes N'It''s new'.
    quoted->SetName(QStringLiteral("It's new"));
    EXPECT_EQ(script(quoted), "EXEC msdb..sp_update_category N'JOB', N'Quote''s', N'It''s new'\r\nGO");
    EXPECT_EQ(cats->GetDropScript(quoted->GetIndex()),
              "EXEC msdb..sp_delete_category N'JOB', N'Quote''s'\r\nGO");

    // An item from AddItem is not on the server yet, so its script is sp_add_category instead of
    // sp_update_category. CategoryKind picks the first two arguments: msckAlert gives 'ALERT' and
    // 'NONE', msckMultiServerJob gives 'JOB' and 'MULTI-SERVER', msckOperator gives 'OPERATOR' and
    // 'NONE'.
    auto *disk = static_cast<TMSCategory *>(cats->AddItem());
    disk->CategoryKind = msckAlert;
    disk->SetName(QStringLiteral("Disk"));
    EXPECT_EQ(script(disk, &tx), "EXEC msdb..sp_add_category N'ALERT', N'NONE', N'Disk'\r\nGO");
    EXPECT_TRUE(tx);
    disk->CategoryKind = msckMultiServerJob;
    // A second name on a new item is no rename: the script is still a single add, now with the
    // latest name.
    disk->SetName(QStringLiteral("Bob's"));
    EXPECT_EQ(script(disk), "EXEC msdb..sp_add_category N'JOB', N'MULTI-SERVER', N'Bob''s'\r\nGO");
    disk->CategoryKind = msckOperator;
    EXPECT_EQ(script(disk), "EXEC msdb..sp_add_category N'OPERATOR', N'NONE', N'Bob''s'\r\nGO");
}

TEST(MSHostCategories, RefreshRereadsByIdAndDropRuns)
{
    HostObjects f(10);
    TMSCategories *cats = f.host->Categories();
    cats->LoadAll();
    TMSCategory *old = category(cats, QStringLiteral("Old"));
    old->SetName(QStringLiteral("Changed"));
    f.Clear();
    // The row is looked up by category_id, so the pending name "Changed" plays no part in the
    // query. The values read replace it and the modified mark goes.
    old->Refresh();
    EXPECT_EQ(f.Batches(), QStringList{"SELECT * FROM msdb.dbo.syscategories WHERE category_id = 123"});
    EXPECT_EQ(old->GetDisplayName(), "Old");
    EXPECT_FALSE(old->Modified);

    // A category the server no longer has.
    TMSCategory *pagers = category(cats, QStringLiteral("Pagers"));
    EXPECT_THROW(pagers->Refresh(), ENoItem);
    // A new one has no id to look for.
    f.Clear();
    auto *fresh = static_cast<TMSCategory *>(cats->AddItem());
    fresh->SetName(QStringLiteral("Fresh"));
    EXPECT_THROW(fresh->Refresh(), ENoItem);
    EXPECT_TRUE(f.Batches().isEmpty());

    f.Clear();
    // With both flags true the drop runs at once. Journal, unlike the batches checked above, also
    // shows the transaction around the statement, and the GO line of the script is not sent.
    cats->DeleteItem(old->GetIndex(), true, true);
    EXPECT_EQ(f.Journal(), (QStringList{"begin", "EXEC msdb..sp_delete_category N'JOB', N'Old'", "commit"}));
}

TEST(MSHostTargetServers, LoadDropAndApply)
{
    HostObjects f(10);
    TMSTargetServers *targets = f.host->TargetServers();
    targets->LoadAll();
    EXPECT_EQ(f.Batches(), QStringList{"EXEC msdb..sp_help_targetserver"});
    ASSERT_EQ(targets->Count(), 2);
    auto *t1 = static_cast<TMSTargetServer *>(targets->GetItem(0));
    EXPECT_EQ(t1->GetDisplayName(), "TARGET01");
    EXPECT_EQ(t1->ServerId, 1);
    EXPECT_EQ(t1->Location, "Rack 4");
    EXPECT_EQ(t1->TimeZoneAdjustment, -60);
    EXPECT_EQ(t1->PollInterval, 60);
    EXPECT_EQ(t1->EnlistedByNtUser, "CORP\\admin");
    // QDateTime compares points in time, so a date loaded as local time would differ from this one
    // on a machine that does not run on UTC.
    EXPECT_EQ(t1->EnlistDate, QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5), Qt::UTC));
    auto *t2 = static_cast<TMSTargetServer *>(targets->GetItem(1));
    EXPECT_TRUE(t2->Location.isEmpty());
    EXPECT_FALSE(t2->LastPollDate.isValid());

    // An unchanged target server applies as nothing.
    f.Clear();
    t1->Apply();
    EXPECT_TRUE(f.Batches().isEmpty());
    EXPECT_EQ(t1->GetDisplayName(), "TARGET01");

    // A renamed one cannot be scripted: an error, nothing sent, the rename kept.
    t1->SetName(QStringLiteral("TARGET09"));
    EXPECT_TRUE(t1->Modified);
    EXPECT_THROW(t1->Apply(), EMSHostObjectError);
    EXPECT_TRUE(f.Batches().isEmpty());
    EXPECT_EQ(t1->GetDisplayName(), "TARGET09");
    EXPECT_TRUE(t1->Modified);
    // Takes back both the name and the mark, so that the drop of this server further down starts
    // from an unchanged item.
    t1->SetName(QStringLiteral("TARGET01"));
    t1->SetModified(false);

    // With the last flag false nothing is sent: the item leaves the list and its drop text is
    // collected in PendingDropScript. Index 1 goes first, which leaves TARGET01 at index 0.
    targets->DeleteItem(1, true, false);
    EXPECT_EQ(targets->PendingDropScript,
              "EXEC msdb..sp_delete_targetserver @server_name = N'TARGET02'\r\nGO\r\n");
    f.Clear();
    // The last flag true runs this drop at once. The journal holds TARGET01 alone, so the
    // collected drop of TARGET02 is not sent along with it.
    targets->DeleteItem(0, true, true);
    EXPECT_EQ(
        f.Journal(),
        (QStringList{"begin", "EXEC msdb..sp_delete_targetserver @server_name = N'TARGET01'", "commit"}));
    EXPECT_EQ(targets->Count(), 0);
}

TEST(MSHostAgentLists, SelectAllOrOneByName)
{
    HostObjects f(10);
    const struct {
        TMSBaseHostCol *collection;
        const char *all;
        const char *one;
    } cases[] = {
        {f.host->TargetServers(), "EXEC msdb..sp_help_targetserver",
         "EXEC msdb..sp_help_targetserver @server_name = N'O''Brien %1'"},
        {f.host->Jobs(), "EXEC msdb..sp_help_job", "EXEC msdb..sp_help_job @job_name = N'O''Brien %1'"},
        {f.host->Operators(), "EXEC msdb..sp_help_operator",
         "EXEC msdb..sp_help_operator @operator_name = N'O''Brien %1'"},
        {f.host->Alerts(), "EXEC msdb..sp_help_alert",
         "EXEC msdb..sp_help_alert @alert_name = N'O''Brien %1'"},
        {f.host->Proxies(), "EXEC msdb..sp_help_proxy",
         "EXEC msdb..sp_help_proxy @proxy_name = N'O''Brien %1'"},
    };
    for (const auto &c : cases) {
        // The second argument asks for one item. The name O'Brien %1 checks two things: the quote
        // must be doubled, and %1 must survive, which it would not if a later QString::arg call
        // ran over the text with the name already in it.
        EXPECT_EQ(c.collection->GetSelectSQL(QString(), false), QString::fromUtf8(c.all));
        EXPECT_EQ(c.collection->GetSelectSQL(QStringLiteral("O'Brien %1"), true), QString::fromUtf8(c.one));
    }
}

TEST(MSHostAgentLists, ListsKeyedByIdSelectOneByItsNumber)
{
    HostObjects f(10);
    const struct {
        TMSBaseHostCol *collection;
        const char *all;
        const char *one;
    } cases[] = {
        {f.host->Categories(), "SELECT * FROM msdb.dbo.syscategories ORDER BY name",
         "SELECT * FROM msdb.dbo.syscategories WHERE category_id = 12"},
        {f.host->SharedSchedules(),
         "SELECT * FROM msdb..sysschedules WHERE schedule_id is not null ORDER BY name",
         "SELECT * FROM msdb..sysschedules WHERE schedule_id is not null and schedule_id = 12"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.collection->GetSelectSQL(QString(), false), QString::fromUtf8(c.all));
        // The key is turned into a number and written back as one, so the blanks around 12 do not
        // appear in the query.
        EXPECT_EQ(c.collection->GetSelectSQL(QStringLiteral(" 12 "), true), QString::fromUtf8(c.one));
        // A key that is not a number names no item, and no text of it reaches the query.
        EXPECT_THROW(c.collection->GetSelectSQL(QStringLiteral("12; DROP TABLE x"), true), ENoItem);
    }
}
