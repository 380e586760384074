/*
 * Pins down the T-SQL that tables and the index and trigger lists produce, compared literally with
 * its CRLF breaks and GO lines. Tables are loaded from a fixture database or added to its model,
 * edited through setters and then asked for a create, alter or property script. The model
 * remembers pending changes, so where a newly built table should script a single change, the ones
 * made while building it are cleared first. Where the query matters, the list of batches the
 * fixture received is read as well. Each test builds its own fixture, so edits do not carry over.
 */
#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLIndexes.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"

#include <gtest/gtest.h>

namespace
{

// Loads the Shop fixture as a version 10 server and fills the table list at construction, so a
// test can look tables up at once. The connection has to be open before the refresh reads through
// it.
struct TScriptShop {
    TScriptShop() : Fixture(QStringLiteral("tables2008.fixture"), QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(10);
        Fixture.Database->Tables->Refresh();
    }
    // Compares names case-sensitively and ignores the schema, so the first match in list order
    // wins. An unknown name gives nullptr, which the tests dereference unchecked: ask only for
    // tables the fixture holds.
    TMSTable *Table(const char *name)
    {
        for (int i = 0; i < Fixture.Database->Tables->Count(); ++i) {
            if (Fixture.Database->Tables->GetItem(i)->GetName() == QLatin1String(name))
                return Fixture.Database->Tables->GetItem(i);
        }
        return nullptr;
    }
    // A new table T with one int column Id.
    TMSTable *NewTable(const QString &name = QStringLiteral("T"))
    {
        // The table joins the database's own list, beside the loaded ones. Nullability is left
        // unset, which the scripts render as "Id int NULL".
        TMSTable *table = Fixture.Database->Tables->AddItem();
        table->SetName(name);
        table->SetNameSpace(QStringLiteral("dbo"));
        TMSField *id = table->GetFields()->AddField();
        id->SetName(QStringLiteral("Id"));
        id->SetFieldType(msftInt);
        return table;
    }
    TFixtureDatabase Fixture;
};

// The rule for a script part that callers can join with a blank line: either empty, or starting
// with text and ending in GO with no break after it. Inside, one blank line between batches passes
// ("GO", break, break, "ALTER"), while three breaks in a row fail.
bool WellFormedPart(const QString &text)
{
    return text.isEmpty() ||
           (text.endsWith(QLatin1String("\r\nGO")) && !text.startsWith(QLatin1String("\r\n")) &&
            !text.contains(QLatin1String("\r\n\r\n\r\n")) && !text.endsWith(QLatin1String("\r\n")));
}

} // namespace

