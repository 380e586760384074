#pragma once

// Settings of the object-definition export, which keeps each object's
// definition in a file of its own below a root folder: the common options
// (an XML file), the list of object file names (a text file), and the user's
// commands run when such a file is updated or created. Commands are split
// into arguments and run without a shell; the file name is substituted as
// whole text into the arguments, so no character of it can change what runs.

#include "common/CommandLineTool.h"
#include "platform/Collection.h"
#include "platform/Reflection.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// --- Object-type names ------------------------------------------------------------

// Turns object-type codes into the names used in the export's files and back.
class TDTFObjTypeConverter
{
public:
    virtual ~TDTFObjTypeConverter() = default;
    // The code of a name; false (and code -1) when the name is unknown.
    virtual bool NameToType(const QString &name, int &code) const = 0;
    // The name of a code; empty when the code has none.
    virtual QString TypeToName(int code) const = 0;
};

// The SQL Server object kinds ("Table", "Proc", "SymKey" ...); names are
// accepted without regard to case, the first name of a kind is written.
class TMSDTFObjTypeConverter : public TDTFObjTypeConverter
{
public:
    bool NameToType(const QString &name, int &code) const override;
    QString TypeToName(int code) const override;
};

using TDTFObjTypeConverterFactory = std::function<std::unique_ptr<TDTFObjTypeConverter>()>;

// --- Options and lists --------------------------------------------------------------

// One object type the export includes, with the sub-folder of its files.
class TDTFObjTypeConfig : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TDTFObjTypeConfig)
    Q_PROPERTY(int ObjType READ GetObjType WRITE SetObjType)
    Q_PROPERTY(QString Subfolder READ GetSubfolder WRITE SetSubfolder)

public:
    explicit TDTFObjTypeConfig(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;

    int GetObjType() const { return m_objType; }
    void SetObjType(int v) { m_objType = v; }
    QString GetSubfolder() const { return m_subfolder; }
    void SetSubfolder(const QString &v) { m_subfolder = v; }

private:
    int m_objType = 0;
    QString m_subfolder;
};

class TDTFObjTypeConfigs : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TDTFObjTypeConfigs)

public:
    TDTFObjTypeConfigs();
    TDTFObjTypeConfig *Add() { return static_cast<TDTFObjTypeConfig *>(TCollection::Add()); }
    TDTFObjTypeConfig *Items(int index) const { return static_cast<TDTFObjTypeConfig *>(GetItem(index)); }
    // From a collection of this class: clears and copies every item; from
    // anything else nothing.
    void Assign(const TPersistent *source) override;
};

// The file of one object: its type (-1 when unknown), name and file name.
class TDTFObjFileName : public TCollectionItem
{
    Q_GADGET
    KV_PUBLISHED(TDTFObjFileName)
    Q_PROPERTY(int ObjType READ GetObjType WRITE SetObjType)
    Q_PROPERTY(QString ObjName READ GetObjName WRITE SetObjName)
    Q_PROPERTY(QString FileName READ GetFileName WRITE SetFileName)

public:
    explicit TDTFObjFileName(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    void Assign(const TPersistent *source) override;

    int GetObjType() const { return m_objType; }
    void SetObjType(int v) { m_objType = v; }
    QString GetObjName() const { return m_objName; }
    void SetObjName(const QString &v) { m_objName = v; }
    QString GetFileName() const { return m_fileName; }
    void SetFileName(const QString &v) { m_fileName = v; }

private:
    int m_objType = -1;
    QString m_objName;
    QString m_fileName;
};

class TDTFObjFileNames : public TCollection
{
    Q_GADGET
    KV_PUBLISHED(TDTFObjFileNames)

public:
    TDTFObjFileNames();
    TDTFObjFileName *Add() { return static_cast<TDTFObjFileName *>(TCollection::Add()); }
    TDTFObjFileName *Items(int index) const { return static_cast<TDTFObjFileName *>(GetItem(index)); }
    void Assign(const TPersistent *source) override;
};

// The export's common options: the object types included and the file-name
// templates for objects in a schema, outside one, and for sub-objects.
class TDTFCommonOptions : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TDTFCommonOptions)
    Q_PROPERTY(TDTFObjTypeConfigs *IncludedObjTypes READ GetIncludedObjTypes)
    Q_PROPERTY(QString SubObjTempl READ GetSubObjTempl WRITE SetSubObjTempl)
    Q_PROPERTY(QString SchemaObjTempl READ GetSchemaObjTempl WRITE SetSchemaObjTempl)
    Q_PROPERTY(QString NonSchemaObjTempl READ GetNonSchemaObjTempl WRITE SetNonSchemaObjTempl)

