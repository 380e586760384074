// Fuzz target of the settings tree's load: any key-store file in place of
// the user's settings either loads (and then saves again) or is refused
// with a message, and what loaded answers through the accessors within
// their ranges.
//
// fuzz-seeds: tests/fixtures/settings-default.reg tests/fixtures/compare-default-options.reg
// fuzz-options: -runs=2000

#include "compare/BaseClasses.h"
#include "compare/DbKelvaneTypes.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "gui/OptClasses.h"
#include "platform/KeyStore.h"

#include "FuzzSupport.h"

#include <QDir>

#include <cstdio>
#include <cstdlib>

namespace
{

class TFuzzClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override { return {}; }
    TAssignPrefsClass GetAssignPrefsClass() const override { return {}; }
    TkvlDatabaseItemClass GetDatabaseItemClass() const override { return {}; }
    TScriptExecuterClass GetScriptExecuterClass() const override { return {}; }
    TMetaRepositoryClass GetRepositoryClass() const override { return {}; }
    TkvlCompareOptionsClass GetCompareOptionsClass() const override
    {
        return [] { return std::unique_ptr<TkvlCompareOptions>(new TnewMsCompareOptions()); };
    }
    TBaseProjectOptionsClass GetProjectOptionsClass() const override { return {}; }
    TMetaDatabaseClass GetDatabaseClass() const override { return {}; }
    const TBaseCompareConsts *GetCompareConstsClass() const override { return TMsCompareConsts::Instance(); }
    THostClass GetHostClass() const override { return {}; }
    bool HasTransactions() const override { return true; }
    bool SameServerVersion(TMetaDatabase *, TMetaDatabase *) const override { return true; }
};

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "settings tree: %s\n", what);
    std::abort();
}

const QString &StoreFile()
{
    static const QString path = [] {
        fuzz::SilenceQt();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(fuzz::TempPath()));
        if (!GlobalClasses())
            InstallGlobalClasses(std::make_unique<TFuzzClasses>());
        InitCompareCaptions(TMsCompareConsts::Instance());
        TSettingsEnvironment &env = SettingsEnvironment();
        env.ProgramFile = [] { return fuzz::TempPath() + QStringLiteral("/no-program"); };
        env.VersionText = [] { return QStringLiteral("1.0.0"); };
        const QString file = kv::KeyStoreFileName(HKEY_CURRENT_USER);
        QDir().mkpath(QFileInfo(file).absolutePath());
        return file;
    }();
    return path;
}

void LoadTree(const uint8_t *data, size_t size)
{
    const QString &file = StoreFile();
    kv::KeyStoreTesting::ForgetAll();
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail("cannot write the input");
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    kv::KeyStoreTesting::ForgetAll();
    TAppSettings tree;
    tree.SetKeyPath(QStringLiteral("Software\\Quen\\MS SQL Database Kelvane"));
    const bool loaded = tree.Load();
    if (!loaded && tree.GetLastErrorMessage().isEmpty())
        Fail("a refused file without a message");
    if (tree.GetTabStops() <= 0)
        Fail("a tab width that is no positive number");
    const int schemes = tree.GetPreferences()->GetVisual()->GetSchemes()->Count();
    if (schemes < BuiltInSchemeCount)
        Fail("the built-in schemes are missing");
    if (tree.GetActiveSchemeIndex() >= schemes)
        Fail("the active scheme lies beyond the list");
    if (tree.GetKeyTemplates()->Count() == 0)
        Fail("no key templates");
    if (loaded)
        tree.Save();
    kv::KeyStoreTesting::ForgetAll();
}

} // namespace

KV_FUZZ_TARGET(SettingsTreeFuzz, "settings_tree", LoadTree)
