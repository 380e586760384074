/*
 * Reads the stored procedures of a database, numbered group members and CLR procedures included,
 * and writes their CREATE, ALTER and DROP scripts. LoadItems runs the main query, whose rows fill
 * the items through FillRow and FillFromRow, then adds the remaining text pieces and the
 * parameters, and at the end has each item parse its header. That order matters: parameter
 * defaults are cut out of the definition text, so the text must be complete first, and a CLR
 * definition is built from the parameters, so these must be there before ParseHeader. A single
 * item goes through the same steps in FillFromRow when no load is running. Loading writes the
 * definition through TMSItemWDef::SetDef, which bypasses the change recording of
 * TMSProcedure::SetDef.
 */
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLScriptBlocks.h"
#include "mssql/MSSQLStatementNotes.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLDependencies.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLTakeValue.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kEncryptedBody;

// One replace pass only halves a run of blanks, so it repeats until no pair is left: four blanks
// become two, then one. ParseHeader needs this because it looks for FOR REPLICATION with a single
// blank in between.
QString CollapseDoubleBlanks(QString text)
{
    while (text.contains(QLatin1String("  ")))
        text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

// The first place of `name` in `text` from index 1 on whose neighbours are a
// separator before (blank or one of `before`) and a blank after.
qsizetype FindParameterName(const QString &text, const QString &name, QStringView before)
{
    // An empty name would match at every index, so it is turned away before the search.
    if (name.isEmpty())
        return -1;
    // Starting at 1 guarantees that text.at(at - 1) exists for every hit.
    qsizetype from = 1;
    while (true) {
        const qsizetype at = text.indexOf(name, from);
        if (at < 0)
            return -1;
        const qsizetype end = at + name.size();
        const QChar prev = text.at(at - 1);
        const bool prevOk = IsBlankSeparator(prev) || before.contains(prev);
        // A name that ends the text is not accepted: nothing follows it, so there is no default to
        // read. The check for a blank also keeps @a from matching inside @ab; in "p @ab int, @a
        // int" the first hit is followed by b, and the search goes on to the second.
        const bool nextOk = end < text.size() && IsBlankSeparator(text.at(end));
        if (prevOk && nextOk)
            return at;
        // Moves on by one character rather than by the length of the name, so an overlapping
        // occurrence is not skipped.
        from = at + 1;
    }
}

// The first ')' that closes more parentheses than were opened before it,
// outside literals; -1 when none.
qsizetype FindUnbalancedClose(QStringView text)
{
    // Depth falls below zero at the parenthesis that closes the parameter list itself. In "(1))"
    // the depth goes 1, 0, -1, so index 3 is returned. A doubled quote inside a literal flips the
    // quoted state twice and leaves it as it was.
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (ch == QLatin1Char('('))
            ++depth;
        else if (ch == QLatin1Char(')') && --depth < 0)
            return i;
    }
    return -1;
}

QString LineBreaksToBlanks(QString text)
{
    // The CR LF pair has to go first, so that it becomes a single blank; replacing the lone CR
    // first would break up the pair and leave its LF behind.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

} // namespace

// ---- shared module helpers ----

QString MSModuleText::UnknownBodyNote(const QString &statement, const QString &kind,
                                      const QString &qualifiedName, bool encrypted)
{
    // Statement and kind are joined in capitals for the heading, as in "CREATE PROCEDURE", while
    // the kind is also passed on as given. The encrypted flag picks the reason: an encrypted
    // module or a text that could not be read.
    return MSStatementNote::Note(statement + QLatin1Char(' ') + kind.toUpper(), kind, qualifiedName,
                                 encrypted ? MSStatementNote::EncryptedReason()
                                           : MSStatementNote::UnreadableReason());
}

// Finds the AS that opens the module body and steps over the one in EXECUTE AS. In "WITH EXECUTE
// AS OWNER AS SELECT 1" the first AS follows EXECUTE and is skipped, the second follows OWNER and
// is returned. The result is an index into the whole text, or -1 when there is no such AS.
qsizetype MSModuleText::FindModuleAs(QStringView text)
{
    qsizetype offset = 0;
    while (offset <= text.size()) {
        const qsizetype found = FindSqlWord(text.mid(offset), u"AS", true, true);
        if (found < 0)
            return -1;
        const qsizetype at = offset + found;
        qsizetype end = at;
        // Walks back over blanks, line breaks and other control characters, so EXECUTE and AS may
        // stand on different lines. After that the letters before the gap are collected as the
        // preceding word.
        while (end > 0 && text.at(end - 1).unicode() <= 32)
            --end;
        qsizetype start = end;
        while (start > 0 && text.at(start - 1).isLetter())
            --start;
        const QStringView word = text.mid(start, end - start);
        if (word.compare(u"EXECUTE", Qt::CaseInsensitive) != 0 &&
            word.compare(u"EXEC", Qt::CaseInsensitive) != 0)
            return at;
        // Continues right behind the two letters of the rejected AS; without this step the same AS
        // would be found again and the loop would not end.
        offset = at + 2;
    }
    return -1;
}

// ---- TMSSPArgument ----

TMSProcedure *TMSSPArgument::Procedure() const
{
    // The result is null when the argument's owner is not a procedure, for instance for an
    // argument list that stands alone, so callers that use the pointer have to test it.
    return dynamic_cast<TMSProcedure *>(GetOwnerObject());
}

// The parts follow the order T-SQL demands: type, VARYING, default, OUTPUT. An int parameter with
// default 5 that returns a value reads "int = 5 OUTPUT". An empty DefaultValue means that there is
// no default, which is why a NULL default has to be held as the word NULL.
QString TMSSPArgument::GetDeclaration() const
{
    QString text = GetTypeText();
    if (IsVarying)
        text += QStringLiteral(" VARYING");
    if (!DefaultValue.isEmpty())
        text += QStringLiteral(" = ") + DefaultValue;
    if (IsOutput)
        text += QStringLiteral(" OUTPUT");
    return text;
}

QString TMSSPArgument::Levels(const QString &procedureName) const
{
    return ParameterLevels(Procedure(), "procedure", procedureName);
}

QString TMSSPArgument::GetCreateCommentSQL() const
{
    TMSProcedure *procedure = Procedure();
    return AddCommentSQL(Levels(procedure ? procedure->GetName() : QString()));
}

// The procedure name comes from the caller and not from the owner, so the script can address the
// procedure by the name that holds at that point of the script.
QString TMSSPArgument::GetCommentSQL(const QString &procedureName, bool forceAdd) const
{
    return ChangedCommentSQL(Procedure(), Levels(procedureName), forceAdd);
}

// A comment set on a parameter of a procedure whose number is not 1 is dropped without notice,
// which matches GetPropertyChangeSQL, where parameter comments are written for number 1. An
// argument without a procedure takes the comment.
void TMSSPArgument::SetComment(const QString &value)
{
    TMSProcedure *procedure = Procedure();
    if (procedure && procedure->Number() != 1)
        return;
    TMSArgument::SetComment(value);
}

// Goes straight to the base setter, past the number check in SetComment. LoadedComment is then
// taken from GetComment() and not from the value, so right after loading both are equal whatever
// the base setter does to the text.
void TMSSPArgument::LoadComment(const QString &value)
{
    TMSArgument::SetComment(value);
    LoadedComment = GetComment();
}

void TMSSPArgument::Assign(const TMSArgument &source)
{
    TMSArgument::Assign(source);
    // A source of another argument class carries no OUTPUT or VARYING mark, so both fields keep
    // their values in that case.
    if (auto *other = dynamic_cast<const TMSSPArgument *>(&source)) {
        IsOutput = other->IsOutput;
        IsVarying = other->IsVarying;
    }
}

// ---- TMSSPArguments ----

QString TMSSPArguments::GetParamsText() const
{
    QString text;
    for (int i = 0; i < Count(); ++i)
        text += ParameterName(GetItem(i)->GetName()) + QLatin1Char(' ') + GetItem(i)->GetDeclaration() +
                QStringLiteral(",\r\n");
    // Removes the comma and line break behind the last parameter, three characters. With no
    // parameters the text is empty and chop leaves it so, which BuildCreateText and
    // BuildClrCreateText take as "no parameter list".
    text.chop(3);
    return text;
}

