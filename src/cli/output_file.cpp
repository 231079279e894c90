#include "cli/output_file.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/file_metadata.h"
#include "cli/link_resolution.h"
#include "cli/signals.h"

namespace tinkra {

namespace {

// Each name is new and random, so a collision means someone made that very
// name meanwhile; many in a row mean something else is wrong.
constexpr int kNameAttempts = 100;
constexpr std::size_t kRandomLetters = 12;  // 72 bits
// Looking a name up again when it changed under the lookup.
constexpr int kLookupAttempts = 10;

// Used only where the system has no random bytes to give.
void fill_from_clock(unsigned char* bytes, std::size_t size) {
  static std::uint64_t calls = 0;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t x = static_cast<std::uint64_t>(now.tv_nsec) ^
                    (static_cast<std::uint64_t>(now.tv_sec) << 30) ^
                    (static_cast<std::uint64_t>(getpid()) << 12) ^
                    (++calls * 0x9E3779B97F4A7C15u);
  for (std::size_t i = 0; i < size; ++i) {
    x += 0x9E3779B97F4A7C15u;  // splitmix64
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    bytes[i] = static_cast<unsigned char>((z ^ (z >> 31)) >> 56);
  }
}

}  // namespace

// ".tinkra-" and 12 characters nobody can guess, then ".tmp".
std::string temporary_name() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof bytes)) {
    fill_from_clock(bytes, sizeof bytes);
  }
  std::string name = ".tinkra-";
  for (unsigned char b : bytes) name += kLetters[b % 64];
  return name + ".tmp";
}

OutputFile::~OutputFile() { discard(); }

// errno is left holding the reason too, for a caller that reads it.
bool OutputFile::fail(std::string what, int error_number) {
  failure_.what = std::move(what);
  failure_.error_number = error_number;
  errno = error_number;
  return false;
}

bool OutputFile::open(const std::string& name, bool files_only) {
  failure_ = {};
  shown_ = name;
  if (name.empty()) return fail("the output name is empty", ENOENT);
  // Another program (another run, say) may put a new file in place between
  // the two lookups of look_up(); the name is then looked up afresh.
  bool changed = true;
  for (int attempt = 0; attempt < kLookupAttempts && changed; ++attempt) {
    replaced_.reset();
    if (!look_up(name, files_only, changed)) return false;
  }
  if (changed) return fail(name + " changed while it was being opened", 0);
  if (fd_) return true;  // written directly
  if (!replaced_) {
    model_ = make_plain_model(directory_.get());
    if (!model_) new_mode_ = plain_create_mode();
  }
  return open_temporary();
}

