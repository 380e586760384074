/*
 * Keeps an export's settings in two files, an XML file of common options and a text list of object
 * file names, and runs the user's commands around their writing. A configuration owns the data,
 * the type-name converter, the command runner and one manager for each file, and its setters push
 * resolved paths and commands into those managers. Loading goes through ReadFile, which remembers
 * the encoding it finds, and then through the XML serializer or the line parser. Saving builds the
 * text first and hands it to WriteFileWithCommands with that encoding. Command failures reach the
 * error handler as text, while failures to read or write raise.
 */
#include "metadata/DDLToFiles.h"

#include "common/QuenCommonFunx.h"
#include "common/XMLSerializer.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <mutex>

// --- Object-type names ------------------------------------------------------------

namespace
{

// One object kind with its accepted spellings. The order of the names matters: TypeToName takes
// the first one, so putting another in front changes what is written to the files.
struct TypeNames {
    int code;
    std::initializer_list<const char *> names;
};

// The codes are not contiguous (12 and 13 have no row, for instance), so a row is found by its
// code and not by its position. Both directions of the conversion use this table, and each row
// needs at least one name because TypeToName dereferences the first.
const TypeNames kTypeNames[] = {
    {0, {"Table", "Tbl"}},
    {1, {"View"}},
    {2, {"Proc", "Procedure"}},
    {3, {"Func", "Function", "UDF"}},
    {4, {"Type", "UDT"}},
    {5, {"Default"}},
    {6, {"Rule"}},
    {7, {"User"}},
    {8, {"Schema"}},
    {9, {"Assembly", "Asmbl"}},
    {10, {"Trigger", "Trig"}},
    {11, {"Index", "Idx"}},
    {14, {"XMLSchemaColl", "XMLSchemaCollection"}},
    {15, {"PartFunc", "PartitionFunc", "PartitionFunction"}},
    {16, {"PartScheme", "PartitionScheme"}},
    {17, {"Synonym", "Syn"}},
    {18, {"DDLTrig", "DDLTrigger"}},
    {19, {"Agg", "Aggregate"}},
    {22, {"Role", "AppRole"}},
    {23, {"FTCatalog", "FTCat", "FullTextCatalog"}},
    {24, {"SymKey", "SymmKey", "SymmetricKey"}},
    {25, {"AsymKey", "AsymmKey", "AsymmetricKey"}},
    {26, {"Cert", "Certificate"}},
    {27, {"MsgType", "MessageType"}},
    {28, {"Contr", "Contract"}},
    {29, {"Queue"}},
    {30, {"Service"}},
    {31, {"Route"}},
    {32, {"RemoteSrvcBnd", "RemoteServiceBinding"}},
    {33, {"Seq", "Sequence"}},
    {10000, {"SQL"}},
};

// Built on the first lookup and kept for the life of the program.
const QHash<QString, int> &NameTable()
{
    // The initializer of a function-local static runs once even when several threads make the
    // first call, and the table is only read after that.
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (const TypeNames &row : kTypeNames)
            for (const char *name : row.names)
                t.insert(QString::fromLatin1(name).toCaseFolded(), row.code);
        return t;
    }();
    return table;
}

} // namespace

// The name is case-folded in the same way as the keys of NameTable; folding only one side would
// make lookups miss. "PROCEDURE" becomes "procedure" and gives 2, which TypeToName later turns
// into "Proc", so an alias is not kept through a load and a save.
bool TMSDTFObjTypeConverter::NameToType(const QString &name, int &code) const
{
    auto it = NameTable().constFind(name.toCaseFolded());
    if (it == NameTable().constEnd()) {
        code = -1;
        return false;
    }
    code = it.value();
    return true;
}

// Scans the rows in order. A code without a row, such as -1 or 12, gives an empty string, which
// FormatFileNameLine takes as the sign to leave the type column out.
QString TMSDTFObjTypeConverter::TypeToName(int code) const
{
    for (const TypeNames &row : kTypeNames)
        if (row.code == code)
            return QString::fromLatin1(*row.names.begin());
    return QString();
}

// --- Options and lists --------------------------------------------------------------

