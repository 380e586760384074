/*
 * Tells which kind of T-SQL statement a text is and which objects it names. ClassifyStatement
 * strips comments and extra blanks, makes an upper-case key with the same positions as the clean
 * text, and tries the patterns in kind order through MatchStatementPattern. The first match tells
 * how many characters to cut from the clean text; ExtractStatementObject reads the names from the
 * remainder and may still change the kind. The name readers consume their input from the front, so
 * their calls must follow the order of the words in the statement. Apart from constant tables no
 * state is kept between calls.
 */
#include "metadata/MSStatementKinds.h"

#include <QStringList>

#include <array>

namespace
{

// The index is the kind, so moving or inserting an entry would break the case numbers below. Lower
// kinds are tried first, so the EXEC SP_ entries must stand before the plain "EXEC " at 176. The
// trailing blank keeps "EXEC SP_ADDROLE " from matching SP_ADDROLEMEMBER, while "BEGIN TRAN"
// without one also matches BEGIN TRANSACTION. The repeated TRIGGER entries from 79 on never win
// the search, as 30 to 34 match first; ExtractStatementObject picks the scoped trigger kinds
// later.
const std::array<const char *, kStatementKindCount + 1> kPatterns = {
    "",
    "CREATE DATABASE ",
    "ALTER DATABASE ",
    "DROP DATABASE ",
    "BACKUP DATABASE ",
    "RESTORE DATABASE ",
    "DUMP DATABASE",
    "LOAD DATABASE ",
    "USE ",
    "CREATE TABLE ",
    "ALTER TABLE ", // 1-10
    "DROP TABLE ",
    "CREATE VIEW ",
    "ALTER VIEW ",
    "DROP VIEW ",
    "CREATE DEFAULT ",
    "DROP DEFAULT ",
    "CREATE INDEX ",
    "DROP INDEX ",
    "CREATE RULE ",
    "DROP RULE ", // 11-20
    "CREATE FUNCTION ",
    "ALTER FUNCTION ",
    "DROP FUNCTION ",
    "CREATE PROCEDURE ",
    "ALTER PROCEDURE ",
    "DROP PROCEDURE ",
    "CREATE PROC ",
    "ALTER PROC ",
    "DROP PROC ",
    "CREATE TRIGGER ", // 21-30
    "ALTER TRIGGER ",
    "DROP TRIGGER ",
    "DISABLE TRIGGER ",
    "ENABLE TRIGGER ",
    "SELECT ",
    "SELECT ",
    "INSERT INTO ",
    "UPDATE ",
    "DELETE FROM ",
    "TRUNCATE TABLE ", // 31-40
    "READTEXT ",
    "WRITETEXT ",
    "UPDATETEXT ",
    "BULK INSERT ",
    "CREATE SCHEMA ",
    "DENY ",
    "GRANT ",
    "REVOKE ",
    "CREATE STATISTICS ",
    "DROP STATISTICS ", // 41-50
    "UPDATE STATISTICS ",
    "EXEC SP_GRANTDBACCESS ",
    "EXEC SP_REVOKEDBACCESS ",
    "EXEC SP_ADDAPPROLE ",
    "EXEC SP_DROPAPPROLE ",
    "EXEC SP_ADDROLE ",
    "EXEC SP_DROPROLE ",
    "EXEC SP_ADDROLEMEMBER ",
    "EXEC SP_DROPROLEMEMBER ",
    "CREATE ROLE ", // 51-60
    "ALTER ROLE ",
    "DROP ROLE ",
    "EXEC SP_ADDTYPE ",
    "EXEC SP_DROPTYPE ",
    "EXEC SP_BINDEFAULT ",
    "EXEC SP_BINDRULE ",
    "BEGIN TRAN",
    "COMMIT ",
    "ROLLBACK ",
    "CREATE ASSEMBLY ", // 61-70
    "ALTER ASSEMBLY ",
    "DROP ASSEMBLY ",
    "ALTER SCHEMA ",
    "DROP SCHEMA ",
    "CREATE USER ",
    "ALTER USER ",
    "DROP USER ",
    "CREATE TYPE ",
    "CREATE TRIGGER ",
    "ALTER TRIGGER ", // 71-80
    "DROP TRIGGER ",
    "DISABLE TRIGGER ",
    "ENABLE TRIGGER ",
    "CREATE TRIGGER ",
    "ALTER TRIGGER ",
    "DROP TRIGGER ",
    "DISABLE TRIGGER ",
    "ENABLE TRIGGER ",
    "CREATE AGGREGATE ",
    "DROP AGGREGATE ", // 81-90
    "CREATE SYNONYM ",
    "DROP SYNONYM ",
    "CREATE PARTITION SCHEME ",
    "ALTER PARTITION SCHEME ",
    "DROP PARTITION SCHEME ",
    "CREATE PARTITION FUNCTION ",
    "ALTER PARTITION FUNCTION ",
    "DROP PARTITION FUNCTION ",
    "CONNECT ",
    "DISCONNECT ", // 91-100
    "CREATE XML SCHEMA COLLECTION ",
    "ALTER XML SCHEMA COLLECTION ",
    "DROP XML SCHEMA COLLECTION ",
    "CREATE FULLTEXT CATALOG ",
    "ALTER FULLTEXT CATALOG ",
    "DROP FULLTEXT CATALOG ",
    "CREATE FULLTEXT INDEX ON ",
    "ALTER FULLTEXT INDEX ON ",
    "DROP FULLTEXT INDEX ON ",
    "CREATE SYMMETRIC KEY ", // 101-110
    "ALTER SYMMETRIC KEY ",
    "DROP SYMMETRIC KEY ",
    "OPEN SYMMETRIC KEY ",
    "CLOSE SYMMETRIC KEY ",
    "CREATE ASYMMETRIC KEY ",
    "ALTER ASYMMETRIC KEY ",
    "DROP ASYMMETRIC KEY ",
    "CREATE MASTER KEY ",
    "ALTER MASTER KEY ",
    "DROP MASTER KEY ", // 111-120
    "OPEN MASTER KEY ",
    "CLOSE MASTER KEY ",
    "BACKUP MASTER KEY ",
    "RESTORE MASTER KEY ",
    "CREATE CERTIFICATE ",
    "ALTER CERTIFICATE ",
    "DROP CERTIFICATE ",
    "BACKUP CERTIFICATE ",
    "CREATE LOGIN ",
    "ALTER LOGIN ", // 121-130
    "DROP LOGIN ",
    "EXEC SP_GRANTLOGIN ",
    "EXEC SP_REVOKELOGIN ",
    "EXEC SP_ADDLOGIN ",
    "EXEC SP_DROPLOGIN ",
    "EXEC MSDB.DBO.SP_ADD_JOB ",
    "EXEC MSDB.DBO.SP_UPDATE_JOB ",
    "EXEC MSDB.DBO.SP_DELETE_JOB ",
    "EXEC MSDB.DBO.SP_ADD_JOBSTEP ",
    "EXEC MSDB.DBO.SP_UPDATE_JOBSTEP ", // 131-140
    "EXEC MSDB.DBO.SP_DELETE_JOBSTEP ",
    "EXEC MSDB.DBO.SP_ADD_JOBSCHEDULE ",
    "EXEC MSDB.DBO.SP_UPDATE_JOBSCHEDULE ",
    "EXEC MSDB.DBO.SP_DELETE_JOBSCHEDULE ",
    "EXEC MSDB.DBO.SP_ATTACH_SCHEDULE ",
    "EXEC MSDB.DBO.SP_DETACH_SCHEDULE ",
    "EXEC MSDB.DBO.SP_ADD_JOBSERVER ",
    "EXEC MSDB.DBO.SP_DELETE_JOBSERVER ",
    "EXEC MASTER.DBO.SP_ADDUMPDEVICE ",
    "EXEC MASTER.DBO.SP_DROPDEVICE ", // 141-150
    "EXEC MSDB.DBO.SP_ADD_SCHEDULE ",
    "EXEC MSDB.DBO.SP_UPDATE_SCHEDULE ",
    "EXEC MSDB.DBO.SP_DELETE_SCHEDULE ",
    "EXEC MSDB.DBO.SP_ADD_ALERT ",
    "EXEC MSDB.DBO.SP_UPDATE_ALERT ",
    "EXEC MSDB.DBO.SP_DELETE_ALERT ",
    "EXEC MSDB.DBO.SP_ADD_OPERATOR ",
    "EXEC MSDB.DBO.SP_UPDATE_OPERATOR ",
    "EXEC MSDB.DBO.SP_DELETE_OPERATOR ",
    "EXEC MSDB.DBO.SP_ADD_PROXY ", // 151-160
    "EXEC MSDB.DBO.SP_UPDATE_PROXY ",
    "EXEC MSDB.DBO.SP_GRANT_PROXY_TO_SUBSYSTEM ",
    "EXEC MSDB.DBO.SP_DELETE_PROXY ",
    "EXEC MSDB.DBO.SP_GRANT_LOGIN_TO_PROXY ",
    "CREATE CREDENTIAL ",
    "ALTER CREDENTIAL ",
    "DROP CREDENTIAL ",
    "EXEC MASTER.DBO.SP_ADDLINKEDSERVER ",
    "EXEC MASTER.DBO.SP_SERVEROPTION ",
    "EXEC MASTER.DBO.SP_DROPSERVER ", // 161-170
    "CREATE ENDPOINT ",
    "ALTER ENDPOINT ",
    "DROP ENDPOINT ",
    "SET BLOBFILE ",
    "BEGIN TRY ",
    "EXEC ",
    "CREATE QUEUE",
    "ALTER QUEUE",
    "DROP QUEUE",
    "CREATE MESSAGE TYPE", // 171-180
    "ALTER MESSAGE TYPE",
    "DROP MESSAGE TYPE",
    "CREATE CONTRACT",
    "DROP CONTRACT",
    "CREATE SERVICE",
    "ALTER SERVICE",
    "DROP SERVICE",
    "CREATE ROUTE",
    "ALTER ROUTE",
    "DROP ROUTE", // 181-190
    "CREATE REMOTE SERVICE BINDING",
    "ALTER REMOTE SERVICE BINDING",
    "DROP REMOTE SERVICE BINDING",
    "CREATE SEQUENCE",
    "ALTER SEQUENCE",
    "DROP SEQUENCE",
    "CREATE SERVER ROLE",
    "ALTER SERVER ROLE",
    "DROP SERVER ROLE", // 191-199
};

const std::array<QString, kStatementKindCount + 1> &Patterns()
{
    // Converted once, on first use; the language makes the initialisation of a local static safe
    // when several threads arrive together.
    static const std::array<QString, kStatementKindCount + 1> list = [] {
        std::array<QString, kStatementKindCount + 1> out;
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = QString::fromLatin1(kPatterns[i]);
        return out;
    }();
    return list;
}

bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool IsWordChar(QChar c)
{
    // Characters above 127 count as part of a word, and so do @, # and $, so the FROM in @FROM or
    // #FROM is not taken for a keyword.
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' ||
           u == u'@' || u == u'#' || u == u'$' || u > 127;
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// Upper case for ASCII letters only, so that the key keeps the length and
// the positions of the clean text.
QString AsciiUpper(const QString &text)
{
    QString out = text;
    // data() detaches the copy, so the caller's text keeps its case. A full toUpper could turn ß
    // into SS and shift the positions after it.
    QChar *d = out.data();
    for (qsizetype i = 0, n = out.size(); i < n; ++i)
        if (d[i].unicode() >= u'a' && d[i].unicode() <= u'z')
            d[i] = QChar(char16_t(d[i].unicode() - 32));
    return out;
}

// Index of `word` in the upper-case text as a whole word at an index of at least `from`, or -1.
qsizetype FindWord(const QString &upper, QStringView word, qsizetype from = 0)
{
    // A word that ends in a blank, such as "INTO ", brings its own right border, so the character
    // behind it may be anything. Without that exception "INTO T" would fail because T is a word
    // character.
    for (qsizetype i = upper.indexOf(word, from); i >= 0; i = upper.indexOf(word, i + 1)) {
        const bool before = i == 0 || !IsWordChar(upper[i - 1]);
        const qsizetype after = i + word.size();
        const bool afterOk = after >= upper.size() || !IsWordChar(upper[after]) || word.endsWith(u' ');
        if (before && afterOk)
            return i;
    }
    return -1;
}

void TrimInPlace(QString &text)
{
    text = text.trimmed();
}

// The value of the first literal in text ('...' or N'...'), or empty; closing
// receives the index after which the literal ends in text (-1 when none).
QString FirstQuotedArgument(const QString &text, qsizetype *closing = nullptr)
{
    const qsizetype q = text.indexOf(u'\'');
    if (q < 0) {
        if (closing)
            *closing = -1;
        return QString();
    }
    // Reading starts at the quote, so a leading N is passed over and the index has to be shifted
    // back by q: in N'ab', 'c' q is 1, close is 3 and *closing becomes 4.
    qsizetype close = -1;
    const QString value = ReadStringLiteral(QStringView(text).mid(q), close);
    if (closing)
        *closing = close < 0 ? -1 : q + close;
    return value;
}

// Skips one procedure argument at the start of text: "@name = value", a literal,
// or anything up to the next comma; the comma is removed too.
void SkipArgument(QString &text)
{
    TrimInPlace(text);
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && text[i] == u'@') {
        // Stopping at a comma too keeps a parameter without "=" from swallowing the argument
        // behind it.
        while (i < n && text[i] != u'=' && text[i] != u',')
            ++i;
        if (i < n && text[i] == u'=')
            ++i;
        while (i < n && IsBlank(text[i]))
            ++i;
    }
    qsizetype close = -1;
    if (i < n &&
        (text[i] == u'\'' || ((text[i] == u'N' || text[i] == u'n') && i + 1 < n && text[i + 1] == u'\''))) {
        // A literal is skipped as a whole so that a comma inside it does not end the argument:
        // 'a,b', 'c' leaves the 'c'. close stays -1 for a bare N' at the text end, and the rest is
        // then dropped.
        ReadStringLiteral(QStringView(text).mid(i), close);
        i = close < 0 ? n : i + close + 1;
    }
    while (i < n && text[i] != u',')
        ++i;
    // i is n when no comma follows and n + 1 after an unterminated literal; the minimum turns both
    // into an empty rest.
    text = text.mid(std::min(i + 1, n));
}

// Takes the last part of a quoted name. The closing bracket is tested first because a bracketed
// part may hold dots: '[dbo].[My.T]' gives My.T, while 'dbo.T' is cut at its last dot and gives T.
QString NameFromQuotedArgument(const QString &text)
{
    const QString value = FirstQuotedArgument(text);
    if (value.endsWith(u']')) {
        const qsizetype open = value.lastIndexOf(u'[');
        return open < 0 ? value.left(value.size() - 1) : value.mid(open + 1, value.size() - open - 2);
    }
    const qsizetype dot = value.lastIndexOf(u'.');
    return dot < 0 ? value : value.mid(dot + 1);
}

QString StripQualifierPart(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.mid(dot + 1);
}

bool InList(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds)
        if (k == kind)
            return true;
    return false;
}

