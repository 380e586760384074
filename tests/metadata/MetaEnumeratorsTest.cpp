/*
 * These tests cover walking metadata collections with enumerators and loading them from rows. The
 * row sets come from global vectors that a test fills before calling Refresh; the collections wrap
 * a copy of them in an in-memory cursor. The refresh then matches the key field of the rows to
 * items by name, and the items log what they were handed. Comparing names, object identity and
 * that log shows which items were kept, made or removed.
 */
#include "metadata/MetaEnumerators.h"
#include "metadata/MetaDatabase.h"

#include <gtest/gtest.h>

namespace
{

// Rows held in memory; field 0 names the table, field 1 the column.
class TMemoryRows : public TRefreshRows
{
public:
    explicit TMemoryRows(std::vector<QStringList> rows) : m_rows(std::move(rows)) {}
    bool IsActive() const override { return m_open; }
    void Open() override { m_open = true; }
    // Rewinds to row 0 and returns false when there are no rows.
    bool First() override
    {
        m_at = 0;
        return m_at < int(m_rows.size());
    }
    bool Next() override
    {
        // The position stops at the row count, so calling Next again at the end keeps returning
        // false.
        if (m_at < int(m_rows.size()))
            ++m_at;
        return m_at < int(m_rows.size());
    }
    // Needs the cursor on a row, since at() throws before First and past the end. A field the row
    // lacks reads as empty text.
    QString FieldText(int index) const override { return m_rows.at(size_t(m_at)).value(index); }

private:
    std::vector<QStringList> m_rows;
    int m_at = -1;
    bool m_open = false;
};

// What the loaded objects were handed, as "name:first" entries.
QStringList g_log;
// Global because the collections build their queries without access to the fixture. Each query
// copies the rows, so a later change here doesn't reach a cursor already made.
std::vector<QStringList> g_tableRows;
std::vector<QStringList> g_columnRows;

template <class Base> class TRowReader : public Base, public IRefreshableObject
{
public:
    using Base::Base;
    // Several rows may feed one item, and firstRow marks the first of such a run. Three "d" rows
    // are logged as "d:first", "d:more", "d:more".
    void LoadFromRow(TRefreshRows &rows, bool namesOnly, bool firstRow) override
    {
        g_log << QStringLiteral("%1:%2").arg(this->GetName()).arg(firstRow ? "first" : "more");
    }
    std::unique_ptr<TRefreshRows> GetRefreshQuery() override { return nullptr; }
};

using TRowColumn = TRowReader<TMetaItem>;

class TRowColumns : public TMetaItemsCollection, public IRefreshableCollection
{
public:
    explicit TRowColumns(TMetaObject *owner)
        : TMetaItemsCollection(owner, true, TMetaNamedItemClassOf<TRowColumn>::Get())
    {
    }
    // Field 0 of a column row names the parent table, so the column's own name is field 1.
    int GetKeyFieldIndex() const override { return 1; }
    std::unique_ptr<TRefreshRows> GetRefreshQuery(TMetaCollection *, bool, int) override
    {
        // With no column rows there is no query, so a test that fills only the table rows loads
        // the table level alone.
        return g_columnRows.empty() ? nullptr : std::make_unique<TMemoryRows>(g_columnRows);
    }
    TMetaItem *AddColumn(const QString &name) { return static_cast<TMetaItem *>(TMetaCollection::Add(name)); }
};

class TRowTable : public TRowReader<TMetaItem>
{
public:
    using TRowReader<TMetaItem>::TRowReader;
    TRowColumns *Columns() const { return m_columns.get(); }
    void CreateSubCollections() override
    {
        // The table owns its columns through m_columns; AddSubCollection is given a plain pointer
        // to make them known as a nested level.
        m_columns = std::make_unique<TRowColumns>(this);
        AddSubCollection(m_columns.get());
    }

private:
    std::unique_ptr<TRowColumns> m_columns;
};

class TRowTables : public TMetaItemsCollection, public IRefreshableCollection
{
public:
    explicit TRowTables(TMetaObject *owner)
        : TMetaItemsCollection(owner, true, TMetaNamedItemClassOf<TRowTable>::Get())
    {
    }
    int GetKeyFieldIndex() const override { return 0; }
    std::unique_ptr<TRefreshRows> GetRefreshQuery(TMetaCollection *, bool, int) override
    {
        // Unlike the columns, this returns a cursor even when there are no rows.
        return std::make_unique<TMemoryRows>(g_tableRows);
    }
    TRowTable *Table(int index) const { return static_cast<TRowTable *>(GetItem(index)); }
    TRowTable *AddTable(const QString &name, const QStringList &columns = {})
    {
        auto *table = static_cast<TRowTable *>(TMetaCollection::Add(name));
        for (const QString &column : columns)
            table->Columns()->AddColumn(column);
        return table;
    }
};

class TRowDatabase : public TMetaDatabase
{
public:
    using TMetaDatabase::TMetaDatabase;
    // The cast relies on CreateTables below making a TRowTables.
    TRowTables *RowTables() const { return static_cast<TRowTables *>(Tables()); }

protected:
    std::unique_ptr<TMetaCollection> CreateTables() override { return std::make_unique<TRowTables>(this); }
};

class Enumerators : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals survive from one test to the next, so they are emptied before each.
        g_log.clear();
        g_tableRows.clear();
        g_columnRows.clear();
        m_db->ResetModifications(false);
    }
    TRowTables *Tables() const { return m_db->RowTables(); }
    QStringList Names(TMetaCollection *collection) const
    {
        QStringList names;
        for (int i = 0; i < collection->Count(); ++i)
            names << collection->GetItem(i)->GetName();
        return names;
    }

    // GoogleTest builds a new fixture object per test, so each one gets its own empty database.
    TMetaObjectPtr<TRowDatabase> m_db = NewMetaObject<TRowDatabase>();
};

} // namespace

