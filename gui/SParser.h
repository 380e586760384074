#pragma once

// The statement recognizer behind the SQL formatter. It reads the tokens of
// a dialect's tokenizer, classifies each one (clause word, join phrase,
// logical operator, punctuation, comment, string, name, CASE words) and
// joins phrases such as "GROUP BY", "LEFT OUTER JOIN" or "END IF" and
// dotted names into one big token. It keeps a window of three tokens: the
// previous, the current and the next one.
//
// Offsets are 0-based UTF-16 positions in the text the recognizer reads
// (tabs already replaced, see TabWidth); lines and columns count from 1.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "metadata/uTokenizer.h"

// Kinds of big tokens.
enum : quint8 {
    btkClause = 0,  // clause keyword; Code tells which
    btkKeyword = 1, // any other keyword
    btkJoin = 2,    // join phrase
    btkComma = 3,   // ","
    btkOpen = 4,    // "("
    btkClose = 5,   // ")"
    btkLogical = 6, // OR, AND
    btkName = 7,    // a name (dotted names joined) or any other token
    btkLineComment = 10,
    btkComment = 11,
    btkSemicolon = 13,
    btkEnd = 14,    // end of the text
    btkEmpty = 17,  // a token that was reset
    btkString = 16, // quoted string
    btkCase = 33,
    btkWhen = 34,
    btkCaseEnd = 35, // END
    btkEndLoop = 36,
    btkEndIf = 37,
    btkElse = 39,
    btkEndRepeat = 40,
    btkEndCase = 41,
    btkEndWhile = 42,
};

// Clause codes.
enum : quint8 {
    ccSelect = 18,
    ccFrom = 19,
    ccWhere = 20,
    ccGroupBy = 21,
    ccOrderBy = 22,
    ccHaving = 23,
    ccInsert = 24,
    ccValues = 25,
    ccUpdate = 26,
    ccSet = 27,
    ccDelete = 28,
    ccExecute = 29,
    ccInto = 30,
    ccHierarchy = 31, // START WITH, CONNECT BY
    ccSetOperator = 32,
    ccOtherPhrase = 43,
    ccNone = 44,
    ccBegin = 45,
    ccEnd = 46,
};

// The clause code of a clause word by its text; ccNone when it has none.
quint8 ClauseCodeOf(const QString &word);

class TBigToken
{
public:
    quint8 Kind = btkEmpty;
    bool AtLineStart = false;
    QString FullText;    // LeadingText + Text
    QString Text;        // the token text (a joined phrase or name)
    QString LeadingText; // the blanks and line breaks before the token
    qsizetype Start = 0; // offset before the leading text
    qsizetype End = 0;   // offset after the token
    qsizetype StartColumn = 0;
    qsizetype EndColumn = 0;
    qsizetype StartLine = 1;
    qsizetype EndLine = 1;
    quint8 Code = ccNone;
    // The tokenizer's flags of the token's first part.
    TTokenKinds Flags = 0;

    void Reset();
    QString UpperText() const { return Text.toUpper(); }
    bool IsOperator() const { return Flags & TokenKindBit(tknOperator); }
};

// One phrase: elements made from a comma text, each a plain word, a set of
// alternatives "FULL|LEFT|RIGHT", or an optional element "[ALL]".
class TWordSequenceItem
{
public:
    TWordSequenceItem(const QString &words, quint8 kind, quint8 code);

    QStringList Words;
    int WordCount = 0;
    quint8 ResultKind = 0;
    quint8 ResultCode = ccNone;

    // Matching state of the last attempt.
    int Position = 0;
    int ElementKind = 0; // 0 plain, 1 alternatives, 2 optional
    QString PhraseText;

    // Tries the phrase from the tokenizer's current token on. On success the
    // tokenizer stands on the phrase's last word and PhraseText holds the
    // accepted words joined by single blanks; on a miss the tokenizer is
    // back on the first word.
    bool Match(TTokenizer &tokenizer);

private:
    static bool Accepts(const QString &element, const QString &upperWord);
};

