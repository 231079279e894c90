#pragma once
// A run never writes over what it reads, nor one of its outputs over
// another: every name it will write, and standard output where - sends an
// output there, is compared with the score and with the others as files
// (device and inode, links followed), before anything is made. A clash
// stops the run with a message that names both.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/file_identity.h"
#include "cli/run_messages.h"

namespace tinkra {

class Console;
class Output;
class ScoreFile;
struct CommandLine;

// The stem of `voice` (0 for the first): "song.WAV" gives "song.3.WAV" for
// the third voice; a name without an extension gets ".3" at its end.
std::string stem_name(const std::string& output, int voice);

// The files that are read and written, by what their names reach.
class FileGuard {
 public:
  // A file that is read (a score, an open document).
  void add_read(Role role, const FileIdentity& identity);
  // A file to be written (`standard`: standard output), then kept: the
  // first file before it that writing it would overwrite, or null. A
  // terminal or a device such as the null one takes any number of writers;
  // standard output that is a socket or a terminal may well be read and
  // written both ways.
  const Role* add_written(Role role, const FileIdentity& identity, bool standard);

 private:
  struct Entry {
    Role role;
    FileIdentity identity;
    bool read;
  };
  std::vector<Entry> files_;
};

// Every output of the run, each compared with the score and with the ones
// before it by what its name opens: names, links, /dev/stdout and
// /proc/self/fd/N all reach the file or pipe they stand for.
void refuse_clashing_outputs(const CommandLine& line,
                             std::span<const std::unique_ptr<Output>> outputs,
                             const ScoreFile& score, Console& console);

}  // namespace tinkra
