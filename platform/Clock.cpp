#include "platform/Clock.h"

#include <QElapsedTimer>
#include <atomic>
#include <mutex>

namespace kv
{

namespace
{

std::mutex g_sourceMutex;
Clock::Source g_source;
std::atomic<bool> g_hasSource{false};

quint64 systemNow()
{
    static const QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Start well away from zero so that "0 = never stamped" stays distinct.
    return quint64(timer.elapsed()) + 1000;
}

} // namespace

namespace
{
std::mutex g_utcMutex;
Clock::UtcSource g_utcSource;
} // namespace

QDateTime Clock::NowUtc()
{
    {
        std::lock_guard lock(g_utcMutex);
        if (g_utcSource)
            return g_utcSource().toUTC();
    }
    return QDateTime::currentDateTimeUtc();
}

void Clock::SetUtcSource(UtcSource source)
{
    std::lock_guard lock(g_utcMutex);
    g_utcSource = std::move(source);
}

struct ManualUtcClock::State {
    std::mutex mutex;
    QDateTime now;
};

ManualUtcClock::ManualUtcClock(const QDateTime &now) : m_state(new State)
{
    m_state->now = now;
    State *state = m_state;
    Clock::SetUtcSource([state] {
        std::lock_guard lock(state->mutex);
        return state->now;
    });
}

ManualUtcClock::~ManualUtcClock()
{
    Clock::SetUtcSource({});
    delete m_state;
}

void ManualUtcClock::Set(const QDateTime &now)
{
    std::lock_guard lock(m_state->mutex);
    m_state->now = now;
}

quint64 Clock::NowMs()
{
    if (g_hasSource.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_sourceMutex);
        if (g_source)
            return g_source();
    }
    return systemNow();
}

void Clock::SetSource(Source source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
    g_hasSource.store(bool(g_source), std::memory_order_release);
}

struct ManualClock::State {
    std::atomic<quint64> now;
};

ManualClock::ManualClock(quint64 startMs) : m_state(new State)
{
    m_state->now = startMs;
    State *state = m_state;
    Clock::SetSource([state] { return state->now.load(); });
}

ManualClock::~ManualClock()
{
    Clock::SetSource({});
    delete m_state;
}

void ManualClock::Set(quint64 ms)
{
    m_state->now = ms;
}
void ManualClock::Advance(quint64 ms)
{
    m_state->now += ms;
}
quint64 ManualClock::Now() const
{
    return m_state->now;
}

} // namespace kv

quint32 GetTickCount()
{
    return quint32(kv::Clock::NowMs() & 0xFFFFFFFFu);
}
