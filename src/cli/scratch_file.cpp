/*
 * Keeps temporary data in a file without a name, read and written at given offsets, and lays a
 * buffered log of records over it. ScratchLog::append() collects bytes that flush() puts at the
 * file's end; read() takes them back in blocks from a position of its own, so it sees only what
 * has been flushed. A failed write or read sets failed_, which stays set and stops later appends.
 */
#include "cli/scratch_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "cli/output_file.h"

namespace tinkra {

namespace {

Descriptor open_directory_of_temporaries() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  return Descriptor(::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

bool ScratchFile::open(int directory) {
  Descriptor own;
  if (directory < 0) {
    own = open_directory_of_temporaries();
    if (!own) {
      error_ = errno;
      return false;
    }
    directory = own.get();
  }
  fd_.reset(openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // A file system without unnamed files: a private name, removed at once.
  for (int attempt = 0; !fd_ && attempt < 16; ++attempt) {
    const std::string name = temporary_name();
    fd_.reset(openat(directory, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd_) unlinkat(directory, name.c_str(), 0);
    // Only a name already taken is worth another try; any other error would come back with the
    // next name.
    if (!fd_ && errno != EEXIST) break;
  }
  if (!fd_) error_ = errno;
  size_ = 0;
  return static_cast<bool>(fd_);
}

bool ScratchFile::write_at(const void* data, std::size_t size, std::uint64_t at) {
  const auto* p = static_cast<const char*>(data);
  std::uint64_t to = at;
  std::size_t left = size;
  while (left > 0) {
    const ssize_t n = pwrite(fd_.get(), p, left, static_cast<off_t>(to));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing sets no errno, so it is reported as a full disk rather than
      // tried forever.
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    p += n;
    to += static_cast<std::uint64_t>(n);
    left -= static_cast<std::size_t>(n);
  }
  // Only writing past the end grows the size: with 100 bytes there, 10 bytes at 20 leave it at
  // 100, and 40 bytes at 80 make it 120.
  if (to > size_) size_ = to;
  return true;
}

std::ptrdiff_t ScratchFile::read_at(void* data, std::size_t size, std::uint64_t at) const {
  auto* p = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size && at + got < size_) {
    const ssize_t n = pread(fd_.get(), p + got, size - got, static_cast<off_t>(at + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool ScratchLog::append(const void* data, std::size_t size) {
  if (failed_) return false;
  if (out_used_ + size > kBuffer && !flush()) return false;
  std::memcpy(out_ + out_used_, data, size);
  out_used_ += size;
  return true;
}

bool ScratchLog::flush() {
  // Writing at the file's current size is what makes this an append. The reading position is left
  // alone; rewind_reading() resets it.
  if (out_used_ > 0 && !file_.write_at(out_, out_used_, file_.size())) failed_ = true;
  out_used_ = 0;
  return !failed_;
}

bool ScratchLog::read(void* data, std::size_t size) {
  auto* to = static_cast<unsigned char*>(data);
  while (size > 0) {
    if (read_used_ == read_end_) {
      const std::ptrdiff_t n = file_.read_at(in_, kBuffer, read_at_);
      if (n < 0) failed_ = true;
      if (n <= 0) return false;
      read_at_ += static_cast<std::uint64_t>(n);
      read_end_ = static_cast<std::size_t>(n);
      read_used_ = 0;
    }
    // A record may straddle two blocks: with 56-byte records, 1170 fill 65520 of the 65536 bytes,
    // so the next one takes 16 bytes here and 40 after the refill.
    const std::size_t n = std::min(size, read_end_ - read_used_);
    std::memcpy(to, in_ + read_used_, n);
    read_used_ += n;
    to += n;
    size -= n;
  }
  return true;
}

}  // namespace tinkra
