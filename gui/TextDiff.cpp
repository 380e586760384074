#include "gui/TextDiff.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace
{
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

bool TDiff::Execute(const int32_t *a, const int32_t *b, int n, int m)
{
    m_changes.clear();
    if (!a || !b || n < 0 || m < 0)
        return false;
    m_a = a;
    m_b = b;
    m_n = n;
    m_failed = false;
    m_hdx = m_hdy = 0;
    m_maxD = std::min(std::max(n, m), MaxDLimit);
    m_changes.reserve(size_t(std::max(m_maxD, 1024) / 32) * 4);
    m_startMs = m_lastReportMs = NowMs();
    m_meetMs = -1;
    m_fwdMark = 0;
    m_bwdMark = n;

    // Diagonals of a sub-problem run from -(its B length) to its A length;
    // the sentinels beside them need one more on each side.
    m_offset = m_maxD + 1;
    m_fwd.assign(size_t(2 * m_maxD + 3), 0);
    m_bwd.assign(size_t(2 * m_maxD + 3), 0);

    bool ok = !Cancelled.load(std::memory_order_relaxed);
    if (ok)
        ok = Compare(0, n, 0, m);
    FlushHunk();
    if (!ok || m_failed)
        m_changes.clear();
    std::vector<int>().swap(m_fwd);
    std::vector<int>().swap(m_bwd);
    m_a = m_b = nullptr;
    return ok && !m_failed;
}

bool TDiff::Compare(int x0, int x1, int y0, int y1)
{
    // Common prefix and suffix, never overlapping.
    while (x0 < x1 && y0 < y1 && m_a[x0] == m_b[y0])
        ++x0, ++y0;
    while (x1 > x0 && y1 > y0 && m_a[x1 - 1] == m_b[y1 - 1])
        --x1, --y1;

    if (x0 == x1) {
        for (int y = y0; y < y1; ++y)
            Edit(true, x0, y);
        return true;
    }
    if (y0 == y1) {
        for (int x = x0; x < x1; ++x)
            Edit(false, x, y0);
        return true;
    }
    if (x1 - x0 == 1 && y1 - y0 == 1) {
        Edit(true, x0, y0);
        Edit(false, x0, y0 + 1);
        return true;
    }
    TMidPoint mid;
    if (!MiddleSnake(x0, x1, y0, y1, mid))
        return false;
    return Compare(x0, mid.x, y0, mid.y) && Compare(mid.x, x1, mid.y, y1);
}

// Finds a point of a shortest path through A[x0..x1) x B[y0..y1) where the
// forward and the backward search meet. Diagonal k holds the points with
// (x - x0) - (y - y0) = k; the forward vector keeps the furthest x reached
// per diagonal, the backward vector the smallest.
bool TDiff::MiddleSnake(int x0, int x1, int y0, int y1, TMidPoint &mid)
{
    const int32_t *A = m_a;
    const int32_t *B = m_b;
    int *fd = m_fwd.data() + m_offset;
    int *bd = m_bwd.data() + m_offset;
    const int dmin = -(y1 - y0);
    const int dmax = x1 - x0;
    const int bmid = dmax + dmin; // delta
    const bool odd = (bmid & 1) != 0;
    int fmin = 0, fmax = 0, bmin = bmid, bmax = bmid;
    fd[0] = x0;
    bd[bmid] = x1;
    // y on diagonal k at x
    const int ybase = y0 - x0;

    for (int c = 1;; ++c) {
        if (c > m_maxD)
            return false;
        Step();
        if (m_failed)
            return false;

        // Forward: widen the band by one diagonal on each side, or shrink it
        // where it hit the border of the sub-problem.
        if (fmin > dmin)
            fd[--fmin - 1] = -1;
        else
            ++fmin;
        if (fmax < dmax)
            fd[++fmax + 1] = -1;
        else
            --fmax;
        for (int k = fmax; k >= fmin; k -= 2) {
            const int tlo = fd[k - 1], thi = fd[k + 1];
            int x = tlo >= thi ? tlo + 1 : thi;
            int y = x + ybase - k;
            while (x < x1 && y < y1 && A[x] == B[y])
                ++x, ++y;
            fd[k] = x;
            if (x > m_fwdMark)
                m_fwdMark = x;
            if (odd && bmin <= k && k <= bmax && bd[k] <= x) {
                mid = {x, y};
                return true;
            }
        }

        // Backward.
        if (bmin > dmin)
            bd[--bmin - 1] = INT_MAX;
        else
            ++bmin;
        if (bmax < dmax)
            bd[++bmax + 1] = INT_MAX;
        else
            --bmax;
        for (int k = bmax; k >= bmin; k -= 2) {
            const int tlo = bd[k - 1], thi = bd[k + 1];
            int x = tlo < thi ? tlo : thi - 1;
            int y = x + ybase - k;
            while (x > x0 && y > y0 && A[x - 1] == B[y - 1])
                --x, --y;
            bd[k] = x;
            if (x < m_bwdMark)
                m_bwdMark = x;
            if (!odd && fmin <= k && k <= fmax && x <= fd[k]) {
                mid = {x, y};
                return true;
            }
        }
    }
}

void TDiff::Step()
{
    if (Cancelled.load(std::memory_order_relaxed)) {
        m_failed = true;
        return;
    }
    if (!OnProgress)
        return;
    const int64_t now = NowMs();
    if (now - m_lastReportMs < ProgressIntervalMs)
        return;
    m_lastReportMs = now;
    OnProgress(Percent(now));
}

// Up to the meeting of the two search fronts the share of the first
// sequence they still have between them; after that, the time taken so far
// against the time the fronts needed to meet. Never above 100.
int TDiff::Percent(int64_t nowMs)
{
    int64_t percent;
    if (m_meetMs < 0 && m_fwdMark < m_bwdMark) {
        percent = m_n > 0 ? (int64_t(m_n) + m_fwdMark - m_bwdMark) * 46 / m_n : 0;
    } else {
        if (m_meetMs < 0)
            m_meetMs = nowMs;
        const int64_t toMeet = std::max<int64_t>(m_meetMs - m_startMs, 1);
        percent = (nowMs - m_startMs) * 46 / toMeet;
    }
    return int(std::clamp<int64_t>(percent, 0, 100));
}

// Edits arrive in the order of the path. A run of them between two matched
// lines becomes a modify of as many lines as it has both added and deleted,
// followed by an add or a delete of the rest.
void TDiff::Edit(bool added, int x, int y)
{
    if (m_hdx + m_hdy > 0 && (x != m_hx + m_hdx || y != m_hy + m_hdy))
        FlushHunk();
    if (m_hdx + m_hdy == 0) {
        m_hx = x;
        m_hy = y;
    }
    if (added)
        ++m_hdy;
    else
        ++m_hdx;
}

void TDiff::FlushHunk()
{
    if (m_hdx + m_hdy == 0)
        return;
    const int both = std::min(m_hdx, m_hdy);
    if (both > 0)
        m_changes.push_back({dkModify, m_hx, m_hy, both});
    if (m_hdy > both)
        m_changes.push_back({dkAdd, m_hx + both, m_hy + both, m_hdy - both});
    if (m_hdx > both)
        m_changes.push_back({dkDelete, m_hx + both, 0, m_hdx - both});
    m_hdx = m_hdy = 0;
}

uint32_t HashLine(QStringView text, bool ignoreCase, bool ignoreBlanks)
{
    if (text.isEmpty())
        return 0;
    unsigned char buf[256];
    size_t used = 0;
    uLong crc = crc32(0L, Z_NULL, 0);
    const char16_t *p = text.utf16();
    const char16_t *end = p + text.size();
    while (p < end) {
        char32_t c = *p++;
        if (c < 0x80) { // the common case, without the Unicode tables
            if (ignoreBlanks && (c == u' ' || c == u'\t'))
                continue;
            if (ignoreCase && c >= u'A' && c <= u'Z')
                c += 32;
            if (used > sizeof buf - 4) {
                crc = crc32(crc, buf, uInt(used));
                used = 0;
            }
            buf[used++] = (unsigned char)c;
            continue;
        }
        if (QChar::isHighSurrogate(c) && p < end && QChar::isLowSurrogate(*p))
            c = QChar::surrogateToUcs4(char16_t(c), *p++);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD;
        if (ignoreBlanks && (c == u' ' || c == u'\t'))
            continue;
        if (ignoreCase)
            c = QChar::toLower(c);
        if (used > sizeof buf - 4) {
            crc = crc32(crc, buf, uInt(used));
            used = 0;
        }
        if (c < 0x80) {
            buf[used++] = (unsigned char)c;
        } else if (c < 0x800) {
            buf[used++] = (unsigned char)(0xC0 | (c >> 6));
            buf[used++] = (unsigned char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            buf[used++] = (unsigned char)(0xE0 | (c >> 12));
            buf[used++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            buf[used++] = (unsigned char)(0x80 | (c & 0x3F));
        } else {
            buf[used++] = (unsigned char)(0xF0 | (c >> 18));
            buf[used++] = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
            buf[used++] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
            buf[used++] = (unsigned char)(0x80 | (c & 0x3F));
        }
    }
    if (used)
        crc = crc32(crc, buf, uInt(used));
    return uint32_t(crc);
}
