#pragma once

// The window-class factory of SQL Server. Its frames and its thread are
// registered by the units that build them (SetMsWindowClassSlots or the
// single setters); an operation whose class is not registered raises
// EWindowsClassesError.

#include "app/BaseWindowsClasses.h"

struct TMsWindowClassSlots {
    TAddOptionsFrameClass AddOptionsFrame;
    TConnectFrameClass ConnectFrame;
    TProcessThreadClass ProcessThread;
};

void SetMsAddOptionsFrameClass(TAddOptionsFrameClass frameClass);
void SetMsConnectFrameClass(TConnectFrameClass frameClass);
void SetMsProcessThreadClass(TProcessThreadClass threadClass);
TMsWindowClassSlots GetMsWindowClassSlots();
void SetMsWindowClassSlots(TMsWindowClassSlots classes);

class TMsWindowsClasses : public TBaseWindowsClasses
{
public:
    TAddOptionsFrameClass GetAddOptionsFrameClass() const override;
    QWidget *CreateConnectFrame(QWidget *owner, TConnectionPrefs *prefs, int side,
                                TCompareProjectModel *project) const override;
    TProcessThreadClass GetProcessThreadClass() const override;
};

// The hooks that the shell's classes hand to the SQL Server engine: make
// the global TMsWindowsClasses, and free it.
void InstallMsWindowsClasses();
void ReleaseMsWindowsClasses();