void TDTFObjTypeConfig::Assign(const TPersistent *source)
{
    // A source of another class leaves the item unchanged.
    if (auto *other = dynamic_cast<const TDTFObjTypeConfig *>(source)) {
        m_objType = other->m_objType;
        m_subfolder = other->m_subfolder;
    }
}

// The static casts in Add and Items are valid only because the collection is given this item
// class; the two must change together.
TDTFObjTypeConfigs::TDTFObjTypeConfigs() : TCollection(TCollectionItemClassOf<TDTFObjTypeConfig>::Get()) {}

void TDTFObjTypeConfigs::Assign(const TPersistent *source)
{
    // The class check keeps items of another type from being copied into a collection whose
    // accessors cast without checking.
    if (dynamic_cast<const TDTFObjTypeConfigs *>(source))
        TCollection::Assign(source);
}

void TDTFObjFileName::Assign(const TPersistent *source)
{
    if (auto *other = dynamic_cast<const TDTFObjFileName *>(source)) {
        m_objType = other->m_objType;
        m_objName = other->m_objName;
        m_fileName = other->m_fileName;
    }
}

TDTFObjFileNames::TDTFObjFileNames() : TCollection(TCollectionItemClassOf<TDTFObjFileName>::Get()) {}

void TDTFObjFileNames::Assign(const TPersistent *source)
{
    if (dynamic_cast<const TDTFObjFileNames *>(source))
        TCollection::Assign(source);
}

// The collection is created here and never replaced, so a pointer from GetIncludedObjTypes stays
// valid for the life of the options.
TDTFCommonOptions::TDTFCommonOptions() : m_included(std::make_unique<TDTFObjTypeConfigs>()) {}

void TDTFCommonOptions::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TDTFCommonOptions *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Copies the items into the existing collection instead of exchanging the pointers, so the two
    // option objects never share one.
    m_included->Assign(other->m_included.get());
    m_schemaObjTempl = other->m_schemaObjTempl;
    m_nonSchemaObjTempl = other->m_nonSchemaObjTempl;
}

// --- Paths and commands ----------------------------------------------------------------

QString ResolvePath(const QString &rootFolder, const QString &file)
{
    // For example, the root "/srv/ddl/" with the file "../opts.xml" first loses its final slash,
    // then one folder, and gives "/srv/opts.xml". A blank file gives the root followed by "/",
    // which names no file.
    QString name = file.trimmed();
    if (name.startsWith(QLatin1Char('/')))
        return name;
    QString root = rootFolder.trimmed();
    // Without this, lastIndexOf below would find the trailing slash, and the first "../" would
    // remove only that slash and not a folder.
    if (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    while (name.startsWith(QLatin1String("../"))) {
        const qsizetype slash = root.lastIndexOf(QLatin1Char('/'));
        // Stop at the file-system root.
        if (slash <= 0)
            break;
        root.truncate(slash);
        name = name.mid(3).trimmed();
    }
    // Taking "../" off a name such as "..//x" leaves "/x", so a second slash is not added.
    if (name.startsWith(QLatin1Char('/')))
        return root + name;
    return root + QLatin1Char('/') + name;
}

// Walks the text once, collecting characters in `current` until unquoted white space ends the
// argument. Quoted and plain pieces that touch join into one argument: a"b c"d gives the single
// argument "ab cd".
QStringList SplitCommandTemplate(const QString &command)
{
    QStringList args;
    QString current;
    // Kept apart from `current` being empty, because a pair of quotes with nothing between them is
    // still an argument and has to be passed on as an empty one.
    bool inWord = false;
    const qsizetype n = command.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = command[i];
        if (c == QLatin1Char('\'')) {
            inWord = true;
            // Nothing is an escape between single quotes, so the next single quote ends the piece,
            // even after a backslash.
            const qsizetype end = command.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                throw Exception(QStringLiteral("Unterminated quote in the command: %1").arg(command));
            current += command.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == QLatin1Char('"')) {
            inWord = true;
            qsizetype j = i + 1;
            for (; j < n && command[j] != QLatin1Char('"'); ++j) {
                // Between double quotes a backslash is dropped only before a double quote, a
                // backslash, a dollar sign or a backquote. Before any other character it stays, so
                // "a\b" keeps its backslash.
                if (command[j] == QLatin1Char('\\') && j + 1 < n &&
                    QStringView(u"\"\\$`").contains(command[j + 1]))
                    ++j;
                current += command[j];
            }
            if (j >= n)
                throw Exception(QStringLiteral("Unterminated quote in the command: %1").arg(command));
            i = j;
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            inWord = true;
            current += command[++i];
        } else if (c.isSpace()) {
            if (inWord)
                args << current;
            current.clear();
            inWord = false;
        } else {
            inWord = true;
            current += c;
        }
    }
    // The last argument usually has no white space after it and is added here.
    if (inWord)
        args << current;
    return args;
}

