// The command line, end to end: the real binary in a fresh directory, its
// exact output, its status and the files it leaves.

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/fatal.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

// Checks how the words of a command line become options, names, messages and files. The table
// tests run the built program in a temporary directory made for each row, then compare what it
// printed and left there with what the row expects. The name and frequency tests call the parser
// in-process instead, where a Console captures the text and a fatal word throws FatalStop.
// Expected texts must match byte for byte, including escape sequences and the missing newline
// after a fatal message.
const std::string kUsage =
    "MML -> WAVE converter \"Tinkra ver.0.02\"\n"
    "usage : Tinkra  [/Fnnnnn]  filename.mml  [filename.wav]\n"
    "    option:\n"
    "       /Fnnnnn : frequency of WAVE file (default is 22050)\n"
    "       /A      : tempo adjust mode\n";

// What --help prints: the usage text, then every option.
std::string help_text() {
  // Takes the text from the code that prints it, so the --help rows check that the program prints
  // this and nothing else, not the wording itself.
  Console console;
  print_all_options(console);
  return console.captured();
}

// One line of the score "song.mml", read and finished.
const std::string kEmptyRun = "Now reading lines #1\n\x1b[1A\nCompleted.\n";

// One run and what it may leave behind. The args leave out the program name, and files is compared
// with the whole listing, so a stray file fails the row.
struct Case {
  std::vector<std::string> args;
  std::string out;
  int status;
  std::vector<std::string> files;  // what the directory holds afterwards
};

TEST(CommandLine, WordsGiveTheirMessagesStatusAndFiles) {
  const std::vector<std::string> score_only{"song.mml"};
  const std::vector<std::string> converted{"song.WAV", "song.mml"};
  const std::vector<Case> cases = {
      {{}, kUsage, 1, score_only},                       // no words at all
      {{"/A"}, kUsage, 1, score_only},                   // only options
      {{"/X"}, "warning: option\"/X\" is invalid.\n" + kUsage, 1, score_only},
      {{"/"}, "warning: option\"/\" is invalid.\n" + kUsage, 1, score_only},
      {{"/f22050", "/a", "song.mml"},
       "warning: option\"/f22050\" is invalid.\n"
       "warning: option\"/a\" is invalid.\n" + kEmptyRun, 0, converted},
      {{"/F0"}, "error: Bad Frequency '0'.", 1, score_only},
      {{"/F65536", "song.mml"}, "error: Bad Frequency '65536'.", 1, score_only},
      {{"/F-5"}, "error: Bad Frequency '-5'.", 1, score_only},
      {{"/F"}, "error: Bad Frequency ''.", 1, score_only},
      {{"/Fabc"}, "error: Bad Frequency 'abc'.", 1, score_only},
      {{"/F99999999999"}, "error: Bad Frequency '99999999999'.", 1, score_only},
      {{"/F70000"}, "error: Bad Frequency '70000'.", 1, score_only},
      {{"/F0", "song"}, "error: Bad Frequency '0'.", 1, score_only},  // word order
      {{"x", "/F0"}, "error: Bad filename.", 1, score_only},
      {{"a.mm"}, "error: Bad filename.", 1, score_only},
      {{"song"}, "error: Bad filename.", 1, score_only},
      {{"song", "out.wav"}, "error: Bad filename.", 1, score_only},
      {{"/tmp/a.mml"}, "warning: option\"/tmp/a.mml\" is invalid.\n" + kUsage, 1,
       score_only},
      {{"missing.mml"}, "file \"missing.mml\" open error.", 1, score_only},
      {{"song.mml"}, kEmptyRun, 0, converted},
      {{"song.mml", "out.bin"}, kEmptyRun, 0, {"out.bin", "song.mml"}},
      {{"song.mml", "out.bin", "extra.wav"}, kEmptyRun, 0, {"out.bin", "song.mml"}},
      {{"/F11025", "/F44100", "song.mml"}, kEmptyRun, 0, converted},
      {{"--help"}, help_text(), 0, score_only},
      {{"-h", "song.mml"}, help_text(), 0, score_only},
      {{"--help=all"}, help_text(), 0, score_only},
      {{"song.mml", "--version"}, "Tinkra 0.2.0\n", 0, score_only},
      {{"/F0", "--help"}, "error: Bad Frequency '0'.", 1, score_only},
      {{"--", "--help"}, "error: Bad filename.", 1, score_only},
      {{"song.mml", "song.mml"}, "error: input and output are the same file.", 1,
       score_only},
      {{"nodir/song.mml"}, "file \"nodir/song.mml\" open error.", 1, score_only},
      {{"song.mml", "nodir/out.wav"}, "file \"nodir/out.wav\" open error.", 1,
       score_only},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& a : c.args) words += " " + a;
    SCOPED_TRACE("tinkra" + words);
    TempDir dir;
    dir.write("song.mml", "");
    RunResult r = run_tinkra_in(dir, c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(dir.list(), c.files);
  }
}

