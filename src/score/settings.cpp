// The commands that change a voice's settings instead of making a sound.

#include <cstdint>

#include "score/language.h"

namespace tinkra::handlers {

namespace {

using enum MessageId;

// The rows of the commands here, found while compiling.
constexpr const ScoreCommand& kLength = score_command('L');
constexpr const ScoreCommand& kTempo = score_command('T');
constexpr const ScoreCommand& kVolume = score_command('V');
constexpr const ScoreCommand& kOctave = score_command('O');
constexpr const ScoreCommand& kKeyShift = score_command('K');
constexpr const ScoreCommand& kOctaveUp = score_command('>');
constexpr const ScoreCommand& kOctaveDown = score_command('<');
constexpr const ScoreCommand& kVolumeUp = score_command('}');
constexpr const ScoreCommand& kVolumeDown = score_command('{');

// The unsigned number behind a command, or `fallback` when there is none.
std::int32_t digits_or(const Token& token, std::int32_t fallback) {
  return token.has_number() ? parse_number(token.digits, token.dots)
                            : fallback;
}

// The number with its sign (accidentals and digits), or `fallback`.
std::int32_t signed_or(const Token& token, std::int32_t fallback) {
  return token.has_signed_number() ? parse_number(token.accidentals, token.dots)
                                   : fallback;
}

// A setting's dots are refused before anything else of the command is read.
void refuse_dots(const Token& token) {
  if (token.has_dots()) fail(setting_with_dots, token);
}

// The value of a setting if it lies in [low, high].
std::int32_t in_range(const Token& token, std::int32_t value, std::int32_t low,
                      std::int32_t high, MessageId outside) {
  if (value < low || value > high) fail(outside, token);
  return value;
}

// A relative change: current + amount on whole numbers, refused with the
// message of the bound it crosses.
std::int32_t moved(const Token& token, std::int64_t current,
                   std::int64_t amount, std::int32_t low, std::int32_t high,
                   MessageId too_low, MessageId too_high) {
  std::int64_t value = current + amount;
  if (value > high) fail(too_high, token);
  if (value < low) fail(too_low, token);
  return static_cast<std::int32_t>(value);
}

// The new value is stored before the dots are refused.
void move_octave(Voice& voice, const Token& token, const ScoreCommand& row,
                 int direction) {
  voice.settings.octave = static_cast<std::int8_t>(
      moved(token, voice.settings.octave,
            direction * std::int64_t{signed_or(token, row.alone)}, row.low,
            row.high, octave_below_range, octave_above_range));
  if (token.has_dots()) fail(relative_with_dots, token);
}

void move_volume(Voice& voice, const Token& token, const ScoreCommand& row,
                 int direction) {
  voice.settings.volume = static_cast<std::uint8_t>(
      moved(token, voice.settings.volume,
            direction * std::int64_t{signed_or(token, row.alone)}, row.low,
            row.high, volume_below_range, volume_above_range));
  if (token.has_dots()) fail(relative_with_dots, token);
}

}  // namespace

bool length(Voice& voice, char, const Token& token, Reporter&, Step&) {
  constexpr const ScoreCommand& row = kLength;
  if (token.has_accidentals()) fail(length_with_accidentals, token);
  std::int32_t n = digits_or(token, row.alone);
  if (n < row.low) fail(length_too_small, token);
  if (n > row.high) fail(length_too_large, token);
  voice.settings.default_length = static_cast<std::uint8_t>(n);
  // The length is stored before its dots are refused.
  if (token.has_dots()) fail(length_with_dots, token);
  return false;
}

// T, V and O pass over an accidental run, which only the extra warnings
// speak of.
void pass_over_sign(const Token& token, Reporter& reporter) {
  if (token.has_accidentals()) reporter.warn(sign_dropped, token);
}

// T, V and O: the unsigned number, or the value without one, within the
// row's range.
template <typename Field>
void set_unsigned(Field& field, const Token& token, Reporter& reporter,
                  const ScoreCommand& row, MessageId outside) {
  refuse_dots(token);
  field = static_cast<Field>(
      in_range(token, digits_or(token, row.alone), row.low, row.high, outside));
  pass_over_sign(token, reporter);
}

bool tempo(Voice& voice, char, const Token& token, Reporter& reporter, Step&) {
  set_unsigned(voice.settings.tempo, token, reporter, kTempo,
               tempo_out_of_range);
  return false;
}

bool volume(Voice& voice, char, const Token& token, Reporter& reporter, Step&) {
  set_unsigned(voice.settings.volume, token, reporter, kVolume,
               volume_out_of_range);
  return false;
}

bool octave(Voice& voice, char, const Token& token, Reporter& reporter, Step&) {
  set_unsigned(voice.settings.octave, token, reporter, kOctave,
               octave_out_of_range);
  return false;
}

bool key_shift(Voice& voice, char, const Token& token, Reporter&, Step&) {
  constexpr const ScoreCommand& row = kKeyShift;
  refuse_dots(token);
  voice.settings.key_shift = static_cast<std::int8_t>(
      in_range(token, signed_or(token, row.alone), row.low, row.high, key_out_of_range));
  return false;
}

// M and S have no effect; whatever follows the letter is passed over unread.
bool ignored_setting(Voice&, char, const Token& token, Reporter& reporter,
                     Step&) {
  refuse_dots(token);
  reporter.warn(MessageId::ignored_setting, token);
  return false;
}

// The amount keeps its sign, so >-2 lowers the octave; each command tests
// only the bound in its own direction.
bool octave_up(Voice& voice, char, const Token& token, Reporter&, Step&) {
  move_octave(voice, token, kOctaveUp, 1);
  return false;
}

bool octave_down(Voice& voice, char, const Token& token, Reporter&, Step&) {
  move_octave(voice, token, kOctaveDown, -1);
  return false;
}

bool volume_up(Voice& voice, char, const Token& token, Reporter&, Step&) {
  move_volume(voice, token, kVolumeUp, 1);
  return false;
}

bool volume_down(Voice& voice, char, const Token& token, Reporter&, Step&) {
  move_volume(voice, token, kVolumeDown, -1);
  return false;
}

// A separator reads its number (which may be too long) and does nothing: a
// number written apart from its command, as in T 60, is not its value.
bool separator(Voice&, char, const Token& token, Reporter& reporter, Step&) {
  signed_or(token, 1);
  if (token.has_number()) reporter.warn(separated_number, token);
  return false;
}

}  // namespace tinkra::handlers
