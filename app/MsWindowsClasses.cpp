/*
 * Keeps the registered SQL Server frame and thread classes in one shared set of slots and serves
 * them through TMsWindowsClasses. Registration has to come before use: a getter that finds its
 * slot empty raises. The factory object holds no state of its own, so replacing or freeing it
 * leaves the registrations in place.
 */
#include "app/MsWindowsClasses.h"

namespace
{

TMsWindowClassSlots &MsWindowClassSlots()
{
    // Built on the first call, so it exists even for a registration made while other units'
    // globals are still being set up.
    static TMsWindowClassSlots registered;
    return registered;
}

[[noreturn]] void RaiseMsClassUnset(const char *what)
{
    throw EWindowsClassesError(QStringLiteral("The ") + QLatin1String(what) +
                               QStringLiteral(" of SQL Server is not registered."));
}

} // namespace

void SetMsAddOptionsFrameClass(TAddOptionsFrameClass frameClass)
{
    MsWindowClassSlots().AddOptionsFrame = std::move(frameClass);
}

void SetMsConnectFrameClass(TConnectFrameClass frameClass)
{
    MsWindowClassSlots().ConnectFrame = std::move(frameClass);
}

void SetMsProcessThreadClass(TProcessThreadClass threadClass)
{
    MsWindowClassSlots().ProcessThread = std::move(threadClass);
}

// Answers a copy, so a caller can keep the current set and put it back later with
// SetMsWindowClassSlots.
TMsWindowClassSlots GetMsWindowClassSlots()
{
    return MsWindowClassSlots();
}

void SetMsWindowClassSlots(TMsWindowClassSlots classes)
{
    MsWindowClassSlots() = std::move(classes);
}

TAddOptionsFrameClass TMsWindowsClasses::GetAddOptionsFrameClass() const
{
    const TAddOptionsFrameClass &frameClass = MsWindowClassSlots().AddOptionsFrame;
    if (!frameClass)
        RaiseMsClassUnset("additional options frame");
    return frameClass;
}

QWidget *TMsWindowsClasses::CreateConnectFrame(QWidget *owner, TConnectionPrefs *prefs, int side,
                                               TCompareProjectModel *project) const
{
    const TConnectFrameClass &frameClass = MsWindowClassSlots().ConnectFrame;
    if (!frameClass)
        RaiseMsClassUnset("connect frame");
    QWidget *frame = frameClass(owner, prefs, side, project);
    // The registered function may answer null; that becomes an exception here, so a caller that
    // gets a result has a frame.
    if (!frame)
        throw EWindowsClassesError(QStringLiteral("The connect frame of SQL Server could not be made."));
    return frame;
}

TProcessThreadClass TMsWindowsClasses::GetProcessThreadClass() const
{
    const TProcessThreadClass &threadClass = MsWindowClassSlots().ProcessThread;
    if (!threadClass)
        RaiseMsClassUnset("comparison thread");
    return threadClass;
}

void InstallMsWindowsClasses()
{
    SetWindowsClasses(std::make_unique<TMsWindowsClasses>());
}

void ReleaseMsWindowsClasses()
{
    FreeWindowsClasses();
}
