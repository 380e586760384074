#include "gui/CompressedFileStream.h"

#include "common/CharsetEncoding.h"
#include "common/TempFiles.h"
#include "metadata/MetaUtils.h"

#include <QFileInfo>

namespace
{
QString ZlibMessage(const z_stream &zs, int code)
{
    const char *msg = zs.msg ? zs.msg : zError(code);
    return QString::fromLatin1(msg ? msg : "zlib error");
}
} // namespace

int ZlibLevelOf(TCompressionLevel level)
{
    switch (level) {
    case zclNone:
        return 0;
    case zclFastest:
        return 1;
    case zclMax:
        return 9;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

QByteArray TCompressedFileHeader::Stored() const
{
    QByteArray bytes(StoredSize, '\0');
    bytes[0] = char(Level);
    bytes[8] = char(VolumeSizeLimit & 0xFF);
    return bytes;
}

TCompressedFileHeader TCompressedFileHeader::FromStored(const QByteArray &bytes)
{
    TCompressedFileHeader h;
    if (bytes.size() >= StoredSize) {
        h.Level = quint8(bytes[0]);
        h.VolumeSizeLimit = quint8(bytes[8]);
    }
    return h;
}

QString CompressedVolumeName(const QString &firstName, int number)
{
    return number <= 0 ? firstName : ChangeFileExtW(firstName, QStringLiteral(".ZSQ") + QString::number(number));
}

// ---- writing ---------------------------------------------------------------------

TCompressedFileStream::TCompressedFileStream(TCompressionLevel level, qint64 limit, const QString &fileName,
                                             TVolumeNameHook volumeName)
    : m_volumeName(std::move(volumeName)), m_firstName(fileName)
{
    m_header.Level = quint8(level);
    m_header.VolumeSizeLimit = limit;
    m_header.TargetFileName = fileName;
    if (!m_volumeName)
        m_volumeName = CompressedVolumeName;
    m_out.resize(BufferSize);
    m_nextVolume = 0;
    OpenVolume();
}

TCompressedFileStream::~TCompressedFileStream()
{
    try {
        Finish();
    } catch (const std::exception &) {
        // Finish() reports; a destructor does not.
    }
    if (m_zsOpen)
        deflateEnd(&m_zs);
}

void TCompressedFileStream::OpenVolume()
{
    const QString path = m_volumeName(m_firstName, m_nextVolume);
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw ECompressedFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, m_file.errorString()));
    m_volumes.append(path);
    ++m_nextVolume;
    m_fileSize = 0;
    m_volumeInput = 0;
    const QByteArray header = m_header.Stored();
    WriteFile(header.constData(), header.size());
    m_zs = z_stream{};
    const int rc = deflateInit(&m_zs, ZlibLevelOf(TCompressionLevel(m_header.Level)));
    if (rc != Z_OK)
        throw ECompressedFileError(ZlibMessage(m_zs, rc));
    m_zsOpen = true;
    m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
    m_zs.avail_out = uInt(m_out.size());
}

void TCompressedFileStream::WriteFile(const char *data, qint64 count)
{
    if (count <= 0)
        return;
    if (m_file.write(data, count) != count)
        throw ECompressedFileError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(m_file.fileName(), m_file.errorString()));
    m_fileSize += count;
}

void TCompressedFileStream::Deflate(const char *data, qint64 count, int flush)
{
    // The output collects in the buffer; a full buffer goes to the file,
    // and what is left at the end of the stream.
    m_zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    m_zs.avail_in = uInt(count);
    for (;;) {
        const int rc = deflate(&m_zs, flush);
        if (rc == Z_STREAM_ERROR)
            throw ECompressedFileError(ZlibMessage(m_zs, rc));
        if (m_zs.avail_out == 0) {
            WriteFile(m_out.constData(), m_out.size());
            m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_zs.avail_out = uInt(m_out.size());
            continue;
        }
        if (flush == Z_FINISH) {
            if (rc != Z_STREAM_END)
                continue;
            WriteFile(m_out.constData(), m_out.size() - m_zs.avail_out);
            m_zs.next_out = reinterpret_cast<Bytef *>(m_out.data());
            m_zs.avail_out = uInt(m_out.size());
            break;
        }
        if (m_zs.avail_in == 0)
            break;
    }
}

