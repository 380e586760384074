// The line diff engine and the line hash.

#include "gui/TextDiff.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <zlib.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::vector<int32_t> Seq(const std::string &items)
{
    std::vector<int32_t> s;
    for (char c : items)
        if (c != ' ')
            s.push_back(c);
    return s;
}

std::vector<TDiffChange> RunDiff(const std::vector<int32_t> &a, const std::vector<int32_t> &b, bool *ok = nullptr)
{
    TDiff diff;
    const bool r = diff.Execute(a.data() ? a.data() : reinterpret_cast<const int32_t *>(""),
                                b.data() ? b.data() : reinterpret_cast<const int32_t *>(""), int(a.size()),
                                int(b.size()));
    if (ok)
        *ok = r;
    std::vector<TDiffChange> out;
    for (int i = 0; i < diff.GetChangeCount(); ++i)
        out.push_back(diff.GetChange(i));
    return out;
}

// Applies the records in order to a; fails the test on a record out of order.
std::vector<int32_t> Apply(const std::vector<int32_t> &a, const std::vector<int32_t> &b,
                           const std::vector<TDiffChange> &changes)
{
    std::vector<int32_t> out;
    int x = 0;
    for (const TDiffChange &c : changes) {
        EXPECT_GE(c.Range, 1);
        EXPECT_GE(c.X, x) << "records out of order";
        if (c.X < x)
            return {};
        while (x < c.X && x < int(a.size()))
            out.push_back(a[size_t(x++)]);
        if (c.Kind == dkAdd || c.Kind == dkModify)
            for (int i = 0; i < c.Range && c.Y + i < int(b.size()); ++i)
                out.push_back(b[size_t(c.Y + i)]);
        if (c.Kind == dkDelete || c.Kind == dkModify)
            x += c.Range;
    }
    while (x < int(a.size()))
        out.push_back(a[size_t(x++)]);
    return out;
}

int EditLines(const std::vector<TDiffChange> &changes)
{
    int n = 0;
    for (const TDiffChange &c : changes)
        n += c.Kind == dkModify ? 2 * c.Range : c.Range;
    return n;
}

int Lcs(const std::vector<int32_t> &a, const std::vector<int32_t> &b)
{
    std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

// The pairs (line of A, line of B) that the records leave matched.
std::set<std::pair<int, int>> MatchedPairs(int n, const std::vector<TDiffChange> &changes)
{
    std::set<std::pair<int, int>> pairs;
    int x = 0, y = 0;
    for (const TDiffChange &c : changes) {
        while (x < c.X)
            pairs.insert({x++, y++});
        if (c.Kind == dkAdd)
            y += c.Range;
        else if (c.Kind == dkDelete)
            x += c.Range;
        else
            x += c.Range, y += c.Range;
    }
    while (x < n)
        pairs.insert({x++, y++});
    return pairs;
}

} // namespace

TEST(TextDiff, RecordsOfSmallCases)
{
    struct Case {
        const char *a, *b;
        std::vector<TDiffChange> expected;
    };
    const Case cases[] = {
        {"abcd", "abcd", {}},
        {"", "", {}},
        {"abXd", "abYd", {{dkModify, 2, 2, 1}}},
        {"abcd", "abd", {{dkDelete, 2, 0, 1}}},
        {"abd", "abcd", {{dkAdd, 2, 2, 1}}},
        {"aXYb", "aPQb", {{dkModify, 1, 1, 2}}},
        {"aXb", "aPQRb", {{dkModify, 1, 1, 1}, {dkAdd, 2, 2, 2}}},
        {"aPQRb", "aXb", {{dkModify, 1, 1, 1}, {dkDelete, 2, 0, 2}}},
        {"", "abc", {{dkAdd, 0, 0, 3}}},
        {"abc", "", {{dkDelete, 0, 0, 3}}},
        {"X", "Y", {{dkModify, 0, 0, 1}}},
    };
    for (const Case &c : cases) {
        bool ok = false;
        EXPECT_EQ(RunDiff(Seq(c.a), Seq(c.b), &ok), c.expected) << c.a << " -> " << c.b;
        EXPECT_TRUE(ok) << c.a << " -> " << c.b;
    }
}

