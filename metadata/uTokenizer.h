#pragma once

// A configurable SQL tokenizer. TTokenizer holds the scanning machine; the
// dialect classes at the end of this file configure it (identifier quotes,
// comment delimiters, operators, character classes, keyword list) and hook
// into a few scanning steps.
//
// Positions are 0-based UTF-16 indexes into the text; lines and columns are
// counted from 1, as editors show them.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum TTokenKind : quint8 {
    tknWord = 0,       // a run of word characters that is neither keyword nor identifier
    tknIdentifier = 1, // identifier characters only, or a token in identifier quotes
    tknString = 2,     // a token in string quotes
    tknOperator = 3,   // an operator of the list, or one symbol character
    tknComment = 4,    // a comment, delimiters included
    tknEnd = 5,        // the end of the text; the token text is empty
    tknBlank = 6,      // a blank (never produced: blanks are consumed ahead of tokens)
    tknQuoted = 7,     // opened by the open character of a quote entry
    tknKeyword = 8,    // a word of the dialect's keyword list
    tknDelimiter = 9,  // a one-character operator in the delimiter set
};

// A set of token kinds: bit n stands for kind n.
using TTokenKinds = quint16;
constexpr TTokenKinds TokenKindBit(TTokenKind kind)
{
    return TTokenKinds(1u << kind);
}

// A set of the characters 0..255; characters of code 256 or above are in no set.
class TCharSet256
{
public:
    TCharSet256() = default;
    explicit TCharSet256(const char *chars) { AddChars(chars); }
    bool Contains(QChar ch) const
    {
        const char16_t c = ch.unicode();
        return c < 256 && (m_bits[c >> 6] >> (c & 63)) & 1u;
    }
    void Add(char16_t c)
    {
        if (c < 256)
            m_bits[c >> 6] |= std::uint64_t(1) << (c & 63);
    }
    void Remove(char16_t c)
    {
        if (c < 256)
            m_bits[c >> 6] &= ~(std::uint64_t(1) << (c & 63));
    }
    void AddRange(char16_t from, char16_t to)
    {
        for (char16_t c = from; c <= to; ++c)
            Add(c);
    }
    void AddChars(const char *chars)
    {
        for (; *chars; ++chars)
            Add(static_cast<unsigned char>(*chars));
    }
    void Clear() { m_bits = {}; }
    // Whether the set holds an ASCII letter, digit or underscore.
    bool HasAsciiWordChar() const
    {
        // 0-9 in the first word; A-Z, _ and a-z in the second.
        return ((m_bits[0] & 0x03FF000000000000ull) | (m_bits[1] & 0x07FFFFFE87FFFFFEull)) != 0;
    }
    bool Intersects(const TCharSet256 &other) const
    {
        return ((m_bits[0] & other.m_bits[0]) | (m_bits[1] & other.m_bits[1]) |
                (m_bits[2] & other.m_bits[2]) | (m_bits[3] & other.m_bits[3])) != 0;
    }
    TCharSet256 operator|(const TCharSet256 &other) const
    {
        TCharSet256 both;
        for (size_t i = 0; i < m_bits.size(); ++i)
            both.m_bits[i] = m_bits[i] | other.m_bits[i];
        return both;
    }

private:
    std::array<std::uint64_t, 4> m_bits{};
};

// One token: its characters, the blanks skipped before it and where it starts.
class TToken
{
public:
    QString Text;           // the token's characters, quotes and delimiters included
    QString Blanks;         // the blanks skipped right before the token (while KeepBlanks is on)
    qsizetype Column = 0;   // column of the first character, from 1
    qsizetype Line = 1;     // line of the first character, from 1
    qsizetype Position = 0; // 0-based index of the first character in the text
    TTokenKinds Flags = TokenKindBit(tknWord);
    bool Complete = true; // false when the text ended inside a quoted token or a comment

