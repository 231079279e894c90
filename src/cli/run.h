#pragma once
// One run of the program: the command line is read, then the usage, the
// options or the version is shown, the language server started, or the
// score converted: the score opened, then every output of the run
// (run_outputs.h), one reading of the score into all of them, and the
// outputs put in place at the end.

#include <span>
#include <string_view>

namespace tinkra {

class Console;
struct CommandLine;
struct ConvertOptions;

// Which standard streams were closed when the process started (their
// descriptors are then held by the null device): - cannot name them.
struct ClosedAtStart {
  bool input = false;
  bool output = false;
};

// Runs one conversion for the words of a command line (the program's own name
// first) and returns the process status: 0 after a completed run, a check
// without errors, --help and --version; 1 after every failure. Messages go to
// `out`, or to `err` once a long option or a - name is given.
int run_tinkra(std::span<const std::string_view> words, Console& out,
               Console& err, ClosedAtStart closed = {});

// The conversion's options of a command line that was read.
ConvertOptions options_of(const CommandLine& line);

}  // namespace tinkra
