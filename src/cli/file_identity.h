#pragma once
// What a name or a descriptor reaches, as a file rather than as text: two
// names that would read or write the same file have the same identity,
// whatever links, hard links or directories lead there.

#include <string>
#include <sys/types.h>

namespace tinkra {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  // For a name that holds no file yet: its last name, in the directory that
  // device and inode then give (symbolic links followed to the end).
  std::string free_name;
  bool regular = false;  // an existing regular file
  bool character_device = false;  // a terminal, or a device such as the null one

  bool operator==(const FileIdentity&) const = default;
};

// False when the name cannot be looked up; opening it says why.
bool identify_name(const std::string& path, FileIdentity& identity);
// What opening `path` for writing reaches: the system's own lookup for a
// name that holds a file, so that /dev/stdout and /proc/self/fd/N give the
// file or pipe behind the descriptor, and for a free name the directory it
// would be made in, as identify_name() gives it.
bool identify_output(const std::string& path, FileIdentity& identity);
bool identify_descriptor(int fd, FileIdentity& identity);

}  // namespace tinkra
