/*
 * Exercises the settings that tie database objects to files on disk and run a command when a file
 * is created or updated. A configuration holds the settings, the list of file names and the common
 * options; two managers load and save the last two at paths resolved against its root folder, and
 * its runner starts the commands. Reports hooks into the configuration's two handlers, so the
 * tests see which commands ran, in what order, and what failed. The command tests need Unix tools
 * such as touch, sh and printf.
 */
#include "metadata/DDLToFiles.h"
#include "common/StoringClasses.h"
#include "platform/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs it. A failed assertion leaves just this function; the
// calling test goes on.
void WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects what a configuration's runner reports.
struct Reports {
    QStringList output, errors;
    // The handlers capture this, so the Reports must neither move nor go away while the
    // configuration still runs commands.
    void Attach(TDDLToFilesConfig &config)
    {
        config.OnOutput = [this](TDDLToFilesConfig *, const QString &t) { output << t; };
        config.OnError = [this](TDDLToFilesConfig *, const QString &t) { errors << t; };
    }
};

} // namespace

TEST(DDLToFiles, ObjectTypeNames)
{
    TMSDTFObjTypeConverter c;
    // Codes without a name give an empty text rather than an error: 12 and 20 lie between named
    // codes, and 34 follows the sequence code 33.
    for (int code : {12, 20, 34, -1})
        EXPECT_EQ(c.TypeToName(code), "") << code;
    EXPECT_EQ(c.TypeToName(0), "Table");
    EXPECT_EQ(c.TypeToName(24), "SymKey");
    EXPECT_EQ(c.TypeToName(10000), "SQL");
    int code = 0;
    EXPECT_TRUE(c.NameToType("sequence", code));
    EXPECT_EQ(code, 33);
    EXPECT_TRUE(c.NameToType("UDF", code));
    EXPECT_EQ(code, 3);
    // code still holds 3 from the lookup before, so -1 shows that a failed lookup overwrites it.
    EXPECT_FALSE(c.NameToType("Widget", code));
    EXPECT_EQ(code, -1);
}

