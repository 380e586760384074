#pragma once

// The shell's window-class factory: the engine-specific windows and the
// comparison thread come from it, so the shell never names the classes of
// one server kind. TBaseWindowsClasses declares the operations; one
// instance of the server kind's factory (TMsWindowsClasses) is installed as
// the global one while the engine's class factory is (InstallMsClasses runs
// the hook that makes it, ReleaseMsClasses the hook that frees it).
//
// The frames and the thread are built in their own units, which register
// their classes here at start-up; an operation whose class is not
// registered raises EWindowsClassesError.

#include "platform/Exception.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;
class TBaseProjectOptions;
class TCompareProjectModel;
class TConnectionPrefs;

KV_DECLARE_EXCEPTION(EWindowsClassesError, Exception)

// The thread of one comparison phase as the project model drives it. It is
// made stopped, gets its settings before it runs, and starts on Start().
class IProcessThread
{
public:
    virtual ~IProcessThread() = default;
    virtual void Start() = 0;
    // Asks the run to stop; returns at once.
    virtual void Stop() = 0;
    // Waits until the run has ended.
    virtual void WaitFor() = 0;
    virtual bool IsFinished() const = 0;
    // Empty, the message of the error that ended the run, or the text of a
    // stop.
    virtual QString GetErrorText() const = 0;
};

// What a phase's thread is made with.
struct TProcessThreadParams {
    // The progress view that shows the run (not owned).
    QObject *ProgressView = nullptr;
    // 0 analyse, 1 compare.
    int Mode = 0;
    TCompareProjectModel *Project = nullptr;
    TBaseProjectOptions *Options = nullptr;
    // Phase 0 first rebuilds the root item's compare collections.
    bool RebuildCollections = false;
    // Runs on the main thread when the run has ended.
    std::function<void()> OnTerminate;
};

// Class references of the factory.
using TProcessThreadClass =
    std::function<std::unique_ptr<IProcessThread>(const TProcessThreadParams &params)>;
// Makes the additional options frame of the compare options page on
// `owner` (which owns it).
using TAddOptionsFrameClass = std::function<QWidget *(QWidget *owner)>;
// Makes the connect frame of one side (0 source, 1 target) of a project on
// `owner` (which owns it), editing `prefs`.
using TConnectFrameClass = std::function<QWidget *(QWidget *owner, TConnectionPrefs *prefs, int side,
                                                   TCompareProjectModel *project)>;

class TBaseWindowsClasses
{
public:
    virtual ~TBaseWindowsClasses() = default;

    // The base additional options frame (SetBaseAddOptionsFrameClass).
    virtual TAddOptionsFrameClass GetAddOptionsFrameClass() const;
    virtual QWidget *CreateConnectFrame(QWidget *owner, TConnectionPrefs *prefs, int side,
                                        TCompareProjectModel *project) const = 0;
    virtual TProcessThreadClass GetProcessThreadClass() const = 0;
};

// The class of the base additional options frame, registered by its unit;
// empty removes it.
void SetBaseAddOptionsFrameClass(TAddOptionsFrameClass frameClass);

// The global factory; EWindowsClassesError while none is installed.
TBaseWindowsClasses *GetWindowsClasses();
bool WindowsClassesInstalled();
// Installs the global factory, freeing an earlier one.
void SetWindowsClasses(std::unique_ptr<TBaseWindowsClasses> classes);
// Frees the global factory; nothing when there is none.
void FreeWindowsClasses();
