#include "metadata/GoSplitter.h"

#include "metadata/CharScan.h"

#include <array>

namespace
{

enum CharClass : unsigned char { ccPlain = 0, ccBlank, ccLineFeed, ccSpecial };

struct ClassTable {
    std::array<unsigned char, 128> cls{};
    ClassTable()
    {
        for (int c = 0; c <= 32; ++c)
            cls[size_t(c)] = ccBlank;
        cls['\n'] = ccLineFeed;
        cls['\r'] = ccLineFeed;
        for (char c : {'\'', '"', '[', '-', '/'})
            cls[size_t(c)] = ccSpecial;
    }
};

const ClassTable kClasses;

inline unsigned char ClassOf(char16_t c)
{
    return c < 128 ? kClasses.cls[c] : (unsigned char)ccPlain;
}

enum class Scan { Done, Unterminated, NeedMore };

// The characters at which the scan of a batch may change its state: line
// ends, quotes, brackets and the characters of comment marks. The scan stops
// at each of them and tells there whether it matters in its state.
constexpr char16_t kScriptChars[] = {u'\n', u'\r', u'\'', u'"', u'[', u']', u'-', u'/', u'*'};
using TScriptChars = kv::TCharStops;

inline bool IsLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// The first line end at or after pos; n when none.
inline qsizetype NextLineEnd(TScriptChars &chars, const QChar *d, qsizetype pos)
{
    const qsizetype n = chars.Length();
    for (pos = chars.Next(pos); pos < n && !IsLineBreak(d[pos].unicode()); pos = chars.Next(pos + 1)) {
    }
    return pos;
}

// Length of the line end at pos: LF, CR LF or a CR alone. 0 when a CR ends
// an unfinished text, as the LF that may follow decides where the next line
// starts.
qsizetype LineEndLength(const QChar *d, qsizetype n, qsizetype pos, bool atEnd)
{
    if (d[pos] == u'\n')
        return 1;
    if (pos + 1 < n)
        return d[pos + 1] == u'\n' ? 2 : 1;
    return atEnd ? 1 : 0;
}

// Whether the character at pos ends a line for counting: a LF, or a CR that
// no LF follows (a CR at the end of an unfinished text counts; the scan
// then stops for more text and starts over).
inline bool CountsLine(const QChar *d, qsizetype n, qsizetype pos)
{
    const char16_t c = d[pos].unicode();
    return c == u'\n' || (c == u'\r' && (pos + 1 >= n || d[pos + 1] != u'\n'));
}

// Skips a nested /* */ comment whose "/*" is at pos. Leaves pos after the
// closing "*/", or at the text end.
Scan SkipBlockComment(TScriptChars &chars, const QChar *d, qsizetype n, qsizetype &pos, qsizetype &line,
                      bool atEnd)
{
    int depth = 1;
    pos += 2;
    while (pos < n) {
        pos = chars.Next(pos);
        if (pos >= n)
            break;
        const char16_t c = d[pos].unicode();
        if (c == u'*' && pos + 1 < n && d[pos + 1] == u'/') {
            pos += 2;
            if (--depth == 0)
                return Scan::Done;
        } else if (c == u'/' && pos + 1 < n && d[pos + 1] == u'*') {
            pos += 2;
            ++depth;
        } else {
            if (CountsLine(d, n, pos))
                ++line;
            ++pos;
        }
    }
    return atEnd ? Scan::Unterminated : Scan::NeedMore;
}

// Skips a quoted run whose opening character is at pos and that closes with
// `close`, a doubled closing character standing for itself.
Scan SkipQuoted(TScriptChars &chars, const QChar *d, qsizetype n, qsizetype &pos, qsizetype &line, bool atEnd,
                char16_t close)
{
    ++pos;
    while (pos < n) {
        pos = chars.Next(pos);
        if (pos >= n)
            break;
        const char16_t c = d[pos].unicode();
        if (c == close) {
            if (pos + 1 >= n) {
                if (!atEnd)
                    return Scan::NeedMore; // cannot tell a doubled quote yet
                ++pos;
                return Scan::Done;
            }
            if (d[pos + 1] == close) {
                pos += 2;
                continue;
            }
            ++pos;
            return Scan::Done;
        }
        if (CountsLine(d, n, pos))
            ++line;
        ++pos;
    }
    return atEnd ? Scan::Unterminated : Scan::NeedMore;
}

// Whether the line starting at `from` is a separator line; see
// TGoSplitter::IsSeparatorLine.
bool SeparatorLineAt(TScriptChars &chars, const QChar *d, qsizetype n, qsizetype from, bool atEnd,
                     qsizetype &lineEnd, bool &needMore, qsizetype &linesInSeparator)
{
    needMore = false;
    linesInSeparator = 0;
    qsizetype pos = from;
    while (pos < n && d[pos].unicode() <= 32 && !IsLineBreak(d[pos].unicode()))
        ++pos;
    if (pos >= n) {
        needMore = !atEnd;
        return false;
    }
    const char16_t g = d[pos].unicode();
    if (g != u'G' && g != u'g')
        return false;
    if (pos + 1 >= n) {
        needMore = !atEnd;
        return false;
    }
    const char16_t o = d[pos + 1].unicode();
    if (o != u'O' && o != u'o')
        return false;
    pos += 2;
    for (;;) {
        if (pos >= n) {
            if (!atEnd) {
                needMore = true;
                return false;
            }
            lineEnd = n;
            return true;
        }
        const char16_t c = d[pos].unicode();
        if (IsLineBreak(c)) {
            const qsizetype length = LineEndLength(d, n, pos, atEnd);
            if (length == 0) {
                needMore = true;
                return false;
            }
            lineEnd = pos + length;
            ++linesInSeparator;
            return true;
        }
        if (c <= 32) {
            ++pos;
            continue;
        }
        if (c != u'-' && c != u'/')
            return false;
        if (pos + 1 >= n) {
            needMore = !atEnd;
            return false;
        }
        if (c == u'-' && d[pos + 1] == u'-') {
            const qsizetype eol = NextLineEnd(chars, d, pos + 2);
            const qsizetype length = eol < n ? LineEndLength(d, n, eol, atEnd) : 0;
            if (length == 0) {
                if (!atEnd) {
                    needMore = true;
                    return false;
                }
                lineEnd = n;
                return true;
            }
            lineEnd = eol + length;
            ++linesInSeparator;
            return true;
        }
        if (c == u'/' && d[pos + 1] == u'*') {
            qsizetype lines = 0;
            const Scan s = SkipBlockComment(chars, d, n, pos, lines, atEnd);
            if (s == Scan::NeedMore) {
                needMore = true;
                return false;
            }
            linesInSeparator += lines;
            continue; // an unterminated comment runs to the end: pos == n, atEnd
        }
        return false;
    }
}

// Whether a separator line can start at `from`: its first character that is
// no blank is a G, or the line holds only blanks up to the text end (where
// more text may bring one). Every other line start needs no closer look.
inline bool MayBeSeparatorLine(const QChar *d, qsizetype n, qsizetype from)
{
    qsizetype pos = from;
    while (pos < n) {
        const char16_t c = d[pos].unicode();
        if (c == u'G' || c == u'g')
            return true;
        if (c > 32 || IsLineBreak(c))
            return false;
        ++pos;
    }
    return true;
}

} // namespace

