/*
 * Models SQL Server user-defined functions: reads them from the system catalog, splits their text
 * into header and body, and writes CREATE, ALTER, DROP, comment and permission scripts. A
 * collection load runs one main query, then a few part queries whose rows are merged into the
 * functions by name and schema; a function refreshed on its own runs the same kind of queries for
 * itself. In both cases the text must be complete before parameters are read on older servers,
 * constraints must exist before their columns arrive, and the header is parsed last. Loading
 * writes members directly or through the base class, while the public setters raise change flags
 * that later decide which script is produced.
 */
#include "mssql/MSSQLFunctions.h"
#include "mssql/MSSQLScriptBlocks.h"

#include "metadata/MetaUtils.h"
#include "mssql/MSSQLConnection.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLGrants.h"
#include "mssql/MSSQLProcedures.h"
#include "mssql/MSSQLQuoting.h"
#include "mssql/MSSQLRowValues.h"
#include "mssql/MSSQLVersions.h"

namespace
{

using ScriptText::kEncryptedBody;

// Removes blank lines and white space at the start.
QString TrimLeading(const QString &text)
{
    // Every character with a code up to 32 counts as white space, so tabs, line breaks and control
    // characters go too. A text of nothing but such characters gives an empty string.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() <= 32)
        ++i;
    return text.mid(i);
}

// The text begins with the word (any case) followed by a delimiter.
bool StartsWithWord(const QString &text, QLatin1String word)
{
    // The size test is strict because the character after the word is read next. A text that ends
    // with the word therefore does not match: "AS" alone fails, "AS BEGIN" passes.
    return text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive) &&
           IsSqlDelimiterChar(text.at(word.size()));
}

// The size of a type read from the catalog.
int CatalogSize(TMSFieldType type, qint64 precision, qint64 length, bool catalog)
{
    // A precision other than zero is already the declared size. The length is consulted only for
    // catalog rows that carry no precision, as strings do.
    if (!catalog || precision != 0 || length == 0)
        return int(precision);
    switch (type) {
    case msftNChar:
    case msftNVarChar:
        // The catalog gives lengths in bytes and these types use two bytes per character, so
        // nvarchar(50) arrives as 100 and yields 50. A negative length marks the max form and must
        // pass through unhalved: -1 / 2 would become 0.
        return length > 0 ? int(length / 2) : int(length);
    case msftChar:
    case msftVarChar:
    case msftBinary:
    case msftVarBinary:
    case msftDatetime2:
    case msftDatetimeOffset:
    case msftTime:
        return int(length);
    default:
        return int(precision);
    }
}

} // namespace

// ---- TMSUDFArgument ----

TMSUDF *TMSUDFArgument::Function() const
{
    // Gives null when the owner is not a function, so callers have to allow for that.
    return dynamic_cast<TMSUDF *>(GetOwnerObject());
}

// Builds the part after the parameter name, for example "int = 5". An empty default means that
// there is none; a default of NULL is held as the word NULL.
QString TMSUDFArgument::GetDeclaration() const
{
    QString text = GetTypeText();
    if (!DefaultValue.isEmpty())
        text += QStringLiteral(" = ") + DefaultValue;
    return text;
}

QString TMSUDFArgument::Levels(const QString &functionName) const
{
    return ParameterLevels(Function(), "function", functionName);
}

// Addresses the function by its current name, for use right after it is created. GetCommentSQL
// takes the name from its caller instead, because a change script may have to address the function
// by another one.
QString TMSUDFArgument::GetCreateCommentSQL() const
{
    TMSUDF *function = Function();
    return AddCommentSQL(Levels(function ? function->GetName() : QString()));
}

QString TMSUDFArgument::GetCommentSQL(const QString &functionName, bool forceAdd) const
{
    return ChangedCommentSQL(Function(), Levels(functionName), forceAdd);
}

// Stores the comment both as the current and as the loaded value, so that a freshly read argument
// does not look edited. The loaded value is taken back from the getter, which keeps the two equal
// even if the setter adjusts the text.
void TMSUDFArgument::LoadComment(const QString &value)
{
    SetComment(value);
    LoadedComment = GetComment();
}

// Writes one parameter per line. The callers replace the line breaks with indented ones, so the
// separator has to stay a comma followed by CR LF.
QString TMSUDFArguments::GetParamsText() const
{
    QString text;
    for (int i = 0; i < Count(); ++i)
        text += ParameterName(GetItem(i)->GetName()) + QLatin1Char(' ') + GetItem(i)->GetDeclaration() +
                QStringLiteral(",\r\n");
    // Drops the last comma and line break, three characters. With no parameters the text is empty
    // and chop does nothing.
    text.chop(3);
    return text;
}

// ---- constraints ----

quint8 TMSUDFConstraint::KindOfText(const QString &text)
{
    // Brings the spacing to one form before the keywords are compared. "PRIMARY<tab>KEY(id)"
    // becomes "PRIMARY KEY (id)" and is recognised as a primary key.
    QString copy = text;
    copy.replace(QLatin1String("\r\n"), QLatin1String(" "));
    copy.replace(QLatin1Char('\t'), QLatin1Char(' '));
    const qsizetype open = copy.indexOf(QLatin1Char('('));
    // Puts a blank before the first parenthesis, since the tests below expect one after the
    // keyword: "CHECK(a > 0)" has to match "CHECK ".
    if (open >= 0)
        copy.replace(open, 1, QStringLiteral(" ("));
    copy = copy.trimmed();
    while (copy.contains(QLatin1String("  ")))
        copy.replace(QLatin1String("  "), QLatin1String(" "));
    if (copy.startsWith(QLatin1String("PRIMARY KEY "), Qt::CaseInsensitive))
        return uckPrimaryKey;
    if (copy.startsWith(QLatin1String("UNIQUE "), Qt::CaseInsensitive))
        return uckUnique;
    if (copy.startsWith(QLatin1String("CHECK "), Qt::CaseInsensitive))
        return uckCheck;
    // Text that begins with anything else, such as CONSTRAINT and a name, lands here.
    return uckOther;
}

// Keeps Kind in step with the text and marks the owning function as changed. A constraint without
// a list, or whose list has no function, is simply updated.
void TMSUDFConstraint::SetDef(const QString &value)
{
    if (value == m_def)
        return;
    m_def = value;
    Kind = KindOfText(value);
    if (m_owner && m_owner->GetOwner())
        m_owner->GetOwner()->SetChanged(TMSUDF::fcText);
}

// Copies the members directly, so no change flag is raised here; TMSUDF::SetRetConstraints raises
// it once for the whole list.
void TMSUDFConstraint::Assign(const TMSUDFConstraint &source)
{
    Name = source.Name;
    m_def = source.m_def;
    Kind = source.Kind;
    Id = source.Id;
    Columns = source.Columns;
}

// The list owns the new item and the returned pointer is only borrowed. Because each item is
// allocated separately, adding more of them does not move it; it stays valid until the item is
// removed.
TMSUDFConstraint *TMSUDFConstraints::Add()
{
    m_items.push_back(std::make_unique<TMSUDFConstraint>(this));
    return m_items.back().get();
}

// Compares names exactly, including case, and returns the first match or -1.
int TMSUDFConstraints::IndexOfName(const QString &name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[size_t(i)]->Name == name)
            return i;
    }
    return -1;
}

void TMSUDFConstraints::Assign(const TMSUDFConstraints &source)
{
    // Without this test, assigning a list to itself would clear the source before it is copied.
    if (&source == this)
        return;
    Clear();
    for (const auto &item : source.m_items)
        Add()->Assign(*item);
}

