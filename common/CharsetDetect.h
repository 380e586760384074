#pragma once

#include <QtGlobal>
#include <bitset>
#include <functional>
#include <memory>

namespace kv
{
class TByteStream;
}

// Finds which entry of the character-set table a stream is written in:
// byte-order marks first, then a scan for valid UTF-8, then strict trial
// decoding with the ANSI code page, the caller's hint and every entry.
class TCharsetAutoDetector
{
public:
    TCharsetAutoDetector();
    virtual ~TCharsetAutoDetector() = default;

    // Called for every byte of 0x80 or above before the built-in UTF-8
    // test, with `position` at that byte. Setting `invalid` rejects UTF-8,
    // `incomplete` treats the chunk as cut inside a character, and moving
    // `position` on skips bytes; the default leaves the decision to the
    // built-in test.
    virtual void CheckSequence(const uchar *data, qint64 length, qint64 &position, bool &invalid,
                               bool &incomplete, bool atEnd);
    // Called at the end of each chunk when more bytes follow; `carry` is the
    // offset in the chunk at which the next chunk will start.
    virtual void AdjustChunkEnd(const uchar *data, qint64 length, qint64 &carry);
    // True when a character set was found; it is stored in `charset`. The
    // stream's position is left where the last read left it.
    virtual bool Detect(kv::TByteStream *stream, int &charset);

protected:
    qint32 FChunkSize;
    // The entries tried by detection: 1 to 70 except 28 (UCS-2, which only
    // its byte-order mark tells). Detectors for narrower needs may clear some.
    std::bitset<71> FInitialCandidates;

private:
    bool ScanUtf8(kv::TByteStream &stream);
    bool TrySingle(kv::TByteStream &stream, int charset);
    void TryAll(kv::TByteStream &stream);

    std::bitset<71> m_candidates;
};

// Runs a detector (the installed factory's, or TCharsetAutoDetector) over
// the stream; `charset` is the hint on entry and the answer on success.
bool DetectCharset(kv::TByteStream *stream, int &charset);

// Replaces the detector DetectCharset uses; an empty factory restores ours.
void SetCharsetDetectorFactory(std::function<std::unique_ptr<TCharsetAutoDetector>()> factory);
