// The import of a registry export over any text: what an import writes
// into the key store is saved, and the saved file reads back to the same
// tree.
//
// fuzz-seeds: tests/fuzz/seeds/key_store/* tests/fixtures/*.reg
// fuzz-options: -runs=4000

#include "RegistryDump.h"
#include "common/StringListStorage.h"
#include "platform/KeyStore.h"

#include <QBuffer>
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
    kv::KeyStoreTesting::ForgetAll();
    QFile::remove(kv::KeyStoreFileName(HKEY_CURRENT_USER));

    QByteArray bytes = fuzz::Bytes(data, size);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    try {
        ImportRegFile(&buffer);
    } catch (const Exception &) {
    }

    QString imported;
    try {
        imported = fuzz::DumpStore();
        kv::TRegistry reg(HKEY_CURRENT_USER);
        reg.Flush();
    } catch (const ERegistryException &) {
        return;
    }
    kv::KeyStoreTesting::ForgetAll();
    QString reread;
    try {
        reread = fuzz::DumpStore();
    } catch (const ERegistryException &e) {
        std::fprintf(stderr, "registry import: the saved file does not read back: %s\n", e.what());
        std::abort();
    }
    if (reread != imported) {
        std::fprintf(
            stderr,
            "registry import: the saved file reads back to another tree\n--- imported\n%s--- read back\n%s",
            qPrintable(imported), qPrintable(reread));
        std::abort();
    }
}

} // namespace

KV_FUZZ_TARGET(RegImportFuzz, "key_store", RunInput)
