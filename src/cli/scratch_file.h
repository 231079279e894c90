#pragma once
// A run's work in progress on disk: an encoder's stream before its comments
// are in, the notes of a voice until the reading is done. The file has no
// name (or loses it as soon as it is made), so nothing is left behind
// however the run ends, and it goes when its owner does.

#include <cstddef>
#include <cstdint>

#include "cli/descriptor.h"

namespace tinkra {

class ScratchFile {
 public:
  // In the directory open at `directory` (a descriptor, O_PATH will do;
  // -1: $TMPDIR, or /tmp). False with errno set when no file can be made.
  bool open(int directory);
  // Writes all `size` bytes at `at`, growing the file as needed.
  bool write_at(const void* data, std::size_t size, std::uint64_t at);
  // Up to `size` bytes from `at`: the count read (0 past the end), -1 on a
  // failed read.
  std::ptrdiff_t read_at(void* data, std::size_t size, std::uint64_t at) const;
  std::uint64_t size() const { return size_; }
  // The system's error number of the last failure.
  int last_error() const { return error_; }

 private:
  Descriptor fd_;
  std::uint64_t size_ = 0;
  mutable int error_ = 0;
};

// Records of one kind appended to a scratch file and read back in order,
// through a buffer of their own each way.
class ScratchLog {
 public:
  explicit ScratchLog(ScratchFile& file) : file_(file) {}
  bool append(const void* data, std::size_t size);
  // Writes out what waits in the buffer; reading starts again at the start.
  bool flush();
  void rewind_reading() { read_at_ = 0, read_end_ = 0, read_used_ = 0; }
  // Exactly `size` bytes, or false at the end (or a failure: failed()).
  bool read(void* data, std::size_t size);
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBuffer = 64 * 1024;
  ScratchFile& file_;
  unsigned char out_[kBuffer];
  std::size_t out_used_ = 0;
  unsigned char in_[kBuffer];
  std::uint64_t read_at_ = 0;  // the file's next byte to take into in_
  std::size_t read_end_ = 0;
  std::size_t read_used_ = 0;
  bool failed_ = false;
};

}  // namespace tinkra
