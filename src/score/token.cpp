/*
 * Splits a command into its parts as pointers into the text, and turns a stretch of such text into
 * a number.
 */
#include "score/token.h"

#include "score/command_error.h"

namespace tinkra {

namespace {

bool is_accidental(char c) { return c == '+' || c == '-' || c == '#'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char parse_token(const char* cursor, Token& token) {
  char c = *cursor;
  if (is_terminator(c)) {
    token = {cursor, cursor, cursor, cursor, cursor};
    return c;
  }
  const char* p = cursor + 1;
  token.start = cursor;
  // None of the runs accepts a NUL, so the scans stop at the line's end.
  token.accidentals = p;
  while (is_accidental(*p)) ++p;
  token.digits = p;
  while (is_digit(*p)) ++p;
  token.dots = p;
  while (*p == '.') ++p;
  token.end = p;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return c;
}

std::int32_t parse_number(const char* from, const char* to) {
  std::uint32_t sign = 1;
  // This character is read before the length is looked at, so `from` must be readable even for an
  // empty range.
  if (*from == '-') {
    sign = static_cast<std::uint32_t>(-1);
    ++from;
  } else if (*from == '+') {
    ++from;
  }
  if (to - from > 9) {
    Token stretch{from, from, from, from, to};
    fail(MessageId::number_too_long, stretch);
  }
  // Two's-complement arithmetic in unsigned form: every character, digit or
  // not, counts as its code minus 48.
  std::uint32_t acc = 0;
  // "1+" gives 1 * 10 + (43 - 48) = 5; an empty range gives 0.
  for (const char* p = from; p < to; ++p) {
    acc = acc * 10 +
          (static_cast<std::uint32_t>(static_cast<unsigned char>(*p)) - 48);
  }
  // A factor of 2^32 - 1 negates modulo 2^32, so "-12" gathers 12 and returns -12.
  return static_cast<std::int32_t>(acc * sign);
}

// The NUL ends the search, so looking for NUL itself gives 0.
int position_in(const char* text, char c) {
  for (int i = 0; text[i] != '\0'; ++i) {
    if (text[i] == c) return i + 1;
  }
  return 0;
}

}  // namespace tinkra