bool InRange(int kind, int from, int to)
{
    return kind >= from && kind <= to;
}

// A sequence of qualified names separated by commas.
QString ReadNameList(QString &rest, int keep)
{
    // Every turn removes a comma, so the loop ends on any input. Empty names are left out: "a,,b"
    // gives "a,b". rest stays at the first text behind the list, where a caller may look for ON.
    QString names = ReadQualifiedName(rest, keep);
    while (rest.startsWith(u',')) {
        rest.remove(0, 1);
        TrimInPlace(rest);
        const QString next = ReadQualifiedName(rest, keep);
        if (!next.isEmpty())
            names += (names.isEmpty() ? QString() : QStringLiteral(",")) + next;
    }
    return names;
}

// The kind of an sp_fulltext_catalog / sp_fulltext_table call by its action argument.
int FulltextKind(const QString &key, int createKind)
{
    // The kinds lie in a row as create, alter, drop: with createKind 104, 'CREATE' gives 104,
    // 'DROP' gives 106 and any other action 105. The quotes belong to the search, so a longer name
    // that merely contains the word does not count.
    if (key.contains(u"'CREATE'"))
        return createKind;
    if (key.contains(u"'DROP'"))
        return createKind + 2;
    return createKind + 1;
}

// Gives the index in key where the value of the argument starts. fallback serves calls that pass
// the value by position and is the length of the call up to its first argument, 25 for "EXEC
// SP_FULLTEXT_CATALOG ".
qsizetype ArgumentValuePosition(const QString &key, QStringView argument, qsizetype fallback)
{
    const qsizetype at = key.indexOf(argument);
    if (at < 0)
        return fallback;
    qsizetype p = at + argument.size();
    while (p < key.size() && (key[p] == u' ' || key[p] == u'='))
        ++p;
    return p;
}

} // namespace

