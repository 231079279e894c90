#include "cli/signals.h"

#include <csignal>
#include <cstring>
#include <limits.h>
#include <unistd.h>

namespace tinkra {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// Written only with the signals blocked, read by the handler.
char cleanup_path[PATH_MAX + 1];
volatile sig_atomic_t cleanup_armed = 0;

void on_interrupt(int sig) {
  if (cleanup_armed) unlink(cleanup_path);
  signal(sig, SIG_DFL);
  raise(sig);
}

sigset_t interrupt_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void install_interrupt_handlers() {
  for (int sig : kSignals) {
    struct sigaction old{};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction act{};
    act.sa_handler = on_interrupt;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

void set_interrupt_cleanup(const char* path) {
  InterruptGuard guard;
  if (path == nullptr || std::strlen(path) > PATH_MAX) {
    cleanup_armed = 0;
    return;
  }
  std::strcpy(cleanup_path, path);
  cleanup_armed = 1;
}

InterruptGuard::InterruptGuard() {
  sigset_t set = interrupt_set();
  sigprocmask(SIG_BLOCK, &set, &saved_);
}

InterruptGuard::~InterruptGuard() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace tinkra