// The template is split before the name goes in, so a name with spaces or quotes cannot change the
// number of arguments. With the path "/ddl/my proc.sql", the command "git add {file_name}" gives
// "git", "add" and "my proc.sql".
QStringList SubstituteFileName(const QString &command, const QString &path)
{
    if (command.trimmed().isEmpty() || path.trimmed().isEmpty())
        return {};
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    static const QLatin1String placeholder("{file_name}");
    QStringList args = SplitCommandTemplate(command);
    for (QString &arg : args) {
        // A name that begins with "-" and starts an argument would be read
        // as an option; "./" keeps it a file of the working folder.
        const bool leading = arg.startsWith(placeholder, Qt::CaseInsensitive);
        arg.replace(placeholder, name, Qt::CaseInsensitive);
        if (leading && name.startsWith(QLatin1Char('-')))
            arg.prepend(QLatin1String("./"));
    }
    return args;
}

// Command problems that arrive as Exception or EExecutionError are reported to the error handler
// and not passed on, so a failing command does not stop the write that called it. Only the name
// part of the path is substituted, which is why the working folder must be the folder holding it.
void RunCommand(ICommandLineTool *runner, const QString &command, const QString &path)
{
    if (!runner || command.trimmed().isEmpty() || path.trimmed().isEmpty())
        return;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a slash gives an empty folder, and one directly below "/" gives "/", since
    // left(0) would be empty.
    const QString folder = slash < 0 ? QString() : (slash == 0 ? QStringLiteral("/") : path.left(slash));
    auto onOutput = runner->GetOnOutput();
    auto onError = runner->GetOnError();
    QStringList args;
    try {
        args = SubstituteFileName(command, path);
    } catch (const Exception &e) {
        if (onError)
            onError(e.Message());
        return;
    }
    if (args.isEmpty())
        return;
    if (onOutput)
        onOutput(TCommandLineTool::DisplayCommandLine(args.front(), args.mid(1)));
    try {
        // EExecutionError is caught ahead of Exception so that its system message can be
        // preferred; the general message is used when that one is empty.
        runner->Execute(args.front(), args.mid(1), folder);
    } catch (const EExecutionError &e) {
        if (onError)
            onError(e.SystemMessage().isEmpty() ? e.Message() : e.SystemMessage());
        return;
    } catch (const Exception &e) {
        if (onError)
            onError(e.Message());
        return;
    }
    if (runner->GetExitCode() != 0 && onError)
        onError(
            QStringLiteral("The command has finished with error (exit code %1).").arg(runner->GetExitCode()));
}

namespace
{

// The byte-order marks are added by hand because neither toUtf8 nor the encoder writes one by
// default. They must match the marks ReadTextFile looks for, or the encoding would not be
// recognised on the next load. dteSystem falls to the default branch and becomes UTF-8 without a
// mark.
QByteArray EncodeText(const QString &text, TDTFEncoding encoding)
{
    switch (encoding) {
    case dteUtf8:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case dteUtf16: {
        QStringEncoder encoder(QStringEncoder::Utf16LE);
        return QByteArray("\xFF\xFE") + QByteArray(encoder(text));
    }
    default:
        return text.toUtf8();
    }
}

// Creates the missing folders of `folder`; returns the first one created.
QString CreateFolders(const QString &folder)
{
    // Builds the path one piece at a time to learn which folder was the first one missing. When
    // "/srv" exists, "/srv/a/b" creates both lower folders and returns "/srv/a"; when nothing is
    // missing the result is empty.
    const QStringList pieces = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path = folder.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    QString first;
    for (const QString &piece : pieces) {
        if (!path.isEmpty() && !path.endsWith(QLatin1Char('/')))
            path += QLatin1Char('/');
        path += piece;
        if (QFileInfo(path).isDir())
            continue;
        if (!QDir().mkpath(path))
            throw Exception(QStringLiteral("Cannot create the folder '%1'.").arg(path));
        if (first.isEmpty())
            first = path;
    }
    return first;
}

} // namespace

