#include "gui/BgAnimate.h"

#include <QFile>
#include <QPainter>
#include <QtEndian>

// Outside any namespace, as the resource macro asks.
static void InitAviResource()
{
    Q_INIT_RESOURCE(avi);
}

namespace
{

[[noreturn]] void Fail()
{
    throw EAviError(QStringLiteral("AVI loading error"));
}

quint32 U32(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 4 > d.size())
        Fail();
    return qFromLittleEndian<quint32>(d.constData() + at);
}

quint16 U16(const QByteArray &d, qint64 at)
{
    if (at < 0 || at + 2 > d.size())
        Fail();
    return qFromLittleEndian<quint16>(d.constData() + at);
}

bool IdIs(const QByteArray &d, qint64 at, const char *id)
{
    return at >= 0 && at + 4 <= d.size() && memcmp(d.constData() + at, id, 4) == 0;
}

struct TReader {
    const QByteArray &d;
    int streams = 0;
    int videoStream = -1;
    int lastStreamType = -1; // stream number of the last "strh"
    bool lastIsVideo = false;
    quint32 microSecPerFrame = 0;
    quint32 width = 0, height = 0;
    bool haveHeader = false;
    bool haveFormat = false;
    qint32 bmWidth = 0, bmHeight = 0;
    quint16 bitCount = 0;
    QVector<QRgb> palette;
    qint64 moviStart = -1, moviEnd = -1; // the "movi" fourcc and the end of the list
    qint64 idxStart = -1, idxSize = 0;

    void Walk(qint64 from, qint64 to)
    {
        qint64 at = from;
        while (at + 8 <= to) {
            const quint32 size = U32(d, at + 4);
            const qint64 data = at + 8;
            if (qint64(size) > to - data)
                Fail(); // a chunk that runs past its list
            if (IdIs(d, at, "LIST")) {
                if (size < 4)
                    Fail();
                if (IdIs(d, data, "hdrl") || IdIs(d, data, "strl"))
                    Walk(data + 4, data + size);
                else if (IdIs(d, data, "movi")) {
                    moviStart = data;
                    moviEnd = data + size;
                }
            } else if (IdIs(d, at, "avih")) {
                if (size < 40)
                    Fail();
                microSecPerFrame = U32(d, data);
                if (U32(d, data + 20) != 0) // initial frames
                    Fail();
                if (U32(d, data + 24) >= 3) // streams
                    Fail();
                width = U32(d, data + 32);
                height = U32(d, data + 36);
                haveHeader = true;
            } else if (IdIs(d, at, "strh")) {
                if (size < 12)
                    Fail();
                lastStreamType = streams++;
                lastIsVideo = false;
                if (IdIs(d, data, "vids") && videoStream < 0) {
                    if (U32(d, data + 8) & 0x10000) // palette changes
                        Fail();
                    videoStream = lastStreamType;
                    lastIsVideo = true;
                }
            } else if (IdIs(d, at, "strf")) {
                if (lastIsVideo) {
                    if (size < 40 || U32(d, data) != 40)
                        Fail();
                    bmWidth = qint32(U32(d, data + 4));
                    bmHeight = qint32(U32(d, data + 8));
                    bitCount = U16(d, data + 14);
                    quint32 used = U32(d, data + 32);
                    if (used == 0)
                        used = 256;
                    if (used > 256 || 40 + qint64(used) * 4 > qint64(size))
                        Fail();
                    palette.clear();
                    for (quint32 i = 0; i < used; ++i) {
                        const quint32 q = U32(d, data + 40 + qint64(i) * 4);
                        palette.append(qRgb(int((q >> 16) & 0xFF), int((q >> 8) & 0xFF), int(q & 0xFF)));
                    }
                    haveFormat = true;
                }
            } else if (IdIs(d, at, "idx1")) {
                idxStart = data;
                idxSize = size;
            }
            at = data + size + (size & 1);
        }
    }
};

// An 8-bit bottom-up frame, uncompressed or RLE8, as indexes top-down.
QImage DecodeFrame(const QByteArray &d, qint64 at, qint64 size, int width, int height, qint64 rawSize,
                   const QVector<QRgb> &palette)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(palette);
    image.fill(0);
    if (size == rawSize) {
        const qint64 stride = ((qint64(width) * 8 + 31) / 32) * 4;
        for (int row = 0; row < height; ++row)
            memcpy(image.scanLine(height - 1 - row), d.constData() + at + row * stride, size_t(width));
    } else {
        const uchar *p = reinterpret_cast<const uchar *>(d.constData() + at);
        const uchar *end = p + size;
        int x = 0, y = 0; // y counts rows from the bottom
        auto put = [&](uchar value) {
            if (x < width && y < height)
                image.scanLine(height - 1 - y)[x] = value;
            ++x;
        };
        while (p + 2 <= end) {
            const uchar count = *p++;
            const uchar value = *p++;
            if (count > 0) {
                for (int i = 0; i < count; ++i)
                    put(value);
            } else if (value == 0) {
                x = 0;
                ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (p + 2 > end)
                    Fail();
                x += *p++;
                y += *p++;
            } else {
                if (p + value > end)
                    Fail();
                for (int i = 0; i < value; ++i)
                    put(p[i]);
                p += value + (value & 1);
            }
        }
    }
    for (uchar *bits = image.bits(); bits < image.bits() + image.sizeInBytes(); ++bits)
        if (*bits >= palette.size())
            *bits = 0;
    return image;
}

} // namespace

