#pragma once
// The fade worked out on its own, for the tests to hold the program's and
// the library's against: its own reading of the sample bytes, a division in
// floating point and the rounding of the standard library.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace tinkra::testing {

// Frame f of `data` (frames of `width` bytes as a WAVE file's data holds
// them: 1 unsigned around 128, 2 or 3 signed little-endian) scaled by
// (end - f) / length from end - length on, to the nearest, a half away from
// the centre; 0 from `end` on.
template <class Bytes>
Bytes reference_fade(Bytes data, unsigned width, long end, long length) {
  const long count = static_cast<long>(data.size() / width);
  const long top = 1L << (8 * width);  // the values a sample can take
  for (long f = std::max(0L, end - length); f < count; ++f) {
    auto* at = reinterpret_cast<unsigned char*>(data.data()) + f * width;
    long raw = 0;
    for (unsigned i = 0; i < width; ++i) raw += static_cast<long>(at[i]) << (8 * i);
    // Unsigned 8-bit samples stand around 128; wider ones are two's
    // complement.
    const long v = width == 1 ? raw - 128 : raw >= top / 2 ? raw - top : raw;
    const long left = std::max(0L, end - f);
    // One division of whole numbers: a half stays a half.
    const auto scaled = static_cast<long>(
        std::round(static_cast<double>(v * left) / static_cast<double>(length)));
    long stored = width == 1 ? scaled + 128 : scaled < 0 ? scaled + top : scaled;
    for (unsigned i = 0; i < width; ++i) {
      at[i] = static_cast<unsigned char>(stored & 0xFF);
      stored >>= 8;
    }
  }
  return data;
}

}  // namespace tinkra::testing
