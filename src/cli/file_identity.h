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

  bool operator==(const FileIdentity&) const = default;
};

// False when the name cannot be looked up; opening it says why.
bool identify_name(const std::string& path, FileIdentity& identity);
bool identify_descriptor(int fd, FileIdentity& identity);

}  // namespace tinkra
