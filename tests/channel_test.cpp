// The six voices at the start of a run, and the timing base in both modes.

#include <gtest/gtest.h>

#include <vector>

#include "tone/channel.h"

namespace tinkra::testing {
namespace {

TEST(TimingBase, TickStepAndMasterClockInBothModes) {
  struct Row {
    std::uint32_t rate;
    std::uint32_t tick, clock, tick_adjusted, clock_adjusted;
  };
  for (const Row& r : std::vector<Row>{
           {8000, 447, 3579545, 447, 3576000},
           {11025, 324, 3579545, 325, 3583125},  // 324.67 rounds up
           {22050, 162, 3579545, 162, 3572100},
           {44100, 81, 3579545, 81, 3572100},
           {65535, 54, 3579545, 55, 3604425},
           {1, 3579545, 3579545, 3579545, 3579545},
       }) {
    TimingBase plain = make_timing_base(r.rate, false);
    TimingBase adjusted = make_timing_base(r.rate, true);
    EXPECT_EQ(plain.tick_step, r.tick) << r.rate;
    EXPECT_EQ(plain.master_clock, r.clock) << r.rate;
    EXPECT_EQ(adjusted.tick_step, r.tick_adjusted) << r.rate;
    EXPECT_EQ(adjusted.master_clock, r.clock_adjusted) << r.rate;
  }
}

TEST(ToneGenerator, EveryChannelStartsSilentWithNoTimeLeft) {
  ToneGenerator tone;
  tone.sample_count = 99;
  tone.channels[3].remaining = ENDED_MARK;
  tone.channels[3].volume = 15;
  const char empty[] = "";
  init_tone_generator(tone, 22050, false, empty);
  EXPECT_EQ(tone.sample_count, 0u);
  for (const Channel& ch : tone.channels) {
    EXPECT_EQ(ch.tempo, 120);
    EXPECT_EQ(ch.volume, 8);
    EXPECT_EQ(ch.octave, 4);
    EXPECT_EQ(ch.default_length, 4);
    EXPECT_EQ(ch.key_shift, 0);
    EXPECT_EQ(ch.remaining, 0);  // not ENDED_MARK: the first turn reads a line
    EXPECT_EQ(ch.half_period, 0u);
    EXPECT_EQ(ch.phase, 0u);
    EXPECT_EQ(ch.polarity, 1);
    EXPECT_EQ(ch.cursor, empty);
  }
}

}  // namespace
}  // namespace tinkra::testing
