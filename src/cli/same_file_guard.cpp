/*
 * Builds stem names and finds outputs that reach the same file as the score or another output. The
 * score goes into the guard first and the outputs follow in list order, so each is compared with
 * all entered before it, and the first clash ends the run.
 */
#include "cli/same_file_guard.h"

#include <utility>

#include "cli/outputs.h"
#include "cli/score_file.h"

namespace tinkra {

std::string stem_name(const std::string& output, int voice) {
  std::size_t slash = output.rfind('/');
  std::size_t dot = output.rfind('.');
  // One character holds the number, so `voice` must lie between 0 and 8.
  const char number[] = {'.', static_cast<char>('1' + voice), '\0'};
  // A dot counts as an extension only inside the last path part and not at its start: "a.b/song"
  // gives "a.b/song.1" and ".song" gives ".song.1".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return output + number;
  }
  return output.substr(0, dot) + number + output.substr(dot);
}

void FileGuard::add_read(Role role, const FileIdentity& identity) {
  files_.push_back({std::move(role), identity, true});
}

const Role* FileGuard::add_written(Role role, const FileIdentity& identity, bool standard) {
  const Role* clash = nullptr;
  for (const Entry& entry : files_) {
    if (entry.identity != identity) continue;
    if (!entry.read && identity.character_device) continue;
    // Only standard output is let through here; a device named as an output still clashes with a
    // score read from it.
    if (entry.read && standard && !identity.regular) continue;
    clash = &entry.role;
    break;
  }
  if (clash) return clash;
  files_.push_back({std::move(role), identity, false});
  return nullptr;
}

void refuse_clashing_outputs(const CommandLine& line,
                             std::span<const std::unique_ptr<Output>> outputs,
                             const ScoreFile& score, Console& console) {
  FileGuard guard;
  FileIdentity identity;
  if (identify_descriptor(score.descriptor(), identity)) guard.add_read(score_role(line), identity);
  for (const auto& output : outputs) {
    const bool standard = output->to_standard_output();
    // An output that cannot be looked up is left to its open, which says
    // why.
    if (!(standard ? identify_descriptor(1, identity) : identify_output(output->name(), identity))) {
      continue;
    }
    if (const Role* clash = guard.add_written(output->role(), identity, standard)) {
      refuse_same_file(line, console, output->role(), *clash);
    }
  }
}

}  // namespace tinkra
