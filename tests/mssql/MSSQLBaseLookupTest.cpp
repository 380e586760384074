#include "MSDatabaseFixture.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLTables.h"

#include <gtest/gtest.h>

namespace
{

// A collection filled by hand as a load would fill it: most items carry
// their object id, one does not; the collection counts as loaded, so that
// lookups read nothing.
struct TLookupCase {
    const char *label;
    TMSBaseCollection *collection;
    bool schemaScoped;
};

TMetaNamedItem *AddLoaded(TMSBaseCollection *collection, const QString &name, const QString &schema, int id)
{
    auto *item = static_cast<TMetaNamedItem *>(collection->TCollection::Add());
    item->SetIdentity(name, schema, -1);
    item->SetObjectId(id);
    return item;
}

} // namespace

TEST(MSBaseCollection, LookupsByNameFindItemsLoadedWithTheirId)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    TMSTable *owner = db.Tables->AddItem();
    owner->SetIdentity("Owner", "dbo", 7);
    db.Tables->SetLoaded(true);

    // The columns first: the tables case ends by clearing their owner away.
    const TLookupCase kinds[] = {
        {"columns", owner->GetFields(), false},
        {"tables", db.Tables, true},
        {"views", dynamic_cast<TMSBaseCollection *>(db.GetCollectionOfKind(msokView)), true},
        {"procedures", dynamic_cast<TMSBaseCollection *>(db.GetCollectionOfKind(msokProcedure)), true},
        {"users", dynamic_cast<TMSBaseCollection *>(db.GetCollectionOfKind(msokUser)), false},
    };
    for (const TLookupCase &kind : kinds) {
        SCOPED_TRACE(kind.label);
        TMSBaseCollection *c = kind.collection;
        ASSERT_NE(c, nullptr);
        const QString dbo = kind.schemaScoped ? QStringLiteral("dbo") : QString();
        const QString sales = kind.schemaScoped ? QStringLiteral("sales") : QString();
        // Enough items that the hint scan of FindItemIndexFrom cannot reach
        // the ones looked up from index 0.
        TMetaNamedItem *lastFiller = nullptr;
        for (int i = 0; i < 300; ++i)
            lastFiller = AddLoaded(c, QStringLiteral("Filler%1").arg(i), dbo, 1000 + i);
        TMetaNamedItem *orders = AddLoaded(c, "Orders", dbo, 101);
        TMetaNamedItem *salesOrders = kind.schemaScoped ? AddLoaded(c, "Orders", sales, 102) : nullptr;
        TMetaNamedItem *plain = AddLoaded(c, "Plain", dbo, -1);
        c->SetLoaded(true);

        struct Lookup {
            QString name, schema;
            int id;
            TMetaNamedItem *expected;
        };
        std::vector<Lookup> lookups = {
            {"Orders", dbo, -1, orders},
            {"Orders", dbo, 101, orders},
            {"Orders", dbo, 555, nullptr},
            {"Plain", dbo, -1, plain},
            {"Missing", dbo, -1, nullptr},
            {"Filler299", dbo, -1, lastFiller},
        };
        if (kind.schemaScoped) {
            lookups.push_back({"Orders", "sales", -1, salesOrders});
            lookups.push_back({"Orders", "hr", -1, nullptr});
            lookups.push_back({"Orders", "sales", 101, nullptr});
        }
        if (!c->IsCaseSensitive())
            lookups.push_back({"ORDERS", dbo.toUpper(), -1, orders});
        for (const Lookup &l : lookups) {
            SCOPED_TRACE((l.schema + "." + l.name + " " + QString::number(l.id)).toStdString());
            EXPECT_EQ(c->FindItem(l.name, l.schema, l.id), l.expected);
            if (l.id < 0)
                EXPECT_EQ(FindItemIndexFrom(c, l.name, l.schema, 0), l.expected ? l.expected->GetIndex() : -1);
        }
        if (kind.schemaScoped)
            EXPECT_EQ(c->FindByName("sales.Orders"), salesOrders);

        // The name table follows renames and deletions.
        orders->SetName("OrderList");
        EXPECT_EQ(c->FindItem("OrderList", dbo, -1), orders);
        EXPECT_EQ(c->FindItem("Orders", dbo, -1), nullptr);
        if (kind.schemaScoped) {
            salesOrders->SetNameSpace("hr");
            EXPECT_EQ(c->FindItem("Orders", "hr", -1), salesOrders);
            EXPECT_EQ(c->FindItem("Orders", "sales", -1), nullptr);
        }
        c->Delete(orders->GetIndex());
        EXPECT_EQ(c->FindItem("OrderList", dbo, -1), nullptr);
        c->ClearItems();
        c->SetLoaded(true);
        EXPECT_EQ(c->FindItem("Plain", dbo, -1), nullptr);
    }
}