qint64 TCompressedFileStream::Write(const void *buffer, qint64 count)
{
    if (m_finished)
        throw ECompressedFileError(QStringLiteral("Compressed file stream is closed"));
    if (count <= 0)
        return 0;
    QByteArray data(static_cast<const char *>(buffer), count);
    if (Convert) {
        kv::TMemoryByteStream mem;
        if (Charset != CharsetUtf8)
            mem.Write("\xFF\xFE", 2);
        mem.Write(data.constData(), data.size());
        RecodeStreamFromUnicode(Charset, mem);
        data = mem.Data();
    }
    // Deflate in pieces that fit zlib's 32-bit counters.
    const char *p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const qint64 piece = std::min<qint64>(left, 1 << 30);
        Deflate(p, piece, Z_NO_FLUSH);
        p += piece;
        left -= piece;
    }
    m_volumeInput += data.size();
    if (m_fileSize >= m_header.VolumeSizeLimit) {
        CloseVolume();
        OpenVolume();
    }
    return count;
}

qint64 TCompressedFileStream::Read(void *, qint64)
{
    throw Exception(QStringLiteral("Compressed file stream can not read any data!"));
}

void TCompressedFileStream::CloseVolume()
{
    if (!m_zsOpen)
        return;
    const bool empty = m_volumeInput == 0;
    if (!empty)
        Deflate(nullptr, 0, Z_FINISH);
    deflateEnd(&m_zs);
    m_zsOpen = false;
    m_file.close();
    if (empty && m_fileSize == TCompressedFileHeader::StoredSize) {
        QFile::remove(m_file.fileName());
        m_volumes.removeLast();
    }
}

void TCompressedFileStream::Finish()
{
    if (m_finished)
        return;
    m_finished = true;
    CloseVolume();
}

// ---- reading -----------------------------------------------------------------------

TDecompressor::TDecompressor(const QString &firstVolume, const std::atomic<bool> *stop, const QString &tempFileName)
    : m_firstVolume(firstVolume), m_stop(stop), m_tempFileName(tempFileName)
{
}

QString TDecompressor::Decompress()
{
    QString name = m_tempFileName;
    if (name.isEmpty()) {
        name = CreateTempFile(QStringLiteral("zsq"), QStringLiteral(".tmp"));
        if (name.isEmpty())
            throw ECompressedFileError(QStringLiteral("Cannot create a temporary file"));
    }
    QFile out(name);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ECompressedFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(name, out.errorString()));
    m_tempFileName = name;
    DecompressTo(out);
    out.close();
    return name;
}

void TDecompressor::DecompressTo(QIODevice &out)
{
    const TVolumeNameHook names = VolumeName ? VolumeName : TVolumeNameHook(CompressedVolumeName);
    QString path = m_firstVolume;
    int number = 1;
    for (;;) {
        ReadVolume(path, out);
        path = names(m_firstVolume, number++);
        if (!QFileInfo::exists(path) || Stopped())
            break;
    }
}

void TDecompressor::ReadVolume(const QString &path, QIODevice &out)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw ECompressedFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(path, in.errorString()));
    const qint64 size = in.size();
    const QByteArray header = in.read(TCompressedFileHeader::StoredSize);
    if (header.size() < TCompressedFileHeader::StoredSize)
        throw ECompressedFileError(QStringLiteral("Stream read error: \"%1\" is shorter than its header").arg(path));
    m_header = TCompressedFileHeader::FromStored(header);
    ++m_volumesRead;
    if (size == TCompressedFileHeader::StoredSize)
        return; // a volume of its header only
    if (OnProgress)
        OnProgress(this, m_firstVolume, size, -1);

    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK)
        throw ECompressedFileError(ZlibMessage(zs, rc));
    struct TEnd {
        z_stream &zs;
        ~TEnd() { inflateEnd(&zs); }
    } end{zs};

    QByteArray input;
    char chunk[ChunkSize];
    bool streamEnd = false;
    bool inputDone = false;
    // Read 1024 bytes of inflated data at a time; stop between chunks.
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = ChunkSize;
        while (zs.avail_out > 0 && !streamEnd) {
            if (zs.avail_in == 0) {
                if (inputDone)
                    break;
                input = in.read(ChunkSize * 4);
                if (input.isEmpty()) {
                    inputDone = true;
                    break;
                }
                zs.next_in = reinterpret_cast<Bytef *>(input.data());
                zs.avail_in = uInt(input.size());
            }
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                streamEnd = true;
            } else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
                throw ECompressedFileError(ZlibMessage(zs, rc == Z_NEED_DICT ? Z_DATA_ERROR : rc));
            }
            if (OnProgress)
                OnProgress(this, m_firstVolume, size, in.pos() - zs.avail_in);
        }
        const qint64 produced = ChunkSize - zs.avail_out;
        if (produced > 0 && out.write(chunk, produced) != produced)
            throw ECompressedFileError(QStringLiteral("Cannot write the decompressed script. %1").arg(out.errorString()));
        if (produced < ChunkSize || Stopped())
            break;
    }
    if (!streamEnd && !Stopped())
        throw ECompressedFileError(QStringLiteral("Compressed data of \"%1\" is incomplete").arg(path));
}
