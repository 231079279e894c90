// Every score the project shows people converts: the bundled examples and
// each `mml` block of the score language reference.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/memory_io.h"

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
    expect_clean_conversion(slurp(entry.path()), entry.path().string());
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

}  // namespace
}  // namespace tinkra::testing
