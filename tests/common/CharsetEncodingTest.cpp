/*
 * Checks the conversion between bytes in a numbered charset and UTF-16 text at three levels: whole
 * strings, a seekable decoding stream, and helpers that load or recode an entire byte stream.
 * Expected values are mostly literal bytes and characters, while long inputs are built so that
 * characters fall across internal step and buffer edges. Some results depend on the process-wide
 * ANSI code page, so tests that rely on it hold a guard object for as long as they convert. Errors
 * are compared by message, with an empty string standing for no exception.
 */
#include "common/CharsetEncoding.h"
#include "platform/Iconv.h"

#include <QBuffer>
#include <gtest/gtest.h>

namespace
{

// Sets the ANSI code page for one test.
class EncodingAnsiCodePage
{
public:
    // The override lasts as long as the object. The destructor sets 0 rather than the previous
    // value, so guards must not be nested: after an inner one ends, the outer page is no longer in
    // force.
    explicit EncodingAnsiCodePage(unsigned cp) { kv::SetACP(cp); }
    ~EncodingAnsiCodePage() { kv::SetACP(0); }
};

// Without strict, bytes that cannot be converted show up as replacement characters in the result;
// with it, they raise an exception that passes through to the caller.
QString Decode(const QByteArray &bytes, int charset, bool strict = false)
{
    QString text;
    DecodeString(bytes, charset, text, strict);
    return text;
}

// An empty result means that the action threw nothing. Exceptions not derived from Exception pass
// through and fail the test.
QString ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QString();
}

// Reads the whole stream `chunk` units at a time.
QString ReadAllInChunks(TEncoderStream &stream, qint64 chunk)
{
    // The chunk must be above zero. A count of 0 asks Read for everything that is left, which
    // would overrun the empty buffer.
    QString result;
    std::vector<char16_t> buffer(static_cast<size_t>(chunk));
    for (;;) {
        const qint64 n = stream.Read(buffer.data(), chunk);
        // Only a zero return ends the loop, so a read that delivers fewer units than requested is
        // appended and reading goes on.
        if (n == 0)
            break;
        result.append(QStringView(buffer.data(), n));
    }
    return result;
}

// ASCII filler with characters of two, three and four UTF-8 bytes placed
// across the 102,400-unit step, the 512,000-byte buffer and further steps.
QString LongMixedText()
{
    QString text;
    text.reserve(700000);
    // These 102,399 units put the following surrogate pair on units 102,399 and 102,400, one half
    // on each side of the step.
    text += QString(102399, QLatin1Char('a'));
    text += QString::fromUtf8("\xF0\x9F\x98\x80"); // units 102,399 and 102,400
    text += QString(200000, QLatin1Char('b'));
    text += QString::fromUtf8("\xC3\xA9\xE2\x82\xAC");
    // Each added character is one UTF-8 byte, so the minimum makes the length land exactly on
    // 511,999 bytes. The size must be measured in UTF-8, because the text already holds characters
    // whose byte and unit counts differ.
    while (text.toUtf8().size() < 511999)
        text += QString(qMin<qsizetype>(4096, 511999 - text.toUtf8().size()), QLatin1Char('c'));
    text += QString::fromUtf8("\xE2\x82\xAC"); // bytes 511,999 to 512,001
    // At this point the text has 511,995 units, which is 102,395 past a multiple of 204,800.
    // Adding 102,404 units gives 614,399, so the next pair occupies units 614,399 and 614,400, and
    // 614,400 is 3 * 204,800.
    text += QString(204799 - (text.size() % 204800), QLatin1Char('d'));
    text += QString::fromUtf8("\xF0\x9F\x98\x81"); // straddles unit 204,800 * k
    text += QString(1000, QLatin1Char('e'));
    return text;
}

} // namespace

