#pragma once
// The WAVE file on disk.
//
// It is written to a new temporary file beside the output name and
// takes that name only once it is complete, so a failed or interrupted run
// leaves the output name exactly as it was. Replacing behaves like writing
// into the old file: a symbolic link is followed, the permission bits are
// kept, and an output that is not a regular file (a device) is written
// directly.

#include <string>
#include <sys/types.h>

#include "common/byte_io.h"

namespace tinkra {

class OutputFile : public ByteSink {
 public:
  OutputFile() = default;
  ~OutputFile() override;  // an unfinished file is thrown away
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // False when `name` cannot be written: a missing directory, a directory, a
  // name too long, no permission.
  bool open(const std::string& name);
  bool write(const void* data, std::size_t size) override;
  bool rewind() override;
  // False for a pipe or a terminal: the header must then come first.
  bool can_rewind() const override { return seekable_; }
  // Commits the file.
  bool finish() override { return commit(); }
  // Closes the file and gives it the output name. False on failure, and then
  // the output name is left as it was.
  bool commit();
  // Closes and removes the unfinished file.
  void discard();

 private:
  bool open_temporary(const std::string& directory);

  int fd_ = -1;
  std::string target_;  // the file finally written, links resolved
  std::string temp_;    // empty when writing the target directly
  bool replacing_ = false;
  bool seekable_ = true;
};

// Follows a chain of symbolic links to the name it ends at (which need not
// exist yet).
std::string resolve_links(const std::string& name);

}  // namespace tinkra