// The habits of other command-line tools: short options, and a long
// option's value as the next word. Each row writes the file `written`,
// which must hold what the classic words `classic` give.
TEST(CommandLine, ShortOptionsAndValuesAsTheNextWord) {
  struct Row {
    std::vector<std::string> args;
    std::string written;
    std::vector<std::string> classic;
    std::string err;  // what standard error holds
  };
  // Standard error is a file here: no progress lines, which move the
  // cursor back up.
  const std::string done = "\nCompleted.\n";
  const std::vector<std::string> plain{"song.mml", "ref.wav"};
  const std::vector<Row> rows = {
      {{"song.mml", "-o", "x.wav"}, "x.wav", plain, done},
      {{"-o", "x.wav", "song.mml"}, "x.wav", plain, done},
      {{"--output", "x.wav", "song.mml"}, "x.wav", plain, done},
      {{"-o", "x.wav", "song.mml", "ignored.wav"}, "x.wav", plain, done},
      {{"-r", "8000", "song.mml", "x.wav"}, "x.wav", {"/F8000", "song.mml", "ref.wav"}, done},
      {{"song.mml", "--rate", "8000", "-o", "x.wav"}, "x.wav",
       {"/F8000", "song.mml", "ref.wav"}, done},
      {{"--diagnostics", "gnu", "--solo", "1", "song.mml", "x.wav"}, "x.wav", plain,
       "x.wav: 0:00.2 at 22050 Hz, 0 warnings\n"},
      {{"-q", "song.mml", "x.wav"}, "x.wav", plain, ""},
      // An output that ends in .mml, named as an output.
      {{"-o", "x.mml", "song.mml"}, "x.mml", plain, done},
      {{"--output=x.MML", "song.mml"}, "x.MML", plain, done},
      // After --, and for other words beginning with -, names as before,
      // with the messages where they always were.
      {{"song.mml", "--", "-o"}, "-o", plain, ""},
      {{"song.mml", "-x"}, "-x", plain, ""},
  };
  for (const Row& r : rows) {
    std::string words;
    for (const auto& a : r.args) words += " " + a;
    SCOPED_TRACE("tinkra" + words);
    TempDir dir;
    dir.write("song.mml", "C8\n");
    ASSERT_EQ(run_tinkra_in(dir, r.classic).status, 0);
    RunResult run = run_tinkra_in(dir, r.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, r.err);
    EXPECT_TRUE(dir.exists(r.written) && dir.read(r.written) == dir.read("ref.wav"));
    EXPECT_EQ(dir.list().size(), 3u);  // the score, the reference and the file
  }
  // -c checks and writes nothing.
  TempDir dir;
  dir.write("song.mml", "C8\n");
  RunResult check = run_tinkra_in(dir, {"-c", "-q", "song.mml"});
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.err, "");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"song.mml"});
}

// Every option is in --help, in the manual page and in the README.
TEST(CommandLine, EveryOptionIsDocumented) {
  const std::string help = help_text();
  // A file that can't be opened gives an empty text, so a missing page shows up below as options
  // not mentioned.
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  const std::string manual = slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1");
  const std::string readme = slurp(TINKRA_SOURCE_DIR "/README.md");
  // The option as a word of its own: not the start or the end of a longer one.
  auto mentions = [](const std::string& text, const std::string& option) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    auto part_of_a_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
    // A rejected hit does not end the search, since a proper mention may come later: -o also
    // occurs inside --output, where the '-' before it rules it out.
    for (std::size_t at = text.find(option); at != std::string::npos;
         at = text.find(option, at + 1)) {
      std::size_t after = at + option.size();
      if ((at == 0 || !part_of_a_word(text[at - 1])) &&
          (after == text.size() || !part_of_a_word(text[after]))) {
        return true;
      }
    }
    return false;
  };
  for (std::string option :
       {"-o", "--output", "-r", "--rate", "--tempo-adjust", "-q", "--quiet",
        "--diagnostics", "-c", "--check", "--band-limited", "--bits", "--phase", "--threads", "--mute",
        "--solo", "--stems", "--loop-from", "--loops", "--fade", "--loop-points", "--watch",
        "--format", "--midi", "--events", "-h", "--help", "--version"}) {
    std::string escaped;  // the page writes every - as \-
    for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_TRUE(mentions(help, option)) << option;
    EXPECT_TRUE(mentions(manual, escaped)) << option;
    // The backtick ties the mention to the start of a code span, so an option named only in
    // running prose does not count.
    EXPECT_TRUE(mentions(readme, "`" + option)) << option;
  }
}

