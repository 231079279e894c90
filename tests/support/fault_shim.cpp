// A fault shim for the end-to-end tests, loaded into the program under test
// with LD_PRELOAD. It stands in front of a few calls of the C library and,
// for the one named in TINKRA_FAULT_CALL, can create a mark file when the
// call is reached, wait, and fail it with a chosen errno. Settings (see
// fault_shim.h):
//   TINKRA_FAULT_CALL   rename | renameat2 (the renames with flags) | fsync |
//                       fsync-dir | fchmod | fsetxattr |
//                       create (an open with O_CREAT and O_EXCL) |
//                       tmpfile (an open with O_TMPFILE) | unlinkat
//   TINKRA_FAULT_ERRNO  fail the call with this errno; unset: let it run
//   TINKRA_FAULT_DELAY_MS  wait this long first
//   TINKRA_FAULT_SKIP   let the first N such calls through untouched
//   TINKRA_FAULT_TIMES  then act on N such calls only; unset: on all
//   TINKRA_FAULT_MARK   create this file when the call is reached
//   TINKRA_FAULT_LOG    append a line for every call seen, chosen or not
// Only the C library is used, so the shim loads into any build of the
// program, sanitized or not.

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next_definition(const char* name) {
  void* symbol = dlsym(RTLD_NEXT, name);
  Function function;
  std::memcpy(&function, &symbol, sizeof function);
  return function;
}

int number_setting(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::atoi(text) : otherwise;
}

// The shim's own files bypass the calls it stands in front of.
void create_file(const char* path, const char* line) {
  int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path,
                                    O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                                    0644));
  if (fd < 0) return;
  if (*line != '\0') {
    iovec parts[2] = {{const_cast<char*>(line), std::strlen(line)},
                      {const_cast<char*>("\n"), 1}};
    ssize_t written = writev(fd, parts, 2);  // one append, one line
    (void)written;
  }
  close(fd);
}

void note(const char* line) {
  if (const char* log = std::getenv("TINKRA_FAULT_LOG")) create_file(log, line);
}

// On entry to a call of kind `call`: true when it is to fail (errno set).
bool fault(const char* call) {
  const char* chosen = std::getenv("TINKRA_FAULT_CALL");
  if (chosen == nullptr || std::strcmp(chosen, call) != 0) return false;
  static int seen = 0;  // only one kind of call is chosen per process
  ++seen;
  int skip = number_setting("TINKRA_FAULT_SKIP", 0);
  if (seen <= skip) return false;
  int times = number_setting("TINKRA_FAULT_TIMES", 0);
  if (times > 0 && seen > skip + times) return false;
  if (const char* mark = std::getenv("TINKRA_FAULT_MARK")) create_file(mark, "");
  int delay_ms = number_setting("TINKRA_FAULT_DELAY_MS", 0);
  timespec wait{delay_ms / 1000, (delay_ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  int error = number_setting("TINKRA_FAULT_ERRNO", 0);
  if (error == 0) return false;
  errno = error;
  return true;
}

bool needs_mode(int flags) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

// The opens that make a file, by kind: true when the open is to fail.
bool creation_fault(int flags) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    note("tmpfile");
    return fault("tmpfile");
  }
  if ((flags & O_CREAT) == 0 || (flags & O_EXCL) == 0) return false;
  note("create");
  return fault("create");
}

using OpenAt = int (*)(int, const char*, int, ...);
using Open = int (*)(const char*, int, ...);

}  // namespace

extern "C" {

// The mode argument is there only when the flags call for one. (The program
// is built without _FILE_OFFSET_BITS, so open64 and openat64 stay unused.)
int open(const char* path, int flags, ...) {
  static Open next = next_definition<Open>("open");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
  va_end(args);
  return creation_fault(flags) ? -1 : next(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  static OpenAt next = next_definition<OpenAt>("openat");
  va_list args;
  va_start(args, flags);
  mode_t mode = needs_mode(flags) ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
  va_end(args);
  return creation_fault(flags) ? -1 : next(dir, path, flags, mode);
}

int rename(const char* from, const char* to) {
  static auto next = next_definition<int (*)(const char*, const char*)>("rename");
  note("rename");
  return fault("rename") ? -1 : next(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  static auto next =
      next_definition<int (*)(int, const char*, int, const char*)>("renameat");
  note("rename");
  return fault("rename") ? -1 : next(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to,
              unsigned flags) {
  static auto next = next_definition<int (*)(int, const char*, int, const char*,
                                             unsigned)>("renameat2");
  note("rename");
  return fault("rename") || fault("renameat2") ? -1
                                               : next(from_dir, from, to_dir, to, flags);
}

// A directory's fsync is logged with the directory's inode number.
int fsync(int fd) {
  static auto next = next_definition<int (*)(int)>("fsync");
  struct stat st{};
  bool directory = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  char line[64];
  if (directory) {
    std::snprintf(line, sizeof line, "fsync-dir %llu",
                  static_cast<unsigned long long>(st.st_ino));
  } else {
    std::snprintf(line, sizeof line, "fsync");
  }
  note(line);
  return fault(directory ? "fsync-dir" : "fsync") ? -1 : next(fd);
}

int unlinkat(int dir, const char* path, int flags) {
  static auto next = next_definition<int (*)(int, const char*, int)>("unlinkat");
  note("unlinkat");
  return fault("unlinkat") ? -1 : next(dir, path, flags);
}

int fchmod(int fd, mode_t mode) {
  static auto next = next_definition<int (*)(int, mode_t)>("fchmod");
  char line[32];
  std::snprintf(line, sizeof line, "fchmod %04o", static_cast<unsigned>(mode));
  note(line);
  return fault("fchmod") ? -1 : next(fd, mode);
}

int fsetxattr(int fd, const char* name, const void* value, size_t size,
              int flags) {
  static auto next =
      next_definition<int (*)(int, const char*, const void*, size_t, int)>(
          "fsetxattr");
  char line[300];
  std::snprintf(line, sizeof line, "fsetxattr %s", name);
  note(line);
  return fault("fsetxattr") ? -1 : next(fd, name, value, size, flags);
}

}  // extern "C"
