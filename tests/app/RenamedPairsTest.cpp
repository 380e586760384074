// The renamed-object pairs of a project on a small SQL Server model built
// in memory: what a pair records, and the refusals a new search keeps.

#include "AppTestSupport.h"

#include "app/RenamedPairs.h"
#include "compare/MsDBKelvaneBase.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLTables.h"

#include <QStringList>

namespace
{

// Checks what a renamed pair records about its two items and how refusals are carried from one
// search to the next. The fixture builds two databases in memory, side 0 the source and side 1 the
// target, under one root item; tests add one-sided table items and join them as pairs. A search is
// played by hand in a fixed order: BackupChoices, clearing the pairs and the items, adding pairs
// again, RestoreChoices. Pairs refer to items and items to tables, so everything is released from
// the pairs downwards.
class RenamedPairs : public TShellTest
{
protected:
    void SetUp() override
    {
        TShellTest::SetUp();
        for (int side = 0; side < 2; ++side) {
            db[side] = NewMetaObject<TMSDatabase>();
            db[side]->SetName(QStringLiteral("Shop"));
            // The lists are marked as loaded and locked against refreshing, so they hold just the
            // tables a test adds.
            db[side]->Tables->SetLoaded(true);
            db[side]->Tables->SetRefreshLocked(true);
        }
        root = NewDatabaseItem<TMsDatabaseItem>(db[0].get(), &options, db[1].get());
        tables = root->Collections->AddCollection(TCollectionItemClassOf<TMsCompareItem>::Get(), otTableList,
                                                  db[0]->Tables, db[1]->Tables);
    }
    void TearDown() override
    {
        // Holders are released before what they point to: pairs before the compare items, and
        // those before the databases.
        pairs.reset();
        columns.reset();
        root.reset();
        for (auto &d : db)
            d.reset();
        TShellTest::TearDown();
    }

    TMSTable *Table(int side, const QString &schema, const QString &name)
    {
        TMSTable *table = db[side]->Tables->AddItem();
        table->SetNameSpace(schema);
        table->SetName(name);
        return table;
    }
    // A source-only and a target-only table item.
    void AddTablePair(const QString &sourceName, const QString &targetName)
    {
        TkvlCompareItem *s = tables->AddPair(Table(0, QStringLiteral("dbo"), sourceName), nullptr);
        // The two sides use different schemas, so the recorded names show which side they came
        // from: "a" and "a2" become "dbo.a" and "sales.a2".
        TkvlCompareItem *t = tables->AddPair(nullptr, Table(1, QStringLiteral("sales"), targetName));
        pairs->AddPair(s, t);
    }
    // The pairs as "source>target" with a "!" for a refused one.
    QStringList Choices() const
    {
        QStringList texts;
        for (int i = 0; i < pairs->Count(); ++i) {
            const TkvlRenamedItem *pair = pairs->GetItems(i);
            texts << (pair->Accepted ? QString() : QStringLiteral("!")) + pair->SourceName +
                         QLatin1Char('>') + pair->TargetName;
        }
        return texts;
    }
    void Refuse(const QString &sourceName)
    {
        for (int i = 0; i < pairs->Count(); ++i) {
            // The name is the recorded one with its schema, such as "dbo.b", and each pair with
            // that source is refused, not just the first.
            if (pairs->GetItems(i)->SourceName == sourceName)
                pairs->GetItems(i)->Accepted = false;
        }
    }

