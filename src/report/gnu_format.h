#pragma once
// Messages one line each, in the form compilers use, so that editors can
// jump to them:
//   song.mml:12:5: error: Too high octave "B+" (voice 2; octave is 1 to 8)
//   song.WAV: cannot create a temporary file in /music: Permission denied

#include <string>
#include <string_view>

#include "common/messages.h"
#include "common/printable.h"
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

// What the gnu form says would have been accepted, in the parenthesis after
// the command; for an unknown command the commands of the language's table.
std::string_view gnu_hint(MessageId id);

// Of a message about the score, what the gnu form says after its kind word,
// without a line end: the text, its detail, the command and the notes
// ("Too high octave \"B+\" (voice 2; octave is 1 to 8)"), as an editor
// shows it at the message's place. The command is written in `style`: the
// gnu lines write it printable, as they write names.
void append_score_text(std::string& out, const Message& message,
                       NameStyle style = NameStyle::as_given);

}  // namespace tinkra
