#pragma once
// Pulling an open score's frames as a player does: reads of the sizes
// given, in turn, until one comes back short.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/open_score.h"

namespace tinkra::testing {

inline std::vector<std::uint8_t> pull_frames(OpenScore& open, std::span<const std::size_t> reads) {
  std::vector<std::uint8_t> frames;
  const unsigned width = open.bytes_per_frame();
  for (std::size_t turn = 0;; ++turn) {
    const std::size_t want = reads[turn % reads.size()];
    std::vector<std::uint8_t> out(want * width);
    const std::size_t n = open.read(out.data(), want);
    frames.insert(frames.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n * width));
    if (n < want) return frames;
  }
}

}  // namespace tinkra::testing
