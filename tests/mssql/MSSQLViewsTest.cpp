// Views: their scripts with indexes and column comments, renames, encrypted
// views, column permissions and the column errors of a full load.

#include "mssql/MSSQLViews.h"
#include "HostFixture.h"
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLTriggers.h"

#include <gtest/gtest.h>

namespace
{

// SCHEMABINDING is there because SQL Server allows indexes only on schema-bound views. The text
// names dbo.vOrders and uses CRLF line ends, and the expected scripts repeat it in that form.
const QString kDef =
    QStringLiteral("CREATE VIEW dbo.vOrders WITH SCHEMABINDING\r\nAS\r\nSELECT OrderId, Total "
                   "FROM dbo.Orders");

// Opens a fixture database and adds views, columns and indexes to its model by hand, so that a
// test can script them without loading them first. The pointers handed out belong to the model and
// are not deleted by the tests. Each helper leaves change marks behind, hence the
// ResetModifications call in tests that look at changes.
struct TViewShop {
    explicit TViewShop(const char *file = "mssql2008.fixture", const char *database = "Kelvane",
                       int version = 10)
        : Fixture(QString::fromLatin1(file), QString::fromLatin1(database))
    {
        Fixture.OpenConnection(version);
    }
    // The definition does not follow the name: a view added under another name still carries the
    // text of vOrders unless a text is passed. The id matters only where rows of the fixture must
    // be matched to the view, as in the column grant test.
    TMSView *AddView(const QString &name, qint32 id = -1, const QString &def = kDef)
    {
        TMSView *view = Fixture.Database->Views->AddItem();
        view->SetIdentity(name, QStringLiteral("dbo"), id);
        // The qualified call runs the base class version even if TMSView has its own SetDef, which
        // the tests call later to make a real edit.
        view->TMSItemWSql::SetDef(def);
        return view;
    }
    // The column id is set by hand because column permissions refer to columns by id, not by name
    // or position.
    static TMSField *AddField(TMSView *view, const QString &name, int columnId)
    {
        TMSField *field = view->GetFields()->AddField();
        field->SetIdentity(name, QString(), -1);
        field->ColumnId = columnId;
        return field;
    }
    // One flag sets both clustered and unique, since SQL Server demands that the clustered index
    // of a view be unique. A false flag gives a plain nonclustered index.
    static TMSIndex *AddIndex(TMSView *view, const QString &name, bool clustered, const QString &column)
    {
        TMSIndex *index = view->GetIndices()->AddItem();
        index->SetName(name);
        index->SetClustered(clustered);
        index->SetUnique(clustered);
        // As the server creates an index by default.
        index->SetOptions(TMSIndexOptions{msiopRowLock, msiopPageLock});
        // Adding the key column counts as an edit of the parts list, so the mark is cleared right
        // after to make the index look as if it had been read from the server.
        index->GetParts()->Add()->SetFieldName(column);
        index->GetParts()->ClearModified();
        return index;
    }
    TFixtureDatabase Fixture;
};

} // namespace

