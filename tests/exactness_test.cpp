// The fast playback loop against the plain per-sample one, on generated
// scores: every byte of the WAVE data and of the console must agree.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/memory_io.h"

namespace tinkra::testing {
namespace {

// A random score of a few lines and up to six voices, with notes of every
// octave, accidentals, rests, dots, volume 0 and tempo and length changes.
// Lengths are kept short so that a score stays a few seconds long at most.
void add(std::string& score, char command, int number) {
  score += command;
  score += std::to_string(number);
}

std::string random_score(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
  };
  std::string score;
  int lines = pick(1, 4);
  for (int l = 0; l < lines; ++l) {
    int voices = pick(1, 6);
    for (int v = 0; v < voices; ++v) {
      if (v > 0) score += ',';
      if (pick(0, 3) == 0) add(score, 'T', pick(100, 255));
      if (pick(0, 3) == 0) add(score, 'V', pick(0, 15));
      if (pick(0, 4) == 0) add(score, 'L', pick(4, 64));
      if (pick(0, 3) == 0) add(score, 'O', pick(1, 8));
      int commands = pick(0, 6);
      for (int c = 0; c < commands; ++c) {
        int kind = pick(0, 9);
        if (kind == 0) {
          score += 'R';
        } else if (kind == 1) {
          score += pick(0, 1) ? ">" : "<";
          continue;
        } else {
          score += "CDEFGAB"[pick(0, 6)];
          if (pick(0, 3) == 0) score += "+-#"[pick(0, 2)];
        }
        int len = pick(0, 4);
        if (len == 1) score += std::to_string(pick(8, 64));
        if (len == 2) score += std::to_string(pick(65, 255));
        if (pick(0, 5) == 0) score += pick(0, 1) ? "." : "..";
      }
    }
    score += pick(0, 5) == 0 ? "\r\n" : "\n";
  }
  return score;
}

std::uint32_t random_rate(std::mt19937& rng) {
  static const std::uint32_t kRates[] = {1,    2,     7,     54,    100,
                                         200,  999,   4000,  8000,  11025,
                                         16000, 22050, 32000, 44100, 48000,
                                         64496, 65535};
  std::uniform_int_distribution<int> coin(0, 1);
  if (coin(rng)) return kRates[std::uniform_int_distribution<int>(0, 16)(rng)];
  return std::uniform_int_distribution<std::uint32_t>(1, 65535)(rng);
}

void compare_many(unsigned seed, int count) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    std::string score = random_score(rng);
    std::uint32_t rate = random_rate(rng);
    bool adjust = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    ConversionResult fast = convert_text(score, rate, adjust, Loop::fast);
    ConversionResult plain = convert_text(score, rate, adjust, Loop::reference);
    ASSERT_EQ(fast.console, plain.console)
        << "score " << score << " rate " << rate << " /A " << adjust;
    ASSERT_EQ(fast.sample_count, plain.sample_count) << score << " " << rate;
    ASSERT_TRUE(fast.file == plain.file)
        << "score " << score << " rate " << rate << " /A " << adjust;
  }
}

// Sharded so that the test runner spreads the work over the cores.
TEST(Exactness, FastLoopMatchesThePlainLoopShard0) { compare_many(1, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard1) { compare_many(2, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard2) { compare_many(3, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard3) { compare_many(4, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard4) { compare_many(5, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard5) { compare_many(6, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard6) { compare_many(7, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard7) { compare_many(8, 450); }

TEST(Exactness, LongNotesAcrossManyBuffersAtEveryVoiceCount) {
  for (std::uint32_t rate : {1u, 3000u, 22050u, 65535u}) {
    for (bool adjust : {false, true}) {
      const std::string score =
          "V15L1O1C,V13O2E,V11O3G,V9O6B,V7O8B,V5O7F#\n"
          "L2CR4C,E.,V0G,O8C,R,B-\n";
      ConversionResult fast = convert_text(score, rate, adjust, Loop::fast);
      ConversionResult plain =
          convert_text(score, rate, adjust, Loop::reference);
      ASSERT_EQ(fast.file, plain.file) << rate << " " << adjust;
      ASSERT_EQ(fast.console, plain.console);
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