namespace
{

struct TNamedLookupCase {
    const char *name;
    const char *schema;
    int expected; // index of the item added, -1 for none
};

} // namespace

// A lookup without an id: an item without one of exactly that identity
// first, else the newest item with an id of that name (and schema, unless
// none is given); names and schemas fold case as the database does.
TEST(MSNameLookup, WithoutAnIdFindsTheNewItemElseTheNewestLoadedOne)
{
    TMetaObjectPtr<TMSDatabase> db = NewMetaObject<TMSDatabase>();
    db->ServerVersion = 10;
    db->SetCollation(QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
    db->Tables->SetLoaded(true);
    db->Tables->SetRefreshLocked(true);
    struct {
        const char *name;
        const char *schema;
        int id;
    } const items[] = {
        {"Orders", "dbo", 10}, {"Orders", "sales", 11}, {"Lines", "dbo", -1},
        {"Notes", "dbo", 12},  {"Notes", "dbo", -1},    {"Carts", "dbo", -1},
        {"Carts", "dbo", -1},
    };
    std::vector<TMSTable *> tables;
    for (const auto &item : items) {
        TMSTable *table = db->Tables->AddItem();
        table->SetIdentity(QString::fromLatin1(item.name), QString::fromLatin1(item.schema), item.id);
        tables.push_back(table);
    }
    const TNamedLookupCase cases[] = {
        {"Orders", "dbo", 0},   {"orders", "SALES", 1}, {"Orders", "", 1},  {"Lines", "dbo", 2},
        {"LINES", "Dbo", 2},    {"Lines", "", -1},      {"Notes", "dbo", 4}, {"notes", "dbo", 4},
        {"Notes", "sales", -1}, {"Carts", "dbo", 6},    {"Missing", "dbo", -1},
    };
    for (const TNamedLookupCase &c : cases) {
        TMetaNamedItem *found =
            db->Tables->FindItem(QString::fromLatin1(c.name), QString::fromLatin1(c.schema), -1);
        TMetaNamedItem *expected = c.expected < 0 ? nullptr : tables[size_t(c.expected)];
        EXPECT_EQ(found, expected) << c.name << " in " << c.schema;
    }
    // With an id only that identity answers.
    EXPECT_EQ(db->Tables->FindItem(QStringLiteral("Orders"), QStringLiteral("dbo"), 10), tables[0]);
    EXPECT_EQ(db->Tables->FindItem(QStringLiteral("Orders"), QStringLiteral("dbo"), 11), nullptr);

    // Sub-objects have no schema of their own: one given is not compared.
    TMSTable *orders = tables[0];
    orders->GetFields()->SetLoaded(true);
    orders->GetFields()->SetRefreshLocked(true);
    std::vector<TMSField *> fields;
    for (const auto &[name, id] : std::initializer_list<std::pair<const char *, int>>{
             {"Id", -1}, {"Total", -1}, {"Code", 3}, {"Code", 4}}) {
        TMSField *field = orders->GetFields()->AddField();
        field->SetIdentity(QString::fromLatin1(name), QString(), id);
        fields.push_back(field);
    }
    const TNamedLookupCase columns[] = {
        {"Total", "", 1}, {"TOTAL", "dbo", 1}, {"Id", "x", 0}, {"code", "", 3}, {"Nope", "", -1},
    };
    for (const TNamedLookupCase &c : columns) {
        TMetaNamedItem *found =
            orders->GetFields()->FindItem(QString::fromLatin1(c.name), QString::fromLatin1(c.schema), -1);
        TMetaNamedItem *expected = c.expected < 0 ? nullptr : fields[size_t(c.expected)];
        EXPECT_EQ(found, expected) << c.name;
    }
}