// Decides, together with the server version, whether a change is scripted as drop and create
// instead of ALTER.
bool TMSUDFConstraints::HasCheck() const
{
    for (const auto &item : m_items) {
        if (item->Kind == TMSUDFConstraint::uckCheck)
            return true;
    }
    return false;
}

// ---- TMSUDF ----

TMSUDF::TMSUDF(TCollection *collection)
    : TMSItemWDef(collection), m_arguments(std::make_unique<TMSUDFArguments>(this)),
      m_retConstraints(std::make_unique<TMSUDFConstraints>(this)),
      m_grants(std::make_unique<TMSItemWithGrants>(this))
{
}

TMSUDF::~TMSUDF() = default;

// The return columns are created here and not in the constructor, which is why other methods test
// m_retFields for null before using it.
void TMSUDF::CreateSubCollections()
{
    TMSItemWDef::CreateSubCollections();
    m_retFields = std::make_unique<TMSFields>(this);
    AddSubCollection(m_retFields.get());
}

// Tells whether there is no usable source text, in which case the script methods write a note in
// place of a statement. A CLR function is never unknown, since its text can be rebuilt from the
// assembly, class and method names.
bool TMSUDF::IsBodyUnknown() const
{
    if (m_clr)
        return false;
    return m_encrypted || DefinitionUnavailable || (GetDef().trimmed().isEmpty() && BodyText.isEmpty());
}

// Copies the given list and does not take it over. A null list, or the function's own list, is
// ignored without marking a change.
void TMSUDF::SetArguments(const TMSUDFArguments *list)
{
    if (!list || list == m_arguments.get())
        return;
    m_arguments->Assign(*list);
    SetChanged(fcText);
}

// Also does nothing while the column collection has not been created yet.
void TMSUDF::SetRetFields(const TMSFields *list)
{
    if (!list || list == m_retFields.get() || !m_retFields)
        return;
    m_retFields->Assign(list);
    SetChanged(fcText);
}

void TMSUDF::SetRetConstraints(const TMSUDFConstraints *list)
{
    if (!list || list == m_retConstraints.get())
        return;
    m_retConstraints->Assign(*list);
    SetChanged(fcText);
}

// The route for edits: it raises fcDef. The loading code calls TMSItemWDef::SetDef directly to go
// round this flag, so use that one for text that comes from the server.
void TMSUDF::SetDef(const QString &value)
{
    if (value == GetDef())
        return;
    TMSItemWDef::SetDef(value);
    SetChanged(fcDef);
}

// Each generated setter ignores an equal value and otherwise raises fcText, which makes
// GetPropertyChangeSQL write a new function text. Loading assigns the members themselves and so
// leaves the flag alone.
#define KV_UDF_SETTER(Setter, member, Type)                                                                  \
    void TMSUDF::Setter(Type value)                                                                          \
    {                                                                                                        \
        if (member == value)                                                                                 \
            return;                                                                                          \
        member = value;                                                                                      \
        SetChanged(fcText);                                                                                  \
    }
KV_UDF_SETTER(SetEncrypted, m_encrypted, bool)
KV_UDF_SETTER(SetSchemaBound, m_schemaBound, bool)
KV_UDF_SETTER(SetReturnType, m_returnType, TMSFieldType)
KV_UDF_SETTER(SetReturnUserType, m_returnUserType, const QString &)
KV_UDF_SETTER(SetReturnSize, m_returnSize, qint32)
KV_UDF_SETTER(SetReturnPrecision, m_returnPrecision, qint16)
KV_UDF_SETTER(SetReturnVarName, m_returnVarName, const QString &)
#undef KV_UDF_SETTER

void TMSUDF::Assign(const TPersistent *source)
{
    TMSItemWDef::Assign(source);
    auto *other = dynamic_cast<const TMSUDF *>(source);
    // A source of another class has given what it can through the base class. The test for self
    // comes before any of the lists is copied.
    if (!other || other == this)
        return;
    m_arguments->Assign(*other->m_arguments);
    m_encrypted = other->m_encrypted;
    m_schemaBound = other->m_schemaBound;
    FunctionKind = other->FunctionKind;
    BodyText = other->BodyText;
    m_returnType = other->m_returnType;
    m_returnUserType = other->m_returnUserType;
    m_returnVarName = other->m_returnVarName;
    if (m_retFields && other->m_retFields)
        m_retFields->Assign(other->m_retFields.get());
    m_retConstraints->Assign(*other->m_retConstraints);
    m_returnSize = other->m_returnSize;
    m_returnPrecision = other->m_returnPrecision;
    DefinitionUnavailable = other->DefinitionUnavailable;
    m_clr = other->m_clr;
    NullOnNullInput = other->NullOnNullInput;
    AssemblyClass = other->AssemblyClass;
    AssemblyMethod = other->AssemblyMethod;
    AssemblyName = other->AssemblyName;
    ExecuteAs = other->ExecuteAs;
    ExecuteAsUser = other->ExecuteAsUser;
    m_grants->Assign(*other->m_grants);
}

// ---- text ----

void TMSUDF::GetReturnTableText(QString &columns, QString &constraints) const
{
    // Both results are cleared first, so a function that is not a multi-statement table function
    // gets two empty strings, whatever the caller passed in.
    columns.clear();
    constraints.clear();
    if (FunctionKind != ufkTable)
        return;
    if (m_retFields) {
        for (int i = 0; i < m_retFields->Count(); ++i)
            columns += QStringLiteral("  ") + m_retFields->GetItem(i)->GetColumnDefinition(false) +
                       QStringLiteral(",\r\n");
    }
    for (int i = 0; i < m_retConstraints->Count(); ++i)
        constraints +=
            QStringLiteral("  ") + m_retConstraints->GetItem(i)->GetDef() + QStringLiteral(",\r\n");
    // Each text ends in a comma and a line break, three characters, which are removed here.
    // ReturnText puts a separator between the two parts itself.
    columns.chop(3);
    constraints.chop(3);
}

QString TMSUDF::GetReturnTypeText() const
{
    return DataTypeDeclaration(m_returnType, m_returnUserType, m_returnSize, m_returnPrecision, false,
                               GetMSDatabase());
}

// Gives what follows RETURNS, in one of three forms: "@r TABLE (...)" with columns and
// constraints, plain "TABLE" for an inline T-SQL function, or a data type for the rest.
QString TMSUDF::ReturnText(bool quoteUserTypes) const
{
    if (FunctionKind == ufkTable) {
        QString columns, constraints;
        GetReturnTableText(columns, constraints);
        // Constraints follow the columns in the same parenthesised list, so the joining comma is
        // needed only when there are any.
        if (!constraints.isEmpty())
            columns += QStringLiteral(",\r\n") + constraints;
        return QStringLiteral("%1 TABLE (\r\n%2\r\n)").arg(m_returnVarName, columns);
    }
    if (FunctionKind == ufkInline && !m_clr)
        return QStringLiteral("TABLE");
    return DataTypeDeclaration(m_returnType, m_returnUserType, m_returnSize, m_returnPrecision,
                               quoteUserTypes, GetMSDatabase());
}

QString TMSUDF::BuildClrCreateText() const
{
    QString with = QStringLiteral("WITH EXECUTE AS %1").arg(ExecuteAsText(ExecuteAs, ExecuteAsUser));
    // The null-input clause is written for functions that return a value and left out for
    // table-valued ones.
    if (FunctionKind != ufkTable)
        with += QStringLiteral(", ") + (NullOnNullInput ? QStringLiteral("RETURNS NULL ON NULL INPUT")
                                                        : QStringLiteral("CALLED ON NULL INPUT"));
    QString params = m_arguments->GetParamsText();
    params.replace(QLatin1String("\r\n"), QLatin1String("\r\n  "));
    return QStringLiteral("CREATE FUNCTION %1%2\r\n  ( %3 )\r\nRETURNS %4\r\n%5AS\r\n%6\r\nGO")
        .arg(SchemaPrefix(GetNameSpace()), QuoteName(GetName()), params, ReturnText(true),
             with + QStringLiteral("\r\n"),
             QStringLiteral("EXTERNAL NAME ") +
                 QuoteMultiPartName(AssemblyName, AssemblyClass, AssemblyMethod));
}

