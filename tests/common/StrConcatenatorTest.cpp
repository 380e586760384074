/*
 * Pins down the growth, truncation and slicing rules of a string builder, plus the properties of a
 * keyword hash. The first two tests run one builder through a chain of calls, so an expectation
 * there depends on the length and capacity left by the calls before it.
 */
#include "common/StrConcatenator.h"
#include "common/QuenCommonFunx.h"

#include <gtest/gtest.h>

TEST(StrConcatenator, GrowthAndCapacity)
{
    TStrConcatenator builder;
    EXPECT_EQ(builder.Capacity(), 16);
    for (int i = 0; i < 16; ++i)
        builder.AppendChar(QChar(u'a' + i));
    EXPECT_EQ(builder.Capacity(), 16);
    // The 17th character no longer fits in 16, so the capacity doubles.
    builder.AppendChar(u'q');
    EXPECT_EQ(builder.Capacity(), 32);
    EXPECT_EQ(builder.AsString(), QStringLiteral("abcdefghijklmnopq"));
    // A string longer than twice the capacity sizes to a power of two.
    builder.AppendString(QString(100, u'x'));
    // 17 + 100 = 117 exceeds even the doubled capacity of 64, so the next power of two that fits
    // is 128.
    EXPECT_EQ(builder.Length(), 117);
    EXPECT_EQ(builder.Capacity(), 128);
    EXPECT_EQ(builder.AsString(), QStringLiteral("abcdefghijklmnopq") + QString(100, u'x'));
    EXPECT_EQ(builder.Clear(), 0);
    EXPECT_EQ(builder.Length(), 0);
    EXPECT_EQ(builder.Capacity(), 16);
    EXPECT_EQ(builder.LastChar(), QChar(0));

    // Requested sizes are rounded up to a power of two, and exact powers stay as they are: 65
    // becomes 128, 64 stays 64.
    for (const auto &c : {std::pair{20, 32}, std::pair{64, 64}, std::pair{1, 1}, std::pair{65, 128}})
        EXPECT_EQ(TStrConcatenator(c.first).Capacity(), c.second) << c.first;
}

TEST(StrConcatenator, LengthAndCapacityErrors)
{
    TStrConcatenator builder;
    builder.AppendString(u"select x");
    builder.SetLength(6);
    EXPECT_EQ(builder.AsString(), QStringLiteral("select"));
    EXPECT_EQ(builder.LastChar(), QChar(u't'));
    builder.SetLength(40);
    EXPECT_EQ(builder.Length(), 40);
    EXPECT_EQ(builder.Capacity(), 64);
    EXPECT_TRUE(builder.AsString().startsWith(QStringLiteral("select")));
    builder.SetLength(6);
    try {
        builder.SetLength(-1);
        ADD_FAILURE();
    } catch (const ERangeError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Parameter Value cannot be a negative value"));
    }
    // The rejected call must leave the length as it was.
    EXPECT_EQ(builder.Length(), 6);
    try {
        // Five is below the current length of 6, so it would cut into the text.
        builder.SetCapacity(5);
        ADD_FAILURE();
    } catch (const ERangeError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("List capacity out of bounds (5)"));
    }
    builder.SetCapacity(6);
    EXPECT_EQ(builder.Capacity(), 6);
    EXPECT_EQ(builder.AsString(), QStringLiteral("select"));
    // SetCapacity took 6 as given, without rounding, so doubling now gives 12 and not 16.
    builder.AppendChar(u'!');
    EXPECT_EQ(builder.Capacity(), 12);
    EXPECT_EQ(builder.AsString(), QStringLiteral("select!"));
}

TEST(StrConcatenator, SubStringAndTail)
{
    TStrConcatenator abcd;
    abcd.AppendString(u"abcd");
    TStrConcatenator blanks;
    blanks.AppendString(u"select  ");
    TStrConcatenator empty;
    const struct {
        const TStrConcatenator *Builder;
        qint32 Start;
        qint32 Count;
        QString Expected;
    } ranges[] = {
        {&abcd, 2, 10, QStringLiteral("cd")},
        {&abcd, 4, 1, QString()},
        {&abcd, 0, 0, QString()},
        {&abcd, 0, 4, QStringLiteral("abcd")},
        {&abcd, 1, 2, QStringLiteral("bc")},
        {&abcd, -1, 2, QString()},
        {&empty, 0, 3, QString()},
    };
    for (const auto &r : ranges)
        EXPECT_EQ(r.Builder->SubString(r.Start, r.Count), r.Expected) << r.Start << "," << r.Count;

    // With true, trailing blanks are dropped before counting back: the last five of "select" are
    // "elect". With false the two blanks count.
    EXPECT_EQ(blanks.Tail(5, true), QStringLiteral("elect"));
    EXPECT_EQ(blanks.Tail(5, false), QStringLiteral("ect  "));
    EXPECT_EQ(blanks.Tail(100, true), QStringLiteral("select"));
    EXPECT_EQ(blanks.Tail(0, true), QString());
    TStrConcatenator onlyBlanks;
    onlyBlanks.AppendString(u" \t\r\n");
    EXPECT_EQ(onlyBlanks.Tail(3, true), QString());
    EXPECT_EQ(onlyBlanks.Tail(2, false), QStringLiteral("\r\n"));
}

TEST(KeywordHash, IgnoresCaseAndOrder)
{
    EXPECT_EQ(KeywordHash(u"abc"), 2577);
    // Anagrams share a hash, so equal hashes alone don't prove equal words.
    EXPECT_EQ(KeywordHash(u"CBA"), 2577);
    EXPECT_EQ(KeywordHash(u""), 0);
    EXPECT_EQ(KeywordHash(u"select"), KeywordHash(u"SELECT"));
    EXPECT_NE(KeywordHash(u"select"), KeywordHash(u"selects"));
    // Only the low byte of a unit counts: U+0161 is filed like 'a'.
    EXPECT_EQ(KeywordHash(u"\u0161"), KeywordHash(u"A"));
}
