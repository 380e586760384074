#pragma once

// The SQL scanner: applies the lexer definition's token rules and block
// rules to UTF-8 text, one line after another. Everything a scan needs to
// go on at the start of a line is its TSQLScanState, so a scan can start at
// any line whose predecessor's state is known (the highlighter keeps them
// as Scintilla line states).
//
// Token rules: at each position the rule with the longest match wins, the
// earlier rule on equal lengths; whitespace and characters no rule matches
// belong to no token. A block comment and a string may run over several
// lines; they are reported one piece a line.

#include "gui/SQLLexerDef.h"

#include <QStringList>

#include <string>
#include <unordered_set>

struct TSQLToken {
    qint64 Start = -1;
    qint64 Length = 0;
    TSQLTokenType Type = sqtUnknown;
    TSQLStyle Style = ssDefault;
    TSQLTokenRule Rule = trNone;
    // A piece of a comment or string that began on an earlier line.
    bool Continued = false;
    // The comment or string goes on in the next line.
    bool Continues = false;
    // The token begins a statement (a block comment, or a name that is a
    // statement starter).
    bool StartsStatement = false;
    // The token opens a folding range (BEGIN, CASE, a statement).
    bool OpensRange = false;
};

// How the block rules see a token that came before.
enum TSQLWordClass : quint8 {
    wcNone,
    wcIdent,
    wcAs,
    wcComma,
    wcDot,
    wcFrom,
    wcJoin,
    wcCloseParen,
    wcOpenParen,
    wcFor,
    wcIf,
    wcOf,
    wcOn,
    wcWith,
    wcAlter,
    wcCreate,
    wcDrop,
    wcDisable,
    wcSet,
    wcSetOpt,
};

struct TSQLScanState {
    static constexpr int MaxParenDepth = 31;
    static constexpr int MaxBeginDepth = 3000;

    // Inside a block comment (1) or a string (2) at the line start.
    quint8 Mode = 0;
    // The last three tokens other than comments, the newest first.
    quint8 Prev[3] = {wcNone, wcNone, wcNone};
    // Open parentheses (at most MaxParenDepth are told apart).
    quint8 ParenDepth = 0;
    // A statement range is open; a procedure range is open.
    bool InStatement = false;
    bool InProc = false;
    // Open BEGIN and CASE blocks.
    quint16 BeginDepth = 0;
    // Bit d: a table section is open at parenthesis depth d; the
    // parenthesis of depth d opened a nested select.
    quint32 SectionMask = 0;
    quint32 NestedMask = 0;

    int FoldDepth() const { return int(BeginDepth) + (InStatement ? 1 : 0); }
    bool operator==(const TSQLScanState &other) const = default;
};

struct TSQLScanStateHash {
    size_t operator()(const TSQLScanState &s) const;
};

class TSQLScanSink
{
public:
    virtual ~TSQLScanSink() = default;
    // A token (or a line's piece of one), with the state after it.
    virtual void Token(const TSQLToken &token, const TSQLScanState &state) {}
    // A line ended at `end` (after its line feed, or at the text's end):
    // the state at its end, the fold depth at its start and the lowest
    // depth reached within it.
    virtual void LineEnd(qint64 end, const TSQLScanState &state, int startDepth, int minDepth) {}
};

class TSQLScanner
{
public:
    // With the definition's statement starters.
    TSQLScanner();

    // The names that start a statement (compared ignoring case).
    void SetStatementStarters(const QStringList &starters);
    const QStringList &StatementStarters() const { return m_starterList; }
    bool IsStatementStarter(std::string_view upper) const;

    // Scans `text` (length bytes, the first at document position `offset`
    // and at a line start) from `state`, which it leaves at the end. With
    // `atTextEnd` a last line without line feed is ended too.
    void Scan(const char *text, qint64 length, qint64 offset, TSQLScanState &state, TSQLScanSink &sink,
              bool atTextEnd) const;

private:
    struct THash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    const TSQLLexerDefinition &m_def;
    QStringList m_starterList;
    std::unordered_set<std::string, THash, std::equal_to<>> m_starters;
};