void WriteFileWithCommands(const QString &path, TDTFEncoding encoding, const QString &text,
                           const QString &afterCreateCommand, const QString &beforeUpdateCommand,
                           ICommandLineTool *runner)
{
    // Has to be asked before anything is written, because after the commit the file exists in
    // either case and a new file could not be told from an updated one.
    const bool existed = QFileInfo::exists(path);
    // Runs ahead of the write so that the command still meets the old contents and can prepare the
    // file, for example by making it writable.
    if (existed)
        RunCommand(runner, beforeUpdateCommand, path);

    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path without a folder, or one directly below "/", has no folder to create.
    if (slash > 0) {
        const QString firstCreated = CreateFolders(path.left(slash));
        // Called once for the topmost new folder and not for those inside it. The folder's parent
        // is the working folder, as RunCommand takes it from the path.
        if (!firstCreated.isEmpty())
            RunCommand(runner, afterCreateCommand, firstCreated);
    }

    // Written aside and renamed over the old file, so that a failed write
    // leaves the previous contents in place.
    QSaveFile file(path);
    const QByteArray bytes = EncodeText(text, encoding);
    // The conditions are tried in order, so a short write never reaches commit. Without a commit
    // QSaveFile throws its temporary file away.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QStringLiteral("Cannot write the file '%1': %2").arg(path, file.errorString()));

    if (!existed)
        RunCommand(runner, afterCreateCommand, path);
}

