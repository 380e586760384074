#include "mssql/MSSQLProgrammability.h"
#include "mssql/MSSQLSecurity.h"
#include "mssql/MSSQLStorage.h"

#include <gtest/gtest.h>

namespace
{

template <class TCollectionType>
auto *AddNamed(TCollectionType &collection, const QString &name, const QString &schema)
{
    auto *item = collection.AddItem();
    item->SetIdentity(name, schema, -1);
    return item;
}

} // namespace

TEST(MSModelSkeleton, SchemaScopedLookups)
{
    TMSViews views;
    TMSView *dboOrders = AddNamed(views, "Orders", "dbo");
    TMSView *salesOrders = AddNamed(views, "Orders", "sales");
    EXPECT_EQ(views.FindObject("Orders", "dbo"), dboOrders);
    EXPECT_EQ(views.FindObject("Orders", "sales"), salesOrders);
    EXPECT_EQ(views.FindObject("Orders", "hr"), nullptr);
    EXPECT_EQ(ClassToObjectKind(views.GetItems(0)), msokView);

    TMSDomains domains;
    TMSDomain *phone = AddNamed(domains, "Phone", "dbo");
    AddNamed(domains, "Phone.Ext", "sales");
    EXPECT_EQ(domains.FindItemByQualifiedName("dbo.Phone"), phone);
    EXPECT_EQ(domains.FindItemByQualifiedName("sales.Phone"), nullptr);
    EXPECT_NE(domains.FindItemByQualifiedName("sales.Phone.Ext"), nullptr);

    EXPECT_FALSE(views.IsLoadingAll());
    views.SetLoadingAll(true);
    EXPECT_TRUE(views.IsLoadingAll());
}

TEST(MSModelSkeleton, UnscopedLookups)
{
    TMSSchemas schemas;
    TMSSchema *sales = AddNamed(schemas, "sales", "");
    EXPECT_EQ(schemas.FindObject("sales"), sales);
    EXPECT_EQ(schemas.FindObject("hr"), nullptr);

    TMSUsers users;
    TMSUser *joe = AddNamed(users, "joe", "");
    EXPECT_EQ(users.FindByName("joe"), joe);
    EXPECT_EQ(users.FindByName("dbo.joe"), joe);
    EXPECT_EQ(users.FindByName("ann"), nullptr);

    TMSFileGroups fileGroups;
    EXPECT_EQ(ClassToObjectKind(fileGroups.AddItem()), msokFileGroup);
}
