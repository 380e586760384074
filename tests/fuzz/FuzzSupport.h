#pragma once

// Helpers shared by the fuzz targets (header only: every .cpp of this
// folder is a target of its own).
//
// A target defines a function that takes one input and ends with
// KV_FUZZ_TARGET(Suite, "seed folder", function). In the fuzz build
// (KV_FUZZING) that is the libFuzzer entry point; in the test build, where
// one executable links every target of the folder, it is a test that runs
// the function over the target's seeds, the fixture files and the sample
// scripts.

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

namespace fuzz
{

// Drops Qt's warnings, so that a run prints only libFuzzer's lines.
inline void SilenceQt()
{
    static const bool done = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
        return true;
    }();
    (void)done;
}

// A folder of this process for readers that take a file; removed at exit.
// It is made in memory (/dev/shm) where the system has it, so that the
// readers' synchronous saves cost no disk writes.
inline const QString &TempPath()
{
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/kv-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/kv-fuzz-XXXXXX"));
    if (!dir.isValid())
        qFatal("cannot make a temporary folder");
    static const QString path = dir.path();
    return path;
}

// Writes the bytes to a file under TempPath() and answers its path.
inline QString WriteTempFile(const QString &name, const QByteArray &bytes)
{
    const QString path = TempPath() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
    file.close();
    return path;
}

inline QByteArray Bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The bytes as text for readers of text: UTF-8 (what the seed files are),
// or, behind FF FE, UTF-16 little-endian taken unit by unit, so that any
// unit, unpaired surrogates included, can reach the reader.
inline QString Text(const uint8_t *data, size_t size)
{
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString text(qsizetype((size - 2) / 2), Qt::Uninitialized);
        for (size_t i = 2; i + 1 < size; i += 2)
            text[qsizetype((i - 2) / 2)] = QChar(char16_t(data[i] | data[i + 1] << 8));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

// The files of tests/fuzz/seeds/<folder>, tests/fixtures and the sample
// scripts (when present), each read whole.
inline QByteArrayList ReplayInputs(const char *folder)
{
    QByteArrayList inputs;
#if defined(KV_FIXTURES_DIR)
    QStringList dirs = {QStringLiteral(KV_FIXTURES_DIR "/../fuzz/seeds/") + QLatin1String(folder),
                        QStringLiteral(KV_FIXTURES_DIR)};
#if defined(KV_SAMPLES_DIR)
    dirs << QStringLiteral(KV_SAMPLES_DIR);
#endif
    for (const QString &dir : dirs) {
        QStringList files;
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &path : files) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                inputs << file.readAll();
        }
    }
#endif
    return inputs;
}

} // namespace fuzz

#if defined(KV_FUZZING)
#define KV_FUZZ_TARGET(Suite, seedFolder, function)                                                          \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)                                  \
    {                                                                                                        \
        function(data, size);                                                                                \
        return 0;                                                                                            \
    }
#else
#include <gtest/gtest.h>
#define KV_FUZZ_TARGET(Suite, seedFolder, function)                                                          \
    TEST(Suite, ReadsItsSeedsFixturesAndSamples)                                                             \
    {                                                                                                        \
        for (const QByteArray &input : fuzz::ReplayInputs(seedFolder))                                       \
            function(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));            \
    }
#endif
