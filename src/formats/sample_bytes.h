#pragma once
// One sample of a WAVE file's data as a number and back: `width` bytes,
// 1 (unsigned 8-bit around 128), 2 (signed 16-bit) or 3 (signed 24-bit),
// little-endian. The number is signed around 0 at every width: -128..127,
// -32768..32767 or -8388608..8388607.

#include <cstdint>

namespace tinkra {

// The largest magnitude of a negative sample at `width` bytes: 128, 32768 or
// 8388608, the full scale a number is divided by to give -1.0 up to 1.0.
constexpr std::int32_t sample_full_scale(unsigned width) {
  return std::int32_t{1} << (8 * width - 1);
}

inline std::int32_t sample_value(const std::uint8_t* at, unsigned width) {
  if (width == 1) return std::int32_t{at[0]} - 128;
  std::uint32_t raw = 0;
  for (unsigned i = 0; i < width; ++i) raw |= std::uint32_t{at[i]} << (8 * i);
  const auto sign = std::uint32_t{1} << (8 * width - 1);
  // The sign bit taken away twice over: two's complement without a shift
  // of a negative number.
  return static_cast<std::int32_t>(raw & (sign - 1)) -
         static_cast<std::int32_t>(raw & sign);
}

// Stores `value`, which must lie in the width's range.
inline void store_sample(std::uint8_t* at, unsigned width, std::int32_t value) {
  if (width == 1) {
    at[0] = static_cast<std::uint8_t>(value + 128);
    return;
  }
  const auto bits = static_cast<std::uint32_t>(value);
  for (unsigned i = 0; i < width; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

}  // namespace tinkra
