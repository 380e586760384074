/*
 * Checks how database items and their collections record edits, turn them into T-SQL scripts and
 * read themselves from a server. TTestObject and TTestObjects supply small fixed statements, and
 * TTestModel joins them to a fixture database whose server version picks the SQL dialect. A
 * typical test takes an object without recorded modifications from TTestModel::Loaded, edits it,
 * then compares GetAlterSQL with the exact expected text. The load tests instead run Refresh or
 * RefreshNames and look at the resulting items, their order and their pointers. ApplyChanges and
 * one part of the name lookups need OpenConnection first.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLBase.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLSecurity.h"

#include <gtest/gtest.h>

namespace
{

// A table-like object class with fixed statement texts.
class TTestObject : public TMSBaseItem
{
public:
    explicit TTestObject(TCollection *collection = nullptr) : TMSBaseItem(collection) {}

    QString GetDropStatement(const QString &name) override
    {
        // The two-value form of arg fills both markers in one pass elsewhere in this class; here a
        // single value is enough because QuoteSchemaAndName already joins schema and name, giving
        // sales.Fresh for plain identifiers.
        return QStringLiteral("DROP TABLE %1\r\nGO").arg(QuoteSchemaAndName(name, GetNameSpace()));
    }
    QString GetCreateSQL() override
    {
        return QStringLiteral("CREATE TABLE %1 (id int)\r\nGO")
            .arg(QuoteSchemaAndName(GetName(), GetNameSpace()));
    }
    QString GetExtPropertyLevels(const QString &argument) override
    {
        // Both values go in through one arg call, so a schema or object name that itself contains
        // %2 is not expanded a second time.
        return QStringLiteral("N'schema', %1, N'table', %2")
            .arg(QuoteStringLiteralW(GetNameSpace()), QuoteStringLiteralW(GetName()));
    }
    // Called while a script walks the modification list. It answers for the first mkChanged entry
    // alone, and returns nothing when the change mask is zero, so two SetChanged calls still give
    // one statement.
    QString GetPropertyChangeSQL(const QString &parameter) override
    {
        // Every recorded change folds into one statement, written once.
        if (ModifyList().IndexOfKind(mkChanged) != CurrentModificationIndex() || GetChanges() == 0)
            return QString();
        return QStringLiteral("-- changes %1\r\nGO").arg(GetChanges());
    }
    // Counts instead of reading columns and does not call the base version. Tests use the count to
    // tell a full load, which gives 1, from a names load, which leaves 0.
    void FillFromRow(const kv::DbRow &row, bool namesOnly) override { ++Filled; }
    void AfterLoad() override
    {
        // The base step has to be kept, since this override would otherwise replace it; the
        // counter only adds a trace that the step ran.
        TMSBaseItem::AfterLoad();
        ++Loaded;
    }

    int Filled = 0;
    int Loaded = 0;
};

class TTestObjects : public TMSCollectionOf<TMSBaseObjCollection, TTestObject>
{
public:
    using TMSCollectionOf::TMSCollectionOf;

    // Builds the query for the whole list when name is empty, or for one object otherwise. Both
    // dialects return name, owner and cmt, but the system flag comes from is_ms_shipped in the
    // newer form and from status in the older one, and only the newer form has a principal column.
    QString GetSelectSQL(const QString &name, const QString &nameSpace) override
    {
        const int version = ServerVersionOf(GetMSDatabase());
        QString sql;
        if (IsServer2005OrLater(version))
            sql =
                QStringLiteral("SELECT o.name, s.name AS owner, o.is_ms_shipped, CAST(p.[value] AS "
                               "nvarchar(4000)) AS cmt, dp.name AS principal FROM sys.objects o INNER JOIN "
                               "sys.schemas s ON s.schema_id = o.schema_id LEFT OUTER JOIN "
                               "sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND "
                               "p.name = 'MS_Description' LEFT OUTER JOIN sys.database_principals dp ON "
                               "dp.principal_id = o.principal_id WHERE o.type = 'U'");
        else
            sql = QStringLiteral(
                "SELECT o.name, u.name AS owner, o.status, CAST(p.[value] AS nvarchar(4000)) AS "
                "cmt FROM sysobjects o INNER JOIN sysusers u ON u.uid = o.uid LEFT OUTER JOIN "
                "sysproperties p ON p.id = o.id AND p.smallid = 0 AND p.name = 'MS_Description' "
                "WHERE o.xtype = 'U'");
        // The trailing SQL comment makes the statement text differ by Round while the query means
        // the same, so a second load can be answered with other rows than the first.
        if (name.isEmpty())
            return sql + QStringLiteral(" /* round %1 */").arg(Round);
        // Both base queries already end in a WHERE clause, so AND can simply be appended. The
        // schema alias differs by dialect: Orders in dbo gives AND o.name = N'Orders' AND s.name =
        // N'dbo' on version 10, and u.name on version 8.
        return sql + QStringLiteral(" AND o.name = %1 AND %2.name = %3")
                         .arg(QuoteStringLiteralW(name), IsServer2005OrLater(version) ? "s" : "u",
                              QuoteStringLiteralW(nameSpace));
    }

    int Round = 1;
};

