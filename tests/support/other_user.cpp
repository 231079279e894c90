/*
 * Forks a child that gives up root for good, runs a callable there and carries its small integer
 * result back through the exit status.
 */
#include "support/other_user.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tinkra::testing {

namespace {
constexpr int kCannotBecome = 255;
}  // namespace

int as_other_user(const std::function<int()>& action) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The groups and the gid go first, because once setuid has succeeded the process may no longer
    // change them.
    if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 ||
        setuid(kOtherUser) != 0 || getuid() != kOtherUser) {
      _exit(kCannotBecome);
    }
    int result = action();
    // 255 is kept for a failed switch, so a result outside 0 to 254, such as -1 or 300, comes back
    // as 254.
    _exit(result < 0 || result >= kCannotBecome ? kCannotBecome - 1 : result);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kCannotBecome) return -1;
  return WEXITSTATUS(status);
}

int open_as_other_user(const std::string& path) {
  return as_other_user([&path] {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  });
}

}  // namespace tinkra::testing
