#pragma once
// The common shape of a run that a fault should stop: "song.mml" (one
// quarter note) converted in a directory of the test's own, over an old
// song.WAV or none, and afterwards the directory as it was.

#include <string>

#include "support/fault_shim.h"
#include "support/process.h"

namespace tinkra::testing {

inline const std::string kOldWave = "the user's previous file";

// Writes song.mml, and song.WAV holding kOldWave when `old_file`; runs
// tinkra on song.mml with `fault`.
RunResult run_song_with_fault(const TempDir& dir, bool old_file,
                              const Fault& fault);

// The old song.WAV byte for byte (when there was one) and no other file but
// song.mml: no temporary file, no new file.
void expect_left_as_it_was(const TempDir& dir, bool old_file);

}  // namespace tinkra::testing
