#include "cli/signals.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tinkra {

namespace {

// The unfinished files: a list of the entries their owners hold, so that a
// run with any number of outputs (the mix, a stem per voice, the MIDI file,
// the events) has each of them removed. Changed only with the signals held
// back, read by the handler.
InterruptCleanup* armed_files = nullptr;

}  // namespace

struct CleanupRecord {
  static void link(InterruptCleanup& file) {
    file.previous_ = nullptr;
    file.next_ = armed_files;
    if (armed_files != nullptr) armed_files->previous_ = &file;
    armed_files = &file;
    file.armed_ = true;
  }
  static void unlink(InterruptCleanup& file) {
    if (!file.armed_) return;
    if (file.previous_ != nullptr) {
      file.previous_->next_ = file.next_;
    } else {
      armed_files = file.next_;
    }
    if (file.next_ != nullptr) file.next_->previous_ = file.previous_;
    file.previous_ = file.next_ = nullptr;
    file.armed_ = false;
  }
  // Only async-signal-safe calls here.
  static void remove_every_file() {
    for (const InterruptCleanup* file = armed_files; file != nullptr; file = file->next_) {
      unlinkat(file->directory_, file->name_, 0);
    }
  }
};

namespace {

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE,
                            SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

volatile sig_atomic_t run_complete = 0;
// A signal that came once the run was complete, and was let go.
volatile sig_atomic_t let_go = 0;

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

// Ends the process by `sig`, with its default action.
void end_by(int sig) {
  struct sigaction fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(sig, &fallback, nullptr);
  raise(sig);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, sig);
  pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);  // the end, right here
}

// Only async-signal-safe calls here.
void on_signal(int sig) {
  if (run_complete) {
    let_go = sig;
    return;
  }
  CleanupRecord::remove_every_file();
  end_by(sig);
}

// Call with the signals held back.
void signals_end_again() {
  run_complete = 0;
  if (let_go != 0) end_by(let_go);
}

}  // namespace

void install_interrupt_handlers() {
  for (int sig : kSignals) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction act{};
    act.sa_handler = on_signal;
    act.sa_mask = handled_set();  // one cleanup at a time
    act.sa_flags = SA_RESTART;    // after the commit the handler returns
    sigaction(sig, &act, nullptr);
  }
}

bool InterruptCleanup::arm(int directory, const char* name) {
  InterruptGuard guard;
  run_complete = 0;
  CleanupRecord::unlink(*this);
  if (std::strlen(name) > NAME_MAX) return false;
  std::strcpy(name_, name);
  directory_ = directory;
  CleanupRecord::link(*this);
  return true;
}

void InterruptCleanup::clear() {
  InterruptGuard guard;
  CleanupRecord::unlink(*this);
}

void mark_run_complete() {
  while (armed_files != nullptr) CleanupRecord::unlink(*armed_files);
  run_complete = 1;
}

void end_of_run() {
  InterruptGuard guard;
  signals_end_again();
}

int wait_for_input(int fd, int timeout_ms) {
  sigset_t set = handled_set();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &set, &saved);
  // Between runs no file is unfinished: a signal ends the process.
  signals_end_again();
  pollfd input{fd, POLLIN, 0};
  timespec limit{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
  const int ready = ppoll(&input, 1, timeout_ms < 0 ? nullptr : &limit, &saved);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return ready;
}

InterruptGuard::InterruptGuard() {
  sigset_t set = handled_set();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

InterruptGuard::~InterruptGuard() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace tinkra
