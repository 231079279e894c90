#include "cli/commit_set.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// Where one file stands in the commit.
enum class How : unsigned char { waiting, exchanged, linked_aside, created };

struct Placement {
  OutputFile* file;
  int directory;  // taken before the temporary name may be forgotten
  How how = How::waiting;
  std::string aside;  // linked_aside: the second name of the old file
};

// The file system makes no hard links (EPERM is how some say so).
bool cannot_link(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EPERM;
}

// A second name, new and random, for the file `name` in `dir`.
int link_aside(int dir, const std::string& name, std::string& aside) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    aside = temporary_name();
    if (linkat(dir, name.c_str(), dir, aside.c_str(), 0) == 0) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The name holds a file: 0, or the errno (ENOENT: it holds none now).
int replace_name(Placement& p) {
  OutputFile& f = *p.file;
  const int dir = p.directory;
  const char* from = f.temporary().c_str();
  const char* to = f.final_name().c_str();
  if (renameat2(dir, from, dir, to, RENAME_EXCHANGE) == 0) {
    p.how = How::exchanged;  // the temporary name holds the old file
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // No exchange here: the old file takes a second name first, and the new
  // file then replaces the name as a single file would.
  if (int error = link_aside(dir, to, p.aside)) return error;
  if (renameat(dir, from, dir, to) != 0) {
    int error = errno;
    unlinkat(dir, p.aside.c_str(), 0);
    return error;
  }
  p.how = How::linked_aside;
  f.forget_temporary();
  return 0;
}

// The name holds no file: 0, or the errno (EEXIST: it holds one now).
int take_free_name(Placement& p) {
  OutputFile& f = *p.file;
  const int dir = p.directory;
  const char* from = f.temporary().c_str();
  const char* to = f.final_name().c_str();
  int result = renameat2(dir, from, dir, to, RENAME_NOREPLACE);
  if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // No such rename here: a link never replaces a file either.
    result = linkat(dir, from, dir, to, 0);
    if (result == 0) {
      unlinkat(dir, from, 0);
    } else if (cannot_link(errno)) {
      result = renameat(dir, from, dir, to);  // as a single file
    }
  }
  if (result != 0) return errno;
  p.how = How::created;
  f.forget_temporary();
  return 0;
}

bool place(Placement& p) {
  if (p.directory < 0) return true;  // written directly
  // Whether the name holds a file was seen at open(); another program may
  // have made or removed one since, and then the other way is taken.
  bool exists = p.file->replaces();
  int error = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    error = exists ? replace_name(p) : take_free_name(p);
    if (error == 0) return true;
    if (error != (exists ? ENOENT : EEXIST)) break;
    exists = !exists;
  }
  errno = error;
  return false;
}

// Undoes place(); false when the old file stays under another name.
bool take_back(Placement& p, std::string& kept) {
  OutputFile& f = *p.file;
  const int dir = p.directory;
  const char* to = f.final_name().c_str();
  How how = p.how;
  p.how = How::waiting;
  switch (how) {
    case How::waiting:
      return true;
    case How::created:
      // No old file to give back: a name that was new is only removed.
      unlinkat(dir, to, 0);
      return true;
    case How::exchanged:
      if (renameat2(dir, f.temporary().c_str(), dir, to, RENAME_EXCHANGE) == 0) {
        return true;
      }
      kept = f.temporary();
      f.forget_temporary();
      break;
    case How::linked_aside:
      if (renameat(dir, p.aside.c_str(), dir, to) == 0) return true;
      kept = p.aside;
      break;
  }
  kept = f.directory_name() + "/" + kept;
  return false;
}

}  // namespace

bool commit_together(std::span<OutputFile* const> files, CommitReport& report) {
  report = {};
  for (OutputFile* file : files) {
    if (!file->prepare_commit()) {
      report.failed = file;
      return false;
    }
  }
  std::vector<HeldDirectory> directories = lock_directories(files);
  std::vector<Placement> placements;
  for (OutputFile* file : files) {
    placements.push_back({file, file->directory(), How::waiting, {}});
  }
  {
    // The commit point of the whole set.
    InterruptGuard guard;
    std::size_t placed = 0;
    while (placed < placements.size() && place(placements[placed])) ++placed;
    if (placed < placements.size()) {
      OutputFile* failed = placements[placed].file;
      failed->fail_rename(errno);
      report.failed = failed;
      while (placed-- > 0) {
        std::string kept;
        if (!take_back(placements[placed], kept)) {
          report.kept.push_back({placements[placed].file, kept});
        }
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
  // The old files go last. One that cannot be removed is named: the run is
  // done, but it stays beside the new file, as large as it was.
  for (Placement& p : placements) {
    std::string old = p.how == How::linked_aside ? p.aside : p.file->temporary();
    int error = 0;
    if (p.how == How::linked_aside) {
      error = unlinkat(p.directory, p.aside.c_str(), 0) == 0 ? 0 : errno;
    } else if (p.how == How::exchanged) {
      error = p.file->remove_temporary();
    }
    if (error != 0) {
      report.kept.push_back({p.file, p.file->directory_name() + "/" + old, error});
    }
    p.file->discard();
  }
  return true;
}

}  // namespace tinkra