// A kind out of range, 0 included, gives an empty string, which MatchStatementPattern takes as no
// match. Both strings it can refer to are static, so the reference stays valid after the call.
const QString &StatementPattern(int kind)
{
    static const QString none;
    return kind >= 1 && kind <= kStatementKindCount ? Patterns()[size_t(kind)] : none;
}

// Looks at U+0020 alone; tabs and line ends are copied. A blank is held back until another
// character follows, so those at either end vanish: "  a   b " gives "a b".
QString CollapseBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    bool pendingBlank = false;
    for (QChar c : text) {
        if (c == u' ') {
            pendingBlank = !out.isEmpty();
            continue;
        }
        if (pendingBlank)
            out += u' ';
        pendingBlank = false;
        out += c;
    }
    return out;
}

QString CleanStatementText(QStringView text, qsizetype limit)
{
    // One pass: comments become one blank, control characters blanks, and
    // runs of blanks collapse; literals and quoted names are copied as they are.
    if (limit < 0)
        limit = text.size();
    // The text size is enough room, as a held-back blank stands for at least one source character
    // already passed. The limit bounds the output, not the input, so a long leading comment does
    // not use it up. The buffer starts uninitialised and only its first length characters count.
    QString out(std::min(text.size(), limit), Qt::Uninitialized);
    QChar *o = out.data();
    qsizetype length = 0;
    bool pendingBlank = false;
    auto put = [&](QChar c) {
        if (c.unicode() <= 32) {
            // No blank is stored before the first character, and one still pending at the end is
            // not written, so COMMIT followed by a line end comes out as the bare word.
            pendingBlank = length > 0;
            return;
        }
        if (pendingBlank && length < limit)
            o[length++] = u' ';
        pendingBlank = false;
        if (length < limit)
            o[length++] = c;
    };
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && length < limit) {
        const QChar c = text[i];
        // Quoted runs are followed to their end so that comment marks inside them stay text: '--'
        // in a literal must not swallow the rest of the line. A doubled closing character stays
        // doubled and does not end the run.
        if (c == u'\'' || c == u'"' || c == u'[') {
            const QChar close = c == u'[' ? QChar(u']') : c;
            put(c);
            ++i;
            while (i < n && length < limit) {
                const QChar d = text[i];
                put(d);
                ++i;
                if (d == close) {
                    if (i < n && text[i] == close) {
                        put(text[i]);
                        ++i;
                        continue;
                    }
                    break;
                }
            }
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            int depth = 1;
            i += 2;
            while (i < n && depth > 0) {
                if (text[i] == u'*' && i + 1 < n && text[i + 1] == u'/') {
                    --depth;
                    i += 2;
                } else if (text[i] == u'/' && i + 1 < n && text[i + 1] == u'*') {
                    ++depth;
                    i += 2;
                } else {
                    ++i;
                }
            }
            put(u' ');
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            while (i < n && text[i] != u'\n')
                ++i;
            put(u' ');
        } else {
            put(c);
            ++i;
        }
    }
    out.truncate(length);
    return out;
}