    void Clear();
    // Copies every field but Complete.
    void Assign(const TToken &source);
    bool Has(TTokenKind kind) const { return Flags & TokenKindBit(kind); }
};

// A pair of quote characters. Kinds: bit 0 identifier quote, bit 1 string quote.
struct TIdentifierQuote {
    enum : quint8 { qkIdentifier = 1, qkString = 2 };
    QChar OpenChar;
    QChar CloseChar;
    bool DoubledEscapes = true;
    quint8 Kinds = 0;
};

class TIdentifierQuotes
{
public:
    void AddQuote(QChar open, QChar close, bool doubledEscapes, quint8 kinds);
    // The first entry whose open character is ch, or nullptr.
    const TIdentifierQuote *FindQuote(QChar ch) const;
    // Whether some entry opens with ch; false rules FindQuote out.
    bool MayOpenWith(QChar ch) const { return ch.unicode() < 256 ? m_openChars.Contains(ch) : m_wideOpen; }
    const TCharSet256 &OpenChars() const { return m_openChars; } // the open characters below 256
    void Clear()
    {
        m_items.clear();
        m_openChars.Clear();
        m_wideOpen = false;
    }
    int Count() const { return int(m_items.size()); }
    const TIdentifierQuote &Item(int index) const { return m_items[size_t(index)]; }

private:
    std::vector<TIdentifierQuote> m_items;
    TCharSet256 m_openChars; // the open characters below 256
    bool m_wideOpen = false; // some open character is 256 or above
};

struct TCommentString {
    QString OpenText;
    QString CloseText;
    bool Nested = false; // further opening texts inside the comment nest
};

class TCommentStrings
{
public:
    void AddComment(const QString &open, const QString &close, bool nested);
    // The first entry, in insertion order, whose opening text occurs at the 0-based position.
    const TCommentString *FindCommentAt(QStringView text, qsizetype position) const;
    // Whether some opening text starts with ch; false rules FindCommentAt out.
    bool MayStartWith(QChar ch) const { return ch.unicode() < 256 ? m_firstChars.Contains(ch) : m_wideFirst; }
    void Clear();
    int Count() const { return int(m_items.size()); }
    const TCommentString &Item(int index) const { return m_items[size_t(index)]; }

private:
    std::vector<TCommentString> m_items;
    TCharSet256 m_firstChars; // the first characters of the opening texts below 256
    bool m_wideFirst = false; // some opening text starts at 256 or above
};

struct TOperator {
    QString Text;
};

class TOperators
{
public:
    void AddOperator(const QString &text);
    // The first entry in insertion order (not the longest) whose text occurs at the 0-based position.
    const TOperator *FindOperatorAt(QStringView text, qsizetype position) const;
    // Whether some text starts with ch; false rules FindOperatorAt out.
    bool MayStartWith(QChar ch) const { return ch.unicode() < 256 ? m_firstChars.Contains(ch) : m_wideFirst; }
    void Clear();
    int Count() const { return int(m_items.size()); }
    const TOperator &Item(int index) const { return m_items[size_t(index)]; }

private:
    std::vector<TOperator> m_items;
    TCharSet256 m_firstChars; // the first characters of the texts below 256
    bool m_wideFirst = false; // some text starts at 256 or above
};

class TKeywordIndex;

class TTokenizer
{
public:
    virtual ~TTokenizer() = default;
    TTokenizer(const TTokenizer &) = delete;
    TTokenizer &operator=(const TTokenizer &) = delete;

    // Options; callers set them (and may change the character sets) right after construction.
    bool SkipComments = false;
    bool DetectKeywords = true;
    bool DetectIdentifiers = true;
    bool KeepBlanks = true;

    TCharSet256 BlankChars;
    TCharSet256 SymbolChars;
    TCharSet256 DelimiterChars;
    TOperators Operators;
    TIdentifierQuotes IdentifierQuotes;
    TCommentStrings CommentStrings;
    QStringList Keywords; // sorted without regard to case

