// The language server's help while typing, from a document's text and its
// check: start times and voices that end apart (inlay hints), the lenses
// that play, formatting in columns (which never changes a sample) and the
// folding of comment blocks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "lsp/editing.h"
#include "score/line_reader.h"

namespace tinkra::lsp {
namespace {

using nlohmann::json;

Document document_of(const std::string& text) {
  Document doc;
  doc.uri = "file:///s.mml";
  doc.change(text);
  return doc;
}

// The text after formatting: each changed line replaced.
std::string formatted(const std::string& text) {
  std::vector<LineText> changed = formatted_lines(text);
  const TextLines lines(text);
  std::string out;
  std::size_t next = 0;
  for (std::size_t line = 0; line < lines.line_count(); ++line) {
    if (line > 0) out += '\n';
    if (next < changed.size() && changed[next].line == line) {
      out += changed[next++].text;
    } else {
      out += lines.line(line);
    }
  }
  return out;
}

TEST(LspTiming, ShortTimesRoundToTenths) {
  EXPECT_EQ(short_time(0, 22050), "0:00.0");
  EXPECT_EQ(short_time(44100, 22050), "0:02.0");
  EXPECT_EQ(short_time(22050 * 61 + 2204, 22050), "1:01.1");
  EXPECT_EQ(short_time(22050 * 3600, 22050), "60:00.0");
}

// At 120 beats a minute a quarter note lasts half a second.
TEST(LspTiming, HintsGiveEachLinesStartAndHowFarItsVoicesEndApart) {
  Document doc = document_of(
      "T120 L4 C D E F, G A\n"  // voice 2 ends a second before voice 1
      "; a comment\n"
      "T120\n"                   // plays nothing: no hint
      "C8, D8, E4\n"             // voices 1 and 2 end a quarter second early
      "C4, \xc3\xa9 D4\n");      // a two-byte character before D
  struct Hint {
    int line, character;
    std::string label;
  };
  const std::vector<Hint> expected = {
      {0, 0, "0:00.0"}, {0, 20, "\u22121.002 s"},  // ticks round the tempo
      {3, 0, "0:02.0"}, {3, 2, "\u22120.251 s"}, {3, 6, "\u22120.251 s"},
      {4, 0, "0:02.5"},
  };
  const json hints = inlay_hints(doc, 0, 10, Encoding::utf16);
  ASSERT_EQ(hints.size(), expected.size()) << hints.dump();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(hints[i]["position"]["line"], expected[i].line) << i;
    EXPECT_EQ(hints[i]["position"]["character"], expected[i].character) << i;
    EXPECT_EQ(hints[i]["label"], expected[i].label) << i;
  }
  EXPECT_EQ(hints[1]["tooltip"], "voice 2 ends 1.002 s before voice 1, which ends the line");
  // Only the lines asked for.
  const json middle = inlay_hints(doc, 1, 3, Encoding::utf16);
  ASSERT_EQ(middle.size(), 3u);
  EXPECT_EQ(middle[0]["label"], "0:02.0");
  // Lenses on the first line of each passage, which play from its start.
  const json lenses = code_lenses(doc, Encoding::utf16);
  ASSERT_EQ(lenses.size(), 2u) << lenses.dump();
  EXPECT_EQ(lenses[0]["command"]["title"], "\u25b6 0:00.0");
  EXPECT_EQ(lenses[1]["range"]["start"]["line"], 3);
  EXPECT_EQ(lenses[1]["command"]["title"], "\u25b6 0:02.0");
  EXPECT_EQ(lenses[1]["command"]["command"], PLAY_FROM_COMMAND);
  EXPECT_EQ(lenses[1]["command"]["arguments"],
            (json{"file:///s.mml", {{"line", 3}, {"character", 0}}}));
}

TEST(LspFolding, CommentBlocksOfTwoLinesOrMoreFold) {
  const Document doc = document_of(
      "; title\n"
      "  ; by someone\n"
      "C D E\n"
      "; one line\n"
      "D\n"
      ";a\r\n"
      ";b\r\n"
      ";c");
  EXPECT_EQ(folding_ranges(doc),
            (json{{{"startLine", 0}, {"endLine", 1}, {"kind", "comment"}},
                  {{"startLine", 5}, {"endLine", 7}, {"kind", "comment"}}}));
}

TEST(LspFormatting, VoicesOfNeighbouringLinesLineUp) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  };
  const std::string near_limit = "C" + std::string(LINE_LIMIT - 5, ' ') + "D,E";  // 997
  const Case cases[] = {
      {"columns", "T150 O5 C8 D8,E8 F8,G4\nC2,E2,G2\n",
       "T150 O5 C8 D8,E8 F8,G4\nC2           ,E2   ,G2\n"},
      {"blanks before a comma go", "C  ,D\t,E\n", "C,D,E\n"},
      {"a line without voices ends the block", "CC,D\n\nC,DD\n", "CC,D\n\nC,DD\n"},
      {"a comment line ends it too", "CC,D\n; x\nC,D\n", "CC,D\n; x\nC,D\n"},
      {"the last voice and the comment stay", "C , D ; a, b\nCCC,D\n",
       "C  , D ; a, b\nCCC,D\n"},
      {"line ends of two bytes stay", "CC,D\r\nC,D\r\n", "CC,D\r\nC ,D\r\n"},
      {"behind a sixth voice nothing is read", "A,B,C,D,E,F,G ,H\nAA,B,C,D,E,F\n",
       "A ,B,C,D,E,F,G ,H\nAA,B,C,D,E,F\n"},
      {"after the end of the score", "CC,D\nC,D\x1a" "C,D\n", "CC,D\nC,D\x1a" "C,D\n"},
      {"a character of two bytes is one column", "\xc3\xa9,D\nCC,D\n", "\xc3\xa9 ,D\nCC,D\n"},
      {"a line that would pass the limit stays", near_limit + "\nCCCC,D\n",
       near_limit + "\nCCCC" + std::string(LINE_LIMIT - 7, ' ') + ",D\n"},
      {"as does one the reader already cuts", near_limit + "xx\nCC,D\n",
       near_limit + "xx\nCC,D\n"},
  };
  for (const Case& c : cases) {
    const std::string got = formatted(c.text);
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(formatted(got), got) << c.what << ": formatting twice changes more";
  }
  // The line of 997 characters and the one padded to it are read whole.
  std::string padded = formatted(near_limit + "\nCCCC,D\n");
  EXPECT_EQ(padded.find('\n'), LINE_LIMIT - 1);
  EXPECT_EQ(padded.find('\n', LINE_LIMIT) - LINE_LIMIT, LINE_LIMIT - 1);
  // A line whose padding would pass the limit stays; the others line up.
  const std::string wide = "C" + std::string(990, ' ') + "D,E\n";
  const std::string last_long = "C,D" + std::string(LINE_LIMIT - 4, ' ') + "\n";
  EXPECT_EQ(formatted(wide + last_long + "CC,D\n"),
            wide + last_long + "CC" + std::string(990, ' ') + ",D\n");
}

