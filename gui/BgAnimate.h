#pragma once

// A small looping animation read from an AVI file: 8-bit frames,
// uncompressed or RLE8, with their palette. The whole file is checked and
// decoded when it loads; the frames then step on a timer of the GUI thread.

#include "platform/Exception.h"

#include <QImage>
#include <QTimer>
#include <QVector>
#include <QWidget>

KV_DECLARE_EXCEPTION(EAviError, Exception)

// The decoded animation of an AVI file.
struct TAviAnimation {
    QVector<QImage> Frames; // ARGB32, in play order
    int Rate = 100;         // milliseconds per frame, from the main header
    int Width = 0;
    int Height = 0;
};

// Reads an AVI file: RIFF "AVI " with "hdrl" (an "avih" without initial
// frames and with fewer than three streams, a "vids" stream without palette
// changes whose "strf" is a 40-byte bitmap header of 8 bits with its
// palette), "movi" and "idx1". Only the index entries of the video stream
// are frames. With `transparent`, the palette colour of the first frame's
// top-left pixel becomes transparent. Any violation, a chunk or an index
// entry that does not fit the data, fails with EAviError "AVI loading error".
TAviAnimation ReadAviAnimation(const QByteArray &data, bool transparent);

class TBgAnimate : public QWidget
{
    Q_OBJECT

public:
    explicit TBgAnimate(QWidget *parent = nullptr);
    ~TBgAnimate() override;

    // The built-in animation of that name (resource ":/avi/<name>.avi").
    void LoadFromResourceName(const QString &name);
    // An animation from the bytes of an AVI file; the old one is gone
    // first, also when this fails.
    void LoadFromData(const QByteArray &data);

    int GetRate() const { return m_rate; }
    // Clamped to 20..1000 ms; steps once at once.
    void SetRate(int value);
    bool GetTransparent() const { return m_transparent; }
    // Reloads what was loaded, so that the transparency takes effect.
    void SetTransparent(bool value);

    int FrameCount() const { return int(m_animation.Frames.size()); }
    int CurrentFrame() const { return m_current; }
    // Shows the current frame and moves to the next one (0 after the last).
    void Step();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void Load(const QByteArray &data);

    TAviAnimation m_animation;
    QByteArray m_data;
    QTimer m_timer;
    int m_rate = 100;
    bool m_transparent = true;
    int m_current = 0;
    int m_shown = -1;
};
