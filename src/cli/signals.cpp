#include "cli/signals.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace tinkra {

namespace {

constexpr int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE,
                            SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM,
                            SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ};

// The unfinished files, one slot each: a run writes its mix and, with
// --stems, one file per voice at once. Written only with the signals held
// back, read by the handler.
struct CleanupSlot {
  char name[NAME_MAX + 1];
  volatile sig_atomic_t directory = AT_FDCWD;
  volatile sig_atomic_t armed = 0;
};
CleanupSlot cleanup_slots[CLEANUP_SLOTS];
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
  for (const CleanupSlot& slot : cleanup_slots) {
    if (slot.armed) unlinkat(slot.directory, slot.name, 0);
  }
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

int set_interrupt_cleanup(int directory, const char* name) {
  InterruptGuard guard;
  run_complete = 0;
  if (std::strlen(name) > NAME_MAX) return -1;
  for (int i = 0; i < CLEANUP_SLOTS; ++i) {
    CleanupSlot& slot = cleanup_slots[i];
    if (slot.armed) continue;
    std::strcpy(slot.name, name);
    slot.directory = directory;
    slot.armed = 1;
    return i;
  }
  return -1;
}

void clear_interrupt_cleanup(int slot) {
  if (slot < 0) return;
  InterruptGuard guard;
  cleanup_slots[slot].armed = 0;
}

void mark_run_complete() {
  for (CleanupSlot& slot : cleanup_slots) slot.armed = 0;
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
