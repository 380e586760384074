// The INI reader over any file: every section and key reads, and the text
// that a load gives is stable: saved to the file and loaded again, or set
// again as the content, it stays the same.
//
// fuzz-seeds: tests/fixtures/*.ini tests/fixtures/*.vqx
// fuzz-options: -runs=6000

#include "FuzzSupport.h"
#include "platform/IniFile.h"

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "ini file: %s\n", what);
    std::abort();
}

void ReadAll(const kv::TCustomIniFile &ini)
{
    for (const QString &section : ini.ReadSections()) {
        if (!ini.SectionExists(section))
            Fail("a listed section does not exist");
        ini.ReadSectionValues(section);
        int typed = 0;
        for (const QString &key : ini.ReadSection(section)) {
            if (!ini.ValueExists(section, key))
                Fail("a listed key does not exist");
            ini.ReadString(section, key, QString());
            // The typed readers on the first keys of each section.
            if (++typed > 8)
                continue;
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0.0);
        }
    }
}

void RunInput(const uint8_t *data, size_t size)
{
    fuzz::SilenceQt();
    const QString path = fuzz::WriteTempFile(QStringLiteral("fuzz.ini"), fuzz::Bytes(data, size));
    QString loaded;
    try {
        kv::TMemIniFile ini(path);
        ReadAll(ini);
        loaded = ini.ToText();
        ini.SetText(loaded);
        if (ini.ToText() != loaded)
            Fail("setting the text of a load changes it");
        ini.UpdateFile();
    } catch (const EIniFileException &) {
        return;
    }
    // Saved as UTF-8, a text that starts with U+FEFF begins with the bytes
    // of a byte-order mark, which a load drops.
    if (loaded.startsWith(QChar(0xFEFF)))
        return;
    kv::TMemIniFile again(path);
    ReadAll(again);
    if (again.ToText() != loaded)
        Fail("a saved file reads back with another text");
}

} // namespace

KV_FUZZ_TARGET(IniFileFuzz, "ini_file", RunInput)
