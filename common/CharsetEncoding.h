#pragma once

#include "platform/Exception.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// Conversion failures: a code page that cannot be used, a platform
// conversion error. ECharsetEncodingError is a byte or sequence that the
// character set does not define, met in strict mode.
KV_DECLARE_EXCEPTION(EConversionError, Exception)

class ECharsetEncodingError : public EConversionError
{
public:
    // `symbol` is the offending byte or sequence as the message shows it.
    explicit ECharsetEncodingError(const QString &symbol)
        : EConversionError(QStringLiteral("Can't convert symbol ") + symbol)
    {
    }
};

namespace kv
{

// A seekable byte stream: the sources and targets of the character-set
// conversions. Positions and sizes are in bytes.
class TByteStream
{
public:
    enum TSeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

    virtual ~TByteStream() = default;
    // Reads at most `count` bytes; returns how many were read (0 at the end).
    virtual qint64 Read(void *buffer, qint64 count) = 0;
    // Writes `count` bytes at the position; returns how many were written.
    virtual qint64 Write(const void *buffer, qint64 count) = 0;
    // Moves the position; returns the new one.
    virtual qint64 Seek(qint64 offset, TSeekOrigin origin) = 0;
    virtual qint64 GetSize() = 0;
    // Cuts or extends the stream; false when the stream cannot.
    virtual bool SetSize(qint64 size) = 0;

    qint64 Position() { return Seek(0, soCurrent); }
    void SetPosition(qint64 position) { Seek(position, soBeginning); }
    // The bytes from the position to the end.
    QByteArray ReadAll();
};

// A byte stream over a QByteArray it holds (copy-on-write, so wrapping an
// existing array costs nothing until one side changes).
class TMemoryByteStream : public TByteStream
{
public:
    TMemoryByteStream() = default;
    explicit TMemoryByteStream(QByteArray data) : m_data(std::move(data)) {}

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 GetSize() override { return m_data.size(); }
    bool SetSize(qint64 size) override;

    const QByteArray &Data() const { return m_data; }
    void SetData(QByteArray data)
    {
        m_data = std::move(data);
        m_position = 0;
    }

private:
    QByteArray m_data;
    qint64 m_position = 0;
};

// A byte stream over a random-access QIODevice (a QFile, a QBuffer), not owned.
class TDeviceByteStream : public TByteStream
{
public:
    explicit TDeviceByteStream(QIODevice *device) : m_device(device) {}

    qint64 Read(void *buffer, qint64 count) override;
    qint64 Write(const void *buffer, qint64 count) override;
    qint64 Seek(qint64 offset, TSeekOrigin origin) override;
    qint64 GetSize() override;
    bool SetSize(qint64 size) override;

    QIODevice *Device() const { return m_device; }

private:
    QIODevice *m_device;
};

} // namespace kv

// ---------------------------------------------------------------------------
// The character-set table. A charset index is a position 0..70 in it; 0 is
// "no character set" and stands for UTF-16 text. The index is what the rest
// of the program stores and passes.

constexpr int CharsetCount = 71;
constexpr int CharsetNone = 0;
constexpr int CharsetAscii = 3;
constexpr int CharsetUtf8 = 25;
constexpr int CharsetUtf16 = 26;
constexpr int CharsetUtf32 = 27;
constexpr int CharsetUcs2 = 28;
constexpr int CharsetShiftJis = 66;
constexpr int CharsetBase64 = 70;
// Characters between two beacons of TEncoderStream, and its conversion step.
constexpr qint64 EncoderBeaconDistance = 102400;

// Display name of an entry; empty for 0 and indexes out of range.
QString GetCharsetName(int index);
// The first entry whose name equals `name`, ignoring case; 0 when none does.
int CharsetIndexByName(const QString &name);
// The first entry whose code page is the system's ANSI code page; 0 when none.
int DefaultCharsetIndex();
// The low 16 bits of the entry's code page (65535 for entries without one).
quint16 CharsetCodePage(int index);
// True for the entries in which a byte need not be one character.
bool IsMultiByteCharset(int index);

