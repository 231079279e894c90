#pragma once
// A score served from memory and a WAVE file kept in memory, for front ends
// without files: the browser build, the fuzz targets and the tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/byte_io.h"

namespace tinkra {

// The bytes of `data`, in reads of at most `most_per_read` bytes.
class MemoryScore : public ByteSource {
 public:
  MemoryScore(const void* data, std::size_t size,
              std::size_t most_per_read = SIZE_MAX)
      : data_(static_cast<const char*>(data)), size_(size), most_(most_per_read) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, size_ - pos_, most_});
    if (n == 0) return 0;  // an empty score may have no bytes to point at
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t most_;
  std::size_t pos_ = 0;
};

// A file in memory: writes land at the write position, rewind moves it back.
// A write that would pass `limit` bytes fails, as a full disk would.
class MemoryWave : public ByteSink {
 public:
  explicit MemoryWave(std::size_t limit) : limit_(limit) {}
  bool write(const void* data, std::size_t size) override {
    if (size > limit_ - pos_) {
      too_large_ = true;
      return false;
    }
    if (bytes_.size() < pos_ + size) {
      if (bytes_.capacity() < pos_ + size) {
        // Grow by half again: a doubling near the limit would not fit.
        std::size_t want = std::max(pos_ + size, bytes_.capacity() / 2 * 3);
        bytes_.reserve(std::min(want, limit_));
      }
      bytes_.resize(pos_ + size);
    }
    std::memcpy(bytes_.data() + pos_, data, size);
    pos_ += size;
    return true;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  // Whether a write failed for the limit.
  bool too_large() const { return too_large_; }

 private:
  std::size_t limit_;
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  bool too_large_ = false;
};

}  // namespace tinkra
