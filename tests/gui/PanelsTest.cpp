// The title panel, the wizard header, the AVI animation and the waiting
// overlay, drawn offscreen; AVI files are written by the test.

#include "gui/BgAnimate.h"
#include "gui/WaitingFm.h"
#include "gui/vtTitlePanel.h"
#include "gui/vtWInfoPanel.h"

#include "QStringPrinter.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace
{

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray U16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Chunk(const char *id, const QByteArray &data)
{
    QByteArray c = QByteArray(id, 4) + U32(quint32(data.size())) + data;
    if (data.size() & 1)
        c += '\0';
    return c;
}

QByteArray List(const char *type, const QByteArray &data)
{
    return Chunk("LIST", QByteArray(type, 4) + data);
}

// What a test AVI looks like; the defaults give a valid 4x2 animation of
// three uncompressed frames whose pixels hold the frame number + 1.
struct TAviSpec {
    QList<QByteArray> streamTypes{"vids"};
    quint32 initialFrames = 0;
    quint32 streamCount = 0; // 0: the number of stream types
    quint32 formatSize = 40;
    int frames = 3;
    qint64 extraOffset = 0; // added to the last index entry's offset
    int truncate = 0;       // bytes cut off the end
    bool rle = false;
};

QByteArray BuildAvi(const TAviSpec &spec)
{
    const int w = 4, h = 2;
    QByteArray avih = U32(100000) + U32(0) + U32(0) + U32(0x10) + U32(quint32(spec.frames)) +
                      U32(spec.initialFrames) +
                      U32(spec.streamCount ? spec.streamCount : quint32(spec.streamTypes.size())) + U32(0) +
                      U32(w) + U32(h) + U32(0) + U32(0) + U32(0) + U32(0);
    QByteArray strls;
    int video = -1;
    for (int s = 0; s < spec.streamTypes.size(); ++s) {
        QByteArray strh = spec.streamTypes[s] + QByteArray(4, '\0') + U32(0) + QByteArray(44, '\0');
        QByteArray strf;
        if (spec.streamTypes[s] == "vids") {
            video = s;
            strf = U32(spec.formatSize) + U32(w) + U32(h) + U16(1) + U16(8) + U32(spec.rle ? 1 : 0) + U32(0) +
                   U32(0) + U32(0) + U32(4) + U32(0);
            strf += QByteArray(int(spec.formatSize) - 40 > 0 ? int(spec.formatSize) - 40 : 0, '\0');
            // Palette: white, red, green, blue (B, G, R, 0).
            strf += QByteArray("\xFF\xFF\xFF\x00\x00\x00\xFF\x00\x00\xFF\x00\x00\xFF\x00\x00\x00", 16);
        } else {
            strf = QByteArray(18, '\0');
        }
        strls += List("strl", Chunk("strh", strh) + Chunk("strf", strf));
    }
    QByteArray movi;
    QByteArray index;
    auto add = [&](int stream, const QByteArray &data) {
        const QByteArray id =
            QByteArray::number(stream).rightJustified(2, '0') + (stream == video ? "dc" : "wb");
        const quint32 offset = quint32(4 + movi.size());
        movi += Chunk(id.constData(), data);
        index += id + U32(0x10) + U32(offset) + U32(quint32(data.size()));
    };
    for (int f = 0; f < spec.frames; ++f) {
        for (int s = 0; s < spec.streamTypes.size(); ++s) {
            if (s != video) {
                add(s, QByteArray(6, char(0x33)));
                continue;
            }
            const char v = char(1 + f % 3);
            if (spec.rle) // two rows of four, then the end of the bitmap
                add(s,
                    QByteArray("\x04") + v + QByteArray("\x00\x00\x04", 3) + v + QByteArray("\x00\x01", 2));
            else
                add(s, QByteArray(8, v));
        }
    }
    if (spec.extraOffset) {
        const qint64 at = index.size() - 8;
        qToLittleEndian(quint32(qFromLittleEndian<quint32>(index.constData() + at) + spec.extraOffset),
                        index.data() + at);
    }
    QByteArray body = QByteArray("AVI ") + List("hdrl", Chunk("avih", avih) + strls) + List("movi", movi) +
                      Chunk("idx1", index);
    QByteArray avi = QByteArray("RIFF") + U32(quint32(body.size())) + body;
    if (spec.truncate) {
        avi.chop(spec.truncate);
        // The RIFF size still fits; the last chunk no longer does.
        qToLittleEndian(quint32(avi.size() - 8), avi.data() + 4);
    }
    return avi;
}

} // namespace

