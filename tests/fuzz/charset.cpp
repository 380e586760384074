// Character-set detection and decoding of any bytes: detection, decoding
// as a whole, as a positionable stream read in pieces and after a seek,
// the built-in decoders, re-encoding, and recoding a stream to UTF-16 and
// back. The last two bytes of the input choose the character set and the
// modes, so that seed files stay readable text.
//
// fuzz-seeds: samples/*.sql tests/fuzz/seeds/sql/* tests/fixtures/*
// fuzz-options: -runs=12000

#include "FuzzSupport.h"
#include "common/CharsetDetect.h"
#include "common/CharsetEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

[[noreturn]] void Fail(const char *what, int charset)
{
    std::fprintf(stderr, "charset %d: %s\n", charset, what);
    std::abort();
}

void Detect(const QByteArray &bytes, int hint)
{
    kv::TMemoryByteStream stream(bytes);
    int charset = hint;
    if (!DetectCharset(&stream, charset))
        return;
    if (charset < 0 || charset >= CharsetCount)
        Fail("detected entry outside the table", charset);
    stream.SetPosition(0);
    QString text;
    try {
        LoadTextFromStream(charset, stream, text);
    } catch (const Exception &) {
    }
}

// Reads the whole text in pieces of `step` units, then a part of it again
// after a seek: both must agree with one whole read.
void ReadAsStream(const QByteArray &bytes, int charset, bool strict, qint64 step, qint64 seekTo)
{
    kv::TMemoryByteStream source(bytes);
    TEncoderStream stream(&source, nullptr, charset);
    stream.SetStrict(strict);
    QString whole;
    try {
        stream.ReadTextAt(0, whole, 0);
    } catch (const Exception &) {
        return;
    }
    if (whole.size() != stream.GetSize())
        Fail("a whole read differs from the stream's size", charset);

    stream.Seek(0, kv::TByteStream::soBeginning);
    QString pieces;
    std::vector<char16_t> buffer(static_cast<size_t>(step));
    for (;;) {
        const qint64 got = stream.Read(buffer.data(), step);
        if (got < 0 || got > step)
            Fail("read returned a count outside the request", charset);
        if (got == 0)
            break;
        pieces.append(QStringView(buffer.data(), got));
        if (pieces.size() > whole.size())
            break;
    }
    if (pieces != whole)
        Fail("reading in pieces differs from one whole read", charset);

    if (whole.isEmpty())
        return;
    const qint64 at = seekTo % (whole.size() + 1);
    QString part;
    stream.ReadTextAt(step, part, at);
    if (part != QStringView(whole).mid(at, step))
        Fail("reading after a seek differs from the whole text", charset);
}

void Builtin(const QByteArray &bytes, bool strict, qint64 capacity)
{
    std::vector<char16_t> target(static_cast<size_t>(capacity));
    for (int decoder = 0; decoder < 2; ++decoder) {
        qint64 at = 0;
        while (at < bytes.size()) {
            TBuiltinDecodeResult r;
            try {
                r = decoder == 0 ? DecodeUtf8Builtin(bytes.constData() + at, bytes.size() - at, target.data(),
                                                     capacity, strict)
                                 : DecodeShiftJisBuiltin(bytes.constData() + at, bytes.size() - at,
                                                         target.data(), capacity, strict);
            } catch (const Exception &) {
                break;
            }
            if (r.Consumed < 0 || r.Consumed > bytes.size() - at || r.Produced < 0 || r.Produced > capacity)
                Fail("built-in decoder counts outside the buffers", decoder);
            if (r.Consumed == 0)
                break;
            at += r.Consumed;
        }
    }
    Utf8CharCount(bytes.constData(), bytes.size());
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QByteArray bytes = fuzz::Bytes(data, size);
    const int charset = size > 0 ? data[size - 1] % CharsetCount : CharsetUtf8;
    const unsigned modes = size > 1 ? data[size - 2] : 0;
    const bool strict = modes & 1;

    Detect(bytes, charset);

    QString text;
    int leftover = 0;
    try {
        DecodeString(bytes, charset, leftover, text, strict);
        if (leftover < 0 || leftover > bytes.size())
            Fail("leftover outside the bytes", charset);
        EncodeString(text, charset);
    } catch (const Exception &) {
    }

    ReadAsStream(bytes, charset, strict, 1 + qint64(modes >> 1), qint64(size) * 7 + modes);
    Builtin(bytes, strict, 1 + qint64(modes % 16));

    try {
        kv::TMemoryByteStream stream(bytes);
        RecodeStreamToUnicode(charset, stream);
        RecodeStreamFromUnicode(charset, stream);
    } catch (const Exception &) {
    }
}

} // namespace

KV_FUZZ_TARGET(CharsetFuzz, "charset", RunInput)
