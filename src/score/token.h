#pragma once
// Cutting a voice's text into commands, in place: a command character, then
// runs of accidentals (+ - #), digits and dots, as in C#8. or L16 or K-2.

#include <cstdint>

namespace tinkra {

// Five positions into the line text. For a terminator all five are its own
// position; otherwise start < accidentals <= digits <= dots <= end.
struct Token {
  const char* start = nullptr;        // the command character
  const char* accidentals = nullptr;  // start + 1
  const char* digits = nullptr;
  const char* dots = nullptr;
  const char* end = nullptr;          // first position after the command

  bool has_accidentals() const { return accidentals != digits; }
  bool has_number() const { return digits != dots; }
  bool has_signed_number() const { return accidentals != dots; }
  bool has_dots() const { return dots != end; }
};

// Comma, semicolon, line feed and the NUL that ends the line text.
inline bool is_terminator(char c) {
  return c == ',' || c == ';' || c == '\n' || c == '\0';
}

// Delimits the command at `cursor` and returns its character, a lower-case
// letter as its capital; a terminator is returned as it is.
char parse_token(const char* cursor, Token& token);

// Reads the signed number in [from, to): one leading + or - is taken, and every
// other character counts as its code minus 48. More than nine characters after
// the sign fail the command with number_too_long.
std::int32_t parse_number(const char* from, const char* to);

// The place of the first `c` in `text`, counted from 1; 0 when it is absent.
int position_in(const char* text, char c);

}  // namespace tinkra
