// Compressed script files: the volume format checked with an independent
// inflater (Python's zlib), roll-over into volumes, the volume-name hook,
// reading sets back, header-only volumes, stopping and charset conversion.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <iconv.h>

#include "QStringPrinter.h"
#include "common/CharsetEncoding.h"
#include "gui/CompressedFileStream.h"

namespace
{
QByteArray ReadCompressedFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QByteArray Utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Python's zlib inflating the bytes of a file from offset 9; empty when
// Python is not there.
bool PythonInflate(const QString &path, QByteArray &result)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return false;
    QProcess p;
    p.start(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, zlib\n"
                                    "data = open(sys.argv[1], 'rb').read()[9:]\n"
                                    "sys.stdout.buffer.write(zlib.decompress(data))\n"),
                     path});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    result = p.readAllStandardOutput();
    return true;
}

// The editor's way of saving: FF FE, then every line with CR LF as UTF-16.
void WriteScript(TCompressedFileStream &stream, const QStringList &lines, bool bom)
{
    if (bom)
        stream.Write("\xFF\xFE", 2);
    for (const QString &line : lines) {
        const QByteArray bytes = Utf16(line + QStringLiteral("\r\n"));
        stream.Write(bytes.constData(), bytes.size());
    }
}

QString RandomText(int chars)
{
    QRandomGenerator rng(42);
    QString s;
    s.reserve(chars);
    for (int i = 0; i < chars; ++i)
        s += QChar(char16_t(0x20 + rng.bounded(0x3000)));
    return s;
}
} // namespace

TEST(CompressedFiles, AScriptUnderTheLimitIsOneFileThatZlibInflates)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("script.zsql"));
    const QStringList lines = {QStringLiteral("SELECT 1"),
                               QStringLiteral("-- \u041F\u0440\u0438\u0432\u0435\u0442")};
    {
        TCompressedFileStream stream(zclFastest, 0xFFFFFFFFLL, path);
        WriteScript(stream, lines, true);
        stream.Finish();
        EXPECT_EQ(stream.VolumeCount(), 1);
        EXPECT_THROW(stream.Read(nullptr, 1), Exception);
        try {
            char c;
            stream.Read(&c, 1);
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Compressed file stream can not read any data!"));
        }
    }
    const QByteArray file = ReadCompressedFile(path);
    ASSERT_GT(file.size(), 9);
    EXPECT_EQ(file.left(9), QByteArray("\x01\0\0\0\0\0\0\0\xFF", 9));
    EXPECT_TRUE(
        QDir(dir.path()).entryList({QStringLiteral("*.ZSQ*")}, QDir::Files | QDir::CaseSensitive).isEmpty());

    QByteArray inflated;
    if (!PythonInflate(path, inflated))
        GTEST_SKIP() << "python3 is not installed";
    EXPECT_EQ(inflated,
              QByteArray("\xFF\xFE") + Utf16(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
}

TEST(CompressedFiles, ASmallLimitMakesVolumesThatReadBackWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.zsql"));
    QStringList lines;
    const QString text = RandomText(512 * 1024); // 1 MB of UTF-16
    for (int i = 0; i < text.size(); i += 100)
        lines.append(text.mid(i, 100));
    QByteArray written("\xFF\xFE");
    for (const QString &line : lines)
        written += Utf16(line + QStringLiteral("\r\n"));
    int volumes = 0;
    {
        TCompressedFileStream stream(zclDefault, 64, path);
        WriteScript(stream, lines, true);
        stream.Finish();
        volumes = stream.VolumeCount();
    }
    ASSERT_GT(volumes, 2);
    for (int n = 1; n < volumes; ++n) {
        const QString name = dir.filePath(QStringLiteral("big.ZSQ%1").arg(n));
        ASSERT_TRUE(QFile::exists(name)) << name.toStdString();
        QByteArray part;
        if (PythonInflate(name, part))
            EXPECT_FALSE(part.isEmpty()) << "volume " << n << " is a complete zlib stream";
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("big.ZSQ%1").arg(volumes))));

    TDecompressor reader(path, nullptr, dir.filePath(QStringLiteral("out.tmp")));
    int starts = 0;
    reader.OnProgress = [&](TDecompressor *, const QString &name, qint64, qint64 position) {
        EXPECT_EQ(name, path);
        starts += position < 0;
    };
    const QString out = reader.Decompress();
    EXPECT_EQ(ReadCompressedFile(out), written);
    EXPECT_EQ(starts, volumes);
}

