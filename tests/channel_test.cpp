// The six voices at the start of a run, and the timing base in both modes.

#include <gtest/gtest.h>

#include <vector>

#include "engine/conversion.h"
#include "support/memory_io.h"
#include "tone/channel.h"

namespace tinkra::testing {
namespace {

// Checks the numbers a run starts from: the tick step and master clock for a sample rate, and the
// settings, text position and counters of the voices before any line is read. The plain mode cuts
// 3579545 / rate to a whole step and leaves the clock alone; the adjusted mode rounds the step and
// sets the clock to step times rate, as in 325 * 11025 = 3583125.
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

TEST(Conversion, EveryVoiceStartsAtItsDefaultsSilentWithNoTimeLeft) {
  Harness h("C\n");
  for (int i = 0; i < CHANNEL_COUNT; ++i) {
    const VoiceSettings& s = h.voice(i).settings;
    EXPECT_EQ(s.tempo, 120);
    EXPECT_EQ(s.volume, 8);
    EXPECT_EQ(s.octave, 4);
    EXPECT_EQ(s.default_length, 4);
    EXPECT_EQ(s.key_shift, 0);
    EXPECT_TRUE(is_terminator(*h.voice(i).cursor));  // an empty text
    const Channel& ch = h.channel(i);
    EXPECT_EQ(ch.remaining, 0);  // not ENDED_MARK: the first turn reads a line
    EXPECT_EQ(ch.half_period, 0u);
  }
  EXPECT_TRUE(line_finished(*h));
  EXPECT_EQ((*h).sample_count, 0u);
}

}  // namespace
}  // namespace tinkra::testing
