/*
 * Fills one set of factories, hands it over, then makes the separate frame and thread
 * registrations. The factories capture nothing and build nothing yet; each call makes a new object
 * that the caller owns.
 */
#include "app/MsShellClasses.h"

#include "app/ConnectFrame.h"
#include "app/MSAssignPrefs.h"
#include "app/MsAddOptionsFrm.h"
#include "app/MsProjectOptions.h"
#include "app/MsWindowsClasses.h"
#include "app/fruMsSrvConnectKelvane.h"
#include "app/uKelvaneProcessThread.h"
#include "app/uSrvClassesKelvane.h"
#include "compare/MsClasses.h"

void InstallMsShellClasses()
{
    TMsShellClasses classes;
    classes.ConnectionPrefs = []() -> std::unique_ptr<TConnectionPrefs> {
        return std::make_unique<TMsConnectionPrefsKelvane>();
    };
    classes.AssignPrefs = []() -> std::unique_ptr<TAssignPrefs> {
        return std::make_unique<TMSAssignPrefs>();
    };
    classes.ProjectOptions = []() -> std::unique_ptr<TBaseProjectOptions> {
        return std::make_unique<TMsProjectOptions>();
    };
    classes.InstallWindowsClasses = &InstallMsWindowsClasses;
    classes.ReleaseWindowsClasses = &ReleaseMsWindowsClasses;
    // The set is moved away here, so a new slot has to be filled above this line.
    SetMsShellClasses(std::move(classes));
    RegisterAddOptionsFrameClasses();
    RegisterMsKelvaneProcessThread();
    RegisterConnectFrameClasses();
    RegisterWizardConnectionFrameClass();
}