bool TGoSplitter::IsSeparatorLine(QStringView text, qsizetype from, bool atEnd, qsizetype &lineEnd,
                                  bool &needMore, qsizetype &linesInSeparator)
{
    TScriptChars chars(text.data(), text.size(), kScriptChars);
    return SeparatorLineAt(chars, text.data(), text.size(), from, atEnd, lineEnd, needMore, linesInSeparator);
}

bool TGoSplitter::ScanBatch(QStringView text, qsizetype from, qsizetype line, bool atEnd, TGoBatch &batch)
{
    const QChar *d = text.data();
    const qsizetype n = text.size();
    // A byte-order mark that starts the script is no part of its first batch.
    if (from == 0 && line == 1 && n > 0 && d[0].unicode() == 0xFEFF)
        from = 1;
    TScriptChars chars(d, n, kScriptChars);
    qsizetype pos = from;
    qsizetype tokenStart = -1, tokenLine = line;
    const qsizetype startLine = line;
    bool complete = true;
    bool lineStart = true;

    auto finish = [&](qsizetype end, qsizetype separatorEnd, qsizetype nextLine) {
        batch.Start = from;
        batch.End = end;
        batch.TokenStart = tokenStart;
        batch.SeparatorEnd = separatorEnd;
        batch.StartLine = startLine;
        batch.TokenLine = tokenStart < 0 ? startLine : tokenLine;
        batch.NextLine = nextLine;
        batch.Complete = complete;
        return true;
    };
    auto markToken = [&] {
        if (tokenStart < 0) {
            tokenStart = pos;
            tokenLine = line;
        }
    };

    for (;;) {
        if (lineStart) {
            lineStart = false;
            if (MayBeSeparatorLine(d, n, pos)) {
                qsizetype lineEnd = 0, sepLines = 0;
                bool needMore = false;
                if (SeparatorLineAt(chars, d, n, pos, atEnd, lineEnd, needMore, sepLines))
                    return finish(pos, lineEnd, line + sepLines);
                if (needMore)
                    return false;
            }
        }
        // Plain characters, the bulk of any script: blanks up to the first
        // token, then a wide run to the next line end, quote or comment start.
        if (tokenStart < 0) {
            while (pos < n) {
                const unsigned char cls = ClassOf(d[pos].unicode());
                if (cls == ccPlain) {
                    markToken();
                    ++pos;
                    break;
                }
                if (cls != ccBlank)
                    break;
                ++pos;
            }
        }
        if (tokenStart >= 0)
            pos = chars.Next(pos);
        if (pos >= n) {
            if (!atEnd)
                return false;
            return finish(n, n, line);
        }
        const char16_t c = d[pos].unicode();
        if (IsLineBreak(c)) {
            const qsizetype length = LineEndLength(d, n, pos, atEnd);
            if (length == 0)
                return false;
            ++line;
            pos += length;
            lineStart = true;
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'[') {
            markToken();
            const Scan s = SkipQuoted(chars, d, n, pos, line, atEnd, c == u'[' ? u']' : c);
            if (s == Scan::NeedMore)
                return false;
            if (s == Scan::Unterminated) {
                complete = false;
                return finish(n, n, line);
            }
            continue;
        }
        if (c == u']' || c == u'*') {
            ++pos; // no state changes at them outside quotes and comments
            continue;
        }
        // '-' or '/'
        if (pos + 1 >= n && !atEnd)
            return false;
        if (c == u'-' && pos + 1 < n && d[pos + 1] == u'-') {
            const qsizetype eol = NextLineEnd(chars, d, pos + 2);
            if (eol >= n && !atEnd)
                return false;
            pos = eol;
            continue;
        }
        if (c == u'/' && pos + 1 < n && d[pos + 1] == u'*') {
            const Scan s = SkipBlockComment(chars, d, n, pos, line, atEnd);
            if (s == Scan::NeedMore)
                return false;
            if (s == Scan::Unterminated) {
                complete = false;
                return finish(n, n, line);
            }
            continue;
        }
        markToken();
        ++pos;
    }
}

std::vector<TGoBatch> TGoSplitter::Split(QStringView script, bool keepBlank)
{
    std::vector<TGoBatch> batches;
    qsizetype from = 0, line = 1;
    while (from < script.size()) {
        TGoBatch batch;
        ScanBatch(script, from, line, true, batch);
        if (keepBlank || !batch.IsBlank())
            batches.push_back(batch);
        if (batch.SeparatorEnd <= from)
            break;
        from = batch.SeparatorEnd;
        line = batch.NextLine;
    }
    return batches;
}

QStringList TGoSplitter::SplitTexts(QStringView script)
{
    QStringList texts;
    for (const TGoBatch &batch : Split(script))
        texts.append(batch.Text(script).toString());
    return texts;
}
