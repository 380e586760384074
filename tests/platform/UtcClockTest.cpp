#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(UtcClock, ManualWallClockIsFixedAndRestored)
{
    const QDateTime fixed(QDate(2026, 12, 17), QTime(4, 5, 6), Qt::UTC);
    {
        kv::ManualUtcClock clock(fixed);
        EXPECT_EQ(kv::Clock::NowUtc(), fixed);
        clock.Set(fixed.addSecs(61));
        EXPECT_EQ(kv::Clock::NowUtc().toString("ssmm"), "0706");
        // A local time given to the clock still reads as UTC.
        clock.Set(fixed.toOffsetFromUtc(3600));
        EXPECT_EQ(kv::Clock::NowUtc().timeSpec(), Qt::UTC);
        EXPECT_EQ(kv::Clock::NowUtc(), fixed);
    }
    const QDateTime now = kv::Clock::NowUtc();
    EXPECT_LE(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(now.timeSpec(), Qt::UTC);
}
