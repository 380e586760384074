// The renamed-object search of the comparison thread on a small SQL Server
// model built in memory: which target-only tables and columns it proposes
// for a source-only one, and how an accepted pair becomes one compare item.

#include "AppTestSupport.h"

#include "app/RenamedPairs.h"
#include "app/uKelvaneProcessThread.h"
#include "compare/BaseDbKelvaneOptions.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsDBKelvaneTables.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTables.h"

#include <QStringList>

namespace
{

// Runs the comparison thread's search for renamed objects, and the step that merges accepted
// pairs, directly in the test's own thread on a model built in memory. Tests fill source-only and
// target-only items, choose which column properties count, and read the proposals through Found as
// "source>target" texts. The options, the root item and the pairs are shared by the whole fixture,
// so changing an option affects each later search of that test. The order in which tables and
// columns are added matters, because the first fitting target is taken.
struct TColumnSpec {
    const char *Name;
    TMSFieldType Type;
};

class RenamedSearch : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        for (int side = 0; side < 2; ++side) {
            db[side] = NewMetaObject<TMSDatabase>();
            db[side]->SetName(QStringLiteral("Shop"));
            db[side]->Tables->SetLoaded(true);
            db[side]->Tables->SetRefreshLocked(true);
        }
        // The root takes the address of the options, so they are filled first; as a member
        // declared before it, they also outlive it.
        options.SetDefaults();
        root = NewDatabaseItem<TMsDatabaseItem>(db[0].get(), &options, db[1].get());
        tables = root->Collections->AddCollection(TCollectionItemClassOf<TMsTableItem>::Get(), otTableList,
                                                  db[0]->Tables, db[1]->Tables);
        pairs = std::make_unique<TkvlRenamedCollection>(root.get());
        TProcessThreadParams params;
        // The thread object is never started; the tests call its methods themselves, so results
        // are there when the call returns.
        thread = std::make_unique<TMsKelvaneProcessThread>(params);
    }
    void TearDown() override
    {
        // The reverse of the building order: the thread and the pairs go before the items, and the
        // items before the databases.
        thread.reset();
        pairs.reset();
        root.reset();
        for (auto &d : db)
            d.reset();
        TShellTest::TearDown();
    }

    TMSTable *Table(int side, const QString &schema, const QString &name,
                    const std::vector<TColumnSpec> &columns)
    {
        TMSTable *table = db[side]->Tables->AddItem();
        table->SetNameSpace(schema);
        table->SetName(name);
        for (const TColumnSpec &spec : columns) {
            // Fields are appended, so the order of the specs is the order of the columns in the
            // table.
            TMSField *field = table->GetFields()->AddField();
            field->SetName(QString::fromLatin1(spec.Name));
            field->SetFieldType(spec.Type);
        }
        return table;
    }
    TkvlCompareItem *SourceOnly(const QString &schema, const QString &name,
                                const std::vector<TColumnSpec> &columns)
    {
        return tables->AddPair(Table(0, schema, name, columns), nullptr);
    }
    TkvlCompareItem *TargetOnly(const QString &schema, const QString &name,
                                const std::vector<TColumnSpec> &columns)
    {
        return tables->AddPair(nullptr, Table(1, schema, name, columns));
    }
    // A table on both sides; its column collection is left without items
    // for the test to fill.
    TkvlCompareItemsCollection *BothSides(const QString &name)
    {
        TkvlCompareItem *item = tables->AddPair(Table(0, QStringLiteral("dbo"), name, {}),
                                                Table(1, QStringLiteral("dbo"), name, {}));
        // The field list is found by its type, not by a fixed index. Null comes back if there is
        // none, which the callers check before use.
        for (int i = 0; i < item->Collections->GetCount(); ++i) {
            if (item->Collections->GetItems(i)->ObjectType == otFieldList)
                return item->Collections->GetItems(i);
        }
        return nullptr;
    }
    TkvlCompareItem *Column(TkvlCompareItemsCollection *columns, int side, const QString &name,
                            TMSFieldType type)
    {
        // The owner has a table on both sides, so either side can be asked for. The field joins
        // that table as well as the compare items, which gives it a position there.
        auto *table = dynamic_cast<TMSTable *>(columns->Owner->GetObjects(side));
        TMSField *field = table->GetFields()->AddField();
        field->SetName(name);
        field->SetFieldType(type);
        return side == 0 ? columns->AddPair(field, nullptr) : columns->AddPair(nullptr, field);
    }
    // A column that both sides have.
    TkvlCompareItem *ColumnPair(TkvlCompareItemsCollection *columns, const QString &name, TMSFieldType type)
    {
        TMSField *fields[2];
        for (int side = 0; side < 2; ++side) {
            auto *table = dynamic_cast<TMSTable *>(columns->Owner->GetObjects(side));
            fields[side] = table->GetFields()->AddField();
            fields[side]->SetName(name);
            fields[side]->SetFieldType(type);
        }
        return columns->AddPair(fields[0], fields[1]);
    }
    // Every option of the column kind off but the listed ones.
    void CompareColumnPropertiesOnly(std::initializer_list<quint16> ids)
    {
        TkvlCompareOptionsCollection *columnOptions = options.GetOptionsByType(otFieldList);
        // All flags are cleared first, so a second call in one test replaces the earlier choice
        // and does not add to it.
        for (int i = 0; i < columnOptions->Count(); ++i)
            columnOptions->GetItems(i)->Compared = false;
        for (quint16 id : ids) {
            TkvlCompareOption *option = columnOptions->FindOption(id);
            // An option that the defaults do not hold is added, so a listed id is always compared.
            if (!option)
                option = columnOptions->Add(id);
            option->Compared = true;
        }
    }
    QStringList Found()
    {
        // Cleared before each search, so that several calls in one test do not pile up their
        // proposals.
        pairs->Clear();
        thread->FindRenamedObjects(pairs.get());
        QStringList texts;
        for (int i = 0; i < pairs->Count(); ++i)
            texts << pairs->GetItems(i)->SourceName + QLatin1Char('>') + pairs->GetItems(i)->TargetName;
        return texts;
    }

    TnewMsCompareOptions options;
    TMetaObjectPtr<TMSDatabase> db[2];
    std::unique_ptr<TMsDatabaseItem> root;
    TkvlCompareItemsCollection *tables = nullptr;
    std::unique_ptr<TkvlRenamedCollection> pairs;
    std::unique_ptr<TMsKelvaneProcessThread> thread;
};