// Formatting adds and removes blanks only where no command reads them: the
// rendering before and after is the same, byte for byte, and so are the
// check's messages.
TEST(LspFormatting, NeverChangesASample) {
  const std::string scores[] = {
      "T150 O5 L8 C D E F | G A B > C , O3 C2 G2 , V10 E4 ; tune\n"
      "C D E F G A B > C , C2 G2\n"
      "R1 , , , , , X\n"
      "C#4. D-8 E+ 2, L16 C D E F ,O2 C\n",
      // Blanks that a number follows, and a separator with a number.
      "C |3 , D 12 ,E\n C  , D\n",
      // Warnings and a line the reader cuts in two.
      "X C ,  Y D\nC , D" + std::string(LINE_LIMIT + 3, ' ') + ", E\nCC,D\n",
  };
  for (const std::string& score : scores) {
    const std::string after = formatted(score);
    EXPECT_NE(after, score);
    const Rendering before_wave = render(score, {}, 0);
    const Rendering after_wave = render(after, {}, 0);
    ASSERT_TRUE(before_wave.ok) << before_wave.problem;
    EXPECT_EQ(after_wave.file, before_wave.file) << after;
    const Analysis a = analyse(score, {});
    const Analysis b = analyse(after, {});
    ASSERT_EQ(a.messages.size(), b.messages.size()) << after;
    for (std::size_t i = 0; i < a.messages.size(); ++i) {
      EXPECT_EQ(a.messages[i].text, b.messages[i].text) << after;
      EXPECT_EQ(a.messages[i].line, b.messages[i].line) << after;
    }
  }
}

TEST(LspFormatting, EditsReplaceTheChangedLinesInTheAgreedUnits) {
  const Document doc = document_of("\xc3\xa9\xc3\xa9 ,D\nC,D\nE\n");
  const json edits = formatting_edits(doc, Encoding::utf16);
  ASSERT_EQ(edits.size(), 2u) << edits.dump();
  EXPECT_EQ(edits[0]["range"]["end"], (json{{"line", 0}, {"character", 5}}));
  EXPECT_EQ(edits[0]["newText"], "\xc3\xa9\xc3\xa9,D");
  EXPECT_EQ(edits[1]["newText"], "C ,D");
  EXPECT_EQ(formatting_edits(doc, Encoding::utf8)[0]["range"]["end"]["character"], 7);
}

}  // namespace
}  // namespace tinkra::lsp