TEST(CharsetTable, NamesCodePagesAndLookups)
{
    EXPECT_EQ(GetCharsetName(0), QString());
    EXPECT_EQ(GetCharsetName(19), QStringLiteral("latin2 (ISO 8859-2 Central European"));
    EXPECT_EQ(GetCharsetName(71), QString());
    // The lookup must accept the name in lower case. An unknown name yields 0, the index whose own
    // name is empty.
    EXPECT_EQ(CharsetIndexByName(QStringLiteral("unicode (utf-8)")), 25);
    EXPECT_EQ(CharsetIndexByName(QStringLiteral("no such set")), 0);
    EXPECT_EQ(CharsetCodePage(0), 0xFFFF);
    EXPECT_EQ(CharsetCodePage(25), 65001);
    // An index raised by 128 must give the same code page as the plain index, so 153 answers like
    // 25.
    EXPECT_EQ(CharsetCodePage(25 + 128), 65001);
    // Entries whose code pages follow their names.
    EXPECT_EQ(CharsetCodePage(56), 20932);
    EXPECT_EQ(CharsetCodePage(67), 936);
    EXPECT_EQ(CharsetCodePage(68), 874);
    EXPECT_EQ(CharsetCodePage(69), 54936);
    EXPECT_TRUE(IsMultiByteCharset(25));
    EXPECT_TRUE(IsMultiByteCharset(66));
    EXPECT_FALSE(IsMultiByteCharset(1));
    EXPECT_FALSE(IsMultiByteCharset(59));

    const struct {
        unsigned Acp;
        int Index;
    } defaults[] = {{1252, 1}, {1251, 8}, {1250, 7}, {1254, 20},  {932, 58}, {936, 57},
                    {949, 55}, {950, 54}, {874, 51}, {65001, 25}, {12345, 0}};
    for (const auto &d : defaults) {
        // The guard lives for one round of the loop, so each row sees only its own code page. The
        // last row checks that a page without a matching entry gives 0.
        EncodingAnsiCodePage acp(d.Acp);
        EXPECT_EQ(DefaultCharsetIndex(), d.Index) << d.Acp;
    }

    // The list starts with an entry that must disappear: appending instead of replacing would give
    // 26 items. The second fill tests the same thing on a list that is already full.
    QList<TCharsetListItem> list{{QStringLiteral("stale"), 99}};
    FillCharsetList(list, false);
    ASSERT_EQ(list.size(), 25);
    EXPECT_EQ(list.first().Index, 1);
    EXPECT_EQ(list.last().Name, QStringLiteral("Unicode (UTF-8)"));
    FillCharsetList(list, true);
    ASSERT_EQ(list.size(), 25);
    EXPECT_EQ(list.first().Name, QStringLiteral("armscii8 (ARMSCII-8 Armenian)"));
    // Comparing neighbours without regard to case is enough to prove the order of the whole list.
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE(QString::compare(list[i - 1].Name, list[i].Name, Qt::CaseInsensitive), 0);
}

