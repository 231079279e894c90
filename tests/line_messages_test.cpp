// Every message of a line, in the order of the text, and the warnings of
// what surprises musicians: notes that join, voices of a line that end
// apart, a voice never heard.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/random_score.h"

namespace tinkra::testing {
namespace {

using enum MessageId;

struct Place {
  MessageId id;
  std::int32_t column;
  bool operator==(const Place&) const = default;
};

// The score messages of a run, id and column.
std::vector<Place> places(const ConversionResult& c) {
  std::vector<Place> out;
  for (const auto& m : c.messages) {
    if (is_score_message(m.id)) out.push_back({m.id, m.column});
  }
  return out;
}

ConvertOptions check(bool extra = false) {
  ConvertOptions options;
  options.check_only = true;
  options.extra_warnings = extra;
  return options;
}

// The lines of the gnu output less the closing line.
std::string without_closing(std::string gnu) {
  std::size_t last = gnu.rfind("song.");
  last = gnu.rfind('\n', last);
  gnu.resize(last == std::string::npos ? 0 : last + 1);
  return gnu;
}

TEST(EveryError, ACheckGoesOnAfterEachErrorAndSortsTheLineByColumn) {
  // Voice 1 meets R+4 a quarter note after voice 2 meets V16: in the order
  // of the text all the same, and the voice goes on behind each error.
  ConversionResult c = convert_text("O4 C4 R+4 L8. C , V16 C\n", check());
  EXPECT_EQ(places(c), (std::vector<Place>{{rest_with_accidentals, 7},
                                           {length_with_dots, 11},
                                           {volume_out_of_range, 19}}));
  // A seventh voice, found as the line is read, after an error before it.
  c = convert_text("C R+4,D,E,F,G,A,B\nX\n", check(true));
  EXPECT_EQ(places(c), (std::vector<Place>{{rest_with_accidentals, 3},
                                           {voice_dropped, 17},
                                           {unknown_command, 1}}));
  EXPECT_EQ(c.messages.back().id, checked);
}

TEST(EveryError, AGnuConversionReportsTheWholeLineAndStopsAtItsFirstError) {
  ConvertOptions options;
  options.every_error = true;
  options.extra_warnings = true;
  const std::string score = "C\nD4 R+4 E V16 F\nO9\n";
  ConversionResult c = convert_text(score, options);
  EXPECT_FALSE(c.completed);
  EXPECT_EQ(c.gnu,
            "song.mml:2:4: error: Accidental on a rest \"R+4\" (voice 1; a rest takes a length "
            "and dots only)\n"
            "song.mml:2:10: error: Volume out of range \"V16\" (voice 1; volume is 0 to 15)\n");
  // Not a sample after the error: the file stops where the default one does.
  ConversionResult classic = convert_text(score, ConvertOptions{});
  EXPECT_EQ(c.sample_count, classic.sample_count);
  EXPECT_EQ(c.file, classic.file);
  EXPECT_EQ(classic.messages.size(), 1u);
}

TEST(EveryError, OverRandomScoresTheConversionSaysWhatTheCheckSaysUpToTheLineOfItsError) {
  std::mt19937 rng(22);
  static const char kCharacters[] = "CDEFGABRLTVOK<>{}+-.0123456789 ,\n";
  int stopped = 0;
  for (int i = 0; i < 300; ++i) {
    std::string score = random_score(rng);
    for (int k = 0; k < 4; ++k) {
      score.insert(rng() % (score.size() + 1), 1, kCharacters[rng() % (sizeof kCharacters - 1)]);
    }
    SCOPED_TRACE(score);
    ConversionResult checked = convert_text(score, check(true));
    ConvertOptions gnu;
    gnu.every_error = true;
    gnu.extra_warnings = true;
    ConversionResult converted = convert_text(score, gnu);
    // The check's messages in the order of the text; those that need the
    // whole score come at its end.
    const CapturedMessages::Record* before = nullptr;
    std::int32_t error_line = 0;
    for (const auto& m : checked.messages) {
      if (!is_score_message(m.id) || m.id == silent_voice) continue;
      if (before != nullptr) {
        EXPECT_TRUE(before->line < m.line || (before->line == m.line && before->column <= m.column));
      }
      before = &m;
      if (error_line == 0 && message_info(m.id).kind == MessageKind::error) error_line = m.line;
    }
    EXPECT_EQ(converted.completed, error_line == 0);
    std::vector<CapturedMessages::Record> expected;
    for (const auto& m : checked.messages) {
      if (!is_score_message(m.id)) continue;
      if (error_line != 0 && (m.line > error_line || m.id == silent_voice)) continue;
      expected.push_back(m);
    }
    std::vector<CapturedMessages::Record> said;
    for (const auto& m : converted.messages) {
      if (is_score_message(m.id)) said.push_back(m);
    }
    ASSERT_EQ(said.size(), expected.size());
    for (std::size_t k = 0; k < said.size(); ++k) {
      EXPECT_EQ(said[k].id, expected[k].id);
      EXPECT_EQ(said[k].line, expected[k].line);
      EXPECT_EQ(said[k].column, expected[k].column);
    }
    stopped += error_line != 0;
  }
  EXPECT_GT(stopped, 30);
  EXPECT_LT(stopped, 270);
}

TEST(MusiciansWarnings, EachFiresOnItsFixtureAndNotOnACleanScore) {
  const std::string joined =
      "warning: Note of the same pitch right after another sounds as one with it ";
  const std::string joined_hint = " (voice 1; put a short rest between them, as C8. R16 in place of C4)\n";
  const std::string apart = "warning: Voice ends before the last of its line: ";
  const std::string apart_hint =
      "; the next line starts when the last voice ends; each voice keeps its own tempo and "
      "lengths)\n";
  const std::string silent = "warning: Voice never sounds in the whole score (voice ";
  const std::string silent_hint = "; its notes are all rests or at volume 0)\n";
  struct Row {
    std::string score;
    std::string gnu;  // every line but the closing one
  };
  const std::vector<Row> rows = {
      {"L4 E E", "song.mml:1:6: " + joined + "\"E\"" + joined_hint},
      // The same pitch by another name, and across lines when the voice
      // ends its line last.
      {"C+8 D-", "song.mml:1:5: " + joined + "\"D-\"" + joined_hint},
      {"E\nE", "song.mml:2:1: " + joined + "\"E\"" + joined_hint},
      {"E G , C D \nG", "song.mml:2:1: " + joined + "\"G\"" + joined_hint},
      // A rest, another volume, silence or a gap between: two notes.
      {"E R16 E", ""},
      {"E V9 E", ""},
      {"V0 E E,C2", "song.mml:1:4: " + silent + "1" + silent_hint},
      {"E,C2\nE", "song.mml:1:2: " + apart + "voice 1 ends 0.501 s before voice 2 (voice 1" +
                     apart_hint},
      // Two voices of one line at two tempos.
      {"T60 C1 , E1", "song.mml:1:12: " + apart +
                          "voice 2 ends 2.004 s before voice 1, at tempo 120 against 60 (voice 2" +
                          apart_hint},
      {"C4 D4 E2 , C2 E4 R4 , G1\nC", ""},  // a tick of rounding apart
      {"C , T150", ""},                     // a voice of settings plays nothing
      {"C , D8", "song.mml:1:7: " + apart + "voice 2 ends 0.251 s before voice 1 (voice 2" +
                     apart_hint},
      // A voice with text that never sounds; voices without text are no
      // voices.
      {"C , R\nD , V0 E", "song.mml:1:5: " + silent + "2" + silent_hint},
      {"C D E", ""},
  };
  for (const Row& r : rows) {
    ConvertOptions options = check(true);
    ConversionResult c = convert_text(r.score, options);
    EXPECT_EQ(without_closing(c.gnu), r.gnu) << r.score;
    // Never in the default form, and never a sample changed.
    ConversionResult plain = convert_text(r.score, ConvertOptions{});
    options.check_only = false;
    options.every_error = true;
    ConversionResult warned = convert_text(r.score, options);
    EXPECT_EQ(plain.console.find("warning"), std::string::npos) << r.score;
    EXPECT_EQ(warned.file, plain.file) << r.score;
  }
}

}  // namespace
}  // namespace tinkra::testing
