#include "metadata/CharScan.h"
#include "metadata/uTokenizer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr char16_t kListedChars[] = {u'\n', u'\r', u'\'', u'"', u'[', u']', u'-', u'/', u'*'};

// The first index at or after pos whose unit is one of the listed characters
// that `which` picks, one unit at a time.
qsizetype PlainFind(const QString &text, qsizetype pos, unsigned which)
{
    for (qsizetype i = pos; i < text.size(); ++i)
        for (int k = 0; k < 9; ++k)
            if ((which & (1u << k)) && text[i].unicode() == kListedChars[k])
                return i;
    return text.size();
}

template <unsigned Which>
void ExpectSameFinds(const QString &text)
{
    kv::TCharBlocks<9> blocks(text.constData(), text.size(), kListedChars);
    // Forward from every position, as the scanners go, and backwards, which
    // makes every find load its block again.
    for (qsizetype pos = 0; pos <= text.size(); ++pos)
        ASSERT_EQ(blocks.Find<Which>(pos), PlainFind(text, pos, Which)) << "from " << pos << " of " << text.size();
    for (qsizetype pos = text.size(); pos >= 0; --pos)
        ASSERT_EQ(blocks.Find<Which>(pos), PlainFind(text, pos, Which)) << "from " << pos << " of " << text.size();
}

} // namespace

// Units that the byte compare could mistake for a listed character (a low
// byte of 0x27, a unit above 0x7FFF, NUL that pads the last block) never
// match, at any offset of a block and in the short block at the end.
TEST(CharScan, BlockFindsAgreeWithAPlainScan)
{
    const std::vector<char16_t> alphabet = {u'\n', u'\r', u'\'', u'"', u'[', u']', u'-', u'/', u'*', u'a',
                                            u'a',  u'a',  u' ',  0x0127, 0x0A0D, 0x8022, 0xFF5B, 0x00FF, 0x0000,
                                            0xFEFF, 0x2D2D, 0x012A, 0x00A7};
    QRandomGenerator random(57);
    for (int length : {0, 1, 7, 63, 64, 65, 127, 128, 129, 200, 333}) {
        for (int round = 0; round < 6; ++round) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += QChar(alphabet[size_t(random.bounded(int(alphabet.size())))]);
            SCOPED_TRACE("length " + std::to_string(length) + " round " + std::to_string(round));
            ExpectSameFinds<0x001>(text);
            ExpectSameFinds<0x00C>(text);
            ExpectSameFinds<0x0E3>(text);
            ExpectSameFinds<0x1FF>(text);
        }
    }
    // A listed character alone at each place of three blocks.
    for (qsizetype at = 0; at < 192; ++at) {
        QString text(192, u'x');
        text[at] = u'*';
        kv::TCharBlocks<9> blocks(text.constData(), text.size(), kListedChars);
        EXPECT_EQ(blocks.Find<0x100>(0), at);
        EXPECT_EQ(blocks.Find<0x0FF>(0), text.size());
    }
}

namespace
{

// The first index at or after pos whose unit is one of the listed characters.
qsizetype PlainStop(const QString &text, qsizetype pos)
{
    for (qsizetype i = pos; i < text.size(); ++i)
        for (char16_t c : kListedChars)
            if (text[i].unicode() == c)
                return i;
    return text.size();
}

} // namespace

// The stop finder of the splitter picks exactly the listed characters: no
// unit whose low byte or narrowed byte looks like one (0x0127, 0x8022, 0x00A7,
// 0x00AA, NUL of the padded last block), forward and after jumps back.
TEST(CharScan, StopsAgreeWithAPlainScan)
{
    const std::vector<char16_t> alphabet = {u'\n', u'\r', u'\'', u'"', u'[', u']', u'-', u'/', u'*', u'a',
                                            u'a',  u'a',  u' ',  u'\t', u'z', u'\x0B', u'{', u'}', u':', u'=',
                                            u'J', u'\x7F', 0x0127, 0x0A0D, 0x8022, 0xFF5B, 0x00FF, 0x0000,
                                            0xFEFF, 0x2D2D, 0x012A, 0x00A7, 0x00AA, 0x008A, 0x00DB};
    QRandomGenerator random(57);
    for (int length : {0, 1, 7, 63, 64, 65, 127, 128, 129, 200, 333, 4100}) {
        for (int round = 0; round < 6; ++round) {
            QString text;
            for (int i = 0; i < length; ++i)
                text += QChar(alphabet[size_t(random.bounded(int(alphabet.size())))]);
            SCOPED_TRACE("length " + std::to_string(length) + " round " + std::to_string(round));
            kv::TCharStops stops(text.constData(), text.size(), kListedChars);
            for (qsizetype pos = 0; pos <= text.size(); ++pos)
                ASSERT_EQ(stops.Next(pos), PlainStop(text, pos)) << "from " << pos;
            for (qsizetype pos = text.size(); pos >= 0; --pos)
                ASSERT_EQ(stops.Next(pos), PlainStop(text, pos)) << "from " << pos;
        }
    }
    // Each character of the byte range alone in three blocks: only the listed
    // ones stop the scan.
    for (int unit = 1; unit < 256; ++unit) {
        QString text(192, u'x');
        text[130] = QChar(char16_t(unit));
        kv::TCharStops stops(text.constData(), text.size(), kListedChars);
        EXPECT_EQ(stops.Next(0), PlainStop(text, 0)) << "unit " << unit;
    }
}