// `encoding` is set only once the file has been opened and read. The manager passes its own field
// here, so a later save uses the form that was found; until a file has been read the field stays
// dteSystem.
QString ReadTextFile(const QString &path, TDTFEncoding &encoding)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot read the file '%1': %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = dteUtf16;
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        // The two bytes of the mark are skipped so that they cannot end up as a character in front
        // of the text. The UTF-8 branch skips three for the same reason.
        return decoder(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        // A big-endian file is read as such (it is written back little-endian).
        encoding = dteUtf16;
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(QByteArrayView(bytes).sliced(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = dteUtf8;
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    }
    // Without a mark: UTF-8 when the bytes are valid UTF-8, else the 8-bit
    // code page files written on Windows use.
    encoding = dteSystem;
    return kv::DecodeUtf8OrWindows1252(bytes);
}

// Reads a file name, then an optional type, then the object name. The line "a.sql Proc dbo.p"
// gives the file "a.sql", code 2 and the object "dbo.p". Blank lines and names with an unclosed
// quote return false before `item` is touched.
bool ParseFileNameLine(const QString &line, const TDTFObjTypeConverter *converter, TDTFObjFileName &item)
{
    const QString text = line.trimmed();
    if (text.isEmpty())
        return false;
    const qsizetype n = text.size();
    qsizetype i = 0;
    QString fileName;
    const QChar first = text[0];
    if (first == QLatin1Char('"') || first == QLatin1Char('\'')) {
        qsizetype j = 1;
        for (;;) {
            j = text.indexOf(first, j);
            if (j < 0)
                return false;
            // A doubled quote belongs to the name and does not end it, so the search goes on
            // behind the pair. In "a""b.sql" the pair at 2 is passed over, the closing quote is
            // found at 9, and the name becomes a"b.sql.
            if (j + 1 < n && text[j + 1] == first) {
                j += 2;
                continue;
            }
            break;
        }
        fileName = text.mid(1, j - 1);
        fileName.replace(QLatin1String("\"\""), QLatin1String("\""));
        i = j + 1;
    } else {
        // An unquoted name ends at the first space or control character, which is why
        // FormatFileNameLine quotes names that contain one.
        while (i < n && text[i].unicode() > 32)
            ++i;
        fileName = text.left(i);
    }
    // One leading separator is dropped, so the stored name is relative.
    if (fileName.startsWith(QLatin1Char('\\')) || fileName.startsWith(QLatin1Char('/')))
        fileName.remove(0, 1);
    while (i < n && text[i].unicode() <= 32)
        ++i;
    item.SetFileName(fileName);
    // Clears what the item held before, so a line with a file name alone is accepted with an
    // unknown type and no object name.
    item.SetObjType(-1);
    item.SetObjName(QString());
    if (i >= n)
        return true;
    const qsizetype typeStart = i;
    while (i < n && text[i].unicode() > 32)
        ++i;
    int code = -1;
    if (converter && converter->NameToType(text.mid(typeStart, i - typeStart), code)) {
        item.SetObjType(code);
        // Skips the single separator after the type. When the type ends the line, the position
        // lies past the end and mid gives an empty name.
        item.SetObjName(text.mid(i + 1).trimmed());
    } else {
        // A line without a known type holds the object name alone (that is
        // how such items are written), so the whole rest is the name.
        item.SetObjName(text.mid(typeStart).trimmed());
    }
    return true;
}

// The counterpart of ParseFileNameLine, with tabs between the columns. The file "my proc.sql" with
// type 2 and the object "dbo.p" becomes the quoted file name, a tab, "Proc", a tab and "dbo.p". An
// object name may hold spaces unquoted because the reader takes the rest of the line for it.
QString FormatFileNameLine(const TDTFObjFileName &item, const TDTFObjTypeConverter *converter)
{
    QString fileName = item.GetFileName();
    // An empty name, or one that begins with a single quote, is quoted too:
    // unquoted, the reader would take the type name for the file name or the
    // quote for the start of a quoted name.
    bool quote = fileName.isEmpty() || fileName.startsWith(QLatin1Char('\''));
    for (QChar c : fileName)
        if (c.unicode() <= 32 || c == QLatin1Char('"'))
            quote = true;
    if (quote)
        fileName = QLatin1Char('"') + QString(fileName).replace(QLatin1String("\""), QLatin1String("\"\"")) +
                   QLatin1Char('"');
    QString line = fileName + QLatin1Char('\t');
    const QString typeName = converter ? converter->TypeToName(item.GetObjType()) : QString();
    if (item.GetObjType() != -1 && !typeName.isEmpty())
        line += typeName + QLatin1Char('\t') + item.GetObjName();
    else
        line += item.GetObjName();
    // Each item must stay on one line, since Load splits the text at line feeds; a line break
    // inside a name becomes a space.
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// --- Managers ----------------------------------------------------------------------------

QString TDTFFileManager::ReadFile()
{
    if (!QFileInfo::exists(m_fileName))
        throw Exception(QStringLiteral("The file '%1' does not exist.").arg(m_fileName));
    return ReadTextFile(m_fileName, m_encoding);
}

void TDTFFileManager::WriteFile(const QString &text)
{
    // Takes the after-create command before the before-update one, the reverse of SetCommands.
    // Both are strings, so a swap would compile unnoticed.
    WriteFileWithCommands(m_fileName, m_encoding, text, m_afterCreate, m_beforeUpdate, m_runner);
}

namespace
{

// The serializer of the options file: class names lose their "TDTF" (or
// "T"), and object types are written by name.
void PrepareSerializer(TXMLSerializer &serializer, const TDTFObjTypeConverter *converter)
{
    serializer.OnElementName = [](TXMLSerializer *, TPersistent *, QString &name, bool isClassName) {
        if (!isClassName)
            return;
        // The longer prefix is tried first, as each "TDTF" name also begins with "T".
        // TDTFCommonOptions becomes "CommonOptions", and a class such as TOther would become
        // "Other".
        if (name.startsWith(QLatin1String("TDTF")))
            name.remove(0, 4);
        else if (name.startsWith(QLatin1Char('T')))
            name.remove(0, 1);
    };
    serializer.OnWriteValue = [converter](TXMLSerializer *, TPersistent *instance, QString &value,
                                          const QString &prop) {
        // The cast limits the conversion to the included types; a property called ObjType on
        // another class keeps its number.
        if (prop == QLatin1String("ObjType") && dynamic_cast<TDTFObjTypeConfig *>(instance))
            value = converter ? converter->TypeToName(value.toInt()) : QString();
    };
    serializer.OnReadValue = [converter](TXMLSerializer *, TPersistent *instance, QString &value,
                                         const QString &prop) {
        if (prop != QLatin1String("ObjType") || !dynamic_cast<TDTFObjTypeConfig *>(instance))
            return;
        // Stays -1 when there is no converter, and NameToType sets -1 for an unknown name, so an
        // unreadable type never turns into code 0, which is a table.
        int code = -1;
        if (converter)
            converter->NameToType(value.trimmed(), code);
        value = QString::number(code);
    };
}

} // namespace

QString TDTFCommonOptionsManager::OptionsToText()
{
    TXMLSerializer serializer;
    PrepareSerializer(serializer, m_converter);
    return serializer.SaveToString(m_options);
}

void TDTFCommonOptionsManager::OptionsFromText(const QString &text)
{
    TXMLSerializer serializer;
    PrepareSerializer(serializer, m_converter);
    // Cleared ahead of the reading and outside the try block, so types from an earlier load do not
    // remain even when the text turns out to be damaged.
    m_options->GetIncludedObjTypes()->Clear();
    try {
        serializer.LoadFromString(m_options, text);
    } catch (const Exception &) {
        // A damaged file ends the reading; what was read stays.
    }
}

void TDTFCommonOptionsManager::Load()
{
    // ReadFile runs before the options are touched, so a missing file raises and leaves them as
    // they were.
    OptionsFromText(ReadFile());
}

void TDTFCommonOptionsManager::Save()
{
    WriteFile(OptionsToText());
}

void TDTFObjFileNamesManager::Load()
{
    // The list is emptied before the file is read, so when ReadFile raises, the list is already
    // empty.
    m_list->Clear();
    const QString text = ReadFile();
    try {
        // Splitting at the line feed leaves the carriage return on lines that Save wrote; the
        // parser trims it. The empty piece after the last line break is skipped as a blank line.
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            // Each line is parsed into a temporary item, and only an accepted line is copied into
            // a newly added one.
            std::unique_ptr<TDTFObjFileName> item = std::make_unique<TDTFObjFileName>(m_list);
            if (ParseFileNameLine(line, m_converter, *item))
                m_list->Add()->Assign(item.get());
        }
    } catch (const Exception &) {
        // A damaged file ends the reading; what was read stays.
    }
}

void TDTFObjFileNamesManager::Save()
{
    QString text;
    for (int i = 0; i < m_list->Count(); ++i) {
        text += FormatFileNameLine(*m_list->Items(i), m_converter);
        text += QLatin1String("\r\n");
    }
    WriteFile(text);
}

// --- The configuration ------------------------------------------------------------------

namespace
{
QString TrimRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace())
        --end;
    return text.left(end);
}
} // namespace

