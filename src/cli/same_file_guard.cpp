#include "cli/same_file_guard.h"

#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "cli/file_identity.h"
#include "cli/run_messages.h"
#include "cli/score_file.h"
#include "tone/channel.h"

namespace tinkra {

std::string stem_name(const std::string& output, int voice) {
  std::size_t slash = output.rfind('/');
  std::size_t dot = output.rfind('.');
  const char number[] = {'.', static_cast<char>('1' + voice), '\0'};
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return output + number;
  }
  return output.substr(0, dot) + number + output.substr(dot);
}

// The voices are not known to sound until the score is converted, so every
// voice that is not left out counts.
void refuse_clashing_stems(const CommandLine& line, const ScoreFile& score,
                           Console& console) {
  struct Entry {
    Role role;
    FileIdentity identity;
  };
  std::vector<Entry> files;
  FileIdentity identity;
  if (identify_descriptor(score.descriptor(), identity)) {
    files.push_back({score_role(line), identity});
  }
  auto add = [&](Role role) {
    if (!identify_name(role.name, identity)) return;  // its open says why
    for (const Entry& entry : files) {
      if (entry.identity == identity) refuse_same_file(line, console, role, entry.role);
    }
    files.push_back({std::move(role), identity});
  };
  if (!line.writes_standard_output()) add({"the output", line.output_name});
  for (int voice = 0; voice < CHANNEL_COUNT && line.stems; ++voice) {
    if (((line.silent_voices() >> voice) & 1) == 0) {
      add({"the stem", stem_name(line.output_name, voice)});
    }
  }
  if (!line.midi_name.empty()) add({"the MIDI file", line.midi_name});
  if (!line.events_name.empty() && line.events_name != "-") {
    add({"the events file", line.events_name});
  }
}

// Only a regular file: a socket or a terminal may well be read and written
// both ways.
void refuse_output_into_score(const CommandLine& line, const ScoreFile& score,
                              Console& console) {
  FileIdentity out;
  FileIdentity in;
  if (identify_descriptor(1, out) && out.regular &&
      identify_descriptor(score.descriptor(), in) && in == out) {
    refuse_same_file(line, console, {"standard output", ""}, score_role(line));
  }
}

}  // namespace tinkra
