#pragma once

// Splits a T-SQL script into batches at its GO separator lines.
//
// A separator is a line that holds the word GO alone, in any case, with
// blanks around it and optionally a trailing comment (-- to the end of the
// line, or /* */ blocks). GO is never a separator inside a string literal, a
// quoted or bracketed identifier or a comment, and a line such as "GOTO x",
// "GO;" or "CREATE TABLE t (go int)" is never one. The lexical rules are those
// of the T-SQL tokenizer (TMSSQLTokenizer): '...' and "..." with doubled
// quotes, [...] with doubled ]], nested /* */ comments and -- comments; the
// scanner works on the characters directly so that it is much faster than a
// full tokenization.
//
// A line ends at LF, CR LF or a CR alone. A U+FEFF that begins the script is
// dropped: the first batch starts after it.
//
// Offsets are 0-based UTF-16 indexes into the scanned text; lines count from 1.

#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

struct TGoBatch {
    qsizetype Start = 0; // first character of the batch: the text start or the line after a separator
    qsizetype End = 0;   // first character after the batch: the start of its separator line, or the text end
    qsizetype TokenStart = -1; // first character that is neither blank nor inside a comment; -1 when none
    qsizetype SeparatorEnd =
        0; // first character after the separator line (its line end included); End without one
    qsizetype StartLine = 1; // line of Start
    qsizetype TokenLine = 1; // line of TokenStart
    qsizetype NextLine = 1;  // line of SeparatorEnd
    bool Complete = true;    // false when the text ended inside a literal, a quoted name or a comment

    bool HasSeparator() const { return SeparatorEnd > End; }
    // Only blanks and comments: nothing to execute.
    bool IsBlank() const { return TokenStart < 0; }
    // The batch without its separator, leading comments and blank lines included.
    QStringView Text(QStringView script) const { return script.mid(Start, End - Start); }
    // The batch from its first token, without its separator.
    QStringView TokenText(QStringView script) const
    {
        return IsBlank() ? QStringView() : script.mid(TokenStart, End - TokenStart);
    }
};

class TGoSplitter
{
public:
    // Splits a whole script. Batches holding only blanks and comments are left
    // out unless keepBlank is set; the separator lines are never part of a batch.
    static std::vector<TGoBatch> Split(QStringView script, bool keepBlank = false);
    // The texts of the non-blank batches (TGoBatch::Text), in order.
    static QStringList SplitTexts(QStringView script);

    // Scans one batch of `text` that starts at `from`, which must be the start
    // of a line outside every literal and comment; `line` is its line number
    // (`from` 0 on line 1 is the script start, where a U+FEFF is stepped over).
    // atEnd tells that the text is the rest of the script. Returns false, with
    // batch untouched, when the text ends before the end of the batch can be
    // told (more text is needed); with atEnd it always returns true.
    static bool ScanBatch(QStringView text, qsizetype from, qsizetype line, bool atEnd, TGoBatch &batch);

    // Whether the line starting at `from` (up to its line end or the text end)
    // is a separator line; `lineEnd` receives the index after its line end.
    // Returns false also when the line is unfinished and atEnd is false, in which
    // case `needMore` is set.
    static bool IsSeparatorLine(QStringView text, qsizetype from, bool atEnd, qsizetype &lineEnd,
                                bool &needMore, qsizetype &linesInSeparator);
};