// A collection of test objects on a fixture database.
struct TTestModel {
    explicit TTestModel(const QString &fixture, int serverVersion)
        : Fixture(fixture), Objects(Fixture.Database.get())
    {
        // Only the version number is set and no connection is opened here, so script tests can
        // switch dialect freely while using the same fixture file.
        Fixture.Database->ServerVersion = serverVersion;
        Fixture.Database->SetupConnectionString();
    }
    // An object as if it had been loaded: no modifications recorded.
    TTestObject *Loaded(const QString &name, const QString &schema)
    {
        // A freshly added item counts as new, and its alter script would be a CREATE. The reset
        // below removes that record, so later edits are scripted as changes to an existing object.
        TTestObject *object = Objects.AddItem();
        object->SetIdentity(name, schema, -1);
        object->ResetModifications(false);
        return object;
    }

    // Must stay declared before Objects: members are initialised in declaration order and Objects
    // takes the database pointer from here. Destruction runs the other way, so the collection goes
    // before its database.
    TFixtureDatabase Fixture;
    TTestObjects Objects;
};

} // namespace

TEST(MSBaseItem, RenameAndSchemaMoveTransferFirst)
{
    struct Case {
        int version;
        QString schema, name;
        QString expected;
    };
    // Versions 9 and 10 move the object with ALTER SCHEMA, version 8 with sp_changeobjectowner. In
    // the version 8 cases a bracket is doubled for the identifier and the quote for the literal,
    // so Or]d'ers becomes [Or]]d''ers] inside N'...'.
    const Case cases[] = {
        {10, "dbo", "Orders",
         "ALTER SCHEMA sales\r\n  TRANSFER dbo.Orders\r\nGO\r\n\r\n"
         "EXEC sp_rename N'sales.Orders', N'OrderList', 'OBJECT'\r\nGO"},
        {8, "dbo", "Orders",
         "EXEC sp_changeobjectowner N'[dbo].[Orders]', N'sales'\r\nGO\r\n\r\n"
         "EXEC sp_rename N'sales.Orders', N'OrderList', 'OBJECT'\r\nGO"},
        // Each part bracketed inside the literal: the dot and the bracket
        // cannot make the name point at another object.
        {8, "it.dept", "Or]d'ers",
         "EXEC sp_changeobjectowner N'[it.dept].[Or]]d''ers]', N'sales'\r\nGO\r\n\r\n"
         "EXEC sp_rename N'sales.[Or]]d''ers]', N'OrderList', 'OBJECT'\r\nGO"},
        {9, "it.dept", "Or]ders",
         "ALTER SCHEMA sales\r\n  TRANSFER [it.dept].[Or]]ders]\r\nGO\r\n\r\n"
         "EXEC sp_rename N'sales.[Or]]ders]', N'OrderList', 'OBJECT'\r\nGO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        TTestModel model("mssql2008.fixture", c.version);
        model.Objects.SetRefreshLocked(true); // namespace moves are recorded
        TTestObject *object = model.Loaded(c.name, c.schema);
        // The rename is recorded before the move, yet the script must move first. The sp_rename
        // that follows therefore addresses the object by its new schema and old name, as in
        // sales.Orders.
        object->SetName("OrderList");
        object->SetNameSpace("sales");
        EXPECT_EQ(object->GetAlterSQL(), c.expected);
    }
}

TEST(MSBaseItem, CommentTransitions)
{
    // The statement depends on two facts: whether the server already holds a comment, and whether
    // the final text is empty. No and text gives add, no and empty gives nothing, yes and text
    // gives update, yes and empty gives drop.
    struct Case {
        const char *what;
        bool hadComment;
        QString before, after;
        QString expected;
    };
    const QString levels = "N'schema', N'dbo', N'table', N'Orders'";
    const Case cases[] = {
        {"added", false, "", "It's new",
         "EXEC sp_addextendedproperty 'MS_Description', N'It''s new', " + levels + "\r\nGO"},
        {"added and cleared", false, "", "", ""},
        {"changed", true, "Old", "New",
         "EXEC sp_updateextendedproperty 'MS_Description', N'New', " + levels + "\r\nGO"},
        {"cleared", true, "Old", "", "EXEC sp_dropextendedproperty 'MS_Description', " + levels + "\r\nGO"},
        {"cleared with blanks", true, "Old", "   ",
         "EXEC sp_dropextendedproperty 'MS_Description', " + levels + "\r\nGO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TTestModel model("mssql2008.fixture", 10);
        TTestObject *object = model.Loaded("Orders", "dbo");
        // The qualified call goes past the item's own SetComment, so the starting text does not
        // mark change bit 0 and the later assertion on that bit tests the real edits.
        object->TMetaObject::SetComment(c.before);
        object->SetHadComment(c.hadComment);
        // An intermediate text is set first to show that only the last one reaches the script. In
        // the added and cleared case the result is empty although two edits were made.
        object->SetComment("first");
        object->SetComment(c.after);
        EXPECT_EQ(object->GetCommentSQL(QString(), false), c.expected);
        // Bit 0 is the comment bit. It stays set even where the edits cancel out and no statement
        // results, so a set bit does not promise a non-empty script.
        EXPECT_TRUE(object->IsChanged(0));
    }

    TTestModel model("mssql2008.fixture", 10);
    TTestObject *object = model.Loaded("Orders", "dbo");
    // Text made only of white space is stored as empty, which equals the current state. Further
    // down, blanks around real text are left alone, so this is not a general trim.
    object->SetComment(" \t ");
    EXPECT_EQ(object->GetComment(), "");
    EXPECT_FALSE(object->IsChanged(0)) << "blanks are no comment, so nothing changed";
    object->SetComment(" kept as typed ");
    EXPECT_EQ(object->GetComment(), " kept as typed ");

    // The version is changed on an existing object: GetCommentSQL looks at the database's version
    // when it is called, not at the one in force when the item was made.
    model.Fixture.Database->ServerVersion = 7;
    EXPECT_EQ(object->GetCommentSQL(QString(), false), "") << "7.0 has no extended properties";
}

TEST(MSBaseItem, ChangeBits)
{
    TTestModel model("mssql2008.fixture", 10);
    TTestObject *object = model.Loaded("Orders", "dbo");
    // Number 20 is recorded as a modification but has no place in the mask, while 15 below does.
    // Code that looks only at GetChanges would miss such a change, so the list has to be asked
    // too.
    object->SetChanged(20);
    EXPECT_TRUE(object->ModifyList().HasModification(mkChanged));
    EXPECT_EQ(object->GetChanges(), 0);
    object->SetChanged(3);
    object->SetChanged(15);
    EXPECT_EQ(object->GetChanges(), (1 << 3) | (1 << 15));
    // Bits 3 and 15 give 8 + 32768 = 32776. There are several recorded changes but one statement,
    // because the test class answers only for the first of them.
    EXPECT_EQ(object->GetAlterSQL(), "-- changes 32776\r\nGO");

    // The change script of the main definition: exactly bit 1, then reset.
    EXPECT_EQ(object->GetChangeScript(), "-- changes 2\r\nGO");
    // GetChangeScript replaced the mask left by the earlier edits, since 2 is 1 << 1 without bits
    // 3 and 15, and it leaves no modification behind.
    EXPECT_FALSE(object->IsModified());

    // A copy takes the bits of its source over the comment bit it records.
    TTestObject *copy = model.Loaded("Copy", "dbo");
    object->SetChanges(1 << 4);
    object->TMetaObject::SetComment("text");
    copy->Assign(object);
    EXPECT_EQ(copy->GetChanges(), 1 << 4);
    EXPECT_EQ(copy->GetComment(), "text");
}

TEST(MSBaseItem, ScriptOfCreateAndDrop)
{
    TTestModel model("mssql2008.fixture", 10);
    // Added directly rather than through Loaded, so the item is still new and GetAlterSQL starts
    // with the CREATE. The mkScript text follows as its own batch after a blank line.
    TTestObject *object = model.Objects.AddItem();
    object->SetIdentity("Fresh", "sales", -1);
    object->ModifyList().Add(mkScript, "EXEC sp_addextendedproperty 'x'\r\nGO");
    EXPECT_EQ(object->GetAlterSQL(),
              "CREATE TABLE sales.Fresh (id int)\r\nGO\r\n\r\nEXEC sp_addextendedproperty 'x'\r\nGO");
    EXPECT_EQ(object->GetDropScript(), "DROP TABLE sales.Fresh\r\nGO");
    // The argument replaces only the object name; the schema is still the item's own. This allows
    // dropping an object under a former name.
    EXPECT_EQ(object->GetDropScript("Old"), "DROP TABLE sales.Old\r\nGO");
}

TEST(MSBaseCollection, FullLoadReadsEveryRow)
{
    TTestModel model("mssql2008.fixture", 10);
    // A full load is expected to fill each item once and call AfterLoad once, which the two
    // counters check on Customers below.
    model.Objects.Refresh();
    ASSERT_EQ(model.Objects.Count(), 3);
    TTestObject *customers = model.Objects.FindObject("Customers", "sales");
    ASSERT_NE(customers, nullptr);
    EXPECT_EQ(customers->GetComment(), "Who buys");
    EXPECT_TRUE(customers->HadComment());
    EXPECT_EQ(customers->Filled, 1);
    EXPECT_EQ(customers->Loaded, 1);
    EXPECT_FALSE(customers->IsModified()) << "a load records nothing";
    TTestObject *orders = model.Objects.FindObject("Orders", "dbo");
    ASSERT_NE(orders, nullptr);
    EXPECT_FALSE(orders->HadComment());
    EXPECT_FALSE(orders->IsSystemObject());
    TTestObject *diagrams = model.Objects.FindObject("sysdiagrams", "dbo");
    ASSERT_NE(diagrams, nullptr);
    EXPECT_TRUE(diagrams->IsSystemObject());
    EXPECT_EQ(diagrams->GetPrincipal(), "dbo");

    // The system-table form: a negative status marks a system object.
    TTestModel old("mssql2000.fixture", 8);
    // The older query returns no is_ms_shipped column, so the same system flag has to be derived
    // from status here. The items are taken by position, in row order.
    old.Objects.Refresh();
    ASSERT_EQ(old.Objects.Count(), 2);
    EXPECT_FALSE(old.Objects.GetItems(0)->IsSystemObject());
    EXPECT_TRUE(old.Objects.GetItems(1)->IsSystemObject());
}

TEST(MSBaseCollection, NamesLoadKeepsIdentitiesAndDropsVanishedItems)
{
    TTestModel model("mssql2008.fixture", 10);
    model.Objects.RefreshNames();
    ASSERT_EQ(model.Objects.Count(), 3);
    // These pointers are kept to compare identity after the second load: items that survive must
    // be the same objects, because other code may hold them.
    TMSBaseObject *orders = model.Objects.FindObject("Orders", "dbo");
    TMSBaseObject *diagrams = model.Objects.FindObject("sysdiagrams", "dbo");
    EXPECT_EQ(static_cast<TTestObject *>(orders)->Filled, 0) << "names only";

    model.Objects.Round = 2; // sysdiagrams, Orders, Invoices: Customers gone
    model.Objects.RefreshNames();
    ASSERT_EQ(model.Objects.Count(), 3);
    // The survivors now stand in the order of the new rows, so a names load moves items as well as
    // adding and removing them.
    EXPECT_EQ(model.Objects.GetItem(0), diagrams);
    EXPECT_EQ(model.Objects.GetItem(1), orders);
    EXPECT_EQ(model.Objects.GetItem(2)->GetName(), "Invoices");
    EXPECT_EQ(model.Objects.FindObject("Customers", "sales"), nullptr);
    EXPECT_FALSE(model.Objects.GetItem(2)->IsNew()) << "an item read from the server is not new";
    EXPECT_FALSE(model.Objects.Dropped()) << "vanished items are not dropped ones";
}

TEST(MSBaseCollection, FindOrInsertAtMovesTheItemOfThatIdentity)
{
    TTestModel model("mssql2008.fixture", 10);
    TTestObject *a = model.Loaded("A", "dbo");
    TTestObject *b = model.Loaded("B", "dbo");
    TTestObject *sameNameOtherSchema = model.Loaded("A", "sales");
    // The list starts as dbo.A, dbo.B, sales.A. This call brings sales.A to the front, the next
    // puts dbo.B at 1 and pushes dbo.A to 2, and the insertion of C at 1 makes four. The schema
    // has to match, or dbo.A would be taken here.
    EXPECT_EQ(model.Objects.FindOrInsertAt(0, "A", "sales"), sameNameOtherSchema);
    EXPECT_EQ(model.Objects.GetItem(0), sameNameOtherSchema);
    EXPECT_EQ(model.Objects.FindOrInsertAt(1, "B", "dbo"), b);
    EXPECT_EQ(model.Objects.GetItem(1), b);
    EXPECT_EQ(model.Objects.GetItem(2), a);
    TMSBaseObject *fresh = model.Objects.FindOrInsertAt(1, "C", "dbo");
    EXPECT_EQ(model.Objects.GetItem(1), fresh);
    EXPECT_EQ(model.Objects.Count(), 4);
    // Items before the position belong to rows already read: a second row
    // of the same identity gets an item of its own.
    EXPECT_NE(model.Objects.FindOrInsertAt(3, "A", "sales"), sameNameOtherSchema);
}

TEST(MSBaseObject, RefreshReadsTheObjectOrRaisesENoItem)
{
    TTestModel model("mssql2008.fixture", 10);
    TTestObject *orders = model.Loaded("Orders", "dbo");
    orders->SetChanged(2);
    orders->Refresh();
    EXPECT_EQ(orders->Filled, 1);
    EXPECT_EQ(orders->GetChanges(), 0) << "the re-read clears the change bits";

    TTestObject *gone = model.Loaded("Gone", "sales");
    // The exception is caught by hand because its message is checked as well: it must give the
    // schema with the name. FAIL covers the path on which nothing is thrown.
    try {
        gone->Refresh();
        FAIL() << "no exception";
    } catch (const ENoItem &e) {
        EXPECT_EQ(e.Message(), "Item 'sales.Gone' is not found in collection.");
    }
}

TEST(MSBaseObject, ApplyChangesRunsTheScriptAndKeepsStateOnFailure)
{
    TTestModel model("mssql2008.fixture", 10);
    model.Fixture.OpenConnection(10);
    // The confirmation callback is set through a free function and so outlives this model. It
    // accepts the script here and is cleared at the end of the test, so that later tests do not
    // inherit it.
    SetCommitConfirmation([](const QString &) { return true; });
    TTestObject *orders = model.Loaded("Orders", "dbo");
    orders->SetName("OrderList");
    // Set without marking a comment change. After a successful apply, HadComment must still agree
    // with the text the object holds.
    orders->TMetaObject::SetComment("Placed orders");
    // Drops what opening the connection wrote to the journal, so the entries checked below come
    // from ApplyChanges.
    model.Fixture.Model->ClearJournal();
    orders->ApplyChanges();
    EXPECT_FALSE(orders->IsModified());
    EXPECT_EQ(orders->GetChanges(), 0);
    EXPECT_TRUE(orders->HadComment());
    // Entries are flattened to kind and text for simple lookups. Transaction entries have no text,
    // so they read as "begin: " with a trailing space.
    QStringList kinds;
    for (const kv::FixtureJournalEntry &entry : model.Fixture.Model->Journal())
        kinds << entry.kind + ": " + entry.text.trimmed();
    EXPECT_TRUE(kinds.contains("begin: ")) << kinds.join(" / ").toStdString();
    EXPECT_TRUE(kinds.contains("batch: EXEC sp_rename N'dbo.Orders', N'OrderList', 'OBJECT'"))
        << kinds.join(" / ").toStdString();
    EXPECT_TRUE(kinds.contains("commit: ")) << kinds.join(" / ").toStdString();

    TTestObject *broken = model.Loaded("Broken", "dbo");
    broken->SetName("Fixed");
    broken->SetChanged(5);
    // On failure the recorded rename and bit 5 must survive, so the edits are not lost and the
    // apply can be tried again.
    EXPECT_THROW(broken->ApplyChanges(), Exception);
    EXPECT_TRUE(broken->IsModified());
    EXPECT_TRUE(broken->IsChanged(5));
    SetCommitConfirmation({});
}

TEST(MSBaseCollection, QualifiedNameLookups)
{
    TTestModel model("mssql2008.fixture", 10);
    TTestObject *orders = model.Loaded("Orders", "sales");
    TTestObject *dotted = model.Loaded("b.c", "a");
    TTestObject *dboOrders = model.Loaded("Orders", "dbo");
    // The items were added by hand and no Refresh ran, so the collection is marked as loaded for
    // the lookups below.
    model.Objects.SetLoaded(true);

    EXPECT_EQ(FindItemByQualifiedName(&model.Objects, "Orders (sales)"), orders);
    EXPECT_EQ(FindItemByQualifiedName(&model.Objects, "sales.Orders"), orders);
    EXPECT_EQ(FindItemByQualifiedName(&model.Objects, "Orders (hr)"), nullptr);
    EXPECT_EQ(FindItemByQualifiedName(&model.Objects, "Orders"), nullptr)
        << "no schema, dbo is not tried again";
    EXPECT_EQ(model.Objects.FindByName("dbo.Orders"), dboOrders);
    // Not connected, the database splits 'a.b.c' at the last dot.
    EXPECT_EQ(model.Objects.FindByName("a.b.c"), nullptr);

    // Connected, it splits where the schema is one it knows: a lookup split
    // at the wrong dot is tried again.
    model.Fixture.OpenConnection(10);
    TMSDatabase &database = *model.Fixture.Database;
    // With a known as a schema, a.b.c can be split as schema a and name b.c. The earlier attempt,
    // without a connection, looked for c in schema a.b and found nothing.
    database.Schemas->AddItem()->SetIdentity("a", "", -1);
    database.Schemas->SetLoaded(true);
    EXPECT_EQ(model.Objects.FindItem("c", "a.b", -1), dotted);
    EXPECT_EQ(model.Objects.FindByName("a.b.c"), dotted);
    EXPECT_EQ(FindItemByQualifiedName(&model.Objects, "a.b.c"), dotted);
}

TEST(MSBaseCollection, InLoadAnswersForTheCollectionAndTheParent)
{
    TTestModel model("mssql2008.fixture", 10);
    TTestObject *orders = model.Loaded("Orders", "dbo");
    EXPECT_FALSE(IsInLoad(orders));
    bool seen = false;
    // The probe asks from inside the row handling, the only moment at which the collection is
    // loading. A local struct cannot capture seen, so it gets a pointer to it, which must be set
    // before RefreshNames.
    struct TProbe : TTestObjects {
        using TTestObjects::TTestObjects;
        void FillRow(const kv::DbRow &row, bool namesOnly) override
        {
            // The base handles the row first, and the question is then put to CurrentItem. The
            // result is accumulated, so one positive answer is enough and later rows cannot undo
            // it.
            TTestObjects::FillRow(row, namesOnly);
            *Seen = *Seen || IsInLoad(CurrentItem);
        }
        bool *Seen = nullptr;
    } probe(model.Fixture.Database.get());
    probe.Seen = &seen;
    probe.RefreshNames();
    EXPECT_TRUE(seen);
}