    TnewMsCompareOptions options;
    TMetaObjectPtr<TMSDatabase> db[2];
    std::unique_ptr<TMsDatabaseItem> root;
    // Owned by the root item's collections, so it is valid only as long as the root is.
    TkvlCompareItemsCollection *tables = nullptr;
    std::unique_ptr<TkvlCompareItemsCollection> columns;
    // Starts without a root item, which suffices for tests that compare only names and choices.
    std::unique_ptr<TkvlRenamedCollection> pairs = std::make_unique<TkvlRenamedCollection>(nullptr);
};

TEST_F(RenamedPairs, PairRecordsItsItemsNamesKindAndParents)
{
    // Replaces the fixture's collection with one that knows the root, before any pair is added.
    pairs = std::make_unique<TkvlRenamedCollection>(root.get());
    EXPECT_EQ(pairs->GetRootItem(), root.get());
    AddTablePair(QStringLiteral("Orders"), QStringLiteral("OrdersOld"));
    const TkvlRenamedItem *tablePair = pairs->GetItems(0);
    EXPECT_TRUE(tablePair->Accepted);
    EXPECT_EQ(tablePair->GetName(0), "dbo.Orders");
    EXPECT_EQ(tablePair->GetName(1), "sales.OrdersOld");
    EXPECT_EQ(tablePair->Kind, tables->GetItems(0)->GetImageIndex());
    EXPECT_GE(tablePair->Kind, 0);
    EXPECT_EQ(tablePair->GetItem(0), tables->GetItems(0));
    EXPECT_EQ(tablePair->GetItem(1), tables->GetItems(1));
    EXPECT_EQ(tablePair->GetParentItem(0), root.get());

    // A column pair under a table that both sides have.
    TMSTable *source = Table(0, QStringLiteral("dbo"), QStringLiteral("Items"));
    TMSTable *target = Table(1, QStringLiteral("dbo"), QStringLiteral("Items"));
    TkvlCompareItem *tableItem = tables->AddPair(source, target);
    TMSField *oldColumn = source->GetFields()->AddField();
    oldColumn->SetName(QStringLiteral("Qty"));
    TMSField *newColumn = target->GetFields()->AddField();
    newColumn->SetName(QStringLiteral("Quantity"));
    // This collection names the table item as its owner but is held by the fixture, which is why
    // TearDown releases it separately.
    columns = std::make_unique<TkvlCompareItemsCollection>(TCollectionItemClassOf<TMsCompareItem>::Get(),
                                                           tableItem);
    columns->ObjectType = otFieldList;
    columns->SetMetaCollections(source->GetFields(), target->GetFields());
    TkvlCompareItem *sourceColumn = columns->AddPair(oldColumn, nullptr);
    TkvlCompareItem *targetColumn = columns->AddPair(nullptr, newColumn);
    const TkvlRenamedItem *columnPair = pairs->AddPair(sourceColumn, targetColumn);
    // The table exists on both sides as one item, so the source column and the target column have
    // the same parent.
    EXPECT_EQ(columnPair->GetParentItem(0), tableItem);
    EXPECT_EQ(columnPair->GetParentItem(1), tableItem);
    EXPECT_EQ(columnPair->GetName(0), "Qty");
    EXPECT_EQ(columnPair->GetName(1), "Quantity");
    EXPECT_NE(columnPair->Kind, tablePair->Kind);

    // Contains looks at the given side only.
    EXPECT_TRUE(pairs->Contains(sourceColumn, 0));
    EXPECT_FALSE(pairs->Contains(sourceColumn, 1));
    EXPECT_TRUE(pairs->Contains(targetColumn, 1));
    EXPECT_FALSE(pairs->Contains(tableItem, 0));
    EXPECT_FALSE(pairs->Contains(nullptr, 0));
    // A pair needs both items; the failed call adds nothing, as the count of two below shows.
    EXPECT_THROW(pairs->AddPair(sourceColumn, nullptr), Exception);
    EXPECT_EQ(pairs->Count(), 2);
}

TEST_F(RenamedPairs, NewSearchKeepsRefusalsOfPairsFoundAgainOnly)
{
    AddTablePair(QStringLiteral("a"), QStringLiteral("a2"));
    AddTablePair(QStringLiteral("b"), QStringLiteral("b2"));
    AddTablePair(QStringLiteral("c"), QStringLiteral("c2"));
    Refuse(QStringLiteral("dbo.b"));
    Refuse(QStringLiteral("dbo.c"));

    // The search: keep the choices, find the pairs again, restore.
    pairs->BackupChoices();
    EXPECT_TRUE(pairs->HasBackup());
    pairs->Clear();
    // The items go after the pairs that refer to them. Those added next are new objects with the
    // old names, so a refusal can be matched only by name.
    tables->ClearItems();
    AddTablePair(QStringLiteral("a"), QStringLiteral("a2"));
    AddTablePair(QStringLiteral("b"), QStringLiteral("b2")); // found again: stays refused
    AddTablePair(QStringLiteral("d"), QStringLiteral("d2")); // new: accepted
    // dbo.c is gone; dbo.b now pairs with another target: a new pair.
    AddTablePair(QStringLiteral("b"), QStringLiteral("b3"));
    // Two pairs now start at dbo.b, but the refusal was for sales.b2. The one with sales.b3 stays
    // accepted, so both names have to match.
    pairs->RestoreChoices();
    EXPECT_FALSE(pairs->HasBackup());
    EXPECT_EQ(Choices(),
              (QStringList{"dbo.a>sales.a2", "!dbo.b>sales.b2", "dbo.d>sales.d2", "dbo.b>sales.b3"}));

    // The refusal of the vanished pair was dropped: it comes back accepted.
    pairs->BackupChoices();
    pairs->Clear();
    tables->ClearItems();
    AddTablePair(QStringLiteral("c"), QStringLiteral("c2"));
    AddTablePair(QStringLiteral("b"), QStringLiteral("b2"));
    // This backup was taken from the second search, which had no dbo.c, so only the refusal of
    // dbo.b to sales.b2 is carried on.
    pairs->RestoreChoices();
    EXPECT_EQ(Choices(), (QStringList{"dbo.c>sales.c2", "!dbo.b>sales.b2"}));

    // Without a backup restoring changes nothing.
    pairs->GetItems(0)->Accepted = false;
    // The backup was used up by the restore before, so the flag set by hand is left alone.
    pairs->RestoreChoices();
    EXPECT_EQ(Choices(), (QStringList{"!dbo.c>sales.c2", "!dbo.b>sales.b2"}));
}

TEST_F(RenamedPairs, BackupIsTakenOncePerSearch)
{
    AddTablePair(QStringLiteral("a"), QStringLiteral("a2"));
    Refuse(QStringLiteral("dbo.a"));
    pairs->BackupChoices();
    // A second backup during the same search keeps the first choices.
    pairs->GetItems(0)->Accepted = true;
    pairs->BackupChoices();
    pairs->Clear();
    tables->ClearItems();
    AddTablePair(QStringLiteral("a"), QStringLiteral("a2"));
    pairs->RestoreChoices();
    EXPECT_EQ(Choices(), QStringList{"!dbo.a>sales.a2"});
}

} // namespace
