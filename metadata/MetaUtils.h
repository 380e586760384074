#pragma once

// Small text and list helpers shared by the metadata model and the SQL
// Server object model: literal quoting, trimming of definitions and
// scripts, backward search, string-list comparison and file extensions.
// All positions are 0-based; "not found" is -1.

#include <QString>
#include <QStringList>

class TMetaItemsCollection;

// Index of the item named `name` (and, when `nameSpace` is not empty, in
// that namespace) of `collection`, or -1. Both comparisons are exact.
// `hint` is where the caller expects the item, as a rule one past the index
// found for the previous catalog row: the item at the hint, up to 50 items
// after it and up to 5 before it are tried first; otherwise (and for a hint
// outside the collection) the collection's hashed lookup decides, with its
// own case rules.
int FindItemIndexFrom(TMetaItemsCollection *collection, const QString &name, const QString &nameSpace,
                      int hint);

// Doubles every single quote, for texts placed inside '...' or N'...'.
QString EscapeSingleQuotes(const QString &text);
inline QString EscapeSingleQuotesW(const QString &text)
{
    return EscapeSingleQuotes(text);
}

// Control characters become blanks, the text is trimmed, and each run of
// blanks becomes one blank.
QString NormalizeSpaces(const QString &text);

// Removes blanks and control characters (everything up to U+0020) at both ends.
QString TrimText(const QString &text);

// Line breaks are CR LF pairs.
QString TrimTrailingLineBreaks(const QString &text);
QString TrimLeadingLineBreaks(const QString &text);
QString TrimLineBreaks(const QString &text);
// While the text holds a line feed and everything before the first one is
// blank, deletes up to and including that line feed.
QString DeleteLeadingBlankLines(const QString &text);
// When the text ends in a run of blanks, tabs, CRs and LFs that holds a CR
// or LF, cuts it before the first CR or LF of that run (blanks and tabs
// before it stay); a run without CR or LF is left alone.
QString TrimTrailingWhitespaceW(const QString &text);
// TrimTrailingWhitespaceW, then DeleteLeadingBlankLines.
QString TrimBlankLinesW(const QString &text);

// 0-based index of the last occurrence of `sub` that starts at or before
// `from`; a negative `from` stands for the last possible start. -1 for an
// empty `sub` or no occurrence.
int BackPos(const QString &sub, const QString &text, int from = -1);
// 0-based index of the last occurrence of `sub`; -1 for an empty `sub`, a
// `sub` longer than the text, or no occurrence.
int LastPosW(const QString &sub, const QString &text);

// Fills `result` (cleared first) with the strings of `source`, in order,
// that `other` does not contain under `otherCase` (string lists compare
// without case by default). Neither input list is changed.
void StringListDifference(const QStringList &source, const QStringList &other, QStringList &result,
                          Qt::CaseSensitivity otherCase = Qt::CaseInsensitive);

// Same count and, position by position, exactly equal texts.
bool SameWideStringLists(const QStringList &a, const QStringList &b);

// Same count and, when `ordered`, exactly equal texts position by position;
// otherwise every string of `a` is matched to its own, not yet used, equal
// string of `b` under `bCase` (so repeated strings match as often as they occur).
bool SameStringLists(const QStringList &a, const QStringList &b, bool ordered,
                     Qt::CaseSensitivity bCase = Qt::CaseInsensitive);

// Replaces the extension of a file name (the part from its last dot on) by
// `extension`, which carries its own dot; appends it when the name has no
// extension (a path separator or ':' comes before any dot).
QString ChangeFileExtW(const QString &fileName, const QString &extension);

// Returns the text before the first `separator` and leaves the text after
// it in `text`; without a separator returns the whole text and empties it.
QString ExtractToken(QString &text, const QString &separator);

// The decimal text of `number`, left-filled with `fill` to `width` (never cut).
QString PadNumber(qint64 number, int width, QChar fill = QLatin1Char('0'));