TEST(DDLToFiles, ResolvePath)
{
    // Both parts are trimmed, an absolute file path wins over the root, and at most one leading
    // ../ is folded. For /data/ddl and ../../opt.xml the first step up removes ddl and the second
    // stays in the text, giving /data/../opt.xml. A root of / or /data is not shortened at all:
    // there the .. is kept as written.
    struct Case {
        const char *root, *file, *expected;
    } cases[] = {
        {"/data/ddl/", "../opt.xml", "/data/opt.xml"},
        {"/data/ddl", " ../../opt.xml ", "/data/../opt.xml"},
        {"/data/ddl/", "/etc/opt.xml", "/etc/opt.xml"},
        {"/", "../opt.xml", "/../opt.xml"},
        {"/data", "../opt.xml", "/data/../opt.xml"},
        {" /data/ddl ", "sub/names.txt", "/data/ddl/sub/names.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResolvePath(c.root, c.file), c.expected) << c.root << " + " << c.file;
}

TEST(DDLToFiles, FileNameIsSubstitutedIntoWholeArguments)
{
    const QString path = "/data/ddl/my table.sql";
    // The name is put in once the template has been split into arguments, so the blank in my
    // table.sql does not split it, with or without quotes in the template.
    EXPECT_EQ(SubstituteFileName("addfile {file_name}", path), (QStringList{"addfile", "my table.sql"}));
    EXPECT_EQ(SubstituteFileName("addfile \"{file_name}\"", path), (QStringList{"addfile", "my table.sql"}));
    EXPECT_EQ(SubstituteFileName("vcs add --file={FILE_NAME} -m 'new {file_name}'", path),
              (QStringList{"vcs", "add", "--file=my table.sql", "-m", "new my table.sql"}));
    EXPECT_EQ(SubstituteFileName("  ", path), QStringList());
    EXPECT_EQ(SubstituteFileName("addfile {file_name}", " "), QStringList());
    // Outside quotes a backslash keeps the blank after it, within double quotes it keeps a quote,
    // and within single quotes it is plain text. An empty pair of quotes still counts as an
    // argument.
    EXPECT_EQ(SplitCommandTemplate(R"(a\ b "c \"d\"" 'e\f' "")"),
              (QStringList{"a b", "c \"d\"", "e\\f", ""}));
    EXPECT_THROW(SplitCommandTemplate("a 'b"), Exception);
}

TEST(DDLToFiles, HostileObjectNameRunsNoExtraCommand)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    Reports reports;
    reports.Attach(*config);
    // If a shell read this name, its first quote would end the argument and touch pwned would run
    // as a command of its own, leaving a second file in the folder.
    const QString name = "a\"; touch pwned; \".sql";
    const QString path = dir.filePath(name);
    RunCommand(config->Runner(), "touch {file_name}", path);
    RunCommand(config->Runner(), "touch \"{file_name}\"", path);
    RunCommand(config->Runner(), "printf %s {file_name}", path);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join("|").toStdString();
    // The runner reports the command line first and then what the command printed, so the last
    // entry is the bare output of printf.
    EXPECT_EQ(reports.output.last(), name);
}

TEST(DDLToFiles, FileNameIsNeverTakenForAnOption)
{
    // Object names may begin with "-"; as a leading argument such a name
    // must still name the file, not switch an option of the command.
    EXPECT_EQ(SubstituteFileName("rm {file_name}", "/data/ddl/-rf.sql"), (QStringList{"rm", "./-rf.sql"}));
    // The name does not begin its argument here, so its dash cannot start an option and no ./ is
    // added.
    EXPECT_EQ(SubstituteFileName("vcs --file={file_name}", "/data/ddl/-x.sql"),
              (QStringList{"vcs", "--file=-x.sql"}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    Reports reports;
    reports.Attach(*config);
    // touch -c creates no file, so the file exists afterwards only if the name was passed as ./-c.
    const QString path = dir.filePath("-c");
    RunCommand(config->Runner(), "touch {file_name}", path);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join("|").toStdString();
}

TEST(DDLToFiles, CommandFailuresGoToTheErrorHandler)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    Reports reports;
    reports.Attach(*config);
    const QString path = dir.filePath("t.sql");
    RunCommand(config->Runner(), "sh -c 'pwd; exit 4'", path);
    // Two entries: the command line, then the folder that pwd printed, which is the one holding
    // the path's file. The output is reported even though the command goes on to fail.
    ASSERT_EQ(reports.output.size(), 2);
    EXPECT_EQ(reports.output[0], "sh -c 'pwd; exit 4'");
    EXPECT_EQ(QDir(reports.output[1]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(reports.errors, QStringList{"The command has finished with error (exit code 4)."});

    reports.errors.clear();
    RunCommand(config->Runner(), "/no/such/tool {file_name}", path);
    ASSERT_EQ(reports.errors.size(), 1);
    EXPECT_FALSE(reports.errors[0].isEmpty());

    reports.errors.clear();
    // SplitCommandTemplate throws on an open quote. Here that ends as one report, and no exception
    // leaves RunCommand.
    RunCommand(config->Runner(), "tool 'unterminated", path);
    EXPECT_EQ(reports.errors.size(), 1);
}

TEST(DDLToFiles, SavingRunsCreateAndUpdateCommandsInOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    Reports reports;
    reports.Attach(*config);
    config->SetRootFolder(dir.path() + "/");
    config->SetFileNamesFile("new/deeper/names.txt");
    // true ignores its arguments and prints nothing, so reports.output holds the command lines
    // alone.
    config->SetCommandAfterCreate("true created {file_name}");
    config->SetCommandBeforeUpdate("true updating {file_name}");
    TDTFObjFileName *item = config->ObjFileNames()->Add();
    item->SetFileName("dbo_T.sql");
    item->SetObjType(0);
    item->SetObjName("dbo.T");

    TDTFObjFileNamesManager *manager = config->ObjFileNamesManager();
    EXPECT_EQ(manager->FileName(), dir.path() + "/new/deeper/names.txt");
    manager->Save();
    // Save has to create new, new/deeper and the file. The command runs for the topmost new folder
    // and for the file but not for deeper, and the placeholder gets only the last part of each
    // path.
    EXPECT_EQ(reports.output, (QStringList{"true created new", "true created names.txt"}));
    EXPECT_EQ(ReadAll(manager->FileName()), "dbo_T.sql\tTable\tdbo.T\r\n");

    reports.output.clear();
    manager->Save();
    EXPECT_EQ(reports.output, QStringList{"true updating names.txt"});
    EXPECT_TRUE(reports.errors.isEmpty());
}

TEST(DDLToFiles, FileNamesListLines)
{
    TMSDTFObjTypeConverter c;
    // A line is cut into file name, optional type and object name. A file name in quotes may hold
    // blanks, with a doubled quote for one quote; a leading backslash is dropped. The second word
    // is a type only if the converter knows it: proc gives 2, while Widget gives -1 and stays in
    // front of the object name. Blank lines and lines with an open quote are refused.
    struct Case {
        const char *line;
        bool accepted;
        const char *fileName;
        int type;
        const char *objName;
    } cases[] = {
        {"dbo_T.sql\tTable\tdbo.T", true, "dbo_T.sql", 0, "dbo.T"},
        {"  \"my \"\"big\"\" file.sql\"  proc  dbo.P  ", true, "my \"big\" file.sql", 2, "dbo.P"},
        {"'quoted name.sql' View v", true, "quoted name.sql", 1, "v"},
        {"\\lead.sql", true, "lead.sql", -1, ""},
        {"x.sql\tWidget\tW", true, "x.sql", -1, "Widget\tW"},
        {"x.sql\tOrders", true, "x.sql", -1, "Orders"},
        {"\"unterminated.sql Table T", false, "", 0, ""},
        {"   ", false, "", 0, ""},
    };
    for (const Case &k : cases) {
        TDTFObjFileName item;
        ASSERT_EQ(ParseFileNameLine(k.line, &c, item), k.accepted) << k.line;
        if (!k.accepted)
            continue;
        EXPECT_EQ(item.GetFileName(), k.fileName) << k.line;
        EXPECT_EQ(item.GetObjType(), k.type) << k.line;
        EXPECT_EQ(item.GetObjName(), k.objName) << k.line;
    }

    TDTFObjFileName item;
    item.SetFileName("a \"b\".sql");
    // No type means no type column. CR and LF in the object name each become a blank, so the
    // record stays on one line and two blanks remain.
    item.SetObjType(-1);
    item.SetObjName("line\r\nbreak");
    EXPECT_EQ(FormatFileNameLine(item, &c), "\"a \"\"b\"\".sql\"\tline  break");
}

TEST(DDLToFiles, EveryFileNameSurvivesTheListLine)
{
    TMSDTFObjTypeConverter c;
    // A leading apostrophe would open a quoted name when read back, and an empty name would leave
    // nothing in its column, so writing has to guard both.
    for (const QString name : {"'lead quote.sql", "'q.sql", "", "it's.sql", "a \"b\".sql", "plain.sql"}) {
        TDTFObjFileName item;
        item.SetFileName(name);
        item.SetObjType(0);
        item.SetObjName("dbo.T");
        TDTFObjFileName read;
        ASSERT_TRUE(ParseFileNameLine(FormatFileNameLine(item, &c), &c, read)) << name.toStdString();
        EXPECT_EQ(read.GetFileName(), name);
        EXPECT_EQ(read.GetObjType(), 0) << name.toStdString();
        EXPECT_EQ(read.GetObjName(), "dbo.T") << name.toStdString();
    }
}

TEST(DDLToFiles, FileNamesListRoundTripKeepsEncoding)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    config->SetRootFolder(dir.path());
    config->SetFileNamesFile("names.txt");
    const QString path = dir.filePath("names.txt");
    // The second line has its quote after the file name and is kept; the third opens with a quote
    // that never closes and is skipped. That leaves 2 of 3 lines.
    const QString content =
        QStringLiteral("\"\u00e4 b.sql\"\tProc\tdbo.\u00c4rger\r\nbad \"line\r\n\"open.sql\r\n");
    QByteArray utf16("\xFF\xFE");
    for (QChar ch : content) {
        utf16 += char(ch.unicode() & 0xFF);
        utf16 += char(ch.unicode() >> 8);
    }
    WriteAll(path, utf16);

    // Must be gone after Load, which replaces the list instead of adding to it.
    config->ObjFileNames()->Add()->SetFileName("stale.sql");
    TDTFObjFileNamesManager *manager = config->ObjFileNamesManager();
    manager->Load();
    EXPECT_EQ(manager->Encoding(), dteUtf16);
    ASSERT_EQ(config->ObjFileNames()->Count(), 2);
    EXPECT_EQ(config->ObjFileNames()->Items(0)->GetFileName(), QStringLiteral("\u00e4 b.sql"));
    EXPECT_EQ(config->ObjFileNames()->Items(0)->GetObjName(), QStringLiteral("dbo.\u00c4rger"));
    EXPECT_EQ(config->ObjFileNames()->Items(1)->GetFileName(), "bad");

    manager->Save();
    // Save keeps the encoding that Load found. The length 6 is passed because the bytes hold
    // zeros, where a plain C string would end.
    EXPECT_TRUE(ReadAll(path).startsWith(QByteArray("\xFF\xFE\"\0\xE4\0", 6)));
    manager->Load();
    EXPECT_EQ(config->ObjFileNames()->Count(), 2);

    // A file without a mark written on Windows is read in its 8-bit code page.
    WriteAll(path, "caf\xe9.sql\tTable\tdbo.Caf\xe9\r\n");
    manager->Load();
    EXPECT_EQ(manager->Encoding(), dteSystem);
    ASSERT_EQ(config->ObjFileNames()->Count(), 1);
    EXPECT_EQ(config->ObjFileNames()->Items(0)->GetObjName(), QStringLiteral("dbo.Caf\u00e9"));

    QFile::remove(path);
    try {
        manager->Load();
        FAIL() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "The file '" + path + "' does not exist.");
    }
}

TEST(DDLToFiles, CommonOptionsFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto config = CreateMSDDLToFilesConfig();
    config->SetRootFolder(dir.path() + "/ddl/");
    config->SetCommonOptionsFile("../options.xml");
    TDTFCommonOptionsManager *manager = config->CommonOptionsManager();
    EXPECT_EQ(manager->FileName(), dir.path() + "/options.xml");

    TDTFCommonOptions *options = config->CommonOptions();
    TDTFObjTypeConfig *t = options->GetIncludedObjTypes()->Add();
    t->SetObjType(2);
    t->SetSubfolder("Procs");
    options->GetIncludedObjTypes()->Add()->SetObjType(12); // no name
    options->SetSubObjTempl("{object_name}_sub.sql");
    // Types are written by name. Code 12 has none, so its element is empty and reads back as -1
    // below. The templates for schema and non-schema objects were not set here and appear with
    // their defaults.
    EXPECT_EQ(manager->OptionsToText(),
              "\r\n<CommonOptions>"
              "\r\n\t<IncludedObjTypes>"
              "\r\n\t\t<ObjTypeConfig>\r\n\t\t\t<ObjType>Proc</ObjType>"
              "\r\n\t\t\t<Subfolder>Procs</Subfolder>\r\n\t\t</ObjTypeConfig>"
              "\r\n\t\t<ObjTypeConfig>\r\n\t\t\t<ObjType></ObjType>"
              "\r\n\t\t\t<Subfolder></Subfolder>\r\n\t\t</ObjTypeConfig>"
              "\r\n\t</IncludedObjTypes>"
              "\r\n\t<SubObjTempl>{object_name}_sub.sql</SubObjTempl>"
              "\r\n\t<SchemaObjTempl>{schema_name}_{object_name}.sql</SchemaObjTempl>"
              "\r\n\t<NonSchemaObjTempl>{object_name}.sql</NonSchemaObjTempl>"
              "\r\n</CommonOptions>");
    manager->Save();

    auto other = CreateMSDDLToFilesConfig();
    other->SetRootFolder(dir.path() + "/ddl");
    other->SetCommonOptionsFile("../options.xml");
    // Type 5 is there to be thrown away: Load replaces the list with the two stored entries.
    other->CommonOptions()->GetIncludedObjTypes()->Add()->SetObjType(5);
    other->CommonOptionsManager()->Load();
    TDTFObjTypeConfigs *read = other->CommonOptions()->GetIncludedObjTypes();
    ASSERT_EQ(read->Count(), 2);
    EXPECT_EQ(read->Items(0)->GetObjType(), 2);
    EXPECT_EQ(read->Items(0)->GetSubfolder(), "Procs");
    EXPECT_EQ(read->Items(1)->GetObjType(), -1);
    EXPECT_EQ(other->CommonOptions()->GetSubObjTempl(), "{object_name}_sub.sql");

    // A damaged file ends the load quietly with what was read.
    WriteAll(manager->FileName(), "<CommonOptions><SubObjTempl>x</SubObjTempl><Bogus>1</Bogus>");
    EXPECT_NO_THROW(other->CommonOptionsManager()->Load());
}

TEST(DDLToFiles, AssignCopiesSettingsAndLists)
{
    auto a = CreateMSDDLToFilesConfig();
    a->SetEnabled(true);
    a->SetRootFolder("/data/ddl");
    a->SetCommonOptionsFile("opt.xml");
    a->SetFileNamesFile("names.txt");
    a->SetConfirmFileName(false);
    a->SetCommandAfterCreate("add {file_name}");
    a->SetCommandBeforeUpdate("edit {file_name}");
    a->SetCommandAfterDelete("rm {file_name}");
    a->ObjFileNames()->Add()->SetFileName("x.sql");
    a->CommonOptions()->GetIncludedObjTypes()->Add()->SetObjType(1);
    a->CommonOptions()->SetSchemaObjTempl("{object_name}.sql");
    a->CommonOptions()->SetSubObjTempl("sub");

    auto b = CreateMSDDLToFilesConfig();
    // Assign leaves this template as the target has it, though it copies the one for schema
    // objects, so mine is still there at the end.
    b->CommonOptions()->SetSubObjTempl("mine");
    b->Assign(a.get());
    EXPECT_TRUE(b->GetEnabled());
    EXPECT_FALSE(b->GetConfirmFileName());
    EXPECT_EQ(b->GetCommandAfterDelete(), "rm {file_name}");
    // Neither path was set on b; each comes from the copied root folder and file setting.
    EXPECT_EQ(b->CommonOptionsManager()->FileName(), "/data/ddl/opt.xml");
    EXPECT_EQ(b->ObjFileNamesManager()->FileName(), "/data/ddl/names.txt");
    EXPECT_EQ(b->ObjFileNamesManager()->CommandAfterCreate(), "add {file_name}");
    EXPECT_EQ(b->CommonOptionsManager()->CommandBeforeUpdate(), "edit {file_name}");
    ASSERT_EQ(b->ObjFileNames()->Count(), 1);
    EXPECT_EQ(b->ObjFileNames()->Items(0)->GetFileName(), "x.sql");
    EXPECT_EQ(b->CommonOptions()->GetIncludedObjTypes()->Count(), 1);
    EXPECT_EQ(b->CommonOptions()->GetSchemaObjTempl(), "{object_name}.sql");
    EXPECT_EQ(b->CommonOptions()->GetSubObjTempl(), "mine");

    TDTFObjTypeConfigs configs;
    configs.Add();
    TDTFObjFileNames names;
    configs.Assign(&names); // another class: nothing happens
    EXPECT_EQ(configs.Count(), 1);
}

TEST(DDLToFiles, ConfigurationIsStoredThroughItsPublishedProperties)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A null value stands for a variable that was not set; the end of the test then removes it
    // instead of leaving an empty one.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME names the folder for a user's settings. Pointing it at the temporary folder
    // keeps the test away from the real ones, so this has to come before anything is stored.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    kv::KeyStoreTesting::ForgetAll();

    auto config = CreateMSDDLToFilesConfig();
    config->SetEnabled(true);
    config->SetRootFolder("/data/ddl");
    config->SetCommandAfterCreate("git add {file_name}");
    config->SetConfirmFileName(false);
    TRegistryStorage storage;
    storage.SetKeyPath("\\Software\\Quen\\Test\\DDLToFilesConfig");
    storage.SetInstance(config.get());
    storage.Save();

    // A fresh object, so the values checked below show what Load brought in. The key path set
    // above still applies; only the instance changes.
    auto back = CreateMSDDLToFilesConfig();
    storage.SetInstance(back.get());
    storage.Load();
    EXPECT_TRUE(back->GetEnabled());
    EXPECT_FALSE(back->GetConfirmFileName());
    EXPECT_EQ(back->GetRootFolder(), "/data/ddl");
    EXPECT_EQ(back->ObjFileNamesManager()->CommandAfterCreate(), "git add {file_name}");

    kv::KeyStoreTesting::ForgetAll();
    if (saved.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", saved);
}