TEST(CharScan, AsciiWordEndStopsAtTheFirstOtherUnit)
{
    const QString word = QStringLiteral("azAZ09_mQ5_zz0az9ZAk_Yb7x");
    EXPECT_EQ(kv::AsciiWordEnd(word.constData(), word.size(), 0), word.size());
    EXPECT_EQ(kv::AsciiWordEnd(word.constData(), 0, 0), 0);
    // Next to each range of word characters, above Latin-1, and units above
    // 0x7FFF, which read as negative in a signed compare.
    const std::vector<char16_t> stops = {u'/', u':', u'@', u'[', u'`', u'{', u' ', u'\n', u'-', u'\'',
                                         0x00FF, 0x0100, 0x0130, 0x8030, 0xFF41, 0x0000};
    for (char16_t stop : stops) {
        for (qsizetype at = 0; at < word.size(); ++at) {
            QString text = word;
            text[at] = QChar(stop);
            for (qsizetype from = 0; from <= at; ++from)
                ASSERT_EQ(kv::AsciiWordEnd(text.constData(), text.size(), from), at)
                    << "unit " << int(stop) << " at " << at << " from " << from;
        }
    }
}

// The keyword lookup answers as the sorted list does, and follows the list
// when a caller loads or changes it after the first lookups.
TEST(Tokenizer, KeywordsFollowTheListAndItsChanges)
{
    auto flags = [](TTokenizer &t, const QString &word) {
        t.SetText(word);
        return t.NextToken().Flags;
    };
    const TTokenKinds keyword = TokenKindBit(tknKeyword), identifier = TokenKindBit(tknIdentifier),
                      word = TokenKindBit(tknWord);
    TMSSQLTokenizer t;
    struct Case {
        QString text;
        TTokenKinds flags;
    };
    const std::vector<Case> builtIn = {
        {QStringLiteral("select"), keyword},
        {QStringLiteral("CURRENT_TIMESTAMP"), keyword},
        {QStringLiteral("current_timestampx"), identifier}, // longer than every keyword
        {QStringLiteral("selec"), identifier},
        {QString::fromUtf16(u"\u212Aey"), keyword},      // the Kelvin sign folds to k
        {QString::fromUtf16(u"Se\u017Fsion"), keyword},  // so does the long s to s
        {QString::fromUtf16(u"ke\u0131"), word},          // a dotless i does not
    };
    for (const Case &c : builtIn)
        EXPECT_EQ(flags(t, c.text), c.flags) << c.text.toStdString();

    t.LoadKeywords(QStringLiteral("foo,bar"));
    EXPECT_EQ(flags(t, QStringLiteral("FOO")), keyword);
    EXPECT_EQ(flags(t, QStringLiteral("select")), identifier);
    t.Keywords.replace(0, QStringLiteral("baz")); // [bar, foo] becomes [baz, foo] in place
    EXPECT_EQ(flags(t, QStringLiteral("bar")), identifier);
    EXPECT_EQ(flags(t, QStringLiteral("Baz")), keyword);
    t.Keywords.append(QStringLiteral("zed"));
    EXPECT_EQ(flags(t, QStringLiteral("ZED")), keyword);

    // A list with a word beyond ASCII keeps the folding compare.
    t.LoadKeywords(QString::fromUtf16(u"stra\u00dfe,zeta"));
    EXPECT_EQ(flags(t, QString::fromUtf16(u"STRA\u00dfE")), keyword);
    EXPECT_EQ(flags(t, QStringLiteral("ZETA")), keyword);
    EXPECT_EQ(flags(t, QStringLiteral("eta")), identifier);

    // Another tokenizer of the dialect still has the built-in list.
    TMSSQLTokenizer other;
    EXPECT_EQ(flags(other, QStringLiteral("select")), keyword);
    EXPECT_EQ(flags(other, QStringLiteral("foo")), identifier);
}