TEST(TextDiff, OneAgainstNineDifferentIsMinimal)
{
    const auto a = Seq("z"), b = Seq("abcdefghi");
    for (const auto &[x, y] : {std::pair{a, b}, std::pair{b, a}}) {
        bool ok = false;
        const auto changes = RunDiff(x, y, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(Apply(x, y, changes), y);
        EXPECT_EQ(EditLines(changes), 10);
    }
    const auto changes = RunDiff(a, b);
    const std::vector<TDiffChange> expected = {{dkModify, 0, 0, 1}, {dkAdd, 1, 1, 8}};
    EXPECT_EQ(changes, expected);
}

TEST(TextDiff, SeededRandomPairsGiveMinimalOrderedScripts)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 2000; ++round) {
        const int alphabet = 2 + int(rng() % 6);
        std::vector<int32_t> a(rng() % 61), b;
        for (auto &v : a)
            v = int32_t(rng() % unsigned(alphabet));
        if (rng() % 2) { // b as an edit of a
            b = a;
            for (int e = int(rng() % 8); e > 0; --e) {
                const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
                switch (rng() % 3) {
                case 0: b.insert(b.begin() + long(at), int32_t(rng() % unsigned(alphabet))); break;
                case 1: if (at < b.size()) b.erase(b.begin() + long(at)); break;
                default: if (at < b.size()) b[at] = int32_t(rng() % unsigned(alphabet));
                }
            }
            if (b.size() > 60)
                b.resize(60);
        } else {
            b.resize(rng() % 61);
            for (auto &v : b)
                v = int32_t(rng() % unsigned(alphabet));
        }
        bool ok = false;
        const auto changes = RunDiff(a, b, &ok);
        ASSERT_TRUE(ok) << "round " << round;
        ASSERT_EQ(Apply(a, b, changes), b) << "round " << round;
        ASSERT_EQ(EditLines(changes), int(a.size() + b.size()) - 2 * Lcs(a, b)) << "round " << round;
    }
}

TEST(TextDiff, MissingArrayAndCancelFailWithNoRecords)
{
    const auto a = Seq("abc"), b = Seq("axc");
    TDiff diff;
    EXPECT_FALSE(diff.Execute(nullptr, b.data(), 0, 3));
    EXPECT_FALSE(diff.Execute(a.data(), nullptr, 3, 0));
    ASSERT_TRUE(diff.Execute(a.data(), b.data(), 3, 3));
    EXPECT_EQ(diff.GetChangeCount(), 1);
    diff.Cancelled = true;
    EXPECT_FALSE(diff.Execute(a.data(), b.data(), 3, 3));
    EXPECT_EQ(diff.GetChangeCount(), 0);
}

TEST(TextDiff, CancelDuringRunStopsAndProgressStaysInRange)
{
    std::mt19937 rng(7);
    std::vector<int32_t> a(20000), b(20000);
    for (auto &v : a)
        v = int32_t(rng() % 1000);
    for (auto &v : b)
        v = int32_t(rng() % 1000);
    TDiff diff;
    diff.ProgressIntervalMs = 0;
    int calls = 0;
    diff.OnProgress = [&](int percent) {
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
        if (++calls == 50)
            diff.Cancelled = true;
    };
    EXPECT_FALSE(diff.Execute(a.data(), b.data(), int(a.size()), int(b.size())));
    EXPECT_EQ(calls, 50);
    EXPECT_EQ(diff.GetChangeCount(), 0);
}

namespace
{
// GNU diff's normal output as matched line pairs (0-based).
std::set<std::pair<int, int>> GnuMatched(const QStringList &a, const QStringList &b, bool &ran)
{
    ran = false;
    const QString diffExe = QStandardPaths::findExecutable(QStringLiteral("diff"));
    if (diffExe.isEmpty())
        return {};
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QStringList &lines) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return false;
        for (const QString &l : lines)
            f.write(l.toUtf8() + '\n');
        return true;
    };
    if (!write("a", a) || !write("b", b))
        return {};
    QProcess p;
    p.start(diffExe, {QStringLiteral("--minimal"), dir.filePath("a"), dir.filePath("b")});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return {};
    ran = true;
    // Hunk headers: l1[,l2](a|c|d)r1[,r2]; the unmatched lines of each side.
    std::set<int> ua, ub;
    static const QRegularExpression hdr(QStringLiteral("^(\\d+)(?:,(\\d+))?([acd])(\\d+)(?:,(\\d+))?$"));
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const auto m = hdr.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        const int l1 = m.captured(1).toInt(), l2 = m.captured(2).isEmpty() ? l1 : m.captured(2).toInt();
        const int r1 = m.captured(4).toInt(), r2 = m.captured(5).isEmpty() ? r1 : m.captured(5).toInt();
        const QChar op = m.captured(3).at(0);
        if (op != u'a')
            for (int i = l1; i <= l2; ++i)
                ua.insert(i - 1);
        if (op != u'd')
            for (int i = r1; i <= r2; ++i)
                ub.insert(i - 1);
    }
    std::set<std::pair<int, int>> pairs;
    int y = 0;
    for (int x = 0; x < a.size(); ++x) {
        if (ua.count(x))
            continue;
        while (ub.count(y))
            ++y;
        pairs.insert({x, y++});
    }
    return pairs;
}

