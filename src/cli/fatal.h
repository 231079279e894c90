#pragma once
// The one way the front end stops a run on a failure.

#include <string_view>

#include "common/messages.h"

namespace tinkra {

class Console;

// Thrown by fatal_exit; the run sequence catches it, closes the score, throws
// away the unfinished WAVE file and ends the process with status 1.
struct FatalStop {};

// Prints the message's default text (with `subject` and `detail` in their
// places) and stops the run.
[[noreturn]] void fatal_exit(Console& console, MessageId id,
                             std::string_view subject = {},
                             std::string_view detail = {});

// Stops the run with nothing more said.
[[noreturn]] void fatal_exit(Console& console);

}  // namespace tinkra
