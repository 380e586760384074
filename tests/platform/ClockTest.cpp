#include "platform/Clock.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

TEST(Clock, ManualClockDrivesTickAndWraps)
{
    {
        kv::ManualClock clock(0xFFFFFFF0ull);
        EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
        clock.Advance(0x20);
        EXPECT_EQ(kv::Clock::NowMs(), 0x100000010ull);
        EXPECT_EQ(GetTickCount(), 0x10u);
        // Unsigned 32-bit subtraction gives the elapsed time across the wrap.
        EXPECT_EQ(quint32(GetTickCount() - 0xFFFFFFF0u), 0x20u);
    }
    // The system clock is back once the manual clock is gone: it moves forward.
    const quint64 a = kv::Clock::NowMs();
    EXPECT_GE(kv::Clock::NowMs(), a);
}

KV_DECLARE_EXCEPTION(ETestError, Exception)

TEST(Exception, CarriesMessageAsUtf8)
{
    try {
        throw ETestError(QStringLiteral("Grüße"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Grüße"));
        EXPECT_STREQ(e.what(), "Grüße");
    }
}
