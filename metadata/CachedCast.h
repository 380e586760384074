#pragma once

// A dynamic_cast whose answer is kept per thread for the last dynamic class
// asked, as the offset from the source pointer to the target: the same for
// every object of one class, since no class of the model inherits
// virtually. For casts made once per row or per item of a load, where the
// classes asked change seldom and a failing or deep cast compares type
// names at every level.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>

template <class To, class From> To *CachedDynamicCast(From *object)
{
    if (!object)
        return nullptr;
    constexpr std::ptrdiff_t kNone = PTRDIFF_MIN;
    thread_local const std::type_info *lastClass = nullptr;
    thread_local std::ptrdiff_t lastOffset = kNone;
    const std::type_info &type = typeid(*object);
    if (&type != lastClass) {
        To *cast = dynamic_cast<To *>(object);
        lastOffset = cast ? reinterpret_cast<const char *>(cast) - reinterpret_cast<const char *>(object) : kNone;
        lastClass = &type;
    }
    if (lastOffset == kNone)
        return nullptr;
    return reinterpret_cast<To *>(reinterpret_cast<char *>(const_cast<std::remove_cv_t<From> *>(object)) +
                                  lastOffset);
}
