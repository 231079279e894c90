#pragma once
// What the sequencer hands every sample buffer: a stretch of samples between
// two turns of the main loop, over which nothing but the waves changes.
//
// Time is counted in ticks of the timing base, tick_step of them per output
// sample, from the run's start: sample i of the run is the waves' level at
// tick (i + 1) x tick_step. A buffer turns each voice's tone into level
// changes through its VoiceLevels (tone/level_changes.h), which keeps the
// voice's wave from the run's start; only the per-sample reference reads
// the tones itself.

#include <array>
#include <cstdint>

#include "tone/channel.h"
#include "tone/level_changes.h"

namespace tinkra {

struct Stretch {
  std::uint32_t tick_step = 0;
  std::uint32_t samples = 0;        // 1 or more
  std::uint64_t first_sample = 0;   // index of its first sample in the run
  // Each voice's tone as the stretch begins; a buffer takes those that
  // `changed` marks, the others being the tones it has.
  std::array<VoiceTone, CHANNEL_COUNT> tones{};
  // Bit k: voice k started a note or rest, or met the end of its text, in
  // the turns since the last stretch; the change came at tick
  // first_sample x tick_step - lead[k], lead[k] ticks before the stretch
  // (below one tick step at rates above 271 Hz). 0 for the other voices.
  std::uint8_t changed = 0;
  std::array<std::uint32_t, CHANNEL_COUNT> lead{};
};

}  // namespace tinkra