// Removes one name part from the front of text and trims what is left. Enclosing brackets or
// quotes are dropped, and a part without its closing character runs to the end. Text that starts
// with a delimiter gives an empty part, so the caller has to remove the "." or "," itself to get
// on: "dbo.T (a int)" gives dbo and leaves ".T (a int)".
QString ReadNamePart(QString &text)
{
    QString part;
    qsizetype next = 0;
    if (text.startsWith(u'[') || text.startsWith(u'"')) {
        const QChar close = text[0] == u'[' ? QChar(u']') : QChar(u'"');
        const qsizetype end = text.indexOf(close, 1);
        if (end < 0) {
            part = text.mid(1);
            next = text.size();
        } else {
            part = text.mid(1, end - 1);
            next = end + 1;
        }
    } else {
        while (next < text.size()) {
            const QChar c = text[next];
            if (c.unicode() <= 32 || c == u'(' || c == u'.' || c == u',')
                break;
            ++next;
        }
        part = text.left(next);
    }
    text = text.mid(next).trimmed();
    return part;
}

// keep is the number of trailing parts to return, 0 for all of them: "srv.db.dbo.T" with 2 gives
// dbo.T. The parts are joined without their brackets, so a dot inside a bracketed part can no
// longer be told from a separator.
QString ReadQualifiedName(QString &text, int keep)
{
    QStringList parts{ReadNamePart(text)};
    while (text.startsWith(u'.')) {
        text.remove(0, 1);
        TrimInPlace(text);
        parts.append(ReadNamePart(text));
    }
    // Empty parts at the end come from a trailing dot. The first part stays even when empty, so
    // the list keeps at least one entry.
    while (parts.size() > 1 && parts.back().isEmpty())
        parts.removeLast();
    if (keep > 0 && parts.size() > keep)
        parts = parts.mid(parts.size() - keep);
    QString name = parts.join(u'.');
    // An omitted schema leaves a dot in front: "db..T" with keep 2 is reduced to an empty part and
    // T, joined to ".T" and cut to T.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name;
}

// Reads a literal at the very start of text, with doubled quotes made single. closingQuote tells
// three outcomes apart: -1 when no literal starts here, the text size when it is unterminated,
// else the index of its last quote. N'it''s' gives it's and 7.
QString ReadStringLiteral(QStringView text, qsizetype &closingQuote)
{
    closingQuote = -1;
    qsizetype i;
    if (text.startsWith(u'\''))
        i = 1;
    else if (text.size() > 2 && (text[0] == u'N' || text[0] == u'n') && text[1] == u'\'')
        i = 2;
    else
        return QString();
    QString value;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] == u'\'') {
            if (i + 1 < n && text[i + 1] == u'\'') {
                value += u'\'';
                i += 2;
                continue;
            }
            closingQuote = i;
            return value;
        }
        value += text[i++];
    }
    closingQuote = n; // unterminated: the literal runs to the end
    return value;
}

