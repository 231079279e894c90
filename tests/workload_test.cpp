// The benchmarks' scores, written by bench/make_workload: the same bytes on
// every run, converted without a word, for about as long as their names say.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/process.h"

namespace tinkra::testing {
namespace {

TEST(Workload, TheGeneratedScoresConvertCleanlyForTheirMinutes) {
  struct Case {
    int minutes;
    double lowest_seconds, highest_seconds;
    std::size_t fewest_bytes, most_bytes;  // near the 15 KB and 177 KB of their kind
  };
  for (const Case& c : {Case{5, 295, 305, 13000, 18000}, Case{60, 3590, 3610, 160000, 195000}}) {
    SCOPED_TRACE(c.minutes);
    TempDir dir;
    std::string name = "workload_" + std::to_string(c.minutes) + "min.mml";
    std::string make = std::string(TINKRA_MAKE_WORKLOAD) + " " + std::to_string(c.minutes) + " ";
    RunResult made = run_shell_in(dir, make + name + " && " + make + "again.mml");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string score = dir.read(name);
    EXPECT_EQ(score, dir.read("again.mml")) << "a second run wrote other bytes";
    EXPECT_GE(score.size(), c.fewest_bytes);
    EXPECT_LE(score.size(), c.most_bytes);
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"again.mml", name})) << "a file left behind";

    // The gnu form's extra warnings included: none but the notes that a
    // random tune repeats, which join; then the closing line.
    RunResult checked = run_tinkra_in(dir, {"--check", "--diagnostics=gnu", name});
    EXPECT_EQ(checked.status, 0) << checked.err;
    const std::string head = name + ": checked: ";
    std::string err = checked.err;
    std::size_t closing = err.rfind('\n', err.size() - 2);
    closing = closing == std::string::npos ? 0 : closing + 1;
    for (std::size_t at = 0; at < closing;) {
      std::size_t end = err.find('\n', at);
      std::string line = err.substr(at, end - at);
      EXPECT_NE(line.find(": warning: Note of the same pitch right after another"), std::string::npos)
          << line;
      at = end + 1;
    }
    err.erase(0, closing);
    ASSERT_TRUE(err.starts_with(head) && err.find(", 0 errors, ") != std::string::npos) << err;
    int minutes = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(err.c_str() + head.size(), "%d:%lf", &minutes, &seconds), 2) << err;
    double total = minutes * 60 + seconds;
    EXPECT_GE(total, c.lowest_seconds);
    EXPECT_LE(total, c.highest_seconds);
  }
}

}  // namespace
}  // namespace tinkra::testing
