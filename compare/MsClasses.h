#pragma once

// The class factory of the SQL Server engine. InstallMsClasses, called once
// at start-up, sets the engine code to 3, installs the factory as the
// global one and makes the shell's window-class factory; ReleaseMsClasses
// undoes it at the end.
//
// The connection preferences, the preferences applier, the project options
// and the window-class factory belong to the application shell, which this
// layer cannot name: the shell hands them over as hooks at start-up, and
// until it does the factory answers none of them.

#include "compare/BaseClasses.h"

#include <functional>

class TMSDatabase;

// What the application shell adds to the SQL Server factory.
struct TMsShellClasses {
    TConnectionPrefsClass ConnectionPrefs;
    TAssignPrefsClass AssignPrefs;
    TBaseProjectOptionsClass ProjectOptions;
    // Makes the shell's window-class factory and stores it as that
    // factory's global instance; run while the SQL Server factory is
    // installed (at once when it already is).
    std::function<void()> InstallWindowsClasses;
    // Frees that instance; run when the factory is released.
    std::function<void()> ReleaseWindowsClasses;
};

// Installs the shell's hooks (empty members answer nothing). When the
// factory is installed already, the window-class factory is made now, after
// the one of earlier hooks has been released.
void SetMsShellClasses(TMsShellClasses classes);
TMsShellClasses GetMsShellClasses();

class TMsClasses : public TBaseClasses
{
public:
    TConnectionPrefsClass GetConnectionPrefsClass() const override;
    TAssignPrefsClass GetAssignPrefsClass() const override;
    TkvlDatabaseItemClass GetDatabaseItemClass() const override;
    TScriptExecuterClass GetScriptExecuterClass() const override;
    TMetaRepositoryClass GetRepositoryClass() const override;
    TkvlCompareOptionsClass GetCompareOptionsClass() const override;
    TBaseProjectOptionsClass GetProjectOptionsClass() const override;
    TMetaDatabaseClass GetDatabaseClass() const override;
    const TBaseCompareConsts *GetCompareConstsClass() const override;
    THostClass GetHostClass() const override;
    bool HasTransactions() const override { return true; }
    // The major versions of both servers are the same; a version that is
    // not determined (0) equals only another undetermined one. Asking may
    // connect a database to learn its version.
    bool SameServerVersion(TMetaDatabase *database1, TMetaDatabase *database2) const override;
};

// The major versions of two servers compared as SameServerVersion does.
bool SameMajorServerVersion(int version1, int version2);

// Start-up and end of the SQL Server engine. Installing again does nothing.
void InstallMsClasses();
void ReleaseMsClasses();
bool MsClassesInstalled();

// Installs the engine for a scope (tests, tools) and releases it after.
class TMsClassesScope
{
public:
    TMsClassesScope() { InstallMsClasses(); }
    ~TMsClassesScope() { ReleaseMsClasses(); }
    TMsClassesScope(const TMsClassesScope &) = delete;
    TMsClassesScope &operator=(const TMsClassesScope &) = delete;
};