// argumentName must be in upper case, as it is looked up in an upper-case copy whose equal
// positions allow the value to be taken from text in its own case. When the name is absent, the
// argument at the 0-based position is used: 'disk', 'dev1' with position 1 gives dev1. A value
// that is no string literal, such as a variable, gives an empty string.
QString ReadNamedArgument(const QString &text, const QString &argumentName, int position)
{
    const QString upper = AsciiUpper(text);
    const qsizetype at = upper.indexOf(argumentName);
    QString rest;
    if (at >= 0) {
        rest = text.mid(at + argumentName.size()).trimmed();
        if (rest.startsWith(u'='))
            rest = rest.mid(1).trimmed();
    } else {
        rest = text;
        for (int i = 0; i < position; ++i)
            SkipArgument(rest);
        TrimInPlace(rest);
        // The argument found by position can still carry a parameter name, whose value starts
        // after "=". An @ without "=" is a variable and holds no readable value.
        if (rest.startsWith(u'@')) {
            const qsizetype eq = rest.indexOf(u'=');
            rest = eq < 0 ? QString() : rest.mid(eq + 1).trimmed();
        }
    }
    qsizetype close = -1;
    return ReadStringLiteral(rest, close);
}

// Cuts off the next run of one sort: a quoted run, ASCII letters, or anything else up to a blank,
// letter or quote. MSDB.DBO therefore comes as MSDB, "." and DBO. A found word has at least one
// character and moves position on, so an empty result means the end of the text and a loop over it
// terminates.
QString ReadWord(QStringView text, qsizetype &position, qsizetype *start)
{
    const qsizetype n = text.size();
    while (position < n && IsBlank(text[position]))
        ++position;
    if (start)
        *start = position;
    if (position >= n)
        return QString();
    const qsizetype from = position;
    const QChar c = text[position];
    if (c == u'\'' || c == u'"') {
        ++position;
        while (position < n) {
            if (text[position] == c) {
                if (position + 1 < n && text[position + 1] == c) {
                    position += 2;
                    continue;
                }
                ++position;
                break;
            }
            ++position;
        }
    } else if (IsAsciiLetter(c)) {
        while (position < n && IsAsciiLetter(text[position]))
            ++position;
    } else {
        while (position < n && !IsBlank(text[position]) && !IsAsciiLetter(text[position]) &&
               text[position] != u'\'' && text[position] != u'"')
            ++position;
    }
    return text.mid(from, position - from).toString();
}

// Finds FROM as a word outside quotes, collects the names of that clause and searches on from
// there, so the FROM of a subquery is met by the same outer loop. Names stay as written, brackets
// and repeats included: SELECT * FROM a, [b c] x JOIN d ON 1=1 WHERE 1=1 gives "a, [b c], d".
QString ExtractSelectTables(const QString &selectText)
{
    QString text = selectText;
    for (QChar &c : text)
        if (c.unicode() < 32)
            c = u' ';
    const QString upper = AsciiUpper(text);
    const qsizetype n = text.size();
    static const QStringList stopWords = {"WHERE", "GROUP", "HAVING", "UNION",  "ORDER",     "SELECT",
                                          "FROM",  "INTO",  "OPTION", "EXCEPT", "INTERSECT", "FOR"};
    auto wordAt = [&](qsizetype i, QStringView w) {
        return upper.mid(i, w.size()) == w && (i == 0 || !IsWordChar(upper[i - 1])) &&
               (i + w.size() >= n || !IsWordChar(upper[i + w.size()]));
    };
    // Skips a quoted run starting at i; returns the index after it.
    auto skipQuoted = [&](qsizetype i) {
        const QChar close = text[i] == u'[' ? QChar(u']') : text[i];
        // A doubled closing character needs no case of its own: the first one ends this run and
        // the second opens another directly behind it, so the callers pass over both.
        for (++i; i < n; ++i)
            if (text[i] == close)
                return i + 1;
        return n;
    };

    QStringList tables;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"' || c == u'[') {
            i = skipQuoted(i);
            continue;
        }
        if (!wordAt(i, u"FROM")) {
            ++i;
            continue;
        }
        i += 4;
        // the names of this FROM clause
        for (;;) {
            while (i < n && (IsBlank(text[i]) || text[i] == u'('))
                ++i;
            const qsizetype from = i;
            while (i < n) {
                const QChar d = text[i];
                if (d == u'"' || d == u'[')
                    i = skipQuoted(i);
                else if (IsBlank(d) || d == u',' || d == u'(' || d == u')' || d == u';')
                    break;
                else
                    ++i;
            }
            const QString name = text.mid(from, i - from);
            // FROM (SELECT ... lands here with SELECT as the name, since the opening parenthesis
            // was skipped. Leaving the clause lets the outer loop look for the FROM inside the
            // subquery.
            if (name.isEmpty() || name.compare(u"SELECT", Qt::CaseInsensitive) == 0)
                break;
            tables.append(name);
            // look for the next name, outside parentheses, up to the end of the clause
            int depth = 0;
            bool next = false, stop = false;
            while (i < n && !next && !stop) {
                const QChar d = text[i];
                if (d == u'\'' || d == u'"' || d == u'[') {
                    i = skipQuoted(i);
                    continue;
                }
                if (d == u'(') {
                    ++depth;
                } else if (d == u')') {
                    if (depth == 0)
                        stop = true;
                    else
                        --depth;
                } else if (depth == 0 && d == u',') {
                    // Depth 0 is required because commas in parentheses separate hints or function
                    // arguments, as in t WITH (NOLOCK, INDEX(1)), and not tables.
                    next = true;
                } else if (depth == 0 && wordAt(i, u"JOIN")) {
                    // Moves to the last letter of JOIN; the increment at the end of the loop steps
                    // over that one.
                    i += 3;
                    next = true;
                } else if (IsWordChar(d) && (i == 0 || !IsWordChar(text[i - 1]))) {
                    // Stop words end the clause at any depth, so a SELECT in parentheses stops it
                    // as well. i is then left on the word, which matters when the word is FROM:
                    // the outer loop must still see it there.
                    for (const QString &w : stopWords)
                        if (wordAt(i, w)) {
                            stop = true;
                            break;
                        }
                    if (stop)
                        break;
                }
                ++i;
            }
            if (!next)
                break;
        }
    }
    return tables.join(QStringLiteral(", "));
}