// Used for both sides, so tables built from it differ only in schema and name.
const std::vector<TColumnSpec> kOrderColumns = {{"id", msftInt}, {"total", msftMoney}};

TEST_F(RenamedSearch, TheFirstFittingTargetTableWinsAndEachTableIsInOnePair)
{
    SourceOnly(QStringLiteral("dbo"), QStringLiteral("Orders"), kOrderColumns);
    SourceOnly(QStringLiteral("dbo"), QStringLiteral("Orders2"), kOrderColumns);
    // Same columns, other schema; other type; one column more; then two fits.
    TargetOnly(QStringLiteral("sales"), QStringLiteral("Ord0"), kOrderColumns);
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord1"), {{"id", msftInt}, {"total", msftInt}});
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord2"),
               {{"id", msftInt}, {"total", msftMoney}, {"x", msftInt}});
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord3"), kOrderColumns);
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord4"), kOrderColumns);
    // A column renamed is another table.
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord5"), {{"id", msftInt}, {"sum", msftMoney}});

    // Orders passes over Ord0 for its schema, Ord1 for the type of total and Ord2 for its third
    // column, and takes Ord3. Orders2 would fit Ord3 too, but that one is taken, so it gets Ord4.
    EXPECT_EQ(Found(),
              (QStringList{QStringLiteral("dbo.Orders>dbo.Ord3"), QStringLiteral("dbo.Orders2>dbo.Ord4")}));
    for (int i = 0; i < pairs->Count(); ++i)
        EXPECT_TRUE(pairs->GetItems(i)->Accepted);
}

TEST_F(RenamedSearch, TablesWithoutColumnsPairInOneSchemaOnly)
{
    SourceOnly(QStringLiteral("dbo"), QStringLiteral("Empty"), {});
    TargetOnly(QStringLiteral("sales"), QStringLiteral("Blank"), {});
    TargetOnly(QStringLiteral("dbo"), QStringLiteral("Void"), {});
    // With no columns to tell the tables apart the schema decides: Blank was added first and is
    // still passed over.
    EXPECT_EQ(Found(), QStringList{QStringLiteral("dbo.Empty>dbo.Void")});
}

TEST_F(RenamedSearch, ColumnsPairOnTheComparedPropertiesOfTheirKind)
{
    TkvlCompareItemsCollection *columns = BothSides(QStringLiteral("Items"));
    ASSERT_NE(columns, nullptr);
    // Already present on both sides, so it is no candidate although its type equals that of Qty.
    ColumnPair(columns, QStringLiteral("id"), msftInt);
    Column(columns, 0, QStringLiteral("Qty"), msftInt);
    // Added before Quantity, so a search that ignored the type would propose this column.
    Column(columns, 1, QStringLiteral("Note"), msftNVarChar);
    Column(columns, 1, QStringLiteral("Quantity"), msftInt);
    // The column items exist; only the renamed one is a candidate.
    ASSERT_EQ(columns->Count(), 4);

    // With every compared property of columns off nothing is proposed,
    // however alike the columns are.
    CompareColumnPropertiesOnly({});
    EXPECT_TRUE(Found().isEmpty());
    // The name alone is never what makes two columns one.
    CompareColumnPropertiesOnly({kvlNamePropertyId});
    EXPECT_TRUE(Found().isEmpty());

    // On the type, the first target-only column of that type.
    CompareColumnPropertiesOnly({2});
    EXPECT_EQ(Found(), QStringList{QStringLiteral("Qty>Quantity")});
}

