/*
 * Checks the code page functions against byte strings and UTF-16 texts with known results. The
 * choice of the ANSI code page is tested through environment variables, which ScopedEnvironment
 * changes and later restores. The decoding test reuses one output buffer and one error variable,
 * so each result has to be checked before the next call overwrites it. The last test covers the
 * way back to bytes and stepping through a byte string character by character.
 */
#include "platform/Iconv.h"

#include <QMap>
#include <gtest/gtest.h>

namespace
{

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment
{
public:
    // A null value in m_saved means that the variable was not set before, so it is removed again
    // instead of being left behind empty.
    ~ScopedEnvironment()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value().isNull())
                qunsetenv(it.key().constData());
            else
                qputenv(it.key().constData(), it.value());
        }
    }
    void Set(const char *name, const QByteArray &value)
    {
        // Only the first change of a variable saves its old value. LANG is set once per case
        // below; saving each time would restore the test's own last value.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray());
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

private:
    QMap<QByteArray, QByteArray> m_saved;
};

} // namespace

TEST(Iconv, AnsiCodePageFollowsTheLocaleLanguage)
{
    ScopedEnvironment env;
    // These three variables take precedence over LANG, so they must be unset or the cases below
    // would have no effect.
    env.Set("KV_ANSI_CODEPAGE", QByteArray());
    env.Set("LC_ALL", QByteArray());
    env.Set("LC_CTYPE", QByteArray());
    const struct {
        const char *Lang;
        unsigned CodePage;
    } cases[] = {{"en_US.UTF-8", 1252}, {"de_DE.UTF-8", 1252}, {"ru_RU.UTF-8", 1251}, {"pl_PL", 1250},
                 {"tr_TR.UTF-8", 1254}, {"ja_JP.UTF-8", 932},  {"zh_CN.UTF-8", 936},  {"zh_TW.UTF-8", 950},
                 {"ko_KR.UTF-8", 949},  {"el_GR.UTF-8", 1253}, {"C", 1252},           {"POSIX", 1252}};
    for (const auto &c : cases) {
        // The locale changes between calls in one process, so GetACP must not hold on to the first
        // answer it worked out.
        env.Set("LANG", c.Lang);
        EXPECT_EQ(kv::GetACP(), c.CodePage) << c.Lang;
    }
    // LANG still holds "POSIX" from the last case, which would give 1252; 874 shows that LC_ALL
    // wins.
    env.Set("LC_ALL", "th_TH.UTF-8");
    EXPECT_EQ(kv::GetACP(), 874u);
    env.Set("KV_ANSI_CODEPAGE", "1257");
    EXPECT_EQ(kv::GetACP(), 1257u);
    kv::SetACP(866);
    EXPECT_EQ(kv::GetACP(), 866u);
    // Zero removes the override and lets the environment count again. It also matters for later
    // tests, as ScopedEnvironment does not undo SetACP.
    kv::SetACP(0);
    EXPECT_EQ(kv::GetACP(), 1257u);
}

TEST(Iconv, CodePages)
{
    for (unsigned cp :
         {437u, 850u, 932u, 936u, 949u, 950u, 1250u, 1252u, 1258u, 20866u, 20932u, 28605u, 65001u})
        EXPECT_TRUE(kv::IsValidCodePage(cp)) << cp;
    // As on Windows: no 943, and UTF-16 and UTF-32 are not code pages here.
    for (unsigned cp : {0u, 943u, 1200u, 12000u, 20107u, 65535u})
        EXPECT_FALSE(kv::IsValidCodePage(cp)) << cp;
    EXPECT_TRUE(kv::IsSingleByteCodePage(1252));
    EXPECT_FALSE(kv::IsSingleByteCodePage(932));
}

