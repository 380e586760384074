/*
 * Stateless helpers that compute a new text, list or index from their arguments. The trimming
 * functions move cut positions over the text and copy once at the end; the combined ones trim the
 * tail before the head. ExtractToken shortens the text it is given, so calling it repeatedly walks
 * through a separated list. FindItemIndexFrom is the one function that works on a collection: it
 * scans around a hint before it asks the collection's own lookup.
 */
#include "metadata/MetaUtils.h"

#include "metadata/BaseMeta.h"

#include <QHash>
#include <QSet>

namespace
{

const QString kCrLf = QStringLiteral("\r\n");

// Blanks beyond ASCII, such as the no-break space U+00A0, do not count and survive trimming.
bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString EscapeSingleQuotes(const QString &text)
{
    // Without a quote the implicitly shared string goes back as it is, so nothing is copied.
    if (!text.contains(QLatin1Char('\'')))
        return text;
    QString result = text;
    result.replace(QLatin1Char('\''), QStringLiteral("''"));
    return result;
}

QString NormalizeSpaces(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // A blank is written only once a visible character follows it, which drops trailing blanks;
    // the isEmpty test drops leading ones. A tab, CR and LF between a and b thus give "a b".
    bool pendingBlank = false;
    for (QChar c : text) {
        if (c.unicode() <= 0x20) {
            pendingBlank = !result.isEmpty();
            continue;
        }
        if (pendingBlank)
            result += QLatin1Char(' ');
        pendingBlank = false;
        result += c;
    }
    return result;
}

QString TrimText(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString TrimTrailingLineBreaks(const QString &text)
{
    qsizetype end = text.size();
    // Only whole pairs are removed: a text ending in LF CR LF loses the last two characters and
    // keeps the lone LF.
    while (end >= 2 && text.at(end - 2) == QLatin1Char('\r') && text.at(end - 1) == QLatin1Char('\n'))
        end -= 2;
    return text.left(end);
}

QString TrimLeadingLineBreaks(const QString &text)
{
    qsizetype begin = 0;
    while (begin + 2 <= text.size() && text.at(begin) == QLatin1Char('\r') &&
           text.at(begin + 1) == QLatin1Char('\n'))
        begin += 2;
    return text.mid(begin);
}

QString TrimLineBreaks(const QString &text)
{
    return TrimLeadingLineBreaks(TrimTrailingLineBreaks(text));
}

QString DeleteLeadingBlankLines(const QString &text)
{
    // begin moves past one blank line per round. A last line without a line feed is kept even when
    // blank, so the indentation of the first real line survives.
    qsizetype begin = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), begin);
        if (lf < 0)
            break;
        bool blank = true;
        for (qsizetype i = begin; i < lf && blank; ++i)
            blank = IsBlankOrControl(text.at(i));
        if (!blank)
            break;
        begin = lf + 1;
    }
    return text.mid(begin);
}

QString TrimTrailingWhitespaceW(const QString &text)
{
    // cut follows the leftmost line break of the trailing run. For "a", blank, CR, LF, blank, LF
    // it goes from 6 to 5, 3 and 2, and the result is "a" with its blank.
    qsizetype cut = text.size();
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            cut = i;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('\t'))
            break;
    }
    return text.left(cut);
}

QString TrimBlankLinesW(const QString &text)
{
    return DeleteLeadingBlankLines(TrimTrailingWhitespaceW(text));
}

int BackPos(const QString &sub, const QString &text, int from)
{
    if (sub.isEmpty() || sub.size() > text.size())
        return -1;
    const qsizetype last = text.size() - sub.size();
    // A from beyond the last possible start is clamped. For "ab" in "abab" last is 2; a from of 1
    // finds the occurrence at 0.
    const qsizetype start = (from < 0 || from > last) ? last : from;
    return int(text.lastIndexOf(sub, start));
}