// The managers receive plain pointers to the options, list, converter and runner, so those members
// have to be declared, and thereby constructed, ahead of the managers using them. An empty factory
// falls back to the SQL Server names.
TDDLToFilesConfig::TDDLToFilesConfig(const TDTFObjTypeConverterFactory &converterClass)
    : m_runner(std::make_unique<TCommandLineTool>()),
      m_converter(converterClass ? converterClass() : std::make_unique<TMSDTFObjTypeConverter>()),
      m_options(std::make_unique<TDTFCommonOptions>()),
      m_optionsManager(
          std::make_unique<TDTFCommonOptionsManager>(m_options.get(), m_converter.get(), m_runner.get())),
      m_fileNames(std::make_unique<TDTFObjFileNames>()),
      m_fileNamesManager(
          std::make_unique<TDTFObjFileNamesManager>(m_fileNames.get(), m_converter.get(), m_runner.get()))
{
    m_runner->CheckFileExists = false;
    // OnOutput is looked up at each call, so it can be set, replaced or left empty after
    // construction. OnError below works the same way.
    m_runner->SetOnOutput([this](const QString &text) {
        if (OnOutput)
            OnOutput(this, TrimRight(text));
    });
    m_runner->SetOnError([this](const QString &text) {
        if (OnError)
            OnError(this, TrimRight(text));
    });
}