public:
    TDTFCommonOptions();
    // Copies the included types and the schema and non-schema templates; the
    // sub-object template stays.
    void Assign(const TPersistent *source) override;

    TDTFObjTypeConfigs *GetIncludedObjTypes() const { return m_included.get(); }
    QString GetSubObjTempl() const { return m_subObjTempl; }
    void SetSubObjTempl(const QString &v) { m_subObjTempl = v; }
    QString GetSchemaObjTempl() const { return m_schemaObjTempl; }
    void SetSchemaObjTempl(const QString &v) { m_schemaObjTempl = v; }
    QString GetNonSchemaObjTempl() const { return m_nonSchemaObjTempl; }
    void SetNonSchemaObjTempl(const QString &v) { m_nonSchemaObjTempl = v; }

private:
    std::unique_ptr<TDTFObjTypeConfigs> m_included;
    QString m_subObjTempl;
    QString m_schemaObjTempl = QStringLiteral("{schema_name}_{object_name}.sql");
    QString m_nonSchemaObjTempl = QStringLiteral("{object_name}.sql");
};

// --- Files and commands ---------------------------------------------------------------

// The text encoding of a settings file.
enum TDTFEncoding { dteSystem = 0, dteUtf8 = 1, dteUtf16 = 2 };

// A file below `rootFolder`: an absolute `file` as it stands, else joined to
// the root, each leading "../" of the file taking one folder off the root
// (never past "/").
QString ResolvePath(const QString &rootFolder, const QString &file);

// Splits a command template into its arguments as a POSIX shell would split
// words ('...' and "..." quoting, backslash escapes), without any expansion.
// Raises Exception for an unterminated quote.
QStringList SplitCommandTemplate(const QString &command);

// The arguments of `command` with every "{file_name}" (in any case) replaced
// by the name part of `path`; an argument that would begin with "-" that way
// gets "./" before the name. Empty when the command or the path is blank.
QStringList SubstituteFileName(const QString &command, const QString &path);

// Runs `command` for `path` in the path's folder: the command line goes to
// the runner's output handler first; a failure to start, and an exit code
// other than 0, go to its error handler. Nothing happens for a blank command
// or path.
void RunCommand(ICommandLineTool *runner, const QString &command, const QString &path);

// Writes `text` to `path` in `encoding`, creating missing folders, running
// the before-update command when the file existed and the after-create
// command for the first folder created and for a new file. Failures of the
// commands go to the runner's error handler; a failure to write raises.
void WriteFileWithCommands(const QString &path, TDTFEncoding encoding, const QString &text,
                           const QString &afterCreateCommand, const QString &beforeUpdateCommand,
                           ICommandLineTool *runner);

// Reads a settings file: a UTF-16 or UTF-8 byte-order mark decides the
// encoding; without one the file is the system's 8-bit form (UTF-8, or
// Windows-1252 for bytes that are not valid UTF-8).
QString ReadTextFile(const QString &path, TDTFEncoding &encoding);

// Parses one line of the file-names list into `item`; false for a line to skip.
bool ParseFileNameLine(const QString &line, const TDTFObjTypeConverter *converter, TDTFObjFileName &item);

// The list line of an item.
QString FormatFileNameLine(const TDTFObjFileName &item, const TDTFObjTypeConverter *converter);

// Keeps one of the export's settings files.
class TDTFFileManager
{
public:
    TDTFFileManager(const TDTFObjTypeConverter *converter, ICommandLineTool *runner)
        : m_converter(converter), m_runner(runner)
    {
    }
    virtual ~TDTFFileManager() = default;
    virtual void Load() = 0;
    virtual void Save() = 0;

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &path) { m_fileName = path; }
    TDTFEncoding Encoding() const { return m_encoding; }
    void SetCommands(const QString &beforeUpdate, const QString &afterCreate)
    {
        m_beforeUpdate = beforeUpdate;
        m_afterCreate = afterCreate;
    }
    QString CommandBeforeUpdate() const { return m_beforeUpdate; }
    QString CommandAfterCreate() const { return m_afterCreate; }

protected:
    // Reads the file, remembering its encoding; raises when it is missing.
    QString ReadFile();
    void WriteFile(const QString &text);

    QString m_fileName;
    TDTFEncoding m_encoding = dteSystem;
    const TDTFObjTypeConverter *m_converter;
    ICommandLineTool *m_runner;
    QString m_beforeUpdate;
    QString m_afterCreate;
};

class TDTFCommonOptionsManager : public TDTFFileManager
{
public:
    TDTFCommonOptionsManager(TDTFCommonOptions *options, const TDTFObjTypeConverter *converter,
                             ICommandLineTool *runner)
        : TDTFFileManager(converter, runner), m_options(options)
    {
    }
    void Load() override;
    void Save() override;

    // The options as the file holds them.
    QString OptionsToText();
    void OptionsFromText(const QString &text);

private:
    TDTFCommonOptions *m_options;
};

class TDTFObjFileNamesManager : public TDTFFileManager
{
public:
    TDTFObjFileNamesManager(TDTFObjFileNames *list, const TDTFObjTypeConverter *converter,
                            ICommandLineTool *runner)
        : TDTFFileManager(converter, runner), m_list(list)
    {
    }
    void Load() override;
    void Save() override;

private:
    TDTFObjFileNames *m_list;
};

// --- The configuration ------------------------------------------------------------------

