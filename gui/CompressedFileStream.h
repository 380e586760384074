#pragma once

// Compressed script files (".zsql"). A set is one or more volumes: the
// first has the script's name, the next ones the same name with the
// extension ".ZSQ" and the volume number (1, 2, ...). Every volume is a
// 9-byte header (the compression level 0..3, seven zero bytes, the low
// byte of the volume size limit) and one complete zlib stream; the script
// is the concatenation of the volumes' inflated data.
//
// TCompressedFileStream writes a set: a write-only stream that deflates
// what it is given and starts the next volume after a write that brought
// the current file to the size limit. TDecompressor reads a set back into
// one file.

#include "platform/Exception.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <zlib.h>

#include <atomic>
#include <functional>
#include <memory>

KV_DECLARE_EXCEPTION(ECompressedFileError, Exception)

enum TCompressionLevel : quint8 { zclNone = 0, zclFastest = 1, zclDefault = 2, zclMax = 3 };

// The zlib level of a compression level: 0, 1, zlib's default (-1) or 9.
int ZlibLevelOf(TCompressionLevel level);

struct TCompressedFileHeader {
    static constexpr int StoredSize = 9;
    quint8 Level = zclFastest;
    qint64 VolumeSizeLimit = 0;
    QString SourceFileName;
    QString TargetFileName;

    QByteArray Stored() const;
    static TCompressedFileHeader FromStored(const QByteArray &bytes);
};

// The name of volume `number` of the set whose first volume is `firstName`:
// the name itself for 0, otherwise its extension replaced by ".ZSQ" and the number.
QString CompressedVolumeName(const QString &firstName, int number);

// Where the writer puts volume `number` (0 the first) of the set named
// `firstName`; by default CompressedVolumeName. A save under temporary
// names gives other paths and renames them into place afterwards.
using TVolumeNameHook = std::function<QString(const QString &firstName, int number)>;

class TCompressedFileStream
{
public:
    static constexpr int BufferSize = 65536;

    // Creates (truncates) the first volume, writes its header and starts
    // its zlib stream. Raises ECompressedFileError when the file cannot be made.
    TCompressedFileStream(TCompressionLevel level, qint64 limit, const QString &fileName,
                          TVolumeNameHook volumeName = {});
    // Finishes the set; errors are swallowed here, so call Finish() to see them.
    ~TCompressedFileStream();
    TCompressedFileStream(const TCompressedFileStream &) = delete;
    TCompressedFileStream &operator=(const TCompressedFileStream &) = delete;

    // Convert: each write is UTF-16LE text, stored in `Charset` (an index
    // of the character-set table) instead of as written.
    bool Convert = false;
    int Charset = 0;

    // Returns count. Raises ECompressedFileError on a zlib or file error.
    qint64 Write(const void *buffer, qint64 count);
    // Always raises: the stream is write-only.
    qint64 Read(void *buffer, qint64 count);
    // The uncompressed bytes written into the current volume.
    qint64 GetSize() const { return m_volumeInput; }

    // Ends the zlib stream and closes the current volume; a volume that
    // received nothing is deleted (it would hold only its header).
    void Finish();
    // The volumes written and kept, and their paths, in order.
    int VolumeCount() const { return int(m_volumes.size()); }
    const QStringList &VolumePaths() const { return m_volumes; }
    const TCompressedFileHeader &Header() const { return m_header; }

private:
    void OpenVolume();
    void CloseVolume();
    void Deflate(const char *data, qint64 count, int flush);
    void WriteFile(const char *data, qint64 count);

    TCompressedFileHeader m_header;
    TVolumeNameHook m_volumeName;
    QString m_firstName;
    QFile m_file;
    z_stream m_zs{};
    bool m_zsOpen = false;
    QByteArray m_out;
    qint64 m_fileSize = 0;
    qint64 m_volumeInput = 0;
    int m_nextVolume = 1;
    QStringList m_volumes;
    bool m_finished = false;
};

class TDecompressor
{
public:
    static constexpr int ChunkSize = 1024;

    // `tempFileName` empty: a new temporary file ("zsq", ".tmp") is made.
    // `stop`, when given, ends the work between chunks and volumes.
    TDecompressor(const QString &firstVolume, const std::atomic<bool> *stop = nullptr,
                  const QString &tempFileName = QString());

    // (sender, first volume's name, volume size, read position or -1 at a volume's start).
    std::function<void(TDecompressor *sender, const QString &fileName, qint64 size, qint64 position)> OnProgress;
    // The names of the volumes after the first (by default CompressedVolumeName).
    TVolumeNameHook VolumeName;

    // Inflates the set into the temporary file and returns its name.
    // Raises ECompressedFileError when a volume cannot be read, is shorter
    // than its header or holds bad or incomplete zlib data; the temporary
    // file keeps what was written until then.
    QString Decompress();
    // The same into any writable device.
    void DecompressTo(QIODevice &out);

    const TCompressedFileHeader &Header() const { return m_header; }
    int VolumesRead() const { return m_volumesRead; }

private:
    bool Stopped() const { return m_stop && m_stop->load(); }
    void ReadVolume(const QString &path, QIODevice &out);

    QString m_firstVolume;
    const std::atomic<bool> *m_stop;
    QString m_tempFileName;
    TCompressedFileHeader m_header;
    int m_volumesRead = 0;
};