TEST(BgAnimate, ReadsFramesOfTheVideoStreamOnly)
{
    const TAviAnimation plain = ReadAviAnimation(BuildAvi({}), false);
    ASSERT_EQ(plain.Frames.size(), 3);
    EXPECT_EQ(plain.Rate, 100);
    EXPECT_EQ(plain.Width, 4);
    EXPECT_EQ(plain.Height, 2);
    EXPECT_EQ(plain.Frames[0].pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(plain.Frames[1].pixelColor(3, 1), QColor(0, 255, 0));
    EXPECT_EQ(plain.Frames[2].pixelColor(2, 0), QColor(0, 0, 255));

    TAviSpec rle;
    rle.rle = true;
    const TAviAnimation compressed = ReadAviAnimation(BuildAvi(rle), false);
    ASSERT_EQ(compressed.Frames.size(), 3);
    EXPECT_EQ(compressed.Frames[1].pixelColor(1, 1), QColor(0, 255, 0));

    // Audio in stream 0, video in stream 1: only the "01" chunks are frames.
    TAviSpec mixed;
    mixed.streamTypes = {"auds", "vids"};
    const TAviAnimation video = ReadAviAnimation(BuildAvi(mixed), false);
    ASSERT_EQ(video.Frames.size(), 3);
    EXPECT_EQ(video.Frames[2].pixelColor(0, 0), QColor(0, 0, 255));

    // Transparent: the first pixel's colour becomes see-through in every frame.
    const TAviAnimation clear = ReadAviAnimation(BuildAvi({}), true);
    EXPECT_EQ(clear.Frames[0].pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(clear.Frames[1].pixelColor(0, 0).alpha(), 255);
}

TEST(BgAnimate, BrokenFilesFailWithTheLoadingError)
{
    TAviSpec threeStreams;
    threeStreams.streamTypes = {"vids", "auds", "auds"};
    TAviSpec initial;
    initial.initialFrames = 1;
    TAviSpec header44;
    header44.formatSize = 44;
    TAviSpec pastData;
    pastData.extraOffset = 4000;
    TAviSpec truncated;
    truncated.truncate = 9;
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"three streams", BuildAvi(threeStreams)},
        {"initial frames", BuildAvi(initial)},
        {"44-byte format header", BuildAvi(header44)},
        {"index entry past the frame data", BuildAvi(pastData)},
        {"truncated chunk", BuildAvi(truncated)},
        {"not RIFF", QByteArray("RIFX") + BuildAvi({}).mid(4)},
        {"empty", QByteArray()},
    };
    for (const auto &c : cases) {
        try {
            ReadAviAnimation(c.data, true);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const EAviError &e) {
            EXPECT_EQ(e.Message(), "AVI loading error") << c.name;
        }
    }
}

TEST(BgAnimate, BuiltInAnimationStepsOnItsTimer)
{
    TBgAnimate animate;
    animate.LoadFromResourceName(QStringLiteral("AVI_CIRCLE"));
    ASSERT_GT(animate.FrameCount(), 1);
    EXPECT_EQ(animate.size(), QSize(32, 32));
    animate.SetRate(20);
    const int first = animate.CurrentFrame();
    QTest::qWait(120);
    EXPECT_NE(animate.CurrentFrame(), first);

    animate.SetRate(5);
    EXPECT_EQ(animate.GetRate(), 20);
    animate.SetRate(5000);
    EXPECT_EQ(animate.GetRate(), 1000);

    // A failed load leaves no animation behind.
    EXPECT_THROW(animate.LoadFromData(QByteArray("RIFF")), EAviError);
    EXPECT_EQ(animate.FrameCount(), 0);
    animate.Step();
}

TEST(Panels, TitlePanelKeepsItsTitleWithoutTheBlank)
{
    TTitlePanel panel;
    EXPECT_EQ(panel.size(), QSize(440, 18));
    EXPECT_TRUE(panel.font().bold());
    panel.SetTitle(QStringLiteral("Preview"));
    EXPECT_EQ(panel.GetTitle(), "Preview");
    EXPECT_EQ(panel.TitleLabel()->text(), " Preview");
    panel.SetTitle(QString());
    EXPECT_TRUE(panel.TitleLabel()->text().isEmpty());

    QList<QPixmap> images;
    QPixmap red(8, 8);
    red.fill(Qt::red);
    images << red;
    panel.SetImages(&images);
    panel.SetImageIndex(3); // out of range: nothing
    EXPECT_TRUE(panel.GetIcon().isNull());
    panel.SetImageIndex(0);
    ASSERT_FALSE(panel.GetIcon().isNull());
    const QImage icon = panel.GetIcon().toImage();
    EXPECT_EQ(icon.pixelColor(0, 0), QColor(255, 0, 255));
    EXPECT_EQ(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(255, 0, 0));
}

