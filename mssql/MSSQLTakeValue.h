#pragma once

// The change test of the model's setters.

// Takes `value` into `field`; true when it differed, so that the caller
// records the change.
template <class T, class V> bool TakeValue(T &field, const V &value)
{
    if (value == field)
        return false;
    field = value;
    return true;
}
