// Fuzz target of the project file reader and of the connection
// preferences' INI reader: any file either opens as a project or is refused
// with a message; a project that opened saves, holds no password in the
// file, and opens again from what was saved.
//
// fuzz-seeds: tests/fixtures/project-golden.vqx tests/fixtures/compare-default-options.vqx
// fuzz-options: -runs=3000

#include "app/MsProjectOptions.h"
#include "app/MsShellClasses.h"
#include "app/uSrvClassesKelvane.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/MsClasses.h"
#include "compare/MsDBKelvaneConsts.h"
#include "metadata/MetaDatabase.h"
#include "platform/IniFile.h"
#include "platform/SecretStore.h"

#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

namespace
{

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "project file: %s\n", what);
    std::abort();
}

void SetUpOnce()
{
    static const bool done = [] {
        fuzz::SilenceQt();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fuzz::TempPath() + QStringLiteral("/config")));
        kv::SetSecretStore(std::make_unique<kv::TMemorySecretStore>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        InstallMsShellClasses();
        InstallMsClasses();
        return true;
    }();
    (void)done;
}

void CheckNoPassword(const QString &path)
{
    kv::TMemIniFile saved(path);
    for (const char *section : {"Etalon", "Target"})
        if (!saved.ReadString(QString::fromLatin1(section), QStringLiteral("Password"), QString()).isEmpty())
            Fail("a password in the saved file");
}

void ReadPrefs(const QByteArray &bytes)
{
    kv::TMemIniFile ini{QString()};
    ini.SetText(kv::DecodeUtf8OrWindows1252(bytes));
    for (int form = 0; form < 4; ++form) {
        TMsConnectionPrefsKelvane prefs;
        prefs.SavePassword = (form & 1) != 0;
        prefs.ReadFromIni(ini, QStringLiteral("Etalon"), form >= 2, (form & 1) != 0);
        prefs.ReadFromIni(ini, QStringLiteral("Target"), form < 2, false);
        kv::TMemIniFile out{QString()};
        prefs.WriteToIni(out, QStringLiteral("Target"), true);
        if (!out.ReadString(QStringLiteral("Target"), QStringLiteral("Password"), QString()).isEmpty())
            Fail("a password in a written section");
    }
}

void LoadProject(const uint8_t *data, size_t size)
{
    SetUpOnce();
    const QByteArray bytes = fuzz::Bytes(data, size);
    ReadPrefs(bytes);
    const QString path = fuzz::WriteTempFile(QStringLiteral("input.vqx"), bytes);
    TMsProjectOptions options;
    try {
        options.LoadFromFile(path);
    } catch (const Exception &e) {
        if (e.Message().isEmpty())
            Fail("a refused file without a message");
        return;
    }
    const QString saved = fuzz::TempPath() + QStringLiteral("/saved.vqx");
    try {
        options.SaveToFile(saved, true);
    } catch (const EProjectFileError &e) {
        // A value the file format cannot hold (a lone carriage return read
        // from inside a line) is refused with a message.
        if (e.Message().isEmpty())
            Fail("a refused save without a message");
        return;
    }
    CheckNoPassword(saved);
    TMsProjectOptions again;
    try {
        again.LoadFromFile(saved);
    } catch (const Exception &) {
        Fail("a saved project does not open");
    }
    if (again.GetExcludedObjects(0) != options.GetExcludedObjects(0) ||
        again.GetExcludedObjects(1) != options.GetExcludedObjects(1))
        Fail("the excluded objects changed on the way through the file");
    if (again.GetSourceDatabase()->GetHost() != options.GetSourceDatabase()->GetHost())
        Fail("the source server changed on the way through the file");
}

} // namespace

KV_FUZZ_TARGET(ProjectFileFuzz, "project_file", LoadProject)
