// Every score the project shows people converts: the bundled examples and
// each `mml` block of the score language reference. The manual page's and the
// README's example commands run as shown, their example messages are what
// the program prints, and the manual page's indents close.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_io.h"
#include "support/process.h"

namespace tinkra::testing {
namespace {

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The contents of every block fenced as ```mml in `markdown`.
std::vector<std::string> mml_blocks(const std::string& markdown) {
  std::vector<std::string> blocks;
  std::istringstream in(markdown);
  std::string line;
  std::string block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line == "```mml") {
      inside = true;
      block.clear();
    } else if (inside && line == "```") {
      inside = false;
      blocks.push_back(block);
    } else if (inside) {
      block += line + "\n";
    }
  }
  return blocks;
}

void expect_clean_conversion(const std::string& score, const std::string& what) {
  ConversionResult c = convert_text(score);
  EXPECT_TRUE(c.completed) << what << "\n" << messages_of(c.console);
  EXPECT_EQ(messages_of(c.console), "\nCompleted.\n") << what;
  EXPECT_GT(c.sample_count, 0u) << what;
}

TEST(Docs, EveryExampleScoreConvertsWithoutAWord) {
  int count = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(TINKRA_SOURCE_DIR "/examples")) {
    if (entry.path().extension() != ".mml") continue;
    const std::string score = slurp(entry.path());
    expect_clean_conversion(score, entry.path().string());
    // Nor a word in the gnu form: no note joins the one before it, no voice
    // ends before the others of its line.
    ConvertOptions gnu;
    gnu.check_only = true;
    gnu.extra_warnings = true;
    ConversionResult checked = convert_text(score, gnu);
    EXPECT_EQ(checked.gnu.find(": warning: "), std::string::npos) << entry.path() << "\n" << checked.gnu;
    ++count;
  }
  EXPECT_GE(count, 4);
}

TEST(Docs, EveryScoreOfTheLanguageReferenceConverts) {
  auto blocks = mml_blocks(slurp(TINKRA_SOURCE_DIR "/docs/score-language.md"));
  EXPECT_GE(blocks.size(), 6u);
  for (const std::string& block : blocks) expect_clean_conversion(block, block);
}

TEST(Docs, ReferenceDurationsHold) {
  // The dotted scale: 3 seconds, with /A exactly 3 x 22050 samples.
  const std::string score = "T120 O4 C8. D16 E8. F16 G4 R4 B-2\n";
  EXPECT_EQ(convert_text(score, 22050, true).sample_count, 3u * 22050u);
  // Without /A a quarter note at T120 lasts 0.501 seconds at 22050 Hz.
  EXPECT_EQ(convert_text("C4\n").sample_count, 11048u);  // 11048 / 22050 = 0.501
}

// The lines of `text`, each with its number (from 1).
std::vector<std::pair<int, std::string>> numbered_lines(const std::string& text) {
  std::vector<std::pair<int, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) lines.emplace_back(n, line);
  return lines;
}

// A roff source line as it reads: the font changes dropped, the escapes of
// the manual page's examples written out.
std::string roff_text(std::string line) {
  static const std::vector<std::pair<std::string, std::string>> escapes = {
      {R"(\fB)", ""}, {R"(\fI)", ""}, {R"(\fR)", ""}, {R"(\fP)", ""},
      {R"(\-)", "-"}, {R"(\(dq)", "\""}, {R"(\e)", "\\"}};
  for (const auto& [from, to] : escapes) {
    for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + to.size())) {
      line.replace(at, from.size(), to);
    }
  }
  return line;
}

// The place ("song.mml:12:5:") of a gnu-form message as a manual or a
// README shows one, or "" when `line` is none.
std::string gnu_place(const std::string& line) {
  auto start = line.find_first_not_of(' ');
  auto mml = line.find(".mml:");
  if (start == std::string::npos || mml == std::string::npos || mml <= start) return "";
  if (line.find(' ', start) < mml) return "";
  auto at = mml + 5;
  for (int number = 0; number < 2; ++number) {
    auto digits = line.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos || line[digits] != ':') return "";
    at = digits + 1;
  }
  std::string rest = line.substr(at);
  if (!rest.starts_with(" error: ") && !rest.starts_with(" warning: ")) return "";
  return line.substr(start, at - start);
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The scores the documented messages come from, by their place.
const std::map<std::string, std::string> kScoreOfMessage = {
    {"song.mml:12:5:", std::string(11, '\n') + "C,O8B+\n"},
    {"song.mml:3:1:", "\n\nV-3C\n"},
};