bool TMSSPArguments::SameAs(const TMSSPArguments &other) const
{
    if (Count() != other.Count())
        return false;
    for (int i = 0; i < Count(); ++i) {
        const TMSSPArgument *a = GetItem(i);
        const TMSSPArgument *b = other.GetItem(i);
        if (a->DataType != b->DataType || a->DefaultValue != b->DefaultValue || a->IsOutput != b->IsOutput ||
            a->IsVarying != b->IsVarying || a->Scale != b->Scale || a->Size != b->Size)
            return false;
        // For built-in types DataType says it all. Two different user-defined types share
        // msftUserDefined, so for them the type name has to decide.
        if (a->DataType == msftUserDefined && a->TypeName != b->TypeName)
            return false;
    }
    return true;
}

// ---- TMSProcIdentifyingInfo ----

IObjectIdentifyingInfo TMSProcIdentifyingInfo::CreateWithInfo(const QString &name, qint32 number,
                                                              const QString &nameSpace,
                                                              const TMetaClassRef &ownerClass,
                                                              const QString &ownerName,
                                                              const TMetaClassRef &objectClass)
{
    auto info = std::make_shared<TMSProcIdentifyingInfo>();
    info->SetName(name);
    info->SetNameSpace(nameSpace);
    info->SetObjectClass(objectClass);
    info->SetOwnerClass(ownerClass);
    // Under a database the owner name is left empty, so the info does not carry the name of the
    // database it was made in.
    info->SetOwnerName(ownerClass.IsDatabase() ? QString() : ownerName);
    info->m_number = number;
    return info;
}

IObjectIdentifyingInfo TMSProcIdentifyingInfo::Clone() const
{
    auto info = std::make_shared<TMSProcIdentifyingInfo>();
    info->Assign(*this);
    return info;
}

void TMSProcIdentifyingInfo::Assign(const TObjectIdentifyingInfo &other)
{
    TIdentifyingInfoWSearchNameSpaces::Assign(other);
    // The base class knows nothing of the number. A source without one leaves m_number as it was;
    // Clone relies on this step to carry the number over.
    if (auto *numbered = dynamic_cast<const IMSProcNumberInfo *>(&other))
        m_number = numbered->GetNumber();
}

// Members of a numbered group share name and schema, so the number is part of the identity: p and
// p;2 are different objects. An info that has no number at all is not the same object either, even
// when the names agree.
bool TMSProcIdentifyingInfo::IsSameObject(const TObjectIdentifyingInfo &other) const
{
    auto *numbered = dynamic_cast<const IMSProcNumberInfo *>(&other);
    return numbered && TIdentifyingInfoWSearchNameSpaces::IsSameObject(other) &&
           numbered->GetNumber() == m_number;
}

// ---- TMSProcedure ----