int LastPosW(const QString &sub, const QString &text)
{
    if (sub.isEmpty() || sub.size() > text.size())
        return -1;
    return int(text.lastIndexOf(sub));
}

void StringListDifference(const QStringList &source, const QStringList &other, QStringList &result,
                          Qt::CaseSensitivity otherCase)
{
    // A set of the other list's keys instead of sorting the caller's list:
    // the lookup stays fast for long lists and nobody's order changes.
    const bool folded = otherCase == Qt::CaseInsensitive;
    QSet<QString> keys;
    keys.reserve(other.size());
    for (const QString &s : other)
        keys.insert(folded ? s.toCaseFolded() : s);
    QStringList difference;
    for (const QString &s : source) {
        if (!keys.contains(folded ? s.toCaseFolded() : s))
            difference.append(s);
    }
    // Assigned only at the end, so result may be the same list as source or other. Strings
    // repeated in source stay repeated.
    result = difference;
}

bool SameWideStringLists(const QStringList &a, const QStringList &b)
{
    return a == b;
}

bool SameStringLists(const QStringList &a, const QStringList &b, bool ordered, Qt::CaseSensitivity bCase)
{
    if (a.size() != b.size())
        return false;
    if (ordered)
        return a == b;
    const bool folded = bCase == Qt::CaseInsensitive;
    // Counts how often each string of b is still free. With a = x, x, y and b = x, y, y the second
    // x finds a count of 0 and the lists differ. As the sizes are equal, matching all of a also
    // uses up b.
    QHash<QString, int> unused;
    for (const QString &s : b)
        ++unused[folded ? s.toCaseFolded() : s];
    for (const QString &s : a) {
        auto it = unused.find(folded ? s.toCaseFolded() : s);
        if (it == unused.end() || it.value() == 0)
            return false;
        --it.value();
    }
    return true;
}

QString ChangeFileExtW(const QString &fileName, const QString &extension)
{
    for (qsizetype i = fileName.size() - 1; i >= 0; --i) {
        const QChar c = fileName.at(i);
        if (c == QLatin1Char('.'))
            return fileName.left(i) + extension;
        // Stops at the directory part, so a dot in a folder name is not taken for the extension:
        // "v1.2/readme" gets the extension appended.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            break;
    }
    return fileName + extension;
}

QString ExtractToken(QString &text, const QString &separator)
{
    // An empty separator counts as absent; it would otherwise match at 0 and a loop over the
    // tokens would never shorten the text.
    const qsizetype p = separator.isEmpty() ? -1 : text.indexOf(separator);
    if (p < 0) {
        QString whole = text;
        text.clear();
        return whole;
    }
    QString token = text.left(p);
    text = text.mid(p + separator.size());
    return token;
}

QString PadNumber(qint64 number, int width, QChar fill)
{
    const QString digits = QString::number(number);
    if (digits.size() >= width)
        return digits;
    return QString(width - digits.size(), fill) + digits;
}

int FindItemIndexFrom(TMetaItemsCollection *collection, const QString &name, const QString &nameSpace,
                      int hint)
{
    if (!collection)
        return -1;
    const int count = collection->Count();
    auto matches = [&](int index) {
        const TMetaItem *item = collection->GetItem(index);
        return item->GetName() == name && (nameSpace.isEmpty() || item->GetNameSpace() == nameSpace);
    };
    // A hint of 10 tries 10, then 11 to 60, then 9 down to 5. Among items of equal name the one
    // met first in this order wins, whatever the lookup below would choose.
    if (hint >= 0 && hint < count) {
        if (matches(hint))
            return hint;
        for (int i = hint + 1; i < count && i <= hint + 50; ++i) {
            if (matches(i))
                return i;
        }
        for (int i = hint - 1; i >= 0 && i >= hint - 5; --i) {
            if (matches(i))
                return i;
        }
    }
    TMetaNamedItem *found = collection->FindItem(name, nameSpace, -1);
    return found ? collection->IndexOf(found) : -1;
}
