/*
 * Reads one channel's commands in order and hands them to the code that carries them out. Settings
 * keep the loop going; a note, a rest or the end of the text leaves it, with the cursor set to
 * where the next call resumes.
 */
#include "score/dispatch.h"

#include <cstring>

#include "score/diagnostics.h"
#include "score/parameters.h"
#include "score/token.h"
#include "engine/conversion.h"
#include "tone/note.h"

namespace tinkra {

namespace {

// Whether c is one of `set`; the NUL that ends the text is in no set.
bool is_one_of(const char* set, char c) {
  // strchr also finds the NUL that closes the set, so without the first test the end of the text
  // would match every set.
  return c != '\0' && std::strchr(set, c) != nullptr;
}

}  // namespace

void interpret_channel(Conversion& conv, int channel) {
  Channel& ch = conv.tone.channels[channel];
  Token token;
  for (;;) {
    char c = parse_token(ch.cursor, token);
    if (is_one_of("CDEFGABR", c)) {
      play_note(conv, channel, c, token);
      ch.cursor = token.end;
      return;
    }
    if (c == 'L') {
      set_length(conv, channel, c, token);
    } else if (is_one_of("TVOSMK", c)) {
      set_parameter(conv, channel, c, token);
    } else if (is_terminator(c)) {
      ch.half_period = 0;
      ch.remaining = ENDED_MARK;
      ch.cursor = token.end;
      return;
    } else if (is_one_of("<>{} |\"\t", c)) {
      adjust_parameter(conv, channel, c, token);
    } else {
      report_warning(conv, "ignored", token);
    }
    ch.cursor = token.end;
  }
}

}  // namespace tinkra