// One line of the list of character sets offered to the user.
struct TCharsetListItem {
    QString Name;
    int Index = 0;
};
// Replaces the list by the entries offered for this product (1 to 25), in
// index order, sorted by name when `sorted`.
void FillCharsetList(QList<TCharsetListItem> &list, bool sorted = true);

// Decodes bytes of the character set to UTF-16 (byte-order marks at the start
// are dropped as TEncoderStream does). `leftover` receives the number of bytes
// at the end that do not form a whole character; they are not converted.
// `strict` turns undefined bytes into ECharsetEncodingError instead of "?".
void DecodeString(const QByteArray &bytes, int charset, int &leftover, QString &text, bool strict = false);
void DecodeString(const QByteArray &bytes, int charset, QString &text, bool strict = false);
// Encodes UTF-16 text into the character set; characters it lacks become "?".
void EncodeString(QStringView text, int charset, QByteArray &bytes);
QByteArray EncodeString(QStringView text, int charset);

// Writes the byte-order mark of the entry into an empty stream (nothing for
// entries without one, nothing for a null stream).
void WriteCharsetBOM(kv::TByteStream *stream, int charset);
// Reads text from the stream's position to its end, or at most `count` units
// (UTF-16 entries) or `count` bytes (all others) when `count` is positive.
// At position 0 a byte-order mark of the entry is skipped. An incomplete
// character at the very end becomes U+FFFD (strict: an error).
void LoadTextFromStream(int charset, kv::TByteStream &stream, QString &text, bool strict = false,
                        qint64 count = 0);
// Replaces the stream's bytes in the character set by FF FE and the UTF-16LE
// text; the position is rewound. UCS-2 streams are left alone.
void RecodeStreamToUnicode(int charset, kv::TMemoryByteStream &stream);
// The reverse: the stream holds UTF-16LE text, normally behind FF FE; the
// result is the text in the character set (with EF BB BF for UTF-8 when the
// source had its mark). UCS-2 streams are left alone.
void RecodeStreamFromUnicode(int charset, kv::TMemoryByteStream &stream);
// Number of UTF-16 units that UTF-8 data makes, stepping by the length each
// lead byte announces (a four-byte sequence counts two) without checking the
// continuation bytes.
qint64 Utf8CharCount(const char *bytes, qint64 length);
// Frees the reverse tables of the encoder (they are rebuilt when needed).
void ReleaseCharsetCaches();

// The built-in decoders, used when the platform lacks the code page. They
// convert whole characters while they fit into `capacity` units and stop
// before a sequence cut off by the end of the data (its bytes are not
// consumed). Invalid input gives "?" or, strict, ECharsetEncodingError with
// the bytes in hexadecimal.
struct TBuiltinDecodeResult {
    qint64 Consumed = 0;
    qint64 Produced = 0;
};
TBuiltinDecodeResult DecodeUtf8Builtin(const char *bytes, qint64 length, char16_t *target, qint64 capacity,
                                       bool strict);
TBuiltinDecodeResult DecodeShiftJisBuiltin(const char *bytes, qint64 length, char16_t *target,
                                           qint64 capacity, bool strict);

// ---------------------------------------------------------------------------

class TCharsetDecoder;

// A read-only view of a byte stream in one of the character sets as UTF-16
// text that can be positioned. Positions, counts and the size are in UTF-16
// units; a character outside the BMP takes two, and a position may fall
// between them. Text in multi-byte sets is located through beacons: the
// source offset of every 102,400th unit, recorded as reading or positioning
// passes it, so a move costs at most the distance to the nearest beacon.
class TEncoderStream
{
public:
    // Source byte offset at which the character at `Position` begins.
    struct TBeacon {
        qint64 SourcePosition = 0;
        qint64 Position = 0;
    };
    using TProgressEvent = std::function<void(TEncoderStream *sender, qint64 sourcePosition)>;
    using TCanContinueEvent = std::function<bool(TEncoderStream *sender)>;

