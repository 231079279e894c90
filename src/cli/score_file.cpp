#include "cli/score_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tinkra {

ScoreFile::~ScoreFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScoreFile::open(const std::string& name) {
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

ssize_t ScoreFile::read(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, size);
    if (n >= 0 || errno != EINTR) return n < 0 ? -1 : n;
  }
}

bool ScoreFile::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

bool ScoreFile::is_same_file(const std::string& name) const {
  struct stat mine{};
  struct stat other{};
  if (fstat(fd_, &mine) != 0 || stat(name.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

}  // namespace tinkra
