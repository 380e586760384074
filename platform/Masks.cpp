/*
 * Case-folds name and mask, then walks both in one loop without recursion. MatchesMask hands a set
 * it reaches to MatchSet, which gives the verdict and where the mask goes on; a mismatch returns
 * to the last star seen.
 */
#include "platform/Masks.h"

namespace kv
{
namespace
{

// Matches one set at mask[pos] ("[" already seen at pos - 1) against `c`;
// sets `end` to the index after the closing "]".
bool MatchSet(const QString &mask, qsizetype pos, QChar c, qsizetype &end)
{
    bool negate = false;
    if (pos < mask.size() && (mask[pos] == u'!' || mask[pos] == u'^')) {
        negate = true;
        ++pos;
    }
    bool found = false;
    bool first = true;
    // A "]" in first place is a member, not the end: "[]a]" matches "]" or "a".
    while (pos < mask.size() && (mask[pos] != u']' || first)) {
        first = false;
        QChar lo = mask[pos].toCaseFolded();
        QChar hi = lo;
        // A "-" just before the closing "]" is no range, so "[a-]" matches "a" or "-".
        if (pos + 2 < mask.size() && mask[pos + 1] == u'-' && mask[pos + 2] != u']') {
            hi = mask[pos + 2].toCaseFolded();
            pos += 3;
        } else {
            ++pos;
        }
        if (lo <= c && c <= hi)
            found = true;
    }
    if (pos >= mask.size())
        throw EMaskException(
            QStringLiteral("'%1' is an invalid mask at (%2)").arg(mask, QString::number(mask.size())));
    end = pos + 1;
    return found != negate;
}

} // namespace

bool MatchesMask(const QString &name, const QString &mask)
{
    const QString text = name.toCaseFolded();
    const QString m = mask.toCaseFolded();
    qsizetype t = 0, p = 0;
    qsizetype starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < m.size()) {
            const QChar mc = m[p];
            if (mc == u'*') {
                // The star first takes nothing; both positions are kept for a retry.
                starP = ++p;
                starT = t;
                continue;
            }
            if (mc == u'?') {
                ++p;
                ++t;
                continue;
            }
            if (mc == u'[') {
                qsizetype end = 0;
                if (MatchSet(m, p + 1, text[t], end)) {
                    p = end;
                    ++t;
                    continue;
                }
            } else if (mc == text[t]) {
                ++p;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        // Let the last star take one more character and try again.
        p = starP;
        // For "aab" and "*ab", "b" fails at index 1, so matching restarts there with p = 1 and
        // succeeds.
        t = ++starT;
    }
    while (p < m.size() && m[p] == u'*')
        ++p;
    if (p < m.size() && m[p] == u'[') {
        // A set left over must still be well formed.
        qsizetype end = 0;
        // Called only for its exception: p stays on the "[", so the result is false.
        MatchSet(m, p + 1, QChar(), end);
    }
    return p == m.size();
}

} // namespace kv
