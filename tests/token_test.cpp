// Cutting channel text into commands, and reading their numbers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/token.h"
#include "score/command_error.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// Checks, row by row, how text is split into tokens and how numbers and positions are read from
// it. A Token marks its runs by pointers into the parsed text, each run ending where the next
// begins, so cut copies them into strings that can be compared. The parse_number tests pass a
// start and an end pointer instead and need no Token.
struct Cut {
  std::string command;  // the token text, start to end
  std::string accidentals;
  std::string digits;
  std::string dots;
};

Cut cut(const Token& t) {
  return {std::string(t.start, t.end), std::string(t.accidentals, t.digits),
          std::string(t.digits, t.dots), std::string(t.dots, t.end)};
}

TEST(ParseToken, DelimitsTheThreeRunsInTheirOrder) {
  struct Row {
    std::string text;
    char command;
    std::string accidentals, digits, dots, token;
  };
  const std::vector<Row> rows = {
      {"c#4..\n", 'C', "#", "4", "..", "c#4.."},  // the text keeps its case
      {"C.4", 'C', "", "", ".", "C."},            // the 4 is the next token
      {"E+-#-8", 'E', "+-#-", "8", "", "E+-#-8"},
      {"8C", '8', "", "", "", "8"},               // a digit begins a token too
      {"C4", 'C', "", "4", "", "C4"},             // ends at the end of the text
      {"x12..,", 'X', "", "12", "..", "x12.."},
      {" 12", ' ', "", "12", "", " 12"},
      {"\xe9+1", '\xe9', "+", "1", "", "\xe9+1"},  // only a-z change case
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Token t;
    EXPECT_EQ(parse_token(r.text.c_str(), t), r.command);
    Cut c = cut(t);
    EXPECT_EQ(c.command, r.token);
    EXPECT_EQ(c.accidentals, r.accidentals);
    EXPECT_EQ(c.digits, r.digits);
    EXPECT_EQ(c.dots, r.dots);
    // The command takes exactly one character here, so the accidentals start right after it even
    // when that run is empty.
    EXPECT_EQ(t.accidentals, t.start + 1);
  }
}

// All five pointers must stay at the start of the text, giving an empty token. The empty string
// covers the closing null, which is returned as a terminator like the comma, semicolon and line
// feed.
TEST(ParseToken, TerminatorsAreReturnedAndNotConsumed) {
  for (const char* text : {",C", ";C", "\nC", ""}) {
    Token t;
    EXPECT_EQ(parse_token(text, t), text[0]);
    for (const char* p : {t.start, t.accidentals, t.digits, t.dots, t.end}) {
      EXPECT_EQ(p, text);
    }
    EXPECT_TRUE(is_terminator(text[0]));
  }
  for (char c : {'\r', ' ', '\t', 'C'}) EXPECT_FALSE(is_terminator(c));
}

// Only the first character can be a sign; the rest add their code minus 48 to ten times the value
// so far. "#3" gives 35 - 48 = -13, then -13 * 10 + 3 = -127.
TEST(ParseNumber, SignThenEveryCharacterAsItsCodeMinus48) {
  const std::vector<std::pair<std::string, std::int32_t>> rows = {
      {"-12", -12},
      {"+7", 7},
      {"-", 0},
      {"+", 0},
      {"--5", 25},    // the second - counts as -3
      {"+-5", -25},
      {"#", -13},
      {"#3", -127},
      {"999999999", 999999999},  // nine characters: the largest
      {"-999999999", -999999999},
      {"0004", 4},
  };
  for (const auto& [text, value] : rows) {
    EXPECT_EQ(parse_number(text.data(), text.data() + text.size()), value)
        << text;
  }
}

// The limit is on length, not value: leading zeros count, so even a number worth 1 is refused. The
// sign is neither counted nor part of the reported token.
TEST(ParseNumber, TenCharactersAfterTheSignAreTooLarge) {
  for (const std::string text : {"0000000001", "-0000000001", "+0000000001"}) {
    try {
      parse_number(text.data(), text.data() + text.size());
      ADD_FAILURE() << text << " was read";
    } catch (const CommandError& e) {
      EXPECT_EQ(e.id, MessageId::number_too_long);
      EXPECT_EQ(std::string(e.token.start, e.token.end), "0000000001") << text;
    }
  }
}

// Spaces count as positions, which puts B at 12 in the first string. 0 means not found, and the
// string's closing null is not a match.
TEST(PositionIn, FirstOccurrenceCountedFromOne) {
  EXPECT_EQ(position_in("C D EF G A BR", 'C'), 1);
  EXPECT_EQ(position_in("C D EF G A BR", 'B'), 12);
  EXPECT_EQ(position_in("C D EF G A BR", 'R'), 13);
  EXPECT_EQ(position_in("ABA", 'A'), 1);
  EXPECT_EQ(position_in("ABA", 'Z'), 0);
  EXPECT_EQ(position_in("ABA", '\0'), 0);
}

}  // namespace
}  // namespace tinkra::testing
