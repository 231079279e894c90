#pragma once
// The run's own failures about files, in the form the command line asks
// for: the default text, or the gnu form with the file and the system's
// reason.

#include <string>
#include <string_view>

#include "report/gnu_format.h"

namespace tinkra {

class Console;
class OutputFile;
struct CommandLine;

// The score and the output as the gnu form names them.
GnuNames names_of(const CommandLine& line);

// A file that cannot be opened: the default text names it.
[[noreturn]] void open_failure(const CommandLine& line, Console& console,
                               const std::string& name, int error,
                               std::string_view what = {});

// A file that could not take its name: the default text is the write error.
[[noreturn]] void write_failure(const CommandLine& line, Console& console,
                                const OutputFile& file);

// An old file that could not be given back its name, or not be removed
// once the new one took it, and where it is; `error`: why, when known.
void report_kept_old(const CommandLine& line, Console& console,
                     const OutputFile& file, const std::string& where, int error = 0);

// The stem of `voice` (0 for the first), which did not sound, is left as an
// earlier run wrote it.
void report_old_stem(const CommandLine& line, Console& console, const std::string& name,
                     int voice);

// A file the run reads or writes, as the messages name it.
struct Role {
  std::string what;  // "the stem"
  std::string name;  // "song.2.WAV"; empty for a standard stream
  std::string text() const { return name.empty() ? what : what + " " + name; }
};

// The score: "the score song.mml", or standard input.
Role score_role(const CommandLine& line);

// Writing `file` would overwrite `other`: nothing is written.
[[noreturn]] void refuse_same_file(const CommandLine& line, Console& console,
                                   const Role& file, const Role& other);

}  // namespace tinkra
