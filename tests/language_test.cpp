// The score language's table and a note's names and frequencies.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "report/gnu_format.h"
#include "score/language.h"
#include "support/memory_io.h"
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

bool takes_number(const ScoreCommand& row) {
  return row.kind == CommandKind::note || row.kind == CommandKind::rest ||
         row.kind == CommandKind::setting || row.kind == CommandKind::relative;
}

// Every row says what it accepts: a command that takes a number has a
// name, a unit and a range, a setting's value alone lies in its range and a
// relative change moves by at least one; every row has its help.
TEST(Language, EveryRowStatesWhatItAccepts) {
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    SCOPED_TRACE(std::string(row.characters));
    EXPECT_FALSE(row.help.empty());
    EXPECT_NE(row.handler, nullptr);
    EXPECT_EQ(row.ranged, takes_number(row));
    if (!takes_number(row)) continue;
    EXPECT_FALSE(row.name.empty());
    EXPECT_FALSE(row.unit.empty());
    EXPECT_LE(row.low, row.high);
    if (row.kind == CommandKind::setting) {
      EXPECT_LE(row.low, row.alone);
      EXPECT_LE(row.alone, row.high);
    }
    if (row.kind == CommandKind::relative) {
      EXPECT_GE(row.alone, 1);
      EXPECT_TRUE(row.sign);
    }
  }
}

// The reader dispatches every command's character from the table, a
// letter in either case alike; no command draws the unknown command's
// warning, and a character of no row does.
TEST(Language, TheReaderTakesEveryCommandInEitherCase) {
  ConvertOptions options;
  options.extra_warnings = true;
  const auto ids = [](const testing::ConversionResult& r) {
    std::vector<MessageId> out;
    for (const CapturedMessages::Record& m : r.messages) out.push_back(m.id);
    return out;
  };
  const auto unknown = [&](const testing::ConversionResult& r) {
    const std::vector<MessageId> all = ids(r);
    return std::find(all.begin(), all.end(), MessageId::unknown_command) != all.end();
  };
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (!is_command(row.kind)) continue;
    for (char c : row.characters) {
      SCOPED_TRACE(std::string(1, c));
      const testing::ConversionResult upper = testing::convert_text(std::string(1, c) + "C", options);
      EXPECT_FALSE(unknown(upper));
      if (c < 'A' || c > 'Z') continue;
      const char lower_case = static_cast<char>(c - 'A' + 'a');
      const testing::ConversionResult lower =
          testing::convert_text(std::string(1, lower_case) + "C", options);
      EXPECT_EQ(ids(lower), ids(upper));
      EXPECT_TRUE(lower.file == upper.file);
    }
  }
  EXPECT_TRUE(unknown(testing::convert_text("XC", options)));
}

// The words of a hint, split at blanks and commas.
std::vector<std::string> words(std::string_view hint) {
  std::vector<std::string> out;
  std::string word;
  for (char h : std::string(hint) + ' ') {
    if (h == ' ' || h == ',') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += h;
    }
  }
  return out;
}

// The characters of the commands that `wanted` picks, in the table's order.
template <typename Wanted>
std::vector<std::string> characters_of(Wanted wanted) {
  std::vector<std::string> out;
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (!wanted(row.kind)) continue;
    for (char c : row.characters) out.emplace_back(1, c);
  }
  return out;
}

