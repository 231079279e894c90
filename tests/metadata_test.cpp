// What the new file takes over when it replaces a file: the access list
// (system.posix_acl_access) and the other extended attributes, owner and
// mode; and for a new name, what a plain create would have given it. Where
// the file system has no extended attributes these tests are skipped.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "support/fault_shim.h"
#include "support/other_user.h"
#include "support/process.h"
#include "support/song_run.h"

namespace tinkra::testing {
namespace {

constexpr const char* kAccess = "system.posix_acl_access";
constexpr const char* kDefault = "system.posix_acl_default";

// The system's stored form of an access list: a version word, then per
// entry a tag, the permission bits and the user or group, little-endian.
struct Entry {
  std::uint16_t tag;  // 1 owner, 2 user, 4 group, 8 named group, 16 mask, 32 other
  std::uint16_t permissions;  // 4 read, 2 write, 1 execute
  std::uint32_t id = 0xFFFFFFFF;
};

std::string access_list(std::initializer_list<Entry> entries) {
  std::string bytes;
  auto put = [&bytes](std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
  };
  put(2, 4);
  for (const Entry& e : entries) {
    put(e.tag, 2);
    put(e.permissions, 2);
    put(e.id, 4);
  }
  return bytes;
}

// Owner rw, the other user rw, group r, mask r (so mode 0640), others none.
const std::string kList = access_list(
    {{1, 6}, {2, 6, kOtherUser}, {4, 4}, {16, 4}, {32, 0}});

std::string attribute(const std::string& path, const char* name) {
  char value[512];
  ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none: " + std::to_string(errno) + ")" : std::string(value, n);
}

// Sets an attribute; false where the file system does not keep them.
bool set_attribute(const std::string& path, const char* name,
                   const std::string& value) {
  if (setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0) {
    return true;
  }
  EXPECT_EQ(errno, ENOTSUP) << name;
  return false;
}

mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(Metadata, AnAccessListAndUserAttributesAreCarriedOver) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOldWave);
  const std::string old = dir.file("song.WAV");
  if (!set_attribute(old, kAccess, kList) ||
      !set_attribute(old, "user.origin", "take 3")) {
    GTEST_SKIP() << dir.path() << " keeps no access lists or user attributes";
  }
  ASSERT_EQ(mode_of(old), 0640u);
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml"}).status, 0);
  EXPECT_EQ(dir.read("song.WAV").size(), 44u + 11048u);
  EXPECT_EQ(attribute(old, kAccess), kList);
  EXPECT_EQ(attribute(old, "user.origin"), "take 3");
  EXPECT_EQ(mode_of(old), 0640u);
  // And the list still does its work: the other user, one of "others" to
  // the mode, may read the file (the mask leaves its entry read only).
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  int opened = open_as_other_user(old);
  if (opened >= 0) {
    EXPECT_EQ(opened, 0);
  }
}

TEST(Metadata, ARefusedAttributeFailsTheRunBeforeTheRename) {
  TempDir dir;
  dir.write("song.mml", "C4\n");
  dir.write("song.WAV", kOldWave);
  if (!set_attribute(dir.file("song.WAV"), "user.origin", "take 3")) {
    GTEST_SKIP() << dir.path() << " keeps no user attributes";
  }
  RunResult r = run_tinkra(dir, {"song.mml"},
                           with_fault(failing("fsetxattr", EPERM)));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with("\nfile write error.")) << r.out;
  expect_left_as_it_was(dir, true);
  EXPECT_EQ(attribute(dir.file("song.WAV"), "user.origin"), "take 3");
}

TEST(Metadata, ANewNameGetsWhatAPlainCreateGivesUnderADefaultList) {
  // A directory's default access list decides a new file's mode and list in
  // place of the umask; the private temporary file must not change that.
  TempDir dir;
  dir.write("song.mml", "C4\n");
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0755), 0);
  const std::string list = access_list(
      {{1, 7}, {2, 6, kOtherUser}, {4, 5}, {16, 7}, {32, 4}});
  if (!set_attribute(dir.file("shared"), kDefault, list)) {
    GTEST_SKIP() << dir.path() << " keeps no access lists";
  }
  int fd = open(dir.file("shared/plain").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml", "shared/new.wav"}).status, 0);
  EXPECT_EQ(mode_of(dir.file("shared/new.wav")), mode_of(dir.file("shared/plain")));
  EXPECT_EQ(attribute(dir.file("shared/new.wav"), kAccess),
            attribute(dir.file("shared/plain"), kAccess));
}

TEST(Metadata, WithoutUnnamedFilesANewNameGetsTheModeOfThePlainUmask) {
  // Where the file system cannot make the unnamed model file, the mode comes
  // from the umask.
  for (mode_t mask : {022, 027, 077}) {
    TempDir dir;
    dir.write("song.mml", "C4\n");
    mode_t saved = umask(mask);
    RunResult r = run_tinkra(dir, {"song.mml"},
                             with_fault(failing("tmpfile", EOPNOTSUPP)));
    umask(saved);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(dir.file("song.WAV")), 0666u & ~mask) << mask;
  }
}

TEST(Metadata, AReplacementDropsAListTheOldFileDidNotHave) {
  // The temporary file takes one from the directory's default list; the
  // file it replaces had none, and neither has the result.
  TempDir dir;
  dir.write("song.mml", "C4\n");
  ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0755), 0);
  dir.write("shared/song.wav", kOldWave);
  ASSERT_EQ(chmod(dir.file("shared/song.wav").c_str(), 0604), 0);
  const std::string list = access_list(
      {{1, 7}, {2, 6, kOtherUser}, {4, 5}, {16, 7}, {32, 4}});
  if (!set_attribute(dir.file("shared"), kDefault, list)) {
    GTEST_SKIP() << dir.path() << " keeps no access lists";
  }
  EXPECT_EQ(run_tinkra_in(dir, {"song.mml", "shared/song.wav"}).status, 0);
  EXPECT_EQ(attribute(dir.file("shared/song.wav"), kAccess),
            "(none: " + std::to_string(ENODATA) + ")");
  EXPECT_EQ(mode_of(dir.file("shared/song.wav")), 0604u);
}

}  // namespace
}  // namespace tinkra::testing
