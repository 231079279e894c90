/*
 * Picks a whole number of clock ticks per sample, and the clock that durations use, for a nonzero
 * rate.
 */
#include "tone/channel.h"

namespace tinkra {

TimingBase make_timing_base(std::uint32_t sample_rate, bool tempo_adjust) {
  TimingBase base;
  base.sample_rate = sample_rate;
  if (tempo_adjust) {
    base.tick_step = (MASTER_CLOCK_HZ + sample_rate / 2) / sample_rate;
    // At 48000 Hz, 74.57 rounds to 75, giving 3600000.
    base.master_clock = base.tick_step * sample_rate;
  } else {
    base.tick_step = MASTER_CLOCK_HZ / sample_rate;
    base.master_clock = MASTER_CLOCK_HZ;
  }
  return base;
}

}  // namespace tinkra
