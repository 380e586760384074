/*
 * Holds two process-wide slots, the maker of the base options frame and the installed factory, and
 * the functions that fill, read and empty them. Reading an empty slot raises EWindowsClassesError,
 * so registration has to come before use.
 */
#include "app/BaseWindowsClasses.h"

namespace
{

TAddOptionsFrameClass &BaseAddOptionsFrameSlot()
{
    // Built on the first call, so a unit that registers its class during static initialization
    // finds the slot ready whatever the order of the units.
    static TAddOptionsFrameClass slot;
    return slot;
}

std::unique_ptr<TBaseWindowsClasses> &GlobalWindowsClasses()
{
    static std::unique_ptr<TBaseWindowsClasses> instance;
    return instance;
}

} // namespace

TAddOptionsFrameClass TBaseWindowsClasses::GetAddOptionsFrameClass() const
{
    const TAddOptionsFrameClass &frameClass = BaseAddOptionsFrameSlot();
    if (!frameClass)
        throw EWindowsClassesError(QStringLiteral("The additional options frame is not registered."));
    return frameClass;
}

void SetBaseAddOptionsFrameClass(TAddOptionsFrameClass frameClass)
{
    BaseAddOptionsFrameSlot() = std::move(frameClass);
}

TBaseWindowsClasses *GetWindowsClasses()
{
    // The caller gets a plain pointer; it dangles once SetWindowsClasses or FreeWindowsClasses has
    // run.
    TBaseWindowsClasses *classes = GlobalWindowsClasses().get();
    if (!classes)
        throw EWindowsClassesError(
            QStringLiteral("The window classes of the server kind are not installed."));
    return classes;
}

bool WindowsClassesInstalled()
{
    return GlobalWindowsClasses() != nullptr;
}

void SetWindowsClasses(std::unique_ptr<TBaseWindowsClasses> classes)
{
    // The earlier factory goes first, so that no two live at once.
    GlobalWindowsClasses().reset();
    GlobalWindowsClasses() = std::move(classes);
}

void FreeWindowsClasses()
{
    GlobalWindowsClasses().reset();
}