TEST(MSTableScripts, CreateSQLPartsContract)
{
    TScriptShop shop;
    TMSTable *orders = shop.Table("Orders");
    QString script, foreignKeys, indexes, triggers;
    orders->GetCreateSQLParts(script, foreignKeys, indexes, triggers);
    // The table text: columns, checks, states, comments and options only.
    EXPECT_TRUE(script.startsWith("CREATE TABLE dbo.Orders (\r\n  OrderId int IDENTITY(1, 1) NOT NULL,\r\n"));
    // An unnamed check appears without a CONSTRAINT clause, a named one with it.
    EXPECT_TRUE(script.contains(
        "  CHECK ([Total]>=(0)),\r\n  CONSTRAINT CK_Orders_Status CHECK NOT FOR REPLICATION"));
    // CREATE TABLE has no syntax for a disabled check, so the constraint is created enabled and
    // switched off by a batch of its own afterwards.
    EXPECT_TRUE(script.contains("ALTER TABLE dbo.Orders\r\nNOCHECK CONSTRAINT CK_Orders_Status\r\nGO"));
    for (const char *absent : {"FOREIGN KEY", "PRIMARY KEY", "CREATE TRIGGER", "INDEX"})
        EXPECT_FALSE(script.contains(absent)) << absent;
    EXPECT_TRUE(script.endsWith("EXEC sp_tableoption N'dbo.Orders', 'text in row', 'on'\r\nGO"));
    EXPECT_EQ(foreignKeys,
              "ALTER TABLE dbo.Orders\r\nADD FOREIGN KEY (Status) \r\n  REFERENCES dbo.BigLog (Id) \r\n"
              "  ON UPDATE CASCADE\r\n  ON DELETE SET NULL\r\nGO");
    // The filtered index takes the SET options it needs as a batch of its
    // own: the trigger scripts leave QUOTED_IDENTIFIER OFF.
    EXPECT_TRUE(indexes.startsWith(SetOptionsForIndexedData() +
                                   "\r\n\r\nCREATE NONCLUSTERED INDEX IX_Orders_Created ON dbo.Orders"));
    EXPECT_TRUE(
        indexes.contains("ALTER TABLE dbo.Orders\r\nADD CONSTRAINT PK_Orders \r\nPRIMARY KEY CLUSTERED"));
    // The SET options need their own GO because CREATE TRIGGER must be the first statement of its
    // batch; comments may stand before it.
    EXPECT_TRUE(triggers.startsWith(
        "SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n-- keeps the audit"));
    for (const QString *part : {&script, &foreignKeys, &indexes, &triggers})
        EXPECT_TRUE(WellFormedPart(*part)) << part->toStdString();

    // Everything inline in one text.
    const QString whole = orders->GetCreateSQL();
    // The same key that the parts version adds through ALTER TABLE stands here in the column list,
    // indented like a column.
    EXPECT_TRUE(whole.contains("  CONSTRAINT PK_Orders PRIMARY KEY CLUSTERED (OrderId)\r\n    WITH (\r\n"));
    EXPECT_TRUE(whole.contains("  FOREIGN KEY (Status) \r\n  REFERENCES dbo.BigLog (Id) "));
    EXPECT_TRUE(whole.contains("CREATE TRIGGER dbo.trOrdersAudit"));
    EXPECT_EQ(whole.count("sp_tableoption"), 3);

    // A table without foreign keys, indexes or triggers: three empty texts.
    TMSTable *plain = shop.NewTable();
    // The four strings still hold the Orders scripts, so the empty results also prove that the
    // call overwrites its outputs instead of appending to them.
    plain->GetCreateSQLParts(script, foreignKeys, indexes, triggers);
    EXPECT_EQ(script, "CREATE TABLE dbo.T (\r\n  Id int NULL\r\n)\r\nGO");
    EXPECT_TRUE(foreignKeys.isEmpty() && indexes.isEmpty() && triggers.isEmpty());
}

TEST(MSTableScripts, StorageClausesAndKeys)
{
    TScriptShop shop;
    TMSTable *table = shop.NewTable();
    // A primary-key column not marked NOT NULL becomes NOT NULL.
    TMSIndex *pk = table->GetIndices()->AddItem();
    pk->SetName("PK_T");
    pk->SetPrimary(true);
    pk->SetIsConstraint(true);
    // With default options the key is expected without a WITH block, unlike PK_Orders in the test
    // above.
    pk->UseDefaultOptions = true;
    pk->GetParts()->Add()->SetFieldName("Id");
    TMSIndex *stats = table->GetIndices()->AddItem();
    // SQL Server gives this prefix to statistics it creates by itself. They sit in the same
    // collection as real indexes, so the generator has to leave them out.
    stats->SetName("_WA_Sys_00000001_0A1B2C3D");
    stats->GetParts()->Add()->SetFieldName("Id");
    // Both names contain a closing bracket to test quoting: the name is wrapped in brackets and
    // the inner one doubled, so ps]T becomes [ps]]T]. The partition column turns the ON clause
    // into scheme(column).
    table->SetFileGroup("ps]T");
    table->SetPartitionColumn("I]d");
    table->SetTextFileGroup("TEXTS");
    const QString script = table->GetCreateSQL();
    EXPECT_TRUE(script.startsWith(
        "CREATE TABLE dbo.T (\r\n  Id int NOT NULL,\r\n  CONSTRAINT PK_T PRIMARY KEY CLUSTERED "
        "(Id)\r\n)\r\nON [ps]]T]([I]]d])\r\nGO"));
    // NOT NULL is held by the field itself, not merely written into the text.
    EXPECT_TRUE(table->FindField("Id")->GetIsNotNull());
    EXPECT_FALSE(script.contains("_WA_Sys_"));
    // TEXTIMAGE_ON only with a text, ntext or image column.
    EXPECT_FALSE(script.contains("TEXTIMAGE_ON"));
    TMSField *notes = table->GetFields()->AddField();
    notes->SetName("Notes");
    notes->SetFieldType(msftNText);
    EXPECT_TRUE(table->GetCreateSQL().contains(")\r\nON [ps]]T]([I]]d])\r\nTEXTIMAGE_ON TEXTS\r\nGO"));

    // FILESTREAM_ON inline with a FILESTREAM column, else as an ALTER after.
    TMSTable *files = shop.NewTable("Files");
    files->SetFileStreamGroup("FS");
    EXPECT_TRUE(files->GetCreateSQL().endsWith(
        ")\r\nGO\r\n\r\nALTER TABLE dbo.Files\r\nSET (FILESTREAM_ON = FS)\r\nGO"));
    // The column stays an int, so the flag alone moves the clause inline. Only the text is checked
    // here; the script is not run.
    files->FindField("Id")->SetIsFileStream(true);
    EXPECT_TRUE(files->GetCreateSQL().endsWith(")\r\nFILESTREAM_ON FS\r\nGO"));
}

