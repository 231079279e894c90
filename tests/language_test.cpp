// The score language's table and a note's names and frequencies.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "report/gnu_format.h"
#include "score/language.h"
#include "tone/pitch.h"

namespace tinkra {
namespace {

TEST(Language, EveryCharacterHasOneRowAndTheReaderCommandsAreAllThere) {
  std::set<char> seen;
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    for (char c : row.characters) {
      EXPECT_TRUE(seen.insert(c).second) << "two rows for '" << c << "'";
      EXPECT_EQ(&score_command(c), &row);
      // Letters stand in capitals: the reader hands them over so.
      EXPECT_FALSE(c >= 'a' && c <= 'z');
    }
  }
  // Every character the reader ends a voice's text at has its row.
  for (char c : {',', ';', '\n', '\0'}) EXPECT_TRUE(seen.count(c)) << int(c);
  EXPECT_EQ(score_command('X').kind, CommandKind::unknown);
  EXPECT_EQ(score_command('\0').kind, CommandKind::line_end);
  EXPECT_EQ(SCORE_COMMANDS.back().kind, CommandKind::unknown);
}

TEST(Language, SettingsStateWhatTheyAccept) {
  struct Case {
    char letter;
    CommandKind kind;
    int low, high, alone;
  };
  for (const Case& c : std::initializer_list<Case>{
           {'L', CommandKind::setting, 1, 255, 4},
           {'T', CommandKind::setting, 1, 255, 120},
           {'V', CommandKind::setting, 0, 15, 8},
           {'O', CommandKind::setting, 1, 8, 4},
           {'K', CommandKind::setting, -100, 100, 0},
           {'>', CommandKind::relative, 1, 8, 1},
           {'{', CommandKind::relative, 0, 15, 1},
       }) {
    const ScoreCommand& row = score_command(c.letter);
    EXPECT_EQ(row.kind, c.kind) << c.letter;
    EXPECT_EQ(row.low, c.low) << c.letter;
    EXPECT_EQ(row.high, c.high) << c.letter;
    EXPECT_EQ(row.alone, c.alone) << c.letter;
    EXPECT_FALSE(row.help.empty()) << c.letter;
  }
}

// The messages' hints restate the table's ranges for the gnu form: they
// agree; the list of commands is made from the table.
TEST(Language, TheMessagesHintsSayWhatTheTableSays) {
  struct Case {
    MessageId id;
    char letter;
  };
  for (const Case& c : std::initializer_list<Case>{{MessageId::tempo_out_of_range, 'T'},
                                                   {MessageId::volume_out_of_range, 'V'},
                                                   {MessageId::octave_out_of_range, 'O'},
                                                   {MessageId::key_out_of_range, 'K'},
                                                   {MessageId::length_too_large, 'L'},
                                                   {MessageId::octave_above_range, '>'},
                                                   {MessageId::volume_below_range, '{'}}) {
    const ScoreCommand& row = score_command(c.letter);
    const std::string range = std::to_string(row.low) + " to " + std::to_string(row.high);
    EXPECT_NE(message_info(c.id).hint.find(range), std::string_view::npos)
        << c.letter << ": " << message_info(c.id).hint;
  }
  EXPECT_EQ(gnu_hint(MessageId::unknown_command),
            "commands are C D E F G A B R L T V O K < > { } M S");
}

// The reference (docs/score-language.md, which the page's help shows) has a
// row for every setting and relative change, with the table's range and
// value alone: "| `T`n | 1 to 255 | 120 | ... |".
TEST(Language, TheReferenceGivesEachCommandItsRangeAndValueAlone) {
  std::ifstream in(std::string(TINKRA_SOURCE_DIR) + "/docs/score-language.md");
  ASSERT_TRUE(in) << "docs/score-language.md";
  std::map<char, std::string> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.size() > 6 && line.compare(0, 3, "| `") == 0 && line.compare(4, 3, "`n ") == 0) {
      rows[line[3]] = line;
    }
  }
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (row.kind != CommandKind::setting && row.kind != CommandKind::relative) continue;
    for (char c : row.characters) {
      ASSERT_TRUE(rows.count(c)) << "no row for " << c;
      const std::string range = row.kind == CommandKind::setting
                                    ? std::to_string(row.low) + " to " + std::to_string(row.high)
                                    : "";
      const std::string cells = "`n | " + range + (range.empty() ? "| " : " | ") +
                                std::to_string(row.alone) + " | ";
      EXPECT_NE(rows[c].find(cells), std::string::npos) << rows[c] << "\nwants " << cells;
    }
  }
}

TEST(Pitch, NamesAndTheThreeFrequencies) {
  struct Case {
    int note;
    const char* name;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "C1"}, {1, "C#1"}, {36, "C4"}, {45, "A4"}, {95, "B8"}, {-1, "rest"}, {96, "rest"}}) {
    EXPECT_EQ(note_name(c.note), c.name) << c.note;
  }
  // C4: the chip's pitch (period 428) and as the default rate plays it
  // (162 ticks a sample at 22050 Hz), the figure the note events give.
  EXPECT_NEAR(chip_frequency(36), 3579545.0 / (32 * 428), 1e-9);
  EXPECT_NEAR(chip_frequency(36), 261.3570, 1e-4);
  EXPECT_NEAR(played_frequency(36, make_timing_base(22050, false)), 260.8134, 1e-4);
  EXPECT_NEAR(chip_frequency(45), 440.4, 0.05);
  EXPECT_EQ(chip_frequency(-1), 0);
  EXPECT_EQ(played_frequency(96, make_timing_base(22050, false)), 0);
  EXPECT_DOUBLE_EQ(key_frequency(69), 440.0);
  EXPECT_NEAR(key_frequency(60), 261.6256, 1e-4);
  // The table lies within a semitone's half of equal temperament
  // everywhere, though nine periods are off by one: each entry is key + 24.
  for (int n = 0; n < NOTE_COUNT; ++n) {
    EXPECT_EQ(midi_key(n), n + 24) << note_name(n);
    EXPECT_LT(std::abs(12 * std::log2(chip_frequency(n) / key_frequency(n + 24))), 0.5);
  }
}

}  // namespace
}  // namespace tinkra