struct Example {
  std::string where;  // file:line
  std::string text;
};

// The gnu-form messages in the code of `name` (markdown: fenced or indented
// blocks) or in its roff text.
std::vector<Example> gnu_examples(const std::string& name) {
  std::vector<Example> found;
  bool roff = name.ends_with(".1");
  bool fenced = false;
  for (auto [n, line] : numbered_lines(slurp(std::string(TINKRA_SOURCE_DIR "/") + name))) {
    if (!roff && line.starts_with("```")) fenced = !fenced;
    bool code = roff ? !line.starts_with(".") : fenced || line.starts_with("    ");
    if (roff) line = roff_text(line);
    if (code && !gnu_place(line).empty()) {
      found.push_back({name + ":" + std::to_string(n), line.substr(line.find_first_not_of(' '))});
    }
  }
  return found;
}

TEST(Docs, EveryShownGnuMessageIsWhatTheProgramPrints) {
  int count = 0;
  for (const char* name : {"README.md", "docs/score-language.md", "docs/tinkra.1"}) {
    for (const Example& e : gnu_examples(name)) {
      SCOPED_TRACE(e.where);
      ++count;
      std::string place = gnu_place(e.text);
      auto score = kScoreOfMessage.find(place);
      ASSERT_NE(score, kScoreOfMessage.end()) << "no score for " << place << " in kScoreOfMessage";
      TempDir dir;
      dir.write("song.mml", score->second);
      RunResult r = run_tinkra_in(dir, {"--diagnostics=gnu", "--check", "song.mml"});
      EXPECT_NE(r.err.find(e.text + "\n"), std::string::npos)
          << "shown: " << e.text << "\nprinted:\n" << r.err;
    }
  }
  EXPECT_GE(count, 4);
}

// The example commands of the manual page's EXAMPLES and of the README's sh
// blocks that run the program: lines that begin with one of these words.
std::vector<Example> command_examples(const std::string& name) {
  static const std::vector<std::string> kRunnable = {"tinkra", "build/tinkra", "printf", "cat", "ls", "find"};
  std::vector<Example> found;
  bool roff = name.ends_with(".1");
  bool inside = false;
  for (auto [n, line] : numbered_lines(slurp(std::string(TINKRA_SOURCE_DIR "/") + name))) {
    if (roff) {
      if (line.starts_with(".SH")) inside = line == ".SH EXAMPLES";
      if (!inside || !line.starts_with(".B ")) continue;
      line = roff_text(line.substr(3));
    } else {
      if (line.starts_with("```")) inside = line == "```sh";
      if (!inside) continue;
    }
    std::string first = line.substr(0, line.find(' '));
    if (std::find(kRunnable.begin(), kRunnable.end(), first) != kRunnable.end()) {
      found.push_back({name + ":" + std::to_string(n), line});
    }
  }
  return found;
}

