#pragma once
// The sample bytes of a WAVE file as the program writes it: behind the
// 44-byte header, or the extensible header's 68, as many as the data
// chunk's size counts (a pad byte and later chunks left out).

#include <algorithm>
#include <cstddef>

namespace tinkra::testing {

template <class Bytes>
Bytes wave_data(const Bytes& file) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(file[i]); };
  const std::size_t header = file.size() >= 22 && byte(20) == 0xFE && byte(21) == 0xFF ? 68 : 44;
  if (file.size() < header) return {};
  std::size_t size = 0;
  for (std::size_t i = 4; i > 0; --i) size = size << 8 | byte(header - 5 + i);
  size = std::min(size, file.size() - header);
  return Bytes(file.begin() + static_cast<long>(header),
               file.begin() + static_cast<long>(header + size));
}

}  // namespace tinkra::testing
