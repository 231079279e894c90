/*
 * Computes the closing fade's straight-line gain, in integers for finished samples and as a
 * double, and its length in frames.
 */
#include "engine/fade.h"

namespace tinkra {

std::int32_t faded(std::int32_t sample, std::uint64_t left, std::uint32_t length) {
  const std::int64_t product = std::int64_t{sample} * static_cast<std::int64_t>(left);
  const std::int64_t d = length;
  // Doubling keeps the half exact for odd lengths: -3 with 1 of 2 frames left gives (6 + 2) / 4 =
  // 2, so -2.
  const std::int64_t magnitude = (2 * (product < 0 ? -product : product) + d) / (2 * d);
  return static_cast<std::int32_t>(product < 0 ? -magnitude : magnitude);
}

double fade_gain(std::uint64_t frame, std::uint64_t end, std::uint32_t length) {
  // Adding to frame, not subtracting from end, avoids unsigned wrap when the fade outlasts the
  // output.
  if (length == 0 || frame + length < end) return 1.0;
  if (frame >= end) return 0.0;
  return static_cast<double>(end - frame) / length;
}

std::uint32_t fade_frames(std::uint32_t ms, std::uint32_t rate) {
  return static_cast<std::uint32_t>((std::uint64_t{ms} * rate + 500) / 1000);
}

}  // namespace tinkra
