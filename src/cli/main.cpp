#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "cli/console.h"
#include "cli/run.h"
#include "cli/signals.h"

namespace {

// A standard descriptor that was closed when the program started would be
// handed out again by the next open: the WAVE file could become the
// "standard output" and take the console's bytes. Keep 0, 1 and 2 taken,
// and tell the run which of them were closed, so that it refuses - for a
// stream that is not there.
tinkra::ClosedAtStart keep_standard_descriptors_taken() {
  bool closed[3] = {false, false, false};
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      closed[fd] = true;
      if (open("/dev/null", O_RDWR) != fd) break;
    }
  }
  return {closed[0], closed[1]};
}

}  // namespace

int main(int argc, char** argv) try {
  tinkra::ClosedAtStart closed = keep_standard_descriptors_taken();
  tinkra::install_interrupt_handlers();
  std::vector<std::string_view> words(argv, argv + argc);
  tinkra::Console out(1);
  tinkra::Console err(2);
  int status = tinkra::run_tinkra(words, out, err, closed);
  out.flush();
  err.flush();
  return status;
} catch (const std::bad_alloc&) {
  // Only what run_tinkra could not say itself comes here: no memory for the
  // words of the command line, or none left to report with.
  static constexpr char kText[] = "tinkra: out of memory\n";
  (void)!write(2, kText, sizeof kText - 1);
  return 1;
} catch (...) {
  static constexpr char kText[] = "tinkra: internal error\n";
  (void)!write(2, kText, sizeof kText - 1);
  return 1;
}