TEST_F(Enumerators, PlainWithFilter)
{
    const int ids[] = {5, 7, 7, 9};
    for (int id : ids)
        Tables()->Add(QStringLiteral("t%1").arg(Tables()->Count()))->SetObjectId(id);
    // Only the items with id 7, at positions 1 and 2, are visited. Before the first Next there is
    // no current item, and Current throws.
    TMetaEnumeratorPlain e(Tables(), 7);
    EXPECT_THROW(e.Current(), EListError);
    ASSERT_TRUE(e.Next());
    EXPECT_EQ(e.Position(), 1);
    ASSERT_TRUE(e.Next());
    EXPECT_EQ(e.Position(), 2);
    EXPECT_FALSE(e.Next());
    // A failed Next doesn't move the cursor off the last match.
    EXPECT_EQ(e.Position(), 2);
    TMetaEnumeratorPlain fromStart(Tables(), 7);
    EXPECT_TRUE(fromStart.Last());
    EXPECT_EQ(fromStart.Position(), 2);
    EXPECT_TRUE(fromStart.Prior());
    EXPECT_EQ(fromStart.Position(), 1);
    // Stepping back from the first match still succeeds and lands before the start; only the next
    // Prior fails.
    EXPECT_TRUE(fromStart.Prior());
    EXPECT_TRUE(fromStart.IsBeforeFirst());
    EXPECT_FALSE(fromStart.Prior());
}

