// Partition functions and schemes, full-text catalogs, certificates and keys.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLFullText.h"
#include "mssql/MSSQLKeys.h"
#include "mssql/MSSQLPartitions.h"
#include "mssql/MSSQLUsers.h"

#include "HostileNames.h"

#include <QLocale>
#include <functional>
#include <gtest/gtest.h>

namespace
{

struct TStorageShop {
    TStorageShop(const char *file, int version) : Fixture(QString::fromLatin1(file), QStringLiteral("Shop"))
    {
        Fixture.OpenConnection(version);
    }
    TMSDatabase &Db() { return *Fixture.Database; }
    int QueryCount() const { return int(Fixture.Batches().size()); }
    template <class TCollection> auto *Named(TCollection &collection, const char *name)
    {
        for (int i = 0; i < collection.Count(); ++i)
            if (collection.GetItems(i)->GetName() == QLatin1String(name))
                return collection.GetItems(i);
        return static_cast<decltype(collection.GetItems(0))>(nullptr);
    }
    TFixtureDatabase Fixture;
};

// One boundary row: the value as the server renders it, or its bytes.
kv::DbResultSet BoundaryRow(const QString &text, const QByteArray &bytes)
{
    kv::DbResultSet set;
    kv::DbColumn textColumn;
    textColumn.name = "value_text";
    textColumn.sqlType = kv::DbSqlType::WVarChar;
    set.AddColumn(textColumn, kv::DbResultSet::StorageFor(textColumn.sqlType));
    kv::DbColumn binColumn;
    binColumn.name = "value_bin";
    binColumn.sqlType = kv::DbSqlType::VarBinary;
    set.AddColumn(binColumn, kv::DbResultSet::StorageFor(binColumn.sqlType));
    set.AppendRow();
    if (!text.isNull())
        set.SetFromText(0, text);
    if (!bytes.isNull())
        set.SetFromText(1, QString::fromLatin1(bytes.toHex()));
    return set;
}

} // namespace

// ---- Partitions ----