TEST(MSViews, IndexedViewPutsTheClusteredIndexFirstAndRecreatesAllAfterAlter)
{
    TViewShop shop;
    TMSView *view = shop.AddView("vOrders");
    // Listed first, scripted second.
    TViewShop::AddIndex(view, "IX_vOrders_Total", false, "Total");
    // The clustered index is added last on purpose. SQL Server refuses a nonclustered index on a
    // view that has no clustered one yet, so scripting in list order would give a script that
    // cannot run.
    TViewShop::AddIndex(view, "CX_vOrders", true, "OrderId");
    // Comments of the view and of a column go between the view and its
    // indexes.
    view->SetComment("Order totals");
    // OrderId has no comment and must add nothing to the script; only Total yields a column
    // statement.
    TViewShop::AddField(view, "OrderId", 1);
    TViewShop::AddField(view, "Total", 2)->SetComment("Sum of the lines");
    // As loaded: nothing recorded, no change bit set.
    view->ResetModifications(false);
    view->AfterLoad();

    const QString create = view->GetCreateSQL();
    EXPECT_TRUE(create.startsWith("SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER ON\r\nGO\r\n\r\n" + kDef +
                                  "\r\nGO\r\n\r\n"))
        << create.toStdString();
    const qsizetype clustered = create.indexOf("CREATE UNIQUE CLUSTERED INDEX CX_vOrders ON dbo.vOrders");
    const qsizetype other = create.indexOf("CREATE NONCLUSTERED INDEX IX_vOrders_Total ON dbo.vOrders");
    // indexOf gives -1 for a missing text, and -1 would pass the order check below, so both
    // positions are asserted first.
    ASSERT_GE(clustered, 0) << create.toStdString();
    ASSERT_GE(other, 0) << create.toStdString();
    EXPECT_LT(clustered, other);
    // The full text pins what the searches above leave open. The SET block is repeated before each
    // index because SQL Server requires these session options when an index on a view is created.
    // IGNORE_DUP_KEY appears only for the unique index, and the script ends at GO without a line
    // break.
    EXPECT_EQ(create, Crlf(R"(SET ANSI_NULLS ON
SET QUOTED_IDENTIFIER ON
GO

CREATE VIEW dbo.vOrders WITH SCHEMABINDING
AS
SELECT OrderId, Total FROM dbo.Orders
GO

EXEC sp_addextendedproperty 'MS_Description', N'Order totals', N'schema', N'dbo', N'view', N'vOrders'
GO

EXEC sp_addextendedproperty 'MS_Description', N'Sum of the lines', N'schema', N'dbo', N'view', N'vOrders', N'column', N'Total'
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE UNIQUE CLUSTERED INDEX CX_vOrders ON dbo.vOrders
  (OrderId)
WITH (
  PAD_INDEX = OFF,
  IGNORE_DUP_KEY = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE NONCLUSTERED INDEX IX_vOrders_Total ON dbo.vOrders
  (Total)
WITH (
  PAD_INDEX = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
GO)"));

    // ALTER VIEW makes SQL Server drop all indexes of the view. Both must therefore be created
    // again after this edit, although neither index was changed.
    view->SetDef(kDef + " WHERE Total > 0");
    EXPECT_TRUE(view->IsChanged(TMSView::vcDef));
    const QString alter = view->GetPropertyChangeSQL("vOrders");
    EXPECT_TRUE(
        alter.startsWith("ALTER VIEW dbo.vOrders WITH SCHEMABINDING\r\nAS\r\nSELECT OrderId, Total FROM "
                         "dbo.Orders WHERE Total > 0\r\nGO\r\n\r\n"))
        << alter.toStdString();
    // The index name is part of the search because "CLUSTERED INDEX" is also found inside
    // "NONCLUSTERED INDEX".
    const qsizetype alterClustered = alter.indexOf("CLUSTERED INDEX CX_vOrders");
    const qsizetype alterOther = alter.indexOf("NONCLUSTERED INDEX IX_vOrders_Total");
    // Zero is not enough here, as the script has to open with the ALTER VIEW statement.
    ASSERT_GT(alterClustered, 0) << alter.toStdString();
    EXPECT_GT(alterOther, alterClustered);
    // The sp_addextendedproperty calls of the create script are absent: extended properties
    // survive ALTER VIEW, and adding them a second time would fail on the server.
    EXPECT_EQ(view->GetAlterSQL(), Crlf(R"(ALTER VIEW dbo.vOrders WITH SCHEMABINDING
AS
SELECT OrderId, Total FROM dbo.Orders WHERE Total > 0
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE UNIQUE CLUSTERED INDEX CX_vOrders ON dbo.vOrders
  (OrderId)
WITH (
  PAD_INDEX = OFF,
  IGNORE_DUP_KEY = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE NONCLUSTERED INDEX IX_vOrders_Total ON dbo.vOrders
  (Total)
WITH (
  PAD_INDEX = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
GO)"));
    EXPECT_EQ(view->GetDropStatement("vOrders"), "DROP VIEW dbo.vOrders\r\nGO");
}

// A column edit has to make the whole view count as modified, but must not lead to ALTER VIEW,
// which would cost the view its indexes.
TEST(MSViews, ChangedColumnCommentAloneGivesOnlyItsScript)
{
    TViewShop shop;
    TMSView *view = shop.AddView("vOrders");
    TMSField *total = TViewShop::AddField(view, "Total", 2);
    TViewShop::AddField(view, "OrderId", 1);
    // Sets the baseline. Without it the hand-made view and its columns could count as changes
    // themselves and the script would hold more than the comment.
    view->ResetModifications(false);
    total->SetComment("Sum of the lines");
    ASSERT_TRUE(view->IsModified());
    const QString script = view->GetAlterSQL();
    // Equality with the column's own script shows that the view passes it on and adds nothing
    // before or after it.
    EXPECT_EQ(script, total->GetModificationSQL());
    EXPECT_TRUE(script.contains("sp_addextendedproperty")) << script.toStdString();
    EXPECT_TRUE(script.contains("N'view', N'vOrders', N'column', N'Total'")) << script.toStdString();
    EXPECT_FALSE(script.endsWith("\r\n")) << script.toStdString();
    EXPECT_FALSE(script.contains("ALTER VIEW"));
    EXPECT_EQ(
        script,
        Crlf(
            R"(EXEC sp_addextendedproperty 'MS_Description', N'Sum of the lines', N'schema', N'dbo', N'view', N'vOrders', N'column', N'Total'
GO)"));
}

// sp_rename changes the object's name but not the stored CREATE VIEW text. The script therefore
// renames first and then alters the view under its new name, so that name and text agree again.
TEST(MSViews, RenameIsSpRenameThenAlterViewUnderTheNewName)
{
    TViewShop shop;
    TMSView *view = shop.AddView("vOrders");
    TViewShop::AddIndex(view, "CX_vOrders", true, "OrderId");
    view->ResetModifications(false);
    view->SetName("vSales");
    // Only the name was set, yet the definition counts as changed, because the name is part of its
    // text.
    EXPECT_TRUE(view->IsChanged(TMSView::vcDef));
    const QString script = view->GetAlterSQL();
    // The first argument is the old name with its schema, the second is the bare new name:
    // sp_rename would take a schema given there as part of the name.
    const qsizetype rename = script.indexOf("EXEC sp_rename N'dbo.vOrders', N'vSales'");
    const qsizetype alter = script.indexOf("ALTER VIEW dbo.vSales WITH SCHEMABINDING");
    ASSERT_GE(rename, 0) << script.toStdString();
    EXPECT_GT(alter, rename) << script.toStdString();
    // The index keeps its own name, CX_vOrders, while the table part of its statement has to
    // follow the rename.
    EXPECT_GT(script.indexOf("CLUSTERED INDEX CX_vOrders ON dbo.vSales"), alter) << script.toStdString();
    EXPECT_EQ(script, Crlf(R"(EXEC sp_rename N'dbo.vOrders', N'vSales', 'OBJECT'
GO

ALTER VIEW dbo.vSales WITH SCHEMABINDING
AS
SELECT OrderId, Total FROM dbo.Orders
GO

SET ARITHABORT ON
GO
SET CONCAT_NULL_YIELDS_NULL ON
GO
SET QUOTED_IDENTIFIER ON
GO
SET ANSI_NULLS ON
GO
SET ANSI_PADDING ON
GO
SET ANSI_WARNINGS ON
GO
SET NUMERIC_ROUNDABORT OFF
GO
CREATE UNIQUE CLUSTERED INDEX CX_vOrders ON dbo.vSales
  (OrderId)
WITH (
  PAD_INDEX = OFF,
  IGNORE_DUP_KEY = OFF,
  DROP_EXISTING = OFF,
  STATISTICS_NORECOMPUTE = OFF,
  SORT_IN_TEMPDB = OFF,
  ONLINE = OFF,
  ALLOW_ROW_LOCKS = ON,
  ALLOW_PAGE_LOCKS = ON)
GO)"));
}

// A view whose text cannot be read must not be scripted from whatever text the model holds. The
// note replaces the statement and keeps the script runnable.
TEST(MSViews, EncryptedOrUnreadableViewIsScriptedAsACommentedNote)
{
    TViewShop shop;
    TMSView *view = shop.AddView("vSecret");
    // AddView has stored a readable definition, so the results below come from this flag and not
    // from an empty text.
    view->Encrypted = true;
    view->ResetModifications(false);
    EXPECT_FALSE(view->NameInDef());
    EXPECT_EQ(view->GetCreateSQL(),
              "-- The CREATE VIEW statement of view dbo.vSecret is left out: it is encrypted, "
              "so its text cannot be read.\r\nGO");
    // An ANSI_NULLS change can only be applied by altering the view with its full text, so here
    // too a note is all that can be given.
    view->SetAnsiNullsOn(false);
    const QString alter = view->GetPropertyChangeSQL("vSecret");
    EXPECT_TRUE(alter.startsWith("-- The ALTER VIEW statement")) << alter.toStdString();
    // Checks line by line that nothing executable slips through: a note that wrapped onto a line
    // without its own dashes would be run as SQL.
    for (const QString &line : alter.split("\r\n"))
        EXPECT_TRUE(line.startsWith("--") || line == "GO") << line.toStdString();
    EXPECT_EQ(
        alter,
        Crlf(
            R"(-- The ALTER VIEW statement of view dbo.vSecret is left out: it is encrypted, so its text cannot be read.
GO)"));

    // The second reason for a missing text has its own wording, as the reader can cure a lacking
    // permission but not encryption.
    TMSView *unreadable = shop.AddView("vHidden");
    unreadable->DefinitionUnavailable = true;
    EXPECT_TRUE(unreadable->GetCreateSQL().contains("the login lacks VIEW DEFINITION"));
}

// Permissions on single columns are stored by column id and have to be turned into names. An id
// without a matching column must leave a visible note, not vanish from the script.
TEST(MSViews, ColumnGrantOnAViewNamesItsColumn)
{
    TViewShop shop("security2008.fixture", "Shop");
    // The explicit id ties this hand-made view to the permissions that the security fixture
    // returns.
    TMSView *view = shop.AddView("vOrders", 645577338);
    TViewShop::AddField(view, "OrderId", 1);
    TViewShop::AddField(view, "a", 2);
    // Ids 2 and 4 leave a gap, so a lookup by position instead of by id would miss b.
    TViewShop::AddField(view, "b", 4);
    const QString script = view->GetItemWithGrants()->GrantDefinition();
    EXPECT_TRUE(script.contains("GRANT SELECT\r\nON dbo.vOrders (a, b)\r\nTO auditor\r\nGO"))
        << script.toStdString();
    // Grants with the same rights, column list and login share one statement, and denials stand
    // apart from grants. The model has ids 1, 2 and 4 only, so the UPDATE right on id 9 ends as
    // the commented last line.
    EXPECT_EQ(script, Crlf(R"(DENY DELETE
ON dbo.vOrders
TO clerk
GO

GRANT SELECT, INSERT, VIEW DEFINITION
ON dbo.vOrders
TO clerk
GO

GRANT SELECT
ON dbo.vOrders (a, b)
TO auditor
GO

-- GRANT UPDATE on the column of id 9 of dbo.vOrders to auditor is not scripted: the column is not found)"));
}

namespace
{

// Builds the answer to the query that lists all views, with ids from 1001 and names from v01 on.
// None is encrypted or indexed, and their comment and principal are null.
std::shared_ptr<const kv::FixtureResultSet> ViewRows(int count)
{
    auto set = std::make_shared<kv::FixtureResultSet>();
    set->sources = QStringList{"sys.all_objects", "sys.all_sql_modules", "sys.schemas"};
    bool ok = false;
    // The order of these calls fixes the column order, and the cells of each row below must follow
    // it: eleven columns, eleven cells.
    auto column = [&](const char *name, const char *type) {
        set->columns.emplace_back(QString::fromLatin1(name),
                                  kv::FixtureType::Parse(QString::fromLatin1(type), &ok));
    };
    column("id", "int");
    column("name", "sysname");
    column("is_ms_shipped", "bit");
    column("text", "nvarchar(max)");
    column("uses_ansi_nulls", "bit");
    column("uses_quoted_identifier", "bit");
    column("owner", "sysname");
    column("cmt", "nvarchar(4000)");
    column("principal", "sysname");
    column("indexed", "int");
    column("is_encrypted", "int");
    for (int i = 1; i <= count; ++i) {
        // Padding to two digits turns 1 into v01 and 15 into v15, the form the expected warning
        // lines use.
        const QString name = QStringLiteral("v%1").arg(i, 2, 10, QLatin1Char('0'));
        set->rows.push_back(
            kv::FixtureRow{{QString::number(1000 + i), name, QStringLiteral("0"),
                            QStringLiteral("CREATE VIEW dbo.%1 AS SELECT 1 AS a").arg(name),
                            QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("dbo"), std::nullopt,
                            std::nullopt, QStringLiteral("0"), QStringLiteral("0")},
                           0});
    }
    return set;
}

// An empty answer of a part query.
std::shared_ptr<const kv::FixtureResultSet> NoRows()
{
    auto set = std::make_shared<kv::FixtureResultSet>();
    bool ok = false;
    // The set still describes a column, so the answer is a result set with zero rows and not a
    // missing answer.
    set->columns.emplace_back(QStringLiteral("tblname"),
                              kv::FixtureType::Parse(QStringLiteral("sysname"), &ok));
    return set;
}

// Wraps one result set as the complete answer to a query, in the form AddRule takes.
std::vector<kv::FixtureItem> Answer(std::shared_ptr<const kv::FixtureResultSet> set)
{
    kv::FixtureItem item;
    item.kind = kv::FixtureItem::ResultSet;
    item.resultSet = std::move(set);
    return {item};
}

} // namespace

// Column queries fail for all views at once and then for each view alone. The load has to stop
// retrying after 15 failures, report them in one text and still read indexes and triggers.
TEST(MSViews, BrokenColumnsAreReportedThroughTheCallbackAndTheLoadGoesOn)
{
    auto model = kv::FixtureModel::FromFile(QStringLiteral(KV_FIXTURES_DIR "/mssql2008.fixture"));
    // The rules are patterns anchored at the start of the SQL text, so a change to the leading
    // select list of one of these queries needs the same change here.
    model->AddRule("Kelvane",
                   "^SELECT o\\.object_id AS id, o\\.name, o\\.is_ms_shipped, c\\.definition AS text",
                   Answer(ViewRows(20)));
    // The parts of all views: none. The column query has no rule and fails,
    // and so does each view's own.
    model->AddRule("Kelvane", "^SELECT i\\.name, i\\.fill_factor AS OrigFillFactor", Answer(NoRows()));
    model->AddRule("Kelvane", "^SELECT o\\.object_id AS id, o\\.name, o\\.type, o\\.is_disabled",
                   Answer(NoRows()));
    model->AddRule("Kelvane", "^SELECT c\\.name, i\\.name AS indname, t\\.name AS tblname", Answer(NoRows()));
    // The model is shared with the fixture and stays reachable here, which lets the test clear the
    // journal later.
    TFixtureDatabase fixture(model, "Kelvane");
    fixture.OpenConnection(10);
    TMSViews *views = fixture.Database->Views;
    QStringList received;
    views->OnLoadWarnings = [&](const QString &text) { received << text; };
    // Drops what opening the connection has recorded, so the batches read below come from Refresh
    // alone.
    model->ClearJournal();
    views->Refresh();
    const QStringList batches = fixture.Batches();
    // The triggers are read after the failed columns.
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_TRUE(batches.last().startsWith("SELECT o.object_id AS id, o.name, o.type, o.is_disabled"))
        << batches.last().toStdString();
    EXPECT_TRUE(batches.last().contains("t.name AS tblname"));
    // The view query, the failed query of all views, 15 of their own, the
    // indexes, their columns and the triggers.
    EXPECT_EQ(views->LoadQueryCount, 1 + 1 + 15 + 3);
    ASSERT_EQ(views->Count(), 20);
    // One call with the joined text, not one call per view. The assert also protects the use of
    // first() below.
    ASSERT_EQ(received.size(), 1);
    const QStringList lines = received.first().split("\r\n");
    // 15 failed views give 15 lines and the closing message is the sixteenth, so index 14 is v15.
    // Views v16 to v20 are in the list but have no line.
    ASSERT_EQ(lines.size(), 16) << received.first().toStdString();
    EXPECT_TRUE(lines.first().startsWith("View 'dbo.v01'. ")) << lines.first().toStdString();
    EXPECT_TRUE(lines.at(14).startsWith("View 'dbo.v15'. "));
    EXPECT_EQ(lines.last(), "Refresh is interrupted because of large number of errors.");
    // The mode used for the view-by-view retries must be off again even though the loop was cut
    // short.
    EXPECT_FALSE(views->SingleViewRefresh);
    EXPECT_EQ(views->LastLoadWarnings, received.first());
}

TEST(MSViews, TriggerAndIndexListsFindTheCollectionsOfViews)
{
    TViewShop shop;
    TMSView *view = shop.AddView("vOrders");
    // Marks the list as loaded so that the lookups work with the view added by hand instead of
    // filling the list from the fixture.
    shop.Fixture.Database->Views->SetLoaded(true);
    EXPECT_EQ(FindIndexCollection(shop.Fixture.Database.get(), "vOrders", "dbo"), view->GetIndices());
    EXPECT_EQ(FindTriggerCollection(shop.Fixture.Database.get(), "vOrders", "dbo"), view->GetTriggers());
    // The name matches but the schema does not: the lookup needs both and answers null, not the
    // nearest match.
    EXPECT_EQ(FindIndexCollection(shop.Fixture.Database.get(), "vOrders", "sales"), nullptr);
    // The item class selects the sub-collection, so indexes and columns of one view must not be
    // mixed up.
    EXPECT_EQ(view->GetSubCollection(view->GetIndices()->ItemClass()), view->GetIndices());
    EXPECT_EQ(view->GetSubCollection(view->GetFields()->ItemClass()), view->GetFields());
}

// Without a receiver the column errors are only kept: the model opens no
// window and raises nothing. The indexes and triggers of all views are
// read after the failed columns as in any load.
TEST(MSViews, BrokenColumnsWithoutAReceiverStillLoadIndexesAndTriggers)
{
    TFixtureDatabase fixture(QStringLiteral("views-broken-2008.fixture"), QStringLiteral("Broken"));
    fixture.OpenConnection(10);
    TMSViews *views = fixture.Database->Views;
    // States the precondition of the whole test: an empty callback that Refresh must not try to
    // call.
    ASSERT_FALSE(views->OnLoadWarnings);
    EXPECT_NO_THROW(views->Refresh());
    ASSERT_EQ(views->Count(), 20);
    const QStringList lines = views->LastLoadWarnings.split("\r\n");
    ASSERT_EQ(lines.size(), 16) << views->LastLoadWarnings.toStdString();
    for (int i = 0; i < 15; ++i) {
        EXPECT_TRUE(
            lines.at(i).startsWith(QStringLiteral("View 'dbo.v%1'. ").arg(i + 1, 2, 10, QLatin1Char('0'))))
            << lines.at(i).toStdString();
        EXPECT_TRUE(lines.at(i).endsWith(".")) << lines.at(i).toStdString();
    }
    EXPECT_EQ(lines.last(), "Refresh is interrupted because of large number of errors.");
    EXPECT_FALSE(views->SingleViewRefresh);

    // v03 and v07 are among the views whose columns failed, which shows that such a view still
    // receives its index and its trigger.
    TMSView *indexed = views->FindObject("v03", "dbo");
    ASSERT_NE(indexed, nullptr);
    ASSERT_EQ(indexed->GetIndices()->Count(), 1);
    EXPECT_EQ(indexed->GetIndices()->GetItem(0)->GetName(), "CX_v03");
    EXPECT_EQ(indexed->GetIndices()->GetItem(0)->GetParts()->Count(), 1);
    TMSView *withTrigger = views->FindObject("v07", "dbo");
    ASSERT_NE(withTrigger, nullptr);
    ASSERT_EQ(withTrigger->GetTriggers()->Count(), 1);
    EXPECT_TRUE(withTrigger->GetTriggers()->GetItem(0)->GetTrigType() == msttInsteadOf);
    // The views past the fifteenth failure were not tried.
    EXPECT_EQ(views->LoadQueryCount, 1 + 1 + 15 + 3);
    // Filling the views from the server must not count as an edit, even when part of the load
    // failed.
    EXPECT_FALSE(views->IsModified());
}
