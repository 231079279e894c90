#include "cli/output_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/signals.h"

namespace tinkra {

namespace {

constexpr int kMaxLinkHops = 40;

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int close_checked(int& fd) {
  int result = ::close(fd);
  fd = -1;
  return result;
}

}  // namespace

std::string resolve_links(const std::string& name) {
  std::string path = name;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char link[PATH_MAX];
    ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) return path;
    std::string to(link, static_cast<std::size_t>(n));
    if (to[0] == '/' || path.find('/') == std::string::npos) {
      path = to;
    } else {
      path = directory_of(path) + "/" + to;
    }
  }
  return path;  // a loop: the stat that follows fails as opening would
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& name) {
  target_ = resolve_links(name);
  struct stat st{};
  if (stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (!S_ISREG(st.st_mode)) {
      // A device or pipe is written directly; there is nothing to replace.
      fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      seekable_ = fd_ >= 0 && lseek(fd_, 0, SEEK_CUR) != -1;
      return fd_ >= 0;
    }
    // Only a file that could be opened for writing may be replaced.
    int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
    replacing_ = true;
  } else if (errno != ENOENT) {
    return false;
  }

  std::string directory = directory_of(target_);
  long name_max = pathconf(directory.c_str(), _PC_NAME_MAX);
  if (name_max < 0) return false;  // the directory is missing or unusable
  if (base_of(target_).size() > static_cast<std::size_t>(name_max) ||
      target_.size() >= PATH_MAX) {
    return false;
  }
  if (!open_temporary(directory)) return false;
  if (replacing_) {
    // Keep the old file's owner where we may, and its permission bits.
    if (fchown(fd_, st.st_uid, st.st_gid) != 0) {
      // Not permitted for an ordinary user on another's file: keep ours.
    }
    fchmod(fd_, st.st_mode & 07777);
  }
  return true;
}

bool OutputFile::open_temporary(const std::string& directory) {
  std::string prefix =
      directory == "." && target_.find('/') == std::string::npos
          ? std::string()
          : directory + (directory == "/" ? "" : "/");
  prefix += ".tinkra-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + std::to_string(attempt) + ".tmp";
    {
      // The name is armed for the interrupt handler before the file exists,
      // so an interrupt right after the create cannot leave it behind.
      InterruptGuard guard;
      fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   0666);
      if (fd_ >= 0) {
        temp_ = candidate;
        set_interrupt_cleanup(temp_.c_str());
        return true;
      }
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool OutputFile::write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

bool OutputFile::commit() {
  if (temp_.empty()) return close_checked(fd_) == 0;
  // The old file is only given up once the new one is safely on disk.
  if (replacing_ && fsync(fd_) != 0) return false;
  if (close_checked(fd_) != 0) return false;
  InterruptGuard guard;
  if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
  temp_.clear();
  set_interrupt_cleanup(nullptr);
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) close_checked(fd_);
  if (!temp_.empty()) {
    InterruptGuard guard;
    unlink(temp_.c_str());
    temp_.clear();
    set_interrupt_cleanup(nullptr);
  }
}

}  // namespace tinkra
