/*
 * Reduces a path or descriptor to device and inode numbers, so that names can be compared as
 * files. A name without a file takes its directory's numbers plus the free name, which keeps it
 * distinct from the directory itself.
 */
#include "cli/file_identity.h"

#include <cerrno>
#include <sys/stat.h>

#include "cli/link_resolution.h"

namespace tinkra {

namespace {

void take_status(const struct stat& st, FileIdentity& identity) {
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.regular = S_ISREG(st.st_mode);
  identity.character_device = S_ISCHR(st.st_mode);
}

}  // namespace

bool identify_name(const std::string& path, FileIdentity& identity) {
  identity = {};
  NameEnd end;
  if (find_name_end(path, end) != 0) return false;
  if (end.exists) {
    take_status(end.status, identity);
    return true;
  }
  struct stat st{};
  if (fstat(end.directory.get(), &st) != 0) return false;
  identity.device = st.st_dev;
  identity.inode = st.st_ino;
  identity.free_name = end.name;
  return true;
}

bool identify_output(const std::string& path, FileIdentity& identity) {
  identity = {};
  struct stat st{};
  if (stat(path.c_str(), &st) == 0) {
    take_status(st, identity);
    return true;
  }
  // Only ENOENT, which a free name or a dangling link gives, goes on to the directory lookup;
  // another error, such as EACCES, returns false with the identity still empty.
  return errno == ENOENT && identify_name(path, identity);
}

bool identify_descriptor(int fd, FileIdentity& identity) {
  identity = {};
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  take_status(st, identity);
  return true;
}

}  // namespace tinkra
