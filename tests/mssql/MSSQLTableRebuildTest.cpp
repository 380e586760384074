#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "metadata/GoSplitter.h"
#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLForeignKeys.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"

#include "HostFixture.h"
#include "HostileNames.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLViews.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

// The tables of tables2008.fixture with the answers a rebuild asks for,
// after the rules of Shop given first.
struct TRebuildShop {
    explicit TRebuildShop(const QString &rules = QString())
        : Clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC)),
          Fixture(kv::FixtureModel::FromText(ReadFixtureText("tables2008.fixture") +
                                             QStringLiteral("\ndatabase Shop\n") + rules +
                                             ReadFixtureText("table-rebuild-2008.fixture")),
                  QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(10);
        Fixture.Database->Tables->Refresh();
    }
    TMSTable *Table(const char *name)
    {
        return Fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.") + QLatin1String(name));
    }
    kv::ManualUtcClock Clock;
    TFixtureDatabase Fixture;
};

// Batches of a script (statements ending in a GO line), trimmed.
QStringList Batches(const QString &script)
{
    QStringList batches;
    for (QString batch : script.split(QStringLiteral("\r\nGO"))) {
        batch = batch.trimmed();
        if (!batch.isEmpty() && batch != QLatin1String("GO"))
            batches << batch;
    }
    return batches;
}

} // namespace

// A bigint identity table referenced by a foreign key of another table:
// the whole script, with every batch after the copy behind its guard.
TEST(MSTableRebuild, IdentityChangeOfReferencedTableGolden)
{
    TRebuildShop shop;
    TMSTableIdentityChanger changer(shop.Table("BigLog"));
    changer.FieldName = QStringLiteral("Id");
    changer.IsIdentity = true;
    changer.IdentitySeed = 5000000000LL; // beyond 32 bits
    changer.IdentityInc = 2;
    QStringList confirmed;
    changer.OnConfirm = [&](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &names) {
        confirmed = names;
    };
    const QString script = changer.GetRecreateScript(false);
    EXPECT_EQ(confirmed, QStringList{QStringLiteral("dbo.Orders.FK__Orders__Status__0F0F0F0F")});
    EXPECT_EQ(script, Crlf(R"(-- Create a temporary table

IF @@TRANCOUNT > 0
BEGIN
  SAVE TRANSACTION KvTableRebuild
  IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NULL
    CREATE TABLE [#KvTableRebuild] (Flag bit)
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_own]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_state]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_deps]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_deps]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_keep]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_keep]
END
GO

