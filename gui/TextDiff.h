#pragma once

// The line diff engine: the shortest edit script between two sequences of
// integers (one hash per text line, see HashLine) by the linear-space
// variant of Myers' O(ND) algorithm, reported as change records.
//
// Execute processes no events. A caller that needs the interface to stay
// responsive runs it on a worker thread, sets the cancel flag to stop it and
// receives progress through the callback (which then runs on the worker).

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

enum TDiffKind : int32_t {
    dkAdd = 0,    // lines of the second sequence inserted before X
    dkDelete = 1, // lines of the first sequence removed from X on
    dkModify = 2, // lines of the first sequence from X replaced by those of the second from Y
};

struct TDiffChange {
    int32_t Kind = dkAdd;
    int32_t X = 0;     // position in the first sequence (0-based)
    int32_t Y = 0;     // position in the second sequence; 0 for a delete
    int32_t Range = 0; // number of lines, at least 1

    friend bool operator==(const TDiffChange &, const TDiffChange &) = default;
};

class TDiff
{
public:
    TDiff() = default;
    TDiff(const TDiff &) = delete;
    TDiff &operator=(const TDiff &) = delete;

    // Computes the change list of turning `a` (n items) into `b` (m items).
    // False, with an empty list, when an array is missing, when a
    // sub-problem would need more than the step limit or when cancelled.
    bool Execute(const int32_t *a, const int32_t *b, int n, int m);

    int GetChangeCount() const { return int(m_changes.size()); }
    TDiffChange GetChange(int index) const { return m_changes.at(size_t(index)); }
    const std::vector<TDiffChange> &Changes() const { return m_changes; }

    // May be set from any thread; checked at every step. Execute does not
    // clear it: a cancel set before the run makes the run fail.
    std::atomic<bool> Cancelled{false};
    // Called between steps of a run, at most once per ProgressIntervalMs,
    // with the estimated percentage (0..100).
    std::function<void(int percent)> OnProgress;
    int ProgressIntervalMs = 1000;

    // The most steps one sub-problem may take.
    static constexpr int MaxDLimit = 16777215;

private:
    struct TMidPoint {
        int x, y;
    };
    bool Compare(int x0, int x1, int y0, int y1);
    bool MiddleSnake(int x0, int x1, int y0, int y1, TMidPoint &mid);
    void Step();
    void Edit(bool added, int x, int y);
    void FlushHunk();
    int Percent(int64_t nowMs);

    std::vector<TDiffChange> m_changes;
    const int32_t *m_a = nullptr;
    const int32_t *m_b = nullptr;
    int m_n = 0;
    int m_maxD = 0;
    // The diagonal vectors; element k + m_offset is diagonal k.
    std::vector<int> m_fwd, m_bwd;
    int m_offset = 0;
    bool m_failed = false;

    // The run of edits since the last matched line.
    int m_hx = 0, m_hy = 0, m_hdx = 0, m_hdy = 0;

    // Progress.
    int64_t m_startMs = 0, m_lastReportMs = 0, m_meetMs = -1;
    int m_fwdMark = 0, m_bwdMark = 0;
};

// The CRC-32 (zlib's crc32) of the line's UTF-8 bytes, after removing tabs
// and spaces (ignoreBlanks) and lower-casing by Unicode rules (ignoreCase);
// 0 for an empty text.
uint32_t HashLine(QStringView text, bool ignoreCase, bool ignoreBlanks);
