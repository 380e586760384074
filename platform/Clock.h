#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <functional>

namespace kv
{

// The program's millisecond clock. Everything that measures staleness or a
// timeout asks this clock, so tests can drive time by hand.
class Clock
{
public:
    using Source = std::function<quint64()>;

    // Milliseconds since an arbitrary fixed point; never goes back.
    static quint64 NowMs();

    // Replaces the time source (tests); an empty source restores the
    // monotonic system clock.
    static void SetSource(Source source);

    // The wall clock in UTC, for texts that carry the time of day (such as
    // generated temporary names); tests fix it with ManualUtcClock.
    static QDateTime NowUtc();
    using UtcSource = std::function<QDateTime()>;
    // An empty source restores the system's wall clock.
    static void SetUtcSource(UtcSource source);
};

// Fixes the wall clock at `now` for the lifetime of the object and restores
// the system's wall clock afterwards.
class ManualUtcClock
{
public:
    explicit ManualUtcClock(const QDateTime &now);
    ~ManualUtcClock();
    ManualUtcClock(const ManualUtcClock &) = delete;
    ManualUtcClock &operator=(const ManualUtcClock &) = delete;

    void Set(const QDateTime &now);

private:
    struct State;
    State *m_state;
};

// Replaces the clock for the lifetime of the object and restores the
// system clock afterwards. The time starts at `startMs` and moves only
// through Set and Advance.
class ManualClock
{
public:
    explicit ManualClock(quint64 startMs = 0);
    ~ManualClock();
    ManualClock(const ManualClock &) = delete;
    ManualClock &operator=(const ManualClock &) = delete;

    void Set(quint64 ms);
    void Advance(quint64 ms);
    quint64 Now() const;

private:
    struct State;
    State *m_state;
};

} // namespace kv

// The 32-bit millisecond tick of the original platform: the low 32 bits of
// the clock, so it wraps after about 49.7 days. Code comparing ticks must
// subtract them as unsigned 32-bit values.
quint32 GetTickCount();