TEST(CharsetDecode, TableOfCharsets)
{
    // Charset 3 decodes through the ANSI code page, so the Cyrillic result expected for it holds
    // only while 1251 is set.
    EncodingAnsiCodePage acp(1251);
    // Byte order marks select the byte order and are dropped from the text: FF FE AC 20 becomes
    // the single character U+20AC, even with charset 0. Without a mark, charset 28 reads the low
    // byte first. Bytes with a zero inside need an explicit length, since the plain constructor
    // stops at the first zero. Literals are split after a hex escape when the next letter is
    // itself a hex digit, because the compiler would otherwise take it into the escape.
    const struct {
        int Charset;
        QByteArray Bytes;
        QString Text;
    } cases[] = {
        {1, "caf\xE9 \x80 \x93q\x94", QString::fromUtf8("café € “q”")},
        {3, "\xCF\xF0\xE8", QString::fromUtf8("При")}, // the ANSI code page
        {8, "\xC0\xE1\xE2", QString::fromUtf8("Абв")},
        {13, "\xE1\xE2", QString::fromUtf8("αβ")},
        {17, "\xC1\xE1", QString::fromUtf8("аА")},
        {25, "\xEF\xBB\xBFx\xE2\x82\xAC\xF0\x9F\x98\x80", QString::fromUtf8("x€😀")},
        {25,
         "a\xFF"
         "b",
         QString::fromUtf8("a\xEF\xBF\xBD"
                           "b")},
        {28,
         QByteArray("\xFF\xFE"
                    "A\0B\0",
                    6),
         QStringLiteral("AB")},
        {28, QByteArray("\xFE\xFF\0A\0\0\0B", 8), QString::fromUtf16(u"A\0B", 3)},
        {28, QByteArray("A\0B\0", 4), QStringLiteral("AB")},
        {0, QByteArray("\xFF\xFE\xAC\x20", 4), QString::fromUtf8("€")},
        {31, "\xA1\xBD", QString::fromUtf8("Ą―")},
        {24, "@[\\]^`{|}~", QString::fromUtf8("ÉÄÖÅÜéäöåü")},
        {24, "\x80", QStringLiteral("?")},
        {12, "\xC0\xC7\xFD\x81", QString::fromUtf8("ა\u10F1№?")},
        {16, "\x80\x87\xAD", QString::fromUtf8("Čč§")},
        {63, "\xAA\xD2\xFF\xE1", QString::fromUtf16(u"\uF8F9\uF8FA\uF8FB\u03B1")},
        {58, "\x82\xA0\xB1", QString::fromUtf8("あｱ")},
        {54, "\xA4\xA4", QString::fromUtf8("中")},
        {57, "\xD6\xD0", QString::fromUtf8("中")},
        {56, "\xC6\xFC", QString::fromUtf8("日")},
        {69, "\xD6\xD0\x81\x30\x81\x30\x94\x39\xFC\x36", QString::fromUtf8("中\u0080😀")},
        {68, "\xA1", QString::fromUtf8("ก")},
        {66, "\x81\x5C\x81\x60\x81\x61\x81\x7C\xFA\x55",
         QString::fromUtf16(u"\u2014\u301C\u2016\u2212\u00A6")},
        {66, "\xF0\x40\xF0\x7E\xF0\x80\xA1\x5C\x1C\x7F",
         QString::fromUtf16(u"\uE000\uE03E\uE03F\uFF61\u00A5\u007F\u007E")},
        {66, "\x87\x54\x82\xA0", QString::fromUtf8("?あ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.Bytes, c.Charset), c.Text) << c.Charset << " " << c.Bytes.toHex().constData();
}

TEST(CharsetDecode, LeftoverAndErrors)
{
    // Leftover counts the bytes at the end that begin a character without finishing it, and those
    // bytes add nothing to the text. E2 82 is two bytes of a three-byte character, so 2 is
    // expected. For charset 28, bytes 61 62 form U+6261 and the odd third byte remains.
    const struct {
        int Charset;
        QByteArray Bytes;
        int Leftover;
        QString Text;
    } leftovers[] = {
        {25, "ab\xE2\x82", 2, QStringLiteral("ab")}, {25, "ab\xF0\x9F\x98", 3, QStringLiteral("ab")},
        {58, "a\x82", 1, QStringLiteral("a")},       {66, "a\x82", 1, QStringLiteral("a")},
        {28, "ab\x41", 1, QStringLiteral("\u6261")}, {1, "ab", 0, QStringLiteral("ab")},
    };
    for (const auto &c : leftovers) {
        // Starting at -1 shows that the call sets the value even when nothing is left over, as in
        // the row that expects 0.
        int leftover = -1;
        QString text;
        DecodeString(c.Bytes, c.Charset, leftover, text);
        EXPECT_EQ(leftover, c.Leftover) << c.Charset;
        EXPECT_EQ(text, c.Text) << c.Charset;
    }

    // The message names a single offending byte as the character with that number, so byte E9
    // appears as U+00E9, while a double-byte code appears in hex, as 0x8754. Charsets 26, 27 and
    // 70 have no code page and fail whatever the bytes are.
    const struct {
        int Charset;
        QByteArray Bytes;
        QString Message;
    } errors[] = {
        {24, "ok\x80", QStringLiteral("Can't convert symbol \u0080")},
        {12, "\x81", QStringLiteral("Can't convert symbol \u0081")},
        {25, "abc\xE9 ", QStringLiteral("Can't convert symbol \u00E9")},
        {66, "\x87\x54", QStringLiteral("Can't convert symbol 0x8754")},
        {26, "ab", QStringLiteral("Code page is not defined")},
        {27, "ab", QStringLiteral("Code page is not defined")},
        {70, "ab", QStringLiteral("Code page is not defined")},
    };
    for (const auto &c : errors)
        EXPECT_EQ(ErrorOf([&] { Decode(c.Bytes, c.Charset, true); }), c.Message) << c.Charset;
    // ErrorOf catches the base class and keeps only the message, so the exact exception type needs
    // a check of its own.
    EXPECT_THROW(Decode("\x80", 24, true), ECharsetEncodingError);
    // Without strictness only the undefined sets still fail.
    EXPECT_EQ(ErrorOf([] { Decode("ab", 26, false); }), QStringLiteral("Code page is not defined"));
}

TEST(CharsetDecode, BuiltinUtf8Decoder)
{
    // This decoder differs from the charset 25 path: bad bytes become question marks instead of
    // U+FFFD, and a four-byte character becomes four of them. An unfinished character at the end
    // is neither an error nor consumed, so "ab" followed by E2 82 reports 2 bytes consumed out of
    // 4, even in strict mode.
    const struct {
        QByteArray Bytes;
        QString Text;
        qint64 Consumed;
        QString StrictError;
    } cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", QString::fromUtf8("aé€"), 6, QString()},
        {"\x80z", QStringLiteral("?z"), 2, QStringLiteral("Can't convert symbol 0x80")},
        {"\xC3z", QStringLiteral("?z"), 2, QStringLiteral("Can't convert symbol 0xC37A")},
        {"\xE2\x82z", QStringLiteral("??z"), 3, QStringLiteral("Can't convert symbol 0xE2827A")},
        {"\xF0\x9F\x98\x80", QStringLiteral("????"), 4, QStringLiteral("Can't convert symbol 0xF0")},
        {"ab\xE2\x82", QStringLiteral("ab"), 2, QString()},
    };
    for (const auto &c : cases) {
        // Sixteen units are ample, as the longest expected result has four.
        std::vector<char16_t> out(16);
        const TBuiltinDecodeResult r =
            DecodeUtf8Builtin(c.Bytes.constData(), c.Bytes.size(), out.data(), 16, false);
        EXPECT_EQ(QString::fromUtf16(out.data(), r.Produced), c.Text) << c.Bytes.toHex().constData();
        EXPECT_EQ(r.Consumed, c.Consumed) << c.Bytes.toHex().constData();
        // The strict pass writes into the same buffer, so it has to come after the lenient result
        // has been compared.
        EXPECT_EQ(
            ErrorOf([&] { DecodeUtf8Builtin(c.Bytes.constData(), c.Bytes.size(), out.data(), 16, true); }),
            c.StrictError);
    }
}

TEST(CharsetEncode, TableOfCharsets)
{
    // The rows for charsets 0 and 3 encode through the ANSI code page and expect the bytes of
    // 1252.
    EncodingAnsiCodePage acp(1252);
    // A character that the set lacks becomes one question mark, and a surrogate pair counts as one
    // character, so an emoji between two letters gives a?b. Encoding adds no byte order mark, not
    // even for charsets 25 and 28. Charset 66 maps some different characters to the same bytes:
    // U+2014 and U+2015 both give 81 5C, so its text need not survive a round trip.
    const struct {
        int Charset;
        QString Text;
        QByteArray Bytes;
    } cases[] = {
        {8, QString::fromUtf8("Абв€ä"), "\xC0\xE1\xE2\x88?"},
        {1, QString::fromUtf8("é € “”"), "\xE9 \x80 \x93\x94"},
        {1, QString::fromUtf8("a😀b"), "a?b"},
        {3, QString::fromUtf8("é€Ж"), "\xE9\x80?"},
        {0, QString::fromUtf8("é"), "\xE9"},
        {25, QString::fromUtf8("é😀"), "\xC3\xA9\xF0\x9F\x98\x80"},
        {28, QStringLiteral("AB"), QByteArray("A\0B\0", 4)},
        {31, QString::fromUtf8("Ą―"), "\xA1\xBD"},
        {24, QString::fromUtf8("ÉéA"), "@`A"},
        {12, QString::fromUtf8("ა№"), "\xC0\xFD"},
        {58, QString::fromUtf8("あ日"), "\x82\xA0\x93\xFA"},
        {54, QString::fromUtf8("中"), "\xA4\xA4"},
        {69, QString::fromUtf8("中😀"), "\xD6\xD0\x94\x39\xFC\x36"},
        {66, QString::fromUtf16(u"\u0041\u00A5\u005C\u007E\u203E\u001C\u007F"),
         "\x41\x5C\x7F\x7F\x7E\x1A\x1C"},
        {66, QString::fromUtf16(u"\u2014\u2015\u301C\uFF5E\u3000\uFF61\uE000\u3042"),
         "\x81\x5C\x81\x5C\x81\x60\x81\x60\x81\x40\xA1\xF0\x40\x82\xA0"},
        {66, QString::fromUtf8("😀"), "?"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EncodeString(c.Text, c.Charset), c.Bytes) << c.Charset << " " << c.Text.toStdString();
    EXPECT_EQ(ErrorOf([] { EncodeString(QStringLiteral("a"), 26); }),
              QStringLiteral("Code page is not defined"));
    // Text read in a set is written back the same way.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // The sets listed turn each byte into one UTF-16 unit, which lets the same index b address the
    // original byte, the text and the encoded result.
    for (int charset : {1, 4, 7, 8, 13, 17, 19, 20, 21, 31, 61, 62}) {
        const QString text = Decode(all, charset);
        const QByteArray back = EncodeString(text, charset);
        for (int b = 0; b < 256; ++b)
            if (text[b] != QLatin1Char('?'))
                EXPECT_EQ(uchar(back[b]), b) << charset;
    }
    // Releasing the caches must not disable the charsets: a conversion made afterwards has to give
    // the right bytes again.
    ReleaseCharsetCaches();
    EXPECT_EQ(EncodeString(QString::fromUtf8("Ж"), 8), QByteArray("\xC6"));
}

TEST(CharsetDecode, WindowsCodePagesKeepTheirUnassignedBytes)
{
    // The Windows code pages give each byte they leave unassigned in 0x80..0x9F
    // the control character of the same number, so such bytes survive a load
    // and a save.
    EncodingAnsiCodePage acp(1252);
    const struct {
        int Charset;
        QByteArray Bytes;
    } cases[] = {
        {1, "\x81\x8D\x8F\x90\x9D"},
        {62, "a\x81z"},
        {7, "\x81\x83\x88\x90\x98"},
        {8, "\x98"},
        {36, "\x8E\x9E"},
        {63, "\x81\x9F"},
        {51, "\x81\x9F"},
        {68, "\x81\xA1"},
        {3, "\x90"},
    };
    for (const auto &c : cases) {
        // Decoding is strict here, so an unassigned byte that was treated as an error would throw
        // instead of turning into a question mark.
        const QString text = Decode(c.Bytes, c.Charset, true);
        // The loop below indexes the text by byte position, so a different length has to end the
        // test first.
        ASSERT_EQ(text.size(), c.Bytes.size()) << c.Charset;
        for (qsizetype i = 0; i < text.size(); ++i)
            if (uchar(c.Bytes[i]) < 0xA0)
                EXPECT_EQ(text[i].unicode(), uchar(c.Bytes[i])) << c.Charset;
        EXPECT_EQ(EncodeString(text, c.Charset), c.Bytes) << c.Charset;
    }
    // A control character whose byte the code page assigns elsewhere has no byte.
    EXPECT_EQ(EncodeString(QString::fromUtf16(u"\u0080\u0081"), 62), QByteArray("?\x81"));
    // Code page 1252, set by the guard, uses byte 80 for the euro sign, so U+0080 has no byte of
    // its own. It leaves 81 unassigned, so U+0081 keeps it.
    EXPECT_EQ(EncodeString(QString::fromUtf16(u"\u0080\u0081"), 0), QByteArray("?\x81"));
    // ISO 8859-1 proper has the whole range.
    EXPECT_EQ(Decode("\x80", 31), QString(QChar(0x80)));
}

TEST(EncoderStream, EmptyAndNullSources)
{
    kv::TMemoryByteStream empty;
    for (int charset : {0, 1, 25, 66}) {
        // The second argument may point to a cancellation flag; null means that the stream cannot
        // be cancelled that way.
        TEncoderStream stream(&empty, nullptr, charset);
        char16_t buffer[4];
        EXPECT_EQ(stream.Read(buffer, 4), 0);
        EXPECT_EQ(stream.GetSize(), 0);
        EXPECT_TRUE(stream.IsEof());
    }
    // A missing source must behave like an empty one: reads give 0, the size is 0 and the end is
    // reached at once.
    TEncoderStream none(nullptr, nullptr, 25);
    char16_t buffer[4];
    EXPECT_EQ(none.Read(buffer, 4), 0);
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_TRUE(none.IsEof());
}

TEST(EncoderStream, MultiByteTextAcrossBuffersAndSteps)
{
    const QString expected = LongMixedText();
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + expected.toUtf8();
    // A chunk of 1 forces the two halves of each surrogate pair into separate reads, 102,400
    // equals the step, and 300,000 covers several steps in one call.
    for (qint64 chunk : {1, 7, 4096, 102400, 300000}) {
        // Each chunk size gets a new stream, so positions recorded in an earlier round cannot
        // help. The mark in front of the bytes must not appear in the text or in its size.
        auto stream = TEncoderStream::CreateFromString(bytes, 25);
        const QString text = ReadAllInChunks(*stream, chunk);
        ASSERT_EQ(text.size(), expected.size()) << chunk;
        EXPECT_TRUE(text == expected) << chunk;
        EXPECT_TRUE(stream->IsEof());
        EXPECT_EQ(stream->GetSize(), expected.size());
    }
    auto stream = TEncoderStream::CreateFromString(bytes, 25);
    // Asking for the size before anything is read must leave the position at the start, since the
    // next call, where 0 means all the remaining text, has to return everything.
    EXPECT_EQ(stream->GetSize(), expected.size());
    QString all;
    EXPECT_EQ(stream->ReadText(0, all), expected.size());
    EXPECT_TRUE(all == expected);
    // Every beacon marks the first character at or after its multiple.
    const auto &beacons = stream->Beacons();
    ASSERT_GE(beacons.size(), size_t(6));
    for (size_t k = 0; k < beacons.size(); ++k) {
        EXPECT_GE(beacons[k].Position, qint64(k) * EncoderBeaconDistance);
        // A beacon cannot point between the halves of a surrogate pair, so it may lie one unit
        // after its multiple, but no further.
        EXPECT_LE(beacons[k].Position, qint64(k) * EncoderBeaconDistance + 1);
        // SourcePosition counts from the start of the source and so includes the three bytes of
        // the mark, which are taken off here. Decoding the bytes before the beacon must give
        // exactly as many units as its Position says.
        const QByteArray prefix = bytes.mid(3, beacons[k].SourcePosition - 3);
        EXPECT_EQ(QString::fromUtf8(prefix).size(), beacons[k].Position) << k;
    }
    EXPECT_EQ(beacons[1].Position, EncoderBeaconDistance + 1); // the pair straddles the first multiple
}

TEST(EncoderStream, SeekingReturnsWhatSequentialReadingReturns)
{
    const QString expected = LongMixedText();
    const QByteArray bytes = expected.toUtf8();
    auto stream = TEncoderStream::CreateFromString(bytes, 25);
    QString text;
    // Forward first, so later moves back go through recorded beacons.
    const qint64 last = expected.size() - 50;
    // The positions surround the first surrogate pair at units 102,399 and 102,400, touch later
    // multiples of the step and jump in both directions. The farthest one leaves exactly 50 units,
    // so a full count is expected each time.
    const qint64 positions[] = {last, 0, 102399, 102400, 102401, 250000, 512010, 1, 409599, 204800, last};
    for (qint64 position : positions) {
        EXPECT_EQ(stream->ReadTextAt(50, text, position), 50) << position;
        EXPECT_TRUE(text == expected.mid(position, 50)) << position;
        EXPECT_EQ(stream->Position(), position + 50);
    }
    // An offset from the end counts backwards, so 10 means ten units before the end. A request for
    // 100 units there returns the 10 that remain.
    EXPECT_EQ(stream->Seek(10, kv::TByteStream::soEnd), expected.size() - 10);
    EXPECT_EQ(stream->ReadText(100, text), 10);
    EXPECT_TRUE(text == expected.right(10));
    EXPECT_EQ(stream->Seek(-20, kv::TByteStream::soCurrent), expected.size() - 20);
    // A target beyond the end is cut back to the size of the text.
    EXPECT_EQ(stream->Seek(expected.size() + 100, kv::TByteStream::soBeginning), expected.size());

    // A fresh stream seeking straight to a far position counts its way there.
    auto fresh = TEncoderStream::CreateFromString(bytes, 25);
    EXPECT_EQ(fresh->ReadTextAt(30, text, 600000), 30);
    EXPECT_TRUE(text == expected.mid(600000, 30));
    // Moving into the middle of a surrogate pair and reading on.
    EXPECT_EQ(fresh->ReadTextAt(3, text, 102400), 3);
    EXPECT_TRUE(text == expected.mid(102400, 3));
    EXPECT_TRUE(text[0].isLowSurrogate());
}

TEST(EncoderStream, SourceMovedBehindItsBack)
{
    const QString expected = LongMixedText();
    // The source is a separate object here, so the test can move it while the decoding stream is
    // using it.
    kv::TMemoryByteStream source(expected.toUtf8());
    TEncoderStream stream(&source, nullptr, 25);
    QString first;
    stream.ReadText(1000, first);
    // The stream has to return to its own place in the source before it reads on; otherwise the
    // second thousand units would come from around byte 12,345.
    source.Seek(12345, kv::TByteStream::soBeginning);
    QString second;
    stream.ReadText(1000, second);
    EXPECT_TRUE(first + second == expected.left(2000));
    source.Seek(3, kv::TByteStream::soBeginning);
    // A relative seek starts from the stream's own position, 2,000 units after the two reads, so
    // the result is 2,005 although the source stands at 3.
    EXPECT_EQ(stream.Seek(5, kv::TByteStream::soCurrent), 2005);
    stream.ReadText(10, second);
    EXPECT_TRUE(second == expected.mid(2005, 10));
}

TEST(EncoderStream, SingleByteAndUcs2)
{
    QByteArray latin;
    for (int i = 0; i < 600000; ++i)
        latin.append(char(0x41 + i % 26));
    // This is the first byte after a full 512,000-byte buffer. The three-unit read at 511,999
    // therefore needs the last byte of one buffer and the first two of the next.
    latin[512000] = char(0xE9);
    auto stream = TEncoderStream::CreateFromString(latin, 62);
    EXPECT_EQ(stream->GetSize(), latin.size());
    QString text;
    EXPECT_EQ(stream->ReadTextAt(3, text, 511999), 3);
    EXPECT_EQ(text, QChar(latin[511999]) + QString::fromUtf8("é") + QChar(latin[512001]));

    QString unicode = QString::fromUtf8("Aé😀") + QString(70000, QLatin1Char('z'));
    QByteArray be("\xFE\xFF");
    for (QChar c : unicode) {
        // The high byte goes first to match the FE FF mark, which the stream must recognise by
        // swapping bytes and starting its data at offset 2.
        be.append(char(c.unicode() >> 8));
        be.append(char(c.unicode() & 0xFF));
    }
    auto ucs = TEncoderStream::CreateFromString(be, 28);
    EXPECT_TRUE(ucs->SwapBytes());
    EXPECT_EQ(ucs->DataStart(), 2);
    EXPECT_EQ(ucs->GetSize(), unicode.size());
    EXPECT_EQ(ucs->ReadTextAt(4, text, 0), 4);
    EXPECT_EQ(text, unicode.left(4));
    // A count of 0 reads from the current position, which is 4 after the previous call, and not
    // from the start.
    EXPECT_EQ(ucs->ReadText(0, text), unicode.size() - 4);
    EXPECT_TRUE(text == unicode.mid(4));
}

TEST(EncoderStream, StrictModeAndCancellation)
{
    QByteArray bytes(300000, 'a');
    // E9 opens a three-byte sequence, but an "a" follows it, so the byte is invalid at position
    // 250,000, well past the first two steps.
    bytes[250000] = char(0xE9);
    auto strict = TEncoderStream::CreateFromString(bytes, 25);
    strict->SetStrict(true);
    QString text;
    EXPECT_EQ(ErrorOf([&] { strict->ReadText(bytes.size(), text); }),
              QStringLiteral("Can't convert symbol \u00E9"));
    // The failed read hands out nothing and leaves the position alone.
    EXPECT_EQ(strict->Position(), 0);
    EXPECT_EQ(strict->ReadText(1000, text), 1000);
    // This read stops just before the bad byte and must succeed, so the error arises only when the
    // bad byte itself is requested.
    EXPECT_EQ(strict->ReadTextAt(10, text, 249990), 10);
    EXPECT_THROW(strict->ReadText(20, text), ECharsetEncodingError);
    EXPECT_EQ(strict->Position(), 250000);
    // The mode can be changed on a live stream. Reading resumes at the bad byte, which becomes one
    // U+FFFD, and the "a" after it is kept.
    strict->SetStrict(false);
    EXPECT_EQ(strict->ReadText(2, text), 2);
    EXPECT_EQ(text, QStringLiteral("\uFFFDa"));
    auto lenient = TEncoderStream::CreateFromString(bytes, 25);
    EXPECT_EQ(lenient->ReadText(0, text), bytes.size());
    EXPECT_EQ(text[250000], QChar(0xFFFD));

    std::atomic<bool> terminated{false};
    kv::TMemoryByteStream source(bytes);
    TEncoderStream stream(&source, &terminated, 25);
    int progress = 0;
    // The callback sets the flag on its second call. Read then stops with the 204,800 units
    // decoded so far, out of 300,000, and returns them.
    stream.OnProgress = [&](TEncoderStream *, qint64) {
        if (++progress == 2)
            terminated = true;
    };
    std::vector<char16_t> buffer(bytes.size());
    const qint64 n = stream.Read(buffer.data(), 0);
    EXPECT_EQ(n, 2 * EncoderBeaconDistance);
    // While the flag is set the stream reports its end although data remains, so loops that wait
    // for the end also stop. Clearing the flag undoes this, and a false result from OnCanContinue
    // has the same effect.
    EXPECT_TRUE(stream.IsEof());
    terminated = false;
    EXPECT_FALSE(stream.IsEof());
    stream.OnCanContinue = [](TEncoderStream *) { return false; };
    EXPECT_EQ(stream.Read(buffer.data(), 10), 0);
    EXPECT_TRUE(stream.IsEof());

    // An incomplete character at the very end of a file is not lost silently.
    auto cut = TEncoderStream::CreateFromString("ab\xE2\x82", 25);
    // The two remaining bytes of the unfinished character give one U+FFFD together, so the count
    // is 3 and not 4.
    EXPECT_EQ(cut->ReadText(0, text), 3);
    EXPECT_EQ(text, QStringLiteral("ab\uFFFD"));
}

TEST(CharsetStreams, LoadTextFromStream)
{
    // The last character spans the 102,400-byte chunk boundary.
    QByteArray bytes(102398, 'x');
    bytes += "\xE2\x82\xAC";
    ASSERT_EQ(bytes.size(), 102401);
    kv::TMemoryByteStream stream(bytes);
    QString text;
    LoadTextFromStream(25, stream, text);
    EXPECT_EQ(text.size(), 102399);
    EXPECT_EQ(text.right(2), QString::fromUtf8("x€"));

    kv::TMemoryByteStream marked(QByteArray("\xEF\xBB\xBFhello"));
    LoadTextFromStream(25, marked, text);
    EXPECT_EQ(text, QStringLiteral("hello"));
    // Loading starts at the stream's current position. Offset 4 lies after the three-byte mark and
    // the "h", and the final argument limits the result to two characters.
    marked.SetPosition(4);
    LoadTextFromStream(25, marked, text, false, 2);
    EXPECT_EQ(text, QStringLiteral("el"));

    kv::TMemoryByteStream ucs(QByteArray("\xFF\xFE"
                                         "a\0b\0c\0",
                                         8));
    // The limit counts characters, not bytes, and leaves out the mark: two characters here take
    // four bytes after the two of FF FE.
    LoadTextFromStream(28, ucs, text, false, 2);
    EXPECT_EQ(text, QStringLiteral("ab"));
    kv::TMemoryByteStream big(QByteArray("\xFE\xFF\0a\0b", 6));
    LoadTextFromStream(0, big, text);
    EXPECT_EQ(text, QStringLiteral("ab"));

    kv::TMemoryByteStream cut(QByteArray("ab\xE2\x82"));
    LoadTextFromStream(25, cut, text);
    EXPECT_EQ(text, QStringLiteral("ab\uFFFD"));
    // The load above has read the stream to its end, so it must be rewound before the strict
    // attempt.
    cut.SetPosition(0);
    EXPECT_THROW(LoadTextFromStream(25, cut, text, true), ECharsetEncodingError);

    QBuffer device;
    device.setData("caf\xE9");
    device.open(QIODevice::ReadOnly);
    kv::TDeviceByteStream deviceStream(&device);
    LoadTextFromStream(1, deviceStream, text);
    EXPECT_EQ(text, QString::fromUtf8("café"));
}

TEST(CharsetStreams, RecodeRoundTripsKeepTextOutsideTheBmp)
{
    // A surrogate pair at every place around the 8,192-unit chunk edge.
    for (int filler : {8189, 8190, 8191, 8192}) {
        const QString text =
            QString(filler, QLatin1Char('q')) + QString::fromUtf8("😀x😁") + QString(9000, u'é');
        QByteArray utf16("\xFF\xFE");
        // The units are copied in the byte order of the host, so the FF FE mark is right on a
        // little-endian machine.
        utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        kv::TMemoryByteStream stream(utf16);
        RecodeStreamFromUnicode(25, stream);
        EXPECT_TRUE(stream.Data().startsWith("\xEF\xBB\xBF")) << filler;
        EXPECT_EQ(stream.Data().mid(3), text.toUtf8()) << filler;
        // Recoding back must drop the UTF-8 mark and put FF FE in its place, so the stream has to
        // equal the original bytes including the mark.
        RecodeStreamToUnicode(25, stream);
        EXPECT_EQ(stream.Data(), utf16) << filler;
        EXPECT_EQ(stream.Position(), 0);
    }
    kv::TMemoryByteStream latin(QByteArray("\xFF\xFE"
                                           "a\0\xE9\0",
                                           6));
    RecodeStreamFromUnicode(1, latin);
    EXPECT_EQ(latin.Data(), QByteArray("a\xE9"));
    RecodeStreamToUnicode(1, latin);
    EXPECT_EQ(latin.Data(), QByteArray("\xFF\xFE"
                                       "a\0\xE9\0",
                                       6));
    // Text without the mark loses no character.
    kv::TMemoryByteStream bare(QByteArray("a\0b\0", 4));
    RecodeStreamFromUnicode(1, bare);
    EXPECT_EQ(bare.Data(), QByteArray("ab"));
    kv::TMemoryByteStream untouched(QByteArray("xyz"));
    // Charset 28 is already the Unicode form, so both directions must leave the bytes alone, even
    // at an odd length.
    RecodeStreamToUnicode(28, untouched);
    RecodeStreamFromUnicode(28, untouched);
    EXPECT_EQ(untouched.Data(), QByteArray("xyz"));
}

TEST(CharsetStreams, ByteOrderMarksAndUtf8Count)
{
    kv::TMemoryByteStream stream;
    WriteCharsetBOM(&stream, 25);
    EXPECT_EQ(stream.Data(), QByteArray("\xEF\xBB\xBF"));
    // The mark may only be written to an empty stream, and the first call has already put three
    // bytes there.
    EXPECT_EQ(ErrorOf([&] { WriteCharsetBOM(&stream, 25); }),
              QStringLiteral("Stream size is not equal zero"));
    kv::TMemoryByteStream ucs;
    WriteCharsetBOM(&ucs, 28);
    EXPECT_EQ(ucs.Data(), QByteArray("\xFF\xFE"));
    kv::TMemoryByteStream plain;
    // A charset without a mark writes nothing, and the null stream below must be accepted without
    // an error.
    WriteCharsetBOM(&plain, 8);
    EXPECT_TRUE(plain.Data().isEmpty());
    WriteCharsetBOM(nullptr, 25);

    const QByteArray text = QString::fromUtf8("aé€😀").toUtf8();
    // The count is in UTF-16 units, as in QString: the ten bytes hold four characters but give 5,
    // because the last one is a surrogate pair.
    EXPECT_EQ(Utf8CharCount(text.constData(), text.size()), QString::fromUtf8("aé€😀").size());
}