TEST(Docs, EveryShownCommandRunsAsShown) {
  const std::string score = "T120 O4 L8 C E G >C <G E C4 , O3 C1\n";
  int count = 0;
  for (const char* name : {"README.md", "docs/tinkra.1"}) {
    // One folder per document, so that a command may use what an earlier
    // one wrote; a score under every name the examples use.
    TempDir dir;
    for (const char* sub : {"bin", "music", "scores"}) {
      std::filesystem::create_directory(dir.file(sub));
    }
    std::filesystem::create_symlink(TINKRA_BINARY, dir.file("bin/tinkra"));
    for (const char* file : {"song.mml", "music/song.mml", "scores/a.mml", "scores/b.mml"}) {
      dir.write(file, score);
    }
    // A score of an intro and a loop, for the examples of loops.
    dir.write("game.mml", "T150 L8 C E G\nO5 C <G E\nL4 C G\n");
    for (const Example& e : command_examples(name)) {
      SCOPED_TRACE(e.where + ": " + e.text);
      ++count;
      std::string command = e.text;
      std::string comment;
      if (auto hash = command.find("  #"); hash != std::string::npos) {
        comment = command.substr(hash);
        command.erase(hash);
      }
      if (command.starts_with("build/tinkra")) command.erase(0, 6);
      replace_all(command, "/home/me/", "$PWD/");
      // A player needs a sound device: what it would be given goes to a file.
      bool played = false;
      for (const char* player : {"| play ", "| aplay"}) {
        if (auto at = command.find(player); at != std::string::npos) {
          command = command.substr(0, at) + "> played.wav";
          played = true;
        }
      }
      dir.write("example.sh", "set -eo pipefail\n" + command + "\n");
      RunResult r = run_shell_in(dir, "PATH=\"$PWD/bin:$PATH\" bash example.sh");
      EXPECT_EQ(r.status, 0) << command << "\n" << r.out << r.err;
      if (played) {
        EXPECT_TRUE(dir.read("played.wav").starts_with("RIFF")) << command;
      }
      if (auto at = comment.find("writes "); at != std::string::npos) {
        std::string written = comment.substr(at + 7, comment.find(':', at) - at - 7);
        EXPECT_TRUE(dir.exists(written)) << written;
      }
    }
  }
  EXPECT_GE(count, 12);
}

// The option names in `text`: each word of letters, digits and dashes that
// begins with a dash ("--output" of "--output=FILE", "--" alone).
std::set<std::string> option_names(const std::string& text) {
  std::set<std::string> names;
  auto in_word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; };
  for (std::size_t at = 0; at < text.size();) {
    if (!in_word(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && in_word(text[end])) ++end;
    if (text[at] == '-') names.insert(text.substr(at, end - at));
    at = end;
  }
  return names;
}

// Each option of --help has a paragraph of the OPTIONS section of its own:
// a .TP whose tag names that option (its short and long form) and no other.
TEST(ManualPage, EveryOptionHasAParagraphOfItsOwn) {
  TempDir dir;
  const RunResult help = run_tinkra_in(dir, {"--help"});
  ASSERT_EQ(help.status, 0);
  // An option's line: its names (and value), " : " and what it does.
  std::multiset<std::set<std::string>> options;
  std::istringstream lines(help.out);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::size_t colon = line.find(" : ");
    if (start == std::string::npos || line[start] != '-' || colon == std::string::npos) continue;
    options.insert(option_names(line.substr(start, colon - start)));
  }
  ASSERT_GE(options.size(), 20u);
  std::multiset<std::set<std::string>> tags;
  bool in_options = false;
  bool tag_next = false;
  for (const auto& [n, line] : numbered_lines(slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1"))) {
    if (line.starts_with(".SH")) in_options = line == ".SH OPTIONS";
    if (!in_options) continue;
    if (tag_next) {
      // The classic /F and /A have tags of their own without a dash.
      if (std::set<std::string> names = option_names(roff_text(line)); !names.empty()) {
        tags.insert(names);
      }
    }
    tag_next = line == ".TP";
  }
  for (const std::set<std::string>& option : options) {
    std::string names;
    for (const std::string& name : option) names += " " + name;
    EXPECT_EQ(tags.count(option), 1u) << "the manual page's paragraphs for" << names;
  }
  EXPECT_EQ(tags, options);
}

TEST(ManualPage, EveryIndentIsClosedBeforeTheNextSection) {
  int depth = 0;
  for (const auto& [n, line] : numbered_lines(slurp(TINKRA_SOURCE_DIR "/docs/tinkra.1"))) {
    if (line.starts_with(".RS")) ++depth;
    if (line.starts_with(".RE")) {
      EXPECT_GT(depth, 0) << "docs/tinkra.1:" << n << ": .RE with no .RS open";
      --depth;
    }
    if (line.starts_with(".SH") || line.starts_with(".SS")) {
      EXPECT_EQ(depth, 0) << "docs/tinkra.1:" << n << ": " << line << " inside an open .RS";
      depth = 0;
    }
  }
  EXPECT_EQ(depth, 0) << "an .RS open at the end";
}

}  // namespace
}  // namespace tinkra::testing
