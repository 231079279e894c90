#include "engine/fade.h"

#include <algorithm>

#include "formats/sample_bytes.h"

namespace tinkra {

namespace {

// value x numerator / denominator, to the nearest, a half away from zero.
std::int64_t scaled(std::int64_t value, std::uint64_t numerator, std::uint32_t denominator) {
  const std::int64_t product = value * static_cast<std::int64_t>(numerator);
  const std::int64_t d = denominator;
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
    const std::uint64_t left = f < end ? end - f : 0;  // the gain's numerator
    std::uint8_t* at = out + (f - first) * width;
    store_sample(at, width,
                 static_cast<std::int32_t>(scaled(sample_value(at, width), left, length)));
  }
}

double fade_gain(std::uint64_t frame, std::uint64_t end, std::uint32_t length) {
  if (length == 0 || frame + length < end) return 1.0;
  if (frame >= end) return 0.0;
  return static_cast<double>(end - frame) / length;
}

std::uint32_t fade_frames(std::uint32_t ms, std::uint32_t rate) {
  return static_cast<std::uint32_t>((std::uint64_t{ms} * rate + 500) / 1000);
}

}  // namespace tinkra
