#include "cli/file_metadata.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/xattr.h>
#include <vector>

namespace tinkra {

namespace {

constexpr const char* kAccessList = "system.posix_acl_access";

bool unsupported(int error) { return error == ENOTSUP || error == ENOSYS; }

// The names of `fd`'s attributes, or an errno.
int list_attributes(int fd, std::vector<std::string>& names) {
  std::vector<char> buffer;
  for (;;) {
    ssize_t size = flistxattr(fd, nullptr, 0);
    if (size < 0) return unsupported(errno) ? 0 : errno;
    buffer.resize(static_cast<std::size_t>(size));
    size = flistxattr(fd, buffer.data(), buffer.size());
    if (size < 0 && errno == ERANGE) continue;  // it grew in between
    if (size < 0) return errno;
    buffer.resize(static_cast<std::size_t>(size));
    break;
  }
  for (auto at = buffer.begin(); at < buffer.end();) {
    auto stop = std::find(at, buffer.end(), '\0');
    if (stop > at) names.emplace_back(at, stop);
    at = stop + 1;
  }
  return 0;
}

// One attribute's value, or an errno (ENODATA when there is none).
int get_attribute(int fd, const std::string& name, std::string& value) {
  for (;;) {
    ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    size = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (size < 0 && errno == ERANGE) continue;
    if (size < 0) return errno;
    value.resize(static_cast<std::size_t>(size));
    return 0;
  }
}

}  // namespace

void take_owner(int to, const struct stat& of) {
  struct stat now{};
  if (fstat(to, &now) != 0) return;
  if (now.st_uid == of.st_uid && now.st_gid == of.st_gid) return;
  if (fchown(to, of.st_uid, of.st_gid) == 0) return;
  // An ordinary user may not give a file away, but may keep a group of its
  // own.
  if (fchown(to, static_cast<uid_t>(-1), of.st_gid) != 0) {
  }
}

int copy_extended_attributes(int from, int to, std::string& attribute) {
  std::vector<std::string> names;
  if (int error = list_attributes(from, names)) {
    attribute.clear();
    return error;
  }
  for (const std::string& name : names) {
    attribute = name;
    std::string value;
    if (int error = get_attribute(from, name, value)) {
      if (error == ENODATA) continue;  // removed in between
      return error;
    }
    std::string present;
    if (get_attribute(to, name, present) == 0 && present == value) continue;
    if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
      return errno;
    }
  }
  // A default access list of the directory gave the new file one of its own.
  if (std::find(names.begin(), names.end(), kAccessList) == names.end() &&
      fremovexattr(to, kAccessList) != 0 && errno != ENODATA &&
      !unsupported(errno)) {
    attribute = kAccessList;
    return errno;
  }
  attribute.clear();
  return 0;
}

Descriptor make_plain_model(int directory) {
  return Descriptor(
      openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
}

mode_t plain_create_mode() {
  // The umask can only be read by setting it; nothing creates files on
  // another thread meanwhile.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace tinkra
