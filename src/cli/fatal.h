#pragma once
// The one way a run stops on a failure.

#include <string_view>

namespace tinkra {

class Console;

// Thrown by fatal_exit; the run sequence catches it, closes the score, throws
// away the unfinished WAVE file and ends the process with status 1.
struct FatalStop {};

// Prints `message` as plain text (a % prints as %) and stops the run.
[[noreturn]] void fatal_exit(Console& console, std::string_view message);

}  // namespace tinkra
