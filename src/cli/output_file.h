#pragma once
// The WAVE file on disk.
//
// It is written to a new temporary file beside the file the output name
// finally reaches (symbolic links followed as the system follows them) and
// takes that name by a rename once it is complete, so a failed or
// interrupted run leaves the output name exactly as it was. The rename is
// the commit point. The temporary file has an unpredictable name and is
// private (mode 0600) while it is written; just before the rename it takes
// the owner, permission bits and extended attributes of the file it
// replaces, or for a new name those of a plain create. A replacement is
// flushed to disk, and after the rename so is its directory. An output that
// is not a regular file (a device) is written directly.

#include <string>
#include <sys/types.h>

#include "cli/descriptor.h"
#include "cli/file_failure.h"
#include "cli/signals.h"
#include "common/byte_io.h"

namespace tinkra {

// A new name for a temporary file: ".tinkra-", 12 random characters, ".tmp".
std::string temporary_name();

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile() override;  // an unfinished file is thrown away
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when `name` cannot be written: an empty name, a missing
  // directory, a directory, a name too long, too many symbolic links, no
  // permission, no room for a temporary file. failure() says which, and
  // errno holds its error number. With `files_only`, a name that reaches a
  // device or a FIFO is refused too (nothing then waits on a FIFO's reader).
  bool open(const std::string& name, bool files_only = false);
  bool write(const void* data, std::size_t size) override;
  bool rewind() override;
  // False for a pipe or a terminal: the header must then come first.
  bool can_rewind() const override { return seekable_; }
  // Commits the file.
  bool finish() override { return commit(); }
  // Gives the complete file its metadata, then its name. False on failure,
  // and then the output name is left as it was.
  bool commit();
  // All of commit() but the rename: for several files that take their names
  // together, each made ready before the first is renamed.
  bool prepare_commit();
  // Closes and removes the unfinished file.
  void discard();
  // Removes the file under the temporary name (after an exchange, the old
  // file) and forgets the name: 0, or the errno of the removal.
  int remove_temporary();

  // For several files that take their names together (commit_set.cpp),
  // each after prepare_commit(): the directory of the final name (open with
  // O_PATH; -1 for a file written directly), the temporary file's name and
  // the final one there, and whether the name held a file at open().
  int directory() const { return temp_.empty() ? -1 : directory_.get(); }
  const std::string& temporary() const { return temp_; }
  const std::string& final_name() const { return final_name_; }
  const std::string& directory_name() const { return directory_name_; }
  bool replaces() const { return static_cast<bool>(replaced_); }
  // The temporary name no longer holds this run's file (it was renamed
  // away, or holds an old file to keep): it is not to be removed.
  void forget_temporary();
  // Records that the rename to the final name failed with `error_number`.
  void fail_rename(int error_number) {
    fail("cannot rename the temporary file to " + shown_, error_number);
  }

  const std::string& name() const { return shown_; }  // as given
  // Why the last open(), write, rewind or commit() failed.
  const FileFailure& failure() const { return failure_; }
  int last_error() const override { return failure_.error_number; }

 private:
  bool fail(std::string what, int error_number);
  bool look_up(const std::string& name, bool files_only, bool& changed);
  bool open_temporary();
  bool give_final_metadata();
  void flush_directory();

  Descriptor fd_;         // the temporary file, or a device written directly
  Descriptor directory_;  // holds the temporary file and the final name
  Descriptor replaced_;   // the file being replaced, open for writing
  Descriptor model_;      // for a new name: an unnamed plainly created file
  mode_t new_mode_ = 0;   // for a new name where no model could be made
  std::string shown_;     // the name as given, for messages
  std::string directory_name_;
  std::string final_name_;  // the last name in directory_
  std::string temp_;        // in directory_; empty when writing directly
  bool seekable_ = true;    // false for a pipe or a terminal written directly
  InterruptCleanup cleanup_;  // the temporary file, for the signal handlers
  bool prepared_ = false;   // closed and given its metadata
  FileFailure failure_;
};

}  // namespace tinkra
