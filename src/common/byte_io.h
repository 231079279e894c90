#pragma once
// Where a conversion's bytes come from and go to: files, pipes or memory.
// The interfaces are the whole contract; nothing here touches a file.

#include <cstddef>

namespace tinkra {

// The score's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`: the count read, 0 at the end of the
  // data, -1 on a failed read.
  virtual std::ptrdiff_t read(char* buffer, std::size_t size) = 0;
  // Starts the data again from its first byte, for a second pass; false
  // when the source cannot.
  virtual bool rewind() { return false; }
  // The system's error number of the last failed read, 0 when unknown.
  virtual int last_error() const { return 0; }
};

// The WAVE file's bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes; false on failure.
  virtual bool write(const void* data, std::size_t size) = 0;
  // Moves the write position to the start; false on failure.
  virtual bool rewind() = 0;
  // Whether rewind() can work. A sink that cannot seek (a pipe) must be given
  // the final header first, so the conversion measures the score before it
  // writes anything.
  virtual bool can_rewind() const { return true; }
  // Called once after the last byte: everything is written out (and, for a
  // file, put in place). False on failure.
  virtual bool finish() { return true; }
  // The system's error number of the last failure, 0 when unknown.
  virtual int last_error() const { return 0; }
  // Memory of the sink's own that the next bytes can be put in directly,
  // and how many bytes it takes (`size`); null when the sink lends none.
  // commit_lent() then takes the first `size` bytes of it, as write() of them
  // would; false on failure. Nothing else is written in between.
  virtual std::uint8_t* lend(std::size_t& size) {
    size = 0;
    return nullptr;
  }
  virtual bool commit_lent(std::size_t size) { return size == 0; }
};

}  // namespace tinkra
