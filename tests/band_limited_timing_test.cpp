// The band-limited renderer's timing: steps at their ticks and no seams
// between stretches.

#include <gtest/gtest.h>

#include <vector>

#include "support/render_voices.h"
#include "tone/band_limited_renderer.h"
#include "tone/exact_renderer.h"
#include "tone/stretch.h"

namespace tinkra::testing {
namespace {

TEST(BandLimitedTiming, APieceAtATimeGivesTheSameSamples) {
  for (std::uint32_t rate : {3000u, 8000u, 22050u, 44100u}) {
    Voices voices = silent_voices();
    for (int v = 0; v < CHANNEL_COUNT; ++v) {
      voices[v].half_period = half_period_of(10 + 17 * v);
      voices[v].volume = static_cast<std::uint8_t>(3 + 2 * v);
    }
    const std::uint32_t t = tick_step_at(rate);
    Stretch stretch = stretch_of(voices, t, 20000);
    stretch.changed = ALL_VOICES;  // every note began 50 ticks before it
    stretch.lead.fill(50);
    auto render = [&](BandLimitedRenderer& renderer,
                      const std::vector<std::uint32_t>& pieces) {
      std::vector<std::uint8_t> bytes(2 * 20000);
      SampleBytes samples(renderer);
      renderer.begin(stretch);
      std::uint32_t done = 0;
      for (std::uint32_t piece : pieces) {
        samples.render(renderer, bytes.data() + 2 * done, piece);
        done += piece;
      }
      return bytes;
    };
    BandLimitedRenderer a, b;
    EXPECT_EQ(render(a, {8192, 8192, 3616}),
              render(b, {1, 7, 4096, 5000, 883, 8192, 1821}))
        << rate;
  }
}

// A4 at 22050 Hz flips every 4064 ticks, the 20th time at tick 81280: 44
// ticks before the end of sample 502. A lead of 100 ticks covers that flip,
// one of 20 does not.
constexpr int kA4 = 45;
constexpr std::uint32_t kFlipInside = 100;
constexpr std::uint32_t kFlipBefore = 20;

TEST(BandLimitedTiming, ANoteRepeatedJoinsWithoutASeam) {
  for (std::uint32_t lead : {0u, kFlipBefore, kFlipInside}) {
    BandLimitedRenderer a, b;
    const std::vector<std::uint8_t> held = play(a, 22050, {{{{0, kA4, 8, 0}}, 1500}});
    const std::vector<std::uint8_t> repeated =
        play(b, 22050, {{{{0, kA4, 8, 0}}, 502},
                        {{{0, kA4, 8, lead}}, 500},
                        {{{0, kA4, 8, lead}}, 498}});
    EXPECT_EQ(held, repeated) << lead;
  }
}

TEST(BandLimitedTiming, ChangesOfLevelAddUpAcrossVoices) {
  // One voice going from V8 to V4 to a rest sounds as two voices of V4 in
  // step of which one stops where the V8 ended: the steps sum exactly.
  for (std::uint32_t lead : {0u, kFlipBefore, kFlipInside}) {
    BandLimitedRenderer a, b;
    const std::vector<std::uint8_t> one = play(
        a, 22050,
        {{{{0, kA4, 8, 0}}, 502}, {{{0, kA4, 4, lead}}, 500}, {{{0, kRest, 4, lead}}, 300}});
    const std::vector<std::uint8_t> two = play(
        b, 22050,
        {{{{0, kA4, 4, 0}, {1, kA4, 4, 0}}, 502},
         {{{1, kRest, 4, lead}}, 500},
         {{{0, kRest, 4, lead}}, 300}});
    EXPECT_EQ(one, two) << lead;
  }
}

TEST(BandLimitedTiming, ANoteStartsAtItsTick) {
  // C1 at V8 after 100 silent samples: a step up to 4096, over within 50
  // samples, whose first flip comes at least 122 samples later. The area
  // above the samples puts the middle of the step at its tick: half a sample
  // before the stretch's first sample, plus the lag, less the lead. The lag
  // is 21 samples for the linear-phase step, and for the minimum-phase one
  // a sample plus the centre of its kernel, 2.984 samples after its start.
  struct Rate {
    std::uint32_t rate;
    double lag;
  };
  // The linear-phase step from the first rate at which its lag is within
  // 1 ms: 21056 Hz has a tick step of 170, 21057 Hz one of 169.
  for (const auto [rate, lag] :
       {Rate{8000, 3.984}, Rate{11025, 3.984}, Rate{21056, 3.984}, Rate{21057, 21},
        Rate{22050, 21}, Rate{44100, 21}}) {
    const std::uint32_t t = tick_step_at(rate);
    for (std::uint32_t lead : {0u, t / 4, t / 2, t - 1}) {
      BandLimitedRenderer renderer;
      const std::vector<std::uint8_t> bytes =
          play(renderer, rate, {{{}, 100}, {{{0, 0, 8, lead}}, 50}});
      double area = 0;
      for (std::size_t i = 0; i < bytes.size(); i += 2) {
        area += 4096 - static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
      }
      const double centre = 99.5 + lag - double(lead) / t;
      EXPECT_NEAR(area / 4096, centre, 0.01) << rate << " lead " << lead;
    }
  }
}

TEST(BandLimitedTiming, ANoteEndsAtItsTickEvenAfterAFlip) {
  // C1 at V8 from tick 0 at 22050 Hz flips at tick 54736, 20 ticks before
  // the end of sample 338; then a rest with its lead. With the level back at
  // 0 the samples add up to the area under the voice's level: 16 (x 256) for
  // every tick it sounded at +16, minus as much for each tick at -16.
  struct Row {
    std::uint32_t lead;
    double level_ticks;  // the area on the 8-bit scale, in ticks
  };
  for (const Row& r : std::vector<Row>{
           {100, 16.0 * 54656},             // the flip falls in the rest
           {20, 16.0 * 54736},              // the flip and the rest together
           {10, 16.0 * 54736 - 16.0 * 10},  // 10 ticks at -16 first
       }) {
    BandLimitedRenderer renderer;
    const std::vector<std::uint8_t> bytes =
        play(renderer, 22050, {{{{0, 0, 8, 0}}, 338}, {{{0, kRest, 8, r.lead}}, 100}});
    double sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      sum += static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8);
    }
    EXPECT_NEAR(sum, 256 * r.level_ticks / 162, 60) << "lead " << r.lead;
  }
}

}  // namespace
}  // namespace tinkra::testing
