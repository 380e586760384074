// The compressed-script reader over a set of volumes cut from the input:
// the first byte holds the number of volumes less one (0..3), then the
// lengths of all volumes but the last as 16-bit little-endian numbers, then
// the volumes' bytes. A read either gives the inflated script or fails with
// the reader's own error; what it gives, written again as a set and read
// back, stays the same.

#include "FuzzSupport.h"
#include "gui/CompressedFileStream.h"

#include <QIODevice>

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "compressed script: %s\n", what);
    std::abort();
}

// Keeps what is written up to a cap, then asks the reader to stop.
class TCappedSink : public QIODevice
{
public:
    static constexpr qint64 Cap = 8 << 20;
    explicit TCappedSink(std::atomic<bool> &stop) : m_stop(stop) { open(QIODevice::WriteOnly); }
    QByteArray Data;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (Data.size() + size > Cap)
            m_stop = true;
        else
            Data.append(data, size);
        return size;
    }

private:
    std::atomic<bool> &m_stop;
};

QByteArray ReadSet(const QString &first, bool &ok, bool &capped)
{
    std::atomic<bool> stop{false};
    TCappedSink sink(stop);
    TDecompressor reader(first, &stop);
    ok = true;
    try {
        reader.DecompressTo(sink);
    } catch (const ECompressedFileError &) {
        ok = false;
    }
    capped = stop.load();
    return sink.Data;
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QByteArray input = fuzz::Bytes(data, size);
    if (input.isEmpty())
        return;
    const int count = 1 + (quint8(input[0]) & 3);
    qsizetype pos = 1 + 2 * (count - 1);
    if (pos > input.size())
        return;
    QList<QByteArray> volumes;
    for (int i = 0; i < count - 1; ++i) {
        const int length = quint8(input[1 + 2 * i]) | (quint8(input[2 + 2 * i]) << 8);
        volumes.append(input.mid(pos, length));
        pos = std::min(input.size(), pos + length);
    }
    volumes.append(input.mid(pos));

    const QString first = fuzz::TempPath() + QStringLiteral("/set.zsql");
    for (int n = 0; n < 5; ++n)
        QFile::remove(CompressedVolumeName(first, n));
    for (int n = 0; n < count; ++n)
        fuzz::WriteTempFile(QFileInfo(CompressedVolumeName(first, n)).fileName(), volumes[n]);

    bool ok = false, capped = false;
    const QByteArray script = ReadSet(first, ok, capped);
    if (!ok || capped)
        return;

    // Written again as one volume and read back: the same bytes.
    const QString again = fuzz::TempPath() + QStringLiteral("/again.zsql");
    for (int n = 0; n < 5; ++n)
        QFile::remove(CompressedVolumeName(again, n));
    {
        TCompressedFileStream stream(zclFastest, 0xFFFFFFFFLL, again);
        if (!script.isEmpty())
            stream.Write(script.constData(), script.size());
        stream.Finish();
    }
    if (!QFile::exists(again)) {
        if (!script.isEmpty())
            Fail("a written script left no file");
        return;
    }
    bool ok2 = false, capped2 = false;
    if (ReadSet(again, ok2, capped2) != script || !ok2)
        Fail("a script written again reads back differently");
}

} // namespace

KV_FUZZ_TARGET(CompressedScriptFuzz, "compressed_script", RunInput)
