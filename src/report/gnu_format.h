#pragma once
// Messages one line each, in the form compilers use, so that editors can
// jump to them:
//   song.mml:12:5: error: Too high octave "B+" (voice 2; octave is 1 to 8)
//   song.WAV: cannot create a temporary file in /music: Permission denied

#include <string>
#include <string_view>

#include "common/messages.h"
#include "report/summary.h"

namespace tinkra {

struct GnuNames {
  std::string_view score;   // as the user named it ("-": standard input)
  std::string_view output;  // the WAVE file's name
};

// Appends the message's line, with its line end. A message without a
// subject of its own is about the score (a read) or the output (a write).
// Names are printable (common/printable.h), so the line stays one line.
void append_gnu(std::string& out, const Message& message, const GnuNames& names);

// What the gnu form says of a score message after its place and kind:
// Too high octave "B+" (voice 2; octave is 1 to 8). For front ends that show
// the place themselves, as an editor does.
std::string score_message_text(const Message& message);

}  // namespace tinkra
