// Properties that hold for every score: checked over random ones.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/memory_io.h"
#include "support/process.h"
#include "support/random_score.h"
#include "formats/wave.h"

namespace tinkra::testing {
namespace {

// Random bytes among the score's own characters, for scores that err.
std::string garble(std::mt19937& rng, std::string score) {
  static const char kCharacters[] = "CDEFGABRLTVOKMS<>{}|+-#.0123456789 ,;\n";
  std::uniform_int_distribution<std::size_t> where(0, score.size());
  std::uniform_int_distribution<std::size_t> which(0, sizeof kCharacters - 2);
  for (int i = 0; i < 3; ++i) score.insert(where(rng), 1, kCharacters[which(rng)]);
  return score;
}

TEST(Properties, FinishedFilesAreWellFormedAndRunsRepeatExactly) {
  std::mt19937 rng(2026);
  int completed = 0;
  for (int i = 0; i < 400; ++i) {
    std::string score = garble(rng, random_score(rng));
    std::uint32_t rate = random_rate(rng);
    bool adjust = (i & 1) != 0;
    ConversionResult a = convert_text(score, rate, adjust);
    ConversionResult b = convert_text(score, rate, adjust);
    ASSERT_EQ(a.console, b.console) << score;
    ASSERT_TRUE(a.file == b.file) << score;
    if (!a.completed) continue;
    ++completed;
    ASSERT_EQ(a.file.size(), 44u + a.sample_count) << score;
    WavHeader h = make_wav_header(a.sample_count, rate);
    ASSERT_TRUE(std::equal(h.begin(), h.end(), a.file.begin())) << score;
    for (std::uint8_t s : a.samples()) ASSERT_NE(s, 0) << score;
  }
  EXPECT_GT(completed, 50);  // the garbling leaves enough scores whole
}

TEST(Properties, AScoreErrorLeavesTheOutputNameAsItWas) {
  std::mt19937 rng(7);
  int errors = 0;
  for (int i = 0; i < 40 && errors < 8; ++i) {
    std::string score = garble(rng, random_score(rng));
    if (convert_text(score).completed) continue;
    ++errors;
    TempDir dir;
    dir.write("s.mml", score);
    dir.write("s.WAV", "keep me");
    RunResult r = run_tinkra_in(dir, {"s.mml"});
    EXPECT_EQ(r.status, 1) << score;
    EXPECT_EQ(dir.read("s.WAV"), "keep me") << score;
    EXPECT_EQ(dir.list().size(), 2u) << score;
  }
  EXPECT_GT(errors, 0);
}

// A conversion keeps all of its state in its own record: two running at once
// on two threads give the bytes that each gives alone.
TEST(Properties, ConversionsOnTwoThreadsAtOnceMatchSeparateRuns) {
  std::mt19937 rng(11);
  for (int round = 0; round < 20; ++round) {
    std::string scores[2] = {random_score(rng), random_score(rng)};
    std::uint32_t rates[2] = {random_rate(rng), random_rate(rng)};
    ConversionResult alone[2];
    for (int i = 0; i < 2; ++i) alone[i] = convert_text(scores[i], rates[i]);
    ConversionResult together[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&, i] {
        // Several runs each, so the two overlap for certain.
        for (int k = 0; k < 5; ++k) together[i] = convert_text(scores[i], rates[i]);
      });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(together[i].console, alone[i].console) << scores[i];
      ASSERT_TRUE(together[i].file == alone[i].file) << scores[i];
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