TEST(MSTableScripts, TableOptionsAndChangeScripts)
{
    TScriptShop shop;
    TMSTable *table = shop.NewTable(QString::fromUtf8("Zähler€"));
    EXPECT_FALSE(table->GetCreateSQL().contains("sp_tableoption")); // text in row 0
    // Drops the changes made while creating the table, so that each script in the loop holds one
    // sp_tableoption call and nothing else.
    table->ResetModifications(false);
    table->ClearChanges();
    // Expected option value per limit: 256 and -1 both give 'on', 0 gives 'off', and another size
    // is written as the bare number.
    struct TCase {
        int limit;
        const char *value;
    } cases[] = {{256, "'on'"}, {-1, "'on'"}, {1000, "1000"}, {0, "'off'"}};
    int previous = 0;
    for (const TCase &c : cases) {
        // Setting the value the table already holds would be no change and might yield no script.
        // If a case repeats the limit before it, or a first case is 0, the limit plus one is set
        // first: for 0 the table goes to 1 and back to 0.
        table->SetTextInRowLimit(previous == c.limit ? c.limit + 1 : c.limit);
        table->SetTextInRowLimit(c.limit);
        previous = c.limit;
        // The Unicode name keeps every character in the N'...' literal.
        EXPECT_EQ(table->GetPropertyChangeSQL(table->GetName()),
                  QString::fromUtf8("EXEC sp_tableoption N'dbo.[Zähler€]', 'text in row', ") + c.value +
                      "\r\nGO")
            << c.limit;
        // Without this the next round's script could still carry this round's change.
        table->ClearChanges();
    }
    TMSTable *orders = shop.Table("Orders");
    // The expected script rebuilds partition 1 alone; the ROW given for the second entry yields no
    // statement.
    orders->SetPartitionCompression({mscmNone, mscmRow});
    orders->SetFileStreamGroup("");
    // Marks the property as changed by hand, so the clause is scripted whether or not the setter
    // above counted as a change. The double quotes around NULL belong to the T-SQL syntax of this
    // option.
    orders->SetChanged(TMSTable::tcFileStream);
    EXPECT_EQ(orders->GetPropertyChangeSQL("Orders"),
              "ALTER TABLE dbo.Orders\r\nREBUILD PARTITION = 1 WITH (DATA_COMPRESSION = NONE)\r\nGO\r\n\r\n"
              "ALTER TABLE dbo.Orders\r\nSET (FILESTREAM_ON = \"NULL\")\r\nGO");
}

TEST(MSTableScripts, AlterScriptOwnChangesFirst)
{
    TScriptShop shop;
    TMSTable *orders = shop.Table("Orders");
    TMSIndex *created = nullptr;
    for (int i = 0; i < orders->GetIndices()->Count(); ++i)
        if (orders->GetIndices()->GetItem(i)->GetName() == "IX_Orders_Created")
            created = orders->GetIndices()->GetItem(i);
    // The nonclustered index is disabled before the primary key, yet the script must name the key
    // first: the order comes from the generator, not from the order of the edits.
    created->SetDisabled(true);
    TMSIndex *pk = orders->GetIndices()->GetPrimaryKey();
    pk->SetDisabled(true);
    // Only the parts changed: their scripts, the clustered index first.
    const QString parts = orders->GetAlterSQL();
    EXPECT_TRUE(parts.startsWith(
        "ALTER INDEX PK_Orders\r\n  ON dbo.Orders\r\n  DISABLE\r\nGO\r\n\r\nALTER INDEX IX_Orders_Created"));
    EXPECT_FALSE(parts.endsWith("\r\n"));
    // The table's own change: that alone.
    orders->SetComment("Changed");
    EXPECT_EQ(orders->GetAlterSQL(),
              "EXEC sp_updateextendedproperty 'MS_Description', N'Changed', N'schema', N'dbo', "
              "N'table', N'Orders'\r\nGO");
}