class TDDLToFilesConfig : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TDDLToFilesConfig)
    Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)
    Q_PROPERTY(QString RootFolder READ GetRootFolder WRITE SetRootFolder)
    Q_PROPERTY(QString FileNamesFile READ GetFileNamesFile WRITE SetFileNamesFile)
    Q_PROPERTY(QString CommonOptionsFile READ GetCommonOptionsFile WRITE SetCommonOptionsFile)
    Q_PROPERTY(bool ConfirmFileName READ GetConfirmFileName WRITE SetConfirmFileName)
    Q_PROPERTY(QString CommandBeforeUpdate READ GetCommandBeforeUpdate WRITE SetCommandBeforeUpdate)
    Q_PROPERTY(QString CommandAfterCreate READ GetCommandAfterCreate WRITE SetCommandAfterCreate)
    Q_PROPERTY(QString CommandAfterDelete READ GetCommandAfterDelete WRITE SetCommandAfterDelete)
    Q_CLASSINFO("kv.default.Enabled", "False")
    Q_CLASSINFO("kv.default.ConfirmFileName", "True")

public:
    // (configuration, text): the command runner's output and error texts,
    // trailing blanks removed.
    using TTextEvent = std::function<void(TDDLToFilesConfig *, const QString &text)>;

    explicit TDDLToFilesConfig(const TDTFObjTypeConverterFactory &converterClass);
    ~TDDLToFilesConfig() override;

    // From another configuration: every setting, the options and the list.
    void Assign(const TPersistent *source) override;

    TTextEvent OnOutput;
    TTextEvent OnError;

    TDTFCommonOptions *CommonOptions() const { return m_options.get(); }
    TDTFObjFileNames *ObjFileNames() const { return m_fileNames.get(); }
    TDTFCommonOptionsManager *CommonOptionsManager() const { return m_optionsManager.get(); }
    TDTFObjFileNamesManager *ObjFileNamesManager() const { return m_fileNamesManager.get(); }
    const TDTFObjTypeConverter *Converter() const { return m_converter.get(); }
    TCommandLineTool *Runner() const { return m_runner.get(); }

    bool GetEnabled() const { return m_enabled; }
    void SetEnabled(bool v) { m_enabled = v; }
    QString GetRootFolder() const { return m_rootFolder; }
    void SetRootFolder(const QString &v);
    QString GetFileNamesFile() const { return m_fileNamesFile; }
    void SetFileNamesFile(const QString &v);
    QString GetCommonOptionsFile() const { return m_commonOptionsFile; }
    void SetCommonOptionsFile(const QString &v);
    bool GetConfirmFileName() const { return m_confirmFileName; }
    void SetConfirmFileName(bool v) { m_confirmFileName = v; }
    QString GetCommandBeforeUpdate() const { return m_commandBeforeUpdate; }
    void SetCommandBeforeUpdate(const QString &v);
    QString GetCommandAfterCreate() const { return m_commandAfterCreate; }
    void SetCommandAfterCreate(const QString &v);
    QString GetCommandAfterDelete() const { return m_commandAfterDelete; }
    void SetCommandAfterDelete(const QString &v) { m_commandAfterDelete = v; }

private:
    void PassCommands();

    std::unique_ptr<TCommandLineTool> m_runner;
    std::unique_ptr<TDTFObjTypeConverter> m_converter;
    std::unique_ptr<TDTFCommonOptions> m_options;
    std::unique_ptr<TDTFCommonOptionsManager> m_optionsManager;
    std::unique_ptr<TDTFObjFileNames> m_fileNames;
    std::unique_ptr<TDTFObjFileNamesManager> m_fileNamesManager;

    bool m_enabled = false;
    QString m_rootFolder;
    QString m_fileNamesFile;
    QString m_commonOptionsFile;
    bool m_confirmFileName = true;
    QString m_commandBeforeUpdate;
    QString m_commandAfterCreate;
    QString m_commandAfterDelete;
};

// A new configuration with the SQL Server object-type names.
std::unique_ptr<TDDLToFilesConfig> CreateMSDDLToFilesConfig();

// --- Definition-extraction properties of the SQL Server database --------------------

// An option group without settings.
class TMSExtractDefinitionStorage : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TMSExtractDefinitionStorage)

public:
    void Assign(const TPersistent *source) override;
};

// Two option groups without settings; stored as an empty key.
class TMSExtractDefinitionProperties : public TPersistent
{
    Q_GADGET
    KV_PUBLISHED(TMSExtractDefinitionProperties)

public:
    // Assigns group to group.
    void Assign(const TPersistent *source) override;
    TMSExtractDefinitionStorage *Group(int index) const
    {
        return index == 0 ? m_first.get() : m_second.get();
    }

private:
    std::unique_ptr<TMSExtractDefinitionStorage> m_first = std::make_unique<TMSExtractDefinitionStorage>();
    std::unique_ptr<TMSExtractDefinitionStorage> m_second = std::make_unique<TMSExtractDefinitionStorage>();
};
