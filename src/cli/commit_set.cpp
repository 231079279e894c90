#include "cli/commit_set.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/descriptor.h"
#include "cli/output_file.h"
#include "cli/signals.h"

namespace tinkra {

namespace {

// A directory the renames are made in, open for reading: its lock, and the
// flush after the last rename, are held on this descriptor. The lock goes
// with the descriptor, so nothing is left behind in the directory.
struct HeldDirectory {
  dev_t device = 0;
  ino_t inode = 0;
  Descriptor fd;  // invalid for a directory this user may not read
};

std::vector<HeldDirectory> lock_directories(std::span<OutputFile* const> files) {
  std::vector<HeldDirectory> held;
  for (OutputFile* file : files) {
    int directory = file->directory();
    struct stat st{};
    if (directory < 0 || fstat(directory, &st) != 0) continue;
    if (std::any_of(held.begin(), held.end(), [&st](const HeldDirectory& d) {
          return d.device == st.st_dev && d.inode == st.st_ino;
        })) {
      continue;
    }
    held.push_back({st.st_dev, st.st_ino,
                    Descriptor(openat(directory, ".",
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC))});
  }
  // One order for every run, so that two runs never wait for each other.
  std::sort(held.begin(), held.end(), [](const HeldDirectory& a, const HeldDirectory& b) {
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
  });
  for (HeldDirectory& d : held) {
    // Without a lock (a directory that cannot be read, a file system
    // without flock) the set is still all or none, only not kept apart
    // from another run's.
    if (!d.fd) continue;
    while (flock(d.fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  return held;
}

}  // namespace

bool commit_together(std::span<OutputFile* const> files, CommitFailure& failure) {
  failure = {};
  for (OutputFile* file : files) {
    if (!file->prepare_commit()) {
      failure.failed = file;
      return false;
    }
  }
  std::vector<HeldDirectory> directories = lock_directories(files);
  {
    // The commit point of the whole set.
    InterruptGuard guard;
    std::size_t placed = 0;
    while (placed < files.size() && files[placed]->place()) ++placed;
    if (placed < files.size()) {
      failure.failed = files[placed];
      while (placed-- > 0) {
        if (!files[placed]->take_back()) failure.kept.push_back(files[placed]);
      }
      return false;
    }
    mark_run_complete();
  }
  // The set is in place either way: a directory that cannot be flushed
  // does not undo it.
  for (HeldDirectory& d : directories) {
    if (d.fd && fsync(d.fd.get()) != 0) {
    }
  }
  for (OutputFile* file : files) file->discard();  // the old files
  return true;
}

}  // namespace tinkra