// Tests one kind against key, the upper-case form of the clean text. On true, consumed is the
// number of key characters in front of the object text; on false its value means nothing.
bool MatchStatementPattern(const QString &key, const QString &cleanText, int kind, qsizetype &consumed)
{
    Q_UNUSED(cleanText);
    const QString pattern = StatementPattern(kind);
    consumed = pattern.size();
    // Clean text has no blank at its end, so a statement that is just its keyword is compared with
    // one added. COMMIT then matches "COMMIT " with consumed 7 for 6 characters, which the caller
    // has to clamp.
    bool match = !pattern.isEmpty() &&
                 (key.startsWith(pattern) || (key.size() < pattern.size() && key + u' ' == pattern));
    if (match && kind == skSelectInto) {
        // INTO as a word of its own (a table such as PINTO does not count)
        const qsizetype into = FindWord(key, u"INTO ", 1);
        if (into < 1)
            return false;
        // The object text starts behind INTO: in SELECT A INTO T FROM S the word is at 9, so 14
        // characters are consumed and "T FROM S" remains. Without INTO the statement is left to
        // the plain SELECT kind.
        consumed = into + 5;
        return true;
    }
    if (match)
        return true;

    // Other spellings of kinds whose pattern did not match. INSERT T without INTO and DELETE T
    // without FROM are accepted here, and consumed is the length of the prefix tested, 7 for
    // "INSERT ".
    switch (kind) {
    case skCreateIndex:
        if (key.startsWith(u"CREATE ")) {
            // Steps over the index options in whatever order they come. CREATE UNIQUE CLUSTERED
            // INDEX IX moves p from 7 to 14 and 24, and with "INDEX " 30 characters are consumed.
            qsizetype p = 7;
            for (;;) {
                const QStringView rest = QStringView(key).mid(p);
                if (rest.startsWith(u"UNIQUE "))
                    p += 7;
                else if (rest.startsWith(u"CLUSTERED "))
                    p += 10;
                else if (rest.startsWith(u"NONCLUSTERED "))
                    p += 13;
                else
                    break;
            }
            if (QStringView(key).mid(p).startsWith(u"INDEX ")) {
                consumed = p + 6;
                return true;
            }
        }
        return false;
    case skCreateProcedure:
        consumed = 12;
        return key.startsWith(u"CREATE PROC ");
    case 37:
        consumed = 7;
        return key.startsWith(u"INSERT ");
    case 39:
        consumed = 7;
        return key.startsWith(u"DELETE ");
    case 64:
        consumed = 10;
        return key.startsWith(u"DROP TYPE ");
    case 104:
    case 105:
    case 106:
        // The catalog procedure shares its kinds with the CREATE, ALTER and DROP FULLTEXT CATALOG
        // statements. The call matches the one kind its action argument stands for, so the other
        // two must answer false.
        if (key.startsWith(u"EXEC SP_FULLTEXT_CATALOG ") && FulltextKind(key, 104) == kind) {
            consumed = ArgumentValuePosition(key, u"@FTCAT", 25);
            return true;
        }
        return false;
    case 107:
    case 108:
    case 109:
        if (key.startsWith(u"EXEC SP_FULLTEXT_TABLE ") && FulltextKind(key, 107) == kind) {
            consumed = ArgumentValuePosition(key, u"@TABNAME", 23);
            return true;
        }
        return false;
    case 114: {
        QString trimmed = key;
        while (!trimmed.isEmpty() && IsBlank(trimmed.back()))
            trimmed.chop(1);
        // The whole text is consumed, which leaves no name; ExtractStatementObject then answers
        // "all" for this kind.
        consumed = 24;
        return trimmed == u"CLOSE ALL SYMMETRIC KEYS";
    }
    default:
        return false;
    }
}

