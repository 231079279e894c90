// The sequencer's stretches: when each starts and ends, which voices changed
// before it and when, and the tones they bring.

#include <gtest/gtest.h>

#include <vector>

#include "engine/conversion.h"
#include "engine/playback.h"
#include "support/memory_io.h"
#include "support/render_voices.h"
#include "tone/stretch.h"

namespace tinkra::testing {
namespace {

TEST(Sequencer, StretchesCarryEveryChangeWithTheTickItCameAt) {
  // At 22050 Hz an eighth note at T120 lasts 894886 ticks: 5524 samples of
  // 162, 2 ticks past its end, which the next notes owe.
  Harness h("C8D,V3R8E\n");
  std::vector<Stretch> stretches;
  Stretch s;
  while (next_stretch(*h, s)) stretches.push_back(s);
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_EQ(stretches[0].first_sample, 0u);
  EXPECT_EQ(stretches[0].samples, 5524u);
  EXPECT_EQ(stretches[0].changed, ALL_VOICES);  // four voices end at once
  EXPECT_EQ(stretches[0].lead, (std::array<std::uint32_t, 6>{}));
  EXPECT_EQ(stretches[0].tones[0].half_period, half_period_of(36));
  EXPECT_EQ(stretches[0].tones[1].half_period, 0u);  // the rest
  EXPECT_EQ(stretches[0].tones[1].volume, 3);
  EXPECT_EQ(stretches[1].first_sample, 5524u);
  EXPECT_EQ(stretches[1].samples, 11048u);
  EXPECT_EQ(stretches[1].changed, 0b11);
  EXPECT_EQ(stretches[1].lead[0], 2u);
  EXPECT_EQ(stretches[1].lead[1], 2u);
  EXPECT_EQ(stretches[1].tones[0].half_period, half_period_of(38));
  EXPECT_EQ((*h).sample_count, 16572u);
}

TEST(Sequencer, ALineStartsWhereItsLatestVoiceEnded) {
  // A whole note lasts 44192 samples, 14 ticks past its end: the next line
  // begins there, so its rest and voice 1's end of text both owe 14 ticks.
  Harness h("C1,C1\nR1\n");
  Stretch first, second;
  ASSERT_TRUE(next_stretch(*h, first));
  ASSERT_TRUE(next_stretch(*h, second));
  EXPECT_EQ(first.samples, 44192u);
  EXPECT_EQ(second.changed & 0b11, 0b11);
  EXPECT_EQ(second.lead[0], 14u);
  EXPECT_EQ(second.lead[1], 14u);
}

TEST(Sequencer, MutingLeavesTheVoicesAsTheScoreSetsThem) {
  // Muting is the buffers' business: the stretches of a muted run are those
  // of the plain one.
  auto stretches_of = [](std::uint8_t muted) {
    MemorySource source("V5C8D,E,G\n");
    CapturedMessages messages;
    ConvertOptions options;
    options.muted_voices = muted;
    Conversion conv(options, source, messages);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> seen;
    Stretch s;
    while (next_stretch(conv, s)) seen.emplace_back(s.samples, s.tones[0].volume);
    return seen;
  };
  EXPECT_EQ(stretches_of(0b001), stretches_of(0));
}

}  // namespace
}  // namespace tinkra::testing