// Builds the statement from the separate properties. CreateScript uses it only when no stored
// definition exists; otherwise that text wins.
QString TMSUDF::BuildCreateText() const
{
    QString options = m_encrypted ? QStringLiteral("ENCRYPTION") : QString();
    // The options join into one clause: with both set the result is "WITH ENCRYPTION,
    // SCHEMABINDING", and with neither the clause and its line break are left out.
    if (m_schemaBound)
        options += (options.isEmpty() ? QString() : QStringLiteral(", ")) + QStringLiteral("SCHEMABINDING");
    if (!options.isEmpty())
        options = QStringLiteral("WITH ") + options + QStringLiteral("\r\n");
    QString params = m_arguments->GetParamsText();
    params.replace(QLatin1String(",\r\n"), QLatin1String(",\r\n    "));
    // All values go into a single arg call, which fills the places in one pass. With chained
    // calls, a body containing something like '%1' would have its own text replaced.
    return QStringLiteral("CREATE FUNCTION %1%2\r\n  ( %3 )\r\nRETURNS %4\r\n%5AS\r\n%6\r\nGO")
        .arg(SchemaPrefix(GetNameSpace()), QuoteName(GetName()), params, ReturnText(true), options, BodyText);
}

// Stores the generated text as the definition without the closing GO, because CreateScript adds a
// GO after any stored definition and would otherwise write two.
void TMSUDF::BuildClrDefinition()
{
    QString def = BuildClrCreateText();
    while (!def.isEmpty() && def.back().unicode() <= 32)
        def.chop(1);
    if (def.endsWith(QLatin1String("\r\nGO"), Qt::CaseInsensitive))
        def.chop(4);
    TMSItemWDef::SetDef(def);
}

// Appends one further piece of a long function text on an older server. The pieces have to arrive
// in colid order, and they are joined without trimming, since a piece can end in the middle of a
// line or a word.
void TMSUDF::AppendTextRow(const kv::DbRow &row)
{
    if (m_encrypted)
        return;
    const int column = RowColumn(row, "text");
    if (column >= 0 && !row.IsNull(column))
        TMSItemWDef::SetDef(GetDef() + row.AsString(column));
}

// Finds a parameter's default in the text of the header. It returns an empty string when the text
// is unknown, the parameter is not found or it has no default.
QString TMSUDF::GetParamDefault(const QString &name)
{
    if (IsBodyUnknown())
        return QString();
    // Only the part up to the end of the parameter list is searched, with comments removed so that
    // a name or an equals sign inside one is not taken for code. The result is kept for the other
    // parameters; FillFromRow clears it when the text is replaced.
    if (m_headerCache.isEmpty()) {
        const QString def = GetDef();
        const qsizetype close = FindClosingParenthesis(def);
        m_headerCache = close >= 0 ? RemoveSqlComments(def.left(close + 1)) : QString();
    }
    const QString lower = m_headerCache.toLower();
    const QString key = name.toLower();
    if (key.isEmpty())
        return QString();
    qsizetype at = -1;
    // The search starts at 1 because the character before a match is read. A match counts only as
    // a whole word: looking for @a in "f(@ab int, @a int = 5)" rejects @ab, as a "b" follows, and
    // goes on to the second one.
    for (qsizetype from = 1;;) {
        const qsizetype found = lower.indexOf(key, from);
        if (found < 0)
            break;
        const qsizetype end = found + key.size();
        const QChar prev = lower.at(found - 1);
        if ((IsBlankSeparator(prev) || prev == QLatin1Char('(') || prev == QLatin1Char(',')) &&
            end < lower.size() && IsBlankSeparator(lower.at(end))) {
            at = found;
            break;
        }
        from = found + 1;
    }
    if (at < 0)
        return QString();
    const QString rest = m_headerCache.mid(at + name.size());
    const qsizetype equals = rest.indexOf(QLatin1Char('='));
    qsizetype comma = FindCommaOutsideQuotes(rest);
    const bool hadComma = comma >= 0;
    // The last parameter has no comma after it, so its part runs to the end of the header,
    // including the closing parenthesis.
    if (!hadComma)
        comma = rest.size();
    // An equals sign after the comma belongs to a later parameter. In "@a int, @b int = 3" the
    // search for @a stops at the comma and finds no default.
    if (equals < 0 || equals > comma)
        return QString();
    QString value = rest.mid(equals + 1, comma - equals - 1);
    // Removes the closing parenthesis of the parameter list: " 5)" becomes " 5", and trimming
    // leaves "5".
    if (!hadComma)
        value.chop(1);
    return value.trimmed();
}