TEST(CompressedFiles, TheVolumeNameHookKeepsTheFinalNamesUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.zsql"));
    auto hook = [&](const QString &first, int number) {
        return dir.filePath(QStringLiteral("tmp-%1-%2").arg(QFileInfo(first).fileName()).arg(number));
    };
    const QString chunk = RandomText(40000);
    TCompressedFileStream stream(zclNone, 64, path, hook);
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = Utf16(chunk);
        stream.Write(bytes.constData(), bytes.size());
    }
    stream.Finish();
    EXPECT_EQ(stream.VolumeCount(), 3);
    EXPECT_EQ(stream.VolumePaths(), QStringList({hook(path, 0), hook(path, 1), hook(path, 2)}));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("s.*")}, QDir::Files), QStringList());
    for (const QString &p : stream.VolumePaths())
        EXPECT_TRUE(QFile::exists(p));
}

TEST(CompressedFiles, HeaderOnlyVolumesAreSkippedAndShortOnesRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zsql"));
    auto writeVolume = [](const QString &name, const QByteArray &data) {
        TCompressedFileStream s(zclMax, 0xFFFFFFFFLL, name);
        s.Write(data.constData(), data.size());
    };
    writeVolume(path, "first;");
    WriteFile(dir.filePath(QStringLiteral("a.ZSQ1")), QByteArray(9, '\0'));
    writeVolume(dir.filePath(QStringLiteral("a.ZSQ2")), "third");
    TDecompressor reader(path, nullptr, dir.filePath(QStringLiteral("out.tmp")));
    EXPECT_EQ(ReadCompressedFile(reader.Decompress()), QByteArray("first;third"));
    EXPECT_EQ(reader.VolumesRead(), 3);

    struct TCase {
        const char *what;
        QByteArray second;
    } bad[] = {
        {"shorter than its header", QByteArray(5, '\0')},
        {"not zlib data", QByteArray(9, '\0') + QByteArray("garbage!")},
        {"a cut zlib stream", QByteArray()},
    };
    {
        QTemporaryDir d2;
        const QString full = d2.filePath(QStringLiteral("x.zsql"));
        writeVolume(full, QByteArray(5000, 'q') + "tail");
        bad[2].second = ReadCompressedFile(full).left(12);
    }
    for (const TCase &c : bad) {
        SCOPED_TRACE(c.what);
        WriteFile(dir.filePath(QStringLiteral("a.ZSQ1")), c.second);
        TDecompressor r(path, nullptr, dir.filePath(QStringLiteral("out2.tmp")));
        EXPECT_THROW(r.Decompress(), ECompressedFileError);
    }
}

TEST(CompressedFiles, TheStopFlagEndsTheCopyAndTheVolumes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.zsql"));
    {
        TCompressedFileStream s(zclFastest, 0xFFFFFFFFLL, path);
        const QByteArray data(10000, 'a');
        s.Write(data.constData(), data.size());
    }
    QFile::copy(path, dir.filePath(QStringLiteral("s.ZSQ1")));
    std::atomic<bool> stop{false};
    TDecompressor reader(path, &stop, dir.filePath(QStringLiteral("out.tmp")));
    reader.OnProgress = [&](TDecompressor *, const QString &, qint64, qint64 position) {
        if (position >= 0)
            stop = true;
    };
    const QByteArray out = ReadCompressedFile(reader.Decompress());
    EXPECT_EQ(out.size(), TDecompressor::ChunkSize);
    EXPECT_EQ(reader.VolumesRead(), 1);
}

TEST(CompressedFiles, ConvertedWritesHoldTheCharsetsBytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.zsql"));
    const int charset = CharsetIndexByName(QStringLiteral("cp1251 (Windows Cyrillic)"));
    ASSERT_GT(charset, 0);
    const QStringList lines = {QStringLiteral("SELECT N'\u041F\u0440\u0438\u0432\u0435\u0442'"),
                               QStringLiteral("GO")};
    {
        TCompressedFileStream s(zclFastest, 0xFFFFFFFFLL, path);
        s.Convert = true;
        s.Charset = charset;
        WriteScript(s, lines, false);
    }
    TDecompressor reader(path, nullptr, dir.filePath(QStringLiteral("out.tmp")));
    const QByteArray out = ReadCompressedFile(reader.Decompress());

    const QByteArray source = Utf16(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    iconv_t cd = iconv_open("CP1251", "UTF-16LE");
    ASSERT_NE(cd, iconv_t(-1));
    QByteArray expected(source.size() * 2, '\0');
    char *in = const_cast<char *>(source.constData());
    size_t inLeft = size_t(source.size());
    char *o = expected.data();
    size_t outLeft = size_t(expected.size());
    ASSERT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), size_t(-1));
    iconv_close(cd);
    expected.resize(expected.size() - qsizetype(outLeft));
    EXPECT_EQ(out, expected);
}
