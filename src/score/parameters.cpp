/*
 * Carries out the commands that change a channel's settings: a value is read or defaulted, tested
 * against its range, and only then stored in the channel. A failed check goes to report_error,
 * which does not return, so the order of the checks decides which message the user sees. The range
 * tests also make the narrowing casts lossless, as no stored value can exceed its small field.
 */
#include "score/parameters.h"

#include <cstdint>

#include "score/diagnostics.h"
#include "score/token.h"
#include "engine/conversion.h"

namespace tinkra {

namespace {

// The unsigned number behind a command, or `fallback` when there is none.
std::int32_t digits_or(Conversion& conv, const Token& token,
                       std::int32_t fallback) {
  // Reading starts after the accidentals, so a sign has no effect: O+5 and O-5 both give 5.
  return token.has_number() ? parse_number(conv, token.digits, token.dots)
                            : fallback;
}

// The number with its sign (accidentals and digits), or `fallback`.
std::int32_t signed_or(Conversion& conv, const Token& token,
                       std::int32_t fallback) {
  // Reading starts at the accidentals, so the sign counts: K-3 gives -3.
  return token.has_signed_number()
             ? parse_number(conv, token.accidentals, token.dots)
             : fallback;
}

// The value of a setting if it lies in [low, high]; otherwise an error with
// the empty message.
std::int32_t in_range(Conversion& conv, const Token& token, std::int32_t value,
                      std::int32_t low, std::int32_t high) {
  if (value < low || value > high) report_error(conv, "", token);
  return value;
}

// A relative change: current + amount, refused with the message of the bound
// it crosses, in either direction.
std::int32_t moved(Conversion& conv, const Token& token, std::int64_t current,
                   std::int64_t amount, std::int32_t low, std::int32_t high,
                   const char* too_low, const char* too_high) {
  // Both bounds are tested whichever command it is, because the amount may have either sign. The
  // sum is 64-bit, so a large 32-bit amount cannot wrap back into the range. Octave 7 with >2
  // gives 9 and is refused as too high.
  std::int64_t value = current + amount;
  if (value > high) report_error(conv, too_high, token);
  if (value < low) report_error(conv, too_low, token);
  return static_cast<std::int32_t>(value);
}

}  // namespace

void set_length(Conversion& conv, int channel, char /*command*/,
                const Token& token) {
  Channel& ch = conv.tone.channels[channel];
  if (token.has_accidentals()) report_error(conv, "", token);
  std::int32_t length = digits_or(conv, token, 4);
  if (length < 1) report_error(conv, "Too small number", token);
  if (length > 255) report_error(conv, "Too large number", token);
  ch.default_length = static_cast<std::uint8_t>(length);
  // The dots are tested last here, so L300. is reported for its number and not for its dots.
  if (token.has_dots()) report_error(conv, "", token);
}

void set_parameter(Conversion& conv, int channel, char command,
                   const Token& token) {
  Channel& ch = conv.tone.channels[channel];
  // Dots are refused before the command is looked at, so M and S with dots end the run instead of
  // being ignored with a warning.
  if (token.has_dots()) report_error(conv, "", token);
  switch (command) {
    case 'M':
    case 'S':
      report_warning(conv, "ignored", token);
      return;
    case 'K':
      ch.key_shift = static_cast<std::int8_t>(
          in_range(conv, token, signed_or(conv, token, 0), -100, 100));
      return;
    case 'O':
      ch.octave = static_cast<std::int8_t>(
          in_range(conv, token, digits_or(conv, token, 4), 1, 8));
      return;
    case 'V':
      ch.volume = static_cast<std::uint8_t>(
          in_range(conv, token, digits_or(conv, token, 8), 0, 15));
      return;
    case 'T':
      ch.tempo = static_cast<std::uint8_t>(
          in_range(conv, token, digits_or(conv, token, 120), 1, 255));
      return;
    default:
      return;
  }
}

void adjust_parameter(Conversion& conv, int channel, char command,
                      const Token& token) {
  Channel& ch = conv.tone.channels[channel];
  std::int64_t amount = signed_or(conv, token, 1);
  // The number keeps its own sign, so <-2 raises the octave by 2 just as >2 does.
  if (command == '<' || command == '{') amount = -amount;
  if (command == '>' || command == '<') {
    ch.octave = static_cast<std::int8_t>(moved(conv, token, ch.octave, amount,
                                               1, 8, "Too low octave",
                                               "Too high octave"));
  } else if (command == '}' || command == '{') {
    ch.volume = static_cast<std::uint8_t>(moved(conv, token, ch.volume, amount,
                                                0, 15, "Too low volume",
                                                "Too high volume"));
  } else {
    return;  // separators: the number is read, and nothing else happens
  }
  // Separators have already returned, so this refuses dots only after the octave and volume moves,
  // and only once the new value has passed its bounds.
  if (token.has_dots()) report_error(conv, "", token);
}

}  // namespace tinkra
