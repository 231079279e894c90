// Loops of a score: the looped rendering against the written-out score, the
// note events of later passes, the loop's bad values, and the warning of a
// loop whose end leaves a voice otherwise than its start found it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/open_score.h"
#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// Lines `from` (from 1) to the end of `score`, `loops` times in all: a last
// line without its line feed gets one, and the text stops at 0x1A.
std::string written_out(const std::string& score, int from, unsigned loops) {
  std::string text = score.substr(0, score.find('\x1a'));
  if (!text.empty() && text.back() != '\n') text += '\n';
  std::size_t at = 0;
  for (int line = 1; line < from; ++line) at = text.find('\n', at) + 1;
  std::string out = text;
  for (unsigned pass = 1; pass < loops; ++pass) out += text.substr(at);
  return out;
}

ConvertOptions looped(int from, unsigned loops, Rendering rendering = Rendering::exact) {
  ConvertOptions options;
  options.loop_from = from;
  options.loops = loops;
  options.rendering = rendering;
  return options;
}

struct LoopCase {
  const char* what;
  std::string score;
  int from;
  unsigned loops;
};

const std::vector<LoopCase> kLoopCases = {
    {"whole score, one voice", "T200L16cdefgab>c\n", 1, 3},
    {"intro and loop, six voices of their own lengths",
     "T180V12L8CDEG,V9O3C4G4,V6O5R8E4.,V15O2C2,V3C,V4O6C16\nV10CR,,>C,D4\nL4EF,G2\n", 2, 3},
    {"settings carry on: octave, volume and key shift move every pass",
     "T240L16O2\nK1>c{d}e\n", 2, 5},
    {"last line without a line feed", "L8cde\nfg", 2, 3},
    {"carriage returns and a text ending at 0x1A", "L8c\r\nd\r\ne\r\n\x1a" "ffff\n", 2, 2},
    {"a line longer than a line's limit, cut in pieces",
     "T255L64\n" + std::string(1200, 'c') + "\n", 2, 2},
    {"owed time carried across the seam", "T97L7c.\nL13d.e..\n", 1, 6},
    {"loop from the last line, one pass: the score as written", "cd\nef\n", 2, 1},
};

TEST(Loops, LoopedRenderingIsTheWrittenOutScoresFile) {
  for (const LoopCase& c : kLoopCases) {
    for (Rendering rendering : {Rendering::exact, Rendering::band_limited}) {
      ConvertOptions plain;
      plain.rendering = rendering;
      const ConversionResult want = convert_text(written_out(c.score, c.from, c.loops), plain);
      const ConversionResult got = convert_text(c.score, looped(c.from, c.loops, rendering));
      ASSERT_TRUE(want.completed) << c.what << want.gnu;
      EXPECT_TRUE(got.completed) << c.what;
      EXPECT_EQ(got.file, want.file) << c.what;
    }
  }
}

// Without a line named the loop starts at the first line that holds a note
// or rest: the comments and settings before it are the intro.
TEST(Loops, WithoutALineTheLoopStartsAtTheFirstLineThatPlays) {
  struct Case {
    std::string score;
    int first;  // the first line that plays
  };
  const std::vector<Case> cases = {
      {"; a comment\nT150L8\ncdef\ngab\n", 3},
      {"cde\nfg\n", 1},
      {"\n\nT100 L8 O5;fg\n  ,,r\nc\n", 4},  // a rest plays; text after ; does not
  };
  for (const Case& c : cases) {
    const ConversionResult want = convert_text(written_out(c.score, c.first, 3), ConvertOptions{});
    const ConversionResult got =
        convert_text(c.score, looped(LOOP_FROM_FIRST_PLAYING_LINE, 3));
    ASSERT_TRUE(want.completed) << want.gnu;
    EXPECT_TRUE(got.completed) << c.score << got.gnu;
    EXPECT_EQ(got.file, want.file) << c.score;
    // Loop points without a line mark the same loop.
    ConvertOptions points = looped(0, 1);
    points.loop_points = true;
    MemorySource source(c.score);
    CapturedMessages messages;
    ScoreStatus status;
    auto open = OpenScore::open(points, source, messages, status, false);
    while (open->read_each(nullptr, SIZE_MAX) > 0) {
    }
    EXPECT_EQ(open->status(), ScoreStatus::ended) << c.score;
    // Lines without a note or rest take no time: the loop is the whole sound.
    EXPECT_EQ(open->loop_start(), 0u) << c.score;
    EXPECT_EQ(open->loop_end(), convert_text(c.score, ConvertOptions{}).sample_count) << c.score;
  }
}

class Notes : public NoteSink {
 public:
  void note(const NoteEvent& event) override { events.push_back(event); }
  std::vector<NoteEvent> events;
};

std::vector<NoteEvent> events_of(const std::string& score, const ConvertOptions& options) {
  MemorySource source(score);
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open(options, source, messages, status, false);
  Notes notes;
  open->listen_for_notes(&notes);
  while (open->read_each(nullptr, SIZE_MAX) > 0) {
  }
  EXPECT_EQ(open->status(), ScoreStatus::ended);
  return notes.events;
}