TEST(MSPartitions, BoundaryLiteralsDoNotDependOnTheLocale)
{
    struct TCase {
        TMSFieldType type;
        const char *text;
        QByteArray bytes;
        const char *expected;
    };
    const TCase cases[] = {
        {msftInt, "10", QByteArray(), "10"},
        {msftNVarChar, "O'Neil", QByteArray(), "N'O''Neil'"},
        {msftDatetime, "2024-03-01T10:20:30.123", QByteArray(), "'2024-03-01T10:20:30.123'"},
        {msftDate, "2024-03-01", QByteArray(), "'2024-03-01'"},
        {msftDatetime2, "2024-03-01T10:20:30.1234567", QByteArray(), "'2024-03-01T10:20:30.1234567'"},
        {msftDatetimeOffset, "2024-03-01T10:20:30+01:00", QByteArray(), "'2024-03-01T10:20:30+01:00'"},
        {msftVarBinary, nullptr, QByteArray("\x00\xFF\x10", 3), "0x00FF10"},
    };
    const QLocale saved;
    for (const char *locale : {"de_DE", "en_US"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        for (const TCase &c : cases) {
            TMSPartitionFunc function;
            function.SetParamType(c.type);
            const kv::DbResultSet set =
                BoundaryRow(c.text ? QString::fromUtf8(c.text) : QString(), c.bytes);
            EXPECT_EQ(function.BoundaryFromRow(kv::DbRow(set, 0)), c.expected) << locale << " " << c.expected;
        }
    }
    QLocale::setDefault(saved);
}

TEST(MSPartitions, LoadAndCreateScripts)
{
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().PartitionFuncs->Refresh();
    shop.Db().PartitionSchemes->Refresh();
    // Functions and their boundaries, schemes and their destinations.
    EXPECT_EQ(shop.QueryCount(), 4);
    TMSPartitionFunc *byDate = shop.Named(*shop.Db().PartitionFuncs, "pfDate");
    TMSPartitionFunc *byName = shop.Named(*shop.Db().PartitionFuncs, "pfName");
    ASSERT_TRUE(byDate && byName);
    EXPECT_EQ(byDate->GetParamSize(), 7) << "the fraction digits, not the catalog's 27";
    EXPECT_EQ(byName->GetParamSize(), 10);
    EXPECT_FALSE(byDate->IsModified());
    EXPECT_EQ(byDate->AppliedRanges, byDate->GetRanges());
    EXPECT_EQ(byDate->GetCreateSQL(), "CREATE PARTITION FUNCTION pfDate (datetime2(7))\r\nAS RANGE RIGHT\r\n"
                                      "FOR VALUES ('2024-01-01T00:00:00', '2025-01-01T00:00:00')\r\nGO");
    EXPECT_EQ(byName->GetCreateSQL(),
              "CREATE PARTITION FUNCTION pfName (nvarchar(10) COLLATE Latin1_General_CI_AS)\r\nAS RANGE LEFT\r\n"
              "FOR VALUES (N'M', N'O''Neil')\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'By name', N'partition function', N'pfName'\r\nGO");
    TMSPartitionScheme *scheme = shop.Named(*shop.Db().PartitionSchemes, "psDate");
    ASSERT_TRUE(scheme);
    EXPECT_EQ(scheme->GetCreateSQL(), "CREATE PARTITION SCHEME psDate\r\nAS PARTITION pfDate\r\n"
                                      "TO (FG2023, FG2024, FG2025)\r\nGO");
    // The same filegroups in another order are no change.
    scheme->SetFilegroups({"FG2025", "FG2023", "FG2024"});
    EXPECT_FALSE(scheme->IsModified());
    EXPECT_EQ(scheme->GetFilegroups(), QStringList({"FG2023", "FG2024", "FG2025"}));
    scheme->SetFilegroups({"FG2025", "FG2023", "PRIMARY"});
    EXPECT_EQ(scheme->GetAlterSQL(), "DROP PARTITION SCHEME psDate\r\nGO\r\n\r\nCREATE PARTITION SCHEME psDate\r\n"
                                     "AS PARTITION pfDate\r\nTO (FG2025, FG2023, [PRIMARY])\r\nGO");
}

TEST(MSPartitions, UsedFunctionSplitsAfterNextUsedAndMerges)
{
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().PartitionFuncs->Refresh();
    shop.Db().PartitionSchemes->Refresh();
    TMSPartitionFunc *byDate = shop.Named(*shop.Db().PartitionFuncs, "pfDate");
    TMSPartitionScheme *scheme = shop.Named(*shop.Db().PartitionSchemes, "psDate");
    byDate->SetRanges({"'2025-01-01T00:00:00'", "'2026-01-01T00:00:00'"});
    // Without a filegroup for the new partition the split cannot run.
    EXPECT_EQ(byDate->GetAlterSQL(),
              "-- SPLIT RANGE ('2026-01-01T00:00:00') of the partition function pfDate is not scripted: no "
              "filegroup is chosen to be NEXT USED in the scheme psDate.\r\n\r\n"
              "ALTER PARTITION FUNCTION pfDate ()\r\nMERGE RANGE ('2024-01-01T00:00:00')\r\nGO");
    scheme->NextUsedFilegroups.insert("'2026-01-01T00:00:00'", "FG2026");
    EXPECT_EQ(byDate->GetAlterSQL(), "ALTER PARTITION SCHEME psDate\r\nNEXT USED FG2026\r\nGO\r\n\r\n"
                                     "ALTER PARTITION FUNCTION pfDate ()\r\nSPLIT RANGE ('2026-01-01T00:00:00')\r\n"
                                     "GO\r\n\r\n"
                                     "ALTER PARTITION FUNCTION pfDate ()\r\nMERGE RANGE ('2024-01-01T00:00:00')\r\nGO");
    // What a function in use cannot change is said, not dropped silently.
    byDate->SetRanges(byDate->AppliedRanges);
    byDate->SetIsRightRange(false);
    EXPECT_EQ(byDate->GetAlterSQL(), "-- The partition function pfDate is in use: its parameter type, collation and "
                                     "range side cannot be changed in place and are left as they are.");
    // A used function is not renamed: nothing, and it keeps its name.
    byDate->ResetModifications(false);
    byDate->ClearChanges();
    byDate->SetName("pfWhen");
    EXPECT_EQ(byDate->GetAlterSQL(), "");
    EXPECT_EQ(byDate->GetName(), "pfDate");
}

TEST(MSPartitions, UnusedFunctionIsRecreated)
{
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().PartitionFuncs->Refresh();
    TMSPartitionFunc *byName = shop.Named(*shop.Db().PartitionFuncs, "pfName");
    byName->SetIsRightRange(true);
    EXPECT_EQ(byName->GetAlterSQL(),
              "DROP PARTITION FUNCTION pfName\r\nGO\r\n\r\n"
              "CREATE PARTITION FUNCTION pfName (nvarchar(10) COLLATE Latin1_General_CI_AS)\r\nAS RANGE RIGHT\r\n"
              "FOR VALUES (N'M', N'O''Neil')\r\nGO\r\n\r\n"
              "EXEC sp_addextendedproperty 'MS_Description', N'By name', N'partition function', N'pfName'\r\nGO");
}

TEST(MSPartitions, RenamedThenChangedIsOneDropAndCreate)
{
    // A rename followed by a change of the definition writes one drop of the
    // old name and one create of the new.
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().PartitionFuncs->Refresh();
    shop.Db().PartitionSchemes->Refresh();
    TMSPartitionFunc *byName = shop.Named(*shop.Db().PartitionFuncs, "pfName");
    TMSPartitionScheme *psDate = shop.Named(*shop.Db().PartitionSchemes, "psDate");
    ASSERT_TRUE(byName && psDate);
    byName->SetName("pfNames");
    psDate->SetName("psDates");
    byName->SetIsRightRange(true);
    psDate->SetFilegroups({"FG2025", "FG2023", "PRIMARY"});
    EXPECT_EQ(byName->GetAlterSQL(), "DROP PARTITION FUNCTION pfName\r\nGO\r\n\r\n"
                                     "CREATE PARTITION FUNCTION pfNames (nvarchar(10) COLLATE Latin1_General_CI_AS)\r\n"
                                     "AS RANGE RIGHT\r\nFOR VALUES (N'M', N'O''Neil')\r\nGO\r\n\r\n"
                                     "EXEC sp_addextendedproperty 'MS_Description', N'By name', N'partition function', "
                                     "N'pfNames'\r\nGO");
    EXPECT_EQ(psDate->GetAlterSQL(), "DROP PARTITION SCHEME psDate\r\nGO\r\n\r\nCREATE PARTITION SCHEME psDates\r\n"
                                     "AS PARTITION pfDate\r\nTO (FG2025, FG2023, [PRIMARY])\r\nGO");
}

TEST(MSPartitions, ChangedThenRenamedIsOneDropOfTheFormerNameAndCreate)
{
    // A change of the definition followed by a rename: the server still has
    // the former name when the change re-creates the object, and the rename
    // then has nothing left to do; the object keeps its new name.
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().PartitionFuncs->Refresh();
    shop.Db().PartitionSchemes->Refresh();
    TMSPartitionFunc *byName = shop.Named(*shop.Db().PartitionFuncs, "pfName");
    TMSPartitionScheme *psDate = shop.Named(*shop.Db().PartitionSchemes, "psDate");
    ASSERT_TRUE(byName && psDate);
    byName->SetIsRightRange(true);
    psDate->SetFilegroups({"FG2025", "FG2023", "PRIMARY"});
    byName->SetName("pfNames");
    psDate->SetName("psDates");
    EXPECT_EQ(byName->GetAlterSQL(), "DROP PARTITION FUNCTION pfName\r\nGO\r\n\r\n"
                                     "CREATE PARTITION FUNCTION pfNames (nvarchar(10) COLLATE Latin1_General_CI_AS)\r\n"
                                     "AS RANGE RIGHT\r\nFOR VALUES (N'M', N'O''Neil')\r\nGO\r\n\r\n"
                                     "EXEC sp_addextendedproperty 'MS_Description', N'By name', N'partition function', "
                                     "N'pfNames'\r\nGO");
    EXPECT_EQ(psDate->GetAlterSQL(), "DROP PARTITION SCHEME psDate\r\nGO\r\n\r\nCREATE PARTITION SCHEME psDates\r\n"
                                     "AS PARTITION pfDate\r\nTO (FG2025, FG2023, [PRIMARY])\r\nGO");
    EXPECT_EQ(byName->GetName(), "pfNames");
    EXPECT_EQ(psDate->GetName(), "psDates");
}

TEST(MSPartitions, OlderServersSendNothingForPartitionsAndKeys)
{
    TStorageShop shop("storage2000.fixture", 8);
    TMSDatabase &db = shop.Db();
    for (TMetaCollection *collection : std::initializer_list<TMetaCollection *>{
             db.PartitionFuncs, db.PartitionSchemes, db.Certificates, db.AsymmetricKeys, db.SymmetricKeys}) {
        collection->Refresh();
        EXPECT_EQ(collection->Count(), 0);
    }
    EXPECT_EQ(shop.QueryCount(), 0);
}

// ---- Full-text ----

TEST(MSFullText, LoadAndCreateOn2008)
{
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().FullTextCatalogs->Refresh();
    // The catalogs, then per catalog its indexes and its columns.
    EXPECT_EQ(shop.QueryCount(), 3);
    ASSERT_EQ(shop.Db().FullTextCatalogs->Count(), 1);
    TMSFullTextCatalog *catalog = shop.Db().FullTextCatalogs->GetItems(0);
    EXPECT_EQ(catalog->GetIndices()->Count(), 2);
    EXPECT_EQ(catalog->GetColumns()->Count(), 3);
    EXPECT_EQ(catalog->GetIndices()->GetItems(1)->GetNameSpace(), "sales");
    EXPECT_FALSE(catalog->IsModified());
    EXPECT_EQ(catalog->GetCreateSQL(),
              "CREATE FULLTEXT CATALOG ftDocs\r\n  WITH ACCENT_SENSITIVITY = OFF\r\n  AS DEFAULT\r\n"
              "  AUTHORIZATION dbo\r\nGO\r\n\r\n"
              "CREATE FULLTEXT INDEX ON dbo.Docs\r\n  ([Body] TYPE COLUMN Ext LANGUAGE 1033,\r\n  [Title] LANGUAGE "
              "1031)\r\n  KEY INDEX PK_Docs\r\n  ON ftDocs\r\n  WITH CHANGE_TRACKING AUTO\r\nGO\r\n\r\n"
              "CREATE FULLTEXT INDEX ON sales.Notes\r\n  ([Text] LANGUAGE 1033)\r\n  KEY INDEX PK_Notes\r\n"
              "  ON ftDocs\r\n  WITH CHANGE_TRACKING OFF , NO POPULATION\r\nGO");
    EXPECT_EQ(shop.QueryCount(), 3) << "loaded parts are not read again";
    EXPECT_EQ(catalog->GetDropStatement("ftDocs"), "DROP FULLTEXT INDEX ON dbo.Docs\r\nGO\r\n\r\n"
                                                   "DROP FULLTEXT INDEX ON sales.Notes\r\nGO\r\n\r\n"
                                                   "DROP FULLTEXT CATALOG ftDocs\r\nGO");
    // A catalog lookup by name uses a wide literal.
    EXPECT_TRUE(shop.Db().FullTextCatalogs->GetSelectSQL("Kat\u00e4log", "").endsWith("= N'Kat\u00e4log'"));
}

TEST(MSFullText, CopyIsScriptedAgainstTheSnapshot)
{
    TStorageShop shop("storage2008.fixture", 10);
    shop.Db().FullTextCatalogs->Refresh();
    TMSFullTextCatalog *target = shop.Db().FullTextCatalogs->GetItems(0);

    // A source that differs: Docs gains Summary, loses Title, Body's language
    // changes; Notes is gone and Tags is new.
    TMSFullTextCatalog *source = shop.Db().FullTextCatalogs->AddItem();
    source->SetIdentity("ftDocs", QString(), -1);
    source->Assign(target);
    TMSFullTextIndexColumns *columns = source->GetColumns();
    for (int i = columns->Count() - 1; i >= 0; --i) {
        TMSFullTextIndexColumn *column = columns->GetItems(i);
        if (column->GetName() == "Title" || column->ObjectId == 277576027)
            columns->Delete(i);
        else if (column->GetName() == "Body") {
            column->LanguageId = 1031;
            column->LanguageName = "German";
        }
    }
    TMSFullTextIndexColumn *summary = columns->AddItem();
    summary->SetIdentity("Summary", QString(), -1);
    summary->ObjectId = 245575913;
    summary->ColumnId = 5;
    summary->LanguageId = 1033;
    summary->LanguageName = "English";
    TMSFullTextIndexColumn *tag = columns->AddItem();
    tag->SetIdentity("Tag", QString(), -1);
    tag->ObjectId = 309576141;
    tag->ColumnId = 2;
    TMSFullTextIndices *indices = source->GetIndices();
    indices->Delete(1);
    TMSFullTextIndex *tags = indices->AddItem();
    tags->SetIdentity("Tags", "dbo", -1);
    tags->ObjectId = 309576141;
    tags->KeyIndexName = "PK_Tags";
    tags->IsEnabled = true;
    tags->ChangeTracking = 1;

    target->ResetModifications(false);
    target->Assign(source);
    EXPECT_EQ(target->GetAlterSQL(),
              "ALTER FULLTEXT INDEX ON dbo.Docs\r\n  ADD ([Summary] LANGUAGE 1033)\r\nGO\r\n\r\n"
              "ALTER FULLTEXT INDEX ON dbo.Docs\r\n  DROP (Body)\r\nGO\r\n\r\n"
              "ALTER FULLTEXT INDEX ON dbo.Docs\r\n  ADD ([Body] TYPE COLUMN Ext LANGUAGE 1031)\r\nGO\r\n\r\n"
              "ALTER FULLTEXT INDEX ON dbo.Docs\r\n  DROP (Title)\r\nGO\r\n\r\n"
              "CREATE FULLTEXT INDEX ON dbo.Tags\r\n  ([Tag])\r\n  KEY INDEX PK_Tags\r\n  ON ftDocs\r\n"
              "  WITH CHANGE_TRACKING MANUAL\r\nGO\r\n\r\n"
              "DROP FULLTEXT INDEX ON sales.Notes\r\nGO");
    // The snapshot is consumed.
    EXPECT_EQ(target->GetIndices()->Snapshot()->Count(), 0);
    EXPECT_EQ(target->GetIndices()->GetAlterScript(), "");
}

TEST(MSFullText, DefaultCatalogAndPrimaryFilegroup)
{
    TStorageShop shop("storage2008.fixture", 10);
    TMSFullTextCatalog *catalog = shop.Db().FullTextCatalogs->AddItem();
    catalog->SetIdentity("ftNew", QString(), -1);
    catalog->FileGroup = "PRIMARY";
    catalog->SetAccentSensitive(true);
    EXPECT_EQ(catalog->GetCreateSQL(), "CREATE FULLTEXT CATALOG ftNew\r\n  WITH ACCENT_SENSITIVITY = ON\r\nGO");
    catalog->FileGroup = "FT";
    catalog->SetPath("D:\\ft'x");
    EXPECT_EQ(catalog->GetCreateSQL(), "CREATE FULLTEXT CATALOG ftNew\r\n  ON FILEGROUP FT\r\n  IN PATH "
                                       "N'D:\\ft''x'\r\n  WITH ACCENT_SENSITIVITY = ON\r\nGO");
    // As loaded; then only the default changes.
    catalog->ClearChanges();
    catalog->SetIsDefault(true);
    EXPECT_EQ(catalog->GetPropertyChangeSQL(""), "ALTER FULLTEXT CATALOG ftNew\r\n  AS DEFAULT\r\nGO");
    EXPECT_EQ(catalog->GetPropertyChangeSQL(""), "") << "once";
}

TEST(MSFullText, SystemTablesOf2000)
{
    TStorageShop shop("storage2000.fixture", 8);
    shop.Db().FullTextCatalogs->Refresh();
    EXPECT_EQ(shop.QueryCount(), 3);
    ASSERT_EQ(shop.Db().FullTextCatalogs->Count(), 1);
    TMSFullTextCatalog *catalog = shop.Db().FullTextCatalogs->GetItems(0);
    ASSERT_EQ(catalog->GetColumns()->Count(), 2);
    EXPECT_EQ(catalog->GetCreateSQL(),
              "EXEC sp_fulltext_catalog N'ftDocs',\r\n  'create',\r\n  N'D:\\FT\\Data'\r\nGO\r\n\r\n"
              "EXEC sp_fulltext_table N'dbo.Docs',\r\n  'create',\r\n  N'ftDocs',\r\n  N'PK_Docs'\r\nGO\r\n\r\n"
              "EXEC sp_fulltext_column N'dbo.Docs', N'Body',\r\n  'add',\r\n  '1033',\r\n  N'Ext'\r\nGO\r\n\r\n"
              "EXEC sp_fulltext_column N'dbo.Docs', N'Title',\r\n  'add',\r\n  '1031'\r\nGO");

    // A language change is a drop and an add of the column.
    TMSFullTextCatalog *source = shop.Db().FullTextCatalogs->AddItem();
    source->SetIdentity("ftDocs", QString(), -1);
    source->Assign(catalog);
    source->GetColumns()->GetItems(1)->LanguageId = 1033;
    source->GetColumns()->GetItems(1)->LanguageName = "English";
    catalog->Assign(source);
    EXPECT_EQ(catalog->GetPropertyChangeSQL(""),
              "EXEC sp_fulltext_column N'dbo.Docs', N'Title',\r\n  'drop'\r\nGO\r\n\r\n"
              "EXEC sp_fulltext_column N'dbo.Docs', N'Title',\r\n  'add',\r\n  '1033'\r\nGO\r\n\r\n");
}

// ---- Certificates and keys ----

TEST(MSKeys, LoadAndCreateScripts)
{
    TStorageShop shop("storage2008.fixture", 10);
    TMSDatabase &db = shop.Db();
    db.Certificates->Refresh();
    db.AsymmetricKeys->Refresh();
    db.SymmetricKeys->Refresh();
    EXPECT_EQ(shop.QueryCount(), 4);
    EXPECT_TRUE(shop.Fixture.Batches().at(0).contains("NOT LIKE '##%##'"));
    ASSERT_EQ(db.Certificates->Count(), 2);
    TMSCertificate *sign = shop.Named(*db.Certificates, "SignCert");
    TMSCertificate *pwd = shop.Named(*db.Certificates, "PwdCert");
    EXPECT_EQ(sign->GetClassID(), 25);
    EXPECT_EQ(sign->GetCreateSQL(), "CREATE CERTIFICATE SignCert\r\n  AUTHORIZATION [dbo]\r\n"
                                    "  WITH SUBJECT = N'Signing',\r\n  START_DATE = '20200101',\r\n"
                                    "  EXPIRY_DATE = '20300101'\r\nGO");
    EXPECT_EQ(
        pwd->GetCreateSQL(),
        "CREATE CERTIFICATE PwdCert\r\n  AUTHORIZATION [dbo]\r\n"
        "  ENCRYPTION BY PASSWORD = NULL /* set password here */\r\n  WITH SUBJECT = N'Password cert',\r\n"
        "  START_DATE = '20210701',\r\n  EXPIRY_DATE = '20310630 12:00:00'\r\n"
        "  ACTIVE FOR BEGIN_DIALOG = OFF\r\nGO");
    pwd->SetActiveForBeginDialog(true);
    EXPECT_EQ(pwd->GetAlterSQL(), "ALTER CERTIFICATE PwdCert\r\nWITH ACTIVE FOR BEGIN_DIALOG = ON\r\nGO");

    TMSAsymmetricKey *app = db.AsymmetricKeys->GetItems(0);
    EXPECT_EQ(app->GetCreateSQL(), "CREATE ASYMMETRIC KEY AppKey\r\n  WITH ALGORITHM = RSA_2048\r\n"
                                   "  ENCRYPTION BY PASSWORD = NULL /* set password here */\r\nGO");
    EXPECT_EQ(app->KeyLength, 2048);

    ASSERT_EQ(db.SymmetricKeys->Count(), 3);
    TMSSymmetricKey *master = shop.Named(*db.SymmetricKeys, "##MS_DatabaseMasterKey##");
    TMSSymmetricKey *data = shop.Named(*db.SymmetricKeys, "DataKey");
    TMSSymmetricKey *inner = shop.Named(*db.SymmetricKeys, "InnerKey");
    EXPECT_TRUE(master->IsMasterKey);
    EXPECT_FALSE(data->IsMasterKey);
    EXPECT_EQ(master->GetCreateSQL(),
              "CREATE MASTER KEY ENCRYPTION BY PASSWORD = NULL /* set password here */ \r\nGO");
    EXPECT_EQ(
        data->GetCreateSQL(),
        "CREATE SYMMETRIC KEY DataKey \r\n  WITH\r\n    ALGORITHM = AES_256\r\n"
        "  ENCRYPTION BY \r\n    CERTIFICATE SignCert,\r\n    PASSWORD = NULL /* set password here */\r\nGO");
    ASSERT_EQ(inner->GetEncryptionList().size(), 1);
    EXPECT_EQ(inner->GetEncryptionList().at(0).Kind, mskeSymmetricKey);
    for (TMSSymmetricKey *key : {master, data, inner})
        EXPECT_FALSE(key->IsModified());
}

TEST(MSKeys, EncryptionChanges)
{
    TStorageShop shop("storage2008.fixture", 10);
    TMSDatabase &db = shop.Db();
    db.SymmetricKeys->Refresh();
    TMSSymmetricKey *data = shop.Named(*db.SymmetricKeys, "DataKey");

    // A key encrypted by a password gains a certificate: opened by the
    // password, altered, closed.
    TMSSymmetricKey *pwKey = db.SymmetricKeys->AddItem();
    pwKey->SetIdentity("PwKey", QString(), -1);
    pwKey->SetEncryptionList({{KeyPlaceholderPassword(), mskePassword}});
    pwKey->ResetModifications(false);
    pwKey->ClearChanges();
    pwKey->SetEncryptionList({{KeyPlaceholderPassword(), mskePassword}, {"SignCert", mskeCertificate}});
    EXPECT_TRUE(pwKey->IsModified());
    EXPECT_EQ(pwKey->GetAlterSQL(), "OPEN SYMMETRIC KEY PwKey \r\n  DECRYPTION BY \r\n"
                                    "    PASSWORD = N'Enter the correct password.'\r\nGO\r\n\r\n"
                                    "ALTER SYMMETRIC KEY PwKey \r\n  ADD ENCRYPTION BY \r\n    CERTIFICATE SignCert\r\n"
                                    "GO\r\n\r\n"
                                    "CLOSE SYMMETRIC KEY PwKey\r\nGO");

    // Encrypting by another key of the database opens that key around the
    // ALTER; dropping the password asks for it.
    pwKey->SetEncryptionList({{"DataKey", mskeSymmetricKey}});
    EXPECT_EQ(pwKey->GetAlterSQL(),
              "OPEN SYMMETRIC KEY PwKey \r\n  DECRYPTION BY \r\n    PASSWORD = N'Enter the correct password.'\r\n"
              "GO\r\n\r\n"
              "OPEN SYMMETRIC KEY DataKey \r\n  DECRYPTION BY \r\n    CERTIFICATE SignCert -- WITH PASSWORD = N'Enter "
              "the correct password.'\r\n--  PASSWORD = N'Enter the correct password.'\r\nGO\r\n\r\n"
              "ALTER SYMMETRIC KEY PwKey \r\n  ADD ENCRYPTION BY \r\n    SYMMETRIC KEY DataKey\r\nGO\r\n\r\n"
              "CLOSE SYMMETRIC KEY DataKey\r\nGO\r\n\r\n"
              "ALTER SYMMETRIC KEY PwKey \r\n  DROP ENCRYPTION BY \r\n"
              "    PASSWORD = N'Enter the correct password.'\r\nGO\r\n\r\n"
              "CLOSE SYMMETRIC KEY PwKey\r\nGO");

    // Re-creating a key keeps its drop commented out behind a note.
    data->SetAlgorithm("AES_128");
    EXPECT_EQ(
        data->GetAlterSQL(),
        "-- Note: recreation of the symmetric key makes everything encrypted with the old key unreadable.\r\n"
        "-- Uncomment the code to recreate the key.\r\n-- DROP SYMMETRIC KEY DataKey \r\nGO\r\n\r\n"
        "CREATE SYMMETRIC KEY DataKey \r\n  WITH\r\n    ALGORITHM = AES_128\r\n"
        "  ENCRYPTION BY \r\n    CERTIFICATE SignCert,\r\n    PASSWORD = NULL /* set password here */\r\nGO");
    data->SetAlgorithm("AES_128");
    db.AsymmetricKeys->Refresh();
    TMSAsymmetricKey *app = db.AsymmetricKeys->GetItems(0);
    app->SetAlgorithm("RSA_4096");
    EXPECT_TRUE(app->GetAlterSQL().startsWith(
        "-- Note: recreation of the asymmetric key makes everything encrypted with the old key "
        "unreadable.\r\n"
        "-- Uncomment the code to recreate the key.\r\n-- DROP ASYMMETRIC KEY AppKey\r\nGO\r\n\r\n"
        "CREATE ASYMMETRIC KEY AppKey\r\n  WITH ALGORITHM = RSA_4096"));
}

TEST(MSKeys, CopiesKeepEncryptionsAndTheMasterKey)
{
    TStorageShop shop("storage2008.fixture", 10);
    TMSDatabase &db = shop.Db();
    db.SymmetricKeys->Refresh();
    TMSSymmetricKey *master = shop.Named(*db.SymmetricKeys, "##MS_DatabaseMasterKey##");
    TMSSymmetricKey *data = shop.Named(*db.SymmetricKeys, "DataKey");
    TMSSymmetricKey *masterCopy = db.SymmetricKeys->AddItem();
    masterCopy->SetIdentity(master->GetName(), QString(), -1);
    masterCopy->Assign(master);
    EXPECT_EQ(masterCopy->GetAlterSQL(),
              "CREATE MASTER KEY ENCRYPTION BY PASSWORD = NULL /* set password here */ \r\nGO");
    TMSSymmetricKey *dataCopy = db.SymmetricKeys->AddItem();
    dataCopy->SetIdentity("DataKey", QString(), -1);
    dataCopy->Assign(data);
    EXPECT_EQ(dataCopy->GetAlterSQL(),
              "CREATE SYMMETRIC KEY DataKey \r\n  WITH\r\n    ALGORITHM = AES_256\r\n  ENCRYPTION BY \r\n"
              "    CERTIFICATE SignCert,\r\n    PASSWORD = NULL /* set password here */\r\nGO");
    EXPECT_EQ(dataCopy->GetItemWithGrants()->OwnerObject(), dataCopy);
}

// ---- Names that would run as T-SQL ----

namespace
{

struct THostileNoteCase {
    const char *site;
    // The script of an object named `name` in `db`.
    std::function<QString(TMSDatabase &db, const QString &name)> script;
};

template <class TItem> TItem *HostileLoaded(TItem *item, const QString &name)
{
    item->SetIdentity(name, QString(), -1);
    return item;
}

} // namespace

TEST(HostileNotes, NamesStayInsideTheirNotesAndCommentedStatements)
{
    const THostileNoteCase cases[] = {
        {"re-created symmetric key",
         [](TMSDatabase &db, const QString &name) {
             TMSSymmetricKey *key = HostileLoaded(db.SymmetricKeys->AddItem(), name);
             key->SetEncryptionList({{name, mskeCertificate}, {name, mskeSymmetricKey}});
             key->SetAlgorithm(QStringLiteral("AES_256"));
             key->ResetModifications(false);
             key->ClearChanges();
             key->LoadedEncryptions = key->GetEncryptionList();
             key->SetAlgorithm(QStringLiteral("AES_128"));
             return key->GetAlterSQL();
         }},
        {"symmetric key opened by another",
         [](TMSDatabase &db, const QString &name) {
             TMSSymmetricKey *key = HostileLoaded(db.SymmetricKeys->AddItem(), name);
             return key->OpenKeySQL(name, {{name, mskeCertificate},
                                           {name, mskeAsymmetricKey},
                                           {KeyPlaceholderPassword(), mskePassword}});
         }},
        {"re-created asymmetric key",
         [](TMSDatabase &db, const QString &name) {
             TMSAsymmetricKey *key = HostileLoaded(db.AsymmetricKeys->AddItem(), name);
             key->SetAlgorithm(QStringLiteral("RSA_2048"));
             key->ResetModifications(false);
             key->ClearChanges();
             key->SetAlgorithm(QStringLiteral("RSA_4096"));
             return key->GetAlterSQL();
         }},
        {"password of a user",
         [](TMSDatabase &db, const QString &name) {
             TMSUser *user = db.Users->AddItem();
             user->SetIdentity(name, QString(), 5);
             user->SetUserKind(msutSSUser);
             user->ResetModifications(false);
             user->ClearChanges();
             user->SetPassword(QStringLiteral("x"));
             user->SetPassword(NoPasswordMarker());
             user->SetDefaultLanguage(QStringLiteral("Deutsch"));
             return user->GetAlterSQL();
         }},
        {"password of an application role",
         [](TMSDatabase &db, const QString &name) {
             TMSUser *role = db.Users->AddItem();
             role->SetIdentity(name, QString(), 5);
             role->SetUserKind(msutAppRole);
             role->ResetModifications(false);
             role->ClearChanges();
             role->SetPassword(QStringLiteral("x"));
             role->SetPassword(NoPasswordMarker());
             return role->GetAlterSQL();
         }},
    };
    for (const THostileNoteCase &c : cases) {
        for (const QString &name : HostileNames()) {
            SCOPED_TRACE(std::string(c.site) + ": " + name.toStdString());
            TFixtureDatabase fixture(QStringLiteral("security2008.fixture"), QStringLiteral("Shop"));
            fixture.Database->ServerVersion = 11;
            const QString script = c.script(*fixture.Database, name);
            ASSERT_FALSE(script.isEmpty());
            EXPECT_EQ(EscapedNameToken(script), QString()) << script.toStdString();
        }
    }
}