TEST_F(RenamedSearch, ThePositionDecidesBetweenTwoColumnsOfTheSameType)
{
    TkvlCompareItemsCollection *columns = BothSides(QStringLiteral("Items"));
    ASSERT_NE(columns, nullptr);
    ColumnPair(columns, QStringLiteral("id"), msftInt);
    // Source: id, Qty (position 1). Target: id, Width (1), Qty2 (2)...
    Column(columns, 0, QStringLiteral("Qty"), msftInt);
    Column(columns, 1, QStringLiteral("Width"), msftInt);
    Column(columns, 1, QStringLiteral("Qty2"), msftInt);
    CompareColumnPropertiesOnly({2});
    // Both target columns have the type of Qty, so with the type alone the first one, Width, is
    // taken.
    EXPECT_EQ(Found(), QStringList{QStringLiteral("Qty>Width")});

    // ...and with the source column at position 2 the position picks Qty2.
    auto *sourceTable = dynamic_cast<TMSTable *>(columns->Owner->GetObjects(0));
    // The spacer gets a field but no compare item, so it shifts Qty without becoming a candidate
    // itself.
    TMSField *spacer = sourceTable->GetFields()->AddField();
    spacer->SetName(QStringLiteral("Spacer"));
    spacer->SetFieldType(msftBit);
    // Appended at index 2 and moved to 1, it makes the source id, Spacer, Qty; the target stays
    // id, Width, Qty2.
    spacer->SetIndex(1);
    ASSERT_EQ(sourceTable->GetFields()->GetItem(2)->GetName(), "Qty");
    // With the position compared as well, Qty at 2 no longer fits Width at 1 but does fit Qty2 at
    // 2.
    CompareColumnPropertiesOnly({2, 21});
    EXPECT_EQ(Found(), QStringList{QStringLiteral("Qty>Qty2")});
}

TEST_F(RenamedSearch, AnAcceptedPairBecomesOneItemAndARefusedOneStaysApart)
{
    TkvlCompareItem *orders = SourceOnly(QStringLiteral("dbo"), QStringLiteral("Orders"), kOrderColumns);
    TkvlCompareItem *ord = TargetOnly(QStringLiteral("dbo"), QStringLiteral("Ord"), kOrderColumns);
    TkvlCompareItem *lines = SourceOnly(QStringLiteral("dbo"), QStringLiteral("Lines"), {{"n", msftInt}});
    TkvlCompareItem *lin = TargetOnly(QStringLiteral("dbo"), QStringLiteral("Lin"), {{"n", msftInt}});
    // The table is fetched beforehand, because the target-only item is gone after the merge and
    // must not be touched then.
    TMetaObject *ordTable = ord->GetObjects(1);
    pairs->AddPair(orders, ord);
    pairs->AddPair(lines, lin)->Accepted = false;
    ASSERT_EQ(tables->Count(), 4);

    thread->ProcessRenamedObjects(pairs.get());
    // The collection is emptied of both pairs, the refused one included.
    EXPECT_EQ(pairs->Count(), 0);
    // Four items less the one merged away: orders, lines and lin remain.
    ASSERT_EQ(tables->Count(), 3);
    // The source item is the one that survives, at its old place, and takes over the target's
    // table.
    EXPECT_EQ(tables->IndexOf(orders), 0);
    EXPECT_EQ(orders->GetObjects(1), ordTable);
    EXPECT_TRUE(orders->HasBothObjects());
    // The table's columns are paired under the one item.
    ASSERT_TRUE(orders->Collections);
    TkvlCompareItemsCollection *columns = nullptr;
    for (int i = 0; i < orders->Collections->GetCount(); ++i) {
        if (orders->Collections->GetItems(i)->ObjectType == otFieldList)
            columns = orders->Collections->GetItems(i);
    }
    ASSERT_NE(columns, nullptr);
    // The columns id and total are matched by name, giving two items with both sides and not four
    // one-sided ones.
    ASSERT_EQ(columns->Count(), 2);
    EXPECT_TRUE(columns->GetItems(0)->HasBothObjects());
    EXPECT_TRUE(columns->GetItems(1)->HasBothObjects());
    // The refused pair's two items stay as they were.
    EXPECT_TRUE(lines->IsSourceOnly());
    EXPECT_TRUE(lin->IsTargetOnly());
    // Counts the items that hold the target table; a result of two would mean that the old
    // target-only item was left beside the merged one.
    int holdingOrd = 0;
    for (int i = 0; i < tables->Count(); ++i)
        holdingOrd += tables->GetItems(i)->GetObjects(1) == ordTable ? 1 : 0;
    EXPECT_EQ(holdingOrd, 1);
}

} // namespace
