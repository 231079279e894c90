#pragma once
// A conversion held in the middle of its work: the score is a FIFO in the
// test's directory that the test feeds, so the converter waits for more lines
// while its temporary file already holds samples.

#include <cstddef>
#include <string>
#include <vector>

#include "support/process.h"

namespace tinkra::testing {

// The lines fed at the start, each "C4,E4,G4" (half a second): more sound
// than one block of the writer's, so that the temporary file holds samples.
inline constexpr int kLiveLines = 80;
// The WAVE file of those lines alone, at 22050 Hz.
inline constexpr std::size_t kLiveFileSize = 44 + 883839;

class LiveRun {
 public:
  // Starts tinkra on the FIFO `score` (made here) with `extra` words after
  // it, feeds it kLiveLines lines and waits until a temporary file holds
  // samples.
  LiveRun(const TempDir& dir, const std::string& score,
          const std::vector<std::string>& extra = {},
          const Launch& launch = {});
  ~LiveRun();
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  int pid() const { return pid_; }
  // The temporary file's name in the directory; empty if none showed.
  const std::string& temporary() const { return temporary_; }
  // Ends the score: the conversion goes on to its end.
  RunResult finish();
  // Sends `sig` and waits for the end.
  RunResult stop(int sig);

 private:
  const TempDir& dir_;
  int pid_ = -1;
  int fifo_ = -1;
  bool waited_ = false;
  std::string temporary_;
};

}  // namespace tinkra::testing
