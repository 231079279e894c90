#pragma once
// One square wave, sample by sample, and the 8-bit mix of several.

#include <cstdint>

#include "tone/channel.h"

namespace tinkra {

// What a sounding channel adds to the mix: polarity x volume x 2, reduced to
// its low 8 bits read as a signed value (+-2 x volume for volumes 0..15).
inline int contribution(int polarity, std::uint8_t volume) {
  return static_cast<std::int8_t>(
      static_cast<std::uint8_t>(polarity * volume * 2));
}

// The sum of the contributions, clipped to -127..127, as an unsigned sample
// byte with 128 as the zero line.
inline std::uint8_t sample_from_sum(int sum) {
  if (sum < -127) sum = -127;
  if (sum > 127) sum = 127;
  return static_cast<std::uint8_t>(sum + 128);
}

// Advances a sounding channel's wave by one sample of `tick_step` ticks: the
// polarity flips each time the phase passes the half period, as often as that
// happens within the sample.
inline void advance_wave(Channel& ch, std::uint32_t tick_step) {
  ch.phase += tick_step;
  if (ch.phase > ch.half_period) {
    std::uint32_t flips = (ch.phase - 1) / ch.half_period;
    ch.phase -= flips * ch.half_period;
    if (flips & 1) ch.polarity = static_cast<std::int8_t>(-ch.polarity);
  }
}

}  // namespace tinkra