bool OutputFile::look_up(const std::string& name, bool files_only, bool& changed) {
  changed = false;
  // The system's own lookup decides what the name reaches; what it refuses
  // (too many links, a name too long, no search permission) is an open error.
  Descriptor reached(::open(name.c_str(), O_PATH | O_CLOEXEC));
  if (!reached && errno != ENOENT) return fail("cannot open " + name, errno);
  struct stat st{};
  if (reached) {
    if (fstat(reached.get(), &st) != 0) return fail("cannot open " + name, errno);
    if (S_ISDIR(st.st_mode)) return fail("cannot open " + name, EISDIR);
    if (!S_ISREG(st.st_mode)) {
      if (files_only) return fail(name + " is no regular file", EINVAL);
      // A device or pipe is written directly; there is nothing to replace.
      fd_.reset(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
      if (!fd_) return fail("cannot open " + name + " for writing", errno);
      seekable_ = lseek(fd_.get(), 0, SEEK_CUR) != -1;
      return true;
    }
    // Only a file that could be opened for writing may be replaced. It stays
    // open: its metadata is read again just before the rename. With
    // `files_only` it is opened without waiting, should a FIFO have been put
    // there since.
    replaced_.reset(::open(name.c_str(), O_WRONLY | O_CLOEXEC | (files_only ? O_NONBLOCK : 0)));
    if (!replaced_ || fstat(replaced_.get(), &st) != 0) {
      return fail("cannot open " + name + " for writing", errno);
    }
    if (files_only && !S_ISREG(st.st_mode)) return fail(name + " is no regular file", EINVAL);
  }
  // Where the system found nothing, links met now are ones it did not vet.
  NameEnd end;
  if (int error = find_name_end(
          name, end, reached ? LinkRule::follow_all : LinkRule::protected_links)) {
    return fail("cannot open " + name, error);
  }
  changed = reached ? !end.exists || end.status.st_dev != st.st_dev ||
                          end.status.st_ino != st.st_ino
                    : end.exists;
  directory_ = std::move(end.directory);
  directory_name_ = std::move(end.directory_name);
  final_name_ = std::move(end.name);
  return true;
}

bool OutputFile::open_temporary() {
  int error = EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && error == EEXIST; ++attempt) {
    std::string candidate = temporary_name();
    // The name is armed for the signal handlers before the file exists, so
    // that a signal right after the create cannot leave it behind.
    InterruptGuard guard;
    cleanup_.arm(directory_.get(), candidate.c_str());
    fd_.reset(openat(directory_.get(), candidate.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd_) {
      temp_ = std::move(candidate);
      return true;
    }
    error = errno;
    cleanup_.clear();
  }
  return fail("cannot create a temporary file in " + directory_name_, error);
}

bool OutputFile::write(const void* data, std::size_t size) {
  int error = write_all(fd_.get(), data, size);
  return error == 0 || fail("cannot write", error);
}

bool OutputFile::rewind() {
  return lseek(fd_.get(), 0, SEEK_SET) == 0 || fail("cannot seek", errno);
}

bool OutputFile::give_final_metadata() {
  int source = replaced_ ? replaced_.get() : model_.get();
  mode_t mode = new_mode_;
  if (source >= 0) {
    struct stat st{};
    if (fstat(source, &st) != 0) {
      return fail("cannot read the status of " + shown_, errno);
    }
    if (replaced_) take_owner(fd_.get(), st);
    std::string attribute;
    if (int error = copy_extended_attributes(source, fd_.get(), attribute)) {
      return fail(attribute.empty()
                      ? "cannot read the extended attributes of " + shown_
                      : "cannot carry the extended attribute " + attribute +
                            " over to the new " + shown_,
                  error);
    }
    mode = st.st_mode & 07777;
  }
  if (fchmod(fd_.get(), mode) != 0) {
    return fail("cannot set the permission bits of the new " + shown_, errno);
  }
  return true;
}

bool OutputFile::prepare_commit() {
  failure_ = {};
  if (prepared_) return true;
  if (!temp_.empty()) {
    if (!give_final_metadata()) return false;
    // The old file is only given up once the new one is safely on disk.
    if (replaced_ && fsync(fd_.get()) != 0) {
      return fail("cannot write " + shown_, errno);
    }
  }
  if (fd_.close() != 0) return fail("cannot write " + shown_, errno);
  prepared_ = true;
  return true;
}

bool OutputFile::commit() {
  if (!prepare_commit()) return false;
  if (temp_.empty()) {
    // Written directly: the work is done once the file is closed.
    InterruptGuard guard;
    mark_run_complete();
    return true;
  }
  {
    // The commit point. A signal from here on waits; once the rename is done
    // it finds the work complete and is let go. If the rename fails, it
    // removes the temporary file and ends the process as before.
    InterruptGuard guard;
    if (renameat(directory_.get(), temp_.c_str(), directory_.get(),
                 final_name_.c_str()) != 0) {
      return fail("cannot rename the temporary file to " + shown_, errno);
    }
    temp_.clear();
    mark_run_complete();
  }
  if (replaced_) flush_directory();
  discard();
  return true;
}

void OutputFile::forget_temporary() {
  InterruptGuard guard;
  temp_.clear();
  cleanup_.clear();
}

void OutputFile::flush_directory() {
  // So that after a crash the name holds the old file or the new one. The
  // replacement is already made: a directory that cannot be flushed (one
  // this user may not read) does not undo it.
  Descriptor dir(openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir && fsync(dir.get()) != 0) {
  }
}

int OutputFile::remove_temporary() {
  if (temp_.empty()) return 0;
  InterruptGuard guard;
  const int error = unlinkat(directory_.get(), temp_.c_str(), 0) == 0 ? 0 : errno;
  temp_.clear();
  cleanup_.clear();
  return error;
}

void OutputFile::discard() {
  fd_.reset();
  remove_temporary();
  replaced_.reset();
  model_.reset();
  directory_.reset();
}

}  // namespace tinkra
