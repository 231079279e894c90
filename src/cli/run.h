#pragma once
// The run sequence: command line, set-up, files, placeholder header, playback,
// final header, "\nCompleted.\n".

#include <span>
#include <string_view>

namespace tinkra {

class Console;

// Runs one conversion for the words of a command line (the program's own name
// first) and returns the process status: 0 after "\nCompleted.\n" and for
// --help and --version, 1 after every stop through fatal_exit.
int run_tinkra(std::span<const std::string_view> words, Console& console);

}  // namespace tinkra
