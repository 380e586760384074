/*
 * Picks a character-set index for a stream by ruling sets out. Detect starts from a fresh copy of
 * the initial candidates and returns at the first test that fits; a trial decoding that fails
 * clears its bit in m_candidates, so later passes skip that set. The scanning passes rewind the
 * stream themselves and read it in FChunkSize pieces, handing a character cut at the end of one
 * piece over to the next. DetectCharset obtains its detector from a replaceable factory guarded by
 * a mutex.
 */
#include "common/CharsetDetect.h"

#include "common/CharsetEncoding.h"

#include <QByteArray>
#include <mutex>
#include <vector>

namespace
{

// Compared after a whole chunk and with "greater than", so the scan overshoots: with 1024-byte
// chunks and nothing carried over it stops at 103424, after 101 chunks.
constexpr qint64 kUtf8ScanLimit = 102400;
constexpr qint64 kTryLimit = 10000000;

std::mutex g_factoryMutex;
std::function<std::unique_ptr<TCharsetAutoDetector>()> g_factory;

// True when the chunk decodes strictly; the bytes of a character cut off at
// its end are left in `carry` for the next chunk.
bool DecodesStrictly(const QByteArray &chunk, int charset, QByteArray &carry)
{
    try {
        // The decoded text is dropped; what counts is whether strict decoding throws. A UTF-8
        // chunk ending in E2 82, for instance, leaves those two bytes to head the next chunk. On
        // failure `carry` keeps its old value.
        int leftover = 0;
        QString text;
        DecodeString(carry + chunk, charset, leftover, text, true);
        carry = leftover > 0 ? (carry + chunk).right(leftover) : QByteArray();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

} // namespace

TCharsetAutoDetector::TCharsetAutoDetector() : FChunkSize(1024)
{
    // Bit numbers are table indexes. Bit 0 stays clear because Detect uses 0 for "no set found".
    for (int i = 1; i < CharsetCount; ++i)
        if (i != CharsetUcs2)
            FInitialCandidates.set(size_t(i));
}

void TCharsetAutoDetector::CheckSequence(const uchar *, qint64, qint64 &, bool &invalid, bool &incomplete,
                                         bool)
{
    invalid = false;
    incomplete = false;
}

void TCharsetAutoDetector::AdjustChunkEnd(const uchar *, qint64, qint64 &) {}

bool TCharsetAutoDetector::ScanUtf8(kv::TByteStream &stream)
{
    const qint64 size = stream.GetSize();
    stream.Seek(0, kv::TByteStream::soBeginning);
    // A derived detector may set FChunkSize to 0; an empty buffer would read nothing, which the
    // loop takes for the end of a valid stream.
    std::vector<uchar> buffer(size_t(qMax(1, FChunkSize)));
    bool first = true;
    for (;;) {
        const qint64 chunkStart = stream.Position();
        const qint64 n = stream.Read(buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            return true;
        const bool atEnd = chunkStart + n >= size;
        const uchar *data = buffer.data();
        qint64 carry = -1;
        qint64 i = 0;
        while (i < n) {
            const uchar b = data[i];
            if (b < 0x80) {
                ++i;
                continue;
            }
            bool invalid = false;
            bool incomplete = false;
            qint64 position = i;
            CheckSequence(data, n, position, invalid, incomplete, atEnd);
            if (invalid)
                return false;
            if (incomplete) {
                carry = i;
                break;
            }
            if (position != i) {
                i = position;
                continue;
            }
            // Continuation bytes announced: the 1 bits below the top bit.
            int need = 0;
            // 0xE2 is 11100010: 0x40 and 0x20 are set and 0x10 is not, so two bytes must follow. A
            // stray continuation byte such as 0xBF gives 0 and 0xFE gives 6; both are refused
            // below.
            for (uchar mask = 0x40; mask != 0 && (b & mask); mask >>= 1)
                ++need;
            if (need == 0 || need > 5)
                return false;
            // The last byte of the character would be at i + need. With 1024 bytes and a lead byte
            // 0xE2 at 1022 that is 1024, so the next chunk starts again at 1022.
            if (i + need >= n) {
                if (atEnd)
                    return false;
                carry = i;
                break;
            }
            for (int k = 1; k <= need; ++k)
                if ((data[i + k] & 0xC0) != 0x80)
                    return false;
            i += need + 1;
        }
        if (!atEnd) {
            qint64 next = carry >= 0 ? carry : n;
            AdjustChunkEnd(data, n, next);
            // An offset of 0 would read the same chunk for ever, so the scan then moves on by the
            // whole chunk.
            if (next <= 0 || next > n)
                next = n;
            stream.Seek(chunkStart + next, kv::TByteStream::soBeginning);
        }
        if (first && atEnd)
            return true;
        first = false;
        if (stream.Position() > kUtf8ScanLimit || atEnd)
            return true;
    }
}

bool TCharsetAutoDetector::TrySingle(kv::TByteStream &stream, int charset)
{
    // The range test comes first because bitset::test throws for an index beyond its size.
    if (charset <= 0 || charset >= CharsetCount || !m_candidates.test(size_t(charset)))
        return false;
    const qint64 size = stream.GetSize();
    stream.Seek(0, kv::TByteStream::soBeginning);
    QByteArray carry;
    bool first = true;
    for (;;) {
        QByteArray chunk(FChunkSize, Qt::Uninitialized);
        const qint64 n = stream.Read(chunk.data(), chunk.size());
        if (n <= 0)
            return true;
        chunk.resize(n);
        if (!DecodesStrictly(chunk, charset, carry)) {
            m_candidates.reset(size_t(charset));
            return false;
        }
        if ((first && n >= size) || stream.Position() > kTryLimit)
            return true;
        first = false;
    }
}

void TCharsetAutoDetector::TryAll(kv::TByteStream &stream)
{
    const qint64 size = stream.GetSize();
    stream.Seek(0, kv::TByteStream::soBeginning);
    // Sets cut characters at different offsets, so each needs a carry of its own.
    std::vector<QByteArray> carry(CharsetCount);
    bool first = true;
    while (m_candidates.any()) {
        QByteArray chunk(FChunkSize, Qt::Uninitialized);
        const qint64 n = stream.Read(chunk.data(), chunk.size());
        if (n <= 0)
            return;
        chunk.resize(n);
        for (int charset = 1; charset < CharsetCount; ++charset)
            if (m_candidates.test(size_t(charset)) &&
                !DecodesStrictly(chunk, charset, carry[size_t(charset)]))
                m_candidates.reset(size_t(charset));
        if ((first && n >= size) || stream.Position() > kTryLimit)
            return;
        first = false;
    }
}

bool TCharsetAutoDetector::Detect(kv::TByteStream *stream, int &charset)
{
    if (!stream)
        return false;
    m_candidates = FInitialCandidates;

    if (stream->GetSize() == 0) {
        charset = CharsetUtf8;
        return true;
    }
    uchar mark[3] = {};
    stream->Seek(0, kv::TByteStream::soBeginning);
    if (stream->Read(mark, 2) == 2 &&
        ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
        charset = CharsetUcs2;
        return true;
    }
    stream->Seek(0, kv::TByteStream::soBeginning);
    if (stream->Read(mark, 3) == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) {
        charset = CharsetUtf8;
        return true;
    }
    if (ScanUtf8(*stream)) {
        charset = CharsetUtf8;
        return true;
    }
    const int ansi = DefaultCharsetIndex();
    if (ansi != 0 && TrySingle(*stream, ansi)) {
        charset = ansi;
        return true;
    }
    // If the hint is the ANSI set that has just failed, its bit is already clear and no second
    // pass is made.
    if (charset != 0 && TrySingle(*stream, charset))
        return true;
    TryAll(*stream);
    // When several sets survive, the lowest index wins. If none does, the caller's hint is
    // replaced by 0.
    charset = 0;
    for (int i = 1; i < CharsetCount; ++i)
        if (m_candidates.test(size_t(i))) {
            charset = i;
            return true;
        }
    return false;
}

bool DetectCharset(kv::TByteStream *stream, int &charset)
{
    std::unique_ptr<TCharsetAutoDetector> detector;
    {
        // The factory runs under this lock, so it must not call SetCharsetDetectorFactory or
        // DetectCharset itself. Detection runs after the lock is released, and a factory that
        // returns null leads to the standard detector.
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        if (g_factory)
            detector = g_factory();
    }
    if (!detector)
        detector = std::make_unique<TCharsetAutoDetector>();
    return detector->Detect(stream, charset);
}

void SetCharsetDetectorFactory(std::function<std::unique_ptr<TCharsetAutoDetector>()> factory)
{
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}