TEST(Panels, WizardHeaderGradientAndComment)
{
    TWizardInfoPanel panel;
    panel.resize(510, 60);
    panel.SetColorStart(kv::RGBColor(0, 0, 128));
    panel.SetColorEnd(kv::RGBColor(255, 255, 255));
    panel.SetComments({QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    panel.SetPageIndex(7);
    EXPECT_EQ(panel.CurrentComment(), "three");
    panel.SetComments({});
    EXPECT_EQ(panel.CurrentComment(), "Some comment text");

    const QImage shot = panel.grab().toImage();
    const int y = 60 - 6 + 2;
    for (int i = 0; i < TWizardInfoPanel::GradientSteps; ++i) {
        const int x = i * 510 / 255; // each slice is two pixels wide here
        const QColor expected(MulDiv(i, 255, 254), MulDiv(i, 255, 254), 128 + MulDiv(i, 127, 254));
        ASSERT_EQ(shot.pixelColor(x, y), expected) << "slice " << i;
    }
    EXPECT_EQ(MulDiv(1, 127, 254), 1); // 0.5 rounds up
    EXPECT_EQ(MulDiv(-1, 127, 254), -1);
    EXPECT_EQ(MulDiv(5, 3, 0), -1);
}

TEST(Panels, WaitingOverlayWithCancel)
{
    QWidget window;
    window.resize(400, 300);
    TWaitingFrame frame(&window);
    window.show();
    EXPECT_FALSE(frame.isVisible());
    frame.ShowWaiting();
    EXPECT_TRUE(frame.IsShowing());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(frame.geometry(), window.rect());
    EXPECT_EQ(frame.MessageLabel()->text(), "Please wait...");
    ASSERT_NE(frame.Animation(), nullptr);
    EXPECT_GT(frame.Animation()->FrameCount(), 0);
    EXPECT_FALSE(frame.CancelButton()->isVisible());

    int cancels = 0;
    frame.OnCancel = [&](TWaitingFrame *) { ++cancels; };
    frame.SetCancelEnabled(true);
    EXPECT_EQ(frame.MessageLabel()->text(), "Press the Cancel button to stop execution");
    EXPECT_TRUE(frame.CancelButton()->isVisible());
    EXPECT_EQ(frame.CancelButton()->text(), "&Cancel");
    frame.CancelButton()->click();
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(frame.IsCancelled());

    frame.ShowWaiting(QStringLiteral("Loading"));
    EXPECT_FALSE(frame.IsCancelled());
    EXPECT_EQ(frame.MessageLabel()->text(), "Loading");
    frame.HideWaiting();
    EXPECT_FALSE(frame.IsShowing());
    EXPECT_FALSE(frame.isVisible());
}

// The animation stands above the message and Cancel below it, apart, for
// every label font the settings may give.
TEST(Panels, WaitingOverlayKeepsAnimationMessageAndCancelApart)
{
    for (int points = 8; points <= 14; ++points) {
        SCOPED_TRACE(points);
        QWidget window;
        window.resize(400, 300);
        TWaitingFrame frame(&window);
        window.show();
        QFont font = frame.MessageLabel()->font();
        font.setPointSize(points);
        frame.MessageLabel()->setFont(font);
        frame.SetCancelEnabled(true);
        frame.ShowWaiting();
        ASSERT_NE(frame.Animation(), nullptr);
        const QRect animation = frame.Animation()->geometry();
        const QRect message = frame.MessageLabel()->geometry();
        const QRect cancel = frame.CancelButton()->geometry();
        EXPECT_FALSE(animation.intersects(message)) << animation.bottom() << " " << message.top();
        EXPECT_FALSE(cancel.intersects(message)) << cancel.top() << " " << message.bottom();
        EXPECT_FALSE(cancel.intersects(animation));
        EXPECT_LT(animation.bottom(), message.top());
        EXPECT_GT(cancel.top(), message.bottom());
        // The message's text fits its label.
        EXPECT_GE(message.height(), QFontMetrics(font).height());
    }
}