TMSProcedure::TMSProcedure(TCollection *collection)
    : TMSItemWDef(collection), m_arguments(std::make_unique<TMSSPArguments>(this)),
      m_grants(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSProcedure::~TMSProcedure() = default;

// T-SQL accepts both spellings in CREATE, and NormalizeDefinitionName needs them to find the
// object name in the stored text.
QStringList TMSProcedure::DefinitionKeywords() const
{
    return {QStringLiteral("PROC"), QStringLiteral("PROCEDURE")};
}

// A CLR procedure has no T-SQL body to miss, as its definition is built from the assembly fields.
// For the others the body counts as unknown when it is encrypted, when it could not be read, or
// when both the definition and BodyText are empty. The script methods then write a note in place
// of a statement, and GetParamDefault returns an empty string.
bool TMSProcedure::IsBodyUnknown() const
{
    if (m_clr)
        return false;
    return m_encrypted || DefinitionUnavailable || (GetDef().trimmed().isEmpty() && BodyText.isEmpty());
}

void TMSProcedure::SetNumber(quint16 number)
{
    if (m_number == number)
        return;
    m_number = number;
    SetChanged(pcText);
}

void TMSProcedure::SetEncrypted(bool value)
{
    if (TakeValue(m_encrypted, value))
        SetChanged(pcText);
}

void TMSProcedure::SetArguments(const TMSSPArguments *list)
{
    // SameAs keeps an equal list from being recorded as a change, which would put an ALTER into
    // the script. The list's own address is tested so that it is not assigned to itself.
    if (!list || list == m_arguments.get() || m_arguments->SameAs(*list))
        return;
    m_arguments->Assign(*list);
    SetChanged(pcText);
}

// BodyText was cut from the old definition and GetProcedureText prefers it over the definition, so
// it has to be cleared together with the change. The change is recorded as pcDef, apart from
// pcText, because GetPropertyChangeSQL builds the ALTER from different text for the two.
void TMSProcedure::SetDef(const QString &value)
{
    if (value == GetDef())
        return;
    TMSItemWDef::SetDef(value);
    BodyText.clear();
    SetChanged(pcDef);
}

// Number 1 stands for the plain procedure and gets no suffix; number 2 gives ";2".
QString TMSProcedure::GetNameSuffix() const
{
    return m_number >= 2 ? QStringLiteral(";%1").arg(m_number) : QString();
}

QString TMSProcedure::QualifiedNameForNote() const
{
    return QuoteSchemaAndName(GetName(), GetNameSpace()) + GetNameSuffix();
}

void TMSProcedure::Assign(const TPersistent *source)
{
    TMSItemWDef::Assign(source);
    auto *other = dynamic_cast<const TMSProcedure *>(source);
    // The base part has been copied by now. A source that is no procedure stops here, and so does
    // the object itself, whose lists would otherwise be assigned to themselves.
    if (!other || other == this)
        return;
    m_arguments->Assign(*other->m_arguments);
    m_encrypted = other->m_encrypted;
    ForReplication = other->ForReplication;
    WithRecompile = other->WithRecompile;
    m_number = other->m_number;
    BodyText = other->BodyText;
    DefinitionUnavailable = other->DefinitionUnavailable;
    m_clr = other->m_clr;
    AssemblyClass = other->AssemblyClass;
    AssemblyName = other->AssemblyName;
    AssemblyMethod = other->AssemblyMethod;
    ExecuteAs = other->ExecuteAs;
    ExecuteAsUser = other->ExecuteAsUser;
    m_grants->Assign(*other->m_grants);
}

// ---- text ----

void TMSProcedure::AppendTextRow(const kv::DbRow &row)
{
    // FillFromRow has emptied the definition of an encrypted procedure, and adding pieces here
    // would fill it again.
    if (m_encrypted)
        return;
    const int column = RowColumn(row, "text");
    // The piece is appended as it stands, without trimming, because the server may split the text
    // in the middle of a word or a literal. The rows therefore have to arrive in colid order,
    // which TextRowsSQL asks for.
    if (column >= 0 && !row.IsNull(column))
        TMSItemWDef::SetDef(GetDef() + row.AsString(column));
}

void TMSProcedure::FillHeaderCaches()
{
    // The cache is built once and serves all parameters; FillFromRow clears it. AppendTextRow does
    // not, so the whole text has to be in place before the first default is asked for.
    if (!m_headerCache.isEmpty())
        return;
    const QString def = GetDef();
    const qsizetype as = MSModuleText::FindModuleAs(def);
    // Comments are removed so that an equals sign or a parameter name inside one is not taken for
    // code. Without an AS the whole definition serves as the header.
    m_headerCache = RemoveSqlComments(as >= 0 ? def.left(as) : def);
    QString lower = m_headerCache.toLower();
    // Cuts off the options behind the parameters, at WITH or else at FOR, so that the last default
    // does not swallow them: "@a int = 1 with recompile" keeps "@a int = 1 ".
    qsizetype cut = FindSqlWord(lower, u"with", true, false);
    if (cut < 0)
        cut = FindSqlWord(lower, u"for", true, false);
    if (cut >= 0)
        lower.truncate(cut);
    m_headerCacheLower = lower;
    // Both caches are cut to the same length because GetParamDefault finds the position in the
    // lower-case text and uses it in the original, where the default keeps its case.
    m_headerCache.truncate(lower.size());
}

QString TMSProcedure::GetParamDefault(const QString &name)
{
    if (IsBodyUnknown() || GetDef().isEmpty())
        return QString();
    FillHeaderCaches();
    // A parenthesised list may start right after its "(".
    const qsizetype at = FindParameterName(m_headerCacheLower, name.toLower(), u",(");
    if (at < 0)
        return QString();
    // Works on the rest behind the name. From "@a int = 5, @b varchar(10) = 'x' output" the name
    // @a leaves " int = 5" up to the comma and gives 5. For @b no comma follows, the text behind
    // the equals sign is " 'x' output", and cutting at OUTPUT gives 'x'.
    QString text = m_headerCache.mid(at + name.size());
    const qsizetype comma = FindCommaOutsideQuotes(text);
    const bool hadComma = comma >= 0;
    if (hadComma)
        text.truncate(comma);
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    // No equals sign, or nothing behind it, means that the parameter has no default.
    if (equals < 0 || equals == text.size() - 1)
        return QString();
    text = text.mid(equals + 1);
    const qsizetype output = FindSqlWord(text.toLower(), u"output", true, false);
    if (output > 0) {
        text.truncate(output);
    } else if (!hadComma) {
        // Without a comma this is the last parameter, and the parenthesis that closes the list may
        // follow its default. From "(@a int = (1))" the text is " (1))"; the unbalanced one is at
        // index 4, which leaves "(1)". Where OUTPUT was found, the cut there has removed the
        // parenthesis already.
        const qsizetype close = FindUnbalancedClose(text);
        if (close >= 0)
            text.truncate(close);
    }
    return LineBreaksToBlanks(text.trimmed()).trimmed();
}

void TMSProcedure::ParseHeader()
{
    // A CLR procedure has no header to parse. Its definition is built once, from the parameters
    // among other fields, so they must have been loaded before this call; a definition that is
    // already there is kept.
    if (m_clr && IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        if (GetDef().isEmpty())
            BuildClrDefinition();
        return;
    }
    BodyText.clear();
    WithRecompile = false;
    ForReplication = false;
    if (m_encrypted) {
        // The placeholder makes BodyText non-empty, but m_encrypted still makes IsBodyUnknown
        // true, so GetCreateSQL writes a note and not a script with the placeholder as its body.
        BodyText = kEncryptedBody;
        return;
    }
    const QString def = GetDef();
    const qsizetype as = MSModuleText::FindModuleAs(def);
    if (as < 0)
        return;
    // Starting at the first parameter leaves the procedure name out of the option search. When the
    // first @ lies behind the AS, it belongs to the body of a procedure without parameters, and
    // the search starts at the beginning of the text.
    qsizetype at = FindSqlWord(def, u"@", false, false);
    if (at < 0 || at > as)
        at = 0;
    BodyText = def.mid(as + 2).trimmed();
    QString options = RemoveSqlComments(def.mid(at, as - at)).toUpper();
    options = CollapseDoubleBlanks(LineBreaksToBlanks(options).trimmed());
    // Walks back from the end over capitals, blanks and commas, which is what the option words
    // consist of. "@A INT = 5 WITH RECOMPILE, ENCRYPTION" stops at the 5 and leaves " WITH
    // RECOMPILE, ENCRYPTION". This keeps text inside a quoted default from being read as an
    // option, since the closing quote ends the walk.
    qsizetype start = options.size();
    while (start > 0) {
        const QChar ch = options.at(start - 1);
        if (ch == QLatin1Char(' ') || ch == QLatin1Char(',') ||
            (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z')))
            --start;
        else
            break;
    }
    options = QLatin1Char(' ') + options.mid(start) + QLatin1Char(' ');
    ForReplication = options.contains(QLatin1String("FOR REPLICATION"));
    WithRecompile = options.contains(QLatin1String("RECOMPILE"));
}

// The server keeps the text of a module as it was written, so after sp_rename the CREATE line
// still holds the old name. The name and schema of the item are put in here, through the base
// setter, so that the correction does not count as a change by the user. An unknown body has no
// text to correct, and a CLR definition is built with the current name anyway.
void TMSProcedure::NormalizeDefinitionName()
{
    if (IsBodyUnknown() || m_clr)
        return;
    const QString def = GetDef();
    const QString normalized =
        ReplaceObjectNameInModule(def, GetName(), GetNameSpace(), DefinitionKeywords());
    if (normalized != def)
        TMSItemWDef::SetDef(normalized);
}

QString TMSProcedure::BuildClrCreateText(const QString &name, const QString &schema, TMSExecContext executeAs,
                                         const QString &executeAsUser, const QString &assembly,
                                         const QString &assemblyClass, const QString &method,
                                         const QString &paramsText)
{
    QString text = QStringLiteral("  WITH EXECUTE AS %1").arg(ExecuteAsText(executeAs, executeAsUser));
    if (!paramsText.isEmpty()) {
        QString params = paramsText;
        // Each line of the list is indented by two blanks: the replacement covers every line after
        // the first, and the prefix in the next statement covers the first. The EXECUTE AS clause
        // then follows on its own line.
        params.replace(QLatin1String("\r\n"), QLatin1String("\r\n  "));
        text = QStringLiteral("  ") + params + QStringLiteral("\r\n") + text;
    }
    return QStringLiteral("CREATE PROCEDURE %1%2%3\r\n%4\r\nAS\r\n%5\r\nGO")
        .arg(SchemaPrefix(schema), QuoteName(name), QString(), text,
             QStringLiteral("EXTERNAL NAME ") + QuoteMultiPartName(assembly, assemblyClass, method));
}

void TMSProcedure::BuildClrDefinition()
{
    QString def = TrimTrailingWhitespaceW(BuildClrCreateText(GetName(), GetNameSpace(), ExecuteAs,
                                                             ExecuteAsUser, AssemblyName, AssemblyClass,
                                                             AssemblyMethod, m_arguments->GetParamsText()))
                      .trimmed();
    // The definition is stored without the batch separator, because GetProcedureText appends its
    // own GO; leaving this one in would give two. The loop below takes off the line break that
    // stood before it.
    if (def.endsWith(QLatin1String("GO"), Qt::CaseInsensitive))
        def = def.left(def.size() - 2);
    while (!def.isEmpty() && def.back().unicode() <= 32)
        def.chop(1);
    TMSItemWDef::SetDef(def);
}

// Cuts through the next AS until the rest starts with BEGIN. For "create proc p @a as int as begin
// ..." the first pass leaves "int as begin ..." and the second "begin ...". Each pass removes at
// least the two letters of the AS, so the loop ends; without a further AS the text is returned as
// it then stands.
QString TMSProcedure::StripModuleHeader(const QString &text)
{
    QString result = text;
    while (true) {
        const qsizetype as = MSModuleText::FindModuleAs(result);
        if (as < 0)
            return result;
        result = result.mid(as + 2).trimmed();
        if (result.startsWith(QLatin1String("BEGIN"), Qt::CaseInsensitive))
            return result;
    }
}

QString TMSProcedure::BuildCreateText(const QString &name, const QString &schema, bool recompile,
                                      bool encrypted, bool forReplication, int number, const QString &body,
                                      const QString &paramsText)
{
    // Members from 2 on carry their number in the header, as in "p ;2"; number 1 is written as a
    // plain procedure.
    const QString suffix = number >= 2 ? QStringLiteral(" ;%1").arg(number) : QString();
    QString options = recompile ? QStringLiteral("RECOMPILE") : QString();
    // The options share one WITH: recompile and encrypted together give "WITH RECOMPILE,
    // ENCRYPTION". FOR REPLICATION is not part of that list in T-SQL, so it is added behind it on
    // a line of its own.
    if (encrypted)
        options += (options.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("ENCRYPTION");
    if (!options.isEmpty())
        options = QStringLiteral("WITH ") + options;
    if (forReplication)
        options +=
            (options.isEmpty() ? QString() : QStringLiteral("\r\n")) + QStringLiteral("FOR REPLICATION");
    QString params;
    if (!paramsText.trimmed().isEmpty()) {
        // Parameters and options go into one placeholder, so the line break between them is added
        // just when both are present.
        if (!options.isEmpty())
            options = QStringLiteral("\r\n") + options;
        params = paramsText;
        params.replace(QLatin1String(",\r\n"), QLatin1String(",\r\n    "));
        params = QStringLiteral("    ") + params;
    }
    // All values are passed in one arg() call, which fills the placeholders in a single pass. A
    // body that contains text such as %1 is therefore left alone; with chained calls, a later one
    // would replace it.
    return QStringLiteral("CREATE PROCEDURE %1%2%3\r\n%4\r\nAS\r\n%5\r\nGO")
        .arg(SchemaPrefix(schema), QuoteName(name), suffix, params + options, body);
}

QString TMSProcedure::GetProcedureText()
{
    TMSDatabase *database = GetMSDatabase();
    // A definition at hand is scripted as the server holds it, with its own layout and comments.
    // When ForDBKelvane is set, or when there is no definition, the text is put together from the
    // single properties, and the body is taken from BodyText or, if that is empty, from behind the
    // header of the definition.
    const bool rebuild = database && database->ForDBKelvane;
    if (!GetDef().isEmpty() && !rebuild)
        return TrimBlankLinesW(GetDef()) + QStringLiteral("\r\nGO");
    const QString body = !BodyText.isEmpty() ? BodyText : StripModuleHeader(GetDef());
    return BuildCreateText(GetName(), GetNameSpace(), WithRecompile, m_encrypted, ForReplication, m_number,
                           body, m_arguments->GetParamsText());
}

// ---- reading ----

void TMSProcedure::AddParameterRow(const kv::DbRow &row)
{
    const int version = ServerVersionOf(GetMSDatabase());
    const bool catalog = IsServer2005OrLater(version);
    // A parameter is scripted by its name as it stands: one no server gives
    // is refused here, before the model holds it.
    const QString name = ParameterName(RowText(row, "name"));
    // The argument is added after ParameterName has accepted the name, so a name it refuses by
    // throwing leaves no half-filled argument in the list.
    auto *argument = m_arguments->Add();
    argument->SetName(name);
    argument->Position = int(RowInt(row, "colid"));
    argument->LoadComment(IsServer2000OrLater(version) ? RowText(row, "cmt") : QString());
    argument->TypeName = RowText(row, "typename");
    // A cursor parameter is recognised by the flag and not by its type name. T-SQL requires
    // VARYING for it, so IsVarying is derived from the type a few lines below.
    const bool cursor = RowNonZero(row, "is_cursor_ref");
    argument->DataType =
        cursor ? msftCursor : FieldTypeFromQualifiedName(argument->TypeName, GetMSDatabase());
    argument->Size = int(RowInt(row, "prec"));
    argument->Scale = quint16(RowInt(row, "scale"));
    argument->IsVarying = argument->DataType == msftCursor;
    // Servers before 2005 mark an output parameter with bit 64 of the status column, and the
    // default can only be taken from the text.
    if (!catalog) {
        argument->IsOutput = RowInt(row, "status") & 64;
        argument->DefaultValue = GetParamDefault(argument->GetName());
        return;
    }
    const qint64 length = RowInt(row, "length");
    // The catalog gives string types a precision of 0, so the size comes from the length in bytes.
    // Unicode types take two bytes per character: nvarchar(50) has length 100 and gets 50. A (max)
    // type has length -1, which is kept as it is, since halving it in integers would give 0.
    if (argument->Size == 0 && length != 0) {
        switch (argument->DataType) {
        case msftNChar:
        case msftNVarChar:
            argument->Size = length > 0 ? int(length / 2) : int(length);
            break;
        case msftChar:
        case msftVarChar:
        case msftBinary:
        case msftVarBinary:
        case msftDatetime2:
        case msftDatetimeOffset:
        case msftTime:
            argument->Size = int(length);
            break;
        default:
            break;
        }
    }
    argument->IsOutput = RowNonZero(row, "is_output");
    const int hasDefault = RowColumn(row, "has_default_value");
    // For T-SQL procedures the catalog does not keep parameter defaults, so they are parsed out of
    // the definition. The catalog columns are used for CLR procedures, which have no text to
    // parse.
    if (m_number >= 2 || !m_clr) {
        argument->DefaultValue = GetParamDefault(argument->GetName());
    } else if (hasDefault >= 0) {
        if (!RowNonZero(row, "has_default_value")) {
            argument->DefaultValue = GetParamDefault(argument->GetName());
        } else if (RowIsNull(row, "default_value")) {
            // The word NULL keeps a default of NULL apart from no default at all, which
            // GetDeclaration recognises by an empty string.
            argument->DefaultValue = QStringLiteral("NULL");
        } else {
            const QString value = RowText(row, "default_value");
            argument->DefaultValue = value.isEmpty() ? value : QuoteStringLiteralW(value).mid(1);
        }
    }
}

void TMSProcedure::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const QString owner = RowText(row, "owner");
    if (GetNameSpace() != owner)
        SetNameSpace(owner);
    const int id = RowColumn(row, "id");
    if (id >= 0 && !row.IsNull(id))
        SetObjectId(row.AsInteger(id));
    if (IsServer2000OrLater(version))
        LoadComment(row, RowColumn(row, "cmt"));
    // The fields that not every row fills are reset first, so that a refresh leaves nothing behind
    // from an earlier state, such as the assembly of a procedure that has since been replaced by a
    // T-SQL one.
    ExecuteAsUser.clear();
    AssemblyName.clear();
    AssemblyClass.clear();
    AssemblyMethod.clear();
    ExecuteAs = msecCaller;
    DefinitionUnavailable = false;
    HasMoreTextRows = false;
    const bool noText = RowIsNull(row, "text");
    if (IsServer2005OrLater(version)) {
        // The base setter is used because reading is no change. From 2005 on the whole text comes
        // in one column, so no further text rows are needed.
        TMSItemWDef::SetDef(TrimLeadingLineBreaks(RowRawText(row, "text")));
        m_clr = RowText(row, "type").compare(QLatin1String("PC"), Qt::CaseInsensitive) == 0;
        if (m_clr) {
            const qint64 principal = RowInt(row, "execute_as_principal_id");
            // The catalog stores -2 for EXECUTE AS OWNER and the id of a principal for a named
            // user; 0 is taken as CALLER. An id of 5, for example, gives msecUser with the name
            // from the execas column.
            ExecuteAs = principal == -2 ? msecOwner : principal != 0 ? msecUser : msecCaller;
            if (ExecuteAs == msecUser)
                ExecuteAsUser = RowText(row, "execas");
            AssemblyName = RowText(row, "assembly");
            AssemblyClass = RowText(row, "assembly_class");
            AssemblyMethod = RowText(row, "assembly_method");
        }
    } else {
        // Before 2005 the text comes in pieces, and the row carries the first two. Line breaks are
        // trimmed at the start of the first one only, as the second continues it at an arbitrary
        // place. A second piece that is present means there may be more.
        TMSItemWDef::SetDef(TrimLeadingLineBreaks(RowRawText(row, "text")) + RowRawText(row, "text2"));
        m_clr = false;
        HasMoreTextRows = !RowIsNull(row, "text2");
    }
    // A missing text is either encryption or a missing VIEW DEFINITION
    // permission: the server tells which.
    if (RowColumn(row, "encrypted") >= 0)
        m_encrypted = RowNonZero(row, "encrypted");
    else if (RowColumn(row, "is_encrypted") >= 0)
        m_encrypted = !m_clr && RowInt(row, "is_encrypted") == 1;
    else
        m_encrypted = !m_clr && noText;
    // With an is_encrypted of 0 and no text, the login may not read the definition; with 1 the
    // module is encrypted. Both end in a note when scripted, but with different reasons. A CLR
    // procedure is neither, as it has no text by nature.
    DefinitionUnavailable = !m_clr && !m_encrypted && noText;
    if (m_encrypted) {
        BodyText = kEncryptedBody;
        TMSItemWDef::SetDef(QString());
        HasMoreTextRows = false;
    } else {
        BodyText.clear();
    }
    // The cached header belongs to the previous definition, and the defaults read below would
    // otherwise come from the old text.
    m_headerCache.clear();
    m_headerCacheLower.clear();
    LoadSetOptions(row);
    m_arguments->ClearArguments();
    // While the collection loads, LoadItems fetches the text pieces and parameters of all
    // procedures with one query each, so a row ends here. The code below runs for a single item
    // and does the same for it alone.
    if (IsInLoad(this) || !database)
        return;
    auto *procedures = dynamic_cast<TMSProcedures *>(GetCollection());
    if (!procedures)
        return;
    // Has to run before the parameters are read, because their defaults may stand in a part of the
    // header that the first two pieces do not contain.
    if (HasMoreTextRows && !m_encrypted) {
        database->ExecQuery(procedures->TextRowsSQL(GetName(), GetNameSpace(), m_number),
                            [this](const kv::DbRow &textRow) { AppendTextRow(textRow); });
    }
    database->ExecQuery(procedures->ParametersSQL(GetName(), GetNameSpace(), m_number),
                        [this](const kv::DbRow &parameterRow) { AddParameterRow(parameterRow); });
    // Comes after the parameters, since for a CLR procedure it builds the definition from them.
    ParseHeader();
    NormalizeDefinitionName();
}

void TMSProcedure::Refresh()
{
    TMetaItem::Refresh();
    auto *procedures = dynamic_cast<TMSProcedures *>(GetCollection());
    TMSDatabase *database = GetMSDatabase();
    if (!procedures || !database)
        return;
    // Asks for this member by name, schema and number. No row means that the procedure no longer
    // exists on the server, which is reported as ENoItem below; AfterLoad is then not reached.
    const int rows = database->ExecQuery(procedures->ProcedureSQL(GetName(), GetNameSpace(), m_number, false),
                                         [&](const kv::DbRow &row) { FillFromRow(row, false); });
    if (rows == 0)
        throw ENoItem(FormatMetaLocalizedString(
            QStringLiteral("SNoItem"), QStringLiteral("Item '%s' is not found in collection."), {GetName()}));
    AfterLoad();
}

// ---- scripts ----

QString TMSProcedure::GetCreateSQL()
{
    // Without the body no working statement can be written, so the script holds a note that names
    // the procedure and the reason.
    if (IsBodyUnknown())
        return MSModuleText::UnknownBodyNote(QStringLiteral("CREATE"), QStringLiteral("procedure"),
                                             QualifiedNameForNote(), m_encrypted);
    TMSDatabase *database = GetMSDatabase();
    const bool forKelvane = database && database->ForDBKelvane;
    QString script = GetProcedureText();
    // The server stores some SET options with a T-SQL module when it is created, so they are set
    // ahead of the statement. They are left out for a CLR procedure, and for one newly created
    // here unless ForDBKelvane is set.
    if (!m_clr && (!ModifyList().HasModification(mkCreated) || forKelvane))
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n") + script;
    if (SupportsExtendedProperties(ServerVersionOf(database)) && !GetComment().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    // ParametersSQL reads parameter comments for member 1 and gives none for the others, so they
    // are scripted for that member alone.
    if (m_number < 2 && SupportsExtendedProperties(ServerVersionOf(database))) {
        for (int i = 0; i < m_arguments->Count(); ++i) {
            const QString comment = m_arguments->GetItem(i)->GetCreateCommentSQL();
            if (!comment.isEmpty())
                script += QStringLiteral("\r\n\r\n") + comment;
        }
    }
    return script;
}

QString TMSProcedure::GetDropStatement(const QString &name)
{
    // SQL Server drops a numbered group as a whole, so a DROP for one member would take the others
    // with it. A comment is written instead. OneLine keeps a name that contains a line break
    // within that comment; otherwise the rest of the name would stand in the script as a
    // statement.
    if (m_number >= 2)
        return QStringLiteral(
                   "-- Procedure %1 is not dropped on its own: a member of a numbered group cannot be "
                   "dropped alone, and DROP PROCEDURE %2 drops the whole group.\r\nGO")
            .arg(OneLine(QuoteSchemaAndName(name, GetNameSpace()) + GetNameSuffix()),
                 OneLine(QuoteSchemaAndName(name, GetNameSpace())));
    return QStringLiteral("DROP PROCEDURE %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

QString TMSProcedure::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("%1, %2, N'procedure', %3")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(GetNameSpace()), QuoteStringLiteralW(name));
}

QString TMSProcedure::GetPropertyChangeSQL(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    QString script;
    if (IsChanged(pcText) || IsChanged(pcDef)) {
        if (IsBodyUnknown())
            script = MSModuleText::UnknownBodyNote(QStringLiteral("ALTER"), QStringLiteral("procedure"),
                                                   QualifiedNameForNote(), m_encrypted);
        else if (IsChanged(pcText))
            script = MakeAlterText(GetProcedureText());
        else
            script = MakeAlterText(GetDef());
    }
    // Puts an empty line between two parts but not before the first, and skips parts that are
    // empty, such as an unchanged comment.
    auto append = [&script](const QString &text) {
        if (text.isEmpty())
            return;
        if (!script.isEmpty())
            script += QStringLiteral("\r\n\r\n");
        script += text;
    };
    if (SupportsExtendedProperties(version)) {
        if (IsChanged(pcComment))
            append(GetCommentSQL(name, false));
        if (IsChanged(pcParamComment) && m_number == 1) {
            for (int i = 0; i < m_arguments->Count(); ++i)
                append(m_arguments->GetItem(i)->GetCommentSQL(name, false));
        }
    }
    // A note gets no SET options in front of it, as no module statement follows them.
    if (!m_clr && database && database->ForDBKelvane && !IsBodyUnknown())
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n") + script;
    return script;
}

IObjectIdentifyingInfo TMSProcedure::GetIdentifyingInfo() const
{
    TMetaObject *owner = GetOwner();
    // The number goes into the info so that members of one group can be told apart. Without an
    // owner the info gets an empty class and an empty owner name.
    auto info = TMSProcIdentifyingInfo::CreateWithInfo(GetName(), m_number, GetNameSpace(),
                                                       owner ? owner->ClassRef() : TMetaClassRef(),
                                                       owner ? owner->GetName() : QString(), ClassRef());
    info->SetSystemObject(IsSystemObject());
    return info;
}

void TMSProcedure::GetDependencies(TMSDependencyInfoList *dependents, TMSDependencyInfoList *references)
{
    TMSItemWDef::GetDependencies(dependents, references);
    TMSDatabase *database = GetMSDatabase();
    if (!SupportsDependencies() || !database || !IsServer2005OrLater(ServerVersionOf(database)))
        return;
    // Adds the user-defined types of the parameters to what the base class finds. A parameter of
    // type dbo.Phone gives a row with the name Phone, type T and owner dbo; the constant columns
    // complete the shape AddRelatedObjectRow is given.
    const QString sql =
        QStringLiteral(
            " SELECT o.name, CAST('T' AS char(2)) AS type, u.name AS usrname, CAST(0 AS bit) AS onobj, '' "
            "AS colname FROM sys.procedures sp INNER JOIN sys.schemas pts ON sp.schema_id = pts.schema_id "
            "INNER JOIN sys.parameters p ON sp.object_id = p.object_id INNER JOIN sys.types o ON "
            "p.user_type_id = o.user_type_id INNER JOIN sys.schemas u ON o.schema_id = u.schema_id WHERE "
            "o.is_user_defined = 1 AND  sp.name = N'") +
        EscapeSingleQuotes(GetName()) + QStringLiteral("' AND pts.name = N'") +
        EscapeSingleQuotes(GetNameSpace()) + QStringLiteral("'");
    AddToDependencies(dependents, references, [&] {
        database->ExecQuery(sql, [this](const kv::DbRow &row) { AddRelatedObjectRow(row); });
    });
}

// ---- TMSProcedures ----

QString TMSProcedures::ProcedureSQL(const QString &name, const QString &schema, int number,
                                    bool namesOnly) const
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool all = name.isEmpty();
    if (IsServer2005OrLater(version)) {
        // The list of names leaves out the definitions, which make up the bulk of the data. A
        // query for one procedure by name returns the full row whatever namesOnly says.
        if (namesOnly && all)
            return QStringLiteral(
                "SELECT o.object_id AS id, o.name, o.type, 1 AS number, u.name AS owner, CAST(p.[value] AS "
                "nvarchar(4000)) AS cmt, o.is_ms_shipped FROM sys.all_objects o INNER JOIN sys.schemas u ON "
                "u.schema_id = o.schema_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
                "o.object_id AND "
                "p.minor_id = 0 AND p.name = 'MS_Description' WHERE o.type IN ('P', 'RF') UNION ALL SELECT "
                "o.object_id AS id, o.name, o.type, n.procedure_number AS number, u.name AS owner, '' AS "
                "cmt, CAST(0 "
                "AS bit) AS is_ms_shipped FROM sys.objects o INNER JOIN sys.numbered_procedures n ON "
                "n.object_id = "
                "o.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN "
                "sys.database_principals pr ON pr.principal_id = o.principal_id WHERE o.type IN ('P', 'RF') "
                "UNION ALL "
                "SELECT o.object_id AS id, o.name, o.type, 1 AS number, u.name AS owner, CAST(p.[value] AS "
                "nvarchar(4000)) AS cmt, o.is_ms_shipped FROM sys.all_objects o INNER JOIN sys.schemas u ON "
                "u.schema_id = o.schema_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
                "o.object_id AND "
                "p.minor_id = 0 AND p.name = 'MS_Description' WHERE o.type = 'PC' ORDER BY o.name, u.name");
        // The encryption flag tells an encrypted module from one whose text
        // the login may not read: both come without a definition.
        const QString a = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, 1 AS number, c.definition AS text, c.uses_ansi_nulls, "
            "c.uses_quoted_identifier, u.name AS owner, CAST(p.[value] AS nvarchar(4000)) AS cmt, pr.name AS "
            "principal, '' AS assembly, '' AS assembly_class, '' AS assembly_method, NULL AS "
            "execute_as_principal_id, "
            "'' AS execas, o.is_ms_shipped, OBJECTPROPERTY(o.object_id, 'IsEncrypted') AS is_encrypted FROM "
            "sys.all_objects o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id INNER JOIN "
            "sys.all_sql_modules "
            "c ON c.object_id = o.object_id LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = "
            "o.principal_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = o.object_id AND "
            "p.minor_id = 0 "
            "AND p.name = 'MS_Description' WHERE o.type IN ('P', 'RF') ");
        // Members from 2 on live in sys.numbered_procedures, which has no columns for the SET
        // options, so these are given as constants. The three parts are joined by UNION ALL and
        // must keep the same columns in the same order; a column added to one has to be added to
        // the others.
        const QString b = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, n.procedure_number AS number, n.definition AS text, "
            "CAST(1 AS "
            "bit) AS uses_ansi_nulls, CAST(1 AS bit) AS uses_quoted_identifier, u.name AS owner, '' AS cmt, "
            "pr.name "
            "AS principal, '' AS assembly, '' AS assembly_class, '' AS assembly_method, NULL AS "
            "execute_as_principal_id, '' AS execas, CAST(0 AS bit) AS is_ms_shipped, "
            "OBJECTPROPERTY(o.object_id, "
            "'IsEncrypted') AS is_encrypted FROM sys.objects o INNER JOIN sys.numbered_procedures n ON "
            "n.object_id = "
            "o.object_id INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN "
            "sys.database_principals pr ON pr.principal_id = o.principal_id WHERE o.type IN ('P', 'RF') ");
        // CLR procedures get an empty string as text and not NULL, so FillFromRow does not take
        // them for unreadable. The outer joins keep a procedure in the result when its assembly
        // row is not found.
        const QString c = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, 1 AS number, '' AS text, CAST(1 AS bit) AS "
            "uses_ansi_nulls, "
            "CAST(1 AS bit) AS uses_quoted_identifier, u.name AS owner, CAST(p.[value] AS nvarchar(4000)) AS "
            "cmt, "
            "pr.name AS principal, a.name AS assembly, am.assembly_class, am.assembly_method, "
            "am.execute_as_principal_id, ep.name AS execas, o.is_ms_shipped, 0 AS is_encrypted FROM "
            "sys.all_objects "
            "o INNER JOIN sys.schemas u ON u.schema_id = o.schema_id LEFT OUTER JOIN sys.assembly_modules am "
            "ON "
            "am.object_id = o.object_id LEFT OUTER JOIN sys.assemblies a ON a.assembly_id = am.assembly_id "
            "LEFT "
            "OUTER JOIN sys.database_principals pr ON pr.principal_id = o.principal_id LEFT OUTER JOIN "
            "sys.database_principals ep ON ep.principal_id = am.execute_as_principal_id LEFT OUTER JOIN "
            "sys.extended_properties p ON p.major_id = o.object_id AND p.minor_id = 0 AND p.name = "
            "'MS_Description' "
            "WHERE o.type = 'PC' ");
        if (all)
            return a + QStringLiteral("UNION ALL ") + b + QStringLiteral("UNION ALL ") + c +
                   QStringLiteral("ORDER BY o.name, u.name");
        // Each part ends in an open WHERE clause, so the same filter can be appended to every part
        // used. Quotes in the names are doubled by EscapeSingleQuotes, without which a name with
        // an apostrophe would end the literal early.
        const QString f = QStringLiteral("AND o.name = N'") + EscapeSingleQuotes(name) +
                          QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
                          QStringLiteral("'");
        // A plain name may belong to a T-SQL or a CLR procedure, so both parts are asked. A higher
        // number can only be found among the numbered procedures.
        if (number < 2)
            return a + f + QStringLiteral(" UNION ALL ") + c + f;
        return b + f + QStringLiteral(" AND n.procedure_number = %1").arg(number);
    }
    QString sql =
        QStringLiteral("SELECT o.id, o.name, o.status, c.number, c.encrypted, c.text, c2.text AS text2, "
                       "u.name AS owner");
    QString commentJoin;
    if (IsServer2000OrLater(version)) {
        QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
        // All members of a group share one object id, so without the condition on the number the
        // comment of the procedure would be repeated for each of them.
        commentJoin =
            CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment) +
            QStringLiteral(" AND c.number = 1");
        sql += comment;
    }
    // The first two pieces of the text come side by side in one row, and TextRowsSQL fetches those
    // with a colid above 2. The outer join keeps a procedure whose text fits into one piece; its
    // text2 is NULL, which tells FillFromRow that nothing more is to come.
    sql += QStringLiteral(" FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
                          " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND"
                          " c.number = c2.number"
                          " INNER JOIN sysusers u ON u.uid = o.uid") +
           commentJoin;
    if (all)
        sql += QStringLiteral(" WHERE o.type = 'P' ORDER BY o.name, u.name");
    else
        sql += QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' AND c.number = %1").arg(qMax(number, 1));
    // Two text pieces and a long comment may exceed the row size the server can sort or hash;
    // ROBUST PLAN asks for a plan that copes with the largest possible row.
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSProcedures::TextRowsSQL(const QString &name, const QString &schema, int number) const
{
    // From 2005 on the definition comes whole in the main query. LoadItems tests for the empty
    // string and skips the query.
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    const bool all = name.isEmpty();
    QString sql = QStringLiteral("SELECT c.text");
    if (all)
        sql += QStringLiteral(", o.name, c.number, u.name AS owner");
    sql += QStringLiteral(" FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id"
                          " INNER JOIN sysusers u ON u.uid = o.uid"
                          " WHERE c.colid > 2");
    // Sorting by colid alone keeps the pieces of each procedure in order, though rows of different
    // procedures are mixed. That is why the reader locates the procedure for every row.
    if (all)
        sql += QStringLiteral(" AND o.type = 'P' ORDER BY c.colid");
    else
        sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' AND c.number = %1 ORDER BY c.colid").arg(qMax(number, 1));
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSProcedures::ParametersSQL(const QString &name, const QString &schema, int number) const
{
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool all = name.isEmpty();
    if (IsServer2005OrLater(version)) {
        if (all)
            return QStringLiteral(
                "SELECT c.name, c.parameter_id AS colid, sp.name AS spname, 1 AS number, t.name AS typename, "
                "c.max_length AS length, c.precision AS prec, c.scale, c.is_output, c.has_default_value, "
                "c.is_cursor_ref, c.default_value, CAST(p.[value] AS nvarchar(4000)) AS cmt, u.name AS owner "
                "FROM "
                "sys.all_parameters c INNER JOIN sys.types t ON c.user_type_id = t.user_type_id INNER JOIN "
                "sys.all_objects sp ON c.object_id = sp.object_id INNER JOIN sys.schemas u ON sp.schema_id = "
                "u.schema_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id AND "
                "p.minor_id = "
                "c.parameter_id AND p.class = 2 AND p.name = 'MS_Description' WHERE sp.type IN ('P', 'RF', "
                "'PC') "
                "UNION ALL SELECT c.name, c.parameter_id AS colid, o.name AS spname, c.procedure_number AS "
                "number, "
                "t.name AS typename, c.max_length AS length, c.precision AS prec, c.scale, c.is_output, 0 AS "
                "has_default_value, c.is_cursor_ref, NULL AS default_value, '' AS cmt, u.name AS owner FROM "
                "sys.numbered_procedure_parameters c INNER JOIN sys.types t ON c.user_type_id = "
                "t.user_type_id INNER "
                "JOIN sys.numbered_procedures sp ON c.object_id = sp.object_id AND c.procedure_number = "
                "sp.procedure_number INNER JOIN sys.objects o ON o.object_id = sp.object_id INNER JOIN "
                "sys.schemas u "
                "ON o.schema_id = u.schema_id ORDER BY 3, 4, u.name, c.parameter_id");
        // The alias of the object table is left open, because the two queries below call it sp and
        // o.
        const QString g = QStringLiteral(" %1.name = N'") + EscapeSingleQuotes(name) +
                          QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
                          QStringLiteral("' ");
        // Member 1 has its parameters in sys.all_parameters, the others in
        // sys.numbered_procedure_parameters. The latter gives constants for default and comment,
        // so AddParameterRow finds the same columns in both cases.
        if (number < 2)
            return QStringLiteral(
                       "SELECT c.name, c.parameter_id AS colid, sp.name AS spname, 1 AS number, t.name AS "
                       "typename, "
                       "c.max_length AS length, c.precision AS prec, c.scale, c.is_output, "
                       "c.has_default_value, "
                       "c.is_cursor_ref, c.default_value, CAST(p.[value] AS nvarchar(4000)) AS cmt FROM "
                       "sys.all_parameters c INNER JOIN sys.types t ON c.user_type_id = t.user_type_id INNER "
                       "JOIN "
                       "sys.all_objects sp ON c.object_id = sp.object_id INNER JOIN sys.schemas u ON "
                       "sp.schema_id = "
                       "u.schema_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = c.object_id "
                       "AND "
                       "p.minor_id = c.parameter_id AND p.class = 2 AND p.name = 'MS_Description' WHERE "
                       "sp.type IN "
                       "('P', 'RF', 'PC') AND") +
                   g.arg(QStringLiteral("sp")) + QStringLiteral("ORDER BY c.parameter_id");
        return QStringLiteral(
                   "SELECT c.name, c.parameter_id AS colid, o.name AS spname, c.procedure_number AS number, "
                   "t.name "
                   "AS typename, c.max_length AS length, c.precision AS prec, c.scale, c.is_output, 0 AS "
                   "has_default_value, c.is_cursor_ref, NULL AS default_value, '' AS cmt FROM "
                   "sys.numbered_procedure_parameters c INNER JOIN sys.types t ON c.user_type_id = "
                   "t.user_type_id "
                   "INNER JOIN sys.numbered_procedures sp ON c.object_id = sp.object_id AND "
                   "c.procedure_number = "
                   "sp.procedure_number INNER JOIN sys.objects o ON o.object_id = sp.object_id INNER JOIN "
                   "sys.schemas u ON o.schema_id = u.schema_id WHERE") +
               g.arg(QStringLiteral("o")) +
               QStringLiteral("AND c.procedure_number = %1 ORDER BY c.parameter_id").arg(number);
    }
    QString sql =
        QStringLiteral("SELECT c.name, c.colid, t.name AS typename, c.length, c.prec, c.scale, c.status, "
                       "c.number, COLUMNPROPERTY(c.id, c.name, 'IsCursorType') AS is_cursor_ref");
    QString commentJoin;
    if (IsServer2000OrLater(version)) {
        QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
        // Ties the comment to member 1: parameters of the other members have the same object id
        // and may have the same colid, and would otherwise show its comments.
        commentJoin = CommentJoinClause(database, QStringLiteral("c.id"), QStringLiteral("c.colid"),
                                        mscmParameter, comment) +
                      QStringLiteral(" AND c.number = 1");
        sql += comment;
    }
    if (all)
        sql += QStringLiteral(", sp.name AS spname, u.name AS owner");
    sql += QStringLiteral(" FROM syscolumns c INNER JOIN systypes t ON c.xusertype = t.xusertype"
                          " INNER JOIN sysobjects sp ON c.id = sp.id"
                          " INNER JOIN sysusers u ON sp.uid = u.uid") +
           commentJoin;
    if (all)
        sql += QStringLiteral(" WHERE sp.type = 'P' ORDER BY sp.name, c.number, u.name, c.colid");
    else
        sql += QStringLiteral(" WHERE sp.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' AND c.number = %1 ORDER BY c.colid").arg(qMax(number, 1));
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSProcedures::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    return ProcedureSQL(name, nameSpace, 1, IsLoadingNames());
}

void TMSProcedures::FillRow(const kv::DbRow &row, bool namesOnly)
{
    const QString owner = RowText(row, "owner");
    const QString name = RowText(row, "Name");
    // A row places its procedure whatever else it holds.
    int number = 1;
    // Bounds the number to what the 16-bit field holds: 0 becomes 1 and 70000 becomes 65535. A
    // value that cannot be read leaves 1, so the row still gets its procedure.
    try {
        number = int(qBound(qint64(1), RowInt(row, "number"), qint64(65535)));
    } catch (const Exception &) {
    }
    // RunningPosition is the place this row takes in the collection, and it advances by one per
    // row, so the items end up in the order of the query.
    TMSProcedure *procedure = FindOrInsertNumbered(RunningPosition, name, number, owner);
    CurrentItem = procedure;
    ++RunningPosition;
    const int id = RowColumn(row, "id");
    if (id >= 0)
        procedure->SetObjectId(row.IsNull(id) ? -1 : row.AsInteger(id));
    const int comment = RowColumn(row, "cmt");
    if (comment >= 0)
        procedure->LoadComment(row, comment);
    const int version = ServerVersionOf(GetMSDatabase());
    // A row of the names query has no definition columns; the CLR flag is the one thing taken from
    // its type. A full row goes through FillFromRow.
    if (namesOnly)
        procedure->SetCLR(IsServer2005OrLater(version) &&
                          RowText(row, "type").compare(QLatin1String("PC"), Qt::CaseInsensitive) == 0);
    else
        procedure->FillFromRow(row, namesOnly);
    procedure->SetPrincipal(RowText(row, "principal"));
    const int shipped = RowColumn(row, "is_ms_shipped");
    const int status = RowColumn(row, "status");
    // The mark of a system object comes from is_ms_shipped on 2005 and later; on older servers a
    // negative status stands for it.
    if (IsServer2005OrLater(version) && shipped >= 0)
        procedure->SetSystemObject(RowNonZero(row, "is_ms_shipped"));
    else if (status >= 0)
        procedure->SetSystemObject(RowInt(row, "status") < 0);
    else
        procedure->SetSystemObject(false);
}

void TMSProcedures::LoadItems()
{
    LoadQueryCount = 1;
    TMSCollectionOf::LoadItems();
    TMSDatabase *database = GetMSDatabase();
    if (Count() == 0 || !database)
        return;
    // Finds the procedure a row belongs to and moves the position there, so the next search starts
    // where the last one ended. With rows in nearly the same order as the items this stays a short
    // step. A row without a matching procedure is skipped.
    auto locate = [this](const kv::DbRow &row, const char *nameColumn, int &position) -> TMSProcedure * {
        const int number = int(qMax<qint64>(RowInt(row, "number"), 1));
        const int index = FindIndexFrom(RowText(row, nameColumn), RowText(row, "owner"), position, number);
        if (index < 0)
            return nullptr;
        position = index;
        return GetItem(index);
    };
    const QString textSql = TextRowsSQL(QString(), QString(), 0);
    TMSQueryGroup group(database, {textSql, ParametersSQL(QString(), QString(), 0)});
    if (!textSql.isEmpty()) {
        ++LoadQueryCount;
        int position = 0;
        database->ExecQuery(textSql, [&](const kv::DbRow &row) {
            if (TMSProcedure *procedure = locate(row, "name", position))
                procedure->AppendTextRow(row);
        });
    }
    ++LoadQueryCount;
    // The parameter rows start over from the first procedure, so they need a position of their
    // own.
    int position = 0;
    database->ExecQuery(ParametersSQL(QString(), QString(), 0), [&](const kv::DbRow &row) {
        if (TMSProcedure *procedure = locate(row, "spname", position))
            procedure->AddParameterRow(row);
    });
    // Runs after both queries: the header needs the whole text, and a CLR definition needs the
    // parameters.
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->ParseHeader();
        GetItem(i)->NormalizeDefinitionName();
    }
    for (int i = 0; i < Count(); ++i) {
        // Filling the list has marked it as modified. What was just read is the starting point for
        // later changes, so the marks are taken back here and for the collection at the end.
        GetItem(i)->GetArguments()->SetModified(false);
        GetItem(i)->AfterLoad();
    }
    ResetModifications(false);
}

