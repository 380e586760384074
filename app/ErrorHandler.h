#pragma once

// The application's standard handling of an exception that reaches a
// command: its message goes to the program's error box and the command
// ends there. An exception must not leave a Qt event handler, so every
// command slot of the shell runs through RunGuarded.

#include <exception>
#include <functional>
#include <utility>

// Shows the exception's message in the error box; an abort (EAbort) is
// silent.
void ShowExceptionMessage(const std::exception &e);

// Runs the command; whatever it raises is shown and stops there. Answers
// whether the command ran to its end.
bool RunGuarded(const std::function<void()> &command);

// A slot that runs `command` guarded, for connect().
template <class TCommand> auto GuardedSlot(TCommand command)
{
    return [command = std::move(command)]() { RunGuarded(command); };
}