// Takes the header apart from left to right to find the return variable and the start of the body.
// FunctionKind must be set beforehand, as it selects how the return clause is read. On a header
// that does not fit, the method returns early and BodyText stays empty, though the return variable
// may already be set.
void TMSUDF::ParseHeader()
{
    if (m_clr && IsServer2005OrLater(ServerVersionOf(GetMSDatabase()))) {
        // A CLR function has no text on the server, so one is generated from its properties. There
        // is no body to look for.
        if (GetDef().isEmpty())
            BuildClrDefinition();
        return;
    }
    BodyText.clear();
    m_returnVarName.clear();
    if (m_encrypted) {
        BodyText = kEncryptedBody;
        return;
    }
    const QString def = GetDef();
    const qsizetype close = FindClosingParenthesis(def);
    if (close < 0)
        return;
    // From here on text is only ever shortened at the front, so it remains the tail of the
    // definition. The last line of the method relies on that.
    QString text = TrimLeading(def.mid(close + 1));
    if (!StartsWithWord(text, QLatin1String("RETURNS")))
        return;
    // Skips the seven letters of RETURNS and the delimiter that StartsWithWord has just confirmed.
    text = TrimLeading(text.mid(8));
    if (FunctionKind == ufkScalar) {
        qsizetype end = -1;
        if (text.startsWith(QLatin1Char('[')) || text.startsWith(QLatin1Char('"'))) {
            const QChar closing = text.at(0) == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
            end = text.indexOf(closing, 1);
            if (end < 0)
                return;
            ++end;
        } else {
            for (qsizetype i = 0; i < text.size(); ++i) {
                // An unquoted type name ends at a blank or at its size: in "decimal(10, 2)" the
                // name ends at index 7, where the parenthesis begins.
                if (IsBlankSeparator(text.at(i)) || text.at(i) == QLatin1Char('(')) {
                    end = i;
                    break;
                }
            }
            if (end < 0)
                return;
        }
        text = TrimLeading(text.mid(end));
        // The size is optional. After "decimal(10, 2) AS" the text left is " AS"; for "int AS"
        // this step is skipped.
        if (text.startsWith(QLatin1Char('('))) {
            const qsizetype paren = text.indexOf(QLatin1Char(')'));
            if (paren < 0)
                return;
            text = text.mid(paren + 1);
        }
    } else if (FunctionKind == ufkInline) {
        if (!StartsWithWord(text, QLatin1String("TABLE")))
            return;
        text = text.mid(5);
    } else {
        if (!text.startsWith(QLatin1Char('@')))
            return;
        const TSqlCharSet stops = MakeSqlCharSet(u"\t\n\r \"'(),-/;[]");
        const qsizetype end = FindCharInSet(text, stops);
        if (end < 0)
            return;
        // The variable keeps its @ sign: "@r TABLE (id int)" gives "@r", and the keyword TABLE and
        // the column list are then stepped over.
        m_returnVarName = text.left(end);
        text = TrimLeading(text.mid(end + 1));
        if (!StartsWithWord(text, QLatin1String("TABLE")))
            return;
        text = text.mid(5);
        const qsizetype tableEnd = FindClosingParenthesis(text);
        if (tableEnd < 0)
            return;
        text = text.mid(tableEnd + 1);
    }
    text = TrimLeading(text);
    // The clause is optional, and its options may come in any order. Each round of the loop
    // removes one of them, so it ends at the first text that is not a known option, normally AS.
    if (StartsWithWord(text, QLatin1String("WITH"))) {
        text = TrimLeading(text.mid(5));
        // The function options, separated by commas.
        while (true) {
            bool matched = false;
            for (QLatin1String word : {QLatin1String("ENCRYPTION"), QLatin1String("SCHEMABINDING")}) {
                if (text.size() > word.size() && text.startsWith(word, Qt::CaseInsensitive) &&
                    (IsSqlDelimiterChar(text.at(word.size())) || text.at(word.size()) == QLatin1Char(','))) {
                    // A comma directly after the word is left for the step at the end of the loop;
                    // any other delimiter is dropped with the word. "ENCRYPTION, SCHEMABINDING AS"
                    // becomes ", SCHEMABINDING AS" first, and the next round then starts at
                    // SCHEMABINDING.
                    text = text.mid(word.size() + (text.at(word.size()) == QLatin1Char(',') ? 0 : 1));
                    matched = true;
                    break;
                }
            }
            if (!matched) {
                // EXECUTE AS and the null-input clauses are options too.
                for (QLatin1String phrase :
                     {QLatin1String("RETURNS NULL ON NULL INPUT"), QLatin1String("CALLED ON NULL INPUT")}) {
                    if (text.size() >= phrase.size() && text.startsWith(phrase, Qt::CaseInsensitive)) {
                        text = text.mid(phrase.size());
                        matched = true;
                        break;
                    }
                }
            }
            if (!matched && (StartsWithWord(text, QLatin1String("EXECUTE")) ||
                             StartsWithWord(text, QLatin1String("EXEC")))) {
                // Steps over EXECUTE or EXEC, whichever was written, by going to the next white
                // space. If AS does not follow, nothing is consumed and the loop ends.
                qsizetype gap = 0;
                while (gap < text.size() && text.at(gap).unicode() > 32)
                    ++gap;
                QString rest = TrimLeading(text.mid(gap));
                if (StartsWithWord(rest, QLatin1String("AS"))) {
                    rest = TrimLeading(rest.mid(2));
                    qsizetype end = 0;
                    // A quoted user name may hold blanks, so it runs to its closing quote, or to
                    // the end of the text if there is none. CALLER, OWNER and the like end at the
                    // next delimiter.
                    if (rest.startsWith(QLatin1Char('\''))) {
                        end = rest.indexOf(QLatin1Char('\''), 1);
                        end = end < 0 ? rest.size() : end + 1;
                    } else {
                        while (end < rest.size() && !IsSqlDelimiterChar(rest.at(end)))
                            ++end;
                    }
                    text = rest.mid(end);
                    matched = true;
                }
            }
            if (!matched)
                break;
            text = TrimLeading(text);
            if (text.startsWith(QLatin1Char(',')))
                text = TrimLeading(text.mid(1));
        }
    }
    text = TrimLeading(text);
    // The word AS is removed only if it is there; without it, the body starts at once.
    if (StartsWithWord(text, QLatin1String("AS")))
        text = TrimLeading(text.mid(2));
    // Because text is a tail of the definition, taking as many characters from the right gives the
    // body exactly as it was written.
    BodyText = def.right(text.size());
}

// Puts the catalog's name and schema into the stored text. The two can differ because sp_rename
// changes the name in the catalog but not the text of the module. Going through the base class
// keeps this from counting as an edit.
void TMSUDF::NormalizeDefinitionName()
{
    if (IsBodyUnknown() || m_clr)
        return;
    const QString def = GetDef();
    const QString normalized =
        ReplaceObjectNameInModule(def, GetName(), GetNameSpace(), DefinitionKeywords());
    if (normalized != def)
        TMSItemWDef::SetDef(normalized);
}

// ---- reading ----

void TMSUDF::AddFunctionRow(const kv::DbRow &row)
{
    // Sorts out three kinds of row: a column of the returned table, the return value of a scalar
    // function, and a parameter, recognised by its leading @. The order of the tests matters,
    // since a column name has no @ either.
    TMSDatabase *database = GetMSDatabase();
    const bool catalog = IsServer2005OrLater(ServerVersionOf(database));
    const QString name = RowText(row, "name");
    const bool parameter = name.startsWith(QLatin1Char('@'));
    if (FunctionKind == ufkTable && !parameter) {
        if (m_retFields)
            m_retFields->FillRow(row, false);
        return;
    }
    // The return value of a scalar function comes as a row with an empty name. Its members are set
    // directly so that reading does not mark a change.
    if (FunctionKind == ufkScalar && name.isEmpty()) {
        m_returnUserType = RowText(row, "typename");
        m_returnType = FieldTypeFromQualifiedName(m_returnUserType, database);
        m_returnSize = CatalogSize(m_returnType, RowInt(row, "prec"), RowInt(row, "length"), catalog);
        m_returnPrecision = qint16(RowInt(row, "scale"));
        return;
    }
    if (!parameter)
        return;
    auto *argument = m_arguments->Add();
    argument->SetName(name);
    argument->Position = int(RowInt(row, "colid"));
    argument->LoadComment(RowText(row, "cmt"));
    argument->TypeName = RowText(row, "typename");
    const QString schema = catalog ? RowText(row, "typeschema") : QString();
    argument->DataType = FieldTypeFromName(argument->TypeName, schema, database);
    // The type is looked up by its bare name and schema first; only then is the name qualified,
    // and only for user-defined types. Built-in types keep their short name.
    if (catalog && argument->DataType == msftUserDefined && !schema.isEmpty())
        argument->TypeName = schema + QLatin1Char('.') + argument->TypeName;
    argument->Size = CatalogSize(argument->DataType, RowInt(row, "prec"), RowInt(row, "length"), catalog);
    argument->Scale = quint16(RowInt(row, "scale"));
    // The catalog keeps defaults only for CLR modules: those of T-SQL
    // functions come from the header, on every version.
    if (catalog && m_clr) {
        // The flag and the value are separate: a set flag with a null value means that the default
        // is NULL, while a cleared flag means that there is no default. An empty value is kept
        // empty and not quoted.
        if (RowNonZero(row, "has_default_value")) {
            if (RowIsNull(row, "default_value")) {
                argument->DefaultValue = QStringLiteral("NULL");
            } else {
                const QString value = RowText(row, "default_value");
                argument->DefaultValue = value.isEmpty() ? value : QuoteStringLiteralW(value).mid(1);
            }
        }
    } else {
        // This reads the function's text, so on older servers all text rows have to be appended
        // before the parameter rows arrive.
        argument->DefaultValue = GetParamDefault(name);
    }
}

