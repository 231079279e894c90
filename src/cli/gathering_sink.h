#pragma once
// Gathers the conversion's small writes into large blocks for a target that
// is written on this thread (a pipe, a terminal, a device that cannot seek):
// the system's cost is per call, so a block of many writes costs about as
// much as one of them. A pipe's reader still gets the bytes in order; a
// block larger than the pipe holds is written as the reader takes it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/byte_io.h"

namespace tinkra {

// The block for a pipe: what a pipe holds unless told otherwise. A larger
// write waits until the reader has taken all but a pipe's worth, while the
// conversion stands still; one that fits goes on at once while the reader
// keeps up.
inline constexpr std::size_t kGatheredBlock = 64 * 1024;

class GatheringSink : public ByteSink {
 public:
  // `block`: the bytes of one write to the target, at least 1.
  GatheringSink(ByteSink& target, std::size_t block)
      : target_(&target), block_(block > 0 ? block : 1),
        // Left unfilled: a short output touches only the memory it fills.
        bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(block_)) {}

  bool write(const void* data, std::size_t size) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const std::size_t n = std::min(size, block_ - fill_);
      std::memcpy(bytes_.get() + fill_, bytes, n);
      fill_ += n;
      bytes += n;
      size -= n;
      if (fill_ == block_ && !flush()) return false;
    }
    return true;
  }
  bool rewind() override { return flush() && target_->rewind(); }
  bool can_rewind() const override { return target_->can_rewind(); }
  bool finish() override { return flush() && target_->finish(); }
  int last_error() const override { return target_->last_error(); }

 private:
  // Writes what is gathered; after a failure the bytes are dropped, as a
  // failed write's are.
  bool flush() {
    const std::size_t fill = fill_;
    fill_ = 0;
    return fill == 0 || target_->write(bytes_.get(), fill);
  }

  ByteSink* target_;
  std::size_t block_;
  std::size_t fill_ = 0;
  std::unique_ptr<std::uint8_t[]> bytes_;
};

}  // namespace tinkra