TMetaNamedItem *TMSProcedures::FindItem(const QString &name, const QString &nameSpace, int objectId)
{
    QString baseName = name;
    int wanted = 0;
    const qsizetype semicolon = name.indexOf(QLatin1Char(';'));
    // Accepts a name with a member number: "p;2" gives the name p and the number 2. A semicolon at
    // the very end is left in the name, and when something other than a number follows it, the
    // whole string is looked up as a name.
    if (semicolon >= 0 && semicolon < name.size() - 1) {
        bool ok = false;
        const int number = name.mid(semicolon + 1).trimmed().toInt(&ok);
        if (!ok)
            return TMSCollectionOf::FindItem(name, nameSpace, objectId);
        wanted = number;
        baseName = name.left(semicolon).trimmed();
    }
    const QString schema = nameSpace.isEmpty() ? QStringLiteral("dbo") : nameSpace;
    // The base search knows nothing of numbers and may return any member of the group; the steps
    // below move from there to the one wanted.
    auto *found = dynamic_cast<TMSProcedure *>(TMSCollectionOf::FindItem(baseName, schema, objectId));
    if (!found)
        return nullptr;
    // A wanted number of 0 means that none was given. It stands for member 1, or for any member
    // when anyForZero is set.
    auto fits = [wanted](const TMSProcedure *p, bool anyForZero) {
        return wanted == 0 ? (anyForZero || p->Number() == 1) : p->Number() == wanted;
    };
    if (fits(found, false))
        return found;
    const Qt::CaseSensitivity cs = IsCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto same = [&](const TMSProcedure *p) {
        return p->GetName().compare(found->GetName(), cs) == 0 &&
               p->GetNameSpace().compare(found->GetNameSpace(), cs) == 0;
    };
    // Members of a group stand next to each other; a plain name means
    // member 1.
    const int at = found->GetIndex();
    for (int i = at + 1; i < Count() && same(GetItem(i)); ++i) {
        if (fits(GetItem(i), false))
            return GetItem(i);
    }
    for (int i = at - 1; i >= 0 && same(GetItem(i)); --i) {
        if (fits(GetItem(i), false))
            return GetItem(i);
    }
    // Searches the whole collection in case the group is not contiguous. When no number was given
    // and member 1 is missing, the last member found is returned; a number that was given must
    // match, or the result is null.
    TMSProcedure *last = nullptr;
    for (int i = 0; i < Count(); ++i) {
        TMSProcedure *p = GetItem(i);
        if (!same(p) || !fits(p, true))
            continue;
        last = p;
        if (p->Number() == (wanted == 0 ? 1 : wanted))
            break;
    }
    return last;
}

