#include "cli/link_resolution.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tinkra {

namespace {

constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Puts the components of `path` onto `stack`, the first one on top. A
// trailing slash adds a last "." so that the name must be a directory.
void push_components(const std::string& path, std::vector<std::string>& stack) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    if (next > at) parts.push_back(path.substr(at, next - at));
    at = next + 1;
  }
  if (!parts.empty() && path.back() == '/') parts.emplace_back(".");
  stack.insert(stack.end(), parts.rbegin(), parts.rend());
}

std::string joined(const std::string& directory, const std::string& part) {
  if (directory.empty()) return part;
  return directory.back() == '/' ? directory + part : directory + "/" + part;
}

// The walk restarts at the root for an absolute path.
int go_to_root(Descriptor& dir, std::string& shown) {
  dir.reset(::open("/", kDirectoryFlags));
  shown.assign(1, '/');  // (not = "/": a false -Wrestrict in GCC 12)
  return dir ? 0 : errno;
}

// The link itself, held open (O_PATH), is read: it is the one whose owner
// was looked at.
int read_link(int link, std::string& target) {
  target.resize(PATH_MAX);
  ssize_t n = readlinkat(link, "", target.data(), target.size());
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) == target.size()) return ENAMETOOLONG;
  target.resize(static_cast<std::size_t>(n));
  return target.empty() ? ENOENT : 0;
}

// The protected-symlinks rule for a link owned by `link_owner` in `dir`.
int may_follow(int dir, uid_t link_owner, LinkRule rule) {
  if (rule == LinkRule::follow_all || link_owner == geteuid()) return 0;
  struct stat st{};
  if (fstat(dir, &st) != 0) return errno;
  constexpr mode_t kShared = S_ISVTX | S_IWOTH;  // sticky and world-writable
  if ((st.st_mode & kShared) != kShared || st.st_uid == link_owner) return 0;
  return EACCES;
}

}  // namespace

int find_name_end(const std::string& path, NameEnd& end, LinkRule rule) {
  if (path.empty()) return ENOENT;
  if (path.size() >= PATH_MAX) return ENAMETOOLONG;
  Descriptor dir;
  std::string shown;
  if (path[0] == '/') {
    if (int error = go_to_root(dir, shown)) return error;
  } else {
    dir.reset(::open(".", kDirectoryFlags));
    if (!dir) return errno;
  }
  std::vector<std::string> rest;
  push_components(path, rest);
  int links = 0;
  while (!rest.empty()) {
    std::string part = std::move(rest.back());
    rest.pop_back();
    bool last = rest.empty();
    if (part == "." || part == "..") {
      if (last) return EISDIR;
      if (part == "..") {
        dir.reset(openat(dir.get(), "..", kDirectoryFlags));
        if (!dir) return errno;
        shown = joined(shown, part);
      }
      continue;
    }
    // The entry itself, a link or not, held while it is looked at: what is
    // read, entered or named is what was looked at.
    Descriptor entry(openat(dir.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st{};
    if (entry && fstat(entry.get(), &st) != 0) return errno;
    if (!entry) {
      if (errno != ENOENT || !last) return errno;
      end.exists = false;
    } else if (S_ISLNK(st.st_mode)) {
      if (++links > kMaxSymbolicLinks) return ELOOP;
      if (int error = may_follow(dir.get(), st.st_uid, rule)) return error;
      std::string target;
      if (int error = read_link(entry.get(), target)) return error;
      if (target[0] == '/') {
        if (int error = go_to_root(dir, shown)) return error;
      }
      push_components(target, rest);
      continue;
    } else if (!last) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      dir = std::move(entry);
      shown = joined(shown, part);
      continue;
    } else {
      end.exists = true;
      end.status = st;
    }
    end.directory = std::move(dir);
    end.directory_name = shown.empty() ? "." : shown;
    end.name = std::move(part);
    return 0;
  }
  return EISDIR;  // the name ends at a directory: "/", or a link to one
}

}  // namespace tinkra
