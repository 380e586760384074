#pragma once

// File masks as the desktop's file dialogs know them, used for name
// filters: "*" matches any run of characters, "?" any one character, and
// "[...]" one character of a set ("[a-c]" ranges, "[!a]" or "[^a]" any
// character but those). The whole name must match; letter case is ignored.

#include "platform/Exception.h"

#include <QString>

KV_DECLARE_EXCEPTION(EMaskException, Exception)

namespace kv
{

// Fails with EMaskException for a set that is never closed.
bool MatchesMask(const QString &name, const QString &mask);

} // namespace kv