TEST(Iconv, MultiByteToWideChar)
{
    char16_t out[16];
    int error = -1;
    // With no buffer and size 0 the call only reports the length needed. The 8 bytes are
    // characters of 1, 3 and 4 bytes, giving 1 + 1 + 2 = 4 UTF-16 units, as the last one needs a
    // surrogate pair.
    EXPECT_EQ(kv::MultiByteToWideChar(65001, 0, "a\xE2\x82\xAC\xF0\x9F\x98\x80", 8, nullptr, 0, &error), 4);
    EXPECT_EQ(error, kv::ERROR_SUCCESS);
    EXPECT_EQ(kv::MultiByteToWideChar(65001, 0, "a\xE2\x82\xAC\xF0\x9F\x98\x80", 8, out, 16, &error), 4);
    EXPECT_EQ(QStringView(out, 4), QString::fromUtf8("a€😀"));
    EXPECT_EQ(kv::MultiByteToWideChar(65001, 0, "abc", 3, out, 2, &error), 0);
    EXPECT_EQ(error, kv::ERROR_INSUFFICIENT_BUFFER);
    // The literal is split because "b" is a hex digit and would otherwise become part of the \xFF
    // escape. Without the strict flag the stray byte turns into U+FFFD.
    EXPECT_EQ(kv::MultiByteToWideChar(65001, 0,
                                      "a\xFF"
                                      "b",
                                      3, out, 16, &error),
              3);
    EXPECT_EQ(QStringView(out, 3), QString::fromUtf16(u"a\uFFFDb"));
    EXPECT_EQ(kv::MultiByteToWideChar(65001, kv::MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 16, &error), 0);
    EXPECT_EQ(error, kv::ERROR_NO_UNICODE_TRANSLATION);
    // The input "a" is valid, so what is refused is the flag in combination with this code page.
    EXPECT_EQ(kv::MultiByteToWideChar(54936, kv::MB_ERR_INVALID_CHARS, "a", 1, out, 16, &error), 0);
    EXPECT_EQ(error, kv::ERROR_INVALID_FLAGS);
    EXPECT_EQ(kv::MultiByteToWideChar(1252, 0x100, "a", 1, out, 16, &error), 0);
    EXPECT_EQ(error, kv::ERROR_INVALID_FLAGS);
    EXPECT_EQ(kv::MultiByteToWideChar(943, 0, "a", 1, out, 16, &error), 0);
    EXPECT_EQ(error, kv::ERROR_INVALID_PARAMETER);
    // Length -1 reads up to the terminator and converts it too: one two-byte character, "z" and
    // the zero make 3 units.
    EXPECT_EQ(kv::MultiByteToWideChar(932, 0, "\x82\xA0z", -1, out, 16, &error), 3);
    EXPECT_EQ(QStringView(out, 3), QString::fromUtf16(u"\u3042z\0", 3));

    // A character cut off by the end of a partial conversion stays unconverted.
    const kv::TCodePageDecodeResult r = kv::DecodeCodePage(932, false, "a\x82", 2, out, 16, false);
    // 0x82 is a lead byte without its trail byte. Consumed stops before it, so a caller can
    // continue from offset 1 once more bytes arrive.
    EXPECT_EQ(r.Consumed, 1);
    EXPECT_EQ(r.Produced, 1);
    EXPECT_TRUE(r.Incomplete);
    // A pair does not go into room for one unit.
    const kv::TCodePageDecodeResult pair =
        kv::DecodeCodePage(65001, false, "\xF0\x9F\x98\x80", 4, out, 1, false);
    EXPECT_EQ(pair.Consumed, 0);
    EXPECT_EQ(pair.Produced, 0);
}

TEST(Iconv, WideCharToMultiByteAndCharNext)
{
    // A character the code page lacks becomes one "?", even when it takes two UTF-16 units: Ж and
    // the emoji give two marks, not three.
    EXPECT_EQ(kv::WideCharToMultiByte(1252, QString::fromUtf8("é€Ж😀x")), QByteArray("\xE9\x80??x"));
    EXPECT_EQ(kv::WideCharToMultiByte(932, QString::fromUtf8("あz")), QByteArray("\x82\xA0z"));
    EXPECT_EQ(kv::WideCharToMultiByte(65001, QString::fromUtf8("é")), QByteArray("\xC3\xA9"));
    EXPECT_EQ(kv::WideCharToMultiByte(1252, QString::fromUtf16(u"a\xD800")), QByteArray("a?"));
    EXPECT_TRUE(kv::WideCharToMultiByte(943, QStringLiteral("a")).isEmpty());

    const char sjis[] = "\x82\xA0z\x82";
    const char *end = sjis + 4;
    EXPECT_EQ(kv::CharNextExA(932, sjis, end), sjis + 2);
    EXPECT_EQ(kv::CharNextExA(932, sjis + 2, end), sjis + 3);
    // The lead byte at the end has no trail byte; the step is one byte and does not pass the end.
    EXPECT_EQ(kv::CharNextExA(932, sjis + 3, end), sjis + 4);
    EXPECT_EQ(kv::CharNextExA(932, end, end), end);
    const char utf8[] = "\xF0\x9F\x98\x80\xC3\xA9";
    EXPECT_EQ(kv::CharNextExA(65001, utf8, utf8 + 6), utf8 + 4);
    EXPECT_EQ(kv::CharNextExA(65001, utf8 + 4, utf8 + 6), utf8 + 6);
    // In a single-byte code page the same lead byte counts as a whole character.
    EXPECT_EQ(kv::CharNextExA(1252, utf8, utf8 + 6), utf8 + 1);
}
