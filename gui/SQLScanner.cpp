/*
 * Cuts SQL text into tokens in one forward pass and reports them, together with line ends and fold
 * depths, to a sink. For each token the first characters choose a rule and its length; names then
 * go through block rules that look at the word, the classes of the last three tokens and the open
 * parentheses to tell keywords, aliases, statement starts and nested selects apart. What must
 * outlive a line is in the caller's TSQLScanState, which is updated before the token is reported.
 * The scanner itself holds only the word definition and the statement starters, and a scan changes
 * neither.
 */
#include "gui/SQLScanner.h"

#include <cstring>

namespace
{

inline bool IsDigit(uchar c)
{
    return c >= '0' && c <= '9';
}

// Setting bit 0x20 folds ASCII capitals onto small letters. Bytes of 0x80 and above stay above
// 'z', so UTF-8 sequences never count as letters.
inline bool IsLetter(uchar c)
{
    const uchar l = c | 0x20;
    return l >= 'a' && l <= 'z';
}

inline bool IsNameStart(uchar c)
{
    return IsLetter(c) || c == '_';
}

// "[a-z_|0-9]": the bar inside the class is a character like the others.
inline bool IsNameChar(uchar c)
{
    return IsNameStart(c) || IsDigit(c) || c == '|';
}

// "[0-9|a-f]"
inline bool IsHexChar(uchar c)
{
    const uchar l = c | 0x20;
    return IsDigit(c) || (l >= 'a' && l <= 'f') || c == '|';
}

// The scan tests for comment openers first, so '/' and '-' get here only when they open none.
inline bool IsSymbolChar(uchar c)
{
    switch (c) {
    case '/':
    case ',':
    case '.':
    case ';':
    case ':':
    case '(':
    case ')':
    case '=':
    case '<':
    case '>':
    case '+':
    case '-':
    case '*':
        return true;
    default:
        return false;
    }
}

// The depth must stay below 32, or the shift is undefined; MaxParenDepth = 31 sees to that.
inline quint32 DepthBit(int depth)
{
    return quint32(1) << depth;
}

// Size of the stack buffer for the upper-case copy of a word. A longer name is not looked up and
// counts as an ordinary identifier.
constexpr int kMaxWordLength = 64;

} // namespace

// Covers the same fields that operator== compares. A field added to the state is compared at once,
// but has to be added here by hand to spread the hash values.
size_t TSQLScanStateHash::operator()(const TSQLScanState &s) const
{
    size_t h = s.Mode;
    h = h * 31 + s.Prev[0];
    h = h * 31 + s.Prev[1];
    h = h * 31 + s.Prev[2];
    h = h * 31 + s.ParenDepth;
    h = h * 31 + (s.InStatement ? 1 : 0) + (s.InProc ? 2 : 0);
    h = h * 31 + s.BeginDepth;
    h = h * 1000003u + s.SectionMask;
    h = h * 1000003u + s.NestedMask;
    return h;
}

TSQLScanner::TSQLScanner() : m_def(TSQLLexerDefinition::Instance())
{
    SetStatementStarters(m_def.StatementStartTags());
}

// Replaces the earlier set. The list keeps the caller's spelling, the set holds upper-case copies
// for the lookup. States saved from earlier scans depend on the old starters through InStatement,
// so text has to be scanned again for new ones to show.
void TSQLScanner::SetStatementStarters(const QStringList &starters)
{
    m_starterList = starters;
    m_starters.clear();
    for (const QString &s : starters)
        m_starters.insert(s.toUpper().toStdString());
}

// The word must already be in upper case; the set is compared exactly.
bool TSQLScanner::IsStatementStarter(std::string_view upper) const
{
    return m_starters.find(upper) != m_starters.end();
}

