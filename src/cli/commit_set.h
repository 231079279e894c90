#pragma once
// Several files that take their names together: the mix of a run with
// --stems and every stem are put in place, or none of them is.
//
// Each new file takes its name by one rename that exchanges it with the old
// file there (or, for a name with no file, by one that replaces nothing;
// on a file system without these renames, a second link keeps the old file);
// when a rename fails, the files already placed are swapped back and the
// names that were new removed. Until the end the old files stay under the
// temporary names, and they are removed only after the directories are
// flushed, once, after the last rename. Runs that write the same names take
// turns: the renames are made under an exclusive flock on every directory
// they touch, taken in one fixed order, so that the names always hold one
// run's whole set. A signal that comes during the renames waits for them,
// as for the rename of a single file.

#include <span>
#include <string>
#include <vector>

namespace tinkra {

class OutputFile;

struct KeptFile {
  const OutputFile* file;
  std::string where;  // the temporary name that holds its old version
  int error_number = 0;  // why it is there, when the system said
};

struct CommitReport {
  // The file that could not be made ready or placed; null for none.
  const OutputFile* failed = nullptr;
  // After a failure: files whose old version could not be given back its
  // name. After a commit: old versions that could not be removed, and so
  // stay under their temporary names.
  std::vector<KeptFile> kept;
};

// Every file must be complete. True when each has taken its name; false,
// with `report.failed` set, when every name holds what it held before.
bool commit_together(std::span<OutputFile* const> files, CommitReport& report);

}  // namespace tinkra
