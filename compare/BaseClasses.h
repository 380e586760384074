#pragma once

// The engine's class factory. The engine and the application never name a
// database engine's classes when they create the objects of a comparison:
// they ask the one installed factory, which the engine's start-up code
// installs (InstallGlobalClasses) and the end of the program releases
// (ReleaseGlobalClasses). Class references are factory functions.

#include "metadata/BaseMeta.h"

#include <QString>

#include <functional>
#include <memory>

class TBaseCompareConsts;
class TConnectionPrefs;
class TAssignPrefs;
class TBaseProjectOptions;
class TkvlCompareItem;
class TkvlCompareOptions;
class TkvlDatabaseItem;
class TMetaDatabase;
class TMetaRepository;
class THost;
class TScriptExecuter;

using TConnectionPrefsClass = std::function<std::unique_ptr<TConnectionPrefs>()>;
using TAssignPrefsClass = std::function<std::unique_ptr<TAssignPrefs>()>;
// The root compare item over the two databases of a comparison.
using TkvlDatabaseItemClass = std::function<std::unique_ptr<TkvlDatabaseItem>(
    TMetaDatabase *source, TkvlCompareOptions *options, TMetaDatabase *target)>;
// An executer of the scripts of an item in a direction (0 or 1).
using TScriptExecuterClass =
    std::function<std::unique_ptr<TScriptExecuter>(TkvlCompareItem *item, int direction)>;
using TMetaRepositoryClass = std::function<std::unique_ptr<TMetaRepository>()>;
using TkvlCompareOptionsClass = std::function<std::unique_ptr<TkvlCompareOptions>()>;
using TBaseProjectOptionsClass = std::function<std::unique_ptr<TBaseProjectOptions>()>;
// A database object outside any collection.
using TMetaDatabaseClass = std::function<TMetaObjectPtr<TMetaDatabase>()>;
using THostClass = std::function<std::unique_ptr<THost>()>;

class TBaseClasses
{
public:
    virtual ~TBaseClasses() = default;

    virtual TConnectionPrefsClass GetConnectionPrefsClass() const = 0;
    virtual TAssignPrefsClass GetAssignPrefsClass() const = 0;
    virtual TkvlDatabaseItemClass GetDatabaseItemClass() const = 0;
    virtual TScriptExecuterClass GetScriptExecuterClass() const = 0;
    virtual TMetaRepositoryClass GetRepositoryClass() const = 0;
    virtual TkvlCompareOptionsClass GetCompareOptionsClass() const = 0;
    virtual TBaseProjectOptionsClass GetProjectOptionsClass() const = 0;
    virtual TMetaDatabaseClass GetDatabaseClass() const = 0;
    // The captions class, used without an instance of its own.
    virtual const TBaseCompareConsts *GetCompareConstsClass() const = 0;
    virtual THostClass GetHostClass() const = 0;
    // Whether the engine runs its scripts inside a transaction.
    virtual bool HasTransactions() const = 0;
    // A pass phrase already known for an SSH key file. False here: the
    // application then asks the user.
    virtual bool GetKeyPassphrase(const QString &keyFile, QString &passphrase) const { return false; }
    // Whether both databases are on servers of the same version.
    virtual bool SameServerVersion(TMetaDatabase *database1, TMetaDatabase *database2) const = 0;
    // Whether a connection's preferences use that SSH key file. False here.
    virtual bool ConnectionUsesKeyFile(TConnectionPrefs *prefs, const QString &keyFile) const { return false; }
    // Stores a pass phrase the user entered in the preferences. Nothing here.
    virtual void SetConnectionPassphrase(TConnectionPrefs *prefs, const QString &passphrase) const {}
};

// The installed factory; null before the installation and after the release.
TBaseClasses *GlobalClasses();
// Installs the factory, releasing one installed before.
void InstallGlobalClasses(std::unique_ptr<TBaseClasses> classes);
void ReleaseGlobalClasses();
// GlobalClasses, failing with Exception when no factory is installed.
TBaseClasses &RequireGlobalClasses();
