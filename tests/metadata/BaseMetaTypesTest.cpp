/*
 * Tests small helpers shared by the metadata code: splitting and joining qualified names, the
 * server type enums, the localizer hook for messages, and a counted singleton. The localizer and
 * the singleton are global to the program, so those tests check the state they start from and put
 * it back at the end.
 */
#include "metadata/BaseMetaTypes.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <atomic>
#include <thread>

namespace
{

TEST(QualifiedNames, SplitAtTheFirstSeparatorWhenSomethingFollows)
{
    struct Case {
        const char *text, *sep, *stripped, *qualifier;
    };
    // The split is plain text search: the brackets in [a.b].c do not protect the dot. A separator
    // at the end does not count, but one at the start gives an empty qualifier.
    const Case cases[] = {
        {"dbo.t", ".", "t", "dbo"},
        {"dbo.", ".", "dbo.", ""},
        {"t", ".", "t", ""},
        {"a.b.c", ".", "b.c", "a"},
        {"", ".", "", ""},
        {".t", ".", "t", ""},
        {"dbo::t", "::", "t", "dbo"},
        {"dbo::", "::", "dbo::", ""},
        {"a.b", "", "a.b", ""},
        {"[a.b].c", ".", "b].c", "[a"},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(StripQualifier(k.text, k.sep), QString(k.stripped)) << k.text << " / " << k.sep;
        EXPECT_EQ(ExtractQualifier(k.text, k.sep), QString(k.qualifier)) << k.text << " / " << k.sep;
    }
}

TEST(QualifiedNames, QualifyName)
{
    EXPECT_EQ(QualifyName("", "dbo", "."), "");
    EXPECT_EQ(QualifyName("t", "", "."), "t");
    EXPECT_EQ(QualifyName("t", "dbo", "."), "dbo.t");
}

TEST(ServerTypes, InterbaseRangeAndStoredNames)
{
    EXPECT_FALSE(IsInterbaseServerType(sqlStandard));
    EXPECT_FALSE(IsInterbaseServerType(sqlMSSQL7));
    EXPECT_TRUE(IsInterbaseServerType(sqlInterbase6));
    EXPECT_TRUE(IsInterbaseServerType(sqlFirebird21));
    // These numbers and key names are fixed here so that inserting or renaming an enum value does
    // not go unnoticed.
    EXPECT_EQ(int(sqlMSSQL_CI), 22);
    EXPECT_EQ(int(dfcOEM_CHARSET), 18);
    EXPECT_STREQ(QMetaEnum::fromType<TServerType>().valueToKey(sqlMSSQL2K), "sqlMSSQL2K");
    EXPECT_STREQ(QMetaEnum::fromType<TServerPlatform>().valueToKey(spWindows), "spWindows");
}

// Unknown keys leave result alone; sOther still yields its default text, so result must already
// hold the default when the hook is called.
void testLocalizer(const QString &key, const QString &defaultText, QString &result)
{
    if (key == "sGreeting")
        result = "Hallo %s, %d Objekte (%x) 100%%";
}

TEST(MetaLocalizedStrings, DefaultWithoutHookAndHookReplacesText)
{
    ASSERT_EQ(MetaLocalizer(), nullptr);
    EXPECT_EQ(GetMetaLocalizedString("sGreeting", "Hello"), "Hello");
    EXPECT_EQ(FormatMetaLocalizedString("sGreeting", "Hello %s, %d objects", {"Ann", 3}),
              "Hello Ann, 3 objects");

    SetMetaLocalizer(&testLocalizer);
    EXPECT_EQ(GetMetaLocalizedString("sGreeting", "Hello"), "Hallo %s, %d Objekte (%x) 100%%");
    EXPECT_EQ(GetMetaLocalizedString("sOther", "Other"), "Other");
    // The arguments fill the places in order, 255 becomes ff in hexadecimal, and the doubled
    // percent sign becomes one.
    EXPECT_EQ(FormatMetaLocalizedString("sGreeting", "", {"Ann", 3, 255}), "Hallo Ann, 3 Objekte (ff) 100%");
    // Missing arguments leave their places empty instead of failing.
    EXPECT_EQ(FormatMetaLocalizedString("sGreeting", "", {"Ann"}), "Hallo Ann,  Objekte () 100%");
    // Removing the hook restores the state that this test asserts at its start.
    SetMetaLocalizer(nullptr);
}

TEST(SingletonRegister, OneInstanceCountedAndLockedUntilReleased)
{
    ASSERT_TRUE(TSingletonRegister::Exists());
    TSingletonRegister *a = TSingletonRegister::Acquire();
    // A second Acquire on the same thread does not block, but it needs a Release of its own.
    TSingletonRegister *b = TSingletonRegister::Acquire();
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount(), 3); // the program's own reference and these two

    std::atomic<bool> gotLock{false};
    std::thread other([&] {
        TSingletonRegister *r = TSingletonRegister::Acquire(); // waits for our releases
        gotLock = true;
        r->Release();
    });
    b->Release();
    // One of two holds is left, so the other thread must still be waiting.
    EXPECT_FALSE(gotLock.load());
    a->Release();
    // Joining before both releases would wait forever.
    other.join();
    EXPECT_TRUE(gotLock.load());
    EXPECT_TRUE(TSingletonRegister::Exists());
}

} // namespace