IF OBJECT_ID(N'[dbo].[BigLog0907]') IS NULL
  CREATE TABLE [#BigLog0907_own] (Flag bit)
ELSE
  RAISERROR (N'The table %s exists already; it may hold rows of an earlier rebuild. Rename or drop it, then rebuild %s again.', 16, 1, N'[dbo].[BigLog0907]', N'[dbo].[BigLog]')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL
  EXEC (N'CREATE TABLE dbo.BigLog0907 (
  Id bigint NOT NULL
)')
GO

-- Copy the source table's data to the temporary table

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL
  EXEC (N'INSERT INTO dbo.BigLog0907 (Id)
SELECT Id FROM dbo.BigLog WITH (TABLOCKX, HOLDLOCK)')
GO

-- Keep what the rebuilt table must have again

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NOT NULL
  IF OBJECTPROPERTY(OBJECT_ID(N'[dbo].[BigLog]'), N'TableFulltextCatalogId') <> 0
  BEGIN
    IF OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL
      DROP TABLE dbo.BigLog0907
    DROP TABLE [#BigLog0907_own]
    IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NOT NULL
      DROP TABLE [#KvTableRebuild]
    RAISERROR (N'The table %s has a full-text index, which a rebuild cannot carry over; the table is left as it was. Drop the full-text index, rebuild the table, then create the index again.', 16, 1, N'[dbo].[BigLog]')
  END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NOT NULL
BEGIN
  CREATE TABLE [#BigLog0907_keep] (LastIdentity decimal(38, 0) NULL)
  INSERT INTO [#BigLog0907_keep] (LastIdentity)
  VALUES (IDENT_CURRENT(N'[dbo].[BigLog]'))
END
GO

-- Delete objects that depends on the table

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM dbo.BigLog0907) = (SELECT COUNT_BIG(*) FROM dbo.BigLog)
    CREATE TABLE [#BigLog0907_deps] (Flag bit)
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM dbo.BigLog0907) = (SELECT COUNT_BIG(*) FROM dbo.BigLog)
    EXEC (N'ALTER TABLE dbo.Orders
DROP CONSTRAINT FK__Orders__Status__0F0F0F0F')
GO

-- Drop the source table

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM dbo.BigLog0907) = (SELECT COUNT_BIG(*) FROM dbo.BigLog)
    EXEC (N'DROP TABLE dbo.BigLog')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NULL
  CREATE TABLE [#BigLog0907_state] (Moved bit)
GO

-- Create the destination table

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  EXEC (N'CREATE TABLE dbo.BigLog (
  Id bigint IDENTITY(5000000000, 2) NOT NULL,
  PRIMARY KEY CLUSTERED (Id)
    WITH (
      PAD_INDEX = OFF, IGNORE_DUP_KEY = OFF, STATISTICS_NORECOMPUTE = OFF,
      ALLOW_ROW_LOCKS = ON, ALLOW_PAGE_LOCKS = ON)
)
ON [PRIMARY]')
GO

-- Copy the temporary table's data to the destination table

SET ARITHABORT ON
SET CONCAT_NULL_YIELDS_NULL ON
SET QUOTED_IDENTIFIER ON
SET ANSI_NULLS ON
SET ANSI_PADDING ON
SET ANSI_WARNINGS ON
SET NUMERIC_ROUNDABORT OFF
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  SET IDENTITY_INSERT dbo.BigLog ON
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  EXEC (N'INSERT INTO dbo.BigLog (Id)
SELECT Id FROM dbo.BigLog0907')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  SET IDENTITY_INSERT dbo.BigLog OFF
GO

-- Restore the identity value and the trigger order

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL AND OBJECT_ID(N'tempdb..[#BigLog0907_keep]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NOT NULL
BEGIN
  DECLARE @last decimal(38, 0)
  SELECT @last = LastIdentity FROM [#BigLog0907_keep]
  IF @last IS NOT NULL AND @last >= 5000000000
  BEGIN
    IF (SELECT COUNT_BIG(*) FROM dbo.BigLog) > 0
    BEGIN
      DBCC CHECKIDENT (N'[dbo].[BigLog]', RESEED, @last) WITH NO_INFOMSGS
      DBCC CHECKIDENT (N'[dbo].[BigLog]', RESEED) WITH NO_INFOMSGS
    END
    ELSE
    BEGIN
      SET @last = @last + 2
      DBCC CHECKIDENT (N'[dbo].[BigLog]', RESEED, @last) WITH NO_INFOMSGS
    END
  END
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL
BEGIN
  DECLARE @kept bigint, @copied bigint
  SET @kept = -1
  SET @copied = -2
  IF OBJECT_ID(N'[dbo].[BigLog0907]', N'U') IS NOT NULL
    SELECT @kept = COUNT_BIG(*) FROM dbo.BigLog0907
  IF OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NOT NULL
    EXEC sp_executesql N'SELECT @n = COUNT_BIG(*) FROM dbo.BigLog', N'@n bigint OUTPUT', @copied OUTPUT
  IF @copied = @kept OR (OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NULL AND @copied >= 0)
  BEGIN
    IF @kept >= 0
      DROP TABLE dbo.BigLog0907
    DROP TABLE [#BigLog0907_own]
    IF OBJECT_ID(N'tempdb..[#KvTableRebuild]') IS NOT NULL
      DROP TABLE [#KvTableRebuild]
  END
  ELSE
    RAISERROR (N'The rows of %s were not copied back into the rebuilt table; they are kept in %s.', 16, 1, N'[dbo].[BigLog]', N'[dbo].[BigLog0907]')
END
GO

-- Recreate objects that depends on the table
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_deps]') IS NOT NULL
  EXEC (N'ALTER TABLE dbo.Orders
ADD CONSTRAINT FK__Orders__Status__0F0F0F0F FOREIGN KEY (Status) 
  REFERENCES dbo.BigLog (Id) 
  ON UPDATE CASCADE
  ON DELETE SET NULL')
GO

-- Restore table's permissions

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  EXEC (N'GRANT SELECT
ON dbo.BigLog
TO reporter')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_own]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_own]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_state]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_deps]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_deps]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_keep]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_keep]
END
GO)"));
    // Nothing of the rebuild may outlive it inside the executer's transaction.
    for (const char *absent : {"BEGIN TRAN", "XACT_ABORT", "NOEXEC", "COMMIT", "ROLLBACK"})
        EXPECT_FALSE(script.contains(QLatin1String(absent), Qt::CaseInsensitive)) << absent;
    // The model keeps the new identity and records nothing.
    EXPECT_EQ(changer.Table()->FindField(QStringLiteral("Id"))->GetIdentitySeed(), 5000000000LL);
    EXPECT_FALSE(shop.Fixture.Database->IsModified());
}

// Every batch after the copy into the temporary table is guarded (or is a
// pure SET option batch); the copy itself and what comes before are not.
TEST(MSTableRebuild, EveryBatchAfterTheCopyIsGuarded)
{
    TRebuildShop shop;
    TMSTable *orders = shop.Table("Orders");
    // Without its triggers whose text is unknown, Orders can be rebuilt.
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
            orders->GetTriggers()->Delete(i);
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    const QString script = reorderer.GetRecreateScript(false);
    ASSERT_FALSE(script.isEmpty());
    const QStringList batches = Batches(script);
    int copy = -1;
    for (int i = 0; i < batches.size(); ++i)
        if (batches[i].contains(QLatin1String("Copy the source table's data")))
            copy = i;
    ASSERT_GE(copy, 0);
    for (int i = copy + 1; i < batches.size(); ++i) {
        QStringList lines = batches[i].split(QStringLiteral("\r\n"));
        while (!lines.isEmpty() && (lines.first().startsWith(QLatin1String("--")) || lines.first().isEmpty()))
            lines.removeFirst();
        if (lines.isEmpty())
            continue;
        const bool setOptions = lines.first().startsWith(QLatin1String("SET ANSI_NULLS")) ||
                                lines.first().startsWith(QLatin1String("SET QUOTED_IDENTIFIER")) ||
                                lines.first().startsWith(QLatin1String("SET ARITHABORT"));
        EXPECT_TRUE(setOptions ||
                    lines.first().startsWith(QLatin1String("IF OBJECT_ID(N'tempdb..[#Orders0907")))
            << batches[i].toStdString();
        // Statements that must open their batch go through EXEC.
        if (batches[i].contains(QLatin1String("CREATE TRIGGER"))) {
            EXPECT_TRUE(batches[i].contains(QLatin1String("EXEC (N'"))) << batches[i].toStdString();
        }
    }
    // The already disabled check stays disabled: it is not in the enable
    // section, which only switches the enabled trigger back on.
    const int enable = script.indexOf(QLatin1String("-- Enable disabled constraints"));
    ASSERT_GE(enable, 0);
    EXPECT_FALSE(script.mid(enable).contains(QLatin1String("CHECK CONSTRAINT CK_Orders_Status")));
    // Columns in the new order; the identity column copied back under
    // IDENTITY_INSERT only.
    EXPECT_EQ(orders->GetFields()->GetItem(0)->GetName(), QLatin1String("Total"));
    EXPECT_EQ(script.count(QLatin1String("SET IDENTITY_INSERT dbo.Orders ON")), 1);
    EXPECT_LT(script.indexOf(QLatin1String("-- Copy the temporary table's data")),
              script.indexOf(QLatin1String("SET IDENTITY_INSERT dbo.Orders ON")));
    // The copy back runs under the options its filtered index needs, set
    // outside EXEC after the last trigger batch; nonclustered indexes come
    // after the rows.
    const qsizetype copyBack = script.indexOf(QLatin1String("EXEC (N'INSERT INTO dbo.Orders ("));
    ASSERT_GE(copyBack, 0);
    EXPECT_GT(script.lastIndexOf(QLatin1String("\r\nSET QUOTED_IDENTIFIER ON\r\n"), copyBack),
              script.lastIndexOf(QLatin1String("SET QUOTED_IDENTIFIER OFF"), copyBack));
    EXPECT_GT(script.indexOf(QLatin1String("CREATE NONCLUSTERED INDEX IX_Orders_Created")), copyBack)
        << script.toStdString();
    EXPECT_FALSE(shop.Fixture.Database->IsModified());
}

// An encrypted trigger cannot be re-created from its text: Confirm names
// it and there is no script.
TEST(MSTableRebuild, EncryptedTriggerGivesNoScript)
{
    TRebuildShop shop;
    TMSTableIdentityChanger changer(shop.Table("Orders"));
    changer.FieldName = QStringLiteral("OrderId");
    QStringList confirmed;
    changer.OnConfirm = [&](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &names) {
        confirmed = names;
    };
    EXPECT_TRUE(changer.GetRecreateScript(false).isEmpty());
    EXPECT_TRUE(confirmed.contains(QStringLiteral("dbo.Orders.trOrdersSecret")))
        << confirmed.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(changer.EncryptedObjects, (QStringList{QStringLiteral("dbo.Orders.trOrdersHidden"),
                                                     QStringLiteral("dbo.Orders.trOrdersSecret")}));
}

// A missing column or a cancelled confirmation gives no script; a long
// table name is cut to 111 characters in the temporary name.
TEST(MSTableRebuild, NoScriptCasesAndLongNames)
{
    TRebuildShop shop;
    TMSTableIdentityChanger missing(shop.Table("BigLog"));
    missing.FieldName = QStringLiteral("Nope");
    EXPECT_TRUE(missing.GetRecreateScript(false).isEmpty());

    TMSTableIdentityChanger cancelled(shop.Table("BigLog"));
    cancelled.FieldName = QStringLiteral("Id");
    cancelled.OnConfirm = [](TMSTableRecreateEditor *, TMSTable *, bool &result, const QStringList &) {
        result = false;
    };
    EXPECT_TRUE(cancelled.GetRecreateScript(false).isEmpty());

    TMSTable *table = shop.Table("BigLog");
    const QString longName = QString(120, QLatin1Char('L'));
    table->SetName(longName);
    table->ResetModifications(false);
    TMSTableIdentityChanger changer(table);
    changer.FieldName = QStringLiteral("Id");
    const QString script = changer.GetRecreateScript(false);
    EXPECT_TRUE(script.contains(QStringLiteral("[#") + longName.left(111) + QStringLiteral("0907_own]")));
    EXPECT_FALSE(script.contains(longName.left(112) + QStringLiteral("0907")));
    // IDENTITY switched off: no IDENTITY_INSERT at all.
    EXPECT_FALSE(script.contains(QLatin1String("IDENTITY_INSERT")));
}

TEST(MSTableRebuild, GuardScriptBatches)
{
    const QString guard = QStringLiteral("IF 1 = 1\r\n");
    EXPECT_EQ(GuardScriptBatches(QStringLiteral("SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
                                                "CREATE VIEW v AS SELECT 'x' AS c\r\nGO"),
                                 guard),
              QStringLiteral("SET ANSI_NULLS ON\r\nSET QUOTED_IDENTIFIER OFF\r\nGO\r\n\r\n"
                             "IF 1 = 1\r\n  EXEC (N'CREATE VIEW v AS SELECT ''x'' AS c')\r\nGO"));
    EXPECT_EQ(GuardScriptBatches(QString(), guard), QString());
    // A GO line and lone line breaks inside a bracketed name or a literal
    // stay in their batch, byte for byte.
    EXPECT_EQ(GuardScriptBatches(QStringLiteral("DROP TABLE dbo.[Big\r\nGO\r\nLog]\r\nGO\r\n"
                                                "SELECT 'a\nb' AS [c\rd]\r\nGO"),
                                 guard),
              QStringLiteral("IF 1 = 1\r\n  EXEC (N'DROP TABLE dbo.[Big\r\nGO\r\nLog]')\r\nGO\r\n\r\n"
                             "IF 1 = 1\r\n  EXEC (N'SELECT ''a\nb'' AS [c\rd]')\r\nGO"));
}

// A timestamp column is neither in the temporary table nor in either copy.
TEST(MSTableRebuild, TimestampColumnIsNotCopied)
{
    TRebuildShop shop;
    TMSTable *table = shop.Table("BigLog");
    TMSField *stamp = table->GetFields()->AddField();
    stamp->SetName(QStringLiteral("Stamp"));
    stamp->SetFieldType(msftTimestamp);
    table->ResetModifications(false);
    TMSTableIdentityChanger changer(table);
    changer.FieldName = QStringLiteral("Id");
    changer.IsIdentity = true;
    const QString script = changer.GetRecreateScript(false);
    EXPECT_TRUE(script.contains(QLatin1String("CREATE TABLE dbo.BigLog0907 (\r\n  Id bigint NOT NULL\r\n)")));
    EXPECT_TRUE(
        script.contains(QLatin1String("INSERT INTO dbo.BigLog0907 (Id)\r\nSELECT Id FROM dbo.BigLog WITH")));
    EXPECT_TRUE(
        script.contains(QLatin1String("INSERT INTO dbo.BigLog (Id)\r\nSELECT Id FROM dbo.BigLog0907")));
    EXPECT_TRUE(script.contains(QLatin1String("  Stamp timestamp")));
}

// A view that depends on the table is encrypted: its text cannot be
// re-created after the drop, so Confirm names it and there is no script.
// The dependency query finds the view by name only; the editor reads it,
// with or without a refresh asked for, before it tells whether it is
// encrypted.
TEST(MSTableRebuild, EncryptedDependentViewGivesNoScript)
{
    for (const bool refresh : {false, true}) {
        SCOPED_TRACE(refresh ? "refresh" : "no refresh");
        kv::ManualUtcClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC));
        TFixtureDatabase fixture(
            kv::FixtureModel::FromText(ReadFixtureText("tables2008.fixture") +
                                       ReadFixtureText("table-rebuild-encrypted-view-2008.fixture") +
                                       ReadFixtureText("table-rebuild-2008.fixture")),
            QStringLiteral("Shop"));
        fixture.OpenConnection(10);
        fixture.Database->Tables->Refresh();
        TMSTableIdentityChanger changer(
            fixture.Database->Tables->FindByQualifiedName(QStringLiteral("dbo.BigLog")));
        changer.FieldName = QStringLiteral("Id");
        changer.IsIdentity = true;
        QStringList confirmed;
        int confirmations = 0;
        changer.OnConfirm = [&](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &names) {
            confirmed = names;
            ++confirmations;
        };
        EXPECT_TRUE(changer.GetRecreateScript(refresh).isEmpty());
        EXPECT_EQ(confirmations, 1);
        EXPECT_TRUE(confirmed.contains(QStringLiteral("dbo.vBigLogSecret")))
            << confirmed.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(changer.EncryptedObjects, QStringList{QStringLiteral("dbo.vBigLogSecret")});
        TMSView *view =
            fixture.Database->Views->FindObject(QStringLiteral("vBigLogSecret"), QStringLiteral("dbo"));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->IsEncrypted());
        EXPECT_FALSE(fixture.Database->IsModified());
    }
}

// Hostile table names: every batch of the script is the batch of the plain
// name, each name stays inside its brackets or its literal, and the
// IDENTITY_INSERT statements name the table as the rest of the script does.
TEST(MSTableRebuild, HostileTableNamesStayInsideTheirQuotes)
{
    auto scriptFor = [](const QString &name) {
        TRebuildShop shop;
        TMSTable *table = shop.Table("BigLog");
        table->SetName(name);
        table->ResetModifications(false);
        TMSTableIdentityChanger changer(table);
        changer.FieldName = QStringLiteral("Id");
        changer.IsIdentity = true;
        return changer.GetRecreateScript(false);
    };
    // A plain name the fixture's name-keyed answers do not know either.
    const qsizetype plainBatches = TGoSplitter::SplitTexts(scriptFor(QStringLiteral("Other"))).size();
    const QString names[] = {QStringLiteral("x] ON; DROP TABLE dbo.Orders; --"), QStringLiteral("Big]Log"),
                             QStringLiteral("Big\r\nGO\r\nLog"), QStringLiteral("Big\nLog"),
                             QStringLiteral("Big\rGO\rLog")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString script = scriptFor(name);
        ASSERT_FALSE(script.isEmpty());
        EXPECT_EQ(TGoSplitter::SplitTexts(script).size(), plainBatches);
        const QString quoted = QuoteSchemaAndName(name, QStringLiteral("dbo"));
        EXPECT_TRUE(
            script.contains(QStringLiteral("SET IDENTITY_INSERT ") + quoted + QStringLiteral(" ON\r\n")));
        EXPECT_TRUE(
            script.contains(QStringLiteral("SET IDENTITY_INSERT ") + quoted + QStringLiteral(" OFF\r\n")));
        // The name reaches EXEC byte for byte (quotes doubled only).
        EXPECT_TRUE(script.contains(QStringLiteral("EXEC (N'DROP TABLE ") + EscapeStringLiteralW(quoted) +
                                    QStringLiteral("')")))
            << script.toStdString();
    }
}

// A trigger whose text cannot be read would be lost: no script, and the
// trigger is named.
TEST(MSTableRebuild, UnreadableTriggerGivesNoScript)
{
    TRebuildShop shop;
    TMSTable *orders = shop.Table("Orders");
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsEncrypted())
            orders->GetTriggers()->Delete(i);
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    EXPECT_TRUE(reorderer.GetRecreateScript(false).isEmpty());
    EXPECT_EQ(reorderer.EncryptedObjects, QStringList{QStringLiteral("dbo.Orders.trOrdersHidden")});
}

// Trigger positions and the identity value are read while the source stands
// and set again once the triggers and rows are back; an INSTEAD OF trigger
// has no position to keep.
TEST(MSTableRebuild, TriggerOrderAndIdentityValueAreCarriedAcross)
{
    TRebuildShop shop;
    TMSTable *orders = shop.Table("Orders");
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
            orders->GetTriggers()->Delete(i);
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    const QString script = reorderer.GetRecreateScript(false);
    ASSERT_FALSE(script.isEmpty());
    const qsizetype drop = script.indexOf(QLatin1String("-- Drop the source table"));
    const qsizetype read = script.indexOf(
        QLatin1String("OBJECTPROPERTY(OBJECT_ID(N'[dbo].[trOrdersOff]'), N'ExecIsFirstInsertTrigger')"));
    const qsizetype identity = script.indexOf(QLatin1String("IDENT_CURRENT(N'[dbo].[Orders]')"));
    ASSERT_GE(drop, 0);
    EXPECT_GE(read, 0) << script.toStdString();
    EXPECT_LT(read, drop);
    EXPECT_GE(identity, 0);
    EXPECT_LT(identity, drop);
    // trOrdersOff fires on INSERT and DELETE: four positions, none for UPDATE.
    for (const char *position : {"First', @stmttype = N'INSERT'", "Last', @stmttype = N'INSERT'",
                                 "First', @stmttype = N'DELETE'", "Last', @stmttype = N'DELETE'"}) {
        const qsizetype set =
            script.indexOf(QLatin1String("EXEC sp_settriggerorder @triggername = N'[dbo].[trOrdersOff]', "
                                         "@order = N'") +
                           QLatin1String(position));
        EXPECT_GT(set, script.lastIndexOf(QLatin1String("CREATE TRIGGER"))) << position;
    }
    EXPECT_FALSE(script.contains(QLatin1String("trOrdersOff]'), N'ExecIsFirstUpdateTrigger')")));
    const qsizetype reseed =
        script.indexOf(QLatin1String("DBCC CHECKIDENT (N'[dbo].[Orders]', RESEED, @last)"));
    EXPECT_GT(reseed, script.indexOf(QLatin1String("SET IDENTITY_INSERT dbo.Orders OFF")));
    // The full-text check stands before the DROP.
    const qsizetype fullText = script.indexOf(QLatin1String("N'TableFulltextCatalogId') <> 0"));
    EXPECT_GE(fullText, 0);
    EXPECT_LT(fullText, drop);
}

// A trigger name reaches the position reads and sp_settriggerorder only as
// one bracketed name inside a literal.
TEST(MSTableRebuild, HostileTriggerNamesStayInsideTheirLiterals)
{
    for (const QString &name : HostileNames()) {
        SCOPED_TRACE(name.toStdString());
        TRebuildShop shop;
        TMSTable *table = shop.Table("BigLog");
        TMSTrigger *trigger = table->GetTriggers()->AddItem();
        trigger->SetName(name);
        trigger->SetEvents(TriggerEventBit(msteUpdate));
        trigger->SetSQL(QStringLiteral("CREATE TRIGGER dbo.trPlain ON dbo.BigLog AFTER UPDATE AS RETURN"));
        trigger->ResetModifications(false);
        trigger->ClearChanges();
        table->ResetModifications(false);
        TMSTableIdentityChanger changer(table);
        changer.FieldName = QStringLiteral("Id");
        changer.IsIdentity = true;
        const QString script = changer.GetRecreateScript(false);
        ASSERT_FALSE(script.isEmpty());
        EXPECT_EQ(EscapedNameToken(script), QString());
        const QString literal = QuoteStringLiteralW(QStringLiteral("[dbo].") + BracketQuoteName(name));
        EXPECT_TRUE(script.contains(QStringLiteral("OBJECTPROPERTY(OBJECT_ID(") + literal +
                                    QStringLiteral("), N'ExecIsLastUpdateTrigger')")));
        EXPECT_TRUE(script.contains(QStringLiteral("EXEC sp_settriggerorder @triggername = ") + literal +
                                    QStringLiteral(", @order = N'First', @stmttype = N'UPDATE'")));
    }
}

namespace
{

// The Orders rebuild of the action table: the columns reordered, without
// the triggers whose text cannot be read.
QString ReorderedOrdersScript(TRebuildShop &shop, QStringList *confirmed = nullptr,
                              QStringList *unloaded = nullptr)
{
    TMSTable *orders = shop.Table("Orders");
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
            orders->GetTriggers()->Delete(i);
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    reorderer.OnConfirm = [&](TMSTableRecreateEditor *, TMSTable *, bool &, const QStringList &names) {
        if (confirmed)
            *confirmed = names;
    };
    const QString script = reorderer.GetRecreateScript(false);
    if (unloaded)
        *unloaded = reorderer.UnloadedKeys;
    return script;
}

// An answer to the query for the tables whose foreign keys reference
// dbo.`table`, ahead of the rebuild fixture's.
QString ReferencingRule(const char *table, const QStringList &rows)
{
    QString rule =
        QStringLiteral("rule ^SELECT DISTINCT tbl\\.name, sch\\.name AS sch FROM sys\\.foreign_keys "
                       ".*WHERE \\(reftbl\\.name = N'") +
        QLatin1String(table) +
        QStringLiteral("'\\) AND \\(refsch\\.name = N'dbo'\\)$\n"
                       "  result\n"
                       "    source sys.foreign_keys, sys.objects, sys.schemas\n"
                       "    column name sysname\n"
                       "    column sch sysname expr\n");
    for (const QString &row : rows)
        rule += QStringLiteral("    row ") + row + QLatin1Char('\n');
    return rule + QStringLiteral("end\n");
}

} // namespace

// The foreign key of Lines on Orders is dropped while the copy holds every
// row, before the source, and made again once the rows are back.
TEST(MSTableRebuild, AReferencingKeyGoesBeforeTheDropAndComesBack)
{
    TRebuildShop shop;
    QStringList confirmed;
    const QString script = ReorderedOrdersScript(shop, &confirmed);
    ASSERT_FALSE(script.isEmpty());
    EXPECT_TRUE(confirmed.contains(QStringLiteral("dbo.Lines.FK_Lines_Orders")))
        << confirmed.join(QLatin1Char(',')).toStdString();
    const qsizetype drop = script.indexOf(QLatin1String("-- Drop the source table"));
    const qsizetype keyDrop = script.indexOf(QLatin1String("EXEC (N'ALTER TABLE dbo.Lines\r\nDROP CONSTRAINT "
                                                           "FK_Lines_Orders')"));
    const qsizetype keyAdd = script.indexOf(
        QLatin1String("EXEC (N'ALTER TABLE dbo.Lines\r\nADD CONSTRAINT FK_Lines_Orders FOREIGN "
                      "KEY (OrderId) \r\n  REFERENCES dbo.Orders (OrderId)"));
    ASSERT_GE(keyDrop, 0) << script.toStdString();
    EXPECT_LT(keyDrop, drop);
    EXPECT_GT(keyAdd, script.indexOf(QLatin1String("DECLARE @kept bigint")));
    // Behind the guard that the copy holds every row.
    EXPECT_TRUE(script.lastIndexOf(QLatin1String("IF (SELECT COUNT_BIG(*) FROM dbo.Orders0907) = "
                                                 "(SELECT COUNT_BIG(*) FROM dbo.Orders)\r\n"),
                                   keyDrop) >
                script.indexOf(QLatin1String("-- Copy the source table's data")));
}

// A foreign key on the table held by a table the model does not hold (the
// catalog lists it after the model was read, or the model left it out)
// cannot be dropped and made again, and the DROP of the table would fail on
// it: there is no script, and the keys are named, to Confirm too. Where the
// catalog names no key of that table, the table is named.
TEST(MSTableRebuild, AKeyOnATableTheModelDoesNotHoldStopsTheRebuild)
{
    const QString keyRule = QStringLiteral(
        "rule ^SELECT fks\\.name, tbl\\.name AS tbl, sch\\.name AS sch FROM sys\\.foreign_keys "
        ".*WHERE \\(reftbl\\.name = N'Orders'\\) AND \\(refsch\\.name = N'dbo'\\)\n"
        "  result\n"
        "    source sys.foreign_keys, sys.objects, sys.schemas\n"
        "    column name sysname\n"
        "    column tbl sysname expr\n"
        "    column sch sysname expr\n"
        "    row FK_Archive_Orders | Archive | dbo\n"
        "    row FK_Archive_Orders2 | archive | dbo\n"
        "    row FK_Lines_Orders | Lines | dbo\n"
        "end\n");
    const struct {
        const char *name;
        QString rules;
        QStringList unloaded;
    } cases[] = {
        {"keys named",
         ReferencingRule("Orders", {"Lines | dbo", "Archive | dbo"}) + keyRule,
         {"dbo.Archive.FK_Archive_Orders", "dbo.archive.FK_Archive_Orders2"}},
        {"no key listed",
         ReferencingRule("Orders", {"Lines | dbo", "Archive | Sales"}) + keyRule,
         {"Sales.Archive"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TRebuildShop shop(c.rules);
        QStringList confirmed, unloaded;
        EXPECT_EQ(ReorderedOrdersScript(shop, &confirmed, &unloaded), QString());
        EXPECT_EQ(unloaded, c.unloaded);
        for (const QString &key : c.unloaded)
            EXPECT_TRUE(confirmed.contains(key)) << confirmed.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(confirmed.contains(QStringLiteral("dbo.Lines.FK_Lines_Orders")));
        EXPECT_FALSE(shop.Fixture.Database->IsModified());
    }
}

// Reading the referencing tables of a loaded model reloads no table names:
// a table the catalog no longer lists under its model name (renamed on the
// server since it was read) stays the object the editor works on, and its
// rebuild is written.
TEST(MSTableRebuild, TheReferencingTablesKeepTheLoadedTables)
{
    TRebuildShop shop(ReferencingRule("Gone", {"Lines | dbo"}));
    TMSTable *orders = shop.Table("Orders");
    orders->SetName(QStringLiteral("Gone"));
    orders->ResetModifications(false);
    TMSTable *lines = shop.Table("Lines");
    lines->GetForeignKeys()->GetItem(0)->SetForeignTable(QStringLiteral("Gone"));
    lines->ResetModifications(false);
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsBodyUnknown())
            orders->GetTriggers()->Delete(i);
    orders->ResetModifications(false);
    TMSTableFieldsReorderer reorderer(orders);
    reorderer.FieldOrder = {QStringLiteral("Total"), QStringLiteral("OrderId")};
    const QString script = reorderer.GetRecreateScript(false);
    EXPECT_EQ(shop.Table("Gone"), orders);
    EXPECT_EQ(reorderer.Table(), orders);
    EXPECT_TRUE(script.contains(QLatin1String("EXEC (N'DROP TABLE dbo.Gone')"))) << script.toStdString();
    EXPECT_TRUE(script.contains(QLatin1String("DROP CONSTRAINT FK_Lines_Orders")));
}