TEST(Loops, NotesOfLaterPassesCarryTheirTimesAndTheFilesLines) {
  const std::string score = "T150L8cd,e\nfg4,a\n";
  const std::vector<NoteEvent> want = events_of(written_out(score, 2, 3), ConvertOptions{});
  const std::vector<NoteEvent> got = events_of(score, looped(2, 3));
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].voice, want[i].voice) << i;
    EXPECT_EQ(got[i].note, want[i].note) << i;
    EXPECT_EQ(got[i].start_tick, want[i].start_tick) << i;
    EXPECT_EQ(got[i].end_sample, want[i].end_sample) << i;
    EXPECT_EQ(got[i].column, want[i].column) << i;
    // Each pass of the loop is line 2 of the file, in its own pass.
    EXPECT_EQ(got[i].line, want[i].line == 1 ? 1 : 2) << i;
    EXPECT_EQ(got[i].pass, want[i].line <= 2 ? 1u : want[i].line - 1u) << i;
  }
}

TEST(Loops, MessagesOfLaterPassesNameTheFilesOwnLines) {
  // One octave up a pass: the third pass is too high, on line 2 of the file.
  const ConversionResult r = convert_text("O6L16\nc d>e\n", looped(2, 3));
  EXPECT_FALSE(r.completed);
  EXPECT_NE(r.gnu.find("song.mml:2:4: error: Too high octave \">\""), std::string::npos) << r.gnu;
}

TEST(Loops, TheLoopsFramesAreKnownToTheResult) {
  const std::string score = "L4c\nde\n";
  const ConversionResult intro = convert_text("L4c\n", ConvertOptions{});
  const ConversionResult once = convert_text(score, ConvertOptions{});
  MemorySource source(score);
  CapturedMessages messages;
  ScoreStatus status;
  auto open = OpenScore::open(looped(2, 3), source, messages, status, false);
  while (open->read_each(nullptr, SIZE_MAX) > 0) {
  }
  EXPECT_EQ(open->loop_start(), intro.sample_count);
  EXPECT_EQ(open->loop_end(), once.sample_count);
}

TEST(Loops, BadLoopsStopBeforeAnyByteIsWritten) {
  struct Bad {
    std::string score;
    ConvertOptions options;
    const char* says;
  };
  const std::vector<Bad> cases = {
      {"cde\nfg\n", looped(3, 2), "the score has no line 3 (its last line is 2)"},
      {"cde\n\nfg\n", looped(2, 2), "line 2 holds no note or rest"},
      {"cde\nT100 L8 O5;fg\n", looped(2, 2), "line 2 holds no note or rest"},
      {"cde\n", looped(1, 0), "bad option loops=0"},
      {"cde\n", looped(1, 1001), "bad option loops=1001"},
      {"cde\n", looped(-2, 1), "bad option loop_from=-2"},
      // Without a line named, a score where no line plays has no loop.
      {"; only a comment\n\nT120\n", looped(LOOP_FROM_FIRST_PLAYING_LINE, 2),
       "--loops: no line of the score holds a note or rest"},
      {"", looped(LOOP_FROM_FIRST_PLAYING_LINE, 2),
       "--loops: no line of the score holds a note or rest"},
  };
  for (const Bad& c : cases) {
    for (bool pipe : {false, true}) {
      MemorySource source(c.score);
      MemorySink sink(-1, !pipe);
      CapturedMessages messages({"song.mml", "song.WAV"});
      const ConvertResult r = convert(c.options, source, sink, messages);
      EXPECT_FALSE(r.completed) << c.says;
      EXPECT_TRUE(sink.bytes().empty()) << c.says;
      EXPECT_NE(messages.gnu.find(c.says), std::string::npos) << messages.gnu;
    }
  }
}

TEST(Loops, ALoopThatDoesNotComeBackIsToldByVoiceAndSetting) {
  struct Case {
    std::string score;
    int from;
    std::vector<std::string> warnings;  // as the gnu form quotes them
  };
  const std::vector<Case> cases = {
      {"T150O4L8V10K0\ncdef,g\n", 2, {}},
      {"T150O4\ncd>ef<\n", 2, {}},  // up and back down
      {"cd>ef\n", 1, {"voice 1: octave 4 at the loop's start, 5 at its end"}},
      // Every setting set again before it is used comes back by itself.
      {"T120L4\nT150cd,L8V9K-2e\n", 2, {}},
      {"T120L4\ncT150d,eL8V9K-2f\n", 2,
       {"voice 1: tempo 120 at the loop's start, 150 at its end",
        "voice 2: length 4 at the loop's start, 8 at its end",
        "voice 2: volume 8 at the loop's start, 9 at its end",
        "voice 2: key shift 0 at the loop's start, -2 at its end"}},
      // A relative change reads the value it came in with, even with no note.
      {"{,c\n", 1, {"voice 1: volume 8 at the loop's start, 7 at its end"}},
      {"{c\n", 1, {"voice 1: volume 8 at the loop's start, 7 at its end"}},
      {"V8c\n{c\n", 1, {}},
  };
  for (const Case& c : cases) {
    ConvertOptions options = looped(c.from, 1);
    options.loop_points = true;
    const ConversionResult r = convert_text(c.score, options);
    EXPECT_TRUE(r.completed) << c.score;
    std::vector<std::string> warnings;
    for (const auto& m : r.messages) {
      if (m.id != MessageId::loop_not_returning) continue;
      warnings.push_back(m.command);
      EXPECT_EQ(m.line, c.from);
    }
    EXPECT_EQ(warnings, c.warnings) << c.score;
  }
}

}  // namespace
}  // namespace tinkra::testing
