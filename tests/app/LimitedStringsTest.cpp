// The bounded history list: insertion order, no duplicates without regard
// to case, the oldest entries make room.

#include "QStringPrinter.h"
#include "app/MyLimitedStrings.h"

#include <gtest/gtest.h>

TEST(LimitedStrings, AddsInOrderAndDropsTheOldestAtTheLimit)
{
    TMyLimitedStrings list(3);
    for (const char *s : {"a", "b", "c"})
        EXPECT_GE(list.Add(QString::fromLatin1(s)), 0);
    EXPECT_EQ(list.Add("d"), 2);
    EXPECT_EQ(list.Strings(), QStringList({"b", "c", "d"}));

    // A string already held, in any case, changes nothing and is not moved.
    EXPECT_EQ(list.Add("B"), -1);
    EXPECT_EQ(list.Add("c"), -1);
    list.Insert(0, "D");
    EXPECT_EQ(list.Strings(), QStringList({"b", "c", "d"}));
    // Case folding, not lower-casing: the final sigma folds like the capital.
    TMyLimitedStrings folded(0);
    folded.Add(QString::fromUtf8("ΟΔΟΣ"));
    EXPECT_EQ(folded.Add(QString::fromUtf8("οδος")), -1);
    EXPECT_EQ(folded.IndexOf(QString::fromUtf8("ÉTÉ")), -1);
    folded.Add(QString::fromUtf8("été"));
    EXPECT_EQ(folded.IndexOf(QString::fromUtf8("ÉTÉ")), 1);

    // An insert at a full list makes room from the front first.
    list.Insert(1, "x");
    EXPECT_EQ(list.Strings(), QStringList({"c", "x", "d"}));
}

TEST(LimitedStrings, NoLimitNeverDrops)
{
    for (int limit : {0, -1, -20}) {
        TMyLimitedStrings list(limit);
        EXPECT_EQ(list.Limit(), 0) << limit;
        for (int i = 0; i < 50; ++i)
            list.Add(QString::number(i));
        list.MakeRoom(10);
        EXPECT_EQ(list.Count(), 50) << limit;
        EXPECT_EQ(list[0], "0");
    }
    // MakeRoom never deletes more than the list holds.
    TMyLimitedStrings list(2);
    list.Add("a");
    list.Add("b");
    list.MakeRoom(5);
    EXPECT_EQ(list.Count(), 0);
}
