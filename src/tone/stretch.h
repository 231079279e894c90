#pragma once
// What the sequencer hands every sample buffer: a stretch of samples between
// two turns of the main loop, over which nothing but the waves changes.
//
// Time is counted in ticks of the timing base, tick_step of them per output
// sample, from the run's start: sample i of the run is the waves' level
// at tick (i + 1) x tick_step. A change at
// tick T shows from sample floor(T / tick_step) on, and lies T mod
// tick_step ticks into it: the exact rendering needs the first, the
// band-limited one both.
//
// The level changes of a stretch are all there in its record: the notes,
// rests and volumes that the voices' commands set before it (with the tick
// at which each began, `lead` ticks before the stretch's first sample), and
// every flip of a wave, which follows from the wave's phase, half period and
// the tick step. A buffer derives the flips itself, in bulk, where it needs
// them; for_each_flip lists them one by one for anything else.

#include <array>
#include <cstdint>

#include "tone/channel.h"
#include "tone/wave.h"

namespace tinkra {

struct Stretch {
  std::uint32_t tick_step = 0;
  std::uint32_t samples = 0;        // 1 or more
  std::uint64_t first_sample = 0;   // index of its first sample in the run
  // Each voice's wave, note and volume as the stretch begins. `remaining`
  // is the sequencer's and of no concern to a buffer.
  std::array<Channel, CHANNEL_COUNT> channels{};
  // Bit k: voice k started a note or rest, or met the end of its text, in
  // the turns since the last stretch; the change came at tick
  // first_sample x tick_step - lead[k], lead[k] ticks before the stretch
  // (below one tick step at rates above 271 Hz). 0 for the other voices.
  std::uint8_t changed = 0;
  std::array<std::uint32_t, CHANNEL_COUNT> lead{};
};

// The wave of `ch` after `count` samples of `tick_step` ticks, in one step:
// what count calls of advance_wave leave.
inline void advance_wave_by(Channel& ch, std::uint32_t tick_step,
                            std::uint64_t count) {
  const std::uint32_t h = ch.half_period;
  if (h == 0) return;
  const std::uint64_t total = ch.phase + count * tick_step;
  if (total > h) {
    const std::uint64_t flips = (total - 1) / h;
    ch.phase = static_cast<std::uint32_t>(total - flips * h);
    if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
  } else {
    ch.phase = static_cast<std::uint32_t>(total);
  }
}

// Calls fn(tick, polarity) for every flip of voice `voice`'s wave within the
// stretch, in order: `tick` counts from the run's start, `polarity` is the
// wave's sign after the flip. Each flip shows in the sample in which the
// per-sample loop makes it; a wave whose new note starts past its own half
// period owes its first flips at once, at the stretch's start.
template <typename Fn>
void for_each_flip(const Stretch& s, int voice, Fn fn) {
  Channel ch = s.channels[static_cast<std::size_t>(voice)];
  if (ch.half_period == 0) return;
  const std::uint32_t t = s.tick_step;
  for (std::uint32_t i = 0; i < s.samples; ++i) {
    const std::int8_t before = ch.polarity;
    const std::uint32_t start = ch.phase;
    advance_wave(ch, t);
    const std::uint64_t sample_tick = (s.first_sample + i + 1) * t;
    if (start + t <= ch.half_period) continue;
    // The flips of this sample, at their own ticks; owed ones at its start.
    std::uint64_t flips = (std::uint64_t{start} + t - 1) / ch.half_period;
    std::int8_t polarity = before;
    for (std::uint64_t k = 1; k <= flips; ++k) {
      const std::uint64_t into = k * ch.half_period;  // ticks past the phase
      const std::uint64_t at =
          into > start ? sample_tick - t + (into - start) : sample_tick - t;
      polarity = static_cast<std::int8_t>(-polarity);
      fn(at, polarity);
    }
  }
}

}  // namespace tinkra