std::vector<int32_t> Hashes(const QStringList &lines)
{
    std::vector<int32_t> h;
    for (const QString &l : lines)
        h.push_back(int32_t(HashLine(l, true, true)));
    return h;
}

QStringList Lines(const char *spec)
{
    return QString::fromLatin1(spec).split(u' ', Qt::SkipEmptyParts);
}
} // namespace

TEST(TextDiff, MatchesGnuDiffMinimal)
{
    struct Case {
        const char *a, *b;
        bool unique; // all lines distinct within each side
    };
    const Case cases[] = {
        {"a b c d e f g", "a b x d e f g", true},
        {"a b c d e f g", "x y a b c d e f g", true},
        {"a b c d e f g", "a b c d e f g x y", true},
        {"a b c d e f g", "c d e f g", true},
        {"a b c d e f g", "a b c d e", true},
        {"a b c d e f g", "a d e f g", true},
        {"a b c d e f g", "p a b q r d e s g t", true},
        {"a b c d e f g h i j", "j a b e f c d g i h", true},
        {"a b c", "x y z", true},
        {"a b a b a b c", "b a b c c a", false},
        {"x x x y y x", "y x x y x x x", false},
        {"go a go b go c go", "go c go a go go b", false},
    };
    for (const Case &c : cases) {
        const QStringList a = Lines(c.a), b = Lines(c.b);
        bool ran = false;
        const auto gnu = GnuMatched(a, b, ran);
        if (!ran)
            GTEST_SKIP() << "GNU diff is not available";
        const auto ha = Hashes(a), hb = Hashes(b);
        bool ok = false;
        const auto changes = RunDiff(ha, hb, &ok);
        ASSERT_TRUE(ok);
        const auto ours = MatchedPairs(int(a.size()), changes);
        if (c.unique)
            EXPECT_EQ(ours, gnu) << c.a << " -> " << c.b;
        else
            EXPECT_EQ(ours.size(), gnu.size()) << c.a << " -> " << c.b;
    }
}

TEST(LineHash, Values)
{
    auto crc = [](const QByteArray &bytes) {
        return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()),
                              uInt(bytes.size())));
    };
    EXPECT_EQ(HashLine(u"  Select  1", true, true), HashLine(u"select1", true, true));
    EXPECT_EQ(HashLine(u"\tSelect 1", true, true), HashLine(u"select1", false, false));
    EXPECT_NE(HashLine(u"Select 1", false, true), HashLine(u"select1", false, true));
    EXPECT_NE(HashLine(u"Select 1", true, false), HashLine(u"select1", true, false));
    EXPECT_EQ(HashLine(u"", true, true), 0u);
    EXPECT_EQ(HashLine(u"", false, false), 0u);
    EXPECT_EQ(HashLine(u"abc", false, false), crc("abc"));
    EXPECT_EQ(HashLine(u"ABC", true, false), crc("abc"));
    EXPECT_EQ(HashLine(u"Привет", true, true), HashLine(u"ПРИВЕТ", true, true));
    EXPECT_NE(HashLine(u"Привет", false, true), HashLine(u"ПРИВЕТ", false, true));
    EXPECT_EQ(HashLine(u"Привет", false, false), crc(QStringLiteral("Привет").toUtf8()));
    // Two lines that an 8-bit code page without Cyrillic would both turn
    // into "SELECT ???".
    EXPECT_NE(HashLine(u"SELECT имя", true, true), HashLine(u"SELECT мир", true, true));
    EXPECT_NE(HashLine(u"表名", true, true), HashLine(u"列名", true, true));
    // Characters beyond the BMP and a text longer than the encoding buffer.
    const QString emoji = QString::fromUtf8("a\xF0\x9F\x98\x80 b");
    EXPECT_EQ(HashLine(emoji, false, false), crc(emoji.toUtf8()));
    const QString longLine = QString(300, u'ж') + QStringLiteral("xyz");
    EXPECT_EQ(HashLine(longLine, false, false), crc(longLine.toUtf8()));
}
