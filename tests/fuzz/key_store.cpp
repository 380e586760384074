// The key-store file reader over any file: a file that reads is walked
// whole through the registry object, and after a change is saved, the file
// that the store wrote reads back to the same tree.
//
// fuzz-seeds: tests/fixtures/*.reg
// fuzz-options: -runs=25000

#include "RegistryDump.h"
#include "platform/KeyStore.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace
{

void RunInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        fuzz::UseTempKeyStore();
        return true;
    }();
    (void)ready;
    fuzz::SilenceQt();
    const QString file = kv::KeyStoreFileName(HKEY_CURRENT_USER);
    kv::KeyStoreTesting::ForgetAll();
    QFile::remove(file);
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file));
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    QString before;
    try {
        before = fuzz::DumpStore(QStringLiteral("FuzzWritten"));
        kv::TRegistry reg(HKEY_CURRENT_USER);
        reg.OpenKey(QStringLiteral("\\FuzzWritten"), true);
        reg.WriteString(QStringLiteral("Value"), QStringLiteral("written"));
        reg.Flush();
    } catch (const ERegistryException &) {
        return;
    }

    kv::KeyStoreTesting::ForgetAll();
    QString after;
    try {
        after = fuzz::DumpStore(QStringLiteral("FuzzWritten"));
    } catch (const ERegistryException &e) {
        std::fprintf(stderr, "key store: the saved file does not read back: %s\n", e.what());
        std::abort();
    }
    if (before != after) {
        std::fprintf(stderr,
                     "key store: the saved file reads back to another tree\n--- before\n%s--- after\n%s",
                     qPrintable(before), qPrintable(after));
        std::abort();
    }
}

} // namespace

KV_FUZZ_TARGET(KeyStoreFuzz, "key_store", RunInput)