// The gnu form's hints take their ranges and lists of commands from the
// table: no slot is left, a command's dots refused name it among those
// that take none, and the lists follow the table's order.
TEST(Language, TheMessagesHintsComeFromTheTable) {
  for (int i = 0; i < MESSAGE_COUNT; ++i) {
    const MessageId id = static_cast<MessageId>(i);
    const MessageInfo& info = message_info(id);
    SCOPED_TRACE(std::string(info.text));
    const std::string_view hint = gnu_hint(id);
    EXPECT_EQ(hint.find("%r"), std::string_view::npos) << hint;
    EXPECT_EQ(hint.find("%k"), std::string_view::npos) << hint;
    if (info.command != 0) {
      EXPECT_TRUE(is_command(score_command(info.command).kind));
    }
  }
  ConvertOptions options;
  options.extra_warnings = true;
  for (const std::string& c : characters_of(is_command)) {
    const testing::ConversionResult r = testing::convert_text(c + ".", options);
    for (const CapturedMessages::Record& m : r.messages) {
      if (message_info(m.id).kind != MessageKind::error) continue;
      const std::vector<std::string> named = words(gnu_hint(m.id));
      EXPECT_NE(std::find(named.begin(), named.end(), c), named.end()) << c << ": " << gnu_hint(m.id);
    }
  }
  std::vector<std::string> unknown = {"commands", "are"};
  for (const std::string& c : characters_of(is_command)) unknown.push_back(c);
  EXPECT_EQ(words(gnu_hint(MessageId::unknown_command)), unknown);
  std::vector<std::string> relatives =
      characters_of([](CommandKind kind) { return kind == CommandKind::relative; });
  for (const char* w : {"take", "no", "dots"}) relatives.push_back(w);
  EXPECT_EQ(words(gnu_hint(MessageId::relative_with_dots)), relatives);
}

// The reference (docs/score-language.md, which the page's help shows) names
// every command in the first cell of one of its tables' rows, and has a row
// of its own for every setting and relative change, with the table's range
// and value alone: "| `T`n | 1 to 255 | 120 | ... |". A command it leaves
// out fails with the row to write.
TEST(Language, TheReferenceGivesEachCommandItsRangeAndValueAlone) {
  std::ifstream in(std::string(TINKRA_SOURCE_DIR) + "/docs/score-language.md");
  ASSERT_TRUE(in) << "docs/score-language.md";
  std::map<char, std::string> rows;
  std::set<char> named;
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, 2, "| ") != 0) continue;
    if (line.size() > 6 && line.compare(0, 3, "| `") == 0 && line.compare(4, 3, "`n ") == 0) {
      rows[line[3]] = line;
    }
    // The first cell's code spans of characters one blank apart: `T`,
    // `C D E F G A B`.
    const std::string first = line.substr(2, line.find(" |", 2) - 2);
    for (std::size_t open = first.find('`'); open != std::string::npos;) {
      const std::size_t close = first.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string span = first.substr(open + 1, close - open - 1);
      bool characters = span.size() % 2 == 1;
      for (std::size_t at = 1; at < span.size(); at += 2) characters = characters && span[at] == ' ';
      for (std::size_t at = 0; characters && at < span.size(); at += 2) named.insert(span[at]);
      open = first.find('`', close + 1);
    }
  }
  for (const ScoreCommand& row : SCORE_COMMANDS) {
    if (!is_command(row.kind)) continue;
    for (char c : row.characters) {
      const bool own_row = row.kind == CommandKind::setting || row.kind == CommandKind::relative;
      const std::string range = row.kind == CommandKind::setting
                                    ? std::to_string(row.low) + " to " + std::to_string(row.high)
                                    : "";
      const std::string cells = "`n | " + range + (range.empty() ? "| " : " | ") +
                                std::to_string(row.alone) + " | ";
      const std::string wanted = own_row ? "| `" + std::string(1, c) + cells + std::string(row.help) + " |"
                                         : "| `" + std::string(1, c) + "` | " + std::string(row.help) + " |";
      EXPECT_TRUE(named.count(c)) << "docs/score-language.md names no " << c
                                  << "; its tables want a row such as\n" << wanted;
      if (!own_row) continue;
      if (!rows.count(c)) {
        ADD_FAILURE() << "docs/score-language.md has no row for " << c
                      << "; write one in its table:\n" << wanted;
        continue;
      }
      EXPECT_NE(rows[c].find(cells), std::string::npos) << rows[c] << "\nwants " << wanted;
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
