#include "tone/note.h"

#include "score/diagnostics.h"
#include "score/token.h"
#include "engine/conversion.h"

namespace tinkra {

namespace {

// Signed 32-bit addition that wraps, as the time arithmetic requires.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                   static_cast<std::uint32_t>(b));
}

}  // namespace

void play_note(Conversion& conv, int channel, char letter, const Token& token) {
  Channel& ch = conv.tone.channels[channel];
  const TimingBase& timing = conv.tone.timing;

  int semitone = position_in("C D EF G A BR", letter) - 1;
  int note = 12 * ch.octave - 12 + semitone;
  if (letter == 'R') {
    ch.half_period = 0;
    if (token.has_accidentals()) report_error(conv, "", token);
  } else {
    for (const char* p = token.accidentals; p != token.digits; ++p) {
      note += *p == '-' ? -1 : 1;
    }
    note += ch.key_shift;
    if (note < 0) report_error(conv, "Too low octave", token);
    if (note >= static_cast<int>(TONE_PERIODS.size())) {
      report_error(conv, "Too high octave", token);
    }
    ch.half_period = static_cast<std::uint32_t>(TONE_PERIODS[note]) * 16;
  }

  std::int32_t length = token.has_number()
                            ? parse_number(conv, token.digits, token.dots)
                            : ch.default_length;
  if (length < 1) report_error(conv, "Too small number", token);
  if (length > 255) report_error(conv, "Too large number", token);

  if (ch.remaining == ENDED_MARK) ch.remaining = 0;
  std::uint32_t duration =
      note_duration(timing.master_clock, static_cast<std::uint32_t>(length),
                    ch.tempo);
  if (duration < timing.tick_step) {
    report_warning(conv, "Too short tone", token);
  }
  ch.remaining = wrapping_add(ch.remaining, static_cast<std::int32_t>(duration));
  // Each dot adds half of the previous addition, starting from the whole of
  // remaining, so a deficit carried in from the last note is halved too.
  std::int32_t base = ch.remaining;
  for (const char* p = token.dots; p != token.end; ++p) {
    base >>= 1;  // arithmetic: the floor of half, -7 gives -4
    ch.remaining = wrapping_add(ch.remaining, base);
  }
}

}  // namespace tinkra