    // A null source gives an empty stream. `terminated`, when given, stops
    // the conversion once it is set. Entry 3 stands for the ANSI code page.
    TEncoderStream(kv::TByteStream *source, const std::atomic<bool> *terminated, int charset);
    // Over bytes held by the stream itself.
    static std::unique_ptr<TEncoderStream> CreateFromString(const QByteArray &bytes, int charset);
    ~TEncoderStream();
    TEncoderStream(const TEncoderStream &) = delete;
    TEncoderStream &operator=(const TEncoderStream &) = delete;

    // Converts at most `count` units (0: up to the end) into `target` and
    // returns how many were written; the position moves on by as many.
    qint64 Read(char16_t *target, qint64 count);
    // The stream cannot be written: returns 0.
    qint64 Write(const void *, qint64) { return 0; }
    // Origins as kv::TByteStream; soEnd moves to the size minus the offset.
    qint64 Seek(qint64 offset, kv::TByteStream::TSeekOrigin origin);
    qint64 GetSize();
    qint64 Position() const { return FPosition; }
    bool IsEof();
    // Reads `count` units (0: the size) into `text`; returns how many were read.
    qint64 ReadText(qint64 count, QString &text);
    qint64 ReadTextAt(qint64 count, QString &text, qint64 position);
    bool CanContinue();

    int Charset() const { return FCharset; }
    bool Strict() const { return FStrict; }
    void SetStrict(bool strict) { FStrict = strict; }
    bool SwapBytes() const { return FSwapBytes; }
    qint64 DataStart() const { return FDataStart; }
    const std::vector<TBeacon> &Beacons() const { return FBeacons; }
    // Bytes at the end of the source that do not form a whole character
    // (only when KeepIncompleteTail is set; otherwise they become U+FFFD).
    qint64 IncompleteTail() const { return FIncompleteTail; }
    void SetKeepIncompleteTail(bool keep) { FKeepIncompleteTail = keep; }

    TProgressEvent OnProgress;
    TCanContinueEvent OnCanContinue;

private:
    void Restart();
    void CheckDefined();
    void Resync();
    void ResetToBeacon(const TBeacon &beacon);
    qint64 ReadUcs2(char16_t *target, qint64 count);
    qint64 ReadSingleByte(char16_t *target, qint64 count);
    qint64 ReadMultiByte(char16_t *target, qint64 count);
    bool DecodeIntoCache(qint64 wanted);
    qint64 CachedUnits() const { return FCacheLength - FCacheIndex; }
    void MoveTo(qint64 target);
    void MarkBeacon();
    bool Refill();

    std::vector<TBeacon> FBeacons;
    bool FSwapBytes = false;
    int FCharset = 0;
    quint16 FCodePage = 0xFFFF;
    qint64 FPosition = 0;
    qint64 FSourcePosition = 0;
    qint64 FDataStart = 0;
    qint64 FSize = 0;
    bool FSizeKnown = false;
    bool FCodePageValid = false;
    bool FOwnsSource = false;
    bool FStrict = false;
    bool FKeepIncompleteTail = false;
    qint64 FIncompleteTail = 0;
    kv::TByteStream *FSource = nullptr;
    const std::atomic<bool> *FTerminated = nullptr;
    std::unique_ptr<TCharsetDecoder> FDecoder;

    // Read-ahead of multi-byte text: FBuffer holds source bytes from
    // FBufferStart; FBufferPos is the first not yet converted.
    std::vector<char> FBuffer;
    qint64 FBufferStart = 0;
    qint64 FBufferPos = 0;
    qint64 FBufferLength = 0;
    bool FExhausted = false;
    // Units converted ahead for small reads; the decoder stands behind the
    // last of them. Also holds the low half of a pair split by a read.
    std::vector<char16_t> FCache;
    qint64 FCacheIndex = 0;
    qint64 FCacheLength = 0;
    std::vector<char16_t> FScratch;
};
