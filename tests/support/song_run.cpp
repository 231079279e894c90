/*
 * Runs a one-note song under a given fault and checks the directory afterwards; both steps must be
 * given the same old_file value.
 */
#include "support/song_run.h"

#include <gtest/gtest.h>

#include <vector>

namespace tinkra::testing {

RunResult run_song_with_fault(const TempDir& dir, bool old_file,
                              const Fault& fault) {
  dir.write("song.mml", "C4\n");
  if (old_file) dir.write("song.WAV", kOldWave);
  return run_tinkra(dir, {"song.mml"}, with_fault(fault));
}

void expect_left_as_it_was(const TempDir& dir, bool old_file) {
  using Names = std::vector<std::string>;
  if (old_file) {
    EXPECT_EQ(dir.read("song.WAV"), kOldWave);
    // list sorts by character code, which puts "song.WAV" before "song.mml".
    EXPECT_EQ(dir.list(), (Names{"song.WAV", "song.mml"}));
  } else {
    EXPECT_EQ(dir.list(), (Names{"song.mml"}));
  }
}

}  // namespace tinkra::testing
