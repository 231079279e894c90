#pragma once
// Signals that end a run: SIGINT, SIGTERM, SIGHUP, SIGPIPE and the other
// signals whose default is to end the process (SIGQUIT, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ). Before the WAVE file takes
// its name, such a signal removes the unfinished file and then ends the
// process by the same signal. From the rename on the work is done: the
// signal is let go and the run ends as a completed run.
//
// The handlers run on the converting thread only: the background writer
// blocks every signal.

#include <climits>
#include <signal.h>

namespace tinkra {

// Installs the handlers, leaving alone a signal that was ignored at start (as
// a background job's SIGINT is).
void install_interrupt_handlers();

// One unfinished file the handlers remove: `name` in the directory open as
// `directory`. Each file that is being written owns one, so the record has
// no fixed size: an armed entry is linked into it, and a cleared one taken
// out, always with the signals held back on the converting thread, the only
// one they reach. The handler only walks the links, and asks for nothing.
class InterruptCleanup {
 public:
  InterruptCleanup() = default;
  ~InterruptCleanup() { clear(); }
  InterruptCleanup(const InterruptCleanup&) = delete;
  InterruptCleanup& operator=(const InterruptCleanup&) = delete;

  // The text is copied. Arming a file also means the run is not complete.
  // False for a name too long to be one entry of a directory.
  bool arm(int directory, const char* name);
  // The file is no longer to be removed.
  void clear();

 private:
  friend struct CleanupRecord;
  char name_[NAME_MAX + 1] = {};
  int directory_ = -1;
  bool armed_ = false;
  InterruptCleanup* previous_ = nullptr;
  InterruptCleanup* next_ = nullptr;
};

// The output is in place (of several files that take their names together:
// all of them are): from now on the handlers return without a word and the
// run goes on to its normal end. Call it with the signals held back by an
// InterruptGuard, so that one already waiting is let go as well.
void mark_run_complete();

// For a process that goes on after its output is in place (the language
// server between renderings): no file is unfinished now, so a signal ends
// the process again, and one let go since the commit ends it here.
void end_of_run();

// For a loop of runs (--watch): waits until `fd` can be read or
// `timeout_ms` pass (-1: no limit), letting the signals in only while it
// waits. A signal then, or one let go after the last run was complete,
// ends the process by that signal, as it ends a run. Returns what poll
// returns.
int wait_for_input(int fd, int timeout_ms);

// Calls fn() with every signal blocked on this thread, so that the threads
// it starts block them all too: the handlers run on the converting thread
// only.
template <typename Fn>
void with_every_signal_blocked(Fn fn) {
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  fn();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Holds the signals back on this thread while the file to remove changes or
// the finished file takes its name.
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
