#pragma once
// Interrupts: a conversion stopped by SIGINT, SIGTERM, SIGHUP or SIGPIPE
// removes its unfinished WAVE file and then dies by the same signal.

#include <signal.h>

namespace tinkra {

// Installs the handlers, leaving a signal alone that was ignored at start
// (as a background job's SIGINT is).
void install_interrupt_handlers();

// The file the handlers remove; nullptr for none. The text is copied.
void set_interrupt_cleanup(const char* path);

// Holds interrupts back while the finished file takes its name, so that an
// interrupt never finds a half-done replacement.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace tinkra
