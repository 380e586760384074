/*
 * Builds the set of SQL Server classes the comparison engine works with, and switches it on and
 * off as the global set. The getters return a function that makes a fresh object, the shared
 * constants, or a hook that the shell stored in g_shell. The hooks and both flags are guarded by
 * g_lock; the shell's callbacks are copied under that lock and called after it is let go. Hooks
 * may be set before or after InstallMsClasses, and g_windowsClassesMade keeps track of whether
 * there is a window-class factory to release.
 */
#include "compare/MsClasses.h"

#include "common/AppConsts.h"
#include "compare/MsDBKelvaneConsts.h"
#include "compare/MsDBKelvaneOptions.h"
#include "compare/MsDBKelvaneRoot.h"
#include "compare/MsScriptExecuter.h"
#include "mssql/MSSQLDatabase.h"
#include "mssql/MSSQLHost.h"
#include "mssql/MSSQLRepository.h"

#include <mutex>

namespace
{

constexpr int kSqlServerEngineCode = 3;

// The hooks and the installation are set up and torn down on the main
// thread; the lock keeps a reader on another thread from seeing half a set.
std::mutex g_lock;
TMsShellClasses g_shell;
bool g_installed = false;
bool g_windowsClassesMade = false;

TMsShellClasses ShellClasses()
{
    // Returns a copy, so the caller can use a hook without holding the lock.
    std::lock_guard<std::mutex> lock(g_lock);
    return g_shell;
}

} // namespace

void SetMsShellClasses(TMsShellClasses classes)
{
    std::function<void()> release;
    std::function<void()> install;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // The old release hook is copied before g_shell is overwritten, since it belongs to the
        // factory that the old hooks made.
        if (g_windowsClassesMade)
            release = g_shell.ReleaseWindowsClasses;
        g_shell = std::move(classes);
        g_windowsClassesMade = g_installed && g_shell.InstallWindowsClasses;
        if (g_windowsClassesMade)
            install = g_shell.InstallWindowsClasses;
    }
    // The hooks run outside the lock: one that calls GetMsShellClasses would otherwise wait on a
    // mutex its own thread holds. Release comes first, so that it cannot free the instance the new
    // hook is about to store.
    if (release)
        release();
    if (install)
        install();
}

TMsShellClasses GetMsShellClasses()
{
    return ShellClasses();
}

TConnectionPrefsClass TMsClasses::GetConnectionPrefsClass() const
{
    return ShellClasses().ConnectionPrefs;
}

TAssignPrefsClass TMsClasses::GetAssignPrefsClass() const
{
    return ShellClasses().AssignPrefs;
}

TkvlDatabaseItemClass TMsClasses::GetDatabaseItemClass() const
{
    return [](TMetaDatabase *source, TkvlCompareOptions *options,
              TMetaDatabase *target) -> std::unique_ptr<TkvlDatabaseItem> {
        return NewDatabaseItem<TMsDatabaseItem>(source, options, target);
    };
}

TScriptExecuterClass TMsClasses::GetScriptExecuterClass() const
{
    return [](TkvlCompareItem *item, int direction) -> std::unique_ptr<TScriptExecuter> {
        auto executer = std::make_unique<TMsScriptExecuter>(item, direction);
        // A separate step that needs the fully built executer, so it cannot move into the
        // constructor call.
        executer->AfterConstruction();
        return executer;
    };
}

TMetaRepositoryClass TMsClasses::GetRepositoryClass() const
{
    return []() -> std::unique_ptr<TMetaRepository> { return std::make_unique<TMSRepository>(); };
}

TkvlCompareOptionsClass TMsClasses::GetCompareOptionsClass() const
{
    return []() -> std::unique_ptr<TkvlCompareOptions> { return std::make_unique<TnewMsCompareOptions>(); };
}

TBaseProjectOptionsClass TMsClasses::GetProjectOptionsClass() const
{
    return ShellClasses().ProjectOptions;
}

TMetaDatabaseClass TMsClasses::GetDatabaseClass() const
{
    return []() -> TMetaObjectPtr<TMetaDatabase> {
        return TMetaObjectPtr<TMetaDatabase>(NewMetaObject<TMSDatabase>().release());
    };
}

const TBaseCompareConsts *TMsClasses::GetCompareConstsClass() const
{
    return TMsCompareConsts::Instance();
}

THostClass TMsClasses::GetHostClass() const
{
    return []() -> std::unique_ptr<THost> { return std::make_unique<TMSHost>(); };
}

bool SameMajorServerVersion(int version1, int version2)
{
    return version1 == version2;
}

bool TMsClasses::SameServerVersion(TMetaDatabase *database1, TMetaDatabase *database2) const
{
    auto *first = dynamic_cast<TMSDatabase *>(database1);
    auto *second = dynamic_cast<TMSDatabase *>(database2);
    // A null database, or one of another engine, counts as version 0. So 15 and 15 match, 15 and 0
    // do not, and 0 and 0 do.
    const int version1 = first ? first->GetServerVersion() : 0;
    const int version2 = second ? second->GetServerVersion() : 0;
    return SameMajorServerVersion(version1, version2);
}

void InstallMsClasses()
{
    std::function<void()> install;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (g_installed)
            return;
        g_installed = true;
        SetEngineCode(kSqlServerEngineCode);
        InstallGlobalClasses(std::make_unique<TMsClasses>());
        g_windowsClassesMade = bool(g_shell.InstallWindowsClasses);
        if (g_windowsClassesMade)
            install = g_shell.InstallWindowsClasses;
    }
    if (install)
        install();
}

void ReleaseMsClasses()
{
    std::function<void()> release;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        if (!g_installed)
            return;
        g_installed = false;
        if (g_windowsClassesMade)
            release = g_shell.ReleaseWindowsClasses;
        g_windowsClassesMade = false;
    }
    // The window classes go before the global factory, the reverse of the order in which
    // InstallMsClasses made them.
    if (release)
        release();
    ReleaseGlobalClasses();
}

bool MsClassesInstalled()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_installed;
}