    void SetText(const QString &text);
    const TToken &FirstToken(const QString &text);
    // Takes a new text and keeps the position, line and column.
    void ReplaceText(const QString &text);
    void Reset();
    const TToken &NextToken();
    // The token after the current one; the scan position and the current token are unchanged.
    const TToken &PeekToken();
    void SavePosition();
    // Scans the saved token again, so that it becomes the current token.
    void RestorePosition();
    bool IsEndOfText() const { return m_token.Has(tknEnd); }
    // Sets the keyword list from a comma text (blanks around items ignored, double quotes group).
    void LoadKeywords(const QString &commaText);

    const QString &Text() const { return m_text; }
    qsizetype TextLength() const { return m_length; }
    qsizetype Position() const { return m_position; }
    qsizetype Line() const { return m_line; }
    qsizetype Column() const { return m_column; }
    qsizetype TokenStartPosition() const { return m_tokenStartPosition; }
    qsizetype TokenStartLine() const { return m_tokenStartLine; }
    qsizetype TokenStartColumn() const { return m_tokenStartColumn; }
    const TToken &Token() const { return m_token; }
    const TToken &SavedToken() const { return m_savedToken; }
    const TToken &PeekedToken() const { return m_peekedToken; }

    // Dialect code: 1 MySQL, 2 PostgreSQL, 3 T-SQL, 4 InterBase, 5 DB2, 6 Oracle.
    virtual int DialectCode() const = 0;
    virtual bool IsKeyword(QStringView word) const;
    virtual bool IsIdentifier(QStringView word) const;
    // Dialects may add characters to the base set (A-Z, a-z, 0-9, _), not remove any.
    virtual bool IsIdentChar(QChar ch) const;

protected:
    TTokenizer();

    virtual const TToken &ScanToken();
    // Fills the sets, quotes, comments, operators and keywords. Every dialect
    // constructor calls it once its own overrides are in place.
    virtual void InitDialect();
    // True when the text from start to the current position inclusive equals the operator.
    virtual bool IsOperatorEnd(const QString &op, qsizetype start);
    // Called once per character of the scanning loop; true skips the kind-specific step.
    virtual bool ScanHook(qsizetype start, TTokenKind &kind, bool &done);
    // Called after the token's text and first flag are set; true skips the finishing step.
    virtual bool FinishHook(qsizetype start, TToken &token);
    // Called for a single symbol character; true lets the scanner step over it.
    virtual bool AcceptSymbol();

    QChar CharAt(qsizetype index) const
    {
        return index >= 0 && index < m_length ? m_data[index] : QChar(u'\0');
    }
    QChar CurrentChar() const { return CharAt(m_position); }
    QChar PrevChar() const { return CharAt(m_position - 1); }
    QChar NextChar() const { return CharAt(m_position + 1); }
    bool AtEnd() const { return m_position >= m_length; }
    // Steps to `target` (at most the text end) as that many Advance calls do.
    void AdvanceTo(qsizetype target);
    // AdvanceTo for a target that no line feed lies before.
    void AdvanceInLine(qsizetype target);
    // Steps to the next character; a line feed left behind starts a new line
    // (a carriage return does not). Never moves past the end of the text.
    void Advance()
    {
        if (m_position >= m_length)
            return;
        const QChar left = m_data[m_position];
        ++m_position;
        if (m_position < m_length) {
            if (left == u'\n') {
                m_column = 1;
                ++m_line;
            } else {
                ++m_column;
            }
        }
    }