// Each pass of the loop handles a line break, the rest of an open comment or string, a blank, or
// one token, and moves on by at least one byte.
void TSQLScanner::Scan(const char *text, qint64 length, qint64 offset, TSQLScanState &st, TSQLScanSink &sink,
                       bool atTextEnd) const
{
    const uchar *s = reinterpret_cast<const uchar *>(text);
    int startDepth = st.FoldDepth();
    int minDepth = startDepth;
    // Has to run after each step that can lower the fold depth, because a later rise on the same
    // line would hide the dip.
    auto noteDepth = [&] {
        const int d = st.FoldDepth();
        if (d < minDepth)
            minDepth = d;
    };
    // Reports the finished line first and only then takes the current depth as the start and
    // minimum of the next one.
    auto endLine = [&](qint64 end) {
        sink.LineEnd(offset + end, st, startDepth, minDepth);
        startDepth = minDepth = st.FoldDepth();
    };
    // A line ends at a line feed, or at a carriage return not followed by one.
    auto isBreak = [&](qint64 j) {
        // In "a\r\nb" only the LF at index 2 is a break; the CR before it is passed as a blank or
        // falls inside a comment or string piece. A CR as the last byte of the buffer counts as a
        // break.
        return s[j] == '\n' || (s[j] == '\r' && (j + 1 >= length || s[j + 1] != '\n'));
    };
    auto isLineEndChar = [&](qint64 j) { return s[j] == '\n' || s[j] == '\r'; };
    // Shifts the history by one, the oldest class dropping out. Comments are not pushed, so the
    // block rules see through them.
    auto push = [&](quint8 cls) {
        st.Prev[2] = st.Prev[1];
        st.Prev[1] = st.Prev[0];
        st.Prev[0] = cls;
    };

    qint64 i = 0;
    bool lineOpen = false;
    while (i < length) {
        const uchar c = s[i];
        if (isBreak(i)) {
            // Stepping over the break first makes the reported end the start of the next line.
            ++i;
            endLine(i);
            lineOpen = false;
            continue;
        }
        lineOpen = true;
        // Breaks were handled above, so an empty line inside a comment yields no token, and a
        // piece here has at least one byte.
        if (st.Mode != 0) {
            // The rest of a block comment or string from an earlier line.
            qint64 j = i;
            bool closed = false;
            if (st.Mode == 1) {
                while (j < length && !isBreak(j)) {
                    if (s[j] == '*' && j + 1 < length && s[j + 1] == '/') {
                        j += 2;
                        closed = true;
                        break;
                    }
                    ++j;
                }
            } else {
                while (j < length && !isBreak(j)) {
                    if (s[j] == '\'') {
                        // A doubled quote stands for a quote inside the string and does not end
                        // it: 'it''s' is a single token of 7 bytes.
                        if (j + 1 < length && s[j + 1] == '\'') {
                            j += 2;
                            continue;
                        }
                        ++j;
                        closed = true;
                        break;
                    }
                    ++j;
                }
            }
            TSQLToken t;
            t.Start = offset + i;
            t.Length = j - i;
            t.Rule = st.Mode == 1 ? trComment : trString;
            t.Type = st.Mode == 1 ? sqtComment : sqtString;
            t.Style = st.Mode == 1 ? ssComment : ssString;
            t.Continued = true;
            t.Continues = !closed;
            // Cleared before the report, so the sink gets the state after the token. The history
            // is left alone, because the first piece of a string has already been pushed and
            // comments never are.
            if (closed)
                st.Mode = 0;
            sink.Token(t, st);
            i = j;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
            continue;
        }

        TSQLTokenRule rule = trNone;
        qint64 len = 0;
        bool closed = true;
        // Must be tested before plain digits, or "0x1F" would become the integer 0 and the name
        // x1F. A bare "0x" is accepted with length 2.
        if (c == '0' && i + 1 < length && (s[i + 1] | 0x20) == 'x') {
            qint64 j = i + 2;
            while (j < length && IsHexChar(s[j]))
                ++j;
            rule = trHex;
            len = j - i;
        } else if (IsDigit(c)) {
            qint64 p = i;
            while (p < length && IsDigit(s[p]))
                ++p;
            // "e[+-]?\d+" at q: the end of the exponent, or -1.
            auto exponent = [&](qint64 q) -> qint64 {
                // An 'e' without digits after it is no exponent: "1.5e" gives the float 1.5 and
                // then the name e.
                if (q >= length || (s[q] | 0x20) != 'e')
                    return -1;
                qint64 r = q + 1;
                if (r < length && (s[r] == '+' || s[r] == '-'))
                    ++r;
                if (r >= length || !IsDigit(s[r]))
                    return -1;
                while (r < length && IsDigit(s[r]))
                    ++r;
                return r;
            };
            qint64 floatEnd = -1;
            // The point needs a digit on both sides, so "5." is the integer 5 followed by a
            // symbol. In "1.5e-3" the fraction ends after the 5 and the exponent extends the float
            // to all 6 bytes.
            if (p < length && s[p] == '.' && p + 1 < length && IsDigit(s[p + 1])) {
                qint64 q = p + 1;
                while (q < length && IsDigit(s[q]))
                    ++q;
                const qint64 e = exponent(q);
                floatEnd = e >= 0 ? e : q;
            } else if (p - i >= 2) {
                // Without a fraction an exponent counts only after two or more digits: "12e3" is
                // one float, while "1e3" is the integer 1 and the name e3.
                floatEnd = exponent(p);
            }
            if (floatEnd > 0) {
                rule = trFloat;
                len = floatEnd - i;
            } else {
                rule = trInteger;
                len = p - i;
            }
        } else if (IsNameStart(c)) {
            qint64 j = i + 1;
            while (j < length && IsNameChar(s[j]))
                ++j;
            rule = trAnyName;
            len = j - i;
            // "BEGIN;" in any case, with no blank before the semicolon, is one token of 6 bytes.
            // It skips the name rules below, so it opens no block and does not raise BeginDepth;
            // "BEGIN ;" does.
            if (len == 5 && j < length && s[j] == ';') {
                char up[5];
                for (int k = 0; k < 5; ++k)
                    up[k] = char(s[i + k] & ~0x20);
                if (std::memcmp(up, "BEGIN", 5) == 0) {
                    rule = trTranBegin;
                    len = 6;
                }
            }
        } else if (c == '"' || c == '[') {
            // A quoted name cannot span lines. Without its closing character it ends before the
            // line end and sets no Mode.
            const uchar close = c == '"' ? '"' : ']';
            qint64 j = i + 1;
            while (j < length && s[j] != close && !isLineEndChar(j))
                ++j;
            if (j < length && s[j] == close)
                ++j;
            rule = c == '"' ? trQuotName : trQuotName1;
            len = j - i;
        } else if (c == '@') {
            qint64 j = i + 1;
            rule = trVarVar;
            // "@@" changes the rule to trFunc, which sends the token through the word lookup with
            // both signs included. A single "@" stays a variable and is not looked up.
            if (j < length && s[j] == '@') {
                ++j;
                rule = trFunc;
            }
            while (j < length && IsNameChar(s[j]))
                ++j;
            len = j - i;
        } else if (c == '/' && i + 1 < length && s[i + 1] == '*') {
            // Ends at the first "*/" after the opening; without one it runs
            // to the end of the text.
            qint64 j = i + 2;
            closed = false;
            while (j < length && !isBreak(j)) {
                if (s[j] == '*' && j + 1 < length && s[j + 1] == '/') {
                    j += 2;
                    closed = true;
                    break;
                }
                ++j;
            }
            rule = trComment;
            len = j - i;
            if (!closed)
                st.Mode = 1;
        } else if (c == '-' && i + 1 < length && s[i + 1] == '-') {
            qint64 j = i + 2;
            while (j < length && !isLineEndChar(j))
                ++j;
            rule = trSinglelineComment;
            len = j - i;
        } else if (c == '\'') {
            qint64 j = i + 1;
            closed = false;
            while (j < length && !isBreak(j)) {
                if (s[j] == '\'') {
                    if (j + 1 < length && s[j + 1] == '\'') {
                        j += 2;
                        continue;
                    }
                    ++j;
                    closed = true;
                    break;
                }
                ++j;
            }
            rule = trString;
            len = j - i;
            if (!closed)
                st.Mode = 2;
        } else if (IsSymbolChar(c)) {
            // Symbols are single bytes, so "<=" gives two tokens.
            rule = trSymbol;
            len = 1;
        } else if (c == '$') {
            rule = trBody;
            len = 1;
        } else {
            // No rule matches: the character belongs to no token. A UTF-8
            // sequence is passed over whole.
            ++i;
            // Bytes of the form 10xxxxxx continue a sequence: for C3 A9 the step above passes C3
            // and this loop A9. The history does not change.
            while (i < length && (s[i] & 0xC0) == 0x80)
                ++i;
            continue;
        }

        const TSQLTokenRuleDef &def = SQLTokenRuleDef(rule);
        TSQLToken t;
        t.Start = offset + i;
        t.Length = len;
        t.Rule = rule;
        t.Type = def.type;
        t.Style = def.style;
        t.Continues = !closed;
        // Taken before a parenthesis changes the count, so for ')' it is the depth being closed.
        const int depth = st.ParenDepth;
        switch (rule) {
        case trAnyName:
        case trFunc:
        case trQuotName:
        case trQuotName1: {
            const TSQLWordInfo *info = nullptr;
            bool starter = false;
            // Quoted names are left out: [SELECT] is an identifier and never acts as a keyword.
            if ((rule == trAnyName || rule == trFunc) && len <= kMaxWordLength) {
                char up[kMaxWordLength];
                for (qint64 k = 0; k < len; ++k) {
                    const uchar ch = s[i + k];
                    up[k] = char(IsLetter(ch) ? (ch & ~0x20) : ch);
                }
                const std::string_view word(up, size_t(len));
                info = m_def.FindWord(word);
                starter = rule == trAnyName && IsStatementStarter(word);
            }
            // A starter set by the caller may be unknown to the definition; it then has no lists
            // and no code but still starts a statement.
            const quint16 lists = info ? info->lists : 0;
            const TSQLWord word = info ? info->word : swNone;
            const quint8 p0 = st.Prev[0], p1 = st.Prev[1], p2 = st.Prev[2];
            quint8 type = sqtIdentifier;
            TSQLStyle style = ssDefault;
            t.StartsStatement = starter;

            if (lists & wlDataType) {
                style = ssDataType;
                type = sqtKeyword;
            }
            // A surplus END leaves the depth at 0, and the rise stops at MaxBeginDepth.
            if (word == swEnd) {
                if (st.BeginDepth > 0)
                    --st.BeginDepth;
            } else if (word == swBegin || word == swCase) {
                if (st.BeginDepth < TSQLScanState::MaxBeginDepth)
                    ++st.BeginDepth;
                t.OpensRange = true;
            }
            // On a line "END ELSE BEGIN" that starts at depth 1, this records the 0 after END; the
            // depth at the line's end is 1 again.
            noteDepth();
            if (word == swGo) {
                type = sqtEndKeyword;
                style = ssKeyword;
            }
            if (type == sqtIdentifier && starter)
                type = sqtMainKeyword;
            // After these tokens the word belongs to a clause of a running statement, as in "FOR
            // INSERT, UPDATE" or "ON DELETE CASCADE", so it must not start a new one.
            if ((word == swDelete || word == swInsert || word == swUpdate) &&
                (p0 == wcComma || p0 == wcFor || p0 == wcIf || p0 == wcOf || p0 == wcOn))
                type = sqtKeyword;
            if (word == swDisable && p0 != wcDisable)
                type = sqtKeyword;
            if (word == swExecute && p0 == wcWith)
                type = sqtKeyword;
            // In "CREATE VIEW v AS SELECT" or "(SELECT" the word continues the statement around
            // it.
            if ((word == swDelete || word == swInsert || word == swSelect || word == swUpdate) &&
                (p0 == wcOpenParen || p0 == wcAs))
                type = sqtKeyword;
            // From here to the next GO, starters open no range of their own, so a procedure with
            // its whole body stays in the range that its CREATE or ALTER opened.
            if ((word == swFunction || word == swProc || word == swProcedure || word == swTrigger) &&
                (p0 == wcAlter || p0 == wcCreate || p0 == wcDrop))
                st.InProc = true;
            // The bit marks the parenthesis at this depth, so that its ')' can be reported as
            // sqtNestedEnd.
            if (word == swSelect && p0 == wcOpenParen && st.InStatement) {
                type = sqtNestedStart;
                st.NestedMask |= DepthBit(depth);
            }
            // Has to come before the next test, which would otherwise ignore a GO that ends a
            // procedure.
            if (type == sqtEndKeyword)
                st.InProc = false;
            if ((type == sqtMainKeyword || type == sqtEndKeyword) && !st.InProc) {
                // The old statement is closed and the depth noted before the new one opens. When
                // SELECT follows another statement, its line has depth 1 at the start, 0 as
                // minimum and 1 at the end, which shows that a new range begins.
                st.InStatement = false;
                noteDepth();
                st.InStatement = type == sqtMainKeyword;
                t.OpensRange = t.OpensRange || st.InStatement;
            }
            // These words end the table list at the current parenthesis depth; lists at outer
            // depths stay open.
            switch (word) {
            case swAlter:
            case swCascade:
            case swCreate:
            case swDelete:
            case swExec:
            case swGo:
            case swGroup:
            case swInsert:
            case swOrder:
            case swSelect:
            case swUnion:
            case swWhere:
                st.SectionMask &= ~DepthBit(depth);
                break;
            default:
                break;
            }
            // Comes after the statement handling, so an UPDATE that has just opened its own
            // statement already counts.
            if ((word == swFrom || word == swUpdate) && st.InStatement)
                st.SectionMask |= DepthBit(depth);
            // Keywords never become aliases.
            const bool plainName = type == sqtIdentifier && !(lists & wlKeyword);
            if (plainName && (st.SectionMask & DepthBit(depth))) {
                auto lead = [](quint8 cls) {
                    return cls == wcComma || cls == wcDot || cls == wcFrom || cls == wcJoin;
                };
                // In "FROM orders o" the name o follows an identifier led by FROM; in "FROM orders
                // AS o" the same test sits one token further back. A dot leads as well, which
                // covers "dbo.orders o".
                if ((p0 == wcIdent && lead(p1)) || (p0 == wcAs && p1 == wcIdent && lead(p2))) {
                    type = sqtAlias;
                    style = ssTableAlias;
                }
            }
            // A name after ')' with or without AS, such as total in "COUNT(*) total". The type
            // test keeps a table alias found above.
            if (plainName && type == sqtIdentifier &&
                (p0 == wcCloseParen || (p0 == wcAs && p1 == wcCloseParen))) {
                type = sqtAlias;
                style = ssFieldAlias;
            }
            bool setOption = false;
            // Options chain: the first follows SET, the next ones an option or a comma after an
            // option.
            if (type == sqtIdentifier && (lists & wlSetOption) &&
                (p0 == wcSet || p0 == wcSetOpt || (p0 == wcComma && p1 == wcSetOpt))) {
                type = sqtKeyword;
                style = ssKeyword;
                setOption = true;
            }
            // Words already styled as data types keep that style, and main, end and nested types
            // survive; only a type still at identifier becomes a keyword.
            if ((lists & wlKeyword) && type != sqtAlias && style == ssDefault) {
                style = ssKeyword;
                if (type == sqtIdentifier)
                    type = sqtKeyword;
            }
            if (type == sqtIdentifier && (lists & wlFunction))
                style = ssFunction;
            t.Type = TSQLTokenType(type);
            t.Style = style;

            // The class is what later tokens see of this word. Names left as identifiers,
            // functions among them, give wcIdent; aliases give wcNone, so a name after an alias is
            // not taken for a second one.
            quint8 cls = wcNone;
            switch (word) {
            case swAs:
                cls = wcAs;
                break;
            case swFrom:
                cls = wcFrom;
                break;
            case swJoin:
                cls = wcJoin;
                break;
            case swFor:
                cls = wcFor;
                break;
            case swIf:
                cls = wcIf;
                break;
            case swOf:
                cls = wcOf;
                break;
            case swOn:
                cls = wcOn;
                break;
            case swWith:
                cls = wcWith;
                break;
            case swAlter:
                cls = wcAlter;
                break;
            case swCreate:
                cls = wcCreate;
                break;
            case swDrop:
                cls = wcDrop;
                break;
            case swDisable:
                cls = wcDisable;
                break;
            case swSet:
                cls = wcSet;
                break;
            default:
                cls = setOption ? wcSetOpt : (type == sqtIdentifier ? wcIdent : wcNone);
            }
            push(cls);
            break;
        }
        case trSymbol:
            switch (c) {
            case '(':
                // Beyond 31 levels the parentheses share depth 31. The bits of the depth entered
                // are cleared so that nothing carries over from an earlier pair.
                if (st.ParenDepth < TSQLScanState::MaxParenDepth)
                    ++st.ParenDepth;
                st.SectionMask &= ~DepthBit(st.ParenDepth);
                st.NestedMask &= ~DepthBit(st.ParenDepth);
                push(wcOpenParen);
                break;
            case ')':
                if (st.NestedMask & DepthBit(depth))
                    t.Type = sqtNestedEnd;
                st.SectionMask &= ~DepthBit(depth);
                st.NestedMask &= ~DepthBit(depth);
                // A stray ')' leaves the depth at 0.
                if (st.ParenDepth > 0)
                    --st.ParenDepth;
                push(wcCloseParen);
                break;
            case ';':
                // Ends the table list only. The statement's fold range stays open until the next
                // statement or GO.
                st.SectionMask &= ~DepthBit(depth);
                push(wcNone);
                break;
            case ',':
                push(wcComma);
                break;
            case '.':
                push(wcDot);
                break;
            default:
                push(wcNone);
            }
            break;
        case trComment:
            t.StartsStatement = true;
            break;
        case trSinglelineComment:
            break;
        default:
            // Numbers, strings, variables, '$' and "BEGIN;" count as neutral tokens, so in "FROM
            // @t x" the x does not become a table alias.
            push(wcNone);
        }
        sink.Token(t, st);
        i += len;
    }
    // Text that ends with a line break gets no extra empty line, and without atTextEnd an
    // unfinished line is not reported, although its tokens and state changes are.
    if (atTextEnd && lineOpen)
        endLine(length);
}