// Unlike FindItem it takes no substitute: without an exact match of schema and number the result
// is null. Among equal items the one with the lowest index wins, so the result does not depend on
// the order of the candidates.
TMSProcedure *TMSProcedures::FindNumbered(const QString &name, const QString &nameSpace, int number)
{
    const QString schema = nameSpace.isEmpty() ? QStringLiteral("dbo") : nameSpace;
    const int wanted = number <= 0 ? 1 : number;
    std::vector<TMetaNamedItem *> candidates;
    FindAllNamed(name, candidates);
    const Qt::CaseSensitivity cs = IsCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    TMSProcedure *result = nullptr;
    for (TMetaNamedItem *candidate : candidates) {
        auto *procedure = static_cast<TMSProcedure *>(candidate);
        if (procedure->GetNameSpace().compare(schema, cs) == 0 && procedure->Number() == wanted &&
            (!result || procedure->GetIndex() < result->GetIndex()))
            result = procedure;
    }
    return result;
}

TMSProcedure *TMSProcedures::FindOrInsertNumbered(int position, const QString &name, int number,
                                                  const QString &nameSpace)
{
    position = qBound(0, position, Count());
    // When names are loaded again, an existing item is kept, so pointers to it stay valid. Rows
    // come in the collection's order, so the items between the position and the match are no
    // longer on the server and are deleted.
    if (IsLoadingNames()) {
        for (int i = position; i < Count(); ++i) {
            TMSProcedure *p = GetItem(i);
            if (p->GetName() != name || p->GetNameSpace() != nameSpace || p->Number() != number)
                continue;
            // Runs backwards so that the indexes still to be deleted do not shift. With position 2
            // and a match at 5 it deletes 4, 3 and 2, and the match ends up at 2.
            for (int d = i - 1; d >= position; --d)
                Delete(d);
            return p;
        }
    }
    auto *procedure =
        static_cast<TMSProcedure *>(position >= Count() ? TCollection::Add() : Insert(position));
    // The object id is not known here, so -1 is set; FillRow puts in the real one when the row has
    // it.
    procedure->SetIdentity(name, nameSpace, -1);
    procedure->SetNumber(quint16(qBound(1, number, 65535)));
    return procedure;
}

int TMSProcedures::FindIndexFrom(const QString &name, const QString &nameSpace, int hint, int number)
{
    const int wanted = number <= 0 ? 1 : number;
    auto matches = [&](int i) {
        TMSProcedure *p = GetItem(i);
        return p->Number() == wanted && p->GetName() == name && p->GetNameSpace() == nameSpace;
    };
    // Rows come in the collection's order: the hint, then a little ahead
    // and behind it.
    for (int step = 0; step <= 50; ++step) {
        // With a hint of 10 the order is 10, 11, 9, 12, 8 and so on to 15 and 5, then forward
        // alone up to 60. Indexes outside the collection are skipped, so the hint itself need not
        // be valid.
        if (hint + step >= 0 && hint + step < Count() && matches(hint + step))
            return hint + step;
        if (step > 0 && step <= 5 && hint - step >= 0 && hint - step < Count() && matches(hint - step))
            return hint - step;
    }
    // The slower search by name covers a row that is far from the hint; -1 tells the caller that
    // there is no such procedure.
    TMSProcedure *found = FindNumbered(name, nameSpace, wanted);
    return found ? found->GetIndex() : -1;
}