TEST(MSTableScripts, DataCopyAndDependencyQueries)
{
    TScriptShop shop;
    TMSTable *orders = shop.Table("Orders");
    TMSTable *copy = shop.NewTable("OrdersCopy");
    TMSField *total = copy->GetFields()->AddField();
    total->SetName("Total");
    TMSField *tax = copy->GetFields()->AddField();
    tax->SetName("TotalTax");
    // A computed column cannot be the target of an INSERT, so TotalTax must be missing from both
    // column lists.
    tax->IsComputed = true;
    // The copy pairs columns by name: renamed to OrderId, this one finds its partner in Orders.
    // Columns of Orders that the copy lacks, such as Status, are left out.
    copy->FindField("Id")->SetName("OrderId");
    // Forgets the building steps, so that the alter script consists of the data copy alone.
    copy->ResetModifications(false);
    copy->AddDataCopyFrom(orders);
    EXPECT_EQ(
        copy->GetAlterSQL(),
        "INSERT INTO dbo.OrdersCopy (OrderId, Total)\r\nSELECT OrderId, Total FROM dbo.Orders\r\nGO\r\n");

    // The table's own queries name its schema, the XML schema member too; a
    // failing query leaves both lists empty.
    TMSDependencyInfoList dependents, references;
    // Marks the end of the batches sent so far; mid(before) then yields just those of the
    // GetDependencies call, even though it throws.
    const qsizetype before = shop.Fixture.Batches().size();
    EXPECT_ANY_THROW(orders->GetDependencies(&dependents, &references));
    const QStringList sent = shop.Fixture.Batches().mid(before);
    // The search, the column query, the index and trigger query, and the
    // partition-scheme query, which the fixture fails.
    ASSERT_EQ(sent.size(), 4);
    EXPECT_TRUE(sent[1].endsWith("WHERE do.name = N'Orders' AND ds.name = N'dbo'"));
    EXPECT_TRUE(sent[3].contains("WHERE ds.type = 'PS' AND st.name = N'Orders' AND u.name = N'dbo'"));
    EXPECT_EQ(dependents.Count(), 0);
    EXPECT_EQ(references.Count(), 0);
}

// ---- database-wide lists ----

#include "mssql/MSSQLLists.h"
#include "mssql/MSSQLTriggers.h"

TEST(MSLists, IndexAndTriggerLists)
{
    TScriptShop shop;
    TMSIndexList &indexes = *shop.Fixture.Database->IndexList;
    indexes.Refresh();
    ASSERT_EQ(indexes.Count(), 4);
    // One index name on two tables: the table tells them apart.
    auto *onA = static_cast<TMSIndexItem *>(indexes.FindItem("A.ix", "dbo", -1));
    auto *onB = static_cast<TMSIndexItem *>(indexes.FindItem("B.ix", "dbo", -1));
    ASSERT_TRUE(onA && onB);
    EXPECT_NE(onA, onB);
    EXPECT_EQ(onA->TableOid, 11);
    EXPECT_EQ(onB->Oid, 3);
    EXPECT_TRUE(onB->Disabled);
    EXPECT_EQ(onB->GetComment(), "B key"); // the constraint's comment
    // A bare name shared by two tables gives the entry of A. The match is case-sensitive, so IX
    // finds nothing.
    EXPECT_EQ(indexes.FindEntry("ix", "", ""), onA);
    EXPECT_EQ(indexes.FindEntry("IX", "", ""), nullptr);
    EXPECT_TRUE(indexes.FindEntry("PK_dt", "", "")->GetSystem());
    EXPECT_FALSE(onA->GetSystem());
    // The constraint object is the index's own PK or UQ.
    const QString sql = shop.Fixture.Batches().last();
    EXPECT_TRUE(
        sql.contains("LEFT OUTER JOIN sys.objects c ON c.parent_object_id = i.object_id AND c.name = i.name "
                     "AND c.type IN ('PK', 'UQ')"));
    // An entry hands out the model object of its table.
    TMSListItem *created = indexes.FindEntry("IX_Orders_Created", "Orders", "dbo");
    ASSERT_TRUE(created);
    // The cast is checked because GetMetaObject returns a general type, and null when the entry's
    // table is not in the model, as for A below.
    auto *index = dynamic_cast<TMSIndex *>(created->GetMetaObject());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->GetKeyColumnsText(), "Created DESC");
    EXPECT_EQ(onA->GetMetaObject(), nullptr); // table A is not in the model

    TMSTriggerList &triggers = *shop.Fixture.Database->TriggerList;
    triggers.Refresh();
    ASSERT_EQ(triggers.Count(), 2);
    // Database DDL triggers have no parent and are left out by the query.
    EXPECT_TRUE(shop.Fixture.Batches().last().contains("WHERE o.type IN ('TR', 'TA') AND o.parent_id <> 0 "));
    auto *clr = static_cast<TMSTriggerItem *>(triggers.FindItem("A.trClr", "dbo", -1));
    ASSERT_TRUE(clr);
    // TA in the query's type filter is SQL Server's code for CLR triggers, TR the one for T-SQL
    // triggers.
    EXPECT_TRUE(clr->IsCLR);
    EXPECT_TRUE(clr->Disabled);
    auto *audit = static_cast<TMSTriggerItem *>(triggers.FindItem("Orders.trOrdersAudit", "dbo", -1));
    ASSERT_TRUE(audit);
    auto *trigger = dynamic_cast<TMSTrigger *>(audit->GetMetaObject());
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->GetExecAs(), msecOwner);
}

