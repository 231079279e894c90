/*
 * Serves the score's bytes from a named file or standard input, and can go back to their start. A
 * source that seeks is rewound with lseek; make_rereadable() copies any other into memory, and
 * read() then serves that copy. Either open() or use_standard_input() comes first, since it sets
 * the descriptor the rest work on.
 */
#include "cli/score_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tinkra {

namespace {

off_t size_of_regular_file(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_size : -1;
}

}  // namespace

ScoreFile::~ScoreFile() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

bool ScoreFile::open(const std::string& name) {
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  size_ = size_of_regular_file(fd_);
  return true;
}

void ScoreFile::use_standard_input() {
  fd_ = 0;
  owned_ = false;
  // lseek gives -1 on a pipe, which becomes a start of 0. In a 1000-byte file already read up to
  // 200, start_ is 200 and size_ ends up as 800.
  start_ = std::max<off_t>(lseek(fd_, 0, SEEK_CUR), 0);
  size_ = size_of_regular_file(fd_);
  if (size_ >= 0) size_ = std::max<off_t>(size_ - start_, 0);
}

ssize_t ScoreFile::read(char* buffer, std::size_t size) {
  if (held_) {
    std::size_t n = std::min(size, memory_.size() - memory_pos_);
    std::memcpy(buffer, memory_.data() + memory_pos_, n);
    memory_pos_ += n;
    offset_ += static_cast<off_t>(n);
    return static_cast<ssize_t>(n);
  }
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0) {
      offset_ += n;
      return n;
    }
    if (errno != EINTR) {
      error_ = errno;
      return -1;
    }
  }
}

bool ScoreFile::rewind() {
  offset_ = 0;
  if (held_) {
    memory_pos_ = 0;
    return true;
  }
  if (lseek(fd_, start_, SEEK_SET) == start_) return true;
  error_ = errno;
  return false;
}

bool ScoreFile::rereadable() const { return held_ || lseek(fd_, 0, SEEK_CUR) != -1; }

ScoreFile::Hold ScoreFile::make_rereadable() {
  if (held_ || lseek(fd_, 0, SEEK_CUR) != -1) return Hold::held;
  char block[1 << 16];
  for (;;) {
    ssize_t n = read(block, sizeof block);
    if (n < 0) return Hold::failed;
    if (n == 0) break;
    if (memory_.size() + static_cast<std::size_t>(n) > SCORE_MEMORY_LIMIT) {
      return Hold::too_large;
    }
    memory_.append(block, static_cast<std::size_t>(n));
  }
  // Set only after the loop, whose read() calls must take from the descriptor. rewind() then
  // resets the position in memory instead of trying to seek.
  held_ = true;
  size_ = static_cast<off_t>(memory_.size());
  rewind();
  return Hold::held;
}

double ScoreFile::fraction_read() const {
  // An empty file counts as unknown too, which keeps the division below from having a zero
  // divisor.
  if (size_ <= 0) return -1;
  return std::min(1.0, static_cast<double>(offset_) / static_cast<double>(size_));
}

bool ScoreFile::is_same_file(const std::string& name) const {
  struct stat mine{};
  struct stat other{};
  // stat follows symbolic links, so a link to the score counts as the score.
  if (fstat(fd_, &mine) != 0 || stat(name.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace tinkra
