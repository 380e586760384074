// Filegroups and database files: size texts, file clauses, their own
// scripts, the CREATE DATABASE parts and the storage part of the database's
// change script, and their catalog reading on 2005 and 2008.

#include "MSDatabaseFixture.h"
#include "QStringPrinter.h"

#include "mssql/MSSQLFileGroups.h"
#include "mssql/MSSQLStorage.h"

#include <gtest/gtest.h>

namespace
{

struct TStorage {
    TStorage(const char *file, int version, const char *database)
        : Fixture(QString::fromLatin1(file), QString::fromUtf8(database))
    {
        Fixture.OpenConnection(version);
    }
    // Not connected: the scripts only.
    explicit TStorage(int version) : Fixture(QStringLiteral("kinds2012.fixture"), QStringLiteral("Shop"))
    {
        Fixture.Database->ServerVersion = version;
    }
    TMSFileGroups &Groups() { return *Fixture.Database->FileGroups; }
    TMSFiles &Files() { return *Fixture.Database->Files; }
    TMSFile *NewFile(const char *name, const char *fileName, const char *group, bool created)
    {
        TMSFile *file = Files().AddItem();
        file->SetIdentity(QString::fromLatin1(name), QString(), -1);
        file->SetFileName(QString::fromLatin1(fileName));
        file->FileGroupName = QString::fromLatin1(group);
        file->ResetModifications(false);
        file->ClearChanges();
        if (created)
            file->AddModification(mkCreated);
        return file;
    }
    TMSFileGroup *NewGroup(const char *name, TMSFileGroupType type, bool created)
    {
        TMSFileGroup *group = Groups().AddItem();
        group->SetIdentity(QString::fromLatin1(name), QString(), -1);
        group->FileGroupType = type;
        group->ResetModifications(false);
        group->ClearChanges();
        if (created)
            group->AddModification(mkCreated);
        return group;
    }
    TFixtureDatabase Fixture;
};

} // namespace