// Version 8 has no sys catalog views, so the query must use sysobjects and its columns. Only the
// query text is examined; the list is not refreshed.
TEST(MSLists, Server2000IndexListJoinsTheConstraintOfItsTable)
{
    TFixtureDatabase fixture(QStringLiteral("tables2000.fixture"), QStringLiteral("Shop"));
    fixture.OpenConnection(8);
    const QString sql = fixture.Database->IndexList->GetSelectSQL();
    EXPECT_TRUE(sql.contains("LEFT OUTER JOIN sysobjects c ON i.name = c.name AND c.parent_obj = i.id"));
    // The strict bounds keep indid 1 to 254: 0 is a heap's own row and 255 its text and image
    // data. The mask drops a row with bit 32 or 64 set: status 64 gives 64 and goes, status 18
    // gives 0 and stays.
    EXPECT_TRUE(sql.contains(
        " WHERE i.indid > 0 AND i.indid < 255 AND (i.status & 96) = 0 AND t.type IN ('U', 'S', 'V')"));
    EXPECT_TRUE(fixture.Database->TriggerList->GetSelectSQL().contains(
        ", t.status, CAST(p.[value] AS varchar(8000)) AS cmt"));
}

// Assigning a FileTable carries over the names a user chose, read from its columns and indexes,
// but not a name the server generated.
TEST(MSTableScripts, FileTableNamesFollowTheSourceOnAssign)
{
    TScriptShop shop;
    TMSTable *source = shop.NewTable("Docs");
    source->SetIsFileTable(true);
    TMSField *name = source->GetFields()->AddField();
    name->SetName("name");
    name->SetFieldType(msftNVarChar);
    // The FileTable's file name collation is taken from the column called name.
    name->SetCollation("Latin1_General_CI_AS");
    TMSIndex *pk = source->GetIndices()->AddItem();
    pk->SetName("PK_Docs");
    pk->SetPrimary(true);
    TMSIndex *generated = source->GetIndices()->AddItem();
    // A name of the form UQ__table__hex is what SQL Server makes up for an unnamed constraint.
    // Copying it would fix a random name on the target, so the target's field stays empty.
    generated->SetName("UQ__TestFile__0A1B2C3D");
    generated->SetUnique(true);
    generated->GetParts()->Add()->SetFieldName("stream_id");
    TMSTable *target = shop.NewTable("Docs2");
    target->Assign(source);
    EXPECT_EQ(target->FTPrimaryKeyName, "PK_Docs");
    EXPECT_EQ(target->FTCollation, "Latin1_General_CI_AS");
    EXPECT_EQ(target->FTStreamIdUniqueName, ""); // generated for FileTables
    // FileTables exist from SQL Server 2012, version 11, while the fixture was opened as 10.
    shop.Fixture.Database->ServerVersion = 11;
    // The columns of a FileTable are fixed by the server, so the script lists none. Collation and
    // key name become options, and the generated unique name appears in no option.
    const QString script = source->GetCreateSQL();
    EXPECT_TRUE(script.startsWith("CREATE TABLE dbo.Docs AS FileTable\r\nWITH (\r\n"
                                  "  FILETABLE_COLLATE_FILENAME = Latin1_General_CI_AS,\r\n"
                                  "  FILETABLE_PRIMARY_KEY_CONSTRAINT_NAME = PK_Docs\r\n)\r\nGO"))
        << script.toStdString();
}
