/*
 * Holds the one factory through an atomic owning pointer: installing or releasing swaps the
 * pointer first and deletes the old factory afterwards, so callers must not keep a reference
 * across either call.
 */
#include "compare/BaseClasses.h"

#include "platform/Exception.h"

#include <atomic>

namespace
{
std::atomic<TBaseClasses *> g_classes{nullptr};
}

TBaseClasses *GlobalClasses()
{
    return g_classes.load(std::memory_order_acquire);
}

void InstallGlobalClasses(std::unique_ptr<TBaseClasses> classes)
{
    delete g_classes.exchange(classes.release(), std::memory_order_acq_rel);
}

void ReleaseGlobalClasses()
{
    delete g_classes.exchange(nullptr, std::memory_order_acq_rel);
}

TBaseClasses &RequireGlobalClasses()
{
    TBaseClasses *classes = GlobalClasses();
    if (!classes)
        throw Exception(QStringLiteral("The engine's class factory is not installed"));
    return *classes;
}
