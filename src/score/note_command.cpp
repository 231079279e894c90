// Notes and rests: the table entry of a note and the length of either.

#include "score/language.h"

namespace tinkra::handlers {

namespace {

using enum MessageId;

// Entries of the tone period table: 12 semitones for each of octaves 1 to 8.
constexpr int kNoteCount = 96;

}  // namespace

bool note_or_rest(Voice& voice, char letter, const Token& token, Reporter&,
                  Step& step) {
  const VoiceSettings& s = voice.settings;
  int semitone = position_in("C D EF G A BR", letter) - 1;
  int note = 12 * s.octave - 12 + semitone;
  if (letter == 'R') {
    // A rest is valid in every octave and under every key shift.
    if (token.has_accidentals()) fail(rest_with_accidentals, token);
  } else {
    // Any number of accidentals: C## is D and C+- is C.
    for (const char* p = token.accidentals; p != token.digits; ++p) {
      note += *p == '-' ? -1 : 1;
    }
    note += s.key_shift;
    // The messages name the octave whatever moved the note out of the table.
    if (note < 0) fail(note_too_low, token);
    if (note >= kNoteCount) fail(note_too_high, token);
  }
  std::int32_t length =
      token.has_number() ? parse_number(token.digits, token.dots)
                         : s.default_length;
  constexpr const ScoreCommand& row = score_command('C');
  if (length < row.low) fail(length_too_small, token);
  if (length > row.high) fail(length_too_large, token);
  step.kind = letter == 'R' ? StepKind::rest : StepKind::note;
  step.note = letter == 'R' ? 0 : note;
  step.length = static_cast<std::uint32_t>(length);
  step.dots = static_cast<std::uint32_t>(token.end - token.dots);
  step.token = token;
  return true;
}

}  // namespace tinkra::handlers
