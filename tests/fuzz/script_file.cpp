// Script files as the SQL editor reads them: any bytes as a plain or a
// compressed script, read by the editor's loading thread with the charset
// given or detected. The thread must end with a whole text, a failure or
// no charset; a whole text must be what one read of the (inflated) bytes
// gives, and decoding in small pieces must give the same. The first byte
// of the input chooses the mode and the second the charset, the rest is
// the file.
//
// fuzz-seeds: tests/fuzz/seeds/charset/* tests/fuzz/seeds/compressed_script/*
// fuzz-options: -runs=3000

#include "FuzzSupport.h"
#include "common/CharsetEncoding.h"
#include "gui/EncodeThread.h"

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what, int charset)
{
    std::fprintf(stderr, "charset %d: %s\n", charset, what);
    std::abort();
}

QString WholeRead(const QByteArray &bytes, int charset)
{
    kv::TMemoryByteStream source(bytes);
    TEncoderStream stream(&source, nullptr, charset);
    QString text;
    stream.ReadTextAt(0, text, 0);
    return text;
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    if (size < 2)
        return;
    const int mode = data[0] % 4;
    const bool compressed = mode >= 2;
    const int charset = mode % 2 == 1 ? data[1] % CharsetCount : 0;
    const QByteArray file = fuzz::Bytes(data + 2, size - 2);
    const QString path =
        fuzz::WriteTempFile(compressed ? QStringLiteral("input.zsql") : QStringLiteral("input.sql"), file);

    TEncodeThread thread(nullptr, charset, false, path);
    thread.start();
    thread.WaitFor();

    QByteArray decoded = file;
    if (!thread.TempFileName().isEmpty()) {
        QFile temp(thread.TempFileName());
        if (temp.open(QIODevice::ReadOnly))
            decoded = temp.readAll();
        temp.close();
        QFile::remove(thread.TempFileName());
    }
    const int used = thread.Charset();
    if (thread.TextComplete()) {
        if (thread.Failed() || thread.DetectionFailed())
            Fail("a whole text from a failed load", used);
        if (used <= 0 || used >= CharsetCount)
            Fail("a text without a charset", used);
        QString text = thread.TakeText();
        try {
            if (text != WholeRead(decoded, used))
                Fail("the loaded text differs from one read of the file", used);
        } catch (const Exception &) {
            Fail("one read fails where the load did not", used);
        }
        // Pieces of a few units give the same text.
        kv::TMemoryByteStream source(decoded);
        QString pieces;
        if (!DecodeScriptStream(source, used, nullptr, {}, pieces, 1 + data[1] % 7) || pieces != text)
            Fail("decoding in pieces differs", used);
    } else if (!thread.Failed() && !thread.DetectionFailed()) {
        Fail("a load ended with nothing to say", used);
    }
    QFile::remove(path);
}

} // namespace

KV_FUZZ_TARGET(ScriptFileFuzz, "script_file", RunInput)