    // Dialects whose ScanHook, FinishHook or AcceptSymbol does something set
    // this, so that the others skip the calls.
    bool m_useScanHook = false;
    TToken m_token;

private:
    void TakeText(const QString &text);
    // Runs over the rest of a quoted token whose closing character is
    // `close`, a doubled one standing for itself; true when it closed.
    bool SkipQuotedRun(QChar close);
    // Runs over the rest of a comment that ends at `close` (and with
    // crEnds also at a CR that no LF follows); true when it ended.
    bool SkipLineComment(QChar close, bool crEnds);
    // Whether some identifier quote opens with an ASCII letter, digit or underscore.
    bool QuoteOpensWithWordChar() const;
    // The last steps of a token scan: its text, its kind and flags.
    // asciiWord: a word token known to hold ASCII letters, digits and
    // underscores only, which IsIdentifier accepts without a look.
    void FinishToken(qsizetype start, TTokenKind kind, const TIdentifierQuote *quote, bool done,
                     bool asciiWord = false);

    QString m_text;
    const QChar *m_data = nullptr;
    qsizetype m_length = 0;
    qsizetype m_position = 0;
    qsizetype m_line = 1;
    qsizetype m_column = 1;
    qsizetype m_tokenStartPosition = 0;
    qsizetype m_tokenStartLine = 1;
    qsizetype m_tokenStartColumn = 1;
    TToken m_savedToken;
    TToken m_peekedToken;
    qsizetype m_savedLine = 1;
    qsizetype m_savedColumn = 1;
    qsizetype m_savedPosition = 0;
    int m_dialect = -1; // DialectCode(), asked once
    // The lookup of Keywords; built again when the list is another or was changed.
    mutable std::shared_ptr<const TKeywordIndex> m_keywordIndex;
};

// T-SQL: brackets (identifier), single and double quotes (string); /* */ nested and -- comments.
class TMSSQLTokenizer : public TTokenizer
{
public:
    TMSSQLTokenizer();
    int DialectCode() const override { return 3; }

protected:
    void InitDialect() override;
};

// T-SQL for the editor: # $ : are word characters, so #tmp is one word.
class TMSSQLTokenizerEx : public TMSSQLTokenizer
{
public:
    TMSSQLTokenizerEx();

protected:
    void InitDialect() override;
};

class TMySQLTokenizer : public TTokenizer
{
public:
    TMySQLTokenizer();
    int DialectCode() const override { return 1; }
    bool IsKeyword(QStringView word) const override;

protected:
    void InitDialect() override;
};

class TMySQLTokenizerEx : public TMySQLTokenizer
{
public:
    TMySQLTokenizerEx();

protected:
    void InitDialect() override;
};

class TPgSQLTokenizer : public TTokenizer
{
public:
    TPgSQLTokenizer();
    int DialectCode() const override { return 2; }

    bool DollarQuoting = true; // $tag$ ... $tag$ bodies are one string token
    QString DollarTag;
    bool DollarClosed = false;

protected:
    const TToken &ScanToken() override;
    void InitDialect() override;
    bool IsOperatorEnd(const QString &op, qsizetype start) override;
    bool ScanHook(qsizetype start, TTokenKind &kind, bool &done) override;
    bool FinishHook(qsizetype start, TToken &token) override;
    bool AcceptSymbol() override;
};

class TIBTokenizer : public TTokenizer
{
public:
    TIBTokenizer();
    int DialectCode() const override { return 4; }

protected:
    void InitDialect() override;
};

class TIBTokenizerEx : public TIBTokenizer
{
public:
    TIBTokenizerEx();

protected:
    void InitDialect() override;
};

class TDB2Tokenizer : public TTokenizer
{
public:
    TDB2Tokenizer();
    int DialectCode() const override { return 5; }

protected:
    void InitDialect() override;
};

class TOraTokenizer : public TTokenizer
{
public:
    TOraTokenizer();
    int DialectCode() const override { return 6; }
    bool IsIdentChar(QChar ch) const override;

protected:
    void InitDialect() override;
};

class TOraTokenizerEx : public TOraTokenizer
{
public:
    TOraTokenizerEx();

protected:
    void InitDialect() override;
};

// The fixed T-SQL keyword list as a comma text.
const QString &MSSQLKeywordsText();
// Builds the shared MySQL keyword list; called once at start-up, and safe to call again.
void InitGlobalKeywordList();
