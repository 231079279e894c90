#pragma once
// The 8-bit mix of several voices.

#include <cstdint>

namespace tinkra {

// The sum of the contributions, clipped to -127..127, as an unsigned sample
// byte with 128 as the zero line.
inline std::uint8_t sample_from_sum(int sum) {
  if (sum < -127) sum = -127;
  if (sum > 127) sum = 127;
  return static_cast<std::uint8_t>(sum + 128);
}

}  // namespace tinkra
