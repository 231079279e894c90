// The fast playback loop against the plain per-sample one, on generated
// scores: every byte of the WAVE data and of the console must agree.

#include <gtest/gtest.h>

#include <string>

#include "support/memory_io.h"
#include "support/random_score.h"

namespace tinkra::testing {
namespace {

// Converts `count` random scores twice each, through the exact and the plain rendering, and
// returns at the first difference, since a failed ASSERT leaves this function. One generator feeds
// the score, rate and adjust draws in turn, so adding or reordering a draw changes every later
// case of that seed.
void compare_many(unsigned seed, int count) {
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    std::string score = random_score(rng);
    std::uint32_t rate = random_rate(rng);
    // The output of mt19937 is fixed by the standard but that of the distribution is not, so
    // another standard library may draw other cases from the same seed.
    bool adjust = std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    ConversionResult fast = convert_text(score, rate, adjust, Rendering::exact);
    ConversionResult plain = convert_text(score, rate, adjust, Rendering::plain);
    ASSERT_EQ(fast.console, plain.console)
        << "score " << score << " rate " << rate << " /A " << adjust;
    ASSERT_EQ(fast.sample_count, plain.sample_count) << score << " " << rate;
    // ASSERT_TRUE on the comparison keeps the bytes of both files out of the failure message.
    ASSERT_TRUE(fast.file == plain.file)
        << "score " << score << " rate " << rate << " /A " << adjust;
  }
}

// Sharded so that the test runner spreads the work over the cores.
TEST(Exactness, FastLoopMatchesThePlainLoopShard0) { compare_many(1, 450); }
// Each shard needs its own seed; a repeated one would only replay the same 450 scores.
TEST(Exactness, FastLoopMatchesThePlainLoopShard1) { compare_many(2, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard2) { compare_many(3, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard3) { compare_many(4, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard4) { compare_many(5, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard5) { compare_many(6, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard6) { compare_many(7, 450); }
TEST(Exactness, FastLoopMatchesThePlainLoopShard7) { compare_many(8, 450); }

TEST(Exactness, LongNotesAcrossManyBuffersAtEveryVoiceCount) {
  // 1 and 65535 Hz are the ends of the range convert() accepts.
  for (std::uint32_t rate : {1u, 3000u, 22050u, 65535u}) {
    for (bool adjust : {false, true}) {
      const std::string score =
          "V15L1O1C,V13O2E,V11O3G,V9O6B,V7O8B,V5O7F#\n"
          "L2CR4C,E.,V0G,O8C,R,B-\n";
      ConversionResult fast = convert_text(score, rate, adjust, Rendering::exact);
      ConversionResult plain =
          convert_text(score, rate, adjust, Rendering::plain);
      ASSERT_EQ(fast.file, plain.file) << rate << " " << adjust;
      ASSERT_EQ(fast.console, plain.console);
    }
  }
}

}  // namespace
}  // namespace tinkra::testing
