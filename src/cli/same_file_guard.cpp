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
void refuse_clashing_outputs(const CommandLine& line, const ScoreFile& score,
                             Console& console) {
  struct Entry {
    Role role;
    FileIdentity identity;
    bool is_score;
  };
  std::vector<Entry> files;
  FileIdentity identity;
  if (identify_descriptor(score.descriptor(), identity)) {
    files.push_back({score_role(line), identity, true});
  }
  // `found`: the identity of the output is known (a name that cannot be
  // looked up is left to its open, which says why).
  auto add = [&](Role role, bool found, bool standard) {
    if (!found) return;
    for (const Entry& entry : files) {
      if (entry.identity != identity) continue;
      // A terminal or a device such as the null one takes any number of
      // writers; standard output that is a socket or a terminal may well be
      // read and written both ways.
      if (!entry.is_score && identity.character_device) continue;
      if (entry.is_score && standard && !identity.regular) continue;
      refuse_same_file(line, console, role, entry.role);
    }
    files.push_back({std::move(role), identity, false});
  };
  auto add_name = [&](std::string what, const std::string& name) {
    if (name == STANDARD_STREAM) {
      add({"standard output", ""}, identify_descriptor(1, identity), true);
    } else {
      add({std::move(what), name}, identify_output(name, identity), false);
    }
  };
  add_name("the output", line.output_name);
  for (int voice = 0; voice < CHANNEL_COUNT && line.stems; ++voice) {
    if (((line.silent_voices() >> voice) & 1) == 0) {
      add({"the stem", stem_name(line.output_name, voice)},
          identify_output(stem_name(line.output_name, voice), identity), false);
    }
  }
  if (!line.midi_name.empty()) add_name("the MIDI file", line.midi_name);
  if (!line.events_name.empty()) add_name("the events file", line.events_name);
}

}  // namespace tinkra