// 24 bits have room for any score because they sit lower: where users
// look for --bits, they read that it is quieter and how to bring it up.
TEST(CommandLine, WhereBitsAreDescribed24BitsAreSaidToBeQuieter) {
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  // The text from `start` up to the next `end` after it.
  auto part = [](const std::string& text, const std::string& start, const std::string& end) {
    const std::size_t from = text.find(start);
    if (from == std::string::npos) return std::string();
    return text.substr(from, text.find(end, from + start.size()) - from);
  };
  std::string first_screen;
  std::istringstream sound(slurp(TINKRA_SOURCE_DIR "/docs/sound.md"));
  for (std::string line; first_screen.size() < 24 * 80 && std::getline(sound, line);) {
    first_screen += line + "\n";
  }
  const std::vector<std::pair<std::string, std::string>> places = {
      {"--help", part(help_text(), "--bits=", "\n       --")},
      {"docs/sound.md", first_screen},
      {"docs/tinkra.1", part(slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1"), ".BR \\-\\-bits", ".TP")},
  };
  for (const auto& [where, text] : places) {
    EXPECT_NE(text.find("12 dB quieter"), std::string::npos) << where << ":\n" << text;
    EXPECT_TRUE(text.find("--normalize") != std::string::npos ||
                text.find("\\-\\-normalize") != std::string::npos)
        << where << ":\n" << text;
  }
}

TEST(CommandLine, AbsoluteNamesAfterDoubleDashAndTheRateInTheHeader) {
  TempDir dir;
  dir.write("song.mml", "");
  // After "--" a word beginning with / is a name, not an option.
  RunResult r = run_tinkra_in(dir, {"/F8000", "--", dir.file("song.mml")});
  EXPECT_EQ(r.out, kEmptyRun);
  EXPECT_EQ(r.status, 0);
  std::string wav = dir.read("song.WAV");
  // An empty score gives a header with no samples. Stopping here on a wrong size also keeps the
  // two index expressions below within the string.
  ASSERT_EQ(wav.size(), 44u);
  EXPECT_EQ(static_cast<unsigned char>(wav[24]), 0x40);  // 8000 = 0x1F40
  EXPECT_EQ(static_cast<unsigned char>(wav[25]), 0x1F);
}

// The name rules, in-process.
TEST(CommandLine, OutputNameIsDerivedFromTheScoreName) {
  // The last four characters are replaced when they begin with a dot, whatever follows it:
  // "tunes\a.b.c" ends in ".b.c" and so becomes "tunes\a.WAV". The new extension is in capitals
  // even for a lower-case score name.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SONG.MML", "SONG.WAV"},
      {"tune.mml", "tune.WAV"},
      {"tunes\\a.b.c", "tunes\\a.WAV"},  // only the fourth from the end counts
      {".mml", ".WAV"},
      {"dir/x.abc", "dir/x.WAV"},
  };
  for (const auto& [word, expected] : cases) {
    Console console;
    CommandLine line;
    set_input_name(line, word, console);
    EXPECT_EQ(line.input_name, word);
    EXPECT_EQ(line.output_name, expected);
  }
}

TEST(CommandLine, NamesLongerThan257CharactersAreRefused) {
  // The limit counts the extension: 253 + 4 = 257 is the longest name accepted, as score or as
  // output. Both strings need names of their own because the rows below hold only views of them.
  const std::string fits = std::string(253, 'a') + ".mml";  // 257
  const std::string too_long = std::string(254, 'a') + ".mml";
  for (const auto& [words, ok] :
       std::vector<std::pair<std::vector<std::string_view>, bool>>{
           {{"tinkra", fits}, true},
           {{"tinkra", too_long}, false},
           {{"tinkra", "a.mml", fits}, true},
           {{"tinkra", "a.mml", too_long}, false},
       }) {
    Console console;
    bool stopped = false;
    try {
      parse_command_line(words, console);
    } catch (const FatalStop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, !ok) << words.back().size();
    EXPECT_EQ(console.captured(), ok ? "" : "error: Bad filename.");
  }
}

// The number is read as a prefix: leading blanks, a sign and zeros are accepted, reading stops at
// the first other character, and no digits at all gives 0. A huge number must come out above 65535
// instead of wrapping round, or the range check that refuses 0, negative values and 65536 could
// let it through.
TEST(CommandLine, FrequencyNumber) {
  EXPECT_EQ(parse_frequency("+8000"), 8000);
  EXPECT_EQ(parse_frequency("008000"), 8000);
  EXPECT_EQ(parse_frequency("8000Hz"), 8000);
  EXPECT_EQ(parse_frequency(" \t8000"), 8000);
  EXPECT_EQ(parse_frequency("-"), 0);
  EXPECT_EQ(parse_frequency("-5"), -5);
  EXPECT_GT(parse_frequency("99999999999999999999999999"), 65535);
}

TEST(CommandLine, LaterFrequencyWinsAndAdjustIsSet) {
  Console console;
  // "/AB" sets the adjust mode without a warning, so letters after /A are ignored; the lower-case
  // "/a" in the table above is not recognised.
  std::vector<std::string_view> words{"tinkra", "/F11025", "/AB", "/F44100",
                                      "s.mml"};
  CommandLine line = parse_command_line(words, console);
  EXPECT_EQ(line.sample_rate, 44100u);
  EXPECT_TRUE(line.tempo_adjust);
  EXPECT_EQ(console.captured(), "");
}

}  // namespace
}  // namespace tinkra::testing
