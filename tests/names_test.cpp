// Names in messages: wherever messages go to standard error, a name's
// control bytes are written as escapes, so that a message stays one line
// and nothing in a name acts on the terminal; the default console prints
// names byte for byte as it always has.

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "common/printable.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

TEST(Names, ControlBytesAndBrokenTextBecomeEscapes) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"song.mml", "song.mml"},
      {"dir/My Song (2).mml", "dir/My Song (2).mml"},
      {"a\nb", "a\\nb"},
      {"\t\r", "\\t\\r"},
      {"nodir\x1b[2J", "nodir\\033[2J"},
      {"a\\n", "a\\\\n"},  // a backslash and an n, not a line feed
      {std::string("\0\x01\x1f\x7f", 4), "\\000\\001\\037\\177"},
      // Well-formed UTF-8 stays.
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xe6\x9b\xb2\xc2\xa0\xf0\x9f\x8e\xb5", "\xe6\x9b\xb2\xc2\xa0\xf0\x9f\x8e\xb5"},
      // C1 controls (CSI) and bytes that are not UTF-8 text do not.
      {"\xc2\x9b" "2J", "\\302\\2332J"},
      {"\x9b" "2J", "\\2332J"},
      {"\xff\xfe", "\\377\\376"},
      {"a\xc3", "a\\303"},                        // cut short
      {"\xc3(", "\\303("},                        // no continuation
      {"\xc0\xaf", "\\300\\257"},                 // overlong
      {"\xe0\x80\xaf", "\\340\\200\\257"},        // overlong
      {"\xed\xa0\x80", "\\355\\240\\200"},        // a surrogate
      {"\xf4\x90\x80\x80", "\\364\\220\\200\\200"},  // past U+10FFFF
  };
  for (const auto& [name, printed] : rows) {
    std::string out;
    append_printable(out, name);
    EXPECT_EQ(out, printed) << name;
  }
}

TEST(Names, EveryMessageToStandardErrorPrintsThemPrintably) {
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::string gone = ": cannot open: No such file or directory\n";
  const std::vector<Row> rows = {
      {{"--diagnostics=gnu", "no\ndir/x.mml"}, "", "no\\ndir/x.mml" + gone, 1},
      {{"--diagnostics=gnu", "song.mml", "nodir\x1b[2J/x.wav"}, "",
       "nodir\\033[2J/x.wav: cannot open: No such file or directory\n", 1},
      {{"--diagnostics=gnu", "song.mml", "a\nb.wav"}, "",
       "a\\nb.wav: 0:00.2 at 22050 Hz, 0 warnings\n", 0},
      {{"--quiet", "a\x1b[2J.mml"}, "", "file \"a\\033[2J.mml\" open error.\n", 1},
      // The word that makes messages go to standard error may come last.
      {{"/X\x1b", "-q", "song.mml", "x.wav"}, "",
       "warning: option\"/X\\033\" is invalid.\n", 0},
      {{"song.mml", "--x\ty"}, "",
       "tinkra: unknown option \"--x\\ty\"; tinkra --help=all lists them all\n", 1},
      {{"-", "a\\b\r.mml"}, "",
       "tinkra: the output name \"a\\\\b\\r.mml\" ends in .mml, as a score's does, "
       "and the file would be overwritten with WAVE data; give it as "
       "--output=a\\\\b\\r.mml to write it all the same\n", 1},
      // The default console: every byte as it always was.
      {{"a\x1b[2J.mml"}, "file \"a\x1b[2J.mml\" open error.", "", 1},
      {{"/X\x1b", "song.mml", "x.wav"},
       "warning: option\"/X\x1b\" is invalid.\n"
       "Now reading lines #1\n\x1b[1ANow reading lines #2\n\x1b[1A\nCompleted.\n", "", 0},
  };
  for (const Row& r : rows) {
    std::string words;
    for (const auto& a : r.args) append_printable(words += " ", a);
    SCOPED_TRACE("tinkra" + words);
    TempDir dir;
    dir.write("song.mml", "C8\n");
    RunResult run = run_tinkra_in(dir, r.args);
    EXPECT_EQ(run.out, r.out);
    EXPECT_EQ(run.err, r.err);
    EXPECT_EQ(run.status, r.status);
  }
  // Names in the detail of a message too: a stem that is the score.
  TempDir dir;
  dir.write("t\x1b.mml", "C,E\n");
  ASSERT_EQ(symlink("t\x1b.mml", dir.file("t\x1b.2.WAV").c_str()), 0);
  RunResult run = run_tinkra_in(dir, {"--stems", "t\x1b.mml"});
  EXPECT_EQ(run.err, "tinkra: the stem t\\033.2.WAV is the same file as the score t\\033.mml\n");
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace tinkra::testing
