// Every input the fuzzers kept passes their checks again: a past finding
// stays a regression test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_checks.h"

namespace tinkra::testing {
namespace {

namespace fs = std::filesystem;

using Check = std::string (*)(const std::uint8_t*, std::size_t);

// Runs one fuzz check over the files of its corpus directory under the source tree, reading each
// as raw bytes and expecting an empty string back for a pass. A failure names the file, and the
// remaining files are still checked.
void replay(const std::string& corpus, Check check) {
  fs::path dir = fs::path(TINKRA_SOURCE_DIR) / "fuzz" / "corpus" / corpus;
  int count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    EXPECT_EQ(check(data.data(), data.size()), "") << entry.path();
    ++count;
  }
  // An empty directory would run no check and pass, so at least one file must have been replayed.
  EXPECT_GT(count, 0) << "no corpus in " << dir;
}

TEST(FuzzCorpus, Scores) { replay("score", tinkra::fuzz::check_score); }
TEST(FuzzCorpus, RenderersAgreeOnEveryScore) {
  replay("score", tinkra::fuzz::check_renderers_agree);
}
TEST(FuzzCorpus, CommandLines) {
  replay("command_line", tinkra::fuzz::check_command_line);
}

}  // namespace
}  // namespace tinkra::testing
