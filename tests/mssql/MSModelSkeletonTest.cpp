#include "MSDatabaseFixture.h"

#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLTables.h"
#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLServiceBroker.h"
#include "mssql/MSSQLStorage.h"

#include <gtest/gtest.h>

namespace
{

// The collections filled by hand count as loaded, so lookups read nothing.
template <class TCollectionType>
auto *AddNamed(TCollectionType &collection, const QString &name, const QString &schema)
{
    auto *item = collection.AddItem();
    item->SetIdentity(name, schema, -1);
    collection.SetLoaded(true);
    return item;
}

} // namespace

TEST(MSModelSkeleton, SchemaScopedLookups)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    TMSViews &views = *db.Views;
    TMSView *dboOrders = AddNamed(views, "Orders", "dbo");
    TMSView *salesOrders = AddNamed(views, "Orders", "sales");
    EXPECT_EQ(views.FindObject("Orders", "dbo"), dboOrders);
    EXPECT_EQ(views.FindObject("Orders", "sales"), salesOrders);
    EXPECT_EQ(views.FindObject("Orders", "hr"), nullptr);
    EXPECT_EQ(ClassToObjectKind(views.GetItems(0)), msokView);

    TMSDomains &domains = *db.Domains;
    TMSDomain *phone = AddNamed(domains, "Phone", "dbo");
    AddNamed(domains, "Phone.Ext", "sales");
    EXPECT_EQ(domains.FindItemByQualifiedName("dbo.Phone"), phone);
    EXPECT_EQ(domains.FindItemByQualifiedName("sales.Phone"), nullptr);
    EXPECT_NE(domains.FindItemByQualifiedName("sales.Phone.Ext"), nullptr);

    EXPECT_FALSE(views.SingleViewRefresh);
}

TEST(MSModelSkeleton, UnscopedLookups)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    TMSSchemas &schemas = *db.Schemas;
    TMSSchema *sales = AddNamed(schemas, "sales", "");
    EXPECT_EQ(schemas.FindObject("sales"), sales);
    EXPECT_EQ(schemas.FindObject("hr"), nullptr);

    TMSUsers &users = *db.Users;
    TMSUser *joe = AddNamed(users, "joe", "");
    EXPECT_FALSE(users.UsesNameSpaces());
    EXPECT_FALSE(schemas.UsesNameSpaces());
    EXPECT_TRUE(db.Views->UsesNameSpaces());
    EXPECT_EQ(users.FindByName("joe"), joe);
    EXPECT_EQ(users.FindByName("dbo.joe"), joe);
    EXPECT_EQ(users.FindByName("ann"), nullptr);

    EXPECT_EQ(ClassToObjectKind(db.FileGroups->AddItem()), msokFileGroup);
}

TEST(MSModelSkeleton, ItemsRunTheirScriptsAsTheirKindNeeds)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    // Principals decide by server version and changes (their own tests).
    EXPECT_FALSE(db.Files->AddItem()->UseTransaction());
    EXPECT_FALSE(db.FileGroups->AddItem()->UseTransaction());
    EXPECT_FALSE(db.FullTextCatalogs->AddItem()->UseTransaction());
    EXPECT_TRUE(db.Views->AddItem()->UseTransaction());
    EXPECT_TRUE(db.Certificates->AddItem()->UseTransaction());
    EXPECT_EQ(db.Certificates->AddItem()->GetClassID(), 25);
}

TEST(MSModelSkeleton, CollectionsWithoutQueriesLoadEmpty)
{
    TFixtureDatabase fixture("mssql2008.fixture");
    TMSDatabase &db = *fixture.Database;
    for (int kind = 0; kind <= msokAlert; ++kind) {
        TMetaCollection *collection = db.GetCollectionOfKind(TMSObjectKind(kind));
        // The tables, the trigger and index lists, the storage objects,
        // schemas, sequences, synonyms, defaults, rules, the principals and
        // the modules read the catalog (their own tests cover it).
        if (!collection || collection == db.Tables || collection == db.Users || collection == db.PartitionFuncs ||
            collection == db.PartitionSchemes || collection == db.FullTextCatalogs || collection == db.Certificates ||
            collection == db.AsymmetricKeys || collection == db.SymmetricKeys || collection == db.TriggerList ||
            collection == db.IndexList || collection == db.Schemas || collection == db.Sequences ||
            collection == db.Synonyms || collection == db.Defaults || collection == db.Rules || collection == db.Files ||
            collection == db.FileGroups)
            continue;
        if (collection == db.Procedures || collection == db.UDFs || collection == db.Views)
            continue;
        if (collection == db.MessageTypes || collection == db.Contracts || collection == db.Queues ||
            collection == db.Services || collection == db.Routes || collection == db.RemoteServiceBindings)
            continue;
        // The CLR kinds, XML schema collections and user types read it as well.
        if (collection == db.Domains || collection == db.Assemblies || collection == db.XMLSchemaColls || collection == db.DDLTriggers ||
            collection == db.Aggregates)
            continue;
        SCOPED_TRACE(kind);
        collection->Refresh();
        collection->RefreshNames();
        EXPECT_EQ(collection->Count(), 0);
    }
    EXPECT_TRUE(fixture.Batches().isEmpty()) << "an empty query sends nothing";
}