// Reads the object names from rest, the clean text behind the matched words, and returns the final
// kind, which differs from the given one for triggers on a database or the server. Several names
// are separated by commas here; ClassifyStatement makes lines of them. rest is used up along the
// way, so the order of the reads matters.
int ExtractStatementObject(QString &rest, int kind, QString &names)
{
    names.clear();
    // These kinds, transactions and BEGIN TRY among them, are returned without a name.
    if (InList(kind, {0, 67, 68, 69, 87, 88, 99, 100, 175}) || InRange(kind, 79, 83))
        return kind;

    if (InList(kind, {9, 10, 12, 13, 15, 19, 21, 22, 44, 51, 78, 177, 178, 179, 194, 195}) ||
        InRange(kind, 37, 40) || InRange(kind, 89, 92) || InRange(kind, 101, 103)) {
        // Two parts keep schema and object and drop a database or server name in front.
        names = ReadQualifiedName(rest, 2);
        return kind;
    }
    if (InList(kind, {11, 14, 16, 20, 23, 26, 29, 196})) {
        // DROP statements may list several objects, so the names are read up to the first text
        // that is not joined by a comma.
        names = ReadNameList(rest, 2);
        return kind;
    }
    switch (kind) {
    case skCreateIndex: {
        const QString index = ReadNamePart(rest);
        names = index;
        // ON is read from a copy so that rest stays untouched when the word is missing. "IX ON
        // dbo.T (c)" gives dbo.T.IX; without ON the index name stands alone.
        QString on = rest;
        if (ReadNamePart(on).compare(u"ON", Qt::CaseInsensitive) == 0) {
            rest = on;
            names = ReadQualifiedName(rest, 2) + u'.' + index;
        }
        return kind;
    }
    case 18:
    case 50:
        // Three parts, because the name may be written as schema, table and index: dbo.T.IX.
        names = ReadNameList(rest, 3);
        return kind;
    case 24:
    case 25:
    case 27:
    case 28:
    case skExec: {
        names = ReadQualifiedName(rest, 2);
        // numbered procedures: p ;2
        if (rest.size() > 2 && rest[0] == u';' && rest[1].isDigit()) {
            // A number set off by a blank is left in rest, as in "p ;2 AS SELECT 1", and is joined
            // here to give p;2. Written as p;2 it is already part of the name, since ";" does not
            // end a name part.
            qsizetype p = 1;
            while (p < rest.size() && rest[p].isDigit())
                ++p;
            if (p < rest.size()) {
                names += rest.left(p);
                rest = rest.mid(p).trimmed();
            }
        }
        return kind;
    }
    case 30:
    case 31:
    case 33:
    case 34: {
        // For a table trigger the result names the table first: "dbo.tr ON dbo.T AFTER INSERT"
        // gives dbo.T.tr, the trigger's own schema being dropped. Without ON the name stays as it
        // was read.
        const QString trigger = ReadQualifiedName(rest, 2);
        names = trigger;
        if (ReadNamePart(rest).compare(u"ON", Qt::CaseInsensitive) != 0)
            return kind;
        // the statement may end right after the scope (DISABLE TRIGGER t ON DATABASE)
        const QString scope = AsciiUpper(rest) + u' ';
        // The scoped trigger kinds follow the order create, alter, drop, disable, enable. Offset 2
        // is missing here because DROP TRIGGER takes a list of names and has its own case.
        const int offset = kind == 30 ? 0 : kind == 31 ? 1 : kind == 33 ? 3 : 4;
        if (scope.startsWith(u"ALL SERVER "))
            return skCreateServerTrigger + offset;
        if (scope.startsWith(u"DATABASE "))
            return skCreateDatabaseTrigger + offset;
        names = ReadQualifiedName(rest, 2) + u'.' + StripQualifierPart(trigger);
        return kind;
    }
    case skDropTrigger: {
        names = ReadNameList(rest, 3);
        if (ReadNamePart(rest).compare(u"ON", Qt::CaseInsensitive) == 0) {
            const QString scope = AsciiUpper(rest) + u' ';
            if (scope.startsWith(u"ALL SERVER "))
                return skDropServerTrigger;
            if (scope.startsWith(u"DATABASE "))
                return skDropDatabaseTrigger;
        }
        return kind;
    }
    case skSelectInto:
    case skSelect:
        // The names are those of the FROM clauses. The blank after each comma is removed, as it
        // would otherwise begin every line but the first once the commas become line breaks.
        names = ExtractSelectTables(QStringLiteral("SELECT ") + rest)
                    .replace(QStringLiteral(", "), QStringLiteral(","));
        return kind;
    case 45: {
        names = ReadNamePart(rest);
        // CREATE SCHEMA AUTHORIZATION bob has no schema name of its own, so the name of the owner
        // is taken.
        if (names.compare(u"AUTHORIZATION", Qt::CaseInsensitive) == 0)
            names = ReadNamePart(rest);
        return kind;
    }
    case 46:
    case 47:
    case 48: {
        // The names are the principals behind the first TO, not the object: "SELECT ON t TO bob,
        // [al]" gives bob,al. When there is no TO, names stays empty.
        const qsizetype to = AsciiUpper(rest).indexOf(u" TO ");
        if (to < 0)
            return kind;
        rest = rest.mid(to + 4).trimmed();
        names = ReadNamePart(rest);
        while (rest.startsWith(u',')) {
            rest = rest.mid(1).trimmed();
            names += u',' + ReadNamePart(rest);
        }
        return kind;
    }
    case 49: {
        // The name of the statistics is read only to get past it; the table behind ON is what is
        // returned.
        ReadNamePart(rest);
        if (ReadNamePart(rest).compare(u"ON", Qt::CaseInsensitive) == 0)
            names = ReadQualifiedName(rest, 2);
        return kind;
    }
    case 52: {
        qsizetype close = -1;
        // The first literal is read for its end alone, since the wanted name is the second one:
        // 'LoginA', 'bob' gives bob. With a single argument names stays empty.
        FirstQuotedArgument(rest, &close);
        if (close >= 0) {
            QString after = rest.mid(close + 1).trimmed();
            if (after.startsWith(u','))
                names = FirstQuotedArgument(after.mid(1));
        }
        return kind;
    }
    case 114:
        names = ReadNamePart(rest);
        if (names.isEmpty())
            names = QStringLiteral("all");
        return kind;
    case 174:
        names = FirstQuotedArgument(rest);
        return kind;
    case 149:
        // The number is the 0-based place of the argument in a call without parameter names: 1
        // here skips one argument, and the 4 below skips four.
        names = ReadNamedArgument(rest, QStringLiteral("@LOGICALNAME"), 1);
        return kind;
    case 150:
        names = ReadNamedArgument(rest, QStringLiteral("@LOGICALNAME"), 0);
        return kind;
    case 164:
        names = ReadNamedArgument(rest, QStringLiteral("@PROXY_NAME"), 4);
        return kind;
    default:
        break;
    }
    if (InRange(kind, 53, 59) || InRange(kind, 63, 66)) {
        names = NameFromQuotedArgument(rest);
        return kind;
    }
    if (InRange(kind, 104, 109) || InRange(kind, 132, 135)) {
        // These kinds are written in two ways, with a quoted procedure argument or a bare name.
        // For 107 to 109 a bare name is a table and keeps its schema.
        if (rest.startsWith(u'\'') || rest.startsWith(u"N'") || rest.startsWith(u"n'")) {
            qsizetype close = -1;
            names = ReadStringLiteral(rest, close);
        } else {
            names = InRange(kind, 107, 109) ? ReadQualifiedName(rest, 2) : ReadNamePart(rest);
        }
        return kind;
    }
    if (InRange(kind, 118, 124)) {
        // There is no name to read in these statements, so a fixed text stands for the object.
        names = QStringLiteral("master key");
        return kind;
    }
    if (InRange(kind, 136, 148)) {
        names = ReadNamedArgument(rest, QStringLiteral("@JOB_NAME"), 0);
        return kind;
    }
    if (kind == 151 || kind == 153) {
        names = ReadNamedArgument(rest, QStringLiteral("@SCHEDULE_NAME"), 0);
        return kind;
    }
    if (kind == 152 || InRange(kind, 154, 159)) {
        names = ReadNamedArgument(rest, QStringLiteral("@NAME"), 0);
        return kind;
    }
    if (InRange(kind, 160, 163)) {
        names = ReadNamedArgument(rest, QStringLiteral("@PROXY_NAME"), 0);
        return kind;
    }
    if (InRange(kind, 168, 170)) {
        names = ReadNamedArgument(rest, QStringLiteral("@SERVER"), 0);
        return kind;
    }
    // Whatever remains has a name of one part, such as a database after USE or a login after
    // CREATE LOGIN.
    names = ReadNamePart(rest);
    return kind;
}