TEST_F(Enumerators, NestedPassesOverEmptyParents)
{
    Tables()->AddTable("A", {"a1", "a2"});
    Tables()->AddTable("B");
    Tables()->AddTable("C", {"c1"});
    Tables()->AddTable("D");
    // The columns of one table merely point out the level to walk: the enumerator goes through the
    // columns of the other tables too.
    TMetaEnumeratorComplex e(Tables(), -1, Tables()->Table(0)->Columns());
    EXPECT_EQ(e.Depth(), 1);
    QStringList walked;
    while (e.Next())
        walked << e.GetPath().join('.') + "." + e.Current()->GetName();
    // B and D have no columns and are passed over without a stop.
    EXPECT_EQ(walked, (QStringList{"A.a1", "A.a2", "C.c1"}));
    // At the end the cursor stays on the last column.
    EXPECT_EQ(e.Current()->GetName(), "c1");
    // Back from the first column of a table to the last one of the table before.
    ASSERT_TRUE(e.Prior());
    EXPECT_EQ(e.Current()->GetName(), "a2");
    EXPECT_EQ(e.GetPath(), QStringList{"A"});
    ASSERT_TRUE(e.Prior());
    EXPECT_EQ(e.Current()->GetName(), "a1");
    e.Prior();
    EXPECT_TRUE(e.IsBeforeFirst());
    EXPECT_THROW(e.Current(), EListError);
    // Last has to step back over the empty table D to reach c1 in C.
    EXPECT_TRUE(e.Last());
    EXPECT_EQ(e.Current()->GetName(), "c1");

    TMetaObjectPtr<TRowDatabase> other = NewMetaObject<TRowDatabase>();
    // The second collection must lie below the first; one from another database doesn't, so the
    // constructor throws.
    EXPECT_THROW(TMetaEnumeratorComplex(Tables(), -1, other->RowTables()), EMetaEnumeratorError);

    // A single object behaves like a list of one, with the same positions before the start and at
    // the end.
    TMetaEnumeratorObjectWrapper single(Tables()->Table(0));
    EXPECT_TRUE(single.Next());
    EXPECT_EQ(single.Current(), Tables()->Table(0));
    EXPECT_FALSE(single.Next());
    EXPECT_TRUE(single.Prior());
    EXPECT_FALSE(single.Prior());
}

TEST_F(Enumerators, RefresherMergesRowsIntoItems)
{
    Tables()->AddTable("a");
    TRowTable *b = Tables()->AddTable("b");
    Tables()->AddTable("c");
    // Matching these rows against a, b and c keeps b, makes B and d, and removes a and c. The
    // repeated "d" rows make one item, not three.
    g_tableRows = {{"B"}, {"b"}, {"d"}, {"d"}, {"d"}};
    Tables()->Refresh();
    EXPECT_EQ(Names(Tables()), (QStringList{"B", "b", "d"}));
    // b stayed the same object; names differing in case are different items.
    EXPECT_EQ(Tables()->Table(1), b);
    EXPECT_EQ(g_log, (QStringList{"B:first", "b:first", "d:first", "d:more", "d:more"}));
    EXPECT_TRUE(Tables()->IsListLoaded());

    // An empty collection: every row makes its item.
    Tables()->Clear();
    g_log.clear();
    g_tableRows = {{"x"}, {"y"}};
    Tables()->SetLoaded(false);
    Tables()->Refresh();
    EXPECT_EQ(Names(Tables()), (QStringList{"x", "y"}));
}

TEST_F(Enumerators, LevelsLoadWithOneQueryEachAndSkipRowsOfMissingParents)
{
    Tables()->AddTable("T1", {"old"});
    g_tableRows = {{"T1"}, {"T3"}};
    // T2 is not among the table rows, so its "ghost" row is skipped and the load goes on to give
    // "c" to T3. T1 loses "old" because no row names it.
    g_columnRows = {{"T1", "a"}, {"T1", "b"}, {"T2", "ghost"}, {"T3", "c"}};
    Tables()->Refresh();
    ASSERT_EQ(Names(Tables()), (QStringList{"T1", "T3"}));
    EXPECT_EQ(Names(Tables()->Table(0)->Columns()), (QStringList{"a", "b"}));
    EXPECT_EQ(Names(Tables()->Table(1)->Columns()), (QStringList{"c"}));
    EXPECT_TRUE(Tables()->Table(1)->Columns()->IsListLoaded());
    EXPECT_FALSE(g_log.contains("ghost:first"));
    // Items made by the load are no new objects.
    EXPECT_FALSE(Tables()->Table(1)->IsNew());
    EXPECT_FALSE(Tables()->Table(1)->Columns()->GetItem(0)->IsNew());
}
