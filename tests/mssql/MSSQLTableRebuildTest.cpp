#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLColumns.h"
#include "mssql/MSSQLTableRebuild.h"
#include "mssql/MSSQLTables.h"
#include "platform/Clock.h"

#include "HostFixture.h"
#include "mssql/MSSQLChecks.h"
#include "mssql/MSSQLTriggers.h"
#include "mssql/MSSQLViews.h"

#include <QFile>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace
{

// The tables of tables2008.fixture with the answers a rebuild asks for.
struct TRebuildShop {
    TRebuildShop()
        : Clock(QDateTime(QDate(2026, 1, 2), QTime(3, 7, 9), Qt::UTC)),
          Fixture(kv::FixtureModel::FromText(ReadFixtureText("tables2008.fixture") +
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

IF OBJECT_ID(N'tempdb..[#BigLog0907]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907]
END
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
BEGIN
  DROP TABLE [#BigLog0907_state]
END
GO

CREATE TABLE dbo.#BigLog0907 (
  Id bigint NOT NULL
)
GO

-- Copy the source table's data to the temporary table

INSERT INTO dbo.#BigLog0907 (Id)
SELECT Id FROM dbo.BigLog
GO

-- Delete objects that depends on the table

IF OBJECT_ID(N'tempdb..[#BigLog0907]') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM [#BigLog0907]) = (SELECT COUNT_BIG(*) FROM dbo.BigLog)
    EXEC (N'ALTER TABLE dbo.Orders
DROP CONSTRAINT FK__Orders__Status__0F0F0F0F')
GO

-- Drop the source table

IF OBJECT_ID(N'tempdb..[#BigLog0907]') IS NOT NULL
  IF (SELECT COUNT_BIG(*) FROM [#BigLog0907]) = (SELECT COUNT_BIG(*) FROM dbo.BigLog)
    EXEC (N'DROP TABLE dbo.BigLog')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907]') IS NOT NULL AND OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NULL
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

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  SET IDENTITY_INSERT [dbo].[BigLog] ON
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  EXEC (N'INSERT INTO dbo.BigLog (Id)
SELECT Id FROM dbo.#BigLog0907')
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  SET IDENTITY_INSERT [dbo].[BigLog] OFF
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
BEGIN
  DECLARE @kept bigint, @copied bigint
  SELECT @kept = COUNT_BIG(*) FROM [#BigLog0907]
  SET @copied = -1
  IF OBJECT_ID(N'[dbo].[BigLog]', N'U') IS NOT NULL
    EXEC sp_executesql N'SELECT @n = COUNT_BIG(*) FROM dbo.BigLog', N'@n bigint OUTPUT', @copied OUTPUT
  IF @copied = @kept
    DROP TABLE [#BigLog0907]
  ELSE
  BEGIN
    SELECT * INTO [dbo].[BigLog0907_saved] FROM [#BigLog0907]
    RAISERROR (N'The rows of %s were not copied back into the rebuilt table; they are kept in %s.', 16, 1, N'[dbo].[BigLog]', N'[dbo].[BigLog0907_saved]')
  END
END
GO

-- Recreate objects that depends on the table
GO

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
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

IF OBJECT_ID(N'tempdb..[#BigLog0907_state]') IS NOT NULL
  DROP TABLE [#BigLog0907_state]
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
    // Without its encrypted trigger, Orders can be rebuilt.
    for (int i = orders->GetTriggers()->Count() - 1; i >= 0; --i)
        if (orders->GetTriggers()->GetItem(i)->IsEncrypted())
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
                                lines.first().startsWith(QLatin1String("SET QUOTED_IDENTIFIER"));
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
    EXPECT_EQ(script.count(QLatin1String("SET IDENTITY_INSERT [dbo].[Orders] ON")), 1);
    EXPECT_LT(script.indexOf(QLatin1String("-- Copy the temporary table's data")),
              script.indexOf(QLatin1String("SET IDENTITY_INSERT [dbo].[Orders] ON")));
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
    EXPECT_EQ(changer.EncryptedObjects, QStringList{QStringLiteral("dbo.Orders.trOrdersSecret")});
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
    EXPECT_TRUE(script.contains(QStringLiteral("[#") + longName.left(111) + QStringLiteral("0907]")));
    EXPECT_FALSE(script.contains(QStringLiteral("#") + longName.left(112)));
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
    EXPECT_TRUE(
        script.contains(QLatin1String("CREATE TABLE dbo.#BigLog0907 (\r\n  Id bigint NOT NULL\r\n)")));
    EXPECT_TRUE(
        script.contains(QLatin1String("INSERT INTO dbo.#BigLog0907 (Id)\r\nSELECT Id FROM dbo.BigLog")));
    EXPECT_TRUE(
        script.contains(QLatin1String("INSERT INTO dbo.BigLog (Id)\r\nSELECT Id FROM dbo.#BigLog0907")));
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
