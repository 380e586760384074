/*
 * Builds and reads T-SQL text: it quotes names and literals, searches scripts for words, rewrites
 * module definitions and tidies GO separators. QuoteName decides between a bare and a bracketed
 * name, and the schema-qualified variants are put together from its results. The word searches
 * share SkipRegion, which jumps over literals and comments, so a keyword inside one is not taken
 * for code. Module functions find CREATE and AS with those searches, or the object's name with a
 * tokenizer. Apart from the reserved word set, built once and then only read, no state is kept
 * between calls.
 */
#include "mssql/MSSQLQuoting.h"

#include "metadata/BaseMetaTypes.h"
#include "metadata/GoSplitter.h"
#include "metadata/MetaUtils.h"
#include "metadata/uTokenizer.h"
#include "mssql/MSSQLScriptBlocks.h"

#include <QSet>

#include <QRegularExpression>

namespace
{

// Reserved words of T-SQL that QuoteName always brackets.
const char kReservedWords[] =
    "ADD,ALL,ALTER,AND,ANY,AS,ASC,AUTHORIZATION,BACKUP,BEGIN,BETWEEN,BREAK,BROWSE,BULK,BY,CASCADE,"
    "CASE,CHECK,CHECKPOINT,CLOSE,CLUSTERED,COALESCE,COLLATE,COLUMN,COMMIT,COMPUTE,CONSTRAINT,"
    "CONTAINS,CONTAINSTABLE,CONTINUE,CONVERT,CREATE,CROSS,CURRENT,CURRENT_DATE,CURRENT_TIME,"
    "CURRENT_TIMESTAMP,CURRENT_USER,CURSOR,DATABASE,DBCC,DEALLOCATE,DECLARE,DEFAULT,DELETE,DENY,"
    "DESC,DISK,DISTINCT,DISTRIBUTED,DOUBLE,DROP,DUMMY,DUMP,ELSE,END,ERRLVL,ESCAPE,EXCEPT,EXEC,"
    "EXECUTE,EXISTS,EXIT,EXTERNAL,FETCH,FILE,FILLFACTOR,FOR,FOREIGN,FREETEXT,FREETEXTTABLE,FROM,"
    "FULL,FUNCTION,GOTO,GRANT,GROUP,HAVING,HOLDLOCK,IDENTITY,IDENTITY_INSERT,IDENTITYCOL,IF,IN,"
    "INDEX,INNER,INSERT,INTERSECT,INTO,IS,JOIN,KEY,KILL,LEFT,LIKE,LINENO,LOAD,MERGE,NATIONAL,"
    "NOCHECK,NONCLUSTERED,NOT,NULL,NULLIF,OF,OFF,OFFSETS,ON,OPEN,OPENDATASOURCE,OPENQUERY,"
    "OPENROWSET,OPENXML,OPTION,OR,ORDER,OUTER,OVER,PERCENT,PIVOT,PLAN,PRECISION,PRIMARY,PRINT,PROC,"
    "PROCEDURE,PUBLIC,RAISERROR,READ,READTEXT,RECONFIGURE,REFERENCES,REPLICATION,RESTORE,RESTRICT,"
    "RETURN,REVERT,REVOKE,RIGHT,ROLLBACK,ROWCOUNT,ROWGUIDCOL,RULE,SAVE,SCHEMA,SECURITYAUDIT,SELECT,"
    "SEMANTICKEYPHRASETABLE,SEMANTICSIMILARITYDETAILSTABLE,SEMANTICSIMILARITYTABLE,SESSION_USER,SET,"
    "SETUSER,SHUTDOWN,SOME,STATISTICS,SYSTEM_USER,TABLE,TABLESAMPLE,TEXTSIZE,THEN,TO,TOP,TRAN,"
    "TRANSACTION,TRIGGER,TRUNCATE,TRY_CONVERT,TSEQUAL,UNION,UNIQUE,UNPIVOT,UPDATE,UPDATETEXT,USE,"
    "USER,VALUES,VARYING,VIEW,WAITFOR,WHEN,WHERE,WHILE,WITH,WRITETEXT";

// IsReservedWord looks up an upper-cased word, so the list above must stay in upper case and
// without blanks. The language joins its string pieces, hence the comma at the end of each line
// but the last; without it two words would merge into one.
const QSet<QString> &ReservedWords()
{
    // The local static is filled on the first call, and C++ guarantees that this happens once even
    // when threads race for it.
    static const QSet<QString> words = [] {
        QSet<QString> set;
        for (const QString &word : QString::fromLatin1(kReservedWords).split(QLatin1Char(',')))
            set.insert(word);
        return set;
    }();
    return words;
}

// Only ASCII letters count, so a name that starts with another letter gets quoted. # is allowed
// for temporary tables; digits and $ are not, which makes 2024Sales a name that needs quoting.
bool IsPlainIdentStart(QChar ch)
{
    const char16_t c = ch.unicode();
    return c == '#' || c == '@' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsPlainIdentChar(QChar ch)
{
    const char16_t c = ch.unicode();
    return IsPlainIdentStart(ch) || c == '$' || (c >= '0' && c <= '9');
}

bool IsHexDigit(QChar ch)
{
    const char16_t c = ch.unicode();
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Covers the blank and the control characters below it, such as tab, CR and LF. A no-break space
// (160) is not blank here and stops a trim.
bool IsBlankOrControl(QChar ch)
{
    return ch.unicode() <= 32;
}

// The database context, when there is one, decides how the name is split; without it the generic
// helpers split at the dot. Both outputs are cleared first so that nothing from the caller's
// variables survives.
void SplitName(const QString &qualifiedName, const IMSDatabaseContext *database, QString &name,
               QString &schema)
{
    name.clear();
    schema.clear();
    if (database) {
        database->SplitQualifiedName(qualifiedName, name, schema, QStringLiteral("."));
    } else {
        name = StripQualifier(qualifiedName, QStringLiteral("."));
        schema = ExtractQualifier(qualifiedName, QStringLiteral("."));
    }
}

// Cuts only the end; leading blanks stay. A text of blanks alone gives an empty string, as end
// runs down to 0.
QString TrimmedRight(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.left(end);
}

// Index just after the */ that closes the block comment opened at i, or the
// text's end. Block comments nest, as the server reads them.
qsizetype BlockCommentEnd(QStringView text, qsizetype i)
{
    // The caller must pass the index of an opening mark, since depth starts at 0 and a closing
    // mark met first would take it to -1. For a comment that holds one inner comment depth goes 1,
    // 2, 1, 0.
    int depth = 0;
    while (i + 1 < text.size()) {
        const QChar ch = text.at(i);
        const QChar next = text.at(i + 1);
        if (ch == u'/' && next == u'*') {
            ++depth;
            // Both characters are passed at once, so the star of an opening mark cannot also serve
            // as the star of a closing one.
            i += 2;
        } else if (ch == u'*' && next == u'/') {
            i += 2;
            if (--depth == 0)
                return i;
        } else {
            ++i;
        }
    }
    return text.size();
}

// Literal, quoted-name and comment regions shared by the scanners. When a
// region opens at i, answers the index just after it (the text's end when it
// is not closed); otherwise -1. A -- comment ends at its line end; with
// doubleQuotesAndBrackets off only single quotes open a literal.
qsizetype SkipRegion(QStringView text, qsizetype i, bool doubleQuotesAndBrackets = true)
{
    const QChar ch = text.at(i);
    const QChar next = i + 1 < text.size() ? text.at(i + 1) : QChar();
    QStringView close;
    qsizetype from = i + 1;
    // A doubled quote needs no special case: in 'it''s' the first region ends after index 3, the
    // next quote opens a second region at 4, and a scanner passes both without seeing code between
    // them.
    if (ch == u'\'') {
        close = u"'";
    } else if (doubleQuotesAndBrackets && ch == u'"') {
        close = u"\"";
    } else if (doubleQuotesAndBrackets && ch == u'[') {
        close = u"]";
    } else if (ch == u'/' && next == u'*') {
        return BlockCommentEnd(text, i);
    } else if (ch == u'-' && next == u'-') {
        // A -- comment ends at CR or LF, as the server reads it.
        for (qsizetype j = i + 2; j < text.size(); ++j)
            if (text.at(j) == u'\n' || text.at(j) == u'\r')
                return j + (text.at(j) == u'\r' && j + 1 < text.size() && text.at(j + 1) == u'\n' ? 2 : 1);
        return text.size();
    } else {
        return -1;
    }
    // For [a]]b] the first ] is at 2 and has another behind it, so the search goes on from 4 and
    // finds the real end at 5; the answer is 6.
    qsizetype end = text.indexOf(close, from);
    // In a bracketed name a doubled ] stands for one ] and does not close it.
    while (ch == u'[' && end >= 0 && end + 1 < text.size() && text.at(end + 1) == u']')
        end = text.indexOf(close, end + 2);
    return end < 0 ? text.size() : end + close.size();
}

// mid cuts the piece short at the end of the text, and a shorter piece compares unequal, so
// callers need no length check of their own.
bool MatchesAt(QStringView text, qsizetype i, QStringView word, bool ignoreCase)
{
    return text.mid(i, word.size()).compare(word, ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

// The dot is added for searches of object names, where Orders has to be found in dbo.Orders; the
// general delimiter set leaves it out.
bool IsNameDelimiterChar(QChar ch)
{
    return ch == u'.' || IsSqlDelimiterChar(ch);
}

// The text ends with the word (any case); with wholeWord the character before
// it must be a delimiter or the text start.
bool EndsWithWord(QStringView text, QStringView word, bool wholeWord)
{
    if (!text.endsWith(word, Qt::CaseInsensitive))
        return false;
    const qsizetype start = text.size() - word.size();
    return !wholeWord || start == 0 || IsSqlDelimiterChar(text.at(start - 1));
}

// Index just after the white space that starts at i.
qsizetype SkipBlanks(QStringView text, qsizetype i)
{
    while (i < text.size() && IsBlankOrControl(text.at(i)))
        ++i;
    return i;
}

// Index just after the word when the text has it, as a whole word, at i; else -1.
qsizetype WordEndAt(QStringView text, qsizetype i, QStringView word)
{
    // Only the end of the word is tested against a delimiter; that a word starts at i is up to the
    // caller, which steps there with SkipBlanks.
    const qsizetype end = i + word.size();
    if (!MatchesAt(text, i, word, true) || end > text.size())
        return -1;
    return end == text.size() || IsSqlDelimiterChar(text.at(end)) ? end : -1;
}

// The last line of the text is a batch separator as the script splitter
// finds them: outside literals, quoted names and comments.
bool EndsWithGoLine(const QString &trimmed)
{
    // The text must come without trailing white space, as the last separator's end is compared
    // with the text's size.
    const std::vector<TGoBatch> batches = TGoSplitter::Split(trimmed, true);
    return !batches.empty() && batches.back().HasSeparator() && batches.back().SeparatorEnd == trimmed.size();
}

} // namespace

// ---- Quoting ---------------------------------------------------------------

QString QuoteName(const QString &name)
{
    // A name GO alone on a line would be a batch separator; a bare name that
    // begins with @ is a variable to the server, never an object.
    if (name.compare(QLatin1String("GO"), Qt::CaseInsensitive) == 0 || name.startsWith(u'@'))
        return BracketQuoteName(name);
    // Plain names stay bare: Orders is returned as it is, while Order, a reserved word, becomes
    // [Order].
    return QuoteNameIfNeeded(name, true, false);
}

// Needs @ and at least one more character. Letters and digits beyond ASCII pass here, although
// QuoteNameIfNeeded would quote an object name that holds them.
bool IsParameterName(const QString &name)
{
    if (name.size() < 2 || name.at(0) != u'@')
        return false;
    for (qsizetype i = 1; i < name.size(); ++i) {
        const QChar ch = name.at(i);
        if (!IsPlainIdentChar(ch) && !(ch.unicode() > 127 && ch.isLetterOrNumber()))
            return false;
    }
    return true;
}

// Returns a valid name unchanged and throws for the rest, an empty name included, so callers must
// expect EMSParameterNameError while they build a script.
QString ParameterName(const QString &name)
{
    if (!IsParameterName(name))
        throw EMSParameterNameError(
            QStringLiteral("The parameter name %1 is not a valid T-SQL parameter name, which SQL Server "
                           "cannot take in brackets; the script is not written.")
                .arg(QuoteStringLiteralW(name)));
    return name;
}

// An empty name stays empty rather than turning into []. The reserved word test is separate
// because such a word consists of plain characters and would pass the character check.
QString QuoteNameIfNeeded(const QString &name, bool checkReservedWords, bool useDoubleQuotes)
{
    if (name.isEmpty())
        return name;
    bool needsQuoting = !IsPlainIdentStart(name.at(0));
    // Ends at the first character that needs quotes: in Order Details that is the blank at index
    // 5.
    for (qsizetype i = 1; i < name.size() && !needsQuoting; ++i)
        needsQuoting = !IsPlainIdentChar(name.at(i));
    if (!needsQuoting && !(checkReservedWords && IsReservedWord(name)))
        return name;
    if (useDoubleQuotes) {
        QString inner = name;
        inner.replace(u'"', QStringLiteral("\"\""));
        return QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return BracketQuoteName(name);
}

// Quotes without asking whether it is needed, so an empty name gives []. Only ] is doubled, since
// [ has no meaning inside brackets: a]b becomes [a]]b].
QString BracketQuoteName(const QString &name)
{
    QString inner = name;
    inner.replace(u']', QStringLiteral("]]"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

// Reverses the bracket and double-quote forms for one name part. A dotted name must be split
// first, as only the outermost characters are looked at. Text without a matching pair comes back
// unchanged.
QString UnquoteName(const QString &text)
{
    // A lone double quote would count as both the opening and the closing one, so text this short
    // is left alone.
    if (text.size() <= 1)
        return text;
    if (text.startsWith(u'[') && text.endsWith(u']'))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("]]"), QStringLiteral("]"));
    if (text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return text;
}

// Takes a name and schema that are already apart and unquoted, because QuoteName would put new
// brackets around existing ones. An empty name gives an empty result even with a schema, so no
// dangling dot is produced.
QString QuoteSchemaAndName(const QString &name, const QString &schema)
{
    if (name.isEmpty())
        return QString();
    if (schema.isEmpty())
        return QuoteName(name);
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

QString QuoteQualifiedName(const QString &qualifiedName, const IMSDatabaseContext *database)
{
    QString name, schema;
    SplitName(qualifiedName, database, name, schema);
    if (schema.isEmpty())
        return QuoteName(name);
    return QuoteName(schema) + QLatin1Char('.') + QuoteName(name);
}

// part3 counts only when part2 is set, so a gap in the middle cuts the name after part1.
QString QuoteMultiPartName(const QString &part1, const QString &part2, const QString &part3)
{
    QString result = QuoteName(part1);
    if (!part2.isEmpty()) {
        result += QLatin1Char('.') + QuoteName(part2);
        if (!part3.isEmpty())
            result += QLatin1Char('.') + QuoteName(part3);
    }
    return result;
}

// Gives the quoted schema with its dot, or nothing, so that a caller can put the result before a
// name without a test of its own.
QString SchemaPrefix(const QString &schema)
{
    if (schema.isEmpty())
        return QString();
    return QuoteName(schema) + QLatin1Char('.');
}

// The schema comes back as SplitName found it, with no quoting added.
QString ExtractSchemaPart(const QString &qualifiedName, const IMSDatabaseContext *database)
{
    QString name, schema;
    SplitName(qualifiedName, database, name, schema);
    return schema;
}

QString EscapeStringLiteralW(const QString &text)
{
    return EscapeSingleQuotesW(text);
}

// The N prefix makes a Unicode literal; without it the server converts the text to a code page and
// characters outside that page are lost.
QString QuoteStringLiteralW(const QString &text)
{
    return QStringLiteral("N'") + EscapeStringLiteralW(text) + QLatin1Char('\'');
}

// Works in three steps: cut the blank lines at the end, note where the separator lines start, then
// copy line by line with a marker. For SELECT 1, GO and SELECT 2 on three lines, the first and
// third get the marker and GO stays bare.
QString CommentOutLines(const QString &text)
{
    // Trailing blank lines are left out; the last line with text keeps its end.
    qsizetype last = text.size();
    while (last > 0 && IsBlankOrControl(text.at(last - 1)))
        --last;
    qsizetype stop = last;
    while (stop < text.size() && text.at(stop) != u'\r' && text.at(stop) != u'\n')
        ++stop;
    const QString body = text.left(stop);

    // Only the separators of the statements themselves stay bare: a line that
    // reads GO inside a bracketed name or a literal is part of the statement.
    QSet<qsizetype> separatorLines;
    for (const TGoBatch &batch : TGoSplitter::Split(body, true))
        if (batch.HasSeparator())
            separatorLines.insert(batch.End);

    // Every line gets its marker after its own break, which is kept as it is
    // (CR LF, LF or a CR alone all end a -- comment), so that removing the
    // markers gives the statement back byte for byte.
    QString out;
    out.reserve(body.size() + body.size() / 8 + 3);
    qsizetype pos = 0;
    while (true) {
        qsizetype end = pos;
        while (end < body.size() && body.at(end) != u'\r' && body.at(end) != u'\n')
            ++end;
        // pos is the start of a line here, which is what the batch ends in the set are compared
        // with.
        if (!separatorLines.contains(pos))
            out += QStringLiteral("-- ");
        out += QStringView(body).mid(pos, end - pos);
        if (end >= body.size())
            break;
        // CR LF counts as one break of length 2; taken as two breaks it would put a marker on an
        // empty line between them.
        const qsizetype breakLength =
            body.at(end) == u'\r' && end + 1 < body.size() && body.at(end + 1) == u'\n' ? 2 : 1;
        out += QStringView(body).mid(end, breakLength);
        pos = end + breakLength;
    }
    // The loop writes a marker even for an empty body, so that case is answered with an empty
    // string here.
    return body.isEmpty() ? QString() : out;
}

// The quoted name goes through OneLine because a line break inside a name would end a -- comment
// halfway.
QString QuoteNameForNote(const QString &name)
{
    return OneLine(QuoteName(name));
}

bool IsReservedWord(const QString &word)
{
    return !word.isEmpty() && ReservedWords().contains(word.toUpper());
}

// True for the prefix followed by text that ends in eight hex digits, as in names the server makes
// up for unnamed constraints: PK__Orders__3214EC07 passes with the prefix PK__. Case counts in the
// prefix but not in the digits.
bool IsGeneratedName(const QString &name, const QString &prefix)
{
    // The length test also keeps the eight digits apart from the prefix, so that a prefix ending
    // in hex digits cannot supply some of them.
    if (!name.startsWith(prefix) || name.size() < prefix.size() + 8)
        return false;
    for (qsizetype i = name.size() - 8; i < name.size(); ++i)
        if (!IsHexDigit(name.at(i)))
            return false;
    return true;
}

// ---- Text scanners ---------------------------------------------------------

bool IsSqlDelimiterChar(QChar ch)
{
    // The dot, the equals sign, + and * are not in this set, so a whole-word search for AS does
    // not stop at t.AS. A change here shifts what the whole-word searches accept.
    switch (ch.unicode()) {
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '"':
    case '\'':
    case '(':
    case ')':
    case ',':
    case '-':
    case '/':
    case ';':
    case '[':
    case ']':
        return true;
    default:
        return false;
    }
}

// Characters from 256 up are dropped without notice, so FindCharInSet can never find them.
TSqlCharSet MakeSqlCharSet(QStringView chars)
{
    TSqlCharSet set;
    for (QChar ch : chars)
        if (ch.unicode() < 256)
            set.set(ch.unicode());
    return set;
}

// A raw scan: unlike FindSqlWord it does not skip literals or comments. The range check comes
// first so that set.test is only asked about codes below 256.
qsizetype FindCharInSet(QStringView text, const TSqlCharSet &set)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 256 && set.test(c))
            return i;
    }
    return -1;
}

// Returns the first match outside literals, quoted names and comments, or -1. As SkipRegion is
// asked before the comparison, a word that itself begins with a quote or an opening bracket is
// never found.
qsizetype FindSqlWord(QStringView text, QStringView word, bool wholeWord, bool ignoreCase)
{
    if (word.isEmpty())
        return -1;
    // Negative when the word is longer than the text, in which case the loop does not run.
    const qsizetype last = text.size() - word.size();
    qsizetype i = 0;
    while (i <= last) {
        const qsizetype after = SkipRegion(text, i);
        if (after >= 0) {
            i = after;
            continue;
        }
        if (MatchesAt(text, i, word, ignoreCase)) {
            const qsizetype end = i + word.size();
            if (!wholeWord || ((i == 0 || IsSqlDelimiterChar(text.at(i - 1))) &&
                               (end == text.size() || IsSqlDelimiterChar(text.at(end)))))
                return i;
        }
        ++i;
    }
    return -1;
}

// The text may start at the opening parenthesis or before it. In (a,(b)) depth goes 1, 2, 1, 0 and
// index 6 is returned. A closing one met before an opening one ends the search at once.
qsizetype FindClosingParenthesis(QStringView text)
{
    int depth = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype after = SkipRegion(text, i);
        if (after >= 0) {
            i = after;
            continue;
        }
        const QChar ch = text.at(i);
        if (ch == u'(') {
            ++depth;
        } else if (ch == u')') {
            if (--depth <= 0)
                return i;
        }
        ++i;
    }
    return -1;
}

QString RemoveSqlComments(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = text.at(i);
        const QChar next = i + 1 < n ? text.at(i + 1) : QChar();
        if (ch == u'/' && next == u'*') {
            i = BlockCommentEnd(text, i);
        } else if (ch == u'-' && next == u'-') {
            // With code before the comment the line break stays, because the next line would
            // otherwise run into this one.
            const qsizetype lf = text.indexOf(u'\n', i + 2);
            if (lf < 0) {
                i = n;
            } else if (out.endsWith(u'\n')) {
                // The comment fills its line: the line goes with its end.
                i = lf + 1;
            } else {
                // Keep the line end, CR LF or LF, after the code before the comment.
                i = (lf > i + 2 && text.at(lf - 1) == u'\r') ? lf - 1 : lf;
            }
        } else if (ch == u'\'' || ch == u'"' || ch == u'[') {
            // The character just tested opens a region, so SkipRegion does not answer -1 here, and
            // end lies beyond i, which keeps the loop moving.
            const qsizetype end = SkipRegion(text, i);
            out += QStringView(text).mid(i, end - i);
            i = end;
        } else {
            out += ch;
            ++i;
        }
    }
    return out;
}

// Differs from a whole-word FindSqlWord in three ways: case counts, a dot is a delimiter, and
// quoted names are searched too. In CREATE VIEW [dbo].[Foo] the name Foo is found at 19.
qsizetype FindNameInDefinition(QStringView definition, QStringView name)
{
    if (name.isEmpty())
        return -1;
    const qsizetype last = definition.size() - name.size();
    qsizetype i = 0;
    while (i <= last) {
        const qsizetype after = SkipRegion(definition, i, false);
        if (after >= 0) {
            i = after;
            continue;
        }
        if (MatchesAt(definition, i, name, false)) {
            const qsizetype end = i + name.size();
            if ((i == 0 || IsNameDelimiterChar(definition.at(i - 1))) &&
                (end == definition.size() || IsNameDelimiterChar(definition.at(end))))
                return i;
        }
        ++i;
    }
    return -1;
}

// Removes only the outer pairs that enclose the whole text: ((1)) gives 1, (a)+(b) stays as it is,
// and ((a)+(b)) loses one pair.
QString StripEnclosingPairs(const QString &text, QChar open, QChar close)
{
    const qsizetype n = text.size();
    qsizetype leading = 0;
    while (leading < n && text.at(leading) == open)
        ++leading;
    qsizetype trailing = 0;
    while (trailing < n && text.at(n - 1 - trailing) == close)
        ++trailing;
    if (leading == 0 || trailing == 0 || leading + trailing > n)
        return text;
    // Parentheses inside literals and quoted names of the inner part do not count.
    const QStringView inner = QStringView(text).left(n - trailing);
    // depth is the nesting at i and pairs the lowest depth seen so far, that is, how many leading
    // marks are still open. For ((a)+(b)) both start at 2, the mark that closes a takes them to 1,
    // and the next opening one raises only depth.
    qsizetype depth = leading;
    qsizetype pairs = leading;
    qsizetype i = leading;
    while (i < inner.size()) {
        const QChar ch = text.at(i);
        if (ch == open) {
            ++depth;
        } else if (ch == close) {
            // At depth 1 this mark closes the outermost opening one before the end of the text, so
            // no pair encloses everything.
            if (depth <= 1)
                return text;
            --depth;
            pairs = std::min(pairs, depth);
        } else if (const qsizetype after = SkipRegion(inner, i); after >= 0) {
            i = after;
            continue;
        }
        ++i;
    }
    // Unbalanced text may open more marks than it closes at the end; the smaller number is what
    // both sides can give up.
    pairs = std::min(pairs, trailing);
    return text.mid(pairs, n - 2 * pairs);
}

// The header is what stands before CREATE, such as leading comments, and the body is what follows
// AS. Without CREATE the header stays empty, and without AS the body does.
TMSModuleParts SplitModuleDefinition(const QString &definition)
{
    TMSModuleParts parts;
    const qsizetype create = FindSqlWord(definition, u"CREATE", true, true);
    if (create >= 0)
        parts.Header = DeleteLeadingBlankLines(definition.left(create));

    const qsizetype as = FindSqlWord(definition, u"AS", true, true);
    if (as < 0)
        return parts;
    // Steps back over white space to the word before AS. In WITH EXECUTE AS OWNER AS SELECT 1 that
    // is EXECUTE, so the body is SELECT 1 and not OWNER AS SELECT 1.
    qsizetype last = as - 1;
    while (last >= 0 && IsBlankOrControl(definition.at(last)))
        --last;
    if (EndsWithWord(QStringView(definition).left(last + 1), u"EXECUTE", false) ||
        EndsWithWord(QStringView(definition).left(last + 1), u"EXEC", true)) {
        // This AS belongs to an EXECUTE AS clause; the body follows the next one.
        const QStringView rest = QStringView(definition).mid(as + 2);
        const qsizetype second = FindSqlWord(rest, u"AS", true, true);
        if (second >= 0)
            parts.Body = TrimBlankLinesW(rest.mid(second + 2).toString());
    }
    // Also reached when no second AS follows EXECUTE AS; the text after the first one is then the
    // body.
    if (parts.Body.isEmpty())
        parts.Body = TrimBlankLinesW(definition.mid(as + 2));
    return parts;
}

// Turns the first CREATE outside comments and literals into ALTER. Text without CREATE only gets
// trimmed and closed with GO.
QString CreateToAlterText(const QString &definition)
{
    QString text = TrimText(definition);
    const qsizetype create = FindSqlWord(text, u"CREATE", true, true);
    if (create >= 0) {
        // CREATE OR ALTER ... becomes ALTER ..., keeping what follows ALTER.
        qsizetype alterEnd = -1;
        const qsizetype orAt = SkipBlanks(text, create + 6);
        // OR must be set off by white space. In CREATE OR ALTER VIEW v, OR ends at 9 and ALTER at
        // 15, and the text from 15 on is kept behind the new ALTER.
        if (orAt > create + 6) {
            const qsizetype orEnd = WordEndAt(text, orAt, u"OR");
            const qsizetype alterAt = orEnd < 0 ? -1 : SkipBlanks(text, orEnd);
            if (alterAt > orEnd)
                alterEnd = WordEndAt(text, alterAt, u"ALTER");
        }
        // The second branch drops seven characters, CREATE and the one after it, and brings its
        // own blank: CREATE, LF, PROC becomes ALTER PROC on one line.
        if (alterEnd >= 0)
            text = text.left(create) + QStringLiteral("ALTER") + text.mid(alterEnd);
        else
            text = text.left(create) + QStringLiteral("ALTER ") + text.mid(create + 7);
    }
    return EnsureGoTerminator(text);
}

namespace
{

// Holds copies of a token's place and text, so the values stay good after the tokenizer has moved
// on. The offsets refer to the definition being read.
struct TokenSpan {
    qsizetype position = 0;
    qsizetype length = 0;
    QString text;
};

TokenSpan SpanOf(const TToken &token)
{
    return {token.Position, token.Text.size(), token.Text};
}

// The first character is not held to the stricter start rule, because this also judges the later
// pieces of a name, which may begin with a digit or $.
bool IsPlainNameText(const QString &text)
{
    for (QChar ch : text)
        if (!IsPlainIdentChar(ch) && !(ch.unicode() > 127 && ch.isLetterOrNumber()))
            return false;
    return !text.isEmpty();
}

// Reads the name part that starts at token and leaves token on the one after
// it. The tokenizer ends a word at $ or #, which a plain name may hold after
// its first character: the pieces that follow without a gap are joined.
TokenSpan ReadNamePart(TMSSQLTokenizer &tokenizer, const QString &definition, const TToken *&token)
{
    TokenSpan span = SpanOf(*token);
    const bool plain = IsPlainNameText(span.text);
    token = &tokenizer.NextToken();
    // Only a piece that begins exactly where the span ends is joined, so a word after a blank is
    // left for the caller. For a bracketed token plain is false, and it is taken as it stands.
    while (plain && !token->Has(tknEnd) && token->Position == span.position + span.length &&
           IsPlainNameText(token->Text)) {
        span.length += token->Text.size();
        token = &tokenizer.NextToken();
    }
    span.text = definition.mid(span.position, span.length);
    return span;
}

// Puts QuoteName(newText) in place of the token unless the token already
// reads newText; a bracketed token stays bracketed.
void ReplaceToken(QString &text, const TokenSpan &token, const QString &newText)
{
    // An empty newText leaves the part alone, so a module can be renamed without touching its
    // schema. The comparison is exact, so a change of case alone is still written.
    if (newText.isEmpty() || UnquoteName(token.text) == newText)
        return;
    const bool bracketed = token.text.startsWith(QLatin1Char('['));
    text.replace(token.position, token.length, bracketed ? BracketQuoteName(newText) : QuoteName(newText));
}

} // namespace

// Returns the definition unchanged unless its first token, comments aside, is CREATE or ALTER. The
// tokenizer reads the definition while the edits go into a copy, so the offsets hold until the
// first edit.
QString ReplaceObjectNameInModule(const QString &definition, const QString &newName, const QString &newSchema,
                                  const QStringList &keywords)
{
    QString result = definition;
    if (definition.isEmpty())
        return result;
    TMSSQLTokenizer tokenizer;
    tokenizer.SkipComments = true;
    tokenizer.DetectKeywords = false;
    tokenizer.DetectIdentifiers = false;
    const TToken *token = &tokenizer.FirstToken(definition);
    if (token->Text.compare(QLatin1String("CREATE"), Qt::CaseInsensitive) != 0 &&
        token->Text.compare(QLatin1String("ALTER"), Qt::CaseInsensitive) != 0)
        return result;

    // The object-type word comes within the next few tokens (CREATE OR ALTER PROC ...).
    bool found = false;
    // Looks at no more than eleven tokens after the first, which keeps a keyword deep in the body
    // from being taken for the object type.
    for (int examined = 0; examined < 11 && !found; ++examined) {
        token = &tokenizer.NextToken();
        if (token->Has(tknEnd))
            return result;
        for (const QString &keyword : keywords)
            found = found || token->Text.compare(keyword, Qt::CaseInsensitive) == 0;
    }
    if (!found)
        return result;

    token = &tokenizer.NextToken();
    if (token->Has(tknEnd))
        return result;
    const TokenSpan first = ReadNamePart(tokenizer, definition, token);
    // No dot means a one-part name: only the name is replaced, and newSchema is not added.
    if (token->Text != QLatin1String(".")) {
        ReplaceToken(result, first, newName);
        return result;
    }
    token = &tokenizer.NextToken();
    if (token->Has(tknEnd))
        return result;
    const TokenSpan second = ReadNamePart(tokenizer, definition, token);
    // The later part first, so that the earlier position stays valid.
    ReplaceToken(result, second, newName);
    ReplaceToken(result, first, newSchema);
    return result;
}

// ---- Script text -----------------------------------------------------------

QString EnsureGoTerminator(const QString &text)
{
    // Trailing white space has to go before the test, which expects the separator at the very end.
    // Empty text becomes a line break and GO.
    QString result = TrimmedRight(text);
    if (!EndsWithGoLine(result))
        result += QStringLiteral("\r\nGO");
    return result;
}

// Puts one empty line after a GO line, however many there were before. Only CR LF splits lines,
// and a line must read GO in capitals with nothing else on it. Trailing white space is cut, so a
// GO at the end gets no empty line.
QString NormalizeGoSeparators(const QString &text)
{
    const QString lineEnd = QStringLiteral("\r\n");
    const QStringList lines = text.split(lineEnd);
    QString out;
    out.reserve(text.size() + text.size() / 16);
    bool afterSeparator = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (afterSeparator && line.isEmpty())
            continue; // the empty lines after a separator are put back as one
        if (i > 0)
            out += lineEnd;
        // The first break ends the GO line and this second one makes the empty line.
        if (afterSeparator)
            out += lineEnd;
        out += line;
        // A GO on the very first line does not count, so the empty lines after it stay as they
        // are.
        afterSeparator = i > 0 && line == QLatin1String("GO");
    }
    return TrimmedRight(out);
}

// Breaks and tabs turn into blanks before the runs are collapsed; the other order would leave new
// runs behind. Only CR LF counts as a break.
QString CollapseWhitespace(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    result.replace(u'\t', u' ');
    result = TrimText(result);
    // One replace pass does not look again at what it has written, so a run shrinks in steps: 5
    // blanks become 3, then 2, then 1.
    while (result.contains(QStringLiteral("  ")))
        result.replace(QStringLiteral("  "), QStringLiteral(" "));
    return result;
}

// The caller keeps counter between calls for the same list. A break goes before an item whose
// count divides by itemsPerLine: with 3 and a counter from 0, items 3 and 6 open new lines. A
// value of 0 or less turns wrapping off.
void AppendWrappedListItem(QString &list, const QString &item, int &counter, int itemsPerLine,
                           const QString &linePrefix, const QString &separator)
{
    ++counter;
    if (list.isEmpty())
        list = linePrefix + item;
    else if (itemsPerLine <= 0 || counter % itemsPerLine != 0)
        list += separator + item;
    else
        list += separator + QStringLiteral("\r\n") + linePrefix + item;
}