void TMSUDF::AddConstraintRow(const kv::DbRow &row)
{
    const QString type = RowText(row, "xtype");
    // Defaults belong to a column and are not kept as constraints of the table.
    if (type == QLatin1String("D"))
        return;
    TMSUDFConstraint *constraint = m_retConstraints->Add();
    constraint->Id = qint32(RowInt(row, "id"));
    constraint->Name = RowText(row, "name");
    if (type == QLatin1String("PK")) {
        constraint->Kind = TMSUDFConstraint::uckPrimaryKey;
        // A key starts with an empty column list, which AddConstraintColumnRow fills from the rows
        // of the next query. A check brings its finished text instead.
        constraint->LoadDef(QStringLiteral("PRIMARY KEY ()"));
    } else if (type == QLatin1String("UQ")) {
        constraint->Kind = TMSUDFConstraint::uckUnique;
        constraint->LoadDef(QStringLiteral("UNIQUE ()"));
    } else if (type == QLatin1String("C")) {
        constraint->Kind = TMSUDFConstraint::uckCheck;
        constraint->LoadDef(RowText(row, "text"));
    }
}

void TMSUDF::AddConstraintColumnRow(const kv::DbRow &row)
{
    // Finds the constraint by name, so the constraint rows must have been read before. Rows for an
    // unknown name are ignored.
    const int index = m_retConstraints->IndexOfName(RowText(row, "name"));
    if (index < 0)
        return;
    const QString column = RowText(row, "colname");
    // A constraint without an index, such as a check, yields a row with no column name; its text
    // stays as it was read.
    if (column.isEmpty())
        return;
    TMSUDFConstraint *constraint = m_retConstraints->GetItem(index);
    QString def = constraint->GetDef();
    if (def.isEmpty())
        return;
    constraint->Columns << column;
    // Inserts before the closing parenthesis. "PRIMARY KEY ()" with id becomes "PRIMARY KEY (id)",
    // and a further column, line, gives "PRIMARY KEY (id, line)". The key order is therefore the
    // order of the rows.
    if (def.contains(QLatin1String("()")))
        def.insert(def.size() - 1, column);
    else
        def.insert(def.size() - 1, QStringLiteral(", ") + column);
    constraint->LoadDef(def);
}

void TMSUDF::FillFromRow(const kv::DbRow &row, bool namesOnly)
{
    (void)namesOnly;
    // Fills the function from its main row and clears everything left from an earlier read, as the
    // same object may be refreshed. During a collection load it stops there and LoadItems brings
    // the parts; otherwise it queries the parts itself.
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
    AssemblyClass.clear();
    AssemblyMethod.clear();
    AssemblyName.clear();
    ExecuteAsUser.clear();
    ExecuteAs = msecCaller;
    TMSItemWDef::SetDef(QString());
    DefinitionUnavailable = false;
    HasMoreTextRows = false;
    const QString type = RowText(row, "type").toUpper();
    FunctionKind = type == QLatin1String("IF")                                    ? ufkInline
                   : (type == QLatin1String("TF") || type == QLatin1String("FT")) ? ufkTable
                                                                                  : ufkScalar;
    const bool noText = RowIsNull(row, "text");
    if (IsServer2005OrLater(version)) {
        m_clr = type == QLatin1String("FS") || type == QLatin1String("FT");
        NullOnNullInput = RowNonZero(row, "null_on_null_input");
        if (m_clr) {
            const qint64 principal = RowInt(row, "execute_as_principal_id");
            // A principal of -2 selects the owner and 0 the caller. Any other value is a user,
            // whose name the query delivers in the execas column.
            ExecuteAs = principal == -2 ? msecOwner : principal != 0 ? msecUser : msecCaller;
            if (ExecuteAs == msecUser)
                ExecuteAsUser = RowText(row, "execas");
            AssemblyName = RowText(row, "assembly");
            AssemblyClass = RowText(row, "assembly_class");
            AssemblyMethod = RowText(row, "assembly_method");
            m_encrypted = false;
        } else {
            TMSItemWDef::SetDef(TrimLeadingLineBreaks(RowRawText(row, "text")));
            // A missing text is encryption or a missing VIEW DEFINITION
            // permission; the server tells which.
            m_encrypted = RowColumn(row, "is_encrypted") >= 0 ? RowInt(row, "is_encrypted") == 1 : noText;
            DefinitionUnavailable = noText && !m_encrypted;
        }
    } else {
        m_clr = false;
        NullOnNullInput = false;
        m_encrypted = RowNonZero(row, "encrypted");
        // The encrypted text of an older server is no definition: it is not
        // kept, so nothing can script it.
        if (!m_encrypted) {
            // Only the first piece is trimmed at its start. White space at the start of the second
            // belongs to the code at the seam and must stay. A second piece also means that there
            // may be more, which TextRowsSQL fetches.
            TMSItemWDef::SetDef(TrimLeadingLineBreaks(RowRawText(row, "text")) + RowRawText(row, "text2"));
            HasMoreTextRows = !RowIsNull(row, "text2");
        }
    }
    // The cached header belongs to the previous text and would give wrong parameter defaults.
    m_headerCache.clear();
    // The older query delivers the flag as a bit of status, the newer one as a column of its own.
    // A row with neither, as from the names query, counts as not schema-bound.
    if (RowColumn(row, "status") >= 0)
        m_schemaBound = RowInt(row, "status") & (qint64(1) << 26);
    else if (RowColumn(row, "SchemaBound") >= 0)
        m_schemaBound = RowInt(row, "SchemaBound") == 1;
    else
        m_schemaBound = false;
    LoadSetOptions(row);
    // The row handlers only append, so without clearing the lists a refresh would double the
    // parameters, columns and constraints.
    m_arguments->ClearArguments();
    if (m_retFields) {
        m_retFields->ClearItems();
        m_retFields->RunningPosition = 0;
    }
    m_retConstraints->Clear();
    BodyText = m_encrypted ? kEncryptedBody : QString();
    if (IsInLoad(this) || !database)
        return;
    auto *functions = dynamic_cast<TMSUDFs *>(GetCollection());
    if (!functions)
        return;
    // The remaining text comes first because the parameter defaults are read out of it.
    if (HasMoreTextRows && !m_encrypted)
        database->ExecQuery(functions->TextRowsSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &textRow) { AppendTextRow(textRow); });
    const bool catalog = IsServer2005OrLater(version);
    if (catalog)
        database->ExecQuery(functions->ParametersSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &r) { AddFunctionRow(r); });
    // On older servers this query also delivers the parameters, so it runs for functions of any
    // kind. On newer ones they have been read above, and only a multi-statement table function
    // still needs its columns.
    if (m_retFields && (!catalog || FunctionKind == ufkTable))
        database->ExecQuery(m_retFields->GetSelectSQL(QString(), QString()),
                            [this](const kv::DbRow &r) { AddFunctionRow(r); });
    if (FunctionKind == ufkTable) {
        // These rows create the constraints and the ones of the following query extend them, so
        // the two cannot change places.
        database->ExecQuery(functions->ConstraintsSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &r) { AddConstraintRow(r); });
        database->ExecQuery(functions->ConstraintColumnsSQL(GetName(), GetNameSpace()),
                            [this](const kv::DbRow &r) { AddConstraintColumnRow(r); });
    }
    // Parsing needs the complete text. The name is corrected afterwards, when the body has already
    // been cut out.
    ParseHeader();
    NormalizeDefinitionName();
}

// ---- scripts ----

