/*
 * Each sample moves every sounding voice's wave on by one tick step, then sums the voices' levels.
 */
#include "tone/plain_renderer.h"

namespace tinkra {

void PlainRenderer::begin(const Stretch& stretch) {
  tick_step_ = stretch.tick_step;
  for (int k = 0; k < CHANNEL_COUNT; ++k) {
    const auto i = static_cast<std::size_t>(k);
    const bool taken = (voices() >> k) & 1;
    // Phase and polarity are left alone, so a wave runs on from one stretch to the next.
    channels_[i].half_period = taken ? stretch.tones[i].half_period : 0;
    channels_[i].volume = stretch.tones[i].volume;
  }
}

void PlainRenderer::render(Frame* out, std::uint32_t count) {
  for (std::uint32_t j = 0; j < count; ++j) {
    int sum = 0;
    for (Wave& ch : channels_) {
      if (ch.half_period == 0) continue;  // silent: the wave stands still
      ch.phase += tick_step_;
      // One step can span several flips: half period 224 and step 500 flip twice, leaving phase
      // 52.
      while (ch.phase > ch.half_period) {
        ch.polarity = static_cast<std::int8_t>(-ch.polarity);
        ch.phase -= ch.half_period;
      }
      sum += static_cast<std::int8_t>(
          static_cast<std::uint8_t>(ch.polarity * ch.volume * 2));
    }
    out[j] = sum;
  }
}

}  // namespace tinkra
