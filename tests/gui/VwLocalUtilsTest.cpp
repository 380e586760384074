/*
 * Round-trips and decodes localized texts written as quoted pieces with #number escapes, then
 * checks the property keys built for widgets and the transfer of tree node texts to and from one
 * comma text. Encoding puts ordinary text in double quotes and carriage returns and line feeds
 * between the quoted pieces; decoding reverses that and also accepts looser input. The widget test
 * builds a small form in which kv::SetComponentOwner, not the Qt parent alone, decides where a key
 * gains a level.
 */
#include "gui/VwLocalUtils.h"

#include "common/StoringClasses.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>

TEST(VwLocalUtils, EncodeThenDecodeGivesTheTextBack)
{
    // The samples sit at the edges of the format: no text, quotes that have to be doubled, a
    // carriage return first or last, a tab, Cyrillic letters, and a leading NUL character that
    // must not cut the text short.
    const QStringList texts = {QString(), QStringLiteral("a\"\"b"), QStringLiteral("A\r\nB"),
                               QStringLiteral("\rX"), QStringLiteral("X\r"), QStringLiteral("\""),
                               QStringLiteral("\"\r"), QStringLiteral("Сёмга \t end"),
                               QString(QChar(0)) + QStringLiteral("x")};
    for (const QString &t : texts)
        EXPECT_EQ(DecodeLanguageValue(EncodeLanguageValue(t)), t) << EncodeLanguageValue(t).toStdString();
}

TEST(VwLocalUtils, EncodedForms)
{
    EXPECT_EQ(EncodeLanguageValue(QString()), QStringLiteral("\"\""));
    EXPECT_EQ(EncodeLanguageValue(QStringLiteral("A\r\nB")), QStringLiteral("\"A\"#13#10\"B\""));
    // A text that ends in a control character still gets an empty quoted piece after the escape.
    EXPECT_EQ(EncodeLanguageValue(QStringLiteral("X\r")), QStringLiteral("\"X\"#13\"\""));
    EXPECT_EQ(EncodeLanguageValue(QStringLiteral("a\"b")), QStringLiteral("\"a\"\"b\""));
}

TEST(VwLocalUtils, DecodeTable)
{
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"#65", "A"},
        {"#", "#"},             // too short to be escaped
        {"#A", "#A"},           // does not end in a digit or quote
        {"plain text", "plain text"},
        {"\"one \"\"piece\"\"\"", "one \"piece\""},
        {"\"unclosed", "unclosed"},
        {"\"a\" tail", "a"},    // dequoted: the rest after the closing quote goes
        {"\"a\" #13 \"b\"", "a\rb"}, // blanks between pieces are dropped
        {"#\"x\"", "x"},        // an escape without digits is dropped
        {"#321", "A"},          // low 8 bits of 321
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeLanguageValue(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(VwLocalUtils, LongEscapeNumbersDecodeByTheirLow8Bits)
{
    // 12345678901234567890 mod 256 = 210
    const QString v = DecodeLanguageValue(QStringLiteral("\"a\"#12345678901234567890\"b\""));
    EXPECT_EQ(v, QStringLiteral("a") + QChar(210) + QStringLiteral("b"));
    // This number does not fit in 64 bits, so converting it whole would overflow; the decoder has
    // to cope with a digit run of such length.
    EXPECT_NO_THROW(DecodeLanguageValue(QStringLiteral("#99999999999999999999999999999999")));
}

TEST(VwLocalUtils, DecodeLanguageListRequotesEscapedPieces)
{
    // The comma inside the first quoted piece does not split it, while the trailing comma does
    // count and yields an empty fourth item.
    const QString in = QStringLiteral("\"a,b\",\"c\"#13#10\"d\",e,");
    const QString out = DecodeLanguageList(in);
    EXPECT_EQ(out, QStringLiteral("\"a,b\",\"c\r\nd\",e,"));
    EXPECT_EQ(CommaTextToList(out),
              (QStringList{QStringLiteral("a,b"), QStringLiteral("c\r\nd"), QStringLiteral("e"), QString()}));
    // A piece with a quote inside its decoded text gets it doubled.
    EXPECT_EQ(DecodeLanguageList(QStringLiteral("\"x\"\"y\"")), QStringLiteral("\"x\"\"y\""));
}

TEST(VwLocalUtils, KeysFollowOwnersNotLayoutParents)
{
    QWidget form;
    form.setObjectName(QStringLiteral("fmTest"));
    auto *panel = new QWidget(&form);
    panel->setObjectName(QStringLiteral("paButtons"));
    auto *ok = new QPushButton(panel);
    ok->setObjectName(QStringLiteral("buOK"));
    auto *frame = new QWidget(&form);
    frame->setObjectName(QStringLiteral("frConn"));
    kv::SetComponentOwner(frame);
    // The button's direct parent is a plain unnamed widget, which adds nothing to the key; the
    // search goes on up to frame, the marked owner.
    auto *inner = new QPushButton(new QWidget(frame));
    inner->setObjectName(QStringLiteral("buTest"));
    auto *unnamedFrame = new QWidget(&form);
    kv::SetComponentOwner(unnamedFrame);
    auto *lost = new QPushButton(unnamedFrame);
    lost->setObjectName(QStringLiteral("buLost"));

    EXPECT_EQ(GetPropertyKey(ok, &form, QStringLiteral("Caption")), QStringLiteral("buOK.Caption"));
    EXPECT_EQ(GetPropertyKey(inner, &form, QStringLiteral("Caption")), QStringLiteral("frConn.buTest.Caption"));
    EXPECT_EQ(GetPropertyKey(inner, frame, QStringLiteral("Caption")), QStringLiteral("buTest.Caption"));
    EXPECT_EQ(GetPropertyKey(&form, &form, QStringLiteral("Caption")), QStringLiteral("Caption"));
    // An owner without a name leaves a gap in the path, so the whole key is empty instead of a
    // shortened one that could match another widget.
    EXPECT_EQ(GetPropertyKey(lost, &form, QStringLiteral("Caption")), QString());
    EXPECT_EQ(GetPropertyKey(ok, &form, QStringLiteral("  ")), QString());

    EXPECT_EQ(kv::FindOwnedComponent(&form, QStringLiteral("buOK")), ok);
    EXPECT_EQ(kv::FindOwnedComponent(&form, QStringLiteral("buTest")), nullptr);
    EXPECT_EQ(kv::FindOwnedComponent(frame, QStringLiteral("buTest")), inner);
}

TEST(VwLocalUtils, TreeNodesTexts)
{
    QTreeWidget tree;
    auto *a = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("a")});
    new QTreeWidgetItem(a, QStringList{QStringLiteral("a 1")});
    new QTreeWidgetItem(&tree, QStringList{QStringLiteral("b")});
    EXPECT_EQ(TreeNodesToCommaText(&tree), QStringLiteral("a,\"a 1\",b"));
    CommaTextToTreeNodes(&tree, QStringLiteral("x,y"));
    // Texts are handed out depth first: x goes to the first root, y to its child, and b keeps its
    // text because the list ran out.
    EXPECT_EQ(TreeNodesToCommaText(&tree), QStringLiteral("x,y,b"));
    CommaTextToTreeNodes(&tree, QStringLiteral("p,q,r,s,t"));
    // Surplus texts create no nodes, so s and t are dropped.
    EXPECT_EQ(TreeNodesToCommaText(&tree), QStringLiteral("p,q,r"));
}