TAviAnimation ReadAviAnimation(const QByteArray &d, bool transparent)
{
    if (!IdIs(d, 0, "RIFF") || !IdIs(d, 8, "AVI "))
        Fail();
    const quint32 riffSize = U32(d, 4);
    if (qint64(riffSize) > d.size() - 8 || riffSize < 4)
        Fail();
    TReader r{d};
    r.Walk(12, 8 + qint64(riffSize));
    if (!r.haveHeader || r.videoStream < 0 || !r.haveFormat || r.moviStart < 0 || r.idxStart < 0)
        Fail();
    if (r.bitCount != 8 || r.bmWidth <= 0 || r.bmHeight <= 0 || r.bmWidth > 4096 || r.bmHeight > 4096)
        Fail();
    const qint64 rawSize = ((qint64(r.bmWidth) * r.bitCount + 31) / 32) * 4 * r.bmHeight;
    const QByteArray streamId = QByteArray::number(r.videoStream).rightJustified(2, '0');

    TAviAnimation result;
    result.Rate = int(qBound<quint32>(1, r.microSecPerFrame / 1000, 100000));
    result.Width = r.bmWidth;
    result.Height = r.bmHeight;
    QVector<QRgb> palette = r.palette;
    bool transparencySet = false;
    for (qint64 e = r.idxStart; e + 16 <= r.idxStart + r.idxSize; e += 16) {
        if (memcmp(d.constData() + e, streamId.constData(), 2) != 0)
            continue;
        const qint64 offset = U32(d, e + 8);
        const qint64 size = U32(d, e + 12);
        const qint64 chunk = r.moviStart + offset;
        // The entry's chunk must lie inside the frame data.
        if (offset < 4 || chunk + 8 > r.moviEnd || size > r.moviEnd - (chunk + 8))
            Fail();
        if (memcmp(d.constData() + chunk, d.constData() + e, 2) != 0)
            Fail();
        if (size > rawSize * 2 + 1024)
            Fail();
        QImage frame = DecodeFrame(d, chunk + 8, size, r.bmWidth, r.bmHeight, rawSize, palette);
        if (transparent && !transparencySet) {
            // The colour of the first pixel becomes the background.
            const QRgb key = palette.value(frame.pixelIndex(0, 0));
            for (QRgb &c : palette)
                if (qRgb(qRed(c), qGreen(c), qBlue(c)) == key)
                    c = qRgba(0, 0, 0, 0);
            frame.setColorTable(palette);
            transparencySet = true;
        }
        frame.setColorTable(palette);
        result.Frames.append(frame.convertToFormat(QImage::Format_ARGB32));
        if (result.Frames.size() > 10000)
            Fail();
    }
    if (result.Frames.isEmpty())
        Fail();
    return result;
}

// ---- TBgAnimate --------------------------------------------------------------------------

TBgAnimate::TBgAnimate(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&m_timer, &QTimer::timeout, this, &TBgAnimate::Step);
    m_timer.start(m_rate);
}

TBgAnimate::~TBgAnimate() = default;

void TBgAnimate::LoadFromResourceName(const QString &name)
{
    static const bool resources = [] {
        InitAviResource();
        return true;
    }();
    (void)resources;
    QFile file(QStringLiteral(":/avi/") + name + QStringLiteral(".avi"));
    if (!file.open(QIODevice::ReadOnly)) {
        m_animation = {};
        m_data.clear();
        Fail();
    }
    LoadFromData(file.readAll());
}

void TBgAnimate::LoadFromData(const QByteArray &data)
{
    m_animation = {};
    m_data.clear();
    m_current = 0;
    m_shown = -1;
    Load(data);
    m_data = data;
}

void TBgAnimate::Load(const QByteArray &data)
{
    m_animation = ReadAviAnimation(data, m_transparent);
    m_current = 0;
    resize(m_animation.Width, m_animation.Height);
    SetRate(m_animation.Rate);
    update();
}

void TBgAnimate::SetRate(int value)
{
    m_rate = qBound(20, value, 1000);
    m_timer.start(m_rate);
    Step();
}

void TBgAnimate::SetTransparent(bool value)
{
    if (value == m_transparent)
        return;
    m_transparent = value;
    if (!m_data.isEmpty()) {
        const int current = m_current;
        try {
            Load(m_data);
            if (current < FrameCount())
                m_current = current;
        } catch (const EAviError &) {
        }
    }
}

void TBgAnimate::Step()
{
    if (m_animation.Frames.isEmpty())
        return;
    m_shown = m_current;
    update();
    m_current = (m_current + 1) % int(m_animation.Frames.size());
}

QSize TBgAnimate::sizeHint() const
{
    return m_animation.Frames.isEmpty() ? QSize(0, 0) : QSize(m_animation.Width, m_animation.Height);
}

void TBgAnimate::paintEvent(QPaintEvent *)
{
    if (m_shown < 0 || m_shown >= m_animation.Frames.size())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_animation.Frames[m_shown]);
}