QString TMSUDF::CreateScript(bool withComments)
{
    // Writes the SET options, the function and, if asked for, the comments of the function, its
    // parameters and its columns. The comments have to follow the function, since they can only be
    // attached to an existing object.
    TMSDatabase *database = GetMSDatabase();
    const bool forKelvane = database && database->ForDBKelvane;
    QString script;
    // The SET options are left out for a CLR function, and also for one newly created here unless
    // the database has ForDBKelvane set.
    if (!m_clr && (!ModifyList().HasModification(mkCreated) || forKelvane))
        script = GetSetOptionsSQL() + QStringLiteral("\r\n\r\n");
    // A stored definition is used as it stands, so formatting and comments survive; without one
    // the text is built from the properties.
    script += !GetDef().isEmpty() ? TrimBlankLinesW(GetDef()) + QStringLiteral("\r\nGO") : BuildCreateText();
    if (!withComments || !SupportsExtendedProperties(ServerVersionOf(database)))
        return script;
    if (!GetComment().isEmpty())
        script += QStringLiteral("\r\n\r\n") + GetCommentSQL(GetName(), true);
    for (int i = 0; i < m_arguments->Count(); ++i) {
        const QString comment = m_arguments->GetItem(i)->GetCreateCommentSQL();
        if (!comment.isEmpty())
            script += QStringLiteral("\r\n\r\n") + comment;
    }
    if (m_retFields) {
        for (int i = 0; i < m_retFields->Count(); ++i) {
            TMSField *field = m_retFields->GetItem(i);
            if (!field->GetComment().isEmpty())
                script += QStringLiteral("\r\n\r\n") +
                          QStringLiteral("EXEC sp_addextendedproperty 'MS_Description', %1, %2\r\nGO")
                              .arg(QuoteStringLiteralW(field->GetComment()),
                                   field->GetExtPropertyLevels(field->GetName()));
        }
    }
    return script;
}

QString TMSUDF::GetCreateSQL()
{
    // Without the source text a script would create an empty or wrong function, so a note that
    // names the function is returned instead.
    if (IsBodyUnknown())
        return MSModuleText::UnknownBodyNote(QStringLiteral("CREATE"), QStringLiteral("function"),
                                             QuoteSchemaAndName(GetName(), GetNameSpace()), m_encrypted);
    return CreateScript(true);
}

QString TMSUDF::GetDropStatement(const QString &name)
{
    return QStringLiteral("DROP FUNCTION %1.%2\r\nGO").arg(QuoteName(GetNameSpace()), QuoteName(name));
}

// Lists the levels in the order that the extended property procedures expect: type and name of the
// schema, then type and name of the function. Without a database the first type falls back to
// "schema".
QString TMSUDF::GetExtPropertyLevels(const QString &name)
{
    TMSDatabase *database = GetMSDatabase();
    return QStringLiteral("%1, %2, N'function', %3")
        .arg(QuoteStringLiteralW(database ? database->GetSchemaLevelType() : QStringLiteral("schema")),
             QuoteStringLiteralW(GetNameSpace()), QuoteStringLiteralW(name));
}

// Expects a full CREATE text and either turns it into ALTER or puts a DROP in front of it. The
// drop is used on servers before 2005 when the returned table has a CHECK constraint.
QString TMSUDF::AlterForm(const QString &text, const QString &name)
{
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase())) && m_retConstraints->HasCheck())
        return GetDropStatement(name) + QStringLiteral("\r\n\r\n") + text;
    return MakeAlterText(text);
}

// Reads the kind from the text itself, not from FunctionKind, because an edited definition may
// describe another kind than the loaded one. It returns -1 when the parameter list or RETURNS is
// not found. "RETURNS @r TABLE" gives ufkTable, "RETURNS TABLE" ufkInline and "RETURNS int"
// ufkScalar.
int TMSUDF::DefinitionKind(const QString &definition)
{
    const qsizetype close = FindClosingParenthesis(definition);
    if (close < 0)
        return -1;
    QString text = TrimLeading(definition.mid(close + 1));
    if (!StartsWithWord(text, QLatin1String("RETURNS")))
        return -1;
    text = TrimLeading(text.mid(7));
    int kind = ufkScalar;
    if (text.startsWith(QLatin1Char('@')))
        kind = ufkTable;
    else if (StartsWithWord(text, QLatin1String("TABLE")))
        kind = ufkInline;
    const qsizetype as = MSModuleText::FindModuleAs(text);
    // The body of a CLR function starts with EXTERNAL after AS. kClrKind is added to the kind, so
    // a remainder by kClrKind gives the plain kind back.
    if (as >= 0 && StartsWithWord(TrimLeading(text.mid(as + 2)), QLatin1String("EXTERNAL"))) {
        // A CLR function returning TABLE (...) is table-valued.
        return (kind == ufkScalar ? ufkScalar : ufkTable) + kClrKind;
    }
    return kind;
}

QString TMSUDF::GetPropertyChangeSQL(const QString &name)
{
    // Builds the script for whatever has changed. A changed text is written first, and comments
    // follow only if the text part has not written them already.
    const int version = ServerVersionOf(GetMSDatabase());
    // This repeats the condition in AlterForm and has to match it: the flag decides whether the
    // comments, lost with a drop, are written again.
    const bool dropAndCreate = !IsServer2005OrLater(version) && m_retConstraints->HasCheck();
    QString script;
    bool commentsWritten = false;
    if (IsChanged(fcText) || IsChanged(fcDef)) {
        if (IsBodyUnknown()) {
            script =
                MSModuleText::UnknownBodyNote(QStringLiteral("ALTER"), QStringLiteral("function"),
                                              QuoteSchemaAndName(GetName(), GetNameSpace()), m_encrypted);
        } else if (const int kind = DefinitionKind(GetDef());
                   kind >= 0 && kind != LoadedKind() && !GetDef().isEmpty()) {
            // ALTER FUNCTION keeps the kind: a new kind is a new function,
            // which gets its comments and the permissions the drop takes.
            script = GetDropStatement(name) + QStringLiteral("\r\n\r\n") + CreateScript(true);
            if (m_grants) {
                // Only what the new kind takes: EXECUTE on a scalar one, the
                // table permissions on one that returns a table.
                TMSDatabase *database = GetMSDatabase();
                // Permissions are refreshed only over an open connection. If they are still not
                // loaded, the script says so, since the drop removes them from the server.
                if (database && database->IsConnected())
                    m_grants->RefreshIfNeed();
                if (!m_grants->IsLoaded())
                    script += QStringLiteral("\r\n\r\n-- The permissions of function ") +
                              OneLine(GetNameSpace() + QLatin1Char('.') + name) +
                              QStringLiteral(" were not read: grant them again after this script\r\nGO");
                const bool scalar = kind % kClrKind == ufkScalar;
                std::vector<TMSPermissionRect> kept;
                for (int i = 0; i < m_grants->Count(); ++i) {
                    const TMSPermissionRect entry = m_grants->GetItem(i);
                    const bool tablePermission =
                        entry.Permission == mspmSelect || entry.Permission == mspmInsert ||
                        entry.Permission == mspmUpdate || entry.Permission == mspmDelete;
                    // A scalar function keeps everything except the four table permissions; one
                    // that returns a table keeps everything except EXECUTE. A former SELECT grant
                    // is thus not written for a function that has become scalar.
                    if (scalar ? !tablePermission : entry.Permission != mspmExecute)
                        kept.push_back(entry);
                }
                // A temporary object scripts the filtered entries, so the function's own list of
                // permissions stays complete.
                TMSItemWithGrants grants(this);
                grants.SetEntries(std::move(kept));
                const QString text = grants.BuildPermissionScript();
                if (!text.isEmpty())
                    script += QStringLiteral("\r\n\r\n") + text;
            }
            commentsWritten = true;
        } else if (IsChanged(fcText)) {
            // A dropped function loses its properties: the new one gets all
            // of them; an altered one keeps them, and gets only the changes.
            script = AlterForm(CreateScript(dropAndCreate), name);
            commentsWritten = dropAndCreate;
        } else {
            script = AlterForm(GetDef(), name);
            if (dropAndCreate)
                script = GetDropStatement(name) + QStringLiteral("\r\n\r\n") + CreateScript(true);
            commentsWritten = dropAndCreate;
        }
    }
    auto append = [&script](const QString &text) {
        if (text.isEmpty())
            return;
        if (!script.isEmpty())
            script += QStringLiteral("\r\n\r\n");
        script += text;
    };
    // After a drop and create all comments are already in the script; writing the changes as well
    // would add the same properties twice.
    if (SupportsExtendedProperties(version) && !commentsWritten) {
        if (IsChanged(fcComment))
            append(GetCommentSQL(name, false));
        if (IsChanged(fcParamComment)) {
            for (int i = 0; i < m_arguments->Count(); ++i)
                append(m_arguments->GetItem(i)->GetCommentSQL(name, false));
        }
    }
    return script;
}

