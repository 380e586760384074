#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"
#include "platform/Iconv.h"

#include <gtest/gtest.h>

namespace
{

class AnsiCodePage
{
public:
    explicit AnsiCodePage(unsigned cp) { kv::SetACP(cp); }
    ~AnsiCodePage() { kv::SetACP(0); }
};

struct TDetection {
    bool Found;
    int Charset;
};

TDetection Detect(const QByteArray &bytes, int hint)
{
    kv::TMemoryByteStream stream(bytes);
    int charset = hint;
    const bool found = DetectCharset(&stream, charset);
    return {found, charset};
}

// A UTF-8 sequence of `length` bytes whose lead byte is the last of the
// first 1,024-byte chunk.
QByteArray SplitAtChunkEdge(const QByteArray &sequence)
{
    return QByteArray(1023, 'a') + sequence + QByteArray(100, 'b');
}

} // namespace

TEST(CharsetDetect, MarksUtf8AndTries)
{
    AnsiCodePage acp(1252);
    const struct {
        const char *What;
        QByteArray Bytes;
        int Hint;
        TDetection Expected;
    } cases[] = {
        {"empty", QByteArray(), 8, {true, 25}},
        {"UTF-16 little-endian mark", QByteArray("\xFF\xFEx\0", 4), 0, {true, 28}},
        {"UTF-16 big-endian mark", QByteArray("\xFE\xFF\0x", 4), 0, {true, 28}},
        {"UTF-8 mark", "\xEF\xBB\xBFx", 0, {true, 25}},
        {"ASCII", "select 1\r\ngo\r\n", 8, {true, 25}},
        {"UTF-8 text", "caf\xC3\xA9 \xE2\x82\xAC", 0, {true, 25}},
        {"four-byte UTF-8", "smile \xF0\x9F\x98\x80", 0, {true, 25}},
        {"two-byte sequence split at the chunk edge", SplitAtChunkEdge("\xC3\xA9"), 0, {true, 25}},
        {"three-byte sequence split at the chunk edge", SplitAtChunkEdge("\xE2\x82\xAC"), 0, {true, 25}},
        {"Windows-1252 byte, ANSI code page 1252", "caf\xE9 ", 0, {true, 1}},
        {"invalid UTF-8 cut off at the end", "ab\xE2\x82", 0, {true, 1}},
    };
    for (const auto &c : cases) {
        const TDetection d = Detect(c.Bytes, c.Hint);
        EXPECT_EQ(d.Found, c.Expected.Found) << c.What;
        EXPECT_EQ(d.Charset, c.Expected.Charset) << c.What;
    }
}

TEST(CharsetDetect, HintAndCandidates)
{
    // 0xFF is undefined in Windows-1255 and defined in Windows-1251.
    const QByteArray cyrillic = "\xCF\xF0\xE8\xE2\xE5\xF2 \xFF";
    {
        AnsiCodePage acp(1255);
        const TDetection d = Detect(cyrillic, 8);
        EXPECT_TRUE(d.Found);
        EXPECT_EQ(d.Charset, 8); // the hint, unchanged
    }
    {
        AnsiCodePage acp(1251);
        const TDetection d = Detect(cyrillic, 0);
        EXPECT_TRUE(d.Found);
        EXPECT_EQ(d.Charset, 8); // the ANSI code page's entry
    }
    {
        AnsiCodePage acp(1255);
        const TDetection d = Detect(cyrillic, 0);
        EXPECT_TRUE(d.Found);
        EXPECT_EQ(d.Charset, 1); // the lowest entry that decodes it
    }
    // A Big5 character cut by the chunk edge does not rule Big5 out.
    {
        AnsiCodePage acp(950);
        QByteArray big5 = QByteArray(1023, 'a') + "\xA4\xA4" + QByteArray(10, 'b');
        big5[0] = char(0xA4);
        big5[1] = char(0xA4);
        const TDetection d = Detect(big5, 0);
        EXPECT_TRUE(d.Found);
        EXPECT_EQ(d.Charset, 54);
    }
}

TEST(CharsetDetect, NothingDecodes)
{
    // No stream: nothing found, the charset untouched.
    int charset = 7;
    EXPECT_FALSE(DetectCharset(nullptr, charset));
    EXPECT_EQ(charset, 7);

    // The sequence hook can reject UTF-8; the ANSI code page then decodes it.
    class TRejectUtf8 : public TCharsetAutoDetector
    {
    public:
        void CheckSequence(const uchar *, qint64, qint64 &, bool &invalid, bool &, bool) override
        {
            invalid = true;
        }
    };
    SetCharsetDetectorFactory([] { return std::make_unique<TRejectUtf8>(); });
    {
        AnsiCodePage acp(1252);
        const TDetection d = Detect("caf\xC3\xA9", 0);
        EXPECT_TRUE(d.Found);
        EXPECT_EQ(d.Charset, 1);
    }
    SetCharsetDetectorFactory(nullptr);

    // Bytes that no candidate decodes: failure, and the charset becomes 0.
    class TSwedishOnly : public TCharsetAutoDetector
    {
    public:
        TSwedishOnly()
        {
            FInitialCandidates.reset();
            FInitialCandidates.set(24);
        }
    };
    AnsiCodePage acp(1252);
    kv::TMemoryByteStream stream(QByteArray("abc\x80"));
    TSwedishOnly detector;
    int result = 8;
    EXPECT_FALSE(detector.Detect(&stream, result));
    EXPECT_EQ(result, 0);
    kv::TMemoryByteStream swedish(QByteArray("\xC3\x7B\x7C"));
    result = 0;
    EXPECT_FALSE(detector.Detect(&swedish, result));
}
