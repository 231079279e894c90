#pragma once
// The WAVE file on standard output: a stream that cannot seek, so the
// conversion measures the score first and writes the final header at once.

#include "cli/descriptor.h"
#include "common/byte_io.h"

namespace tinkra {

class StandardOutput : public ByteSink {
 public:
  bool write(const void* data, std::size_t size) override {
    error_ = write_all(1, data, size);
    return error_ == 0;
  }
  bool rewind() override { return false; }
  bool can_rewind() const override { return false; }
  int last_error() const override { return error_; }

 private:
  int error_ = 0;
};

// Nothing is written: the sink of a check.
class NoOutput : public ByteSink {
 public:
  bool write(const void*, std::size_t) override { return true; }
  bool rewind() override { return true; }
};

}  // namespace tinkra
