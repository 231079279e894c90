// Reading the score as text, line by line, and cutting lines into the six
// channel texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "score/line_reader.h"
#include "score/token.h"
#include "support/memory_io.h"
#include "engine/conversion.h"

namespace tinkra::testing {
namespace {

using Lines = std::vector<std::string>;

// Every line read_line_text delivers, until the end of the text.
Lines read_all(const std::string& text, std::size_t chunk = 1 << 20) {
  MemorySource source(text, chunk);
  ScoreReader reader(source);
  Lines lines;
  for (int guard = 0; guard < 1000; ++guard) {
    LineRead r = read_line_text(reader);
    if (r != LineRead::line) break;
    lines.emplace_back(reader.line_buffer, reader.line_length);
  }
  return lines;
}

TEST(ScoreText, TextRules) {
  const std::string l998(998, 'x');
  const std::string l997(997, 'x');
  const std::vector<std::pair<std::string, Lines>> rows = {
      {"", {}},                                   // empty score
      {"\x1a" "C\n", {}},                         // 0x1A first: nothing at all
      {"a\nb\n", {"a\n", "b\n"}},
      {"a\r\nb\r\n", {"a\n", "b\n"}},             // CR LF reads as LF
      {"a\rb\n", {"ab\n"}},                       // a bare CR joins its sides
      {"ab", {"ab"}},                             // last line without LF
      {"ab\x1a" "cd\nef", {"ab"}},                // 0x1A ends the text for good
      {l998 + "\n", {l998, "\n"}},                // exactly 998: two lines
      {l997 + "\n", {l997 + "\n"}},               // 997 and its LF: one line
      {std::string(2000, 'y') + "\n",
       {std::string(998, 'y'), std::string(998, 'y'), "yyyy\n"}},
      {"\x80\xff\n", {"\x80\xff\n"}},             // high bytes kept
      {"\n\n", {"\n", "\n"}},
  };
  for (const auto& [text, lines] : rows) {
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 40)));
    EXPECT_EQ(read_all(text), lines);
    EXPECT_EQ(read_all(text, 3), lines);  // block boundaries do not matter
  }
}

// However many carriage returns stand together, the reader keeps one record
// of them, and every column behind them still counts each one.
TEST(ScoreText, ARunOfCarriageReturnsTakesOneRecord) {
  const std::string run(100000, '\r');
  MemorySource source(run + "C" + run + "X\r\r\r\n" + run, 4096);
  ScoreReader reader(source);
  ASSERT_EQ(read_line_text(reader), LineRead::line);
  EXPECT_EQ(std::string(reader.line_buffer, reader.line_length), "CX\n");
  EXPECT_EQ(reader.dropped_places, 3u);
  EXPECT_EQ(column_of(reader, reader.line_buffer), 100001);      // C
  EXPECT_EQ(column_of(reader, reader.line_buffer + 1), 200002);  // X
  EXPECT_EQ(column_of(reader, reader.line_buffer + 2), 200006);  // the line feed
  // A line of nothing but returns is no line at all.
  EXPECT_EQ(read_line_text(reader), LineRead::end_of_text);
  EXPECT_EQ(reader.dropped_places, 1u);
  // A column past the largest a message can carry stays at it.
  MemorySource wide("ab");
  ScoreReader far(wide);
  far.next_column = INT32_MAX - 1;
  ASSERT_EQ(read_line_text(far), LineRead::line);
  EXPECT_EQ(column_of(far, far.line_buffer), INT32_MAX - 1);
  EXPECT_EQ(column_of(far, far.line_buffer + 1), INT32_MAX);
  EXPECT_EQ(column_of(far, far.line_buffer + 2), INT32_MAX);
}

TEST(ScoreText, NulIsStoredAndEndsTheLineText) {
  Harness h(std::string("C\0D,E\nF\n", 8));
  ASSERT_TRUE(h.next_line());
  EXPECT_EQ(std::string(h.conv->reader.line_buffer, 6),
            std::string("C\0D,E\n", 6));
  // The NUL ends the text like ";": every later channel stands on it.
  EXPECT_EQ(h.voice(0).cursor, h.conv->reader.line_buffer);
  for (int i = 1; i < CHANNEL_COUNT; ++i) {
    EXPECT_EQ(h.voice(i).cursor, h.conv->reader.line_buffer + 1);
  }
  ASSERT_TRUE(h.next_line());
  EXPECT_STREQ(h.conv->reader.line_buffer, "F\n");
}

// The six channel texts of a line, each up to its terminator.
std::vector<std::string> texts_of(const std::string& line) {
  Harness h(line);
  EXPECT_TRUE(h.next_line());
  std::vector<std::string> texts;
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    const char* p = h.voice(i).cursor;
    const char* e = p;
    while (!is_terminator(*e)) ++e;
    texts.push_back(std::string(p, e) + "|" + (*e == '\0' ? "NUL" : std::string(1, *e)));
  }
  return texts;
}

