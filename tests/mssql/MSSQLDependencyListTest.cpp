#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLDependencyList.h"

#include <gtest/gtest.h>

TEST(MSDependencyList, RollUpSelfReferencesAndDuplicates)
{
    TFixtureDatabase fixture("dependency-list-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    TMSDepInfoList list;
    LoadDependencies(*fixture.Database, list);
    QStringList texts;
    for (const auto &entry : list)
        texts << entry->GetText();
    // The trigger rolls up to its table and keeps the column and the read
    // flag; index and trigger rows on their own table, and the certificate
    // of its user (rolled up onto itself), are self-references; the foreign
    // key stays as table to table; the row again in other letter case and
    // the binding found twice are dropped.
    EXPECT_EQ(texts,
              QStringList({"dbo.TabA -> dbo.TabB", "dbo.TabC -> dbo.TabB", "dbo.TabA -> dbo.DefZero"}));
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.GetItem(0)->DepColumn, "Qty");
    EXPECT_EQ(list.GetItem(0)->Flags, depflRead);
    EXPECT_EQ(list.GetItem(0)->Type, "U");
    EXPECT_EQ(list.GetItem(1)->DepType, "U");
    EXPECT_EQ(list.GetItem(2)->Column, "Total");
    // Two queries, whatever the size of the database.
    EXPECT_EQ(fixture.Batches().size(), 2);
}

TEST(MSDependencyList, QueriesPerVersionAndFailures)
{
    const QString v2005 = DependencyListSQL(9);
    EXPECT_EQ(v2005.count(" UNION ALL "), 17);
    // Contracts on their message types, services on their contracts.
    EXPECT_TRUE(v2005.contains("'CONTRACT', smt.name, '', 'MESSAGE_TYPE'"));
    EXPECT_TRUE(v2005.contains("'SERVICE', sc.name, '', 'CONTRACT'"));
    // An XML schema collection is found by its collection id.
    EXPECT_TRUE(v2005.contains(
        "sys.xml_schema_collections x ON x.xml_collection_id = d.referenced_major_id AND d.class = 3"));
    EXPECT_FALSE(v2005.contains("x.schema_id = d.referenced_major_id"));
    const QString v2000 = DependencyListSQL(8);
    EXPECT_EQ(v2000.count(" UNION ALL "), 4);
    EXPECT_EQ(v2000.count(" COLLATE database_default"), 5);
    EXPECT_FALSE(DependencyListSQL(7).contains("COLLATE"));
    // The binding query: five branches, eight more with CLR; no FILESTREAM
    // data space before 2008.
    EXPECT_EQ(BindingListSQL(8).count(" UNION "), 4);
    EXPECT_EQ(BindingListSQL(9).count(" UNION "), 11);
    EXPECT_EQ(BindingListSQL(10).count(" UNION "), 12);
    EXPECT_FALSE(BindingListSQL(9).contains("filestream_data_space_id"));

    // A failing binding query leaves the list empty, the rows of the first
    // query included.
    TFixtureDatabase fixture("dependency-list-2008.fixture", "Deps");
    fixture.OpenConnection(10);
    kv::FixtureFault fault;
    fault.match = QRegularExpression(QStringLiteral("^SELECT o\\.name, o\\.type, u\\.name AS usrname"));
    fixture.Model->InjectFault(fault);
    TMSDepInfoList list;
    list.Add()->Name = "stale";
    EXPECT_ANY_THROW(LoadDependencies(*fixture.Database, list));
    EXPECT_TRUE(list.IsEmpty());
}
