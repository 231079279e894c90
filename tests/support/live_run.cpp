/*
 * Drives a child process through a FIFO whose write end, kept in fifo_, holds the score open. The
 * constructor starts and feeds the child, then polls for its temporary file; finish() or stop()
 * ends the run, and the destructor cleans up if neither did.
 */
#include "support/live_run.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tinkra::testing {

LiveRun::LiveRun(const TempDir& dir, const std::string& score,
                 const std::vector<std::string>& extra, const Launch& launch)
    : dir_(dir) {
  if (mkfifo(dir.file(score).c_str(), 0644) != 0) {
    throw std::runtime_error("mkfifo failed");
  }
  std::vector<std::string> words{score};
  words.insert(words.end(), extra.begin(), extra.end());
  pid_ = start_tinkra(dir, words, launch);
  // Opening for writing blocks until a reader opens the FIFO, so the child is started first.
  fifo_ = open(dir.file(score).c_str(), O_WRONLY | O_CLOEXEC);
  if (fifo_ < 0) throw std::runtime_error("cannot open the score FIFO");
  std::string lines;
  for (int i = 0; i < kLiveLines; ++i) lines += "C4,E4,G4\n";
  if (write(fifo_, lines.data(), lines.size()) !=
      static_cast<ssize_t>(lines.size())) {
    throw std::runtime_error("cannot feed the score FIFO");
  }
  // Up to 500 pauses of 10 ms, about 5 s; after that temporary_ stays empty and nothing is thrown.
  for (int i = 0; i < 500 && temporary_.empty(); ++i) {
    for (const std::string& name : dir.list()) {
      struct stat st{};
      if (name.starts_with(".tinkra-") &&
          stat(dir.file(name).c_str(), &st) == 0 && st.st_size > 0) {
        temporary_ = name;
      }
    }
    if (temporary_.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

LiveRun::~LiveRun() {
  // Closed before the wait, since a child still reading the score would not see its end.
  if (fifo_ >= 0) close(fifo_);
  if (!waited_) wait_tinkra(dir_, pid_);
}

RunResult LiveRun::finish() {
  close(fifo_);
  fifo_ = -1;
  waited_ = true;
  return wait_tinkra(dir_, pid_);
}

RunResult LiveRun::stop(int sig) {
  // Signalled while the FIFO is still open, so that closing it cannot end the score first.
  kill(pid_, sig);
  RunResult result = wait_tinkra(dir_, pid_);
  waited_ = true;
  close(fifo_);
  fifo_ = -1;
  return result;
}

}  // namespace tinkra::testing