TEST(MSFileGroups, SizeTexts)
{
    const struct {
        qint64 pages;
        const char *text;
    } cases[] = {{1280, "10 MB"}, {100, "800 KB"}, {0, "0"}, {128, "1 MB"}, {1, "8 KB"}, {268435456, "2097152 MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(PagesToSizeText(c.pages), c.text) << c.pages;
}

TEST(MSFileGroups, FileClauses)
{
    TStorage storage(11);
    TMSFile *growing = storage.NewFile("Shop", "C:\\Data\\Shop.mdf", "PRIMARY", false);
    growing->SetSize(1280);
    growing->SetGrowth(10);
    growing->IsPercentGrowth = true;
    growing->SetMaxSize(-1);
    EXPECT_EQ(growing->GetFileSpecText(), "    NAME = Shop,\r\n    FILENAME = N'C:\\Data\\Shop.mdf',\r\n"
                                          "    SIZE = 10 MB,\r\n    MAXSIZE = UNLIMITED,\r\n    FILEGROWTH = 10 %");

    TMSFile *fixed = storage.NewFile("Arch", "C:\\Data\\it's.ndf", "Archive", false);
    fixed->SetSize(100);
    fixed->SetMaxSize(1280);
    fixed->IsPercentGrowth = true;
    EXPECT_EQ(fixed->GetFileSpecText(),
              "    NAME = Arch,\r\n    FILENAME = N'C:\\Data\\it''s.ndf',\r\n    SIZE = 800 KB,\r\n    FILEGROWTH = 0")
        << "no MAXSIZE without growth, and 0 is not a percentage";

    TMSFile *stream = storage.NewFile("Docs", "C:\\Data\\Docs", "Docs", false);
    stream->FileType = TMSFile::ftFileStream;
    stream->SetSize(1280);
    stream->SetGrowth(10);
    EXPECT_EQ(stream->GetFileSpecText(), "    NAME = Docs,\r\n    FILENAME = N'C:\\Data\\Docs'");

    TMSFile *log = storage.NewFile("Shop log", "C:\\Data\\Shop.ldf", "", true);
    log->FileType = TMSFile::ftLog;
    EXPECT_EQ(log->GetCreateSQL(), "ALTER DATABASE Shop\r\nADD LOG FILE (\r\n    NAME = [Shop log],\r\n"
                                   "    FILENAME = N'C:\\Data\\Shop.ldf',\r\n    FILEGROWTH = 0 )\r\nGO");
    EXPECT_EQ(fixed->GetCreateSQL(), "ALTER DATABASE Shop\r\nADD FILE (\r\n    NAME = Arch,\r\n"
                                     "    FILENAME = N'C:\\Data\\it''s.ndf',\r\n    SIZE = 800 KB,\r\n"
                                     "    FILEGROWTH = 0 )\r\n  TO FILEGROUP Archive\r\nGO");
}

TEST(MSFileGroups, UnlimitedValuesRecordNoChange)
{
    TStorage storage(11);
    TMSFile *file = storage.NewFile("Shop", "C:\\a.mdf", "PRIMARY", false);
    file->SetMaxSize(-1);
    file->SetGrowth(-1);
    EXPECT_FALSE(file->IsModified());
    EXPECT_EQ(file->GetChanges(), 0);
    file->SetMaxSize(0);
    file->SetGrowth(0);
    EXPECT_EQ(file->GetChanges(), 0);
    file->SetGrowth(128);
    EXPECT_TRUE(file->IsChanged(TMSFile::fcGrowth));
    file->SetMaxSize(2560);
    file->SetSize(1280);
    file->SetFileName("D:\\b.mdf");
    EXPECT_EQ(file->GetAlterSQL(), "ALTER DATABASE Shop\r\nMODIFY FILE (\r\n    NAME = Shop, \r\n    SIZE = 10 MB, MAXSIZE = 20 MB, \r\n"
                                   "    FILEGROWTH = 1 MB, FILENAME = N'D:\\b.mdf' )\r\nGO");

    // MODIFY FILE with NAME alone is refused by the server: a change the
    // file cannot script (a comment) writes nothing.
    TMSFile *commented = storage.NewFile("Other", "C:\\o.ndf", "PRIMARY", false);
    commented->SetComment("Not kept by the server");
    EXPECT_EQ(commented->GetAlterSQL(), "");

    // 2000 cannot move a file: a new file name records nothing.
    TStorage old(8);
    TMSFile *file2000 = old.NewFile("Shop", "C:\\a.mdf", "PRIMARY", false);
    file2000->SetFileName("D:\\b.mdf");
    EXPECT_FALSE(file2000->IsModified());
}

TEST(MSFileGroups, RenamesAndDrops)
{
    const struct {
        int version;
        const char *group;
        const char *file;
    } cases[] = {
        {8, "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive NAME = [Old data]\r\nGO",
         "ALTER DATABASE Shop\r\nMODIFY FILE (\r\nNAME = Arch, NEWNAME = [Arch 2] )\r\nGO"},
        {7, "", ""},
    };
    for (const auto &c : cases) {
        TStorage storage(c.version);
        TMSFileGroup *group = storage.NewGroup("Archive", msfgtFile, false);
        group->SetName("Old data");
        EXPECT_EQ(group->GetAlterSQL(), c.group) << c.version;
        TMSFile *file = storage.NewFile("Arch", "C:\\a.ndf", "Archive", false);
        file->SetName("Arch 2");
        EXPECT_EQ(file->GetAlterSQL(), c.file) << c.version;
    }
    TStorage storage(11);
    EXPECT_EQ(storage.NewGroup("Archive", msfgtFile, false)->GetDropScript(),
              "ALTER DATABASE Shop\r\nREMOVE FILEGROUP Archive\r\nGO");
    EXPECT_EQ(storage.NewFile("Arch", "", "", false)->GetDropScript(), "ALTER DATABASE Shop\r\nREMOVE FILE Arch\r\nGO");
}

TEST(MSFileGroups, GroupScripts)
{
    TStorage storage(10);
    TMSFileGroup *docs = storage.NewGroup("Docs", msfgtFileStream, true);
    docs->SetIsDefault(true);
    EXPECT_EQ(docs->GetCreateSQL(), "ALTER DATABASE Shop\r\nADD FILEGROUP Docs CONTAINS FILESTREAM\r\nGO\r\n\r\n"
                                    "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Docs DEFAULT\r\nGO");
    TStorage old(9);
    EXPECT_EQ(old.NewGroup("Docs", msfgtFileStream, true)->GetCreateSQL(),
              "ALTER DATABASE Shop\r\nADD FILEGROUP Docs\r\nGO");

    // Losing the default role writes nothing: another group takes it.
    TMSFileGroup *archive = storage.NewGroup("Archive", msfgtFile, false);
    archive->SetIsDefault(true);
    archive->ResetModifications(false);
    archive->ClearChanges();
    archive->SetIsDefault(false);
    archive->SetIsReadOnly(true);
    EXPECT_EQ(archive->GetAlterSQL(), "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive READONLY\r\nGO");
    archive->SetIsDefault(true);
    archive->SetIsReadOnly(false);
    EXPECT_EQ(archive->GetAlterSQL(), "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive DEFAULT\r\nGO\r\n\r\n"
                                      "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive READWRITE\r\nGO");
}

// A new group, data or FILESTREAM, is added plain; DEFAULT and READONLY
// follow only after the files of the script, since the server refuses them
// on a group without files.
TEST(MSFileGroups, NewGroupIsSetDefaultOrReadOnlyAfterItsFiles)
{
    for (const TMSFileGroupType type : {msfgtFile, msfgtFileStream}) {
        TStorage storage(10);
        const bool stream = type == msfgtFileStream;
        TMSFileGroup *group = storage.NewGroup("Hist", type, true);
        group->SetIsDefault(true);
        group->SetIsReadOnly(true);
        TMSFile *file = storage.NewFile("Hist1", "C:\\h.ndf", "Hist", true);
        if (stream)
            file->FileType = TMSFile::ftFileStream;

        const QString expected =
            QStringLiteral("ALTER DATABASE Shop\r\nADD FILEGROUP Hist%1\r\nGO\r\n\r\n")
                .arg(stream ? " CONTAINS FILESTREAM" : "") +
            "ALTER DATABASE Shop\r\nADD FILE (\r\n    NAME = Hist1,\r\n    FILENAME = N'C:\\h.ndf'" +
            (stream ? "" : ",\r\n    FILEGROWTH = 0") +
            " )\r\n  TO FILEGROUP Hist\r\nGO\r\n\r\n"
            "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Hist DEFAULT\r\nGO\r\n\r\n"
            "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Hist READONLY\r\nGO\r\n\r\n";
        EXPECT_EQ(storage.Fixture.Database->GetStorageAlterSQL(), expected) << int(type);
        // The group is left as it was.
        EXPECT_TRUE(group->GetIsDefault());
        EXPECT_TRUE(group->GetIsReadOnly());
        EXPECT_TRUE(group->IsNew());
    }
}

TEST(MSFileGroups, ChangedFileStreamGroupWaitsForTheFiles)
{
    TStorage storage(10);
    TMSFileGroup *docs = storage.NewGroup("Docs", msfgtFileStream, false);
    docs->SetIsDefault(true);
    const quint16 changes = docs->GetChanges();
    QString deferred, main;
    docs->GetDatabaseAlterSQL(deferred, main);
    EXPECT_EQ(main, "");
    EXPECT_EQ(deferred, "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Docs DEFAULT\r\nGO");
    EXPECT_EQ(docs->GetChanges(), changes);

    // An existing data group is changed in place, before the files.
    TMSFileGroup *archive = storage.NewGroup("Archive", msfgtFile, false);
    archive->SetIsReadOnly(true);
    archive->GetDatabaseAlterSQL(deferred, main);
    EXPECT_EQ(main, "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive READONLY\r\nGO");
    EXPECT_EQ(deferred, "");
}

TEST(MSFileGroups, CreateDatabasePartsOf2012)
{
    TStorage storage("kinds2012.fixture", 11, "Shop");
    storage.Groups().Refresh();
    storage.Files().Refresh();
    ASSERT_EQ(storage.Groups().Count(), 3);
    ASSERT_EQ(storage.Files().Count(), 4);
    EXPECT_EQ(storage.Groups().GetDefaultFileGroupName(), "PRIMARY");
    // A group without files, the default one included, is added after the
    // database.
    storage.Groups().GetItems(0)->SetIsDefault(false);
    storage.NewGroup("Empty", msfgtFile, false)->SetIsDefault(true);
    EXPECT_EQ(storage.Groups().GetDefaultFileGroupName(), "Empty");
    // PRIMARY comes first wherever it stands.
    storage.Groups().GetItems(0)->SetIndex(2);
    const int before = int(storage.Fixture.Batches().size());

    QString statements, fileSpecs;
    storage.Groups().GetCreateDatabaseText(statements, fileSpecs);
    EXPECT_EQ(fileSpecs, "PRIMARY\r\n"
                         "  ( NAME = Shop,\r\n    FILENAME = N'C:\\Data\\Shop.mdf',\r\n    SIZE = 10 MB,\r\n"
                         "    MAXSIZE = UNLIMITED,\r\n    FILEGROWTH = 10 % ),\r\n"
                         "FILEGROUP Archive\r\n"
                         "  ( NAME = Shop_arch,\r\n    FILENAME = N'C:\\Data\\it''s arch.ndf',\r\n    SIZE = 1 MB,\r\n"
                         "    FILEGROWTH = 0 ),\r\n"
                         "FILEGROUP Docs CONTAINS FILESTREAM\r\n"
                         "  ( NAME = Shop_docs,\r\n    FILENAME = N'C:\\Data\\Docs' )");
    EXPECT_EQ(statements, "ALTER DATABASE Shop\r\nMODIFY FILEGROUP Archive READONLY\r\nGO\r\n\r\n"
                          "ALTER DATABASE Shop\r\nADD FILEGROUP Empty\r\nGO");
    EXPECT_EQ(storage.Groups().GetLogFilesText(),
              "  ( NAME = Shop_log,\r\n    FILENAME = N'C:\\Data\\Shop_log.ldf',\r\n    SIZE = 800 KB,\r\n"
              "    MAXSIZE = 2097152 MB,\r\n    FILEGROWTH = 10 % )");
    EXPECT_EQ(int(storage.Fixture.Batches().size()), before) << "fresh loads are not read again";

    const QString create = storage.Fixture.Database->GetCreateSQL();
    EXPECT_TRUE(create.startsWith("CREATE DATABASE Shop\r\nON PRIMARY\r\n  ( NAME = Shop,")) << create.toStdString();
    EXPECT_TRUE(create.contains("FILEGROWTH = 0 ),\r\nFILEGROUP Docs CONTAINS FILESTREAM\r\n")) << create.toStdString();
    EXPECT_TRUE(create.contains("N'C:\\Data\\Docs' )\r\nLOG ON\r\n  ( NAME = Shop_log,")) << create.toStdString();
    EXPECT_TRUE(create.endsWith("FILEGROWTH = 10 % )\r\nGO\r\n\r\n" + statements)) << create.toStdString();

    EXPECT_EQ(storage.Groups().GetItems(0)->GetFileCount(), 1);
}

TEST(MSFileGroups, LoadsFromTheCatalogOfEachVersion)
{
    struct TCase {
        const char *fixture;
        int version;
        QStringList groups;
        QStringList files;
    };
    const TCase cases[] = {
        {"filegroups2005.fixture", 9,
         {"PRIMARY default=1 ro=0 fs=0", "Archive default=0 ro=1 fs=0"},
         {"Arch type=0 pct=0 size=128 max=0 growth=0 group=Archive D:\\Data\\Arch.ndf",
          "Shop type=0 pct=1 size=1280 max=-1 growth=10 group=PRIMARY D:\\Data\\Shop.mdf",
          "Shop_log type=1 pct=0 size=100 max=268435456 growth=1280 group= D:\\Data\\Shop_log.ldf"}},
        {"filegroups2008.fixture", 10,
         {"PRIMARY default=0 ro=0 fs=0", "Archive default=1 ro=0 fs=0", "Docs default=0 ro=1 fs=1"},
         {"Arch type=0 pct=0 size=128 max=0 growth=0 group=Archive D:\\Data\\Arch.ndf",
          "Docs type=2 pct=0 size=0 max=-1 growth=0 group=Docs D:\\Data\\Docs",
          "Shop type=0 pct=1 size=1280 max=-1 growth=10 group=PRIMARY D:\\Data\\Shop.mdf",
          "Shop_log type=1 pct=0 size=100 max=268435456 growth=1280 group= D:\\Data\\Shop_log.ldf"}},
    };
    for (const TCase &c : cases) {
        TStorage storage(c.fixture, c.version, "Sh]op");
        storage.Groups().Refresh();
        storage.Files().Refresh();
        QStringList groups, files;
        for (int i = 0; i < storage.Groups().Count(); ++i) {
            const TMSFileGroup *g = storage.Groups().GetItems(i);
            groups << QStringLiteral("%1 default=%2 ro=%3 fs=%4")
                          .arg(g->GetName())
                          .arg(int(g->GetIsDefault()))
                          .arg(int(g->GetIsReadOnly()))
                          .arg(int(g->FileGroupType));
        }
        for (int i = 0; i < storage.Files().Count(); ++i) {
            const TMSFile *f = storage.Files().GetItems(i);
            files << QStringLiteral("%1 type=%2 pct=%3 size=%4 max=%5 growth=%6 group=%7 %8")
                         .arg(f->GetName())
                         .arg(int(f->FileType))
                         .arg(int(f->IsPercentGrowth))
                         .arg(f->GetSize())
                         .arg(f->GetMaxSize())
                         .arg(f->GetGrowth())
                         .arg(f->FileGroupName, f->GetFileName());
        }
        EXPECT_EQ(groups, c.groups) << c.fixture;
        EXPECT_EQ(files, c.files) << c.fixture;
        EXPECT_EQ(storage.Fixture.Batches().size(), 2) << c.fixture;
        EXPECT_EQ(storage.Files().GetItems(0)->GetCreateSQL().left(27), "ALTER DATABASE [Sh]]op]\r\nAD");
    }
}