class TWordSequenceColl
{
public:
    TWordSequenceItem &Add(const QString &words, quint8 kind, quint8 code);
    int Count() const { return int(m_items.size()); }
    TWordSequenceItem &Item(int index) { return *m_items[size_t(index)]; }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TWordSequenceItem>> m_items;
};

class TSimpleSqlParser
{
public:
    TSimpleSqlParser();
    virtual ~TSimpleSqlParser();
    TSimpleSqlParser(const TSimpleSqlParser &) = delete;
    TSimpleSqlParser &operator=(const TSimpleSqlParser &) = delete;

    TBigToken PrevToken;
    TBigToken CurToken;
    TBigToken NextToken;

    QStringList ClauseList;
    QStringList JoinList;
    QStringList LogicalList;
    TWordSequenceColl Phrases;
    // Blanks put in place of a tab outside quoted text, comments and
    // bracketed names (which keep theirs); below 1 counts as 1, so that a tab
    // never joins two words.
    int TabWidth = 4;
    // Lines whose first character other than a blank is ":" are SQLCMD
    // commands (":r file", ":setvar"): each is read whole, as a line comment,
    // so that it stays as written on a line of its own.
    bool SqlCmdLines = false;

    void SetText(const QString &text);
    // Tokens, tokenizer and text cleared; the next Advance starts again.
    void Reset();
    // First call: starts reading (current and next token). Later calls:
    // shifts the window by one token.
    void Advance();
    // Tokens read so far that are not comments.
    int TokenCount() const { return m_count; }
    // The text as read: tabs outside quoted text, comments and names in
    // brackets replaced.
    const QString &Text() const { return m_text; }
    TTokenizer *Tokenizer() const { return m_tokenizer.get(); }

protected:
    // Creates the tokenizer and extends the lists and phrases. Every dialect
    // constructor calls it once.
    virtual void InitDialect() {}
    // Further token handling of a dialect after a name was read.
    virtual void ExtendName(TBigToken &token) {}
    // Whether "[" opens a quoted name in the dialect.
    virtual bool BracketNames() const { return false; }
    void ReadSqlCmdLine(TBigToken &token, const TToken &first);

    static QStringList MakeList(const QString &commaText);
    static bool InList(const QStringList &list, const QString &word);
    void AddClauseWords(const QString &commaText);

    std::unique_ptr<TTokenizer> m_tokenizer;

private:
    void Start();
    void ReadToken(TBigToken &token);
    void Classify(TBigToken &token, const TToken &first);
    void JoinName(TBigToken &token);

    QString m_source;
    QString m_text;
    bool m_started = false;
    int m_count = 0;
};

class TSimpleMSSQLParser : public TSimpleSqlParser
{
public:
    TSimpleMSSQLParser();

protected:
    void InitDialect() override;
    bool BracketNames() const override { return true; }
};

class TSimpleMySQLParser : public TSimpleSqlParser
{
public:
    TSimpleMySQLParser();

protected:
    void InitDialect() override;
};

class TSimpleIBParser : public TSimpleSqlParser
{
public:
    TSimpleIBParser();

protected:
    void InitDialect() override;
};

class TSimplePgSQlParser : public TSimpleSqlParser
{
public:
    TSimplePgSQlParser();
    // The tokenizer's dollar-quoting switch.
    void SetDollarQuoting(bool on);

protected:
    void InitDialect() override;
    void ExtendName(TBigToken &token) override;
};

class TSimpleOraSQlParser : public TSimpleSqlParser
{
public:
    TSimpleOraSQlParser();

protected:
    void InitDialect() override;
};

class TSimpleDB2SQLParser : public TSimpleSqlParser
{
public:
    TSimpleDB2SQLParser();

protected:
    void InitDialect() override;
};