TEST(ScoreLine, SplitIntoSixChannelTexts) {
  using T = std::vector<std::string>;
  const std::vector<std::pair<std::string, T>> rows = {
      {"T150O5C8,E8\n", {"T150O5C8|,", "E8|\n", "|\n", "|\n", "|\n", "|\n"}},
      {"C,D;E,F\n", {"C|,", "D|;", "|;", "|;", "|;", "|;"}},
      {",,C\n", {"|,", "|,", "C|\n", "|\n", "|\n", "|\n"}},
      {"A,B,C,D,E,F,G\n", {"A|,", "B|,", "C|,", "D|,", "E|,", "F|,"}},
      {"\n", {"|\n", "|\n", "|\n", "|\n", "|\n", "|\n"}},
      {"C4", {"C4|NUL", "|NUL", "|NUL", "|NUL", "|NUL", "|NUL"}},
      {"; only a comment\n", {"|;", "|;", "|;", "|;", "|;", "|;"}},
  };
  for (const auto& [line, texts] : rows) {
    EXPECT_EQ(texts_of(line), texts) << line;
  }
}

TEST(ScoreLine, EveryChannelStartsFromTheLatestEnd) {
  struct Row {
    std::vector<std::int32_t> before;
    std::int32_t after;
  };
  const std::int32_t E = ENDED_MARK;
  for (const Row& r : std::vector<Row>{
           {{-40, E, -15, E, E, E}, -15},
           {{E, E, E, E, E, E}, E},
           {{0, 0, 0, 0, 0, 0}, 0},
           {{E, -3, -300, 0, E, -1}, 0},
       }) {
    Harness h("C\n");
    for (int i = 0; i < CHANNEL_COUNT; ++i) h.channel(i).remaining = r.before[i];
    ASSERT_TRUE(h.next_line());
    for (int i = 0; i < CHANNEL_COUNT; ++i) {
      EXPECT_EQ(h.channel(i).remaining, r.after);
    }
  }
}

TEST(ScoreLine, ProgressLineBeforeEveryReadIncludingTheLast) {
  Harness h("a\nb\n");
  EXPECT_TRUE(h.next_line());
  EXPECT_TRUE(h.next_line());
  EXPECT_FALSE(h.next_line());
  EXPECT_EQ(h.output(),
            "Now reading lines #1\n\x1b[1A"
            "Now reading lines #2\n\x1b[1A"
            "Now reading lines #3\n\x1b[1A");
  EXPECT_EQ(h.conv->reader.read_count, 3);
  // The end is final, and counted again.
  EXPECT_FALSE(h.next_line());
  EXPECT_EQ(h.conv->reader.read_count, 4);
}

TEST(ScoreLine, AFailedReadWithNothingStoredStopsTheRun) {
  Harness h;
  h.source = MemorySource("C\n", 1 << 20, 0);
  EXPECT_EQ(stop_message(h, [&] { (void)h.next_line(); }),
            "Now reading lines #1\n\x1b[1A\nfile read error.");
}

TEST(ScoreLine, AFailedReadAfterSomeCharactersDeliversThemFirst) {
  Harness h;
  h.source = MemorySource("abc", 1 << 20, 1);  // "abc", then failures
  EXPECT_TRUE(h.next_line());
  EXPECT_STREQ(h.conv->reader.line_buffer, "abc");
  EXPECT_EQ(stop_message(h, [&] { (void)h.next_line(); }),
            "Now reading lines #2\n\x1b[1A\nfile read error.");
}

// Where a message stands: the line of the score file and the column in bytes,
// both from 1, whatever pieces the reader cut the line into and whatever
// carriage returns it dropped; and the voice.
TEST(ScoreLine, MessagesCarryTheirLineColumnAndVoice) {
  struct Row {
    std::string score;
    std::int32_t line, column;
    int voice;
  };
  const std::string long_line = std::string(997, ' ') + "C,X\n";
  for (const Row& r : std::vector<Row>{
           {"X\n", 1, 1, 0},
           {"C\nC,D,  X\n", 2, 7, 2},
           {"C\r\nC\rX\n", 2, 3, 0},         // a dropped return still counts
           {long_line, 1, 1000, 1},  // the second piece ",X" gives X to voice 1
           {"C;X\nX", 2, 1, 0},                  // the comment is never read
       }) {
    ConversionResult c = convert_text(r.score);
    ASSERT_EQ(c.messages.size(), 2u) << r.score;  // the warning, "completed"
    EXPECT_EQ(c.messages[0].id, MessageId::unknown_command);
    EXPECT_EQ(c.messages[0].line, r.line) << r.score;
    EXPECT_EQ(c.messages[0].column, r.column) << r.score;
    EXPECT_EQ(c.messages[0].voice, r.voice) << r.score;
  }
}

}  // namespace
}  // namespace tinkra::testing
