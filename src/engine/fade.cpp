/*
 * Fades samples in place with integer arithmetic; a frame's gain depends only on its absolute
 * position, so blocks of any size give the same samples.
 */
#include "engine/fade.h"

#include <algorithm>

namespace tinkra {

namespace {

// value x numerator / denominator, to the nearest, a half away from zero.
std::int64_t scaled(std::int64_t value, std::uint64_t numerator, std::uint32_t denominator) {
  const std::int64_t product = value * static_cast<std::int64_t>(numerator);
  const std::int64_t d = denominator;
  // Doubling both sides adds the half in whole numbers: -5 x 1 / 2 gives (10 + 2) / 4 = 3, then
  // -3.
  const std::int64_t magnitude = (2 * (product < 0 ? -product : product) + d) / (2 * d);
  return product < 0 ? -magnitude : magnitude;
}

}  // namespace

void apply_fade(std::uint8_t* out, std::size_t count, unsigned width,
                std::uint64_t first, std::uint64_t end, std::uint32_t length) {
  if (length == 0) return;
  const std::uint64_t start = end > length ? end - length : 0;
  const std::uint64_t last = first + count;
  for (std::uint64_t f = std::max(first, start); f < last; ++f) {
    // Never above `length`, so a scaled sample still fits its width; from `end` on the unsigned
    // subtraction would wrap.
    const std::uint64_t left = f < end ? end - f : 0;  // the gain's numerator
    std::uint8_t* at = out + (f - first) * width;
    if (width == 1) {
      const std::int64_t v = scaled(std::int64_t{at[0]} - 128, left, length);
      at[0] = static_cast<std::uint8_t>(v + 128);
    } else {
      const auto raw = static_cast<std::uint16_t>(at[0] | at[1] << 8);
      const std::int64_t v =
          scaled(raw >= 0x8000 ? std::int64_t{raw} - 0x10000 : std::int64_t{raw}, left, length);
      const auto bits = static_cast<std::uint16_t>(v);
      at[0] = static_cast<std::uint8_t>(bits);
      at[1] = static_cast<std::uint8_t>(bits >> 8);
    }
  }
}

double fade_gain(std::uint64_t frame, std::uint64_t end, std::uint32_t length) {
  // Adding to `frame` avoids a wrapped `end - length` when the fade outlasts the output: end 100,
  // length 400 starts at 0.25.
  if (length == 0 || frame + length < end) return 1.0;
  if (frame >= end) return 0.0;
  return static_cast<double>(end - frame) / length;
}

std::uint32_t fade_frames(std::uint32_t ms, std::uint32_t rate) {
  // The product needs 64 bits: 600000 ms at 65535 Hz is about 3.9e10 before the division.
  return static_cast<std::uint32_t>((std::uint64_t{ms} * rate + 500) / 1000);
}

}  // namespace tinkra
