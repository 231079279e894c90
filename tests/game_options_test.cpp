// The options for game music end to end: bad values refused before any file
// is made, and loops and fades through standard input and pipes.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace tinkra::testing {
namespace {

const std::string kSong = "T150L8cdeg\n\nO5 c<gec\nL4 >c\n";
// Lines 3 to the end written three times in all.
const std::string kWrittenOut = "T150L8cdeg\n\nO5 c<gec\nL4 >c\nO5 c<gec\nL4 >c\nO5 c<gec\nL4 >c\n";

TEST(GameOptions, BadValuesAreRefusedAndNothingIsWritten) {
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  // The message quotes the option as it was typed, so "--loops=0" keeps its equals sign while
  // "--loops x", given as two arguments, is joined by a blank.
  const std::string bad = "tinkra: bad value in ";
  // With --loop-points the other option's presence is refused, not its value: --fade=0 lies within
  // 0 to 600 and is still turned down.
  const std::string once = "the file holds one pass of the loop, which its player repeats; ";
  // The rows sit just outside the limits: 0 and 1001 for 1 to 1000 passes, 601 for the fade, four
  // decimals where three are taken, and a lone point without a digit. The later rows use -q, which
  // must not silence an error.
  for (const Row& r : std::vector<Row>{
           {{"--loops=0", "song.mml"}, bad + "\"--loops=0\": the loop's passes in all, 1 to 1000\n"},
           {{"--loops=1001", "song.mml"}, bad + "\"--loops=1001\": the loop's passes in all, 1 to 1000\n"},
           {{"--loops", "x", "song.mml"}, bad + "\"--loops x\": the loop's passes in all, 1 to 1000\n"},
           {{"--loop-from=0", "song.mml"}, bad + "\"--loop-from=0\": a line of the score, from 1\n"},
           {{"--loop-from=-2", "song.mml"}, bad + "\"--loop-from=-2\": a line of the score, from 1\n"},
           {{"--fade=601", "song.mml"},
            bad + "\"--fade=601\": seconds from 0 to 600, as 5 or 2.5 (three decimals at most)\n"},
           {{"--fade=1.2345", "song.mml"},
            bad + "\"--fade=1.2345\": seconds from 0 to 600, as 5 or 2.5 (three decimals at most)\n"},
           {{"--fade=-1", "song.mml"},
            bad + "\"--fade=-1\": seconds from 0 to 600, as 5 or 2.5 (three decimals at most)\n"},
           {{"--fade=.", "song.mml"},
            bad + "\"--fade=.\": seconds from 0 to 600, as 5 or 2.5 (three decimals at most)\n"},
           {{"--loop-points", "--loops=2", "song.mml"}, bad + "\"--loop-points\": " + once + "--loops goes without it\n"},
           {{"--loop-points", "--fade=0", "song.mml"}, bad + "\"--loop-points\": " + once + "--fade goes without it\n"},
           // What only the score can tell, found before a byte is written.
           {{"--loop-from=9", "-q", "song.mml"},
            "tinkra: --loop-from=9: the score has no line 9 (its last line is 4)\n"},
           {{"--loop-from=2", "-q", "song.mml"},
            "tinkra: --loop-from=2: line 2 holds no note or rest; start the loop at a line that plays\n"},
           {{"--loop-from=9", "-q", "song.mml", "-"},
            "tinkra: --loop-from=9: the score has no line 9 (its last line is 4)\n"},
       }) {
    TempDir dir;
    dir.write("song.mml", kSong);
    // An older output lies ready, so that opening this file for writing before the checks are done
    // would lose its text.
    dir.write("song.WAV", "old");
    RunResult run = run_tinkra_in(dir, r.args);
    EXPECT_EQ(run.status, 1) << r.args[0];
    // For the row whose output is "-" this is the check that nothing was written, since its
    // samples would go to standard output.
    EXPECT_EQ(run.out, "") << r.args[0];
    EXPECT_EQ(run.err, r.err) << r.args[0];
    EXPECT_EQ(dir.read("song.WAV"), "old");
    // The exact listing also catches a temporary file left behind. The names stand in byte order,
    // capital W before small m.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"song.WAV", "song.mml"}));
  }
}

// Every bundled example opens with comments: without --loop-from the loop
// starts at the first line that plays, and loop points mark that loop.
TEST(GameOptions, WithoutLoopFromTheLoopStartsAtTheFirstLineThatPlays) {
  // The numbers count lines from 1, as --loop-from does. Adding or removing an opening comment
  // line in an example means changing its number here.
  const std::pair<const char*, int> examples[] = {
      {"arpeggio.mml", 4}, {"chords.mml", 3}, {"demo.mml", 3}, {"scale.mml", 2},
      {"six-voices.mml", 3}};
  for (const auto& [name, first] : examples) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::ifstream in(std::string(TINKRA_SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    // The copy has the same name for both runs, so a warning that names the score cannot make
    // their messages differ.
    dir.write("song.mml", std::string(std::istreambuf_iterator<char>(in), {}));
    const std::string from = "--loop-from=" + std::to_string(first);
    for (const char* option : {"--loops=2", "--loop-points"}) {
      const RunResult alone = run_tinkra_in(dir, {"-q", option, "song.mml", "alone.wav"});
      ASSERT_EQ(alone.status, 0) << alone.err;
      const RunResult named = run_tinkra_in(dir, {"-q", option, from, "song.mml", "named.wav"});
      ASSERT_EQ(named.status, 0) << named.err;
      // The same file and the same warnings (a loop that does not come back).
      EXPECT_EQ(dir.read("alone.wav"), dir.read("named.wav")) << option;
      EXPECT_EQ(alone.err, named.err) << option;
    }
  }
}

TEST(GameOptions, LoopsAndFadesReadStandardInputAgainAndGoThroughPipes) {
  TempDir dir;
  dir.write("song.mml", kSong);
  dir.write("written.mml", kWrittenOut);
  const std::string loop = "--loops=3 --loop-from=3 -q";
  // The && chain stops at the first failing command, but a pipeline normally reports the status of
  // its last one. Where cat comes last, a failure of the program shows only in the file
  // comparisons below.
  RunResult r = run_shell_in(
      dir, "\"$TINKRA\" -q written.mml want.wav &&"
           "\"$TINKRA\" " + loop + " song.mml file.wav &&"
           "cat song.mml | \"$TINKRA\" " + loop + " - stdin.wav &&"
           "cat song.mml | \"$TINKRA\" " + loop + " - - | cat > pipe.wav &&"
           "\"$TINKRA\" --fade=0.5 -q song.mml fade.wav &&"
           "cat song.mml | \"$TINKRA\" --fade=0.5 -q - - | cat > fade-pipe.wav");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("file.wav"), dir.read("want.wav"));
  EXPECT_EQ(dir.read("stdin.wav"), dir.read("want.wav"));
  EXPECT_EQ(dir.read("pipe.wav"), dir.read("want.wav"));
  EXPECT_EQ(dir.read("fade-pipe.wav"), dir.read("fade.wav"));
  // The score's own end falls: as long as the plain conversion.
  ASSERT_EQ(run_tinkra_in(dir, {"-q", "song.mml", "plain.wav"}).status, 0);
  EXPECT_EQ(dir.read("fade.wav").size(), dir.read("plain.wav").size());
  // Without this a fade that did nothing would pass: the sizes would agree, and so would the file
  // and the pipe.
  EXPECT_NE(dir.read("fade.wav"), dir.read("plain.wav"));
}

}  // namespace
}  // namespace tinkra::testing