int ClassifyStatement(const QString &text, QString &names)
{
    names.clear();
    // Most statements are told by their first words: classify a long one by
    // its beginning unless its kind may depend on text further on (SELECT
    // ... INTO, the action argument of sp_fulltext_*, the DECLARE scan).
    constexpr qsizetype kPrefix = 4096;
    QString clean = CleanStatementText(text, kPrefix);
    QString key = AsciiUpper(clean);
    // Reaching the limit means the text may have been cut, so it is cleaned again in full. A
    // shorter result is already complete.
    if (clean.size() >= kPrefix &&
        (key.startsWith(u"SELECT") || key.startsWith(u"DECLARE") || key.contains(u"SP_FULLTEXT_"))) {
        clean = CleanStatementText(text);
        key = AsciiUpper(clean);
    }

    // Job scripts declare their variables first: classify by the msdb call.
    if (key.startsWith(u"DECLARE")) {
        // Starts behind the 7 letters of DECLARE and looks at no more than 19 words, so a long
        // script is not searched to its end. In DECLARE @J BINARY(16) EXEC MSDB.DBO.SP_ADD_JOB the
        // words are @, J, BINARY, (16) and EXEC, and the extra read gives MSDB.
        qsizetype pos = 7;
        for (int step = 0; step < 19; ++step) {
            qsizetype wordStart = 0;
            const QString word = ReadWord(key, pos, &wordStart);
            if (word.isEmpty())
                break;
            if (word != u"EXEC" && word != u"EXECUTE")
                continue;
            if (ReadWord(key, pos) == u"MSDB") {
                // Both texts are cut at the same index so that their positions keep matching. If
                // no such call is found they stay as they are, and no pattern starts with DECLARE.
                clean = clean.mid(wordStart);
                key = key.mid(wordStart);
                break;
            }
        }
    }

    // The edits below bring key to the spelling of the patterns but leave clean alone. correction
    // is how many more characters clean has up to the object text: removing UTE adds 3, inserting
    // DBO takes 3 away. EXECUTE MSDB..SP_ADD_JOB has both, which gives 0.
    qsizetype correction = 0;
    if (key.startsWith(u"EXECUTE ")) {
        key.remove(4, 3);
        correction = 3;
    }
    if (key.startsWith(u"EXEC MSDB..")) {
        // Index 10 lies between the two dots of "EXEC MSDB..", so the result is "EXEC MSDB.DBO.";
        // for MASTER the same place is 12.
        key.insert(10, QStringLiteral("DBO"));
        correction -= 3;
    } else if (key.startsWith(u"EXEC MASTER..")) {
        key.insert(12, QStringLiteral("DBO"));
        correction -= 3;
    }

    // The lowest matching kind wins, so the order of the pattern table decides between patterns
    // that fit the same text.
    for (int kind = 1; kind <= kStatementKindCount; ++kind) {
        qsizetype consumed = 0;
        if (!MatchStatementPattern(key, clean, kind, consumed))
            continue;
        // The clamp covers a bare keyword, where the pattern's trailing blank makes consumed one
        // larger than the text.
        clean.remove(0, std::clamp<qsizetype>(correction + consumed, 0, clean.size()));
        TrimInPlace(clean);
        const int result = ExtractStatementObject(clean, kind, names);
        // The callers get one name per line. Every comma is replaced, wherever in names it stands.
        names.replace(u',', QStringLiteral("\r\n"));
        return result;
    }
    // names is still empty here, as it is filled only after a match.
    return skUnclassified;
}