TDDLToFilesConfig::~TDDLToFilesConfig()
{
    // Each manager goes before the data it points to, and the converter and runner, which both
    // managers share, go last.
    m_optionsManager.reset();
    m_options.reset();
    m_fileNamesManager.reset();
    m_fileNames.reset();
    m_converter.reset();
    m_runner.reset();
}

void TDDLToFilesConfig::SetRootFolder(const QString &v)
{
    if (v == m_rootFolder)
        return;
    m_rootFolder = v;
    // Both managers hold finished paths and not the root, so each has to be given a new one when
    // the root changes.
    m_optionsManager->SetFileName(ResolvePath(m_rootFolder, m_commonOptionsFile));
    m_fileNamesManager->SetFileName(ResolvePath(m_rootFolder, m_fileNamesFile));
}

void TDDLToFilesConfig::SetFileNamesFile(const QString &v)
{
    if (v == m_fileNamesFile)
        return;
    m_fileNamesFile = v;
    m_fileNamesManager->SetFileName(ResolvePath(m_rootFolder, m_fileNamesFile));
}

void TDDLToFilesConfig::SetCommonOptionsFile(const QString &v)
{
    if (v == m_commonOptionsFile)
        return;
    m_commonOptionsFile = v;
    m_optionsManager->SetFileName(ResolvePath(m_rootFolder, m_commonOptionsFile));
}

void TDDLToFilesConfig::PassCommands()
{
    // The managers keep copies of the commands, so a changed command has no effect on their saves
    // until it is passed here. The before-update command comes first.
    m_optionsManager->SetCommands(m_commandBeforeUpdate, m_commandAfterCreate);
    m_fileNamesManager->SetCommands(m_commandBeforeUpdate, m_commandAfterCreate);
}

void TDDLToFilesConfig::SetCommandBeforeUpdate(const QString &v)
{
    m_commandBeforeUpdate = v;
    PassCommands();
}

void TDDLToFilesConfig::SetCommandAfterCreate(const QString &v)
{
    m_commandAfterCreate = v;
    PassCommands();
}

void TDDLToFilesConfig::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TDDLToFilesConfig *>(source);
    if (!other)
        return;
    // Copies into the existing options and list, as the managers point to those objects. Paths and
    // commands go through the setters so that the managers follow. The OnOutput and OnError
    // handlers and the encodings the managers remember are not copied.
    m_options->Assign(other->m_options.get());
    SetRootFolder(other->m_rootFolder);
    SetCommonOptionsFile(other->m_commonOptionsFile);
    SetFileNamesFile(other->m_fileNamesFile);
    SetEnabled(other->m_enabled);
    m_fileNames->Assign(other->m_fileNames.get());
    SetCommandAfterCreate(other->m_commandAfterCreate);
    SetCommandBeforeUpdate(other->m_commandBeforeUpdate);
    SetCommandAfterDelete(other->m_commandAfterDelete);
    SetConfirmFileName(other->m_confirmFileName);
}

std::unique_ptr<TDDLToFilesConfig> CreateMSDDLToFilesConfig()
{
    return std::make_unique<TDDLToFilesConfig>([] { return std::make_unique<TMSDTFObjTypeConverter>(); });
}

// --- Definition-extraction properties ------------------------------------------------------

void TMSExtractDefinitionStorage::Assign(const TPersistent *source)
{
    // No settings to copy.
}

void TMSExtractDefinitionProperties::Assign(const TPersistent *source)
{
    auto *other = dynamic_cast<const TMSExtractDefinitionProperties *>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Copies group by group, so both objects keep their own groups and pointers from Group stay
    // valid.
    m_first->Assign(other->m_first.get());
    m_second->Assign(other->m_second.get());
}