// ---- TMSUDFs ----

QString TMSUDFs::GetSelectSQL(const QString &name, const QString &nameSpace)
{
    // Chooses among three queries: names only, full details from the sys views, or the older
    // system tables. Their column names are what FillFromRow looks up, so an alias must not be
    // changed on one side alone.
    TMSDatabase *database = GetMSDatabase();
    const int version = ServerVersionOf(database);
    const bool catalog = IsServer2005OrLater(version);
    QString sql;
    if (catalog && IsLoadingNames()) {
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, u.name AS owner, CAST(p.[value] AS "
            "nvarchar(4000)) AS cmt, o.is_ms_shipped FROM sys.all_objects o INNER JOIN sys.schemas u "
            "ON u.schema_id = o.schema_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
            "o.object_id AND p.minor_id = 0 AND p.name = 'MS_Description'");
    } else if (catalog) {
        // The encryption flag tells an encrypted function from one whose
        // text the login may not read.
        sql = QStringLiteral(
            "SELECT o.object_id AS id, o.name, o.type, c.definition AS text, u.name AS owner, "
            "c.uses_ansi_nulls, "
            "c.uses_quoted_identifier, OBJECTPROPERTY(o.object_id, 'IsSchemaBound') as SchemaBound, "
            "CAST(p.[value] AS "
            "nvarchar(4000)) AS cmt, pr.name AS principal, a.name AS assembly, am.assembly_class, "
            "am.assembly_method, "
            "am.null_on_null_input, am.execute_as_principal_id, ep.name AS execas, o.is_ms_shipped, "
            "OBJECTPROPERTY(o.object_id, 'IsEncrypted') AS is_encrypted FROM sys.all_objects o INNER JOIN "
            "sys.schemas "
            "u ON u.schema_id = o.schema_id LEFT OUTER JOIN sys.all_sql_modules c ON c.object_id = "
            "o.object_id LEFT "
            "OUTER JOIN sys.assembly_modules am ON am.object_id = o.object_id LEFT OUTER JOIN sys.assemblies "
            "a ON "
            "a.assembly_id = am.assembly_id LEFT OUTER JOIN sys.database_principals pr ON pr.principal_id = "
            "o.principal_id LEFT OUTER JOIN sys.database_principals ep ON ep.principal_id = "
            "am.execute_as_principal_id LEFT OUTER JOIN sys.extended_properties p ON p.major_id = "
            "o.object_id AND "
            "p.minor_id = 0 AND p.name = 'MS_Description'");
    } else {
        QString comment = QStringLiteral(", CAST(p.[value] AS varchar(8000)) AS cmt");
        const QString commentJoin =
            CommentJoinClause(database, QStringLiteral("o.id"), QStringLiteral("0"), mscmObject, comment);
        // Each function gives one row with the first two pieces of its text side by side. The
        // inner join takes piece 1, the outer join adds piece 2 if there is one, and TextRowsSQL
        // covers those from 3 on.
        sql = QStringLiteral(
                  "SELECT o.id, o.name, c.encrypted, CAST(c.text AS text) AS text, CAST(c2.text AS text) AS "
                  "text2, u.name AS owner, o.status, o.type") +
              comment +
              QStringLiteral(" FROM sysobjects o INNER JOIN syscomments c ON c.id = o.id AND c.colid = 1"
                             " LEFT OUTER JOIN syscomments c2 ON c2.id = o.id AND c2.colid = 2 AND"
                             " c.number = c2.number"
                             " INNER JOIN sysusers u ON u.uid = o.uid") +
              commentJoin;
    }
    // Names are placed inside string literals, so a quote in them has to be escaped or the literal
    // would end early. Without a name, all functions are read, and the CLR types are asked for
    // only where the sys views exist.
    if (!name.isEmpty())
        sql += QStringLiteral(" WHERE o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(nameSpace) + QStringLiteral("'");
    else
        sql += QStringLiteral(" WHERE o.type IN ('FN', 'IF', 'TF'") +
               (catalog ? QStringLiteral(", 'FS', 'FT'") : QString()) +
               QStringLiteral(") ORDER BY o.name, u.name");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSUDFs::ParametersSQL(const QString &name, const QString &schema) const
{
    // Older servers get an empty text, which MergeRows takes as nothing to do; there the
    // parameters come with the column query.
    if (!IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    QString sql = QStringLiteral(
        "SELECT pr.name, pr.parameter_id AS colid, pr.object_id AS id, t.name AS typename, st.name AS "
        "systpname, "
        "pr.max_length AS length, pr.precision AS prec, pr.scale, pr.is_xml_document, pr.is_output, "
        "pr.is_cursor_ref, tu.name AS typeschema, CAST(p.[value] AS nvarchar(4000)) AS cmt, xc.name AS "
        "xmlcolname, "
        "xu.name AS xmlcolsch, pr.default_value, pr.has_default_value, pr.default_value");
    // When all functions are read at once, a row must also say which one it belongs to. LoadItems
    // passes these two column names to MergeRows.
    if (name.isEmpty())
        sql += QStringLiteral(", o.name as tblname, u.name AS uname");
    sql += QStringLiteral(
        " FROM sys.all_parameters pr "
        "INNER JOIN sys.types t ON pr.user_type_id = t.user_type_id "
        "INNER JOIN sys.schemas tu ON tu.schema_id = t.schema_id "
        "INNER JOIN sys.all_objects o ON o.object_id = pr.object_id "
        "INNER JOIN sys.schemas u ON u.schema_id = o.schema_id "
        "LEFT OUTER JOIN sys.types st ON pr.system_type_id = st.user_type_id "
        "LEFT OUTER JOIN sys.xml_schema_collections xc ON xc.xml_collection_id = pr.xml_collection_id "
        "LEFT OUTER JOIN sys.schemas xu ON xu.schema_id = xc.schema_id "
        "LEFT OUTER JOIN sys.extended_properties p ON p.major_id = pr.object_id AND "
        "p.minor_id = pr.parameter_id AND p.class = 2 AND p.name = 'MS_Description' ");
    // Sorting by parameter_id is required, because AddFunctionRow appends the arguments in the
    // order of the rows.
    if (name.isEmpty())
        sql += QStringLiteral(
            "WHERE o.type in ('FN', 'IF', 'TF', 'FT', 'FS') ORDER BY o.name, u.name, pr.parameter_id");
    else
        sql += QStringLiteral("WHERE o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY pr.parameter_id");
    return sql;
}

QString TMSUDFs::TextRowsSQL(const QString &name, const QString &schema) const
{
    if (IsServer2005OrLater(ServerVersionOf(GetMSDatabase())))
        return QString();
    QString sql = QStringLiteral("SELECT c.text");
    if (name.isEmpty())
        sql += QStringLiteral(", o.name, u.name AS owner");
    // Pieces 1 and 2 are already in the main row, so including them here would repeat the start of
    // the function. The order by colid puts the text together correctly.
    sql += QStringLiteral(" FROM syscomments c INNER JOIN sysobjects o ON o.id = c.id"
                          " INNER JOIN sysusers u ON u.uid = o.uid"
                          " WHERE c.colid > 2");
    if (name.isEmpty())
        sql += QStringLiteral(" AND o.type in ('FN', 'IF', 'TF') ORDER BY c.colid");
    else
        sql += QStringLiteral(" AND o.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY c.colid");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSUDFs::ConstraintsSQL(const QString &name, const QString &schema) const
{
    const int version = ServerVersionOf(GetMSDatabase());
    QString sql = QStringLiteral("SELECT o.id, o.name, o.xtype, cm.text");
    if (name.isEmpty())
        sql += QStringLiteral(", f.name AS fnname, u.name AS uname");
    // The parent object of a constraint is the function whose table it belongs to. The outer join
    // keeps keys in the result, although they have no text of their own.
    sql += QStringLiteral(" FROM sysobjects o INNER") +
           ObjectJoinClause(version, QStringLiteral("f"), QStringLiteral("o.parent_obj")) +
           QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("f")) +
           QStringLiteral(" LEFT OUTER JOIN syscomments cm ON o.id = cm.id");
    if (name.isEmpty())
        sql += QStringLiteral(" WHERE f.type = 'TF' ORDER BY f.name, u.name, o.name");
    else
        sql += QStringLiteral(" WHERE f.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY o.name");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

QString TMSUDFs::ConstraintColumnsSQL(const QString &name, const QString &schema) const
{
    const int version = ServerVersionOf(GetMSDatabase());
    QString sql = QStringLiteral("SELECT o.name, c.name AS colname");
    if (name.isEmpty())
        sql += QStringLiteral(", f.name AS fnname, u.name AS uname");
    sql +=
        QStringLiteral(" FROM sysobjects o INNER") +
        ObjectJoinClause(version, QStringLiteral("f"), QStringLiteral("o.parent_obj")) +
        QStringLiteral(" INNER") + SchemaJoinClause(version, QStringLiteral("u"), QStringLiteral("f")) +
        QStringLiteral(
            " LEFT OUTER JOIN sysindexes i ON o.name = i.name"
            " LEFT OUTER JOIN sysindexkeys k ON i.id = k.id AND i.indid = k.indid"
            " LEFT OUTER JOIN syscolumns c ON c.id = k.id AND c.colid = k.colid AND LEFT(c.name, 1) <> '@'");
    // The order by keyno gives the columns in key order; AddConstraintColumnRow adds them just as
    // they come.
    if (name.isEmpty())
        sql += QStringLiteral(" WHERE f.type = 'TF' ORDER BY f.name, u.name, o.name, k.keyno");
    else
        sql += QStringLiteral(" WHERE f.name = N'") + EscapeSingleQuotes(name) +
               QStringLiteral("' AND u.name = N'") + EscapeSingleQuotes(schema) +
               QStringLiteral("' ORDER BY o.name, k.keyno");
    return sql + QStringLiteral(" OPTION (ROBUST PLAN)");
}

void TMSUDFs::FillRow(const kv::DbRow &row, bool namesOnly)
{
    // After a names-only row the kind and the CLR flag are set here from the type code. The
    // mapping is the same as in FillFromRow, and the two have to stay alike.
    TMSCollectionOf::FillRow(row, namesOnly);
    auto *function = static_cast<TMSUDF *>(CurrentItem);
    if (!function || !namesOnly)
        return;
    const QString type = RowText(row, "type").toUpper();
    function->FunctionKind = type == QLatin1String("IF") ? TMSUDF::ufkInline
                             : (type == QLatin1String("TF") || type == QLatin1String("FT"))
                                 ? TMSUDF::ufkTable
                                 : TMSUDF::ufkScalar;
    function->SetCLR(IsServer2005OrLater(ServerVersionOf(GetMSDatabase())) &&
                     (type == QLatin1String("FS") || type == QLatin1String("FT")));
}

void TMSUDFs::MergeRows(const QString &sql, const char *nameColumn, const char *schemaColumn,
                        const std::function<void(TMSUDF *, const kv::DbRow &)> &handler)
{
    // Runs one part query for the whole collection and hands each row to the function it names.
    // Rows for a function that is not in the list are skipped.
    TMSDatabase *database = GetMSDatabase();
    if (!database || sql.isEmpty())
        return;
    ++LoadQueryCount;
    int position = 0;
    database->ExecQuery(sql, [&](const kv::DbRow &row) {
        const int index =
            FindItemIndexFrom(this, RowText(row, nameColumn), RowText(row, schemaColumn), position);
        if (index < 0)
            return;
        // Remembers the last match as the starting point of the next search, which suits rows that
        // are sorted by function like the items.
        position = index;
        handler(GetItem(index), row);
    });
}

void TMSUDFs::LoadItems()
{
    // The main query counts as the first; MergeRows adds one for each further query it runs.
    LoadQueryCount = 1;
    TMSCollectionOf::LoadItems();
    // With no functions there is nothing to merge into, and the GetItem(0) below would have no
    // item to return.
    if (Count() == 0 || !GetMSDatabase())
        return;
    const bool catalog = IsServer2005OrLater(ServerVersionOf(GetMSDatabase()));
    // The part queries do not depend on one another: one batch.
    QStringList parts{catalog ? ParametersSQL(QString(), QString()) : TextRowsSQL(QString(), QString())};
    // The column query is taken from the first function but covers all of them; the rows are told
    // apart by tblname and uname.
    if (TMSFields *fields = GetItem(0)->GetRetFields())
        parts << fields->GetSelectSQL(QString(), QString());
    parts << ConstraintsSQL(QString(), QString()) << ConstraintColumnsSQL(QString(), QString());
    // The list holds the same SQL texts, in the same order, as the MergeRows calls below. A change
    // to one of those queries has to be made in both places.
    TMSQueryGroup group(GetMSDatabase(), parts);
    // This comes before the column query because, on older servers, that query brings the
    // parameters, whose defaults are read from the text completed here.
    if (catalog)
        MergeRows(ParametersSQL(QString(), QString()), "tblname", "uname",
                  [](TMSUDF *f, const kv::DbRow &row) { f->AddFunctionRow(row); });
    else
        MergeRows(TextRowsSQL(QString(), QString()), "name", "owner",
                  [](TMSUDF *f, const kv::DbRow &row) { f->AppendTextRow(row); });
    if (TMSFields *fields = GetItem(0)->GetRetFields())
        MergeRows(fields->GetSelectSQL(QString(), QString()), "tblname", "uname",
                  [](TMSUDF *f, const kv::DbRow &row) { f->AddFunctionRow(row); });
    MergeRows(ConstraintsSQL(QString(), QString()), "fnname", "uname",
              [](TMSUDF *f, const kv::DbRow &row) { f->AddConstraintRow(row); });
    MergeRows(ConstraintColumnsSQL(QString(), QString()), "fnname", "uname",
              [](TMSUDF *f, const kv::DbRow &row) { f->AddConstraintColumnRow(row); });
    // Only now are the text, parameters and constraints of all functions complete, so the headers
    // can be parsed. The change marks set while filling the lists are then cleared, or an
    // untouched function would look edited.
    for (int i = 0; i < Count(); ++i) {
        TMSUDF *function = GetItem(i);
        function->ParseHeader();
        function->NormalizeDefinitionName();
        function->GetArguments()->SetModified(false);
        if (TMSFields *fields = function->GetRetFields()) {
            fields->SetLoaded(true);
            for (int f = 0; f < fields->Count(); ++f)
                fields->GetItem(f)->AfterLoad();
            fields->ResetModifications(false);
        }
        function->AfterLoad();
    }
    ResetModifications(false);
}
